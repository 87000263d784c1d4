/*
 * Reads from the SQL Server catalogue what a drop would take with a user, role, schema or login,
 * and builds the statements that hand it back. ReadKept runs the catalogue queries and fills a
 * TKept. ReleaseScript then yields what must run before the drop, and GiveBack what must run after
 * the re-creation. One table of securable classes serves both ends: it shapes the permission query
 * and supplies the words of the GRANT and DENY statements. The reading has to come before the
 * drop, since the catalogue rows go with the object.
 */
#include "editors/security/principal_keep_p.h"

#include "connection/fobject.h"
#include "connection/fobject_sql.h"
#include "connection/fsqlwait.h"
#include "core/zksub_text.h"
#include "editors/dropkeep.h"
#include "editors/fobjecteditor_ddl.h"
#include "platform/db/dbquery.h"

namespace {

// Follows each generated statement as a line of its own, so that every statement is a batch by
// itself.
const QString kGo = QStringLiteral("go");

// Each securable class's own catalogue view: the ids of the classes overlap,
// so every join names its class.
struct TDatabaseClass
{
    int Class;
    const char *Word; // the statement's "ON <word>::"
    const char *Alias;
    const char *Join; // empty: named otherwise (objects, schemas, principals)
    // Compared with the connection's DBVer. A row above the server's version is left out of the
    // query, because naming a view the server lacks would fail the whole SELECT, not just that
    // class.
    int FromVersion;
    bool Qualified; // named with its schema
};

// The aliases are more than labels: the WHERE clauses in KeptPermissionQuery name o, s's
// neighbours t and xc, and sp directly, so renaming one here breaks the query there. Those rows
// carry version 9, the lowest that ReadKept queries, so their joins are present whenever the WHERE
// clauses need them.
const TDatabaseClass kDatabaseClasses[] = {
    {1, "OBJECT", "o", "sys.objects o ON p.class = 1 AND o.object_id = p.major_id", 9, true},
    {3, "SCHEMA", "s", "sys.schemas s ON p.class = 3 AND s.schema_id = p.major_id", 9, false},
    {4, "USER", "sp", "sys.database_principals sp ON p.class = 4 AND sp.principal_id = p.major_id", 9, false},
    {5, "ASSEMBLY", "asm", "sys.assemblies asm ON p.class = 5 AND asm.assembly_id = p.major_id", 9, false},
    {6, "TYPE", "t", "sys.types t ON p.class = 6 AND t.user_type_id = p.major_id", 9, true},
    {10, "XML SCHEMA COLLECTION", "xc",
     "sys.xml_schema_collections xc ON p.class = 10 AND xc.xml_collection_id = p.major_id", 9, true},
    {15, "MESSAGE TYPE", "mt", "sys.service_message_types mt ON p.class = 15 AND mt.message_type_id = p.major_id", 9,
     false},
    {16, "CONTRACT", "sc", "sys.service_contracts sc ON p.class = 16 AND sc.service_contract_id = p.major_id", 9,
     false},
    {17, "SERVICE", "sv", "sys.services sv ON p.class = 17 AND sv.service_id = p.major_id", 9, false},
    {18, "REMOTE SERVICE BINDING", "rb",
     "sys.remote_service_bindings rb ON p.class = 18 AND rb.remote_service_binding_id = p.major_id", 9, false},
    {19, "ROUTE", "rt", "sys.routes rt ON p.class = 19 AND rt.route_id = p.major_id", 9, false},
    {23, "FULLTEXT CATALOG", "fc", "sys.fulltext_catalogs fc ON p.class = 23 AND fc.fulltext_catalog_id = p.major_id",
     9, false},
    {24, "SYMMETRIC KEY", "sk", "sys.symmetric_keys sk ON p.class = 24 AND sk.symmetric_key_id = p.major_id", 9, false},
    {25, "CERTIFICATE", "ce", "sys.certificates ce ON p.class = 25 AND ce.certificate_id = p.major_id", 9, false},
    {26, "ASYMMETRIC KEY", "ak", "sys.asymmetric_keys ak ON p.class = 26 AND ak.asymmetric_key_id = p.major_id", 9,
     false},
    {29, "FULLTEXT STOPLIST", "fs", "sys.fulltext_stoplists fs ON p.class = 29 AND fs.stoplist_id = p.major_id", 10,
     false},
    {31, "SEARCH PROPERTY LIST", "spl",
     "sys.registered_search_property_lists spl ON p.class = 31 AND spl.property_list_id = p.major_id", 11, false},
};

// Null for a class outside the table. KeptPermissionOn answers false then, and ReadKept files the
// permission under Lost.
const TDatabaseClass *DatabaseClass(int cls)
{
    for (const TDatabaseClass &c : kDatabaseClasses)
        if (c.Class == cls)
            return &c;
    return nullptr;
}

// For names that come from the catalogue and go into statement text as identifiers; inside a
// comparison the name goes through Literal instead.
QString Name(const QString &name)
{
    return BracketCatalogName(name);
}

// The N prefix makes the literal Unicode, so a name outside the database's code page still matches
// its catalogue row.
QString Literal(const QString &text)
{
    return QLatin1Char('N') + QuoteSQLStr(text);
}

} // namespace

