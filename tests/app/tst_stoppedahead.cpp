// ESC that stops the user's own statement, through the real driver against
// the test server on the demo catalogue, with an UPDATE of the user's left
// open in an SQL window (AutoTran on, or off with the user's BEGIN TRAN):
// the command's key typed again while
// the server holds its statement goes with the stop. The statement is sent
// once, no question is asked again, nothing of the user's open work is
// committed, and the drop is told in the status panel, where it can still
// be read two seconds on while what follows writes there.

#include "connection/testhelpers.h"

#include "connection/zkusercmd.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "core/zkstsbar.h"
#include "core/zksub.h"
#include "editors/fobjecteditor.h"
#include "editors/schema/fsource.h"
#include "jobs/fjoblist.h"
#include "platform/input/inputqueue.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fexecprc.h"
#include "sqlwindow/fsql.h"
#include "support/settle.h"
#include "support/stop/stopwhenheld.h"
#include "tds/tdsserver.h"
#include "tools/fsession.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace stopped_ahead {

const char *const kRules = R"(
rule regex: ^\s*update walkj7_t set a = 5\s*$
  rowcount: 1
rule contains: from master..sysprocesses
  result: spid smallint, status nchar(30), loginame nchar(128), dbname nvarchar(128), nt_domain nchar(128), nt_username nchar(128), hostname nchar(128), program_name nchar(128), cmd nchar(32)
  row: 60, N'sleeping', N'sales_app', N'SalesDB', N'', N'', N'APPSRV01', N'Order.exe', N'AWAITING COMMAND'
rule exact: dbcc inputbuffer (60)
  result: EventType nvarchar(30), Parameters smallint, EventInfo nvarchar(4000)
  row: N'Language Event', 0, N'exec dbo.usp_RegisterOrder 42'
)";

// What each road's statement the server holds until ESC stops it.
const char *const kHeldRules = R"(
rule contains: #zkCategorytemp
  delay: 30000
  rowcount: 0
rule exact: KILL 60
  delay: 30000
  rowcount: 0
rule contains: drop view
  delay: 30000
  rowcount: 0
rule contains: update t set a = 2
  delay: 30000
  rowcount: 1
rule contains: CREATE PROCEDURE dbo.usp_RegisterOrder
  delay: 30000
  rowcount: 0
rule contains: exec [dbo].[usp_RegisterOrder]
  delay: 30000
  return: 0
rule contains: select 'held user command'
  delay: 30000
  result: c int
  row: 1
)";

const char *const kWork = "update walkj7_t set a = 5";
const char *const kStopped = "ESC キーで処理を中断したため、その間に入力されたキーを取り消しました。";

struct TRoad
{
    const char *id;
    const char *name;
    // The statement the server holds; it is sent once.
    const char *held;
    // How many times the command's question is asked (and answered はい).
    int questions;
};

void PrintTo(const TRoad &r, std::ostream *os)
{
    *os << r.name;
}

using TRoadCase = std::tuple<TRoad, bool>;

std::string RoadId(const testing::TestParamInfo<TRoadCase> &info)
{
    return std::string(std::get<0>(info.param).id) + (std::get<1>(info.param) ? "_AutoTranOn" : "_AutoTranOff");
}

const TRoad kRoads[] = {
    {"JobList", "the job list's 最新, F5", "#zkCategorytemp", 0},
    {"ProcessKill", "Delete on a process, はい; Delete and Return", "KILL 60", 1},
    {"ObjectDelete", "Delete on two objects, はい; Delete", "drop view", 1},
    {"SqlWindow", "F5 in an SQL window; F5", "update t set a = 2", 0},
    {"SourceCompile", "F5 in a procedure's editor; F5", "CREATE PROCEDURE dbo.usp_RegisterOrder", 0},
    {"ProcedureRun", "Space on the runner's 実行; Space", "exec [dbo].[usp_RegisterOrder]", 0},
    {"UserCommand", "a user command's key; the key", "select 'held user command'", 0},
};

