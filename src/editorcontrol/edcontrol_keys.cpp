/*
 * Turns keyboard, input method, mouse and scroll bar events into caret moves, scrolling, selection
 * changes and edits of the row list. A key press is sorted into navigation and Delete, which
 * KeyDown handles, and characters or control codes, which KeyChar handles. The editing keys build
 * the new text of the affected rows, note the wanted caret place as a character index from a base
 * row, replace the rows and then place the caret from that index, because wrapping may have moved
 * the row borders. FKeyRepeat is set at each key press and cleared at release; while it is set,
 * input method updates are postponed through FCompositionCanceled. The mouse handlers steer either
 * a selection, a row selection or a drag, depending on FSelDragState and FRowSelecting.
 */
#include "editorcontrol/edcontrol.h"
#include "editorcontrol/edcontrol_p.h"
#include "editorcontrol/MECSUtils.h"
#include "editorcontrol/edfountain.h"
#include "platform/db/dbwait.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>

using namespace EdControl;

namespace {

const QLatin1String CrLf("\r\n");

bool isNavigationKey(int Key)
{
    switch (Key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down: return true;
    default: return false;
    }
}

// Control codes that typing never puts into the text (a line feed, as
// Ctrl+Return gives it, is typed like a printable character).
bool isIgnoredControl(char16_t Ch)
{
    // Codes 9, 10 and 13 pass. KeyChar has already handled 9 and 13 when it asks, so 10 is the one
    // of these that it inserts as text.
    return Ch == 0 || (Ch >= 1 && Ch <= 8) || Ch == 11 || Ch == 12 || (Ch >= 14 && Ch <= 31) || Ch == 127;
}

} // namespace

// ---- Caret ----

void TEditor::BeginCaretUpdate()
{
    // Calls nest: the first one hides the caret, further ones just count. Each needs its own
    // EndCaretUpdate, or the caret stays hidden.
    if (FCaretUpdateCount++ == 0 && Focused())
        HideEditorCaret();
}

void TEditor::EndCaretUpdate()
{
    // An end without a begin is ignored, so the count cannot drop below zero.
    if (FCaretUpdateCount == 0)
        return;
    if (--FCaretUpdateCount == 0 && Focused())
        ShowEditorCaret();
}

void TEditor::invalidateCaret()
{
    if (!m_caretRect.isEmpty())
        viewport()->update(m_caretRect);
}

// Stops the blinking and asks for a repaint of the caret's rectangle. Without the focus it does
// nothing, which is why focusOutEvent resets the same state itself.
void TEditor::HideEditorCaret()
{
    if (!Focused() || !FCaretShowing)
        return;
    FCaretShowing = false;
    m_blinkTimer.stop();
    invalidateCaret();
}

void TEditor::ShowEditorCaret()
{
    // Refused while an update is open or the caret is outside the view. A caret already showing is
    // left alone, so repeated calls do not restart its blink phase.
    if (FCaretUpdateCount != 0 || !Focused() || FCaretShowing || CaretOutOfView())
        return;
    FCaretShowing = true;
    m_blinkOn = true;
    // The flash time covers one on and one off phase, so the timer runs at half of it: 1000 ms
    // gives a switch each 500 ms. At zero or below no timer starts and the caret stays lit.
    const int flash = QApplication::cursorFlashTime();
    if (flash > 0)
        m_blinkTimer.start(flash / 2, this);
    invalidateCaret();
}

bool TEditor::CaretOutOfView() const
{
    // Both borders are inclusive. With FTopRow 10 and FRowCount 20, rows 10 to 30 count as in
    // view, one row more than ScrollCaret accepts before it scrolls.
    return FRow < FTopRow || FRow > FTopRow + FRowCount || FCol < FTopCol || FCol > FTopCol + FColCount;
}

void TEditor::UpdateCaretShape()
{
    if (!Focused())
        return;
    // Hidden first, so that the old rectangle is repainted before its size changes. The caller has
    // to show the caret again, as UpdateCaret and focusInEvent do.
    HideEditorCaret();
    const int w0 = std::max(1, FFontWidth - FMargin->Character());
    int width = 2;
    int height = FFontHeight;
    if (FOverWrite) {
        // In overwrite mode the caret covers the character's cell, or two cells where the map has
        // '4'. Right of the row's end the map has no entry, and one cell is used.
        const QString map = RowCellMap(FRow);
        width = FCol < map.size() && map[FCol] == QLatin1Char('4') ? 2 * w0 : w0;
    } else if (FCaret->Style() == TEditorCaretStyle::csBrief) {
        width = w0;
        height = 2;
    }
    // Changes the size and keeps the top left corner, which SetCaretPosition sets.
    m_caretRect.setSize(QSize(width, height));
}

// Gives viewport pixels relative to the current FTopRow and FTopCol, so the result is stale after
// a scroll. A caret outside the view yields a point outside the text area rather than an error.
void TEditor::CaretToPoint(int &X, int &Y) const
{
    X = LeftMargin() + (FCol - FTopCol) * FFontWidth;
    Y = TopMargin() + (FRow - FTopRow) * RowHeight();
    // Puts the 2 pixel high bar at the bottom of the character: with a font height of 16 it lies
    // 14 pixels lower.
    if (FCaret->Style() == TEditorCaretStyle::csBrief && !FOverWrite)
        Y += FFontHeight - 2;
}

QPoint TEditor::CaretPoint() const
{
    int x = 0;
    int y = 0;
    CaretToPoint(x, y);
    return QPoint(x, y);
}

void TEditor::SetCaretPosition()
{
    if (!Focused())
        return;
    const QPoint point = CaretPoint();
    // The old rectangle is invalidated before the move and the new one after it, so no image of
    // the caret stays behind. Restarting in the lit phase keeps the caret visible while it
    // travels.
    if (m_caretRect.topLeft() != point) {
        invalidateCaret();
        m_caretRect.moveTopLeft(point);
        m_blinkOn = true;
        if (FCaretShowing)
            invalidateCaret();
    }
    // While a key repeats, the input method is not told of each step. The flag makes
    // keyReleaseEvent, or the next text input, catch up.
    if (FKeyRepeat)
        FCompositionCanceled = true;
    else
        UpdateImeWindow();
    DoCaretMoved();
}

void TEditor::ScrollCaret()
{
    if (!Focused())
        return;
    // Scrolls just far enough: with FTopRow 10, FRowCount 20 and the caret on row 30, the top row
    // becomes 11.
    if (FRow < FTopRow)
        SetTopRow(FRow);
    else if (FRow > FTopRow + FRowCount - 1)
        SetTopRow(FRow - FRowCount + 1);
    // Sideways the view jumps by at least a quarter of its width where the limits allow, so that
    // typing at the edge does not scroll at each character. With FTopCol 40 and FColCount 80,
    // column 39 gives top column 20 and column 120 gives 60.
    if (FCol < FTopCol)
        SetTopCol(std::max(0, std::min(FCol, FTopCol - FColCount / 4)));
    else if (FCol > FTopCol + FColCount - 1)
        SetTopCol(std::min(std::max(FCol - FColCount + 1, FTopCol + FColCount / 4), FHScrollMax - FColCount / 2));
}

