// The script runner on the scripted backend with the demo catalogue: its
// list, its run with the log, counts, results and totals, stopping, and the
// progress window.
#include "connection/testhelpers.h"
#include "execscrfixture.h"

#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zksub_outcome.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fexecscr.h"
#include "sqlwindow/fexecscrprogress.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Answers the next modal message with OK (ticking its check boxes when
// asked) and keeps its texts.
void AnswerMessage(QString *text, bool tick = false)
{
    // The handler has to be armed before the call that opens the dialog, because a modal dialog
    // blocks that call until it is closed. The caller's string is reached through a pointer, so it
    // must live until the dialog has been answered.
    WhenModal([text, tick](QWidget *w) {
        auto *dialog = qobject_cast<QDialog *>(w);
        ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
        // Label texts are appended without a separator, so a string used for a second dialog has
        // to be cleared first, and tests look for fragments with contains() unless one label holds
        // the whole text.
        for (const QLabel *l : dialog->findChildren<QLabel *>())
            *text += l->text();
        // With the default argument this also unticks boxes that the dialog showed as ticked.
        for (QCheckBox *box : dialog->findChildren<QCheckBox *>())
            box->setChecked(tick);
        // The result 1 is QDialog::Accepted, which differs from QMessageBox::Yes; a question that
        // compares with Yes therefore takes it as a refusal.
        dialog->done(1);
    });
}

// The first word decides a batch's fate: "insert into ok" affects one row, "insert into bad" fails
// with error 208, and "waitfor" stays pending long enough for a stop to reach it while it runs.
const char *const kRules = "rule regex: ^\\s*insert into ok\\b\n"
                           "  rowcount: 1\n"
                           "rule regex: ^\\s*insert into bad\\b\n"
                           "  error: 208, 1, 16, 1, Invalid object name 'bad'.\n"
                           "rule regex: ^\\s*waitfor\\b\n"
                           "  delay: 30000\n"
                           "  rowcount: 0\n";

// Shared flow of the script tests: SetUp logs on and opens the runner, add() fills its list, run()
// executes it, and the const helpers turn the log, the list and the sent batches into string lists
// that can be compared whole.
class ExecScriptTest : public ConnectionWindowTest
{
protected:
    // Tests below switch the two script flags to true, so both are put back to false before each
    // test. The runner is opened from the connection window, so logon() has to come first.
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        rules(kRules);
        zkOption.Encoding = 2;
        zkOption.ScriptErrStop = false;
        zkOption.ScriptCompDel = false;
        owner = logon();
        w = TfrmExecScript::ShowWindow(owner);
        processEvents();
    }
    QString file(const QString &name, const QByteArray &bytes) { return WriteScriptFile(dir, name, bytes); }
    // Adds the files as the dialog would, in this order.
    void add(const QStringList &paths)
    {
        // The hook is a static member and stays installed after add() returns, so the paths are
        // captured by value. Returning true stands for a confirmed dialog.
        TfrmExecScript::FileDialog = [paths](QWidget *, const QString &, const QString &, const QString &,
                                             QStringList &files, int &) {
            files = paths;
            return true;
        };
        w->actAddExecute();
    }
    // Runs without the question; the final message's text, if any, lands in `message`.
    void run()
    {
        // AnswerMessage appends, so text from an earlier run would otherwise remain in front.
        // Clearing the script's log as well limits sentBatches() to this run, which matters in
        // tests that run twice.
        message.clear();
        AnswerMessage(&message);
        script->ClearLog();
        w->ExecScripts();
    }
    QStringList log() const { return w->txtLog->Lines()->GetTextStr().split(QStringLiteral("\r\n")); }
    QStringList results() const { return RunResults(w); }
    QStringList names() const
    {
        // Each entry joins the row's number and file name, as in "2 f4.sql", so one comparison
        // covers both order and renumbering.
        QStringList r;
        for (int i = 0; i < w->lstFile->ItemCount(); ++i)
            r << w->lstFile->Item(i).Caption + QLatin1Char(' ') + w->lstFile->Item(i).SubItem(TfrmExecScript::siName);
        return r;
    }
    // Lines of the log that carry the error mark.
    QStringList marked() const
    {
        QStringList r;
        TzkMemo *memo = w->txtLog;
        // Marks are kept by row while the text is read by line, hence the conversion through
        // LinesToRow. The bit test also accepts a row that carries other marks.
        for (int i = 0; i < memo->Lines()->Count(); ++i)
            if (memo->ListRowMarks(memo->Lines()->LinesToRow(i)) & RowMarkBit(rm1))
                r << memo->Lines()->Get(i);
        return r;
    }
    QStringList sentBatches() const
    {
        // Only batches starting with exactly "insert", "use " or "waitfor" are kept. The match is
        // case-sensitive and allows no leading blank, so a script with any other statement needs
        // its prefix added here or its batches go unseen.
        QStringList s = sentByTheWindow();
        s.removeIf([](const QString &t) {
            return !t.startsWith(QLatin1String("insert")) && !t.startsWith("use ")
                   && !t.startsWith(QLatin1String("waitfor"));
        });
        return s;
    }

    // Both windows are held as raw pointers, and closing the owner destroys the runner too, so w
    // must not be used after that.
    TfrmObject *owner = nullptr;
    TfrmExecScript *w = nullptr;
    QTemporaryDir dir;
    QString message;
};

