/*
 * Holds the text helpers for SQL names and literals, searching and ordering, script lines, and
 * number and date values. Names are delimited on one shared basis: a test for a well-formed
 * delimited name, one for a regular identifier and the set of reserved keywords. Functions that
 * take positions in the style of CopyByPos count from 1, while the loops inside count from 0. The
 * script cleaners ask ScriptCodeLines first which lines are code, so that names and literals
 * running over several lines stay whole. Conversions from a variant give the caller's default
 * instead of raising an error.
 */
#include "core/zksub_text.h"

#include "core/zkoption.h"
#include "platform/db/dbsql.h"

#include <QDateTime>
#include <QSet>

#include <QtEndian>

#include <pcre.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Narrower than QChar::isSpace: an ideographic or no-break blank stays part of the text.
bool isTrimmedBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// SQL Server's reserved keywords: as names they must be delimited.
const QSet<QString> &reservedKeywords()
{
    // Built at the first call and shared afterwards. The entries are in upper case, so a caller
    // must look a word up in upper case.
    static const QSet<QString> words = [] {
        static const char *const list[] = {
            "ADD",
            "ALL",
            "ALTER",
            "AND",
            "ANY",
            "AS",
            "ASC",
            "AUTHORIZATION",
            "BACKUP",
            "BEGIN",
            "BETWEEN",
            "BREAK",
            "BROWSE",
            "BULK",
            "BY",
            "CASCADE",
            "CASE",
            "CHECK",
            "CHECKPOINT",
            "CLOSE",
            "CLUSTERED",
            "COALESCE",
            "COLLATE",
            "COLUMN",
            "COMMIT",
            "COMPUTE",
            "CONSTRAINT",
            "CONTAINS",
            "CONTAINSTABLE",
            "CONTINUE",
            "CONVERT",
            "CREATE",
            "CROSS",
            "CURRENT",
            "CURRENT_DATE",
            "CURRENT_TIME",
            "CURRENT_TIMESTAMP",
            "CURRENT_USER",
            "CURSOR",
            "DATABASE",
            "DBCC",
            "DEALLOCATE",
            "DECLARE",
            "DEFAULT",
            "DELETE",
            "DENY",
            "DESC",
            "DISK",
            "DISTINCT",
            "DISTRIBUTED",
            "DOUBLE",
            "DROP",
            "DUMP",
            "ELSE",
            "END",
            "ERRLVL",
            "ESCAPE",
            "EXCEPT",
            "EXEC",
            "EXECUTE",
            "EXISTS",
            "EXIT",
            "EXTERNAL",
            "FETCH",
            "FILE",
            "FILLFACTOR",
            "FOR",
            "FOREIGN",
            "FREETEXT",
            "FREETEXTTABLE",
            "FROM",
            "FULL",
            "FUNCTION",
            "GOTO",
            "GRANT",
            "GROUP",
            "HAVING",
            "HOLDLOCK",
            "IDENTITY",
            "IDENTITY_INSERT",
            "IDENTITYCOL",
            "IF",
            "IN",
            "INDEX",
            "INNER",
            "INSERT",
            "INTERSECT",
            "INTO",
            "IS",
            "JOIN",
            "KEY",
            "KILL",
            "LEFT",
            "LIKE",
            "LINENO",
            "LOAD",
            "MERGE",
            "NATIONAL",
            "NOCHECK",
            "NONCLUSTERED",
            "NOT",
            "NULL",
            "NULLIF",
            "OF",
            "OFF",
            "OFFSETS",
            "ON",
            "OPEN",
            "OPENDATASOURCE",
            "OPENQUERY",
            "OPENROWSET",
            "OPENXML",
            "OPTION",
            "OR",
            "ORDER",
            "OUTER",
            "OVER",
            "PERCENT",
            "PIVOT",
            "PLAN",
            "PRECISION",
            "PRIMARY",
            "PRINT",
            "PROC",
            "PROCEDURE",
            "PUBLIC",
            "RAISERROR",
            "READ",
            "READTEXT",
            "RECONFIGURE",
            "REFERENCES",
            "REPLICATION",
            "RESTORE",
            "RESTRICT",
            "RETURN",
            "REVERT",
            "REVOKE",
            "RIGHT",
            "ROLLBACK",
            "ROWCOUNT",
            "ROWGUIDCOL",
            "RULE",
            "SAVE",
            "SCHEMA",
            "SECURITYAUDIT",
            "SELECT",
            "SEMANTICKEYPHRASETABLE",
            "SEMANTICSIMILARITYDETAILSTABLE",
            "SEMANTICSIMILARITYTABLE",
            "SESSION_USER",
            "SET",
            "SETUSER",
            "SHUTDOWN",
            "SOME",
            "STATISTICS",
            "SYSTEM_USER",
            "TABLE",
            "TABLESAMPLE",
            "TEXTSIZE",
            "THEN",
            "TO",
            "TOP",
            "TRAN",
            "TRANSACTION",
            "TRIGGER",
            "TRUNCATE",
            "TRY_CONVERT",
            "TSEQUAL",
            "UNION",
            "UNIQUE",
            "UNPIVOT",
            "UPDATE",
            "UPDATETEXT",
            "USE",
            "USER",
            "VALUES",
            "VARYING",
            "VIEW",
            "WAITFOR",
            "WHEN",
            "WHERE",
            "WHILE",
            "WITH",
            "WRITETEXT",
        };
        QSet<QString> set;
        for (const char *w : list)
            set.insert(QLatin1String(w));
        return set;
    }();
    return words;
}

