// Table script output with its rows: a table of 20 mixed columns, its rows
// made by the test server, written by TfrmTable::GetScript as INSERT
// statements into a data file, against the layer's TFDQuery::Open of the
// same rows on the same connection (the fetch every script run pays). Both
// at 10,000 and 100,000 rows, side by side in rounds; the medians count.
// Memory: the resident high-water mark of each, which for the script run
// should stay the open's plus a constant (the writer holds one statement).
#include "benchsize.h"
#include "connection/fobject.h"
#include "connection/fobject_script.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "editors/table/ftable.h"
#include "mainwindow/fmain.h"
#include "platform/db/dbquery.h"
#include "tds/tdsserver.h"

#include "gridresult.h"
#include "benchcheck.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Each entry feeds three lists that rules() builds in one pass: the result columns, the catalogue
// rows and the value generators. All three follow the order of kColumns, so a column is added or
// changed in one place and the test server's answers stay in step with each other.
struct Column
{
    const char *name;
    const char *type;    // in the result
    // rules() splits this text at a comma and a space and reads parts 0 to 6, so every entry needs
    // exactly seven. The sixth, N'Y' or N'N', is the nullable flag and sits between the char
    // length and the scale of times.
    const char *catalog; // DATA_TYPE, octet length, precision, scale, char length, scale of times
    const char *generator;
};

// Only id and big are not nullable. The nvarchar entries give an octet length of twice their
// character length, 80 for 40 and 400 for 200. Names and types are read as Latin-1 and must stay
// ASCII; the generators are read as UTF-8 and may hold other text.
const Column kColumns[] = {
    {"id", "int", "N'int', NULL, 10, 0, NULL, N'N', 0", "seq"},
    {"big", "bigint", "N'bigint', NULL, 19, 0, NULL, N'N', 0", "seq(1000000000000, 7)"},
    {"amount", "decimal(18,4)", "N'decimal', NULL, 18, 4, NULL, N'Y', 0", "seq(0.0001, 1.2345)"},
    {"ratio", "float", "N'float', NULL, 53, NULL, NULL, N'Y', 0", "seq(0.5, 0.25)"},
    {"name", "nvarchar(40)", "N'nvarchar', 80, NULL, NULL, 40, N'Y', 0", "N'名前 {n}'"},
    {"code", "varchar(20)", "N'varchar', 20, NULL, NULL, 20, N'Y', 0", "'C{n}'"},
    {"stamp", "datetime2", "N'datetime2', NULL, 27, 7, NULL, N'Y', 7", "seq('2024-01-01 00:00:00', 0.001)"},
    {"flag", "bit", "N'bit', NULL, NULL, NULL, NULL, N'Y', 0", "seq"},
    {"day", "date", "N'date', NULL, NULL, NULL, NULL, N'Y', 0", "seq('2024-01-01', 1)"},
    {"at", "time", "N'time', NULL, 16, 7, NULL, N'Y', 7", "seq('00:00:00', 1)"},
    {"created", "datetime", "N'datetime', NULL, 23, 3, NULL, N'Y', 3", "seq('2020-01-01 00:00:00', 60)"},
    {"price", "money", "N'money', NULL, 19, 4, NULL, N'Y', 4", "seq(1, 0.5)"},
    {"guid", "uniqueidentifier", "N'uniqueidentifier', NULL, NULL, NULL, NULL, N'Y', 0", "seq"},
    {"bin", "varbinary(16)", "N'varbinary', 16, NULL, NULL, 16, N'Y', 0", "seq"},
    {"note", "nvarchar(200)", "N'nvarchar', 400, NULL, NULL, 200, N'Y', 0", "N'備考 {n} のテキスト'"},
    {"kind", "char(10)", "N'char', 10, NULL, NULL, 10, N'Y', 0", "'K{n}'"},
    {"qty", "smallint", "N'smallint', NULL, 5, 0, NULL, N'Y', 0", "7"},
    {"rate", "real", "N'real', NULL, 24, NULL, NULL, N'Y', 0", "seq(0.1, 0.01)"},
    {"zoned", "datetimeoffset", "N'datetimeoffset', NULL, 34, 7, NULL, N'Y', 7",
     "seq('2024-01-01 00:00:00 +09:00', 1)"},
    {"tiny", "tinyint", "N'tinyint', NULL, 3, 0, NULL, N'Y', 0", "NULL"},
};

