// The SQL capture window's read of a trace file of a million events, through
// the real driver against the TDS test server, into its list model; then one
// sort by Duration. Against the database layer alone opening the same
// statement in the same run, and the process's memory growth against the
// result's own size in the column store.
#include "benchsize.h"
#include "connection/fobject.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "gridresult.h"
#include "mainwindow/fmain.h"
#include "platform/db/db.h"
#include "tdsbench.h"
#include "tds/tdsserver.h"
#include "tools/fsqlcatch.h"
#include "tools/tracesession.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const qint64 Events = BenchSize<qint64>(1000000, 10000);

TfrmObject *g_owner = nullptr;
TfrmSQLCatch *g_window = nullptr;
QString g_file;

QString Rules()
{
    // Durations fall row by row, so the sort turns the whole list round.
    return QStringLiteral(
               "rule contains: select trc.EventClass, trcev.name, cast(trc.TextData as nvarchar(max)) TextData,\n"
               "  result: EventClass int, name nvarchar(128), TextData nvarchar(max), ApplicationName nvarchar(128), "
               "NTUserName nvarchar(128), LoginName nvarchar(128), CPU int, Reads bigint, Writes bigint, Duration "
               "bigint, ClientProcessID int, SPID int, Error int, DatabaseName nvarchar(128), StartTime datetime, "
               "EndTime datetime, BinaryData varbinary(max)\n"
               "  rows: %1 generated: 12, N'SQL:BatchCompleted', N'select * from dbo.Orders where OrderID = {n}', "
               "N'受注管理', N'tanaka', N'CORP\\tanaka', seq(0, 3), seq(1, 5), 0, seq(%2, -7), 4120, seq(51), 0, "
               "N'SalesDB', seq('2026-12-13 09:00:00', 0.001), seq('2026-12-13 09:00:00.003', 0.001), NULL\n")
        .arg(Events)
        .arg(Events * 7);
}

double Load()
{
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    g_window->Reload();
    const double ms = gridbench::ms(t);
    if (g_window->lstTrace->Model()->rowCount() != Events)
        std::abort();
    return ms;
}

double Sort()
{
    QElapsedTimer t;
    t.start();
    g_window->lstTrace->Model()->Sort(TSqlCatchModel::colDuration, false);
    const double ms = gridbench::ms(t);
    if (g_window->lstTrace->Model()->Text(0, TSqlCatchModel::colDuration) != QStringLiteral("7"))
        std::abort();
    return ms;
}

// The same statement on the same session, opened by the layer alone.
double LayerAlone(qint64 *resultBytes = nullptr)
{
    QElapsedTimer t;
    t.start();
    TFDQuery q;
    q.SetConnection(g_owner->dmSQLServer->Connection);
    q.SetParamCreate(false);
    q.SetReadOnly(true);
    q.Open(TraceSession::CaptureReadText(g_file, g_owner->dmSQLServer->GetDBVersion(0)));
    const double ms = gridbench::ms(t);
    if (q.RecordCount() != Events)
        std::abort();
    if (resultBytes)
        *resultBytes = q.Result()->MemoryUsage();
    q.Close();
    return ms;
}

void BM_CaptureLoad(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(Load() / 1e3);
}
BENCHMARK(BM_CaptureLoad)->UseManualTime()->Iterations(2)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_LayerAlone(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(LayerAlone() / 1e3);
}
BENCHMARK(BM_LayerAlone)->UseManualTime()->Iterations(2)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    QTemporaryDir traces;
    {
        QFile f(traces.filePath(QStringLiteral("trace20261213090000.trc")));
        if (!f.open(QIODevice::WriteOnly) || f.write("trace") != 5) {
            std::fprintf(stderr, "sql-capture: cannot write the trace file\n");
            return 1;
        }
        f.flush();
        f.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    }
    g_file = traces.filePath(QStringLiteral("trace20261213090000.trc"));
    TdsServer server;
    if (!StartBenchServer(server, Rules(), QStringLiteral("bench_sql_capture")))
        return 1;
    std::printf("rows: %lld generated\n", Events);
    int status = 0;
    {
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        try {
            g_owner = new TfrmObject(&main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                     QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
            // After the main window has read the settings.
            TrcOption.Path = QStringList{traces.path() + QLatin1Char('/')};
            g_window = TfrmSQLCatch::ShowWindow(g_owner);
            QCoreApplication::processEvents();

            // Both sides send the same read.
            server.clearLog();
            qint64 resultBytes = 0;
            LayerAlone(&resultBytes);
            const QStringList byLayer = TrimmedStatements(server).filter(QStringLiteral("fn_trace_gettable"));
            const qint64 before = gridbench::residentBytes();
            server.clearLog();
            Load();
            Sort();
            const qint64 after = gridbench::residentBytes();
            const QStringList byWindow = TrimmedStatements(server).filter(QStringLiteral("fn_trace_gettable"));
            if (byWindow != byLayer || byWindow.size() != 1) {
                std::fprintf(stderr, "sql-capture: the window sent\n%s\nthe layer\n%s\n",
                             qPrintable(byWindow.join('\n')), qPrintable(byLayer.join('\n')));
                return 1;
            }
            const double memory = double(after - before) / double(resultBytes);

            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();

            // Rounds of both sides one after the other, so that a change of
            // the machine's load does not tilt the ratio; the median of the
            // rounds' ratios counts (of the times, at the small size the best).
            const int Rounds = BenchRounds(3);
            std::vector<double> loads, layers, ratios, sorts;
            for (int round = 1; round <= Rounds; ++round) {
                const double load = Load();
                const double sort = Sort();
                const double layer = LayerAlone();
                loads.push_back(load);
                sorts.push_back(sort);
                layers.push_back(layer);
                ratios.push_back(load / layer);
                std::printf("round %d: load %.0f ms, layer alone %.0f ms, ratio %.2f, sort %.0f ms\n", round, load,
                            layer, ratios.back(), sort);
            }
            std::printf("sql-capture: load %.0f ms, layer alone %.0f ms, ratio %.2f, sort by Duration %.0f ms, "
                        "memory/result %.2f\n",
                        BenchMedian(loads), BenchMedian(layers), BenchRatio(loads, layers), BenchMedian(sorts), memory);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "sql-capture: %s\n", e.what());
            status = 1;
        }
    }
    return status;
}
