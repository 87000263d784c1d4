// The session's transaction as every window meets it, through the real
// driver against the test server on the demo catalogue: the user's own
// work left open in a SQL window, then one window's statement refused
// plainly, refused under the user's XACT_ABORT ON, chosen as a deadlock
// victim, or stopped with ESC under XACT_ABORT ON. Each cell checks what
// the server kept of the user's work, that the rollback is told exactly
// once where the server ended the transaction and never elsewhere, and that
// the session's transaction is there again for the next statement.

#include "connection/testhelpers.h"
#include "common/untoldnotices.h"

#include "admin/fattach.h"
#include "admin/fbackup.h"
#include "admin/fdb.h"
#include "admin/fdblist.h"
#include "admin/frestore.h"
#include "admin/fstorage.h"
#include "admin/fuserlist.h"
#include "connection/fddlexec.h"
#include "platform/db/dbwait.h"
#include "connection/fobject_delete.h"
#include "connection/zkusercmd.h"
#include "controls/rdata.h"
#include "controls/zkcomctrls.h"
#include "controls/zkdbgrid.h"
#include "controls/zkgrid.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zkstsbar.h"
#include "core/zksub.h"
#include "core/zknotices.h"
#include "core/zksub_dialogs.h"
#include "datagen/fdatagen.h"
#include "editors/fobjecteditor.h"
#include "editors/rgrant.h"
#include "editors/schema/fsource.h"
#include "editors/schema/fview.h"
#include "editors/security/flogin.h"
#include "editors/security/frole.h"
#include "editors/security/fuser.h"
#include "editors/table/ftable.h"
#include "editors/table/ftrigger.h"
#include "jobs/fjob.h"
#include "jobs/fjobhistory.h"
#include "jobs/fjobschedule.h"
#include "jobs/fjoblist.h"
#include "jobs/jobs_register.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fexecscr.h"
#include "sqlwindow/fexecprc.h"
#include "sqlwindow/fexecscrprogress.h"
#include "sqlwindow/fsql.h"
#include "support/runwindow/runwindowuser.h"
#include "support/settle.h"
#include "support/stop/stopwhenheld.h"
#include "tds/tdsserver.h"
#include "mainwindow/foption.h"
#include "mainwindow/foptionmigration.h"
#include "platform/registry/regstore.h"
#include "tools/fanalyze.h"
#include "tools/fgrant.h"
#include "support/failingrules.h"
#include "support/testcommit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <tuple>

namespace {

// How the window's statement fails.
enum class TFailure { Plain, XactAbort, Deadlock, Escape };

const char *FailureName(TFailure f)
{
    switch (f) {
    case TFailure::Plain: return "a plain refusal";
    case TFailure::XactAbort: return "a refusal under the user's XACT_ABORT ON";
    case TFailure::Deadlock: return "a deadlock victim";
    case TFailure::Escape: return "ESC under XACT_ABORT ON";
    }
    return "";
}

// The user's work, and the statement that shows the session goes on.
const QString kUserWork = QStringLiteral("update dbo.Products set ProductName = N'zk' where ProductID = 101");
const QString kNextWork = QStringLiteral("update dbo.Products set ProductName = N'zk2' where ProductID = 101");

const char *const kFlagRules = R"(
rule exact: exec zk_failure_plain
  set: plain
  clear: doomed
  clear: held
  rowcount: 0
rule exact: exec zk_failure_doomed
  set: doomed
  clear: plain
  clear: held
  rowcount: 0
rule exact: exec zk_failure_held
  set: held
  clear: plain
  clear: doomed
  rowcount: 0
rule exact: exec zk_failure_dropped
  set: dropped
  clear: plain
  clear: doomed
  clear: held
  rowcount: 0
rule exact: exec zk_failure_none
  clear: plain
  clear: doomed
  clear: held
  clear: dropped
  rowcount: 0
rule exact: exec zk_refuse_rollback
  set: rollback refused
  rowcount: 0
rule exact: exec zk_allow_rollback
  clear: rollback refused
  rowcount: 0
rule regex: ^\s*ROLLBACK TRANSACTION zkSourceCompile\s*$
  if: rollback refused
  error: 3931, 1, 16, 1, The current transaction cannot be committed and cannot be rolled back to a savepoint.
)";

// The text each window's failing statement holds, for the stop.
struct TWindowCase
{
    const char *name;
    const char *held; // a text of the statement the server holds
    // The server's transaction goes with the failure of this kind.
    bool (*ends)(TFailure);
    bool manualCommit;
};

bool EndedByTheServer(TFailure f)
{
    return f != TFailure::Plain;
}
// The program's own statements run with XACT_ABORT OFF under a savepoint:
// only a deadlock ends the user's transaction.
bool EndedUnlessGuarded(TFailure f)
{
    return f == TFailure::Deadlock;
}

// A row of a table of cases run as a test of its own, with its own server,
// rules and session: the shards run the rows side by side, and a failure
// names its row.
struct TCaseName
{
    const char *id; // the test's name
    const char *name;
};

void PrintTo(const TCaseName &c, std::ostream *os)
{
    *os << c.name;
}

std::string CaseId(const testing::TestParamInfo<TCaseName> &info)
{
    return info.param.id;
}

class SessionTransactionTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        savedServices = EditorServices();
        zkOption.AutoTran = true;
        zkOption.KeepAliveEnabled = false;
        zkOption.Progress = false;
        zkOption.ShowDDL = false;
        zkOption.UseLowerName = false;
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        QString rules = QString::fromUtf8(kFlagRules);
        rules += FailingRules(QStringLiteral("update dbo\\.Products set UnitPrice = 0 where ProductID = 102"));
        rules += FailingRules(QStringLiteral("(?s)UPDATE \\[dbo\\]\\.\\[Customers\\] SET \\[CustomerCode\\] = "));
        rules += FailingRules(QStringLiteral("(?s)UPDATE \\[SalesDB\\]\\.\\[dbo\\]\\.\\[Customers\\] SET "
                                             "\\[CustomerCode\\] = "));
        rules += FailingRules(QStringLiteral("(?s)INSERT INTO \\[SalesDB\\]\\.\\[dbo\\]\\.\\[Customers\\]"),
                              QStringLiteral("P0002"));
        rules += FailingRules(QStringLiteral("drop synonym \\[?dbo\\]?\\.\\[?zk_syn\\]?"));
        rules += FailingRules(QStringLiteral("create table #Categorytemp"));
        rules += FailingRules(QStringLiteral("create table #zkCategorytemp"));
        rules += FailingRules(QStringLiteral("CREATE PROCEDURE dbo\\.usp_RegisterOrder"));
        rules += FailingRules(QStringLiteral("CREATE TRIGGER \\[?dbo\\]?\\.\\[?trg_Orders_Audit"));
        rules += FailingRules(QStringLiteral("(?s)CREATE VIEW sales\\.vw_StaffSales"));
        rules += FailingRules(QStringLiteral("from #tmp_sp_help_schedule where schedule_id = @P1"));
        rules += FailingRules(QStringLiteral("exec \\[dbo\\]\\.\\[usp_RegisterOrder\\]"));
        rules += FailingRules(QStringLiteral("insert into dbo\\.Customers\\("));
        ASSERT_TRUE(server.loadRulesText(rules, QStringLiteral("failures"), &error)) << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        connection = form->dmSQLServer->Connection;
        sql = new TfrmSQL(form);
        EditorServices().Message = [this](const QString &text, int) {
            told << text;
            return IDYES;
        };
        EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
        EditorServices().SaveAfter = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
        // Every message box: its text kept; a question to delete answered
        // yes, any other box closed.
        boxes = EveryModal(form, [this](QWidget *box, const QString &text) {
            told << text;
            if (text.contains(QStringLiteral("削除しますか")) || text.contains(QStringLiteral("データを生成します")))
                QTest::keyClick(box, Qt::Key_Y);
            else
                box->close();
        });
    }
    void TearDown() override
    {
        ExpectNoticesTold();
        EditorServices() = savedServices;
        zkOption = saved;
        main.reset();
        ShownMainWindowTest::TearDown();
    }

    // Every box from now on as its user answers it: a dialog of the
    // program's by `dialog` when that takes it, else with its OK; a
    // message's text kept, a question answered yes.
    void answerEveryBox(const std::function<bool(QWidget *)> &dialog = {})
    {
        boxes->stop();
        EveryModal(form, [this, dialog](QWidget *box, const QString &text) {
            if (dialog && dialog(box))
                return;
            if (box->objectName() != QLatin1String("zkMessageDialog")) {
                if (auto *ok = box->findChild<QPushButton *>(QStringLiteral("btnOK")))
                    Click(ok);
                else
                    CloseLater(box);
                return;
            }
            told << text;
            if (box->findChild<QPushButton *>(QStringLiteral("Yes")))
                QTest::keyClick(box, Qt::Key_Y);
            else
                CloseLater(box);
        });
    }
    // Runs the text in the SQL window, as the user's own SQL.
    void runUser(const QString &text)
    {
        sql->fraMemo->txtSQL->Lines()->SetTextStr(text);
        sql->actExecExecute();
    }
    // Every text the user was shown since the last call, the boxes of their
    // own after the last command included.
    QStringList takeTold()
    {
        SettleRoad(QStringLiteral("the command"));
        QStringList out = told + ShownExceptions();
        told.clear();
        ShownExceptions().clear();
        return out;
    }
    // The fate of the last call whose parameters hold `text`.
    std::optional<TdsLogEntry::Fate> fateOfParams(const QString &text) const
    {
        std::optional<TdsLogEntry::Fate> fate;
        for (const TdsLogEntry &e : server.log())
            if (e.kind == TdsLogEntry::Rpc && e.params.contains(text))
                fate = e.fate;
        return fate;
    }
    static int timesTold(const QStringList &texts)
    {
        int n = 0;
        for (const QString &t : texts)
            n += int(t.count(EDBError::TransactionEndedText()));
        return n;
    }
    void failWith(TFailure f)
    {
        const char *flag = f == TFailure::Plain || f == TFailure::XactAbort ? "plain"
                           : f == TFailure::Deadlock                        ? "doomed"
                                                                            : "held";
        connection->ExecSQL(QStringLiteral("exec zk_failure_") + QLatin1String(flag));
    }
    // ESC on `window` once the server holds `held`, for the ESC kind.
    void stopIf(std::optional<TStopWhenHeld> &stop, TFailure f, const char *held, QWidget *window)
    {
        if (f == TFailure::Escape)
            stop.emplace(HeldOn(server), QString::fromUtf8(held), PressEscape(window));
    }
    // A grid's edit (the cell of CustomerCode on the third row, the row
    // left), the way its frame posts it; what a failure says reaches the
    // user as every post's error does.
    void editCustomerCode(TfraData *frame)
    {
        TFDQuery *q = frame->qryData;
        try {
            q->SetRecNo(3);
            q->Edit();
            q->FieldByName(QStringLiteral("CustomerCode"))->SetText(QStringLiteral("Z0003"));
            q->Post();
        } catch (const std::exception &e) {
            told << QString::fromUtf8(e.what());
        }
        if (q->State() != dsBrowse)
            q->Cancel();
    }

    // 統計情報 削除 on Customers, Orders and Products, as the dialog's 開始.
    void dropStatistics(TfrmAnalyze *dialog)
    {
        form->lstObject->ClearItems();
        for (const char *table : {"Customers", "Orders", "Products"})
            form->lstObject->AddItem(
                TzkListItem{QLatin1String(table), 45, {QStringLiteral("SalesDB"), QStringLiteral("dbo")}, {}});
        form->lstObject->SelectAll();
        dialog->rdoDel->setChecked(true);
        dialog->PrepareStatQuery();
        try {
            dialog->btnOkClick();
        } catch (const std::exception &e) {
            told << QString::fromUtf8(e.what());
        }
    }
    // The 権限 tab's change for suzuki, from what the server holds: INSERT
    // denied, SELECT and UPDATE granted, each a statement of the run window,
    // in that order. Its user goes on (継続) wherever the window offers it
    // and closes it once the run is over, having read the log. Gives the
    // times 継続 was offered.
    int changeGrants(TfrmTable *editor)
    {
        editor->SetModified(false);
        editor->Reload();
        TfraGrant *f = editor->fraGrant;
        f->lstGrant->ClearSelection();
        for (int i = 0; i < f->lstGrant->ItemCount(); ++i)
            if (f->lstGrant->Item(i).Caption == QLatin1String("suzuki"))
                f->lstGrant->SetSelected(i, true);
        const auto row = [f](const char *privilege) {
            return int(f->Privileges().Names.indexOf(QLatin1String(privilege))) + 1;
        };
        f->grdGrant->SetChecked(3, row("INSERT"), true);
        f->grdGrant->SetChecked(1, row("SELECT"), true);
        f->grdGrant->SetChecked(1, row("UPDATE"), true);
        TRunWindowUser user({.AtPause = TRunPause::GoOn,
                             .OnOver = [this](TfrmDDLExec *run) { told << run->LogLines().join(QLatin1Char('\n')); }});
        try {
            editor->Compile();
        } catch (const std::exception &e) {
            told << QString::fromUtf8(e.what());
        }
        return user.Pauses();
    }
    // suzuki's state of a privilege on the 権限 tab: as shown (an edit where
    // it differs) and as read.
    static QPair<QString, QString> SuzukiHolds(const TfrmTable *editor, const char *privilege)
    {
        const TfraGrant *f = editor->fraGrant;
        const int k = int(f->Privileges().Names.indexOf(QLatin1String(privilege)));
        for (const TGrantee &g : f->Grantees())
            if (g.Name == QLatin1String("suzuki"))
                return {g.Current.value(k), g.Loaded.value(k)};
        return {QStringLiteral("(not listed)"), QString()};
    }

    TdsServer server;
    TzkOption saved;
    TEditorServices savedServices;
    TfrmObject *form = nullptr;
    TFDConnection *connection = nullptr;
    TfrmSQL *sql = nullptr;
    QTimer *boxes = nullptr;
    QStringList told;
};

const TCaseName kWindowNames[] = {
    {"SqlWindowStatement", "SQL window statement"},
    {"GridEdit", "grid edit"},
    {"GridEditInManualCommit", "grid edit in manual commit"},
    {"DataTabEdit", "data tab edit"},
    {"RecordPaste", "record paste"},
    {"RecordPasteInManualCommit", "record paste in manual commit"},
    {"ObjectListDelete", "object-list delete"},
    {"JobListRead", "job-list read"},
    {"ProcedureSourceCompile", "procedure source compile"},
    {"TriggerSourceCompile", "trigger source compile"},
    {"JobEditorRead", "job editor read"},
    {"ScriptRun", "script run"},
    {"ScriptRunInManualCommit", "script run in manual commit"},
    {"UserCommand", "user command"},
    {"UserCommandOverTheSelection", "user command over the selection"},
    {"SqlWindowBeginTranCommitTran", "SQL window begin tran … commit tran"},
    {"SqlWindowCommitInAComment", "SQL window /* commit later */"},
    {"SqlWindowSetNocountBeginTran", "SQL window set nocount on; begin tran … commit tran"},
    {"SqlWindowAutoTranOffImplicitTransactions",
     "SQL window statement, AutoTran off, under the user's set implicit_transactions on"},
    {"ProcedureCompileAutoTranOffInUsersBeginTran", "procedure source compile, AutoTran off, in the user's begin tran"},
    {"ProcedureCompileWhoseRollbackIsRefused", "procedure source compile whose rollback is refused"},
    {"ViewCompileWithWorkPending", "view source compile with the user's work pending"},
    {"ScheduleEditorRead", "schedule editor read"},
    {"StoredProgramRun", "stored-program run"},
    {"GeneratorRun", "generator run"},
    {"GeneratorRunInManualCommit", "generator run in manual commit"},
};

class EveryWindowTest
    : public SessionTransactionTest
    , public testing::WithParamInterface<TCaseName>
{
};