// The rules, the plain SELECT and the script request all take the name from here, so they meet on
// the same table: 10000 rows gives BENCH10000. Sizes must differ, or two sets of rules would
// answer for one name.
QString tableName(qint64 rows)
{
    return QStringLiteral("BENCH%1").arg(rows);
}

// Writes three linked rules for each size: one turns the table name into an object id, one lists
// the columns for that id, and one returns the generated rows. A last rule is shared by all the
// sizes.
QString rules(const QList<qint64> &sizes)
{
    QStringList result, generators, catalog;
    for (const Column &c : kColumns) {
        result << QStringLiteral("%1 %2").arg(QLatin1String(c.name), QLatin1String(c.type));
        generators << QString::fromUtf8(c.generator);
        // For the column name, parts 0 to 4 are N'nvarchar', 80, NULL, NULL, 40, then N'Y' and 0.
        // The last part goes to the scale column behind the five fixed values, not next to the
        // nullable flag, which is why the parts are placed one by one instead of pasting the text
        // whole.
        const QStringList parts = QString::fromUtf8(c.catalog).split(QStringLiteral(", "));
        // COLUMN_NAME, DATA_TYPE, CHARACTER_OCTET_LENGTH, NUMERIC_PRECISION,
        // NUMERIC_SCALE, CHARACTER_MAXIMUM_LENGTH, IS_NULLABLE, COLUMN_DEFAULT,
        // comment, isIdentity, isPrimary, scale, collation, masking_function
        catalog << QStringLiteral("  row: N'%1', %2, %3, %4, %5, %6, %7, NULL, NULL, 0, N'N', %8, NULL, NULL\n")
                       .arg(QLatin1String(c.name), parts[0], parts[1], parts[2], parts[3], parts[4], parts[5],
                            parts[6]);
    }
    QString r;
    // Raised before its first use, so the first size gets 7001 and the second 7002.
    int id = 7000;
    for (qint64 rows : sizes) {
        const QString name = tableName(rows);
        ++id;
        r += QStringLiteral("rule regex: ^\\s*select a\\.id, cast\\(b\\.value as nvarchar\n"
                            "  params: @P2 = N'%1'$\n"
                            "  result: id int, comment nvarchar(max), seed numeric(38,0), inc numeric(38,0)\n"
                            "  row: %2, NULL, NULL, NULL\n")
                 .arg(name)
                 .arg(id);
        // The parameter pattern holds the id that the rule above hands out, so a lookup by name
        // leads to this size's column list. The catalogue rows are joined on after arg() has run
        // and are not searched for placeholders.
        r += QStringLiteral("rule regex: order by col\\.id, col\\.colid\\s*$\n"
                            "  params: = %1$\n"
                            "  result: COLUMN_NAME nvarchar(128), DATA_TYPE nvarchar(128), CHARACTER_OCTET_LENGTH int, "
                            "NUMERIC_PRECISION tinyint, NUMERIC_SCALE int, CHARACTER_MAXIMUM_LENGTH int, IS_NULLABLE "
                            "nvarchar(1), COLUMN_DEFAULT nvarchar(4000), comment nvarchar(max), isIdentity int, "
                            "isPrimary nvarchar(1), scale tinyint, collation nvarchar(128), masking_function "
                            "nvarchar(4000)\n")
                 .arg(id)
             + catalog.join(QString());
        // The first arg() call fills %1 and %2 together; the single calls after it each take the
        // lowest number left, so the row count lands in %3 and the generators in %4. The order of
        // the calls matters.
        r += QStringLiteral("rule exact: SELECT * FROM [dbo].[%1]\n  result: %2\n  rows: %3 generated: %4\n")
                 .arg(name, result.join(QStringLiteral(", ")))
                 .arg(rows)
                 .arg(generators.join(QStringLiteral(", ")));
    }
    // It stands outside the loop because it names no table. It declares a result column but no
    // row, so the statement succeeds and finds nothing.
    r += QStringLiteral("rule contains: select name from sys.columns where object_id = object_id(\n"
                        "  result: name nvarchar(128)\n");
    return r;
}

