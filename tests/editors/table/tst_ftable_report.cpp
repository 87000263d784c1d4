// The definition reports of the table editor: the values read from a loaded
// editor, the sheet written into a form workbook and read back, the
// definition checks and the report items.
#include "editors/table/ftable_report.h"

#include "connection/testhelpers.h"
#include "controls/zkcomctrls.h"
#include "controls/zkxlsdef.h"
#include "core/zkoption.h"
#include "core/modal.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "editors/table/ftable.h"
#include "platform/xlsx/xlsxtemplate.h"
#include "support/xlsx/xlsxfixture.h"
#include "support/xlsx/xlsxread.h"

#include <QAction>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Creates the folder if needed and replaces an existing file. The data is complete on return,
// since QFile closes the file when it goes out of scope. The function returns void because
// ASSERT_TRUE needs that.
void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// A definition file in the xlsdef folder.
void writeDefinition(const QString &name, const QByteArray &xlsdef, const QByteArray &version = "2")
{
    // Wraps the given elements in the document root. The version can be set so that a test can
    // offer one the reader refuses.
    writeText(ReportDefinitionFolder() + name + QStringLiteral(".def"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZKDOC ZKDOC-VERSION=\"" + version + "\">\n" + xlsdef
                  + "</ZKDOC>\n");
}

// An int column that allows NULL, with no length, default or comment; the number in its name tells
// in which row of the sheet it must turn up.
TzkReportValues column(int i)
{
    return ReportColumnValues(QStringLiteral("c%1").arg(i), QStringLiteral("int"), QString(), false, QString(),
                              QString());
}

} // namespace

TEST(DefinitionReportValuesTest, ColumnsAndTrees)
{
    // The size "18,2" is split at the comma into length and scale, and the 2 after the comment is
    // the position in the primary key.
    const TzkReportValues decimal =
        ReportColumnValues("Price", "decimal", "18,2", true, "((0))", "=A1", 2, "default()", true);
    EXPECT_EQ(decimal.value(rtDataLength), "18");
    EXPECT_EQ(decimal.value(rtDataScale), "2");
    EXPECT_EQ(decimal.value(rtNotNull), "Y");
    EXPECT_EQ(decimal.value(rtIsPrimaryKey), 2);
    EXPECT_EQ(decimal.value(rtIsPrimaryKey).typeId(), QMetaType::Int) << "a number cell";
    EXPECT_EQ(decimal.value(rtComment), "=A1") << "no apostrophe: the cell is written as text";
    EXPECT_EQ(decimal.value(rtDataMask), "default()");

    // The trailing arguments are left out here. Key position and mask are then missing from the
    // values altogether, which differs from an empty text such as the one for NOT NULL.
    const TzkReportValues text = ReportColumnValues("Note", "varchar", "50", false, "", "");
    EXPECT_EQ(text.value(rtDataLength), "50");
    EXPECT_EQ(text.value(rtDataScale), "");
    EXPECT_EQ(text.value(rtNotNull), "");
    EXPECT_FALSE(text.contains(rtIsPrimaryKey)) << "outside the key: an empty cell";
    EXPECT_FALSE(text.contains(rtDataMask)) << "the view fills no mask";

    TzkTreeView tree;
    TzkTreeNode *root = tree.AddChild(nullptr, "dbo.T1");
    TzkTreeNode *child = tree.AddChild(root, "dbo.M");
    tree.AddChild(child, "dbo.X");
    tree.AddChild(nullptr, "dbo.V1");
    // Each level adds one ideographic space (U+3000) in front, so dbo.X at depth 2 gets two. Nodes
    // are separated by line breaks, with none after the last.
    EXPECT_EQ(ReportTreeText(&tree), QStringLiteral("dbo.T1\n\u3000dbo.M\n\u3000\u3000dbo.X\ndbo.V1"));
}

