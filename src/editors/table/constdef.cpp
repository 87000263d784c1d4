/*
 * Turns a constraint definition into T-SQL and supplies the catalogue queries from which such a
 * definition can be loaded. The free functions share no state: the definition holds the names,
 * columns and rules, while the DDL context decides on prefixes, script options and Azure
 * differences. The helpers at the top each write one fragment, and the create and drop scripts
 * join these into lines closed by "go". Column renames change the definition itself, so they must
 * be applied before the create script is built from it.
 */
#include "editors/table/constdef.h"

#include "core/zksub_text.h"

#include <QRegularExpression>

namespace {

// A new constraint's name was typed and may be bracketed already; a loaded
// one's comes from the catalogue. Tables and columns are always catalogue
// names: handed over by the table editor or picked from a list, and read
// under those names.
QString Ident(const TConstDef &d, const QString &name)
{
    return d.IsNew ? BracketName(name) : BracketCatalogName(name);
}

QString ColumnList(const QStringList &columns)
{
    QStringList out;
    for (const QString &c : columns)
        out << BracketCatalogName(c);
    return out.join(QStringLiteral(", "));
}

// The expression with its own line breaks: joined to one line, a "--"
// comment in it would swallow what follows. The closing text goes on a
// line of its own when the last line holds a comment.
void AppendExpression(QStringList &s, const QString &head, const QString &expression, const QString &tail)
{
    // The pattern tries CR LF first, so a Windows line break counts as one break and leaves no
    // blank line between.
    QStringList lines = expression.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // Blank lines at the end are dropped so that the closing text follows the last line with
    // content. One line is kept even when blank, which keeps first() and last() valid.
    while (lines.size() > 1 && TrimBlanks(lines.last()).isEmpty())
        lines.removeLast();
    lines.first().prepend(head);
    // The search is a plain one, so "--" inside a literal also moves the closing text down, which
    // T-SQL accepts just as well. With the head "CHECK (" the expression "a > 0 -- note" becomes
    // "CHECK (a > 0 -- note" and ")" on the next line.
    if (lines.last().contains(QLatin1String("--"))) {
        s << lines << tail.trimmed();
    } else {
        lines.last().append(tail);
        s << lines;
    }
}

QString KeyKind(const TConstDef &d)
{
    // A negative value means the kind is not stated, so no keyword is written and the server's
    // default applies. The single blank still separates the key's keyword from its column list.
    if (d.Clustered < 0)
        return QStringLiteral(" ");
    return d.Clustered ? QStringLiteral(" CLUSTERED ") : QStringLiteral(" NONCLUSTERED ");
}

QString DeleteText(int action)
{
    // The numbers are those DeleteActionIndex returns. Its 2, and any number not listed, ends in
    // NO ACTION.
    switch (action) {
    case 0: return QStringLiteral(" ON DELETE CASCADE");
    case 1: return QStringLiteral(" ON DELETE SET NULL");
    case 3: return QStringLiteral(" ON DELETE SET DEFAULT");
    default: return QStringLiteral(" ON DELETE NO ACTION");
    }
}

// Only the rules the server knows are written; NO ACTION is its default.
QString UpdateText(const QString &rule)
{
    // Case and outer blanks do not matter, so " cascade " still gives ON UPDATE CASCADE. Any other
    // text, the empty one included, gives no clause.
    const QString r = rule.trimmed().toUpper();
    if (r == QLatin1String("CASCADE") || r == QLatin1String("SET NULL") || r == QLatin1String("SET DEFAULT"))
        return QStringLiteral(" ON UPDATE ") + r;
    return QString();
}

// The three-part table name of DROP: always in a shown window; in a script
// by the option Database (0, or 1 with another database than the logon's),
// never on Azure.
bool DropWithDatabase(const TConstDef &d, const TDDLContext &c)
{
    if (!c.ScriptMode)
        return true;
    const int option = c.Option().Database;
    // With option 1 the names are compared without case, so "Sales" against a logon database
    // "sales" gets no prefix. Option values other than 0 and 1 never give one.
    return !c.Dialect.IsAzure
           && (option == 0 || (option == 1 && d.Database.trimmed().compare(c.LogonDatabase, Qt::CaseInsensitive) != 0));
}

QString TablePart(const TConstDef &d)
{
    return Ident(d, d.Schema) + QLatin1Char('.') + Ident(d, d.Table);
}

} // namespace

