#pragma once

#include "core/zknotices.h"
#include "platform/db/dbconnection.h"

#include <QString>

#include <optional>

// The commit of the session's transaction that a command makes before it
// runs, or after it ran, for what it needs: every such commit of the
// program goes through here. When it takes work of the user's that was not
// committed, the connection keeps the notice CommittedFirstText(command),
// which the program's teller shows once (core/zknotices.h). Only the user's
// own ✓ コミット, the close of a connection and the options dialog commit
// besides, as the user asked.

// The notice of such a commit: CommittedFirstText (core/zknotices.h).

// The commit-first frame of a command that runs with no transaction (BACKUP,
// RESTORE, attach and detach, a change that is one transaction of its own):
// what the session holds is committed, and no transaction begins until the
// frame ends; the first statement after it gets the session's BEGIN. A
// commit that fails raises the server's error, so that nothing of the
// command is sent. `command` names the command in the notice.
//
// A commit the server refuses raises ECommitRefused with the server's
// error. Where the refusal left the user's work open in the transaction,
// the connection keeps the notice CommitRefusedWorkOpenText(); where the
// server ended the transaction with it, the connection's own notice says
// it was rolled back.
//
// The second form commits after the command ran in the session's
// transaction (a read that leaves its temporary table's transaction open, a
// run whose end commits): told when the work the user had pending at
// `before` (TFDConnection::WorkMark, read as the command began) is still in
// that transaction, never for the command's own work.
// The notice of a refused commit that left the user's work open:
// "コミットが拒否されたため、コミットされていなかった変更はコミットされず、
// トランザクションに残っています。".
QString CommitRefusedWorkOpenText();

// The server refused the commit of a TCommitFirst: the server's error as it
// came (a refusal, a deadlock); nothing of the command was sent after it
// (the first form), or the command ran and only the commit after it failed
// (the second).
class ECommitRefused : public EDBError
{
public:
    explicit ECommitRefused(const EDBError &refusal)
        : EDBError(refusal)
    {
    }
};

// The text of a command that did not run because the commit ahead of it
// was refused: "実行前のコミットがサーバーに拒否されたため、" + `notRun`
// (what did not happen, "バックアップは実行していません。"), then the
// server's text. What became of the user's work follows as the
// connection's notice, in the box that shows it.
QString CommitRefusedText(const QString &notRun, const ECommitRefused &e);

class TCommitFirst
{
public:
    explicit TCommitFirst(TFDConnection *connection, const QString &command = QString());
    TCommitFirst(TFDConnection *connection, const QString &command, const TFDWorkMark &before);

private:
    // Entered once the commit went through: the commit is of the user's
    // work, and its failure is told as the end of that work.
    std::optional<TFDNoTransaction> m_none;
};
