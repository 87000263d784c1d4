// The filegroup and file editor on the scripted backend: loading, the
// grid's key and edit rules, the compile road's scripts, the contents page
// with its drops.
#include "admin/ftbs.h"

#include "connection/testhelpers.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {

// Swaps the editor's shared services for hooks that record. A compile then ends as text in
// previews and questions end in messages, while Execute sends nothing unless a test puts in its
// own. The server side is scripted by rules, and the tests look at the statements the window sent.
class TbsEditorTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        zkOption.UseLowerName = false;
        zkOption.AutoTran = false;
        // EditorServices() gives the one shared object by reference, so the whole of it is kept
        // here before single hooks are replaced.
        saved = EditorServices();
        // answer is read when the question comes, not now, so a test may change it at any point
        // before the call that asks.
        EditorServices().Message = [this](const QString &text, int) {
            messages << text;
            return answer;
        };
        // Each preview becomes one entry with its lines joined by a plain line feed, which is the
        // form the expected scripts below are written in. True lets the compile go on.
        EditorServices().Preview = [this](QStringList &sql, const QString &, const QString &, const QString &) {
            previews << sql.join(QLatin1Char('\n'));
            return true;
        };
        EditorServices().Execute = [](TfrmObject *, const QStringList &) {};
        // No run happens here: the count of failed batches would be that of
        // an earlier test's run window.
        EditorServices().FailedBatches = [] { return 0; };
    }
    void TearDown() override
    {
        // Put back first, because the hooks hold this and must not be called once the fixture is
        // gone.
        EditorServices() = saved;
        ConnectionWindowTest::TearDown();
    }
    // Logs on to a scripted server of the given major version: 15 makes it answer 15.0.1000.0. The
    // rules have to be loaded before logon(), which may ask for the version, and the log is
    // cleared afterwards so that the tests start from an empty one.
    TfrmObject *logonTo(int version)
    {
        const QString text = QStringLiteral("rule regex: (?i)^\\s*select serverproperty\\(N?'productversion'\\)\\s*$\n"
                                            "  result: v sql_variant\n  row: '%1.0.1000.0'\n")
                                 .arg(version);
        QString error;
        EXPECT_TRUE(script->LoadText(text, QStringLiteral("profile"), &error)) << error.toStdString();
        EXPECT_TRUE(script->LoadFile(ZK_FIXTURES_DIR "/admin/tbs.rules", &error)) << error.toStdString();
        TfrmObject *form = logon();
        script->ClearLog();
        return form;
    }
    // Opens the editor on an object of the database Sales. Kind 69 gives the filegroup editor and
    // 71 the file editor; an empty name starts a new object.
    TfrmTBS *open(TfrmObject *form, const QString &name, int kind = 69)
    {
        return TfrmObjectEditor::Open<TfrmTBS>(
            form, QStringLiteral("Sales"), QString(), name, [](TfrmTBS &) {}, kind);
    }
    // Types into a cell as the in-place editor would.
    static void type(TfrmTBS *w, int col, int row, const QString &text) { w->grdFile->SetEditText(col, row, text); }

    TEditorServices saved;
    QStringList messages;
    QStringList previews;
    int answer = IDOK;
};

TEST_F(TbsEditorTest, LoadsTheFilegroupsFilesWithUsage)
{
    TfrmObject *form = logonTo(15);
    TfrmTBS *w = open(form, "FG1");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "FILEGROUP - Sales.FG1 @ srv1.SalesDB");
    TzkStringGrid *g = w->grdFile;
    EXPECT_EQ(g->ColCount(), 8);
    // The heading, two files and one blank entry row. Files therefore start at row 1, and the
    // entry row is the last.
    EXPECT_EQ(g->RowCount(), 4);
    // The last two columns belong together: 50.00 used of a size of 100 is 500 thousandths. The
    // demo test below has 50.00 of 200, which gives 250.
    EXPECT_EQ(g->Rows(1), (QStringList{"f1", "D:\\Data\\f1.ndf", "100", "10", "%", "1000", "50.00", "500"}));
    // With a size of 0 the share has to come out as 0 and not as a division by zero.
    EXPECT_EQ(g->Rows(2), (QStringList{"f2", "D:\\Data\\f2.ndf", "0", "64", "MB", "UNLIMITED", "0.00", "0"}));
    // A list of eight null strings, which compare equal to empty cells.
    EXPECT_EQ(g->Rows(3), QStringList(8));
    // Header and rows hold a line of the grid's font.
    for (int r = 0; r < g->RowCount(); ++r)
        EXPECT_GE(g->RowHeights(r), g->fontMetrics().height() + 4) << r;
    // Filling the grid on load must not count as a change by the user.
    EXPECT_FALSE(w->Modified());
    // The catalogue view's query in the database, for this filegroup.
    const QStringList sent = sentByTheWindow();
    const auto files =
        std::find_if(sent.begin(), sent.end(), [](const QString &s) { return s.contains("master.sys.master_files"); });
    // Guards the dereference below when no such statement was sent.
    ASSERT_NE(files, sent.end());
    EXPECT_TRUE(files->contains("database_id = db_id(")) << files->toStdString();
    w->close();
}

