/*
 * Serves one client connection of the TDS test server, from pre-login to the rollback at the end.
 * Connection::run takes whole messages from readMessage and picks a handler by packet type;
 * batches, RPCs and transaction requests are refused until a login has succeeded. Batches and RPCs
 * are decoded with Reader, logged, matched against the rules and run by runRequest, whose callback
 * emitAnswers turns answers into tokens. Tokens gather in m_tok and go out through m_out, between
 * its begin and end. The place of the last DONE in m_tok is shared state: finish or a closing drop
 * may still clear its "more" bit, so it is forgotten when the tokens are written out mid-answer.
 */
#include "tds/tdsencoder.h"
#include "tds/tdsserver_p.h"

#include "support/rules/tdsvalues.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

using namespace tdsrules;

namespace tds {
namespace {

// The highest version the login acknowledgement names; a client that asks for more is answered
// with this one.
constexpr quint32 Tds74 = 0x74000004;
// Logins below this version are refused. From here on requests start with the headers that
// skipAllHeaders passes over, and a DONE carries a 64-bit count, as done() writes it.
constexpr quint32 Tds72 = 0x72090002;
const QString ServerName = QStringLiteral("ZKTDS");

// Reads little-endian fields of a request; reading past the end only clears ok.
class Reader
{
public:
    // Keeps a reference to data, not a copy, so the array must outlive the reader and must not
    // change meanwhile.
    explicit Reader(const QByteArray &data, qsizetype pos = 0)
        : m_data(data)
        , m_pos(pos)
    {
    }

    // Once cleared it stays cleared, so a caller may read several fields in a row and check once
    // at the end.
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos >= m_data.size(); }
    qsizetype pos() const { return m_pos; }
    // Gives 0 at the end of the data, which is also a possible byte; callers test atEnd() first.
    quint8 peek() const { return atEnd() ? 0 : quint8(m_data[m_pos]); }

