// The view editor's catalogue texts and script builders that need no window.

#include "editors/schema/fview.h"

#include "core/zksub_text.h"
#include "editors/sourceroad.h"
#include "platform/db/dbsql.h"

#include <QRegularExpression>

namespace {

// Names inside object_id() are joined from quoted parts, so a schema or view
// whose name holds "." or begins with "[" is still found.
QString QuotedPair(const QString &schema, const QString &name)
{
    // Both arguments are SQL expressions and go into the text unquoted, so pass a parameter or a
    // column, not a plain name. ":OWNER" and ":NAME" give quotename(:OWNER) + '.' +
    // quotename(:NAME).
    return QStringLiteral("quotename(") + schema + QStringLiteral(") + '.' + quotename(") + name + QLatin1Char(')');
}

// Whoever runs a statement with this text has to bind OWNER and NAME. The trigger and index
// queries name their parameter VIEWNAME and therefore build their own object_id() call.
const QString kViewId =
    QStringLiteral("object_id(") + QuotedPair(QStringLiteral(":OWNER"), QStringLiteral(":NAME")) + QLatin1Char(')');

QString Upper(const QString &s)
{
    // Character by character, so that positions stay those of the text.
    QString u = s;
    // Upper-casing a whole string can lengthen it, as "ß" becomes "SS". RewriteViewHeader finds
    // positions in the upper copy and cuts the original text by them, so both must have the same
    // length.
    for (QChar &c : u)
        c = c.toUpper();
    return u;
}

// The comparison is exact: the group is written in capitals and the caller upper-cases the type
// first.
bool InGroup(const QString &upperType, std::initializer_list<const char *> group)
{
    for (const char *t : group)
        if (upperType == QLatin1String(t))
            return true;
    return false;
}

} // namespace

// Servers from version 9 use schemas and sys.extended_properties, older ones use owners and
// sysproperties. The outer join keeps the view's row when it has no comment, so an empty result
// means that no such view was found, while a null comment means that it has none. The zero
// minor_id or smallid picks the comment of the view itself and leaves out those of its columns.
QString ViewCommentSQL(const QString &use, int dbVer)
{
    const bool v9 = dbVer >= 9;
    const QString owner = v9 ? QStringLiteral("schema_name(a.uid)") : QStringLiteral("user_name(a.uid)");
    const QString objectName = QStringLiteral("quotename(") + owner + QStringLiteral(") + '.' + quotename(a.name)");
    return use + QStringLiteral("select cast(b.value as nvarchar(Max)) as comment, ") + QStringLiteral("IDENT_SEED(")
           + objectName + QStringLiteral(") AS seed, IDENT_INCR(") + objectName + QStringLiteral(") AS inc")
           + QStringLiteral(" from sysobjects as a")
           + (v9 ? QStringLiteral(" left outer join sys.extended_properties as b on b.name = N'MS_Description' and "
                                  "b.major_id = a.id and b.minor_id = 0")
                 : QStringLiteral(" left outer join sysproperties as b on b.name = N'MS_Description' and b.id = a.id "
                                  "and b.smallid = 0"))
           + QStringLiteral(" where ") + owner + QStringLiteral(" = :OWNER collate database_default")
           + QStringLiteral(" and a.name = :NAME") + QStringLiteral(" and a.xtype = N'V'");
}