TEST_P(EveryWindowTest, MeetsEachKindOfFailureWithTheUsersWorkTold)
{
    // The windows.
    TfrmSQL *results = new TfrmSQL(form);
    TfrmTable *table = TfrmTable::Open(form, "SalesDB", "dbo", "Customers", omData, 0);
    ASSERT_TRUE(table);
    TfrmJobList *jobs = TfrmJobList::ShowWindow(form);
    ASSERT_TRUE(jobs);
    TfrmSource *procedure = TfrmSource::Open(form, "SalesDB", "dbo", "usp_RegisterOrder", 51, omDefine);
    ASSERT_TRUE(procedure);
    const QStringList procedureText = procedure->SourceLines();
    TfrmTrigger *trigger = TfrmTrigger::Open(form, "SalesDB", "dbo", "trg_Orders_Audit", omDefine, QString());
    ASSERT_TRUE(trigger);
    const QStringList triggerText = trigger->SourceLines();
    processEvents();
    takeTold();

    const auto openResult = [&] {
        results->fraMemo->txtSQL->Lines()->SetTextStr(QStringLiteral("select * from Customers"));
        results->actExecExecute();
        results->fraData->btnUpdate->setChecked(true);
        processEvents();
    };
    // What each window does; the expected kept rows of a paste are checked
    // inside it.
    struct Window
    {
        TWindowCase c;
        std::function<void(TFailure)> run;
        // A change that is one transaction of its own: what the session
        // held is committed first, and its outcome says so.
        bool commitsFirst = false;
        // AutoTran off, the user's work in a BEGIN TRAN of the user's: once
        // the server ended it nothing begins again.
        bool autoTranOff = false;
        // With autoTranOff: the user's work under the user's SET
        // IMPLICIT_TRANSACTIONS ON instead, which opens the next one.
        bool implicit = false;
        // The user's call of a procedure, which may have committed the
        // work before the server ended the transaction: told as not known.
        bool calls = false;
    };
    RegisterJobWindows();
    // The job editor's read of a job (its categories go through a temporary
    // table, as the job list's do).
    const auto openJob = [&](TFailure f) {
        std::optional<TStopWhenHeld> stop;
        stopIf(stop, f, "create table #Categorytemp", form);
        QWidget *job = nullptr;
        try {
            job = form->OpenObject(97, QString(), QString(), QStringLiteral("売上集計バッチ"), omDefine, false, 0,
                                   QString());
        } catch (const std::exception &e) {
            told << QString::fromUtf8(e.what());
        }
        if (auto *editor = qobject_cast<TfrmJob *>(job)) {
            editor->SetModified(false);
            editor->MDIFrame()->close();
        }
        processEvents();
    };
    // The script runner: the failing batch, then one more, which must
    // stand in a transaction whatever the server did to the first one's.
    QTemporaryDir scripts;
    TfrmExecScript *runner = TfrmExecScript::ShowWindow(form);
    ASSERT_TRUE(runner);
    const QString scriptNext = QStringLiteral("update dbo.Products set ProductName = N'zk3' where ProductID = 105");
    const auto runScript = [&](TFailure f) {
        const QString path = scripts.filePath(QStringLiteral("run.sql"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(
            ("update dbo.Products set UnitPrice = 0 where ProductID = 102\r\ngo\r\n" + scriptNext + "\r\n").toUtf8());
        file.close();
        runner->lstFile->ClearItems();
        runner->AddDroppedFiles({path});
        const qsizetype logged = server.log().size();
        std::optional<TStopWhenHeld> stop;
        if (f == TFailure::Escape)
            stop.emplace(HeldOn(server), QStringLiteral("UnitPrice = 0"),
                         TStopAction{QStringLiteral("the click on 中止"), [runner] {
                                         if (!runner->frmExecScrProgress)
                                             return QStringLiteral("no progress window");
                                         return ClickButton(runner->frmExecScrProgress->btnStop).run();
                                     }});
        runner->ExecScripts();
        processEvents();
        told << runner->txtLog->Lines()->GetTextStr();
        // The stop ends the run; after any other failure the next batch
        // goes, inside a transaction.
        const QList<TdsLogEntry> sent = server.log().mid(logged);
        const bool nextSent =
            std::any_of(sent.begin(), sent.end(), [&](const TdsLogEntry &e) { return e.text.contains(scriptNext); });
        EXPECT_EQ(nextSent, f != TFailure::Escape);
        if (nextSent) {
            EXPECT_EQ(server.fateOf(scriptNext), TdsLogEntry::Fate::Open);
        }
    };
    // A user command: the user's own SQL, run on the connection.
    QTemporaryDir commands;
    const QString savedData = DataPath;
    DataPath = commands.path() + QStringLiteral("/data/");
    const auto restoreData = qScopeGuard([&] { DataPath = savedData; });
    {
        TUserCommand command;
        command.Name = QStringLiteral("zk_price");
        command.SQL = QStringLiteral("update dbo.Products set UnitPrice = 0 where ProductID = 102");
        WriteUserCommand(UserCommandFile(command.Name), command);
        main->SetCommandList();
    }
    const auto runCommand = [&](TFailure f) {
        QAction *item = nullptr;
        for (QAction *a : form->mnuCommand->actions())
            if (a->data().toString() == QStringLiteral("zk_price"))
                item = a;
        ASSERT_TRUE(item);
        std::optional<TStopWhenHeld> stop;
        stopIf(stop, f, "UnitPrice = 0", form);
        try {
            form->UserCommandClick(item);
        } catch (const std::exception &e) {
            told << QString::fromUtf8(e.what());
        }
    };
    // The same over three selected objects, errors not ignored: the first
    // ends the run, whatever the failure, and how far it got is told.
    {
        TUserCommand command;
        command.Name = QStringLiteral("zk_price_each");
        command.SQL = QStringLiteral("update dbo.Products set UnitPrice = 0 where ProductID = 102 -- &NAME");
        WriteUserCommand(UserCommandFile(command.Name), command);
        main->SetCommandList();
    }
    const auto runCommandEach = [&](TFailure f) {
        QAction *item = nullptr;
        for (QAction *a : form->mnuCommand->actions())
            if (a->data().toString() == QStringLiteral("zk_price_each"))
                item = a;
        ASSERT_TRUE(item);
        form->lstObject->ClearItems();
        for (const char *table : {"Customers", "Orders", "Products"})
            form->lstObject->AddItem(
                TzkListItem{QLatin1String(table), 45, {QStringLiteral("SalesDB"), QStringLiteral("dbo")}, {}});
        form->lstObject->SelectAll();
        const qsizetype logged = server.log().size();
        std::optional<TStopWhenHeld> stop;
        stopIf(stop, f, "UnitPrice = 0", form);
        const qsizetype boxesBefore = told.size();
        try {
            form->UserCommandClick(item);
        } catch (const std::exception &e) {
            told << QString::fromUtf8(e.what());
        }
        SettleRoad(QStringLiteral("the command"));
        const QList<TdsLogEntry> sent = server.log().mid(logged);
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                                [](const TdsLogEntry &e) { return e.text.contains(QStringLiteral("UnitPrice = 0")); }),
                  1);
        const QString said = told.mid(boxesBefore).join(QStringLiteral("\n---\n"));
        EXPECT_TRUE(said.contains(f == TFailure::Escape
                                      ? QStringLiteral("ESC キーにより中断しました。3 件中 0 件を実行しました。"
                                                       "1 件は実行中に中止しました。残りの 2 件は実行されていません。")
                                      : QStringLiteral("3 件中 0 件を実行しました。1 件はエラーになりました。"
                                                       "残りの 2 件は実行されていません。")))
            << said.toStdString();
        EXPECT_EQ(form->lstObject->SelCount(), 3);
    };
    // The view's source compiled: a change that is one transaction.
    TfrmView *view = TfrmView::Open(form, "SalesDB", "sales", "vw_StaffSales", omSource, 0);
    ASSERT_TRUE(view);
    const QStringList viewText = view->SourceLines();
    const auto compileView = [&](TFailure f) {
        EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) {
            return true;
        };
        // The run's log is closed once its run is over.
        TRunWindowUser user;
        view->fraMemo->txtSQL->Lines()->SetTextStr(viewText.join(QStringLiteral("\r\n")));
        view->SetModified(true);
        std::optional<TStopWhenHeld> stop;
        if (f == TFailure::Escape)
            stop.emplace(HeldOn(server), QStringLiteral("CREATE VIEW"),
                         TStopAction{QStringLiteral("ESC"), []() -> QString {
                                         TfrmDDLExec *log = TfrmDDLExec::Current();
                                         if (!log)
                                             return QStringLiteral("no run window");
                                         QTest::keyClick(log, Qt::Key_Escape);
                                         return {};
                                     }});
        try {
            view->Compile();
        } catch (const EAbort &) {
        }
        for (int i = 0; !view->lstError->isHidden() && i < view->lstError->count(); ++i)
            told << view->lstError->item(i)->text();
        view->SetModified(false);
        // The user closed the run window once its run was over.
        EXPECT_FALSE(TfrmDDLExec::Current() && TfrmDDLExec::Current()->isVisible());
    };
    // The schedule editor's read of a schedule, through a temporary table
    // as the job editor's is.
    const auto openSchedule = [&](TFailure f) {
        std::optional<TStopWhenHeld> stop;
        stopIf(stop, f, "from #tmp_sp_help_schedule where schedule_id", form);
        QWidget *schedule = nullptr;
        try {
            schedule = form->OpenObject(117, QString(), QStringLiteral("12"), QStringLiteral("4時間ごと"), omDefine,
                                        false, 0, QString());
        } catch (const std::exception &e) {
            told << QString::fromUtf8(e.what());
        }
        if (auto *editor = qobject_cast<Tfrmjobschedule *>(schedule)) {
            editor->SetModified(false);
            editor->MDIFrame()->close();
        }
        processEvents();
    };
    // The stored-program runner: the user's call of a procedure.
    TfrmExecProc *program = TfrmExecProc::Open(form, "SalesDB", "dbo", QStringLiteral("usp_RegisterOrder"), 51);
    ASSERT_TRUE(program);
    const auto runProgram = [&](TFailure f) {
        std::optional<TStopWhenHeld> stop;
        stopIf(stop, f, "exec [dbo].[usp_RegisterOrder]", program);
        program->btnExecClick();
        processEvents();
    };
    // The generator's run of three rows: it commits what the session held
    // first, then writes in a transaction of its own.
    TfrmDataGenerate generator(form);
    generator.Prepare(QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("Customers"));
    generator.LoadColumns();
    generator.show();
    const auto runGenerator = [&](TFailure f) {
        generator.txtCount->setText(QStringLiteral("3"));
        std::optional<TStopWhenHeld> stop;
        stopIf(stop, f, "insert into dbo.Customers(", &generator);
        const qsizetype boxesBefore = told.size();
        try {
            generator.btnExecClick();
        } catch (const std::exception &e) {
            told << QString::fromUtf8(e.what());
        }
        processEvents();
        // A failure's box repeats the log's lines; after ESC only the log
        // says how the run ended (the question was the one box).
        if (told.size() - boxesBefore <= 1)
            told << generator.txtLog->Lines()->GetTextStr();
    };
    const auto compile = [&](TfrmSourceEditor *w, const QStringList &text, const char *held, TFailure f) {
        w->fraMemo->txtSQL->Lines()->SetTextStr(text.join(QStringLiteral("\r\n")));
        w->SetModified(true);
        std::optional<TStopWhenHeld> stop;
        stopIf(stop, f, held, w);
        try {
            w->Compile();
        } catch (const EAbort &) {
        }
        for (int i = 0; !w->lstError->isHidden() && i < w->lstError->count(); ++i)
            told << w->lstError->item(i)->text();
        w->SetModified(false);
    };
    const QList<Window> windows = {
        {{"SQL window statement", "UnitPrice = 0", EndedByTheServer, false},
         [&](TFailure f) {
             std::optional<TStopWhenHeld> stop;
             stopIf(stop, f, "UnitPrice = 0", sql);
             runUser(QStringLiteral("update dbo.Products set UnitPrice = 0 where ProductID = 102"));
         }},
        {{"grid edit", "SET [CustomerCode]", EndedUnlessGuarded, false},
         [&](TFailure f) {
             openResult();
             std::optional<TStopWhenHeld> stop;
             stopIf(stop, f, "SET [CustomerCode]", results);
             editCustomerCode(results->fraData);
         }},
        {{"grid edit in manual commit", "SET [CustomerCode]", EndedUnlessGuarded, true},
         [&](TFailure f) {
             openResult();
             std::optional<TStopWhenHeld> stop;
             stopIf(stop, f, "SET [CustomerCode]", results);
             editCustomerCode(results->fraData);
         }},
        {{"data tab edit", "SET [CustomerCode]", EndedUnlessGuarded, false},
         [&](TFailure f) {
             std::optional<TStopWhenHeld> stop;
             stopIf(stop, f, "SET [CustomerCode]", table);
             editCustomerCode(table->fraData);
         }},
        {{"record paste", "INSERT INTO [SalesDB].[dbo].[Customers]", EndedUnlessGuarded, false}, nullptr},
        {{"record paste in manual commit", "INSERT INTO [SalesDB].[dbo].[Customers]", EndedUnlessGuarded, true},
         nullptr},
        {{"object-list delete", "drop synonym", EndedUnlessGuarded, false},
         [&](TFailure f) {
             form->lstObject->ClearItems();
             form->lstObject->AddItem(
                 TzkListItem{QStringLiteral("zk_syn"), 60, {QStringLiteral("SalesDB"), QStringLiteral("dbo")}, {}});
             form->lstObject->SetSelected(0, true);
             std::optional<TStopWhenHeld> stop;
             stopIf(stop, f, "drop synonym", form);
             try {
                 form->actObject->Find(QStringLiteral("actDelete"))->trigger();
             } catch (const std::exception &e) {
                 told << QString::fromUtf8(e.what());
             }
         }},
        {{"job-list read", "create table #zkCategorytemp", EndedByTheServer, false},
         [&](TFailure f) {
             std::optional<TStopWhenHeld> stop;
             stopIf(stop, f, "create table #zkCategorytemp", jobs);
             jobs->Reload();
         }},
        {{"procedure source compile", "CREATE PROCEDURE", EndedUnlessGuarded, false},
         [&](TFailure f) { compile(procedure, procedureText, "CREATE PROCEDURE", f); }},
        {{"trigger source compile", "CREATE TRIGGER", EndedUnlessGuarded, false},
         [&](TFailure f) { compile(trigger, triggerText, "CREATE TRIGGER", f); }},
        {{"job editor read", "create table #Categorytemp", EndedByTheServer, false}, openJob},
        {{"script run", "UnitPrice = 0", EndedByTheServer, false}, runScript},
        {{"script run in manual commit", "UnitPrice = 0", EndedByTheServer, true}, runScript},
        {{"user command", "UnitPrice = 0", EndedByTheServer, false}, runCommand},
        {{"user command over the selection", "UnitPrice = 0", EndedByTheServer, false}, runCommandEach},
        // Words of the batch never hide the line: its own BEGIN TRAN and
        // COMMIT TRAN, or the word in a comment.
        {{"SQL window begin tran … commit tran", "create table #Categorytemp", EndedByTheServer, false},
         [&](TFailure f) {
             std::optional<TStopWhenHeld> stop;
             stopIf(stop, f, "create table #Categorytemp", sql);
             runUser(QStringLiteral("begin tran create table #Categorytemp (a int) commit tran"));
         }},
        {{"SQL window /* commit later */", "create table #Categorytemp", EndedByTheServer, false},
         [&](TFailure f) {
             std::optional<TStopWhenHeld> stop;
             stopIf(stop, f, "create table #Categorytemp", sql);
             runUser(QStringLiteral("/* commit later */ create table #Categorytemp (a int)"));
         }},
        // An option that leads the batch hides none of its words.
        {{"SQL window set nocount on; begin tran … commit tran", "create table #Categorytemp", EndedByTheServer, false},
         [&](TFailure f) {
             std::optional<TStopWhenHeld> stop;
             stopIf(stop, f, "create table #Categorytemp", sql);
             runUser(QStringLiteral("set nocount on; begin tran create table #Categorytemp (a int) commit tran"));
         }},
        {{"SQL window statement, AutoTran off, under the user's set implicit_transactions on", "UnitPrice = 0",
          EndedByTheServer, false},
         [&](TFailure f) {
             std::optional<TStopWhenHeld> stop;
             stopIf(stop, f, "UnitPrice = 0", sql);
             runUser(QStringLiteral("update dbo.Products set UnitPrice = 0 where ProductID = 102"));
         },
         false,
         true,
         true},
        {{"procedure source compile, AutoTran off, in the user's begin tran", "CREATE PROCEDURE", EndedUnlessGuarded,
          false},
         [&](TFailure f) { compile(procedure, procedureText, "CREATE PROCEDURE", f); },
         false,
         true},
        // The rollback to the compile's savepoint refused: the compile says
        // so, and the user's work is as the server left it.
        {{"procedure source compile whose rollback is refused", "CREATE PROCEDURE", EndedUnlessGuarded, false},
         [&](TFailure f) {
             connection->ExecSQL(QStringLiteral("exec zk_refuse_rollback"));
             compile(procedure, procedureText, "CREATE PROCEDURE", f);
             connection->ExecSQL(QStringLiteral("exec zk_allow_rollback"));
             const QStringList said = told;
             if (f == TFailure::Plain || f == TFailure::XactAbort) {
                 EXPECT_TRUE(said.contains(QStringLiteral("変更を取り消せませんでした。")))
                     << said.join('\n').toStdString();
             }
         }},
        {{"view source compile with the user's work pending", "CREATE VIEW", [](TFailure) { return false; }, false},
         compileView,
         true},
        {{"schedule editor read", "from #tmp_sp_help_schedule", EndedByTheServer, false}, openSchedule},
        {{"stored-program run", "exec [dbo].[usp_RegisterOrder]", EndedByTheServer, false},
         runProgram,
         false,
         false,
         false,
         true},
        // The generator commits the user's work before its run: what the
        // server ends afterwards is the run's own transaction, which held
        // nothing but its use line before the failing rows; the run's
        // message counts the rows it kept (ESC rolls the run back anyway,
        // and says so).
        {{"generator run", "insert into dbo.Customers(", [](TFailure) { return false; }, false}, runGenerator, true},
        {{"generator run in manual commit", "insert into dbo.Customers(", [](TFailure) { return false; }, true},
         runGenerator,
         true},
    };
    const TFailure failures[] = {TFailure::Plain, TFailure::XactAbort, TFailure::Deadlock, TFailure::Escape};
    // Every window of the table is one of the tests.
    ASSERT_EQ(windows.size(), qsizetype(std::size(kWindowNames)));
    const auto found = std::find_if(windows.begin(), windows.end(), [](const Window &w) {
        return QLatin1String(w.c.name) == QLatin1String(GetParam().name);
    });
    ASSERT_NE(found, windows.end()) << GetParam().name;
    const Window &w = *found;
    for (const TFailure f : failures) {
        SCOPED_TRACE(std::string(w.c.name) + ", " + FailureName(f));
        // Manual commit as a paste leaves it, the driver's transaction
        // the outermost one.
        if (w.c.manualCommit) {
            connection->Commit(TFDTestCommit::Key());
            connection->SetAutoCommit(false);
        }
        if (w.autoTranOff) {
            zkOption.AutoTran = false;
            form->dmSQLServer->ApplyAutoTran();
            connection->Commit(TFDTestCommit::Key());
        }
        runUser(f == TFailure::Plain || f == TFailure::Deadlock ? QStringLiteral("SET XACT_ABORT OFF")
                                                                : QStringLiteral("SET XACT_ABORT ON"));
        if (w.autoTranOff)
            runUser(w.implicit ? QStringLiteral("set implicit_transactions on") : QStringLiteral("begin tran"));
        runUser(kUserWork);
        ASSERT_EQ(server.fateOf(kUserWork), TdsLogEntry::Fate::Open);
        const bool ended = w.c.ends(f);
        takeTold();
        failWith(f);
        if (w.run) {
            w.run(f);
        } else {
            // Three records, the second the failing one.
            openResult();
            TzkDBGridV *grid = results->fraData->grdData1;
            grid->SetSelectedIndex(1);
            const qint64 before = results->fraData->qryData->RecordCount();
            QApplication::clipboard()->setText(
                QStringLiteral("0\tP0001\t貼付1\r\n0\tP0002\t貼付2\r\n0\tP0003\t貼付3\r\n"));
            std::optional<TStopWhenHeld> stop;
            stopIf(stop, f, "INSERT INTO [SalesDB].[dbo].[Customers]", results);
            const qsizetype logged = server.log().size();
            try {
                grid->EditPaste();
                ADD_FAILURE() << "the paste went through";
            } catch (const EDBError &e) {
                told << e.message();
                EXPECT_TRUE(e.message().startsWith(
                    QStringLiteral(
                        "貼り付けた 3 行のうち 2 行目を追加できませんでした（追加済み %1 行、未送信 1 行）。")
                        .arg(ended ? 0 : 1)))
                    << e.what();
            }
            // The grid shows what the server kept (and the record that
            // was being filled).
            EXPECT_EQ(results->fraData->qryData->RecordCount(), before + (ended ? 1 : 2));
            // The session's XACT_ABORT is read once for the paste, not
            // once for each row.
            const QList<TdsLogEntry> pasted = server.log().mid(logged);
            EXPECT_EQ(std::count_if(
                          pasted.begin(), pasted.end(),
                          [](const TdsLogEntry &e) { return e.text.contains(QStringLiteral("@@OPTIONS & 16384")); }),
                      1);
            results->fraData->qryData->Cancel();
            EXPECT_EQ(fateOfParams(QStringLiteral("P0001")),
                      ended ? TdsLogEntry::Fate::RolledBack : TdsLogEntry::Fate::Open);
        }
        connection->ExecSQL(QStringLiteral("exec zk_failure_none"));
        processEvents();
        const QStringList shown = takeTold();
        const QString all = shown.join(QStringLiteral("\n---\n"));
        EXPECT_EQ(server.fateOf(kUserWork), w.commitsFirst ? TdsLogEntry::Fate::Committed
                                            : ended        ? TdsLogEntry::Fate::RolledBack
                                                           : TdsLogEntry::Fate::Open);
        EXPECT_EQ(timesTold(shown), ended && !w.calls ? 1 : 0) << all.toStdString();
        EXPECT_EQ(all.count(EDBError::TransactionEndNotKnownText()), ended && w.calls ? 1 : 0) << all.toStdString();
        // Said exactly when the command committed the user's work.
        EXPECT_EQ(all.contains(CommittedFirstText()), w.commitsFirst) << all.toStdString();

        // The session's transaction is there for the next statement, and
        // commit ends it.
        // A paste under AutoTran switches the driver to manual commit
        // inside AutoTran's transaction, where the server kept it: two
        // levels, both ended by コミット.
        // With AutoTran off nothing begins once the server ended the
        // user's transaction: the next statement is kept at once, or
        // opens the next one under implicit transactions.
        const bool none = w.autoTranOff && !w.implicit && ended;
        const int levels = none ? 0 : !w.run && !w.c.manualCommit && !ended ? 2 : 1;
        runUser(kNextWork);
        EXPECT_EQ(server.fateOf(kNextWork), none ? TdsLogEntry::Fate::Committed : TdsLogEntry::Fate::Open);
        EXPECT_EQ(connection->TranCount(), levels);
        // In manual commit the transaction that stands is the driver's,
        // never one of AutoTran's begun in its place.
        if (w.c.manualCommit) {
            EXPECT_EQ(connection->TransactionOpener(), TFDConnection::Opener::Driver);
        }
        TFDQuery *count = form->OpenSQL(QStringLiteral("select @@trancount"));
        EXPECT_EQ(count->Fields(0)->AsInteger(), levels);
        count->Close();
        main->Action(QStringLiteral("actDBCommit"))->trigger();
        EXPECT_EQ(server.fateOf(kNextWork), TdsLogEntry::Fate::Committed);
        EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
        EXPECT_EQ(timesTold(takeTold()), 0);
        if (!connection->AutoCommit())
            connection->SetAutoCommit(true);
        if (w.autoTranOff) {
            if (w.implicit)
                runUser(QStringLiteral("set implicit_transactions off"));
            zkOption.AutoTran = true;
            form->dmSQLServer->ApplyAutoTran();
        }
        runUser(QStringLiteral("SET XACT_ABORT OFF"));
        takeTold();
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, EveryWindowTest, testing::ValuesIn(kWindowNames), CaseId);

