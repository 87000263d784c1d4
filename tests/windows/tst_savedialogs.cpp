// Every save dialog whose name is completed after it closed (an extension
// added) asks before that completed name replaces a file: the dialog itself
// only asked about the name as typed. Each window's own dialog is driven as
// a user drives it: a bare name typed, then the question answered.
#include "admin/frestore.h"
#include "common/startupregistration.h"
#include "connection/fddlpreview.h"
#include "connection/fscriptoption.h"
#include "connection/testhelpers.h"
#include "core/zkactions.h"
#include "core/zkstdctl.h"
#include "core/zksub_dialogs.h"
#include "editors/table/ftable.h"
#include "mainwindow/foptionmigration.h"
#include "mainwindow/fsupport.h"
#include "platform/registry/regstore.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fsql.h"
#include "sqlwindow/rMemo.h"
#include "tools/fdbtest.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

// Answers the dialogs of one save as a user who types a bare name: the file
// dialog gets `typed` (a full path) and OK, the question about a file the
// completed name would replace gets `answer`, any other message OK. Every
// message is kept.
class TSaveUser
{
public:
    // Both strings are moved into members; answering starts with construction, so the object must
    // exist before the save opens its first dialog.
    TSaveUser(QString typed, QString answer)
        : m_typed(std::move(typed))
        , m_answer(std::move(answer))
    {
    }
    QStringList Messages;
    // Counted so the test can tell that one save opened exactly one file dialog, and that a No did
    // not bring it up again.
    int FileDialogs = 0;

private:
    // Returns true for a dialog it has dealt with and false for a widget it does not know, such as
    // a site's own window.
    bool answer(QWidget *w)
    {
        if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
            ++FileDialogs;
            // Qt's own file dialog names its name field fileNameEdit. Writing there keeps the name
            // just as typed, without an extension; selectFile is the way in when that field is not
            // found.
            if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                edit->setText(m_typed);
            else
                dialog->selectFile(m_typed);
            // The cast is needed because accept() is protected in QFileDialog but public in
            // QDialog. The call is virtual, so the file dialog's own accept still runs.
            PostToBox(dialog, [dialog] { static_cast<QDialog *>(dialog)->accept(); });
            return true;
        }
        if (w->objectName() != QLatin1String("zkMessageDialog"))
            return false;
        const auto *label = w->findChild<QLabel *>(QStringLiteral("Message"));
        const QString text = label ? label->text() : ModalText(w);
        Messages << text;
        // The replace question is known by its fixed Japanese wording. Only that one gets the No
        // or Yes under test, so a notice after a successful save is simply closed with OK.
        Click(w, text.contains(QStringLiteral("は既に存在します。")) ? m_answer : QStringLiteral("OK"));
        return true;
    }

    QString m_typed;
    QString m_answer;
    // Declared last because its lambda reads the two strings above: members are built in order and
    // destroyed in reverse, so the strings outlive the answering.
    AnswerModals m_answerer{[this](QWidget *w) { return answer(w); }};
};

class SaveDialogTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        RegisterStartupWindows();
        zkOption.UseLowerName = false;
        zkOption.Encoding = 2; // UTF-8
        zkOption.ShowDDL = true;
    }
};

// A save: what starts it, the file that is there and the bare name typed.
// A picker (the name only goes into a field, written later by the server
// or the run) tells what its window now holds.
struct SaveSite
{
    const char *what;
    // The name after completion, relative to the test folder: "target" typed must arrive at
    // "target.sql" here.
    const char *existing;
    const char *typed;
    std::function<void()> save;
    // Left empty for a site that writes its file at once; such a site is judged by the file's
    // content instead.
    std::function<QString()> picked = {};
};

