// The string grid: keyboard modes, check boxes, structure, snapshot and
// pick-list completion, offscreen.
#include "controls/zkgrid.h"
#include "core/zkeditcommands.h"
#include "core/zkforms.h"
#include "core/zksub_files.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

// Lets GoogleTest print a QString as quoted text in failure messages. It finds the function by the
// argument's own namespace, which for QString is the global one, so it has to stand outside the
// unnamed namespace below.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// A four by four string grid beside a line edit in one window. Row 0 is the header and row 1 the
// first data row. Tests set modes, styles and handlers, call Show, and then send keys to whichever
// widget has the focus, so the same helper reaches the grid or its open cell editor.
class StringGridTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Assigning a new window deletes the one before it, with its grid and line edit, so SetUp
        // may be called again within a test. Adding the widgets to the layout makes them children
        // of the window, and no TearDown is needed.
        window = std::make_unique<QWidget>();
        auto *layout = new QHBoxLayout(window.get());
        grid = new TzkStringGrid;
        other = new QLineEdit;
        other->setObjectName("other");
        layout->addWidget(grid);
        layout->addWidget(other);
        window->resize(700, 300);
        grid->SetColCount(4);
        grid->SetRowCount(4);
        // Without fixed columns column 0 is a data column, so it can be made current at the end of
        // SetUp.
        grid->SetFixedCols(0);
        grid->SetHeader({"a", "b", "c", "d"});
        grid->SetCol(0);
    }
    void Show()
    {
        window->show();
        window->activateWindow();
        // Focus changes reach widgets in an active window, so the focus is set after the wait. A
        // failed ASSERT here ends this helper, not the calling test.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        grid->setFocus();
        QApplication::processEvents();
    }
    // The key goes where the user's key would: the focused widget.
    void Key(int key, Qt::KeyboardModifiers shift = Qt::NoModifier)
    {
        // Looked up at each call, because a key may open or close the editor and so move the focus
        // for the next one.
        QWidget *target = QApplication::focusWidget();
        ASSERT_TRUE(target);
        QTest::keyClick(target, Qt::Key(key), shift);
    }
    void Type(const QString &text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    QPoint Centre(int col, int row) { return grid->CellRect(col, row).center(); }
    void Press(int col, int row, Qt::MouseButton button = Qt::LeftButton)
    {
        // The cell's centre is worked out again for the release, in case the press scrolled the
        // grid or changed its layout.
        QTest::mousePress(grid->viewport(), button, Qt::NoModifier, Centre(col, row));
        QTest::mouseRelease(grid->viewport(), button, Qt::NoModifier, Centre(col, row));
    }
    // Writes the column's letter and the row number, so Cells(1, 2) is "b2" and a text tells where
    // it came from. Row 0 is left out and keeps the header.
    void Fill()
    {
        for (int r = 1; r < grid->RowCount(); ++r)
            for (int c = 0; c < grid->ColCount(); ++c)
                grid->SetCells(c, r, QString("%1%2").arg(QChar('a' + c)).arg(r));
    }
    // (col, row) of the current cell.
    std::pair<int, int> At() const { return {grid->Col(), grid->Row()}; }

    std::unique_ptr<QWidget> window;
    TzkStringGrid *grid = nullptr;
    QLineEdit *other = nullptr;
};

// --- Keyboard modes --------------------------------------------------------------

// Select-all in a cell editor, by key or by the main window's command,
// selects the cell's text and never moves the edit: the pasted text goes to
// that cell alone.
TEST_F(StringGridTest, SelectAllInTheEditorKeepsTheEditInItsCell)
{
    Fill();
    grid->SetGridMode(geAccess);
    grid->SetOptions(grid->Options() | goEditing);
    Show();
    grid->FocusCell(1, 1);
    TzkInplaceEditor *ed = grid->InplaceEditor();
    // Only the "b" is marked, so the first Ctrl+A has visible work to do. The second finds the
    // whole text marked already and still must not reach out to the grid's cells.
    ed->setSelection(0, 1);
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(ed->selectedText(), "b1");
    Key(Qt::Key_A, Qt::ControlModifier);
    // The command set is asked for by widget and may be null, so it is checked before use; this is
    // the path of a menu command rather than a key.
    ASSERT_TRUE(EditCommandsOf(ed));
    EditCommandsOf(ed)->EditSelectAll();
    EXPECT_EQ(At(), std::make_pair(1, 1));
    QGuiApplication::clipboard()->setText(QStringLiteral("東京"));
    Key(Qt::Key_V, Qt::ControlModifier);
    Key(Qt::Key_Return);
    EXPECT_EQ(grid->Cells(1, 1), QStringLiteral("東京"));
    // The rest of the column must keep its texts, which shows that the paste went into one cell
    // and not down a selection.
    for (int r = 2; r < grid->RowCount(); ++r)
        EXPECT_EQ(grid->Cells(1, r), QStringLiteral("b%1").arg(r));
}

