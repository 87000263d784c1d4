/*
 * Turns the state of a role into T-SQL text and runs none of it. The role's mode, derived from the
 * database and role name, picks the catalogue queries and the form of the membership statements.
 * The create, alter and drop builders append to the caller's list, one entry per statement with a
 * batch separator after it. Create and alter look at whether that list is still empty to decide if
 * a database line must come first, so the order in which builders share a list matters.
 */
#include "editors/security/frole_script.h"

#include "core/zksub_text.h"
#include "editors/fobjecteditor_ddl.h"

namespace {

// Client tools read this word as the end of a batch; it is no T-SQL statement and has to stand on
// its own line, hence always a separate list entry.
const QString kGo = QStringLiteral("go");

// The users and roles a database role can take: no special user, no fixed
// role, not the role itself. A name is compared with "=": "_" and "%" in a
// role's name are no pattern.
const QString kMemberWhere =
    QStringLiteral("where (issqluser = 1 and not (name in (N'dbo', N'INFORMATION_SCHEMA', N'sys'))) or "
                   "(issqlrole = 1 and not (name in (N'db_owner', N'db_accessadmin', N'db_datareader', "
                   "N'db_datawriter', N'db_ddladmin', N'db_securityadmin', N'db_backupoperator', "
                   "N'db_denydatareader', N'db_denydatawriter'))) ");

} // namespace

// Role and member are put into the text as they come, so the caller quotes them beforehand.
QString RoleMemberStatement(TRoleMode mode, bool add, const QString &role, const QString &member,
                            const TRoleScriptContext &c)
{
    // A window's compile runs as one transaction, which the procedures
    // refuse; from version 11 the statements run in one. Script output keeps
    // the procedures, which every version knows.
    if (!c.ScriptMode && c.DBVer >= 11)
        return (mode == rmServer ? QStringLiteral("ALTER SERVER ROLE ") : QStringLiteral("ALTER ROLE ")) + role
               + (add ? QStringLiteral(" ADD MEMBER ") : QStringLiteral(" DROP MEMBER ")) + member;
    // The server procedures take the member first, the database ones below the role first. For
    // role [r1] and member [m1]: "sp_addsrvrolemember [m1], [r1]" but "sp_addrolemember [r1],
    // [m1]".
    if (mode == rmServer)
        return (add ? QStringLiteral("EXEC sp_addsrvrolemember ") : QStringLiteral("EXEC sp_dropsrvrolemember "))
               + member + QStringLiteral(", ") + role;
    return (add ? QStringLiteral("EXEC sp_addrolemember ") : QStringLiteral("EXEC sp_droprolemember ")) + role
           + QStringLiteral(", ") + member;
}

// The match is exact, case included: "db_owner" is fixed, "DB_OWNER" is not. The same nine names
// stand in kMemberWhere, so a change to one list belongs in the other too.
bool IsFixedRoleName(const QString &name)
{
    static const QStringList fixed = {"db_owner",          "db_accessadmin",    "db_datareader",
                                      "db_datawriter",     "db_ddladmin",       "db_securityadmin",
                                      "db_backupoperator", "db_denydatareader", "db_denydatawriter"};
    return fixed.contains(name, Qt::CaseSensitive);
}

// The empty database is tested first, so a server role is never matched against the fixed names:
// ("", "db_owner") gives rmServer, ("SalesDB", "db_owner") rmFixed and ("SalesDB", "r1") rmUser.
TRoleMode RoleModeOf(const QString &database, const QString &name)
{
    if (database.isEmpty())
        return rmServer;
    return IsFixedRoleName(name) ? rmFixed : rmUser;
}

// The '1' or '0' membership flag is the sixth column in the database texts but the second in the
// server text, which also has no :ROLE parameter. In the joined texts the role is compared inside
// the ON clause; moved to the WHERE clause, it would lose the rows of non-members, which are to
// come back with '0'.
TRoleQueryTexts RoleQueryTexts(TRoleMode mode, bool isAzure, const QString &useDatabase, const QString &useMaster)
{
    TRoleQueryTexts t;
    if (isAzure)
        t.Member = useDatabase
                   + QStringLiteral("select a.name , issqluser, issqlrole, isntuser, isntgroup, "
                                    "case when user_name(gid) = :Name then '1' else '0' end from sysusers a ")
                   + kMemberWhere + QStringLiteral("and not(name = :ROLE) and user_name(gid) = :Name order by name");
    else if (mode != rmServer)
        t.Member = useDatabase
                   + QStringLiteral("select a.name , issqluser, issqlrole, isntuser, isntgroup, "
                                    "case when user_name(groupuid) = :Name then '1' else '0' end "
                                    "from sysusers a left outer join sysmembers b on a.uid = b.memberuid "
                                    "and user_name(groupuid) = :Name ")
                   + kMemberWhere + QStringLiteral("and not(name = :ROLE) order by name");
    else
        // sp_helpsrvrolemember gives a result, not a table: it is kept in a
        // temporary table of the batch to be joined to the logins.
        t.Member = useMaster
                   + QStringLiteral(
                       "set nocount on create table #SrvRoleMembertemp "
                       "(ServerRole sysname NOT NULL, MemberName sysname NOT NULL, MemberSID varbinary(85) NOT NULL) "
                       "insert into #SrvRoleMembertemp (ServerRole, MemberName, MemberSID) exec sp_helpsrvrolemember "
                       "select distinct a.name, case when a.name = b.MemberName then '1' else '0' end as Roletype "
                       "from syslogins a left outer join #SrvRoleMembertemp b "
                       "on a.name = b.MemberName and b.ServerRole = :Name where hasaccess = 1 "
                       "and not name in (N'##MS_SQLResourceSigningCertificate##', "
                       "N'##MS_SQLReplicationSigningCertificate##', "
                       "N'##MS_SQLAuthenticatorCertificate##', N'##MS_AgentSigningCertificate##') "
                       "order by name drop table #SrvRoleMembertemp set nocount off");
    // Lists every schema with its owner, not just those of this role, and takes no parameter. It
    // is set for all modes.
    t.Schema = useDatabase
               + QStringLiteral("SELECT sc.name, ow.name from sys.schemas sc "
                                "inner join sys.database_principals ow on sc.principal_id = ow.principal_id");
    return t;
}

