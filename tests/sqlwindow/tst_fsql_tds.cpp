// The SQL window's main road through unixODBC and the FreeTDS driver against
// the test server with the demo catalogue.
#include "answermessage.h"
#include "common/filesizelimit.h"
#include "connection/testhelpers.h"
#include "core/dsqlserver.h"
#include "core/modal.h"

#include "controls/rdata.h"
#include "controls/zkdbgrid_inplace.h"
#include "controls/zkgrid.h"
#include "core/zkstsbar.h"
#include "core/zkwindows.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fsql.h"
#include "platform/db/dbsql.h"
#include "platform/input/inputqueue.h"
#include "core/zkoption.h"
#include "core/zksqllog.h"
#include "core/zksub.h"
#include "pickerfixture.h"
#include "support/settle.h"
#include "support/stop/stopwhenheld.h"
#include "tds/tdsserver.h"

#include <QDialog>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

class SqlWindowServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: insert into t values\n  rowcount: 3\n"
                                                        "rule contains: select a from t\n"
                                                        "  result: a int\n  row: 1\n  row: 2\n"
                                                        "rule contains: output inserted.a\n"
                                                        "  result: a int\n  row: 9\n"
                                                        "rule contains: raiserror\n"
                                                        "  error: 50000, 1, 16, 1, 失敗しました\n"
                                                        "rule contains: where name = \n"
                                                        "  result: name nvarchar(20)\n  row: N'値'\n"
                                                        "rule contains: select * from #t\n"
                                                        "  rowcount: 1\n  result: a int\n  row: 7\n"
                                                        "rule contains: ; update t set a = 1\n"
                                                        "  result: a int\n  row: 1\n  rowcount: 4\n"
                                                        "rule contains: print '開始'\n"
                                                        "  message: 0, 1, 0, 開始します\n"
                                                        "  result: a int\n  row: 1\n  row: 2\n"
                                                        "  result: b nvarchar(10)\n  row: N'x'\n"
                                                        "  message: 50000, 1, 10, 注意して下さい\n"
                                                        "  error: 50000, 1, 16, 4, 行の後で失敗しました\n"
                                                        "rule contains: print '更新'\n"
                                                        "  message: 0, 1, 0, 更新します\n"
                                                        "  rowcount: 2\n"
                                                        "rule contains: select a from slow\n"
                                                        "  delay: 2500\n  result: a int\n  row: 1\n"),
                                         QStringLiteral("inline"), &error))
            << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        owner = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                               QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        window = new TfrmSQL(owner);
    }
    void TearDown() override
    {
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    void run(const QString &text)
    {
        window->fraMemo->txtSQL->Lines()->SetTextStr(text);
        server.clearLog();
        window->actExecExecute();
    }
    // What ran: the question that describes a result carries its statement
    // as a parameter and runs nothing.
    QStringList batches() const
    {
        QStringList out;
        for (const TdsLogEntry &e : server.log())
            if ((e.kind == TdsLogEntry::Batch || e.kind == TdsLogEntry::Rpc)
                && !e.text.contains(QStringLiteral("sp_describe_first_result_set")))
                out << e.text + (e.params.isEmpty() ? QString() : QStringLiteral(" | ") + e.params);
        return out;
    }
    QStringList tabs() const
    {
        QStringList t;
        for (int i = 0; i < window->pagData->count(); ++i)
            t << window->pagData->tabText(i);
        return t;
    }

    TdsServer server;
    TfrmObject *owner = nullptr;
    TfrmSQL *window = nullptr;
};

TEST_F(SqlWindowServerTest, ActionQueryAndOutputRowsEachRunOnce)
{
    QString message;
    AnswerNextMessage(&message);
    run(QStringLiteral("insert into t values (1)\r\ngo\r\nselect a from t"));
    QStringList sent = batches();
    ASSERT_GE(sent.size(), 3) << sent.join('\n').toStdString();
    EXPECT_TRUE(sent.at(0).startsWith(QStringLiteral("use [SalesDB]"))) << sent.at(0).toStdString();
    EXPECT_EQ(sent.filter(QStringLiteral("insert into t")).size(), 1);
    EXPECT_EQ(sent.filter(QStringLiteral("select a from t")).size(), 1);
    EXPECT_TRUE(message.startsWith(QStringLiteral(" SQLを実行しました。\n(対象：3 レコード )")))
        << message.toStdString();
    EXPECT_EQ(tabs(), QStringList{QStringLiteral("結果")});
    EXPECT_EQ(window->fraData->qryData->RecordCount(), 2);

    // Rows of a statement that is no query are shown, and it runs once.
    run(QStringLiteral("update t set a = 9 output inserted.a"));
    sent = batches();
    EXPECT_EQ(sent.filter(QStringLiteral("output inserted.a")).size(), 1) << sent.join('\n').toStdString();
    EXPECT_EQ(window->fraData->qryData->RecordCount(), 1);
    EXPECT_FALSE(window->pagData->isHidden());

    // Two queries: two tabs.
    run(QStringLiteral("select a from t\r\ngo\r\nupdate t set a = 9 output inserted.a"));
    EXPECT_EQ(tabs(), (QStringList{QStringLiteral("結果"), QStringLiteral("結果2")}));
    ASSERT_EQ(window->fraDatas.size(), 2);
    EXPECT_EQ(window->fraDatas.at(1)->objectName(), "fraData1");

    // The demo catalogue's tables take an action statement too.
    AnswerNextMessage(&message);
    run(QStringLiteral("update dbo.Orders set Note = N'確認済' where OrderID = 5001"));
    EXPECT_TRUE(message.startsWith(QStringLiteral(" SQLを実行しました。\n(対象：1 レコード )")))
        << message.toStdString();
}

