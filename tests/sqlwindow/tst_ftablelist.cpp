// The table picker: its statements and result lines, and the dialog on the
// scripted backend with the demo catalogue.
#include "pickerfixture.h"

#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zkwindows.h"
#include "sqlwindow/ftablelist.h"

#include <QCursor>
#include <QStyle>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Compares whole statements character by character, spacing and letter case included. Each case is
// built from a head (azure or other), a list of kinds and an owner condition, so a change to the
// wording of the statement has to be made here too.
TEST(TableListSQL, ByServerVersionAndKinds)
{
    // The lists with tables begin with a space and the one without does not; the expected text
    // keeps that difference.
    const QString all = QStringLiteral(" 'U', 'S','V','SN'");
    const QString tables = QStringLiteral(" 'U', 'S'");
    const QString viewsSynonyms = QStringLiteral("'V','SN'");
    // The Azure form joins sys.indexes, so its columns carry the alias a; the other form reads
    // sysobjects alone and needs no alias.
    const QString azure = QStringLiteral(
        "select a.name, a.xtype from sysobjects as a left outer join sys.indexes as c on c.object_id = a.id and "
        "c.index_id < 2where a.xtype in(");
    const QString other = QStringLiteral("select name, xtype from sysobjects where xtype in(");
    struct Case
    {
        bool isAzure;
        int version;
        TTableListKinds kinds;
        QString expected;
    };
    // Version 8 matches the owner with user_name, versions 9 and 15 with schema_name. Both forms
    // are tried on either side of that border.
    const QList<Case> cases = {
        {true, 9, tlkTable | tlkView | tlkSynonym,
         azure + all + ") and schema_name(a.uid) = :OWNER collate database_default"},
        {true, 9, tlkTable, azure + tables + ") and schema_name(a.uid) = :OWNER collate database_default"},
        {true, 9, tlkView | tlkSynonym,
         azure + viewsSynonyms + ") and schema_name(a.uid) = :OWNER collate database_default"},
        {true, 8, tlkTable | tlkView | tlkSynonym,
         azure + all + ") and user_name(a.uid) = :OWNER collate database_default"},
        {true, 8, tlkTable, azure + tables + ") and user_name(a.uid) = :OWNER collate database_default"},
        {true, 8, tlkView | tlkSynonym,
         azure + viewsSynonyms + ") and user_name(a.uid) = :OWNER collate database_default"},
        {false, 9, tlkTable | tlkView | tlkSynonym,
         other + all + ") AND schema_name(uid) = :OWNER collate database_default"},
        {false, 9, tlkTable, other + tables + ") AND schema_name(uid) = :OWNER collate database_default"},
        {false, 9, tlkView | tlkSynonym,
         other + viewsSynonyms + ") AND schema_name(uid) = :OWNER collate database_default"},
        {false, 8, tlkTable | tlkView | tlkSynonym,
         other + all + ") AND user_name(uid) = :OWNER collate database_default"},
        {false, 8, tlkTable, other + tables + ") AND user_name(uid) = :OWNER collate database_default"},
        {false, 8, tlkView | tlkSynonym,
         other + viewsSynonyms + ") AND user_name(uid) = :OWNER collate database_default"},
        // No kind at all lists tables, so the statement can always be formed.
        {false, 15, {}, other + tables + ") AND schema_name(uid) = :OWNER collate database_default"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("azure %1, version %2, kinds %3")
                         .arg(c.isAzure)
                         .arg(c.version)
                         .arg(int(c.kinds))
                         .toStdString());
        EXPECT_EQ(TableListSQL(c.version, c.isAzure, QString(), c.kinds), c.expected);
        // A database name puts a use line in front and leaves the rest of the statement unchanged.
        EXPECT_EQ(TableListSQL(c.version, c.isAzure, "Sales", c.kinds), "use [Sales]\r\n" + c.expected);
    }
}

