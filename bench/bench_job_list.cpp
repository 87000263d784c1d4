// Reloading the job list of a server with 10,000 jobs and 10,000 shared
// schedules (version 9 on: the job batch and one sp_help_schedule), through
// the real driver against the TDS test server. Against the database layer's
// own fetch of the same two statements (every row fetched, each column read
// as text) on the same connection in the same run.
#include "benchsize.h"
#include "jobs/fjoblist.h"

#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zksub.h"
#include "mainwindow/fmain.h"
#include "platform/db/db.h"
#include "tdsbench.h"
#include "tds/tdsserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The small size: tens of milliseconds of rows on each side.
const int Jobs = BenchSize(10000, 5000);
const int Schedules = BenchSize(10000, 5000);

TfrmObject *g_owner = nullptr;
TdsServer *g_server = nullptr;
TfrmJobList *g_list = nullptr;

QString Rules()
{
    QString r = QStringLiteral(
        "rule contains: select job.name, SUSER_SNAME(job.owner_sid), Cat.name, job.enabled, job.date_created,\n"
        "  result: name nvarchar(128), owner nvarchar(128), category nvarchar(128), enabled tinyint, date_created "
        "datetime, last_run_date int, last_run_time int, description nvarchar(512), job_id uniqueidentifier\n");
    for (int i = 1; i <= Jobs; ++i)
        r += QStringLiteral("  row: N'job_%1', N'sa', N'Database Maintenance', %2, '2024-04-01 10:20:30.000', %3, "
                            "%4, N'説明 %1', '00000000-0000-0000-0000-%5'\n")
                 .arg(i)
                 .arg(i % 3 ? 1 : 0)
                 .arg(i % 5 ? 20241213 : 0)
                 .arg(i % 2 ? 93000 : 235959)
                 .arg(i, 12, 10, QLatin1Char('0'));
    r += QStringLiteral(
        "rule exact: EXEC msdb.dbo.sp_help_schedule\n"
        "  result: schedule_id int, schedule_uid uniqueidentifier, schedule_name nvarchar(128), enabled int, "
        "freq_type int, freq_interval int, freq_subday_type int, freq_subday_interval int, freq_relative_interval "
        "int, freq_recurrence_factor int, active_start_date int, active_end_date int, active_start_time int, "
        "active_end_time int, date_created datetime, schedule_description nvarchar(4000), job_count int\n");
    for (int i = 1; i <= Schedules; ++i)
        r += QStringLiteral("  row: %1, '10000000-0000-0000-0000-%2', N'schedule_%1', %3, 4, 1, 8, 4, 0, 0, "
                            "20250101, 99991231, 0, 235959, '2025-01-06 10:05:00', N'毎日 4 時間ごとに実行', %4\n")
                 .arg(i)
                 .arg(i, 12, 10, QLatin1Char('0'))
                 .arg(i % 4 ? 1 : 0)
                 .arg(i % 7);
    return r;
}

double Elapsed(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

double Reload()
{
    // What the previous step left to paint is painted before the timing.
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    g_list->Reload();
    const double ms = Elapsed(t);
    if (g_list->lstJob->ItemCount() != Jobs || g_list->lstSchedule->ItemCount() != Schedules)
        std::abort();
    return ms;
}

// The same two statements through the database layer with no window.
double LayerAlone()
{
    QElapsedTimer t;
    t.start();
    TFDQuery q;
    q.SetConnection(g_owner->dmSQLServer->Connection);
    for (const QString &sql : {JobListSQL(), JobScheduleListSQL(15)}) {
        q.SetSQL(sql);
        q.Open();
        for (; !q.Eof(); q.Next())
            for (int c = 0; c < q.FieldCount(); ++c)
                benchmark::DoNotOptimize(q.Fields(c)->AsString());
        q.Close();
    }
    return Elapsed(t);
}

void BM_ReloadJobList(benchmark::State &state)
{
    for (auto _ : state) {
        g_server->clearLog();
        state.SetIterationTime(Reload() / 1e3);
    }
}
BENCHMARK(BM_ReloadJobList)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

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
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    TdsServer server;
    if (!StartBenchServer(server, Rules(), QStringLiteral("bench_job_list")))
        return 1;
    g_server = &server;
    int status = 0;
    {
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        try {
            g_owner = new TfrmObject(&main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                     QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
            if (g_owner->DBVer < 9) {
                std::fprintf(stderr, "job-list: the server reads as version %d\n", g_owner->DBVer);
                return 1;
            }
            g_list = TfrmJobList::ShowWindow(g_owner);
            QCoreApplication::processEvents();

            // Both sides must send the same two statements.
            server.clearLog();
            Reload();
            const QStringList byWindow = TrimmedStatements(*g_server);
            server.clearLog();
            LayerAlone();
            const QStringList layer = TrimmedStatements(*g_server);
            for (const QString &sql : {JobListSQL().trimmed(), JobScheduleListSQL(15)})
                if (byWindow.count(sql) != 1 || layer.count(sql) != 1) {
                    std::fprintf(stderr, "job-list: the window sent %lld statements, the layer %lld\n",
                                 static_cast<long long>(byWindow.size()), static_cast<long long>(layer.size()));
                    return 1;
                }

            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();

            // Rounds of both sides one after the other, so that a change of
            // the machine's load does not tilt the ratio; the median of the
            // rounds' ratios counts (of the times, at the small size the best).
            const int Rounds = BenchRounds(5);
            std::vector<double> reloads, layers;
            for (int round = 1; round <= Rounds; ++round) {
                server.clearLog();
                const double reload = Reload();
                server.clearLog();
                const double layerMs = LayerAlone();
                reloads.push_back(reload);
                layers.push_back(layerMs);
                std::printf("round %d: reload %.1f ms, layer alone %.1f ms, ratio %.2f\n", round, reload, layerMs,
                            reload / layerMs);
            }
            std::printf("job-list: %d jobs %d schedules %.0f ms, ratio %.2f\n", Jobs, Schedules, BenchMedian(reloads),
                        BenchRatio(reloads, layers));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "job-list: %s\n", e.what());
            status = 1;
        }
    }
    return status;
}
