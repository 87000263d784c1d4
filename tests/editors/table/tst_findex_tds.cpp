#include "editors/demoservertest.h"
#include "editors/refusedcompile.h"

#include "connection/fddlexec.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "editors/table/findex.h"
#include "sqleditor/zkmemo.h"
#include "support/runwindow/runwindowuser.h"
#include "tds/tdsserver.h"

#include <gtest/gtest.h>

// The index editor through the real driver and the real execution window
// against the test server's demo catalogue.
class IndexEditorServerTest : public DemoServerEditorTest
{
protected:
    void SetUp() override
    {
        DemoServerEditorTest::SetUp();
        saved = EditorServices();
        RegisterIndexEditorWindows();
        zkOption.CloseDDL = false;
        zkOption.AutoTran = false;
        zkOption.ShowStorageSource = false;
        EditorServices().Message = [this](const QString &text, int) {
            messages << text;
            return IDOK;
        };
        EditorServices().Preview = [this](QStringList &sql, const QString &, const QString &, const QString &) {
            previewed = sql;
            return true;
        };
    }
    void TearDown() override
    {
        EditorServices() = saved;
        CloseRunWindow();
        DemoServerEditorTest::TearDown();
    }
    // The batches of the change the server received, without the reads.
    QStringList changes() const
    {
        QStringList out;
        for (const QString &s : server.statements()) {
            const QString t = s.trimmed();
            if (t.startsWith(QLatin1String("IF EXISTS")) || t.startsWith(QLatin1String("CREATE"))
                || t.startsWith(QLatin1String("ALTER INDEX")))
                out << t;
        }
        return out;
    }
    TEditorServices saved;
    QStringList messages;
    QStringList previewed;
};

// Clearing "有効" on a demo index: the batches arrive as previewed.
TEST_F(IndexEditorServerTest, DisableArrivesAsPreviewed)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    TfrmIndex *w = TfrmIndex::Open(form, "SalesDB", "dbo", "IX_Orders_OrderDate", omDefine, "Orders");
    EXPECT_EQ(w->lstAddColumn->count(), 1);
    w->chkEnable->click();
    ASSERT_TRUE(w->Modified());
    server.clearLog();
    TRunWindowUser user;
    w->Compile();
    const QStringList expected{
        "IF EXISTS (SELECT * FROM sys.indexes WHERE name = N'IX_Orders_OrderDate' and object_id = "
        "object_id(N'[dbo].[Orders]'))\r\nDROP INDEX [dbo].[Orders].[IX_Orders_OrderDate]",
        "CREATE INDEX [IX_Orders_OrderDate]\r\nON [dbo].[Orders]\r\n([OrderDate])\r\nINCLUDE([Amount])",
        "ALTER INDEX [IX_Orders_OrderDate]\r\n ON [dbo].[Orders] DISABLE"};
    EXPECT_EQ(changes(), expected) << server.statements().join("\n---\n").toStdString();
    // After the transaction's head and the use line.
    EXPECT_EQ(previewed.mid(6, 2), expected.first().split("\r\n"));
    EXPECT_EQ(TfrmDDLExec::ErrorCount(), 0);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(w->Modified());
    delete w;
}

// The index of a PRIMARY KEY is treated like any other: its compile stops
// at the DROP INDEX, which the server refuses; the change is rolled back
// whole and the user told.
TEST_F(IndexEditorServerTest, PrimaryKeyIndexFailsAtDrop)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    TfrmIndex *w = TfrmIndex::Open(form, "SalesDB", "dbo", "PK_Orders", omDefine, QString());
    EXPECT_TRUE(w->chkCluster->isChecked());
    EXPECT_TRUE(w->chkUnique->isChecked());
    EXPECT_EQ(w->cmbTableName->Text(), "Orders");
    w->chkEnable->click();
    w->chkEnable->click();
    ASSERT_TRUE(w->Modified());
    server.clearLog();
    TRunWindowUser user;
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(TfrmDDLExec::ErrorCount(), 1);
    EXPECT_EQ(changes().size(), 1);
    EXPECT_TRUE(changes().value(0).contains("DROP INDEX [dbo].[Orders].[PK_Orders]"));
    // The run ended at the failing batch; the log said so before it closed.
    const QString text = user.Log().join("\n");
    EXPECT_TRUE(text.contains("《エラー》") && text.contains("An explicit DROP INDEX is not allowed"))
        << text.toStdString();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains("An explicit DROP INDEX is not allowed")) << messages.first().toStdString();
    EXPECT_TRUE(w->Modified());
    delete w;
}

// An index made unique over rows that repeat its key: the server refuses
// the CREATE UNIQUE INDEX after the DROP INDEX (a refusal of the demo
// catalogue). The change is one transaction: the index is back as it was,
// nothing after the rollback is sent, the user is told and the window
// keeps the box ticked.
TEST_F(IndexEditorServerTest, RefusedUniqueIndexLeavesTheIndexAsItWas)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    for (const TRefusal refusal : kRefusals) {
        SCOPED_TRACE(RefusalName(refusal));
        TfrmIndex *w = TfrmIndex::Open(form, "SalesDB", "dbo", "IX_Orders_OrderDate", omDefine, "Orders");
        w->chkUnique->click();
        ASSERT_TRUE(w->Modified());
        const TRefusedCompile r = CompileRefused(
            server, form, refusal, QStringLiteral("CREATE UNIQUE INDEX [IX_Orders_OrderDate]"), [&] { w->Compile(); });
        ExpectRolledBackAlone(r, refusal, QStringLiteral("a duplicate key was found"));
        EXPECT_TRUE(w->Modified());
        EXPECT_TRUE(w->chkUnique->isChecked());
        w->SetModified(false);
        delete w;
        processEvents();
    }
    // The key repeats no more: the whole change is kept, also in
    // manual-commit mode.
    QString error;
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral("rule contains: CREATE UNIQUE INDEX [IX_Orders_OrderDate]\n  rowcount: 0\n"),
        QStringLiteral("unique"), &error))
        << error.toStdString();
    for (const TSession session : kSessions) {
        SCOPED_TRACE(std::string("went through, ") + SessionName(session));
        TfrmIndex *w = TfrmIndex::Open(form, "SalesDB", "dbo", "IX_Orders_OrderDate", omDefine, "Orders");
        w->chkUnique->click();
        const QStringList notCommitted = CompileCommitted(server, form, session, [&] { w->Compile(); });
        EXPECT_EQ(notCommitted, QStringList()) << notCommitted.join("\n---\n").toStdString();
        w->SetModified(false);
        delete w;
        processEvents();
    }
}
