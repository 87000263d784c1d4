// The load test's sessions against the TDS test server: 10, 100 and 500
// sessions of ten "select 1" each, started as fast as the engine takes them
// (one per turn of the main thread's event loop), against plain ODBC
// connections in plain threads doing the same in the same run. Also how
// long the main thread's event loop was held up, how long a cancel of 500
// sessions waiting on the server takes, and what is left connected.
#include "benchsize.h"
#include "platform/db/dbconnection.h"
#include "tdsbench.h"
#include "tds/tdsserver.h"
#include "tools/loadtest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// The most sessions at once; the benchmarks also run a fiftieth and a fifth
// (at the small size only the most). Beyond a few outstanding sessions the
// engine logs them on one at a time, as a server would rather have them,
// where the plain threads log on all at once: on a loaded machine each of
// those logons' round trips between the threads waits for a turn, and the
// engine's wall clock grew four times as much as the plain threads' (a raw
// ratio of 3 to 5). The small size stays below that: as many sessions as
// log on together, each with more statements, so that both sides do the
// same work in the same shape and a load slows both alike.
const int Statements = BenchSize(10, 200);
const int Sessions = BenchSize(500, LoadTestRun::SerialLogonFrom - 1);

TdsServer *g_server = nullptr;

LoadTestSnapshot Snapshot(const QStringList &commands)
{
    LoadTestSnapshot s;
    s.Commands = commands;
    s.Database = QStringLiteral("SalesDB");
    s.IgnoreErrors = true;
    s.Connection.SetValue(QStringLiteral("DriverID"), QStringLiteral("MSSQL"));
    s.Connection.SetValue(QStringLiteral("Server"), QStringLiteral("127.0.0.1,%1").arg(g_server->port()));
    s.Connection.SetValue(QStringLiteral("User_Name"), QStringLiteral("zkdemo"));
    s.Connection.SetValue(QStringLiteral("Password"), QStringLiteral("demo"));
    s.Connection.SetValue(QStringLiteral("OSAuthent"), QStringLiteral("No"));
    s.Connection.SetValue(QStringLiteral("Encrypt"), QStringLiteral("No"));
    return s;
}

struct EngineRun
{
    double ms = 0;       // first start to last end
    double startMs = 0;  // first start to last start
    double maxGapMs = 0; // longest the event loop was away
    bool ok = false;
};

// Runs the event loop until done() or the time-out, while a probe timer
// measures the longest pause between its turns.
bool LoopUntil(const std::function<bool()> &done, double *maxGap, int timeoutMs = 120000)
{
    QElapsedTimer t;
    t.start();
    qint64 last = t.nsecsElapsed();
    QEventLoop loop;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    bool ok = true;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = t.nsecsElapsed();
        *maxGap = std::max(*maxGap, double(now - last) / 1e6);
        last = now;
        if (done())
            loop.quit();
        else if (t.elapsed() > timeoutMs) {
            ok = false;
            loop.quit();
        }
    });
    probe.start();
    loop.exec();
    return ok;
}

EngineRun RunEngine(int sessions)
{
    EngineRun r;
    QStringList commands;
    for (int i = 0; i < Statements; ++i)
        commands << QStringLiteral("select 1");
    LoadTestRun run;
    run.Start(Snapshot(commands));
    QElapsedTimer t;
    t.start();
    QTimer starter;
    starter.setInterval(0);
    QObject::connect(&starter, &QTimer::timeout, [&] {
        if (run.Created() < sessions && run.StartSession() && run.Created() == sessions) {
            r.startMs = double(t.nsecsElapsed()) / 1e6;
            starter.stop();
        }
    });
    starter.start();
    r.ok = LoopUntil([&] { return run.Completed() == sessions; }, &r.maxGapMs);
    r.ms = double(t.nsecsElapsed()) / 1e6;
    r.ok = r.ok && run.FirstError().isEmpty();
    if (!run.FirstError().isEmpty())
        std::fprintf(stderr, "loadtest: %s\n", qPrintable(run.FirstError()));
    return r;
}

// The same work in plain threads over bare ODBC connections.
double RunRaw(int sessions)
{
    QElapsedTimer t;
    t.start();
    std::vector<std::thread> threads;
    threads.reserve(size_t(sessions));
    for (int i = 0; i < sessions; ++i)
        threads.emplace_back([] {
            SQLHDBC dbc = ConnectRaw(*g_server, QStringLiteral("SalesDB"));
            if (dbc == SQL_NULL_HDBC)
                return;
            SQLHSTMT stmt;
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
            for (int s = 0; s < Statements; ++s) {
                SQLExecDirect(stmt, (SQLCHAR *)"select 1\r\n", SQL_NTS);
                do {
                    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
                    }
                } while (SQL_SUCCEEDED(SQLMoreResults(stmt)));
                SQLFreeStmt(stmt, SQL_CLOSE);
            }
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        });
    for (std::thread &th : threads)
        th.join();
    return double(t.nsecsElapsed()) / 1e6;
}