int DeleteActionIndex(const QString &rule)
{
    // Gives the index DeleteText expects. An empty or unknown rule becomes 2, so a rule that is
    // not recognised can never turn into a cascading delete.
    const QString r = rule.trimmed().toUpper();
    if (r == QLatin1String("CASCADE"))
        return 0;
    if (r == QLatin1String("SET NULL"))
        return 1;
    if (r == QLatin1String("SET DEFAULT"))
        return 3;
    return 2;
}

int ConstTypeOfCode(const QString &code)
{
    // The catalogue pads its type codes to two characters, so a foreign key arrives as "F " and
    // would match nothing without the trim.
    const QString c = code.trimmed().toUpper();
    if (c == QLatin1String("PK"))
        return ctPrimary;
    if (c == QLatin1String("UQ"))
        return ctUnique;
    if (c == QLatin1String("F"))
        return ctForeign;
    if (c == QLatin1String("C"))
        return ctCheck;
    if (c == QLatin1String("D"))
        return ctDefault;
    return -1;
}

TConstEditorQueries ConstEditorQueries(int dbVer, bool isAzure)
{
    // Both forms of the Const query return the same columns under the same names and in the same
    // order, so a reader needs no case for the version. Keep them in step when adding one. The
    // joins are outer ones because a constraint fills only the columns of its own kind: a CHECK
    // has no referenced table, a key has no default value, and those come back null.
    TConstEditorQueries q;
    // Names reach object_id quoted, so a "." or "]" in them cannot split
    // them differently. UPDATE_RULE and CLUSTERED are read so that a
    // re-created key keeps what the window does not show.
    if (dbVer > 9) {
        q.Const = QStringLiteral(
            "select object_name(a.parent_object_id) as TABLE_NAME, b.xtype as CONSTRAINT_TYPE, c.CHECK_CLAUSE as "
            "SEARCH_CONDITION, d.UNIQUE_CONSTRAINT_SCHEMA as R_OWNER, d.UNIQUE_CONSTRAINT_NAME as R_CONSTRAINT_NAME, "
            "d.DELETE_RULE, object_name(g.referenced_object_id) as R_TABLE_NAME, e.COLUMN_NAME as DEF_COLUMN_NAME, "
            "e.COLUMN_DEFAULT as DEF_VALUE, objectproperty(a.object_id, 'CnstIsDisabled') as STATUS, d.UPDATE_RULE, "
            "objectproperty(a.object_id, 'CnstIsClustKey') as CLUSTERED "
            "from sys.all_objects a "
            "left outer join sys.default_constraints aa on aa.object_id = a.object_id "
            "left outer join sysobjects b on b.id = a.object_id "
            "left outer join INFORMATION_SCHEMA.CHECK_CONSTRAINTS c on object_id(quotename(c.CONSTRAINT_SCHEMA) + '.' "
            "+ quotename(c.CONSTRAINT_NAME)) = a.object_id "
            "left outer join INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS d on object_id(quotename(d.CONSTRAINT_SCHEMA) "
            "+ '.' + quotename(d.CONSTRAINT_NAME)) = a.object_id "
            "left outer join INFORMATION_SCHEMA.COLUMNS e on object_id(quotename(e.TABLE_SCHEMA) + '.' + "
            "quotename(e.TABLE_NAME)) = a.parent_object_id and aa.parent_column_id = e.ORDINAL_POSITION "
            "left outer join sys.foreign_keys g on g.object_id = a.object_id "
            "where a.object_id = object_id(quotename(:OWNER) + '.' + quotename(:NAME)) and a.type in ('PK', 'UQ', "
            "'C', 'F', 'D')");
    } else {
        // Version 9 takes this older query but already has schemas, so its owner is read with
        // schema_name; below 9 the owner is a user. The function name replaces %1 in the join that
        // finds the constraint's sysobjects row.
        const QString owner = dbVer >= 9 ? QStringLiteral("schema_name") : QStringLiteral("user_name");
        q.Const = QStringLiteral(
                      "select object_name(a.id) as TABLE_NAME, b.xtype as CONSTRAINT_TYPE, c.CHECK_CLAUSE as "
                      "SEARCH_CONDITION, d.UNIQUE_CONSTRAINT_SCHEMA as R_OWNER, d.UNIQUE_CONSTRAINT_NAME as "
                      "R_CONSTRAINT_NAME, d.DELETE_RULE, object_name(f.id) as R_TABLE_NAME, e.COLUMN_NAME as "
                      "DEF_COLUMN_NAME, e.COLUMN_DEFAULT as DEF_VALUE, objectproperty(a.constid, 'CnstIsDisabled') as "
                      "STATUS, d.UPDATE_RULE, objectproperty(a.constid, 'CnstIsClustKey') as CLUSTERED "
                      "from sysconstraints a "
                      "left outer join sysobjects b on object_id(quotename(%1(b.uid)) + '.' + quotename(b.name)) = "
                      "a.constid "
                      "left outer join INFORMATION_SCHEMA.CHECK_CONSTRAINTS c on "
                      "object_id(quotename(c.CONSTRAINT_SCHEMA) + '.' + quotename(c.CONSTRAINT_NAME)) = a.constid "
                      "left outer join INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS d on "
                      "object_id(quotename(d.CONSTRAINT_SCHEMA) + '.' + quotename(d.CONSTRAINT_NAME)) = a.constid "
                      "left outer join INFORMATION_SCHEMA.COLUMNS e on object_id(quotename(e.TABLE_SCHEMA) + '.' + "
                      "quotename(e.TABLE_NAME)) = a.id and a.colid = e.ORDINAL_POSITION "
                      "left outer join sysconstraints f on f.constid = "
                      "object_id(quotename(d.UNIQUE_CONSTRAINT_SCHEMA) + '.' + quotename(d.UNIQUE_CONSTRAINT_NAME)) "
                      "where a.constid = object_id(quotename(:OWNER) + '.' + quotename(:NAME))")
                      .arg(owner);
    }
    q.TabCol = QStringLiteral(
        "select name from syscolumns where id = object_id(quotename(:OWNER) + '.' + quotename(:NAME)) order by "
        "colorder");
    // Key order in both forms: an unordered list would pair a foreign key's
    // columns with the wrong referenced ones.
    if (dbVer >= 9)
        q.IdxCol = QStringLiteral(
            "select b.name from sys.index_columns a inner join sys.columns b on a.object_id = b.object_id and "
            "a.column_id = b.column_id inner join sys.indexes c on a.object_id = c.object_id and a.index_id = "
            "c.index_id where a.object_id = object_id(quotename(:OWNER) + '.' + quotename(:TABLENAME)) and c.name = "
            ":IDXNAME and a.is_included_column = 0 order by a.key_ordinal");
    else
        q.IdxCol = QStringLiteral(
            "select b.name from sysindexes a inner join sysindexkeys c on a.id = c.id and a.indid = c.indid inner "
            "join syscolumns b on c.id = b.id and c.colid = b.colid where a.id = object_id(quotename(:OWNER) + '.' + "
            "quotename(:TABLENAME)) and a.name = :IDXNAME order by c.keyno");
    // Ordered by position within the key, so that the n-th name read here belongs to the n-th
    // column of the key.
    q.RefColumns =
        QStringLiteral("select COLUMN_NAME from INFORMATION_SCHEMA.KEY_COLUMN_USAGE where CONSTRAINT_NAME = :NAME and "
                       "CONSTRAINT_SCHEMA = :SCHEMA order by ORDINAL_POSITION");
    // Names of the _WA_Sys kind belong to statistics the server creates by itself. sysindexes
    // lists them beside the real indexes, and they cannot serve as the target of a foreign key.
    q.RefIndexes = isAzure ? QStringLiteral("select name from sys.indexes where object_id = "
                                            "object_id(quotename(:OWNER) + '.' + quotename(:NAME)) and name not like "
                                            "N'_WA_Sys%'")
                           : QStringLiteral("select name from sysindexes where id = object_id(quotename(:OWNER) + '.' "
                                            "+ quotename(:NAME)) and name not like N'_WA_Sys%'");
    return q;
}

