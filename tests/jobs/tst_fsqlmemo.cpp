/*
 * Drives the SQL memo dialog against a scripted server and checks both the text it hands back and
 * the batches its check sends. A test queues a handler with WhenModal first and then calls
 * ShowWindow, because that call returns only after the handler has closed the dialog. Server
 * answers come from rules(), and what was sent is read back from the script's log. Results are
 * therefore captured in locals inside the handler and compared after ShowWindow returns.
 */
#include "../core/modal.h"
#include "connection/testhelpers.h"

#include "core/zkreg.h"
#include "core/zksub.h"
#include "jobs/fsqlmemo.h"
#include "sqleditor/zkmemo.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SqlMemoTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        form = logon();
    }
    // The statements of the check, each with its kind.
    QStringList batches() const
    {
        QStringList out;
        // The log also holds entries of other kinds. Keeping the rpc ones under their own prefix
        // makes a statement sent as a parameterised call fail a comparison that expects a plain
        // batch.
        for (const TScriptEntry &e : script->Log())
            if (e.kind == TScriptEntry::Batch || e.kind == TScriptEntry::Rpc)
                out << (e.kind == TScriptEntry::Batch ? QStringLiteral("batch: ") : QStringLiteral("rpc: ")) + e.text;
        return out;
    }
    // Opens the dialog on `text`, runs the check and cancels; the messages shown.
    QStringList analyse(const QString &database, const QString &text)
    {
        // ShowWindow writes an accepted text back through its reference, so it gets a local copy
        // and not the const argument.
        QString comment = text;
        QStringList shown;
        WhenModal([&](QWidget *w) {
            auto *dialog = static_cast<TfrmSqlMemo *>(w);
            // Cleared once the dialog is open, so that statements from the logon and from opening
            // do not count and batches() starts with the first one of the check.
            script->ClearLog();
            shown = MessagesDuring([&] { dialog->btnAnalyzeClick(); });
            dialog->btnCancel->click();
        });
        TfrmSqlMemo::ShowWindow(form, database, comment);
        return shown;
    }

    TfrmObject *form = nullptr;
};

TEST_F(SqlMemoTest, CancelKeepsTheTextAndOkWritesGoLinesApart)
{
    QString text = QStringLiteral("select 1\r\nGO\r\n go\r\nselect 2");
    QString title;
    WhenModal([&](QWidget *w) {
        auto *dialog = static_cast<TfrmSqlMemo *>(w);
        title = dialog->windowTitle();
        // The typed letter makes the editor differ from the caller's text, so the unchanged text
        // below proves that Cancel discards an edit.
        QTest::keyClicks(dialog->txtComment, QStringLiteral("x"));
        dialog->btnCancel->click();
    });
    // The result is 2 for Cancel and 1 for OK.
    EXPECT_EQ(TfrmSqlMemo::ShowWindow(form, QString(), text), 2);
    EXPECT_EQ(title, "SQLコマンドの編集");
    EXPECT_EQ(text, "select 1\r\nGO\r\n go\r\nselect 2");

    WhenModal([&](QWidget *w) { static_cast<TfrmSqlMemo *>(w)->btnOk->click(); });
    EXPECT_EQ(TfrmSqlMemo::ShowWindow(form, QString(), text), 1);
    // Only a line that is exactly "go" ends a batch of the job's script.
    EXPECT_EQ(text, "select 1\r\ngo \r\n go\r\nselect 2");
}