// --- The program's row runs in the user's transaction ------------------------------------
// The commands that send one statement a row (the rename one) keep them in
// the transaction that holds the user's work, with the session's XACT_ABORT
// off for the run: a refusal, under the user's XACT_ABORT ON too, or ESC
// undoes only the row's statement. Where the server ended the transaction
// (a deadlock victim) the run stops, and its summary names the rows done
// before as rolled back, never as done.

const char *const kRowRunRules = R"(
rule regex: ^\s*select object_name\(parent_object_id\) from sys\.objects where object_id = object_id\(N'\[dbo\]\.\[CK_zk\d\]'\)
  result: name nvarchar(128)
  row: N'Products'
rule regex: ^\s*exec sp_rename N'\[?dbo\]?\.\[?zk_ren\]?'
  rowcount: 0
rule regex: ^\s*DROP USER \[?zk_u\d\]?\s*$
  rowcount: 0
rule regex: ^\s*EXEC msdb\.dbo\.sp_update_job @job_id = 'zk-job-\d', @enabled = 0
  rowcount: 0
rule regex: and \(a\.object_id = object_id\(@P1\)\)\s*$
  params: ^@P1 = N'\[?SalesDB\]?\.\[?dbo\]?\.\[?Customers\]?'$
  result: GRANTEE nvarchar(128), PRIVILEGE varchar(60), PRIVTYPE int
  row: N'zk_g1', 'SELECT', 205
  row: N'zk_g2', 'SELECT', 205
rule regex: ^\s*REVOKE SELECT ON \S+ FROM \[?zk_g\d\]? CASCADE\s*$
  rowcount: 0
rule regex: ^\s*SELECT st\.name AS \[Name\] FROM sys\.stats AS st
  params: @P1 = N'Products', @P2 = N'dbo'$
  result: Name nvarchar(128)
  row: N'_WA_Sys_00000002_Products'
rule exact: exec zk_row_failure_plain
  set: row plain
  clear: row doomed
  clear: row held
  rowcount: 0
rule exact: exec zk_row_failure_doomed
  set: row doomed
  clear: row plain
  clear: row held
  rowcount: 0
rule exact: exec zk_row_failure_held
  set: row held
  clear: row plain
  clear: row doomed
  rowcount: 0
rule exact: exec zk_row_failure_none
  clear: row plain
  clear: row doomed
  clear: row held
  rowcount: 0
)";

// A row's failure on flags of its own: the reads of the windows that the
// table above makes fail (the job list's, a drop of zk_syn...) stay
// answered.
QString RowFailingRules(const QString &pattern)
{
    return FailingRules(pattern).replace(QStringLiteral("  if: "), QStringLiteral("  if: row "));
}

const TCaseName kRowRunNames[] = {
    {"ConstraintDisable", "constraint 無効 on three rows"},
    {"ConstraintDisableIgnoringErrors", "constraint 無効 on three rows × エラーを無視する"},
    {"IndexReorganize", "index 再編成 on three rows"},
    {"IndexReorganizeIgnoringErrors", "index 再編成 on three rows × エラーを無視する"},
    {"RenameInPlace", "rename in place"},
    {"UserListDelete", "user list 削除 of two rows"},
    {"GrantToolRevoke", "権限の取消 of two rows"},
    {"JobListDisable", "job list 無効 of two rows"},
    {"ObjectListDelete", "object-list 削除 of three rows"},
    {"ObjectListDeleteOneRow", "object-list 削除 of one row"},
    {"StatisticsDrop", "統計情報の削除 of three tables"},
    {"GrantTabDenyThenRefusedGrant", "権限 tab: DENY, then a refused GRANT"},
};

class RowRunTest
    : public SessionTransactionTest
    , public testing::WithParamInterface<TCaseName>
{
};

