/*
 * Turns the values of a data tab into one SELECT statement and keeps its condition rows and shown
 * columns in step with the object's columns. RebuildWhereRows carries typed conditions over to a
 * new column list and may quote them there; ComposeSelectSQL later pastes the cells into the
 * statement as they stand, so quoting has to come first. Composing goes in clause order, with a
 * refused row limit ending it before any text is built. Nothing is shared between calls: the
 * renumbered sort cells and the changed history come back in the result for the caller to store.
 */
#include "editors/rdatatab.h"

#include "core/zksub_text.h"

#include <QHash>

#include <algorithm>

namespace {

bool IsCharacterType(const QString &type)
{
    // The whole type text is compared, in any case, so it has to be the bare name: "varchar"
    // matches, "varchar(20)" does not.
    static const QStringList types{QStringLiteral("CHAR"),  QStringLiteral("VARCHAR"),  QStringLiteral("TEXT"),
                                   QStringLiteral("NCHAR"), QStringLiteral("NVARCHAR"), QStringLiteral("NTEXT")};
    return types.contains(type.toUpper());
}

bool IsUnicodeType(const QString &type)
{
    const QString t = type.toUpper();
    return t == QLatin1String("NCHAR") || t == QLatin1String("NVARCHAR") || t == QLatin1String("NTEXT");
}

bool IsTextType(const QString &type)
{
    const QString t = type.toUpper();
    return t == QLatin1String("TEXT") || t == QLatin1String("NTEXT");
}

// N'...' as the server takes it, in either case of the N.
bool IsNationalText(const QString &value)
{
    // The size test keeps a lone n' from passing, where one apostrophe would count as both the
    // opening and the closing one.
    return IsNationalLiteral(value)
           || (value.startsWith(QLatin1String("n'")) && value.size() >= 3 && value.endsWith(QLatin1Char('\'')));
}

// A typed value that is neither a literal already nor empty.
bool NeedsQuote(const QString &value)
{
    // A leading apostrophe alone is enough to leave the value as typed, which also keeps a cell
    // quoted by one load from being quoted again by the next.
    return !value.isEmpty() && !value.startsWith(QLatin1Char('\'')) && !IsNationalText(value);
}

// One '...' literal and nothing else: its inner apostrophes all doubled.
bool IsPlainLiteral(const QString &value)
{
    if (value.size() < 2 || !value.startsWith(QLatin1Char('\'')) || !value.endsWith(QLatin1Char('\'')))
        return false;
    // Each inner apostrophe must be followed by a second one before the closing quote; the ++i in
    // the test steps over that second one. 'it''s' passes, while 'a' + 'b' fails at the apostrophe
    // after a, so such an expression is not taken for one literal.
    for (qsizetype i = 1; i < value.size() - 1; ++i)
        if (value.at(i) == QLatin1Char('\'') && (i + 1 >= value.size() - 1 || value.at(++i) != QLatin1Char('\'')))
            return false;
    return true;
}

// The cell quoted for its column: a typed value becomes a literal, N'...'
// for a Unicode column, whose values would otherwise pass through the
// database's code page and lose what it cannot hold. A literal typed
// without the N gets it; other typed SQL stays as it is.
void QuoteCell(QString &cell, bool unicode)
{
    if (NeedsQuote(cell))
        cell = (unicode ? QStringLiteral("N") : QString()) + QuoteSQLStr(cell);
    else if (unicode && IsPlainLiteral(cell))
        cell.prepend(QLatin1Char('N'));
}

// The empty string as a condition's value, with or without the N.
bool IsEmptyString(const QString &value)
{
    return value == QLatin1String("''") || value == QLatin1String("N''") || value == QLatin1String("n''");
}

// Equality on TEXT and NTEXT goes through LIKE: its wildcards in the value
// must match themselves, "%" being the escape character.
QString EscapeLikeValue(const QString &value)
{
    // The value comes with its quotes, which pass through unchanged: '50%_a' becomes '50%%%_a'.
    // This fits only a LIKE that ends in ESCAPE '%', as RowConditions writes it.
    QString out;
    out.reserve(value.size() + 4);
    for (const QChar c : value) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('['))
            out += QLatin1Char('%');
        out += c;
    }
    return out;
}

