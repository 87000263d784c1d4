// The script runner's engine: one file of 20,000 small batches run through
// TFDScript against the TDS test server, and the same batches through the
// database layer's plain exec loop in the same run. The ratio is what the
// engine (reading, splitting, echoes, messages, progress) costs on top.
#include "benchsize.h"
#include "connection/fobject_sql.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbscript.h"
#include "tds/tdsserver.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

const int Batches = BenchSize(20000, 500);
const char *const Rules = "rule regex: ^\\s*insert into t values\n  rowcount: 1\n";

TFDConnection *g_connection = nullptr;
QString g_file;
QStringList g_batches;

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double engineRun()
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
    const bool ok = script.ExecuteFile(g_file);
    const double t = seconds(start);
    if (!ok || echoes != Batches || commands != Batches || lastProgress != 1000) {
        std::fprintf(stderr, "script-runner: the engine ran %d of %d batches\n", commands, Batches);
        std::abort();
    }
    return t;
}

double execLoop()
{
    const auto start = std::chrono::steady_clock::now();
    for (const QString &batch : std::as_const(g_batches))
        g_connection->Execute(TDBRequest{batch, {}, false});
    return seconds(start);
}

void BM_Engine(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(engineRun());
}
BENCHMARK(BM_Engine)->UseManualTime()->Iterations(1)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_ExecLoop(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(execLoop());
}
BENCHMARK(BM_ExecLoop)->UseManualTime()->Iterations(1)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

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
    QTemporaryDir dir;
    g_file = dir.filePath(QStringLiteral("batches.sql"));
    {
        QByteArray text;
        for (int i = 0; i < Batches; ++i) {
            const QString batch = QStringLiteral("insert into t values (%1, N'行 %1')\r\n").arg(i);
            text += batch.toUtf8() + "go\r\n";
            g_batches << batch;
        }
        QFile f(g_file);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
            std::fprintf(stderr, "script-runner: cannot write %s\n", qPrintable(g_file));
            return 1;
        }
    }
    TFDConnection con;
    con.Params().SetValue("Server", QStringLiteral("127.0.0.1,%1").arg(server.port()));
    con.Params().SetValue("User_Name", "sa");
    con.Params().SetValue("Password", "x");
    con.Open();
    g_connection = &con;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Side by side per round, so that a change of the machine's load between
    // the two does not tilt the ratio; the median round counts.
    const int Rounds = BenchSize(3, 1);
    std::vector<std::pair<double, double>> rounds;
    for (int round = 1; round <= Rounds; ++round) {
        const double engine = engineRun();
        const double loop = execLoop();
        rounds.emplace_back(engine / loop, engine);
        std::printf("round %d: engine %.3f s, exec loop %.3f s, ratio %.2f\n", round, engine, loop, engine / loop);
    }
    std::sort(rounds.begin(), rounds.end());
    const auto [ratio, engine] = rounds[Rounds / 2];
    std::printf("script-runner: %d batches %.2f s (exec loop ratio %.2f)\n", Batches, engine, ratio);
    return 0;
}
