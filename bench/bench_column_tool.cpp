// The column tool on a schema of 20,000 tables, through the real driver
// against the TDS test server: the table list read and listed, then 50
// tables of 200 columns each selected and their keys and columns listed
// (10,000 columns). Against the same statements sent through the database
// layer alone (no window, no lists) on the same connection in the same run.
#include "benchsize.h"
#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "mainwindow/fmain.h"
#include "platform/db/db.h"
#include "tdsbench.h"
#include "tds/tdsserver.h"
#include "tools/ffield.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The small size lists tens of milliseconds of work on each side.
const int Tables = BenchSize(20000, 5000);
// Divides Tables in SelectedTable(), so the step between selected tables is 400 at the full size
// and 250 at the small one.
const int Selected = BenchSize(50, 20);
const int Columns = BenchSize(200, 100);
// Both sides and the connection use these two names, and the rules expect the schema as their
// first parameter, so a change of kSchema needs one in Rules() as well.
const QString kDatabase = QStringLiteral("SalesDB");
const QString kSchema = QStringLiteral("dbo");

TdsServer *g_server = nullptr;
TfrmObject *g_owner = nullptr;
TfrmField *g_window = nullptr;

QString TableName(int i)
{
    // Five digits with leading zeros make the order by name equal the order by number. Window()
    // relies on it: row 407 of the sorted list has to be CT00407.
    return QStringLiteral("CT%1").arg(i, 5, 10, QLatin1Char('0'));
}

// The selected tables: spread over the list.
int SelectedTable(int k)
{
    // Gives 7, 407, 807 and so on up to 19607 at the full size. The step must stay above 7, or the
    // last index would run past the list. Each index ends in 7, so none falls on the tenth tables
    // that Rules() marks 'V '.
    return k * (Tables / Selected) + 7;
}

QString Rules()
{
    QString r;
    // The loop after this adds the rows to this rule, so they must follow directly. Every tenth
    // name is typed 'V ', the others 'U '.
    r += QStringLiteral("rule regex: ^\\s*select a\\.name, a\\.xtype, b\\.value from sysobjects as a\n"
                        "  params: @P1 = N'dbo'$\n"
                        "  result: name nvarchar(128), xtype char(2), value nvarchar(4000)\n");
    // In reverse order, so that the list has something to sort.
    for (int i = Tables - 1; i >= 0; --i)
        r += QStringLiteral("  row: N'%1', '%2', NULL\n")
                 .arg(TableName(i), i % 10 == 0 ? QStringLiteral("V ") : QStringLiteral("U "));
    // Just the selected tables get key and column rules, told apart by the name in @P2. A query
    // for another table would find no rule here and turn up among the server's unmatched
    // statements.
    for (int k = 0; k < Selected; ++k) {
        const QString name = TableName(SelectedTable(k));
        r += QStringLiteral("rule regex: ^\\s*select b\\.COLUMN_NAME from sysobjects a\n"
                            "  params: @P1 = N'dbo', @P2 = N'%1'$\n"
                            "  result: COLUMN_NAME nvarchar(128)\n"
                            "  row: N'C000'\n")
                 .arg(name);
        // Eight result columns; the row patterns below give their values in this order, with
        // ORDINAL_POSITION last.
        r += QStringLiteral("rule regex: ^\\s*select distinct a\\.COLUMN_NAME, a\\.DATA_TYPE\n"
                            "  params: @P1 = N'dbo', @P2 = N'%1'$\n"
                            "  result: COLUMN_NAME nvarchar(128), DATA_TYPE nvarchar(128), CHARACTER_OCTET_LENGTH int, "
                            "NUMERIC_PRECISION tinyint, NUMERIC_SCALE int, CHARACTER_MAXIMUM_LENGTH int, value "
                            "nvarchar(4000), ORDINAL_POSITION int\n")
                 .arg(name);
        // The four row patterns take turns, so each type makes up a quarter of the columns: int,
        // nvarchar of 40 characters in 80 bytes with a description, decimal(12, 2), and varchar
        // with length -1, which stands for max.
        for (int c = 0; c < Columns; ++c) {
            static const char *const rows[] = {
                "  row: N'C%1', N'int', NULL, 10, 0, NULL, NULL, %2\n",
                "  row: N'C%1', N'nvarchar', 80, NULL, NULL, 40, N'列の説明', %2\n",
                "  row: N'C%1', N'decimal', NULL, 12, 2, NULL, NULL, %2\n",
                "  row: N'C%1', N'varchar', -1, NULL, NULL, -1, NULL, %2\n",
            };
            // Read as UTF-8 because of the Japanese description. Column 7, for example, takes
            // pattern 3 and becomes C007 with position 8: names count from 0, positions from 1.
            r += QString::fromUtf8(rows[c % 4]).arg(c, 3, 10, QLatin1Char('0')).arg(c + 1);
        }
    }
    return r;
}

