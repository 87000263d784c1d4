/*
 * Builds small result sets in memory and checks what comes back as text, as typed values and by
 * record id, and checks the dbtext parsers and formatters directly. A result set is made from
 * column descriptions, filled one cell per column and closed row by row with EndRow, then read by
 * column and record. Two pieces of process-wide state are touched: the date and time formats, and
 * the limit for 32-bit cell offsets. A test that changes one saves it first and puts it back,
 * because later tests read under whatever is set.
 */
#include "platform/db/dbstore.h"
#include "platform/db/dbtext.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>

#include <gtest/gtest.h>

#include <climits>

namespace {

// One column description, one value and the text expected for it. An empty QVariant stands for
// NULL, and text is UTF-8.
struct TextCase
{
    const char *name;
    const char *type;
    int size, precision, scale;
    QVariant value;
    const char *text;
};

// Fixes the zone to UTC, so the expected texts do not depend on the zone of the machine that runs
// the test.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// The expected dates and times assume the formats yyyy/MM/dd and HH:mm:ss, which this test does
// not set itself. A test that left other formats behind would break it.
TEST(DbStore, EveryTypeHasOneTextForm)
{
    // Binary values with zero bytes give their length, since a plain C string would end at the
    // first zero. The int minimum is written as -2147483647 - 1 because 2147483648 alone does not
    // fit an int and would give the variant a wider type. The real case passes 0.1f widened to
    // double, about 0.100000001490116, and still expects 0.1, so the column type must decide how
    // many digits are shown. Offsets are in seconds: -(5 * 3600 + 1800) is -19800, shown as
    // -05:30.
    const TextCase cases[] = {
        {"bit true", "bit", 0, 0, 0, true, "True"},
        {"bit false", "bit", 0, 0, 0, false, "False"},
        {"tinyint", "tinyint", 0, 0, 0, 255, "255"},
        {"smallint", "smallint", 0, 0, 0, -32768, "-32768"},
        {"int", "int", 0, 0, 0, -2147483647 - 1, "-2147483648"},
        {"bigint", "bigint", 0, 0, 0, qlonglong(INT64_MIN), "-9223372036854775808"},
        {"decimal keeps the scale", "decimal", 0, 18, 4, "0.5", "0.5000"},
        {"decimal leading point", "decimal", 0, 18, 4, "-.5", "-0.5000"},
        {"decimal max", "decimal", 0, 18, 0, "999999999999999999", "999999999999999999"},
        {"wide decimal", "decimal", 0, 38, 10, "-12345678901234567890.0123456789", "-12345678901234567890.0123456789"},
        {"wide decimal leading point", "numeric", 0, 38, 2, ".25", "0.25"},
        {"money", "money", 0, 0, 0, "922337203685477.5807", "922337203685477.5807"},
        {"smallmoney", "smallmoney", 0, 0, 0, "-214748.3648", "-214748.3648"},
        {"float shortest", "float", 0, 0, 0, 0.1, "0.1"},
        {"float large", "float", 0, 0, 0, 1e20, "1E+20"},
        {"real", "real", 0, 0, 0, double(0.1f), "0.1"},
        {"date", "date", 0, 0, 0, QDate(2024, 1, 31), "2024/01/31"},
        {"date first day", "date", 0, 0, 0, QDate(1, 1, 1), "0001/01/01"},
        {"time(0)", "time", 0, 0, 0, QTime(23, 59, 59), "23:59:59"},
        {"time(3)", "time", 0, 0, 3, QTime(1, 2, 3, 45), "01:02:03"},
        {"datetime", "datetime", 0, 0, 0, utc(2024, 1, 31, 12, 34, 56, 790), "2024/01/31 12:34:56"},
        {"smalldatetime", "smalldatetime", 0, 0, 0, utc(1900, 1, 1, 0, 0, 0, 0), "1900/01/01 00:00:00"},
        {"datetime2(7)", "datetime2", 0, 0, 7, utc(9999, 12, 31, 23, 59, 59, 999), "9999/12/31 23:59:59"},
        {"datetimeoffset", "datetimeoffset", 0, 0, 2,
         QDateTime(QDate(2024, 1, 31), QTime(12, 0, 0, 120), QTimeZone(9 * 3600)), "2024/01/31 12:00:00 +09:00"},
        {"datetimeoffset west", "datetimeoffset", 0, 0, 0,
         QDateTime(QDate(2024, 1, 31), QTime(12, 0), QTimeZone(-(5 * 3600 + 1800))), "2024/01/31 12:00:00 -05:30"},
        {"uniqueidentifier", "uniqueidentifier", 0, 0, 0, QUuid("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"),
         "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {"varbinary", "varbinary", 10, 0, 0, QByteArray("\x0a\x0b\xff", 3), "0x0A0BFF"},
        {"empty binary", "varbinary", 10, 0, 0, QByteArray(""), "0x"},
        {"image", "image", 0, 0, 0, QByteArray("\x01", 1), "0x01"},
        {"timestamp", "timestamp", 0, 0, 0, QByteArray("\0\0\0\0\0\0\x07\xd1", 8), "0x00000000000007D1"},
        {"rowversion", "rowversion", 0, 0, 0, QByteArray("\0\0\0\0\0\0\0\x01", 8), "0x0000000000000001"},
        {"hierarchyid", "hierarchyid", 0, 0, 0, QByteArray("\x58", 1), "0x58"},
        {"geography", "geography", 0, 0, 0, QByteArray("\xe6\x10", 2), "0xE610"},
        {"geometry", "geometry", 0, 0, 0, QByteArray("\0\0", 2), "0x0000"},
        {"text", "text", 0, 0, 0, "old text", "old text"},
        {"ntext", "ntext", 0, 0, 0, QString::fromUtf8("古い"), "古い"},
        {"nvarchar", "nvarchar", 40, 0, 0, QString::fromUtf8("テスト'x"), "テスト'x"},
        {"latin-1 text", "nvarchar", -1, 0, 0, QString::fromUtf8("äöü ÿ"), "äöü ÿ"},
        {"xml", "xml", 0, 0, 0, "<a b=\"1\"/>", "<a b=\"1\"/>"},
        {"sql_variant", "sql_variant", 0, 0, 0, "15.0.2000.5", "15.0.2000.5"},
        {"unknown type as text", "mystery", 0, 0, 0, "x", "x"},
        {"null", "int", 0, 0, 0, QVariant(), ""},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        TDBResultSet r({DescribeColumn("c", c.type, c.size, c.precision, c.scale)});
        r.AppendValue(0, c.value);
        r.EndRow();
        EXPECT_EQ(r.Text(0, 0), QString::fromUtf8(c.text));
        // NULL has an empty text, as an empty string has, so the text alone cannot tell them
        // apart. An empty binary still reads 0x.
        EXPECT_EQ(r.IsNull(0, 0), c.value.isNull());
    }
}

// The stored cell is never rewritten here: the same cell is read under three formats, so its text
// must be made at the time of reading and not kept from an earlier call.
TEST(DbStore, TextFormsFollowTheDateAndTimeFormats)
{
    TDBResultSet r({DescribeColumn("d", "datetime2", 0, 0, 3)});
    r.AppendValue(0, utc(2024, 2, 5, 7, 8, 9, 10));
    r.EndRow();
    const TDBFormatSettings saved = DBFormatSettings();
    // A single H drops the leading zero of the hour, and seconds that the format leaves out are
    // cut: 07:08:09.010 reads 7:08.
    SetDBFormatSettings({"dd.MM.yyyy", "H:mm"});
    EXPECT_EQ(r.Text(0, 0), "05.02.2024 7:08");
    SetDBFormatSettings({"yyyy-MM-dd", "HH:mm:ss"});
    EXPECT_EQ(r.Text(0, 0), "2024-02-05 07:08:09");
    // A format with fractions shows every digit the type keeps.
    SetDBFormatSettings({"yyyy-MM-dd", "HH:mm:ss.zzz"});
    EXPECT_EQ(r.Text(0, 0), "2024-02-05 07:08:09.010");
    SetDBFormatSettings(saved);
}

// Exports write dates and times in two more forms: the display form that
// never hides a fraction, and the exact ISO literal of INSERT scripts.
TEST(DbStore, ExportFormsOfDatesAndTimesKeepEveryFraction)
{
    using namespace dbtext;
    // Ticks are 100 ns counted from 0001-01-01, which is day 0. 2024-01-01 is day 738885, about
    // 6.4E+17 ticks, so the day count is widened to 64 bits before it is multiplied.
    const qint64 jan1 = qint64(DaysFromCivil(2024, 1, 1)) * TicksPerDay;
    const qint64 noon = 12 * 3600 * TicksPerSecond;
    // INT_MIN marks a row without an offset because 0 is a valid one. The ticks are the local
    // clock time and the offset is only written behind them: jan1 + 1 with -330 still reads
    // 00:00:00.0000001, followed by -05:30. The display form leaves out a fraction of zero, while
    // the ISO form writes the given number of digits even then, as .0000000 for a whole second
    // with 7 digits.
    const struct
    {
        const char *name;
        int offset; // minutes; INT_MIN: no offset
        qint64 ticks;
        int digits;
        const char *whole, *iso;
    } cases[] = {
        {"datetime2(3) half a second", INT_MIN, jan1 + 5000000, 3, "2024/01/01 00:00:00.500",
         "2024-01-01T00:00:00.500"},
        {"datetime .997", INT_MIN, jan1 + 9970000, 3, "2024/01/01 00:00:00.997", "2024-01-01T00:00:00.997"},
        {"datetime2(7)", INT_MIN, jan1 + noon + 1234567, 7, "2024/01/01 12:00:00.1234567",
         "2024-01-01T12:00:00.1234567"},
        {"whole seconds show none", INT_MIN, jan1 + noon, 7, "2024/01/01 12:00:00", "2024-01-01T12:00:00.0000000"},
        {"smalldatetime", INT_MIN, jan1 + noon, 0, "2024/01/01 12:00:00", "2024-01-01T12:00:00"},
        {"first day", INT_MIN, 0, 3, "0001/01/01 00:00:00", "0001-01-01T00:00:00.000"},
        {"offset west", -330, jan1 + 1, 7, "2024/01/01 00:00:00.0000001 -05:30", "2024-01-01T00:00:00.0000001-05:30"},
        {"offset +14:00", 840, jan1 + noon, 0, "2024/01/01 12:00:00 +14:00", "2024-01-01T12:00:00+14:00"},
    };
    const TDBFormatSettings saved = DBFormatSettings();
    // Default-constructed settings must mean yyyy/MM/dd and HH:mm:ss, which the display texts
    // above are written in. The ISO texts keep their own form whatever is set.
    SetDBFormatSettings({});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.offset == INT_MIN) {
            EXPECT_EQ(FormatDateTimeWhole(c.ticks, c.digits), c.whole);
            EXPECT_EQ(IsoDateTime(c.ticks, c.digits), c.iso);
        } else {
            EXPECT_EQ(FormatDateTimeOffsetWhole(c.ticks, c.offset, c.digits), c.whole);
            EXPECT_EQ(IsoDateTimeOffset(c.ticks, c.offset, c.digits), c.iso);
        }
    }
    EXPECT_EQ(FormatTimeWhole(noon + 5000000, 1), "12:00:00.5");
    // With no digits the fraction is cut, not rounded: half a second past noon stays 12:00:00.
    EXPECT_EQ(IsoTime(noon + 5000000, 0), "12:00:00");
    EXPECT_EQ(IsoDate(DaysFromCivil(9999, 12, 31)), "9999-12-31");
    // A format that shows fractions already gets no second one.
    SetDBFormatSettings({"yyyy/MM/dd", "HH:mm:ss.zzz"});
    EXPECT_EQ(FormatDateTimeWhole(jan1 + 5000000, 3), "2024/01/01 00:00:00.500");
    // Here the format itself asks for the fraction, so a zero one is written as .000. Under the
    // default format the same moment would end after the seconds.
    EXPECT_EQ(FormatDateTimeWhole(jan1, 3), "2024/01/01 00:00:00.000");
    SetDBFormatSettings(saved);
}