void TEditor::UpdateCaret()
{
    // The order matters: the shape step hides the caret at its old place, the scroll settles
    // FTopRow and FTopCol, the pixel position is computed from those, and showing comes last
    // because it is refused for a caret out of view.
    UpdateCaretShape();
    ScrollCaret();
    SetCaretPosition();
    ShowEditorCaret();
    // A caret that moved away cancels a pending completion request.
    if (m_codeAssistTimer.isActive() && (FRow != m_codeAssistRow || FCol != m_codeAssistCol))
        cancelCodeAssist();
}

// Also settles a postponed update, since it clears FCompositionCanceled even when the editor has
// no focus.
void TEditor::UpdateImeWindow()
{
    FCompositionCanceled = false;
    if (Focused())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImFont);
}

void TEditor::timerEvent(QTimerEvent *Event)
{
    if (Event->timerId() == m_blinkTimer.timerId()) {
        m_blinkOn = !m_blinkOn;
        invalidateCaret();
        return;
    }
    QAbstractScrollArea::timerEvent(Event);
}

void TEditor::focusInEvent(QFocusEvent *Event)
{
    QAbstractScrollArea::focusInEvent(Event);
    // Unlike UpdateCaret this does not scroll, so gaining the focus leaves the view where it is; a
    // caret outside it stays hidden.
    UpdateCaretShape();
    SetCaretPosition();
    ShowEditorCaret();
}

void TEditor::focusOutEvent(QFocusEvent *Event)
{
    QAbstractScrollArea::focusOutEvent(Event);
    // A button release that went elsewhere must not leave keys swallowed.
    m_buttonDown = false;
    FRowSelecting = false;
    if (FSelDragState != sdNone)
        CancelSelDrag();
    // A composition the input method left unfinished must not keep the
    // caret hidden once the focus is back.
    if (!m_preedit.isEmpty()) {
        InvalidateRow(FRow);
        // Emptying the text here also keeps a later empty composition event from calling
        // EndCaretUpdate a second time.
        m_preedit.clear();
        m_preeditCursor = 0;
        EndCaretUpdate();
    }
    if (FCaretShowing) {
        FCaretShowing = false;
        m_blinkTimer.stop();
        invalidateCaret();
    }
}

// ---- Scrolling ----

void TEditor::setScrollBarValue(Qt::Orientation Orientation, int Value)
{
    // Setting a bar's value reports a change back to verticalScrolled or horizontalScrolled. The
    // flag makes them ignore it, so a scroll done in code is not taken for one by the user.
    m_settingScrollBars = true;
    (Orientation == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar())->setValue(Value);
    m_settingScrollBars = false;
}

void TEditor::SetTopRow(int Value)
{
    CaretHold caret(*this);
    UnderlineHold underline(*this);
    // The row count itself is allowed as top row, which puts the place after the last row at the
    // top of the view.
    const int value = std::clamp(Value, 0, FList->Count());
    if (value == FTopRow)
        return;
    // A positive distance moves the picture down. It is limited to one row more than the view
    // holds, since nothing on screen survives a longer jump: going from row 0 to row 1000 with 20
    // rows gives -21.
    const int d = std::clamp(FTopRow - value, -(FRowCount + 1), FRowCount + 1);
    FTopRow = value;
    const int tm = TopMargin();
    ScrollText(0, d * RowHeight(), QRect(0, tm, viewport()->width(), viewport()->height() - tm));
    setScrollBarValue(Qt::Vertical, FTopRow);
    if (FKeyRepeat)
        FCompositionCanceled = true;
    else
        UpdateImeWindow();
    DoTopRowChange();
}

void TEditor::SetTopCol(int Value)
{
    if (FRuler->Visible())
        EraseRulerMark(FCol);
    CaretHold caret(*this);
    // The view may go right until half of it lies beyond FHScrollMax: with a maximum of 200 and 80
    // columns, the last top column is 160.
    const int value = std::clamp(Value, 0, std::max(0, FHScrollMax - FColCount / 2));
    if (value == FTopCol)
        return;
    const int d = FTopCol - value;
    FTopCol = value;
    const int lm = LeftMargin();
    ScrollText(d * FFontWidth, 0, QRect(lm, 0, viewport()->width() - lm, viewport()->height()));
    setScrollBarValue(Qt::Horizontal, FTopCol);
    if (FKeyRepeat)
        FCompositionCanceled = true;
    else
        UpdateImeWindow();
    if (FRuler->Visible())
        DrawRulerMark(FCol);
    DoTopColChange();
}

void TEditor::ScrollText(int Dx, int Dy, const QRect &ScrollRect)
{
    UnderlineHold underline(*this);
    // Sums up the horizontal scrolling with its sign reversed: moving the view to the right has a
    // negative Dx and makes the value grow.
    FLeftScrollWidth -= Dx;
    // Pixels move with the scroll, and so do repaints already asked for;
    // the caret stays over its character until it is placed again.
    viewport()->scroll(Dx, Dy, ScrollRect);
    // A caret outside the scrolled rectangle has not moved on screen, so its rectangle stays.
    if (ScrollRect.contains(m_caretRect.topLeft()))
        m_caretRect.translate(Dx, Dy);
}

// Moves view and caret together, as the page keys need it.
void TEditor::ScrollRows(int Delta)
{
    // With the view already at the top, a further step up takes the caret to the first row
    // instead.
    if (FTopRow == 0 && Delta < 0) {
        SetRow(0);
        return;
    }
    const int count = FList->Count();
    if (FTopRow >= count - 1 && Delta > 0)
        return;
    CaretHold caret(*this);
    const int old = FTopRow;
    SetTopRow(std::max(0, std::min(FTopRow + Delta, count)));
    // The caret moves by the distance the view really went. From top row 5 a Delta of -20 stops at
    // 0, so the caret goes up 5 rows and keeps its place on screen.
    SetRow(FRow + FTopRow - old);
}

// Shifts the picture of the rows from ARow downwards while FTopRow stays as it is; a positive
// Delta moves them down. ARow is brought into the view first, so a start above the top row shifts
// the whole text area.
void TEditor::ScrollTextRows(int ARow, int Delta)
{
    CaretHold caret(*this);
    UnderlineHold underline(*this);
    const int row = std::min(std::max(FTopRow, ARow), FTopRow + FRowCount);
    const int delta = std::clamp(Delta, -(FRowCount + 1), FRowCount + 1);
    const int lm = LeftMargin();
    const int top = TopMargin() + (row - FTopRow) * RowHeight();
    const QRect rect(lm, top, viewport()->width() - lm, viewport()->height() - top);
    if (!rect.isEmpty() && delta != 0)
        viewport()->scroll(0, delta * RowHeight(), rect);
}