TEST_P(RowRunTest, KeepsItsStatementsInTheTransactionAndTellsWhatTheServerKept)
{
    QString rules;
    rules += RowFailingRules(QStringLiteral("NOCHECK CONSTRAINT \\[?CK_zk2\\]?"));
    rules += RowFailingRules(QStringLiteral("alter index \\[IX_zk2\\]"));
    rules += RowFailingRules(QStringLiteral("sp_rename N'\\[?dbo\\]?\\.\\[?zk_ren\\]?'"));
    rules += RowFailingRules(QStringLiteral("DROP USER \\[?zk_u2\\]?"));
    rules += RowFailingRules(QStringLiteral("REVOKE SELECT ON \\S+ FROM \\[?zk_g2\\]?"));
    rules += RowFailingRules(QStringLiteral("drop synonym \\[?dbo\\]?\\.\\[?zk_syn3\\]?"));
    rules += RowFailingRules(QStringLiteral("sp_update_job @job_id = 'zk-job-2'"));
    rules += RowFailingRules(QStringLiteral("DROP STATISTICS dbo\\.Orders\\._WA_"));
    rules += RowFailingRules(QStringLiteral("^\\s*GRANT SELECT ON dbo\\.Customers TO suzuki\\s*$"));
    rules += QString::fromUtf8(kRowRunRules);
    QString error;
    ASSERT_TRUE(server.loadRulesText(rules, QStringLiteral("row runs"), &error)) << error.toStdString();

    // The questions answered yes, with エラーを無視する as the row says.
    bool ignoreErrors = false;
    boxes->stop();
    EveryModal(form, [&](QWidget *box, const QString &text) {
        told << text;
        if (text.contains(QStringLiteral("しますか"))) {
            for (QCheckBox *check : box->findChildren<QCheckBox *>())
                if (check->text().contains(QStringLiteral("エラーを無視する")))
                    check->setChecked(ignoreErrors);
            QTest::keyClick(box, Qt::Key_Y);
        } else {
            box->close();
        }
    });
    TfrmUserList *users = TfrmUserList::ShowWindow(form, QStringLiteral("SalesDB"));
    ASSERT_TRUE(users);
    form->lstObject->ClearItems();
    form->lstObject->AddItem(
        TzkListItem{QStringLiteral("Customers"), 45, {QStringLiteral("SalesDB"), QStringLiteral("dbo")}, {}});
    form->lstObject->SetSelected(0, true);
    TfrmGrant *grants = TfrmGrant::ShowWindow(form);
    ASSERT_TRUE(grants);
    TfrmJobList *jobs = TfrmJobList::ShowWindow(form);
    ASSERT_TRUE(jobs);
    const auto analyze = std::make_unique<TfrmAnalyze>(form);
    TfrmTable *grantTab = TfrmTable::Open(form, "SalesDB", "dbo", "Customers", omGrant, 0);
    ASSERT_TRUE(grantTab);
    int offered = 0;
    processEvents();

    // The connection window's list, or another list, holding these rows,
    // all selected.
    const auto fill = [](TzkListView *list, int image, const QStringList &names, const QStringList &subItems) {
        list->ClearItems();
        for (const QString &name : names)
            list->AddItem(TzkListItem{name, image, subItems, {}});
        list->SelectAll();
    };
    // The table in the columns the one-kind and mixed lists read it from.
    const QStringList objectRow{QStringLiteral("SalesDB"),  QStringLiteral("dbo"),      QString(),
                                QStringLiteral("Products"), QStringLiteral("Products"), QStringLiteral("Products")};
    const auto trigger = [this](const char *action) {
        try {
            form->actObject->Find(QLatin1String(action))->trigger();
        } catch (const std::exception &e) {
            told << QString::fromUtf8(e.what());
        }
    };

    struct RowRun
    {
        const char *name;
        const char *held;
        QWidget *window; // where ESC is pressed
        bool ignore;
        std::function<void()> run;
        // Statements of the rows before the failing one (they stand in the
        // transaction), and of those after it (never sent).
        QStringList before;
        QStringList after;
        // How the closing message begins: the failure passed over, or
        // stopped where the server ended the transaction; and how it names
        // the rows that went with the transaction.
        const char *passedOver;
        const char *rolledBack;
        const char *rolledBackRows;
        // The connection window's list once the server ended the
        // transaction ("*": selected); not looked at when empty.
        QStringList listedWhenEnded = {};
        // The window's read after the run commits what is open (the job
        // list's, which must not hold its temporary table's transaction).
        bool readCommits = false;
        // What else the run leaves, by the failure.
        std::function<void(TFailure)> check = {};
    };
    const QList<RowRun> runs = {
        {"constraint 無効 on three rows",
         "NOCHECK CONSTRAINT CK_zk2",
         form,
         false,
         [&] {
             fill(form->lstObject, 66, {"CK_zk1", "CK_zk2", "CK_zk3"}, objectRow);
             trigger("actConstDisable");
         },
         {"CONSTRAINT CK_zk1"},
         {"CONSTRAINT CK_zk3"},
         nullptr,
         "制約は無効になりませんでした。",
         "ロールバックで元に戻った制約：\n　dbo.CK_zk1"},
        {"constraint 無効 on three rows × エラーを無視する",
         "NOCHECK CONSTRAINT CK_zk2",
         form,
         true,
         [&] {
             fill(form->lstObject, 66, {"CK_zk1", "CK_zk2", "CK_zk3"}, objectRow);
             trigger("actConstDisable");
         },
         {"CONSTRAINT CK_zk1"},
         {"CONSTRAINT CK_zk3"},
         "制約を無効にしました。\n\nエラーになったオブジェクトが 1 件あります。\n　dbo.CK_zk2",
         "制約は無効になりませんでした。",
         "ロールバックで元に戻った制約：\n　dbo.CK_zk1"},
        {"index 再編成 on three rows",
         "alter index [IX_zk2]",
         form,
         false,
         [&] {
             fill(form->lstObject, 46, {"IX_zk1", "IX_zk2", "IX_zk3"}, objectRow);
             trigger("actIndexReorganize");
         },
         {"[IX_zk1]"},
         {"[IX_zk3]"},
         nullptr,
         "インデックスは再編成されませんでした。",
         "ロールバックで元に戻ったインデックス：\n　dbo.IX_zk1"},
        {"index 再編成 on three rows × エラーを無視する",
         "alter index [IX_zk2]",
         form,
         true,
         [&] {
             fill(form->lstObject, 46, {"IX_zk1", "IX_zk2", "IX_zk3"}, objectRow);
             trigger("actIndexReorganize");
         },
         {"[IX_zk1]"},
         {"[IX_zk3]"},
         "インデックスの再編成が完了しました。",
         "インデックスは再編成されませんでした。",
         "ロールバックで元に戻ったインデックス：\n　dbo.IX_zk1"},
        {"rename in place",
         "sp_rename",
         form,
         false,
         [&] {
             fill(form->lstObject, 60, {"zk_ren"}, objectRow);
             QString name = QStringLiteral("zk_ren2");
             EXPECT_FALSE(form->lstObject->OnEdited(0, name));
         },
         {},
         {},
         nullptr,
         nullptr,
         nullptr},
        {"user list 削除 of two rows",
         "DROP USER zk_u2",
         users,
         false,
         [&] {
             users->SetActiveTab(ptUser);
             fill(users->lstObject, 2, {"zk_u1", "zk_u2"}, {QStringLiteral("SalesDB"), QStringLiteral("zk")});
             try {
                 users->actDeleteExecute();
             } catch (const std::exception &e) {
                 told << QString::fromUtf8(e.what());
             }
         },
         {"DROP USER zk_u1"},
         {},
         "一部のオブジェクトは削除されませんでした。\n\n2 件中 1 件を削除しました。",
         "オブジェクトは削除されませんでした。\n\n2 件中 1 件は削除できませんでした。1 件の削除はロールバックされまし"
         "た。",
         "ロールバックで元に戻ったオブジェクト：\n　SalesDB.zk_u1"},
        {"権限の取消 of two rows",
         "FROM zk_g2",
         grants,
         false,
         [&] {
             // The tool shows the permissions on the connection window's
             // selection, read again as it comes to the front.
             fill(form->lstObject, 45, {"Customers"}, {QStringLiteral("SalesDB"), QStringLiteral("dbo")});
             main->MDIClient()->setActiveSubWindow(grants->MDIFrame());
             processEvents();
             grants->lstGrant->SelectAll();
             try {
                 grants->popRevokeClick();
             } catch (const std::exception &e) {
                 told << QString::fromUtf8(e.what());
             }
         },
         {"FROM zk_g1"},
         {},
         "一部の権限は取り消されませんでした。",
         "権限は取り消されませんでした。",
         "ロールバックで元に戻った権限：\n　zk_g1 の SELECT（SalesDB.dbo.Customers）"},
        {"job list 無効 of two rows",
         "zk-job-2",
         jobs,
         false,
         [&] {
             QStringList row(7);
             row[6] = QStringLiteral("zk-job-1");
             fill(jobs->List(), -1, {"zk_job1"}, row);
             row[6] = QStringLiteral("zk-job-2");
             jobs->List()->AddItem(TzkListItem{QStringLiteral("zk_job2"), -1, row, {}});
             jobs->List()->SelectAll();
             try {
                 jobs->mnuBrokenClick();
             } catch (const std::exception &e) {
                 told << QString::fromUtf8(e.what());
             }
         },
         {"'zk-job-1'"},
         {},
         "一部のジョブは無効になりませんでした。",
         "ジョブは無効になりませんでした。",
         "ロールバックで元に戻ったジョブ：\n　zk_job1",
         {},
         true},
        {"object-list 削除 of three rows",
         "zk_syn3",
         form,
         false,
         [&] {
             fill(form->lstObject, 60, {"zk_syn1", "zk_syn2", "zk_syn3"}, objectRow);
             trigger("actDelete");
         },
         {"zk_syn1", "zk_syn2"},
         {},
         "一部のオブジェクトは削除されませんでした。\n\n3 件中 2 件を削除しました。",
         "オブジェクトは削除されませんでした。\n\n3 件中 1 件は削除できませんでした。2 件の削除はロールバックされまし"
         "た。\n\n削除できなかったオブジェクト：\n　dbo.zk_syn3：",
         "ロールバックで元に戻ったオブジェクト：\n　dbo.zk_syn1\n　dbo.zk_syn2",
         // The drops the server undid stay listed, selected, beside the
         // one that failed.
         {"zk_syn1*", "zk_syn2*", "zk_syn3*"}},
        // One row: a refusal is the server's error alone; a deadlock is told
        // with a headline that names the object, never by its English text
        // alone.
        {"object-list 削除 of one row",
         "zk_syn3",
         form,
         false,
         [&] {
             fill(form->lstObject, 60, {"zk_syn3"}, objectRow);
             trigger("actDelete");
         },
         {},
         {},
         "The statement conflicted with the CHECK constraint",
         "オブジェクトは削除されませんでした。\n\n1 件中 1 件は削除できませんでした。\n\n削除できなかったオブジェクト："
         "\n　dbo.zk_syn3：Transaction (Process ID 52) was deadlocked",
         nullptr,
         {"zk_syn3*"}},
        {"統計情報の削除 of three tables",
         "DROP STATISTICS dbo.Orders._WA_",
         analyze.get(),
         false,
         [&] { dropStatistics(analyze.get()); },
         {"DROP STATISTICS dbo.Customers._WA_", "DROP STATISTICS dbo.Orders.ST_Orders_Amount"},
         {"DROP STATISTICS dbo.Products"},
         "統計情報の削除に失敗しました。",
         "統計情報の削除に失敗しました。",
         // Orders' first drop went too: it is not dropped in part.
         "処理を終えたオブジェクト: なし\nロールバックで元に戻ったオブジェクト:\n  SalesDB.dbo.Customers",
         {"Customers*", "Orders*", "Products*"}},
        {"権限 tab: DENY, then a refused GRANT",
         "GRANT SELECT ON dbo.Customers TO suzuki",
         nullptr, // ESC on the run window
         true,    // the user goes on at a refusal
         [&] { offered = changeGrants(grantTab); },
         {"DENY INSERT ON dbo.Customers TO suzuki"},
         {"GRANT UPDATE ON dbo.Customers TO suzuki"},
         "権限の変更の一部を実行できませんでした。実行済み 2 件",
         "権限の変更を中止しました。実行済み 0 件、ロールバックで元に戻った変更 1 件（DENY INSERT ON dbo.Customers TO "
         "suzuki）、未実行 2 件",
         "ロールバックで元に戻った変更 1 件（DENY INSERT ON dbo.Customers TO suzuki）",
         {},
         false,
         [&](TFailure f) {
             const bool refused = f == TFailure::Plain || f == TFailure::XactAbort;
             // 継続 only while the transaction holds what went before.
             EXPECT_EQ(offered, refused ? 1 : 0);
             // What does not stand stays an edit over what the server holds.
             const auto [deny, denyRead] = SuzukiHolds(grantTab, "INSERT");
             EXPECT_EQ(deny, f == TFailure::Deadlock ? QStringLiteral("D") : denyRead);
             EXPECT_EQ(SuzukiHolds(grantTab, "SELECT").first, QStringLiteral("*"));
             const auto [update, updateRead] = SuzukiHolds(grantTab, "UPDATE");
             EXPECT_EQ(update, refused ? updateRead : QStringLiteral("*"));
             EXPECT_TRUE(grantTab->Modified());
         }},
    };
    const TFailure failures[] = {TFailure::Plain, TFailure::XactAbort, TFailure::Deadlock, TFailure::Escape};
    // Every run of the table is one of the tests.
    ASSERT_EQ(runs.size(), qsizetype(std::size(kRowRunNames)));
    const auto found = std::find_if(runs.begin(), runs.end(), [](const RowRun &r) {
        return QLatin1String(r.name) == QLatin1String(GetParam().name);
    });
    ASSERT_NE(found, runs.end()) << GetParam().name;
    const RowRun &r = *found;
    for (const TFailure f : failures) {
        SCOPED_TRACE(std::string(r.name) + ", " + FailureName(f));
        ignoreErrors = r.ignore;
        runUser(f == TFailure::Plain || f == TFailure::Deadlock ? QStringLiteral("SET XACT_ABORT OFF")
                                                                : QStringLiteral("SET XACT_ABORT ON"));
        runUser(kUserWork);
        ASSERT_EQ(server.fateOf(kUserWork), TdsLogEntry::Fate::Open);
        const bool ended = f == TFailure::Deadlock;
        takeTold();
        connection->ExecSQL(QStringLiteral("exec zk_row_failure_")
                            + QLatin1String(f == TFailure::Plain || f == TFailure::XactAbort ? "plain"
                                            : f == TFailure::Deadlock                        ? "doomed"
                                                                                             : "held"));
        const qsizetype logged = server.log().size();
        {
            std::optional<TStopWhenHeld> stop;
            if (r.window)
                stopIf(stop, f, r.held, r.window);
            else if (f == TFailure::Escape)
                stop.emplace(HeldOn(server), QString::fromUtf8(r.held),
                             TStopAction{QStringLiteral("ESC on the run window"),
                                         [] { return PressEscape(TfrmDDLExec::Current()).run(); }});
            r.run();
        }
        connection->ExecSQL(QStringLiteral("exec zk_row_failure_none"));
        processEvents();
        const QStringList shown = takeTold();
        const QString all = shown.join(QStringLiteral("\n---\n"));
        const TdsLogEntry::Fate kept = ended           ? TdsLogEntry::Fate::RolledBack
                                       : r.readCommits ? TdsLogEntry::Fate::Committed
                                                       : TdsLogEntry::Fate::Open;
        EXPECT_EQ(server.fateOf(kUserWork), kept);
        EXPECT_EQ(timesTold(shown), ended ? 1 : 0) << all.toStdString();
        EXPECT_FALSE(all.contains(QStringLiteral("変更の前に、コミットされていなかった変更をコミットしました。")));
        // The rows before the failing one stand in the transaction, or
        // went with it; none after it was sent.
        for (const QString &text : r.before) {
            EXPECT_EQ(server.fateOf(text), kept) << text.toStdString();
        }
        const QList<TdsLogEntry> sent = server.log().mid(logged);
        for (const QString &text : r.after) {
            const bool any = std::any_of(sent.begin(), sent.end(), [&](const TdsLogEntry &e) {
                return e.kind == TdsLogEntry::Batch && e.text.contains(text);
            });
            EXPECT_EQ(any, f == TFailure::Plain || f == TFailure::XactAbort ? r.ignore : false) << text.toStdString();
        }
        // The session's XACT_ABORT is read once for the run.
        EXPECT_EQ(
            std::count_if(sent.begin(), sent.end(),
                          [](const TdsLogEntry &e) { return e.text.contains(QStringLiteral("@@OPTIONS & 16384")); }),
            1);
        const char *said = ended ? r.rolledBack : f == TFailure::Escape ? nullptr : r.passedOver;
        if (said) {
            EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const QString &t) {
                return t.startsWith(QString::fromUtf8(said));
            })) << all.toStdString();
        }
        if (r.rolledBackRows) {
            EXPECT_EQ(all.contains(QString::fromUtf8(r.rolledBackRows)), ended) << all.toStdString();
        }
        if (ended && !r.listedWhenEnded.isEmpty()) {
            QStringList listed;
            for (int i = 0; i < form->lstObject->ItemCount(); ++i)
                listed << form->lstObject->Item(i).Caption + (form->lstObject->IsSelected(i) ? "*" : "");
            EXPECT_EQ(listed, r.listedWhenEnded);
        }
        if (r.check)
            r.check(f);

        // The next statement of any window stands in the session's
        // transaction, and commit ends it.
        form->ExecuteSQL(kNextWork);
        EXPECT_EQ(server.fateOf(kNextWork), TdsLogEntry::Fate::Open);
        main->Action(QStringLiteral("actDBCommit"))->trigger();
        EXPECT_EQ(server.fateOf(kNextWork), TdsLogEntry::Fate::Committed);
        EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
        runUser(QStringLiteral("SET XACT_ABORT OFF"));
        takeTold();
    }

    // A read of the session's XACT_ABORT that fails ends the command
    // before its first statement, with the read's error.
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: select @@OPTIONS & 16384\n"
                                                    "  error: 229, 5, 14, 1, The SELECT permission was denied on "
                                                    "the object 'zk_options'.\n"),
                                     QStringLiteral("unread"), &error))
        << error.toStdString();
    SCOPED_TRACE(std::string(r.name) + ", the read of XACT_ABORT refused");
    ignoreErrors = r.ignore;
    runUser(kUserWork);
    takeTold();
    const qsizetype logged = server.log().size();
    r.run();
    processEvents();
    const QString shown = takeTold().join(QStringLiteral("\n---\n"));
    EXPECT_TRUE(shown.contains(QStringLiteral("The SELECT permission was denied on the object 'zk_options'.")))
        << shown.toStdString();
    const QList<TdsLogEntry> sent = server.log().mid(logged);
    for (const QString &text : r.before + QStringList{QString::fromUtf8(r.held)}) {
        EXPECT_FALSE(std::any_of(sent.begin(), sent.end(), [&](const TdsLogEntry &e) {
            return (e.kind == TdsLogEntry::Batch || e.kind == TdsLogEntry::Rpc) && e.text.contains(text);
        })) << text.toStdString();
    }
    EXPECT_EQ(server.fateOf(kUserWork), TdsLogEntry::Fate::Open);
    main->Action(QStringLiteral("actDBCommit"))->trigger();
    takeTold();
    // The edits kept are not to be compiled at the close.
    grantTab->SetModified(false);
}

INSTANTIATE_TEST_SUITE_P(RowRuns, RowRunTest, testing::ValuesIn(kRowRunNames), CaseId);

// A row run whose link drops at a row: the session's transaction went with
// it, so the rows done in it are named rolled back and kept (their objects
// selected again, the privilege an edit still), and the run goes no
// further. With keep-alive the link is back for what follows.
TEST_F(SessionTransactionTest, ARowRunWhoseLinkDropsKeepsTheRowsThatWentWithIt)
{
    QString error;
    // The link drops at the read of Products' statistics, after the three
    // drops of Customers and Orders; on the 権限 tab at the GRANT.
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule regex: ^\\s*SELECT st\\.name AS \\[Name\\] FROM sys\\.stats\n"
                                                    "  params: @P1 = N'Products'\n  drop\n"
                                                    "rule regex: ^\\s*GRANT SELECT ON dbo\\.Customers TO suzuki\\s*$\n"
                                                    "  drop\n")
                                         + QString::fromUtf8(kRowRunRules),
                                     QStringLiteral("dropped"), &error))
        << error.toStdString();
    zkOption.KeepAliveEnabled = true;
    form->SetOptionKeepAlive();
    const auto analyze = std::make_unique<TfrmAnalyze>(form);
    TfrmTable *editor = TfrmTable::Open(form, "SalesDB", "dbo", "Customers", omGrant, 0);
    ASSERT_TRUE(editor);

    runUser(kUserWork);
    takeTold();
    dropStatistics(analyze.get());
    QString shown = takeTold().join(QStringLiteral("\n---\n"));
    EXPECT_EQ(server.fateOf(kUserWork), TdsLogEntry::Fate::RolledBack);
    for (const char *drop :
         {"DROP STATISTICS dbo.Customers._WA_", "DROP STATISTICS dbo.Orders.ST_", "DROP STATISTICS dbo.Orders._WA_"})
        EXPECT_EQ(server.fateOf(QLatin1String(drop)), TdsLogEntry::Fate::RolledBack) << drop;
    EXPECT_TRUE(shown.contains(QStringLiteral("処理を終えたオブジェクト: なし\nロールバックで元に戻ったオブジェクト:\n"
                                              "  SalesDB.dbo.Customers\n  SalesDB.dbo.Orders")))
        << shown.toStdString();
    EXPECT_FALSE(server.statements().join(QLatin1Char('\n')).contains(QStringLiteral("DROP STATISTICS dbo.Products")));
    QStringList listed;
    for (int i = 0; i < form->lstObject->ItemCount(); ++i)
        listed << form->lstObject->Item(i).Caption + (form->lstObject->IsSelected(i) ? "*" : "");
    EXPECT_EQ(listed, (QStringList{"Customers*", "Orders*", "Products*"}));

    ASSERT_TRUE(connection->Connected());
    runUser(kUserWork);
    takeTold();
    EXPECT_EQ(changeGrants(editor), 0) << "継続 offered after the link dropped";
    shown = takeTold().join(QStringLiteral("\n---\n"));
    EXPECT_EQ(server.fateOf(kUserWork), TdsLogEntry::Fate::RolledBack);
    EXPECT_EQ(server.fateOf(QStringLiteral("DENY INSERT ON dbo.Customers TO suzuki")), TdsLogEntry::Fate::RolledBack);
    EXPECT_FALSE(server.statements().join(QLatin1Char('\n')).contains(QStringLiteral("GRANT UPDATE")));
    EXPECT_TRUE(shown.contains(QStringLiteral(
        "権限の変更を中止しました。実行済み 0 件、ロールバックで元に戻った変更 1 件（DENY INSERT ON dbo.Customers TO "
        "suzuki）、未実行 2 件")))
        << shown.toStdString();
    EXPECT_EQ(SuzukiHolds(editor, "INSERT").first, QStringLiteral("D"));
    EXPECT_TRUE(editor->Modified());
    editor->SetModified(false);
}

