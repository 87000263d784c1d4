/*
 * Takes SQL text apart into the pieces a query editor needs: columns, tables, conditions, and
 * grouping and ordering items. ParseSqlTables runs SqlTableScanner over the text once per
 * statement, and the scanner appends what it finds to lists the caller owns, most of them
 * TzkParseList, a growable array of name and alias pairs. The scanner does not recognise comments,
 * so StripSqlComments has to clean the lines before they are joined and parsed. Syntax the scanner
 * cannot handle ends in ESQLParseError, and items added before the throw stay in the lists. An
 * empty error message selects a lenient mode that also reads statements following the first.
 */
#include "sqleditor/zksub_parse.h"

#include "core/zksub_text.h"

#include <algorithm>

// ---------------------------------------------------------------- TzkParseList

TzkParseList::~TzkParseList()
{
    Clear();
}

// Guards the accessors and Delete: valid indexes run from 0 to m_count - 1, so an index into spare
// capacity throws EListError too.
void TzkParseList::checkIndex(int Index) const
{
    if (Index < 0 || Index >= m_count)
        throw EListError(Index);
}

// Grows in steps that widen with the size, to keep the number of moves low: from empty the
// capacity runs 4, 8, 12, 28, 44, 60, 76, and then by a quarter, 76 + 19 = 95.
void TzkParseList::grow()
{
    int delta = 4;
    if (m_capacity > 64)
        delta = m_capacity / 4;
    else if (m_capacity > 8)
        delta = 16;
    SetCapacity(m_capacity + delta);
}

void TzkParseList::SetCapacity(int Value)
{
    // A request below the item count is raised to it, so shrinking can drop spare slots but no
    // items.
    Value = std::max(Value, m_count);
    if (Value == m_capacity)
        return;
    std::vector<TzkParseItem> items(static_cast<size_t>(Value));
    for (int i = 0; i < m_count; ++i)
        items[i] = std::move(m_list[i]);
    m_list.swap(items);
    m_capacity = Value;
}

int TzkParseList::Add(const QString &AObjectName, const QString &AAlias)
{
    const int index = m_count;
    Insert(index, AObjectName, AAlias);
    return index;
}

// Out-of-range positions are accepted here, unlike in Delete: a negative Index inserts at the
// front and one past the end appends.
void TzkParseList::Insert(int Index, const QString &AObjectName, const QString &AAlias)
{
    Index = std::clamp(Index, 0, m_count);
    if (m_count == m_capacity)
        grow();
    // Runs from the end downwards, so that each slot has been moved on before its neighbour is
    // written into it.
    for (int i = m_count; i > Index; --i)
        m_list[i] = std::move(m_list[i - 1]);
    m_list[Index] = TzkParseItem{AObjectName, AAlias};
    ++m_count;
}

void TzkParseList::Delete(int Index)
{
    checkIndex(Index);
    for (int i = Index; i < m_count - 1; ++i)
        m_list[i] = std::move(m_list[i + 1]);
    --m_count;
    // The slot freed at the end is still part of the storage; resetting it lets go of its strings.
    m_list[m_count] = TzkParseItem();
}

void TzkParseList::Clear()
{
    if (m_count == 0)
        return;
    // Swapping with an empty vector gives the storage back, which clear() on the vector need not
    // do. m_capacity must drop to 0 with it, or Insert would write into slots that no longer
    // exist.
    std::vector<TzkParseItem>().swap(m_list);
    m_count = 0;
    m_capacity = 0;
}

// Finds the first item where both name and alias are equal, letter case included; returns -1 if
// there is none.
int TzkParseList::IndexOf(const QString &AObjectName, const QString &AAlias) const
{
    for (int i = 0; i < m_count; ++i) {
        if (m_list[i].FObjectName == AObjectName && m_list[i].FAlias == AAlias)
            return i;
    }
    return -1;
}

QString TzkParseList::GetObjectName(int Index) const
{
    checkIndex(Index);
    return m_list[Index].FObjectName;
}

void TzkParseList::SetObjectName(int Index, const QString &Value)
{
    checkIndex(Index);
    m_list[Index].FObjectName = Value;
}

QString TzkParseList::GetAlias(int Index) const
{
    checkIndex(Index);
    return m_list[Index].FAlias;
}

void TzkParseList::SetAlias(int Index, const QString &Value)
{
    checkIndex(Index);
    m_list[Index].FAlias = Value;
}

// ---------------------------------------------------------------- helpers

namespace {

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r';
}

// Every character from 128 up counts as part of a word, so accented and non-Latin names hold
// together. A dot, an @ and brackets do not, so a word read from "dbo.t" is "dbo".
bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 128)
        return true;
    return u == '#' || u == '$' || u == '_' || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z')
           || (u >= 'a' && u <= 'z');
}

