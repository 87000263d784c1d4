// Object comparison: 5k and 10k objects per side on the scripted backend,
// two databases of one connection, every object on both sides with stub
// DDL (every tenth differing, a few on one side only). The window's run
// (both lists, the keys, the pairing, two scripts per pair, the rows) is set
// against the same list reads and script calls made straight: the ratio is
// what the comparison's own work costs.
#include "connection/fobject.h"
#include "connection/fobject_script.h"
#include "controls/zkcomctrls.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "datagen/fcomp.h"
#include "mainwindow/fmain.h"
#include "platform/db/dbquery.h"
#include "support/scripted/scriptedbackend.h"
#include "benchcheck.h"
#include "benchsize.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <limits>
#include <map>

namespace {

// The two list sizes: Objects and twice as many. CI judges the ratios at
// the small size, which runs four times as much: 5k objects are a few
// milliseconds of work, which a loaded machine's scheduler outweighs. The
// best of each side's iterations counts (more of them at the small size).
const int Objects = BenchSize(5000, 20000);

TfrmObject *g_owner = nullptr;
std::shared_ptr<TScript> g_rules;
std::map<int, double> g_run;
std::map<int, double> g_alone;
std::map<int, int> g_rows;

void writeTable(TfrmObject *, const TScriptRequest &r, const TScriptOption &, TScriptSink &s)
{
    s.Write(
        QStringLiteral("CREATE TABLE [%1].[%2] (\r\n    [ID] int NOT NULL,\r\n    [Name] nvarchar(40) NULL\r\n)\r\n")
            .arg(r.Schema, r.ObjectName));
    if (r.Database == QLatin1String("InventoryDB") && r.ObjectName.endsWith(QLatin1Char('0')))
        s.Write(QStringLiteral("GO\r\n"));
}

// Both databases' lists of n tables (side 2 lacks the last five and has
// five of its own), loaded over the demo catalogue.
void loadLists(int n)
{
    QString text;
    for (const char *db : {"SalesDB", "InventoryDB"}) {
        text +=
            QStringLiteral("rule regex: ^\\s*select\\s+a\\.type,a\\.name,schema_name\\(schema_id\\), cast\\(null as "
                           "varchar\\)\\s+from\\s+\\[%1\\].*ORDER BY 1, 2, 3\\s*$\n")
                .arg(QLatin1String(db));
        text +=
            QStringLiteral("  result: type char(2), name nvarchar(128), schema nvarchar(128), parent varchar(30)\n");
        const bool side2 = QLatin1String(db) == QLatin1String("InventoryDB");
        for (int i = 0; i < n; ++i) {
            const QString name = side2 && i >= n - 5 ? QStringLiteral("X%1").arg(i, 6, 10, QLatin1Char('0'))
                                                     : QStringLiteral("T%1").arg(i, 6, 10, QLatin1Char('0'));
            text += QStringLiteral("  row: 'U ', N'%1', N'dbo', NULL\n").arg(name);
        }
    }
    g_rules->ClearRules();
    QString error;
    g_rules->LoadFile(QStringLiteral(ZK_SOURCE_DIR "/tests/fixtures/demo.rules"), &error);
    g_rules->LoadText(text, QStringLiteral("bench"), &error);
}

// The run ends with a message the user closes: the run's time is taken
// when that message shows (its Show event, inside its own show(): a timer
// that looks for it fires late on a loaded machine, and that lateness is
// not the run's), and the message is closed at once.
QElapsedTimer g_runClock;
qint64 g_untilMessage = -1;
class TMessageShown : public QObject
{
protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show && g_untilMessage < 0 && object->isWidgetType()
            && static_cast<QWidget *>(object)->isWindow() && static_cast<QWidget *>(object)->isModal())
            g_untilMessage = g_runClock.nsecsElapsed();
        return false;
    }
};
void closeMessages()
{
    if (QWidget *w = QApplication::activeModalWidget())
        w->close();
}