// Both branches return their first ten columns in the same order: name, type, byte length,
// precision, scale, character length, nullable, default, comment, identity. The newer one adds the
// scale once more at the end. A reader that goes by position depends on this order, so change both
// branches together.
QString ViewColumnSQL(const QString &use, int dbVer)
{
    // max_length counts bytes, so an nvarchar(50) column has 100 there and is halved to 50. The
    // value -1 stands for max and is kept out of the division, which would turn it into 0. The
    // second join on sys.types resolves an alias type to its base type, so the halving works for
    // alias types too.
    if (dbVer >= 9)
        return use
               + QStringLiteral(
                   "SELECT clmns.name, usrt.name, col.CHARACTER_OCTET_LENGTH, CAST(clmns.precision AS int), "
                   "CAST(clmns.scale AS int), CAST(CASE WHEN baset.name IN (N'nchar', N'nvarchar') AND "
                   "clmns.max_length <> -1 THEN clmns.max_length/2 ELSE clmns.max_length END AS int), "
                   "clmns.is_nullable, col.COLUMN_DEFAULT, cast(prop.value as nvarchar(Max)), "
                   "columnproperty(clmns.object_id, clmns.name, N'IsIdentity'), clmns.scale "
                   "from sys.all_views AS v INNER JOIN sys.all_columns AS clmns ON clmns.object_id=v.object_id "
                   "LEFT OUTER JOIN sys.types AS usrt ON usrt.user_type_id = clmns.user_type_id "
                   "LEFT OUTER JOIN sys.types AS baset ON baset.user_type_id = clmns.system_type_id and "
                   "baset.user_type_id = baset.system_type_id "
                   "LEFT OUTER JOIN sys.extended_properties AS prop ON clmns.object_id = prop.major_id and "
                   "clmns.column_id = prop.minor_id and prop.name = N'MS_Description' "
                   "LEFT OUTER JOIN INFORMATION_SCHEMA.COLUMNS col ON clmns.object_id = object_id(")
               + QuotedPair(QStringLiteral("col.TABLE_SCHEMA"), QStringLiteral("col.TABLE_NAME"))
               + QStringLiteral(") and clmns.column_id = col.ORDINAL_POSITION "
                                "where (v.type = 'V') and (v.object_id = ")
               + kViewId + QStringLiteral(" and v.schema_id = schema_id(:OWNER)) order by clmns.column_id asc");
    // This expression is spliced in three times below: doubled for the byte length of the Unicode
    // types, plain for the other types, and plain again for the character length.
    const QString prec = QStringLiteral("OdbcPrec(col.xtype, col.length, col.xprec)");
    return use
           + QStringLiteral("select col.name as COLUMN_NAME, spt_dtp.LOCAL_TYPE_NAME as DATA_TYPE, "
                            "convert(int, spt_dtp.charbin + case when spt_dtp.LOCAL_TYPE_NAME in (N'nchar', "
                            "N'nvarchar', N'ntext') then 2 * ")
           + prec + QStringLiteral(" else ") + prec
           + QStringLiteral(" end) as CHARACTER_OCTET_LENGTH, nullif(col.xprec, 0) as NUMERIC_PRECISION, "
                            "col.scale as NUMERIC_SCALE, convert(int, ")
           + prec
           + QStringLiteral(
               " + spt_dtp.charbin) as CHARACTER_MAXIMUM_LENGTH, case col.isnullable when 1 then N'Y' else N'N' "
               "end as IS_NULLABLE, com.text as COLUMN_DEFAULT, cast(prop.value as nvarchar(Max)) as comment, "
               "COLUMNPROPERTY(col.id, col.name, 'IsIdentity') as isIdentity "
               "FROM sysobjects obj, master.dbo.spt_datatype_info spt_dtp, systypes typ, syscolumns col left outer "
               "join syscomments com on col.cdefault = com.id AND com.colid = 1 left outer join sysproperties prop "
               "on prop.name = N'MS_Description' and prop.id = col.id and prop.smallid = col.colid, "
               "master.dbo.syscharsets  a_cha "
               "WHERE obj.id = ")
           + kViewId
           + QStringLiteral(
               " AND permissions(obj.id, col.name) != 0 AND obj.id = col.id AND typ.xtype = spt_dtp.ss_dtype AND "
               "(spt_dtp.ODBCVer is null or spt_dtp.ODBCVer = 2) AND obj.xtype in (N'U', N'V') AND col.xusertype = "
               "typ.xusertype AND (spt_dtp.AUTO_INCREMENT is null or spt_dtp.AUTO_INCREMENT = 0) AND a_cha.id = "
               "isnull(convert(tinyint, CollationPropertyFromID(col.collationid, N'sqlcharset')), convert(tinyint, "
               "ServerProperty('sqlcharset'))) ORDER BY col.id, col.colid");
}