// Each branch returns the same eight columns in the same order: state, permission, class, schema,
// name, column, securable type, grantee. ReadKept takes them by position, so a change of order
// here has to be made there too.
QString KeptPermissionQuery(TKeptKind kind, int dbVer)
{
    // Server permissions live in their own view, and only classes 101 and 105 get a name here.
    // Schema and column are constant NULLs that keep the column positions equal to the database
    // query's.
    if (kind == kkLogin)
        return QStringLiteral(
            "SELECT p.state, p.permission_name, p.class, NULL AS sch, "
            "CASE p.class WHEN 101 THEN sp.name WHEN 105 THEN e.name END AS name, NULL AS col, "
            "sp.type AS securable_type, g.name AS grantee FROM sys.server_permissions p "
            "INNER JOIN sys.server_principals g ON g.principal_id = p.grantee_principal_id "
            "LEFT OUTER JOIN sys.server_principals sp ON p.class = 101 AND sp.principal_id = p.major_id "
            "LEFT OUTER JOIN sys.endpoints e ON p.class = 105 AND e.endpoint_id = p.major_id "
            "WHERE g.name = :NAME OR (p.class = 101 AND sp.name = :NAME) "
            "ORDER BY p.class, name, grantee, p.permission_name");
    // Both CASE expressions and the joins grow in one pass over the table, so a class that can be
    // named is also joined. A class without a branch yields NULL as its name, which later marks
    // the permission as one that cannot be given back.
    QString schemaCase = QStringLiteral("CASE p.class");
    QString nameCase = QStringLiteral("CASE p.class");
    QString joins;
    for (const TDatabaseClass &c : kDatabaseClasses) {
        if (c.FromVersion > dbVer)
            continue;
        const QString alias = QLatin1String(c.Alias);
        // For class 6 this is " WHEN 6 THEN ", which gives "SCHEMA_NAME(t.schema_id)" in the
        // schema CASE and "t.name" in the name CASE. Class 3 is not qualified, so it adds to the
        // name CASE alone.
        const QString when = QStringLiteral(" WHEN ") + QString::number(c.Class) + QStringLiteral(" THEN ");
        if (c.Qualified)
            schemaCase += when + QStringLiteral("SCHEMA_NAME(") + alias + QStringLiteral(".schema_id)");
        nameCase += when + alias + QStringLiteral(".name");
        joins += QStringLiteral("LEFT OUTER JOIN ") + QLatin1String(c.Join) + QLatin1Char(' ');
    }
    // A schema's owner change takes with it the permissions on the schema
    // and on what it holds that has no owner of its own; the schema is
    // joined once so that the name is one parameter.
    const QString where =
        kind == kkSchema
            ? QStringLiteral("INNER JOIN sys.schemas ns ON ns.name = :NAME "
                             "WHERE (p.class = 3 AND p.major_id = ns.schema_id) "
                             "OR (p.class = 1 AND o.schema_id = ns.schema_id AND o.principal_id IS NULL) "
                             "OR (p.class = 6 AND t.schema_id = ns.schema_id AND t.principal_id IS NULL) "
                             "OR (p.class = 10 AND xc.schema_id = ns.schema_id AND xc.principal_id IS NULL) ")
            : QStringLiteral("WHERE g.name = :NAME OR (p.class = 4 AND sp.name = :NAME) ");
    // The outer joins keep a permission whose securable was not found, so it can be reported
    // rather than vanish. For class 1 a minor_id above 0 is a column's id; at 0 the permission is
    // on the whole object and col stays NULL.
    return QStringLiteral("SELECT p.state, p.permission_name, p.class, ") + schemaCase + QStringLiteral(" END AS sch, ")
           + nameCase
           + QStringLiteral(" END AS name, c.name AS col, sp.type AS securable_type, g.name AS grantee "
                            "FROM sys.database_permissions p "
                            "INNER JOIN sys.database_principals g ON g.principal_id = p.grantee_principal_id ")
           + joins
           + QStringLiteral("LEFT OUTER JOIN sys.columns c ON p.class = 1 AND p.minor_id > 0 "
                            "AND c.object_id = p.major_id AND c.column_id = p.minor_id ")
           + where + QStringLiteral("ORDER BY p.class, sch, name, col, grantee, p.permission_name");
}

