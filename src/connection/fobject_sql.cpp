/*
 * Builds the text of catalogue queries that list databases, schemas or users, objects and data
 * types; nothing here runs a statement. A dialect value carries the server version, the Azure flag
 * and the system object switch, and these choose between the sys views of version 9 on and the
 * older system tables. Database names go into the text quoted, while the owner stays a bind
 * parameter, :OWNER, that the caller has to supply. Fragments are joined by plain concatenation,
 * so each one depends on the clause and the blank left by the one before it.
 */
#include "connection/fobject_sql.h"

#include "core/zksub_text.h"

namespace {

// Both texts are built before the choice is made, so the arguments must be free of side effects.
// Version 9 itself takes s1.
QString ver(const TCatalogDialect &d, const QString &s1, const QString &s2)
{
    return d.DBVer >= 9 ? s1 : s2;
}

QString blanks(int count)
{
    return QString(count, QLatin1Char(' '));
}

} // namespace

// An empty name gives an empty text, so a statement put after it runs in whatever database the
// session is in. Otherwise the line break ends the use line and the statement can follow directly.
QString UseText(const QString &DataBase)
{
    if (DataBase.isEmpty())
        return QString();
    // Always bracketed: a catalogue name may be a keyword or begin with "[".
    return QStringLiteral("use ") + QuoteName(DataBase) + QStringLiteral("\r\n");
}

// The fragment opens with "and" and refers to alias a, so it can only follow a where condition
// over the objects table of the same version: sys.objects from 9 on, sysobjects before.
QString SystemObjectFilter(int DBVer)
{
    if (DBVer >= 9)
        return QStringLiteral(
            " and a.type <> N'S' and a.name <> N'dtproperties' and (a.is_ms_shipped <> 1 and (select major_id "
            "from sys.extended_properties where major_id = a.object_id and minor_id = 0 and class = 1 and name = "
            "N'microsoft_database_tools_support') is null) ");
    // The "is not null" tests matter under the not: a null objectproperty compared with 1 is
    // unknown, which would drop the row, whereas with the test it becomes false and the object
    // stays listed.
    return QStringLiteral(
        " and a.xtype <> N'S' and a.name <> N'dtproperties' and not(a.xtype in (N'V', N'P',N'RF',N'X', N'FN', "
        "N'IF', N'TF') and (objectproperty(a.id, N'IsMSShipped') is not null and objectproperty(a.id, "
        "N'IsMSShipped') = 1 or objectproperty(a.id, N'IsSystemTable') is not null and objectproperty(a.id, "
        "N'IsSystemTable') = 1)) ");
}

// has_dbaccess leaves out the databases the login cannot enter; the Azure list has no such
// condition.
QString GetDatabaseSQL(bool IsAzure)
{
    return IsAzure ? QStringLiteral("select name from sys.databases")
                   : QStringLiteral("select name from master.dbo.sysdatabases where has_dbaccess(name) = 1");
}

QString GetUserSQL(const TCatalogDialect &Dialect, const QString &Database, bool IsGrant)
{
    // Fixed database roles have ids 16384 to 16399 and drop out, so db_owner at 16384 is not
    // offered, while public at 0 is. Built-in users go too, except guest, which its name brings
    // back although its id is below 5.
    if (IsGrant)
        return UseText(Database)
               + ver(Dialect,
                     QStringLiteral(
                         "select name from sys.database_principals where ((type in ('U', 'S', 'G', 'C', 'K')) "
                         "and ((cast(case when principal_id < 5 or principal_id = 16382 or principal_id = 16383 "
                         "then 1 else 0 end as bit) = 0 or name = N'guest'))) or ((type = 'R')and(cast(case when "
                         "principal_id > 16383 and principal_id < 16400 then 1 else 0 end as bit)=0)) or (type = "
                         "'A') order by name"),
                     QStringLiteral(
                         "select name from sysusers where ((((issqlrole != 1 and isapprole != 1 ) or (sid=0x00)) "
                         "and isaliased != 1 and hasdbaccess != 0)and((cast(case when uid = 1 or uid = 16382 or "
                         "uid = 16383 then 1 else 0 end as bit) = 0 or name = N'guest'))) or ((issqlrole = 1) and "
                         "(cast(case when cast(uid as int) > 16383 and cast(uid as int) < 16400 then 1 else 0 end "
                         "as bit)=0)) or (isapprole = 1) order by name"));
    // From version 9 objects belong to schemas, so schema names are listed; before that the owner
    // is a user. The use line is written unconditionally here, so Database must be a name. No line
    // break follows it, hence the blank that starts each select.
    return QStringLiteral("use ") + QuoteName(Database)
           + ver(Dialect,
                 QStringLiteral(" SELECT sc.name from sys.schemas sc") + blanks(41)
                     + QStringLiteral("inner join sys.database_principals ow on sc.principal_id = ow.principal_id "
                                      "order by sc.name")
                     + blanks(59),
                 QStringLiteral(" select name from sysusers order by name"));
}

