/*
 * Reads SQL text by its characters and words, without a full parser: it replaces parameter
 * markers, cuts scripts into batches, judges what a batch may do to a transaction, and rewrites
 * procedure calls and inserts. One skipper of literals, quoted names and comments serves most of
 * it, and the token reader behind the word checks is built on it, so words in such places do not
 * count. The scan by lines keeps its own state, because there a literal or comment can run on into
 * the next line. Apart from constant tables, the one thing kept between calls is each thread's
 * memory of recent marker scans.
 */
#include "platform/db/dbsql.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace {

// "@" is not counted here: the callers that take it inside a word test for it themselves, each
// with its own rule on where it may stand.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c == QLatin1Char('#');
}

// Index just past a literal, quoted name or comment starting at i, or i
// itself when none starts there.
qsizetype skipQuoted(QStringView s, qsizetype i)
{
    const qsizetype n = s.size();
    const QChar c = s.at(i);
    if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
        const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
        qsizetype j = i + 1;
        while (j < n) {
            if (s.at(j) == close) {
                // In 'it''s' the quote at index 3 has another behind it, so both are passed over;
                // the one at index 6 stands alone and 7 is returned.
                if (j + 1 < n && s.at(j + 1) == close) {
                    j += 2; // doubled: part of the text
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n; // unterminated: the rest is inside it
    }
    if (c == QLatin1Char('-') && i + 1 < n && s.at(i + 1) == QLatin1Char('-')) {
        qsizetype j = i + 2;
        // The line break is left outside the comment, so a caller that counts lines still meets
        // it.
        while (j < n && s.at(j) != QLatin1Char('\n'))
            ++j;
        return j;
    }
    if (c == QLatin1Char('/') && i + 1 < n && s.at(i + 1) == QLatin1Char('*')) {
        int depth = 1;
        qsizetype j = i + 2;
        while (j < n && depth > 0) {
            if (s.at(j) == QLatin1Char('/') && j + 1 < n && s.at(j + 1) == QLatin1Char('*')) {
                ++depth;
                j += 2;
            } else if (s.at(j) == QLatin1Char('*') && j + 1 < n && s.at(j + 1) == QLatin1Char('/')) {
                --depth;
                j += 2;
            } else {
                ++j;
            }
        }
        return j;
    }
    return i;
}

// The next token of a text from *i on, blanks and comments passed over: its
// type, and *i past it; *start where it began. False at the end. The one
// lexer of the statement readers: SqlTokens makes tokens of it, the
// transaction-word readers read it in place.
bool nextSqlToken(QStringView s, qsizetype *i, qsizetype *start, TSqlToken::TType *type)
{
    const qsizetype n = s.size();
    // "@" belongs to a word here, so a variable such as @commit is one token and does not read as
    // the word COMMIT.
    const auto isWord = [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('@') || c == QLatin1Char('#')
               || c == QLatin1Char('$');
    };
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    while (*i < n) {
        const QChar c = s.at(*i);
        if (c.isSpace()) {
            ++*i;
            continue;
        }
        // Only these two characters can begin a comment. When none begins, as with a minus or a
        // division, the skipper returns the same index and the character becomes a token further
        // down.
        if (c == QLatin1Char('-') || c == QLatin1Char('/')) {
            const qsizetype past = skipQuoted(s, *i);
            if (past != *i) {
                *i = past;
                continue;
            }
        }
        *start = *i;
        // An N is a prefix only when a quote follows at once; otherwise it begins a plain word.
        // The skip then starts at the quote while *start stays on the N, so N'ab' is one token of
        // five characters.
        const bool national =
            (c == QLatin1Char('N') || c == QLatin1Char('n')) && *i + 1 < n && s.at(*i + 1) == QLatin1Char('\'');
        if (c == QLatin1Char('[') || c == QLatin1Char('"') || c == QLatin1Char('\'') || national) {
            *i = skipQuoted(s, national ? *i + 1 : *i);
            *type = c == QLatin1Char('[') || c == QLatin1Char('"') ? TSqlToken::ttName : TSqlToken::ttString;
        } else if (c == QLatin1Char('0') && *i + 1 < n
                   && (s.at(*i + 1) == QLatin1Char('x') || s.at(*i + 1) == QLatin1Char('X'))) {
            *i += 2;
            // Takes word characters and not just hex digits, so a malformed value such as 0x1Fz
            // stays one token and leaves no stray word behind.
            while (*i < n && isWord(s.at(*i)))
                ++*i;
            *type = TSqlToken::ttHex;
        } else if (isDigit(c)) {
            // Digits alone make a number: 1.5 comes out as a number, a mark and a number, and 1e5
            // as a number and the word e5.
            while (*i < n && isDigit(s.at(*i)))
                ++*i;
            *type = TSqlToken::ttNumber;
        } else if (isWord(c)) {
            while (*i < n && isWord(s.at(*i)))
                ++*i;
            *type = TSqlToken::ttWord;
        } else {
            // A mark is one character long, so "<=" gives two of them. Each branch moves *i on by
            // at least one, which is what ends a caller's loop.
            ++*i;
            *type = TSqlToken::ttOther;
        }
        return true;
    }
    return false;
}

// The text inside a quoted token as written (N'...', '...', [...], "..."),
// a doubled closing character standing for itself; one left open runs to
// the end.
QString unquotedToken(QStringView raw)
{
    // front() needs a text that is not empty, which a token has. One that starts with N must be a
    // literal, as a quoted name starts with a bracket or a double quote.
    if (raw.front() == QLatin1Char('N') || raw.front() == QLatin1Char('n'))
        raw = raw.mid(1);
    const QChar close = raw.front() == QLatin1Char('[') ? QLatin1Char(']') : raw.front();
    QString value;
    for (qsizetype j = 1; j < raw.size(); ++j) {
        // [a]]b] gives a]b: the first "]" has a second behind it, so one is added and both are
        // passed, while the last one stands alone and ends the value.
        if (raw.at(j) == close) {
            if (j + 1 < raw.size() && raw.at(j + 1) == close) {
                value += close;
                ++j;
                continue;
            }
            break;
        }
        value += raw.at(j);
    }
    return value;
}

// Copies the text with each ":name" outside quotes and comments turned into "?", and hands the
// names to onMarker in text order, repeats included. "a = :x and b = ':y'" becomes "a = ? and b =
// ':y'" with one call, for x.
template<typename OnMarker>
QString scanMarkers(const QString &sql, OnMarker onMarker)
{
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype skipped = skipQuoted(sql, i);
        if (skipped != i) {
            out.append(QStringView(sql).mid(i, skipped - i));
            i = skipped;
            continue;
        }
        const QChar c = sql.at(i);
        if (c == QLatin1Char(':')) {
            // A double colon, as in geography::Parse, goes over as a pair; taken one at a time,
            // the second colon would make a marker of the name behind it.
            if (i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) {
                out.append(QLatin1String("::"));
                i += 2;
                continue;
            }
            qsizetype j = i + 1;
            // "@" may follow inside a name, as in T-SQL names (":a@b").
            while (j < n && (isNameChar(sql.at(j)) || (j > i + 1 && sql.at(j) == QLatin1Char('@'))))
                ++j;
            // When j has not moved, no name follows the colon, as in "a : b" or ":@x", and the
            // colon is copied as it stands.
            if (j > i + 1) {
                onMarker(sql.mid(i + 1, j - i - 1));
                out.append(QLatin1Char('?'));
                i = j;
                continue;
            }
        }
        out.append(c);
        ++i;
    }
    return out;
}

qsizetype skipBlanksAndComments(const QString &s, qsizetype i)
{
    const qsizetype n = s.size();
    while (i < n) {
        if (s.at(i).isSpace()) {
            ++i;
            continue;
        }
        const QChar c = s.at(i);
        // Only these two characters are handed to skipQuoted, since it would pass over a literal
        // or a quoted name as well, and those must end the walk.
        if ((c == QLatin1Char('-') || c == QLatin1Char('/'))) {
            const qsizetype j = skipQuoted(s, i);
            if (j != i) {
                i = j;
                continue;
            }
        }
        break;
    }
    return i;
}

} // namespace

