/*
 * Keeps the selection and carries out the edits that replace, drag, copy and paste it.
 * StartSelection sets the anchor, ConfirmSelection turns it into a selection, UpdateSelection
 * follows the caret and CleanSelection ends it without touching the text. Edits first gather what
 * they need, the remaining rows, the text and the caret's target, then clean the selection,
 * replace the rows through replaceRowRange and set the caret. That order is needed because the
 * helpers read the live selection and the old rows. RowsWithoutSelection links the parts: it
 * delivers the remaining rows together with the position for new text.
 */
#include "editorcontrol/edcontrol.h"
#include "editorcontrol/edcontrol_p.h"

#include "editorcontrol/edutils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <optional>

using namespace EdControl;

namespace {

const QLatin1String CrLf("\r\n");

// Puts Line into Row before its 1-based position P, padding a shorter row
// with blanks up to P - 1 characters; returns the index after the line.
int putLineAt(QString &Row, int P, QStringView Line)
{
    // For the row "ab", P = 5 and the line "xy", at is 4: the row is padded to "ab  ", becomes "ab
    // xy", and 6 is returned.
    const int at = std::max(0, P - 1);
    if (Row.size() < at)
        Row += Blanks(at - int(Row.size()));
    Row.insert(at, Line);
    return at + int(Line.size());
}

// The length Text takes in the rows: they keep every line break as CR LF,
// so a lone CR or LF counts two.
int storedLength(QStringView Text)
{
    int n = int(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        // A CR counts extra unless an LF follows, an LF unless a CR stands before it. "a\nb\r\nc"
        // has 6 units and takes 7 in the rows.
        if (c == QLatin1Char('\r') ? i + 1 >= Text.size() || Text[i + 1] != QLatin1Char('\n')
                                   : c == QLatin1Char('\n') && (i == 0 || Text[i - 1] != QLatin1Char('\r')))
            ++n;
    }
    return n;
}

} // namespace

// ---- Selection ----

void TEditor::StartSelection()
{
    // Alt swaps the default mode for the other one. This must be settled before CleanSelection
    // below, which resets FKeyDownAltKey. Box mode frees the caret, as a box may reach past the
    // end of a row.
    if (!FKeyDownAltKey) {
        SetSelectionMode(FDefaultSelectMode);
        FCaret->SetFreeCaret(FDefaultCaretFreeCaret);
    } else if (FDefaultSelectMode == smBox) {
        SetSelectionMode(smLine);
        FCaret->SetFreeCaret(FDefaultCaretFreeCaret);
    } else {
        SetSelectionMode(smBox);
        FCaret->SetFreeCaret(true);
    }
    if (SelectedData())
        CleanSelection();
    if (FList->Count() == 0)
        return;
    // Only the anchor is set so far; the state becomes a real selection in ConfirmSelection.
    FSelectionState = sstInit;
    FSelStartRow = FRow;
    FSelStartSi = charIndexAtCaret();
    // A line selection cannot begin past the row's end, so its column is cut to the row's width; a
    // box keeps the free column.
    FSelStartCol = FSelectionMode == smBox ? FCol : std::min(FCol, RowCells(FRow));
    FSelStr = {FRow, FRow, FSelStartSi, FSelStartSi};
    FSelDraw = {FRow, FRow, FSelStartCol, FSelStartCol};
    FSelOld = FSelDraw;
}

// The first call after StartSelection confirms the selection, later ones only stretch it. A hit
// selection (sstHitSelected) is not extended.
void TEditor::ExtendSelection()
{
    if (FSelectionState == sstInit)
        ConfirmSelection();
    else if (FSelectionState == sstSelected)
        UpdateSelection();
}

void TEditor::ConfirmSelection()
{
    if (FSelectionState != sstInit)
        return;
    // The caret-row underline stays hidden while a selection is shown.
    BeginUnderlineUpdate();
    FSelectionState = FHitSelecting ? sstHitSelected : sstSelected;
    UpdateSelection();
}

