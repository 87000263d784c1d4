/*
 * Keeps a grid in step with a data set and remembers which of its records are selected. Signals
 * from the data set arrive in the link, which shifts a window of m_bufferCount rows so that the
 * current record lies inside it, and then calls the grid interface. The grid reads back by window
 * row, counted from m_first. The selection holds record ids rather than positions, either as a
 * sorted list or as "all below a limit, except these", and reaches the result through the link. It
 * has to be told by ResetForLink when the link opens or closes.
 */
#include "controls/zkdbgrid_link.h"

#include "controls/zkdbgrid_inplace.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbrowtran.h"

#include <QFontMetrics>
#include <QSignalBlocker>
#include <QPainter>

#include <algorithm>
#include <exception>

const QString SDataSetClosed = QStringLiteral("データセットは閉じているため, この操作は実行できません");

void RaiseInvalidGridOperation(const QString &message)
{
    throw EInvalidGridOperation(message);
}

// --- TGridDataLink -------------------------------------------------------------

TGridDataLink::TGridDataLink(IzkDBGridLink *grid)
    : m_grid(grid)
{
}

TGridDataLink::~TGridDataLink()
{
    ClearMapping();
}

// A null source also goes through relink, which is what lets go of the previous data set. Both a
// replaced data set and a destroyed source lead to the same method.
void TGridDataLink::SetDataSource(TDataSource *source)
{
    if (source == m_source)
        return;
    disconnect(m_sourceConnection);
    disconnect(m_sourceGone);
    m_source = source;
    if (source) {
        m_sourceConnection = connect(source, &TDataSource::dataSetReplaced, this, &TGridDataLink::relink);
        m_sourceGone = connect(source, &QObject::destroyed, this, &TGridDataLink::relink);
    }
    relink();
}

// Returns early only when the data set is unchanged and already connected. The old data set is
// closed for the grid while m_dataSet still points to it, and only then is it disconnected and
// replaced.
void TGridDataLink::relink()
{
    TFDQuery *dataSet = m_source ? m_source->DataSet() : nullptr;
    if (dataSet == m_dataSet && !m_connections.isEmpty())
        return;
    setActive(false);
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_dataSet = dataSet;
    m_first = 0;
    if (!dataSet)
        return;
    m_connections << connect(dataSet, &TFDQuery::activeChanged, this, &TGridDataLink::activeChanged)
                  << connect(dataSet, &TFDQuery::dataSetChanged, this, &TGridDataLink::dataSetChanged)
                  << connect(dataSet, &TFDQuery::dataSetScrolled, this, &TGridDataLink::dataSetScrolled)
                  << connect(dataSet, &TFDQuery::layoutChanged, this, &TGridDataLink::layoutChanged)
                  << connect(dataSet, &TFDQuery::recordChanged, this, &TGridDataLink::recordChanged)
                  << connect(dataSet, &TFDQuery::updateRecord, this, &TGridDataLink::UpdateRecord)
                  << connect(dataSet, &TFDQuery::stateChanged, this, [this] {
                         if (m_active)
                             m_grid->EditingChanged();
                     });
    // A data set that was open before the connections were made will not announce it again, so its
    // state is taken over here.
    setActive(dataSet->Active());
}

// The order matters: m_active must be set first, because SyncBuffer puts the window at 0 for a
// closed link, and the window must be right before LinkActive, where the grid may ask for rows. On
// closing, UpdateRecord finds m_active already false and writes no pending text.
void TGridDataLink::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    m_first = 0;
    if (active)
        SyncBuffer();
    m_grid->LinkActive(active);
    m_modified = false;
}

// Without a data set the link counts as read only.
bool TGridDataLink::ReadOnly() const
{
    return !m_dataSet || m_dataSet->ReadOnly();
}

bool TGridDataLink::Editing() const
{
    if (!m_active)
        return false;
    const TDataSetState s = m_dataSet->State();
    return s == dsEdit || s == dsInsert;
}

