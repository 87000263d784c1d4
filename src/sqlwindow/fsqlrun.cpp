#include "sqlwindow/fsqlrun.h"

#include "platform/db/dbsql.h"
#include "sqleditor/zksub_parse.h"

#include <QLocale>
#include <QSet>

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

// Cuts every code unit up to the blank from both ends; a full-width blank
// is text, not space.
QString trimControls(const QString &s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && s.at(end - 1).unicode() <= 0x20)
        --end;
    return s.mid(begin, end - begin);
}

// The words (and numbers) of a text outside literals and quoted names,
// upper-cased, in order; with topLevel only those outside parentheses.
QStringList sqlWords(const QString &text, bool topLevel)
{
    QStringList words;
    int depth = 0;
    for (const TSqlToken &t : SqlTokens(text)) {
        if (t.Type == TSqlToken::ttOther) {
            if (t.Raw == QLatin1Char('('))
                ++depth;
            else if (t.Raw == QLatin1Char(')') && depth > 0)
                --depth;
        } else if (t.Type != TSqlToken::ttName && t.Type != TSqlToken::ttString && (depth == 0 || !topLevel)) {
            words.append(t.Raw.toUpper());
        }
    }
    return words;
}

QStringList topLevelWords(const QString &text)
{
    return sqlWords(text, true);
}

// NEXT VALUE FOR in a comment-free text, in a select list or a subquery
// alike.
bool takesSequenceValue(const QString &text)
{
    const QStringList words = sqlWords(text, false);
    for (qsizetype i = 0; i + 2 < words.size(); ++i)
        if (words.at(i) == QLatin1String("NEXT") && words.at(i + 1) == QLatin1String("VALUE")
            && words.at(i + 2) == QLatin1String("FOR"))
            return true;
    return false;
}

QString withoutComments(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    StripSqlComments(lines, false);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

bool IsSqlGoLine(const QString &line)
{
    return QLocale().toLower(trimControls(line)) == QLatin1String("go");
}

QList<TSqlBatch> SplitSqlBatches(const QStringList &lines)
{
    QList<TSqlBatch> batches;
    QString text;
    int first = 0;
    auto close = [&](int last) {
        if (trimControls(text).isEmpty())
            return;
        batches.append({text, first, last});
        text.clear();
    };
    const QList<int> separators = ScriptSeparatorLines(lines, IsSqlGoLine);
    qsizetype s = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (s < separators.size() && separators[s] == i) {
            ++s;
            close(i);
            first = i + 1;
        } else {
            text += lines.at(i) + kLineEnd;
        }
    }
    close(int(lines.size()) - 1);
    return batches;
}

bool SqlParamCreate(const QString &text)
{
    return text.left(6).toUpper() != QLatin1String("CREATE");
}

bool IsSqlQueryText(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    StripSqlComments(lines, false);
    const QStringList words = topLevelWords(lines.join(QLatin1Char('\n')));
    if (words.isEmpty() || words.contains(QLatin1String("INTO")))
        return false;
    if (words.first() == QLatin1String("SELECT"))
        return true;
    if (words.first() != QLatin1String("WITH"))
        return false;
    // The statement after the common table expressions decides.
    for (const QString &w : words.mid(1)) {
        if (w == QLatin1String("SELECT"))
            return true;
        if (w == QLatin1String("INSERT") || w == QLatin1String("UPDATE") || w == QLatin1String("DELETE")
            || w == QLatin1String("MERGE"))
            return false;
    }
    return false;
}

bool TakesSequenceValue(const QString &text)
{
    return takesSequenceValue(withoutComments(text));
}

bool IsSelectOnlyBatch(const QString &text)
{
    const QString stripped = withoutComments(text);
    const QStringList words = topLevelWords(stripped);
    if (words.isEmpty() || (words.first() != QLatin1String("SELECT") && words.first() != QLatin1String("WITH")))
        return false;
    // A query that takes a sequence value hands out another at each run.
    if (takesSequenceValue(stripped))
        return false;
    // The words that begin a statement other than a query (T-SQL needs no
    // ";" between statements), and INTO, which makes a SELECT write.
    static const QSet<QString> others = [] {
        QSet<QString> set;
        for (const char *w :
             {"INTO",       "INSERT",    "UPDATE",   "DELETE",      "MERGE",    "EXEC",      "EXECUTE", "CREATE",
              "ALTER",      "DROP",      "TRUNCATE", "GRANT",       "REVOKE",   "DENY",      "DECLARE", "SET",
              "USE",        "BEGIN",     "COMMIT",   "ROLLBACK",    "SAVE",     "DBCC",      "BACKUP",  "RESTORE",
              "BULK",       "WAITFOR",   "KILL",     "CHECKPOINT",  "SHUTDOWN", "RAISERROR", "PRINT",   "THROW",
              "IF",         "WHILE",     "GOTO",     "RETURN",      "OPEN",     "FETCH",     "CLOSE",   "DEALLOCATE",
              "UPDATETEXT", "WRITETEXT", "READTEXT", "RECONFIGURE", "ENABLE",   "DISABLE",   "SEND",    "RECEIVE"})
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    for (qsizetype i = 0; i < words.size(); ++i) {
        // OFFSET n ROWS FETCH NEXT m ROWS ONLY belongs to the query.
        if (words.at(i) == QLatin1String("FETCH") && i > 0
            && (words.at(i - 1) == QLatin1String("ROWS") || words.at(i - 1) == QLatin1String("ROW")))
            continue;
        if (others.contains(words.at(i)))
            return false;
    }
    return true;
}

QString SqlExplanText(const QStringList &lines)
{
    QStringList upToSlash;
    for (const QString &line : lines) {
        if (trimControls(line) == QLatin1String("/"))
            break;
        upToSlash.append(line);
    }
    // The server knows no "go": the statement is that of the first batch
    // that holds one, cut where a run would cut it.
    for (const TSqlBatch &batch : SplitSqlBatches(upToSlash)) {
        QStringList plan = batch.Text.split(kLineEnd);
        plan.removeLast(); // after the last line's end
        StripSqlComments(plan, true);
        if (!trimControls(plan.join(kLineEnd)).isEmpty())
            return plan.join(kLineEnd);
    }
    return QString();
}
