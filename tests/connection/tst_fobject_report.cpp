/*
 * Exercises the Excel reports of a connection window: the sheet names, the date and comment
 * queries, and the workbooks written for the selected objects. The first two tests call plain
 * functions; the rest use a fixture that logs on to a scripted backend, points the global data and
 * output folders into a temporary folder and puts a list definition and its form workbook there. A
 * test then fills and selects the object list, runs the report directly or through ReportClick
 * with a tagged action, and reads the resulting file back. Dialogs open modally inside
 * ReportClick, so their handlers are set up before the call. The report clears the selection, so
 * the list is filled again before another run.
 */
#include "connection/fobject_report.h"
#include "controls/zkcomctrls.h"
#include "core/modal.h"
#include "core/zksub.h"
#include "platform/xlsx/xlsxtemplate.h"
#include "support/xlsx/xlsxfixture.h"
#include "support/xlsx/xlsxread.h"
#include "testhelpers.h"

#include "platform/rtl/exceptions.h"
#include "support/stop/stopwhenheld.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include <optional>

#include <gtest/gtest.h>

namespace {

// Decodes the literal as UTF-8, so the Japanese texts compare equal whatever the locale of the
// machine.
QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// Runs the name maker on lists of texts and compares the sheet names one for one, in the order of
// the input. The accepted results are also put to TXlsxTemplate, so the two sets of rules for a
// sheet name cannot drift apart.
TEST(ReportSheetNames, DropRefusedCharactersCutAndNumberRepeats)
{
    // Sheet names end at 31 characters, so 40 must come back as the first 31.
    const QString long40 = QString(40, QLatin1Char('n'));
    // The prefix has 14 characters and the filling 17, which makes exactly 31. Adding A or B then
    // gives two texts that differ only in the character that is cut off.
    const QString key31 = u("TABLE.SalesDB.") + QString(17, QLatin1Char('s'));
    const struct
    {
        const char *trace;
        QStringList texts;
        // A repeat gets a five-character number in place of its end, and case is ignored when
        // looking for repeats. "D.T" has only three characters, so nothing of it is left before
        // "_0001"; the 31-character key keeps 26. For the second "d.t12345" the number 0001 would
        // give "d.t_0001", which a later text claims, so it becomes "d.t_0002".
        QStringList names;
    } cases[] = {
        {"two databases", {u("a.t"), u("b.t")}, {u("a.t"), u("b.t")}},
        {"one database twice", {u("d.t"), u("D.T")}, {u("d.t"), u("_0001")}},
        {"forty characters", {long40}, {QString(31, QLatin1Char('n'))}},
        {"refused characters", {u("d.x[1]"), u("d.a:b/c"), u("d.'q'")}, {u("d.x1"), u("d.abc"), u("d.'q")}},
        {"keys equal in 31 characters", {key31 + u("A"), key31 + u("B")}, {key31, key31.left(26) + u("_0001")}},
        {"numbers taken", {u("d.t12345"), u("d.t12345"), u("d.t_0001")}, {u("d.t12345"), u("d.t_0002"), u("d.t_0001")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.trace);
        QStringList names;
        ASSERT_TRUE(MakeReportSheetNames(c.texts, names));
        EXPECT_EQ(names, c.names);
        // An empty book is enough here, as SheetNameError is asked about the name alone; an empty
        // answer means that the name is accepted.
        TXlsxTemplate book;
        for (const QString &name : names)
            EXPECT_EQ(book.SheetNameError(name), QString()) << name.toStdString();
    }
    // The second "abcdef" has to be numbered and keeps one character, "a". The loop below claims
    // a_0001 to a_9999, so no four-digit number is free and the call must return false instead of
    // repeating a name.
    QStringList full = {u("abcdef"), u("abcdef")};
    for (int n = 1; n <= 9999; ++n)
        full << u("a_%1").arg(n, 4, 10, QLatin1Char('0'));
    QStringList names;
    EXPECT_FALSE(MakeReportSheetNames(full, names));
}

// Compares whole statements, since the text differs by server version and by kind. An index (46)
// has no dates of its own here: they come from the constraint of the same name whose parent is the
// table. Other kinds are looked up by schema, name and the given type codes.
TEST(ReportSQL, DatesFromTheObjectOrTheConstraintAnIndexBacks)
{
    const struct
    {
        int version;
        int kind;
        QStringList xtypes;
        // Version 8 selects a blank as the second column because it reads one date, crdate; from 9
        // on the second column is modify_date. Both forms therefore return two columns, and the
        // reader of the result needs no case by version.
        const char *sql;
    } cases[] = {
        {8,
         46,
         {},
         "select CONVERT(char, a.crdate, 111), ' ' from sysindexes b inner join sysobjects a on "
         "a.parent_obj = b.id and a.name = b.name where a.uid = user_id(:OWNER) and b.name = :NAME"},
        {9,
         46,
         {},
         "select CONVERT(char, a.create_date, 111), CONVERT(char, a.modify_date, 111) from sysindexes b "
         "inner join sys.objects a on a.parent_object_id = b.id and a.name = b.name where a.schema_id = "
         "schema_id(:OWNER) and b.name = :NAME"},
        {8,
         49,
         {u("P"), u("X")},
         "select CONVERT(char, crdate, 111), ' ' from sysobjects where uid = user_id(:OWNER) "
         "and name = :NAME and (xtype = 'P' or xtype = 'X') "},
        {16,
         45,
         {u("U")},
         "select CONVERT(char, create_date, 111), CONVERT(char, modify_date, 111) from sys.objects "
         "where schema_id = schema_id(:OWNER) and name = :NAME and (type = 'U') "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(ReportDateSQL(c.version, c.kind, c.xtypes), u(c.sql));
    }
    // The object is found by object_id over two separately quoted parts, so a dot or bracket
    // inside a name stays part of that name. The value is cast to nvarchar(4000) because both
    // catalogue tables hold it as sql_variant.
    EXPECT_EQ(ReportCommentSQL(8), u("select cast(value as nvarchar(4000)) from sysproperties where name = "
                                     "N'MS_Description' and smallid = 0 and id = object_id(quotename(:OWNER) + "
                                     "N'.' + quotename(:NAME))"));
    EXPECT_EQ(ReportCommentSQL(9), u("select cast(value as nvarchar(4000)) from sys.extended_properties where name = "
                                     "N'MS_Description' and minor_id = 0 and major_id = object_id(quotename(:OWNER) + "
                                     "N'.' + quotename(:NAME))"));
}

// Reports of a connection window on the scripted demo catalogue, with the
// data folder in a temporary folder.
class ReportTest : public ConnectionWindowTest
{
protected:
    // The base set-up comes first, as the rules and the logon below need its scripted backend. The
    // folders are redirected before the logon, so the window never sees the real data folder.
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        // DataPath is a global that outlives the test, so its value is kept for TearDown.
        savedData = DataPath;
        DataPath = dir.path() + u("/data/");
        zkOption.ExcelExt = u(".xlsx");
        zkOption.ExcelDir = dir.path() + u("/out/");
        QDir().mkpath(zkOption.ExcelDir);
        // The first rule is narrower than the second: it asks for V1 as the second parameter and
        // answers with two equal dates. Other objects get 2023/04/01 and 2024/02/10. The tests
        // need both, since equal dates and different dates are written differently.
        rules("rule contains: from sys.objects where schema_id = schema_id(\n"
              "  params: @P2 = N'V1'\n"
              "  result: c1 char(30), c2 char(30)\n"
              "  row: '2024/01/05', '2024/01/05'\n"
              "rule contains: from sys.objects where schema_id = schema_id(\n"
              "  result: c1 char(30), c2 char(30)\n"
              "  row: '2023/04/01', '2024/02/10'\n"
              "rule contains: from sys.extended_properties where name = N'MS_Description'\n"
              "  result: value nvarchar(4000)\n"
              "  row: N'説明'\n");
        form = logon();
        // Without its change handler the tree cannot react while a test fills the object list by
        // hand.
        form->lstTree->OnChange = nullptr;
    }
    void TearDown() override
    {
        DataPath = savedData;
        ConnectionWindowTest::TearDown();
    }
    // A list definition over the fixture form: header cells, body cells on
    // `rows` rows per object (the comment on the last).
    void writeDefinition(int rows, const char *xlsFile = "一覧.xlsx")
    {
        // The definition and its form share the folder xlsdef below DataPath, which SetUp has
        // moved into the temporary folder. A second call in the same test overwrites both files.
        QDir().mkpath(DataPath + u("xlsdef"));
        QFile def(DataPath + u("xlsdef/一覧.def"));
        ASSERT_TRUE(def.open(QIODevice::WriteOnly));
        // The body starts at row 5 and has room for 50 objects. %1 is the form's file name, %2 the
        // row of the comment within an object's rows: with rows = 2 the number, name and dates
        // stand on the first row and the comment on the second.
        def.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZKDOC ZKDOC-VERSION=\"2\">\n"
                                 "<XLSDEF XLSFILE=\"%1\" BODYTOP=\"5\" BODYCOUNT=\"50\" OUTPUTTYPE=\"0\" "
                                 "TYPE=\"OBJECT\">\n<HEADER NAME=\"OBJECTTYPE\" ROW=\"2\" COL=\"2\"/>"
                                 "<HEADER NAME=\"DATABASE\" ROW=\"2\" COL=\"4\"/><HEADER NAME=\"SCHEMA\" ROW=\"3\" "
                                 "COL=\"2\"/><BODY NAME=\"SEQ\" ROW=\"1\" COL=\"1\"/><BODY NAME=\"OBJECTNAME\" "
                                 "ROW=\"1\" COL=\"2\"/><BODY NAME=\"CDATE\" ROW=\"1\" COL=\"3\"/><BODY NAME=\"UDATE\" "
                                 "ROW=\"1\" COL=\"4\"/><BODY NAME=\"COMMENT\" ROW=\"%2\" COL=\"5\"/></XLSDEF>"
                                 "</ZKDOC>\n")
                      .arg(u(xlsFile))
                      .arg(rows)
                      .toUtf8());
        // Gives columns A and E of the body rows the styles 1 and 2, so a test can tell whether a
        // copied block took its formatting along. With rows = 1 these are rows 5 to 54, with rows
        // = 2 rows 5 to 104.
        QByteArray body;
        for (int r = 5; r < 5 + 50 * rows; ++r)
            body += QByteArray("<row r=\"") + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r)
                    + "\" s=\"1\"/><c r=\"E" + QByteArray::number(r) + "\" s=\"2\"/></row>";
        // The workbook is written under this fixed name whatever xlsFile says, so passing another
        // name yields a definition that points at a form this helper has not made.
        WriteTemplateWorkbook(DataPath + u("xlsdef/一覧.xlsx"), {body, QByteArray(), false});
    }
    // Lists the given number of tables, T001 onwards, and two views, all selected. A call with 120
    // thus makes 122 objects in two groups, table and view, of the same database and schema.
    void list(int tables)
    {
        TzkListView *l = form->lstObject;
        l->ClearItems();
        for (int t = 1; t <= tables; ++t)
            l->AddItem(u("T%1").arg(t, 3, 10, QLatin1Char('0')), 45, {u("SalesDB"), u("dbo"), u("TABLE")});
        // V2 is added ahead of V1 on purpose: the view sheet is expected to begin with V1, so the
        // order of the list does not simply carry over.
        l->AddItem(u("V2"), 47, {u("SalesDB"), u("dbo"), u("VIEW")});
        l->AddItem(u("V1"), 47, {u("SalesDB"), u("dbo"), u("VIEW")});
        for (int i = 0; i < l->ItemCount(); ++i)
            l->SetSelected(i, true);
    }
    // Makes a menu action as ReportClick expects it: the text names the definition and the
    // property "Tag" picks the form of output. In the tests below 0 writes one list workbook, 1
    // asks for a folder and calls a writer per object, 2 makes a sheet per object and 3 asks for a
    // folder and writes nothing. The form is the parent and deletes the action.
    QAction *item(int tag)
    {
        auto *a = new QAction(u("一覧"), form);
        a->setProperty("Tag", tag);
        return a;
    }

    QTemporaryDir dir;
    QString savedData;
    TfrmObject *form = nullptr;
};