TEST_F(TbsEditorTest, KeysAndEditsFollowTheGridRules)
{
    TfrmObject *form = logonTo(15);
    TfrmTBS *w = open(form, "FG1");
    ASSERT_TRUE(w);
    // The column numbers are taken from the window because they differ between the two editors:
    // the path is column 1 for a filegroup but column 0 for a file.
    struct Case
    {
        int col;
        bool refused;
    } cases[] = {{w->C_SIZE, true}, {w->C_NEXT, true}, {w->C_MAX, false}, {w->C_PATH, false}};
    for (const Case &c : cases) {
        // The handler judges a key by the current column, so that is set first. It takes the key
        // by reference and refuses it by making it null.
        w->grdFile->SetCol(c.col);
        QChar key = QLatin1Char('.');
        w->grdFileKeyPress(key);
        EXPECT_EQ(key.isNull(), c.refused) << c.col;
    }
    // A typed path in the entry row adds a further entry row; compile
    // writes the new file before the changed one.
    type(w, w->C_NAME, 3, "f3");
    type(w, w->C_PATH, 3, "E:\\x y\\f3.ndf");
    type(w, w->C_SIZE, 3, "10");
    // Row 3 has become a file, and the new blank row is row 4.
    EXPECT_EQ(w->grdFile->RowCount(), 5);
    // Row 1 was 100 with a growth of 10 % and a limit of 1000. The unit is typed along with the
    // number, as 64 would otherwise still be a percentage.
    type(w, w->C_SIZE, 1, "200");
    type(w, w->C_NEXT, 1, "64");
    type(w, w->C_UNINEXT, 1, "MB");
    type(w, w->C_MAX, 1, "UNLIMITED");
    EXPECT_TRUE(w->Modified());
    w->Compile();
    ASSERT_EQ(previews.size(), 1);
    // Sizes typed in MB are written in KB: 10 gives 10240, 200 gives 204800 and 64 gives 65536.
    // The new file has only the clauses for the cells that were filled, and the untouched f2 is
    // not written.
    EXPECT_EQ(previews[0], "ALTER DATABASE Sales\n"
                           "  ADD FILE (NAME = N'f3', FILENAME = N'E:\\x y\\f3.ndf', SIZE = 10240KB)\n"
                           "   TO FILEGROUP [FG1]\n"
                           "go\n"
                           "ALTER DATABASE Sales\n"
                           "MODIFY FILE (NAME = N'f1', SIZE = 204800KB, MAXSIZE = UNLIMITED, FILEGROWTH = 65536KB)\n"
                           "go");
    w->close();
}

