/*
 * Reads a table's definition from the SQL Server catalogue into a TTableDef, lists its
 * constraints, indexes and triggers as entries to show, and writes the commands that drop, enable
 * or disable them. TableQueries and ConstQueries pick the query texts by server version and Azure;
 * TTableDefReader keeps the first set from its construction and asks for the second when it reads
 * constraints. ReadTable has to succeed first, since ReadColumns and ReadTemporal use the id it
 * stores, and ReadColumns its seed and increment as well. The other reads go by schema and name.
 * Many fields are fetched by position, so the order of a SELECT list and the code that reads it
 * must change together.
 */
#include "editors/table/tabledef.h"

#include "connection/fobject.h"
#include "platform/db/dbquery.h"
#include "core/zksub_text.h"
#include "platform/rtl/exceptions.h"

#include <algorithm>

namespace {

// Catalogue names inside object_id(), IDENT_SEED() and IDENT_INCR() are
// joined from quoted parts, so a schema or table whose name holds "." or
// begins with "[" is still found.
QString QuotedPair(const QString &schema, const QString &name)
{
    // The arguments are SQL expressions, not names: parameters such as :OWNER or columns such as
    // cols.TABLE_SCHEMA are put in as they stand. ":OWNER" and ":TABLENAME" give quotename(:OWNER)
    // + '.' + quotename(:TABLENAME).
    return QStringLiteral("quotename(") + schema + QStringLiteral(") + '.' + quotename(") + name + QLatin1Char(')');
}

// A query that contains this needs both OWNER and TABLENAME set before it opens. For an object
// that does not exist object_id gives NULL, the comparison matches nothing and the query returns
// no rows.
const QString kObjectIdParams = QStringLiteral("object_id(") + QuotedPair(":OWNER", ":TABLENAME") + QLatin1Char(')');

// ReadTable takes the result by position: id, comment, seed, increment. The schema and the table's
// name are parameters; the name passed in here is looked at just for a leading "#".
QString TableSQL(const QString &use, bool v9, const QString &tableName)
{
    // Up to version 8 the uid of an object is its owning user, from version 9 on its schema.
    const QString owner = v9 ? QStringLiteral("schema_name(a.uid)") : QStringLiteral("user_name(a.uid)");
    // The zero in minor_id or smallid selects the description of the table itself; the
    // descriptions of its columns carry the column's id there. The outer join keeps a table that
    // has none.
    const QString props =
        v9 ? QStringLiteral(" left outer join sys.extended_properties as b on b.name = N'MS_Description' and "
                            "b.major_id = a.id and b.minor_id = 0")
           : QStringLiteral(" left outer join sysproperties as b on b.name = N'MS_Description' and b.id = a.id and "
                            "b.smallid = 0");
    QString sql = use;
    // nvarchar(max) came with version 9; before it 4000 characters is the longest nvarchar a cast
    // can give.
    sql += v9 ? QStringLiteral("select a.id, cast(b.value as nvarchar(Max)) as comment, ")
              : QStringLiteral("select a.id, cast(b.value as nvarchar(4000)) as comment, ");
    sql += QStringLiteral(" IDENT_SEED(quotename(") + owner + QStringLiteral(")  + '.' + quotename(a.name)) AS seed, ")
           + QStringLiteral(" IDENT_INCR(quotename(") + owner + QStringLiteral(")  + '.' + quotename(a.name)) AS inc ")
           + QStringLiteral(" from sysobjects as a") + props + QStringLiteral(" where ") + owner
           + QStringLiteral(" = :OWNER collate database_default") + QStringLiteral(" and a.xtype in (N'U', N'S')");
    // The server stores a local temporary table under its name followed by padding and a suffix of
    // its own, so an exact comparison would not find it.
    if (tableName.startsWith(QLatin1Char('#')))
        sql += QStringLiteral(" and a.name like :NAME + N'%'");
    else
        sql += QStringLiteral(" and a.name = :NAME");
    return sql;
}

// ColumnFromRow reads the first twelve columns by position, from COLUMN_NAME at 0 to the time
// scale at 11; the collation and the mask behind them are read by name. A new column therefore
// belongs at the end.
QString ColumnSQL9(const QString &use, bool v13)
{
    // INFORMATION_SCHEMA gives names and syscolumns gives ids. The two are joined on the object id
    // made from the quoted names and on the column's own id, so that one catalogue row meets one
    // column.
    const QString colsId = QStringLiteral("OBJECT_ID(") + QuotedPair("cols.TABLE_SCHEMA", "cols.TABLE_NAME") + ")";
    // sys.masked_columns exists from version 13, and an older server would refuse a query that
    // names it. The outer join leaves columns without a mask in the result.
    const QString m1 = v13 ? QStringLiteral(" ,maskcol.masking_function ") : QString();
    const QString m2 = v13 ? QStringLiteral(" left outer join sys.masked_columns maskcol on col.id = maskcol.object_id "
                                            "and col.colid = maskcol.column_id ")
                           : QString();
    // The derived table pk holds only the columns of PRIMARY KEY constraints, because
    // KEY_COLUMN_USAGE also lists those of unique and foreign keys. Schema and parent table are
    // compared too, so a constraint of the same name elsewhere does not mark a column. One row per
    // column comes back, in column id order, which becomes the order of def.Columns.
    return use
           + QStringLiteral(
               "select cols.COLUMN_NAME, cols.DATA_TYPE, cols.CHARACTER_OCTET_LENGTH, cols.NUMERIC_PRECISION, "
               "cols.NUMERIC_SCALE, cols.CHARACTER_MAXIMUM_LENGTH, CASE cols.IS_NULLABLE WHEN N'YES' THEN N'Y' ELSE "
               "N'N' END AS IS_NULLABLE, cols.COLUMN_DEFAULT ,cast(prop.value as nvarchar(max)) as comment  "
               ",COLUMNPROPERTY(col.id, col.name, N'IsIdentity') as isIdentity  ,case when pk.COLUMN_NAME is not "
               "null then N'Y' else N'N' end as isPrimary  ,scol.scale  ,col.collation ")
           + m1 + QStringLiteral(" from INFORMATION_SCHEMA.COLUMNS cols")
           + QStringLiteral(" inner join syscolumns col on ") + colsId + QStringLiteral(" = col.id and COLUMNPROPERTY(")
           + colsId + QStringLiteral(", cols.COLUMN_NAME, N'ColumnID') = col.colid")
           + QStringLiteral(" left outer join sys.extended_properties prop on prop.name = N'MS_Description' and "
                            "prop.major_id = col.id and prop.minor_id = col.colid and prop.class = 1")
           + QStringLiteral(" left outer join ( ")
           + QStringLiteral(" select pkey.TABLE_SCHEMA, pkey.TABLE_NAME, pkey.COLUMN_NAME ")
           + QStringLiteral(" from INFORMATION_SCHEMA.KEY_COLUMN_USAGE pkey ")
           + QStringLiteral(" inner join sys.all_objects obj ") + QStringLiteral(" on pkey.CONSTRAINT_NAME = obj.name ")
           + QStringLiteral(" and obj.schema_id = schema_id(pkey.TABLE_SCHEMA) ")
           + QStringLiteral(" and obj.parent_object_id = object_id(")
           + QuotedPair("pkey.TABLE_SCHEMA", "pkey.TABLE_NAME") + QStringLiteral(") ")
           + QStringLiteral(" and obj.type = N'PK' ") + QStringLiteral(" ) pk ")
           + QStringLiteral(" on cols.COLUMN_NAME = pk.COLUMN_NAME and col.id = OBJECT_ID(")
           + QuotedPair("pk.TABLE_SCHEMA", "pk.TABLE_NAME") + QStringLiteral(")")
           + QStringLiteral(" inner join sys.columns scol ")
           + QStringLiteral(" on col.id = scol.object_id and col.colid = scol.column_id ") + m2
           + QStringLiteral(" where col.id = :id") + QStringLiteral(" order by col.id, col.colid");
}

// The old system tables; no scale column.
QString ColumnSQL8(const QString &use)
{
    // The length in characters, from which both length columns are built. The octet length doubles
    // it for national types: a value of 50 on an nvarchar column gives 2 * 50 plus the type's
    // charbin, while CHARACTER_MAXIMUM_LENGTH is 50 plus charbin.
    const QString prec = QStringLiteral("OdbcPrec(col.xtype, col.length, col.xprec)");
    // Positions 0 to 10 match ColumnSQL9, but position 11 holds the collation here and not a time
    // scale, which is why ColumnFromRow tests the version before it reads that field. Long default
    // texts are stored in several syscomments rows; com.colid = 1 takes the first, so a column is
    // not returned once per piece.
    return use
           + QStringLiteral("select col.name      as COLUMN_NAME ,spt_dtp.LOCAL_TYPE_NAME  as DATA_TYPE ,convert(int, "
                            "spt_dtp.charbin + case when spt_dtp.LOCAL_TYPE_NAME in (N'nchar', N'nvarchar', N'ntext') "
                            "then 2 * ")
           + prec + QStringLiteral(" else ") + prec
           + QStringLiteral(" end) as CHARACTER_OCTET_LENGTH ,nullif(col.xprec, 0) as NUMERIC_PRECISION ,col.scale as "
                            "NUMERIC_SCALE ,convert(int, ")
           + prec
           + QStringLiteral(
               " + spt_dtp.charbin) as CHARACTER_MAXIMUM_LENGTH ,case col.isnullable when 1 then N'Y' else N'N' end "
               "as IS_NULLABLE ,com.text as COLUMN_DEFAULT ,cast(prop.value as nvarchar(4000)) as comment "
               ",COLUMNPROPERTY(col.id, col.name, N'IsIdentity') as isIdentity ,case when pk.COLUMN_NAME is not null "
               "then N'Y' else N'N' end as isPrimary ,col.collation "
               "FROM sysobjects obj, master.dbo.spt_datatype_info spt_dtp, systypes typ, syscolumns col left outer "
               "join syscomments com on col.cdefault = com.id AND com.colid = 1 left outer join sysproperties prop on "
               "prop.name = N'MS_Description' and prop.id = col.id and prop.smallid = col.colid left outer join ("
               " select kcu.COLUMN_NAME, pko.parent_obj from INFORMATION_SCHEMA.KEY_COLUMN_USAGE kcu inner join "
               "sysobjects pko on pko.name = kcu.CONSTRAINT_NAME and pko.xtype = N'PK' inner join sysconstraints "
               "pkc on pkc.constid = pko.id ) pk on pk.COLUMN_NAME = col.name and pk.parent_obj = col.id, "
               "master.dbo.syscharsets  a_cha "
               "WHERE obj.id = :id AND permissions(obj.id, col.name) != 0 AND obj.id = col.id AND typ.xtype = "
               "spt_dtp.ss_dtype AND (spt_dtp.ODBCVer is null or spt_dtp.ODBCVer = 2) AND obj.xtype in (N'U', N'S', "
               "N'V') AND col.xusertype = typ.xusertype AND (spt_dtp.AUTO_INCREMENT is null or "
               "spt_dtp.AUTO_INCREMENT = 0) AND a_cha.id = isnull(convert(tinyint, CollationPropertyFromID("
               "col.collationid, 'sqlcharsetid')), convert(tinyint, ServerProperty('sqlcharset'))) "
               "ORDER BY col.id, col.colid");
}

// ReadConstraints uses positions 0 to 3: schema, name, type code and disabled flag. The computed
// ntype serves the order alone: primary key, foreign keys, unique keys, then checks, by name
// within each group.
QString Const1SQL(const QString &use, bool v9, bool azure)
{
    if (azure)
        return use
               + QStringLiteral("select schema_name(schema_id), name, type, objectproperty(object_id, "
                                "'CnstIsDisabled'), ")
               + QStringLiteral("case type ") + QStringLiteral("when 'PK' then '0' ")
               + QStringLiteral("when 'F'  then '1' ") + QStringLiteral("when 'UQ' then '2' ")
               + QStringLiteral("when 'C'  then '3' ") + QStringLiteral("else '4' ") + QStringLiteral("end as ntype ")
               + QStringLiteral("from sys.all_objects ") + QStringLiteral("where parent_object_id = ") + kObjectIdParams
               + QStringLiteral(" ") + QStringLiteral("and type in ('PK', 'UQ', 'C', 'F') ")
               + QStringLiteral("order by ntype, name");
    // This form has no filter on the type, so default constraints come along with ntype 4;
    // ReadConstraints passes over them by their type code.
    const QString b = v9 ? QStringLiteral("schema_name(b.uid)") : QStringLiteral("user_name(b.uid)");
    return use + QStringLiteral("select ") + b + QStringLiteral(", b.name, b.xtype,     ")
           + QStringLiteral("OBJECTPROPERTY(a.constid, 'CnstIsDisabled'), ")
           + QStringLiteral("case xtype                                    ")
           + QStringLiteral("  when N'PK' then '0' when N'F'  then '1' ")
           + QStringLiteral("  when N'UQ' then '2' when N'C'  then '3' ")
           + QStringLiteral("  else              '4'                       ")
           + QStringLiteral("end as ntype                                    ")
           + QStringLiteral("from sysconstraints a                         ")
           + QStringLiteral("inner join sysobjects b                       ")
           + QStringLiteral("on a.constid = b.id                           ") + QStringLiteral("where b.parent_obj  = ")
           + kObjectIdParams + QStringLiteral(" ") + QStringLiteral("order by ntype, b.name");
}

// Both forms give schema, index name, unique flag and disabled flag in that order. Names that
// begin with _WA_Sys belong to statistics the server made by itself, which sysindexes lists beside
// the real indexes.
QString Const2SQL(const QString &use, bool v9, bool azure)
{
    if (azure)
        return use + QStringLiteral("select schema_name(b.schema_id), a.name, ")
               + QStringLiteral("indexproperty(a.object_id, a.name, N'IsUnique') as IsUnique, ")
               + QStringLiteral("indexproperty(a.object_id, a.name, N'IsDisabled') as IsDisabled ")
               + QStringLiteral("from sys.indexes a ")
               + QStringLiteral("inner join sys.objects b on a.object_id = b.object_id ")
               + QStringLiteral("where a.object_id = ") + kObjectIdParams + QStringLiteral(" ")
               + QStringLiteral("and a.name not like N'_WA_Sys%' ") + QStringLiteral("order by IsUnique, b.name");
    const QString b = v9 ? QStringLiteral("schema_name(b.uid)") : QStringLiteral("user_name(b.uid)");
    return use + QStringLiteral("select ") + b
           + QStringLiteral(", a.name, indexproperty(a.id, a.name, N'IsUnique') as IsUnique, ")
           + QStringLiteral("indexproperty(a.id, a.name, N'IsDisabled')                                 ")
           + QStringLiteral("from sysindexes as a inner join sysobjects as b on b.id = a.id               ")
           + QStringLiteral("where a.id = ") + kObjectIdParams + QStringLiteral("                        ")
           + QStringLiteral("  and a.name not like N'_WA_Sys%'                                          ")
           + QStringLiteral("order by IsUnique DESC, b.name");
}

// Positions 2 to 7 are the disabled flag, then insert, update, delete, instead of and after;
// ReadConstraints passes the last five to TriggerFiringText in this order. The order of the
// triggers is left to the server.
QString Const3SQL(const QString &use, bool v9)
{
    const QString t = v9 ? QStringLiteral("schema_name(uid)") : QStringLiteral("user_name(uid)");
    return use + QStringLiteral("select ") + t + QStringLiteral(", name,                    ")
           + QStringLiteral("OBJECTPROPERTY(id, 'ExecIsTriggerDisabled'),  ")
           + QStringLiteral("OBJECTPROPERTY(id, 'ExecIsInsertTrigger'),    ")
           + QStringLiteral("OBJECTPROPERTY(id, 'ExecIsUpdateTrigger'),    ")
           + QStringLiteral("OBJECTPROPERTY(id, 'ExecIsDeleteTrigger'),    ")
           + QStringLiteral("OBJECTPROPERTY(id, 'ExecIsInsteadOfTrigger'), ")
           + QStringLiteral("OBJECTPROPERTY(id, 'ExecIsAfterTrigger')      ")
           + QStringLiteral("from sysobjects                                 ") + QStringLiteral("where parent_obj = ")
           + kObjectIdParams + QStringLiteral(" and xtype = 'TR' ");
}

// In generated_always_type 1 marks the column of the period's start and 2 that of its end. The
// joins to the history table and the period columns are outer ones, so a table without system
// versioning still gives its row, with NULL in those fields. ReadTemporal reads by position and
// skips 4 and 7, the two descriptions.
const QString kTemporalSQL = QStringLiteral(
    "SELECT tbl.temporal_type AS temporal_type, schema_name(historyobj.uid)AS schema_name, historyTable.name AS "
    "history_table_Name, startcol.name AS start_time, startcol.generated_always_type_desc AS start_time_desc, "
    "startcol.is_hidden AS start_time_hidden, endcol.name AS end_time, endcol.generated_always_type_desc AS "
    "end_time_desc, endcol.is_hidden AS end_time_hidden FROM dbo.sysobjects AS obj LEFT OUTER JOIN sys.tables as tbl "
    "ON tbl.object_id = obj.id LEFT OUTER JOIN sys.tables as historyTable ON historyTable.object_id = "
    "tbl.history_table_id LEFT OUTER JOIN dbo.sysobjects as historyobj ON historyobj.id = tbl.history_table_id LEFT "
    "OUTER JOIN sys.all_columns as startcol ON tbl.object_id = startcol.object_id AND "
    "startcol.generated_always_type = '1' LEFT OUTER JOIN sys.all_columns as endcol ON tbl.object_id = "
    "endcol.object_id AND endcol.generated_always_type = '2' WHERE tbl.object_id = :id");

// A position for which the query has no field gives an empty text, so callers need no test of
// their own.
QString Field(const TFDQuery &query, int index)
{
    TField *f = query.Fields(index);
    return f ? f->AsString() : QString();
}

// Suits columns that just some of the query texts have, such as the mask: one that is missing
// reads as empty.
QString FieldNamed(const TFDQuery &query, const QString &name)
{
    TField *f = query.FindField(name);
    return f ? f->AsString() : QString();
}

// Closes the query however the read ends.
struct CloseQuery
{
    TFDQuery &query;
    ~CloseQuery() { query.Close(); }
};

} // namespace

