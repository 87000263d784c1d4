#pragma once

// A change the server refuses at one batch, compiled through the real driver
// and the real run window against the test server, the window driven as a
// user meets the refusal. For the roads of every editor whose change is one
// transaction.

#include "connection/fddlexec.h"
#include "connection/fobject.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "core/zkstdctl.h"
#include "core/zksub_dialogs.h"
#include "editors/fobjecteditor.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbquery.h"
#include "support/runwindow/runwindowuser.h"
#include "tds/tdsserver.h"
#include "support/testcommit.h"

#include <QRegularExpression>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

// How the user meets the refusal: 継続 pressed once the run has ended, the
// error box unticked before the failure, AutoTran on, or a session whose
// XACT_ABORT the user had set on.
enum class TRefusal { Continue, Unticked, AutoTran, XactAbortOn };
inline const TRefusal kRefusals[] = {TRefusal::Continue, TRefusal::Unticked, TRefusal::AutoTran, TRefusal::XactAbortOn};
inline const char *RefusalName(TRefusal r)
{
    switch (r) {
    case TRefusal::Continue: return "継続 pressed";
    case TRefusal::Unticked: return "box unticked";
    case TRefusal::AutoTran: return "AutoTran on";
    case TRefusal::XactAbortOn: return "XACT_ABORT on";
    }
    return "";
}

// How the connection stands when a change starts: autocommit, a
// transaction of its own that AutoTran keeps open, or the driver's
// manual-commit mode (autocommit off, as a record paste leaves it).
enum class TSession { Autocommit, AutoTran, ManualCommit };
inline const TSession kSessions[] = {TSession::Autocommit, TSession::AutoTran, TSession::ManualCommit};
inline const char *SessionName(TSession s)
{
    switch (s) {
    case TSession::Autocommit: return "autocommit";
    case TSession::AutoTran: return "AutoTran on";
    case TSession::ManualCommit: return "manual commit";
    }
    return "";
}

// The user's own work, left in the session before the change starts: a road
// that commits what is open first keeps it, whatever becomes of the change.
inline const QString kUserWork = QStringLiteral("update dbo.zk_user_work set done = 1");

// Puts the connection in `session`'s state.
inline void EnterSession(TFDConnection *connection, TSession session)
{
    if (session == TSession::ManualCommit)
        connection->SetAutoCommit(false);
    else if (session == TSession::AutoTran && !connection->InTransaction())
        connection->StartTransaction();
}

// Ends what the session left open with a commit and puts it back in
// autocommit with XACT_ABORT off, so that the next case starts clean.
inline void LeaveSession(TFDConnection *connection)
{
    if (connection->InTransaction())
        connection->Commit(TFDTestCommit::Key());
    if (!connection->AutoCommit())
        connection->SetAutoCommit(true);
    connection->ExecSQL(QStringLiteral("SET XACT_ABORT OFF"));
}

struct TRefusedCompile
{
    QStringList after; // what the server received after the refused batch
    QStringList log;   // the run window's log once the run was over
    bool continueEnabled = true;
    bool boxTicked = true; // when the run was over
    QStringList messages;  // what the editor said, questions included
    bool aborted = false;  // the compile ended with EAbort
    // The statements from the change's start that the server did not leave
    // as it must, with their fates: from its BEGIN TRANSACTION to the
    // refused batch every one undone; before it (the user's earlier work
    // and what the road sent first) every one kept.
    QStringList notUndone;
};

namespace refusedcompile_detail {

// Runs `compile` with the run window driven as `refusal` says, the
// connection in `session`, and gives the fates of what the server received
// (read before the session is left).
inline QList<QPair<QString, TdsLogEntry::Fate>> Run(TdsServer &server, TfrmObject *owner, TRefusal refusal,
                                                    TSession session, TRefusedCompile &r,
                                                    const std::function<void()> &compile)
{
    const TzkOption savedOption = zkOption;
    const TEditorServices savedServices = EditorServices();
    zkOption.ShowDDL = false;
    zkOption.CloseDDL = false;
    zkOption.AutoTran = session == TSession::AutoTran;
    EditorServices().Message = [&r](const QString &text, int) {
        r.messages << text;
        return IDYES;
    };
    QString error;
    EXPECT_TRUE(server.loadRulesText(QStringLiteral("rule exact: ") + kUserWork + QStringLiteral("\n  rowcount: 1\n"),
                                     QStringLiteral("session"), &error))
        << error.toStdString();
    TFDConnection *connection = owner->dmSQLServer->Connection;
    EnterSession(connection, session);
    // The session as the user left it in a SQL window: XACT_ABORT set, and
    // work of the user's own.
    TFDQuery user;
    user.SetConnection(connection);
    user.SetUserSql(true);
    if (refusal == TRefusal::XactAbortOn)
        user.ExecSQL(QStringLiteral("SET XACT_ABORT ON"));
    // The window stays open once its run is over: its state is read then,
    // 継続 pressed where the refusal says so, and the window closed.
    TRunWindowUser runWindow({.Untick = refusal == TRefusal::Unticked, .OnOver = [&r, refusal](TfrmDDLExec *form) {
                                  r.continueEnabled = form->btnOK->isEnabled();
                                  r.boxTicked = form->chkErrorStop->isChecked();
                                  if (refusal == TRefusal::Continue)
                                      form->btnOKClick();
                              }});
    server.clearLog();
    user.ExecSQL(kUserWork);
    try {
        compile();
    } catch (const EAbort &) {
        r.aborted = true;
    }
    r.log = runWindow.Log();
    const QList<QPair<QString, TdsLogEntry::Fate>> fates = server.statementFates();
    LeaveSession(connection);
    EditorServices() = savedServices;
    zkOption = savedOption;
    return fates;
}

inline QString WithFate(const QPair<QString, TdsLogEntry::Fate> &f)
{
    return f.first.trimmed() + QStringLiteral(" (") + tdsrules::fateName(f.second) + QLatin1Char(')');
}

} // namespace refusedcompile_detail

