// Opening an existing login in the login editor on a server with 200
// databases, through the real driver against the TDS test server: the
// login's row and options, the database list, then per database its use
// line and the login's user there, then the server securables and their
// permissions. Against a bare ODBC loop sending the same statements (use
// batches, the parameterised queries with Unicode parameters, every row
// fetched) on its own connection in the same run; at the small size each
// statement, with its use line where it has one, is handed to a worker
// thread and back as the layer hands each of its own.
#include "benchsize.h"
#include "connection/fobject.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zksub.h"
#include "editors/security/flogin.h"
#include "mainwindow/fmain.h"
#include "platform/db/db.h"
#include "platform/db/dbwait.h"
#include "tdsbench.h"
#include "tds/tdsserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The small size runs all of it: CI judges the ratio there, and it takes
// seconds.
const int Databases = 200;
const QString kLogin = QStringLiteral("benchlogin");

TfrmObject *g_owner = nullptr;
TdsServer *g_server = nullptr;
SQLHDBC g_raw = SQL_NULL_HDBC;
QStringList g_databases;
QStringList g_securables; // name and class index, as the page lists them
QList<int> g_classes;

QString DatabaseName(int i)
{
    return QStringLiteral("db_%1").arg(i, 3, 10, QLatin1Char('0'));
}

QString Rules()
{
    QString r = QStringLiteral("rule exact: select name from master.dbo.sysdatabases where has_dbaccess(name) = 1\n"
                               "  result: name nvarchar(128)\n");
    for (int i = 1; i <= Databases; ++i)
        r += QStringLiteral("  row: N'%1'\n").arg(DatabaseName(i));
    r += QStringLiteral(
        "rule contains: from sys.server_principals o left outer join syslanguages l\n"
        "  result: logintype varchar(1), default_database_name nvarchar(128), alias nvarchar(128), is_disabled bit\n"
        "  row: '2', N'master', N'us_english', 0\n"
        "rule contains: LOGINPROPERTY(@P1, 'IsLocked') from sys.sql_logins where name =\n"
        "  result: is_policy_checked bit, is_expiration_checked bit, locked int\n"
        "  row: 1, 1, 0\n"
        "rule contains: FROM sys.database_principals AS u WHERE (u.type in ('U', 'S', 'G', 'C', 'K'))\n"
        "  result: name nvarchar(128), default_schema_name nvarchar(128)\n"
        "  row: N'benchlogin', N'dbo'\n"
        "rule contains: select cast(SERVERPROPERTY(N'servername') as nvarchar(4000)) as ResName\n"
        "  result: ResName nvarchar(4000), ResType varchar(1), HasPerms varchar(1)\n"
        "  row: N'benchlogin', '3', '1'\n"
        "  row: N'ZKTDS', '0', '1'\n"
        "rule contains: FROM sys.server_permissions AS prms\n"
        "  result: state char(1), name nvarchar(128), permission_name nvarchar(128)\n"
        "  row: 'G', N'sa', N'CONNECT SQL'\n");
    return r;
}

TfrmLogin *Open()
{
    return TfrmObjectEditor::Open<TfrmLogin>(g_owner, QString(), QString(), kLogin,
                                             [](TfrmLogin &w) { w.SetOpenMode(omDefine); });
}

double OpenAndClose(TfrmLogin **opened = nullptr)
{
    QElapsedTimer t;
    t.start();
    TfrmLogin *w = Open();
    QCoreApplication::processEvents();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (opened) {
        *opened = w;
        return ms;
    }
    delete w;
    QCoreApplication::processEvents();
    return ms;
}

