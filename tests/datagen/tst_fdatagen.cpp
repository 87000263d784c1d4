/*
 * Drives the data generator window through its modal lifetime and checks what it reads, shows,
 * stores and sends. A test logs on with a profile, then calls ShowWindow, which blocks in a nested
 * event loop. Meanwhile an AnswerModals callback sees the modal widgets tick by tick, answers
 * message boxes, runs the checks on the generator and closes it. The first fixture serves its own
 * scripted tables and the second the demo catalogue; both send the settings files to a temporary
 * folder. Since the checks run inside the callback, flags and lists captured by reference carry
 * the outcome out to the test body.
 */
#include "datagen/datagen_register.h"
#include "datagen/datagen_run.h"
#include "datagen/datagenprm.h"
#include "datagen/fdatagen.h"

#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "controls/fprint.h"
#include "sqleditor/zkmemo.h"
#include "core/dsqlserver.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/modal.h"
#include "editors/editortest.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QStackedWidget>
#include <QTest>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLabel>
#include <QTabWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QRadioButton>
#include <QToolButton>

#include <climits>
#include <functional>

namespace {

// A message box's text (the first label that has one).
QString MessageText(QWidget *box)
{
    // QMessageBox keeps its text as a property, so that is asked first. Another dialog has none,
    // and its labels are searched instead.
    QString text;
    if (auto *m = qobject_cast<QMessageBox *>(box))
        text = m->text();
    // The loop runs on to the end, but the emptiness test keeps the first text found. An icon
    // label without text is passed over in this way.
    for (const QLabel *label : box->findChildren<QLabel *>())
        if (text.isEmpty())
            text = label->text();
    // Line breaks as the label shows them.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The generator's settings files go to a data folder of the test's own.
// Applied after the fixture's SetUp: the core's start-up sets DataPath.
struct TempDataPath
{
    // Call it once: a second call would put the temporary folder into saved, and the real path
    // could not be restored.
    void Apply()
    {
        saved = DataPath;
        DataPath = dir.path() + QStringLiteral("/data/");
    }
    // A null saved means Apply never ran, for instance because the fixture's SetUp did not get
    // that far, and then DataPath is left alone. The body runs before the members are destroyed,
    // so DataPath has left the folder by the time the folder is deleted.
    ~TempDataPath()
    {
        if (!saved.isNull())
            DataPath = saved;
    }
    // Removes the folder with the settings files in it when destroyed, so each test starts without
    // a saved set-up.
    QTemporaryDir dir;
    QString saved;
};

// The generator's catalogue: tests/fixtures/editors/catalogue/datagen.rules.
class DataGenWindowTest : public EditorCatalogueTest
{
protected:
    // Being a member, it outlives TearDown and gives the path back only when the fixture object is
    // destroyed.
    TempDataPath dataPath;
    void SetUp() override
    {
        EditorCatalogueTest::SetUp();
        dataPath.Apply();
    }
    // The button a message box is answered with ("Yes", "No"); OK when empty.
    QString answer;

    // Opens the generator on dg.<table>; `inspect` runs on the shown window,
    // which is closed then. A message box is answered with OK and its text
    // kept. True when the window was shown.
    bool open(TfrmObject *form, const char *table, const std::function<void(TfrmDataGenerate *)> &inspect = {})
    {
        // Set from within the callback while ShowWindow is still running. It stays false if the
        // window never became ready, as when the table is refused.
        bool shown = false;
        // The event loop level of the last message box answered: until its
        // exec() has returned, the window has not read the answer yet.
        int boxLevel = INT_MAX;
        // The window is inspected when seen ready on two ticks in a row: the
        // question's box processes events before it shows, inside the
        // activation that is to read the file, and a tick there sees the
        // window active with nothing asked yet.
        int readyTicks = 0;
        // Returning false leaves the widget as it is, to be looked at again on a later tick; true
        // means it has been dealt with. The callback may run at several depths of nested event
        // loops, which is why the loop level is compared below.
        AnswerModals poll([&](QWidget *w) {
            if (auto *g = qobject_cast<TfrmDataGenerate *>(w)) {
                // The settings are read on the first activation (a question
                // answered then may leave it inactive).
                if (!g->isActiveWindow() && boxes.isEmpty()) {
                    // The two ready ticks must follow each other directly, so an inactive window
                    // starts the count again, as a box does below.
                    readyTicks = 0;
                    return false;
                }
                // The order of the two conditions matters: while a box's loop is still running,
                // the tick is not counted at all. With a box answered at level 3, ticks at level 3
                // or deeper are ignored; at level 2 the first one makes readyTicks 1 and waits,
                // the second makes it 2 and goes on. Without a box, boxLevel is INT_MAX and only
                // the count decides.
                if (QThread::currentThread()->loopLevel() >= boxLevel || ++readyTicks < 2)
                    return false;
                // Set before inspect runs, so a failed ASSERT in there, which merely returns from
                // the lambda, still counts as shown and the window is still closed.
                shown = true;
                if (inspect)
                    inspect(g);
                // Ends the modal loop, without which ShowWindow would not return to the test.
                g->reject();
                return true;
            }
            readyTicks = 0;
            // Noted before the answer is given, because the click ends the box's loop and this
            // callback is still running inside it.
            boxLevel = QThread::currentThread()->loopLevel();
            boxes << MessageText(w);
            // The button is looked up by its object name. A null name would make findChild match
            // any push button, so an empty answer is ruled out as well and falls through to accept
            // or close.
            if (auto *button = w->findChild<QPushButton *>(answer); button && !answer.isEmpty())
                button->click();
            else if (!answer.isEmpty())
                Click(w, answer); // fails the test with the box's text
            else if (auto *dialog = qobject_cast<QDialog *>(w))
                dialog->accept();
            else
                w->close();
            return true;
        });
        // Blocks until the callback has closed the window, or returns at once when nothing is
        // opened. An exception from the server passes through here to the test.
        TfrmDataGenerate::ShowWindow(form, QStringLiteral("SalesDB"), QStringLiteral("dg"), QString::fromUtf8(table));
        return shown;
    }
    // The texts of the answered boxes in order. It is not cleared by open, so a test that opens
    // the window several times and compares the whole list has to clear it in between.
    QStringList boxes;
};

// One row of the column list together with the record behind it. The texts are what the list
// shows; length, clob and setType are compared with the model's record.
struct ColumnExpectation
{
    const char *name;
    // The type as the list prints it, length or precision included, such as "decimal(10,2)".
    const char *typeText;
    // "Y" for a NOT NULL column, an empty string for a nullable one.
    const char *required;
    // The record's length, which depends on the type: 6 for nchar(6), the precision 10 for
    // decimal(10,2), 7 for datetime2(7), and 8000 for a max type.
    int length;
    // True for the nvarchar max column but false for varbinary(max), although both have length
    // 8000.
    bool clob;
    TSetType setType;
    bool key;
};

// Compares the list and the model row by row, in catalogue order. The ASSERTs leave this helper
// only, so the caller's own checks still run after a wrong count.
void ExpectColumns(TfrmDataGenerate *g, const QList<ColumnExpectation> &expected)
{
    ASSERT_EQ(g->lstColumn->ItemCount(), expected.size());
    ASSERT_EQ(int(g->Model.ColParams.size()), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const ColumnExpectation &e = expected.at(i);
        SCOPED_TRACE(e.name);
        const TzkListItem &item = g->lstColumn->Item(i);
        // The record is reached through the index stored in the list item, the way that ties a row
        // to its record. An index out of range makes at() throw instead of reading past the end.
        const TColParams &r = g->Model.ColParams.at(size_t(item.Data.toInt()));
        // Row number and record index have to be the same, since other tests use one number for
        // SelectRow, Item and ColParams alike.
        EXPECT_EQ(item.Data.toInt(), i);
        EXPECT_EQ(item.Caption, QString::fromUtf8(e.name));
        EXPECT_EQ(item.SubItem(0), QString::fromUtf8(e.typeText));
        EXPECT_EQ(item.SubItem(1), QString::fromUtf8(e.required));
        EXPECT_EQ(item.SubItem(2), SetTypeName(e.setType));
        // A key column carries image 46; -1 means no image.
        EXPECT_EQ(item.ImageIndex, e.key ? 46 : -1);
        EXPECT_EQ(r.Length, e.length);
        EXPECT_EQ(r.IsClob, e.clob);
        EXPECT_EQ(r.SetType, e.setType);
    }
}

// The parameter is the name of the logon profile, so one set of expectations is held against
// several server versions.
class DataGenProfileTest
    : public DataGenWindowTest
    , public ::testing::WithParamInterface<const char *>
{
};

// Gen1 has eleven columns that between them cover identity, key, unique, max, unsupported,
// nullable and defaulted ones. The expected set types are what the window picks by itself, before
// any edit and without a settings file.
TEST_P(DataGenProfileTest, ListsColumnsWithTypesKeysAndDefaultRules)
{
    TfrmObject *form = logonAs(GetParam());
    ASSERT_NE(form, nullptr);
    const bool shown = open(form, "Gen1", [](TfrmDataGenerate *g) {
        ExpectColumns(g, {
                             {"ID", "int", "Y", 0, false, stIdentity, false},
                             {"Code", "nchar(6)", "Y", 6, false, stSeqNum, true},
                             {"Body", "nvarchar(max)", "Y", 8000, true, stRandStr, false},
                             {"Bin", "varbinary(max)", "", 8000, false, stInvalid, false},
                             {"Price", "decimal(10,2)", "Y", 10, false, stRandNum, false},
                             {"Stamp", "datetime2(7)", "", 7, false, stNone, false},
                             {"Created", "datetime", "Y", 0, false, stVar, false},
                             {"Qty", "int", "", 0, false, stNone, false},
                             {"Num", "int", "Y", 0, false, stRandNum, false},
                             {"Made", "datetime", "Y", 0, false, stSeqDate, false},
                             // The default (a random time) is not offered for a
                             // key TIME column and no sequence of times exists:
                             // it gets a fixed value to fill in.
                             {"At", "time(3)", "Y", 3, false, stVar, false},
                         });
        const DataGenModel &m = g->Model;
        EXPECT_EQ(m.FPrimary, QStringList{QStringLiteral("Code")});
        // The lists are compared in order too. Code appears here as well as in FPrimary, so a
        // check for uniqueness needs to look at FUnique only.
        EXPECT_EQ(m.FUnique, (QStringList{QStringLiteral("Made"), QStringLiteral("Code"), QStringLiteral("At")}));
        EXPECT_EQ(m.ColParams[0].ID_Seed, 100);
        EXPECT_EQ(m.ColParams[0].ID_Inc, 5);
        EXPECT_EQ(m.ColParams[1].StrFull, true);
        EXPECT_EQ(m.ColParams[4].Scale, 2);
        // The column default becomes the fixed value exactly as the catalogue holds it, outer
        // parentheses included, which goes with stVar for Created above.
        EXPECT_EQ(m.ColParams[6].Variable, QStringList{QStringLiteral("(getdate())")});
        EXPECT_EQ(m.Kind, dgkNormal);
        EXPECT_TRUE(g->rdoNormal->isChecked());
        EXPECT_EQ(g->cmbDatabase->currentText(), QStringLiteral("SalesDB"));
        EXPECT_EQ(g->cmbMasterSchema->currentText(), QStringLiteral("dg"));
        // The first row is selected on opening, so the parameter page has a record to show from
        // the start.
        EXPECT_EQ(g->lstColumn->SelectedItems(), QList<int>{0});
        EXPECT_EQ(g->DataInsertTableParts(), (QStringList{QStringLiteral("dg"), QStringLiteral("Gen1")}));
    });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();
    // Only Azure asks for the clustered index.
    const bool askedClustered = sentByTheWindow().filter(QStringLiteral("sys.indexes where object_id")).size() > 0;
    // The comparison works both ways: AZ has to send the query, and V9 and V13 must not.
    EXPECT_EQ(askedClustered, QLatin1String(GetParam()) == QLatin1String("AZ"));
}

INSTANTIATE_TEST_SUITE_P(Profiles, DataGenProfileTest, ::testing::Values("V9", "V13", "AZ"));

// The same table read through the older dialect differs in its numbers: an int reports length 10
// instead of 0, and the unlimited nvarchar shows as "nvarchar(-1)" while its record still gets
// 8000 and the clob flag.
TEST_F(DataGenWindowTest, VersionEightReadsItsOwnDialectAndShowsNoMax)
{
    TfrmObject *form = logonAs("V8");
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(open(form, "Gen1", [](TfrmDataGenerate *g) {
        ExpectColumns(g, {
                             {"ID", "int", "Y", 10, false, stIdentity, false},
                             {"Code", "nchar(6)", "Y", 6, false, stSeqNum, true},
                             {"Body", "nvarchar(-1)", "Y", 8000, true, stRandStr, false},
                             {"Price", "decimal(10,2)", "Y", 10, false, stRandNum, false},
                         });
    }));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();
}

// Child2's ParentID refers to PID of Parent1, and that alone switches the window to parent mode.
// FForeign1 holds the child's side of the key and FForeign2 the parent's, matching by position.
TEST_F(DataGenWindowTest, FirstSingleColumnForeignKeyChoosesTheParentTable)
{
    TfrmObject *form = logonAs("V13");
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(open(form, "Child2", [](TfrmDataGenerate *g) {
        EXPECT_TRUE(g->rdoMaster->isChecked());
        EXPECT_EQ(g->Model.Kind, dgkMaster);
        EXPECT_EQ(g->cmbMasterTable->currentText(), QStringLiteral("Parent1"));
        EXPECT_EQ(g->Model.FForeign1, QStringList{QStringLiteral("ParentID")});
        EXPECT_EQ(g->Model.FForeign2, QStringList{QStringLiteral("PID")});
        EXPECT_EQ(ComboItems(g->cmbColumn), (QStringList{QStringLiteral("PID"), QStringLiteral("Name")}));
        // The model keeps its own copy of the parent's column names, which has to stay equal to
        // what the combo offers.
        EXPECT_EQ(g->Model.MasterColumns, ComboItems(g->cmbColumn));
        const TColParams &parent = g->Model.ColParams.at(1);
        EXPECT_EQ(parent.SetType, stMaster);
        EXPECT_EQ(parent.LinkColumn, QStringLiteral("PID"));
        // A column named as one of the parent's takes it.
        EXPECT_EQ(g->Model.ColParams.at(2).SetType, stMaster);
        EXPECT_EQ(g->Model.ColParams.at(2).LinkColumn, QStringLiteral("Name"));
        // CID is neither in the foreign key nor named like a parent column, so it keeps its
        // ordinary default.
        EXPECT_EQ(g->Model.ColParams.at(0).SetType, stRandNum);
    }));
}

// With two columns in the key there is no single parent column to take, so no link is set up: the
// key lists and the column combo stay empty and the child's column gets a random number. The table
// name is filled in all the same.
TEST_F(DataGenWindowTest, LoneTwoColumnForeignKeyKeepsNormalModeButShowsItsTable)
{
    TfrmObject *form = logonAs("V13");
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(open(form, "Child1", [](TfrmDataGenerate *g) {
        EXPECT_TRUE(g->rdoNormal->isChecked());
        EXPECT_EQ(g->cmbMasterTable->currentText(), QStringLiteral("Parent2"));
        EXPECT_TRUE(g->Model.FForeign1.isEmpty());
        EXPECT_TRUE(g->Model.FForeign2.isEmpty());
        EXPECT_EQ(g->cmbColumn->count(), 0);
        EXPECT_EQ(g->Model.ColParams.at(1).SetType, stRandNum);
    }));
}

TEST_F(DataGenWindowTest, AzureTableWithoutClusteredIndexIsRefused)
{
    TfrmObject *form = logonAs("AZ");
    ASSERT_NE(form, nullptr);
    {
        // The block ends this registry object before the window opens and uses the same key. The
        // width 1234 differs from the design width, so the two can be told apart afterwards.
        TzkRegistry reg;
        ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\DATAGENERATE"), true));
        reg.WriteInteger(QStringLiteral("Width"), 1234);
    }
    // False here means that only the message box came up: the generator was never seen ready.
    EXPECT_FALSE(open(form, "Heap"));
    EXPECT_EQ(boxes,
              QStringList{QStringLiteral("クラスタインデックスが存在しない為、\nデータを作成することができません。")});
    // The design size is written: the stored one was never read.
    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\DATAGENERATE"), false));
    EXPECT_EQ(reg.GetInteger(QStringLiteral("Width"), 0), 780);
    // The refusal comes before the columns are read, so no column query may have been sent.
    EXPECT_TRUE(sentByTheWindow().filter(QStringLiteral("from INFORMATION_SCHEMA.COLUMNS")).isEmpty());
}

TEST_F(DataGenWindowTest, MissingTableOpensNothingAndOtherErrorsReachTheCaller)
{
    TfrmObject *form = logonAs("V13");
    ASSERT_NE(form, nullptr);
    // A table that does not exist is passed over silently: no window, no message and no exception.
    EXPECT_FALSE(open(form, "Nothing"));
    EXPECT_TRUE(boxes.isEmpty());
    // No rule answers a table query of schema zz: the server's error goes on.
    bool failed = false;
    // ShowWindow is called directly, as no window is expected that would have to be answered. The
    // text of the exception is checked too, so that some other failure does not pass for the
    // server's error.
    try {
        TfrmDataGenerate::ShowWindow(form, QStringLiteral("SalesDB"), QStringLiteral("zz"), QStringLiteral("T"));
    } catch (const std::exception &e) {
        failed = QString::fromUtf8(e.what()).contains(QLatin1String("no rule matches"));
    }
    EXPECT_TRUE(failed);
    // The exception must not leave a half-opened modal window behind, which would block the input
    // of later tests.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Opens the same table three times: to save a changed set-up, to load it with Yes and to decline
// it with No. The settings file in the temporary folder is what links the three.
TEST_F(DataGenWindowTest, SettingsFileIsOfferedOnceOnFirstActivation)
{
    TfrmObject *form = logonAs("V13");
    ASSERT_NE(form, nullptr);
    // No file: no question, the defaults; the set-up is then saved.
    int row = -1;
    EXPECT_TRUE(open(form, "Gen1", [&](TfrmDataGenerate *g) {
        // Takes the first nullable column that could be a fixed value but is not one yet, so the
        // loaded state differs from the default. Of Gen1's nullable columns Bin, Stamp and Qty,
        // Bin is passed over because its type offers no rule to choose. The loop stops as soon as
        // row is set.
        for (int i = 0; i < int(g->Model.ColParams.size()) && row < 0; ++i)
            if (g->Model.ColParams.at(size_t(i)).SetType != stVar && g->Model.OfferedSetTypes(i).contains(stVar)
                && !g->Model.ColParams.at(size_t(i)).NotNull)
                row = i;
        ASSERT_GE(row, 0);
        // Written straight into the record, without the edit handlers, so the list cell is out of
        // date here. Only the later loading has to rebuild it.
        TColParams &r = g->Model.ColParams[size_t(row)];
        r.SetType = stVar;
        r.NullPar = 40;
        r.Variable = {QStringLiteral("N'x'")};
        g->txtCount->setText(QStringLiteral("77"));
        g->SaveParamFile();
    }));
    EXPECT_TRUE(boxes.isEmpty());
    // The name is built from server, database, schema and table, so these have to be the same four
    // values the window was opened with.
    const QString fileName = DataGenParamFileName(form->dmSQLServer->Server(), QStringLiteral("SalesDB"),
                                                  QStringLiteral("dg"), QStringLiteral("Gen1"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Kept byte for byte, to show further down that declining the question does not rewrite the
    // file.
    const QByteArray saved = file.readAll();
    file.close();
    // Asked again because the ASSERT inside the lambda only left the lambda. A row of -1 cast to
    // size_t would become a huge index.
    ASSERT_GE(row, 0);

    // Yes: the saved set-up, the fixed value with its NULL share and the
    // list's cell showing it; a second activation asks nothing.
    answer = QStringLiteral("Yes");
    EXPECT_TRUE(open(form, "Gen1", [&](TfrmDataGenerate *g) {
        EXPECT_EQ(g->txtCount->text(), QStringLiteral("77"));
        const TColParams &r = g->Model.ColParams.at(size_t(row));
        EXPECT_EQ(r.SetType, stVar);
        EXPECT_EQ(r.NullPar, 40);
        EXPECT_TRUE(g->lstColumn->Item(row).SubItem(3).endsWith(QStringLiteral(" NULL40%")))
            << g->lstColumn->Item(row).SubItem(3).toStdString();
        EXPECT_EQ(r.Variable, QStringList{QStringLiteral("N'x'")});
        EXPECT_EQ(g->lstColumn->Item(row).SubItem(2), SetTypeName(stVar));
        EXPECT_EQ(g->lstColumn->SelectedItems(), QList<int>{0});
        // Sent by hand, since the window is already active and would get no second activation by
        // itself. A repeated question would show as a second entry in boxes.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(g, &activate);
    }));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("前回の設定値を読み込みますか？")});

    // No: the defaults, the file untouched.
    boxes.clear();
    answer = QStringLiteral("No");
    EXPECT_TRUE(open(form, "Gen1", [&](TfrmDataGenerate *g) {
        EXPECT_NE(g->Model.ColParams.at(size_t(row)).SetType, stVar);
        EXPECT_TRUE(g->txtCount->text().isEmpty());
    }));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("前回の設定値を読み込みますか？")});
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), saved);
}