TDBMarkers ReplaceParamMarkers(const QString &sql)
{
    // A window runs the same text again and again (a statement per row of
    // another list), and scanning a catalogue query costs a noticeable part
    // of its round trip: the last texts of the thread are remembered.
    struct Scanned
    {
        bool used = false;
        QString sql;
        TDBMarkers markers;
    };
    // One set per thread, so no lock is needed, and the result is handed out as a copy that a
    // later scan cannot change.
    thread_local std::array<Scanned, 8> recent;
    thread_local size_t next = 0;
    for (const Scanned &s : recent) {
        // `used` keeps an empty text from matching a slot that was never filled.
        if (s.used && s.sql.size() == sql.size() && s.sql == sql)
            return s.markers;
    }
    // The slots are filled in turn, whatever was asked for last: the ninth new text has next = 8,
    // and 8 % 8 puts it over slot 0.
    Scanned &s = recent[next++ % recent.size()];
    s.sql = sql;
    s.markers = {};
    s.markers.text = scanMarkers(sql, [&](const QString &name) { s.markers.names.append(name); });
    s.used = true;
    return s.markers;
}

// Numbers each bare "?" by its position, so "a = ? or b = '?'" becomes "a = @P1 or b = '?'". A
// marker repeated in the text gets a number of its own each time.
QString NumberDriverMarkers(const QString &sql)
{
    QString out;
    // A one-digit marker grows from one character to three, so the 16 spare characters cover eight
    // of them; with more, the string grows by itself.
    out.reserve(sql.size() + 16);
    int n = 0;
    qsizetype i = 0;
    while (i < sql.size()) {
        const qsizetype skipped = skipQuoted(sql, i);
        if (skipped != i) {
            out.append(QStringView(sql).mid(i, skipped - i));
            i = skipped;
            continue;
        }
        if (sql.at(i) == QLatin1Char('?'))
            out.append(QStringLiteral("@P%1").arg(++n));
        else
            out.append(sql.at(i));
        ++i;
    }
    return out;
}

QStringList ParamNames(const QString &sql)
{
    // Use lines in front are scanned apart: a window sends one query after
    // the use line of each database in turn, and the query's scan is then
    // remembered for all of them.
    QString useBatch, rest;
    QStringList found;
    if (SplitLeadingUse(sql, &useBatch, &rest)) {
        // Scanned directly, without the remembered texts, so that changing use lines do not push
        // other queries out of the slots.
        scanMarkers(useBatch, [&](const QString &name) { found.append(name); });
        found += ReplaceParamMarkers(rest).names;
    } else {
        found = ReplaceParamMarkers(sql).names;
    }
    QStringList names;
    for (const QString &name : std::as_const(found)) {
        // Names that differ only in case are one parameter, and the first spelling is kept: ":Id"
        // followed by ":ID" gives just Id. The order is that of first appearance.
        if (!std::any_of(names.cbegin(), names.cend(),
                         [&](const QString &n) { return n.compare(name, Qt::CaseInsensitive) == 0; }))
            names.append(name);
    }
    return names;
}

// Walks over the USE statements in front and cuts behind the last one: "use a; use b select 1"
// gives "use a; use b" and " select 1". Comments between two of them go with the first part, those
// after the last with the second. On false neither output is written.
bool SplitLeadingUse(const QString &sql, QString *useBatch, QString *rest)
{
    const qsizetype n = sql.size();
    qsizetype end = 0; // end of the last "use" statement found
    qsizetype i = skipBlanksAndComments(sql, 0);
    for (;;) {
        // A blank must follow the word, so a text that begins with a longer name such as user_list
        // is not cut. It also means at least one character stands behind "use", which makes the
        // access at i + 3 valid.
        if (i + 3 >= n || QStringView(sql).mid(i, 3).compare(QLatin1String("use"), Qt::CaseInsensitive) != 0
            || !sql.at(i + 3).isSpace())
            break;
        qsizetype j = i + 3;
        while (j < n && sql.at(j).isSpace())
            ++j;
        if (j >= n)
            break;
        const QChar c = sql.at(j);
        qsizetype k;
        if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
            k = skipQuoted(sql, j);
        } else {
            k = j;
            while (k < n && !sql.at(k).isSpace() && sql.at(k) != QLatin1Char(';'))
                ++k;
        }
        // Nothing was read as a name, as in "use ;": this is no USE statement to cut off, and only
        // those found before it count.
        if (k == j)
            break;
        // An optional ";" on the same line ends the statement.
        qsizetype m = k;
        while (m < n && (sql.at(m) == QLatin1Char(' ') || sql.at(m) == QLatin1Char('\t')))
            ++m;
        if (m < n && sql.at(m) == QLatin1Char(';'))
            k = m + 1;
        end = k;
        i = skipBlanksAndComments(sql, k);
    }
    if (end == 0)
        return false;
    *useBatch = sql.left(end);
    *rest = sql.mid(end);
    return true;
}

