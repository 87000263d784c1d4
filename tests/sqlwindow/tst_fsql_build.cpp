// The SQL window's designer pane on the scripted backend with the demo
// catalogue: showing it, the statement kind, tables from the picker and from
// drops, and the column grid's buttons.
#include "pickerfixture.h"
#include "core/namebox.h"

#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/dsqlserver.h"
#include "core/zkreg.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fsql.h"
#include "sqlwindow/ftablelist.h"
#include "sqlwindow/zksqlbld.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class DesignPaneTest : public PickerTest
{
protected:
    TfrmSQL *open()
    {
        if (!owner)
            owner = logon();
        auto *w = new TfrmSQL(owner);
        processEvents();
        return w;
    }
    // Shows the pane through its button.
    TfrmSQL *openWithPane()
    {
        TfrmSQL *w = open();
        if (!w->btnShowDesign->isChecked())
            w->btnShowDesign->click();
        processEvents();
        return w;
    }
    // Chooses the tables in the picker that the next add-table opens.
    void pickTables(TfrmSQL *w, const QStringList &names)
    {
        WhenDialog<TfrmTableList>([names](TfrmTableList *d) {
            SelectItems(d->lstTable, names);
            d->btnOkClick();
        });
        w->actInsTableExecute();
    }
    static QString text(TfrmSQL *w) { return w->fraMemo->txtSQL->WMGetText(); }
    static QStringList tables(TfrmSQL *w)
    {
        QStringList out;
        for (const TzkSQLBuildTable *b : w->SQLDesign->Tables())
            out << b->TableName();
        return out;
    }
    static QStringList expressions(TfrmSQL *w)
    {
        QStringList out;
        for (int r = 1; r < w->grdColumn->RowCount(); ++r)
            out << w->grdColumn->Cells(0, r);
        return out;
    }
    TfrmObject *owner = nullptr;
};

TEST_F(DesignPaneTest, ThePaneAndItsGridAreSetUpAndShowBuildSurvivesARestart)
{
    main->resize(1280, 1024);
    TfrmSQL *w = open();
    w->MDIFrame()->showMaximized();
    processEvents();
    EXPECT_TRUE(w->pnlBuild->isHidden());
    EXPECT_EQ(w->SQLDesign->Grid(), w->grdColumn);
    EXPECT_EQ(w->SQLDesign->SQLText(), w->fraMemo->txtSQL);
    EXPECT_EQ(w->grdColumn->Header(),
              (QStringList{"項目名/式", "別名", "表示", "ソート", "ソート順序", "グルーピング", "抽出条件"}));
    const int widths[] = {191, 161, 34, 60, 74, 92, 114};
    for (int col = 0; col < 7; ++col)
        EXPECT_EQ(w->grdColumn->ColWidths(col), widths[col]);
    EXPECT_EQ(w->grdColumn->GridMode(), geAccess);
    EXPECT_EQ(w->grdColumn->EditStyles(0), gePickList);
    EXPECT_EQ(w->grdColumn->EditStyles(3), geDropList);
    EXPECT_GE(w->grdColumn->DefaultRowHeight(), zkOption.GridFontSize + 6);
    EXPECT_GE(w->grdColumn->DefaultRowHeight(), w->grdColumn->fontMetrics().height());
    EXPECT_TRUE(w->SQLDesign->font().fixedPitch());

    w->btnShowDesign->click();
    processEvents();
    EXPECT_FALSE(w->pnlBuild->isHidden());
    EXPECT_FALSE(w->splBuild->handle(1)->isHidden());
    EXPECT_NEAR(w->pnlBuild->height(), w->splBuild->height() * 2 / 3, 6);
    EXPECT_NEAR(w->pnlDesign->height(), w->pnlBuild->height() * 3 / 5, 6);
    w->Close();
    processEvents();

    TfrmSQL *again = open();
    EXPECT_TRUE(again->btnShowDesign->isChecked());
    EXPECT_FALSE(again->pnlBuild->isHidden());
    // Shown before the window was laid out, it is fitted once it is.
    processEvents();
    EXPECT_NEAR(again->pnlBuild->height(), again->splBuild->height() * 2 / 3, 6);
    again->btnShowDesign->click();
    processEvents();
    EXPECT_TRUE(again->pnlBuild->isHidden());
    EXPECT_TRUE(again->splBuild->handle(1)->isHidden());
    again->Close();
    processEvents();
    EXPECT_FALSE(open()->btnShowDesign->isChecked());
}