// A regular identifier: a letter, "_", "@" or "#" first, then letters,
// decimal digits, "@", "$", "#" and "_". Letters and digits of every script
// count; characters outside the basic plane do not.
bool isRegularIdentifier(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isSurrogate())
            return false;
        if (c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('@') || c == QLatin1Char('#'))
            continue;
        // A digit or "$" counts only after the first character: "A1" is regular, "1A" is not.
        if (i > 0 && (c.isDigit() || c == QLatin1Char('$')))
            continue;
        return false;
    }
    return true;
}

// Stricter than isRegularIdentifier, which lets "@", "#" and "$" through: "#tmp" is a regular
// identifier and still gets brackets.
bool hasBracketingChar(const QString &name)
{
    static const QString chars = QStringLiteral(".,?/\\:;{}@!\"#$%&()=^|");
    for (QChar c : name)
        if (chars.contains(c))
            return true;
    return false;
}

// Exactly one delimited identifier: open first, close last, at least one
// character between them (SQL Server has no empty name), and every close
// inside doubled. "[a]b]" is none: its first "]" ends the name.
bool isDelimitedName(const QString &s, QChar open, QChar close)
{
    // The length is tested first, which also keeps front() and back() away from an empty string.
    if (s.size() < 3 || s.front() != open || s.back() != close)
        return false;
    const qsizetype end = s.size() - 1;
    // A doubled closer is stepped over as a pair, so "[a]]b]" passes. "[a]]" fails: its last two
    // characters form a pair and nothing is left to close the name.
    for (qsizetype i = 1; i < end; ++i) {
        if (s[i] != close)
            continue;
        if (i + 1 >= end || s[i + 1] != close)
            return false;
        ++i;
    }
    return true;
}