TEST_F(TbsEditorTest, NewFilegroupWithoutFilesAsksThenWritesOnlyTheFilegroup)
{
    TfrmObject *form = logonTo(15);
    TfrmTBS *w = open(form, "");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "FILEGROUP - 新規");
    w->txtName->setText("typed");
    // Dropping the list down fills it with the databases and clears the typed name, while Sales
    // stays chosen. The name is therefore typed again below.
    w->cmbDatabase->OnDropDown();
    EXPECT_TRUE(w->txtName->text().isEmpty());
    EXPECT_GT(w->cmbDatabase->count(), 1);
    EXPECT_EQ(w->cmbDatabase->currentText(), "Sales");
    w->txtName->setText("FG 9");
    w->SetModified(true);
    // Has to be set before Compile, which asks whether to go on without a file; the fixture's
    // default is IDOK, not Yes.
    answer = IDYES;
    w->Compile();
    ASSERT_EQ(previews.size(), 1);
    // The name holds a space and so needs the brackets; FG9 in the next test is written without
    // them.
    EXPECT_EQ(previews[0], "ALTER DATABASE Sales\n  ADD FILEGROUP [FG 9]\ngo");
    EXPECT_TRUE(messages.join("|").contains("データファイルの入力がありません。"));
    // Execute did nothing and no batch counts as failed, so the window takes the run as a success
    // and now stands for the existing filegroup.
    EXPECT_EQ(w->windowTitle(), "FILEGROUP - Sales.FG 9 @ srv1.SalesDB");
    EXPECT_EQ(w->GetTaskCaption(), "FG 9");
    w->close();
}

