// The session's transaction as every window meets it, through the real
// driver against the test server on the demo catalogue: the user's own
// work left open in a SQL window, then one window's statement refused
// plainly, refused under the user's XACT_ABORT ON, chosen as a deadlock
// victim, or stopped with ESC under XACT_ABORT ON. Each cell checks what
// the server kept of the user's work, that the rollback is told exactly
// once where the server ended the transaction and never elsewhere, and that
// the session's transaction is there again for the next statement.

#include "connection/testhelpers.h"

#include "controls/rdata.h"
#include "controls/zkcomctrls.h"
#include "controls/zkdbgrid.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "editors/fobjecteditor.h"
#include "editors/schema/fsource.h"
#include "editors/table/ftable.h"
#include "editors/table/ftrigger.h"
#include "jobs/fjoblist.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fsql.h"
#include "support/stop/stopwhenheld.h"
#include "tds/tdsserver.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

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

// Each window's statement answers as the session's flag says: `plain`, `doomed`
// or `held` (set by "exec zk_failure_..." on the same session).
QString FailingRules(const QString &pattern, const QString &params = {})
{
    const QString head = QStringLiteral("rule regex: ") + pattern + QLatin1Char('\n')
                         + (params.isEmpty() ? QString() : QStringLiteral("  params: ") + params + QLatin1Char('\n'));
    return head
           + QStringLiteral("  if: doomed\n  dooms: transaction\n"
                            "  error: 1205, 51, 13, 1, Transaction (Process ID 52) was deadlocked on lock resources "
                            "with another process and has been chosen as the deadlock victim. Rerun the "
                            "transaction.\n")
           + head + QStringLiteral("  if: held\n  delay: 30000\n  rowcount: 1\n") + head
           + QStringLiteral("  if: plain\n  error: 547, 0, 16, 1, The statement conflicted with the CHECK "
                            "constraint \"CK_zk\".\n");
}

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
rule exact: exec zk_failure_none
  clear: plain
  clear: doomed
  clear: held
  rowcount: 0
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
        rules += FailingRules(QStringLiteral("CREATE PROCEDURE dbo\\.usp_RegisterOrder"));
        rules += FailingRules(QStringLiteral("CREATE TRIGGER \\[?dbo\\]?\\.\\[?trg_Orders_Audit"));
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
            if (text.contains(QStringLiteral("削除しますか")))
                QTest::keyClick(box, Qt::Key_Y);
            else
                box->close();
        });
    }
    void TearDown() override
    {
        EditorServices() = savedServices;
        zkOption = saved;
        main.reset();
        ShownMainWindowTest::TearDown();
    }

    // Runs the text in the SQL window, as the user's own SQL.
    void runUser(const QString &text)
    {
        sql->fraMemo->txtSQL->Lines()->SetTextStr(text);
        sql->actExecExecute();
    }
    // Every text the user was shown since the last call.
    QStringList takeTold()
    {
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

    TdsServer server;
    TzkOption saved;
    TEditorServices savedServices;
    TfrmObject *form = nullptr;
    TFDConnection *connection = nullptr;
    TfrmSQL *sql = nullptr;
    QTimer *boxes = nullptr;
    QStringList told;
};

TEST_F(SessionTransactionTest, EveryWindowMeetsEachKindOfFailureWithTheUsersWorkTold)
{
    // The windows, opened once.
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
        {{"job-list read", "create table #Categorytemp", EndedByTheServer, false},
         [&](TFailure f) {
             std::optional<TStopWhenHeld> stop;
             stopIf(stop, f, "create table #Categorytemp", jobs);
             jobs->Reload();
         }},
        {{"procedure source compile", "CREATE PROCEDURE", EndedUnlessGuarded, false},
         [&](TFailure f) { compile(procedure, procedureText, "CREATE PROCEDURE", f); }},
        {{"trigger source compile", "CREATE TRIGGER", EndedUnlessGuarded, false},
         [&](TFailure f) { compile(trigger, triggerText, "CREATE TRIGGER", f); }},
    };
    const TFailure failures[] = {TFailure::Plain, TFailure::XactAbort, TFailure::Deadlock, TFailure::Escape};
    for (const Window &w : windows) {
        for (const TFailure f : failures) {
            SCOPED_TRACE(std::string(w.c.name) + ", " + FailureName(f));
            // Manual commit as a paste leaves it, the driver's transaction
            // the outermost one.
            if (w.c.manualCommit) {
                connection->Commit();
                connection->SetAutoCommit(false);
            }
            runUser(f == TFailure::Plain || f == TFailure::Deadlock ? QStringLiteral("SET XACT_ABORT OFF")
                                                                    : QStringLiteral("SET XACT_ABORT ON"));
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
                EXPECT_EQ(std::count_if(pasted.begin(), pasted.end(),
                                        [](const TdsLogEntry &e) {
                                            return e.text.contains(QStringLiteral("@@OPTIONS & 16384"));
                                        }),
                          1);
                results->fraData->qryData->Cancel();
                EXPECT_EQ(fateOfParams(QStringLiteral("P0001")),
                          ended ? TdsLogEntry::Fate::RolledBack : TdsLogEntry::Fate::Open);
            }
            connection->ExecSQL(QStringLiteral("exec zk_failure_none"));
            processEvents();
            const QStringList shown = takeTold();
            EXPECT_EQ(server.fateOf(kUserWork), ended ? TdsLogEntry::Fate::RolledBack : TdsLogEntry::Fate::Open);
            EXPECT_EQ(timesTold(shown), ended ? 1 : 0) << shown.join(QStringLiteral("\n---\n")).toStdString();

            // The session's transaction is there for the next statement, and
            // commit ends it.
            // A paste under AutoTran switches the driver to manual commit
            // inside AutoTran's transaction, where the server kept it: two
            // levels, both ended by コミット.
            const int levels = !w.run && !w.c.manualCommit && !ended ? 2 : 1;
            runUser(kNextWork);
            EXPECT_EQ(server.fateOf(kNextWork), TdsLogEntry::Fate::Open);
            EXPECT_EQ(connection->TranCount(), levels);
            TFDQuery *count = form->OpenSQL(QStringLiteral("select @@trancount"));
            EXPECT_EQ(count->Fields(0)->AsInteger(), levels);
            count->Close();
            main->Action(QStringLiteral("actDBCommit"))->trigger();
            EXPECT_EQ(server.fateOf(kNextWork), TdsLogEntry::Fate::Committed);
            EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
            EXPECT_EQ(timesTold(takeTold()), 0);
            if (!connection->AutoCommit())
                connection->SetAutoCommit(true);
            runUser(QStringLiteral("SET XACT_ABORT OFF"));
            takeTold();
        }
    }
}

} // namespace
