/*
 * Turns the differences between a table's loaded and edited state into ALTER statements, each
 * batch closed by a go item. TableAlterScript walks the columns for additions, renames, type
 * changes and defaults, then lets AppendKey and AppendComments finish the list.
 * TableTemporalScript separately switches system versioning and rebuilds the period columns. Both
 * only append text to the caller's list; the server is merely queried, through the lookup
 * function, while the script is being built. So lookups use the loaded column names, while
 * statements placed after a rename use the new ones.
 */
#include "editors/table/tablealter.h"

#include "connection/fobject.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "platform/db/dbquery.h"

namespace {

const QString kGo = QStringLiteral("go");
const QString kCrLf = QStringLiteral("\r\n");

// Codes up to 32 only: an ideographic blank is text.
bool Blank(const QString &s)
{
    // An empty string counts as blank too, which the tests on defaults and comments rely on.
    return std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() <= 32; });
}

// "[schema].[table]" of the loaded table.
QString TableName(const QString &schema, const QString &name)
{
    return BracketCatalogName(schema) + QLatin1Char('.') + BracketCatalogName(name);
}

QString Length(const TCreateColumn &c)
{
    // Carries precision and scale as well, since the text is taken whole: "10,2" becomes "(10,2)",
    // and an empty length leaves the bare type.
    return c.Length.isEmpty() ? QString() : QLatin1Char('(') + c.Length + QLatin1Char(')');
}

QString NullWord(const TCreateColumn &c)
{
    // Nullability is always spelled out; left off, it would depend on the session's and the
    // database's settings.
    return c.NotNull ? QStringLiteral(" NOT NULL") : QStringLiteral(" NULL");
}

// The name the column has after the renames: typed, or as loaded.
QString AlteredName(const TCreateColumn &c)
{
    // Statements that follow sp_rename in the script must use the new name, because the old one is
    // gone by the time they run.
    return c.Name != c.SavedName ? BracketName(c.Name) : BracketCatalogName(c.SavedName);
}

QString AddedColumn(const TAlterInput &in, const TCreateColumn &c)
{
    QString item = UseText(in.Database) + QStringLiteral("ALTER TABLE ") + BracketCatalogName(in.Database)
                   + QLatin1Char('.') + TableName(in.Schema, in.Name) + kCrLf;
    // The padding lines the types up; a name longer than 31 characters is not cut, and the
    // separate blank still keeps it apart from the type.
    item += QStringLiteral("ADD ") + BracketName(c.Name).leftJustified(31) + QLatin1Char(' ') + c.Type + Length(c);
    if (!c.Collation.isEmpty())
        item += QStringLiteral(" COLLATE ") + c.Collation + QLatin1Char(' ');
    // A column added together with its default needs no second statement, and the default lets a
    // NOT NULL column be added to a table that already has rows.
    if (!Blank(c.Default))
        item += QStringLiteral(" DEFAULT ") + DefaultValueText(c.Default, c.Type);
    return item + NullWord(c);
}

bool ColumnChanged(const TCreateColumn &c)
{
    // Name and default are missing on purpose, as each has a statement of its own. A mask that was
    // emptied does not count either: it is removed by DROP MASKED, while a new or different mask
    // goes with ALTER COLUMN.
    return c.Type != c.SavedType || c.Length != c.SavedLength || c.NotNull != c.SavedNotNull
           || c.Collation != c.SavedCollation || (c.Mask != c.SavedMask && !c.Mask.isEmpty());
}