// Version 9 is the border between the old system tables and the sys views. Temporal and ConstDef
// do not begin with `use`, so they run in whatever database the connection has current.
TTableQueries TableQueries(const QString &use, int dbVer, bool isAzure, const QString &tableName)
{
    const bool v9 = dbVer >= 9;
    TTableQueries q;
    q.Table = TableSQL(use, v9, tableName);
    q.Column = v9 ? ColumnSQL9(use, dbVer >= 13) : ColumnSQL8(use);
    q.Const1 = Const1SQL(use, v9, isAzure);
    q.Const2 = Const2SQL(use, v9, isAzure);
    q.Const3 = Const3SQL(use, v9);
    q.Temporal = kTemporalSQL;
    // Gives pairs of column and default constraint. Asking that the default's parent is the table
    // leaves out defaults bound with sp_bindefault, which are objects of their own and no
    // constraints of the table.
    q.ConstDef = QStringLiteral("select a.name colname, b.name constdefname from syscolumns a join sysobjects b on "
                                "a.cdefault = b.id and a.id = b.parent_obj where a.id = ")
                 + kObjectIdParams;
    return q;
}

// The procedure returns one row per key column, with the column's name in the fourth field;
// ReadPrimary depends on that place.
QString PrimaryKeySQL()
{
    return QStringLiteral("EXEC sp_pkeys  @table_owner = :OWNER, @table_name = :NAME");
}

