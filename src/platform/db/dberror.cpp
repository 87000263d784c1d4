/*
 * Turns the diagnostic records of a failure into one message for the base Exception, and keeps the
 * records themselves for the getters, which read the first one.
 */
#include "platform/db/dberror.h"

namespace {

QString joinTexts(const QList<TDBMessage> &errors, const QString &prefix)
{
    QStringList lines;
    if (!prefix.isEmpty())
        lines.append(prefix);
    // Informational records are joined too: prefix "A" with records "B" and "C" gives three lines,
    // and no prefix with no records gives an empty message.
    for (const TDBMessage &e : errors)
        lines.append(e.text);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

EDBError::EDBError(TDBErrorKind kind, const QString &message)
    : Exception(message)
    , m_kind(kind)
{
}

// The base is built before the members, so the text comes from the arguments, not m_errors.
EDBError::EDBError(TDBErrorKind kind, const QList<TDBMessage> &errors, const QString &prefix)
    : Exception(joinTexts(errors, prefix))
    , m_kind(kind)
    , m_errors(errors)
{
}

int EDBError::Number() const
{
    // The message-only constructor leaves m_errors empty, where first() must not be called.
    return m_errors.isEmpty() ? 0 : m_errors.first().number;
}

int EDBError::State() const
{
    return m_errors.isEmpty() ? 0 : m_errors.first().state;
}

int EDBError::Severity() const
{
    return m_errors.isEmpty() ? 0 : m_errors.first().severity;
}

int EDBError::Line() const
{
    return m_errors.isEmpty() ? 0 : m_errors.first().line;
}

QString EDBError::TransactionEndedText()
{
    return QStringLiteral(
        "サーバーがトランザクションを終了したため、コミットされていなかった変更はすべてロールバックされました。");
}

QString EDBError::TransactionEndNotKnownText()
{
    return QStringLiteral("サーバーがトランザクションを終了しました。コミットされていなかった変更がコミットされたか、"
                          "ロールバックされたかは確認できません。");
}

void EDBError::SetTransactionEnded(bool known)
{
    // Set even when known is false; a later call replaces only the certainty.
    m_transactionEnded = true;
    m_transactionEndKnown = known;
}