// The login query looks in one direction only, the roles the login belongs to. The database query
// also matches the name as the role, which is how a role's own members are found.
QString KeptMembershipQuery(TKeptKind kind)
{
    switch (kind) {
    // A schema has no memberships; ReadKept returns before it would ask for them.
    case kkSchema: return {};
    case kkLogin:
        return QStringLiteral("SELECT r.name AS role_name, m.name AS member_name FROM sys.server_role_members rm "
                              "INNER JOIN sys.server_principals r ON r.principal_id = rm.role_principal_id "
                              "INNER JOIN sys.server_principals m ON m.principal_id = rm.member_principal_id "
                              "WHERE m.name = :NAME ORDER BY r.name");
    default:
        return QStringLiteral("SELECT r.name AS role_name, m.name AS member_name FROM sys.database_role_members rm "
                              "INNER JOIN sys.database_principals r ON r.principal_id = rm.role_principal_id "
                              "INNER JOIN sys.database_principals m ON m.principal_id = rm.member_principal_id "
                              "WHERE m.name = :NAME OR r.name = :NAME ORDER BY r.name, m.name");
    }
}

QString KeptOwnedQuery()
{
    return QStringLiteral("SELECT s.name FROM sys.schemas s INNER JOIN sys.database_principals p "
                          "ON p.principal_id = s.principal_id WHERE p.name = :NAME ORDER BY s.name");
}

// Clears the output first, so a false result leaves no text from an earlier call. An empty text
// together with true means the database or the server itself, which takes no ON clause.
bool KeptPermissionOn(const TKeptPermission &p, QString *on)
{
    on->clear();
    if (p.Class == 0 || p.Class == 100)
        return true;
    // The outer joins found no row for the securable's id, or its class has no join on this server
    // version.
    if (p.Name.isEmpty())
        return false;
    QString word;
    QString name = Name(p.Name);
    // Logins and server roles share class 101, and the type column tells them apart: "R" is a
    // role, anything else is written as a login.
    if (p.Class == 101) {
        word = p.Type.trimmed() == QLatin1String("R") ? QStringLiteral("SERVER ROLE") : QStringLiteral("LOGIN");
    } else if (p.Class == 105) {
        word = QStringLiteral("ENDPOINT");
    } else if (const TDatabaseClass *c = DatabaseClass(p.Class)) {
        word = QLatin1String(c->Word);
        // The table says USER for class 4, but roles and application roles are in the same class
        // and need their own word in the statement. The type is trimmed because the catalogue
        // column has a fixed width and can be padded.
        if (p.Class == 4) {
            const QString type = p.Type.trimmed();
            if (type == QLatin1String("R"))
                word = QStringLiteral("ROLE");
            else if (type == QLatin1String("A"))
                word = QStringLiteral("APPLICATION ROLE");
        }
        // A qualified name without its schema would resolve by the session's default schema,
        // possibly to another object, so the permission counts as unnameable instead.
        if (c->Qualified) {
            if (p.Schema.isEmpty())
                return false;
            name = Name(p.Schema) + QLatin1Char('.') + name;
        }
        // Class 1 with schema dbo, object T1 and column C1 gives " ON OBJECT::dbo.T1 (C1)", each
        // part passed through Name. Without a column the parenthesis is left off.
        if (p.Class == 1 && !p.Column.isEmpty())
            name += QStringLiteral(" (") + Name(p.Column) + QLatin1Char(')');
    } else {
        return false;
    }
    *on = QStringLiteral(" ON ") + word + QStringLiteral("::") + name;
    return true;
}

