/*
 * Holds strings with four free values each and tells handlers before and after the text or order
 * changes. Public edits keep one order: check any index, call Changing, alter FList, call Changed,
 * with the Entries hooks run in between when entries move. InsertEntries, RemoveEntries and
 * AppendEntry neither check nor notify, so that is left to their caller. Saving and loading handle
 * the whole text in memory.
 */
#include "editorcontrol/edlines.h"
#include "editorcontrol/edutils.h"
#include "platform/encoding/textencoding.h"

#include <QFile>
#include <QBuffer>
#include <QStringDecoder>
#include <QStringEncoder>

TEditorLineList::TEditorLineList() = default;

TEditorLineList::~TEditorLineList()
{
    // Destruction notifies no one.
    OnChange = {};
    OnChanging = {};
}

void TEditorLineList::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(Index);
}

const QString &TEditorLineList::Get(int Index) const
{
    CheckIndex(Index);
    return FList[Index].FString;
}

void TEditorLineList::Put(int Index, const QString &S)
{
    // The check comes before Changing, so a bad index raises without a handler having heard of a
    // change.
    CheckIndex(Index);
    Changing();
    FList[Index].FString = S;
    Changed();
}

int TEditorLineList::Add(const QString &S)
{
    const int index = Count();
    Insert(index, S);
    return index;
}

void TEditorLineList::Insert(int Index, const QString &S)
{
    // Index may equal Count, which appends; Add relies on this.
    if (Index < 0 || Index > Count())
        throw EListError(Index);
    InsertItem(Index, S);
}

void TEditorLineList::InsertItem(int Index, const QString &S)
{
    Changing();
    if (Count() == FCapacity)
        Grow();
    TEditorLineItem item;
    item.FString = S;
    FList.insert(Index, std::move(item));
    // The hook runs before Changed, so a derived list's position-bound state already matches the
    // entries when OnChange handlers look at it.
    EntriesInserted(Index, 1);
    Changed();
}

void TEditorLineList::Delete(int Index)
{
    CheckIndex(Index);
    Changing();
    FList.removeAt(Index);
    EntriesRemoved(Index, 1);
    Changed();
}

void TEditorLineList::Exchange(int Index1, int Index2)
{
    CheckIndex(Index1);
    CheckIndex(Index2);
    Changing();
    ExchangeItems(Index1, Index2);
    Changed();
}

void TEditorLineList::ExchangeItems(int Index1, int Index2)
{
    // The hook comes before the swap and still finds both entries at their old positions.
    EntriesExchanging(Index1, Index2);
    std::swap(FList[Index1], FList[Index2]);
}

void TEditorLineList::Clear()
{
    // An empty list that still has capacity goes on: it gives the capacity back and notifies.
    if (FList.isEmpty() && FCapacity == 0)
        return;
    Changing();
    const int count = Count();
    FList = QList<TEditorLineItem>();
    FCapacity = 0;
    EntriesRemoved(0, count);
    Changed();
}

quintptr TEditorLineList::GetData(int Index) const
{
    CheckIndex(Index);
    return FList[Index].FData;
}

// The setters of the four free values send no notification.
void TEditorLineList::PutData(int Index, quintptr Value)
{
    CheckIndex(Index);
    FList[Index].FData = Value;
}

const QString &TEditorLineList::GetDataStr(int Index) const
{
    CheckIndex(Index);
    return FList[Index].FDataStr;
}

void TEditorLineList::PutDataStr(int Index, const QString &Value)
{
    CheckIndex(Index);
    FList[Index].FDataStr = Value;
}

quintptr TEditorLineList::GetItem(int Index) const
{
    CheckIndex(Index);
    return FList[Index].FItem;
}

void TEditorLineList::PutItem(int Index, quintptr Value)
{
    CheckIndex(Index);
    FList[Index].FItem = Value;
}

quintptr TEditorLineList::GetItem2(int Index) const
{
    CheckIndex(Index);
    return FList[Index].FItem2;
}

void TEditorLineList::PutItem2(int Index, quintptr Value)
{
    CheckIndex(Index);
    FList[Index].FItem2 = Value;
}

void TEditorLineList::BeginUpdate()
{
    // Nested calls only count; SetUpdateState, and any override of it, runs for the outermost pair
    // alone.
    if (m_updateNesting++ == 0)
        SetUpdateState(true);
}

void TEditorLineList::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored, so the count cannot go negative.
    if (m_updateNesting == 0)
        return;
    if (--m_updateNesting == 0)
        SetUpdateState(false);
}

void TEditorLineList::SetUpdateState(bool Updating)
{
    if (Updating) {
        // Changing is silent once FUpdateCount is above zero, so it must come before the
        // increment; for the same reason Changed below must follow the decrement.
        Changing();
        ++FUpdateCount;
    } else {
        --FUpdateCount;
        Changed();
    }
}

