/*
 * Holds the text as screen rows, edits it and tells the attached editors what to repaint.
 * TEditorStrings offers the same rows as logical lines: it turns a line index into a row, then
 * passes edits to ReplaceRows or AppendLines. These record an undo entry, put in the newly wrapped
 * rows, bring the colouring state up to date and leave a draw info, all within one update.
 * TEditorScreen::UpdateScreen turns that draw info into repaints and scrolling, so it has to run
 * before the end of the update clears it. Switching or changing word wrap rebuilds the rows and
 * drops the undo history.
 */
#include "editorcontrol/edrowlist.h"
#include "editorcontrol/edutils.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Ends an update of a line list however the scope is left.
class UpdateScope
{
public:
    explicit UpdateScope(TEditorLineList &list)
        : m_list(list)
    {
        m_list.BeginUpdate();
    }
    ~UpdateScope() { m_list.EndUpdate(); }
    // A copied scope would call EndUpdate a second time for one BeginUpdate.
    UpdateScope(const UpdateScope &) = delete;
    UpdateScope &operator=(const UpdateScope &) = delete;

private:
    TEditorLineList &m_list;
};

// Carries the state unchanged: the colouring when no scheme is active.
class NullRowStateParser : public TRowStateParser
{
public:
    void LastTokenBracket(int, const TRowAttributeStringList &, TRowAttributeData &) override {}
};

const QLatin1String CrLf("\r\n");

// A lone CR or LF counts as a break as well. The test for an empty string comes first because
// back() needs at least one character.
bool endsWithBreak(const QString &s)
{
    return !s.isEmpty() && (s.back() == QLatin1Char('\n') || s.back() == QLatin1Char('\r'));
}

quintptr withRows(quintptr item, TRowAttribute attribute)
{
    return (item & ~RowBits::Rows) | quintptr(attribute);
}

quintptr withMarks(quintptr item2, TRowMarks marks)
{
    return (item2 & ~(quintptr(0xFFFF) << RowBits::RowMarksShift)) | (quintptr(marks) << RowBits::RowMarksShift);
}

TRowMarks marksOf(const TEditorLineItem &e)
{
    // The marks fill bits 16 to 31; the cast drops anything above them where the word has 64 bits.
    return TRowMarks(e.FItem2 >> RowBits::RowMarksShift);
}

} // namespace

// ---- TEditorClient ----

TEditorClient::~TEditorClient() = default;

void TEditorClient::SetRowColFromIndex(int StartRow, int Index)
{
    TEditorScreenStrings *list = InternalList();
    if (!list)
        return;
    TCellMapOptions options = CellMapOptions();
    // The list decides on wrapping, so its values replace those of the client; otherwise the index
    // would be mapped with a layout the rows do not have.
    options.WordWrap = list->WordWrap();
    options.WrapByte = list->WrapOption()->WrapByte();
    const TRowCol rc = RowColFromIndex(*list, options, StartRow, Index);
    SetRow(rc.Row);
    SetCol(rc.Col);
}

// ---- TEditorStringList ----

void TEditorStringList::AppendRow(const QString &S, TRowAttribute Attribute)
{
    TEditorLineItem item;
    item.FString = S;
    // Storing the bare attribute leaves the bracket bits at zero, so the new row reads as not
    // computed.
    item.FItem = quintptr(Attribute);
    AppendEntry(std::move(item));
}

void TEditorStringList::AppendRow(QStringView S, TRowAttribute Attribute)
{
    AppendRow(S.toString(), Attribute);
}

// ---- TEditorScreenStrings ----

TEditorScreenStrings::TEditorScreenStrings()
{
    OnChange = TNotifyEvent(this, &TEditorScreenStrings::ClientsChange);
}

TEditorScreenStrings::~TEditorScreenStrings()
{
    // The handlers go first, so that no change raised during teardown calls back into an object
    // that is being destroyed.
    OnChange = {};
    OnChanging = {};
    FClients.clear();
    FWrapOption.reset();
    FUndoObj.reset();
}

std::unique_ptr<TEditorUndoObj> TEditorScreenStrings::CreateUndoObj()
{
    return std::make_unique<TEditorUndoObj>(this);
}

std::unique_ptr<TEditorWrapOption> TEditorScreenStrings::CreateWrapOption()
{
    return std::make_unique<TEditorWrapOption>();
}

TEditorUndoObj *TEditorScreenStrings::UndoObj()
{
    if (!FUndoObj)
        FUndoObj = CreateUndoObj();
    return FUndoObj.get();
}

TEditorWrapOption *TEditorScreenStrings::WrapOption()
{
    if (!FWrapOption) {
        FWrapOption = CreateWrapOption();
        // Connected after creation, so that later changes of the wrap settings reach
        // WrapOptionChanged and re-wrap the text.
        FWrapOption->OnChange = TNotifyEvent(this, &TEditorScreenStrings::WrapOptionChanged);
    }
    return FWrapOption.get();
}

void TEditorScreenStrings::AddClient(TEditorClient *Client)
{
    // Null and repeated clients are ignored. The list stores plain pointers and does not own them,
    // so a client must remove itself before it goes away.
    if (Client && !FClients.contains(Client))
        FClients.append(Client);
}

