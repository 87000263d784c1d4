/*
 * Checks the backup feature in two layers. The script tests take one plain request, change a few
 * fields and compare the lines that BackupScript returns, so no window takes part. The window
 * tests log on to a scripted server, open TfrmBackup over that connection and work its controls.
 * They judge the result by the controls' state, by the statements sent, and by the messages,
 * previews and executed scripts that the fixture collects. Rules that change the server's answers
 * have to be loaded before the window opens, because it reads the backup history and default
 * folder while opening.
 */
#include "admin/fbackup.h"

#include "admintoolfixture.h"
#include "core/zkoption.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "platform/db/dbwait.h"
#include "platform/rtl/exceptions.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>

#include <functional>

namespace {

// Each expected script's WITH line ends with these options, whichever type, media or expiry was
// chosen, so they are kept in one place.
const QString kOptions = QStringLiteral(", NOREWIND, NOUNLOAD, STATS = 10");

// The request of a full backup of Sales to one file, without verification.
TBackupRequest sales()
{
    // Type, Media and the expiry fields keep their defaults, and the cases rely on that: an
    // untouched request is a full backup that appends (NOINIT, NOFORMAT, SKIP) and has no expiry.
    TBackupRequest r;
    r.Database = QStringLiteral("Sales");
    r.Name = BackupSetName(r.Database, btFull);
    r.Outputs = QStringList{QStringLiteral("C:\\Backup\\Sales.bak")};
    // Without verification the script ends at its WITH line, which keeps the expected lists short.
    // The verification lines have a test of their own.
    r.Verify = false;
    return r;
}

using BackupScriptTest = BareNamesTest;

} // namespace

