#include "editors/security/flogin_script.h"

#include "core/zksub_text.h"
#include "editors/fobjecteditor_ddl.h"

namespace {

const QString kGo = QStringLiteral("go");

QString Name(const QString &name, bool fromCatalogue)
{
    return fromCatalogue ? BracketCatalogName(name) : BracketName(name);
}

// A text the window knows from the catalogue, or one equal to what was
// loaded, is a catalogue name.
QString MapName(const QString &text, const QString &saved, bool fromCatalogue)
{
    return Name(text, fromCatalogue || (!saved.isEmpty() && text == saved));
}

// A blank cell leaves the server's default; a schema as loaded is written
// whatever it holds (blanks only among them).
bool HasSchema(const TLoginMapRow &row)
{
    return row.Schema == row.SavedSchema ? !row.Schema.isEmpty() : !TrimBlanks(row.Schema).isEmpty();
}

// The database, language and policy lines that CREATE and ALTER LOGIN share.
void LoginOptions(QStringList &Lines, const TLoginScriptState &s, const QString &prefix)
{
    Lines << prefix + QStringLiteral("DEFAULT_DATABASE = ") + Name(s.Database, s.DatabaseFromCatalogue)
          << QStringLiteral("    ,DEFAULT_LANGUAGE = ") + Name(s.Language, s.LanguageFromCatalogue);
    if (s.SqlAuth) {
        const auto onOff = [](bool on) { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); };
        Lines << QStringLiteral("    ,CHECK_POLICY     = ") + onOff(s.Policy)
              << QStringLiteral("    ,CHECK_EXPIRATION = ") + onOff(s.Expiration);
    }
}

QString CreateUserLine(const TLoginMapRow &row, const QString &login, int dbVer)
{
    const QString user = MapName(row.User, row.SavedUser, row.UserFromCatalogue);
    if (dbVer < 9)
        return QStringLiteral("EXEC sp_grantdbaccess ") + login + QStringLiteral(", ") + user;
    QString line = QStringLiteral("CREATE USER ") + user + QStringLiteral(" FOR LOGIN ") + login;
    if (HasSchema(row))
        line +=
            QStringLiteral(" WITH DEFAULT_SCHEMA = ") + MapName(row.Schema, row.SavedSchema, row.SchemaFromCatalogue);
    return line;
}

void MappingCreateLines(QStringList &Lines, const TLoginScriptState &s, const TLoginScriptContext &c,
                        const QString &login)
{
    for (const TLoginMapRow &row : s.Map) {
        if (!row.Mapped)
            continue;
        // The catalogue's name, leading blanks and all.
        const QString db = row.Database;
        Lines << DatabaseLine(db, db, c.LogonDatabase, c.ScriptMode, c.DatabaseOption, c.IsAzure)
              << CreateUserLine(row, login, c.DBVer) << kGo;
    }
}

void MappingAlterLines(QStringList &Lines, const TLoginScriptState &s, const TLoginScriptContext &c,
                       const QString &login)
{
    const bool v9 = c.DBVer >= 9;
    for (const TLoginMapRow &row : s.Map) {
        const bool tickChanged = row.Mapped != row.SavedMapped;
        const bool nameChanged = row.User != row.SavedUser;
        const bool schemaChanged = v9 && row.Schema != row.SavedSchema;
        if (!tickChanged && !nameChanged && !schemaChanged)
            continue;
        // Unticked rows keep their emptied cells: nothing to rename.
        if (!tickChanged && !row.Mapped)
            continue;
        // The catalogue's name, leading blanks and all.
        const QString db = row.Database;
        // The session may stand in any database: always the use line.
        Lines << DatabaseLine(db, db, c.LogonDatabase, false, 0, c.IsAzure);
        const QString saved = BracketCatalogName(row.SavedUser);
        if (tickChanged) {
            if (row.Mapped)
                Lines << CreateUserLine(row, login, c.DBVer);
            else
                Lines << (v9 ? QStringLiteral("DROP USER ") : QStringLiteral("EXEC sp_revokedbaccess ")) + saved;
            Lines << kGo;
        } else if (v9) {
            QString line = QStringLiteral("ALTER USER ") + saved + QStringLiteral(" WITH NAME = ")
                           + MapName(row.User, row.SavedUser, row.UserFromCatalogue);
            if (HasSchema(row))
                line += QStringLiteral(", DEFAULT_SCHEMA = ")
                        + MapName(row.Schema, row.SavedSchema, row.SchemaFromCatalogue);
            Lines << line << kGo;
        } else {
            Lines << QStringLiteral("EXEC sp_revokedbaccess ") + saved << kGo
                  << QStringLiteral("EXEC sp_grantdbaccess ") + login + QStringLiteral(", ")
                         + MapName(row.User, row.SavedUser, row.UserFromCatalogue)
                  << kGo;
        }
    }
}

} // namespace