TEST_F(TbsEditorTest, ANewFilegroupWhoseFileWasRefusedIsAlteredFromThen)
{
    TfrmObject *form = logonTo(15);
    // The first rule has no row, so the catalogue knows no file of FG9. NULL from filegroup_id
    // says that the filegroup does not exist yet, and the last rule makes the server refuse the
    // file with an error.
    rules(R"(
rule contains: FROM master.sys.master_files
  params: @P1 = N'FG9'
  result: name nvarchar(128), physical_name nvarchar(260), fg nvarchar(128), size int, growth int, max_size int, used int, state_desc nvarchar(60), is_percent_growth bit, islog int
rule contains: select filegroup_id(
  result: id int
  row: NULL
rule contains: ADD FILE
  error: 5149, 1, 16, 1, MODIFY FILE encountered operating system error 112(There is not enough space on the disk.)
)");
    TfrmTBS *w = open(form, "");
    ASSERT_TRUE(w);
    w->txtName->setText("FG9");
    // A new filegroup has no files, so row 1 is already the entry row.
    type(w, w->C_NAME, 1, "f9");
    type(w, w->C_PATH, 1, "D:\\Data\\f9.ndf");
    type(w, w->C_SIZE, 1, "10");
    EditorServices().FailedBatches = [] { return 0; };
    // FG9 was free when the run began; its ADD FILEGROUP went through.
    EditorServices().Execute = [this](TfrmObject *owner, const QStringList &sql) {
        // From here filegroup_id answers 5 in place of NULL. The change comes before the script is
        // sent, so a check made after the failure finds the filegroup.
        rules("rule contains: select filegroup_id(\n  result: id int\n  row: 5\n");
        owner->ExecuteSQL(sql, false);
    };
    // The server's error leaves Compile as an exception; the count of failed batches stays at 0
    // throughout.
    EXPECT_ANY_THROW(w->Compile());
    ASSERT_EQ(previews.size(), 1);
    EXPECT_TRUE(previews[0].contains("ADD FILEGROUP FG9")) << previews[0].toStdString();
    // The filegroup is there: the window alters it, with the file as typed.
    EXPECT_FALSE(w->IsNew());
    EXPECT_EQ(w->windowTitle(), "FILEGROUP - Sales.FG9 @ srv1.SalesDB");
    EXPECT_EQ(w->grdFile->Cells(w->C_NAME, 1), "f9");
    EXPECT_EQ(w->grdFile->Cells(w->C_SIZE, 1), "10");
    // Still changed, since the file has not been written; the second compile has to find it.
    EXPECT_TRUE(w->Modified());
    ASSERT_FALSE(messages.isEmpty());
    // What the user is shown last is the file's statement without the filegroup's, which is
    // already done.
    EXPECT_TRUE(messages.last().contains("NAME = N'f9'")) << messages.last().toStdString();
    EXPECT_FALSE(messages.last().contains("ADD FILEGROUP"));

    // The second 作成 adds the file alone.
    EditorServices().Execute = [](TfrmObject *, const QStringList &) {};
    // Execute is a no-op again, so this run ends without an exception and only its script matters.
    w->Compile();
    ASSERT_EQ(previews.size(), 2);
    EXPECT_TRUE(previews[1].contains("NAME = N'f9'")) << previews[1].toStdString();
    EXPECT_FALSE(previews[1].contains("ADD FILEGROUP")) << previews[1].toStdString();
    w->close();
}

TEST_F(TbsEditorTest, PrimaryOffersNoDelete)
{
    // Neither PRIMARY nor the primary data file (file 1, of any name) can
    // be removed; the other filegroups and files can.
    struct Case
    {
        int version;
        const char *name;
        int kind;
        bool removable;
    } cases[] = {{15, "PRIMARY", 69, false}, {15, "FG1", 69, true},  {15, "main", 71, false},
                 {15, "f1", 71, true},       {8, "main", 71, false}, {8, "f1", 71, true}};
    for (const Case &c : cases) {
        // Names the round in a failure, as all six share the same lines.
        SCOPED_TRACE(testing::Message() << c.version << " " << c.name);
        TfrmObject *form = logonTo(c.version);
        // Two rules for the same file, because the catalogue differs by version: master_files for
        // 15 and sysfiles for 8. The file is called main and not PRIMARY, so only its file_id of
        // 1, the last value, marks it as the primary data file.
        rules(R"(
rule contains: FROM master.sys.master_files
  params: @P1 = N'main'
  result: name nvarchar(128), physical_name nvarchar(260), fg nvarchar(128), size int, growth int, max_size int, used int, state_desc nvarchar(60), is_percent_growth bit, islog int, file_id int
  row: N'main', N'D:\Data\Sales.mdf', N'PRIMARY', 12800, 10, -1, 6400, N'ONLINE', 1, 0, 1
rule contains: FROM sysfiles
  params: @P1 = N'main'
  result: name nvarchar(128), filename nvarchar(260), fg nvarchar(128), size int, growth int, maxsize int, used int, state nvarchar(10), is_percent_growth int, islog int, file_id smallint
  row: N'main', N'D:\Data\Sales.mdf', N'PRIMARY', 12800, 10, -1, 6400, N'ONLINE', 1, 0, 1
)");
        TfrmTBS *w = open(form, QString::fromUtf8(c.name), c.kind);
        ASSERT_TRUE(w);
        bool asked = false;
        // The answer No ends the deletion after the question, so asked shows how far the handler
        // got without anything being removed.
        w->AskDelete = [&asked](bool *) {
            asked = true;
            return IDNO;
        };
        // Asks for the enabled states to be worked out now instead of waiting for the application
        // to be idle.
        w->actlst->UpdateActions();
        EXPECT_EQ(w->actDelete->isEnabled(), c.removable);
        // Called directly, past the disabled action, so the handler's own refusal is tested as
        // well: it must not even ask.
        w->actDeleteExecute();
        EXPECT_EQ(asked, c.removable);
        w->close();
        // Lets the closed window finish before its connection goes, and the connection before the
        // next round logs on.
        processEvents();
        form->close();
        processEvents();
    }
}

TEST_F(TbsEditorTest, Version8AltersOnePropertyPerStatement)
{
    TfrmObject *form = logonTo(8);
    TfrmTBS *w = open(form, "f1", 71);
    ASSERT_TRUE(w);
    // The file editor has no name column but shows the file's kind and filegroup, hence nine
    // columns against eight.
    EXPECT_EQ(w->grdFile->ColCount(), 9);
    EXPECT_EQ(w->grdFile->Rows(1),
              (QStringList{"D:\\Data\\f1.ndf", "データ", "FG1", "100", "10", "%", "1000", "50.00", "500"}));
    type(w, w->C_SIZE, 1, "150");
    type(w, w->C_NEXT, 1, "20");
    w->Compile();
    ASSERT_EQ(previews.size(), 1);
    // Only size and growth were typed, yet the limit is written too, from its loaded value: 1000 ×
    // 1024 = 1024000KB. The size is 150 × 1024 = 153600KB, and the growth keeps its loaded unit,
    // %.
    EXPECT_EQ(previews[0], "ALTER DATABASE Sales\nMODIFY FILE (NAME = N'f1', SIZE = 153600KB)\ngo\n"
                           "ALTER DATABASE Sales\nMODIFY FILE (NAME = N'f1', MAXSIZE = 1024000KB)\ngo\n"
                           "ALTER DATABASE Sales\nMODIFY FILE (NAME = N'f1', FILEGROWTH = 20%)\ngo");
    w->close();
}

TEST_F(TbsEditorTest, ContentsListAndDropsInTheWindowsDatabase)
{
    // Both versions go through the same steps, since the catalogue query and the index drop are
    // worded differently for each.
    for (int version : {8, 15}) {
        TfrmObject *form = logonTo(version);
        TfrmTBS *w = open(form, "FG1");
        ASSERT_TRUE(w);
        w->pagObject->setCurrentWidget(w->tabContents);
        processEvents();
        TzkListView *l = w->lstObject;
        ASSERT_EQ(l->ItemCount(), 5) << version;
        // Each row keeps its own kind and sub-items across the changes of
        // kind and parent between the rows.
        QStringList rows;
        for (int i = 0; i < l->ItemCount(); ++i) {
            const TzkListItem &item = l->Item(i);
            rows << QStringLiteral("%1 %2 %3").arg(item.Caption).arg(item.ImageIndex).arg(item.SubItems.join('|'));
        }
        // Sorted, so the order in the list does not matter. Capitals come before small letters,
        // which puts MY TABLE and PK_t ahead of ix_bad.
        rows.sort();
        EXPECT_EQ(rows,
                  (QStringList{"MY TABLE 45 dbo|TABLE|", "PK_t 66 dbo|CONSTRAINT|MY TABLE",
                               "ix_bad 46 dbo|INDEX|MY TABLE", "ix_t 46 dbo|INDEX|MY TABLE", "v_sales 47 dbo|VIEW|"}))
            << version;
        const QStringList sent = sentByTheWindow();
        const auto q = std::find_if(sent.begin(), sent.end(), [](const QString &s) { return s.contains("UNION ALL"); });
        ASSERT_NE(q, sent.end());
        // Version 8 takes the owner's name from the object's uid; later versions take the schema's
        // name. Each check also makes sure that the other form is absent.
        EXPECT_EQ(q->contains("user_name(obj.uid)"), version == 8);
        EXPECT_EQ(q->contains("schema_name"), version != 8);

        // All selected, errors passed over: the index that fails stays, the
        // view is not dropped here and stays as well.
        zkOption.DelErr = true;
        for (int i = 0; i < l->ItemCount(); ++i)
            l->SetSelected(i, true);
        QStringList boxes;
        // Answers the given number of boxes one after another. WhenModal serves one box, so each
        // answer arms the next with one fewer. left is captured by value because this call has
        // returned by the time the box opens; the rest is held by reference and has to outlive the
        // boxes.
        std::function<void(int)> answerBoxes = [&](int left) {
            if (left == 0)
                return;
            WhenModal([&, left](QWidget *box) {
                if (auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
                    boxes << label->text();
                // A question has a Yes button; a box without one is a plain notice and gets OK.
                QPushButton *yes = box->findChild<QPushButton *>(QStringLiteral("Yes"));
                (yes ? yes : box->findChild<QPushButton *>(QStringLiteral("OK")))->click();
                answerBoxes(left - 1);
            });
        };
        answerBoxes(2);
        // The statements from loading the page must not be taken for those of the deletion.
        script->ClearLog();
        w->popDelClick();
        processEvents();
        // Each drop right after the switch to the window's database (the
        // layer sends a leading use line as a batch of its own).
        QStringList drops;
        const QStringList sentNow = sentByTheWindow();
        for (qsizetype i = 0; i < sentNow.size(); ++i) {
            if (!sentNow[i].contains("DROP"))
                continue;
            drops << sentNow[i];
            // Accepts the use line either at the head of the same text or as the batch just
            // before, hence the loop by index.
            EXPECT_TRUE(sentNow[i].startsWith("use [Sales]\r\n")
                        || (i > 0 && sentNow[i - 1].trimmed() == "use [Sales]"))
                << sentNow[i].toStdString();
        }
        // At least three, because the attempt on ix_bad may be logged as well as the drops that
        // succeed.
        ASSERT_GE(drops.size(), 3) << version;
        EXPECT_TRUE(drops.join("\n").contains("DROP TABLE [dbo].[MY TABLE]"));
        EXPECT_TRUE(drops.join("\n").contains("ALTER TABLE [dbo].[MY TABLE] DROP CONSTRAINT [PK_t]"));
        // Version 8 names the index as part of its table, later versions with ON.
        EXPECT_TRUE(drops.join("\n").contains(version == 8 ? "DROP INDEX [dbo].[MY TABLE].[ix_t]"
                                                           : "DROP INDEX [ix_t] ON [dbo].[MY TABLE]"));
        QStringList left;
        // The star marks a row that is still selected, so this checks both which rows stay and
        // that they keep their selection.
        for (int i = 0; i < l->ItemCount(); ++i)
            left << l->Item(i).Caption + (l->IsSelected(i) ? "*" : "");
        EXPECT_EQ(left, (QStringList{"ix_bad*", "v_sales*"}));
        // The two leftovers are reported by different ways: the view through the Message service,
        // the failed index in a real box.
        EXPECT_TRUE(messages.join("|").contains("dbo.v_sales")) << messages.join("|").toStdString();
        EXPECT_TRUE(boxes.join("|").contains("ix_bad")) << boxes.join("|").toStdString();
        // messages lives as long as the test. Left full, it would let version 15 pass on the text
        // from version 8.
        messages.clear();
        w->SetModified(false);
        w->close();
        form->close();
        processEvents();
    }
}

TEST_F(TbsEditorTest, DeleteRemovesFilesThenTheFilegroup)
{
    TfrmObject *form = logonTo(15);
    TfrmTBS *w = open(form, "FG1");
    ASSERT_TRUE(w);
    // The return value answers the question itself, and the flag says that the filegroup is to go
    // along with its files.
    w->AskDelete = [](bool *withFileGroup) {
        *withFileGroup = true;
        return IDYES;
    };
    script->ClearLog();
    w->actDeleteExecute();
    processEvents();
    // Joined into one text, so that the order of two statements can be read from their positions.
    const QString all = sentByTheWindow().join("\n");
    EXPECT_TRUE(all.contains("use master")) << all.toStdString();
    const qsizetype f2 = all.indexOf("alter database Sales remove file f2");
    const qsizetype group = all.indexOf("alter database Sales remove filegroup FG1");
    EXPECT_GE(f2, 0);
    // SQL Server refuses to remove a filegroup that still holds files, so the files go first. A
    // missing statement gives -1, which fails here or in the check above.
    EXPECT_GT(group, f2);
    EXPECT_TRUE(messages.contains("オブジェクトが削除されました。"));
}

} // namespace

namespace {

// The demo catalogue alone: what `./zk demo` shows.
class TbsDemoTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        zkOption.UseLowerName = false;
        RegisterTbsWindow();
    }
    // With ZK_SHOT_DIR set, the pages as pictures to look at.
    void shoot(TfrmTBS *w, const QString &name)
    {
        const QString dir = qEnvironmentVariable("ZK_SHOT_DIR");
        if (dir.isEmpty())
            return;
        // The same size for each picture, set on the parent of the editor.
        w->parentWidget()->resize(900, 360);
        for (int i = 0; i < w->pagObject->count(); ++i) {
            // A hidden page, such as the contents page of a file, is skipped; the others keep
            // their own number in the file name.
            if (!w->pagObject->isTabVisible(i))
                continue;
            w->pagObject->setCurrentIndex(i);
            processEvents();
            w->grab().save(QStringLiteral("%1/%2_%3.png").arg(dir, name).arg(i));
        }
    }
};

