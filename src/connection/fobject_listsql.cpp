/*
 * Builds the T-SQL text behind the object list and its side jobs; nothing here runs a statement.
 * ObjectListViewOf turns a kind into a view, and ObjectListSQL packs the query into Parts once and
 * hands it to that view's builder, whose lines it joins into one batch. The builders append
 * clauses in SQL order, so a line that starts with "and" extends whatever join or where came
 * before it. Below version 9 the fragmentation joins read #temp_idx, so the session must first
 * create or truncate that table and then fill it with the TempIdx statements.
 */
#include "connection/fobject_sql.h"

#include "core/zksub_text.h"

// The object list's statements. Each is built line by line, the way the
// server receives it: the "use" line first, the other lines joined by CR LF.

namespace {

// Must stay above kDeclareDbid, which is built from it: constants of one source file are
// initialized in the order they are defined.
const QString kLineBreak = QStringLiteral("\r\n");

// The pieces every statement shares, for one database and dialect.
struct Parts
{
    // Quotes and brackets the names once, so the builders can paste the results straight into SQL.
    // Raw text from the query must not be concatenated without passing through here.
    explicit Parts(const TObjectListQuery &q)
        : v9(q.Dialect.DBVer >= 9)
        , azure(q.Dialect.IsAzure)
        , sysObj(q.Dialect.ShowSysObj)
        , B(BracketCatalogName(q.Database))
        , U(UseText(q.Database))
        , Q(QuoteSQLStr(q.Database))
        , P(QuoteSQLStr(q.Pattern))
    {
    }
    // (version 9: a / b)
    QString ver(const QString &a, const QString &b) const { return v9 ? a : b; }

