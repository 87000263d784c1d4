// The BCP window's object lists for 50 databases of 1,000 objects each,
// through the real driver against the TDS test server: the database list,
// then per database its list statement, every row into the lists. Against
// the same statements sent through the database layer alone (no window, no
// lists) on the same connection in the same run.
#include "benchsize.h"
#include "connection/fobject.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "mainwindow/fmain.h"
#include "platform/db/db.h"
#include "tdsbench.h"
#include "tds/tdsserver.h"
#include "tools/floader.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QAbstractItemModel>
#include <QListView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The small size: tens of milliseconds of statements on each side.
const int Databases = BenchSize(50, 20);
// Objects in each database, so the full size lists 50 * 1000 = 50,000 and the small one 20 * 600 =
// 12,000.
const int Objects = BenchSize(1000, 600);
// Serves both as the server's exact rule and as the statement LayerAlone() sends. It has to equal
// the window's own text, or the server finds no rule for the window's statement.
const QString kDatabaseList = QStringLiteral("select name from master.dbo.sysdatabases where has_dbaccess(name) = 1");

// These three are set by main() before the benchmarks run and own nothing here. The server
// outlives the block that holds the windows.
TdsServer *g_server = nullptr;
TfrmObject *g_owner = nullptr;
TfrmLoader *g_window = nullptr;

// Pads to two digits, so 7 gives BDB07.
QString DatabaseName(int i)
{
    return QStringLiteral("BDB%1").arg(i, 2, 10, QLatin1Char('0'));
}

// Writes the server's script: one rule that returns the database names, then one rule per database
// with its object rows. The result columns are the three that LayerAlone() reads.
QString Rules()
{
    QString r = QStringLiteral("rule exact: ") + kDatabaseList + QStringLiteral("\n  result: name nvarchar(128)\n");
    for (int d = 0; d < Databases; ++d)
        r += QStringLiteral("  row: N'%1'\n").arg(DatabaseName(d));
    for (int d = 0; d < Databases; ++d) {
        const QString db = DatabaseName(d);
        // The bracketed database name ties each rule to one database's statement, so the rules
        // can't answer for each other.
        r += QStringLiteral("rule contains: a.name from [%1].sys.objects as a\n"
                            "  result: text nvarchar(400), sch nvarchar(128), name nvarchar(128)\n")
                 .arg(db);
        for (int o = 0; o < Objects; ++o) {
            // Every third object, starting with 0, goes to sales and the others to dbo. For
            // database 2, object 4 becomes BDB02.dbo.T2_0004.
            const QString schema = o % 3 ? QStringLiteral("dbo") : QStringLiteral("sales");
            const QString name = QStringLiteral("T%1_%2").arg(d).arg(o, 4, 10, QLatin1Char('0'));
            // The three-argument arg() replaces all places in one pass, and the schema and the
            // name are each used twice.
            r += QStringLiteral("  row: N'%1.%2.%3', N'%2', N'%3'\n").arg(db, schema, name);
        }
    }
    return r;
}

// Returns milliseconds. The event loop runs inside the measured time, so work that the load leaves
// queued counts as part of it.
double WindowLoad()
{
    QElapsedTimer t;
    t.start();
    g_window->LoadObjectList();
    QCoreApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e6;
}

// The window's statements with nothing but the layer: the database list,
// then each database's list, every column of every row read.
double LayerAlone()
{
    // Uses the connection window's own connection, so both sides share the same session and differ
    // only in what happens above the database layer.
    TFDConnection *connection = g_owner->dmSQLServer->Connection;
    QElapsedTimer t;
    t.start();
    TFDQuery q;
    q.SetConnection(connection);
    q.SetSQL(kDatabaseList);
    q.Open();
    // The names are collected and the query closed first, because the same query object then runs
    // the statement of each database.
    QStringList databases;
    for (; !q.Eof(); q.Next())
        databases << q.Fields(0)->AsString();
    q.Close();
    for (const QString &d : databases) {
        // Builds the text with the window's own function, server version and system-object option.
        // main() compares the statements of both sides, so a difference here ends the run.
        q.SetSQL(LoaderObjectListSQL(d, g_owner->DBVer, zkOption.ShowSysObj));
        q.Open();
        for (; !q.Eof(); q.Next())
            for (int c = 0; c < 3; ++c)
                benchmark::DoNotOptimize(q.Fields(c)->AsString());
        q.Close();
    }
    return double(t.nsecsElapsed()) / 1e6;
}

