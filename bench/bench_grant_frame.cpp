// The privilege frame's database view with 500 grantees on the scripted
// backend, every statement answered after 1 ms, against the same statements
// sent through the database layer with no window; then selecting all 500
// grantees (the grid recomputed from every selected state).
#include "benchcheck.h"
#include "benchsize.h"
#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkforms.h"
#include "core/zksub.h"
#include "editors/rgrant.h"
#include "mainwindow/fmain.h"
#include "platform/db/db.h"
#include "support/scripted/scriptedbackend.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// The small size runs all of it: CI judges the ratio there, and it takes
// seconds.
const int Grantees = 500;

// Fills %1 twice with a single arg call, since QString::arg replaces every occurrence of the
// lowest-numbered marker: the principals and the permission rows both come to 500 and carry the
// same generated names. The {n} is no marker for arg and reaches the script as it stands.
QString Rules()
{
    return QStringLiteral(R"(
rule contains: select name from sys.database_principals where ((type in ('U', 'S', 'G', 'C', 'K'))
  delay: 1
  result: name nvarchar(128)
  rows: %1 generated: N'user_{n}'
rule regex: ^\s*select issqluser from sysusers where name = @P1\s*$
  delay: 1
  result: issqluser int
  row: 1
rule contains: from sys.database_permissions b
  delay: 1
  result: GRANTEE nvarchar(128), PRIVILEGE varchar(60), PRIVTYPE int
  rows: %1 generated: N'user_{n}', 'CONNECT', 205
rule regex: ^\s*use \[?BenchDB\]?\s*$
  delay: 1
  rowcount: 0
)")
        .arg(Grantees);
}

// Both are set in main before the benchmarks run and are valid only inside the block that holds
// the main window.
TfrmObject *g_owner = nullptr;
TfraGrant *g_frame = nullptr;
// Milliseconds. A figure stays 0 when a filter skips its benchmark, and the summary then prints 0
// for it.
double g_load = 0, g_alone = 0, g_selectAll = 0;
// The ratio of the alternated rounds at the small size (-1: the
// benchmarks' own figures count).
double g_ratio = -1;

// A form of fixed size around the frame, so that the load and the selection are timed with a
// laid-out, shown grid. The frame is a Qt child of the form and is deleted with it.
class Host : public TzkForm
{
public:
    explicit Host(QObject *owner)
        : TzkForm(owner)
    {
        auto *layout = new QVBoxLayout(this);
        frame = new TfraGrant(this);
        layout->addWidget(frame);
        resize(1000, 700);
    }
    TfraGrant *frame;
};

// The frame's database view; its time in milliseconds. The statements run
// on the database layer's workers, each answered after a millisecond: the
// wall clock.
double loadOnce(benchmark::State *state)
{
    // Before the clock starts, so that dropping the selection of an earlier round is not timed as
    // part of the load.
    g_frame->lstGrant->ClearSelection();
    QElapsedTimer t;
    t.start();
    g_frame->ShowData(QStringLiteral("BenchDB"), QString(), QString());
    // Inside the timed span: work the load has posted to the event queue counts as well.
    QCoreApplication::processEvents();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    // Checked after the time is taken. The state is null when main calls this for the alternated
    // rounds, outside any benchmark.
    if (g_frame->lstGrant->ItemCount() != Grantees)
        BenchCheckFail(state, "grant-frame: not every grantee was listed\n");
    return ms;
}

// The same statements with no window.
double aloneOnce(benchmark::State *state)
{
    const TGrantQueries q = GrantQueries(g_owner->DBVer);
    QElapsedTimer t;
    t.start();
    QStringList names;
    g_owner->GetUser(names, QStringLiteral("BenchDB"), true);
    g_owner->ExecuteSQL(g_owner->Use(QStringLiteral("BenchDB")));
    TFDQuery query;
    query.SetConnection(g_owner->dmSQLServer->Connection);
    query.SetSQL(QStringLiteral("select issqluser from sysusers where name = :NAME"));
    // One statement a name, each opened after the last is closed: 500 names at 1 ms each put a
    // floor of about 500 ms under this side, and the few other statements add little. The text is
    // set once, only the parameter changes.
    for (const QString &name : names) {
        query.ParamByName(QStringLiteral("NAME")).SetAsWideString(name);
        query.Open();
        benchmark::DoNotOptimize(query.Fields(0)->AsInteger());
        query.Close();
    }
    TFDQuery perms;
    perms.SetConnection(g_owner->dmSQLServer->Connection);
    // The use line and the query go as one text; the script's rule for the permissions looks for a
    // part of the text, so it matches with the line in front.
    perms.Open(g_owner->Use(QStringLiteral("BenchDB")) + q.Database);
    while (!perms.Eof()) {
        benchmark::DoNotOptimize(perms.Fields(0)->AsString());
        perms.Next();
    }
    perms.Close();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (names.size() != Grantees)
        BenchCheckFail(state, "grant-frame: not every grantee was read\n");
    return ms;
}

void BM_FrameLoad(benchmark::State &state)
{
    TBenchTimes times;
    for (auto _ : state) {
        times.Add(loadOnce(&state));
        // The library takes seconds: 620 ms is passed as 0.62.
        state.SetIterationTime(times.Last() / 1e3);
    }
    g_load = times.Mean();
}
BENCHMARK(BM_FrameLoad)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_StatementsAlone(benchmark::State &state)
{
    TBenchTimes times;
    for (auto _ : state) {
        times.Add(aloneOnce(&state));
        state.SetIterationTime(times.Last() / 1e3);
    }
    g_alone = times.Mean();
}
BENCHMARK(BM_StatementsAlone)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_SelectAll(benchmark::State &state)
{
    double total = 0;
    for (auto _ : state) {
        // Clearing and its events stay outside the clock, so that each iteration goes from nothing
        // selected to all 500.
        g_frame->lstGrant->ClearSelection();
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        g_frame->lstGrant->SelectAll();
        QCoreApplication::processEvents();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        total += ms;
        state.SetIterationTime(ms / 1e3);
        if (g_frame->SelCount() != Grantees)
            state.SkipWithError("not every grantee was selected");
    }
    g_selectAll = total / double(state.iterations());
}
BENCHMARK(BM_SelectAll)->UseManualTime()->Iterations(5)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    auto rules = std::make_shared<TScript>();
    QString error;
    // Both texts go into the same script; the second is loaded only if the first succeeded, so
    // error holds the message of the one that failed.
    if (!rules->LoadFile(QStringLiteral(ZK_SOURCE_DIR "/tests/fixtures/demo.rules"), &error)
        || !rules->LoadText(Rules(), QStringLiteral("bench_grant_frame"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TScriptedScope scope(rules);
    int status = 0;
    {
        // The block ends the main window's life before FinalizeCore runs.
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        try {
            g_owner = new TfrmObject(&main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("pw"),
                                     QStringLiteral("srv1"), clBtnFace, false);
            auto *host = new Host(g_owner);
            host->show();
            g_frame = host->frame;
            // Set before any timing, so every load lists under the same choice.
            g_frame->rdoAllUsers->setChecked(true);
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            // Replaces the benchmarks' means with figures from the alternated rounds; left out
            // once a check has failed, as the run then fails anyway.
            if (BenchSmall() && !BenchCheckFailed()) {
                // The two sides alternately (benchsize.h).
                const auto times =
                    BenchAlternate({[] { return loadOnce(nullptr); }, [] { return aloneOnce(nullptr); }});
                g_load = BenchMedian(times[0]);
                g_alone = BenchMedian(times[1]);
                g_ratio = BenchRatio(times[0], times[1]);
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "grant-frame: %s\n", e.what());
            status = 1;
        }
    }
    FinalizeCore();
    // A failed check ends the run with 1 and no summary line, so no ratio is reported from an
    // incomplete list.
    if (BenchCheckFailed())
        return 1;
    // Without alternated rounds g_ratio is still -1 and the means are divided: 620 ms against 540
    // ms prints 1.15. If the statements alone were not timed, 0 is printed instead of dividing by
    // zero.
    std::printf("grant-frame: load %.0f ms, statements alone %.0f ms, ratio %.2f, select-all %.1f ms\n", g_load,
                g_alone,
                g_ratio >= 0  ? g_ratio
                : g_alone > 0 ? g_load / g_alone
                              : 0.0,
                g_selectAll);
    return status;
}
