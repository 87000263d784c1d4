// Script output: 1,000 selected tables written with their privileges by the
// script output run (one file, and a file per object in folders), on the
// scripted backend, against a plain loop that sends the same statements and
// writes the same texts to the same files. The ratio is what the run's
// bookkeeping costs: list visits, layout, sinks, progress.
#include "benchsize.h"
#include "connection/fobject.h"
#include "connection/fobject_script.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "core/zksub_files.h"
#include "mainwindow/fmain.h"
#include "platform/db/db.h"
#include "platform/encoding/textencoding.h"
#include "support/scripted/scriptedbackend.h"
#include "benchcheck.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace {

// How many tables each side writes per mode; the run must report exactly this many written, and
// the per-object figures at the end divide by twice this because both modes are summed.
const int Objects = BenchJudgedSize(1000, 300);

// Every table has one privilege.
const char *const Rules = R"(
rule contains: from sys.objects as a inner join sys.database_permissions as b
  result: GRANTEE nvarchar(128), PRIVILEGE nvarchar(60), GRANTABLE nvarchar(4), name nvarchar(128), CODE char(4)
  row: N'clerk', N'SELECT', N'YES', N'T', 'SL  '
)";

TfrmObject *g_owner = nullptr;
// Shared by both sides: each clears its statement log just before its clock starts and reads the
// count just after it stops.
std::shared_ptr<TScript> g_rules;

// The number is padded to four digits, so 7 gives 受注明細_0007. The list and the plain loop both take
// their names from here, which keeps the two sides' files comparable.
QString tableName(int i)
{
    return QStringLiteral("受注明細_%1").arg(i, 4, 10, QLatin1Char('0'));
}

// The table generator the editors will register: a CREATE TABLE of a dozen
// columns, written in pieces as an editor writes its source lines.
void writeTable(TfrmObject *, const TScriptRequest &r, const TScriptOption &o, TScriptSink &s)
{
    // A drop request gets the drop statement alone, so a script holding both needs two calls, one
    // with Drop on and one with it off.
    if (o.Drop) {
        s.Write(QStringLiteral("drop table [%1].[%2]\r\ngo\r\n").arg(r.Schema, r.ObjectName));
        return;
    }
    s.Write(QStringLiteral("create table [%1].[%2] (\r\n").arg(r.Schema, r.ObjectName));
    // With the opening and the constraint this makes 14 writes per table; column 3, for example,
    // comes out as nvarchar(13).
    for (int c = 0; c < 12; ++c)
        s.Write(QStringLiteral("    [列_%1] nvarchar(%2) null,\r\n").arg(c).arg(10 + c));
    s.Write(QStringLiteral("    constraint [PK_%1] primary key ([列_0])\r\n)\r\ngo\r\n").arg(r.ObjectName));
}

// Rebuilds the list from nothing before each run, so that every run starts from the same rows with
// all of them selected. The 45 here has to agree with the ObjectType in tableRequest.
void selectAll()
{
    TzkListView *list = g_owner->lstObject;
    list->BeginUpdate();
    list->ClearItems();
    for (int i = 0; i < Objects; ++i)
        list->AddItem(tableName(i), 45,
                      {QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("TABLE"), QString(), QString(),
                       QString()});
    list->EndUpdate();
    for (int i = 0; i < Objects; ++i)
        list->SetSelected(i, true);
}

// Sets the global options that the run works from and that the plain loop copies. Both sides call
// this with the same mode before their clock starts; otherwise their texts and folders would not
// match.
void setMode(bool oneScript)
{
    ScriptOption.OneScript = oneScript;
    ScriptOption.Dir = true;
    ScriptOption.SameName = true;
    ScriptOption.Grant = true;
    ScriptOption.GrantMode = 0;
    ScriptOption.Drop = true;
    ScriptOption.Database = 3;
    ScriptOption.Owner = 0;
}

