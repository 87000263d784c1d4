// The job list through the real driver against the test server, with the
// automatic transaction on.

#include "connection/testhelpers.h"

#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "jobs/fjoblist.h"
#include "tds/tdsserver.h"
#include "support/testcommit.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Runs the job list window over a real connection to a test server held by the fixture, then reads
// that server's log to check the order of batches and transaction statements. Server and saved
// options are members, so both outlive the main window, which TearDown destroys itself.
class JobListServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        // zkOption is global, so the whole value is kept here and put back in TearDown; otherwise
        // the automatic transaction would carry over into later tests of the same process.
        savedOption = zkOption;
        zkOption.AutoTran = true;
        zkOption.Progress = false;
    }
    void TearDown() override
    {
        zkOption = savedOption;
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    TfrmObject *connect()
    {
        // A failure is added by hand and told by a null return, because gtest's ASSERT macros need
        // a void function. Callers must check the result.
        QString error;
        if (!server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error) || !server.start(0, &error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        auto *form =
            new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                           QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        processEvents();
        return form;
    }
    QStringList conversation() const
    {
        QStringList out;
        // Batches and RPC calls stay in log order, so indexes into the result can be compared as
        // positions in time.
        for (const TdsLogEntry &e : server.log()) {
            if (e.kind == TdsLogEntry::Batch || e.kind == TdsLogEntry::Rpc)
                out << e.text.trimmed();
        }
        return out;
    }

    TdsServer server;
    TzkOption savedOption;
};

// The list's batch leaves a temporary table's transaction, so the list
// commits after it; the automatic transaction then begins again ahead of
// the next statement (the schedules' read), after the first load and a
// reload; a load with none open gets it ahead of its batch, also when the
// server refuses the batch.
TEST_F(JobListServerTest, EveryLoadLeavesTheAutomaticTransactionOpen)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    TFDConnection *connection = form->dmSQLServer->Connection;
    ASSERT_TRUE(connection->InTransaction());
    TfrmJobList *w = nullptr;
    struct Case
    {
        const char *name;
        std::function<void()> run;
        bool listed;
    };
    // The cases depend on their order: the first sets w, and the two reloads use that window.
    const Case cases[] = {
        {"first load", [&] { w = TfrmJobList::ShowWindow(form); }, true},
        {"reload", [&] { w->Reload(); }, true},
        {"refused reload with no transaction open",
         [&] {
             QString error;
             ASSERT_TRUE(server.loadRulesText(
                 "rule contains: create table #zkCategorytemp\n"
                 "  error: 229, 5, 14, 1, The EXECUTE permission was denied on the object 'sp_help_category'.\n",
                 QStringLiteral("refused"), &error))
                 << error.toStdString();
             // The commit leaves no transaction open, and clearing the log after it keeps this
             // COMMIT out of the conversation.
             connection->Commit(TFDTestCommit::Key());
             server.clearLog();
             // Registered ahead of the reload, since the error box is modal and Reload would wait
             // in it for a click.
             WhenModal([](QWidget *box) { box->findChild<QPushButton *>(QStringLiteral("OK"))->click(); });
             w->Reload();
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearLog();
        c.run();
        processEvents();
        ASSERT_TRUE(w);
        const QStringList said = conversation();
        qsizetype batch = -1;
        for (qsizetype i = 0; i < said.size() && batch < 0; ++i) {
            if (said[i].startsWith(QLatin1String("set nocount on if object_id('tempdb..#zkCategorytemp')")))
                batch = i;
        }
        const qsizetype begin = said.lastIndexOf(QStringLiteral("BEGIN TRANSACTION"));
        ASSERT_GE(batch, 0) << said.join("\n---\n").toStdString();
        if (!c.listed) {
            EXPECT_EQ(begin, batch - 1) << said.join("\n---\n").toStdString();
        }
        if (c.listed) {
            // The search starts at the batch, so an earlier commit does not count. Batch, COMMIT
            // and BEGIN at 0, 1 and 2 pass; a missing COMMIT gives -1 and fails.
            const qsizetype commit = said.indexOf(QStringLiteral("COMMIT TRANSACTION"), batch);
            EXPECT_GT(commit, batch);
            EXPECT_GT(begin, commit);
        }
        EXPECT_TRUE(connection->InTransaction());
    }
}

} // namespace
