/*
 * Turns the text of rule files into typed SQL Server values. parseType fills a Column from a
 * declaration, parseLiterals cuts a row line into untyped Literal objects, and convertLiteral
 * joins the two, checking a literal against the column's range, length and precision before it
 * yields a QVariant. The column must therefore have gone through parseType first, as
 * convertLiteral relies on its length, precision and scale. Decimals pass through 128-bit integers
 * scaled by a power of ten, dates through a day number plus 100 ns ticks, so neither loses digits
 * in a double. Failures come back as false with a message in *error; iconv converters are kept per
 * thread.
 */
#include "support/rules/tdsvalues.h"

#include <QRegularExpression>
#include <QTime>
#include <QUuid>

#include <cerrno>
#include <iconv.h>

namespace tdsrules {

namespace {

struct TypeInfo
{
    const char *name;
    Type type;
};

// The names must be in lower case, because parseType lowers its input and then compares exactly.
// Several names may share one Type; parseType decides which of them is kept as typeName.
const TypeInfo TypeNames[] = {
    {"int", Type::Int},
    {"integer", Type::Int},
    {"bigint", Type::BigInt},
    {"smallint", Type::SmallInt},
    {"tinyint", Type::TinyInt},
    {"bit", Type::Bit},
    {"decimal", Type::Decimal},
    {"dec", Type::Decimal},
    {"numeric", Type::Numeric},
    {"float", Type::Float},
    {"real", Type::Real},
    {"money", Type::Money},
    {"smallmoney", Type::SmallMoney},
    {"char", Type::Char},
    {"varchar", Type::VarChar},
    {"nchar", Type::NChar},
    {"nvarchar", Type::NVarChar},
    {"text", Type::Text},
    {"ntext", Type::NText},
    {"datetime", Type::DateTime},
    {"smalldatetime", Type::SmallDateTime},
    {"datetime2", Type::DateTime2},
    {"date", Type::Date},
    {"time", Type::Time},
    {"datetimeoffset", Type::DateTimeOffset},
    {"uniqueidentifier", Type::UniqueIdentifier},
    {"binary", Type::Binary},
    {"varbinary", Type::VarBinary},
    {"image", Type::Image},
    {"xml", Type::Xml},
    {"sql_variant", Type::SqlVariant},
    {"timestamp", Type::Timestamp},
    {"rowversion", Type::Timestamp},
};

// Returns false so that a caller can report and leave in one statement. A null error pointer is
// allowed and drops the message.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Used for messages only, and not a true inverse of parseLiterals: an inner quote is not doubled
// again, so 'it''s' is shown as 'it's'.
QString describe(const Literal &l)
{
    switch (l.kind) {
    case Literal::Null: return QStringLiteral("NULL");
    case Literal::Text: return (l.national ? QStringLiteral("N'") : QStringLiteral("'")) + l.text + QLatin1Char('\'');
    case Literal::Number: return l.text;
    case Literal::Binary: return QStringLiteral("0x") + QString::fromLatin1(l.bytes.toHex().toUpper());
    }
    return {};
}

// 10^38, the first magnitude with more than 38 digits. It is built in a loop because C++ has no
// 128-bit literals; it still fits Int128, which reaches about 1.7 * 10^38.
const Int128 Pow10Max = [] {
    Int128 v = 1;
    for (int i = 0; i < 38; ++i)
        v *= 10;
    return v;
}();

} // namespace

// Writes the declaration back from the parsed fields, so defaults become visible: "datetime2"
// comes out as datetime2(7) and "decimal" as decimal(18,0). A negative length stands for max.
QString Column::sqlType() const
{
    switch (type) {
    case Type::Decimal:
    case Type::Numeric: return QStringLiteral("%1(%2,%3)").arg(typeName).arg(precision).arg(scale);
    case Type::Char:
    case Type::VarChar:
    case Type::NChar:
    case Type::NVarChar:
    case Type::Binary:
    case Type::VarBinary:
        return QStringLiteral("%1(%2)").arg(typeName, length < 0 ? QStringLiteral("max") : QString::number(length));
    case Type::DateTime2:
    case Type::Time:
    case Type::DateTimeOffset: return QStringLiteral("%1(%2)").arg(typeName).arg(scale);
    default: return typeName;
    }
}

// Fields are written as soon as the name is known, before the arguments are checked, so on failure
// *column may be partly changed and must not be used. The column's name is not touched, and
// codePage is set only for char, varchar and text.
bool parseType(const QString &text, Column *column, QString *error)
{
    // Not static: the server also calls this from its connection threads.
    const QRegularExpression re(
        QStringLiteral("^\\s*([A-Za-z_0-9]+)\\s*(?:\\(\\s*(max|\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\))?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text);
    if (!m.hasMatch())
        return fail(error, QStringLiteral("bad column type '%1'").arg(text.trimmed()));
    const QString name = m.captured(1).toLower();
    const TypeInfo *info = nullptr;
    for (const TypeInfo &t : TypeNames) {
        if (name == QLatin1String(t.name)) {
            info = &t;
            break;
        }
    }
    if (!info)
        return fail(error, QStringLiteral("unknown column type '%1'").arg(name));
    Column &c = *column;
    c.type = info->type;
    // Synonyms are folded to one spelling, so sqlType and the messages show "int" for a column
    // declared as "integer".
    c.typeName = name == QLatin1String("integer")      ? QStringLiteral("int")
                 : name == QLatin1String("dec")        ? QStringLiteral("decimal")
                 : name == QLatin1String("rowversion") ? QStringLiteral("timestamp")
                                                       : name;
    const bool hasArg = m.hasCaptured(2);
    const bool isMax = m.captured(2).compare(QLatin1String("max"), Qt::CaseInsensitive) == 0;
    // max becomes -1, the mark for an unlimited length that sqlType and convertLiteral understand.
    // A number too large for int gives 0, which the length and precision checks below refuse.
    const int arg1 = isMax ? -1 : m.captured(2).toInt();
    const bool hasArg2 = m.hasCaptured(3);
    const int arg2 = m.captured(3).toInt();
    // The last step for types without arguments: any parenthesis after the name is an error, so
    // "int(4)" and also "float(53)" are refused.
    auto noArgs = [&] {
        return hasArg ? fail(error, QStringLiteral("type %1 takes no length").arg(c.typeName)) : true;
    };
    c.length = 0;
    c.precision = 0;
    c.scale = 0;
    switch (c.type) {
    case Type::Decimal:
    case Type::Numeric:
        if (isMax)
            return fail(error, QStringLiteral("bad precision in '%1'").arg(text.trimmed()));
        c.precision = hasArg ? arg1 : 18;
        c.scale = hasArg2 ? arg2 : 0;
        // "decimal(5)" means precision 5 and scale 0; "decimal(10,12)" fails because the scale
        // exceeds the precision. The limit of 38 digits is the one parseScaled and Pow10Max work
        // with.
        if (c.precision < 1 || c.precision > 38 || c.scale > c.precision)
            return fail(error, QStringLiteral("bad precision or scale in '%1'").arg(text.trimmed()));
        return true;
    case Type::Char:
    case Type::VarChar:
    case Type::NChar:
    case Type::NVarChar:
    case Type::Binary:
    case Type::VarBinary: {
        if (hasArg2)
            return fail(error, QStringLiteral("bad length in '%1'").arg(text.trimmed()));
        const bool wide = c.type == Type::NChar || c.type == Type::NVarChar;
        const bool fixed = c.type == Type::Char || c.type == Type::NChar || c.type == Type::Binary;
        // Lengths count UTF-16 units for the n-types and bytes for the others, hence half the
        // limit for the wide ones. Without a length, char, nchar and binary get 1 and the varying
        // types get their limit.
        const int limit = wide ? 4000 : 8000;
        if (!hasArg)
            c.length = fixed ? 1 : limit;
        else if (isMax && fixed)
            return fail(error, QStringLiteral("%1 cannot be max").arg(c.typeName));
        else
            c.length = arg1;
        // The -1 of max passes both tests on purpose; only 0 and lengths over the limit are
        // refused.
        if (c.length == 0 || c.length > limit)
            return fail(error, QStringLiteral("bad length in '%1'").arg(text.trimmed()));
        if (c.type == Type::Char || c.type == Type::VarChar)
            c.codePage = 1252;
        return true;
    }
    case Type::DateTime2:
    case Type::Time:
    case Type::DateTimeOffset:
        if (hasArg2 || isMax || (hasArg && arg1 > 7))
            return fail(error, QStringLiteral("bad fraction digits in '%1'").arg(text.trimmed()));
        c.scale = hasArg ? arg1 : 7;
        return true;
    case Type::Text: c.codePage = 1252; return noArgs();
    // The fixed length makes convertLiteral refuse more than 8 bytes and pad shorter values with
    // zeros.
    case Type::Timestamp: c.length = 8; return noArgs();
    default: return noArgs();
    }
}

// One pass with i as the read position: each round reads one literal, then needs a comma, a "#" or
// the end. A blank or comment-only line succeeds with an empty list. On failure *out keeps the
// literals read before the bad one.
bool parseLiterals(QStringView text, QList<Literal> *out, QString *error)
{
    // \G ties the match to the given offset; without it the search would skip over bad text to a
    // later number. Forms such as "1.", ".5" and "-2e3" are accepted.
    static const QRegularExpression number(QStringLiteral("\\G[+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][+-]?\\d+)?"));
    out->clear();
    const qsizetype n = text.size();
    qsizetype i = 0;
    bool afterComma = false;
    auto skipBlanks = [&] {
        while (i < n && text[i].isSpace())
            ++i;
    };
    for (;;) {
        skipBlanks();
        // The loop comes back here only after a comma, so nothing left to read is fine in the
        // first round and an error in later ones: "1, # note" fails.
        if (i >= n || text[i] == QLatin1Char('#')) {
            if (afterComma)
                return fail(error, QStringLiteral("a value is missing after the last comma"));
            return true;
        }
        Literal lit;
        const QChar c = text[i];
        // An N counts only when a quote follows directly, so the word NULL is not taken for a
        // national text.
        auto textStartsAt = [&](qsizetype at) {
            return at < n
                   && (text[at] == QLatin1Char('\'')
                       || ((text[at] == QLatin1Char('N') || text[at] == QLatin1Char('n')) && at + 1 < n
                           && text[at + 1] == QLatin1Char('\'')));
        };
        // A quoted text appended to lit.text; false when it is not closed.
        auto quoted = [&] {
            // The caller must have checked textStartsAt(i), so anything but a quote here is the N
            // prefix. One N part makes the whole joined literal national.
            if (text[i] != QLatin1Char('\'')) {
                lit.national = true;
                ++i;
            }
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('\'')) {
                    // A doubled quote stands for one quote inside the text; only a single one
                    // closes it. On success i is just past the closing quote.
                    if (i + 1 < n && text[i + 1] == QLatin1Char('\'')) {
                        lit.text += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    return true;
                }
                lit.text += text[i++];
            }
            return false;
        };
        if (textStartsAt(i)) {
            lit.kind = Literal::Text;
            if (!quoted())
                return fail(error, QStringLiteral("a quoted text is not closed"));
            // Texts joined with "+", as in T-SQL, where NCHAR(n) and CHAR(n)
            // give the line breaks a row line cannot hold.
            static const QRegularExpression code(QStringLiteral("\\GN?CHAR\\s*\\(\\s*(\\d+)\\s*\\)"),
                                                 QRegularExpression::CaseInsensitiveOption);
            for (;;) {
                // Looks ahead with its own index, so i moves only once a "+" is found. 'a' +
                // CHAR(13) + CHAR(10) + 'b' ends up as one text of four characters.
                qsizetype at = i;
                while (at < n && text[at].isSpace())
                    ++at;
                if (at >= n || text[at] != QLatin1Char('+'))
                    break;
                i = at + 1;
                skipBlanks();
                if (textStartsAt(i)) {
                    if (!quoted())
                        return fail(error, QStringLiteral("a quoted text is not closed"));
                    continue;
                }
                const auto m = code.match(text.toString(), i);
                // 0x10000, one above the largest UTF-16 unit, doubles as the mark for no match, so
                // one test refuses both cases. CHAR and NCHAR are treated alike: n is the UTF-16
                // unit itself, not a code page byte.
                const uint unit = m.hasMatch() ? m.captured(1).toUInt() : 0x10000;
                if (unit > 0xFFFF)
                    return fail(error, QStringLiteral("a text or CHAR(n) must follow '+'"));
                lit.text += QChar(char16_t(unit));
                i += m.capturedLength(0);
            }
        } else if (c == QLatin1Char('0') && i + 1 < n
                   && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
            // Hex is tried before numbers because the number pattern would take the "0" and leave
            // the "x" to fail as a missing comma. A bare "0x" is valid and gives zero bytes.
            i += 2;
            const qsizetype from = i;
            while (i < n && isxdigit(text[i].toLatin1()))
                ++i;
            const QByteArray hex = text.mid(from, i - from).toLatin1();
            if (hex.size() % 2)
                return fail(error,
                            QStringLiteral("binary 0x%1 has an odd number of digits").arg(QString::fromLatin1(hex)));
            lit.kind = Literal::Binary;
            lit.bytes = QByteArray::fromHex(hex);
        } else if (text.mid(i, 4).compare(QLatin1String("null"), Qt::CaseInsensitive) == 0
                   && (i + 4 >= n || !(text[i + 4].isLetterOrNumber() || text[i + 4] == QLatin1Char('_')))) {
            // The character after the word was checked, so "nullable" does not pass as NULL but
            // falls through to the number branch and is refused there.
            lit.kind = Literal::Null;
            i += 4;
        } else {
            const auto m = number.match(text.toString(), i);
            if (!m.hasMatch())
                return fail(error, QStringLiteral("unexpected text '%1'").arg(text.mid(i, 20).toString()));
            // The number stays as written, because only convertLiteral knows whether the column
            // wants an integer, an exact decimal or a double.
            lit.kind = Literal::Number;
            lit.text = m.captured(0);
            i += m.capturedLength(0);
        }
        out->append(lit);
        skipBlanks();
        if (i >= n || text[i] == QLatin1Char('#'))
            return true;
        // Two values with only a blank between them, such as "1 2", end here rather than being
        // read as two literals.
        if (text[i] != QLatin1Char(','))
            return fail(error, QStringLiteral("a comma is missing before '%1'").arg(text.mid(i, 20).toString()));
        ++i;
        afterComma = true;
    }
}

void integerRange(Type type, qint64 *lo, qint64 *hi)
{
    switch (type) {
    case Type::Int:
        *lo = std::numeric_limits<qint32>::min();
        *hi = std::numeric_limits<qint32>::max();
        break;
    case Type::SmallInt:
        *lo = -32768;
        *hi = 32767;
        break;
    case Type::TinyInt:
        *lo = 0;
        *hi = 255;
        break;
    default:
        *lo = std::numeric_limits<qint64>::min();
        *hi = std::numeric_limits<qint64>::max();
        break;
    }
}

// Collects the digits as one integer and notes how many followed the point. "-12.5" with scale 2
// gives 125 with one fraction digit, is padded to 1250 and stored as -1250. Exponents are refused,
// so "1e3", a valid number literal, does not fit a decimal or money column. *out is written only
// on success.
bool parseScaled(QStringView text, int scale, Int128 *out)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    Int128 value = 0;
    int digits = 0;
    int fraction = -1; // digits after the point so far; -1 before the point
    bool any = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('.')) {
            if (fraction >= 0)
                return false;
            fraction = 0;
            continue;
        }
        if (!c.isDigit())
            return false;
        any = true;
        const int d = c.digitValue();
        if (fraction >= 0) {
            // Digits beyond the scale may only be zeros, which are dropped: with scale 2, "1.500"
            // is accepted and "1.505" is refused rather than rounded.
            if (fraction >= scale) {
                if (d != 0)
                    return false; // more precision than the column keeps
                continue;
            }
            ++fraction;
        }
        value = value * 10 + d;
        // Leading zeros do not count towards the 38 digits, as counting starts with the first
        // digit that makes the value non-zero.
        if (value != 0 && ++digits > 38)
            return false;
    }
    // Refuses empty text, a lone sign and a lone point, which the loop lets through.
    if (!any)
        return false;
    // Appends the fraction digits the text left out, so the result has the same scale however it
    // was written: "5" with scale 4 becomes 50000.
    for (int f = fraction < 0 ? 0 : fraction; f < scale; ++f) {
        value *= 10;
        if (value >= Pow10Max)
            return false;
    }
    *out = negative ? -value : value;
    return true;
}

