// The object permission tool on 500 selected tables through the real driver
// against the TDS test server: the lists read again (per table its use
// line and every permission on it, then the grantee's), and a run of the
// nine table rows for every table (one or two statements a row) followed by
// that reading. Against the same statements sent through the database
// layer alone (no window, no grid) on the same connection in the same run.
#include "benchsize.h"
#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "mainwindow/fmain.h"
#include "platform/db/db.h"
#include "tdsbench.h"
#include "tds/tdsserver.h"
#include "tools/fgrant.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const int Tables = BenchSize(500, 10);
const QString kDatabase = QStringLiteral("SalesDB");
const QString kGrantee = QStringLiteral("bench_user");

TdsServer *g_server = nullptr;
TfrmObject *g_owner = nullptr;
TfrmGrant *g_window = nullptr;

QString TableName(int i)
{
    return QStringLiteral("GT%1").arg(i, 4, 10, QLatin1Char('0'));
}

// Every table holds three permissions, the grantee two of them.
QString Rules()
{
    return QStringLiteral(
        "rule regex: ^\\s*(GRANT|DENY|REVOKE) [A-Z ]+ ON \\[SalesDB\\]\\.\\[dbo\\]\\.\\[GT\\d+\\] TO \n"
        "  rowcount: 0\n"
        "rule contains: and (a.object_id = object_id(@P1)) and (d.name = @P2)\n"
        "  result: GRANTEE nvarchar(128), PRIVILEGE varchar(60), PRIVTYPE int\n"
        "  row: N'bench_user', 'SELECT', 204\n"
        "  row: N'bench_user', 'DELETE', 206\n"
        "rule contains: and (a.object_id = object_id(@P1))\n"
        "  result: GRANTEE nvarchar(128), PRIVILEGE varchar(60), PRIVTYPE int\n"
        "  row: N'bench_user', 'SELECT', 204\n"
        "  row: N'bench_user', 'DELETE', 206\n"
        "  row: N'other_user', 'UPDATE', 205\n"
        "rule regex: ^\\s*select issqluser, islogin from sysusers where name = @P1\\s*$\n"
        "  result: issqluser int, islogin int\n"
        "  row: 1, 1\n"
        "rule contains: select name from sys.database_principals where ((type in ('U', 'S', 'G', "
        "'C', 'K'))\n"
        "  result: name nvarchar(128)\n"
        "  row: N'bench_user'\n"
        "  row: N'other_user'\n");
}

double Reload()
{
    QElapsedTimer t;
    t.start();
    g_window->ReloadGrants();
    QCoreApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e6;
}

// The run the benchmark sends: every row of the grid as shown, to every
// table. The window sends only the boxes changed from the state loaded, and
// nothing to an object that already holds the result:
// loaded as the opposite of every box shown, and held in a state no row can
// be given (the option without its grant), each of the nine rows is a change
// for every table, as the layer alone sends them.
TfrmGrant::TGrantRun BenchRun()
{
    TfrmGrant::TGrantRun run;
    run.Privileges = g_window->Privileges();
    run.Shown = g_window->GridBoxes();
    const auto opposite = [](TGrantBox box) { return box == TGrantBox::On ? TGrantBox::Off : TGrantBox::On; };
    for (const TGrantBoxes &shown : run.Shown)
        run.Loaded << TGrantBoxes{opposite(shown.Grant), opposite(shown.WithGrant), opposite(shown.Deny)};
    run.Items = g_window->Items();
    QHash<QString, TGrantChecks> held;
    for (const QString &privilege : run.Privileges)
        held.insert(privilege, TGrantChecks{false, true, false});
    run.States = QList<QHash<QString, TGrantChecks>>(run.Items.size(), held);
    return run;
}

// The states the run gives each table, row by row.
QList<TGrantChecks> BenchTargets(const TfrmGrant::TGrantRun &run)
{
    QList<TGrantChecks> rows;
    for (int r = 0; r < run.Shown.size(); ++r)
        rows << GrantTarget(run.States.value(0).value(run.Privileges.value(r)), run.Loaded.at(r), run.Shown.at(r));
    return rows;
}

double Compile()
{
    const TfrmGrant::TGrantRun run = BenchRun();
    QElapsedTimer t;
    t.start();
    TfrmGrant::TGrantProgress progress;
    g_window->SendGrants(g_window->GrantSteps(kGrantee, run), run, progress);
    g_window->ReloadGrants();
    QCoreApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e6;
}

// The reading of the lists with nothing but the layer.
void ReadAlone(TFDConnection *connection)
{
    const QString all = g_owner->Use(kDatabase) + GrantToolAllSQL(g_owner->DBVer);
    const QString user = g_owner->Use(kDatabase) + GrantToolUserSQL(g_owner->DBVer);
    TFDQuery q;
    q.SetConnection(connection);
    for (int pass = 0; pass < 2; ++pass) {
        q.SetSQL(pass == 0 ? all : user);
        for (int i = 0; i < Tables; ++i) {
            q.ParamByName(QStringLiteral("FULLNAME"))
                .SetAsWideString(GrantToolObjectName(kDatabase, QStringLiteral("dbo"), TableName(i)));
            if (pass == 1)
                q.ParamByName(QStringLiteral("USER")).SetAsWideString(kGrantee);
            q.Open();
            for (; !q.Eof(); q.Next())
                for (int c = 0; c < 3; ++c)
                    benchmark::DoNotOptimize(q.Fields(c)->AsString());
            q.Close();
        }
    }
}