TEST_F(SaveDialogTest, ABareNameWhoseCompletedFileExistsIsAskedAboutAndNoKeepsTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QLatin1Char('/');
    // Three configured folders all point at the one temporary folder, so the check for stray files
    // there covers them too.
    for (QString *path : {&zkOption.FileDir, &zkOption.SaveBeforeSrcDir, &zkOption.ExcelDir})
        *path = folder;

    TfrmObject *form = logon();
    ASSERT_TRUE(form);
    auto *sql = new TfrmSQL(form);
    sql->fraMemo->txtSQL->Lines()->SetTextStr(QStringLiteral("select 1"));
    processEvents();
    auto *table = qobject_cast<TfrmTable *>(form->OpenObject(45, QStringLiteral("SalesDB"), QStringLiteral("dbo"),
                                                             QStringLiteral("Orders"), omDefine, false, 0, QString()));
    ASSERT_TRUE(table);
    TfrmDBTest *loadTest = TfrmDBTest::ShowWindow(form);
    ASSERT_TRUE(loadTest);
    TfrmRestore *restore = TfrmRestore::ShowWindow(form, QString());
    ASSERT_TRUE(restore);
    TfrmSupport support(nullptr);
    // The key has to exist before the versions are listed, since the export needs an entry to
    // select.
    RegistryStore::hive(RegHive::CurrentUser).createKey(VersionKey(kZkCurrentVersion));
    TfrmOptionMigration migration(nullptr);
    migration.ListInstalledVersions();
    ASSERT_GT(migration.lstInstalledZk->count(), 0);
    migration.lstInstalledZk->setCurrentRow(0);
    // These two live outside the table because a site's save and picked lambdas share them by
    // reference.
    QString excel;
    QString oneFile;

    // The lambdas capture by reference and each save runs twice, once per answer, so a save sets
    // up its own starting state each time.
    const SaveSite sites[] = {
        {"SQL window 名前を付けて保存", "target.sql", "target", [&] { sql->fraMemo->actSaveNewFileExecute(); }},
        {"key macro", "keys.zkmcr", "keys",
         [&] {
             // The command works on the editor of the active window.
             if (auto *frame = qobject_cast<QMdiSubWindow *>(sql->parentWidget()))
                 main->MDIClient()->setActiveSubWindow(frame);
             main->activateWindow();
             EXPECT_TRUE(QTest::qWaitForWindowActive(main.get()));
             TzkMemo *memo = sql->fraMemo->txtSQL;
             memo->setFocus();
             processEvents();
             // Something recorded to save.
             QAction *record = main->Action(QStringLiteral("actEditMacroRec"));
             // A disabled QAction ignores trigger(), so the idle updates are run by hand before
             // the command is used, and again before the macro is saved.
             TzkIdleUpdate::RunNow();
             record->trigger();
             QTest::keyClicks(memo, QStringLiteral("ab"));
             // The same command ends the recording, leaving the two typed letters as the macro.
             record->trigger();
             TzkIdleUpdate::RunNow();
             main->Action(QStringLiteral("actEditMacroSave"))->trigger();
         }},
        {"object editor", "target.sql", "target", [&] { table->actSaveExecute(); }},
        {"変更前ソースの保存", "target.sql", "target",
         [&] {
             zkOption.SaveBeforeSrc = true;
             zkOption.SaveBeforeSrcDialog = true;
             form->SaveBeforeSource(QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("Orders"), 45);
         }},
        {"script output to one file", "target.sql", "target",
         [&] {
             oneFile.clear();
             // Registered before ShowWindow, which does not return until the window is closed. The
             // file dialog opens inside this handler and is answered by TSaveUser.
             WhenModal([&](QWidget *w) {
                 w->findChild<QCheckBox *>(QStringLiteral("chkOneScript"))->setChecked(true);
                 // A different name to begin with, so finding target.sql in the field later proves
                 // that the dialog put it there.
                 w->findChild<QLineEdit *>(QStringLiteral("txtDir"))->setText(folder + QStringLiteral("proposal.sql"));
                 w->findChild<QToolButton *>(QStringLiteral("btnDialog"))->click();
                 // Read before Cancel closes the window.
                 oneFile = w->findChild<QLineEdit *>(QStringLiteral("txtDir"))->text();
                 w->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
             });
             TfrmScriptOption::ShowWindow();
         },
         [&] { return oneFile; }},
        {"DB負荷テスト script", "target.sql", "target", [&] { loadTest->mnuOutputScriptClick(); }},
        {"support information", "target.txt", "target",
         [&] { support.findChild<QAction *>(QStringLiteral("actSaveFile"))->trigger(); }},
        {"settings export", "target.zkdat", "target", [&] { migration.ExportSettings(); }},
        {"restore standby file", "target.bak", "target",
         [&] {
             restore->rdoRestoreState->SetItemIndex(rsStandby);
             restore->rdoRestoreStateClick();
             restore->findChild<QToolButton *>(QStringLiteral("btnStandbyFile"))->click();
         },
         [&] { return restore->txtStandbyFile->text(); }},
        {"workbook (ShowExcelSaveDialog)", "target.xlsx", "target",
         [&] {
             // A refused save clears the string, so picked gives an empty path, which cannot equal
             // the existing file.
             excel = folder + QStringLiteral("proposal.xlsx");
             if (!ShowExcelSaveDialog(nullptr, excel))
                 excel.clear();
         },
         [&] { return excel; }},
        {"DDL preview, unknown extension", "plan.xyz.sql", "plan.xyz",
         [&] {
             QStringList script{QStringLiteral("create table t1 (a int)")};
             WhenModal([](QWidget *w) {
                 auto *preview = qobject_cast<TfrmDDLPreview *>(w);
                 ASSERT_TRUE(preview);
                 preview->btnSave->click();
                 // Closes the preview after either answer, so that ShowWindow returns.
                 preview->btnCancel->click();
             });
             TfrmDDLPreview::ShowWindow(script, QStringLiteral("SalesDB"), QStringLiteral("dbo"), DDLScriptObjectName);
         }},
    };
    for (const SaveSite &site : sites) {
        // No goes first: the restore window is shared by both passes, and a Yes would already have
        // put target.bak in its field, which the No pass must not find there.
        for (const char *answer : {"No", "Yes"}) {
            SCOPED_TRACE(std::string(site.what) + ", " + answer);
            const QString existing = folder + QString::fromUtf8(site.existing);
            // Emptied for each pass, since several sites use the same target names and the No
            // branch compares the whole folder listing.
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
            {
                // The inner block closes the file, so "old" is on disk and no handle is held when
                // the save tries to replace it.
                QFile old(existing);
                ASSERT_TRUE(old.open(QIODevice::WriteOnly));
                old.write("old");
            }
            QStringList shown;
            {
                // Lives only for the save, so its answering has ended before the results are
                // checked.
                TSaveUser user(folder + QString::fromUtf8(site.typed), QString::fromUtf8(answer));
                site.save();
                // Lets messages that were only queued by the save appear while the user is still
                // there to record them.
                processEvents();
                EXPECT_EQ(user.FileDialogs, 1);
                shown = user.Messages;
            }
            const QString question = existing + QStringLiteral(" は既に存在します。置き換えますか？");
            // The full completed path must be in the question, and it must be asked exactly once.
            EXPECT_EQ(shown.count(question), 1) << shown.join('|').toStdString();
            QFile file(existing);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray now = file.readAll();
            // Empty for a site without a picker, so the path comparison under No matters only for
            // pickers.
            const QString picked = site.picked ? site.picked() : QString();
            if (QByteArray(answer) == "No") {
                EXPECT_EQ(now, "old");
                EXPECT_NE(picked, existing);
                EXPECT_EQ(shown, QStringList{question}) << "nothing told as done";
                // Nothing else may appear either, for example a file under the bare name "target".
                EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                          QStringList{QString::fromUtf8(site.existing)});
            } else if (site.picked) {
                // A picker does not write the file itself, so its content says nothing here; the
                // completed path in the window does.
                EXPECT_EQ(picked, existing);
            } else {
                EXPECT_NE(now, "old") << "replaced";
            }
        }
    }
    // Checked once after all sites, so an exception shown in any pass fails the test.
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
}

} // namespace