// Recomputes both forms of the selection from the anchor and the caret, whichever comes first:
// FSelStr in character indices, FSelDraw in cell columns.
void TEditor::UpdateSelection()
{
    if (!SelectedData())
        return;
    const int c = charIndexAtCaret();
    FSelStr.Sr = std::min(FSelStartRow, FRow);
    FSelStr.Er = std::max(FSelStartRow, FRow);
    // Ec is inclusive: anchor 3 and caret 7 in one row give Sc 3 and Ec 6. With the caret back at
    // 3 the other branch gives Ec 2, an empty range. A selection that ends at the start of a later
    // row has Ec -1, which the row commands test for.
    if ((FSelStartRow == FRow && FSelStartSi < c) || FSelStartRow < FRow) {
        FSelStr.Sc = FSelStartSi;
        FSelStr.Ec = c - 1;
    } else {
        FSelStr.Sc = c;
        FSelStr.Ec = FSelStartSi - 1;
    }
    FSelDraw.Sr = FSelStr.Sr;
    FSelDraw.Er = FSelStr.Er;
    if (FSelectionMode == smBox) {
        // The columns of a box are ordered apart from its rows, since it can be drawn down and to
        // the left: anchor column 10 and caret column 4 give 4 to 10.
        FSelDraw.Sc = std::min(FSelStartCol, FCol);
        FSelDraw.Ec = std::max(FSelStartCol, FCol);
    } else if (FSelStartRow == FRow) {
        // A free caret can stand past the row's end, but a line selection is drawn no further than
        // the row's cells.
        const int w = RowCells(FRow);
        FSelDraw.Sc = std::min(std::min(FSelStartCol, FCol), w);
        FSelDraw.Ec = std::min(std::max(FSelStartCol, FCol), w);
    } else if (FSelStartRow < FRow) {
        FSelDraw.Sc = std::min(FSelStartCol, RowCells(FSelStartRow));
        FSelDraw.Ec = std::min(FCol, RowCells(FRow));
    } else {
        FSelDraw.Sc = std::min(FCol, RowCells(FRow));
        FSelDraw.Ec = std::min(FSelStartCol, RowCells(FSelStartRow));
    }
    if (SelectedDraw() && isVisible()) {
        // Repaint the rows whose selected part changed: between the old and
        // the new start, and between the old and the new end (all rows of a
        // box, whose columns span every row).
        if (FSelectionMode == smBox) {
            InvalidateRows(std::min(FSelOld.Sr, FSelDraw.Sr), std::max(FSelOld.Er, FSelDraw.Er));
        } else {
            if (FSelOld.Sr != FSelDraw.Sr || FSelOld.Sc != FSelDraw.Sc)
                InvalidateRows(FSelOld.Sr, FSelDraw.Sr);
            if (FSelOld.Er != FSelDraw.Er || FSelOld.Ec != FSelDraw.Ec)
                InvalidateRows(FSelOld.Er, FSelDraw.Er);
        }
        // Set only along with the repaint, so that FSelOld goes on naming the range shown last
        // while the control is hidden.
        FSelOld = FSelDraw;
    }
    DoSelectionChange(true);
}

void TEditor::CleanSelection()
{
    if (!SelectedData())
        return;
    FSelectionState = sstNone;
    FHitSelLength = 0;
    // An empty range has nothing to repaint. Otherwise the rows are limited to those in view, with
    // one more on either side.
    if (FSelDraw.Sr != FSelDraw.Er || FSelDraw.Sc != FSelDraw.Ec) {
        const int sr = std::clamp(FSelDraw.Sr, FTopRow, FTopRow + FRowCount);
        const int er = std::clamp(FSelDraw.Er, FTopRow, FTopRow + FRowCount);
        InvalidateRows(sr - 1, er + 1);
    }
    // Matches the BeginUnderlineUpdate in ConfirmSelection, so the two must stay paired.
    EndUnderlineUpdate();
    FColKeeping = false;
    FKeyDownAltKey = false;
    DoSelectionChange(false);
}

bool TEditor::IsSelectedArea(int ARow, int ACol) const
{
    if (!Selected() || ARow < FSelDraw.Sr || ARow > FSelDraw.Er)
        return false;
    // The right column is exclusive: a box from 4 to 10 holds the columns 4 to 9 in its rows.
    if (FSelectionMode == smBox)
        return FSelDraw.Sc <= ACol && ACol < FSelDraw.Ec;
    // In a line selection only the first and the last row are limited by a column; the rows
    // between count at any column, even past their end.
    if (ARow == FSelDraw.Sr && ACol < FSelDraw.Sc)
        return false;
    if (ARow == FSelDraw.Er && ACol > FSelDraw.Ec - 1)
        return false;
    return true;
}

