/*
 * Builds the T-SQL that creates, alters or drops a server login, and reads an edited login script
 * back to work out which statements a change needs. Two kinds of input feed it: the window's state
 * goes through the create, alter and drop builders, while source text goes through
 * ParseLoginSource, then LoginSourceRoad, then LoginSourceScript, which expects the road chosen
 * for the same parsed text. Both paths share the user mapping code, which compares current cells
 * with saved ones. The builders append to the caller's line list and end batches with a "go" line.
 * BatchTransaction stands apart and sorts a finished batch by whether it can run inside a user
 * transaction. The catalogue queries and the permission grid's setup are supplied here as well, as
 * plain text and data.
 */
#include "editors/security/flogin_script.h"

#include "core/zksub_text.h"
#include "editors/fobjecteditor_ddl.h"
#include "platform/db/dbsql.h"

#include <QRegularExpression>

namespace {

const QString kGo = QStringLiteral("go");

// The flag picks the bracketing routine: one for a name known exactly as the catalogue holds it,
// one for a name typed by the user. Passing the wrong flag can make the script address a different
// object, so the flag has to travel with the text it describes.
QString Name(const QString &name, bool fromCatalogue)
{
    return fromCatalogue ? BracketCatalogName(name) : BracketName(name);
}

// A text the window knows from the catalogue, or one equal to what was
// loaded, is a catalogue name.
QString MapName(const QString &text, const QString &saved, bool fromCatalogue)
{
    // An empty saved value never counts as a match. A row that had no user before therefore
    // doesn't turn an empty cell into a catalogue name merely because both texts are empty.
    return Name(text, fromCatalogue || (!saved.isEmpty() && text == saved));
}

// A blank cell leaves the server's default; a schema as loaded is written
// whatever it holds (blanks only among them).
bool HasSchema(const TLoginMapRow &row)
{
    // With a saved schema of "" and a cell of two blanks, the texts differ, the trimmed cell is
    // empty and no schema is written. With two blanks saved and two blanks in the cell they are
    // equal, so the schema is written as it stands.
    return row.Schema == row.SavedSchema ? !row.Schema.isEmpty() : !TrimBlanks(row.Schema).isEmpty();
}

// The database, language and policy lines that CREATE and ALTER LOGIN share.
void LoginOptions(QStringList &Lines, const TLoginScriptState &s, const QString &prefix)
{
    // Only the first line takes the caller's prefix, because only the caller knows whether a
    // PASSWORD line came before it: four blanks when this is the first option, four blanks and a
    // comma when it follows one. The later lines always follow another option, so their comma is
    // fixed.
    Lines << prefix + QStringLiteral("DEFAULT_DATABASE = ") + Name(s.Database, s.DatabaseFromCatalogue)
          << QStringLiteral("    ,DEFAULT_LANGUAGE = ") + Name(s.Language, s.LanguageFromCatalogue);
    // CHECK_POLICY and CHECK_EXPIRATION belong to SQL logins only; the server refuses them on a
    // Windows login.
    if (s.SqlAuth) {
        const auto onOff = [](bool on) { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); };
        Lines << QStringLiteral("    ,CHECK_POLICY     = ") + onOff(s.Policy)
              << QStringLiteral("    ,CHECK_EXPIRATION = ") + onOff(s.Expiration);
    }
}

// Expects `login` already bracketed, since it is joined in unchanged, while the user and schema
// are bracketed here. Below version 9 the mapping is made by sp_grantdbaccess, login first and
// user second, and the row's schema is not used.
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

// Writes a use line, the user statement and a "go" for each ticked row, without looking at the
// saved cells. This suits a script that builds the mapping from nothing; changes to an existing
// mapping go through MappingAlterLines.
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