// Gives the report tests a form on the scripted table catalogue, an empty definition folder and a
// temporary directory for forms and output. The options and the file question that tests change
// are put back at the end.
class DefinitionReportTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        QString error;
        ASSERT_TRUE(script->LoadFile(ZK_FIXTURES_DIR "/editors/table_catalogue.rules", &error)) << error.toStdString();
        RegisterTableEditorWindows();
        form = logon();
        savedExt = zkOption.ExcelExt;
        savedDir = zkOption.ExcelDir;
        // The proposed file name takes its extension from this option, and the writer refuses
        // .xls.
        zkOption.ExcelExt = QStringLiteral(".xlsx");
        // Definitions are found by listing this folder, so a file left from elsewhere would show
        // up as an extra report item.
        QDir(ReportDefinitionFolder()).removeRecursively();
    }
    void TearDown() override
    {
        QDir(ReportDefinitionFolder()).removeRecursively();
        zkOption.ExcelExt = savedExt;
        zkOption.ExcelDir = savedDir;
        // Tests replace this function with lambdas that refer to their own local variables, which
        // are gone once the test ends, so the save dialog is put back here.
        AskDefinitionReportFile = [](QWidget *owner, QString &fileName) {
            return ShowExcelSaveDialog(owner, fileName);
        };
        ConnectionWindowTest::TearDown();
    }
    // A report with `columns` columns and the second list's groups.
    static TDefinitionReport report(int columns, QList<QList<TzkReportValues>> second = {})
    {
        // The table is named T9 and the columns run from c1 on, so report(3) has c1, c2 and c3.
        // The second list is empty unless groups are given.
        TDefinitionReport r;
        r.Header = {{rtTableName, QStringLiteral("T9")}};
        for (int i = 1; i <= columns; ++i)
            r.Body << column(i);
        r.Second = std::move(second);
        return r;
    }
    QString path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }

    QTemporaryDir dir;
    TfrmObject *form = nullptr;
    QString savedExt;
    QString savedDir;
};

TEST_F(DefinitionReportTest, TheTableEditorsValuesFromTheCatalogue)
{
    TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "T1", omDefine, 0);
    ASSERT_TRUE(w);
    // Takes the values from the loaded editor, so the window must be open first.
    const TDefinitionReport r = TableReportData(*w);
    EXPECT_EQ(r.Header.value(rtTableName), "T1");
    EXPECT_EQ(r.Header.value(rtSchema), "dbo");
    EXPECT_EQ(r.Header.value(rtDatabase), "SalesDB");
    EXPECT_EQ(r.Header.value(rtComment), "テスト表");
    // A table leaves the view name out entirely, rather than filling it with an empty text.
    EXPECT_FALSE(r.Header.contains(rtViewName));
    ASSERT_EQ(r.Body.size(), 7) << "the empty last row is no column";
    EXPECT_EQ(r.Body.at(0).value(rtColumnName), "ID");
    EXPECT_EQ(r.Body.at(0).value(rtIsPrimaryKey), 1);
    EXPECT_EQ(r.Body.at(0).value(rtNotNull), "Y");
    EXPECT_FALSE(r.Body.at(1).contains(rtIsPrimaryKey));
    EXPECT_EQ(r.Body.at(2).value(rtDataMask), "default()");
    EXPECT_EQ(r.Body.at(2).value(rtNotNull), "");
    // A size with a comma is split into length and scale; the "max" of the next column is no
    // number and passes through as text.
    EXPECT_EQ(r.Body.at(3).value(rtDataLength), "10");
    EXPECT_EQ(r.Body.at(3).value(rtDataScale), "2");
    EXPECT_EQ(r.Body.at(4).value(rtDataLength), "max");
    ASSERT_EQ(r.Second.size(), 2);
    // The names of both groups are put into one list, as the test asks whether a constraint is
    // listed and not in which group.
    QStringList names;
    for (const auto &group : r.Second)
        for (const TzkReportValues &v : group)
            names << v.value(rtConstName).toString();
    EXPECT_TRUE(names.contains("PK_T1")) << names.join(",").toStdString();
    EXPECT_FALSE(names.contains("TR_T1")) << "triggers are not listed";
}