TEST_F(SqlMemoTest, AnalyseCompilesInTheDatabaseWithNoexecAsPlainBatches)
{
    rules("rule exact: select count(*) from Orders\n  rowcount: 0\n");
    // An empty database is master; the session goes back to its own.
    EXPECT_EQ(analyse(QString(), QStringLiteral("select count(*)\r\nfrom Orders")),
              QStringList{"コマンドが正常に解析されました。"});
    // The database name is asked first because the last USE needs it. Both USE batches are sent
    // while NOEXEC is off, and the checked text goes out with its own line break plus a closing
    // one.
    EXPECT_EQ(batches(), (QStringList{"batch: select db_name()", "batch: USE [master]", "batch: SET NOEXEC ON",
                                      "batch: select count(*)\r\nfrom Orders\r\n", "batch: SET NOEXEC OFF",
                                      "batch: USE [SalesDB]"}));

    // Without UseLowerName a regular name stays bare.
    zkOption.UseLowerName = false;
    analyse(QStringLiteral("SalesDB"), QStringLiteral("select count(*) from Orders"));
    // Index 0 is the db_name() query, so the USE is at index 1. The log was cleared by the second
    // analyse call, so the first check does not shift it.
    EXPECT_EQ(batches().at(1), "batch: USE SalesDB");
}

// Agent runs a step's command batch by batch, and a server answers a
// separator line sent inside one batch with a syntax error: each batch is
// parsed on its own, then the session returns to its database.
TEST_F(SqlMemoTest, AnalyseParsesEachBatchAndGoesBackToTheSessionsDatabase)
{
    rules("rule regex: ^select [123]\\s*$\n  rowcount: 0\n");
    // The separators differ in case and one has a trailing blank. Both split the text, and neither
    // is sent to the server.
    EXPECT_EQ(analyse(QStringLiteral("InventoryDB"), QStringLiteral("select 1\r\ngo\r\nselect 2\r\nGO \r\nselect 3")),
              QStringList{"コマンドが正常に解析されました。"});
    EXPECT_EQ(batches(), (QStringList{"batch: select db_name()", "batch: USE [InventoryDB]", "batch: SET NOEXEC ON",
                                      "batch: select 1\r\n", "batch: select 2\r\n", "batch: select 3\r\n",
                                      "batch: SET NOEXEC OFF", "batch: USE [SalesDB]"}));

    // The first refused batch is the one shown; the rest are not parsed.
    rules("rule exact: select 2\n  error: 102, 1, 15, 1, Incorrect syntax near '2'.\n");
    const QStringList shown =
        analyse(QStringLiteral("InventoryDB"), QStringLiteral("select 1\r\ngo\r\nselect 2\r\ngo\r\nselect 3"));
    // An assertion that stops the test, because first() must not be called on an empty list.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().contains("Incorrect syntax near '2'.")) << shown.first().toStdString();
    // If parsing went on after the refusal, "select 3" would stand between the refused batch and
    // NOEXEC OFF, and these last three entries would differ.
    EXPECT_EQ(batches().mid(batches().size() - 3),
              (QStringList{"batch: select 2\r\n", "batch: SET NOEXEC OFF", "batch: USE [SalesDB]"}));
}