    // Chooses between the sys.* catalog views and the older dbo.sys* tables. Some shared tail
    // lines go by this flag alone, also on Azure, so an Azure dialect has to carry a DBVer of 9 or
    // more; otherwise its sys.objects select would be filtered on a.xtype, a column that view
    // lacks.
    bool v9;
    // The builders test this before v9, so Azure gets its own select even though its version also
    // counts as 9 or later.
    bool azure;
    // When false, the builders add conditions that drop system objects; when true, sourceView also
    // adds the system views.
    bool sysObj;
    QString B; // the bracketed database
    QString U; // its "use" line
    QString Q; // its name as a literal, after "N"
    // Compared with upper(name), so under a case-sensitive collation it matches only if the caller
    // has already put its letters in upper case.
    QString P; // the name pattern as a literal, after "N"
};

// Only the Azure branches wrap their dates in this; the other branches select the date column as
// the server holds it.
QString J(const QString &expression)
{
    return UtcToJstExpr(expression);
}

// The two fragmentation columns of the index views, or their placeholders.
QString fragmentColumns(const Parts &p, bool fragment)
{
    // The placeholders keep the column count and order the same as with real figures. The text is
    // not a number, and the threshold command in fobject_maint.cpp raises an error for a figure it
    // cannot read as one.
    if (!fragment)
        return QStringLiteral("'(権限がありません)' frg_per, '0' page_count, ");
    // The third argument 1 makes round cut off instead of rounding: 37.89 percent gives 0.3789 and
    // then 0.37. Below version 9 the figure comes from the scan density, so 62.5 gives (100 -
    // 62.5) / 100 = 0.375 and again 0.37. The cast to float avoids integer division: 1234 pages
    // give 12.34, not 12. Nulls arise where the left join to the statistics found no row, and
    // become 0. Both variants end in a comma, so the caller must append another column.
    return p.ver(QStringLiteral("case when avg_fragmentation_in_percent is null then N'0' else "
                                "round(avg_fragmentation_in_percent / 100, 2, 1) end frg_per, ")
                     + QStringLiteral("case when page_count is null then N'0' else round(cast(page_count as "
                                      "float) / 100, 2) end page_count, "),
                 QStringLiteral("case when scandensity = 100 then N'0' when scandensity is null then N'0' else "
                                "round((100 - scandensity) / 100, 2, 1) end frg_per, ")
                     + QStringLiteral("case when dpages is null then N'0' else round(cast(dpages as float) / 100 "
                                      ",2) end page_count, "));
}

// Has to follow the "use" line, because db_id() without an argument returns the current database.
// The variable is what the joins pass to sys.dm_db_index_physical_stats.
const QString kDeclareDbid = QStringLiteral("declare @dbid smallint ") + kLineBreak
                             + QStringLiteral("set @dbid = (select db_id()) ") + kLineBreak;

// The general list: one select over the objects, then optional union branches. Each branch must
// deliver the same eight columns in the same order: type, name, database, owner, type, date,
// comment, and the table of an index (null for the other rows).
QStringList sourceView(const TObjectListQuery &q, const Parts &p)
{
    // Empty for "%" and for kinds without an entry in the filter table; the type condition is then
    // left out altogether.
    const QString T = ObjectListTypeFilter(q.Kind, p.sysObj);
    // The name, and of the tables only the user's (sys.objects lists the
    // system tables as S, but sys.tables never).
    const QString nameAndTables = QStringLiteral("where upper(a.name) like N") + p.P
                                  + QStringLiteral("and (a.type not in(N'S',N'U') or a.object_id in (select "
                                                   "object_id from ")
                                  + p.B + QStringLiteral(".sys.tables)) ");
    QStringList lines;
    // Azure takes no descriptions from the extended properties; an empty string holds the
    // comment's place so that the columns still line up with the union branches.
    if (p.azure) {
        // Like every other statement the pattern is a national literal, so
        // that names beyond the server's code page match.
        lines << p.U + QStringLiteral("select a.type, a.name, N") + p.Q
                     + QStringLiteral(", schema_name(a.schema_id) owner, a.type, ") + J(QStringLiteral("a.create_date"))
                     + QStringLiteral(", '' as comment ") + QStringLiteral(" , cast(null as varchar) ")
                     + QStringLiteral("from ") + p.B + QStringLiteral(".sys.objects as a ") + nameAndTables;
    } else if (p.v9) {
        // minor_id = 0 picks the description of the object itself rather than that of one of its
        // columns. The outer join keeps objects that have no description.
        lines << p.U + QStringLiteral("select a.type, a.name, N") + p.Q
                     + QStringLiteral(", schema_name(a.schema_id) owner, a.type, a.create_date, cast(b.value as "
                                      "nvarchar(4000)) as comment ")
                     + QStringLiteral(" , cast(null as varchar) ") + QStringLiteral("from ") + p.B
                     + QStringLiteral(".sys.objects as a ") + QStringLiteral("left outer join ") + p.B
                     + QStringLiteral(".sys.extended_properties as b on b.name = N'MS_Description' and b.major_id = "
                                      "a.object_id and b.minor_id = 0 ")
                     + nameAndTables;
    } else {
        // The version 8 tables have no sys.tables to check against, so only the name is tested
        // here; smallid = 0 plays the part that minor_id = 0 plays above.
        lines << p.U + QStringLiteral("select a.xtype, a.name, N") + p.Q
                     + QStringLiteral(", user_name(a.uid) owner, a.xtype, a.crdate, cast(b.value as nvarchar(4000)) as "
                                      "comment ")
                     + QStringLiteral(" , cast(null as varchar) ") + QStringLiteral("from ") + p.B
                     + QStringLiteral(".dbo.sysobjects as a ") + QStringLiteral("left outer join ") + p.B
                     + QStringLiteral(".dbo.sysproperties as b on b.name = N'MS_Description' and b.id = a.id and "
                                      "b.smallid = 0 ")
                     + QStringLiteral("where upper(a.name) like N") + p.P;
    }
    // Continues the where clause of the first select, so it has to be added before any union line.
    // The column name follows the catalog the select reads: type in sys.objects, xtype in
    // dbo.sysobjects.
    if (!T.isEmpty())
        lines << p.ver(QStringLiteral(" and a.type in ("), QStringLiteral(" and a.xtype in (")) + T + QLatin1Char(')');
    // Also belongs to the first select alone; the index branch below repeats its own system filter
    // because a condition here does not reach past the union.
    if (!p.sysObj)
        lines << (p.azure ? QStringLiteral("and a.type <> N'S' and a.name <> N'dtproperties'")
                          : SystemObjectFilter(q.Dialect.DBVer));
    // "%" stands for all kinds. Indexes are not rows of the object catalogs, so they need a branch
    // of their own, which joins each index to its table for the owner and the date.
    if (q.Kind == QLatin1String("%")) {
        // The indexes, with their table after the comment.
        if (p.azure)
            lines << QStringLiteral(" union select N'IX' xtype, c.name, N") + p.Q
                         + QStringLiteral(", schema_name(d.uid) owner, N'IX' object_type, ")
                         + J(QStringLiteral("d.crdate")) + QStringLiteral(", '' comment ")
                         + QStringLiteral(" ,object_name(object_id )") + QStringLiteral("from sys.indexes c ")
                         + QStringLiteral("inner join sys.sysobjects d on "
                                          "c.object_id = d.id");
        else
            lines << QStringLiteral(" union select N'IX' xtype , c.name, N") + p.Q + QLatin1Char(',')
                         + p.ver(QStringLiteral("schema_name(d.uid)"), QStringLiteral("user_name(d.uid)"))
                         + QStringLiteral(" owner, N'IX' object_type, d.crdate, '' comment ")
                         + QStringLiteral(" ,object_name(c.id) ") + QStringLiteral(" from ") + p.B
                         + QStringLiteral(".dbo.sysindexes c ") + QStringLiteral("inner join ") + p.B
                         + QStringLiteral(".dbo.sysobjects d on d.id = c.id and c.indid > 0 ");
        // Extends the "on" condition of the inner join above, which filters just as a where would.
        // It must therefore stay ahead of the where line.
        if (!p.sysObj)
            lines << QStringLiteral(" and d.xtype not in (N'S', N'IT') and d.name <> N'dtproperties' ");
        // From here on the conditions belong to the where clause, and the pattern is tested
        // against the index name, not the table name.
        lines << QStringLiteral("where upper(c.name) like N") + p.P;
        // Leaves out the statistics the server creates by itself, which the older index table
        // lists beside real indexes. In a like pattern each underscore matches any one character,
        // so the match is slightly wider than the literal prefix.
        lines << QStringLiteral("  and c.name not like N'_WA_Sys%' ");
        // Id 0 is the heap of a table without a clustered index and 255 its text and image data;
        // neither is an index to list. The column is named index_id in sys.indexes and indid in
        // sysindexes.
        lines << (p.azure ? QStringLiteral("  and c.index_id > 0 and c.index_id <> 255 ")
                          : QStringLiteral("  and c.indid > 0 and c.indid <> 255 "));
    }
    // sys.all_views holds the user's views as well, which the first select has already returned.
    // Both branches select the same values for them, so the plain union drops the duplicates;
    // "union all", or a column that differs between the two, would list those views twice.
    if ((q.Kind == QLatin1String("VIEW") || q.Kind == QLatin1String("%")) && q.Dialect.DBVer > 8 && p.sysObj) {
        // The system views.
        if (p.azure)
            lines << QStringLiteral(" union select a.type, a.name, N") + p.Q
                         + QStringLiteral(", schema_name(a.schema_id) owner, a.type, ")
                         + J(QStringLiteral("a.create_date"))
                         + QStringLiteral(", '' as comment , cast(null as varchar)") + QStringLiteral("from ") + p.B
                         + QStringLiteral(".sys.all_views as a ") + QStringLiteral("where upper(a.name) like N") + p.P;
        else
            lines << QStringLiteral(" union select a.type, a.name, N") + p.Q
                         + QStringLiteral(", schema_name(a.schema_id) owner, a.type, a.create_date, cast(b.value as "
                                          "nvarchar(4000)) as comment , cast(null as varchar)")
                         + QStringLiteral("from ") + p.B + QStringLiteral(".sys.all_views as a ")
                         + QStringLiteral("left outer join ") + p.B
                         + QStringLiteral(".sys.extended_properties as b on b.name = N'MS_Description' and "
                                          "b.major_id = a.object_id and b.minor_id = 0 ")
                         + QStringLiteral("where upper(a.name) like N") + p.P;
    }
    return lines;
}

// Azure lists tables from the compatibility views, dates shifted to JST.
QString azureTables(const Parts &p, const QString &typeList, const QString &afterDate)
{
    // The table names carry no database, so the statement depends on the "use" line in front.
    // index_id < 2 means the heap or the clustered index, of which a table has exactly one, so
    // that join does not multiply rows. The inner join to sys.tables drops whatever is not listed
    // there, whatever typeList says. afterDate is pasted directly behind the date column and must
    // begin with its own comma.
    return p.U + QStringLiteral("select distinct xtype, a.name, N") + p.Q
           + QStringLiteral(", schema_name(a.uid) owner, a.xtype, ") + J(QStringLiteral("crdate")) + afterDate
           + QStringLiteral(" from dbo.sysobjects as a")
           + QStringLiteral(" left outer join sys.indexes as c on c.object_id = a.id and c.index_id < 2")
           + QStringLiteral(" inner join sys.tables as e on e.object_id = a.id")
           + QStringLiteral(" where upper(a.name) like N") + p.P + QStringLiteral(" and a.xtype in (") + typeList
           + QStringLiteral(") ");
}

QStringList tableView(const TObjectListQuery &q, const Parts &p)
{
    // Goes into "in (...)" without a check for empty, unlike in sourceView, so Kind must be one
    // that has type letters. ObjectListViewOf picks this view for "TABLE" only.
    const QString T = ObjectListTypeFilter(q.Kind, p.sysObj);
    // Returns early with fixed values for the filegroup and the comment, so nothing below has to
    // consider Azure.
    if (p.azure)
        return {azureTables(p, T, QStringLiteral(" , N'(NONE)', '' as comment"))};
    // The temporal table columns of sys.tables exist from version 13; naming them on an older
    // server would fail the whole statement.
    const bool v13 = q.Dialect.DBVer >= 13;
    QStringList lines;
    // The join to sysindexes brings a row for each index of a table, hence the distinct. From
    // version 9 the data space name comes first, then the filegroup, then (NONE). Version 13 adds
    // a column linking temporal pairs in both directions: if Orders keeps its history in
    // OrdersHist, the row of Orders names OrdersHist as the history table, and the row of
    // OrdersHist names Orders.
    lines << p.U + QStringLiteral("select distinct a.xtype, a.name, N") + p.Q + QStringLiteral(", ")
                 + p.ver(QStringLiteral("schema_name(a.uid)"), QStringLiteral("user_name(a.uid)"))
                 + QStringLiteral(" owner, a.xtype, a.crdate, ")
                 + p.ver(QStringLiteral("case when d.name is not null then d.name when filegroup_name(f.groupid) is "
                                        "not null then filegroup_name(f.groupid) else N'(NONE)' end, "),
                         QStringLiteral("isnull(filegroup_name(f.groupid), N'(NONE)') , "))
                 + QStringLiteral(" cast(b.value as nvarchar(4000)) as comment ")
                 + (v13 ? QStringLiteral(
                        ", case when e.temporal_type = 1 then N'履歴(' + temptbl.name + ')' when "
                        "e.temporal_type = 2 then N'システムバージョン管理(' + histtbl.name + ')' else "
                        "'' end ")
                        : QString())
                 + QStringLiteral("from dbo.sysobjects as a ")
                 + p.ver(QStringLiteral("left outer join sys.extended_properties as b on b.name = N'MS_Description' "
                                        "and b.major_id = a.id and b.minor_id = 0 left outer join sys.indexes as c on "
                                        "c.object_id = a.id and c.index_id < 2 left outer join sys.data_spaces as d on "
                                        "d.data_space_id = c.data_space_id inner join sys.tables as e on e.object_id "
                                        "= a.id "),
                         QStringLiteral("left outer join dbo.sysproperties as b on b.name = N'MS_Description' and "
                                        "b.id = a.id and b.smallid = 0 "))
                 + (v13 ? QStringLiteral("left outer join sys.tables as temptbl ON temptbl.history_table_id = "
                                         "e.object_id left outer join sys.tables as histtbl ON histtbl.object_id = "
                                         "e.history_table_id ")
                        : QString())
                 + QStringLiteral("left outer join dbo.sysindexes as f on f.id = a.id ")
                 + QStringLiteral("where upper(a.name) like N") + p.P + QStringLiteral(" and a.xtype in (") + T
                 + QStringLiteral(") ");
    // From version 9 a table is hidden when it carries the property that marks it as belonging to
    // Microsoft's tools. The subquery gives null for unmarked tables, which keeps them, and at
    // most one row otherwise, since a property name is unique per object. Older servers go by the
    // table name instead.
    if (!p.sysObj)
        lines << p.ver(QStringLiteral(" and (select major_id from sys.extended_properties where major_id = a.id and "
                                      "minor_id = 0 and class = 1 and name = N'microsoft_database_tools_support') is "
                                      "null "),
                       QStringLiteral(" and a.name <> N'dtproperties'"));
    return lines;
}

QStringList synonymView(const Parts &p)
{
    // Has no version branch: sys.synonyms exists from version 9, so this view must not be
    // requested from an older server. The last column is the object the synonym points to.
    return {p.U + QStringLiteral("select N'SN', name, N") + p.Q
            + QStringLiteral(", schema_name(schema_id), N'SN' xtype, base_object_name ")
            + QStringLiteral("  from sys.synonyms ") + QStringLiteral("where upper(name) like N") + p.P};
}

// The first column is N'PK' for every kind of constraint; the real type follows in the sixth. The
// seventh is the table, which ParentTableOf in fobject_maint.cpp reads as SubItem(4), so a column
// inserted before it would shift what the constraint commands take for the table.
QStringList constraintView(const Parts &p)
{
    // One catalog view supplies both the constraint and its parent here. The system object switch
    // has no effect in this branch, and it is the only one in this builder that sorts.
    if (p.azure)
        return {p.U + QStringLiteral("select N'PK', object_name(a.object_id), N") + p.Q + QStringLiteral(", ")
                + QStringLiteral("schema_name(a.schema_id) owner, N'PK' XTYPE, A.TYPE, object_name(a.parent_object_id)")
                + QStringLiteral("from sys.all_objects as a ")
                + QStringLiteral("where a.type in(N'PK',N'UQ',N'F',N'C', 'D') and upper(a.name) like N") + p.P
                + QStringLiteral("order by type, name")};
    QStringList lines;
    // sysconstraints only links the ids: constid leads to the constraint's own row, which has its
    // name, owner and type, while id is the table.
    lines << p.U + QStringLiteral("select N'PK', object_name(a.constid), N") + p.Q + QStringLiteral(", ")
                 + p.ver(QStringLiteral("schema_name(b.uid)"), QStringLiteral("user_name(b.uid)"))
                 + QStringLiteral(" owner, N'PK' xtype, b.xtype, object_name(a.id) ")
                 + QStringLiteral("from dbo.sysconstraints as a")
                 + QStringLiteral(" inner join dbo.sysobjects as b on b.id = a.constid");
    // The extra inner join keeps only constraints whose parent is a user table. As a join it has
    // to come before the where line.
    if (!p.sysObj)
        lines << QStringLiteral(" inner join sysobjects as c on c.id = a.id and c.xtype = N'U' and c.name <> "
                                "N'dtproperties'");
    lines << QStringLiteral("where upper(b.name) like N") + p.P;
    return lines;
}

// Lists indexes for the tree view. Outside Azure the columns run database, owner, type, table,
// fragmentation after the name; the index commands read the last of these as SubItem(4), so their
// order must be kept.
QStringList indexView(const TObjectListQuery &q, const Parts &p)
{
    QStringList lines;
    // Azure is excluded here once, so neither the @dbid lines nor the statistics join can appear
    // in its statement, whose select has no fragmentation columns.
    const bool fragment = q.Fragment && !p.azure;
    if (p.azure) {
        lines << p.U + QStringLiteral("select N'IX', a.name, N") + p.Q
                     + QStringLiteral(", schema_name(b.schema_id) owner, N'IX' xtype, object_name(a.object_id), "
                                      "N'(NONE)'")
                     + QStringLiteral("from sys.indexes as a ")
                     + QStringLiteral("inner join sys.objects as b on b.object_id = a.object_id");
    } else if (p.v9) {
        // The declaration is sent only when the statistics join below will use @dbid. It sits
        // between the "use" line and the select because db_id() must see the listed database.
        lines << p.U + (fragment ? kDeclareDbid : QString()) + QStringLiteral("select N'IX', a.name, N") + p.Q
                     + QStringLiteral(", schema_name(b.schema_id) owner, N'IX' xtype, object_name(a.object_id), ")
                     + fragmentColumns(p, fragment)
                     + QStringLiteral("case when c.name is not null then c.name when filegroup_name(a.data_space_id) "
                                      "is not null then filegroup_name(a.data_space_id) else N'(NONE)' end ")
                     + QStringLiteral("from sys.indexes as a ")
                     + QStringLiteral("left outer join sys.data_spaces as c on c.data_space_id = a.data_space_id ")
                     + QStringLiteral("inner join sys.objects as b on b.object_id = a.object_id ");
    } else {
        // The conditions on indid are part of the join, so heaps and text data are gone before the
        // other clauses apply.
        lines << p.U + QStringLiteral("select N'IX', a.name, N") + p.Q
                     + QStringLiteral(", user_name(b.uid) owner, N'IX' xtype, object_name(a.id), ")
                     + fragmentColumns(p, fragment) + QStringLiteral("isnull(filegroup_name(a.groupid), N'(NONE)') ")
                     + QStringLiteral("from dbo.sysindexes as a ")
                     + QStringLiteral("inner join dbo.sysobjects as b on b.id = a.id ")
                     + QStringLiteral(" and a.indid > 0 and a.indid <> 255");
    }
    // Extends the "on" condition of the join to b, which each of the three selects above leaves as
    // its last clause. Moved below the statistics join, it would become part of that outer join
    // and stop removing system objects.
    if (!p.sysObj)
        lines << p.ver(QStringLiteral("and b.type not in (N'S', N'IT') "),
                       QStringLiteral("and b.xtype not in (N'S', N'IT') and b.name <> N'dtproperties' "));
    // An outer join, so an index without statistics is still listed, with 0 from fragmentColumns.
    // The four nulls ask for all objects, indexes and partitions in the default scan mode. Below
    // version 9, #temp_idx must already be filled for this same database, because it is matched by
    // object and index ids alone.
    if (fragment)
        lines << p.ver(QStringLiteral("left outer join sys.dm_db_index_physical_stats(@dbid, null, null, null, null) "
                                      "as e on a.index_id = e.index_id and a.object_id = e.object_id"),
                       QStringLiteral("left outer join #temp_idx as c on a.id = c.objectid and a.indid = c.indexid"));
    // Also removes the heaps that sys.indexes lists: their name is null, and null never satisfies
    // like.
    lines << QStringLiteral("where upper(a.name) like N") + p.P;
    lines << QStringLiteral("and a.name not like N'_WA_Sys%' ");
    // An empty last element makes the join in ObjectListSQL end the statement with a line break;
    // the meaning of the SQL stays the same.
    if (!p.v9)
        lines << QString();
    return lines;
}

// Lists indexes for the flat view, with a date and a comment in place of the filegroup. The Azure
// form has eight columns; the other has ten, as the two fragmentation columns come before the
// date, so a reader cannot use the same positions for both.
QStringList index2View(const TObjectListQuery &q, const Parts &p)
{
    QStringList lines;
    if (p.azure) {
        lines << p.U + QStringLiteral("select N'IX', a.name, N") + p.Q
                     + QStringLiteral(", schema_name(b.schema_id) owner, N'IX' xtype, object_name(a.object_id), ")
                     + J(QStringLiteral("B.CREATE_DATE")) + QStringLiteral(", N'' comment ")
                     + QStringLiteral("from sys.indexes as a ")
                     + QStringLiteral("inner join sys.objects as b on b.object_id = a.object_id ")
                     + QStringLiteral("where upper(a.name) like N") + p.P
                     + QStringLiteral("and a.name not like N'_WA_Sys%' ");
        // Here the where clause is already written, so this line extends it, whereas the similar
        // line further down extends a join.
        if (!p.sysObj)
            lines << QStringLiteral("and b.type not in (N'S', N'IT') ");
        return lines;
    }
    // @dbid is declared even when no figures are asked for and then simply goes unused. The select
    // list stays open at the trailing comma and is finished by the next line.
    lines << p.U + kDeclareDbid + QStringLiteral("select N'IX' xtype , c.name, N") + p.Q + QLatin1Char(',')
                 + p.ver(QStringLiteral("schema_name(d.uid)"), QStringLiteral("user_name(d.uid)"))
                 + QStringLiteral(" owner, N'IX' object_type, d.name table_name,");
    lines << fragmentColumns(p, q.Fragment) + QStringLiteral("d.crdate, ")
                 + p.ver(QStringLiteral("'' comment "), QStringLiteral("' ' comment "));
    // The join is left as the last clause so that the system filter can be attached to it. The
    // statistics join and the where must follow in that order.
    lines << QStringLiteral(" from ") + p.B + QStringLiteral(".dbo.sysindexes c ") + QStringLiteral("inner join ") + p.B
                 + QStringLiteral(".dbo.sysobjects d on d.id = c.id and c.indid > 0 and c.indid <> 255");
    if (!p.sysObj)
        lines << p.ver(QStringLiteral("and d.type not in (N'S', N'IT') "),
                       QStringLiteral("and d.xtype not in (N'S', N'IT') and d.name <> N'dtproperties' "));
    // q.Fragment can be tested directly because Azure has already returned. The columns from
    // fragmentColumns carry no alias, so they resolve to whichever statistics source is joined
    // here.
    if (q.Fragment)
        lines << p.ver(QStringLiteral("left outer join sys.dm_db_index_physical_stats(@dbid, null, null, null, null) "
                                      "as e on c.indid = e.index_id and d.id = e.object_id"),
                       QStringLiteral("left outer join tempdb.dbo.#temp_idx as e on d.id = e.objectid and c.indid = "
                                      "e.indexid"));
    lines << QStringLiteral("where upper(c.name) like N") + p.P;
    lines << QStringLiteral("and c.name not like N'_WA_Sys%' ");
    return lines;
}

} // namespace

