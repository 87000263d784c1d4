/*
 * Drives the database editor, Tfrmdb, against a scripted server from loading through compiling to
 * deleting, and checks the query and option texts on their own. A test loads its rules before
 * logging on, opens the window, changes controls or grid cells, and reads the outcome from the
 * grids, the messages or the scripts. Preview, Execute, SaveBefore, SaveAfter and Message are
 * shared hooks in EditorServices, which the tests replace and the fixture puts back. Grid cells
 * are addressed by column first, and row 0 is the heading. File sizes are shown in MB, while the
 * hidden growth columns hold pages of 8 KB or a percentage.
 */
#include "admin/fdb.h"
#include "admin/fdb_rebase.h"
#include "admin/fdb_sql.h"
#include "controls/zkcomctrls.h"
#include "editors/rgrant.h"

#include "connection/testhelpers.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zksub_dialogs.h"
#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "core/zkoption.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

namespace {

// What script output asks the database generator for: the collation goes
// in the name.
TScriptRequest databaseScript(const QString &name)
{
    return ScriptCall(1, name, QStringLiteral("sa"), name, {}, {}, {}, false).Request;
}

// The database editor on the scripted backend with the Sales catalogue;
// a profile's rules (version, Azure) are loaded before the logon.
class DatabaseEditorTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        // The base class comes first because the script object used below belongs to it.
        ConnectionWindowTest::SetUp();
        QString error;
        ASSERT_TRUE(script->LoadFile(ZK_FIXTURES_DIR "/editors/database_sales.rules", &error)) << error.toStdString();
        saved = EditorServices();
        // Messages are collected instead of shown, so no dialog stops the run. The answer is a
        // plain OK; tests that are asked a yes or no question put in their own hook.
        EditorServices().Message = [this](const QString &text, int) {
            messages << text;
            return IDOK;
        };
        // The runs here are the tests' own: the count of an earlier test's run
        // window is no failure of theirs.
        EditorServices().FailedBatches = [] { return 0; };
    }
    void TearDown() override
    {
        // The hooks capture this test object and often its local variables, so they are put back
        // before the object goes away.
        EditorServices() = saved;
        ConnectionWindowTest::TearDown();
    }
    // A server of a major version; "Azure" for Azure SQL Database.
    TfrmObject *logonTo(const QString &profile)
    {
        // A profile is a major version or the word Azure: "15" becomes version 15.0.1000.0 with
        // the Developer edition, while Azure answers 12.0.2000.8 and the edition SQL Azure.
        const bool azure = profile == QLatin1String("Azure");
        const QString version = azure ? QStringLiteral("12.0.2000.8") : profile + QStringLiteral(".0.1000.0");
        const QString text = QStringLiteral("rule regex: (?i)^\\s*select serverproperty\\(N?'productversion'\\)\\s*$\n"
                                            "  result: v sql_variant\n  row: '%1'\n"
                                            "rule exact: select serverproperty('Edition')\n"
                                            "  result: e sql_variant\n  row: '%2'\n")
                                 .arg(version, azure ? QStringLiteral("SQL Azure") : QStringLiteral("Developer"));
        QString error;
        // An ASSERT cannot be used here, because it returns without a value and this function
        // returns the form.
        EXPECT_TRUE(script->LoadText(text, QStringLiteral("profile"), &error)) << error.toStdString();
        TfrmObject *form = logon();
        // The statements of the logon are dropped, so tests look at what the window sends.
        script->ClearLog();
        return form;
    }
    Tfrmdb *open(TfrmObject *form, const QString &name, const QString &owner = QStringLiteral("sa"))
    {
        // An empty name opens the editor for a new database. The owner is part of the caption and
        // so helps to tell windows apart.
        return TfrmObjectEditor::Open<Tfrmdb>(form, QString(), owner, name);
    }
    // With ZK_SHOT_DIR set, the window's pages as pictures to look at.
    void shoot(Tfrmdb *w, const QString &name)
    {
        // Without the variable the method leaves before it touches the pages, so a normal run is
        // not affected by the resizing and page changes below.
        const QString dir = qEnvironmentVariable("ZK_SHOT_DIR");
        if (dir.isEmpty())
            return;
        w->parentWidget()->resize(760, 640);
        for (int i = 0; i < w->pagObject->count(); ++i) {
            if (!w->pagObject->isTabVisible(i))
                continue;
            w->pagObject->setCurrentIndex(i);
            processEvents();
            w->grab().save(QStringLiteral("%1/%2_%3.png").arg(dir, name).arg(i));
        }
    }

    TEditorServices saved;
    QStringList messages;
};

TEST_F(DatabaseEditorTest, SalesLoadsFilesAndFilegroups)
{
    TfrmObject *form = logonTo("15");
    Tfrmdb *w = open(form, "Sales");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("データベース - sa.Sales @ srv1.SalesDB"));
    TzkStringGrid *f = w->grdFile;
    EXPECT_EQ(f->RowCount(), 5);
    // The last three cells are the growth, its unit and the limit. Here 128 pages with unit 1 mean
    // growth by 1 MB, and -1 means no limit. Unit 2 would make the growth a percentage.
    EXPECT_EQ(f->Rows(1),
              (QStringList{"Sales", "データ", "PRIMARY", "100", "C:\\SQL\\DATA\\", "Sales.mdf", "128", "1", "-1"}));
    // 100 pages of 8 KB are 800 KB, or 0.78125 MB. The fraction is shown in full, so a small file
    // does not change size by being displayed.
    EXPECT_EQ(f->Cells(3, 2), "0.78125");
    // A log file belongs to no filegroup, so the cell holds a fixed text instead of a group name.
    EXPECT_EQ(f->Cells(2, 3), "適用なし");
    EXPECT_EQ(f->Cells(1, 3), "ログ");
    // The last row is the empty entry row, where a new file is typed.
    EXPECT_EQ(f->Rows(4), QStringList(9));
    // These three columns have no width. They carry the growth values that the panel beside the
    // grid shows and stores.
    EXPECT_EQ(f->ColWidths(6) + f->ColWidths(7) + f->ColWidths(8), 0);

    TzkStringGrid *g = w->grdFileGroup;
    EXPECT_EQ(g->RowCount(), 5);
    // Column 2 is the read-only mark and column 3 the mark of the default filegroup.
    EXPECT_EQ(g->Rows(1), (QStringList{"PRIMARY", "1", "0", "1"}));
    EXPECT_EQ(g->Rows(3), (QStringList{"FG2", "0", "1", "0"}));
    EXPECT_TRUE(g->Checked(2, 3));
    EXPECT_FALSE(g->Checked(3, 3));
    // Counts the filegroups loaded from the server: three, while the grid has five rows with its
    // heading and entry row.
    EXPECT_EQ(w->G_FGrpRowCnt, 3);
    EXPECT_EQ(w->cmbSyogo->currentText(), "Japanese_CI_AS");
    EXPECT_EQ(w->G_RootDir, "C:\\Program Files\\Microsoft SQL Server\\MSSQL15.MSSQLSERVER\\MSSQL");
    // Filling the grids and controls must not count as an edit, or the window would ask about
    // changes that nobody made.
    EXPECT_FALSE(w->Modified());
    EXPECT_FALSE(w->grdFile->IsChanged());
    // Its menu stands in the main window's menu bar while it is active.
    processEvents();
    ASSERT_TRUE(main->ChildMenu());
    EXPECT_EQ(main->ChildMenu()->title(), QStringLiteral("データベース(&O)"));

    // The use line and the file select go as one batch, the filegroups after it.
    const QStringList sent = sentByTheWindow();
    // The files have to be read in the right database, so the use line must stand at the head of
    // the same batch. The brackets are optional because names may be written bare.
    const QRegularExpression useAndFiles("^use \\[?Sales\\]?\\r\\nselect  fileid");
    qsizetype files = 0;
    // The loop stops at the list's end when nothing matches. The assertions after it keep the
    // index valid before it is used.
    while (files < sent.size() && !useAndFiles.match(sent[files]).hasMatch())
        ++files;
    ASSERT_LT(files, sent.size()) << sent.join("\n---\n").toStdString();
    ASSERT_LT(files + 1, sent.size());
    EXPECT_TRUE(sent[files + 1].startsWith("select  gp.groupid"));
}

