// The tool lists' reads failing, through the real driver against the test
// server on the demo catalogue: each list's own statement refused, chosen
// as a deadlock victim, cut by a dropped link, or stopped with ESC and read
// again; the job list's commit after its read refused, or ended by a
// deadlock. With AutoTran on and in manual commit, with the user's UPDATE
// pending in the SQL window and without. Each failure is told in its own
// words in one box, what became of the user's work once, and the session
// holds the work as the server does.

#include "connection/testhelpers.h"
#include "common/untoldnotices.h"

#include "admin/fbackup.h"
#include "admin/fdblist.h"
#include "admin/fstorage.h"
#include "admin/fuserlist.h"
#include "connection/commitfirst.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "core/zkoption.h"
#include "editors/fobjecteditor.h"
#include "jobs/fjobhistory.h"
#include "jobs/fjoblist.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fsql.h"
#include "support/failingrules.h"
#include "support/settle.h"
#include "support/stop/stopwhenheld.h"
#include "tds/tdsserver.h"

#include <QAction>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

const QString kUserWork = QStringLiteral("update dbo.Products set ProductName = N'zk' where ProductID = 101");
const QString kRights = QStringLiteral("権限が不足している為、情報を表示する事が出来ません。");
const QString kLost = QStringLiteral("サーバーとの接続が切断されたため、情報を表示する事が出来ません。");
const QString kDeadlock = QStringLiteral("デッドロックが発生したため、情報を表示する事が出来ません。");
const QString kCommitRefused =
    QStringLiteral("情報は読み込みましたが、読み込み後のコミットがサーバーに拒否されました。");
// What becomes of the user's work, each told once where it happened.
const QString kWorkLost = QStringLiteral("確定していない変更は失われています");

// The session's flags of the failing rules, set by reads, which are no
// work in the transaction; and the job list's commit refused, left open or
// ended by a deadlock.
const char *const kRules = R"(
rule exact: select 'zk fails', 'plain'
  set: plain
  result: a int
  row: 1
rule exact: select 'zk fails', 'doomed'
  set: doomed
  result: a int
  row: 1
rule exact: select 'zk fails', 'held'
  set: held
  result: a int
  row: 1
rule exact: select 'zk fails', 'dropped'
  set: dropped
  result: a int
  row: 1
rule exact: select 'zk fails', 'none'
  clear: plain
  clear: doomed
  clear: held
  clear: dropped
  result: a int
  row: 1
rule exact: select 'zk commit', 'refused'
  set: commit refused
  result: a int
  row: 1
rule exact: select 'zk commit', 'doomed'
  set: commit doomed
  result: a int
  row: 1
rule exact: select 'zk commit', 'dropped'
  set: commit dropped
  result: a int
  row: 1
rule exact: COMMIT TRANSACTION
  if: commit refused
  clear: commit refused
  error: 50000, 1, 16, 1, The commit was refused.
rule regex: ^tm commit
  if: commit refused
  clear: commit refused
  error: 50000, 1, 16, 1, The commit was refused.
rule exact: COMMIT TRANSACTION
  if: commit doomed
  clear: commit doomed
  dooms: transaction
  error: 1205, 51, 13, 1, Transaction (Process ID 52) was deadlocked on lock resources with another process and has been chosen as the deadlock victim. Rerun the transaction.
rule regex: ^tm commit
  if: commit doomed
  clear: commit doomed
  dooms: transaction
  error: 1205, 51, 13, 1, Transaction (Process ID 52) was deadlocked on lock resources with another process and has been chosen as the deadlock victim. Rerun the transaction.
rule exact: COMMIT TRANSACTION
  if: commit dropped
  clear: commit dropped
  drop
rule regex: ^tm commit
  if: commit dropped
  clear: commit dropped
  drop
)";

enum class TOutcome { Refused, Deadlock, Dropped, Escape, CommitRefused, CommitDeadlock };

