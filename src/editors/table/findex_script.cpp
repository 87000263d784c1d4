/*
 * Turns an index definition into SQL Server text and reads, checks and renames one; nothing here
 * runs a statement or keeps state. The query builders give the catalogue SELECTs whose results
 * describe an existing index. A TIndexDef then passes through the field check, and for a rebuild
 * through the column renaming, before the script builders write it out. The create and drop
 * scripts are lists of lines split by "go", and both take version, Azure and script options from
 * the TDDLContext.
 */
#include "editors/table/findex_script.h"

#include "core/zksub_text.h"

namespace {

// A new index's name was typed and may be bracketed already; a loaded
// one's comes from the catalogue. The table is always a catalogue name:
// handed over by the table editor or picked from the list, and its columns
// are read under it.
QString Ident(const TIndexDef &d, const QString &name)
{
    return d.IsNew ? BracketName(name) : BracketCatalogName(name);
}

// Joins the columns in list order, since key order is part of the index. With A and B, and B in
// the descending set, the text is A, B DESC. The set is searched by exact, case-sensitive name, so
// its spelling must match the list's. INCLUDE passes no set, as included columns have no
// direction.
QString ColumnList(const QStringList &columns, const QSet<QString> &descending = {})
{
    QStringList out;
    for (const QString &c : columns)
        out << BracketCatalogName(c) + (descending.contains(c) ? QStringLiteral(" DESC") : QString());
    return out.join(QStringLiteral(", "));
}

// The table the DROP names: where an existing index was loaded from.
QString DropTable(const TIndexDef &d)
{
    // If an index loaded from T1 is now set to T2, the drop still names T1 while the create names
    // T2. With no loaded table recorded, the current one is used.
    return d.IsNew || d.LoadedTable.isEmpty() ? d.Table : d.LoadedTable;
}

// What DROP INDEX names: on Azure the index, then the table after `on`;
// elsewhere schema.table.index.
QString DropTarget(const TIndexDef &d, bool isAzure, const QString &on)
{
    const QString table = Ident(d, d.Schema) + QLatin1Char('.') + Ident(d, DropTable(d));
    // For index IX on dbo.T1 this gives IX ON dbo.T1, otherwise dbo.T1.IX. The caller's `on` must
    // bring its own blanks, because nothing is added around it.
    if (isAzure)
        return Ident(d, d.Name) + on + table;
    return table + QLatin1Char('.') + Ident(d, d.Name);
}

} // namespace

TIndexEditorQueries IndexEditorQueries(int dbVer)
{
    TIndexEditorQueries q;
    // Names reach object_id quoted, so a "." or "]" in them cannot split
    // them differently. The direction of each key column and a filter are
    // read so that a re-created index keeps what the window does not show.
    if (dbVer >= 9) {
        // The first six columns stand in the same order as in the older query below: database,
        // table, clustered or type, unique, disabled, fill factor. A reader going by position
        // relies on that, so new columns belong at the end. filter_definition is asked for from
        // version 10 only, where filtered indexes first exist.
        q.Index = QStringLiteral("select db_name(), object_name(a.object_id) , a.type , a.is_unique , a.is_disabled , "
                                 "a.fill_factor, a.is_primary_key, a.is_unique_constraint")
                  + (dbVer >= 10 ? QStringLiteral(", a.filter_definition") : QString())
                  + QStringLiteral(" from sys.indexes a inner join sysobjects b on a.object_id = b.id where a.name = "
                                   ":NAME and b.uid = schema_id(:OWNER)");
        // Included columns are left out for type 2, the plain nonclustered index, only.
        // Columnstore indexes flag their columns as included too, and those must still appear in
        // this list. Their key_ordinal is 0, so index_column_id settles their order.
        q.IdxCol = QStringLiteral(
            " select b.name, a.is_descending_key from sys.index_columns a ,sys.columns b , sys.indexes c  where "
            "a.object_id = b.object_id    and b.object_id = c.object_id    and a.column_id = b.column_id    and "
            "a.index_id  = c.index_id    and not(a.is_included_column = 1 and c.type = 2)    and a.object_id = "
            "object_id(quotename(:OWNER) + '.' + quotename(:TABLENAME))    and c.name      = :IDXNAME  order by "
            "a.key_ordinal, a.index_column_id");
        // Stays unset for versions below 9, which have no included columns.
        q.AddCols = QStringLiteral(
            " select b.name from sys.index_columns a ,sys.columns b , sys.indexes c  where a.object_id = b.object_id  "
            "  and b.object_id = c.object_id    and a.column_id = b.column_id    and a.index_id  = c.index_id    and "
            "a.is_included_column = 1 and c.type = 2    and a.object_id = object_id(quotename(:OWNER) + '.' + "
            "quotename(:TABLENAME))    and c.name      = :IDXNAME  order by a.index_column_id");
    } else {
        q.Index = QStringLiteral(
            "select db_name(), object_name(a.id), indexproperty(a.id, a.name, 'IsClustered'), indexproperty(a.id, "
            "a.name, 'IsUnique'), indexproperty(a.id, a.name, 'IsDisabled'), indexproperty(a.id, a.name, "
            "'IndexFillFactor') from sysindexes a inner join sysobjects b on a.id = b.id where a.name = :NAME and b.uid "
            "= user_id(:OWNER) ");
        // In key order: without it the server may return the keys in any order.
        q.IdxCol = QStringLiteral(
            " select b.name, indexkey_property(a.id, a.indid, c.keyno, 'IsDescending') from sysindexes a, syscolumns "
            "b, sysindexkeys c  where a.id    = b.id    and b.id    = c.id    and a.indid = c.indid    and b.colid = "
            "c.colid    and b.id    = object_id(quotename(:OWNER) + '.' + quotename(:TABLENAME))    and a.name  = "
            ":IDXNAME  order by c.keyno");
    }
    // The table is bound as :NAME here, but as :TABLENAME in the two column queries above.
    q.TabCol = QStringLiteral(
        "select name from syscolumns where id = object_id(quotename(:OWNER) + '.' + quotename(:NAME)) order by colorder");
    return q;
}

