/*
 * These tests check the text that the column value generators produce, then the row maker that
 * hands such values to an array of parameters. A test fills a TColParams by hand, passes it to a
 * generator together with a random source, and compares the returned text. A seeded TDataGenRandom
 * serves the checks that hold for many draws, while ScriptedRandom supplies chosen draws where one
 * exact text is expected. Scripted lists therefore fix the order in which a generator asks for
 * numbers, and a generator that draws in another order fails here even if its values stay in
 * range. The row tests read their results back from an in-memory sink by parameter and array row.
 */
#include "datagen/datagenvalues.h"

#include "platform/db/dbtext.h"

#include <QDate>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Sets just the four members below and leaves the rest of TColParams at its defaults, so a test
// states only the settings it depends on. The name is the same for each column; a test that needs
// distinct names has to overwrite it.
TColParams Column(const char *type, int length = 0, int scale = 0)
{
    TColParams r;
    r.ColumnName = QStringLiteral("C");
    r.DataType = QString::fromLatin1(type);
    r.Length = length;
    r.Scale = scale;
    return r;
}

// Counts days from 1899-12-30, so the whole part is the date and a fraction is the time of day.
// Day(2024, 1, 30) gives 45321, and adding 0.75 means 18:00 on that day.
TDateTime Day(int y, int m, int d)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

// A random source that answers from a list (then 0), for exact draws.
class ScriptedRandom : public IDataGenRandom
{
public:
    explicit ScriptedRandom(QList<qint64> draws, double real = 0.5)
        : m_draws(std::move(draws))
        , m_real(real)
    {
    }
    // Limits a scripted draw to n - 1, so a list cannot push a generator above the range it asked
    // for: a scripted 42 with n = 10 comes back as 9. For n of 0 or less the limit is 0. A
    // negative draw is not raised.
    qint64 Random(qint64 n) override
    {
        asked << n;
        return m_draws.isEmpty() ? 0 : std::min(m_draws.takeFirst(), std::max<qint64>(n - 1, 0));
    }
    // Does not consume the list, so a generator that mixes both kinds of draw keeps the integer
    // script in step.
    double Random() override { return m_real; }
    QList<qint64> asked;

private:
    QList<qint64> m_draws;
    double m_real;
};

TEST(DataGenValues, SequenceNumbersStepZeroFillAndPrefix)
{
    // Row i is expected to hold from + i * step, so 10 with step 5 gives 10, 15, 20.
    struct Case
    {
        const char *type;
        int length;
        double from, step;
        bool full, prefix;
        const char *prefixText;
        const char *expected; // rows 0, 1, 2
    } cases[] = {
        {"INT", 0, 10, 5, false, false, "", "10,15,20"},
        {"NCHAR", 5, 10, 5, true, false, "", "00010,00015,00020"},
        {"NCHAR", 6, 1, 1, true, true, "A", "A00001,A00002,A00003"},
        {"VARCHAR", 10, 1, 1, false, true, "K-", "K-1,K-2,K-3"},
        {"NCHAR", 2, 100, 1, true, false, "", "100,101,102"},            // longer than the column: no zeros
        {"DECIMAL", 10, 0.5, 0.25, false, false, "", "0.5,0.75,1"},      // no exponent, no trailing zeros
        {"INT", 8, 1, 1, true, true, "A", "00000001,00000002,00000003"}, // a prefix counts on text types only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        TColParams r = Column(c.type, c.length);
        r.NumFrom = c.from;
        r.Marume = c.step;
        r.StrFull = c.full;
        r.FlgPrefix = c.prefix;
        r.StrPrefix = QString::fromLatin1(c.prefixText);
        // With length 8 the number 1 fills to eight digits and the prefix comes on top, which
        // makes nine characters. On a text column the prefix takes up part of the length instead:
        // length 6 with "A" leaves five digits, hence A00001.
        if (QLatin1String(c.type) == QLatin1String("INT") && c.prefix) {
            // The prefix goes first all the same; only its length is not counted.
            EXPECT_EQ(SeqNumValue(r, 0), QStringLiteral("A00000001"));
            continue;
        }
        const QStringList rows{SeqNumValue(r, 0), SeqNumValue(r, 1), SeqNumValue(r, 2)};
        EXPECT_EQ(rows.join(QLatin1Char(',')), QString::fromLatin1(c.expected));
    }
}