// A settings file whose parent table lives in another database: on load
// the parent's columns are read in that database, so its column stays.
TEST_F(DataGenWindowTest, SettingsWithAParentInAnotherDatabaseReadItsColumnsThere)
{
    TfrmObject *form = logonAs("V13");
    ASSERT_NE(form, nullptr);
    // Both rules ask for the three-part name with OtherDB in the parameter, so a lookup in the
    // window's own database is not answered by them. In the second row the octet length 40 goes
    // with 20 characters, as nvarchar takes two bytes for each.
    rules(R"(
rule regex: ^select case when OBJECT_ID\(@P1\) is null then 0 else 1 end\s*$
  params: ^@P1 = N'\[OtherDB\]\.\[dg\]\.\[Parent9\]'$
  result: e int
  row: 1
rule regex: ^\s*select cols\.COLUMN_NAME, cols\.DATA_TYPE
  params: @P1 = N'\[OtherDB\]\.\[dg\]\.\[Parent9\]'$
  result: COLUMN_NAME nvarchar(128), DATA_TYPE nvarchar(128), CHARACTER_OCTET_LENGTH int, NUMERIC_PRECISION int, NUMERIC_SCALE int, CHARACTER_MAXIMUM_LENGTH int, IS_NULLABLE nvarchar(1), COLUMN_DEFAULT nvarchar(4000), comment varchar(7500), isIdentity int, scale int
  row: N'P9', N'int', NULL, 10, 0, NULL, N'N', NULL, NULL, 0, 0
  row: N'P9Name', N'nvarchar', 40, NULL, NULL, 20, N'N', NULL, NULL, 0, NULL
)");
    const QString fileName = DataGenParamFileName(form->dmSQLServer->Server(), QStringLiteral("SalesDB"),
                                                  QStringLiteral("dg"), QStringLiteral("Child1"));
    EXPECT_TRUE(open(form, "Child1", [&](TfrmDataGenerate *g) {
        // Read once the window is up: the reading's statements wait in
        // loops of their own.
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The text starts right after the opening parenthesis because an XML declaration has to be
        // the very first thing in a document. MODE 1 is expected to come out as parent mode and
        // SETTYPE 10 as stMaster, for the second column, ParentID.
        file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<ZKDOC ZKDOC-VERSION="2"><DATAGEN MODE="1" MASTDB="OtherDB" MASTOWNER="dg" MASTTABLE="Parent9" COUNTF="1" COUNTT="2">
<COL1 NAME="ParentID" SETTYPE="10" LINKCOLUMN="P9"/></DATAGEN></ZKDOC>
)");
        // Closing flushes the text to disk; before that the window could read an incomplete file.
        file.close();
        // Drops the statements sent while opening, so that the log checked at the end starts with
        // the reading.
        script->ClearLog();
        // Only the question is answered: the reading's own wait loops may
        // run the answerer while another window is the modal one.
        const QStringList asked = MessagesDuring([g] { g->LoadParamFile(); }, {QStringLiteral("Yes")});
        EXPECT_EQ(asked.size(), 1);
        EXPECT_TRUE(g->rdoMaster->isChecked());
        EXPECT_EQ(ComboItems(g->cmbColumn), (QStringList{QStringLiteral("P9"), QStringLiteral("P9Name")}));
        const TColParams &r = g->Model.ColParams.at(1);
        EXPECT_EQ(r.SetType, stMaster);
        EXPECT_EQ(r.LinkColumn, QStringLiteral("P9"));
    }));
    // The column query ran after the parent's database's use line.
    const QList<TScriptEntry> log = script->Log();
    QStringList before;
    // Starts at 1 because the entry before is the one of interest. Each column query that names
    // OtherDB adds its predecessor, so the comparison below demands exactly one such query and the
    // use statement directly in front of it.
    for (qsizetype i = 1; i < log.size(); ++i)
        if (log[i].text.contains(QStringLiteral("cols.COLUMN_NAME"))
            && log[i].params.contains(QStringLiteral("OtherDB")))
            before << log[i - 1].text;
    EXPECT_EQ(before, QStringList{QStringLiteral("use [OtherDB]")});
}