// Gives what stands between the parentheses of the type, or an empty text for a type that takes
// none. A decimal with precision 10 and scale 2 gives "10,2", a datetime2 with time scale 3 gives
// "3", and an int gives nothing.
QString ColumnLengthText(const QString &dataType, const QString &maxLength, const QString &precision,
                         const QString &scale, const QString &timeScale, int dbVer)
{
    const QString type = dataType.toUpper();
    if (type == QLatin1String("CHAR") || type == QLatin1String("NCHAR") || type == QLatin1String("BINARY"))
        return maxLength;
    // The catalogue reports a max type with the length -1.
    if (type == QLatin1String("VARCHAR") || type == QLatin1String("NVARCHAR") || type == QLatin1String("VARBINARY"))
        return dbVer >= 9 && maxLength == QLatin1String("-1") ? QStringLiteral("max") : maxLength;
    if (type == QLatin1String("NUMERIC") || type == QLatin1String("DECIMAL"))
        return precision + QLatin1Char(',') + scale;
    if (type == QLatin1String("FLOAT"))
        return dbVer >= 10 ? precision : QString();
    if (type == QLatin1String("DATETIME2") || type == QLatin1String("DATETIMEOFFSET") || type == QLatin1String("TIME"))
        return timeScale;
    return {};
}