// Kind is compared exactly, including case. INDEX and CONSTRAINT have their own views in both
// modes, while TABLE and SYNONYM have them only with TreeData.
TObjectListView ObjectListViewOf(const QString &Kind, bool TreeData)
{
    if (Kind == QLatin1String("TABLE") && TreeData)
        return TObjectListView::Table;
    if (Kind == QLatin1String("INDEX"))
        return TreeData ? TObjectListView::Index : TObjectListView::Index2;
    if (Kind == QLatin1String("SYNONYM") && TreeData)
        return TObjectListView::Synonym;
    if (Kind == QLatin1String("CONSTRAINT"))
        return TObjectListView::Constraint;
    // The fallback for "%", for every kind without a view of its own, and for tables and synonyms
    // without TreeData.
    return TObjectListView::Source;
}

QString ObjectListViewType(TObjectListView View)
{
    // There is no default label, so a compiler that checks enum switches can point out a view
    // added later. Both index views share one name, so the result cannot be turned back into a
    // view.
    switch (View) {
    case TObjectListView::Table: return QStringLiteral("TABLE");
    case TObjectListView::Index:
    case TObjectListView::Index2: return QStringLiteral("INDEX");
    case TObjectListView::Synonym: return QStringLiteral("SYNONYM");
    case TObjectListView::Constraint: return QStringLiteral("CONSTRAINT");
    case TObjectListView::Source: break;
    }
    return QStringLiteral("SOURCE");
}