// Deletes the selected text, whereas CleanSelection only ends the selection.
void TEditor::ClearSelection()
{
    DeleteSelection();
}

void TEditor::SelectAll()
{
    CaretHold caret(*this);
    // The start must be set first, then the length, which GetTextLen measures with two units per
    // line break.
    SetSelStart(0);
    SetSelLength(GetTextLen());
}

void TEditor::HitToSelected()
{
    if (!HitSelected())
        return;
    // With hsCaret the caret is brought to the end of the hit before the hit becomes an ordinary
    // selection.
    if (FHitStyle == hsCaret)
        SetRowCol(FSelDraw.Er, FSelDraw.Ec);
    FSelectionState = sstSelected;
    // Shown in the selection's colours from now on.
    InvalidateRows(FSelDraw.Sr, FSelDraw.Er);
}

bool TEditor::CanSelDrag() const
{
    return !FReadOnly && Selected() && FSelectionMode == smLine && FCaret->SelMove();
}

// Fills List with what is left of the selected rows: one row per box row, or a single joined row
// for a line selection. The data of a row is the 1-based position where new text belongs. Without
// a selection the list comes back empty, so callers must ask before CleanSelection.
void TEditor::RowsWithoutSelection(TEditorStringList &List) const
{
    List.Clear();
    if (!Selected())
        return;
    const TCellMapOptions options = CellMapOptions();
    if (FSelectionMode == smBox) {
        for (int r = FSelDraw.Sr; r <= FSelDraw.Er; ++r) {
            const QString text = RowTextAt(*FList, r);
            const QString map = CellMap(text, options);
            int start = 0;
            int count = 0;
            BoxRowRange(text, map, FSelDraw.Sc, FSelDraw.Ec, start, count);
            // The position stored next may lie behind the shortened row; putLineAt then pads the
            // row with blanks, while putText stops at its end.
            List.AppendRow(text.left(start) + text.mid(start + count), RowAttrAt(*FList, r));
            // A row shorter than the box keeps the box's column.
            List.PutData(List.Count() - 1, quintptr(FirstCharAtOrRightOfCol(map, FSelDraw.Sc) + 1));
        }
        return;
    }
    // The start of the first row and the rest of the last one become one row: "hello" and "world"
    // with Sc 2 in the first and Ec 1 in the second give "herld", with position 3.
    QString text = RowTextAt(*FList, FSelStr.Sr).left(FSelStr.Sc);
    if (FSelStr.Er < FList->Count())
        text += FList->RowText(FSelStr.Er).mid(FSelStr.Ec + 1);
    // The joined row ends the way the last selected row did, since that row's break is not part of
    // the selection.
    List.AppendRow(text, RowAttrAt(*FList, FSelStr.Er));
    List.PutData(0, quintptr(FSelStr.Sc + 1));
}

// Rows past the end are appended, and Last is cut to the last row: First 2 and Last 9 in a text of
// 5 rows replace 3 rows.
void TEditor::replaceRowRange(int First, int Last, const QString &Text)
{
    const int count = FList->Count();
    if (First >= count)
        FList->ReplaceRows(count, 0, Text);
    else
        FList->ReplaceRows(First, std::min(Last, count - 1) - First + 1, Text);
}

// Returns false and leaves the list alone if the new text equals the old, so a command that
// changes nothing causes no replacement.
bool TEditor::replaceChangedRows(int First, int Last, const QString &Text)
{
    const int count = FList->Count();
    if (First < count) {
        QString old;
        int rows = 0;
        TRowAttribute attribute = raInvalid;
        FList->GetRowsText(First, std::min(Last, count - 1) - First + 1, old, rows, attribute);
        if (old == Text)
            return false;
    } else if (Text.isEmpty()) {
        return false;
    }
    replaceRowRange(First, Last, Text);
    return true;
}