// A parent table typed "[P]" is the table P; one picked from the list or
// put there from the catalogue keeps its name, brackets and all.
TEST_F(DataGenWindowTest, TypedParentNamesFollowTheTypedRuleListedOnesStayAsTheyAre)
{
    TfrmObject *form = logonAs("V13");
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(open(form, "Child1", [](TfrmDataGenerate *g) {
        // Child1 opens in normal mode, so parent mode is switched on before the parent table is
        // entered.
        g->rdoMaster->click();
        TzkComboBox *table = g->cmbMasterTable;
        table->setFocus();
        table->lineEdit()->clear();
        // Real key events are needed here: setEditText, used further down, stands for a name that
        // came from the catalogue.
        QTest::keyClicks(table->lineEdit(), QStringLiteral("[P]"));
        EXPECT_EQ(g->ComboName(table), QStringLiteral("P"));
        g->cmbMasterTableSelect(); // as leaving the combo does
        EXPECT_EQ(g->Model.MasterTable, QStringLiteral("P"));
        // Takes the part after the last dot, so "SalesDB.dg.[P]" gives "[P]". Both the plain and
        // the quoted form of P are accepted. A table really called "[P]" would be quoted as
        // "[[P]]]" and fail the check.
        const QString parent = DataGenParentSQL(g->Model, false).section(QLatin1Char('.'), -1);
        EXPECT_TRUE(parent == QLatin1String("P") || parent == QLatin1String("[P]")) << parent.toStdString();
        // The same text from the catalogue, or picked from the list.
        table->setEditText(QStringLiteral("[P]"));
        EXPECT_EQ(g->ComboName(table), QStringLiteral("[P]"));
        // Adding to a catalogue name keeps its brackets as part of the name.
        QTest::keyClicks(table->lineEdit(), QStringLiteral("x"));
        EXPECT_EQ(g->ComboName(table), QStringLiteral("[P]x"));
        table->addItem(QStringLiteral("[Q]"));
        table->setCurrentIndex(table->count() - 1);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user,
        // so it is emitted here to let the window take over the new parent.
        emit table->activated(table->count() - 1);
        EXPECT_EQ(g->ComboName(table), QStringLiteral("[Q]"));
        EXPECT_EQ(g->Model.MasterTable, QStringLiteral("[Q]"));
    }));
}