bool isOperatorChar(QChar c)
{
    const char16_t u = c.unicode();
    return u == '!' || u == '<' || u == '=' || u == '>';
}

// Touches a to z only, so the result has the same length and does not depend on language rules.
char16_t asciiUpper(char16_t u)
{
    return (u >= 'a' && u <= 'z') ? char16_t(u - 32) : u;
}

// ASCII case-insensitive: do the characters at pos (0-based) spell keyword?
bool matchesAt(const QString &s, qsizetype pos, QLatin1StringView keyword)
{
    // Checking the length first keeps the loop inside the text. The keyword itself has to be given
    // in capitals, as only the text is converted.
    if (pos + keyword.size() > s.size())
        return false;
    for (qsizetype i = 0; i < keyword.size(); ++i) {
        if (asciiUpper(s[pos + i].unicode()) != char16_t(keyword[i].unicode()))
            return false;
    }
    return true;
}

// True for a blank line as well as for a REM or REMARK line, so the caller strips both from the
// ends of a script.
bool isRemLine(const QString &line)
{
    const QString t = TrimBlanks(line).toUpper();
    if (t.isEmpty())
        return true;
    // REMARK has to be tested before REM, since it begins with the same letters. The character
    // after the word must be a blank, a tab or the line's end, so "REMOVE x" is not a remark.
    if (t.startsWith(QLatin1String("REMARK")))
        return t.size() == 6 || t[6] == QLatin1Char(' ') || t[6] == QLatin1Char('\t');
    if (t.startsWith(QLatin1String("REM")))
        return t.size() == 3 || t[3] == QLatin1Char(' ') || t[3] == QLatin1Char('\t');
    return false;
}

} // namespace

// ---------------------------------------------------------------- StripSqlComments

void StripSqlComments(QStringList &Lines, bool CutAtSemicolon)
{
    // Remark lines are dropped at the two ends only. Rows between them are kept, even when a
    // comment leaves them empty, so the rows keep their order and number unless a semicolon cuts
    // the text.
    while (!Lines.isEmpty() && isRemLine(Lines.first()))
        Lines.removeFirst();
    while (!Lines.isEmpty() && isRemLine(Lines.last()))
        Lines.removeLast();

    // These flags live outside the row loop because a literal, a bracketed name or a block comment
    // can run over several lines. A doubled quote needs no rule of its own: it toggles the flag
    // twice.
    bool inSingle = false;
    bool inDouble = false;
    // A bracketed name is read as the parser reads it: nothing inside it
    // acts, so "[a/*b]" or "[a--b]" holds no comment.
    bool inBracket = false;
    bool inComment = false;
    const qsizetype count = Lines.size();
    for (qsizetype row = 0; row < count; ++row) {
        QString line = TrimBlanks(Lines[row]);
        // The state at the start of the row is saved for the rescan that follows the removal of a
        // comment.
        const bool lineSingle = inSingle;
        const bool lineDouble = inDouble;
        const bool lineBracket = inBracket;
        qsizetype commentStart = 0; // 0-based; a comment carried in starts at column 1
        qsizetype i = 0;
        while (i < line.size()) {
            const QChar c = line[i];
            const QChar next = i + 1 < line.size() ? line[i + 1] : QChar();
            if (inBracket) {
                // "]]" stands for a "]" inside the name.
                if (c == QLatin1Char(']')) {
                    if (next == QLatin1Char(']'))
                        ++i;
                    else
                        inBracket = false;
                }
            } else if (c == QLatin1Char('[')) {
                if (!inSingle && !inDouble && !inComment)
                    inBracket = true;
            } else if (c == QLatin1Char('"')) {
                if (!inSingle && !inComment)
                    inDouble = !inDouble;
            } else if (c == QLatin1Char('\'')) {
                if (!inDouble && !inComment)
                    inSingle = !inSingle;
            } else if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                if (inComment && !inSingle && !inDouble) {
                    line.remove(commentStart, i + 2 - commentStart);
                    inComment = false;
                    // Scan the shortened line again from its start, with the
                    // literal state it started with.
                    inSingle = lineSingle;
                    // Without restoring the flags, quotes before the comment would be counted a
                    // second time by the rescan and leave the wrong state.
                    inDouble = lineDouble;
                    inBracket = lineBracket;
                    i = 0;
                    continue;
                }
            } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
                if (!inSingle && !inDouble && !inComment) {
                    line.truncate(i);
                    break;
                }
            } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
                if (!inSingle && !inDouble && !inComment) {
                    inComment = true;
                    commentStart = i;
                    i += 2;
                    continue;
                }
            } else if (c == QLatin1Char(';')) {
                if (CutAtSemicolon && !inSingle && !inDouble && !inComment) {
                    // Keeps the text before the semicolon and drops the rest of this row and all
                    // rows after it. A semicolon inside a literal or a comment does not get here.
                    Lines[row] = CopyByPos(line, 1, int(i));
                    while (Lines.size() > row + 1)
                        Lines.removeLast();
                    return;
                }
            }
            ++i;
        }
        // The comment is still open at the row's end, so the row keeps only what stood before it.
        // On the next row commentStart is 0 again, and the text there counts as comment from its
        // first character.
        if (inComment)
            line.truncate(commentStart);
        Lines[row] = line;
    }
}

