// Test-data generator window: on a table of 1,024 nullable columns, every row
// but the last set to "親テーブル値", the user picks parent-table mode and goes back to
// normal mode (leaving it resets every row, each list row's cells rewritten),
// then the input check runs; against the same steps on the model alone
// (ApplyKind, each changed row's cell text, DataGenInputCheck). Offscreen on
// the scripted backend; the ratio is what the window costs on top of its
// model.
#include "benchsize.h"
#include "connection/fobject.h"
#include "core/dsqlserver.h"
#include "controls/zkcomctrls.h"
#include "core/zksub.h"
#include "datagen/datagen_check.h"
#include "datagen/fdatagen.h"
#include "mainwindow/fmain.h"
#include "support/scripted/scriptedbackend.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QTemporaryDir>

#include "datagenbig.h"
#include "benchcheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

namespace {

const int Columns = BenchSize(1024, 32);

QString rules()
{
    return DataGenBigTableRules(Columns, false);
}

TfrmObject *g_owner = nullptr;
std::shared_ptr<TScript> g_rules;
TfrmDataGenerate *g_window = nullptr;
DataGenModel g_start; // every row "親テーブル値", normal mode
double g_windowTime = std::numeric_limits<double>::max();
double g_modelTime = std::numeric_limits<double>::max();
int g_reset = 0; // rows the model reset, checked against the column count

void setUpWindow()
{
    g_window = new TfrmDataGenerate(g_owner);
    g_window->Prepare(QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("BIG"));
    g_window->HasClusteredIndex();
    g_window->LoadColumns();
    g_window->SetDefaultParams();
    g_window->show();
    g_start = g_window->Model;
    g_start.Kind = dgkNormal;
    g_start.Count = QStringLiteral("10");
    g_start.MasterDatabase = QStringLiteral("SalesDB");
    g_start.MasterSchema = QStringLiteral("dbo");
    g_start.MasterTable = QStringLiteral("Customers");
    for (TColParams &r : g_start.ColParams) {
        r.SetType = stMaster;
        r.LinkColumn = QStringLiteral("CustomerID");
    }
    // The columns are nullable (a reset leaves them "未指定": a mandatory
    // one would get "連番" without a step, which the check refuses at once);
    // the last one keeps a rule, so the check reads every row and passes.
    TColParams &last = g_start.ColParams.back();
    last.SetType = stRandNum;
    last.LinkColumn.clear();
    last.NumFrom = 1;
    last.NumTo = 99;
    last.Marume = 1;
}

// The window as the user leaves it before the timed steps.
void restoreWindow()
{
    g_window->Model = g_start;
    g_window->rdoNormal->setChecked(true);
    g_window->txtCount->setText(g_start.Count);
    g_window->lstColumn->BeginUpdate();
    for (int row = 0; row < int(g_start.ColParams.size()); ++row)
        g_window->ShowSetType(row);
    g_window->lstColumn->EndUpdate();
}

void BM_DataGenWindow(benchmark::State &state)
{
    for (auto _ : state) {
        restoreWindow();
        QElapsedTimer t;
        t.start();
        g_window->rdoMaster->setChecked(true);
        g_window->RadioDataGenKindClick();
        g_window->rdoNormal->setChecked(true);
        g_window->RadioDataGenKindClick();
        g_window->InputCheck();
        const double took = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(took);
        g_windowTime = std::min(g_windowTime, took);
    }
}
BENCHMARK(BM_DataGenWindow)->UseManualTime()->Iterations(20)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_ModelAlone(benchmark::State &state)
{
    const QDate today = QDate::currentDate();
    for (auto _ : state) {
        DataGenModel m = g_start;
        QElapsedTimer t;
        t.start();
        QStringList cells;
        for (TDataGenKind kind : {dgkMaster, dgkNormal}) {
            m.Kind = kind;
            const QList<int> changed = m.ApplyKind(today);
            for (int row : changed)
                cells << DataGenParamText(m.ColParams.at(size_t(row)));
        }
        const TDataGenCheck check = DataGenInputCheck(m, [](const TColParams &) { return TDataGenFixedTrialResult{}; });
        const double took = double(t.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(cells);
        if (!check.Ok())
            BenchCheckFail(state, "datagen-window: the model's check refuses: %s\n", qPrintable(check.Message));
        g_reset = int(cells.size());
        state.SetIterationTime(took);
        g_modelTime = std::min(g_modelTime, took);
    }
}
BENCHMARK(BM_ModelAlone)->UseManualTime()->Iterations(20)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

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
        || !g_rules->LoadText(rules(), QStringLiteral("bench_datagen_window"), &error)) {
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
            setUpWindow();
            // A refusal would wait on a message box: run only a set-up the
            // check passes.
            DataGenModel probe = g_start;
            for (TDataGenKind kind : {dgkMaster, dgkNormal}) {
                probe.Kind = kind;
                probe.ApplyKind(QDate::currentDate());
            }
            const TDataGenCheck check =
                DataGenInputCheck(probe, [](const TColParams &) { return TDataGenFixedTrialResult{}; });
            if (!check.Ok()) {
                std::fprintf(stderr, "datagen-window: the check refuses row %d: %s\n", check.Row,
                             qPrintable(check.Message));
                status = 1;
            } else {
                benchmark::Initialize(&argc, argv);
                benchmark::RunSpecifiedBenchmarks();
                benchmark::Shutdown();
            }
            delete g_window;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "datagen-window: %s\n", e.what());
            status = 1;
        }
    }
    FinalizeCore();
    if (status == 0 && g_reset != Columns - 1)
        BenchCheckFail("datagen-window: %d rows reset, not %d\n", g_reset, Columns - 1);
    if (status != 0 || BenchCheckFailed())
        return 1;
    std::printf("datagen-window: %d columns %.3f ms, model alone %.3f ms, ratio %.2f\n", Columns, g_windowTime * 1e3,
                g_modelTime * 1e3, g_modelTime > 0 ? g_windowTime / g_modelTime : 0.0);
    return status;
}