void TEditor::ScrollImagebarRows(int ARow, int Delta)
{
    if (!FImagebar->Visible() || FImagebarWidth <= 0)
        return;
    // Uses the same limits as ScrollTextRows, so that the strip at the left edge and the text move
    // by equal amounts and stay in line.
    const int row = std::min(std::max(FTopRow, ARow), FTopRow + FRowCount);
    const int delta = std::clamp(Delta, -(FRowCount + 1), FRowCount + 1);
    const int top = TopMargin() + (row - FTopRow) * RowHeight();
    const QRect rect(0, top, FImagebarWidth, viewport()->height() - top);
    if (!rect.isEmpty() && delta != 0)
        viewport()->scroll(0, delta * RowHeight(), rect);
}

void TEditor::ScrollRows(int ARow, int Delta)
{
    ScrollTextRows(ARow, Delta);
    ScrollImagebarRows(ARow, Delta);
}

void TEditor::scrollContentsBy(int, int)
{
    // The scroll bars move the view through TopRow and TopCol.
}

void TEditor::verticalScrolled(int Value)
{
    if (m_settingScrollBars)
        return;
    // The limits are distances from the current top row, so the sum stays between 0 and
    // FVScrollMax.
    const int amount = std::clamp(Value - FTopRow, -FTopRow, FVScrollMax - FTopRow);
    if (amount == 0)
        return;
    SetTopRow(FTopRow + amount);
    // With LockScroll the caret follows the view by the same number of rows.
    if (FCaret->LockScroll())
        SetRow(FRow + amount);
}

void TEditor::horizontalScrolled(int Value)
{
    if (m_settingScrollBars)
        return;
    // The upper limit is wider than the one in SetTopCol, which has the last word on the column.
    const int amount = std::clamp(Value - FTopCol, -FTopCol, FColCount / 2 + FHScrollMax - FTopCol);
    if (amount != 0)
        SetTopCol(FTopCol + amount);
}

void TEditor::resizeEvent(QResizeEvent *Event)
{
    QAbstractScrollArea::resizeEvent(Event);
    RefreshMetrics();
}

// ---- Words and indentation ----

bool TEditor::NextTokenPos(int &ARow, int &ACol, int Direction) const
{
    // Moves ARow and ACol to the next word start for a positive Direction and to the previous one
    // otherwise. The result tells whether they changed; when it is false, both keep the values
    // passed in.
    const int count = FList->Count();
    const TCellMapOptions options = CellMapOptions();
    // A final line break leaves an empty row after the last one, where the caret may go; a text
    // that ends without a break has no such row.
    const bool endRow = count == 0 || FList->RowAttr(count - 1) == raCrlf;
    auto width = [&](int r) { return RowCellCount(*FList, options, r); };
    // Columns where the row's words start (blanks and lone symbols are no words).
    auto tokenColumns = [&](int r) {
        std::vector<int> columns;
        TFountain *fountain = ActiveFountain();
        // Without a fountain no words are found, and the moves below fall back to row ends and row
        // starts.
        if (r < 0 || r >= count || !fountain)
            return columns;
        QString text = ExpandTab(FList->RowText(r), options);
        // Replaced one for one, so the indexes the parser reports still fit the text.
        text.replace(QChar(27), QLatin1Char(' '));
        // The column of each unit, as the cell map puts it (with the tabs
        // expanded, one unit starts in each cell but the second halves).
        const QString map = CellMap(text, options);
        std::vector<int> cells;
        cells.reserve(size_t(text.size()) + 1);
        for (qsizetype c = 0; c < map.size(); ++c) {
            if (map[c] != QLatin1Char('3') && map[c] != QLatin1Char('5'))
                cells.push_back(int(c));
        }
        const int starts = int(cells.size());
        // Fills up the table through the index just after the text, continuing from the map's
        // width, so each index from 0 to the text's size has a column.
        for (qsizetype k = starts; k <= text.size(); ++k)
            cells.push_back(int(map.size() + k) - starts);
        std::unique_ptr<TFountainParser> parser = fountain->CreateParser();
        parser->NewData(text, TRowAttributeData());
        while (parser->NextToken() != ftkEnd) {
            if (parser->Token() == ftkSymbol)
                continue;
            // The parser counts in text units, while the caret needs cells, hence the lookup in
            // the table.
            const int p = parser->SourcePos();
            if (p >= text.size())
                break;
            columns.push_back(cells[p]);
        }
        return columns;
    };

    int r = ARow;
    int c = ACol;
    if (Direction > 0) {
        if (r >= count)
            return false;
        // From the end of a row the search goes on in the next one. Column -1 lets the strict
        // comparison below also find a word that starts in column 0.
        if (c >= width(r) && (r + 1 < count || (r + 1 == count && endRow))) {
            ++r;
            c = -1;
        }
        const std::vector<int> columns = tokenColumns(r);
        // Finds the first start strictly to the right: with starts at 0, 4 and 9, column 4 leads
        // to 9.
        const auto it = std::upper_bound(columns.begin(), columns.end(), c);
        if (it != columns.end())
            c = *it;
        else if (r < count && FList->RowAttr(r) == raWrapped) {
            // No word is left in this row. A wrapped row continues in the next one, whose start is
            // taken; otherwise the caret stops at the row's end.
            ++r;
            c = 0;
        } else {
            c = width(r);
        }
    } else {
        if (r <= 0 && c <= 0)
            return false;
        if (c <= 0) {
            --r;
            c = width(r);
            // Going back over a line break stops at the end of the line above. Over a mere wrap
            // the search goes on in the row above.
            if (FList->RowAttr(r) == raCrlf) {
                const bool moved = r != ARow || c != ACol;
                ARow = r;
                ACol = c;
                return moved;
            }
        }
        const std::vector<int> columns = tokenColumns(r);
        // The entry before the first start that is not left of the caret: with starts at 0, 4 and
        // 9, column 4 leads to 0 and column 6 to 4.
        const auto it = std::lower_bound(columns.begin(), columns.end(), c);
        if (it != columns.begin()) {
            c = *(it - 1);
        } else if (r > 0) {
            // With no word to the left, the end of the row above is the target, or column 0 in the
            // first row.
            --r;
            c = width(r);
        } else {
            c = 0;
        }
    }
    const bool moved = r != ARow || c != ACol;
    ARow = r;
    ACol = c;
    return moved;
}

// Walks up line by line, looking at the first row of each, and returns the indentation of the
// nearest one that is not empty, or 0. A row of blanks counts as not empty and ends the search.
int TEditor::PrevLineIndent(int ARow) const
{
    const TCellMapOptions options = CellMapOptions();
    int r = FList->FirstRowOfLine(std::min(ARow, FList->Count())) - 1;
    while (r >= 0) {
        const int first = FList->FirstRowOfLine(r);
        const QString &text = FList->RowText(first);
        if (!text.isEmpty())
            return std::max(0, IndentWidth(text, options));
        r = first - 1;
    }
    return 0;
}

// ---- Keys ----