void TGridDataLink::activeChanged(bool active)
{
    setActive(active);
}

void TGridDataLink::dataSetChanged()
{
    if (!m_active)
        return;
    SyncBuffer();
    m_grid->DataChanged();
    m_modified = false;
}

// Unlike dataSetChanged, this leaves m_modified as it was.
void TGridDataLink::dataSetScrolled()
{
    if (!m_active)
        return;
    SyncBuffer();
    m_grid->DataChanged();
}

// The grid hears of the new layout before the data is read again, so that DataChanged works on the
// new columns.
void TGridDataLink::layoutChanged()
{
    if (!m_active)
        return;
    m_grid->LayoutChanged();
    dataSetChanged();
}

// An index outside the field list, such as the -1 that Reset passes, reaches the grid as a null
// field.
void TGridDataLink::recordChanged(int fieldIndex)
{
    if (!m_active)
        return;
    TField *field = fieldIndex >= 0 && fieldIndex < m_dataSet->FieldCount() ? m_dataSet->Fields(fieldIndex) : nullptr;
    m_grid->RecordChanged(field);
    m_modified = false;
}

// At least one row is kept. Shrinking can move the window: with m_first 0 and the current record
// at position 7, going from 10 rows to 4 sets m_first to 4. The grid is not notified.
void TGridDataLink::SetBufferCount(int count)
{
    count = qMax(1, count);
    if (count == m_bufferCount)
        return;
    m_bufferCount = count;
    SyncBuffer();
}

// Counts the window rows that have a record: 5 records in a window of 20 give 5. The lower bound
// of 0 covers records having vanished before SyncBuffer moved m_first.
int TGridDataLink::RecordCount() const
{
    if (!m_active)
        return 0;
    return int(qBound<qint64>(0, m_dataSet->RecordCount() - m_first, qint64(m_bufferCount)));
}

// The row of the current record within the window, or -1 when there is none. The result is not
// clipped to the window; it relies on SyncBuffer having run since the current record last moved.
int TGridDataLink::ActiveRecord() const
{
    if (!m_active)
        return -1;
    const TDBResultSet *store = m_dataSet->Result();
    const TRecordId current = m_dataSet->CurrentRecord();
    if (!store || current < 0)
        return -1;
    return int(store->PositionOf(current) - m_first);
}

// RecordCount is 0 for a closed link, so the check also keeps a closed or null data set from being
// read.
TRecordId TGridDataLink::BufferRecord(int index) const
{
    if (index < 0 || index >= RecordCount())
        return -1;
    return m_dataSet->Result()->RecordId(m_first + index);
}

// Moves the window no further than needed. With 10 rows from position 20, a current record at 35
// gives m_first 26, and one at 5 gives 5. Without a current record the window returns to the top.
void TGridDataLink::SyncBuffer()
{
    if (!m_active) {
        m_first = 0;
        return;
    }
    const qint64 total = m_dataSet->RecordCount();
    const TDBResultSet *store = m_dataSet->Result();
    const TRecordId current = m_dataSet->CurrentRecord();
    const qint64 position = store && current >= 0 ? store->PositionOf(current) : 0;
    if (position < m_first)
        m_first = position;
    else if (position >= m_first + m_bufferCount)
        m_first = position - m_bufferCount + 1;
    // The window stays full while the data set has the records for it.
    m_first = qBound<qint64>(0, m_first, qMax<qint64>(0, total - m_bufferCount));
}

// A full map skips the lookup and lets the other overload raise the error. With the data set
// closed or absent, the column is still added, as unmapped.
bool TGridDataLink::AddMapping(const QString &fieldName)
{
    TField *field = nullptr;
    if (m_fieldMap.size() < size_t(MaxMapSize) && m_dataSet && m_dataSet->Active())
        field = m_sparseMap ? m_dataSet->FindField(fieldName) : m_dataSet->FieldByName(fieldName);
    return AddMapping(field);
}