// Formats of numbers and literals are written without Qt; they must read
// as Qt writes them, quoted separators (as the options give them) too.
TEST(DbStore, DateTimeTextsMatchQtForEveryFormat)
{
    TDBResultSet r({DescribeColumn("d", "datetime2", 0, 0, 0)});
    // The years 1 and 987 show the zero padding of yyyy, and midnight and half past twelve are the
    // hours where a 12-hour clock differs most from a 24-hour one.
    const QDateTime values[] = {utc(2024, 2, 5, 7, 8, 9, 0), utc(1, 1, 1, 0, 0, 0, 0), utc(9999, 12, 31, 23, 59, 59, 0),
                                utc(987, 11, 30, 12, 30, 5, 0)};
    for (const QDateTime &v : values) {
        r.AppendValue(0, v);
        r.EndRow();
    }
    const std::pair<const char *, const char *> formats[] = {
        {"yyyy'/'MM'/'dd", "HH':'mm':'ss"},
        {"yy-M-d", "H:m:s"},
        {"d.M.yyyy", "h:mm"},
        {"dd MMM yyyy", "hh:mm AP"},
        {"'year' yyyy 'it''s' dd", "HH'h'mm''"},
        {"ddd yyyy/MM/dd", "HH:mm:ss t"},
        {"yyyyMMdd", "HHmmss"},
    };
    const TDBFormatSettings saved = DBFormatSettings();
    for (const auto &[date, time] : formats) {
        SetDBFormatSettings({date, time});
        // The bound must equal the number of entries in values, which are also the rows of the
        // result set in the same order.
        for (int row = 0; row < 4; ++row) {
            const QDateTime v = values[row];
            // Qt formats date and time apart and the expected text joins them with one space,
            // which is how a datetime2 cell is put together.
            EXPECT_EQ(r.Text(0, row), v.date().toString(QString::fromLatin1(date)) + QLatin1Char(' ')
                                          + v.time().toString(QString::fromLatin1(time)))
                << date << " " << time;
        }
    }
    SetDBFormatSettings(saved);
}

