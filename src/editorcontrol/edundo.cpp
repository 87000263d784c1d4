/*
 * Keeps row replacements as steps on two stacks and plays them in either direction. Undo and Redo
 * each take the last entry of their own list, let apply exchange the rows, and use what apply
 * found there to build the opposite step for the other list. Then they set the caret stored with
 * the entry and delete it. AddUndoData fills in just the caret, so its caller has to complete the
 * returned entry, as Redo does.
 */
#include "editorcontrol/edundo.h"
#include "editorcontrol/edrowlist.h"

#include <algorithm>

TUndoData *TUndoDataList::Add(const TUndoData &Data)
{
    // Entries are allocated one by one, so a pointer to one stays valid while the vector grows or
    // other entries are deleted.
    m_items.push_back(std::make_unique<TUndoData>(Data));
    return m_items.back().get();
}

void TUndoDataList::Delete(int Index)
{
    m_items.erase(m_items.begin() + Index);
}

TEditorUndoObj::TEditorUndoObj(TEditorScreenStrings *List)
    : FList(List)
{
}

TEditorUndoObj::~TEditorUndoObj() = default;

void TEditorUndoObj::SetListMax(int Value)
{
    FListMax = std::max(64, Value);
}

TUndoData *TEditorUndoObj::AddUndoData()
{
    TUndoData data;
    if (const TEditorClient *client = FList->ActiveClient()) {
        data.Row = client->Row();
        data.Col = client->Col();
    }
    TUndoData *entry = FUndoList.Add(data);
    // The oldest entry is at index 0. As the limit is at least 64, the entry dropped here cannot
    // be the one just added.
    if (FUndoList.Count() > FListMax)
        FUndoList.Delete(0);
    // Redo steps name rows as they stood before this change, so a fresh edit makes them useless.
    // During Redo the remaining ones still apply and must stay.
    if (!FRedoing)
        FRedoList.Clear();
    return entry;
}

void TEditorUndoObj::AddRedoData(const TUndoData &Data)
{
    TUndoData copy;
    if (const TEditorClient *client = FList->ActiveClient()) {
        copy.Row = client->Row();
        copy.Col = client->Col();
    }
    copy.DataRow = Data.DataRow;
    copy.DeleteCount = Data.DeleteCount;
    copy.RowAttribute = Data.RowAttribute;
    copy.InsertStr = Data.InsertStr;
    FRedoList.Add(copy);
}

void TEditorUndoObj::Clear()
{
    FUndoList.Clear();
    FRedoList.Clear();
}

void KeepUndoRows(const TRowAttributeStringList &List, int Row, int Count, TUndoData &Entry)
{
    Entry.RowTexts.clear();
    Entry.RowAttrs.clear();
    // Stops at the end of the list, so fewer than Count rows may be kept. Both lists grow together
    // and share their indexes.
    for (int r = Row; r < Row + Count && r < List.Count(); ++r) {
        Entry.RowTexts << List.RowText(r);
        Entry.RowAttrs << List.RowAttr(r);
    }
}

// Reads the current rows before replacing them, since the opposite step is built from them. When
// the entry deletes nothing, CurAttr stays raInvalid, which makes the opposite step a pure
// deletion: putting 3 rows in at row 5 is reversed by removing 3 rows at row 5.
TEditorUndoObj::Applied TEditorUndoObj::apply(const TUndoData &Entry)
{
    Applied result;
    if (Entry.DeleteCount > 0) {
        FList->GetRowsText(Entry.DataRow, Entry.DeleteCount, result.CurText, result.CurCount, result.CurAttr);
        KeepUndoRows(*FList, Entry.DataRow, result.CurCount, result.CurRows);
    }
    if (Entry.RowAttribute == raInvalid) {
        FList->KeepDeletedMarks(Entry.DataRow, FList->DeleteRows(Entry.DataRow, result.CurCount));
        result.NewCount = 0;
    } else {
        TEditorStringList rows;
        if (!Entry.RowTexts.isEmpty()) {
            for (qsizetype i = 0; i < Entry.RowTexts.size(); ++i)
                rows.AppendRow(Entry.RowTexts.at(i), Entry.RowAttrs.at(i));
        } else if (Entry.RowAttribute == raWrapped) {
            FList->WrapText(Entry.InsertStr, rows);
            // An empty last row goes before raWrapped is set, so the mark lands on the row that
            // ends the text. A lone empty row stays.
            if (rows.Count() > 1 && rows.RowText(rows.Count() - 1).isEmpty())
                rows.Delete(rows.Count() - 1);
            rows.SetRows(rows.Count() - 1, raWrapped);
        } else {
            FList->WrapReplacement(Entry.InsertStr, Entry.RowAttribute, rows);
        }
        result.NewCount = rows.Count();
        FList->PutRowList(Entry.DataRow, result.CurCount, rows);
    }
    // Has to follow the row change, as it works on the new rows, and its result is needed by
    // SetDrawInfo.
    const int invalid = FList->UpdateBrackets(Entry.DataRow, true);
    FList->SetDrawInfo(Entry.DataRow, result.CurCount, result.NewCount, invalid);
    return result;
}

