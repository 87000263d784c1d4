/*
 * Builds the T-SQL text for the table editor and decides whether an edited table can be altered or
 * must be created anew. GridColumnsOf reads the grid once into plain column records, and the key,
 * rename and CREATE code works on these records without the grid. Each record pairs present cells
 * with those read at load, and a loaded row number of 0 marks a column added since. That number
 * also chooses how a name is bracketed, so it must be right before a script is built. The SQL is
 * returned as lists of lines and is not run here.
 */
#include "editors/table/tablescript.h"

#include "controls/zkgrid.h"
#include "core/zksub_text.h"
#include "editors/table/ftable.h"
#include "platform/db/dbsql.h"

namespace {

// Compares the whole text without regard to case, so "int" matches and "decimal(10,0)" does not.
// The list holds types on which SQL Server allows an identity column.
bool IntegerType(const QString &type)
{
    static const QStringList types{QStringLiteral("BIGINT"),  QStringLiteral("DECIMAL"),  QStringLiteral("INT"),
                                   QStringLiteral("NUMERIC"), QStringLiteral("SMALLINT"), QStringLiteral("TINYINT")};
    return types.contains(type.toUpper());
}

} // namespace

bool NeedRecreate(const TRecreateInput &in)
{
    if (in.IsNew || in.ScriptMode || in.SourceTab || in.StorageChanged)
        return true;
    if (!in.GridChanged)
        return false;
    // Counts the loaded columns met so far. While nothing has moved or vanished, a column's loaded
    // row equals this count. With columns 1, 2 and 3 loaded and the second deleted, the row loaded
    // as 3 arrives at count 2, and the table is re-created.
    int kept = 0;
    bool primary = false;
    for (int i = 0; i < in.Rows.size(); ++i) {
        const TRecreateRow &row = in.Rows.at(i);
        primary = primary || row.Primary;
        // ALTER cannot change a table with an identity column in place.
        if (IntegerType(row.Type)
            && (row.Default.contains(QLatin1String("IDENTITY"), Qt::CaseInsensitive)
                || row.SavedDefault.contains(QLatin1String("IDENTITY"), Qt::CaseInsensitive)))
            return true;
        // A new column with a default enters this branch too: its loaded row is 0 and the count is
        // at least 1, so the comparison below always asks for a new table.
        if (row.LoadedRow > 0 || !row.Default.isEmpty()) {
            ++kept;
            // Moved, behind a deleted column, or new with a default.
            if (row.LoadedRow != kept)
                return true;
        } else if (i != in.Rows.size() - 1) {
            // Only one new column, the last, without a default, is added in place.
            return true;
        }
    }
    // Columns deleted from the end pass the loop unnoticed. Five loaded columns give a saved row
    // count of 7; with the last one deleted four are kept, and 4 < 7 - 2 asks for a new table.
    if (kept < in.SavedRowCount - 2)
        return true;
    if (in.IsAzure && (in.Primary.join(QString()).trimmed().isEmpty() || !primary))
        return true;
    return false;
}

QStringList TableDropScript(const QString &database, const QString &schema, const QString &name,
                            const TDDLContext &context)
{
    QStringList s = context.DatabaseLine(database);
    // Quoted parts: a name holding "." or "]" is found, and dropped, only
    // when it is there.
    s << QStringLiteral("IF EXISTS (SELECT * FROM sysobjects WHERE id = object_id(N")
             + QuoteSQLStr(QuoteName(schema) + QLatin1Char('.') + QuoteName(name)) + QStringLiteral("))");
    s << QStringLiteral("DROP TABLE ") + BracketCatalogName(schema) + QLatin1Char('.') + BracketCatalogName(name);
    s << QStringLiteral("go");
    return s;
}

namespace {

// Blanks after a column's bracketed name so that the types line up at
// display column 31; one blank at least, so the type never touches the name.
QString NamePadding(const QString &name, const QString &bracketed)
{
    if (name.size() > 30)
        return QStringLiteral(" ");
    // Measures the bracketed name without the four blanks CreateColumnHead puts before it: a width
    // of 4 gives 31 - 4 = 27 blanks, a width of 30 or more gives one.
    return QString(qMax(1, 31 - GetDisplayWidth(bracketed)), QLatin1Char(' '));
}

// The first "(" closes at the last character: "(1)+(2)" keeps its
// parentheses, which dropped would leave "1)+(2". Literals are skipped.
bool OuterPair(const QString &v)
{
    if (v.size() < 2 || !v.startsWith(QLatin1Char('(')) || !v.endsWith(QLatin1Char(')')))
        return false;
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar ch = v.at(i);
        // A doubled quote inside a literal flips the flag twice and leaves it as it was, so the
        // parenthesis in 'it''s)' is skipped as well.
        if (ch == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && ch == QLatin1Char('('))
            ++depth;
        else if (!quoted && ch == QLatin1Char(')') && --depth == 0 && i < v.size() - 1)
            return false;
    }
    // Unclosed parentheses leave the depth above 0 and give false. "((1))" returns to 0 only at
    // its last character and gives true; "(1)+(2)" is at 0 after its third character and has
    // already returned false.
    return depth == 0;
}

} // namespace