// Stops at the first field that fails and names it with its message, so the order of the tests is
// the order in which a user meets the messages. The fields common to all kinds come first, then
// those of the chosen type.
TConstCheck CheckConstDef(const TConstDef &d)
{
    // Text of blanks alone counts as empty here.
    auto empty = [](const QString &s) { return s.trimmed().isEmpty(); };
    auto fail = [](TConstField field, const QString &message, int row = 0) { return TConstCheck{field, message, row}; };
    if (empty(d.Database))
        return fail(cfDatabase, QStringLiteral("データベース名を入力して下さい。"));
    if (empty(d.Schema))
        return fail(cfSchema, QStringLiteral("スキーマ名を入力して下さい。"));
    if (const QString message = NameFieldMessage(d.Name, d.IsNew); !message.isEmpty())
        return fail(cfName, message);
    if (empty(d.DefDatabase))
        return fail(cfDefDatabase, QStringLiteral("データベース名を入力して下さい。"));
    if (empty(d.Table))
        return fail(cfTable, QStringLiteral("テーブルを入力して下さい。"));
    switch (d.Type) {
    case ctPrimary:
    case ctUnique:
        if (d.Columns.isEmpty())
            return fail(cfIdxCol, QStringLiteral("列を指定して下さい。"));
        break;
    case ctForeign:
        if (empty(d.RefSchema))
            return fail(cfRefSchema, QStringLiteral("スキーマを入力して下さい。"));
        if (empty(d.RefTable))
            return fail(cfRefTable, QStringLiteral("親テーブルを入力して下さい。"));
        if (empty(d.RefIndex))
            return fail(cfRefIndex, QStringLiteral("インデックスを入力して下さい。"));
        // The row is counted from 1: an empty column in the second entry reports row 2. The other
        // failures leave it at 0.
        for (int i = 0; i < d.RefColumns.size(); ++i)
            if (d.RefColumns.at(i).Column.isEmpty())
                return fail(cfRefGrid, QStringLiteral("テーブル項目名を入力して下さい。"), i + 1);
        break;
    case ctCheck:
        if (empty(d.Expression))
            return fail(cfCheck, QStringLiteral("式を入力して下さい。"));
        break;
    case ctDefault:
        if (empty(d.DefaultColumn))
            return fail(cfDefColumn, QStringLiteral("列を入力して下さい。"));
        if (empty(d.Expression))
            return fail(cfDefault, QStringLiteral("式を入力して下さい。"));
        break;
    }
    // Reached when no test failed; the result is then a default-initialised TConstCheck.
    return {};
}