// Stores the field's index, not its pointer. A null field takes a place as -1, so that map entries
// keep matching the columns by number.
bool TGridDataLink::AddMapping(TField *field)
{
    if (m_fieldMap.size() >= size_t(MaxMapSize))
        RaiseInvalidGridOperation(QStringLiteral("グリッドの 256 カラム数の限界を超えました"));
    m_fieldMap.push_back(field ? field->Index() : -1);
    return true;
}

// Swapping with an empty vector also releases the memory, which clear() would keep.
void TGridDataLink::ClearMapping()
{
    std::vector<int>().swap(m_fieldMap);
}

int TGridDataLink::FieldMapIndex(int index) const
{
    return index >= 0 && index < FieldCount() ? m_fieldMap[size_t(index)] : -1;
}

// The stored index is checked against the present field count, since the field list may have
// become shorter after the mapping was made.
TField *TGridDataLink::Fields(int index) const
{
    const int i = FieldMapIndex(index);
    if (i < 0 || !m_active || i >= m_dataSet->FieldCount())
        return nullptr;
    return m_dataSet->Fields(i);
}

// With a sparse map, true only if no entry is unmapped; an empty map counts as true.
bool TGridDataLink::DefaultFields() const
{
    if (!m_sparseMap)
        return true;
    return std::find(m_fieldMap.begin(), m_fieldMap.end(), -1) == m_fieldMap.end();
}

// recordChanged(-1) clears m_modified, so a second call in a row gets as far as cancelling the
// record.
void TGridDataLink::Reset()
{
    // A pending text is dropped first; without one the record's own
    // changes are.
    if (m_modified)
        recordChanged(-1);
    else if (m_active && m_dataSet)
        m_dataSet->Cancel();
}

// The flag is cleared after UpdateData, so if that throws, the text still counts as pending.
void TGridDataLink::UpdateRecord()
{
    if (m_modified && m_active)
        m_grid->UpdateData();
    m_modified = false;
}

// --- TBookmarkList -------------------------------------------------------------

namespace {

// These three helpers need the list in ascending order; insert keeps it so and free of duplicates,
// and erasing an absent id does nothing.
bool sortedContains(const std::vector<TRecordId> &list, TRecordId id)
{
    return std::binary_search(list.begin(), list.end(), id);
}

void sortedInsert(std::vector<TRecordId> &list, TRecordId id)
{
    const auto it = std::lower_bound(list.begin(), list.end(), id);
    if (it == list.end() || *it != id)
        list.insert(it, id);
}

void sortedErase(std::vector<TRecordId> &list, TRecordId id)
{
    const auto it = std::lower_bound(list.begin(), list.end(), id);
    if (it != list.end() && *it == id)
        list.erase(it);
}

} // namespace

TBookmarkList::TBookmarkList(IzkDBGridLink *grid, TGridDataLink *link)
    : m_grid(grid)
    , m_link(link)
{
}

TBookmarkList::~TBookmarkList() = default;

TDBResultSet *TBookmarkList::store() const
{
    return m_link->DataSet() ? m_link->DataSet()->Result() : nullptr;
}

// The two parts never overlap, because insert and remove send ids below m_allLimit to m_excluded
// and the others to m_ids. All of 100 records, less 3 excluded, plus 2 added above the limit,
// gives 99.
qint64 TBookmarkList::Count() const
{
    return qint64(m_ids.size()) + (m_all ? m_allCount - qint64(m_excluded.size()) : 0);
}

// Ids from m_allLimit up are not covered by the "all" part; they are selected only if listed in
// m_ids.
bool TBookmarkList::allContains(TRecordId record) const
{
    return m_all && record < m_allLimit && !sortedContains(m_excluded, record);
}

bool TBookmarkList::Contains(TRecordId record) const
{
    return record >= 0 && (allContains(record) || sortedContains(m_ids, record));
}

// Throws while the link is closed, and so do the two methods for the current row that start from
// it.
TRecordId TBookmarkList::CurrentBookmark() const
{
    if (!m_linkActive)
        RaiseInvalidGridOperation(SDataSetClosed);
    return m_link->DataSet()->ActiveRecord();
}