void TEditorScreenStrings::RemoveClient(TEditorClient *Client)
{
    FClients.removeAll(Client);
    // The object lives as long as it has clients. It must therefore be created with new, and the
    // caller must not use it after removing the last one.
    if (FClients.isEmpty())
        delete this;
}

TEditorClient *TEditorScreenStrings::ActiveClient() const
{
    for (TEditorClient *client : FClients) {
        if (client->Focused())
            return client;
    }
    return FirstClient();
}

TCellMapOptions TEditorScreenStrings::CellMapOptions() const
{
    TCellMapOptions options = FirstClient() ? FirstClient()->CellMapOptions() : DefaultCellMapOptions();
    options.WordWrap = FWordWrap;
    // WrapOption() creates its object on first use and so is not const, hence the cast. The first
    // client supplies the remaining options.
    options.WrapByte = const_cast<TEditorScreenStrings *>(this)->WrapOption()->WrapByte();
    return options;
}

bool TEditorScreenStrings::firstClientLoading() const
{
    const TEditorClient *client = FirstClient();
    return client && (client->IsLoading() || client->IsDestroying());
}

// Gives two screens full of rows. Without a client that is 1080 / 12 * 2 = 180. The row height is
// raised to at least 1 to keep the division valid.
int TEditorScreenStrings::bracketRowsAhead() const
{
    const TEditorClient *client = FirstClient();
    const int height = client ? client->DisplayHeight() : 1080;
    const int rowHeight = client ? client->RowHeight() : 12;
    return height / std::max(rowHeight, 1) * 2;
}

std::unique_ptr<TRowStateParser> TEditorScreenStrings::createParser() const
{
    std::unique_ptr<TRowStateParser> parser;
    if (TEditorClient *client = FirstClient())
        parser = client->CreateRowStateParser();
    // Callers use the parser without a null check, so a missing client or scheme is covered by one
    // that leaves the state as it is.
    if (!parser)
        parser = std::make_unique<NullRowStateParser>();
    return parser;
}

// Call this after the rows are gone, as it works with the new count. Marks move to the row now
// standing at Index, or to the last row if the end was cut: with 5 rows left and Index 5 they land
// on row 4. With no row left, they stop being valid.
void TEditorScreenStrings::KeepDeletedMarks(int Index, TRowMarks Marks)
{
    if (Count() == 0) {
        ExcludeRowMarks(Marks);
    } else if (Marks) {
        const int row = std::min(Index, Count() - 1);
        SetRowMarks(row, GetRowMarks(row) | Marks);
    }
}

int TEditorScreenStrings::FirstRowOfLine(int Index) const
{
    // A row continues a line when the row above it ends with raWrapped. Index may equal Count(),
    // since the loop reads the row before it.
    while (Index > 0 && Index <= Count() && RowAttr(Index - 1) == raWrapped)
        --Index;
    return Index;
}

int TEditorScreenStrings::LastRowOfLine(int Index) const
{
    // A negative Index comes back unchanged; ReplaceRows relies on this when it inserts before row
    // 0 and passes -1.
    if (Index < 0)
        return Index;
    while (Index < Count() - 1 && RowAttr(Index) == raWrapped)
        ++Index;
    return Index;
}

void TEditorScreenStrings::GetRowsText(int Index, int Count, QString &S, int &RowCount,
                                       TRowAttribute &LastAttribute) const
{
    S.clear();
    RowCount = 0;
    LastAttribute = raInvalid;
    const int rows = this->Count();
    if (Index < 0 || Index > rows - 1)
        return;
    // A negative Count means up to the end of the logical line. A Count of 0 puts last before
    // Index, so the result stays empty with RowCount 0 and raInvalid.
    int last = Count < 0 ? LastRowOfLine(Index) : std::min(Index + Count - 1, rows - 1);
    if (last < Index)
        return;
    // The first pass adds up the exact length, with 2 for each raCrlf row, so the text is built
    // without growing the buffer.
    qsizetype size = 0;
    for (int r = Index; r <= last; ++r)
        size += RowText(r).size() + (RowAttr(r) == raCrlf ? 2 : 0);
    S.reserve(size);
    for (int r = Index; r <= last; ++r) {
        S += RowText(r);
        if (RowAttr(r) == raCrlf)
            S += CrLf;
    }
    RowCount = last - Index + 1;
    LastAttribute = RowAttr(last);
}

void TEditorScreenStrings::AppendLineBreak(int Index, QString &S) const
{
    if (Index >= 0 && Index < Count() && RowAttr(Index) == raCrlf)
        S += CrLf;
}

// Returns the combined marks of the deleted rows; the caller has to place them on another row or
// exclude them. Count is cut at the end of the list, and an invalid range deletes nothing and
// returns 0.
TRowMarks TEditorScreenStrings::DeleteRows(int Index, int Count)
{
    if (Index < 0 || Index > this->Count() - 1 || Count <= 0)
        return 0;
    Count = std::min(Count, this->Count() - Index);
    UpdateScope update(*this);
    TRowMarks marks = 0;
    for (int r = Index; r < Index + Count; ++r)
        marks |= marksOf(Entry(r));
    Changing();
    RemoveEntries(Index, Count);
    Changed();
    return marks;
}

