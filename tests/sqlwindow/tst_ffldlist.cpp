// The column picker: its statement, and the dialog on the scripted backend.
#include "pickerfixture.h"

#include "core/zkstdctl.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "sqlwindow/ffldlist.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Versions 9 and 15 compare the owner through schema_name, version 8 through user_name. A database
// name puts a use line in front of the query, and an empty one leaves the query on its own.
TEST(FieldListSQL, ByVersionAndDatabase)
{
    // The comparison is exact, so the runs of three spaces and the missing space in `)order by`
    // are part of the expected text.
    const QString tail = QStringLiteral(
        " = :OWNER collate database_default   and a.name = :NAME   and a.xtype in (N'U',N'S',N'V')order by b.colorder");
    const QString head =
        QStringLiteral("select b.name from dbo.sysobjects as a inner join syscolumns b on a.id = b.id where ");
    struct Case
    {
        int version;
        QString database;
        QString expected;
    };
    // The last case holds a closing bracket in the name: it is doubled inside the quoting, so
    // my]db becomes [my]]db].
    const QList<Case> cases = {
        {9, "Sales", "use [Sales]\r\n" + head + "schema_name(a.uid)" + tail},
        {15, "Sales", "use [Sales]\r\n" + head + "schema_name(a.uid)" + tail},
        {8, "Sales", "use [Sales]\r\n" + head + "user_name(a.uid)" + tail},
        {9, "", head + "schema_name(a.uid)" + tail},
        {8, "", head + "user_name(a.uid)" + tail},
        {9, "my]db", "use [my]]db]\r\n" + head + "schema_name(a.uid)" + tail},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.version).arg(c.database).toStdString());
        EXPECT_EQ(FieldListSQL(c.version, c.database), c.expected);
    }
}

// A table t of the database Sales with the columns a, b and c, "Bad" whose
// statement fails.
const char *const TableABC =
    "rule regex: ^\\s*select b\\.name from dbo\\.sysobjects as a\n"
    "  params: @P1 = N'dbo', @P2 = N't'\n"
    "  result: name nvarchar(128)\n"
    "  row: N'a'\n"
    "  row: N'b'\n"
    "  row: N'c'\n"
    "rule exact: use [Bad]\n"
    "  error: 911, 1, 16, 1, Database 'Bad' does not exist. Make sure that the name is entered correctly.\n";

// Gives each test a logged-on owner window and a backend that answers the column query for table t
// with a, b and c. Tests go through pick unless the dialog is expected not to open.
class FieldListTest : public PickerTest
{
protected:
    void SetUp() override
    {
        PickerTest::SetUp();
        rules(TableABC);
        owner = logon();
    }
    // Opens the picker on t with `fields`; `act` acts on the open dialog.
    QStringList pick(QStringList fields, const std::function<void(TfrmFieldList *)> &act,
                     const QString &database = QStringLiteral("Sales"), const QString &table = QStringLiteral("t"))
    {
        // The handler has to be set before ShowWindow, which comes back only after the dialog is
        // closed; `act` must therefore end by closing it. `fields` is this function's own copy,
        // changed by ShowWindow through the reference, so the caller compares the returned list.
        WhenDialog<TfrmFieldList>(act);
        TfrmFieldList::ShowWindow(owner, database, QStringLiteral("dbo"), table, fields);
        return fields;
    }

    TfrmObject *owner = nullptr;
};