// Shortest digits that read back the same value, plain up to 1E+15 and down
// to 1E-5, with an exponent beyond.
TEST(DbStore, FloatTextsArePlainDecimalsWithinReason)
{
    // The pairs sit on both sides of the limits: 999999999999999 is still plain and 1e15 is not,
    // 1e-5 is plain and 9.99e-6 is not. Negative zero loses its sign.
    const std::pair<double, const char *> doubles[] = {
        {1000000, "1000000"},
        {0.0001, "0.0001"},
        {-2.5, "-2.5"},
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {123.456, "123.456"},
        {0.1, "0.1"},
        {1e-5, "0.00001"},
        {1.25e-5, "0.0000125"},
        {9.99e-6, "9.99E-6"},
        {1e-7, "1E-7"},
        {999999999999999, "999999999999999"},
        {1e15, "1E+15"},
        {1.5e20, "1.5E+20"},
        {-1.5e20, "-1.5E+20"},
        {1.7976931348623157e308, "1.7976931348623157E+308"},
        {5e-324, "5E-324"},
        {0.30000000000000004, "0.30000000000000004"},
        {123456789012.5, "123456789012.5"},
    };
    for (const auto &[value, text] : doubles) {
        EXPECT_EQ(dbtext::FormatDouble(value), QString::fromLatin1(text)) << text;
        // Compared exactly, not within a tolerance, so one digit too few fails. Negative zero
        // passes because it compares equal to 0.
        EXPECT_EQ(dbtext::FormatDouble(value).toDouble(), value) << text;
    }
    // A float needs fewer digits than a double to be read back, so singles have their own
    // function: 0.1f formatted as a double would show the digits of its rounding error.
    const std::pair<float, const char *> singles[] = {
        {1000000.0f, "1000000"}, {0.1f, "0.1"},       {-3.25f, "-3.25"},
        {1e20f, "1E+20"},        {1.1e-6f, "1.1E-6"}, {16777216.0f, "16777216"},
    };
    for (const auto &[value, text] : singles)
        EXPECT_EQ(dbtext::FormatSingle(value), QString::fromLatin1(text)) << text;
}