QString ObjectListTypeFilter(const QString &Kind, bool ShowSysObj)
{
    // Handled apart from the table below because its letters depend on the system object switch.
    if (Kind == QLatin1String("TABLE"))
        return ShowSysObj ? QStringLiteral("N'S',N'U'") : QStringLiteral("N'U'");
    // The letters are ready-made SQL literals meant to be pasted between the parentheses of an
    // "in" list.
    static const struct
    {
        const char *kind;
        const char *letters;
    } filters[] = {
        {"INDEX", "N'IX'"},
        {"VIEW", "N'V'"},
        {"CONSTRAINT", "N'PK',N'F',N'C',N'D', N'UQ'"},
        {"PROCEDURE", "N'P',N'RF',N'X'"},
        {"FUNCTION", "N'FN',N'IF',N'TF'"},
        {"TRIGGER", "N'TR'"},
        {"SEQUENCE", "N'SO'"},
        {"SYNONYM", "N'SN'"},
    };
    for (const auto &f : filters)
        if (Kind == QLatin1String(f.kind))
            return QString::fromLatin1(f.letters);
    // An empty result means no restriction, not an empty set; a caller has to leave the condition
    // out, since "in ()" is not valid SQL.
    return QString();
}

QString ObjectListSQL(const TObjectListQuery &Query)
{
    const Parts p(Query);
    QStringList lines;
    // Azure tables in the general view bypass sourceView and use the same select as the table
    // view, but with 'U' alone, whatever the system object switch says.
    switch (Query.View) {
    case TObjectListView::Source:
        if (p.azure && Query.Kind == QLatin1String("TABLE"))
            lines << azureTables(p, QStringLiteral("'U'"), QStringLiteral(", N'(NONE)', '' as comment"));
        else
            lines = sourceView(Query, p);
        break;
    case TObjectListView::Table: lines = tableView(Query, p); break;
    case TObjectListView::Index: lines = indexView(Query, p); break;
    case TObjectListView::Index2: lines = index2View(Query, p); break;
    case TObjectListView::Synonym: lines = synonymView(p); break;
    case TObjectListView::Constraint: lines = constraintView(p); break;
    }
    // The line break also separates the tokens of neighbouring lines, so a line may end in a
    // literal and the next start with a keyword without a space of its own.
    return lines.join(kLineBreak);
}