// Doubles the quotes inside, so a"b becomes "a""b".
QString quotedDouble(const QString &s)
{
    QString out = s;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// The index just after the delimiter that closes a literal or name opened
// before index from; a doubled closer is part of the text. The end of the
// text when it is never closed.
qsizetype skipDelimited(const QString &s, qsizetype from, QChar close)
{
    // In 'a''b' x, searched from index 1, the quote at 2 is followed by another, so the search
    // goes on at 4. The quote at 5 stands alone and the result is 6.
    for (qsizetype at = s.indexOf(close, from); at >= 0; at = s.indexOf(close, at + 2)) {
        if (at + 1 >= s.size() || s[at + 1] != close)
            return at + 1;
    }
    return s.size();
}

qsizetype skipBlockComment(const QString &s, qsizetype i)
{
    int depth = 1;
    qsizetype j = i + 2;
    while (j < s.size()) {
        if (s[j] == QLatin1Char('/') && j + 1 < s.size() && s[j + 1] == QLatin1Char('*')) {
            ++depth;
            j += 2;
        } else if (s[j] == QLatin1Char('*') && j + 1 < s.size() && s[j + 1] == QLatin1Char('/')) {
            j += 2;
            if (--depth == 0)
                return j;
        } else {
            ++j;
        }
    }
    return s.size();
}

// The position p counts from 1, so the character before the word is s[p - 2]. A word at the very
// start has nothing before it and passes.
bool passesKeywordBoundary(const QString &s, const QString &w, int p)
{
    if (p <= 1)
        return true;
    const QChar before = s[p - 2];
    if (before == QLatin1Char('\t') || before == QLatin1Char('\n') || before == QLatin1Char(' ')
        || before == QLatin1Char('"') || before == QLatin1Char(']'))
        return true;
    // Directly after a block comment the word counts only when a separator, a delimited name or
    // another comment follows it. This is the one case that looks at what comes after the word.
    if (CopyByPos(s, p - 2, p - 1) != QLatin1String("*/"))
        return false;
    const int after = p + int(w.size());
    const QString next = CopyByPos(s, after, after);
    const QString next2 = CopyByPos(s, after, after + 1);
    return next == QLatin1String("\t") || next == QLatin1String("\r") || next == QLatin1String(" ")
           || next == QLatin1String("\"") || next == QLatin1String("[") || next2 == QLatin1String("/*")
           || next2 == QLatin1String("--");
}

// Accepts one sign, digits and at most one point. "-1.50", ".5" and "5." pass; "1e5", "1,000", a
// lone "-" and an empty text do not.
bool isDecimalText(const QString &s)
{
    const QString t = s.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        ++i;
    bool digit = false;
    bool point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = true;
        else if (c == QLatin1Char('.') && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

TDateTime timeOnly(const QTime &t)
{
    // TDateTime counts in days, so a time is a part of one: 06:00 is 21,600,000 milliseconds and
    // gives 0.25.
    return double(t.msecsSinceStartOfDay()) / 86400000.0;
}

} // namespace

// For names that may carry brackets already. BracketCatalogName takes its text literally instead:
// there "[a]" is a name that holds brackets and becomes "[[a]]]".
QString BracketName(const QString &name, bool force)
{
    // Blanks around one well-formed bracketed name are layout, not part of
    // the name: the bracketed name is kept, without them.
    const QString trimmed = TrimBlanks(name);
    if (isDelimitedName(trimmed, QLatin1Char('['), QLatin1Char(']')))
        return trimmed;
    return BracketCatalogName(name, force);
}

QString QuoteName(const QString &name)
{
    // Only the closing bracket needs doubling, as an opening one inside the name ends nothing: a]b
    // becomes [a]]b].
    QString inner = name;
    inner.replace(QLatin1Char(']'), QLatin1String("]]"));
    return QLatin1Char('[') + inner + QLatin1Char(']');
}

QString BracketCatalogName(const QString &name, bool force)
{
    // With force or the option set the name is bracketed without a look at its characters.
    if (!force && !zkOption.UseLowerName) {
        if (name.isEmpty())
            return name;
        // Keywords are looked up in upper case, so "Order" gets brackets while "OrderNo" stays
        // bare.
        if (!hasBracketingChar(name) && isRegularIdentifier(name) && !reservedKeywords().contains(name.toUpper()))
            return name;
    }
    return QuoteName(name);
}

QString UnbracketName(const QString &s)
{
    // A text that is not one well-formed bracketed name, such as "[a]b]", comes back unchanged.
    if (!isDelimitedName(s, QLatin1Char('['), QLatin1Char(']')))
        return s;
    QString inner = s.mid(1, s.size() - 2);
    // Undoes the doubling of QuoteName: "[a]]b]" gives "a]b".
    inner.replace(QLatin1String("]]"), QLatin1String("]"));
    return inner;
}

// Doubles each quote inside, so O'Brien becomes 'O''Brien'. The literal has no N prefix;
// AddNationalPrefix puts one before it.
QString QuoteSQLStr(const QString &s)
{
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('\'');
    for (QChar c : s) {
        if (c == QLatin1Char('\''))
            out += QLatin1Char('\'');
        out += c;
    }
    out += QLatin1Char('\'');
    return out;
}

QString AddNationalPrefix(const QString &s)
{
    // A literal that has its prefix starts with N, not with a quote, and comes back unchanged, so
    // a second call does no harm.
    if (s.startsWith(QLatin1Char('\'')) && s.endsWith(QLatin1Char('\'')))
        return QLatin1Char('N') + s;
    return s;
}

bool IsNationalLiteral(const QString &s)
{
    // Compiled once; pcre16 matching on a compiled pattern is reentrant.
    static pcre16 *const re = [] {
        const char *error = nullptr;
        int offset = 0;
        static const char16_t pattern[] = u"^N'.*'$";
        return pcre16_compile(reinterpret_cast<PCRE_SPTR16>(pattern), PCRE_UTF16, &error, &offset, nullptr);
    }();
    // If the pattern could not be compiled, no text counts as a national literal.
    if (!re)
        return false;
    // PCRE wants a multiple of three here, and three are enough for the whole match. Only the sign
    // of the result is used: no match and errors are both negative.
    int ovector[3];
    return pcre16_exec(re, nullptr, reinterpret_cast<PCRE_SPTR16>(s.utf16()), int(s.size()), 0, 0, ovector, 3) >= 0;
}

QString QuoteNameDouble(const QString &s)
{
    if (s.isEmpty())
        return s;
    const QString trimmed = TrimBlanks(s);
    // A name in double quotes already is kept; quoting it again would name
    // another object.
    if (isDelimitedName(trimmed, QLatin1Char('"'), QLatin1Char('"')))
        return trimmed;
    // Comparing the trimmed text with the upper-case form of the untrimmed one catches lower-case
    // letters and blanks around the name in a single test. Past it, s is known to be in upper
    // case, so it can be looked up among the keywords as it stands.
    if (trimmed != s.toUpper() || s.contains(QLatin1Char('-')) || zkOption.UseLowerName)
        return quotedDouble(s);
    // A blank, a quote, a semicolon or a keyword would end the name early
    // and let the rest run as SQL.
    if (!isRegularIdentifier(s) || reservedKeywords().contains(s))
        return quotedDouble(s);
    for (QChar c : {u'(', u')', u'（', u'）'})
        if (s.contains(c))
            return quotedDouble(s);
    return s;
}

QString UnquoteDouble(const QString &s)
{
    // The counterpart of quotedDouble; a text that is not one well-formed quoted name is left
    // alone.
    if (!isDelimitedName(s, QLatin1Char('"'), QLatin1Char('"')))
        return s;
    QString inner = s.mid(1, s.size() - 2);
    inner.replace(QLatin1String("\"\""), QLatin1String("\""));
    return inner;
}

QString TrimBlanks(const QString &s)
{
    // In a text of blanks alone, first runs up to last and the second loop stops at once, so the
    // result is empty.
    qsizetype first = 0;
    qsizetype last = s.size();
    while (first < last && isTrimmedBlank(s[first]))
        ++first;
    while (last > first && isTrimmedBlank(s[last - 1]))
        --last;
    return s.mid(first, last - first);
}

QString NameFieldMessage(const QString &name, bool typed)
{
    // all_of is true for an empty range, so an empty name gets this message too. Codes up to 32
    // count as blank here, while an ideographic blank counts as a character.
    if (std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() <= 32; }))
        return QStringLiteral("名前を入力して下さい。");
    // A name that was not typed is only checked for being blank; control characters in it are let
    // through.
    if (!typed)
        return {};
    // Tabs, CR and LF are in the control category. The Unicode line and paragraph separators have
    // categories of their own and are tested apart.
    const bool control = std::any_of(name.cbegin(), name.cend(), [](QChar c) {
        const QChar::Category category = c.category();
        return category == QChar::Other_Control || category == QChar::Separator_Line
               || category == QChar::Separator_Paragraph;
    });
    if (control)
        return QStringLiteral("名前に改行やタブなどの制御文字は使用できません。");
    return {};
}