class StoppedAheadTest
    : public ShownMainWindowTest
    , public testing::WithParamInterface<TRoadCase>
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        zkOption.KeepAliveEnabled = false;
        zkOption.AutoTran = std::get<1>(GetParam());
        zkOption.Progress = false;
        savedData = DataPath;
        DataPath = dir.path() + QStringLiteral("/data/");
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.loadRulesText(QString::fromUtf8(kRules), QStringLiteral("roads"), &error))
            << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        form->lstTree->OnChange = nullptr;
        // Every box: its text kept; a question answered はい the first time
        // and いいえ after, anything else with its OK.
        boxes = EveryModal(form, [this](QWidget *box, const QString &text) {
            told << text;
            const bool asks = text.contains(QStringLiteral("しますか"));
            if (asks)
                ++questions;
            const QString name = !asks            ? QStringLiteral("OK")
                                 : questions == 1 ? QStringLiteral("Yes")
                                                  : QStringLiteral("No");
            if (box->findChild<QAbstractButton *>(name))
                Click(box, name);
            else
                CloseLater(box);
        });
        SettleRoad(QStringLiteral("the logon"));
    }
    void TearDown() override
    {
        if (boxes)
            boxes->stop();
        main.reset();
        zkOption = saved;
        DataPath = savedData;
        ShownMainWindowTest::TearDown();
    }

    // The user's UPDATE, run in an SQL window and left open: in AutoTran's
    // transaction, or in one the user began.
    void leaveWorkOpen()
    {
        auto *sql = new TfrmSQL(form);
        const QString begin = zkOption.AutoTran ? QString() : QStringLiteral("begin tran\r\ngo\r\n");
        sql->fraMemo->txtSQL->Lines()->SetTextStr(begin + QString::fromLatin1(kWork));
        sql->actExecExecute();
        SettleRoad(QStringLiteral("the user's UPDATE"));
        ASSERT_EQ(server.fateOf(QString::fromLatin1(kWork)), TdsLogEntry::Fate::Open);
    }
    // The widget `target` shown and focused in the active window, as the
    // user leaves it before the command.
    void focus(QWidget *target)
    {
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
        target->setFocus();
        SettleRoad(QStringLiteral("the window"));
        ASSERT_EQ(QApplication::focusWidget(), target);
    }

    QTemporaryDir dir;
    QString savedData;
    TdsServer server;
    TzkOption saved;
    TfrmObject *form = nullptr;
    QTimer *boxes = nullptr;
    QStringList told;
    int questions = 0;
};