    // All reads come through here. A read that does not fit moves the position to the end, so
    // later reads of one byte or more fail too and loops on atEnd() finish.
    const char *take(qsizetype n)
    {
        if (n < 0 || m_pos + n > m_data.size()) {
            m_ok = false;
            m_pos = m_data.size();
            return nullptr;
        }
        const char *p = m_data.constData() + m_pos;
        m_pos += n;
        return p;
    }
    template<typename T>
    T get()
    {
        // A failed read yields zero, never leftover memory. The bytes are copied rather than cast
        // because a field may lie at any alignment.
        T v{};
        if (const char *p = take(sizeof v))
            std::memcpy(&v, p, sizeof v);
        return v;
    }
    quint8 u8() { return get<quint8>(); }
    quint16 u16() { return get<quint16>(); }
    quint32 u32() { return get<quint32>(); }
    quint64 u64() { return get<quint64>(); }
    QByteArray bytes(qsizetype n)
    {
        const char *p = take(n);
        return p ? QByteArray(p, n) : QByteArray();
    }
    // The count is in characters of two bytes each, as the protocol gives it for names and
    // statements.
    QString utf16(qsizetype chars)
    {
        const char *p = take(chars * 2);
        return p ? QString(reinterpret_cast<const QChar *>(p), chars) : QString();
    }
    // Partially length-prefixed data: chunks until a zero-length one.
    QByteArray plp(bool *isNull)
    {
        // The announced total serves only to spot null, which is all ones; the chunks alone decide
        // the length. So a value of unknown total length needs no case of its own.
        const quint64 total = u64();
        *isNull = total == ~quint64(0);
        QByteArray out;
        if (*isNull)
            return out;
        for (;;) {
            // A failed read gives 0 and clears ok, so data cut short ends the loop as well. The
            // chunks 3 "abc", 2 "de", 0 give "abcde". The caller tells a complete value from a cut
            // one by ok().
            const quint32 n = u32();
            if (!m_ok || n == 0)
                break;
            out += bytes(qsizetype(n));
        }
        return out;
    }
    void skipAllHeaders()
    {
        // The total counts its own four bytes: 22 means 18 more to skip. A total below 4 skips
        // nothing further.
        const quint32 total = u32();
        if (total >= 4)
            take(qsizetype(total) - 4);
    }

private:
    const QByteArray &m_data;
    qsizetype m_pos;
    bool m_ok = true;
};

// The parameter names of a declaration "@P1 int,@P2 nvarchar(10)", in order.
QStringList declaredNames(const QString &declaration)
{
    // One per connection thread: a pattern made per request is compiled per
    // request, which costs more than the request.
    static thread_local const QRegularExpression declared(QStringLiteral("(?:^|,)\\s*(@[\\w@#$]+)"));
    QStringList names;
    // A name counts only at the start or after a comma, with the @ next. In "@P1 decimal(10,2),@P2
    // int" the comma before the 2 therefore starts no name, and the result is @P1, @P2.
    for (auto m = declared.globalMatch(declaration); m.hasNext();)
        names << m.next().captured(1);
    return names;
}

// Writes a type with its length for the log and the rules. The length comes in bytes, so a wide
// type is halved: 20 bytes of nvarchar give "nvarchar(10)". The length 0xFFFF marks a (max) type.
QString typeWithLength(const char *name, int length, bool wide)
{
    if (length == 0xFFFF)
        return QStringLiteral("%1(max)").arg(QLatin1String(name));
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(wide ? length / 2 : length);
}

// Reads an integer of up to eight bytes on a little-endian host. A single byte stays unsigned, as
// tinyint needs: 0xFF is 255.
qint64 readIntLe(const QByteArray &b)
{
    qint64 v = 0;
    std::memcpy(&v, b.constData(), size_t(qMin<qsizetype>(b.size(), 8)));
    // Sign-extend shorter integers (all but tinyint are signed).
    const int bits = int(b.size()) * 8;
    // The bytes FE FF give 0xFFFE; bit 15 is set, so the upper 48 bits are filled with ones and
    // the result is -2. Eight-byte values skip this, being complete already, and a shift by 64
    // would be undefined.
    if (b.size() > 1 && bits < 64 && (v >> (bits - 1)) & 1)
        v |= ~((qint64(1) << bits) - 1);
    return v;
}

// The value of a date or time type, or nothing when a part is out of its
// range: days past 9999-12-31, a time of a day or more, an offset beyond
// fourteen hours.
std::optional<QVariant> timeValue(Type type, const QByteArray &b, int scale)
{
    // The scale alone fixes how many bytes the time part has. The caller has checked the value's
    // length against the same rule, which the unchecked reads of p[] below rely on.
    const int tb = scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
    qint64 unit = 1;
    // One unit is 10^(7 - scale) ticks of 100 ns: at scale 3 a unit is a millisecond, or 10000
    // ticks; at scale 7 it is one tick.
    for (int i = scale; i < 7; ++i)
        unit *= 10;
    quint64 units = 0;
    qint64 days = 0;
    int offset = 0;
    const uchar *p = reinterpret_cast<const uchar *>(b.constData());
    if (type != Type::Date) {
        // The time part comes first, least significant byte first; the three-byte day number
        // follows it, then the offset.
        for (int i = 0; i < tb && i < b.size(); ++i)
            units |= quint64(p[i]) << (8 * i);
        p += tb;
    }
    if (type != Type::Time) {
        days = p[0] | (p[1] << 8) | (p[2] << 16);
        p += 3;
    }
    constexpr qint64 LastDay = 3652058; // 9999-12-31 counted from 0001-01-01
    // The time is compared while still in units, before it is multiplied up to ticks.
    if (days > LastDay || units >= quint64(TicksPerDay / unit))
        return std::nullopt;
    qint64 ticks = qint64(units) * unit;
    if (type == Type::DateTimeOffset) {
        offset = qint16(p[0] | (p[1] << 8));
        if (offset < -840 || offset > 840)
            return std::nullopt;
        // The wire holds UTC and dateTimeValue gets local time. 23:30 with an offset of 60 minutes
        // becomes 00:30 of the next day, hence the split into days and ticks again.
        qint64 local = days * TicksPerDay + ticks + qint64(offset) * 60 * TicksPerSecond;
        days = local / TicksPerDay;
        ticks = local % TicksPerDay;
    }
    return dateTimeValue(type, days, ticks, offset);
}

// Decodes a parameter's TYPE_INFO and value into its SQL type name and value.
bool readTypedValue(Reader &r, Param *p)
{
    // The type byte decides how the rest is laid out. On false the reader may stand inside the
    // parameter, so the caller cannot go on to the next one and gives up the whole request.
    const quint8 t = r.u8();
    auto fixed = [&](const char *name, int n) -> QByteArray {
        p->typeName = QLatin1String(name);
        return r.bytes(n);
    };
    QByteArray v;
    bool isNull = false;
    switch (t) {
    // The untyped null has neither length nor value bytes; it is given the type name int so that
    // it still has one.
    case 0x1F:
        p->typeName = QStringLiteral("int");
        p->value = QVariant();
        return r.ok();
    case 0x30:
    case 0x32:
    case 0x34:
    case 0x38:
    case 0x7F:
    case 0x3B:
    case 0x3E: {
        // Fixed-length types: nothing is decoded from a value cut short.
        const QByteArray b = t == 0x30   ? fixed("tinyint", 1)
                             : t == 0x32 ? fixed("bit", 1)
                             : t == 0x34 ? fixed("smallint", 2)
                             : t == 0x38 ? fixed("int", 4)
                             : t == 0x7F ? fixed("bigint", 8)
                             : t == 0x3B ? fixed("real", 4)
                                         : fixed("float", 8);
        // Must come before the decoding, since bytes() returns an empty array on a short read and
        // b[0] or the copies would read past it.
        if (!r.ok())
            return false;
        if (t == 0x30) {
            p->value = qint64(quint8(b[0]));
        } else if (t == 0x32) {
            p->value = b[0] != 0;
        } else if (t == 0x3B) {
            float f;
            std::memcpy(&f, b.constData(), 4);
            p->value = double(f);
        } else if (t == 0x3E) {
            double d;
            std::memcpy(&d, b.constData(), 8);
            p->value = d;
        } else {
            p->value = readIntLe(b);
        }
        return true;
    }
    // The nullable forms carry two lengths: the declared one names the type, the actual one says
    // how much follows. Declared 4 with actual 0 is an int that is null.
    case 0x26:
    case 0x68:
    case 0x6D:
    case 0x6E:
    case 0x6F:
    case 0x24: {
        const int maxLen = r.u8();
        const int len = r.u8();
        v = r.bytes(len);
        if (!r.ok())
            return false;
        // The value's length must be one its type has: the decoders below
        // read that many bytes.
        auto oneOf = [len](std::initializer_list<int> sizes) {
            return len == 0 || std::find(sizes.begin(), sizes.end(), len) != sizes.end();
        };
        const bool lengthFits = t == 0x26   ? oneOf({1, 2, 4, 8})
                                : t == 0x68 ? oneOf({1})
                                : t == 0x24 ? oneOf({16})
                                            : oneOf({4, 8});
        // Without this check a datetime of five bytes, say, would take the eight-byte branch and
        // read past the value.
        if (!lengthFits)
            return false;
        if (t == 0x26)
            p->typeName = maxLen == 1   ? QStringLiteral("tinyint")
                          : maxLen == 2 ? QStringLiteral("smallint")
                          : maxLen == 4 ? QStringLiteral("int")
                                        : QStringLiteral("bigint");
        else if (t == 0x68)
            p->typeName = QStringLiteral("bit");
        else if (t == 0x6D)
            p->typeName = maxLen == 4 ? QStringLiteral("real") : QStringLiteral("float");
        else if (t == 0x6E)
            p->typeName = maxLen == 4 ? QStringLiteral("smallmoney") : QStringLiteral("money");
        else if (t == 0x6F)
            p->typeName = maxLen == 4 ? QStringLiteral("smalldatetime") : QStringLiteral("datetime");
        else
            p->typeName = QStringLiteral("uniqueidentifier");
        // The type name is set before this, so a null still shows its type in the log.
        if (len == 0) {
            p->value = QVariant();
            return true;
        }
        switch (t) {
        // A one-byte value is a tinyint and unsigned; the longer ones are signed and go through
        // readIntLe.
        case 0x26: p->value = len == 1 ? qint64(quint8(v[0])) : readIntLe(v); break;
        case 0x68: p->value = v[0] != 0; break;
        case 0x6D:
            if (len == 4) {
                float f;
                std::memcpy(&f, v.constData(), 4);
                p->value = double(f);
            } else {
                double d;
                std::memcpy(&d, v.constData(), 8);
                p->value = d;
            }
            break;
        case 0x6E: {
            qint64 m = 0;
            if (len == 4) {
                m = readIntLe(v);
            } else {
                // Eight-byte money travels as two little-endian halves, the high one first, so it
                // cannot be read as one integer. The halves 0 and 12345 make 12345, which at scale
                // 4 is 1.2345.
                quint32 hi, lo;
                std::memcpy(&hi, v.constData(), 4);
                std::memcpy(&lo, v.constData() + 4, 4);
                m = qint64((quint64(hi) << 32) | lo);
            }
            p->value = formatScaled(m, 4);
            break;
        }
        case 0x6F: {
            const uchar *b = reinterpret_cast<const uchar *>(v.constData());
            if (len == 4) {
                // Two unsigned 16-bit numbers: days since 1900-01-01 and minutes since midnight.
                const int days = b[0] | (b[1] << 8), minutes = b[2] | (b[3] << 8);
                p->value =
                    dateTimeValue(Type::SmallDateTime, Days1900 + days, qint64(minutes) * 60 * TicksPerSecond, 0);
            } else {
                qint32 days;
                quint32 t300;
                std::memcpy(&days, b, 4);
                std::memcpy(&t300, b + 4, 4);
                // The time counts 1/300 seconds. Whole seconds are split off first and only the
                // rest, 0 to 299, is turned into milliseconds: 615 is 2 seconds and 15 ticks, so
                // 2000 ms plus the value of 15 ticks. One millisecond is 10000 ticks of 100 ns.
                const qint64 ms = qint64(t300 / 300) * 1000 + datetimeMsFromTicks(int(t300 % 300));
                p->value = dateTimeValue(Type::DateTime, Days1900 + days, ms * 10000, 0);
            }
            break;
        }
        default: {
            QByteArray rfc(16, '\0');
            const char *s = v.constData();
            // The first three groups of a GUID travel little-endian and RFC 4122 wants them
            // big-endian; the last eight bytes keep their order. The bytes 33 22 11 00 at the
            // start become 00 11 22 33.
            const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
            for (int i = 0; i < 16; ++i)
                rfc[i] = s[order[i]];
            p->value = QUuid::fromRfc4122(rfc);
            break;
        }
        }
        return true;
    }
    case 0x6A:
    case 0x6C: {
        // The declared length is skipped: precision and scale name the type, and the actual length
        // further on bounds the value.
        r.u8();
        const int precision = r.u8(), scale = r.u8();
        const int len = r.u8();
        v = r.bytes(len);
        p->typeName = QStringLiteral("%1(%2,%3)")
                          .arg(t == 0x6A ? QLatin1String("decimal") : QLatin1String("numeric"))
                          .arg(precision)
                          .arg(scale);
        // Precision 1 to 38, the scale within it, and a value of no more
        // digits than the precision: the text is written in a buffer of
        // that size.
        if (!r.ok() || len > 17 || precision < 1 || precision > 38 || scale > precision)
            return false;
        if (len == 0) {
            p->value = QVariant();
            return true;
        }
        unsigned __int128 m = 0;
        // Byte 0 is the sign, 1 for positive; the magnitude follows, least significant byte first.
        // The bytes 01 39 30 00 00 give 0x3039 = 12345, which at scale 2 is 123.45. At most 16
        // magnitude bytes get here, so 128 bits hold them.
        for (int i = len - 1; i >= 1; --i)
            m = (m << 8) | quint8(v[i]);
        // The limit is 10^precision; at precision 2 the value 99 passes and 100 does not. The
        // largest limit, 10^38, is below 2^127, so a value that passes also fits the signed type
        // it is negated in.
        unsigned __int128 limit = 1;
        for (int i = 0; i < precision; ++i)
            limit *= 10;
        if (m >= limit)
            return false;
        const Int128 s = v[0] ? Int128(m) : -Int128(m);
        p->value = formatScaled(s, scale);
        return true;
    }
    case 0x28:
    case 0x29:
    case 0x2A:
    case 0x2B: {
        // Date is the one type of the four without a scale byte; reading one here would take its
        // length byte for the scale.
        const int scale = t == 0x28 ? 0 : r.u8();
        const int len = r.u8();
        v = r.bytes(len);
        const Type type = t == 0x28   ? Type::Date
                          : t == 0x29 ? Type::Time
                          : t == 0x2A ? Type::DateTime2
                                      : Type::DateTimeOffset;
        p->typeName = t == 0x28 ? QStringLiteral("date")
                                : QStringLiteral("%1(%2)")
                                      .arg(t == 0x29   ? QLatin1String("time")
                                           : t == 0x2A ? QLatin1String("datetime2")
                                                       : QLatin1String("datetimeoffset"))
                                      .arg(scale);
        if (!r.ok() || scale > 7)
            return false;
        // A declared scale fixes the length of the value; one that does not
        // match would be read past its end.
        const int timeBytes = scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
        // At scale 7 the time takes 5 bytes, so a datetime2 has 8 with its 3 for the day, and a
        // datetimeoffset has 10 with 2 more for the offset.
        const int expected = type == Type::Date        ? 3
                             : type == Type::Time      ? timeBytes
                             : type == Type::DateTime2 ? timeBytes + 3
                                                       : timeBytes + 5;
        // Length 0 is let through as null and answered just below, before timeValue, which needs
        // the full length.
        if (len != 0 && len != expected)
            return false;
        if (len == 0) {
            p->value = QVariant();
            return true;
        }
        const std::optional<QVariant> value = timeValue(type, v, scale);
        if (!value)
            return false;
        p->value = *value;
        return true;
    }
    case 0xA5:
    case 0xA7:
    case 0xAD:
    case 0xAF:
    case 0xE7:
    case 0xEF: {
        const int maxLen = r.u16();
        const bool text = t == 0xA7 || t == 0xAF || t == 0xE7 || t == 0xEF;
        const bool wide = t == 0xE7 || t == 0xEF;
        int codePage = 1252;
        // The four character types, wide ones included, send a five-byte collation after the
        // length and the binary ones do not. It must be consumed for the wide types too, although
        // their text needs no code page.
        if (text) {
            const QByteArray collation = r.bytes(5);
            if (collation.size() == 5)
                codePage = codePageOfCollation(reinterpret_cast<const uchar *>(collation.constData()));
        }
        const char *name = t == 0xA5   ? "varbinary"
                           : t == 0xA7 ? "varchar"
                           : t == 0xAD ? "binary"
                           : t == 0xAF ? "char"
                           : t == 0xE7 ? "nvarchar"
                                       : "nchar";
        p->typeName = typeWithLength(name, maxLen, wide);
        // A (max) type sends its value in chunks; the others have a 16-bit length in which 0xFFFF
        // means null. A length of 0 is an empty value, not a null.
        if (maxLen == 0xFFFF) {
            v = r.plp(&isNull);
        } else {
            const int len = r.u16();
            isNull = len == 0xFFFF;
            if (!isNull)
                v = r.bytes(len);
        }
        if (!r.ok())
            return false;
        // Null has to be tested first, as v is empty for a null and for an empty string alike.
        if (isNull)
            p->value = QVariant();
        else if (wide)
            p->value = QString(reinterpret_cast<const QChar *>(v.constData()), v.size() / 2);
        else if (text)
            p->value = decodeText(v, codePage);
        else
            p->value = v;
        return true;
    }
    case 0x22:
    case 0x23:
    case 0x63: {
        // The declared maximum length, unused. Of these three older types, image alone has no
        // collation.
        r.u32();
        int codePage = 1252;
        if (t != 0x22) {
            const QByteArray collation = r.bytes(5);
            if (collation.size() == 5)
                codePage = codePageOfCollation(reinterpret_cast<const uchar *>(collation.constData()));
        }
        const quint32 len = r.u32();
        // The length has 32 bits here, so null is 0xFFFFFFFF rather than the 0xFFFF of the shorter
        // types.
        isNull = len == 0xFFFFFFFF;
        if (!isNull)
            v = r.bytes(qsizetype(len));
        p->typeName = t == 0x22   ? QStringLiteral("image")
                      : t == 0x23 ? QStringLiteral("text")
                                  : QStringLiteral("ntext");
        if (!r.ok())
            return false;
        if (isNull)
            p->value = QVariant();
        else if (t == 0x63)
            p->value = QString(reinterpret_cast<const QChar *>(v.constData()), v.size() / 2);
        else if (t == 0x23)
            p->value = decodeText(v, codePage);
        else
            p->value = v;
        return true;
    }
    case 0xF1: {
        // A nonzero flag announces a schema: three names to skip, with lengths in characters. The
        // last of them has a two-byte length, the first two have one byte each.
        if (r.u8()) {
            r.bytes(r.u8() * 2);
            r.bytes(r.u8() * 2);
            r.bytes(r.u16() * 2);
        }
        v = r.plp(&isNull);
        p->typeName = QStringLiteral("xml");
        if (!r.ok())
            return false;
        p->value =
            isNull ? QVariant() : QVariant(QString(reinterpret_cast<const QChar *>(v.constData()), v.size() / 2));
        return true;
    }
    case 0x62: {
        r.u32();
        // The length covers the base type byte, the property count, the properties and the data,
        // so the smallest value that is not null has two bytes.
        const quint32 len = r.u32();
        p->typeName = QStringLiteral("sql_variant");
        if (len == 0) {
            p->value = QVariant();
            return r.ok();
        }
        v = r.bytes(qsizetype(len));
        if (!r.ok() || v.size() < 2)
            return false;
        // Keep the text of character bases; anything else as its bytes.
        const quint8 base = quint8(v[0]);
        const int props = quint8(v[1]);
        // The data starts behind the properties. With the base 0xE7 and 7 bytes of properties it
        // starts at byte 9. A property count beyond the value leaves empty data, as mid() clips.
        const QByteArray data = v.mid(2 + props);
        if (base == 0xE7 || base == 0xEF)
            p->value = QString(reinterpret_cast<const QChar *>(data.constData()), data.size() / 2);
        else if (base == 0xA7 || base == 0xAF)
            p->value = decodeText(data, 1252);
        else if (base == 0x38 || base == 0x7F || base == 0x34)
            p->value = readIntLe(data);
        else
            p->value = data;
        return true;
    }
    // The size of an unknown type cannot be told, so what follows it cannot be found either.
    default: return false;
    }
}

struct RpcParam
{
    Param param;
    // Position in the request, counted from 0. It is kept apart from the list index because
    // outputs are copied to another list, while the client finds each returned value by its place
    // in the call.
    int ordinal = 0;
};

struct RpcRequest
{
    QString name;
    // Stays 0 when the procedure is called by name; handleRpc relies on that to tell the two forms
    // apart.
    int procId = 0;
    QList<RpcParam> params;
};

// What ends an RPC's answer: its output parameters, the database to return to.
struct ProcTail
{
    // False while further requests of the same RPC batch follow; the DONEPROC then says that more
    // is to come.
    bool last = true;
    QList<RpcParam> outputs;
    QString databaseBefore;
    int returnStatus = 0;
};

// Tells the caller what is left to do. After Done it must still finish the response; after
// Cancelled the closing DONE is already written and only the stream has to be ended; after Dropped
// nothing more may be sent.
enum class Outcome { Done, Cancelled, Dropped };

class Connection
{
public:
    Connection(TdsServer::Private *server, TdsServer::Private::Connection *conn)
        : m_server(server)
        , m_conn(conn)
        , m_fd(conn->fd)
        , m_out(conn->fd)
    {
        m_session.spid = 50 + conn->id;
        m_session.keepFates = true;
        m_session.majorVersion = server->majorVersion;
        m_out.setSpid(quint16(m_session.spid));
    }