TEST_F(ExecScriptTest, FailingSecondBatchIsLoggedWithItsEchoAndCountedOnce)
{
    add({file("a.sql", "insert into ok values (1)\r\ngo\r\ninsert into bad values (2)\r\ngo\r\n")});
    run();
    // The statement is trimmed so that exactly one line end can be appended in the comparison
    // below.
    const QString use = owner->Use(w->cmbDatabase->currentText()).trimmed();
    EXPECT_EQ(sentBatches(),
              (QStringList{use + "\r\n", "insert into ok values (1)\r\n", "insert into bad values (2)\r\n"}));
    const QStringList l = log();
    // The number in the heading is the batch's place in its file: the good insert is 1 and the bad
    // one 2, although the selection of the database was sent before both.
    const int at = int(l.indexOf(QStringLiteral("《エラー》 2番目のクエリ")));
    // This stops the test when the heading is missing, since the slice of four lines below would
    // be meaningless from index -1.
    ASSERT_GE(at, 0) << l.join('\n').toStdString();
    EXPECT_EQ(l.mid(at, 4), (QStringList{"《エラー》 2番目のクエリ", "insert into bad values (2)",
                                         "Invalid object name 'bad'.", ""}));
    // The database selection is not counted.
    EXPECT_TRUE(l.contains(QStringLiteral("　　正常終了数：1")));
    // With a single file in the list, the file's own counts and the totals must agree: one success
    // and one error.
    EXPECT_TRUE(l.contains(QStringLiteral("　　エラー数　：1")));
    EXPECT_TRUE(l.contains(QStringLiteral("　　総正常終了数：1")));
    EXPECT_TRUE(l.contains(QStringLiteral("　　総エラー数　：1")));
    EXPECT_EQ(l.first(), QStringLiteral("スクリプト実行 開始"));
    EXPECT_EQ(marked(), QStringList{"《エラー》 2番目のクエリ"});
    EXPECT_EQ(results(), QStringList{"NG"});
    EXPECT_TRUE(message.contains(QStringLiteral("スクリプトの実行を終了しました。\r\n( 1個のエラーが発生しました )"))
                || message.contains(QStringLiteral("( 1個のエラーが発生しました )")))
        << message.toStdString();
    EXPECT_EQ(w->pagBottomArea->currentWidget(), w->tabLog);
    // The run has to undo its own locking: the main window accepts input again and the progress
    // window is gone.
    EXPECT_TRUE(main->isEnabled());
    EXPECT_TRUE(w->frmExecScrProgress.isNull());
}