// Milliseconds of the two halves of one Window() run.
struct Times
{
    double tables = 0;
    double columns = 0;
};

Times Window()
{
    Times t;
    QElapsedTimer clock;
    clock.start();
    // The events are processed before the clock is read, so the work the list has put off to the
    // event loop counts as well.
    g_window->LoadTableList();
    QCoreApplication::processEvents();
    t.tables = double(clock.nsecsElapsed()) / 1e6;
    // The selecting falls between the two measurements: the first time is already taken and the
    // clock restarts afterwards, so it counts in neither.
    QListWidget *list = g_window->lstTable;
    for (int k = 0; k < Selected; ++k)
        list->item(SelectedTable(k))->setSelected(true);
    clock.restart();
    g_window->LoadColumnList();
    QCoreApplication::processEvents();
    t.columns = double(clock.nsecsElapsed()) / 1e6;
    return t;
}

// The window's statements with nothing but the layer, every value read.
double LayerAlone()
{
    // The window's own connection, so both sides work in the same session. The prefix and the
    // version are also fetched before the clock starts.
    TFDConnection *connection = g_owner->dmSQLServer->Connection;
    const QString use = g_owner->Use(kDatabase);
    const int version = g_owner->DBVer;
    QElapsedTimer t;
    t.start();
    TFDQuery q;
    q.SetConnection(connection);
    // The text comes from shared functions, and main compares it with what the window sent. The
    // arguments therefore have to match the window's settings, or the run ends there.
    q.SetSQL(FieldTableSQL(use, FieldTypeLetters(true, true, true, version), version, false));
    q.ParamByName(QStringLiteral("OWNER")).SetAsWideString(kSchema);
    q.Open();
    // Reads the name and the type of each row. DoNotOptimize keeps the compiler from dropping the
    // reads, whose results nobody uses.
    for (; !q.Eof(); q.Next())
        for (int c = 0; c < 2; ++c)
            benchmark::DoNotOptimize(q.Fields(c)->AsString());
    q.Close();
    // Both queries get their text once, before the loop; per table just the two parameter values
    // change.
    TFDQuery keys;
    keys.SetConnection(connection);
    keys.SetSQL(FieldKeySQL(use, false));
    TFDQuery columns;
    columns.SetConnection(connection);
    columns.SetSQL(FieldColumnSQL(use, version, false));
    // Keys first, then columns, table by table in list order. Sending all the keys first would be
    // the same work, but main's comparison of the sequences would fail.
    for (int k = 0; k < Selected; ++k) {
        const QString name = TableName(SelectedTable(k));
        keys.Params().Items(0).SetAsWideString(kSchema);
        keys.Params().Items(1).SetAsWideString(name);
        keys.Open();
        for (; !keys.Eof(); keys.Next())
            benchmark::DoNotOptimize(keys.Fields(0)->AsString());
        // Closed before the next pass, which sets another table name and opens the same query
        // again.
        keys.Close();
        columns.Params().Items(0).SetAsWideString(kSchema);
        columns.Params().Items(1).SetAsWideString(name);
        columns.Open();
        // Seven of the eight fields are read, up to the description; the position in the last one
        // is left out.
        for (; !columns.Eof(); columns.Next())
            for (int c = 0; c < 7; ++c)
                benchmark::DoNotOptimize(columns.Fields(c)->AsString());
        columns.Close();
    }
    return double(t.nsecsElapsed()) / 1e6;
}