QList<TCreateColumn> GridColumnsOf(const TzkStringGrid &grid)
{
    QList<TCreateColumn> columns;
    // The last row is the empty one for appending.
    for (int r = 1; r <= grid.RowCount() - 2; ++r) {
        TCreateColumn col;
        // The object slot carries a plain number in pointer form. A null pointer reads as 0, which
        // marks a column added since the load.
        col.LoadedRow = int(reinterpret_cast<qintptr>(grid.Objects(tgName, r)));
        // Holds the record by reference and reads its loaded row, so that number must be set
        // before the first call. A column moved from row 3 to row 1 still gets the snapshot's
        // cells of row 3; a new column gets empty text.
        const auto saved = [&](int c) { return col.LoadedRow > 0 ? grid.SaveCells(c, col.LoadedRow) : QString(); };
        col.Primary = grid.Checked(tgPrimary, r);
        col.Name = grid.Cells(tgName, r);
        col.SavedName = saved(tgName);
        col.Type = grid.Cells(tgType, r);
        col.Length = grid.Cells(tgLength, r);
        col.NotNull = grid.Checked(tgNotNull, r);
        col.Default = grid.Cells(tgDefault, r);
        col.SavedDefault = saved(tgDefault);
        col.Collation = grid.Cells(tgCollation, r);
        col.Mask = grid.Cells(tgMask, r);
        col.Comment = grid.Cells(tgComment, r);
        col.SavedComment = saved(tgComment);
        col.SavedPrimary = saved(tgPrimary) == QLatin1String("1");
        col.SavedType = saved(tgType);
        col.SavedLength = saved(tgLength);
        col.SavedNotNull = saved(tgNotNull) == QLatin1String("1");
        col.SavedCollation = saved(tgCollation);
        col.SavedMask = saved(tgMask);
        columns << col;
    }
    return columns;
}

QString ColumnName(const TCreateColumn &c)
{
    // A name as the catalogue gave it may itself begin with "[".
    return c.LoadedRow > 0 && c.Name == c.SavedName ? BracketCatalogName(c.Name) : BracketName(c.Name);
}

// Gives the bare name for places where it is a value, such as comment arguments and the rename
// map, while ColumnName gives the form for statements. A typed "[Order No]" becomes Order No if
// BracketName would leave it unchanged.
QString ColumnServerName(const TCreateColumn &c)
{
    if (c.LoadedRow > 0 && c.Name == c.SavedName)
        return c.Name;
    const QString trimmed = TrimBlanks(c.Name);
    // BracketName takes exactly this form as bracketed already.
    return BracketName(trimmed) == trimmed ? UnbracketName(trimmed) : c.Name;
}

// With a loaded key of B, A and a grid that ticks A, B and C, the first pass gives B, A and the
// second adds C. A renamed key column is matched by its saved name and written under its new one.
QStringList KeyColumns(const QList<TCreateColumn> &columns, const QStringList &loadedKey)
{
    QStringList keys;
    // Marks the rows already written, so that the second pass does not repeat them and one row
    // cannot answer for two entries of the loaded key.
    QList<bool> taken(columns.size(), false);
    for (const QString &k : loadedKey) {
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const TCreateColumn &c = columns.at(i);
            if (!taken.at(i) && c.Primary && !c.Name.isEmpty() && c.LoadedRow > 0 && c.SavedName == k) {
                keys << ColumnName(c);
                taken[i] = true;
                break;
            }
        }
    }
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const TCreateColumn &c = columns.at(i);
        if (!taken.at(i) && c.Primary && !c.Name.isEmpty())
            keys << ColumnName(c);
    }
    return keys;
}

TColumnRenames ColumnRenamesOf(const QList<TCreateColumn> &columns)
{
    TColumnRenames renames;
    for (const TCreateColumn &c : columns)
        if (c.LoadedRow > 0 && !c.Name.isEmpty() && c.Name != c.SavedName)
            renames.insert(c.SavedName, ColumnServerName(c));
    return renames;
}