void RenameConstColumns(TConstDef &def, const TColumnRenames &renames)
{
    if (renames.isEmpty())
        return;
    for (QString &c : def.Columns)
        c = RenamedColumn(renames, c);
    // The referenced columns belong to the parent table, which has its own names. Only a key that
    // points back at its own table follows the renames on both sides: with Id renamed to EmpId,
    // ParentId referencing Id must now reference EmpId, while the Id of another table stays.
    const bool ownTable = def.RefSchema.compare(def.Schema, Qt::CaseInsensitive) == 0
                          && def.RefTable.compare(def.Table, Qt::CaseInsensitive) == 0;
    for (TConstRefColumn &r : def.RefColumns) {
        r.Column = RenamedColumn(renames, r.Column);
        if (ownTable)
            r.Referenced = RenamedColumn(renames, r.Referenced);
    }
    // Of the two kinds with an expression only CHECK can name columns; T-SQL allows none in a
    // default.
    if (def.Type == ctCheck)
        def.Expression = RenameBracketedColumns(def.Expression, renames);
}

QStringList ConstCreateScript(const TConstDef &d, const TDDLContext &c)
{
    QStringList s = c.DatabaseLine(d.DefDatabase, d.Database);
    const bool azure = c.Dialect.IsAzure;
    const QString table = c.SchemaPrefix(d.Schema) + BracketCatalogName(d.Table);
    // The statement is spread over several lines: this one opens it, the clause of the type
    // completes it, and no "go" may come between them.
    s << QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD CONSTRAINT ") + Ident(d, d.Name);
    switch (d.Type) {
    case ctCheck: AppendExpression(s, QStringLiteral("CHECK ("), d.Expression, QStringLiteral(")")); break;
    case ctUnique:
        s << QStringLiteral("UNIQUE") + KeyKind(d) + QLatin1Char('(') + ColumnList(d.Columns) + QLatin1Char(')');
        if (!azure)
            s << d.Storage;
        break;
    case ctPrimary:
        s << QStringLiteral("PRIMARY KEY") + KeyKind(d) + QLatin1Char('(') + ColumnList(d.Columns) + QLatin1Char(')');
        // Outside script mode the storage text is written whatever the Filegroup option says; in a
        // script the option decides. Azure gets none in either case.
        if ((c.Option().Filegroup || !c.ScriptMode) && !azure)
            s << d.Storage;
        break;
    case ctForeign: {
        QStringList referencing;
        QStringList referenced;
        // Both lists are filled in one pass because the server pairs them by position: the rows a
        // to x and b to y give (a, b) and (x, y).
        for (const TConstRefColumn &r : d.RefColumns) {
            referencing << r.Column;
            referenced << r.Referenced;
        }
        s << QStringLiteral("FOREIGN KEY (") + ColumnList(referencing) + QStringLiteral(") REFERENCES ")
                 + c.SchemaPrefix(d.RefSchema, d.Schema) + BracketCatalogName(d.RefTable) + QStringLiteral(" (")
                 + ColumnList(referenced) + QLatin1Char(')') + DeleteText(d.DeleteAction) + UpdateText(d.UpdateRule);
        break;
    }
    case ctDefault:
        // The column follows the expression in a default, so it is passed as the closing text and
        // moves to its own line after a "--" comment.
        AppendExpression(s, QStringLiteral(" DEFAULT "), d.Expression,
                         QStringLiteral(" FOR ") + BracketCatalogName(d.DefaultColumn));
        break;
    }
    // Only foreign keys and checks can be switched off in SQL Server. ADD CONSTRAINT leaves them
    // enabled, so a re-created one gets its former state from a second statement, in a batch after
    // the one that adds it.
    if (!d.IsNew && (d.Type == ctForeign || d.Type == ctCheck)) {
        s << QStringLiteral("go");
        s << QStringLiteral("ALTER TABLE ") + table
                 + (d.Enabled ? QStringLiteral(" CHECK CONSTRAINT ") : QStringLiteral(" NOCHECK CONSTRAINT "))
                 + Ident(d, d.Name);
    }
    s << QStringLiteral("go");
    return s;
}