// A batch of several statements whose rows come first or last: the rows
// are shown on the first tab and the batch reaches the server once.
// The driver cuts a batch at U+0000, and the server runs what came before
// it as if that were all. A text holding one is refused whole before
// anything goes, the database switch included; the caret goes to the
// character and the message names its line in the editor, also when only a
// selection runs.
TEST_F(SqlWindowServerTest, ATextHoldingNulSendsNothingAndShowsWhere)
{
    const QString nul(QChar(u'\0'));
    zkOption.UsePartial = true;
    TzkMemo *memo = window->fraMemo->txtSQL;
    struct Case
    {
        const char *name;
        QString text;
        int selectFrom; // offset of a selection that runs to the end; -1 none
        int line, column;
    };
    const Case cases[] = {
        {"after the first statement", "SELECT 1" + nul + " AS nul\r\nSELECT 2", -1, 1, 8},
        {"in the third batch", "select a from t\r\ngo\r\nselect a from t\r\ngo\r\nselect 3" + nul + "\r\n", -1, 5, 8},
        {"in the selection run", "select a from t\r\nselect 2\r\nselect " + nul + "3", 17, 3, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        memo->Lines()->SetTextStr(c.text);
        if (c.selectFrom >= 0) {
            memo->SetSelStart(c.selectFrom);
            memo->SetSelLength(int(c.text.size()) - c.selectFrom);
            ASSERT_FALSE(memo->SelText().isEmpty());
        }
        server.clearLog();
        const QStringList shown = MessagesDuring([&] { window->actExecExecute(); });
        EXPECT_EQ(shown, QStringList{NulCharMessage(c.line)});
        EXPECT_TRUE(server.log().isEmpty()) << batches().join('\n').toStdString();
        EXPECT_EQ(memo->Row(), c.line - 1);
        EXPECT_EQ(memo->Col(), c.column);
    }
}

TEST_F(SqlWindowServerTest, RowsOfABatchOfSeveralStatementsAreShownAndItRunsOnce)
{
    struct Case
    {
        QString text;
        QString sent;
        int value;
    };
    const Case cases[] = {
        {QStringLiteral("create table #t (a int); insert #t values (7); select * from #t"),
         QStringLiteral("select * from #t"), 7},
        {QStringLiteral("select 1 as a; update t set a = 1"), QStringLiteral("update t set a = 1"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        run(c.text);
        EXPECT_EQ(batches().filter(c.sent).size(), 1) << batches().join('\n').toStdString();
        EXPECT_EQ(tabs(), QStringList{QStringLiteral("結果")});
        ASSERT_TRUE(window->fraData->qryData->Active());
        EXPECT_EQ(window->fraData->qryData->RecordCount(), 1);
        EXPECT_EQ(window->fraData->qryData->Fields(0)->AsInteger(), c.value);
        EXPECT_FALSE(window->pagData->isHidden());
    }
}

TEST_F(SqlWindowServerTest, AServerErrorIsReportedWithItsText)
{
    QString message;
    AnswerNextMessage(&message);
    run(QStringLiteral("select 1; raiserror('x', 16, 1)"));
    EXPECT_TRUE(message.contains(QStringLiteral("失敗しました"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("[FreeTDS]"))) << message.toStdString();
}

QString statusText()
{
    return zkMainForm->stsMain()->PanelText(2);
}

// Closes every message from now on, keeping its texts.
class MessageLog
{
public:
    // Waits for a message containing `part`, then until nothing more is to
    // come (no notice untold, no box, no statement).
    bool WaitFor(const QString &part)
    {
        const bool came = QTest::qWaitFor([&] { return !texts.filter(part).isEmpty(); }, 30000);
        SettleRoad(QStringLiteral("the messages after \"%1\"").arg(part));
        return came;
    }
    QString All() const { return texts.join(QStringLiteral("\n--\n")); }

    QStringList texts;

private:
    AnswerModals m_answer{[this](QWidget *w) {
        auto *dialog = qobject_cast<QDialog *>(w);
        if (!dialog)
            return false;
        QStringList labels;
        for (const QLabel *l : dialog->findChildren<QLabel *>())
            if (!l->text().isEmpty())
                labels << l->text();
        texts << labels.join(QLatin1Char('|'));
        dialog->done(1);
        return true;
    }};
};

const QString kRestored = QStringLiteral("接続が一度切断されましたが、再接続されました。");
const QString kDiscarded = QStringLiteral("コミットされていない変更は破棄されました。");
const QString kNewSession =
    QStringLiteral("新しいセッションには、切断前の一時テーブルと SET オプションは引き継がれていません。");

// The statements of the last session the program logged on with.
QStringList sentOnLastSession(const TdsServer &server)
{
    QStringList out;
    for (const TdsLogEntry &e : server.log()) {
        if (e.kind == TdsLogEntry::Login)
            out.clear();
        else if (e.kind == TdsLogEntry::Batch || e.kind == TdsLogEntry::Rpc)
            out << e.text.trimmed();
    }
    return out;
}

// With keep-alive on, a change the link drops before its answer is sent once
// and told as one that may have run; a query it drops goes again, and the
// new session, like every one the reconnection makes, works in the window's
// database for the rest of the run.
TEST_F(SqlWindowServerTest, ADroppedLinkNeverSendsAChangeAgainAndTheRunKeepsItsDatabase)
{
    const TzkOption saved = zkOption;
    const auto restoreOptions = qScopeGuard([saved] { zkOption = saved; });
    zkOption.KeepAliveEnabled = true;
    zkOption.AutoTran = false;
    owner->SetOptionKeepAlive();
    const QString jinji = QStringLiteral("人事DB");
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral("rule exact: insert into jinji values (1)\n  database: ^人事DB$\n  drop\n"
                       "rule exact: select a from jinji\n  database: ^人事DB$\n  delay: 30000\n"
                       "  result: a int\n  row: 1\n"
                       "rule exact: select b from jinji\n  database: ^人事DB$\n  result: b int\n  row: 2\n"
                       "rule regex: ^select [ab] from jinji\n  error: 208, 1, 16, 1, Invalid object name 'jinji'.\n")));
    window->cmbDatabase->setCurrentText(jinji);
    ASSERT_EQ(window->cmbDatabase->currentText(), jinji);
    MessageLog messages;
    run(QStringLiteral("insert into jinji values (1)"));
    EXPECT_TRUE(messages.WaitFor(kRestored)) << messages.All().toStdString();
    EXPECT_EQ(server.statements().filter(QStringLiteral("insert into jinji")).size(), 1);
    EXPECT_EQ(messages.texts.filter(QStringLiteral("実行された可能性")).size(), 1) << messages.All().toStdString();
    EXPECT_EQ(messages.texts.filter(kRestored + QLatin1Char('\n') + kNewSession).size(), 1)
        << messages.All().toStdString();
    // One message for the loss: the change's error says the link came back.
    EXPECT_EQ(messages.texts.size(), 1) << messages.All().toStdString();
    EXPECT_EQ(int(server.logins().size()), 1) << "one new session since the run began";
    EXPECT_TRUE(sentOnLastSession(server).contains(QStringLiteral("USE [人事DB]")))
        << sentOnLastSession(server).join('\n').toStdString();

    messages.texts.clear();
    {
        TStopWhenHeld drop(HeldOn(server), QStringLiteral("select a from jinji"),
                           {QStringLiteral("the drop"), [this] {
                                server.loadRulesText(
                                    QStringLiteral("rule exact: select a from jinji\n  database: ^人事DB$\n"
                                                   "  result: a int\n  row: 1\n"));
                                server.dropConnections();
                                return QString();
                            }});
        run(QStringLiteral("select a from jinji\r\ngo\r\nselect b from jinji"));
        EXPECT_EQ(drop.Failure(), QString());
    }
    EXPECT_TRUE(messages.WaitFor(kRestored)) << messages.All().toStdString();
    EXPECT_EQ(messages.texts.size(), 1) << messages.All().toStdString();
    EXPECT_EQ(tabs().size(), 2);
    const QStringList last = sentOnLastSession(server);
    const qsizetype use = last.indexOf(QStringLiteral("USE [人事DB]"));
    EXPECT_GE(use, 0) << last.join('\n').toStdString();
    EXPECT_GT(last.indexOf(QStringLiteral("select a from jinji")), use) << last.join('\n').toStdString();
    EXPECT_GT(last.indexOf(QStringLiteral("select b from jinji")), use) << last.join('\n').toStdString();
}

// A transaction opened with the user's own BEGIN TRAN dies with the link:
// with keep-alive on, the reconnection says its changes were discarded and
// the keep-alive statement is not sent again; without it, the lost
// statement says the transaction was lost.
TEST_F(SqlWindowServerTest, ATransactionTheUserOpenedIsToldLostWithTheLink)
{
    const TzkOption saved = zkOption;
    const auto restoreOptions = qScopeGuard([saved] { zkOption = saved; });
    zkOption.KeepAliveEnabled = true;
    zkOption.AutoTran = false;
    owner->SetOptionKeepAlive();
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: update jinji set a = 1\n  rowcount: 3\n")));
    MessageLog messages;
    run(QStringLiteral("begin tran"));
    run(QStringLiteral("update jinji set a = 1"));
    ASSERT_TRUE(messages.WaitFor(QStringLiteral("SQLを実行しました")));
    messages.texts.clear();
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: SELECT 1\n  drop\n")));
    owner->tmrKeepAliveTimer();
    EXPECT_TRUE(messages.WaitFor(kRestored)) << messages.All().toStdString();
    EXPECT_EQ(messages.texts,
              QStringList{kRestored + QLatin1Char('\n') + kDiscarded + QLatin1Char('\n') + kNewSession});
    EXPECT_EQ(server.statements().filter(QStringLiteral("SELECT 1")).size(), 1);
    EXPECT_EQ(server.fateOf(QStringLiteral("update jinji set a = 1")), TdsLogEntry::Fate::RolledBack);
    EXPECT_EQ(int(server.logins().size()), 1) << "one new session since the update";

    zkOption.KeepAliveEnabled = false;
    owner->SetOptionKeepAlive();
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: update jinji set a = 2\n  drop\n")));
    run(QStringLiteral("begin tran"));
    messages.texts.clear();
    run(QStringLiteral("update jinji set a = 2"));
    EXPECT_TRUE(messages.WaitFor(QStringLiteral("トランザクション中にサーバーとの接続が切断されました。")))
        << messages.All().toStdString();
    EXPECT_EQ(messages.texts.size(), 1) << messages.All().toStdString();
    EXPECT_EQ(server.statements().filter(QStringLiteral("update jinji set a = 2")).size(), 1);
    EXPECT_TRUE(server.logins().isEmpty()) << "a new session replaced the lost transaction";
}

// F5 on a full work folder with an UPDATE left open, AutoTran on and off:
// the run stops before anything reaches the server and says so with the
// history file and the cause; the transaction stays as it was, and the next
// run with room goes on in it.
TEST_F(SqlWindowServerTest, ARunWhoseHistoryTheDiskRefusesLeavesTheOpenTransactionAlone)
{
    const TzkOption saved = zkOption;
    const auto restoreOptions = qScopeGuard([saved] {
        zkOption = saved;
        SQLLogList.clear();
        SQLLogFList.clear();
    });
    QTemporaryDir temp;
    zkOption.TempDir = temp.path() + QLatin1Char('/');
    zkOption.SQLBuf = 10;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: update jinji set a = \n  rowcount: 3\n")));
    TzkMemo *editor = window->fraMemo->txtSQL;
    for (const bool autoTran : {false, true}) {
        SCOPED_TRACE(autoTran ? "AutoTran on" : "AutoTran off");
        zkOption.AutoTran = autoTran;
        MessageLog messages;
        run(QStringLiteral("begin tran"));
        run(QStringLiteral("update jinji set a = 1"));
        ASSERT_TRUE(messages.WaitFor(QStringLiteral("SQLを実行しました")));
        messages.texts.clear();
        ASSERT_TRUE(owner->dmSQLServer->Connection->InTransaction());

        editor->Lines()->SetTextStr(QStringLiteral("update jinji set a = 2"));
        editor->SetModified(true);
        main->MDIClient()->setActiveSubWindow(window->MDIFrame());
        editor->setFocus();
        processEvents();
        const qsizetype sentBefore = batches().size();
        ShownExceptions().clear();
        {
            TFileSizeLimit full(16);
            QTest::keyClick(editor, Qt::Key_F5);
            processEvents();
        }
        ASSERT_EQ(ShownExceptions().size(), 1);
        EXPECT_TRUE(ShownExceptions().first().startsWith(
            QStringLiteral("SQL履歴を保存できませんでした。\nファイル \"%1").arg(zkOption.TempDir)))
            << ShownExceptions().first().toStdString();
        EXPECT_TRUE(ShownExceptions().first().endsWith(
            QStringLiteral("\nファイルの大きさが上限を超えています。\nSQL は実行していません。")))
            << ShownExceptions().first().toStdString();
        EXPECT_EQ(batches().mid(sentBefore), QStringList());
        EXPECT_EQ(server.fateOf(QStringLiteral("update jinji set a = 1")), TdsLogEntry::Fate::Open);
        EXPECT_TRUE(owner->dmSQLServer->Connection->InTransaction());
        ShownExceptions().clear();

        QTest::keyClick(editor, Qt::Key_F5);
        EXPECT_TRUE(messages.WaitFor(QStringLiteral("SQLを実行しました"))) << messages.All().toStdString();
        EXPECT_EQ(batches().filter(QStringLiteral("update jinji set a = 2")).size(), 1);
        EXPECT_EQ(server.fateOf(QStringLiteral("update jinji set a = 2")), TdsLogEntry::Fate::Open);
        window->fraMemo->txtSQL->Lines()->SetTextStr(QStringLiteral("rollback"));
        window->actExecExecute();
        EXPECT_EQ(server.fateOf(QStringLiteral("update jinji set a = 1")), TdsLogEntry::Fate::RolledBack);
        EXPECT_EQ(server.fateOf(QStringLiteral("update jinji set a = 2")), TdsLogEntry::Fate::RolledBack);
        EXPECT_FALSE(owner->dmSQLServer->Connection->InTransaction());
        EXPECT_EQ(ShownExceptions(), QStringList());
    }
}

// A batch whose own COMMIT the server refuses (3930: its transaction can
// no longer commit), the transaction rolled back at the batch's end (3998):
// the COMMIT committed nothing, and the work is told rolled back, once,
// never as perhaps committed.
TEST_F(SqlWindowServerTest, ABatchWhoseCommitIsRefusedIsToldAsRolledBack)
{
    const TzkOption saved = zkOption;
    const auto restoreOptions = qScopeGuard([saved] { zkOption = saved; });
    zkOption.AutoTran = false;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: update jinji set a = 1\n  rowcount: 3\n"
                                                    "rule regex: ^update jinji set a = 9\\b\n"
                                                    "  dooms: uncommittable\n"
                                                    "  error: 50000, 1, 16, 1, zk: cannot be committed\n")));
    MessageLog messages;
    run(QStringLiteral("begin tran"));
    run(QStringLiteral("update jinji set a = 1"));
    ASSERT_TRUE(messages.WaitFor(QStringLiteral("SQLを実行しました")));
    messages.texts.clear();
    run(QStringLiteral("update jinji set a = 9\r\ncommit"));
    EXPECT_TRUE(messages.WaitFor(EDBError::TransactionEndedText())) << messages.All().toStdString();
    EXPECT_EQ(messages.All().count(EDBError::TransactionEndedText()), 1) << messages.All().toStdString();
    EXPECT_FALSE(messages.All().contains(EDBError::TransactionEndNotKnownText())) << messages.All().toStdString();
    // The server undid the work at the batch's end.
    QStringList ended;
    for (const TdsLogEntry &e : server.log())
        if (e.kind == TdsLogEntry::TransactionEnd)
            ended << e.line();
    EXPECT_EQ(
        ended.filter(QStringLiteral("rolled back at the end of the batch (uncommittable): 1 statement undone")).size(),
        1)
        << ended.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(owner->dmSQLServer->Connection->InTransaction());
}