QString AlteredColumn(const TAlterInput &in, const TCreateColumn &c, const TDDLContext &context)
{
    // The table name has no database part here, so the USE batch ahead of it decides where the
    // statement runs.
    QString item =
        UseText(in.Database) + kGo + kCrLf + QStringLiteral("ALTER TABLE ") + TableName(in.Schema, in.Name) + kCrLf;
    item += QStringLiteral("ALTER COLUMN  ") + AlteredName(c).leftJustified(31) + QLatin1Char(' ') + c.Type + Length(c);
    if (!c.Collation.isEmpty())
        item += QStringLiteral(" COLLATE ") + c.Collation;
    // The mask goes with every ALTER COLUMN, or the column loses it.
    if (context.Dialect.DBVer >= 13 && !context.Dialect.IsAzure && !c.Mask.isEmpty())
        item += QStringLiteral("  MASKED WITH (FUNCTION = '") + c.Mask + QStringLiteral("')");
    return item + NullWord(c);
}

// The default's replacement: the loaded constraint dropped (when the server
// has it), the new one added under the loaded name; empty when there is
// nothing to write.
QString DefaultChange(const TAlterInput &in, const TCreateColumn &c, const TDDLContext &context,
                      const TCatalogLookup &lookup, QList<TRecreatedConstraint> *recreated)
{
    const QString alter = QStringLiteral("ALTER TABLE ") + TableName(in.Schema, in.Name) + kCrLf;
    const QString forColumn = QStringLiteral(" FOR ") + AlteredName(c);
    const bool add = !Blank(c.Default);
    const QString value = DefaultValueText(c.Default, c.Type);
    // Nothing was loaded, so there is nothing to look up or drop: a typed default is added unnamed
    // and the server names it.
    if (c.SavedDefault.isEmpty())
        return add ? alter + QStringLiteral("  ADD DEFAULT ") + value + forColumn : QString();
    QString constName;
    for (const TDefaultColumn &d : in.DefaultColumns)
        if (d.ColumnName == c.SavedName) {
            constName = d.DefaultName;
            break;
        }
    // The query runs now, before the script's rename has been executed, so it asks for the saved
    // name, while the FOR clause above already has the new one.
    const QStringList found = lookup(DefaultConstraintSQL(context.Dialect.IsAzure), {in.Schema, in.Name, c.SavedName});
    QStringList parts;
    // Without the constraint in the server a lone ALTER TABLE would fail.
    if (!found.isEmpty())
        parts << alter + QStringLiteral(" DROP CONSTRAINT ") + BracketCatalogName(found.first());
    // With the default blanked only the drop remains. A change from 0 to 1 on a constraint DF_A
    // gives two batches: DROP CONSTRAINT [DF_A], then ADD CONSTRAINT [DF_A] DEFAULT with the new
    // value.
    if (add) {
        // Without a name of its own from the load the default keeps the one
        // dropped: what the drop took goes back to it.
        if (constName.isEmpty() && !found.isEmpty())
            constName = found.first();
        parts << alter
                     + (constName.isEmpty() ? QStringLiteral("  ADD")
                                            : QStringLiteral("  ADD CONSTRAINT ") + BracketCatalogName(constName))
                     + QStringLiteral(" DEFAULT ") + value + forColumn;
        // Old and new name are reported as a pair only when a constraint is really dropped and
        // added again; the last field is false for a default and true for the primary key in
        // AppendKey.
        if (recreated && !found.isEmpty())
            *recreated << TRecreatedConstraint{found.first(), constName, false};
    }
    // The separator goes between the parts only; the caller adds the last go, and an empty result
    // tells it to add nothing.
    return parts.join(kCrLf + kGo + kCrLf);
}

// Builds the tail of the extended property calls: "schema", "dbo" and "Orders" give ", N'schema',
// N'dbo', N'table', N'Orders'", to which a column level can be appended.
QString CommentTarget(const QString &ownerType, const QString &schema, const QString &table)
{
    return QStringLiteral(", N") + QuoteSQLStr(ownerType) + QStringLiteral(", N") + QuoteSQLStr(schema)
           + QStringLiteral(", N'table', N") + QuoteSQLStr(table);
}

