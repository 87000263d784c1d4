/*
 * Carries out what the data grids do on keys, mouse presses, scroll bar actions and cell edits.
 * Nearly all of it works by moving or editing the data set; the link's window follows the current
 * record, so places in the window are asked from the link again when a move depends on them. The
 * record moves share the selection marks, the anchor and the selecting flag, which carry a Shift
 * range from one key press to the next. For edits, DBGridEnterEdit marks the link as modified, a
 * later UpdateRecord has the grid write its text, and DBGridUpdateData decides whether the field
 * really changes.
 */
#include "controls/zkdbgrid_shared.h"

#include "controls/zkdbgrid_inplace.h"
#include "core/zksub_dialogs.h"

#include <QHeaderView>
#include <QTableView>

namespace {

// Holds the grid's update lock for a scope.
class UpdateLock
{
public:
    explicit UpdateLock(int &count)
        : m_count(count)
    {
        ++m_count;
    }
    // Locks nest by counting, and a scope left by an exception gives its lock back too. The test
    // keeps the count from falling below zero if it was reset inside the scope.
    ~UpdateLock()
    {
        if (m_count > 0)
            --m_count;
    }

private:
    int &m_count;
};

// Types whose edit text cannot be written back.
bool refusesEditText(TFieldType type)
{
    switch (type) {
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftCursor:
    case ftADT:
    case ftArray:
    case ftReference:
    case ftDataSet: return true;
    default: return false;
    }
}

// Looks at the link as well as the data set, because text typed into the editor stays pending in
// the link until UpdateRecord writes it.
bool untouchedInsert(TGridDataLink *link)
{
    const TFDQuery *dataSet = link->DataSet();
    return dataSet->State() == dsInsert && !dataSet->Modified() && !link->IsModified();
}

} // namespace

// --- Record moves ------------------------------------------------------------------

void TDBGridMoves::ClearSelection()
{
    if (multiSelect) {
        marks->Clear();
        // Makes the next Shift move start a new range with its own anchor.
        selecting = false;
    }
}

// Moves by one record and, with Shift, grows or shrinks the range that began at the anchor. The
// first Shift move sets the anchor on the current record and selects it; a move without Shift
// clears the selection.
void TDBGridMoves::MoveRecord(int direction, bool maySelect, Qt::KeyboardModifiers shift)
{
    const UpdateLock lock(updateLock);
    bool addAfter = false;
    if (multiSelect && link->Active()) {
        if (maySelect && (shift & Qt::ShiftModifier)) {
            if (!selecting) {
                anchor = marks->CurrentBookmark();
                marks->SetCurrentRowSelected(true);
                selecting = true;
                addAfter = true;
            } else if (marks->CompareItems(marks->CurrentBookmark(), anchor) == -direction) {
                // Back towards the anchor: the range shrinks.
                marks->SetCurrentRowSelected(false);
            } else {
                // Also taken when the current record is the anchor itself, so from there the range
                // grows in either direction.
                addAfter = true;
            }
        } else {
            ClearSelection();
        }
    }
    // SetCurrentRowSelected works on the current record, so a shrinking range is handled before
    // this move and a growing one after it.
    link->DataSet()->MoveBy(direction);
    if (addAfter)
        marks->SetCurrentRowSelected(true);
}

void TDBGridMoves::NextRecord(bool mayAppend, Qt::KeyboardModifiers shift)
{
    TFDQuery *dataSet = link->DataSet();
    if (untouchedInsert(link)) {
        // A new record nobody typed into: at the end nothing more is added.
        if (dataSet->RecNo() >= dataSet->RecordCount())
            return;
        // Dropping the new record takes the place of the move, so MoveRecord is not called as
        // well.
        dataSet->Cancel();
    } else {
        MoveRecord(1, true, shift);
    }
    // Eof is asked after the move, so a new record is added only when the step has left the data
    // set at its end.
    if (mayAppend && dataSet->Eof() && dataSet->CanEdit())
        dataSet->Append();
}

