/*
 * Holds a table of awkward object names and a small reader for one T-SQL identifier, so a quoted
 * name can be turned back into the name it denotes. ReadTSqlIdentifier chooses by the first
 * character: a bracket or double quote sends the text to readDelimited, anything else must pass
 * the regular-identifier and keyword checks. Both paths then meet the same length limit.
 */
#include "support/names/hostilenames.h"

#include <QSet>

namespace {

// The keywords that cannot name an object without delimiters; enough of
// them for the names of the table.
const QSet<QString> &reservedWords()
{
    static const QSet<QString> words = {
        QStringLiteral("SELECT"), QStringLiteral("DROP"), QStringLiteral("TABLE"),  QStringLiteral("ORDER"),
        QStringLiteral("USER"),   QStringLiteral("FROM"), QStringLiteral("WHERE"),  QStringLiteral("GO"),
        QStringLiteral("USE"),    QStringLiteral("EXEC"), QStringLiteral("INSERT"), QStringLiteral("DELETE"),
    };
    return words;
}

bool isRegularStart(QChar c)
{
    return c.isLetter() || c == u'_' || c == u'@' || c == u'#';
}

// Digits and "$" may follow but not begin a name, so "1abc" fails at its first character.
bool isRegularPart(QChar c)
{
    return isRegularStart(c) || c.isDigit() || c == u'$';
}

// Skips the opening delimiter unseen, so the caller must have checked it. "[a]]b]" gives a]b;
// "[a]b]" stops at the first "]" with text left over and gives nullopt.
std::optional<QString> readDelimited(const QString &text, QChar close)
{
    QString name;
    qsizetype i = 1;
    for (; i < text.size(); ++i) {
        if (text[i] != close) {
            name += text[i];
            continue;
        }
        // In "[abc]]" this pair counts as a literal "]", so no closer remains and i runs past the
        // last character.
        if (i + 1 < text.size() && text[i + 1] == close) {
            name += close;
            ++i;
            continue;
        }
        break;
    }
    // Unclosed, or something after the closing delimiter.
    if (i != text.size() - 1)
        return std::nullopt;
    return name;
}

} // namespace

const QList<THostileName> &HostileNames()
{
    static const QList<THostileName> names = {
        {"closing bracket", QStringLiteral("a]b")},
        {"apostrophe", QStringLiteral("x'y")},
        {"Japanese with blank", QStringLiteral("名 前")},
        {"leading digit", QStringLiteral("1abc")},
        {"keyword", QStringLiteral("select")},
        {"bracketed injection", QStringLiteral("[x]; drop table t;--")},
        {"open bracket only", QStringLiteral("[abc")},
        {"close bracket only", QStringLiteral("abc]")},
        {"bracket pair with extra close", QStringLiteral("[x]]")},
        {"lone open bracket", QStringLiteral("[")},
        {"empty brackets", QStringLiteral("[]")},
        {"two bracketed parts", QStringLiteral("[a]b]")},
        {"double-quoted", QStringLiteral("\"q\"")},
        {"double quote inside", QStringLiteral("a\"b")},
        {"line comment", QStringLiteral("a--b")},
        {"block comment", QStringLiteral("a/*b*/")},
        {"tab", QStringLiteral("a\tb")},
        {"line break", QStringLiteral("a\r\nb")},
        {"bare line feed", QStringLiteral("a\nb")},
        {"a go line", QStringLiteral("x\r\ngo\r\ny")},
        {"a go line and a statement", QStringLiteral("x\r\ngo\r\nexec sp_who\r\ngo\r\ny")},
        {"three blanks", QStringLiteral("   ")},
        {"closing bracket and apostrophe", QStringLiteral("a]b'c")},
        {"bracketed name from the catalogue", QStringLiteral("[x]"), true},
        {"128 characters", QString(128, QLatin1Char('n'))},
        {"non-BMP character", QStringLiteral("a\U0001F600b")},
    };
    return names;
}

std::optional<QString> ReadTSqlIdentifier(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    std::optional<QString> name;
    if (text.front() == u'[') {
        name = readDelimited(text, u']');
    } else if (text.front() == u'"') {
        name = readDelimited(text, u'"');
    } else {
        if (!isRegularStart(text.front()))
            return std::nullopt;
        for (QChar c : text)
            if (c.isSurrogate() || !isRegularPart(c))
                return std::nullopt;
        // The set holds capitals, hence toUpper. "[select]" is still read, since delimited names
        // skip this test.
        if (reservedWords().contains(text.toUpper()))
            return std::nullopt;
        name = text;
    }
    // Measured after undoubling and without delimiters, in UTF-16 units: 128 letters in brackets
    // still pass.
    if (name && name->size() > 128)
        return std::nullopt;
    return name;
}