// PRINT, two results and an error after their rows in one batch: the rows
// stay on the tab, the error is shown, and the status bar tells of the
// other result and the server's messages.
TEST_F(SqlWindowServerTest, NothingTheBatchSentDisappearsWithoutAWord)
{
    QString message;
    AnswerNextMessage(&message);
    run(QStringLiteral("print '開始'; select x from t1; select b from t2; throw 50000, 'y', 1"));
    EXPECT_TRUE(message.contains(QStringLiteral("行の後で失敗しました"))) << message.toStdString();
    EXPECT_EQ(tabs(), QStringList{QStringLiteral("結果")});
    ASSERT_TRUE(window->fraData->qryData->Active());
    EXPECT_EQ(window->fraData->qryData->RecordCount(), 2);
    EXPECT_FALSE(window->pagData->isHidden());
    const QString status = statusText();
    EXPECT_TRUE(status.startsWith(QStringLiteral("処理時間(HH:MM:SS.Ms)："))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("他に 1 個の結果セットがあります。"))) << status.toStdString();
    EXPECT_LT(status.indexOf(QStringLiteral("開始します")), status.indexOf(QStringLiteral("注意して下さい")))
        << status.toStdString();
    EXPECT_FALSE(status.contains(QStringLiteral("行の後で失敗しました"))) << "errors go to the message box";

    // A batch without rows: its messages under the completion text.
    AnswerNextMessage(&message);
    run(QStringLiteral("print '更新'; delete from t2 where b = 1"));
    EXPECT_EQ(message, QStringLiteral(" SQLを実行しました。\n(対象：2 レコード )\n\n更新します"));
    EXPECT_FALSE(statusText().contains(QStringLiteral("更新します")));

    // Nothing more where nothing more was sent.
    run(QStringLiteral("select a from t"));
    EXPECT_EQ(statusText().indexOf(QStringLiteral("  ")), -1) << statusText().toStdString();
}

