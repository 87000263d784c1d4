// F5 in the SQL window on a select of a million rows of eight typed columns
// from the TDS test server, until the result grid has painted its first
// screen, against the database layer's own open of the same statement on
// the same connection in the same run.

#include "benchsize.h"
#include "connection/fobject.h"
#include "controls/rdata.h"
#include "controls/zkdbgrid.h"
#include "core/dsqlserver.h"
#include "core/zkapp.h"
#include "core/zksub.h"
#include "millionrows.h"
#include "mainwindow/fmain.h"
#include "platform/db/db.h"
#include "platform/fonts/fontmap.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fsql.h"
#include "tds/tdsserver.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using millionrows::Sql;
const qint64 Rows = BenchJudgedSize<qint64>(millionrows::Rows, 200000);

TfrmObject *g_form = nullptr;
TfrmSQL *g_window = nullptr;

// Notes the first paint of the result grid's rows.
class PaintWatch : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// F5 until the rows are on screen: the run, then the event loop until the
// grid has painted.
double runToFirstPaint()
{
    TzkDBGridV *grid = g_window->fraData->grdData1;
    PaintWatch watch;
    QElapsedTimer t;
    t.start();
    g_window->actExecExecute();
    grid->viewport()->installEventFilter(&watch);
    QElapsedTimer limit;
    limit.start();
    while (!watch.painted && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double elapsed = ms(t);
    grid->viewport()->removeEventFilter(&watch);
    if (!watch.painted || g_window->fraData->qryData->RecordCount() != Rows) {
        std::fprintf(stderr, "sqlwindow: the run did not show every row\n");
        std::abort();
    }
    return elapsed;
}

double layerOpen()
{
    // Both sides start from the same heap: the window's last result is let
    // go first (untimed), as the layer's own result is let go at its end.
    g_window->fraData->qryData->Close();
    QElapsedTimer t;
    t.start();
    TFDQuery q;
    q.SetConnection(g_form->dmSQLServer->Connection);
    q.Open(QString::fromLatin1(Sql));
    if (q.RecordCount() != Rows)
        std::abort();
    q.Close();
    return ms(t);
}

void BM_RunToFirstPaint(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(runToFirstPaint() / 1000);
}

void BM_LayerOpen(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(layerOpen() / 1000);
}

BENCHMARK(BM_RunToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LayerOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    TzkApplication app(argc, argv);
    FontMap::install();
    InitializeCore();

    TdsServer server;
    QString error;
    if (!server.loadRules(QStringLiteral(ZK_SOURCE_DIR "/tests/fixtures/demo.rules"), &error)
        || !server.loadRulesText(millionrows::RulesWithRows(Rows), QStringLiteral("bench"), &error)
        || !server.start(0, &error)) {
        std::fprintf(stderr, "sqlwindow: the test server did not start: %s\n", qPrintable(error));
        return 1;
    }
    auto main = std::make_unique<TfrmMain>();
    main->SetArguments({QStringLiteral("/U=bench")});
    main->show();
    QCoreApplication::processEvents();
    g_form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("sa"), QStringLiteral("pw"),
                            QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    g_window = new TfrmSQL(g_form);
    g_window->fraMemo->txtSQL->Lines()->SetTextStr(QString::fromLatin1(Sql));
    QCoreApplication::processEvents();
    // One untimed round of each side: the first layout of the grid and the
    // first run of the statement pay for what every later one reuses.
    runToFirstPaint();
    layerOpen();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The ratio from rounds that run both side by side, so that a change of
    // the machine's load between benchmarks does not tilt it; the median
    // round counts (at the small size the best of each side).
    const int Rounds = 5;
    std::vector<double> runs, opens, ratios;
    for (int round = 1; round <= Rounds; ++round) {
        runs.push_back(runToFirstPaint());
        opens.push_back(layerOpen());
        ratios.push_back(runs.back() / opens.back());
        std::printf("round %d: run to first paint %.0f ms, layer open %.0f ms, ratio %.2f\n", round, runs.back(),
                    opens.back(), ratios.back());
    }
    std::printf("sqlwindow: run to first paint %.0f ms, layer open %.0f ms, ratio %.2f\n", BenchMedian(runs),
                BenchMedian(opens), BenchRatio(runs, opens));
    g_window = nullptr;
    main.reset();
    FinalizeCore();
    return 0;
}