// Digits are produced lowest first and written out in reverse. The loop goes on until there is one
// digit more than the scale, so a zero stands before the point: 5 with scale 2 gives "0.05". The
// buffer holds the longest case, 39 digits at scale 38.
QString formatScaled(Int128 value, int scale)
{
    const bool negative = value < 0;
    if (negative)
        value = -value;
    char buf[48];
    int pos = 0;
    do {
        buf[pos++] = char('0' + int(value % 10));
        value /= 10;
    } while (value != 0 || pos <= scale);
    QString s;
    s.reserve(pos + 2);
    if (negative)
        s += QLatin1Char('-');
    for (int k = pos - 1; k >= 0; --k) {
        s += QLatin1Char(buf[k]);
        if (k == scale && scale > 0)
            s += QLatin1Char('.');
    }
    return s;
}

int digitCount(Int128 value)
{
    if (value < 0)
        value = -value;
    int n = 1;
    while (value >= 10) {
        value /= 10;
        ++n;
    }
    return n;
}

// Date, time and offset are each optional in the pattern, but a date or a time must be present.
// Which parts a column allows is left to convertLiteral. *out is written only on success.
bool parseDateTimeText(QStringView text, DateTimeParts *out)
{
    static const QRegularExpression re(QStringLiteral(
        "^\\s*(?:(\\d{4})-(\\d{1,2})-(\\d{1,2}))?\\s*(?:[ T]?(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,7}))?)?)?"
        "\\s*(?:([+-])(\\d{1,2}):(\\d{2})|(Z))?\\s*$"));
    const auto m = re.match(text.toString());
    if (!m.hasMatch())
        return false;
    DateTimeParts p;
    p.hasDate = m.hasCaptured(1);
    p.hasTime = m.hasCaptured(4);
    // A "Z" counts as an offset too; it leaves offsetMinutes at 0.
    p.hasOffset = m.hasCaptured(8) || m.hasCaptured(11);
    if (!p.hasDate && !p.hasTime)
        return false;
    if (p.hasDate) {
        p.date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // The pattern checks only the digits; QDate refuses days that do not exist, such as
        // 2023-02-29.
        if (!p.date.isValid())
            return false;
    }
    if (p.hasTime) {
        // Seconds may be missing; the empty capture then converts to 0.
        const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), s = m.captured(6).toInt();
        if (h > 23 || mi > 59 || s > 59)
            return false;
        const QString frac = m.captured(7);
        p.fractionDigits = int(frac.size());
        qint64 f = 0;
        if (!frac.isEmpty())
            f = QString(frac + QString(7 - frac.size(), QLatin1Char('0'))).toLongLong();
        p.ticks = ((h * 60 + mi) * 60 + s) * TicksPerSecond + f;
    }
    if (m.hasCaptured(8)) {
        const int oh = m.captured(9).toInt(), om = m.captured(10).toInt();
        // The last test limits the sum, so 14:00 passes and 14:30 does not. The sign below applies
        // to hours and minutes together: -03:30 is -210.
        if (oh > 14 || om > 59 || oh * 60 + om > 14 * 60)
            return false;
        p.offsetMinutes = (oh * 60 + om) * (m.captured(8) == QLatin1String("-") ? -1 : 1);
    }
    *out = p;
    return true;
}