// Results accumulate in one TKept while each read is reported separately to keep, so the caller
// can learn of every part that failed instead of the first alone. The caller has to consult keep
// before acting on the result, which may be incomplete.
TKept ReadKept(TfrmObject *owner, TKeptKind kind, const QString &database, const QString &name, TDropKeep &keep)
{
    TKept kept;
    // The sys catalogue views used by the queries begin with version 9. The empty result means
    // that nothing was looked up, not that the principal holds nothing.
    if (owner->DBVer < 9 || (kind == kkLogin && owner->IsAzure))
        return kept;
    TSQLWaitCursor wait;
    // Put in front of each query text, so that the switch of database and the SELECT travel in one
    // call. Server views need none.
    const QString use = kind == kkLogin ? QString() : owner->Use(database);
    // Used for the principal itself and again for each schema it owns; both runs append to the
    // same lists.
    const auto readPermissions = [&](TKeptKind k, const QString &n) {
        keep.Read(QStringLiteral("権限"), Name(n), [&] {
            TFDQuery *q = owner->OpenSQL(use + KeptPermissionQuery(k, owner->DBVer), {n});
            for (; q && !q->Eof(); q->Next()) {
                TKeptPermission p;
                p.State = q->Fields(0)->AsString().trimmed();
                p.Permission = q->Fields(1)->AsString().trimmed();
                p.Class = q->Fields(2)->AsInteger();
                p.Schema = q->Fields(3)->AsString();
                p.Name = q->Fields(4)->AsString();
                p.Column = q->Fields(5)->AsString();
                p.Type = q->Fields(6)->AsString();
                p.Grantee = q->Fields(7)->AsString();
                QString on;
                // A permission can come up twice: a user who owns a schema and was granted a right
                // on an object in it is found once as the grantee and once through the schema. The
                // contains test keeps a single copy, so it is given back once.
                if (!KeptPermissionOn(p, &on))
                    kept.Lost << p.Permission + QStringLiteral("（クラス ") + QString::number(p.Class)
                                     + QStringLiteral(" の保護可能なリソース）");
                else if (!kept.Permissions.contains(p))
                    kept.Permissions << p;
            }
            if (q)
                q->Close();
        });
    };
    readPermissions(kind, name);
    // What follows concerns principals; a schema is neither a member of a role nor an owner of
    // schemas.
    if (kind == kkSchema)
        return kept;
    if (kind != kkLogin) {
        keep.Read(QStringLiteral("所有するスキーマ"), Name(name), [&] {
            TFDQuery *q = owner->OpenSQL(use + KeptOwnedQuery(), {name});
            for (; q && !q->Eof(); q->Next())
                kept.Owned << q->Fields(0)->AsString();
            if (q)
                q->Close();
        });
        // Runs after the owned schemas are listed, since it walks that list. Moving these schemas
        // to dbo and back drops the permissions on them, so those must be known as well.
        for (const QString &schema : std::as_const(kept.Owned))
            readPermissions(kkSchema, schema);
    }
    keep.Read(QStringLiteral("ロールのメンバーシップ"), Name(name), [&] {
        TFDQuery *q = owner->OpenSQL(use + KeptMembershipQuery(kind), {name});
        for (; q && !q->Eof(); q->Next())
            kept.Memberships << TKeptMembership{q->Fields(0)->AsString(), q->Fields(1)->AsString()};
        if (q)
            q->Close();
    });
    return kept;
}