void TEditor::DeleteSelection()
{
    if (!Selected())
        return;
    const int first = FSelStr.Sr;
    // The caret's target is kept as an offset from a base row and not as row and column, because
    // the new text may be wrapped at other places.
    const int base = baseRowOf(first);
    // A box whose left column lies past its first row's end leaves the caret
    // at that row's end.
    const int offset = RowColToIndex(base, FSelDraw.Sr, std::min(FSelDraw.Sc, RowCells(FSelDraw.Sr)));
    const int last = std::min(FSelStr.Er, FList->Count() - 1);
    TEditorStringList rows;
    // Has to come before CleanSelection, without a selection there would be no rows to join.
    RowsWithoutSelection(rows);
    const QString text = JoinRows(rows);
    std::optional<CaretHold> caret;
    std::optional<UnderlineHold> underline;
    if (FSelStr.Sr != FSelStr.Er) {
        caret.emplace(*this);
        underline.emplace(*this);
    }
    CleanSelection();
    replaceRowRange(first, last, text);
    SetRowColFromIndex(base, offset);
}

// ---- Replacing the selection ----

void TEditor::PutStringToLine(const QString &Source)
{
    putText(Source, FOverWrite);
}

// Puts Source in place of the selection or at the caret. Overwrite matters only without a
// selection and with the caret inside the row; at or past the row's end the text is appended.
void TEditor::putText(const QString &Source, bool Overwrite)
{
    if (Source.isEmpty())
        return;
    const int n = int(Source.size());
    // The caret goes behind the text as the rows hold it.
    const int stored = storedLength(Source);
    const TCellMapOptions options = CellMapOptions();
    int first = FRow;
    int last = FRow;
    int base = 0;
    int offset = 0;
    QString text;
    if (Selected()) {
        first = FSelStr.Sr;
        last = FSelStr.Er;
        base = baseRowOf(first);
        // The caret ends behind the new text: the selection's start, cut to the row's end, plus
        // the stored length.
        offset = RowColToIndex(base, FSelDraw.Sr, std::min(FSelDraw.Sc, RowCells(FSelDraw.Sr))) + stored;
        TEditorStringList rows;
        RowsWithoutSelection(rows);
        if (rows.Count() > 0) {
            // With a box the whole text goes into the first row; the other rows only lose their
            // part of the box.
            QString row = rows.Get(0);
            const int at = std::clamp(int(rows.GetData(0)) - 1, 0, int(row.size()));
            row.insert(at, Source);
            rows.Put(0, row);
        }
        text = JoinRows(rows);
    } else {
        base = baseRowOf(FRow);
        offset = RowColToIndex(base, FRow, FCol) + stored;
        const QString s = RowTextAt(*FList, FRow);
        const QString map = CellMap(s, options);
        const int c = CharIndexOfCol(map, FCol);
        if (c >= s.size()) {
            // The gap up to a caret past the row's end is filled with blanks: c = 6 in a row of 3
            // characters adds 3.
            text = s + Blanks(c - int(s.size())) + Source;
        } else if (Overwrite) {
            text = s.left(c) + Source;
            // The typed characters cover one cell each.
            int t = FCol + n;
            QString current = s;
            QString currentMap = map;
            // The overwritten cells can run on into the next rows of a wrapped line, which are
            // then replaced as well: in a row of 10 cells, column 8 and 5 characters give t = 13,
            // which is cell 3 of the next row.
            while (t >= currentMap.size() && RowAttrAt(*FList, last) == raWrapped && last + 1 < FList->Count()) {
                t -= int(currentMap.size());
                ++last;
                current = FList->RowText(last);
                currentMap = CellMap(current, options);
            }
            const int c2 = CharIndexOfCol(currentMap, t);
            // If the new text ends in the middle of a wide character, a blank takes the place of
            // its second half, so that the cells behind it keep their columns.
            if (isWideHalf(currentMap, t))
                text += QLatin1Char(' ') + current.mid(c2 + 1);
            else
                text += current.mid(c2);
        } else {
            text = s;
            text.insert(c, Source);
        }
        // The row text was read without its break; left out here, the row would run together with
        // the next one.
        if (RowAttrAt(*FList, last) == raCrlf && last < FList->Count())
            text += CrLf;
    }
    if (SelectedData())
        CleanSelection();
    CaretHold caret(*this);
    std::optional<UnderlineHold> underline;
    if (Source.contains(QLatin1Char('\r')) || Source.contains(QLatin1Char('\n')))
        underline.emplace(*this);
    replaceRowRange(first, last, text);
    SetRowColFromIndex(base, offset);
}