// BODYTOP 5, BODYCOUNT 10, entries two rows high: 25 columns make two
// copies of the form's area and 50 rows of values.
TEST_F(DefinitionReportTest, BlocksAreCopiedAndFilledOnTheForm)
{
    // The form brings styled cells in rows 5 and 6, the two rows of one entry, and a merge in the
    // second of them. The merge makes the copies of the area easy to count.
    WriteTemplateWorkbook(path("form.xlsx"), {"<row r=\"5\"><c r=\"A5\" s=\"1\"/><c r=\"B5\" s=\"2\"/></row>"
                                              "<row r=\"6\"><c r=\"A6\" s=\"1\"/></row>",
                                              "<mergeCells count=\"1\"><mergeCell ref=\"B6:C6\"/></mergeCells>"});
    // ROW of a header item counts from the top of the sheet, ROW of a body item from the top of
    // its entry. DTYPE with ROW 2 thus lands below the column name: row 6 for c1.
    writeDefinition("tbl",
                    "<XLSDEF XLSFILE=\"" + path("form.xlsx").toUtf8()
                        + "\" BODYTOP=\"5\" BODYCOUNT=\"10\" OUTPUTTYPE=\"0\" TYPE=\"TABLE\">"
                          "<HEADER NAME=\"TABLENAME\" ROW=\"1\" COL=\"2\"/>"
                          "<BODY NAME=\"SEQ\" ROW=\"1\" COL=\"1\"/><BODY NAME=\"COLUMNNAME\" ROW=\"1\" COL=\"2\"/>"
                          "<BODY NAME=\"DTYPE\" ROW=\"2\" COL=\"2\"/></XLSDEF>");
    // The folder "out" does not exist yet, so writing the file has to create it.
    WriteDefinitionFile("tbl", report(25), path("out/tbl.xlsx"));
    const QList<QStringList> cells = ReadXlsxCells(path("out/tbl.xlsx"));
    // The last entry takes rows 53 and 54; the check also guards the at() calls below, which must
    // stay inside the list.
    ASSERT_GE(cells.size(), 54);
    EXPECT_EQ(cells.at(0).value(1), "T9");
    EXPECT_EQ(cells.at(4).value(0), "1");
    EXPECT_EQ(cells.at(4).value(1), "c1");
    EXPECT_EQ(cells.at(5).value(1), "int");
    EXPECT_EQ(cells.at(52).value(1), "c25") << "column 25 at row 5 + 2 × 24";
    EXPECT_EQ(cells.at(53).value(1), "int");
    // Ten entries of two rows fill rows 5 to 24, so the copies start at rows 25 and 45. The merge
    // in row 6 moves by 20 and 40 to rows 26 and 46; a third copy would put it in row 66.
    const QStringList merges = ReadXlsxMerges(path("out/tbl.xlsx"));
    EXPECT_TRUE(merges.contains("B26:C26") && merges.contains("B46:C46")) << merges.join(",").toStdString();
    EXPECT_FALSE(merges.contains("B66:C66")) << "two copies, not three";
    EXPECT_TRUE(XlsxPackageProblems(path("out/tbl.xlsx")).isEmpty());
}

// Two CHECK constraints and one index: a blank block, the constraints, a
// blank block, the index; SEQ runs on over the second list; SEQ and PK are
// numbers, "=A1" a text.
TEST_F(DefinitionReportTest, TheSecondListFollowsAfterBlankBlocks)
{
    // No XLSFILE is given, so the values go to a blank workbook. Entries are one row high: the
    // columns take rows 3 and 4, the constraints 6 and 7, the index row 9, with rows 5 and 8
    // blank.
    writeDefinition("tbl", "<XLSDEF BODYTOP=\"3\" BODYCOUNT=\"1\" TYPE=\"TABLE\">"
                           "<BODY NAME=\"SEQ\" ROW=\"1\" COL=\"1\"/><BODY NAME=\"COMMENT\" ROW=\"1\" COL=\"2\"/>"
                           "<BODY NAME=\"PK\" ROW=\"1\" COL=\"3\"/>"
                           "<BODY2 NAME=\"SEQ\" ROW=\"1\" COL=\"1\"/><BODY2 NAME=\"CONSTNAME\" ROW=\"1\" COL=\"2\"/>"
                           "</XLSDEF>");
    TDefinitionReport r = report(2, {{{{rtConstName, "CK_a"}}, {{rtConstName, "CK_b"}}}, {{{rtConstName, "IX_c"}}}});
    // Replaces the first column by one with a key position and a comment that looks like a
    // formula.
    r.Body[0] = ReportColumnValues("c1", "int", "", true, "", "=A1", 1);
    WriteDefinitionFile("tbl", r, path("t.xlsx"));
    const QList<QStringList> cells = ReadXlsxCells(path("t.xlsx"));
    QStringList column1, column2;
    // Index 2 is row 3, the BODYTOP. value() gives an empty text where a row has no such cell, so
    // blank rows enter the lists as "".
    for (int row = 2; row < cells.size(); ++row) {
        column1 << cells.at(row).value(0);
        column2 << cells.at(row).value(1);
    }
    EXPECT_EQ(column1, (QStringList{"1", "2", "", "1", "2", "", "3"}));
    EXPECT_EQ(column2, (QStringList{"=A1", "", "", "CK_a", "CK_b", "", "IX_c"}));
    const QMap<QString, TXlsxCellInfo> info = ReadXlsxCellInfo(path("t.xlsx"));
    // A cell without a type attribute holds a number in the xlsx format, hence the empty type here
    // and a non-empty one for the text in B3.
    EXPECT_EQ(info.value("A3").type, "") << "SEQ is a number";
    EXPECT_EQ(info.value("C3").type, "") << "PK is a number";
    EXPECT_NE(info.value("B3").type, "") << "the comment is a text";
    EXPECT_TRUE(info.value("B3").formula.isEmpty());
    EXPECT_EQ(ReadXlsxSheetNames(path("t.xlsx")).size(), 1) << "no form: a blank one-sheet workbook";
}