// The pane takes shares of the window's height, and the splitters stay where
// the user left them while the pane is hidden, unless they no longer fit.
TEST_F(DesignPaneTest, PaneSharesTheHeightAndKeepsItsSplittersWhileHidden)
{
    main->resize(1600, 1000);
    TfrmSQL *w = open();
    w->MDIFrame()->showMaximized();
    processEvents();
    auto toggle = [&] {
        w->btnShowDesign->click();
        processEvents();
    };
    toggle();
    const int total = w->splBuild->height();
    ASSERT_GT(total, 300);
    EXPECT_NEAR(w->pnlBuild->height(), total * 2 / 3, 6);
    EXPECT_NEAR(w->pnlDesign->height(), w->pnlBuild->height() * 3 / 5, 6);
    EXPECT_GE(w->SQLDesign->viewport()->height(), 100) << "room for a table box";
    EXPECT_GE(w->fraMemo->height(), total / 4);

    w->splBuild->setSizes({total / 2, total - total / 2 - w->splBuild->handleWidth()});
    w->splDesign->setSizes({180, w->pnlBuild->height() - 180 - w->splDesign->handleWidth()});
    processEvents();
    const QList<int> build = w->splBuild->sizes(), design = w->splDesign->sizes();
    toggle();
    EXPECT_TRUE(w->pnlBuild->isHidden());
    toggle();
    EXPECT_EQ(w->splBuild->sizes(), build);
    EXPECT_EQ(w->splDesign->sizes(), design);

    // A surface squeezed below what shows a table box's columns is not kept.
    w->splDesign->setSizes({40, w->pnlBuild->height() - 40 - w->splDesign->handleWidth()});
    processEvents();
    toggle();
    toggle();
    EXPECT_NEAR(w->pnlBuild->height(), total * 2 / 3, 6);
    EXPECT_NEAR(w->pnlDesign->height(), w->pnlBuild->height() * 3 / 5, 6);
}

// With the result pane open, as after a run, the design surface keeps a
// usable height: 200 pixels, or a third of a smaller window. Where the window
// cannot hold that beside the editor (with its palette), the column grid and
// the results, each of those gives way, in a low window below its controls'
// wish: the table boxes still show their columns, the grid its entry row and
// the editor a few lines. Switched on beside a result in a window too low
// for both, the designer has the result pane give way; a run with the
// designer open keeps a few of its rows. A window lower still keeps those
// floors and gives the surface what is left.
TEST_F(DesignPaneTest, TheSurfaceShowsTheBoxesColumnsBesideTheResults)
{
    struct Case
    {
        int height; // of the main window
        bool maximised;
        bool resultsFirst;
    };
    const Case cases[] = {
        {560, true, false}, {560, true, true},  {720, false, false}, {720, false, true},
        {860, true, false}, {1000, true, true}, {1200, true, false}, {1200, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << (c.maximised ? " maximised" : "")
                                        << (c.resultsFirst ? ", results first" : ", designer first"));
        main->resize(1280, c.height);
        // Each window as on a first start: no size or pane kept from the last.
        TzkRegistry().DeleteKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\EXECSQL"));
        TfrmSQL *w = c.resultsFirst ? open() : openWithPane();
        if (c.maximised)
            w->MDIFrame()->showMaximized();
        processEvents();
        w->actHideResultExecute();
        processEvents();
        if (c.resultsFirst) {
            w->btnShowDesign->click();
            processEvents();
        }
        ASSERT_FALSE(w->pnlBuild->isHidden());
        pickTables(w, {"Customers"});
        processEvents();
        ASSERT_EQ(w->SQLDesign->Tables().size(), 1);
        const TListBoxEx *list = w->SQLDesign->Tables().first()->ItemList();
        const int third = list->mapTo(w->SQLDesign->viewport(), QPoint(0, 3 * list->ItemHeight())).y();
        if (c.height > 560) {
            EXPECT_LE(third, w->SQLDesign->viewport()->height()) << "the box's first three columns in view";
        }
        EXPECT_GE(w->fraMemo->txtSQL->RowCount(), 2);
        EXPECT_GE(w->grdColumn->height(), 2 * w->grdColumn->DefaultRowHeight());
        EXPECT_GT(w->pagData->count(), 0) << "the result is kept";
        if (!w->pagData->isHidden())
            EXPECT_GE(w->pagData->height(), 64) << "the tab, the header and a row";
        else
            EXPECT_TRUE(c.resultsFirst && c.height < 720) << "only a window too low for it hides the result";
        if (c.height >= 1200) {
            EXPECT_GE(w->SQLDesign->height(), 200);
            EXPECT_GE(w->pagData->height(), 100);
        }
        w->Close();
        processEvents();
    }
}