TEST_F(ExecScriptTest, EmptyAndUndecodableFilesFailTheirCheck)
{
    // Blanks, a tab and line ends alone count as an empty file, so the check must look past the
    // file size.
    const QString blank = file("blank.sql", " \r\n\t\r\n");
    const QString cp932 = file("cp932.sql", QByteArray("select '\x93\xfa\x96\x7b'\r\n"));
    const QString good = file("good.sql", "insert into ok values (1)\r\n");
    add({blank, cp932, good});
    run();
    EXPECT_EQ(results(), (QStringList{"NG", "NG", "OK"}));
    QStringList l = log();
    EXPECT_GE(l.indexOf(QStringLiteral("ファイルの中身がありません。")), 0);
    EXPECT_GE(l.indexOf(QStringLiteral("テキストファイル形式の文字コードが一致していない可能性があります。")), 0);
    EXPECT_EQ(marked(), (QStringList{"《エラー》", "《ファイル読込エラー》"}));
    // Each rejected file adds one error although none of its batches was sent; the one success is
    // the insert in good.sql.
    EXPECT_TRUE(l.contains(QStringLiteral("　　総エラー数　：2")));
    EXPECT_TRUE(l.contains(QStringLiteral("　　総正常終了数：1")));
    EXPECT_TRUE(message.contains(QStringLiteral("( 2個のエラーが発生しました )"))) << message.toStdString();

    // Stopping at the first error: nothing after the blank file runs.
    zkOption.ScriptErrStop = true;
    run();
    // The second run starts by clearing earlier results: good.sql was OK before and is blank now,
    // because it was never reached.
    EXPECT_EQ(results(), (QStringList{"NG", "", ""}));
    EXPECT_TRUE(sentBatches().isEmpty());
}

TEST_F(ExecScriptTest, StopDuringTheThirdOfFiveFiles)
{
    QStringList paths;
    // File 3 holds two batches, so the stop hits the first and leaves one behind, which is the 1
    // reported in the log below.
    for (int i = 1; i <= 5; ++i)
        paths << file(QStringLiteral("f%1.sql").arg(i),
                      i == 3 ? QByteArray("waitfor delay '00:00:30'\r\ngo\r\ninsert into ok values (3)\r\n")
                             : QByteArray("insert into ok values (") + QByteArray::number(i) + ")\r\n");
    add(paths);
    zkOption.ScriptCompDel = true;
    // The progress window's close box while the third file's batch waits:
    // a stop, not a close (the test server's test clicks the button).
    TStopWhenHeld stop(HeldOn(script), QStringLiteral("waitfor"),
                       {QStringLiteral("the progress window's close"), [this] {
                            // A missing window is reported as text instead of being dereferenced;
                            // the text is checked through stop.Failure() after the run.
                            if (!w->frmExecScrProgress)
                                return QStringLiteral("no progress window");
                            w->frmExecScrProgress->close();
                            // The window is still visible straight after close(): the request is
                            // refused and taken as a stop, and the window remains while the run
                            // winds down.
                            EXPECT_TRUE(w->frmExecScrProgress && w->frmExecScrProgress->isVisible());
                            return QString();
                        }});
    run();
    EXPECT_EQ(stop.Failure(), "");
    const QStringList l = log();
    // One start line is logged for each file begun: two that finished and the one interrupted.
    // Files 4 and 5 leave none.
    EXPECT_EQ(l.filter(QStringLiteral("実行 [ ")).size(), 3);
    EXPECT_TRUE(l.contains(QStringLiteral("　　総正常終了数：2")));
    EXPECT_TRUE(l.contains(QStringLiteral("　　総エラー数　：1")));
    EXPECT_FALSE(sentBatches().contains(QStringLiteral("insert into ok values (3)\r\n")));
    // The OK files went; the stopped one and those not run stay, renumbered.
    EXPECT_EQ(names(), (QStringList{"1 f3.sql", "2 f4.sql", "3 f5.sql"}));
    EXPECT_EQ(results(), (QStringList{"NG", "", ""}));
    // What the stop left unrun is told: the stopped file's last batch in
    // the log, the files not begun by name.
    EXPECT_TRUE(l.contains(QStringLiteral("以降の 1 個のバッチは実行していません。"))) << l.join('\n').toStdString();
    // The interrupted file counts among the 3 of 5 that were run, and the list names only files
    // never begun. The indexes start at zero, so paths[3] and paths[4] are f4.sql and f5.sql.
    EXPECT_EQ(
        QString(message).remove(QLatin1Char('\r')).split(QLatin1Char('\n')),
        (QStringList{"スクリプトの実行を中断しました。5 件中 3 件を実行しました。", "( 1個のエラーが発生しました )", "",
                     "実行しなかったファイル：", "　" + paths[3], "　" + paths[4]}));
}

