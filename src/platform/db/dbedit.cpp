/*
 * Converts between the text a user types, the values kept for table cells and the parameters sent
 * to the server, choosing by the column's storage kind. Typing is filtered one character at a time
 * by FieldAcceptsChar, and the finished text is checked as a whole and converted by
 * TextToFieldValue. On the way out, CellParamValue turns a stored cell into a parameter, and
 * ParamNeedsCast tells for which columns that parameter needs a cast. These two must agree: kinds
 * sent as native booleans, numbers or bytes need no cast, while kinds sent as text mostly do. No
 * state is kept between calls.
 */
#include "platform/db/dbedit.h"

#include "platform/db/dbtext.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>
#include <QUuid>

namespace {

// Tries each format in turn and returns the first valid date, so text that fits several formats is
// read by the configured one. Returns an invalid QDate when none fits.
QDate parseDate(const QString &text)
{
    const QString t = text.trimmed();
    // The padded and unpadded forms are both listed because MM and dd require two digits:
    // "2024-3-5" fails yyyy-MM-dd and is caught by yyyy-M-d.
    for (const QString &format :
         {DBFormatSettings().dateFormat, QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyy/MM/dd"),
          QStringLiteral("yyyy/M/d"), QStringLiteral("yyyy-M-d"), QStringLiteral("yyyyMMdd")}) {
        const QDate d = QDate::fromString(t, format);
        if (d.isValid())
            return d;
    }
    return {};
}

// "date[ |T]time" with an optional time part; ticks since midnight.
bool parseDateAndTime(const QString &text, QDate *date, qint64 *ticks)
{
    const QString t = text.trimmed();
    // A space is preferred as the separator and T is the fallback. For "2024-03-05 14:30" split is
    // 10, giving the date "2024-03-05" and the time "14:30".
    qsizetype split = t.indexOf(QLatin1Char(' '));
    if (split < 0)
        split = t.indexOf(QLatin1Char('T'));
    *date = parseDate(split < 0 ? t : t.left(split));
    *ticks = 0;
    if (!date->isValid())
        return false;
    // A date alone is valid and means midnight, since the ticks were already set to 0.
    if (split < 0)
        return true;
    QString time = t.mid(split + 1).trimmed();
    // hh:mm without seconds
    if (time.count(QLatin1Char(':')) == 1)
        time += QLatin1String(":00");
    return dbtext::ParseTime(time, ticks);
}

// Ticks cut to the fraction digits a type keeps.
qint64 keptTicks(qint64 ticks, int digits)
{
    // Ticks carry seven fraction digits, so unit is 10 to the power of the dropped ones. With 3
    // digits kept, unit is 10000 and 1234567 becomes 1230000; the rest is cut off, not rounded.
    qint64 unit = 1;
    for (int i = qBound(0, digits, 7); i < 7; ++i)
        unit *= 10;
    return ticks - ticks % unit;
}

// Gives the dot and the leading digits of the fraction, or nothing at all when the type keeps
// none.
QString fraction(qint64 ticks, int digits)
{
    if (digits <= 0)
        return QString();
    // Zero padding to seven places must come before the cut. 500000 ticks become "0500000", so
    // three digits give ".050"; unpadded they would give ".500".
    QString f = QStringLiteral("%1").arg(ticks % dbtext::TicksPerSecond, 7, 10, QLatin1Char('0'));
    return QLatin1Char('.') + f.left(qMin(digits, 7));
}

// Formats a time of day, so a caller holding a full date and time must pass only the remainder
// within the day. 37230 seconds give 10:20:30, followed by the fraction.
QString isoTime(qint64 ticks, int digits)
{
    const qint64 seconds = ticks / dbtext::TicksPerSecond;
    return QStringLiteral("%1:%2:%3")
               .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
               .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
               .arg(seconds % 60, 2, 10, QLatin1Char('0'))
           + fraction(ticks, digits);
}

QString isoDate(qint32 days)
{
    int y, m, d;
    dbtext::CivilFromDays(days, &y, &m, &d);
    return QStringLiteral("%1-%2-%3")
        .arg(y, 4, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(d, 2, 10, QLatin1Char('0'));
}

// Fraction digits a datetime type keeps in its text form.
int dateTimeDigits(const TDBColumnDef &def)
{
    // These two types are matched by name because their digits are fixed here; for other types the
    // column's scale decides.
    if (def.typeName == QLatin1String("datetime"))
        return 3;
    if (def.typeName == QLatin1String("smalldatetime"))
        return 0;
    return def.scale;
}

} // namespace

// Returns false when the text does not fit the column, and *value is then left as an invalid
// QVariant. Blank text for a non-text column succeeds with that same invalid QVariant, so callers
// must look at the result to tell an empty cell from an error.
bool TextToFieldValue(const TDBColumnDef &def, const QString &text, QVariant *value)
{
    *value = QVariant();
    // Text and variant columns are handled before trimming, so their spaces survive and an empty
    // string stays a text value instead of becoming an empty cell.
    if (IsTextField(def.fieldType) || def.fieldType == ftVariant) {
        *value = text;
        return true;
    }
    const QString t = text.trimmed();
    if (t.isEmpty())
        return true;
    bool ok = false;
    switch (def.storage) {
    case TDBStorage::Bool:
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1"))
            *value = true;
        else if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0"))
            *value = false;
        else
            return false;
        return true;
    case TDBStorage::UInt8:
    case TDBStorage::Int16:
    case TDBStorage::Int32:
    case TDBStorage::Int64: {
        // toLongLong already refuses text beyond 64 bits; the limits below narrow that to the
        // column. "300" parses but is refused for UInt8, whose top is 255. The value stays a
        // qint64 whatever the column's width.
        const qint64 v = t.toLongLong(&ok);
        if (!ok)
            return false;
        const qint64 lo = def.storage == TDBStorage::UInt8   ? 0
                          : def.storage == TDBStorage::Int16 ? -32768
                          : def.storage == TDBStorage::Int32 ? qint64(INT_MIN)
                                                             : LLONG_MIN;
        const qint64 hi = def.storage == TDBStorage::UInt8   ? 255
                          : def.storage == TDBStorage::Int16 ? 32767
                          : def.storage == TDBStorage::Int32 ? qint64(INT_MAX)
                                                             : LLONG_MAX;
        if (v < lo || v > hi)
            return false;
        *value = v;
        return true;
    }
    case TDBStorage::Float32:
    case TDBStorage::Float64: {
        const double v = t.toDouble(&ok);
        if (!ok)
            return false;
        *value = v;
        return true;
    }
    case TDBStorage::Decimal: {
        // Going through a scaled integer and back stores the text in FormatDecimal's form for the
        // column's scale, not as it was typed.
        qint64 scaled;
        if (!dbtext::ParseDecimal(t, def.scale, &scaled))
            return false;
        *value = dbtext::FormatDecimal(scaled, def.scale);
        return true;
    }
    case TDBStorage::BigDecimal: {
        static const QRegularExpression number(QStringLiteral("^[+-]?(\\d*)(?:\\.(\\d*))?$"));
        const QRegularExpressionMatch m = number.match(t);
        // The pattern alone would accept "+" or ".", so at least one digit is demanded. The digits
        // are then counted on each side of the point: precision 20 and scale 4 allow 16 before it
        // and 4 after it. Leading zeros count too.
        if (!m.hasMatch() || (m.capturedLength(1) + m.capturedLength(2)) == 0 || m.capturedLength(2) > def.scale
            || m.capturedLength(1) > def.precision - def.scale)
            return false;
        *value = t;
        return true;
    }
    case TDBStorage::Date: {
        const QDate d = parseDate(t);
        if (!d.isValid())
            return false;
        *value = d;
        return true;
    }
    // Dates and times go to the store as their exact text, with the typed
    // fraction kept to the column's scale: a QTime or QDateTime would keep
    // only milliseconds.
    case TDBStorage::Time: {
        qint64 ticks;
        // "9:30" is completed to "9:30:00" before parsing, as parseDateAndTime does for its time
        // part.
        if (!dbtext::ParseTime(t.count(QLatin1Char(':')) == 1 ? t + QLatin1String(":00") : t, &ticks))
            return false;
        *value = dbtext::IsoTime(keptTicks(ticks, def.scale), def.scale);
        return true;
    }
    case TDBStorage::DateTime: {
        QDate d;
        qint64 ticks;
        if (!parseDateAndTime(t, &d, &ticks))
            return false;
        // The same digit count cuts the ticks and formats the text, so the text shows just what
        // was kept.
        const int digits = dateTimeDigits(def);
        *value = dbtext::IsoDateTime(qint64(dbtext::DaysFromDate(d)) * dbtext::TicksPerDay + keptTicks(ticks, digits),
                                     digits);
        return true;
    }
    case TDBStorage::DateTimeOffset: {
        qint64 local;
        int offset;
        QString iso = t;
        // Slashes become dashes so that dates typed as 2024/03/05 reach the parser in ISO form.
        // The whole text goes to dbtext here, not through parseDate.
        iso.replace(QLatin1Char('/'), QLatin1Char('-'));
        if (!dbtext::ParseDateTimeOffset(iso, &local, &offset))
            return false;
        *value = dbtext::IsoDateTimeOffset(keptTicks(local, def.scale), offset, def.scale);
        return true;
    }
    case TDBStorage::Guid: {
        const QUuid u(t);
        // QUuid is null both for unreadable text and for a real all-zero GUID. A null result is
        // therefore accepted only if the text consists of zeros, dashes and braces, and the next
        // test also demands 32 characters, so "0000" is refused.
        if (u.isNull()
            && t.count(QLatin1Char('0')) + t.count(QLatin1Char('-')) + t.count(QLatin1Char('{'))
                       + t.count(QLatin1Char('}'))
                   != t.size())
            return false;
        if (u.isNull() && t.size() < 32)
            return false;
        *value = u;
        return true;
    }
    case TDBStorage::Binary: {
        QString hex = t;
        if (hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            hex = hex.mid(2);
        static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]*$"));
        // Two digits make one byte, so "0x1F2" is refused. The digits are checked beforehand
        // because QByteArray::fromHex silently skips characters that are not hex. "0x" alone
        // passes and gives zero bytes, unlike blank text.
        if (hex.size() % 2 != 0 || !hexDigits.match(hex).hasMatch())
            return false;
        *value = QByteArray::fromHex(hex.toLatin1());
        return true;
    }
    // Takes the original text, not the trimmed copy, for text storage whose field type did not
    // match the test at the top.
    case TDBStorage::Text: *value = text; return true;
    }
    return false;
}

// Judges one character without its position or neighbours, so "1-2" can be typed into an integer
// column and is refused only by TextToFieldValue.
bool FieldAcceptsChar(const TDBColumnDef &def, QChar ch)
{
    // Control characters such as Backspace pass for every column, otherwise the filter would block
    // editing itself.
    if (ch < QLatin1Char(' '))
        return true;
    switch (def.storage) {
    case TDBStorage::Bool:
    case TDBStorage::Text: return true;
    case TDBStorage::UInt8:
    case TDBStorage::Int16:
    case TDBStorage::Int32:
    case TDBStorage::Int64: return ch.isDigit() || ch == QLatin1Char('+') || ch == QLatin1Char('-');
    case TDBStorage::Float32:
    case TDBStorage::Float64: return ch.isDigit() || QStringLiteral("+-.eE").contains(ch);
    case TDBStorage::Decimal:
    case TDBStorage::BigDecimal: return ch.isDigit() || QStringLiteral("+-.").contains(ch);
    case TDBStorage::Date:
    case TDBStorage::Time:
    case TDBStorage::DateTime:
    case TDBStorage::DateTimeOffset: return ch.isDigit() || QStringLiteral("/-:. T+").contains(ch);
    case TDBStorage::Guid: return isxdigit(ch.unicode()) || QStringLiteral("-{}").contains(ch);
    case TDBStorage::Binary:
        // The x is let through so that the optional 0x prefix can be typed.
        return ch.unicode() < 128 && (isxdigit(ch.unicode()) || ch == QLatin1Char('x') || ch == QLatin1Char('X'));
    }
    return true;
}

// Reports whether the value CellParamValue makes differs in type from the column. Dates, exact
// numerics and GUIDs travel as text and need the cast; for text columns, varchar does and nvarchar
// does not.
bool ParamNeedsCast(const TDBColumnDef &def)
{
    switch (def.storage) {
    case TDBStorage::Bool:
    case TDBStorage::UInt8:
    case TDBStorage::Int16:
    case TDBStorage::Int32:
    case TDBStorage::Int64:
    case TDBStorage::Float32:
    case TDBStorage::Float64:
    case TDBStorage::Binary: return false;
    case TDBStorage::Text:
        // Unicode texts go as they are; the others keep their code page.
        return !(def.typeName == QLatin1String("nvarchar") || def.typeName == QLatin1String("nchar")
                 || def.typeName == QLatin1String("ntext") || def.typeName == QLatin1String("sysname"));
    default: return true;
    }
}

// Cases that set no dataType keep the one TDBParamValue starts with, so changing that initial type
// would change how dates, exact numerics, GUIDs and texts are sent.
TDBParamValue CellParamValue(const TDBResultSet &store, int column, TRecordId record)
{
    const TDBColumnDef &def = store.Column(column);
    TDBParamValue p;
    if (store.IsNull(column, record)) {
        // The server converts a text NULL to any type but a binary one.
        p.dataType = def.storage == TDBStorage::Binary ? ftVarBytes : ftWideString;
        return p;
    }
    switch (def.storage) {
    case TDBStorage::Bool:
        p.value = store.AsBool(column, record);
        p.dataType = ftBoolean;
        break;
    case TDBStorage::UInt8:
    case TDBStorage::Int16:
    case TDBStorage::Int32:
    case TDBStorage::Int64:
        p.value = store.AsInt64(column, record);
        p.dataType = ftLargeint;
        break;
    case TDBStorage::Float32:
    case TDBStorage::Float64:
        p.value = store.AsDouble(column, record);
        p.dataType = ftFloat;
        break;
    case TDBStorage::Binary:
        p.value = store.AsBytes(column, record);
        p.dataType = ftVarBytes;
        break;
    case TDBStorage::Date: p.value = isoDate(store.Days(column, record)); break;
    case TDBStorage::Time: p.value = isoTime(store.Ticks(column, record), def.scale); break;
    case TDBStorage::DateTime: {
        // Ticks count from day zero: the quotient by TicksPerDay is the day number and the
        // remainder the time of day. Two days plus 36000000000 ticks give day 2 at 01:00:00.
        const qint64 ticks = store.Ticks(column, record);
        p.value = isoDate(qint32(ticks / dbtext::TicksPerDay)) + QLatin1Char('T')
                  + isoTime(ticks % dbtext::TicksPerDay, dateTimeDigits(def));
        break;
    }
    case TDBStorage::DateTimeOffset: {
        const qint64 ticks = store.Ticks(column, record);
        // The sign is written apart from the digits, which use the absolute value. An offset of
        // -330 gives " -05:30", and -30 still shows its minus as " -00:30" although its hour part
        // is zero.
        const int offset = store.OffsetMinutes(column, record);
        p.value = isoDate(qint32(ticks / dbtext::TicksPerDay)) + QLatin1Char('T')
                  + isoTime(ticks % dbtext::TicksPerDay, def.scale)
                  + QStringLiteral(" %1%2:%3")
                        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                        .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
                        .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'));
        break;
    }
    default:
        // Exact numerics, GUIDs, texts: the store's own text keeps every digit.
        p.value = store.Value(column, record).toString();
        if (def.storage == TDBStorage::Guid)
            p.value = store.Text(column, record);
        break;
    }
    // Makes sure a text parameter really holds a QString. Null values are skipped, as toString
    // would turn an invalid QVariant into one of string type.
    if (p.dataType == ftWideString && !p.value.isNull())
        p.value = p.value.toString();
    return p;
}
