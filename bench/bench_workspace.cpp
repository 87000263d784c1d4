// The work space with 500 entries: saving the whole list (and how many times
// the settings file is written for it), showing the strip with the
// connection's entries, and a drop of one more object from a connection
// window's object list (append, save, show).
#include "benchsize.h"
#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "controls/zkcomctrls.h"
#include "core/zksub.h"
#include "core/zksub_workspace.h"
#include "mainwindow/fmain.h"
#include "platform/registry/regstore.h"
#include "support/scripted/scriptedbackend.h"
#include "benchcheck.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// The benchmarks below share one global list and run in the order they are registered: saving
// fills it, showing displays what saving left there, and dropping adds to it. Changing that order
// changes what the later ones measure.
const int Entries = BenchSize(500, 50);

TfrmMain *g_main = nullptr;
TfrmObject *g_form = nullptr;
QString g_connect;
// Milliseconds, and for g_writes a count; each iteration overwrites them, so the summary shows the
// last one.
double g_save = 0, g_show = 0, g_drop = 0, g_writes = 0;

// Rebuilds the whole list. Odd entries belong to the open connection and even ones to another,
// while every third has type 47: entry 0 is 47 on the other connection, entry 1 is 45 on ours,
// entry 3 is 47 on ours.
void fill()
{
    WorkSpaceList.clear();
    for (int i = 0; i < Entries; ++i) {
        TzkWorkSpace e;
        e.ObjectType = i % 3 == 0 ? 47 : 45;
        e.ObjectName = QStringLiteral("受注明細_%1").arg(i);
        e.DataBase = QStringLiteral("SalesDB");
        e.Schema = QStringLiteral("dbo");
        e.Connect = i % 2 ? g_connect : QStringLiteral("other @ srv9.SalesDB");
        e.Title = RecentObjectTitle(e.ObjectType, e.DataBase, e.Schema, e.ObjectName, QString());
        WorkSpaceList << e;
    }
}

void BM_Save(benchmark::State &state)
{
    RegistryStore &store = RegistryStore::hive(RegHive::CurrentUser);
    for (auto _ : state) {
        fill();
        // Read after fill() and just before the save, so the difference counts the writes of this
        // one save.
        const quint64 before = store.writeCount();
        QElapsedTimer t;
        t.start();
        SaveWorkSpace();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        g_save = ms;
        g_writes = double(store.writeCount() - before);
    }
}
BENCHMARK(BM_Save)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

// Fills nothing itself, so BM_Save has to run first.
void BM_Show(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        g_main->ShowWorkSpace(nullptr);
        // Inside the timed part, so that work the call leaves in the event queue is counted too.
        QCoreApplication::processEvents();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        g_show = ms;
    }
    // Only the odd entries carry g_connect: 250 of 500, or 25 of 50. This holds only while no drop
    // has added to the list.
    if (g_main->lstWorkSpace()->ItemCount() != Entries / 2)
        BenchCheckFail(state, "show: %d items listed\n", g_main->lstWorkSpace()->ItemCount());
}
BENCHMARK(BM_Show)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_Drop(benchmark::State &state)
{
    // Gives each drop a new name, New_0, New_1 and so on, so that no iteration repeats an object
    // already added.
    int n = 0;
    for (auto _ : state) {
        TzkListView *l = g_form->lstObject;
        l->ClearItems();
        l->AddItem(QStringLiteral("New_%1").arg(n++), 45,
                   {QStringLiteral("SalesDB"), QStringLiteral("dbo"), QString(), QString(), QString(), QString()});
        // The list is handed over as the source of the drop, so its one row is selected first;
        // this preparation is not timed.
        l->SetSelected(0, true);
        QElapsedTimer t;
        t.start();
        g_main->lstWorkSpaceDragDrop(l);
        QCoreApplication::processEvents();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        g_drop = ms;
    }
}
BENCHMARK(BM_Drop)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    qputenv("ZK_REGISTRY_ROOT", root.path().toUtf8());
    qputenv("HOME", root.path().toUtf8());
    QApplication app(argc, argv);
    InitializeCore();
    auto script = std::make_shared<TScript>();
    QString error;
    if (!script->LoadFile(ZK_SOURCE_DIR "/tests/fixtures/demo.rules", &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Has to be in place before the connection window is created below. Each backend made shares
    // the one script.
    TFDConnection::SetDefaultBackendFactory([script] { return std::make_unique<TScriptedBackend>(script); });
    {
        auto main = std::make_unique<TfrmMain>();
        main->SetArguments({QStringLiteral("/U=bench")});
        main->show();
        QCoreApplication::processEvents();
        g_main = main.get();
        g_form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("pw"),
                                QStringLiteral("srv1"), clBtnFace, false);
        g_form->lstTree->OnChange = nullptr;
        // Needs the open form, and must be set before the benchmarks, since fill() copies it into
        // the entries.
        g_connect = g_form->GetConnectInfo(QString(), QString(), true);

        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        if (!BenchCheckFailed())
            std::printf("workspace: save %.0f ms, show %.0f ms, drop %.0f ms, writes per save %.0f\n", g_save, g_show,
                        g_drop, g_writes);
        main->close();
        QCoreApplication::processEvents();
    }
    // Done after the windows are gone; it also releases the factory's hold on the script.
    TFDConnection::SetDefaultBackendFactory({});
    FinalizeCore();
    return BenchCheckFailed() ? 1 : 0;
}