// While a statement runs the status bar says so and counts its time; the
// previous run's time is gone. Afterwards the window's own text stays,
// also where a command asks for the default message (after an export).
TEST_F(SqlWindowServerTest, TheStatusBarFollowsTheRunAndTheWindow)
{
    run(QStringLiteral("select a from t"));
    const QString before = statusText();
    ASSERT_TRUE(before.startsWith(QStringLiteral("処理時間"))) << before.toStdString();
    QStringList seen;
    QTimer watch;
    watch.setInterval(100);
    QObject::connect(&watch, &QTimer::timeout, [&] { seen << statusText(); });
    watch.start();
    run(QStringLiteral("select a from slow"));
    watch.stop();
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(seen.filter(QStringLiteral("処理時間")).isEmpty()) << seen.join('\n').toStdString();
    EXPECT_FALSE(seen.filter(QStringLiteral("実行中… 00:00:01.")).isEmpty()) << seen.join('\n').toStdString();
    const QString after = statusText();
    const QString prefix = QStringLiteral("処理時間(HH:MM:SS.Ms)：");
    ASSERT_TRUE(after.startsWith(prefix)) << after.toStdString();
    EXPECT_GE(after.mid(prefix.size(), 8), QStringLiteral("00:00:02")) << after.toStdString();

    zkMainForm->SetDefMessage();
    EXPECT_EQ(statusText(), after);
    zkMainForm->stsMain()->SetPanelText(2, QStringLiteral("他の窓"));
    window->MDIFrame()->showNormal();
    main->MDIClient()->setActiveSubWindow(nullptr);
    main->MDIClient()->setActiveSubWindow(window->MDIFrame());
    QApplication::processEvents();
    EXPECT_EQ(statusText(), after);
}

