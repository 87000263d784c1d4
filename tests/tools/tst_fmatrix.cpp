// The reference matrix: its catalogue statements per page and dialect, the
// table built from catalogue rows, the type texts, the workbook output and
// the window on the scripted backend with the demo catalogue.
#include "tools/fmatrix.h"

#include "core/zkstsbar.h"

#include "connection/fobject.h"
#include "connection/listcommands.h"
#include "controls/zkgrid.h"
#include "core/zkoption.h"
#include "core/zkstsbar.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "editors/golden.h"
#include "platform/xlsx/xlsxtemplate.h"
#include "support/escapelook.h"
#include "support/stop/stopwhenheld.h"
#include "support/xlsx/xlsxread.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The expected texts are read from the source tree, so the tests do not depend on the working
// directory.
const QString kDir = QStringLiteral(ZK_SOURCE_DIR "/tests/tools/data/");
// The use line handed to the statement builders. The database name has a dot in it and is one name
// only because of the brackets.
const QString kUse = QStringLiteral("use [a.b]\r\n");

// Compares each generated statement with the stored text of the same key. A dialect gives six
// texts, three references, two referenced and the index columns, so three dialects and the three
// common ones below make 21.
TEST(MatrixSqlTest, GoldenTextsPerPageAndDialect)
{
    TGoldenFile golden(kDir + "matrix_sql.txt");
    // A schema with a dot and a name with a bracket and a quote: they reach
    // object_id() bracketed and quoted.
    const QString schema = QStringLiteral("a.b");
    const QString name = QStringLiteral("受注]'x");
    // The label only goes into the key, as in "reference U v9"; the Azure flag and the version
    // number are what the builders get.
    const struct
    {
        const char *dialect;
        bool azure;
        int version;
    } dialects[] = {{"azure", true, 12}, {"v8", false, 8}, {"v9", false, 9}};
    for (const auto &d : dialects) {
        const QString suffix = QLatin1String(" ") + QLatin1String(d.dialect);
        // The kinds are passed padded to two characters, the width of a char(2) column, and
        // trimmed only for the key and the comparison below.
        for (const char *xtype : {"U ", "TR", "V "}) {
            const QString x = QString::fromLatin1(xtype).trimmed();
            EXPECT_TRUE(
                golden.Matches(QStringLiteral("reference ") + x + suffix,
                               MatrixReferenceSQL(kUse, QLatin1String(xtype), schema, name, d.azure, d.version)));
            // Nothing is asked about who refers to a trigger, so the kind TR has one text per
            // dialect where the others have two.
            if (x != QLatin1String("TR")) {
                EXPECT_TRUE(
                    golden.Matches(QStringLiteral("referenced ") + x + suffix,
                                   MatrixReferencedSQL(kUse, QLatin1String(xtype), schema, name, d.azure, d.version)));
            }
        }
        // The second argument picks the index columns instead of the plain columns, whose text is
        // compared once after the loop.
        EXPECT_TRUE(golden.Matches(QStringLiteral("index columns") + suffix, MatrixColumnSQL(kUse, true, d.azure)));
    }
    EXPECT_TRUE(golden.Matches(QStringLiteral("xtype"), MatrixXTypeSQL(kUse)));
    EXPECT_TRUE(golden.Matches(QStringLiteral("primary key"), MatrixPrimaryKeySQL(kUse)));
    EXPECT_TRUE(golden.Matches(QStringLiteral("columns"), MatrixColumnSQL(kUse, false, false)));
}

// The statements are put together from pieces, and a lost blank gives words such as "b.idwhere"
// that the server would not parse. The last check compares the place of :OWNER with that of the
// last colon: were the owner the only marker or the last one, the two would be equal and the test
// would fail.
TEST(MatrixSqlTest, PaddedPiecesNeverRunIntoTheNextWord)
{
    for (const QString &sql :
         {MatrixReferenceSQL(kUse, QStringLiteral("TR"), QStringLiteral("dbo"), QStringLiteral("t"), false, 15),
          MatrixReferencedSQL(kUse, QStringLiteral("V"), QStringLiteral("dbo"), QStringLiteral("t"), false, 15),
          MatrixReferencedSQL(kUse, QStringLiteral("V"), QStringLiteral("dbo"), QStringLiteral("t"), true, 12)}) {
        for (const char *joined : {"b.idwhere", "ajoin", "bon", "idwhere", ")union"})
            EXPECT_FALSE(sql.contains(QLatin1String(joined))) << sql.toStdString();
        // Two markers, schema first, whatever their names.
        EXPECT_LT(sql.indexOf(QLatin1String(":OWNER")), sql.lastIndexOf(QLatin1Char(':')));
    }
}