// True for a text that begins with SELECT or WITH and holds none of the refused words outside
// quotes and comments. It leans towards false: a column called next is enough to refuse the text,
// while [next] is skipped as a quoted name.
bool IsRepeatableSql(const QString &sql)
{
    static const QStringList refused = {
        QStringLiteral("into"),        QStringLiteral("insert"),     QStringLiteral("update"),
        QStringLiteral("delete"),      QStringLiteral("merge"),      QStringLiteral("exec"),
        QStringLiteral("execute"),     QStringLiteral("create"),     QStringLiteral("alter"),
        QStringLiteral("drop"),        QStringLiteral("truncate"),   QStringLiteral("grant"),
        QStringLiteral("revoke"),      QStringLiteral("deny"),       QStringLiteral("begin"),
        QStringLiteral("commit"),      QStringLiteral("rollback"),   QStringLiteral("save"),
        QStringLiteral("set"),         QStringLiteral("declare"),    QStringLiteral("use"),
        QStringLiteral("next"),        QStringLiteral("waitfor"),    QStringLiteral("dbcc"),
        QStringLiteral("backup"),      QStringLiteral("restore"),    QStringLiteral("kill"),
        QStringLiteral("openquery"),   QStringLiteral("openrowset"), QStringLiteral("opendatasource"),
        QStringLiteral("reconfigure"), QStringLiteral("shutdown"),   QStringLiteral("writetext"),
        QStringLiteral("updatetext"),  QStringLiteral("bulk"),       QStringLiteral("checkpoint"),
        QStringLiteral("raiserror"),   QStringLiteral("throw"),      QStringLiteral("print"),
        QStringLiteral("if"),          QStringLiteral("while"),      QStringLiteral("goto"),
        QStringLiteral("return"),      QStringLiteral("open"),       QStringLiteral("fetch"),
        QStringLiteral("close"),       QStringLiteral("deallocate"), QStringLiteral("enable"),
        QStringLiteral("disable"),     QStringLiteral("receive"),    QStringLiteral("send"),
    };
    QString useBatch, rest;
    // "use" is itself a refused word, so the lines in front are cut off before the words are read.
    // A text of nothing but USE statements counts as repeatable. The call on the rest works on a
    // shorter text, so it comes to an end.
    if (SplitLeadingUse(sql, &useBatch, &rest))
        return skipBlanksAndComments(rest, 0) == rest.size() || IsRepeatableSql(rest);
    const qsizetype n = sql.size();
    bool first = true;
    for (qsizetype i = 0; i < n;) {
        const qsizetype skipped = skipQuoted(sql, i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        // "@" is part of a word here, so a variable such as @update is compared whole and does not
        // match "update".
        if (!isNameChar(sql.at(i)) && sql.at(i) != QLatin1Char('@')) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && (isNameChar(sql.at(j)) || sql.at(j) == QLatin1Char('@')))
            ++j;
        const QString word = sql.mid(i, j - i);
        // Only the first word has to match. Marks before it are passed over, so "(select 1) union
        // select 2" is judged by its select.
        if (first && word.compare(QLatin1String("select"), Qt::CaseInsensitive) != 0
            && word.compare(QLatin1String("with"), Qt::CaseInsensitive) != 0)
            return false;
        first = false;
        if (refused.contains(word, Qt::CaseInsensitive))
            return false;
        i = j;
    }
    // `first` is still true when no word was found, so an empty text or one of comments only is
    // not repeatable.
    return !first;
}

// The first word must be USE or SET and no later word may be one of the list. Words are compared
// whole, so "set transaction isolation level read committed" passes, although COMMIT is listed,
// and "set @x = (select 1)" does not.
bool IsSessionSettingsOnly(const QString &sql)
{
    // Words that begin, or take part in, a statement that reads or changes
    // something; a SET's option names and values are none of them.
    static const QStringList work = {
        QStringLiteral("SELECT"),    QStringLiteral("INSERT"),      QStringLiteral("UPDATE"),
        QStringLiteral("DELETE"),    QStringLiteral("MERGE"),       QStringLiteral("CREATE"),
        QStringLiteral("ALTER"),     QStringLiteral("DROP"),        QStringLiteral("EXEC"),
        QStringLiteral("EXECUTE"),   QStringLiteral("GRANT"),       QStringLiteral("REVOKE"),
        QStringLiteral("DENY"),      QStringLiteral("TRUNCATE"),    QStringLiteral("BEGIN"),
        QStringLiteral("COMMIT"),    QStringLiteral("ROLLBACK"),    QStringLiteral("SAVE"),
        QStringLiteral("DECLARE"),   QStringLiteral("IF"),          QStringLiteral("WHILE"),
        QStringLiteral("INTO"),      QStringLiteral("DBCC"),        QStringLiteral("BACKUP"),
        QStringLiteral("RESTORE"),   QStringLiteral("BULK"),        QStringLiteral("WAITFOR"),
        QStringLiteral("KILL"),      QStringLiteral("RECONFIGURE"), QStringLiteral("CHECKPOINT"),
        QStringLiteral("OPEN"),      QStringLiteral("FETCH"),       QStringLiteral("UPDATETEXT"),
        QStringLiteral("WRITETEXT"), QStringLiteral("ENABLE"),      QStringLiteral("DISABLE"),
    };
    bool first = true;
    for (const TSqlToken &t : SqlTokens(sql)) {
        if (t.Type != TSqlToken::ttWord)
            continue;
        // The list is in capitals and contains() compares exactly, so the word is raised first.
        const QString word = t.Value.toUpper();
        if (first && word != QLatin1String("USE") && word != QLatin1String("SET"))
            return false;
        first = false;
        if (work.contains(word))
            return false;
    }
    // A text without a single word gives false.
    return !first;
}

namespace {

// One word or mark of a text, as a view into it.
struct TWordToken
{
    // A token built without values is the End token. Its Text is an empty view, which is why
    // IsMark looks at the kind before it calls front(). Text points into the scanned string, so
    // that string must outlive the token.
    enum TKind { End, Word, Name, Mark } Kind = End;
    QStringView Text;

