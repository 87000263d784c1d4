#include "controls/zkxls.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "platform/xlsx/xlsxtemplate.h"
#include "support/xlsx/xlsxfixture.h"
#include "support/xlsx/xlsxread.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// The data folder moved into a temporary folder for one test.
class ReportDefinitionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedPath = DataPath;
        savedExt = zkOption.ExcelExt;
        DataPath = dir.path() + QLatin1Char('/');
        zkOption.ExcelExt = QStringLiteral(".xlsx");
    }
    void TearDown() override
    {
        DataPath = savedPath;
        zkOption.ExcelExt = savedExt;
    }
    QString xlsdef(const QString &name) const { return DataPath + QStringLiteral("xlsdef/") + name; }
    QTemporaryDir dir;
    QString savedPath;
    QString savedExt;
};

TEST(FindRepData, SearchesOneColumnExactly)
{
    EXPECT_EQ(FindRepData(QStringLiteral("OBJECTTYPE"), 1), rtObjectType);
    EXPECT_EQ(FindRepData(QStringLiteral("OBJECTTYPE"), 0), rtObject);
    EXPECT_EQ(FindRepData(QStringLiteral("table"), 1), rtObject);
    EXPECT_EQ(FindRepData(QStringLiteral("動的データマスク"), 0), rtDataMask);
    EXPECT_EQ(FindRepData(QStringLiteral("LOGGING"), 0), rtLogging);
    EXPECT_EQ(RepDataText(rtConstValue, 1), QStringLiteral("CONSTVALUE"));
}

TEST_F(ReportDefinitionTest, ReadsCellsAndRefusesWhatItCannotRead)
{
    writeText(xlsdef(QStringLiteral("一覧.def")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZKDOC ZKDOC-VERSION=\"2\">\n"
              "<XLSDEF XLSFILE=\"form.xlsx\" BODYTOP=\"5\" BODYCOUNT=\"50\" OUTPUTTYPE=\"0\" TYPE=\"OBJECT\">\n"
              "<HEADER NAME=\"OBJECTTYPE\" ROW=\"2\" COL=\"2\"/><BODY NAME=\"SEQ\" ROW=\"1\" COL=\"1\"/>"
              "<BODY NAME=\"COMMENT\" ROW=\"2\" COL=\"x\"/><BODY2 NAME=\"CONSTNAME\" ROW=\"1\" COL=\"7\"/><OTHER/>"
              "</XLSDEF></ZKDOC>\n");
    EXPECT_EQ(ReportDefinitionFile(QStringLiteral("一覧")), xlsdef(QStringLiteral("一覧.def")));
    const TzkReportDef def = ReadReportDefinition(xlsdef(QStringLiteral("一覧.def")));
    EXPECT_TRUE(def.HasXlsDef);
    EXPECT_EQ(def.XlsFile, QStringLiteral("form.xlsx"));
    EXPECT_EQ(def.BodyTop, 5);
    EXPECT_EQ(def.BodyCount, 50);
    ASSERT_EQ(def.Header.size(), 1);
    EXPECT_EQ(def.Header.at(0).Item, rtObjectType);
    ASSERT_EQ(def.Body.size(), 2);
    EXPECT_EQ(def.Body.at(1).Col, 0) << "an invalid number counts as 0";
    EXPECT_EQ(def.EntryHeight(), 2);
    EXPECT_EQ(def.BlockWidth(), 7);
    EXPECT_EQ(ReportDefinitionExt(xlsdef(QStringLiteral("一覧.def"))), QStringLiteral(".xlsx"));

    const struct
    {
        const char *name;
        QByteArray text;
        const char *message; // null: the "not XML" error
    } bad[] = {
        {"broken", "<ZKDOC ZKDOC-VERSION=\"2\"><XLSDEF>", nullptr},
        {"v3", "<ZKDOC ZKDOC-VERSION=\"3\"/>", "このバージョンのファイルには対応していません。"},
        {"noversion", "<ZKDOC/>", "このバージョンのファイルには対応していません。"},
        {"otherroot", "<DOC ZKDOC-VERSION=\"1\"/>", "このバージョンのファイルには対応していません。"},
        {"nobodytop", "<ZKDOC ZKDOC-VERSION=\"2\"><XLSDEF XLSFILE=\"a.xlsm\" BODYCOUNT=\"1\"/></ZKDOC>",
         "レポート定義の BODYTOP が正しくありません。"},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.name);
        const QString path = xlsdef(QString::fromLatin1(c.name) + QStringLiteral(".def"));
        writeText(path, c.text);
        try {
            ReadReportDefinition(path);
            ADD_FAILURE() << "read";
        } catch (const EReportFormatError &) {
            EXPECT_EQ(c.message, nullptr);
        } catch (const Exception &e) {
            ASSERT_NE(c.message, nullptr) << e.what();
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.message))) << e.what();
        }
    }
    EXPECT_EQ(ReportDefinitionExt(xlsdef(QStringLiteral("nobodytop.def"))), QStringLiteral(".xlsm"));
    EXPECT_EQ(ReportDefinitionExt(xlsdef(QStringLiteral("v3.def"))), QString());

    writeText(xlsdef(QStringLiteral("plain.def")), "<ZKDOC ZKDOC-VERSION=\"1.5\"/>");
    const TzkReportDef plain = ReadReportDefinition(xlsdef(QStringLiteral("plain.def")));
    EXPECT_FALSE(plain.HasXlsDef);
    EXPECT_EQ(plain.BodyTop, 1);
    EXPECT_EQ(plain.BodyCount, 1);
}