// ---------------------------------------------------------------- ParseSqlTables

namespace {

// The part of the statement being read; it decides which list an item goes to and what a comma, a
// parenthesis or an operator means. Insert columns and values are closed by their parentheses, the
// other parts by the next keyword or the end of the text.
enum class Clause { None, SelectList, SetList, InsertColumns, Values, Tables, Condition, GroupList, Having, OrderList };
// A bracketed name is read like a literal: nothing inside it acts.
enum class Literal { Outside, Single, Double, Bracket };

// Expects the word in capitals, as blankRule prepares it.
bool isJoinWord(const QString &word)
{
    static const QStringList words = {"LEFT", "RIGHT", "FULL", "INNER", "OUTER", "CROSS", "JOIN", "APPLY"};
    return words.contains(word);
}

// The kind of a join from the words before its JOIN or APPLY.
QString joinKind(const QStringList &words, const QString &last)
{
    // For APPLY only the word OUTER matters. For JOIN it is ignored: LEFT OUTER JOIN gives LEFT,
    // while a bare JOIN or INNER JOIN falls through to INNER.
    if (last == QLatin1String("APPLY"))
        return (words.contains(QLatin1String("OUTER")) ? QStringLiteral("OUTER") : QStringLiteral("CROSS"))
               + QStringLiteral(" APPLY");
    for (const char *kind : {"LEFT", "RIGHT", "FULL", "CROSS"})
        if (words.contains(QLatin1String(kind)))
            return QString::fromLatin1(kind);
    return QStringLiteral("INNER");
}

// Split at single blanks outside brackets and quotes, as QString::split
// would split a name without any.
QStringList splitAtBlanks(const QString &s)
{
    QStringList pieces;
    QString piece;
    // Holds the character that ends the current bracket or quote, and is null outside of them.
    QChar close;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (!close.isNull()) {
            // The first "]" is added here and the second by the common line below, so "[a]]b] c"
            // splits into "[a]]b]" and "c".
            if (c == close && close == QLatin1Char(']') && i + 1 < s.size() && s[i + 1] == close)
                piece += s[i++]; // "]]" inside a bracket
            else if (c == close)
                close = QChar();
        } else if (c == QLatin1Char('[')) {
            close = QLatin1Char(']');
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            close = c;
        } else if (c == QLatin1Char(' ')) {
            pieces << piece;
            piece.clear();
            continue;
        }
        piece += c;
    }
    pieces << piece;
    return pieces;
}

// Reads one statement character by character. The marks m_itemStart, m_wordMark and m_equalsMark
// remember where the current item, its last word and its first equals sign begin; when the item
// ends, the text between them becomes a name and an alias. It keeps references to the caller's
// text and lists, so it must not outlive them.
class SqlTableScanner
{
public:
    SqlTableScanner(const QString &text, TzkParseList &columns, TzkParseList &tables, TzkParseList &orderItems,
                    QStringList &whereTokens, QStringList &groupItems, QStringList &havingTokens,
                    const QString &errorMessage, QString &viewName, TzkParseJoinList *joins)
        : m_text(text)
        , m_len(int(text.size()))
        , m_columns(columns)
        , m_tables(tables)
        , m_orderItems(orderItems)
        , m_whereTokens(whereTokens)
        , m_groupItems(groupItems)
        , m_havingTokens(havingTokens)
        , m_errorMessage(errorMessage)
        , m_viewName(viewName)
        , m_joins(joins)
        , m_lenient(errorMessage.isEmpty())
    {
    }

    // Parses the statement found from 1-based position start on. Returns its
    // kind; restartAt receives the position of a further statement (lenient
    // mode), or 0.
    TzkSQLType parse(int start, int &restartAt);

private:
    // Positions count from 1; outside the text a null character comes back, which lets the scanner
    // look one character ahead without a check.
    QChar at(int p) const { return (p >= 1 && p <= m_len) ? m_text[p - 1] : QChar(); }
    QString text(int x, int y) const { return y < x ? QString() : TrimBlanks(CopyByPos(m_text, x, y)); }
    [[noreturn]] void fail() const { throw ESQLParseError(m_errorMessage); }