    // Matches bare words only: [commit] comes as a Name and is not taken for the statement.
    bool Is(QLatin1String word) const { return Kind == Word && Text.compare(word, Qt::CaseInsensitive) == 0; }
    bool IsMark(char c) const { return Kind == Mark && Text.front() == QLatin1Char(c); }
    bool IsName() const { return Kind == Name || Kind == Word; }
};

// The words of a text one at a time, read in place by the one lexer:
// literals and numbers passed over, a [bracketed] or "quoted" name one
// token, any other character a mark. A copy is a look-ahead.
class TWordScanner
{
public:
    explicit TWordScanner(QStringView text)
        : m_s(text)
    {
    }
    // Moves on by one word, name or mark per call; once the text is used up, further calls go on
    // returning End.
    TWordToken Next()
    {
        qsizetype start = 0;
        TSqlToken::TType type = TSqlToken::ttOther;
        while (nextSqlToken(m_s, &m_i, &start, &type)) {
            const QStringView text = m_s.mid(start, m_i - start);
            switch (type) {
            case TSqlToken::ttWord: return {TWordToken::Word, text};
            case TSqlToken::ttName: return {TWordToken::Name, text};
            case TSqlToken::ttOther: return {TWordToken::Mark, text};
            // `continue` belongs to the while loop around the switch, so the next token is read
            // and nothing is returned for this one.
            default: continue; // literals and numbers say nothing of a transaction
            }
        }
        return {};
    }

private:
    QStringView m_s;
    qsizetype m_i = 0;
};

template<size_t N>
bool isOneOf(const TWordToken &t, const std::array<QLatin1String, N> &words)
{
    return std::any_of(words.begin(), words.end(), [&](QLatin1String w) { return t.Is(w); });
}

// Whether a batch's first word begins a statement of its own: any other
// first word, or a quoted name, is a procedure called without EXEC.
bool beginsAStatement(const TWordToken &t)
{
    static const std::array statements = {
        QLatin1String("select"),     QLatin1String("insert"),     QLatin1String("update"),
        QLatin1String("delete"),     QLatin1String("merge"),      QLatin1String("with"),
        QLatin1String("create"),     QLatin1String("alter"),      QLatin1String("drop"),
        QLatin1String("truncate"),   QLatin1String("declare"),    QLatin1String("print"),
        QLatin1String("if"),         QLatin1String("while"),      QLatin1String("use"),
        QLatin1String("grant"),      QLatin1String("revoke"),     QLatin1String("deny"),
        QLatin1String("raiserror"),  QLatin1String("waitfor"),    QLatin1String("return"),
        QLatin1String("goto"),       QLatin1String("open"),       QLatin1String("fetch"),
        QLatin1String("close"),      QLatin1String("deallocate"), QLatin1String("readtext"),
        QLatin1String("writetext"),  QLatin1String("updatetext"), QLatin1String("bulk"),
        QLatin1String("dbcc"),       QLatin1String("backup"),     QLatin1String("restore"),
        QLatin1String("checkpoint"), QLatin1String("kill"),       QLatin1String("reconfigure"),
        QLatin1String("shutdown"),   QLatin1String("setuser"),    QLatin1String("revert"),
        QLatin1String("set"),        QLatin1String("begin"),      QLatin1String("commit"),
        QLatin1String("rollback"),   QLatin1String("save"),       QLatin1String("exec"),
        QLatin1String("execute"),    QLatin1String("throw"),      QLatin1String("enable"),
        QLatin1String("disable"),
    };
    // A batch may open with a parenthesis, as "(select 1) union select 2" does; that is a query
    // and not a procedure call.
    return t.IsMark('(') || (t.Kind == TWordToken::Word && isOneOf(t, statements));
}

// What the words of a batch hold for its transaction, literals, quoted
// names and comments skipped.
struct TBatchWords
{
    bool transactionStatement = false; // BEGIN, COMMIT, ROLLBACK or SAVE
    bool callsCode = false;            // a procedure or dynamic SQL, whose statements the words cannot see
    bool namesImplicit = false;        // IMPLICIT_TRANSACTIONS or ANSI_DEFAULTS
};

TBatchWords readBatchWords(const QString &sql)
{
    static const std::array transactionWords = {QLatin1String("begin"), QLatin1String("commit"),
                                                QLatin1String("rollback"), QLatin1String("save")};
    static const std::array implicitOptions = {QLatin1String("implicit_transactions"), QLatin1String("ansi_defaults")};
    // EXEC and EXECUTE that run nothing: the permission (GRANT EXECUTE ON,
    // GRANT SELECT, EXECUTE TO) and the context switch (EXECUTE AS,
    // WITH EXECUTE AS OWNER).
    static const std::array permissionBefore = {QLatin1String("grant"), QLatin1String("deny"), QLatin1String("revoke"),
                                                QLatin1String("with")};
    static const std::array noCallAfter = {QLatin1String("on"), QLatin1String("to"), QLatin1String("as")};
    TBatchWords out;
    TWordScanner words(sql);
    TWordToken t = words.Next();
    // Leading semicolons are dropped so that a batch written as ";with x as ..." is judged by its
    // WITH and not taken for a call.
    while (t.IsMark(';'))
        t = words.Next();
    if (t.Kind == TWordToken::End)
        return out;
    // Decided by the first word before the loop starts: "sp_who" alone sets it, though no EXEC
    // stands in the text. The loop can only set it later on, not clear it.
    out.callsCode = !beginsAStatement(t);
    for (TWordToken previous; t.Kind != TWordToken::End; previous = t, t = words.Next()) {
        if (isOneOf(t, implicitOptions)) {
            out.namesImplicit = true;
        } else if (isOneOf(t, transactionWords)) {
            // A BEGIN that merely opens a block of statements counts here as well, so the answer
            // errs towards saying that the transaction may change.
            out.transactionStatement = true;
        } else if (t.Is(QLatin1String("exec")) || t.Is(QLatin1String("execute"))) {
            // The copy reads the word behind EXEC while the main scanner stays where it is, so the
            // loop still sees that word on its next turn.
            TWordScanner ahead = words;
            const TWordToken next = ahead.Next();
            // "exec p" passes all three tests and is a call. In "grant execute on p to u" the word
            // before rules it out, in "grant select, execute, insert on t to u" the comma behind
            // it, and in "with execute as owner" both neighbours do.
            if (!isOneOf(previous, permissionBefore) && !isOneOf(next, noCallAfter) && !next.IsMark(','))
                out.callsCode = true;
        }
    }
    return out;
}

} // namespace

TTranWords BatchTransactionWords(const QString &sql)
{
    const TBatchWords words = readBatchWords(sql);
    // Asked first because it outranks the other answer: a batch that names IMPLICIT_TRANSACTIONS
    // and also holds a COMMIT gets MaySwitchImplicit.
    if (words.namesImplicit)
        return TTranWords::MaySwitchImplicit;
    return words.transactionStatement || words.callsCode ? TTranWords::MayChange : TTranWords::None;
}

bool BatchCallsCode(const QString &sql)
{
    return readBatchWords(sql).callsCode;
}

