/*
 * Turns a design of boxes, joins and grid rows into the lines of an SQL statement, and a parsed
 * statement back into rows and joins. The writing path starts at DesignStatementLines, which runs
 * one helper per clause over a shared line list and a flag per join telling whether FROM took it.
 * The reading path is DesignCanShow, which refuses a text by its words, then DesignFromStatement,
 * which fills rows clause by clause, each clause looking up the rows made before it. Both
 * directions share the group and sort words, so a row read from a text is written back the same
 * way. Helpers for aliases, quoted names and catalogue queries stand between the two.
 */
#include "sqlwindow/zksqlbld_text.h"

#include "core/zksub_text.h"
#include "sqleditor/zksub_format.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// A cell holding only blanks counts as empty, so a stray space in the grid adds no column,
// condition or sort key.
bool IsNull(const QString &s)
{
    return s.trimmed().isEmpty();
}

// These four are compared with the cells exactly, case included, and are also what the reading
// side puts into the cells. A change to one must match the pick lists the grid offers.
const QString kGroupBy = QStringLiteral("GROUP BY");
const QString kHaving = QStringLiteral("HAVING");
const QString kDesc = QStringLiteral("降順");
const QString kAsc = QStringLiteral("昇順");

// Appending to the text, with the final separator taken off the last line.
class Lines
{
public:
    void Add(const QString &s) { m_lines.append(s); }
    // Takes n characters off the last line only. Callers must know that line ends in a separator,
    // otherwise the end of a keyword is cut instead.
    void DropTail(int n)
    {
        if (!m_lines.isEmpty())
            m_lines.last().chop(n);
    }
    // Moves the list out, so it is called once, when the statement is complete.
    QStringList Take() { return std::move(m_lines); }

private:
    QStringList m_lines;
};

// Keywords follow the case option; names keep their own case.
QString K(const char *Keyword)
{
    // Keywords are passed with the blanks they need around them, such as " AND ", because callers
    // join the pieces without adding any.
    return SqlKeywordCase(QLatin1String(Keyword));
}

// The box's names are the catalogue's (or as split from the statement, its
// brackets undone): a table named "[x]" is written [[x]]].
QString TableRef(const TzkDesignBox &b)
{
    // Nothing is put between the parts, so Database and Schema must bring their own dots and
    // quoting; only the table name is bracketed here.
    QString s = b.Database + b.Schema + BracketCatalogName(b.TableName);
    // An alias equal to the table name says nothing new and is left out.
    if (!b.Alias.isEmpty() && b.Alias != b.TableName)
        s += QLatin1Char(' ') + b.Alias;
    return s;
}

QString Operator(TzkSQLBuildConnectType t)
{
    switch (t) {
    case ctEQ: return QStringLiteral(" = ");
    case ctGT: return QStringLiteral(" > ");
    case ctGE: return QStringLiteral(" >= ");
    case ctLT: return QStringLiteral(" < ");
    case ctLE: return QStringLiteral(" <= ");
    case ctNE: return QStringLiteral(" != ");
    }
    return QStringLiteral(" = ");
}

// RefName goes in front of the column as it stands, its dot included: "a." and id against "b." and
// id compare as a.id = b.id. Both box indexes must be valid.
QString Comparison(const TzkDesign &d, const TzkDesignJoin &j)
{
    return d.Boxes.at(j.From).RefName + BracketCatalogName(j.FromColumn) + Operator(j.ConnectType)
           + d.Boxes.at(j.To).RefName + BracketCatalogName(j.ToColumn);
}