    // Serves requests until the link closes; returns how it closed.
    QString run();

private:
    // Timeout leaves the link usable. Closed stands for an orderly end and for a receive error
    // alike.
    enum class Fill { Data, Timeout, Closed };
    Fill fill(int timeoutMs);
    bool readMessage(quint8 *type, QByteArray *payload);
    bool takeAttention();
    bool pollCancelled();
    bool waitCancelled(int ms);

    void handlePreLogin(const QByteArray &payload);
    bool handleLogin(const QByteArray &payload);
    void handleBatch(const QByteArray &payload);
    void handleRpc(const QByteArray &payload);
    void handleTransactionManager(const QByteArray &payload);
    void refuse(int number, int severity, const QString &text);

    // Runs a matched request in the session, sending its answer as it goes,
    // and takes what it settled into the log.
    Outcome runRequest(const MatchedBatch &batch, quint64 id, bool inProc);
    // Sends a part of the answer; every DONE says that more follows until
    // finish() ends the response.
    Outcome emitAnswers(const QList<Answer> &answers, bool inProc);
    void finish(ProcTail *tail);
    void done(quint8 token, quint16 status, quint64 count);
    void info(quint8 token, int number, int state, int severity, const QString &text, int line);
    void envChange(quint8 type, const QString &newValue, const QString &oldValue);
    void envTransaction(quint8 type, bool begin);
    quint64 log(TdsLogEntry::Kind kind, const QString &text, const QString &procedure = {}, const QString &params = {},
                const QList<Param> &values = {});

