// What the user asks while the program's own statement waits, through the
// real driver against the test server on the demo catalogue: the server
// holds the keep-alive's SELECT 1, and meanwhile the user clicks or presses
// a key (the job list, the job history, an SQL window's F5, a tree click, an
// object editor's open, a tool list's 最新). Each command runs once the
// keep-alive's statement has ended, with no busy refusal and no box; a box
// asked during the hold takes its answer like any other.

#include "connection/testhelpers.h"

#include "admin/fdblist.h"
#include "controls/rdata.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "core/zkoption.h"
#include "core/zkstsbar.h"
#include "core/zksub_dialogs.h"
#include "editors/fobjecteditor.h"
#include "editors/schema/fsource.h"
#include "jobs/fexecjob.h"
#include "jobs/fjobhistory.h"
#include "jobs/fjoblist.h"
#include "jobs/jobs_register.h"
#include "editors/table/ftable.h"
#include "sqleditor/zkmemo.h"
#include "platform/input/inputqueue.h"
#include "sqlwindow/fexecprc.h"
#include "sqlwindow/fexecscr.h"
#include "sqlwindow/fsql.h"
#include "support/settle.h"
#include "tds/tdsserver.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace asked_during_wait {

// The next keep-alive SELECT 1 of the session is held 1.5 s by the server,
// as a slow network or a busy server would.
const char *const kHoldRules = R"(
rule exact: exec zk_hold_the_keepalive
  set: keep-alive held
  rowcount: 0
rule exact: SELECT 1
  if: keep-alive held
  clear: keep-alive held
  delay: 1500
  result: c int
  row: 1
rule exact: select CustomerID, CompanyName from dbo.Customers
  result: CustomerID int, CompanyName nvarchar(40)
  row: 1, N'東京商事'
  row: 2, N'大阪物産'
# A run the server takes 2 s over (its text ends where the user typed on).
rule contains: from dbo.Customers as c where c.CustomerID > 0
  delay: 2000
  result: CustomerID int, CompanyName nvarchar(40)
  row: 1, N'東京商事'
# The next keep-alive SELECT 1 is held, then its link drops before any
# answer (a network gone while the server took its time).
rule exact: exec zk_drop_the_keepalive
  set: keep-alive dropped
  rowcount: 0
rule exact: SELECT 1
  if: keep-alive dropped
  delay: 1500
  drop
rule regex: ^\s*update walkj7_t set a = 5\s*$
  rowcount: 1
# The job monitor's next poll of the history is held.
rule exact: exec zk_hold_the_poll
  set: poll held
  rowcount: 0
rule contains: from msdb.dbo.sysjobhistory where job_id = @P1 and instance_id > @P2
  if: poll held
  clear: poll held
  delay: 1500
  result: instance_id int, step_name nvarchar(128), message nvarchar(4000), run_status int, run_date int, run_time int, run_duration int
# The job runs on: the monitor keeps polling.
rule exact: exec msdb.dbo.sp_help_job @job_aspect = N'JOB', @job_id = @P1
  result: job_id uniqueidentifier, originating_server nvarchar(30), name nvarchar(128), enabled tinyint, description nvarchar(512), start_step_id int, category nvarchar(128), owner nvarchar(128), notify_level_eventlog int, notify_level_email int, notify_level_netsend int, notify_level_page int, notify_email_operator nvarchar(128), notify_netsend_operator nvarchar(128), notify_page_operator nvarchar(128), delete_level int, date_created datetime, date_modified datetime, version_number int, last_run_date int, last_run_time int, last_run_outcome int, next_run_date int, next_run_time int, next_run_schedule_id int, current_execution_status int, current_execution_step nvarchar(128), current_retry_attempt int, has_step int, has_schedule int, has_target int, type int
  row: '3F2504E0-4F89-41D3-9A0C-0305E82C3301', N'(local)', N'売上集計バッチ', 1, N'', 1, N'', N'zkdemo', 2, 0, 0, 0, N'', N'', N'', 0, '2025-01-06 10:00:00', '2025-01-06 10:00:00', 2, 0, 0, 0, 0, 0, 0, 1, N'1 (売上集計)', 0, 2, 1, 1, 1
)";

class AskedDuringWaitTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        // The ticks come when the test says: the timer stays off.
        zkOption.KeepAliveEnabled = false;
        zkOption.AutoTran = false;
        zkOption.Progress = false;
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.loadRulesText(QString::fromUtf8(kHoldRules), QStringLiteral("hold"), &error))
            << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        RegisterJobWindows();
        RegisterTableEditorWindows();
        RegisterSqlWindowWindows();
        form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        connection = form->dmSQLServer->Connection;
        // Every box: its text kept, and answered with its OK (closed when it
        // has none), as a user would.
        boxes = EveryModal(form, [this](QWidget *box, const QString &text) {
            told << text;
            toldAt << int(server.statements().size());
            if (auto *ok = box->findChild<QPushButton *>(QStringLiteral("OK")))
                Click(ok);
            else
                CloseLater(box);
        });
        SettleRoad(QStringLiteral("the logon"));
    }
    void TearDown() override
    {
        zkOption = saved;
        main.reset();
        ShownMainWindowTest::TearDown();
    }

    // A keep-alive tick whose SELECT 1 the server holds; `ask` is made from
    // the event loop of its wait once the server holds it, as the user's
    // click arrives then. The loop turns until the road has settled.
    void duringTheHold(const std::function<void()> &ask,
                       const QString &hold = QStringLiteral("exec zk_hold_the_keepalive"))
    {
        duringAHold(
            hold, QStringLiteral("SELECT 1"), [this] { form->tmrKeepAliveTimer(); }, ask);
    }
    // `start`, from the event loop, runs a statement of the program's own
    // that the server holds once `hold` has run; `ask` is made once the
    // server holds the statement containing `held`.
    void duringAHold(const QString &hold, const QString &held, const std::function<void()> &start,
                     const std::function<void()> &ask)
    {
        connection->ExecSQL(hold);
        heldAt = -1;
        bool asked = false;
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (asked || server.heldStatements().filter(held).isEmpty())
                return;
            asked = true;
            heldAt = int(server.statements().size());
            ask();
        });
        look.start();
        QTimer::singleShot(0, form, start);
        SettleRoad(QStringLiteral("the command asked during the program's statement"));
        EXPECT_TRUE(asked) << "the server never held " << held.toStdString();
    }
    // Whether a statement containing `text` reached the server after the
    // hold began: the command ran, and not before the held statement.
    bool sentAfterTheHold(const QString &text) const
    {
        const QStringList sent = server.statements();
        for (int i = std::max(heldAt, 0); i < sent.size(); ++i)
            if (sent.at(i).contains(text, Qt::CaseInsensitive))
                return heldAt >= 0;
        return false;
    }
    // The button of `action` on `bar`.
    static QToolButton *buttonOf(QToolBar *bar, QAction *action)
    {
        return bar && action ? qobject_cast<QToolButton *>(bar->widgetForAction(action)) : nullptr;
    }
    template<typename W>
    W *window() const
    {
        for (QWidget *w : main->findChildren<QWidget *>())
            if (auto *found = dynamic_cast<W *>(w))
                return found;
        return nullptr;
    }
    void click(QWidget *button)
    {
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isEnabled());
        ASSERT_TRUE(button->isVisible()) << qPrintable(button->objectName()) << " is not shown";
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The tree's node of `kind` under SalesDB.
    TzkTreeNode *folder(const QString &kind) const
    {
        TzkTreeNode *db = form->lstTree->TopItem(0)->FindName(QStringLiteral("SalesDB"), false);
        return db ? db->FindName(kind, false) : nullptr;
    }
    // Turns the event loop until `done`, then until the road settled; fails
    // naming `what` when it does not come.
    static void turnUntil(const std::function<bool()> &done, const char *what)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 10000)
            QTest::qWait(5);
        EXPECT_TRUE(done()) << what << " did not come";
        SettleRoad(QLatin1String(what));
    }
    void selectInTree(const QString &kind)
    {
        form->lstTree->SetSelected(folder(kind));
        turnUntil([this] { return form->lstObject->ItemCount() > 0; }, "the list of the folder");
    }

    TdsServer server;
    TzkOption saved;
    TfrmObject *form = nullptr;
    TFDConnection *connection = nullptr;
    QTimer *boxes = nullptr;
    QStringList told;
    // How many statements the server had seen when each box showed.
    QList<int> toldAt;
    int heldAt = -1;
};

struct TAskCase
{
    const char *id;
    const char *name;
    // What the command sends; what it shows is checked by `shown`.
    const char *sends;
};

