// The search and replace commands of the SQL editor.

#include "sqleditor/zkmemo.h"

#include "editorcontrol/edrowlist.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

namespace {

// Dialogs shared by the editors that have none of their own. Only the pointer is kept and nothing
// here deletes it, so the object must stay alive while it is set.
IzkSearchDialogs *s_dialogs = nullptr;

constexpr TSearchOptions kDown = SearchOptionBit(sfrDown);
// Results of NextSearch() and PrevSearch(); the replace loop compares against them.
constexpr quint16 kFound = 6;
constexpr quint16 kNotFound = 7;

// Qt keeps override cursors on a stack, so each set needs one restore. The flag lets set() be
// called in a loop and still push one cursor, which the destructor takes off on any way out.
struct WaitCursor
{
    bool on = false;
    void set()
    {
        if (!on)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        on = true;
    }
    ~WaitCursor()
    {
        if (on)
            QGuiApplication::restoreOverrideCursor();
    }
};

} // namespace

void SetSearchDialogs(IzkSearchDialogs *Dialogs)
{
    s_dialogs = Dialogs;
}

IzkSearchDialogs *SearchDialogs()
{
    return s_dialogs;
}

IzkSearchDialogs *TzkMemo::dialogs() const
{
    return m_dialogs ? m_dialogs : s_dialogs;
}