TEST(TableListResult, QualifiedBracketedOrOwnerAndName)
{
    // zkOption is global, so it is copied here and put back at the end. The checks between are
    // EXPECTs, which carry on after a failure and so still reach the restore.
    const TzkOption saved = zkOption;
    const QStringList names{"Orders", "Order$"};
    // With UseLowerName on, each part is bracketed whether it needs it or not.
    zkOption.UseLowerName = true;
    EXPECT_EQ(TableListResult("Sales", "dbo", names, false),
              (QStringList{"[Sales].[dbo].[Orders]", "[Sales].[dbo].[Order$]"}));
    // Without an owner the database is dropped as well, leaving the bare name: Sales and Orders
    // give [Orders], not a name with an empty middle part.
    EXPECT_EQ(TableListResult("Sales", "", names, false), (QStringList{"[Orders]", "[Order$]"}));
    EXPECT_EQ(TableListResult("", "dbo", names, false), (QStringList{"[dbo].[Orders]", "[dbo].[Order$]"}));
    // With the option off, brackets go just to the names that need them: Order$ gets them, while
    // Sales, dbo and Orders stay plain.
    zkOption.UseLowerName = false;
    EXPECT_EQ(TableListResult("Sales", "dbo", names, false), (QStringList{"Sales.dbo.Orders", "Sales.dbo.[Order$]"}));
    EXPECT_EQ(TableListResult("Sales", "", names, false), (QStringList{"Orders", "[Order$]"}));
    EXPECT_EQ(TableListResult("", "dbo", names, false), (QStringList{"dbo.Orders", "dbo.[Order$]"}));
    // A catalogue name that looks bracketed is still one name.
    EXPECT_EQ(TableListResult("my db", "dbo", {"[t]"}, false), QStringList{"[my db].dbo.[[t]]]"});
    // The table editor takes owner and name apart, as they are.
    EXPECT_EQ(TableListResult("Sales", "dbo", names, true), (QStringList{"dbo", "Orders", "dbo", "Order$"}));
    zkOption = saved;
}

// A kind code per listed name.
QStringList Kinds(const QListWidget *list)
{
    // Text and code are joined as name=code, so one comparison covers the order of the list and
    // the code of each item.
    QStringList kinds;
    for (int i = 0; i < list->count(); ++i)
        kinds << list->item(i)->text() + QLatin1Char('=') + list->item(i)->data(Qt::UserRole).toString();
    return kinds;
}

// Fixture for the dialog tests. The two senders are plain widgets that differ in their object
// names: frmSQL gets the full picker with qualified names, frmTable the restricted one that
// returns owner and name apart.
class TableListTest : public PickerTest
{
protected:
    void SetUp() override
    {
        PickerTest::SetUp();
        owner = logon();
        sql = std::make_unique<QWidget>();
        sql->setObjectName(QStringLiteral("frmSQL"));
        table = std::make_unique<QWidget>();
        table->setObjectName(QStringLiteral("frmTable"));
    }
    void TearDown() override
    {
        // The senders go before the base fixture is torn down, the reverse of the order in SetUp.
        sql.reset();
        table.reset();
        PickerTest::TearDown();
    }
    // Shows the picker once and returns the list as it left it. The list is a copy that ShowWindow
    // adds to, so entries passed in come back in front of the picked ones.
    QStringList pick(QWidget *sender, const std::function<void(TfrmTableList *)> &act, QStringList list = {},
                     const QString &database = {}, const QString &schema = {})
    {
        // Must come before ShowWindow, which blocks until the dialog closes; act has to click OK
        // or Exit for the test to go on.
        WhenDialog<TfrmTableList>(act);
        TfrmTableList::ShowWindow(owner, list, sender, database, schema);
        return list;
    }
    // The listing statements sent since the log was cleared.
    QStringList listings() const { return sent().filter(QStringLiteral("from sysobjects")); }

    TfrmObject *owner = nullptr;
    std::unique_ptr<QWidget> sql;
    std::unique_ptr<QWidget> table;
};