void PrintTo(const TAskCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string AskId(const testing::TestParamInfo<TAskCase> &info)
{
    return info.param.id;
}

const TAskCase kAsks[] = {
    {"JobList", "the toolbar's ジョブ情報", "msdb.dbo.sysjobs"},
    {"JobHistory", "the job list's 履歴", "msdb.dbo.sysjobhistory"},
    {"SqlWindowF5", "F5 in an SQL window", "select CustomerID, CompanyName from dbo.Customers"},
    {"TreeClick", "a click on the tree's VIEW folder", "'V'"},
    {"ObjectEditorOpen", "Enter on a table of the object list", "from INFORMATION_SCHEMA.COLUMNS"},
    {"ToolListRefresh", "the database list's 最新", "sysdatabases"},
};

class AskedDuringWaitRoadTest
    : public AskedDuringWaitTest
    , public testing::WithParamInterface<TAskCase>
{
};

TEST_P(AskedDuringWaitRoadTest, RunsAfterTheKeepAlivesStatementWithoutABox)
{
    const QString road = QLatin1String(GetParam().id);
    std::function<void()> ask;
    std::function<void()> shown;
    std::function<void()> settled;
    if (road == QLatin1String("JobList")) {
        QAction *jobs = main->findChild<QAction *>(QStringLiteral("actAdminJob"));
        TzkIdleUpdate::RunNow();
        QToolButton *button = buttonOf(main->findChild<QToolBar *>(QStringLiteral("pnlAdmin")), jobs);
        ask = [this, button] { click(button); };
        shown = [this] {
            TfrmJobList *list = window<TfrmJobList>();
            ASSERT_TRUE(list) << "no job list opened";
            EXPECT_GT(list->lstJob->ItemCount(), 0);
        };
    } else if (road == QLatin1String("JobHistory")) {
        TfrmJobList *list = TfrmJobList::ShowWindow(form);
        SettleRoad(QStringLiteral("the job list"));
        ASSERT_GT(list->lstJob->ItemCount(), 0);
        list->lstJob->SetSelected(0, true);
        // Wide enough for the whole tool bar: a click reaches only a button
        // that shows.
        list->parentWidget()->resize(1000, 400);
        SettleRoad(QStringLiteral("the job list's resize"));
        QToolButton *button = list->tolCmd->findChild<QToolButton *>(QStringLiteral("btnHist"));
        ask = [this, button] { click(button); };
        shown = [this] { EXPECT_TRUE(window<TfrmJobHistory>()) << "no job history opened"; };
    } else if (road == QLatin1String("SqlWindowF5")) {
        auto *sql = new TfrmSQL(form);
        sql->fraMemo->txtSQL->Lines()->SetTextStr(QStringLiteral("select CustomerID, CompanyName from dbo.Customers"));
        main->activateWindow();
        sql->fraMemo->txtSQL->setFocus();
        SettleRoad(QStringLiteral("the SQL window"));
        ask = [sql] { QTest::keyClick(sql->fraMemo->txtSQL, Qt::Key_F5); };
        shown = [sql] { EXPECT_GT(sql->fraData->qryData->RecordCount(), 0); };
    } else if (road == QLatin1String("TreeClick")) {
        TzkTreeView *tree = form->lstTree;
        const QModelIndex index = tree->IndexOfNode(folder(QStringLiteral("VIEW")));
        ASSERT_TRUE(index.isValid());
        tree->scrollTo(index);
        const QPoint at = tree->visualRect(index).center();
        ask = [tree, at] { QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at); };
        shown = [this] {
            EXPECT_EQ(form->lstTree->Selected(), folder(QStringLiteral("VIEW")));
            EXPECT_GT(form->lstObject->ItemCount(), 0);
        };
        // The tree's change comes a moment after the click.
        settled = [this] {
            turnUntil([this] { return form->lstObject->ItemCount() > 0; }, "the list of the VIEW folder");
        };
    } else if (road == QLatin1String("ObjectEditorOpen")) {
        selectInTree(QStringLiteral("TABLE"));
        int customers = -1;
        for (int i = 0; i < form->lstObject->ItemCount(); ++i)
            if (form->lstObject->Item(i).Caption == QLatin1String("Customers"))
                customers = i;
        ASSERT_GE(customers, 0);
        form->lstObject->SetSelected(customers, true);
        form->lstObject->SetItemFocused(customers);
        QAbstractItemView *view = form->lstObject->CurrentView();
        ask = [view] { QTest::keyClick(view, Qt::Key_Return); };
        shown = [this] { EXPECT_TRUE(window<TfrmObjectEditor>()) << "no editor opened"; };
    } else if (road == QLatin1String("ToolListRefresh")) {
        TfrmDbList *list = TfrmDbList::ShowWindow(form);
        SettleRoad(QStringLiteral("the database list"));
        QToolButton *button = list->tolCmd->findChild<QToolButton *>(QStringLiteral("btnRefresh"));
        ask = [this, button] { click(button); };
        shown = [list] { EXPECT_GT(list->lstDataBase->ItemCount(), 0); };
    }
    ASSERT_TRUE(ask);
    duringTheHold(ask);
    if (settled)
        settled();
    EXPECT_TRUE(sentAfterTheHold(QLatin1String(GetParam().sends)))
        << "the command's statement did not reach the server after the hold; sent then: "
        << server.statements().mid(std::max(heldAt, 0)).join(QStringLiteral(" | ")).toStdString();
    shown();
    EXPECT_EQ(told, QStringList());
    EXPECT_EQ(ShownExceptions(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Asks, AskedDuringWaitRoadTest, testing::ValuesIn(kAsks), AskId);

struct TAimCase
{
    const char *id;
    const char *name;
};

void PrintTo(const TAimCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string AimId(const testing::TestParamInfo<TAimCase> &info)
{
    return info.param.id;
}

const TAimCase kAims[] = {
    {"CoveredClick", "a click opening the script runner, a click where its 終了 then lies, Delete, typing"},
    {"EscapeInAnotherConnection", "F5 then ESC in a second connection's SQL window"},
    {"F5AcrossADroppedLink", "F5 while the held SELECT 1 meets a dropped link"},
    {"TypingIntoTheReconnectionBox", "typing, and F5, as the reconnection box shows"},
    {"JobMonitorPoll", "F5 during the job run monitor's poll; then a key and ESC"},
    {"RenameARow", "a click on the selected row, F2, a new name and Enter"},
    {"SearchDialog", "Ctrl+F, then a word, in an SQL window: the search dialog takes the word"},
};

class AimedDuringTheHoldTest
    : public AskedDuringWaitTest
    , public testing::WithParamInterface<TAimCase>
{
protected:
    // The connection session a statement containing `text` went on, the
    // last one; 0 when none did.
    int sessionOf(const QString &text) const
    {
        int session = 0;
        for (const TdsLogEntry &e : server.log())
            if ((e.kind == TdsLogEntry::Batch || e.kind == TdsLogEntry::Rpc) && e.text.contains(text))
                session = e.connection;
        return session;
    }
    // The first statement from `from` on that contains `text`; -1 when none.
    int sentAt(const QString &text, int from = 0) const
    {
        const QStringList sent = server.statements();
        for (int i = std::max(from, 0); i < sent.size(); ++i)
            if (sent.at(i).contains(text))
                return i;
        return -1;
    }
    TfrmSQL *sqlWindow(TfrmObject *owner, const QString &text)
    {
        auto *sql = new TfrmSQL(owner);
        sql->fraMemo->txtSQL->Lines()->SetTextStr(text);
        main->activateWindow();
        sql->fraMemo->txtSQL->setFocus();
        SettleRoad(QStringLiteral("the SQL window"));
        return sql;
    }
};

// What the user does while the program's own statement waits does what the
// user aimed it at, one input after another: no input replayed onto a
// window that opened meanwhile, none dropped without a word, no busy box, no
// key taken by a box that opened by itself.
TEST_P(AimedDuringTheHoldTest, WhatEachInputDidIsWhatTheUserAimed)
{
    const QString road = QLatin1String(GetParam().id);
    const QString kRun = QStringLiteral("select CustomerID, CompanyName from dbo.Customers");
    QSignalSpy dropped(TInputQueue::instance(), &TInputQueue::dropped);
    const auto status = [this] { return main->stsMain()->PanelText(2); };
    if (road == QLatin1String("CoveredClick")) {
        TzkIdleUpdate::RunNow();
        QToolButton *script = buttonOf(main->findChild<QToolBar *>(QStringLiteral("pnlTool")),
                                       main->findChild<QAction *>(QStringLiteral("actViewScript")));
        ASSERT_TRUE(script && script->isVisible());
        TzkTreeView *tree = form->lstTree;
        const QModelIndex trigger = tree->IndexOfNode(folder(QStringLiteral("TRIGGER")));
        ASSERT_TRUE(trigger.isValid());
        tree->scrollTo(trigger);
        const QPoint at = tree->visualRect(trigger).center();
        tree->setFocus();
        SettleRoad(QStringLiteral("the tree"));
        QList<TzkTreeNode *> selected;
        QObject::connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, form,
                         [tree, &selected] { selected << tree->Selected(); });
        // The runner opens over the tree: its 終了 where the second click is.
        QObject::connect(main->MDIClient(), &QMdiArea::subWindowActivated, form, [tree, at](QMdiSubWindow *sub) {
            auto *runner = sub ? qobject_cast<TfrmExecScript *>(sub->widget()) : nullptr;
            QWidget *exit = runner ? runner->findChild<QWidget *>(QStringLiteral("btnExit")) : nullptr;
            if (exit)
                sub->move(sub->pos() + tree->viewport()->mapToGlobal(at) - exit->mapToGlobal(exit->rect().center()));
        });
        // As the window system hands them over: to the window, at a point.
        QWindow *handle = main->windowHandle();
        duringTheHold([&] {
            QTest::mouseClick(handle, Qt::LeftButton, {}, script->mapTo(main.get(), script->rect().center()));
            QTest::mouseClick(handle, Qt::LeftButton, {}, tree->viewport()->mapTo(main.get(), at));
            QTest::keyClick(handle, Qt::Key_Delete);
            for (const char c : {'V', 'I', 'E', 'W'})
                QTest::keyClick(handle, c);
        });
        turnUntil([this] { return form->lstTree->Selected() == folder(QStringLiteral("VIEW")); },
                  "the typed name's folder");
        const TfrmExecScript *runner = window<TfrmExecScript>();
        ASSERT_TRUE(runner) << "the script runner did not open";
        EXPECT_TRUE(runner->isVisible()) << "the second click closed the runner";
        // The click chose the trigger folder, the typing the view folder,
        // whose list shows.
        EXPECT_EQ(selected, (QList<TzkTreeNode *>{folder(QStringLiteral("TRIGGER")), folder(QStringLiteral("VIEW"))}));
        EXPECT_TRUE(sentAfterTheHold(QStringLiteral("'V'")));
        EXPECT_EQ(server.statements().mid(heldAt).filter(QStringLiteral("drop "), Qt::CaseInsensitive), QStringList());
        EXPECT_EQ(dropped.count(), 0);
    } else if (road == QLatin1String("EscapeInAnotherConnection")) {
        auto *other =
            new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                           QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xE0FFE0, false);
        SettleRoad(QStringLiteral("the second logon"));
        TfrmSQL *sql = sqlWindow(other, kRun);
        TzkMemo *memo = sql->fraMemo->txtSQL;
        duringTheHold([memo] {
            QTest::keyClick(memo, Qt::Key_F5);
            QTest::keyClick(memo, Qt::Key_Escape);
        });
        EXPECT_FALSE(sentAfterTheHold(kRun)) << "the F5 ESC dropped ran";
        EXPECT_EQ(sql->fraData->qryData->RecordCount(), 0);
        ASSERT_EQ(dropped.count(), 1);
        EXPECT_EQ(status(), QStringLiteral("ESC キーで、このウィンドウの待っていた入力を取り消しました。"));
        // The keep-alive's statement the user waited for was stopped.
        bool attention = false;
        for (const TdsLogEntry &e : server.log())
            attention = attention || e.kind == TdsLogEntry::Attention;
        EXPECT_TRUE(attention) << "no cancel reached the server";
    } else if (road == QLatin1String("F5AcrossADroppedLink")) {
        TfrmSQL *sql = sqlWindow(form, kRun);
        TzkMemo *memo = sql->fraMemo->txtSQL;
        // As the keep-alive's option has it: a lost link logs on again.
        connection->SetAutoReconnect(true);
        duringTheHold([memo] { QTest::keyClick(memo, Qt::Key_F5); }, QStringLiteral("exec zk_drop_the_keepalive"));
        const int lost = sessionOf(QStringLiteral("exec zk_drop_the_keepalive"));
        ASSERT_EQ(told.size(), 1) << told.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(told[0].startsWith(QStringLiteral("接続が一度切断されましたが、再接続されました。")))
            << told[0].toStdString();
        // The F5 ran after the loss was told, on the new session.
        EXPECT_TRUE(sentAfterTheHold(kRun));
        const int ran = sessionOf(kRun);
        EXPECT_NE(ran, lost);
        EXPECT_NE(ran, 0);
        EXPECT_GE(sentAt(kRun, toldAt[0]), 0) << "the F5 ran before the loss was told: " << toldAt[0] << ": "
                                              << server.statements().join(QStringLiteral(" | ")).toStdString();
        EXPECT_GT(sql->fraData->qryData->RecordCount(), 0);
        told.clear();
    } else if (road == QLatin1String("TypingIntoTheReconnectionBox")) {
        connection->SetAutoReconnect(true);
        TfrmSQL *sql = sqlWindow(form, QString());
        TzkMemo *memo = sql->fraMemo->txtSQL;
        QTest::keyClicks(memo, QStringLiteral("update walkj7_t"));
        server.dropConnections();
        QString box;
        WhenModal([&box](QWidget *shown) {
            box = ModalText(shown);
            // Typed on as the box showed: a blank would press its button.
            QTest::keyClicks(shown, QStringLiteral(" set a = 5"));
            QTest::keyClick(shown, Qt::Key_F5);
            Click(shown, QStringLiteral("OK"));
        });
        QTimer::singleShot(0, form, [this] { form->tmrKeepAliveTimer(); });
        turnUntil([&box] { return !box.isEmpty(); }, "the reconnection box");
        SettleRoad(QStringLiteral("the typing after the box"));
        EXPECT_TRUE(box.startsWith(QStringLiteral("接続が一度切断されましたが、再接続されました。")))
            << box.toStdString();
        EXPECT_EQ(memo->Lines()->GetTextStr().trimmed(), QStringLiteral("update walkj7_t set a = 5"));
        const QStringList updates = server.statements().filter(QStringLiteral("walkj7_t"));
        ASSERT_EQ(updates.size(), 1);
        EXPECT_EQ(updates[0].trimmed(), QStringLiteral("update walkj7_t set a = 5"));
        EXPECT_EQ(dropped.count(), 0);
        // The run's own report.
        EXPECT_EQ(told.size(), 1);
        told.clear();
    } else if (road == QLatin1String("JobMonitorPoll")) {
        auto *monitor = new TfrmExecJOB(form, QStringLiteral("売上集計バッチ"));
        // The test polls by itself.
        monitor->tmrEXEC->setInterval(24 * 3600 * 1000);
        monitor->btnExecClick();
        SettleRoad(QStringLiteral("the job's start"));
        ASSERT_TRUE(monitor->Following());
        TfrmSQL *sql = sqlWindow(form, kRun);
        TzkMemo *memo = sql->fraMemo->txtSQL;
        const QString poll = QStringLiteral("msdb.dbo.sysjobhistory");
        const auto polled = [this, monitor] { monitor->tmrEXECTimer(); };
        duringAHold(QStringLiteral("exec zk_hold_the_poll"), poll, polled,
                    [memo] { QTest::keyClick(memo, Qt::Key_F5); });
        // The run came after the poll's statement; the poll's next one
        // skipped its turn for it.
        EXPECT_GE(sentAt(kRun, heldAt), heldAt);
        EXPECT_GT(sql->fraData->qryData->RecordCount(), 0);
        EXPECT_TRUE(monitor->tmrEXEC->isActive());

        // ESC drops the key typed before it and leaves the poll running.
        memo->Lines()->SetTextStr(kRun);
        server.clearLog();
        duringAHold(QStringLiteral("exec zk_hold_the_poll"), poll, polled, [memo] {
            QTest::keyClick(memo, Qt::Key_X);
            QTest::keyClick(memo, Qt::Key_Escape);
        });
        EXPECT_EQ(memo->Lines()->GetTextStr(), kRun);
        ASSERT_EQ(dropped.count(), 1);
        for (const TdsLogEntry &e : server.log())
            EXPECT_NE(e.kind, TdsLogEntry::Attention) << "the poll was cancelled";
        // Its timer goes on: the next tick checks the job's end.
        ASSERT_TRUE(monitor->tmrEXEC->isActive());
        monitor->tmrEXECTimer();
        SettleRoad(QStringLiteral("the next poll"));
        EXPECT_GE(sentAt(QStringLiteral("sp_help_job")), 0);
        monitor->tmrEXEC->stop();
    } else if (road == QLatin1String("RenameARow")) {
        selectInTree(QStringLiteral("TABLE"));
        int customers = -1;
        for (int i = 0; i < form->lstObject->ItemCount(); ++i)
            if (form->lstObject->Item(i).Caption == QLatin1String("Customers"))
                customers = i;
        ASSERT_GE(customers, 0);
        form->lstObject->SetSelected(customers, true);
        form->lstObject->SetItemFocused(customers);
        QAbstractItemView *view = form->lstObject->CurrentView();
        view->setFocus();
        const QRect row = view->visualRect(view->model()->index(customers, 0));
        SettleRoad(QStringLiteral("the list"));
        QWindow *handle = main->windowHandle();
        duringTheHold([&] {
            QTest::mouseClick(handle, Qt::LeftButton, {}, view->viewport()->mapTo(main.get(), row.center()));
            QTest::keyClick(handle, Qt::Key_F2);
            for (const char c : {'c', 'l', 'i', 'e', 'n', 't', 's'})
                QTest::keyClick(handle, c);
            QTest::keyClick(handle, Qt::Key_Return);
        });
        turnUntil([this] { return sentAt(QStringLiteral("sp_rename"), heldAt) >= 0; }, "the rename");
        const QString rename = server.statements().value(sentAt(QStringLiteral("sp_rename"), heldAt));
        EXPECT_TRUE(rename.contains(QStringLiteral("Customers")) && rename.contains(QStringLiteral("N'clients'")))
            << rename.toStdString();
        EXPECT_FALSE(window<TfrmObjectEditor>()) << "an object opened instead";
        EXPECT_EQ(dropped.count(), 0);
    } else if (road == QLatin1String("SearchDialog")) {
        // The dialog Ctrl+F opens takes the word typed after it; its 次を検索
        // then finds it.
        TfrmSQL *sql = sqlWindow(form, kRun);
        TzkMemo *memo = sql->fraMemo->txtSQL;
        QString typed = QStringLiteral("?");
        std::function<void(QWidget *)> answer = [&](QWidget *box) {
            if (!TInputQueue::IsEmpty()) {
                PostToBox(
                    box, [&answer, box] { answer(box); }, 10);
                return;
            }
            auto *combo = box->findChild<QComboBox *>(QStringLiteral("cmbSearch"));
            typed = combo ? combo->currentText() : QString();
            Click(box, QStringLiteral("btnFindNext"));
        };
        WhenModal([&answer](QWidget *box) { answer(box); });
        QWindow *handle = main->windowHandle();
        duringTheHold([handle] {
            QTest::keyClick(handle, Qt::Key_F, Qt::ControlModifier);
            for (const QChar c : QStringLiteral("Customers"))
                QTest::keyClick(handle, c.toLatin1());
        });
        turnUntil([memo] { return !memo->SelText().isEmpty(); }, "the word's search");
        EXPECT_EQ(typed, QStringLiteral("Customers"));
        EXPECT_EQ(memo->SelText(), QStringLiteral("Customers"));
        EXPECT_EQ(memo->Lines()->GetTextStr().trimmed(), kRun);
        EXPECT_EQ(dropped.count(), 0);
    }
    EXPECT_EQ(told, QStringList());
    EXPECT_EQ(ShownExceptions(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Aims, AimedDuringTheHoldTest, testing::ValuesIn(kAims), AimId);

// A box asked while the keep-alive's statement waits (from a posted call, as
// a notice or a question comes) is answered like any other and closes; the
// keep-alive goes on afterwards.
TEST_F(AskedDuringWaitTest, ABoxAskedDuringTheHoldIsAnsweredAndCloses)
{
    int answer = 0;
    duringTheHold([&answer] {
        QTimer::singleShot(0, [&answer] { answer = ShowAppMessage(QStringLiteral("ほかの用件"), MB_OK); });
    });
    EXPECT_EQ(told, QStringList{QStringLiteral("ほかの用件")});
    EXPECT_EQ(answer, IDOK);
    const qsizetype before = server.statements().size();
    form->tmrKeepAliveTimer();
    EXPECT_EQ(server.statements().mid(before), QStringList{QStringLiteral("SELECT 1")});
}

// The delayed code completion never starts inside another statement's wait:
// typed "dbo." with F5 pressed within the delay, the completion falls due
// while the server holds the run, and waits for the run's end (text and
// caret as they were, it then opens, its reads after the run's), also when
// an earlier run's result area is shown, which the run hides and shows
// again, resizing the editor while the list is being filled; typed before a
// keep-alive tick whose statement the server holds, with a key typed during
// the hold, it is dropped. No busy box either way.
TEST_F(AskedDuringWaitTest, TheDelayedCompletionWaitsForTheStatementAndIsDroppedWhenTheTextChanged)
{
    const QString kRun =
        QStringLiteral("select CustomerID, CompanyName from dbo.Customers as c where c.CustomerID > 0 and ");
    const struct
    {
        const char *name;
        bool run;
        bool ranBefore;
    } cases[] = {
        {"F5 within the delay", true, false},
        {"F5 within the delay, the result area of an earlier run shown", true, true},
        {"a key typed during the keep-alive's hold", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool run = c.run;
        auto *sql = new TfrmSQL(form);
        TzkMemo *memo = sql->fraMemo->txtSQL;
        memo->SetCodeAssistCallOfDot(true);
        memo->SetCodeAssistDelayShow(true);
        memo->SetCodeAssistDelayTime(800);
        main->activateWindow();
        if (c.ranBefore) {
            memo->Lines()->SetTextStr(QStringLiteral("select CustomerID, CompanyName from dbo.Customers"));
            memo->setFocus();
            QTest::keyClick(memo, Qt::Key_F5);
            SettleRoad(QStringLiteral("the earlier run"));
            ASSERT_TRUE(sql->pagData->isVisible());
        }
        memo->Lines()->SetTextStr(kRun);
        memo->SetRowCol(0, int(kRun.size()));
        memo->setFocus();
        SettleRoad(QStringLiteral("the SQL window"));
        const qsizetype before = server.statements().size();
        QTest::keyClicks(memo, QStringLiteral("dbo."));
        if (run) {
            QTest::keyClick(memo, Qt::Key_F5);
            SettleRoad(QStringLiteral("the run"));
            // The run's own statement, then the completion's reads.
            const QStringList sent = server.statements().mid(before);
            const auto indexOf = [&sent](const QString &text) {
                for (qsizetype i = 0; i < sent.size(); ++i)
                    if (sent.at(i).contains(text))
                        return i;
                return qsizetype(-1);
            };
            const qsizetype runAt = indexOf(kRun + QStringLiteral("dbo."));
            const qsizetype firstRead = indexOf(QStringLiteral("from sysobjects"));
            EXPECT_GE(runAt, 0);
            EXPECT_GT(firstRead, runAt) << sent.join(QStringLiteral(" | ")).toStdString();
            EXPECT_EQ(sql->fraData->qryData->RecordCount(), 1);
            ASSERT_NE(memo->CodeAssist, nullptr) << "the completion did not open after the run";
            EXPECT_TRUE(memo->CodeAssist->isVisible());
            EXPECT_TRUE(memo->CodeAssist->CaptionList.contains(QStringLiteral("Customers")));
            memo->CloseCodeAssist();
        } else {
            duringTheHold([memo] { QTest::keyClick(memo, Qt::Key_C); });
            EXPECT_TRUE(memo->Lines()->GetTextStr().contains(QStringLiteral("and dbo.c")));
            EXPECT_EQ(memo->CodeAssist, nullptr) << "the completion opened on a text that had changed";
            EXPECT_EQ(server.statements().mid(before).filter(QStringLiteral("sys.")), QStringList());
        }
        EXPECT_EQ(told, QStringList());
        EXPECT_EQ(ShownExceptions(), QStringList());
        sql->Close();
        SettleRoad(QStringLiteral("the SQL window's close"));
    }
}

// The same in an object editor: "dbo." typed, F5 compiles within the delay
// while the server holds the CREATE, which it refuses, so the text stays as
// it was; the list shows once the compile has ended and its box is answered.
TEST_F(AskedDuringWaitTest, TheDelayedCompletionShowsAfterAnObjectEditorsCompile)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: CREATE PROCEDURE dbo.usp_RegisterOrder\n"
                                                    "  delay: 2000\n"
                                                    "  error: 102, 1, 15, 4, Incorrect syntax near '.'.\n"),
                                     QStringLiteral("held compile"), &error))
        << error.toStdString();
    TfrmSource *w = TfrmSource::Open(form, "SalesDB", "dbo", "usp_RegisterOrder", 51, omDefine);
    ASSERT_TRUE(w);
    SettleRoad(QStringLiteral("the editor's open"));
    told.clear();
    const TEditorServices saved = EditorServices();
    EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    EditorServices().SaveAfter = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    TzkMemo *memo = w->fraMemo->txtSQL;
    memo->SetCodeAssistCallOfDot(true);
    memo->SetCodeAssistDelayShow(true);
    memo->SetCodeAssistDelayTime(800);
    const QString text = QStringLiteral("use [SalesDB]\r\ngo\r\nCREATE PROCEDURE dbo.usp_RegisterOrder\r\n"
                                        "@顧客ID int\r\nAS\r\nSELECT CustomerID FROM ");
    memo->Lines()->SetTextStr(text);
    memo->SetRowCol(memo->Lines()->LinesToRow(5), int(QStringLiteral("SELECT CustomerID FROM ").size()));
    main->activateWindow();
    memo->setFocus();
    SettleRoad(QStringLiteral("the editor"));
    const qsizetype before = server.statements().size();
    QTest::keyClicks(memo, QStringLiteral("dbo."));
    QTest::keyClick(memo, Qt::Key_F5);
    SettleRoad(QStringLiteral("the compile"));
    EditorServices() = saved;
    const QStringList sent = server.statements().mid(before);
    qsizetype compiled = -1;
    qsizetype read = -1;
    for (qsizetype i = 0; i < sent.size(); ++i) {
        if (compiled < 0 && sent.at(i).contains(QStringLiteral("CREATE PROCEDURE")))
            compiled = i;
        if (read < 0 && sent.at(i).contains(QStringLiteral("from sysobjects")))
            read = i;
    }
    EXPECT_GE(compiled, 0);
    EXPECT_GT(read, compiled) << sent.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(told, QStringList{QStringLiteral("コンパイルエラーが発生しました。")});
    ASSERT_NE(memo->CodeAssist, nullptr) << "the completion did not open after the compile";
    EXPECT_TRUE(memo->CodeAssist->CaptionList.contains(QStringLiteral("Customers")));
    memo->CloseCodeAssist();
    w->SetModified(false);
    EXPECT_EQ(ShownExceptions(), QStringList());
}