void TDBGridMoves::PriorRecord(Qt::KeyboardModifiers shift)
{
    TFDQuery *dataSet = link->DataSet();
    // For an untouched new record at the end, cancelling is the whole step back; anywhere else the
    // normal move is made.
    if (untouchedInsert(link) && dataSet->RecNo() >= dataSet->RecordCount()) {
        dataSet->Cancel();
        return;
    }
    MoveRecord(-1, true, shift);
}

// Makes the pressed record current and then settles the selection. The result is false when the
// place holds no record or the record is gone once the current one was left. enterField runs for
// presses outside the indicator; rangeDone runs only with multi-selection and without Ctrl.
bool TDBGridMoves::PressRecord(int target, bool indicator, Qt::KeyboardModifiers shift,
                               const std::function<void()> &enterField,
                               const std::function<void(bool, bool)> &rangeDone)
{
    const TRecordId pressed = link->BufferRecord(target);
    if (pressed < 0)
        return false;
    TFDQuery *dataSet = link->DataSet();
    const UpdateLock lock(updateLock);
    // Writes pending editor text while the record it belongs to is still current.
    link->UpdateRecord();
    // The press is on a record, not on a row: leaving the current record
    // first (an untouched new one is dropped, moving the records below it
    // up) and only then counting the rows to the pressed one.
    if (pressed != dataSet->CurrentRecord())
        dataSet->CheckBrowseMode();
    const qint64 position = dataSet->Result()->PositionOf(pressed);
    if (position < 0)
        return false;
    // Turns the position into a place in the window as it stands now: position 41 with the window
    // starting at 35 is place 6, and from place 2 that is a move by 4.
    target = int(position - link->FirstPosition());
    const int before = link->ActiveRecord();
    dataSet->MoveBy(target - before);
    if (!indicator)
        enterField();
    if (!multiSelect)
        return true;
    // A Shift move by key after this press starts a new range at the pressed record.
    selecting = false;
    if (shift & Qt::ControlModifier) {
        // Ctrl switches this one record and leaves the rest of the selection as it is.
        marks->SetCurrentRowSelected(!marks->CurrentRowSelected());
        return true;
    }
    marks->Clear();
    const bool range = shift & Qt::ShiftModifier;
    if (range) {
        // Every record from the one current before to the one pressed, in
        // that order.
        const int step = target >= before ? 1 : -1;
        for (int r = before;; r += step) {
            // The data set already stands on the pressed record, so the first round goes back to
            // the start. From place 2 to place 5 the moves are -3, 1, 1 and 1.
            dataSet->MoveBy(r - link->ActiveRecord());
            marks->SetCurrentRowSelected(true);
            if (r == target)
                break;
        }
    } else if (indicator) {
        // A plain press on the indicator selects its record; one on a cell leaves the selection
        // empty.
        marks->SetCurrentRowSelected(true);
    }
    rangeDone(range, indicator);
    return true;
}

bool DBGridConfirmDelete(int selected)
{
    // A count of 0 gets the wording for one record, since DeleteRecords then deletes the current
    // one.
    const QString text = selected > 1 ? QStringLiteral("選択されたレコードをすべて削除してよいですか？")
                                      : QStringLiteral("レコードを削除しますか？");
    return ShowAppMessage(text, MB_OKCANCEL | MB_ICONQUESTION) != IDCANCEL;
}

void TDBGridMoves::DeleteRecords(bool readOnly, bool confirm)
{
    TFDQuery *dataSet = link->DataSet();
    // Tested before the question, so the user is not asked about a deletion that cannot be made.
    if (readOnly || dataSet->IsEmpty() || !dataSet->CanModify())
        return;
    if (confirm && !DBGridConfirmDelete(marks->Count()))
        return;
    if (!marks->IsEmpty())
        marks->Delete();
    else
        dataSet->Delete();
}

// --- Scroll bar and select-all ---------------------------------------------------------