namespace {

// Holds the caret of the active editor and the row list's notifications
// while an entry is applied, and releases both however the scope is left.
class ApplyScope
{
public:
    ApplyScope(TEditorClient *client, TEditorScreenStrings &list)
        : m_client(client)
        , m_list(list)
    {
        // The caret is held first and released last, so the list's EndUpdate runs while the caret
        // is still held.
        if (m_client)
            m_client->BeginCaretUpdate();
        m_list.BeginUpdate();
    }
    void endListUpdate()
    {
        // The flag lets Undo and Redo close the list update early, while the destructor's call
        // then does nothing; EndUpdate runs once per BeginUpdate.
        if (m_listOpen) {
            m_listOpen = false;
            m_list.EndUpdate();
        }
    }
    ~ApplyScope()
    {
        endListUpdate();
        if (m_client)
            m_client->EndCaretUpdate();
    }

private:
    TEditorClient *m_client;
    TEditorScreenStrings &m_list;
    bool m_listOpen = true;
};

} // namespace

void TEditorUndoObj::Undo()
{
    TUndoData *entry = FUndoList.Last();
    if (!entry)
        return;
    TEditorClient *client = FList->ActiveClient();
    ApplyScope scope(client, *FList);
    // The entry stays on its list until the end, so an exception in apply does not lose the step.
    const Applied applied = apply(*entry);
    // The entry turns into its inverse on the way to the redo list.
    entry->DeleteCount = applied.NewCount;
    entry->RowAttribute = applied.CurAttr;
    entry->InsertStr = applied.CurText;
    entry->RowTexts = applied.CurRows.RowTexts;
    entry->RowAttrs = applied.CurRows.RowAttrs;
    AddRedoData(*entry);
    scope.endListUpdate();
    if (client) {
        // The fields overwritten above describe the change; Row and Col still hold the caret
        // recorded with the step.
        client->SetRow(entry->Row);
        client->SetCol(entry->Col);
    }
    // This frees the entry, so it must come after the last use of the pointer.
    FUndoList.Delete(FUndoList.Count() - 1);
}

void TEditorUndoObj::Redo()
{
    TUndoData *entry = FRedoList.Last();
    if (!entry)
        return;
    TEditorClient *client = FList->ActiveClient();
    ApplyScope scope(client, *FList);
    const Applied applied = apply(*entry);
    // Without this flag AddUndoData would clear the redo list and free the entry that is still
    // being read below. It also has to be reset when an exception passes through, or later edits
    // would stop clearing the redo list.
    FRedoing = true;
    try {
        TUndoData *undo = AddUndoData();
        undo->DataRow = entry->DataRow;
        undo->DeleteCount = applied.NewCount;
        undo->RowAttribute = applied.CurAttr;
        undo->InsertStr = applied.CurText;
        undo->RowTexts = applied.CurRows.RowTexts;
        undo->RowAttrs = applied.CurRows.RowAttrs;
    } catch (...) {
        FRedoing = false;
        throw;
    }
    FRedoing = false;
    scope.endListUpdate();
    if (client) {
        client->SetRow(entry->Row);
        client->SetCol(entry->Col);
    }
    FRedoList.Delete(FRedoList.Count() - 1);
}
