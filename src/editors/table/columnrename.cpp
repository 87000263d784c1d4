/*
 * Maps column names through a rename table and carries the renames into the text of a T-SQL
 * expression. The rewriter walks the expression once from left to right, building a new string.
 * Literals and comments are copied whole, and each closed bracketed name goes through the same
 * lookup that plain column names use.
 */
#include "editors/table/columnrename.h"

#include "core/zksub_text.h"

QString RenamedColumn(const TColumnRenames &renames, const QString &column)
{
    const auto exact = renames.constFind(column);
    if (exact != renames.constEnd())
        return exact.value();
    for (auto it = renames.constBegin(); it != renames.constEnd(); ++it)
        if (it.key().compare(column, Qt::CaseInsensitive) == 0)
            return it.value();
    return column;
}

QString RenameBracketedColumns(const QString &expression, const TColumnRenames &renames)
{
    if (renames.isEmpty())
        return expression;
    QString out;
    out.reserve(expression.size());
    const qsizetype n = expression.size();
    qsizetype i = 0;
    // Copies from i up to (not including) the first `close` after `from`
    // (a doubled `close` stays inside), the closing character included.
    const auto copyQuoted = [&](QChar close, qsizetype from) {
        // A doubled closing character is stepped over as a pair, so in "[a]]b]" the scan ends
        // after the last bracket. Without a closing character the copy runs to the end of the
        // text.
        qsizetype j = from;
        while (j < n) {
            if (expression.at(j) == close) {
                if (j + 1 < n && expression.at(j + 1) == close) {
                    j += 2;
                    continue;
                }
                ++j;
                break;
            }
            ++j;
        }
        out += expression.mid(i, j - i);
        i = j;
    };
    while (i < n) {
        const QChar c = expression.at(i);
        if (c == QLatin1Char('\'')) {
            copyQuoted(QLatin1Char('\''), i + 1);
        } else if (c == QLatin1Char('-') && i + 1 < n && expression.at(i + 1) == QLatin1Char('-')) {
            const qsizetype end = expression.indexOf(QLatin1Char('\n'), i);
            const qsizetype stop = end < 0 ? n : end;
            out += expression.mid(i, stop - i);
            i = stop;
        } else if (c == QLatin1Char('/') && i + 1 < n && expression.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = expression.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out += expression.mid(i, stop - i);
            i = stop;
        } else if (c == QLatin1Char('[')) {
            const qsizetype start = i;
            copyQuoted(QLatin1Char(']'), start + 1);
            // copyQuoted has just appended i - start characters, so the tail of the output is the
            // token as read.
            const QString token = out.mid(out.size() - (i - start));
            if (!token.endsWith(QLatin1Char(']')) || token.size() < 2)
                continue;
            const QString name = UnbracketName(token);
            const QString renamed = RenamedColumn(renames, name);
            // An unchanged name keeps its copied spelling. With Old renamed to New, the five
            // characters of "[Old]" are cut off again and the quoted new name takes their place.
            if (renamed != name) {
                out.chop(token.size());
                out += QuoteName(renamed);
            }
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}
