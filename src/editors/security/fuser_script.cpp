/*
 * Turns a snapshot of a database user into T-SQL lines and supplies the catalogue queries behind
 * such a snapshot, choosing the syntax by server version and by Azure. Nothing here runs SQL or
 * keeps state: the results depend on the arguments and, for the scripts, on what the passed list
 * already holds. Names pass through the bracketing helpers first, since catalogue names and typed
 * names follow different rules. The create and alter scripts then add the database line lazily,
 * followed by the login or default schema part and last the schema ownership changes, which need
 * the user to exist.
 */
#include "editors/security/fuser_script.h"

#include "core/zksub_text.h"
#include "editors/fobjecteditor_ddl.h"

namespace {

const QString kGo = QStringLiteral("go");

// A blank field typed by the user leaves the server's default; a schema of
// the catalogue is written whatever it holds (blanks only among them).
bool HasDefaultSchema(const TUserScriptState &s)
{
    return s.SchemaFromCatalogue ? !s.DefSchema.isEmpty() : !TrimBlanks(s.DefSchema).isEmpty();
}

} // namespace

QString PrincipalName(const QString &name, bool fromCatalogue)
{
    return fromCatalogue ? BracketCatalogName(name) : BracketName(name);
}

QString PrincipalPlainName(const QString &name, bool fromCatalogue)
{
    // The unbracketed form goes to SchemaGrantsBack as the owner, while the statements themselves
    // take the form from PrincipalName. Only typed text is trimmed, because blanks in a catalogue
    // name belong to it.
    return fromCatalogue ? name : UnbracketName(name.trimmed());
}

QStringList PrincipalUseLine(const TUserScriptContext &c)
{
    return DatabaseLine(c.Database, c.Database, c.LogonDatabase, c.ScriptMode, c.DatabaseOption, c.IsAzure);
}

// The comparison is exact and case-sensitive, so "dbo" matches but "[dbo]" or "DBO" does not.
bool IsFixedUserName(const QString &name)
{
    return name == QLatin1String("dbo") || name == QLatin1String("sys") || name == QLatin1String("guest")
           || name == QLatin1String("INFORMATION_SCHEMA");
}

TUserQueryTexts UserQueryTexts(int dbVer, bool isAzure, const QString &useDatabase, const QString &useMaster)
{
    // Each variant of the user query returns the login first and the default schema second; below
    // version 9 the second column is a constant '', which keeps the shape the same. On Azure the
    // outer join keeps a user without a matching login, whose login then reads as null.
    TUserQueryTexts t;
    if (isAzure)
        t.User = useDatabase
                 + QStringLiteral("select b.name, a.default_schema_name from sys.database_principals a "
                                  "left outer join sys.sql_logins b on a.sid = b.sid "
                                  "WHERE a.type in ('U', 'S', 'G', 'C', 'K') and a.name = :NAME");
    else if (dbVer >= 9)
        t.User = useDatabase
                 + QStringLiteral("select suser_sname(u.sid), u.default_schema_name "
                                  "FROM sys.database_principals AS u "
                                  "WHERE u.type in ('U', 'S', 'G', 'C', 'K') and u.name = :NAME");
    else
        t.User = useDatabase
                 + QStringLiteral("SELECT suser_sname(u.sid), '' FROM sysusers AS u "
                                  "WHERE (((u.issqlrole != 1 and u.isapprole != 1 ) or (u.sid=0x00)) "
                                  "and u.isaliased != 1 and u.hasdbaccess != 0) and u.name = :NAME");
    if (dbVer < 9)
        t.Login = useMaster
                  + QStringLiteral("select o.loginname from syslogins as o "
                                   "where not o.name in (N'##MS_SQLResourceSigningCertificate##', "
                                   "N'##MS_SQLReplicationSigningCertificate##', "
                                   "N'##MS_SQLAuthenticatorCertificate##', N'##MS_AgentSigningCertificate##') "
                                   "order by o.loginname");
    else if (isAzure)
        // An Azure database cannot switch to master: the logins it sees.
        t.Login = QStringLiteral("select o.name from sys.sql_logins o where o.type in ('U', 'G', 'S', 'C', 'K') "
                                 "and o.principal_id not between 101 and 255 "
                                 "and o.name <> N'##MS_AgentSigningCertificate##'");
    else
        t.Login = useMaster
                  + QStringLiteral("select o.name from sys.server_principals o "
                                   "where o.type in ('U', 'G', 'S', 'C', 'K') "
                                   "AND o.principal_id not between 101 and 255 "
                                   "AND o.name <> N'##MS_AgentSigningCertificate##' order by o.name");
    // Built for any version, but sys.schemas exists only from version 9, so the text must not be
    // run on an older server.
    t.Schema = useDatabase
               + QStringLiteral("SELECT sc.name, ow.name from sys.schemas sc "
                                "inner join sys.database_principals ow on sc.principal_id = ow.principal_id");
    return t;
}