QString ViewTriggerSQL(const QString &use, int dbVer)
{
    // In the view's database and by the trigger's own schema: a join on
    // sysusers of another database loses the triggers of a view outside dbo.
    const QString owner = dbVer >= 9 ? QStringLiteral("schema_name(a.uid)") : QStringLiteral("user_name(a.uid)");
    return use + QStringLiteral("select a.name trigger_name, ") + owner
           + QStringLiteral(" owner_name from sysobjects a where a.xtype = 'TR' and a.parent_obj = object_id(")
           + QuotedPair(QStringLiteral(":OWNER"), QStringLiteral(":VIEWNAME")) + QStringLiteral(") order by a.name");
}

QString ViewIndexSQL(const QString &use, int dbVer)
{
    const QString view = QStringLiteral("object_id(")
                         + QuotedPair(QStringLiteral(":OWNER"), QStringLiteral(":VIEWNAME")) + QLatin1Char(')');
    // Index id 0 is the heap, a table or view without a clustered index, and is no index to list.
    if (dbVer >= 9)
        return use + QStringLiteral("select a.name index_name from sys.indexes a where a.object_id = ") + view
               + QStringLiteral(" and a.index_id > 0 and a.is_hypothetical = 0 order by a.index_id");
    // In sysindexes id 0 is the heap and 255 the entry for text and image data, hence the range 1
    // to 254. Statistics share this table with the indexes and are filtered out by their property.
    return use + QStringLiteral("select a.name index_name from sysindexes a where a.id = ") + view
           + QStringLiteral(" and a.indid between 1 and 254 and indexproperty(a.id, a.name, 'IsStatistics') = 0"
                            " and indexproperty(a.id, a.name, 'IsHypothetical') = 0 order by a.indid");
}

QString ViewSystemTestSQL(const QString &database, const QString &schema, const QString &name)
{
    // The name is quoted twice: QuoteName makes each part an identifier, then QuoteSQLStr makes
    // the joined name a string literal, so a quote inside a name does not end the literal. The
    // database is part of the name, so no "use" has to come first.
    return QStringLiteral("select objectproperty(object_id(N")
           + QuoteSQLStr(QuoteName(database) + QLatin1Char('.') + QuoteName(schema) + QLatin1Char('.')
                         + QuoteName(name))
           + QStringLiteral("), N'IsMSShipped')");
}

// Returns one grid row in the order name, type, length, not null, default, comment. ViewReportData
// reads the same six columns back by index, so a change of order must be made in both places.
QStringList ViewColumnCells(const TViewColumnRow &row, int dbVer, qint64 seed, qint64 increment)
{
    const QString type = row.Type.toUpper();
    QString length;
    // A varchar with length "50" shows "50" and one with "-1" shows "max"; a decimal with
    // precision 10 and scale 2 shows "10,2". A type outside these groups, such as int, keeps an
    // empty length.
    if (InGroup(type, {"CHAR", "VARCHAR", "NCHAR", "NVARCHAR", "BINARY", "VARBINARY"}))
        length = row.CharLength.toLongLong() < 0 ? QStringLiteral("max") : row.CharLength;
    else if (InGroup(type, {"NUMERIC", "DECIMAL"}))
        length = row.Precision + QLatin1Char(',') + row.Scale;
    else if (InGroup(type, {"FLOAT", "REAL"}))
        length = row.Precision;
    else if (dbVer >= 10 && InGroup(type, {"DATETIME2", "DATETIMEOFFSET", "TIME"}))
        length = row.TimeScale;
    // The two column queries report nullability differently: Y or N below version 9, a bit that
    // arrives as true or false from 9 on. Any text other than the expected "yes" value, an empty
    // one included, marks the column as not null.
    const bool notNull =
        dbVer < 9 ? row.Nullable != QLatin1String("Y") : row.Nullable.toLower() != QLatin1String("true");
    QString def = row.Default == QLatin1String("NULL") ? QString() : row.Default;
    // An identity column shows its seed and increment in place of a default; seed 1 and increment
    // 1 give "IDENTITY(1, 1)".
    if (row.Identity == QLatin1String("1"))
        def = QStringLiteral("IDENTITY(%1, %2)").arg(seed).arg(increment);
    return {row.Name, row.Type, length, notNull ? QStringLiteral("1") : QString(), def, row.Comment};
}