// In access mode with editing on, the editor is open as soon as the grid has the focus. Enter
// commits the text and goes one column right, from 0 to 3 in three steps, and a further Enter in
// column 3 leaves the cell and the editor as they are.
TEST_F(StringGridTest, AccessEnterWalksRightAndStopsInTheLastColumn)
{
    grid->SetGridMode(geAccess);
    grid->SetOptions(grid->Options() | goEditing);
    QStringList set;
    // Collects "column,row=text" for each commit, so a second or misplaced call would show in the
    // list.
    grid->OnSetEditText = [&](TzkStringGrid *, int c, int r, const QString &v) {
        set << QString("%1,%2=%3").arg(c).arg(r).arg(v);
    };
    Show();
    ASSERT_TRUE(grid->EditorMode());
    EXPECT_EQ(QApplication::focusWidget(), grid->InplaceEditor());
    Type("x");
    Key(Qt::Key_Return);
    EXPECT_EQ(At(), std::make_pair(1, 1));
    EXPECT_EQ(set, QStringList{"0,1=x"});
    EXPECT_EQ(grid->Cells(0, 1), "x");
    Key(Qt::Key_Return);
    Key(Qt::Key_Return);
    EXPECT_EQ(At(), std::make_pair(3, 1));
    Key(Qt::Key_Return); // the last column: no move, never down
    EXPECT_EQ(At(), std::make_pair(3, 1));
    EXPECT_TRUE(grid->EditorMode());
}

// Entering a cell marks its whole text, and that is what lets an arrow key go on to the next cell.
// Once the user has a caret or a part marked, the arrows belong to the text until the caret
// reaches its edge.
TEST_F(StringGridTest, AccessLeftRightLeaveTheCellOnlyWhenItsTextIsWhollySelected)
{
    Fill();
    grid->SetGridMode(geAccess);
    grid->SetOptions(grid->Options() | goEditing);
    Show();
    grid->FocusCell(1, 1);
    TzkInplaceEditor *ed = grid->InplaceEditor();
    ASSERT_TRUE(ed->hasFocus());
    EXPECT_EQ(ed->selectedText(), "b1");
    Key(Qt::Key_Right); // whole text selected: next cell
    EXPECT_EQ(At(), std::make_pair(2, 1));
    Key(Qt::Key_Left);
    EXPECT_EQ(At(), std::make_pair(1, 1));
    // A partial selection stays in the cell and moves the caret.
    ed->setSelection(0, 1);
    Key(Qt::Key_Right);
    EXPECT_EQ(At(), std::make_pair(1, 1));
    // Setting the caret drops the selection. Left then moves from position 1 to 0 within the cell;
    // the next Left finds no room and goes to column 0.
    ed->setCursorPosition(1);
    Key(Qt::Key_Left);
    EXPECT_EQ(At(), std::make_pair(1, 1));
    EXPECT_EQ(ed->cursorPosition(), 0);
    // At the start with nothing selected the grid's own step moves on.
    Key(Qt::Key_Left);
    EXPECT_EQ(At(), std::make_pair(0, 1));
}