const char *OutcomeName(TOutcome o)
{
    switch (o) {
    case TOutcome::Refused: return "refused";
    case TOutcome::Deadlock: return "a deadlock victim";
    case TOutcome::Dropped: return "the link dropped";
    case TOutcome::Escape: return "ESC, then 最新";
    case TOutcome::CommitRefused: return "the commit after the read refused";
    case TOutcome::CommitDeadlock: return "the commit after the read a deadlock victim";
    }
    return "";
}

// A list as the test drives it.
struct TListCase
{
    const char *id;
    const char *name;
    const char *pattern; // a regex of the list's failing statement
    const char *held;    // a text of it, for ESC
    bool commits;        // the list commits after its read (the job list)
};

const TListCase kLists[] = {
    {"JobList", "job list", "select job\\.name, SUSER_SNAME\\(job\\.owner_sid\\)",
     "select job.name, SUSER_SNAME(job.owner_sid)", true},
    {"JobHistory", "job history", "exec msdb\\.dbo\\.sp_help_job @execution_status = 0",
     "exec msdb.dbo.sp_help_job @execution_status = 0", false},
    {"UserList", "user list", "select u\\.name, db_name\\(\\), suser_sname\\(u\\.sid\\)",
     "select u.name, db_name(), suser_sname(u.sid)", false},
    {"FileGroups", "storage window, file groups", "from sysfilegroups a", "from sysfilegroups a", false},
    {"Files", "storage window, files", "from master\\.sys\\.master_files\\s+where database_id",
     "from master.sys.master_files", false},
};

void PrintTo(const TListCase &c, std::ostream *os)
{
    *os << c.name;
}

// The demo catalogue, the rules above and `more`; a connection window with
// its SQL window; every box's text kept, the box closed.
class ListFailureBase : public ShownMainWindowTest
{
protected:
    void start(const QString &more)
    {
        saved = zkOption;
        zkOption.AutoTran = true;
        zkOption.KeepAliveEnabled = false;
        zkOption.Progress = false;
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/admin/backup_restore.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.loadRulesText(QString::fromUtf8(kRules) + more, QStringLiteral("failures"), &error))
            << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        connection = form->dmSQLServer->Connection;
        sql = new TfrmSQL(form);
        // The application's own error box, which takes the notices of the
        // user's work with it, as the program shows them.
        TzkApplication::SetExceptionHandler(nullptr);
        boxes = EveryModal(form, [this](QWidget *box, const QString &text) {
            told << text;
            CloseLater(box);
        });
    }
    void TearDown() override
    {
        ExpectNoticesTold();
        zkOption = saved;
        main.reset();
        ShownMainWindowTest::TearDown();
    }

    void runUser(const QString &text)
    {
        sql->fraMemo->txtSQL->Lines()->SetTextStr(text);
        sql->actExecExecute();
    }
    // The boxes shown since the last call, the ones of their own after the
    // command included.
    QStringList takeTold()
    {
        SettleRoad(QStringLiteral("the list's read"));
        QStringList out = told + ShownExceptions();
        told.clear();
        ShownExceptions().clear();
        return out;
    }
    void flag(const char *kind, const char *value)
    {
        TFDQuery q;
        q.SetConnection(connection);
        q.Open(QStringLiteral("select '%1', '%2'").arg(QLatin1String(kind), QLatin1String(value)));
    }

    TdsServer server;
    TzkOption saved;
    TfrmObject *form = nullptr;
    TFDConnection *connection = nullptr;
    TfrmSQL *sql = nullptr;
    QTimer *boxes = nullptr;
    QStringList told;
};

class ListFailureTest
    : public ListFailureBase
    , public testing::WithParamInterface<TListCase>
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        // The link goes at the list's statement, whatever came before it in
        // its batch (a plain drop after a use line reads as a batch that
        // returned nothing).
        const QString pattern = QLatin1String(GetParam().pattern);
        start(QStringLiteral("rule regex: %1\n  if: dropped\n  drop: before the end of the batch\n").arg(pattern)
              + FailingRules(pattern));
    }
};

int Occurrences(const QStringList &texts, const QString &line)
{
    int n = 0;
    for (const QString &t : texts)
        n += int(t.count(line));
    return n;
}