// Chooses a set type as the user does: the combo's entry, then its handler.
bool ChooseSetType(TfrmDataGenerate *g, TSetType type)
{
    // The combo holds the types of the selected row, so a row has to be selected first. A type
    // that is not offered gives -1, and the function returns false with nothing changed.
    const int index = g->cmbSetType->findText(SetTypeName(type));
    if (index < 0)
        return false;
    g->cmbSetType->setCurrentIndex(index);
    g->cmbSetTypeSelect();
    return true;
}

// The index serves for the list row and the record alike, as the two are in the same order.
int RowOf(TfrmDataGenerate *g, const char *column)
{
    return g->Model.IndexOfColumn(QString::fromUtf8(column));
}

// Goes through each row of Gen1 with each set type offered for it, so the rules are checked for
// the combinations the window really allows, not for a fixed list.
TEST_F(DataGenWindowTest, ThePageFollowsTheSetTypeAndNullNeedsANullableColumn)
{
    TfrmObject *form = logonAs("V13");
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(open(form, "Gen1", [](TfrmDataGenerate *g) {
        // Several types share a page: both number types use tabNumber, both date types tabDate,
        // and the types without parameters tabNone.
        const QMap<TSetType, QWidget *> pages{
            {stNone, g->tabNone},       {stSeqNum, g->tabNumber},       {stSeqDate, g->tabDate},
            {stRandNum, g->tabNumber},  {stRandStr, g->tabStr},         {stRandDate, g->tabDate},
            {stIn, g->tabIn},           {stVar, g->tabVariable},        {stTemplate, g->tabTemplate},
            {stLink, g->tabLinkColumn}, {stMaster, g->tabMasterColumn}, {stIdentity, g->tabNone},
            {stInvalid, g->tabNone}};
        for (int row = 0; row < g->lstColumn->ItemCount(); ++row) {
            g->SelectRow(row);
            const TColParams &r = g->Model.ColParams.at(size_t(row));
            SCOPED_TRACE(r.ColumnName.toStdString());
            const QList<TSetType> offered = g->Model.OfferedSetTypes(row);
            ASSERT_EQ(g->cmbSetType->count(), offered.size());
            for (TSetType type : offered) {
                SCOPED_TRACE(SetTypeName(type).toStdString());
                ASSERT_TRUE(ChooseSetType(g, type));
                EXPECT_EQ(g->pagSetType->currentWidget(), pages.value(type));
                EXPECT_EQ(g->Model.ColParams.at(size_t(row)).SetType, type);
                EXPECT_EQ(g->lstColumn->Item(row).SubItem(2), SetTypeName(type));
                // A NULL share needs a column that accepts NULL, is not part of a unique key, and
                // has a rule that makes values. Qty with stRandNum meets this and keeps 25; Qty
                // with stNone and Code with any type end up with 0.
                const bool nullable = !r.NotNull && !g->Model.FUnique.contains(r.ColumnName) && type != stNone
                                      && type != stIdentity && type != stInvalid;
                EXPECT_EQ(g->txtNull->isEnabled(), nullable);
                EXPECT_EQ(g->updNull->isEnabled(), nullable);
                // A share typed where NULL is not allowed is never stored.
                g->txtNull->setText(QStringLiteral("25"));
                EXPECT_EQ(g->Model.ColParams.at(size_t(row)).NullPar, nullable ? 25 : 0);
                // Back to zero, because the share is carried over when the set type changes and
                // would otherwise leak into the next round.
                g->txtNull->setText(QStringLiteral("0"));
            }
        }
        EXPECT_EQ(g->btnExec->width(), 78);
        // An unsupported type offers only "指定不可", and the combo is off.
        g->SelectRow(RowOf(g, "Bin"));
        EXPECT_FALSE(g->cmbSetType->isEnabled());
        EXPECT_EQ(g->cmbSetType->currentText(), SetTypeName(stInvalid));
    }));
}

