#include "connection/testhelpers.h"

#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkstsbar.h"
#include "platform/db/db.h"
#include "tds/tdsserver.h"

#include <QAction>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

// Commit and roll back through the real driver against the test server.

namespace {

class TransactionServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        zkOption.AutoTran = true;
        zkOption.KeepAliveEnabled = false;
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
    }
    void TearDown() override
    {
        main.reset();
        zkOption = saved;
        ShownMainWindowTest::TearDown();
    }
    QStringList transactionLog() const
    {
        QStringList out;
        // The statements that begin or end one; not the reads of its
        // state, which name the transaction's identity.
        for (const TdsLogEntry &e : server.log())
            if (e.kind == TdsLogEntry::Transaction
                || (e.kind == TdsLogEntry::Batch && e.text.contains(QLatin1String("TRANSACTION"))
                    && !e.text.startsWith(QLatin1String("select @@TRANCOUNT"))))
                out << e.text;
        return out;
    }
    QString status() const { return main->stsMain()->PanelText(2); }

    TdsServer server;
    TzkOption saved;
    TfrmObject *form = nullptr;
};

TEST_F(TransactionServerTest, CommitAndRollBackReachTheServer)
{
    ASSERT_TRUE(form->dmSQLServer->Connection->InTransaction());
    for (const char *action : {"actDBCommit", "actDBRollback"}) {
        SCOPED_TRACE(action);
        server.clearLog();
        main->Action(QLatin1String(action))->trigger();
        const QString verb = QLatin1String(action) == QLatin1String("actDBCommit") ? "COMMIT" : "ROLLBACK";
        EXPECT_EQ(transactionLog(), (QStringList{verb + " TRANSACTION"}));
        EXPECT_EQ(status(), QStringLiteral(
                                "現行データベース [ zkdemo @ 127.0.0.1,%1.SalesDB ] のトランザクションを %2 しました。")
                                .arg(server.port())
                                .arg(verb));
        // AutoTran's transaction begins ahead of the next statement.
        TFDQuery *count = form->OpenSQL(QStringLiteral("select @@trancount"));
        EXPECT_EQ(count->Fields(0)->AsInteger(), 1);
        count->Close();
        EXPECT_EQ(transactionLog(), (QStringList{verb + " TRANSACTION", "BEGIN TRANSACTION"}));
    }
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
}

TEST_F(TransactionServerTest, ACommitOnADroppedLinkShowsTheErrorAndNoSuccess)
{
    main->stsMain()->SetPanelText(2, QStringLiteral("before"));
    server.dropConnections();
    main->Action(QStringLiteral("actDBCommit"))->trigger();
    ASSERT_EQ(ShownExceptions().size(), 1);
    EXPECT_FALSE(ShownExceptions().first().isEmpty());
    EXPECT_EQ(status(), QStringLiteral("before"));
}

// The transaction's end at a close or a commit whose link dropped with it.
// A COMMIT the server carried out, its answer gone with the link: the work
// may be committed, and the user is told so once, never that it was
// discarded, on ✓ コミット, データベース切断, the window's close and 終了 alike.
// A ROLLBACK (✗ ロールバック or at a close): the work is gone with the
// session, told once. The session is gone either way: a close goes on,
// never stays on the dead link. In manual commit the driver's own commit
// or rollback meets the loss, told in the same words, none of the driver's.
// With keep-alive on (the connection logs on again after a loss) a closing
// session does not: no logon, and nothing says it came back; ✗ ロールバック,
// which keeps the window, gets its link back.
struct TLostEnd
{
    const char *id; // the test's name
    TSessionKilledMode mode;
    const char *action; // an action's name, or "close": the window's close box
    bool manualCommit = false;
    bool keepAlive = false;
};

class LostEndTest
    : public TransactionServerTest
    , public testing::WithParamInterface<TLostEnd>
{
};