// Counts words and does not follow branches or loops: "begin tran; commit; commit" has two commits
// against one begin and gives true. An equal count gives false, whatever the order they stand in.
bool BatchCommitsMoreThanItBegins(const QString &sql)
{
    int commits = 0, begins = 0;
    TWordScanner words(sql);
    for (TWordToken t = words.Next(); t.Kind != TWordToken::End; t = words.Next()) {
        if (t.Is(QLatin1String("commit"))) {
            ++commits;
        } else if (t.Is(QLatin1String("begin"))) {
            // Looks one word ahead, because a BEGIN that opens a block begins no transaction:
            // "begin commit end" counts one commit and no begin.
            TWordScanner ahead = words;
            const TWordToken next = ahead.Next();
            if (next.Is(QLatin1String("tran")) || next.Is(QLatin1String("transaction"))
                || next.Is(QLatin1String("distributed")))
                ++begins;
        }
    }
    return commits > begins;
}

namespace {

bool holdsWord(const QString &sql, QLatin1String word)
{
    TWordScanner words(sql);
    for (TWordToken t = words.Next(); t.Kind != TWordToken::End; t = words.Next())
        if (t.Is(word))
            return true;
    return false;
}

} // namespace

bool BatchMayCommit(const QString &sql)
{
    // Code that the batch calls cannot be read here, so a call counts as a possible commit even
    // when the word is absent.
    return holdsWord(sql, QLatin1String("commit")) || BatchCallsCode(sql);
}

// Judges the batch's own words alone; a ROLLBACK inside a procedure it calls is not seen and gives
// false.
bool BatchRollsBack(const QString &sql)
{
    return holdsWord(sql, QLatin1String("rollback"));
}