// Without a need for the prefix the cell is returned untouched, parentheses included. Otherwise a
// single outer pair is removed first, so ('abc') is handed on as 'abc', while ('a')+('b') stays
// whole.
QString DefaultValueText(const QString &cell, const QString &type)
{
    if (!TfrmTable::ChkNPrefixForDef(cell, type))
        return cell;
    QString value = cell;
    if (OuterPair(value))
        value = value.mid(1, value.size() - 2);
    return AddNationalPrefix(value);
}

// Stops where the callers' needs part: TableCreateScript appends the period, mask, default and
// null clauses, each of which brings its own leading blank.
QString CreateColumnHead(const TCreateColumn &c)
{
    const QString bracketed = ColumnName(c);
    QString line = QStringLiteral("    ") + bracketed + NamePadding(c.Name, bracketed) + c.Type;
    if (!c.Length.isEmpty())
        line += QLatin1Char('(') + c.Length + QLatin1Char(')');
    if (!c.Collation.isEmpty())
        line += QStringLiteral(" COLLATE ") + c.Collation + QLatin1Char(' ');
    return line;
}

namespace {

// Identity text is written as it stands, without DEFAULT or a constraint name, because IDENTITY is
// a property of the column and not a default.
QString DefaultPiece(const TCreateInput &in, const TCreateColumn &c)
{
    const QString &cell = c.Default;
    if (cell.toUpper().contains(QLatin1String("IDENTITY(")))
        return QLatin1Char(' ') + cell;
    QString constName;
    // A copy gets default names of its own from the server. A renamed
    // column keeps its default's name.
    if (c.LoadedRow > 0 && in.CopyTable.isEmpty()) {
        // Matched by the name as loaded, so a rename does not lose the entry. Without a match the
        // clause has no CONSTRAINT part and the server picks the name.
        for (const TDefaultColumn &d : in.DefaultColumns)
            if (d.ColumnName == c.SavedName) {
                constName = d.DefaultName;
                break;
            }
    }
    const QString value = DefaultValueText(cell, c.Type);
    if (!constName.isEmpty())
        return QStringLiteral(" CONSTRAINT ") + BracketCatalogName(constName) + QStringLiteral(" DEFAULT ") + value;
    return QStringLiteral(" DEFAULT ") + value;
}

QString CommentTarget(const TDDLContext &context, const QString &schema, const QString &name)
{
    return QStringLiteral(", N") + QuoteSQLStr(context.CommentOwnerType()) + QStringLiteral(", ")
           + context.CommentOwnerValue(schema) + QStringLiteral(", N'table', N") + QuoteSQLStr(name);
}

} // namespace