void TEditorLineList::Changed()
{
    if (FUpdateCount == 0 && OnChange)
        OnChange(this);
}

void TEditorLineList::Changing()
{
    if (FUpdateCount == 0 && OnChanging)
        OnChanging(this);
}

void TEditorLineList::Grow()
{
    // From empty, the capacity runs 4, 8, 12, 28, 44, 60, 76, 95: steps of 4 up to 8, of 16 up to
    // 64, then a quarter.
    int delta = 4;
    if (FCapacity > 64)
        delta = FCapacity / 4;
    else if (FCapacity > 8)
        delta = 16;
    SetCapacity(FCapacity + delta);
}

void TEditorLineList::SetCapacity(int NewCapacity)
{
    // The capacity cannot drop below the entries held, so a small value never cuts the list.
    NewCapacity = std::max(NewCapacity, Count());
    FCapacity = NewCapacity;
    // Only an empty list takes its block here. A filled one grows when the
    // entries go in, where the list hands its block to realloc: reserve
    // would copy every entry into fresh pages at each growth of a long log.
    if (FList.isEmpty())
        FList.reserve(NewCapacity);
}

void TEditorLineList::InsertEntries(int Index, int Count)
{
    if (Count <= 0)
        return;
    while (this->Count() + Count > FCapacity) {
        // A large block skips the repeated quarter steps: with capacity 76, 70 entries and 100
        // more, 170 exceeds 95, so the capacity becomes 170 at once. The parameter hides the
        // method Count, hence this->.
        if (FCapacity > 64 && this->Count() + Count > FCapacity + FCapacity / 4)
            SetCapacity(this->Count() + Count);
        else
            Grow();
    }
    FList.insert(Index, Count, TEditorLineItem());
    EntriesInserted(Index, Count);
}

void TEditorLineList::RemoveEntries(int Index, int Count)
{
    if (Count <= 0)
        return;
    FList.remove(Index, Count);
    EntriesRemoved(Index, Count);
}

void TEditorLineList::AppendEntry(TEditorLineItem &&Item)
{
    if (Count() == FCapacity)
        Grow();
    FList.append(std::move(Item));
}

QString TEditorLineList::GetTextStr() const
{
    qsizetype size = 0;
    // Two more units per entry for its CR LF: "ab" and "" need 4 + 2 = 6.
    for (const TEditorLineItem &item : FList)
        size += item.FString.size() + 2;
    QString text;
    text.reserve(size);
    for (const TEditorLineItem &item : FList) {
        text += item.FString;
        text += QLatin1String("\r\n");
    }
    return text;
}

void TEditorLineList::SetTextStr(const QString &S)
{
    BeginUpdate();
    // Without the EndUpdate in the handler, an exception would leave FUpdateCount raised and the
    // list silent from then on. The old entries are not restored.
    try {
        Clear();
        const QList<QStringView> lines = SplitLines(S);
        SetCapacity(int(lines.size()));
        for (QStringView line : lines) {
            TEditorLineItem item;
            // The line is only a view, so the entry takes its own copy of the text.
            item.FString = line.toString();
            AppendEntry(std::move(item));
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TEditorLineList::SaveToStream(QIODevice &Stream, const QByteArray &Encoding) const
{
    QStringEncoder encoder(Encoding.constData(),
                           WriteBOM ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    if (!encoder.isValid())
        throw Exception(QStringLiteral("文字コード %1 は使えません。").arg(QString::fromLatin1(Encoding)));
    const QByteArray bytes = encoder.encode(GetTextStr());
    // A partial write raises as well, not just a failed one.
    if (Stream.write(bytes) != bytes.size())
        throw Exception(QStringLiteral("ファイルに書き込めません。"));
}

void TEditorLineList::SaveToFile(const QString &FileName, const QByteArray &Encoding) const
{
    // Encoding into memory first means an unknown encoding name raises before WriteFileChecked is
    // called with the file name.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SaveToStream(buffer, Encoding);
    WriteFileChecked(FileName, buffer.data());
}

QString ReadTextFile(const QString &FileName, const QByteArray &Encoding)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("ファイル \"%1\" を開けません。").arg(FileName));
    const QByteArray bytes = file.readAll();
    const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(bytes);
    if (bom && (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))) {
        // The decoder follows the detected encoding, not the bytes tested above, because FF FE
        // also begins the UTF-32 little-endian mark.
        QStringDecoder decoder(*bom);
        return decoder.decode(bytes);
    }
    QStringDecoder decoder(Encoding.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        throw Exception(QStringLiteral("文字コード %1 は使えません。").arg(QString::fromLatin1(Encoding)));
    return decoder.decode(bytes);
}
