/*
 * Wraps one connection and one shared query for a window's session. The lookups follow one
 * pattern: close the query, set its text, bind it to Connection, open it, read the first field and
 * close it again, with a fallback value in place of an exception. ExecSQL differs in that it
 * passes errors on. Because the query is shared, a lookup that needs another lookup's result has
 * to fetch it before setting its own text.
 */
#include "core/dsqlserver.h"

#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub.h"

#include <QStringList>

namespace {

// The ODBC driver a user can choose in the settings root ("ODBCDriver");
// the environment ($ZK_ODBC_DRIVER) and the connection's own parameter
// come first.
void applyDriverSetting()
{
    TzkRegistry reg(HKEY_CURRENT_USER, KEY_READ);
    QString driver;
    if (reg.OpenKeyReadOnly(ZK_REG_ROOT))
        driver = reg.GetString(QStringLiteral("ODBCDriver"), QString()).trimmed();
    // Reached also when the key could not be opened, then with an empty text. The default is set
    // on the class, not on this object's Connection.
    TFDConnection::SetDefaultODBCDriver(driver);
}

} // namespace

TdmSQLServer::TdmSQLServer(QObject *owner)
    : QObject(owner)
    , Connection(new TFDConnection(this))
    , qryGeneral(new TFDQuery(this))
{
    setObjectName(QStringLiteral("dmSQLServer"));
    Connection->setObjectName(QStringLiteral("Connection"));
    qryGeneral->setObjectName(QStringLiteral("qryGeneral"));
    Connection->Params().SetValue(QStringLiteral("DriverID"), QStringLiteral("MSSQL"));
    qryGeneral->SetConnection(Connection);
    // The setting is optional, so a failure to read it must not keep the module from being
    // constructed.
    try {
        applyDriverSetting();
    } catch (const std::exception &) {
        // An unreadable setting leaves the default driver.
    }
}

TdmSQLServer::~TdmSQLServer() = default;

// This and the next three read the parameters as they are set now, without asking the server;
// GetLoginUser is the one that asks.
QString TdmSQLServer::Login() const
{
    return Connection->Params().Value(QStringLiteral("User_Name"));
}

QString TdmSQLServer::Password() const
{
    return Connection->Params().Value(QStringLiteral("Password"));
}

QString TdmSQLServer::Server() const
{
    return Connection->Params().Value(QStringLiteral("Server"));
}

QString TdmSQLServer::DataBase() const
{
    return Connection->Params().Value(QStringLiteral("DataBase"));
}

int TdmSQLServer::GetDBVersion(int FixedVer)
{
    Q_UNUSED(FixedVer)
    int version = 99;
    try {
        qryGeneral->Close();
        qryGeneral->SetSQL(QStringLiteral("select SERVERPROPERTY('productversion')"));
        // The query is a public member, so each lookup binds it to this module's connection again
        // before opening it.
        qryGeneral->SetConnection(Connection);
        qryGeneral->Open();
        const QString text = qryGeneral->Fields(0)->AsString();
        const qsizetype dot = text.indexOf(QLatin1Char('.'));
        bool ok = false;
        // Takes the digits before the first dot: "15.0.2000.5" gives 15. A text without a dot, or
        // with something other than a number before it, leaves ok false and the version at 99.
        const int major = dot < 0 ? 0 : text.left(dot).toInt(&ok);
        if (ok)
            version = major;
    } catch (const std::exception &) {
        version = 99;
    }
    qryGeneral->Close();
    return version;
}

QString TdmSQLServer::GetLoginUser()
{
    QString user;
    try {
        qryGeneral->Close();
        qryGeneral->SetSQL(QStringLiteral("select User_Name()"));
        qryGeneral->SetConnection(Connection);
        qryGeneral->Open();
        user = qryGeneral->Fields(0)->AsString();
    } catch (const std::exception &) {
        user = QStringLiteral("dbo");
    }
    qryGeneral->Close();
    return user;
}

QString TdmSQLServer::GetDefSchema()
{
    QString schema;
    try {
        qryGeneral->Close();
        // Has to come before SetSQL, since GetLoginUser replaces the text of the same query and
        // closes it. If it fails it returns "dbo", and the search goes on with that name.
        const QString user = GetLoginUser();
        // The N in front of the quoted name makes it a Unicode literal, so names outside the
        // database's code page still match.
        qryGeneral->SetSQL(QStringLiteral("SELECT default_schema_name   FROM sys.database_principals  "
                                          "WHERE type in ('U', 'S', 'G', 'C', 'K')   AND name = N")
                           + QuoteSQLStr(user));
        qryGeneral->SetConnection(Connection);
        qryGeneral->Open();
        schema = qryGeneral->Fields(0)->AsString();
    } catch (const std::exception &) {
        schema = QStringLiteral("dbo");
    }
    qryGeneral->Close();
    return schema;
}

QString TdmSQLServer::GetSQLDriverName()
{
    if (!Connection->Connected())
        return QString();
    QString result;
    try {
        QStringList report;
        Connection->GetInfoReport(report);
        const QString key = QStringLiteral("Driver name = ");
        // Takes the first line that holds the key and cuts only the key out of it: "Driver name =
        // X" gives "X". With no such line, or an error from the report, the result stays empty.
        for (const QString &line : std::as_const(report)) {
            if (line.contains(key)) {
                result = line;
                result.remove(key);
                break;
            }
        }
    } catch (const std::exception &) {
    }
    return result;
}

void TdmSQLServer::ExecSQL(const QString &S)
{
    qryGeneral->Close();
    qryGeneral->ClearSQL();
    qryGeneral->SetSQL(TrimBlanks(RemoveCR(S)));
    try {
        // The query is closed on both paths, and the bare throw passes on the original exception
        // with its type intact.
        qryGeneral->ExecSQL();
    } catch (...) {
        qryGeneral->Close();
        throw;
    }
    qryGeneral->Close();
}

void TdmSQLServer::ApplyAutoTran()
{
    // Copies the option as it is at this moment; a later change of zkOption reaches the connection
    // only through another call.
    Connection->SetAutoTran(zkOption.AutoTran);
}
