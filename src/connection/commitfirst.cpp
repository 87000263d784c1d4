#include "connection/commitfirst.h"

namespace {

// The one commit of a command: the notice when `userWork` was in it.
void commitTelling(TFDConnection *connection, TFDCommitKey key, const QString &command, bool userWork)
{
    if (!connection || !connection->InTransaction())
        return;
    try {
        connection->Commit(key);
    } catch (const EDBError &e) {
        // A lost link is the connection's to tell (not known); a stop or a
        // busy connection is no refusal of the server's. The driver's own
        // commit (manual commit) brings the server's refusal as its own.
        if (e.Kind() != TDBErrorKind::Server && e.Kind() != TDBErrorKind::Driver)
            throw;
        if (userWork && connection->InTransaction())
            connection->KeepNotice(CommitRefusedWorkOpenText());
        throw ECommitRefused(e);
    }
    if (userWork)
        connection->KeepNotice(CommittedFirstText(command));
}

} // namespace

QString CommitRefusedWorkOpenText()
{
    return QStringLiteral("コミットが拒否されたため、コミットされていなかった変更はコミットされず、"
                          "トランザクションに残っています。");
}

QString CommitRefusedText(const QString &notRun, const ECommitRefused &e)
{
    return QStringLiteral("実行前のコミットがサーバーに拒否されたため、") + notRun + QLatin1Char('\n') + e.message();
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