bool BatchFailedAtItsCommit(const QString &sql, int number, int line)
{
    // Takes a COMMIT with an optional TRAN, TRANSACTION or WORK, a name and a semicolon: "commit
    // tran t1;" matches, while "commit; select 1" and a COMMIT with a comment behind it do not.
    static const QRegularExpression alone(
        QStringLiteral("^commit(\\s+(tran|transaction|work)(\\s+[@#\\w\\[\\]]+)?)?\\s*;?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    TWordScanner words(sql);
    for (TWordToken t = words.Next(); t.Kind != TWordToken::End; t = words.Next()) {
        if (!t.Is(QLatin1String("commit")))
            continue;
        // The first COMMIT, on a line of its own.
        const qsizetype at = t.Text.data() - sql.constData();
        // A start of -1 would make lastIndexOf search from the end of the text, so index 0 is
        // handled apart. When no break is found, -1 + 1 gives 0, the start of the text.
        const qsizetype lineStart = at == 0 ? 0 : sql.lastIndexOf(QLatin1Char('\n'), at - 1) + 1;
        qsizetype lineEnd = sql.indexOf(QLatin1Char('\n'), at);
        if (lineEnd < 0)
            lineEnd = sql.size();
        if (!QStringView(sql).mid(lineStart, at - lineStart).trimmed().isEmpty()
            || !alone.match(sql.mid(at, lineEnd - at).trimmed()).hasMatch())
            return false;
        const QString before = sql.left(lineStart);
        // A batch of nothing but the COMMIT: whatever failed, it did.
        if (before.trimmed().isEmpty() && QStringView(sql).mid(lineEnd).trimmed().isEmpty())
            return true;
        // Else the server's refusal of a COMMIT (3930: the transaction can
        // no longer commit) at its line, with no code before it that may
        // have committed.
        return number == 3930 && line == int(before.count(QLatin1Char('\n'))) + 1 && !BatchCallsCode(before);
    }
    return false;
}

// Turns "exec ? = dbo.p ?, ? output" into "{? = call dbo.p(?,?)}". The text must be this one call
// with markers as its only arguments; a literal or a named argument gives false, and then neither
// output is written.
bool OdbcProcedureCall(const QString &sql, QString *call, QString *procedure)
{
    const qsizetype n = sql.size();
    qsizetype i = skipBlanksAndComments(sql, 0);
    // Takes the word at i and steps past it, or leaves i alone and returns false. The check of the
    // character behind keeps "exec" from matching the front of a longer name.
    auto word = [&](QLatin1String w) {
        if (i + w.size() > n || QStringView(sql).mid(i, w.size()).compare(w, Qt::CaseInsensitive) != 0)
            return false;
        if (i + w.size() < n && (isNameChar(sql.at(i + w.size())) || sql.at(i + w.size()) == QLatin1Char('@')))
            return false;
        i += w.size();
        return true;
    };
    auto blanks = [&] { i = skipBlanksAndComments(sql, i); };
    if (!word(QLatin1String("execute")) && !word(QLatin1String("exec")))
        return false;
    blanks();
    if (i >= n || sql.at(i) != QLatin1Char('?'))
        return false;
    ++i;
    blanks();
    if (i >= n || sql.at(i) != QLatin1Char('='))
        return false;
    ++i;
    blanks();
    // The name: parts, bracketed, quoted or plain, joined by ".".
    const qsizetype nameStart = i;
    for (;;) {
        if (i >= n)
            return false;
        const QChar c = sql.at(i);
        qsizetype j = i;
        if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
            j = skipQuoted(sql, i);
        } else {
            while (j < n && (isNameChar(sql.at(j)) || (j > i && sql.at(j) == QLatin1Char('@'))))
                ++j;
        }
        // Each part of the name needs at least one character, so a dot with nothing behind it ends
        // in false.
        if (j == i)
            return false;
        i = j;
        if (i < n && sql.at(i) == QLatin1Char('.')) {
            ++i;
            continue;
        }
        break;
    }
    // The name is copied as written, brackets and quotes included, so it can go into the call text
    // unchanged.
    const QString name = sql.mid(nameStart, i - nameStart);
    int markers = 0;
    blanks();
    while (i < n) {
        if (sql.at(i) != QLatin1Char('?'))
            return false;
        ++i;
        ++markers;
        blanks();
        // OUTPUT or OUT is passed over and does not reach the call text, where the argument is
        // just another "?".
        if (word(QLatin1String("output")) || word(QLatin1String("out")))
            blanks();
        // A semicolon may only close the text; a second statement behind it would be lost in the
        // call, so it gives false.
        if (i < n && sql.at(i) == QLatin1Char(';')) {
            ++i;
            blanks();
            if (i < n)
                return false;
            break;
        }
        if (i >= n)
            break;
        if (sql.at(i) != QLatin1Char(','))
            return false;
        ++i;
        blanks();
        // A comma must have another argument behind it.
        if (i >= n)
            return false;
    }
    QStringList args;
    // Without arguments the call has no parentheses at all: "{? = call dbo.p}".
    for (int k = 0; k < markers; ++k)
        args << QStringLiteral("?");
    *call = QStringLiteral("{? = call ") + name
            + (markers ? QLatin1Char('(') + args.join(QLatin1Char(',')) + QLatin1Char(')') : QString())
            + QLatin1Char('}');
    if (procedure)
        *procedure = name;
    return true;
}

namespace {

// The items of a list between `from` and `to`, cut at its top-level commas
// and trimmed.
QStringList topLevelItems(const QString &s, qsizetype from, qsizetype to)
{
    // "a, f(b, c), 'x,y'" gives three items: the comma inside the call stands at depth 1, and the
    // one in the literal is skipped with it. An empty range gives one empty item, not an empty
    // list.
    QStringList items;
    int depth = 0;
    qsizetype start = from;
    for (qsizetype i = from; i < to;) {
        const qsizetype skipped = skipQuoted(s, i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        const QChar c = s.at(i);
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (c == QLatin1Char(',') && depth == 0) {
            items << s.mid(start, i - start).trimmed();
            start = i + 1;
        }
        ++i;
    }
    items << s.mid(start, to - start).trimmed();
    return items;
}

// The index of the ")" that closes the "(" at `open`, or -1.
qsizetype closingParen(const QString &s, qsizetype open)
{
    // `open` must be the index of a "(", which takes the depth to 1 on the first turn. For "((a)
    // b)" and 0, the inner pair goes to 2 and back, and the last character, index 6, is returned.
    int depth = 0;
    for (qsizetype i = open; i < s.size();) {
        const qsizetype skipped = skipQuoted(s, i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        if (s.at(i) == QLatin1Char('('))
            ++depth;
        else if (s.at(i) == QLatin1Char(')') && --depth == 0)
            return i;
        ++i;
    }
    return -1;
}

} // namespace

int MultiRowInsertRows(int paramsPerRow)
{
    constexpr int MaxRows = 1000;
    constexpr int MaxParams = 2100;
    // Both limits hold at once: 7 parameters a row allow 2100 / 7 = 300 rows, and 1 parameter
    // would allow 2100 but is held to 1000. A row of more than 2100 gives 0 in the division and is
    // raised to 1, so a caller has at least one row to send.
    return paramsPerRow <= 0 ? MaxRows : qBound(1, MaxParams / paramsPerRow, MaxRows);
}

// Repeats the single VALUES row of an INSERT. For two rows, "insert into t (a) values (?)" becomes
// "insert into t (a) values (?), (?)" from version 10 on, and "insert into t (a) select ? union
// all select ?" below it, since SQL Server takes several rows in one VALUES only from 2008
// (version 10). On false *out is not written.
bool MultiRowInsertText(const QString &sql, int rows, int serverMajorVersion, QString *out)
{
    const qsizetype n = sql.size();
    // Wants a whole word, with no name character on either side, so "values" is not found inside
    // myvalues or values2.
    auto wordAt = [&](qsizetype i, QLatin1String w) {
        return i + w.size() <= n && QStringView(sql).mid(i, w.size()).compare(w, Qt::CaseInsensitive) == 0
               && (i == 0 || !isNameChar(sql.at(i - 1))) && (i + w.size() == n || !isNameChar(sql.at(i + w.size())));
    };
    qsizetype i = skipBlanksAndComments(sql, 0);
    if (!wordAt(i, QLatin1String("insert")) || rows < 1)
        return false;
    // The top-level VALUES and its list; the last parenthesised group
    // before it is the column list when nothing stands between them.
    qsizetype valuesAt = -1, listOpen = -1, columnsOpen = -1, columnsClose = -1;
    while (i < n) {
        const qsizetype skipped = skipQuoted(sql, i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        // A parenthesised group is stepped over whole, so a VALUES inside it is not taken for the
        // statement's own. Each group overwrites the one before, which leaves the last one in
        // front of VALUES.
        if (sql.at(i) == QLatin1Char('(')) {
            const qsizetype close = closingParen(sql, i);
            if (close < 0)
                return false;
            columnsOpen = i;
            columnsClose = close;
            i = close + 1;
            continue;
        }
        if (wordAt(i, QLatin1String("values"))) {
            valuesAt = i;
            // 6 is the length of "values"; a comment may stand between the word and its list.
            listOpen = skipBlanksAndComments(sql, i + 6);
            break;
        }
        ++i;
    }
    if (valuesAt < 0 || listOpen >= n || sql.at(listOpen) != QLatin1Char('('))
        return false;
    const qsizetype listClose = closingParen(sql, listOpen);
    if (listClose < 0)
        return false;
    qsizetype rest = skipBlanksAndComments(sql, listClose + 1);
    if (rest < n && sql.at(rest) == QLatin1Char(';'))
        rest = skipBlanksAndComments(sql, rest + 1);
    if (rest < n) // a second row or another statement
        return false;
    // In "insert top (5) into t values (?)" the last group is "(5)", but "into t" stands between
    // it and VALUES, so it is no column list and is forgotten.
    if (columnsClose >= 0 && skipBlanksAndComments(sql, columnsClose + 1) != valuesAt)
        columnsOpen = columnsClose = -1;
    QStringList values = topLevelItems(sql, listOpen + 1, listClose);
    QString head = sql.left(valuesAt);
    QString text;
    if (serverMajorVersion >= 10) {
        const QString row = QLatin1Char('(') + values.join(QStringLiteral(", ")) + QLatin1Char(')');
        // 7 is the length of "values ", and each row is counted with the two characters of the ",
        // " that joins it to the next.
        text.reserve(head.size() + 7 + qsizetype(rows) * (row.size() + 2));
        text = head + QStringLiteral("values ") + row;
        for (int r = 1; r < rows; ++r)
            text += QStringLiteral(", ") + row;
    } else {
        auto isDefault = [](const QString &v) { return v.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0; };
        // DEFAULT cannot stand in a SELECT list, so the column is left out along with its value
        // and the server fills it in: "(a, b) values (?, default)" becomes "(a) select ?".
        if (std::any_of(values.cbegin(), values.cend(), isDefault)) {
            // Without a column list there is no telling which column to leave out; the same goes
            // for a list whose length differs from that of the values.
            if (columnsOpen < 0)
                return false;
            QStringList columns = topLevelItems(sql, columnsOpen + 1, columnsClose);
            if (columns.size() != values.size())
                return false;
            // Runs from the back, so that a removal does not shift the entries still to be looked
            // at, and the two lists stay in step.
            for (qsizetype k = values.size() - 1; k >= 0; --k) {
                if (isDefault(values.at(k))) {
                    values.removeAt(k);
                    columns.removeAt(k);
                }
            }
            // Nothing left to select: every column takes its default.
            if (values.isEmpty())
                return false;
            head = sql.left(columnsOpen) + QLatin1Char('(') + columns.join(QStringLiteral(", ")) + QStringLiteral(") ");
        }
        const QString row = QStringLiteral("select ") + values.join(QStringLiteral(", "));
        text = head + row;
        for (int r = 1; r < rows; ++r)
            text += QStringLiteral(" union all ") + row;
    }
    *out = text;
    return true;
}

namespace {

// Just these four characters, fewer than QChar::isSpace knows: a GO line with a full-width space
// behind it is not a separator, and a batch holding only such a space is not blank.
bool isBatchBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

bool isBlankText(const QString &s)
{
    for (QChar c : s)
        if (!isBatchBlank(c))
            return false;
    return true;
}

// What is open at a place of a script.
enum class TOpen : char { Nothing, Literal, Bracketed, Quoted, Comment };

// Walks one line from the state before it; returns the state after it and
// sets *opened to true when, on this line, something opened that is still
// open at its end.
TOpen scanLine(const QString &line, TOpen open, int &depth, bool *opened)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(line.utf16());
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = p[i];
        switch (open) {
        case TOpen::Nothing:
            // i steps past c first, so in the tests below p[i] is the character after c, and i < n
            // guards it at the line's end.
            ++i;
            if (c == u'\'') {
                // `opened` is set at each opening and not taken back when that one closes on the
                // same line. Read together with a state other than Nothing it is exact: what is
                // open at the end was then opened on this line.
                open = TOpen::Literal;
                *opened = true;
            } else if (c == u'[') {
                open = TOpen::Bracketed;
                *opened = true;
            } else if (c == u'"') {
                open = TOpen::Quoted;
                *opened = true;
            } else if (c == u'-' && i < n && p[i] == u'-') {
                // A line comment ends with the line, or at a line break held
                // inside it.
                while (i < n && p[i] != u'\n' && p[i] != u'\r')
                    ++i;
            } else if (c == u'/' && i < n && p[i] == u'*') {
                ++i;
                open = TOpen::Comment;
                depth = 1;
                *opened = true;
            }
            break;
        case TOpen::Literal:
        case TOpen::Bracketed:
        case TOpen::Quoted: {
            const char16_t close = open == TOpen::Literal ? u'\'' : open == TOpen::Bracketed ? u']' : u'"';
            while (i < n && p[i] != close)
                ++i;
            // This break only leaves the switch; the loop then ends because i is n, and the state
            // stays open for the next line.
            if (i == n)
                break;
            // The pair is looked for within the line: a quote at its very end closes, even when
            // the next line begins with another one.
            if (i + 1 < n && p[i + 1] == close) {
                i += 2; // doubled: part of the text
                break;
            }
            ++i;
            open = TOpen::Nothing;
            break;
        }
        case TOpen::Comment:
            ++i;
            if (c == u'/' && i < n && p[i] == u'*') {
                ++i;
                ++depth;
            } else if (c == u'*' && i < n && p[i] == u'/') {
                ++i;
                // `depth` lives with the caller and so carries the nesting from line to line; the
                // comment is over only when the outermost one is closed.
                if (--depth == 0)
                    open = TOpen::Nothing;
            }
            break;
        }
    }
    return open;
}

} // namespace

bool IsGoLine(const QString &line)
{
    qsizetype first = 0;
    qsizetype last = line.size();
    while (first < last && isBatchBlank(line[first]))
        ++first;
    while (last > first && isBatchBlank(line[last - 1]))
        --last;
    // Exactly two characters may remain after the trim, in either case: " Go " is a separator,
    // while "go 5", "go;" and "go -- x" are ordinary text.
    return last - first == 2 && (line[first] == u'g' || line[first] == u'G')
           && (line[first + 1] == u'o' || line[first + 1] == u'O');
}

QList<int> ScriptSeparatorLines(const QStringList &Lines, TGoLineRule isGo)
{
    QList<int> separators;
    // Go lines inside something open: separators after all when it is
    // never closed.
    QList<int> inside;
    TOpen open = TOpen::Nothing;
    int depth = 0;
    int openedAt = -1; // the line where what is open now was opened
    for (int i = 0; i < Lines.size(); ++i) {
        const QString &line = Lines[i];
        if (isGo(line)) {
            if (open == TOpen::Nothing) {
                separators.append(i);
                continue;
            }
            // Kept aside and still scanned as text below, since the line is part of whatever is
            // open.
            inside.append(i);
        }
        bool opened = false;
        const TOpen before = open;
        open = scanLine(line, open, depth, &opened);
        if (open != TOpen::Nothing && (before == TOpen::Nothing || opened))
            openedAt = i;
    }
    if (open != TOpen::Nothing) {
        for (int i : std::as_const(inside))
            if (i > openedAt)
                separators.append(i);
    }
    return separators;
}

// Where a line is cut depends on the place: in plain code and in comments CR LF, a lone CR and a
// lone LF all cut, but inside a literal or quoted name only CR LF does. A lone CR or LF there
// stays in the line as part of the value.
QStringList SplitScriptLines(const QString &text)
{
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    qsizetype i = 0;
    QChar close; // of the literal or name that is open; null when none
    while (i < n) {
        const QChar c = text[i];
        if (!close.isNull()) {
            if (c == close) {
                if (i + 1 < n && text[i + 1] == close)
                    ++i; // doubled: part of the text
                else
                    close = QChar();
            } else if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') {
                lines += text.mid(start, i - start);
                start = i + 2;
                ++i;
            }
            ++i;
            continue;
        }
        if (c == u'\'' || c == u'"')
            close = c;
        else if (c == u'[')
            close = u']';
        else if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
            // A line comment: its quotes open nothing.
            while (i + 1 < n && text[i + 1] != u'\r' && text[i + 1] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            // The whole comment is read here with its own nesting depth, cutting lines on the way,
            // so a quote inside it opens nothing.
            int depth = 1;
            i += 2;
            while (i < n && depth > 0) {
                if (text[i] == u'/' && i + 1 < n && text[i + 1] == u'*') {
                    ++depth;
                    ++i;
                } else if (text[i] == u'*' && i + 1 < n && text[i + 1] == u'/') {
                    --depth;
                    ++i;
                } else if (text[i] == u'\r' || text[i] == u'\n') {
                    lines += text.mid(start, i - start);
                    if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                        ++i;
                    start = i + 1;
                }
                ++i;
            }
            // i already stands just past the comment; the step at the end of the loop would pass
            // over a character unread.
            continue;
        } else if (c == u'\r' || c == u'\n') {
            lines += text.mid(start, i - start);
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    // A break at the very end adds no empty line: "a" followed by CR LF gives one line, and an
    // empty text gives none.
    if (start < n)
        lines += text.mid(start);
    return lines;
}

QList<bool> ScriptCodeLines(const QStringList &Lines)
{
    QList<bool> code(Lines.size(), false);
    TOpen open = TOpen::Nothing;
    int depth = 0;
    int openedAt = -1;
    for (int i = 0; i < Lines.size(); ++i) {
        // Judged by the state before the line: the line on which a comment opens still counts as
        // code, and the line that closes it does not, even with code behind the end mark.
        code[i] = open == TOpen::Nothing;
        bool opened = false;
        const TOpen before = open;
        open = scanLine(Lines[i], open, depth, &opened);
        if (open != TOpen::Nothing && (before == TOpen::Nothing || opened))
            openedAt = i;
    }
    // Something never closed hides nothing: the lines after its opening count as code, in step
    // with the rule for go lines.
    if (open != TOpen::Nothing)
        for (int i = openedAt + 1; i < Lines.size(); ++i)
            code[i] = true;
    return code;
}

// Gathers the lines between separators and notes the index, from 0, where each batch starts.
// "select 1", "go", "", "go", "select 2" gives two batches, starting at 0 and 4; the blank one
// between them is dropped.
QList<TScriptBatch> SplitScriptBatchesAt(const QStringList &Lines)
{
    QList<TScriptBatch> batches;
    QString text;
    int first = 0;
    auto flush = [&](int next) {
        // A blank batch is left out, but `first` still moves on. Blank lines in front of a batch
        // with content stay in its text, so the text and `first` begin at the same line.
        if (!isBlankText(text))
            batches.append({text, first});
        text.clear();
        first = next;
    };
    const QList<int> separators = ScriptSeparatorLines(Lines);
    // One index is enough to walk the separators beside the lines, because they come in rising
    // order.
    qsizetype s = 0;
    for (int i = 0; i < Lines.size(); ++i) {
        if (s < separators.size() && separators[s] == i) {
            ++s;
            flush(i + 1);
            continue;
        }
        text += Lines[i];
        text += QLatin1String("\r\n");
    }
    flush(int(Lines.size()));
    return batches;
}

// Line and column both count from 0, and -1 stands for none. The search ends at the first line
// that holds the character.
int NulCharLine(const QStringList &lines, int *column)
{
    for (int i = 0; i < lines.size(); ++i) {
        const qsizetype at = lines.at(i).indexOf(QChar(u'\0'));
        if (at < 0)
            continue;
        if (column)
            *column = int(at);
        return i;
    }
    if (column)
        *column = -1;
    return -1;
}

int TextLineAt(const QString &text, qsizetype offset)
{
    int line = 1;
    const qsizetype end = std::min(offset, text.size());
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')
            || (c == QLatin1Char('\r') && (i + 1 >= text.size() || text.at(i + 1) != QLatin1Char('\n'))))
            ++line;
    }
    return line;
}

// `line` counts from 1 here, so an index from NulCharLine needs one added; 0 or less leaves the
// line out of the message.
QString NulCharMessage(int line)
{
    QString text = QStringLiteral("SQL に NUL 文字 (U+0000) が含まれているため実行できません。");
    if (line > 0)
        text += QStringLiteral("\n(%1 行目)").arg(line);
    return text;
}

QStringList SplitScriptBatches(const QStringList &Lines)
{
    QStringList batches;
    for (const TScriptBatch &b : SplitScriptBatchesAt(Lines))
        batches << b.Text;
    return batches;
}

QList<TSqlToken> SqlTokens(const QString &s)
{
    QList<TSqlToken> tokens;
    qsizetype i = 0, start = 0;
    TSqlToken t;
    while (nextSqlToken(s, &i, &start, &t.Type)) {
        t.Raw = s.mid(start, i - start);
        // Names and strings get their quotes taken off, so [a]]b] has the value a]b while Raw
        // keeps what was written. The other kinds have the same text in both.
        t.Value = t.Type == TSqlToken::ttName || t.Type == TSqlToken::ttString ? unquotedToken(t.Raw) : t.Raw;
        tokens << t;
    }
    return tokens;
}

// Lists the lines, from 0, on which a "--" comment starts. Such marks inside a literal, a quoted
// name or a block comment do not count, because those are skipped whole.
QList<int> SqlLineCommentLines(const QString &text)
{
    QList<int> lines;
    int line = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype past = skipQuoted(text, i);
        if (past == i) {
            if (text.at(i++) == QLatin1Char('\n'))
                ++line;
            continue;
        }
        // A minus moves the skipper only when it begins a line comment, so the first character is
        // enough to tell the kinds apart.
        if (text.at(i) == QLatin1Char('-'))
            lines << line;
        // A literal or block comment can span lines, and its breaks must be counted or later line
        // numbers fall short. A line comment ends before its own break, which the branch above
        // counts.
        line += int(QStringView(text).mid(i, past - i).count(QLatin1Char('\n')));
        i = past;
    }
    return lines;
}

