// The string grid's keyboard, mouse and focus. Each key runs a key-down step
// and then, when it types a character, a character step, as the grid's
// datasheet and spreadsheet modes expect: Enter, say, moves on in its
// key-down step and opens or closes the editor in its character step.

#include "controls/zkgrid.h"

#include "controls/zkgrid_p.h"
#include "core/zkforms.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>

namespace {

bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The character a key event types for the character step: Enter gives CR,
// Backspace BS; other control keys none.
QChar typedChar(const QKeyEvent *event)
{
    // Enter and Backspace are tested before the text, since their control codes lie below 32 and
    // would be dropped there.
    if (isEnter(event->key()))
        return QChar(u'\r');
    if (event->key() == Qt::Key_Backspace)
        return QChar(u'\b');
    const QString text = event->text();
    if (text.isEmpty() || text.at(0).unicode() < 32 || text.at(0).unicode() == 127)
        return {};
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return {};
    return text.at(0);
}

} // namespace

// Searches from the column next to col, in steps of 1 or -1, and passes over columns of zero
// width. Fixed columns are not returned; -1 means none is left. Starting at m_fixedCols - 1 going
// right finds the first visible column, at m_colCount going left the last.
int TzkStringGrid::nextVisibleCol(int col, int step) const
{
    for (int c = col + step; c >= m_fixedCols && c < m_colCount; c += step) {
        if (ColWidths(c) > 0)
            return c;
    }
    return -1;
}

bool TzkStringGrid::GridEnterKeyDown(Qt::KeyboardModifiers shift)
{
    switch (m_gridMode) {
    case geAccess:
        // Enter moves to the next visible column; in the last one it stays, but still counts as
        // handled.
        if (const int next = nextVisibleCol(m_col, 1); next >= 0)
            MoveCurrent(next, m_row, true);
        return true;
    case geExcel:
        // Cells with another edit style do not move on Enter. Their Enter is left to KeyPress,
        // which opens or closes the editor.
        if (EditStyles(m_col) == geSimple) {
            if (m_editorMode)
                HideEditor();
            if (shift & Qt::ShiftModifier) {
                if (m_row > 1)
                    MoveCurrent(m_col, m_row - 1, true);
            } else if (m_row < RowCount() - 1) {
                MoveCurrent(m_col, m_row + 1, true);
            }
        }
        return true;
    case geNormal: return true;
    }
    return true;
}

// The key-down step for the grid, also called by the editor for keys it hands over. True means the
// key is used up, and the movement keys return it even at the edge of the grid, so they do not go
// on to the parent widget.
bool TzkStringGrid::KeyDown(int key, Qt::KeyboardModifiers shift)
{
    if (isEnter(key))
        return GridEnterKeyDown(shift);
    const bool ctrl = shift & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Up:
        if (m_row > m_fixedRows)
            MoveCurrent(m_col, m_row - 1, true);
        return true;
    case Qt::Key_Down:
        if (m_row < RowCount() - 1)
            MoveCurrent(m_col, m_row + 1, true);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (const int c = nextVisibleCol(m_col, key == Qt::Key_Left ? -1 : 1); c >= 0)
            MoveCurrent(c, m_row, true);
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int page = VisibleRowCount();
        // The row stops at the first or last row. From row 5 with a page of 10, one fixed row and
        // 12 rows, Page Down gives 15, cut to 11, and Page Up gives -5, raised to 1.
        const int row = std::clamp(m_row + (key == Qt::Key_PageUp ? -page : page), m_fixedRows, RowCount() - 1);
        // The view scrolls by the same page, even when the current row is already at the end and
        // does not move.
        SetTopRow(TopRow() + (key == Qt::Key_PageUp ? -page : page));
        if (row != m_row)
            MoveCurrent(m_col, row, true);
        return true;
    }
    case Qt::Key_Home:
    case Qt::Key_End: {
        const bool home = key == Qt::Key_Home;
        // With Ctrl, or when whole rows are selected, Home and End go to the first or last row and
        // keep the column. Otherwise they move within the row.
        if (ctrl || m_options.testFlag(goRowSelect)) {
            MoveCurrent(m_col, home ? m_fixedRows : RowCount() - 1, true);
        } else {
            const int c = home ? nextVisibleCol(m_fixedCols - 1, 1) : nextVisibleCol(m_colCount, -1);
            if (c >= 0)
                MoveCurrent(c, m_row, true);
        }
        return true;
    }
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        // Qt reports Shift+Tab as Key_Backtab, but Tab with the Shift modifier is taken the same
        // way.
        const bool back = key == Qt::Key_Backtab || (shift & Qt::ShiftModifier);
        if (!m_options.testFlag(goTabs)) {
            leaveByTab(!back);
            return true;
        }
        TabMove(back);
        return true;
    }
    case Qt::Key_F2: SetEditorMode(true); return true;
    case Qt::Key_Escape:
        // With no editor open Escape is not used, so keyPressEvent ignores it and the parent, such
        // as a dialog, can have it.
        if (!m_editorMode)
            return false;
        // Back to the cell's text; the editor closes unless it always shows.
        m_editor->UpdateContents();
        m_editor->selectAll();
        if (!m_options.testFlag(goAlwaysShowEditor)) {
            // Cleared after UpdateContents, which reads the cell's text through these two fields.
            m_inplaceCol = -1;
            m_inplaceRow = -1;
            HideEditor();
        }
        return true;
    default: return false;
    }
}