// The tables as a chain of joins from the first box: each next box is the
// one the first join not yet written leads to from the boxes written, with
// every join between it and those boxes in its ON; a box no join reaches is
// cross joined. Joins written here are marked in Written.
void AddJoinedTables(const TzkDesign &d, Lines &out, QList<bool> &Written)
{
    // Needs at least one box, which AddSelect has checked. Each round of the loop places exactly
    // one more box, so size - 1 rounds place them all.
    QList<bool> placed(d.Boxes.size(), false);
    placed[0] = true;
    out.Add(QStringLiteral("  ") + TableRef(d.Boxes.first()));
    for (int n = 1; n < d.Boxes.size(); ++n) {
        int next = -1;
        TzkSQLBuildJoinType type = jtInner;
        // The order of the joins decides: the first one with exactly one end placed names the next
        // box and its JOIN word. Other joins to that box only add conditions.
        for (const TzkDesignJoin &j : d.Joins) {
            if (placed[j.From] && !placed[j.To]) {
                next = j.To;
                type = j.JoinType;
                break;
            }
            if (placed[j.To] && !placed[j.From]) {
                // Seen from the other side, the kept table changes sides.
                next = j.From;
                // Example: a join from A to B of type left keeps the rows of A. If B is already
                // written, A is added to its right, so the word must be RIGHT JOIN A to keep the
                // same rows.
                type = j.JoinType == jtLeftOuter ? jtRightOuter : j.JoinType == jtRightOuter ? jtLeftOuter : j.JoinType;
                break;
            }
        }
        if (next < 0) {
            // An unplaced box is sure to exist here, as the loop has not yet placed them all.
            // Later rounds may then reach further boxes through this one.
            next = int(placed.indexOf(false));
            placed[next] = true;
            out.Add(QStringLiteral("  ") + K("CROSS JOIN ") + TableRef(d.Boxes.at(next)));
            continue;
        }
        // Marked before the conditions are collected, since a join is taken only when both its
        // ends are placed.
        placed[next] = true;
        QStringList conditions;
        for (int i = 0; i < d.Joins.size(); ++i) {
            const TzkDesignJoin &j = d.Joins[i];
            // A join of a box to itself is passed over and stays unwritten, so AddWhere picks it
            // up. The join that chose this box always qualifies, so ON is never left empty.
            if (!Written[i] && j.From != j.To && (j.From == next || j.To == next) && placed[j.From] && placed[j.To]) {
                conditions << Comparison(d, j);
                Written[i] = true;
            }
        }
        // Indexed by the join type: the words must keep the order of that enum.
        static const char *const words[] = {"INNER JOIN ", "LEFT JOIN ", "RIGHT JOIN ", "FULL JOIN "};
        out.Add(QStringLiteral("  ") + K(words[type]) + TableRef(d.Boxes.at(next)) + K(" ON ")
                + conditions.join(K(" AND ")));
    }
}

// Rows marked this way keep their expression bare in the select list, and their criterion goes to
// HAVING instead of WHERE. Any other group word is taken as a function name.
bool IsGroupRow(const TzkDesignRow &r)
{
    return r.Group == kGroupBy || r.Group == kHaving;
}

void AddSelect(const TzkDesign &d, Lines &out, QList<bool> &JoinsInFrom)
{
    const bool hasTables = !d.Boxes.isEmpty();
    bool selectAdded = false;
    // Without boxes the keyword waits for the first shown row, so an empty design writes no lone
    // SELECT, while a row holding just 1 still gives SELECT 1.
    if (hasTables) {
        out.Add(K("SELECT"));
        selectAdded = true;
    }
    bool anyItem = false;
    for (const TzkDesignRow &r : d.Rows) {
        if ((IsNull(r.Expr) && IsNull(r.Alias)) || !r.Show)
            continue;
        if (!selectAdded) {
            out.Add(K("SELECT"));
            selectAdded = true;
        }
        // A row with expression price and group SUM becomes SUM(price); GROUP BY and HAVING rows
        // stay plain.
        QString item = IsNull(r.Group) || IsGroupRow(r)
                           ? r.Expr
                           : SqlKeywordCase(r.Group) + QLatin1Char('(') + r.Expr + QLatin1Char(')');
        if (!IsNull(r.Alias))
            item += QLatin1Char(' ') + r.Alias;
        out.Add(QStringLiteral("  ") + item + QLatin1Char(','));
        anyItem = true;
    }
    // With no item the last line is the keyword itself, which must not lose its last letter.
    if (anyItem)
        out.DropTail(1);
    if (!hasTables)
        return;
    out.Add(K("FROM"));
    // One outer join is enough to write all the boxes as a JOIN chain. With inner joins only, the
    // boxes are a comma list, the flags stay false and AddWhere writes the joins as conditions.
    const bool outer =
        std::any_of(d.Joins.begin(), d.Joins.end(), [](const TzkDesignJoin &j) { return j.JoinType != jtInner; });
    if (outer) {
        AddJoinedTables(d, out, JoinsInFrom);
        return;
    }
    for (const TzkDesignBox &b : d.Boxes)
        out.Add(QStringLiteral("  ") + TableRef(b) + QLatin1Char(','));
    out.DropTail(1);
}

// For this kind the Alias cell holds the value to insert. Only the first box is written.
void AddInsert(const TzkDesign &d, Lines &out)
{
    if (d.Boxes.isEmpty()) {
        out.Add(K("INSERT INTO "));
        return;
    }
    out.Add(K("INSERT INTO ") + TableRef(d.Boxes.first()));
    QStringList columns, values;
    for (const TzkDesignRow &r : d.Rows) {
        // A row without a value is left out of both lists together, so columns and values stay
        // paired by position.
        if (IsNull(r.Alias))
            continue;
        columns << r.Expr;
        values << r.Alias;
    }
    const QString columnList = columns.join(QStringLiteral(", "));
    const QString valueList = values.join(QStringLiteral(", "));
    if (!columnList.isEmpty())
        out.Add(QStringLiteral("  (") + columnList + QLatin1Char(')'));
    if (!valueList.isEmpty())
        out.Add(QStringLiteral("  ") + K("VALUES(") + valueList + QLatin1Char(')'));
}

