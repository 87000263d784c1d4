#include "admin/fdblist.h"
#include "admin/fuserlist.h"

#include "connection/testhelpers.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "tds/tdsserver.h"

#include <QPushButton>

#include "core/modal.h"

// The lists through the real driver against the test server, AutoTran on.
class ListWindowServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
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
        QString error;
        if (!server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error) || !server.start(0, &error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        auto *form =
            new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                           QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        processEvents();
        server.clearLog();
        return form;
    }
    // The statements, in order.
    QStringList conversation() const
    {
        QStringList out;
        for (const TdsLogEntry &e : server.log()) {
            if (e.kind == TdsLogEntry::Batch || e.kind == TdsLogEntry::Rpc)
                out << e.text.trimmed();
        }
        return out;
    }

    TdsServer server;
    TzkOption savedOption;
};

TEST_F(ListWindowServerTest, TheDatabaseListThenAShrinkInItsTransactionFrame)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    TfrmDbList *w = TfrmDbList::ShowWindow(form);
    processEvents();
    ASSERT_EQ(w->lstDataBase->ItemCount(), 7);
    EXPECT_EQ(w->lstDataBase->Item(4).Caption, "SalesDB");
    EXPECT_EQ(w->lstDataBase->Item(4).SubItem(3), "4");
    EXPECT_EQ(w->lstDataBase->Item(6).ImageIndex, 118);

    w->lstDataBase->SetSelected(4, true);
    server.clearLog();
    // The question, then the report.
    WhenModal([](QWidget *box) {
        box->findChild<QPushButton *>(QStringLiteral("Yes"))->click();
        WhenModal([](QWidget *report) { report->findChild<QPushButton *>(QStringLiteral("OK"))->click(); });
    });
    w->actShrinkExecute();
    const QStringList said = conversation();
    const qsizetype commit = said.indexOf("COMMIT TRANSACTION");
    const qsizetype shrink = said.indexOf("use [SalesDB]\r\ndbcc shrinkdatabase (N'SalesDB') with no_infomsgs");
    const qsizetype begin = said.lastIndexOf("BEGIN TRANSACTION");
    ASSERT_GE(commit, 0) << said.join("\n---\n").toStdString();
    EXPECT_LT(commit, shrink);
    EXPECT_LT(shrink, begin);
    EXPECT_TRUE(form->dmSQLServer->Connection->InTransaction());
}

TEST_F(ListWindowServerTest, ThePrincipalListOfSalesDB)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    TfrmUserList *w = TfrmUserList::ShowWindow(form, QStringLiteral("SalesDB"));
    w->SetActiveTab(ptUser);
    processEvents();
    ASSERT_EQ(w->lstObject->ItemCount(), 4);
    EXPECT_EQ(w->lstObject->Item(0).ImageIndex, 3) << "the connection's own user";
    EXPECT_EQ(w->lstObject->Item(2).SubItems.mid(0, 3), (QStringList{"SalesDB", "demo_login", "sales"}));
}