// The database selection is the program's: when it fails, no file runs,
// none is counted as failed, and the closing message says why and names the
// files not run; after a file that ran, it says how many ran.
TEST_F(ExecScriptTest, FailingDatabaseSelectionEndsTheRunAndSaysWhy)
{
    rules("rule regex: ^use\\b\n  error: 911, 1, 16, 1, Database 'gone' does not exist.\n");
    const QStringList paths = {file("a.sql", "insert into ok values (1)\r\n"),
                               file("b.sql", "insert into ok values (2)\r\n")};
    add(paths);
    run();
    QStringList l = log();
    EXPECT_EQ(marked(), QStringList{"《エラー》 データベースを選択できませんでした。"});
    EXPECT_GE(l.indexOf(QStringLiteral("Database 'gone' does not exist.")), 0);
    // A refused selection is marked in the log but leaves the error total at 0, and the results
    // stay blank instead of NG, because no file is to blame.
    EXPECT_TRUE(l.contains(QStringLiteral("　　総エラー数　：0")));
    EXPECT_EQ(results(), (QStringList{"", ""}));
    EXPECT_TRUE(sentBatches().filter(QStringLiteral("insert")).isEmpty());
    const QString database = w->cmbDatabase->currentText();
    EXPECT_EQ(message.remove(QLatin1Char('\r')),
              QStringLiteral("データベース %1 を選択できないため、スクリプトを実行できませんでした。\n\n"
                             "Database 'gone' does not exist.\n\n実行しなかったファイル：\n")
                      .arg(database)
                  + NamedLines(paths).remove(QLatin1Char('\r')));
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
    EXPECT_TRUE(main->isEnabled());
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(w->frmExecScrProgress.isNull());
    EXPECT_FALSE(w->Running());

    // Refused only after the first file ran.
    rules("rule regex: ^use\\b\n  if: second use\n  error: 911, 1, 16, 1, Database 'gone' does not exist.\n"
          "rule regex: ^use\\b\n  set: second use\n  rowcount: 0\n");
    // The condition "second use" is not yet set at the first selection, so that one falls to the
    // other rule, which sets it and succeeds. The next selection meets the condition and fails, so
    // the database must be selected again before the second file.
    run();
    EXPECT_EQ(results(), (QStringList{"OK", ""}));
    EXPECT_TRUE(message.startsWith(
        QStringLiteral(
            "データベース %1 を選択できないため、スクリプトの実行を中断しました。2 件中 1 件を実行しました。")
            .arg(database)))
        << message.toStdString();
    EXPECT_TRUE(message.remove(QLatin1Char('\r'))
                    .endsWith(QStringLiteral("実行しなかったファイル：\n") + NamedLines({paths[1]})))
        << message.toStdString();
}

TEST_F(ExecScriptTest, ListCommandsAndTheirEnabling)
{
    // Enabling is refreshed explicitly before it is checked, here and again after the selection
    // changes.
    w->actList->UpdateActions();
    EXPECT_FALSE(w->actExec->isEnabled());
    EXPECT_FALSE(w->actRemove->isEnabled());

    // Dropped files sort ignoring case and keep their whole paths.
    const QString deep = dir.path() + QLatin1Char('/') + QString(1100, QLatin1Char('d'));
    // None of these files exists on disk: adding only records paths. The folder name of 1100
    // characters would expose any fixed-size path buffer.
    w->AddDroppedFiles({dir.filePath("b.sql"), dir.filePath("A.sql"), deep + "/c.sql"});
    EXPECT_EQ(names(), (QStringList{"1 A.sql", "2 b.sql", "3 c.sql"}));
    EXPECT_EQ(w->lstFile->Item(2).SubItem(TfrmExecScript::siPath), deep + "/c.sql");
    EXPECT_EQ(w->lstFile->Item(0).SubItem(TfrmExecScript::siExt), ".sql");
    EXPECT_EQ(zkOption.ScrExecDir, deep);

    w->lstFile->SetSelected(0, true);
    w->actList->UpdateActions();
    EXPECT_TRUE(w->actExec->isEnabled());
    EXPECT_FALSE(w->actUp->isEnabled());
    EXPECT_TRUE(w->actDown->isEnabled());
    w->actDownExecute();
    EXPECT_EQ(names(), (QStringList{"1 b.sql", "2 A.sql", "3 c.sql"}));
    // The selection moves with the row, from index 0 to 1, so repeating the command would move the
    // same file again.
    EXPECT_EQ(w->lstFile->SelectedItems(), QList<int>{1});

    QStringList opened;
    TfrmExecScript::OpenDocument = [&opened](const QString &path) {
        opened << path;
        return true;
    };
    // This adds to the selection: A.sql at index 1 is still selected from the move, so both files
    // are opened, in list order.
    w->lstFile->SetSelected(2, true);
    w->actOpenFileExecute();
    EXPECT_EQ(opened, (QStringList{dir.filePath("A.sql"), deep + "/c.sql"}));

    // Two selected: the move only warns.
    QString warning;
    AnswerMessage(&warning);
    w->actUpExecute();
    EXPECT_TRUE(warning.contains(QStringLiteral("同時に複数行を移動する事は出来ません。"))) << warning.toStdString();
    EXPECT_EQ(names(), (QStringList{"1 b.sql", "2 A.sql", "3 c.sql"}));

    w->actRemoveExecute();
    // Both selected rows go in one command, and the refused move before it has left the selection
    // intact.
    EXPECT_EQ(names(), QStringList{"1 b.sql"});
}

