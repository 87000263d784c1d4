/*
 * Opens one table editor over a TDS connection on the local machine and checks that the replies
 * from demo.rules arrive as the expected first-level nodes of both dependency trees.
 */
#include "connection/testhelpers.h"

#include "controls/zkcomctrls.h"
#include "editors/rcross.h"
#include "editors/table/ftable.h"
#include "tds/tdsserver.h"

#include <gtest/gtest.h>

// The dependency tab of a demo table through the real driver against the
// test server.
class CrossFrameServerTest : public ShownMainWindowTest
{
protected:
    // The main window goes first, while the server it talks to still exists; `server` is a member
    // and is destroyed only after TearDown.
    void TearDown() override
    {
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    TdsServer server;
};

TEST_F(CrossFrameServerTest, OrdersDependencies)
{
    QString error;
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
    // Port 0 lets the system pick a free port, which server.port() then supplies for the address
    // below.
    ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Orders", omCross, 0);
    TzkTreeNode *left = w->fraCross->lstTree1->TopItem(0);
    TzkTreeNode *right = w->fraCross->lstTree2->TopItem(0);
    ASSERT_TRUE(left && right);
    QStringList l, r;
    for (int i = 0; i < left->Count(); ++i)
        l << left->Item(i)->Text();
    for (int i = 0; i < right->Count(); ++i)
        r << right->Item(i)->Text();
    EXPECT_EQ(l, (QStringList{"dbo.Customers", "dbo.PK_Orders", "InventoryDB.dbo.Products"}));
    EXPECT_EQ(r, (QStringList{"dbo.vw_OrderSummary", "dbo.OrderDetails"}));
    EXPECT_EQ(right->Item(0)->Count(), 1);
}