// The server's log is emptied before each load, outside the measured time, so that it doesn't grow
// from one iteration to the next. The milliseconds are divided by 1e3 because SetIterationTime
// takes seconds.
void BM_LoaderWindow(benchmark::State &state)
{
    for (auto _ : state) {
        g_server->clearLog();
        state.SetIterationTime(WindowLoad() / 1e3);
    }
}
BENCHMARK(BM_LoaderWindow)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

// Set up like BM_LoaderWindow, so that the two results can be compared directly.
void BM_LayerAlone(benchmark::State &state)
{
    for (auto _ : state) {
        g_server->clearLog();
        state.SetIterationTime(LayerAlone() / 1e3);
    }
}
BENCHMARK(BM_LayerAlone)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

} // namespace

// Checks that the window lists every object, runs the registered benchmarks, then compares window
// and layer in rounds. It returns 1 when the server doesn't start, a check fails or an exception
// is caught.
int main(int argc, char **argv)
{
    // Both variables are set before QApplication and InitializeCore(), which come after them. The
    // settings root is a fresh temporary directory, removed when main() returns.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    TdsServer server;
    if (!StartBenchServer(server, Rules(), QStringLiteral("bench_loader")))
        return 1;
    g_server = &server;
    int status = 0;
    double windowMs = 0, layerMs = 0, ratio = 0;
    int objects = 0;
    {
        // The main window lives in its own block, so that it is gone before FinalizeCore() runs
        // while the server is still there.
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        try {
            // The port is known only once the server has started, so the address is put together
            // here.
            g_owner = new TfrmObject(&main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                     QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
            g_window = TfrmLoader::ShowWindow(g_owner, QString());
            QCoreApplication::processEvents();
            objects = g_window->lstAll->model()->rowCount();
            // Both the list and the combo must hold every object, 50,000 at the full size.
            // Otherwise the times would describe a partial load, so the run stops and prints up to
            // four statements that no rule answered, which shows where the SQL and Rules() have
            // drifted apart.
            if (objects != Databases * Objects || g_window->cmbObject->count() != objects) {
                std::fprintf(stderr, "loader: %d objects listed, %d in the combo\n", objects,
                             g_window->cmbObject->count());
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
            std::vector<double> ratios, windows, layers;
            for (int round = 1; round <= Rounds; ++round) {
                // Emptying the log before each side makes the statements read afterwards belong to
                // that side alone.
                server.clearLog();
                const double w = WindowLoad();
                const QStringList windowStatements = TrimmedStatements(server);
                server.clearLog();
                const double l = LayerAlone();
                const QStringList layerStatements = TrimmedStatements(server);
                // The ratio means something only if both sides sent the same statements in the
                // same order. The row count also shows that a repeated load replaced the list
                // instead of adding to it.
                if (windowStatements != layerStatements
                    || g_window->lstAll->model()->rowCount() != Databases * Objects) {
                    std::fprintf(stderr, "loader: the window sent %lld statements, the layer alone %lld\n",
                                 static_cast<long long>(windowStatements.size()),
                                 static_cast<long long>(layerStatements.size()));
                    for (int i = 0; i < 4 && i < windowStatements.size(); ++i)
                        std::fprintf(stderr, "window: %s\n", qPrintable(windowStatements.at(i).left(120)));
                    for (int i = 0; i < 4 && i < layerStatements.size(); ++i)
                        std::fprintf(stderr, "layer: %s\n", qPrintable(layerStatements.at(i).left(120)));
                    return 1;
                }
                // Above 1 is the cost of the window and its lists: 300 ms against 200 ms gives
                // 1.50. This value is for the round's line; the final ratio comes from
                // BenchRatio().
                ratios.push_back(w / l);
                windows.push_back(w);
                layers.push_back(l);
                std::printf("round %d: window %.0f ms, layer alone %.0f ms, ratio %.2f\n", round, w, l, ratios.back());
            }
            ratio = BenchRatio(windows, layers);
            windowMs = BenchMedian(windows);
            layerMs = BenchMedian(layers);
        } catch (const std::exception &e) {
            // After an exception the summary below is still printed, with the times and the ratio
            // at 0 if the rounds weren't finished, and the exit status tells the failure.
            std::fprintf(stderr, "loader: %s\n", e.what());
            status = 1;
        }
    }
    FinalizeCore();
    std::printf("loader: %d databases %d objects %.0f ms, layer alone %.0f ms, ratio %.2f\n", Databases, objects,
                windowMs, layerMs, ratio);
    return status;
}