TEST_F(TbsDemoTest, PrimaryOfSalesDBWithItsContentsAndScripts)
{
    TfrmObject *form = logon();
    TfrmTBS *w = nullptr;
    // A rule missing from the catalogue can make the opening throw. The handler then prints what
    // was sent, and the null w ends the test just below.
    try {
        w = TfrmObjectEditor::Open<TfrmTBS>(
            form, "SalesDB", QString(), "PRIMARY", [](TfrmTBS &) {}, 69);
    } catch (...) {
        ADD_FAILURE() << sentByTheWindow().join("\n---\n").toStdString();
    }
    ASSERT_TRUE(w);
    EXPECT_EQ(w->grdFile->Rows(1),
              (QStringList{"SalesDB", "D:\\SQLData\\SalesDB.mdf", "200", "64", "MB", "UNLIMITED", "50.00", "250"}));
    EXPECT_EQ(w->grdFile->Cells(w->C_NEXT, 2), "10");
    EXPECT_EQ(w->grdFile->Cells(w->C_UNINEXT, 2), "%");
    w->pagObject->setCurrentWidget(w->tabContents);
    processEvents();
    EXPECT_EQ(w->lstObject->ItemCount(), 4);
    w->pagObject->setCurrentWidget(w->tabSource);
    processEvents();
    // PRIMARY is a reserved word in T-SQL and has to stand in brackets.
    EXPECT_TRUE(w->fraMemo->txtSQL->Lines()->GetTextStr().contains("ADD FILEGROUP [PRIMARY]"));
    shoot(w, "tbs_fg");
    w->close();

    TfrmTBS *f = TfrmObjectEditor::Open<TfrmTBS>(
        form, "SalesDB", QString(), "SalesDB_2", [](TfrmTBS &) {}, 71);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->windowTitle(), "FILE - SalesDB.SalesDB_2 @ srv1.SalesDB");
    EXPECT_FALSE(f->pagObject->isTabVisible(f->pagObject->indexOf(f->tabContents)));
    // A heading and the one file: unlike the filegroup editor, this one has no blank entry row.
    EXPECT_EQ(f->grdFile->RowCount(), 2);
    EXPECT_EQ(f->grdFile->Cells(f->C_PATH, 1), "D:\\SQLData\\SalesDB_2.ndf");
    f->actlst->UpdateActions();
    EXPECT_TRUE(f->actDelete->isEnabled());
    shoot(f, "tbs_file");
    f->close();

    // The primary data file offers no delete.
    TfrmTBS *p = TfrmObjectEditor::Open<TfrmTBS>(
        form, "SalesDB", QString(), "SalesDB", [](TfrmTBS &) {}, 71);
    ASSERT_TRUE(p);
    // The file has the same name as its database, so the path shows that the right object was
    // opened.
    EXPECT_EQ(p->grdFile->Cells(p->C_PATH, 1), "D:\\SQLData\\SalesDB.mdf");
    p->actlst->UpdateActions();
    EXPECT_FALSE(p->actDelete->isEnabled());
    p->close();

    // Script output: the drop lists the filegroup's files from the catalogue.
    TScriptRequest request;
    request.ObjectType = 69;
    request.Database = "SalesDB";
    request.ObjectName = "PRIMARY";
    TScriptOption options;
    options.Drop = true;
    options.Database = 0;
    TMemoryScriptSink sink;
    // The generator is looked up by the window's class name and called at once, so it has to be
    // registered by then. It works from the connection and the request and writes into the sink,
    // with no editor open.
    FindScriptGenerator("TfrmTBS")(form, request, options, sink);
    EXPECT_TRUE(sink.Text.contains("ALTER DATABASE SalesDB REMOVE FILE SalesDB_2")) << sink.Text.toStdString();
    EXPECT_TRUE(sink.Text.contains("ALTER DATABASE SalesDB REMOVE FILEGROUP [PRIMARY]")) << sink.Text.toStdString();
}

} // namespace

namespace {

TEST_F(TbsEditorTest, ColumnWidthsAreKeptByTheirDesignedColumn)
{
    TfrmObject *form = logonTo(15);
    TfrmTBS *f = open(form, "f1", 71);
    ASSERT_TRUE(f);
    f->grdFile->SetColWidths(f->C_PATH, 333); // the file editor's first column
    f->grdFile->SetColWidths(f->C_PER, 111);
    f->close();
    // The widths are read back only after the close has been fully dealt with.
    processEvents();
    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(ZK_REG_ROOT + QStringLiteral("\\GUI\\TBS")));
    // The numbers count from 0 with the name column included. The file editor lacks that column,
    // so its path, column 0 on screen, is kept as COL1, and its last column, 8, as COL9. A value
    // that was not stored would read as 0 and fail.
    EXPECT_EQ(reg.GetInteger("COL1", 0), 333);
    EXPECT_EQ(reg.GetInteger("COL9", 0), 111);
    EXPECT_EQ(reg.GetInteger("COL3", 0), 120); // the filegroup column, the file editor's third
}

} // namespace