TEST_F(SqlWindowServerTest, ABindVariableReachesTheServerAsAWideString)
{
    run(QStringLiteral("select name from t where name = :name"));
    EXPECT_TRUE(batches().filter(QStringLiteral("where name")).isEmpty());
    window->grdParam->SetCells(1, 1, QStringLiteral("値"));
    run(QStringLiteral("select name from t where name = :name"));
    const QStringList sent = batches().filter(QStringLiteral("where name"));
    ASSERT_EQ(sent.size(), 1) << batches().join('\n').toStdString();
    EXPECT_TRUE(sent.at(0).contains(QStringLiteral("N'値'"))) << sent.at(0).toStdString();
    EXPECT_EQ(window->fraData->qryData->RecordCount(), 1);

    // A value longer than nvarchar(4000) holds goes whole.
    const QString longValue = QString(4500, QChar(0x3042)) + QStringLiteral("末尾");
    window->grdParam->SetCells(1, 1, longValue + QStringLiteral("!"));
    run(QStringLiteral("select name from t where name = :name"));
    const QStringList sentLong = batches().filter(QStringLiteral("where name"));
    ASSERT_EQ(sentLong.size(), 1);
    EXPECT_TRUE(sentLong.at(0).endsWith(QStringLiteral("@P1 nvarchar(max) = N'") + longValue + QStringLiteral("!'")))
        << sentLong.at(0).right(60).toStdString();
}