// Checks the conversions between dates and day numbers in both directions against Qt's Julian
// days, with 0001-01-01 as day 0.
TEST(DbStore, CivilDaysMatchTheCalendar)
{
    const qint64 base = QDate(1, 1, 1).toJulianDay();
    // A step of 997 days tests some 3,660 dates instead of 3.65 million, and they fall on changing
    // days, months and leap years.
    for (QDate d(1, 1, 1); d.year() < 10000; d = d.addDays(997)) {
        SCOPED_TRACE(d.toString(Qt::ISODate).toStdString());
        ASSERT_EQ(dbtext::DaysFromDate(d), d.toJulianDay() - base);
        ASSERT_EQ(dbtext::DateFromDays(qint32(d.toJulianDay() - base)), d);
    }
    // The steps end at day 3652011, 47 days before the last one, so the upper end of the range is
    // checked on its own.
    EXPECT_EQ(dbtext::DaysFromCivil(9999, 12, 31), QDate(9999, 12, 31).toJulianDay() - base);
}

// The result is the number times ten to the power of the scale, as a 64-bit integer: 12.5 with
// scale 2 gives 1250. Digits past the scale are accepted only when they are zeros, so 1.2300 gives
// 123 while 1.234 is refused. With scale 4 the largest value is 922337203685477.5807, and the
// negative side reaches one unit further.
TEST(DbStore, DecimalTextParsesExactlyOrNotAtAll)
{
    struct Case
    {
        const char *text;
        int scale;
        bool ok;
        qint64 value;
    };
    const Case cases[] = {
        {"12.5", 2, true, 1250},
        {"-0.01", 2, true, -1},
        {".5", 1, true, 5},
        {"7", 3, true, 7000},
        {"1.2300", 2, true, 123},
        {"1.234", 2, false, 0},
        {"1e3", 0, false, 0},
        {"", 0, false, 0},
        {"-", 0, false, 0},
        {"922337203685477.5807", 4, true, INT64_MAX},
        {"922337203685477.5808", 4, false, 0},
        {"-922337203685477.5808", 4, true, INT64_MIN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        qint64 v = 0;
        EXPECT_EQ(dbtext::ParseDecimal(QString::fromLatin1(c.text), c.scale, &v), c.ok);
        // The output is compared only after a success, so nothing is required of it when the text
        // is refused.
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

// An offset's text as drivers write it: the year with one to four digits
// (FreeTDS drops the leading zeros), the time and the offset optional. A
// text that is not one is refused, never read as another moment.
TEST(DbStore, OffsetTextParsesWithAYearOfOneToFourDigits)
{
    struct Case
    {
        const char *text;
        bool ok;
        int year, month, day;
        qint64 time; // ticks of the day
        int offset;  // minutes
    };
    // The last tick of a day, 23:59:59.9999999.
    const qint64 last = dbtext::TicksPerDay - 1;
    // The refused texts are each close to a valid one: a year of five digits, zero or missing, a
    // month of one digit, a day that February lacks, and no space before the time.
    const Case cases[] = {
        {"1-01-01 00:00:00.0000000 -14:00", true, 1, 1, 1, 0, -840},
        {"0001-01-01 00:00:00.0000000 -14:00", true, 1, 1, 1, 0, -840},
        {"999-12-31 23:59:59.9999999 +05:30", true, 999, 12, 31, last, 330},
        {"45-06-15 12:00:00 +00:00", true, 45, 6, 15, 12 * 3600 * dbtext::TicksPerSecond, 0},
        {"9999-12-31 23:59:59.9999999 +14:00", true, 9999, 12, 31, last, 840},
        {"2024-01-31", true, 2024, 1, 31, 0, 0},
        {"10000-01-01 00:00:00 +00:00", false, 0, 0, 0, 0, 0},
        {"0-01-01 00:00:00 +00:00", false, 0, 0, 0, 0, 0},
        {"-01-01 00:00:00", false, 0, 0, 0, 0, 0},
        {"2024-1-31 00:00:00", false, 0, 0, 0, 0, 0},
        {"2024-02-30 00:00:00", false, 0, 0, 0, 0, 0},
        {"2024-01-3100:00:00", false, 0, 0, 0, 0, 0},
        {"Jan  1 1 12:00AM", false, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        qint64 ticks = 0;
        int offset = 0;
        ASSERT_EQ(dbtext::ParseDateTimeOffset(QString::fromLatin1(c.text), &ticks, &offset), c.ok);
        if (!c.ok)
            continue;
        // The expected ticks are the local date and time as written, without the offset taken off.
        // Year 1 with -14:00 therefore gives 0 ticks and an offset of -840.
        EXPECT_EQ(ticks, qint64(dbtext::DaysFromCivil(c.year, c.month, c.day)) * dbtext::TicksPerDay + c.time);
        EXPECT_EQ(offset, c.offset);
    }
}

// Reads cells back as values instead of texts, filled both through the typed appends and through a
// variant.
TEST(DbStore, ValuesKeepTheirTypes)
{
    TDBResultSet r({DescribeColumn("i", "int"), DescribeColumn("d", "decimal", 0, 10, 2),
                    DescribeColumn("t", "datetime"), DescribeColumn("b", "bit"), DescribeColumn("s", "nvarchar", 10)});
    r.AppendInt(0, 42);
    r.AppendValue(1, "12.30");
    r.AppendValue(2, utc(2024, 1, 2, 3, 4, 5, 6));
    r.AppendBool(3, true);
    r.AppendValue(4, "x");
    r.EndRow();
    EXPECT_EQ(r.Value(0, 0), QVariant(42));
    // A decimal comes back as text, so its scale survives: 12.30 keeps its last zero. The numeric
    // readers convert it, and AsInt64 cuts the fraction.
    EXPECT_EQ(r.Value(1, 0), QVariant("12.30"));
    EXPECT_DOUBLE_EQ(r.AsDouble(1, 0), 12.3);
    EXPECT_EQ(r.AsInt64(1, 0), 12);
    // The 6 ms are still in the value, although the default text form would not show them.
    EXPECT_EQ(r.Value(2, 0).toDateTime(), utc(2024, 1, 2, 3, 4, 5, 6));
    EXPECT_EQ(r.Value(3, 0), QVariant(true));
    EXPECT_EQ(r.Value(4, 0), QVariant("x"));
    // Column names are found without regard to case, and an unknown name gives -1.
    EXPECT_EQ(r.IndexOf("D"), 1);
    EXPECT_EQ(r.IndexOf("nope"), -1);
}

// A record id stays with its record while positions shift. Cells are addressed by id, so code that
// walks the visible order must go through RecordId first.
TEST(DbStore, RecordIdsSurviveInsertsAndDeletes)
{
    TDBResultSet r({DescribeColumn("n", "int"), DescribeColumn("s", "nvarchar", 20)});
    for (int i = 0; i < 5; ++i) {
        r.AppendInt(0, i);
        r.AppendValue(1, QStringLiteral("row %1").arg(i));
        r.EndRow();
    }
    EXPECT_EQ(r.RecordId(3), 3); // identity until the first change
    r.DeleteRecord(1);
    // Ids 0 to 4 without 1 leave 0, 2, 3, 4. The new record goes in front under an id of its own,
    // so id 4 is at position 4 again.
    const TRecordId added = r.InsertRecord(0);
    EXPECT_EQ(r.RecordCount(), 5);
    EXPECT_EQ(r.RecordId(0), added);
    EXPECT_EQ(r.PositionOf(added), 0);
    EXPECT_EQ(r.PositionOf(1), -1); // deleted
    EXPECT_EQ(r.PositionOf(4), 4);
    EXPECT_TRUE(r.IsNull(0, added));
    r.SetValue(0, added, 99);
    r.SetValue(1, added, "新しい");
    // An empty variant sets the cell to NULL. The check on record 3 below shows that its neighbour
    // is left as it was.
    r.SetValue(1, 2, QVariant());
    EXPECT_EQ(r.Text(0, added), "99");
    EXPECT_EQ(r.Text(1, added), "新しい");
    EXPECT_TRUE(r.IsNull(1, 2));
    EXPECT_EQ(r.Text(1, 3), "row 3");
    QStringList order;
    for (qint64 p = 0; p < r.RecordCount(); ++p)
        order << r.Text(0, r.RecordId(p));
    EXPECT_EQ(order, (QStringList{"99", "0", "2", "3", "4"}));
}

// Texts that fit one byte a character and texts that need two lie in the same column, in turn, so
// the width has to be known for the single cell. The 70000 characters of the last one exceed what
// a 16-bit length could hold.
TEST(DbStore, TextsMixOneByteAndTwoByteCells)
{
    TDBResultSet r({DescribeColumn("s", "nvarchar", -1)});
    const QStringList values = {"a", "漢字", "", "abc", "ü", "かな", QString(70000, QChar(0x3042))};
    for (const QString &v : values) {
        r.AppendText(0, v);
        r.EndRow();
    }
    r.AppendNull(0);
    r.EndRow();
    for (qsizetype i = 0; i < values.size(); ++i)
        EXPECT_EQ(r.Text(0, i), values.at(i)) << i;
    EXPECT_TRUE(r.IsNull(0, values.size()));
    EXPECT_FALSE(r.IsNull(0, 2)); // empty is not NULL
}

TEST(DbStore, CellOffsetsWidenWhenTheArenaOutgrowsThem)
{
    const quint64 saved = dbstore_p::offsetLimit32;
    // Forty rows of two bytes come to 80, so even the binary cells alone pass a limit of 64. Rows
    // written before the switch must stay readable after it.
    dbstore_p::offsetLimit32 = 64; // as if 2 GB had been reached
    TDBResultSet r({DescribeColumn("s", "nvarchar", -1), DescribeColumn("b", "varbinary", -1)});
    QStringList texts;
    for (int i = 0; i < 40; ++i) {
        texts << (i % 3 ? QStringLiteral("text %1").arg(i) : QStringLiteral("漢字 %1").arg(i));
        r.AppendText(0, texts.last());
        r.AppendBytes(1, "\x01\x02", 2);
        r.EndRow();
    }
    // Restored before the checks, because a failing ASSERT leaves the function at once and would
    // hand the small limit to the tests that follow.
    dbstore_p::offsetLimit32 = saved;
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(r.Text(0, i), texts.at(i)) << i;
        ASSERT_EQ(r.Text(1, i), "0x0102") << i;
    }
}

TEST(DbStore, OneByteTextsStayNearTheirRawSize)
{
    TDBResultSet r({DescribeColumn("s", "nvarchar", 40), DescribeColumn("n", "int")});
    const qint64 rows = 200000;
    for (qint64 i = 0; i < rows; ++i) {
        r.AppendText(0, QStringLiteral("customer name %1").arg(i, 8, 10, QLatin1Char('0')));
        r.AppendInt(1, i);
        r.EndRow();
    }
    // 22 characters and an int a row; offsets cost 8 bytes a row.
    const qint64 raw = rows * (22 + 4);
    // The bound is 52 bytes a row. One byte a character takes 22 + 4 + 8 = 34 and leaves room for
    // spare capacity, while two bytes a character would take 56 and fail.
    EXPECT_LT(r.MemoryUsage(), raw * 2);
    EXPECT_EQ(r.Text(0, rows - 1), "customer name 00199999");
}

// Several columns grow side by side into large buffers, which then move
// as they grow: every value stays where it was put.
TEST(DbStore, ColumnsGrowingSideBySideKeepEveryValue)
{
    TDBResultSet r({DescribeColumn("n", "int"), DescribeColumn("a", "nvarchar", 40),
                    DescribeColumn("w", "nvarchar", 40), DescribeColumn("b", "bigint")});
    const qint64 rows = 600000;
    for (qint64 i = 0; i < rows; ++i) {
        r.AppendInt(0, i);
        r.AppendText(1, QStringLiteral("row %1").arg(i));
        r.AppendText(2, QStringLiteral("行 %1").arg(i));
        // NULLs in one column only must not shift its later values or those of the other columns.
        // The products pass the 32-bit range, reaching about 6E+11.
        if (i % 7 == 0)
            r.AppendNull(3);
        else
            r.AppendInt(3, i * 1000003);
        r.EndRow();
    }
    ASSERT_EQ(r.RecordCount(), rows);
    // Looks at each of the first 1000 rows, where the buffers are still small, then at one in 997
    // to keep the test short.
    for (qint64 i = 0; i < rows; i += i < 1000 ? 1 : 997) {
        ASSERT_EQ(r.AsInt64(0, i), i) << i;
        ASSERT_EQ(r.Text(1, i), QStringLiteral("row %1").arg(i)) << i;
        ASSERT_EQ(r.Text(2, i), QStringLiteral("行 %1").arg(i)) << i;
        ASSERT_EQ(r.IsNull(3, i), i % 7 == 0) << i;
        if (i % 7 != 0) {
            ASSERT_EQ(r.AsInt64(3, i), i * 1000003) << i;
        }
    }
    // The stride stops at row 599200, so the last row, written after the final growth, is checked
    // apart.
    EXPECT_EQ(r.Text(2, rows - 1), QStringLiteral("行 %1").arg(rows - 1));
}

} // namespace