// Prepares Buffer for the two setters and returns whether there is text to put in. The text ends
// at the first zero character. If nothing is left, the job is finished here: a selection is
// deleted, a hit only loses its highlight. Read-only text is not changed at all.
bool TEditor::replacementText(const QString &Buffer, QString &Text)
{
    if (FReadOnly)
        return false;
    const qsizetype nul = Buffer.indexOf(QChar(0));
    Text = nul < 0 ? Buffer : Buffer.left(nul);
    if (!Text.isEmpty())
        return true;
    if (Selected())
        DeleteSelection();
    else if (HitSelected())
        CleanSelection();
    return false;
}

void TEditor::SetSelTextBuf(const QString &Buffer)
{
    QString text;
    // Inserts even in overwrite mode, unlike PutStringToLine.
    if (replacementText(Buffer, text))
        putText(text, false);
}

// Puts the lines of Buffer below one another at one column, a row for each. Rows come first from
// what the selection leaves, then from the rows below, and at last from new ones past the end of
// the text.
void TEditor::SetSelTextBox(const QString &Buffer)
{
    QString text;
    if (!replacementText(Buffer, text))
        return;
    const QList<QStringView> lines = SplitLines(text);
    const int n = int(lines.size());
    const int count = FList->Count();
    const TCellMapOptions options = CellMapOptions();
    TEditorStringList block;
    int first = FRow;
    int next = FRow;
    int column = FCol;
    // No row is taken yet. next is the first existing row not yet used, and the rows pulled in
    // raise last further down: a box over rows 2 and 3 with 4 lines also takes rows 4 and 5, so
    // rows 2 to 5 are replaced.
    int last = FRow - 1;
    if (Selected()) {
        first = FSelStr.Sr;
        next = FSelStr.Er + 1;
        column = FSelDraw.Sc;
        last = FSelStr.Er;
        RowsWithoutSelection(block);
    }
    int caretCol = 0;
    for (int j = 0; j < n; ++j) {
        QString row;
        int p = 0;
        // If there are fewer lines than box rows, the remaining rows of the block stay in it and
        // just lose the box's part.
        if (j < block.Count()) {
            row = block.Get(j);
            p = int(block.GetData(j));
        } else if (next < count) {
            row = FList->RowText(next);
            p = FirstCharAtOrRightOfCol(CellMap(row, options), column) + 1;
            block.AppendRow(row, FList->RowAttr(next));
            ++next;
        } else {
            // Past the end of the text: a new row from the box's column.
            p = column + 1;
            // The empty row only holds the place; Put fills it once the line is in.
            block.AppendRow(QString(), raCrlf);
        }
        const int end = putLineAt(row, p, lines[j]);
        block.Put(j, row);
        if (j == n - 1)
            caretCol = ColOfCharIndex(CellMap(row, options), end);
    }
    // Every rebuilt row ends with a line break.
    for (int j = 0; j < block.Count(); ++j) {
        if (block.GetRows(j) == raEof)
            block.SetRows(j, raCrlf);
    }
    // The rows the lines went into (also those after a line selection's
    // last row) are the ones replaced.
    last = std::min(count - 1, std::max(last, next - 1));
    CaretHold caret(*this);
    UnderlineHold underline(*this);
    if (SelectedData())
        CleanSelection();
    replaceRowRange(first, last, JoinRows(block));
    // The caret goes to the row that took the last line, behind that line.
    SetRow(first + n - 1);
    SetCol(caretCol);
}

// ---- Dragged selections ----

void TEditor::CopySelection(int ARow, int ACol)
{
    // A drop onto the selection itself, or one that is not allowed, only ends the selection.
    if (!CanSelDrag() || IsSelectedArea(ARow, ACol)) {
        CleanSelection();
        return;
    }
    // The text is read before the selection is cleaned, and SetSelTextBuf then finds no selection,
    // so it inserts at the drop position instead of replacing.
    const QString text = SelText();
    CleanSelection();
    CaretHold caret(*this);
    SetRowCol(ARow, ACol);
    SetSelTextBuf(text);
}