TEST_P(LostEndTest, IsToldOnceAndTheCloseGoesOn)
{
    const TLostEnd &c = GetParam();
    const bool commits = c.mode == skmCommit;
    const QLatin1String action(c.action);
    zkOption.AutoTran = false;
    zkOption.KeepAliveEnabled = c.keepAlive;
    zkOption.SessionKilledMode = c.mode;
    form->close();
    processEvents();
    QString error;
    const QString verb = commits ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK");
    ASSERT_TRUE(server.loadRulesText(c.manualCommit
                                         ? QStringLiteral("rule exact: tm %1, begin\n  drop\n").arg(verb.toLower())
                                         : QStringLiteral("rule exact: %1 TRANSACTION\n  drop\n").arg(verb),
                                     QStringLiteral("lost end"), &error))
        << error.toStdString();
    const QString work = QStringLiteral("update dbo.Products set ProductName = N'zk' where ProductID = 101");
    QPointer<TfrmObject> window =
        new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                       QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
    processEvents();
    QStringList told;
    // Owned by the test, not the window: the close goes on and deletes the window.
    QTimer *boxes = EveryModal(nullptr, [&told](QWidget *box, const QString &text) {
        told << text;
        box->close();
    });
    TFDQuery user;
    user.SetConnection(window->dmSQLServer->Connection);
    user.SetUserSql(true);
    if (c.manualCommit)
        window->dmSQLServer->Connection->SetAutoCommit(false);
    else
        user.ExecSQL(QStringLiteral("begin tran"));
    user.ExecSQL(work);
    main->MDIClient()->setActiveSubWindow(window->MDIFrame());
    processEvents();
    const qsizetype logins = server.logins().size();
    if (action == QLatin1String("close"))
        window->MDIFrame()->close();
    else
        main->Action(action)->trigger();
    processEvents();
    boxes->stop();
    delete boxes;
    const QString all = (told + ShownExceptions()).join(QStringLiteral("\n---\n"));
    ShownExceptions().clear();
    const QString notKnown =
        QStringLiteral("コミットの実行中にサーバーとの接続が切断されました。変更がコミットされたかどうかを"
                       "確認できません。サーバーで確認してください。");
    // Only a window that stays logs on again.
    const bool stays = action == QLatin1String("actDBCommit") || action == QLatin1String("actDBRollback");
    const bool back = c.keepAlive && stays;
    const QString lost = back ? QStringLiteral("コミットされていない変更は破棄されました")
                              : QStringLiteral("確定していない変更は失われています");
    if (commits) {
        EXPECT_EQ(server.fateOf(work), TdsLogEntry::Fate::Committed);
    } else {
        EXPECT_NE(server.fateOf(work), TdsLogEntry::Fate::Committed);
    }
    EXPECT_EQ(all.count(notKnown), commits ? 1 : 0) << all.toStdString();
    EXPECT_EQ(all.count(lost), commits ? 0 : 1) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("EOF"))) << all.toStdString();
    EXPECT_EQ(server.logins().size(), logins + (back ? 1 : 0));
    EXPECT_EQ(all.count(QStringLiteral("再接続されました")), back ? 1 : 0) << all.toStdString();
    if (commits) {
        EXPECT_FALSE(all.contains(QStringLiteral("破棄されました"))) << all.toStdString();
    }
    // ✓ コミット and ✗ ロールバック leave the window; the closes go on.
    if (action != QLatin1String("actDBCommit") && action != QLatin1String("actDBRollback")) {
        EXPECT_TRUE(window.isNull()) << "the window stayed";
    }
    if (action == QLatin1String("actFileExit")) {
        EXPECT_FALSE(main->isVisible()) << "終了 went on";
    }
    if (window)
        delete window.data();
    processEvents();
}