TEST_F(SqlWindowServerTest, TwoResultTabsAndTheBindGridTogether)
{
    // The screen size a DBA's notebook often has.
    main->resize(1024, 768);
    window->MDIFrame()->showMaximized();
    const QString text = QStringLiteral("-- 売上の一覧と更新\r\nselect a from t\r\ngo\r\nupdate t set a = 9 "
                                        "output inserted.a\r\ngo\r\nselect name from t where name = :name");
    // The marker of the last batch is asked for before any batch goes.
    run(text);
    EXPECT_FALSE(window->grdParam->isHidden());
    EXPECT_TRUE(batches().filter(QStringLiteral("update t")).isEmpty());
    window->grdParam->SetCells(1, 1, QStringLiteral("東京"));
    run(text);
    EXPECT_EQ(tabs(), (QStringList{QStringLiteral("結果"), QStringLiteral("結果2"), QStringLiteral("結果3")}));
    EXPECT_FALSE(window->grdParam->isHidden());
    EXPECT_FALSE(window->pagData->isHidden());
    EXPECT_EQ(batches().filter(QStringLiteral("update t")).size(), 1);
    SaveScreenshot(main.get(), QStringLiteral("fsql_tds"));
}

// Each result of a window is written through a writer of its own, made from
// its own table's catalogue, or not at all: a later result never borrows
// the first one's. Orders is narrower than Customers and has a writer of
// its own here; TypeMix is wider and the server cannot describe it.
TEST_F(SqlWindowServerTest, EachResultIsWrittenThroughItsOwnTableOrNotAtAll)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral("rule exact: select * from TypeMix\n"
                       "  result: id int, code nvarchar(10), n1 int, n2 int, n3 int, n4 int, n5 int, n6 int\n"
                       "  row: 1, N'A', 1, 2, 3, 4, 5, 6\n  row: 4, N'D', 1, 2, 3, 4, 5, 6\n"),
        QStringLiteral("writers"), &error))
        << error.toStdString();
    TfraData *frame = window->fraData;
    frame->btnUpdate->setChecked(true);
    TzkDBGridV *grid = frame->grdData1;
    const auto focusCell = [&](int recNo, int column) {
        QApplication::setActiveWindow(main.get());
        grid->setFocus();
        frame->qryData->SetRecNo(recNo);
        grid->SetSelectedIndex(column);
        QApplication::processEvents();
    };
    // F2, a text, Enter and Down on a cell; true when an editor took it.
    const auto editCell = [&](int recNo, int column, const QString &text) {
        focusCell(recNo, column);
        QTest::keyClick(grid, Qt::Key_F2);
        TDBGridInplaceEdit *editor = grid->InplaceEditor();
        if (!editor || editor->isHidden())
            return false;
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        return true;
    };
    const auto sentNaming = [&](const QString &table) {
        return batches()
            .filter(QStringLiteral("@zk_rows"))
            .filter(QStringLiteral("[dbo].[") + table + QLatin1Char(']'));
    };

    run(QStringLiteral("select * from Customers"));
    ASSERT_TRUE(frame->qryData->CanModify());

    run(QStringLiteral("select * from Orders"));
    ASSERT_TRUE(editCell(1, 4, QStringLiteral("Z9")));
    const QStringList orders = sentNaming(QStringLiteral("Orders"));
    ASSERT_EQ(orders.size(), 1) << batches().join('\n').toStdString();
    EXPECT_TRUE(orders.at(0).contains(QStringLiteral("UPDATE [SalesDB].[dbo].[Orders] SET [Note] = ")))
        << orders.at(0).toStdString();
    EXPECT_TRUE(orders.at(0).endsWith(QStringLiteral("= 5001"))) << orders.at(0).toStdString();

    run(QStringLiteral("select * from TypeMix"));
    EXPECT_FALSE(frame->qryData->CanModify());
    editCell(1, 1, QStringLiteral("Z9"));
    focusCell(2, 0);
    const QStringList asked =
        MessagesDuring([&] { QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier); }, {QStringLiteral("No")});
    EXPECT_EQ(asked, QStringList()) << "a record of a read-only result was offered for deletion";
    EXPECT_EQ(sentNaming(QStringLiteral("Customers")), QStringList()) << "written through the first result's writer";

    // After a result that cannot be written, one that can is edited.
    run(QStringLiteral("select a from t"));
    run(QStringLiteral("select * from Customers"));
    focusCell(1, 4);
    QTest::keyClick(grid, Qt::Key_F2);
    EXPECT_TRUE(grid->InplaceEditor() && !grid->InplaceEditor()->isHidden()) << "no cell editor opened";
}