// A drop is told in the status panel and stays there to be read: the run
// the user starts next writes its status at every batch, yet the drop's
// text stays until its time has passed on the bar's clock (still there
// 2 s on); then the run's own status shows.
TEST_F(AskedDuringWaitTest, ADropToldStaysReadableWhileTheNextRunWritesTheStatus)
{
    qint64 now = 0;
    TzkStatusBar *bar = main->stsMain();
    bar->SetClock([&now] { return now; });
    const QString kRun = QStringLiteral("select CustomerID, CompanyName from dbo.Customers");
    auto *sql = new TfrmSQL(form);
    TzkMemo *memo = sql->fraMemo->txtSQL;
    memo->Lines()->SetTextStr(kRun + QStringLiteral("\r\ngo\r\n") + kRun);
    main->activateWindow();
    memo->setFocus();
    SettleRoad(QStringLiteral("the SQL window"));
    QSignalSpy dropped(TInputQueue::instance(), &TInputQueue::dropped);
    duringTheHold([memo] {
        QTest::keyClick(memo, Qt::Key_F5);
        QTest::keyClick(memo, Qt::Key_Escape);
    });
    ASSERT_EQ(dropped.count(), 1);
    const QString told = dropped.at(0).at(0).toString();
    EXPECT_EQ(bar->PanelText(2), told);
    const qsizetype before = server.statements().size();
    QTest::keyClick(memo, Qt::Key_F5);
    SettleRoad(QStringLiteral("the run"));
    ASSERT_EQ(server.statements().mid(before).filter(kRun).size(), 2) << "both batches ran";
    EXPECT_EQ(bar->PanelText(2), told);
    now += 2000;
    bar->EndPassedHolds();
    EXPECT_EQ(bar->PanelText(2), told) << "not readable 2 s on";
    now += TzkStatusBar::kHoldMs - 2000;
    bar->EndPassedHolds();
    EXPECT_TRUE(sql->StatusText().startsWith(QStringLiteral("処理時間(HH:MM:SS.Ms)：")))
        << sql->StatusText().toStdString();
    EXPECT_EQ(bar->PanelText(2), sql->StatusText());
    EXPECT_EQ(ShownExceptions(), QStringList());
}

} // namespace asked_during_wait