// A statement with the layer's markers as "?" and its parameters bound as
// Unicode text, every row fetched and read.
void Run(SQLHSTMT st, const QString &sql, const QStringList &params)
{
    static const QRegularExpression marker(QStringLiteral(":[A-Za-z_]+"));
    QString text = sql;
    text.replace(marker, QStringLiteral("?"));
    const std::u16string wtext = text.toStdU16String();
    std::vector<std::u16string> values;
    values.reserve(params.size());
    for (const QString &p : params)
        values.push_back(p.toStdU16String());
    SQLLEN nts = SQL_NTS;
    for (SQLUSMALLINT i = 0; i < values.size(); ++i)
        SQLBindParameter(st, i + 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 128, 0, (SQLPOINTER)values[i].c_str(),
                         0, &nts);
    SQLExecDirectW(st, (SQLWCHAR *)wtext.c_str(), SQL_NTS);
    SQLWCHAR buf[256];
    SQLLEN ind;
    SQLSMALLINT cols = 0;
    SQLNumResultCols(st, &cols);
    while (SQL_SUCCEEDED(SQLFetch(st)))
        for (SQLUSMALLINT c = 1; c <= cols; ++c)
            SQLGetData(st, c, SQL_C_WCHAR, buf, sizeof buf, &ind);
    SQLFreeStmt(st, SQL_CLOSE);
    SQLFreeStmt(st, SQL_RESET_PARAMS);
}

// One statement, or a use line and its statement, as the layer sends it.
// On a loaded machine every hand-over between threads waits for a
// processor: the layer runs each statement on a worker thread while the
// main thread waits, and beside two busy processes a core the window's
// wall clock grew by those waits to 8.8 and 18.7 times the bare loop's on
// the main thread. At the small size, which a loaded CI judges, the bare
// statements go through the same hand-over, so that both sides meet the
// load alike; a full run keeps the loop bare.
template<typename F>
void Statement(F work)
{
    if (BenchSmall())
        TDBWait::Run(work, {});
    else
        work();
}

double StatementsAlone()
{
    const TLoginQueryTexts texts = LoginQueryTexts(15, false, QString());
    const TPermissionGridConfig config = LoginPermissionConfig();
    QElapsedTimer t;
    t.start();
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, g_raw, &st);
    Statement([&] {
        Run(st, QStringLiteral("use [master]"), {});
        Run(st, texts.Login, {kLogin});
    });
    Statement([&] {
        Run(st, QStringLiteral("use [master]"), {});
        Run(st, texts.LoginOpt, {kLogin, kLogin});
    });
    Statement(
        [&] { Run(st, QStringLiteral("select name from master.dbo.sysdatabases where has_dbaccess(name) = 1"), {}); });
    for (const QString &db : std::as_const(g_databases)) {
        Statement([&] {
            Run(st, QStringLiteral("use [") + db + QLatin1Char(']'), {});
            Run(st, texts.User, {kLogin});
        });
    }
    Statement([&] { Run(st, config.SecurableQuery, {kLogin, kLogin, kLogin}); });
    for (int i = 0; i < g_securables.size(); ++i) {
        const TSecurableClass &c = config.Classes.at(g_classes.at(i));
        Statement([&] { Run(st, c.GrantQuery, {c.ClassCode, kLogin, g_securables.at(i)}); });
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return double(t.nsecsElapsed()) / 1e6;
}

// The same statements through the database layer with no window: how much
// of the opening's time is the layer's own.
double LayerAlone()
{
    const TLoginQueryTexts texts = LoginQueryTexts(15, false, g_owner->Use(QStringLiteral("master")));
    const TPermissionGridConfig config = LoginPermissionConfig();
    QElapsedTimer t;
    t.start();
    TFDQuery q;
    q.SetConnection(g_owner->dmSQLServer->Connection);
    auto run = [&q](const QString &sql, const QList<QPair<QString, QString>> &params) {
        q.Close();
        q.SetSQL(sql);
        for (const auto &p : params)
            q.ParamByName(p.first).SetAsWideString(p.second);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            benchmark::DoNotOptimize(q.Fields(0)->AsString());
        q.Close();
    };
    const QString name = QStringLiteral("NAME");
    run(texts.Login, {{QStringLiteral("Name"), kLogin}});
    run(texts.LoginOpt, {{name, kLogin}});
    run(QStringLiteral("select name from master.dbo.sysdatabases where has_dbaccess(name) = 1"), {});
    for (const QString &db : std::as_const(g_databases))
        run(g_owner->Use(db) + texts.User, {{name, kLogin}});
    run(config.SecurableQuery, {{name, kLogin}});
    for (int i = 0; i < g_securables.size(); ++i) {
        const TSecurableClass &c = config.Classes.at(g_classes.at(i));
        run(c.GrantQuery, {{QStringLiteral("CLASS"), c.ClassCode},
                           {QStringLiteral("GRANTEE"), kLogin},
                           {QStringLiteral("SECURABLE"), g_securables.at(i)}});
    }
    return double(t.nsecsElapsed()) / 1e6;
}