QStringList ShowplanOffSQL(const TCatalogDialect &Dialect)
{
    // Returned as separate statements because the server requires a "set showplan" option to be
    // alone in its batch; they must not be joined into one text.
    QStringList statements{QStringLiteral("set showplan_text off"), QStringLiteral("set showplan_all off")};
    if (Dialect.DBVer < 9 && !Dialect.IsAzure)
        statements << QStringLiteral("set showplan_parsing off");
    return statements;
}

QString FragmentPermsSQL(const TCatalogDialect &Dialect, const QString &Database)
{
    // The "use" line matters for is_member, which answers for the current database.
    const QString U = UseText(Database);
    // The result shape depends on the version: one column from version 9, three below it (one
    // server role and two database roles), so the reader has to check the version too.
    if (Dialect.DBVer >= 9)
        return U + QStringLiteral("select has_perms_by_name(N") + QuoteSQLStr(Database)
               + QStringLiteral(", 'DATABASE', 'VIEW DATABASE STATE')");
    return U + QStringLiteral("select is_srvrolemember('sysadmin'), is_member('db_owner'), is_member('db_ddladmin')");
}

QString TempIdxProbeSQL()
{
    // A returned row means this session already has the table, so it can be truncated instead of
    // created. Test for the row, not the name: tempdb stores temporary tables under a padded name.
    // The statement leaves the session in tempdb, so whatever follows needs its own "use" line.
    return QStringLiteral("use[tempdb] select name from sysobjects where id = object_id(N'#temp_idx')");
}

