// The process monitor's refresh over a server of 10,000 processes, through
// the real driver against the TDS test server: a logon of its own, "select
// @@SPID", the list statement, the list filled and sorted, logged off.
// Against the database layer alone doing the same (connect, the two
// statements with every field read, disconnect) in the same run.
#include "benchsize.h"
#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zksub.h"
#include "mainwindow/fmain.h"
#include "platform/db/db.h"
#include "tdsbench.h"
#include "tds/tdsserver.h"
#include "tools/fsession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The small size: tens of milliseconds of rows on each side.
const int Processes = BenchSize(10000, 5000);

TfrmObject *g_owner = nullptr;
TfrmSession *g_session = nullptr;

QString Rules()
{
    return QStringLiteral(
               "rule contains: from master..sysprocesses\n"
               "  result: spid smallint, status nchar(30), loginame nchar(128), dbname nvarchar(128), nt_domain "
               "nchar(128), nt_username nchar(128), hostname nchar(128), program_name nchar(128), cmd nchar(32)\n"
               "  rows: %1 generated: seq(100), N'sleeping', N'user_{n}', N'SalesDB', N'CORP', N'staff_{n}', "
               "N'PC-{n}', N'C:\\Apps\\Order{n}.exe', N'AWAITING COMMAND'\n")
        .arg(Processes);
}

double Elapsed(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

double Refresh()
{
    // What the previous step left to paint is painted before the timing.
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    g_session->Reload();
    const double ms = Elapsed(t);
    if (g_session->lstSession->ItemCount() != Processes)
        std::abort();
    return ms;
}

// The same logon and statements through the database layer with no window.
double LayerAlone()
{
    QElapsedTimer t;
    t.start();
    TFDConnection connection;
    TFDQuery q;
    int own = 0;
    {
        SetMonitorParams(connection.Params(), MonitorLogonOf(g_owner));
        connection.Open();
        q.SetConnection(&connection);
        q.SetParamCreate(false);
        q.Open(QStringLiteral("select @@SPID"));
        own = q.Fields(0)->AsInteger();
        q.Close();
        q.Open(SessionListSQL(true, false, 0, QStringLiteral("(すべて)"), own));
        int rows = 0;
        for (; !q.Eof(); q.Next(), ++rows)
            for (int c = 0; c < q.FieldCount(); ++c)
                benchmark::DoNotOptimize(q.Fields(c)->AsString());
        q.Close();
        connection.Close();
        if (rows != Processes)
            std::abort();
    }
    return Elapsed(t);
}

void BM_SessionRefresh(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(Refresh() / 1e3);
}
BENCHMARK(BM_SessionRefresh)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_LayerAlone(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(LayerAlone() / 1e3);
}
BENCHMARK(BM_LayerAlone)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

// The statements of the last logon, without the session settings sent
// after each logon.
QStringList LastLogonStatements(const TdsServer &server)
{
    int last = 0;
    for (const TdsLogEntry &e : server.log())
        if (e.kind == TdsLogEntry::Login)
            last = e.connection;
    QStringList out;
    for (const TdsLogEntry &e : server.log())
        if (e.connection == last && (e.kind == TdsLogEntry::Batch || e.kind == TdsLogEntry::Rpc)
            && !e.text.startsWith(QLatin1String("SET TEXTSIZE")))
            out << e.text.trimmed().replace(QRegularExpression(QStringLiteral("spid <> \\d+")),
                                            QStringLiteral("spid <> own"));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    TdsServer server;
    if (!StartBenchServer(server, Rules(), QStringLiteral("bench_session")))
        return 1;
    int status = 0;
    {
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        try {
            g_owner = new TfrmObject(&main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                     QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
            g_session = TfrmSession::ShowWindow(g_owner, QString());
            QCoreApplication::processEvents();

            // Both sides must log on once and send the same statements.
            server.clearLog();
            Refresh();
            const QStringList byWindow = LastLogonStatements(server);
            server.clearLog();
            LayerAlone();
            const QStringList byLayer = LastLogonStatements(server);
            if (byWindow != byLayer || byWindow.size() != 2) {
                std::fprintf(stderr, "session: the window sent\n%s\nthe layer\n%s\n", qPrintable(byWindow.join('\n')),
                             qPrintable(byLayer.join('\n')));
                return 1;
            }

            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();

            // Rounds of both sides one after the other, so that a change of
            // the machine's load does not tilt the ratio; the median of the
            // rounds' ratios counts (of the times, at the small size the best).
            const int Rounds = BenchRounds(5);
            std::vector<double> refreshes, layers, ratios;
            for (int round = 1; round <= Rounds; ++round) {
                server.clearLog();
                const double refresh = Refresh();
                server.clearLog();
                const double layer = LayerAlone();
                refreshes.push_back(refresh);
                layers.push_back(layer);
                ratios.push_back(refresh / layer);
                std::printf("round %d: refresh %.1f ms, layer alone %.1f ms, ratio %.2f\n", round, refresh, layer,
                            ratios.back());
            }
            std::printf("session: %d rows %.0f ms, layer alone %.0f ms, ratio %.2f\n", Processes,
                        BenchMedian(refreshes), BenchMedian(layers), BenchRatio(refreshes, layers));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "session: %s\n", e.what());
            status = 1;
        }
    }
    return status;
}
