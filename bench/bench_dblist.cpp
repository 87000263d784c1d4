// Reloading the database list of a server with 500 online databases (the
// list query, then one user-count query per database) and the principal
// list's users in "(すべて)" mode over 200 databases of 50 users each,
// through the real driver against the TDS test server. Against a bare ODBC
// loop sending the same statements (every row fetched and read) on its own
// connection in the same run; at the small size each of its statements is
// handed to a worker thread and back as the layer hands each of its own.
#include "benchsize.h"
#include "admin/fdblist.h"
#include "admin/fuserlist.h"
#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "mainwindow/fmain.h"
#include "platform/db/db.h"
#include "platform/db/dbwait.h"
#include "tdsbench.h"
#include "tds/tdsserver.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The small size: tens of milliseconds of statements on each side.
const int Databases = BenchSize(500, 300);
const int UserDatabases = BenchSize(200, 60);
const int Users = BenchSize(50, 20);

TfrmObject *g_owner = nullptr;
TdsServer *g_server = nullptr;
SQLHDBC g_raw = SQL_NULL_HDBC;
TfrmDbList *g_dbList = nullptr;
TfrmUserList *g_userList = nullptr;

QString DatabaseName(int i)
{
    return QStringLiteral("db_%1").arg(i, 3, 10, QLatin1Char('0'));
}

QString Rules()
{
    QString r = QStringLiteral("rule contains: DATABASEPROPERTYEX(name, N'collation')  from master.dbo.sysdatabases\n"
                               "  result: name nvarchar(128), owner nvarchar(128), crdate datetime, status "
                               "nvarchar(60), collation nvarchar(128)\n");
    for (int i = 1; i <= Databases; ++i)
        r += QStringLiteral("  row: N'%1', N'sa', '2024-04-01 10:20:30.000', 'ONLINE', 'Japanese_CI_AS'\n")
                 .arg(DatabaseName(i));
    r += QStringLiteral("rule regex: ^select count\\(name\\) from \\[db_\\d+\\]\\.sys\\.database_principals\n"
                        "  result: c int\n"
                        "  row: 12\n"
                        "rule exact: select name from master.dbo.sysdatabases where has_dbaccess(name) = 1\n"
                        "  result: name nvarchar(128)\n");
    for (int i = 1; i <= UserDatabases; ++i)
        r += QStringLiteral("  row: N'%1'\n").arg(DatabaseName(i));
    r += QStringLiteral("rule regex: ^\\s*select u\\.name, db_name\\(\\), suser_sname\n"
                        "  result: name nvarchar(128), db nvarchar(128), login nvarchar(128), default_schema_name "
                        "nvarchar(128), create_date datetime\n");
    for (int i = 1; i <= Users; ++i)
        r += QStringLiteral("  row: N'user_%1', N'db', N'login_%1', N'dbo', '2024-04-02 09:31:00.000'\n").arg(i);
    return r;
}

