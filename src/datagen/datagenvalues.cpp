/*
 * Turns the column records of a data model into the parameter texts of one row.
 * TDataGenRowMaker::SetParamValues walks the columns in order, passes each that takes a parameter
 * to the maker of its set type and hands the text, or a NULL, to a sink. The makers draw from one
 * shared random source, so the order and number of draws decide what a seed produces. Values read
 * from link tables depend on OpenLinkQuery having run first, since it fills the record positions
 * LinkValue reads. The number-fit functions work on decimal text instead of doubles, so limits of
 * 19 digits compare exactly.
 */
#include "datagen/datagenvalues.h"

#include "connection/fobject_sql.h"
#include "core/zksub_text.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbquery.h"
#include "platform/db/dbtext.h"
#include "platform/encoding/textencoding.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// The most characters RandStrValue returns for its letter-based kinds; a longer column gets this
// many even with StrFull set.
constexpr int MaxRandomText = 1024;

// 10^e in a 64-bit whole number (e from 0 to 18).
qint64 Pow10(int e)
{
    qint64 p = 1;
    // 10^18 is the largest power of ten below 2^63, hence the upper limit of 18. A negative
    // exponent skips the loop and gives 1.
    for (int i = 0; i < e; ++i)
        p *= 10;
    return p;
}

// Days since 0001-01-01 of a TDateTime's day.
qint32 DayOf(TDateTime value)
{
    // Day 0 of a TDateTime is 1899-12-30, so its day number is the offset to add. The floor drops
    // the time of day: 2.75 counts as day 2, 1900-01-01.
    static const qint32 base = dbtext::DaysFromCivil(1899, 12, 30);
    return base + qint32(std::floor(value));
}

// The type names are compared for every value a run makes: the size first.
template<size_t N>
bool Is(const QString &type, const char (&name)[N])
{
    // N counts the literal's closing zero, hence N - 1. The comparison is case-sensitive, so the
    // names match in upper case alone.
    return type.size() == qsizetype(N - 1) && type == QLatin1String(name, qsizetype(N - 1));
}

// scaled / 10^e in plain digits, without trailing zeros after the point.
QString ScaledText(qint64 scaled, int e)
{
    const bool negative = scaled < 0;
    // Negating as unsigned also works for the lowest qint64, whose magnitude has no signed form.
    quint64 magnitude = negative ? quint64(0) - quint64(scaled) : quint64(scaled);
    char buf[48];
    char *p = buf;
    if (negative)
        *p++ = '-';
    const quint64 unit = quint64(Pow10(e));
    p = dbtext::PutDigits(p, magnitude / unit, 1);
    quint64 fraction = magnitude % unit;
    if (e > 0 && fraction != 0) {
        // Dropping a trailing zero shortens the fraction and its width together, which keeps the
        // zeros after the point. For 1050 with e = 3 the fraction 050 becomes 5 with width 2,
        // giving "1.05".
        int digits = e;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        *p++ = '.';
        p = dbtext::PutDigits(p, fraction, digits);
    }
    return QString::fromLatin1(buf, p - buf);
}

const QString &FullWidthCharacters()
{
    // 10 digits, 30 hiragana, 30 katakana and the ideographic space make 71 characters.
    // RandStrValue draws its index with Random(71), so a change to this text must change that
    // number too.
    static const QString chars = QStringLiteral("０１２３４５６７８９"
                                                "あいうえおかきくけこさしすせそたちつてとなにぬねのはまやらわ"
                                                "アイウエオカキクケコサシスセソタチツテトナニヌネノハマヤラワ"
                                                "\u3000");
    return chars;
}

QString MailSuffix(IDataGenRandom &rnd)
{
    // The longest suffix has 6 characters, and both RandStrValue's margin of 10 and
    // RandStrLeastLength count on that. Random(6) must match the number of entries.
    static const char *const suffixes[] = {".com", ".co.jp", ".ne.jp", ".ac.jp", ".jp", ".net"};
    return QLatin1String(suffixes[rnd.Random(6)]);
}

// A random time of day in ticks: hours, minutes, seconds, and a fraction
// of `fractionDigits` digits.
qint64 RandomTimeTicks(IDataGenRandom &rnd, int fractionDigits)
{
    const qint64 h = rnd.Random(24);
    const qint64 m = rnd.Random(60);
    const qint64 s = rnd.Random(60);
    qint64 ticks = ((h * 60 + m) * 60 + s) * dbtext::TicksPerSecond;
    if (fractionDigits > 0) {
        const int digits = std::min(fractionDigits, 7);
        // A tick is 10^-7 of a second, so a fraction of d digits is drawn below 10^d and scaled by
        // 10^(7 - d). With 3 digits a draw of 125 becomes 1250000 ticks, or .125 s.
        ticks += rnd.Random(Pow10(digits)) * Pow10(7 - digits);
    }
    return ticks;
}

// The fractional seconds a type keeps in its literal.
int FractionDigits(const TColParams &r)
{
    if (Is(r.DataType, "DATETIME2") || Is(r.DataType, "DATETIMEOFFSET"))
        return 7;
    if (Is(r.DataType, "DATETIME"))
        return 3;
    return 0;
}