// Takes the text out and puts it in again with one replacement, which covers the rows from the
// selection to the drop position.
void TEditor::MoveSelection(int ARow, int ACol)
{
    if (!CanSelDrag() || IsSelectedArea(ARow, ACol)) {
        CleanSelection();
        return;
    }
    const int count = FList->Count();
    auto withBreak = [&](int r, QString text) {
        if (r < count && FList->RowAttr(r) == raCrlf)
            text += CrLf;
        return text;
    };
    // Rows From .. To - 1 whole, with their breaks.
    auto wholeRows = [&](int From, int To) {
        QString text;
        for (int r = From; r < To; ++r)
            text += withBreak(r, RowTextAt(*FList, r));
        return text;
    };
    const TSelectedPosition sel = FSelStr;
    const TSelectedPosition draw = FSelDraw;
    const QString moving = SelText();
    const QString dropRow = RowTextAt(*FList, ARow);
    const int drop = CharIndexOfCol(CellMap(dropRow, CellMapOptions()), ACol);
    // Blanks fill the gap only if the drop position lies past the row's end.
    const QString prefix = dropRow.left(drop) + Blanks(drop - int(dropRow.size()));
    const QString suffix = withBreak(ARow, dropRow.mid(drop));
    const QString head = RowTextAt(*FList, sel.Sr).left(sel.Sc);
    const QString lastRow = RowTextAt(*FList, sel.Er);
    const QString tail = withBreak(sel.Er, lastRow.mid(sel.Ec + 1));
    const int first = std::min(draw.Sr, ARow);
    const int last = std::max(draw.Er, ARow);
    const int base = baseRowOf(first);
    QString text;
    int offset = 0;
    if (ARow < sel.Sr || (ARow == sel.Sr && ACol < draw.Sc)) {
        // Dropped before the selection.
        text = prefix + moving;
        if (ARow < sel.Sr)
            text += suffix + wholeRows(ARow + 1, sel.Sr) + head;
        else
            text += RowTextAt(*FList, sel.Sr).mid(drop, sel.Sc - drop);
        text += tail;
        // In "abcdef", "ef" dropped at 1 gives "aefbcd", and the caret goes to 1 + 2 = 3, behind
        // the moved text.
        offset = RowColToIndex(base, ARow, ACol) + int(moving.size());
    } else {
        // Dropped after it: the caret ends after the moved text.
        QString moved;
        // moved begins with what lay between the selection and the drop position, as this now
        // comes first. In "abcdef", "bc" dropped at 5 gives "a" + "de" + "bc" + "f", with the
        // caret at 1 + 4 = 5.
        if (ARow > sel.Er)
            moved = tail + wholeRows(sel.Er + 1, ARow) + prefix;
        else
            moved = lastRow.mid(sel.Ec + 1, drop - (sel.Ec + 1)) + Blanks(drop - int(lastRow.size()));
        moved += moving;
        text = head + moved + suffix;
        offset = RowColToIndex(base, draw.Sr, draw.Sc) + int(moved.size());
    }
    CleanSelection();
    CaretHold caret(*this);
    replaceRowRange(first, last, text);
    SetRowColFromIndex(base, offset);
}

// ---- Clipboard ----

void TEditor::CopyToClipboard()
{
    if (!Selected())
        return;
    const QString text = SelText();
    auto *data = new QMimeData;
    data->setText(text);
    // A box adds a second format beside the plain text, by which PasteFromClipboard knows it
    // again; other programs can still use the text.
    if (FSelectionMode == smBox) {
        // The mark holds the text too, as UTF-16 with its terminating zero.
        data->setData(BoxClipboardMimeType,
                      QByteArray(reinterpret_cast<const char *>(text.utf16()), (text.size() + 1) * sizeof(char16_t)));
    }
    // The clipboard takes ownership of data, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

void TEditor::CutToClipboard()
{
    if (!Selected())
        return;
    // Copying comes first, because it reads the selection that DeleteSelection removes.
    CopyToClipboard();
    DeleteSelection();
}

void TEditor::PasteFromClipboard()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    const QString text = data->text();
    // The box format only chooses how to insert; the text itself comes from the plain text in both
    // cases.
    if (data->hasFormat(BoxClipboardMimeType))
        SetSelTextBox(text);
    else
        SetSelTextBuf(text);
}