bool TEditor::event(QEvent *Event)
{
    // Accepting this event makes Qt deliver the key as a normal key press instead of running a
    // shortcut bound to it. Shift and the keypad flag are left out of the comparison, so Shift
    // with an arrow is claimed like the arrow alone.
    if (Event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(Event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        const int k = key->key();
        const bool editing = isNavigationKey(k) || k == Qt::Key_Delete || k == Qt::Key_Backspace || k == Qt::Key_Return
                             || k == Qt::Key_Enter || k == Qt::Key_Tab || k == Qt::Key_Backtab;
        if ((mods == Qt::NoModifier && (editing || !key->text().isEmpty()))
            || (mods == Qt::ControlModifier && (isNavigationKey(k) || k == Qt::Key_Space))) {
            Event->accept();
            return true;
        }
    } else if (Event->type() == QEvent::KeyPress) {
        // Tab and Shift+Tab are the editor's own while it wants tabs.
        auto *key = static_cast<QKeyEvent *>(Event);
        // Handled before the base class, which would use these keys to move the focus to another
        // widget.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && FWantTabs
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(Event);
}

void TEditor::keyPressEvent(QKeyEvent *Event)
{
    // Set before anything else, since the page and row steps and the input method updates below
    // depend on it.
    FKeyRepeat = Event->isAutoRepeat();
    const int key = Event->key();
    Qt::KeyboardModifiers mods = Event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    if (isNavigationKey(key) || key == Qt::Key_Delete || key == Qt::Key_F6) {
        KeyDown(key, mods);
        Event->accept();
        return;
    }
    switch (key) {
    case Qt::Key_Backspace:
        // With Ctrl or Alt the key is taken but deletes nothing.
        if (!ctrl && !alt)
            KeyChar(8, mods);
        Event->accept();
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (!FWantTabs) {
            Event->ignore();
            return;
        }
        // Qt reports Shift+Tab as a key of its own. keyTab looks at the Shift flag, so it is added
        // here.
        if (key == Qt::Key_Backtab)
            mods |= Qt::ShiftModifier;
        KeyChar(9, mods);
        Event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!FWantReturns || alt) {
            // An ignored key goes on to the parent widget, which may have its own use for it.
            Event->ignore();
            return;
        }
        // KeyChar breaks the line for 13, while 10 goes into the text like a character.
        KeyChar(ctrl ? 10 : 13, mods);
        Event->accept();
        return;
    case Qt::Key_Escape: Event->ignore(); return;
    case Qt::Key_Space:
        if (ctrl && !alt) {
            KeyChar(u' ', mods);
            Event->accept();
            return;
        }
        break;
    default: break;
    }
    const QString text = Event->text();
    if (text.isEmpty() || ctrl || alt) {
        QAbstractScrollArea::keyPressEvent(Event);
        return;
    }
    if (text.size() == 1) {
        KeyChar(text[0].unicode(), mods);
    } else if (!FReadOnly) {
        // KeyChar takes one UTF-16 unit, so longer text, such as a surrogate pair, is inserted
        // here in a single edit.
        QString clean;
        for (QChar c : text) {
            if (!isIgnoredControl(c.unicode()))
                clean += c;
        }
        PutStringToLine(clean);
    }
    Event->accept();
}

void TEditor::keyReleaseEvent(QKeyEvent *Event)
{
    QAbstractScrollArea::keyReleaseEvent(Event);
    FKeyRepeat = false;
    // Makes up for the updates left out while the key repeated.
    if (FCompositionCanceled)
        UpdateImeWindow();
}

void TEditor::moveCaretToRowEnd(int ARow)
{
    CaretHold caret(*this);
    // The row is set first because the width is read for the new caret row.
    SetRow(ARow);
    SetCol(RowCells(FRow));
}

void TEditor::KeyDown(int Key, Qt::KeyboardModifiers Modifiers)
{
    const bool shift = Modifiers & Qt::ShiftModifier;
    const bool ctrl = Modifiers & Qt::ControlModifier;
    const bool navigation = isNavigationKey(Key);
    if (navigation) {
        // Shift without a selection sets the anchor before the caret moves; moving first would
        // lose the starting point. A move without Shift drops the existing selection.
        if (shift && !SelectedData())
            StartSelection();
        else if ((!shift && SelectedData()) || HitSelected())
            CleanSelection();
    }
    const int count = FList->Count();
    switch (Key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int r = FKeyRepeat ? FSpeed->PageVerticalRangeAc() : FSpeed->PageVerticalRange();
        // The page is half the view times the speed setting, with the division done first: 20 rows
        // and a factor of 2 give 9 * 2 = 18 rows.
        const int delta = (FRowCount - 1) / 2 * r;
        ScrollRows(Key == Qt::Key_PageUp ? -delta : delta);
        break;
    }
    case Qt::Key_End:
        if (ctrl)
            SetRow(count);
        // Read after the row change, so Ctrl+End stops at the end of the last row and not at the
        // width of the row it left.
        SetCol(RowCells(FRow));
        break;
    case Qt::Key_Home:
        if (ctrl)
            SetRow(0);
        SetCol(0);
        break;
    case Qt::Key_Left:
        if (ctrl) {
            int r = FRow;
            int c = FCol;
            if (NextTokenPos(r, c, -1))
                SetRowCol(r, c);
        } else if (FCol >= 1) {
            SetCol(FCol - 1);
        } else if (FRow > 0 && (FCaret->NextLine() || RowAttrAt(*FList, FRow - 1) == raWrapped)) {
            // From column 0 the caret goes to the end of the row above, if NextLine allows it or
            // that row merely wraps into this one.
            moveCaretToRowEnd(FRow - 1);
        }
        break;
    case Qt::Key_Right:
        if (ctrl) {
            int r = FRow;
            int c = FCol;
            if (NextTokenPos(r, c, 1))
                SetRowCol(r, c);
        } else {
            const int old = FCol;
            SetCol(FCol + 1);
            // A column that did not change shows that SetCol refused the step, so the caret is at
            // its right limit. It then goes to the next row, unless this row ends the text without
            // a break.
            if (FCol == old && FRow < count && FList->RowAttr(FRow) != raEof
                && (FCaret->NextLine() || FList->RowAttr(FRow) == raWrapped)) {
                CaretHold caret(*this);
                SetRow(FRow + 1);
                SetCol(0);
            }
        }
        break;
    case Qt::Key_Up:
        if (FRow > 0) {
            // A repeated key uses the faster step once the caret is at the top row; elsewhere it
            // moves row by row.
            const int s = FKeyRepeat && FRow == FTopRow ? FSpeed->CaretVerticalAc() : 1;
            if (ctrl) {
                // Ctrl scrolls the view, and the caret follows when it would otherwise fall below
                // the last full row.
                SetTopRow(FTopRow - s);
                if (FRow > FTopRow + FRowCount - 1)
                    SetRow(FRow - s);
            } else {
                SetRow(FRow - s);
            }
        }
        break;
    case Qt::Key_Down: {
        // The faster step applies when the caret is on the last full row: with FTopRow 10 and
        // FRowCount 20 that is row 29.
        const int s = FKeyRepeat && FTopRow + FRowCount == FRow + 1 ? FSpeed->CaretVerticalAc() : 1;
        if (ctrl) {
            SetTopRow(FTopRow + s);
            if (FRow < FTopRow)
                SetRow(FRow + s);
        } else if (!(FRow >= count || (FRow == count - 1 && FList->RowAttr(FRow) == raEof))) {
            // The caret may reach the empty row after a final break, but not go past a last row
            // that has none.
            SetRow(FRow + s);
        }
        break;
    }
    case Qt::Key_Delete:
        if (!FReadOnly)
            keyDelete();
        break;
    // Works in a read-only text too, unlike Ctrl+Space, which KeyChar drops there.
    case Qt::Key_F6: requestCodeAssist(); break;
    default: break;
    }
    // Done after the move, so the selection reaches to the new caret position.
    if (navigation && shift)
        ExtendSelection();
}

