// The commit a command makes before it runs, through the real driver
// against the test server: the commit of the user's work is the user's
// work, whatever the server does with it.

#include "connection/commitfirst.h"
#include "platform/db/dbquery.h"
#include "tds/tdsserver.h"

#include <gtest/gtest.h>

namespace {

const char *const kCommitFirstRules = R"(
rule exact: update jinji set a = 1
  rowcount: 3
rule exact: exec zk_doom_commit
  set: doom commit
  rowcount: 0
rule exact: exec zk_deadlock_commit
  set: deadlock commit
  rowcount: 0
rule exact: COMMIT TRANSACTION
  if: doom commit
  clear: doom commit
  dooms: uncommittable
  error: 3930, 1, 16, 1, The current transaction cannot be committed and cannot support operations that write to the log file. Roll back the transaction.
rule exact: COMMIT TRANSACTION
  if: deadlock commit
  clear: deadlock commit
  dooms: transaction
  error: 1205, 51, 13, 1, Transaction (Process ID 52) was deadlocked on lock resources with another process and has been chosen as the deadlock victim. Rerun the transaction.
rule regex: ^tm commit
  if: deadlock commit
  clear: deadlock commit
  dooms: transaction
  error: 1205, 51, 13, 1, Transaction (Process ID 52) was deadlocked on lock resources with another process and has been chosen as the deadlock victim. Rerun the transaction.
rule exact: exec zk_command
  rowcount: 0
)";

// A refused commit, with the server ending the transaction (a doomed one
// at the end of its COMMIT's batch, a deadlock at the commit): the command
// sends nothing of its own, and the one word on the user's work is that it
// was rolled back, never taken for the command's own end nor told as
// committed. With AutoTran on, off (the user's own BEGIN TRAN) and in
// manual commit (the driver's commit).
TEST(CommitFirstServerTest, ARefusedCommitStopsTheCommandAndTellsTheRollbackOnce)
{
    TdsServer server;
    QString error;
    ASSERT_TRUE(server.loadRulesText(QString::fromUtf8(kCommitFirstRules), QStringLiteral("commit first"), &error))
        << error.toStdString();
    ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
    TFDConnection con;
    TFDConnectionParams &p = con.Params();
    p.SetValue("Server", QStringLiteral("127.0.0.1,%1").arg(server.port()));
    p.SetValue("User_Name", "sa");
    p.SetValue("Password", "x");
    p.SetValue("Database", "master");
    ASSERT_NO_THROW(con.Open());
    TFDQuery user;
    user.SetConnection(&con);
    user.SetUserSql(true);

    enum class Session { AutoTran, UsersBegin, ManualCommit };
    const struct
    {
        const char *name;
        Session session;
        const char *refusal;
        int number;
    } cases[] = {
        {"AutoTran on, a doomed COMMIT", Session::AutoTran, "exec zk_doom_commit", 3930},
        {"AutoTran on, a deadlock at the COMMIT", Session::AutoTran, "exec zk_deadlock_commit", 1205},
        {"AutoTran off, the user's BEGIN TRAN, a doomed COMMIT", Session::UsersBegin, "exec zk_doom_commit", 3930},
        {"AutoTran off, manual commit, a deadlock at the driver's commit", Session::ManualCommit,
         "exec zk_deadlock_commit", 1205},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        con.SetAutoTran(c.session == Session::AutoTran);
        if (c.session == Session::ManualCommit)
            con.SetAutoCommit(false);
        else if (c.session == Session::UsersBegin)
            user.ExecSQL(QStringLiteral("begin tran"));
        user.ExecSQL(QStringLiteral("update jinji set a = 1"));
        user.ExecSQL(QString::fromUtf8(c.refusal));
        ASSERT_TRUE(con.HoldsWork());
        TFDConnection::TakeAllNotices();
        const qsizetype commands = server.statements().count(QStringLiteral("exec zk_command"));
        try {
            const TCommitFirst first(&con, QStringLiteral("zk の実行"));
            con.ExecSQL(QStringLiteral("exec zk_command"));
            FAIL() << "the command ran after a refused commit";
        } catch (const EDBError &e) {
            EXPECT_EQ(e.Number(), c.number) << e.what();
            EXPECT_TRUE(e.TransactionEnded());
        }
        EXPECT_EQ(server.statements().count(QStringLiteral("exec zk_command")), commands);
        EXPECT_EQ(server.fateOf(QStringLiteral("update jinji set a = 1")), TdsLogEntry::Fate::RolledBack);
        QStringList told;
        for (const TFDNotice &n : TFDConnection::TakeAllNotices())
            told << n.Text;
        EXPECT_EQ(told, QStringList{EDBError::TransactionEndedText()});
        EXPECT_FALSE(con.InTransaction());
        // The session goes on: a next command commits nothing and runs.
        {
            const TCommitFirst first(&con, QStringLiteral("zk の実行"));
            con.ExecSQL(QStringLiteral("exec zk_command"));
        }
        EXPECT_TRUE(TFDConnection::TakeAllNotices().isEmpty());
        con.SetAutoTran(false);
        con.SetAutoCommit(true);
    }
}

} // namespace