TEST_F(TableListTest, ListsTheSchemaOfTheSessionsDatabaseAndReturnsQualifiedNames)
{
    QString caption;
    QStringList databases, owners, shown;
    const QStringList result = pick(sql.get(),
                                    [&](TfrmTableList *d) {
                                        caption = d->windowTitle();
                                        // The dialog's state is copied out while it is open and
                                        // checked after it has closed.
                                        for (int i = 0; i < d->cmbDatabase->count(); ++i)
                                            databases << d->cmbDatabase->itemText(i);
                                        for (int i = 0; i < d->cmbOwner->count(); ++i)
                                            owners << d->cmbOwner->itemText(i);
                                        // The current text is appended after the items, so the
                                        // last entry of the expected lists is the selection:
                                        // SalesDB and dbo each appear twice.
                                        databases << d->cmbDatabase->Text();
                                        owners << d->cmbOwner->Text();
                                        shown = Kinds(d->lstTable);
                                        SaveScreenshot(d, QStringLiteral("ftablelist"));
                                        // Selected in the opposite order to the list, while the
                                        // result below follows the list: Orders, then Products.
                                        SelectItems(d->lstTable, {"Products", "Orders"});
                                        d->btnOk->click();
                                    },
                                    {"earlier"});
    EXPECT_EQ(caption, QStringLiteral("表の選択 - dbo @ srv1.SalesDB"));
    EXPECT_EQ(databases,
              (QStringList{"InventoryDB", "master", "model", "msdb", "SalesDB", "tempdb", "人事DB", "SalesDB"}));
    EXPECT_EQ(owners, (QStringList{"dbo", "sales", "dbo"}));
    EXPECT_EQ(shown, (QStringList{"Customers=45", "OrderDetails=45", "Orders=45", "Products=45", "syn_Stock=60",
                                  "vw_OrderSummary=47"}));
    EXPECT_EQ(result, (QStringList{"earlier", "[SalesDB].[dbo].[Orders]", "[SalesDB].[dbo].[Products]"}));
}

TEST_F(TableListTest, CancelReturnsNothing)
{
    const QStringList result = pick(sql.get(), [](TfrmTableList *d) {
        // A table is selected first, so the empty result comes from Cancel and not from a lack of
        // choice.
        SelectItems(d->lstTable, {"Orders"});
        d->btnExit->click();
    });
    EXPECT_TRUE(result.isEmpty());
}

TEST_F(TableListTest, SortsIgnoringCaseAndFindsWithCase)
{
    // Replaces the demo catalogue's listing for dbo with names in mixed case and out of order, so
    // that the sorting has to be done by the picker.
    rules("rule regex: ^\\s*select name, xtype from sysobjects where xtype in\\(\n"
          "  params: @P1 = N'dbo'\n"
          "  result: name nvarchar(128), xtype char(2)\n"
          "  row: N'orders', 'U '\n"
          "  row: N'Customers', 'U '\n"
          "  row: N'Order$', 'U '\n"
          "  row: N'archive', 'V '\n");
    QStringList steps;
    pick(sql.get(), [&](TfrmTableList *d) {
        steps << ItemTexts(d->lstTable).join(',');
        // The search text is taken as typed: "ord" finds orders but not Order$, "ORD" and " ord"
        // find nothing, and blanks alone bring back the full list. In "Order$" the dollar is an
        // ordinary character.
        for (const char *find : {"ord", "ORD", " ord", "   ", "Order$"}) {
            d->txtFindTable->setText(QString::fromUtf8(find));
            QTest::keyClick(d->txtFindTable, Qt::Key_Return);
            steps << ItemTexts(d->lstTable).join(',');
        }
        d->btnExit->click();
    });
    // The first entry is the list before any search. Ignoring case, Order$ sorts before orders
    // because the dollar comes before the letter s.
    EXPECT_EQ(steps, (QStringList{"archive,Customers,Order$,orders", "orders", "", "",
                                  "archive,Customers,Order$,orders", "Order$"}));
}

