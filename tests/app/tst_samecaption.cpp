// Two connections of one login to one database, as a DBA opens to keep one
// change apart from another: both carry the same text. Every command of the
// main window acts on the connection of the window in front, each window
// opens on its own connection, and the user can tell the two apart. Through
// the real driver against the test server, each connection holding the
// user's own BEGIN TRAN and UPDATE.

#include "common/startupregistration.h"
#include "connection/testhelpers.h"

#include "admin/fdblist.h"
#include "connection/commitfirst.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "core/zknotices.h"
#include "core/zkoption.h"
#include "core/zktaskbar.h"
#include "datagen/fcomp.h"
#include "mainwindow/foption.h"
#include "mainwindow/foptionmigration.h"
#include "sqlwindow/fexecscr.h"
#include "sqlwindow/fsql.h"
#include "support/settle.h"
#include "support/stop/stopwhenheld.h"
#include "tds/tdsserver.h"
#include "tools/fsession.h"

#include <QAction>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class SameCaptionTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        zkOption.AutoTran = false;
        zkOption.KeepAliveEnabled = false;
        zkOption.SessionKilledMode = skmRollBack;
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        RegisterStartupWindows();
    }
    void TearDown() override
    {
        main.reset();
        zkOption = saved;
        ShownMainWindowTest::TearDown();
    }

    // A connection window with a SQL window, in which the user began a
    // transaction and updated a row.
    struct Side
    {
        QPointer<TfrmObject> form;
        QPointer<TfrmSQL> sql;
        QString work;
        int link = 0; // the server's number of its connection
    };
    Side open(const QString &value)
    {
        Side side;
        side.form =
            new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                           QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
        processEvents();
        side.sql = qobject_cast<TfrmSQL *>(CreateRegisteredWindow(QStringLiteral("TfrmSQL"), side.form, {}));
        processEvents();
        side.work = QStringLiteral("update dbo.Products set ProductName = N'%1' where ProductID = 101").arg(value);
        run(side, QStringLiteral("begin tran"));
        run(side, side.work);
        for (const TdsLogEntry &e : server.log())
            if (e.text == side.work)
                side.link = e.connection;
        EXPECT_NE(side.link, 0);
        return side;
    }
    static void run(const Side &side, const QString &sql)
    {
        TFDQuery user;
        user.SetConnection(side.form->dmSQLServer->Connection);
        user.SetUserSql(true);
        user.ExecSQL(sql);
    }
    void activate(QWidget *window)
    {
        main->MDIClient()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(window->parentWidget()));
        processEvents();
    }
    void trigger(const char *action)
    {
        main->Action(QLatin1String(action))->trigger();
        processEvents();
    }
    // The connections that received a transaction statement, a transaction
    // end or a disconnect after the first `from` entries of the log.
    QSet<int> linksThatEndedOrClosed(qsizetype from) const
    {
        QSet<int> links;
        for (const TdsLogEntry &e : server.log().mid(from))
            if (e.kind == TdsLogEntry::Transaction || e.kind == TdsLogEntry::TransactionEnd
                || e.kind == TdsLogEntry::Disconnect
                || (e.kind == TdsLogEntry::Batch && e.text.contains(QLatin1String("TRANSACTION"))))
                links << e.connection;
        return links;
    }
    // Commit and roll back as the menu and the tool bar offer them.
    bool commitOffered() const
    {
        processEvents();
        TzkIdleUpdate::RunNow();
        const auto *button = main->findChild<QAction *>(QStringLiteral("btnDBCommit"));
        const auto *item = main->findChild<QAction *>(QStringLiteral("mnuDBCommit"));
        EXPECT_EQ(button->isEnabled(), item->isEnabled());
        return button->isEnabled();
    }
    // The newest window of the class.
    template<class W>
    W *newest() const
    {
        W *found = nullptr;
        for (QMdiSubWindow *w : main->MDIClient()->subWindowList(QMdiArea::CreationOrder))
            if (auto *window = qobject_cast<W *>(w->widget()))
                found = window;
        return found;
    }
    void closeAll(std::initializer_list<Side *> sides)
    {
        for (Side *side : sides)
            if (side->form)
                side->form->MDIFrame()->close();
        processEvents();
    }

    TdsServer server;
    TzkOption saved;
};