TEST_P(ListFailureTest, EachFailureIsToldInItsOwnWordsOnce)
{
    const TListCase &list = GetParam();
    // The window, read once, and its read again as 最新 does.
    std::function<void()> reload;
    std::function<int()> rows;
    QWidget *window = nullptr;
    if (QLatin1String(list.id) == QLatin1String("JobList")) {
        TfrmJobList *w = TfrmJobList::ShowWindow(form);
        window = w;
        reload = [w] { w->actRefresh->trigger(); };
        rows = [w] { return w->lstJob->ItemCount(); };
    } else if (QLatin1String(list.id) == QLatin1String("JobHistory")) {
        auto *w = new TfrmJobHistory(form, QString());
        window = w;
        reload = [w] { w->actRefresh->trigger(); };
        // The grid's rows besides the header and an empty one.
        rows = [w] { return w->grdJobHist->Cells(0, 1).isEmpty() ? 0 : w->grdJobHist->RowCount() - 1; };
    } else if (QLatin1String(list.id) == QLatin1String("UserList")) {
        TfrmUserList *w = TfrmUserList::ShowWindow(form, QStringLiteral("SalesDB"));
        // The users of SalesDB: a read after its database's use line.
        w->SetActiveTab(ptUser);
        window = w;
        reload = [w] { w->actRefresh->trigger(); };
        rows = [w] { return w->lstObject->ItemCount(); };
    } else {
        TfrmStorage *w = TfrmStorage::ShowWindow(form, QStringLiteral("SalesDB"));
        window = w;
        if (QLatin1String(list.id) == QLatin1String("Files"))
            w->SetPage(TfrmStorage::kFilePage);
        reload = [w] { w->actRefresh->trigger(); };
        rows = [w] { return w->lstObject->ItemCount(); };
    }
    ASSERT_TRUE(window);
    takeTold();
    RunAsCommand(reload);
    ASSERT_EQ(takeTold(), QStringList());
    const int listed = rows();
    ASSERT_GT(listed, 0);

    QList<TOutcome> outcomes{TOutcome::Refused, TOutcome::Deadlock, TOutcome::Dropped, TOutcome::Escape};
    if (list.commits)
        outcomes << TOutcome::CommitRefused << TOutcome::CommitDeadlock;
    for (const bool manualCommit : {false, true}) {
        for (const bool pending : {true, false}) {
            for (const TOutcome o : outcomes) {
                SCOPED_TRACE(std::string(list.name) + (manualCommit ? ", manual commit" : ", AutoTran on")
                             + (pending ? ", the user's work pending, " : ", nothing pending, ") + OutcomeName(o));
                // A session as the user left it, then the user's work.
                if (!connection->Connected())
                    connection->Reconnect();
                connection->Rollback();
                connection->SetAutoCommit(!manualCommit);
                flag("zk fails", "none");
                flag("zk fails", o == TOutcome::Refused    ? "plain"
                                 : o == TOutcome::Deadlock ? "doomed"
                                 : o == TOutcome::Escape   ? "held"
                                 : o == TOutcome::Dropped  ? "dropped"
                                                           : "none");
                main->Action(QStringLiteral("actDBCommit"))->trigger();
                if (pending) {
                    runUser(kUserWork);
                    ASSERT_EQ(server.fateOf(kUserWork), TdsLogEntry::Fate::Open);
                }
                if (o == TOutcome::CommitRefused || o == TOutcome::CommitDeadlock)
                    flag("zk commit", o == TOutcome::CommitRefused ? "refused" : "doomed");
                takeTold();
                {
                    std::optional<TStopWhenHeld> stop;
                    if (o == TOutcome::Escape)
                        stop.emplace(HeldOn(server), QLatin1String(list.held), PressEscape(window));
                    RunAsCommand(reload);
                    if (stop) {
                        EXPECT_EQ(stop->Failure(), QString());
                    }
                }
                QStringList texts = takeTold();
                const QString all = texts.join(QStringLiteral("\n---\n"));

                // The box of the outcome: its headline, with the server's
                // text where the server refused; the driver's own records of
                // a loss never.
                QString headline;
                QString serverText;
                switch (o) {
                case TOutcome::Refused: headline = kRights; break;
                case TOutcome::Deadlock:
                    headline = kDeadlock;
                    serverText = QStringLiteral("chosen as the deadlock victim");
                    break;
                case TOutcome::Dropped: headline = kLost; break;
                case TOutcome::Escape: break;
                case TOutcome::CommitRefused:
                    headline = kCommitRefused;
                    serverText = QStringLiteral("The commit was refused.");
                    break;
                case TOutcome::CommitDeadlock:
                    headline = kCommitRefused;
                    serverText = QStringLiteral("chosen as the deadlock victim");
                    break;
                }
                if (headline.isEmpty()) {
                    EXPECT_EQ(texts, QStringList());
                } else {
                    ASSERT_EQ(texts.size(), 1) << all.toStdString();
                    EXPECT_TRUE(texts.first().startsWith(headline)) << all.toStdString();
                    EXPECT_TRUE(texts.first().contains(serverText)) << all.toStdString();
                    EXPECT_FALSE(texts.first().contains(QStringLiteral("FreeTDS"))) << all.toStdString();
                }

                // What became of the user's work, told once with it.
                const bool rolledBack = o == TOutcome::Deadlock || o == TOutcome::CommitDeadlock;
                struct TWorkLine
                {
                    QString text;
                    bool told;
                };
                const TWorkLine lines[] = {
                    {EDBError::TransactionEndedText(), pending && rolledBack},
                    {kWorkLost, pending && o == TOutcome::Dropped},
                    {CommitRefusedWorkOpenText(), pending && o == TOutcome::CommitRefused},
                    {CommittedFirstText(QStringLiteral("ジョブ一覧の読み込み")), false},
                };
                for (const TWorkLine &l : lines)
                    EXPECT_EQ(Occurrences(texts, l.text), l.told ? 1 : 0) << l.text.toStdString() << '\n'
                                                                          << all.toStdString();
                if (pending) {
                    const TdsLogEntry::Fate fate =
                        rolledBack || o == TOutcome::Dropped ? TdsLogEntry::Fate::RolledBack : TdsLogEntry::Fate::Open;
                    EXPECT_EQ(server.fateOf(kUserWork), fate) << all.toStdString();
                }
                // The jobs read stay listed when only the commit after
                // them failed.
                if (o == TOutcome::CommitRefused || o == TOutcome::CommitDeadlock) {
                    EXPECT_EQ(rows(), listed);
                }

                // The next 最新: a stop left nothing that fails it (the
                // job list then commits the work, and says so); on the link
                // that is gone it says so again, in its own words.
                if (o == TOutcome::Escape || o == TOutcome::Dropped) {
                    if (o == TOutcome::Escape)
                        flag("zk fails", "none");
                    RunAsCommand(reload);
                    texts = takeTold();
                    if (o == TOutcome::Escape) {
                        EXPECT_EQ(texts, pending && list.commits
                                             ? QStringList{CommittedFirstText(QStringLiteral("ジョブ一覧の読み込み"))}
                                             : QStringList());
                        EXPECT_EQ(rows(), listed);
                    } else {
                        ASSERT_EQ(texts.size(), 1) << texts.join("\n---\n").toStdString();
                        EXPECT_TRUE(texts.first().startsWith(kLost)) << texts.first().toStdString();
                        // The work's loss was told once, by the read that met it.
                        EXPECT_EQ(Occurrences(texts, kWorkLost), 0) << texts.first().toStdString();
                    }
                }
            }
        }
    }
    if (!connection->Connected())
        connection->Reconnect();
    connection->Rollback();
    connection->SetAutoCommit(true);
}