// ShowFileGrowth copies a row's hidden cells into the panel. Opening shows row 1 by itself, and
// the other rows are asked for here.
TEST_F(DatabaseEditorTest, GrowthShownPerRow)
{
    Tfrmdb *w = open(logonTo("15"), "Sales");
    // Row 1: 128 pages, unlimited.
    EXPECT_TRUE(w->chkAutoExt->isChecked());
    EXPECT_TRUE(w->radExtMb->isChecked());
    // The cell holds 128 pages, and 128 times 8 KB is the 1 MB shown here.
    EXPECT_EQ(w->txtMbSize->text(), "1");
    EXPECT_FALSE(w->txtPersentSize->isEnabled());
    EXPECT_TRUE(w->radMaxUnlimited->isChecked());
    // With no limit the field is emptied and closed, so the stored -1 never shows up as a number.
    EXPECT_TRUE(w->txtMaxsize->text().isEmpty());
    EXPECT_FALSE(w->txtMaxsize->isEnabled());
    // Row 2: 10 percent, limited to 200 MB.
    w->ShowFileGrowth(2);
    EXPECT_TRUE(w->radExtPercent->isChecked());
    // A percentage is shown as it is stored, without conversion from pages.
    EXPECT_EQ(w->txtPersentSize->text(), "10");
    EXPECT_FALSE(w->txtMbSize->isEnabled());
    EXPECT_TRUE(w->radMaxLimited->isChecked());
    EXPECT_EQ(w->txtMaxsize->text(), "200");
    // Row 3: no growth.
    w->ShowFileGrowth(3);
    EXPECT_FALSE(w->chkAutoExt->isChecked());
    // Without growth the whole panel is closed, since its settings would have no effect.
    EXPECT_FALSE(w->pnlAutoExt->isEnabled());
}

TEST_F(DatabaseEditorTest, MbEditExit)
{
    Tfrmdb *w = open(logonTo("15"), "Sales");
    w->activateWindow();
    processEvents();
    // The panel writes to the current row, so the row is chosen before a value is typed.
    w->grdFile->SetRow(1);
    w->txtMbSize->setText("0");
    w->txtMbSize->setFocus();
    // A growth of 0 is refused with a message and EAbort, and the focus stays in the field. The
    // cell keeps its 128 because the check comes before the store.
    EXPECT_THROW(w->txtMbSizeExit(), EAbort);
    EXPECT_EQ(messages, QStringList{"値を入力してください。"});
    EXPECT_EQ(QApplication::focusWidget(), w->txtMbSize);
    EXPECT_EQ(w->grdFile->Cells(6, 1), "128");

    messages.clear();
    w->txtPersentSize->setText("");
    w->txtPersentSizeExit(); // warns without the abort
    EXPECT_EQ(messages, QStringList{"値を入力してください。"});

    w->txtMbSize->setText("2");
    w->txtMbSizeExit();
    // 2 MB are 256 pages. The unit and the limit beside it stay as they were.
    EXPECT_EQ(w->grdFile->Cells(6, 1), "256");
    EXPECT_EQ(w->grdFile->Cells(7, 1), "1");
    EXPECT_EQ(w->grdFile->Cells(8, 1), "-1");
    w->chkAutoExt->setChecked(false);
    // Turning growth off stores 0 as the growth but leaves unit and limit alone, so the file's
    // limit is not lost.
    w->StoreFileGrowth(1);
    EXPECT_EQ(w->grdFile->Rows(1).mid(6), (QStringList{"0", "1", "-1"}));
}

// Showing a row converts pages to MB, and storing it converts back. The round trip must give the
// same cells; otherwise, merely looking at a row would make the next compile alter that file.
TEST_F(DatabaseEditorTest, TheGrowthPanelStoresEachRowAsItWasShown)
{
    // Sales with a file growing by 100 pages (0.78125 MB) up to 100 pages.
    rules(R"(
rule regex: ^\s*select\s+fileid
  result: fileid smallint, group_name nvarchar(128), size int, maxsize int, growth int, persentgrowth int, name nchar(128), filename nchar(260), filekind int
  row: 1, N'PRIMARY', 12800, -1, 128, 1, N'Sales', N'C:\SQL\DATA\Sales.mdf', 0
  row: 3, N'FG1', 100, 25600, 10, 2, N'Sales_fg1', N'C:\SQL\DATA\Sales_fg1.ndf', 0
  row: 2, NULL, 1024, 268435456, 0, 1, N'Sales_log', N'C:\SQL\LOG\Sales_log.ldf', 1
  row: 4, N'PRIMARY', 128, 100, 100, 1, N'Sales_2', N'C:\SQL\DATA\Sales_2.ndf', 0
)");
    zkOption.UseLowerName = false;
    Tfrmdb *w = open(logonTo("15"), "Sales");
    TzkStringGrid *f = w->grdFile;
    // Every row shown, then stored as 作成 and leaving the panel store it:
    // none changes, the log file without growth keeps its limit.
    for (const int row : {2, 3, 4, 1, 3}) {
        SCOPED_TRACE(row);
        f->SetRow(row);
        w->StoreFileGrowth(row);
        // IsChanged covers the whole grid against its loaded state, so a rounding slip or a value
        // left over from the previously shown row fails at once.
        EXPECT_FALSE(f->IsChanged()) << f->Rows(row).join('|').toStdString();
    }
    // The log row shows its own limit and no growth of the row before it.
    f->SetRow(2);
    f->SetRow(3);
    EXPECT_FALSE(w->chkAutoExt->isChecked());
    // Row 2 has just shown 10 percent. If the field were not cleared, that number could be stored
    // for the log file.
    EXPECT_EQ(w->txtPersentSize->text(), "");
    EXPECT_TRUE(w->radMaxLimited->isChecked());
    // The limit of 268435456 pages divided by 128 pages per MB gives 2097152 MB, which is 2 TB.
    EXPECT_EQ(w->txtMaxsize->text(), "2097152");

    // A removed row's growth does not pass to the row that takes its place.
    w->pagObject->setCurrentWidget(w->tabDefine);
    f->SetRow(2);
    w->btnColDeleteClick();
    // The log file has moved up from row 3 into the removed file's place, while the panel may
    // still hold the removed file's settings.
    ASSERT_EQ(f->Cells(0, 2), "Sales_log");
    w->StoreFileGrowth(f->Row());
    EXPECT_EQ(f->Rows(2).mid(6), (QStringList{"0", "1", "268435456"}));
    QStringList script;
    w->BuildAlterScript(script);
    // One statement is the whole expectation. A growth passed on to the wrong row would bring a
    // further statement for the log file.
    EXPECT_EQ(ScriptStatements(script), QStringList{"ALTER DATABASE Sales  REMOVE FILE Sales_fg1"});
}

// A name the catalogue does not know ends the opening in EAbort after the message, and no
// half-loaded window remains in the main window.
TEST_F(DatabaseEditorTest, MissingDatabaseShowsTheMessageAndNoWindow)
{
    TfrmObject *form = logonTo("15");
    EXPECT_THROW(open(form, "Gone"), EAbort);
    processEvents();
    EXPECT_EQ(messages, QStringList{"定義情報を読み込めませんでした。"});
    EXPECT_TRUE(main->findChildren<Tfrmdb *>().isEmpty());
}

TEST_F(DatabaseEditorTest, SecondWindowOfTheSameCaptionIsRefused)
{
    TfrmObject *form = logonTo("15");
    open(form, "Sales");
    EXPECT_THROW(open(form, "Sales"), EAbort);
    // Pending events are handled before counting, so the number shows what remains after the
    // refusal.
    processEvents();
    EXPECT_EQ(main->findChildren<Tfrmdb *>().size(), 1);
    open(form, "Sales", "tanaka"); // another owner is another caption
    EXPECT_EQ(main->findChildren<Tfrmdb *>().size(), 2);
}

// A collation that the list does not offer selects entry 0, so the box is never left without a
// selection.
TEST_F(DatabaseEditorTest, CollationOutsideTheListSelectsTheFirst)
{
    rules("rule contains: from master.dbo.sysdatabases where name =\n"
          "  params: N'Sales'$\n  result: c sql_variant\n  row: 'Greek_CI_AS'\n");
    Tfrmdb *w = open(logonTo("15"), "Sales");
    EXPECT_EQ(w->cmbSyogo->currentIndex(), 0);
}