// Brings the run to the length of List first, then overwrites every row in it. The marks are
// worked out separately, because they belong to the text on screen and not to the rows in List.
void TEditorScreenStrings::PutRowList(int Index, int Count, TEditorStringList &List)
{
    const int oldCount = std::max(0, std::min(Count, this->Count() - Index));
    const int newCount = List.Count();
    UpdateScope update(*this);
    std::vector<TRowMarks> marks(size_t(newCount), 0);
    if (newCount < oldCount) {
        // The rows go from the top of the run, so the remaining ones keep their marks in order.
        // With 5 old and 2 new rows, old rows 3 and 4 give their marks to new rows 0 and 1, and
        // those of old rows 0 to 2 join new row 0.
        const TRowMarks removed = DeleteRows(Index, oldCount - newCount);
        for (int i = 0; i < newCount; ++i)
            marks[i] = marksOf(Entry(Index + i));
        if (newCount > 0)
            marks[0] |= removed;
        else
            ExcludeRowMarks(removed);
    } else if (newCount > oldCount) {
        // With 2 old and 5 new rows grow is 3: the marks of old row 1 go to new row 4, and those
        // of old row 0 to new row 3 if the active client's column is 0, otherwise to new row 0.
        const int grow = newCount - oldCount;
        std::vector<TRowMarks> old(size_t(oldCount), 0);
        for (int i = 0; i < oldCount; ++i)
            old[i] = marksOf(Entry(Index + i));
        Changing();
        InsertEntries(Index + oldCount, grow);
        Changed();
        // The run's tail keeps its marks with the new tail; the first row's
        // marks move down with its text when a break went in at its start.
        for (int i = 1; i < oldCount; ++i)
            marks[grow + i] = old[i];
        if (oldCount > 0) {
            const TEditorClient *client = ActiveClient();
            const bool atLineStart = client && client->Col() == 0;
            marks[atLineStart ? grow : 0] |= old[0];
        }
    } else {
        for (int i = 0; i < newCount; ++i)
            marks[i] = marksOf(Entry(Index + i));
    }
    for (int i = 0; i < newCount; ++i) {
        const TEditorLineItem &source = List.Entry(i);
        TEditorLineItem &target = Entry(Index + i);
        target.FString = source.FString;
        target.FDataStr = source.FDataStr;
        target.FData = source.FData;
        // Rows built by WrapText carry no colouring state, so after this they read as not computed
        // and UpdateBrackets has to follow.
        target.FItem = source.FItem;
        target.FItem2 = withMarks(source.FItem2, marks[i]);
    }
}

// Recomputes start states from the nearest computed row above Index downwards, and stops early
// once a row already holds the right state. The result is the number of rows invalidated, which is
// 0 when Notify is false.
int TEditorScreenStrings::UpdateBrackets(int Index, bool Notify)
{
    const int rows = Count();
    if (Index < 0 || Index > rows - 1)
        return 0;
    std::unique_ptr<TRowStateParser> parser = createParser();
    // The default state is the one before row 0, used as it stands when no row above Index has
    // been computed.
    TRowAttributeData state;
    int from = 0;
    // Rows from the mark down are not computed: no need to look at them.
    int r = std::min(Index, ComputedUpTo()) - 1;
    while (r >= 0 && GetBrackets(r) == -2)
        --r;
    if (r >= 0) {
        state = GetRowData(r);
        parser->LastTokenBracket(r, *this, state);
        // The state of the next row's start names this row as the one before.
        state.PrevRowAttribute = RowAttr(r);
        from = r + 1;
    }
    // Work is bounded to two screens below Index. With 60 rows ahead and Index 100, row 160 is the
    // last one computed.
    const int limit = std::min(bracketRowsAhead() + Index, rows - 1);
    int count = 0;
    for (r = from; r <= limit; ++r) {
        // Each state follows from the state and text of the row above, so once one matches, the
        // unchanged rows below are right too. Freshly put rows hold -2 and do not match a computed
        // state, so the loop passes through them.
        if (SameRowData(r, state))
            return count;
        PutRowData(r, state);
        if (Notify) {
            ++count;
            // Iterating over a copy keeps the loop valid if a client attaches or detaches during
            // the call.
            const QList<TEditorClient *> clients = FClients;
            for (TEditorClient *client : clients)
                client->InvalidateRow(r);
        }
        // The parser expects the row's own attribute on entry; PrevRowAttribute is set after the
        // call, for the next row.
        state.RowAttribute = RowAttr(r);
        parser->LastTokenBracket(r, *this, state);
        state.PrevRowAttribute = RowAttr(r);
    }
    // Reached when no match was found: states below the limit may rest on outdated ones, so they
    // are marked as not computed.
    ResetRowDataFrom(limit + 1);
    return count;
}

void TEditorScreenStrings::InitBrackets()
{
    if (firstClientLoading())
        return;
    const int rows = Count();
    // With the mark at 0, each PutRowData below moves it down one row, so after the loop it stands
    // right behind the last computed row.
    ResetRowDataFrom(0);
    const TEditorClient *client = FirstClient();
    int last = rows - 1;
    // Unless the client asks for the whole text, computing stops two screens below its top row.
    if (!(client && client->InitBracketsFull()))
        last = std::min(rows - 1, bracketRowsAhead() + (client ? client->TopRow() : 0));
    if (last < 0)
        return;
    std::unique_ptr<TRowStateParser> parser = createParser();
    TRowAttributeData state;
    for (int r = 0; r <= last; ++r) {
        PutRowData(r, state);
        state.RowAttribute = RowAttr(r);
        parser->LastTokenBracket(r, *this, state);
        state.PrevRowAttribute = RowAttr(r);
    }
}

