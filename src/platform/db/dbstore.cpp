/*
 * Holds a query result in memory column by column, in byte buffers that start on the heap and move
 * to large-page mappings as they grow. Each append adds one cell to one column, so a row is
 * complete once every column has had its append. Fixed-width cells lie one after another; text,
 * binary and wide decimals keep offsets into an arena, with later edits in a separate hash.
 * Readers test for null first, then for an edit, then read the buffer. A record keeps its id for
 * good, while a list of ids, made at the first insert or delete, gives the visible order.
 */
#include "platform/db/dbstore.h"

#include <algorithm>

#include "platform/db/dbtext.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

// --- TDBBuffer ---------------------------------------------------------------

namespace {

// From this size on a buffer has a mapping of its own, made of large pages
// (2 MB on x86-64) from its start, at an address they can align to, and
// keeping them when it grows: each small page would be set up on its first
// write, and in a virtual machine that costs far more than the write. Below
// it the heap serves, which keeps freed memory for the next result.
constexpr qsizetype MappedFrom = 1024 * 1024;
constexpr qsizetype LargePage = 2 * 1024 * 1024;

// A new mapping of size bytes (a multiple of LargePage) at an address
// aligned to LargePage, marked for large pages; nullptr when there is none.
char *mapAligned(qsizetype size)
{
    // One large page more than asked for guarantees an aligned start inside the span. With a start
    // at 3 MB the aligned address is 4 MB, so 1 MB is cut off in front and the other spare 1 MB
    // behind.
    const size_t span = size_t(size + LargePage);
    void *p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + LargePage - 1) & ~uintptr_t(LargePage - 1);
    if (aligned > start)
        munmap(p, aligned - start);
    const uintptr_t end = start + span;
    if (end > aligned + uintptr_t(size))
        munmap(reinterpret_cast<void *>(aligned + uintptr_t(size)), end - aligned - uintptr_t(size));
    // This is only advice: if the kernel declines it the mapping still works with small pages, so
    // the result isn't checked.
    madvise(reinterpret_cast<void *>(aligned), size_t(size), MADV_HUGEPAGE);
    return reinterpret_cast<char *>(aligned);
}

} // namespace

TDBBuffer::~TDBBuffer()
{
    release();
}