// The query must stand on a row of the text that TableQueries chose for the same version. Seed and
// increment come from the table's row, since the column query does not carry them.
TTableColumn ColumnFromRow(const TFDQuery &query, int row, int dbVer, bool isAzure, qint64 seed, qint64 increment)
{
    TTableColumn c;
    c.Name = Field(query, 0);
    c.DataType = Field(query, 1);
    // The version test matters although the older result also has more than 11 fields: there field
    // 11 is the collation, which would otherwise be taken for a time scale.
    c.Length = ColumnLengthText(c.DataType, Field(query, 5), Field(query, 3), Field(query, 4),
                                dbVer >= 9 && query.FieldCount() > 11 ? Field(query, 11) : QString(), dbVer);
    c.Primary = Field(query, 10) == QLatin1String("Y");
    c.NotNull = Field(query, 6) != QLatin1String("Y");
    c.Default = Field(query, 7);
    // The bare word NULL counts as having no default; any other text, one in parentheses too, is
    // kept as the server gives it.
    if (c.Default == QLatin1String("NULL"))
        c.Default.clear();
    c.Identity = Field(query, 9) == QLatin1String("1");
    // Identity is shown in the default's place, for example IDENTITY(1, 1). Nothing is lost by
    // overwriting it, as SQL Server allows no default on an identity column.
    if (c.Identity)
        c.Default = QStringLiteral("IDENTITY(%1, %2)").arg(seed).arg(increment);
    c.Comment = Field(query, 8);
    c.Collation = FieldNamed(query, QStringLiteral("collation"));
    // The same version limit as for the masking join in ColumnSQL9.
    if (dbVer >= 13 && !isAzure)
        c.Mask = FieldNamed(query, QStringLiteral("masking_function"));
    // Keeps the column's 1-based position as it was loaded, so that the row can still be matched
    // after changes.
    c.LoadedRow = row;
    return c;
}