// Takes Length units out of the caret row at Index. Target is counted in units from the start of
// row Base and must be computed before the call, since the replacement can move the row borders.
void TEditor::removeFromCaretRow(int Index, int Length, int Base, int Target)
{
    const QString &s = FList->RowText(FRow);
    QString text = s.left(Index) + s.mid(Index + Length);
    FList->AppendLineBreak(FRow, text);
    CaretHold caret(*this);
    FList->ReplaceRows(FRow, 1, text);
    SetRowColFromIndex(Base, Target);
}

void TEditor::keyDelete()
{
    if (Selected()) {
        DeleteSelection();
        return;
    }
    if (HitSelected())
        CleanSelection();
    const int count = FList->Count();
    if (FRow >= count)
        return;
    const QString s = FList->RowText(FRow);
    const QString map = RowCellMap(FRow);
    // Right of the text's end this index exceeds the text's size, which the code below uses to
    // tell how far the caret stands from the last character.
    const int c = CharIndexOfCol(map, FCol);
    const int n = int(s.size());
    // Shortening a row can let its text wrap back into the row above, so the index is counted from
    // there, though not from before the line's first row. For a line starting at row 5, caret row
    // 7 gives base 6 and caret row 5 gives base 5.
    const int base = std::max(FList->FirstRowOfLine(FRow), FRow - 1);
    const int target = RowColToIndex(base, FRow, FCol);
    if (c < n) {
        // A surrogate pair goes as one character.
        const int length = c + 1 < n && s[c].isHighSurrogate() && s[c + 1].isLowSurrogate() ? 2 : 1;
        removeFromCaretRow(c, length, base, target);
        return;
    }
    // At the end of the text there is nothing to the right that could go.
    if (FList->RowAttr(FRow) == raEof)
        return;
    CaretHold caret(*this);
    UnderlineHold underline(*this);
    // Fills the gap up to the caret before the next row is joined: a text of 3 characters with the
    // caret at index 5 gets two blanks, so the joined text begins at the caret.
    QString text = s + Blanks(c - n);
    if (FRow + 1 < count) {
        text += FList->RowText(FRow + 1);
        FList->AppendLineBreak(FRow + 1, text);
        FList->ReplaceRows(FRow, 2, text);
    } else {
        // The final line break goes.
        FList->ReplaceRows(FRow, 1, text);
    }
    SetRowColFromIndex(base, target);
}

void TEditor::keyBackspace()
{
    if (Selected()) {
        DeleteSelection();
        return;
    }
    const int count = FList->Count();
    // An empty text can still have its caret to the right of column 0, so the key just moves it
    // back.
    if (count == 0) {
        SetCol(FCol - 1);
        return;
    }
    if (HitSelected())
        CleanSelection();
    const TCellMapOptions options = CellMapOptions();
    const QString s = RowTextAt(*FList, FRow);
    const QString map = CellMap(s, options);
    const int c = CharIndexOfCol(map, FCol);
    const int n = int(s.size());
    const int w = int(map.size());
    if (c > 0) {
        const int indent = IndentWidth(s, options);
        // Unindenting applies when the caret stands among or right behind the leading blanks: the
        // row is empty, is all indentation, or the caret is exactly at the indentation's end.
        if (FCaret->BackSpaceUnIndent() && (s.isEmpty() || indent == w || indent == FCol)) {
            // Back to the indentation of a row above.
            const int lineFirst = FList->FirstRowOfLine(FRow);
            int g = 0;
            for (int r = FRow - 1; r >= 0; --r) {
                g = std::max(0, IndentWidth(RowTextAt(*FList, r), options));
                if (r == 0)
                    break;
                // Within the same line a row without indentation is passed over, while in the
                // lines above any value smaller than the caret column is taken, 0 included.
                if (r >= lineFirst ? (g > 0 && g < FCol) : g < FCol)
                    break;
            }
            // The search can end at row 0 with a value that is not smaller; column 0 is used then.
            // With the caret at column 8 and rows above indented by 8 and then 4, the result is 4.
            const int t = g >= FCol ? 0 : g;
            // Removes the cells from t up to the caret. When the text does not reach t, there is
            // nothing to remove and the caret alone moves.
            if (t < w) {
                const int from = CharIndexOfCol(map, t);
                const int fromStart = ColOfCharIndex(map, from);
                QString text = s.left(from);
                // A character cut at t leaves blanks for its cells left of t.
                if (fromStart < t)
                    text += Blanks(t - fromStart);
                const int to = std::min(n, CharIndexOfCol(map, std::min(FCol, w)));
                if (to < n) {
                    const int toStart = ColOfCharIndex(map, to);
                    if (toStart < FCol && s[to] == QLatin1Char('\t')) {
                        // A tab that the caret cuts in two leaves blanks for its part to the
                        // right, so the text behind keeps its column. For a tab over columns 4 to
                        // 7 and the caret at 6, two blanks remain.
                        const int next = to + 1 < n ? ColOfCharIndex(map, to + 1) : w;
                        text += Blanks(next - FCol) + s.mid(to + 1);
                    } else {
                        text += s.mid(to);
                    }
                }
                FList->AppendLineBreak(FRow, text);
                CaretHold caret(*this);
                if (FRow < count)
                    FList->ReplaceRows(FRow, 1, text);
                SetCol(t);
            } else {
                SetCol(t);
            }
            return;
        }
        // Right of the text's end there is no character to delete; the caret goes back by one
        // column.
        if (c > n) {
            SetCol(FCol - 1);
            return;
        }
        // Inside the width of a tab the tab itself is deleted. Otherwise it is the character that
        // covers the cell to the left of the caret.
        int ci = isTabFiller(map, FCol) ? CharIndexOfCol(map, FCol) : CharIndexOfCol(map, FCol - 1);
        int length = 1;
        if (ci > 0 && s[ci].isLowSurrogate() && s[ci - 1].isHighSurrogate()) {
            // The index points to the second half of a pair, so it steps back and both halves go.
            --ci;
            length = 2;
        }
        const int base = std::max(FList->FirstRowOfLine(FRow), FRow - 1);
        // The caret ends where the deleted character began.
        removeFromCaretRow(ci, length, base, RowColToIndex(base, FRow, ColOfCharIndex(map, ci)));
        return;
    }
    if (FRow == 0)
        return;
    const int above = FRow - 1;
    QString head = FList->RowText(above);
    // A wrapped row has no break before the caret, so its last character is deleted. After a real
    // break, joining the two rows is the whole deletion.
    if (FList->RowAttr(above) == raWrapped && !head.isEmpty()) {
        int length = 1;
        if (head.size() > 1 && head.back().isLowSurrogate() && head[head.size() - 2].isHighSurrogate())
            length = 2;
        head.chop(length);
    }
    // The joined text starts at the row above and may wrap back into the one before it, hence a
    // base two rows up, limited to the first row of that line.
    const int base = std::max(FList->FirstRowOfLine(above), FRow - 2);
    const int target = RowColToIndex(base, above, 0) + int(head.size());
    CaretHold caret(*this);
    UnderlineHold underline(*this);
    if (FRow >= count) {
        // The caret is on the empty row after the final break. Writing the row above without a
        // break removes that break.
        FList->ReplaceRows(above, 1, head);
    } else {
        QString text = head + s;
        FList->AppendLineBreak(FRow, text);
        FList->ReplaceRows(above, 2, text);
    }
    SetRowColFromIndex(base, target);
}