QString RemoveCR(const QString &s)
{
    // Only CR goes: CR LF becomes LF, and a CR standing alone vanishes without leaving a line
    // break.
    QString out = s;
    out.remove(QLatin1Char('\r'));
    return out;
}

// Positions count from 1 and both ends are included: 2 to 4 of "ABCDE" is "BCD". A range that
// sticks out is clipped, so 0 to 2 gives "AB", and one wholly outside gives an empty text. The
// keyword tests rely on this near the ends of the text.
QString CopyByPos(const QString &s, int first, int last)
{
    if (last < first)
        return QString();
    const qsizetype from = qMax(1, first);
    const qsizetype to = qMin<qsizetype>(last, s.size());
    if (to < from)
        return QString();
    return s.mid(from - 1, to - from + 1);
}

// Positions count from 1 and 0 means not found, as indexOf's -1 plus 1 is 0. Searching "b" in
// "abcb" from 3 gives 4.
int AnsiPosFrom(const QString &pattern, const QString &s, int offset)
{
    if (offset < 1 || offset > s.size() || pattern.isEmpty())
        return 0;
    return int(s.indexOf(pattern, offset - 1)) + 1;
}

bool MatchStr(const QString &value, const QStringList &items, bool contains)
{
    for (const QString &item : items) {
        if (item == value)
            return true;
        // An empty item is contained in any text and would match everything, so it matches only an
        // empty value.
        if (contains && !item.isEmpty() && value.contains(item))
            return true;
    }
    return false;
}