QString NationalLiteral(const QString &text)
{
    return QStringLiteral("N") + QuoteSQLStr(text);
}

TLoginQueryTexts LoginQueryTexts(int dbVer, bool isAzure, const QString &useMaster)
{
    TLoginQueryTexts t;
    // The language is left-joined: a login whose stored language matches no
    // alias or name still opens, showing the stored text, so that the next
    // compile writes it back rather than the server default.
    if (isAzure) {
        // An Azure database cannot switch to master: the logins it sees.
        t.Login = QStringLiteral(
            "select case when a.type = 'G' then '0' when a.type = 'U' then '1' when a.type = 'S' then '2' "
            "end as logintype, a.default_database_name, coalesce(b.alias, a.default_language_name) as alias, "
            "a.is_disabled from sys.sql_logins a left outer join syslanguages b "
            "on ((a.default_language_name = b.alias or a.default_language_name = b.name) or "
            "(a.default_language_name is NULL and b.langid = @@default_langid)) where a.name = :Name;");
        t.LoginOpt = QStringLiteral(
            "select is_policy_checked, is_expiration_checked, '0' from sys.sql_logins where name = :NAME");
    } else if (dbVer >= 9) {
        t.Login = useMaster
                  + QStringLiteral(
                      "select case when o.type = 'G' then '0' when o.type = 'U' then '1' when o.type = 'S' then '2' "
                      "end as logintype, o.default_database_name, coalesce(l.alias, o.default_language_name) as "
                      "alias, o.is_disabled from sys.server_principals o left outer join syslanguages l "
                      "on ((o.default_language_name = l.alias or o.default_language_name = l.name) or "
                      "(o.default_language_name is NULL and l.langid = @@default_langid)) where o.name = :Name;");
        t.LoginOpt = useMaster
                     + QStringLiteral("select is_policy_checked, is_expiration_checked, "
                                      "LOGINPROPERTY(:NAME, 'IsLocked') from sys.sql_logins where name = :NAME");
    } else {
        t.Login = useMaster
                  + QStringLiteral("select case when o.isntname = '1' and o.isntgroup = '1' then '0' "
                                   "when o.isntname = '1' and o.isntgroup = '0' then '1' "
                                   "when o.isntname = '0' and o.isntgroup = '0' then '2' "
                                   "end as logintype, o.dbname, coalesce(l.alias, o.language) as alias, o.denylogin "
                                   "from syslogins o left outer join syslanguages l "
                                   "on ((o.language = l.alias or o.language = l.name) or "
                                   "(o.language is NULL and l.langid = @@default_langid)) where o.name = :Name;");
    }
    if (isAzure)
        t.User = QStringLiteral("select u.name, u.default_schema_name from sys.database_principals u "
                                "inner join sys.sql_logins l on u.sid = l.sid "
                                "where (u.type in ('U', 'S', 'G', 'C', 'K')) and (l.name = :NAME)");
    else if (dbVer >= 9)
        t.User = QStringLiteral("SELECT u.name, u.default_schema_name FROM sys.database_principals AS u "
                                "WHERE (u.type in ('U', 'S', 'G', 'C', 'K')) and (u.sid = suser_sid(:NAME))");
    else
        t.User = QStringLiteral("SELECT u.name FROM sysusers AS u "
                                "WHERE (((u.issqlrole != 1 and u.isapprole != 1 ) or (u.sid=0x00)) "
                                "and u.isaliased != 1 and u.hasdbaccess != 0) and (u.sid = suser_sid(:NAME))");
    t.DefaultLanguage = QStringLiteral("select alias from master.dbo.syslanguages where langid = @@default_langid");
    return t;
}