TEST_F(ReportDefinitionTest, TheFormIsFoundInTheDefinitionFolderWhateverTheCase)
{
    writeText(xlsdef(QStringLiteral("Form.XLSX")), "x");
    writeText(xlsdef(QStringLiteral("old.xls")), "x");
    writeText(dir.filePath(QStringLiteral("elsewhere/t.xlsm")), "x");
    const QString out = dir.filePath(QStringLiteral("out.xlsx"));
    EXPECT_EQ(ResolveReportTemplate(QStringLiteral("form.xls"), out), xlsdef(QStringLiteral("Form.XLSX")));
    EXPECT_EQ(ResolveReportTemplate(QStringLiteral("FORM.xlsx"), out), xlsdef(QStringLiteral("Form.XLSX")));
    EXPECT_EQ(ResolveReportTemplate(QStringLiteral("old.xls"), out), xlsdef(QStringLiteral("old.xls")))
        << "no .xlsx twin: the .xls, refused by the caller";
    EXPECT_EQ(ResolveReportTemplate(dir.filePath(QStringLiteral("elsewhere/t.xlsm")), dir.filePath("o.xlsm")),
              dir.filePath(QStringLiteral("elsewhere/t.xlsm")));
    EXPECT_FALSE(QFileInfo::exists(ResolveReportTemplate(QStringLiteral("none.xlsx"), out)));
}

// Entries two rows high in a body of ten: 25 entries need three blocks.
TEST(FillReportSheet, CopiesTheBodyBlockAndPlacesEachEntryOnItsRows)
{
    QTemporaryDir dir;
    QByteArray rows;
    for (int r = 5; r <= 24; ++r)
        rows += QByteArray("<row r=\"") + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r)
                + "\" s=\"1\"/><c r=\"C" + QByteArray::number(r) + "\" s=\"2\"><v>7</v></c></row>";
    rows += "<row r=\"70\"><c r=\"A70\"><v>70</v></c></row>";
    WriteTemplateWorkbook(dir.filePath("t.xlsx"), {rows, QByteArray(), false});
    TXlsxTemplate book(dir.filePath("t.xlsx"));
    TzkReportDef def;
    def.BodyTop = 5;
    def.BodyCount = 10;
    def.Header = {{2, 2, rtDatabase}, {2, 4, rtComment}};
    def.Body = {{1, 1, rtSeq}, {2, 2, rtObjectName}};
    QList<TzkReportEntry> entries;
    for (int k = 0; k < 25; ++k)
        entries.append({{{rtSeq, k + 1}, {rtObjectName, QStringLiteral("T%1").arg(k)}}, false, false});
    FillReportSheet(book, 0, def, {{rtDatabase, QStringLiteral("SalesDB")}}, entries);
    book.Save(dir.filePath("o.xlsx"));

    const QString out = dir.filePath("o.xlsx");
    EXPECT_EQ(XlsxPackageProblems(out), QStringList());
    const auto cells = ReadXlsxCellInfo(out);
    auto at = [&](const char *ref) { return cells.value(QString::fromLatin1(ref)); };
    EXPECT_EQ(at("B2").value, QStringLiteral("SalesDB"));
    EXPECT_FALSE(cells.contains(QStringLiteral("D2"))) << "a header item without value is left alone";
    for (int k : {0, 9, 10, 24}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(cells.value(QStringLiteral("A%1").arg(5 + 2 * k)).value, QString::number(k + 1));
        EXPECT_EQ(cells.value(QStringLiteral("B%1").arg(6 + 2 * k)).value, QStringLiteral("T%1").arg(k));
        EXPECT_EQ(cells.value(QStringLiteral("A%1").arg(5 + 2 * k)).style, 1);
    }
    EXPECT_EQ(at("C44").style, 2) << "the block copied to rows 25-44 and 45-64";
    EXPECT_EQ(at("C64").style, 2);
    EXPECT_EQ(at("C64").value, QStringLiteral("7")) << "past the entries the form's block stays";
    EXPECT_EQ(at("C5").value, QString()) << "inside the written block, cells without a value are cleared";
    EXPECT_EQ(at("A55").value, QString()) << "no entry 25";
    EXPECT_EQ(at("A70").value, QStringLiteral("70"));
    EXPECT_TRUE(ReadZipEntries(out).value(XlsxSheetPart(out, 1)).contains("activeCell=\"A1\""));
}

} // namespace