double Elapsed(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

double ReloadDatabases()
{
    // What the previous step left to paint is painted before the timing.
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    g_dbList->Reload();
    const double ms = Elapsed(t);
    if (g_dbList->lstDataBase->ItemCount() != Databases)
        std::abort();
    return ms;
}

double ReloadUsers()
{
    // What the previous step left to paint is painted before the timing.
    QCoreApplication::processEvents();
    QElapsedTimer t;
    t.start();
    g_userList->Reload();
    const double ms = Elapsed(t);
    if (g_userList->lstObject->ItemCount() != UserDatabases * Users)
        std::abort();
    return ms;
}

// One statement of the bare loop. On a loaded machine every hand-over
// between threads waits for a processor: the layer runs each statement on a
// worker thread while the main thread waits (two hand-overs a statement
// more than the bare loop on the main thread), and beside two busy
// processes a core the windows' wall clock grew by those waits to up to 22
// times the bare loop's (0.9 to 22 in ten small runs). At the small size,
// which a loaded CI judges, the bare statement goes through the same
// hand-over, so that both sides meet the load alike and the ratio is the
// windows' and the layer's own work (0.6 to 2.5 in 18 such runs); a full
// run keeps the loop bare.
template<typename F>
void Statement(F work)
{
    if (BenchSmall())
        TDBWait::Run(work, {});
    else
        work();
}

// One batch, every row fetched and each column read as text.
void Run(SQLHSTMT st, const QString &sql)
{
    const std::u16string text = sql.toStdU16String();
    SQLExecDirectW(st, (SQLWCHAR *)text.c_str(), SQL_NTS);
    SQLWCHAR buf[256];
    SQLLEN ind;
    SQLSMALLINT cols = 0;
    SQLNumResultCols(st, &cols);
    while (SQL_SUCCEEDED(SQLFetch(st)))
        for (SQLUSMALLINT c = 1; c <= cols; ++c)
            SQLGetData(st, c, SQL_C_WCHAR, buf, sizeof buf, &ind);
    SQLFreeStmt(st, SQL_CLOSE);
}

// The list query read whole (one connection runs one statement at a time,
// as the layer's results are fetched whole), then a count per database.
double BareDatabases()
{
    QElapsedTimer t;
    t.start();
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, g_raw, &st);
    const std::u16string text = DbListSQL(false, QStringLiteral("SalesDB")).toStdU16String();
    QStringList names;
    Statement([&] {
        SQLExecDirectW(st, (SQLWCHAR *)text.c_str(), SQL_NTS);
        SQLWCHAR buf[256];
        SQLLEN ind;
        while (SQL_SUCCEEDED(SQLFetch(st))) {
            SQLGetData(st, 1, SQL_C_WCHAR, buf, sizeof buf, &ind);
            names << QString::fromUtf16(reinterpret_cast<const char16_t *>(buf));
            for (SQLUSMALLINT c = 2; c <= 5; ++c)
                SQLGetData(st, c, SQL_C_WCHAR, buf, sizeof buf, &ind);
        }
        SQLFreeStmt(st, SQL_CLOSE);
    });
    for (const QString &name : std::as_const(names))
        Statement([&] { Run(st, DbUserCountSQL(name, 15)); });
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return Elapsed(t);
}

double BareUsers()
{
    QElapsedTimer t;
    t.start();
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, g_raw, &st);
    for (int i = 1; i <= UserDatabases; ++i)
        Statement([&] { Run(st, UserListSQL(ptUser, DatabaseName(i), 15, false)); });
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return Elapsed(t);
}

// The same statements through the database layer with no window: how much
// of the windows' time is the layer's own.
double LayerAlone()
{
    QElapsedTimer t;
    t.start();
    TFDQuery q;
    q.SetConnection(g_owner->dmSQLServer->Connection);
    auto run = [&q](const QString &sql) {
        q.Close();
        q.SetSQL(sql);
        q.Open();
        for (; !q.Eof(); q.Next())
            for (int c = 0; c < q.FieldCount(); ++c)
                benchmark::DoNotOptimize(q.Fields(c)->AsString());
        q.Close();
    };
    QStringList names;
    q.SetSQL(DbListSQL(false, QStringLiteral("SalesDB")));
    q.Open();
    for (; !q.Eof(); q.Next()) {
        names << q.Fields(0)->AsString();
        for (int c = 1; c < q.FieldCount(); ++c)
            benchmark::DoNotOptimize(q.Fields(c)->AsString());
    }
    q.Close();
    for (const QString &name : std::as_const(names))
        run(DbUserCountSQL(name, 15));
    for (int i = 1; i <= UserDatabases; ++i)
        run(UserListSQL(ptUser, DatabaseName(i), 15, false));
    return Elapsed(t);
}

void BM_ReloadDatabases(benchmark::State &state)
{
    for (auto _ : state) {
        g_server->clearLog();
        state.SetIterationTime(ReloadDatabases() / 1e3);
    }
}
BENCHMARK(BM_ReloadDatabases)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_ReloadAllDatabaseUsers(benchmark::State &state)
{
    for (auto _ : state) {
        g_server->clearLog();
        state.SetIterationTime(ReloadUsers() / 1e3);
    }
}
BENCHMARK(BM_ReloadAllDatabaseUsers)
    ->UseManualTime()
    ->Iterations(3)
    ->Apply(OnceWhenSmall)
    ->Unit(benchmark::kMillisecond);