TEST_F(DatabaseEditorTest, NewDatabaseDefaults)
{
    // The instance's root folder comes from the registry. A root with forward slashes gives a
    // default data folder with forward slashes, as row 1 shows.
    rules("rule contains: xp_instance_regread\n  result: '' nvarchar(512)\n  row: N'/var/opt/mssql'\n");
    Tfrmdb *w = open(logonTo("11"), "", "");
    EXPECT_TRUE(w->IsNew());
    EXPECT_EQ(w->grdFile->Rows(1),
              (QStringList{"", "データ", "PRIMARY", "", "/var/opt/mssql/DATA/", "", "128", "1", "-1"}));
    // The log's name is the database name plus "_log". The database has no name yet, so only the
    // ending is there.
    EXPECT_EQ(w->grdFile->Rows(2).mid(0, 3), (QStringList{"_log", "ログ", "適用なし"}));
    EXPECT_EQ(w->grdFileGroup->Rows(1), (QStringList{"PRIMARY", "1", "-1", "1"}));
    EXPECT_EQ(w->G_FGrpRowCnt, 1);
    EXPECT_EQ(w->cmbSyogo->currentText(), "Japanese_XJIS_140_CI_AS");
    EXPECT_EQ(w->cmbUser->currentText(), "zkdemo");
    // Version 11 has 47 option rows, and the heading makes 48.
    EXPECT_EQ(w->grdSetting->RowCount(), 48);
    EXPECT_EQ(w->grdSetting->Cells(1, 15), "Japanese");
    EXPECT_EQ(w->grdSetting->Cells(1, 46), "1");
    // A new database starts at the level of its server, which for version 11 is 110.
    EXPECT_EQ(w->cmbGokan->currentText(), "SQL Server 2012 (110)");

    // The containment rows open with PARTIAL.
    for (int row = 12; row <= 16; ++row) {
        // Index 0 of the containment box is NONE. Under it the rows 12 to 16 have no meaning, so
        // they are grey and closed to editing.
        EXPECT_FALSE(w->OptionValueEditable(row)) << row;
        EXPECT_TRUE(w->OptionRowGrey(row)) << row;
    }
    w->cmbContainment->setCurrentIndex(1);
    for (int row = 12; row <= 16; ++row) {
        EXPECT_TRUE(w->OptionValueEditable(row)) << row;
        EXPECT_FALSE(w->OptionRowGrey(row)) << row;
    }
    EXPECT_FALSE(w->OptionValueEditable(1)); // heading
    EXPECT_FALSE(w->OptionValueEditable(7)); // broker id
    EXPECT_TRUE(w->OptionRowGrey(1));

    // Cross-database chaining is fixed for the system databases only.
    const int chaining = int(w->FOptionItems.indexOf("複数データベースの組合せ所有権有効")) + 1;
    // The comparison is exact in case: "master" closes the row, while "Master" a few lines below
    // counts as an ordinary name.
    w->txtName->setText("master");
    EXPECT_FALSE(w->OptionValueEditable(chaining));
    w->txtName->setText("Master");
    EXPECT_TRUE(w->OptionValueEditable(chaining));

    QStringList items;
    w->grdSettingGetPickListitems(1, 15, items);
    EXPECT_EQ(items, (QStringList{"English", "Japanese", "Simplified Chinese"}));
    // The list is emptied between the calls, so each expectation sees the entries of one row
    // alone.
    items.clear();
    w->grdSettingGetPickListitems(1, 47, items);
    EXPECT_EQ(items, (QStringList{"NONE", "TORN_PAGE_DETECTION", "CHECKSUM"}));
    items.clear();
    // A row with free text offers no list. The method then leaves the items empty and raises no
    // error.
    w->grdSettingGetPickListitems(1, 2, items);
    EXPECT_TRUE(items.isEmpty());
}

// A new database's changes dropped, by いいえ at a page change or はい to
// 取り消し, give back a new database's defaults: the window opens anew on the
// page asked for (the one shown), and nothing is sent.
TEST_F(DatabaseEditorTest, DroppedChangesOfANewDatabaseGiveBackItsDefaults)
{
    rules("rule contains: xp_instance_regread\n  result: '' nvarchar(512)\n  row: N'/var/opt/mssql'\n");
    // The window must be registered under its name before CreateRegisteredWindow can make it.
    RegisterAdminWindows();
    TfrmObject *form = logonTo("15");
    const auto editors = [this] { return main->findChildren<Tfrmdb *>(); };
    // The window is replaced during this test. The QPointer turns null with the old one, and the
    // new one is fetched from the main window again.
    QPointer<Tfrmdb> w = qobject_cast<Tfrmdb *>(CreateRegisteredWindow(QStringLiteral("Tfrmdb"), form, TOpenArgs{}));
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->IsNew());
    // The defaults are noted from the first window before anything is changed, and later windows
    // are compared with them.
    const QString compatibility = w->cmbGokan->currentText();
    const QStringList firstFile = w->grdFile->Rows(1);
    const int options = w->pagObject->indexOf(w->taboption);
    const auto change = [](Tfrmdb *e) {
        e->txtName->setText(QStringLiteral("FTest"));
        e->cmbGokan->setCurrentIndex(0);
        e->SetModified(true);
    };
    const auto expectDefaults = [&](Tfrmdb *e) {
        EXPECT_TRUE(e->IsNew());
        EXPECT_FALSE(e->Modified());
        EXPECT_EQ(e->txtName->text(), QString());
        EXPECT_EQ(e->cmbGokan->currentText(), compatibility);
        EXPECT_EQ(e->grdFile->Rows(1), firstFile);
    };
    change(w);
    // If the change had picked the default level again, the checks for restored defaults would
    // prove nothing.
    ASSERT_NE(w->cmbGokan->currentText(), compatibility);
    script->ClearLog();

    QStringList asked;
    // The first question asks whether to compile, and No drops the changes. The second asks
    // whether to cancel them all, and there Yes does the same.
    EditorServices().Message = [&](const QString &text, int) {
        asked << text;
        return asked.size() == 1 ? IDNO : IDYES;
    };
    QTabBar *bar = w->pagObject->tabBar();
    // The tab is clicked with the mouse, so the page change takes the same path as a user's.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(options).center());
    processEvents();
    EXPECT_EQ(asked, QStringList{"情報が変更されています。コンパイルしますか？"});
    EXPECT_FALSE(w) << "the window of the dropped changes is closed";
    ASSERT_EQ(editors().size(), 1);
    w = editors().first();
    expectDefaults(w);
    EXPECT_EQ(w->pagObject->currentIndex(), options);

    change(w);
    w->Reload();
    processEvents();
    EXPECT_EQ(asked.value(1), "全ての変更を取り消しますか？");
    EXPECT_FALSE(w);
    ASSERT_EQ(editors().size(), 1);
    w = editors().first();
    expectDefaults(w);
    EXPECT_EQ(w->pagObject->currentIndex(), options);
    // Both ways of dropping the changes must leave the server alone, so no CREATE may appear in
    // the log since it was cleared.
    EXPECT_TRUE(script->Statements().filter(QStringLiteral("CREATE DATABASE"), Qt::CaseInsensitive).isEmpty());
    w->Close();
    processEvents();
}

// The number of option rows grows with the version. Version 8 has no option grid and shows a box
// of check marks instead, and the containment choice appears from 11 on.
TEST_F(DatabaseEditorTest, OptionRowsByVersion)
{
    struct Case
    {
        const char *profile;
        int rows;
        bool grid;
        bool containment;
    };
    for (const Case &c : {Case{"8", 0, false, false}, Case{"9", 29, true, false}, Case{"10", 35, true, false},
                          Case{"11", 47, true, true}, Case{"15", 47, true, true}}) {
        SCOPED_TRACE(c.profile);
        Tfrmdb *w = open(logonTo(c.profile), "Sales");
        EXPECT_EQ(w->FOptionItems.size(), c.rows);
        EXPECT_EQ(!w->grdSetting->isHidden(), c.grid);
        EXPECT_EQ(!w->grpSetting->isHidden(), !c.grid);
        EXPECT_EQ(!w->cmbContainment->isHidden(), c.containment);
        if (c.grid) {
            EXPECT_EQ(w->FOptionValues.size(), c.rows);
            // One row more than there are options, for the heading. An option at list index n
            // therefore stands in grid row n + 1.
            EXPECT_EQ(w->grdSetting->RowCount(), c.rows + 1);
            EXPECT_EQ(w->cmbBkMode->currentIndex(), 2); // SIMPLE
            EXPECT_TRUE(w->chkFullTextIndex->isChecked());
        } else {
            EXPECT_TRUE(w->chkAutoUpdate->isChecked());
            EXPECT_FALSE(w->chkQuote->isChecked());
            shoot(w, "sales8");
        }
        // Deleted directly, so the next profile does not meet a window with the same caption.
        delete w;
    }
}

TEST_F(DatabaseEditorTest, ExistingDatabaseOptionValuesOn15)
{
    Tfrmdb *w = open(logonTo("15"), "Sales");
    // Options are looked up by caption because their position depends on the version. An unknown
    // caption gives index -1 and thus an empty text, so a misspelt caption looks like an empty
    // option.
    auto value = [w](const char *caption) {
        return w->FOptionValues.value(w->FOptionItems.indexOf(QString::fromUtf8(caption)));
    };
    EXPECT_EQ(value("FILESTREAM ディレクトリ名"), "sales_fs");
    EXPECT_EQ(value("VarDecimalストレージ形式有効"), "ON");
    EXPECT_EQ(value("ターゲットの復旧時間(秒)"), "60");
    EXPECT_EQ(value("パラメーター化"), "SIMPLE");
    // Loaded while NONE: the containment rows stay empty.
    EXPECT_EQ(value("既定の言語"), "");
    EXPECT_EQ(value("2桁表記の年の基準になる年"), "");
    // The box shows the database's own level, 140, and not the 150 that the server of version 15
    // would give a new one.
    EXPECT_EQ(w->cmbGokan->currentText(), "SQL Server 2017 (140)");
    EXPECT_TRUE(sentByTheWindow().contains("sp_db_vardecimal_storage_format N'Sales'"));
    shoot(w, "sales15");
}

