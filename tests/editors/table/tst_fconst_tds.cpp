#include "editors/demoservertest.h"
#include "editors/refusedcompile.h"

#include "connection/fddlexec.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "editors/table/fconst.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"
#include "support/runwindow/runwindowuser.h"
#include "tds/tdsserver.h"

#include <gtest/gtest.h>

// The constraint editor through the real driver and the real execution
// window against the test server's demo catalogue.
class ConstEditorServerTest : public DemoServerEditorTest
{
protected:
    void SetUp() override
    {
        DemoServerEditorTest::SetUp();
        saved = EditorServices();
        RegisterConstEditorWindows();
        zkOption.CloseDDL = false;
        zkOption.AutoTran = false;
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
    // The batches the server received, without the catalogue reads.
    QStringList changes() const
    {
        QStringList out;
        for (const QString &s : server.statements()) {
            const QString t = s.trimmed();
            if (t.startsWith(QLatin1String("IF EXISTS")) || t.startsWith(QLatin1String("ALTER TABLE")))
                out << t;
        }
        return out;
    }
    TEditorServices saved;
    QStringList messages;
    QStringList previewed;
};

TEST_F(ConstEditorServerTest, RecreatedCheckArrivesAsPreviewed)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    TfrmConst *w = TfrmConst::Open(form, "SalesDB", "dbo", "CK_Orders_Amount", QString());
    EXPECT_EQ(w->fraMemoC->txtSQL->Lines()->GetTextStr(), "([Amount]>=(0))");
    // Typed over the loaded text.
    w->fraMemoC->txtSQL->Lines()->SetTextStr(QString());
    w->fraMemoC->txtSQL->SetSelText("[Amount] >= 0\r\n-- 負の金額は不可");
    ASSERT_TRUE(w->Modified());
    server.clearLog();
    TRunWindowUser user;
    w->Compile();
    EXPECT_EQ(
        changes(),
        (QStringList{"IF EXISTS (SELECT * FROM sysconstraints WHERE constid = object_id(N'[dbo].[CK_Orders_Amount]') "
                     "and id = object_id(N'[dbo].[Orders]'))\r\nALTER TABLE [SalesDB].[dbo].[Orders] DROP "
                     "CONSTRAINT [CK_Orders_Amount]",
                     "ALTER TABLE [dbo].[Orders] ADD CONSTRAINT [CK_Orders_Amount]\r\nCHECK ([Amount] >= "
                     "0\r\n-- 負の金額は不可\r\n)",
                     "ALTER TABLE [dbo].[Orders] CHECK CONSTRAINT [CK_Orders_Amount]"}))
        << server.statements().join("\n---\n").toStdString();
    // After the transaction's head and the use line.
    EXPECT_EQ(previewed.mid(6, 2), changes().first().split("\r\n"));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(w->Modified());
    delete w;
}

// A new CHECK whose ADD fails while the run goes on: the reload finds no
// constraint, says so, and the window stays as an existing one.
TEST_F(ConstEditorServerTest, FailedAddRunOnReloadsToNotFound)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    TfrmConst *w = TfrmConst::Open(form, "SalesDB", "dbo", QString(), "Orders");
    w->txtName->setText("CK_Orders_Bad");
    w->cmbConstType->setCurrentIndex(ctCheck);
    w->fraMemoC->txtSQL->Lines()->SetTextStr("[Amount] > 1000000");
    // The error box unticked: the run goes on past the failed ADD.
    TRunWindowUser user({.Untick = true});
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(TfrmDDLExec::ErrorCount(), 1);
    EXPECT_EQ(messages, QStringList{"オブジェクトが見つからないか、参照できませんでした。"});
    EXPECT_FALSE(w->IsNew());
    EXPECT_FALSE(w->pnlName->isEnabled());
    EXPECT_EQ(w->txtName->text(), "CK_Orders_Bad");
    delete w;
}

// A re-created CHECK that the rows break: the server refuses the ADD after
// the DROP. The change is one transaction: the constraint is back as it
// was, nothing after the rollback is sent, the user is told and the window
// keeps the typed condition.
TEST_F(ConstEditorServerTest, RefusedReAddLeavesTheConstraintAsItWas)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: ADD CONSTRAINT [CK_Orders_Amount]\n"
                                                    "  error: 547, 0, 16, 1, The ALTER TABLE statement conflicted "
                                                    "with the CHECK constraint \"CK_Orders_Amount\".\n"),
                                     QStringLiteral("refusal"), &error))
        << error.toStdString();
    for (const TRefusal refusal : kRefusals) {
        SCOPED_TRACE(RefusalName(refusal));
        TfrmConst *w = TfrmConst::Open(form, "SalesDB", "dbo", "CK_Orders_Amount", QString());
        // Typed over the loaded text.
        w->fraMemoC->txtSQL->Lines()->SetTextStr(QString());
        w->fraMemoC->txtSQL->SetSelText(QStringLiteral("[Amount] > 100"));
        ASSERT_TRUE(w->Modified());
        const TRefusedCompile r = CompileRefused(
            server, form, refusal, QStringLiteral("ADD CONSTRAINT [CK_Orders_Amount]"), [&] { w->Compile(); });
        ExpectRolledBackAlone(r, refusal, QStringLiteral("conflicted with the CHECK constraint"));
        EXPECT_TRUE(w->Modified());
        EXPECT_EQ(w->fraMemoC->txtSQL->Lines()->GetTextStr().trimmed(), QStringLiteral("[Amount] > 100"));
        w->SetModified(false);
        delete w;
        processEvents();
    }
    // The rows keep the condition now: the whole change is kept, also in
    // manual-commit mode.
    ASSERT_TRUE(
        server.loadRulesText(QStringLiteral("rule contains: ADD CONSTRAINT [CK_Orders_Amount]\n  rowcount: 0\n"),
                             QStringLiteral("refusal"), &error))
        << error.toStdString();
    for (const TSession session : kSessions) {
        SCOPED_TRACE(std::string("went through, ") + SessionName(session));
        TfrmConst *w = TfrmConst::Open(form, "SalesDB", "dbo", "CK_Orders_Amount", QString());
        w->fraMemoC->txtSQL->Lines()->SetTextStr(QString());
        w->fraMemoC->txtSQL->SetSelText(QStringLiteral("[Amount] > 100"));
        const QStringList notCommitted = CompileCommitted(server, form, session, [&] { w->Compile(); });
        EXPECT_EQ(notCommitted, QStringList()) << notCommitted.join("\n---\n").toStdString();
        w->SetModified(false);
        delete w;
        processEvents();
    }
}