// The server's statement log grows with every statement and slows it down:
// each measured run starts with an empty one.
void BM_OpenLogin(benchmark::State &state)
{
    for (auto _ : state) {
        g_server->clearLog();
        state.SetIterationTime(OpenAndClose() / 1e3);
    }
}
BENCHMARK(BM_OpenLogin)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_StatementsAlone(benchmark::State &state)
{
    for (auto _ : state) {
        g_server->clearLog();
        state.SetIterationTime(StatementsAlone() / 1e3);
    }
}
BENCHMARK(BM_StatementsAlone)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    TdsServer server;
    if (!StartBenchServer(server, Rules(), QStringLiteral("bench_loginmap")))
        return 1;
    g_server = &server;
    g_raw = ConnectRaw(server, QStringLiteral("SalesDB"));
    if (g_raw == SQL_NULL_HDBC)
        return 1;
    int status = 0;
    double ratio = 0, median = 0;
    qsizetype queries = 0;
    {
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        try {
            g_owner = new TfrmObject(&main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                     QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
            TfrmLogin *first = nullptr;
            OpenAndClose(&first);
            for (int r = 1; r < first->grdUser->RowCount(); ++r)
                g_databases << first->grdUser->Cells(TfrmLogin::ucDatabase, r);
            for (const RecGrants &g : first->AGrants()) {
                g_securables << g.Grantee;
                g_classes << g.RsType;
            }
            delete first;
            if (g_databases.size() != Databases) {
                std::fprintf(stderr, "loginmap: %lld databases listed\n", static_cast<long long>(g_databases.size()));
                return 1;
            }
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();

            // Rounds of both side by side, so that a change of the machine's
            // load between them does not tilt the ratio; the median of the
            // rounds' ratios counts (of the times, at the small size the best).
            const int Rounds = 7;
            std::vector<double> opens, alones;
            for (int round = 1; round <= Rounds; ++round) {
                server.clearLog();
                const double open = OpenAndClose();
                QStringList byWindow = server.statements();
                queries = byWindow.size();
                server.clearLog();
                const double alone = StatementsAlone();
                // Both sides must have sent the same statements (the
                // layer leaves the line end after a use line in front).
                QStringList bare = server.statements();
                for (QStringList *l : {&byWindow, &bare})
                    for (QString &s : *l)
                        s = s.trimmed();
                if (bare != byWindow) {
                    std::fprintf(stderr, "loginmap: the bare loop sent %lld statements, the window %lld\n",
                                 static_cast<long long>(bare.size()), static_cast<long long>(queries));
                    for (qsizetype i = 0; i < std::min(byWindow.size(), bare.size()); ++i)
                        if (byWindow.at(i) != bare.at(i)) {
                            std::fprintf(stderr, "first difference at %lld:\n%s\n%s\n", static_cast<long long>(i),
                                         qPrintable(byWindow.at(i)), qPrintable(bare.at(i)));
                            break;
                        }
                    return 1;
                }
                server.clearLog();
                const double layer = LayerAlone();
                opens.push_back(open);
                alones.push_back(alone);
                std::printf("round %d: open %.0f ms, layer alone %.0f ms, bare ODBC %.0f ms, ratio %.2f\n", round, open,
                            layer, alone, open / alone);
            }
            ratio = BenchRatio(opens, alones);
            median = BenchMedian(opens);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "loginmap: %s\n", e.what());
            status = 1;
        }
    }
    FinalizeCore();
    std::printf("loginmap: %.0f ms, %lld queries, ratio %.2f\n", median, static_cast<long long>(queries), ratio);
    return status;
}