    TdsServer::Private *m_server;
    TdsServer::Private::Connection *m_conn;
    int m_fd;
    PacketStream m_out;
    // Tokens built but not yet handed to m_out. Lengths and the last DONE are patched in place
    // here, which works only until they are written.
    Buffer m_tok;
    // Bytes received and not yet used up. It may hold part of a packet or the start of the next
    // message, so it must survive from one request to the next.
    QByteArray m_in;
    Session m_session;
    bool m_loggedIn = false;
    // Holds for one request and is reset when the next batch or RPC starts.
    bool m_cancelled = false;
    // Ends the loop in run(). The handlers set it as well, when the connection must not go on
    // after their answer.
    bool m_closed = false;
    bool m_dropped = false; // by a rule
    QString m_statement;    // the last statement received, as logged
    QString m_database;     // the database the client last heard of
    bool m_error = false;   // the request answered an error
    // The last DONE in m_tok: where its status is and where it ends (-1:
    // sent, or none).
    qint64 m_lastDone = -1;
    size_t m_lastDoneEnd = 0;
    quint16 m_lastDoneStatus = 0;
    // Descriptor of the current or latest transaction as told to the client; each begin counts it
    // up, so the first one is 1.
    quint64 m_transaction = 0;
    // The last handle given out. Handles start at 1 and are not used again after sp_unprepare.
    int m_nextHandle = 0;
    struct Prepared
    {
        QString statement;
        QStringList names; // of its declaration "@P1 int,@P2 nvarchar(10)", in order
    };
    QHash<int, Prepared> m_prepared;
};

// The one place that reads the socket. Waits up to timeoutMs, or without limit for -1, then
// appends what one receive brings to m_in.
Connection::Fill Connection::fill(int timeoutMs)
{
    pollfd p{m_fd, POLLIN, 0};
    int r;
    // A signal that interrupts the call is not an error of the link, so the wait is started again;
    // the receive below does the same.
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return Fill::Timeout;
    char buf[65536];
    ssize_t n;
    do {
        n = ::recv(m_fd, buf, sizeof buf, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        m_closed = true;
        return Fill::Closed;
    }
    m_in.append(buf, n);
    return Fill::Data;
}

// Joins the packets of one message into payload, without their headers. Reads on only when m_in
// holds no whole packet, so a message that came along with an earlier one is found without
// waiting.
bool Connection::readMessage(quint8 *type, QByteArray *payload)
{
    payload->clear();
    for (;;) {
        if (m_in.size() >= 8) {
            // The length is big-endian and counts the 8 header bytes: 01 23 is 291, of which 283
            // are payload. A length below 8 would make the payload size negative and leave no way
            // to find the next packet, so the link is given up.
            const int len = (quint8(m_in[2]) << 8) | quint8(m_in[3]);
            if (len < 8) {
                m_closed = true;
                return false;
            }
            if (m_in.size() >= len) {
                *type = quint8(m_in[0]);
                // The low bit of the status byte marks the last packet of the message.
                const bool last = m_in[1] & 0x01;
                payload->append(m_in.constData() + 8, len - 8);
                m_in.remove(0, len);
                if (last)
                    return true;
                continue;
            }
        }
        if (fill(-1) == Fill::Closed)
            return false;
    }
}

// Looks only at the front of m_in and removes an attention that is there in full. A request
// waiting at the front stays untouched for readMessage.
bool Connection::takeAttention()
{
    if (m_in.size() >= 8 && quint8(m_in[0]) == AttentionPacket) {
        const int len = (quint8(m_in[2]) << 8) | quint8(m_in[3]);
        if (m_in.size() >= len) {
            m_in.remove(0, len);
            log(TdsLogEntry::Attention, {});
            return true;
        }
    }
    return false;
}

// Asked while rows are being written. It takes in whatever has arrived without waiting, then looks
// for an attention; a closed link counts as cancelled, since there is nobody left to write to.
bool Connection::pollCancelled()
{
    if (m_cancelled || m_closed)
        return true;
    while (fill(0) == Fill::Data) {
    }
    m_cancelled = takeAttention() || m_closed;
    return m_cancelled;
}

// Waits out a delay and returns true if the client cancelled or went away. The delay ends early,
// and without a cancel, when the server reports that the hold was ended.
bool Connection::waitCancelled(int ms)
{
    constexpr qint64 kHoldSliceMs = 10;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Checked before the time, so that an attention already received wins even over a delay of
        // 0.
        if (takeAttention()) {
            m_cancelled = true;
            return true;
        }
        const qint64 left = ms - timer.elapsed();
        if (left <= 0 || m_server->takeHoldEnded(m_conn->id))
            return false;
        // In slices: a test may end the hold meanwhile.
        if (fill(int(std::min<qint64>(left, kHoldSliceMs))) == Fill::Closed) {
            m_cancelled = true;
            return true;
        }
    }
}

// Returns the id of the entry, which runRequest puts into the session as the statement being run.
quint64 Connection::log(TdsLogEntry::Kind kind, const QString &text, const QString &procedure, const QString &params,
                        const QList<Param> &values)
{
    // Only requests with a statement set it, so a hold is announced under the running statement
    // and not under a login or attention entry.
    if (kind == TdsLogEntry::Batch || kind == TdsLogEntry::Rpc)
        m_statement = text;
    TdsLogEntry e;
    e.kind = kind;
    e.connection = m_conn->id;
    e.text = text;
    e.procedure = procedure;
    e.params = params;
    e.values = values;
    return m_server->addLog(e);
}

// Adds a DONE of any of the three kinds and remembers where its status lies, so that the "more"
// bit can be cleared if nothing follows.
void Connection::done(quint8 token, quint16 status, quint64 count)
{
    // The client learns from each DONE whether a transaction is open. The bit is part of the
    // remembered status, so it survives the later patch.
    if (m_session.tranCount > 0)
        status |= DoneInXact;
    m_tok.u8(token);
    m_lastDone = qint64(m_tok.size());
    m_lastDoneStatus = status;
    m_tok.u16(status);
    m_tok.u16(0xC1); // the current command: a SELECT, for clients that look
    m_tok.u64(count);
    m_lastDoneEnd = m_tok.size();
}

// Writes an INFO or ERROR token; the two share one layout.
void Connection::info(quint8 token, int number, int state, int severity, const QString &text, int line)
{
    const size_t start = m_tok.size();
    m_tok.u8(token);
    m_tok.u16(0);
    m_tok.u32(quint32(number));
    m_tok.u8(quint8(state));
    m_tok.u8(quint8(severity));
    m_tok.usVarchar(text);
    m_tok.bVarchar(ServerName);
    m_tok.bVarchar(u"");
    m_tok.u32(quint32(line));
    // The length is known only now. It leaves out the token byte and its own two bytes, hence
    // minus 3, and it lies one byte behind the start. The other tokens with a length do the same.
    m_tok.patch16(start + 1, quint16(m_tok.size() - start - 3));
}

void Connection::envChange(quint8 type, const QString &newValue, const QString &oldValue)
{
    const size_t start = m_tok.size();
    m_tok.u8(EnvChangeToken);
    m_tok.u16(0);
    m_tok.u8(type);
    m_tok.bVarchar(newValue);
    m_tok.bVarchar(oldValue);
    m_tok.patch16(start + 1, quint16(m_tok.size() - start - 3));
}

// The begin announces a new descriptor and an empty old one; commit and rollback announce an empty
// new one and the descriptor that ended. Each descriptor is eight bytes behind its length byte.
void Connection::envTransaction(quint8 type, bool begin)
{
    const size_t start = m_tok.size();
    m_tok.u8(EnvChangeToken);
    m_tok.u16(0);
    m_tok.u8(type);
    if (begin) {
        m_tok.u8(8);
        m_tok.u64(++m_transaction);
        m_tok.u8(0);
    } else {
        m_tok.u8(0);
        m_tok.u8(8);
        m_tok.u64(m_transaction);
    }
    m_tok.patch16(start + 1, quint16(m_tok.size() - start - 3));
}

// Sends a complete response of one error. It does not close the link; a caller that wants that
// sets m_closed or returns false.
void Connection::refuse(int number, int severity, const QString &text)
{
    m_out.begin();
    info(ErrorToken, number, 1, severity, text, 1);
    done(DoneToken, DoneError, 0);
    m_out.write(m_tok);
    m_out.end();
}

void Connection::handlePreLogin(const QByteArray &payload)
{
    // The client's options are read only for its encryption wish; the answer
    // is always "encryption not supported", which a client that requires it
    // must refuse.
    Reader r(payload);
    // Stands for "not supported", so a client that sends no encryption option causes no log entry.
    quint8 encryption = 2;
    // Each option is five bytes: id, offset and length, the numbers big-endian; 0xFF ends the
    // list. A list cut short ends the loop too, as a failed read moves the reader to its end.
    while (!r.atEnd() && r.peek() != 0xFF) {
        const quint8 option = r.u8();
        const quint16 offset = qFromBigEndian(r.u16());
        const quint16 length = qFromBigEndian(r.u16());
        // The offset comes from the client and is checked against the payload before it is used as
        // an index.
        if (option == 1 && length >= 1 && offset < payload.size())
            encryption = quint8(payload[offset]);
    }
    if (encryption == 1 || encryption == 3)
        log(TdsLogEntry::Login, QStringLiteral("client asks for encryption, which this server does not support"));

    struct Option
    {
        quint8 id;
        QByteArray data;
    };
    const Option options[] = {
        {0, QByteArray("\x0F\x00\x07\xD0\x00\x00", 6)}, // version 15.0.2000
        {1, QByteArray(1, '\x02')},                     // encryption not supported
        {2, QByteArray(1, '\x00')},                     // instance: none
        {3, QByteArray()},                              // thread id
        {4, QByteArray(1, '\x00')},                     // no MARS
    };
    Buffer b;
    // The data starts behind the five 5-byte entries and the end mark, at 26. The version's 6
    // bytes put the encryption at 32 and the instance at 33; the thread id is empty, so it shares
    // offset 34 with the MARS option.
    quint16 offset = quint16(std::size(options) * 5 + 1);
    for (const Option &o : options) {
        b.u8(o.id);
        b.u16be(offset);
        b.u16be(quint16(o.data.size()));
        offset += quint16(o.data.size());
    }
    b.u8(0xFF);
    for (const Option &o : options)
        b.bytes(o.data);
    m_out.begin();
    m_out.write(b);
    m_out.end();
}

bool Connection::handleLogin(const QByteArray &payload)
{
    // The fixed part of the login is 94 bytes long. The reads at fixed places below, up to byte
    // 71, rely on this check.
    if (payload.size() < 94) {
        refuse(18456, 14, QStringLiteral("Login failed: a malformed login packet."));
        return false;
    }
    // Reads a string by its entry in the fixed part: a 16-bit offset from the start of the
    // payload, then a length in characters. An entry that points past the end gives an empty
    // string.
    auto field = [&](int at) -> QString {
        const quint16 offset = quint16(quint8(payload[at]) | (quint8(payload[at + 1]) << 8));
        const quint16 chars = quint16(quint8(payload[at + 2]) | (quint8(payload[at + 3]) << 8));
        if (offset + chars * 2 > payload.size())
            return {};
        return QString(reinterpret_cast<const QChar *>(payload.constData() + offset), chars);
    };
    TdsLoginRecord rec;
    rec.connection = m_conn->id;
    std::memcpy(&rec.tdsVersion, payload.constData() + 4, 4);
    quint32 packetSize = 0;
    std::memcpy(&packetSize, payload.constData() + 8, 4);
    rec.hostName = field(36);
    rec.user = field(40);
    {
        // The password travels with nibbles swapped and XOR 0xA5.
        const quint16 offset = quint16(quint8(payload[44]) | (quint8(payload[45]) << 8));
        const quint16 chars = quint16(quint8(payload[46]) | (quint8(payload[47]) << 8));
        if (offset + chars * 2 <= payload.size()) {
            QByteArray pw = payload.mid(offset, chars * 2);
            for (char &c : pw) {
                // The order is the reverse of the client's: first XOR, then swap. For the letter A
                // the client sends 0xB1; XOR 0xA5 gives 0x14, and swapped that is 0x41.
                const quint8 x = quint8(c) ^ 0xA5;
                c = char(quint8((x >> 4) | (x << 4)));
            }
            rec.password = QString(reinterpret_cast<const QChar *>(pw.constData()), chars);
        }
    }
    rec.appName = field(48);
    rec.language = field(64);
    rec.database = field(68);
    // Zero asks for the default of 4096; other sizes are brought into 512 to 32767. The result is
    // told to the client at the end of the login, so both sides use the same size.
    rec.packetSize = packetSize == 0 ? 4096 : int(qBound<quint32>(512, packetSize, 32767));
    rec.optionFlags2 = quint8(payload[25]);
    const bool integrated = rec.optionFlags2 & 0x80;

    // The session has to be filled in before the answers are worked out and logged, since the log
    // line and the database change below read it.
    m_session.user = rec.user;
    m_session.appName = rec.appName;
    m_session.hostName = rec.hostName;
    m_session.database = rec.database.isEmpty() ? QStringLiteral("master") : rec.database;
    m_out.setPacketSize(rec.packetSize);

    QList<Answer> answers;
    if (integrated) {
        answers << errorAnswer(18452, 1, 14, 1,
                               QStringLiteral("Login failed. The login is from an untrusted domain and cannot be "
                                              "used with Integrated authentication."));
    } else if (rec.tdsVersion < Tds72) {
        answers << errorAnswer(18456, 1, 14, 1,
                               QStringLiteral("Login failed: this server speaks TDS 7.2 and later only."));
    } else {
        answers = m_server->loginAnswers(rec.user);
    }
    // The record is stored with its verdict before anything is sent, so it is there by the time
    // the client sees the outcome.
    rec.refused = RuleSet::refusesLogin(answers);
    m_server->addLogin(rec);
    log(TdsLogEntry::Login,
        QStringLiteral("%1 database=%2 app=%3%4")
            .arg(rec.user, m_session.database, rec.appName, rec.refused ? QStringLiteral(" (refused)") : QString()));

    m_out.begin();
    for (const Answer &a : std::as_const(answers)) {
        // Errors and messages are only collected here. A delay cut off by the client or a drop
        // leaves before they are written, and run() then closes the connection.
        if (a.kind == Answer::Message || a.kind == Answer::Error)
            info(a.kind == Answer::Error ? ErrorToken : InfoToken, a.number, a.state, a.severity, a.text, a.line);
        else if (a.kind == Answer::Delay && waitCancelled(a.delayMs))
            return false;
        else if (a.kind == Answer::Drop)
            return false;
    }
    if (rec.refused) {
        done(DoneToken, DoneError, 0);
        m_out.write(m_tok);
        m_out.end();
        return false;
    }
    envChange(1, m_session.database, QStringLiteral("master"));
    info(InfoToken, 5701, 2, 0, QStringLiteral("Changed database context to '%1'.").arg(m_session.database), 1);
    {
        const size_t start = m_tok.size();
        m_tok.u8(EnvChangeToken);
        m_tok.u16(0);
        // Type 7 announces the collation as five raw bytes, with an empty old value. The strings
        // of envChange() do not fit that, so the token is built by hand.
        m_tok.u8(7);
        m_tok.u8(5);
        writeCollation(m_tok);
        m_tok.u8(0);
        m_tok.patch16(start + 1, quint16(m_tok.size() - start - 3));
    }
    envChange(2, QStringLiteral("us_english"), QString());
    info(InfoToken, 5703, 1, 0, QStringLiteral("Changed language setting to us_english."), 1);
    {
        const size_t start = m_tok.size();
        m_tok.u8(LoginAckToken);
        m_tok.u16(0);
        m_tok.u8(1); // T-SQL
        // The lower of the client's version and this server's own. It goes out big-endian,
        // although the client sent its version little-endian.
        const quint32 version = qMin(rec.tdsVersion, Tds74);
        m_tok.u32(qToBigEndian(version));
        m_tok.bVarchar(u"Microsoft SQL Server");
        m_tok.u8(quint8(m_session.majorVersion));
        m_tok.u8(0);
        // Build 2000 in two bytes, 7 and 208, the same build as in the pre-login answer.
        m_tok.u8(2000 >> 8);
        m_tok.u8(2000 & 0xFF);
        m_tok.patch16(start + 1, quint16(m_tok.size() - start - 3));
    }
    envChange(4, QString::number(rec.packetSize), QString::number(rec.packetSize));
    done(DoneToken, DoneFinal, 0);
    m_out.write(m_tok);
    // Only a login answer that was sent opens the way for requests; otherwise the connection ends.
    m_loggedIn = m_out.end();
    return m_loggedIn;
}

// The rules hand over the answers in parts, and the result of each part goes back to them, so that
// they learn of a cancel or a drop. The outcome stays Done when there is no part at all.
Outcome Connection::runRequest(const MatchedBatch &batch, quint64 id, bool inProc)
{
    Outcome outcome = Outcome::Done;
    m_session.statement = id;
    RuleSet::run(batch, &m_session, [&](const QList<Answer> &answers) {
        outcome = emitAnswers(answers, inProc);
        return outcome == Outcome::Done ? Sent::Done : outcome == Outcome::Cancelled ? Sent::Cancelled : Sent::Dropped;
    });
    // Done whatever the outcome, since a cancelled or dropped request may have settled something
    // too.
    m_server->settle(m_conn->id, &m_session);
    return outcome;
}

Outcome Connection::emitAnswers(const QList<Answer> &answers, bool inProc)
{
    const quint8 doneToken = inProc ? DoneInProcToken : DoneToken;
    auto statementDone = [&](quint16 status, quint64 count) { done(doneToken, status | DoneMore, count); };
    // Once the tokens are written the last DONE can no longer be patched, so its place is
    // forgotten with them.
    auto flush = [this] {
        m_out.write(m_tok);
        m_lastDone = -1;
    };
    // A cancelled answer ends with a plain DONE that carries the attention bit, inside a procedure
    // call as well; the client waits for it before its next request.
    auto cancel = [&] {
        done(DoneToken, DoneAttention, 0);
        flush();
        return Outcome::Cancelled;
    };
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const Answer &a = answers[i];
        switch (a.kind) {
        case Answer::Result: {
            m_lastDone = -1; // the rows may send what came before
            const qint64 rows = writeResultRows(a.result, m_tok, m_out, [this] { return pollCancelled(); });
            // A broken link takes the same way out as a cancel: there is no point in going on with
            // the answers.
            if (m_cancelled || m_out.broken())
                return cancel();
            // The link goes after the rows, before the result's end.
            if (i + 1 < answers.size() && answers[i + 1].kind == Answer::Drop && answers[i + 1].cutsResult) {
                flush();
                m_out.sendAll();
                m_dropped = true;
                return Outcome::Dropped;
            }
            // A count given by the rule wins over the number of rows sent, so a rule can report a
            // count its rows do not have; a negative one means none was given.
            statementDone(DoneCount, quint64(a.rowCount >= 0 ? a.rowCount : rows));
            break;
        }
        case Answer::RowCount: statementDone(DoneCount, quint64(a.rowCount)); break;
        case Answer::Message: info(InfoToken, a.number, a.state, a.severity, a.text, a.line); break;
        case Answer::Error:
            info(ErrorToken, a.number, a.state, a.severity, a.text, a.line);
            m_error = true;
            statementDone(DoneError, 0);
            break;
        case Answer::UseDatabase: {
            // The old value is what the client last heard, not the session's database, which may
            // be ahead of the tokens.
            envChange(1, a.text, m_database);
            m_database = a.text;
            info(InfoToken, 5701, 1, 0, QStringLiteral("Changed database context to '%1'.").arg(a.text), 1);
            statementDone(0, 0);
            break;
        }
        case Answer::Transaction:
            if (a.text == QLatin1String("begin"))
                envTransaction(8, true);
            else
                envTransaction(a.text == QLatin1String("commit") ? 9 : 10, false);
            break;
        case Answer::Delay: {
            // What came before stays here until the answer ends, as SQL
            // Server keeps a batch's output until its buffer fills or the
            // batch ends: the driver waits inside its call for the whole
            // hold. (Sent ahead, the answer of a leading "use" ended the
            // driver's execution call just as the hold began, where a
            // cancel from another thread could be lost.)
            m_server->holdBegin(m_conn->id, m_statement);
            const bool cancelled = waitCancelled(a.delayMs);
            m_server->holdEnd(m_conn->id);
            if (cancelled)
                return cancel();
            break;
        }
        case Answer::Drop: {
            // Nothing but drops after it: what was sent is a whole answer,
            // and the client meets the broken link at its next statement.
            // Inside the batch the last DONE still says more is to come.
            const bool last = std::all_of(answers.cbegin() + i, answers.cend(),
                                          [](const Answer &b) { return b.kind == Answer::Drop; });
            // Inside a procedure call the bit stays, as the DONEPROC that would end the answer
            // never comes. It also stays when the rule means to cut the batch, so the client sees
            // an answer that breaks off.
            if (!inProc && last && !a.cutsBatch && m_lastDone >= 0)
                m_tok.patch16(size_t(m_lastDone), quint16(m_lastDoneStatus & ~DoneMore));
            flush();
            m_out.sendAll();
            m_dropped = true;
            return Outcome::Dropped;
        }
        case Answer::Output:
        case Answer::Return:
        case Answer::BinaryParams: break; // they shape the call
        case Answer::Call: break;         // the rules ran it
        }
        // Keeps a long answer from gathering in memory. After the last answer nothing is flushed,
        // so that finish() can still patch its DONE.
        if (m_tok.size() >= 64 * 1024 && i + 1 < answers.size()) {
            flush();
            m_out.sendFull();
        }
    }
    return Outcome::Done;
}

