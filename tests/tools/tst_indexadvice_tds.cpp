// The index adviser's plan reading through unixODBC and the FreeTDS driver
// against the test server: what the session receives and when.
#include "advicefixture.h"

#include "tds/tdsserver.h"

namespace {

// Each test gets its own server, logon form and adviser, built in that order because each is
// handed the one before it: the form needs the server's port, the host needs the form, the adviser
// needs the host. The server's log is the evidence the tests read, so a request that was sent and
// a request that was not can both be checked.
class IndexAdviceServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        // Taken before the first option changes, so TearDown puts back the process-wide options as
        // they were, including the keep-alive setting one test turns on.
        saved = zkOption;
        zkOption.UseLowerName = false;
        QString error;
        // All rules are in place before the server starts. A failed load ends SetUp here; TearDown
        // still runs and copes with the empty pointers.
        for (const QString &rules : {QStringLiteral(ZK_FIXTURES_DIR "/demo.rules"),
                                     QStringLiteral(ZK_SOURCE_DIR "/tests/tools/data/adviser.rules"),
                                     QStringLiteral(ZK_SOURCE_DIR "/tests/tools/data/adviser_example.rules")})
            ASSERT_TRUE(server.loadRules(rules, &error)) << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
        processEvents();
        host = std::make_unique<AdviserHost>(form);
        advice = std::make_unique<TIndexAdvice>(host.get());
        // Drops what the logon itself sent, so that requests() begins with the adviser's own first
        // batch.
        server.clearLog();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the adviser holds the host's pointer and the host holds the form,
        // which belongs to main.
        advice.reset();
        host.reset();
        zkOption = saved;
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    // The requests since the log was cleared: "batch: text" or "rpc: text".
    QStringList requests() const
    {
        QStringList out;
        for (const TdsLogEntry &e : server.log()) {
            if (e.kind == TdsLogEntry::Batch)
                out << QStringLiteral("batch: ") + e.text.trimmed();
            else if (e.kind == TdsLogEntry::Rpc)
                out << QStringLiteral("rpc: ") + e.text.trimmed();
        }
        return out;
    }
    // The messages shown while `run` runs, each with the request the server
    // had received last when it showed.
    QStringList messagesDuring(const std::function<void()> &run)
    {
        QStringList shown;
        // The handler runs while the box is still open, so the last request in the log is the one
        // that came before the message. Returning false leaves other windows unanswered.
        AnswerModals close([&](QWidget *w) {
            if (w->objectName() != QLatin1String("zkMessageDialog"))
                return false;
            const QStringList r = requests();
            shown << w->findChild<QLabel *>(QStringLiteral("Message"))->text() + QStringLiteral(" <- ")
                         + (r.isEmpty() ? QString() : r.last());
            CloseLater(w);
            return true;
        });
        run();
        return shown;
    }

    TdsServer server;
    TzkOption saved;
    TfrmObject *form = nullptr;
    std::unique_ptr<AdviserHost> host;
    std::unique_ptr<TIndexAdvice> advice;
};

TEST_F(IndexAdviceServerTest, TheStatementGoesAloneBetweenTheSwitchesAsPlainText)
{
    host->lines = QStringList{QStringLiteral("select * from T where A = 1 and B = 2 or C = 3")};
    EXPECT_TRUE(messagesDuring([this] { advice->actExecExecute(); }).isEmpty());
    const QStringList r = requests();
    // Four batches make up the plan reading and at least one more request follows it, so the first
    // four are compared exactly and the rest are left open.
    ASSERT_GE(r.size(), 5);
    // SQL Server wants SET SHOWPLAN_ALL alone in its batch, hence separate batches, and the
    // statement must arrive with nothing added before or after it.
    EXPECT_EQ(r.mid(0, 4),
              (QStringList{"batch: use [SalesDB]", "batch: set showplan_all on",
                           "batch: select * from T where A = 1 and B = 2 or C = 3", "batch: set showplan_all off"}));
    EXPECT_EQ(advice->PlanCost(), QStringLiteral("0.003283"));
    // A and B are joined by AND, so both column orders are proposed; C stands behind the OR and
    // gets an index of its own.
    EXPECT_EQ(AdviceLines(host->shown.Proposals), (QStringList{"T", "  idx_T|NONUNIQUE INDEX|A, B|未作成|SalesDB|dbo|T",
                                                               "  idx_T2|NONUNIQUE INDEX|B, A|未作成|SalesDB|dbo|T",
                                                               "  idx_T3|NONUNIQUE INDEX|C|未作成|SalesDB|dbo|T"}));
}

TEST_F(IndexAdviceServerTest, TheModeGoesOffAfterARefusedStatementBeforeTheMessage)
{
    host->lines = QStringList{QStringLiteral("select * from T where Missing = 1")};
    const QStringList shown = messagesDuring([this] { advice->actExecExecute(); });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.at(0).contains(QLatin1String("Invalid column name 'Missing'."))) << shown.at(0).toStdString();
    // The request noted with the message is already the switch back, so the user is never left
    // reading a box while the session is in plan mode.
    EXPECT_TRUE(shown.at(0).endsWith(QLatin1String("<- batch: set showplan_all off"))) << shown.at(0).toStdString();
    EXPECT_EQ(requests(), (QStringList{"batch: use [SalesDB]", "batch: set showplan_all on",
                                       "batch: select * from T where Missing = 1", "batch: set showplan_all off"}));
}

TEST_F(IndexAdviceServerTest, ALinkLostInPlanModeNeverRunsTheStatementOnANewLogon)
{
    zkOption.KeepAliveEnabled = true;
    form->SetOptionKeepAlive();
    // Without automatic reconnection the rest would pass without proving anything, since no new
    // logon could happen.
    ASSERT_TRUE(form->dmSQLServer->Connection->AutoReconnect());
    const int logins = int(server.logins().size());
    // The link breaks once the mode is on, just before the statement goes.
    host->onCheckBind = [this] { server.dropConnections(); };
    // Plan mode belongs to the session, so on a new logon this text would really delete rows
    // instead of returning a plan.
    host->lines = QStringList{QStringLiteral("delete from T where A = 1")};
    // Starts as true so that the false expected below must come from ExecutePlan.
    bool read = true;
    const QStringList shown = messagesDuring([&] { read = advice->ExecutePlan(); });
    EXPECT_FALSE(read);
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(int(server.logins().size()), logins);
    for (const QString &r : requests())
        EXPECT_FALSE(r.contains(QLatin1String("delete"), Qt::CaseInsensitive)) << r.toStdString();

    // Once the plan mode is over, the next statement may log on again.
    host->onCheckBind = nullptr;
    host->lines = QStringList{QStringLiteral("select * from T where A = 1 and B = 2 or C = 3")};
    // The reconnect notice is allowed but not required: with no message the loop checks nothing.
    for (const QString &m : messagesDuring([&] { read = advice->ExecutePlan(); }))
        EXPECT_TRUE(m.startsWith(QStringLiteral("接続が一度切断されましたが、再接続されました。"))) << m.toStdString();
    EXPECT_TRUE(read);
    EXPECT_EQ(int(server.logins().size()), logins + 1);
}

} // namespace