// A length of -1 turns into "max" from version 9 on and stays a number in version 8. The decimal
// types take precision and scale, the float types precision only, and int and datetime2 ignore
// what they are given. An empty length drops the brackets of char, while Decimal keeps them even
// around nothing. The name is compared as a whole, so "chars" is not taken for char.
TEST(MatrixSqlTest, TypeTexts)
{
    const struct
    {
        const char *type, *charMax, *precision, *scale;
        int version;
        const char *text;
    } cases[] = {
        {"varchar", "-1", "", "", 9, "varchar(max)"},
        {"nvarchar", "-1", "", "", 15, "nvarchar(max)"},
        {"varchar", "-1", "", "", 8, "varchar(-1)"},
        {"varchar", "20", "", "", 15, "varchar(20)"},
        {"decimal", "", "10", "2", 15, "decimal(10,2)"},
        {"numeric", "", "18", "0", 15, "numeric(18,0)"},
        {"int", "", "10", "0", 15, "int"},
        {"float", "", "53", "", 15, "float(53)"},
        {"nchar", "10", "", "", 15, "nchar(10)"},
        {"char", "", "", "", 15, "char"},
        {"datetime2", "", "", "7", 15, "datetime2"},
        // The type as the catalogue spells it, in any letter case.
        {"VarBinary", "-1", "", "", 15, "VarBinary(max)"},
        {"REAL", "", "24", "", 15, "REAL(24)"},
        {"Decimal", "", "", "", 15, "Decimal(,)"},
        {"chars", "10", "", "", 15, "chars"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatrixTypeText(QLatin1String(c.type), QLatin1String(c.charMax), QLatin1String(c.precision),
                                 QLatin1String(c.scale), c.version),
                  QLatin1String(c.text))
            << c.type;
}

// The grid's texts of a table, row by row, cells joined by "|".
QStringList texts(const TMatrixTable &t)
{
    QStringList out;
    for (int r = 0; r < t.RowCount(); ++r) {
        QStringList row;
        // Cell() takes the column first and the row second; Kind() in the tests below does too.
        for (int c = 0; c < t.ColCount(); ++c)
            row << t.Cell(c, r);
        out << row.join(QLatin1Char('|'));
    }
    return out;
}

// Marks are set in an unsorted order on purpose. The table has to insert each new column at its
// sorted place and carry the marks already set along with it.
TEST(MatrixTableTest, ObjectColumnsByDatabaseNameAndKind)
{
    // Without an argument the items are the rows and the objects they are marked against are the
    // columns.
    TMatrixTable t;
    t.AddItem(QStringLiteral("Orders"), QStringLiteral("SalesDB"), 45);
    t.AddItem(QStringLiteral("Stock"), QStringLiteral("SalesDB"), 45);
    // The same name and database with two kinds: two columns side by side;
    // the same name in two schemas (no schema in the key): one column.
    t.Mark(0, t.ObjectLine(QStringLiteral("SalesDB"), QStringLiteral("X"), 47), QStringLiteral("○"));
    // B sorts before X, so its column goes in front of the one just made and the mark of Orders
    // under X moves one to the right.
    t.Mark(0, t.ObjectLine(QStringLiteral("SalesDB"), QStringLiteral("B"), 45), QStringLiteral("○"));
    // X is known with kind 47 only, so kind 51 gets a column of its own, placed before it.
    t.Mark(1, t.ObjectLine(QStringLiteral("SalesDB"), QStringLiteral("X"), 51), QStringLiteral("○"));
    t.Mark(1, t.ObjectLine(QStringLiteral("SalesDB"), QStringLiteral("X"), 47), QStringLiteral("○"));
    // Repeats the mark of kind 51: the existing column is found again and no fourth SalesDB column
    // appears.
    t.Mark(1, t.ObjectLine(QStringLiteral("SalesDB"), QStringLiteral("X"), 51), QStringLiteral("○"));
    // AnyDB sorts before SalesDB, so this last column becomes the first data column and pushes the
    // other three, with their marks, to the right.
    t.Mark(1, t.ObjectLine(QStringLiteral("AnyDB"), QStringLiteral("Z"), 45), QStringLiteral("○"));
    // Two title rows, database over name, and two title columns lead the data. Orders has its mark
    // for X in the last column, which shows that kind 51 took the one before it.
    EXPECT_EQ(texts(t), QStringList({
                            "||AnyDB|SalesDB|SalesDB|SalesDB",
                            "||Z|B|X|X",
                            // A new kind of a known name goes before the columns of that name.
                            "Orders|SalesDB||○||○",
                            "Stock|SalesDB|○||○|○",
                        }));
    // The kind sits on the cell with the item's name; the database cell beside it answers 0.
    EXPECT_EQ(t.Kind(0, 2), 45);
    EXPECT_EQ(t.Kind(1, 2), 0);
    // Both kinds of X must be there. The sum of 98 leaves their order open, which the marks above
    // already settle.
    EXPECT_EQ(t.Kind(4, 1) + t.Kind(5, 1), 47 + 51);
    EXPECT_EQ(t.Kind(4, 0), 0);
}

// The table turned round: the items are columns and the fields are rows, sorted by name and then
// by type text.
TEST(MatrixTableTest, FieldRowsByNameAndType)
{
    // The false makes AddItem() append a column, so T1 becomes column 2 and T2 column 3.
    TMatrixTable t(false);
    t.AddItem(QStringLiteral("T1"), QStringLiteral("DB"), 45);
    t.AddItem(QStringLiteral("T2"), QStringLiteral("DB"), 47);
    t.Mark(0, t.FieldLine(QStringLiteral("ID"), QStringLiteral("int")), QStringLiteral("◎"));
    t.Mark(0, t.FieldLine(QStringLiteral("Name"), QStringLiteral("varchar(max)")), QStringLiteral("○"));
    // The same name and type as in T1, so the mark lands in the same row and ID shows both tables
    // side by side.
    t.Mark(1, t.FieldLine(QStringLiteral("ID"), QStringLiteral("int")), QStringLiteral("○"));
    t.Mark(1, t.FieldLine(QStringLiteral("Code"), QStringLiteral("bigint")), QStringLiteral("○"));
    // Name has another type here than in T1 and gets a second row, before the first because
    // "decimal" sorts before "varchar".
    t.Mark(1, t.FieldLine(QStringLiteral("Name"), QStringLiteral("decimal(10,2)")), QStringLiteral("○"));
    EXPECT_EQ(texts(t), QStringList({
                            "||DB|DB",
                            "||T1|T2",
                            "Code|bigint||○",
                            "ID|int|◎|○",
                            "Name|decimal(10,2)||○",
                            "Name|varchar(max)|○|",
                        }));
    // With the items as columns their kinds move to the second title row.
    EXPECT_EQ(t.Kind(2, 1), 45);
    EXPECT_EQ(t.Kind(3, 1), 47);
    EXPECT_EQ(t.Kind(0, 3), 0) << "a column's row has no icon";

    // A table without items still has one blank data row and column after the two titles, so the
    // grid always has something besides its fixed cells.
    TMatrixTable empty;
    EXPECT_EQ(empty.RowCount(), 3);
    EXPECT_EQ(empty.ColCount(), 3);
}

// Counts the extra blocks needed beyond the template's own. The two title lines do not count: 62
// rows leave 60 for data and fit one block of 60, while 63 rows need one copy more. In the same
// way 92 columns leave 90, three blocks of 30, hence two copies. A block size of 0 gives no copies
// in either direction, even where the columns alone would need one.
TEST(MatrixWorkbookTest, BlockCopies)
{
    const struct
    {
        int rows, cols, blockRows, blockCols;
        TMatrixBlockCopies copies;
    } cases[] = {
        {62, 32, 60, 30, {0, 0}},  {63, 32, 60, 30, {1, 0}}, {62, 33, 60, 30, {0, 1}}, {122, 92, 60, 30, {1, 2}},
        {123, 93, 60, 30, {2, 3}}, {3, 3, 60, 30, {0, 0}},   {5, 5, 1, 1, {2, 2}},     {63, 33, 0, 30, {0, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatrixBlockCopies(c.rows, c.cols, c.blockRows, c.blockCols), c.copies)
            << c.rows << "x" << c.cols << " by " << c.blockRows << "x" << c.blockCols;
}

// A grid of `rows` x `cols` texts: titles in rows and columns 0-1, "○" on
// the diagonal, the rest empty.
QList<QStringList> grid(int rows, int cols)
{
    QList<QStringList> g;
    for (int r = 0; r < rows; ++r) {
        QStringList row;
        // The title tests come first, so the diagonal starts to count as data at row 2. The corner
        // cells 0,0 and 1,1 get a mark as well, which lets the tests see that the caption replaces
        // what the grid has in A1.
        for (int c = 0; c < cols; ++c)
            row << (r < 2 && c >= 2   ? QStringLiteral("obj%1").arg(c)
                    : c < 2 && r >= 2 ? QStringLiteral("row%1").arg(r)
                    : r == c          ? QStringLiteral("○")
                                      : QString());
        g << row;
    }
    return g;
}

// Works on real files in a folder of its own, which is removed with the fixture.
class MatrixWorkbookFileTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // A template of 4 x 3 data cells: every data cell holds "x" (to be
    // cleared where the grid is empty) and C3 a style of its own.
    QString makeTemplate()
    {
        const QString path = dir.filePath(QStringLiteral("tpl.xlsx"));
        // Starts from the template that is shipped, so its styles are real ones; only the copy is
        // changed.
        QFile::copy(QStringLiteral(ZK_SOURCE_DIR "/data/xlsdef/zkmatrix.xlsx"), path);
        TXlsxTemplate t(path);
        // WriteCell() counts from 1, so this is C3 to E6. ReadXlsxCells() returns lists counted
        // from 0, where C3 is row 2, column 2.
        for (int r = 3; r <= 6; ++r)
            for (int c = 3; c <= 5; ++c)
                t.WriteCell(t.ActiveSheet(), r, c, QStringLiteral("x"));
        t.Save(path);
        return path;
    }
};

// With 7 data rows over blocks of 4 and 6 data columns over blocks of 3, each direction needs one
// copy. The formatted area then reaches row 10 and column H.
TEST_F(MatrixWorkbookFileTest, TemplateBlocksCopiedAndEveryCellWritten)
{
    const QString tpl = makeTemplate();
    const QString out = dir.filePath(QStringLiteral("out.xlsx"));
    // 9 rows, 8 columns over blocks of 4 x 3: one row copy, one column copy.
    WriteMatrixWorkbook(out, tpl, grid(9, 8), QStringLiteral("OBJECT＼参照"), 4, 3);
    // Looks at the package as a whole before its cells, since a workbook can give back the right
    // values and still be malformed.
    EXPECT_TRUE(XlsxPackageProblems(out).isEmpty()) << XlsxPackageProblems(out).join(QLatin1Char('\n')).toStdString();
    const QList<QStringList> cells = ReadXlsxCells(out);
    ASSERT_GE(cells.size(), 9);
    EXPECT_EQ(cells.at(0).at(0), QStringLiteral("OBJECT＼参照")) << "A1 holds the caption";
    EXPECT_EQ(cells.at(0).at(2), QStringLiteral("obj2"));
    EXPECT_EQ(cells.at(4).at(0), QStringLiteral("row4"));
    EXPECT_EQ(cells.at(4).at(4), QStringLiteral("○"));
    // This is E4, inside the template's own block, where makeTemplate() put an "x".
    EXPECT_EQ(cells.at(3).at(4), QString()) << "the template's value under an empty grid cell is cleared";
    // H8 lies in the copied rows and in the copied columns at once, so the block on the diagonal
    // has to be filled too.
    EXPECT_EQ(cells.at(7).at(7), QStringLiteral("○"));
    // The copied blocks keep the template's styles: row 7 (block 2) as row 3,
    // column F (block 2) as column C.
    const auto info = ReadXlsxCellInfo(out);
    const auto tplInfo = ReadXlsxCellInfo(tpl);
    // Row 7 is row 3 plus one block of 4, and column F is column C plus one block of 3. The title
    // column is checked too, as a row copy has to take it along.
    EXPECT_EQ(info.value(QStringLiteral("C7")).style, tplInfo.value(QStringLiteral("C3")).style);
    EXPECT_EQ(info.value(QStringLiteral("F3")).style, tplInfo.value(QStringLiteral("C3")).style);
    EXPECT_EQ(info.value(QStringLiteral("A7")).style, tplInfo.value(QStringLiteral("A3")).style);
    // Two cells without a style would also be equal, so the comparisons above only mean something
    // if C3 has one.
    EXPECT_NE(tplInfo.value(QStringLiteral("C3")).style, -1);
}

TEST_F(MatrixWorkbookFileTest, ExistingTargetWrittenIntoAndKeptOnFailure)
{
    const QString tpl = makeTemplate();
    const QString out = dir.filePath(QStringLiteral("out.xlsx"));
    {
        // Builds a book without a template. A20 lies outside the 4 x 4 grid and must survive; C3
        // lies inside and must be replaced. The block ends before the output so that this object
        // is gone by then.
        TXlsxTemplate t;
        t.WriteCell(0, 20, 1, QStringLiteral("keep"));
        t.WriteCell(0, 3, 3, QStringLiteral("old"));
        t.Save(out);
    }
    WriteMatrixWorkbook(out, tpl, grid(4, 4), QStringLiteral("項目＼表"), 4, 3);
    QList<QStringList> cells = ReadXlsxCells(out);
    ASSERT_GE(cells.size(), 20);
    EXPECT_EQ(cells.at(19).at(0), QStringLiteral("keep")) << "the target is written into, not the template";
    // C3 now has the grid's first diagonal mark instead of "old".
    EXPECT_EQ(cells.at(2).at(2), QStringLiteral("○"));
    EXPECT_EQ(cells.at(0).at(0), QStringLiteral("項目＼表"));

    // A target that cannot be read as a workbook: the error is raised and
    // the file stays as it was.
    const QString broken = dir.filePath(QStringLiteral("broken.xlsx"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a workbook");
    }
    // The target exists, so it is opened in place of the template, and reading it fails before
    // anything is written.
    EXPECT_THROW(WriteMatrixWorkbook(broken, tpl, grid(4, 4), QStringLiteral("x"), 4, 3), std::exception);
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared byte by byte: a file cut to nothing or half written would show here.
    EXPECT_EQ(f.readAll(), QByteArray("not a workbook"));
}

TEST_F(MatrixWorkbookFileTest, XlsTemplateTakesItsTwinAndMissingTemplateMakesANewBook)
{
    makeTemplate();
    const QString out = dir.filePath(QStringLiteral("a.xlsx"));
    // Only tpl.xlsx was made, so the name with .xls points to no file and has to lead to the one
    // beside it. A 3 x 3 grid needs no block copies.
    WriteMatrixWorkbook(out, dir.filePath(QStringLiteral("tpl.xls")), grid(3, 3), QStringLiteral("c"), 60, 30);
    EXPECT_NE(ReadXlsxCellInfo(out).value(QStringLiteral("A3")).style, -1) << "the .xlsx twin was the template";

    const QString out2 = dir.filePath(QStringLiteral("b.xlsx"));
    WriteMatrixWorkbook(out2, dir.filePath(QStringLiteral("none.xlsx")), grid(3, 3), QStringLiteral("c"), 60, 30);
    // Without a template there are no styles to look at, but the caption and the cells are still
    // written. value() answers with an empty text if the sheet is shorter, so a failure is
    // reported and does not abort.
    EXPECT_EQ(ReadXlsxCells(out2).value(0).value(0), QStringLiteral("c"));
}

TEST_F(MatrixWorkbookFileTest, TemplateInstalledOnlyWhereNoneIs)
{
    // DataPath is global and is pointed at the temporary folder for this test, with a closing
    // slash because names are appended to it directly.
    const QString saved = DataPath;
    DataPath = dir.path() + QStringLiteral("/data/");
    const QString from = QStringLiteral(ZK_SOURCE_DIR "/data/xlsdef/");
    // The data folder does not exist yet, so this first call also has to create the folders on the
    // way to the file.
    InstallMatrixTemplate(from);
    const QString installed = DataPath + QStringLiteral("xlsdef/zkmatrix.xlsx");
    EXPECT_TRUE(QFile::exists(installed));
    {
        // Replaces the installed template by a text that no install could produce, which makes a
        // second copy easy to notice.
        QFile f(installed);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("mine");
    }
    InstallMatrixTemplate(from);
    QFile f(installed);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("mine")) << "a user's file is never replaced";
    DataPath = saved;
}

// --- The window on the demo catalogue ------------------------------------------------

class MatrixWindowTest : public ListCommandTest
{
protected:
    // The progress option is turned off before the connection window opens, so the tests run with
    // it off from the start.
    void SetUp() override
    {
        ListCommandTest::SetUp();
        zkOption.Progress = false;
        open();
    }
    // Fills the object list, opens the matrix on it and lets the events run; on return the first
    // page has been read. The log is cleared in between, so it holds just the window's own
    // statements.
    TfrmMatrix *openMatrix(const QList<TzkListItem> &items)
    {
        list({QStringLiteral("SalesDB")},
             {QStringLiteral("名前"), QStringLiteral("DB"), QStringLiteral("所有者"), QStringLiteral("種類")}, items);
        script->ClearLog();
        auto *w = new TfrmMatrix(form);
        processEvents();
        return w;
    }
    // A list row as the object list would have it. The subitems follow the headings given in
    // openMatrix(): database, owner and kind, while the image index is the kind number the matrix
    // works with.
    static TzkListItem item(const char *name, int kind, const char *type)
    {
        TzkListItem i;
        i.Caption = QString::fromUtf8(name);
        i.ImageIndex = kind;
        i.SubItems = {QStringLiteral("SalesDB"), QStringLiteral("dbo"), QLatin1String(type)};
        return i;
    }
    static QStringList rows(TzkStringGrid *g)
    {
        QStringList out;
        for (int r = 0; r < g->RowCount(); ++r)
            out << g->Rows(r).join(QLatin1Char('|'));
        return out;
    }
};

// Goes through the three pages in turn. They share one grid, which moves to the page shown and is
// filled again, so the rows have to be read anew after each change.
TEST_F(MatrixWindowTest, ThreePagesOnTheDemoObjects)
{
    TfrmMatrix *w = openMatrix(
        {item("Orders", 45, "TABLE"), item("vw_OrderSummary", 47, "VIEW"), item("trg_Orders_Audit", 57, "TRIGGER")});
    EXPECT_EQ(w->pagMatrix->currentWidget(), w->tabObject2);
    EXPECT_EQ(w->HelpContext(), 20700);
    TzkStringGrid *g = w->grdMatrix;
    EXPECT_EQ(g->FixedRows(), 2);
    EXPECT_EQ(g->FixedCols(), 2);
    const QStringList referenced = rows(g);
    // Two title rows and one row for each of the three objects.
    ASSERT_EQ(referenced.size(), 5) << referenced.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(referenced.at(2).startsWith(QLatin1String("Orders|SalesDB|")));
    EXPECT_TRUE(referenced.at(2).contains(QStringLiteral("○")));
    // Each object's statements run after its database's use line, bound by
    // position with the schema first.
    const QStringList sent = sentByTheWindow();
    // One such statement at least for each object; the names reach it through QUOTENAME and not as
    // plain text.
    EXPECT_TRUE(sent.filter(QStringLiteral("where a.depid = object_id(QUOTENAME(")).size() >= 3)
        << sent.join(QLatin1Char('\n')).toStdString();

    w->pagMatrix->setCurrentWidget(w->tabObject1);
    processEvents();
    // The grid pointer is still the same, only its parent has changed.
    EXPECT_EQ(g->parentWidget(), w->tabObject1);
    const QStringList references = rows(g);
    // The trigger refers to its table.
    int trigger = -1;
    // Looks the row up by its title, as the test does not depend on where the trigger stands.
    for (int r = 2; r < references.size(); ++r)
        if (references.at(r).startsWith(QLatin1String("trg_Orders_Audit|")))
            trigger = r;
    ASSERT_GE(trigger, 2) << references.join(QLatin1Char('\n')).toStdString();
    const int ordersCol = g->Rows(1).indexOf(QStringLiteral("Orders"));
    // indexOf() gives -1 for a missing name, and 0 or 1 would be a title column, so 2 is the
    // lowest good answer.
    ASSERT_GE(ordersCol, 2);
    EXPECT_EQ(g->Cells(ordersCol, trigger), QStringLiteral("○"));

    w->pagMatrix->setCurrentWidget(w->tabField);
    processEvents();
    const QStringList fields = rows(g);
    // The tall title rows of the other pages never pass their height on.
    for (int r = 2; r < g->RowCount(); ++r)
        EXPECT_EQ(g->CellRect(2, r).height(), g->CellRect(2, 2).height()) << r;
    // On this page the objects are the columns, starting behind the two title columns.
    EXPECT_EQ(g->Rows(1).mid(2, 2), QStringList({"Orders", "vw_OrderSummary"}));
    int orderId = -1;
    // The type is part of the search text, because a field name can have one row for each type.
    for (int r = 2; r < fields.size(); ++r)
        if (fields.at(r).startsWith(QLatin1String("OrderID|int|")))
            orderId = r;
    ASSERT_GE(orderId, 2) << fields.join(QLatin1Char('\n')).toStdString();
    // OrderID is marked in Orders with the double circle, not the plain one.
    EXPECT_EQ(g->Cells(2, orderId), QStringLiteral("◎"));
    EXPECT_EQ(w->PageCaption(), QStringLiteral("項目＼表"));
}

// ESC during the second object's query keeps the first object's row and
// says how far the reading got, naming the object it stopped; a failing
// query keeps it too and reaches the error display.
TEST_F(MatrixWindowTest, EscAndFailuresKeepTheObjectsReadSoFar)
{
    TfrmMatrix *w = openMatrix(
        {item("Orders", 45, "TABLE"), item("vw_OrderSummary", 47, "VIEW"), item("trg_Orders_Audit", 57, "TRIGGER")});
    ASSERT_EQ(w->grdMatrix->RowCount(), 5);
    // The row as an undisturbed reading gives it, to be compared after the stop and after the
    // error.
    const QString orders = w->grdMatrix->Rows(2).join(QLatin1Char('|'));
    // The same object fails twice, first by being held until ESC and then by a server error. Both
    // rules match on the second parameter, so the queries for Orders go through as usual.
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "ESC" : "error");
        rules(escape ? R"(
rule regex: ^\s*select distinct db_name\(\), object_name\(a\.id\), b\.xtype from sysdepends a
  params: @P2 = N'vw_OrderSummary'$
  delay: 30000
  result: db nvarchar(128), name nvarchar(128), xtype char(2)
)"
                     : R"(
rule regex: ^\s*select distinct db_name\(\), object_name\(a\.id\), b\.xtype from sysdepends a
  params: @P2 = N'vw_OrderSummary'$
  error: 208, 1, 16, 1, Invalid object name 'sysdepends'.
)");
        script->ClearLog();
        ShownExceptions().clear();
        // Only the ESC round needs these two. They are declared outside the condition because they
        // have to live until the refresh is over.
        std::optional<TStopWhenHeld> stop;
        std::optional<ModalScript> told;
        QString text;
        QString icon;
        if (escape) {
            // Presses ESC once the held sysdepends query is waiting. The delay of 30 seconds
            // leaves plenty of time for that, and the test does not wait it out.
            stop.emplace(HeldOn(script), QStringLiteral("sysdepends"), PressEscape(w));
            // Answers the message and looks at the window while the box is still open: the partial
            // grid must already be there and the wait cursor gone before the user is told.
            told.emplace(QList<std::function<void(QWidget *)>>{[&](QWidget *box) {
                text = box->findChild<QLabel *>(QStringLiteral("Message"))->text();
                icon = ModalIcon(box);
                // Over the objects read, the cursor back.
                EXPECT_EQ(w->grdMatrix->RowCount(), 3);
                EXPECT_FALSE(QApplication::overrideCursor());
                box->close();
            }});
        }
        // Returns when the reading has ended, including the message in the ESC round, so the
        // results can be checked right after it.
        w->actRefresh->trigger();
        if (stop) {
            EXPECT_EQ(stop->Failure(), "");
            // Exactly one message box came up.
            EXPECT_EQ(told->Done(), 1);
            EXPECT_EQ(icon, QStringLiteral("warning"));
            EXPECT_EQ(text,
                      QStringLiteral("ESC キーにより中断しました。3 件中 1 件を表示しました。残りの 2 件は表示して"
                                     "いません。\n\n中止したオブジェクト：\n　SalesDB.dbo.vw_OrderSummary"));
        }
        // The two title rows and the row of Orders; the object whose query was stopped leaves no
        // half-filled row.
        EXPECT_EQ(w->grdMatrix->RowCount(), 3);
        EXPECT_EQ(w->grdMatrix->Rows(2).join(QLatin1Char('|')), orders);
        // The log was cleared at the start of the round, so a match could only come from this
        // refresh going on to the third object.
        EXPECT_EQ(script->Statements().filter(QStringLiteral("trg_Orders_Audit")).size(), 0)
            << "nothing is read after the stop";
        // A stop by the user is told in the message box and is no error; the failing query is
        // displayed once.
        EXPECT_EQ(ShownExceptions().size(), escape ? 0 : 1) << ShownExceptions().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(QApplication::overrideCursor());
    }
}