// ObjectType is compared without regard to case. A word other than the four handled gives an empty
// text, which the caller has to check before running it.
QString GetObjectSQL(const TCatalogDialect &Dialect, const QString &Database, const QString &ObjectType)
{
    const QString D = BracketCatalogName(Database);
    // An empty database part: ".sys.tables" resolves in the session's
    // current database, which the "use" line has set.
    const QString E;
    const QString kind = ObjectType.toUpper();
    const QString sysFilter = Dialect.ShowSysObj ? QString() : SystemObjectFilter(Dialect.DBVer);
    // Types S and U pass only if sys.tables knows them, and other types pass untouched. The same
    // condition can therefore serve the view query as well.
    const QString userTablesOnly = QStringLiteral("   and  (a.type not in(N'S',N'U') or a.object_id in (select "
                                                  "object_id from ")
                                   + E + QStringLiteral(".sys.tables))");
    // minor_id 0 is the object's own description. Without that condition the descriptions of its
    // columns would join too and repeat the object's name.
    const QString description9 = QStringLiteral("  left outer join ") + D
                                 + QStringLiteral(".sys.extended_properties as b on b.name = N'MS_Description' "
                                                  "and b.major_id = a.object_id and b.minor_id = 0 ");
    const QString description8 = QStringLiteral("  left outer join ") + D
                                 + QStringLiteral(".dbo.sysproperties as b on b.name = N'MS_Description' and "
                                                  "b.id = a.id and b.smallid = 0 ");
    QString sql;
    if (kind == QLatin1String("TABLE")) {
        // Azure SQL Database does not switch databases by "use", so no such line is written, and
        // the session must already be connected to the database for ".sys.tables" to resolve.
        if (Dialect.IsAzure) {
            sql = QStringLiteral("select  a.name   from  ") + D + QStringLiteral(".sys.objects as a ")
                  + QStringLiteral(" where  a.type in (N'S',N'U') ") + userTablesOnly;
        } else {
            const QString a9 = QStringLiteral("select  a.name   from  ") + D + QStringLiteral(".sys.objects as a ")
                               + description9 + QStringLiteral(" where  a.type in (N'S',N'U') ") + userTablesOnly;
            const QString a8 = QStringLiteral("select  a.name   from  ") + D + QStringLiteral(".dbo.sysobjects as a ")
                               + description8 + QStringLiteral(" where  a.xtype in (N'S',N'U') ");
            sql = UseText(Database) + ver(Dialect, a9, a8) + sysFilter;
        }
    } else if (kind == QLatin1String("VIEW")) {
        if (Dialect.IsAzure) {
            sql = QStringLiteral("select  a.name   from  ") + D + QStringLiteral(".sys.objects as a ")
                  + QStringLiteral(" where  a.type in (N'S',N'V') ") + userTablesOnly;
            // The like condition matches every name; it supplies the where that the owner
            // condition added at the end continues.
            if (Dialect.ShowSysObj)
                sql += QStringLiteral(" union ") + QStringLiteral("select a.name ") + QStringLiteral("from ") + D
                       + QStringLiteral(".sys.all_views as a ") + QStringLiteral("where a.name like N'%' ");
        } else {
            const QString v9 = QStringLiteral("select  a.name   from  ") + D + QStringLiteral(".sys.objects as a ")
                               + description9 + QStringLiteral(" where  a.type in (N'V') ")
                               + QStringLiteral("   and  (a.type not in(N'U', N'S') or a.object_id in (select "
                                                "object_id from ")
                               + E + QStringLiteral(".sys.tables))");
            const QString v8 = QStringLiteral("select  a.name   from  ") + D + QStringLiteral(".dbo.sysobjects as a ")
                               + description8 + QStringLiteral(" where  a.xtype in (N'V') ");
            sql = UseText(Database) + ver(Dialect, v9, v8) + sysFilter;
            // sys.all_views exists from version 9 on and holds user views as well as system ones;
            // union rather than union all keeps a name found in both halves from appearing twice.
            // sysFilter is empty whenever this branch runs.
            if (Dialect.DBVer > 8 && Dialect.ShowSysObj)
                sql += QStringLiteral(" union ") + QStringLiteral("select a.name ") + QStringLiteral("from ") + D
                       + QStringLiteral(".sys.all_views as a ") + QStringLiteral("left outer join ") + E
                       + QStringLiteral(".sys.extended_properties as b on b.name = N'MS_Description' and "
                                        "b.major_id = a.object_id and b.minor_id = 0 ");
        }
    } else if (kind == QLatin1String("PROCEDURE") || kind == QLatin1String("FUNCTION")) {
        const bool procedure = kind == QLatin1String("PROCEDURE");
        const QString typeList =
            procedure ? QStringLiteral("(N'P',N'RF',N'X')") : QStringLiteral("(N'FN',N'IF',N'TF')");
        // Opens with "and" because it continues the on clause of the join, so it has to be placed
        // before the where.
        const QString notUserTables = QStringLiteral("and (a.type not in(N'S',N'U') or a.object_id in (select "
                                                     "object_id from ")
                                      + E + QStringLiteral(".sys.tables)) ");
        if (Dialect.IsAzure) {
            sql = QStringLiteral("select a.name  from ") + E + QStringLiteral(".sys.objects as a ")
                  + QStringLiteral("left outer join ") + E
                  + QStringLiteral(".sys.procedures as b on b.name = N'MS_Description' and b.object_id = "
                                   "a.object_id ")
                  + notUserTables + QStringLiteral("where a.type in ") + typeList;
        } else {
            const QString p9 = QStringLiteral("select a.name  from ") + E + QStringLiteral(".sys.objects as a ")
                               + QStringLiteral("left outer join ") + E
                               + QStringLiteral(".sys.extended_properties as b on b.name = N'MS_Description' "
                                                "and b.major_id = a.object_id and b.minor_id = 0 ")
                               + notUserTables;
            const QString p8 = QStringLiteral("select a.name from ") + E + QStringLiteral(".dbo.sysobjects as a ")
                               + QStringLiteral("left outer join ") + E
                               + QStringLiteral(".dbo.sysproperties as b on b.name = N'MS_Description' and "
                                                "b.id = a.id and b.smallid = 0 ");
            // The order is fixed: the join text ends in its on clause, then comes the where with
            // the type list, and only then sysFilter, whose "and" needs that where.
            sql = UseText(Database) + ver(Dialect, p9, p8)
                  + ver(Dialect, QStringLiteral(" where a.type in ") + typeList,
                        QStringLiteral(" where a.xtype in ") + typeList)
                  + sysFilter;
        }
    } else {
        return QString();
    }
    // The column has to match the objects table chosen above: schema_id in sys.objects, uid in
    // sysobjects. The Azure texts read sys.objects, so they rely on a DBVer of at least 9.
    return sql
           + ver(Dialect, QStringLiteral(" and a.schema_id = schema_id(:OWNER) "),
                 QStringLiteral("and a.uid = user_id(:OWNER) "));
}

QString GetDataTypeSQL(int ObjType)
{
    // User-defined types carry the xtype of their base type, so those built on one of these six
    // are listed as well. Any other ObjType gets the whole of systypes.
    if (ObjType == 58)
        return QStringLiteral("select name from systypes where xtype in (48, 52, 56, 106, 108, 127) order by name");
    return QStringLiteral("select name from systypes order by name");
}