TEST_F(DatabaseEditorTest, PartialContainmentReadsTheLanguageAlias)
{
    QFile f(ZK_FIXTURES_DIR "/editors/database_sales.rules");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(f.readAll());
    // Turns the containment value in the catalogue row from 0 to 1, which is PARTIAL. If the
    // fixture's text changes and nothing is replaced, the check of the box below fails.
    text.replace("'', '0', 2049", "'', '1', 2049");
    rules(text.toUtf8().constData());
    Tfrmdb *w = open(logonTo("15"), "Sales");
    EXPECT_EQ(w->cmbContainment->currentIndex(), 1);
    // With PARTIAL the containment rows are filled on loading, and the language appears by its
    // alias. With NONE they stay empty, as the previous test shows.
    EXPECT_EQ(w->grdSetting->Cells(1, 15), "Japanese");
    EXPECT_EQ(w->grdSetting->Cells(1, 12), "2049");
}

TEST_F(DatabaseEditorTest, Level80OnVersion16SelectsTheLevel80Item)
{
    QFile f(ZK_FIXTURES_DIR "/editors/database_sales.rules");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(f.readAll());
    // Changes two values in the same row: the recovery model from 3 to 1 and the level from 140 to
    // 80. The recovery box counts from 0, so model 1 is index 0, just as 3 (SIMPLE) is index 2
    // elsewhere.
    text.replace("'ON', 3, 140", "'ON', 1, 80");
    rules(text.toUtf8().constData());
    Tfrmdb *w = open(logonTo("16"), "Sales");
    EXPECT_EQ(w->cmbGokan->count(), 9);
    EXPECT_EQ(w->cmbGokan->currentText(), "SQL Server 2000 (80)");
    EXPECT_EQ(w->cmbBkMode->currentIndex(), 0);
}

TEST_F(DatabaseEditorTest, VersionOverrideKeepsEachSourceInItsPlace)
{
    ServerVersionOverride = 11;
    Tfrmdb *w = open(logonTo("15"), "Sales");
    // Entries and layout by the server (15), selection and rows by DBVer (11).
    EXPECT_EQ(w->cmbGokan->count(), 6);
    EXPECT_EQ(w->cmbGokan->currentIndex(), CompatibilityIndex(11, 140));
    EXPECT_EQ(w->cmbGokan->currentIndex(), 0);
    EXPECT_EQ(w->FOptionItems.size(), 47);
}

TEST_F(DatabaseEditorTest, AzureReadsNoFiles)
{
    // Two queries are answered: the collation of the connection's own database, and that of the
    // edited database, whose name is passed as a parameter.
    rules("rule exact: select databasepropertyex(N'SalesDB', 'collation')\n"
          "  result: c sql_variant\n  row: 'SQL_Latin1_General_CP1_CI_AS'\n"
          "rule exact: select collation_name from sys.databases where name = @P1\n"
          "  result: c nvarchar(128)\n  row: N'SQL_Latin1_General_CP1_CI_AS'\n");
    Tfrmdb *w = open(logonTo("Azure"), "Sales");
    EXPECT_TRUE(w->pnlAzure->isVisibleTo(w));
    EXPECT_FALSE(w->pnlAll->isVisibleTo(w));
    EXPECT_EQ(w->cmbSyogoAzure->currentText(), "SQL_Latin1_General_CP1_CI_AS");
    // No filegroups are read on Azure, so the count of loaded ones stays at zero.
    EXPECT_EQ(w->G_FGrpRowCnt, 0);
    // Each statement is looked at, because a single read of the file table or the registry would
    // already be wrong for this kind of server.
    for (const QString &s : sentByTheWindow()) {
        EXPECT_FALSE(s.contains("sysfiles")) << s.toStdString();
        EXPECT_FALSE(s.contains("xp_instance_regread")) << s.toStdString();
    }
}

// --- Compile, commands and handlers -----------------------------------------

TEST_F(DatabaseEditorTest, CompileRefusals)
{
    struct Case
    {
        const char *name;
        std::function<void(Tfrmdb *)> change;
        const char *message;
        int col; // the cell selected, -1: none
        int row;
    };
    const Case cases[] = {
        {"no name", [](Tfrmdb *w) { w->txtName->clear(); }, "名前を入力して下さい。", -1, 0},
        {"no log",
         [](Tfrmdb *w) {
             // Both rows are emptied, so only the data file of row 1 is left and the log is
             // missing.
             w->grdFile->SetRows(2, QStringList(9));
             w->grdFile->SetRows(3, QStringList(9));
         },
         "データファイル、ログファイルは最低1つずつ必要です。", -1, 0},
        {"no filegroup",
         [](Tfrmdb *w) {
             // A filegroup cell holding a single space counts as empty.
             w->grdFile->SetRows(3, {"Sales2", "データ", " ", "1", "C:\\D\\", "", "", "", ""});
         },
         "ファイルグループを指定して下さい。", 2, 3},
        {"no size", [](Tfrmdb *w) { w->grdFile->SetCells(3, 1, ""); }, "初期サイズを指定して下さい。", 3, 1},
        {"no path", [](Tfrmdb *w) { w->grdFile->SetCells(4, 2, ""); }, "パスを指定して下さい。", 4, 2},
    };
    TfrmObject *form = logonTo("15");
    bool previewed = false;
    // Returning false would stop a compile here, but the checks must refuse before the preview is
    // reached. The flag proves that they do.
    EditorServices().Preview = [&](QStringList &, const QString &, const QString &, const QString &) {
        previewed = true;
        return false;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tfrmdb *w = open(form, "", "");
        w->txtName->setText("Sales");
        // A new database starts without sizes. Filling both in leaves the fault made by the case
        // as the one thing to complain about.
        w->grdFile->SetCells(3, 1, "100");
        w->grdFile->SetCells(3, 2, "10");
        // The test leaves the file page on purpose. A refusal that points at a cell has to bring
        // that page back, or the user would not see the selected cell.
        w->pagObject->setCurrentWidget(w->tabFileGrp);
        c.change(w);
        messages.clear();
        EXPECT_THROW(w->Compile(), EAbort);
        EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)});
        if (c.col >= 0) {
            EXPECT_EQ(w->pagObject->currentWidget(), w->tabDefine);
            EXPECT_EQ(w->grdFile->Col(), c.col);
            EXPECT_EQ(w->grdFile->Row(), c.row);
        }
        if (QLatin1String(c.name) == QLatin1String("no log")) {
            EXPECT_EQ(w->grdFile->RowCount(), 2); // the empty rows went first
        }
        delete w;
    }
    EXPECT_FALSE(previewed);
}