// Ends a response that ran through. Without a tail it is a batch and ends with a plain DONE; with
// one it is a procedure call and ends with the return status, the outputs and a DONEPROC, in this
// order.
void Connection::finish(ProcTail *tail)
{
    if (!tail) {
        // The last DONE, if it ends the response, says so; else one more.
        if (m_lastDone >= 0 && m_lastDoneEnd == m_tok.size())
            m_tok.patch16(size_t(m_lastDone), quint16(m_lastDoneStatus & ~DoneMore));
        else
            done(DoneToken, DoneFinal, 0);
        return;
    }
    // A "use" inside a procedure call lasts until the call ends.
    if (m_session.database != tail->databaseBefore) {
        envChange(1, tail->databaseBefore, m_session.database);
        m_session.database = tail->databaseBefore;
    }
    // The next "use" must name this database as the old one, so the client's view is brought in
    // line here.
    m_database = m_session.database;
    m_tok.u8(ReturnStatusToken);
    m_tok.u32(quint32(tail->returnStatus));
    for (const RpcParam &o : std::as_const(tail->outputs)) {
        Column c;
        // The output goes back under the type it was sent with; the column built from that name
        // decides how type and value are written.
        parseType(o.param.typeName, &c, nullptr);
        m_tok.u8(ReturnValueToken);
        m_tok.u16(quint16(o.ordinal));
        m_tok.bVarchar(o.param.name);
        m_tok.u8(1);
        m_tok.u32(0);
        m_tok.u16(0x0001);
        writeTypeInfo(m_tok, c);
        if (o.param.value.isNull())
            writeNull(m_tok, c);
        else
            writeValue(m_tok, c, o.param.value, 0);
    }
    // The error bit covers the whole call, even if the error came early and other answers followed
    // it.
    done(DoneProcToken, quint16((m_error ? DoneError : 0) | (tail->last ? 0 : DoneMore)), 0);
}