void TEditor::keyTab(Qt::KeyboardModifiers Modifiers)
{
    if ((Modifiers & Qt::ControlModifier) || FReadOnly || !FWantTabs)
        return;
    const int tab = FCaret->TabSpaceCount();
    // Distance to the next tab stop: with stops each 4 columns, column 6 gives 2 and column 8
    // gives 4.
    int step = tab - FCol % tab;
    if (FList->WordWrap()) {
        const int wrap = FList->WrapOption()->WrapByte();
        // A step also ends at the wrap width: with tabs of 8, a width of 76 and the caret at 74,
        // the step is 2 instead of 6.
        step = std::min(step, wrap - FCol % wrap);
    }
    // In overwrite mode the key moves the caret and leaves the text as it is.
    if (FOverWrite) {
        SetCol(FCol + step);
        return;
    }
    // A selection over several rows is indented or unindented as a block. Within one row, with or
    // without Shift, the key falls through to the insertion below.
    if (Selected() && FSelStr.Sr != FSelStr.Er) {
        if (Modifiers & Qt::ShiftModifier)
            SelTabUnIndent();
        else
            SelTabIndent();
        return;
    }
    PutStringToLine(FCaret->SoftTab() ? Blanks(step) : QStringLiteral("\t"));
}

void TEditor::keyReturn(Qt::KeyboardModifiers Modifiers)
{
    if (FReadOnly)
        return;
    const bool shift = Modifiers & Qt::ShiftModifier;
    if (Selected()) {
        if (shift)
            return;
        DeleteSelection();
    }
    if (HitSelected())
        CleanSelection();
    // Read after DeleteSelection, which can change the number of rows.
    const int count = FList->Count();
    CaretHold caret(*this);
    UnderlineHold underline(*this);
    if (FRow >= count) {
        // The caret is behind the last row, where there is no text to split, so a line break is
        // appended.
        FList->ReplaceRows(count, 0, CrLf);
        SetRowCol(FRow + 1, 0);
        return;
    }
    if (FOverWrite) {
        // In overwrite mode Return goes to the start of the next row without a break being
        // inserted.
        SetRow(FRow + 1);
        SetCol(0);
        return;
    }
    const TCellMapOptions options = CellMapOptions();
    const QString s = FList->RowText(FRow);
    const int c = charIndexAtCaret();
    const int lineFirst = FList->FirstRowOfLine(FRow);
    int indent = 0;
    if (FCaret->AutoIndent()) {
        // The indentation comes from the line's first row, since the rows after a wrap begin with
        // running text.
        const int w = IndentWidth(FList->RowText(lineFirst), options);
        if (w < 1)
            indent =
                FCaret->PrevSpaceIndent() && s.isEmpty() && FRow == lineFirst ? std::max(0, PrevLineIndent(FRow)) : 0;
        else
            indent = FRow == lineFirst ? std::min(FCol, w) : w;
    }
    const int tab = FCaret->TabSpaceCount();
    // With tabs of 4 columns, an indentation of 10 becomes two tabs and two blanks, or ten blanks
    // without TabIndent.
    const QString indentText =
        FCaret->TabIndent() ? QString(indent / tab, QLatin1Char('\t')) + Blanks(indent % tab) : Blanks(indent);
    if (shift) {
        // Shift+Return opens an indented line above the whole line, wherever the caret stands in
        // it, and puts the caret there.
        FList->ReplaceRows(lineFirst, 0, indentText + CrLf);
        SetRowColFromIndex(lineFirst, int(indentText.size()));
        return;
    }
    // Counts the text before the caret, the new indentation and 2 for the line break: column 5 of
    // a plain first row with four blanks gives 11. A caret right of the text's end counts from
    // that end.
    const int target = RowColToIndex(lineFirst, FRow, std::min(RowCells(FRow), FCol)) + int(indentText.size()) + 2;
    QString text = s.left(c) + CrLf + indentText + s.mid(c);
    FList->AppendLineBreak(FRow, text);
    FList->ReplaceRows(FRow, 1, text);
    SetRowColFromIndex(lineFirst, target);
}

void TEditor::KeyChar(char16_t Ch, Qt::KeyboardModifiers Modifiers)
{
    // Called before the read-only checks, so it also hears of characters that change nothing.
    KeyCharTaken(Ch);
    switch (Ch) {
    case 8:
        if (!FReadOnly)
            keyBackspace();
        return;
    // This and the next case check FReadOnly themselves.
    case 9: keyTab(Modifiers); return;
    case 13: keyReturn(Modifiers); return;
    default: break;
    }
    if (FReadOnly)
        return;
    if (FCompositionCanceled)
        UpdateImeWindow();
    if (FCodeAssistCallOfDot && Ch == u'.') {
        // Inserted first, so that the caret position taken for the request lies behind the dot.
        PutStringToLine(QStringLiteral("."));
        codeAssistAfterDot();
        return;
    }
    if (Ch == u' ' && (Modifiers & Qt::ControlModifier)) {
        requestCodeAssist();
        return;
    }
    if (isIgnoredControl(Ch))
        return;
    PutStringToLine(QString(QChar(Ch)));
}

// ---- Code assist ----

void TEditor::requestCodeAssist()
{
    // Drops a delayed request, which would otherwise open the completion a second time.
    cancelCodeAssist();
    emit CodeAssist(CaretPoint());
}

void TEditor::codeAssistAfterDot()
{
    m_codeAssistPoint = CaretPoint();
    if (!FCodeAssistDelayShow) {
        emit CodeAssist(m_codeAssistPoint);
        return;
    }
    // The request waits without blocking; a caret move or the editor's end
    // cancels it.
    m_codeAssistRow = FRow;
    m_codeAssistCol = FCol;
    // The delay is kept between 0 and 10000 ms, whatever the setting says.
    m_codeAssistTimer.start(std::clamp(FCodeAssistDelayTime, 0, 10000));
}