// Follows one creation from the typed name to the reload. The order is checked twice: through the
// hooks, and through the statements in the server's log.
TEST_F(DatabaseEditorTest, NewDatabaseCompileRoad)
{
    // With this option a transaction is open on the connection. SQL Server does not allow CREATE
    // DATABASE inside one, so it has to be committed first and a new one begun afterwards.
    zkOption.AutoTran = true;
    zkOption.UseLowerName = false;
    TfrmObject *form = logonTo("15");
    Tfrmdb *w = open(form, "", "");
    // A new database has no name to show yet, whatever is typed.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("データベース - 新規"));
    EXPECT_EQ(w->GetTaskCaption(), QStringLiteral("新規"));
    w->txtName->setText("Sales");
    EXPECT_EQ(w->windowTitle(), QStringLiteral("データベース - 新規"));
    // Typing the database name carries it into the log file's name, where only "_log" stood
    // before.
    EXPECT_EQ(w->grdFile->Cells(0, 2), "Sales_log");
    w->grdFile->SetCells(3, 1, "100");
    w->grdFile->SetCells(3, 2, "10");
    w->cmbUser->setCurrentText("sa");
    QStringList events;
    QStringList previewed;
    EditorServices().Preview = [&](QStringList &sql, const QString &db, const QString &owner, const QString &name) {
        previewed = sql;
        events << "preview " + db + "|" + owner + "|" + name;
        return true;
    };
    // Sales is free until the run makes it.
    rules("rule contains: from master.dbo.sysdatabases where name =\n  params: N'Sales'$\n  result: c sql_variant\n");
    // The catalogue is switched to contain Sales as part of the run, so what the window asks
    // afterwards gets the answer a real server would give.
    EditorServices().Execute = [&](TfrmObject *owner, const QStringList &sql) {
        events << "execute";
        rules("rule contains: from master.dbo.sysdatabases where name =\n  params: N'Sales'$\n"
              "  result: c sql_variant\n  row: 'Japanese_CI_AS'\n");
        // The batches really go to the scripted server, which puts them in the log between the
        // commit and the new transaction.
        owner->ExecuteSQL(sql, false);
    };
    EditorServices().SaveBefore = [&](TfrmObject *, const QString &, const QString &, const QString &, int) {
        events << "before";
    };
    EditorServices().SaveAfter = [&](TfrmObject *, const QString &db, const QString &owner, const QString &name,
                                     int kind) {
        events << QString("after %1|%2|%3|%4").arg(db, owner, name).arg(kind);
    };
    // Lets the scripted server accept the statements of the script, none of which returns rows.
    rules("rule regex: (?s)^(CREATE DATABASE|EXEC|IF|ALTER DATABASE|USE )\n  rowcount: 0\n");
    script->ClearLog();
    w->Compile();
    // SaveBefore is missing because a new database has no earlier source to keep. The preview gets
    // an empty database name, while SaveAfter gets the created one.
    EXPECT_EQ(events, (QStringList{"preview |sa|Sales", "execute", "after Sales|sa|Sales|1"}));
    ASSERT_GE(previewed.size(), 5);
    EXPECT_EQ(
        previewed.mid(0, 5),
        (QStringList{"CREATE DATABASE Sales ON  PRIMARY ",
                     "( NAME = N'Sales', FILENAME = N'C:\\Program Files\\Microsoft SQL "
                     "Server\\MSSQL15.MSSQLSERVER\\MSSQL\\DATA\\Sales.mdf', SIZE = 102400KB, MAXSIZE = UNLIMITED, "
                     "FILEGROWTH = 1024KB) ",
                     " LOG ON",
                     "( NAME = N'Sales_log', FILENAME = N'C:\\Program Files\\Microsoft SQL "
                     "Server\\MSSQL15.MSSQLSERVER\\MSSQL\\DATA\\Sales_log.ldf', SIZE = 10240KB, MAXSIZE = "
                     "UNLIMITED, FILEGROWTH = 10%) ",
                     " COLLATE Japanese_XJIS_140_CI_AS"}));
    EXPECT_TRUE(previewed.contains("EXEC dbo.sp_dbcmptlevel @dbname=N'Sales', @new_cmptlevel=150"));
    EXPECT_FALSE(w->IsNew());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("データベース - sa.Sales @ srv1.SalesDB"));
    EXPECT_EQ(w->GetTaskCaption(), QStringLiteral("Sales"));
    // The created database is this window's: a second opening finds it.
    EXPECT_THROW(open(form, "Sales"), EAbort);
    EXPECT_EQ(main->findChildren<Tfrmdb *>().size(), 1);

    // Commit, the batches, the new transaction, then the reload.
    const QStringList log = script->LogLines();
    // Gives the first log line containing the text, or -1. Once the commit is known to be at 0 or
    // later, the chain of comparisons also proves that the later lines exist.
    auto at = [&log](const QString &what) {
        for (int i = 0; i < log.size(); ++i)
            if (log[i].contains(what))
                return i;
        return -1;
    };
    const int commit = at("COMMIT TRANSACTION");
    const int create = at("CREATE DATABASE Sales");
    const int begin = at("BEGIN TRAN");
    const int reload = at("select  fileid");
    EXPECT_GE(commit, 0) << log.join("\n").toStdString();
    EXPECT_LT(commit, create);
    EXPECT_LT(create, begin);
    EXPECT_LT(begin, reload) << log.join("\n").toStdString();
    // The connection's tree is rebuilt last.
    EXPECT_TRUE(log.mid(reload).join("\n").contains("SERVERPROPERTY(N'productversion')"))
        << log.mid(reload).join("\n").toStdString();
}

TEST_F(DatabaseEditorTest, FailedRunSavesNoSourceAndRestartsTheTransaction)
{
    zkOption.AutoTran = true;
    Tfrmdb *w = open(logonTo("15"), "Sales");
    // The owner is the one thing changed, so the script should consist of the statement for it.
    w->cmbUser->setCurrentText("bob");
    w->SetModified(true);
    QStringList events;
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };
    EditorServices().SaveBefore = [&](TfrmObject *, const QString &db, const QString &, const QString &, int) {
        events << "before " + db;
    };
    EditorServices().Execute = [&](TfrmObject *, const QStringList &sql) {
        events << sql.join("|");
        // EAbort stands for a run that was stopped. It has to travel through Compile to the
        // caller.
        throw EAbort();
    };
    EditorServices().SaveAfter = [&](TfrmObject *, const QString &, const QString &, const QString &, int) {
        events << "after";
    };
    script->ClearLog();
    EXPECT_THROW(w->Compile(), EAbort);
    // The earlier source of an existing database is saved before the run. The missing "after"
    // shows that a failed run records no new source.
    EXPECT_EQ(events, (QStringList{"before Sales",
                                   "USE [Sales]|go|EXEC dbo.sp_changedbowner @loginame = N'bob', @map = false |go"}));
    // The run works outside the automatic transaction, so a new one has to be started on the
    // failing path as well.
    EXPECT_TRUE(script->LogLines().join("\n").contains("BEGIN TRAN")) << script->LogLines().join("\n").toStdString();
    // The window stays marked as changed, so the user can correct something and compile again.
    EXPECT_TRUE(w->Modified());
}

// The Sales files after the run added Sales_2 (and nothing else).
const char kSalesWithSales2[] = R"(
rule regex: ^\s*select\s+fileid
  result: fileid smallint, group_name nvarchar(128), size int, maxsize int, growth int, persentgrowth int, name nchar(128), filename nchar(260), filekind int
  row: 1, N'PRIMARY', 12800, -1, 128, 1, N'Sales', N'C:\SQL\DATA\Sales.mdf', 0
  row: 3, N'FG1', 100, 25600, 10, 2, N'Sales_fg1', N'C:\SQL\DATA\Sales_fg1.ndf', 0
  row: 2, NULL, 1024, 268435456, 0, 1, N'Sales_log', N'C:\SQL\LOG\Sales_log.ldf', 1
  row: 4, N'FG1', 640, -1, 128, 1, N'Sales_2', N'D:\Data\Sales_2.ndf', 0
)";

TEST_F(DatabaseEditorTest, ARunStoppedAfterAnAddFileIsFinishedByTheNextCompile)
{
    zkOption.UseLowerName = false;
    Tfrmdb *w = open(logonTo("15"), "Sales");
    // Two new files of FG1 and the full recovery model (the server's is simple).
    TzkStringGrid *f = w->grdFile;
    // The last row is the empty entry row. The first new file goes into it, the second into the
    // row after it, and the row after that becomes the new entry row.
    const int entry = f->RowCount() - 1;
    f->SetRowCount(entry + 3);
    // The file name in column 5 is left empty. The script derives it from the logical name, and
    // after a reload the server's own name fills the cell.
    f->SetRows(entry, {"Sales_2", "データ", "FG1", "5", "D:\\Data\\", "", "128", "1", "-1"});
    f->SetRows(entry + 1, {"Sales_3", "データ", "FG1", "5", "D:\\Data\\", "", "128", "1", "-1"});
    f->SetRows(entry + 2, QStringList(9));
    w->cmbBkMode->setCurrentIndex(0);
    w->SetModified(true);
    QList<QStringList> runs;
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };
    EditorServices().FailedBatches = [] { return 0; };
    // Runs the script against the scripted server. When it stops, the catalogue is switched to one
    // that contains Sales_2, the part that succeeded, and the error goes on.
    EditorServices().Execute = [&](TfrmObject *owner, const QStringList &sql) {
        runs << ScriptStatements(sql);
        try {
            owner->ExecuteSQL(sql, false);
        } catch (...) {
            rules(kSalesWithSales2);
            throw;
        }
    };
    rules(R"(
rule contains: ADD FILE  ( NAME = N'Sales_3'
  error: 5149, 1, 16, 1, MODIFY FILE encountered operating system error 112(There is not enough space on the disk.)
rule regex: (?s)^(ALTER DATABASE|USE )
  rowcount: 0
)");
    // The server's error reaches the caller unchanged, even though the window has read the
    // database again in between.
    EXPECT_THROW(w->Compile(), EDBError);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].filter("ADD FILE").size(), 2);
    // What the server holds is what the window now compares with; what was
    // typed stays, and what did not go is named.
    EXPECT_FALSE(w->IsNew());
    // The filled file name shows that this row now comes from the server. Its 640 pages are the 5
    // MB that were typed.
    EXPECT_EQ(f->Rows(entry),
              (QStringList{"Sales_2", "データ", "FG1", "5", "D:\\Data\\", "Sales_2.ndf", "128", "1", "-1"}));
    EXPECT_EQ(f->Cells(0, entry + 1), "Sales_3");
    // Sales_3 was not created, so its row is still the typed one, with no file name.
    EXPECT_EQ(f->Cells(5, entry + 1), "");
    EXPECT_EQ(w->cmbBkMode->currentIndex(), 0);
    EXPECT_TRUE(w->Modified());
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().startsWith("エラーのため、次の変更は適用されていません。"))
        << messages.last().toStdString();
    EXPECT_TRUE(messages.last().contains("NAME = N'Sales_3'"));
    EXPECT_TRUE(messages.last().contains("ALTER DATABASE Sales SET RECOVERY FULL"));
    // A change that did reach the server must not be listed as missing.
    EXPECT_FALSE(messages.last().contains("NAME = N'Sales_2'"));

    // The second 作成 sends only what is missing.
    EditorServices().Execute = [&](TfrmObject *, const QStringList &sql) { runs << ScriptStatements(sql); };
    w->Compile();
    ASSERT_EQ(runs.size(), 2);
    // Sales_2 is no longer sent, because the window compares with what it read after the stop.
    // Sending it again would fail on a name that already exists.
    EXPECT_EQ(runs[1],
              (QStringList{"ALTER DATABASE Sales ADD FILE  ( NAME = N'Sales_3', FILENAME = "
                           "N'D:\\Data\\Sales_3.ndf', SIZE = 5120KB, MAXSIZE = UNLIMITED, FILEGROWTH = 1024KB) "
                           "TO FILEGROUP FG1",
                           "ALTER DATABASE Sales SET RECOVERY FULL"}));
}