TEST_F(ReportTest, ListReportFillsABodyBlockPerFiftyObjects)
{
    // The second pass gives an object two rows, which shows whether the steps between objects and
    // between blocks are scaled by the rows per object.
    for (int rows : {1, 2}) {
        SCOPED_TRACE(rows);
        writeDefinition(rows);
        list(120);
        const QString out = dir.path() + u("/out/list%1.xlsx").arg(rows);
        ASSERT_TRUE(OutputListReport(form, u("一覧"), out));
        EXPECT_EQ(form->lstObject->SelCount(), 0);

        EXPECT_EQ(XlsxPackageProblems(out), QStringList());
        // The first group's sheet (the form's own) comes last.
        EXPECT_EQ(ReadXlsxSheetNames(out), (QStringList{u("VIEW.SalesDB.dbo"), u("TABLE.SalesDB.dbo")}));
        // Sheet 2 is the table sheet, the second name in the list checked above.
        const auto tables = ReadXlsxCellInfo(out, 2);
        // Turns a column and row, both counted from 1, into a key such as "B5". The column is a
        // single letter, so it works up to 26.
        auto cell = [&](int col, int row) { return tables.value(QChar(u'A' + col - 1) + QString::number(row)); };
        EXPECT_EQ(cell(2, 2).value, u("TABLE"));
        EXPECT_EQ(cell(4, 2).value, u("SalesDB"));
        EXPECT_EQ(cell(2, 3).value, u("dbo"));
        // Picks the objects at the block borders: 49 is the last of the first block, 50 and 100
        // open the second and third, and 119 is the last object. With rows = 2, object 50 stands
        // on row 5 + 50 * 2 = 105.
        for (int j : {0, 49, 50, 100, 119}) {
            SCOPED_TRACE(j);
            const int row = 5 + j * rows;
            EXPECT_EQ(cell(1, row).value, QString::number(j + 1));
            EXPECT_EQ(cell(1, row).type, QString()) << "a number";
            EXPECT_EQ(cell(1, row).style, 1) << "the body block's style, copied blocks too";
            EXPECT_EQ(cell(2, row).value, u("T%1").arg(j + 1, 3, 10, QLatin1Char('0')));
            EXPECT_EQ(cell(3, row).value, u("2023/04/01"));
            EXPECT_EQ(cell(4, row).value, u("2024/02/10"));
            EXPECT_EQ(cell(5, row + rows - 1).value, u("説明"));
            EXPECT_EQ(cell(5, row + rows - 1).style, 2);
        }
        // 120 objects need three blocks of 50, so 30 places stay free. With rows = 1 the first
        // free row is 125, the last styled row 154, and row 155 must not exist.
        EXPECT_EQ(cell(1, 5 + 120 * rows).value, QString()) << "the third block's free rows";
        EXPECT_EQ(cell(1, 5 + 150 * rows - 1).style, 1) << "three blocks";
        EXPECT_FALSE(tables.contains(u("A%1").arg(5 + 150 * rows))) << "no fourth block";

        // This reader counts rows and columns from 0, unlike the cell helper above: value(4) is
        // row 5, the first body row, and value(1).value(1) is B2.
        const auto views = ReadXlsxCells(out, 1);
        EXPECT_EQ(views.value(1).value(1), u("VIEW"));
        EXPECT_EQ(views.value(4).mid(0, 4), (QStringList{u("1"), u("V1"), u("2024/01/05"), QString()}))
            << "equal dates leave the update date empty";
        EXPECT_EQ(views.value(4 + rows).mid(0, 4), (QStringList{u("2"), u("V2"), u("2023/04/01"), u("2024/02/10")}));
    }
    // Each object's dates and comment, schema and name bound apart.
    const QStringList sent = script->Statements();
    // The log was not cleared between the passes, so it holds two runs of 122 objects with one
    // comment query each.
    EXPECT_EQ(sent.filter(u("major_id = object_id(quotename(")).size(), 2 * 122) << sent.last().toStdString();
}

