/*
 * Turns stored cell values (scaled decimals, day counts, ticks, floats, GUID and binary bytes)
 * into text, and parses decimals, times and date-times with an offset back from text. Dates and
 * times have two routes. The Format functions follow the user's settings, which are compiled into
 * number and literal parts whenever SetDBFormatSettings runs, while the Iso functions ignore the
 * settings and write through raw char pointers that callers can chain. The settings and the
 * compiled formats are plain globals without a lock, so a change must not overlap with formatting
 * on another thread.
 */
#include "platform/db/dbtext.h"

#include <QTime>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

TDBFormatSettings g_settings;
// The time format without its fraction ("HH:mm:ss.zzz" gives "HH:mm:ss"),
// and whether it had one: a format with fractions shows every fraction
// digit the type keeps, one without shows none.
QString g_timePattern = QStringLiteral("HH:mm:ss");
bool g_timeFraction = false;

// Digits come out lowest first into buf and are then appended in reverse. The width is a minimum:
// 5 at width 3 gives "005", 2024 at width 2 stays "2024". The value must not be negative, and the
// width must not exceed the 24 characters of buf.
void appendDigits(QString &s, qint64 value, int width)
{
    char buf[24];
    int n = 0;
    do {
        buf[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 || n < width);
    while (n > 0)
        s.append(QLatin1Char(buf[--n]));
}

// A date or time format made of numbers and literal text only, read once:
// a list load writes thousands of dates, and QDate::toString reads its
// format again for every one. Names of months and days, AM/PM and anything
// unusual are left to Qt (`valid` false).
struct TFormatPart
{
    char field = 0; // 0: literal text
    // Length of the letter's run in the format, used as the least number of digits: "dd" gives 2.
    int width = 0;
    QString literal;
};

struct TCompiledFormat
{
    bool valid = false;
    QList<TFormatPart> parts;
};

// Splits a format into fields and the literal text between them: "yyyy-MM-dd" gives y4, "-", M2,
// "-", d2. `fields` lists the letters accepted as numbers; any other letter, or a run of another
// length such as "MMM", returns an invalid result and the caller falls back to Qt.
TCompiledFormat compileFormat(const QString &f, const char *fields)
{
    TCompiledFormat out;
    QString literal;
    // Literal characters gather until a field or the end of the format closes them, so
    // neighbouring quoted and unquoted text becomes one part.
    const auto flush = [&] {
        if (!literal.isEmpty())
            out.parts.append({0, 0, literal});
        literal.clear();
    };
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f.at(i);
        if (c == QLatin1Char('\'')) {
            if (i + 1 < f.size() && f.at(i + 1) == QLatin1Char('\'')) {
                literal += c;
                i += 2;
                continue;
            }
            // Quoted text; '' inside it is one quote.
            ++i;
            // A quote that is never closed takes the rest of the format as literal text.
            for (; i < f.size(); ++i) {
                if (f.at(i) == QLatin1Char('\'')) {
                    if (i + 1 < f.size() && f.at(i + 1) == QLatin1Char('\'')) {
                        literal += QLatin1Char('\'');
                        ++i;
                        continue;
                    }
                    break;
                }
                literal += f.at(i);
            }
            ++i;
            continue;
        }
        if (!c.isLetter()) {
            literal += c;
            ++i;
            continue;
        }
        qsizetype n = 1;
        while (i + n < f.size() && f.at(i + n) == c)
            ++n;
        // A letter outside ASCII becomes 0 and makes the format invalid. The test for 0 below is
        // needed because strchr would find the terminating zero of `fields` and report a match.
        const char field = c.unicode() < 128 ? char(c.unicode()) : 0;
        const bool numeric =
            field && std::strchr(fields, field) && (field == 'y' ? (n == 2 || n == 4) : (n == 1 || n == 2));
        if (!numeric)
            return {};
        flush();
        out.parts.append({field, int(n), QString()});
        i += n;
    }
    flush();
    out.valid = true;
    return out;
}

// Globals in one source file are initialised in the order they are defined, so the two compiled
// formats must stay below g_settings and g_timePattern, which they read.
TCompiledFormat g_dateFormat = compileFormat(g_settings.dateFormat, "yMd");
// "h" is the 24-hour clock unless the format has AM/PM, which is Qt's.
TCompiledFormat g_timeFormat = compileFormat(g_timePattern, "Hhms");