INSTANTIATE_TEST_SUITE_P(Lists, ListFailureTest, testing::ValuesIn(kLists),
                         [](const testing::TestParamInfo<TListCase> &info) { return std::string(info.param.id); });

// The user list reads every database's users; the read of the first comes
// back whole, and the link goes right after it with the user's UPDATE
// pending. The next database's read meets the loss: it is told as the
// loss, with the work that went with it, never as a want of permission.
class UserListLostAfterReadTest : public ListFailureBase
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        start(QStringLiteral(R"(
rule exact: select 'zk fails', 'after'
  set: dropped after
  result: a int
  row: 1
rule regex: select u\.name, db_name\(\), suser_sname\(u\.sid\)
  if: dropped after
  clear: dropped after
  result: name nvarchar(128), db nvarchar(128), login nvarchar(128), default_schema_name nvarchar(128), create_date datetime
  row: N'zk_user', N'SalesDB', N'zk_login', N'dbo', '2024-01-01 00:00:00.000'
  drop
rule exact: select 'zk fails', 'cut'
  set: cut
  result: a int
  row: 1
rule regex: select u\.name, db_name\(\), suser_sname\(u\.sid\)
  if: cut
  clear: cut
  result: name nvarchar(128), db nvarchar(128), login nvarchar(128), default_schema_name nvarchar(128), create_date datetime
  row: N'zk_user', N'SalesDB', N'zk_login', N'dbo', '2024-01-01 00:00:00.000'
  drop: before the end of the result
)"));
    }
};

