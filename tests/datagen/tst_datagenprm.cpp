/*
 * Checks the settings files of the data generator: what is written, what is read back, and what
 * happens to files that are damaged or no longer fit the table. The fixture points the global
 * DataPath at a temporary directory, so the files under DATAGEN belong to one test. Reading fills
 * a model that already has its columns and matches the stored ones by name, with two hooks called
 * on the way: one once the general values are in, one after the columns. Further tests cover the
 * clean-up of rules, the date ranges of default rules, and template files with their encodings.
 */
#include "datagen/datagenprm.h"
#include "core/zkoption.h"
#include "platform/rtl/exceptions.h"
#include "datagen/datagenvalues.h"

#include "core/zksub.h"
#include "editors/golden.h"
#include "platform/rtl/datetime.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Test texts hold Japanese, so literals are decoded as UTF-8 explicitly.
QString u(const char *s)
{
    return QString::fromUtf8(s);
}

TColParams Col(const char *name, const char *type, bool notNull = false)
{
    TColParams r;
    r.ColumnName = u(name);
    r.DataType = u(type);
    r.NotNull = notNull;
    return r;
}

// Without a time the result is midnight, which the file writes as a bare date.
TDateTime Day(int y, int m, int d, int h = 0, int mi = 0)
{
    return TDateTimeFromDateTime(QDateTime(QDate(y, m, d), QTime(h, mi)));
}