TKept ReadKept(TfrmObject *owner, TKeptKind kind, const QString &database, const QString &name)
{
    TDropKeep keep;
    TKept kept = ReadKept(owner, kind, database, name, keep);
    // Raises if a part could not be read, so an incomplete TKept does not reach the caller and no
    // drop is built on it.
    keep.ThrowIfUnread(kind == kkUser    ? QStringLiteral("ユーザーの再作成")
                       : kind == kkRole  ? QStringLiteral("ロールの再作成")
                       : kind == kkLogin ? QStringLiteral("ログインの再作成")
                                         : QStringLiteral("スキーマの再作成"));
    return kept;
}

// For a role, Memberships holds both its members and the roles it belongs to itself. Matching on
// Role picks the first sort and leaves the second out.
QStringList RoleMembers(const TKept &kept, const QString &role)
{
    QStringList members;
    for (const TKeptMembership &m : kept.Memberships)
        if (m.Role == role && m.Member != role)
            members << m.Member;
    return members;
}

// The lines belong in front of the drop. Below version 11 a role's members add nothing here, so a
// caller with such members has to handle them itself, as PrincipalSourceCompile does by stopping.
QStringList ReleaseScript(const TKept &kept, TKeptKind kind, const QString &database, const QString &name, int dbVer)
{
    QStringList lines;
    for (const QString &schema : kept.Owned)
        lines << QStringLiteral("ALTER AUTHORIZATION ON SCHEMA::") + Name(schema) + QStringLiteral(" TO ")
                     + BracketName(QStringLiteral("dbo"))
              << kGo;
    if (kind == kkRole && dbVer >= 11)
        for (const QString &member : RoleMembers(kept, name))
            lines << QStringLiteral("ALTER ROLE ") + Name(name) + QStringLiteral(" DROP MEMBER ") + Name(member) << kGo;
    // Returns without the use line, so a caller that has nothing to release gets an empty script
    // rather than a lone change of database.
    if (lines.isEmpty())
        return lines;
    return DatabaseLine(database, database, QString(), false, 0, false) + lines;
}

// State "W" on SELECT for U1 gives "GRANT SELECT ... TO U1 WITH GRANT OPTION", "G" the same
// without the option, and "D" a DENY. An empty result means there is nothing to run, and callers
// test for it before adding a batch separator.
QString PermissionStatement(const TKeptPermission &p)
{
    QString on;
    if (!KeptPermissionOn(p, &on))
        return QString();
    const QString to = QStringLiteral(" TO ") + Name(p.Grantee);
    if (p.State == QLatin1String("D"))
        return QStringLiteral("DENY ") + p.Permission + on + to;
    return QStringLiteral("GRANT ") + p.Permission + on + to
           + (p.State == QLatin1String("W") ? QStringLiteral(" WITH GRANT OPTION") : QString());
}

QStringList SchemaGrantsBack(const QList<TKeptPermission> &permissions, const QString &newOwner)
{
    QStringList lines;
    for (const TKeptPermission &p : permissions) {
        if (p.Grantee == newOwner)
            continue;
        const QString statement = PermissionStatement(p);
        if (!statement.isEmpty())
            lines << statement << kGo;
    }
    return lines;
}