const QString kAddComment = QStringLiteral("EXEC sp_addextendedproperty N'MS_Description', N");
// Updating a property that does not exist fails, as does adding one that does, so callers choose
// between the two by whether a comment was loaded.
const QString kUpdateComment = QStringLiteral("EXEC sp_updateextendedproperty N'MS_Description', N");
const QString kDropComment = QStringLiteral("EXEC sp_dropextendedproperty N'MS_Description'");

void AppendKey(QStringList &source, qsizetype start, const TAlterInput &in, const TDDLContext &context,
               const TCatalogLookup &lookup, QList<TRecreatedConstraint> *recreated)
{
    bool changed = false;
    for (const TCreateColumn &c : in.Columns) {
        // A loaded column counts when its key mark was switched either way, a new one when it is
        // marked. Renaming a key column is no change of the key, as the server keeps it through
        // the rename.
        if (!c.Name.isEmpty() && (c.LoadedRow > 0 ? c.Primary != c.SavedPrimary : c.Primary))
            changed = true;
    }
    if (!changed)
        return;
    const QStringList columns = KeyColumns(in.Columns, in.LoadedKey);
    const QString table = context.SchemaPrefix(in.Schema) + BracketCatalogName(in.Name);
    QString keyName = in.KeyName;
    // Both inserts use the same position, so the go goes in first and the ALTER TABLE then lands
    // ahead of it. With start 4, the drop is item 4, its go item 5, and the column statements
    // begin at 6.
    if (!keyName.isEmpty()) {
        // Before any column statement: a key column may not change while in the key.
        source.insert(start, kGo);
        source.insert(start, QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" DROP CONSTRAINT ")
                                 + BracketCatalogName(keyName));
    } else
        keyName = QStringLiteral("PK_") + in.Name;
    // No key column is left: the drop above, if there was one, is the whole change.
    if (columns.isEmpty())
        return;
    // A table can have just one clustered index, so when the probe finds one the key has to be
    // nonclustered. Otherwise no word is written, and the server's default for a primary key is
    // clustered.
    const bool clustered = !lookup(ClusteredProbeSQL(context.Dialect.DBVer, keyName), {in.Schema, in.Name}).isEmpty();
    if (recreated && !in.KeyName.isEmpty())
        *recreated << TRecreatedConstraint{in.KeyName, keyName, true};
    source << QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD CONSTRAINT ") + BracketCatalogName(keyName);
    source << (clustered ? QStringLiteral("PRIMARY KEY NONCLUSTERED (") : QStringLiteral("PRIMARY KEY ("))
                  + columns.join(QStringLiteral(", ")) + QLatin1Char(')');
    // The storage clause continues the ADD CONSTRAINT statement, so it has to come before the go.
    // A script for output carries it only when the filegroup option asks for it.
    if (!context.Dialect.IsAzure && (context.Option().Filegroup || !context.ScriptMode))
        source << in.Storage;
    source << kGo;
}

void AppendComments(QStringList &source, const TAlterInput &in, const TDDLContext &context)
{
    const QString target = CommentTarget(context.CommentOwnerType(), in.Schema, in.Name);
    if (Blank(in.Comment)) {
        // A drop is written only for a comment that was loaded, since dropping a missing property
        // is an error.
        if (!in.SavedComment.isEmpty())
            source << kDropComment + target << kGo;
    } else if (!in.IsNew && !in.NeedRecreate && in.Comment != in.SavedComment) {
        source << (in.SavedComment.isEmpty() ? kAddComment : kUpdateComment) + QuoteSQLStr(in.Comment) + target << kGo;
    }
    for (const TCreateColumn &c : in.Columns) {
        if (c.Name.isEmpty())
            continue;
        // The comments come after the renames in the script, so the column is addressed by the
        // name it has then.
        const QString column = target + QStringLiteral(", N'column', N") + QuoteSQLStr(ColumnServerName(c));
        if (!Blank(c.Comment) && c.Comment != c.SavedComment) {
            // The blank before the comma is the procedure call's own.
            source << (c.SavedComment.isEmpty() ? kAddComment : kUpdateComment) + QuoteSQLStr(c.Comment)
                          + QLatin1Char(' ') + column
                   << kGo;
        } else if (!c.SavedComment.isEmpty() && c.Comment.isEmpty()) {
            source << kDropComment + column << kGo;
        }
    }
}

} // namespace

