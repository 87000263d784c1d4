/*
 * Checks the text of restore scripts first, then the window that gathers their input.
 * RestoreScriptTest fills a TRestoreRequest by hand and compares the lines RestoreScript returns,
 * with no window or server in between. RestoreWindowTest opens the window on the scripted backend,
 * types and clicks as a user would, and reads what reached the fixture's executed, previewed and
 * messages lists. The two halves meet where the window's script must equal the one built from
 * intoSales2(), so a change to that request touches both.
 */
#include "admin/frestore.h"

#include "admintoolfixture.h"
#include "core/zkoption.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "platform/rtl/exceptions.h"

#include <QRadioButton>
#include <QTabWidget>

namespace {

// Ends in a separator, so file names are appended to it directly. The window tests expect the same
// folder from the scripted server.
const QString kData = QStringLiteral("C:\\Program Files\\Microsoft SQL Server\\MSSQL15.MSSQLSERVER\\MSSQL\\Data\\");

// Full (position 1) and differential (position 2) of Sales into Sales2, the
// files where the window proposes them.
TRestoreRequest intoSales2()
{
    TRestoreRequest r;
    r.Target = QStringLiteral("Sales2");
    // The blank second entry stands for an unused grid row: the scripts expected below have a
    // single DISK clause for it.
    r.BackupFiles = QStringList{QStringLiteral("C:\\Backup\\Sales.bak"), QString()};
    // Two positions make two RESTORE statements out of one request.
    r.Positions = QStringList{QStringLiteral("1"), QStringLiteral("2")};
    // The fields are the logical name, the path to restore to and the path recorded in the backup.
    // The last two differ here, which is what makes a MOVE clause appear.
    r.Files = {{"Sales", kData + "Sales2.mdf", "C:\\SQL\\DATA\\Sales.mdf"},
               {"Sales_log", kData + "Sales2_log_0.ldf", "C:\\SQL\\DATA\\Sales_log.ldf"}};
    return r;
}

using RestoreScriptTest = BareNamesTest;

} // namespace

// Position 1 gets NORECOVERY and position 2 the RECOVERY of an untouched request. Were the first
// set recovered, the server would refuse to apply the differential after it.
TEST_F(RestoreScriptTest, EverySetButTheLastLeavesTheDatabaseRestoring)
{
    // Both statements carry the same MOVE clauses, since each RESTORE has to be told anew where
    // the files lie.
    const QString moves = ", MOVE N'Sales' TO N'" + kData + "Sales2.mdf', MOVE N'Sales_log' TO N'" + kData
                          + "Sales2_log_0.ldf', NOUNLOAD, STATS = 10";
    EXPECT_EQ(RestoreScript(intoSales2()),
              (QStringList{"use master", "go", "RESTORE DATABASE Sales2", "FROM DISK = N'C:\\Backup\\Sales.bak'",
                           "WITH FILE = 1, NORECOVERY" + moves, "go", "RESTORE DATABASE Sales2",
                           "FROM DISK = N'C:\\Backup\\Sales.bak'", "WITH FILE = 2, RECOVERY" + moves, "go"}));
}