    bool inConditionOrHaving() const { return m_clause == Clause::Condition || m_clause == Clause::Having; }
    // If no later word has moved m_wordMark, the item is a single piece. Moving the mark to the
    // current position makes the whole piece the name and leaves the alias empty.
    void adjust()
    {
        if (m_wordMark == m_itemStart)
            m_wordMark = m_p;
    }
    void addParseItem(TzkParseList &list, QString name, QString alias, bool isTables);
    // Everything before the last word is the name, the last word the alias: "a b" gives "a" and
    // "b". Which list is passed also decides whether the table rules of addParseItem apply.
    void pairInto(TzkParseList &list)
    {
        addParseItem(list, text(m_itemStart, m_wordMark - 1), text(m_wordMark, m_p - 1), &list == &m_tables);
    }
    void addToken(const QString &token)
    {
        if (token.isEmpty())
            return;
        if (m_clause == Clause::Condition) {
            // Tokens of an ON condition go to the latest join if the caller asked for joins,
            // otherwise to the WHERE tokens.
            if (m_onCondition) {
                m_onTokens = true;
                if (m_joins && !m_joins->isEmpty()) {
                    m_joins->last().On.append(token);
                    return;
                }
            }
            m_whereTokens.append(token);
        } else if (m_clause == Clause::Having) {
            m_havingTokens.append(token);
        }
    }
    // The condition of an ON or of WHERE begins. Where both go to the same
    // list, an "AND" parts it from the ON condition before it.
    void beginCondition(bool on)
    {
        // Without a join list, "ON a=b WHERE c=1" yields the tokens a, =, b, AND, c, =, 1.
        if (!m_joins && m_onTokens)
            m_whereTokens.append(QStringLiteral("AND"));
        m_onTokens = false;
        m_clause = Clause::Condition;
        m_onCondition = on;
    }
    void closeInsertColumn() { addParseItem(m_columns, text(m_itemStart, m_p - 1), QString(), false); }
    void closeValue()
    {
        // An empty piece is not stored, so the comma between two parenthesised rows adds no value.
        const QString v = text(m_itemStart, m_p - 1);
        if (!v.isEmpty())
            m_values.append(v);
    }
    void closeClause();
    // Steps over a keyword of n characters and starts a new item after the character that follows
    // it. For "FROM t", m_p lands on the blank and the marks on t.
    void skip(int n)
    {
        m_p += n;
        m_itemStart = m_equalsMark = m_wordMark = m_p + 1;
    }
    // Returns false when the scan ends.
    bool blankRule();

    const QString &m_text;
    const int m_len;
    TzkParseList &m_columns;
    TzkParseList &m_tables;
    TzkParseList &m_orderItems;
    QStringList &m_whereTokens;
    QStringList &m_groupItems;
    QStringList &m_havingTokens;
    const QString &m_errorMessage;
    QString &m_viewName;
    TzkParseJoinList *m_joins;
    const bool m_lenient;

    int m_p = 1;
    TzkSQLType m_kind = sqltNone;
    Clause m_clause = Clause::None;
    Literal m_literal = Literal::Outside;
    // Number of parentheses open outside literals. In strict mode blanks and operators act only at
    // depth 0, so a function call or subquery stays in one piece.
    int m_depth = 0;
    int m_itemStart = 1;
    int m_wordMark = 1;
    // Equal to m_itemStart as long as the item has shown no equals sign.
    int m_equalsMark = 1;
    // Join words (LEFT, OUTER, ...) read since the last table item, and
    // whether a JOIN waits for its ON.
    QStringList m_joinWords;
    bool m_join = false;
    // The condition state was entered by ON; it gave tokens.
    bool m_onCondition = false;
    bool m_onTokens = false;
    bool m_restart = false;
    // Values of the row being read; they are matched with the columns when the statement ends.
    QStringList m_values;
};

