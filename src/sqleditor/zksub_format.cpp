#include "sqleditor/zksub_format.h"

#include "core/zkoption.h"
#include "sqleditor/zksub_reserve.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Clause states of a statement.
enum : int {
    csNone = 0,
    csSelect = 1,
    csSet = 2,
    csInsertColumns = 3,
    csValues = 4,
    csTables = 5,
    csCondition = 6,
    csGroupBy = 7,
    csHaving = 8,
    csOrderBy = 9,
};

// Statement kinds.
enum : int { skNone = 0, skSelect = 1, skInsert = 2, skUpdate = 3, skDelete = 4 };

bool isDelimiter(QChar c)
{
    switch (c.unicode()) {
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '"':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ',':
    case '-':
    case '/':
    case ';':
    case '<':
    case '=':
    case '>': return true;
    default: return false;
    }
}

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r';
}

bool isSpace(QChar c)
{
    return c.unicode() == ' ' || c.unicode() == '\t';
}

bool isLineBreak(QChar c)
{
    return c.unicode() == '\n' || c.unicode() == '\r';
}

// A character that belongs to a word of the output.
bool isWordChar(QChar c)
{
    return !c.isNull() && !isDelimiter(c);
}

bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// Per UTF-16 unit: "straße" must keep its length and its ß. A unit whose
// other case does not lead back to it keeps its form: raising "ı" gives
// "I", which lowers to "i", so converting it would change the letter, not
// only its case (likewise "ſ", the Kelvin sign, "İ").
QChar upperUnit(QChar c)
{
    const QChar u = c.toUpper();
    return u.toLower() == c ? u : c;
}

QChar lowerUnit(QChar c)
{
    const QChar l = c.toLower();
    return l.toUpper() == c ? l : c;
}

bool equalsAscii(QStringView w, QLatin1StringView keyword)
{
    if (w.size() != keyword.size())
        return false;
    for (qsizetype i = 0; i < w.size(); ++i) {
        char16_t u = w[i].unicode();
        if (u >= 'a' && u <= 'z')
            u -= 32;
        if (u != char16_t(keyword[i].unicode()))
            return false;
    }
    return true;
}

bool endsWithAny(const QString &s, QLatin1StringView chars)
{
    return !s.isEmpty() && chars.contains(s.back());
}