// The fields go in as c, a and are shown and returned as a, c: the starting order of the chosen
// list comes from the query, not from the caller.
TEST_F(FieldListTest, ChosenColumnsComeInTableOrderAndOkReturnsThem)
{
    QStringList seen[2];
    QString caption;
    const QStringList result = pick({"c", "a"}, [&](TfrmFieldList *d) {
        seen[0] = ItemTexts(d->lstSelect);
        seen[1] = ItemTexts(d->lstAll);
        caption = d->windowTitle();
        d->btnSelect->click();
    });
    EXPECT_EQ(seen[0], (QStringList{"a", "c"}));
    EXPECT_EQ(seen[1], QStringList{"b"});
    EXPECT_EQ(result, (QStringList{"a", "c"}));
    EXPECT_EQ(caption, QStringLiteral("項目一覧 - dbo.t @ srv1.Sales"));
    // The database switch goes as its own batch before the parameterised
    // statement, so the shared session stays in that database.
    const QStringList statements = sent();
    // Guards the size - 2 index below. The statements are counted from the end because the logon
    // may have sent some before them.
    ASSERT_GE(statements.size(), 2);
    EXPECT_EQ(statements.at(statements.size() - 2).trimmed(), QStringLiteral("use [Sales]"));
    EXPECT_TRUE(statements.last().trimmed().startsWith(QStringLiteral("select b.name from dbo.sysobjects")));
    EXPECT_TRUE(statements.last().contains(QStringLiteral("schema_name(a.uid) = @P1")));
}