TEST_F(SameCaptionTest, CommitRollBackAndLogOffActOnTheConnectionOfTheWindowInFront)
{
    const struct
    {
        const char *action;
        TdsLogEntry::Fate fate;
    } cases[] = {
        {"actDBCommit", TdsLogEntry::Fate::Committed},
        {"actDBRollback", TdsLogEntry::Fate::RolledBack},
        {"actDBLogoff", TdsLogEntry::Fate::RolledBack},
    };
    for (const auto &c : cases) {
        for (int front : {0, 1}) {
            SCOPED_TRACE(std::string(c.action) + (front == 0 ? " from the first" : " from the second"));
            Side sides[2] = {open(QStringLiteral("B")), open(QStringLiteral("C"))};
            ASSERT_EQ(sides[0].form->GetConnectInfo({}, {}, true), sides[1].form->GetConnectInfo({}, {}, true));
            Side &mine = sides[front];
            Side &other = sides[1 - front];
            activate(mine.sql);
            EXPECT_EQ(main->CurrentForm(), mine.form.data());
            EXPECT_TRUE(commitOffered());
            const qsizetype before = server.log().size();
            trigger(c.action);
            EXPECT_EQ(linksThatEndedOrClosed(before), QSet<int>{mine.link});
            EXPECT_EQ(server.fateOf(mine.work), c.fate);
            EXPECT_EQ(server.fateOf(other.work), TdsLogEntry::Fate::Open);
            EXPECT_TRUE(other.form);
            if (QLatin1String(c.action) == QLatin1String("actDBLogoff")) {
                EXPECT_FALSE(mine.form) << "the window in front closed";
            } else {
                // The menu and the tool bar follow the window in front.
                EXPECT_FALSE(commitOffered());
                activate(other.sql);
                EXPECT_TRUE(commitOffered());
                activate(mine.sql);
                EXPECT_FALSE(commitOffered());
            }
            EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
            closeAll({&sides[0], &sides[1]});
        }
    }
}

// スクリプト実行, the process monitor and a new SQL window (Ctrl+S) open on
// the connection of the window in front, a monitor of each connection its
// own; the script window then rolls back its own connection's work.
TEST_F(SameCaptionTest, ToolWindowsOpenOnTheConnectionOfTheWindowInFront)
{
    Side sides[2] = {open(QStringLiteral("B")), open(QStringLiteral("C"))};
    QList<TfrmSession *> monitors;
    for (int front : {0, 1}) {
        SCOPED_TRACE(front == 0 ? "from the first" : "from the second");
        Side &mine = sides[front];
        activate(mine.sql);
        trigger("actViewSQL");
        TfrmSQL *sql = newest<TfrmSQL>();
        ASSERT_NE(sql, mine.sql.data());
        EXPECT_EQ(sql->OwnerForm(), mine.form.data());

        activate(mine.sql);
        trigger("actAdminSession");
        TfrmSession *monitor = newest<TfrmSession>();
        ASSERT_TRUE(monitor);
        EXPECT_FALSE(monitors.contains(monitor)) << "the other connection's monitor came forward";
        EXPECT_EQ(monitor->OwnerForm(), mine.form.data());
        monitors << monitor;

        activate(mine.sql);
        trigger("actViewScript");
        TfrmExecScript *script = newest<TfrmExecScript>();
        ASSERT_TRUE(script);
        EXPECT_EQ(script->OwnerForm(), mine.form.data());
        activate(script);
        const qsizetype before = server.log().size();
        trigger("actDBRollback");
        EXPECT_EQ(linksThatEndedOrClosed(before), QSet<int>{mine.link});
        EXPECT_EQ(server.fateOf(mine.work), TdsLogEntry::Fate::RolledBack);
        if (front == 0) {
            EXPECT_EQ(server.fateOf(sides[1].work), TdsLogEntry::Fate::Open);
        }
    }
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
    closeAll({&sides[0], &sides[1]});
}