// Moves to the next visible column and wraps to the neighbouring row. With columns 1 to 3 movable,
// Tab from column 3 of row 2 goes to column 1 of row 3. Before the first row and after the last
// one the current cell stays.
void TzkStringGrid::TabMove(bool backwards)
{
    int col = m_col;
    int row = m_row;
    const int step = backwards ? -1 : 1;
    int c = nextVisibleCol(col, step);
    if (c < 0) {
        row += step;
        if (row < m_fixedRows || row >= RowCount())
            return;
        c = backwards ? nextVisibleCol(m_colCount, -1) : nextVisibleCol(m_fixedCols - 1, 1);
        if (c < 0)
            return;
    }
    MoveCurrent(c, row, true);
}

void TzkStringGrid::leaveByTab(bool next)
{
    // While this is set, focusNextPrevChild lets the focus go and focusInEvent skips its work for
    // the setFocus below.
    m_tabbingOut = true;
    // The text is written while the current cell and the editor are still in place, before the
    // focus moves.
    commitEditor();
    // The focus is brought from the editor to the grid first, so that the step to the next control
    // starts from the grid itself.
    if (!hasFocus())
        setFocus(Qt::TabFocusReason);
    QTableView::focusNextPrevChild(next);
    m_tabbingOut = false;
}

// Returning false makes QWidget pass Tab on to keyPressEvent as an ordinary key. Just leaveByTab,
// through m_tabbingOut, gets the real focus move from inside the grid.
bool TzkStringGrid::focusNextPrevChild(bool next)
{
    // Tab inside the grid is a key of the grid (it moves between cells or
    // leaves, after the editor's commit).
    if (!m_tabbingOut && focusInside(QApplication::focusWidget()))
        return false;
    return QTableView::focusNextPrevChild(next);
}

// The character step, shared by the grid and its editor. True means the character is used up; ch
// is then null. OnKeyPress may also replace ch, so callers must go on with the changed value.
bool TzkStringGrid::KeyPress(QChar &ch)
{
    const ushort code = ch.unicode();
    if (code >= 32 && code <= 126 && EditStyles(m_col) == geCheckBox && m_row >= m_fixedRows)
        toggleCurrent(); // the character goes on
    if (code == '\r') {
        switch (m_gridMode) {
        // In this mode Enter has done its work in the key-down step, so it ends here and
        // OnKeyPress does not see it.
        case geAccess: ch = QChar(); return true;
        case geExcel:
            if (EditStyles(m_col) == geSimple) {
                if (m_editorMode)
                    HideEditor();
                ch = QChar();
                return true;
            }
            break;
        case geNormal: break;
        }
    }
    if (OnKeyPress) {
        OnKeyPress(this, ch);
        if (ch.isNull())
            return true;
    }
    // Tests ch again and not the earlier code, as the handler may have changed it. With an editor
    // that always shows, Enter stays unused and the editor's keyPressEvent switches its selection
    // instead.
    if (ch.unicode() == '\r' && !m_options.testFlag(goAlwaysShowEditor)) {
        if (m_editorMode)
            HideEditor();
        else
            ShowEditor();
        ch = QChar();
        return true;
    }
    return false;
}

void TzkStringGrid::keyPressEvent(QKeyEvent *event)
{
    int key = event->key();
    const Qt::KeyboardModifiers shift = event->modifiers();
    if (OnKeyDown) {
        OnKeyDown(this, key, shift);
        if (!key) {
            event->accept();
            return;
        }
    }
    // The result is kept and not acted on yet: a key may be taken in this step and still need its
    // character step, as Enter does.
    bool taken = KeyDown(key, shift);
    QChar ch = typedChar(event);
    if (!ch.isNull()) {
        // KeyPress stands on the left of the || so that it runs even when the key-down step has
        // taken the key.
        taken = KeyPress(ch) || taken;
        // A character opens the editor and is typed there.
        if (!ch.isNull() && ch != u'\r' && m_options.testFlag(goEditing) && !m_editorMode) {
            ShowEditor();
            // ShowEditor may leave the editor closed, so the mode is tested again before the
            // character is passed on.
            if (m_editorMode) {
                // With all the text selected, the typed character replaces the cell's text and
                // Backspace empties it. A pick list completes from that one character alone, as
                // the prefix is what stands before the selection.
                m_editor->selectAll();
                if (ch != u'\b')
                    m_editor->CharStage(ch, nullptr, true);
                else
                    m_editor->backspace();
            }
            taken = true;
        }
    }
    if (taken)
        event->accept();
    else
        event->ignore();
}