TEST_F(DesignPaneTest, PickedTablesAreAddedAndTheStatementWritten)
{
    TfrmSQL *w = openWithPane();
    EXPECT_EQ(w->SQLDesign->Connection(), owner->dmSQLServer->Connection);
    pickTables(w, {"Orders", "Customers"});
    EXPECT_EQ(tables(w), (QStringList{"Customers", "Orders"})) << "in the picker's order";
    EXPECT_TRUE(text(w).contains("FROM", Qt::CaseInsensitive)) << text(w).toStdString();
    EXPECT_TRUE(w->actInsTableEnabled()) << "SELECT takes more tables";
    EXPECT_FALSE(w->actDelTableEnabled());
    w->SQLDesign->SetSelected(w->SQLDesign->Tables().first());
    EXPECT_TRUE(w->actDelTableEnabled());
    w->actDelTableExecute();
    EXPECT_EQ(tables(w), QStringList{"Orders"});

    // UPDATE, INSERT and DELETE name one table: three picked add the first.
    w->mnuSQLSelectClick(sqltUpdate);
    EXPECT_TRUE(tables(w).isEmpty());
    EXPECT_TRUE(w->actInsTableEnabled());
    pickTables(w, {"Customers", "Orders", "Products"});
    EXPECT_EQ(tables(w), QStringList{"Customers"});
    EXPECT_TRUE(text(w).startsWith("UPDATE", Qt::CaseInsensitive)) << text(w).toStdString();
    w->mnuSQLSelectClick(sqltInsert);
    pickTables(w, {"Orders"});
    EXPECT_FALSE(w->actInsTableEnabled());
}

TEST_F(DesignPaneTest, TheKindMenuSwitchesAndCreateViewAsksForTheName)
{
    TfrmSQL *w = openWithPane();
    pickTables(w, {"Orders"});
    w->SQLDesign->Tables().first()->ItemList()->item(1)->setSelected(true);
    w->SQLDesign->GridDragDrop(w->SQLDesign->Tables().first()->ItemList());
    const QStringList rows = expressions(w);
    ASSERT_EQ(rows.size(), 2);

    // The current kind is checked when the menu opens.
    w->popSQLTypePopup();
    for (QAction *item : w->popSQLType->actions())
        EXPECT_EQ(item->isChecked(), item->text() == "SELECT") << item->text().toStdString();

    // Cancelled: nothing changes.
    const QString select = text(w);
    WhenModal([](QWidget *d) { qobject_cast<QDialog *>(d)->reject(); });
    w->mnuSQLSelectClick(sqltCreateView);
    EXPECT_EQ(w->SQLDesign->SQLType(), sqltSelect);
    EXPECT_EQ(text(w), select);

    // Named: the design stays and the statement becomes the view's.
    QString prompt;
    WhenModal([&prompt](QWidget *d) {
        for (const QLabel *l : d->findChildren<QLabel *>())
            prompt += l->text();
        d->findChild<QLineEdit *>()->setText("v_orders");
        qobject_cast<QDialog *>(d)->accept();
    });
    w->mnuSQLSelectClick(sqltCreateView);
    EXPECT_TRUE(prompt.contains("ビュー名")) << prompt.toStdString();
    EXPECT_EQ(w->SQLDesign->SQLType(), sqltCreateView);
    EXPECT_EQ(w->SQLDesign->ViewName(), "v_orders");
    EXPECT_EQ(tables(w), QStringList{"Orders"});
    EXPECT_EQ(expressions(w), rows);
    EXPECT_TRUE(text(w).startsWith("CREATE VIEW v_orders AS", Qt::CaseInsensitive)) << text(w).toStdString();
    w->popSQLTypePopup();
    for (QAction *item : w->popSQLType->actions())
        EXPECT_EQ(item->isChecked(), item->text() == "CREATE VIEW") << item->text().toStdString();

    // Back to SELECT: kept as well; the same kind again changes nothing.
    w->mnuSQLSelectClick(sqltSelect);
    EXPECT_EQ(text(w), select);
    EXPECT_EQ(expressions(w), rows);
    w->fraMemo->txtSQL->SetModified(false);
    w->mnuSQLSelectClick(sqltSelect);
    EXPECT_EQ(text(w), select);
    EXPECT_FALSE(w->fraMemo->txtSQL->Modified());
}