void BM_ColumnTool(benchmark::State &state)
{
    for (auto _ : state) {
        g_server->clearLog();
        const Times t = Window();
        // Both halves are added and turned from milliseconds into seconds. Selecting the tables is
        // in neither half, so it does not count here either.
        state.SetIterationTime((t.tables + t.columns) / 1e3);
    }
}
BENCHMARK(BM_ColumnTool)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_LayerAlone(benchmark::State &state)
{
    for (auto _ : state) {
        g_server->clearLog();
        state.SetIterationTime(LayerAlone() / 1e3);
    }
}
BENCHMARK(BM_LayerAlone)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    // Must come before InitializeCore(), so that the run uses a temporary settings directory.
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    TdsServer server;
    if (!StartBenchServer(server, Rules(), QStringLiteral("bench_column_tool")))
        return 1;
    g_server = &server;
    int status = 0;
    Times windowMs;
    double layerMs = 0, ratio = 0;
    {
        // Everything that holds a connection to the server lives in this block and is gone before
        // FinalizeCore().
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        zkOption.Progress = false;
        // Both options are set before the windows are made, so the first listing already runs
        // under them.
        zkOption.UseLowerName = false;
        try {
            g_owner = new TfrmObject(&main, kDatabase, QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                     QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
            g_window = TfrmField::ShowWindow(g_owner, kDatabase, kSchema, QString());
            QCoreApplication::processEvents();
            // A first run whose time is dropped. It fills the lists for the check below, which
            // wants 20,000 tables and 50 * 200 = 10,000 columns at the full size.
            const Times first = Window();
            Q_UNUSED(first)
            if (g_window->lstTable->count() != Tables || g_window->lstColumn->ItemCount() != Selected * Columns) {
                std::fprintf(stderr, "column-tool: %d tables, %d columns listed\n", g_window->lstTable->count(),
                             g_window->lstColumn->ItemCount());
                // A wrong count may come from a statement that no rule fits, so up to four of
                // those are printed, cut to 200 characters.
                for (const QString &u : server.unmatched().mid(0, 4))
                    std::fprintf(stderr, "no rule: %s\n", qPrintable(u.left(200)));
                return 1;
            }
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();

            // Rounds of both side by side, so that a change of the machine's
            // load between them does not tilt the ratio; the median of the
            // rounds' ratios counts (of the times, at the small size the best).
            const int Rounds = BenchRounds(7);
            std::vector<double> ratios, windows, tables, columns, layers;
            for (int round = 1; round <= Rounds; ++round) {
                server.clearLog();
                const Times w = Window();
                const QStringList windowStatements = TrimmedStatements(server);
                server.clearLog();
                const double l = LayerAlone();
                const QStringList layerStatements = TrimmedStatements(server);
                // The column count is checked again in every round: equal statements alone would
                // not show that the window listed all the rows. LayerAlone() does not touch the
                // list, so the count is still that of Window().
                if (windowStatements != layerStatements || g_window->lstColumn->ItemCount() != Selected * Columns) {
                    std::fprintf(stderr, "column-tool: the window sent %lld statements, the layer alone %lld\n",
                                 static_cast<long long>(windowStatements.size()),
                                 static_cast<long long>(layerStatements.size()));
                    for (int i = 0; i < 6 && i < windowStatements.size(); ++i)
                        std::fprintf(stderr, "window: %s\n", qPrintable(windowStatements.at(i).left(120)));
                    for (int i = 0; i < 6 && i < layerStatements.size(); ++i)
                        std::fprintf(stderr, "layer: %s\n", qPrintable(layerStatements.at(i).left(120)));
                    return 1;
                }
                ratios.push_back((w.tables + w.columns) / l);
                // The sum is kept beside its parts because the ratio needs it. The printed medians
                // of the parts may come from different rounds and need not add up to the median of
                // the sum.
                windows.push_back(w.tables + w.columns);
                tables.push_back(w.tables);
                columns.push_back(w.columns);
                layers.push_back(l);
                std::printf("round %d: tables %.0f ms, columns %.0f ms, layer alone %.0f ms, ratio %.2f\n", round,
                            w.tables, w.columns, l, ratios.back());
            }
            ratio = BenchRatio(windows, layers);
            // Filled by position: tables first, then columns, as Times declares them.
            windowMs = {BenchMedian(tables), BenchMedian(columns)};
            layerMs = BenchMedian(layers);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "column-tool: %s\n", e.what());
            status = 1;
        }
    }
    FinalizeCore();
    // Printed after an exception too; the figures are then 0 and the exit status is 1.
    std::printf("column-tool: %d tables %.0f ms, %d columns %.0f ms, layer alone %.0f ms, ratio %.2f\n", Tables,
                windowMs.tables, Selected * Columns, windowMs.columns, layerMs, ratio);
    return status;
}