// The editor takes the editing keys as every SQL editor of the program does.
TEST_F(SqlMemoTest, EditingKeysWorkInTheDialog)
{
    QString comment = QStringLiteral("select 1");
    QString copied;
    QString pasted;
    QString undone;
    WhenModal([&](QWidget *w) {
        auto *dialog = static_cast<TfrmSqlMemo *>(w);
        dialog->activateWindow();
        dialog->txtComment->setFocus();
        // Activation and focus take effect through events, so these are handled before the first
        // key is sent.
        processEvents();
        QTest::keyClick(dialog->txtComment, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(dialog->txtComment, Qt::Key_C, Qt::ControlModifier);
        copied = QGuiApplication::clipboard()->text();
        // The commands' enabling follows the clipboard between two keys.
        processEvents();
        // Ctrl+End drops the selection that Ctrl+A left. Without it the paste would replace the
        // text and give "select 1" once, not twice.
        QTest::keyClick(dialog->txtComment, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(dialog->txtComment, Qt::Key_V, Qt::ControlModifier);
        pasted = dialog->txtComment->Lines()->SaveStrings().join("\n");
        // A single undo has to take back the whole paste.
        QTest::keyClick(dialog->txtComment, Qt::Key_Z, Qt::ControlModifier);
        undone = dialog->txtComment->Lines()->SaveStrings().join("\n");
        dialog->btnCancel->click();
    });
    // Runs before the handler above, which waits for ShowWindow. Once the clipboard is empty, the
    // copied text can only come from Ctrl+C.
    QGuiApplication::clipboard()->clear();
    TfrmSqlMemo::ShowWindow(form, QString(), comment);
    EXPECT_EQ(copied, "select 1");
    EXPECT_EQ(pasted, "select 1select 1");
    EXPECT_EQ(undone, "select 1");
}

TEST_F(SqlMemoTest, ASyntaxErrorIsShownAndNoexecIsSwitchedOff)
{
    rules("rule contains: selct\n  error: 102, 1, 15, 1, Incorrect syntax near 'selct'.\n");
    const QStringList shown = analyse(QStringLiteral("SalesDB"), QStringLiteral("selct 1"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().contains("Incorrect syntax near 'selct'.")) << shown.first().toStdString();
    // Clean-up after a refused batch is the same as after a good one: the session must not be left
    // with NOEXEC on or in another database.
    EXPECT_EQ(batches().mid(batches().size() - 2), (QStringList{"batch: SET NOEXEC OFF", "batch: USE [SalesDB]"}));
}

TEST_F(SqlMemoTest, AFailingUseReachesTheCallerAfterNoexecIsOff)
{
    rules("rule exact: USE [nodb]\n  error: 911, 1, 16, 1, Database 'nodb' does not exist.\n");
    QString comment = QStringLiteral("select 1");
    bool thrown = false;
    QStringList shown;
    WhenModal([&](QWidget *w) {
        auto *dialog = static_cast<TfrmSqlMemo *>(w);
        script->ClearLog();
        shown = MessagesDuring([&] {
            // Caught inside the handler so that the dialog can still be cancelled and the
            // exception does not have to travel through the modal event loop.
            try {
                dialog->btnAnalyzeClick();
            } catch (const Exception &) {
                thrown = true;
            }
        });
        dialog->btnCancel->click();
    });
    TfrmSqlMemo::ShowWindow(form, QStringLiteral("nodb"), comment);
    EXPECT_TRUE(thrown);
    // A refused batch turns into a message, but a refused USE is thrown to the caller and nothing
    // is shown.
    EXPECT_TRUE(shown.isEmpty());
    // NOEXEC ON is missing because the USE before it failed. The clean-up still sends NOEXEC OFF
    // and returns to the first database.
    EXPECT_EQ(batches(), (QStringList{"batch: select db_name()", "batch: USE [nodb]", "batch: SET NOEXEC OFF",
                                      "batch: USE [SalesDB]"}));
}

TEST_F(SqlMemoTest, AnalyseIsOnlyOfferedForAText)
{
    QString comment;
    // Both flags start as the opposite of what is expected, so the test also fails if the handler
    // never runs.
    bool before = true;
    bool after = false;
    WhenModal([&](QWidget *w) {
        auto *dialog = static_cast<TfrmSqlMemo *>(w);
        before = dialog->btnAnalyze->isEnabled();
        QTest::keyClicks(dialog->txtComment, QStringLiteral("select 1"));
        after = dialog->btnAnalyze->isEnabled();
        dialog->btnCancel->click();
    });
    TfrmSqlMemo::ShowWindow(form, QString(), comment);
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
}

TEST_F(SqlMemoTest, ReopensAtItsLastSizeAndPosition)
{
    QString comment;
    WhenModal([&](QWidget *w) {
        // The dialog is left through Cancel, so its geometry has to be kept even when the text is
        // not accepted.
        w->resize(520, 330);
        w->move(40, 50);
        static_cast<TfrmSqlMemo *>(w)->btnCancel->click();
    });
    TfrmSqlMemo::ShowWindow(form, QString(), comment);
    QRect seen;
    WhenModal([&](QWidget *w) {
        // pos() and size() are the counterparts of move() and resize(), which makes the two
        // openings comparable.
        seen = QRect(w->pos(), w->size());
        static_cast<TfrmSqlMemo *>(w)->btnCancel->click();
    });
    TfrmSqlMemo::ShowWindow(form, QString(), comment);
    EXPECT_EQ(seen, QRect(QPoint(40, 50), QSize(520, 330)));
}

} // namespace