// Stores one pair. Tables need extra work because the name part may hold several words: for "t AS
// x" it arrives as "t AS" with alias "x", and only the first piece, "t", is kept.
void SqlTableScanner::addParseItem(TzkParseList &list, QString name, QString alias, bool isTables)
{
    if (isTables) {
        // Line breaks become blanks, so that splitAtBlanks finds the words on either side.
        name.replace(QLatin1String("\r\n"), QLatin1String(" "));
        if (name.contains(QLatin1Char(' '))) {
            const QStringList pieces = splitAtBlanks(name);
            name = pieces.first();
            if (alias.isEmpty() || alias.compare(QLatin1String("go"), Qt::CaseInsensitive) == 0)
                alias = pieces.last();
        }
        alias.replace(QLatin1String("\r\n"), QLatin1String(" "));
        alias.remove(QLatin1Char(';'));
        if (alias.contains(QLatin1Char(' ')))
            alias = splitAtBlanks(alias).first();
        // After a comma and a blank the sole word of an item arrives as the alias, with an empty
        // name, so it is moved to the name.
        if (name.isEmpty()) {
            name = alias;
            alias.clear();
        }
        if (name.isEmpty())
            return;
        list.Add(name, alias);
        return;
    }
    if (name.isEmpty() && alias.isEmpty())
        return;
    // The same shift for columns and ordering items: in "a, c" the c arrives as an alias and is
    // stored as a name without one.
    if (name.isEmpty())
        list.Add(alias, QString());
    else
        list.Add(name, alias);
}

// Stores the item or token that ends at m_p according to the current clause. Callers that need the
// single-word case sorted out run adjust first, since a closed item depends on where m_wordMark
// stands.
void SqlTableScanner::closeClause()
{
    switch (m_clause) {
    case Clause::SelectList: pairInto(m_columns); break;
    case Clause::SetList:
        addParseItem(m_columns, text(m_itemStart, m_equalsMark - 1), text(m_equalsMark + 1, m_p - 1), false);
        break;
    case Clause::Tables: pairInto(m_tables); break;
    case Clause::Condition:
    case Clause::Having: addToken(text(m_wordMark, m_p - 1)); break;
    case Clause::GroupList: {
        const QString g = text(m_itemStart, m_p - 1);
        if (!g.isEmpty())
            m_groupItems.append(g);
        break;
    }
    case Clause::OrderList: pairInto(m_orderItems); break;
    default: break;
    }
}