// The query texts are fixed here, for one table on one server version. The connection is kept as a
// pointer and used again by later reads, so it has to outlive the reader.
TTableDefReader::TTableDefReader(TfrmObject *connection, const QString &database, const QString &schema,
                                 const QString &name)
    : m_connection(connection)
    , m_schema(schema)
    , m_name(name)
    , m_use(connection->Use(database))
    , m_queries(TableQueries(connection->Use(database), connection->DBVer, connection->IsAzure, name))
{
}

// Returns false when the catalogue shows no such table, and leaves def untouched in that case. On
// success it stores the id and the identity values that the later reads build on.
bool TTableDefReader::ReadTable(TFDQuery &query, TTableDef &def) const
{
    CloseQuery close{query};
    query.SetSQL(m_queries.Table);
    query.ParamByName(QStringLiteral("OWNER")).SetAsWideString(m_schema);
    query.ParamByName(QStringLiteral("NAME")).SetAsWideString(m_name);
    query.Open();
    if (query.Eof())
        return false;
    def.Id = query.Fields(0)->AsLargeInt();
    def.Comment = query.Fields(1)->AsString();
    // numeric(38,0): a bigint seed must not be cut to 32 bits.
    def.Seed = query.Fields(2)->AsLargeInt();
    def.Increment = query.Fields(3)->AsLargeInt();
    return true;
}

// Needs def.Id from ReadTable.
void TTableDefReader::ReadTemporal(TFDQuery &query, TTableDef &def) const
{
    CloseQuery close{query};
    query.SetSQL(m_queries.Temporal);
    query.ParamByName(QStringLiteral("id")).SetAsLargeInt(def.Id);
    query.Open();
    TTableTemporal &t = def.Temporal;
    // Reset after Open, so a query that fails leaves the earlier values in place. Read is set even
    // when no row follows: it tells a table that was asked about from one that never was.
    t = TTableTemporal();
    t.Read = true;
    if (query.Eof())
        return;
    t.TemporalType = query.Fields(0)->AsInteger();
    t.HistorySchema = Field(query, 1);
    t.HistoryTable = Field(query, 2);
    t.StartColumn = Field(query, 3);
    t.StartHidden = query.Fields(5)->AsBoolean();
    t.EndColumn = Field(query, 6);
    t.EndHidden = query.Fields(8)->AsBoolean();
}

// Needs def.Id, Seed and Increment from ReadTable. The list is emptied before the query runs, so
// after a failure it holds no columns of an earlier read.
void TTableDefReader::ReadColumns(TFDQuery &query, TTableDef &def) const
{
    CloseQuery close{query};
    def.Columns.clear();
    query.SetSQL(m_queries.Column);
    query.ParamByName(QStringLiteral("id")).SetAsLargeInt(def.Id);
    query.Open();
    // Loaded rows count from 1, not from 0.
    int row = 1;
    for (; !query.Eof(); query.Next())
        def.Columns << ColumnFromRow(query, row++, m_connection->DBVer, m_connection->IsAzure, def.Seed, def.Increment);
}

// Collects the constraint names behind column defaults. T-SQL drops a default by the name of its
// constraint, and the column query returns its expression alone.
void TTableDefReader::ReadDefaultColumns(TFDQuery &query, TTableDef &def) const
{
    CloseQuery close{query};
    def.DefaultColumns.clear();
    query.SetSQL(m_queries.ConstDef);
    query.ParamByName(QStringLiteral("OWNER")).SetAsWideString(m_schema);
    query.ParamByName(QStringLiteral("TABLENAME")).SetAsWideString(m_name);
    query.Open();
    for (; !query.Eof(); query.Next())
        def.DefaultColumns << TDefaultColumn{Field(query, 0), Field(query, 1)};
}