double LayerAlone(bool withCompile)
{
    TFDConnection *connection = g_owner->dmSQLServer->Connection;
    const TfrmGrant::TGrantRun run = BenchRun();
    const QList<TGrantChecks> rows = BenchTargets(run);
    const QStringList &privileges = run.Privileges;
    const QString use = g_owner->Use(kDatabase);
    QElapsedTimer t;
    t.start();
    if (withCompile) {
        TFDQuery exec;
        exec.SetConnection(connection);
        exec.SetParamCreate(false);
        for (int i = 0; i < Tables; ++i) {
            const QString object = GrantToolObjectName(kDatabase, QStringLiteral("dbo"), TableName(i));
            for (int r = 0; r < rows.size(); ++r)
                for (const QString &sql : GrantToolStatements(run.States.value(i).value(privileges.at(r)), rows.at(r),
                                                              privileges.at(r), object, BracketCatalogName(kGrantee))) {
                    exec.SetSQL(use + sql);
                    exec.ExecSQL();
                    exec.Close();
                }
        }
    }
    ReadAlone(connection);
    return double(t.nsecsElapsed()) / 1e6;
}

void BM_GrantReload(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(Reload() / 1e3);
}
BENCHMARK(BM_GrantReload)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_GrantCompile(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(Compile() / 1e3);
}
BENCHMARK(BM_GrantCompile)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_LayerAlone(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(LayerAlone(true) / 1e3);
}
BENCHMARK(BM_LayerAlone)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

// The rows as a user might leave them: the grantee's states read, then one
// row granted alone (two statements).
void SetRows()
{
    TzkStringGrid *g = g_window->grdGrant;
    const int update = int(g_window->Privileges().indexOf(QStringLiteral("UPDATE"))) + 1;
    g->SetChecked(1, update, true);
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
    // The benchmark's rules are searched before the demo's.
    if (!StartBenchServer(server, Rules(), QStringLiteral("bench_grant_tool")))
        return 1;
    g_server = &server;
    int status = 0;
    double reloadMs = 0, compileMs = 0, layerMs = 0, ratio = 0;
    {
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        zkOption.Progress = false;
        zkOption.UseLowerName = true;
        // No transaction between the statements: the layer alone would
        // otherwise need the same commits to compare with.
        zkOption.AutoTran = false;
        try {
            g_owner = new TfrmObject(&main, kDatabase, QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                     QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
            TzkListView *list = g_owner->lstObject;
            list->OnChange = nullptr;
            list->ClearItems();
            for (int i = 0; i < Tables; ++i)
                list->AddItem(TableName(i), 45, {kDatabase, QStringLiteral("dbo"), QStringLiteral("TABLE")});
            for (int i = 0; i < Tables; ++i)
                list->SetSelected(i, true);
            g_window = TfrmGrant::ShowWindow(g_owner);
            QCoreApplication::processEvents();
            g_window->lstUser->SetSelected(0, true);
            QCoreApplication::processEvents();
            SetRows();
            if (g_window->Items().size() != Tables || g_window->Privileges().size() != 9
                || g_window->lstGrant->ItemCount() != 3 * Tables) {
                std::fprintf(stderr, "grant-tool: %lld objects, %lld rows, %d granted\n",
                             static_cast<long long>(g_window->Items().size()),
                             static_cast<long long>(g_window->Privileges().size()), g_window->lstGrant->ItemCount());
                for (const QString &u : server.unmatched().mid(0, 4))
                    std::fprintf(stderr, "no rule: %s\n", qPrintable(u.left(200)));
                return 1;
            }
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();

            // Rounds of both side by side, so that a change of the machine's
            // load between them does not tilt the ratio; the median of the
            // rounds' ratios counts (of the times, at the small size the best).
            const int Rounds = BenchRounds(7);
            std::vector<double> ratios, windows, reloads, compiles, layers;
            for (int round = 1; round <= Rounds; ++round) {
                SetRows();
                server.clearLog();
                const double r = Reload();
                SetRows();
                const double c = Compile();
                const QStringList windowStatements = TrimmedStatements(server);
                SetRows();
                server.clearLog();
                const double l = LayerAlone(false) + LayerAlone(true);
                const QStringList layerStatements = TrimmedStatements(server);
                if (windowStatements != layerStatements) {
                    std::fprintf(stderr, "grant-tool: the window sent %lld statements, the layer alone %lld\n",
                                 static_cast<long long>(windowStatements.size()),
                                 static_cast<long long>(layerStatements.size()));
                    for (int i = 0; i < windowStatements.size() && i < layerStatements.size(); ++i)
                        if (windowStatements.at(i) != layerStatements.at(i)) {
                            std::fprintf(stderr, "window: %s\nlayer: %s\n",
                                         qPrintable(windowStatements.at(i).left(160)),
                                         qPrintable(layerStatements.at(i).left(160)));
                            break;
                        }
                    return 1;
                }
                ratios.push_back((r + c) / l);
                windows.push_back(r + c);
                reloads.push_back(r);
                compiles.push_back(c);
                layers.push_back(l);
                std::printf("round %d: reload %.0f ms, compile %.0f ms, layer alone %.0f ms, ratio %.2f\n", round, r, c,
                            l, ratios.back());
            }
            ratio = BenchRatio(windows, layers);
            reloadMs = BenchMedian(reloads);
            compileMs = BenchMedian(compiles);
            layerMs = BenchMedian(layers);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "grant-tool: %s\n", e.what());
            status = 1;
        }
    }
    FinalizeCore();
    std::printf("grant-tool: %d objects reload %.0f ms, compile %.0f ms, layer alone %.0f ms, ratio %.2f\n", Tables,
                reloadMs, compileMs, layerMs, ratio);
    return status;
}