// The 権限 tab's run whose link drops, with no keep-alive to bring it back:
// the list cannot be read again, and the outcome says so instead of saying
// it shows the server's permissions; the loss is told once.
TEST_F(SessionTransactionTest, APrivilegeRunWhoseLinkStaysLostSaysTheListWasNotRead)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule regex: ^\\s*GRANT SELECT ON dbo\\.Customers TO suzuki\\s*$\n"
                                                    "  drop\n"),
                                     QStringLiteral("dropped"), &error))
        << error.toStdString();
    TfrmTable *editor = TfrmTable::Open(form, "SalesDB", "dbo", "Customers", omGrant, 0);
    ASSERT_TRUE(editor);
    runUser(kUserWork);
    takeTold();
    EXPECT_EQ(changeGrants(editor), 0) << "継続 offered after the link dropped";
    const QStringList shown = takeTold();
    const QString all = shown.join(QStringLiteral("\n---\n"));
    EXPECT_EQ(server.fateOf(kUserWork), TdsLogEntry::Fate::RolledBack);
    EXPECT_FALSE(connection->Connected());
    EXPECT_FALSE(all.contains(QStringLiteral("一覧はサーバーの現在の権限を表示しています。"))) << all.toStdString();
    EXPECT_EQ(all.count(QStringLiteral("権限の変更を中止しました。")), 1) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("一覧はサーバーから読み直せなかったため、実行前の表示のままです。")))
        << all.toStdString();
    EXPECT_EQ(all.count(QStringLiteral("サーバーとの接続が切断され")), 1) << all.toStdString();
    EXPECT_EQ(all.count(QStringLiteral("確定していない変更は失われています")), 1) << all.toStdString();
    // What did not stand is still an edit of the tab.
    EXPECT_EQ(SuzukiHolds(editor, "INSERT").first, QStringLiteral("D"));
    EXPECT_TRUE(editor->Modified());
    editor->SetModified(false);
    connection->Reconnect();
}

// A one-transaction change whose last COMMIT the server carried out, its
// answer gone with the link: whether the change stands is not known, and it
// is said so, never that it was rolled back or discarded; with keep-alive
// the link comes back within the same message.
TEST_F(SessionTransactionTest, AChangeWhoseCommitWentWithTheLinkIsToldAsNotKnown)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule regex: (?s)CREATE VIEW sales\\.vw_StaffSales\n"
                                                    "  set: drop commit\n  rowcount: 0\n"
                                                    "rule exact: COMMIT TRANSACTION\n  if: drop commit\n  drop\n"),
                                     QStringLiteral("lost commit"), &error))
        << error.toStdString();
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };
    TfrmView *view = TfrmView::Open(form, "SalesDB", "sales", "vw_StaffSales", omSource, 0);
    ASSERT_TRUE(view);
    const QStringList viewText = view->SourceLines();
    for (const bool keepAlive : {false, true}) {
        SCOPED_TRACE(keepAlive ? "keep-alive on" : "keep-alive off");
        zkOption.KeepAliveEnabled = keepAlive;
        form->SetOptionKeepAlive();
        if (!connection->Connected())
            connection->Reconnect();
        runUser(kUserWork);
        takeTold();
        view->fraMemo->txtSQL->Lines()->SetTextStr(viewText.join(QStringLiteral("\r\n")));
        view->SetModified(true);
        {
            TRunWindowUser user;
            try {
                view->Compile();
            } catch (const EAbort &) {
            }
        }
        EXPECT_FALSE(TfrmDDLExec::Current() && TfrmDDLExec::Current()->isVisible());
        processEvents();
        const QString all = takeTold().join(QStringLiteral("\n---\n"));
        EXPECT_EQ(server.fateOf(kUserWork), TdsLogEntry::Fate::Committed);
        EXPECT_EQ(server.fateOf(QStringLiteral("CREATE VIEW sales.vw_StaffSales")), TdsLogEntry::Fate::Committed);
        EXPECT_EQ(all.count(QStringLiteral("変更が適用されたかどうかを確認できませんでした。")), 1)
            << all.toStdString();
        EXPECT_EQ(all.count(QStringLiteral("コミットの実行中にサーバーとの接続が切断されました。")), 1)
            << all.toStdString();
        EXPECT_TRUE(all.contains(CommittedFirstText())) << all.toStdString();
        EXPECT_FALSE(all.contains(QStringLiteral("ロールバックされました"))) << all.toStdString();
        EXPECT_FALSE(all.contains(QStringLiteral("破棄されました"))) << all.toStdString();
        EXPECT_FALSE(all.contains(QStringLiteral("失われています"))) << all.toStdString();
        EXPECT_EQ(connection->Connected(), keepAlive);
        view->SetModified(false);
    }
}

// The commit ahead of a change fails: the server refuses it, chooses it as
// a deadlock victim, or the link goes with it (AutoTran's COMMIT, and the
// driver's in manual commit). Each editor's 作成 and the connection
// window's デタッチ send nothing of their own and say so beside what became
// of the user's work, told once.
TEST_F(SessionTransactionTest, AChangeWhoseCommitAheadFailsSaysItWasNotSent)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral(R"(
rule exact: exec zk_commit_refused
  set: commit refused
  rowcount: 0
rule exact: exec zk_commit_doomed
  set: commit doomed
  rowcount: 0
rule exact: exec zk_commit_dropped
  set: commit dropped
  rowcount: 0
rule regex: ^(COMMIT TRANSACTION|tm commit)
  if: commit refused
  clear: commit refused
  error: 50000, 1, 16, 1, The commit was refused.
rule regex: ^(COMMIT TRANSACTION|tm commit)
  if: commit doomed
  clear: commit doomed
  dooms: transaction
  error: 1205, 51, 13, 1, Transaction (Process ID 52) was deadlocked on lock resources with another process and has been chosen as the deadlock victim. Rerun the transaction.
rule regex: ^(COMMIT TRANSACTION|tm commit)
  if: commit dropped
  clear: commit dropped
  drop
)"),
                                     QStringLiteral("commit ahead"), &error))
        << error.toStdString();
    for (const char *rules : {"/editors/catalogue/user.rules", "/editors/catalogue/role.rules"})
        ASSERT_TRUE(server.loadRules(QStringLiteral(ZK_FIXTURES_DIR) + QLatin1String(rules), &error))
            << error.toStdString();
    RegisterJobWindows();
    answerEveryBox();
    // As the program shows them: in its message box, with the notices the
    // text does not already say.
    EditorServices().Message = TEditorServices::Defaults().Message;
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };
    zkOption.CloseDDL = true;
    TRunWindowUser runWindows;
    TfrmTable *table = TfrmTable::Open(form, "SalesDB", "dbo", "Customers", omDefine, 0);
    ASSERT_TRUE(table);
    auto *job = qobject_cast<TfrmJob *>(
        form->OpenObject(97, QString(), QString(), QStringLiteral("売上集計バッチ"), omDefine, false, 0, QString()));
    ASSERT_TRUE(job);
    // An editor changed and compiled, closed however the compile ends.
    const auto changeAndCompile = [](auto *editor, const auto &change) {
        ASSERT_TRUE(editor);
        const auto done = qScopeGuard([editor] {
            editor->SetModified(false);
            editor->close();
        });
        change(editor);
        editor->Compile();
    };
    const QString changeNotRun = QStringLiteral("変更は実行していません。");
    struct TCommand
    {
        const char *name;
        const char *statement; // the command's own, never sent
        QString notRun;
        std::function<void()> run;
    };
    const TCommand commands[] = {
        {"table editor 作成", "N'zk注釈'", changeNotRun,
         [table] {
             table->grdColumn->SetCells(tgComment, 1, QStringLiteral("zk注釈"));
             table->SetModified(true);
             const auto reset = qScopeGuard([table] { table->SetModified(false); });
             table->Compile();
         }},
        {"job editor 作成", "N'zk説明'", changeNotRun,
         [job] {
             job->txtDescription->setText(QStringLiteral("zk説明"));
             job->SetModified(true);
             const auto reset = qScopeGuard([job] { job->SetModified(false); });
             job->Compile();
         }},
        {"user editor 作成", "ALTER USER", changeNotRun,
         [&] {
             changeAndCompile(TfrmObjectEditor::Open<TfrmUser>(form, "SalesDB", QString(), "app",
                                                               [](TfrmUser &u) { u.SetOpenMode(omDefine); }),
                              [](TfrmUser *user) { user->cmbDefSchema->setEditText(QStringLiteral("sales")); });
         }},
        {"role editor 作成", "ADD MEMBER", changeNotRun,
         [&] {
             changeAndCompile(TfrmObjectEditor::Open<TfrmRole>(form, "SalesDB", "dbo", "r1"), [](TfrmRole *role) {
                 for (int r = 1; r < role->grdMember->RowCount(); ++r)
                     if (role->grdMember->Cells(0, r) == QLatin1String("u1"))
                         role->grdMember->SetChecked(2, r, true);
             });
         }},
        {"connection window デタッチ", "sp_detach_db", QStringLiteral("デタッチは実行していません。"),
         [&] {
             TzkTreeNode *node = form->lstTree->TopItem(0)->FindName(QStringLiteral("InventoryDB"), false);
             ASSERT_TRUE(node);
             form->lstTree->SetSelected(node);
             form->lstTree->OnContextPopup(QPoint(0, 0));
             form->popTree->close();
             form->actDetachExecute();
         }},
    };
    const auto occurrences = [](const QStringList &texts, const QString &line) {
        int n = 0;
        for (const QString &t : texts)
            n += int(t.count(line));
        return n;
    };
    enum class TCommitEnd { Refused, Deadlock, Dropped };
    for (const TCommand &command : commands) {
        for (const bool manualCommit : {false, true}) {
            for (const TCommitEnd end : {TCommitEnd::Refused, TCommitEnd::Deadlock, TCommitEnd::Dropped}) {
                SCOPED_TRACE(std::string(command.name) + (manualCommit ? ", manual commit" : ", AutoTran on")
                             + (end == TCommitEnd::Refused    ? ", the commit refused"
                                : end == TCommitEnd::Deadlock ? ", the commit a deadlock victim"
                                                              : ", the link dropped at the commit"));
                if (!connection->Connected())
                    connection->Reconnect();
                connection->Rollback();
                connection->SetAutoCommit(!manualCommit);
                runUser(kUserWork);
                connection->ExecSQL(end == TCommitEnd::Refused    ? QStringLiteral("exec zk_commit_refused")
                                    : end == TCommitEnd::Deadlock ? QStringLiteral("exec zk_commit_doomed")
                                                                  : QStringLiteral("exec zk_commit_dropped"));
                takeTold();
                const qsizetype sent = server.statements().size();
                RunAsCommand(command.run);
                const QStringList texts = takeTold();
                const QString all = texts.join(QStringLiteral("\n---\n"));
                for (const QString &statement : server.statements().mid(sent))
                    EXPECT_FALSE(statement.contains(QLatin1String(command.statement))) << statement.toStdString();
                // Said once, with what did not happen.
                EXPECT_EQ(occurrences(texts, command.notRun), 1) << all.toStdString();
                if (end == TCommitEnd::Dropped) {
                    // A loss, not a refusal: whether the user's work was
                    // committed is not known.
                    EXPECT_FALSE(all.contains(QStringLiteral("拒否"))) << all.toStdString();
                    EXPECT_EQ(
                        occurrences(texts, QStringLiteral("コミットの実行中にサーバーとの接続が切断されました。")), 1)
                        << all.toStdString();
                    continue;
                }
                const bool deadlock = end == TCommitEnd::Deadlock;
                EXPECT_EQ(
                    occurrences(texts, QStringLiteral("実行前のコミットがサーバーに拒否されたため、") + command.notRun),
                    1)
                    << all.toStdString();
                EXPECT_TRUE(all.contains(deadlock ? QStringLiteral("chosen as the deadlock victim")
                                                  : QStringLiteral("The commit was refused.")))
                    << all.toStdString();
                EXPECT_EQ(occurrences(texts, CommitRefusedWorkOpenText()), deadlock ? 0 : 1) << all.toStdString();
                EXPECT_EQ(occurrences(texts, EDBError::TransactionEndedText()), deadlock ? 1 : 0) << all.toStdString();
                EXPECT_EQ(server.fateOf(kUserWork), deadlock ? TdsLogEntry::Fate::RolledBack : TdsLogEntry::Fate::Open);
            }
        }
    }
    if (!connection->Connected())
        connection->Reconnect();
    connection->Rollback();
    connection->SetAutoCommit(true);
}

// Rows of a result the link cut off are shown and marked, never taken for
// a table's rows to write back: no description of the statement is asked
// for them, with keep-alive bringing the link back at once.
TEST_F(SessionTransactionTest, AResultTheLinkCutIsNotPreparedForEditing)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: select * from Customers\n"
                                                    "  result: CustomerID int, CustomerCode nvarchar(10)\n"
                                                    "  row: 1, N'C0001'\n  row: 2, N'C0002'\n"
                                                    "  drop: before the end of the result\n"),
                                     QStringLiteral("cut"), &error))
        << error.toStdString();
    zkOption.KeepAliveEnabled = true;
    form->SetOptionKeepAlive();
    takeTold();
    const qsizetype logged = server.log().size();
    sql->fraMemo->txtSQL->Lines()->SetTextStr(QStringLiteral("select * from Customers"));
    sql->actExecExecute();
    sql->fraData->btnUpdate->setChecked(true);
    processEvents();
    const QString all = takeTold().join(QStringLiteral("\n---\n"));
    EXPECT_TRUE(all.contains(QStringLiteral("結果の途中で接続が切断されました。"))) << all.toStdString();
    // In the program's words, in the box as on the status bar.
    const QString status = main->stsMain()->PanelText(2);
    for (const char *driver : {"EOF", "Unknown error", "Communication link failure"}) {
        EXPECT_FALSE(all.contains(QLatin1String(driver))) << all.toStdString();
        EXPECT_FALSE(status.contains(QLatin1String(driver))) << status.toStdString();
    }
    const QList<TdsLogEntry> sent = server.log().mid(logged);
    EXPECT_FALSE(std::any_of(sent.begin(), sent.end(), [](const TdsLogEntry &e) {
        return e.text.contains(QStringLiteral("sp_describe_first_result_set"));
    }));
    EXPECT_TRUE(connection->Connected());
}

// --- What became of the user's work, told once on every road ------------------------------
// Each road that commits the session's transaction first, or reads in it,
// run with the user's UPDATE pending and with nothing pending, its own
// statement going through, refused, chosen as a deadlock victim, stopped by
// ESC under XACT_ABORT ON or losing the link. What the server's log says
// became of the UPDATE is told once, in the first message the road shows
// (never in a question), or in a box of its own after the road when it
// shows none; nothing is told when nothing of the user's was pending.

enum class TOutcome { Success, Refused, Deadlock, Escape, Dropped };

const char *OutcomeName(TOutcome o)
{
    switch (o) {
    case TOutcome::Success: return "success";
    case TOutcome::Refused: return "refused";
    case TOutcome::Deadlock: return "a deadlock victim";
    case TOutcome::Escape: return "ESC under XACT_ABORT ON";
    case TOutcome::Dropped: return "the link dropped";
    }
    return "";
}

// What a road does with the session's transaction.
enum class TRoadKind {
    CommitsFirst, // commits what is open, then runs outside a transaction
    Reads,        // reads in the session's transaction
    ReadCommits,  // reads in it, then commits what the read left open (the job list)
    RunCommits,   // runs a script in it and commits at the end of a whole run (a paste)
    CommitsOnly,  // commits, and sends nothing of its own (オプション OK)
    RunsRows,     // a statement a row in it, each undone alone at a refusal or ESC (the index commands)
};

// A message box as the road showed it.
struct TShownBox
{
    QString text;
    bool question = false;
};

// The lines that tell what became of the user's work.
const QString kCommittedLine = QStringLiteral("コミットされていなかった変更をコミットしました。");
const QString kLossLine = QStringLiteral("確定していない変更は失われています");

int Occurrences(const QStringList &texts, const QString &line)
{
    int n = 0;
    for (const QString &t : texts)
        n += int(t.count(line));
    return n;
}