// The Alias cell is the new value here: expression price with alias 10 gives price = 10. A row
// needs both cells to count.
void AddUpdate(const TzkDesign &d, Lines &out)
{
    if (d.Boxes.isEmpty())
        return;
    out.Add(K("UPDATE ") + TableRef(d.Boxes.first()) + K(" SET"));
    bool any = false;
    for (const TzkDesignRow &r : d.Rows) {
        if (IsNull(r.Alias) || IsNull(r.Expr))
            continue;
        out.Add(QStringLiteral("  ") + r.Expr + QStringLiteral(" = ") + r.Alias + QLatin1Char(','));
        any = true;
    }
    // Without an assignment the last line ends in SET, which must stay whole.
    if (any)
        out.DropTail(1);
}

// Whether a condition holds an OR outside brackets, quotes and parentheses.
bool HasOuterOr(const QString &Condition)
{
    // Holds the character that ends the literal or bracket being read, null outside one. A doubled
    // quote, as in 'it''s', closes and reopens at once, so the scan stays right.
    QChar close;
    int depth = 0;
    for (qsizetype i = 0; i < Condition.size(); ++i) {
        const QChar c = Condition[i];
        if (!close.isNull()) {
            if (c == close)
                close = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            close = c;
        } else if (c == QLatin1Char('[')) {
            close = QLatin1Char(']');
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            --depth;
        } else if (depth == 0 && Condition.mid(i, 2).compare(QLatin1String("OR"), Qt::CaseInsensitive) == 0) {
            // The letters next to OR are checked so that a name such as COLOR or ORDERS is not
            // taken for the operator.
            auto isWord = [](QChar w) { return w.isLetterOrNumber() || w == QLatin1Char('_'); };
            if ((i == 0 || !isWord(Condition[i - 1])) && (i + 2 >= Condition.size() || !isWord(Condition[i + 2])))
                return true;
        }
    }
    return false;
}

// The conditions under Head, joined by AND. A condition with an OR of its
// own is put in parentheses among others, which AND would otherwise split.
void AddConditions(Lines &out, const QString &Head, const QStringList &Conditions)
{
    if (Conditions.isEmpty())
        return;
    out.Add(Head);
    for (const QString &c : Conditions) {
        // For example "a = 1 OR a = 2" beside "b = 3" is written as (a = 1 OR a = 2) AND b = 3.
        // Standing alone it needs no parentheses.
        const bool wrap = Conditions.size() > 1 && HasOuterOr(c);
        out.Add(QStringLiteral("  ") + (wrap ? QLatin1Char('(') + c + QLatin1Char(')') : c) + K(" AND "));
    }
    // Five is the length of " AND " with its blanks; the two must change together.
    out.DropTail(5);
}

// Must run after AddSelect, which sets the flags. When FROM was written as a chain, only joins of
// a box to itself are left for here; otherwise every join becomes a condition.
void AddWhere(const TzkDesign &d, Lines &out, const QList<bool> &JoinsInFrom)
{
    QStringList conditions;
    for (int i = 0; i < d.Joins.size(); ++i)
        if (!JoinsInFrom[i])
            conditions << Comparison(d, d.Joins[i]);
    // The criterion carries its own operator: expression price and criterion "> 10" give price >
    // 10. A row with no expression writes its criterion as a whole condition.
    for (const TzkDesignRow &r : d.Rows)
        if (!IsNull(r.Criterion) && !IsGroupRow(r))
            conditions << r.Expr + QLatin1Char(' ') + r.Criterion;
    AddConditions(out, K("WHERE"), conditions);
}

// A HAVING row is not listed here: it filters the groups without being one of the grouping
// columns.
void AddGroupBy(const TzkDesign &d, Lines &out)
{
    QStringList items;
    for (const TzkDesignRow &r : d.Rows)
        if (!IsNull(r.Expr) && r.Group == kGroupBy)
            items << r.Expr;
    if (!items.isEmpty())
        out.Add(K("GROUP BY ") + items.join(QLatin1Char(',')));
}

void AddHaving(const TzkDesign &d, Lines &out)
{
    QStringList conditions;
    for (const TzkDesignRow &r : d.Rows)
        if (!IsNull(r.Criterion) && IsGroupRow(r))
            conditions << r.Expr + QLatin1Char(' ') + r.Criterion;
    AddConditions(out, K("HAVING"), conditions);
}