TEST_F(TableListTest, KindButtonsRefillAndTheLastOneStaysDown)
{
    QStringList steps;
    pick(sql.get(), [&](TfrmTableList *d) {
        // Clearing the log after the picker has opened keeps its first listing out of the count
        // below.
        script->ClearLog();
        d->btnView->click();
        steps << ItemTexts(d->lstTable).join(',');
        d->btnSynonym->click();
        steps << ItemTexts(d->lstTable).join(',');
        d->btnTable->click(); // the last one down
        EXPECT_TRUE(d->btnTable->isChecked());
        steps << ItemTexts(d->lstTable).join(',');
        // View goes down before Table goes up, so Table is no longer the last one and its click is
        // accepted this time.
        d->btnView->click();
        d->btnTable->click();
        steps << ItemTexts(d->lstTable).join(',');
        d->btnExit->click();
    });
    EXPECT_EQ(steps,
              (QStringList{"Customers,OrderDetails,Orders,Products,syn_Stock", "Customers,OrderDetails,Orders,Products",
                           "Customers,OrderDetails,Orders,Products", "vw_OrderSummary"}));
    // Five clicks make five listings, the refused click on Table counted.
    EXPECT_EQ(listings().size(), 5);
    // They come back as they were closed.
    pick(sql.get(), [&](TfrmTableList *d) {
        // The picker closed with View alone down, and a newly opened one starts from that state.
        EXPECT_FALSE(d->btnTable->isChecked());
        EXPECT_TRUE(d->btnView->isChecked());
        EXPECT_FALSE(d->btnSynonym->isChecked());
        EXPECT_EQ(ItemTexts(d->lstTable), QStringList{"vw_OrderSummary"});
        d->btnExit->click();
    });
}

TEST_F(TableListTest, ADatabaseChoiceRefillsOnlyTheListWithItsUseFirst)
{
    QStringList owners;
    const QStringList result = pick(sql.get(), [&](TfrmTableList *d) {
        script->ClearLog();
        const int inventory = d->cmbDatabase->findText("InventoryDB");
        d->cmbDatabase->setCurrentIndex(inventory);
        // Setting the index from code does not emit activated, which Qt keeps for a choice by the
        // user, so the test emits it itself.
        emit d->cmbDatabase->activated(inventory);
        for (int i = 0; i < d->cmbOwner->count(); ++i)
            owners << d->cmbOwner->itemText(i);
        SelectItems(d->lstTable, {"Orders"});
        d->btnOk->click();
    });
    const QStringList statements = sent();
    // Two statements mean that the owner list was not queried again. The ASSERT also guards the
    // at() calls that follow.
    ASSERT_EQ(statements.size(), 2);
    EXPECT_EQ(statements.at(0).trimmed(), QStringLiteral("use [InventoryDB]"));
    EXPECT_TRUE(statements.at(1).trimmed().startsWith(QStringLiteral("select name, xtype from sysobjects")));
    EXPECT_EQ(owners, (QStringList{"dbo", "sales"}));
    // The name is qualified with the database chosen in the dialog, not with the session's own.
    EXPECT_EQ(result, QStringList{"[InventoryDB].[dbo].[Orders]"});
}

TEST_F(TableListTest, AnOwnerChoiceAndReloadRefill)
{
    QStringList steps;
    pick(sql.get(), [&](TfrmTableList *d) {
        script->ClearLog();
        d->cmbOwner->setCurrentIndex(d->cmbOwner->findText("sales"));
        emit d->cmbOwner->activated(d->cmbOwner->currentIndex());
        steps << ItemTexts(d->lstTable).join(',');
        // Reload must keep the owner chosen above: the same two names come back, not those of dbo.
        SendFormMessage(d, WM_RELOAD);
        steps << ItemTexts(d->lstTable).join(',');
        d->btnExit->click();
    });
    EXPECT_EQ(steps, (QStringList{"Staff,vw_StaffSales", "Staff,vw_StaffSales"}));
    // One listing for the owner choice and one for the reload.
    EXPECT_EQ(listings().size(), 2);
}