TEST(DataGenValues, SequenceOfDaysInInvariantForms)
{
    TColParams r = Column("DATETIME");
    r.DateFrom = Day(2024, 1, 30) + 0.75; // the time of day is dropped
    r.DateType = 1;
    TDataGenRandom rnd(1);
    EXPECT_EQ(SeqDateValue(r, 0, rnd), QStringLiteral("2024-01-30T00:00:00"));
    // Row 2 lies two days after January 30 and so crosses the end of the month; adding to the day
    // number alone would give a January 32.
    EXPECT_EQ(SeqDateValue(r, 2, rnd), QStringLiteral("2024-02-01T00:00:00"));
    r.DataType = QStringLiteral("DATE");
    EXPECT_EQ(SeqDateValue(r, 1, rnd), QStringLiteral("2024-01-31"));
    // Random times: zero-padded; seven fraction digits only where kept.
    r.DateType = 0;
    r.DataType = QStringLiteral("DATETIME");
    // The draws are hour, minute and second in that order, each padded to two digits. DATETIME
    // text ends at the seconds here.
    ScriptedRandom times({5, 3, 7});
    EXPECT_EQ(SeqDateValue(r, 0, times), QStringLiteral("2024-01-30T05:03:07"));
    r.DataType = QStringLiteral("DATETIME2");
    // DATETIME2 takes a fourth draw for the fraction, counted in ten-millionths of a second: 42 is
    // padded on the left to 0000042.
    ScriptedRandom fraction({23, 59, 59, 42});
    EXPECT_EQ(SeqDateValue(r, 0, fraction), QStringLiteral("2024-01-30T23:59:59.0000042"));
}

TEST(DataGenValues, RandomNumbersStayInTheirBounds)
{
    TDataGenRandom rnd(7);
    // A from and to of 0 leave the range to the type and its length and scale. The upper end is
    // exclusive, so INT from 1 to 10 yields at most 9, and DECIMAL(5,2) stops at 999.99. The loop
    // checks that values stay inside the bounds, not that the bounds are reached.
    struct Case
    {
        const char *type;
        int length, scale;
        double from, to, unit;
        double min, max; // inclusive
        int decimals;    // at most
    } cases[] = {
        {"TINYINT", 0, 0, 0, 0, 0, 0, 254, 0},
        {"SMALLINT", 0, 0, 0, 0, 0, 0, 32766, 0},
        {"INT", 0, 0, 1, 10, 0, 1, 9, 0},
        {"DECIMAL", 5, 2, 0, 0, 0, 0, 999.99, 2},
        {"DECIMAL", 10, 2, 0, 100, 0.5, 0, 99.5, 1},
        {"BIT", 0, 0, 0, 0, 0, 0, 2147483646, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        TColParams r = Column(c.type, c.length, c.scale);
        r.NumFrom = c.from;
        r.NumTo = c.to;
        // The same member is the step of a sequence and the rounding unit of a random number.
        r.Marume = c.unit;
        for (int i = 0; i < 10000; ++i) {
            const QString text = RandNumValue(r, rnd);
            bool ok = false;
            const double v = text.toDouble(&ok);
            ASSERT_TRUE(ok) << text.toStdString();
            ASSERT_GE(v, c.min) << text.toStdString();
            ASSERT_LE(v, c.max) << text.toStdString();
            // Without a point indexOf gives -1 and there are no decimals. For "99.5" the size is 4
            // and the point is at 2, which leaves one decimal.
            const qsizetype point = text.indexOf(QLatin1Char('.'));
            ASSERT_LE(point < 0 ? 0 : text.size() - point - 1, c.decimals) << text.toStdString();
            // A unit of 0 has to be skipped, since fmod by zero is NaN and would fail the
            // comparison. The exact test against 0.0 works because 0.5 has an exact binary form; a
            // unit such as 0.1 would need a tolerance.
            if (c.unit != 0) {
                ASSERT_EQ(std::fmod(v, c.unit), 0.0) << text.toStdString();
            }
        }
    }
}

TEST(DataGenValues, WideRangesAndSmallDecimalsInFullDigits)
{
    TDataGenRandom rnd(11);
    TColParams big = Column("BIGINT");
    // The end is exclusive, so no value needs a thirteenth digit. The pattern in the loop also
    // rules out a sign, a point and an exponent.
    big.NumTo = 1e12;
    // Remembers whether a draw went past 2^31. Without this a generator limited to 32-bit draws
    // would pass the digit check unnoticed.
    bool above = false;
    for (int i = 0; i < 200; ++i) {
        const QString text = RandNumValue(big, rnd);
        ASSERT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,12}$")).match(text).hasMatch()) << text.toStdString();
        above = above || text.toLongLong() > 2147483648LL;
    }
    EXPECT_TRUE(above);
    // DECIMAL(10,8): small values in plain digits, which nvarchar to
    // decimal conversion accepts.
    TColParams small = Column("DECIMAL", 10, 8);
    // With scale 8 a draw counts units of 10^-8, so 1 becomes 0.00000001 and 1234 becomes
    // 0.00001234. Both calls below share this list and take one draw each.
    ScriptedRandom tiny({1, 1234});
    EXPECT_EQ(RandNumValue(small, tiny), QStringLiteral("0.00000001"));
    EXPECT_EQ(RandNumValue(small, tiny), QStringLiteral("0.00001234"));
    // A value this large must be written out with zeros after its fifteen significant digits, not
    // with an exponent.
    EXPECT_EQ(DataGenNumberText(1.23456789012346e+17), QStringLiteral("123456789012346000"));
    EXPECT_EQ(DataGenNumberText(-0.00001), QStringLiteral("-0.00001"));
    // FLOAT keeps its shortest form.
    TColParams f = Column("FLOAT");
    ScriptedRandom fr({5});
    f.Scale = 0;
    EXPECT_EQ(RandNumValue(f, fr), QStringLiteral("5"));
    // A rounding unit too small to count gives the number as drawn.
    TColParams unit = Column("DECIMAL", 10, 2);
    unit.NumTo = 10;
    unit.Marume = 1e-19;
    ScriptedRandom u({123});
    EXPECT_EQ(RandNumValue(unit, u), QStringLiteral("1.23"));
}