bool DBGridScrollAction(TGridDataLink *link, int action, int page)
{
    TFDQuery *dataSet = link->DataSet();
    switch (action) {
    // With the current record at place 3 the move is -4: three to reach the first place and one to
    // leave the window, which makes it scroll. Without a current record the place is -1 and the
    // move is 0.
    case QAbstractSlider::SliderSingleStepSub:
        // To the record before the first on screen.
        dataSet->MoveBy(-(link->ActiveRecord() + 1));
        break;
    // With 10 records in the window and place 3 current the move is 7, to place 10, one beyond the
    // last place 9.
    case QAbstractSlider::SliderSingleStepAdd:
        // To the record after the last on screen.
        dataSet->MoveBy(link->RecordCount() - link->ActiveRecord());
        break;
    case QAbstractSlider::SliderPageStepSub: dataSet->MoveBy(-page); break;
    case QAbstractSlider::SliderPageStepAdd: dataSet->MoveBy(page); break;
    case QAbstractSlider::SliderToMinimum: dataSet->First(); break;
    case QAbstractSlider::SliderToMaximum: dataSet->Last(); break;
    // Other actions, such as dragging the thumb, move nothing, and the caller learns it from the
    // result.
    default: return false;
    }
    return true;
}

void DBGridThumbReleased(TGridDataLink *link, int position)
{
    TFDQuery *dataSet = link->DataSet();
    // Positions are record numbers counted from 1, so 0 and 1 both mean the first record.
    if (position <= 1)
        dataSet->First();
    else if (position >= dataSet->RecordCount())
        dataSet->Last();
    else
        dataSet->SetRecNo(position);
}

bool DBGridSelectAll(TGridDataLink *link, TBookmarkList *marks, bool editorOpen)
{
    if (!link->Active())
        return false;
    TFDQuery *dataSet = link->DataSet();
    // Holds back the data set's notifications until both steps are done. Each call needs its
    // EnableControls, which is why the error path makes it too before passing the error on.
    dataSet->DisableControls();
    try {
        marks->SelectAll();
        // An open cell editor stays on the record it was opened on: moved
        // to the last one, its text would be written there.
        if (!editorOpen)
            dataSet->Last();
    } catch (...) {
        dataSet->EnableControls();
        throw;
    }
    dataSet->EnableControls();
    return true;
}

// --- Geometry ------------------------------------------------------------------------

QRect DBGridCellRect(const QTableView *view, int fixedCols, int fixedRows, int col, int row)
{
    const QAbstractItemModel *model = view->model();
    const QHeaderView *fixedCol = view->verticalHeader();
    const QHeaderView *fixedRow = view->horizontalHeader();
    // Grid coordinates count the fixed columns and rows first. With one fixed column, col 0 gives
    // -1, the indicator, and col 3 gives model column 2.
    const int c = col - fixedCols;
    const int r = row - fixedRows;
    int x, w, y, h;
    if (c < 0) {
        x = fixedCol->x();
        w = fixedCol->width();
    } else {
        if (c >= model->columnCount())
            return QRect();
        // columnViewportPosition counts from the viewport, while the result is in the view's
        // coordinates, as the header positions are; hence the viewport's own offset.
        x = view->viewport()->x() + view->columnViewportPosition(c);
        w = view->columnWidth(c);
    }
    if (r < 0) {
        y = fixedRow->y();
        h = fixedRow->height();
    } else {
        if (r >= model->rowCount())
            return QRect();
        y = view->viewport()->y() + view->rowViewportPosition(r);
        h = view->rowHeight(r);
    }
    return QRect(x, y, w, h);
}

TGridCoord DBGridMouseCoord(const QTableView *view, int fixedCols, int fixedRows, int x, int y)
{
    const QHeaderView *fixedCol = view->verticalHeader();
    const QHeaderView *fixedRow = view->horizontalHeader();
    TGridCoord c;
    // The reverse of DBGridCellRect, with each axis found by itself. A negative value lies left of
    // or above the cells, where only a fixed column or row can be hit. An axis that hits nothing
    // keeps the value a new TGridCoord has.
    const QPoint p = view->viewport()->mapFrom(view, QPoint(x, y));
    if (p.x() < 0) {
        if (fixedCols && x >= fixedCol->x() && x < fixedCol->x() + fixedCol->width())
            c.X = 0;
    } else if (const int d = view->columnAt(p.x()); d >= 0) {
        c.X = d + fixedCols;
    }
    if (p.y() < 0) {
        if (fixedRows && y >= fixedRow->y() && y < fixedRow->y() + fixedRow->height())
            c.Y = 0;
    } else if (const int r = view->rowAt(p.y()); r >= 0) {
        c.Y = r + fixedRows;
    }
    return c;
}