TEST_F(DatabaseEditorTest, ANewDatabaseIsTheCreatedOneOnlyWhenItsNameWasFreeWhenTheRunBegan)
{
    // Whether Sales is there; the rule loaded last is asked first.
    const auto salesThere = [this](bool there) {
        // Both rules answer the same query, one with a row and one without. The parameter pattern
        // ends in $, so longer names such as SalesDB do not match.
        rules(there ? "rule contains: from master.dbo.sysdatabases where name =\n  params: N'Sales'$\n"
                      "  result: c sql_variant\n  row: 'Japanese_CI_AS'\n"
                    : "rule contains: from master.dbo.sysdatabases where name =\n  params: N'Sales'$\n"
                      "  result: c sql_variant\n");
    };
    const struct
    {
        const char *name;
        // The state afterwards is not enough to judge by. Sales also exists when CREATE was
        // refused because of the name, and then it is somebody else's database.
        bool before, after; // Sales there when the run began, when it stopped
        const char *said;   // empty: the window now alters the database
    } cases[] = {
        {"nothing created", false, false, "データベースは作成されていません。入力した値はそのままです。"},
        {"CREATE refused: the name was taken", true, true,
         "データベース「Sales」は既に存在するため、作成されていません。入力した値はそのままです。"},
        {"created, then stopped at a later statement or a lost link", false, true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Rules add up while a test runs, so each case gets a fresh server and fresh hooks by
        // running the fixture's steps by hand.
        TearDown();
        SetUp();
        messages.clear();
        Tfrmdb *w = open(logonTo("15"), "", "");
        w->txtName->setText("Sales");
        w->grdFile->SetCells(3, 1, "100");
        w->grdFile->SetCells(3, 2, "10");
        salesThere(c.before);
        EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) {
            return true;
        };
        EditorServices().Execute = [&](TfrmObject *, const QStringList &) {
            // Emptied inside the run, so the log holds only what the window asks after the stop.
            script->ClearLog();
            salesThere(c.after);
            throw EAbort();
        };
        EXPECT_THROW(w->Compile(), EAbort);
        // With no message at all, value(0) gives an empty text, which is what the third case
        // expects.
        EXPECT_EQ(messages.value(0), QString::fromUtf8(c.said));
        // The window stays new in exactly the cases that give a message.
        EXPECT_EQ(w->IsNew(), *c.said != '\0');
        if (w->IsNew()) {
            EXPECT_TRUE(w->txtName->isEnabled()) << "the name of a new database can be typed";
            EXPECT_EQ(w->windowTitle(), QStringLiteral("データベース - 新規"));
            EXPECT_EQ(w->grdFile->Cells(3, 1), "100");
            // The database of a taken name is not read: it is not this window's.
            EXPECT_TRUE(sentByTheWindow().filter("fileid").isEmpty()) << sentByTheWindow().join("\n").toStdString();
        } else {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("データベース - zkdemo.Sales @ srv1.SalesDB"));
            EXPECT_EQ(w->grdFile->Cells(5, 1), "Sales.mdf") << "the server's files";
        }
    }
}

// Text typed on the source page exists nowhere else. If the reload that follows a good run also
// followed one with refused batches, that text would be gone.
TEST_F(DatabaseEditorTest, ARunOfTheSourcePageThatEndedWithErrorsKeepsItsText)
{
    Tfrmdb *w = open(logonTo("15"), "Sales");
    w->pagObject->setCurrentWidget(w->tabSource);
    processEvents();
    const QString typed = QStringLiteral("ALTER DATABASE Sales SET RECOVERY FULL\r\ngo\r\nALTER DATABASE Sales SET "
                                         "AUTO_CLOSE ON\r\ngo");
    w->fraMemo->txtSQL->Lines()->SetTextStr(typed);
    bool after = false;
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };
    // The run went to its end past a refused batch.
    EditorServices().Execute = [](TfrmObject *, const QStringList &) {};
    // Execute returned normally, so the count of failed batches is the only sign of trouble.
    // Compile has to ask for it and treat 1 as a failure.
    EditorServices().FailedBatches = [] { return 1; };
    EditorServices().SaveAfter = [&](TfrmObject *, const QString &, const QString &, const QString &, int) {
        after = true;
    };
    EXPECT_THROW(w->Compile(), EAbort);
    // Compared without the ends, as a line break added or dropped at the end of the text does not
    // matter.
    EXPECT_EQ(w->fraMemo->txtSQL->Lines()->GetTextStr().trimmed(), typed.trimmed());
    EXPECT_FALSE(after) << "no source history for a run that did not end well";
}

TEST_F(DatabaseEditorTest, NothingChangedReloads)
{
    Tfrmdb *w = open(logonTo("15"), "Sales");
    // Only the flag is set and no value differs. Compile compares with the loaded state, finds no
    // statement to send, and reloads, which clears the flag.
    w->SetModified(true);
    w->Compile();
    EXPECT_EQ(messages, QStringList{"変更箇所が見つかりませんでした。"});
    EXPECT_FALSE(w->Modified());
}

// The grids have no fixed rights per column. Selecting a cell sets the editing option and the
// delete button for that cell, so the test calls the select handlers and reads the state
// afterwards.
TEST_F(DatabaseEditorTest, GridRules)
{
    Tfrmdb *w = open(logonTo("15"), "Sales");
    TzkStringGrid *f = w->grdFile;
    bool can = true;
    // Sales: data, data, log; one log: no delete on it, never on row 1.
    w->grdFileSelectCell(0, 1, can);
    // Row 1 is the primary data file, which a database cannot lose.
    EXPECT_FALSE(w->btnColDelete->isEnabled());
    w->grdFileSelectCell(0, 3, can);
    EXPECT_FALSE(w->btnColDelete->isEnabled());
    w->grdFileSelectCell(0, 2, can);
    EXPECT_TRUE(w->btnColDelete->isEnabled());
    // A loaded file keeps kind, filegroup and place; name and size change.
    for (int col = 0; col < 6; ++col) {
        w->grdFileSelectCell(col, 1, can);
        // Only the name (0) and the size (3) can be edited in a file that already exists.
        EXPECT_EQ(bool(f->Options() & goEditing), col == 0 || col == 3) << col;
    }
    w->grdFileSelectCell(1, 4, can);
    // The entry row is a file still to be made, so its kind can be chosen. Its file name in column
    // 5 stays closed even there.
    EXPECT_TRUE(f->Options() & goEditing);
    w->grdFileSelectCell(5, 4, can);
    EXPECT_FALSE(f->Options() & goEditing);

    // "." is dropped in the size column only.
    f->SetCol(3);
    QChar key('.');
    f->OnKeyPress(f, key);
    // Setting the key to null is how the handler swallows it. The same key passes unchanged in the
    // name column.
    EXPECT_TRUE(key.isNull());
    f->SetCol(0);
    key = QChar('.');
    f->OnKeyPress(f, key);
    EXPECT_EQ(key, QChar('.'));

    // Typing into the entry row adds the next one and marks the window.
    EXPECT_FALSE(w->Modified());
    f->SetEditText(0, 4, "Sales3");
    // The grid grows from five rows to six, so there is an empty row to type in again.
    EXPECT_EQ(f->RowCount(), 6);
    EXPECT_TRUE(w->Modified());

    // Pick lists.
    QStringList items;
    w->grdFileGetPickListitems(2, 3, items);
    // A log row offers this single entry, which keeps a log file from being put into a filegroup.
    EXPECT_EQ(items, QStringList{"適用なし"});

    // Filegroups: one default, and a default is not read-only.
    TzkStringGrid *g = w->grdFileGroup;
    w->grdFileGroupSelectCell(2, 1, can);
    // PRIMARY is the default group, so its read-only box is for viewing only, and the group cannot
    // be deleted.
    EXPECT_EQ(g->EditStyles(2), geViewCheckBox);
    EXPECT_FALSE(w->Btngrpdel->isEnabled());
    w->grdFileGroupSelectCell(0, 3, can);
    EXPECT_FALSE(g->Options() & goEditing); // an existing filegroup keeps its name
    // Makes FG2 the default. That has two side effects, checked below: FG2 loses its read-only
    // mark, and PRIMARY stops being the default.
    g->SetEditText(3, 3, "1");
    EXPECT_EQ(g->Cells(2, 3), "");
    EXPECT_EQ(g->Cells(3, 1), "");
    EXPECT_EQ(g->Cells(3, 3), "1");

    // The delete button removes the current row.
    w->pagObject->setCurrentWidget(w->tabDefine);
    f->SetRow(2);
    const int rows = f->RowCount();
    w->btnColDeleteClick();
    EXPECT_EQ(f->RowCount(), rows - 1);
}

