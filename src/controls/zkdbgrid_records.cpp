/*
 * Turns the records of a copy into one block of bytes, reads such a block back into a result set,
 * and passes it through the clipboard beside the text. The writer puts the header in its
 * constructor, the cells in Append and the trailer in Finish; ReadCopiedRecords checks the trailer
 * first and then takes everything else in the order it was written. Nothing in the block marks
 * where a cell begins, so both sides must agree on each width and on the order. A failed read
 * sticks in the Reader, and the whole block is then given up instead of yielding part of the
 * records.
 */
#include "controls/zkdbgrid_records.h"

#include "platform/db/dbquery.h"

#include <QClipboard>
#include <QHashFunctions>
#include <QGuiApplication>
#include <QMimeData>
#include <QUuid>

#include <cstring>

// The data: a header (a mark, the version, the columns), then per record
// and column a NULL mark and, for a value, its bytes as the column's storage
// keeps it, and at the end the number of records and what ties the data to
// the text copied with it (of fixed size, so the data is written in one
// pass). Numbers are written in the machine's own byte order: the data
// never leaves the machine it was copied on.
namespace {

const QByteArray Mark = QByteArrayLiteral("ZKRECORDS");
// ReadCopiedRecords takes this number alone, so raise it with any change to the layout; otherwise
// blocks of the old layout would be read with the new widths.
constexpr quint32 Version = 1;
// The record count and the digest.
constexpr qsizetype TrailerSize = 8 + 24;

// What ties the data to its text: the text's length and two hashes of it
// under different seeds. It tells one copy's text from another's; it need
// not stand against a text made to match it.
QByteArray digestOf(const QString &text)
{
    const size_t bytes = size_t(text.size()) * sizeof(char16_t);
    // Three numbers of 8 bytes make the 24 bytes that TrailerSize and ReadCopiedRecords count on;
    // another part here means changing both.
    const quint64 parts[] = {quint64(text.size()), quint64(qHashBits(text.utf16(), bytes, 0x5a4b5245)),
                             quint64(qHashBits(text.utf16(), bytes, 0x434f5244))};
    return QByteArray(reinterpret_cast<const char *>(parts), sizeof parts);
}

// Copies the value's raw bytes, so T must be a plain number. Callers name T to fix the width:
// put<quint8>(out, 1) adds one byte, where a deduced int would add four.
template<typename T>
void put(QByteArray &out, T value)
{
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

// Puts the size in front as 8 bytes, which lets Reader::bytes find the end; empty data is just a
// size of 0.
void putBytes(QByteArray &out, const char *data, qsizetype size)
{
    put<qint64>(out, size);
    out.append(data, size);
}

// The size counts bytes, not characters: "ab" is written as the size 4 and then 4 bytes. A null
// text and an empty one come out the same.
void putText(QByteArray &out, const QString &text)
{
    putBytes(out, reinterpret_cast<const char *>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
}

// Reads what put wrote; any read past the end fails the whole.
class Reader
{
public:
    // Reads data up to `end`.
    Reader(const QByteArray &data, qsizetype end)
        : m_data(data)
        , m_end(end)
    {
    }
    bool ok() const { return m_ok; }
    // Tells whether the reads used up the data exactly; bytes left over mean that the header and
    // the cells do not belong together.
    bool atEnd() const { return m_pos == m_end; }
    // After a failure this returns zero and leaves the position alone, so a caller may read
    // several values in a row and test ok() once.
    template<typename T>
    T get()
    {
        T value{};
        if (!take(sizeof value))
            return value;
        // take has already moved past the value, hence the step back by its size. The copy by
        // memcpy is needed because a value can start at any address in the block.
        std::memcpy(&value, m_data.constData() + m_pos - qsizetype(sizeof value), sizeof value);
        return value;
    }
    // The next bytes: their start and size.
    const char *bytes(qsizetype *size)
    {
        const qint64 n = get<qint64>();
        // A negative size must be refused here: take would find it smaller than what is left and
        // move the position backwards.
        if (!m_ok || n < 0 || !take(n)) {
            *size = 0;
            m_ok = false;
            return nullptr;
        }
        *size = qsizetype(n);
        return m_data.constData() + m_pos - n;
    }
    QString text()
    {
        qsizetype size = 0;
        const char *p = bytes(&size);
        // An empty text passes, since bytes gives a real pointer with size 0 for it; a null
        // pointer means a failed read. An odd size cannot be whole UTF-16 units.
        if (!p || size % 2 != 0) {
            m_ok = false;
            return {};
        }
        return QString(reinterpret_cast<const QChar *>(p), size / 2);
    }

private:
    bool take(qint64 n)
    {
        // Compares with what is left instead of adding n to the position, so a huge n from damaged
        // data cannot overflow the sum.
        if (!m_ok || n > m_end - m_pos) {
            m_ok = false;
            return false;
        }
        m_pos += qsizetype(n);
        return true;
    }

    // Kept by reference, and bytes() returns pointers into it: the array must outlive the reader
    // and stay unchanged meanwhile.
    const QByteArray &m_data;
    qsizetype m_end;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

// Counts on Binary having the highest number of the storage kinds; a kind numbered above it is
// refused until this test changes.
bool validStorage(quint8 storage)
{
    return storage <= quint8(TDBStorage::Binary);
}

} // namespace

QString RecordsMimeType()
{
    return QStringLiteral("application/x-zekalon-records");
}

// The number of records only sizes the buffer, at 12 bytes a cell plus 4096 and at most 2^28: 1000
// records of 10 columns reserve 124096 bytes. The count that Finish writes comes from the
// EndRecord calls, so a wrong estimate does no harm to the data.
TCopiedRecordsWriter::TCopiedRecordsWriter(const QList<TDBColumnDef> &columns, qint64 records)
{
    // Room for the usual record (a short value a cell) at once: the data is
    // never moved while it grows.
    m_data.reserve(qsizetype(qMin<qint64>(records * columns.size() * 12 + 4096, qint64(1) << 28)));
    putBytes(m_data, Mark.constData(), Mark.size());
    put<quint32>(m_data, Version);
    put<quint32>(m_data, quint32(columns.size()));
    for (const TDBColumnDef &c : columns) {
        putText(m_data, c.name);
        putText(m_data, c.typeName);
        put<quint8>(m_data, quint8(c.fieldType));
        put<quint8>(m_data, quint8(c.storage));
        put<qint32>(m_data, c.size);
        put<qint32>(m_data, c.precision);
        put<qint32>(m_data, c.scale);
    }
}

// Writes 1 for NULL with nothing after it, or 0 and then the value. The layout follows the storage
// of the store's column, while the reader goes by the definition given to the constructor, so the
// two must have the same storage.
void TCopiedRecordsWriter::Append(const TDBResultSet &store, int column, TRecordId record)
{
    if (store.IsNull(column, record)) {
        put<quint8>(m_data, 1);
        return;
    }
    put<quint8>(m_data, 0);
    switch (store.Column(column).storage) {
    case TDBStorage::Bool: put<quint8>(m_data, store.AsBool(column, record) ? 1 : 0); break;
    // Whole numbers of every width travel as 8 bytes, and both float kinds below as a double; the
    // storage kind in the header tells the reading store which one to keep.
    case TDBStorage::UInt8:
    case TDBStorage::Int16:
    case TDBStorage::Int32:
    case TDBStorage::Int64: put<qint64>(m_data, store.AsInt64(column, record)); break;
    case TDBStorage::Float32:
    case TDBStorage::Float64: put<double>(m_data, store.AsDouble(column, record)); break;
    // The number goes without its decimal point, as 1234 for 12.34 at scale 2; the scale is in the
    // header.
    case TDBStorage::Decimal: put<qint64>(m_data, store.ScaledDecimal(column, record)); break;
    case TDBStorage::Date: put<qint32>(m_data, store.Days(column, record)); break;
    case TDBStorage::Time:
    case TDBStorage::DateTime: put<qint64>(m_data, store.Ticks(column, record)); break;
    case TDBStorage::DateTimeOffset:
        put<qint64>(m_data, store.Ticks(column, record));
        put<qint32>(m_data, store.OffsetMinutes(column, record));
        break;
    case TDBStorage::Guid: {
        const QByteArray bytes = store.Value(column, record).toUuid().toRfc4122();
        // No size is written for a GUID, so it must be exactly 16 bytes or each later read would
        // be out of step.
        m_data.append(bytes.leftJustified(16, '\0', true));
        break;
    }
    case TDBStorage::Binary: {
        const QByteArray bytes = store.AsBytes(column, record);
        putBytes(m_data, bytes.constData(), bytes.size());
        break;
    }
    case TDBStorage::BigDecimal:
    case TDBStorage::Text: {
        QStringView wide;
        QLatin1StringView latin1;
        // When TextCell succeeds, one of the two views holds the text, and a null wide view means
        // it is the Latin-1 one. Otherwise the text is fetched as a string; all three ways write
        // the same layout.
        if (store.TextCell(column, record, &wide, &latin1)) {
            if (wide.isNull()) {
                // One byte a character in the store; two on the clipboard.
                put<qint64>(m_data, latin1.size() * qint64(sizeof(char16_t)));
                // The step through uchar keeps a byte such as 0xE9 at U+00E9; a signed char would
                // be extended to 0xFFE9.
                for (const char c : latin1)
                    put<char16_t>(m_data, char16_t(uchar(c)));
            } else {
                putBytes(m_data, reinterpret_cast<const char *>(wide.utf16()),
                         wide.size() * qsizetype(sizeof(char16_t)));
            }
        } else {
            putText(m_data, store.Text(column, record));
        }
        break;
    }
    }
}

QByteArray TCopiedRecordsWriter::Finish(const QString &text)
{
    put<qint64>(m_data, m_records);
    m_data.append(digestOf(text));
    // Moves the block out, so the writer cannot be used for a second copy.
    return std::move(m_data);
}

std::shared_ptr<TDBResultSet> ReadCopiedRecords(const QByteArray &data, const QString &text)
{
    // The size is tested first because last(24) needs that many bytes. The digest comes before any
    // parsing, so data of another copy is turned away at once.
    if (data.size() < TrailerSize || QByteArrayView(data).last(24) != digestOf(text))
        return nullptr;
    qint64 records = -1;
    std::memcpy(&records, data.constData() + data.size() - TrailerSize, sizeof records);
    // Ends the reader before the trailer, so a cell cannot take the count or the digest for its
    // value.
    Reader in(data, data.size() - TrailerSize);
    qsizetype size = 0;
    const char *mark = in.bytes(&size);
    if (!mark || QByteArrayView(mark, size) != Mark || in.get<quint32>() != Version)
        return nullptr;
    const quint32 count = in.get<quint32>();
    QList<TDBColumnDef> columns;
    // Testing ok() on each round ends the loop at the first failed read, however large a damaged
    // count is.
    for (quint32 i = 0; in.ok() && i < count; ++i) {
        TDBColumnDef c;
        c.name = in.text();
        c.typeName = in.text();
        c.fieldType = TFieldType(in.get<quint8>());
        const quint8 storage = in.get<quint8>();
        if (!validStorage(storage))
            return nullptr;
        c.storage = TDBStorage(storage);
        c.size = in.get<qint32>();
        c.precision = in.get<qint32>();
        c.scale = in.get<qint32>();
        columns << c;
    }
    if (!in.ok() || records < 0)
        return nullptr;
    auto store = std::make_shared<TDBResultSet>(columns);
    // A read that fails inside a record leaves a partly filled store, which the check after the
    // loops discards.
    for (qint64 r = 0; in.ok() && r < records; ++r) {
        for (int c = 0; in.ok() && c < columns.size(); ++c) {
            if (in.get<quint8>() != 0) {
                store->AppendNull(c);
                continue;
            }
            // Mirrors the switch in Append: a case changed there must be changed here in the same
            // way.
            switch (columns.at(c).storage) {
            case TDBStorage::Bool: store->AppendBool(c, in.get<quint8>() != 0); break;
            case TDBStorage::UInt8:
            case TDBStorage::Int16:
            case TDBStorage::Int32:
            case TDBStorage::Int64: store->AppendInt(c, in.get<qint64>()); break;
            case TDBStorage::Float32:
            case TDBStorage::Float64: store->AppendDouble(c, in.get<double>()); break;
            case TDBStorage::Decimal: store->AppendScaled(c, in.get<qint64>()); break;
            case TDBStorage::Date: store->AppendDays(c, in.get<qint32>()); break;
            case TDBStorage::Time:
            case TDBStorage::DateTime: store->AppendTicks(c, in.get<qint64>()); break;
            case TDBStorage::DateTimeOffset: {
                // Read into a variable first, because C++ does not fix the order in which
                // arguments are evaluated and the ticks come before the offset.
                const qint64 ticks = in.get<qint64>();
                store->AppendDateTimeOffset(c, ticks, in.get<qint32>());
                break;
            }
            case TDBStorage::Guid: {
                QByteArray bytes(16, '\0');
                for (char &b : bytes)
                    b = in.get<char>();
                store->AppendValue(c, QUuid::fromRfc4122(bytes));
                break;
            }
            case TDBStorage::Binary: {
                const char *p = in.bytes(&size);
                store->AppendBytes(c, p, p ? size : 0);
                break;
            }
            case TDBStorage::BigDecimal: {
                // The digits were written as UTF-16 text like any other, but the store takes them
                // as single bytes.
                const QByteArray digits = in.text().toLatin1();
                store->AppendDecimalText(c, digits.constData(), digits.size());
                break;
            }
            case TDBStorage::Text: store->AppendText(c, in.text()); break;
            }
        }
        store->EndRow();
    }
    if (!in.ok() || !in.atEnd())
        return nullptr;
    return store;
}

bool CopiedRecordsFit(const TDBResultSet &records, const TFDQuery &dataSet)
{
    // Only the pairs that exist on both sides count: five copied columns against three fields
    // compare three. Names, sizes and precision are not compared.
    const int n = qMin(records.ColumnCount(), dataSet.FieldCount());
    for (int i = 0; i < n; ++i) {
        const TDBColumnDef &from = records.Column(i);
        const TDBColumnDef &to = dataSet.Fields(i)->Def();
        if (from.storage != to.storage)
            return false;
        // A scaled number's digits are read in the field's own scale.
        if ((to.storage == TDBStorage::Decimal || to.storage == TDBStorage::BigDecimal) && from.scale != to.scale)
            return false;
    }
    return true;
}

void PutRecordsOnClipboard(const QString &text, const QByteArray &records)
{
    auto *mime = new QMimeData;
    mime->setText(text);
    mime->setData(RecordsMimeType(), records);
    // The clipboard takes ownership of the object. Both formats sit in one object, so a later copy
    // replaces them together.
    QGuiApplication::clipboard()->setMimeData(mime);
}

std::shared_ptr<TDBResultSet> ClipboardRecords(const QString &text)
{
    // The object still belongs to the clipboard, so it is read at once and not kept.
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasFormat(RecordsMimeType()))
        return nullptr;
    return ReadCopiedRecords(mime->data(RecordsMimeType()), text);
}