TEST_F(DesignPaneTest, AViewNameWithAPastedBreakIsRefusedInItsBox)
{
    TfrmSQL *w = openWithPane();
    pickTables(w, {"Orders"});
    const QString select = text(w);
    ExpectPastedNamesRefused([w] { w->mnuSQLSelectClick(sqltCreateView); },
                             [&] {
                                 EXPECT_EQ(w->SQLDesign->SQLType(), sqltSelect);
                                 EXPECT_EQ(text(w), select);
                             });
}

TEST_F(DesignPaneTest, OnlyTablesAndViewsOfTheObjectListsAreDropped)
{
    TfrmSQL *w = openWithPane();
    const QString before = "select 1";
    w->fraMemo->txtSQL->WMSetText(before);
    TzkListView *list = owner->lstObject;
    const auto data = [](QList<TzkListItem> items, const QString &type = TzkListView::DragMimeType) {
        return std::unique_ptr<QMimeData>(TzkListView::EncodeDragItems(items, type));
    };

    // A procedure: refused, the editor untouched.
    const auto procedure = data({{"usp_Orders", 20, {"SalesDB", "dbo"}, {}}});
    EXPECT_TRUE(w->SQLDesignDragOver(list, procedure.get()));
    w->SQLDesignDragDrop(list, procedure.get());
    EXPECT_TRUE(tables(w).isEmpty());
    EXPECT_EQ(text(w), before);

    // Foreign drag data and foreign lists are refused at once.
    QMimeData files;
    files.setText("Orders");
    EXPECT_FALSE(w->SQLDesignDragOver(list, &files));
    EXPECT_FALSE(w->SQLDesignDragOver(w->fraMemo, data({{"Orders", 45, {"SalesDB", "dbo"}, {}}}).get()));

    // A table and a view of the object list; a name holding "." stays whole.
    w->SQLDesign->SetSQLType(sqltNone);
    w->SQLDesign->SetSQLType(sqltSelect);
    const auto objects = data({{"Orders", 45, {"SalesDB", "dbo"}, {}},
                               {"vw.Summary", 47, {"SalesDB", "dbo"}, {}},
                               {"IX_Orders", 46, {"SalesDB", "dbo"}, {}}});
    w->SQLDesignDragDrop(list, objects.get());
    EXPECT_EQ(tables(w), (QStringList{"Orders", "vw.Summary"}));
    EXPECT_EQ(w->SQLDesign->Tables().at(1)->TableSchema(), "dbo");
    EXPECT_TRUE(text(w).contains("FROM", Qt::CaseInsensitive));

    // The work space's entries: name, database and schema.
    TzkListView *space = main->lstWorkSpace();
    const auto entries = data({{"Customers (SalesDB)", 45, {"Customers", "SalesDB", "sales"}, {}}}, space->DragType());
    EXPECT_TRUE(w->SQLDesignDragOver(space, entries.get()));
    w->SQLDesignDragDrop(space, entries.get());
    EXPECT_EQ(w->SQLDesign->Tables().last()->TableName(), "Customers");
    EXPECT_EQ(w->SQLDesign->Tables().last()->TableSchema(), "sales");
}

