// Filling the filegroup editor's contents page with 20,000 objects served by
// the TDS test server, against the database layer's own fetch of the same
// rows on the same connection in the same run.

#include "benchcheck.h"
#include "benchsize.h"
#include "admin/ftbs.h"
#include "admin/ftbs_script.h"
#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkapp.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "mainwindow/fmain.h"
#include "platform/db/db.h"
#include "tds/tdsserver.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// The small size runs all of it: a little of it is a few milliseconds,
// which a loaded machine's scheduler outweighs.
const int Objects = 20000;
QString Rules()
{
    return QStringLiteral(
               "rule contains: AS PARENT_OBJECT_NAME\n"
               "  result: OBJECT_TYPE nvarchar(2), OBJECT_TYPE_DESC nvarchar(60), OBJECT_NAME nvarchar(128), "
               "SCHEMA_NAME nvarchar(128), PARENT_OBJECT_NAME nvarchar(128)\n"
               "  rows: %1 generated: N'U', N'USER_TABLE', N'Table_{n}', N'dbo', NULL\n")
        .arg(Objects);
}

TfrmObject *g_form = nullptr;
TfrmTBS *g_window = nullptr;
double g_fillMs = 0;
double g_fetchMs = 0;
// The ratio of the alternated rounds at the small size (-1: the
// benchmarks' own figures count).
double g_ratio = -1;

// The page filled; its time in milliseconds. The rows come from the test
// server through the driver: the wall clock.
double fillOnce(benchmark::State *state)
{
    const Clock::time_point start = Clock::now();
    g_window->LoadContents();
    QCoreApplication::processEvents();
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (g_window->lstObject->ItemCount() != Objects)
        BenchCheckFail(state, "contents: the page did not list every object\n");
    return elapsed.count() * 1e3;
}

// The same statement through the layer alone, every field read.
double fetchOnce(benchmark::State *state)
{
    const QString sql = TbsContentsQuery(g_form->Use(QStringLiteral("SalesDB")), g_form->DBVer, zkOption.ShowSysObj);
    const Clock::time_point start = Clock::now();
    TFDQuery *query = g_form->OpenSQL(sql, {QStringLiteral("PRIMARY")});
    qint64 rows = 0;
    while (!query->Eof()) {
        for (int i = 0; i < 5; ++i)
            benchmark::DoNotOptimize(query->Fields(i)->AsString());
        ++rows;
        query->Next();
    }
    query->Close();
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (rows != Objects)
        BenchCheckFail(state, "contents: not every row was fetched\n");
    return elapsed.count() * 1e3;
}

void BM_FillContents(benchmark::State &state)
{
    TBenchTimes times;
    for (auto _ : state) {
        times.Add(fillOnce(&state));
        state.SetIterationTime(times.Last() / 1e3);
    }
    g_fillMs = times.Mean();
}

void BM_FetchRows(benchmark::State &state)
{
    TBenchTimes times;
    for (auto _ : state) {
        times.Add(fetchOnce(&state));
        state.SetIterationTime(times.Last() / 1e3);
    }
    g_fetchMs = times.Mean();
}

BENCHMARK(BM_FillContents)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10)->Apply(OnceWhenSmall);
BENCHMARK(BM_FetchRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10)->Apply(OnceWhenSmall);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    TzkApplication app(argc, argv);
    InitializeCore();

    TdsServer server;
    QString error;
    if (!server.loadRules(QStringLiteral(ZK_SOURCE_DIR "/tests/fixtures/demo.rules"), &error)
        || !server.loadRulesText(Rules()) || !server.start(0, &error)) {
        std::fprintf(stderr, "contents: the test server did not start: %s\n", qPrintable(error));
        return 1;
    }
    auto main = std::make_unique<TfrmMain>();
    main->SetArguments({QStringLiteral("/U=bench")});
    g_form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("sa"), QStringLiteral("pw"),
                            QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    // The page in update mode, as the option Progress off asks.
    zkOption.Progress = false;
    g_window = TfrmObjectEditor::Open<TfrmTBS>(
        g_form, QStringLiteral("SalesDB"), QString(), QStringLiteral("PRIMARY"), [](TfrmTBS &) {}, 69);
    // Showing the page fills it once, untimed: the first layout of the view
    // and the first run of the statement pay for what later ones reuse.
    g_window->pagObject->setCurrentWidget(g_window->tabContents);
    QCoreApplication::processEvents();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (BenchSmall() && !BenchCheckFailed()) {
        // The two sides alternately (benchsize.h).
        const auto times = BenchAlternate({[] { return fillOnce(nullptr); }, [] { return fetchOnce(nullptr); }});
        g_fillMs = BenchMedian(times[0]);
        g_fetchMs = BenchMedian(times[1]);
        g_ratio = BenchRatio(times[0], times[1]);
    }
    if (BenchCheckFailed())
        return 1;
    std::printf("contents: %.0f ms for %d rows, ratio %.2f\n", g_fillMs, Objects,
                g_ratio >= 0    ? g_ratio
                : g_fetchMs > 0 ? g_fillMs / g_fetchMs
                                : 0.0);
    g_window->close();
    main.reset();
    FinalizeCore();
    return 0;
}