// A result is written to the database it was read from: a later batch's
// use line moves the session, not the edits. Customers is read in SalesDB;
// InventoryDB has no table of that name.
TEST_F(SqlWindowServerTest, AnEditGoesToTheDatabaseTheResultWasReadIn)
{
    TfraData *frame = window->fraData;
    frame->btnUpdate->setChecked(true);
    QString reported; // the use line's " SQLを実行しました。"
    AnswerNextMessage(&reported);
    run(QStringLiteral("select * from Customers\r\ngo\r\nuse InventoryDB\r\ngo"));
    ASSERT_TRUE(frame->qryData->CanModify());
    TzkDBGridV *grid = frame->grdData1;
    QApplication::setActiveWindow(main.get());
    grid->setFocus();
    grid->SetSelectedIndex(3); // Prefecture of customer 1
    QApplication::processEvents();
    QTest::keyClick(grid, Qt::Key_F2);
    ASSERT_TRUE(grid->InplaceEditor() && !grid->InplaceEditor()->isHidden());
    QTest::keyClick(grid->InplaceEditor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(grid->InplaceEditor(), QStringLiteral("zure"));
    QTest::keyClick(grid->InplaceEditor(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    frame->qryData->Last(); // customer 5
    QString question;
    AnswerNextMessage(&question);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    const QStringList writes = batches().filter(QStringLiteral("@zk_rows"));
    ASSERT_EQ(writes.size(), 2) << batches().join('\n').toStdString();
    EXPECT_TRUE(writes.at(0).contains(QStringLiteral("UPDATE [SalesDB].[dbo].[Customers] SET [Prefecture] = @P1")))
        << writes.at(0).toStdString();
    EXPECT_TRUE(writes.at(1).contains(QStringLiteral("DELETE FROM [SalesDB].[dbo].[Customers] WHERE [CustomerID] = "
                                                     "@P1;")))
        << writes.at(1).toStdString();
    EXPECT_TRUE(writes.at(1).endsWith(QStringLiteral("@P1 bigint = 5"))) << writes.at(1).toStdString();
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
}

// Selected records deleted until the server refuses one: each of the three
// ways to delete them tells how many went, that the next was refused and
// how many were never sent, before the server's text. Customers 5 and 4
// go; 3 has orders.
TEST_F(SqlWindowServerTest, ADeleteRefusedPartWayToldWithItsCounts)
{
    TfraData *frame = window->fraData;
    frame->btnUpdate->setChecked(true);
    TzkDBGridV *grid = frame->grdData1;
    const auto selectAll = [&] {
        run(QStringLiteral("select * from Customers"));
        QApplication::setActiveWindow(main.get());
        grid->setFocus();
        grid->SetSelectedIndex(3);
        QApplication::processEvents();
        QTest::keyClick(grid, Qt::Key_F2);
        QTest::keyClick(grid->InplaceEditor(), Qt::Key_A, Qt::ControlModifier);
        ASSERT_EQ(grid->SelectedRows()->Count(), 5);
    };
    QAction *remove = main->findChild<QAction *>(QStringLiteral("actEditDelete"));
    ASSERT_TRUE(remove);
    const struct
    {
        const char *name;
        std::function<void()> act;
    } roads[] = {
        {"編集 → 削除 in the cell editor", [&] { remove->trigger(); }},
        {"Ctrl+Delete", [&] { QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier); }},
        {"the tool bar's 削除", [&] { frame->btnDel->click(); }},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.name);
        selectAll();
        ShownExceptions().clear();
        // A command called straight raises to its caller; a key's error
        // reaches the error display.
        const QStringList asked = MessagesDuring([&] {
            try {
                road.act();
            } catch (const std::exception &e) {
                RecordShownException(e);
            }
        });
        ASSERT_EQ(asked.size(), 1) << asked.join('\n').toStdString();
        const QStringList deletes = batches().filter(QStringLiteral("DELETE FROM"));
        ASSERT_EQ(deletes.size(), 3) << deletes.join('\n').toStdString();
        EXPECT_TRUE(deletes.at(2).endsWith(QStringLiteral("@P1 bigint = 3"))) << deletes.at(2).toStdString();
        ASSERT_EQ(ShownExceptions().size(), 1);
        EXPECT_TRUE(ShownExceptions().at(0).startsWith(QStringLiteral(
            "選択した 5 行のうち 2 行を削除しましたが、次の行を削除できませんでした（未送信 2 行）。\n")))
            << ShownExceptions().at(0).toStdString();
        EXPECT_TRUE(ShownExceptions().at(0).contains(QStringLiteral("REFERENCE constraint \"FK_Orders_Customers\"")))
            << ShownExceptions().at(0).toStdString();
    }
}

// Closing the window while its run is on the stack: the run stops (the
// waiting statement cancelled, no later batch, no message), the window is
// out of sight at once and freed once the run has returned.
TEST_F(SqlWindowServerTest, ClosingDuringARunStopsItAndTheWindowGoes)
{
    struct Case
    {
        const char *name;
        QString text;
        bool closeInMessage; // else while the statement waits
    };
    const Case cases[] = {
        {"statement", QStringLiteral("waitfor delay '00:00:20'\r\ngo\r\nselect a from t"), false},
        {"message", QStringLiteral("insert into t values (1)\r\ngo\r\nselect a from t"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!window)
            window = new TfrmSQL(owner);
        QPointer<TfrmSQL> alive(window);
        QPointer<QMdiSubWindow> frame(window->MDIFrame());
        ASSERT_TRUE(frame);
        QStringList shown;
        auto *watch = new QTimer;
        watch->setInterval(5);
        TfrmSQL *target = window;
        QObject::connect(watch, &QTimer::timeout, [target, c] {
            if (!c.closeInMessage && !QApplication::activeModalWidget() && !target->isHidden() && target->isVisible())
                target->Close();
        });
        AnswerModals messages([&shown, target, c](QWidget *w) {
            auto *dialog = qobject_cast<QDialog *>(w);
            if (!dialog)
                return false;
            shown << dialog->windowTitle();
            if (c.closeInMessage)
                target->Close();
            dialog->done(1);
            return true;
        });
        std::optional<TStopWhenHeld> stop;
        if (c.closeInMessage) {
            watch->start();
        } else {
            // Once the server holds the statement: the close goes at the
            // watch's first look.
            stop.emplace(HeldOn(server), QStringLiteral("waitfor"),
                         TStopAction{QStringLiteral("the window's close"), [watch] {
                                         watch->start();
                                         return QString();
                                     }});
        }
        run(c.text);
        delete watch;
        if (stop) {
            EXPECT_EQ(stop->Failure(), "");
        }
        EXPECT_TRUE(batches().filter(QStringLiteral("select a from t")).isEmpty())
            << batches().join('\n').toStdString();
        EXPECT_EQ(shown.size(), c.closeInMessage ? 1 : 0) << shown.join('|').toStdString();
        // The run has returned to a window that still exists, out of sight.
        ASSERT_TRUE(alive);
        EXPECT_TRUE(frame->isHidden());
        for (int i = 0; i < 5 && alive; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        EXPECT_FALSE(alive);
        EXPECT_FALSE(frame);
        window = nullptr;
    }
}

// Exiting the program while a statement runs: the run stops at once, and
// the exit goes on by itself once the window has gone: one exit is enough.
TEST_F(SqlWindowServerTest, ExitDuringARunStopsItAndGoesOn)
{
    QPointer<TfrmSQL> alive(window);
    QPointer<TfrmObject> connection(owner);
    // Once the server holds the statement. (The window system's close is
    // held back during a wait; an exit asked by the session's end is not.)
    TStopWhenHeld stop(HeldOn(server), QStringLiteral("waitfor"), {QStringLiteral("the exit"), [this] {
                                                                       QCloseEvent close;
                                                                       QCoreApplication::sendEvent(main.get(), &close);
                                                                       return QString();
                                                                   }});
    run(QStringLiteral("waitfor delay '00:00:20'\r\ngo\r\nselect a from t"));
    EXPECT_EQ(stop.Failure(), "");
    EXPECT_TRUE(batches().filter(QStringLiteral("select a from t")).isEmpty()) << batches().join('\n').toStdString();
    for (int i = 0; i < 10 && main->isVisible(); ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_FALSE(alive);
    EXPECT_FALSE(main->isVisible()) << "the exit stopped at the running window";
    EXPECT_TRUE(!connection || connection->isHidden()) << "the connection window was not closed";
    window = nullptr;
}

// F5 typed again while the user's UPDATE is held, then ESC: the statement
// is stopped and the kept F5 runs nothing (the UPDATE goes once, told);
// without ESC the kept F5 runs it again after the first run, as F5 does.
TEST_F(SqlWindowServerTest, EscapeDropsTheRunTypedAheadDuringTheStatementItStops)
{
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: update t set a = 2\n  delay: 800\n  rowcount: 1\n"),
                                     QStringLiteral("held"), nullptr));
    QStringList boxes;
    QTimer *closing = EveryModal(window, [&boxes](QWidget *box, const QString &text) {
        boxes << text;
        CloseLater(box);
    });
    const struct
    {
        const char *name;
        bool escape;
        int updates;
    } cases[] = {
        {"F5, then ESC", true, 1},
        {"F5 alone", false, 2},
    };
    TzkMemo *editor = window->fraMemo->txtSQL;
    main->MenuUpdate();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        QSignalSpy told(TInputQueue::instance(), &TInputQueue::dropped);
        main->activateWindow();
        processEvents();
        editor->setFocus();
        processEvents();
        ASSERT_EQ(QApplication::focusWidget(), editor);
        TStopWhenHeld stop(HeldOn(server), QStringLiteral("update t set a = 2"),
                           {QStringLiteral("F5 again"), [&]() -> QString {
                                QTest::keyClick(editor, Qt::Key_F5);
                                if (c.escape)
                                    QTest::keyClick(editor, Qt::Key_Escape);
                                return {};
                            }});
        // The run as the user starts it: from the event loop.
        bool ran = false;
        QTimer::singleShot(0, window, [&] {
            run(QStringLiteral("update t set a = 2"));
            ran = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return ran && TInputQueue::IsEmpty() && !TDBWait::IsWaiting(); }, 10000));
        EXPECT_EQ(stop.Failure(), QString());
        EXPECT_EQ(batches().filter(QStringLiteral("update t set a = 2")).size(), c.updates)
            << batches().join('\n').toStdString();
        EXPECT_EQ(told.count(), c.escape ? 1 : 0) << boxes.join('\n').toStdString();
    }
    closing->stop();
}

} // namespace