// Index names are unique only within a table, so the name and owner alone can match several rows.
// Giving the table narrows the query to one; an empty table leaves it open, so that the table can
// be read from the row.
QString IndexRowSQL(int dbVer, const QString &database, const QString &tableOwner, const QString &table)
{
    QString sql = IndexEditorQueries(dbVer).Index;
    if (table.isEmpty())
        return sql;
    const QString id = QStringLiteral("object_id(N")
                       + QuoteSQLStr(QuoteName(database) + QLatin1Char('.') + QuoteName(tableOwner) + QLatin1Char('.')
                                     + QuoteName(table))
                       + QLatin1Char(')');
    // Works by plain appending, so the Index query must go on ending inside its WHERE clause, with
    // no ORDER BY after it.
    return sql + (dbVer >= 9 ? QStringLiteral(" and a.object_id = ") : QStringLiteral(" and a.id = ")) + id;
}

bool IndexNeedRecreate(const TIndexRecreateInput &in)
{
    if (in.IsNew || in.ScriptMode || in.SourcePage || in.StorageChanged)
        return true;
    if (in.ClusterChanged || in.UniqueChanged || in.TableOwnerChanged || in.TableChanged)
        return true;
    // The comparison covers order as well as content: A, B against a saved B, A counts as a
    // change, because key order can't be altered in place.
    return in.Columns != in.SavedColumns;
}

// Returns the first failure found, as the field at fault and its message, so the order of the
// checks decides which one the user sees.
TIndexCheck CheckIndexDef(const TIndexDef &d, bool definitionPage, const QString &tableCaption)
{
    auto empty = [](const QString &s) { return TrimBlanks(s).isEmpty(); };
    auto fail = [](TIndexField field, const QString &message) { return TIndexCheck{field, message}; };
    if (empty(d.Database))
        return fail(ifDatabase, QStringLiteral("データベース名を入力して下さい。"));
    if (empty(d.Schema))
        return fail(ifSchema, QStringLiteral("スキーマ名を入力して下さい。"));
    if (const QString message = NameFieldMessage(d.Name, d.IsNew); !message.isEmpty())
        return fail(ifName, message);
    // Table and key columns are checked only when the caller says the definition page applies.
    if (definitionPage) {
        if (empty(d.Table))
            return fail(ifTable, tableCaption + QStringLiteral("名を入力して下さい。"));
        if (d.Columns.isEmpty())
            return fail(ifIdxCol, QStringLiteral("インデックス列を指定して下さい。"));
    }
    if (d.AddColumn && d.Included.isEmpty())
        return fail(ifAddColumn, QStringLiteral("付加列インデックス列を指定して下さい。"));
    if (d.FillFactorOn && d.FillFactor.trimmed().isEmpty())
        return fail(ifFillFactor, QStringLiteral("数値を入力して下さい。"));
    // Also while the box is unticked: the hidden edit keeps what was typed.
    bool ok = false;
    // An empty edit doesn't parse, so with the box unticked it passes here. A parsed value is
    // rounded first: 100 passes and 101 is refused.
    const double percent = d.FillFactor.trimmed().toDouble(&ok);
    if (ok && qRound(percent) > 100)
        return fail(ifFillFactor, QStringLiteral("100%以内の数値を入力して下さい。"));
    return {};
}