TEST_F(TableListTest, TheTableEditorPicksOneTableAsOwnerAndName)
{
    // Both flags start at the value that fails the checks, so the test cannot pass if the action
    // never runs.
    bool kindsShown = true, databaseEnabled = true;
    QString database;
    QAbstractItemView::SelectionMode mode{};
    QStringList shown;
    const QStringList result = pick(
        table.get(),
        [&](TfrmTableList *d) {
            // One visible kind button is enough to make this true, so the check below requires all
            // three to be hidden.
            kindsShown = d->btnTable->isVisible() || d->btnView->isVisible() || d->btnSynonym->isVisible();
            databaseEnabled = d->cmbDatabase->isEnabled();
            database = d->cmbDatabase->Text();
            mode = d->lstTable->selectionMode();
            shown = ItemTexts(d->lstTable);
            SelectItems(d->lstTable, {"Staff"});
            d->btnOk->click();
        },
        {}, "InventoryDB", "sales");
    EXPECT_FALSE(kindsShown);
    EXPECT_FALSE(databaseEnabled);
    EXPECT_EQ(database, QStringLiteral("InventoryDB"));
    EXPECT_EQ(mode, QAbstractItemView::SingleSelection);
    EXPECT_EQ(shown, QStringList{"Staff"});
    // The sender frmTable gets owner and name as two entries, without the database.
    EXPECT_EQ(result, (QStringList{"sales", "Staff"}));
    // The forced kinds were saved: the next picker lists tables only.
    pick(sql.get(), [&](TfrmTableList *d) {
        EXPECT_TRUE(d->btnTable->isChecked());
        EXPECT_FALSE(d->btnView->isChecked());
        EXPECT_FALSE(d->btnSynonym->isChecked());
        d->btnExit->click();
    });
}

TEST_F(TableListTest, VersionEightHasNoSynonymButton)
{
    // The version is set on the owner before the picker opens, since it decides both the buttons
    // shown and the wording of the statement.
    owner->DBVer = 8;
    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\GUI\\TABLELIST", true));
    // Table and view are stored off and ShowSynonym is left unstored. With no synonym button to
    // fall back on, the picker opens with both table and view down.
    reg.WriteBool("ShowTable", false);
    reg.WriteBool("ShowView", false);
    bool synonymShown = true;
    pick(sql.get(), [&](TfrmTableList *d) {
        synonymShown = d->btnSynonym->isVisible();
        EXPECT_TRUE(d->btnTable->isChecked());
        EXPECT_TRUE(d->btnView->isChecked());
        EXPECT_FALSE(d->btnSynonym->isChecked());
        d->btnExit->click();
    });
    EXPECT_FALSE(synonymShown);
    // The list is checked for being empty first because last() needs at least one element.
    const QStringList sentListings = listings();
    ASSERT_FALSE(sentListings.isEmpty());
    // The statement reaches the server with the marker :OWNER turned into @P1. Synonyms are
    // missing from the kinds, and the owner is matched by user_name as for version 8.
    EXPECT_TRUE(sentListings.last().contains(QStringLiteral("in( 'U', 'S','V') AND user_name(uid) = @P1")));
}

TEST_F(TableListTest, AllKindsStoredOffListTables)
{
    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\GUI\\TABLELIST", true));
    // Here all three kinds are stored off, and the picker falls back to Table alone: the list
    // below holds neither the view nor the synonym.
    for (const char *name : {"ShowTable", "ShowView", "ShowSynonym"})
        reg.WriteBool(name, false);
    QStringList shown;
    pick(sql.get(), [&](TfrmTableList *d) {
        EXPECT_TRUE(d->btnTable->isChecked());
        shown = ItemTexts(d->lstTable);
        d->btnExit->click();
    });
    EXPECT_EQ(shown, (QStringList{"Customers", "OrderDetails", "Orders", "Products"}));
}