namespace {

const QString kHasPerms = QStringLiteral("case when perm.permission_name is null then '0' else '1' end as HasPerms ");
const QString kGranteeIs = QStringLiteral("and (select grantee.name from sys.server_principals grantee "
                                          "where perm.grantee_principal_id = grantee.principal_id ) = :NAME ");

QString ServerGrantQuery(const QString &securable)
{
    return QStringLiteral("SELECT prms.state, grantor.name as name, prms.permission_name "
                          "FROM sys.server_permissions AS prms "
                          "INNER JOIN sys.server_principals AS grantor "
                          "ON grantor.principal_id = prms.grantor_principal_id "
                          "INNER JOIN sys.server_principals AS grantee "
                          "ON grantee.principal_id = prms.grantee_principal_id ")
           + securable;
}

} // namespace

TPermissionGridConfig LoginPermissionConfig()
{
    const QString where = QStringLiteral("WHERE (prms.class = :CLASS) and (grantee.name = :GRANTEE) ");
    const QString order = QStringLiteral("order by prms.permission_name");

    TSecurableClass server;
    server.ListText = QStringLiteral("サーバー");
    server.Image = 5;
    server.ClassCode = QStringLiteral("100");
    server.Permissions = QStringList{"ADMINISTER BULK OPERATIONS",
                                     "ALTER ANY CONNECTION",
                                     "ALTER ANY CREDENTIAL",
                                     "ALTER ANY DATABASE",
                                     "ALTER ANY ENDPOINT",
                                     "ALTER ANY EVENT NOTIFICATION",
                                     "ALTER ANY LINKED SERVER",
                                     "ALTER ANY LOGIN",
                                     "ALTER RESOURCES",
                                     "ALTER SERVER STATE",
                                     "ALTER SETTINGS",
                                     "ALTER TRACE",
                                     "AUTHENTICATE SERVER",
                                     "CONNECT SQL",
                                     "CONTROL SERVER",
                                     "CREATE ANY DATABASE",
                                     "CREATE DDL EVENT NOTIFICATION",
                                     "CREATE ENDPOINT",
                                     "CREATE TRACE EVENT NOTIFICATION",
                                     "EXTERNAL ACCESS ASSEMBLY",
                                     "SHUTDOWN",
                                     "UNSAFE ASSEMBLY",
                                     "VIEW ANY DATABASE",
                                     "VIEW ANY DEFINITION",
                                     "VIEW SERVER STATE"};
    server.GrantQuery = ServerGrantQuery(
        where + QStringLiteral("and (cast(SERVERPROPERTY(N'servername') as nvarchar(4000)) = :SECURABLE) ") + order);

    // A permission on a login is matched by the securable login
    // (major_id), whoever granted it.
    TSecurableClass login;
    login.Image = 120;
    login.ClassCode = QStringLiteral("101");
    login.OnForm = QStringLiteral(" ON LOGIN::");
    login.Permissions = QStringList{"ALTER", "CONTROL", "IMPERSONATE", "VIEW DEFINITION"};
    login.GrantorIsSecurable = true;
    login.GrantQuery = ServerGrantQuery(QStringLiteral("INNER JOIN sys.server_principals AS sec "
                                                       "ON sec.principal_id = prms.major_id ")
                                        + where + QStringLiteral("and (sec.name = :SECURABLE) ") + order);

    TSecurableClass endpoint;
    endpoint.ListText = QStringLiteral("エンドポイント");
    endpoint.ClassCode = QStringLiteral("105");
    endpoint.OnForm = QStringLiteral(" ON ENDPOINT::");
    endpoint.Permissions = QStringList{"ALTER", "CONNECT", "CONTROL", "TAKE OWNERSHIP", "VIEW DEFINITION"};
    endpoint.GrantQuery = ServerGrantQuery(QStringLiteral("INNER JOIN sys.endpoints AS sec "
                                                          "ON sec.endpoint_id = prms.major_id ")
                                           + where + QStringLiteral("and (sec.name = :SECURABLE) ") + order);

    TPermissionGridConfig c;
    TSecurableClass group = login, windows = login, sql = login;
    group.ListText = QStringLiteral("Windows グループ");
    windows.ListText = QStringLiteral("Windows ログイン");
    sql.ListText = QStringLiteral("SQLServer ログイン");
    c.Classes = {server, group, windows, sql, endpoint};
    // The server is listed always, so that a login without any server
    // permission can still be given one.
    c.SecurableQuery =
        QStringLiteral("select cast(SERVERPROPERTY(N'servername') as nvarchar(4000)) as ResName, '0' as ResType, "
                       "case when exists (select * from sys.server_permissions perm "
                       "inner join sys.server_principals grantee on perm.grantee_principal_id = grantee.principal_id "
                       "where perm.class = 100 and grantee.name = :NAME) then '1' else '0' end as HasPerms "
                       "union select distinct cast(o.name as nvarchar(4000)) as ResName, "
                       "case when o.type = 'G' then '1' when o.type = 'U' then '2' when o.type = 'S' then '3' "
                       "end as ResType, ")
        + kHasPerms
        + QStringLiteral("from sys.server_principals o left outer join sys.server_permissions perm "
                         "on perm.major_id = o.principal_id and perm.class = 101 ")
        + kGranteeIs
        + QStringLiteral("where o.type in ('G', 'U', 'S') "
                         "union select cast(e.name as nvarchar(4000)) as ResName, '4' as ResType, ")
        + kHasPerms
        + QStringLiteral("from sys.endpoints e left outer join sys.server_permissions perm "
                         "on perm.major_id = e.endpoint_id and perm.class = 105 ")
        + kGranteeIs + QStringLiteral("order by ResName");
    c.ClassOf = [](const QString &resType) {
        bool ok = false;
        const int t = resType.trimmed().toInt(&ok);
        return ok && t >= 0 && t <= 3 ? t : 4;
    };
    return c;
}