TEST_F(ReportTest, AzureAsksForNoComments)
{
    writeDefinition(1);
    list(1);
    form->IsAzure = true;
    // Drops the statements of the logon, so the counts below belong to the report alone.
    script->ClearLog();
    ASSERT_TRUE(OutputListReport(form, u("一覧"), dir.path() + u("/out/a.xlsx")));
    EXPECT_TRUE(script->Statements().filter(u("MS_Description")).isEmpty());
    // One table and the two views make three date queries. This keeps the test from passing merely
    // because nothing was read.
    EXPECT_EQ(script->Statements().filter(u("create_date")).size(), 3);
}

TEST_F(ReportTest, TheCommandSavesThenAnnouncesAndRemembersTheFolder)
{
    writeDefinition(1);
    list(2);
    // The name has no extension, so the test also shows that ".xlsx" is added to what the user
    // types.
    const QString chosen = dir.path() + u("/elsewhere/報告");
    // The dialog is given a folder that exists, so accepting it raises no question of its own.
    QDir().mkpath(dir.path() + u("/elsewhere"));
    QString offered;
    QString message;
    {
        ModalScript modal({[&](QWidget *w) {
                               auto *dialog = qobject_cast<QFileDialog *>(w);
                               ASSERT_TRUE(dialog);
                               offered = dialog->findChild<QLineEdit *>(u("fileNameEdit"))->text();
                               dialog->findChild<QLineEdit *>(u("fileNameEdit"))->setText(chosen);
                               // The accept is queued, so it runs after this handler has returned
                               // to the dialog's event loop. It is called by name because
                               // QFileDialog declares accept() as protected.
                               QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                           },
                           [&](QWidget *box) {
                               message = box->findChild<QLabel *>(u("Message"))->text();
                               box->close();
                           }});
        form->ReportClick(item(0));
        // Two handlers used means that the file dialog and the message both appeared, in this
        // order.
        EXPECT_EQ(modal.Done(), 2);
    }
    EXPECT_EQ(offered, u("一覧.xlsx"));
    EXPECT_EQ(message, u("一覧 の出力が完了しました。"));
    EXPECT_EQ(ReadXlsxSheetNames(chosen + u(".xlsx")).size(), 2);
    EXPECT_EQ(zkOption.ExcelDir, dir.path() + u("/elsewhere/"));
}