// Handles a run of blanks outside literals: it ends a condition token, moves to the next word and
// changes the clause if that word is a keyword. After an ordinary word m_p stands on its first
// character, so the main loop still scans that word for quotes, commas and operators.
bool SqlTableScanner::blankRule()
{
    if (inConditionOrHaving()) {
        addToken(text(m_wordMark, m_p - 1));
        m_wordMark = m_p;
    }
    while (m_p <= m_len && isBlank(at(m_p)))
        ++m_p;
    if (m_p > m_len)
        return false;

    // Whole words are compared, so a name that merely begins with a keyword is not one. The word
    // stops at a parenthesis, which lets "VALUES(1" be recognised without a blank.
    int end = m_p;
    while (end <= m_len && isWordChar(at(end)))
        ++end;
    QString word = m_text.mid(m_p - 1, end - m_p);
    for (QChar &ch : word)
        ch = QChar(asciiUpper(ch.unicode()));
    // A join word after an ON condition ends it and begins the next join;
    // LEFT( and RIGHT( are functions of the condition.
    if (m_clause == Clause::Condition && m_onCondition && isJoinWord(word) && (end > m_len || isBlank(at(end)))) {
        m_clause = Clause::Tables;
        m_onCondition = false;
        // With all marks on the join word the table item is empty, so the pairInto further down
        // adds nothing.
        m_itemStart = m_wordMark = m_equalsMark = m_p;
    }
    const bool tables = m_clause == Clause::Tables;

    if (word == QLatin1String("FROM")) {
        adjust();
        if (m_clause == Clause::SelectList)
            pairInto(m_columns);
        m_clause = Clause::Tables;
        skip(4);
    } else if (tables && isJoinWord(word)) {
        // The first join word ends the table item before it.
        if (m_joinWords.isEmpty() && !m_join)
            pairInto(m_tables);
        if (word == QLatin1String("JOIN") || word == QLatin1String("APPLY")) {
            // The table before the join is already stored, so Count() is the index the joined
            // table will get: 1 for b in "FROM a JOIN b".
            if (m_joins)
                m_joins->append({joinKind(m_joinWords, word), m_tables.Count(), {}});
            m_joinWords.clear();
            m_join = word == QLatin1String("JOIN");
        } else {
            m_joinWords << word;
        }
        skip(int(word.size()));
    } else if (tables && m_join && word == QLatin1String("ON")) {
        pairInto(m_tables);
        m_join = false;
        beginCondition(true);
        skip(2);
    } else if (word == QLatin1String("WHERE") || word == QLatin1String("GROUP") || word == QLatin1String("ORDER")) {
        adjust();
        // A select list has to be ended by FROM; meeting one of these words first is an error, in
        // lenient mode too.
        if (m_clause == Clause::SelectList)
            fail();
        if (m_clause != Clause::InsertColumns && m_clause != Clause::Values)
            closeClause();
        m_onCondition = false;
        const char16_t first = asciiUpper(at(m_p).unicode());
        if (first == 'W')
            beginCondition(false);
        else
            m_clause = first == 'G' ? Clause::GroupList : Clause::OrderList;
        // WHERE, GROUP and ORDER all have five letters. The BY that follows is skipped by its own
        // rule, so it does not become part of the first item.
        skip(5);
    } else if (word == QLatin1String("HAVING")) {
        adjust();
        if (m_clause == Clause::SelectList || m_clause == Clause::OrderList)
            fail();
        if (m_clause != Clause::InsertColumns && m_clause != Clause::Values)
            closeClause();
        m_onCondition = false;
        m_clause = Clause::Having;
        skip(6);
    } else if (m_kind == sqltUpdate && word == QLatin1String("SET")) {
        adjust();
        if (tables)
            pairInto(m_tables);
        m_clause = Clause::SetList;
        skip(3);
    } else if (word == QLatin1String("INTO")) {
        // The clause stays as it is and only the item starts afresh, so in "INSERT INTO t" the
        // table name does not include INTO.
        skip(4);
    } else if (word.isEmpty() && at(m_p) == QLatin1Char('(') && m_kind == sqltInsert && tables) {
        // Covers a blank before the column list, as in "t (a, b)"; the main loop handles "t(a,
        // b)". The parenthesis is not passed here, so the main loop still counts it in m_depth.
        pairInto(m_tables);
        m_clause = Clause::InsertColumns;
        m_itemStart = m_equalsMark = m_p + 1;
    } else if (m_kind == sqltInsert && word == QLatin1String("VALUES")) {
        if (tables)
            pairInto(m_tables);
        m_clause = Clause::Values;
        skip(6);
    } else if (m_kind == sqltCreateView && word == QLatin1String("AS")) {
        if (tables)
            m_viewName = text(m_wordMark, m_p - 1);
        skip(2);
    } else if (m_kind == sqltCreateView && !m_viewName.isEmpty() && word == QLatin1String("SELECT")) {
        m_clause = Clause::SelectList;
        skip(6);
    } else if (word == QLatin1String("BY")) {
        skip(2);
    } else if (word == QLatin1String("UNION") || word == QLatin1String("INTERSECT") || word == QLatin1String("EXCEPT")
               || word == QLatin1String("FOR")) {
        // Set operators and FOR are not supported and throw in both modes.
        fail();
    } else if (word == QLatin1String("SELECT") || word == QLatin1String("INSERT") || word == QLatin1String("UPDATE")
               || word == QLatin1String("DELETE")) {
        if (m_lenient) {
            // Ends this scan with m_p on the keyword, which is where the next statement is to be
            // read from.
            m_restart = true;
            return false;
        }
    } else if (word == QLatin1String("GO")) {
        if (!m_lenient)
            return false;
    } else if (!(word.isEmpty() && at(m_p) == QLatin1Char(','))) {
        // A comma at the head of the next line ends the item; the item's
        // last word (its alias) keeps its mark.
        m_wordMark = m_p;
    }
    return true;
}

