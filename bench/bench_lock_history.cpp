// The lock history of the lock monitor over 100,000 trace rows, through the
// real driver against the TDS test server: the history statement on the
// connection window's session, every row matched against the names of 20
// deadlocked objects (its object name, else its statement without comments
// up to the first semicolon), the listed rows added. Against the database
// layer alone fetching the same statement with every field read, in the
// same run.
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
#include "tools/flock.h"
#include "tools/tracesession.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The small size: tens of milliseconds of rows on each side.
const int Rows = BenchSize(100000, 10000);
constexpr int Deadlocked = 20;

TfrmObject *g_owner = nullptr;
TfrmLock *g_lock = nullptr;
QStringList g_files;
int g_listed = -1;

// Statements of generated tables, every one with a comment and a second
// statement; every tenth row a lock event of a named object.
QString Rules()
{
    return QStringLiteral(
               "rule contains: ) detail order by 5 desc\n"
               "  result: EventName varchar(30), SPID int, ObjectName nvarchar(128), TextData nvarchar(max), "
               "StartTime datetime, EndTime datetime, Duration bigint, IsLock int, IsDeadLock int\n"
               "  rows: %1 generated: 'SQL:BatchCompleted', seq(51), N'T{n}', "
               "N'/* batch {n} of the night run */ UPDATE dbo.受注{n} SET 数量 = 数量 - 1 WHERE ID = {n}; "
               "select * from dbo.在庫 -- check', "
               "seq('2026-12-13 09:00:00', 0.01), seq('2026-12-13 09:00:01', 0.01), seq(1000, 7), 0, 0\n")
        .arg(Rows);
}

double Elapsed(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

double History()
{
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    g_lock->LoadLockHistory();
    const double ms = Elapsed(t);
    if (g_lock->lstLockDetail->ItemCount() != g_listed)
        std::abort();
    return ms;
}

double LayerAlone()
{
    QElapsedTimer t;
    t.start();
    TFDQuery q;
    q.SetParamCreate(false);
    q.SetConnection(g_owner->dmSQLServer->Connection);
    q.Open(LockHistorySQL(g_files, 15));
    int rows = 0;
    for (; !q.Eof(); q.Next(), ++rows)
        for (int c = 0; c < q.FieldCount(); ++c)
            benchmark::DoNotOptimize(q.Fields(c)->AsString());
    q.Close();
    if (rows != Rows)
        std::abort();
    return Elapsed(t);
}

void BM_LockHistory(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(History() / 1e3);
}
BENCHMARK(BM_LockHistory)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_LayerAlone(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(LayerAlone() / 1e3);
}
BENCHMARK(BM_LayerAlone)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    TdsServer server;
    if (!StartBenchServer(server, Rules(), QStringLiteral("bench_lock_history")))
        return 1;
    QTemporaryDir traces;
    {
        QFile file(traces.path() + QStringLiteral("/trace20261213090000.trc"));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("x");
    }
    int status = 0;
    {
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        // After the main window has read the settings.
        TrcOption.Path = QStringList{traces.path() + QLatin1Char('/')};
        TrcOption.ClientPath.clear();
        try {
            g_owner = new TfrmObject(&main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                     QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
            g_lock = TfrmLock::ShowWindow(g_owner, QString());
            QCoreApplication::processEvents();
            g_files = TraceFilesSince(g_lock->FromMoment(), {}).value_or(QStringList());
            if (g_files.size() != 1) {
                std::fprintf(stderr, "lock-history: no trace file\n");
                return 1;
            }
            // The 20 deadlocked objects of the statistics; the last selected.
            for (int i = 1; i <= Deadlocked; ++i)
                g_lock->lstLockStats->AddItem(QStringLiteral("受注%1").arg(i * 37), -1,
                                              {QStringLiteral("デッドロック"), QStringLiteral("1"), QString(),
                                               QString(), QString(), QStringLiteral("1")});
            g_lock->lstLockStats->SetSelected(Deadlocked - 1, true);
            QCoreApplication::processEvents();
            g_listed = g_lock->lstLockDetail->ItemCount();
            if (g_listed <= 0 || g_listed >= Rows) {
                std::fprintf(stderr, "lock-history: %d rows listed\n", g_listed);
                return 1;
            }
            std::printf("listed %d of %d rows\n", g_listed, Rows);

            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();

            // Both sides side by side per round; the median of the rounds'
            // ratios counts (of the times, at the small size the best).
            const int Rounds = BenchRounds(5);
            std::vector<double> histories, layers, ratios;
            for (int round = 1; round <= Rounds; ++round) {
                const double history = History();
                const double layer = LayerAlone();
                histories.push_back(history);
                layers.push_back(layer);
                ratios.push_back(history / layer);
                std::printf("round %d: history %.1f ms, layer alone %.1f ms, ratio %.2f\n", round, history, layer,
                            ratios.back());
            }
            std::printf("lock-history: %d rows %.0f ms, layer alone %.0f ms, ratio %.2f\n", Rows,
                        BenchMedian(histories), BenchMedian(layers), BenchRatio(histories, layers));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "lock-history: %s\n", e.what());
            status = 1;
        }
    }
    return status;
}