// Changes the design as well as the text: sort orders are renumbered from 1 and blank directions
// filled in, and the caller copies both back to the grid. Orders 10, blank with a direction, and 5
// become 2, 3 and 1.
void AddOrderBy(TzkDesign &d, Lines &out)
{
    struct Keyed
    {
        int Key;
        int Row;
    };
    QList<Keyed> keyed;
    for (int i = 0; i < d.Rows.size(); ++i) {
        TzkDesignRow &r = d.Rows[i];
        if ((IsNull(r.Expr) && IsNull(r.Alias)) || (IsNull(r.SortDir) && IsNull(r.SortOrder)))
            continue;
        // Only the digits of the cell count, so "2nd" sorts as 2.
        QString digits;
        for (QChar c : r.SortOrder.trimmed())
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits += c;
        if (!digits.isEmpty() || !IsNull(r.SortDir)) {
            bool ok = false;
            int key = digits.toInt(&ok);
            // Compared as numbers; digits beyond an integer count as none.
            if (!ok)
                key = 99999;
            keyed.append({key, i});
        }
        // Cleared for every row that had a sort cell filled. Rows that were keyed get a new number
        // below; one with neither digits nor a direction drops out of the sort.
        r.SortOrder.clear();
    }
    if (keyed.isEmpty())
        return;
    // Equal keys keep their grid order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) { return a.Key < b.Key; });
    QStringList items;
    int n = 0;
    for (const Keyed &k : keyed) {
        TzkDesignRow &r = d.Rows[k.Row];
        // The alias is preferred, and FindRow looks for aliases first when the text is read back,
        // so the sort finds its row again.
        QString item = IsNull(r.Alias) ? r.Expr : r.Alias;
        if (r.SortDir == kDesc)
            item += K(" DESC");
        // Ascending is shown in the grid but not written out, being the default of ORDER BY.
        if (IsNull(r.SortDir))
            r.SortDir = kAsc;
        r.SortOrder = QString::number(++n);
        items << item;
    }
    out.Add(K("ORDER BY ") + items.join(QLatin1Char(',')));
}

} // namespace

// The clause helpers run in the order SQL requires. A kind without a case gives an empty list.
QStringList DesignStatementLines(TzkDesign &Design)
{
    Lines out;
    const TzkSQLType kind = Design.Kind;
    // One flag per join, in the order of Design.Joins. AddSelect sets those it writes into FROM,
    // and AddWhere skips them so that no join appears twice.
    QList<bool> joinsInFrom(Design.Joins.size(), false);
    if (kind == sqltCreateView)
        out.Add(K("CREATE VIEW ") + Design.ViewName + K(" AS "));
    switch (kind) {
    case sqltSelect:
    case sqltCreateView: AddSelect(Design, out, joinsInFrom); break;
    case sqltInsert: AddInsert(Design, out); break;
    case sqltUpdate: AddUpdate(Design, out); break;
    case sqltDelete:
        if (!Design.Boxes.isEmpty())
            out.Add(K("DELETE FROM ") + TableRef(Design.Boxes.first()));
        break;
    default: break;
    }
    const bool selectLike = kind == sqltSelect || kind == sqltCreateView;
    if (selectLike || kind == sqltUpdate || kind == sqltDelete)
        AddWhere(Design, out, joinsInFrom);
    if (selectLike)
        AddGroupBy(Design, out);
    if (selectLike || kind == sqltUpdate || kind == sqltDelete)
        AddHaving(Design, out);
    if (selectLike)
        AddOrderBy(Design, out);
    return out.Take();
}

// Steps only the last letter and grows by one when that is z: a gives b, z gives aa, az gives aaa.
// No candidate comes twice in a run from "a".
QString NextAliasCandidate(const QString &Alias)
{
    if (Alias.isEmpty())
        return QStringLiteral("a");
    QString next = Alias;
    if (next.back() < QLatin1Char('z')) {
        next.back() = QChar(next.back().unicode() + 1);
        return next;
    }
    next.back() = QLatin1Char('a');
    return next + QLatin1Char('a');
}

QString FirstFreeAlias(const QStringList &Used)
{
    QString candidate = QStringLiteral("a");
    // Ends because Used is finite and the candidates do not repeat: with a and b taken the answer
    // is c.
    while (Used.contains(candidate, Qt::CaseSensitive))
        candidate = NextAliasCandidate(candidate);
    return candidate;
}

// Undoes double quotes only: "a""b" with its outer quotes gives a"b. Names that do not start with
// a quote come back unchanged, and a missing closing quote is tolerated.
QString DequoteName(const QString &Name)
{
    if (!Name.startsWith(QLatin1Char('"')))
        return Name;
    QString inner = Name.mid(1);
    if (inner.endsWith(QLatin1Char('"')))
        inner.chop(1);
    return inner.replace(QStringLiteral("\"\""), QStringLiteral("\""));
}

