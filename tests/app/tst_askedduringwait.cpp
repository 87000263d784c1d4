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
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "editors/fobjecteditor.h"
#include "editors/schema/fsource.h"
#include "jobs/fjobhistory.h"
#include "jobs/fjoblist.h"
#include "jobs/jobs_register.h"
#include "editors/table/ftable.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fsql.h"
#include "support/settle.h"
#include "tds/tdsserver.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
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
        form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        connection = form->dmSQLServer->Connection;
        // Every box: its text kept, and answered with its OK (closed when it
        // has none), as a user would.
        boxes = EveryModal(form, [this](QWidget *box, const QString &text) {
            told << text;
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
    void duringTheHold(const std::function<void()> &ask)
    {
        connection->ExecSQL(QStringLiteral("exec zk_hold_the_keepalive"));
        heldAt = -1;
        bool asked = false;
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (asked || server.heldStatements().filter(QStringLiteral("SELECT 1")).isEmpty())
                return;
            asked = true;
            heldAt = int(server.statements().size());
            ask();
        });
        look.start();
        QTimer::singleShot(0, form, [this] { form->tmrKeepAliveTimer(); });
        SettleRoad(QStringLiteral("the command asked during the keep-alive's statement"));
        EXPECT_TRUE(asked) << "the server never held the keep-alive's SELECT 1";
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
// caret as they were, it then opens, its reads after the run's); typed
// before a keep-alive tick whose statement the server holds, with a key
// typed during the hold, it is dropped. No busy box either way.
TEST_F(AskedDuringWaitTest, TheDelayedCompletionWaitsForTheStatementAndIsDroppedWhenTheTextChanged)
{
    const QString kRun =
        QStringLiteral("select CustomerID, CompanyName from dbo.Customers as c where c.CustomerID > 0 and ");
    for (const bool run : {true, false}) {
        SCOPED_TRACE(run ? "F5 within the delay" : "a key typed during the keep-alive's hold");
        auto *sql = new TfrmSQL(form);
        TzkMemo *memo = sql->fraMemo->txtSQL;
        memo->SetCodeAssistCallOfDot(true);
        memo->SetCodeAssistDelayShow(true);
        memo->SetCodeAssistDelayTime(800);
        memo->Lines()->SetTextStr(kRun);
        memo->SetRowCol(0, int(kRun.size()));
        main->activateWindow();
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

} // namespace asked_during_wait
