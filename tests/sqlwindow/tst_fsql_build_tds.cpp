// The designer pane through unixODBC and the FreeTDS driver against the
// test server with the demo catalogue: two tables picked, two columns
// double-clicked, a join dropped, and the statement run with F5.
#include "answermessage.h"
#include "designerfixture.h"
#include "connection/testhelpers.h"
#include "core/modal.h"
#include "pickerfixture.h"

#include "controls/rdata.h"
#include "controls/zkgrid.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fsql.h"
#include "sqlwindow/ftablelist.h"
#include "sqlwindow/zksqlbld.h"
#include "tds/tdsserver.h"

#include <QSplitter>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Builds a query by hand in the designer pane, then checks both the text it yields and the batch
// the server receives. SetUp adds two inline rules to the demo ones: a statement naming
// [Customers] as a and [Orders] as b in exactly that case gets one row, while upper-case names get
// error 208. The server has to be started before the connection window is made, because the
// address carries its port. The test passes through the table dialog, the boxes, the editor and
// the result in turn, each step using what the one before left.
class DesignPaneServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        // A database of a case-sensitive collation: the names must be
        // written in the catalogue's case to name anything.
        ASSERT_TRUE(server.loadRulesText(
            QStringLiteral("rule regex: (?-i)^SELECT a\\.\\[CustomerName\\].*FROM \\[Customers\\] a.*\\[Orders\\] b\n"
                           "  result: CustomerName nvarchar(40), OrderID int\n"
                           "  row: N'山田商事', 5001\n"
                           "rule regex: (?-i)\\[CUSTOMERS\\]|\\[ORDERS\\]\n"
                           "  error: 208, 1, 16, 3, Invalid object name 'CUSTOMERS'.\n"),
            QStringLiteral("inline"), &error))
            << error.toStdString();
        // Port 0 lets the system pick a free port, so server.port() is read for the address only
        // after this.
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        owner = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                               QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        main->resize(1280, 960);
        window = new TfrmSQL(owner);
        window->MDIFrame()->showMaximized();
        processEvents();
    }
    void TearDown() override
    {
        // The main window goes while the server, a member, is still alive; owner and window are
        // not to be used past this point.
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    TdsServer server;
    TfrmObject *owner = nullptr;
    TfrmSQL *window = nullptr;
};

TEST_F(DesignPaneServerTest, PickedTablesColumnsAndAJoinGiveTheStatementThatF5Runs)
{
    window->btnShowDesign->click();
    processEvents();
    ASSERT_FALSE(window->pnlBuild->isHidden());

    // Set up before actInsTableExecute(), which does not come back until its dialog is closed. A
    // failed ASSERT in here leaves only this lambda, not the test.
    WhenModal([](QWidget *w) {
        auto *d = qobject_cast<TfrmTableList *>(w);
        ASSERT_NE(d, nullptr);
        SelectItems(d->lstTable, {"Orders", "Customers"});
        d->btnOkClick();
    });
    window->actInsTableExecute();
    const TzkSQLBuildTableList &boxes = window->SQLDesign->Tables();
    ASSERT_EQ(boxes.size(), 2);
    // Orders was named first in the selection, yet Customers is expected in the first box and with
    // alias a: the order of picking does not decide.
    TzkSQLBuildTable *customers = boxes[0];
    TzkSQLBuildTable *orders = boxes[1];
    EXPECT_EQ(customers->Alias(), "a");
    EXPECT_TRUE(customers->ItemList()->IsKeyColumn(customers->ItemList()->IndexOf("CustomerID")));
    EXPECT_TRUE(orders->ItemList()->IsKeyColumn(orders->ItemList()->IndexOf("OrderID")));

    DoubleClickColumn(customers, "CustomerName");
    DoubleClickColumn(orders, "OrderID");
    // The column dragged comes first and ends up on the left side of the condition: b.[CustomerID]
    // = a.[CustomerID].
    window->SQLDesign->ColumnDragDrop(orders, "CustomerID", customers, "CustomerID");

    // As the formatter lays it out by default (keywords in upper case,
    // commas first), the names as the catalogue gives them.
    const QString text = window->fraMemo->txtSQL->WMGetText();
    EXPECT_EQ(text.split("\r\n"), (QStringList{"SELECT a.[CustomerName]", "      ,b.[OrderID]", "  FROM [Customers] a",
                                               "      ,[Orders] b", " WHERE b.[CustomerID] = a.[CustomerID]"}))
        << text.toStdString();

    server.clearLog();
    window->fraMemo->txtSQL->setFocus();
    QTest::keyClick(window->fraMemo->txtSQL, Qt::Key_F5);
    processEvents();
    QStringList sent;
    for (const TdsLogEntry &e : server.log())
        if (e.kind == TdsLogEntry::Batch)
            sent << e.text;
    // filter() looks for a substring, so a batch counts only if it holds the whole editor text
    // unchanged, line ends included.
    EXPECT_EQ(sent.filter(text).size(), 1) << sent.join('\n').toStdString();
    EXPECT_EQ(window->fraData->qryData->RecordCount(), 1);
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
    SaveScreenshot(window, "fsql_designer");
    // The same with the pane's splitters dragged down.
    window->actHideResultExecute();
    processEvents();
    // The second size is what the first leaves over: a height of 900 gives 380 and 520.
    window->splBuild->setSizes({380, window->splBuild->height() - 380});
    window->splDesign->setSizes({230, 150});
    processEvents();
    SaveScreenshot(window, "fsql_designer_tall");
}

} // namespace