TCatalogLookup ConnectionLookup(TfrmObject *connection, const QString &database)
{
    // The connection is captured as a plain pointer and used at each call, so it must outlive the
    // returned function.
    return [connection, database](const QString &sql, const QStringList &params) {
        // Unprefixed: another window may have moved the session meanwhile.
        if (!database.isEmpty())
            connection->ExecuteSQL(connection->Use(database));
        QStringList values;
        // Only the first field of each row is kept, so a query meant for this puts its answer
        // there; no rows, or no query, give an empty list.
        for (TFDQuery *q = connection->OpenSQL(sql, params); q && !q->Eof(); q->Next())
            values << q->Fields(0)->AsString();
        return values;
    };
}

QString DefaultConstraintSQL(bool azure)
{
    // The schema-qualified table: the bare name finds nothing outside the
    // user's default schema.
    if (azure)
        return QStringLiteral("select a.name from sys.default_constraints a inner join syscolumns b on "
                              "a.parent_object_id = b.id and parent_column_id = b.colid where a.parent_object_id = "
                              "object_id(quotename(:OWNER) + '.' + quotename(:TABLE)) and b.name = :COL");
    return QStringLiteral("select object_name(a.constid) from sysconstraints a inner join syscolumns b on a.colid = "
                          "b.colid and a.id = b.id inner join sysobjects c on a.constid = c.id and c.xtype = 'D' "
                          "where a.id = object_id(quotename(:OWNER) + '.' + quotename(:TABLE)) and b.name = :COL");
}

void TableAlterScript(QStringList &source, const TAlterInput &in, const TDDLContext &context,
                      const TCatalogLookup &lookup, QList<TRecreatedConstraint> *recreated)
{
    TSQLWaitCursor wait;
    // Remembers where this table's statements begin: AppendKey puts the key's drop there, behind
    // whatever the caller's list already held.
    const qsizetype start = source.size();
    const bool masks = context.Dialect.DBVer >= 13 && !context.Dialect.IsAzure;
    QStringList items;
    for (const TCreateColumn &c : in.Columns) {
        if (c.Name.isEmpty())
            continue;
        // Row 0 marks a column the server does not have yet. Its ADD already carries type, default
        // and nullability, so comparing saved values would only repeat them.
        if (c.LoadedRow == 0) {
            items << AddedColumn(in, c) << kGo;
            continue;
        }
        if (c.Name != c.SavedName) {
            // sp_rename takes the new name as it is to be, without brackets.
            items << UseText(in.Database) + kGo + kCrLf + QStringLiteral("Exec dbo.sp_rename @objname=N")
                         + QuoteSQLStr(TableName(in.Schema, in.Name) + QLatin1Char('.')
                                       + BracketCatalogName(c.SavedName))
                         + QStringLiteral(", @newname=N") + QuoteSQLStr(ColumnServerName(c))
                         + QStringLiteral(", @objtype=N'COLUMN'")
                  << kGo;
        }
        // Placed after the rename because AlteredColumn names the column as it is after it.
        if (ColumnChanged(c))
            items << AlteredColumn(in, c, context) << kGo;
        if (c.Default != c.SavedDefault) {
            // The default is replaced after the type change, so the new value is added to a column
            // that already has its final type.
            const QString item = DefaultChange(in, c, context, lookup, recreated);
            if (!item.isEmpty())
                items << item << kGo;
        }
    }
    // Removed masks after every column statement.
    if (masks) {
        // These columns were given no mask in their ALTER COLUMN, if they had one. New columns are
        // skipped, having no loaded mask to remove.
        for (const TCreateColumn &c : in.Columns) {
            if (!c.Name.isEmpty() && c.LoadedRow > 0 && c.Mask.isEmpty() && !c.SavedMask.isEmpty())
                items << QStringLiteral("ALTER TABLE ") + TableName(in.Schema, in.Name) + kCrLf
                             + QStringLiteral(" ALTER COLUMN ") + AlteredName(c) + QStringLiteral(" DROP MASKED")
                      << kGo;
        }
    }
    source << items;
    // The order matters: the key is added again only after the column statements, so added,
    // renamed or newly NOT NULL columns are ready for it.
    AppendKey(source, start, in, context, lookup, recreated);
    AppendComments(source, in, context);
}

