// Test-data generator inserts against the TDS test server through FreeTDS:
// 100,000 rows of ten mixed columns with DataGenCommit 500, three ways in
// one run:
// - the normal run (TDataGenRun::ExecNormal: values made per row, arrays of
//   500 rows, a commit and a log line after each),
// - the same arrays through the layer alone (made beforehand, each sent
//   with TFDQuery::ExecArray, one commit at the end),
// - the same rows one per execute (TFDQuery::ExecSQL per row).
// The run should cost little over the layer (ratio = layer rows/s over run
// rows/s), and arrays should beat single rows by far (array gain = layer
// rows/s over one-row rows/s). Every way must have sent every row.
#include "benchsize.h"
#include "datagen/datagen_run.h"
#include "datagen/datagenvalues.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbquery.h"

#include "datagenmixed.h"
#include "benchcheck.h"
#include "tdsbench.h"
#include "support/testcommit.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

// The small size: tens of milliseconds of rows on each side.
const int Rows = BenchSize(100000, 2000);
constexpr int Batch = 500;

// The mixed columns in the benchmark's table.
DataGenModel MixedModel()
{
    DataGenModel m = MixedDataGenModel();
    m.Database = QStringLiteral("SalesDB");
    m.Schema = QStringLiteral("dbo");
    m.TableName = QStringLiteral("DGBENCH");
    m.Count = QString::number(Rows);
    return m;
}

// Values of a row go into an array at its row.
class ArraySink final : public IDataGenParamSink
{
public:
    explicit ArraySink(TDBParamArray &a)
        : m_a(a)
    {
    }
    void SetValue(int param, int arrayIndex, QString value) override { m_a.SetValue(param, arrayIndex, value); }
    void SetNull(int param, int arrayIndex) override { m_a.SetNull(param, arrayIndex); }

private:
    TDBParamArray &m_a;
};

TdsServer *g_server = nullptr;
TFDConnection *g_con = nullptr;
std::vector<TDBParamArray> g_arrays;
double g_run = 0, g_layer = 0, g_oneRow = 0; // seconds
// The ratio and the array gain of the alternated rounds at the small size
// (-1: the benchmarks' own figures count).
double g_ratio = -1, g_gain = -1;

// The rows the server took since the last look, one insert RPC or batch
// statement per row or per statement of several rows.
qint64 insertsSent()
{
    qint64 n = 0;
    for (const TdsLogEntry &e : g_server->log()) {
        if ((e.kind == TdsLogEntry::Rpc && e.procedure != QLatin1String("sp_prepare"))
            || e.kind == TdsLogEntry::Batch) {
            if (e.text.startsWith(QStringLiteral("insert into [dbo].[DGBENCH]")))
                n += e.text.count(QStringLiteral("), (")) + e.text.count(QStringLiteral(" union all ")) + 1;
        }
    }
    g_server->clearLog();
    return n;
}

void check(benchmark::State *state, const char *what, qint64 sent)
{
    if (sent != Rows)
        BenchCheckFail(state, "datagen-insert: %s sent %lld rows, not %d\n", what, static_cast<long long>(sent), Rows);
}

// Each way's seconds; the rows go to the test server through the driver:
// the wall clock.

// The normal run.
double runOnce(benchmark::State *state)
{
    DataGenModel model = MixedModel();
    TDataGenRandom random(42);
    TDataGenRun run(model, g_con, random);
    run.Commit = Batch;
    run.Log = [](const QString &) {};
    run.EscapePressed = [] { return false; };
    g_con->StartTransaction();
    insertsSent();
    QElapsedTimer t;
    t.start();
    run.ExecNormal();
    const double took = double(t.nsecsElapsed()) / 1e9;
    if (g_con->InTransaction())
        g_con->Commit(TFDTestCommit::Key());
    check(state, "the run", insertsSent());
    return took;
}

// The arrays through the layer alone in one transaction; seconds from the
// first execution to the commit.
double layerPass()
{
    TFDQuery q;
    q.SetConnection(g_con);
    q.SetSilent(true);
    q.SetSQL(DataGenInsertSQL(MixedModel()));
    g_con->StartTransaction();
    insertsSent();
    QElapsedTimer t;
    t.start();
    for (const TDBParamArray &a : g_arrays)
        q.ExecArray(a);
    g_con->Commit(TFDTestCommit::Key());
    return double(t.nsecsElapsed()) / 1e9;
}

double layerOnce(benchmark::State *state)
{
    const double took = layerPass();
    check(state, "the layer", insertsSent());
    return took;
}

