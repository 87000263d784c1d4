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
#include "core/zkoption.h"
#include "core/zktaskbar.h"
#include "mainwindow/foption.h"
#include "mainwindow/foptionmigration.h"
#include "sqlwindow/fexecscr.h"
#include "sqlwindow/fsql.h"
#include "tds/tdsserver.h"
#include "tools/fsession.h"

#include <QAction>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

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

} // namespace