TEST_F(ReportTest, CancelsFailuresAndOtherFormsWriteAndAnnounceNothing)
{
    writeDefinition(1);
    const QString before = zkOption.ExcelDir;
    // Lists what lies in the output folder at the time of the call; it is asked once at the end
    // and so covers all the attempts of this test.
    auto files = [&] { return FilesBelow(dir.path() + u("/out")); };

    list(1);
    {
        // The second handler is there to close a message if one came up. Done() staying at 1
        // proves that it was not needed.
        ModalScript modal({[](QWidget *w) { static_cast<QDialog *>(w)->reject(); }, [](QWidget *w) { w->close(); }});
        form->ReportClick(item(0));
        EXPECT_EQ(modal.Done(), 1) << "cancelled: no message";
    }
    list(1);
    {
        ModalScript modal({[](QWidget *w) {
                               EXPECT_EQ(w->windowTitle(), u("出力先を選択して下さい。"));
                               QMetaObject::invokeMethod(w, "accept", Qt::QueuedConnection);
                           },
                           [](QWidget *w) { w->close(); }});
        form->ReportClick(item(3));
        EXPECT_EQ(modal.Done(), 1) << "Tag 3: a folder, then nothing";
    }
    // A definition whose form is missing (or an .xls without .xlsx twin):
    // a clear error, no file, no completion message.
    for (const char *form0 : {"なし.xlsx", "old.xls"}) {
        SCOPED_TRACE(form0);
        writeDefinition(1, form0);
        // Removes the form that writeDefinition has just made, so the lookup for the missing name
        // cannot fall back on a workbook lying beside it.
        QFile::remove(DataPath + u("xlsdef/一覧.xlsx"));
        // Creates an empty old.xls; the temporary QFile closes it at once. The second pass thus
        // meets a form that exists in the old format, not one that is missing.
        QFile(DataPath + u("xlsdef/old.xls")).open(QIODevice::WriteOnly);
        list(1);
        ModalScript modal({[](QWidget *w) { QMetaObject::invokeMethod(w, "accept", Qt::QueuedConnection); },
                           [](QWidget *w) { w->close(); }});
        // The list of shown errors is shared by the passes; without this the second pass would
        // find two entries.
        ShownExceptions().clear();
        form->ReportClick(item(0));
        EXPECT_EQ(modal.Done(), 1);
        ASSERT_EQ(ShownExceptions().size(), 1) << "the error display, not the caller";
        // The comparison goes through QByteArray because == on two char pointers would compare
        // addresses, not text.
        EXPECT_TRUE(ShownExceptions().first().startsWith(
            u(QByteArray(form0) == "old.xls" ? "Excel 97-2003 形式" : "レポートのフォームファイルが見つかりません。")))
            << ShownExceptions().first().toStdString();
    }
    EXPECT_EQ(files(), QStringList());
    // A remembered folder would show here: the dialogs of the failing passes were accepted, yet a
    // run without a file must leave the setting alone.
    EXPECT_EQ(zkOption.ExcelDir, before);
}