// `values` holds year, month, day for a date format or hour, minute, second for a time format.
// That is why 'M' and 'm' share slot 1, and 'd' and 's' slot 2. A two-digit year keeps only the
// last two digits: 2005 gives "05".
void appendCompiled(QString &s, const TCompiledFormat &format, const int *values)
{
    for (const TFormatPart &part : format.parts) {
        switch (part.field) {
        case 0: s.append(part.literal); break;
        case 'y': appendDigits(s, part.width == 2 ? values[0] % 100 : values[0], part.width); break;
        case 'M':
        case 'm': appendDigits(s, values[1], part.width); break;
        case 'd':
        case 's': appendDigits(s, values[2], part.width); break;
        case 'H':
        case 'h': appendDigits(s, values[0], part.width); break;
        }
    }
}

void appendDate(QString &s, qint32 days)
{
    int v[3];
    dbtext::CivilFromDays(days, &v[0], &v[1], &v[2]);
    if (g_dateFormat.valid)
        appendCompiled(s, g_dateFormat, v);
    else
        s.append(QDate(v[0], v[1], v[2]).toString(g_settings.dateFormat));
}

// whole: the fraction also when the time format shows none, if the value
// has one.
void appendTime(QString &s, qint64 ticks, int digits, bool whole = false)
{
    // The ticks are those of a single day; callers with a date-time take the days off first.
    const qint64 secs = ticks / dbtext::TicksPerSecond;
    const int v[3] = {int(secs / 3600), int(secs / 60 % 60), int(secs % 60)};
    if (g_timeFormat.valid)
        appendCompiled(s, g_timeFormat, v);
    else
        s.append(QTime(v[0], v[1], v[2]).toString(g_timePattern));
    if (digits > 0 && (g_timeFraction || (whole && ticks % dbtext::TicksPerSecond != 0))) {
        qint64 frac = ticks % dbtext::TicksPerSecond; // 7 digits
        // The fraction is cut to the wanted digits, not rounded, so a time never runs over into
        // the next second. With 3 digits, 1234567 becomes 123; a fraction of 50000 becomes 5 and
        // is padded to "005".
        for (int i = digits; i < 7; ++i)
            frac /= 10;
        s.append(QLatin1Char('.'));
        appendDigits(s, frac, digits);
    }
}

// Reads [sign]digits[.digits] with blanks around it into an integer scaled by 10^scale: "12.5" at
// scale 2 gives 1250. Either side of the point may be empty, but not both. It serves UTF-16 and
// byte text alike, and *scaled is written only on success.
template<typename Char>
bool parseDecimalImpl(const Char *p, const Char *end, int scale, qint64 *scaled)
{
    while (p < end && *p == ' ')
        ++p;
    while (end > p && end[-1] == ' ')
        --end;
    bool neg = false;
    if (p < end && (*p == '-' || *p == '+')) {
        neg = *p == '-';
        ++p;
    }
    unsigned __int128 v = 0;
    // -1 until the point is seen, then the number of fraction digits taken into v.
    int frac = -1;
    bool digits = false;
    for (; p < end; ++p) {
        const Char c = *p;
        if (c >= '0' && c <= '9') {
            digits = true;
            if (frac >= 0) {
                // Digits past the scale are accepted only when they are zeros: at scale 2 "1.230"
                // gives 123, while "1.234" fails rather than lose a digit. The count is put back
                // so that the padding below still sees a full fraction.
                if (++frac > scale) {
                    if (c != '0') // trailing zeros beyond the scale are harmless
                        return false;
                    --frac;
                    continue;
                }
            }
            v = v * 10 + unsigned(c - '0');
            // Checked after each digit, so v stays far below the 128-bit limit however long the
            // text is. The exact 64-bit range is tested at the end, once the sign is known.
            if (v > (unsigned __int128)(1) << 64)
                return false;
        } else if (c == '.' && frac < 0) {
            frac = 0;
        } else {
            return false;
        }
    }
    if (!digits)
        return false;
    // Adds the fraction digits the text left out; a number without a point gets all `scale` of
    // them.
    for (int i = frac < 0 ? 0 : frac; i < scale; ++i) {
        v *= 10;
        if (v > (unsigned __int128)(1) << 64)
            return false;
    }
    if (neg) {
        // The negative side reaches one further than the positive: 2^63 is allowed here because
        // its negation is the smallest qint64.
        if (v > (unsigned __int128)(1) << 63)
            return false;
        *scaled = qint64(-(__int128)v);
    } else {
        if (v > (unsigned __int128)INT64_MAX)
            return false;
        *scaled = qint64(v);
    }
    return true;
}