int TBookmarkList::CompareItems(TRecordId a, TRecordId b) const
{
    TFDQuery *dataSet = m_link->DataSet();
    return dataSet ? dataSet->CompareBookmarks(a, b) : 0;
}

bool TBookmarkList::CurrentRowSelected() const
{
    const TRecordId current = CurrentBookmark();
    return current >= 0 && Contains(current);
}

void TBookmarkList::SetCurrentRowSelected(bool value)
{
    const TRecordId current = CurrentBookmark();
    if (current < 0 || Contains(current) == value)
        return;
    if (value)
        insert(current);
    else
        remove(current);
    changed();
    m_grid->InvalidateCurrentRecord();
}

// Under "all", selecting a record below the limit means taking back its exclusion. Neither this
// nor remove drops the ordered cache; the caller does that with changed().
void TBookmarkList::insert(TRecordId record)
{
    if (m_all && record < m_allLimit)
        sortedErase(m_excluded, record);
    else
        sortedInsert(m_ids, record);
}

void TBookmarkList::remove(TRecordId record)
{
    if (m_all && record < m_allLimit)
        sortedInsert(m_excluded, record);
    else
        sortedErase(m_ids, record);
    normalize();
}

// Once every record of the "all" part is excluded, the mode is switched off, so that Clear can
// recognise an empty selection. m_allLimit may stay, since it is read only while m_all is set.
void TBookmarkList::normalize()
{
    if (m_all && m_allCount - qint64(m_excluded.size()) <= 0) {
        m_all = false;
        m_allCount = 0;
        m_excluded.clear();
    }
}

// Must follow every change to the selection, or ordered() would return the old list. References
// obtained from ordered() no longer hold valid elements afterwards. The swap frees a list that can
// be as long as the result.
void TBookmarkList::changed()
{
    m_orderedValid = false;
    std::vector<TRecordId>().swap(m_ordered);
}

// Only a count and an id limit are stored, so no list of ids is built however large the result is.
// An empty result leaves m_all off.
void TBookmarkList::SelectAll()
{
    if (!m_linkActive)
        RaiseInvalidGridOperation(SDataSetClosed);
    const TDBResultSet *s = store();
    if (!s)
        return;
    m_ids.clear();
    m_excluded.clear();
    m_allCount = s->RecordCount();
    m_allLimit = s->RecordIdLimit();
    m_all = m_allCount > 0;
    changed();
    m_grid->InvalidateSelection();
}

void TBookmarkList::Clear()
{
    if (m_ids.empty() && !m_all)
        return;
    m_ids.clear();
    m_excluded.clear();
    m_all = false;
    m_allCount = 0;
    changed();
    m_grid->InvalidateSelection();
}

// Visits the selected records in result order. Under "all" the whole result is walked with a count
// taken once, so visit must not add or remove records. Otherwise the ids, which are sorted by id,
// are first sorted by position, and those no longer in the result are skipped.
void TBookmarkList::ForEach(const std::function<void(TRecordId)> &visit) const
{
    const TDBResultSet *s = store();
    if (!s)
        return;
    if (m_all) {
        const qint64 count = s->RecordCount();
        for (qint64 p = 0; p < count; ++p) {
            const TRecordId id = s->RecordId(p);
            if (allContains(id) || (!m_ids.empty() && sortedContains(m_ids, id)))
                visit(id);
        }
        return;
    }
    std::vector<std::pair<qint64, TRecordId>> byPosition;
    byPosition.reserve(m_ids.size());
    for (TRecordId id : m_ids) {
        const qint64 p = s->PositionOf(id);
        if (p >= 0)
            byPosition.emplace_back(p, id);
    }
    std::sort(byPosition.begin(), byPosition.end());
    for (const auto &entry : byPosition)
        visit(entry.second);
}