INSTANTIATE_TEST_SUITE_P(
    Closes, LostEndTest,
    testing::Values(
        TLostEnd{"CommitOnCommit", skmCommit, "actDBCommit"}, TLostEnd{"CommitOnLogoff", skmCommit, "actDBLogoff"},
        TLostEnd{"CommitOnWindowClose", skmCommit, "close"}, TLostEnd{"CommitOnExit", skmCommit, "actFileExit"},
        TLostEnd{"RollbackOnRollback", skmRollBack, "actDBRollback"},
        TLostEnd{"RollbackOnLogoff", skmRollBack, "actDBLogoff"},
        TLostEnd{"RollbackOnWindowClose", skmRollBack, "close"}, TLostEnd{"RollbackOnExit", skmRollBack, "actFileExit"},
        TLostEnd{"CommitOnCommitInManualCommit", skmCommit, "actDBCommit", true},
        TLostEnd{"CommitOnWindowCloseInManualCommit", skmCommit, "close", true},
        TLostEnd{"RollbackOnRollbackInManualCommit", skmRollBack, "actDBRollback", true},
        TLostEnd{"RollbackOnRollbackWithKeepAlive", skmRollBack, "actDBRollback", false, true},
        TLostEnd{"CommitOnWindowCloseWithKeepAlive", skmCommit, "close", false, true},
        TLostEnd{"RollbackOnExitWithKeepAlive", skmRollBack, "actFileExit", false, true},
        TLostEnd{"RollbackOnLogoffInManualCommitWithKeepAlive", skmRollBack, "actDBLogoff", true, true}),
    [](const testing::TestParamInfo<TLostEnd> &info) { return std::string(info.param.id); });

// Closing a connection asks the server's transaction, whoever opened it:
// the user's own BEGIN TRAN is committed, rolled back or asked about as
// SessionKilledMode says; once the server has rolled it back itself nothing
// is held, so nothing is sent or asked and the window closes (データベース切断
// and 終了 both ask the window so).
TEST_F(TransactionServerTest, ClosingFollowsWhatTheServerHolds)
{
    struct Case
    {
        const char *name;
        TSessionKilledMode mode;
        bool serverEnded;
        QStringList sent;
        bool asked;
    };
    const Case cases[] = {
        {"the user's transaction, committed", skmCommit, false, {"COMMIT TRANSACTION"}, false},
        {"the user's transaction, rolled back", skmRollBack, false, {"ROLLBACK TRANSACTION"}, false},
        {"the user's transaction, asked", skmConfirm, false, {"COMMIT TRANSACTION"}, true},
        {"after the server's rollback, committed", skmCommit, true, {}, false},
        {"after the server's rollback, asked", skmConfirm, true, {}, false},
    };
    zkOption.AutoTran = false;
    form->close();
    processEvents();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zkOption.SessionKilledMode = c.mode;
        QPointer<TfrmObject> window =
            new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                           QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
        processEvents();
        TFDQuery user;
        user.SetConnection(window->dmSQLServer->Connection);
        user.SetUserSql(true);
        user.ExecSQL(QStringLiteral("begin tran"));
        user.ExecSQL(QStringLiteral("update dbo.Products set ProductName = N'zk' where ProductID = 101"));
        if (c.serverEnded) {
            EXPECT_THROW(user.ExecSQL(QStringLiteral("update dbo.Products set UnitPrice = 1 where ProductID = 103")),
                         EDBError);
        }
        EXPECT_EQ(window->dmSQLServer->Connection->InTransaction(), !c.serverEnded);
        server.clearLog();
        bool asked = false;
        if (c.asked)
            WhenModal([&asked](QWidget *box) {
                asked = true;
                for (QPushButton *b : box->findChildren<QPushButton *>())
                    if (b->text() == QLatin1String("COMMIT"))
                        b->click();
            });
        main->MDIClient()->setActiveSubWindow(window->MDIFrame());
        processEvents();
        main->Action(QStringLiteral("actDBLogoff"))->trigger();
        processEvents();
        EXPECT_EQ(asked, c.asked);
        EXPECT_TRUE(window.isNull()) << "the window stayed";
        EXPECT_EQ(transactionLog(), c.sent);
        EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
        ShownExceptions().clear();
        if (window)
            delete window.data();
    }
}