// Redirects the settings directory for each test. DataPath is global, so it has to be put back
// afterwards, or later tests in the same process would use a directory that has been deleted.
class DataGenPrmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = DataPath;
        // The closing slash is part of the value, because file names are simply appended to it.
        DataPath = dir.path() + u("/data/");
    }
    void TearDown() override { DataPath = saved; }

    QString FileName() const { return DataPath + u("DATAGEN/t.prm"); }
    void WriteText(const QString &text)
    {
        // The DATAGEN directory does not exist in the fresh temporary directory, and QFile creates
        // files but not directories.
        QDir().mkpath(DataPath + u("DATAGEN"));
        QFile f(FileName());
        // A failed ASSERT in a helper leaves only the helper; the calling test is marked as failed
        // but goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    QString ReadText() const
    {
        QFile f(FileName());
        // A file that cannot be opened reads as an empty text, so the checks for contents fail
        // instead of crashing.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // A table of five columns as the catalogue gives them, no rules yet.
    static DataGenModel Table()
    {
        DataGenModel m;
        m.ColParams = {Col("Id", "INT", true), Col("Code", "VARCHAR"), Col("Amount", "DECIMAL"), Col("Seq", "INT"),
                       Col("At", "DATETIME")};
        m.ColParams[1].Length = 10;
        m.ColParams[2].Length = 10;
        m.ColParams[2].Scale = 2;
        // The names a column may refer to: the empty entry stands for no template, and a name
        // outside this list is dropped by NormalizeColParams.
        m.TemplateNames = {QString(), u("names")};
        return m;
    }

    QTemporaryDir dir;
    QString saved;
};

TEST_F(DataGenPrmTest, RoundTripKeepsEverySettingAndWritesLocaleFreeForms)
{
    // A default-constructed QLocale is a copy of the current default, so this keeps the one to go
    // back to. German writes a decimal comma, so a number formatted by locale would come out as
    // "12345678,9" and miss the expected "12345678.9".
    const QLocale savedLocale;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    DataGenModel m = Table();
    m.Kind = dgkUpdate;
    // Written as COUNT="0" but read back as an empty text, as the check after reading shows.
    m.Count = u("0");
    m.CountFrom = u("1");
    m.CountTo = u("3");
    m.MasterDatabase = u("Other");
    m.MasterSchema = u("s");
    m.MasterTable = u("P");
    // The line break and the quotes have to survive in an attribute. An XML parser turns a literal
    // line break there into a space, so it is written as character references and becomes a plain
    // \n again on reading.
    m.Where = u("a = 1\nand b = N'x\"<&>'");
    TColParams &id = m.ColParams[0];
    id.SetType = stIn;
    // Each entry is followed by a line break in the file, the last one too. Reading must not turn
    // that closing break into a fourth, empty entry.
    id.Variable = {u("x"), u("y y"), u("ず")};
    TColParams &code = m.ColParams[1];
    code.SetType = stVar;
    code.NullPar = 20;
    code.Variable = {u("'fixed'")};
    TColParams &amount = m.ColParams[2];
    amount.SetType = stRandNum;
    amount.NullPar = 30;
    amount.NumFrom = 0.5;
    amount.NumTo = 12345678.9;
    // NaN and the infinities have no digits to write and use the XML Schema spellings NaN, INF and
    // -INF.
    amount.Marume = std::nan("");
    amount.StrFull = true;
    amount.FlgPrefix = false;
    amount.StrDigit = u("");
    TColParams &seq = m.ColParams[3];
    seq.SetType = stSeqNum;
    seq.NumFrom = -INFINITY;
    seq.Marume = INFINITY;
    seq.StrFull = false;
    seq.FlgPrefix = true;
    seq.StrPrefix = u("A");
    seq.StrDigit = u("5");
    TColParams &at = m.ColParams[4];
    at.SetType = stRandDate;
    at.DateType = 1;
    at.DateFrom = Day(2024, 1, 30);
    at.DateTo = Day(2024, 2, 1, 13, 45);
    at.TemplateName1 = u("names");
    at.TemplateSep = u("-");
    at.LinkDatabase = u("d");
    at.LinkOwner = u("o");
    at.LinkTable = u("t");
    at.LinkColumn = u("c");

    ASSERT_TRUE(WriteDataGenParamFile(m, FileName()));
    const QString text = ReadText();
    QLocale::setDefault(savedLocale);
    // The two flags differ in form: STRFULL is written as 1 or 0, FLGPREFIX as true or false.
    // Dates that were not set appear as day zero, 1899/12/30, and the time is added only when it
    // is not midnight.
    for (const char *form : {"NUMFROM=\"0.5\"", "NUMTO=\"12345678.9\"", "MARUME=\"NaN\"", "NUMFROM=\"-INF\"",
                             "MARUME=\"INF\"", "STRFULL=\"1\"", "FLGPREFIX=\"false\"", "STRFULL=\"0\"",
                             "FLGPREFIX=\"true\"", "VARIABLE=\"x&#13;&#10;y y&#13;&#10;ず&#13;&#10;\"",
                             "UPDWHERE=\"a = 1&#13;&#10;and b = N'x&quot;&lt;&amp;&gt;'\"", "DATEFROM=\"1899/12/30\"",
                             "DATEFROM=\"2024/01/30\"", "DATETO=\"2024/02/01 13:45:00\"", "MODE=\"2\"", "COUNT=\"0\""})
        EXPECT_TRUE(text.contains(u(form))) << form << "\n" << text.toStdString();

    DataGenModel r = Table();
    // The counters prove that the hooks ran at all; without them the expectations inside the
    // lambdas would pass unnoticed if no call came.
    int masterCalls = 0;
    int kindCalls = 0;
    TDataGenParamHooks hooks;
    hooks.MasterTableSelect = [&](DataGenModel &model) {
        ++masterCalls;
        // The DATAGEN values are in, the columns not yet.
        EXPECT_EQ(model.MasterTable, u("P"));
        EXPECT_EQ(model.ColParams[0].SetType, stNone);
    };
    hooks.KindClick = [&](DataGenModel &model) {
        ++kindCalls;
        EXPECT_EQ(model.ColParams[4].SetType, stRandDate);
    };
    ASSERT_TRUE(ReadDataGenParamFile(r, FileName(), hooks));
    EXPECT_EQ(masterCalls, 1);
    EXPECT_EQ(kindCalls, 1);
    EXPECT_EQ(r.Kind, dgkUpdate);
    EXPECT_EQ(r.Count, QString());
    EXPECT_EQ(r.CountFrom, u("1"));
    EXPECT_EQ(r.CountTo, u("3"));
    EXPECT_EQ(r.MasterDatabase, u("Other"));
    EXPECT_EQ(r.MasterSchema, u("s"));
    EXPECT_EQ(r.Where, m.Where);
    EXPECT_EQ(r.ColParams[0].SetType, stIn);
    EXPECT_EQ(r.ColParams[0].Variable, id.Variable);
    // A fixed value keeps its NULL share.
    EXPECT_EQ(r.ColParams[1].SetType, stVar);
    EXPECT_EQ(r.ColParams[1].NullPar, 20);
    EXPECT_EQ(r.ColParams[1].Variable, code.Variable);
    EXPECT_EQ(r.ColParams[2].NullPar, 30);
    EXPECT_EQ(r.ColParams[2].NumFrom, 0.5);
    EXPECT_EQ(r.ColParams[2].NumTo, 12345678.9);
    // NaN is unequal to itself, so EXPECT_EQ could not pass here.
    EXPECT_TRUE(std::isnan(r.ColParams[2].Marume));
    EXPECT_TRUE(r.ColParams[2].StrFull);
    EXPECT_FALSE(r.ColParams[2].FlgPrefix);
    EXPECT_EQ(r.ColParams[3].NumFrom, -INFINITY);
    EXPECT_EQ(r.ColParams[3].Marume, INFINITY);
    EXPECT_FALSE(r.ColParams[3].StrFull);
    EXPECT_TRUE(r.ColParams[3].FlgPrefix);
    EXPECT_EQ(r.ColParams[3].StrPrefix, u("A"));
    EXPECT_EQ(r.ColParams[3].StrDigit, u("5"));
    // Day zero in the file comes back as 0, so an unset date stays unset.
    EXPECT_EQ(r.ColParams[3].DateFrom, 0);
    EXPECT_EQ(r.ColParams[3].DateTo, 0);
    EXPECT_EQ(r.ColParams[4].SetType, stRandDate);
    EXPECT_EQ(r.ColParams[4].DateType, 1);
    EXPECT_EQ(r.ColParams[4].DateFrom, at.DateFrom);
    EXPECT_EQ(r.ColParams[4].DateTo, at.DateTo);
    EXPECT_EQ(r.ColParams[4].TemplateName1, u("names"));
    EXPECT_EQ(r.ColParams[4].TemplateSep, u("-"));
    EXPECT_EQ(r.ColParams[4].LinkDatabase, u("d"));
    EXPECT_EQ(r.ColParams[4].LinkOwner, u("o"));
    EXPECT_EQ(r.ColParams[4].LinkTable, u("t"));
    EXPECT_EQ(r.ColParams[4].LinkColumn, u("c"));
}

TEST_F(DataGenPrmTest, WritesTheGoldenLayout)
{
    DataGenModel m;
    m.ColParams = {Col("Id", "INT", true), Col("Name", "NVARCHAR"), Col("Born", "DATE")};
    m.Count = u("100");
    m.ColParams[0].SetType = stSeqNum;
    m.ColParams[0].NumFrom = 1;
    m.ColParams[0].Marume = 1;
    m.ColParams[1].SetType = stIn;
    m.ColParams[1].NullPar = 10;
    m.ColParams[1].Variable = {u("a"), u("b")};
    m.ColParams[2].SetType = stSeqDate;
    m.ColParams[2].DateFrom = Day(2024, 1, 30);
    m.ColParams[2].Marume = 1;
    ASSERT_TRUE(WriteDataGenParamFile(m, FileName()));
    QString text = ReadText();
    // The stored layout has CRLF line ends. Replacing each \n is right only while the file is
    // written with bare \n, since an existing \r would be doubled.
    text.replace(u("\n"), u("\r\n"));
    TGoldenFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/datagen/data/paramfile.golden"));
    EXPECT_TRUE(golden.Matches(u("three columns"), text.trimmed()));
}

TEST_F(DataGenPrmTest, ReadingStopsSilentlyKeepingWhatWasRead)
{
    // For each text: whether reading reports success, the set types of the first three columns
    // afterwards, and the mode. Values read before the stop are kept, so a case can fail and still
    // expect stIn.
    struct Case
    {
        const char *name;
        const char *xml;
        bool complete;
        TSetType id, code, amount;
        TDataGenKind kind;
    };
    // An unsupported or absent version and a foreign root stop the reading before MODE is taken,
    // so the kind stays normal. The file cut off in COL1 has already delivered MODE 2 and COL0.
    // After the bad SETTYPE "x" the intact COL2 is not read either. A column that no longer
    // exists, or differs in case such as "code", is passed over without ending the reading, and
    // the unknown MODE 9 leaves normal mode.
    const QList<Case> cases = {
        {"version 1 names elements after columns",
         "<ZKDOC ZKDOC-VERSION=\"1\"><DATAGEN MODE=\"1\"><Id SETTYPE=\"6\"/><Code SETTYPE=\"7\" NULLPAR=\"5\"/>"
         "</DATAGEN></ZKDOC>",
         true, stIn, stVar, stNone, dgkMaster},
        {"version 3",
         "<ZKDOC ZKDOC-VERSION=\"3\"><DATAGEN MODE=\"1\"><COL0 NAME=\"Id\" SETTYPE=\"6\"/></DATAGEN></ZKDOC>", false,
         stNone, stNone, stNone, dgkNormal},
        {"no version", "<ZKDOC><DATAGEN MODE=\"1\"><COL0 NAME=\"Id\" SETTYPE=\"6\"/></DATAGEN></ZKDOC>", false, stNone,
         stNone, stNone, dgkNormal},
        {"other root", "<ZK ZKDOC-VERSION=\"2\"><DATAGEN MODE=\"1\"/></ZK>", false, stNone, stNone, stNone, dgkNormal},
        {"damaged halfway",
         "<ZKDOC ZKDOC-VERSION=\"2\"><DATAGEN MODE=\"2\"><COL0 NAME=\"Id\" SETTYPE=\"6\"/><COL1 NAME=\"Code\" SE",
         false, stIn, stNone, stNone, dgkUpdate},
        {"bad value stops there",
         "<ZKDOC ZKDOC-VERSION=\"2\"><DATAGEN><COL0 NAME=\"Id\" SETTYPE=\"6\"/><COL1 NAME=\"Code\" SETTYPE=\"x\"/>"
         "<COL2 NAME=\"Amount\" SETTYPE=\"3\"/></DATAGEN></ZKDOC>",
         false, stIn, stNone, stNone, dgkNormal},
        {"gone and differently cased columns skipped",
         "<ZKDOC ZKDOC-VERSION=\"2\"><DATAGEN MODE=\"9\"><COL0 NAME=\"Gone\" SETTYPE=\"6\"/>"
         "<COL1 NAME=\"code\" SETTYPE=\"7\"/><COL2 NAME=\"Amount\" SETTYPE=\"3\" DATEFROM=\"2024-01-30T10:00:00\"/>"
         "</DATAGEN></ZKDOC>",
         true, stNone, stNone, stRandNum, dgkNormal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(u(c.xml));
        // A fresh table for each case, as values kept from the previous file would hide a reading
        // that stopped too early.
        DataGenModel m = Table();
        int kindCalls = 0;
        TDataGenParamHooks hooks;
        hooks.KindClick = [&](DataGenModel &) { ++kindCalls; };
        EXPECT_EQ(ReadDataGenParamFile(m, FileName(), hooks), c.complete);
        // The hook belongs to the end of a full reading; when it stops halfway, the hook is not
        // called.
        EXPECT_EQ(kindCalls, c.complete ? 1 : 0);
        EXPECT_EQ(m.ColParams[0].SetType, c.id);
        EXPECT_EQ(m.ColParams[1].SetType, c.code);
        EXPECT_EQ(m.ColParams[1].NullPar, c.code == stVar ? 5 : 0);
        EXPECT_EQ(m.ColParams[2].SetType, c.amount);
        EXPECT_EQ(m.Kind, c.kind);
    }
    // ISO 8601 dates are read too.
    DataGenModel m = Table();
    // Reads the file the last case left on disk, the one with DATEFROM="2024-01-30T10:00:00". That
    // case has to stay the last one.
    ReadDataGenParamFile(m, FileName());
    EXPECT_EQ(m.ColParams[2].DateFrom, Day(2024, 1, 30, 10));
}

TEST_F(DataGenPrmTest, NormalizingDropsWhatTheControlsCannotShow)
{
    DataGenModel m = Table();
    m.Kind = dgkNormal;
    m.MasterColumns = {u("PId")};
    // A parent-table value outside the parent-table mode is not offered.
    m.ColParams[0].SetType = stMaster;
    m.ColParams[0].LinkColumn = u("PId");
    // A setting unrelated to the parent rule, to show that a rule which is not offered takes the
    // other settings with it. The name and NOT NULL belong to the table and remain.
    m.ColParams[0].NumFrom = 3;
    m.ColParams[1].SetType = stTemplate;
    m.ColParams[1].TemplateName1 = u("names");
    // Not among TemplateNames, so this name alone is emptied; the first one is known and stays.
    m.ColParams[1].TemplateName2 = u("removed");
    // Not touched by the two calls below, which work on columns 0 and 1 only; it is normalised
    // later, in parent mode.
    m.ColParams[3].SetType = stMaster;
    NormalizeColParams(m, 0);
    NormalizeColParams(m, 1);
    EXPECT_EQ(m.ColParams[0].SetType, stNone);
    EXPECT_EQ(m.ColParams[0].LinkColumn, QString());
    EXPECT_EQ(m.ColParams[0].NumFrom, 0);
    EXPECT_EQ(m.ColParams[0].ColumnName, u("Id"));
    EXPECT_TRUE(m.ColParams[0].NotNull);
    EXPECT_EQ(m.ColParams[1].TemplateName1, u("names"));
    EXPECT_EQ(m.ColParams[1].TemplateName2, QString());

    // Now the parent rule is offered. A link to a known parent column is kept, while an unknown
    // one is emptied without taking the set type away, so the column is left waiting for a choice.
    m.Kind = dgkMaster;
    m.ColParams[3].LinkColumn = u("PId");
    m.ColParams[4].SetType = stMaster;
    m.ColParams[4].LinkColumn = u("Missing");
    NormalizeColParams(m, 3);
    NormalizeColParams(m, 4);
    EXPECT_EQ(m.ColParams[3].LinkColumn, u("PId"));
    EXPECT_EQ(m.ColParams[4].SetType, stMaster);
    EXPECT_EQ(m.ColParams[4].LinkColumn, QString());
}

// A mandatory date column outside the keys and without a default gets
// dates from today to a month ahead on every road to its rule: the default
// rules, a settings file holding day zero, and "未指定" in update mode
// followed by normal mode. Day zero (1899-12-30) is never sent.
TEST_F(DataGenPrmTest, DateRulesOfEveryRoadRunFromTodayToAMonthAhead)
{
    // The time of 9:30 differs from midnight on purpose: the roads get either this moment or just
    // the date, and both must give values from the same day on.
    const TDateTime now = Day(2026, 12, 13, 9, 30);
    const QDate today(2026, 12, 13);
    // One mandatory column for each date type, named after its type, without keys or defaults.
    const auto table = [] {
        DataGenModel m;
        for (const char *type : {"DATE", "DATETIME", "DATETIME2", "SMALLDATETIME", "DATETIMEOFFSET"})
            m.ColParams.push_back(Col(type, type, true));
        return m;
    };
    struct Road
    {
        const char *name;
        // Each road brings the same fresh table to its date rules in its own way; the checks below
        // are common to all three.
        std::function<void(DataGenModel &)> setUp;
    } roads[] = {
        {"default rules", [&](DataGenModel &m) { LoadDataGenParams(m, FileName(), false, now); }},
        {"settings file holding day zero",
         [&](DataGenModel &m) {
             DataGenModel saved = table();
             // The dates are left at 0, so the file holds day zero for each column. The check
             // after writing makes sure of that, since otherwise this road would test nothing
             // special.
             for (TColParams &r : saved.ColParams)
                 r.SetType = stRandDate;
             ASSERT_TRUE(WriteDataGenParamFile(saved, FileName()));
             ASSERT_TRUE(ReadText().contains(u("DATEFROM=\"1899/12/30")));
             LoadDataGenParams(m, FileName(), true, now);
         }},
        {"update mode's none, then normal mode",
         [&](DataGenModel &m) {
             // The mode is set by hand and the settings are cleared as "未指定" leaves them.
             // ApplyKind then runs in normal mode, where a mandatory column cannot stay without a
             // rule.
             m.Kind = dgkUpdate;
             for (TColParams &r : m.ColParams)
                 ClearColSettings(r);
             m.Kind = dgkNormal;
             m.ApplyKind(today);
         }},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        DataGenModel m = table();
        road.setUp(m);
        TDataGenRandom rnd(11);
        for (const TColParams &r : m.ColParams) {
            SCOPED_TRACE(r.DataType.toStdString());
            // Both date rules are accepted, because the roads need not choose the same one; only
            // the range of the values counts.
            ASSERT_TRUE(r.SetType == stSeqDate || r.SetType == stRandDate) << SetTypeName(r.SetType).toStdString();
            // With 28 rows, a sequence moving one day per row ends 27 days on, at 2027-01-09,
            // before the limit of 2027-01-13.
            for (int row = 0; row < 28; ++row) {
                const QString value = r.SetType == stSeqDate ? SeqDateValue(r, row, rnd) : RandDateValue(r, rnd);
                // The first ten characters are the date, whatever time or offset follows. A text
                // that does not parse gives an invalid QDate, which sorts before today and so
                // fails the check.
                const QDate day = QDate::fromString(value.left(10), u("yyyy-MM-dd"));
                ASSERT_TRUE(day >= today && day <= today.addMonths(1)) << value.toStdString();
            }
        }
    }
}

TEST_F(DataGenPrmTest, FileNameAndTemplates)
{
    // Characters a file name cannot hold are left out of each part before the parts are joined by
    // dots: HOST\SQL1 becomes HOSTSQL1 and a/b becomes ab.
    EXPECT_EQ(DataGenParamFileName(u("HOST\\SQL1"), u("Sales:DB"), u("dbo"), u("a/b")),
              DataPath + u("DATAGEN/HOSTSQL1.SalesDB.dbo.ab.prm"));

    QDir().mkpath(DataPath + u("DATAGEN"));
    QFile f(DataPath + u("DATAGEN/names.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The byte order mark marks the file as UTF-8. It must not end up in the first entry, and the
    // line end after the last name must not add an empty one.
    f.write("\xEF\xBB\xBF"
            "佐藤\r\n鈴木\r\n");
    f.close();
    DataGenModel m = Table();
    m.ColParams[1].SetType = stTemplate;
    m.ColParams[1].TemplateName1 = u("names");
    m.ColParams[2].TemplateName1 = u("names"); // not a template column
    ReadDataGenTemplates(m);
    EXPECT_EQ(m.ColParams[1].Template1, QStringList({u("佐藤"), u("鈴木")}));
    EXPECT_TRUE(m.ColParams[1].Template2.isEmpty()); // no name: no template
    EXPECT_TRUE(m.ColParams[2].Template1.isEmpty());
    // A name whose file is gone would fill every row with empty strings.
    m.ColParams[1].TemplateName2 = u("missing");
    // The message is compared as well, so the exception is caught here instead of using
    // EXPECT_THROW; ADD_FAILURE covers the case that nothing is thrown.
    try {
        ReadDataGenTemplates(m);
        ADD_FAILURE() << "a missing template was read";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), u("テンプレートファイル \"") + DataPath + u("DATAGEN/missing.txt\" が見つかりません。"));
    }

    // A file without a mark is read in the option's encoding, strictly: one
    // not valid there is refused, never read with replaced characters.
    QFile sjis(DataPath + u("DATAGEN/sjis.txt"));
    ASSERT_TRUE(sjis.open(QIODevice::WriteOnly));
    sjis.write("\x8D\xB2\x93\xA1\r\n"); // 佐藤
    sjis.close();
    // zkOption is global, so the encoding is put back at the end for the tests that follow.
    const int saved = zkOption.Encoding;
    // The same bytes are read twice: under encoding 0 they are the expected name, under encoding 2
    // they are not valid and the reading throws.
    zkOption.Encoding = 0;
    EXPECT_EQ(ReadDataGenTemplate(u("sjis")), QStringList{u("佐藤")});
    zkOption.Encoding = 2;
    m.ColParams[1].TemplateName2 = u("sjis");
    EXPECT_THROW(ReadDataGenTemplates(m), Exception);
    zkOption.Encoding = saved;
}

} // namespace