QString TempIdxCreateSQL(const QString &Database)
{
    // The columns mirror the result of "dbcc showcontig with tableresults" by position. The fill
    // names no columns, so their number and order must stay as they are.
    return UseText(Database)
           + QStringLiteral("create table #temp_idx(objectname varchar(8000), objectid int, indexname varchar(8000), "
                            "indexid int, level int, ")
           + QStringLiteral("pages int, rows int, minimumrecordsize int, maximumrecordsize int, averagerecordsize int, "
                            "forwardedrecords decimal(10, 3), ")
           + QStringLiteral("extents int, extentswitches int, averagefreebytes decimal(10, 3), averagepagedensity "
                            "decimal(10, 3), scandensity decimal(10, 3), ")
           + QStringLiteral("bestcount int, actualcount int, logicalfragmentation decimal(10, 3), extentfragmentation "
                            "decimal(10, 3))");
}

QString TempIdxTruncateSQL()
{
    // Needed before each refill: leftover rows would match the same object and index ids again and
    // list an index twice, or lend it the figures of another database.
    return QStringLiteral("use[tempdb] truncate table #temp_idx");
}

QString TempIdxFillSQL(const QString &Database)
{
    // The DBCC runs in the database set by the "use" line, and wrapping it in exec is what lets
    // insert take its result set.
    return UseText(Database)
           + QStringLiteral("insert into #temp_idx exec('dbcc showcontig with tableresults, all_indexes')");
}