QDate dateFromDays(qint64 daysSince0001)
{
    return QDate(1, 1, 1).addDays(daysSince0001);
}

qint64 daysOf(const QDate &date)
{
    return QDate(1, 1, 1).daysTo(date);
}

// ticks must be less than one day, or QTime gets an invalid time. Dividing by 10000 drops what is
// below a millisecond, which is why convertLiteral hands that rest out as subTicks. The offset
// only labels the local time; it does not shift it.
QVariant dateTimeValue(Type type, qint64 days, qint64 ticks, int offsetMinutes)
{
    const QDate date = dateFromDays(days);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ticks / 10000));
    switch (type) {
    case Type::Date: return date;
    case Type::Time: return time;
    case Type::DateTimeOffset: return QDateTime(date, time, Qt::OffsetFromUTC, offsetMinutes * 60);
    default: return QDateTime(date, time, Qt::UTC);
    }
}

// Rounds to the nearest 1/300 s: 5 ms gives 20 / 10 = 2 ticks. 999 ms gives 300 ticks, a full
// second, so callers must be ready for a carry.
int datetimeTicksFromMs(int ms)
{
    return (ms * 3 + 5) / 10;
}

// The added 1 makes the integer division round to nearest: ticks 1, 2 and 3 show as 3, 7 and 10
// ms.
int datetimeMsFromTicks(int ticks300)
{
    return (ticks300 * 10 + 1) / 3;
}