void TzkStringGrid::inputMethodEvent(QInputMethodEvent *event)
{
    // Composition on the grid opens the editor and goes on there.
    if (m_options.testFlag(goEditing) && !m_editorMode) {
        ShowEditor();
        if (m_editorMode) {
            // The composed text replaces the cell's text, as a typed character does.
            m_editor->selectAll();
            QApplication::sendEvent(m_editor, event);
            return;
        }
    }
    QTableView::inputMethodEvent(event);
}

QVariant TzkStringGrid::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The composition window stands at the current cell.
    if (query == Qt::ImCursorRectangle) {
        // An empty rectangle gives no place for the window, and the query goes on to QTableView.
        const QRect r = CellRect(m_col, m_row);
        if (!r.isEmpty())
            return QRect(r.topLeft() + QPoint(2, 2), QSize(1, fontMetrics().height()));
    }
    if (query == Qt::ImFont)
        return font();
    return QTableView::inputMethodQuery(query);
}

// The editor's first key step, which depends on the grid's mode. False does not mean that nothing
// was done: the text may have been written, and the key goes on to editorStandardKeyDown and then
// to the edit.
bool TzkStringGrid::EditorKeyDown(int key, Qt::KeyboardModifiers shift)
{
    const bool pickList = m_editor->EditStyle() == esPickList;
    switch (m_gridMode) {
    case geAccess:
        if (isEnter(key)) {
            // The text is written before Enter moves, because InputComplite writes to the current
            // cell.
            m_editor->InputComplite();
            GridEnterKeyDown(shift);
            return true;
        }
        switch (key) {
        case Qt::Key_Down:
            if (pickList && (shift & Qt::AltModifier)) {
                m_editor->DropDown();
                return true;
            }
            // The text is written here, and the move itself follows in editorStandardKeyDown,
            // which gets the key because of the false.
            m_editor->InputComplite();
            return false;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_End:
        case Qt::Key_Home:
        case Qt::Key_Up: m_editor->InputComplite(); return false;
        case Qt::Key_Left:
        case Qt::Key_Right: {
            m_editor->InputComplite();
            const QString text = m_editor->text();
            // With empty or fully selected text, Left and Right change the cell. With a caret or a
            // part selected they are left for moving within the text.
            const bool whole =
                text.isEmpty() || (m_editor->selectionStart() == 0 && m_editor->selectedText().size() == text.size());
            if (!whole)
                return false;
            KeyDown(key, shift);
            return true;
        }
        default: return false;
        }
    case geExcel:
    case geNormal:
        if (m_gridMode == geExcel && isEnter(key) && m_editor->EditStyle() == esSimple) {
            GridEnterKeyDown(shift);
            return true;
        }
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            m_editor->InputComplite();
            return false;
        }
        // In these modes plain Down opens the list, while geAccess needs Alt for that and uses
        // plain Down to change the row.
        if (key == Qt::Key_Down && pickList) {
            m_editor->DropDown();
            return true;
        }
        return false;
    }
    return false;
}

// The second key step, the same for the three modes. It passes row and Tab keys to the grid's
// KeyDown and decides whether the caret keys stay in the edit.
bool TzkStringGrid::editorStandardKeyDown(int key, Qt::KeyboardModifiers shift)
{
    const bool ctrl = shift & Qt::ControlModifier;
    // Just an editor that always shows hands Left, Right, Home and End to the grid here; in one
    // opened for a single edit they move the caret.
    const bool forward = m_options.testFlag(goAlwaysShowEditor);
    int start = 0;
    int end = 0;
    m_editor->selectionBounds(start, end);
    const int length = int(m_editor->text().size());
    // True with the caret at the start or all the text selected; the next line does the same for
    // the end. For a text of 5, caret 0 is left, caret 5 is right, 0 to 5 is both, and caret 2 or
    // a selection from 3 to 5 is neither.
    const bool leftSide = start == 0 && (end == 0 || end == length);
    const bool rightSide = (start == 0 || end == start) && end == length;
    if (m_editor->EditStyle() == esPickList
        && ((key == Qt::Key_Down && (shift & Qt::AltModifier)) || key == Qt::Key_F4)) {
        m_editor->DropDown();
        return true;
    }
    if (m_editor->EditStyle() == esEllipsis && isEnter(key) && shift == Qt::ControlModifier) {
        m_editor->buttonClicked();
        return true;
    }
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    // Reported as taken whatever KeyDown returns, so the line edit does not act on these keys as
    // well.
    case Qt::Key_Escape: KeyDown(key, shift); return true;
    case Qt::Key_Left:
    case Qt::Key_Home:
        if (forward && (ctrl || leftSide)) {
            KeyDown(key, shift);
            return true;
        }
        return false;
    case Qt::Key_Right:
    case Qt::Key_End:
        if (forward && (ctrl || rightSide)) {
            KeyDown(key, shift);
            return true;
        }
        return false;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (shift & Qt::AltModifier)
            return false;
        KeyDown(key, shift);
        return true;
    case Qt::Key_F2:
        // The editor is already open, so F2 drops the selection and puts the caret at the end,
        // ready for adding text.
        m_editor->deselect();
        m_editor->end(false);
        return true;
    default: return false;
    }
}

