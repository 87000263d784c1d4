// The table and column pickers through unixODBC and the FreeTDS driver
// against the test server with the demo catalogue.
#include "pickerfixture.h"

#include "core/zkstdctl.h"
#include "sqlwindow/ffldlist.h"
#include "sqlwindow/ftablelist.h"
#include "tds/tdsserver.h"

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Runs a picker against a live TdsServer in the same process: SetUp loads the demo rules, starts
// the server and signs a TfrmObject on to it. Each test then opens a dialog through that owner and
// reads requests() to see what went over the wire.
class PickerServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        // The port is known only after start(0). The colour keeps red in its low byte: 0xFFFFE0
        // has red E0, green FF and blue FF, which the table picker test expects on the strip.
        owner = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                               QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        sender.setObjectName(QStringLiteral("frmSQL"));
        // Drops what signing on sent, so the tests can count their own requests from zero.
        server.clearLog();
    }
    void TearDown() override
    {
        // The main window goes while the server, a member destroyed after TearDown, still exists.
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    // The requests since the log was cleared: "batch: text" or "rpc: text | params".
    QStringList requests() const
    {
        QStringList out;
        for (const TdsLogEntry &e : server.log()) {
            // Log entries of other kinds are skipped, so they do not count in the size checks
            // below.
            if (e.kind == TdsLogEntry::Batch)
                out << QStringLiteral("batch: ") + e.text;
            else if (e.kind == TdsLogEntry::Rpc)
                out << QStringLiteral("rpc: ") + e.text;
        }
        return out;
    }

    TdsServer server;
    TfrmObject *owner = nullptr;
    QWidget sender;
};

TEST_F(PickerServerTest, TheTablePickerListsAndFindsTheTablesOfDbo)
{
    QStringList steps;
    QStringList result;
    // Registered before ShowWindow opens the dialog. The callback collects what it sees, and the
    // comparisons follow once the dialog has closed.
    WhenModal([&](QWidget *w) {
        auto *d = qobject_cast<TfrmTableList *>(w);
        ASSERT_NE(d, nullptr);
        // The strip in the connection's colour.
        EXPECT_EQ(d->pnlPersonalColor->palette().color(QPalette::Window), QColor(0xE0, 0xFF, 0xFF));
        d->btnView->click();
        d->btnSynonym->click();
        for (int i = 0; i < d->lstTable->count(); ++i)
            steps << d->lstTable->item(i)->text() + QLatin1Char('=')
                         + d->lstTable->item(i)->data(Qt::UserRole).toString();
        d->txtFindTable->setText(QStringLiteral("Order"));
        QTest::keyClick(d->txtFindTable, Qt::Key_Return);
        steps << ItemTexts(d->lstTable).join(',');
        SaveScreenshot(d, QStringLiteral("ftablelist_tds"));
        // Another database: its "use" first, as a batch of its own.
        server.clearLog();
        const int inventory = d->cmbDatabase->findText("InventoryDB");
        d->cmbDatabase->setCurrentIndex(inventory);
        // QComboBox does not emit activated for a change made in code, so the user's choice is
        // played by hand.
        emit d->cmbDatabase->activated(inventory);
        steps << ItemTexts(d->lstTable).join(',');
        SelectItems(d->lstTable, {"Orders"});
        d->btnOk->click();
    });
    TfrmTableList::ShowWindow(owner, result, &sender, {}, {});
    EXPECT_EQ(steps, (QStringList{"Customers=45", "OrderDetails=45", "Orders=45", "Products=45", "OrderDetails,Orders",
                                  "OrderDetails,Orders"}));
    // The name carries the database chosen in the dialog, not the owner's SalesDB.
    EXPECT_EQ(result, QStringList{"[InventoryDB].[dbo].[Orders]"});
    const QStringList sent = requests();
    // Counted from the clearLog inside the callback: the switch sends two requests, and choosing
    // Orders and pressing OK adds none.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0).trimmed(), QStringLiteral("batch: use [InventoryDB]"));
    EXPECT_EQ(sent.at(1).simplified(),
              QStringLiteral("rpc: select name, xtype from sysobjects where xtype in( 'U', 'S') AND "
                             "schema_name(uid) = @P1 collate database_default"));
}

TEST_F(PickerServerTest, TheColumnPickerListsColumnsInColumnOrder)
{
    QStringList chosen, available;
    // Both input and output: the names go in as Amount, OrderID and come back in table order, with
    // Note behind them.
    QStringList fields{"Amount", "OrderID"};
    WhenModal([&](QWidget *w) {
        auto *d = qobject_cast<TfrmFieldList *>(w);
        ASSERT_NE(d, nullptr);
        chosen = ItemTexts(d->lstSelect);
        available = ItemTexts(d->lstAll);
        SaveScreenshot(d, QStringLiteral("ffldlist_tds"));
        SelectItems(d->lstAll, {"Note"});
        d->btnIns->click();
        d->btnSelect->click();
    });
    TfrmFieldList::ShowWindow(owner, "SalesDB", "dbo", "Orders", fields);
    EXPECT_EQ(chosen, (QStringList{"OrderID", "Amount"}));
    EXPECT_EQ(available, (QStringList{"CustomerID", "OrderDate", "Note"}));
    EXPECT_EQ(fields, (QStringList{"OrderID", "Amount", "Note"}));
    const QStringList sent = requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0).trimmed(), QStringLiteral("batch: use [SalesDB]"));
    // Only the start is compared, after simplified() has folded line breaks and runs of blanks
    // into one.
    EXPECT_TRUE(sent.at(1).simplified().startsWith(QStringLiteral("rpc: select b.name from dbo.sysobjects")))
        << sent.at(1).toStdString();
}

} // namespace