TEST_F(UserListLostAfterReadTest, TellsTheLossNotAWantOfPermission)
{
    TfrmUserList *w = TfrmUserList::ShowWindow(form, QStringLiteral("SalesDB"));
    ASSERT_TRUE(w);
    w->SetActiveTab(ptUser);
    // "(すべて)": one read a database.
    w->cmbDatabase->setCurrentIndex(0);
    ASSERT_GT(w->cmbDatabase->count(), 2);
    for (const auto &[manualCommit, keepAlive, cut] :
         {std::tuple{false, false, false}, std::tuple{true, false, false}, std::tuple{false, true, false},
          std::tuple{true, true, false}, std::tuple{false, false, true}, std::tuple{false, true, true}}) {
        SCOPED_TRACE(std::string(manualCommit ? "manual commit" : "AutoTran on")
                     + (keepAlive ? ", keep-alive on" : ", keep-alive off") + (cut ? ", the result cut" : ""));
        zkOption.KeepAliveEnabled = keepAlive;
        form->SetOptionKeepAlive();
        if (!connection->Connected())
            connection->Reconnect();
        connection->Rollback();
        connection->SetAutoCommit(!manualCommit);
        runUser(kUserWork);
        flag("zk fails", cut ? "cut" : "after");
        takeTold();
        RunAsCommand([w] { w->actRefresh->trigger(); });
        const QStringList texts = takeTold();
        const QString all = texts.join(QStringLiteral("\n---\n"));
        EXPECT_EQ(server.fateOf(kUserWork), TdsLogEntry::Fate::RolledBack);
        EXPECT_EQ(Occurrences(texts, kRights), 0) << all.toStdString();
        // The work went with the session: lost, or discarded where the link
        // came back at once.
        EXPECT_EQ(Occurrences(texts, kWorkLost)
                      + Occurrences(texts, QStringLiteral("コミットされていない変更は破棄されました。")),
                  1)
            << all.toStdString();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_TRUE(texts.first().startsWith(kLost)) << all.toStdString();
    }
    if (!connection->Connected())
        connection->Reconnect();
    connection->Rollback();
    connection->SetAutoCommit(true);
}

// A command whose commit ahead of it the server refuses sends nothing of
// its own and says so, in one box: the backup, the database list's
// オフライン and オンライン. The user's work stays open where the refusal
// left it so, or was rolled back where the server ended the transaction,
// told once either way. A link lost at that commit is a loss, not a
// refusal: the commit is told as not known, once.
class CommitFirstRefusedTest : public ListFailureBase
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        start(QString());
    }
};

