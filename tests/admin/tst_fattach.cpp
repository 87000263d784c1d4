/*
 * Checks attaching from the text functions up to the window. The plain tests cover the statement,
 * the file kinds and the proposed paths. The window tests run on the scripted backend: open()
 * shows the window on a cleared log, typePrimary() enters a path and moves the focus away, which
 * makes the window read the primary file and fill the list, and the button sends sp_attach_db and
 * keeps the folder. The last test opens all three windows on the demo catalogue alone.
 */
#include "admin/fattach.h"
#include "admin/fbackup.h"
#include "admin/frestore.h"

#include "admintoolfixture.h"
#include "common/settingsfile.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"

#include <QToolButton>

// The name and the files become N'...' arguments. A quote is doubled, O'Hare giving N'O''Hare',
// and blank entries are skipped, so four listed files with " " and "" among them leave two
// arguments.
TEST(AttachScriptTest, NameAndListedFiles)
{
    EXPECT_EQ(AttachScript("Sales", {"C:\\Data\\Sales.mdf", "C:\\Data\\Sales_log.ldf"}),
              "sp_attach_db N'Sales',N'C:\\Data\\Sales.mdf',N'C:\\Data\\Sales_log.ldf'");
    EXPECT_EQ(AttachScript("O'Hare", {"/var/opt/mssql/data/a.mdf", " ", "", "/var/opt/mssql/data/a_log.ldf"}),
              "sp_attach_db N'O''Hare',N'/var/opt/mssql/data/a.mdf',N'/var/opt/mssql/data/a_log.ldf'");
    EXPECT_EQ(AttachFileKind("C:\\x\\A.Mdf"), "DATA");
    EXPECT_EQ(AttachFileKind("/x/a.ndf"), "DATA");
    EXPECT_EQ(AttachFileKind("/x/a.LDF"), "LOG");
    // The dot belongs to the folder, so the file has no extension and no kind.
    EXPECT_EQ(AttachFileKind("/x.y/a"), "");
}