TEST_F(DefinitionReportTest, DefinitionAndFormChecks)
{
    // Only header items: no body block at all.
    writeDefinition("head", "<XLSDEF BODYTOP=\"5\" BODYCOUNT=\"1\" TYPE=\"TABLE\">"
                            "<HEADER NAME=\"TABLENAME\" ROW=\"1\" COL=\"1\"/></XLSDEF>");
    // The three columns of the report leave no trace, because the definition has no BODY item to
    // place them.
    WriteDefinitionFile("head", report(3), path("h.xlsx"));
    EXPECT_EQ(ReadXlsxCells(path("h.xlsx")), (QList<QStringList>{{"T9"}}));

    // The .xlsx twin of an .xls form is taken; an .xls alone is refused.
    WriteTemplateWorkbook(path("tbl.xlsx"),
                          {"<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>form</t></is></c></row>", ""});
    // Not readable as a workbook, so the run below can succeed only by taking the .xlsx of the
    // same name.
    writeText(path("tbl.xls"), "not a workbook");
    writeDefinition("twin", "<XLSDEF XLSFILE=\"" + path("tbl.xls").toUtf8()
                                + "\" BODYTOP=\"5\" BODYCOUNT=\"1\" TYPE=\"TABLE\"></XLSDEF>");
    WriteDefinitionFile("twin", report(1), path("twin.xlsx"));
    EXPECT_EQ(ReadXlsxCells(path("twin.xlsx")).value(0).value(0), "form");
    // With the twin gone just the .xls is left, and the same definition must now fail without
    // leaving an output file.
    QFile::remove(path("tbl.xlsx"));
    EXPECT_THROW(WriteDefinitionFile("twin", report(1), path("twin2.xlsx")), Exception);
    EXPECT_FALSE(QFile::exists(path("twin2.xlsx")));
    EXPECT_THROW(WriteDefinitionFile("head", report(1), path("out.xls")), Exception) << "no .xls output";

    // Not XML: the message, then a quiet end; version 3 and none: refused.
    writeText(ReportDefinitionFolder() + "broken.def", "<ZKDOC ZKDOC-VERSION=\"2\"><XLSDEF>");
    QStringList shown;
    // Notes the text of a message box and closes it, so that the call which opened the box can go
    // on.
    const std::function<void(QWidget *)> record = [&](QWidget *box) {
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
            shown << label->text();
        box->close();
    };
    // Has to be registered before the call, which waits inside the box until it is closed.
    WhenModal(record);
    // EAbort ends the run without a second message, as the reason has already been shown in the
    // box.
    EXPECT_THROW(WriteDefinitionFile("broken", report(1), path("b.xlsx")), EAbort);
    EXPECT_EQ(shown, QStringList{"指定されたファイルの形式を認識できません。"});
    writeDefinition("v3", "<XLSDEF TYPE=\"TABLE\"/>", "3");
    // The exception is caught by hand because its text is checked too; without an exception
    // ADD_FAILURE marks the test as failed.
    try {
        WriteDefinitionFile("v3", report(1), path("v3.xlsx"));
        ADD_FAILURE() << "version 3 read";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), "このバージョンのファイルには対応していません。");
    }
    EXPECT_FALSE(QFile::exists(path("b.xlsx")) || QFile::exists(path("v3.xlsx")));
}