// A day at midnight: a DATE takes the date alone, every other type the
// date and time form (a bare date is read year-day-month under some
// DATEFORMAT settings by datetime).
QString MidnightText(const TColParams &r, qint32 day)
{
    if (Is(r.DataType, "DATE"))
        return dbtext::IsoDate(day);
    return dbtext::IsoDateTime(qint64(day) * dbtext::TicksPerDay, 0);
}

} // namespace

// --- Random source --------------------------------------------------------------------

TDataGenRandom::TDataGenRandom(quint64 seed)
    : m_engine(seed)
{
}

// The device value and the clock are combined by XOR, so a change in either one changes the seed.
TDataGenRandom::TDataGenRandom()
    : m_engine(std::random_device{}() ^ quint64(std::chrono::steady_clock::now().time_since_epoch().count()))
{
}

// Scales a 64-bit draw to the range by multiplying and keeping the high half. The draw is below
// 2^64, so the result is below n: a draw of 2^63 with n = 10 gives 5.
qint64 TDataGenRandom::Random(qint64 n)
{
    if (n <= 0)
        return 0;
    // The high half of a 128-bit product: uniform enough for test data and
    // free of a division.
    return qint64((unsigned __int128)m_engine() * (unsigned __int128)quint64(n) >> 64);
}

double TDataGenRandom::Random()
{
    // The top 53 bits fill a double's precision exactly. The largest result is (2^53 - 1) / 2^53,
    // so 1.0 is not reached.
    return double(m_engine() >> 11) * 0x1.0p-53;
}

// --- Array sink ----------------------------------------------------------------------

TDataGenArraySink::TDataGenArraySink(int params, int rows)
    : m_params(std::max(params, 0))
    , m_rows(std::max(rows, 0))
    , m_values(size_t(m_params) * size_t(m_rows))
    , m_nulls(size_t(m_params) * size_t(m_rows), 1)
{
}

// Cells are laid out parameter by parameter: with 3 rows, parameter 2 at array position 1 is cell
// 7. The checked at() comes first, so an index past the end throws before the null flag is
// touched. It checks the combined index alone, so arrayIndex must be below the row count.
void TDataGenArraySink::SetValue(int param, int arrayIndex, QString value)
{
    const size_t i = size_t(param) * size_t(m_rows) + size_t(arrayIndex);
    m_values.at(i) = std::move(value);
    m_nulls[i] = 0;
    m_written = std::max(m_written, param + 1);
}

// Clears any earlier text as well, so Value returns an empty string for a cell that was filled
// before and is now NULL.
void TDataGenArraySink::SetNull(int param, int arrayIndex)
{
    const size_t i = size_t(param) * size_t(m_rows) + size_t(arrayIndex);
    m_values.at(i).clear();
    m_nulls[i] = 1;
    m_written = std::max(m_written, param + 1);
}

bool TDataGenArraySink::IsNull(int param, int arrayIndex) const
{
    // The flags start at 1, so a cell that was not written reads as NULL.
    return m_nulls.at(size_t(param) * size_t(m_rows) + size_t(arrayIndex)) != 0;
}

const QString &TDataGenArraySink::Value(int param, int arrayIndex) const
{
    return m_values.at(size_t(param) * size_t(m_rows) + size_t(arrayIndex));
}

// --- Numbers --------------------------------------------------------------------------

namespace {

// A whole number's digits (and sign) at p; where they end.
char *PutWhole(char *p, qint64 value)
{
    // The buffer must hold 20 characters, a sign and 19 digits; the callers here pass 24.
    if (value < 0)
        *p++ = '-';
    return dbtext::PutDigits(p, value < 0 ? quint64(0) - quint64(value) : quint64(value), 1);
}

// Whether DataGenNumberText writes value as a whole number.
bool IsWhole(double value)
{
    // 9.0e18 lies just below 2^63, so a value that passes can be cast to qint64 without overflow.
    return std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e18;
}

} // namespace