// Naming all the columns counts as naming none, so everything starts as available. Double quotes
// around a name are ignored in the match, but case is not: "b" in quotes finds b, while B finds
// nothing.
TEST_F(FieldListTest, WhichColumnsStartChosen)
{
    struct Case
    {
        const char *name;
        QStringList fields;
        QStringList chosen;
        QStringList available;
    };
    const QList<Case> cases = {
        {"every column: all available", {"a", "b", "c"}, {}, {"a", "b", "c"}},
        {"lower case in double quotes", {"\"b\""}, {"b"}, {"a", "c"}},
        {"unknown names", {"x", "B"}, {}, {"a", "b", "c"}},
        {"nothing", {}, {}, {"a", "b", "c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList chosen, available;
        const QStringList result = pick(c.fields, [&](TfrmFieldList *d) {
            chosen = ItemTexts(d->lstSelect);
            available = ItemTexts(d->lstAll);
            d->btnExit->click();
        });
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(available, c.available);
        // Leaving by btnExit hands the list back untouched, with its quotes and unknown names
        // still in it.
        EXPECT_EQ(result, c.fields);
    }
}

// Passing all three columns opens the dialog with an empty chosen list, so this OK has nothing to
// return. The caller keeps a, b, c instead of getting an empty list.
TEST_F(FieldListTest, OkWithNothingChosenLeavesTheListAlone)
{
    const QStringList result = pick({"a", "b", "c"}, [](TfrmFieldList *d) { d->btnSelect->click(); });
    EXPECT_EQ(result, (QStringList{"a", "b", "c"}));
}

TEST_F(FieldListTest, MovesByKeysButtonsAndDoubleClicks)
{
    QStringList steps;
    // Records one step as chosen|available, each side in list order; the start with a chosen reads
    // a|b,c.
    auto state = [&](TfrmFieldList *d) {
        steps << ItemTexts(d->lstSelect).join(',') + QLatin1Char('|') + ItemTexts(d->lstAll).join(',');
    };
    const QStringList result = pick({"a"}, [&](TfrmFieldList *d) {
        state(d);
        // Enter in the available list chooses its selection.
        SelectItems(d->lstAll, {"c"});
        QTest::keyClick(d->lstAll, Qt::Key_Return);
        state(d);
        // Delete in the chosen list gives back; the column goes to the end.
        SelectItems(d->lstSelect, {"a"});
        QTest::keyClick(d->lstSelect, Qt::Key_Delete);
        state(d);
        // Several at once keep their list order.
        SelectItems(d->lstAll, {"b", "a"});
        // The available list is b, a at this point, so both are appended to c in that order and
        // the chosen list becomes c, b, a.
        d->btnIns->click();
        state(d);
        d->btnDelAll->click();
        state(d);
        d->btnInsAll->click();
        state(d);
        SelectItems(d->lstSelect, {"b"});
        d->btnDel->click();
        state(d);
        // A double click moves the item under the pointer.
        d->lstAll->clearSelection();
        // The step before gave back only b, so it is the single item left and stands at index 0.
        QListWidgetItem *b = d->lstAll->item(0);
        const QPoint at = d->lstAll->visualItemRect(b).center();
        // visualItemRect answers in viewport coordinates, so the mouse events go to the viewport
        // and not to the list widget itself.
        QTest::mouseClick(d->lstAll->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(d->lstAll->viewport(), Qt::LeftButton, {}, at);
        state(d);
        d->btnSelect->click();
    });
    EXPECT_EQ(steps, (QStringList{"a|b,c", "a,c|b", "c|b,a", "c,b,a|", "|c,b,a", "c,b,a|", "c,a|b", "c,a,b|"}));
    // After moves by hand, OK returns the order of the chosen list, here c, a, b, and not the
    // order of the table.
    EXPECT_EQ(result, (QStringList{"c", "a", "b"}));
}

TEST_F(FieldListTest, NoDatabaseRunsInTheCurrentOne)
{
    // Drops the statements of the logon, so that the first one in the log below belongs to the
    // picker.
    script->ClearLog();
    pick(
        {}, [](TfrmFieldList *d) { d->btnExit->click(); }, QString());
    const QStringList statements = sent();
    ASSERT_FALSE(statements.isEmpty());
    EXPECT_TRUE(statements.first().trimmed().startsWith(QStringLiteral("select b.name")));
    EXPECT_EQ(statements.filter(QStringLiteral("use ")).size(), 0);
}

// The use statement for Bad fails with error 911, which leaves ShowWindow as EDBError. The call is
// made directly, without a dialog handler, since no dialog gets as far as opening; the caller's
// list is unchanged and no picker remains as a child of the owner.
TEST_F(FieldListTest, AFailingQueryReachesTheCallerWithoutADialog)
{
    QStringList fields{"a"};
    EXPECT_THROW(TfrmFieldList::ShowWindow(owner, "Bad", "dbo", "t", fields), EDBError);
    EXPECT_EQ(fields, QStringList{"a"});
    EXPECT_EQ(owner->findChild<TfrmFieldList *>(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(FieldListTest, LayoutAndPlace)
{
    QSize first;
    QPoint origin;
    pick({}, [&](TfrmFieldList *d) {
        first = d->size();
        origin = d->pos();
        SaveScreenshot(d, QStringLiteral("ffldlist"));
        // Closing the dialog stores this size, which the registry checks and the second opening
        // rely on.
        d->resize(420, 300);
        d->btnExit->click();
    });
    EXPECT_EQ(first, QSize(352, 382));
    // With no stored place, the picker opens at the top of the owner's client area, moved right by
    // the height of a title bar.
    const QPoint client = owner->mapToGlobal(QPoint(0, 0));
    const int caption = owner->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, owner);
    EXPECT_EQ(origin, QPoint(client.x() + caption, client.y()));

    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + "\\GUI\\FIELDLIST", false));
    // The fallback values differ from the expected ones, so a missing entry fails the check as
    // well.
    EXPECT_EQ(reg.GetInteger("WindowState", -1), 0);
    EXPECT_EQ(reg.GetInteger("Width", 0), 420);
    EXPECT_EQ(reg.GetInteger("Height", 0), 300);
    // A minimised state opens normal, in the stored size.
    reg.WriteInteger("WindowState", 1);
    QSize again;
    Qt::WindowStates state;
    pick({}, [&](TfrmFieldList *d) {
        again = d->size();
        state = d->windowState();
        // The lists share the width, the buttons stand in the middle.
        EXPECT_EQ(d->lstSelect->width(), (d->pnlSelect->width() - 40) / 2);
        EXPECT_EQ(d->lstAll->geometry().right(), d->pnlSelect->width() - 1);
        // The buttons leave a gap of 4 pixels around the middle. In a panel 420 wide, btnExit
        // starts at 212 and btnSelect ends just before 208; the + 1 is there because
        // QRect::right() is the last pixel inside.
        EXPECT_EQ(d->btnExit->x(), d->pnlBottom->width() / 2 + 2);
        EXPECT_EQ(d->btnSelect->geometry().right() + 1, d->btnExit->x() - 4);
        d->btnExit->click();
    });
    EXPECT_EQ(again, QSize(420, 300));
    EXPECT_EQ(state, Qt::WindowNoState);
}

} // namespace