TEST_F(TableListTest, OpensUnderThePointerAndKeepsItsSize)
{
    QCursor::setPos(300, 260);
    QPoint at;
    pick(sql.get(), [&](TfrmTableList *d) {
        at = d->pos();
        d->resize(330, 420);
        d->btnExit->click();
    });
    // The picker opens up and to the left of the pointer by one title bar height each way, which
    // puts the pointer just inside its top left corner.
    const int caption = owner->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    EXPECT_EQ(at, QPoint(300 - caption, 260 - caption));
    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\GUI\\TABLELIST", false));
    // Closing writes all of these values, the position too.
    for (const char *name :
         {"WindowState", "Left", "Top", "Width", "Height", "TableWidth", "ShowTable", "ShowView", "ShowSynonym"})
        EXPECT_TRUE(reg.ValueExists(name)) << name;
    EXPECT_EQ(reg.GetInteger("Width", 0), 330);
    EXPECT_EQ(reg.GetInteger("Left", 0), 300 - caption);
    // "Left" and "Top" are not read back: the pointer places the picker.
    reg.WriteInteger("Left", 20);
    reg.WriteInteger("Top", 30);
    // The new pointer position differs from the stored 20, 30 and from the first position, so the
    // place checked below can come from the pointer alone.
    QCursor::setPos(200, 150);
    QSize size;
    int captionWidth = 0;
    pick(sql.get(), [&](TfrmTableList *d) {
        at = d->pos();
        size = d->size();
        // Measured on the open dialog because the width needed depends on its own caption.
        captionWidth = CaptionWidth(d);
        d->btnExit->click();
    });
    EXPECT_EQ(at, QPoint(200 - caption, 150 - caption));
    // The size kept, though never narrower than the caption needs.
    EXPECT_EQ(size, QSize(qMax(330, captionWidth), 420));
}

TEST_F(TableListTest, AFailingListingRestoresAndReachesTheErrorDisplay)
{
    // The error is tied to the owner sales. The listing for dbo still works, so the picker opens
    // normally and fails on the later reload.
    rules("rule regex: ^\\s*select name, xtype from sysobjects where xtype in\\(\n"
          "  params: @P1 = N'sales'\n"
          "  error: 229, 5, 14, 1, The SELECT permission was denied on the object 'sysobjects'.\n");
    int items = -1;
    // Each variable starts at a value the checks reject, so they hold just when the action has
    // run.
    bool updates = false, active = true;
    pick(sql.get(), [&](TfrmTableList *d) {
        // Changing the index alone emits no activated signal; the reload on the next line is what
        // sends the failing listing.
        d->cmbOwner->setCurrentIndex(d->cmbOwner->findText("sales"));
        SendFormMessage(d, WM_RELOAD);
        items = d->lstTable->count();
        // A failed listing must turn painting of the list back on, close the query and take away
        // the wait cursor, or the picker would be unusable after the error.
        updates = d->lstTable->updatesEnabled();
        active = d->qryTable->Active();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        d->btnExit->click();
    });
    EXPECT_EQ(items, 0);
    EXPECT_TRUE(updates);
    EXPECT_FALSE(active);
    // Exactly one message was displayed. The ASSERT stops the test before first() could be called
    // on an empty list.
    ASSERT_EQ(ShownExceptions().size(), 1);
    EXPECT_TRUE(ShownExceptions().first().contains("SELECT permission")) << ShownExceptions().first().toStdString();

    // At the start the failure reaches the caller, and no picker is left.
    QStringList list{"kept"};
    // ShowWindow is called directly and not through pick, because no dialog comes up for an action
    // to close. The schema sales makes the opening listing hit the error rule.
    EXPECT_THROW(TfrmTableList::ShowWindow(owner, list, table.get(), "SalesDB", "sales"), EDBError);
    // The caller's list is untouched when the exception leaves ShowWindow.
    EXPECT_EQ(list, QStringList{"kept"});
    // The owner outlives the call, so a picker left behind as its child would still be found here.
    EXPECT_EQ(owner->findChild<TfrmTableList *>(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