double oneRowOnce(benchmark::State *state)
{
    TFDQuery q;
    q.SetConnection(g_con);
    q.SetSilent(true);
    q.SetSQL(DataGenInsertSQL(MixedModel()));
    g_con->StartTransaction();
    insertsSent();
    QElapsedTimer t;
    t.start();
    for (const TDBParamArray &a : g_arrays) {
        for (int r = 0; r < a.rows; ++r) {
            for (int p = 0; p < a.params; ++p) {
                if (a.IsNull(p, r))
                    q.Params().Items(p).Clear();
                else
                    q.Params().Items(p).SetAsWideString(a.Value(p, r));
            }
            q.ExecSQL();
        }
    }
    g_con->Commit(TFDTestCommit::Key());
    const double took = double(t.nsecsElapsed()) / 1e9;
    check(state, "one row per execute", insertsSent());
    return took;
}

// A way measured as a benchmark: its time and the mean of its iterations.
void measure(benchmark::State &state, double (*once)(benchmark::State *), double &result)
{
    TBenchTimes times;
    for (auto _ : state) {
        times.Add(once(&state));
        state.SetIterationTime(times.Last());
    }
    result = times.Mean();
}

void BM_RunExecNormal(benchmark::State &state)
{
    measure(state, runOnce, g_run);
}
BENCHMARK(BM_RunExecNormal)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LayerAlone(benchmark::State &state)
{
    measure(state, layerOnce, g_layer);
}
BENCHMARK(BM_LayerAlone)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OneRowPerExecute(benchmark::State &state)
{
    measure(state, oneRowOnce, g_oneRow);
}
BENCHMARK(BM_OneRowPerExecute)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TdsServer server;
    ApplyBenchLatency(server);
    if (!StartBenchServer(server,
                          QStringLiteral("rule regex: ^insert into \\[dbo\\]\\.\\[DGBENCH\\]\\(\n  rowcount: 1\n"),
                          QStringLiteral("datagen-insert")))
        return 1;
    g_server = &server;
    TFDConnection con;
    con.Params().SetValue(QStringLiteral("Server"), QStringLiteral("127.0.0.1,%1").arg(server.port()));
    con.Params().SetValue(QStringLiteral("User_Name"), QStringLiteral("sa"));
    con.Params().SetValue(QStringLiteral("Password"), QStringLiteral("x"));
    con.Params().SetValue(QStringLiteral("Database"), QStringLiteral("SalesDB"));
    con.Params().SetValue(QStringLiteral("Encrypt"), QStringLiteral("No"));
    con.Params().SetValue(QStringLiteral("OSAuthent"), QStringLiteral("No"));
    try {
        con.Open();
    } catch (const EDBError &e) {
        std::fprintf(stderr, "datagen-insert: %s\n", qPrintable(e.message()));
        return 1;
    }
    g_con = &con;

    // The arrays the run makes, made beforehand with the same seed.
    {
        DataGenModel model = MixedModel();
        TDataGenRandom random(42);
        TDataGenRowMaker maker(model, random);
        const int params = int(model.ColParams.size());
        for (int first = 0; first < Rows; first += Batch) {
            TDBParamArray &a = g_arrays.emplace_back();
            a.Resize(params, Batch);
            ArraySink sink(a);
            for (int i = 0; i < Batch; ++i)
                maker.SetParamValues(sink, first + i, i);
        }
    }

    // The test server keeps a log line per row, and its memory grows the
    // first time 100,000 of them come in: a pass before the measured ones,
    // so that the first of them does not pay for the server's growth.
    layerPass();
    insertsSent();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (BenchSmall() && !BenchCheckFailed()) {
        // The three ways alternately (benchsize.h).
        const auto times = BenchAlternate(
            {[] { return runOnce(nullptr); }, [] { return layerOnce(nullptr); }, [] { return oneRowOnce(nullptr); }});
        g_run = BenchMedian(times[0]);
        g_layer = BenchMedian(times[1]);
        g_oneRow = BenchMedian(times[2]);
        g_ratio = BenchRatio(times[0], times[1]);
        g_gain = BenchRatio(times[2], times[1]);
    }
    if (BenchCheckFailed())
        return 1;
    const double n = g_run > 0 ? Rows / g_run : 0.0;
    const double a = g_layer > 0 ? Rows / g_layer : 0.0;
    const double m = g_oneRow > 0 ? Rows / g_oneRow : 0.0;
    std::printf("datagen-insert: run %.0f rows/s, layer alone %.0f rows/s, one-row %.0f rows/s, ratio %.2f, array gain "
                "%.2f\n",
                n, a, m,
                g_ratio >= 0 ? g_ratio
                : n > 0      ? a / n
                             : 0.0,
                g_gain >= 0 ? g_gain
                : m > 0     ? a / m
                            : 0.0);
    return 0;
}