void Connection::handleBatch(const QByteArray &payload)
{
    Reader r(payload);
    r.skipAllHeaders();
    // What follows the headers is the statement in UTF-16, without a length; an odd last byte is
    // left out.
    const QString sql = r.utf16((payload.size() - r.pos()) / 2);
    const quint64 id = log(TdsLogEntry::Batch, sql);
    // Taken before the run, because the rules may change the session's database before the token
    // about it is built.
    m_database = m_session.database;
    const MatchedBatch batch = m_server->match(sql, {}, &m_session);
    m_cancelled = false;
    m_error = false;
    m_lastDone = -1;
    m_out.begin();
    const Outcome o = runRequest(batch, id, false);
    // emitAnswers has sent what was to be sent, so the response is left without its end.
    if (o == Outcome::Dropped) {
        m_closed = true;
        return;
    }
    // A cancelled answer already has its closing DONE; another one would be taken for part of the
    // next response.
    if (o == Outcome::Done) {
        finish(nullptr);
        m_out.write(m_tok);
    }
    m_out.end();
}

// Decodes the whole message before it runs anything, so a request that turns out malformed leaves
// none of the others half done. Each request then gets its own log entry, session run and DONEPROC
// in one response.
void Connection::handleRpc(const QByteArray &payload)
{
    Reader r(payload);
    r.skipAllHeaders();
    QList<RpcRequest> requests;
    bool bad = false;
    while (!r.atEnd() && !bad) {
        RpcRequest req;
        const quint16 nameLen = r.u16();
        // A length of 0xFFFF is no name: a number for a well-known procedure follows instead.
        if (nameLen == 0xFFFF)
            req.procId = r.u16();
        else
            req.name = r.utf16(nameLen);
        r.u16(); // option flags
        while (!r.atEnd()) {
            // Only looked at, because the byte is either a separator or the length of the next
            // parameter's name, which is read with it.
            const quint8 next = r.peek();
            if (next == 0x80 || next == 0xFF || next == 0xFE) {
                r.u8(); // the next request of the batch follows
                break;
            }
            RpcParam p;
            p.ordinal = int(req.params.size());
            p.param.name = r.utf16(r.u8());
            const quint8 status = r.u8();
            p.param.output = status & 0x01;
            if (!readTypedValue(r, &p.param)) {
                bad = true;
                break;
            }
            req.params << p;
        }
        requests << req;
    }

    m_cancelled = false;
    m_lastDone = -1;
    m_out.begin();
    if (bad || !r.ok()) {
        log(TdsLogEntry::Rpc, QStringLiteral("(undecodable request)"), QStringLiteral("?"));
        info(ErrorToken, 8009, 1, 16, QStringLiteral("The test server could not decode this RPC request."), 1);
        done(DoneToken, DoneError, 0);
        m_out.write(m_tok);
        m_out.end();
        // What follows a malformed request cannot be trusted either: the
        // connection ends, as the server's does.
        m_closed = true;
        return;
    }
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const RpcRequest &req = requests[i];
        // The index is the procedure's number: 10 is sp_executesql, 13 is sp_prepexec. A call by
        // number and one by name then take the same path below.
        static const char *const names[] = {nullptr,
                                            "sp_cursor",
                                            "sp_cursoropen",
                                            "sp_cursorprepare",
                                            "sp_cursorexecute",
                                            "sp_cursorprepexec",
                                            "sp_cursorunprepare",
                                            "sp_cursorfetch",
                                            "sp_cursoroption",
                                            "sp_cursorclose",
                                            "sp_executesql",
                                            "sp_prepare",
                                            "sp_execute",
                                            "sp_prepexec",
                                            "sp_prepexecrpc",
                                            "sp_unprepare"};
        QString proc = req.name;
        if (req.procId > 0 && req.procId < int(std::size(names)))
            proc = QLatin1String(names[req.procId]);
        const QString lower = proc.toLower();
        ProcTail tail;
        tail.last = i == requests.size() - 1;
        tail.databaseBefore = m_session.database;
        m_database = m_session.database;
        m_error = false;
        QString statement;
        QList<RpcParam> values;
        QList<Answer> answers;
        bool run = true;
        auto paramText = [&](int k) {
            return k < req.params.size() ? req.params[k].param.value.toString() : QString();
        };
        // Values travel without names; the declaration names them in order.
        // A prepared statement's names are read once, when it is prepared: a
        // loader executes it for every row.
        QStringList declared;
        if (lower == QLatin1String("sp_executesql")) {
            // The parameters are the statement, the declaration and then the values. A missing one
            // reads as empty text.
            statement = paramText(0);
            values = req.params.mid(2);
            declared = declaredNames(paramText(1));
        } else if (lower == QLatin1String("sp_prepexec") || lower == QLatin1String("sp_prepare")) {
            // Here the handle comes first, then the declaration, the statement and the values. The
            // handle is an output, whatever the client sent in its place.
            statement = paramText(2);
            values = req.params.mid(3);
            const int handle = ++m_nextHandle;
            declared = declaredNames(paramText(1));
            m_prepared.insert(handle, {statement, declared});
            if (!req.params.isEmpty()) {
                RpcParam h = req.params[0];
                h.param.typeName = QStringLiteral("int");
                h.param.value = qint64(handle);
                tail.outputs << h;
            }
            run = lower == QLatin1String("sp_prepexec");
            // sp_prepare executes nothing, and what follows its statement are options, not values.
            if (!run)
                values.clear();
        } else if (lower == QLatin1String("sp_execute")) {
            const int handle = int(req.params.value(0).param.value.toLongLong());
            values = req.params.mid(1);
            // An unknown handle is answered with SQL Server's own error and run stays off, so no
            // rule is asked. The lookups below then give empty values.
            if (!m_prepared.contains(handle)) {
                answers << errorAnswer(8179, 4, 16, 1,
                                       QStringLiteral("Could not find prepared statement with handle %1.").arg(handle));
                run = false;
            }
            statement = m_prepared.value(handle).statement;
            declared = m_prepared.value(handle).names;
        } else if (lower == QLatin1String("sp_unprepare")) {
            m_prepared.remove(int(req.params.value(0).param.value.toLongLong()));
            run = false;
            values = req.params;
        } else if (req.procId > 0) {
            answers << errorAnswer(50000, 1, 16, 1, QStringLiteral("The test server does not support %1.").arg(proc));
            run = false;
            values = req.params;
        } else {
            statement = QStringLiteral("exec ") + proc;
            values = req.params;
        }
        // A name the client did send is kept. Values beyond the declaration get a name by position
        // in the next loop: the third becomes @P3.
        for (qsizetype k = 0; k < values.size() && k < declared.size(); ++k) {
            if (values[k].param.name.isEmpty())
                values[k].param.name = declared[k];
        }
        for (qsizetype k = 0; k < values.size(); ++k) {
            if (values[k].param.name.isEmpty())
                values[k].param.name = QStringLiteral("@P%1").arg(k + 1);
        }
        QList<Param> plain;
        for (const RpcParam &v : std::as_const(values)) {
            plain << v.param;
            // The outputs of sp_prepexec and sp_prepare are settled above: only the handle goes
            // back.
            if (v.param.output && lower != QLatin1String("sp_prepexec") && lower != QLatin1String("sp_prepare"))
                tail.outputs << v;
        }
        const quint64 id = log(TdsLogEntry::Rpc, statement, proc, renderParams(plain, true), plain);
        MatchedBatch batch;
        if (run) {
            // Cleared only now, after the log entry has taken its copy: the log keeps the output
            // marks, while the text matched against the rules is made without them.
            for (Param &p : plain)
                p.output = false;
            batch = m_server->match(statement, renderParams(plain, false), &m_session);
            refuseTextForBinary(&batch, plain);
            QList<Param> outputs;
            for (const RpcParam &o : std::as_const(tail.outputs))
                outputs << o.param;
            QString why;
            // The copies keep the order of tail.outputs, so the index alone leads each value back
            // to its ordinal. When the rule's outputs cannot be applied, the reason goes to the
            // client as an error.
            if (applyOutputs(batch.answers, statement, &outputs, &why)) {
                for (qsizetype k = 0; k < outputs.size(); ++k)
                    tail.outputs[k].param.value = outputs[k].value;
            } else {
                batch.answers << errorAnswer(50000, 1, 16, 1, why);
            }
            // Taken after a failed applyOutputs has added its error, so that the status is worked
            // out from the complete list.
            tail.returnStatus = returnStatus(batch.answers);
        } else {
            batch.answers = answers;
            batch.whole = true;
        }
        const Outcome o = runRequest(batch, id, true);
        if (o == Outcome::Dropped) {
            m_closed = true;
            return;
        }
        // A cancel ends the whole message: the requests still waiting are not run, and the
        // attention DONE stays the last token.
        if (o == Outcome::Cancelled)
            break;
        finish(&tail);
    }
    m_out.write(m_tok);
    m_out.end();
}