int CompareIgnoringCase(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    // Goes on only while the folded characters are equal, so the first difference or the rest from
    // there decides. "ab" and "AC" agree on the first character, then b against c gives -1.
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        // From the first character past ASCII on Qt compares: some of them
        // fold to ASCII letters.
        if (x >= 0x80 || y >= 0x80)
            return a.sliced(i).compare(b.sliced(i), Qt::CaseInsensitive);
        if (x == y)
            continue;
        if (x >= u'A' && x <= u'Z')
            x += u'a' - u'A';
        if (y >= u'A' && y <= u'Z')
            y += u'a' - u'A';
        if (x != y)
            return x < y ? -1 : 1;
    }
    // One text begins the other here, and the shorter comes first: "abc" before "ABCD".
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Returns the indexes 0 to count - 1 in sorted order and moves no text. The callback is asked
// again during the sort for texts that are not plain ASCII, so it must give the same text for an
// index until the function returns.
std::vector<int> OrderIgnoringCase(int count, const std::function<QStringView(int)> &text)
{
    // The first sixteen folded bytes as one number settle most comparisons
    // without reading further; bytes past the end are zeros, below every
    // character, so a text orders before the longer ones it begins.
    struct Key
    {
        unsigned __int128 head = 0;
        qsizetype from = 0;    // its folded bytes in `folded`
        qsizetype length = -1; // -1: not ASCII alone (or a zero in it)
        int index = 0;
    };
    std::vector<Key> keys(size_t(std::max(count, 0)));
    std::string folded;
    // Only saves reallocations; the buffer still grows when the texts need more.
    folded.reserve(keys.size() * 24);
    for (int i = 0; i < count; ++i) {
        const QStringView t = text(i);
        Key &k = keys[size_t(i)];
        k.index = i;
        k.from = qsizetype(folded.size());
        const size_t n = size_t(t.size());
        // Makes room for the whole text before the pointer into the buffer is taken, as growing
        // may move the buffer. For the same reason the key keeps an offset, not a pointer.
        folded.resize(size_t(k.from) + n);
        char *out = folded.data() + k.from;
        const char16_t *in = t.utf16();
        size_t c = 0;
        for (; c < n; ++c) {
            const char16_t ch = in[c];
            // A zero character would look like the padding of a short head, so such a text takes
            // the slow way together with those past ASCII.
            if (ch == 0 || ch >= 0x80)
                break;
            out[c] = char(ch >= u'A' && ch <= u'Z' ? ch + (u'a' - u'A') : ch);
        }
        // Takes the half-folded text out of the buffer again and leaves length at -1, which sends
        // its comparisons to CompareIgnoringCase.
        if (c < n) {
            folded.resize(size_t(k.from));
            continue;
        }
        k.length = qsizetype(n);
        unsigned char head[16] = {};
        std::memcpy(head, out, std::min<size_t>(n, 16));
        // Read as big-endian, the first character lands in the highest byte, so comparing the
        // numbers is comparing the texts from the left. "ab" begins with the bytes 61 62 and "b"
        // with 62 00 in hexadecimal, so "ab" is the smaller number.
        quint64 high, low;
        std::memcpy(&high, head, 8);
        std::memcpy(&low, head + 8, 8);
        k.head = (unsigned __int128)(qFromBigEndian(high)) << 64 | qFromBigEndian(low);
    }
    // Taken only now that the buffer has stopped growing.
    const char *bytes = folded.data();
    // Equal texts by their positions: the order is total, and the same as a
    // stable sort's.
    std::sort(keys.begin(), keys.end(), [&text, bytes](const Key &a, const Key &b) {
        int r;
        // One text outside plain ASCII is enough to compare the pair as texts; for ASCII that
        // comparison gives the same order as the keys.
        if (a.length < 0 || b.length < 0) {
            r = CompareIgnoringCase(text(a.index), text(b.index));
        } else {
            if (a.head != b.head)
                return a.head < b.head;
            // Equal heads mean that the first sixteen bytes agree, so the comparison goes on at
            // the seventeenth. When the shorter text has no more than sixteen, the lengths decide.
            const qsizetype n = std::min(a.length, b.length);
            r = n > 16 ? std::memcmp(bytes + a.from + 16, bytes + b.from + 16, size_t(n - 16)) : 0;
            if (r == 0)
                r = a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
        }
        return r != 0 ? r < 0 : a.index < b.index;
    });
    std::vector<int> order(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].index;
    return order;
}