// The order of the statements matters: the table comes first, then its key, because SQL Server
// switches system versioning on only for a table that has a primary key and a period.
QStringList TableCreateScript(const TCreateInput &in, const TDDLContext &context)
{
    const bool copy = !in.CopySchema.isEmpty() && !in.CopyTable.isEmpty();
    const QString schema = copy ? in.CopySchema : in.Schema;
    const QString baseName = copy ? in.CopyTable : in.Name;
    // Names of an existing table came from the catalogue; typed ones may be
    // bracketed already.
    const auto bracket = [&](const QString &s) { return in.IsNew || copy ? BracketName(s) : BracketCatalogName(s); };
    const bool shown = !context.ScriptMode;
    const bool azure = context.Dialect.IsAzure;
    const TScriptOption &option = context.Option();

    QStringList s = context.DatabaseLine(in.Database);

    QString name = baseName;
    if (in.Temporary) {
        // A name that already starts with the prefix is left alone: a local #t must not become
        // ##t, which would be a global table.
        const QString prefix = in.Global ? QStringLiteral("##") : QStringLiteral("#");
        if (!name.startsWith(prefix))
            name = prefix + name;
    }
    const QString table = context.SchemaPrefix(schema) + bracket(name);

    s << QStringLiteral("CREATE TABLE ") + table << QStringLiteral("(");
    const bool periods = in.Versioned && !in.StartColumn.isEmpty() && !in.EndColumn.isEmpty();
    const bool mask = context.Dialect.DBVer >= 13 && !azure && (shown || option.MaskOutput);
    // Keeps the period columns out of CREATE TABLE; one ALTER TABLE adds them later. Their
    // trailing commas stay, because the PERIOD clause follows them as the last item.
    QStringList periodLines;
    for (const TCreateColumn &c : in.Columns) {
        if (c.Name.isEmpty())
            continue;
        QString line = CreateColumnHead(c);
        const bool start = periods && c.Name == in.StartColumn;
        const bool end = periods && c.Name == in.EndColumn;
        if (start)
            line += QStringLiteral(" GENERATED ALWAYS AS ROW START")
                    + (in.StartHidden ? QStringLiteral(" HIDDEN") : QString());
        else if (end)
            line +=
                QStringLiteral(" GENERATED ALWAYS AS ROW END") + (in.EndHidden ? QStringLiteral(" HIDDEN") : QString());
        if (mask && !c.Mask.isEmpty())
            line += QStringLiteral(" MASKED WITH (FUNCTION = '") + c.Mask + QStringLiteral("')");
        if (!c.Default.isEmpty())
            line += DefaultPiece(in, c);
        line += c.NotNull ? QStringLiteral(" NOT NULL,") : QStringLiteral(" NULL,");
        if (start || end)
            periodLines << line;
        else
            s << line;
    }
    // The comma of the last column.
    if (s.last() != QLatin1String("("))
        s.last().chop(1);
    s << QStringLiteral(")");

    const bool storage = !azure && (option.Filegroup || shown);
    if (storage)
        s << in.Storage;
    s << QStringLiteral("go");

    const QString keyName = bracket(QStringLiteral("PK_") + name);
    // The key as the grid ticks it, under the columns' names in the grid.
    const QStringList keys = KeyColumns(in.Columns, in.IsNew ? QStringList() : in.Key.Columns);
    if (in.IsNew) {
        if (!keys.isEmpty())
            s << QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD CONSTRAINT ") + keyName
              << QStringLiteral("PRIMARY KEY (") + keys.join(QStringLiteral(", ")) + QLatin1Char(')');
    } else if (!keys.isEmpty()) {
        const QString columns = keys.join(QStringLiteral(", ")) + QLatin1Char(')');
        // An index read from the server keeps its name, so re-creating the table does not rename
        // the key. Without one the name is built from the table's, as PK_Orders for Orders.
        s << QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD CONSTRAINT ")
                 + (in.Key.IndexFound ? BracketCatalogName(in.Key.IndexName) : keyName)
          << (in.Key.Nonclustered ? QStringLiteral("PRIMARY KEY NONCLUSTERED (") : QStringLiteral("PRIMARY KEY ("))
                 + columns;
        if (storage)
            s << in.Storage;
        s << QStringLiteral("go");
    }

    if (in.Versioned) {
        if (periods) {
            // The period columns as their rows write them (loaded or typed).
            const auto periodColumn = [&](const QString &column) {
                for (const TCreateColumn &c : in.Columns)
                    if (c.Name == column)
                        return ColumnName(c);
                return bracket(column);
            };
            // The history table as loaded (a copy's too), unless typed anew.
            const auto history = [&](const QString &name, const QString &saved) {
                return !in.IsNew && name == saved ? BracketCatalogName(name) : BracketName(name);
            };
            // The period columns and the PERIOD clause go into one statement and one batch; the
            // next batch can then rely on the period being there.
            s << QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD");
            s << periodLines;
            s << QStringLiteral("    PERIOD FOR SYSTEM_TIME (") + periodColumn(in.StartColumn) + QLatin1Char(',')
                     + periodColumn(in.EndColumn) + QLatin1Char(')')
              << QStringLiteral("go");
            s << QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" SET");
            if (!in.HistorySchema.isEmpty() && !in.HistoryTable.isEmpty())
                s << QStringLiteral("(SYSTEM_VERSIONING = ON (HISTORY_TABLE = ")
                         + history(in.HistorySchema, in.SavedHistorySchema) + QLatin1Char('.')
                         + history(in.HistoryTable, in.SavedHistoryTable)
                         + QStringLiteral(", DATA_CONSISTENCY_CHECK = ")
                         + (in.Consistency ? QStringLiteral("ON") : QStringLiteral("OFF")) + QStringLiteral("))");
            else
                s << QStringLiteral("(SYSTEM_VERSIONING = ON)");
        }
        s << QStringLiteral("go");
    }

    if (in.Temporary)
        return s;
    const QString target = CommentTarget(context, schema, baseName);
    const QString drop = QStringLiteral("EXEC sp_dropextendedproperty N'MS_Description'");
    const QString add = QStringLiteral("EXEC sp_addextendedproperty N'MS_Description', N");
    const QString declaration = context.CommentOwnerDeclaration(schema);
    // Each call ends its own batch. A T-SQL variable lives only as long as its batch, so a
    // declaration is written again before every statement.
    const auto call = [&](const QString &statement) {
        if (!declaration.isEmpty())
            s << declaration;
        s << statement << QStringLiteral("go");
    };
    if (!azure) {
        const QString comment = in.Comment.trimmed();
        if (comment.isEmpty()) {
            if (!in.SavedComment.isEmpty())
                call(drop + target);
        } else {
            if (!in.IsNew && !in.NeedRecreate)
                call(drop + target);
            call(add + QuoteSQLStr(in.Comment) + target);
        }
    }
    for (const TCreateColumn &c : in.Columns) {
        if (c.Name.isEmpty() || c.Comment.isEmpty())
            continue;
        const QString column = target + QStringLiteral(", N'column', N") + QuoteSQLStr(ColumnServerName(c));
        // Adding a property that already exists fails, so a loaded comment is dropped first. On a
        // re-created table it went with the old table, and the drop would fail.
        if (!c.SavedComment.isEmpty() && !in.NeedRecreate)
            call(drop + column);
        call(add + QuoteSQLStr(c.Comment) + column);
    }
    return s;
}

