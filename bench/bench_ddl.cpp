// DDL execution: a script of 10,000 batches run through the log window on
// the scripted backend, the log shown (offscreen), against the same batches
// sent one by one through the connection window with no window: the ratio
// is what the log costs per batch.
#include "connection/fddlexec.h"
#include "connection/fobject.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "mainwindow/fmain.h"
#include "platform/rtl/exceptions.h"
#include "support/scripted/scriptedbackend.h"

#include "benchcheck.h"
#include "benchsize.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The small size runs all of it: CI judges the ratio there, and it takes
// seconds.
const int Batches = 10000;

const char *const Rules = R"(
rule regex: ^\s*create table bench_\d+
  rowcount: 0
)";

TfrmObject *g_owner = nullptr;

QStringList script()
{
    QStringList lines;
    lines.reserve(Batches * 2);
    for (int i = 0; i < Batches; ++i) {
        lines << QStringLiteral("create table bench_%1 (a int, b nvarchar(10))").arg(i);
        lines << QStringLiteral("go");
    }
    return lines;
}

// The script run through a new log window, which is then closed; its time in
// seconds. The statements run on the database layer's worker threads: the
// wall clock.
double windowOnce(benchmark::State *state)
{
    static const QStringList lines = script();
    // What logon or the other side left to paint (the main and the
    // connection window's first paint) is painted before the timing.
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    TfrmDDLExec::ShowWindow(g_owner, lines);
    const double took = double(t.nsecsElapsed()) / 1e9;
    if (!TfrmDDLExec::Current())
        BenchCheckFail(state, "ddl: no log window\n");
    else if (TfrmDDLExec::Current()->LogLines().size() != Batches * 3 + 2)
        BenchCheckFail(state, "ddl: unexpected log of %lld lines\n",
                       static_cast<long long>(TfrmDDLExec::Current()->LogLines().size()));
    if (TfrmDDLExec::ErrorCount() != 0)
        BenchCheckFail(state, "ddl: %d failed batches\n", TfrmDDLExec::ErrorCount());
    if (TfrmDDLExec::Current())
        TfrmDDLExec::Current()->close();
    TfrmDDLExec::WaitProc();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return took;
}

// The same batches sent one by one through the connection window.
double aloneOnce()
{
    // What the closed log window left to paint is painted before the timing.
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < Batches; ++i)
        g_owner->ExecuteSQL(QStringLiteral("create table bench_%1 (a int, b nvarchar(10))\r\n").arg(i));
    return double(t.nsecsElapsed()) / 1e9;
}

// Each side once first: the window's first show, its styles and fonts
// loaded, is paid there, outside the figures.
void BM_DDLWindow(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(windowOnce(&state));
}
BENCHMARK(BM_DDLWindow)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BackendAlone(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(aloneOnce());
}
BENCHMARK(BM_BackendAlone)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings of its own: the user's stay untouched.
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    zkOption.CloseDDL = false;
    zkOption.AutoTran = false;
    auto rules = std::make_shared<TScript>();
    QString error;
    // The demo catalogue answers what the connection window asks at logon.
    if (!rules->LoadFile(QStringLiteral(ZK_SOURCE_DIR "/tests/fixtures/demo.rules"), &error)
        || !rules->LoadText(QString::fromUtf8(Rules), QStringLiteral("bench_ddl"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TScriptedScope scope(rules);
    int status = 0;
    std::vector<double> windows, alones;
    {
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        try {
            g_owner = new TfrmObject(&main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("pw"),
                                     QStringLiteral("srv1"), clBtnFace, false);
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            // Rounds of both sides one after the other, so that a change of
            // the machine's load does not tilt the ratio; the median of the
            // rounds' ratios counts (of the times, at the small size the best).
            const int Rounds = BenchRounds(3);
            for (int round = 1; round <= Rounds && !BenchCheckFailed(); ++round) {
                windows.push_back(windowOnce(nullptr));
                alones.push_back(aloneOnce());
                std::printf("round %d: window %.3f s, backend alone %.3f s\n", round, windows.back(), alones.back());
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "ddl: %s\n", e.what());
            status = 1;
        }
    }
    FinalizeCore();
    if (status != 0 || BenchCheckFailed())
        return 1;
    std::printf("ddl: %d batches %.3f s, backend alone %.3f s, ratio %.2f\n", Batches, BenchMedian(windows),
                BenchMedian(alones), BenchRatio(windows, alones));
    return status;
}
