/*
 * Composes message texts from names, counts and connection errors and returns them; showing them
 * is left to the caller. The question builder uses the name list, and the stop line is the count
 * line with a sentence before it. Counts pass through one grouping function, so they look alike in
 * each text.
 */
#include "core/zksub_outcome.h"

#include "core/zksub_text.h"
#include "platform/db/dberror.h"

QString NamedLines(const QStringList &names, const QString &indent)
{
    QString text;
    for (qsizetype i = 0; i < names.size() && i < kNamedInMessage; ++i) {
        if (i > 0)
            text += QStringLiteral("\r\n");
        text += indent + names[i];
    }
    // Twelve names give ten lines and one that counts the other 2; exactly ten names give no such
    // line.
    if (names.size() > kNamedInMessage)
        text += QStringLiteral("\r\n") + indent + QStringLiteral("ほか %1 件").arg(names.size() - kNamedInMessage);
    return text;
}

QString TargetQuestion(const QString &question, const QStringList &names, const QString &note)
{
    QString text = question;
    if (!names.isEmpty())
        text += QStringLiteral("\r\n\r\n") + NamedLines(names);
    if (!note.isEmpty())
        text += QStringLiteral("\r\n\r\n") + note;
    return text;
}

QString GroupedCount(qint64 count)
{
    return FormatBcdValue(QString::number(count));
}

QString CountLine(qint64 total, qint64 done, const QString &did)
{
    return QStringLiteral("%1 件中 %2 件を").arg(GroupedCount(total), GroupedCount(done)) + did + QStringLiteral("。");
}

QString EscapeStopLine(qint64 total, qint64 done, const QString &did)
{
    return QStringLiteral("ESC キーにより中断しました。") + CountLine(total, done, did);
}

QString BatchesNotRunLine(int count)
{
    return QStringLiteral("以降の %1 個のバッチは実行していません。").arg(GroupedCount(count));
}

QString LinkLossText(const EDBError &e)
{
    // The connection's text comes first, each record of the driver after
    // it on a line of its own.
    QString tail;
    // Rebuilds the records as they stand at the end of the message, to cut them off: "lost\nA\nB"
    // with the records A and B leaves "lost". A message that does not end this way counts as
    // having no words of its own.
    for (const TDBMessage &m : e.Errors())
        tail += QLatin1Char('\n') + m.text;
    const QString text = e.message();
    QString own = text;
    if (!e.Errors().isEmpty())
        own = text.endsWith(tail) ? text.chopped(tail.size()) : QString();
    own = own.trimmed();
    return own.isEmpty() ? LinkLostText() : own;
}

QString LinkLostText()
{
    return QStringLiteral("サーバーとの接続が切断されました。");
}