QString ReplaceEach(const QString &s, const QStringList &patterns, const QString &replacement, TReplaceFlags flags)
{
    const Qt::CaseSensitivity cs = flags.testFlag(rfIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString out = s;
    // The patterns work one after another on the result so far, so a later one can match text that
    // an earlier one put in. With "a" and "xb" replaced by "x", "ab" becomes "xb" and then "x".
    for (const QString &pattern : patterns) {
        // An empty pattern is found at each position and would insert the replacement there.
        if (pattern.isEmpty())
            continue;
        if (flags.testFlag(rfReplaceAll)) {
            out.replace(pattern, replacement, cs);
        } else {
            // Without rfReplaceAll the first match of each pattern is replaced, not just one match
            // overall.
            const qsizetype at = out.indexOf(pattern, 0, cs);
            if (at >= 0)
                out.replace(at, pattern.size(), replacement);
        }
    }
    return out;
}

// The last line gets its CR LF too, so TextToList gives the same list back as long as no line
// holds a break itself. An empty list gives an empty text.
QString ListToText(const QStringList &lines)
{
    QString out;
    for (const QString &line : lines) {
        out += line;
        out += QLatin1String("\r\n");
    }
    return out;
}

QStringList TextToList(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines += text.mid(start, i - start);
        // Steps over the LF of a CR LF, which would otherwise count as the end of another, empty
        // line. CR and LF alone end a line as well.
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // Text after the last line end is a line, but a closing line end adds no empty one: "a\r\n"
    // gives one line, "a\r\n\r\n" gives "a" and an empty line.
    if (start < n)
        lines += text.mid(start);
    return lines;
}

int GetDisplayWidth(const QString &s)
{
    int width = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        // Printable ASCII and half-width katakana take one cell, the rest two, control characters
        // and accented Latin letters included. "AあB" is 4 cells wide.
        if ((c >= 0x20 && c <= 0x7E) || (c >= 0xFF61 && c <= 0xFF9F))
            width += 1;
        else
            width += 2;
        // A pair of surrogates is one character.
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
    }
    return width;
}

QString ExtractExecuteSqlText(const QString &s, bool checkCall)
{
    if (checkCall) {
        // The stripped copy serves the test only, so that layout between the two words does not
        // matter; the statement is taken from s with its blanks.
        QString packed = s;
        packed.remove(QLatin1String("\r\n"));
        packed.remove(QLatin1Char(' '));
        packed.remove(QChar(0x3000));
        packed.remove(QLatin1Char('\t'));
        if (!packed.toUpper().startsWith(QLatin1String("EXECSP_EXECUTESQL")))
            return s;
    }
    // The first quote opens the statement, and an N before it falls away. From exec sp_executesql
    // N'select ''a''' the result is select 'a'.
    const qsizetype open = s.indexOf(QLatin1Char('\''));
    if (open < 0)
        return s;
    QString content;
    for (qsizetype i = open + 1; i < s.size(); ++i) {
        if (s[i] != QLatin1Char('\'')) {
            content += s[i];
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == QLatin1Char('\'')) {
            content += QLatin1Char('\'');
            ++i;
            continue;
        }
        return content;
    }
    // The literal was never closed: the text comes back as it was, not the part collected so far.
    return s;
}

void RemoveRepeatedUse(QStringList &lines)
{
    const auto isUse = [](const QString &line) { return line.startsWith(QLatin1String("USE "), Qt::CaseInsensitive); };
    const auto isGo = [](const QString &line) { return line.compare(QLatin1String("GO"), Qt::CaseInsensitive) == 0; };

    // A use statement runs over the lines of its name (a name may hold line
    // breaks): it is removed whole or not at all, and a line inside a name
    // is no statement of its own.
    const qsizetype n = lines.size();
    // Comes from the unchanged lines. Removal waits until the end, so the indexes here and in the
    // vectors below stay valid during the scan.
    const QList<bool> code = ScriptCodeLines(lines);
    std::vector<qsizetype> end(size_t(n), -1); // last line of the use statement starting there
    for (qsizetype k = 0; k < n; ++k) {
        if (!code[k] || !isUse(lines[k]))
            continue;
        // Lines that are not code after the first belong to the same statement: a name broken over
        // two lines gives an end one past k.
        qsizetype e = k;
        while (e + 1 < n && !code[e + 1])
            ++e;
        end[size_t(k)] = e;
    }
    // Compares line by line with regard to case, so "USE a" and "use a" are different statements
    // here.
    const auto sameStatement = [&](qsizetype a, qsizetype b) {
        const qsizetype size = end[size_t(a)] - a;
        if (end[size_t(b)] - b != size)
            return false;
        for (qsizetype i = 0; i <= size; ++i)
            if (lines[a + i] != lines[b + i])
                return false;
        return true;
    };

    std::vector<bool> marked(size_t(n), false);
    for (qsizetype k = 0; k < n; ++k) {
        if (end[size_t(k)] < 0)
            continue;
        // Looks ahead past other lines to the next use statements and stops at the first that
        // differs. USE A, USE B, USE A therefore keeps all three, as the last one switches back.
        for (qsizetype j = end[size_t(k)] + 1; j < n; ++j) {
            if (end[size_t(j)] < 0)
                continue;
            if (!sameStatement(j, k))
                break;
            const qsizetype last = end[size_t(j)];
            for (qsizetype i = j; i <= last; ++i)
                marked[size_t(i)] = true;
            // The batch end that belonged to the removed statement goes too. In USE A, GO, SELECT
            // 1, GO, USE A, GO and an empty line, the last three are dropped; leaving them would
            // give an empty batch.
            if (last + 1 < n && (isGo(lines[last + 1]) || lines[last + 1].isEmpty())) {
                marked[size_t(last + 1)] = true;
                if (isGo(lines[last + 1]) && last + 2 < n && lines[last + 2].isEmpty())
                    marked[size_t(last + 2)] = true;
            }
            // Continues after the statement just handled; the loop's own step moves past its last
            // line.
            j = last;
        }
    }
    QStringList kept;
    kept.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        if (!marked[size_t(i)])
            kept << lines[i];
    lines = kept;
}