TEST_F(DesignPaneTest, TheGridButtonsInsertDeleteAndMoveRows)
{
    TfrmSQL *w = openWithPane();
    TzkStringGrid *g = w->grdColumn;
    g->SetRowCount(5);
    for (int r = 1; r <= 3; ++r)
        g->SetCells(0, r, QStringLiteral("e%1").arg(r));
    g->Save();
    const QStringList start = {"e1", "e2", "e3", ""};

    const struct
    {
        const char *name;
        int row;
        void (TfrmSQL::*click)();
        QStringList rows;
        int current;
    } cases[] = {
        {"UpOnTheFirstRow", 1, &TfrmSQL::btnUpColumnClick, start, 1},
        {"DownBeforeTheEntryRow", 3, &TfrmSQL::btnDownColumnClick, start, 3},
        {"Up", 2, &TfrmSQL::btnUpColumnClick, {"e2", "e1", "e3", ""}, 1},
        {"Down", 1, &TfrmSQL::btnDownColumnClick, {"e2", "e1", "e3", ""}, 2},
        // The current row moves down with its row.
        {"Insert", 2, &TfrmSQL::btnInsColumnClick, {"e1", "", "e2", "e3", ""}, 3},
        {"Delete", 2, &TfrmSQL::btnDelColumnClick, {"e1", "e3", ""}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g->SetRowCount(5);
        for (int r = 1; r <= 4; ++r)
            g->SetCells(0, r, start[r - 1]);
        g->FocusCell(0, c.row);
        (w->*c.click)();
        EXPECT_EQ(expressions(w), c.rows);
        EXPECT_EQ(g->Row(), c.current);
    }

    // Deleting the entry row empties it and still writes the statement.
    g->SetRowCount(3);
    g->SetRows(1, {"e1"});
    g->SetRows(2, {"x", "y", "1", "昇順", "1", "", "= 1"});
    g->FocusCell(1, 2);
    w->btnDelColumnClick();
    EXPECT_EQ(g->RowCount(), 3);
    EXPECT_EQ(g->Rows(2).join(""), "");
    EXPECT_FALSE(g->IsChanged()) << "saved by the statement written";
}

// A change of the design made after the user typed in the editor starts
// from the typed text: the grid's display box, its row buttons. A text the
// designer cannot show refuses the change with its message and stays.
TEST_F(DesignPaneTest, DesignChangesStartFromTheTypedText)
{
    main->resize(1280, 1000);
    TfrmSQL *w = openWithPane();
    w->MDIFrame()->showMaximized();
    processEvents();
    TzkStringGrid *g = w->grdColumn;
    TzkMemo *memo = w->fraMemo->txtSQL;
    const auto compact = [w] { return text(w).simplified().remove(' '); };
    // The design of Orders with two shown columns, then a criterion typed
    // at the end of the text it wrote.
    const auto designAndType = [&](const QString &typed, const QString &from = {}, const QString &to = {}) {
        w->SQLDesign->SetSQLType(sqltNone);
        w->SQLDesign->SetSQLType(sqltSelect);
        pickTables(w, {"Orders"});
        TListBoxEx *list = w->SQLDesign->Tables().first()->ItemList();
        list->clearSelection();
        list->item(1)->setSelected(true);
        list->item(2)->setSelected(true);
        w->SQLDesign->GridDragDrop(list);
        ASSERT_EQ(expressions(w), (QStringList{"a.[OrderID]", "a.[CustomerID]", ""}));
        memo->setFocus();
        processEvents();
        if (!from.isEmpty())
            memo->WMSetText(text(w).replace(from, to));
        else
            memo->WMSetText(typed.isEmpty() ? text(w) + "\r\nwhere a.[Amount] > 10" : typed);
    };
    const auto clickShown = [&](int row) {
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->CellRect(2, row).center());
        processEvents();
    };

    const struct
    {
        const char *name;
        std::function<void()> act;
        QStringList rows;
    } cases[] = {
        {"DisplayBox", [&] { clickShown(1); }, {"a.[OrderID]", "a.[CustomerID]", "a.[Amount]", ""}},
        {"Down",
         [&] {
             g->FocusCell(0, 1);
             memo->setFocus();
             w->btnDownColumnClick();
         },
         {"a.[CustomerID]", "a.[OrderID]", "a.[Amount]", ""}},
        {"Up",
         [&] {
             g->FocusCell(0, 2);
             memo->setFocus();
             w->btnUpColumnClick();
         },
         {"a.[CustomerID]", "a.[OrderID]", "a.[Amount]", ""}},
        {"Delete",
         [&] {
             g->FocusCell(0, 1);
             memo->setFocus();
             w->btnDelColumnClick();
         },
         {"a.[CustomerID]", "a.[Amount]", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        designAndType(QString());
        EXPECT_TRUE(MessagesDuring(c.act).isEmpty());
        EXPECT_TRUE(compact().contains("a.[Amount]>10")) << text(w).toStdString();
        EXPECT_EQ(expressions(w), c.rows);
        EXPECT_EQ(w->SQLDesign->SaveSQL(), text(w)) << "written from the design that holds the text";
    }
    // The display box's click went to the row read back from the text.
    designAndType(QString());
    clickShown(1);
    EXPECT_FALSE(g->Checked(2, 1));
    EXPECT_FALSE(compact().contains("SELECTa.[OrderID]")) << text(w).toStdString();

    // A column typed before the current one: the buttons act on the column
    // that was current, found again by its expression; when the text no
    // longer holds it, on none.
    const QString before = "a.[OrderID]";
    const QString typedBefore = "a.[Amount], a.[OrderID]";
    const struct
    {
        const char *name;
        int row;
        QString to;
        void (TfrmSQL::*click)();
        QStringList rows;
    } typedCases[] = {
        {"Delete", 1, typedBefore, &TfrmSQL::btnDelColumnClick, {"a.[Amount]", "a.[CustomerID]", ""}},
        {"Up", 2, typedBefore, &TfrmSQL::btnUpColumnClick, {"a.[Amount]", "a.[CustomerID]", "a.[OrderID]", ""}},
        {"Down", 1, typedBefore, &TfrmSQL::btnDownColumnClick, {"a.[Amount]", "a.[CustomerID]", "a.[OrderID]", ""}},
        {"Insert",
         1,
         typedBefore,
         &TfrmSQL::btnInsColumnClick,
         {"a.[Amount]", "", "a.[OrderID]", "a.[CustomerID]", ""}},
        {"Gone", 1, "a.[Amount]", &TfrmSQL::btnDelColumnClick, {"a.[Amount]", "a.[CustomerID]", ""}},
    };
    for (const auto &c : typedCases) {
        SCOPED_TRACE(c.name);
        designAndType(QString(), before, c.to);
        const QString typed = text(w);
        g->FocusCell(0, c.row);
        memo->setFocus();
        EXPECT_TRUE(MessagesDuring([&] { (w->*c.click)(); }).isEmpty());
        EXPECT_EQ(expressions(w), c.rows);
        if (c.to != typedBefore) {
            EXPECT_EQ(text(w), typed) << "nothing deleted, nothing written";
        }
    }

    // A text the design cannot hold: each change is refused and told, the
    // text stays as typed, also when tried again.
    const QString with = "with x as (select 1 a)\r\nselect a from x";
    const QString cannot = "この SQL は、SQLビルダ上に表示する事は出来ません。";
    designAndType(with);
    EXPECT_EQ(MessagesDuring([&] { w->btnDownColumnClick(); }), QStringList{cannot});
    EXPECT_EQ(text(w), with);
    EXPECT_EQ(MessagesDuring([&] { w->btnDelColumnClick(); }), QStringList{cannot});
    EXPECT_EQ(MessagesDuring([&] { clickShown(1); }), QStringList{cannot});
    const std::unique_ptr<QMimeData> drop(
        TzkListView::EncodeDragItems({{"Customers", 45, {"SalesDB", "dbo"}, {}}}, TzkListView::DragMimeType));
    EXPECT_EQ(MessagesDuring([&] { w->SQLDesignDragDrop(owner->lstObject, drop.get()); }), QStringList{cannot});
    EXPECT_EQ(text(w), with);
    EXPECT_TRUE(tables(w).isEmpty());
}

} // namespace