TEST_F(MatrixWindowTest, NothingSelectedLeavesTheEmptyGridAndCopyTakesTitles)
{
    TfrmMatrix *w = openMatrix({item("Orders", 45, "TABLE")});
    // More than the three columns of an empty grid, so there is something to lose when the
    // selection goes.
    ASSERT_GT(w->grdMatrix->ColCount(), 3);
    const int height = w->grdMatrix->RowHeights(0);
    // The matrix is built from the selected rows of the object list, so taking the selection away
    // empties it on the next reload.
    form->lstObject->SetSelected(0, false);
    w->Reload();
    EXPECT_EQ(w->grdMatrix->RowCount(), 3);
    EXPECT_EQ(w->grdMatrix->ColCount(), 3);
    EXPECT_EQ(w->grdMatrix->RowHeights(0), height) << "title sizes never shrink";

    form->lstObject->SetSelected(0, true);
    w->Reload();
    // Without the question the option alone decides: 1 copies with commas, 0 with tabs.
    zkOption.PasteDialog = false;
    zkOption.PasteColumn = 1;
    QApplication::clipboard()->clear();
    // The copy ends with a message box, which would block the test if nobody closed it.
    WhenModal([](QWidget *box) { box->close(); });
    w->actCopyExecute();
    const QStringList lines = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 3);
    // The first two cells are the empty title corner, which is why the line starts with two
    // commas. The third line is the first object.
    EXPECT_TRUE(lines.at(0).startsWith(QLatin1String(",,SalesDB"))) << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(2).startsWith(QLatin1String("Orders,SalesDB,")));

    // Asked first: the one comma box (ticked from the option), its state kept
    // on Yes; No leaves the clipboard alone.
    zkOption.PasteDialog = true;
    // Inside the fixture this is its list of the message texts shown, which hides the function of
    // the same name above.
    texts.clear();
    checkBoxes.clear();
    // The first answer switches box 0 and says Yes; the second closes the message after the copy.
    answers({{"Yes", {0}}, {"OK", {}}});
    w->actCopyExecute();
    // The star at the end stands for a ticked box, which comes from the option still being 1.
    EXPECT_EQ(checkBoxes.value(0), QStringLiteral("カンマ区切りにする(非チェック時はタブ区切り)*"));
    EXPECT_EQ(texts.value(0), QStringLiteral("結果をクリップボードにコピーしますか？"));
    // The box was switched off before Yes, so the option is now 0 and the copy below is separated
    // by tabs.
    EXPECT_EQ(zkOption.PasteColumn, 0);
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QLatin1String("\t\tSalesDB")));
    // A text of its own on the clipboard shows whether the No below really writes nothing.
    QApplication::clipboard()->setText(QStringLiteral("mine"));
    answers({{"No", {}}});
    w->actCopyExecute();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("mine"));
}