void Connection::handleTransactionManager(const QByteArray &payload)
{
    Reader r(payload);
    r.skipAllHeaders();
    const quint16 request = r.u16();
    m_out.begin();
    auto end = [&] {
        done(DoneToken, DoneFinal, 0);
        m_out.write(m_tok);
        m_out.end();
    };
    // A begin the session does not accept changes nothing on the client's side, so no descriptor
    // is announced for it either.
    auto begin = [&] {
        if (beginTransaction(&m_session))
            envTransaction(8, true);
    };
    switch (request) {
    case 5: // begin
        log(TdsLogEntry::Transaction, QStringLiteral("begin"));
        begin();
        break;
    case 7:   // commit
    case 8: { // rollback
        // The transaction's name is skipped. The flag behind it asks for a new transaction as soon
        // as this one has ended.
        r.bytes(r.u8() * 2);
        const quint8 flags = r.u8();
        const bool commit = request == 7;
        const QString text = QString(commit ? QStringLiteral("commit") : QStringLiteral("rollback"))
                             + (flags & 0x01 ? QStringLiteral(", begin") : QString());
        log(TdsLogEntry::Transaction, text);
        // A commit a rule refuses: its errors, and no next transaction. A
        // refusal that dooms the transaction rolls it back (a deadlock at
        // the commit); one that leaves it uncommittable, or a transaction
        // that is already so, cannot commit and is rolled back as well,
        // there being no batch whose end would.
        if (commit && m_session.tranCount > 0) {
            const QList<tdsrules::Answer> errors =
                m_server->transactionRequestErrors(QStringLiteral("tm ") + text, &m_session);
            if (!errors.isEmpty()) {
                for (const tdsrules::Answer &a : errors)
                    info(ErrorToken, a.number, a.state, a.severity, a.text, a.line);
                const bool ends = std::any_of(errors.cbegin(), errors.cend(),
                                              [](const tdsrules::Answer &a) { return a.dooms || a.uncommittable; });
                if (ends || m_session.doomed) {
                    if (endTransaction(&m_session, false,
                                       QStringLiteral("rolled back by error %1").arg(errors.constFirst().number)))
                        envTransaction(10, false);
                }
                // The session must be settled in this branch too, as the refusal may have rolled
                // the transaction back.
                m_server->settle(m_conn->id, &m_session);
                done(DoneToken, DoneError, 0);
                m_out.write(m_tok);
                m_out.end();
                return;
            }
        }
        // Without a transaction there is nothing to end; a client with
        // implicit transactions may still ask.
        if (endTransaction(&m_session, commit, commit ? QStringLiteral("committed") : QStringLiteral("rolled back")))
            envTransaction(commit ? 9 : 10, false);
        m_server->settle(m_conn->id, &m_session);
        // Carried out, and the link goes before the answer: the client
        // cannot know that it was.
        if (m_server->dropsTransactionRequest(QStringLiteral("tm ") + text, &m_session)) {
            m_dropped = true;
            m_closed = true;
            return;
        }
        // Comes after the old transaction is ended and settled, so the client hears of the end
        // first and then of the new descriptor.
        if (flags & 0x01)
            begin();
        break;
    }
    case 0: // DTC address: none
        log(TdsLogEntry::Transaction, QStringLiteral("dtc"));
        break;
    default:
        log(TdsLogEntry::Transaction, QStringLiteral("request %1").arg(request));
        info(ErrorToken, 50000, 1, 16, QStringLiteral("The test server does not support this transaction request."), 1);
        // The error's DONE says that more follows, because the common ending below adds the final
        // one.
        done(DoneToken, DoneError | DoneMore, 0);
        break;
    }
    end();
}