TEST_P(StoppedAheadTest, TheKeyTypedAgainGoesWithTheStopAndTheDropIsReadable)
{
    const TRoad &road = std::get<0>(GetParam());
    const QString id = QLatin1String(road.id);
    // The road's window; `start` is the user's command, `again` the keys
    // typed while the server holds its statement; both go to `typedIn`.
    QWidget *typedIn = nullptr;
    std::function<void()> start;
    std::function<void()> again;
    if (id == QLatin1String("JobList")) {
        TfrmJobList *jobs = TfrmJobList::ShowWindow(form);
        SettleRoad(QStringLiteral("the job list"));
        jobs->parentWidget()->resize(1000, 400);
        QToolButton *refresh = nullptr;
        for (QToolButton *button : jobs->tolCmd->findChildren<QToolButton *>())
            if (button->defaultAction() == jobs->actRefresh)
                refresh = button;
        ASSERT_TRUE(refresh && refresh->isVisible());
        typedIn = jobs->lstJob->CurrentView();
        start = [refresh] { QTest::mouseClick(refresh, Qt::LeftButton); };
        again = [typedIn] { QTest::keyClick(typedIn, Qt::Key_F5); };
    } else if (id == QLatin1String("ProcessKill")) {
        TfrmSession *processes = TfrmSession::ShowWindow(form, QString());
        SettleRoad(QStringLiteral("the process list"));
        ASSERT_EQ(processes->lstSession->ItemCount(), 1);
        processes->lstSession->SetSelected(0, true);
        typedIn = processes->lstSession->CurrentView();
        start = [typedIn] { QTest::keyClick(typedIn, Qt::Key_Delete); };
        again = [typedIn] {
            QTest::keyClick(typedIn, Qt::Key_Delete);
            QTest::keyClick(typedIn, Qt::Key_Return);
        };
    } else if (id == QLatin1String("ObjectDelete")) {
        TzkListView *list = form->lstObject;
        list->ClearItems();
        for (const QString &column : {QStringLiteral("オブジェクト名"), QStringLiteral("データベース名"),
                                      QStringLiteral("所有者"), QStringLiteral("タイプ")})
            list->AddColumn(column, 80);
        list->AddItem(QStringLiteral("vw_OrderSummary"), 47,
                      {QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("VIEW")});
        list->AddItem(QStringLiteral("Customers"), 45,
                      {QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("TABLE")});
        list->SetSelected(0, true);
        list->SetSelected(1, true);
        typedIn = list->CurrentView();
        start = [typedIn] { QTest::keyClick(typedIn, Qt::Key_Delete); };
        again = [typedIn] { QTest::keyClick(typedIn, Qt::Key_Delete); };
    } else if (id == QLatin1String("SqlWindow")) {
        auto *sql = new TfrmSQL(form);
        sql->fraMemo->txtSQL->Lines()->SetTextStr(QStringLiteral("update t set a = 2"));
        typedIn = sql->fraMemo->txtSQL;
        start = [typedIn] { QTest::keyClick(typedIn, Qt::Key_F5); };
        again = start;
    } else if (id == QLatin1String("SourceCompile")) {
        TfrmSource *editor = TfrmSource::Open(form, QStringLiteral("SalesDB"), QStringLiteral("dbo"),
                                              QStringLiteral("usp_RegisterOrder"), 51, omDefine);
        ASSERT_TRUE(editor);
        editor->fraMemo->txtSQL->Lines()->SetTextStr(
            QStringLiteral("use [SalesDB]\r\ngo\r\nCREATE PROCEDURE dbo.usp_RegisterOrder\r\n@顧客ID int\r\nAS\r\n"
                           "SELECT @顧客ID\r\ngo"));
        editor->SetModified(true);
        typedIn = editor->fraMemo->txtSQL;
        start = [typedIn] { QTest::keyClick(typedIn, Qt::Key_F5); };
        again = start;
    } else if (id == QLatin1String("ProcedureRun")) {
        TfrmExecProc *runner = TfrmExecProc::Open(form, QStringLiteral("SalesDB"), QStringLiteral("dbo"),
                                                  QStringLiteral("usp_RegisterOrder"), 51);
        ASSERT_TRUE(runner);
        typedIn = runner->btnExec;
        start = [typedIn] { QTest::keyClick(typedIn, Qt::Key_Space); };
        again = start;
    } else if (id == QLatin1String("UserCommand")) {
        TUserCommand command;
        command.Name = QStringLiteral("held");
        command.SQL = QStringLiteral("select 'held user command'");
        command.ShortCut = 0x4000 | 0x2000 | 'Q';
        WriteUserCommand(UserCommandFile(command.Name), command);
        main->SetCommandList();
        typedIn = form->lstObject->CurrentView();
        start = [typedIn] { QTest::keyClick(typedIn, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier); };
        again = start;
    }
    ASSERT_TRUE(typedIn && start && again);
    // Left open once the windows have read what they show (the job list's
    // read commits what is pending, and says so).
    leaveWorkOpen();
    focus(typedIn);
    QString error;
    ASSERT_TRUE(server.loadRulesText(QString::fromUtf8(kHeldRules), QStringLiteral("held"), &error))
        << error.toStdString();
    TzkStatusBar *bar = main->stsMain();
    qint64 now = 0;
    bar->SetClock([&now] { return now; });
    QSignalSpy dropped(TInputQueue::instance(), &TInputQueue::dropped);
    told.clear();
    questions = 0;
    const qsizetype before = server.statements().size();
    TStopWhenHeld stop(HeldOn(server), QString::fromUtf8(road.held),
                       {QStringLiteral("the keys again, then ESC"), [&]() -> QString {
                            again();
                            QTest::keyClick(typedIn, Qt::Key_Escape);
                            return {};
                        }});
    // The command as the user starts it: from the event loop.
    QTimer::singleShot(0, form, start);
    EXPECT_TRUE(QTest::qWaitFor([&] { return stop.Stopped(); }, 20000));
    SettleRoad(QStringLiteral("the stopped command"));
    EXPECT_EQ(stop.Failure(), QString());

    const QStringList sent = server.statements().mid(before);
    EXPECT_EQ(sent.filter(QString::fromUtf8(road.held), Qt::CaseInsensitive).size(), 1)
        << sent.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_EQ(questions, road.questions) << told.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(server.fateOf(QString::fromLatin1(kWork)), TdsLogEntry::Fate::Open) << "the user's work was ended";
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.at(0).at(0).toString(), QString::fromUtf8(kStopped));
    EXPECT_EQ(bar->PanelText(2), QString::fromUtf8(kStopped));
    now += 2000;
    bar->EndPassedHolds();
    EXPECT_EQ(bar->PanelText(2), QString::fromUtf8(kStopped)) << "not readable 2 s on";
    bar->SetClock(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Roads, StoppedAheadTest, testing::Combine(testing::ValuesIn(kRoads), testing::Bool()), RoadId);

} // namespace stopped_ahead