// The two values fill :OWNER and :NAME in that order. The names gather in a local list first, so
// def.Primary is replaced in one step; a null query gives an empty key.
void TTableDefReader::ReadPrimary(TTableDef &def) const
{
    TFDQuery *q = m_connection->OpenSQL(PrimaryKeySQL(), {m_schema, m_name});
    QStringList keys;
    for (; q && !q->Eof(); q->Next())
        keys << Field(*q, 3);
    def.Primary = keys;
}

// --- Constraint list -------------------------------------------------------------

int ConstEntry::ImageIndex() const
{
    switch (Kind) {
    case ckIndex: return 46;
    case ckTrigger: return 57;
    default: return 66;
    }
}

// The texts differ in their parameters, and ReadConstraints has to match them: KeyColumns and
// FKColumns take CONSTNAME and SCHEMA, FKReference and CheckClause take CONSTNAME alone, and the
// index texts take the table's OWNER and TABLENAME with an index name.
TConstQueries ConstQueries(const QString &use, int dbVer, bool isAzure)
{
    TConstQueries q;
    const QString keys = QStringLiteral("select COLUMN_NAME from INFORMATION_SCHEMA.KEY_COLUMN_USAGE "
                                        "where CONSTRAINT_NAME = :CONSTNAME and CONSTRAINT_SCHEMA = :SCHEMA ");
    q.KeyColumns = use + keys + QStringLiteral(" order by ORDINAL_POSITION");
    q.FKColumns = use + keys + QStringLiteral("order by ORDINAL_POSITION");
    // Both forms return the referenced unique constraint, its schema and the referenced table, in
    // that order, but reach the table differently. Here the foreign key itself is looked up and
    // names the table it references; the older form finds the table through the unique constraint
    // that belongs to it.
    if (isAzure || dbVer >= 10) {
        q.FKReference = QStringLiteral("select d.UNIQUE_CONSTRAINT_NAME, d.UNIQUE_CONSTRAINT_SCHEMA, "
                                       "object_name(a.referenced_object_id) from sys.foreign_keys a inner join "
                                       "INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS d on a.object_id = object_id(")
                        + QuotedPair("d.CONSTRAINT_SCHEMA", "d.CONSTRAINT_NAME")
                        + QStringLiteral(") where a.name = :CONSTNAME");
        // Reads the referenced columns from the index behind the referenced key, which has the
        // key's name. OWNER_TABLE takes schema and table as one quoted name, ready for object_id.
        q.FKRefColumns = QStringLiteral(
            "select b.name from sys.indexes a, sys.columns b, sys.index_columns c where a.object_id = b.object_id "
            "and b.object_id = c.object_id and a.index_id = c.index_id and b.column_id = c.column_id and "
            "b.object_id = object_id(:OWNER_TABLE) and a.name  = :IDXNAME");
    } else {
        q.FKReference =
            use
            + QStringLiteral("select d.UNIQUE_CONSTRAINT_NAME, d.UNIQUE_CONSTRAINT_SCHEMA, object_name(a.id) "
                             "from sysconstraints a inner join INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS d "
                             "on a.constid = object_id(")
            + QuotedPair("d.UNIQUE_CONSTRAINT_SCHEMA", "d.UNIQUE_CONSTRAINT_NAME")
            + QStringLiteral(") where d.CONSTRAINT_NAME = :CONSTNAME");
        q.FKRefColumns = use
                         + QStringLiteral("select b.name from sysindexes a, syscolumns b, sysindexkeys c where a.id = "
                                          "b.id and b.id = c.id and a.indid = c.indid and b.colid = c.colid and b.id = "
                                          "object_id(:OWNER_TABLE) and a.name  = :IDXNAME");
    }
    q.CheckClause = use
                    + QStringLiteral("select CHECK_CLAUSE from INFORMATION_SCHEMA.CHECK_CONSTRAINTS "
                                     "where CONSTRAINT_NAME = :CONSTNAME");
    if (dbVer >= 9) {
        // One text serves twice: %1 becomes 0 for the key columns and 1 for the included ones.
        const QString cols = QStringLiteral("select b.name from sys.index_columns a, sys.columns b, sys.indexes c "
                                            "where a.object_id = b.object_id and a.column_id = b.column_id and "
                                            "a.object_id = c.object_id and a.index_id = c.index_id and "
                                            "a.is_included_column = %1 and a.object_id = ")
                             + kObjectIdParams + QStringLiteral(" and c.name = :IDXNAME");
        q.IndexColumns = use + cols.arg(0);
        q.IndexIncluded = use + cols.arg(1);
    } else {
        // Indexes have no included columns before version 9, so IndexIncluded stays empty and must
        // not be run there. The parameter for the index is called INDEX_NAME in this text, not
        // IDXNAME.
        q.IndexColumns = use
                         + QStringLiteral("select b.name from dbo.sysindexes a, dbo.syscolumns b, dbo.sysindexkeys c "
                                          "where a.id = b.id and a.id = c.id and a.indid = c.indid and "
                                          "b.colid = c.colid and b.id = ")
                         + kObjectIdParams + QStringLiteral(" and a.name = :INDEX_NAME");
    }
    return q;
}

// Insert and update with `after` give "AFTER INSERT, UPDATE". INSTEAD OF is tested first and wins
// if both flags are set; with neither, the events stand alone.
QString TriggerFiringText(bool insert, bool update, bool del, bool insteadOf, bool after)
{
    QStringList events;
    if (insert)
        events << QStringLiteral("INSERT");
    if (update)
        events << QStringLiteral("UPDATE");
    if (del)
        events << QStringLiteral("DELETE");
    const QString text = events.join(QStringLiteral(", "));
    if (insteadOf)
        return QStringLiteral("INSTEAD OF ") + text;
    if (after)
        return QStringLiteral("AFTER ") + text;
    return text;
}