QString Connection::run()
{
    quint8 type = 0;
    QByteArray payload;
    while (!m_closed && readMessage(&type, &payload)) {
        // Delays every message, the pre-login and login included, before it is looked at. The wait
        // is a plain sleep: an attention sent meanwhile is read only afterwards.
        if (const qint64 latency = m_server->latencyMicroseconds; latency > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(latency));
        switch (type) {
        case PreLoginPacket: handlePreLogin(payload); break;
        case Login7Packet:
            if (!handleLogin(payload))
                m_closed = true;
            break;
        case AttentionPacket:
            // The request it meant to cancel has already been answered.
            log(TdsLogEntry::Attention, {});
            m_out.begin();
            done(DoneToken, DoneAttention, 0);
            m_out.write(m_tok);
            m_out.end();
            break;
        case SspiPacket:
            refuse(18452, 14,
                   QStringLiteral("Login failed. Windows authentication is not supported by the test server."));
            m_closed = true;
            break;
        default:
            // The login state is tested before the type, so a client without a login gets the same
            // refusal whatever it sends.
            if (!m_loggedIn) {
                refuse(18456, 14, QStringLiteral("Login failed: no login before the first request."));
                m_closed = true;
            } else if (type == SqlBatchPacket) {
                handleBatch(payload);
            } else if (type == RpcPacket) {
                handleRpc(payload);
            } else if (type == TransactionManagerPacket) {
                handleTransactionManager(payload);
            } else {
                refuse(50000, 16, QStringLiteral("The test server does not support packets of type %1.").arg(type));
            }
            break;
        }
        if (m_out.broken())
            break;
    }
    // Either the server cut the link from outside or a rule did so here; both are logged as
    // dropped.
    const bool dropped = m_conn->dropped || m_dropped;
    // SQL Server rolls back what a session leaves open.
    endTransaction(&m_session, false,
                   dropped ? QStringLiteral("rolled back as the link dropped")
                           : QStringLiteral("rolled back as the link closed"));
    m_server->settle(m_conn->id, &m_session);
    return dropped ? QStringLiteral("dropped") : QString();
}

} // namespace
} // namespace tds

// Runs a connection from start to end and returns only when it is over, so it needs a thread of
// its own.
void serveConnection(TdsServer::Private *server, TdsServer::Private::Connection *connection)
{
    TdsLogEntry closed;
    closed.kind = TdsLogEntry::Disconnect;
    closed.connection = connection->id;
    // The connection object is a temporary and is gone at the end of this statement, before the
    // server is told that the connection has closed.
    closed.text = tds::Connection(server, connection).run();
    // Logged once closed, so that a test that sees the entry sees the link gone.
    server->connectionClosed(connection, closed);
}