TEST_F(DataGenWindowTest, EditsReachTheRecordAndTheParameterCell)
{
    TfrmObject *form = logonAs("V13");
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(open(form, "Gen1", [](TfrmDataGenerate *g) {
        // Fetches the item anew on each call, so it returns the parameter text as it stands after
        // the latest edit.
        auto cell = [g](int row) { return g->lstColumn->Item(row).SubItem(3); };
        // "連番" on an INT column: a step, no upper bound, no zero fill,
        // no prefix.
        const int num = RowOf(g, "Num");
        g->SelectRow(num);
        ASSERT_TRUE(ChooseSetType(g, stSeqNum));
        EXPECT_EQ(g->lblMarume->text(), QStringLiteral("増分値"));
        EXPECT_FALSE(g->txtNumTo->isEnabled());
        EXPECT_FALSE(g->chkZeros->isEnabled());
        EXPECT_FALSE(g->chkZeros->isChecked());
        EXPECT_TRUE(g->chkPrefix->isHidden());
        // On an NCHAR column the prefix is offered.
        const int code = RowOf(g, "Code");
        g->SelectRow(code);
        ASSERT_TRUE(ChooseSetType(g, stSeqNum));
        EXPECT_FALSE(g->chkPrefix->isHidden());
        EXPECT_TRUE(g->chkZeros->isEnabled());
        g->txtNumFrom->setText(QStringLiteral("1"));
        g->txtMarume->setText(QStringLiteral("1"));
        g->chkPrefix->click();
        g->txtPrefix->setText(QStringLiteral("A"));
        // Prefix, start value and step. Nothing follows the wave sign because a sequence has no
        // upper bound.
        EXPECT_EQ(cell(code), QStringLiteral("A + 1～(1)"));
        const TColParams &c = g->Model.ColParams.at(size_t(code));
        EXPECT_TRUE(c.FlgPrefix);
        EXPECT_EQ(c.StrPrefix, QStringLiteral("A"));
        EXPECT_EQ(c.Marume, 1);

        // "乱数値(数値)" with a range, a unit and NULLs.
        const int qty = RowOf(g, "Qty");
        g->SelectRow(qty);
        ASSERT_TRUE(ChooseSetType(g, stRandNum));
        EXPECT_EQ(g->lblMarume->text(), QStringLiteral("丸め単位"));
        g->txtNumFrom->setText(QStringLiteral("1"));
        g->txtNumTo->setText(QStringLiteral("999"));
        g->txtMarume->setText(QStringLiteral("10"));
        // For random numbers the text reads lower bound, upper bound and, in parentheses, the
        // rounding unit.
        EXPECT_EQ(cell(qty), QStringLiteral("1～999(10)"));
        g->txtNull->setText(QStringLiteral("10"));
        EXPECT_EQ(cell(qty), QStringLiteral("1～999(10) NULL10%"));
        // Shown again from the record: plain digits, 0.1 exact.
        g->txtNumFrom->setText(QStringLiteral("0.1"));
        g->txtNumTo->setText(QStringLiteral("1234567"));
        // Going to another row and back makes the page fill its fields from the record, so the
        // texts below are not simply what was typed.
        g->SelectRow(num);
        g->SelectRow(qty);
        EXPECT_EQ(g->txtNumFrom->text(), QStringLiteral("0.1"));
        EXPECT_EQ(g->txtNumTo->text(), QStringLiteral("1234567"));
        EXPECT_EQ(g->txtNull->text(), QStringLiteral("10"));
        EXPECT_EQ(cell(qty), QStringLiteral("0.1～1234567(10) NULL10%"));

        // "選択値": the grid always ends with an empty row.
        ASSERT_TRUE(ChooseSetType(g, stIn));
        // The NULL share belongs to the column, not to the rule, so it survives the change from
        // random numbers to a list.
        EXPECT_EQ(g->Model.ColParams.at(size_t(qty)).NullPar, 10);
        g->grdIn->SetEditText(0, 0, QStringLiteral("a"));
        g->grdIn->SetEditText(0, 1, QStringLiteral("b"));
        // Two values plus the empty row for the next one. The empty row is not stored, so the
        // record below has two entries.
        EXPECT_EQ(g->grdIn->RowCount(), 3);
        EXPECT_EQ(g->Model.ColParams.at(size_t(qty)).Variable, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        EXPECT_EQ(cell(qty), QStringLiteral("a,b NULL10%"));
        // Another set type keeps nothing of the list.
        ASSERT_TRUE(ChooseSetType(g, stVar));
        // List and fixed value are both kept in Variable, so old entries would turn up as the new
        // fixed value if they were not cleared.
        EXPECT_TRUE(g->Model.ColParams.at(size_t(qty)).Variable.isEmpty());
        QTest::keyClicks(g->txtVariable, QStringLiteral("(select 1),"));
        // The comma typed at the end is missing from the cell, which shows the expression alone.
        EXPECT_EQ(cell(qty), QStringLiteral("(select 1) NULL10%"));

        // Delete: "未指定" where it is offered, nothing on a NOT NULL column.
        g->SelectRow(num);
        // The key goes to the inner view, the widget that has the keyboard in the list. Num is NOT
        // NULL and has no unset rule to fall back to, so it stays a sequence.
        QTest::keyClick(g->lstColumn->ReportView(), Qt::Key_Delete);
        EXPECT_EQ(g->Model.ColParams.at(size_t(num)).SetType, stSeqNum);
        g->SelectRow(qty);
        QTest::keyClick(g->lstColumn->ReportView(), Qt::Key_Delete);
        EXPECT_EQ(g->Model.ColParams.at(size_t(qty)).SetType, stNone);
        // Unsetting the rule also takes back the share of 10 set earlier, as an unset column
        // cannot have one.
        EXPECT_EQ(g->Model.ColParams.at(size_t(qty)).NullPar, 0);
        EXPECT_EQ(g->lstColumn->Item(qty).SubItem(2), SetTypeName(stNone));
        EXPECT_TRUE(cell(qty).isEmpty());
    }));
}

TEST_F(DataGenWindowTest, ParentTableAndModeChangesResetTheParentColumns)
{
    TfrmObject *form = logonAs("V13");
    ASSERT_NE(form, nullptr);
    // Copies the set types in column order, so a whole state can be compared in one go.
    auto types = [](TfrmDataGenerate *g) {
        QList<TSetType> out;
        for (const TColParams &r : g->Model.ColParams)
            out << r.SetType;
        return out;
    };
    // Child2: CID int, ParentID int (the foreign key), Name nvarchar NULL.
    EXPECT_TRUE(open(form, "Child2", [&](TfrmDataGenerate *g) {
        ASSERT_EQ(types(g), (QList<TSetType>{stRandNum, stMaster, stMaster}));
        // The same parent again changes nothing.
        g->cmbMasterTableSelect();
        // Selecting the unchanged parent must not count as a change, or merely leaving the combo
        // would discard the links.
        EXPECT_EQ(types(g), (QList<TSetType>{stRandNum, stMaster, stMaster}));
        // Another parent: its users start anew.
        g->cmbMasterTable->setEditText(QStringLiteral("Parent2"));
        g->cmbMasterTableSelect();
        // Only the columns that took a value from the old parent are reset: ParentID gets a
        // sequence and the nullable Name becomes unset. CID never depended on the parent and keeps
        // its rule.
        EXPECT_EQ(types(g), (QList<TSetType>{stRandNum, stSeqNum, stNone}));
        EXPECT_TRUE(g->Model.ColParams.at(1).LinkColumn.isEmpty());
        EXPECT_EQ(g->lstColumn->Item(1).SubItem(2), SetTypeName(stSeqNum));
        EXPECT_EQ(g->lstColumn->Item(2).SubItem(2), SetTypeName(stNone));
    }));
    // A fresh window, so the links to Parent1 are there again: the first one was closed without
    // saving.
    EXPECT_TRUE(open(form, "Child2", [&](TfrmDataGenerate *g) {
        // Selected before the mode changes, because the point is that the page of the current row
        // follows although the user does not select anything.
        g->SelectRow(2);
        // Normal mode: no parent columns; the selected row shows its new rule.
        g->rdoNormal->click();
        EXPECT_EQ(types(g), (QList<TSetType>{stRandNum, stSeqNum, stNone}));
        EXPECT_FALSE(g->cmbMasterTable->isEnabled());
        EXPECT_TRUE(g->txtCount->isEnabled());
        EXPECT_EQ(g->SelectedRow(), 2);
        EXPECT_EQ(g->cmbSetType->currentText(), SetTypeName(stNone));
        // Without a parent the type must also disappear from the choices, not just from the
        // records.
        EXPECT_EQ(g->cmbSetType->findText(SetTypeName(stMaster)), -1);
        // Update mode: the WHERE editor is on.
        g->rdoUpdate->click();
        EXPECT_TRUE(g->txtWhere->isEnabled());
        EXPECT_FALSE(g->txtCount->isEnabled());
    }));
}

// Takes the route through the window registry, by class name and arguments, instead of calling
// ShowWindow.
TEST_F(DataGenWindowTest, OpensFromTheRegistryAndReturnsNoWindow)
{
    // Has to come before CreateRegisteredWindow, which finds the generator by its registered name.
    RegisterDataGenWindows();
    TfrmObject *form = logonAs("V13");
    ASSERT_NE(form, nullptr);
    bool shown = false;
    AnswerModals poll([&](QWidget *w) {
        auto *g = qobject_cast<TfrmDataGenerate *>(w);
        if (!g)
            return false;
        shown = true;
        g->btnExit->click();
        return true;
    });
    TOpenArgs args;
    args.ObjectType = 45;
    args.DataBase = QStringLiteral("SalesDB");
    args.Schema = QStringLiteral("dg");
    args.ObjectName = QStringLiteral("Gen1");
    // The window has been shown and closed by the time this returns, so there is no window to hand
    // back. The null result alone would not prove that it opened, hence the separate flag.
    EXPECT_EQ(CreateRegisteredWindow(QStringLiteral("TfrmDataGenerate"), form, args), nullptr);
    EXPECT_TRUE(shown);
}

} // namespace