TEST(DataGenValues, RandomTextKindsAndLengths)
{
    TDataGenRandom rnd(3);
    // The three groupings each hold ten digits: 2+4+4, 3+3+4 and 4+2+4.
    const QRegularExpression phone(
        QStringLiteral("^(0[346]-\\d{4}-\\d{4}|0\\d{2}-\\d{3}-\\d{4}|0\\d{3}-\\d{2}-\\d{4})$"));
    const QRegularExpression postcode(QStringLiteral("^\\d{3}-\\d{4}$"));
    const QRegularExpression url(QStringLiteral("^www\\.[a-z]{3,}\\.(com|co\\.jp|ne\\.jp|ac\\.jp|jp|net)$"));
    TColParams r = Column("NVARCHAR", 30);
    for (int i = 0; i < 500; ++i) {
        r.StrType = 6;
        ASSERT_TRUE(phone.match(RandStrValue(r, rnd)).hasMatch());
        r.StrType = 7;
        ASSERT_TRUE(postcode.match(RandStrValue(r, rnd)).hasMatch());
        r.StrType = 4;
        ASSERT_TRUE(url.match(RandStrValue(r, rnd)).hasMatch());
        r.StrType = 2;
        // Limits the text to three characters although the column would take 30. It is cleared
        // again below because the same column goes on to the next kind.
        r.StrDigit = QStringLiteral("3");
        const QString t = RandStrValue(r, rnd);
        ASSERT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-Z]{1,3}$")).match(t).hasMatch()) << t.toStdString();
        r.StrDigit.clear();
        r.StrType = 3;
        const QString wide = RandStrValue(r, rnd);
        // Full-width text is held to half the column length, 15 characters for a length of 30.
        ASSERT_TRUE(wide.size() >= 1 && wide.size() <= 15);
        for (QChar ch : wide)
            ASSERT_TRUE(ch.unicode() >= 0x3000) << wide.toStdString();
    }
    // Long types: NVARCHAR(max) is cut to 1024, TEXT draws up to 1000.
    TColParams clob = Column("NVARCHAR", 8000);
    clob.IsClob = true;
    TColParams text = Column("TEXT", 2147483647);
    // The limit check alone would also pass if the texts were all short. Tracking the longest one
    // shows that the cut at 1024 is really reached within the 300 draws.
    int longest = 0;
    for (int i = 0; i < 300; ++i) {
        const int n = int(RandStrValue(clob, rnd).size());
        ASSERT_LE(n, 1024);
        longest = std::max(longest, n);
        ASSERT_LE(RandStrValue(text, rnd).size(), 1000);
    }
    EXPECT_EQ(longest, 1024);
    clob.StrFull = true;
    EXPECT_EQ(RandStrValue(clob, rnd).size(), 1024);
}