void UserCreateScript(QStringList &Lines, const TUserScriptState &s, const TUserScriptContext &c)
{
    const QString name = PrincipalName(s.Name, s.NameFromCatalogue);
    // The database line is written only into an empty list, so whichever block comes first adds it
    // and later ones do not repeat it. When no block has anything to write, the list stays as it
    // was.
    auto use = [&] {
        if (Lines.isEmpty())
            Lines << PrincipalUseLine(c);
    };
    // An existing dbo gets no CREATE USER, yet the schemas it owns are still scripted below. A new
    // user gets the statement whatever its name.
    if (s.IsNew || !IsFixedUserName(s.Name)) {
        use();
        const QString login = PrincipalName(s.Login, s.LoginFromCatalogue);
        // sp_grantdbaccess takes the login first and the user second, and has no place for a
        // default schema. From version 9, login "app", user "bob" and typed schema "sales" give
        // CREATE USER [bob] FOR LOGIN [app] WITH DEFAULT_SCHEMA = [sales].
        if (c.DBVer < 9)
            Lines << QStringLiteral("EXEC sp_grantdbaccess ") + login + QStringLiteral(", ") + name;
        else if (HasDefaultSchema(s))
            Lines << QStringLiteral("CREATE USER ") + name + QStringLiteral(" FOR LOGIN ") + login
                         + QStringLiteral(" WITH DEFAULT_SCHEMA = ")
                         + PrincipalName(s.DefSchema, s.SchemaFromCatalogue);
        else
            Lines << QStringLiteral("CREATE USER ") + name + QStringLiteral(" FOR LOGIN ") + login;
        Lines << kGo;
    }
    if (!s.OwnedShown)
        return;
    for (const TUserScriptState::TOwned &o : s.Owned) {
        if (!o.Checked)
            continue;
        use();
        // The permissions kept in Grants must follow the change of owner, since they are put back
        // after it; run earlier, they would not survive it.
        Lines << QStringLiteral("ALTER AUTHORIZATION ON SCHEMA::") + BracketCatalogName(o.Schema)
                     + QStringLiteral(" TO ") + name
              << kGo << SchemaGrantsBack(o.Grants, PrincipalPlainName(s.Name, s.NameFromCatalogue));
    }
}

void UserAlterScript(QStringList &Lines, const TUserScriptState &s, const TUserScriptContext &c)
{
    const QString name = PrincipalName(s.Name, s.NameFromCatalogue);
    // The session may stand in any database: the use line comes first
    // whatever the script options say.
    auto use = [&] {
        if (Lines.isEmpty())
            Lines << DatabaseLine(c.Database, c.Database, c.LogonDatabase, false, 0, c.IsAzure);
    };
    // Covers only the mapping to a login. sp_change_users_login takes the user before the login,
    // the reverse of sp_grantdbaccess in the create script.
    if (s.LoginEnabled) {
        use();
        const QString login = PrincipalName(s.Login, s.LoginFromCatalogue);
        // The procedure refuses the transaction a compile runs in; from
        // version 10 ALTER USER maps the user and runs in one.
        if (c.DBVer >= 10)
            Lines << QStringLiteral("ALTER USER ") + name + QStringLiteral(" WITH LOGIN = ") + login << kGo;
        else
            Lines << QStringLiteral("EXEC sp_change_users_login update_one, ") + name + QStringLiteral(", ") + login
                  << kGo;
    }
    // A blank typed schema produces no ALTER USER, so the user keeps the default schema it has on
    // the server.
    if (c.DBVer >= 9 && s.DefSchemaEnabled) {
        use();
        if (HasDefaultSchema(s))
            Lines << QStringLiteral("ALTER USER ") + name + QStringLiteral(" WITH DEFAULT_SCHEMA = ")
                         + PrincipalName(s.DefSchema, s.SchemaFromCatalogue)
                  << kGo;
    }
    if (!s.OwnedShown)
        return;
    for (const TUserScriptState::TOwned &o : s.Owned) {
        // Only a changed tick is scripted: saved off and now on gives the schema to the user,
        // saved on and now off gives it to dbo, and equal values write nothing.
        if (o.Checked == o.SavedChecked)
            continue;
        use();
        // An owner given up goes back to dbo.
        Lines << QStringLiteral("ALTER AUTHORIZATION ON SCHEMA::") + BracketCatalogName(o.Schema)
                     + QStringLiteral(" TO ") + (o.Checked ? name : BracketName(QStringLiteral("dbo")))
              << kGo
              << SchemaGrantsBack(o.Grants,
                                  o.Checked ? PrincipalPlainName(s.Name, s.NameFromCatalogue) : QStringLiteral("dbo"));
    }
}

void UserDropScript(QStringList &Lines, const TUserScriptState &s, const TUserScriptContext &c)
{
    // Unlike the other two scripts, this one adds the database line without testing whether the
    // list is empty.
    Lines << PrincipalUseLine(c);
    const QString name = PrincipalName(s.Name, s.NameFromCatalogue);
    // The parentheses are required: << binds tighter than ?:, so without them the version test
    // would not select the statement.
    Lines << (c.DBVer < 9 ? QStringLiteral("EXEC sp_revokedbaccess ") + name : QStringLiteral("DROP USER ") + name)
          << kGo;
}