TEST_F(ReportTest, SheetPerObjectCopiesTheFormPerTableAndView)
{
    writeDefinition(1);
    // The list mixes the same name in two databases and two schemas, a kind that gets no sheet
    // (the procedure) and a view whose name has characters a sheet name refuses.
    TzkListView *l = form->lstObject;
    l->ClearItems();
    l->AddItem(u("t"), 45, {u("a"), u("dbo"), u("TABLE")});
    l->AddItem(u("t"), 45, {u("b"), u("dbo"), u("TABLE")});
    l->AddItem(u("p"), 49, {u("a"), u("dbo"), u("PROCEDURE")});
    l->AddItem(u("t"), 45, {u("a"), u("sales"), u("TABLE")});
    l->AddItem(u("x[1]"), 47, {u("a"), u("dbo"), u("VIEW")});
    for (int i = 0; i < l->ItemCount(); ++i)
        l->SetSelected(i, true);
    QStringList filled;
    // Registers a sheet writer for tables only; the empty second argument leaves the writer for
    // separate files out. The lambda refers to the local list, so it has to be unregistered before
    // the test ends.
    RegisterExcelReportWriters(45, {},
                               [&](TfrmObject *, const QString &, const QString &db, const QString &schema,
                                   const QString &name, TXlsxTemplate &book, int sheet) {
                                   filled << db + u(".") + schema + u(".") + name;
                                   book.WriteCell(sheet, 1, 1, name);
                               });
    const QString out = dir.path() + u("/out/sheets.xlsx");
    {
        ModalScript modal({[&](QWidget *w) {
                               w->findChild<QLineEdit *>(u("fileNameEdit"))->setText(out);
                               QMetaObject::invokeMethod(w, "accept", Qt::QueuedConnection);
                           },
                           [](QWidget *w) { w->close(); }});
        form->ReportClick(item(2));
        EXPECT_EQ(modal.Done(), 2);
    }
    RegisterExcelReportWriters(45, {}, {});
    // The writer ran for the three tables in list order. Neither the procedure nor the view, for
    // which no writer was registered here, reached it.
    EXPECT_EQ(filled, (QStringList{u("a.dbo.t"), u("b.dbo.t"), u("a.sales.t")}));
    EXPECT_EQ(XlsxPackageProblems(out), QStringList());
    // The names come from database and object name without the schema. The third table would be
    // "a.t" again and becomes "_0001", since a three-character name is used up by the number.
    EXPECT_EQ(ReadXlsxSheetNames(out), (QStringList{u("a.t"), u("b.t"), u("_0001"), u("a.x1")}))
        << "the form's sheet is gone; the view's sheet stays as the form left it";
    EXPECT_EQ(ReadXlsxCells(out, 2).value(0).value(0), u("t"));
    EXPECT_EQ(l->SelCount(), 0);
}