namespace asked_during_wait {

// A double-click on OrderDetails kept during the keep-alive's hold opens its
// editor, whose reads are a wait of the user's; a click on Staff, F2, a new
// name and Enter follow. Typed during the hold, they rename Staff once the
// editor is open; typed during the editor's read, the click is dropped as by
// a busy window, and the keys go with it, told: never into the editor.
TEST_F(AskedDuringWaitTest, AnOpenAndARenameTypedDuringItsReadsGoWhereTheyWereAimed)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral(R"(
rule exact: exec zk_hold_the_editor
  set: editor held
  rowcount: 0
rule regex: ^\s*EXEC sp_pkeys
  params: @P2 = N'OrderDetails'$
  if: editor held
  clear: editor held
  delay: 60000
  result: TABLE_QUALIFIER nvarchar(128), TABLE_OWNER nvarchar(128), TABLE_NAME nvarchar(128), COLUMN_NAME nvarchar(128), KEY_SEQ smallint, PK_NAME nvarchar(128)
  row: N'SalesDB', N'dbo', N'OrderDetails', N'OrderID', 1, N'PK_OrderDetails'
  row: N'SalesDB', N'dbo', N'OrderDetails', N'LineNo', 2, N'PK_OrderDetails'
rule contains: exec sp_rename N'[sales].[Staff]',N'Staff3'
  rowcount: 0
rule exact: exec zk_hold_the_keepalive_long
  set: keep-alive held long
  rowcount: 0
rule exact: SELECT 1
  if: keep-alive held long
  clear: keep-alive held long
  delay: 60000
  result: c int
  row: 1
)"),
                                     QStringLiteral("editor"), &error))
        << error.toStdString();
    const struct
    {
        const char *name;
        bool inTheRead;
    } cases[] = {
        {"the click and the keys during the editor's read", true},
        {"all typed during the keep-alive's hold", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        selectInTree(QStringLiteral("TABLE"));
        TzkListView *list = form->lstObject;
        const auto row = [list](const QString &caption) {
            for (int i = 0; i < list->ItemCount(); ++i)
                if (list->Item(i).Caption == caption)
                    return i;
            return -1;
        };
        const int details = row(QStringLiteral("OrderDetails"));
        const int staff = row(QStringLiteral("Staff"));
        ASSERT_GE(details, 0);
        ASSERT_GE(staff, 0);
        QAbstractItemView *view = list->CurrentView();
        main->activateWindow();
        view->setFocus();
        SettleRoad(QStringLiteral("the list"));
        QWindow *handle = main->windowHandle();
        const auto at = [&](int item) {
            return view->viewport()->mapTo(main.get(), view->visualRect(view->model()->index(item, 0)).center());
        };
        const QPoint detailsAt = at(details);
        const QPoint staffAt = at(staff);
        const auto rename = [handle, staffAt] {
            QTest::mouseClick(handle, Qt::LeftButton, {}, staffAt);
            QTest::keyClick(handle, Qt::Key_F2);
            for (const char ch : {'S', 't', 'a', 'f', 'f', '3'})
                QTest::keyClick(handle, ch, ch == 'S' ? Qt::ShiftModifier : Qt::NoModifier);
            QTest::keyClick(handle, Qt::Key_Return);
        };
        QSignalSpy dropped(TInputQueue::instance(), &TInputQueue::dropped);
        bool renamed = false;
        QTimer look;
        look.setInterval(5);
        if (c.inTheRead) {
            connection->ExecSQL(QStringLiteral("exec zk_hold_the_editor"));
            QObject::connect(&look, &QTimer::timeout, [&] {
                if (renamed || server.heldStatements().filter(QStringLiteral("sp_pkeys")).isEmpty())
                    return;
                renamed = true;
                rename();
                server.endHolds(QStringLiteral("sp_pkeys"));
            });
            look.start();
        }
        // The event loop turns after each of the test's clicks: the holds
        // end once everything is typed, never by their time.
        duringTheHold(
            [&] {
                QTest::mouseDClick(handle, Qt::LeftButton, {}, detailsAt);
                if (!c.inTheRead) {
                    rename();
                    server.endHolds(QStringLiteral("SELECT 1"));
                }
            },
            QLatin1String(c.inTheRead ? "exec zk_hold_the_keepalive" : "exec zk_hold_the_keepalive_long"));
        if (c.inTheRead)
            turnUntil([&] { return renamed; }, "the editor's read");
        auto *editor = window<TfrmTable>();
        ASSERT_TRUE(editor) << "OrderDetails did not open";
        EXPECT_TRUE(editor->windowTitle().contains(QStringLiteral("OrderDetails")))
            << editor->windowTitle().toStdString();
        EXPECT_FALSE(editor->Modified()) << "keys reached the editor";
        EXPECT_EQ(editor->grdColumn->Cells(1, 1), QStringLiteral("OrderID"));
        const QStringList renames = server.statements().filter(QStringLiteral("sp_rename"));
        if (c.inTheRead) {
            EXPECT_EQ(renames, QStringList());
            ASSERT_EQ(dropped.count(), 1);
            EXPECT_EQ(dropped.at(0).at(0).toString(),
                      QStringLiteral("処理中のクリックは取り消されたため、そのあとに入力されたキーも取り消しました。"));
        } else {
            ASSERT_EQ(renames.size(), 1) << server.statements().join(QStringLiteral(" | ")).toStdString();
            EXPECT_TRUE(renames[0].contains(QStringLiteral("N'[sales].[Staff]',N'Staff3'")))
                << renames[0].toStdString();
            EXPECT_EQ(dropped.count(), 0);
        }
        editor->SetModified(false);
        editor->Close();
        server.clearLog();
        SettleRoad(QStringLiteral("the editor's close"));
    }
    EXPECT_EQ(told, QStringList());
    EXPECT_EQ(ShownExceptions(), QStringList());
}

} // namespace asked_during_wait
