// The index adviser window through unixODBC and the FreeTDS driver against
// the test server with the demo catalogue: an analysis, then a proposal
// created through the preview and the log window.
#include "connection/fddlexec.h"
#include "connection/fddlpreview.h"
#include "connection/testhelpers.h"
#include "controls/zkcomctrls.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "core/zksub.h"
#include "sqleditor/zkmemo.h"
#include "support/runwindow/runwindowuser.h"
#include "tds/tdsserver.h"
#include "tools/findexadviser.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Keeps a TDS server fed from the demo rules and an object window connected to it. The server has
// to be listening before the window is built, because the port it got becomes part of the window's
// host text.
class IndexAdviserWindowServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        // Taken before the option changes below, so that TearDown can put the global options back.
        saved = zkOption;
        ASSERT_TRUE(temp.isValid());
        zkOption.TempDir = temp.path() + QLatin1Char('/');
        zkOption.UseLowerName = false;
        SQLLogList.clear();
        QString error;
        ASSERT_TRUE(server.loadRules(QStringLiteral(ZK_FIXTURES_DIR "/demo.rules"), &error)) << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
        processEvents();
    }
    void TearDown() override
    {
        SQLLogList.clear();
        zkOption = saved;
        // The windows go while the server still exists: it is a member and outlives TearDown.
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    // Lists the SQL batches in log order, trimmed and with CR LF turned into LF, so that
    // expectations can be written with a plain \n.
    QStringList batches() const
    {
        QStringList out;
        for (const TdsLogEntry &e : server.log())
            if (e.kind == TdsLogEntry::Batch)
                out << e.text.trimmed().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return out;
    }

    QTemporaryDir temp;
    TdsServer server;
    TzkOption saved;
    TfrmObject *form = nullptr;
};

TEST_F(IndexAdviserWindowServerTest, AnalysesAndCreatesAProposalThroughThePreview)
{
    const QString statement = QStringLiteral("select * from Orders where CustomerID = 1 and Amount > 10000");
    auto *w = new TfrmIndexAdviser(form);
    w->txtSQL->Lines()->SetTextStr(statement);
    EXPECT_EQ(MessagesDuring([w] { w->actExecExecute(); }), QStringList());
    ASSERT_EQ(w->lstIndex->TopCount(), 1);
    EXPECT_EQ(w->lstIndex->TopItem(0)->Count(), 3);
    ASSERT_EQ(w->lstNewIndex->TopCount(), 1);
    TzkTreeNode *proposal = w->lstNewIndex->TopItem(0)->Item(0);
    ASSERT_EQ(proposal->Text(), QStringLiteral("idx_Orders"));

    w->lstNewIndex->SetSelected(proposal);
    w->lstNewIndex->setFocus();
    processEvents();
    zkOption.ShowDDL = true;
    // Registered before the trigger, which does not return while the preview is open. A failed
    // ASSERT in here leaves the lambda, not the test.
    WhenModal([](QWidget *modal) {
        auto *preview = qobject_cast<TfrmDDLPreview *>(modal);
        ASSERT_TRUE(preview);
        preview->btnOK->click();
    });
    TRunWindowUser runWindow;
    // Drops the batches of the first analysis, so the statement found later must come from a
    // second one.
    server.clearLog();
    w->actObject->UpdateActions();
    ASSERT_TRUE(w->actCreate->isEnabled());
    MessagesDuring([w] { w->actCreate->trigger(); });
    EXPECT_EQ(TfrmDDLExec::ErrorCount(), 0);
    const QStringList sent = batches();
    // indexOf gives -1 when no batch equals this text, hence the check before mid(). Searching
    // from the CREATE INDEX batch onwards also proves the order: create first, analyse afterwards.
    const auto created = sent.indexOf(QStringLiteral("CREATE INDEX idx_Orders\nON dbo.Orders(CustomerID, Amount)"));
    ASSERT_GE(created, 0) << sent.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(sent.mid(created).contains(statement)) << "the analysis runs again";
}

} // namespace