namespace {

// One converter per code page and direction for the thread's life: opening
// one loads the code page's module and closing it unloads it again, which a
// rule file with thousands of literals paid for each of them.
iconv_t converter(int codePage, bool encode)
{
    struct Cache
    {
        // iconv_t(-1) means not open. It is also what a failed iconv_open returns, so a failed
        // slot is tried again at the next call.
        iconv_t cd[2][2] = {{iconv_t(-1), iconv_t(-1)}, {iconv_t(-1), iconv_t(-1)}};
        ~Cache()
        {
            for (auto &pair : cd)
                for (iconv_t c : pair)
                    if (c != iconv_t(-1))
                        iconv_close(c);
        }
    };
    // Each thread has its own converters, since an iconv descriptor carries conversion state and
    // cannot serve two threads at once. The cache owns them and closes them when the thread ends;
    // callers must not.
    thread_local Cache cache;
    // Any code page other than 932 is handled as 1252.
    const int page = codePage == 932 ? 1 : 0;
    iconv_t &cd = cache.cd[page][encode ? 1 : 0];
    const char *charset = page ? "CP932" : "CP1252";
    // Naming the byte order keeps iconv from writing or expecting a byte order mark and matches
    // QString's memory on little-endian machines.
    if (cd == iconv_t(-1))
        cd = encode ? iconv_open(charset, "UTF-16LE") : iconv_open("UTF-16LE", charset);
    else
        iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
    return cd;
}

} // namespace