void BM_BareStatements(benchmark::State &state)
{
    for (auto _ : state) {
        g_server->clearLog();
        state.SetIterationTime((BareDatabases() + BareUsers()) / 1e3);
    }
}
BENCHMARK(BM_BareStatements)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    TdsServer server;
    if (!StartBenchServer(server, Rules(), QStringLiteral("bench_dblist")))
        return 1;
    g_server = &server;
    g_raw = ConnectRaw(server, QStringLiteral("SalesDB"));
    if (g_raw == SQL_NULL_HDBC)
        return 1;
    // The option Progress stays as the main window reads it (on by default):
    // rows are shown as they come.
    int status = 0;
    {
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        try {
            g_owner = new TfrmObject(&main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                     QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
            g_dbList = TfrmDbList::ShowWindow(g_owner);
            g_userList = TfrmUserList::ShowWindow(g_owner, QStringLiteral("SalesDB"));
            g_userList->SetActiveTab(ptUser);
            g_userList->cmbDatabase->setCurrentIndex(0);
            QCoreApplication::processEvents();
            if (g_userList->cmbDatabase->count() != UserDatabases + 1) {
                std::fprintf(stderr, "dblist: %d databases in the combo\n", g_userList->cmbDatabase->count() - 1);
                return 1;
            }

            // Both sides must send the same statements.
            server.clearLog();
            ReloadDatabases();
            ReloadUsers();
            const QStringList byWindows = TrimmedStatements(*g_server);
            server.clearLog();
            BareDatabases();
            BareUsers();
            const QStringList bare = TrimmedStatements(*g_server);
            if (bare != byWindows) {
                std::fprintf(stderr, "dblist: the bare loop sent %lld statements, the windows %lld\n",
                             static_cast<long long>(bare.size()), static_cast<long long>(byWindows.size()));
                for (qsizetype i = 0; i < std::min(byWindows.size(), bare.size()); ++i)
                    if (byWindows.at(i) != bare.at(i)) {
                        std::fprintf(stderr, "first difference at %lld:\n%s\n%s\n", static_cast<long long>(i),
                                     qPrintable(byWindows.at(i)), qPrintable(bare.at(i)));
                        break;
                    }
                return 1;
            }

            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();

            // Rounds of both sides one after the other, so that a change of
            // the machine's load does not tilt the ratio; the median of the
            // rounds' ratios counts (of the times, at the small size the best).
            const int Rounds = BenchRounds(5);
            std::vector<double> windows, bares, layers, reloads, users;
            for (int round = 1; round <= Rounds; ++round) {
                server.clearLog();
                const double reload = ReloadDatabases();
                server.clearLog();
                const double user = ReloadUsers();
                server.clearLog();
                const double bareReload = BareDatabases();
                server.clearLog();
                const double bareUser = BareUsers();
                server.clearLog();
                const double layer = LayerAlone();
                layers.push_back(layer);
                bares.push_back(bareReload + bareUser);
                reloads.push_back(reload);
                users.push_back(user);
                windows.push_back(reload + user);
                std::printf("round %d: reload %.1f ms (bare %.1f ms), userlist %.1f ms (bare %.1f ms), layer alone "
                            "%.1f ms, ratio %.2f\n",
                            round, reload, bareReload, user, bareUser, layer, windows.back() / bares.back());
            }
            std::printf("the same statements through the layer alone: ratio %.2f\n", BenchRatio(layers, bares));
            std::printf("dblist: reload %.0f ms, userlist %.0f ms, ratio %.2f\n", BenchMedian(reloads),
                        BenchMedian(users), BenchRatio(windows, bares));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "dblist: %s\n", e.what());
            status = 1;
        }
    }
    return status;
}