TEST_F(BackupScriptTest, StatementsForEachChoice)
{
    struct Case
    {
        const char *name;
        // Edits a fresh copy of the sales() request, so the order of the cases does not matter.
        std::function<void(TBackupRequest &)> change;
        QStringList expected;
    };
    const QString to = QStringLiteral("TO DISK = N'C:\\Backup\\Sales.bak'");
    // The name part of a full backup. Cases that leave Type and Name alone add only their own
    // options to it.
    const QString full = QStringLiteral("WITH NAME = N'Sales-完全 データベース バックアップ'");
    const Case cases[] = {
        {"differential",
         [](TBackupRequest &r) {
             r.Type = btDifferential;
             // The name is not derived from the type when the script is built. Whoever changes
             // Type must set Name too, as this case does.
             r.Name = BackupSetName(r.Database, btDifferential);
         },
         {"BACKUP DATABASE Sales", to,
          "WITH NAME = N'Sales-差分 データベース バックアップ', DIFFERENTIAL, NOINIT, NOFORMAT, SKIP" + kOptions}},
        {"log keeping its records",
         [](TBackupRequest &r) {
             // DeleteTRN is still off here, which is what brings NO_TRUNCATE into the WITH line.
             // The next case turns it on and the word disappears.
             r.Type = btLog;
             r.Name = QStringLiteral("L");
         },
         {"BACKUP LOG Sales", to, "WITH NAME = N'L', NO_TRUNCATE, NOINIT, NOFORMAT, SKIP" + kOptions}},
        {"log truncated",
         [](TBackupRequest &r) {
             r.Type = btLog;
             r.DeleteTRN = true;
             r.Name = QStringLiteral("L");
         },
         {"BACKUP LOG Sales", to, "WITH NAME = N'L', NOINIT, NOFORMAT, SKIP" + kOptions}},
        {"description",
         [](TBackupRequest &r) { r.Description = QStringLiteral("月次"); },
         {"BACKUP DATABASE Sales", to, full + ", DESCRIPTION = N'月次', NOINIT, NOFORMAT, SKIP" + kOptions}},
        {"overwrite checking expiry",
         [](TBackupRequest &r) { r.Media = bmOverwrite; },
         {"BACKUP DATABASE Sales", to, full + ", INIT, NOFORMAT, NOSKIP" + kOptions}},
        {"overwrite without the check",
         [](TBackupRequest &r) {
             // CheckExpiry matters when overwriting: left at its default it gives NOSKIP, cleared
             // it gives SKIP. The append and format cases give SKIP with the flag untouched.
             r.Media = bmOverwrite;
             r.CheckExpiry = false;
         },
         {"BACKUP DATABASE Sales", to, full + ", INIT, NOFORMAT, SKIP" + kOptions}},
        {"format",
         [](TBackupRequest &r) { r.Media = bmFormat; },
         {"BACKUP DATABASE Sales", to, full + ", INIT, FORMAT, SKIP" + kOptions}},
        {"retain days",
         [](TBackupRequest &r) {
             // Expiry is the switch and ExpiryKind picks the field. Its default takes the number
             // of days from Period, so the text 7 becomes RETAINDAYS = 7.
             r.Expiry = true;
             r.Period = QStringLiteral("7");
         },
         {"BACKUP DATABASE Sales", to, full + ", NOINIT, NOFORMAT, RETAINDAYS = 7, SKIP" + kOptions}},
        {"expiry date",
         [](TBackupRequest &r) {
             r.Expiry = true;
             // Kind 1 takes Date instead and writes it as a quoted string, where the days were a
             // bare number.
             r.ExpiryKind = 1;
             r.Date = QStringLiteral("2027/03/31");
         },
         {"BACKUP DATABASE Sales", to, full + ", NOINIT, NOFORMAT, EXPIREDATE = N'2027/03/31', SKIP" + kOptions}},
        {"expiry typed, then unticked",
         [](TBackupRequest &r) {
             // Both fields may still hold text after the switch is turned off. Expiry alone
             // decides, so neither clause is written.
             r.Period = QStringLiteral("7");
             r.Date = QStringLiteral("2027/03/31");
         },
         {"BACKUP DATABASE Sales", to, full + ", NOINIT, NOFORMAT, SKIP" + kOptions}},
        {"two checked files",
         [](TBackupRequest &r) {
             r.Type = btFiles;
             r.Name = QStringLiteral("F");
             // The checked files share one line, placed between the BACKUP line and the TO line.
             r.Files = QStringList{QStringLiteral("Sales"), QStringLiteral("Sales_fg1")};
         },
         {"BACKUP DATABASE Sales", "FILE = N'Sales', FILE = N'Sales_fg1'", to,
          "WITH NAME = N'F', NOINIT, NOFORMAT, SKIP" + kOptions}},
        {"first of three rows empty",
         [](TBackupRequest &r) {
             // Blank rows are skipped and the others are trimmed. The word TO goes with the first
             // row that is written, not with row 0; otherwise the statement would begin its device
             // list with a comma.
             r.Outputs = QStringList{" ", "D:\\b\\2.bak", "", " E:\\b\\3.bak "};
         },
         {"BACKUP DATABASE Sales", "TO DISK = N'D:\\b\\2.bak'", ", DISK = N'E:\\b\\3.bak'",
          full + ", NOINIT, NOFORMAT, SKIP" + kOptions}},
        {"brackets and quotes",
         [](TBackupRequest &r) {
             // A closing bracket is doubled inside a bracketed identifier, and a quote is doubled
             // inside a string. The plain name Sales needs no brackets, so the other cases show it
             // bare.
             r.Database = QStringLiteral("Sa]les");
             r.Name = QStringLiteral("O'Neil");
             r.Outputs = QStringList{QStringLiteral("C:\\it's\\a.bak")};
         },
         {"BACKUP DATABASE [Sa]]les]", "TO DISK = N'C:\\it''s\\a.bak'",
          "WITH NAME = N'O''Neil', NOINIT, NOFORMAT, SKIP" + kOptions}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TBackupRequest r = sales();
        c.change(r);
        EXPECT_EQ(BackupScript(r), c.expected);
    }
    // A period that is not a positive whole number leaves the clause out instead of sending the
    // server a value it would reject.
    for (const char *period : {"0", "", "x", "-3"}) {
        SCOPED_TRACE(period);
        TBackupRequest r = sales();
        r.Expiry = true;
        r.Period = QLatin1String(period);
        EXPECT_FALSE(BackupScript(r).join(QLatin1Char('\n')).contains(QLatin1String("RETAINDAYS")));
    }
}

// With append as the default, the new set is not at a fixed position in the media. The script
// therefore reads the position of the newest backupset row for the database and verifies that one.
// The @@error test keeps a failed backup from being followed by the check of an older set.
TEST_F(BackupScriptTest, DefaultsVerifyTheSetJustWritten)
{
    TBackupRequest r = sales();
    r.Verify = true;
    // The second file makes a media set of two devices, so the verification has to name both of
    // them again.
    r.Outputs << QStringLiteral("C:\\Backup\\Sales_2.bak");
    EXPECT_EQ(BackupScript(r),
              (QStringList{"BACKUP DATABASE Sales", "TO DISK = N'C:\\Backup\\Sales.bak'",
                           ", DISK = N'C:\\Backup\\Sales_2.bak'",
                           "WITH NAME = N'Sales-完全 データベース バックアップ', NOINIT, NOFORMAT, SKIP" + kOptions,
                           "if @@error = 0", "begin", "declare @pos int",
                           "select top 1 @pos = position from msdb.dbo.backupset where database_name = N'Sales' "
                           "order by backup_set_id desc",
                           "RESTORE VERIFYONLY FROM DISK = N'C:\\Backup\\Sales.bak', DISK = "
                           "N'C:\\Backup\\Sales_2.bak' WITH FILE = @pos",
                           "end"}));
}

// The separator is taken from the folder's own text, not from the machine the program runs on,
// because the path belongs to the server. A folder that already ends in a separator gets no second
// one.
TEST_F(BackupScriptTest, ServerPaths)
{
    EXPECT_EQ(JoinServerPath("/var/opt/mssql/data", "Sales.bak"), "/var/opt/mssql/data/Sales.bak");
    EXPECT_EQ(JoinServerPath("C:\\Backup", "Sales.bak"), "C:\\Backup\\Sales.bak");
    EXPECT_EQ(JoinServerPath("C:\\Backup\\", "Sales.bak"), "C:\\Backup\\Sales.bak");
    // An empty folder gives no hint of the server's kind, and the backslash is used.
    EXPECT_EQ(JoinServerPath("", "Sales.bak"), "\\Sales.bak");
    EXPECT_EQ(ServerFolderOf("/var/opt/mssql/data/Sales.mdf"), "/var/opt/mssql/data/");
    EXPECT_EQ(ServerFolderOf("C:\\Data\\Sales.mdf"), "C:\\Data\\");
}

// --- The window ---------------------------------------------------------------

class BackupWindowTest : public AdminToolTest
{
protected:
    TfrmBackup *open(const QString &database = QStringLiteral("Sales"))
    {
        TfrmObject *form = logon();
        // The log is emptied between logon and opening, so it holds what the window itself sent,
        // including its first reads.
        script->ClearLog();
        return TfrmBackup::ShowWindow(form, database);
    }
};

TEST_F(BackupWindowTest, OpensWithTheLastBackupsDevicesAndRefusesASecondWindow)
{
    TfrmBackup *w = open();
    // The caption shows the connection's own database, SalesDB, while the combo box below shows
    // the one to be backed up, Sales.
    EXPECT_EQ(w->windowTitle(), "バックアップ - zkdemo @ srv1.SalesDB");
    EXPECT_EQ(w->cmbDatabase->currentText(), "Sales");
    EXPECT_EQ(w->txtName->text(), "Sales-完全 データベース バックアップ");
    EXPECT_EQ(w->grdOutput->Cols(0), (QStringList{"C:\\Backup\\Sales_1.bak", "C:\\Backup\\Sales_2.bak"}));
    EXPECT_EQ(w->cmbConnection->count(), 1);
    // The second call uses the same connection and database as the open window. It ends in EAbort
    // instead of returning the first window.
    EXPECT_THROW(TfrmBackup::ShowWindow(dynamic_cast<TfrmObject *>(w->OwnerForm()->Form()), "Sales"), EAbort);
    processEvents();
    EXPECT_EQ(main->findChildren<TfrmBackup *>().size(), 1);
    shoot(w->parentWidget(), "backup");
    w->pagBackup->setCurrentWidget(w->tabOption);
    shoot(w->parentWidget(), "backup_option");
}

TEST_F(BackupWindowTest, WithoutHistoryTheDefaultFolderIsProposedWithTheServersSeparator)
{
    // The folder comes back with a trailing space, which must be trimmed before the file name is
    // added. The history rule has columns but no row, which stands for a database that was never
    // backed up.
    rules("rule contains: N'BackupDirectory', @BackupDirectory OUTPUT\n"
          "  result: '' nvarchar(512)\n  row: N'/var/opt/mssql/data '\n"
          "rule contains: from msdb.dbo.backupmediafamily a\n  result: physical_device_name nvarchar(260)\n");
    TfrmBackup *w = open();
    EXPECT_EQ(w->grdOutput->RowCount(), 1);
    EXPECT_EQ(w->grdOutput->Cells(0, 0), "/var/opt/mssql/data/Sales.bak");
}

TEST_F(BackupWindowTest, TypingADatabaseRecomputesOnceTheTypingPauses)
{
    // With no database given, the window starts on the connection's own one.
    TfrmBackup *w = open(QString());
    EXPECT_EQ(w->cmbDatabase->currentText(), "SalesDB");
    // Opening has already read the history of SalesDB. Without this the counts below would include
    // that read.
    script->ClearLog();
    w->cmbDatabase->setFocus();
    w->cmbDatabase->lineEdit()->selectAll();
    QTest::keyClicks(w->cmbDatabase->lineEdit(), "Sales");
    // Five keystrokes have sent nothing yet. They only left the delayed read pending.
    EXPECT_EQ(sentContaining("backupmediafamily"), 0);
    EXPECT_TRUE(w->DatabaseTyped->Pending());
    // The command reads what the last keystroke gives.
    w->txtExplain->setText("x");
    w->Compile();
    // The command ran the pending read itself, and did so once. The devices in the script below
    // are therefore those of Sales, not the ones proposed for SalesDB.
    EXPECT_EQ(sentContaining("backupmediafamily"), 1);
    EXPECT_EQ(w->txtName->text(), "Sales-完全 データベース バックアップ");
    ASSERT_EQ(executed.size(), 1);
    EXPECT_EQ(executed[0].mid(0, 3), (QStringList{"BACKUP DATABASE Sales", "TO DISK = N'C:\\Backup\\Sales_1.bak'",
                                                  ", DISK = N'C:\\Backup\\Sales_2.bak'"}));
    EXPECT_EQ(previewName, "||Sales");
}

// A pause in the typing that ends while a statement waits (another
// window's, say) runs its statements after that wait, not inside it, where
// they would be refused as busy or come between the waiting command's.
TEST_F(BackupWindowTest, APauseThatEndsInAWaitRunsItsStatementsAfterIt)
{
    TfrmBackup *w = open(QString());
    script->ClearLog();
    w->cmbDatabase->setFocus();
    w->cmbDatabase->lineEdit()->selectAll();
    QTest::keyClicks(w->cmbDatabase->lineEdit(), "Sales");
    ASSERT_TRUE(w->DatabaseTyped->Pending());
    // The sleep is there to outlast the typing pause, so the delay runs out while the wait is
    // still on.
    TDBWait::Run([] { QThread::msleep(900); }, [] {});
    EXPECT_EQ(sentContaining("backupmediafamily"), 0) << "run inside the wait";
    EXPECT_TRUE(w->DatabaseTyped->Pending());
    // The 30 seconds are only an upper limit; the wait returns as soon as the read has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->DatabaseTyped->Pending(); }, 30000))
        << "the typed database's read never ran after the wait";
    EXPECT_EQ(sentContaining("backupmediafamily"), 1);
    EXPECT_EQ(w->txtName->text(), "Sales-完全 データベース バックアップ");
}

// Each step repairs the previous fault and makes another, so every refusal comes from a different
// check and leaves its own message.
TEST_F(BackupWindowTest, ChecksStopTheCommandBeforeAnyStatement)
{
    TfrmBackup *w = open();
    w->txtName->setText("  ");
    EXPECT_THROW(w->Compile(), EAbort);
    w->txtName->setText("n");
    w->rdoBackupType->Button(btFiles)->click();
    EXPECT_THROW(w->Compile(), EAbort);
    w->rdoBackupType->Button(btFull)->click();
    w->txtName->setText("n");
    // A row holding only a space counts as no output.
    for (int r = 0; r < w->grdOutput->RowCount(); ++r)
        w->grdOutput->SetCells(0, r, " ");
    EXPECT_THROW(w->Compile(), EAbort);
    w->cmbDatabase->setEditText("");
    // Emptying the text starts the same delay as typing. Flush settles it now, so the command
    // meets an empty database and not a pending one.
    w->DatabaseTyped->Flush();
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(messages, (QStringList{"名前を入力して下さい。", "ファイルを1つ以上選択して下さい。",
                                     "出力先を1つ以上指定してください。", "データベースを選択して下さい。"}));
    EXPECT_TRUE(executed.isEmpty());
    EXPECT_TRUE(previewed.isEmpty());
}

TEST_F(BackupWindowTest, FilegroupTypeListsTheDataFilesAndBacksUpTheCheckedOnes)
{
    TfrmBackup *w = open();
    w->rdoBackupType->Button(btFiles)->click();
    EXPECT_TRUE(w->grpFilegroup->isEnabled());
    EXPECT_FALSE(w->chkDeleteTRN->isEnabled());
    EXPECT_EQ(w->txtName->text(), "Sales-ファイル グループ バックアップ");
    ASSERT_EQ(w->grdFilegroup->RowCount(), 3);
    // The columns are the check mark, the database, the filegroup and the logical file name. The
    // last one goes into the script.
    EXPECT_EQ(w->grdFilegroup->Rows(2), (QStringList{"", "Sales", "FG1", "Sales_fg1"}));
    w->grdFilegroup->SetChecked(0, 2, true);
    w->Compile();
    ASSERT_EQ(executed.size(), 1);
    EXPECT_EQ(executed[0][1], "FILE = N'Sales_fg1'");
    // A refill keeps the marks.
    w->GetFileGroup();
    EXPECT_TRUE(w->grdFilegroup->Checked(0, 2));
}

TEST_F(BackupWindowTest, TypedDuplicateOutputIsRefusedOnLeavingTheCell)
{
    TfrmBackup *w = open();
    // Leaving a cell is noticed through focus changes, which Qt delivers only to widgets of the
    // active window.
    w->activateWindow();
    processEvents();
    w->btnColInsertClick();
    ASSERT_EQ(w->grdOutput->RowCount(), 3);
    w->grdOutput->setFocus();
    w->grdOutput->FocusCell(0, 2);
    processEvents();
    TzkInplaceEditor *editor = w->grdOutput->InplaceEditor();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, "C:\\Backup\\Sales_1.bak");
    // Moving the focus away ends the edit, and that is when the duplicate is looked for. The
    // message and the emptied cell follow from it.
    w->txtExplain->setFocus();
    processEvents();
    EXPECT_EQ(messages, QStringList{"同一ファイルを指定することはできません。"});
    EXPECT_EQ(w->grdOutput->Cells(0, 2), "");

    messages.clear();
    w->grdOutput->setFocus();
    w->grdOutput->FocusCell(0, 2);
    processEvents();
    // The editor is asked for again, because the one used before may not have survived the loss of
    // focus.
    QTest::keyClicks(w->grdOutput->InplaceEditor(), "D:\\new.bak");
    w->txtExplain->setFocus();
    processEvents();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(w->grdOutput->Cells(0, 2), "D:\\new.bak");
}