// Returns the texts to run, in order. The deletes put `use` in an entry of its own, the index and
// constraint switches join it to the statement as one text, and the trigger switch names the
// database in the table's name instead.
QStringList ConstCommandSQL(TConstCommand command, const ConstEntry &entry, const QString &db, const QString &schema,
                            const QString &table, bool isAzure)
{
    const QString useLine = QStringLiteral("use ") + BracketCatalogName(db);
    const QString n = BracketCatalogName(entry.Name);
    const QString st = BracketCatalogName(schema) + QLatin1Char('.') + BracketCatalogName(table);
    // Any command that is neither ccDelete nor ccEnable is carried out as a disable.
    const bool enable = command == ccEnable;
    switch (entry.Kind) {
    case ConstEntry::ckIndex:
        // Azure gets the form with ON; elsewhere the index is named through its table, as in
        // dbo.T1.IX1.
        if (command == ccDelete)
            return {useLine, isAzure ? QStringLiteral("drop index ") + n + QStringLiteral(" on ") + st
                                     : QStringLiteral("drop index ") + st + QLatin1Char('.') + n};
        // ALTER INDEX has no word for enabling: a disabled index has lost its data, so it is
        // switched on again by a rebuild.
        return {useLine + QStringLiteral("\r\nalter index ") + n + QStringLiteral(" on ") + st
                + (enable ? QStringLiteral(" REBUILD") : QStringLiteral(" DISABLE"))};
    case ConstEntry::ckTrigger: {
        // Uses the schema stored with the entry, while the table is named with the schema passed
        // in.
        const QString trigger = BracketCatalogName(entry.Schema) + QLatin1Char('.') + n;
        if (command == ccDelete)
            return {useLine, QStringLiteral("DROP TRIGGER ") + trigger};
        return {(enable ? QStringLiteral("ENABLE TRIGGER ") : QStringLiteral("DISABLE trigger ")) + trigger
                + QStringLiteral(" on ") + BracketCatalogName(db) + QLatin1Char('.') + st};
    }
    case ConstEntry::ckConstraint:
        // Forced brackets: a name with ";" or a blank stays one name, and no
        // QUOTED_IDENTIFIER setting is needed.
        if (command == ccDelete)
            return {useLine,
                    QStringLiteral("ALTER TABLE ") + st + QStringLiteral(" DROP CONSTRAINT ") + QuoteName(entry.Name)};
        // Switching a constraint on in this form makes it apply to later changes; the rows already
        // in the table are not checked.
        return {useLine + QStringLiteral("\r\nalter table ") + st + QLatin1Char(' ')
                + (enable ? QStringLiteral("check constraint ") : QStringLiteral("nocheck constraint ")) + n};
    }
    return {};
}

namespace {

// Every row of a query opened with the given parameters, read whole.
QList<QStringList> ReadAll(TFDQuery &query, const QString &sql, const QList<QPair<QString, QString>> &params)
{
    // Copies the rows out and closes the query on return, so the same query object can take the
    // next text at once. Fields become texts at the same positions as in the SELECT list.
    CloseQuery close{query};
    query.SetSQL(sql);
    for (const auto &p : params)
        query.ParamByName(p.first).SetAsWideString(p.second);
    query.Open();
    QList<QStringList> rows;
    for (; !query.Eof(); query.Next()) {
        QStringList row;
        for (int f = 0; f < query.FieldCount(); ++f)
            row << Field(query, f);
        rows << row;
    }
    return rows;
}

// Brackets are asked for where the names go into constraint text; the index columns are listed
// plain.
QStringList FirstColumn(const QList<QStringList> &rows, bool bracket)
{
    QStringList out;
    for (const QStringList &r : rows)
        out << (bracket ? BracketCatalogName(r.value(0)) : r.value(0));
    return out;
}

// Just "1" means disabled. An empty flag, as from a property that the server does not report,
// therefore shows as ENABLED.
QString StateText(const QString &flag)
{
    return flag.trimmed() == QLatin1String("1") ? QStringLiteral("DISABLED") : QStringLiteral("ENABLED");
}

} // namespace