void TEditorScreenStrings::SetDrawInfo(int Start, int Delete, int Insert, int Invalid)
{
    FDrawInfo = {Start, Delete, Insert, Invalid, true};
}

// Replaces Count rows from Row on with S and re-wraps the logical lines this touches. Count 0
// inserts before Row, and Row may equal Count() to append. An invalid range or an edit without
// effect returns before an undo entry is made.
void TEditorScreenStrings::ReplaceRows(int Row, int Count, const QString &S)
{
    const int rows = this->Count();
    if (Row < 0 || Count < 0 || Row + Count > rows || (Count == 0 && S.isEmpty()))
        return;
    // When Row continues a line, wrapping restarts one row higher, since a shorter text can let
    // words move back up into that row.
    const int first = FirstRowOfLine(Row) == Row ? Row : Row - 1;
    // For an insertion this is the row before Row, possibly -1, so the rows after it count as
    // remaining text.
    const int lastOld = Count > 0 ? Row + Count - 1 : Row - 1;
    int last = LastRowOfLine(lastOld);

    UpdateScope update(*this);
    int start = first;
    int deleted = 0;
    int inserted = 0;
    int invalid = 0;
    if (first == Row && last == lastOld && S.isEmpty() && Count > 0) {
        // Whole logical lines go: delete their rows without any re-wrap.
        TUndoData *entry = UndoObj()->AddUndoData();
        entry->DataRow = Row;
        // The old text must be taken before the rows change; the undo entry keeps it together with
        // the row it came from.
        GetRowsText(Row, Count, entry->InsertStr, deleted, entry->RowAttribute);
        KeepUndoRows(*this, Row, deleted, *entry);
        // The argument is evaluated first, so the rows are deleted before KeepDeletedMarks looks
        // at the count.
        KeepDeletedMarks(Row, DeleteRows(Row, Count));
        start = Row;
        invalid = UpdateBrackets(Row, true);
    } else {
        TRowAttribute endAttr;
        // Picks the attribute for the last new row. If rows of the same line or a following line
        // remain, their end is kept. If the edit reaches the end of the text, S decides: raCrlf
        // when it ends with a break, raEof otherwise.
        if (lastOld < last) {
            endAttr = RowAttr(last);
        } else if (last < rows - 1) {
            // The next logical line is re-wrapped together with S.
            last = LastRowOfLine(last + 1);
            endAttr = RowAttr(last);
        } else {
            endAttr = endsWithBreak(S) ? raCrlf : raEof;
        }
        TUndoData *entry = UndoObj()->AddUndoData();
        entry->DataRow = first;
        GetRowsText(first, last - first + 1, entry->InsertStr, deleted, entry->RowAttribute);
        KeepUndoRows(*this, first, deleted, *entry);

        // At most one row goes in front of S, while the rest of the line, or the next line, goes
        // behind it. Inserting "x" and a break before a row "two" wraps both as one text.
        QString before;
        QString after;
        int n = 0;
        TRowAttribute a = raInvalid;
        GetRowsText(first, Row - first, before, n, a);
        GetRowsText(lastOld + 1, last - lastOld, after, n, a);
        TEditorStringList list;
        WrapReplacement(before + S + after, endAttr, list);
        inserted = list.Count();
        entry->DeleteCount = inserted;
        PutRowList(first, last - first + 1, list);
        invalid = UpdateBrackets(first, true);
    }
    // Set while the update scope is still open, because closing it sends out the change and clears
    // the draw info.
    SetDrawInfo(start, deleted, inserted, invalid);
}

void TEditorScreenStrings::AppendLines(const QStringList &Lines)
{
    if (Lines.isEmpty())
        return;
    // What ReplaceRows does for Row = Count(), Count = 0 and the lines
    // joined with CR LF after each, when the last row ends with a break.
    const int row = Count();
    UpdateScope update(*this);
    TUndoData *entry = UndoObj()->AddUndoData();
    entry->DataRow = row;
    int deleted = 0;
    GetRowsText(row, 0, entry->InsertStr, deleted, entry->RowAttribute);
    KeepUndoRows(*this, row, deleted, *entry);
    TEditorStringList list;
    list.SetCapacity(int(Lines.size()));
    // Each string becomes exactly one row, so word wrap must be off and no string may contain a
    // break; AddStrings checks both.
    for (const QString &line : Lines)
        list.AppendRow(line, raCrlf);
    const int inserted = list.Count();
    entry->DeleteCount = inserted;
    PutRowList(row, 0, list);
    const int invalid = UpdateBrackets(row, true);
    SetDrawInfo(row, deleted, inserted, invalid);
}