TEST_F(MatrixWindowTest, ExcelOutputRefusesBlockSizesBelowOne)
{
    QTemporaryDir dir;
    TfrmMatrix *w = openMatrix({item("Orders", 45, "TABLE")});
    // A page of no rows cannot be split into blocks. The output has to stop with a message before
    // a file name is asked for.
    zkOption.ExcelMatrixRow = 0;
    bool asked = false;
    // Stands in for the save dialog and records that it was reached.
    w->AskExcelFile = [&](QWidget *, QString &) { return asked = true; };
    WhenModal([this](QWidget *box) {
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
            texts << label->text();
        box->close();
    });
    w->actExcelExecute();
    EXPECT_FALSE(asked);
    ASSERT_EQ(texts.size(), 1);
    // The message names the setting that is wrong, here the rows per page.
    EXPECT_TRUE(texts.at(0).contains(QStringLiteral("頁行数")));

    zkOption.ExcelMatrixRow = 60;
    zkOption.ExcelFormMatrix = QStringLiteral(ZK_SOURCE_DIR "/data/xlsdef/zkmatrix.xlsx");
    const QString out = dir.filePath(QStringLiteral("m.xlsx"));
    w->AskExcelFile = [&](QWidget *, QString &name) {
        name = out;
        return true;
    };
    WhenModal([](QWidget *box) { box->close(); });
    w->actExcelExecute();
    // The window opened on the page of referenced objects, so A1 has that page's caption; the
    // first object follows after the two title rows.
    EXPECT_EQ(ReadXlsxCells(out).value(0).value(0), QStringLiteral("OBJECT＼被参照"));
    EXPECT_EQ(ReadXlsxCells(out).value(2).value(0), QStringLiteral("Orders"));
    // The folder of the chosen file is remembered, with a closing slash.
    EXPECT_EQ(zkOption.ExcelDir, dir.path() + QLatin1Char('/'));
}