void RemoveNullLines(QStringList &lines)
{
    // With the option off the list is left untouched.
    if (ScriptOption.NullLine)
        RemoveEmptyCodeLines(lines);
}

void RemoveEmptyCodeLines(QStringList &lines)
{
    // An empty line inside a name or literal held over lines is part of it.
    const QList<bool> code = ScriptCodeLines(lines);
    // Collects the lines to keep in a new list, so the flags still fit the indexes of the old one.
    QStringList kept;
    kept.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (!lines[i].isEmpty() || !code[i])
            kept << lines[i];
    lines = kept;
}

// Tells whether position p, counted from 1, lies outside literals, delimited names and comments.
// For AS and RETURNS the characters around the word are checked as well, so the AS in "BIAS" is
// refused.
bool IsDefinitionKeywordAt(const QString &s, const QString &w, int p)
{
    // A p below 1, such as AnsiPosFrom's 0 for not found, answers true; telling that case apart is
    // up to the caller.
    if (p < 1)
        return true;
    // No word stands past the end; the walk below must not run beyond it.
    if (p > s.size())
        return false;
    if (CopyByPos(s, p, p + 1) == QLatin1String("AS") || CopyByPos(s, p, p + 6) == QLatin1String("RETURNS")) {
        if (!passesKeywordBoundary(s, w, p))
            return false;
    }

    // Walk the text before p; constructs that reach p or beyond hide it.
    const qsizetype target = p - 1; // 0-based
    // The walk has to begin at the start of the text, as only that shows whether a quote opens or
    // closes. In 'VIEW' VIEW the literal ends at index 6: for p = 2 that lies past the target 1
    // and the answer is false, while for p = 8 the walk reaches index 7 and the answer is true.
    qsizetype i = 0;
    while (i < target) {
        const QChar c = s[i];
        const QChar next = i + 1 < s.size() ? s[i + 1] : QChar();
        qsizetype end = -1; // 0-based index just after the construct
        if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
            end = skipDelimited(s, i + 1, c);
        else if (c == QLatin1Char('['))
            end = skipDelimited(s, i + 1, QLatin1Char(']'));
        else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            // A line comment ends at the line's end, CR LF or a bare LF
            // (sources stored from other tools).
            qsizetype at = i + 2;
            while (at < s.size() && s[at] != QLatin1Char('\r') && s[at] != QLatin1Char('\n'))
                ++at;
            end = at;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*'))
            end = skipBlockComment(s, i);
        if (end < 0) {
            ++i;
            continue;
        }
        if (end > target)
            return false;
        i = end;
    }
    return true;
}

QString UtcToJstExpr(const QString &e)
{
    // Japan time is nine hours ahead of UTC all year, so a fixed offset is enough. The expression
    // is inserted as it stands and must be complete in itself.
    return QStringLiteral("dateadd(HOUR, 9, ") + e + QLatin1Char(')');
}

// Works on the digits as text, so long decimals lose nothing to a floating-point type.
// "-0012345.500" gives "-12,345.5". The text must already be a decimal number, which FormatBcdText
// checks before it calls.
QString FormatBcdValue(const QString &decimal)
{
    QString t = decimal.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t[0] == QLatin1Char('-');
        t.remove(0, 1);
    }
    const qsizetype point = t.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? t : t.left(point);
    QString fraction = point < 0 ? QString() : t.mid(point + 1);
    // Stops at one digit, so "000" keeps a "0".
    while (whole.size() > 1 && whole[0] == QLatin1Char('0'))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);

    QString out;
    const qsizetype n = whole.size();
    // A comma goes where the digits left are a multiple of three: in "12345" that is before index
    // 2, which gives "12,345". The test i > 0 keeps "123" from starting with one.
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += QLatin1Char(',');
        out += whole[i];
    }
    if (!fraction.isEmpty())
        out += QLatin1Char('.') + fraction;
    // A zero loses its sign: "-0.00" gives "0", but "-0.5" keeps the minus.
    if (negative && (whole != QLatin1String("0") || !fraction.isEmpty()))
        out.prepend(QLatin1Char('-'));
    return out;
}