TEST_F(DefinitionReportTest, ItemsByKindInDescendingOrderDisabledForANewTable)
{
    writeDefinition("a_table", "<XLSDEF BODYTOP=\"2\" BODYCOUNT=\"1\" TYPE=\"TABLE\"/>");
    writeDefinition("b_table", "<XLSDEF TYPE=\"TABLE\"/>");
    writeDefinition("view", "<XLSDEF TYPE=\"VIEW\"/>");
    writeDefinition("objects", "<XLSDEF TYPE=\"OBJECT\"/>");
    // A file that cannot be parsed must neither stop the listing nor appear in it.
    writeText(ReportDefinitionFolder() + "broken.def", "<ZKDOC");
    // The kind comes from TYPE and the name from the file name. The OBJECT definition belongs to
    // neither of the two lists checked here.
    EXPECT_EQ(DefinitionReportNames(rtTable), (QStringList{"b_table", "a_table"}));
    EXPECT_EQ(DefinitionReportNames(rtView), QStringList{"view"});

    TfrmTable *existing = TfrmTable::Open(form, "SalesDB", "dbo", "T1", omDefine, 0);
    // An empty table name opens the editor for a new table, which has nothing to report on yet.
    TfrmTable *fresh = TfrmTable::Open(form, "SalesDB", "dbo", "", omDefine, 0);
    // The menus hold other entries as well, so the report items are recognised by their property;
    // a disabled one gets " (off)" added to its text.
    const auto reports = [](QMenu *menu) {
        QStringList out;
        for (QAction *a : menu->actions())
            if (a->property("zkDefinitionReport").toBool())
                out << a->text() + (a->isEnabled() ? "" : " (off)");
        return out;
    };
    EXPECT_EQ(reports(existing->mnuTool), (QStringList{"b_table", "a_table"}));
    EXPECT_EQ(reports(existing->popOutput), (QStringList{"b_table", "a_table"}));
    EXPECT_EQ(reports(fresh->mnuTool), (QStringList{"b_table (off)", "a_table (off)"}));

    // From the menu: the dialog's name, the file, ExcelDir kept; cancel writes nothing.
    zkOption.ExcelDir = dir.path() + "/";
    QString proposed;
    // Returning false stands for cancelling the dialog. The name proposed up to then is ExcelDir,
    // the table name and ExcelExt: "T1" gives T1.xlsx.
    AskDefinitionReportFile = [&](QWidget *, QString &name) {
        proposed = name;
        return false;
    };
    // Report items stand at the end of the tool menu, so the last action is a_table.
    existing->mnuTool->actions().last()->trigger();
    EXPECT_EQ(proposed, dir.path() + "/T1.xlsx");
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    QStringList shown;
    const std::function<void(QWidget *)> record = [&](QWidget *box) {
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
            shown << label->text();
        box->close();
    };
    // A successful run ends with a message box, which must be closed for trigger to return.
    WhenModal(record);
    // Accepts the dialog with another name than the proposed one, in a folder that does not exist
    // yet.
    AskDefinitionReportFile = [&](QWidget *, QString &name) {
        name = path("sub/report.xlsx");
        return true;
    };
    for (QAction *a : existing->mnuTool->actions())
        if (a->text() == "a_table")
            a->trigger();
    EXPECT_TRUE(QFile::exists(path("sub/report.xlsx"))) << ShownExceptions().join("|").toStdString();
    EXPECT_EQ(shown, QStringList{"ファイルが出力されました。"});
    // The folder of the chosen file, with its closing slash, is remembered for the next proposal;
    // TearDown puts the old value back.
    EXPECT_EQ(zkOption.ExcelDir, path("sub/"));
}