// Writes only the difference between a row and its saved cells. A newly ticked row creates the
// user and an unticked one drops it. A row still ticked whose user goes from u1 to u2 gives ALTER
// USER [u1] WITH NAME = [u2]. Rows without a difference add nothing, not even their use line.
void MappingAlterLines(QStringList &Lines, const TLoginScriptState &s, const TLoginScriptContext &c,
                       const QString &login)
{
    const bool v9 = c.DBVer >= 9;
    for (const TLoginMapRow &row : s.Map) {
        const bool tickChanged = row.Mapped != row.SavedMapped;
        const bool nameChanged = row.User != row.SavedUser;
        // Schemas count from version 9 on. Below it a differing schema cell is no change, which
        // keeps a user from being revoked and granted again for a value the old procedures can't
        // carry.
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
        // The server still knows the user under the saved name, so drop, revoke and rename address
        // that one. An unticked row's own cell has been emptied and could not name the user to
        // drop.
        const QString saved = BracketCatalogName(row.SavedUser);
        if (tickChanged) {
            if (row.Mapped)
                Lines << CreateUserLine(row, login, c.DBVer);
            else
                Lines << (v9 ? QStringLiteral("DROP USER ") : QStringLiteral("EXEC sp_revokedbaccess ")) + saved;
            Lines << kGo;
        } else if (v9) {
            // NAME is written even when only the schema differs, and then repeats the current
            // name. That keeps the clause valid and lets the schema always follow with a comma.
            QString line = QStringLiteral("ALTER USER ") + saved + QStringLiteral(" WITH NAME = ")
                           + MapName(row.User, row.SavedUser, row.UserFromCatalogue);
            if (HasSchema(row))
                line += QStringLiteral(", DEFAULT_SCHEMA = ")
                        + MapName(row.Schema, row.SavedSchema, row.SchemaFromCatalogue);
            Lines << line << kGo;
        } else {
            // Below version 9 a rename is done as a revoke followed by a new grant. The order
            // matters, because the login has to lose its old user in the database before it can be
            // given another one there.
            Lines << QStringLiteral("EXEC sp_revokedbaccess ") + saved << kGo
                  << QStringLiteral("EXEC sp_grantdbaccess ") + login + QStringLiteral(", ")
                         + MapName(row.User, row.SavedUser, row.UserFromCatalogue)
                  << kGo;
        }
    }
}

} // namespace

// The N prefix makes the literal Unicode, so characters outside the database's code page survive.
// Empty text gives N'', a form that IsBlankPasswordLine has to recognise.
QString NationalLiteral(const QString &text)
{
    return QStringLiteral("N") + QuoteSQLStr(text);
}

// Picks the query texts by server kind. The Login query returns the same four columns in each
// variant: login type, default database, language and the disabled or denied state. Types are '0'
// for a Windows group, '1' for a Windows login and '2' for a SQL login. The securable list in
// LoginPermissionConfig numbers the same kinds '1', '2' and '3', so the two codes must not be
// mixed.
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
        // The third column is the lock state. Here it is a fixed '0', where the version 9 text
        // asks LOGINPROPERTY, so that both texts give three columns in the same order.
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
    // The User texts carry no use line and so answer for the database the session stands in; run
    // them once per database to collect the mapping. User and login are matched by SID, because
    // their names may differ. Below version 9 only the user name comes back, with no schema column
    // to read.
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

// Meant for the left joins in LoginPermissionConfig: a securable with no matching permission row
// has a null permission_name and gets '0', any other gets '1'.
const QString kHasPerms = QStringLiteral("case when perm.permission_name is null then '0' else '1' end as HasPerms ");
// This has to be appended to the ON part of the left join, before the "where". Moved into the
// "where", it would remove the securables on which the login holds nothing, and they could no
// longer be picked for a first grant.
const QString kGranteeIs = QStringLiteral("and (select grantee.name from sys.server_principals grantee "
                                          "where perm.grantee_principal_id = grantee.principal_id ) = :NAME ");

// The caller passes everything that follows the common joins: further joins first, then the
// "where", then the order. The grantee join is part of the base, so `grantee.name` can be used in
// the passed text, as can `prms`.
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

// Describes the securables a login can hold permissions on, for the permission grid. The position
// in Classes, the ResType numbers in SecurableQuery and the result of ClassOf are one numbering: 0
// server, 1 Windows group, 2 Windows login, 3 SQL login, 4 endpoint. Adding or moving a class
// means changing all three together. The class codes 100, 101 and 105 must likewise agree with the
// perm.class tests in SecurableQuery.
TPermissionGridConfig LoginPermissionConfig()
{
    const QString where = QStringLiteral("WHERE (prms.class = :CLASS) and (grantee.name = :GRANTEE) ");
    const QString order = QStringLiteral("order by prms.permission_name");

    // No OnForm is set for the server, because a server permission is granted without an ON
    // clause.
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
    // The server is a single securable without an id to join on, so the chosen name is compared
    // with the server's own name. The cast matches the one in SecurableQuery, which is where that
    // name comes from.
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
    // The three kinds of login share their permissions, class code and query and differ only in
    // the caption. Copies are taken so that a change to `login` above reaches all of them.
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
    // Turns ResType into a position in Classes. "2" gives 2; "4", an empty text or anything that
    // is not a number gives 4, the last class, so the result always stays inside the list of five.
    c.ClassOf = [](const QString &resType) {
        bool ok = false;
        const int t = resType.trimmed().toInt(&ok);
        return ok && t >= 0 && t <= 3 ? t : 4;
    };
    return c;
}