const TCaseName kRoadNames[] = {
    {"SqlWindow", "SQL window"},
    {"SqlWindowInManualCommit", "SQL window in manual commit"},
    {"SqlWindowAutoTranOff", "SQL window, AutoTran off"},
    {"JobListRead", "job list read"},
    {"JobListReadInManualCommit", "job list read in manual commit"},
    {"JobListReadAutoTranOff", "job list read, AutoTran off"},
    {"JobHistoryRead", "job history read"},
    {"TableEditorComment", "table editor コメント 作成"},
    {"TableEditorCommentInManualCommit", "table editor コメント 作成 in manual commit"},
    {"TableEditorCommentAutoTranOff", "table editor コメント 作成, AutoTran off"},
    {"JobEditor", "job editor 作成"},
    {"UserEditor", "user editor 作成"},
    {"RoleEditor", "role editor 作成"},
    {"LoginEditor", "login editor 作成"},
    {"DatabaseEditor", "database editor 作成"},
    {"Backup", "backup"},
    {"BackupInManualCommit", "backup in manual commit"},
    {"DatabaseListShrink", "database list 縮小"},
    {"GrantTool", "grant tool 実行"},
    {"Options", "オプション OK"},
    {"ScheduleEditor", "schedule editor 作成"},
    {"Restore", "restore"},
    {"Attach", "attach"},
    {"DatabaseListDelete", "database list 削除"},
    {"DatabaseListDeleteAutoTranOff", "database list 削除, AutoTran off"},
    {"DatabaseListDetach", "database list デタッチ"},
    {"DatabaseListOffline", "database list オフライン"},
    {"DatabaseListOnline", "database list オンライン"},
    {"ConnectionWindowDetach", "connection window デタッチ"},
    {"StorageWindowOffline", "storage window オフライン"},
    {"StorageWindowDefaultFileGroup", "storage window 既定"},
    {"StorageWindowFileGroupDrop", "storage window ファイルグループ 削除"},
    {"IndexReorganize", "index 再編成"},
    {"IndexReorganizeAutoTranOff", "index 再編成, AutoTran off"},
    {"GeneratorTest", "generator テスト"},
    {"GeneratorRun", "generator 実行"},
    {"ObjectPaste", "object paste"},
};

class EachRoadTest
    : public SessionTransactionTest
    , public testing::WithParamInterface<TCaseName>
{
};

