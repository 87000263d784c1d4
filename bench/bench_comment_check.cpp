// Comment check: 200 modules of 5,000 lines, a comment on every fifth line,
// read by the window's Reload (script output, line scan, grid rows), against
// a plain loop that generates the same scripts and scans their lines with
// ScanCommentLine. The ratio is what the window's own work costs: the
// dispatch through OutputScript, the rows it keeps and the grid.
#include "connection/fobject.h"
#include "connection/fobject_script.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "mainwindow/fmain.h"
#include "support/scripted/scriptedbackend.h"
#include "tools/fcomment.h"
#include "benchcheck.h"
#include "benchsize.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <limits>

namespace {

// CI judges the ratio at the small size on a quarter of the objects: half a
// second a side, measured five times alternately.
const int Objects = BenchJudgedSize(200, 50);
const int Lines = 5000;

TfrmObject *g_owner = nullptr;
double g_reload = std::numeric_limits<double>::max();
double g_plain = std::numeric_limits<double>::max();
int g_reloadRows = -1;
int g_plainRows = -2;
qint64 g_lines = 0;
// The ratio of the alternated rounds at the small size (-1: the
// benchmarks' own figures count).
double g_ratio = -1;

// A procedure of Lines lines, written line by line as an editor writes its
// source; every fifth line holds a comment, every 500th opens a block
// comment over the next two lines.
void writeProcedure(TfrmObject *, const TScriptRequest &r, const TScriptOption &, TScriptSink &s)
{
    s.Write(QStringLiteral("CREATE PROCEDURE [%1].[%2] AS\r\n").arg(r.Schema, r.ObjectName));
    for (int line = 1; line < Lines; ++line) {
        if (line % 5 == 0)
            s.Write(QStringLiteral("    -- 明細 %1 の金額を再計算する\r\n").arg(line));
        else
            s.Write(
                QStringLiteral("    update dbo.受注明細 set 金額 = 単価 * %1 where 明細ID = %2 and 備考 <> N'--'\r\n")
                    .arg(line % 12)
                    .arg(line));
    }
}

QList<TCommentProgram> programs()
{
    QList<TCommentProgram> out;
    for (int i = 0; i < Objects; ++i)
        out.append({51, QStringLiteral("SalesDB"), QStringLiteral("dbo"),
                    QStringLiteral("usp_%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("PROCEDURE")});
    return out;
}

TScriptRequest request(const TCommentProgram &p)
{
    TScriptRequest r;
    r.ObjectType = p.ObjectType;
    r.Database = p.DataBase;
    r.Schema = p.Schema;
    r.ObjectName = p.ObjectName;
    return r;
}

// The window's reload; its seconds. It looks for ESC between the objects,
// which delivers the windows' events: the wall clock, as the user waits.
double reloadOnce(TfrmComment &window)
{
    QElapsedTimer t;
    t.start();
    window.Reload();
    const double took = double(t.nsecsElapsed()) / 1e9;
    g_reloadRows = window.grdComment->RowCount() - 1;
    return took;
}

// The same generation and scan, called straight.
double plainOnce(const QList<TCommentProgram> &list)
{
    int rows = 0;
    qint64 lines = 0;
    QElapsedTimer t;
    t.start();
    TMemoryScriptSink sink;
    TScriptOption options(ScriptOption);
    options.NullLine = false;
    for (const TCommentProgram &p : list) {
        sink.Text.resize(0);
        writeProcedure(g_owner, request(p), options, sink);
        TCommentState scan = csNormal;
        for (QStringView line : QStringView(sink.Text).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            ++lines;
            if (ScanCommentLine(line, scan))
                ++rows;
        }
    }
    const double took = double(t.nsecsElapsed()) / 1e9;
    g_plainRows = rows;
    g_lines = lines;
    return took;
}

void BM_CommentReload(benchmark::State &state)
{
    TfrmComment window(g_owner);
    window.SetProgramList(programs());
    for (auto _ : state) {
        const double took = reloadOnce(window);
        state.SetIterationTime(took);
        g_reload = std::min(g_reload, took);
    }
}
BENCHMARK(BM_CommentReload)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_CommentPlainLoop(benchmark::State &state)
{
    const QList<TCommentProgram> list = programs();
    for (auto _ : state) {
        const double took = plainOnce(list);
        state.SetIterationTime(took);
        g_plain = std::min(g_plain, took);
    }
}
BENCHMARK(BM_CommentPlainLoop)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

// At the small size the two sides alternately (benchsize.h).
void AlternateWhenSmall()
{
    if (!BenchSmall())
        return;
    TfrmComment window(g_owner);
    window.SetProgramList(programs());
    const QList<TCommentProgram> list = programs();
    const auto times = BenchAlternate({[&] { return reloadOnce(window); }, [&] { return plainOnce(list); }});
    g_reload = BenchMedian(times[0]);
    g_plain = BenchMedian(times[1]);
    g_ratio = BenchRatio(times[0], times[1]);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings of its own: the user's stay untouched.
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    zkOption.TreeSort = 0;
    auto rules = std::make_shared<TScript>();
    QString error;
    // The demo catalogue answers what the connection window asks at logon.
    if (!rules->LoadFile(QStringLiteral(ZK_SOURCE_DIR "/tests/fixtures/demo.rules"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TScriptedScope scope(rules);
    RegisterScriptGenerator(QStringLiteral("TfrmSource"), writeProcedure);
    int status = 0;
    {
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        try {
            g_owner = new TfrmObject(&main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("pw"),
                                     QStringLiteral("srv1"), clBtnFace, false);
            g_owner->lstTree->OnChange = nullptr;
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            AlternateWhenSmall();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "comment-check: %s\n", e.what());
            status = 1;
        }
    }
    RegisterScriptGenerator(QStringLiteral("TfrmSource"), {});
    FinalizeCore();

    if (g_reloadRows != g_plainRows)
        BenchCheckFail("comment-check: the window listed %d rows, the plain loop %d\n", g_reloadRows, g_plainRows);
    if (status != 0 || BenchCheckFailed())
        return 1;
    std::printf("comment-check: %d objects %lld lines %.0f ms, plain loop %.0f ms, ratio %.2f\n", Objects,
                static_cast<long long>(g_lines), g_reload * 1e3, g_plain * 1e3,
                g_ratio >= 0  ? g_ratio
                : g_plain > 0 ? g_reload / g_plain
                              : 0.0);
    return status;
}