namespace {

// The demo catalogue alone (tests/fixtures/demo.rules), as `./zk demo` serves it.
class DataGenDemoTest : public ConnectionWindowTest
{
protected:
    // Works as in the other fixture: applied after the base SetUp and undone when the fixture is
    // destroyed.
    TempDataPath dataPath;
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        dataPath.Apply();
    }
};

TEST_F(DataGenDemoTest, OrdersOpenInParentModeOnCustomersAndTheViewOpensToo)
{
    TfrmObject *form = logon(QStringLiteral("SalesDB"));
    ASSERT_NE(form, nullptr);
    // One table or view to open, with the checks to run on its window. A single logon serves all
    // the cases in turn.
    struct Case
    {
        const char *object;
        std::function<void(TfrmDataGenerate *)> check;
    } cases[] = {
        {"Orders",
         [](TfrmDataGenerate *g) {
             EXPECT_TRUE(g->rdoMaster->isChecked());
             EXPECT_EQ(g->cmbMasterTable->currentText(), QStringLiteral("Customers"));
             EXPECT_EQ(ComboItems(g->cmbColumn).size(), 6);
             const TColParams &customer = g->Model.ColParams.at(1);
             EXPECT_EQ(customer.SetType, stMaster);
             EXPECT_EQ(customer.LinkColumn, QStringLiteral("CustomerID"));
             EXPECT_EQ(g->Model.ColParams.at(0).SetType, stIdentity);
             // The tests on pasting, on ESC and on the editors below rely on this: they select
             // index 2 of Orders and expect the fixed-value page.
             EXPECT_EQ(g->Model.ColParams.at(2).SetType, stVar);
             EXPECT_EQ(g->lstColumn->Item(0).ImageIndex, 46);
         }},
        {"Customers",
         [](TfrmDataGenerate *g) {
             EXPECT_TRUE(g->rdoNormal->isChecked());
             EXPECT_EQ(g->Model.ColParams.at(1).SetType, stSeqNum); // unique code
             EXPECT_EQ(g->lstColumn->Item(1).SubItem(0), QStringLiteral("char(8)"));
         }},
        {"vw_OrderSummary",
         [](TfrmDataGenerate *g) {
             EXPECT_EQ(g->lstColumn->ItemCount(), 4);
             EXPECT_EQ(g->lstColumn->Item(3).SubItem(0), QStringLiteral("decimal(19,4)"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.object);
        bool shown = false;
        // Created anew for each case and gone at the end of the round, so a callback does not
        // outlive the flag and the case it refers to.
        AnswerModals poll([&](QWidget *w) {
            auto *g = qobject_cast<TfrmDataGenerate *>(w);
            // An active window is enough here: the data folder is empty, so no question about old
            // settings comes in between. Returning false lets the window wait until it is active.
            if (!g || !g->isActiveWindow())
                return false;
            shown = true;
            c.check(g);
            g->reject();
            return true;
        });
        TfrmDataGenerate::ShowWindow(form, QStringLiteral("SalesDB"), QStringLiteral("dbo"),
                                     QString::fromUtf8(c.object));
        EXPECT_TRUE(shown);
    }
}

// The generator opens modal, out of reach of the main window's shortcuts:
// Ctrl+V still pastes into its fixed-value and condition editors.
TEST_F(DataGenDemoTest, CtrlVPastesIntoTheEditorsOfTheModalWindow)
{
    TfrmObject *form = logon(QStringLiteral("SalesDB"));
    ASSERT_NE(form, nullptr);
    // Text outside ASCII and with quotes, so the comparison also shows that the paste keeps the
    // characters as they are.
    QGuiApplication::clipboard()->setText(QStringLiteral("N'東京'"));
    QStringList pasted;
    AnswerModals poll([&](QWidget *w) {
        auto *g = qobject_cast<TfrmDataGenerate *>(w);
        if (!g || !g->isActiveWindow())
            return false;
        // Orders' third column opens as a fixed value; the condition takes
        // text in update mode.
        g->pagGenerate->setCurrentWidget(g->tabOption);
        g->rdoUpdate->click();
        // Row 0 is selected on opening. Clearing first leaves the third column as the only
        // selection, and the page shows that one.
        g->lstColumn->ClearSelection();
        g->lstColumn->SetSelected(2, true);
        EXPECT_EQ(g->pagSetType->currentWidget(), g->tabVariable);
        for (TzkMemo *memo : {g->txtVariable, g->txtWhere}) {
            // Removes the default value, so the text found afterwards comes from the clipboard
            // alone.
            memo->Lines()->Clear();
            memo->setFocus();
            // Lets the focus change take effect before the key is sent.
            QApplication::processEvents();
            QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
            // The name in front tells which editor a wrong result belongs to. Trimming drops a
            // line break at the end of the text.
            pasted << memo->objectName() + QLatin1Char('=') + memo->Lines()->GetTextStr().trimmed();
        }
        g->reject();
        return true;
    });
    TfrmDataGenerate::ShowWindow(form, QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("Orders"));
    // The list stays empty if the window never got ready, so this also covers that case and no
    // separate flag is needed.
    EXPECT_EQ(pasted, (QStringList{QStringLiteral("txtVariable=N'東京'"), QStringLiteral("txtWhere=N'東京'")}));
}

// ESC in the fixed-value editor or on a tab leaves the window and its
// set-up as they are: only 終了 (or the close box) closes it.
TEST_F(DataGenDemoTest, EscKeepsTheWindowAndItsSetUpAndExitStillCloses)
{
    TfrmObject *form = logon(QStringLiteral("SalesDB"));
    ASSERT_NE(form, nullptr);
    // These three are set in the callback and checked after ShowWindow has returned. If the
    // callback never reaches that point, their initial values make the checks fail.
    bool open = false;
    bool closedByExit = false;
    QString kept;
    AnswerModals poll([&](QWidget *w) {
        auto *g = qobject_cast<TfrmDataGenerate *>(w);
        if (!g || !g->isActiveWindow())
            return false;
        g->pagGenerate->setCurrentWidget(g->tabOption);
        g->lstColumn->ClearSelection();
        g->lstColumn->SetSelected(2, true);
        EXPECT_EQ(g->pagSetType->currentWidget(), g->tabVariable);
        g->txtVariable->Lines()->Clear();
        g->txtVariable->setFocus();
        QApplication::processEvents();
        QTest::keyClicks(g->txtVariable, QStringLiteral("(1+2)"));
        // A QDialog closes on ESC by default, and an unhandled key travels up from a child to its
        // parents. So the key is sent from three places: the editor, the tab bar and the window
        // itself.
        QTest::keyClick(g->txtVariable, Qt::Key_Escape);
        QTest::keyClick(g->pagGenerate->tabBar(), Qt::Key_Escape);
        QTest::keyClick(g, Qt::Key_Escape);
        QApplication::processEvents();
        // Being visible is not enough: the window also has to be the active modal one still, not
        // merely hidden late or left open without its loop.
        open = g->isVisible() && QApplication::activeModalWidget() == g;
        // Joins the editor's text and the list cell, so one comparison shows that ESC changed
        // neither the typed value nor the stored rule.
        kept = g->txtVariable->Lines()->GetTextStr().trimmed() + QLatin1Char('|') + g->lstColumn->Item(2).SubItem(3);
        g->btnExit->click();
        // The click is handled directly, so the window is already hidden when the next statement
        // asks.
        closedByExit = !g->isVisible();
        return true;
    });
    TfrmDataGenerate::ShowWindow(form, QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("Orders"));
    EXPECT_TRUE(open);
    EXPECT_EQ(kept, QStringLiteral("(1+2)|(1+2)"));
    EXPECT_TRUE(closedByExit);
}

} // namespace

namespace {

// Column lists are read across databases in two places, for a link column and for the parent
// table, both from a window opened on SalesDB.
TEST_F(DataGenDemoTest, LinkAndParentTablesInAnotherDatabaseListTheirColumns)
{
    TfrmObject *form = logon(QStringLiteral("SalesDB"));
    ASSERT_NE(form, nullptr);
    bool shown = false;
    AnswerModals poll([&](QWidget *w) {
        auto *g = qobject_cast<TfrmDataGenerate *>(w);
        if (!g || !g->isActiveWindow())
            return false;
        shown = true;
        // Amount takes Stock.Quantity of InventoryDB.
        const int amount = g->Model.IndexOfColumn(QStringLiteral("Amount"));
        // The row comes first: the set type combo is filled for the selected column, and the
        // handler applies the choice to that column.
        g->SelectRow(amount);
        g->cmbSetType->setCurrentIndex(g->cmbSetType->findText(SetTypeName(stLink)));
        g->cmbSetTypeSelect();
        // A new link starts out in the window's own database, so the change to InventoryDB below
        // is a real one.
        EXPECT_EQ(g->cmbLinkDatabase->currentText(), QStringLiteral("SalesDB"));
        g->cmbLinkDatabase->setEditText(QStringLiteral("InventoryDB"));
        g->cmbLinkTable->setEditText(QStringLiteral("Stock"));
        // Called as opening the list would do. Database and table have to be entered before,
        // because the columns are fetched for the names standing in the combos at this moment.
        g->cmbLinkColumnDropDown();
        EXPECT_EQ(ComboItems(g->cmbLinkColumn),
                  (QStringList{QStringLiteral("WarehouseCode"), QStringLiteral("ProductCode"),
                               QStringLiteral("Quantity"), QStringLiteral("MovedAt")}));
        g->cmbLinkColumn->setEditText(QStringLiteral("Quantity"));
        // Leaving the combo is what moves the names into the record; setEditText alone changes
        // only the text.
        g->cmbLinkExit(g->cmbLinkColumn);
        const TColParams &r = g->Model.ColParams.at(size_t(amount));
        EXPECT_EQ(r.LinkDatabase, QStringLiteral("InventoryDB"));
        EXPECT_EQ(r.LinkTable, QStringLiteral("Stock"));
        EXPECT_EQ(r.LinkColumn, QStringLiteral("Quantity"));
        // The cell joins database, schema, table and column with dots. The schema dbo was not
        // entered here.
        EXPECT_EQ(g->lstColumn->Item(amount).SubItem(3), QStringLiteral("InventoryDB.dbo.Stock.Quantity"));

        // The parent becomes InventoryDB's Warehouses: CustomerID loses
        // Customers' column.
        g->cmbMasterDatabase->setEditText(QStringLiteral("InventoryDB"));
        g->cmbMasterTable->setEditText(QStringLiteral("Warehouses"));
        g->cmbMasterTableSelect();
        EXPECT_EQ(ComboItems(g->cmbColumn),
                  (QStringList{QStringLiteral("WarehouseCode"), QStringLiteral("WarehouseName")}));
        // The link to the old parent's CustomerID cannot stay, as Warehouses has no such column,
        // and the column falls back to a sequence.
        EXPECT_EQ(g->Model.ColParams.at(1).SetType, stSeqNum);
        EXPECT_EQ(g->Model.MasterColumns, ComboItems(g->cmbColumn));
        g->reject();
        return true;
    });
    TfrmDataGenerate::ShowWindow(form, QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("Orders"));
    EXPECT_TRUE(shown);
}

} // namespace