// ESC while the rows are collected, right after the save dialog closed (no
// window active then; the key comes to the main window): the workbook of
// the rows collected is written, and the message says how many of the
// table's rows it holds.
TEST_F(MatrixWindowTest, EscapeAfterTheSaveDialogWritesTheRowsCollectedAndSaysSo)
{
    // In force until the end of the test, so that ESC is looked for at each row and the count of
    // looks below comes out the same on a slow and a fast machine.
    const TEscapeLookEveryCall everyRow;
    QTemporaryDir dir;
    TfrmMatrix *w = openMatrix(
        {item("Orders", 45, "TABLE"), item("vw_OrderSummary", 47, "VIEW"), item("trg_Orders_Audit", 57, "TRIGGER")});
    const int rows = w->grdMatrix->RowCount();
    ASSERT_GE(rows, 5);
    zkOption.ExcelMatrixRow = 60;
    zkOption.ExcelMatrixCol = 60;
    zkOption.ExcelFormMatrix = QStringLiteral(ZK_SOURCE_DIR "/data/xlsdef/zkmatrix.xlsx");
    zkOption.ExcelExt = QStringLiteral(".xlsx");
    const QString out = dir.filePath(QStringLiteral("m.xlsx"));
    // Each look for ESC (one a row) turns the event loop once: the key
    // comes at the look before row 3.
    QTimer looks;
    // An interval of 0 fires once each time the event loop turns, which makes the timer a counter
    // of looks.
    looks.setInterval(0);
    int looked = 0;
    bool noneActive = false;
    QObject::connect(&looks, &QTimer::timeout, [&] {
        // Ticks under an open dialog are not counted, as the test for it comes first and ends the
        // condition. Rows 0, 1 and 2 pass at the first three looks, and the key is sent at the
        // fourth.
        if (QApplication::activeModalWidget() || ++looked != 4)
            return;
        // Noted at the moment of the key press and checked after the output. A window still active
        // would make this the ordinary case.
        QWidget *active = QApplication::activeWindow();
        noneActive = !active || !active->isVisible();
        // Sent to the main window's native window and not to a widget, since there is no active
        // one to aim at.
        QTest::keyClick(main->windowHandle(), Qt::Key_Escape);
    });
    QString shown;
    QString icon;
    // Two boxes are expected in this order: the save dialog, then the message about the result.
    ModalScript script({[&](QWidget *box) {
                            auto *d = qobject_cast<QFileDialog *>(box);
                            ASSERT_TRUE(d);
                            d->selectFile(out);
                            // Started only now, so that nothing before the dialog closes can be
                            // counted.
                            looks.start();
                            // accept() is protected in QFileDialog but public in QDialog. The call
                            // is virtual, so the file dialog's own version still runs.
                            static_cast<QDialog *>(d)->accept();
                        },
                        [&](QWidget *box) {
                            if (auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
                                shown = label->text();
                            icon = ModalIcon(box);
                            box->close();
                        }});
    w->actExcelExecute();
    EXPECT_EQ(script.Done(), 2);
    EXPECT_TRUE(noneActive) << "a window was active: the case is not the one after a dialog";
    // Counted as the table's rows, the two title rows left out; a stop is
    // no success.
    EXPECT_EQ(shown,
              QStringLiteral("ESC キーにより中断しました。%1 件中 1 件をファイルに出力しました。").arg(rows - 2));
    EXPECT_EQ(icon, QStringLiteral("warning"));
    const QList<QStringList> cells = ReadXlsxCells(out);
    // Sheet row 3 has the one object collected, and row 4 must be empty although the table goes
    // on. With 5 grid rows the message reads 1 of 3.
    EXPECT_EQ(cells.value(2).value(0), QStringLiteral("Orders"));
    EXPECT_TRUE(cells.value(3).join(QString()).isEmpty()) << cells.value(3).join(QLatin1Char('|')).toStdString();
}

// The ESC hint lasts as long as ESC can stop something: the message that
// ends an output, and the matrix once read, show without it.
TEST_F(MatrixWindowTest, TheEscHintEndsWithTheLoop)
{
    QTemporaryDir dir;
    TfrmMatrix *w = openMatrix({item("Orders", 45, "TABLE"), item("vw_OrderSummary", 47, "VIEW")});
    // Reads the status bar panel afresh at each call, so the same lambda serves during the message
    // and after it.
    const auto status = [this] { return main->stsMain()->PanelText(2); };
    // The matrix has been read by now, and the hint shown for that must be gone already.
    EXPECT_FALSE(status().contains(QStringLiteral("[ESC]"))) << status().toStdString();
    zkOption.PasteDialog = false;
    zkOption.ExcelMatrixRow = 60;
    zkOption.ExcelMatrixCol = 60;
    zkOption.ExcelFormMatrix = QStringLiteral(ZK_SOURCE_DIR "/data/xlsdef/zkmatrix.xlsx");
    w->AskExcelFile = [&](QWidget *, QString &name) {
        name = dir.filePath(QStringLiteral("m.xlsx"));
        return true;
    };
    // Copying and writing the workbook are separate paths, and both have to take the hint away
    // before their message.
    for (const bool excel : {false, true}) {
        SCOPED_TRACE(excel ? "Excel" : "clipboard");
        QString shown;
        QString during;
        WhenModal([&](QWidget *box) {
            if (auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
                shown = label->text();
            // Taken while the box is open; after it closes the hint could have been removed too
            // late to notice.
            during = status();
            box->close();
        });
        if (excel)
            w->actExcelExecute();
        else
            w->actCopyExecute();
        // Makes sure a box with a message came up. Otherwise the text taken during it would be
        // empty and pass the next check for no reason.
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_FALSE(during.contains(QStringLiteral("[ESC]"))) << during.toStdString();
        EXPECT_FALSE(status().contains(QStringLiteral("[ESC]")));
    }
}

// A mark drawn 3 pixels in stays whole in the grid's font, whatever its
// size: rows and columns as large as the font needs, never below 18.
TEST_F(MatrixWindowTest, CellsFitTheMarksInTheGridsFont)
{
    TfrmMatrix *w = openMatrix({item("Orders", 45, "TABLE"), item("vw_OrderSummary", 47, "VIEW")});
    TzkStringGrid *g = w->grdMatrix;
    // 0 leaves the font the grid came with; the other two are a small and a large one.
    for (int pixels : {0, 11, 26}) {
        SCOPED_TRACE(pixels);
        if (pixels > 0) {
            QFont font = g->font();
            font.setPixelSize(pixels);
            g->setFont(font);
            // Row heights and column widths follow the font only when the grid is filled again.
            w->Reload();
        }
        // Measured after the font change, from the same font the cells are drawn with.
        const QFontMetrics fm = g->fontMetrics();
        ASSERT_GE(g->RowCount(), 3);
        ASSERT_GE(g->ColCount(), 3);
        for (int r = 2; r < g->RowCount(); ++r) {
            // The 3 pixels are the distance of the mark from the cell's edge, so the text height
            // alone would cut it off.
            EXPECT_GE(g->RowHeights(r), 3 + fm.height()) << r;
            EXPECT_GE(g->RowHeights(r), 18) << r;
        }
        // Measured with the double circle, one of the two marks a cell can have.
        for (int c = 2; c < g->ColCount(); ++c)
            EXPECT_GE(g->ColWidths(c), 3 + fm.horizontalAdvance(QStringLiteral("◎"))) << c;
    }
}

TEST_F(MatrixWindowTest, TitleCellsDrawTheirTextTurned)
{
    TfrmMatrix *w = openMatrix({item("Orders", 45, "TABLE")});
    TzkStringGrid *g = w->grdMatrix;
    // Row 0 of a column: the database title, without an icon.
    g->SetCells(2, 0, QStringLiteral("WWWWWWWW"));
    // Gives the window a size at which the title cell is visible, as grab() only takes what lies
    // within the widget.
    w->resize(800, 600);
    processEvents();
    const int fw = g->frameWidth();
    // The cell's place worked out by hand: behind the frame and the two title columns across, and
    // directly below the frame.
    const QRect cell(fw + g->ColWidths(0) + g->ColWidths(1), fw, g->ColWidths(2), g->RowHeights(0));
    // One pixel less on each side keeps the grid lines out of the picture, where they would count
    // as dark.
    const QImage image = g->grab(cell.adjusted(1, 1, -1, -1)).toImage();
    ASSERT_FALSE(image.isNull());
    // A point near the upper right corner, away from the text, serves as the background colour.
    const QRgb background = image.pixel(image.width() - 2, 1);
    // The bounds start turned inside out, so that the first dark pixel sets all four. If none is
    // found, right stays -1 and the assertion below fails instead of comparing nonsense.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 1; y < image.height() - 1; ++y)
        for (int x = 1; x < image.width() - 1; ++x)
            if (qGray(image.pixel(x, y)) < qGray(background) - 80) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, left);
    // Eight W in a line are far wider than high. Turned by a quarter they are far higher than
    // wide, and the factor of 3 leaves room for differences between fonts.
    EXPECT_GT(bottom - top, 3 * (right - left + 1)) << left << "," << top << " " << right << "," << bottom;
}

} // namespace