// The order is fixed by dependence: the role must exist before it can take members or own a
// schema.
void RoleCreateScript(QStringList &Lines, const TRoleScriptState &s, const TRoleScriptContext &c)
{
    const QString role = PrincipalName(s.Name, s.NameFromCatalogue);
    // Only the first statement written to an empty list brings the database line; later calls add
    // nothing, nor does a list that already holds text.
    auto use = [&] {
        if (Lines.isEmpty())
            Lines << PrincipalUseLine(c);
    };
    if (s.Mode == rmUser) {
        use();
        // Without an owner the role belongs to whoever creates it: no
        // "AUTHORIZATION" left without its principal.
        const bool owned = !TrimBlanks(s.Owner).isEmpty();
        const QString owner = PrincipalName(s.Owner, s.OwnerFromCatalogue);
        if (c.DBVer >= 9)
            Lines << QStringLiteral("CREATE ROLE ") + role
                         + (owned ? QStringLiteral(" AUTHORIZATION ") + owner : QString());
        else
            Lines << QStringLiteral("EXEC sp_addrole ") + role + (owned ? QStringLiteral(", ") + owner : QString());
        Lines << kGo;
    }
    // Only the present check counts here, not the saved one, since the script builds the role from
    // nothing.
    for (const TRoleScriptState::TCheck &m : s.Members) {
        if (!m.Checked)
            continue;
        if (s.Mode != rmServer)
            use();
        Lines << RoleMemberStatement(s.Mode, true, role, BracketCatalogName(m.Name), c) << kGo;
    }
    if (!s.OwnedShown)
        return;
    for (const TRoleScriptState::TCheck &o : s.Owned) {
        if (!o.Checked)
            continue;
        use();
        // The server drops the explicit permissions on a schema when its owner changes, so the
        // grants are written again after the transfer, never before it. They take the role's plain
        // name, not the quoted one used in the statement.
        Lines << QStringLiteral("ALTER AUTHORIZATION ON SCHEMA::") + BracketCatalogName(o.Name) + QStringLiteral(" TO ")
                     + role
              << kGo << SchemaGrantsBack(o.Grants, PrincipalPlainName(s.Name, s.NameFromCatalogue));
    }
}

// Writes differences only: a row whose check equals its saved check gives no statement, and with
// no changed row the list stays as it came, without a database line.
void RoleAlterScript(QStringList &Lines, const TRoleScriptState &s, const TRoleScriptContext &c)
{
    const QString role = PrincipalName(s.Name, s.NameFromCatalogue);
    // The session may stand in any database: the use line comes first
    // whatever the script options say.
    auto use = [&] {
        if (Lines.isEmpty())
            Lines << DatabaseLine(c.Database, c.Database, c.LogonDatabase, false, 0, c.IsAzure);
    };
    for (const TRoleScriptState::TCheck &m : s.Members) {
        if (m.Checked == m.SavedChecked)
            continue;
        if (s.Mode != rmServer)
            use();
        // The new check chooses the direction: saved off and now on adds the member, saved on and
        // now off drops it.
        Lines << RoleMemberStatement(s.Mode, m.Checked, role, BracketCatalogName(m.Name), c) << kGo;
    }
    // ALTER AUTHORIZATION and schemas apart from their owners exist from version 9 on.
    if (!s.OwnedShown || c.DBVer < 9)
        return;
    for (const TRoleScriptState::TCheck &o : s.Owned) {
        if (o.Checked == o.SavedChecked)
            continue;
        use();
        // A schema given up goes back to dbo.
        Lines << QStringLiteral("ALTER AUTHORIZATION ON SCHEMA::") + BracketCatalogName(o.Name) + QStringLiteral(" TO ")
                     + (o.Checked ? role : BracketName(QStringLiteral("dbo")))
              << kGo
              << SchemaGrantsBack(o.Grants,
                                  o.Checked ? PrincipalPlainName(s.Name, s.NameFromCatalogue) : QStringLiteral("dbo"));
    }
}

// Removes no members and moves no schemas. The server refuses to drop a role that still has
// members or owns something, so both must be settled beforehand.
void RoleDropScript(QStringList &Lines, const TRoleScriptState &s, const TRoleScriptContext &c)
{
    // Added even when the list already has text, unlike in the other builders. A create script
    // appended to the same list afterwards finds it filled and writes no second database line.
    if (s.Mode != rmServer)
        Lines << PrincipalUseLine(c);
    const QString role = PrincipalName(s.Name, s.NameFromCatalogue);
    Lines << (c.DBVer >= 9 ? QStringLiteral("DROP ROLE ") + role : QStringLiteral("EXEC sp_droprole ") + role) << kGo;
}