// Fills List with the rows of S. The last row of each line is given raCrlf, even where S has no
// final break; WrapReplacement corrects the very last one. An empty S still gives one empty row.
void TEditorScreenStrings::WrapText(const QString &S, TEditorStringList &List)
{
    UpdateScope update(List);
    List.Clear();
    if (S.isEmpty()) {
        List.AppendRow(QString(), raCrlf);
        return;
    }
    // The views point into S and are turned into strings by AppendRow, so List does not depend on
    // S afterwards.
    const QList<QStringView> lines = SplitLines(S);
    if (!FWordWrap) {
        List.SetCapacity(int(lines.size()));
        for (QStringView line : lines)
            List.AppendRow(line, raCrlf);
        return;
    }
    TEditorWrapper wrapper(*WrapOption(), CellMapOptions());
    for (QStringView line : lines)
        wrapper.WrapLine(line,
                         [&List](QStringView row, bool wrapped) { List.AppendRow(row, wrapped ? raWrapped : raCrlf); });
}

void TEditorScreenStrings::WrapReplacement(const QString &S, TRowAttribute LastAttribute, TEditorStringList &List)
{
    WrapText(S, List);
    // A text that ends with a break but must finish as raEof needs an empty last row to carry that
    // attribute: "a" plus a break becomes "a" with raCrlf and "" with raEof.
    if (LastAttribute == raEof && endsWithBreak(S))
        List.AppendRow(QString(), raCrlf);
    List.SetRows(List.Count() - 1, LastAttribute);
}

int TEditorScreenStrings::WrapRowCount(const QString &S)
{
    if (!FWordWrap)
        return 1;
    TEditorWrapper wrapper(*WrapOption(), CellMapOptions());
    return wrapper.RowCount(S);
}

void TEditorScreenStrings::WrapAllRows()
{
    if (Count() == 0 || firstClientLoading())
        return;
    CleanClientSelections();
    const TNotifyEvent onChange = OnChange;
    // The handler is taken off and put back after the inner scope has closed, so clients get no
    // change event from the re-wrap. The callers refresh them once everything is in place.
    OnChange = {};
    {
        UpdateScope update(*this);
        const TRowAttribute lastAttr = RowAttr(Count() - 1);
        const TCellMapOptions options = CellMapOptions();
        TEditorWrapper wrapper(*WrapOption(), options);
        const int wrap = options.WrapByte;
        QList<TEditorLineItem> rows;
        rows.reserve(Count());
        std::vector<TRowMarks> lineMarks;
        QString joined;
        const int count = Count();
        for (int r = 0; r < count;) {
            // Rows r to e form one logical line; the last row ends its line whatever its
            // attribute.
            int e = r;
            while (e < count - 1 && RowAttr(e) == raWrapped)
                ++e;
            lineMarks.clear();
            TRowMarks all = 0;
            for (int i = r; i <= e; ++i) {
                lineMarks.push_back(marksOf(Entry(i)));
                all |= lineMarks.back();
            }
            if (r == e) {
                joined = RowText(r);
            } else {
                joined.clear();
                for (int i = r; i <= e; ++i)
                    joined += RowText(i);
            }
            // A line shorter than the wrap width with its tabs expanded fits into one row, so the
            // wrapper is skipped and the marks of its old rows are merged.
            if (ExpandTabLength(joined, options) < wrap) {
                TEditorLineItem item;
                item.FString = joined;
                item.FItem = raCrlf;
                item.FItem2 = withMarks(0, all);
                rows.append(std::move(item));
            } else {
                const qsizetype firstNew = rows.size();
                wrapper.WrapLine(joined, [&rows](QStringView row, bool wrapped) {
                    TEditorLineItem item;
                    item.FString = row.toString();
                    item.FItem = wrapped ? raWrapped : raCrlf;
                    rows.append(std::move(item));
                });
                // Row j of the line keeps the marks of old row j; marks of
                // old rows beyond the new ones gather on the last new row.
                const int n = int(rows.size() - firstNew);
                const int k = int(lineMarks.size());
                for (int j = 0; j < k; ++j) {
                    // With 4 old rows and 2 new ones, old row 0 goes to new row 0 and old rows 1,
                    // 2 and 3 go to new row 1.
                    TEditorLineItem &target = rows[firstNew + std::min(j, n - 1)];
                    target.FItem2 = withMarks(target.FItem2, marksOf(target) | lineMarks[j]);
                }
            }
            r = e + 1;
        }
        // The loop ended every line with raCrlf; the last row gets back its own ending, such as
        // raEof.
        rows.last().FItem = withRows(rows.last().FItem, lastAttr);
        Changing();
        FCapacity = int(rows.size());
        // Replacing the whole list goes past the insert and remove hooks, so the computed mark no
        // longer fits the rows. InitBrackets has to run afterwards, as it does in SetWordWrap,
        // WrapOptionChanged and SetTextStr.
        FList = std::move(rows);
        Changed();
    }
    OnChange = onChange;
}