void BM_Engine(benchmark::State &state)
{
    for (auto _ : state) {
        const EngineRun r = RunEngine(int(state.range(0)));
        if (!r.ok)
            state.SkipWithError("run failed");
        state.SetIterationTime(r.ms / 1e3);
    }
    state.counters["stmt/s"] = benchmark::Counter(double(state.range(0) * Statements) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
void SessionCounts(benchmark::internal::Benchmark *b)
{
    if (!BenchSmall())
        b->Arg(Sessions / 50)->Arg(Sessions / 5);
    b->Arg(Sessions);
}

BENCHMARK(BM_Engine)
    ->Apply(SessionCounts)
    ->UseManualTime()
    ->Iterations(3)
    ->Apply(OnceWhenSmall)
    ->Unit(benchmark::kMillisecond);

void BM_Raw(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(RunRaw(int(state.range(0))) / 1e3);
    state.counters["stmt/s"] = benchmark::Counter(double(state.range(0) * Statements) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Raw)
    ->Apply(SessionCounts)
    ->UseManualTime()
    ->Iterations(3)
    ->Apply(OnceWhenSmall)
    ->Unit(benchmark::kMillisecond);

// 500 sessions each waiting on the server, then cancelled: until every
// session has reported its end.
double CancelMs(int sessions, double *maxGap)
{
    LoadTestRun run;
    run.Start(Snapshot({QStringLiteral("waitfor delay '00:01:00'"), QStringLiteral("select 1")}));
    const auto waiting = [] {
        int n = 0;
        for (const TdsLogEntry &e : g_server->log())
            n += e.kind == TdsLogEntry::Batch && e.text.startsWith(QLatin1String("waitfor"));
        return n;
    };
    g_server->clearLog();
    QTimer starter;
    starter.setInterval(0);
    QObject::connect(&starter, &QTimer::timeout, [&] {
        if (run.Created() < sessions)
            run.StartSession();
        else
            starter.stop();
    });
    starter.start();
    if (!LoopUntil([&] { return waiting() == sessions; }, maxGap))
        return -1;
    QElapsedTimer t;
    t.start();
    run.Cancel();
    if (!LoopUntil([&] { return run.Completed() == sessions; }, maxGap, 30000))
        return -1;
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TdsServer server;
    if (!StartBenchServer(server, QStringLiteral("rule exact: select 1\n  result: c int\n  row: 1\n"),
                          QStringLiteral("bench_loadtest")))
        return 1;
    g_server = &server;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Rounds of both sides one after the other, so that a change of the
    // machine's load does not tilt the ratio: the median of the rounds'
    // ratios counts, and of each side's times (at the small size their best).
    const int Rounds = BenchRounds(3);
    std::vector<double> engine, raw, starts, gaps;
    for (int round = 1; round <= Rounds; ++round) {
        server.clearLog();
        const EngineRun r = RunEngine(Sessions);
        if (!r.ok) {
            std::fprintf(stderr, "loadtest: the run failed\n");
            return 1;
        }
        const double rawMs = RunRaw(Sessions);
        engine.push_back(r.ms);
        raw.push_back(rawMs);
        starts.push_back(r.startMs);
        gaps.push_back(r.maxGapMs);
        std::printf("round %d: engine %.0f ms (started in %.0f ms, gap %.1f ms), raw %.0f ms\n", round, r.ms, r.startMs,
                    r.maxGapMs, rawMs);
    }
    double cancelGap = 0;
    const double cancel = CancelMs(Sessions, &cancelGap);
    if (cancel < 0) {
        std::fprintf(stderr, "loadtest: the cancel did not end the run\n");
        return 1;
    }
    // Session objects free themselves once their threads have ended.
    double ignored = 0;
    LoopUntil([] { return TzkThread::LiveCount() == 0 && g_server->openConnections() == 0; }, &ignored, 5000);
    const int leaked = TzkThread::LiveCount() + g_server->openConnections();

    const double stmtPerSec = Sessions * Statements / (BenchMedian(engine) / 1e3);
    const double gap = std::max(*std::max_element(gaps.begin(), gaps.end()), cancelGap);
    std::printf("loadtest: %d sessions %.0f stmt/s, start %.0f sessions/s, main-thread gap %.1f ms, cancel %.0f ms, "
                "leaked %d, raw ratio %.2f\n",
                Sessions, stmtPerSec, Sessions / (BenchMedian(starts) / 1e3), gap, cancel, leaked,
                BenchRatio(engine, raw));
    return 0;
}