QStringList ConstDropScript(const TConstDef &d, const TDDLContext &c)
{
    QStringList s = c.DatabaseLine(d.Database, d.Database);
    // Schema-qualified: a bare name finds only a constraint of the default
    // schema, and the re-create would then fail with "already exists".
    const QString name = QuoteSQLStr(QuoteName(d.Schema) + QLatin1Char('.') + QuoteName(d.Name));
    // Quoted twice: first as an identifier for object_id to parse, then as a string literal, to
    // which the guard adds the N prefix.
    const QString table = QuoteSQLStr(QuoteName(d.Schema) + QLatin1Char('.') + QuoteName(d.Table));
    // The guard asks for the constraint and its table together, so the drop is skipped when a
    // constraint of that name sits on another table. IF governs just the one statement after it,
    // so the ALTER TABLE must follow directly.
    if (c.Dialect.IsAzure)
        s << QStringLiteral("IF EXISTS (SELECT * FROM sys.all_objects WHERE object_id = object_id(N") + name
                 + QStringLiteral(") and parent_object_id = object_id(N") + table + QStringLiteral("))");
    else
        s << QStringLiteral("IF EXISTS (SELECT * FROM sysconstraints WHERE constid = object_id(N") + name
                 + QStringLiteral(") and id = object_id(N") + table + QStringLiteral("))");
    const QString database = DropWithDatabase(d, c) ? Ident(d, d.DefDatabase) + QLatin1Char('.') : QString();
    s << QStringLiteral("ALTER TABLE ") + database + TablePart(d) + QStringLiteral(" DROP CONSTRAINT ")
             + Ident(d, d.Name);
    s << QStringLiteral("go");
    return s;
}

QString ConstDeleteStatement(const TConstDef &d)
{
    // One bare statement with no guard and no "go", which is a separator of client tools and not
    // T-SQL. A missing constraint therefore makes the server raise an error instead of being
    // passed over as in the drop script.
    return QStringLiteral("alter table ") + Ident(d, d.DefDatabase) + QLatin1Char('.') + TablePart(d)
           + QStringLiteral(" drop constraint ") + Ident(d, d.Name);
}