// The chosen path replaces the recorded primary as it was typed. If its folder differs from the
// recorded one, the other files keep their names and take the new folder; the order of the list
// stays.
TEST(AttachScriptTest, TheChosenFileIsThePrimaryAndMovedFilesAreProposedBesideIt)
{
    // The third file lies in a folder of its own, which shows that a move proposes even
    // L:\Log\Sales_2.ldf beside the chosen file.
    const QStringList recorded{"C:\\Data\\Sales.mdf", "C:\\Data\\Sales_log.ldf", "L:\\Log\\Sales_2.ldf"};
    const struct
    {
        const char *what;
        QString chosen;
        QStringList recorded;
        // Zero-based place in recorded of the entry that chosen replaces.
        int primary;
        QStringList expected;
    } cases[] = {
        {"moved: all beside the chosen file",
         "D:\\Moved\\Sales.mdf",
         recorded,
         0,
         {"D:\\Moved\\Sales.mdf", "D:\\Moved\\Sales_log.ldf", "D:\\Moved\\Sales_2.ldf"}},
        {"where it was recorded (case and separator aside): the others stay",
         "c:/data/Sales.mdf",
         recorded,
         0,
         {"c:/data/Sales.mdf", "C:\\Data\\Sales_log.ldf", "L:\\Log\\Sales_2.ldf"}},
        {"the primary file listed second",
         "/srv/db/Sales.mdf",
         {"/var/opt/mssql/data/Sales_log.ldf", "/var/opt/mssql/data/Sales.mdf"},
         1,
         {"/srv/db/Sales_log.ldf", "/srv/db/Sales.mdf"}},
        {"a name without a folder proposes nothing else",
         "Sales.mdf",
         recorded,
         0,
         {"Sales.mdf", "C:\\Data\\Sales_log.ldf", "L:\\Log\\Sales_2.ldf"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AttachFileProposals(c.chosen, c.recorded, c.primary), c.expected);
    }
}

class AttachWindowTest : public AdminToolTest
{
protected:
    TfrmAttach *open()
    {
        TfrmObject *form = logon();
        // Cleared between logon and window: the counts leave out the logon but include what the
        // window reads when it opens.
        script->ClearLog();
        TfrmAttach *w = TfrmAttach::ShowWindow(form);
        w->activateWindow();
        processEvents();
        return w;
    }
    // Types the primary file and leaves the edit.
    void typePrimary(TfrmAttach *w, const QString &file)
    {
        // Selecting the old text lets one test enter several paths in turn. Moving the focus to
        // the name box is what sets off the read.
        w->txtMdfFile->setFocus();
        w->txtMdfFile->selectAll();
        QTest::keyClicks(w->txtMdfFile, file);
        w->txtdatabase->setFocus();
        processEvents();
    }
};

// The whole way through the window: the button wakes once a path is there, the empty name box and
// the list are filled from the primary file, and the attach reports itself and keeps the folder.
TEST_F(AttachWindowTest, ATypedPrimaryFileFillsTheListAndAttaches)
{
    TSettingsStoreScope store;
    TfrmAttach *w = open();
    EXPECT_EQ(w->windowTitle(), "アタッチ - zkdemo @ srv1.SalesDB");
    EXPECT_FALSE(w->btnExec->isEnabled());
    typePrimary(w, "C:\\Data\\Sales.mdf");
    EXPECT_TRUE(w->btnExec->isEnabled());
    EXPECT_EQ(w->txtdatabase->text(), "Sales");
    // The header and two files.
    ASSERT_EQ(w->grdFile->RowCount(), 3);
    EXPECT_EQ(w->grdFile->Rows(1), (QStringList{"C:\\Data\\Sales.mdf", "DATA"}));
    EXPECT_EQ(w->grdFile->Rows(2), (QStringList{"C:\\Data\\Sales_log.ldf", "LOG"}));
    // The file goes as a parameter, not inside the text.
    int dbcc = 0;
    for (const TScriptEntry &e : script->Log())
        if (e.text.contains(QLatin1String("dbcc checkprimaryfile (@P1 ,"))) {
            ++dbcc;
            EXPECT_TRUE(e.params.contains(QLatin1String("N'C:\\Data\\Sales.mdf'"))) << e.params.toStdString();
        }
    // One call for the files and one for the database name, as the name box was empty.
    EXPECT_EQ(dbcc, 2);
    // Leaving again without a change reads nothing.
    script->ClearLog();
    // The path is the same as at the last read, so leaving the edit must not ask the server again.
    w->txtMdfFile->setFocus();
    w->txtdatabase->setFocus();
    processEvents();
    EXPECT_EQ(sentContaining("checkprimaryfile"), 0);

    w->btnExec->click();
    EXPECT_EQ(sentContaining("sp_attach_db N'Sales',N'C:\\Data\\Sales.mdf',N'C:\\Data\\Sales_log.ldf'"), 1);
    EXPECT_EQ(messages, QStringList{"アタッチを実行しました。"});
    // The folder is kept with its closing separator, both in memory and in the settings file.
    EXPECT_EQ(AttachOption.Path, "C:\\Data\\");
    EXPECT_EQ(SettingInFile("ATTACH", "Path"), "C:\\Data\\");
    shoot(w->parentWidget(), "attach");
}

// The folder of the attached files reaches the settings file when it is
// another than the one kept; attaching from the same folder again leaves the
// file alone.
TEST_F(AttachWindowTest, TheFolderIsWrittenWhenChangedAndOnlyThen)
{
    TSettingsStoreScope store;
    TfrmAttach *w = open();
    // Gives back the messages of the click alone, so refused settings writes can be counted for
    // each attach.
    auto attach = [&](const QString &file) {
        typePrimary(w, file);
        return MessagesDuring([&] { w->btnExec->click(); });
    };
    attach("C:\\Data\\Sales.mdf");
    // Taken after the first attach has written the folder; the second, from the same folder, is
    // compared with it.
    const TSettingsFileState before = SettingsFileNow();
    ASSERT_TRUE(before.exists);
    EXPECT_EQ(SettingsRefusals(attach("C:\\Data\\Sales.mdf")), 0);
    EXPECT_TRUE(SettingsFileNow() == before) << "the same folder rewrote the file";

    attach("D:\\Moved\\Sales.mdf");
    EXPECT_EQ(SettingInFile("ATTACH", "Path"), "D:\\Moved\\");

    // From here to the end of the test settings writes are refused. A new folder has to be
    // written, so exactly one refusal is reported, and the attach itself still goes out.
    TSettingsWritesRefused refused;
    EXPECT_EQ(SettingsRefusals(attach("E:\\Other\\Sales.mdf")), 1);
    EXPECT_EQ(sentContaining("sp_attach_db N'Sales',N'E:\\Other\\Sales.mdf'"), 1);
}

TEST_F(AttachWindowTest, ATypedNameStaysAndALinuxPathPassesUnchanged)
{
    TfrmAttach *w = open();
    // Set before the path, so the box is already filled when the primary file is read.
    w->txtdatabase->setText("Sales_copy");
    typePrimary(w, "/var/opt/mssql/data/Sales.mdf");
    EXPECT_EQ(w->txtdatabase->text(), "Sales_copy");
    // The call with option 2 reads the database name, which is not needed when one has been typed.
    EXPECT_EQ(sentContaining("checkprimaryfile (@P1 , 2)"), 0);
    w->btnExec->click();
    EXPECT_EQ(sentContaining("sp_attach_db N'Sales_copy',N'/var/opt/mssql/data/Sales.mdf',"
                             "N'/var/opt/mssql/data/Sales_log.ldf'"),
              1);
    // The path keeps its forward slashes, the closing one included.
    EXPECT_EQ(AttachOption.Path, "/var/opt/mssql/data/");
}

TEST_F(AttachWindowTest, AMovedPrimaryFileIsAttachedFromWhereItWasChosen)
{
    TfrmAttach *w = open();
    // The primary file records C:\Data; it was chosen in D:\Moved.
    typePrimary(w, "D:\\Moved\\Sales.mdf");
    ASSERT_EQ(w->grdFile->RowCount(), 3);
    EXPECT_EQ(w->grdFile->Rows(1), (QStringList{"D:\\Moved\\Sales.mdf", "DATA"}));
    EXPECT_EQ(w->grdFile->Rows(2), (QStringList{"D:\\Moved\\Sales_log.ldf", "LOG"}));
    // A proposal is only that: the log file went elsewhere.
    w->grdFile->SetCells(0, 2, "E:\\Log\\Sales_log.ldf");
    // The log's row was edited after the proposal; the statement must take the grid as it stands
    // now.
    w->btnExec->click();
    EXPECT_EQ(sentContaining("sp_attach_db N'Sales',N'D:\\Moved\\Sales.mdf',N'E:\\Log\\Sales_log.ldf'"), 1);
    // The folder follows the primary file, not the log file in E:\Log.
    EXPECT_EQ(AttachOption.Path, "D:\\Moved\\");
}

// Both refusals come before anything is sent. The list is the same at both clicks, yet the second
// one complains about the name, so the name is checked ahead of the files.
TEST_F(AttachWindowTest, ChecksBeforeTheAttach)
{
    TfrmAttach *w = open();
    typePrimary(w, "C:\\Data\\Single.mdf");
    EXPECT_EQ(w->grdFile->RowCount(), 2);
    w->btnExec->click();
    w->txtdatabase->clear();
    w->btnExec->click();
    EXPECT_EQ(messages, (QStringList{"ファイルを入力して下さい。", "データベース名を入力して下さい。"}));
    EXPECT_EQ(sentContaining("sp_attach_db"), 0);
}

// What `./zk demo` answers: the three windows find their data in the demo
// catalogue alone.
class DemoAdminToolTest : public ConnectionWindowTest
{
};

// The fixture loads no backup rules of its own, so each value here comes from the demo catalogue.
// The windows are only filled, never executed, since this fixture does not replace the hooks.
TEST_F(DemoAdminToolTest, TheDemoCatalogueServesBackupRestoreAndAttach)
{
    TfrmObject *form = logon();
    TfrmBackup *b = TfrmBackup::ShowWindow(form, QString());
    // No database was given, so the window takes the form's SalesDB and proposes a file named
    // after it.
    EXPECT_EQ(b->grdOutput->Cols(0), QStringList{"C:\\Program Files\\Microsoft SQL "
                                                 "Server\\MSSQL15.MSSQLSERVER\\MSSQL\\Backup\\SalesDB.bak"});
    b->rdoBackupType->Button(btFiles)->click();
    EXPECT_EQ(b->grdFilegroup->RowCount(), 3);

    TfrmRestore *r = TfrmRestore::ShowWindow(form, QString());
    r->grdBackupFile->SetCells(0, 0, "C:\\Backup\\SalesDB.bak");
    r->LoadBackupSets();
    EXPECT_EQ(r->grdBackupSet->RowCount(), 3);
    EXPECT_EQ(r->grdDatabaseFile->RowCount(), 4);

    TfrmAttach *a = TfrmAttach::ShowWindow(form);
    a->txtMdfFile->setText("C:\\SQL\\DATA\\ArchiveDB.mdf");
    // Read directly, without a change of focus; the name box is empty and so receives the recorded
    // name.
    a->ReadPrimaryFile();
    EXPECT_EQ(a->txtdatabase->text(), "ArchiveDB");
    EXPECT_EQ(a->grdFile->RowCount(), 3);
}