// One run's wall-clock seconds and its resident peak in units of 1024 * 1024 bytes.
struct Measure
{
    double seconds = 0;
    double peakMB = 0;
};

TfrmObject *g_owner = nullptr;
// Points at a local of main(), which outlives every run that writes there.
QTemporaryDir *g_dir = nullptr;
// The size for the two registered benchmarks only; the rounds in main() pass their own.
qint64 g_rows = 0;

// Times Open() alone: the query is set up before the clock starts, and the row count is checked
// after both figures are taken. The check matters because a short fetch would look fast and spoil
// the ratio.
Measure fetch(qint64 rows)
{
    Measure m;
    TFDQuery q;
    q.SetConnection(g_owner->dmSQLServer->Connection);
    q.SetSilent(true);
    q.SetSQL(g_owner->Use(QStringLiteral("SalesDB")) + QStringLiteral(" SELECT * FROM [dbo].[") + tableName(rows)
             + QLatin1Char(']'));
    // Reset before the clock starts, so the peak belongs to this run and the cost of resetting is
    // not in its time.
    gridbench::ResetPeakResident();
    QElapsedTimer t;
    t.start();
    q.Open();
    m.seconds = double(t.nsecsElapsed()) / 1e9;
    m.peakMB = double(gridbench::PeakResidentBytes()) / (1024.0 * 1024.0);
    if (q.RecordCount() != rows)
        BenchCheckFail("table-insert: %lld rows fetched\n", static_cast<long long>(q.RecordCount()));
    q.Close();
    return m;
}

// With insert false the same call runs without the INSERT part, which gives main() the time of the
// fixed CREATE part. The data file is then not checked, as none is asked for.
Measure script(qint64 rows, bool insert = true)
{
    Measure m;
    TScriptOption options;
    options.Insert = insert;
    options.InsertMode = 1;
    options.Database = 0;
    options.Owner = 0;
    // The trailing slash makes this a folder prefix. The path of dataFile below has to name the
    // same place, or the old file would stay and the size check would look at the wrong one.
    options.Path = g_dir->path() + QLatin1Char('/');
    TScriptRequest request;
    request.ObjectType = 45;
    request.Database = QStringLiteral("SalesDB");
    request.Schema = QStringLiteral("dbo");
    request.ObjectName = tableName(rows);
    TMemoryScriptSink sink;
    // The previous round's file goes first, untimed: emptying it would put
    // the release of its pages into this round's time, which the open never
    // pays.
    const QString dataFile = g_dir->filePath(QStringLiteral("SalesDB/dbo/DATA/") + tableName(rows) + ".SQL");
    QFile::remove(dataFile);
    gridbench::ResetPeakResident();
    QElapsedTimer t;
    t.start();
    TfrmTable::GetScript(g_owner, request, options, sink);
    m.seconds = double(t.nsecsElapsed()) / 1e9;
    m.peakMB = double(gridbench::PeakResidentBytes()) / (1024.0 * 1024.0);
    const QFileInfo file(dataFile);
    // A floor of 100 bytes a row, so 10,000 rows need at least 1,000,000 bytes. It catches a
    // missing or cut-off file, not wrong contents.
    if (insert && (!file.exists() || file.size() < rows * 100))
        BenchCheckFail("table-insert: data file of %lld bytes\n", static_cast<long long>(file.size()));
    return m;
}