// Looks for the first opening keyword from start on and passes over any text before it, then scans
// until the text ends or blankRule stops it. Without an opening keyword it returns sqltNone and
// leaves the lists untouched.
TzkSQLType SqlTableScanner::parse(int start, int &restartAt)
{
    restartAt = 0;
    m_p = start;
    struct Opening
    {
        const char *keyword;
        TzkSQLType kind;
        Clause clause;
        int skip; // CREATE VIEW is passed with the character after it
    };
    static const Opening openings[] = {
        {"SELECT", sqltSelect, Clause::SelectList, 6},       {"INSERT", sqltInsert, Clause::Tables, 6},
        {"UPDATE", sqltUpdate, Clause::Tables, 6},           {"DELETE", sqltDelete, Clause::Tables, 6},
        {"CREATE VIEW", sqltCreateView, Clause::Tables, 12},
    };
    while (m_p <= m_len && m_kind == sqltNone) {
        bool found = false;
        for (const Opening &o : openings) {
            if (matchesAt(m_text, m_p - 1, QLatin1StringView(o.keyword))) {
                m_kind = o.kind;
                m_clause = o.clause;
                m_p += o.skip;
                found = true;
                break;
            }
        }
        if (!found)
            ++m_p;
    }
    if (m_kind == sqltNone)
        return sqltNone;
    m_itemStart = m_wordMark = m_equalsMark = m_p;

    while (m_p <= m_len) {
        const QChar c = at(m_p);
        const char16_t u = c.unicode();
        if (u == '[' && m_literal == Literal::Outside) {
            m_literal = Literal::Bracket;
        } else if (m_literal == Literal::Bracket) {
            if (u == ']') {
                // "]]" stands for a "]" inside the name.
                if (at(m_p + 1) == QLatin1Char(']'))
                    ++m_p;
                else
                    m_literal = Literal::Outside;
            }
        } else if (u == '\'' || (u == '"' && !(m_kind == sqltCreateView && m_viewName.isEmpty()))) {
            const Literal mine = u == '\'' ? Literal::Single : Literal::Double;
            if (m_literal == Literal::Outside) {
                if (m_depth == 0 && inConditionOrHaving()) {
                    // N'...' is one token with its prefix.
                    const QString before = text(m_wordMark, m_p - 1);
                    const bool national = mine == Literal::Single && m_wordMark == m_p - 1
                                          && before.compare(QLatin1String("N"), Qt::CaseInsensitive) == 0;
                    // A lone N directly before the quote is left in place, so N'x' becomes one
                    // token; any other text before the quote is a token of its own.
                    if (!national) {
                        addToken(before);
                        m_wordMark = m_p;
                    }
                }
                m_literal = mine;
            } else if (m_literal == mine && at(m_p + 1) == c) {
                // A doubled quote stands for one inside the literal.
                ++m_p;
            } else if (m_literal == mine) {
                if (m_depth == 0 && inConditionOrHaving()) {
                    addToken(text(m_wordMark, m_p));
                    m_wordMark = m_p + 1;
                }
                m_literal = Literal::Outside;
            }
        } else if (u == '(') {
            if (m_literal == Literal::Outside) {
                if (m_depth == 0) {
                    if (m_clause == Clause::Tables && m_kind == sqltInsert) {
                        adjust();
                        pairInto(m_tables);
                        m_clause = Clause::InsertColumns;
                        m_itemStart = m_equalsMark = m_p + 1;
                    } else if (m_clause == Clause::Values) {
                        // Each parenthesised row starts with an empty list, so the count compared
                        // at the end is that of a single row.
                        m_values.clear();
                        m_itemStart = m_equalsMark = m_p + 1;
                    } else if (inConditionOrHaving()) {
                        // The name before the parenthesis is a token and the parenthesis with its
                        // content another: in strict mode "isnull(a, b) = 1" gives isnull, (a, b),
                        // =, 1.
                        addToken(text(m_wordMark, m_p - 1));
                        m_wordMark = m_p;
                    }
                }
                ++m_depth;
            }
        } else if (u == ')') {
            if (m_literal == Literal::Outside) {
                // A closing parenthesis without an opening one is an error in both modes.
                if (--m_depth < 0)
                    fail();
                if (m_depth == 0) {
                    if (inConditionOrHaving()) {
                        addToken(text(m_wordMark, m_p));
                    } else if (m_clause == Clause::InsertColumns) {
                        closeInsertColumn();
                        m_clause = Clause::Values;
                        m_itemStart = m_p + 1;
                    } else if (m_clause == Clause::Values) {
                        closeValue();
                        m_itemStart = m_p + 1;
                    }
                    // What ends in a parenthesis belongs to the name: with the mark behind it,
                    // "count(*) FROM" gives the name "count(*)" and no alias, while a word after
                    // it becomes the alias.
                    m_wordMark = m_p + 1;
                }
            }
        } else if (isOperatorChar(c)) {
            if ((m_literal == Literal::Outside && m_depth == 0) || m_lenient) {
                if (m_clause == Clause::Condition) {
                    addToken(text(m_wordMark, m_p - 1));
                    m_wordMark = m_p;
                    int end = m_p;
                    // Takes the whole run of operator characters, so >= stays one token and a>=1
                    // splits into three even without blanks.
                    while (end <= m_len && isOperatorChar(at(end)))
                        ++end;
                    addToken(text(m_p, end - 1));
                    m_p = m_wordMark = end;
                    continue;
                }
                // Only the first equals sign divides a SET item: in "x = CASE WHEN y = 1 THEN 2
                // END" the name is x and all the rest is its value.
                if (u == '=' && m_equalsMark == m_itemStart)
                    m_equalsMark = m_p;
            }
        } else if (u == ',') {
            // Commas of an insert list stand one parenthesis deep. In strict mode those of a call
            // inside it are deeper and do not split: "(f(1, 2), 3)" holds two values.
            const bool listParen = m_depth == 1 && (m_clause == Clause::InsertColumns || m_clause == Clause::Values);
            if (m_literal == Literal::Outside && (m_depth == 0 || listParen || m_lenient)) {
                adjust();
                switch (m_clause) {
                case Clause::SelectList:
                case Clause::SetList:
                case Clause::Tables:
                case Clause::GroupList:
                case Clause::OrderList: closeClause(); break;
                case Clause::InsertColumns: closeInsertColumn(); break;
                case Clause::Values: closeValue(); break;
                case Clause::Condition:
                    // A comma after an ON condition lists the next table.
                    if (m_onCondition && m_depth == 0) {
                        addToken(text(m_wordMark, m_p - 1));
                        m_clause = Clause::Tables;
                        m_onCondition = false;
                        break;
                    }
                    // A comma outside parentheses in a WHERE condition is an error.
                    fail();
                case Clause::Having: fail();
                default: break;
                }
                m_itemStart = m_equalsMark = m_wordMark = m_p + 1;
            }
        } else if (isBlank(c)) {
            if (m_literal == Literal::Outside && (m_depth == 0 || m_lenient)) {
                if (!blankRule())
                    break;
                continue;
            }
        }
        ++m_p;
    }

    // The last item has no keyword or comma after it, so it is closed here. Insert columns and
    // values are left out because their closing parenthesis has already stored them.
    if (!text(m_itemStart, m_p - 1).isEmpty()) {
        adjust();
        switch (m_clause) {
        case Clause::SelectList:
        case Clause::SetList:
        case Clause::Tables:
        case Clause::GroupList:
        case Clause::OrderList:
        case Clause::Condition:
        case Clause::Having: closeClause(); break;
        default: break;
        }
    }
    // An unclosed quote or bracket is an error in both modes, while lenient mode accepts
    // parentheses still open at the end.
    if (m_literal != Literal::Outside)
        fail();
    if (m_depth > 0 && !m_lenient)
        fail();
    if (m_kind == sqltInsert) {
        // Without a column list the values are stored under empty names. With one, the value at
        // the same position becomes the column's alias, and a differing count throws.
        if (m_columns.Count() == 0) {
            for (const QString &v : std::as_const(m_values))
                m_columns.Add(QString(), v);
        } else {
            if (m_values.size() != m_columns.Count())
                fail();
            for (int i = 0; i < m_columns.Count(); ++i)
                m_columns.SetAlias(i, m_values[i]);
        }
    }
    if (m_restart)
        restartAt = m_p;
    return m_kind;
}

} // namespace