void TEditorScreenStrings::UnwrapAllRows()
{
    if (Count() == 0)
        return;
    CleanClientSelections();
    TRowAttribute lastAttr = RowAttr(Count() - 1);
    // Without wrapping no row may stay raWrapped, so a last row cut by wrapping becomes the end of
    // the text.
    if (lastAttr == raWrapped)
        lastAttr = raEof;
    const TNotifyEvent onChange = OnChange;
    OnChange = {};
    {
        UpdateScope update(*this);
        const int count = Count();
        int n = 0;
        QString buffer;
        TRowMarks marks = 0;
        bool single = true;
        for (int r = 0; r < count; ++r) {
            if (single && (RowAttr(r) != raWrapped || r == count - 1)) {
                buffer = RowText(r); // a line of one row: no copy
            } else {
                if (single)
                    buffer.clear();
                buffer += RowText(r);
                single = false;
            }
            marks |= marksOf(Entry(r));
            if (RowAttr(r) != raWrapped || r == count - 1) {
                // Lines are compacted in place. The write position n never passes the read
                // position r, so no unread row is overwritten. Rows "ab" (raWrapped), "cd"
                // (raCrlf) and "ef" (raEof) become "abcd" and "ef".
                TEditorLineItem &target = Entry(n);
                target.FString = buffer;
                target.FDataStr.clear();
                target.FData = 0;
                target.FItem = raCrlf;
                target.FItem2 = withMarks(0, marks);
                ++n;
                buffer.clear();
                marks = 0;
                single = true;
            }
        }
        Entry(n - 1).FItem = withRows(Entry(n - 1).FItem, lastAttr);
        // Removes the leftover rows. The marks it returns can be ignored, since they were already
        // merged into the rows kept.
        DeleteRows(n, count - n);
    }
    OnChange = onChange;
}

void TEditorScreenStrings::SetWordWrap(bool Value)
{
    if (Value == FWordWrap)
        return;
    FWordWrap = Value;
    // While the first client is loading or being destroyed, just the flag is stored.
    if (firstClientLoading())
        return;
    // Undo entries refer to row numbers, which lose their meaning once the rows are laid out anew.
    UndoObj()->Clear();
    if (Value)
        WrapAllRows();
    else
        UnwrapAllRows();
    // The order matters: the colouring state needs the final rows, and client rows can only be
    // limited once the new count is known.
    InitBrackets();
    RefreshClients();
    AdjustClientRows();
    ResetClientCols();
}

void TEditorScreenStrings::WrapOptionChanged(QObject *)
{
    if (firstClientLoading() || !FWordWrap)
        return;
    UndoObj()->Clear();
    WrapAllRows();
    InitBrackets();
    RefreshClients();
    AdjustClientRows();
    ResetClientCols();
}

void TEditorScreenStrings::Undo()
{
    UndoObj()->Undo();
}

void TEditorScreenStrings::Redo()
{
    UndoObj()->Redo();
}

void TEditorScreenStrings::IncludeRowMarks(TRowMarks Marks)
{
    FValidRowMarks |= Marks;
}

void TEditorScreenStrings::ExcludeRowMarks(TRowMarks Marks)
{
    // The complement is computed as an int, so it is cut back to 16 bits before it is applied.
    FValidRowMarks &= TRowMarks(~Marks);
}

void TEditorScreenStrings::Clear()
{
    CleanClientSelections();
    UndoObj()->Clear();
    // Announces that every row goes, while the old count is still known, so a client notified by
    // the base class's Clear can read it. It is reset right after.
    SetDrawInfo(0, Count(), 0, 0);
    TEditorStringList::Clear();
    FDrawInfo = TEditorDrawInfo();
    const QList<TEditorClient *> clients = FClients;
    for (TEditorClient *client : clients) {
        client->SetRow(0);
        client->SetCol(0);
    }
    FValidRowMarks = 0;
}

void TEditorScreenStrings::SetUpdateState(bool Updating)
{
    TEditorStringList::SetUpdateState(Updating);
    if (!Updating) {
        // Dropped after the base class has handled the end of the update, so that clients notified
        // from there can still read the draw info.
        FDrawInfo = TEditorDrawInfo();
        AdjustClientRows();
    }
}

void TEditorScreenStrings::ClientsChange(QObject *)
{
    const QList<TEditorClient *> clients = FClients;
    for (TEditorClient *client : clients)
        client->DoChange();
}

void TEditorScreenStrings::AdjustClientRows()
{
    const int rows = Count();
    // A text ending with a break has an empty line after it that the caret may enter: 10 rows
    // ending in raCrlf allow row 10, ending in raEof they allow row 9.
    const int limit = rows == 0 ? 0 : (RowAttr(rows - 1) == raEof ? rows - 1 : rows);
    const QList<TEditorClient *> clients = FClients;
    for (TEditorClient *client : clients) {
        if (client->Row() > limit)
            client->SetRow(limit);
        if (client->TopRow() > limit)
            client->SetTopRow(limit);
    }
}

void TEditorScreenStrings::CleanClientSelections()
{
    const QList<TEditorClient *> clients = FClients;
    for (TEditorClient *client : clients) {
        if (client->SelectedData())
            client->CleanSelection();
    }
}

void TEditorScreenStrings::ResetClientCols()
{
    const QList<TEditorClient *> clients = FClients;
    for (TEditorClient *client : clients)
        client->SetCol(0);
}

void TEditorScreenStrings::RefreshClients()
{
    const QList<TEditorClient *> clients = FClients;
    for (TEditorClient *client : clients)
        client->RefreshMetrics();
}

// ---- TEditorStrings ----

TEditorStrings::TEditorStrings(TEditorClient *Editor)
    : FEditor(Editor)
{
}

TEditorStrings::~TEditorStrings() = default;