void LoginCreateScript(QStringList &Lines, const TLoginScriptState &s, const TLoginScriptContext &c)
{
    // An existing login's script (its source page, script output) names the
    // catalogue's login.
    const QString name = Name(s.Name, !s.IsNew);
    // An existing login's password is not readable: its script carries the
    // empty text.
    const QString password = NationalLiteral(s.IsNew ? s.Password1 : QString());
    if (c.DBVer >= 9) {
        Lines << QStringLiteral("CREATE LOGIN ") + name + (s.SqlAuth ? QString() : QStringLiteral(" FROM WINDOWS"))
                     + QStringLiteral(" WITH");
        QString prefix = QStringLiteral("    ");
        if (s.SqlAuth) {
            Lines << QStringLiteral("    PASSWORD = ") + password;
            prefix = QStringLiteral("    ,");
        }
        if (!c.IsAzure)
            LoginOptions(Lines, s, prefix);
        Lines << kGo;
        if (s.Deny)
            Lines << QStringLiteral("ALTER LOGIN ") + name + QStringLiteral(" DISABLE") << kGo;
    } else if (s.SqlAuth) {
        Lines << QStringLiteral("EXEC sp_addlogin ") + NationalLiteral(s.Name) + QStringLiteral(", ") + password
                     + QStringLiteral(", ") + NationalLiteral(s.Database) + QStringLiteral(", ")
                     + NationalLiteral(s.Language)
              << kGo;
    } else {
        Lines << (s.Deny ? QStringLiteral("EXEC sp_denylogin ") : QStringLiteral("EXEC sp_grantlogin ")) + name << kGo
              << QStringLiteral("EXEC sp_defaultdb ") + name + QStringLiteral(", ")
                     + Name(s.Database, s.DatabaseFromCatalogue)
              << kGo
              << QStringLiteral("EXEC sp_defaultlanguage ") + name + QStringLiteral(", ")
                     + Name(s.Language, s.LanguageFromCatalogue)
              << kGo;
    }
    MappingCreateLines(Lines, s, c, name);
}