// The text of a column in the select list: a few types reach the grid
// only as text.
QString SelectedColumn(const QString &name, const QString &type)
{
    // The name is repeated after the cast so that the result column keeps it; a DATETIME2 column c
    // gives cast(c as VarChar(30)) as c, with both names bracketed. An empty or other type selects
    // the plain name.
    const QString n = BracketCatalogName(name);
    const QString t = type.toUpper();
    const char *as = nullptr;
    if (t == QLatin1String("SQL_VARIANT"))
        as = " as VarChar(8000)) as ";
    else if (t == QLatin1String("DATETIME2"))
        as = " as VarChar(30)) as ";
    else if (t == QLatin1String("TIME"))
        as = " as VarChar(18)) as ";
    else if (t == QLatin1String("DATETIMEOFFSET"))
        as = " as VarChar(40)) as ";
    return as ? QStringLiteral("cast(") + n + QLatin1String(as) + n : n;
}

// A point in time as a literal that reads the same under every date format
// of the server's session.
QString PointLiteral(const QDate &date, const QTime &time)
{
    return QLatin1Char('\'') + date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T')
           + time.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char('\'');
}

QString SystemTimeClause(const TSelectRequest &r)
{
    // Both points are built up front, though AS OF uses only the start and ALL uses neither. A
    // form not listed below gives an empty clause, so the statement then reads the current rows.
    const QString p1 = PointLiteral(r.StartDate, r.StartTime);
    const QString p2 = PointLiteral(r.EndDate, r.EndTime);
    const QString &form = r.HistoryForm;
    QString clause = QStringLiteral(" FOR SYSTEM_TIME");
    if (form == QLatin1String("AS OF"))
        clause += QStringLiteral(" AS OF ") + p1;
    else if (form == QLatin1String("FROM TO"))
        clause += QStringLiteral(" FROM ") + p1 + QStringLiteral(" TO ") + p2;
    else if (form == QLatin1String("BETWEEN AND"))
        clause += QStringLiteral(" BETWEEN ") + p1 + QStringLiteral(" AND ") + p2;
    else if (form == QLatin1String("CONTAINED IN"))
        clause += QStringLiteral(" CONTAINED IN (") + p1 + QStringLiteral(" , ") + p2 + QLatin1Char(')');
    else if (form == QLatin1String("ALL"))
        clause += QStringLiteral(" ALL");
    else
        return QString();
    return clause;
}

QString Cell(const QStringList &row, int col)
{
    // A row shorter than the grid reads as having empty cells instead of failing on the index.
    return col < row.size() ? row.at(col) : QString();
}

bool Filled(const QString &cell)
{
    // Blanks only decide whether a cell counts; the cell goes into the statement untrimmed.
    return !TrimBlanks(cell).isEmpty();
}

// The conditions of one grid row, each followed by " AND ".
QString RowConditions(const TSelectRequest &r, const QStringList &row, const QString &type)
{
    const QString n = BracketCatalogName(Cell(row, wgName));
    // The server refuses = and <> on TEXT and NTEXT, hence the LIKE forms below. For a view the
    // ordinary operators are used whatever the type.
    const bool text = r.Kind == dtTable && IsTextType(type);
    // Every branch below must end in exactly "AND ", because ComposeSelectSQL cuts those four
    // characters off the last condition.
    QString s;
    const QString eq = Cell(row, wgEqual);
    if (Filled(eq)) {
        if (text)
            s += n + QStringLiteral(" like ") + EscapeLikeValue(eq) + QStringLiteral(" ESCAPE '%' AND ");
        else if (r.IncNull && IsEmptyString(eq))
            s += QLatin1Char('(') + n + QStringLiteral(" = ") + eq + QStringLiteral(" OR ") + n
                 + QStringLiteral(" is NULL) AND ");
        else
            s += n + QStringLiteral(" = ") + eq + QStringLiteral(" AND ");
    }
    // A plain <> would drop NULL rows, since comparing with NULL is never true, so they are added
    // back with OR. When IncNull makes '' stand for NULL too, "not empty" has to exclude them
    // instead.
    const QString ne = Cell(row, wgNotEqual);
    if (Filled(ne)) {
        if (text)
            s += n + QStringLiteral(" not like ") + EscapeLikeValue(ne) + QStringLiteral(" ESCAPE '%' AND ");
        else if (r.IncNull && IsEmptyString(ne))
            s += QLatin1Char('(') + n + QStringLiteral(" <> ") + ne + QStringLiteral(" AND ") + n
                 + QStringLiteral(" IS NOT NULL)  AND ");
        else
            s += QLatin1Char('(') + n + QStringLiteral(" <> ") + ne + QStringLiteral(" OR ") + n
                 + QStringLiteral(" IS NULL)  AND ");
    }
    // Unlike the equality cells on text columns, this pattern is not escaped, so its wildcards
    // work.
    const QString like = Cell(row, wgLike);
    if (Filled(like))
        s += n + QStringLiteral(" like ") + like + QStringLiteral(" AND ");
    // Both bounds are inclusive: 1 and 5 give between 1 and 5, a lone 1 gives >= 1 and a lone 5
    // gives <= 5.
    const QString lower = Cell(row, wgLower);
    const QString upper = Cell(row, wgUpper);
    if (Filled(lower) && Filled(upper))
        s += n + QStringLiteral(" between ") + lower
             + (r.Kind == dtView ? QStringLiteral(" and ") : QStringLiteral(" AND ")) + upper + QStringLiteral(" AND ");
    else if (Filled(lower))
        s += n + QStringLiteral(" >= ") + lower + QStringLiteral(" AND ");
    else if (Filled(upper))
        s += n + QStringLiteral(" <= ") + upper + QStringLiteral(" AND ");
    return s;
}