// A tool window moved to the other connection through its 接続 combo acts
// there, also once it comes to the front again.
TEST_F(SameCaptionTest, AToolWindowSwitchedToTheOtherConnectionActsThere)
{
    for (int from : {0, 1}) {
        SCOPED_TRACE(from == 0 ? "from the first to the second" : "from the second to the first");
        Side sides[2] = {open(QStringLiteral("B")), open(QStringLiteral("C"))};
        Side &start = sides[from];
        Side &target = sides[1 - from];
        activate(start.sql);
        trigger("actAdminDatabase");
        TfrmDbList *list = newest<TfrmDbList>();
        ASSERT_TRUE(list);
        ASSERT_EQ(list->OwnerForm(), start.form.data());
        const int index = ComboIndexOf(list->cmbConnection, target.form);
        ASSERT_GE(index, 0);
        list->cmbConnection->setCurrentIndex(index);
        emit list->cmbConnection->activated(index);
        processEvents();
        EXPECT_EQ(list->OwnerForm(), target.form.data());
        EXPECT_EQ(main->CurrentForm(), target.form.data());
        activate(start.sql);
        activate(list);
        EXPECT_EQ(main->CurrentForm(), target.form.data());
        const qsizetype before = server.log().size();
        trigger("actDBRollback");
        EXPECT_EQ(linksThatEndedOrClosed(before), QSet<int>{target.link});
        EXPECT_EQ(server.fateOf(target.work), TdsLogEntry::Fate::RolledBack);
        EXPECT_EQ(server.fateOf(start.work), TdsLogEntry::Fate::Open);
        EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
        closeAll({&sides[0], &sides[1]});
    }
}

// The 接続 combo, the window menu and the task bar's tips name each
// connection's session after its text, which stays as it was.
TEST_F(SameCaptionTest, TheCombosTheWindowMenuAndTheTaskBarNameEachSession)
{
    Side sides[2] = {open(QStringLiteral("B")), open(QStringLiteral("C"))};
    const QString text = sides[0].form->GetConnectInfo({}, {}, true);
    QStringList shown;
    for (const Side &side : sides) {
        ASSERT_GT(side.form->SPID, 0);
        const QString mark = QStringLiteral(" (SPID %1)").arg(side.form->SPID);
        QComboBox *combo = main->cmbDBName();
        const int item = ComboIndexOf(combo, side.form);
        EXPECT_EQ(combo->itemText(item), text);
        EXPECT_EQ(ComboConnectionLabel(combo, item), text + mark);
        EXPECT_EQ(ComboConnectionLabel(side.sql->cmbConnection, ComboIndexOf(side.sql->cmbConnection, side.form)),
                  text + mark);

        TzkTaskBar *bar = main->pagTaskBar();
        const int tab = bar->IndexOfTag(side.sql->FormID());
        ASSERT_GE(tab, 0);
        main->pagTaskBarMouseMove(bar->tabRect(tab).center());
        EXPECT_EQ(bar->toolTip(), side.sql->windowTitle() + mark);
        shown << side.sql->windowTitle() + mark;
    }
    EXPECT_EQ(sides[0].sql->windowTitle(), sides[1].sql->windowTitle());
    EXPECT_NE(shown[0], shown[1]);

    QMenu *menu = main->menuBar()->findChild<QMenu *>(QStringLiteral("mnuWindow"));
    ASSERT_TRUE(menu);
    emit menu->aboutToShow();
    QStringList listed;
    for (QAction *item : menu->actions())
        for (const QString &s : shown)
            if (item->text().endsWith(QLatin1Char(' ') + s))
                listed << s;
    EXPECT_EQ(listed, shown);
    closeAll({&sides[0], &sides[1]});
}

// The comparison window keeps each side on its own connection window: with
// side 2 on the second of two connections of one text, a comparison reads
// each side's list on its own session; a third connection of that text
// opening moves neither side; closing the connection of either side closes
// the window, where it stayed open on another session with the old result.
TEST_F(SameCaptionTest, TheComparisonWindowKeepsEachSideOnItsOwnConnection)
{
    for (int gone : {1, 0}) {
        SCOPED_TRACE(gone == 1 ? "side 2's connection closed" : "side 1's connection closed");
        Side sides[2] = {open(QStringLiteral("B")), open(QStringLiteral("C"))};
        QPointer<TfrmComp> comp =
            qobject_cast<TfrmComp *>(CreateRegisteredWindow(QStringLiteral("TfrmComp"), sides[0].form, {}));
        processEvents();
        ASSERT_TRUE(comp);
        const int index = ComboIndexOf(comp->cmbConnect2, sides[1].form);
        ASSERT_GE(index, 0);
        comp->cmbConnect2->setCurrentIndex(index);
        emit comp->cmbConnect2->activated(index);
        processEvents();
        ASSERT_EQ(comp->Side1(), sides[0].form.data());
        ASSERT_EQ(comp->Side2(), sides[1].form.data());
        EXPECT_EQ(comp->cmbConnect1->currentText(), comp->cmbConnect2->currentText());

        // One place on two sessions is no "same place": each side's list
        // is read on its own link.
        for (QToolButton *b : comp->pnlNewObj->findChildren<QToolButton *>())
            b->setChecked(b == comp->btnSynonym);
        const qsizetype before = server.log().size();
        const QStringList told = MessagesDuring([&] { comp->btnExecClick(); });
        EXPECT_EQ(told, QStringList{"オブジェクト比較を終了しました。"});
        QList<int> listedOn;
        for (const TdsLogEntry &e : server.log().mid(before))
            if (e.text.contains(QLatin1String("ORDER BY 1, 2, 3")))
                listedOn << e.connection;
        EXPECT_EQ(listedOn, (QList<int>{sides[0].link, sides[1].link}));

        // A third connection of the same text moves neither side.
        Side third = open(QStringLiteral("D"));
        ASSERT_TRUE(comp);
        EXPECT_EQ(ComboConnection(comp->cmbConnect1, comp->cmbConnect1->currentIndex()), sides[0].form.data());
        EXPECT_EQ(ComboConnection(comp->cmbConnect2, comp->cmbConnect2->currentIndex()), sides[1].form.data());
        EXPECT_EQ(comp->Side2(), sides[1].form.data());

        closeAll({&sides[gone]});
        EXPECT_FALSE(comp) << "the window closes with a side's connection";
        EXPECT_TRUE(sides[1 - gone].form);
        EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
        if (comp)
            comp->Close();
        closeAll({&sides[0], &sides[1], &third});
    }
}