QString TemporalPeriodRefusedText()
{
    return QStringLiteral("システムバージョン管理テーブルの期間列は変更できません。");
}

namespace {

QString TemporalStateSQL()
{
    return QStringLiteral(
        "select temporal_type from sys.tables where object_id = object_id(quotename(:OWNER) + '.' + quotename(:NAME))");
}

QString PeriodDefaultsSQL(bool azure)
{
    if (azure)
        return QStringLiteral("select a.name from sys.default_constraints a inner join syscolumns b on "
                              "a.parent_object_id = b.id and parent_column_id = b.colid where a.parent_object_id = "
                              "object_id(quotename(:OWNER) + '.' + quotename(:TABLE)) and (b.name = :ST_COL or b.name "
                              "= :ED_COL)");
    return QStringLiteral("select object_name(a.constid) from sysconstraints a inner join syscolumns b on a.colid = "
                          "b.colid and a.id = b.id inner join sysobjects c on a.constid = c.id and c.xtype = 'D' "
                          "where a.id = object_id(quotename(:OWNER) + '.' + quotename(:TABLE)) and (b.name = :ST_COL "
                          "or b.name = :ED_COL)");
}

bool TemporalUnchanged(const TTemporalInput &in)
{
    // The consistency check is not compared: it is merely an option of switching versioning on, so
    // changing it alone writes nothing.
    return in.HistorySchema == in.SavedHistorySchema && in.HistoryTable == in.SavedHistoryTable
           && in.StartColumn == in.SavedStartColumn && in.EndColumn == in.SavedEndColumn
           && in.Versioned == in.SavedVersioned && in.StartHidden == in.SavedStartHidden
           && in.EndHidden == in.SavedEndHidden;
}

// The second button is the default, so pressing Enter at once answers No to dropping anything.
constexpr int kQuestion = MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2;

} // namespace