// Memory from mmap and memory from malloc need different calls to free them, so m_mapped must be
// read before it is reset. Afterwards the members describe a heap buffer without memory, which
// reserveFor can grow again.
void TDBBuffer::release()
{
    if (m_mapped)
        munmap(m_data, size_t(m_capacity));
    else
        std::free(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_populated = 0;
    m_mapped = false;
}

// Makes the first n bytes writable, where n is the total size and not the increase. It must exceed
// m_populated, or the length given to madvise below would turn negative. A mapped buffer that is
// large enough only gets more pages populated; otherwise the heap block grows, the heap block
// becomes a mapping, or the mapping is enlarged. The members change only after the system calls
// that can throw have succeeded.
void TDBBuffer::reserveFor(qsizetype n)
{
    if (m_mapped && n <= m_capacity) {
        // Backed with memory a large page ahead of the writes, one call per
        // page instead of one fault per small page.
        const qsizetype end = qMin(m_capacity, (n + LargePage - 1) / LargePage * LargePage);
        // Without MADV_POPULATE_WRITE (kernels before 5.14) pages fault in on their first write.
        madvise(m_data + m_populated, size_t(end - m_populated), MADV_POPULATE_WRITE);
        m_populated = end;
        return;
    }
    if (!m_mapped && n < MappedFrom) {
        // The heap block grows by half, from 256 bytes up to MappedFrom at most. A block of 256
        // asked for 300 becomes 384; one of 800 KB would become 1200 KB and is held at 1024 KB,
        // which still covers n because n is below that limit.
        qsizetype cap = qMax<qsizetype>(m_capacity + m_capacity / 2, 256);
        cap = qMin(qMax(cap, n), MappedFrom);
        // When realloc fails the old block stays valid, so m_data is overwritten only after the
        // check.
        char *p = static_cast<char *>(std::realloc(m_data, size_t(cap)));
        if (!p)
            throw std::bad_alloc();
        m_data = p;
        // Heap memory counts as populated at once, since only mappings are backed page by page in
        // advance.
        m_capacity = m_populated = cap;
        return;
    }
    // A heap block never exceeds 1 MB, so the first mapping starts from 2 MB and doubles from
    // there. The capacity is therefore a multiple of LargePage at every step, as mapAligned
    // requires.
    qsizetype cap = qMax(2 * m_capacity, LargePage);
    while (cap < n)
        cap *= 2;
    if (m_mapped) {
        // In place where the addresses after it are free, else moved (page
        // tables, not bytes) to an aligned address.
        void *p = mremap(m_data, size_t(m_capacity), size_t(cap), 0);
        if (p == MAP_FAILED) {
            char *target = mapAligned(cap);
            if (!target)
                throw std::bad_alloc();
            // MREMAP_FIXED puts the pages over the range just reserved at target, so that range
            // must be as long as the new capacity.
            p = mremap(m_data, size_t(m_capacity), size_t(cap), MREMAP_MAYMOVE | MREMAP_FIXED, target);
            if (p == MAP_FAILED) {
                munmap(target, size_t(cap));
                throw std::bad_alloc();
            }
        }
        m_data = static_cast<char *>(p);
    } else {
        char *p = mapAligned(cap);
        if (!p)
            throw std::bad_alloc();
        // The heap content is at most 1 MB, so the copy fits in this first large page and causes
        // no further faults.
        madvise(p, size_t(LargePage), MADV_POPULATE_WRITE);
        // A buffer that never held anything has a null m_data, which memcpy must not be given.
        if (m_size > 0)
            std::memcpy(p, m_data, size_t(m_size));
        std::free(m_data);
        m_data = p;
        m_populated = LargePage;
    }
    m_capacity = cap;
    m_mapped = true;
    // The buffer is now mapped and large enough, so this call takes the first branch, which
    // populates up to n and returns. It doesn't recurse further.
    if (n > m_populated)
        reserveFor(n);
}

// New bytes are set to fill. Shrinking only lowers the size and keeps the memory, which
// widenOffsets relies on to rewrite its table in the same buffer.
void TDBBuffer::resize(qsizetype n, char fill)
{
    if (n > m_size) {
        const qsizetype old = m_size;
        grow(n - old);
        // m_data has to be read after grow, which may have moved the buffer.
        std::memset(m_data + old, fill, size_t(n - old));
    } else {
        m_size = n;
    }
}

// --- the store ---------------------------------------------------------------

namespace {

using dbstore_p::isVariable;
using dbstore_p::NarrowFlag;
using dbstore_p::OffsetMask;

// Bytes per cell in the values buffer. DateTimeOffset takes 16: eight for ticks, four for the
// offset in minutes and four of zero padding. The 4 for variable storages is only the starting
// width, as widenOffsets raises it to 8.
int widthOf(TDBStorage s)
{
    switch (s) {
    case TDBStorage::Bool:
    case TDBStorage::UInt8: return 1;
    case TDBStorage::Int16: return 2;
    case TDBStorage::Int32:
    case TDBStorage::Float32:
    case TDBStorage::Date: return 4;
    case TDBStorage::Int64:
    case TDBStorage::Float64:
    case TDBStorage::Decimal:
    case TDBStorage::Time:
    case TDBStorage::DateTime: return 8;
    case TDBStorage::DateTimeOffset:
    case TDBStorage::Guid: return 16;
    case TDBStorage::Text:
    case TDBStorage::Binary:
    case TDBStorage::BigDecimal: return 4; // an offset per cell (see ColumnData)
    }
    return 8;
}

// Ten to the power n by repeated multiplication, so pow10(2) is 100 and zero or less gives 1. A
// qint64 has room up to n = 18.
qint64 pow10(int n)
{
    qint64 v = 1;
    while (n-- > 0)
        v *= 10;
    return v;
}

// A millisecond has 10000 ticks, so a tick is 100 ns: 12:34:56.789 is 45296789 ms and becomes
// 452967890000. A QTime has nothing finer than milliseconds, so the last four digits are zero
// here.
qint64 ticksOfTime(const QTime &t)
{
    return qint64(t.msecsSinceStartOfDay()) * 10000;
}

// A date and time given as its exact ISO text ("2024-01-31T12:34:56.1234567",
// with " +09:00" for an offset): every digit a QDateTime would lose kept.
bool isoText(const QVariant &value, qint64 *ticks, int *offsetMinutes)
{
    if (value.typeId() != QMetaType::QString)
        return false;
    QString text = value.toString();
    // A date takes ten characters, so the separator stands at index 10. The parser is handed the
    // form with a space.
    if (text.size() > 10 && text.at(10) == QLatin1Char('T'))
        text[10] = QLatin1Char(' ');
    return dbtext::ParseDateTimeOffset(text, ticks, offsetMinutes);
}

// Takes the date and time as the QDateTime shows them in its own zone, without converting to UTC.
// Callers that need the offset store it separately.
qint64 ticksOfDateTime(const QDateTime &dt)
{
    return qint64(dbtext::DaysFromDate(dt.date())) * dbtext::TicksPerDay + ticksOfTime(dt.time());
}

// Splits the ticks into whole days and a rest, and cuts the rest to milliseconds. The zone is only
// attached to that date and time; the clock reading isn't shifted.
QDateTime dateTimeOfTicks(qint64 ticks, const QTimeZone &zone)
{
    const qint64 days = ticks / dbtext::TicksPerDay;
    const QTime time = QTime::fromMSecsSinceStartOfDay(int((ticks - days * dbtext::TicksPerDay) / 10000));
    return QDateTime(dbtext::DateFromDays(qint32(days)), time, zone);
}

// Copies the first three fields in the byte order of the machine. On a little-endian one a UUID
// starting 00112233-4455 is stored as 33 22 11 00 55 44. guidOf is the exact reverse, and the two
// have to stay in step.
void guidBytes(const QUuid &u, uchar *out)
{
    std::memcpy(out, &u.data1, 4);
    std::memcpy(out + 4, &u.data2, 2);
    std::memcpy(out + 6, &u.data3, 2);
    std::memcpy(out + 8, u.data4, 8);
}

QUuid guidOf(const uchar *b)
{
    QUuid u;
    std::memcpy(&u.data1, b, 4);
    std::memcpy(&u.data2, b + 4, 2);
    std::memcpy(&u.data3, b + 6, 2);
    std::memcpy(u.data4, b + 8, 8);
    return u;
}

} // namespace

TDBResultSet::TDBResultSet(const QList<TDBColumnDef> &columns)
    : m_defs(columns)
{
    m_columns.reserve(size_t(columns.size()));
    for (const TDBColumnDef &def : columns) {
        auto d = std::make_unique<ColumnData>();
        d->storage = def.storage;
        d->scale = def.scale;
        d->width = widthOf(def.storage);
        // A variable-length column gets an offset of 0 before any cell, so that the first cell has
        // a start.
        if (isVariable(def.storage))
            d->values.push<quint32>(0);
        m_columns.push_back(std::move(d));
    }
}

TDBResultSet::~TDBResultSet() = default;

// Ignores case and returns the first match, so with duplicate column names the later ones are
// reachable by index only.
int TDBResultSet::IndexOf(const QString &name) const
{
    for (int i = 0; i < m_defs.size(); ++i) {
        if (m_defs.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Without an order list every stored row is visible and position equals id. With one, m_rows also
// counts deleted and unplaced records, so the length of the list is the visible count.
qint64 TDBResultSet::RecordCount() const
{
    return m_hasOrder ? qint64(m_order.size()) : m_rows;
}

TRecordId TDBResultSet::RecordId(qint64 position) const
{
    if (position < 0 || position >= RecordCount())
        return -1;
    return m_hasOrder ? TRecordId(m_order[size_t(position)]) : position;
}

// The reverse of RecordId, through a map built on the first call after the order changed. Although
// const, the method writes that cache. Returns -1 for an unknown id and for a record that isn't in
// the order.
qint64 TDBResultSet::PositionOf(TRecordId id) const
{
    if (id < 0 || id >= m_rows)
        return -1;
    if (!m_hasOrder)
        return id;
    if (!m_positionsValid) {
        // Records missing from the order keep UINT32_MAX. For three rows and the order {2, 0} the
        // map becomes {1, UINT32_MAX, 0}, so record 1 has no position.
        m_positions.assign(size_t(m_rows), UINT32_MAX);
        for (size_t i = 0; i < m_order.size(); ++i)
            m_positions[m_order[i]] = quint32(i);
        m_positionsValid = true;
    }
    // A record made since the map was built has no position yet.
    if (size_t(id) >= m_positions.size())
        return -1;
    const quint32 p = m_positions[size_t(id)];
    return p == UINT32_MAX ? -1 : qint64(p);
}

// An edited cell answers from its edit, where an invalid QVariant stands for null; the others
// answer from the null bits.
bool TDBResultSet::IsNull(int column, TRecordId id) const
{
    const ColumnData &d = data(column);
    if (!d.edits.isEmpty()) {
        const auto it = d.edits.constFind(id);
        if (it != d.edits.constEnd())
            return it->isNull();
    }
    return d.bitNull(id);
}

// Gives access to a text cell without building a QString. On true exactly one view is set: latin1
// for cells of one byte per character, wide for UTF-16. False means a null, an edited cell or
// another storage, and then Text is the way to read it. The views point into the column's own
// memory, so they must not outlive the next append.
bool TDBResultSet::TextCell(int column, TRecordId id, QStringView *wide, QLatin1StringView *latin1) const
{
    *wide = QStringView();
    *latin1 = QLatin1StringView();
    if (IsNull(column, id))
        return false;
    const ColumnData &d = data(column);
    if (d.storage != TDBStorage::Text || (!d.edits.isEmpty() && d.edits.contains(id)))
        return false;
    const char *p;
    qsizetype bytes;
    bool narrow;
    d.cell(id, &p, &bytes, &narrow);
    // An empty cell still answers with a non-null view.
    static const char16_t none = 0;
    if (narrow)
        *latin1 = QLatin1StringView(bytes > 0 ? p : reinterpret_cast<const char *>(&none), bytes);
    else
        *wide = QStringView(bytes > 0 ? reinterpret_cast<const char16_t *>(p) : &none, bytes / 2);
    // The size of a wide cell is in bytes, so the view above got half of it: 6 bytes are 3 UTF-16
    // units.
    return true;
}

// The display form of a cell. Null gives a null QString, while an empty text cell gives an empty
// one.
QString TDBResultSet::Text(int column, TRecordId id) const
{
    if (IsNull(column, id))
        return QString();
    const ColumnData &d = data(column);
    const TDBColumnDef &def = m_defs.at(column);
    if (isVariable(d.storage)) {
        if (!d.edits.isEmpty()) {
            const auto it = d.edits.constFind(id);
            // An edit replaces the stored bytes, so it has to be looked up before the arena is
            // read. SetValue has already turned it into a QByteArray for Binary and a QString for
            // the rest.
            if (it != d.edits.constEnd()) {
                if (d.storage == TDBStorage::Binary) {
                    const QByteArray b = it->toByteArray();
                    return dbtext::FormatBinary(b.constData(), b.size());
                }
                return it->toString();
            }
        }
        const char *p;
        qsizetype bytes;
        bool narrow;
        d.cell(id, &p, &bytes, &narrow);
        if (d.storage == TDBStorage::Binary)
            return dbtext::FormatBinary(p, bytes);
        if (narrow)
            return QString::fromLatin1(p, bytes);
        return QString(reinterpret_cast<const QChar *>(p), bytes / 2);
    }
    const char *v = d.fixed(id);
    switch (d.storage) {
    case TDBStorage::Bool: return dbtext::FormatBool(*v != 0);
    case TDBStorage::UInt8: return dbtext::FormatInt(quint8(*v));
    case TDBStorage::Int16: return dbtext::FormatInt(d.values.at<qint16>(id));
    case TDBStorage::Int32: return dbtext::FormatInt(d.values.at<qint32>(id));
    case TDBStorage::Int64: return dbtext::FormatInt(d.values.at<qint64>(id));
    case TDBStorage::Float32: return dbtext::FormatSingle(d.values.at<float>(id));
    case TDBStorage::Float64: return dbtext::FormatDouble(d.values.at<double>(id));
    case TDBStorage::Decimal: return dbtext::FormatDecimal(d.values.at<qint64>(id), def.scale);
    case TDBStorage::Date: return dbtext::FormatDate(d.values.at<qint32>(id));
    case TDBStorage::Time: return dbtext::FormatTime(d.values.at<qint64>(id), def.scale);
    case TDBStorage::DateTime: return dbtext::FormatDateTime(d.values.at<qint64>(id), def.scale);
    case TDBStorage::DateTimeOffset: {
        // Reads the layout AppendDateTimeOffset writes: ticks in bytes 0 to 7, minutes in bytes 8
        // to 11.
        qint64 ticks;
        qint32 offset;
        std::memcpy(&ticks, v, 8);
        std::memcpy(&offset, v + 8, 4);
        return dbtext::FormatDateTimeOffset(ticks, offset, def.scale);
    }
    case TDBStorage::Guid: return dbtext::FormatGuid(reinterpret_cast<const uchar *>(v));
    default: break;
    }
    return QString();
}

// The cell as a typed QVariant. Small integers come as int, and both decimal storages as text so
// that no digit is lost in a double. Times are cut to milliseconds; ExactValue keeps the rest.
QVariant TDBResultSet::Value(int column, TRecordId id) const
{
    if (IsNull(column, id))
        return QVariant();
    const ColumnData &d = data(column);
    if (isVariable(d.storage)) {
        if (!d.edits.isEmpty()) {
            const auto it = d.edits.constFind(id);
            if (it != d.edits.constEnd())
                return *it;
        }
        if (d.storage == TDBStorage::Binary)
            return AsBytes(column, id);
        return Text(column, id);
    }
    const char *v = d.fixed(id);
    switch (d.storage) {
    case TDBStorage::Bool: return bool(*v != 0);
    case TDBStorage::UInt8: return int(quint8(*v));
    case TDBStorage::Int16: return int(d.values.at<qint16>(id));
    case TDBStorage::Int32: return int(d.values.at<qint32>(id));
    case TDBStorage::Int64: return qlonglong(d.values.at<qint64>(id));
    case TDBStorage::Float32: return double(d.values.at<float>(id));
    case TDBStorage::Float64: return d.values.at<double>(id);
    case TDBStorage::Decimal: {
        // Exact digits without the date/number formats of the text form.
        return dbtext::FormatDecimal(d.values.at<qint64>(id), m_defs.at(column).scale);
    }
    case TDBStorage::Date: return dbtext::DateFromDays(d.values.at<qint32>(id));
    case TDBStorage::Time: return QTime::fromMSecsSinceStartOfDay(int(d.values.at<qint64>(id) / 10000));
    // UTC is only a label here: it has no daylight saving gaps, so each stored clock reading
    // exists in it.
    case TDBStorage::DateTime: return dateTimeOfTicks(d.values.at<qint64>(id), QTimeZone::utc());
    case TDBStorage::DateTimeOffset: {
        qint64 ticks;
        qint32 offset;
        std::memcpy(&ticks, v, 8);
        std::memcpy(&offset, v + 8, 4);
        // The offset is kept in minutes and QTimeZone wants seconds: 540 becomes 32400 for +09:00.
        return dateTimeOfTicks(ticks, QTimeZone(offset * 60));
    }
    case TDBStorage::Guid: return guidOf(reinterpret_cast<const uchar *>(v));
    default: break;
    }
    return QVariant();
}

// Like Value, but times come as ISO text with seven fraction digits, since QTime and QDateTime
// stop at milliseconds. AppendValue parses such text back to the same ticks, which makes this the
// form for carrying a cell over unchanged.
QVariant TDBResultSet::ExactValue(int column, TRecordId id) const
{
    if (IsNull(column, id))
        return QVariant();
    switch (data(column).storage) {
    case TDBStorage::Time: return dbtext::IsoTime(Ticks(column, id), 7);
    case TDBStorage::DateTime: return dbtext::IsoDateTime(Ticks(column, id), 7);
    case TDBStorage::DateTimeOffset: return dbtext::IsoDateTimeOffset(Ticks(column, id), OffsetMinutes(column, id), 7);
    default: return Value(column, id);
    }
}

// Null gives 0, so a caller who must tell them apart needs IsNull. Dates come as day numbers and
// times as ticks.
qint64 TDBResultSet::AsInt64(int column, TRecordId id) const
{
    if (IsNull(column, id))
        return 0;
    const ColumnData &d = data(column);
    switch (d.storage) {
    case TDBStorage::Bool: return *d.fixed(id) != 0;
    case TDBStorage::UInt8: return quint8(*d.fixed(id));
    case TDBStorage::Int16: return d.values.at<qint16>(id);
    case TDBStorage::Int32: return d.values.at<qint32>(id);
    case TDBStorage::Int64: return d.values.at<qint64>(id);
    case TDBStorage::Float32:
    case TDBStorage::Float64: return qint64(std::llround(AsDouble(column, id)));
    // Integer division drops the fraction while the floating types above round: 19.99 is 19 from a
    // Decimal of scale 2 (1999 / 100) but 20 from a Float64.
    case TDBStorage::Decimal: return d.values.at<qint64>(id) / pow10(m_defs.at(column).scale);
    case TDBStorage::Date: return d.values.at<qint32>(id);
    case TDBStorage::Time:
    case TDBStorage::DateTime:
    case TDBStorage::DateTimeOffset: return Ticks(column, id);
    default: {
        const QString s = Text(column, id).trimmed();
        bool ok = false;
        const qint64 v = s.toLongLong(&ok);
        if (ok)
            return v;
        return qint64(std::llround(s.toDouble()));
    }
    }
}

double TDBResultSet::AsDouble(int column, TRecordId id) const
{
    if (IsNull(column, id))
        return 0;
    const ColumnData &d = data(column);
    switch (d.storage) {
    case TDBStorage::Float32: return d.values.at<float>(id);
    case TDBStorage::Float64: return d.values.at<double>(id);
    case TDBStorage::Decimal: return double(d.values.at<qint64>(id)) / double(pow10(m_defs.at(column).scale));
    case TDBStorage::Text:
    case TDBStorage::BigDecimal: return Text(column, id).trimmed().toDouble();
    // AsInt64 calls back into this method only for the two float storages, which are handled
    // above, so the calls can't go round in circles.
    default: return double(AsInt64(column, id));
    }
}

bool TDBResultSet::AsBool(int column, TRecordId id) const
{
    if (IsNull(column, id))
        return false;
    const ColumnData &d = data(column);
    if (d.storage == TDBStorage::Text) {
        const QString s = Text(column, id).trimmed();
        // Text is true when it says "true" in any case or is an integer other than zero, so "yes"
        // gives false.
        return s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s.toLongLong() != 0;
    }
    // Floats and decimals are compared before any conversion to an integer, which would turn 0.3
    // into 0 and thus false.
    if (d.storage == TDBStorage::Float32 || d.storage == TDBStorage::Float64)
        return AsDouble(column, id) != 0;
    if (d.storage == TDBStorage::Decimal)
        return d.values.at<qint64>(id) != 0;
    return AsInt64(column, id) != 0;
}

// Binary cells come as stored and a Guid as its 16 bytes in stored order. Everything else is the
// display text in UTF-8.
QByteArray TDBResultSet::AsBytes(int column, TRecordId id) const
{
    if (IsNull(column, id))
        return QByteArray();
    const ColumnData &d = data(column);
    if (d.storage == TDBStorage::Binary) {
        if (!d.edits.isEmpty()) {
            const auto it = d.edits.constFind(id);
            if (it != d.edits.constEnd())
                return it->toByteArray();
        }
        const char *p;
        qsizetype bytes;
        bool narrow;
        d.cell(id, &p, &bytes, &narrow);
        return QByteArray(p, bytes);
    }
    if (d.storage == TDBStorage::Guid)
        return QByteArray(d.fixed(id), 16);
    return Text(column, id).toUtf8();
}

// The unscaled integer behind a Decimal: 12.34 at scale 2 is 1234. Null and other storages give 0.
qint64 TDBResultSet::ScaledDecimal(int column, TRecordId id) const
{
    const ColumnData &d = data(column);
    return d.storage == TDBStorage::Decimal && !IsNull(column, id) ? d.values.at<qint64>(id) : 0;
}

// For a DateTimeOffset these are the ticks of the local clock reading, without the offset applied.
// A Date counts as its midnight.
qint64 TDBResultSet::Ticks(int column, TRecordId id) const
{
    const ColumnData &d = data(column);
    if (IsNull(column, id))
        return 0;
    switch (d.storage) {
    case TDBStorage::Time:
    case TDBStorage::DateTime: return d.values.at<qint64>(id);
    case TDBStorage::DateTimeOffset: {
        qint64 ticks;
        std::memcpy(&ticks, d.fixed(id), 8);
        return ticks;
    }
    case TDBStorage::Date: return qint64(d.values.at<qint32>(id)) * dbtext::TicksPerDay;
    default: return 0;
    }
}

qint32 TDBResultSet::Days(int column, TRecordId id) const
{
    const ColumnData &d = data(column);
    if (IsNull(column, id))
        return 0;
    if (d.storage == TDBStorage::Date)
        return d.values.at<qint32>(id);
    return qint32(Ticks(column, id) / dbtext::TicksPerDay);
}

int TDBResultSet::OffsetMinutes(int column, TRecordId id) const
{
    const ColumnData &d = data(column);
    if (d.storage != TDBStorage::DateTimeOffset || IsNull(column, id))
        return 0;
    qint32 offset;
    std::memcpy(&offset, d.fixed(id) + 8, 4);
    return offset;
}

// --- filling -----------------------------------------------------------------

void TDBResultSet::AppendNull(int column)
{
    ColumnData &d = data(column);
    // The row number has to be taken before the cell is added, because adding it raises the count.
    const qint64 row = d.count();
    if (isVariable(d.storage))
        d.endCell(true);
    else
        std::memset(d.values.grow(d.width), 0, size_t(d.width));
    d.setNull(row, true);
}

void TDBResultSet::AppendBool(int column, bool value)
{
    ColumnData &d = data(column);
    if (d.storage == TDBStorage::Bool)
        d.values.push<quint8>(value ? 1 : 0);
    else
        AppendInt(column, value ? 1 : 0);
}

// Narrow storages keep the low bits without a range check, so 300 in a UInt8 column is stored as
// 44. A Decimal is scaled up: 5 at scale 2 becomes 500. The storages left to AppendValue are ones
// it doesn't send back here.
void TDBResultSet::AppendInt(int column, qint64 value)
{
    ColumnData &d = data(column);
    switch (d.storage) {
    case TDBStorage::Bool: d.values.push<quint8>(value != 0); break;
    case TDBStorage::UInt8: d.values.push<quint8>(quint8(value)); break;
    case TDBStorage::Int16: d.values.push<qint16>(qint16(value)); break;
    case TDBStorage::Int32: d.values.push<qint32>(qint32(value)); break;
    case TDBStorage::Int64: d.values.push<qint64>(value); break;
    case TDBStorage::Float32: d.values.push<float>(float(value)); break;
    case TDBStorage::Float64: d.values.push<double>(double(value)); break;
    case TDBStorage::Decimal: d.values.push<qint64>(value * pow10(d.scale)); break;
    default: AppendValue(column, QVariant(qlonglong(value))); break;
    }
}

void TDBResultSet::AppendDouble(int column, double value)
{
    ColumnData &d = data(column);
    switch (d.storage) {
    case TDBStorage::Float32: d.values.push<float>(float(value)); break;
    case TDBStorage::Float64: d.values.push<double>(value); break;
    // Rounds to the nearest unit of the column's scale: 1.5 at scale 2 is stored as 150.
    case TDBStorage::Decimal: d.values.push<qint64>(qint64(std::llround(value * double(pow10(d.scale))))); break;
    default: AppendValue(column, QVariant(value)); break;
    }
}

// Pushes eight bytes without looking at the storage, so the column must be a Decimal and the
// number already at its scale: 12.50 at scale 2 arrives as 1250.
void TDBResultSet::AppendScaled(int column, qint64 scaled)
{
    data(column).values.push<qint64>(scaled);
}

bool TDBResultSet::AppendDecimalText(int column, const char *text, qsizetype size)
{
    ColumnData &d = data(column);
    if (d.storage == TDBStorage::Decimal) {
        qint64 v;
        // Text that doesn't parse still adds a cell, a null one, so that this column stays as long
        // as the others. The false result tells the caller.
        if (!dbtext::ParseDecimal(text, size, d.scale, &v)) {
            AppendNull(column);
            return false;
        }
        d.values.push<qint64>(v);
        return true;
    }
    // Exact digits of a wide decimal, normalised to a leading "0" before ".".
    while (size > 0 && text[0] == ' ') {
        ++text;
        --size;
    }
    const bool neg = size > 0 && text[0] == '-';
    if (neg) {
        ++text;
        --size;
    }
    // Reserves the longest outcome, a sign and a "0" added to the remaining digits, and gives back
    // what wasn't used. For "-.5" all 4 bytes are used by "-0.5"; for "12.5" 6 are reserved and 2
    // returned. The surplus must go before endCell, or it would become part of the cell.
    char *p = d.arena.grow(size + 2);
    qsizetype n = 0;
    if (neg)
        p[n++] = '-';
    if (size > 0 && text[0] == '.')
        p[n++] = '0';
    std::memcpy(p + n, text, size_t(size));
    n += size;
    d.arena.resize(d.arena.size() - (size + 2) + n);
    d.endCell(true);
    return true;
}

// In any storage but Date the day becomes its midnight in ticks.
void TDBResultSet::AppendDays(int column, qint32 days)
{
    ColumnData &d = data(column);
    if (d.storage == TDBStorage::Date)
        d.values.push<qint32>(days);
    else
        AppendTicks(column, qint64(days) * dbtext::TicksPerDay);
}

// Cuts the ticks to whole days for a Date and uses offset 0 for a DateTimeOffset. The default
// pushes eight bytes, which fits Time and DateTime.
void TDBResultSet::AppendTicks(int column, qint64 ticks)
{
    ColumnData &d = data(column);
    switch (d.storage) {
    case TDBStorage::Date: d.values.push<qint32>(qint32(ticks / dbtext::TicksPerDay)); break;
    case TDBStorage::DateTimeOffset: AppendDateTimeOffset(column, ticks, 0); break;
    default: d.values.push<qint64>(ticks); break;
    }
}

void TDBResultSet::AppendDateTimeOffset(int column, qint64 localTicks, int offsetMinutes)
{
    ColumnData &d = data(column);
    char *p = d.values.grow(16);
    const qint32 offset = offsetMinutes;
    std::memcpy(p, &localTicks, 8);
    std::memcpy(p + 8, &offset, 4);
    // Clearing the padding gives equal values equal bytes and leaves no stale memory in the cell.
    std::memset(p + 12, 0, 4);
}

void TDBResultSet::AppendGuid(int column, const uchar *bytes)
{
    std::memcpy(data(column).values.grow(16), bytes, 16);
}

void TDBResultSet::appendTextOther(int column, const char16_t *text, qsizetype size)
{
    ColumnData &d = data(column);
    // The size counts UTF-16 units, so a Binary cell takes twice as many bytes, exactly as they
    // lie in memory.
    if (d.storage == TDBStorage::Binary)
        AppendBytes(column, text, size * 2);
    else
        AppendValue(column, QString::fromUtf16(text, size));
}

void TDBResultSet::appendUtf8Other(int column, const char *text, qsizetype size)
{
    const QString s = QString::fromUtf8(text, size);
    AppendText(column, reinterpret_cast<const char16_t *>(s.utf16()), s.size());
}

// Switches the offset table from 32-bit to 64-bit entries. An entry packs an offset with a flag
// for one-byte text, and the flag sits at a different bit in each form, so the two parts are
// separated and joined again.
void TDBResultSet::ColumnData::widenOffsets()
{
    // The new table goes into the same buffer and would overwrite entries not yet read, hence the
    // detour through a vector.
    std::vector<quint64> wide(size_t(values.size() / 4));
    for (size_t i = 0; i < wide.size(); ++i) {
        const quint32 v = values.at<quint32>(qsizetype(i));
        wide[i] = quint64(v & dbstore_p::OffsetMask32) | ((v & dbstore_p::NarrowFlag32) ? NarrowFlag : 0);
    }
    values.resize(0);
    std::memcpy(values.grow(qsizetype(wide.size()) * 8), wide.data(), wide.size() * 8);
    width = 8;
}

void TDBResultSet::ColumnData::appendWide(const char16_t *text, qsizetype size)
{
    // One-byte cells can leave the arena at an odd size. From 5 bytes a padding byte moves the
    // start to 6, since TextCell and Text read these cells through char16_t and QChar pointers.
    if (arena.size() & 1)
        arena.grow(1); // UTF-16 cells start on an even offset
    std::memcpy(arena.grow(size * 2), text, size_t(size) * 2);
    endCell(false);
}

void TDBResultSet::AppendLatin1(int column, const char *text, qsizetype size)
{
    ColumnData &d = data(column);
    // Text and BigDecimal both keep one-byte characters in the arena; other storages have to parse
    // the value.
    if (d.storage != TDBStorage::Text && d.storage != TDBStorage::BigDecimal) {
        AppendValue(column, QString::fromLatin1(text, size));
        return;
    }
    if (size > 0)
        std::memcpy(d.arena.grow(size), text, size_t(size));
    d.endCell(true);
}

void TDBResultSet::AppendBytes(int column, const void *bytes, qsizetype size)
{
    ColumnData &d = data(column);
    if (d.storage != TDBStorage::Binary) {
        AppendValue(column, QByteArray(static_cast<const char *>(bytes), size));
        return;
    }
    // An empty value may come with no buffer at all; memcpy must not see it.
    if (size > 0)
        std::memcpy(d.arena.grow(size), bytes, size_t(size));
    d.endCell(true);
}

// Converts a value to the column's storage and appends exactly one cell. The type of the value
// decides the route, so that exact forms such as ISO text or decimal digits don't pass through a
// lossy type.
void TDBResultSet::AppendValue(int column, const QVariant &value)
{
    if (value.isNull()) {
        AppendNull(column);
        return;
    }
    ColumnData &d = data(column);
    switch (d.storage) {
    case TDBStorage::Bool: {
        // QVariant::toBool takes any string but "", "0" and "false" as true, so "no" would count
        // as true. Strings follow the rule of AsBool instead.
        if (value.typeId() == QMetaType::QString) {
            const QString s = value.toString().trimmed();
            d.values.push<quint8>(s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s.toLongLong() != 0);
        } else {
            d.values.push<quint8>(value.toBool());
        }
        break;
    }
    case TDBStorage::UInt8:
    case TDBStorage::Int16:
    case TDBStorage::Int32:
    case TDBStorage::Int64: AppendInt(column, value.toLongLong()); break;
    case TDBStorage::Float32:
    case TDBStorage::Float64: AppendDouble(column, value.toDouble()); break;
    case TDBStorage::Decimal:
    case TDBStorage::BigDecimal: {
        // Doubles are rounded and integers scaled directly for a Decimal. Everything else, and
        // every value for a BigDecimal, goes through its text, which keeps all digits.
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            if (d.storage == TDBStorage::Decimal) {
                AppendDouble(column, value.toDouble());
                break;
            }
        } else if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) {
            if (d.storage == TDBStorage::Decimal) {
                AppendInt(column, value.toLongLong());
                break;
            }
        }
        const QByteArray s = value.toString().toLatin1();
        AppendDecimalText(column, s.constData(), s.size());
        break;
    }
    case TDBStorage::Date:
        AppendDays(column, dbtext::DaysFromDate(value.typeId() == QMetaType::QDateTime ? value.toDateTime().date()
                                                                                       : value.toDate()));
        break;
    case TDBStorage::Time: {
        qint64 ticks;
        // Text is parsed first because it can carry seven fraction digits; a QTime would cut them
        // to three.
        if (value.typeId() == QMetaType::QString && dbtext::ParseTime(value.toString(), &ticks)) {
            AppendTicks(column, ticks);
            break;
        }
        AppendTicks(column,
                    ticksOfTime(value.typeId() == QMetaType::QDateTime ? value.toDateTime().time() : value.toTime()));
        break;
    }
    case TDBStorage::DateTime: {
        qint64 ticks;
        int offset;
        // A DateTime has no room for an offset, so text is taken directly only at offset 0. Other
        // values go through QDateTime, and a plain date becomes its midnight.
        if (isoText(value, &ticks, &offset) && offset == 0) {
            AppendTicks(column, ticks);
            break;
        }
        const QDateTime dt =
            value.typeId() == QMetaType::QDate ? QDateTime(value.toDate(), QTime(0, 0)) : value.toDateTime();
        AppendTicks(column, ticksOfDateTime(dt));
        break;
    }
    case TDBStorage::DateTimeOffset: {
        qint64 ticks;
        int offset;
        if (isoText(value, &ticks, &offset)) {
            AppendDateTimeOffset(column, ticks, offset);
            break;
        }
        const QDateTime dt = value.toDateTime();
        // offsetFromUtc is in seconds and the cell holds minutes: 32400 becomes 540.
        AppendDateTimeOffset(column, ticksOfDateTime(dt), dt.offsetFromUtc() / 60);
        break;
    }
    case TDBStorage::Guid: {
        uchar b[16];
        guidBytes(value.typeId() == QMetaType::QUuid ? value.toUuid() : QUuid(value.toString()), b);
        AppendGuid(column, b);
        break;
    }
    case TDBStorage::Text: {
        const QString s = value.toString();
        AppendText(column, reinterpret_cast<const char16_t *>(s.utf16()), s.size());
        break;
    }
    case TDBStorage::Binary: {
        const QByteArray b = value.toByteArray();
        AppendBytes(column, b.constData(), b.size());
        break;
    }
    }
}

// --- editing -----------------------------------------------------------------

void TDBResultSet::materializeOrder()
{
    if (m_hasOrder)
        return;
    // Starts as the identity, so positions don't change by making the list. Entries are 32 bits
    // wide, which saves half the memory of full ids.
    m_order.resize(size_t(m_rows));
    for (qint64 i = 0; i < m_rows; ++i)
        m_order[size_t(i)] = quint32(i);
    m_hasOrder = true;
}

// The new cells go to the end of each column and only the order list places the record. With three
// rows, inserting at 1 returns id 3 and the order {0, 3, 1, 2}. A position out of range is moved
// to the nearest end.
TRecordId TDBResultSet::InsertRecord(qint64 position)
{
    // Must come before m_rows goes up, or the identity list would already contain the new record
    // and the insert would list it twice.
    materializeOrder();
    position = qBound<qint64>(0, position, qint64(m_order.size()));
    for (int c = 0; c < ColumnCount(); ++c)
        AppendNull(c);
    const TRecordId id = m_rows++;
    m_order.insert(m_order.begin() + position, quint32(id));
    m_positionsValid = false;
    return id;
}

// Takes the record out of the order only. Its cells and id stay valid, so PlaceRecords can put it
// back.
void TDBResultSet::DeleteRecord(qint64 position)
{
    if (position < 0 || position >= RecordCount())
        return;
    materializeOrder();
    m_order.erase(m_order.begin() + position);
    m_positionsValid = false;
}

// Creates a record with null cells that isn't visible until PlaceRecords lists it. No position
// changes, so the position map stays valid and PositionOf answers -1 for the id. The order list
// must exist first, or the record would show up at the end by itself.
TRecordId TDBResultSet::NewRecord()
{
    materializeOrder();
    for (int c = 0; c < ColumnCount(); ++c)
        AppendNull(c);
    return m_rows++;
}

// Puts the ids into the order as one block before position, in the given sequence. Ids that don't
// exist are skipped, but ids already listed aren't detected, so the caller must pass only unplaced
// ones.
void TDBResultSet::PlaceRecords(qint64 position, const std::vector<TRecordId> &ids)
{
    if (ids.empty())
        return;
    materializeOrder();
    position = qBound<qint64>(0, position, qint64(m_order.size()));
    std::vector<quint32> rows;
    rows.reserve(ids.size());
    for (TRecordId id : ids) {
        if (id >= 0 && id < m_rows)
            rows.push_back(quint32(id));
    }
    m_order.insert(m_order.begin() + position, rows.begin(), rows.end());
    m_positionsValid = false;
}

// All positions refer to the order before the call, so the caller needn't adjust them for each
// other. Duplicates and positions out of range are dropped.
void TDBResultSet::DeleteRecords(std::vector<qint64> positions)
{
    const qint64 count = RecordCount();
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    positions.erase(
        std::remove_if(positions.begin(), positions.end(), [count](qint64 p) { return p < 0 || p >= count; }),
        positions.end());
    if (positions.empty())
        return;
    materializeOrder();
    // Closes the gaps in a single pass, which needs the positions sorted. For the order {5, 6, 7,
    // 8} and positions {0, 2}, 6 and 8 move to the front and the list is cut to {6, 8}.
    size_t out = size_t(positions.front());
    size_t next = 0;
    for (size_t in = out; in < m_order.size(); ++in) {
        if (next < positions.size() && qint64(in) == positions[next]) {
            ++next;
            continue;
        }
        m_order[out++] = m_order[in];
    }
    m_order.resize(out);
    m_positionsValid = false;
}

void TDBResultSet::SetValue(int column, TRecordId id, const QVariant &value)
{
    if (id < 0 || id >= m_rows)
        return;
    ColumnData &d = data(column);
    if (isVariable(d.storage)) {
        QVariant v;
        if (!value.isNull())
            v = d.storage == TDBStorage::Binary ? QVariant(value.toByteArray()) : QVariant(value.toString());
        // Variable cells lie back to back in the arena, so a longer value couldn't be written in
        // place. The hash holds it and the stored bytes remain unused.
        d.edits.insert(id, v);
        d.setNull(id, value.isNull());
        return;
    }
    // Convert through a one-cell scratch store of the same column type.
    TDBResultSet scratch({m_defs.at(column)});
    // The scratch column has the same scale and conversion rules as filling, so an edited cell
    // matches an appended one byte for byte. Decimal text that doesn't parse ends up null here
    // too.
    scratch.AppendValue(0, value);
    const ColumnData &s = scratch.data(0);
    std::memcpy(d.fixed(id), s.fixed(0), size_t(d.width));
    d.setNull(id, s.bitNull(0));
}

// Uses the same column index in both stores. Fixed cells are copied as raw bytes, so storage and
// scale must agree: 1250 is 12.50 at scale 2 but 1.250 at scale 3. The row count isn't touched.
void TDBResultSet::AppendCopy(int column, const TDBResultSet &from, TRecordId fromId)
{
    ColumnData &d = data(column);
    if (from.IsNull(column, fromId)) {
        AppendNull(column);
        return;
    }
    if (isVariable(d.storage)) {
        AppendValue(column, from.Value(column, fromId));
        return;
    }
    const ColumnData &s = from.data(column);
    std::memcpy(d.values.grow(d.width), s.fixed(fromId), size_t(d.width));
}

void TDBResultSet::CopyValue(int column, TRecordId id, const TDBResultSet &from, TRecordId fromId)
{
    if (id < 0 || id >= m_rows)
        return;
    ColumnData &d = data(column);
    const bool null = from.IsNull(column, fromId);
    if (isVariable(d.storage)) {
        SetValue(column, id, null ? QVariant() : from.Value(column, fromId));
        return;
    }
    // For a null the old bytes stay in place; readers look at the null bit first and don't reach
    // them.
    if (!null)
        std::memcpy(d.fixed(id), from.data(column).fixed(fromId), size_t(d.width));
    d.setNull(id, null);
}

// Counts what the buffers have allocated rather than what they use. The order list and position
// map take 4 bytes per entry.
qint64 TDBResultSet::MemoryUsage() const
{
    qint64 total = qint64(sizeof(*this)) + qint64(m_order.capacity() + m_positions.capacity()) * 4;
    for (const auto &c : m_columns)
        total += qint64(sizeof(ColumnData)) + c->values.allocated() + c->arena.allocated() + c->nulls.allocated();
    return total;
}
