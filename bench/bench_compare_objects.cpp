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
// milliseconds of work, which a loaded machine's scheduler outweighs.
const int Objects = BenchSize(5000, 20000);

TfrmObject *g_owner = nullptr;
std::shared_ptr<TScript> g_rules;
std::map<int, double> g_run;
std::map<int, double> g_alone;
std::map<int, int> g_rows;
// The ratios of the alternated rounds at the small size (-1: the
// benchmarks' own figures count).
double g_ratio = -1, g_growth = -1;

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

// The window's run over lists of n objects, the rules of n loaded first
// (outside the time); its time in seconds. The statements run on the
// database layer's workers: the wall clock.
class TCompareRun
{
public:
    explicit TCompareRun(int n)
        : m_n(n)
        , m_window(g_owner)
    {
        m_window.btnTable->setChecked(true);
        loadLists(n);
        m_window.cmbDBName2->setCurrentIndex(m_window.cmbDBName2->findText(QStringLiteral("InventoryDB")));
        m_closer.setInterval(1);
        QObject::connect(&m_closer, &QTimer::timeout, &closeMessages);
        m_closer.start();
        qApp->installEventFilter(&m_shown);
    }
    double Once()
    {
        loadLists(m_n);
        g_untilMessage = -1;
        g_runClock.start();
        m_window.CompareObjectLists();
        const double took = double(g_untilMessage >= 0 ? g_untilMessage : g_runClock.nsecsElapsed()) / 1e9;
        g_rows[m_n] = m_window.lstComp->ItemCount();
        return took;
    }

private:
    int m_n;
    TfrmComp m_window;
    QTimer m_closer;
    TMessageShown m_shown;
};

// The same two list reads and 2n script calls, straight.
class TCompareAlone
{
public:
    explicit TCompareAlone(int n)
        : m_n(n)
        , m_window(g_owner)
        , m_options(ScriptOption)
    {
        m_window.btnTable->setChecked(true);
        m_options.Database = 3;
    }
    double Once()
    {
        loadLists(m_n);
        QElapsedTimer t;
        t.start();
        QStringList names;
        for (const char *db : {"SalesDB", "InventoryDB"}) {
            m_window.BuildObjectListSQL(g_owner, m_window.qryObj1, QLatin1String(db), CompAllSchemas, 1);
            m_window.qryObj1->Open();
            for (; !m_window.qryObj1->Eof(); m_window.qryObj1->Next())
                names << m_window.qryObj1->Fields(1)->AsString();
            m_window.qryObj1->Close();
        }
        TMemoryScriptSink sink;
        for (qsizetype i = 0; i < m_n; ++i) {
            for (const char *db : {"InventoryDB", "SalesDB"}) {
                sink.Text.resize(0);
                g_owner->OutputScript(45, QLatin1String(db), QStringLiteral("dbo"), names[i], sink, QString(),
                                      QString(), false, QString(), nullptr, &m_options);
            }
        }
        return double(t.nsecsElapsed()) / 1e9;
    }

private:
    int m_n;
    TfrmComp m_window;
    TScriptOption m_options;
};

double best(std::map<int, double> &times, int n, double took)
{
    return times[n] = std::min(times.count(n) ? times[n] : std::numeric_limits<double>::max(), took);
}

void BM_CompareRun(benchmark::State &state)
{
    const int n = int(state.range(0));
    TCompareRun run(n);
    for (auto _ : state) {
        const double took = run.Once();
        state.SetIterationTime(took);
        best(g_run, n, took);
    }
}
BENCHMARK(BM_CompareRun)
    ->Arg(Objects)
    ->Arg(2 * Objects)
    ->UseManualTime()
    ->Iterations(3)
    ->Apply(OnceWhenSmall)
    ->Unit(benchmark::kMillisecond);

void BM_CompareAlone(benchmark::State &state)
{
    const int n = int(state.range(0));
    TCompareAlone alone(n);
    for (auto _ : state) {
        const double took = alone.Once();
        state.SetIterationTime(took);
        best(g_alone, n, took);
    }
}
BENCHMARK(BM_CompareAlone)
    ->Arg(Objects)
    ->Arg(2 * Objects)
    ->UseManualTime()
    ->Iterations(3)
    ->Apply(OnceWhenSmall)
    ->Unit(benchmark::kMillisecond);

// At the small size the sides of both ratios alternately (benchsize.h): the
// run and its statements alone on n objects, and the run on 2n.
void AlternateWhenSmall()
{
    if (!BenchSmall())
        return;
    TCompareRun once(Objects);
    TCompareAlone alone(Objects);
    TCompareRun twice(2 * Objects);
    const auto times =
        BenchAlternate({[&] { return once.Once(); }, [&] { return alone.Once(); }, [&] { return twice.Once(); }});
    g_run[Objects] = BenchMedian(times[0]);
    g_alone[Objects] = BenchMedian(times[1]);
    g_run[2 * Objects] = BenchMedian(times[2]);
    g_ratio = BenchRatio(times[0], times[1]);
    g_growth = BenchRatio(times[2], times[0]);
}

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
            AlternateWhenSmall();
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
    const double r = g_ratio >= 0 ? g_ratio : g_alone[Objects] > 0 ? g_run[Objects] / g_alone[Objects] : 0.0;
    const double s = g_growth >= 0 ? g_growth : g_run[Objects] > 0 ? g_run[2 * Objects] / g_run[Objects] : 0.0;
    std::printf("compare-objects: run 5k %.0f ms, alone %.0f ms, ratio %.2f, 10k/5k ratio %.2f\n", g_run[Objects] * 1e3,
                g_alone[Objects] * 1e3, r, s);
    return status;
}