// In Excel mode Enter goes down, Shift+Enter up. Row 1 is the first below the header and row 3 the
// last, so both stop there. A pick-list column keeps Enter for its editor.
TEST_F(StringGridTest, ExcelEnterWalksDownOnPlainColumnsOnly)
{
    Fill();
    grid->SetGridMode(geExcel);
    grid->SetOptions(grid->Options() | goEditing);
    grid->SetEditStyles(2, gePickList);
    Show();
    struct Case
    {
        const char *name;
        int col, row;
        Qt::KeyboardModifiers shift;
        int wantRow;
    } cases[] = {
        {"shift+enter on row 1 stays", 0, 1, Qt::ShiftModifier, 1},
        {"shift+enter on row 2 goes up", 0, 2, Qt::ShiftModifier, 1},
        {"enter on the last row stays", 0, 3, Qt::NoModifier, 3},
        {"enter goes down", 0, 1, Qt::NoModifier, 2},
        {"enter on a pick-list column stays", 2, 1, Qt::NoModifier, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Closed before each case, so that Enter is a move by the grid and not the end of an edit
        // left over from the case before.
        grid->SetEditorMode(false);
        grid->FocusCell(c.col, c.row);
        Key(Qt::Key_Return, c.shift);
        EXPECT_EQ(At(), std::make_pair(c.col, c.wantRow));
    }
    // On a plain column an open editor commits and closes.
    grid->FocusCell(0, 1);
    grid->SetEditorMode(true);
    // The Z is added after "a1": opened this way in Excel mode, the editor does not have its text
    // marked, unlike an access cell that would be overwritten.
    Type("Z");
    Key(Qt::Key_Return);
    EXPECT_EQ(grid->Cells(0, 1), "a1Z");
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(At(), std::make_pair(0, 2));
    // On a pick-list column Enter opens and closes the editor instead.
    grid->FocusCell(2, 1);
    Key(Qt::Key_Return);
    EXPECT_TRUE(grid->EditorMode());
    Key(Qt::Key_Return);
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(At(), std::make_pair(2, 1));
}

// Plain Down in access mode is a move to the next row, so the list needs Alt+Down there; in Excel
// mode plain Down on the open editor drops the list. In both modes opening it leaves the current
// cell alone.
TEST_F(StringGridTest, DownOnAPickListCellOpensTheListOnlyWithAltInAccessMode)
{
    grid->SetEditStyles(1, gePickList);
    grid->OnGetPickListitems = [](int, int, QStringList &items) {
        items << "one"
              << "two";
    };
    grid->SetOptions(grid->Options() | goEditing);
    for (TzkGridEditorMode mode : {geAccess, geExcel}) {
        SCOPED_TRACE(mode == geAccess ? "access" : "excel");
        grid->SetGridMode(mode);
        Show();
        grid->FocusCell(1, 1);
        grid->SetEditorMode(true);
        TzkInplaceEditor *ed = grid->InplaceEditor();
        Key(Qt::Key_Down);
        if (mode == geAccess) {
            EXPECT_FALSE(ed->ListVisible());
            EXPECT_EQ(At(), std::make_pair(1, 2));
            // The plain Down above went to row 2, so the cell is focused again before Alt+Down is
            // tried.
            grid->FocusCell(1, 1);
            Key(Qt::Key_Down, Qt::AltModifier);
        }
        ASSERT_TRUE(ed->ListVisible());
        EXPECT_EQ(At(), std::make_pair(1, 1));
        EXPECT_EQ(ed->PickList()->count(), 2);
        ed->PickList()->setCurrentRow(1);
        // The key goes to the list itself, which takes the marked item, puts it into the editor
        // and closes.
        QTest::keyClick(ed->PickList(), Qt::Key_Return);
        EXPECT_FALSE(ed->ListVisible());
        EXPECT_EQ(ed->text(), "two");
    }
}

// Handlers may switch editing on or off per cell in OnSelectCell, so on entry it has to run before
// the editor is shown.
TEST_F(StringGridTest, FocusEntryCallsSelectCellThenShowEditor)
{
    grid->SetGridMode(geAccess);
    grid->SetOptions(grid->Options() | goEditing);
    QStringList calls;
    grid->OnSelectCell = [&](TzkStringGrid *, int c, int r, bool &can) {
        calls << QString("select %1,%2").arg(c).arg(r);
        can = false; // ignored on entry
    };
    grid->OnShowEditor = [&](TzkStringGrid *, int c, int r, TzkInplaceEditor *) {
        calls << QString("show %1,%2").arg(c).arg(r);
    };
    // The window is shown without the Show helper, which would focus the grid. The line edit takes
    // the focus first and the calls so far are dropped, so the list holds just the entry under
    // test.
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    other->setFocus();
    calls.clear();
    grid->setFocus();
    ASSERT_GE(calls.size(), 2);
    // Only the last two calls are compared; earlier ones from the same focus change are allowed.
    EXPECT_EQ(calls.mid(calls.size() - 2), (QStringList{"select 0,1", "show 0,1"}));
    // A refused selection keeps the current cell.
    calls.clear();
    // Enter would go to column 1, but the handler still answers false, and on a move, unlike on
    // entry, that counts.
    Key(Qt::Key_Return);
    EXPECT_EQ(At(), std::make_pair(0, 1));
}

TEST_F(StringGridTest, ReadOnlyCellsOfAnAccessGridGetNoEditor)
{
    grid->SetGridMode(geAccess);
    grid->SetOptions(grid->Options() | goEditing);
    // As the query designer does: column 2 is never edited.
    grid->OnSelectCell = [](TzkStringGrid *g, int c, int, bool &) {
        if (c == 2) {
            g->SetEditorMode(false);
            g->SetOptions(g->Options() & ~TGridOptions(goEditing));
        } else {
            g->SetOptions(g->Options() | goEditing);
        }
    };
    Show();
    grid->FocusCell(1, 1);
    EXPECT_TRUE(grid->EditorMode());
    Key(Qt::Key_Return);
    EXPECT_EQ(At(), std::make_pair(2, 1));
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_FALSE(grid->InplaceEditor()->isVisible());
    // No editor is open in column 2, so this key goes to the grid itself and has to carry on to
    // column 3, where the editor returns.
    Key(Qt::Key_Right);
    EXPECT_EQ(At(), std::make_pair(3, 1));
    EXPECT_TRUE(grid->EditorMode());
}

// An editor closed while its window is not shown yet is closed for good: it
// does not come up with the window holding the text of the cell it stood on
// at set-up, and never writes that text over the cell loaded since.
TEST_F(StringGridTest, AnEditorClosedBeforeTheWindowShowsWritesNothingBack)
{
    // Each case closes the editor in another way; the checks after it are the same for all of
    // them.
    const struct
    {
        const char *name;
        std::function<void(TzkStringGrid *)> close;
    } cases[] = {
        {"editing switched off", [](TzkStringGrid *g) { g->SetOptions(g->Options() & ~TGridOptions(goEditing)); }},
        {"editor mode off", [](TzkStringGrid *g) { g->SetEditorMode(false); }},
        {"editor mode off, then editing off",
         [](TzkStringGrid *g) {
             g->SetEditorMode(false);
             g->SetOptions(g->Options() & ~TGridOptions(goEditing));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Gives every case a fresh window that has not been shown, which is the condition under
        // test.
        SetUp();
        // Written before editing is switched on, so the editor opens holding "set-up" and has an
        // old text it could write back.
        grid->SetCells(0, 1, "set-up");
        grid->SetGridMode(geAccess);
        grid->SetOptions(grid->Options() | goEditing);
        ASSERT_TRUE(grid->EditorMode());
        c.close(grid);
        QStringList set;
        // Installed after the editor was closed, so any entry in the list is a write that came too
        // late.
        grid->OnSetEditText = [&](TzkStringGrid *, int col, int row, const QString &v) {
            set << QString("%1,%2=%3").arg(col).arg(row).arg(v);
        };
        grid->SetCells(0, 1, "loaded");
        Show();
        // An editor may come up with the window, as access mode has it, but then with the loaded
        // text. A hidden editor counts as an empty string and passes.
        EXPECT_NE(grid->InplaceEditor()->isVisible() ? grid->InplaceEditor()->text() : QString(), "set-up");
        // Moves away from the cell and back, each of them an occasion on which an editor commits
        // its text.
        grid->SetCol(1);
        grid->SetRow(2);
        grid->SetCol(0);
        EXPECT_EQ(grid->Cells(0, 1), "loaded");
        EXPECT_TRUE(set.isEmpty()) << set.join(' ').toStdString();
    }
}

// Typing alone does not reach the cell or the handler; a commit does. ExitActiveControl commits
// without moving the focus, and leaving the grid commits as well.
TEST_F(StringGridTest, FocusLossAndExitActiveControlCommitTheOpenEditor)
{
    grid->SetOptions(grid->Options() | goEditing);
    QStringList set;
    grid->OnSetEditText = [&](TzkStringGrid *, int c, int r, const QString &v) {
        set << QString("%1,%2=%3").arg(c).arg(r).arg(v);
    };
    Show();
    // The grid is not put into access mode here, so the editor has to be opened by hand.
    grid->SetEditorMode(true);
    Type("typed");
    EXPECT_TRUE(set.isEmpty());
    ExitActiveControl();
    EXPECT_EQ(set, QStringList{"0,1=typed"});
    // The character goes to the editor that is still open after the first commit, so the next
    // commit carries the whole text "typed!".
    Type("!");
    other->setFocus();
    EXPECT_EQ(set.last(), "0,1=typed!");
    EXPECT_EQ(grid->Cells(0, 1), "typed!");
}

// Without goTabs, Tab belongs to the window: the text is committed and the line edit gets the
// focus. With it, Tab and Shift+Tab walk the columns and the focus stays in the cell editor.
TEST_F(StringGridTest, TabLeavesTheGridAfterCommittingUnlessGoTabs)
{
    grid->SetGridMode(geAccess);
    grid->SetOptions(grid->Options() | goEditing);
    Show();
    ASSERT_EQ(QApplication::focusWidget(), grid->InplaceEditor());
    Type("t");
    Key(Qt::Key_Tab);
    EXPECT_EQ(grid->Cells(0, 1), "t");
    EXPECT_EQ(QApplication::focusWidget(), other);
    grid->SetOptions(grid->Options() | goTabs);
    grid->setFocus();
    Key(Qt::Key_Tab);
    EXPECT_EQ(At(), std::make_pair(1, 1));
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(At(), std::make_pair(0, 1));
    EXPECT_EQ(QApplication::focusWidget(), grid->InplaceEditor());
}

// --- Check boxes --------------------------------------------------------------------

TEST_F(StringGridTest, CheckedNeedsExactlyOneInACheckBoxColumn)
{
    grid->SetEditStyles(1, geCheckBox);
    grid->SetEditStyles(2, geViewCheckBox);
    struct Case
    {
        int col;
        const char *text;
        bool checked;
    } cases[] = {{1, "1", true}, {1, "2", false}, {1, " 1", false}, {1, "", false},
                 {2, "1", true}, {0, "1", false}, {9, "1", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 '%2'").arg(c.col).arg(c.text).toStdString());
        grid->SetCells(c.col, 1, c.text);
        EXPECT_EQ(grid->Checked(c.col, 1), c.checked);
    }
}

// The cell's text goes from step to step: "2" by a press to "1", by a right press elsewhere to "",
// by a header click to "1", by a blank to "". A later step therefore depends on all those before
// it.
TEST_F(StringGridTest, PressesToggleTheCurrentCheckBoxCell)
{
    grid->SetEditStyles(1, geCheckBox);
    grid->SetEditStyles(2, geViewCheckBox);
    int sets = 0;
    grid->OnSetEditText = [&](TzkStringGrid *, int, int, const QString &) { ++sets; };
    Show();
    grid->SetCells(1, 1, "2");
    Press(1, 1); // a grayed cell becomes checked
    EXPECT_EQ(At(), std::make_pair(1, 1));
    EXPECT_EQ(grid->Cells(1, 1), "1");
    // A right press elsewhere does not move, but toggles the current cell.
    Press(1, 2, Qt::RightButton);
    EXPECT_EQ(At(), std::make_pair(1, 1));
    EXPECT_EQ(grid->Cells(1, 1), "");
    // So does a press on the header.
    QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(grid->Cells(1, 1), "1");
    // A typed blank toggles too.
    Key(Qt::Key_Space);
    EXPECT_EQ(grid->Cells(1, 1), "");
    // A double-click is two presses: press, release, double-click, release.
    sets = 0;
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        const QPointF p = Centre(1, 1);
        // Qt reports the second press of a double-click as MouseButtonDblClick, so the grid has to
        // treat that type as a press too. On a release no button is held any more.
        QMouseEvent event(type, p, grid->viewport()->mapToGlobal(p), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &event);
    }
    EXPECT_EQ(sets, 2);
    EXPECT_EQ(grid->Cells(1, 1), "");
    // A view-only box never toggles.
    grid->SetCells(2, 1, "1");
    Press(2, 1);
    Key(Qt::Key_Space);
    EXPECT_EQ(At(), std::make_pair(2, 1));
    EXPECT_EQ(grid->Cells(2, 1), "1");
}

// Both handlers find the new text already in the cell, so even the earlier of them cannot read the
// old one from the grid. The order is fixed: first OnBeforeSetEditText, then OnSetEditText.
TEST_F(StringGridTest, SetCheckedGoesThroughTheSetEditTextStepWithTheNewText)
{
    grid->SetEditStyles(1, geCheckBox);
    QStringList calls;
    grid->OnBeforeSetEditText = [&](TzkStringGrid *g, int c, int r, const QString &v) {
        calls << "before " + v + " cell " + g->Cells(c, r);
    };
    grid->OnSetEditText = [&](TzkStringGrid *g, int c, int r, const QString &v) {
        calls << "set " + v + " cell " + g->Cells(c, r);
    };
    grid->SetChecked(1, 1, true);
    grid->SetChecked(0, 1, true); // not a check-box column: nothing
    EXPECT_EQ(calls, (QStringList{"before 1 cell 1", "set 1 cell 1"}));
    EXPECT_EQ(grid->Cells(0, 1), "");
}

TEST_F(StringGridTest, CheckBoxStatesLookDifferent)
{
    grid->SetEditStyles(1, geCheckBox);
    grid->SetCells(1, 1, "");
    grid->SetCells(1, 2, "1");
    grid->SetCells(1, 3, "2");
    // Keeps the current cell out of column 1, so that its highlight cannot be what makes two of
    // the pictures differ.
    grid->SetCol(0);
    window->show();
    QApplication::processEvents();
    const QImage image = grid->grab().toImage();
    auto cell = [&](int row) {
        // CellRect answers in viewport coordinates and the picture is of the whole grid, hence the
        // shift by the viewport's position.
        const QRect r = grid->CellRect(1, row).translated(grid->viewport()->pos());
        return image.copy(r);
    };
    EXPECT_NE(cell(1), cell(2));
    EXPECT_NE(cell(2), cell(3)); // grayed is not checked
    EXPECT_NE(cell(1), cell(3));
}

// The handler runs after the grid has drawn the cell, with the canvas holding a painter, so what
// it draws covers the grid's own box. It is called for header cells too, marked by gdFixed.
TEST_F(StringGridTest, DrawCellHandlersPaintOnTheCanvasAfterTheGrid)
{
    grid->SetEditStyles(1, geCheckBox);
    grid->SetCells(1, 1, "1");
    QStringList seen;
    grid->OnDrawCell = [&](TzkStringGrid *g, int c, int r, const QRect &rect, TGridDrawState state) {
        ASSERT_TRUE(g->Canvas()->Painter);
        if (state & gdFixed)
            seen << QString("fixed %1,%2").arg(c).arg(r);
        else if (c == 1 && r == 1)
            g->DrawCheck(c, r, rect, false); // as the query designer draws its boxes
    };
    window->show();
    const QImage enabled = grid->grab().toImage();
    EXPECT_TRUE(seen.contains("fixed 1,0"));
    // Without the handler the second picture shows the grid's own box, to be compared with the one
    // the handler drew over it.
    grid->OnDrawCell = nullptr;
    const QImage plain = grid->grab().toImage();
    const QRect r = grid->CellRect(1, 1).translated(grid->viewport()->pos());
    EXPECT_NE(enabled.copy(r), plain.copy(r)); // the disabled box drawn over the grid's
}

// --- Structure and snapshot -----------------------------------------------------------

TEST_F(StringGridTest, InsertColKeepsStylesWithPositions)
{
    Fill();
    grid->SetEditStyles(1, gePickList);
    grid->SetEditStyles(2, geCheckBox);
    grid->InsertCol(1);
    EXPECT_EQ(grid->ColCount(), 5);
    EXPECT_EQ(grid->Col(), 1);
    EXPECT_EQ(grid->Cells(1, 1), "");
    EXPECT_EQ(grid->Cells(2, 1), "b1");
    EXPECT_EQ(grid->EditStyles(1), gePickList);
    EXPECT_EQ(grid->EditStyles(2), geCheckBox);
    EXPECT_EQ(grid->EditStyles(4), geSimple);
    EXPECT_EQ(grid->EditStyles(9), geSimple);
}

TEST_F(StringGridTest, RowAndColumnOperations)
{
    Fill();
    grid->SetRow(2);
    grid->InsertRow(1);
    EXPECT_EQ(grid->RowCount(), 5);
    EXPECT_EQ(grid->Rows(1), (QStringList{"", "", "", ""}));
    EXPECT_EQ(grid->Cells(0, 2), "a1");
    EXPECT_EQ(grid->Row(), 3); // the current row moved with its texts
    // Takes the row out at 4 and puts it in at 1, so column 0 goes from a, "", a1, a2, a3 to a,
    // a3, "", a1, a2.
    grid->MoveRow(4, 1);
    EXPECT_EQ(grid->Cols(0), (QStringList{"a", "a3", "", "a1", "a2"}));
    grid->DeleteRow(1);
    EXPECT_EQ(grid->Cols(0), (QStringList{"a", "", "a1", "a2"}));
    grid->RemoveColumn(0);
    EXPECT_EQ(grid->ColCount(), 3);
    EXPECT_EQ(grid->Rows(0), (QStringList{"b", "c", "d"}));
    // A column that does not exist is ignored; the count stays at three.
    grid->RemoveColumn(7);
    EXPECT_EQ(grid->ColCount(), 3);
    // Keeps the columns and the header and leaves one empty data row, with the current cell at its
    // start.
    grid->Clear();
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(grid->Rows(0), (QStringList{"b", "c", "d"}));
    EXPECT_EQ(grid->Rows(1), (QStringList{"", "", ""}));
    EXPECT_EQ(At(), std::make_pair(0, 1));
}

// The grid keeps at least one column, so removing the last one empties its texts instead, the
// header's included.
TEST_F(StringGridTest, RemoveColumnOfTheOnlyColumnEmptiesIt)
{
    grid->SetColCount(1);
    grid->SetCells(0, 1, "x");
    grid->RemoveColumn(0);
    EXPECT_EQ(grid->ColCount(), 1);
    EXPECT_EQ(grid->Cells(0, 1), "");
    EXPECT_EQ(grid->Cells(0, 0), "");
}

// IsChanged compares with the texts held by Save and is no mere flag: writing "x" and then "b2"
// again counts as unchanged, while a header text, a row or a column more counts as a change.
TEST_F(StringGridTest, SnapshotQuestions)
{
    struct Case
    {
        const char *name;
        std::function<void(TzkStringGrid *)> change;
        bool changed;
    } cases[] = {
        {"nothing", [](TzkStringGrid *) {}, false},
        {"a header", [](TzkStringGrid *g) { g->SetCells(1, 0, "B"); }, true},
        {"a cell", [](TzkStringGrid *g) { g->SetCells(1, 2, "x"); }, true},
        {"a row more", [](TzkStringGrid *g) { g->SetRowCount(5); }, true},
        {"a column more", [](TzkStringGrid *g) { g->InsertCol(3); }, true},
        {"set back",
         [](TzkStringGrid *g) {
             g->SetCells(1, 2, "x");
             g->SetCells(1, 2, "b2");
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases add a row and a column, so the size is set back first. Changed header
        // texts may stay, because Save takes a new snapshot for each case.
        grid->SetColCount(4);
        grid->SetRowCount(4);
        Fill();
        grid->Save();
        c.change(grid);
        EXPECT_EQ(grid->IsChanged(), c.changed);
    }
}

// The snapshot goes by position and does not follow the insertion. At column 3 it still has d1
// where the grid is now empty, and at column 4 it has nothing where the grid now has d1, so both
// columns count as changed.
TEST_F(StringGridTest, InsertColAfterSave)
{
    Fill();
    grid->Save();
    grid->InsertCol(3);
    EXPECT_TRUE(grid->IsChangedCol(3));
    EXPECT_TRUE(grid->IsChangedCol(4));
    EXPECT_EQ(grid->SaveCells(3, 1), "d1");
    EXPECT_EQ(grid->Cells(3, 1), "");
    EXPECT_EQ(grid->SaveCells(4, 1), "");
    EXPECT_TRUE(grid->IsChangedCell(3, 1));
    EXPECT_TRUE(grid->IsChangedCell(4, 1));
    EXPECT_TRUE(grid->IsChangedRow(1));
    EXPECT_EQ(grid->SaveCols(3), (QStringList{"d", "d1", "d2", "d3"}));
    // Asking the snapshot for a column or row it does not have gives an empty list.
    EXPECT_TRUE(grid->SaveCols(4).isEmpty());
    EXPECT_TRUE(grid->SaveRows(9).isEmpty());
    EXPECT_EQ(grid->SaveRows(0), (QStringList{"a", "b", "c", "d"}));
}

// Joined together, "x\r\n" with "y" and "x" with "\r\ny" are the same characters. The comparison
// therefore has to go cell by cell and not over one joined text of the row.
TEST_F(StringGridTest, AMovedLineBreakIsAChange)
{
    grid->SetCells(0, 1, "x\r\n");
    grid->SetCells(1, 1, "y");
    grid->Save();
    EXPECT_FALSE(grid->IsChanged());
    EXPECT_FALSE(grid->IsChangedRow(1));
    grid->SetCells(0, 1, "x");
    grid->SetCells(1, 1, "\r\ny");
    EXPECT_TRUE(grid->IsChanged());
    EXPECT_TRUE(grid->IsChangedRow(1));
    EXPECT_FALSE(grid->IsChangedRow(2));
    EXPECT_TRUE(grid->IsChangedCell(0, 1));
    EXPECT_TRUE(grid->IsChangedCell(1, 1));
    EXPECT_TRUE(grid->IsChangedCol(0));
    EXPECT_FALSE(grid->IsChangedCol(2));
    EXPECT_FALSE(grid->IsChangedRow(9)); // beyond both: two empty rows
    grid->SetRowCount(5);
    // The added row is empty, but the snapshot has no row 4, so it counts as changed; row 9 above
    // is in neither and does not.
    EXPECT_TRUE(grid->IsChangedRow(4)); // beyond the snapshot
}

// The ideographic space U+3000 counts as content. QString::trimmed would remove it as white space,
// so it cannot stand in for this test.
TEST_F(StringGridTest, IsNullStripsControlCodesOnly)
{
    struct Case
    {
        QString text;
        bool null;
    } cases[] = {{"", true}, {" \t\r\n", true}, {QString(QChar(0x3000)), false}, {" x ", false}};
    for (const Case &c : cases) {
        grid->SetCells(0, 1, c.text);
        EXPECT_EQ(grid->IsNull(0, 1), c.null) << c.text.toStdString();
    }
}

// --- Pick lists -----------------------------------------------------------------------

TEST_F(StringGridTest, TypingCompletesFromThePickListInListOrder)
{
    grid->SetEditStyles(1, gePickList);
    grid->SetOptions(grid->Options() | goEditing);
    grid->OnGetPickListitems = [](int, int, QStringList &items) {
        items << "ABC"
              << "abd";
    };
    Show();
    grid->FocusCell(1, 1);
    // The editor is not open yet: this character opens it and is completed in the same step.
    Type("a");
    TzkInplaceEditor *ed = grid->InplaceEditor();
    ASSERT_TRUE(grid->EditorMode());
    EXPECT_EQ(ed->text(), "ABC");
    EXPECT_EQ(ed->selectedText(), "BC");
    Type("b");
    EXPECT_EQ(ed->text(), "ABC");
    EXPECT_EQ(ed->selectedText(), "C");
    // The x replaces the marked C. "ABx" begins no item, so the text stays as typed, with the
    // capitals the earlier completion put in.
    Type("x"); // no item: the character is typed
    EXPECT_EQ(ed->text(), "ABx");
    // An input-method commit completes as its characters would.
    ed->clear();
    // Text from an input method arrives as one event with the whole string and not as key presses,
    // so completion has to handle it separately.
    QInputMethodEvent commit;
    commit.setCommitString("ab");
    QApplication::sendEvent(ed, &commit);
    EXPECT_EQ(ed->text(), "ABC");
    EXPECT_EQ(ed->selectedText(), "C");
}

TEST_F(StringGridTest, DoubleClickStepsThroughListsOfTwoOrMore)
{
    grid->SetEditStyles(1, gePickList);
    grid->SetOptions(grid->Options() | goEditing);
    QStringList items{"only"};
    // Captures the list by reference, so changing items below changes what the grid is given the
    // next time it asks.
    grid->OnGetPickListitems = [&](int, int, QStringList &out) { out = items; };
    Show();
    grid->FocusCell(1, 1);
    grid->SetEditorMode(true);
    TzkInplaceEditor *ed = grid->InplaceEditor();
    // A list with one item has nothing to step through, so the text stays empty. With two, the
    // first double-click takes "one" and the next "two".
    QTest::mouseDClick(ed, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    EXPECT_EQ(ed->text(), "");
    items = {"one", "two"};
    grid->FocusCell(1, 2); // the editor closes on a move and opens anew
    grid->SetEditorMode(true);
    QTest::mouseDClick(ed, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    EXPECT_EQ(ed->text(), "one");
    QTest::mouseDClick(ed, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    EXPECT_EQ(ed->text(), "two");
}

// The handler sets a limit of 3 for whichever cell opens, but in a drop-list column the limit is
// lifted again after it ran, so "hello" goes in whole. In the plain column 0 the 3 stays.
TEST_F(StringGridTest, DropListIsTypableAndKeepsNoLengthLimit)
{
    grid->SetEditStyles(1, geDropList);
    grid->SetOptions(grid->Options() | goEditing);
    grid->OnShowEditor = [](TzkStringGrid *, int, int, TzkInplaceEditor *ed) { ed->SetMaxLength(3); };
    Show();
    grid->FocusCell(1, 1);
    grid->SetEditorMode(true);
    EXPECT_EQ(grid->InplaceEditor()->MaxLength(), -1);
    Type("hello");
    EXPECT_EQ(grid->InplaceEditor()->text(), "hello");
    grid->FocusCell(0, 1);
    grid->SetEditorMode(true);
    EXPECT_EQ(grid->InplaceEditor()->MaxLength(), 3);
}

// --- Hooks and scrolling -----------------------------------------------------------------

TEST_F(StringGridTest, ControlSettingsCopyAndAutoSize)
{
    TzkForm::ApplyControlSettings(grid);
    EXPECT_EQ(grid->GridMode(), geAccess);
    EXPECT_TRUE(grid->Options().testFlag(goAlwaysShowEditor));
    grid->SetCells(0, 1, "x");
    grid->EditCopy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "x");
    AutoSizeGridColumn(grid, 0);
    // One letter is far narrower than 100 pixels, so the text alone does not set the width.
    EXPECT_EQ(grid->ColWidths(0), 100);
    // A width of 0 hides the section.
    grid->SetColWidths(2, 0);
    EXPECT_TRUE(grid->horizontalHeader()->isSectionHidden(2));
}

// The bar's page step is the full page, but paging moves half of it so that some rows stay in
// view. With 10 visible rows the top goes from 1 to 6, a single step back gives 5, and the end
// gives 190, the last page of rows 190 to 199.
TEST_F(StringGridTest, PageStepsScrollHalfThePage)
{
    grid->SetRowCount(200);
    Show();
    const int visible = grid->VisibleRowCount();
    // With at least three rows, half a page is at least one row, so the page step must move the
    // top.
    ASSERT_GT(visible, 2);
    QScrollBar *bar = grid->verticalScrollBar();
    EXPECT_EQ(bar->pageStep(), visible);
    EXPECT_EQ(grid->TopRow(), 1);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(grid->TopRow(), 1 + visible / 2);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(grid->TopRow(), visible / 2);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(grid->TopRow(), 200 - visible);
}

} // namespace

// A form deleted while it shows, with an edit open in its grid: hiding it
// moves the focus, and the commit would call handlers of the form's own
// part, destroyed by then.
TEST(StringGridFormTest, AFormDeletedWithAnOpenEditCallsNoHandler)
{
    auto *form = new TzkForm(nullptr);
    auto *layout = new QHBoxLayout(form);
    auto *grid = new TzkStringGrid(form);
    auto *other = new QLineEdit(form);
    layout->addWidget(grid);
    layout->addWidget(other);
    grid->SetColCount(2);
    grid->SetRowCount(3);
    grid->SetOptions(grid->Options() | goEditing);
    // Lives on the test's stack and so outlasts the form; the handler can count a call made even
    // while the form is being deleted.
    int calls = 0;
    grid->OnSetEditText = [&calls](TzkStringGrid *, int, int, const QString &) { ++calls; };
    form->show();
    QApplication::setActiveWindow(form);
    grid->setFocus();
    grid->SetEditorMode(true);
    ASSERT_TRUE(grid->InplaceEditor());
    QTest::keyClicks(grid->InplaceEditor(), "typed");
    // Leaving the cell while the form lives still commits.
    other->setFocus();
    // Shows that the handler is connected and works, so the unchanged count at the end means that
    // no call came, not that none could.
    EXPECT_EQ(calls, 1);
    grid->setFocus();
    grid->SetEditorMode(true);
    QTest::keyClicks(grid->InplaceEditor(), "more");
    // The text "more" is still uncommitted here and is dropped with the form. The grid, its editor
    // and the line edit are children of the form and go with it.
    delete form;
    EXPECT_EQ(calls, 1);
}