// What one mode measured. The times are in seconds and begin at the largest double, so that the
// first std::min in the benchmarks takes the first real time; the counts and bytes are those of
// the latest call.
struct Figures
{
    double run = std::numeric_limits<double>::max();
    double plain = std::numeric_limits<double>::max();
    qsizetype runStatements = 0;
    qsizetype plainStatements = 0;
    QByteArray runBytes, plainBytes;
};
// Indexed by the mode: 0 is a file per object in folders, 1 is one file.
Figures g_figures[2];
// The ratio of the alternated rounds at the small size (-1: the
// benchmarks' own figures count).
double g_ratio = -1;

QStringList filesBelow(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order, so without the sort two equal trees could give different
    // bytes in contents().
    out.sort();
    return out;
}

TScriptRequest tableRequest(const QString &name)
{
    TScriptRequest r;
    r.ObjectType = 45;
    r.Database = QStringLiteral("SalesDB");
    r.Schema = QStringLiteral("dbo");
    r.ObjectName = name;
    return r;
}

// Every file below `path`, concatenated in name order: both sides must leave
// the same bytes.
QByteArray contents(const QString &path)
{
    QByteArray all;
    const QFileInfo info(path);
    // For a single file the list holds one empty name, which stands for `path` itself. In a folder
    // each file's relative name goes in ahead of its bytes, so a file with the right text in the
    // wrong place also counts as a difference.
    const QStringList files = info.isFile() ? QStringList{QString()} : filesBelow(path);
    for (const QString &f : files) {
        QFile file(f.isEmpty() ? path : path + QLatin1Char('/') + f);
        if (file.open(QIODevice::ReadOnly))
            all += f.toUtf8() + '\n' + file.readAll();
    }
    return all;
}

// One script output run into a new folder; its seconds. The statements run
// on the database layer's workers and the files go to the disk: the wall
// clock.
double runOnce(bool oneScript, benchmark::State *state)
{
    Figures &f = g_figures[oneScript];
    QTemporaryDir dir;
    const QString target = oneScript ? dir.filePath(QStringLiteral("all.sql")) : dir.path() + QLatin1Char('/');
    setMode(oneScript);
    selectAll();
    // Cleared once the list is filled, so that the count taken below covers the run alone.
    g_rules->ClearLog();
    QElapsedTimer t;
    t.start();
    const TScriptRunResult result = g_owner->RunScriptOutput(target, QString());
    const double took = double(t.nsecsElapsed()) / 1e9;
    f.runStatements = g_rules->Statements().size();
    // A run that skipped objects would look faster than it is, so an incomplete one is reported as
    // a failed check.
    if (result.Written != Objects || !result.Failed.isEmpty())
        BenchCheckFail(state, "script: %d written, %lld failed\n", result.Written,
                       static_cast<long long>(result.Failed.size()));
    // Read after the time is taken, so the reading is not charged to the run, and before the
    // return, when QTemporaryDir removes the folder.
    f.runBytes = contents(oneScript ? target : dir.path());
    return took;
}