TEST_F(BackupWindowTest, OptionControlsFollowTheirSwitches)
{
    TfrmBackup *w = open();
    EXPECT_FALSE(w->chkOverwrite->isEnabled());
    w->rdoOverWrite->Button(bmOverwrite)->click();
    EXPECT_TRUE(w->chkOverwrite->isEnabled());
    w->rdoBackupType->Button(btLog)->click();
    EXPECT_TRUE(w->chkDeleteTRN->isEnabled());
    // The two spaces before the last word belong to the name and must match exactly.
    EXPECT_EQ(w->txtName->text(), "Sales-トランザクション ログ  バックアップ");
    w->chkBackupSet->click();
    EXPECT_TRUE(w->txtPeriod->isEnabled());
    EXPECT_FALSE(w->txtDate->isEnabled());
    w->rdoBackupSet->Button(1)->click();
    EXPECT_TRUE(w->txtDate->isEnabled());
    EXPECT_FALSE(w->txtPeriod->isEnabled());
    // The outer switch overrules the inner choice: the date field closes although the date kind is
    // still selected.
    w->chkBackupSet->click();
    EXPECT_FALSE(w->txtDate->isEnabled());
    EXPECT_FALSE(w->rdoBackupSet->isEnabled());
}

TEST_F(BackupWindowTest, ClosesWhenItsConnectionLeaves)
{
    TfrmBackup *w = open();
    // A QPointer turns null when its object is destroyed, so this tells a deleted window from one
    // that is only hidden.
    QPointer<TfrmBackup> guard(w);
    w->OwnerForm()->Form()->close();
    processEvents();
    EXPECT_TRUE(guard.isNull());
}