QByteArray encodeText(QStringView text, int codePage, bool *ok)
{
    if (ok)
        *ok = true;
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    // Pure ASCII, the empty text included, is copied without a converter whatever the code page.
    if (ascii)
        return text.toLatin1();
    iconv_t cd = converter(codePage, true);
    if (cd == iconv_t(-1)) {
        if (ok)
            *ok = false;
        return {};
    }
    // Two bytes for each UTF-16 unit are enough for both code pages, as CP932 uses at most two
    // bytes for a character.
    QByteArray out(text.size() * 2 + 8, Qt::Uninitialized);
    char *in = const_cast<char *>(reinterpret_cast<const char *>(text.utf16()));
    size_t inLeft = size_t(text.size()) * 2;
    char *dst = out.data();
    size_t outLeft = size_t(out.size());
    const size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
    // One character that cannot be converted drops the whole result, so callers must look at *ok
    // and not at the size: an empty array is also the correct result for empty text.
    if (r == size_t(-1)) {
        if (ok)
            *ok = false;
        return {};
    }
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

// There is no error result: without a converter the bytes are read as Latin-1, and if iconv stops
// at a bad byte, the text decoded up to there is returned.
QString decodeText(const QByteArray &bytes, int codePage)
{
    bool ascii = true;
    for (char c : bytes) {
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return QString::fromLatin1(bytes);
    iconv_t cd = converter(codePage, false);
    if (cd == iconv_t(-1))
        return QString::fromLatin1(bytes);
    // One UTF-16 unit for each byte is enough, since neither code page yields more units than it
    // has bytes.
    QString out(bytes.size(), Qt::Uninitialized);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char *dst = reinterpret_cast<char *>(out.data());
    size_t outLeft = size_t(out.size()) * 2;
    iconv(cd, &in, &inLeft, &dst, &outLeft);
    out.truncate(out.size() - qsizetype(outLeft / 2));
    return out;
}

bool convertLiteral(const Literal &lit, const Column &col, QVariant *value, int *subTicks, QString *error)
{
    *subTicks = 0;
    // NULL fits every type; whether the column allows it is not checked here.
    if (lit.kind == Literal::Null) {
        *value = QVariant();
        return true;
    }
    // All four values go into one arg() call, which replaces the markers in a single pass. Chained
    // calls would also replace a "%2" that happens to stand in the literal's own text.
    auto misfit = [&](const QString &why = {}) {
        return fail(error, QStringLiteral("%1 does not fit column %2 %3%4")
                               .arg(describe(lit), col.name.isEmpty() ? QStringLiteral("''") : col.name, col.sqlType(),
                                    why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')')));
    };
    switch (col.type) {
    case Type::Int:
    case Type::BigInt:
    case Type::SmallInt:
    case Type::TinyInt: {
        // Number literals may have a point or an exponent, so "1.0" and "1e3" must be refused
        // here. Values beyond 64 bits are caught by ok.
        static const QRegularExpression integer(QStringLiteral("^[+-]?\\d+$"));
        if (lit.kind != Literal::Number || !integer.match(lit.text).hasMatch())
            return misfit(QStringLiteral("an integer is expected"));
        bool ok = false;
        const qint64 v = lit.text.toLongLong(&ok);
        qint64 lo = 0, hi = 0;
        integerRange(col.type, &lo, &hi);
        if (!ok || v < lo || v > hi)
            return misfit(QStringLiteral("out of range"));
        *value = v;
        return true;
    }
    case Type::Bit:
        // The text itself is compared, so "+1", "01" and "1.0" are refused as well.
        if (lit.kind != Literal::Number || (lit.text != QLatin1String("0") && lit.text != QLatin1String("1")))
            return misfit(QStringLiteral("1 or 0 is expected"));
        *value = lit.text == QLatin1String("1");
        return true;
    case Type::Decimal:
    case Type::Numeric:
    case Type::Money:
    case Type::SmallMoney: {
        if (lit.kind != Literal::Number)
            return misfit(QStringLiteral("a number is expected"));
        const bool money = col.type == Type::Money || col.type == Type::SmallMoney;
        const int scale = money ? 4 : col.scale;
        Int128 v = 0;
        if (!parseScaled(lit.text, scale, &v))
            return misfit(QStringLiteral("too many digits"));
        if (money) {
            // Money is a count of 1/10000 in 64 bits, smallmoney in 32, so smallmoney runs from
            // -214748.3648 to 214748.3647. The -1 admits the extra negative value of two's
            // complement.
            const Int128 limit = col.type == Type::Money ? Int128(std::numeric_limits<qint64>::max())
                                                         : Int128(std::numeric_limits<qint32>::max());
            if (v > limit || v < -limit - 1)
                return misfit(QStringLiteral("out of range"));
        } else if (v != 0 && digitCount(v) > col.precision) {
            // The scaled integer counts digits on both sides of the point: 123.45 in decimal(4,2)
            // is 12345, five digits, and is refused.
            return misfit(QStringLiteral("too many digits"));
        }
        *value = formatScaled(v, scale);
        return true;
    }
    case Type::Float:
    case Type::Real: {
        if (lit.kind != Literal::Number)
            return misfit(QStringLiteral("a number is expected"));
        const double d = lit.text.toDouble();
        // A number beyond double's range, such as 1e400, converts to infinity and is refused here.
        // 1e39 fits a float column but not a real one.
        if (!std::isfinite(d) || (col.type == Type::Real && std::fabs(d) > 3.40282347e38))
            return misfit(QStringLiteral("out of range"));
        *value = d;
        return true;
    }
    case Type::Char:
    case Type::VarChar:
    case Type::Text:
    case Type::NChar:
    case Type::NVarChar:
    case Type::NText:
    case Type::Xml: {
        if (lit.kind != Literal::Text)
            return misfit(QStringLiteral("a quoted text is expected"));
        QString s = lit.text;
        qsizetype size = s.size();
        if (col.type == Type::Char || col.type == Type::VarChar || col.type == Type::Text) {
            bool ok = false;
            // char, varchar and text are measured in bytes, first in 1252 and then, if a character
            // is missing there, in 932. Three kanji thus take 6 of a char(10).
            size = encodeText(s, 1252, &ok).size();
            if (!ok)
                size = encodeText(s, 932, &ok).size();
            if (!ok)
                return misfit(QStringLiteral("a character has no place in its code page"));
        }
        // A length of -1 (max) or 0 (types without one, such as text and xml) sets no limit.
        if (col.length > 0 && size > col.length)
            return misfit(QStringLiteral("too long"));
        // The padding fills the column's size in its own measure: three kanji in char(10) get 4
        // spaces, 10 bytes but 7 characters. The length is positive here, as parseType refuses max
        // for fixed types.
        if (col.type == Type::Char || col.type == Type::NChar)
            s += QString(col.length - size, QLatin1Char(' '));
        *value = s;
        return true;
    }
    case Type::SqlVariant:
        if (lit.kind != Literal::Text && lit.kind != Literal::Number)
            return misfit(QStringLiteral("a quoted text or a number is expected"));
        *value = lit.text;
        return true;
    case Type::DateTime:
    case Type::SmallDateTime:
    case Type::DateTime2:
    case Type::Date:
    case Type::Time:
    case Type::DateTimeOffset: {
        DateTimeParts p;
        if (lit.kind != Literal::Text || !parseDateTimeText(lit.text, &p))
            return misfit(QStringLiteral("a quoted date or time is expected"));
        const Type t = col.type;
        // A time column takes a time alone; the others need a date, and a missing time means
        // midnight.
        if (t == Type::Time ? p.hasDate || !p.hasTime : !p.hasDate)
            return misfit();
        if (t == Type::Date && p.hasTime)
            return misfit(QStringLiteral("a date has no time"));
        if (p.hasOffset && t != Type::DateTimeOffset)
            return misfit(QStringLiteral("only datetimeoffset keeps an offset"));
        const int maxDigits = (t == Type::DateTime || t == Type::SmallDateTime) ? 3 : col.scale;
        // Digits are counted as written and extra ones are refused, not rounded, so even ".1230"
        // fails for datetime2(3).
        if (p.fractionDigits > maxDigits)
            return misfit(QStringLiteral("too many fraction digits"));
        qint64 days = p.hasDate ? daysOf(p.date) : 0;
        qint64 ticks = p.ticks;
        if (t == Type::DateTime) {
            if (p.date.year() < 1753)
                return misfit(QStringLiteral("out of range"));
            const int ms = int(ticks / 10000);
            // Only the part below a second is rounded to 1/300 s; whole seconds are added back.
            // 23:59:59.999 becomes 24:00:00.000, which the step below turns into midnight of the
            // next day.
            const qint64 msShown = qint64(datetimeMsFromTicks(datetimeTicksFromMs(ms % 1000))) + (ms / 1000) * 1000;
            ticks = msShown * 10000;
            if (ticks >= TicksPerDay) {
                ticks -= TicksPerDay;
                ++days;
            }
        } else if (t == Type::SmallDateTime) {
            const qint64 minute = 60 * TicksPerSecond;
            ticks = (ticks + minute / 2 + 10000) / minute * minute; // 29.998 s rounds down, 29.999 s up
            if (ticks >= TicksPerDay) {
                ticks -= TicksPerDay;
                ++days;
            }
            // Checked after rounding, since that can move the day: 2079-06-06 23:59:30 becomes
            // June 7 and is refused.
            if (days < Days1900 || dateFromDays(days) > QDate(2079, 6, 6))
                return misfit(QStringLiteral("out of range"));
        } else {
            *subTicks = int(ticks % 10000);
        }
        *value = dateTimeValue(t, days, ticks, p.offsetMinutes);
        return true;
    }
    case Type::UniqueIdentifier: {
        static const QRegularExpression guid(
            QStringLiteral("^\\{?[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}?$"));
        // The form is checked first because QUuid::fromString answers bad text with a null GUID,
        // which could not be told from one written as all zeros.
        if (lit.kind != Literal::Text || !guid.match(lit.text).hasMatch())
            return misfit(QStringLiteral("a quoted GUID is expected"));
        *value = QUuid::fromString(lit.text);
        return true;
    }
    case Type::Binary:
    case Type::VarBinary:
    case Type::Image:
    case Type::Timestamp: {
        if (lit.kind != Literal::Binary)
            return misfit(QStringLiteral("0x... is expected"));
        QByteArray b = lit.bytes;
        if (col.length > 0 && b.size() > col.length)
            return misfit(QStringLiteral("too long"));
        // Fixed types are filled with zero bytes on the right: 0x0102 in binary(4) becomes 01 02
        // 00 00. The size check above keeps the count from going negative.
        if (col.type == Type::Binary || col.type == Type::Timestamp)
            b.append(col.length - b.size(), '\0');
        *value = b;
        return true;
    }
    }
    // Each case above returns, so only a type without a case gets here.
    return misfit();
}

} // namespace tdsrules