// The same statements and texts without the run: the generator called
// straight, the privilege query sent and its lines written, each object's
// file opened (one file: once) and written in the same encoding.
double plainOnce(bool oneScript)
{
    Figures &f = g_figures[oneScript];
    const TEncoding *encoding = GetFileEncoding();
    QTemporaryDir dir;
    setMode(oneScript);
    g_rules->ClearLog();
    QElapsedTimer t;
    t.start();
    QFile single(dir.filePath(QStringLiteral("all.sql")));
    // Opened after the clock has started, because creating the file is part of the work being
    // compared.
    if (oneScript)
        single.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (int i = 0; i < Objects; ++i) {
        const QString name = tableName(i);
        TMemoryScriptSink text;
        // A separate copy per object: switching Drop on and off here leaves the global option as
        // setMode set it.
        TScriptOption options(ScriptOption);
        options.Drop = true;
        // The drop text comes first and the create text second; the byte comparison in main holds
        // only while this order is the same as the run's.
        writeTable(g_owner, tableRequest(name), options, text);
        options.Drop = false;
        writeTable(g_owner, tableRequest(name), options, text);
        TGrantContext c;
        c.DatabaseOption = ScriptOption.Database;
        c.OwnerOption = ScriptOption.Owner;
        c.Database = QStringLiteral("SalesDB");
        c.Schema = QStringLiteral("dbo");
        c.CurrentDatabase = g_owner->dmSQLServer->DataBase();
        c.DefaultSchema = g_owner->GetCurrentSchema();
        QList<TGrantRow> rows;
        TFDQuery *q =
            g_owner->OpenSQL(g_owner->Use(c.Database) + GrantQuerySQL(g_owner->DBVer, false), {c.Schema, name});
        // The columns are read by position, in the order of the rule's result line: grantee,
        // privilege, grantable, name, code. A change to that order has to be made here too.
        for (; !q->Eof(); q->Next())
            rows << TGrantRow{q->Fields(0)->AsString(), q->Fields(1)->AsString(), q->Fields(2)->AsString().trimmed(),
                              q->Fields(3)->AsString(), q->Fields(4)->AsString()};
        q->Close();
        const QStringList lines = GrantScript(c, rows);
        // The last line gets its line end as well; an object without privileges adds nothing, not
        // even an empty line.
        if (!lines.isEmpty())
            text.Write(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        if (oneScript) {
            single.write(encoding->GetBytes(text.Text));
        } else {
            // Database, schema and type as nested folders. This has to match the layout the run
            // makes with the Dir option, since contents() compares relative paths too.
            const QString folder = dir.path() + QStringLiteral("/SalesDB/dbo/TABLE/");
            QDir().mkpath(folder);
            QFile file(folder + name + QStringLiteral(".SQL"));
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(encoding->GetBytes(text.Text));
        }
    }
    // Closing writes out what QFile still buffers, so it belongs inside the measured time and must
    // come before contents() reads the file. In folder mode this file was never opened, and each
    // object's file was closed at the end of its block.
    single.close();
    const double took = double(t.nsecsElapsed()) / 1e9;
    f.plainStatements = g_rules->Statements().size();
    f.plainBytes = contents(oneScript ? single.fileName() : dir.path());
    return took;
}

// Reports the time that runOnce measured itself, so filling the list and reading the files back
// stay out of it. The best of the iterations is kept for the summary in main.
void BM_ScriptRun(benchmark::State &state)
{
    const bool oneScript = state.range(0) != 0;
    Figures &f = g_figures[oneScript];
    for (auto _ : state) {
        const double took = runOnce(oneScript, &state);
        state.SetIterationTime(took);
        f.run = std::min(f.run, took);
    }
}
BENCHMARK(BM_ScriptRun)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("one_file")
    ->UseManualTime()
    ->Iterations(3)
    ->Apply(OnceWhenSmall)
    ->Unit(benchmark::kMillisecond);

void BM_PlainLoop(benchmark::State &state)
{
    const bool oneScript = state.range(0) != 0;
    Figures &f = g_figures[oneScript];
    for (auto _ : state) {
        const double took = plainOnce(oneScript);
        state.SetIterationTime(took);
        f.plain = std::min(f.plain, took);
    }
}
BENCHMARK(BM_PlainLoop)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("one_file")
    ->UseManualTime()
    ->Iterations(3)
    ->Apply(OnceWhenSmall)
    ->Unit(benchmark::kMillisecond);

// At the small size the run and the plain loop alternately (benchsize.h),
// in both modes.
void AlternateWhenSmall()
{
    // Does nothing at full size, where the benchmarks' own best times stand, or after a failed
    // check, when a ratio would mean nothing.
    if (!BenchSmall() || BenchCheckFailed())
        return;
    // The order fixes the indexes used below: 0 and 1 are run and plain loop for folders, 2 and 3
    // the same for one file.
    const auto times = BenchAlternate({[] { return runOnce(false, nullptr); }, [] { return plainOnce(false); },
                                       [] { return runOnce(true, nullptr); }, [] { return plainOnce(true); }});
    std::vector<double> runs, plains;
    for (int round = 0; round < kSmallRepeats; ++round) {
        // Each round adds up both modes, so that the ratio covers folders and one file together.
        runs.push_back(times[0][size_t(round)] + times[2][size_t(round)]);
        plains.push_back(times[1][size_t(round)] + times[3][size_t(round)]);
    }
    for (int mode = 0; mode < 2; ++mode) {
        // Replaces the benchmarks' best times; mode 1, for example, takes times[2] for the run and
        // times[3] for the plain loop.
        g_figures[mode].run = BenchMedian(times[size_t(2 * mode)]);
        g_figures[mode].plain = BenchMedian(times[size_t(2 * mode + 1)]);
    }
    g_ratio = BenchRatio(runs, plains);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt reads this when QApplication is constructed, so it has to be set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings of its own: the user's stay untouched.
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    zkOption.Encoding = 2;
    zkOption.TreeSort = 0;
    g_rules = std::make_shared<TScript>();
    QString error;
    // The demo catalogue answers what the connection window asks at logon.
    if (!g_rules->LoadFile(QStringLiteral(ZK_SOURCE_DIR "/tests/fixtures/demo.rules"), &error)
        || !g_rules->LoadText(QString::fromUtf8(Rules), QStringLiteral("bench_script"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Declared outside the window's block, so that it outlives the windows working on it.
    TScriptedScope scope(g_rules);
    // The run thus calls the same generator that plainOnce calls directly, and the generator's own
    // cost falls on both sides.
    RegisterScriptGenerator(QStringLiteral("TfrmTable"), writeTable);
    int status = 0;
    {
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        try {
            g_owner = new TfrmObject(&main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("pw"),
                                     QStringLiteral("srv1"), clBtnFace, false);
            // Without its handler, a change in the tree triggers nothing in the middle of a
            // measurement.
            g_owner->lstTree->OnChange = nullptr;
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            // Still inside the block, because the runs need g_owner and its window alive.
            AlternateWhenSmall();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "script: %s\n", e.what());
            status = 1;
        }
    }
    // The empty function replaces the generator once the window is gone and before the core shuts
    // down.
    RegisterScriptGenerator(QStringLiteral("TfrmTable"), {});
    FinalizeCore();

    double run = 0, plain = 0;
    qsizetype statements = 0;
    for (int mode = 0; mode < 2; ++mode) {
        const Figures &f = g_figures[mode];
        const char *name = mode ? "one file" : "folders";
        // The ratio says something only if both sides did the same work. A benchmark filter that
        // leaves out one side at full size ends here too, since that side's count is still 0.
        if (f.runStatements != f.plainStatements)
            BenchCheckFail("script (%s): the run sent %lld statements, the plain loop %lld\n", name,
                           static_cast<long long>(f.runStatements), static_cast<long long>(f.plainStatements));
        if (f.runBytes != f.plainBytes)
            BenchCheckFail("script (%s): the files differ from the plain loop's\n", name);
    }
    // Tested after the loop, so that mismatches in both modes are printed before the program gives
    // up.
    if (status != 0 || BenchCheckFailed())
        return 1;
    for (int mode = 0; mode < 2; ++mode) {
        const Figures &f = g_figures[mode];
        const char *name = mode ? "one file" : "folders";
        std::printf("script (%s): run %.1f ms, plain loop %.1f ms\n", name, f.run * 1e3, f.plain * 1e3);
        run += f.run;
        plain += f.plain;
        statements += f.runStatements;
    }
    // The sums cover both modes, hence the 2: with 300 objects, a total of 0.6 s gives 600 / 600 =
    // 1 ms per object. The ratio of the alternated rounds is used if there is one, otherwise that
    // of the summed best times.
    std::printf("script: %.3f ms/object, %.1f statements/object, ratio %.2f\n", run * 1e3 / (2 * Objects),
                double(statements) / (2 * Objects),
                g_ratio >= 0 ? g_ratio
                : plain > 0  ? run / plain
                             : 0.0);
    return status;
}