TEST_F(BackupWindowTest, TheMainWindowsCommandOpensItForTheCurrentDatabase)
{
    RegisterAdminToolWindows();
    logon();
    processEvents();
    QAction *command = main->Action(QStringLiteral("actAdminBackup"));
    ASSERT_TRUE(command);
    // Triggering a disabled action does nothing in Qt, so the test enables it whatever state the
    // logon left it in.
    command->setEnabled(true);
    command->trigger();
    const QList<TfrmBackup *> open = main->findChildren<TfrmBackup *>();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0]->cmbDatabase->currentText(), "SalesDB");
}

TEST_F(BackupWindowTest, ConnectionsOtherThanAzureAreOfferedAndTheWindowFollowsTheChoice)
{
    TfrmObject *first = logon();
    TfrmObject *second = logon("InventoryDB", "zkdemo", "srv2");
    TfrmObject *cloud = logon("SalesDB", "zkdemo", "srv3");
    // Set by hand before the window opens, since the list of connections is filled at that point.
    // Two of the three remain.
    cloud->IsAzure = true;
    TfrmBackup *w = TfrmBackup::ShowWindow(first, "Sales");
    ASSERT_EQ(w->cmbConnection->count(), 2);
    // The entry is found by session id, as that identifies the connection whatever its text looks
    // like.
    w->cmbConnection->setCurrentIndex(TzkForm::GetItemIndexHasSessionID(w->cmbConnection, second->MYSID));
    w->cmbConnectionChange();
    EXPECT_EQ(w->Connection(), second);
    EXPECT_EQ(w->windowTitle(), "バックアップ - zkdemo @ srv2.InventoryDB");
    // The database given at opening belonged to the first connection. The new one brings its own
    // current database, and the backup name follows.
    EXPECT_EQ(w->cmbDatabase->currentText(), "InventoryDB");
    EXPECT_EQ(w->txtName->text(), "InventoryDB-完全 データベース バックアップ");
}