// A change of AutoTran, by the options' OK or a settings import, reaches
// every open session, not only the one in front: what each holds is
// committed and told once, naming its connection, and each session's next
// statement goes in the new mode (kept at once with AutoTran off, inside
// AutoTran's transaction with it on). The import says it took the settings
// once they are applied. Two sessions of one caption, and of two.
TEST_F(SameCaptionTest, AChangeOfAutoTranReachesEverySession)
{
    QTemporaryDir dir;
    // The texts shown while the command changes AutoTran to `on`, the
    // boxes its commits left to the event loop included.
    const auto told = [&](const std::function<void()> &command, const QStringList &answers) {
        const QStringList shown = MessagesDuring(
            [&] {
                command();
                QEventLoop loop;
                QTimer poll;
                QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                    if (!TFDConnection::NoticesPending())
                        loop.quit();
                });
                poll.start(5);
                QTimer::singleShot(5000, &loop, &QEventLoop::quit);
                loop.exec();
            },
            answers);
        EXPECT_FALSE(TFDConnection::NoticesPending()) << "a commit left untold";
        return shown;
    };
    const auto okWith = [&](bool on) {
        return told(
            [&] {
                WhenModal([on](QWidget *w) {
                    auto *form = qobject_cast<TfrmOption *>(w);
                    ASSERT_NE(form, nullptr);
                    form->chkAutoTran->setChecked(on);
                    form->btnOk->click();
                });
                EXPECT_TRUE(TfrmOption::ShowWindow());
            },
            {});
    };
    const auto importWith = [&](bool on) {
        const QString path = dir.filePath(QStringLiteral("autotran%1.zkdat").arg(on));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QStringList encoded;
        for (const QString &line :
             {QStringLiteral("Windows Registry Editor Version 5.00"), QString(),
              QStringLiteral("[HKEY_CURRENT_USER\\Software\\Quillmark\\ZKS25R]"),
              QStringLiteral("\"AutoTran\"=dword:%1").arg(int(on), 8, 10, QLatin1Char('0')), QString()})
            encoded << EncodeSettingsLine(line);
        file.write(SettingsFileBytes(encoded));
        file.close();
        TfrmOptionMigration form(main->Window());
        form.pagMain->setCurrentWidget(form.tabInput);
        form.txtInputFile->setText(path);
        QStringList shown = told([&] { form.actExec->trigger(); }, {QStringLiteral("Yes")});
        EXPECT_EQ(shown.value(0), QStringLiteral("設定を取り込みますか?"));
        shown.removeFirst();
        // Said once the sessions are in the new mode, in a box of its own.
        EXPECT_EQ(shown.value(shown.size() - 1), QStringLiteral("設定を取り込みました。"));
        shown.removeLast();
        return shown;
    };
    const struct
    {
        const char *name;
        std::function<QStringList(bool)> run;
        QString notice;
    } commands[] = {
        {"オプション OK", okWith, CommittedFirstText(QStringLiteral("オプションの適用"))},
        {"設定取込", importWith, CommittedFirstText(QStringLiteral("設定の取込"))},
    };
    // A connection window with a SQL window and no work yet.
    const auto session = [&](const QString &database) {
        Side side;
        side.form = new TfrmObject(main.get(), database, QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                   QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
        processEvents();
        side.sql = qobject_cast<TfrmSQL *>(CreateRegisteredWindow(QStringLiteral("TfrmSQL"), side.form, {}));
        processEvents();
        return side;
    };
    int n = 0;
    const auto work = [&](Side &side) {
        side.work = QStringLiteral("update dbo.Products set ProductName = N'zk%1' where ProductID = 101").arg(++n);
        run(side, side.work);
    };
    const auto named = [](const Side &side) {
        return QStringLiteral("（接続名：zkdemo @ ") + side.form->dmSQLServer->DataBase() + QStringLiteral("）");
    };
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule regex: ^update dbo\\.Products set ProductName = \n"
                                                    "  rowcount: 1\n"),
                                     QStringLiteral("work"), &error))
        << error.toStdString();

    for (const auto &c : commands) {
        for (const bool sameCaption : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (sameCaption ? ", one caption" : ", two captions"));
            zkOption.AutoTran = true;
            Side sides[2] = {session(QStringLiteral("SalesDB")),
                             session(sameCaption ? QStringLiteral("SalesDB") : QStringLiteral("InventoryDB"))};
            ASSERT_EQ(sameCaption,
                      sides[0].form->GetConnectInfo({}, {}, true) == sides[1].form->GetConnectInfo({}, {}, true));
            activate(sides[0].sql);

            // On to off: the work of each, in AutoTran's transaction, is
            // kept and told; their next statements are kept at once.
            for (Side &side : sides) {
                work(side);
                ASSERT_EQ(server.fateOf(side.work), TdsLogEntry::Fate::Open);
            }
            QString shown = c.run(false).join(QStringLiteral("\n---\n"));
            EXPECT_FALSE(zkOption.AutoTran);
            EXPECT_EQ(shown.count(c.notice), 2) << shown.toStdString();
            for (Side &side : sides) {
                EXPECT_EQ(server.fateOf(side.work), TdsLogEntry::Fate::Committed);
                if (!sameCaption) {
                    EXPECT_EQ(shown.count(named(side)), 1) << shown.toStdString();
                }
            }
            server.clearLog();
            for (Side &side : sides) {
                work(side);
                EXPECT_EQ(server.fateOf(side.work), TdsLogEntry::Fate::Committed);
                EXPECT_FALSE(side.form->dmSQLServer->Connection->InTransaction());
            }
            EXPECT_FALSE(server.statements().join('\n').contains(QLatin1String("BEGIN TRANSACTION")));

            // Off to on: the second's own open transaction is kept and told
            // (the first held none); the next statements of both go inside
            // AutoTran's transaction.
            run(sides[1], QStringLiteral("begin tran"));
            work(sides[1]);
            shown = c.run(true).join(QStringLiteral("\n---\n"));
            EXPECT_TRUE(zkOption.AutoTran);
            EXPECT_EQ(shown.count(c.notice), 1) << shown.toStdString();
            EXPECT_EQ(server.fateOf(sides[1].work), TdsLogEntry::Fate::Committed);
            if (!sameCaption) {
                EXPECT_EQ(shown.count(named(sides[1])), 1) << shown.toStdString();
            }
            for (Side &side : sides) {
                work(side);
                EXPECT_EQ(server.fateOf(side.work), TdsLogEntry::Fate::Open);
                EXPECT_TRUE(side.form->dmSQLServer->Connection->InTransaction());
            }
            EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
            closeAll({&sides[0], &sides[1]});
        }
    }
}