TEST_F(DatabaseEditorTest, AfterARemovedFilegroupTheEntryRowTakesANewOne)
{
    zkOption.UseLowerName = false;
    // Sales: PRIMARY, FG1 (the file Sales_fg1), FG2 (read-only, no files).
    for (const int removed : {2, 3}) {
        SCOPED_TRACE(removed);
        // Each pass needs the unchanged Sales catalogue, so the fixture is set up again.
        TearDown();
        SetUp();
        zkOption.UseLowerName = false;
        Tfrmdb *w = open(logonTo("15"), "Sales");
        TzkStringGrid *g = w->grdFileGroup;
        const QString name = g->Cells(0, removed);
        w->pagObject->setCurrentWidget(w->tabFileGrp);
        g->SetRow(removed);
        w->btnColDeleteClick();
        // The count of loaded groups must go down with the removed row. It marks where the loaded
        // groups end, and with the old value of 3 the entry row would be treated as an existing
        // group whose name is closed.
        EXPECT_EQ(w->G_FGrpRowCnt, 2);
        const int entry = g->RowCount() - 1;
        // The heading and the two remaining groups take rows 0 to 2.
        EXPECT_EQ(entry, 3);
        bool can = true;
        w->grdFileGroupSelectCell(0, entry, can);
        EXPECT_TRUE(g->Options() & goEditing) << "the entry row's name can be typed";
        w->grdFileGroupSelectCell(0, 2, can);
        EXPECT_FALSE(g->Options() & goEditing) << "a loaded group keeps its name";
        g->SetEditText(0, entry, "FG3");

        script->ClearLog();
        QStringList lines;
        w->BuildAlterScript(lines);
        // The order matters: a filegroup can be removed only when it is empty, so the file of FG1
        // goes before the group. FG2 has no files and needs no such step.
        QStringList expected{"ALTER DATABASE Sales ADD FILEGROUP FG3"};
        if (name == "FG1")
            expected << "ALTER DATABASE Sales  REMOVE FILE Sales_fg1";
        expected << "ALTER DATABASE Sales  REMOVE FILEGROUP " + name;
        EXPECT_EQ(ScriptStatements(lines), expected);
        // The group below the removed one is not compared with the removed one's cells.
        EXPECT_TRUE(sentByTheWindow().filter("status & 0x08").isEmpty());
    }
}

TEST_F(DatabaseEditorTest, AzureSizeAndEditionMoveTogether)
{
    rules("rule exact: select databasepropertyex(N'SalesDB', 'collation')\n"
          "  result: c sql_variant\n  row: 'SQL_Latin1_General_CP1_CI_AS'\n");
    Tfrmdb *w = open(logonTo("Azure"), "", "");
    w->cmbSize->setCurrentIndex(1); // 5GB
    w->cmbEdition->setCurrentIndex(1);
    // The handlers are called directly after setting an index in code.
    w->cmbEditionChange();
    // The second edition starts at 10GB, so the 5GB chosen before is raised. In the other
    // direction, choosing 1GB brings the Web edition back.
    EXPECT_EQ(w->cmbSize->currentText(), "10GB");
    w->cmbSize->setCurrentIndex(0);
    w->cmbSizeChange();
    EXPECT_EQ(w->cmbEdition->currentText(), "Web");
    w->cmbSize->setCurrentIndex(3);
    w->cmbSizeChange();
    EXPECT_EQ(w->cmbEdition->currentText(), "Business");
    w->cmbEdition->setCurrentIndex(0);
    w->cmbEditionChange();
    EXPECT_EQ(w->cmbSize->currentText(), "1GB");
    // Creating on Azure runs in master only, and not from the option page.
    EXPECT_FALSE(w->CompileEnabled()); // SalesDB is current
    // The button depends on the connection's current database, so changing that field alone is
    // enough to allow the command.
    w->Connection()->g_DataBase = "master";
    EXPECT_TRUE(w->CompileEnabled());
}

TEST_F(DatabaseEditorTest, ScriptOutputOfADatabase)
{
    zkOption.UseLowerName = false;
    RegisterAdminWindows();
    TfrmObject *form = logonTo("15");
    auto write = [form](bool drop, int database) {
        // Works on a copy of the shared options, so the settings of one call do not reach the
        // next.
        TScriptOption o = ScriptOption;
        o.Drop = drop;
        o.Database = database;
        TMemoryScriptSink sink;
        FindScriptGenerator("Tfrmdb")(form, databaseScript("Sales"), o, sink);
        return sink.Text;
    };
    // Database 0 puts the change to master in front of the drop, and 2 leaves it out.
    EXPECT_EQ(write(true, 0), "use master\r\ngo\r\nDROP DATABASE Sales\r\ngo\r\n");
    EXPECT_EQ(write(true, 2), "DROP DATABASE Sales\r\ngo\r\n");
    const QString create = write(false, 0);
    EXPECT_TRUE(create.startsWith("CREATE DATABASE Sales ON  PRIMARY \r\n( NAME = N'Sales', FILENAME = "
                                  "N'C:\\SQL\\DATA\\Sales.mdf', SIZE = 102400KB"))
        << create.toStdString();
    EXPECT_TRUE(create.contains(" COLLATE Japanese_CI_AS\r\ngo\r\n"));
    // The level is the database's 140 and not the server's 150, so a script run elsewhere gives
    // back the same behaviour.
    EXPECT_TRUE(create.contains("@new_cmptlevel=140"));
    // No window is left behind.
    processEvents();
    EXPECT_TRUE(main->findChildren<Tfrmdb *>().isEmpty());
    // The script read without a window is the one the opened window builds.
    Tfrmdb *w = open(form, "Sales");
    TMemoryScriptSink shown;
    TfrmObjectEditor::WriteScriptLines(w->BuildCreateScript(), ScriptOption, shown);
    EXPECT_EQ(create, shown.Text);
    // A database the catalogue does not show writes nothing.
    TScriptOption o = ScriptOption;
    TMemoryScriptSink sink;
    // Output of several objects must be able to pass over a missing one, so the generator writes
    // nothing and does not throw.
    FindScriptGenerator("Tfrmdb")(form, databaseScript("Gone"), o, sink);
    EXPECT_TRUE(sink.Text.isEmpty());
}

// Script output reads the catalogue without a window; what it writes must
// stay the script an opened window builds, on every kind of server.
TEST_F(DatabaseEditorTest, ScriptOutputIsTheOpenedWindowsScript)
{
    zkOption.UseLowerName = false;
    RegisterAdminWindows();
    rules("rule exact: select databasepropertyex(N'SalesDB', 'collation')\n"
          "  result: c sql_variant\n  row: 'SQL_Latin1_General_CP1_CI_AS'\n"
          "rule exact: select collation_name from sys.databases where name = @P1\n"
          "  result: c nvarchar(128)\n  row: N'SQL_Latin1_General_CP1_CI_AS'\n");
    // The profiles cover the different layouts: without option rows, without containment, with
    // containment, and Azure, which has no files to read.
    for (const char *profile : {"8", "10", "11", "Azure"}) {
        SCOPED_TRACE(profile);
        TfrmObject *form = logonTo(QString::fromLatin1(profile));
        TMemoryScriptSink written;
        FindScriptGenerator("Tfrmdb")(form, databaseScript("Sales"), ScriptOption, written);
        Tfrmdb *w = open(form, "Sales");
        TMemoryScriptSink shown;
        TfrmObjectEditor::WriteScriptLines(w->BuildCreateScript(), ScriptOption, shown);
        // Two empty texts would be equal as well, so the script is first shown to have content.
        EXPECT_FALSE(written.Text.isEmpty());
        EXPECT_EQ(written.Text, shown.Text);
        // The window is closed before the next profile logs on, so its caption is free again.
        w->close();
        processEvents();
    }
}

TEST_F(DatabaseEditorTest, DeleteRunsTheDropThroughTheExecutionWindow)
{
    zkOption.UseLowerName = false;
    Tfrmdb *w = open(logonTo("15"), "Sales");
    QStringList ran;
    EditorServices().Message = [this](const QString &text, int) {
        messages << text;
        return IDYES;
    };
    EditorServices().Execute = [&](TfrmObject *, const QStringList &sql) {
        ran = sql;
        throw EAbort(); // the run stopped at its failing batch
    };
    EXPECT_THROW(w->Delete(), EAbort);
    // The connection moves to master first, because a database cannot be dropped while a session
    // is using it.
    EXPECT_EQ(ran, (QStringList{"use master", "go", "DROP DATABASE Sales", "go"}));
    EXPECT_EQ(messages, QStringList{"オブジェクトを削除しますか？"});
}