QString FormatBcdText(const QString &s)
{
    // Text that is not a plain decimal comes back untouched, with its blanks.
    return isDecimalText(s) ? FormatBcdValue(s) : s;
}

QString GetDateSampleText()
{
    // The two orders of day and month share a sample, as 01/01 reads the same either way. A format
    // not named here gets the sample with the year first, in four digits.
    const QString &f = zkOption.DateFormat;
    if (f == QLatin1String("yy/MM/dd"))
        return QStringLiteral("00/01/01 00:00:00");
    if (f == QLatin1String("MM/dd/yy") || f == QLatin1String("dd/MM/yy"))
        return QStringLiteral("01/01/00 00:00:00");
    if (f == QLatin1String("MM/dd/yyyy") || f == QLatin1String("dd/MM/yyyy"))
        return QStringLiteral("01/01/2000 00:00:00");
    return QStringLiteral("2000/01/01 00:00:00");
}

double VarToFloatDef(const QVariant &v, double def)
{
    if (v.isNull())
        return def;
    bool ok = false;
    // Text is trimmed before it is converted, so " 1.5 " gives 1.5.
    const double d = v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
    // Qt reads the words "inf" and "nan" as numbers; they count as unusable here and give def.
    return ok && std::isfinite(d) ? d : def;
}

int VarToIntDef(const QVariant &v, int def)
{
    if (v.isNull())
        return def;
    bool ok = false;
    // Whole numbers in text are read directly; "2.5" or "1e3" fails here and goes on as a double.
    if (v.typeId() == QMetaType::QString) {
        const int i = v.toString().trimmed().toInt(&ok);
        if (ok)
            return i;
    }
    // NaN marks the failure, as VarToFloatDef returns only finite numbers otherwise. Passing def
    // instead could not be told from a real value.
    const double d = VarToFloatDef(v, std::numeric_limits<double>::quiet_NaN());
    if (std::isnan(d))
        return def;
    // Banker's rounding: halves go to the even neighbour.
    const double r = std::nearbyint(d);
    // Tested before the cast, because converting a double outside the range of int is undefined:
    // 3000000000 gives def.
    if (r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max())
        return def;
    return int(r);
}

TDateTime VarToDateTimeDef(const QVariant &v, TDateTime def)
{
    if (v.isNull())
        return def;
    switch (v.typeId()) {
    case QMetaType::QDateTime: return v.toDateTime().isValid() ? TDateTimeFromDateTime(v.toDateTime()) : def;
    case QMetaType::QDate: return v.toDate().isValid() ? TDateTimeFromDateTime(v.toDate().startOfDay()) : def;
    case QMetaType::QTime: return v.toTime().isValid() ? timeOnly(v.toTime()) : def;
    case QMetaType::QString: {
        const QString t = v.toString().trimmed();
        // A format has to fit the whole text, so "2024/01/02 03:04" fails the first and is read by
        // the second.
        for (const char *format : {"yyyy/MM/dd HH:mm:ss", "yyyy/MM/dd HH:mm", "yyyy/MM/dd"}) {
            const QDateTime dt = QDateTime::fromString(t, QLatin1String(format));
            if (dt.isValid())
                return TDateTimeFromDateTime(dt);
        }
        // ISO text comes next, and last a bare time, which gives only the part of a day.
        const QDateTime iso = QDateTime::fromString(t, Qt::ISODateWithMs);
        if (iso.isValid())
            return TDateTimeFromDateTime(iso);
        const QTime time = QTime::fromString(t, QStringLiteral("HH:mm:ss"));
        return time.isValid() ? timeOnly(time) : def;
    }
    // Other types are taken as a number of days, the unit of TDateTime itself.
    default: return VarToFloatDef(v, def);
    }
}

QString ClientToolServer(const QString &server)
{
    QString result = server.trimmed();
    // The last comma separates the port: "host, 1433" becomes "host:1433". Without a comma the
    // name is only trimmed.
    const qsizetype comma = result.lastIndexOf(QLatin1Char(','));
    if (comma >= 0)
        result = result.left(comma).trimmed() + QLatin1Char(':') + result.mid(comma + 1).trimmed();
    return result;
}