QStringList TableConstraintsToScript(const QList<ConstEntry> &entries, bool copy)
{
    QStringList names;
    for (const ConstEntry &e : entries) {
        if (e.Kind != ConstEntry::ckConstraint || e.Type == QLatin1String("PRIMARY KEY"))
            continue;
        // A copy's references and checks are left to the user.
        if (copy && (e.Type == QLatin1String("FOREIGN KEY") || e.Type == QLatin1String("CHECK")))
            continue;
        names << e.Name;
    }
    return names;
}

// Cuts the items into single lines for RemoveRepeatedUse and rebuilds the list in place. Only a
// use statement is joined with its "go" again; other text comes back as one item per line, so the
// list can grow.
void RemoveRepeatedUseItems(QStringList &items)
{
    QStringList lines;
    for (const QString &item : items)
        lines << item.split(QStringLiteral("\r\n"));
    RemoveRepeatedUse(lines);
    items.clear();
    // A use statement (over the lines of its name) and its "go" are one
    // item again.
    const QList<bool> code = ScriptCodeLines(lines);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        qsizetype last = i;
        if (code.at(i) && lines.at(i).startsWith(QLatin1String("use "), Qt::CaseInsensitive)) {
            // Lines that do not begin as code continue a database name that holds a line break, so
            // they stay with their use line.
            while (last + 1 < lines.size() && !code.at(last + 1))
                ++last;
            if (last + 1 < lines.size() && lines.at(last + 1).compare(QLatin1String("go"), Qt::CaseInsensitive) == 0)
                ++last;
        }
        items << lines.mid(i, last - i + 1).join(QStringLiteral("\r\n"));
        i = last;
    }
}

// The two statements return different columns, so the number passed to KeyIndexNonclustered must
// fit the version: type from the first, indid from the second.
QString KeyIndexSQL(int dbVer)
{
    // Quoted parts: a schema or name holding "." or "]" finds its own table.
    if (dbVer >= 9)
        return QStringLiteral("select * from sys.indexes where object_id = object_id(quotename(:OWNER) + '.' + "
                              "quotename(:NAME)) and is_primary_key = 'True'");
    return QStringLiteral("select o.id, o.name, o.xtype, i.indid from sysobjects o inner join sysindexes i on o.name = "
                          "i.name where o.xtype = 'PK' and o.parent_obj = object_id(quotename(:OWNER) + '.' + "
                          "quotename(:NAME))");
}

QString ClusteredProbeSQL(int dbVer, const QString &keyName)
{
    // Quoted parts: a schema or name holding "." finds its own table.
    if (dbVer >= 9)
        return QStringLiteral("select * from sys.indexes where object_id = object_id(quotename(:OWNER) + '.' + "
                              "quotename(:NAME)) and name <> N")
               + QuoteSQLStr(keyName) + QStringLiteral(" and type = 1");
    return QStringLiteral("select * from sysindexes where id = object_id(quotename(:OWNER) + '.' + quotename(:NAME)) "
                          "and name <> N")
           + QuoteSQLStr(keyName) + QStringLiteral(" and indid = 1");
}

// The same number is read differently by version: 5 gives false for version 10, where only type 2
// counts, and true for version 8, where index id 1 alone is clustered.
bool KeyIndexNonclustered(int dbVer, int typeOrIndid)
{
    return dbVer >= 9 ? typeOrIndid == 2 : typeOrIndid != 1;
}