// Must cover every place that holds a column name, because the create script matches the
// descending set against the key columns by name.
void RenameIndexColumns(TIndexDef &def, const TColumnRenames &renames)
{
    if (renames.isEmpty())
        return;
    for (QString &c : def.Columns)
        c = RenamedColumn(renames, c);
    for (QString &c : def.Included)
        c = RenamedColumn(renames, c);
    // Collected in a fresh set, so that swapped names (A to B, B to A) can't overwrite each other
    // midway.
    QSet<QString> descending;
    for (const QString &c : std::as_const(def.Descending))
        descending.insert(RenamedColumn(renames, c));
    def.Descending = descending;
    def.Filter = RenameBracketedColumns(def.Filter, renames);
}

QStringList IndexCreateScript(const TIndexDef &d, const TDDLContext &c)
{
    QStringList s = c.DatabaseLine(d.Database);
    const QString name = Ident(d, d.Name);
    const QString table = c.SchemaPrefix(d.TableOwner, d.Schema) + BracketCatalogName(d.Table);
    // A clustered columnstore index holds the whole table, so it takes no column list, INCLUDE,
    // WHERE or fill factor.
    if (d.ClusteredColumnStore) {
        s << QStringLiteral("CREATE CLUSTERED COLUMNSTORE INDEX ") + name;
        s << QStringLiteral("ON ") + table;
    } else {
        // The word order is fixed by T-SQL: UNIQUE, then CLUSTERED, then INDEX, as in CREATE
        // UNIQUE CLUSTERED INDEX.
        s << QStringLiteral("CREATE ") + (d.Unique ? QStringLiteral("UNIQUE ") : QString())
                 + (d.Clustered ? QStringLiteral("CLUSTERED ") : QString())
                 + (d.ColumnStore ? QStringLiteral("NONCLUSTERED COLUMNSTORE ") : QString()) + QStringLiteral("INDEX ")
                 + name;
        s << QStringLiteral("ON ") + table;
        s << QLatin1Char('(') + ColumnList(d.Columns, d.Descending) + QLatin1Char(')');
        if (!d.Included.isEmpty())
            s << QStringLiteral("INCLUDE(") + ColumnList(d.Included) + QLatin1Char(')');
        if (!d.Filter.trimmed().isEmpty())
            s << QStringLiteral("WHERE ") + d.Filter.trimmed();
        if (d.FillFactorOn)
            s << QStringLiteral("WITH FILLFACTOR = ") + d.FillFactor;
    }
    // The storage text continues the CREATE statement, so it has to come before the "go". In
    // script mode it appears only with the Filegroup option, and on Azure not at all.
    if (!c.Dialect.IsAzure && (c.Option().Filegroup || !c.ScriptMode))
        s << d.Storage;
    const QString alter = QStringLiteral("ALTER INDEX ") + name;
    s << QStringLiteral("go");
    // CREATE always yields an enabled index, so disabling takes a second statement in its own
    // batch.
    if (!d.Enabled) {
        s << alter << QStringLiteral(" ON ") + table + QStringLiteral(" DISABLE") << QStringLiteral("go");
    } else if (c.Dialect.DBVer >= 9 && !d.NeedRecreate) {
        // Written only when the index needn't be recreated: a newly created one is already built,
        // while REBUILD also enables a disabled one again.
        s << alter + QStringLiteral(" ON ") + table + QStringLiteral(" REBUILD");
    }
    return s;
}

QStringList IndexDropScript(const TIndexDef &d, const TDDLContext &c)
{
    QStringList s = c.DatabaseLine(d.Database);
    const QString table = DropTable(d);
    // Quoted parts: a name holding "." or "]" is found, and dropped, only
    // when it is there.
    const QString id =
        QStringLiteral("object_id(N") + QuoteSQLStr(QuoteName(d.Schema) + QLatin1Char('.') + QuoteName(table)) + ")";
    if (c.Dialect.DBVer >= 9)
        s << QStringLiteral("IF EXISTS (SELECT * FROM sys.indexes WHERE name = N") + QuoteSQLStr(d.Name)
                 + QStringLiteral(" and object_id = ") + id + QLatin1Char(')');
    else
        s << QStringLiteral("IF EXISTS (SELECT * FROM sysindexes WHERE name = N") + QuoteSQLStr(d.Name)
                 + QStringLiteral(" and id = ") + id + QLatin1Char(')');
    // Has to follow the IF line directly, since that IF guards just the one next statement.
    s << QStringLiteral("DROP INDEX ") + DropTarget(d, c.Dialect.IsAzure, QStringLiteral(" ON "));
    s << QStringLiteral("go");
    return s;
}

// The bare statement, without the existence test, database line or "go" of the drop script, so
// dropping an index that isn't there raises a server error.
QString IndexDeleteStatement(const TIndexDef &d, bool isAzure)
{
    return QStringLiteral("drop index ") + DropTarget(d, isAzure, QStringLiteral(" on "));
}