// Each case alters a fresh intoSales2() and names the whole script, so an unwanted clause fails as
// surely as a missing one.
TEST_F(RestoreScriptTest, ClausesByKindAndState)
{
    struct Case
    {
        const char *name;
        // Gets the request by reference and changes just what the case is about; the rest stays as
        // intoSales2() made it.
        std::function<void(TRestoreRequest &)> change;
        QStringList expected;
    };
    const QString from = QStringLiteral("FROM DISK = N'C:\\Backup\\Sales.bak'");
    const Case cases[] = {
        {"onto its own paths: nothing moves",
         [](TRestoreRequest &r) {
             r.Target = QStringLiteral("Sales");
             r.Positions = QStringList{QStringLiteral("1")};
             // The blank added to the path must not count as a difference: the target still equals
             // the original, so no MOVE is written.
             for (TRestoreFile &f : r.Files)
                 f.Physical = f.Original + QLatin1Char(' ');
             r.Replace = true;
         },
         {"use master", "go", "RESTORE DATABASE Sales", from, "WITH FILE = 1, RECOVERY, REPLACE, NOUNLOAD, STATS = 10",
          "go"}},
        {"standby, with its two blanks",
         [](TRestoreRequest &r) {
             // A single set at position 2 gives FILE = 2: the number comes from the text, not from
             // the entry's place in the list.
             r.Positions = QStringList{QStringLiteral("2")};
             r.Files.clear();
             r.State = rsStandby;
             r.Standby = QStringLiteral("C:\\B\\ROLLBACK_UNDO_Sales2.bak");
         },
         {"use master", "go", "RESTORE DATABASE Sales2", from,
          "WITH FILE = 2,  STANDBY = N'C:\\B\\ROLLBACK_UNDO_Sales2.bak', NOUNLOAD, STATS = 10", "go"}},
        {"log: no moves, two devices",
         [](TRestoreRequest &r) {
             r.Kind = rkLog;
             // The leading blank of the first device is cut and the empty middle entry skipped,
             // leaving two DISK clauses. The request still holds its two files, yet a log restore
             // writes no MOVE.
             r.BackupFiles = QStringList{" C:\\Backup\\a.trn", "", "C:\\Backup\\b.trn"};
             r.Positions = QStringList{QStringLiteral("3")};
             r.State = rsNoRecovery;
         },
         {"use master", "go", "RESTORE LOG Sales2", "FROM DISK = N'C:\\Backup\\a.trn', DISK = N'C:\\Backup\\b.trn'",
          "WITH FILE = 3, NORECOVERY, NOUNLOAD, STATS = 10", "go"}},
        {"files: data files named and moved, the log left",
         [](TRestoreRequest &r) {
             // Three files are in the request now, but Sales_log gets neither a FILE nor a MOVE
             // clause. Sales and Sales_fg1 get both, with the FILE list on its own line ahead of
             // FROM.
             r.Kind = rkFiles;
             r.Positions = QStringList{QStringLiteral("4")};
             r.Files.append({"Sales_fg1", "D:\\x.ndf", "C:\\SQL\\DATA\\Sales_fg1.ndf"});
         },
         {"use master", "go", "RESTORE DATABASE Sales2", "FILE = N'Sales', FILE = N'Sales_fg1'", from,
          "WITH FILE = 4, RECOVERY, MOVE N'Sales' TO N'" + kData
              + "Sales2.mdf', MOVE N'Sales_fg1' TO N'D:\\x.ndf', NOUNLOAD, STATS = 10",
          "go"}},
        {"names and paths quoted",
         [](TRestoreRequest &r) {
             // Inside brackets the ] is doubled and the quote left alone, giving [Sa]]les'].
             // Inside N'' literals it is the quote that is doubled.
             r.Target = QStringLiteral("Sa]les'");
             r.Positions = QStringList{QStringLiteral("1")};
             r.Files = {{"O'Log", "C:\\it's.ldf", ""}};
         },
         {"use master", "go", "RESTORE DATABASE [Sa]]les']", from,
          "WITH FILE = 1, RECOVERY, MOVE N'O''Log' TO N'C:\\it''s.ldf', NOUNLOAD, STATS = 10", "go"}},
        {"names of the catalogue and the backup's list as they are",
         [](TRestoreRequest &r) {
             // With the catalogue flag set, the brackets belong to the name: [x] is wrapped once
             // more and its ] doubled, giving [[x]]]. Without the flag they would be read as
             // quoting.
             r.Target = QStringLiteral("[x]");
             r.TargetFromCatalogue = true;
             r.Kind = rkFiles;
             // The blank before the position is dropped, while those around the logical name below
             // are kept, because the server knows the file by exactly that name.
             r.Positions = QStringList{QStringLiteral(" 1")};
             r.Files = {{" Sales ", "D:\\x.mdf", ""}};
         },
         {"use master", "go", "RESTORE DATABASE [[x]]]", "FILE = N' Sales '", from,
          "WITH FILE = 1, RECOVERY, MOVE N' Sales ' TO N'D:\\x.mdf', NOUNLOAD, STATS = 10", "go"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew in each pass, so no case sees the changes of the one before.
        TRestoreRequest r = intoSales2();
        c.change(r);
        EXPECT_EQ(RestoreScript(r), c.expected);
    }
}

// A set's position goes in as a number: anything else stops the script.
TEST_F(RestoreScriptTest, APositionThatIsNoNumberIsRefused)
{
    // The third text begins with a valid number, so reading just the leading digits would let the
    // rest into the script. The 0 is a number, but backup sets count from 1.
    for (const char *position : {"", "x", "1; drop database Sales", "0"}) {
        SCOPED_TRACE(position);
        TRestoreRequest r = intoSales2();
        // The bad position comes second, after a good one: the whole script is refused, not cut
        // off after the first set.
        r.Positions = QStringList{QStringLiteral("1"), QString::fromLatin1(position)};
        EXPECT_THROW(RestoreScript(r), Exception);
    }
}

// The first data file becomes New.mdf and later ones New_0.ndf and New_1.ndf. Logs have a counter
// of their own, so l and m become New_log_0.ldf and New_log_1.ldf although data files stand
// between them.
TEST_F(RestoreScriptTest, TargetFilesLieInTheDataFolderNamedAfterTheTarget)
{
    const QList<TBackupFileRow> rows{{"a", "X:\\a.MDF", "D"}, {"b", "X:\\b.ndf", "D"}, {"l", "X:\\l.ldf", "L"},
                                     {"c", "X:\\c.ndf", "D"}, {"fs", "X:\\fs", "S"},   {"m", "X:\\m.ldf", "L"}};
    // The Backup folder at the end is exchanged for its neighbour Data, and the blanks around the
    // target are cut. The row of type S is not named after the target: it keeps the fifth entry of
    // the list passed in.
    EXPECT_EQ(RestoreTargetFiles("C:\\SQL\\MSSQL\\Backup", " New ", rows, {"", "", "", "", "keep"}),
              (QStringList{"C:\\SQL\\MSSQL\\Data\\New.mdf", "C:\\SQL\\MSSQL\\Data\\New_0.ndf",
                           "C:\\SQL\\MSSQL\\Data\\New_log_0.ldf", "C:\\SQL\\MSSQL\\Data\\New_1.ndf", "keep",
                           "C:\\SQL\\MSSQL\\Data\\New_log_1.ldf"}));
    // A folder that does not end in Backup is used as it is, with its own kind of slash.
    EXPECT_EQ(RestoreTargetFiles("/var/opt/mssql/data", "New", rows.mid(0, 1), {}),
              QStringList{"/var/opt/mssql/data/New.mdf"});
}

// --- The window ---------------------------------------------------------------

class RestoreWindowTest : public AdminToolTest
{
protected:
    // Clears the log after the logon, so that counts of sent statements cover the window alone.
    // The window is activated because typing into the grid depends on focus.
    TfrmRestore *open(const QString &item = QString())
    {
        TfrmObject *form = logon();
        script->ClearLog();
        TfrmRestore *w = TfrmRestore::ShowWindow(form, item);
        w->activateWindow();
        processEvents();
        return w;
    }
    // Types a file into a row of the backup file grid and leaves the grid.
    void typeFile(TfrmRestore *w, int row, const QString &file)
    {
        w->grdBackupFile->setFocus();
        w->grdBackupFile->FocusCell(0, row);
        processEvents();
        TzkInplaceEditor *editor = w->grdBackupFile->InplaceEditor();
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_TRUE(editor);
        // Typing replaces the old text, so the same row can be filled again.
        editor->selectAll();
        QTest::keyClicks(editor, file);
        // Moving the focus away ends the edit, and that is when the file is checked and its sets
        // are read.
        w->cmbDatabase->setFocus();
        processEvents();
    }
};

TEST_F(RestoreWindowTest, ATypedFileListsItsSetsAndTheRestoreGoesToTheNewName)
{
    TfrmRestore *w = open();
    EXPECT_EQ(w->windowTitle(), "復元 - zkdemo @ srv1.SalesDB");
    typeFile(w, 0, "C:\\Backup\\Sales.bak");
    TzkStringGrid *sets = w->grdBackupSet;
    // The heading counts as a row: two sets make three.
    ASSERT_EQ(sets->RowCount(), 3);
    EXPECT_EQ(sets->Rows(1), (QStringList{"1", "Sales-完全 データベース バックアップ", "データベース", "Sales", "1"}));
    EXPECT_EQ(sets->Rows(2).mid(2, 3), (QStringList{"データベースの差分", "Sales", "2"}));
    EXPECT_EQ(w->cmbDatabase->currentText(), "Sales");
    EXPECT_EQ(w->grdDatabaseFile->Rows(1), (QStringList{"Sales", kData + "Sales.mdf"}));

    // Flush makes the work that follows a typed name happen now, so the target files are already
    // named after Sales2 when the options page is read.
    w->cmbDatabase->setEditText("Sales2");
    // A target file typed on the options page stays when the page shows again.
    w->DatabaseTyped->Flush();
    w->pagRestore->setCurrentWidget(w->tabOption);
    w->grdDatabaseFile->SetCells(1, 2, "E:\\Log\\Sales2_log.ldf");
    w->pagRestore->setCurrentWidget(w->tabSelect);
    w->pagRestore->setCurrentWidget(w->tabOption);
    EXPECT_EQ(w->grdDatabaseFile->Cells(1, 2), "E:\\Log\\Sales2_log.ldf");
    // Puts the proposed path back, as the script is compared with the one for intoSales2().
    w->grdDatabaseFile->SetCells(1, 2, kData + "Sales2_log_0.ldf");
    w->btnExecClick();
    ASSERT_EQ(executed.size(), 1);
    EXPECT_EQ(executed[0], RestoreScript(intoSales2()));
    EXPECT_EQ(previewName, "||Sales2");

    // A log restore lists the log set alone.
    w->rdoRestoreType->Button(rkLog)->click();
    ASSERT_EQ(sets->RowCount(), 2);
    // The set keeps its position 3 in the backup file although it is now the first row listed.
    EXPECT_EQ(sets->Rows(1).mid(2), (QStringList{"トランザクション ログ", "Sales", "3"}));
    shoot(w->parentWidget(), "restore");
    w->pagRestore->setCurrentWidget(w->tabOption);
    shoot(w->parentWidget(), "restore_option");
}

// The database the window was opened for, and a backup's own name, are
// catalogue names: a database named [x] is restored as [[x]]], never over x.
TEST_F(RestoreWindowTest, ACatalogueTargetThatLooksBracketedIsThatDatabase)
{
    TfrmRestore *w = open(QStringLiteral("[x]"));
    typeFile(w, 0, "C:\\Backup\\Sales.bak");
    ASSERT_EQ(w->cmbDatabase->currentText(), "[x]");
    w->btnExecClick();
    ASSERT_EQ(executed.size(), 1);
    // On a string list, contains compares whole lines, so a longer or differently quoted name does
    // not pass.
    EXPECT_TRUE(executed[0].contains("RESTORE DATABASE [[x]]]")) << executed[0].join("\n").toStdString();
    // Typed, the same text names the database x.
    w->cmbDatabase->setEditText("[y]");
    w->DatabaseTyped->Flush();
    w->btnExecClick();
    ASSERT_EQ(executed.size(), 2);
    EXPECT_TRUE(executed[1].contains("RESTORE DATABASE [y]")) << executed[1].join("\n").toStdString();
}

TEST_F(RestoreWindowTest, ATargetTypedBeforeTheFileStays)
{
    // Restoring a copy under a new name: the backup's own database name
    // must not replace the target, neither on reading the file nor when
    // the restore kind is read again.
    TfrmRestore *w = open();
    w->cmbDatabase->setEditText("Sales_copy");
    typeFile(w, 0, "C:\\Backup\\Sales.bak");
    // The backup's own name in the list proves that the file was read, so the unchanged target
    // below is not just a read that failed.
    EXPECT_EQ(w->grdBackupSet->Cells(3, 1), "Sales");
    EXPECT_EQ(w->cmbDatabase->currentText(), "Sales_copy");
    w->rdoRestoreType->Button(rkLog)->click();
    w->rdoRestoreType->Button(rkDatabase)->click();
    EXPECT_EQ(w->cmbDatabase->currentText(), "Sales_copy");
    w->DatabaseTyped->Flush();
    // The logical name comes from the backup and the path from the target.
    EXPECT_EQ(w->grdDatabaseFile->Rows(1), (QStringList{"Sales", kData + "Sales_copy.mdf"}));
}

TEST_F(RestoreWindowTest, ATypedFileOfAnotherSetOrNamedTwiceIsRefused)
{
    TfrmRestore *w = open();
    typeFile(w, 0, "C:\\Backup\\Sales.bak");
    w->btnColInsertClick();
    // Two refusals in a row: first a file of another backup set, then the file already in row 0.
    // After each the cell is blank again.
    typeFile(w, 1, "C:\\Backup\\Other.bak");
    typeFile(w, 1, "C:\\Backup\\Sales.bak");
    EXPECT_EQ(messages, (QStringList{"異なるバックアップセットのファイルを指定することはできません。",
                                     "同一ファイルを指定することはできません。"}));
    EXPECT_EQ(w->grdBackupFile->Cols(0), (QStringList{"C:\\Backup\\Sales.bak", ""}));
    typeFile(w, 1, "C:\\Backup\\Sales_b.bak");
    EXPECT_EQ(w->grdBackupFile->Cols(0), (QStringList{"C:\\Backup\\Sales.bak", "C:\\Backup\\Sales_b.bak"}));
    // The two files are read together, in one statement with both devices, and just once.
    EXPECT_EQ(sentContaining("restore filelistonly from disk = N'C:\\Backup\\Sales.bak', disk = "
                             "N'C:\\Backup\\Sales_b.bak'"),
              1);
}

TEST_F(RestoreWindowTest, ChecksInTheirOrder)
{
    TfrmRestore *w = open();
    // Runs the restore, expects it to abort and returns the first message. With no message,
    // value(0) gives an empty string, so the comparison fails instead of the index.
    auto run = [&] {
        messages.clear();
        EXPECT_THROW(w->btnExecClick(), EAbort);
        return messages.value(0);
    };
    EXPECT_EQ(run(), "バックアップファイルを1つ以上指定してください。");
    // Written straight into the cell, the file passes the first check without its sets being read.
    // That keeps the later check for missing sets within reach.
    w->grdBackupFile->SetCells(0, 0, "C:\\Backup\\Unknown.bak");
    EXPECT_EQ(run(), "復元先データベースを選択または入力して下さい。");
    w->cmbDatabase->setEditText("Sales");
    w->rdoRestoreState->Button(rsStandby)->click();
    EXPECT_TRUE(w->txtStandbyFile->isEnabled());
    EXPECT_EQ(w->txtStandbyFile->text(),
              "C:\\Program Files\\Microsoft SQL Server\\MSSQL15.MSSQLSERVER\\MSSQL\\Backup\\ROLLBACK_UNDO_Sales.bak");
    w->txtStandbyFile->clear();
    EXPECT_EQ(run(), "スタンバイファイルを指定して下さい。");
    // Leaving standby lifts the check of its file, which lets the next one speak.
    w->rdoRestoreState->Button(rsNoRecovery)->click();
    EXPECT_EQ(run(), "復元可能なバックアップセットがありません。");
    typeFile(w, 0, "C:\\Backup\\Sales.bak");
    // One set is unchecked by code and the other by a mouse click, so the click itself is covered
    // too.
    w->grdBackupSet->SetChecked(0, 1, false);
    TzkStringGrid *sets = w->grdBackupSet;
    sets->setFocus();
    QTest::mouseClick(sets->viewport(), Qt::LeftButton, {}, sets->CellRect(0, 2).center());
    EXPECT_FALSE(sets->Checked(0, 2));
    EXPECT_EQ(run(), "復元するバックアップセットを1つ以上指定して下さい。");
    w->grdBackupSet->SetChecked(0, 1, true);
    // Differs from the connected SalesDB in case alone and must still be taken for the same
    // database.
    w->cmbDatabase->setEditText("salesdb");
    EXPECT_EQ(run(), "接続時に選択したDBに対し使用不可状態にすることができません。");
    EXPECT_EQ(w->pagRestore->currentWidget(), w->tabOption);
    EXPECT_TRUE(executed.isEmpty());
}

TEST_F(RestoreWindowTest, StandbyIsRefusedForAFileRestore)
{
    TfrmRestore *w = open("Sales");
    EXPECT_EQ(w->cmbDatabase->currentText(), "Sales");
    w->rdoRestoreType->Button(rkFiles)->click();
    // The refusal comes at the click, not at the restore, and the choice falls back to recovery.
    w->rdoRestoreState->Button(rsStandby)->click();
    EXPECT_EQ(messages, QStringList{"ファイル・グループの復元において、このオプションを指定することはできません。"});
    EXPECT_EQ(w->rdoRestoreState->ItemIndex(), rsRecovery);
    EXPECT_FALSE(w->txtStandbyFile->isEnabled());
}

TEST_F(RestoreWindowTest, OverwritingAsksFirstNamingTheBackupsDatabaseWhenItDiffers)
{
    TfrmRestore *w = open();
    w->cmbDatabase->setEditText("InventoryDB");
    typeFile(w, 0, "C:\\Backup\\Sales.bak");
    w->DatabaseTyped->Flush();
    w->chkOverWrite->setChecked(true);
    int answer = IDNO;
    int flags = 0;
    // Takes the place of the fixture's handler, so it has to note the messages itself. It reads
    // answer by reference, so the change to IDYES below takes effect without installing it again.
    EditorServices().Message = [&](const QString &text, int f) {
        messages << text;
        flags = f;
        return answer;
    };
    w->btnExecClick();
    EXPECT_TRUE(executed.isEmpty()) << "いいえ: nothing runs";
    EXPECT_TRUE(previewed.isEmpty());
    EXPECT_EQ(messages, QStringList{"データベース「InventoryDB」を上書きして復元しますか？\r\n\r\n"
                                    "このバックアップは別のデータベース「Sales」のものです。\r\n\r\n"
                                    "上書きすると「InventoryDB」の現在の内容は失われます。"});
    // No is the default button, so a hasty Enter overwrites nothing.
    EXPECT_EQ(flags & MB_DEFBUTTON2, MB_DEFBUTTON2);
    EXPECT_EQ(flags & MB_YESNO, MB_YESNO);

    answer = IDYES;
    w->btnExecClick();
    ASSERT_EQ(executed.size(), 1);
    EXPECT_TRUE(executed[0].join("\n").contains(", REPLACE"));

    // The backup of the target itself: no word of another database.
    messages.clear();
    // Differs from the backup's Sales in case alone, which must not count as another database.
    w->cmbDatabase->setEditText("sales");
    w->DatabaseTyped->Flush();
    w->btnExecClick();
    EXPECT_EQ(messages, QStringList{"データベース「sales」を上書きして復元しますか？\r\n\r\n"
                                    "上書きすると「sales」の現在の内容は失われます。"});
    // A target that is not there loses nothing: it is made.
    messages.clear();
    w->cmbDatabase->setEditText("Sales2");
    w->DatabaseTyped->Flush();
    w->btnExecClick();
    EXPECT_EQ(messages, QStringList{"データベース「Sales2」を復元しますか？\r\n\r\n"
                                    "このバックアップは別のデータベース「Sales」のものです。\r\n\r\n"
                                    "「Sales2」は存在しないため、新しいデータベースとして作成されます。"});
    // Without REPLACE nothing is asked.
    messages.clear();
    w->chkOverWrite->setChecked(false);
    w->btnExecClick();
    EXPECT_TRUE(messages.isEmpty());
    // Four runs went through: InventoryDB, sales, Sales2, and Sales2 again without REPLACE. The
    // first attempt, answered with No, left nothing.
    EXPECT_EQ(executed.size(), 4);
}