// Whole numbers take the exact integer path. Others are printed with as many decimals as make 15
// significant digits, which hides binary noise: 0.1 + 0.2 has 0 digits before the point, gets 15
// decimals, and ends as "0.3" once the zeros are cut.
QString DataGenNumberText(double value)
{
    if (IsWhole(value)) {
        char buf[24];
        return QString::fromLatin1(buf, PutWhole(buf, qint64(value)) - buf);
    }
    if (!std::isfinite(value))
        return dbtext::FormatDouble(value);
    // Zero has already returned as a whole number, so log10 gets a positive argument.
    const double magnitude = std::fabs(value);
    // Digits before the point; 0 or less for a magnitude below 1.
    const int before = int(std::floor(std::log10(magnitude))) + 1;
    // 123.456 has 3 digits before the point and gets 12 decimals; 0.00025 has before = -3 and gets
    // 18. From 10^15 up the clamp leaves none.
    const int decimals = std::clamp(15 - before, 0, 340);
    QString text = QString::number(value, 'f', decimals);
    // Without this test the loop would strip significant zeros from a large number printed without
    // a point, such as 10^20.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

namespace {

// A random number's text by the column's type: FLOAT and REAL in their
// shortest form, every other type in plain digits.
QString NumberForType(const TColParams &r, double value)
{
    if (Is(r.DataType, "FLOAT"))
        return dbtext::FormatDouble(value);
    if (Is(r.DataType, "REAL"))
        return dbtext::FormatSingle(float(value));
    return DataGenNumberText(value);
}

} // namespace

// --- Value makers ---------------------------------------------------------------------

QString SeqNumValue(const TColParams &r, int RowNo)
{
    // RowNo counts from 0, so the first row gets NumFrom itself and Marume serves as the step
    // between rows.
    const double value = r.NumFrom + double(RowNo) * r.Marume;
    if (!r.StrFull)
        return r.FlgPrefix ? r.StrPrefix + DataGenNumberText(value) : DataGenNumberText(value);
    // Prefix, zeros and number made as one string: a run makes one a row.
    const QString text = IsWhole(value) ? QString() : DataGenNumberText(value);
    // A null text marks that the number's characters are in digits; otherwise they are in text.
    // The copy at the end tests the same mark.
    char digits[24];
    const qsizetype length = text.isNull() ? PutWhole(digits, qint64(value)) - digits : text.size();
    const qsizetype prefixSize = r.FlgPrefix ? r.StrPrefix.size() : 0;
    const int prefix = r.FlgPrefix && IsCharType(r.DataType) ? int(prefixSize) : 0;
    // In a character column the prefix uses up part of Length: with Length 8, prefix "AB" and
    // value 12, four zeros give "AB000012". For other types the prefix is left out of the count. A
    // number longer than Length gets no zeros and is not cut here.
    const int zeros = std::max(0, r.Length - int(length) - prefix);
    QString out(prefixSize + zeros + length, Qt::Uninitialized);
    QChar *o = std::copy_n(r.StrPrefix.constData(), prefixSize, out.data());
    o = std::fill_n(o, zeros, QLatin1Char('0'));
    if (text.isNull())
        std::transform(digits, digits + length, o, [](char c) { return QLatin1Char(c); });
    else
        std::copy_n(text.constData(), length, o);
    return out;
}

// Advances one day for each row from DateFrom. With DateType 0 a random time of day is added,
// costing three draws, or four for the two types that keep a fraction; any other DateType gives
// midnight and draws nothing.
QString SeqDateValue(const TColParams &r, int RowNo, IDataGenRandom &rnd)
{
    const qint32 day = DayOf(r.DateFrom) + RowNo;
    if (r.DateType != 0)
        return MidnightText(r, day);
    const int digits = Is(r.DataType, "DATETIME2") || Is(r.DataType, "DATETIMEOFFSET") ? 7 : 0;
    return dbtext::IsoDateTime(qint64(day) * dbtext::TicksPerDay + RandomTimeTicks(rnd, digits), digits);
}

// Finds a power of ten at which Marume becomes a whole number, so rounding can be done on
// integers. Scale 2 and Marume 0.25 give e = 2 and u = 25. If Marume has more decimals than the
// scale, e grows to match, up to 18. A u of 0 turns rounding off.
void RoundingUnit(const TColParams &r, int &e, qint64 &u)
{
    e = std::min(r.Scale, 10);
    u = 0;
    if (r.Marume == 0)
        return;
    const QString unitText = DataGenNumberText(r.Marume);
    const qsizetype point = unitText.indexOf(QLatin1Char('.'));
    if (point >= 0)
        e = std::max(e, int(unitText.size() - point - 1));
    e = std::min(e, 18);
    u = e == 0 ? qint64(std::trunc(r.Marume)) : qint64(std::trunc(r.Marume * double(Pow10(e))));
}

QString RandNumValue(const TColParams &r, IDataGenRandom &rnd)
{
    int e = 0;
    qint64 u = 0;
    RoundingUnit(r, e, u);
    return RandNumValue(r, rnd, e, u);
}

// Makes exactly one draw, n, and treats it as a count of steps of 10^-scale above NumFrom.
// RandNumEnds relies on that single draw. The e and u must come from RoundingUnit for the same
// record; the row maker keeps them in its column plan.
QString RandNumValue(const TColParams &r, IDataGenRandom &rnd, int e, qint64 u)
{
    const int s = std::min(r.Scale, 10);
    qint64 n = 0;
    if (r.NumTo != 0) {
        // Ranges of 2^31 and more are drawn whole, never wrapped.
        const double span = std::trunc(r.NumTo - r.NumFrom) * double(Pow10(r.Scale >= 1 ? s : 0));
        n = rnd.Random(span >= 9.0e18 ? qint64(9000000000000000000LL) : qint64(span));
    } else if (r.Length >= 1) {
        // Length digits in total, the scale's included: Length 5 with Scale 2 draws below 100000,
        // so the highest value above NumFrom is 999.99.
        n = rnd.Random(Pow10(std::min(r.Length, 18)));
    } else if (Is(r.DataType, "SMALLINT")) {
        n = rnd.Random(32767);
    } else if (Is(r.DataType, "SMALLMONEY")) {
        n = rnd.Random(214748);
    } else if (Is(r.DataType, "TINYINT")) {
        n = rnd.Random(255);
    } else {
        n = rnd.Random(2147483647);
    }

    // The value in steps of 10^-scale: n rounded down to the unit (a unit
    // too small to count in steps leaves n as drawn).
    qint64 steps = n;
    int scale = r.Scale >= 1 ? s : 0;
    if (r.Marume != 0 && u != 0) {
        // Integer division drops the remainder. With u = 25 and e = 2, a draw of 137 becomes 125
        // steps, written as "1.25".
        steps = (n / u) * u;
        scale = e;
    }
    const bool floating = Is(r.DataType, "FLOAT") || Is(r.DataType, "REAL");
    // When NumFrom is a whole count of steps, the sum is made in integers and no binary error
    // reaches the text. Otherwise, and for FLOAT and REAL, the sum is made in double.
    const double from = r.NumFrom * double(Pow10(scale));
    if (!floating && from == std::trunc(from) && std::fabs(from) < 4.0e18)
        return ScaledText(steps + qint64(from), scale);
    return NumberForType(r, double(steps) / double(Pow10(scale)) + r.NumFrom);
}

// Runs RandNumValue itself with two fixed sources, so both ends pass through the same range
// choice, rounding and formatting as a run's values. Any change to those rules is picked up here
// unasked.
TDataGenNumberEnds RandNumEnds(const TColParams &r)
{
    // The value grows with the one number drawn.
    struct Extreme final : IDataGenRandom
    {
        bool highest;
        explicit Extreme(bool h)
            : highest(h)
        {
        }
        // Gives the two ends of the contract's range, 0 and n - 1, and keeps its rule that an n of
        // 0 or less yields 0.
        qint64 Random(qint64 n) override { return highest && n > 0 ? n - 1 : 0; }
        double Random() override { return 0; }
    };
    Extreme low(false), high(true);
    return {RandNumValue(r, low), RandNumValue(r, high)};
}

// --- Fit of number values ----------------------------------------------------------

namespace {

// A plain decimal text: sign, whole digits without leading zeros, fraction
// digits.
struct TDecimalText
{
    bool negative = false;
    QString whole;
    QString fraction;
};

// Splits a text into sign and digits and strips the zeros that carry no value: "-007.50" becomes
// negative, "7", "5". Zero has both parts empty and no sign. Returns false for anything left over,
// such as an exponent, and for a text without digits.
bool ParseDecimalText(QStringView text, TDecimalText &d)
{
    d = {};
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        d.negative = text[i++] == u'-';
    const qsizetype start = i;
    // isDigit also accepts digits of other scripts, full-width ones included; the limit of 0x80
    // keeps this to ASCII.
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 0x80)
        ++i;
    d.whole = text.mid(start, i - start).toString();
    if (i < text.size() && text[i] == u'.') {
        const qsizetype f = ++i;
        while (i < text.size() && text[i].isDigit() && text[i].unicode() < 0x80)
            ++i;
        d.fraction = text.mid(f, i - f).toString();
    }
    if (i != text.size() || (d.whole.isEmpty() && d.fraction.isEmpty()))
        return false;
    while (d.whole.startsWith(u'0'))
        d.whole.remove(0, 1);
    while (d.fraction.endsWith(u'0'))
        d.fraction.chop(1);
    if (d.whole.isEmpty() && d.fraction.isEmpty())
        d.negative = false;
    return true;
}

// Rounds half away from zero to `scale` fraction digits, as the server
// converts a text to an exact number.
void RoundDecimal(TDecimalText &d, int scale)
{
    // Scale must not be negative, as it is used as an index into the fraction below. A fraction
    // that is short enough stays as it is.
    if (d.fraction.size() <= scale)
        return;
    const bool up = d.fraction[scale] >= u'5';
    // Whole part and kept fraction are joined so a carry can cross the point. 9.996 at scale 2
    // gives "999", which turns to "000", gains a leading 1 and is split again into 10 and 00.
    QString digits = d.whole + d.fraction.left(scale);
    if (up) {
        qsizetype i = digits.size() - 1;
        for (; i >= 0 && digits[i] == u'9'; --i)
            digits[i] = u'0';
        if (i >= 0)
            digits[i] = QChar(digits[i].unicode() + 1);
        else
            digits.prepend(u'1');
    }
    d.whole = digits.left(digits.size() - scale);
    d.fraction = digits.right(scale);
    while (d.whole.startsWith(u'0'))
        d.whole.remove(0, 1);
    while (d.fraction.endsWith(u'0'))
        d.fraction.chop(1);
}

// The magnitude of a against a limit written as digits with an optional
// point.
int CompareMagnitude(const TDecimalText &a, const char *limit)
{
    TDecimalText b;
    ParseDecimalText(QString::fromLatin1(limit), b);
    // Neither side has leading zeros, so more whole digits mean a larger number, and at equal
    // length the text order is the numeric order.
    if (a.whole.size() != b.whole.size())
        return a.whole.size() < b.whole.size() ? -1 : 1;
    if (const int c = a.whole.compare(b.whole); c != 0)
        return c < 0 ? -1 : 1;
    const qsizetype n = qMax(a.fraction.size(), b.fraction.size());
    // Fractions are padded to equal length first: .5 against .5807 compares "5000" with "5807".
    const int c = a.fraction.leftJustified(n, u'0').compare(b.fraction.leftJustified(n, u'0'));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The limits are texts because those of BIGINT and MONEY have 19 digits, more than a double can
// hold exactly. The lowest value is stored without its sign, as CompareMagnitude ignores signs.
struct TNumberRange
{
    const char *type;
    const char *below; // the magnitude of the lowest value
    const char *above; // the highest value
    int scale;         // the fraction digits the type keeps
};

// A type missing from this table, such as FLOAT, passes DataGenNumberFit without a range check;
// DECIMAL and NUMERIC are handled before the table is read.
const TNumberRange kRanges[] = {
    {"TINYINT", "0", "255", 0},
    {"SMALLINT", "32768", "32767", 0},
    {"INT", "2147483648", "2147483647", 0},
    {"BIGINT", "9223372036854775808", "9223372036854775807", 0},
    {"SMALLMONEY", "214748.3648", "214748.3647", 4},
    {"MONEY", "922337203685477.5808", "922337203685477.5807", 4},
};

} // namespace

bool DataGenTextTooLong(const TColParams &r, const QString &value)
{
    if (r.IsClob || r.Length <= 0)
        return false;
    const QString type = r.DataType.toUpper();
    const bool unicode = type == u"NCHAR" || type == u"NVARCHAR";
    if (!unicode && type != u"CHAR" && type != u"VARCHAR")
        return false;
    // Unicode types count UTF-16 units, the others the bytes of the ANSI encoding, where one
    // character may take more than one byte.
    const qsizetype length = unicode ? value.size() : TEncoding::GetANSI()->GetBytes(value).size();
    return length > r.Length;
}

// Character columns are checked by length first, then the text is parsed as a decimal and held
// against the column's type. Rounding to the scale precedes the range check, because a value can
// grow out of range by it.
TDataGenFit DataGenNumberFit(const TColParams &r, const QString &text)
{
    if (DataGenTextTooLong(r, text))
        return TDataGenFit::TooLong;
    TDecimalText d;
    if (!ParseDecimalText(text, d))
        return TDataGenFit::Fits; // not a number: the server tells
    const QString type = r.DataType.toUpper();
    if (type == u"DECIMAL" || type == u"NUMERIC") {
        if (r.Length <= 0)
            return TDataGenFit::Fits;
        RoundDecimal(d, qMax(r.Scale, 0));
        // Counts whole digits after rounding: for a precision of 5 and scale 2, 999.995 becomes
        // 1000.00, whose 4 digits exceed the 3 allowed.
        if (d.whole.size() <= r.Length - r.Scale)
            return TDataGenFit::Fits;
        return d.negative ? TDataGenFit::Below : TDataGenFit::Above;
    }
    for (const TNumberRange &range : kRanges) {
        if (type != QLatin1String(range.type))
            continue;
        RoundDecimal(d, range.scale);
        // A negative that rounds to zero keeps its sign but still fits: -0.4 in a TINYINT has
        // magnitude 0, which is not above the limit 0, while -1 is Below.
        if (d.negative)
            return CompareMagnitude(d, range.below) > 0 ? TDataGenFit::Below : TDataGenFit::Fits;
        return CompareMagnitude(d, range.above) > 0 ? TDataGenFit::Above : TDataGenFit::Fits;
    }
    return TDataGenFit::Fits;
}

// A text that is too long gets the same message as a number that is too large. The flag chooses
// between the wording for the end value and the one for the start value.
QString DataGenNumberRefusal(TDataGenFit fit, bool last)
{
    switch (fit) {
    case TDataGenFit::Fits: break;
    case TDataGenFit::TooLong:
    case TDataGenFit::Above:
        return last ? QStringLiteral("終了値の値が大きすぎます。") : QStringLiteral("開始値の値が大きすぎます。");
    case TDataGenFit::Below:
        return last ? QStringLiteral("終了値の値が小さすぎます。") : QStringLiteral("開始値の値が小さすぎます。");
    }
    return {};
}

TRandStrPlan RandStrPlan(const TColParams &r)
{
    TRandStrPlan plan;
    bool ok = false;
    // StrDigit is text, so a blank, non-numeric, zero or negative entry counts as no limit.
    const int digits = r.StrDigit.trimmed().toInt(&ok);
    plan.Digits = ok && digits > 0 ? digits : 0;
    plan.Clob = Is(r.DataType, "TEXT") || Is(r.DataType, "NTEXT");
    return plan;
}

QString RandStrValue(const TColParams &r, IDataGenRandom &rnd)
{
    return RandStrValue(r, rnd, RandStrPlan(r));
}

// The plan must come from RandStrPlan for the same record. Kinds 6 and 7 have fixed forms and
// ignore StrFull and Length; the rest settle a length k first, then draw one character at a time.
QString RandStrValue(const TColParams &r, IDataGenRandom &rnd, const TRandStrPlan &plan)
{
    if (r.StrType == 6 || r.StrType == 7) {
        // Telephone numbers and post codes are written into one buffer and
        // made a string once (a run makes one a row); the draws keep their
        // order.
        char buf[24];
        char *p = buf;
        // Adding 1 to the draw keeps a group from being all zeros: below 999 with width 3 it gives
        // 001 to 999.
        const auto number = [&rnd, &p](qint64 below, int width) {
            p = dbtext::PutDigits(p, quint64(rnd.Random(below) + 1), width);
        };
        if (r.StrType == 7) {
            number(999, 3);
            *p++ = '-';
            number(9999, 4);
            return QString::fromLatin1(buf, p - buf);
        }
        // Five equally likely forms: three with a fixed two-digit start, one grouped 3-3-4 and one
        // grouped 4-2-4. The three groupings come to 12 characters, the figure in
        // RandStrLeastLength.
        const qint64 form = rnd.Random(5);
        if (form <= 2) {
            p = std::copy_n(form == 0 ? "03-" : form == 1 ? "04-" : "06-", 3, p);
            number(9999, 4);
        } else if (form == 3) {
            *p++ = '0';
            number(99, 2);
            *p++ = '-';
            number(999, 3);
        } else {
            *p++ = '0';
            number(999, 3);
            *p++ = '-';
            number(99, 2);
        }
        *p++ = '-';
        number(9999, 4);
        return QString::fromLatin1(buf, p - buf);
    }

    // StrFull wins over the other lengths. The StrDigit limit applies to kinds 0 to 3 outside TEXT
    // and NTEXT, which otherwise draw up to 1000. With a Length of 0 or less the last branch still
    // yields 1.
    qint64 k = 0;
    if (r.StrFull)
        k = r.Length;
    else if (plan.Digits > 0 && r.StrType >= 0 && r.StrType <= 3 && !plan.Clob)
        k = rnd.Random(plan.Digits) + 1;
    else if (plan.Clob)
        k = rnd.Random(1000) + 1;
    else
        k = rnd.Random(r.Length) + 1;
    if (r.StrType == 3)
        k = std::max<qint64>(1, k / 2);
    else if (r.StrType == 4)
        k = std::max<qint64>(3, k - 10);
    else if (r.StrType == 5)
        k = std::max<qint64>(4, k - 10);
    // Nothing past the cut is ever sent.
    k = std::min<qint64>(k, MaxRandomText + 16);

    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static const char alnum[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const QChar *wide = FullWidthCharacters().constData();
    // The text starts uninitialized, so the loop has to write all k positions.
    QString text(qsizetype(k), Qt::Uninitialized);
    QChar *out = text.data();
    for (qint64 i = 0; i < k; ++i) {
        switch (r.StrType) {
        case 1: out[i] = QChar(u'0' + char16_t(rnd.Random(10))); break;
        case 2: out[i] = QLatin1Char(alnum[rnd.Random(36)]); break;
        case 3: out[i] = wide[rnd.Random(71)]; break;
        default: out[i] = QLatin1Char(letters[rnd.Random(26)]); break;
        }
    }
    if (r.StrType == 4) {
        text = QStringLiteral("www.") + text.toLower() + MailSuffix(rnd);
    } else if (r.StrType == 5) {
        const qsizetype m = text.size();
        // q runs from 2 to m, which needs at least 2 letters; the minimum of 4 above provides
        // them.
        const qsizetype q = rnd.Random(m - 1) + 2;
        // The q-th character stands on both sides of the at sign.
        text = (text.left(q) + QLatin1Char('@') + text.mid(q - 1)).toLower() + MailSuffix(rnd);
    }
    if (text.size() > MaxRandomText)
        text.truncate(MaxRandomText);
    return text;
}

// These figures follow from the minimum letter counts and the longest suffix used by RandStrValue,
// so a change there has to be repeated here.
int RandStrLeastLength(int strType)
{
    // "www." + at least 3 letters + a suffix of up to 6; at least 4 letters
    // around "@" (one of them twice) + a suffix of up to 6; "0NN-NNN-NNNN"
    // and its kin; "NNN-NNNN". Longer columns take the letters' share.
    switch (strType) {
    case 4: return 13;
    case 5: return 12;
    case 6: return 12;
    case 7: return 8;
    default: return 0;
    }
}

QString RandDateValue(const TColParams &r, IDataGenRandom &rnd)
{
    const qint32 from = DayOf(r.DateFrom);
    const qint32 to = DayOf(r.DateTo);
    const bool small = Is(r.DataType, "SMALLDATETIME");
    // SMALLDATETIME never takes the last day.
    const qint32 day = from + qint32(rnd.Random(small ? qint64(to) - from : qint64(to) - from + 1));
    const qint64 dayTicks = qint64(day) * dbtext::TicksPerDay;
    const bool dateFirst = Is(r.DataType, "DATE") || Is(r.DataType, "DATETIME2") || Is(r.DataType, "DATETIMEOFFSET");
    if (r.DateType == 0) {
        if (dateFirst)
            return dbtext::IsoDateTime(dayTicks + RandomTimeTicks(rnd, 7), 7);
        if (Is(r.DataType, "TIME")) {
            // For TIME the column's Length is the number of fraction digits. The day has been
            // drawn by now and goes unused, but its draw still advances the random source.
            const int digits = std::clamp(r.Length, 0, 7);
            return dbtext::IsoTime(RandomTimeTicks(rnd, digits), digits);
        }
        // A random moment of the day; SMALLDATETIME in whole minutes, which
        // it keeps without rounding into the next day.
        qint64 ticks = qint64(rnd.Random() * double(dbtext::TicksPerDay));
        if (small)
            ticks -= ticks % (60 * dbtext::TicksPerSecond);
        return dbtext::IsoDateTime(dayTicks + ticks, FractionDigits(r));
    }
    if (dateFirst)
        return dbtext::IsoDate(day);
    return dbtext::IsoDateTime(dayTicks, 0);
}

// An empty list gives an empty text without a draw; SetParamValues passes it on with SetValue, not
// SetNull.
QString InValue(const TColParams &r, IDataGenRandom &rnd)
{
    if (r.Variable.isEmpty())
        return QString();
    return r.Variable.at(qsizetype(rnd.Random(r.Variable.size())));
}

QString TemplateValue(const TColParams &r, IDataGenRandom &rnd)
{
    const QString first = r.Template1.isEmpty() ? QString() : r.Template1.at(qsizetype(rnd.Random(r.Template1.size())));
    // A negative Length counts as 0, which gives an empty text.
    const qsizetype limit = std::max(r.Length, 0);
    if (r.Template2.isEmpty())
        return first.size() > limit ? first.left(limit) : first;
    const QString &second = r.Template2.at(qsizetype(rnd.Random(r.Template2.size())));
    // Made as one string, cut to the column: a run makes one a row.
    const QStringView separator = first.isEmpty() ? QStringView() : QStringView(r.TemplateSep);
    const qsizetype whole = first.size() + separator.size() + second.size();
    QString text(std::min(whole, limit), Qt::Uninitialized);
    QChar *out = text.data();
    qsizetype room = text.size();
    // Copies parts until the room is used up; later parts then copy 0 characters.
    for (const QStringView part : {QStringView(first), separator, QStringView(second)}) {
        const qsizetype n = std::min(part.size(), room);
        out = std::copy_n(part.data(), n, out);
        room -= n;
    }
    return text;
}

// --- Rows -----------------------------------------------------------------------------

TDataGenRowMaker::TDataGenRowMaker(DataGenModel &model, IDataGenRandom &random)
    : m_model(model)
    , m_random(random)
{
}

TDataGenRowMaker::~TDataGenRowMaker()
{
    CloseLinkQuery();
}

// The columns accepted here, in list order, are the ones SetParamValues numbers, so the
// statement's parameters must follow the same choice. In an update run primary key columns are
// left out.
bool TDataGenRowMaker::TakesParameter(int index) const
{
    const TColParams &r = m_model.ColParams.at(size_t(index));
    if (m_model.Kind == dgkUpdate && m_model.IsPrimary(index))
        return false;
    if (r.SetType == stNone || r.SetType == stVar || r.SetType == stIdentity || r.SetType == stInvalid)
        return false;
    return !IsUnsupportedType(r.DataType) && !r.IsComputed;
}

// Holds one entry for each column, including those without a parameter, so plan and records share
// an index. The entries are copies of what the records said, hence ResetPlan after a record
// changes.
void TDataGenRowMaker::BuildPlan()
{
    m_plan.assign(m_model.ColParams.size(), TColumnPlan());
    for (size_t i = 0; i < m_plan.size(); ++i) {
        m_plan[i].Takes = TakesParameter(int(i));
        RoundingUnit(m_model.ColParams[i], m_plan[i].UnitE, m_plan[i].UnitU);
        m_plan[i].Str = RandStrPlan(m_model.ColParams[i]);
        // A normal run's count is known: its input check has seen the last
        // value.
        m_plan[i].CheckFit = m_model.ColParams[i].SetType == stSeqNum && m_model.Kind != dgkNormal;
    }
    m_planKind = m_model.Kind;
    m_planValid = true;
}

int TDataGenRowMaker::SetParamValues(IDataGenParamSink &sink, int RowNo, int ArrayIndex)
{
    if (!m_planValid || m_plan.size() != m_model.ColParams.size() || m_planKind != m_model.Kind)
        BuildPlan();
    // Links move once per row, before any column is read, so columns linked to the same table take
    // their values from the same row.
    MoveLinkQuery();
    int p = 0;
    for (int i = 0; i < int(m_model.ColParams.size()); ++i) {
        const TColumnPlan &plan = m_plan[size_t(i)];
        if (!plan.Takes)
            continue;
        const TColParams &r = m_model.ColParams[size_t(i)];
        // Without a percentage no draw can give NULL: none is made.
        if (r.NullPar > 0 && m_random.Random(100) < r.NullPar) {
            // A NULL still uses up its parameter position. The draw of 0 to 99 is compared with
            // NullPar, so 30 gives NULL for 30 draws in 100 and 100 for all of them.
            sink.SetNull(p++, ArrayIndex);
            continue;
        }
        QString value;
        switch (r.SetType) {
        case stSeqNum:
            value = SeqNumValue(r, RowNo);
            // The refusal is thrown before this value reaches the sink, though earlier columns of
            // the row are already there. Row 0 is reported as the start value, later rows as the
            // end value.
            if (plan.CheckFit)
                if (const TDataGenFit fit = DataGenNumberFit(r, value); fit != TDataGenFit::Fits)
                    throw EDataGenValueRefused(DataGenNumberRefusal(fit, RowNo > 0) + QStringLiteral("\r\n")
                                               + QStringLiteral("列 %1 の値: %2").arg(r.ColumnName, value));
            break;
        case stSeqDate: value = SeqDateValue(r, RowNo, m_random); break;
        case stRandNum: value = RandNumValue(r, m_random, plan.UnitE, plan.UnitU); break;
        case stRandStr: value = RandStrValue(r, m_random, plan.Str); break;
        case stRandDate: value = RandDateValue(r, m_random); break;
        case stIn: value = InValue(r, m_random); break;
        case stTemplate: value = TemplateValue(r, m_random); break;
        case stLink: value = LinkValue(r); break;
        case stMaster: value = MasterValue(r); break;
        default: break;
        }
        sink.SetValue(p++, ArrayIndex, std::move(value));
    }
    return p;
}

// Reads the current row of the link query without moving it. An unset position, an empty table and
// a NULL field all come back as empty text.
QString TDataGenRowMaker::LinkValue(const TColParams &r) const
{
    if (r.LinkQueryTabPos < 0 || r.LinkQueryTabPos >= int(FLinkQuery.size()))
        return QString();
    const TDataGenLinkQuery &link = FLinkQuery[size_t(r.LinkQueryTabPos)];
    if (link.Empty || !link.Query->Active() || link.Query->Eof())
        return QString();
    TField *field = link.Query->Fields(r.LinkQueryColPos);
    return field && !field->IsNull() ? field->AsString() : QString();
}

QString TDataGenRowMaker::MasterValue(const TColParams &r) const
{
    // A name's place in MasterColumns is also its field index in MasterQuery, so both must keep
    // the same order. This class reads the query but does not move it.
    const int column = int(m_model.MasterColumns.indexOf(r.LinkColumn));
    if (!MasterQuery || column < 0 || !MasterQuery->Active() || MasterQuery->Eof()
        || column >= MasterQuery->FieldCount())
        return QString();
    TField *field = MasterQuery->Fields(column);
    return field && !field->IsNull() ? field->AsString() : QString();
}

// Groups link columns by table. Two columns A and B of one table share a query selecting A, B:
// both get table position 0, with column positions 0 and 1. The three lists run in parallel by
// table position.
QStringList DataGenLinkSQL(DataGenModel &model)
{
    // The link's names are the catalogue's (a typed name is resolved when it
    // is chosen): a table named "[L]" is not the table L.
    QStringList keys;
    QStringList selects;
    QList<int> lastPos;
    for (TColParams &r : model.ColParams) {
        if (r.SetType != stLink)
            continue;
        // Trimming serves the test for blank names; the names themselves go into the key
        // untrimmed. The database is put in front when a schema is given too.
        const QString db = r.LinkDatabase.trimmed();
        const QString schema = r.LinkOwner.trimmed();
        QString key = BracketCatalogName(r.LinkTable);
        if (!schema.isEmpty())
            key = BracketCatalogName(r.LinkOwner) + QLatin1Char('.') + key;
        if (!db.isEmpty() && !schema.isEmpty())
            key = BracketCatalogName(r.LinkDatabase) + QLatin1Char('.') + key;
        int tab = int(keys.indexOf(key));
        if (tab < 0) {
            tab = int(keys.size());
            keys << key;
            selects << UseText(model.Database) + QStringLiteral("SELECT ") + BracketCatalogName(r.LinkColumn);
            lastPos << 0;
        } else {
            selects[tab] += QStringLiteral(", ") + BracketCatalogName(r.LinkColumn);
            ++lastPos[tab];
        }
        r.LinkQueryTabPos = tab;
        r.LinkQueryColPos = lastPos[tab];
    }
    // FROM is added last because the select lists grow until the last record has been seen.
    for (qsizetype i = 0; i < keys.size(); ++i)
        selects[i] += QStringLiteral(" FROM ") + keys[i];
    return selects;
}

// The queries are stored in the order of the returned texts, since LinkQueryTabPos indexes both.
// Calling it again closes the earlier set first.
void TDataGenRowMaker::OpenLinkQuery(TFDConnection *connection)
{
    CloseLinkQuery();
    for (const QString &sql : DataGenLinkSQL(m_model)) {
        TDataGenLinkQuery link;
        link.Query = std::make_unique<TFDQuery>();
        link.Query->SetConnection(connection);
        // Names may hold ":": no parameters in these texts.
        link.Query->SetParamCreate(false);
        link.Query->SetSQL(sql);
        link.Empty = false;
        // Stored before it is opened, so if Open raises, the query is already in the list that
        // CloseLinkQuery clears.
        FLinkQuery.push_back(std::move(link));
        FLinkQuery.back().Query->Open();
    }
}

void TDataGenRowMaker::MoveLinkQuery()
{
    for (TDataGenLinkQuery &link : FLinkQuery) {
        if (link.Empty)
            continue;
        TFDQuery *q = link.Query.get();
        while (q->Active() && !q->Eof()) {
            // Of 20 outcomes, 0 stays on the row, 1 steps and draws again, and the other 18 step
            // once and stop. A row is therefore repeated now and then, and some rows are skipped.
            const qint64 d = m_random.Random(20);
            if (d == 0)
                break;
            q->Next();
            if (d >= 2)
                break;
        }
        if (!q->Active() || q->Eof()) {
            // Past the end: read the table again from its first row.
            q->Close();
            q->Open();
            // Still at the end right after reopening means the table has no rows. The flag spares
            // later rows the reopening, and LinkValue returns empty text for it.
            if (q->Eof())
                link.Empty = true;
        }
    }
}

// May be called with nothing open, as the destructor and OpenLinkQuery do. Once the list is
// cleared, old table positions fall outside it and LinkValue returns empty text.
void TDataGenRowMaker::CloseLinkQuery()
{
    for (TDataGenLinkQuery &link : FLinkQuery)
        if (link.Query)
            link.Query->Close();
    FLinkQuery.clear();
}