TEST_P(EachRoadTest, TellsWhatBecameOfTheUsersWorkOnce)
{
    QString error;
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/admin/backup_restore.rules", &error)) << error.toStdString();
    RegisterJobWindows();
    // The paste reads the view's script through its editor.
    RegisterViewEditorWindows();
    // Every box as the road shows it; questions answered yes, the options
    // and name dialogs with OK.
    boxes->stop();
    QList<TShownBox> shown;
    EveryModal(form, [&](QWidget *box, const QString &) {
        if (auto *options = qobject_cast<TfrmOption *>(box)) {
            options->btnOk->click();
            return;
        }
        if (box->objectName() != QLatin1String("zkMessageDialog")) {
            Click(box, QStringLiteral("btnOK")); // a window without OK fails the test with its text
            return;
        }
        const auto *message = box->findChild<QLabel *>(QStringLiteral("Message"));
        const bool question = box->findChild<QPushButton *>(QStringLiteral("Yes")) != nullptr;
        shown << TShownBox{message ? message->text() : ModalText(box), question};
        if (question)
            QTest::keyClick(box, Qt::Key_Y);
        else
            CloseLater(box);
    });
    // What the run windows logged: at a failed batch, where the user stops
    // the run (中止, yes to its question), and once it is over, where the
    // user closes the window.
    QStringList logged;
    const auto keepLog = [&logged](TfrmDDLExec *run) { logged << run->LogLines().join(QLatin1Char('\n')); };
    TRunWindowUser runWindows({.AtPause = TRunPause::Stop, .OnPause = keepLog, .OnOver = keepLog});
    // As the program shows them: the roads' errors in its message box.
    TzkApplication::SetExceptionHandler(nullptr);
    EditorServices().Message = TEditorServices::Defaults().Message;
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };
    zkOption.CloseDDL = true;

    const auto escOnRunWindow = []() -> TStopAction {
        return {QStringLiteral("ESC on the run window"), []() -> QString {
                    TfrmDDLExec *log = TfrmDDLExec::Current();
                    if (!log)
                        return QStringLiteral("no run window");
                    QTest::keyClick(log, Qt::Key_Escape);
                    return {};
                }};
    };

    TfrmJobList *jobs = TfrmJobList::ShowWindow(form);
    ASSERT_TRUE(jobs);
    auto *history = new TfrmJobHistory(form, QStringLiteral("売上集計バッチ"));
    // The generator's settings files go to a folder of the test's.
    QTemporaryDir data;
    const QString savedData = DataPath;
    DataPath = data.path() + QStringLiteral("/");
    const auto restoreData = qScopeGuard([&] { DataPath = savedData; });
    // The tool windows, opened once: a second one of a kind is refused.
    TfrmBackup *backup = TfrmBackup::ShowWindow(form, QStringLiteral("Sales"));
    TfrmRestore *restore = TfrmRestore::ShowWindow(form, QStringLiteral("InventoryDB"));
    TfrmAttach *attach = TfrmAttach::ShowWindow(form);
    TfrmDbList *databases = TfrmDbList::ShowWindow(form);
    TfrmStorage *storage = TfrmStorage::ShowWindow(form, QStringLiteral("SalesDB"));
    form->lstObject->ClearItems();
    form->lstObject->SetSelected(
        form->lstObject->AddItem(TzkListItem{
            QStringLiteral("Customers"), 45, {QStringLiteral("SalesDB"), QStringLiteral("dbo"), QString()}, {}}),
        true);
    TfrmGrant *grants = TfrmGrant::ShowWindow(form);
    ASSERT_TRUE(backup && restore && attach && databases && storage && grants);
    // The list read again first: a read on a dropped link left it empty.
    const auto chooseDatabase = [databases](const char *name) {
        databases->Reload();
        for (int i = 0; i < databases->lstDataBase->ItemCount(); ++i)
            databases->lstDataBase->SetSelected(i, databases->lstDataBase->Item(i).Caption == QLatin1String(name));
    };
    const auto chooseStorage = [storage](int page, const char *name) {
        storage->SetPage(page);
        storage->Reload();
        processEvents();
        for (int i = 0; i < storage->lstObject->ItemCount(); ++i)
            storage->lstObject->SetSelected(i, storage->lstObject->Item(i).Caption == QLatin1String(name));
    };
    // A command of the connection window on one row of Products' listed
    // objects.
    const auto runOnListed = [this](int image, const char *name, const char *action) {
        form->lstObject->ClearItems();
        form->lstObject->AddItem(
            TzkListItem{QLatin1String(name),
                        image,
                        {QStringLiteral("SalesDB"), QStringLiteral("dbo"), QString(), QStringLiteral("Products"),
                         QStringLiteral("Products"), QStringLiteral("Products")},
                        {}});
        form->lstObject->SelectAll();
        form->actObject->Find(QLatin1String(action))->trigger();
    };
    auto generator = std::make_unique<TfrmDataGenerate>(form);
    generator->Prepare(QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("Customers"));
    generator->LoadColumns();
    generator->show();
    TfrmTable *table = TfrmTable::Open(form, "SalesDB", "dbo", "Customers", omDefine, 0);
    ASSERT_TRUE(table);
    auto *job = qobject_cast<TfrmJob *>(
        form->OpenObject(97, QString(), QString(), QStringLiteral("売上集計バッチ"), omDefine, false, 0, QString()));
    ASSERT_TRUE(job);
    auto *schedule = qobject_cast<Tfrmjobschedule *>(form->OpenObject(
        117, QString(), QStringLiteral("12"), QStringLiteral("4時間ごと"), omDefine, false, 0, QString()));
    ASSERT_TRUE(schedule);
    processEvents();
    // Each change made again, the editor read back after the last one.
    const auto compileComment = [table] {
        table->grdColumn->SetCells(tgComment, 1, QStringLiteral("zk注釈"));
        table->SetModified(true);
        const auto reset = qScopeGuard([table] { table->SetModified(false); });
        table->Compile();
    };
    const auto compileDescription = [job] {
        job->txtDescription->setText(QStringLiteral("zk説明"));
        job->SetModified(true);
        const auto reset = qScopeGuard([job] { job->SetModified(false); });
        job->Compile();
    };

    // An editor changed and compiled, then closed however the compile ends
    // (a refused one throws); the change must leave it modified.
    const auto changeAndCompile = [](auto *editor, const auto &change) {
        ASSERT_TRUE(editor);
        const auto done = qScopeGuard([editor] {
            editor->SetModified(false);
            editor->close();
        });
        change(editor);
        ASSERT_TRUE(editor->Modified());
        editor->Compile();
    };

    // What the grant tool shows: the granted list, and the grid's boxes.
    const auto grantWindowShows = [grants] {
        QStringList out;
        for (int i = 0; i < grants->lstGrant->ItemCount(); ++i)
            out << grants->lstGrant->Item(i).Caption + QLatin1Char(' ') + grants->lstGrant->Item(i).SubItems.join(' ');
        for (int r = 1; r < grants->grdGrant->RowCount(); ++r)
            out << grants->grdGrant->Cells(0, r) + QLatin1Char(':') + grants->grdGrant->Cells(1, r)
                       + grants->grdGrant->Cells(2, r) + grants->grdGrant->Cells(3, r);
        return out;
    };
    QStringList grantsShown;

    struct TRoad
    {
        const char *name;
        QString pattern;  // a rule's pattern for the road's own statement
        const char *held; // a text of that statement, for ESC
        TRoadKind kind;
        QString committed; // the notice of its commit
        std::function<void()> run;
        std::function<TStopAction()> esc;
        bool manualCommit = false;
        // AutoTran off: the session commits each statement, and the user's
        // work is pending only inside a BEGIN TRAN of the user's own.
        bool autoTranOff = false;
        // What else the road shows at an outcome: its own report, what its
        // window keeps showing.
        std::function<void(TOutcome)> alsoShown = {};
        // Rules of its own, searched before the failing ones.
        QString rules = {};
    };
    const auto escOn = [](QWidget *w) { return [w] { return PressEscape(w); }; };
    const QString change = CommittedFirstText();
    QList<TRoad> roads = {
        {"SQL window",
         {},
         "UnitPrice = 0",
         TRoadKind::Reads,
         {},
         [&] { runUser(QStringLiteral("update dbo.Products set UnitPrice = 0 where ProductID = 102")); },
         escOn(sql)},
        {"SQL window in manual commit",
         {},
         "UnitPrice = 0",
         TRoadKind::Reads,
         {},
         [&] { runUser(QStringLiteral("update dbo.Products set UnitPrice = 0 where ProductID = 102")); },
         escOn(sql),
         true},
        {"job list read",
         {},
         "create table #zkCategorytemp",
         TRoadKind::ReadCommits,
         CommittedFirstText(QStringLiteral("ジョブ一覧の読み込み")),
         [&] { jobs->Reload(); },
         escOn(jobs)},
        {"job list read in manual commit",
         {},
         "create table #zkCategorytemp",
         TRoadKind::ReadCommits,
         CommittedFirstText(QStringLiteral("ジョブ一覧の読み込み")),
         [&] { jobs->Reload(); },
         escOn(jobs),
         true},
        {"job history read",
         QStringLiteral("from msdb\\.dbo\\.sysjobhistory as hist"),
         "from msdb.dbo.sysjobhistory",
         TRoadKind::Reads,
         {},
         [&] { history->Reload(); },
         escOn(history)},
        {"table editor コメント 作成", QStringLiteral("N'zk注釈'"), "N'zk注釈'", TRoadKind::CommitsFirst, change,
         compileComment, escOnRunWindow},
        {"table editor コメント 作成 in manual commit", QStringLiteral("N'zk注釈'"), "N'zk注釈'",
         TRoadKind::CommitsFirst, change, compileComment, escOnRunWindow, true},
        {"job editor 作成", QStringLiteral("N'zk説明'"), "N'zk説明'", TRoadKind::CommitsFirst, change,
         compileDescription, escOnRunWindow},
        {"user editor 作成", QStringLiteral("^ALTER USER \\[?app\\]? WITH DEFAULT_SCHEMA"), "ALTER USER",
         TRoadKind::CommitsFirst, change,
         [&] {
             changeAndCompile(TfrmObjectEditor::Open<TfrmUser>(form, "SalesDB", QString(), "app",
                                                               [](TfrmUser &u) { u.SetOpenMode(omDefine); }),
                              [](TfrmUser *user) { user->cmbDefSchema->setEditText(QStringLiteral("sales")); });
         },
         escOnRunWindow},
        {"role editor 作成", QStringLiteral("^ALTER ROLE \\[?r1\\]? ADD MEMBER \\[?u1\\]?"), "ADD MEMBER",
         TRoadKind::CommitsFirst, change,
         [&] {
             changeAndCompile(TfrmObjectEditor::Open<TfrmRole>(form, "SalesDB", "dbo", "r1"), [](TfrmRole *role) {
                 for (int r = 1; r < role->grdMember->RowCount(); ++r)
                     if (role->grdMember->Cells(0, r) == QLatin1String("u1"))
                         role->grdMember->SetChecked(2, r, true);
             });
         },
         escOnRunWindow},
        {"login editor 作成", QStringLiteral("^ALTER LOGIN \\[?app1\\]? WITH"), "ALTER LOGIN", TRoadKind::CommitsFirst,
         change,
         [&] {
             changeAndCompile(TfrmObjectEditor::Open<TfrmLogin>(form, QString(), QString(), QStringLiteral("app1")),
                              [](TfrmLogin *login) { login->cmbDatabase->setEditText(QStringLiteral("SalesDB")); });
         },
         escOnRunWindow},
        {"database editor 作成", QStringLiteral("^ALTER DATABASE \\[?Sales\\]? SET RECOVERY"), "SET RECOVERY",
         TRoadKind::CommitsFirst, change,
         [&] {
             changeAndCompile(
                 TfrmObjectEditor::Open<Tfrmdb>(form, QString(), QStringLiteral("sa"), QStringLiteral("Sales")),
                 [](Tfrmdb *db) {
                     db->cmbBkMode->setCurrentIndex(db->cmbBkMode->currentIndex() == 0 ? 2 : 0);
                     db->SetModified(true);
                 });
         },
         escOnRunWindow},
        {"backup", QStringLiteral("^BACKUP DATABASE \\[?Sales\\]?\\s"), "BACKUP DATABASE", TRoadKind::CommitsFirst,
         change, [&] { backup->Compile(); }, escOnRunWindow},
        {"backup in manual commit", QStringLiteral("^BACKUP DATABASE \\[?Sales\\]?\\s"), "BACKUP DATABASE",
         TRoadKind::CommitsFirst, change, [&] { backup->Compile(); }, escOnRunWindow, true},
        {"database list 縮小", QStringLiteral("dbcc shrinkdatabase \\(N'SalesDB'\\)"), "dbcc shrinkdatabase",
         TRoadKind::CommitsFirst, change,
         [&] {
             chooseDatabase("SalesDB");
             databases->actShrinkExecute();
         },
         [&] { return PressEscape(form); }},
        {"grant tool 実行", QStringLiteral("GRANT SELECT ON \\[?SalesDB\\]?\\.\\[?dbo\\]?\\.\\[?Customers\\]? TO"),
         "GRANT SELECT ON", TRoadKind::CommitsFirst, change,
         [&] {
             ASSERT_TRUE(grants->lstUser->ItemCount() > 0);
             grants->lstUser->ClearSelection();
             grants->lstUser->SetSelected(grants->lstUser->ItemCount() - 1, true);
             grants->grdGrant->SetChecked(1, int(grants->Privileges().indexOf(QStringLiteral("SELECT"))) + 1, true);
             grantsShown = grantWindowShows();
             grants->actExec->trigger();
         },
         [&] { return PressEscape(form); }},
        {"オプション OK",
         {},
         nullptr,
         TRoadKind::CommitsOnly,
         CommittedFirstText(QStringLiteral("オプションの適用")),
         [&] { TfrmOption::ShowWindow(); },
         {}},
        {"schedule editor 作成", QStringLiteral("sp_update_schedule @schedule_id = 12"), "sp_update_schedule",
         TRoadKind::CommitsFirst, change,
         [&] {
             schedule->spnSubdayInterval->setValue(schedule->spnSubdayInterval->value() == 5 ? 6 : 5);
             schedule->SetModified(true);
             const auto reset = qScopeGuard([&] { schedule->SetModified(false); });
             schedule->Compile();
         },
         escOnRunWindow},
        {"restore", QStringLiteral("^RESTORE DATABASE \\[?InventoryDB\\]?\\s"), "RESTORE DATABASE",
         TRoadKind::CommitsFirst, change,
         [&] {
             restore->grdBackupFile->SetCells(0, 0, QStringLiteral("C:\\Backup\\Sales.bak"));
             restore->LoadBackupSets();
             restore->cmbDatabase->setEditText(QStringLiteral("InventoryDB"));
             restore->DatabaseTyped->Flush();
             restore->chkOverWrite->setChecked(true);
             restore->btnExecClick();
         },
         escOnRunWindow},
        {"attach", QStringLiteral("sp_attach_db N'Sales'"), "sp_attach_db", TRoadKind::CommitsFirst, change,
         [&] {
             attach->txtMdfFile->setText(QStringLiteral("C:\\Data\\Sales.mdf"));
             attach->ReadPrimaryFile();
             attach->actExecExecute();
         },
         [&] { return PressEscape(form); }},
        {"database list 削除", QStringLiteral("drop database \\[?InventoryDB\\]?"), "drop database",
         TRoadKind::CommitsFirst, change,
         [&] {
             chooseDatabase("InventoryDB");
             databases->actDeleteExecute();
         },
         [&] { return PressEscape(form); }},
        {"database list デタッチ", QStringLiteral("sp_detach_db \\[?InventoryDB\\]?,"), "sp_detach_db",
         TRoadKind::CommitsFirst, change,
         [&] {
             chooseDatabase("InventoryDB");
             databases->actDetachExecute();
         },
         [&] { return PressEscape(form); }},
        {"database list オフライン", QStringLiteral("alter database \\[?InventoryDB\\]? set offline"), "set offline",
         TRoadKind::CommitsFirst, change,
         [&] {
             chooseDatabase("InventoryDB");
             databases->actOfflineExecute();
         },
         [&] { return PressEscape(form); }},
        {"database list オンライン", QStringLiteral("alter database \\[?InventoryDB\\]? set online"), "set online",
         TRoadKind::CommitsFirst, change,
         [&] {
             chooseDatabase("InventoryDB");
             databases->actOnlineExecute();
         },
         [&] { return PressEscape(form); }},
        {"connection window デタッチ", QStringLiteral("sp_detach_db \\[?InventoryDB\\]?,"), "sp_detach_db",
         TRoadKind::CommitsFirst, change,
         [&] {
             TzkTreeNode *node = form->lstTree->TopItem(0)->FindName(QStringLiteral("InventoryDB"), false);
             ASSERT_TRUE(node);
             form->lstTree->SetSelected(node);
             form->lstTree->OnContextPopup(QPoint(0, 0));
             form->popTree->close();
             form->actDetachExecute();
         },
         [&] { return PressEscape(form); }},
        {"storage window オフライン", QStringLiteral("modify file \\(name = SalesDB_fg1, OFFLINE\\)"),
         "SalesDB_fg1, OFFLINE", TRoadKind::CommitsFirst, change,
         [&] {
             chooseStorage(TfrmStorage::kFilePage, "SalesDB_fg1");
             storage->actOfflineExecute();
         },
         [&] { return PressEscape(form); }},
        // Filegroup changes, each sent as its own server state change.
        {"storage window 既定", QStringLiteral("modify filegroup \\[?FG1\\]? default"), "modify filegroup",
         TRoadKind::CommitsFirst, change,
         [&] {
             chooseStorage(TfrmStorage::kFileGroupPage, "FG1");
             storage->actDefaultExecute();
         },
         [&] { return PressEscape(form); }},
        {"storage window ファイルグループ 削除", QStringLiteral("remove filegroup \\[?ARCHIVE\\]?"), "remove filegroup",
         TRoadKind::CommitsFirst, change,
         [&] {
             chooseStorage(TfrmStorage::kFileGroupPage, "ARCHIVE");
             storage->actDeleteExecute();
         },
         [&] { return PressEscape(form); }},
        // A row run of the connection window's list, in the session's
        // transaction.
        {"index 再編成",
         QStringLiteral("alter index \\[IX_zk1\\]"),
         "alter index [IX_zk1]",
         TRoadKind::RunsRows,
         {},
         [&] { runOnListed(46, "IX_zk1", "actIndexReorganize"); },
         [&] { return PressEscape(form); }},
        {"generator テスト", QStringLiteral("^insert into \\[?dbo\\]?\\.\\[?datagen_Customers\\d{10}\\]?\\("),
         "datagen_Customers", TRoadKind::CommitsFirst, CommittedFirstText(QStringLiteral("データ生成のテスト")),
         [&] {
             generator->txtCount->setText(QStringLiteral("3"));
             generator->txtRecord->setText(QStringLiteral("3"));
             generator->btnTestClick();
         },
         [&] { return PressEscape(generator.get()); }},
        {"generator 実行",
         {},
         "insert into dbo.Customers(",
         TRoadKind::CommitsFirst,
         change,
         [&] {
             generator->txtCount->setText(QStringLiteral("3"));
             generator->btnExecClick();
         },
         [&] { return PressEscape(generator.get()); }},
        {"object paste",
         {},
         "CREATE VIEW",
         TRoadKind::RunCommits,
         CommittedFirstText(QStringLiteral("貼り付け")),
         [&] {
             TzkTreeNode *node = form->lstTree->TopItem(0)->FindName(QStringLiteral("SalesDB"), false);
             ASSERT_TRUE(node);
             form->lstTree->SetSelected(node);
             CopyObjectList = {TCopyObjectList{QStringLiteral("SalesDB"), QStringLiteral("sales"),
                                               QStringLiteral("vw_StaffSales"), 47, form}};
             form->actPasteExecute();
         },
         escOnRunWindow},
    };

    const auto roadNamed = [&roads](const char *name) -> TRoad & {
        const auto at = std::find_if(roads.begin(), roads.end(),
                                     [name](const TRoad &r) { return QLatin1String(r.name) == QLatin1String(name); });
        if (at == roads.end())
            throw std::logic_error(name);
        return *at;
    };
    // A link lost inside the batch: the outcome told first, and nothing
    // read on the link that is gone.
    for (const auto &[name, pattern, verb] :
         {std::tuple{"database list オフライン", "alter database \\[?InventoryDB\\]? set offline", "オフライン"},
          std::tuple{"database list オンライン", "alter database \\[?InventoryDB\\]? set online", "オンライン"}}) {
        TRoad &r = roadNamed(name);
        r.rules = QStringLiteral("rule regex: %1\n  if: dropped\n  drop: before the end of the batch\n")
                      .arg(QLatin1String(pattern));
        r.alsoShown = [&shown, verb](TOutcome o) {
            if (o != TOutcome::Dropped)
                return;
            QStringList texts;
            for (const TShownBox &b : shown)
                texts << b.text;
            const QString all = texts.join(QStringLiteral("\n---\n"));
            const auto report =
                std::find_if(shown.begin(), shown.end(), [](const TShownBox &b) { return !b.question; });
            ASSERT_NE(report, shown.end());
            // The summary first, naming the database whose change may have
            // run; the loss in the program's words, not the driver's.
            EXPECT_TRUE(report->text.startsWith(
                QStringLiteral(
                    "サーバーとの接続が切断されたため、%1になったかどうかを確認できないデータベースがあります。")
                    .arg(QString::fromUtf8(verb))))
                << all.toStdString();
            EXPECT_TRUE(report->text.contains(QStringLiteral("InventoryDB："))) << all.toStdString();
            EXPECT_FALSE(report->text.contains(QStringLiteral("FreeTDS"))) << all.toStdString();
            EXPECT_TRUE(report->text.contains(QStringLiteral("この SQL はサーバーで実行された可能性も")))
                << all.toStdString();
            EXPECT_EQ(shown.size(), qsizetype(1)) << all.toStdString();
        };
    }
    // A link lost with its statement's answer: the tool's own report says
    // the statement, sent outside a transaction, may have run, and what it
    // shows stays as it was.
    roadNamed("grant tool 実行").alsoShown = [&](TOutcome o) {
        if (o != TOutcome::Dropped)
            return;
        const auto report = std::find_if(shown.begin(), shown.end(), [](const TShownBox &b) { return !b.question; });
        ASSERT_NE(report, shown.end());
        // One headline: the end is not known.
        EXPECT_TRUE(report->text.startsWith(QStringLiteral("権限の付与が最後まで実行されたかどうかを確認できません。")))
            << report->text.toStdString();
        EXPECT_FALSE(report->text.contains(QStringLiteral("実行しましたが"))) << report->text.toStdString();
        EXPECT_FALSE(report->text.contains(QStringLiteral("処理を終えたオブジェクト"))) << report->text.toStdString();
        EXPECT_TRUE(
            report->text.contains(QStringLiteral("サーバーで実行された可能性も、実行されていない可能性もあります。\n"
                                                 "  GRANT SELECT ON ")))
            << report->text.toStdString();
        EXPECT_EQ(grantWindowShows(), grantsShown);
    };
    // Roads again with AutoTran off.
    for (const auto &[of, name] : {std::pair{"SQL window", "SQL window, AutoTran off"},
                                   std::pair{"job list read", "job list read, AutoTran off"},
                                   std::pair{"table editor コメント 作成", "table editor コメント 作成, AutoTran off"},
                                   std::pair{"database list 削除", "database list 削除, AutoTran off"},
                                   std::pair{"index 再編成", "index 再編成, AutoTran off"}}) {
        const auto at = std::find_if(roads.begin(), roads.end(),
                                     [of](const TRoad &r) { return QLatin1String(r.name) == QLatin1String(of); });
        ASSERT_NE(at, roads.end()) << of;
        TRoad road = *at;
        road.name = name;
        road.autoTranOff = true;
        roads << road;
    }
    // Every road of the table is one of the tests.
    ASSERT_EQ(roads.size(), qsizetype(std::size(kRoadNames)));
    const auto found = std::find_if(roads.begin(), roads.end(), [](const TRoad &r) {
        return QLatin1String(r.name) == QLatin1String(GetParam().name);
    });
    ASSERT_NE(found, roads.end()) << GetParam().name;
    const TRoad &road = *found;
    // The row runs' reads of their rows.
    if (road.kind == TRoadKind::RunsRows) {
        ASSERT_TRUE(server.loadRulesText(QString::fromUtf8(kRowRunRules), QStringLiteral("row runs"), &error))
            << error.toStdString();
    }
    // The principal editors' catalogue.
    if (road.held == QLatin1String("ALTER USER") || road.held == QLatin1String("ALTER LOGIN")) {
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/editors/catalogue/user.rules", &error)) << error.toStdString();
    }
    if (road.held == QLatin1String("ALTER LOGIN")) {
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/editors/catalogue/user_login.rules", &error))
            << error.toStdString();
    }
    if (road.held == QLatin1String("ADD MEMBER")) {
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/editors/catalogue/role.rules", &error)) << error.toStdString();
    }
    // The database editor's catalogue, and its changes taken.
    if (road.held == QLatin1String("SET RECOVERY")) {
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/editors/database_sales.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule regex: (?s)^(ALTER DATABASE|USE )\n  rowcount: 0\n"),
                                         QStringLiteral("database changes"), &error))
            << error.toStdString();
    }
    if (!road.pattern.isEmpty()) {
        ASSERT_TRUE(server.loadRulesText(FailingRules(road.pattern), QString::fromUtf8(road.name), &error))
            << error.toStdString();
    }
    if (!road.rules.isEmpty()) {
        ASSERT_TRUE(server.loadRulesText(road.rules, QStringLiteral("own"), &error)) << error.toStdString();
    }
    // A paste's failures are a script run's, met in the script-run
    // cases above; here its commit at the end.
    const QList<TOutcome> outcomes = road.kind == TRoadKind::CommitsOnly || road.kind == TRoadKind::RunCommits
                                         ? QList<TOutcome>{TOutcome::Success}
                                         : QList<TOutcome>{TOutcome::Success, TOutcome::Refused, TOutcome::Deadlock,
                                                           TOutcome::Escape, TOutcome::Dropped};
    if (road.autoTranOff) {
        zkOption.AutoTran = false;
        form->dmSQLServer->ApplyAutoTran();
    }
    for (const bool pending : {true, false}) {
        for (const TOutcome o : outcomes) {
            SCOPED_TRACE(std::string(road.name) + ", " + (pending ? "the user's work pending" : "nothing pending")
                         + ", " + OutcomeName(o));
            // A session as the user left it, then the user's work.
            if (!connection->Connected())
                connection->Reconnect();
            connection->Rollback();
            if (road.manualCommit)
                connection->SetAutoCommit(false);
            runUser(o == TOutcome::Escape ? QStringLiteral("SET XACT_ABORT ON") : QStringLiteral("SET XACT_ABORT OFF"));
            connection->ExecSQL(QStringLiteral("exec zk_failure_")
                                + QLatin1String(o == TOutcome::Refused    ? "plain"
                                                : o == TOutcome::Deadlock ? "doomed"
                                                : o == TOutcome::Escape   ? "held"
                                                : o == TOutcome::Dropped  ? "dropped"
                                                                          : "none"));
            main->Action(QStringLiteral("actDBCommit"))->trigger();
            // AutoTran off holds no transaction of its own, after a
            // reconnection too.
            if (road.autoTranOff) {
                ASSERT_FALSE(connection->InTransaction());
            }
            if (pending) {
                if (road.autoTranOff)
                    runUser(QStringLiteral("begin tran"));
                runUser(kUserWork);
                ASSERT_EQ(server.fateOf(kUserWork), TdsLogEntry::Fate::Open);
            }
            takeTold();
            shown.clear();
            logged.clear();
            const qsizetype sentBefore = server.statements().size();
            const int pausesBefore = runWindows.Pauses();
            {
                std::optional<TStopWhenHeld> stop;
                if (o == TOutcome::Escape)
                    stop.emplace(HeldOn(server), QString::fromUtf8(road.held), road.esc());
                RunAsCommand(road.run);
            }
            // A failure only counts where the road's own statement met it:
            // a pattern the builder's text does not match would leave every
            // outcome a success.
            if (!road.pattern.isEmpty()) {
                const QRegularExpression own(road.pattern, QRegularExpression::CaseInsensitiveOption
                                                               | QRegularExpression::MultilineOption);
                const QStringList sent = server.statements().mid(sentBefore);
                EXPECT_TRUE(
                    std::any_of(sent.begin(), sent.end(), [&](const QString &t) { return own.match(t).hasMatch(); }))
                    << "the road's statement was not sent\n"
                    << sent.join(QStringLiteral("\n---\n")).toStdString();
            }
            const QStringList toldAfter = takeTold();
            QStringList texts = logged + toldAfter;
            for (const TShownBox &b : shown)
                texts << b.text;
            const QString all = texts.join(QStringLiteral("\n---\n"));

            // What the road should have told, by what became of the work.
            QString expected;
            TdsLogEntry::Fate fate = TdsLogEntry::Fate::Open;
            if (pending) {
                switch (road.kind) {
                case TRoadKind::CommitsFirst:
                case TRoadKind::CommitsOnly:
                    expected = road.committed;
                    fate = TdsLogEntry::Fate::Committed;
                    break;
                case TRoadKind::Reads:
                case TRoadKind::ReadCommits:
                case TRoadKind::RunCommits:
                    if (o == TOutcome::Deadlock || o == TOutcome::Escape) {
                        expected = EDBError::TransactionEndedText();
                        fate = TdsLogEntry::Fate::RolledBack;
                    } else if (o == TOutcome::Dropped) {
                        expected = kLossLine;
                        fate = TdsLogEntry::Fate::RolledBack;
                    } else if (o == TOutcome::Success && road.kind != TRoadKind::Reads) {
                        expected = road.committed;
                        fate = TdsLogEntry::Fate::Committed;
                    }
                    break;
                case TRoadKind::RunsRows:
                    // Only the server's end of the transaction takes the
                    // user's work.
                    if (o == TOutcome::Deadlock) {
                        expected = EDBError::TransactionEndedText();
                        fate = TdsLogEntry::Fate::RolledBack;
                    } else if (o == TOutcome::Dropped) {
                        expected = kLossLine;
                        fate = TdsLogEntry::Fate::RolledBack;
                    }
                    break;
                }
                EXPECT_EQ(server.fateOf(kUserWork), fate) << all.toStdString();
            }
            for (const QString &line : {kCommittedLine, EDBError::TransactionEndedText(),
                                        EDBError::TransactionEndNotKnownText(), kLossLine}) {
                // A command that commits first runs outside the user's
                // transaction: a loss its error tells is its own (a
                // change's, in its log and its message). So is the loss
                // of the user's own statement in the SQL window, and of a
                // row run's own rows.
                if (line == kLossLine && !expected.contains(line)
                    && (road.kind == TRoadKind::CommitsFirst || road.kind == TRoadKind::RunsRows
                        || road.held == QLatin1String("UnitPrice = 0")))
                    continue;
                EXPECT_EQ(Occurrences(texts, line), expected.contains(line) ? 1 : 0) << line.toStdString() << "\n"
                                                                                     << all.toStdString();
            }
            if (!expected.isEmpty()) {
                EXPECT_EQ(Occurrences(texts, expected), 1) << all.toStdString();
                // In the first message the road showed, or, when it showed
                // none (or the line is its run window's), on its own after.
                const auto first =
                    std::find_if(shown.begin(), shown.end(), [](const TShownBox &b) { return !b.question; });
                const bool inLog = Occurrences(logged, expected) == 1;
                const auto told = std::find_if(shown.begin(), shown.end(),
                                               [&](const TShownBox &b) { return b.text.contains(expected); });
                if (!inLog) {
                    ASSERT_NE(told, shown.end()) << all.toStdString();
                    EXPECT_FALSE(told->question) << all.toStdString();
                    if (told->text.startsWith(expected))
                        EXPECT_EQ(std::count_if(shown.begin(), told, [](const TShownBox &b) { return !b.question; }), 0)
                            << all.toStdString();
                    else
                        EXPECT_EQ(told, first) << all.toStdString();
                }
            }
            // A lost link is told in the program's words, and ends a run:
            // nothing of the rest is offered to go on a session without
            // what went before it.
            if (o == TOutcome::Dropped) {
                for (const char *driver : {"EOF", "Unknown error", "Communication link failure"})
                    EXPECT_FALSE(all.contains(QLatin1String(driver))) << all.toStdString();
                EXPECT_EQ(runWindows.Pauses(), pausesBefore) << "継続 offered after the link dropped\n"
                                                             << all.toStdString();
            }
            if (road.alsoShown)
                road.alsoShown(o);
            if (!connection->Connected())
                connection->Reconnect();
            connection->ExecSQL(QStringLiteral("exec zk_failure_none"));
            if (!connection->AutoCommit())
                connection->SetAutoCommit(true);
            runUser(QStringLiteral("SET XACT_ABORT OFF"));
            main->Action(QStringLiteral("actDBCommit"))->trigger();
            takeTold();
            shown.clear();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, EachRoadTest, testing::ValuesIn(kRoadNames), CaseId);

// --- A database that does not exist ----------------------------------------------------------
// SQL Server refuses the use of a database that does not exist (error 911,
// which FreeTDS reports under SQLSTATE 08004) and keeps the session and its
// transaction. On each road that enters a database, with the user's UPDATE
// pending, AutoTran on and off: the same session goes on, the UPDATE waits
// for the user's commit, and nothing tells of a lost link.
TEST_F(SessionTransactionTest, ADatabaseThatDoesNotExistIsRefusedWithTheSessionAndItsWorkKept)
{
    QString error;
    // InventoryDB dropped by another session after the lists were read.
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: exec zk_drop_inventorydb\n"
                                                    "  set: InventoryDB dropped\n  rowcount: 0\n"
                                                    "rule regex: ^\\s*use \\[?InventoryDB\\]?\\s*$\n"
                                                    "  if: InventoryDB dropped\n"
                                                    "  error: 911, 1, 16, 1, Database 'InventoryDB' does not exist. "
                                                    "Make sure that the name is entered correctly.\n"),
                                     QStringLiteral("gone"), &error))
        << error.toStdString();
    QTemporaryDir scripts;
    const QString path = scripts.filePath(QStringLiteral("run.sql"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("update dbo.Products set UnitPrice = 0 where ProductID = 102\r\n");
    }
    TfrmExecScript *runner = TfrmExecScript::ShowWindow(form);
    TfrmBackup *backup = TfrmBackup::ShowWindow(form, QStringLiteral("InventoryDB"));
    ASSERT_TRUE(runner && backup);
    processEvents();
    struct TRoad
    {
        const char *name;
        std::function<void()> run;
    };
    const TRoad roads[] = {
        {"SQL window use", [&] { runUser(QStringLiteral("use SaleDB")); }},
        {"script runner's database selection",
         [&] {
             runner->lstFile->ClearItems();
             runner->AddDroppedFiles({path});
             runner->cmbDatabase->setCurrentIndex(runner->cmbDatabase->findText(QStringLiteral("InventoryDB")));
             runner->ExecScripts();
             told << runner->txtLog->Lines()->GetTextStr();
         }},
        {"tree's selection of the database",
         [&] {
             TzkTreeNode *node = form->lstTree->TopItem(0)->FindName(QStringLiteral("InventoryDB"), false);
             ASSERT_TRUE(node);
             form->lstTree->SetSelected(node);
             form->ShowObject(false);
         }},
        {"backup window's ファイル・グループ", [&] { backup->rdoBackupType->Button(btFiles)->click(); }},
    };
    for (const bool autoTran : {true, false}) {
        zkOption.AutoTran = autoTran;
        form->dmSQLServer->ApplyAutoTran();
        for (const TRoad &road : roads) {
            SCOPED_TRACE(std::string(road.name) + (autoTran ? ", AutoTran on" : ", AutoTran off"));
            backup->rdoBackupType->Button(btFull)->click();
            if (!autoTran)
                runUser(QStringLiteral("begin tran"));
            runUser(kUserWork);
            connection->ExecSQL(QStringLiteral("exec zk_drop_inventorydb"));
            ASSERT_EQ(server.fateOf(kUserWork), TdsLogEntry::Fate::Open);
            takeTold();
            const qsizetype logged = server.log().size();
            RunAsCommand(road.run);
            const QStringList texts = takeTold();
            const QString all = texts.join(QStringLiteral("\n---\n"));
            const QList<TdsLogEntry> since = server.log().mid(logged);
            const QRegularExpression use(QStringLiteral("^\\s*use \\[?(SaleDB|InventoryDB)\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
            EXPECT_TRUE(std::any_of(since.begin(), since.end(), [&](const TdsLogEntry &e) {
                return use.match(e.text).hasMatch();
            })) << "the road entered no database";
            EXPECT_FALSE(std::any_of(since.begin(), since.end(), [](const TdsLogEntry &e) {
                return e.kind == TdsLogEntry::Login || e.kind == TdsLogEntry::Disconnect;
            })) << "the session was replaced";
            EXPECT_TRUE(connection->Connected());
            EXPECT_TRUE(connection->InTransaction());
            EXPECT_EQ(server.fateOf(kUserWork), TdsLogEntry::Fate::Open) << all.toStdString();
            EXPECT_FALSE(all.contains(QStringLiteral("切断"))) << all.toStdString();
            EXPECT_FALSE(all.contains(EDBError::TransactionEndedText())) << all.toStdString();
            EXPECT_TRUE(all.contains(QStringLiteral("does not exist"))) << all.toStdString();
            main->Action(QStringLiteral("actDBCommit"))->trigger();
            EXPECT_EQ(server.fateOf(kUserWork), TdsLogEntry::Fate::Committed);
            takeTold();
        }
    }
}

// --- A paste whose own commit fails ----------------------------------------------------------
// The paste's script runs in the session's transaction, AutoTran's here,
// with the user's UPDATE pending; its commit at the end is refused (the
// transaction left open), refused with the transaction doomed (the server
// rolls it back), or loses the link (the server committed). One box says
// the paste did not complete, with what became of it and the server's
// text; the rollback of the user's work is told once.
TEST_F(SessionTransactionTest, APasteWhoseCommitFailsSaysSoWithTheServersText)
{
    RegisterViewEditorWindows();
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: exec zk_doom_next_commit\n"
                                                    "  set: commit doomed\n  rowcount: 0\n"
                                                    "rule exact: COMMIT TRANSACTION\n"
                                                    "  if: commit doomed\n  clear: commit doomed\n"
                                                    "  dooms: uncommittable\n"
                                                    "  error: 3930, 1, 16, 1, The current transaction cannot be "
                                                    "committed and cannot support operations that write to the log "
                                                    "file. Roll back the transaction.\n"),
                                     QStringLiteral("doomed commit"), &error))
        << error.toStdString();
    TRunWindowUser runWindows;
    // The name box taken as it comes; every message kept.
    answerEveryBox();
    struct TCase
    {
        const char *name;
        const char *flag; // the procedure that sets the next COMMIT's fate
        QString head;     // the box's first line
        QString server;   // of the error that follows it
        TdsLogEntry::Fate fate;
    };
    const TCase cases[] = {
        {"refused", "exec demo_refuse_next_commit",
         QStringLiteral(
             "貼り付けを完了できませんでした。貼り付けたオブジェクトはコミットされないまま、トランザクションに"
             "残っています。"),
         QStringLiteral("The commit was refused"), TdsLogEntry::Fate::Open},
        {"refused and rolled back", "exec zk_doom_next_commit",
         QStringLiteral(
             "貼り付けに失敗しました。コミットできなかったため、貼り付けたオブジェクトはロールバックされました。"),
         QStringLiteral("The current transaction cannot be committed"), TdsLogEntry::Fate::RolledBack},
        {"the link dropped", "exec demo_drop_next_commit", QStringLiteral("貼り付けを完了できませんでした。"),
         QStringLiteral("コミットの実行中にサーバーとの接続が切断されました。"), TdsLogEntry::Fate::Committed},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (!connection->Connected())
            connection->Reconnect();
        runUser(kUserWork);
        connection->ExecSQL(QString::fromLatin1(c.flag));
        takeTold();
        RunAsCommand([&] {
            TzkTreeNode *node = form->lstTree->TopItem(0)->FindName(QStringLiteral("SalesDB"), false);
            ASSERT_TRUE(node);
            form->lstTree->SetSelected(node);
            CopyObjectList = {TCopyObjectList{QStringLiteral("SalesDB"), QStringLiteral("sales"),
                                              QStringLiteral("vw_StaffSales"), 47, form}};
            form->actPasteExecute();
        });
        const QStringList texts = takeTold();
        const QString all = texts.join(QStringLiteral("\n---\n"));
        const auto box =
            std::find_if(texts.begin(), texts.end(), [&](const QString &t) { return t.startsWith(c.head); });
        ASSERT_NE(box, texts.end()) << all.toStdString();
        EXPECT_EQ(Occurrences(texts, c.head), 1) << all.toStdString();
        EXPECT_TRUE(box->contains(c.server)) << all.toStdString();
        // What the server holds of the user's work and of the paste.
        EXPECT_EQ(server.fateOf(kUserWork), c.fate) << all.toStdString();
        EXPECT_EQ(server.fateOf(QStringLiteral("CREATE VIEW")), c.fate) << all.toStdString();
        EXPECT_EQ(Occurrences(texts, EDBError::TransactionEndedText()), c.fate == TdsLogEntry::Fate::RolledBack ? 1 : 0)
            << all.toStdString();
        EXPECT_EQ(Occurrences(texts, QStringLiteral("コミットの実行中にサーバーとの接続が切断されました。")),
                  c.fate == TdsLogEntry::Fate::Committed ? 1 : 0)
            << all.toStdString();
        EXPECT_EQ(connection->InTransaction(), c.fate == TdsLogEntry::Fate::Open);
        if (connection->Connected())
            connection->Rollback();
        takeTold();
    }
}