// Splits at dots outside brackets and quotes: [my.db].dbo.t gives my.db, dbo and t. There is at
// least one part, even for an empty name, so callers may take the first or last unchecked. An
// omitted schema, as in db..t, stays as an empty part.
QStringList SplitTableName(const QString &Name)
{
    QStringList parts;
    QString part;
    QChar close; // of the bracket or quote open
    for (qsizetype i = 0; i < Name.size(); ++i) {
        const QChar c = Name.at(i);
        if (!close.isNull()) {
            if (c == close) {
                // A doubled closing character stands for one in the name, so [x]]y] gives x]y.
                // Skipping the second keeps it from closing the bracket.
                if (i + 1 < Name.size() && Name.at(i + 1) == close) {
                    part += c;
                    ++i;
                } else {
                    close = QChar();
                }
            } else {
                part += c;
            }
        } else if (c == QLatin1Char('[')) {
            close = QLatin1Char(']');
        } else if (c == QLatin1Char('"')) {
            close = c;
        } else if (c == QLatin1Char('.')) {
            parts << part;
            part.clear();
        } else if (c != QLatin1Char(']')) {
            part += c;
        }
    }
    parts << part;
    // Removes the blanks left around dots, as in "dbo . t".
    for (QString &p : parts)
        p = TrimBlanks(p);
    return parts;
}

// Sent in front of the query because object_id and the system views look in the current database.
QString CatalogUsePrefix(const QString &Database)
{
    return QStringLiteral("Use ") + QuoteName(Database) + QLatin1Char(' ');
}

QString SynonymTargetSQL(const QString &Database)
{
    // quotename keeps names holding ".", "]" or blanks whole.
    return CatalogUsePrefix(Database)
           + QStringLiteral("select base_object_name from sys.synonyms where object_id = "
                            "object_id(quotename(:OWNER) + N'.' + quotename(:NAME))");
}

// The table is bound as :TABLE here, while the other catalogue queries use :NAME. The two texts
// differ only in the index view they join.
QString KeyColumnsSQL(const QString &Database, bool IsAzure)
{
    return CatalogUsePrefix(Database)
           + (IsAzure
                  ? QStringLiteral(
                      "select b.COLUMN_NAME  from sysobjects a              inner join INFORMATION_SCHEMA.KEY_COLUMN_USAGE b     on a.name = b.CONSTRAINT_NAME                        inner join sys.indexes c                             on b.CONSTRAINT_NAME  = c.name                       where a.xtype = N'PK' and TABLE_SCHEMA = :OWNER and TABLE_NAME = :TABLE ")
                  : QStringLiteral(
                      "select b.COLUMN_NAME  from sysobjects a              inner join INFORMATION_SCHEMA.KEY_COLUMN_USAGE b     on a.name = b.CONSTRAINT_NAME                        inner join sysindexes c                              on b.CONSTRAINT_NAME  = c.name                       where a.xtype = N'PK' and TABLE_SCHEMA = :OWNER and TABLE_NAME = :TABLE "));
}

// Ordering by colid gives the columns in the order of the table, not of their names.
QString TableColumnsSQL(const QString &Database)
{
    return CatalogUsePrefix(Database)
           + QStringLiteral("select name from syscolumns where id = object_id(quotename(:OWNER) + N'.' + "
                            "quotename(:NAME)) ORDER BY colid");
}

// Derived must end with its closing parenthesis: that one character is cut off and put back after
// the line break.
QString DerivedColumnsSQL(const QString &Derived)
{
    // The inner text may end in a -- comment: the closing part goes on a
    // line of its own. top 0: only the columns are wanted.
    return QStringLiteral("select top 0 * from ") + Derived.chopped(1) + QStringLiteral("\n) as x");
}