TEST(DataGenValues, MailAddressRepeatsTheSplitCharacter)
{
    TColParams r = Column("VARCHAR", 17);
    r.StrType = 5;
    r.StrFull = true; // k = 17 - 10 = 7 letters: A B C D E F G
    // Seven letter draws, q = Random(6) + 2 = 3, suffix 0.
    ScriptedRandom rnd({0, 1, 2, 3, 4, 5, 6, 1, 0});
    // The seven letters are ABCDEFG and the draw 1 makes q = 3. The part before the sign is
    // letters 1 to 3, and the part after it starts again at letter 3, so "c" stands on both sides.
    EXPECT_EQ(RandStrValue(r, rnd), QStringLiteral("abc@cdefg.com"));
}

TEST(DataGenValues, RandomDatesKeepTheirRange)
{
    TDataGenRandom rnd(5);
    TColParams small = Column("SMALLDATETIME");
    // Equal ends are a valid range of one day. With DateType 1 the time stays at midnight, so the
    // text is fully fixed whatever is drawn.
    small.DateFrom = small.DateTo = Day(2024, 3, 1);
    small.DateType = 1;
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(RandDateValue(small, rnd), QStringLiteral("2024-03-01T00:00:00"));
    // With the end one day later, SMALLDATETIME still gives only the first day, so its end day is
    // exclusive. Its seconds stay 00 even though the time is random.
    small.DateTo = Day(2024, 3, 2);
    small.DateType = 0;
    for (int i = 0; i < 500; ++i) {
        const QString t = RandDateValue(small, rnd);
        ASSERT_TRUE(t.startsWith(QLatin1String("2024-03-01T"))) << t.toStdString();
        ASSERT_TRUE(t.endsWith(QLatin1String(":00"))) << t.toStdString();
    }
    TColParams dt = Column("DATETIME");
    dt.DateFrom = dt.DateTo = Day(2024, 3, 1);
    QSet<QString> times;
    for (int i = 0; i < 50; ++i) {
        const QString t = RandDateValue(dt, rnd);
        ASSERT_TRUE(
            QRegularExpression(QStringLiteral("^2024-03-01T\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")).match(t).hasMatch())
            << t.toStdString();
        times << t;
    }
    EXPECT_GT(times.size(), 40); // one seed, no reseeding: rows differ
    // Unlike SMALLDATETIME above, DATETIME2 includes its end day, so March-style expectations
    // cannot be copied to this type.
    TColParams d2 = Column("DATETIME2", 7);
    d2.DateFrom = Day(2024, 1, 1);
    d2.DateTo = Day(2024, 1, 2);
    QSet<QString> days;
    for (int i = 0; i < 200; ++i) {
        const QString t = RandDateValue(d2, rnd);
        ASSERT_TRUE(
            QRegularExpression(QStringLiteral("^2024-01-0[12]T\\d\\d:\\d\\d:\\d\\d\\.\\d{7}$")).match(t).hasMatch());
        days << t.left(10);
    }
    EXPECT_EQ(days.size(), 2); // both ends occur
    // Without a time DATETIME2 gives the bare date, where SMALLDATETIME wrote T00:00:00 after it.
    d2.DateType = 1;
    EXPECT_TRUE(RandDateValue(d2, rnd).contains(QRegularExpression(QStringLiteral("^2024-01-0[12]$"))));
    TColParams time0 = Column("TIME", 0);
    ScriptedRandom t0({0, 5, 3, 7}); // the day is drawn first, for every type
    EXPECT_EQ(RandDateValue(time0, t0), QStringLiteral("05:03:07"));
    TColParams time3 = Column("TIME", 3);
    // TIME(3) needs one draw more than TIME(0): day 0, then 5, 3, 7 for the time, then 42
    // thousandths, written as .042.
    ScriptedRandom t3({0, 5, 3, 7, 42});
    EXPECT_EQ(RandDateValue(time3, t3), QStringLiteral("05:03:07.042"));
}

TEST(DataGenValues, ValueListsAndTemplates)
{
    TDataGenRandom rnd(9);
    TColParams in = Column("NVARCHAR", 10);
    // A null and an empty QString compare equal, so this accepts either for an empty list.
    EXPECT_EQ(InValue(in, rnd), QString());
    in.Variable = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i)
        seen << InValue(in, rnd);
    EXPECT_EQ(seen, (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));

    TColParams t = Column("NVARCHAR", 10);
    t.TemplateSep = QStringLiteral("・");
    t.Template2 = QStringList{QStringLiteral("太郎")};
    EXPECT_EQ(TemplateValue(t, rnd), QStringLiteral("太郎")); // no separator before an empty first part
    t.Template1 = QStringList{QStringLiteral("山田")};
    // The separator appears only when both parts have text; the cases around this one cover each
    // part missing in turn.
    EXPECT_EQ(TemplateValue(t, rnd), QStringLiteral("山田・太郎"));
    t.Template2.clear();
    EXPECT_EQ(TemplateValue(t, rnd), QStringLiteral("山田"));
    t.Template1 = QStringList{QStringLiteral("ABCDEFGHIJKL")};
    // The joined text is cut to the column length: twelve letters become ten.
    EXPECT_EQ(TemplateValue(t, rnd), QStringLiteral("ABCDEFGHIJ"));
    t.Length = 0; // INT, DATETIME, ...: nothing survives the cut
    EXPECT_EQ(TemplateValue(t, rnd), QString());
}