// --- AutoTran changed over a refused commit ---------------------------------------------------
// AutoTran is one setting for every session: a change that one session's
// refused COMMIT stops is not made at all. The sessions keep their mode and
// what their commits left open, the settings file keeps the old value, the
// box names the connection and says AutoTran stays; the sessions before it
// were committed, those after it are left alone. Through the options' OK
// and a settings import, AutoTran on and off.
TEST_F(SessionTransactionTest, AnAutoTranChangeOverARefusedCommitIsNotMade)
{
    auto *other =
        new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                       QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xE0FFE0, false);
    // Each session with its SQL window and the user's work in it; the
    // current connection's is committed first.
    struct TSession
    {
        TfrmObject *window;
        TfrmSQL *sql;
        QString work;
        TFDConnection *connection() const { return window->dmSQLServer->Connection; }
        void run(const QString &text) const
        {
            sql->fraMemo->txtSQL->Lines()->SetTextStr(text);
            sql->actExecExecute();
        }
    };
    const TSession one{form, sql, kUserWork};
    const TSession two{other, new TfrmSQL(other),
                       QStringLiteral("update dbo.Products set ProductName = N'zk other' where ProductID = 105")};
    ASSERT_TRUE(main->CurrentForm() == form || main->CurrentForm() == other);
    const TSession &first = main->CurrentForm() == form ? one : two;
    const TSession &second = main->CurrentForm() == form ? two : one;
    QTemporaryDir files;
    const auto importFile = [&files](bool autoTran) {
        QStringList lines;
        for (const QString &l : {QStringLiteral("Windows Registry Editor Version 5.00"), QString(),
                                 QStringLiteral("[HKEY_CURRENT_USER\\Software\\Quillmark\\ZKS25R]"),
                                 QStringLiteral("\"AutoTran\"=dword:0000000%1").arg(autoTran ? 1 : 0), QString()})
            lines << EncodeSettingsLine(l);
        const QString path = files.filePath(QStringLiteral("import.zkdat"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(SettingsFileBytes(lines));
        return path;
    };
    // The options dialog gets AutoTran switched and OK.
    bool switchTo = false;
    answerEveryBox([&switchTo](QWidget *box) {
        auto *options = qobject_cast<TfrmOption *>(box);
        if (!options)
            return false;
        options->chkAutoTran->setChecked(switchTo);
        options->btnOk->click();
        return true;
    });
    struct TCase
    {
        const char *name;
        bool autoTran; // before the change
        bool import;
        bool firstRefuses; // else the second session's commit is refused
    };
    const TCase cases[] = {
        {"オプション OK, AutoTran on to off, the second session refuses", true, false, false},
        {"オプション OK, AutoTran off to on, the current session refuses", false, false, true},
        {"設定の取込, AutoTran on to off, the current session refuses", true, true, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        zkOption.AutoTran = c.autoTran;
        for (const TSession *session : {&one, &two})
            session->window->dmSQLServer->ApplyAutoTran();
        StoreSettings();
        // The user's work in both sessions; one session's next COMMIT is
        // refused, the transaction left open.
        for (const TSession *session : {&one, &two}) {
            if (!c.autoTran)
                session->run(QStringLiteral("begin tran"));
            session->run(session->work);
        }
        const TSession &refusing = c.firstRefuses ? first : second;
        const TSession &passed = c.firstRefuses ? second : first;
        refusing.connection()->ExecSQL(QStringLiteral("exec demo_refuse_next_commit"));
        takeTold();
        const qsizetype logged = server.log().size();
        switchTo = !c.autoTran;
        RunAsCommand([&] {
            if (c.import) {
                TfrmOptionMigration migration(main.get());
                migration.txtInputFile->setText(importFile(!c.autoTran));
                migration.ImportSettings();
            } else {
                TfrmOption::ShowWindow();
            }
        });
        const QStringList texts = takeTold();
        const QString all = texts.join(QStringLiteral("\n---\n"));
        const QString kept = AutoTranKeptText(ConnectionName(refusing.connection()), c.autoTran);
        const auto box = std::find_if(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(kept); });
        ASSERT_NE(box, texts.end()) << all.toStdString();
        EXPECT_TRUE(box->contains(QStringLiteral("The commit was refused"))) << all.toStdString();
        EXPECT_EQ(Occurrences(texts, kept), 1) << all.toStdString();
        // The commit made before the refused one is told as the other
        // connection's, by its name: the box is about the refusing one.
        if (!c.firstRefuses) {
            const QString committed =
                CommittedFirstText(c.import ? QStringLiteral("設定の取込") : QStringLiteral("オプションの適用"));
            EXPECT_TRUE(box->contains(committed + QLatin1Char('\n') + ConnectionNameLine(passed.connection())))
                << all.toStdString();
        }
        // The setting, every session's mode and the file keep the old value.
        EXPECT_EQ(zkOption.AutoTran, c.autoTran);
        for (const TSession *session : {&one, &two})
            EXPECT_EQ(session->connection()->AutoTran(), c.autoTran);
        RegistryStore::resetAll();
        ASSERT_TRUE(zkReg->OpenKey(ZK_REG_ROOT, false));
        EXPECT_EQ(zkReg->GetBool(QStringLiteral("AutoTran"), !c.autoTran), c.autoTran);
        zkReg->CloseKey();
        // The refusing session's work waits in its transaction; the
        // session before it was committed, the one after it left alone.
        EXPECT_TRUE(refusing.connection()->InTransaction());
        EXPECT_EQ(server.fateOf(refusing.work), TdsLogEntry::Fate::Open);
        EXPECT_EQ(server.fateOf(passed.work), c.firstRefuses ? TdsLogEntry::Fate::Open : TdsLogEntry::Fate::Committed);
        const QList<TdsLogEntry> since = server.log().mid(logged);
        EXPECT_EQ(std::count_if(since.begin(), since.end(),
                                [](const TdsLogEntry &e) { return e.text == QStringLiteral("COMMIT TRANSACTION"); }),
                  c.firstRefuses ? 1 : 2);
        // The refusing session's next statement joins its open transaction,
        // in its mode; the user's commit keeps it all.
        refusing.run(kNextWork);
        EXPECT_EQ(server.fateOf(kNextWork), TdsLogEntry::Fate::Open);
        for (const TSession *session : {&one, &two})
            session->connection()->Commit(TFDTestCommit::Key());
        for (const QString &work : {kNextWork, one.work, two.work})
            EXPECT_EQ(server.fateOf(work), TdsLogEntry::Fate::Committed) << work.toStdString();
        takeTold();
    }
}

} // namespace
