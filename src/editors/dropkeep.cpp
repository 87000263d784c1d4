#include "editors/dropkeep.h"

#include "platform/rtl/exceptions.h"

#include <QStringList>

void TDropKeep::AddUnread(const QString &kind, const QString &name, const QString &error)
{
    m_unread << TUnreadPart{kind, name,
                            error.trimmed().isEmpty() ? QStringLiteral(
                                "定義を読み込めませんでした（暗号化されているか、参照する権限がありません）。")
                                                      : error.trimmed()};
}

QString TDropKeep::UnreadLine(const TUnreadPart &part)
{
    // One line each, however many lines the server's text has.
    QString error = part.Error;
    error.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return part.Kind + QLatin1Char(' ') + part.Name + QStringLiteral(": ") + error;
}

void TDropKeep::ThrowIfUnread(const QString &change) const
{
    if (m_unread.isEmpty())
        return;
    QStringList lines{
        QStringLiteral("次のものを読み込めなかったため、%1を中止しました。何も実行していません。").arg(change),
        QString()};
    for (const TUnreadPart &part : m_unread)
        lines << UnreadLine(part);
    throw Exception(lines.join(QStringLiteral("\r\n")));
}