// Accepts digits only, with no sign or blanks. There is no overflow check: the callers pass at
// most four characters.
bool parseInt(QStringView s, int *out)
{
    if (s.isEmpty())
        return false;
    int v = 0;
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + (c.unicode() - '0');
    }
    *out = v;
    return true;
}

} // namespace

// The reference is to the live settings, so what it shows changes with the next
// SetDBFormatSettings.
const TDBFormatSettings &DBFormatSettings()
{
    return g_settings;
}

// Replaces the settings and everything derived from them. The fraction is cut out of the time
// pattern before compiling, because appendTime writes it itself and a 'z' left in would make the
// compiled format invalid.
void SetDBFormatSettings(const TDBFormatSettings &settings)
{
    g_settings = settings;
    g_timePattern = settings.timeFormat;
    const qsizetype z = g_timePattern.indexOf(QLatin1Char('z'));
    g_timeFraction = z >= 0;
    if (g_timeFraction) {
        // The separator before the fraction goes with it, also when quoted
        // ("ss'.'zzz").
        qsizetype from = z;
        const auto isSeparator = [](QChar c) { return c == QLatin1Char('.') || c == QLatin1Char(','); };
        // For "ss'.'zzz" the three characters '.' in quotes go together with the z run and leave
        // "ss"; removing only the point would leave a pair of quotes, which a format reads as a
        // literal quote.
        if (from >= 3 && g_timePattern[from - 1] == QLatin1Char('\'') && isSeparator(g_timePattern[from - 2])
            && g_timePattern[from - 3] == QLatin1Char('\''))
            from -= 3;
        else if (from > 0 && isSeparator(g_timePattern[from - 1]))
            --from;
        qsizetype to = z;
        while (to < g_timePattern.size() && g_timePattern[to] == QLatin1Char('z'))
            ++to;
        g_timePattern.remove(from, to - from);
    }
    g_dateFormat = compileFormat(g_settings.dateFormat, "yMd");
    g_timeFormat = compileFormat(g_timePattern, "Hhms");
}