namespace {

// A criterion has to fit one grid cell, so line breaks become blanks.
QString CleanCriterion(QString s)
{
    return TrimBlanks(s.replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
}

// The data row whose alias, else whose expression, equals Text (case
// ignored); -1 when none.
int FindRow(const QList<TzkDesignRow> &Rows, const QString &Text)
{
    // All aliases are tried before any expression, so an alias further down wins over an equal
    // expression higher up.
    for (int i = 0; i < Rows.size(); ++i)
        if (QString::compare(Rows[i].Alias, Text, Qt::CaseInsensitive) == 0)
            return i;
    for (int i = 0; i < Rows.size(); ++i)
        if (QString::compare(Rows[i].Expr, Text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// This list and kJoinTypes run in parallel by index. Both "!=" and "<>" map to ctNE, so a join
// read with "<>" is written with "!=".
const QStringList kJoinOps = {"=", ">", ">=", "<", "<=", "!=", "<>"};
const TzkSQLBuildConnectType kJoinTypes[] = {ctEQ, ctGT, ctGE, ctLT, ctLE, ctNE, ctNE};
const QStringList kCriterionOps = {"=", ">", ">=", "<", "<=", "!=", "<>", "IS", "IN", "LIKE", "BETWEEN"};

// An operator the criterion list does not know belongs to the left side.
void FoldUnknownOperator(QString &L, QString &O, QString &R)
{
    // For the tokens a, NOT, IN, (1) the operator NOT is unknown, so the whole "a NOT IN (1)"
    // moves to L. It then normally matches no row and becomes a criterion of its own.
    if (kCriterionOps.contains(O.toUpper()))
        return;
    L = L + QLatin1Char(' ') + O + QLatin1Char(' ') + R;
    O.clear();
    R.clear();
}

// The column is the last part of a side, the qualifier the part before it
// (the table's alias or name), both without brackets or quotes.
void SplitQualified(const QString &Side, QString &Qualifier, QString &Column)
{
    // Example: db.dbo.t.c gives qualifier t and column c; a bare c leaves the qualifier empty.
    QStringList parts = SplitTableName(Side);
    Column = parts.takeLast();
    Qualifier = parts.isEmpty() ? QString() : parts.last();
}

// The condition walk: "AND" ends a condition unless it closes a BETWEEN.
template<typename Ordinary, typename Complete>
void WalkConditions(QStringList Tokens, Ordinary ordinary, Complete complete)
{
    // The added AND closes the last condition. With an empty list complete still runs once, so
    // each callback must accept a condition with nothing in it.
    Tokens << QStringLiteral("AND");
    bool between = false;
    for (const QString &token : Tokens) {
        if (QString::compare(token, QLatin1String("BETWEEN"), Qt::CaseInsensitive) == 0) {
            between = true;
            ordinary(token);
        } else if (QString::compare(token, QLatin1String("AND"), Qt::CaseInsensitive) == 0) {
            // In "a BETWEEN 1 AND 5 AND b = 2" the first AND belongs to the range and is passed on
            // as a token; the second ends the condition.
            if (between) {
                between = false;
                ordinary(token);
            } else {
                complete();
            }
        } else {
            ordinary(token);
        }
    }
}

} // namespace

// Judges the raw text, since the parsed lists alone would not show what was left behind. Matching
// goes by word, so a refused keyword used as a bare column name is refused too, while the same
// name in brackets is skipped.
bool DesignCanShow(const QString &Text, TzkSQLType Kind)
{
    // The words outside literals, brackets and quotes, upper-cased, with a
    // "(" kept as a word of its own.
    QStringList words;
    QString word;
    QChar close;
    auto endWord = [&] {
        if (!word.isEmpty())
            words << word.toUpper();
        word.clear();
    };
    for (const QChar c : Text) {
        if (!close.isNull()) {
            if (c == close)
                close = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            endWord();
            close = c;
        } else if (c == QLatin1Char('[')) {
            endWord();
            close = QLatin1Char(']');
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('#') || c == QLatin1Char('@')
                   || c == QLatin1Char('$')) {
            // Keeping # @ and $ inside words stops a variable such as @select from counting as the
            // keyword.
            word += c;
        } else {
            endWord();
            // A statement that opens with a parenthesis thus has "(" as its first word and fails
            // the test on the first word.
            if (c == QLatin1Char('('))
                words << QStringLiteral("(");
        }
    }
    endWord();
    static const QStringList refused = {"UNION", "INTERSECT", "EXCEPT", "APPLY", "WITH", "PIVOT", "UNPIVOT", "OPTION"};
    // Indexed by Kind, so the order must follow the enum. The range test below comes first and
    // keeps the index inside the list.
    static const char *const firsts[] = {"", "SELECT", "INSERT", "UPDATE", "DELETE", "CREATE"};
    if (Kind <= sqltNone || Kind > sqltCreateView || words.isEmpty() || words.first() != QLatin1String(firsts[Kind])
        || (Kind == sqltCreateView && words.value(1) != QLatin1String("VIEW")))
        return false;
    // UPDATE and DELETE designs hold one table: no FROM of their own.
    if ((Kind == sqltUpdate && words.contains(QStringLiteral("FROM")))
        || (Kind == sqltDelete
            && words.count(QStringLiteral("FROM")) > (words.value(1) == QLatin1String("FROM") ? 1 : 0)))
        return false;
    // One SELECT in a SELECT or a view, none elsewhere: any other is a
    // subquery (or a second statement).
    const qsizetype selects = words.count(QStringLiteral("SELECT"));
    // INSERT ... SELECT is refused here too, as AddInsert can write only a VALUES list.
    if (selects != (Kind == sqltSelect || Kind == sqltCreateView ? 1 : 0))
        return false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (refused.contains(words[i]))
            return false;
        if (words[i] == QLatin1String("INTO") && Kind != sqltInsert)
            return false;
    }
    return true;
}

// FindBox gives the index of the box that has a column, negative when none does; it must number
// the boxes as pj.Table does. After a false return Rows and Joins may be partly filled and must
// not be used.
bool DesignFromStatement(const TzkParsedStatement &Statement, const QStringList &GroupPick, const TzkFindBox &FindBox,
                         QList<TzkDesignRow> &Rows, QList<TzkRebuiltJoin> &Joins)
{
    Rows.clear();
    Joins.clear();
    const bool selectLike = Statement.Kind == sqltSelect || Statement.Kind == sqltCreateView;
    // "c AS y" comes as the expression "c AS" and the alias y.
    static const QRegularExpression trailingAs(QStringLiteral("\\s+AS$"), QRegularExpression::CaseInsensitiveOption);
    for (const auto &[item, alias] : Statement.Columns) {
        const QString expr = alias.isEmpty() ? item : QString(item).remove(trailingAs);
        TzkDesignRow row;
        row.Expr = expr;
        row.Alias = alias;
        row.Show = selectLike;
        for (const QString &entry : GroupPick) {
            // The expression is upper-cased for the comparison, so the pick entries must be upper
            // case. SUM(price) matches "SUM(": the 10 characters less 4 and the closing one leave
            // price, with SUM as the group.
            const QString head = entry + QLatin1Char('(');
            if (expr.toUpper().startsWith(head) && expr.endsWith(QLatin1Char(')'))) {
                row.Expr = TrimBlanks(expr.mid(head.size(), expr.size() - head.size() - 1));
                row.Group = entry;
                break;
            }
        }
        Rows.append(row);
    }

    // A grouping column missing from the select list gets a hidden row of its own, so that it is
    // still written to GROUP BY.
    for (const QString &item : Statement.Group) {
        const auto it = std::find_if(Rows.begin(), Rows.end(), [&](const TzkDesignRow &r) {
            return QString::compare(r.Expr, item, Qt::CaseInsensitive) == 0;
        });
        if (it != Rows.end())
            it->Group = kGroupBy;
        else
            Rows.append({item, {}, false, {}, {}, kGroupBy, {}});
    }

    // The condition being read: left side, operator and the rest. The callbacks below share these,
    // and each finished condition must clear them before the next token arrives.
    QString L, O, R;
    bool leftOuter = false, rightOuter = false;
    auto ordinary = [&](const QString &token) {
        // A left side ending in a dot is still incomplete: "a." followed by id becomes a.id.
        if (L.isEmpty() || L.endsWith(QLatin1Char('.')))
            L += token;
        else if (O.isEmpty()) {
            // The (+) mark stands on the side that may be missing. After the left column it keeps
            // the rows of the right one, hence a right outer join; after the right column it is a
            // left outer join.
            if (token == QLatin1String("(+)"))
                rightOuter = true;
            else
                O = token;
        } else if (R.isEmpty())
            R = token;
        else if (token == QLatin1String("(+)"))
            leftOuter = true;
        else
            R += QLatin1Char(' ') + token;
    };
    // A comparison of two columns of the boxes: its join, else -1 in From.
    auto comparison = [&] {
        TzkRebuiltJoin j;
        QString lq, rq;
        SplitQualified(L, lq, j.FromColumn);
        SplitQualified(R, rq, j.ToColumn);
        const qsizetype op = kJoinOps.indexOf(O);
        j.From = FindBox(lq, j.FromColumn);
        j.To = FindBox(rq, j.ToColumn);
        // All the ways to fail are folded into From, so callers need to test only that one.
        if (op < 0 || j.To < 0)
            j.From = -1;
        else
            j.ConnectType = kJoinTypes[op];
        return j;
    };
    // A condition no join takes: a criterion on its row, or a new row.
    auto newCriterionRow = [&](const QString &group) {
        TzkDesignRow row;
        row.Group = group;
        // Only a complete comparison is split between the cells. Anything else goes whole into the
        // criterion with no expression, and the writing side puts it out as it is.
        if (!L.isEmpty() && !O.isEmpty() && !R.isEmpty()) {
            row.Expr = L;
            row.Criterion = CleanCriterion(O + QLatin1Char(' ') + R);
        } else {
            row.Criterion = CleanCriterion(L + QLatin1Char(' ') + O + QLatin1Char(' ') + R);
        }
        Rows.append(row);
    };
    auto clear = [&] {
        L.clear();
        O.clear();
        R.clear();
        leftOuter = rightOuter = false;
    };

    // JOIN ... ON: every condition joins a column of the joined table (or,
    // for an inner join, of any table) to one of another table.
    for (const TzkParseJoin &pj : Statement.Joins) {
        if (pj.Kind == QLatin1String("CROSS") && pj.On.isEmpty())
            continue; // a table listed like one after a comma
        // A join without conditions, other than CROSS, has nothing to draw as a line between
        // boxes, so the whole statement is refused.
        bool ok = !pj.On.isEmpty() && !pj.Kind.endsWith(QLatin1String("APPLY"));
        if (ok)
            WalkConditions(pj.On, ordinary, [&] {
                if (L.isEmpty() && O.isEmpty() && R.isEmpty())
                    return clear();
                TzkRebuiltJoin j = comparison();
                // The type is stored relative to From and To, not to the text. For a LEFT JOIN b
                // ON b.id = a.id the joined table b is From, so the join is kept as right outer,
                // which still keeps the rows of a.
                const bool leftJoined = j.From == pj.Table, rightJoined = j.To == pj.Table;
                if (j.From < 0 || j.From == j.To || leftOuter || rightOuter
                    || (pj.Kind != QLatin1String("INNER") && !leftJoined && !rightJoined))
                    ok = false;
                else if (pj.Kind == QLatin1String("FULL"))
                    j.JoinType = jtFullOuter;
                else if (pj.Kind == QLatin1String("LEFT"))
                    j.JoinType = rightJoined ? jtLeftOuter : jtRightOuter;
                else if (pj.Kind == QLatin1String("RIGHT"))
                    j.JoinType = rightJoined ? jtRightOuter : jtLeftOuter;
                else if (pj.Kind != QLatin1String("INNER"))
                    ok = false;
                Joins.append(j);
                clear();
            });
        if (!ok)
            return false;
    }

    WalkConditions(Statement.Where, ordinary, [&] {
        if (L.isEmpty() && O.isEmpty() && R.isEmpty())
            return clear();
        // A comparison of two box columns is tried first. Only what is no join goes on to the grid
        // as a criterion.
        TzkRebuiltJoin j = comparison();
        if (j.From >= 0) {
            j.JoinType = rightOuter ? jtRightOuter : (leftOuter ? jtLeftOuter : jtInner);
            Joins.append(j);
            return clear();
        }
        FoldUnknownOperator(L, O, R);
        const int row = FindRow(Rows, L);
        // A row holds one criterion. For "a > 1 AND a < 9" the first goes on the row of a and the
        // second gets a new row, which AddWhere joins by AND again.
        if (row >= 0 && IsNull(Rows[row].Criterion))
            Rows[row].Criterion = CleanCriterion(O + QLatin1Char(' ') + R);
        else
            newCriterionRow(QString());
        clear();
    });

    WalkConditions(
        Statement.Having,
        [&](const QString &token) {
            if (L.isEmpty())
                L = token;
            else if (O.isEmpty())
                O = token;
            else if (R.isEmpty())
                R = token;
            else
                R += QLatin1Char(' ') + token;
        },
        [&] {
            if (L.isEmpty() && O.isEmpty() && R.isEmpty())
                return clear();
            FoldUnknownOperator(L, O, R);
            const int row = FindRow(Rows, L);
            // A row with a function as its group is not used, because AddWhere would write its
            // criterion to WHERE. A row with no group becomes a HAVING row, so that AddHaving
            // finds it.
            if (row >= 0 && IsNull(Rows[row].Criterion) && (IsNull(Rows[row].Group) || Rows[row].Group == kGroupBy)) {
                if (IsNull(Rows[row].Group))
                    Rows[row].Group = kHaving;
                Rows[row].Criterion = CleanCriterion(O + QLatin1Char(' ') + R);
            } else {
                newCriterionRow(kHaving);
            }
            clear();
        });

    int n = 0;
    // The position in the list becomes the sort number, counted from 1. Anything but DESC is
    // ascending, and a sort expression that matches no row gets a hidden row of its own.
    for (const auto &[expr, second] : Statement.Order) {
        const QString dir = QString::compare(second, QLatin1String("DESC"), Qt::CaseInsensitive) == 0 ? kDesc : kAsc;
        const QString order = QString::number(++n);
        const int row = FindRow(Rows, expr);
        if (row >= 0) {
            Rows[row].SortDir = dir;
            Rows[row].SortOrder = order;
        } else {
            Rows.append({expr, {}, false, dir, order, {}, {}});
        }
    }
    return true;
}
