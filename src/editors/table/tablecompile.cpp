/*
 * Builds the SQL batches that recreate a table, and decides which of them a given compile needs.
 * CompileScript is the centre: it strings together the prepared scripts of its input, adding the
 * foreign keys of other tables and, through CopyBackScript, the move of rows from the backup
 * table. Small predicates on the same input tell when the table is rebuilt, when rows return and
 * when the backup goes, so script, questions and clean-up rest on shared conditions. The catalogue
 * queries supply the facts about columns, keys and indexes. Nothing here runs a statement; the
 * functions only return text, with each batch closed by a "go" item.
 */
#include "editors/table/tablecompile.h"

#include "connection/fobject_sql.h"
#include "core/zksub_datetime.h"
#include "core/zksub_text.h"
#include "editors/fobjecteditor_ddl.h"
#include "editors/table/ftable.h"

namespace {

const QString kGo = QStringLiteral("go");

// A lead byte of CP932, the ANSI code page.
bool LeadByte(QChar c)
{
    const int b = c.unicode() & 0xFF;
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Schema and name are bracketed apart and then joined, so a dot inside either part is not read as
// the separator.
QString Table(const QString &schema, const QString &name)
{
    return BracketCatalogName(schema) + QLatin1Char('.') + BracketCatalogName(name);
}

QString DatabaseSwitch(const QString &database)
{
    return UseText(database) + kGo;
}

// The server fills such a column itself and refuses an explicit value, so both the backup and the
// copy back leave it out of their column lists.
bool NoValueType(const QString &type)
{
    const QString t = type.trimmed().toLower();
    return t == QLatin1String("timestamp") || t == QLatin1String("rowversion");
}

} // namespace

// At most 19 characters of the name are kept, then an underscore and the ten-character time
// pattern, so the result stays within 30 characters. A shorter name is kept whole.
QString TableBackupName(const QString &name, const QDateTime &now)
{
    QString prefix = name.left(19);
    qsizetype i = 0;
    while (i < prefix.size()) {
        if (!LeadByte(prefix.at(i))) {
            ++i;
            continue;
        }
        if (i == 18) {
            prefix.truncate(18);
            break;
        }
        i += 2;
    }
    // Half of a surrogate pair cannot pass the driver's UTF-8 link.
    if (prefix.size() == 19 && prefix.at(18).isHighSurrogate())
        prefix.truncate(18);
    return prefix + QLatin1Char('_') + FormatDateTime(QStringLiteral("mmddhhnnss"), now);
}

// Turns what was typed as a default into a SQL expression. Text that already reads as one is
// returned untouched: a quoted literal, a parenthesised expression, a national literal, a number,
// or anything holding GETDATE() or IDENTITY(. So 12.5 stays 12.5, while abc becomes a string
// literal, with the N prefix when the column is national.
QString AutoQuoteDefault(const QString &cell, bool national)
{
    // The empty test must come first, since cell.at(0) needs a character. A lower-case n is raised
    // to N for the check only; the cell itself is returned as typed.
    if (cell.isEmpty() || cell.startsWith(QLatin1Char('\'')) || cell.startsWith(QLatin1Char('('))
        || IsNationalLiteral(cell.at(0) == QLatin1Char('n') ? QLatin1Char('N') + cell.mid(1) : cell))
        return cell;
    bool number = false;
    cell.toDouble(&number); // the C locale, whatever the desktop's
    if (number)
        return cell;
    const QString upper = cell.toUpper();
    if (upper.contains(QLatin1String("GETDATE()")) || upper.contains(QLatin1String("IDENTITY(")))
        return cell;
    // A Unicode column's default through the code page would lose what it
    // cannot hold.
    return national ? QLatin1Char('N') + QuoteSQLStr(cell) : QuoteSQLStr(cell);
}

// Compares the whole type name, ignoring case and outer blanks. A type written with its length,
// such as nvarchar(50), does not match, so pass the bare name.
bool IsNationalType(const QString &type)
{
    static const QStringList types{QStringLiteral("NCHAR"), QStringLiteral("NVARCHAR"), QStringLiteral("NTEXT"),
                                   QStringLiteral("SYSNAME")};
    return types.contains(type.trimmed().toUpper());
}

// A new table has nothing to drop, so NeedRecreate counts only for an existing one.
bool CompileRebuilds(const TCompileInput &in)
{
    return !in.IsNew && in.NeedRecreate;
}

// Tells whether a rebuild is followed by the return of the rows. The source page answers true
// before Backup is looked at, but CompileScript excludes that page itself and writes no copy for
// it. On Azure only the definition page qualifies, and only when CopyPossible is set.
bool CompileCopiesBack(const TCompileInput &in)
{
    if (!CompileRebuilds(in))
        return false;
    if (in.Page == cpSource)
        return true;
    if (!in.Backup)
        return false;
    if (!in.IsAzure)
        return in.Page == cpDefine || in.Page == cpStorage;
    return in.Page == cpDefine && in.CopyPossible;
}

// Pairs each old column with the grid row it was loaded into and writes one INSERT ... SELECT from
// the backup table. If old column A is unchanged and B was renamed to C, the insert list is A, C
// and the select list A, B. Returns an empty list when no column can be copied, which
// CompileScript also takes as the sign to leave the identity alone.
QStringList CopyBackScript(const TCompileInput &in)
{
    QStringList insert;
    QStringList select;
    bool identity = false;
    for (qsizetype p = 0; p < in.OldColumns.size(); ++p) {
        const TOldColumn &old = in.OldColumns.at(p);
        // The old column at position n went to the row loaded at row n.
        const TCreateColumn *row = nullptr;
        // LoadedRow counts from 1 and p from 0, so the old column at index 2 looks for LoadedRow
        // 3. Matching by row rather than name is what lets a renamed or moved column keep its
        // data.
        for (const TCreateColumn &c : in.Columns)
            if (c.LoadedRow == p + 1) {
                row = &c;
                break;
            }
        // No row means the column was removed from the grid. The rowversion test looks at the new
        // type, because that is the column the value would go into.
        if (!row || row->Name.trimmed().isEmpty() || old.Computed || NoValueType(row->Type))
            continue;
        // The grid keeps the identity clause in the default cell. Explicit values for such a
        // column are refused unless IDENTITY_INSERT is on.
        if (row->Default.contains(QLatin1String("IDENTITY("), Qt::CaseInsensitive))
            identity = true;
        // A column renamed in the grid was typed; the others are as loaded.
        insert << (row->Name == row->SavedName ? BracketCatalogName(row->Name) : BracketName(row->Name));
        // Both lists grow together in the same pass; a name added to one without the other would
        // shift values into the wrong columns.
        select << BracketCatalogName(old.Name);
    }
    if (insert.isEmpty())
        return {};
    const QString table = Table(in.Schema, in.Name);
    QStringList s{DatabaseSwitch(in.Database)};
    if (identity)
        s << QStringLiteral("SET IDENTITY_INSERT ") + table + QStringLiteral(" ON") << kGo;
    s << QStringLiteral("INSERT INTO ") + table
      << QStringLiteral("  (") + insert.join(QStringLiteral(", ")) + QLatin1Char(')')
      << QStringLiteral("  SELECT ") + select.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
             + Table(in.Schema, in.BackupName)
      << kGo;
    // The setting belongs to the session and outlasts the "go". The server allows it for one table
    // at a time, so it is switched off as soon as the rows are in.
    if (identity)
        s << QStringLiteral("SET IDENTITY_INSERT ") + table + QStringLiteral(" OFF") << kGo;
    return s;
}

// The order matters: rows are saved before the drop, foreign keys pointing at the table go before
// the table, and the new table exists before rows, dropped extras and keys return. Without a
// rebuild only TabScript remains, wrapped in a transaction if asked.
QStringList CompileScript(const TCompileInput &in)
{
    QStringList s;
    // The same flag guards the drops and everything that puts things back, so keys and extras are
    // re-created exactly when they were dropped. The grant page does not drop the table even if
    // NeedRecreate is set.
    const bool dropsTable = CompileRebuilds(in) && in.Page != cpGrant;
    if (dropsTable) {
        if (in.Backup)
            s << in.BackupScript;
        // The server refuses to drop a table another table's key points at.
        s << ReferencingKeyDrops(in.ReferencingKeys);
        s << in.DropScript;
    }
    s << in.TabScript;
    if (CompileCopiesBack(in) && in.Page != cpSource) {
        const QStringList back = CopyBackScript(in);
        s << back;
        // The ids of rows deleted before the change are not handed out again.
        if (!back.isEmpty())
            s << IdentityBack(in.Target, in.Identity);
    }
    // What the drop took comes back whether or not the rows do.
    if (dropsTable)
        s << in.PostScript;
    // After the rows are back: a checked key finds the rows it refers to.
    if (dropsTable)
        s << ReferencingKeyCreates(in);
    // Wrapping comes last so that the backup, the drop and the refill all fall inside the one
    // transaction.
    if (in.Transaction)
        return InOneTransaction(s, in.XactAbort);
    return s;
}

// The grant page is not among these. CompileScript does not call this function; it goes by the
// Transaction field of its input.
bool CompileInTransaction(const TCompileInput &in)
{
    return in.Page == cpDefine || in.Page == cpStorage || in.Page == cpTemporal || in.Page == cpSource;
}

// Each key is dropped from its own table, the child, in a batch of its own. ReferencingKeyCreates
// walks the same list to put them back.
QStringList ReferencingKeyDrops(const QList<TReferencingKey> &keys)
{
    QStringList s;
    for (const TReferencingKey &k : keys)
        s << QStringLiteral("ALTER TABLE ") + Table(k.Schema, k.Table) + QStringLiteral(" DROP CONSTRAINT ")
                 + BracketCatalogName(k.Name)
          << kGo;
    return s;
}

namespace {

// Takes the action codes of sys.foreign_keys. Code 0, no action, falls to the default and gives an
// empty string; the caller then omits the clause, which means the same to the server.
QString ReferentialAction(int action)
{
    switch (action) {
    case 1: return QStringLiteral("CASCADE");
    case 2: return QStringLiteral("SET NULL");
    case 3: return QStringLiteral("SET DEFAULT");
    default: return {};
    }
}

} // namespace

// Rebuilds each key from what was read before the drop. The child's columns keep their names, but
// the referenced ones may have been renamed in the grid, so those are translated first.
QStringList ReferencingKeyCreates(const TCompileInput &in)
{
    // The rebuilt table's column as the grid names it now: the old column
    // at position n went to the row loaded at row n.
    const auto current = [&](const QString &old) {
        for (qsizetype p = 0; p < in.OldColumns.size(); ++p) {
            if (in.OldColumns.at(p).Name.compare(old, Qt::CaseInsensitive) != 0)
                continue;
            for (const TCreateColumn &c : in.Columns)
                if (c.LoadedRow == p + 1 && !c.Name.trimmed().isEmpty())
                    return ColumnName(c);
        }
        return BracketCatalogName(old);
    };
    QStringList s;
    for (const TReferencingKey &k : in.ReferencingKeys) {
        QStringList columns;
        for (const QString &c : k.Columns)
            columns << BracketCatalogName(c);
        QStringList refColumns;
        for (const QString &c : k.RefColumns)
            refColumns << current(c);
        const QString child = Table(k.Schema, k.Table);
        // Rows that were never checked are not checked now either.
        s << QStringLiteral("ALTER TABLE ") + child
                 + (k.Disabled || k.NotTrusted ? QStringLiteral(" WITH NOCHECK") : QStringLiteral(" WITH CHECK"))
                 + QStringLiteral(" ADD CONSTRAINT ") + BracketCatalogName(k.Name)
          << QStringLiteral("    FOREIGN KEY (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") REFERENCES ")
                 + Table(in.Schema, in.Name) + QStringLiteral(" (") + refColumns.join(QStringLiteral(", "))
                 + QLatin1Char(')');
        if (!ReferentialAction(k.DeleteAction).isEmpty())
            s << QStringLiteral("    ON DELETE ") + ReferentialAction(k.DeleteAction);
        if (!ReferentialAction(k.UpdateAction).isEmpty())
            s << QStringLiteral("    ON UPDATE ") + ReferentialAction(k.UpdateAction);
        if (k.NotForReplication)
            s << QStringLiteral("    NOT FOR REPLICATION");
        s << kGo;
        // Adding a key WITH NOCHECK skips the existing rows but leaves the key enabled for later
        // changes, so a disabled one needs this second statement to be off again.
        if (k.Disabled)
            s << QStringLiteral("ALTER TABLE ") + child + QStringLiteral(" NOCHECK CONSTRAINT ")
                     + BracketCatalogName(k.Name)
              << kGo;
    }
    return s;
}

// Gives one row per key column, sorted so that the rows of a key stand together in key order. Both
// branches return the same ten columns in the same order, so one reader can serve either.
QString ReferencingKeysSQL(int dbVer)
{
    // Quoted parts: a name holding "." or "]" finds its own table. A key of
    // the table on itself goes and comes with the table.
    if (dbVer >= 9)
        return QStringLiteral(
            " select f.name, schema_name(p.schema_id), p.name, f.is_disabled, f.is_not_trusted,"
            " f.delete_referential_action, f.update_referential_action, f.is_not_for_replication,"
            " col_name(c.parent_object_id, c.parent_column_id), col_name(c.referenced_object_id, c.referenced_column_id)"
            " from sys.foreign_keys f"
            " inner join sys.objects p on p.object_id = f.parent_object_id"
            " inner join sys.foreign_key_columns c on c.constraint_object_id = f.object_id"
            " where f.referenced_object_id = object_id(quotename(:OWNER) + '.' + quotename(:NAME))"
            " and f.parent_object_id <> f.referenced_object_id"
            " order by 2, 3, 1, c.constraint_column_id");
    // The cascade properties yield 1 or 0, which fits the action codes: 1 reads as CASCADE and 0
    // as no action.
    return QStringLiteral(" select object_name(k.constid), user_name(p.uid), p.name,"
                          " objectproperty(k.constid, 'CnstIsDisabled'), objectproperty(k.constid, 'CnstIsNotTrusted'),"
                          " objectproperty(k.constid, 'CnstIsDeleteCascade'),"
                          " objectproperty(k.constid, 'CnstIsUpdateCascade'),"
                          " objectproperty(k.constid, 'CnstIsNotRepl'),"
                          " col_name(k.fkeyid, k.fkey), col_name(k.rkeyid, k.rkey)"
                          " from sysforeignkeys k"
                          " inner join sysobjects p on p.id = k.fkeyid"
                          " where k.rkeyid = object_id(quotename(:OWNER) + '.' + quotename(:NAME))"
                          " and k.fkeyid <> k.rkeyid"
                          " order by 2, 3, 1, k.keyno");
}

// Collects the questions for this compile, in the order they are added; an empty list means there
// is nothing to ask. More than one can apply: an Azure rebuild with neither Backup nor
// CopyPossible gets both the warning of data loss and the one about the clustered index.
QStringList CompileConfirmations(const TCompileInput &in)
{
    QStringList q;
    // Every road that re-creates the table is one transaction: a creation
    // the server refuses rolls the drop back with it.
    const QString kept =
        QStringLiteral("なお、テーブルの作成に失敗した場合は変更全体が取り消され、テーブルは元のまま残ります。\r\n");
    const QString go = QStringLiteral("処理を続行しますか？");
    // Without a backup nothing is kept aside: the next question says so.
    if (!in.IsNew && in.Page == cpSource && in.Backup)
        q << QStringLiteral(
                 "ソース修正時には、既存のデータは別テーブルに退避され、再作成後のテーブルは空になります。\r\n")
                 + go;
    if (!in.Backup && CompileRebuilds(in) && !in.Temporary)
        q << QStringLiteral("テーブルを再作成する為、既存のデータは全て失われます。\r\n") + kept + go;
    if (in.IsAzure && CompileRebuilds(in) && !in.CopyPossible && in.Page != cpGrant)
        q << QStringLiteral(
                 "クラスタインデックスが存在しない為、既存のデータを別テーブルに退避することができません。\r\n")
                 + kept + go;
    return q;
}

// The backup may go only where its rows were meant to return. The source page answers false: the
// new table stays empty there, and the backup holds the data.
bool CompileDropsBackup(const TCompileInput &in)
{
    if (!in.Backup)
        return false;
    if (!in.IsAzure)
        return in.Page == cpDefine || in.Page == cpStorage;
    return in.Page == cpDefine && in.CopyPossible;
}

namespace {

// Removes one pair at most, so ((0)) becomes (0) and ('a') becomes 'a'. The server stores default
// definitions in parentheses, and a prefix for the literal has to go inside them.
QString StripOuterPair(const QString &s)
{
    if (s.startsWith(QLatin1Char('(')) && s.endsWith(QLatin1Char(')')))
        return s.mid(1, s.size() - 2);
    return s;
}

// The suffix that completes a type name, for example (18,2) for a decimal. The catalogue reports
// the length of a max type as -1, which cannot be written as a length. Types not listed are
// declared by name alone.
QString TypeLength(const TAzureColumn &c)
{
    const QString t = c.Type.toUpper();
    if (t == QLatin1String("CHAR") || t == QLatin1String("NCHAR") || t == QLatin1String("BINARY"))
        return QLatin1Char('(') + c.Length + QLatin1Char(')');
    if (t == QLatin1String("VARCHAR") || t == QLatin1String("NVARCHAR") || t == QLatin1String("VARBINARY"))
        return c.Length == QLatin1String("-1") ? QStringLiteral("(max)")
                                               : QLatin1Char('(') + c.Length + QLatin1Char(')');
    if (t == QLatin1String("NUMERIC") || t == QLatin1String("DECIMAL"))
        return QLatin1Char('(') + c.Precision + QLatin1Char(',') + c.Scale + QLatin1Char(')');
    if (t == QLatin1String("FLOAT"))
        return QLatin1Char('(') + c.Precision + QLatin1Char(')');
    return {};
}

} // namespace

// Creates the backup table column by column, gives it a clustered index, and then copies the rows.
// The table is declared in full instead of being made by SELECT INTO, so the index is already
// there when the rows arrive. The caller must supply the columns of a clustered index, as the key
// list is written without a check for none.
QStringList AzureBackupScript(const QString &schema, const QString &name, const QString &backupName,
                              const QList<TAzureColumn> &columns, const QList<TAzureIndexColumn> &index)
{
    const QString backup = Table(schema, backupName);
    QStringList s{QStringLiteral("CREATE TABLE ") + backup, QStringLiteral("(")};
    QStringList copied;
    bool identity = false;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const TAzureColumn &c = columns.at(i);
        const QString bracketed = BracketCatalogName(c.Name);
        QString line = QStringLiteral("    ")
                       + (c.Name.size() <= 30 ? bracketed.leftJustified(31) : bracketed + QLatin1Char(' ')) + c.Type
                       + TypeLength(c) + (c.Nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL"));
        if (c.Identity) {
            line += QStringLiteral(" IDENTITY(%1, %2)").arg(c.Seed, c.Increment);
            identity = true;
        }
        if (!c.Default.isEmpty()) {
            QString value = StripOuterPair(c.Default);
            // The check sees the definition as stored, while the prefix is put on the stripped
            // value.
            if (TfrmTable::ChkNPrefixForDef(c.Default, c.Type))
                value = AddNationalPrefix(value);
            line += QStringLiteral(" DEFAULT ") + value;
        }
        if (i < columns.size() - 1)
            line += QLatin1Char(',');
        s << line;
        // No value goes into a rowversion or computed column.
        if (!c.Computed && !NoValueType(c.Type))
            copied << bracketed;
    }
    s << QStringLiteral(")") << kGo;
    QStringList keys;
    QStringList included;
    // Each index column goes to exactly one of the two lists, in the order it was passed in.
    for (const TAzureIndexColumn &c : index)
        (c.Included ? included : keys) << BracketCatalogName(c.Name);
    s << QStringLiteral("CREATE CLUSTERED INDEX ") + BracketCatalogName(QStringLiteral("IX_") + backupName)
             + QStringLiteral(" ON ") + backup + QLatin1Char('(') + keys.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (!included.isEmpty())
        s << QStringLiteral("INCLUDE (") + included.join(QStringLiteral(", ")) + QLatin1Char(')');
    s << kGo;
    // With nothing to copy, the table and its index are still created; only the insert is left
    // out.
    if (copied.isEmpty())
        return s;
    if (identity)
        s << QStringLiteral("SET IDENTITY_INSERT ") + backup + QStringLiteral(" ON") << kGo;
    // Names are unchanged in the backup, so one list serves for both the insert and the select.
    const QString list = copied.join(QStringLiteral(", "));
    s << QStringLiteral("INSERT INTO ") + backup + QStringLiteral(" (") + list + QStringLiteral(") SELECT ") + list
             + QStringLiteral(" FROM ") + Table(schema, name)
      << kGo;
    if (identity)
        s << QStringLiteral("SET IDENTITY_INSERT ") + backup + QStringLiteral(" OFF") << kGo;
    return s;
}

// One row per column in column_id order. The outer joins keep columns that have no identity or
// default, leaving those fields null. The type is looked up by system_type_id, so a column of an
// alias type such as sysname comes back with its base type.
QString AzureBackupColumnsSQL(const QString &schema, const QString &name)
{
    // Quoted parts: a name holding "." finds its own table.
    return QStringLiteral("select a.name, type_name(a.system_type_id), d.CHARACTER_MAXIMUM_LENGTH, a.precision, "
                          "a.scale, a.is_nullable, a.is_identity, b.seed_value, b.increment_value, c.definition, "
                          "a.is_computed from sys.columns a left outer join sys.identity_columns b on a.object_id = "
                          "b.object_id and a.column_id = b.column_id left outer join sys.default_constraints c on "
                          "a.object_id = c.parent_object_id and a.column_id = c.parent_column_id left outer join "
                          "INFORMATION_SCHEMA.COLUMNS d on a.object_id = object_id(quotename(d.TABLE_SCHEMA) + N'.' + "
                          "quotename(d.TABLE_NAME)) and a.column_id = d.ORDINAL_POSITION where a.object_id = "
                          "object_id(N")
           + QuoteSQLStr(QuoteName(schema) + QLatin1Char('.') + QuoteName(name))
           + QStringLiteral(")order by a.column_id");
}

// Index type 1 is the clustered index, so a table without one gives no rows. The names are quoted
// twice, first as identifiers and then together as a string literal, because they are built into
// the text and not passed as parameters.
QString AzureBackupIndexSQL(const QString &schema, const QString &name)
{
    return QStringLiteral("select c.name, b.is_included_column from sys.indexes a inner join sys.index_columns b on "
                          "a.object_id = b.object_id and a.index_id = b.index_id inner join sys.columns c on "
                          "a.object_id = c.object_id and b.column_id = c.column_id where a.type = 1 and a.object_id = "
                          "object_id(N")
           + QuoteSQLStr(QuoteName(schema) + QLatin1Char('.') + QuoteName(name))
           + QStringLiteral(") order by c.column_id");
}

// The order by colid matters: CopyBackScript and ReferencingKeyCreates identify an old column by
// its position in the list, not by colid. With colids 1, 2 and 4 after a dropped column, the third
// entry still belongs to row 3.
QString OldColumnsSQL()
{
    // xtype 189: timestamp.
    return QStringLiteral(" select name, colid, iscomputed, xtype from syscolumns where id = "
                          "object_id(quotename(:OWNER) + '.' + quotename(:NAME)) ORDER BY colid");
}