// Works in three passes, and the first two depend on their order: the index pass looks in
// def.Constraints for the keys already listed. refPrefix is called for every foreign key and its
// result goes in front of the referenced table unchanged, so it must bring its own brackets and
// dot, or be empty.
void TTableDefReader::ReadConstraints(TFDQuery &const1, TFDQuery &const2, TFDQuery &const3, TTableDef &def,
                                      const std::function<QString(const QString &refSchema)> &refPrefix) const
{
    def.Constraints.clear();
    const TConstQueries q = ConstQueries(m_use, m_connection->DBVer, m_connection->IsAzure);
    const QList<QPair<QString, QString>> table{{QStringLiteral("OWNER"), m_schema},
                                               {QStringLiteral("TABLENAME"), m_name}};
    // The list queries are read whole first: each line runs queries of its own.
    TFDQuery sub;
    // The detail queries share the connection of the first list query, and with it the current
    // database.
    sub.SetConnection(const1.Connection());
    const QList<QStringList> constraints = ReadAll(const1, m_queries.Const1, table);
    for (const QStringList &row : constraints) {
        // The type code is a two-character column, so a foreign key arrives as "F" and a blank;
        // without the trim it would match none of the cases.
        const QString code = row.value(2).trimmed();
        ConstEntry e;
        e.Kind = ConstEntry::ckConstraint;
        e.Name = row.value(1);
        e.Schema = row.value(0);
        e.State = StateText(row.value(3));
        // Queries that know the constraint's name alone get named.first() further down, so
        // CONSTNAME has to stay the first pair.
        const QList<QPair<QString, QString>> named{{QStringLiteral("CONSTNAME"), e.Name},
                                                   {QStringLiteral("SCHEMA"), e.Schema}};
        if (code == QLatin1String("PK") || code == QLatin1String("UQ")) {
            e.Type = code == QLatin1String("PK") ? QStringLiteral("PRIMARY KEY") : QStringLiteral("UNIQUE KEY");
            e.Param = QLatin1Char('(') + FirstColumn(ReadAll(sub, q.KeyColumns, named), true).join(QStringLiteral(", "))
                      + QLatin1Char(')');
        } else if (code == QLatin1String("F")) {
            e.Type = QStringLiteral("FOREIGN KEY");
            e.Param = QLatin1Char('(') + FirstColumn(ReadAll(sub, q.FKColumns, named), true).join(QStringLiteral(", "))
                      + QStringLiteral(") REFERENCES ");
            // value() gives empty texts when no row came back, so a reference that cannot be read
            // leaves gaps in the line and no access out of range. Brackets aside, key column A
            // referencing column C of table B reads (A) REFERENCES dbo.B (C) when refPrefix
            // returns "dbo.".
            const QList<QStringList> ref = ReadAll(sub, q.FKReference, {named.first()});
            const QStringList r = ref.value(0);
            e.Param += refPrefix(r.value(1)) + BracketCatalogName(r.value(2)) + QStringLiteral(" (");
            // The lookup names the referenced table whole, whatever the text
            // shows of its schema.
            const QString owner = QuoteName(r.value(1)) + QLatin1Char('.') + QuoteName(r.value(2));
            e.Param +=
                FirstColumn(ReadAll(sub, q.FKRefColumns,
                                    {{QStringLiteral("OWNER_TABLE"), owner}, {QStringLiteral("IDXNAME"), r.value(0)}}),
                            true)
                    .join(QStringLiteral(", "))
                + QLatin1Char(')');
        } else if (code == QLatin1String("C")) {
            e.Type = QStringLiteral("CHECK");
            const QList<QStringList> rows = ReadAll(sub, q.CheckClause, {named.first()});
            e.Param = rows.isEmpty() ? QString() : rows.last().value(0);
        } else {
            continue; // defaults are columns' business
        }
        def.Constraints << e;
    }

    const QList<QStringList> indexes = ReadAll(const2, m_queries.Const2, table);
    for (const QStringList &row : indexes) {
        const QString name = row.value(1);
        // The index behind a primary or unique key has the constraint's name and is in the list
        // already, so showing it again would double the entry. Foreign keys and checks are left
        // out of the comparison, since they have no index of their own.
        const bool behindKey = std::any_of(def.Constraints.cbegin(), def.Constraints.cend(), [&](const ConstEntry &c) {
            return c.Name == name && (c.Type == QLatin1String("PRIMARY KEY") || c.Type == QLatin1String("UNIQUE KEY"));
        });
        if (behindKey && row.value(0) == m_schema)
            continue;
        const bool v9 = m_connection->DBVer >= 9;
        // Starts from a copy of the table's two parameters, as the index texts need the table and
        // the index name together.
        QList<QPair<QString, QString>> params = table;
        params << qMakePair(v9 ? QStringLiteral("IDXNAME") : QStringLiteral("INDEX_NAME"), name);
        QString columns = FirstColumn(ReadAll(sub, q.IndexColumns, params), false).join(QStringLiteral(", "));
        if (v9) {
            const QStringList included = FirstColumn(ReadAll(sub, q.IndexIncluded, params), false);
            // Included columns follow the key columns in parentheses: keys A and B with C included
            // read "A, B(C)".
            if (!included.isEmpty())
                columns += QLatin1Char('(') + included.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
        if (columns.isEmpty())
            continue; // a heap's entry, say
        ConstEntry e;
        e.Kind = ConstEntry::ckIndex;
        e.Name = name;
        e.Type = row.value(2).trimmed() == QLatin1String("1") ? QStringLiteral("UNIQUE INDEX")
                                                              : QStringLiteral("NONUNIQUE INDEX");
        e.Param = columns;
        e.State = StateText(row.value(3));
        e.Schema = row.value(0);
        def.Constraints << e;
    }

    const QList<QStringList> triggers = ReadAll(const3, m_queries.Const3, table);
    for (const QStringList &row : triggers) {
        // The positions are those of the SELECT list in Const3SQL; a missing or empty value counts
        // as not set.
        auto flag = [&](int i) { return row.value(i).trimmed() == QLatin1String("1"); };
        ConstEntry e;
        e.Kind = ConstEntry::ckTrigger;
        e.Name = row.value(1);
        e.Type = QStringLiteral("TRIGGER");
        e.Param = TriggerFiringText(flag(3), flag(4), flag(5), flag(6), flag(7));
        e.State = StateText(row.value(2));
        e.Schema = row.value(0);
        def.Constraints << e;
    }
}