// The delete command stays hidden; a drop that still reaches the database
// the connection logged on to is refused before anything is sent.
TEST_F(DatabaseEditorTest, TheDeleteIsHiddenAndRefusesTheLogonDatabase)
{
    zkOption.UseLowerName = false;
    logonTo("15");
    const struct
    {
        const char *logon;
        // The name is compared without regard to case and as a whole: SALES is refused, while
        // SalesDB merely begins with the same letters and is allowed.
        bool refused;
    } cases[] = {{"Sales", true}, {"SALES", true}, {"SalesDB", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.logon);
        Tfrmdb *w = open(logon(QString::fromLatin1(c.logon)), "Sales");
        ASSERT_TRUE(w);
        // The command is gone from the menu, the shortcut and the button, but the method can still
        // be called. The refusal therefore has to be inside Delete itself.
        EXPECT_FALSE(w->mnuTool->actions().contains(w->actDelete));
        EXPECT_TRUE(w->actDelete->shortcut().isEmpty());
        EXPECT_TRUE(w->btnDelete->isHidden());
        messages.clear();
        EditorServices().Message = [this](const QString &text, int) {
            messages << text;
            return IDYES;
        };
        QStringList ran;
        EditorServices().Execute = [&](TfrmObject *, const QStringList &sql) {
            ran = sql;
            throw EAbort();
        };
        script->ClearLog();
        // Both outcomes end in EAbort, by the refusal or by the Execute hook above. What tells
        // them apart is the message list and whether a script arrived.
        EXPECT_THROW(w->Delete(), EAbort);
        if (c.refused) {
            EXPECT_EQ(messages,
                      (QStringList{"オブジェクトを削除しますか？", "ログインデータベースは削除できません。"}));
            EXPECT_TRUE(ran.isEmpty());
            // The logon database is known to the connection, so the refusal comes without asking
            // the server.
            EXPECT_TRUE(sentByTheWindow().isEmpty()) << sentByTheWindow().join('\n').toStdString();
        } else {
            EXPECT_EQ(ran, (QStringList{"use master", "go", "DROP DATABASE Sales", "go"}));
        }
        // An unmarked window closes without asking, so the loop goes on to the next case.
        w->SetModified(false);
        w->close();
        processEvents();
    }
}

// --- The texts ------------------------------------------------------------

TEST(DatabaseEditorTexts, QueriesMatchTheGoldenTexts)
{
    for (const char *profile : {"8", "9", "10", "11", "15", "Azure"}) {
        SCOPED_TRACE(profile);
        const bool azure = QLatin1String(profile) == QLatin1String("Azure");
        const TDbQueryTexts t =
            DbQueryTexts(azure ? 12 : QString::fromLatin1(profile).toInt(), azure, QStringLiteral("use Sales\r\n"));
        // The four queries go into one file, separated by a line of two dashes.
        const QString all = QStringList{t.Syogo, t.DataFile, t.FileGroup, t.Option}.join("\r\n--\r\n") + "\r\n";
        QFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/admin/data/queries_%1.sql").arg(QLatin1String(profile)));
        // A missing file is written only when the variable is set, and the profile is then passed
        // over without a comparison. An existing file is never overwritten, so it has to be
        // deleted before a new one can be made.
        if (!golden.exists() && qEnvironmentVariableIsSet("ZK_WRITE_GOLDEN")) {
            ASSERT_TRUE(golden.open(QIODevice::WriteOnly));
            golden.write(all.toUtf8());
            continue;
        }
        ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << golden.fileName().toStdString();
        EXPECT_EQ(all, QString::fromUtf8(golden.readAll()));
    }
}

TEST(DatabaseEditorTexts, QuotedValuesAndFolders)
{
    const TDbOptionRow *dir = FindDbOptionRow("FILESTREAM ディレクトリ名");
    ASSERT_TRUE(dir);
    // Values end up inside quoted strings, so a quote in them is doubled. The query texts further
    // down follow the same rule.
    EXPECT_EQ(DbOptionClause(*dir, "a'b", {}), " SET FILESTREAM( DIRECTORY_NAME = N'a''b')");
    const TDbOptionRow *broker = FindDbOptionRow("Brokerが有効");
    EXPECT_EQ(DbOptionClause(*broker, "ON", {}), " SET ENABLE_BROKER");
    // An empty value means that nothing was chosen, and no clause is written for it.
    EXPECT_EQ(DbOptionClause(*broker, "", {}), "");
    const TDbOptionRow *lang = FindDbOptionRow("既定の言語");
    // The server is given the language by number, so the function passed in turns the displayed
    // name into its lcid. It is needed for this kind of option; the others get an empty one.
    EXPECT_EQ(DbOptionClause(*lang, "Japanese", [](const QString &) { return QStringLiteral("1041"); }),
              " SET DEFAULT_LANGUAGE = 1041");
    EXPECT_EQ(VardecimalQuery("my-db 'x'"), "sp_db_vardecimal_storage_format N'my-db ''x'''");
    EXPECT_EQ(LanguageLcidQuery("O'Brien"), "select lcid from sys.syslanguages where Alias = N'O''Brien'");
    EXPECT_EQ(LanguageAliasQuery("1'1"), "select alias from sys.syslanguages where lcid = '1''1'");
    EXPECT_EQ(AzureCollationQuery("a'b"), "select databasepropertyex(N'a''b', 'collation')");
    EXPECT_EQ(DbOptionRows().size(), 47);

    // An unknown root stays empty. Adding DATA to it would make a relative path that the server
    // could not use as intended.
    EXPECT_EQ(DefaultDataFolder(""), "");
    EXPECT_EQ(DefaultDataFolder("/var/opt/mssql"), "/var/opt/mssql/DATA/");
    EXPECT_EQ(DefaultDataFolder("C:\\SQL"), "C:\\SQL\\DATA\\");
    // A root that already ends in a separator gives the same folder as one that does not.
    EXPECT_EQ(DefaultDataFolder("C:\\SQL\\"), "C:\\SQL\\DATA\\");
}

TEST_F(DatabaseEditorTest, PrivilegePageCompilesTheGrantsInTheDatabaseAndReloadAsks)
{
    QString error;
    ASSERT_TRUE(script->LoadFile(ZK_FIXTURES_DIR "/editors/catalogue/grant.rules", &error)) << error.toStdString();
    // The option is shared by the whole program, so its value is kept here and put back at the
    // end.
    const bool lower = zkOption.UseLowerName;
    zkOption.UseLowerName = false;
    TfrmObject *form = logonTo("15");
    Tfrmdb *w = open(form, "Sales");
    ASSERT_TRUE(w);
    w->pagObject->setCurrentWidget(w->tabGrant);
    processEvents();
    TfraGrant *f = w->fraGrant;
    ASSERT_GE(f->lstGrant->ItemCount(), 1);
    // The user is looked up by caption, so the test does not depend on the order of the list. -1
    // means not found and stops the test below.
    int u1 = -1;
    for (int i = 0; i < f->lstGrant->ItemCount(); ++i)
        if (f->lstGrant->Item(i).Caption == QLatin1String("u1"))
            u1 = i;
    ASSERT_GE(u1, 0);
    f->lstGrant->SetSelected(u1, true);
    processEvents();
    // The grid row is one more than the index because of the heading. A missing name gives -1 + 1
    // = 0, which the next assertion catches.
    const int connect = int(f->Privileges().Names.indexOf(QStringLiteral("CONNECT"))) + 1;
    ASSERT_GT(connect, 0);
    // Taking the mark away is the one change, so the source read from the frame holds the
    // statements for this privilege.
    f->grdGrant->SetChecked(1, connect, false);
    ASSERT_TRUE(f->IsChanged());

    QStringList grants;
    f->GetSource(grants);
    ASSERT_FALSE(grants.isEmpty());
    QStringList previewed;
    EditorServices().Preview = [&](QStringList &sql, const QString &, const QString &, const QString &) {
        previewed = sql;
        // The preview is declined, so nothing runs and the change stays in the grid for the reload
        // below.
        return false;
    };
    w->Compile();
    // Grants apply to the current database, so the script has to switch to Sales before them. The
    // frame's own statements follow unchanged.
    EXPECT_EQ(previewed, (QStringList{"use [Sales]", "go"} + grants)) << previewed.join('\n').toStdString();

    // A reload would drop the grid's change: it asks, and No keeps it.
    QStringList asked;
    EditorServices().Message = [&](const QString &text, int) {
        asked << text;
        return IDNO;
    };
    // The change is in the privilege grid and not in the database's own fields. Reload has to take
    // the grid into account too, or it would be lost without a question.
    w->Reload();
    EXPECT_EQ(asked, QStringList{"全ての変更を取り消しますか？"});
    EXPECT_TRUE(f->IsChanged());
    zkOption.UseLowerName = lower;
}

} // namespace