void TEditor::codeAssistDue()
{
    // The completion reads the catalogue, and its host may switch the
    // session's database first: never inside another statement's wait (a
    // run the user started meanwhile), where it would be refused as busy or
    // come between that statement and its own reads. It waits for the wait's
    // end, and is dropped when the text or the caret changed meanwhile.
    if (!TDBWait::IsWaiting()) {
        emit CodeAssist(m_codeAssistPoint);
        return;
    }
    TDBWait::WhenNoneWaits(this, [this, row = FRow, col = FCol, changes = m_textChanges] {
        if (FRow != row || FCol != col || m_textChanges != changes)
            return;
        // The run that ended may have changed the window's layout (its
        // result area shown), which Qt applies from the event loop: that
        // resize would close the list just opened. It is applied first, and
        // the caret's pixels taken after it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        emit CodeAssist(CaretPoint());
    });
}

void TEditor::cancelCodeAssist()
{
    m_codeAssistTimer.stop();
    // No caret position equals -1, so the stored place matches nothing after a cancel.
    m_codeAssistRow = -1;
    m_codeAssistCol = -1;
}

// ---- Input method ----

void TEditor::inputMethodEvent(QInputMethodEvent *Event)
{
    const QString commit = Event->commitString();
    // One event can both finish a composition and begin the next, so the committed text goes in
    // before the new composition is looked at.
    if (!commit.isEmpty() && !FReadOnly) {
        if (FCompositionCanceled)
            UpdateImeWindow();
        QString clean;
        for (QChar c : commit) {
            if (c.unicode() != 0)
                clean += c;
        }
        PutStringToLine(clean);
    }
    // A read-only text shows no composition: it is treated as empty.
    QString preedit = FReadOnly ? QString() : Event->preeditString();
    // The cursor stands at the end of the composed text unless an attribute places it elsewhere.
    int cursor = int(preedit.size());
    for (const QInputMethodEvent::Attribute &attribute : Event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            cursor = attribute.start;
    }
    // The caret hides while text is being composed.
    if (!preedit.isEmpty() && m_preedit.isEmpty())
        BeginCaretUpdate();
    else if (preedit.isEmpty() && !m_preedit.isEmpty())
        EndCaretUpdate();
    if (preedit != m_preedit || cursor != m_preeditCursor)
        InvalidateRow(FRow);
    // Stored after the comparisons above, which need the previous text to tell the start of a
    // composition from its end. Storing it earlier would leave BeginCaretUpdate and EndCaretUpdate
    // unpaired.
    m_preedit = preedit;
    m_preeditCursor = cursor;
    Event->accept();
}

QVariant TEditor::inputMethodQuery(Qt::InputMethodQuery Query) const
{
    switch (Query) {
    case Qt::ImEnabled: return !FReadOnly;
    case Qt::ImCursorRectangle: {
        const QPoint point = CaretPoint() + QPoint(preeditCells(m_preeditCursor) * FFontWidth, 0);
        // Computed anew, because CaretPoint lowers the row for the flat caret style and the input
        // method needs the top of the characters. The viewport's position is added since the query
        // is answered in the editor's own coordinates.
        const int y = TopMargin() + (FRow - FTopRow) * RowHeight();
        return QRect(QPoint(point.x(), y) + viewport()->pos(), QSize(2, FFontHeight));
    }
    case Qt::ImFont: return QVariant(m_drawFont);
    case Qt::ImCursorPosition:
    // Cursor and anchor are both reported at the caret, as an index into the caret row, which is
    // the surrounding text given below.
    case Qt::ImAnchorPosition: return charIndexAtCaret();
    case Qt::ImSurroundingText: return RowTextAt(*FList, FRow);
    case Qt::ImCurrentSelection: return SelText();
    case Qt::ImHints: return int(Qt::ImhMultiLine);
    default: return QAbstractScrollArea::inputMethodQuery(Query);
    }
}

// ---- Mouse ----

void TEditor::mousePressEvent(QMouseEvent *Event)
{
    if (Event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(Event);
        return;
    }
    const QPoint point = Event->position().toPoint();
    m_modifiers = Event->modifiers();
    m_pointer = point;
    m_buttonDown = true;
    int row = 0;
    int col = 0;
    if (Event->modifiers() & Qt::ShiftModifier) {
        // Without a selection the anchor is the old caret position, so it is set before the caret
        // goes to the pointer.
        if (!SelectedData())
            StartSelection();
        PosToRowCol(point.x(), point.y(), row, col, true);
        SetRowCol(row, col);
        ExtendSelection();
    } else {
        FMouseSelStartPos = point;
        PosToRowCol(point.x(), point.y(), row, col, false);
        // A press on the selection may begin a drag, so the selection is kept. InitSelDrag merely
        // prepares it; the drag starts once the pointer has moved far enough.
        if (CanSelDrag() && point.x() > LeftMargin() && IsSelectedArea(row, col)) {
            SetRowCol(row, col);
            if (FCaret->SelDragMode() == dmAutomatic) {
                // The moves that follow belong to the drag, not to selecting.
                m_buttonDown = false;
                InitSelDrag();
            }
        } else {
            PosToRowCol(point.x(), point.y(), row, col, true);
            if (point.x() < LeftMargin() && FCaret->RowSelect()) {
                StartRowSelection(row);
            } else {
                CaretHold caret(*this);
                SetRowCol(row, col);
                StartSelection();
            }
        }
    }
    Event->accept();
}

void TEditor::mouseMoveEvent(QMouseEvent *Event)
{
    const QPoint point = Event->position().toPoint();
    m_modifiers = Event->modifiers();
    m_pointer = point;
    // Half a character's width in either direction tells a move from a shaky click: with a width
    // of 8, 4 pixels.
    const bool moved = std::abs(point.x() - FMouseSelStartPos.x()) >= FFontWidth / 2
                       || std::abs(point.y() - FMouseSelStartPos.y()) >= FFontWidth / 2;
    int row = 0;
    int col = 0;
    if (FSelDragState == sdInit) {
        if (moved)
            BeginSelDrag();
    } else if (FSelDragState == sdDragging) {
        PosToRowCol(point.x(), point.y(), row, col, false);
        if (point.y() < TopMargin())
            row = std::max(0, row - 1);
        // The caret marks the place for dropping, which EndSelDrag reads from FRow and FCol.
        SetRowCol(row, col);
    } else if (Event->buttons() & Qt::LeftButton) {
        PosToRowCol(point.x(), point.y(), row, col, true);
        if (point.y() < TopMargin())
            row = std::max(0, row - 1);
        if (FRowSelecting) {
            ExtendRowSelection(row);
        } else {
            SetRowCol(row, col);
            // The first move beyond the threshold turns the prepared selection into a real one;
            // after that each move updates it.
            if (Selected())
                UpdateSelection();
            else if (FSelectionState == sstInit && moved)
                ConfirmSelection();
        }
    } else if (point.x() < LeftMargin()) {
        SetCursorState(mcLeftMargin);
    } else if (point.y() < TopMargin()) {
        SetCursorState(mcTopMargin);
    } else {
        PosToRowCol(point.x(), point.y(), row, col, true);
        SetCursorState(CanSelDrag() && IsSelectedArea(row, col) ? mcInSel : mcClient);
    }
    Event->accept();
}

