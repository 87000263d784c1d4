// Test-data generator opening: a table of 1,024 columns (every type group,
// a key and a unique constraint) read, given its default set types and every
// row's offered set types, on the scripted backend with every catalogue
// statement answered after 1 ms; against the same statements (read from the
// log of the opening) sent through the database layer alone, their rows
// read. The ratio is what the generator costs on top of the server; the
// window's controls, built before any statement, are timed apart.
#include "benchsize.h"
#include "connection/fobject.h"
#include "core/dsqlserver.h"
#include "core/zksub.h"
#include "datagen/fdatagen.h"
#include "mainwindow/fmain.h"
#include "platform/db/dbquery.h"
#include "support/scripted/scriptedbackend.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "datagenbig.h"
#include "loggedstatements.h"
#include "benchcheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

namespace {

// The small size runs all of it: a little of it is a few milliseconds,
// which the window's fixed part and a loaded machine's scheduler outweigh.
const int Columns = 1024;

QString rules()
{
    return DataGenBigTableRules(Columns, true);
}

TfrmObject *g_owner = nullptr;
std::shared_ptr<TScript> g_rules;
QList<TScriptEntry> g_sent; // the statements of the last opening
double g_window = std::numeric_limits<double>::max();
double g_alone = std::numeric_limits<double>::max();
double g_setUp = std::numeric_limits<double>::max(); // the window's controls, before any statement
// The ratio of the alternated rounds at the small size (-1: the
// benchmarks' own figures count).
double g_ratio = -1;

// One opening without the modal loop: the steps up to the window's show;
// the seconds of those that depend on the table. The statements run on the
// database layer's workers, each answered after a millisecond: the wall
// clock.
double openOnce(benchmark::State *state)
{
    g_rules->ClearLog();
    QElapsedTimer t;
    t.start();
    auto *w = new TfrmDataGenerate(g_owner);
    w->Prepare(QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("BIG"));
    g_setUp = std::min(g_setUp, double(t.nsecsElapsed()) / 1e9);
    // From here on the opening depends on the table: the catalogue
    // reads, the defaults and the offered set types.
    t.start();
    w->HasClusteredIndex();
    w->LoadColumns();
    w->SetDefaultParams();
    int offered = 0;
    for (int i = 0; i < int(w->Model.ColParams.size()); ++i)
        offered += int(w->Model.OfferedSetTypes(i).size());
    benchmark::DoNotOptimize(offered);
    const double took = double(t.nsecsElapsed()) / 1e9;
    if (w->Model.ColParams.size() != size_t(Columns))
        BenchCheckFail(state, "datagen-open: %zu columns\n", w->Model.ColParams.size());
    delete w;
    g_sent.clear();
    for (const TScriptEntry &e : g_rules->Log())
        if (e.kind == TScriptEntry::Batch || e.kind == TScriptEntry::Rpc)
            g_sent << e;
    return took;
}

// The same statements through the layer alone, their rows read.
double aloneOnce()
{
    const QList<QString> texts = LoggedTexts(g_sent);
    TFDQuery q;
    q.SetConnection(g_owner->dmSQLServer->Connection);
    QElapsedTimer t;
    t.start();
    SendLoggedReadingAll(q, g_sent, texts);
    return double(t.nsecsElapsed()) / 1e9;
}

void BM_DataGenOpen(benchmark::State &state)
{
    for (auto _ : state) {
        const double took = openOnce(&state);
        state.SetIterationTime(took);
        g_window = std::min(g_window, took);
    }
}
BENCHMARK(BM_DataGenOpen)->UseManualTime()->Iterations(6)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_StatementsAlone(benchmark::State &state)
{
    for (auto _ : state) {
        const double took = aloneOnce();
        state.SetIterationTime(took);
        g_alone = std::min(g_alone, took);
    }
}
BENCHMARK(BM_StatementsAlone)->UseManualTime()->Iterations(6)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

// At the small size the two sides alternately (benchsize.h).
void AlternateWhenSmall()
{
    if (!BenchSmall() || BenchCheckFailed())
        return;
    const auto times = BenchAlternate({[] { return openOnce(nullptr); }, aloneOnce});
    g_window = BenchMedian(times[0]);
    g_alone = BenchMedian(times[1]);
    g_ratio = BenchRatio(times[0], times[1]);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings of its own: the user's stay untouched.
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    g_rules = std::make_shared<TScript>();
    QString error;
    // The demo catalogue answers what the connection window asks at logon.
    if (!g_rules->LoadFile(QStringLiteral(ZK_SOURCE_DIR "/tests/fixtures/demo.rules"), &error)
        || !g_rules->LoadText(rules(), QStringLiteral("bench_datagen_open"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TScriptedScope scope(g_rules);
    int status = 0;
    {
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        try {
            g_owner = new TfrmObject(&main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("pw"),
                                     QStringLiteral("srv1"), clBtnFace, false);
            g_owner->DBVer = 13;
            QCoreApplication::processEvents();
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            AlternateWhenSmall();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "datagen-open: %s\n", e.what());
            status = 1;
        }
    }
    FinalizeCore();
    if (status != 0 || BenchCheckFailed())
        return 1;
    std::printf("datagen-open: window set-up (controls, no statement) %.1f ms, not in the ratio\n", g_setUp * 1e3);
    std::printf("datagen-open: %d columns %.1f ms, statements alone %.1f ms, ratio %.2f\n", Columns, g_window * 1e3,
                g_alone * 1e3,
                g_ratio >= 0  ? g_ratio
                : g_alone > 0 ? g_window / g_alone
                              : 0.0);
    return status;
}