void BM_CompareRun(benchmark::State &state)
{
    const int n = int(state.range(0));
    loadLists(n);
    TfrmComp window(g_owner);
    window.btnTable->setChecked(true);
    window.cmbDBName2->setCurrentIndex(window.cmbDBName2->findText(QStringLiteral("InventoryDB")));
    QTimer closer;
    closer.setInterval(1);
    QObject::connect(&closer, &QTimer::timeout, &closeMessages);
    closer.start();
    TMessageShown shown;
    qApp->installEventFilter(&shown);
    for (auto _ : state) {
        g_untilMessage = -1;
        g_runClock.start();
        window.CompareObjectLists();
        const double took = double(g_untilMessage >= 0 ? g_untilMessage : g_runClock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(took);
        g_run[n] = std::min(g_run.count(n) ? g_run[n] : std::numeric_limits<double>::max(), took);
        g_rows[n] = window.lstComp->ItemCount();
    }
}
BENCHMARK(BM_CompareRun)
    ->Arg(Objects)
    ->Arg(2 * Objects)
    ->UseManualTime()
    ->Iterations(3)
    ->Apply(RepeatedWhenSmall)
    ->Unit(benchmark::kMillisecond);

// The same two list reads and 2n script calls, straight.
void BM_CompareAlone(benchmark::State &state)
{
    const int n = int(state.range(0));
    loadLists(n);
    TfrmComp window(g_owner);
    window.btnTable->setChecked(true);
    TScriptOption options(ScriptOption);
    options.Database = 3;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QStringList names;
        for (const char *db : {"SalesDB", "InventoryDB"}) {
            window.BuildObjectListSQL(g_owner, window.qryObj1, QLatin1String(db), CompAllSchemas, 1);
            window.qryObj1->Open();
            for (; !window.qryObj1->Eof(); window.qryObj1->Next())
                names << window.qryObj1->Fields(1)->AsString();
            window.qryObj1->Close();
        }
        TMemoryScriptSink sink;
        for (qsizetype i = 0; i < n; ++i) {
            for (const char *db : {"InventoryDB", "SalesDB"}) {
                sink.Text.resize(0);
                g_owner->OutputScript(45, QLatin1String(db), QStringLiteral("dbo"), names[i], sink, QString(),
                                      QString(), false, QString(), nullptr, &options);
            }
        }
        const double took = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(took);
        g_alone[n] = std::min(g_alone.count(n) ? g_alone[n] : std::numeric_limits<double>::max(), took);
    }
}
BENCHMARK(BM_CompareAlone)
    ->Arg(Objects)
    ->Arg(2 * Objects)
    ->UseManualTime()
    ->Iterations(3)
    ->Apply(RepeatedWhenSmall)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    zkOption.TreeSort = 0;
    g_rules = std::make_shared<TScript>();
    QString error;
    if (!g_rules->LoadFile(QStringLiteral(ZK_SOURCE_DIR "/tests/fixtures/demo.rules"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TScriptedScope scope(g_rules);
    RegisterScriptGenerator(QStringLiteral("TfrmTable"), writeTable);
    int status = 0;
    {
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        try {
            g_owner = new TfrmObject(&main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("pw"),
                                     QStringLiteral("srv1"), clBtnFace, false);
            g_owner->lstTree->OnChange = nullptr;
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "compare-objects: %s\n", e.what());
            status = 1;
        }
    }
    RegisterScriptGenerator(QStringLiteral("TfrmTable"), {});
    FinalizeCore();

    for (int n : {Objects, 2 * Objects})
        if (g_rows[n] != n + 5)
            BenchCheckFail("compare-objects: %d objects gave %d rows, not %d\n", n, g_rows[n], n + 5);
    if (status != 0 || BenchCheckFailed())
        return 1;
    const double r = g_alone[Objects] > 0 ? g_run[Objects] / g_alone[Objects] : 0.0;
    const double s = g_run[Objects] > 0 ? g_run[2 * Objects] / g_run[Objects] : 0.0;
    std::printf("compare-objects: run 5k %.0f ms, alone %.0f ms, ratio %.2f, 10k/5k ratio %.2f\n", g_run[Objects] * 1e3,
                g_alone[Objects] * 1e3, r, s);
    return status;
}