// Like the reader's other methods, it steps on only when the token matches; on false the position
// stays, so a caller can try one alternative after another. A quoted name such as [on] does not
// match.
bool TSqlTokenReader::Word(const char *word)
{
    if (AtEnd() || m_t.at(m_i).Type != TSqlToken::ttWord
        || m_t.at(m_i).Value.compare(QLatin1String(word), Qt::CaseInsensitive) != 0)
        return false;
    ++m_i;
    return true;
}

bool TSqlTokenReader::Char(char c)
{
    if (AtEnd() || m_t.at(m_i).Type != TSqlToken::ttOther || m_t.at(m_i).Raw != QLatin1Char(c))
        return false;
    ++m_i;
    return true;
}

bool TSqlTokenReader::Name(QString *out)
{
    // A bare word is taken whatever it says, keywords included, so a caller must test for the
    // keywords it expects before it asks for a name.
    if (AtEnd() || (m_t.at(m_i).Type != TSqlToken::ttWord && m_t.at(m_i).Type != TSqlToken::ttName))
        return false;
    *out = m_t.at(m_i++).Value;
    return true;
}

// The result points into the token list and is no copy, so it holds only while that list does;
// null means the end or a token of another kind.
const TSqlToken *TSqlTokenReader::Take(TSqlToken::TType type)
{
    if (AtEnd() || m_t.at(m_i).Type != type)
        return nullptr;
    return &m_t.at(m_i++);
}

bool TSqlTokenReader::OnOff(std::optional<bool> *out)
{
    // Word() itself takes the token when it matches, so nothing more has to be stepped over; on
    // false *out keeps its value.
    if (Word("ON"))
        *out = true;
    else if (Word("OFF"))
        *out = false;
    else
        return false;
    return true;
}