namespace dbtext {

// Civil-calendar day counts: the well-known era arithmetic over 400-year
// cycles, shifted so that day 0 is 0001-01-01.
qint32 DaysFromCivil(int y, int m, int d)
{
    // January and February count as the end of the previous year, so a leap day is the last day of
    // its year and the month lengths before it never shift.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Day within a year that starts in March: 1 January is month 10 of it, (153 * 10 + 2) / 5 =
    // 306.
    const unsigned doy = (153 * unsigned(m + (m > 2 ? -3 : 9)) + 2) / 5 + unsigned(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const qint64 sinceEpoch0 = qint64(era) * 146097 + qint64(doe); // days since 0000-03-01
    // 0001-01-01 lies 306 days after 0000-03-01, so taking them off makes it day 0.
    return qint32(sinceEpoch0 - 306);
}

// The inverse of DaysFromCivil. Day 0 gives z = 306, year 0 of the cycle, day 306 of that year,
// month index 10 and so January; the year then goes up by one because January belongs to the next
// civil year, which gives 0001-01-01.
void CivilFromDays(qint32 days, int *year, int *month, int *day)
{
    const qint64 z = qint64(days) + 306;
    // Rounds down for negative day counts too, where plain division would round towards zero and
    // leave doe negative.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    *year = int(qint64(yoe) + era * 400 + (m <= 2));
    *month = int(m);
    *day = int(d);
}

QDate DateFromDays(qint32 days)
{
    int y, m, d;
    CivilFromDays(days, &y, &m, &d);
    return QDate(y, m, d);
}

qint32 DaysFromDate(const QDate &date)
{
    return DaysFromCivil(date.year(), date.month(), date.day());
}

QString FormatBool(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString FormatInt(qint64 value)
{
    return QString::number(value);
}

namespace {

// The shortest digits that read back as the same value, written in plain
// decimal notation; an exponent only from 1E+15 up and below 1E-5, where
// plain digits would run long ("1.5E+20", "1E-7").
template<typename T>
QString formatFloat(T value)
{
    char buf[64];
    // Infinities and NaN have no digits to rearrange, so the text of to_chars goes out as it is.
    if (!std::isfinite(value)) {
        const auto r = std::to_chars(buf, buf + sizeof buf, value);
        return QString::fromLatin1(buf, r.ptr - buf);
    }
    // Negative zero also compares equal to 0 and so loses its sign.
    if (value == 0)
        return QStringLiteral("0");
    // The scientific form gives digits and exponent separately, and the branches below only place
    // the point. 1234.5 arrives as "1.2345e+03": digits 12345, exponent 3, so four digits go
    // before the point.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    // Written into one buffer and made a string once: exports and INSERT
    // scripts write a number per cell.
    char out[400];
    char *o = out;
    const char *p = buf;
    if (*p == '-')
        *o++ = *p++;
    char digits[32];
    int n = 0;
    while (p < r.ptr && *p != 'e') {
        if (*p != '.')
            digits[n++] = *p;
        ++p;
    }
    int exponent = 0;
    // from_chars accepts a minus but no plus, so a '+' after the 'e' is skipped.
    std::from_chars(p + (p[1] == '+' ? 2 : 1), r.ptr, exponent);
    const auto put = [&o](const char *from, int count) {
        std::memcpy(o, from, size_t(count));
        o += count;
    };
    if (exponent >= 15 || exponent < -5) {
        *o++ = digits[0];
        if (n > 1) {
            *o++ = '.';
            put(digits + 1, n - 1);
        }
        *o++ = 'E';
        *o++ = exponent < 0 ? '-' : '+';
        o = std::to_chars(o, out + sizeof out, std::abs(exponent)).ptr;
    } else if (exponent >= n - 1) {
        // A whole number: 1500 has digits 15 and exponent 3, so two zeros follow.
        put(digits, n);
        o = std::fill_n(o, exponent - n + 1, '0');
    } else if (exponent >= 0) {
        put(digits, exponent + 1);
        *o++ = '.';
        put(digits + exponent + 1, n - exponent - 1);
    } else {
        *o++ = '0';
        *o++ = '.';
        // Below 1: 0.00012 has digits 12 and exponent -4, so three zeros stand between the point
        // and the digits.
        o = std::fill_n(o, -exponent - 1, '0');
        put(digits, n);
    }
    return QString::fromLatin1(out, o - out);
}

} // namespace

QString FormatDouble(double value)
{
    return formatFloat(value);
}

// Kept apart from FormatDouble because the shortest digits depend on the type: 0.1f gives "0.1"
// here, but widened to double it would give "0.10000000149011612".
QString FormatSingle(float value)
{
    return formatFloat(value);
}

QString FormatDecimal(qint64 scaled, int scale)
{
    const bool neg = scaled < 0;
    // Negated in 128 bits, since the smallest qint64 has no positive counterpart in 64.
    return FormatDecimal128(neg ? (unsigned __int128)(-(__int128)scaled) : (unsigned __int128)scaled, neg, scale);
}

// Writes the digits lowest first, puts the point in after `scale` of them and reverses the result.
// Trailing zeros stay: 12345 at scale 2 gives "123.45", 1200 gives "12.00".
QString FormatDecimal128(unsigned __int128 v, bool neg, int scale)
{
    // Zero never shows a minus.
    neg = neg && v != 0;
    char buf[48];
    int n = 0;
    int digits = 0;
    const auto put = [&](unsigned digit) {
        if (digits == scale && scale > 0)
            buf[n++] = '.';
        buf[n++] = char('0' + digit);
        ++digits;
    };
    // 128-bit division is a library call: it only takes the value below
    // 2^64, and the rest goes in machine words.
    while (v > std::numeric_limits<quint64>::max()) {
        put(unsigned(v % 10));
        v /= 10;
    }
    quint64 w = quint64(v);
    // Runs until there is a digit before the point, even when the value has run out: 5 at scale 2
    // yields 5, 0, the point and 0, which reversed is "0.05".
    do {
        put(unsigned(w % 10));
        w /= 10;
    } while (w > 0 || digits <= scale);
    if (neg)
        buf[n++] = '-';
    std::reverse(buf, buf + n);
    return QString::fromLatin1(buf, n);
}

QString FormatDate(qint32 days)
{
    QString s;
    s.reserve(10);
    appendDate(s, days);
    return s;
}

QString FormatTime(qint64 ticks, int fractionDigits)
{
    QString s;
    s.reserve(16);
    appendTime(s, ticks, fractionDigits);
    return s;
}

namespace {

QString formatDateTime(qint64 ticks, int fractionDigits, bool whole)
{
    QString s;
    s.reserve(28);
    // Expects ticks that are not negative: division rounds towards zero, so the time of day left
    // over would otherwise be negative.
    const qint64 days = ticks / TicksPerDay;
    appendDate(s, qint32(days));
    s.append(QLatin1Char(' '));
    appendTime(s, ticks - days * TicksPerDay, fractionDigits, whole);
    return s;
}

QString formatDateTimeOffset(qint64 localTicks, int offsetMinutes, int fractionDigits, bool whole)
{
    QString s = formatDateTime(localTicks, fractionDigits, whole);
    // The sign is taken from the whole offset, because -30 minutes has 0 hours and would lose it.
    // -330 gives " -05:30". The ticks are already local and are not shifted.
    s.append(offsetMinutes < 0 ? QLatin1String(" -") : QLatin1String(" +"));
    const int m = qAbs(offsetMinutes);
    appendDigits(s, m / 60, 2);
    s.append(QLatin1Char(':'));
    appendDigits(s, m % 60, 2);
    return s;
}

constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// Two digits of a value below 100 (the fields of dates and times).
char *put2(char *p, unsigned value)
{
    std::memcpy(p, kDigitPairs + 2 * value, 2);
    return p + 2;
}

// Runs a writer on a stack buffer and makes a string of what lies before the end pointer it
// returns. The longest ISO form, a date-time with seven fraction digits and an offset, takes 33
// characters with a four-digit year.
template<typename Writer>
QString isoString(Writer write)
{
    char buf[48];
    return QString::fromLatin1(buf, write(buf) - buf);
}

} // namespace

QString FormatDateTime(qint64 ticks, int fractionDigits)
{
    return formatDateTime(ticks, fractionDigits, false);
}

QString FormatDateTimeOffset(qint64 localTicks, int offsetMinutes, int fractionDigits)
{
    return formatDateTimeOffset(localTicks, offsetMinutes, fractionDigits, false);
}

// Unlike FormatTime, shows a fraction the user's format would hide: 12:00:00.5 with 3 digits gives
// "12:00:00.500" even under "HH:mm:ss", while a time on the full second stays without one.
QString FormatTimeWhole(qint64 ticks, int fractionDigits)
{
    QString s;
    s.reserve(16);
    appendTime(s, ticks, fractionDigits, true);
    return s;
}

QString FormatDateTimeWhole(qint64 ticks, int fractionDigits)
{
    return formatDateTime(ticks, fractionDigits, true);
}

QString FormatDateTimeOffsetWhole(qint64 localTicks, int offsetMinutes, int fractionDigits)
{
    return formatDateTimeOffset(localTicks, offsetMinutes, fractionDigits, true);
}

// Two digits a step: INSERT scripts write dozens of them per row.
char *PutDigits(char *p, quint64 value, int width)
{
    // Filled from the end backwards, then copied to p. The width is a minimum of at most 24: 7 at
    // width 4 gives "0007", 12345 gives all five digits. No terminating zero is written; the
    // returned pointer is where the caller goes on.
    char buf[24];
    char *const end = buf + sizeof buf;
    char *q = end;
    while (value >= 100) {
        q -= 2;
        std::memcpy(q, kDigitPairs + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) {
        q -= 2;
        std::memcpy(q, kDigitPairs + 2 * value, 2);
    } else {
        *--q = char('0' + value);
    }
    while (end - q < width)
        *--q = '0';
    std::memcpy(p, q, size_t(end - q));
    return p + (end - q);
}

char *IsoDate(char *p, qint32 days)
{
    int y, m, d;
    CivilFromDays(days, &y, &m, &d);
    p = PutDigits(p, quint64(y), 4);
    *p++ = '-';
    p = put2(p, unsigned(m));
    *p++ = '-';
    return put2(p, unsigned(d));
}

char *IsoTime(char *p, qint64 ticks, int fractionDigits)
{
    const qint64 seconds = ticks / TicksPerSecond;
    // The hour must be below 100 for the pair table, which holds for ticks within one day.
    p = put2(p, unsigned(seconds / 3600));
    *p++ = ':';
    p = put2(p, unsigned(seconds / 60 % 60));
    *p++ = ':';
    p = put2(p, unsigned(seconds % 60));
    const int digits = qBound(0, fractionDigits, 7);
    if (digits == 0)
        return p;
    *p++ = '.';
    qint64 fraction = ticks % TicksPerSecond;
    for (int i = digits; i < 7; ++i)
        fraction /= 10;
    return PutDigits(p, quint64(fraction), digits);
}

char *IsoDateTime(char *p, qint64 ticks, int fractionDigits)
{
    const qint64 days = ticks / TicksPerDay;
    p = IsoDate(p, qint32(days));
    *p++ = 'T';
    return IsoTime(p, ticks - days * TicksPerDay, fractionDigits);
}

char *IsoDateTimeOffset(char *p, qint64 localTicks, int offsetMinutes, int fractionDigits)
{
    p = IsoDateTime(p, localTicks, fractionDigits);
    *p++ = offsetMinutes < 0 ? '-' : '+';
    p = put2(p, unsigned(qAbs(offsetMinutes) / 60));
    *p++ = ':';
    return put2(p, unsigned(qAbs(offsetMinutes) % 60));
}

QString IsoDate(qint32 days)
{
    return isoString([&](char *p) { return IsoDate(p, days); });
}

QString IsoTime(qint64 ticks, int fractionDigits)
{
    return isoString([&](char *p) { return IsoTime(p, ticks, fractionDigits); });
}

QString IsoDateTime(qint64 ticks, int fractionDigits)
{
    return isoString([&](char *p) { return IsoDateTime(p, ticks, fractionDigits); });
}

QString IsoDateTimeOffset(qint64 localTicks, int offsetMinutes, int fractionDigits)
{
    return isoString([&](char *p) { return IsoDateTimeOffset(p, localTicks, offsetMinutes, fractionDigits); });
}

QString FormatGuid(const uchar *b)
{
    // The first three fields are numbers in the machine's byte order, so on a little-endian
    // machine the bytes 33 22 11 00 print as 00112233; the last eight bytes print in the order
    // they are stored. memcpy is used because b need not be aligned.
    quint32 d1;
    quint16 d2, d3;
    std::memcpy(&d1, b, 4);
    std::memcpy(&d2, b + 4, 2);
    std::memcpy(&d3, b + 6, 2);
    static const char hex[] = "0123456789ABCDEF";
    char out[36];
    int n = 0;
    auto put = [&](quint64 v, int nibbles) {
        for (int i = nibbles - 1; i >= 0; --i)
            out[n++] = hex[(v >> (4 * i)) & 0xF];
    };
    put(d1, 8);
    out[n++] = '-';
    put(d2, 4);
    out[n++] = '-';
    put(d3, 4);
    out[n++] = '-';
    put(b[8], 2);
    put(b[9], 2);
    out[n++] = '-';
    for (int i = 10; i < 16; ++i)
        put(b[i], 2);
    return QString::fromLatin1(out, 36);
}

QString FormatBinary(const char *data, qsizetype size)
{
    static const char hex[] = "0123456789ABCDEF";
    QString s(2 + 2 * size, Qt::Uninitialized);
    QChar *p = s.data();
    *p++ = QLatin1Char('0');
    *p++ = QLatin1Char('x');
    for (qsizetype i = 0; i < size; ++i) {
        // Without the cast, a byte from 0x80 up could be negative where char is signed and index
        // before the table.
        const uchar c = uchar(data[i]);
        *p++ = QLatin1Char(hex[c >> 4]);
        *p++ = QLatin1Char(hex[c & 0xF]);
    }
    return s;
}

bool ParseDecimal(QStringView text, int scale, qint64 *scaled)
{
    return parseDecimalImpl(text.utf16(), text.utf16() + text.size(), scale, scaled);
}

// Anything the fast pass can't settle, such as blanks, a plus sign, more fraction digits than the
// scale or a long number, goes to parseDecimalImpl from the start of the text.
bool ParseDecimal(const char *text, qsizetype size, int scale, qint64 *scaled)
{
    // The common case in one pass: [-]digits[.digits], at most 18 digits
    // once scaled.
    qsizetype i = 0;
    const bool neg = size > 0 && text[0] == '-';
    if (neg)
        i = 1;
    quint64 v = 0;
    int digits = 0;
    int fraction = -1;
    for (; i < size; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            v = v * 10 + quint64(c - '0');
            ++digits;
            if (fraction >= 0)
                ++fraction;
        } else if (c == '.' && fraction < 0) {
            fraction = 0;
        } else {
            break;
        }
    }
    // The sum is the digit count after scaling: "123.45" at scale 4 has 5 + 4 - 2 = 7. Up to 18
    // digits fit a qint64, and a text long enough to wrap v has more than that, so the wrapped
    // value is dropped.
    if (i == size && digits > 0 && fraction <= scale && digits + scale - qMax(fraction, 0) <= 18) {
        for (int f = qMax(fraction, 0); f < scale; ++f)
            v *= 10;
        *scaled = neg ? -qint64(v) : qint64(v);
        return true;
    }
    return parseDecimalImpl(text, text + size, scale, scaled);
}

bool ParseTime(QStringView text, qint64 *ticks)
{
    text = text.trimmed();
    if (text.size() < 8 || text.at(2) != QLatin1Char(':') || text.at(5) != QLatin1Char(':'))
        return false;
    int h, m, s;
    if (!parseInt(text.mid(0, 2), &h) || !parseInt(text.mid(3, 2), &m) || !parseInt(text.mid(6, 2), &s) || h > 23
        || m > 59 || s > 59)
        return false;
    qint64 frac = 0;
    if (text.size() > 8) {
        if (text.at(8) != QLatin1Char('.'))
            return false;
        const QStringView f = text.mid(9);
        if (f.isEmpty() || f.size() > 9)
            return false;
        int digits = 0;
        for (QChar c : f) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            // Up to nine digits are accepted, but those after the seventh are only checked and
            // then dropped, as a tick is 100 ns. Shorter fractions are padded: ".5" becomes
            // 5000000.
            if (digits < 7) {
                frac = frac * 10 + (c.unicode() - '0');
                ++digits;
            }
        }
        for (; digits < 7; ++digits)
            frac *= 10;
    }
    *ticks = (qint64(h) * 3600 + m * 60 + s) * TicksPerSecond + frac;
    return true;
}

// Reads a date, then optionally a time and an offset; without them the time is midnight and the
// offset 0. Both results are written only when the whole text was understood.
bool ParseDateTimeOffset(QStringView text, qint64 *localTicks, int *offsetMinutes)
{
    text = text.trimmed();
    // The driver writes the year without leading zeros ("1-01-01 ..."), so
    // it has one to four digits.
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    if (dash < 1 || dash > 4 || text.size() < dash + 6 || text.at(dash + 3) != QLatin1Char('-'))
        return false;
    int y, mo, d;
    if (!parseInt(text.mid(0, dash), &y) || !parseInt(text.mid(dash + 1, 2), &mo)
        || !parseInt(text.mid(dash + 4, 2), &d) || y < 1 || !QDate::isValid(y, mo, d))
        return false;
    QStringView rest = text.mid(dash + 6);
    // The date and the time stand apart.
    if (!rest.isEmpty() && !rest.at(0).isSpace())
        return false;
    rest = rest.trimmed();
    qint64 time = 0;
    int offset = 0;
    // Searched only after the date has been cut off, so its dashes can't be taken for the sign of
    // the offset.
    const qsizetype sign = qMax(rest.lastIndexOf(QLatin1Char('+')), rest.lastIndexOf(QLatin1Char('-')));
    if (sign >= 0) {
        const QStringView off = rest.mid(sign + 1).trimmed();
        int oh, om;
        if (off.size() != 5 || off.at(2) != QLatin1Char(':') || !parseInt(off.mid(0, 2), &oh)
            || !parseInt(off.mid(3, 2), &om))
            return false;
        // "-05:30" gives (5 * 60 + 30) * -1 = -330.
        offset = (oh * 60 + om) * (rest.at(sign) == QLatin1Char('-') ? -1 : 1);
        rest = rest.left(sign).trimmed();
    }
    if (!rest.isEmpty() && !ParseTime(rest, &time))
        return false;
    *localTicks = qint64(DaysFromCivil(y, mo, d)) * TicksPerDay + time;
    *offsetMinutes = offset;
    return true;
}

} // namespace dbtext