// Splits the work in two: Script for the transaction, and AfterCommit for membership calls that
// refuse one. Within Script the order matters: schema ownership, then permissions, then
// memberships.
TGiveBack GiveBack(const TKept &kept, TKeptKind kind, const QString &database, const QString &oldName,
                   const QString &name, int dbVer)
{
    // Compares the exact text, so other principals' names pass through unchanged. When both names
    // are equal it has no effect.
    const auto renamed = [&](const QString &text) { return text == oldName ? name : text; };
    TGiveBack back;
    QStringList &lines = back.Script;
    // Ownership first: a change of owner drops the permissions on the schema.
    for (const QString &schema : kept.Owned)
        lines << QStringLiteral("IF EXISTS (SELECT * FROM sys.schemas WHERE name = ") + Literal(schema)
                     + QStringLiteral(" AND principal_id = DATABASE_PRINCIPAL_ID(N'dbo'))")
              << QStringLiteral("    ALTER AUTHORIZATION ON SCHEMA::") + Name(schema) + QStringLiteral(" TO ")
                     + Name(name)
              << kGo;
    // Works on a copy of each permission, so the renaming does not reach the caller's TKept.
    for (TKeptPermission p : kept.Permissions) {
        // The securable is the principal (or the schema) itself.
        if (p.Class == 4 || p.Class == 101 || (kind == kkSchema && p.Class == 3))
            p.Name = renamed(p.Name);
        p.Grantee = renamed(p.Grantee);
        const QString statement = PermissionStatement(p);
        if (!statement.isEmpty())
            lines << statement << kGo;
    }
    const bool server = kind == kkLogin;
    // The name may stand on either side: a role can be the container in one row and the member in
    // another, so both are renamed.
    for (const TKeptMembership &m : kept.Memberships) {
        const QString role = renamed(m.Role);
        const QString member = renamed(m.Member);
        const QString scope = server ? QStringLiteral("server") : QStringLiteral("database");
        const QString missing =
            QStringLiteral("IF NOT EXISTS (SELECT * FROM sys.") + scope
            + QStringLiteral("_role_members rm INNER JOIN sys.") + scope
            + QStringLiteral("_principals r ON r.principal_id = rm.role_principal_id INNER JOIN sys.") + scope
            + QStringLiteral("_principals m ON m.principal_id = rm.member_principal_id WHERE r.name = ") + Literal(role)
            + QStringLiteral(" AND m.name = ") + Literal(member) + QLatin1Char(')');
        // ALTER ROLE with ADD MEMBER exists from version 11. The IF NOT EXISTS line and the ALTER
        // form one statement in one batch, so no separator may come between them.
        if (dbVer >= 11) {
            lines << missing
                  << QStringLiteral("    ")
                         + (server ? QStringLiteral("ALTER SERVER ROLE ") : QStringLiteral("ALTER ROLE ")) + Name(role)
                         + QStringLiteral(" ADD MEMBER ") + Name(member)
                  << kGo;
            continue;
        }
        // The procedures refuse a user transaction: after the commit.
        TAfterCommitCall call;
        // The two procedures take their arguments in opposite order: sp_addsrvrolemember wants the
        // member first, sp_addrolemember the role first.
        if (server) {
            call.Sql = missing + QStringLiteral("\r\n    EXEC sp_addsrvrolemember ") + Name(member)
                       + QStringLiteral(", ") + Name(role);
            call.Text = QStringLiteral("サーバーロール ") + role + QStringLiteral(" のメンバー ") + member;
        } else {
            // The call runs later as a batch of its own, so it carries its own use line instead of
            // relying on the one that heads Script.
            call.Sql = UseText(database) + missing + QStringLiteral("\r\n    EXEC sp_addrolemember ") + Name(role)
                       + QStringLiteral(", ") + Name(member);
            call.Text = QStringLiteral("ロール ") + role + QStringLiteral(" のメンバー ") + member;
        }
        back.AfterCommit << call;
    }
    // AfterCommit may still hold calls at this point; only Script is empty, and it needs no use
    // line.
    if (lines.isEmpty())
        return back;
    // The text may leave the session in another database; a login's server
    // permissions are granted in master alone.
    const QString in = server ? QStringLiteral("master") : database;
    lines = DatabaseLine(in, in, QString(), false, 0, false) + lines;
    return back;
}