void TEditor::mouseReleaseEvent(QMouseEvent *Event)
{
    Event->accept();
    // The release of another button is taken but ends neither a selection nor a drag.
    if (Event->button() != Qt::LeftButton)
        return;
    m_modifiers = Event->modifiers();
    // Brought up to date before EndSelDrag, which checks whether this point lies in the viewport.
    m_pointer = Event->position().toPoint();
    m_buttonDown = false;
    if (FSelDragState == sdDragging)
        EndSelDrag();
    else if (FSelDragState == sdInit)
        CancelSelDrag();
    else
        FRowSelecting = false;
}

bool TEditor::eventFilter(QObject *Watched, QEvent *Event)
{
    // Acts on the editor and its viewport while a drag is pending or running or the left button is
    // held; everything else takes the normal way.
    if ((Watched != this && Watched != viewport()) || (FSelDragState == sdNone && !m_buttonDown))
        return QAbstractScrollArea::eventFilter(Watched, Event);
    const bool dragging = FSelDragState == sdDragging;
    switch (Event->type()) {
    case QEvent::ShortcutOverride:
        // Taken, so that no shortcut acts on the text being dragged; the key
        // then comes here and is swallowed.
        Event->accept();
        return true;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(Event)->key();
        if (key == Qt::Key_Control) {
            m_modifiers |= Qt::ControlModifier;
            if (dragging)
                SetCursorState(mcDraggingCopy);
        } else if (key == Qt::Key_Escape && dragging) {
            // Set just around the call, so that CancelSelDrag can tell Escape from its other
            // callers when it chooses the pointer's shape.
            m_escapeDown = true;
            CancelSelDrag();
            m_escapeDown = false;
        }
        // Each key is swallowed here, so typing cannot change the text while the mouse is
        // selecting or dragging.
        return true;
    }
    case QEvent::KeyRelease:
        if (static_cast<QKeyEvent *>(Event)->key() == Qt::Key_Control) {
            m_modifiers &= ~Qt::ControlModifier;
            if (dragging)
                SetCursorState(mcDragging);
        }
        return true;
    case QEvent::MouseButtonPress:
    // The left button goes through, since its release has to end the selection or drag.
    case QEvent::MouseButtonRelease: return static_cast<QMouseEvent *>(Event)->button() != Qt::LeftButton;
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel: return true;
    default: return QAbstractScrollArea::eventFilter(Watched, Event);
    }
}

// ---- Row selection ----

namespace {

// The row that ends the text without a line break, or the empty row after
// a final break: a press there selects that row's text only.
bool isLastTextRow(const TEditorScreenStrings &List, int ARow)
{
    return RowAttrAt(List, ARow) == raEof;
}

// A row of the bars' row selection: at most the row count, and the last row
// when that ends the text without a break.
int rowSelectionRow(const TEditorScreenStrings &List, int ARow)
{
    const int count = List.Count();
    // For five rows and a pointer far below, the result is 5 when the text ends with a break and 4
    // when it does not.
    int r = std::min(ARow, count);
    if (r == count && count > 0 && List.RowAttr(count - 1) == raEof)
        r = count - 1;
    return std::max(0, r);
}

} // namespace

void TEditor::StartRowSelection(int ARow)
{
    if (FList->Count() == 0)
        return;
    const int r = rowSelectionRow(*FList, ARow);
    const bool lastRow = isLastTextRow(*FList, r);
    CaretHold caret(*this);
    // The last row has no row start below it, so its selection runs from its end back to its
    // start. Other rows run from their own start to the start of the next row and thus include the
    // line break.
    if (lastRow)
        SetRowCol(r, RowCells(r));
    else
        SetRowCol(r, 0);
    StartSelection();
    if (lastRow)
        SetRowCol(r, 0);
    else
        SetRowCol(r + 1, 0);
    ConfirmSelection();
    // Remembers anchor row, moving row and, as third value, whether the press hit the last row.
    // ExtendRowSelection reads these to decide where the anchor belongs.
    FSelRow = {r, lastRow ? r : r + 1, lastRow ? 1 : 0, 0};
    SetRowCol(r, 0);
    FRowSelecting = true;
}

// Keeps the pressed row selected in both directions. A press on row 5 stores 5 and 6; moving to
// row 3 puts the anchor at row 6, so rows 3 to 5 are selected, and moving on to row 7 puts it back
// at row 5, so rows 5 to 7 are.
void TEditor::ExtendRowSelection(int ARow)
{
    if (!FRowSelecting)
        return;
    int r = rowSelectionRow(*FList, ARow);
    int col = 0;
    CaretHold caret(*this);
    if (r < FSelRow.Sr) {
        // Upwards: the pressed row stays selected, so the anchor goes below it.
        if (FSelRow.Sr < FSelRow.Er) {
            ++FSelRow.Sr;
            SetRowCol(FSelRow.Sr, 0);
            StartSelection();
        }
    } else {
        // Coming back from above, the anchor returns to the start of the pressed row. A press on
        // the last row had its anchor at the row's end from the start and needs no change.
        if (FSelRow.Er < FSelRow.Sr && FSelRow.Sc == 0) {
            --FSelRow.Sr;
            SetRowCol(FSelRow.Sr, 0);
            StartSelection();
        }
        if (!isLastTextRow(*FList, r)) {
            // The selection ends at the start of the following row, which takes in the whole row
            // with its break.
            ++r;
        } else if (FSelRow.Sc == 0) {
            // No row follows here, so the selection ends behind the last character.
            col = RowCells(r);
        }
    }
    SetRowCol(r, col);
    FSelRow.Er = r;
    ExtendSelection();
}

// ---- Dragging a selection ----

void TEditor::InitSelDrag()
{
    FSelDragState = sdInit;
}

void TEditor::BeginSelDrag()
{
    if (FSelDragState != sdInit)
        return;
    FSelDragState = sdDragging;
    SetCursorState(ctrlDown() ? mcDraggingCopy : mcDragging);
}

void TEditor::EndSelDrag()
{
    if (FSelDragState != sdDragging)
        return;
    // Reset before the text changes, so that the editor is no longer in the dragging state while
    // the selection is moved or copied.
    FSelDragState = sdNone;
    // Dropping outside the viewport or onto the selection itself changes no text and clears the
    // selection.
    if (!viewport()->rect().contains(m_pointer) || IsSelectedArea(FRow, FCol))
        CleanSelection();
    else if (ctrlDown())
        CopySelection(FRow, FCol);
    else
        MoveSelection(FRow, FCol);
}

void TEditor::CancelSelDrag()
{
    FSelDragState = sdNone;
    // After Escape with AutoCursor the default shape is set directly; in the other cases
    // SetCursorState chooses it.
    if (m_escapeDown && FCaret->AutoCursor())
        viewport()->setCursor(CursorShape(FCaret->Cursors()->DefaultCursor()));
    else
        SetCursorState(mcClient);
    CleanSelection();
}