// --- Mouse --------------------------------------------------------------------------------

void TzkStringGrid::MouseDown(Qt::MouseButton button, const QPoint &viewportPos, bool onCells)
{
    // The focus is left alone when it is already in the grid or its editor, so a press there does
    // not pull it out of the editor.
    if (!focusInside(QApplication::focusWidget()))
        setFocus(Qt::MouseFocusReason);
    // Cleared at the start of a press, so a mark from an earlier press cannot open the editor.
    m_clickedCurrent = false;
    if (onCells && button == Qt::LeftButton) {
        const TGridCoord cell = MouseCoord(viewportPos.x(), viewportPos.y());
        if (cell.X >= 0) {
            // The first click on a cell makes it current; a click on the cell that is already
            // current marks it, and mouseReleaseEvent opens the editor. The move comes before the
            // toggle below, which so applies to the cell just pressed.
            if (cell.X == m_col && cell.Y == m_row)
                m_clickedCurrent = m_options.testFlag(goEditing) && !m_editorMode;
            else
                MoveCurrent(cell.X, cell.Y, true);
        }
    }
    // Every press toggles the current check box, wherever it hit.
    toggleCurrent();
}

void TzkStringGrid::mousePressEvent(QMouseEvent *event)
{
    MouseDown(event->button(), event->position().toPoint(), true);
    event->accept();
}

void TzkStringGrid::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must hit the current cell as well: a press dragged off the cell does not open
    // the editor.
    const TGridCoord cell = MouseCoord(int(event->position().x()), int(event->position().y()));
    // A click on the current cell opens its editor.
    if (m_clickedCurrent && event->button() == Qt::LeftButton && cell.X == m_col && cell.Y == m_row)
        ShowEditor();
    m_clickedCurrent = false;
    event->accept();
}

void TzkStringGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double-click is a press as well.
    // Its release opens the editor of the cell, as a second click does.
    MouseDown(event->button(), event->position().toPoint(), true);
    // Called after the press has been handled, so the handler finds the double-clicked cell
    // current.
    if (OnDblClick)
        OnDblClick(this);
    event->accept();
}

void TzkStringGrid::mouseMoveEvent(QMouseEvent *event)
{
    // QTableView does not get the move, so dragging does not start its own selection.
    event->accept();
}

// --- Focus --------------------------------------------------------------------------------

void TzkStringGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    viewport()->update();
    if (m_tabbingOut || m_enteringFocus)
        return;
    // Showing the editor or a handler may move the focus back to the grid; the flag keeps that
    // nested event from running these steps again.
    m_enteringFocus = true;
    if (m_options.testFlag(goAlwaysShowEditor))
        UpdateEdit();
    bool ignored = true;
    // The answer is not used here: the cell is already current.
    doSelectCell(m_col, m_row, ignored);
    if (OnShowEditor && m_editorCreated)
        OnShowEditor(this, m_col, m_row, m_editor);
    m_enteringFocus = false;
}

void TzkStringGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
    // A popup such as a menu takes the focus for a while, which does not count as leaving the
    // grid.
    if (event->reason() != Qt::PopupFocusReason)
        focusLeft(QApplication::focusWidget());
}

void TzkStringGrid::focusLeft(QWidget *newFocus)
{
    // Moves between the grid and its editor are not a departure, so the text is not written for
    // them.
    if (focusInside(newFocus) || !m_editor)
        return;
    // A form deleted while it shows hides its controls and moves the focus:
    // the edit's handlers belong to the part of the form already destroyed.
    if (InFormBeingDestroyed(this))
        return;
    // The text is written when the focus has gone elsewhere, but the editor is not closed here.
    // InputComplite itself skips unchanged text.
    if (m_editorMode && editorOpen() && m_options.testFlag(goEditing))
        m_editor->InputComplite();
    viewport()->update();
}

void TzkStringGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    // The fixed sizes are applied again after the base class has dealt with the new font or style.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        applyFixedSizes();
}