QString IndexObjectProbeSQL(const QString &Database, const QString &Name)
{
    // Counts by name alone, so objects of that name under different owners add up; zero means
    // there is none.
    return UseText(Database) + QStringLiteral("select Count(*) cnt from sysobjects") + QStringLiteral(" where name = N")
           + QuoteSQLStr(Name);
}

QString RenameObjectSQL(const QString &Database, const QString &Owner, const QString &Name, const QString &NewName)
{
    // The old name is bracketed part by part before being quoted as a whole, so a dot inside a
    // name is not taken for a separator. The new name is quoted but not bracketed, because
    // sp_rename would make the brackets part of the name.
    return UseText(Database) + QStringLiteral("exec sp_rename N")
           + QuoteSQLStr(BracketCatalogName(Owner) + QLatin1Char('.') + BracketCatalogName(Name)) + QStringLiteral(",N")
           + QuoteSQLStr(NewName) + QStringLiteral(",N'OBJECT'");
}

QString RenameIndexSQL(const QString &Database, const QString &Owner, const QString &Table, const QString &Name,
                       const QString &NewName)
{
    // An index is addressed through its table, as in [dbo].[T].[I], since index names are unique
    // only within a table. As above, the new name goes in without owner, table or brackets.
    return UseText(Database) + QStringLiteral("exec sp_rename N")
           + QuoteSQLStr(BracketCatalogName(Owner) + QLatin1Char('.') + BracketCatalogName(Table) + QLatin1Char('.')
                         + BracketCatalogName(Name))
           + QStringLiteral(",N") + QuoteSQLStr(NewName) + QStringLiteral(",N'INDEX'");
}