TEST_F(ExecScriptTest, QuestionWritesItsBoxesWhateverTheAnswer)
{
    add({file("a.sql", "insert into ok values (1)\r\n")});
    QString question;
    AnswerMessage(&question, true); // ticks both boxes, answers other than Yes
    script->ClearLog();
    // This goes through the question, which run() skips by calling ExecScripts directly.
    w->actExecExecute();
    EXPECT_TRUE(question.contains(QStringLiteral("スクリプトを実行しますか？"))) << question.toStdString();
    EXPECT_TRUE(zkOption.ScriptCompDel);
    EXPECT_TRUE(zkOption.ScriptErrStop);
    EXPECT_TRUE(sentBatches().isEmpty());
    EXPECT_EQ(results(), QStringList{""});
}

TEST_F(ExecScriptTest, ViewerShowsTheFileOrTheReadError)
{
    add({file("v.sql", "select 1\r\n"), file("x.sql", QByteArray("select '\x93\xfa'\r\n"))});
    w->lstFile->SetItemFocused(0);
    w->lstFile->SetSelected(0, true);
    processEvents();
    EXPECT_EQ(w->txtSQL->Lines()->Get(0), "select 1");
    EXPECT_EQ(w->pagBottomArea->tabText(0), "v.sql");
    // The first row is deselected before the second is chosen, so that the viewer has a single
    // selected file to show.
    w->lstFile->ClearSelection();
    w->lstFile->SetItemFocused(1);
    w->lstFile->SetSelected(1, true);
    processEvents();
    EXPECT_EQ(w->txtSQL->Lines()->Get(0), "《ファイル読込エラー》");
}

TEST_F(ExecScriptTest, RunnerGoesWithItsConnectionWindow)
{
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("スクリプト実行 - ")));
    // A QPointer becomes null when its object is destroyed, whereas w would keep the old address
    // and could not show that the window has gone.
    QPointer<TfrmExecScript> runner = w;
    owner->Close();
    processEvents();
    EXPECT_TRUE(runner.isNull());
}

TEST(ExecScrProgress, CountsAreGroupedByThousands)
{
    TfrmExecScrProgress progress;
    progress.SetTotalFileCount(2000);
    progress.SetTotalSuccessCount(12345);
    progress.SetTotalErrorCount(3);
    progress.SetCurrentFileIndex(1500);
    EXPECT_EQ(progress.lblAllFile->text(), QStringLiteral("2,000ファイル中 1,500ファイル完了"));
    EXPECT_EQ(progress.lblSuccessAndError->text(), QStringLiteral("正常終了：12,345件　エラー：3件"));
    EXPECT_EQ(progress.barTotal->maximum(), 2000);
    // QProgressBar ignores a value outside its range, so reading 1000 back also shows that the
    // file bar's maximum is at least 1000.
    progress.SetCurrentFileProgress(1000);
    EXPECT_EQ(progress.barFile->value(), 1000);
}

} // namespace