// --- Editing ------------------------------------------------------------------------

bool DBGridCellModifiable(bool gridReadOnly, TGridDataLink *link, bool itemReadOnly, TField *field)
{
    // The link must be found active before its data set is used below.
    if (gridReadOnly || !link->Active() || link->ReadOnly())
        return false;
    return !itemReadOnly && field && field->CanModify() && link->DataSet()->CanEdit()
           && !refusesEditText(field->DataType());
}

bool DBGridEnterEdit(TGridDataLink *link)
{
    TFDQuery *dataSet = link->DataSet();
    if (dataSet->State() == dsBrowse) {
        // An empty data set has no record to edit, so typing starts a new one.
        if (dataSet->IsEmpty())
            dataSet->Append();
        else
            dataSet->Edit();
    }
    // Asked again, because the call above need not have led to editing; a change is marked as
    // pending only when it did.
    const bool editing = link->Editing();
    if (editing)
        link->Modified();
    return editing;
}

QString DBGridEditText(TField *field, bool nullEmpty)
{
    if (!field || (nullEmpty && field->IsNull()))
        return QString();
    // Shows at most the first 100 characters, each as two bytes, low byte first: "A" becomes 4100,
    // and the whole is at most 400 digits.
    if (field->DataType() == ftBlob)
        return UnicodeBytesToHex(field->AsString().left(100), -1);
    return field->EditText();
}

int DBGridEditLimit(TField *field)
{
    if (field && (field->DataType() == ftString || field->DataType() == ftWideString))
        return field->Size() > 0 ? field->Size() : 0;
    return 0;
}

void DBGridUpdateData(TField *field, const QString &text)
{
    if (!field)
        return;
    // A time's edit text carries its fraction: unchanged, it writes nothing.
    const QString current = field->DataType() == ftBlob ? field->Text() : field->EditText();
    // The second test tells NULL from an empty text. Empty text on a NULL field writes nothing,
    // but on a field holding an empty string it is still passed to SetText.
    if (text != current || field->IsNull() != text.isEmpty())
        field->SetText(text);
}

void DBGridLeave(TGridDataLink *link, bool cancelOnExit)
{
    TFDQuery *dataSet = link->DataSet();
    // Only a new record without any input is dropped; in all other cases pending text is written
    // to its field, and the record is not posted here.
    if (cancelOnExit && untouchedInsert(link))
        dataSet->Cancel();
    else
        link->UpdateRecord();
}

void DBGridPlaceEditor(QTableView *view, TDBGridInplaceEdit *editor, bool show, TDBGridOptions options, bool refill)
{
    if (!editor)
        return;
    const QModelIndex index = view->currentIndex();
    QRect r = show ? view->visualRect(index) : QRect();
    // The rectangle is also empty when the current cell is scrolled out of sight, and the editor
    // is then hidden as well.
    if (!show || !index.isValid() || r.isEmpty()) {
        if (!editor->isHidden()) {
            // Read before hide(), which takes the focus away. The view gets it back only when the
            // editor is put away, not when its cell is merely out of sight.
            const bool hadFocus = editor->hasFocus();
            editor->hide();
            if (hadFocus && !show)
                view->setFocus();
        }
        return;
    }
    // Leaves the last pixel column, and below the last pixel row, free so that the editor does not
    // cover the grid lines.
    if (options.Has(dgColLines))
        r.setRight(r.right() - 1);
    if (options.Has(dgRowLines))
        r.setBottom(r.bottom() - 1);
    editor->setGeometry(r);
    // Without refill the editor is only moved, and the text in it stays.
    if (refill)
        editor->UpdateContents();
    // The editor takes the focus only from the view itself, so placing it does not pull the focus
    // from another control.
    const bool focus = view->hasFocus();
    editor->show();
    if (focus)
        editor->setFocus();
}