// A notice belongs to its connection. While a statement of the first waits,
// the second's keep-alive finds its link gone with the user's work: after
// ESC the first's box says nothing of it, and the second's loss is told
// once, in a box of its own that names it by its session, the two having
// one text.
TEST_F(SameCaptionTest, AnotherConnectionsLossIsToldByItselfNamingItsSession)
{
    zkOption.KeepAliveEnabled = true; // the link comes back by itself
    zkOption.KeepAliveInterval = 999;
    Side sides[2] = {open(QStringLiteral("B")), open(QStringLiteral("C"))};
    Side &mine = sides[0];
    Side &other = sides[1];
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: SELECT 1\n  drop\n"), QStringLiteral("drop"), &error))
        << error.toStdString();
    activate(mine.sql);
    QStringList shown;
    QTimer *boxes = EveryModal(main.get(), [&shown](QWidget *box, const QString &text) {
        shown << text;
        CloseLater(box);
    });
    TStopWhenHeld stop(HeldOn(server), QStringLiteral("waitfor delay"),
                       {QStringLiteral("the other's tick, then ESC"), [&]() -> QString {
                            other.form->tmrKeepAliveTimer();
                            QTest::keyClick(mine.sql, Qt::Key_Escape);
                            return {};
                        }});
    // The command of the window in front: an event of the loop's own.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        try {
            run(mine, QStringLiteral("waitfor delay '00:00:30'"));
        } catch (const EDBError &e) {
            ShowAppMessage(e.message(), MB_ICONERROR);
        }
        loop.quit();
    });
    loop.exec();
    EXPECT_EQ(stop.Failure(), QString());
    // Both losses told, and nothing left to tell: no notice waits, no box
    // shows, no statement runs.
    SettleRoad(QStringLiteral("the two connections' notices"));
    delete boxes;

    const QString discarded = QStringLiteral("コミットされていない変更は破棄されました。");
    ASSERT_EQ(shown.size(), 2) << shown.join(QStringLiteral("\n---\n")).toStdString();
    const QStringList otherBoxes = shown.filter(discarded);
    ASSERT_EQ(otherBoxes.size(), 1) << shown.join(QStringLiteral("\n---\n")).toStdString();
    shown.removeOne(otherBoxes.first());
    EXPECT_EQ(shown.first(), QStringLiteral("SQL の実行がキャンセルされました。"));
    const TFDConnection *connection = other.form->dmSQLServer->Connection;
    ASSERT_GT(other.form->SPID, 0);
    EXPECT_TRUE(otherBoxes.first().endsWith(QStringLiteral("（接続名：%1 @ %2 (SPID %3)）")
                                                .arg(connection->Params().Value(QStringLiteral("User_Name")),
                                                     connection->Params().Value(QStringLiteral("Database")))
                                                .arg(other.form->SPID)))
        << otherBoxes.first().toStdString();
    EXPECT_EQ(server.fateOf(mine.work), TdsLogEntry::Fate::Open);
    EXPECT_EQ(server.fateOf(other.work), TdsLogEntry::Fate::RolledBack);
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
    closeAll({&sides[0], &sides[1]});
}