TEST_F(CommitFirstRefusedTest, TheCommandSaysItDidNotRunAndWhatBecameOfTheWork)
{
    TEditorServices services = EditorServices();
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };
    const auto restore = qScopeGuard([&services] { EditorServices() = services; });
    TfrmBackup *backup = TfrmBackup::ShowWindow(form, QStringLiteral("Sales"));
    TfrmDbList *databases = TfrmDbList::ShowWindow(form);
    ASSERT_TRUE(backup && databases);
    takeTold();
    // On one database of the list: オンライン takes only one that is not
    // online (人事DB).
    const auto on = [databases](const char *name, QAction *action) {
        return [databases, name, action] {
            databases->Reload();
            for (int i = 0; i < databases->lstDataBase->ItemCount(); ++i)
                databases->lstDataBase->SetSelected(i,
                                                    databases->lstDataBase->Item(i).Caption == QString::fromUtf8(name));
            // As the menu shows it: enabled for the selection.
            databases->actObject->UpdateActions();
            action->trigger();
        };
    };
    struct TCommand
    {
        const char *name;
        std::function<void()> run;
        QString notRun;    // what the box says did not happen
        QString statement; // the command's own, never sent
    };
    const TCommand commands[] = {
        {"backup", [backup] { backup->Compile(); }, QStringLiteral("バックアップは実行していません。"),
         QStringLiteral("BACKUP DATABASE")},
        {"database list オフライン", on("InventoryDB", databases->actOffline),
         QStringLiteral("変更は実行していません。"), QStringLiteral("set offline")},
        {"database list オンライン", on("人事DB", databases->actOnline), QStringLiteral("変更は実行していません。"),
         QStringLiteral("set online")},
    };
    // How the commit ahead of the command ends: the server refuses it,
    // chooses it as a deadlock victim, or the link goes with it.
    enum class TCommitEnd { Refused, Deadlock, Dropped };
    for (const TCommand &command : commands) {
        for (const bool manualCommit : {false, true}) {
            for (const TCommitEnd end : {TCommitEnd::Refused, TCommitEnd::Deadlock, TCommitEnd::Dropped}) {
                const bool deadlock = end == TCommitEnd::Deadlock;
                SCOPED_TRACE(std::string(command.name) + (manualCommit ? ", manual commit" : ", AutoTran on")
                             + (deadlock                     ? ", the commit a deadlock victim"
                                : end == TCommitEnd::Refused ? ", the commit refused"
                                                             : ", the link dropped at the commit"));
                if (!connection->Connected())
                    connection->Reconnect();
                connection->Rollback();
                connection->SetAutoCommit(!manualCommit);
                runUser(kUserWork);
                flag("zk commit", deadlock ? "doomed" : end == TCommitEnd::Refused ? "refused" : "dropped");
                takeTold();
                const qsizetype sent = server.statements().size();
                RunAsCommand(command.run);
                const QStringList texts = takeTold();
                const QString all = texts.join(QStringLiteral("\n---\n"));
                ASSERT_EQ(texts.size(), 1) << all.toStdString();
                for (const QString &statement : server.statements().mid(sent))
                    EXPECT_FALSE(statement.contains(command.statement)) << statement.toStdString();
                if (end == TCommitEnd::Dropped) {
                    // A loss, not a refusal: whether the user's work was
                    // committed is not known, and said so.
                    EXPECT_FALSE(all.contains(QStringLiteral("拒否"))) << all.toStdString();
                    EXPECT_EQ(
                        Occurrences(texts, QStringLiteral("コミットの実行中にサーバーとの接続が切断されました。")), 1)
                        << all.toStdString();
                    continue;
                }
                EXPECT_TRUE(texts.first().startsWith(QStringLiteral("実行前のコミットがサーバーに拒否されたため、")
                                                     + command.notRun))
                    << all.toStdString();
                EXPECT_TRUE(texts.first().contains(deadlock ? QStringLiteral("chosen as the deadlock victim")
                                                            : QStringLiteral("The commit was refused.")))
                    << all.toStdString();
                EXPECT_EQ(Occurrences(texts, CommitRefusedWorkOpenText()), deadlock ? 0 : 1) << all.toStdString();
                EXPECT_EQ(Occurrences(texts, EDBError::TransactionEndedText()), deadlock ? 1 : 0) << all.toStdString();
                EXPECT_EQ(server.fateOf(kUserWork), deadlock ? TdsLogEntry::Fate::RolledBack : TdsLogEntry::Fate::Open);
            }
        }
    }
    connection->Rollback();
    connection->SetAutoCommit(true);
}

} // namespace