// One column of the order by: key is the sort number padded with zeros to five digits, row the
// index of its condition row, which leads back to both the column name and the sort cell.
struct SortEntry
{
    QString key;
    int row;
    bool desc;
};

} // namespace

QList<QStringList> RebuildWhereRows(const QList<QStringList> &oldRows, const QList<TDataTabColumn> &columns,
                                    bool autoQuote)
{
    // Names are matched case-sensitively, and of several old rows with the same name the first one
    // wins.
    QHash<QString, QStringList> kept;
    for (const QStringList &row : oldRows) {
        const QString name = Cell(row, wgName);
        if (!name.isEmpty() && !kept.contains(name))
            kept.insert(name, row);
    }
    QList<QStringList> rows;
    rows.reserve(columns.size());
    for (const TDataTabColumn &c : columns) {
        QStringList row(wgColCount, QString());
        row[wgName] = c.Name;
        row[wgComment] = c.Comment;
        const auto it = kept.constFind(c.Name);
        // Name and comment come fresh from the load; the conditions and the sort cell are taken
        // over from the old row.
        if (it != kept.constEnd())
            for (int col = wgEqual; col < wgColCount; ++col)
                row[col] = Cell(*it, col);
        if (autoQuote) {
            const bool unicode = IsUnicodeType(c.Type);
            if (IsCharacterType(c.Type))
                for (int col : {wgEqual, wgLower, wgUpper, wgNotEqual})
                    QuoteCell(row[col], unicode);
            // A LIKE pattern is text for any column type, so this cell is quoted even where the
            // comparison cells are not. The percent signs must go on before the quotes: abc
            // becomes %abc% and then '%abc%', while a% already holds a wildcard and becomes 'a%'.
            QString &like = row[wgLike];
            if (NeedsQuote(like) && !like.contains(QLatin1Char('%')) && !like.contains(QLatin1Char('_')))
                like = QLatin1Char('%') + like + QLatin1Char('%');
            QuoteCell(like, unicode);
        }
        rows << row;
    }
    return rows;
}

QStringList PruneShowFld(const QStringList &showFld, const QStringList &names)
{
    // The order of showFld is kept, not that of names.
    QStringList out;
    for (const QString &name : showFld)
        if (names.contains(name))
            out << name;
    return out.isEmpty() ? names : out;
}