// Where the bracketed name that opens at `from` ends: after its "]" ("]]"
// stands for one inside it), or at `end`.
int bracketedNameEnd(QStringView s, int from, int end)
{
    int j = from + 1;
    while (j < end) {
        if (s[j] == QLatin1Char(']')) {
            if (j + 1 < end && s[j + 1] == QLatin1Char(']')) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    return end;
}

// Where the block comment that opens at `from` ends, nested ones included:
// after its "*/", or at `end`, where `depth` tells how many stay open.
int blockCommentEnd(const QString &s, int from, int end, int &depth)
{
    depth = 0;
    int e = from;
    while (e < end) {
        if (s[e] == QLatin1Char('/') && e + 1 < end && s[e + 1] == QLatin1Char('*')) {
            ++depth;
            e += 2;
        } else if (s[e] == QLatin1Char('*') && e + 1 < end && s[e + 1] == QLatin1Char('/')) {
            e += 2;
            if (--depth == 0)
                break;
        } else {
            ++e;
        }
    }
    return e;
}

// ---------------------------------------------------------------- names the server reads by their case

// The names whose letter case reaches what the server returns, found in one
// pass over the text before the layout begins:
// - the column list of OPENJSON ... WITH (...) and OPENXML ... WITH (...):
//   a column without a path or pattern is matched to the JSON's keys or the
//   XML's attributes and elements by its name, exactly;
// - the prefixes WITH XMLNAMESPACES declares (... AS ns): the strings that
//   use them keep theirs, and XML prefixes are compared by case;
// - the column names and aliases of a query that ends in FOR JSON or FOR
//   XML, which become the keys and elements produced, and with AUTO its
//   tables' aliases (a table's name where it has none), after which AUTO
//   names the objects it nests;
// - a member after a column (p.Location.Lat, Location.Lat): the server
//   matches CLR type members by exact case. The column's table is known when
//   the text names it, or its alias, in a FROM, JOIN, UPDATE, INTO, MERGE or
//   USING; a first part that names no table and no schema is the column.
class CaseKeptNames
{
public:
    explicit CaseKeptNames(const QString &text);
    CaseKeptNames() = default;

    // Where the part of the word that starts at `start` keeps its case
    // begins: 0 for the whole word, -1 for none.
    qsizetype keptFrom(int start) const
    {
        const auto it = m_kept.constFind(start);
        return it == m_kept.cend() ? -1 : *it;
    }

private:
    struct Token
    {
        enum Kind : quint8 { Word, Open, Close, Comma, Semicolon, Literal, Operator } kind;
        int start;
        int end;
        int depth; // brackets around it; a bracket itself counts those outside it
        int match; // the other bracket of an Open or Close; -1 for none
    };
    enum class Context : quint8 { None, Expression, Table };
    // A table item's words: the name, then an alias (after AS or not).
    enum class Item : quint8 { Name, Alias, AfterAs, Done };
    struct Frame
    {
        Context context = Context::None;
        Item item = Item::Done;
        bool joined = false;     // the tables came after JOIN, APPLY or USING: their ON is a condition
        bool columnList = false; // INSERT or INTO: a bracket after the name lists columns
        bool hint = false;       // WITH before a bracket: hints or OPENJSON's columns
    };

    void tokenize(const QString &text);
    void walk();
    void keepMembers();
    void keepWithColumns();
    void keepXmlPrefixes();
    void keepForJsonNames();
    void keepSelectList(int from, int to, int depth);

    QStringView text(const Token &t) const { return QStringView(m_text).mid(t.start, t.end - t.start); }
    bool isWord(int i, QLatin1StringView keyword) const
    {
        if (i < 0 || i >= int(m_tokens.size()))
            return false;
        const Token &t = m_tokens[size_t(i)];
        return t.kind == Token::Word && t.end - t.start == keyword.size() && equalsAscii(text(t), keyword);
    }
    template<qsizetype N>
    bool is(int i, const char (&keyword)[N]) const
    {
        return isWord(i, QLatin1StringView(keyword, N - 1));
    }
    // A word that may be a keyword: two to nine ASCII letters.
    bool keywordLike(const Token &t) const;
    // A word that can name something: not a number, a variable or an operator.
    bool isName(int i) const;
    void keep(int i, qsizetype from = 0) { m_kept.insert(m_tokens[size_t(i)].start, from); }
    void addTable(int i);
    void addAlias(int i);

    QString m_text;
    std::vector<Token> m_tokens;
    QHash<int, qsizetype> m_kept; // word start -> where its kept part begins
    // Names case-folded, brackets removed.
    QSet<QString> m_tables;     // tables as written: dbo.places
    QSet<QString> m_qualifiers; // what may stand before a column: places, p, inserted
    QSet<QString> m_tableNames; // tables' last parts alone: places
    QSet<QString> m_schemas;    // parts before a table's name: dbo
    struct TableWord
    {
        int word;
        bool aliased; // an alias follows: AUTO names its objects after that
    };
    std::vector<TableWord> m_tableWords;
    std::vector<int> m_memberWords; // dotted words in expressions
    // FOR, OPENJSON and OPENXML, XMLNAMESPACES: for the passes after the walk.
    std::vector<int> m_forWords;
    std::vector<int> m_withColumnWords;
    std::vector<int> m_namespaceWords;
};

// A name part as the server reads it: brackets removed, "]]" read as "]".
QString unbracketed(QStringView part)
{
    QString r;
    r.reserve(part.size());
    bool bracketed = false;
    for (qsizetype i = 0; i < part.size(); ++i) {
        const QChar c = part[i];
        if (!bracketed && c == QLatin1Char('['))
            bracketed = true;
        else if (bracketed && c == QLatin1Char(']') && i + 1 < part.size() && part[i + 1] == QLatin1Char(']'))
            r += part[++i];
        else if (bracketed && c == QLatin1Char(']'))
            bracketed = false;
        else
            r += c;
    }
    return r;
}

// The parts of a dotted word, brackets removed and case-folded, with where
// each begins; empty when a part is empty (db..t, t.*) or the word is no
// plain name.
std::vector<std::pair<qsizetype, QString>> nameParts(QStringView w)
{
    std::vector<std::pair<qsizetype, QString>> parts;
    const int n = int(w.size());
    int start = 0;
    bool bracketed = false; // the part holds a bracketed name
    for (int i = 0; i <= n; ++i) {
        if (i < n && w[i] == QLatin1Char('[')) {
            i = bracketedNameEnd(w, i, n) - 1;
            bracketed = true;
            continue;
        }
        if (i < n && w[i] == QLatin1Char(':'))
            return {}; // type::Method: the method rule keeps its case
        if (i < n && w[i] != QLatin1Char('.'))
            continue;
        if (i == start)
            return {};
        QString part = bracketed ? unbracketed(w.mid(start, i - start)) : w.mid(start, i - start).toString();
        parts.emplace_back(start, std::move(part).toCaseFolded());
        start = i + 1;
        bracketed = false;
    }
    return parts;
}

CaseKeptNames::CaseKeptNames(const QString &text)
    : m_text(text)
    , m_schemas{QStringLiteral("dbo"), QStringLiteral("sys"), QStringLiteral("information_schema")}
{
    tokenize(text);
    walk();
    keepMembers();
    keepWithColumns();
    keepXmlPrefixes();
    keepForJsonNames();
}

// Words as the formatter reads them (a bracketed name is one word with what
// it holds), brackets, commas and literals; comments are passed over.
void CaseKeptNames::tokenize(const QString &s)
{
    const int n = int(s.size());
    m_tokens.reserve(size_t(n / 4));
    std::vector<int> open;
    int i = 0;
    while (i < n) {
        const QChar c = s[i];
        const QChar next = i + 1 < n ? s[i + 1] : QChar();
        const int depth = int(open.size());
        if (isBlank(c)) {
            ++i;
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            while (i < n && !isLineBreak(s[i]))
                ++i;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            int open = 0;
            i = blockCommentEnd(s, i, n, open);
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const int start = i++;
            while (i < n) {
                if (s[i] == c) {
                    if (i + 1 < n && s[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            m_tokens.push_back({Token::Literal, start, i, depth, -1});
        } else if (c == QLatin1Char('(')) {
            open.push_back(int(m_tokens.size()));
            m_tokens.push_back({Token::Open, i, i + 1, depth, -1});
            ++i;
        } else if (c == QLatin1Char(')')) {
            Token t{Token::Close, i, i + 1, depth > 0 ? depth - 1 : 0, -1};
            if (!open.empty()) {
                t.match = open.back();
                m_tokens[size_t(open.back())].match = int(m_tokens.size());
                open.pop_back();
            }
            m_tokens.push_back(t);
            ++i;
        } else if (c == QLatin1Char(',') || c == QLatin1Char(';')) {
            m_tokens.push_back({c == QLatin1Char(',') ? Token::Comma : Token::Semicolon, i, i + 1, depth, -1});
            ++i;
        } else if (isDelimiter(c)) {
            m_tokens.push_back({Token::Operator, i, i + 1, depth, -1});
            ++i;
        } else {
            const int start = i;
            while (i < n && !isDelimiter(s[i]))
                i = s[i] == QLatin1Char('[') ? bracketedNameEnd(s, i, n) : i + 1;
            m_tokens.push_back({Token::Word, start, i, depth, -1});
        }
    }
}

bool CaseKeptNames::keywordLike(const Token &t) const
{
    if (t.end - t.start < 2 || t.end - t.start > 9)
        return false;
    for (int i = t.start; i < t.end; ++i) {
        const char16_t u = m_text[i].unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')))
            return false;
    }
    return true;
}

bool CaseKeptNames::isName(int i) const
{
    if (i < 0 || i >= int(m_tokens.size()))
        return false;
    const Token &t = m_tokens[size_t(i)];
    if (t.kind != Token::Word)
        return false;
    const QChar c = m_text[t.start];
    return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('#') || c == QLatin1Char('[');
}

void CaseKeptNames::addTable(int i)
{
    const auto parts = nameParts(text(m_tokens[size_t(i)]));
    if (parts.empty())
        return;
    QString whole = parts.front().second;
    for (size_t p = 1; p < parts.size(); ++p)
        whole += QLatin1Char('.') + parts[p].second;
    m_tables.insert(whole);
    m_tableNames.insert(parts.back().second);
    m_qualifiers.insert(parts.back().second);
    if (parts.size() >= 2)
        m_schemas.insert(parts[parts.size() - 2].second);
    m_tableWords.push_back({i, false});
}

void CaseKeptNames::addAlias(int i)
{
    const auto parts = nameParts(text(m_tokens[size_t(i)]));
    if (parts.size() != 1)
        return;
    m_qualifiers.insert(parts.front().second);
    if (!m_tableWords.empty()
        && (m_tableWords.back().word == i - 1 || (m_tableWords.back().word == i - 2 && is(i - 1, "AS"))))
        m_tableWords.back().aliased = true;
    m_tableWords.push_back({i, false});
}

// Follows each bracket level's clause: which words name tables and aliases,
// and which dotted words stand in an expression.
void CaseKeptNames::walk()
{
    m_qualifiers << QStringLiteral("inserted") << QStringLiteral("deleted");
    std::vector<Frame> frames(1);
    bool permission = false; // GRANT, DENY or REVOKE up to its TO or FROM: SELECT and the rest are permissions
    auto enterTables = [](Frame &f, bool joined, bool columnList) {
        f.context = Context::Table;
        f.item = Item::Name;
        f.joined = joined;
        f.columnList = columnList;
        f.hint = false;
    };
    const int n = int(m_tokens.size());
    for (int i = 0; i < n; ++i) {
        const Token &t = m_tokens[size_t(i)];
        Frame &f = frames.back();
        if (t.kind == Token::Open) {
            Frame inner;
            if (f.context == Context::Table) {
                // Hints, OPENJSON's columns, a column list and a derived
                // table name no columns of their own (a SELECT inside gives
                // its context); a table function's arguments are expressions.
                if (!f.hint && !f.columnList && f.item != Item::Name)
                    inner.context = Context::Expression;
                f.hint = false;
            } else {
                inner.context = f.context;
            }
            frames.push_back(inner);
            continue;
        }
        if (t.kind == Token::Close) {
            if (frames.size() > 1)
                frames.pop_back();
            Frame &outer = frames.back();
            // After a derived table or a table function its alias may follow.
            if (outer.context == Context::Table && outer.item == Item::Name)
                outer.item = Item::Alias;
            continue;
        }
        if (t.kind == Token::Semicolon) {
            f = Frame();
            permission = false;
            continue;
        }
        if (t.kind == Token::Comma) {
            if (f.context == Context::Table)
                f.item = Item::Name;
            continue;
        }
        if (t.kind != Token::Word)
            continue;
        // Names, numbers and variables skip the keywords: they are a table's
        // item or an expression's.
        auto keywordRule = [&] {
            if (is(i, "FOR")) {
                m_forWords.push_back(i);
                // The record of a cursor loop (FOR r IN c1 LOOP) qualifies
                // its columns as a table's alias does.
                if (isName(i + 1) && is(i + 2, "IN"))
                    if (const auto parts = nameParts(text(m_tokens[size_t(i + 1)])); parts.size() == 1)
                        m_qualifiers.insert(parts.front().second);
            } else if (is(i, "OPENJSON") || is(i, "OPENXML")) {
                m_withColumnWords.push_back(i);
                return false; // the table function's name: a table item
            } else if (is(i, "SELECT")) {
                if (!permission)
                    f.context = Context::Expression;
            } else if (is(i, "FROM")) {
                if (permission) {
                    permission = false;
                    f.context = Context::None;
                } else {
                    enterTables(f, false, false);
                }
            } else if (is(i, "JOIN") || is(i, "APPLY") || is(i, "USING")) {
                enterTables(f, true, false);
            } else if (is(i, "INTO") || is(i, "INSERT")) {
                if (!permission)
                    enterTables(f, false, true);
            } else if (is(i, "UPDATE") || is(i, "DELETE") || is(i, "MERGE")) {
                if (!permission)
                    enterTables(f, false, false);
            } else if (is(i, "ON")) {
                f.context = f.context == Context::Table && f.joined ? Context::Expression : Context::None;
            } else if (is(i, "WHERE") || is(i, "HAVING") || is(i, "SET") || is(i, "OUTPUT") || is(i, "WHEN")
                       || is(i, "VALUES") || is(i, "GROUP") || is(i, "ORDER")) {
                if (!permission)
                    f.context = Context::Expression;
            } else if (is(i, "WITH")) {
                if (f.context == Context::Table && i + 1 < n && m_tokens[size_t(i + 1)].kind == Token::Open)
                    f.hint = true;
            } else if ((is(i, "GRANT") && !is(i - 1, "WITH")) || is(i, "DENY") || is(i, "REVOKE")) {
                permission = true;
                f.context = Context::None;
            } else if (is(i, "TO") && permission) {
                permission = false;
                f.context = Context::None;
            } else if (is(i, "EXEC") || is(i, "EXECUTE") || is(i, "PRINT") || is(i, "DECLARE") || is(i, "CREATE")
                       || is(i, "ALTER") || is(i, "DROP") || is(i, "TRUNCATE") || is(i, "IF") || is(i, "WHILE")
                       || is(i, "BEGIN") || is(i, "RETURN") || is(i, "GO") || is(i, "USE") || is(i, "RAISERROR")) {
                f.context = Context::None;
            } else {
                return false;
            }
            return true;
        };
        if (keywordLike(t) && keywordRule())
            continue;
        if (is(i, "XMLNAMESPACES")) { // longer than the words keywordLike lets through
            m_namespaceWords.push_back(i);
            continue;
        }
        if (f.context == Context::Table) {
            const bool name = isName(i);
            if (is(i, "AS")) {
                if (f.item == Item::Alias)
                    f.item = Item::AfterAs;
            } else if (is(i, "TOP")) {
                // UPDATE TOP (5) t: the bracket holds no table.
                if (i + 1 < n && m_tokens[size_t(i + 1)].kind == Token::Open && m_tokens[size_t(i + 1)].match > i)
                    i = m_tokens[size_t(i + 1)].match;
            } else if (f.item == Item::Name) {
                if (is(i, "PERCENT") || is(i, "DEFAULT"))
                    continue;
                if (name)
                    addTable(i);
                // A table variable names no qualifier, but its alias may follow.
                if (name || m_text[t.start] == QLatin1Char('@'))
                    f.item = Item::Alias;
            } else if (f.item == Item::AfterAs || (f.item == Item::Alias && !IsDefaultReserveWord(text(t)))) {
                if (name)
                    addAlias(i);
                f.item = Item::Done;
            } else {
                f.item = Item::Done;
            }
        } else if (f.context == Context::Expression && isName(i) && text(t).contains(QLatin1Char('.'))) {
            m_memberWords.push_back(i);
        }
    }
}

void CaseKeptNames::keepMembers()
{
    for (const int i : m_memberWords) {
        const auto parts = nameParts(text(m_tokens[size_t(i)]));
        const int n = int(parts.size());
        if (n < 2)
            continue;
        // How many parts name the column's table: an alias or a table's
        // name, with its schema (and database) where written.
        int qualifier = -1;
        for (int k = std::min(n - 1, 3); k >= 1 && qualifier < 0; --k) {
            if (k == 1) {
                if (m_qualifiers.contains(parts[0].second))
                    qualifier = 1;
                continue;
            }
            QStringList whole;
            for (int p = 0; p < k; ++p)
                whole << parts[size_t(p)].second;
            if (m_tables.contains(whole.join(QLatin1Char('.')))
                || (m_tableNames.contains(parts[size_t(k - 1)].second)
                    && m_schemas.contains(parts[size_t(k - 2)].second)))
                qualifier = k;
        }
        // Neither: schema.object, or an unqualified column.
        if (qualifier < 0)
            qualifier = m_schemas.contains(parts[0].second) ? 2 : 0;
        if (qualifier + 1 < n)
            keep(i, parts[size_t(qualifier + 1)].first);
    }
}

void CaseKeptNames::keepWithColumns()
{
    const int n = int(m_tokens.size());
    for (const int i : m_withColumnWords) {
        if (i + 1 >= n || m_tokens[size_t(i + 1)].kind != Token::Open)
            continue;
        const int close = m_tokens[size_t(i + 1)].match;
        if (close < 0 || !is(close + 1, "WITH") || close + 2 >= n || m_tokens[size_t(close + 2)].kind != Token::Open)
            continue;
        const int open = close + 2;
        const int end = m_tokens[size_t(open)].match < 0 ? n : m_tokens[size_t(open)].match;
        const int depth = m_tokens[size_t(open)].depth + 1;
        bool itemStart = true;
        for (int j = open + 1; j < end; ++j) {
            const Token &t = m_tokens[size_t(j)];
            if (t.depth != depth)
                continue;
            // The column's name, whatever word it is (Date, Value, Type).
            if (itemStart && t.kind == Token::Word)
                keep(j);
            itemStart = t.kind == Token::Comma;
        }
    }
}

void CaseKeptNames::keepXmlPrefixes()
{
    const int n = int(m_tokens.size());
    for (const int i : m_namespaceWords) {
        if (i + 1 >= n || m_tokens[size_t(i + 1)].kind != Token::Open)
            continue;
        const int open = i + 1;
        const int end = m_tokens[size_t(open)].match < 0 ? n : m_tokens[size_t(open)].match;
        const int depth = m_tokens[size_t(open)].depth + 1;
        for (int j = open + 2; j < end; ++j)
            if (m_tokens[size_t(j)].depth == depth && m_tokens[size_t(j)].kind == Token::Word && is(j - 1, "AS"))
                keep(j);
    }
}

void CaseKeptNames::keepForJsonNames()
{
    for (const int i : m_forWords) {
        const int depth = m_tokens[size_t(i)].depth;
        if (!(is(i + 1, "JSON") || is(i + 1, "XML")))
            continue;
        // The query it ends: back to the SELECT at its level that no UNION,
        // EXCEPT or INTERSECT joins to one before.
        int start = -1;
        for (int j = i - 1; j >= 0; --j) {
            const Token &t = m_tokens[size_t(j)];
            if (t.depth < depth || (t.depth == depth && t.kind == Token::Semicolon))
                break;
            if (t.depth != depth || !is(j, "SELECT"))
                continue;
            start = j;
            int before = j - 1;
            while (before >= 0 && m_tokens[size_t(before)].depth > depth)
                --before;
            if (!(is(before, "UNION") || is(before, "ALL") || is(before, "EXCEPT") || is(before, "INTERSECT")))
                break;
        }
        if (start < 0)
            continue;
        for (int j = start; j < i; ++j)
            if (m_tokens[size_t(j)].depth == depth && is(j, "SELECT"))
                keepSelectList(j + 1, i, depth);
        // AUTO names the objects it nests after the tables' aliases, or
        // their names.
        if (is(i + 2, "AUTO"))
            for (const TableWord &w : m_tableWords)
                if (!w.aliased && w.word > start && w.word < i && m_tokens[size_t(w.word)].depth == depth)
                    keep(w.word);
    }
}

// The names of a select list's columns: an alias (after AS, after the
// expression, or before "="), or the column a one-word item reads.
void CaseKeptNames::keepSelectList(int from, int to, int depth)
{
    int j = from;
    while (is(j, "DISTINCT") || is(j, "ALL"))
        ++j;
    if (is(j, "TOP")) {
        ++j;
        if (j < to && m_tokens[size_t(j)].kind == Token::Open && m_tokens[size_t(j)].match > j)
            j = m_tokens[size_t(j)].match;
        ++j;
        if (is(j, "PERCENT"))
            ++j;
        if (is(j, "WITH") && is(j + 1, "TIES"))
            j += 2;
    }
    auto takesOperand = [this](int k) {
        static const QLatin1StringView words[] = {
            QLatin1StringView("AND"),     QLatin1StringView("OR"),       QLatin1StringView("NOT"),
            QLatin1StringView("IS"),      QLatin1StringView("LIKE"),     QLatin1StringView("IN"),
            QLatin1StringView("BETWEEN"), QLatin1StringView("CASE"),     QLatin1StringView("WHEN"),
            QLatin1StringView("THEN"),    QLatin1StringView("ELSE"),     QLatin1StringView("ESCAPE"),
            QLatin1StringView("COLLATE"), QLatin1StringView("DISTINCT"), QLatin1StringView("ALL"),
            QLatin1StringView("AS")};
        for (const QLatin1StringView w : words)
            if (isWord(k, w))
                return true;
        return false;
    };
    auto item = [&](const std::vector<int> &units) {
        const int k = int(units.size());
        if (k == 0)
            return;
        const int last = units.back();
        if (k >= 3 && isName(units[0]) && m_tokens[size_t(units[1])].kind == Token::Operator
            && m_text[m_tokens[size_t(units[1])].start] == QLatin1Char('='))
            keep(units[0]);
        if (!isName(last))
            return;
        if (k == 1 || is(units[size_t(k - 2)], "AS")) {
            keep(last);
            return;
        }
        const int before = units[size_t(k - 2)];
        const Token::Kind kind = m_tokens[size_t(before)].kind;
        if (!IsDefaultReserveWord(text(m_tokens[size_t(last)]))
            && (kind == Token::Literal || kind == Token::Open
                || (kind == Token::Word && !takesOperand(before)
                    && m_text[m_tokens[size_t(before)].start].isLetterOrNumber())))
            keep(last);
    };
    std::vector<int> units;
    for (; j < to; ++j) {
        const Token &t = m_tokens[size_t(j)];
        if (t.depth < depth)
            break;
        if (t.depth > depth)
            continue;
        if (t.kind == Token::Semicolon || is(j, "FROM") || is(j, "INTO") || is(j, "WHERE") || is(j, "GROUP")
            || is(j, "HAVING") || is(j, "ORDER") || is(j, "UNION") || is(j, "EXCEPT") || is(j, "INTERSECT")
            || is(j, "FOR") || is(j, "OPTION"))
            break;
        if (t.kind == Token::Comma) {
            item(units);
            units.clear();
            continue;
        }
        // A bracket and what it holds is one unit.
        units.push_back(j);
        if (t.kind == Token::Open && t.match > j)
            j = t.match;
    }
    item(units);
}

bool changesCase(int trans)
{
    return trans == 0 || trans == 1;
}

class SqlFormatter
{
public:
    SqlFormatter(const QString &text, const TFormatOption &option, bool keepCase)
        : m_src(text)
        , m_n(int(text.size()))
        , m_realEnd(int(text.size()))
        , m_opt(option)
        , m_commaAtEnd(option.CommaPos == 1)
        , m_oneLine(option.ItemReturn == 1)
        , m_keepCase(keepCase)
        , m_names(keepCase || !(changesCase(option.ItemTrans) || changesCase(option.ReserveTrans))
                      ? CaseKeptNames()
                      : CaseKeptNames(text))
    {
        m_out.reserve(text.size() + text.size() / 2);
    }

    QString run();

private:
    // ---- source
    QChar at(int i) const { return (i >= 0 && i < m_n) ? m_src[i] : QChar(); }
    bool inComment() const { return m_commentDepth > 0 || m_lineComment; }
    bool inLiteral() const { return m_quote || m_doubleQuote; }
    bool inLiteralOrComment() const { return inComment() || inLiteral(); }
    bool slashAlone(int i) const;
    bool completesComment(int i) const;
    bool isNumberExponent(int i) const;
    bool sticky(int i) const;
    bool stickyBeforeWord() const { return !m_word.isEmpty() && sticky(m_wordStart); }
    bool mergesWithTail(QChar c) const;
    void appendPendingWord(const QString &w);

    // ---- look-ahead
    bool nextIsClauseKeyword(int i);
    bool nextWordIs(int i, QLatin1StringView w, bool overSemicolons = true) const;
    bool nextStartsComment(int i) const;
    bool restOfLineBlank(int i) const;
    bool nextIsComma(int i) const;
    bool blankAllowed() { return !nextIsClauseKeyword(m_p + 1) && !nextIsComma(m_p + 1); }

    // ---- output
    void put(QStringView s, bool raw = false);
    void putRaw(QStringView s) { put(s, true); }
    void putSourceChar(QChar c, bool raw);
    void lineBreak() { put(u"\r\n"); }
    void flushPending()
    {
        if (!m_pending.isEmpty()) {
            put(m_pending);
            m_pending.clear();
        }
    }
    void flagsFalse() { m_atLineStart = m_indentWritten = false; }
    bool outputAtLineStart() const;
    bool atLineStart() const { return m_atLineStart && outputAtLineStart(); }
    bool outputEndsWithWord(QLatin1StringView w) const;
    void trimOutputEnd();

    // ---- words
    QString indentText() const { return m_indentLevel > 0 ? QString(m_indentLevel, QLatin1Char(' ')) : QString(); }
    QString keywordCase(QStringView w) const;
    // A keyword the formatter writes of its own (GROUP BY, ORDER BY,
    // INSERT INTO): the keyword case of the options in every mode.
    QString ownKeyword(QStringView w) const;
    QString itemCase(QStringView w) const;
    // Where the part of a word that keeps its case begins: after "::", or
    // after the last "." when the word is called; -1 for none.
    qsizetype methodNameStart(QStringView w) const;
    QString padKeyword(const QString &k) const;
    QString continuationPad() const;
    QString continuationLine(bool commaBlank) const
    {
        return indentText() + (commaBlank && !m_commaAtEnd ? QStringLiteral(" ") : QString()) + continuationPad();
    }

    // ---- rules
    void literalRule(QChar c);
    void blockKeywordRule();
    void clauseKeywordRule();
    void startClauseLine(const QString &keyword, bool own = false);
    void startKeywordLine(QStringView keyword);
    void breakUnlessAtLineStart()
    {
        if (!atLineStart())
            lineBreak();
    }
    void breakUnlessRestOfLineBlank()
    {
        if (!restOfLineBlank(m_p)) {
            lineBreak();
            m_atLineStart = true;
        }
    }
    void putBlockKeyword()
    {
        put(keywordCase(m_word));
        flagsFalse();
        m_word.clear();
    }
    void itemRule(QChar c);
    void listItemRule(QChar c);
    void listComma(bool setList = false);
    void continueOnNextLine()
    {
        lineBreak();
        put(continuationLine(false));
        flagsFalse();
    }
    void setItemRule(QChar c);
    void conditionItemRule(QChar c);
    void addConditionDelimiter(QChar c, const QString &word);
    bool plainRule(QChar c);
    void bookkeeping(QChar c);
    bool insertWithoutInto() const;
    void endOpenStatement();
    bool copyListComment(int i);
    void endStatement();

    QString m_src;
    int m_n;
    int m_realEnd; // length of the input; a position past it is the synthetic end
    const TFormatOption m_opt;
    const bool m_commaAtEnd;
    const bool m_oneLine;
    // Text the program wrote: every word it reads keeps its case.
    const bool m_keepCase;
    const CaseKeptNames m_names;

    int m_p = 0;
    QString m_word;
    int m_wordStart = 0;
    QString m_out;
    QString m_pending;
    int m_protectedEnd = 0; // the output before this index holds comment or literal text

    int m_statement = skNone;
    int m_clause = csNone;
    int m_indentLevel = 0;

    bool m_atLineStart = true;
    bool m_indentWritten = false;
    bool m_joinPending = false;
    int m_commentDepth = 0; // block comments nest
    bool m_lineComment = false;
    bool m_quote = false;
    bool m_doubleQuote = false;
    int m_pairEnd = -2; // second character of the last comment mark, so it starts no other
    bool m_inParens = false;
    bool m_listParenSeen = false;
    bool m_afterBetween = false;
    bool m_inException = false;
    bool m_firstWhen = true;
    bool m_afterDeclare = false;
    bool m_topLevel = true;
    bool m_afterFor = false;
    bool m_afterWhile = false;
    bool m_afterCursor = false;

    // The BY of the GROUP BY or ORDER BY line, and the INTO of the INSERT
    // INTO line, that the formatter wrote itself: only that one word of the
    // input is consumed.
    bool m_byPending = false;
    bool m_intoPending = false;
    // GRANT, DENY or REVOKE up to its TO (REVOKE's FROM): SELECT, INSERT,
    // UPDATE and DELETE there are permissions, no statements.
    bool m_permission = false;
    // A line comment ended or a GO stood alone on its line: whatever comes
    // next must start a new line.
    bool m_mustBreak = false;
};

// ---------------------------------------------------------------- source tests

bool SqlFormatter::slashAlone(int i) const
{
    if (at(i) != QLatin1Char('/') || at(i - 1) != QLatin1Char('\n'))
        return false;
    return i + 1 >= m_realEnd || isLineBreak(at(i + 1));
}

bool SqlFormatter::completesComment(int i) const
{
    const QChar c = at(i);
    const QChar before = at(i - 1);
    return (c == QLatin1Char('*') && before == QLatin1Char('/'))
           || (c == QLatin1Char('-') && before == QLatin1Char('-'));
}

// The e or E at i ends a number such as 1.5e (an exponent follows).
bool SqlFormatter::isNumberExponent(int i) const
{
    const QChar e = at(i);
    if (e != QLatin1Char('e') && e != QLatin1Char('E'))
        return false;
    int j = i - 1;
    bool digit = false;
    while (j >= 0 && (isDigit(m_src[j]) || m_src[j] == QLatin1Char('.'))) {
        digit = digit || isDigit(m_src[j]);
        --j;
    }
    return digit && (j < 0 || !isWordChar(m_src[j]));
}

// The characters at i-1 and i form one token that a blank would break
// (!=, <=, +=, a qualified name, an exponent ...).
bool SqlFormatter::sticky(int i) const
{
    if (i <= 0 || i >= m_realEnd)
        return false;
    const char16_t a = m_src[i - 1].unicode();
    const char16_t b = m_src[i].unicode();
    if (b == '=' && QLatin1StringView("!<>+-*/%&^|").contains(QChar(a)))
        return true;
    if ((a == '<' && b == '>') || (a == '!' && (b == '<' || b == '>')))
        return true;
    if (a == '.' || b == '.')
        return true;
    if ((b == '-' || b == '+') && isNumberExponent(i - 1))
        return true;
    if (isDigit(QChar(b)) && (a == '-' || a == '+') && isNumberExponent(i - 2))
        return true;
    return false;
}

// The delimiter at m_p would form, with the character before it in the
// output, a pair that was apart in the input: -- or /* (a comment would
// begin) or two quotes of one kind (two literals would read as one).
bool SqlFormatter::mergesWithTail(QChar c) const
{
    const QString &tail = m_pending.isEmpty() ? m_out : m_pending;
    if (tail.isEmpty() || at(m_p - 1) == tail.back())
        return false;
    const QChar last = tail.back();
    return (c == last && (c == QLatin1Char('-') || c == QLatin1Char('\'') || c == QLatin1Char('"')))
           || (last == QLatin1Char('/') && c == QLatin1Char('*'));
}

// Words in the pending term: two words of the input never run together.
void SqlFormatter::appendPendingWord(const QString &w)
{
    if (!w.isEmpty() && !m_pending.isEmpty() && isWordChar(m_pending.back()) && isWordChar(w[0])
        && w[0] != QLatin1Char('.') && !m_pending.endsWith(QLatin1Char('.')))
        m_pending += QLatin1Char(' ');
    m_pending += w;
}

// ---------------------------------------------------------------- look-ahead

bool SqlFormatter::nextIsClauseKeyword(int i)
{
    while (i < m_n && isBlank(m_src[i]))
        ++i;
    const int start = i;
    // No keyword is longer than six characters: read no further than needed.
    while (i < m_n && !isBlank(m_src[i]) && i - start < 7)
        ++i;
    const QStringView t = QStringView(m_src).mid(start, i - start);
    static const QLatin1StringView keywords[] = {
        QLatin1StringView("SELECT"), QLatin1StringView("FROM"),   QLatin1StringView("WHERE"),
        QLatin1StringView("GROUP"),  QLatin1StringView("ORDER"),  QLatin1StringView("HAVING"),
        QLatin1StringView("RIGHT"),  QLatin1StringView("LEFT"),   QLatin1StringView("INNER"),
        QLatin1StringView("OUTER"),  QLatin1StringView("JOIN"),   QLatin1StringView("INSERT"),
        QLatin1StringView("VALUES"), QLatin1StringView("UPDATE"), QLatin1StringView("SET"),
        QLatin1StringView("DELETE"), QLatin1StringView("UNION"),  QLatin1StringView("FOR"),
    };
    bool result = false;
    for (QLatin1StringView k : keywords) {
        if (equalsAscii(t, k)) {
            result = true;
            break;
        }
    }
    if (!result && m_opt.AndPos == 0 && m_opt.ItemReturn == 0
        && (equalsAscii(t, QLatin1StringView("AND")) || equalsAscii(t, QLatin1StringView("OR"))))
        result = true;
    if (!result && m_clause == csInsertColumns && !t.isEmpty() && t[0] == QLatin1Char('('))
        result = true;
    if (result)
        m_joinPending = false;
    return result;
}

bool SqlFormatter::nextWordIs(int i, QLatin1StringView w, bool overSemicolons) const
{
    auto stop = [overSemicolons](QChar c) { return isBlank(c) || (overSemicolons && c == QLatin1Char(';')); };
    while (i < m_n && stop(m_src[i]))
        ++i;
    const int start = i;
    while (i < m_n && !stop(m_src[i]) && i - start <= w.size())
        ++i;
    const QStringView token = QStringView(m_src).mid(start, i - start);
    if (equalsAscii(token, w))
        return true;
    // Without the skip over semicolons the word may end at any delimiter.
    return !overSemicolons && token.size() == w.size() + 1 && isDelimiter(token.back())
           && equalsAscii(token.left(w.size()), w);
}

bool SqlFormatter::nextStartsComment(int i) const
{
    while (i < m_n && isBlank(m_src[i]))
        ++i;
    const QChar a = at(i);
    const QChar b = at(i + 1);
    return (a == QLatin1Char('-') && b == QLatin1Char('-')) || (a == QLatin1Char('/') && b == QLatin1Char('*'));
}

bool SqlFormatter::restOfLineBlank(int i) const
{
    while (i < m_n && isSpace(m_src[i]))
        ++i;
    return i < m_n && isLineBreak(m_src[i]);
}

bool SqlFormatter::nextIsComma(int i) const
{
    while (i < m_n && isBlank(m_src[i]))
        ++i;
    return at(i) == QLatin1Char(',');
}

// ---------------------------------------------------------------- output

void SqlFormatter::put(QStringView s, bool raw)
{
    if (s.isEmpty())
        return;
    if (m_mustBreak) {
        // Nothing joins the line of a comment that ran to its end.
        while (!s.isEmpty() && isSpace(s[0]))
            s = s.mid(1);
        if (s.isEmpty())
            return;
        if (!isLineBreak(s[0]))
            m_out += QLatin1String("\r\n");
        m_mustBreak = false;
    }
    // Two words of the input never run together, whatever the layout rules
    // decided about the blank between them.
    if (!raw && !m_out.isEmpty() && isWordChar(s[0]) && s[0] != QLatin1Char('.')) {
        const QChar last = m_out.back();
        if (isWordChar(last) || ((last == QLatin1Char('\'') || last == QLatin1Char('"')) && !inLiteral()))
            m_out += QLatin1Char(' ');
    }
    m_out += s;
    if (raw && inLiteralOrComment() && !isLineBreak(m_out.back()))
        m_protectedEnd = int(m_out.size());
}

// The synthetic line break after the last word is never written.
void SqlFormatter::putSourceChar(QChar c, bool raw)
{
    if (m_p >= m_realEnd)
        return;
    if (!raw && m_pending.isEmpty() && mergesWithTail(c))
        put(u" ");
    put(QStringView(&c, 1), raw);
}

bool SqlFormatter::outputAtLineStart() const
{
    qsizetype i = m_out.size();
    while (i > 0 && isSpace(m_out[i - 1]))
        --i;
    return i == 0 || isLineBreak(m_out[i - 1]);
}

bool SqlFormatter::outputEndsWithWord(QLatin1StringView w) const
{
    qsizetype i = m_out.size();
    while (i > 0 && isBlank(m_out[i - 1]))
        --i;
    if (i < w.size())
        return false;
    return equalsAscii(QStringView(m_out).mid(i - w.size(), w.size()), w);
}

void SqlFormatter::trimOutputEnd()
{
    while (m_out.size() > m_protectedEnd && isBlank(m_out.back()))
        m_out.chop(1);
}

// ---------------------------------------------------------------- words

// 0 upper, 1 lower, anything else unchanged. A bracketed name inside the
// word ("a.[OrderID]") keeps its case: it names the object exactly as
// written, and on a case-sensitive database another case names another
// object or none.
QString caseBy(int trans, QStringView w)
{
    if (trans != 0 && trans != 1)
        return w.toString();
    QString r(w.size(), Qt::Uninitialized);
    bool bracketed = false;
    for (qsizetype i = 0; i < w.size(); ++i) {
        const QChar c = w[i];
        if (bracketed) {
            r[i] = c;
            if (c == QLatin1Char(']')) {
                // "]]" stands for a "]" inside the name.
                if (i + 1 < w.size() && w[i + 1] == QLatin1Char(']'))
                    r[++i] = c;
                else
                    bracketed = false;
            }
        } else if (c == QLatin1Char('[')) {
            r[i] = c;
            bracketed = true;
        } else {
            r[i] = trans == 0 ? upperUnit(c) : lowerUnit(c);
        }
    }
    return r;
}

QString SqlFormatter::keywordCase(QStringView w) const
{
    return m_keepCase ? w.toString() : caseBy(m_opt.ReserveTrans, w);
}

QString SqlFormatter::ownKeyword(QStringView w) const
{
    return caseBy(m_opt.ReserveTrans, w);
}

QString SqlFormatter::itemCase(QStringView w) const
{
    if (w.isEmpty())
        return QString();
    if (inLiteralOrComment() || m_keepCase)
        return w.toString();
    const int trans = IsDefaultReserveWord(w) ? m_opt.ReserveTrans : m_opt.ItemTrans;
    // A static method (geography::Point), a method or function called
    // through a dot (.STAsText(, x.value (, dbo.f() and a property of a
    // variable (@g.STSrid) keep their case: the server matches CLR type
    // members by exact case, so an upper-cased one no longer runs. So do
    // the names CaseKeptNames found.
    qsizetype kept = methodNameStart(w);
    const qsizetype named = m_names.keptFrom(m_wordStart);
    if (named >= 0 && (kept < 0 || named < kept))
        kept = named;
    if (kept < 0)
        return caseBy(trans, w);
    return caseBy(trans, w.left(kept)) + w.mid(kept).toString();
}

qsizetype SqlFormatter::methodNameStart(QStringView w) const
{
    // Brackets are passed over: a "." or "::" inside [a.b] is part of a name.
    qsizetype firstDot = -1;
    qsizetype lastDot = -1;
    const int n = int(w.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = w[i];
        if (c == QLatin1Char('[')) {
            i = bracketedNameEnd(w, i, n) - 1;
        } else if (c == QLatin1Char(':') && i + 1 < n && w[i + 1] == QLatin1Char(':')) {
            return i + 2;
        } else if (c == QLatin1Char('.')) {
            if (firstDot < 0)
                firstDot = i;
            lastDot = i;
        }
    }
    if (firstDot < 0)
        return -1;
    // A variable's members (@x.value, @g.STSrid), and those of what a
    // bracket closed (.STBuffer(1).STSrid): neither is ever a table's column.
    if (firstDot == 0 || (w.startsWith(QLatin1Char('@')) && !w.startsWith(QLatin1String("@@"))))
        return firstDot + 1;
    // The word ends at the delimiter at P: a call when the next non-blank is
    // "(", but for the bracket of an INSERT's column list.
    int next = m_p;
    while (next < m_n && isBlank(at(next)))
        ++next;
    if (at(next) == QLatin1Char('(') && !(m_clause == csInsertColumns && !m_listParenSeen))
        return lastDot + 1;
    return -1;
}

QString SqlFormatter::padKeyword(const QString &k) const
{
    const bool allBlank = k.trimmed().isEmpty();
    QString r;
    if (m_clause == csGroupBy || m_clause == csOrderBy) {
        r = (m_opt.ReservePos == 0 || allBlank) ? QLatin1Char(' ') + k : k;
    } else if (k.size() < 6) {
        const QString fill(6 - k.size(), QLatin1Char(' '));
        r = m_opt.ReservePos == 0 ? fill + k : k + fill;
    } else {
        r = k;
    }
    if (!allBlank)
        r += QLatin1Char(' ');
    return r;
}

QString SqlFormatter::continuationPad() const
{
    int n = 0;
    switch (m_clause) {
    case csSelect:
    case csSet:
    case csTables:
    case csCondition:
    case csHaving: n = 6; break;
    case csInsertColumns:
    case csValues: n = 7; break;
    case csGroupBy:
    case csOrderBy: n = 8; break;
    default: return QString();
    }
    if (m_commaAtEnd || ((m_clause == csCondition || m_clause == csHaving) && m_opt.AndPos == 1))
        ++n;
    if ((m_clause == csGroupBy || m_clause == csOrderBy) && m_opt.ReservePos == 0)
        ++n;
    return QString(n, QLatin1Char(' '));
}

// ---------------------------------------------------------------- main loop

QString SqlFormatter::run()
{
    bool endAdded = false;
    for (;;) {
        if (m_p >= m_n) {
            if (m_word.isEmpty() || endAdded)
                break;
            // The last word is handled as if a line break followed it.
            m_src += QLatin1Char('\r');
            ++m_n;
            endAdded = true;
        }
        QChar c = m_src[m_p];
        if (!isDelimiter(c)) {
            if (m_word.isEmpty())
                m_wordStart = m_p;
            if (c == QLatin1Char('[') && !inLiteralOrComment()) {
                // A bracketed name is one word, blanks and keywords inside it
                // included; ]] stands for one ].
                const int j = bracketedNameEnd(m_src, m_p, m_realEnd);
                m_word += QStringView(m_src).mid(m_p, j - m_p);
                m_p = j;
            } else {
                m_word += c;
                ++m_p;
            }
            continue;
        }
        const bool wasInside = inLiteralOrComment();
        if (c == QLatin1Char('\t') && !wasInside) {
            m_src[m_p] = QLatin1Char(' ');
            c = QLatin1Char(' ');
        }
        if (wasInside) {
            literalRule(c);
        } else {
            if (m_statement == skNone)
                blockKeywordRule();
            clauseKeywordRule();
            if (m_statement != skNone)
                itemRule(m_src[m_p]);
        }
        c = m_src[m_p];
        bool skipBookkeeping = false;
        if (m_statement == skNone)
            skipBookkeeping = plainRule(c);
        if (!skipBookkeeping)
            bookkeeping(c);
        ++m_p;
    }
    flushPending();
    if (!m_word.isEmpty())
        putRaw(m_word);
    return m_out;
}

// ---------------------------------------------------------------- rules

void SqlFormatter::literalRule(QChar c)
{
    if (m_statement == skNone)
        return;
    flushPending();
    putRaw(m_word);
    m_word.clear();
    if (m_p >= m_realEnd)
        return;
    if (m_lineComment && isLineBreak(c)) {
        if (c == QLatin1Char('\r') && at(m_p + 1) == QLatin1Char('\n'))
            return;
        m_lineComment = false;
        if (!nextIsClauseKeyword(m_p + 1)) {
            lineBreak();
            put(continuationLine(true));
            flagsFalse();
        } else {
            m_mustBreak = true;
        }
        return;
    }
    // Literals and block comments keep every character, line breaks and
    // the blanks of their continuation lines included.
    putSourceChar(c, true);
    if (c == QLatin1Char('\n'))
        flagsFalse();
}

void SqlFormatter::blockKeywordRule()
{
    if (m_word.isEmpty())
        return;
    const QStringView w = m_word;
    const int indent = m_opt.Indent;
    if (equalsAscii(w, QLatin1StringView("CREATE"))) {
        breakUnlessAtLineStart();
        m_indentLevel = 0;
        m_inException = m_afterDeclare = m_afterFor = m_afterWhile = m_afterCursor = false;
        m_topLevel = m_firstWhen = true;
    } else if (equalsAscii(w, QLatin1StringView("DECLARE"))) {
        m_afterDeclare = true;
        breakUnlessAtLineStart();
        if (!m_topLevel) {
            put(indentText());
            m_indentLevel += indent;
        }
        putBlockKeyword();
        breakUnlessRestOfLineBlank();
    } else if ((equalsAscii(w, QLatin1StringView("IS")) && m_indentLevel == 0)
               || equalsAscii(w, QLatin1StringView("BEGIN"))) {
        const bool begin = equalsAscii(w, QLatin1StringView("BEGIN"));
        if (!begin && m_afterCursor) {
            m_afterCursor = false;
            if (atLineStart()) {
                put(indentText());
                m_indentWritten = true;
            }
            return;
        }
        breakUnlessAtLineStart();
        if (m_topLevel) {
            m_indentLevel = 0;
            if (begin)
                m_topLevel = false;
        } else if (m_afterDeclare) {
            m_indentLevel -= indent;
            put(indentText());
        } else {
            put(indentText());
        }
        m_afterDeclare = false;
        putBlockKeyword();
        breakUnlessRestOfLineBlank();
        m_indentLevel += indent;
    } else if (equalsAscii(w, QLatin1StringView("EXCEPTION"))) {
        m_inException = m_firstWhen = true;
        breakUnlessAtLineStart();
        m_indentLevel -= indent;
        if (!m_indentWritten)
            put(indentText());
        putBlockKeyword();
        breakUnlessRestOfLineBlank();
        m_indentLevel += indent;
    } else if (equalsAscii(w, QLatin1StringView("END"))) {
        breakUnlessAtLineStart();
        m_indentLevel -= indent;
        if (m_inException && !m_firstWhen && !nextWordIs(m_p, QLatin1StringView("IF"))
            && !nextWordIs(m_p, QLatin1StringView("LOOP")))
            m_indentLevel -= indent;
        put(indentText());
        putBlockKeyword();
    } else if (equalsAscii(w, QLatin1StringView("IF")) || equalsAscii(w, QLatin1StringView("LOOP"))) {
        const bool loop = equalsAscii(w, QLatin1StringView("LOOP"));
        if (outputEndsWithWord(QLatin1StringView("END"))) {
            putBlockKeyword();
            int j = m_p;
            while (j < m_realEnd && isSpace(m_src[j]))
                ++j;
            if (j < m_realEnd && m_src[j] == QLatin1Char(';')) {
                put(u";");
                m_src[j] = QLatin1Char(' ');
                m_p = j;
            } else if (j > m_p) {
                m_p = j - 1;
            }
            breakUnlessRestOfLineBlank();
            return;
        }
        if (loop && (m_afterFor || m_afterWhile)) {
            m_afterFor = m_afterWhile = false;
            if (atLineStart()) {
                put(indentText());
                m_indentWritten = true;
            }
        } else {
            breakUnlessAtLineStart();
            put(indentText());
            m_indentWritten = true;
        }
        const QString original = m_word;
        m_word = itemCase(original);
        if (loop) {
            m_indentLevel += indent;
            if (!restOfLineBlank(m_p)) {
                put(keywordCase(original));
                lineBreak();
                put(indentText());
                m_atLineStart = m_indentWritten = true;
                m_word.clear();
            }
        }
    } else if (equalsAscii(w, QLatin1StringView("ELSE")) || equalsAscii(w, QLatin1StringView("ELSIF"))) {
        const bool isElse = equalsAscii(w, QLatin1StringView("ELSE"));
        breakUnlessAtLineStart();
        m_indentLevel -= indent;
        if (!m_indentWritten)
            put(indentText());
        put(keywordCase(w));
        flagsFalse();
        if (isElse) {
            breakUnlessRestOfLineBlank();
            m_indentLevel += indent;
        }
        m_word.clear();
    } else if (equalsAscii(w, QLatin1StringView("FOR"))) {
        m_afterFor = true;
    } else if (equalsAscii(w, QLatin1StringView("WHILE"))) {
        m_afterWhile = true;
    } else if (equalsAscii(w, QLatin1StringView("THEN"))) {
        if (atLineStart())
            put(indentText());
        put(keywordCase(w));
        m_indentWritten = false;
        m_word.clear();
        m_indentLevel += indent;
        breakUnlessRestOfLineBlank();
    } else if (equalsAscii(w, QLatin1StringView("CURSOR"))) {
        m_afterCursor = true;
    } else if (m_inException && equalsAscii(w, QLatin1StringView("WHEN"))) {
        if (m_firstWhen)
            m_firstWhen = false;
        else
            m_indentLevel -= indent;
    }
}

void SqlFormatter::startClauseLine(const QString &keyword, bool own)
{
    flushPending();
    lineBreak();
    flagsFalse();
    put(indentText() + padKeyword(own ? ownKeyword(keyword) : keywordCase(keyword)));
    m_word.clear();
}

// A keyword line of its own: VALUES, UPDATE, SET, DELETE, FOR.
void SqlFormatter::startKeywordLine(QStringView keyword)
{
    breakUnlessAtLineStart();
    flagsFalse();
    put(indentText() + padKeyword(keywordCase(keyword)));
    m_word.clear();
}

void SqlFormatter::clauseKeywordRule()
{
    if (m_word.isEmpty())
        return;
    const QString word = m_word;
    const QStringView w = word;
    const int st = m_statement;
    auto is = [w](const char *k) { return equalsAscii(w, QLatin1StringView(k)); };

    if (is("BY") && m_byPending && (st == skSelect || st == skUpdate)
        && (m_clause == csGroupBy || m_clause == csOrderBy)) {
        m_byPending = false;
        m_word.clear();
        return;
    }
    m_byPending = false;
    if (is("INTO") && m_intoPending && st == skInsert) {
        m_intoPending = false;
        m_word.clear();
        return;
    }
    m_intoPending = false;

    if ((is("GRANT") && !outputEndsWithWord(QLatin1StringView("WITH"))) || is("DENY") || is("REVOKE")) {
        if (st != skNone)
            endOpenStatement();
        m_permission = true;
        return;
    }
    if (m_permission) {
        if (is("TO") || is("FROM") || is("GO"))
            m_permission = false;
        if (!is("GO"))
            return;
    }
    // Statements that are never part of another: without a ";" before them
    // they still start their own line, and what follows them on it is theirs.
    if (st != skNone
        && (is("EXEC") || is("EXECUTE") || is("PRINT") || is("RAISERROR") || is("WAITFOR") || is("TRUNCATE")
            || is("ALTER") || is("DROP"))) {
        endOpenStatement();
        return;
    }

    if (is("SELECT")) {
        flushPending();
        m_statement = skSelect;
        m_clause = csSelect;
        if (!m_out.isEmpty()) {
            breakUnlessAtLineStart();
            if (!m_indentWritten)
                put(indentText());
        }
        flagsFalse();
        put(padKeyword(keywordCase(w)));
        m_word.clear();
        m_inParens = false;
    } else if (is("FROM") && (st == skSelect || st == skDelete)) {
        m_clause = csTables;
        startClauseLine(word);
    } else if (is("WHERE")) {
        m_clause = csCondition;
        startClauseLine(word);
        m_afterBetween = false;
        m_pending.clear();
    } else if (is("AND")) {
        m_clause = csCondition;
    } else if (is("OR") && (st == skSelect || st == skUpdate || st == skDelete)) {
        m_clause = csCondition;
    } else if ((is("GROUP") || is("ORDER")) && st == skSelect && nextWordIs(m_p, QLatin1StringView("BY"), false)) {
        // Only GROUP BY and ORDER BY start these clauses; WITHIN GROUP (...)
        // and the like stay items.
        const bool group = is("GROUP");
        m_clause = group ? csGroupBy : csOrderBy;
        startClauseLine(group ? QStringLiteral("GROUP BY") : QStringLiteral("ORDER BY"), true);
        m_byPending = true;
    } else if (is("HAVING") && st == skSelect) {
        m_clause = csHaving;
        startClauseLine(word);
    } else if ((is("LEFT") || is("RIGHT") || is("FULL") || is("CROSS") || is("INNER") || is("OUTER"))
               && st == skSelect) {
        flushPending();
        if (m_joinPending) {
            if (!m_out.endsWith(QLatin1Char(' ')))
                put(u" ");
            put(keywordCase(w));
            m_word.clear();
        } else {
            startClauseLine(word);
        }
        m_joinPending = true;
    } else if (is("JOIN") && st == skSelect) {
        flushPending();
        if (m_joinPending) {
            if (!m_out.endsWith(QLatin1Char(' ')))
                put(u" ");
            put(keywordCase(w) + QLatin1Char(' '));
            m_word.clear();
        } else {
            startClauseLine(word);
        }
        m_joinPending = false;
    } else if (is("ON") && m_joinPending) {
        m_clause = csCondition;
        startClauseLine(word);
    } else if (is("INSERT") && (nextWordIs(m_p, QLatin1StringView("INTO"), false) || insertWithoutInto())) {
        const bool into = nextWordIs(m_p, QLatin1StringView("INTO"), false);
        flushPending();
        m_statement = skInsert;
        m_clause = csInsertColumns;
        breakUnlessAtLineStart();
        if (!m_indentWritten)
            put(indentText());
        flagsFalse();
        m_word.clear();
        put(padKeyword(into ? ownKeyword(u"INSERT INTO") : keywordCase(w)));
        m_listParenSeen = false;
        m_intoPending = into;
    } else if (is("VALUES") && st == skInsert) {
        flushPending();
        m_clause = csValues;
        startKeywordLine(w);
        m_listParenSeen = false;
    } else if ((is("UPDATE") && !outputEndsWithWord(QLatin1StringView("FOR"))) || (is("SET") && st == skUpdate)
               || is("DELETE")) {
        flushPending();
        if (is("UPDATE")) {
            m_statement = skUpdate;
            m_clause = csTables;
        } else if (is("SET")) {
            m_clause = csSet;
        } else {
            m_statement = skDelete;
            m_clause = csTables;
        }
        startKeywordLine(w);
        m_pending.clear();
    } else if (is("UNION")) {
        m_statement = skSelect;
        m_clause = csSelect;
        startClauseLine(word);
    } else if (is("FOR") && (st == skSelect || st == skUpdate)) {
        flushPending();
        startKeywordLine(w);
    } else if (is("GO")) {
        const QChar before = at(m_wordStart - 1);
        const QChar after = m_src[m_p];
        const bool apart = (m_wordStart == 0 || isLineBreak(before) || before == QLatin1Char(' '))
                           && (after == QLatin1Char('\r') || after == QLatin1Char('\n') || after == QLatin1Char(' ')
                               || m_p >= m_realEnd);
        if (apart) {
            flushPending();
            breakUnlessAtLineStart();
            flagsFalse();
            put(indentText() + word);
            m_word.clear();
            // A batch separator must stay alone on its line.
            if (m_p >= m_realEnd || restOfLineBlank(m_p))
                m_mustBreak = true;
        }
    }
}

void SqlFormatter::itemRule(QChar c)
{
    switch (m_clause) {
    case csSet: setItemRule(c); break;
    case csCondition:
    case csHaving: conditionItemRule(c); break;
    default: listItemRule(c); break;
    }
}

// In the SET list the line after a comma at the end counts as begun.
void SqlFormatter::listComma(bool setList)
{
    if (m_oneLine) {
        put(u", ");
    } else if (m_commaAtEnd) {
        put(u",");
        copyListComment(m_p);
        if (!restOfLineBlank(m_p) && !nextStartsComment(m_p + 1)) {
            continueOnNextLine();
            m_atLineStart = setList;
        }
    } else {
        continueOnNextLine();
        put(u",");
        copyListComment(m_p + 1);
    }
}

void SqlFormatter::listItemRule(QChar c)
{
    if (m_out.endsWith(QLatin1Char(')')) && !(m_word.startsWith(QLatin1Char('.'))))
        put(u" ");
    put(itemCase(m_word));
    m_word.clear();

    switch (c.unicode()) {
    case ',':
        if (!m_inParens || ((m_clause == csInsertColumns || m_clause == csValues) && !m_listParenSeen))
            listComma();
        else
            put(u", ");
        break;
    case '(':
        if (m_clause == csInsertColumns && !copyListComment(m_p)) {
            lineBreak();
            put(indentText() + QString(7, QLatin1Char(' ')));
            flagsFalse();
        }
        put(u"(");
        break;
    case ')':
        if (m_clause == csInsertColumns) {
            copyListComment(m_p);
            put(u")");
            if (!restOfLineBlank(m_p + 1)) {
                lineBreak();
                m_atLineStart = true;
            }
        } else {
            put(u")");
        }
        break;
    case ' ':
        if (!endsWithAny(m_out, QLatin1StringView(" ,")) && (blankAllowed() || m_inParens))
            put(u" ");
        break;
    case '\n':
        if (nextStartsComment(m_p + 1) && !atLineStart()) {
            lineBreak();
            put(continuationLine(true));
            m_atLineStart = true;
            m_indentWritten = false;
        } else if (!endsWithAny(m_out, QLatin1StringView(" ,")) && !nextIsComma(m_p + 1)
                   && (blankAllowed() || !nextIsClauseKeyword(m_p + 1))) {
            put(u" ");
        }
        break;
    case '\r':
    case ';': break;
    case '*': putSourceChar(c, false); break;
    default: {
        const int before = m_p;
        if (!copyListComment(m_p) && m_p == before && !slashAlone(m_p))
            putSourceChar(c, false);
        break;
    }
    }
}

void SqlFormatter::setItemRule(QChar c)
{
    const QString word = m_word;
    if (!word.isEmpty()) {
        if (!m_pending.isEmpty() && !endsWithAny(m_pending, QLatin1StringView(" (-/<>")) && !stickyBeforeWord())
            m_pending += QLatin1Char(' ');
        appendPendingWord(itemCase(word));
        m_word.clear();
    }
    const char16_t u = c.unicode();
    if (!isBlank(c) && u != ',' && u != ';' && !slashAlone(m_p)) {
        if ((!m_pending.isEmpty() && u != '\'' && !equalsAscii(word, QLatin1StringView("N")) && u != '(' && u != ')'
             && !completesComment(m_p) && !m_pending.endsWith(QLatin1Char(' ')) && !sticky(m_p))
            || mergesWithTail(c))
            m_pending += QLatin1Char(' ');
        m_pending += c;
    }
    if (u == ',') {
        flushPending();
        if (m_inParens)
            put(u", ");
        else
            listComma(true);
        m_pending.clear();
    }
    if (u == '\n' && nextStartsComment(m_p + 1))
        m_pending += QLatin1String("\r\n") + continuationLine(true);
}

// The delimiter after a word of a condition joins the pending term.
void SqlFormatter::addConditionDelimiter(QChar c, const QString &word)
{
    const char16_t u = c.unicode();
    if (isBlank(c) || u == ';' || slashAlone(m_p))
        return;
    if ((!m_pending.isEmpty() && u != '(' && u != ')' && !equalsAscii(word, QLatin1StringView("N")) && u != '\''
         && !endsWithAny(m_pending, QLatin1StringView(" (-/<>")) && !completesComment(m_p) && !sticky(m_p))
        || mergesWithTail(c))
        m_pending += QLatin1Char(' ');
    m_pending += c;
}

void SqlFormatter::conditionItemRule(QChar c)
{
    const QString word = m_word;
    const bool andOr = equalsAscii(word, QLatin1StringView("AND")) || equalsAscii(word, QLatin1StringView("OR"));
    if (andOr && m_afterBetween) {
        m_afterBetween = false;
        if (!m_pending.isEmpty() && !endsWithAny(m_pending, QLatin1StringView("();")) && !m_inParens)
            m_pending += QLatin1Char(' ');
        appendPendingWord(itemCase(word));
        m_word.clear();
        addConditionDelimiter(c, word);
    } else if (andOr) {
        flushPending();
        const QString keyword = itemCase(word);
        m_word.clear();
        const int before = m_p;
        if (m_inParens) {
            if (!m_out.endsWith(QLatin1Char(' ')))
                put(u" ");
            put(keyword + QLatin1Char(' '));
        } else if (m_oneLine) {
            put(QLatin1Char(' ') + keyword + QLatin1Char(' '));
        } else if (m_opt.AndPos != 0) {
            put(QLatin1Char(' ') + keyword);
            if (!copyListComment(m_p) && !nextStartsComment(m_p + 1))
                continueOnNextLine();
        } else {
            // AND and OR take the keyword column; a comment after them stays
            // after them.
            lineBreak();
            put(indentText() + padKeyword(keyword));
            flagsFalse();
            copyListComment(m_p);
        }
        m_pending.clear();
        if (m_p == before)
            addConditionDelimiter(c, QString());
    } else if (equalsAscii(word, QLatin1StringView("BETWEEN"))) {
        m_afterBetween = true;
        if (!m_pending.isEmpty() && !m_pending.endsWith(QLatin1Char('(')))
            m_pending += QLatin1Char(' ');
        appendPendingWord(itemCase(word));
        m_word.clear();
        addConditionDelimiter(c, word);
    } else {
        if (!word.isEmpty()) {
            if (!m_pending.isEmpty() && !endsWithAny(m_pending, QLatin1StringView("()[]")) && !stickyBeforeWord())
                m_pending += QLatin1Char(' ');
            appendPendingWord(itemCase(word));
            m_word.clear();
        }
        addConditionDelimiter(c, word);
    }
    if (c == QLatin1Char('\n') && nextStartsComment(m_p + 1))
        m_pending += QLatin1String("\r\n") + continuationLine(true);
}

bool SqlFormatter::plainRule(QChar c)
{
    if (inLiteralOrComment()) {
        putRaw(m_word);
        m_word.clear();
        putSourceChar(c, true);
        m_indentWritten = false;
        return false;
    }
    if (m_atLineStart && !m_out.isEmpty()) {
        // The input's own indentation disappears outside statements.
        if (c == QLatin1Char(' ') && m_word.isEmpty())
            return true;
        if (!m_indentWritten && (!m_word.isEmpty() || !isLineBreak(c)) && (!m_word.isEmpty() || !slashAlone(m_p))) {
            put(indentText());
            m_indentWritten = true;
        }
    }
    if (!m_word.isEmpty()) {
        put(itemCase(m_word));
        m_word.clear();
        m_indentWritten = false;
    }
    const bool skip = (c == QLatin1Char(' ') && m_indentWritten) || (m_out.isEmpty() && c.unicode() < 32)
                      || (m_out.isEmpty() && c == QLatin1Char(' '));
    if (!skip)
        putSourceChar(c, false);
    m_indentWritten = false;
    return false;
}

// INSERT t ...: a table follows (not the AS, a comma or the NOT FOR
// REPLICATION of a trigger's INSERT, nor MERGE's column list).
bool SqlFormatter::insertWithoutInto() const
{
    int i = m_p;
    while (i < m_n && isBlank(m_src[i]))
        ++i;
    const QChar c = at(i);
    if (!(c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('#') || c == QLatin1Char('@')
          || c == QLatin1Char('[')))
        return false;
    for (const char *w : {"AS", "NOT", "ON", "OF", "OR", "AND", "TO"})
        if (nextWordIs(i, QLatin1StringView(w), false))
            return false;
    return true;
}

// A statement without ";" ends where the next begins, on a line of its own;
// the word that begins it is written by the plain rule.
void SqlFormatter::endOpenStatement()
{
    flushPending();
    endStatement();
    if (!outputAtLineStart()) {
        while (m_out.size() > m_protectedEnd && isSpace(m_out.back()))
            m_out.chop(1);
        lineBreak();
    }
    m_atLineStart = true;
    m_indentWritten = false;
}

void SqlFormatter::endStatement()
{
    m_statement = skNone;
    flagsFalse();
    m_afterCursor = false;
    m_byPending = m_intoPending = false;
}

void SqlFormatter::bookkeeping(QChar c)
{
    const char16_t u = c.unicode();
    const QChar before = at(m_p - 1);
    const bool literal = inLiteral();
    if (!literal && !m_lineComment && m_p - 1 != m_pairEnd) {
        if (u == '*' && before == QLatin1Char('/')) {
            ++m_commentDepth;
            m_pairEnd = m_p;
        } else if (u == '/' && before == QLatin1Char('*') && m_commentDepth > 0) {
            --m_commentDepth;
            m_pairEnd = m_p;
        } else if (u == '-' && before == QLatin1Char('-') && m_commentDepth == 0) {
            m_lineComment = true;
            m_pairEnd = m_p;
        }
    }
    const bool comment = inComment();
    if (!comment && !literal) {
        if (u == '(') {
            if ((m_clause == csInsertColumns || m_clause == csValues) && !m_listParenSeen)
                m_listParenSeen = true;
            else
                m_inParens = true;
        } else if (u == ')') {
            m_inParens = false;
        }
    }
    if (!comment) {
        if (u == '\'' && !m_doubleQuote)
            m_quote = !m_quote;
        else if (u == '"' && !m_quote)
            m_doubleQuote = !m_doubleQuote;
    }
    if (m_statement != skNone) {
        if (!comment && !literal) {
            if (u == ';') {
                flushPending();
                put(u";");
                endStatement();
            } else if (u == '/' && slashAlone(m_p)) {
                flushPending();
                trimOutputEnd();
                lineBreak();
                put(u"/");
                flagsFalse();
                endStatement();
            }
        }
    } else {
        if (u == ';' && !comment && !literal)
            m_permission = false;
        const bool lineEnd = u == '\n' || (u == '\r' && at(m_p + 1) != QLatin1Char('\n'));
        m_atLineStart = lineEnd;
        if (lineEnd)
            m_lineComment = false;
    }
    m_word.clear();
}

// Keeps a comment that follows a list comma, AND/OR or a column-list bracket
// on its line. Moves m_p to the last character it copied; true when a line
// break was met (or written), so the caller writes none of its own.
bool SqlFormatter::copyListComment(int i)
{
    m_lineComment = false;
    bool result = false;
    for (;;) {
        int j = i;
        while (j < m_realEnd && isSpace(m_src[j]))
            ++j;
        const QChar a = at(j);
        const QChar b = j + 1 < m_realEnd ? m_src[j + 1] : QChar();
        if (a == QLatin1Char('-') && b == QLatin1Char('-')) {
            int e = j;
            while (e < m_realEnd && !isLineBreak(m_src[e]))
                ++e;
            if (m_pending.isEmpty() && m_out.endsWith(QLatin1Char('-')))
                put(u" "); // a - before it must not join the comment mark
            m_lineComment = true;
            putRaw(QStringView(m_src).mid(j, e - j));
            flagsFalse();
            m_p = e - 1;
            if (e >= m_realEnd)
                return true; // the comment ends the text
            const int lf = (m_src[e] == QLatin1Char('\r') && at(e + 1) == QLatin1Char('\n')) ? e + 1 : e;
            m_lineComment = false;
            m_p = lf;
            if (nextIsClauseKeyword(lf + 1) || (nextIsComma(lf + 1) && !m_commaAtEnd && m_opt.ItemReturn == 0)) {
                m_mustBreak = true;
            } else {
                lineBreak();
                put(continuationLine(true));
                flagsFalse();
            }
            return true;
        }
        if (!(a == QLatin1Char('/') && b == QLatin1Char('*')))
            return result;
        // A block comment, nested ones included, is copied whole.
        int depth = 0;
        const int e = blockCommentEnd(m_src, j, m_realEnd, depth);
        if (depth > 0) {
            // Open to the end of the text: the rest stays as written.
            m_commentDepth = depth;
            putRaw(QStringView(m_src).mid(j, e - j));
            m_p = e - 1;
            return true;
        }
        putRaw(QStringView(m_src).mid(j, e - j));
        m_pairEnd = e - 1;
        flagsFalse();
        m_p = e - 1;
        int k = e;
        while (k < m_realEnd && isSpace(m_src[k]))
            ++k;
        if (k < m_realEnd && isLineBreak(m_src[k])) {
            const int lf = (m_src[k] == QLatin1Char('\r') && at(k + 1) == QLatin1Char('\n')) ? k + 1 : k;
            if (!nextIsClauseKeyword(lf + 1) && !nextStartsComment(lf + 1) && !(nextIsComma(lf + 1) && !m_commaAtEnd)) {
                continueOnNextLine();
                m_p = lf;
            }
            return true;
        }
        // Code or another comment follows on the same line.
        if (k > e)
            put(u" ");
        i = k;
    }
}

} // namespace

QString FormatSqlText(const QString &SQLText)
{
    SqlFormatter formatter(SQLText, FormatOption, false);
    return formatter.run();
}

QString FormatWrittenSql(const QString &SQLText)
{
    SqlFormatter formatter(SQLText, FormatOption, true);
    return formatter.run();
}

QString SqlKeywordCase(const QString &Keyword)
{
    return caseBy(FormatOption.ReserveTrans, Keyword);
}