// The procedure is "add", "update" or "drop" and completes the name of the system procedure. An
// empty column addresses the view itself, otherwise the column level is appended.
QString ViewCommentStatement(const QString &procedure, const QString &comment, const QString &level,
                             const QString &schema, const QString &view, const QString &column)
{
    QString s = QStringLiteral("EXEC sp_") + procedure + QStringLiteral("extendedproperty N'MS_Description', ");
    // sp_dropextendedproperty takes no value argument, so the comment is left out for a drop.
    if (procedure != QLatin1String("drop"))
        s += QLatin1Char('N') + QuoteSQLStr(comment) + QStringLiteral(" , ");
    s += QLatin1Char('N') + QuoteSQLStr(level) + QStringLiteral(", N") + QuoteSQLStr(schema)
         + QStringLiteral(", N'view', N") + QuoteSQLStr(view);
    if (!column.isEmpty())
        s += QStringLiteral(", N'column', N") + QuoteSQLStr(column);
    return s;
}

QStringList ViewCommentChangeScript(const TViewCommentChange &c)
{
    const QString go = QStringLiteral("go");
    QStringList out;
    // Each call is followed by its own "go" item and so forms a batch of its own.
    auto statement = [&](const QString &procedure, const QString &comment, const QString &column) {
        out << ViewCommentStatement(procedure, comment, c.Level, c.Schema, c.View, column) << go;
    };
    // A blank comment drops the saved one, if there was one. Other text is written here only for
    // an existing view that is not being recreated, and only when it differs from the saved text.
    if (TrimBlanks(c.Comment).isEmpty()) {
        if (!c.SavedComment.isEmpty())
            statement(QStringLiteral("drop"), QString(), QString());
    } else if (!c.IsNew && !c.NeedRecreate && c.Comment != c.SavedComment) {
        statement(c.SavedComment.isEmpty() ? QStringLiteral("add") : QStringLiteral("update"), c.Comment, QString());
    }
    for (const TViewCommentCell &cell : c.Columns) {
        // Blanks only count as no comment for an add or an update, but
        // clear nothing on the server.
        if (cell.Name.isEmpty() || TrimBlanks(cell.Current).isEmpty() || cell.Current == cell.Saved) {
            // With "a" saved, an emptied cell gives a drop, while a cell holding only spaces gives
            // no statement at all. An unchanged cell gives none either.
            if (!cell.Name.isEmpty() && !cell.Saved.isEmpty() && cell.Current.isEmpty())
                statement(QStringLiteral("drop"), QString(), cell.Name);
        } else if (c.NeedRecreate || cell.Saved.isEmpty()) {
            // sp_updateextendedproperty fails when the property does not exist. A recreated view
            // starts without column comments and a cell with nothing saved has none yet, so both
            // need an add.
            statement(QStringLiteral("add"), cell.Current, cell.Name);
        } else {
            statement(QStringLiteral("update"), cell.Current, cell.Name);
        }
    }
    return out;
}

// Replaces everything from CREATE up to the first AS, "(" or WITH with the given header and keeps
// the rest. Text before CREATE, such as a leading comment, stays. Returns false and leaves the
// text as it was when either end is not found.
bool RewriteViewHeader(QString &text, const QString &header)
{
    const QString upper = Upper(text);
    const int create = FindSourceKeyword(upper, QStringLiteral("CREATE"));
    if (create == 0)
        return false;
    // The earliest of the three words ends the header, so a column list or a WITH option stays in
    // the text. Positions count from 1 and 0 means not found. In "CREATE VIEW a AS select 1"
    // CREATE is at 1, the search goes on from 7 and finds AS at 15, and the kept part starts with
    // "AS". The header therefore has to bring its own blank or line break at its end.
    int end = 0;
    for (const QString &word : {QStringLiteral("AS"), QStringLiteral("("), QStringLiteral("WITH")}) {
        const int at = FindSourceKeyword(upper, word, create + 6);
        if (at > 0 && (end == 0 || at < end))
            end = at;
    }
    if (end == 0)
        return false;
    text = text.left(create - 1) + header + text.mid(end - 1);
    return true;
}

QStringList SplitSourceLines(const QString &text)
{
    // A lone line break inside a name or literal is the name's own.
    return SplitScriptLines(text);
}