void TzkMemo::notFound()
{
    if (!FbNotFindMsg)
        return;
    const QString text =
        QStringLiteral("検索文字列  「") + FSearchValue + QStringLiteral("」\r\nは見つかりませんでした。");
    if (IzkSearchDialogs *d = dialogs()) {
        d->ShowNotFound(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, window());
    box.exec();
}

// Drops the marks and the selection of the last hit. The search text is cleared only on request,
// since the dialogs call this while they still need it.
void TzkMemo::ClearSearch(bool i_bSearchValCrear)
{
    SetHitText(QString());
    SetHitSelLength(0);
    CleanSelection();
    if (i_bSearchValCrear)
        FSearchValue.clear();
}

void TzkMemo::goTop()
{
    SetRowCol(0, 0);
    CleanSelection();
    // The direction bit changes with the caret, so a following Search() with FSearchOptions runs
    // away from this end of the text.
    FSearchOptions |= kDown;
}

void TzkMemo::goBottom()
{
    // A text without lines gives row 0 and not -1.
    const int row = std::max(0, GetLineNumberCount() - 1);
    SetRowCol(row, RowCells(row));
    CleanSelection();
    FSearchOptions &= ~kDown;
}

bool TzkMemo::wrapCheck(bool Down) const
{
    if (FSearchValue.isEmpty())
        return false;
    // The trial search runs in a separate editor with a copy of the text, so the caret and
    // selection here do not move when there is nothing to find.
    TEditor scratch;
    scratch.SetWordWrap(false);
    scratch.Lines()->SetTextStr(Lines()->GetTextStr());
    if (Down) {
        scratch.SetRowCol(0, 0);
    } else {
        const int row = std::max(0, scratch.GetLineNumberCount() - 1);
        scratch.SetRowCol(row, scratch.RowCells(row));
    }
    // Forces only the direction; match case and whole word stay as set, so the trial finds what
    // the real search will find.
    const TSearchOptions options = Down ? (FSearchOptions | kDown) : (FSearchOptions & ~kDown);
    return scratch.Search(FSearchValue, options);
}

bool TzkMemo::researchFromEnd(bool Down)
{
    // The trial comes before the jump to the other end. When it fails, the caret stays where the
    // user left it.
    if (!FbResearch || !wrapCheck(Down))
        return false;
    if (Down)
        goTop();
    else
        goBottom();
    return Search(FSearchValue, FSearchOptions);
}

// Looks from the caret first, then from the other end if that is allowed, and reports a miss only
// after both. An empty search text counts as not found but shows no message.
quint16 TzkMemo::searchAgain(bool Down)
{
    if (FSearchValue.isEmpty())
        return kNotFound;
    if (Down)
        FSearchOptions |= kDown;
    else
        FSearchOptions &= ~kDown;
    if (Search(FSearchValue, FSearchOptions) || researchFromEnd(Down))
        return kFound;
    notFound();
    return kNotFound;
}

quint16 TzkMemo::NextSearch()
{
    return searchAgain(true);
}

quint16 TzkMemo::PrevSearch()
{
    return searchAgain(false);
}

void TzkMemo::ShowSearchDialog()
{
    QString previous;
    // Selected text is offered as the search text. The old text is kept so that a cancel can bring
    // it back.
    if (Selected()) {
        previous = FSearchValue;
        FSearchValue = TEditor::SelText();
    }
    TSearchOptions options = 0;
    bool notFindMsg = FbNotFindMsg;
    bool research = FbResearch;
    IzkSearchDialogs *d = dialogs();
    if (!d || !d->ExecuteSearch(FSearchValue, options, notFindMsg, research)) {
        FSearchValue = previous;
        return;
    }
    FbNotFindMsg = notFindMsg;
    FbResearch = research;
    ClearSearch(false);
    const bool down = options & kDown;
    // Occurrences are marked in the text only for a search without match case or whole word, as
    // the mark is set from the search text alone.
    if (!(options & (SearchOptionBit(sfrMatchCase) | SearchOptionBit(sfrWholeWord))))
        SetHitText(FSearchValue);
    bool found = Search(FSearchValue, options);
    // The selected text was the last search text again, so the first forward search may only find
    // the occurrence just left. A second one moves on to the next.
    if (found && down && FSearchValue == previous)
        found = Search(FSearchValue, options);
    // Stored before researchFromEnd(), which reads the options from the field.
    FSearchOptions = options;
    if (found || researchFromEnd(down))
        return;
    notFound();
}

// The hit becomes the selection and is replaced; the replacement stays
// selected, so the next search starts after it.
void TzkMemo::replaceHit()
{
    if (!Selected())
        HitToSelected();
    SetSelTextBuf(FReplaceValue);
    // After the insertion the start stands behind the replacement, so it is moved back by its
    // length: with four characters put in at 10, it goes from 14 to 10, and 10 to 14 is selected.
    SetSelStart(SelStart() - int(FReplaceValue.size()));
    if (!Selected())
        SetSelLength(int(FReplaceValue.size()));
}

void TzkMemo::replaceAll()
{
    WaitCursor cursor;
    TEditorScreenStrings *list = InternalList();
    // Length of a row as it counts in the joined text. A row that ends a line adds two for CR and
    // LF; a row broken only by word wrap adds nothing.
    auto rowLength = [list](int row) {
        return int(list->RowText(row).size()) + (list->RowAttr(row) == raCrlf ? 2 : 0);
    };
    // The hits are found on the text as it stands, each search starting
    // after the hit before (so a replacement holding the search text is not
    // found again), and go in as one replacement of the rows from the first
    // hit to the last: the whole replace-all is one undo step.
    struct Hit
    {
        int start;
        int end;
    };
    QList<Hit> hits;
    int firstRow = -1;
    int lastHitRow = -1;
    int row = 0;    // the row whose start is at `offset`, from firstRow
    int offset = 0; // in the text of the rows from firstRow
    // Turns a row and column into an offset from the start of firstRow. The row counter only moves
    // forward, so calls must come in text order; in return the rows are walked once for all hits.
    // After a row of 5 characters with a line break, column 3 of the next row is 5 + 2 + 3 = 10.
    auto offsetOf = [&](int r, int index) {
        for (; row < r; ++row)
            offset += rowLength(row);
        return offset + index;
    };
    SetRowCol(0, 0);
    CleanSelection();
    // Starts at the top and runs down whatever direction the user chose, because offsetOf() needs
    // rising positions.
    const TSearchOptions options = FSearchOptions | kDown;
    while (Search(FSearchValue, options)) {
        cursor.set();
        if (!Selected())
            HitToSelected();
        const TSelectedPosition at = SelStrPosition();
        // A hit may start in a wrapped part of a line, so counting begins at the first row of that
        // line; whole lines are replaced below.
        if (firstRow < 0)
            row = firstRow = list->FirstRowOfLine(at.Sr);
        const int start = offsetOf(at.Sr, at.Sc);
        // Ec is the last column inside the hit, and the stored end is the one after it: columns 4
        // to 6 become 4 and 7.
        hits.append({start, offsetOf(at.Er, at.Ec + 1)});
        lastHitRow = at.Er;
    }
    CleanSelection();
    ClearSearch(false);
    if (hits.isEmpty()) {
        notFound();
        return;
    }
    // Runs on to the last row of the line with the last hit, so a wrapped line is replaced whole.
    const int lastRow = list->LastRowOfLine(lastHitRow);
    QString old;
    int rows = 0;
    TRowAttribute lastAttribute = raInvalid;
    list->GetRowsText(firstRow, lastRow - firstRow + 1, old, rows, lastAttribute);
    QString text;
    text.reserve(old.size() + hits.size() * (FReplaceValue.size() - FSearchValue.size()));
    int done = 0;
    // Joins the text between the hits with the replacements. For "a-b-c" with hits 1 to 2 and 3 to
    // 4 and the replacement "+", it adds "a", "+", "b", "+", and the rest "c" follows after the
    // loop.
    for (const Hit &hit : hits) {
        text += QStringView(old).mid(done, hit.start - done);
        text += FReplaceValue;
        done = hit.end;
    }
    // Taken before the tail is added, so it marks the end of the last replacement, where the caret
    // goes.
    const int caret = int(text.size());
    text += QStringView(old).mid(done);
    Lines()->BeginUpdate();
    try {
        SetRowColFromIndex(firstRow, hits.first().start);
        list->ReplaceRows(firstRow, lastRow - firstRow + 1, text);
        SetRowColFromIndex(firstRow, caret);
    } catch (...) {
        // The update has to be closed on the failing path too, or the lines would stay locked
        // against repainting.
        Lines()->EndUpdate();
        throw;
    }
    Lines()->EndUpdate();
}

void TzkMemo::ShowReplaceDialog()
{
    // Replacing changes nothing in a read-only text, so it would find the
    // same occurrence for ever.
    if (ReadOnly())
        return;
    IzkSearchDialogs *d = dialogs();
    WaitCursor cursor;
    // No replace bit is set at the start, so the first turn of the loop opens the dialog.
    FSearchOptions = kDown;
    FReplaceValue.clear();
    bool firstPass = true;
    QString previous;
    if (Selected()) {
        previous = FSearchValue;
        FSearchValue = TEditor::SelText();
    }
    for (;;) {
        const bool all = FSearchOptions & SearchOptionBit(sfrReplaceAll);
        const bool one = FSearchOptions & SearchOptionBit(sfrReplace);
        const bool confirm = FSearchOptions & SearchOptionBit(sfrReplaceConfirm);
        // The options hold the last choice made. The dialog opens again for searching and for
        // confirmed replacing, while a plain replace runs on from hit to hit without asking.
        if (!(all || (one && !confirm))) {
            bool notFindMsg = FbNotFindMsg;
            bool research = FbResearch;
            TSearchOptions options = FSearchOptions;
            if (!d || !d->ExecuteReplace(FSearchValue, FReplaceValue, options, notFindMsg, research)) {
                if (firstPass)
                    FSearchValue = previous;
                break;
            }
            FSearchOptions = options;
            FbNotFindMsg = notFindMsg;
            FbResearch = research;
        }
        if (FSearchValue.isEmpty())
            break;
        if (FSearchOptions & (SearchOptionBit(sfrMatchCase) | SearchOptionBit(sfrWholeWord)))
            SetHitText(QString());
        else
            SetHitText(FSearchValue);
        const bool down = FSearchOptions & kDown;
        if (FSearchOptions & SearchOptionBit(sfrReplaceAll)) {
            replaceAll();
            break;
        }
        if (FSearchOptions & SearchOptionBit(sfrReplace)) {
            // A replace chosen before anything was found or selected needs a first hit; without
            // one the command ends, and searchAgain() has already shown the message.
            if (firstPass && !Selected()) {
                if (NextSearch() == kNotFound)
                    break;
                if (!Selected())
                    HitToSelected();
                firstPass = false;
            }
            cursor.set();
            replaceHit();
            // On a further hit the loop goes round again: with confirmation the dialog asks about
            // this hit, otherwise it is replaced at once.
            if (Search(FSearchValue, FSearchOptions) || researchFromEnd(down))
                continue;
            notFound();
            break;
        }
        // Searching without replacing leaves the hit selected and returns to the dialog, where it
        // can then be replaced. A miss also returns there.
        if ((down ? NextSearch() : PrevSearch()) == kFound) {
            firstPass = false;
            if (!Selected())
                HitToSelected();
        }
    }
}
