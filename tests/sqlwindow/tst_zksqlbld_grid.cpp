// The designer's column grid on the scripted backend: cells that take input
// by statement kind, the rules of a changed cell, and columns of a box that
// become rows.
#include "designerfixture.h"

#include "controls/zkgrid.h"
#include "core/zkoption.h"
#include "platform/db/dbquery.h"
#include "sqleditor/zkmemo.h"
#include "support/scripted/scriptedbackend.h"

#include <QLayout>

namespace {

// Answers as a server of version 15 with default schema dbo, no synonyms and no keys. Only Orders
// has columns, and their names differ in the brackets they need: OrderID needs none, Order Date
// has a blank and Price$ a dollar sign.
const char *const Catalogue = "rule exact: select SERVERPROPERTY('productversion')\n"
                              "  result: v nvarchar(128)\n"
                              "  row: N'15.0.2000.5'\n"
                              "rule exact: select default_schema_name from sys.database_principals where name = "
                              "user_name()\n"
                              "  result: s nvarchar(128)\n"
                              "  row: N'dbo'\n"
                              "rule regex: ^\\s*select base_object_name from sys\\.synonyms\n"
                              "  result: base_object_name nvarchar(1035)\n"
                              "rule regex: ^\\s*select b\\.COLUMN_NAME\n"
                              "  result: COLUMN_NAME nvarchar(128)\n"
                              "rule regex: ^\\s*select name from syscolumns\n"
                              "  params: @P1 = N'dbo', @P2 = N'Orders'\n"
                              "  result: name nvarchar(128)\n"
                              "  row: N'OrderID'\n"
                              "  row: N'Order Date'\n"
                              "  row: N'Price$'\n"
                              "rule regex: ^\\s*select name from syscolumns\n"
                              "  result: name nvarchar(128)\n";

// The grid as the SQL window sets it up.
class DesignGridTest : public ScriptedDesignerTest
{
protected:
    void SetUp() override
    {
        ScriptedDesignerTest::SetUp();
        // Kept here and put back in TearDown, which runs also after a failed assertion, so a
        // changed option does not reach the next test.
        lower = zkOption.UseLowerName;
        Connect(Catalogue);
        memo = new TzkMemo(host.get());
        // Both controls are laid out in the host because the tests look at visible editors,
        // keyboard focus and painted cells.
        host->layout()->addWidget(memo);
        designer->SetSQLText(memo);
        grid = new TzkStringGrid(host.get());
        host->layout()->addWidget(grid);
        grid->SetColCount(7);
        // Columns 0 to 6 are expression, alias, show, sort direction, sort order, grouping and
        // criterion; the tests address them by these numbers.
        grid->SetHeader({"項目名/式", "別名", "表示", "ソート", "ソート順序", "グルーピング", "抽出条件"});
        grid->SetOptions(grid->Options() | goEditing);
        grid->SetGridMode(geAccess);
        grid->SetEditStyles(0, gePickList);
        grid->SetEditStyles(2, geCheckBox);
        grid->SetEditStyles(3, geDropList);
        grid->SetEditStyles(5, geDropList);
        designer->SetGrid(grid);
        // Lets pending layout and focus events run before the test begins.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        zkOption.UseLowerName = lower;
        ScriptedDesignerTest::TearDown();
    }
    // The data rows' cells joined by "|".
    QStringList Rows() const
    {
        // A checked box reads as 1 and a cleared one as an empty text, so an empty entry row is
        // ||||||.
        QStringList out;
        for (int r = 1; r < grid->RowCount(); ++r)
            out << grid->Rows(r).mid(0, 7).join('|');
        return out;
    }
    // A text typed into a cell and committed by its in-place editor.
    void Type(int col, int row, const QString &text)
    {
        // Goes through the editor instead of setting the cell, so that the commit sets off the
        // designer's rules for a changed cell. A failed ASSERT leaves only this helper, not the
        // test that called it.
        grid->FocusCell(col, row);
        ASSERT_TRUE(grid->InplaceEditor()->isVisible());
        grid->InplaceEditor()->setText(text);
        grid->CommitEdit();
    }
    TzkMemo *memo = nullptr;
    TzkStringGrid *grid = nullptr;
    bool lower = false;
};

TEST_F(DesignGridTest, TheGridIsShapedAndItsEditableColumnsFollowTheKind)
{
    EXPECT_EQ(grid->ColCount(), 7);
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(grid->FixedCols(), 0);
    EXPECT_EQ(grid->FixedRows(), 1);
    EXPECT_FALSE(grid->IsChanged());

    const QColor grey = ColorToQColor(clBtnFace);
    const struct
    {
        const char *name;
        TzkSQLType kind;
        // Each digit is a column number: 016 allows input in expression, value and criterion.
        // Column 1 holds the value in INSERT, DELETE and UPDATE designs and the alias in the
        // others, which its header follows.
        QString editable; // columns with an in-place editor
        QString header;
        TzkGridEditStyle show;
    } cases[] = {
        {"Insert", sqltInsert, "01", "値", geViewCheckBox},
        {"Delete", sqltDelete, "06", "値", geViewCheckBox},
        {"Update", sqltUpdate, "016", "値", geViewCheckBox},
        {"Select", sqltSelect, "013456", "別名", geCheckBox},
        {"CreateView", sqltCreateView, "013456", "別名", geCheckBox},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        designer->SetSQLType(c.kind);
        EXPECT_EQ(grid->Cells(1, 0), c.header);
        EXPECT_EQ(grid->EditStyles(2), c.show);
        grid->SetRows(1, {"a.x", "v", "1", "昇順", "1", "SUM", "= 1"});
        // Taken before the loop moves the focus, so that one picture serves all columns.
        const QImage image = grid->viewport()->grab().toImage();
        for (int col = 0; col < 7; ++col) {
            SCOPED_TRACE(col);
            grid->FocusCell(col, 1);
            const bool editor = c.editable.contains(QChar('0' + col));
            EXPECT_EQ(grid->Options().testFlag(goEditing), editor);
            EXPECT_EQ(grid->InplaceEditor()->isVisible(), editor);
            // Cells of columns that take no input are grey; the display
            // box of a SELECT is not.
            const bool input = editor || (col == 2 && c.show == geCheckBox);
            const QRect cell = grid->CellRect(col, 1);
            if (col > 0) { // (the editor stands on column 0)
                // Looks 3 pixels in from the lower right corner, to miss the grid line and the
                // short texts.
                EXPECT_EQ(image.pixelColor(cell.right() - 3, cell.bottom() - 3) == grey, !input);
            }
        }
        // Puts the editor back on column 0 for the next kind's picture.
        grid->FocusCell(0, 1);
    }
}

TEST_F(DesignGridTest, TypingIntoTheEntryRowAddsARowAndChecksItsBoxInSelectLikeDesigns)
{
    const struct
    {
        const char *name;
        TzkSQLType kind;
        int col;
        QString text;
        QString row; // the typed row afterwards
    } cases[] = {
        {"SelectExpression", sqltSelect, 0, "a.x", "a.x||1||||"},
        {"CreateViewAlias", sqltCreateView, 1, "n", "|n|1||||"},
        {"UpdateExpression", sqltUpdate, 0, "a.x", "a.x||||||"},
        {"InsertValue", sqltInsert, 1, "5", "|5|||||"},
        // A criterion alone leaves the entry row as it is.
        {"SelectCriterionOnly", sqltSelect, 6, "= 1", "||||||= 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the kind that is already set changes nothing. The step over sqltNone empties the
        // design also when the kind is the one in use.
        designer->SetSQLType(sqltNone);
        designer->SetSQLType(c.kind);
        ASSERT_EQ(grid->RowCount(), 2);
        Type(c.col, 1, c.text);
        // Only an expression or an alias (or value) turns the entry row into a real one and adds a
        // new entry row below it.
        const bool added = c.col < 2;
        EXPECT_EQ(Rows(), added ? QStringList({c.row, "||||||"}) : QStringList{c.row});
        EXPECT_FALSE(grid->IsChanged()) << "saved after the statement was written";
    }

    // An earlier row keeps a box the user cleared.
    designer->SetSQLType(sqltNone);
    designer->SetSQLType(sqltSelect);
    Type(0, 1, "a.x");
    grid->SetChecked(2, 1, false);
    EXPECT_EQ(Rows(), QStringList({"a.x||||||", "||||||"}));
    // Row 1 is no longer the entry row, so typing an alias must not check its box again. As the
    // column is not shown, it stays out of the statement.
    Type(1, 1, "y");
    EXPECT_EQ(Rows(), QStringList({"a.x|y|||||", "||||||"}));
    EXPECT_FALSE(memo->WMGetText().contains("a.x", Qt::CaseInsensitive)) << memo->WMGetText().toStdString();
}

TEST_F(DesignGridTest, EmptyingADirectionOrAnOrderEmptiesTheOther)
{
    Type(0, 1, "a.x");
    // A descending direction alone is enough: committing it writes the statement, which numbers
    // the sort as 1.
    Type(3, 1, "降順");
    EXPECT_EQ(grid->Cells(4, 1), "1") << "numbered by the statement";
    Type(3, 1, "");
    EXPECT_EQ(grid->Cells(4, 1), "");

    // An order number without a direction gets the ascending one. Emptying either cell empties its
    // partner, so no half of a sort is left behind.
    Type(4, 1, "2");
    EXPECT_EQ(grid->Cells(3, 1), "昇順");
    Type(4, 1, "");
    EXPECT_EQ(grid->Cells(3, 1), "");
    EXPECT_FALSE(memo->WMGetText().contains("ORDER BY", Qt::CaseInsensitive));
}

TEST_F(DesignGridTest, ColumnsOfABoxBecomeRowsByDoubleClickAndByDrop)
{
    TzkSQLBuildTable *a = designer->AddTable("Orders");
    ASSERT_EQ(a->Alias(), "a");
    const struct
    {
        const char *name;
        QString column;
        // The value for UseLowerName. When it is on, column names are bracketed; when it is off,
        // only names that need it are, and a blank or a dollar sign counts as needing it. The "*"
        // stays bare either way.
        bool lower;
        QString expr;
    } cases[] = {
        {"Star", "*", true, "a.*"},
        {"StarOptionOff", "*", false, "a.*"},
        {"Regular", "OrderID", true, "a.[OrderID]"},
        {"RegularOptionOff", "OrderID", false, "a.OrderID"},
        {"Blank", "Order Date", true, "a.[Order Date]"},
        // A blank is no regular identifier: bracketed also with the option off.
        {"BlankOptionOff", "Order Date", false, "a.[Order Date]"},
        {"Dollar", "Price$", false, "a.[Price$]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        zkOption.UseLowerName = c.lower;
        // Leaves just the entry row, so the column has to land in row 1.
        grid->Clear();
        DoubleClickColumn(a, c.column);
        const QStringList clicked = Rows();
        EXPECT_EQ(clicked, QStringList({c.expr + "||1||||", "||||||"}));
        EXPECT_TRUE(memo->WMGetText().contains(c.expr, Qt::CaseInsensitive)) << memo->WMGetText().toStdString();

        // The same entry dropped on the grid.
        grid->Clear();
        EXPECT_TRUE(designer->GridDragOver(a->ItemList()));
        designer->GridDragDrop(a->ItemList());
        EXPECT_EQ(Rows(), clicked);
    }

    // Several entries in list order; the pick list offers every entry.
    grid->Clear();
    a->ItemList()->clearSelection();
    // Entry 3 is selected before entry 1, yet the rows must follow the list. Entry 0 is the "*".
    // UseLowerName is still off from the last case, so OrderID comes without brackets.
    a->ItemList()->item(3)->setSelected(true);
    a->ItemList()->item(1)->setSelected(true);
    designer->GridDragDrop(a->ItemList());
    EXPECT_EQ(Rows(), QStringList({"a.OrderID||1||||", "a.[Price$]||1||||", "||||||"}));
    QStringList items;
    // Calls the grid's handler directly for column 0 of row 1, without opening the list.
    grid->OnGetPickListitems(0, 1, items);
    EXPECT_EQ(items, QStringList({"a.*", "a.OrderID", "a.[Order Date]", "a.[Price$]"}));

    // Nothing selected, or a list of another designer: no drop.
    a->ItemList()->clearSelection();
    EXPECT_FALSE(designer->GridDragOver(a->ItemList()));
    // The grid itself is no column list of a box, so it is refused as a source.
    EXPECT_FALSE(designer->GridDragOver(grid));
}

TEST_F(DesignGridTest, ANewKindEmptiesTheDesignUnlessItIsTheSame)
{
    designer->AddTable("Orders");
    Type(0, 1, "a.OrderID");
    ASSERT_FALSE(memo->WMGetText().isEmpty());
    const QString text = memo->WMGetText();

    // The design is a SELECT already, so boxes and text must survive this call.
    designer->SetSQLType(sqltSelect);
    EXPECT_EQ(designer->Tables().size(), 1);
    EXPECT_EQ(memo->WMGetText(), text);

    designer->SetSQLType(sqltUpdate);
    EXPECT_TRUE(designer->Tables().isEmpty());
    EXPECT_EQ(Rows(), QStringList{"||||||"});
    EXPECT_EQ(memo->WMGetText(), "");
    // SaveSQL is emptied along with the editor; with the old text left in it, the empty editor
    // would look like an edited one.
    EXPECT_EQ(designer->SaveSQL(), "");
    EXPECT_EQ(designer->SQLType(), sqltUpdate);
}

TEST_F(DesignGridTest, EnteringTheGridRebuildsTheDesignFromAnEditedText)
{
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    // The focus starts in the editor, so that the later move counts as entering the grid.
    memo->setFocus();
    QApplication::processEvents();
    memo->WMSetText("select a.OrderID from Orders a");
    // A changed text alone reads nothing; the reading waits until the grid gets the focus.
    EXPECT_TRUE(designer->Tables().isEmpty());

    grid->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(designer->Tables().size(), 1);
    EXPECT_EQ(Rows(), QStringList({"a.OrderID||1||||", "||||||"}));

    // Moving inside the grid (into its editor) rebuilds nothing.
    const int rebuilt = designer->sqlToDesign;
    grid->FocusCell(1, 1);
    QApplication::processEvents();
    EXPECT_EQ(designer->sqlToDesign, rebuilt);
}

} // namespace