// At the program's exit each connection's transaction question names it by
// its session, the two having one text, and comes with its window in front.
TEST_F(SameCaptionTest, TheExitsQuestionNamesEachSessionWithItsWindowInFront)
{
    zkOption.SessionKilledMode = skmConfirm;
    Side sides[2] = {open(QStringLiteral("B")), open(QStringLiteral("C"))};
    QStringList lines;
    QList<TzkConnectionWindow *> forms;
    for (const Side &side : sides) {
        const TFDConnection *connection = side.form->dmSQLServer->Connection;
        ASSERT_GT(side.form->SPID, 0);
        lines << QStringLiteral("（接続名：%1 @ %2 (SPID %3)）")
                     .arg(connection->Params().Value(QStringLiteral("User_Name")),
                          connection->Params().Value(QStringLiteral("Database")))
                     .arg(side.form->SPID);
        forms << side.form.data();
    }
    activate(sides[1].sql);
    QStringList asked;
    QList<TzkConnectionWindow *> inFront;
    QTimer *boxes = EveryModal(main.get(), [&](QWidget *box, const QString &text) {
        asked << text;
        QMdiSubWindow *active = main->MDIClient()->activeSubWindow();
        inFront << (active ? ConnectionOfWindow(active->widget()) : nullptr);
        Click(box, QStringLiteral("No"));
    });
    main->close();
    processEvents();
    delete boxes;
    ASSERT_EQ(asked.size(), 2) << asked.join(QStringLiteral("\n---\n")).toStdString();
    for (int i = 0; i < 2; ++i) {
        const QStringList mentions = asked.filter(lines.at(i));
        ASSERT_EQ(mentions.size(), 1) << lines.at(i).toStdString() << "\n" << asked.join('\n').toStdString();
        EXPECT_EQ(inFront.at(asked.indexOf(mentions.first())), forms.at(i));
    }
    EXPECT_EQ(server.fateOf(sides[0].work), TdsLogEntry::Fate::RolledBack);
    EXPECT_EQ(server.fateOf(sides[1].work), TdsLogEntry::Fate::RolledBack);
}

} // namespace