// Counts logical lines by their last rows. Under word wrap this walks the whole list on each call,
// so avoid it inside loops.
int TEditorStrings::Count() const
{
    const TEditorScreenStrings &rows = list();
    if (!rows.WordWrap())
        return rows.Count();
    int count = 0;
    for (int r = 0; r < rows.Count(); ++r) {
        if (rows.RowAttr(r) != raWrapped || r == rows.Count() - 1)
            ++count;
    }
    return count;
}

QString TEditorStrings::Get(int Index) const
{
    const TEditorScreenStrings &rows = list();
    if (!rows.WordWrap())
        return rows.Get(Index);
    if (Index < 0 || Index >= Count())
        throw EListError(Index);
    QString s;
    int n = 0;
    TRowAttribute a = raInvalid;
    rows.GetRowsText(LinesToRow(Index), -1, s, n, a);
    while (s.endsWith(CrLf))
        s.chop(2);
    return s;
}

QString TEditorStrings::GetTextStr() const
{
    return JoinRows(list());
}

// Replaces the whole text. The end attribute must be set before wrapping, because WrapAllRows
// carries it over to the new last row, and the colouring comes last as it needs the final rows.
void TEditorStrings::SetTextStr(const QString &S)
{
    BeginUpdate();
    try {
        TEditorScreenStrings &rows = list();
        rows.Clear();
        rows.TEditorLineList::SetTextStr(S);
        // A text without a final break ends in raEof: for "a", a break and "b", the row "b" is
        // changed.
        if (!S.isEmpty() && !endsWithBreak(S) && rows.Count() > 0)
            rows.SetRows(rows.Count() - 1, raEof);
        if (rows.WordWrap())
            rows.WrapAllRows();
        rows.InitBrackets();
    } catch (...) {
        // Closes the update on failure too, so the nesting count stays balanced before the
        // exception goes on.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// The path shared by the single-line edits. Offset counts characters from the start of Row, breaks
// included as 2, and tells where the caret goes after the edit.
void TEditorStrings::replace(int Row, int Count, const QString &S, int Offset)
{
    if (FEditor->SelectedData())
        FEditor->CleanSelection();
    FEditor->BeginCaretUpdate();
    try {
        list().ReplaceRows(Row, Count, S);
        FEditor->SetRowColFromIndex(Row, Offset);
    } catch (...) {
        FEditor->EndCaretUpdate();
        throw;
    }
    FEditor->EndCaretUpdate();
}

int TEditorStrings::Add(const QString &S)
{
    const TEditorScreenStrings &rows = list();
    const int result = Count();
    const int count = rows.Count();
    if (count > 0 && rows.RowAttr(count - 1) != raCrlf) {
        // The text ends without a break, and still does.
        const QString text = rows.RowText(count - 1) + CrLf + S;
        // The last row is replaced by itself, a break and S. Adding "x" to a text ending in "abc"
        // leaves two rows, and the last still has no break.
        replace(count - 1, 1, text, int(text.size()));
    } else {
        replace(count, 0, S + CrLf, int(S.size()) + 2);
    }
    return result;
}

void TEditorStrings::AddStrings(const QStringList &Strings)
{
    if (Strings.isEmpty())
        return;
    const TEditorScreenStrings &rows = list();
    const int count = rows.Count();
    const auto hasBreak = [](const QString &s) { return s.contains(u'\r') || s.contains(u'\n'); };
    // Appending rows directly needs unwrapped text that ends with a break, and strings without
    // breaks of their own. Otherwise the strings are joined and go through Add in one edit.
    if (rows.WordWrap() || (count > 0 && rows.RowAttr(count - 1) != raCrlf)
        || std::any_of(Strings.cbegin(), Strings.cend(), hasBreak)) {
        Add(Strings.join(CrLf));
        return;
    }
    qsizetype size = 0;
    // The caret ends up behind the last break: "a" and "bc" give (1 + 2) + (2 + 2) = 7.
    for (const QString &s : Strings)
        size += s.size() + 2;
    if (FEditor->SelectedData())
        FEditor->CleanSelection();
    FEditor->BeginCaretUpdate();
    try {
        list().AppendLines(Strings);
        FEditor->SetRowColFromIndex(count, int(size));
    } catch (...) {
        FEditor->EndCaretUpdate();
        throw;
    }
    FEditor->EndCaretUpdate();
}

void TEditorStrings::Insert(int Index, const QString &S)
{
    if (Index < 0 || Index > Count())
        throw EListError(Index);
    const int row = LinesToRow(Index);
    // An insertion at the very end goes through Add, which also handles a last row without a
    // break.
    if (row == list().Count())
        Add(S);
    else
        replace(row, 0, S + CrLf, int(S.size()) + 2);
}

void TEditorStrings::Put(int Index, const QString &S)
{
    if (Index < 0 || Index >= Count())
        throw EListError(Index);
    const int row = LinesToRow(Index);
    const int last = list().LastRowOfLine(row);
    // The line keeps its kind of ending, so replacing a last line without a break does not add
    // one.
    const QString text = list().RowAttr(last) == raCrlf ? S + CrLf : S;
    replace(row, last - row + 1, text, int(text.size()));
}

void TEditorStrings::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        throw EListError(Index);
    const int row = LinesToRow(Index);
    // The line goes with its break.
    replace(row, list().LastRowOfLine(row) - list().FirstRowOfLine(row) + 1, QString(), 0);
}

void TEditorStrings::Clear()
{
    list().Clear();
}

void TEditorStrings::Assign(const QStringList &Source)
{
    QString text;
    qsizetype size = 0;
    for (const QString &line : Source)
        size += line.size() + 2;
    text.reserve(size);
    for (const QString &line : Source) {
        text += line;
        text += CrLf;
    }
    SetTextStr(text);
    // Every line was given a break, so this is the empty row after the last one.
    FEditor->SetRow(list().Count());
    FEditor->SetCol(0);
}

void TEditorStrings::LoadFromFile(const QString &FileName, const QByteArray &Encoding)
{
    // The file is read before the text is touched, so an exception while reading leaves the old
    // text in place.
    SetTextStr(ReadTextFile(FileName, Encoding));
}

void TEditorStrings::BeginUpdate()
{
    if (m_updateNesting++ == 0)
        SetUpdateState(true);
}

void TEditorStrings::EndUpdate()
{
    // A surplus EndUpdate is ignored instead of driving the count below zero.
    if (m_updateNesting == 0)
        return;
    if (--m_updateNesting == 0)
        SetUpdateState(false);
}

void TEditorStrings::SetUpdateState(bool Updating)
{
    TEditorScreenStrings &rows = list();
    if (Updating) {
        ++FUpdateCount;
        rows.BeginUpdate();
        FEditor->BeginCaretUpdate();
        FEditor->BeginUnderlineUpdate();
        FEditor->SetCaretNoMove(true);
        if (FEditor->IsShowing())
            FEditor->SetRedraw(false);
    } else {
        --FUpdateCount;
        rows.EndUpdate();
        FEditor->EndUnderlineUpdate();
        FEditor->EndCaretUpdate();
        FEditor->SetCaretNoMove(false);
        FEditor->UpdateCaret();
        if (FEditor->IsShowing()) {
            // Repainting is switched on again before the refresh, which would otherwise be lost
            // while redraw is off.
            FEditor->SetRedraw(true);
            rows.RefreshClients();
        }
    }
}

int TEditorStrings::LinesToRow(int Index) const
{
    const TEditorScreenStrings &rows = list();
    if (!rows.WordWrap() || Index == 0)
        return Index;
    int ends = 0;
    const int count = rows.Count();
    for (int r = 0; r < count; ++r) {
        if (rows.RowAttr(r) == raCrlf || r == count - 1) {
            if (++ends == Index)
                return r + 1;
        }
    }
    throw EListError(Index);
}

QStringList TEditorStrings::SaveStrings() const
{
    const TEditorScreenStrings &rows = list();
    QStringList lines;
    QString line;
    for (int r = 0; r < rows.Count(); ++r) {
        line += rows.RowText(r);
        if (rows.RowAttr(r) == raCrlf || r == rows.Count() - 1) {
            lines.append(line);
            line.clear();
        }
    }
    return lines;
}

void TEditorStrings::LoadStrings(const QStringList &Strings)
{
    BeginUpdate();
    try {
        TEditorScreenStrings &rows = list();
        rows.Clear();
        for (const QString &s : Strings)
            rows.Add(s);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// ---- TEditorScreen ----

TEditorScreen::TEditorScreen(TEditorClient *Editor)
    : FEditor(Editor)
{
}

TEditorScreen::~TEditorScreen() = default;

void TEditorScreen::UpdateScreen()
{
    const TEditorScreenStrings *rows = FEditor->InternalList();
    if (!rows)
        return;
    const TEditorDrawInfo info = rows->DrawInfo();
    if (!info.NeedUpdate)
        return;
    const int visible = FEditor->VisibleRows();
    const int delta = info.Insert - info.Delete;
    // If the rows below would shift by more than a screen, nothing visible can be reused and the
    // text area is repainted whole.
    if (std::abs(delta) > visible) {
        FEditor->InvalidateTextArea();
        return;
    }
    // The first row that merely moves: Start plus the larger of Insert and Invalid. With Start 10,
    // Delete 1, Insert 3 and Invalid 5, rows 10 to 14 are repainted and the rows from 15 on scroll
    // by 2.
    const int end = info.Start + info.Insert + std::max(0, info.Invalid - info.Insert);
    const bool pastLast = end > rows->Count() - 1;
    if (delta == 0) {
        const int last = pastLast ? end + 1 : end - 1;
        if (last >= info.Start)
            FEditor->InvalidateRows(info.Start, last);
    } else {
        if (end - 1 >= info.Start)
            FEditor->InvalidateRows(info.Start, end - 1);
        FEditor->ScrollRows(end, delta);
        // When the change reaches past the last row, the area just below the text is repainted as
        // well, so no old row stays visible there.
        if (pastLast)
            FEditor->InvalidateRows(end, end + 1);
    }
    switch (FEditor->LeftbarNumbers()) {
    case TEditorClient::lnNone: break;
    case TEditorClient::lnRows:
        // Row numbers depend on position alone, so they change on screen only if the row count
        // changed and the end of the text is in view. Line numbers below the edit can shift at any
        // time and are repainted without this test.
        if (FEditor->TopRow() + visible < rows->Count() || delta == 0)
            break;
        FEditor->InvalidateLeftbar(end, info.Start + visible);
        break;
    case TEditorClient::lnLines: FEditor->InvalidateLeftbar(end, info.Start + visible); break;
    }
}