void LoginAlterScript(QStringList &Lines, const TLoginScriptState &s, const TLoginScriptContext &c)
{
    // An existing login's name is the catalogue's.
    const QString name = Name(s.Name, !s.IsNew);
    const bool boxChanged = s.Password1Changed || s.Password2Changed;
    const bool passwordChanged = s.SqlAuth && s.Password1 == s.Password2 && boxChanged;
    if (c.DBVer >= 9) {
        const int start = int(Lines.size());
        if (!c.IsAzure || boxChanged)
            Lines << QStringLiteral("ALTER LOGIN ") + name + QStringLiteral(" WITH");
        QString prefix = QStringLiteral("    ");
        if (passwordChanged || s.Unlock) {
            Lines << QStringLiteral("    PASSWORD = ") + NationalLiteral(s.Password1)
                         + (s.Unlock && !c.IsAzure ? QStringLiteral(" UNLOCK") : QString());
            prefix = QStringLiteral("    ,");
        }
        if (!c.IsAzure)
            LoginOptions(Lines, s, prefix);
        if (Lines.size() > start)
            Lines << kGo;
        if (s.DenyChanged)
            Lines << QStringLiteral("ALTER LOGIN ") + name
                         + (s.Deny ? QStringLiteral(" DISABLE") : QStringLiteral(" ENABLE"))
                  << kGo;
    } else {
        if (passwordChanged)
            Lines << QStringLiteral("EXEC sp_password NULL, ") + NationalLiteral(s.Password1) + QStringLiteral(", ")
                         + name
                  << kGo;
        Lines << QStringLiteral("EXEC sp_defaultdb ") + name + QStringLiteral(", ")
                     + Name(s.Database, s.DatabaseFromCatalogue)
              << kGo
              << QStringLiteral("EXEC sp_defaultlanguage ") + name + QStringLiteral(", ")
                     + Name(s.Language, s.LanguageFromCatalogue)
              << kGo;
        if (s.DenyChanged)
            Lines << (s.Deny ? QStringLiteral("EXEC sp_denylogin ") : QStringLiteral("EXEC sp_grantlogin ")) + name
                  << kGo;
    }
    MappingAlterLines(Lines, s, c, name);
}

void LoginDropScript(QStringList &Lines, const TLoginScriptState &s, const TLoginScriptContext &c)
{
    // An existing login's name is the catalogue's.
    const QString name = Name(s.Name, !s.IsNew);
    if (c.DBVer >= 9)
        Lines << QStringLiteral("DROP LOGIN ") + name;
    else
        Lines << (s.SqlAuth ? QStringLiteral("EXEC sp_droplogin ") : QStringLiteral("EXEC sp_revokelogin ")) + name;
    Lines << kGo;
}

bool IsBlankPasswordLine(const QString &line, int dbVer)
{
    QString value;
    if (dbVer >= 9) {
        static const QString clause = QStringLiteral("PASSWORD =");
        if (!line.contains(clause))
            return false;
        value = QString(line).remove(clause).trimmed();
    } else {
        static const QString call = QStringLiteral("EXEC sp_addlogin ");
        if (!line.contains(call))
            return false;
        value = line.section(QLatin1Char(','), 1, 1).trimmed();
    }
    // N'' is as empty as ''.
    if (value.startsWith(QLatin1String("N'"), Qt::CaseInsensitive))
        value.remove(0, 1);
    return value.remove(QLatin1Char('\'')).trimmed().isEmpty();
}