// Appends to the caller's lists without clearing them; ViewName alone is reset. The result is the
// kind of the first statement, even if lenient mode reads more.
TzkSQLType ParseSqlTables(const QString &SQLText, TzkParseList &Columns, TzkParseList &Tables, TzkParseList &OrderItems,
                          QStringList &WhereTokens, QStringList &GroupItems, QStringList &HavingTokens,
                          const QString &ErrorMessage, QString &ViewName, TzkParseJoinList *Joins)
{
    ViewName.clear();
    TzkSQLType result = sqltNone;
    bool first = true;
    int start = 1;
    // A further statement in lenient mode is parsed by the next round, from
    // the word that began it, into the same lists.
    for (;;) {
        // A fresh scanner each round, so the clause, open parentheses and pending join words of
        // one statement do not carry over to the next.
        SqlTableScanner scanner(SQLText, Columns, Tables, OrderItems, WhereTokens, GroupItems, HavingTokens,
                                ErrorMessage, ViewName, Joins);
        int restartAt = 0;
        const TzkSQLType kind = scanner.parse(start, restartAt);
        if (first)
            result = kind;
        first = false;
        // A restart position of 0 means there is no further statement, and demanding progress
        // beyond start keeps the loop from repeating itself.
        if (restartAt <= start)
            break;
        ViewName.clear();
        start = restartAt;
    }
    return result;
}

// Marks the rows of the failed statement, unless the user has a selection of their own.
// RunSelected may be null; if given, it remembers that the selection was made here, so the next
// call may replace it although the selected text is no longer empty.
void SelectSqlErrorPosition(ISqlErrorSelection *Memo, TFDQuery *Query, const QString &Schema, int FirstRow, int LastRow,
                            const QString &ErrorMessage, bool *RunSelected)
{
    Q_UNUSED(Query);
    Q_UNUSED(Schema);
    Q_UNUSED(ErrorMessage);
    if (!Memo)
        return;
    if ((RunSelected && *RunSelected) || Memo->SelText().isEmpty()) {
        Memo->MultiLineSelect(FirstRow, LastRow);
        if (RunSelected)
            *RunSelected = true;
    }
}