// Writes the full script of a login: the login itself, its disabled state where that takes a
// statement of its own, then its users. For a SQL login from version 9 on, the PASSWORD line comes
// first and the other options follow with a leading comma.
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
        // The database, language and policy options are left out for Azure, whose CREATE LOGIN
        // does not accept them.
        if (!c.IsAzure)
            LoginOptions(Lines, s, prefix);
        Lines << kGo;
        // CREATE LOGIN has no option for a disabled login, so the state needs a second statement,
        // in a batch after the one that creates the login.
        if (s.Deny)
            Lines << QStringLiteral("ALTER LOGIN ") + name + QStringLiteral(" DISABLE") << kGo;
    } else if (s.SqlAuth) {
        // sp_addlogin takes the new login, password, database and language as string values. The
        // raw name goes in as a literal here, because the brackets of `name` would become part of
        // the login's name.
        Lines << QStringLiteral("EXEC sp_addlogin ") + NationalLiteral(s.Name) + QStringLiteral(", ") + password
                     + QStringLiteral(", ") + NationalLiteral(s.Database) + QStringLiteral(", ")
                     + NationalLiteral(s.Language)
              << kGo;
    } else {
        // For a Windows account the grant or deny call is what makes the login known to the
        // server, so it has to come before the calls that set its default database and language.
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

// Writes the statements that bring an existing login to the window's state. The default database
// and language are written whether or not they changed, except on Azure; the password, the
// disabled state and the user mapping are written only where something asks for them.
void LoginAlterScript(QStringList &Lines, const TLoginScriptState &s, const TLoginScriptContext &c)
{
    // An existing login's name is the catalogue's.
    const QString name = Name(s.Name, !s.IsNew);
    const bool boxChanged = s.Password1Changed || s.Password2Changed;
    // A new password counts only for a SQL login, only after one of the boxes was edited, and only
    // when both boxes agree. An untouched box of an existing login may hold placeholder blanks, so
    // its text alone says nothing about a change.
    const bool passwordChanged = s.SqlAuth && s.Password1 == s.Password2 && boxChanged;
    if (c.DBVer >= 9) {
        // The caller's list may already hold lines, so the "go" further down depends on whether
        // this part added any. On Azure with nothing edited it adds none, and a lone "go" is
        // avoided.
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
        // Enabling and disabling can't be combined with the WITH options, so the state gets an
        // ALTER LOGIN of its own, and only when it changed.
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

// Drops the login only; its users in the databases are not touched by this script. Below version 9
// the procedure depends on the kind of login: sp_droplogin for a SQL login, sp_revokelogin for a
// Windows one.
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

// Works on single script lines in the layout the builders here write, not on free SQL. For version
// 9 the line "    PASSWORD = N''" loses the clause, then the N, then the quotes, and the empty
// rest means a blank password. Below version 9 the password is the second comma-separated part of
// an sp_addlogin line. A password made of blanks alone counts as empty too.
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

// --- The source page ---------------------------------------------------------------

namespace {

// The options of CREATE LOGIN after WITH; false at anything not known.
bool ReadLoginOptions(TSqlTokenReader &r, TLoginSourceCreate &c, bool windows)
{
    do {
        QString option;
        if (!r.Name(&option) || !r.Char('='))
            return false;
        option = option.toUpper();
        if (option == QLatin1String("DEFAULT_DATABASE")) {
            QString v;
            if (!r.Name(&v))
                return false;
            c.DefaultDatabase = v;
        } else if (option == QLatin1String("DEFAULT_LANGUAGE")) {
            QString v;
            const TSqlToken *number = r.Take(TSqlToken::ttNumber);
            if (number)
                v = number->Raw;
            else if (!r.Name(&v))
                return false;
            c.DefaultLanguage = v;
        } else if (windows) {
            return false;
        } else if (option == QLatin1String("PASSWORD")) {
            if (const TSqlToken *s = r.Take(TSqlToken::ttString)) {
                // The raw token is kept, quotes and prefix included, so that it can be put back
                // into a statement without quoting it again. Whether it is empty is judged by the
                // value inside the quotes.
                c.Password = s->Raw;
                c.PasswordBlank = s->Value.isEmpty();
            } else if (const TSqlToken *h = r.Take(TSqlToken::ttHex)) {
                c.Password = h->Raw;
            } else {
                return false;
            }
            for (;;) {
                if (r.Word("HASHED"))
                    c.Hashed = true;
                else if (r.Word("MUST_CHANGE"))
                    c.MustChange = true;
                else
                    break;
            }
        } else if (option == QLatin1String("SID")) {
            const TSqlToken *h = r.Take(TSqlToken::ttHex);
            if (!h)
                return false;
            c.Sid = h->Raw;
        } else if (option == QLatin1String("CHECK_POLICY")) {
            if (!r.OnOff(&c.CheckPolicy))
                return false;
        } else if (option == QLatin1String("CHECK_EXPIRATION")) {
            if (!r.OnOff(&c.CheckExpiration))
                return false;
        } else if (option == QLatin1String("CREDENTIAL")) {
            QString v;
            if (!r.Name(&v))
                return false;
            c.Credential = v;
        } else {
            return false;
        }
    } while (r.Char(','));
    return true;
}

} // namespace

// Sorts the batches of a login script into what the window understands (the CREATE LOGIN, one
// ENABLE or DISABLE, and one CREATE USER per database) and the rest, which goes to Others in its
// original wording. Nothing is dropped silently except empty batches and batches of use lines
// alone, whose effect is remembered in `database`.
TLoginSource ParseLoginSource(const QString &text, const QString &loginName)
{
    TLoginSource source;
    source.Text = text;
    QString database;
    // Statements may name the login by its loaded name or by the name the text creates. The second
    // counts only once the CREATE LOGIN has been read, so batches placed before it are matched
    // against the loaded name alone.
    const auto isTheLogin = [&](const QString &name) {
        return name == loginName || (source.Create.Found && name == source.Create.Name);
    };
    for (const QString &batch : SplitScriptBatches(TextToList(text))) {
        if (TrimBlanks(batch).isEmpty())
            continue;
        // The database in force before this batch is what Others has to record. The batch's own
        // use lines move `database` on, but they are still part of its text and will run again
        // with it.
        const QString before = database;
        TSqlTokenReader r(batch);
        bool known = true;
        bool statement = false;
        while (known && !r.AtEnd()) {
            if (r.Word("USE")) {
                known = r.Name(&database);
                r.EndStatement();
                continue;
            }
            // One statement to a batch besides its use lines.
            if (statement) {
                known = false;
                break;
            }
            statement = true;
            // Each attempt reads ahead on a copy of the reader, and `r` takes over the position
            // only on success. A failed attempt therefore leaves the next one to start from the
            // same token.
            TSqlTokenReader look = r;
            if (look.Word("CREATE") && look.Word("LOGIN") && !source.Create.Found) {
                r = look;
                TLoginSourceCreate &c = source.Create;
                c.Found = true;
                c.Batch = batch;
                bool read = r.Name(&c.Name);
                if (read && r.Word("WITH")) {
                    c.Kind = TLoginSourceCreate::lkSql;
                    read = ReadLoginOptions(r, c, false);
                } else if (read && r.Word("FROM")) {
                    if (r.Word("WINDOWS")) {
                        c.Kind = TLoginSourceCreate::lkWindows;
                        if (r.Word("WITH"))
                            read = ReadLoginOptions(r, c, true);
                    } else {
                        c.Kind = TLoginSourceCreate::lkOther;
                        read = false;
                    }
                } else {
                    read = false;
                }
                r.EndStatement();
                // Recognised demands that the options were understood and that nothing follows the
                // statement. "CREATE LOGIN a WITH PASSWORD = 'x' SELECT 1" is found but not
                // recognised, and its whole batch stays available in c.Batch.
                c.Recognised = read && r.AtEnd();
                // The statement is the login's whatever else its batch holds.
                known = true;
                break;
            }
            look = r;
            if (look.Word("ALTER") && look.Word("LOGIN")) {
                QString name;
                std::optional<bool> disable;
                if (look.Name(&name) && isTheLogin(name)) {
                    if (look.Word("DISABLE"))
                        disable = true;
                    else if (look.Word("ENABLE"))
                        disable = false;
                }
                look.EndStatement();
                // Only the first ENABLE or DISABLE for this login is taken, and only when it is
                // all that is left of the batch. A second one, or an ALTER LOGIN with other
                // options, goes to Others and runs as written.
                known = disable.has_value() && !source.Disable && look.AtEnd();
                if (known) {
                    source.Disable = disable;
                    r = look;
                }
                continue;
            }
            look = r;
            if (look.Word("CREATE") && look.Word("USER")) {
                TLoginSourceUser u;
                u.Database = database;
                known = look.Name(&u.User) && (look.Word("FOR") || look.Word("FROM")) && look.Word("LOGIN")
                        && look.Name(&u.Login) && isTheLogin(u.Login);
                if (known && look.Word("WITH")) {
                    QString schema;
                    known = look.Word("DEFAULT_SCHEMA") && look.Char('=') && look.Name(&schema);
                    u.Schema = schema;
                }
                look.EndStatement();
                // A user needs a database named by an earlier use line; without one it can't be
                // assigned to a mapping row, so the batch is left to Others. The loop below does
                // the same with a second user for a database already taken, since a login has one
                // user in each database.
                known = known && look.AtEnd() && !database.isEmpty();
                for (const TLoginSourceUser &other : std::as_const(source.Users))
                    known = known && other.Database != u.Database;
                if (known) {
                    source.Users << u;
                    r = look;
                }
                continue;
            }
            known = false;
        }
        if (!known)
            source.Others << TLoginSourceBatch{before, batch};
    }
    return source;
}

QString LoginSourceName(const TLoginSource &source, const QString &loadedName)
{
    return source.Create.Found && !source.Create.Name.isEmpty() ? source.Create.Name : loadedName;
}

QString TransactionRefusingProcedures()
{
    return QStringLiteral("sp_(addrolemember|droprolemember|addsrvrolemember|dropsrvrolemember|addlogin|droplogin|"
                          "grantlogin|revokelogin|denylogin|defaultdb|defaultlanguage|password|grantdbaccess|"
                          "revokedbaccess|addrole|droprole|adduser|dropuser|change_users_login|changedbowner|"
                          "addapprole|dropapprole|approlepassword)");
}

namespace {

// The pattern keeps its alternatives inside one group, so ^ and $ apply to all of them:
// sp_addlogin matches, while sp_addlogins or a longer name containing it does not.
bool RefusingProcedure(const QString &name)
{
    static const QRegularExpression exact(QStringLiteral("^") + TransactionRefusingProcedures() + QStringLiteral("$"),
                                          QRegularExpression::CaseInsensitiveOption);
    return exact.match(name).hasMatch();
}

// Words that start a statement: a call's bare-word argument is never one.
bool StatementWord(const QString &word)
{
    // Without this list, a statement that follows a call without arguments would be taken for its
    // argument: in "EXEC sp_change_users_login SELECT 1" the word SELECT has to end the call
    // instead.
    static const QStringList words{"ALTER",    "BACKUP", "BEGIN",    "COMMIT",  "CREATE", "DBCC",      "DECLARE",
                                   "DELETE",   "DENY",   "DROP",     "END",     "EXEC",   "EXECUTE",   "GOTO",
                                   "GRANT",    "IF",     "INSERT",   "MERGE",   "PRINT",  "RAISERROR", "RESTORE",
                                   "RETURN",   "REVOKE", "ROLLBACK", "SAVE",    "SELECT", "SET",       "THROW",
                                   "TRUNCATE", "UPDATE", "USE",      "WAITFOR", "WHILE",  "WITH"};
    return words.contains(word, Qt::CaseInsensitive);
}

// One call of a procedure that refuses a user transaction, "EXEC
// [schema.]sp_x arg, @name = arg, ..." with literals, names or NULL as its
// arguments; the EXEC may be left out by the batch's first statement.
bool ReadRefusingCall(TSqlTokenReader &r, bool first)
{
    TSqlTokenReader look = r;
    // EXEC (N'...'): a text run of its own, which counts when it is nothing
    // but such calls itself.
    TSqlTokenReader text = r;
    if ((text.Word("EXEC") || text.Word("EXECUTE")) && text.Char('(')) {
        // Only a single literal between the parentheses is accepted; a joined text or a variable
        // fails at the closing parenthesis or before it. The literal is judged by BatchTransaction
        // in turn, and since it is shorter than the batch around it, the nesting comes to an end.
        const TSqlToken *literal = text.Take(TSqlToken::ttString);
        if (!literal || !text.Char(')') || BatchTransaction(literal->Value) != btCallsOnly)
            return false;
        text.EndStatement();
        r = text;
        return true;
    }
    if (!look.Word("EXEC") && !look.Word("EXECUTE") && !first)
        return false;
    QString procedure;
    if (!look.Name(&procedure))
        return false;
    // master.dbo.sp_x, master..sp_x
    while (look.Char('.')) {
        QString part;
        if (look.Name(&part))
            procedure = part;
    }
    if (!RefusingProcedure(procedure))
        return false;
    const auto value = [&look] {
        if (look.Take(TSqlToken::ttString) || look.Take(TSqlToken::ttName) || look.Take(TSqlToken::ttHex))
            return true;
        TSqlTokenReader sign = look;
        sign.Char('-');
        if (sign.Take(TSqlToken::ttNumber)) {
            look = sign;
            return true;
        }
        // A bare word is accepted as a value, which covers NULL, but a variable is not. In "EXEC
        // sp_addlogin @x" the call ends before @x, the next read finds no call there, and the
        // batch comes out as mixed.
        TSqlTokenReader word = look;
        QString text;
        if (!word.Name(&text) || StatementWord(text) || text.startsWith(QLatin1Char('@')))
            return false;
        look = word;
        return true;
    };
    const auto argument = [&] {
        TSqlTokenReader named = look;
        QString name;
        if (named.Name(&name) && name.startsWith(QLatin1Char('@')) && named.Char('='))
            look = named;
        return value();
    };
    if (argument()) {
        while (look.Char(','))
            if (!argument())
                return false;
    }
    look.EndStatement();
    r = look;
    return true;
}

} // namespace

namespace {

// The procedure a call names from token `i` on ("[db.][schema.]name", a part
// left out as in master..sp_x): its last part; empty when no name is there.
QString CalledProcedure(const QList<TSqlToken> &t, qsizetype i)
{
    const auto dot = [&t](qsizetype at) {
        return at < t.size() && t[at].Type == TSqlToken::ttOther && t[at].Raw == u".";
    };
    QString last;
    while (i < t.size()) {
        if (t[i].Type == TSqlToken::ttWord || t[i].Type == TSqlToken::ttName)
            last = t[i++].Value;
        if (!dot(i))
            break;
        ++i;
        last.clear();
    }
    return last;
}

// Whether a batch calls a procedure that refuses a user transaction. Only a
// call counts: after EXEC, or as the batch's first statement (after its use
// lines), where EXEC may be left out. A comment, a name or a string that
// merely holds such a name changes nothing, unless the batch runs a text
// (EXEC (...), EXEC @variable, sp_executesql): a string may then be the call.
bool CallsRefusingProcedure(const QList<TSqlToken> &t)
{
    static const QRegularExpression inText(QStringLiteral("\\b") + TransactionRefusingProcedures()
                                               + QStringLiteral("\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto word = [&t](qsizetype at, const char *w) {
        return at < t.size() && t[at].Type == TSqlToken::ttWord
               && t[at].Value.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    };
    const auto other = [&t](qsizetype at, char c) {
        return at < t.size() && t[at].Type == TSqlToken::ttOther && t[at].Raw == QLatin1Char(c);
    };
    bool calls = false;
    bool runsText = false;
    qsizetype first = 0;
    // The use lines in front: "use [db]" with an optional ";".
    while (word(first, "USE") && first + 1 < t.size()) {
        first += 2;
        if (other(first, ';'))
            ++first;
    }
    // A first statement that starts with EXEC is left to the loop below, which also handles return
    // variables and texts. Otherwise its leading name is tested as a call without EXEC; for
    // "SELECT 1" that name is SELECT, which matches no procedure.
    if (const QString bare = CalledProcedure(t, first); !word(first, "EXEC") && !word(first, "EXECUTE"))
        calls = RefusingProcedure(bare);
    for (qsizetype i = first; i < t.size(); ++i) {
        if (!word(i, "EXEC") && !word(i, "EXECUTE"))
            continue;
        qsizetype at = i + 1;
        if (other(at, '(')) {
            runsText = true;
            continue;
        }
        // EXEC @rc = procedure; EXEC @variable alone runs the procedure it names.
        if (at < t.size() && t[at].Type == TSqlToken::ttWord && t[at].Value.startsWith(QLatin1Char('@'))) {
            if (!other(at + 1, '=')) {
                runsText = true;
                continue;
            }
            at += 2;
        }
        const QString procedure = CalledProcedure(t, at);
        calls = calls || RefusingProcedure(procedure);
        runsText = runsText || procedure.compare(QLatin1String("sp_executesql"), Qt::CaseInsensitive) == 0;
    }
    // The text being run may have been put together from strings anywhere in the batch, so all of
    // its string tokens are searched, not just the one next to the EXEC. A match on an unrelated
    // string is accepted here: the batch then counts as calling such a procedure.
    if (runsText)
        for (const TSqlToken &token : t)
            calls = calls || (token.Type == TSqlToken::ttString && token.Value.contains(inText));
    return calls;
}

} // namespace

// Decides how a batch relates to a user transaction. "SELECT 1" gives btInTransaction; "EXEC
// sp_droplogin [a]" gives btCallsOnly; the two together give btMixed, because one part refuses the
// transaction while the other isn't such a call. Use lines are skipped and do not affect the
// result.
TBatchTransaction BatchTransaction(const QString &batch)
{
    const bool calls = CallsRefusingProcedure(SqlTokens(batch));
    if (!calls)
        return btInTransaction;
    TSqlTokenReader r(batch);
    bool first = true;
    while (!r.AtEnd()) {
        if (r.Word("USE")) {
            QString database;
            if (!r.Name(&database))
                return btMixed;
            r.EndStatement();
            continue;
        }
        if (!ReadRefusingCall(r, first))
            return btMixed;
        // Use lines don't reach this point, so the first call after them may still leave out its
        // EXEC, as the server allows for the first statement.
        first = false;
    }
    return btCallsOnly;
}

// Chooses between running the text as it stands, altering the login in place, and dropping and
// re-creating it. Altering is picked only when the CREATE LOGIN was fully understood, its kind of
// authentication matches the loaded login, and any SID it gives is the current one. SIDs are
// compared without regard to case, since 0xAB and 0xab are the same value.
TLoginSourceRoad LoginSourceRoad(const TLoginSource &source, const TLoginScriptState &loaded, const QString &sid)
{
    const TLoginSourceCreate &c = source.Create;
    if (!c.Found)
        return lsrAsWritten;
    if (!c.Recognised || c.Kind == TLoginSourceCreate::lkOther)
        return lsrRecreate;
    if ((c.Kind == TLoginSourceCreate::lkSql) != loaded.SqlAuth)
        return lsrRecreate;
    // A SID is the login's identity: only a new login takes another one.
    if (c.Sid && c.Sid->compare(sid, Qt::CaseInsensitive) != 0)
        return lsrRecreate;
    return lsrAlter;
}

namespace {

// The grid's statements for the users the text creates: a database the
// window lists changes as a tick and its cells would; another database gets
// its user as the text has it.
void SourceMappingLines(QStringList &Lines, const TLoginSource &source, const TLoginScriptState &loaded,
                        const TLoginScriptContext &c, const QString &login)
{
    TLoginScriptState s;
    QList<TLoginSourceUser> elsewhere;
    for (TLoginMapRow row : loaded.Map) {
        // The current cells are reset to the saved ones first, so that edits made in the grid
        // don't slip into a script meant to follow the text. Only rows named by the text differ
        // afterwards, and a user the text leaves out is kept rather than dropped.
        row.Mapped = row.SavedMapped;
        row.User = row.SavedUser;
        row.Schema = row.SavedSchema;
        s.Map << row;
    }
    for (const TLoginSourceUser &u : source.Users) {
        bool listed = false;
        for (TLoginMapRow &row : s.Map) {
            if (row.Database != u.Database)
                continue;
            listed = true;
            row.Mapped = true;
            row.User = u.User;
            // A CREATE USER without DEFAULT_SCHEMA keeps the saved schema, so leaving the clause
            // out is not read as a change.
            row.Schema = u.Schema.value_or(row.SavedSchema);
            // The text's names are read without their brackets.
            row.UserFromCatalogue = true;
            row.SchemaFromCatalogue = true;
        }
        if (!listed)
            elsewhere << u;
    }
    MappingAlterLines(Lines, s, c, login);
    for (const TLoginSourceUser &u : std::as_const(elsewhere)) {
        Lines << DatabaseLine(u.Database, u.Database, c.LogonDatabase, false, 0, c.IsAzure);
        QString line =
            QStringLiteral("CREATE USER ") + BracketCatalogName(u.User) + QStringLiteral(" FOR LOGIN ") + login;
        if (u.Schema && !u.Schema->isEmpty())
            line += QStringLiteral(" WITH DEFAULT_SCHEMA = ") + BracketCatalogName(*u.Schema);
        Lines << line << kGo;
    }
}

void OtherBatches(QStringList &Lines, const TLoginSource &source, const TLoginScriptContext &c)
{
    for (const TLoginSourceBatch &b : source.Others) {
        // The use line is repeated because the mapping lines written before may have left the
        // session in another database. A batch with no use line ahead of it in the text gets none.
        if (!b.Database.isEmpty())
            Lines << DatabaseLine(b.Database, b.Database, c.LogonDatabase, false, 0, c.IsAzure);
        Lines << TextToList(b.Text) << kGo;
    }
}

QString OnOff(bool on)
{
    return on ? QStringLiteral("ON") : QStringLiteral("OFF");
}

} // namespace

// Turns the parsed text into the statements to run, in the order login, users, remaining batches.
// The remaining batches come last because they may refer to the login or to users created before
// them.
QStringList LoginSourceScript(TLoginSourceRoad road, const TLoginSource &source, const TLoginScriptState &loaded,
                              const TLoginScriptContext &c, const QString &sid, const QString &passwordHash)
{
    QStringList Lines;
    const TLoginSourceCreate &cr = source.Create;
    const QString oldName = BracketCatalogName(loaded.Name);
    const QString newName = BracketCatalogName(LoginSourceName(source, loaded.Name));
    if (road == lsrAsWritten)
        return TextToList(source.Text);
    const bool sql = cr.Kind == TLoginSourceCreate::lkSql;
    bool deny = loaded.Deny;
    if (road == lsrAlter) {
        // The rename comes first and is the only statement here to use the old name; the
        // statements after it address the login by its new name and would fail if they ran
        // earlier.
        if (newName != oldName)
            Lines << QStringLiteral("ALTER LOGIN ") + oldName + QStringLiteral(" WITH NAME = ") + newName << kGo;
        // The policy first: a password is checked against the policy in
        // force, and MUST_CHANGE needs the expiration on.
        QStringList checks;
        if (sql && cr.CheckPolicy && *cr.CheckPolicy != loaded.Policy)
            checks << QStringLiteral("CHECK_POLICY = ") + OnOff(*cr.CheckPolicy);
        if (sql && cr.CheckExpiration && *cr.CheckExpiration != loaded.Expiration)
            checks << QStringLiteral("CHECK_EXPIRATION = ") + OnOff(*cr.CheckExpiration);
        if (!checks.isEmpty())
            Lines << QStringLiteral("ALTER LOGIN ") + newName + QStringLiteral(" WITH ")
                         + checks.join(QStringLiteral(", "))
                  << kGo;
        // An existing login's text carries an empty password: it stays.
        if (sql && cr.Password && !cr.PasswordBlank)
            Lines << QStringLiteral("ALTER LOGIN ") + newName + QStringLiteral(" WITH PASSWORD = ") + *cr.Password
                         + (cr.Hashed ? QStringLiteral(" HASHED") : QString())
                         + (cr.MustChange ? QStringLiteral(" MUST_CHANGE") : QString())
                  << kGo;
        // The defaults are written only where the text gives one that differs from the loaded
        // value. A credential is written whenever the text names one, without any comparison.
        QStringList options;
        if (cr.DefaultDatabase && *cr.DefaultDatabase != loaded.Database)
            options << QStringLiteral("DEFAULT_DATABASE = ") + BracketCatalogName(*cr.DefaultDatabase);
        if (cr.DefaultLanguage && *cr.DefaultLanguage != loaded.Language)
            options << QStringLiteral("DEFAULT_LANGUAGE = ") + BracketCatalogName(*cr.DefaultLanguage);
        if (cr.Credential)
            options << QStringLiteral("CREDENTIAL = ") + BracketCatalogName(*cr.Credential);
        if (!options.isEmpty())
            Lines << QStringLiteral("ALTER LOGIN ") + newName + QStringLiteral(" WITH ")
                         + options.join(QStringLiteral(", "))
                  << kGo;
        if (source.Disable && *source.Disable != loaded.Deny)
            Lines << QStringLiteral("ALTER LOGIN ") + newName
                         + (*source.Disable ? QStringLiteral(" DISABLE") : QStringLiteral(" ENABLE"))
                  << kGo;
    } else {
        // The old login has to be gone before the new one is made, as both may carry the same name
        // and the same SID, and the server allows neither twice.
        Lines << QStringLiteral("DROP LOGIN ") + oldName << kGo;
        // A statement that wasn't fully understood can't be completed from the loaded values, so
        // its batch runs as the user wrote it. FROM forms other than WINDOWS end up here too,
        // which leaves only SQL and Windows logins for the branch below.
        if (!cr.Recognised) {
            Lines << TextToList(cr.Batch) << kGo;
        } else {
            // What the text leaves out stays as it was; a SQL login keeps its
            // SID, so that its users in the databases stay its users, and its
            // password where the text gives none.
            QStringList with;
            if (sql) {
                QString password = cr.Password.value_or(QStringLiteral("N''"));
                bool hashed = cr.Hashed;
                // For example, a text with PASSWORD = N'' and a stored hash 0x01AB gives PASSWORD
                // = 0x01AB HASHED, so the login keeps its password. A password given in the text
                // wins, and without a hash the text's own value, or N'' if it has none, is
                // written.
                if ((!cr.Password || cr.PasswordBlank) && !passwordHash.isEmpty()) {
                    password = passwordHash;
                    hashed = true;
                }
                with << QStringLiteral("PASSWORD = ") + password + (hashed ? QStringLiteral(" HASHED") : QString())
                            + (cr.MustChange ? QStringLiteral(" MUST_CHANGE") : QString());
                // A SID in the text has priority. The loaded one is reused only if the login was a
                // SQL login before; a login changing over from Windows gets no SID clause, and the
                // server then assigns one.
                if (cr.Sid)
                    with << QStringLiteral("SID = ") + *cr.Sid;
                else if (loaded.SqlAuth && !sid.isEmpty())
                    with << QStringLiteral("SID = ") + sid;
            }
            if (!c.IsAzure) {
                with << QStringLiteral("DEFAULT_DATABASE = ")
                            + BracketCatalogName(cr.DefaultDatabase.value_or(loaded.Database))
                     << QStringLiteral("DEFAULT_LANGUAGE = ")
                            + BracketCatalogName(cr.DefaultLanguage.value_or(loaded.Language));
                if (sql)
                    with << QStringLiteral("CHECK_POLICY = ") + OnOff(cr.CheckPolicy.value_or(loaded.Policy))
                         << QStringLiteral("CHECK_EXPIRATION = ")
                                + OnOff(cr.CheckExpiration.value_or(loaded.Expiration));
            }
            if (cr.Credential)
                with << QStringLiteral("CREDENTIAL = ") + BracketCatalogName(*cr.Credential);
            Lines << QStringLiteral("CREATE LOGIN ") + newName + (sql ? QString() : QStringLiteral(" FROM WINDOWS"))
                         + (with.isEmpty() ? QString() : QStringLiteral(" WITH"));
            // The options were collected without commas because any of them may be the first:
            // PASSWORD for a SQL login, DEFAULT_DATABASE for a Windows one. The separator is added
            // by position.
            for (int i = 0; i < with.size(); ++i)
                Lines << (i == 0 ? QStringLiteral("    ") : QStringLiteral("    ,")) + with.at(i);
            Lines << kGo;
        }
        // A re-created login starts out enabled, so a loaded disabled state would be lost without
        // this. The text's ENABLE or DISABLE decides if there is one, otherwise the loaded state,
        // and only the disabled case needs a statement.
        deny = source.Disable.value_or(loaded.Deny);
        if (deny)
            Lines << QStringLiteral("ALTER LOGIN ") + newName + QStringLiteral(" DISABLE") << kGo;
    }
    SourceMappingLines(Lines, source, loaded, c, newName);
    OtherBatches(Lines, source, c);
    return Lines;
}