void TableTemporalScript(QStringList &source, const TTemporalInput &in, const TDDLContext &context,
                         const TCatalogLookup &lookup, const TAskUser &ask, const TPeriodKeep &keep)
{
    // Off at load and off now: nothing to switch (the fields are disabled).
    if (TemporalUnchanged(in) || (!in.Versioned && !in.SavedVersioned))
        return;
    TSQLWaitCursor wait;
    const QString table = QStringLiteral("ALTER TABLE ") + TableName(in.Schema, in.Name);
    const QString versioningOff = table + QStringLiteral(" SET (SYSTEM_VERSIONING = OFF)");
    const QString dropPeriod = table + QStringLiteral(" DROP PERIOD FOR SYSTEM_TIME");

    if (!in.Versioned) {
        source << context.DatabaseLine(in.Database);
        source << versioningOff << kGo;
        // Versioning is switched off whatever the answer; No just leaves the period definition on
        // the table.
        if (ask(QStringLiteral("期間列の設定を削除しますか？\r\n(削除した場合はテンポラルテーブルとして再作成する際"
                               "に期間列の再設定が必要になります。)"),
                kQuestion)
            == IDYES)
            source << dropPeriod << kGo;
        return;
    }

    // Asks the server rather than trusting the loaded state, since versioning may have been
    // switched elsewhere since the load.
    const QStringList state = lookup(TemporalStateSQL(), {in.Schema, in.Name});
    const bool versioned = !state.isEmpty() && state.first().trimmed() == QLatin1String("2");
    // Other period columns are refused while the table is versioned, and the flag tells whether
    // the start column was the one changed. Past this point a versioned table has the same period
    // columns as at load.
    if (versioned && (in.StartColumn != in.SavedStartColumn || in.EndColumn != in.SavedEndColumn))
        throw ETemporalPeriodRefused(in.StartColumn != in.SavedStartColumn);

    source << context.DatabaseLine(in.Database);
    // The server refuses to drop the period or its columns while versioning is on, so this comes
    // first; the last statement turns it on again.
    if (versioned)
        source << versioningOff << kGo;
    const QString start = versioned ? in.SavedStartColumn : in.StartColumn;
    const QString end = versioned ? in.SavedEndColumn : in.EndColumn;
    const bool periodsChanged = in.StartColumn != in.SavedStartColumn || in.EndColumn != in.SavedEndColumn
                                || in.StartHidden != in.SavedStartHidden || in.EndHidden != in.SavedEndHidden;
    // GENERATED ALWAYS, HIDDEN and the period are rebuilt by dropping and adding the columns, so
    // even switching one hidden flag takes this path, and the values in both columns are lost.
    if (periodsChanged) {
        // Refusing raises EAbort after lines have been appended to source, so a caller that
        // catches it should not use the list as a script.
        if (ask(QStringLiteral("期間列に指定した項目を一度削除する必要があります。\r\n項目を削除して再作成しますか？"),
                kQuestion)
            != IDYES)
            throw EAbort();
        if (versioned)
            source << dropPeriod << kGo;
        // A column cannot be dropped while a default constraint hangs on it, so the defaults of
        // both are found first.
        const QStringList defaults =
            lookup(PeriodDefaultsSQL(context.Dialect.IsAzure), {in.Schema, in.Name, start, end});
        // Read while the columns still exist, as their properties and permissions vanish with the
        // drop; without a keep function nothing is given back.
        const TPeriodKept kept = keep ? keep() : TPeriodKept();
        const auto isPeriod = [&](const QString &column) {
            return column.compare(start, Qt::CaseInsensitive) == 0 || column.compare(end, Qt::CaseInsensitive) == 0;
        };
        // The name a column's default had, when the drop below takes it.
        const auto defaultName = [&](const QString &column) {
            // The name must be known from the load and be among the constraints dropped here;
            // otherwise the result is empty and the server names the new default.
            for (const TDefaultColumn &d : in.DefaultColumns)
                if (d.ColumnName.compare(column, Qt::CaseInsensitive) == 0 && defaults.contains(d.DefaultName))
                    return d.DefaultName;
            return QString();
        };
        if (!defaults.isEmpty()) {
            QStringList names;
            for (const QString &d : defaults)
                names << BracketCatalogName(d);
            source << table + QStringLiteral(" DROP CONSTRAINT ") << names.join(QStringLiteral(", ")) << kGo;
        }
        // The dropped columns are the loaded ones.
        source << table + QStringLiteral(" DROP COLUMN ") + BracketCatalogName(start) + QStringLiteral(", ")
                      + BracketCatalogName(end)
               << kGo;
        // One ADD spans several items: a line for each period column, each ending in a comma, then
        // the PERIOD line and the go that closes the statement.
        source << table + QStringLiteral(" ADD ");
        QStringList comments;
        QStringList namedDefaults;
        for (const TCreateColumn &c : in.Columns) {
            const bool isStart = c.Name == in.StartColumn;
            if (c.Name.isEmpty() || (!isStart && c.Name != in.EndColumn))
                continue;
            QString line = CreateColumnHead(c);
            line += isStart ? QStringLiteral(" GENERATED ALWAYS AS ROW START")
                            : QStringLiteral(" GENERATED ALWAYS AS ROW END");
            if (isStart ? in.StartHidden : in.EndHidden)
                line += QStringLiteral(" HIDDEN");
            // An identity is held in the default's field but is a column property, so it is
            // written as it stands, without the DEFAULT word.
            if (c.Default.toUpper().contains(QLatin1String("IDENTITY("))) {
                line += QLatin1Char(' ') + c.Default;
            } else if (!c.Default.isEmpty()) {
                if (const QString name = defaultName(c.Name); !name.isEmpty()) {
                    line += QStringLiteral(" CONSTRAINT ") + BracketCatalogName(name);
                    // Collected so that, further down, properties are given back only to
                    // constraints that exist again under their old name.
                    namedDefaults << name;
                }
                line += QStringLiteral(" DEFAULT ") + DefaultValueText(c.Default, c.Type);
            }
            source << line + NullWord(c) + QLatin1Char(',');
            // The dropped column took its comment with it, so this is always an add, even when the
            // text did not change.
            if (!c.Comment.isEmpty())
                comments << kAddComment + QuoteSQLStr(c.Comment)
                                + CommentTarget(QStringLiteral("schema"), in.Schema, in.Name)
                                + QStringLiteral(", N'column', N") + QuoteSQLStr(ColumnServerName(c))
                         << kGo;
        }
        // A period column found in the grid is written as the column statements write it; one that
        // is not there keeps its name as given.
        const auto periodColumn = [&](const QString &column) {
            for (const TCreateColumn &c : in.Columns)
                if (c.Name == column)
                    return AlteredName(c);
            return BracketCatalogName(column);
        };
        source << QStringLiteral("    PERIOD FOR SYSTEM_TIME (") + periodColumn(in.StartColumn) + QLatin1Char(',')
                      + periodColumn(in.EndColumn) + QLatin1Char(')')
               << kGo;
        source << comments;
        // What the drop took of the columns and of the defaults added again
        // under their names.
        QList<TKeptProperty> properties;
        for (const TKeptProperty &p : kept.Properties) {
            // The description is left out because the comments above already add it, and adding
            // the same property twice fails.
            const bool column = p.Level2Type == QLatin1String("COLUMN") && isPeriod(p.Level2Name)
                                && p.Name != QLatin1String("MS_Description");
            const bool constraint = p.Level2Type == QLatin1String("CONSTRAINT") && !p.ObjectAtLevel2
                                    && namedDefaults.contains(p.Level2Name);
            if (column || constraint)
                properties << p;
        }
        QList<TObjectPermission> permissions;
        // Permissions on the table as a whole survive the column drop, so only those granted on a
        // period column are repeated.
        for (const TObjectPermission &p : kept.Permissions)
            if (!p.Column.isEmpty() && isPeriod(p.Column))
                permissions << p;
        const TKeepTarget target{in.Schema, in.Name, false};
        source << PropertiesBack(target, properties) << PermissionsBack(target, permissions);
    }
    // The history table as loaded, unless the user typed another.
    const auto historyName = [](const QString &name, const QString &saved) {
        return name == saved ? BracketCatalogName(name) : BracketName(name);
    };
    QString on = table + QStringLiteral(" SET ");
    // With both names the history table is linked under them, in a form such as "HISTORY_TABLE =
    // [dbo].[OrdersHistory]". If either is empty the server creates a history table and names it
    // itself, and the consistency option is not written.
    if (!in.HistorySchema.isEmpty() && !in.HistoryTable.isEmpty())
        on += QStringLiteral("(SYSTEM_VERSIONING = ON (HISTORY_TABLE = ")
              + historyName(in.HistorySchema, in.SavedHistorySchema) + QLatin1Char('.')
              + historyName(in.HistoryTable, in.SavedHistoryTable) + QStringLiteral(", DATA_CONSISTENCY_CHECK = ")
              + (in.Consistency ? QStringLiteral("ON") : QStringLiteral("OFF")) + QStringLiteral("))");
    else
        on += QStringLiteral("(SYSTEM_VERSIONING = ON)");
    source << on << kGo;
}