// Reports the seconds that script() measured itself, so removing the old file stays out of the
// figure.
void BM_TableInsertScript(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(script(g_rows).seconds);
}
void BM_FetchAlone(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(fetch(g_rows).seconds);
}
BENCHMARK(BM_TableInsertScript)->UseManualTime()->Iterations(1)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchAlone)->UseManualTime()->Iterations(1)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    // The small size's larger table: tens of milliseconds of rows, which the
    // script's fixed part does not outweigh.
    const QList<qint64> sizes = BenchSmall() ? QList<qint64>{1000, 20000} : QList<qint64>{10000, 100000};
    TdsServer server;
    QString error;
    // The chain stops at the first failure, so error holds the message of the step that failed.
    // Port 0 leaves the choice to the system; the connection below asks server.port() for the real
    // one.
    if (!server.loadRules(QStringLiteral(ZK_SOURCE_DIR "/tests/fixtures/demo.rules"), &error)
        || !server.loadRulesText(rules(sizes), QStringLiteral("bench_table_insert"), &error)
        || !server.start(0, &error)) {
        std::fprintf(stderr, "test server: %s\n", qPrintable(error));
        return 1;
    }
    RegisterTableEditorWindows();
    QTemporaryDir dir;
    g_dir = &dir;
    int status = 0;
    QString last;
    {
        // The window lives in this inner block so that it is destroyed before FinalizeCore() runs.
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        try {
            g_owner = new TfrmObject(&main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                     QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
            // Must be set before the benchmarks run, as they read it; at 0 they would ask for a
            // table that has no rule.
            g_rows = sizes.first();
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            // Both side by side in rounds, so that a change of the machine's
            // load does not tilt the ratio; the median of the rounds' ratios
            // counts (of the times, at the small size the best).
            const int Rounds = BenchRounds(5);
            for (qint64 rows : sizes) {
                std::vector<double> scripts, fetches, ratios, scriptPeaks, fetchPeaks, windows;
                for (int round = 0; round < Rounds; ++round) {
                    const Measure f = fetch(rows);
                    const Measure s = script(rows);
                    // This run also removes the data file that the script run before it wrote, so
                    // the next round starts without one.
                    windows.push_back(script(rows, false).seconds);
                    scripts.push_back(s.seconds);
                    fetches.push_back(f.seconds);
                    ratios.push_back(s.seconds / f.seconds);
                    scriptPeaks.push_back(s.peakMB);
                    fetchPeaks.push_back(f.peakMB);
                }
                // A failed check ends the sizes here, before any figure is printed from bad runs;
                // the exit code follows further down.
                if (BenchCheckFailed())
                    break;
                // The times use medians, but memory takes the worst round, since a single high
                // peak is what the comparison has to show.
                const double scriptPeak = *std::max_element(scriptPeaks.begin(), scriptPeaks.end());
                const double fetchPeak = *std::max_element(fetchPeaks.begin(), fetchPeaks.end());
                std::printf("rows %lld: script %.3f s (its CREATE part alone %.3f s), fetch %.3f s, ratio %.2f, peak "
                            "RSS %.1f MB, open's peak %.1f MB (+%.1f MB)\n",
                            static_cast<long long>(rows), BenchMedian(scripts), BenchMedian(windows),
                            BenchMedian(fetches), BenchRatio(scripts, fetches), scriptPeak, fetchPeak,
                            scriptPeak - fetchPeak);
                // Overwritten by each size, so the closing line printed after the shutdown is that
                // of the largest table.
                last = QStringLiteral("table-insert: %1 s, fetch %2 s, ratio %3, peak RSS %4 MB")
                           .arg(BenchMedian(scripts), 0, 'f', 3)
                           .arg(BenchMedian(fetches), 0, 'f', 3)
                           .arg(BenchRatio(scripts, fetches), 0, 'f', 2)
                           .arg(scriptPeak, 0, 'f', 1);
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "table-insert: %s\n", e.what());
            status = 1;
        }
    }
    FinalizeCore();
    if (status != 0 || BenchCheckFailed())
        return 1;
    if (!last.isEmpty())
        std::printf("%s\n", qPrintable(last));
    return 0;
}