TSelectResult ComposeSelectSQL(const TSelectRequest &r)
{
    TSelectResult result;
    // 1. The row limit: empty, or a whole number of at least 1.
    if (!r.RowLimit.isEmpty()) {
        // Text such as 0, -5 or abc is refused. The caller has to test RowLimitRefused before
        // using the result, as SQL and History are still empty here.
        bool ok = false;
        const qlonglong limit = r.RowLimit.toLongLong(&ok);
        if (!ok || limit < 1) {
            result.RowLimitRefused = true;
            return result;
        }
    }
    // 2. top
    QString s = QStringLiteral("select ");
    if (!r.RowLimit.isEmpty())
        s += QStringLiteral("top ") + r.RowLimit + QLatin1Char(' ');
    // 3. columns
    QStringList selected;
    for (const QString &name : r.ShowFld) {
        QString type;
        // Types are looked up for tables only, so a view's columns are selected without a cast.
        if (r.Kind == dtTable)
            for (const TDataTabColumn &c : r.Columns)
                if (c.Name == name) {
                    type = c.Type;
                    break;
                }
        selected << SelectedColumn(name, type);
    }
    s += selected.join(QStringLiteral(", "));
    // 4. from
    s += QStringLiteral(" from ") + BracketCatalogName(r.Database) + QLatin1Char('.') + BracketCatalogName(r.Schema)
         + QLatin1Char('.') + BracketCatalogName(r.Name);
    // 5. history of a system-versioned table
    if (r.Kind == dtTable && !r.HistoryForm.isEmpty())
        s += SystemTimeClause(r);
    // 6., 7. the grid's conditions, the last joiner's "AND " removed
    bool where = false;
    for (int i = 0; i < r.Conditions.size(); ++i) {
        // Conditions and columns are paired by position, so both lists must come from the same
        // load.
        const QString type = i < r.Columns.size() ? r.Columns.at(i).Type : QString();
        const QString conditions = RowConditions(r, r.Conditions.at(i), type);
        if (conditions.isEmpty())
            continue;
        if (!where)
            s += QStringLiteral(" where ");
        where = true;
        s += conditions;
    }
    if (where)
        s.chop(4);
    // 8. the free text, which goes to the top of the history
    result.History = r.History;
    if (!TrimBlanks(r.FreeWhere).isEmpty()) {
        s += (where ? QStringLiteral(" and ") : QStringLiteral(" where ")) + r.FreeWhere;
        // Entries differing only in case count as the same text, so the latest spelling replaces
        // the older one. HistoryChanged is set even when the text was already at the top.
        result.History.removeIf([&](const QString &h) { return h.compare(r.FreeWhere, Qt::CaseInsensitive) == 0; });
        result.History.prepend(r.FreeWhere);
        result.HistoryChanged = true;
    }
    // 9. sort order: keys compared as text, equal keys in row order
    QList<SortEntry> entries;
    result.SortCells.reserve(r.Conditions.size());
    for (int i = 0; i < r.Conditions.size(); ++i) {
        const QString t = Cell(r.Conditions.at(i), wgSort).trimmed();
        result.SortCells << Cell(r.Conditions.at(i), wgSort);
        if (t.isEmpty())
            continue;
        // The cell is refilled only if it yields a sort entry: text with neither a digit nor
        // "desc", such as x, ends up cleared and does not sort.
        result.SortCells[i].clear();
        const bool desc = t.toLower().contains(QLatin1String("desc"));
        QString digits;
        for (const QChar c : t)
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits += c;
        if (digits.isEmpty() && !desc)
            continue;
        // A bare "desc" has no digits and a number too large for int fails to convert; both count
        // as 0 and sort first.
        bool ok = false;
        int number = digits.toInt(&ok);
        if (!ok)
            number = 0;
        // Padding makes the text comparison follow the numbers: 00002 comes before 00010, where
        // "10" would come before "2".
        entries << SortEntry{QStringLiteral("%1").arg(number, 5, 10, QLatin1Char('0')), i, desc};
    }
    if (!entries.isEmpty()) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const SortEntry &a, const SortEntry &b) { return a.key < b.key; });
        QStringList order;
        // Positions are renumbered from 1 without gaps: cells 5, "2 desc" and 5 become 2, "1 desc"
        // and 3. Composing again from these cells gives the same order.
        for (int k = 0; k < entries.size(); ++k) {
            const SortEntry &e = entries.at(k);
            const QString dir = e.desc ? QStringLiteral(" desc") : QString();
            order << BracketCatalogName(Cell(r.Conditions.at(e.row), wgName)) + dir;
            result.SortCells[e.row] = QString::number(k + 1) + dir;
        }
        s += QStringLiteral(" order by ") + order.join(QLatin1Char(','));
    }
    result.SQL = s;
    return result;
}
