#include "connection/commitfirst.h"

namespace {

// The one commit of a command: the notice when `userWork` was in it.
void commitTelling(TFDConnection *connection, TFDCommitKey key, const QString &command, bool userWork)
{
    if (!connection || !connection->InTransaction())
        return;
    connection->Commit(key);
    if (userWork)
        connection->KeepNotice(CommittedFirstText(command));
}

} // namespace

QString CommittedFirstText(const QString &command)
{
    if (command.isEmpty())
        return QStringLiteral("変更の前に、コミットされていなかった変更をコミットしました。");
    return command + QStringLiteral("で、コミットされていなかった変更をコミットしました。");
}

TCommitFirst::TCommitFirst(TFDConnection *connection, const QString &command)
{
    commitTelling(connection, TFDCommitKey(), command, connection && connection->HoldsWork());
    m_none.emplace(connection);
}

TCommitFirst::TCommitFirst(TFDConnection *connection, const QString &command, const TFDWorkMark &before)
{
    commitTelling(connection, TFDCommitKey(), command, connection && connection->HoldsWorkOf(before));
    m_none.emplace(connection);
}