// Runs `compile` (the editor's change and its Compile) with `refusal` in
// force; `refused` is a text of the batch the server refuses.
inline TRefusedCompile CompileRefused(TdsServer &server, TfrmObject *owner, TRefusal refusal, const QString &refused,
                                      const std::function<void()> &compile)
{
    TRefusedCompile r;
    const QList<QPair<QString, TdsLogEntry::Fate>> fates = refusedcompile_detail::Run(
        server, owner, refusal, refusal == TRefusal::AutoTran ? TSession::AutoTran : TSession::Autocommit, r, compile);
    QStringList sent;
    for (const auto &f : fates)
        sent << f.first;
    qsizetype at = -1;
    for (qsizetype i = 0; i < sent.size() && at < 0; ++i)
        if (sent.at(i).contains(refused))
            at = i;
    EXPECT_GE(at, 0) << "nothing refused: " << sent.join("\n---\n").toStdString();
    for (qsizetype i = at + 1; at >= 0 && i < sent.size(); ++i)
        r.after << sent.at(i).trimmed();
    qsizetype begin = 0;
    while (begin < sent.size() && sent.at(begin).trimmed() != QLatin1String("BEGIN TRANSACTION"))
        ++begin;
    for (qsizetype i = 0; i <= at && i < fates.size(); ++i)
        if (fates.at(i).second != (i < begin ? TdsLogEntry::Fate::Committed : TdsLogEntry::Fate::RolledBack))
            r.notUndone << refusedcompile_detail::WithFate(fates.at(i));
    return r;
}

// The statements of a change that the server does not keep, with their
// fates: every one from the change's start (the user's earlier work
// included, when the change began with some) to the batch that commits the
// script's transaction. A change that went through leaves none, also in
// manual-commit mode, where the script's transaction stands inside the
// connection's own.
inline QStringList NotCommitted(const QList<QPair<QString, TdsLogEntry::Fate>> &fates)
{
    static const QRegularExpression begins(QStringLiteral("\\bBEGIN\\s+TRAN"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression commits(QStringLiteral("\\bCOMMIT\\s+TRAN"),
                                            QRegularExpression::CaseInsensitiveOption);
    qsizetype begin = -1;
    qsizetype end = -1;
    for (qsizetype i = 0; i < fates.size(); ++i) {
        if (begin < 0 && fates.at(i).first.contains(begins))
            begin = i;
        if (begin >= 0 && fates.at(i).first.contains(commits))
            end = i;
    }
    if (begin < 0 || end < 0)
        return {QStringLiteral("no transaction of the change was sent")};
    QStringList out;
    for (qsizetype i = 0; i <= end; ++i) {
        if (fates.at(i).second != TdsLogEntry::Fate::Committed)
            out << refusedcompile_detail::WithFate(fates.at(i));
    }
    return out;
}

// Runs `compile`, a change that goes through, with the connection in
// `session`, and gives what of it the server does not keep once the editor
// is done.
inline QStringList CompileCommitted(TdsServer &server, TfrmObject *owner, TSession session,
                                    const std::function<void()> &compile)
{
    TRefusedCompile r;
    const QStringList out =
        NotCommitted(refusedcompile_detail::Run(server, owner, TRefusal::Continue, session, r, compile));
    EXPECT_FALSE(r.aborted) << r.messages.join("\n").toStdString();
    return out;
}

// What a refused one-transaction change leaves: the server undid every
// statement of the change (XACT_ABORT, which the script sets, rolled it
// back: the connection reads that no transaction is left to end) and kept
// the user's earlier work; after the refused batch it gets only the
// session's own settings back (AutoTran's transaction begins ahead of the
// next statement, not inside the change), nothing of the script
// (no later batch, no COMMIT), and nothing re-reads the object; the run
// window ended there with 継続 off; the user was told, with the server's
// error.
inline void ExpectRolledBackAlone(const TRefusedCompile &r, TRefusal refusal, const QString &serverError)
{
    EXPECT_EQ(r.notUndone, QStringList()) << r.notUndone.join("\n---\n").toStdString();
    const QString state = QStringLiteral("select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()");
    QStringList expected{state};
    if (refusal != TRefusal::XactAbortOn)
        expected << QStringLiteral("SET XACT_ABORT OFF");
    EXPECT_EQ(r.after, expected) << r.after.join("\n---\n").toStdString();
    EXPECT_TRUE(r.aborted);
    EXPECT_FALSE(r.continueEnabled);
    if (refusal == TRefusal::Unticked) {
        EXPECT_FALSE(r.boxTicked);
    }
    EXPECT_EQ(r.log.mid(r.log.size() - 3),
              (QStringList{QStringLiteral("エラーが発生したため、変更はすべてロールバックされました。"),
                           QStringLiteral("以降のバッチは実行していません。"), QStringLiteral("エラー: 1 件")}));
    ASSERT_FALSE(r.messages.isEmpty());
    EXPECT_TRUE(
        r.messages.last().startsWith(QStringLiteral("エラーが発生したため、変更はすべてロールバックされました。")))
        << r.messages.last().toStdString();
    EXPECT_TRUE(r.messages.last().contains(serverError)) << r.messages.last().toStdString();
}