// Built on first use and kept until changed() is called.
const std::vector<TRecordId> &TBookmarkList::ordered() const
{
    if (!m_orderedValid) {
        m_ordered.clear();
        m_ordered.reserve(size_t(Count()));
        ForEach([this](TRecordId id) { m_ordered.push_back(id); });
        m_orderedValid = true;
    }
    return m_ordered;
}

TRecordId TBookmarkList::Items(qint64 index) const
{
    const std::vector<TRecordId> &list = ordered();
    if (index < 0 || index >= qint64(list.size()))
        throw EListError(int(index));
    return list[size_t(index)];
}

// The list is ordered by position, not by id, so the search compares positions. With positions 2,
// 5 and 9 selected, the record at 5 gives index 1 and true; one at 6 gives index 2, its place if
// it were selected, and false. A record not in the result gives 0 and false.
bool TBookmarkList::Find(TRecordId item, qint64 &index) const
{
    const std::vector<TRecordId> &list = ordered();
    const TDBResultSet *s = store();
    const qint64 position = s ? s->PositionOf(item) : -1;
    if (position < 0) {
        index = 0;
        return false;
    }
    const auto it = std::lower_bound(list.begin(), list.end(), position,
                                     [s](TRecordId id, qint64 p) { return s->PositionOf(id) < p; });
    index = qint64(it - list.begin());
    return it != list.end() && *it == item;
}

qint64 TBookmarkList::IndexOf(TRecordId item) const
{
    qint64 index;
    return Find(item, index) ? index : -1;
}

