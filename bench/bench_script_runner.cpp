// The script runner's engine: a file of 20,000 small batches run through
// TFDScript against the TDS test server, and the same batches through the
// database layer's plain exec loop in the same run. The ratio is what the
// engine (reading, splitting, echoes, messages, progress) costs on top.
// A second file has the shape that script output and common tools write:
// per object a SET ANSI_NULLS ON batch, a SET QUOTED_IDENTIFIER ON batch
// and the statement, then a batch led by SET NOCOUNT ON; it is judged
// against its own exec loop the same way ("set-led ratio").
// ZK_BENCH_LATENCY_MS gives the server a delay per request, so that round
// trips cost what they cost on a network.
#include "benchsize.h"
#include "connection/fobject_sql.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbscript.h"
#include "tdsbench.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// The small size: tens of milliseconds on each side.
const int Batches = BenchSize(20000, 1000);
const char *const Rules = "rule regex: ^\\s*(SET NOCOUNT ON\\s+)?insert into t values\n  rowcount: 1\n"
                          "rule regex: ^\\s*CREATE VIEW \\[dbo\\]\\.\\[v_\\d+\\]\n";

TFDConnection *g_connection = nullptr;

// A script file and its batches as the exec loop sends them.
struct TScript
{
    QString file;
    QStringList batches;
};
TScript g_plain;
TScript g_setLed;

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double engineRun(const TScript &s)
{
    TFDScript script;
    script.SetConnection(g_connection);
    script.BatchSplitter = SplitScriptBatches;
    script.Encoding = seUTF8;
    int echoes = 0, commands = 0, lastProgress = 0;
    script.OnSpoolPut = [&](TFDScript *, const QString &, TFDScriptOutputKind kind) {
        echoes += kind == soEcho;
        commands += kind == soCommand;
    };
    script.OnProgress = [&](TFDScript *s) { lastProgress = s->TotalPct10Done(); };
    const auto start = std::chrono::steady_clock::now();
    const bool ok = script.ExecuteFile(s.file);
    const double t = seconds(start);
    const int expected = int(s.batches.size());
    if (!ok || echoes != expected || commands != expected || lastProgress != 1000) {
        std::fprintf(stderr, "script-runner: the engine ran %d of %d batches of %s\n", commands, expected,
                     qPrintable(s.file));
        std::abort();
    }
    return t;
}

double execLoop(const TScript &s)
{
    const auto start = std::chrono::steady_clock::now();
    for (const QString &batch : std::as_const(s.batches))
        g_connection->Execute(TDBRequest{batch, {}, false});
    return seconds(start);
}

bool writeScript(TScript *s, const QString &path, const QStringList &batches)
{
    QByteArray text;
    for (const QString &batch : batches)
        text += batch.toUtf8() + "go\r\n";
    s->file = path;
    s->batches = batches;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
        std::fprintf(stderr, "script-runner: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Each script through the engine and through the exec loop, once each
// as a measurement of its own.
void registerBenchmarks()
{
    const struct
    {
        const char *name;
        double (*run)(const TScript &);
        const TScript *script;
    } measurements[] = {
        {"BM_Engine", engineRun, &g_plain},
        {"BM_ExecLoop", execLoop, &g_plain},
        {"BM_SetLedEngine", engineRun, &g_setLed},
        {"BM_SetLedExecLoop", execLoop, &g_setLed},
    };
    for (const auto &m : measurements) {
        benchmark::RegisterBenchmark(m.name,
                                     [run = m.run, script = m.script](benchmark::State &state) {
                                         for (auto _ : state)
                                             state.SetIterationTime(run(*script));
                                     })
            ->UseManualTime()
            ->Iterations(1)
            ->Apply(OnceWhenSmall)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TdsServer server;
    QString error;
    if (!server.loadRulesText(QString::fromUtf8(Rules), QStringLiteral("bench"), &error) || !server.start(0, &error)) {
        std::fprintf(stderr, "test server: %s\n", qPrintable(error));
        return 1;
    }
    ApplyBenchLatency(server);
    QTemporaryDir dir;
    QStringList plain;
    for (int i = 0; i < Batches; ++i)
        plain << QStringLiteral("insert into t values (%1, N'行 %1')\r\n").arg(i);
    QStringList setLed;
    for (int i = 0; setLed.size() < Batches; ++i) {
        setLed << QStringLiteral("SET ANSI_NULLS ON\r\n") << QStringLiteral("SET QUOTED_IDENTIFIER ON\r\n")
               << QStringLiteral("CREATE VIEW [dbo].[v_%1]\r\nAS\r\nSELECT %1 AS n, N'行 %1' AS name\r\n").arg(i)
               << QStringLiteral("SET NOCOUNT ON\r\ninsert into t values (%1, N'行 %1')\r\n").arg(i);
    }
    if (!writeScript(&g_plain, dir.filePath(QStringLiteral("batches.sql")), plain)
        || !writeScript(&g_setLed, dir.filePath(QStringLiteral("set-led.sql")), setLed))
        return 1;
    TFDConnection con;
    con.Params().SetValue("Server", QStringLiteral("127.0.0.1,%1").arg(server.port()));
    con.Params().SetValue("User_Name", "sa");
    con.Params().SetValue("Password", "x");
    con.Open();
    g_connection = &con;

    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Side by side per round, so that a change of the machine's load between
    // the two does not tilt the ratio; the median round counts (its engine's
    // time, at the small size the best).
    const int Rounds = BenchRounds(3);
    std::vector<std::pair<double, double>> rounds;
    std::vector<double> engines, loops, setLedEngines, setLedLoops;
    for (int round = 1; round <= Rounds; ++round) {
        const double engine = engineRun(g_plain);
        const double loop = execLoop(g_plain);
        const double setLedEngine = engineRun(g_setLed);
        const double setLedLoop = execLoop(g_setLed);
        rounds.emplace_back(engine / loop, engine);
        engines.push_back(engine);
        loops.push_back(loop);
        setLedEngines.push_back(setLedEngine);
        setLedLoops.push_back(setLedLoop);
        std::printf("round %d: engine %.3f s, exec loop %.3f s, ratio %.2f; set-led engine %.3f s, exec loop %.3f s, "
                    "ratio %.2f\n",
                    round, engine, loop, engine / loop, setLedEngine, setLedLoop, setLedEngine / setLedLoop);
    }
    std::sort(rounds.begin(), rounds.end());
    const auto [medianRatio, medianEngine] = rounds[Rounds / 2];
    const double ratio = medianRatio;
    const double engine = BenchSmall() ? BenchMedian(engines) : medianEngine;
    std::printf("script-runner: %d batches %.2f s (exec loop ratio %.2f, set-led ratio %.2f)\n", Batches, engine, ratio,
                BenchRatio(setLedEngines, setLedLoops));
    return 0;
}