// A workbook or a sheet per object: the closing box names each object that
// failed, with its error (the error icon); ESC during an object's read
// stops the run, told with how far it got and the object it stopped (the
// warning icon), and the workbook holds the objects told as written; 完了
// only when every object was written. The list form writes one workbook:
// stopped during its reads, it writes nothing and says so.
TEST_F(ReportTest, FailedObjectsAndAStopAreToldNotCompletion)
{
    writeDefinition(1);
    // The long delays keep a statement running until ESC arrives. The probe is sent by the writers
    // below and serves Tags 1 and 2; the rule for T002's dates serves the list form, which reads
    // the catalogue itself.
    rules("rule contains: select report_probe\n  delay: 10000\n  result: a int\n  row: 1\n"
          "rule contains: from sys.objects where schema_id = schema_id(\n"
          "  params: @P2 = N'T002'\n"
          "  delay: 10000\n"
          "  result: c1 char(30), c2 char(30)\n");
    const QString out = dir.path() + u("/out/");
    // %1 takes the number of objects written and %2 the number left out; the total of 3 is fixed
    // because each pass lists three tables.
    const QString stopped = u("ESC キーにより中断しました。3 件中 %1 件を一覧 で出力しました。残りの %2 件は出力して"
                              "いません。");
    for (const int tag : {0, 1, 2}) {
        for (const bool escape : {false, true}) {
            if (tag == 0 && !escape)
                continue; // the list form's failures reach the error display
            SCOPED_TRACE(testing::Message() << "Tag " << tag << (escape ? " ESC" : " failure"));
            TzkListView *l = form->lstObject;
            l->ClearItems();
            for (const char *name : {"T001", "T002", "T003"})
                l->AddItem(u(name), 45, {u("SalesDB"), u("dbo"), u("TABLE")});
            for (int i = 0; i < l->ItemCount(); ++i)
                l->SetSelected(i, true);
            QStringList written;
            // The second object fails: its file cannot be written, or ESC
            // stops its catalogue read.
            auto write = [&](TfrmObject *owner, const QString &name) {
                // T001 and T003 pass straight through. For T002 either the exception is thrown or
                // the query is interrupted, so the line that records the name is not reached.
                if (name == u("T002")) {
                    if (!escape)
                        throw Exception(u("ファイルに書き込めません。ディスクの空き容量が不足しています。"));
                    owner->OpenSQL(u("select report_probe"));
                }
                written << name;
            };
            // Registers both writers, one for separate files and one for sheets, with the same
            // behaviour, so a single set of expectations covers Tag 1 and Tag 2.
            RegisterExcelReportWriters(
                45,
                [&](TfrmObject *owner, const QString &, const QString &, const QString &, const QString &name,
                    const QString &, const QString &) { write(owner, name); },
                [&](TfrmObject *owner, const QString &, const QString &, const QString &, const QString &name,
                    TXlsxTemplate &, int) { write(owner, name); });
            const QString workbook = out + u("tag%1%2.xlsx").arg(tag).arg(escape ? u("stopped") : u("failed"));
            QString message;
            QString icon;
            {
                // Exists in the ESC passes only, and is set up before the report starts because
                // ReportClick does not return until the run is over. It waits for the statement
                // that the chosen form gets stuck in: the date query for Tag 0, the probe
                // otherwise.
                std::optional<TStopWhenHeld> stop;
                if (escape)
                    stop.emplace(HeldOn(script), tag == 0 ? u("from sys.objects") : u("select report_probe"),
                                 PressEscape(form));
                ModalScript modal({[&](QWidget *w) {
                                       // Tag 1 asks for a folder and not for a file, so the
                                       // offered folder is accepted as it is.
                                       if (tag != 1)
                                           w->findChild<QLineEdit *>(u("fileNameEdit"))->setText(workbook);
                                       QMetaObject::invokeMethod(w, "accept", Qt::QueuedConnection);
                                   },
                                   [&](QWidget *box) {
                                       const auto *label = box->findChild<QLabel *>(u("Message"));
                                       // Falls back to the text of a standard message box when the
                                       // box has no label called "Message".
                                       message = label ? label->text() : ModalText(box);
                                       icon = ModalIcon(box);
                                       box->close();
                                   }});
                form->ReportClick(item(tag));
                EXPECT_EQ(modal.Done(), 2);
                if (stop) {
                    EXPECT_EQ(stop->Failure(), "");
                }
            }
            RegisterExcelReportWriters(45, {}, {});
            EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
            if (tag == 0) {
                // T001's dates were already read when the stop came, but the list workbook is
                // written after the reads, so none of the three counts as written.
                EXPECT_EQ(message, stopped.arg(0).arg(3));
                EXPECT_FALSE(QFileInfo::exists(workbook));
            } else if (escape) {
                // One object is written and two are left: the one that was stopped and T003, which
                // was not started. In the workbook the sheet meant for T002 must be gone too.
                EXPECT_EQ(written, QStringList{u("T001")});
                EXPECT_EQ(message, stopped.arg(1).arg(2) + u("\n\n中止したオブジェクト：\n　SalesDB.dbo.T002"));
                if (tag == 2) {
                    EXPECT_EQ(ReadXlsxSheetNames(workbook), QStringList{u("SalesDB.T001")});
                }
            } else {
                // Unlike a stop, a failure does not end the run: T003 is still written after T002
                // failed.
                EXPECT_EQ(written, (QStringList{u("T001"), u("T003")}));
                EXPECT_EQ(message, u("一覧 で、次のオブジェクトを出力できませんでした。\n\nSalesDB.dbo.T002\n"
                                     "ファイルに書き込めません。ディスクの空き容量が不足しています。"));
            }
            EXPECT_EQ(icon, escape ? u("warning") : u("error"));
        }
    }
}

TEST_F(ReportTest, TheMenuCopiesTheMainWindowsReportItems)
{
    QMenu *source = main->mnuReportMenu();
    ASSERT_TRUE(source);
    auto *first = new QAction(u("一覧"), source);
    first->setProperty("Tag", 0);
    first->setShortcut(QKeySequence(u("Ctrl+Shift+R")));
    auto *second = new QAction(u("テーブル定義書"), source);
    second->setProperty("Tag", 2);
    // Inserts the two actions ahead of the menu's first action, which must exist for constFirst().
    // The expected list below has just these two, so that older action is not copied.
    source->insertActions(source->actions().constFirst(), {first, second});
    // The second pass shows that SetReportList replaces the earlier copies; if it appended, four
    // entries would come back.
    for (int pass = 0; pass < 2; ++pass) {
        form->SetReportList();
        QStringList copied;
        for (QAction *a : form->ReportMenu()->actions())
            copied << a->text() + u("/") + a->property("Tag").toString() + u("/") + a->shortcut().toString();
        EXPECT_EQ(copied, (QStringList{u("一覧/0/Ctrl+Shift+R"), u("テーブル定義書/2/")}));
    }
}

} // namespace