// Collects the records from last to first, deletes them in one run, puts back those the server
// undid, and sends afterDelete once for the rest. On failure the records that remain stay selected
// and the error goes on to the caller. Either way the ordered cache is dropped and the controls
// are enabled again.
void TBookmarkList::Delete()
{
    if (IsEmpty())
        return;
    TFDQuery *dataSet = m_link->DataSet();
    if (!m_linkActive || !dataSet)
        RaiseInvalidGridOperation(SDataSetClosed);
    const TDBResultSet *s = store();
    // Positions before a deleted record do not move: they are taken once,
    // and the records visited from the last.
    std::vector<std::pair<qint64, TRecordId>> targets;
    if (m_all) {
        for (qint64 p = s->RecordCount() - 1; p >= 0; --p) {
            const TRecordId id = s->RecordId(p);
            if (Contains(id))
                targets.emplace_back(p, id);
        }
    } else {
        for (TRecordId id : m_ids) {
            const qint64 p = s->PositionOf(id);
            if (p >= 0)
                targets.emplace_back(p, id);
        }
        // Sorting through reverse iterators gives descending order: positions 3, 8, 5 become 8, 5,
        // 3, as the loop above yields for "all".
        std::sort(targets.rbegin(), targets.rend());
    }
    dataSet->DisableControls();
    try {
        // One pass over the result for all of them, however many they are.
        std::vector<TRecordId> records;
        records.reserve(targets.size());
        for (const auto &target : targets)
            records.push_back(target.second);
        // The records whose delete went, in order; those the session's
        // transaction holds go back if the server ends it at a later one
        // (a deadlock victim, a lost link).
        std::vector<TRecordId> gone;
        std::vector<TRecordId> undone;
        // Those whose commit went with the link: they may be deleted or not.
        std::vector<TRecordId> notKnown;
        // The record whose own delete went with the link outside a
        // transaction: it may have been deleted as well.
        bool failedNotKnown = false;
        // The first error is held here until the result and the selection agree with the server,
        // and is rethrown after that.
        std::exception_ptr failure;
        // The commit after the deletes (AutoTran off) was refused: its own
        // error says so, and what became of them is told with it.
        bool commitRefused = false;
        // Turns row numbers from the transaction into record ids; a row's number is its index in
        // gone.
        const auto waitedOn = [&](const QList<int> &rows) {
            for (int k : rows)
                notKnown.push_back(gone.at(size_t(k)));
        };
        // Lowers the count instead of adding an exclusion, because a deleted record is no longer
        // in the result. All of 100 with 3 excluded, after 10 deletes, counts 90 - 3 = 87.
        const auto unselect = [this](TRecordId id) {
            if (m_all && id < m_allLimit)
                --m_allCount;
            else
                sortedErase(m_ids, id);
        };
        // Read and set once for all the records: each delete runs with
        // XACT_ABORT off, so that a refusal undoes only its own statement.
        TRowRunTransaction transaction(dataSet->Connection());
        // An edit or insert still open is dropped before the deletes start.
        if (dataSet->State() != dsBrowse)
            dataSet->Cancel();
        {
            // What listens to the deletes (a commit where AutoTran is off)
            // hears of them once what the server kept is known.
            const QSignalBlocker quiet(dataSet);
            try {
                transaction.RowStarts();
                dataSet->DeleteRecords(records, [&](TRecordId id) {
                    // The size before the push is the index this record is about to get, so the
                    // number and the entry in gone match.
                    transaction.RowDone(int(gone.size()));
                    gone.push_back(id);
                    transaction.RowStarts();
                });
            } catch (const std::exception &e) {
                QList<int> rows;
                // Asked first, because records with an unknown outcome must not be put back: they
                // stay in gone and are reported separately. Only rows that Ended names as undone
                // return to the result.
                if (transaction.NotKnown(e, &rows)) {
                    failedNotKnown = true;
                    waitedOn(rows);
                } else {
                    transaction.Ended(e, &rows);
                    for (int k : std::as_const(rows))
                        undone.push_back(gone.at(size_t(k)));
                }
                failure = std::current_exception();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (!undone.empty()) {
            // Back at their places, from the first: the records still gone
            // all stood after them.
            std::vector<std::pair<qint64, TRecordId>> back;
            for (const auto &target : targets)
                if (std::find(undone.begin(), undone.end(), target.second) != undone.end())
                    back.push_back(target);
            // Ascending order makes each position right when it is used. With 2 and 5 removed,
            // placing 5 first would leave it at 6 once 2 was back.
            std::sort(back.begin(), back.end());
            TDBResultSet *result = dataSet->Result();
            for (const auto &[position, id] : back)
                result->PlaceRecords(position, {id});
            dataSet->NotifyDataChanged();
        }
        // Skipped when nothing stayed deleted. The signal is sent by hand because the blocker
        // above held back those of the single deletes.
        if (gone.size() > undone.size()) {
            try {
                emit dataSet->afterDelete();
            } catch (const std::exception &e) {
                // The commit of the deletes (AutoTran off): one whose answer
                // went with the link may have kept them.
                QList<int> rows;
                const bool lost = transaction.NotKnown(e, &rows);
                waitedOn(rows);
                // An error from the deletes takes precedence over one from the commit.
                if (!failure) {
                    failure = std::current_exception();
                    commitRefused = !lost;
                }
            }
        }
        // Records undone or never deleted stay selected, so the user can try again. Those with an
        // unknown outcome are unselected, as they are no longer in the result.
        if (failure) {
            for (TRecordId id : gone)
                if (std::find(undone.begin(), undone.end(), id) == undone.end())
                    unselect(id);
            normalize();
            try {
                std::rethrow_exception(failure);
            } catch (const EDBError &e) {
                // With a single record, or when the commit itself was refused, a note on progress
                // would add nothing, so the error passes unchanged.
                if (records.size() < 2 || commitRefused)
                    throw;
                // The user is told how far the delete went: the records the
                // server kept deleted, those whose delete is not known, and
                // those never sent. The record that failed was sent too,
                // unless the commit after the last one failed.
                const qsizetype sent = qsizetype(gone.size()) + (gone.size() < records.size() ? 1 : 0);
                // With 10 records, 6 gone, 2 of them undone and the seventh failing, sent is 7:
                // the note gets 10 in total, 4 deleted, 0 unknown and 3 never sent.
                const QString note = DeleteStopNote(
                    qsizetype(records.size()), qsizetype(gone.size() - undone.size() - notKnown.size()),
                    qsizetype(notKnown.size()) + (failedNotKnown ? 1 : 0), qsizetype(records.size()) - sent);
                throw WithStopNote(e, note);
            }
        }
        // Whatever is left are records that were gone already.
        m_ids.clear();
        m_excluded.clear();
        m_all = false;
        m_allCount = 0;
    } catch (...) {
        // Needed on failure too, since unselect may have changed the lists, and DisableControls
        // must be matched on every way out.
        changed();
        dataSet->EnableControls();
        throw;
    }
    changed();
    dataSet->EnableControls();
}

// Drops selected records that are no longer valid and tells whether there were any. The grid is
// redrawn only in that case.
bool TBookmarkList::Refresh()
{
    const TDBResultSet *s = store();
    if (!s || IsEmpty())
        return false;
    const qint64 before = Count();
    const auto invalid = [s](TRecordId id) { return !s->IsValidRecord(id); };
    m_ids.erase(std::remove_if(m_ids.begin(), m_ids.end(), invalid), m_ids.end());
    if (m_all) {
        // Exclusions of vanished records must go as well, since the new count no longer includes
        // those records. All of 100 with 5 excluded, after losing 10 of which 2 were excluded,
        // goes from 95 to 90 - 3 = 87.
        m_excluded.erase(std::remove_if(m_excluded.begin(), m_excluded.end(), invalid), m_excluded.end());
        qint64 count = 0;
        const qint64 records = s->RecordCount();
        for (qint64 p = 0; p < records; ++p)
            count += s->RecordId(p) < m_allLimit;
        m_allCount = count;
        normalize();
    }
    const bool removed = Count() < before;
    if (removed) {
        changed();
        m_grid->InvalidateSelection();
    }
    return removed;
}

// Ids belong to one opened result, so the selection is emptied on both opening and closing. Clear
// does not check the flag and can run before it is set.
void TBookmarkList::ResetForLink(bool active)
{
    Clear();
    m_linkActive = active;
}

// --- Helpers -------------------------------------------------------------------

QString UnicodeBytesToHex(const QString &text, int maxBytes)
{
    // The bytes are put in little-endian UTF-16 order on every platform: "A" gives 4100.
    QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    if (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            std::swap(bytes[i], bytes[i + 1]);
    }
    // Cuts or pads with zero bytes to exactly maxBytes, so "A" with 4 gives 41000000. A negative
    // value keeps the natural length.
    if (maxBytes >= 0)
        bytes.resize(maxBytes, '\0');
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// Fills the cell with the painter's current brush and draws one line of text, so the caller sets
// brush, pen and font beforehand. In a right-to-left grid, left and right are swapped unless the
// text itself runs right to left. dx applies to left alignment only.
void DrawCellText(QPainter *painter, const QRect &rect, int dx, int dy, const QString &text, TAlignment alignment,
                  bool rightToLeft)
{
    painter->fillRect(rect, painter->brush());
    if (rightToLeft && !text.isRightToLeft()) {
        if (alignment == taLeftJustify)
            alignment = taRightJustify;
        else if (alignment == taRightJustify)
            alignment = taLeftJustify;
    }
    const QFontMetrics metrics(painter->font());
    const int width = metrics.horizontalAdvance(text);
    int x = rect.left() + dx;
    // Right alignment keeps 3 pixels free: a 40 pixel text in a 100 pixel cell starts at 57, and
    // centred at 30.
    if (alignment == taRightJustify)
        x = rect.left() + rect.width() - width - 3;
    else if (alignment == taCenter)
        x = rect.left() + rect.width() / 2 - width / 2;
    painter->save();
    // Intersecting keeps a clip the caller has already set, and save and restore bring it back
    // afterwards.
    painter->setClipRect(rect, Qt::IntersectClip);
    // drawText takes the baseline, so the ascent is added to make dy the distance from the top of
    // the cell.
    painter->drawText(x, rect.top() + dy + metrics.ascent(), text);
    painter->restore();
}