// --- Rows -----------------------------------------------------------------------------

TEST(DataGenRows, PositionalParametersSkipColumnsWithoutValue)
{
    // Eight columns are added, but only K, A and Z yield a value. Their parameters must be
    // numbered 0, 1, 2 without gaps, or later values would land on the wrong placeholder.
    DataGenModel m;
    auto add = [&m](const char *name, const char *type, TSetType setType) {
        TColParams r = Column(type, 10);
        r.ColumnName = QString::fromLatin1(name);
        r.SetType = setType;
        r.NumFrom = 1;
        r.Marume = 1;
        m.ColParams.push_back(r);
    };
    add("K", "INT", stSeqNum);
    add("A", "INT", stSeqNum);
    add("X", "XML", stRandStr); // NOT NULL XML: left out all the same
    add("N", "INT", stNone);
    add("V", "INT", stVar);
    add("I", "INT", stIdentity);
    add("B", "VARBINARY", stInvalid);
    add("Z", "INT", stSeqNum);
    // Z starts at 100 so that its value cannot be mistaken for that of K or A, which both start at
    // 1.
    m.ColParams[7].NumFrom = 100;
    m.FPrimary = QStringList{QStringLiteral("K")};
    TDataGenRandom rnd(1);
    TDataGenRowMaker maker(m, rnd);
    TDataGenArraySink sink(3, 2);
    // Builds data row 4 into array row 1 and returns the number of parameters set. K and A become
    // 1 + 4 = 5, and Z becomes 100 + 4 = 104.
    EXPECT_EQ(maker.SetParamValues(sink, 4, 1), 3);
    EXPECT_EQ(sink.Value(0, 1), QStringLiteral("5"));
    EXPECT_EQ(sink.Value(1, 1), QStringLiteral("5"));
    EXPECT_EQ(sink.Value(2, 1), QStringLiteral("104"));
    EXPECT_TRUE(sink.IsNull(0, 0)); // the other array row is untouched
    // Update mode: the key is in the WHERE clause, not a parameter.
    m.Kind = dgkUpdate;
    // The model was switched after the maker was built from it, so the maker has to read the model
    // at each call and not a copy. With K gone, A moves to parameter 0 and Z to parameter 1.
    TDataGenArraySink update(2, 1);
    EXPECT_EQ(maker.SetParamValues(update, 0, 0), 2);
    EXPECT_EQ(update.Value(1, 0), QStringLiteral("100"));
}

TEST(DataGenRows, NullPercentage)
{
    DataGenModel m;
    TColParams r = Column("INT");
    r.SetType = stRandNum;
    r.NullPar = 100;
    m.ColParams.push_back(r);
    // push_back stored a copy, so the first column keeps its 100 percent and only the second gets
    // 0. These two ends make the outcome certain for each of the 200 rows.
    r.NullPar = 0;
    m.ColParams.push_back(r);
    TDataGenRandom rnd(2);
    TDataGenRowMaker maker(m, rnd);
    TDataGenArraySink sink(2, 200);
    for (int i = 0; i < 200; ++i)
        maker.SetParamValues(sink, i, i);
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(sink.IsNull(0, i));
        ASSERT_FALSE(sink.IsNull(1, i));
    }
}

TEST(DataGenRows, ParentValuesFollowTheModelsColumnList)
{
    DataGenModel m;
    m.MasterColumns = QStringList{QStringLiteral("PID"), QStringLiteral("Name")};
    TColParams r = Column("NVARCHAR", 20);
    r.SetType = stMaster;
    r.LinkColumn = QStringLiteral("Name");
    m.ColParams.push_back(r);
    TDataGenRandom rnd(2);
    TDataGenRowMaker maker(m, rnd);
    TDataGenArraySink sink(1, 1);
    maker.SetParamValues(sink, 0, 0); // no parent query: empty text
    // The comparison does not tell null from empty text, which is why IsNull is checked
    // separately.
    EXPECT_EQ(sink.Value(0, 0), QString());
    EXPECT_FALSE(sink.IsNull(0, 0));
}

} // namespace