// 終了 with the user's own BEGIN TRAN open asks, and carries out the answer
// before the program ends.
TEST_F(TransactionServerTest, TheProgramsExitAsksAboutTheUsersOwnTransactionAndDoesAsAnswered)
{
    zkOption.AutoTran = false;
    zkOption.SessionKilledMode = skmCommit;
    form->close();
    processEvents();
    zkOption.SessionKilledMode = skmConfirm;
    const QString work = QStringLiteral("update dbo.Products set ProductName = N'zk' where ProductID = 101");
    for (const char *answer : {"COMMIT", "ROLLBACK"}) {
        SCOPED_TRACE(answer);
        main->show();
        QPointer<TfrmObject> window =
            new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                           QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
        processEvents();
        TFDQuery user;
        user.SetConnection(window->dmSQLServer->Connection);
        user.SetUserSql(true);
        server.clearLog();
        user.ExecSQL(QStringLiteral("begin tran"));
        user.ExecSQL(work);
        QStringList asked;
        QTimer *boxes = EveryModal(main.get(), [&asked, answer](QWidget *box, const QString &text) {
            asked << text;
            for (QPushButton *b : box->findChildren<QPushButton *>())
                if (b->text() == QLatin1String(answer))
                    return b->click();
            box->close();
        });
        main->Action(QStringLiteral("actFileExit"))->trigger();
        processEvents();
        delete boxes;
        ASSERT_EQ(asked.size(), 1) << asked.join('\n').toStdString();
        EXPECT_TRUE(asked.first().startsWith(QStringLiteral("COMMIT/ROLLBACKされていない変更があります。")))
            << asked.first().toStdString();
        EXPECT_FALSE(main->isVisible());
        EXPECT_TRUE(window.isNull()) << "the window stayed";
        EXPECT_EQ(transactionLog(), QStringList{QLatin1String(answer) + QStringLiteral(" TRANSACTION")});
        EXPECT_EQ(server.fateOf(work), QLatin1String(answer) == QLatin1String("COMMIT")
                                           ? TdsLogEntry::Fate::Committed
                                           : TdsLogEntry::Fate::RolledBack);
        EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
        ShownExceptions().clear();
        if (window)
            delete window.data();
    }
}

// オプション's OK after the server rolled the user's work back: nothing to
// commit, so no error, and AutoTran's transaction begins ahead of the next
// statement.
TEST_F(TransactionServerTest, OkInTheOptionsAfterTheServersRollbackBeginsAgain)
{
    TFDConnection *connection = form->dmSQLServer->Connection;
    ASSERT_TRUE(connection->InTransaction());
    TFDQuery user;
    user.SetConnection(connection);
    user.SetUserSql(true);
    user.ExecSQL(QStringLiteral("update dbo.Products set ProductName = N'zk' where ProductID = 101"));
    EXPECT_THROW(user.ExecSQL(QStringLiteral("update dbo.Products set UnitPrice = 1 where ProductID = 103")), EDBError);
    ASSERT_FALSE(connection->InTransaction());
    server.clearLog();
    WhenModal([](QWidget *w) {
        if (auto *ok = w->findChild<QPushButton *>(QStringLiteral("btnOk")))
            ok->click();
    });
    main->MDIClient()->setActiveSubWindow(form->MDIFrame());
    main->Action(QStringLiteral("actToolOption"))->trigger();
    processEvents();
    EXPECT_EQ(transactionLog(), QStringList());
    EXPECT_TRUE(connection->BeginsTransaction());
    form->OpenSQL(QStringLiteral("select @@trancount"))->Close();
    EXPECT_EQ(transactionLog(), QStringList{"BEGIN TRANSACTION"});
    EXPECT_TRUE(connection->InTransaction());
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
}

} // namespace
