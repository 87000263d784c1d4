#include "connection/fddlexec.h"
#include "connection/fddlpreview.h"
#include "connection/fobject_sql.h"
#include "core/dsqlserver.h"
#include "editorcontrol/edfountain.h"
#include "sqleditor/zkmemo.h"
#include "testhelpers.h"

#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "platform/input/inputqueue.h"
#include "platform/rtl/exceptions.h"
#include "tds/tdsserver.h"
#include "support/testcommit.h"

#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// Every batch the log window would send, empty batches left out.
QList<QStringList> ddlBatches(const QStringList &script)
{
    TDDLBatches lines(script);
    QList<QStringList> batches;
    while (!lines.isEmpty()) {
        const QStringList batch = lines.Take();
        if (!batch.isEmpty())
            batches << batch;
    }
    return batches;
}

} // namespace

TEST(DDLBatches, SplitRulesBesideTheSQLWindows)
{
    struct Case
    {
        const char *name;
        QStringList script;
        QList<QStringList> batches;
        int sqlWindowBatches; // what the connection window's script runner makes of it
    };
    const QList<Case> cases = {
        {"Go and GO end batches",
         {"create table t1 (a int)", "Go", "select 1", "GO", "select 2"},
         {{"create table t1 (a int)"}, {"select 1"}, {"select 2"}},
         3},
        {"blanks around go keep it in its batch",
         {"select 1", " go", "select 2", "go "},
         {{"select 1", " go", "select 2", "go "}},
         2},
        {"entries with CR LF are lines", {"use [db]\r\ngo\r\nselect ':x'", "go"}, {{"use [db]"}, {"select ':x'"}}, 2},
        {"a trailing go and an empty line send the empty batch", {"select 1", "go", ""}, {{"select 1"}, {""}}, 1},
        {"an entry ending with CR LF adds an empty line", {"select 1\r\n"}, {{"select 1", ""}}, 1},
        {"empty batches are skipped", {"go", "GO", "select 1", "go", "go"}, {{"select 1"}}, 1},
        {"blank batches are sent", {"select 1", "go", "  ", "", "go"}, {{"select 1"}, {"  ", ""}}, 1},
        {"non-ASCII lower case is no go",
         {QStringLiteral("select 1"), QStringLiteral("GＯ")},
         {{QStringLiteral("select 1"), QStringLiteral("GＯ")}},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ddlBatches(c.script), c.batches);
        EXPECT_EQ(SplitScriptBatches(SplitDDLLines(c.script)).size(), c.sqlWindowBatches);
    }
}

// The batch whose success decides that a change is applied.
TEST(DDLBatches, CommitBatches)
{
    const QList<QPair<QStringList, bool>> cases = {
        {{"COMMIT TRANSACTION"}, true},
        {{"commit tran;"}, true},
        {{"  Commit", "  Work  "}, true},
        {{"COMMIT"}, true},
        {{"COMMIT TRANSACTION", "SELECT 1"}, false},
        {{"IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"}, false},
        {{"-- COMMIT TRANSACTION"}, false},
        {{"COMMITTED"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first.join(" | ").toStdString());
        EXPECT_EQ(IsCommitBatch(c.first), c.second);
    }
}

// --- Preview ------------------------------------------------------------------------------------

class DDLPreviewTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        zkOption.UseLowerName = false;
    }
    void TearDown() override
    {
        TfrmDDLPreview::SaveDialog = nullptr;
        zkOption = saved;
        ShownMainWindowTest::TearDown();
    }
    TzkOption saved;
};

TEST_F(DDLPreviewTest, ShowDDLOffRunsTheScriptAsGenerated)
{
    zkOption.ShowDDL = false;
    QStringList script{"create table t1 (a int)"};
    EXPECT_TRUE(TfrmDDLPreview::ShowWindow(script, "sales", "dbo", "t1"));
    EXPECT_EQ(script, QStringList{"create table t1 (a int)"});
}

TEST_F(DDLPreviewTest, DatabaseSwitchInFront)
{
    struct Case
    {
        const char *database;
        QStringList script;
        QStringList shown;
    };
    const QList<Case> cases = {
        {"sales-db",
         {"use [sales-db]", "go", "", "create table t1 (a int)"},
         {"use [sales-db]", "go", "create table t1 (a int)"}},
        {"sales", {"create table t1 (a int)"}, {"use [sales]", "go", "create table t1 (a int)"}},
        {"a]b", {"drop table t1"}, {"use [a]]b]", "go", "drop table t1"}},
        // A database whose name begins with "[" is no bracketed name.
        {"[old]", {"drop table t1"}, {"use [[old]]]", "go", "drop table t1"}},
        {"", {"create table t1 (a int)"}, {"create table t1 (a int)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.database);
        EXPECT_EQ(DDLPreviewScript(c.script, c.database), c.shown);
    }
}

TEST_F(DDLPreviewTest, OKReturnsTheShownScriptCancelLeavesItUntouched)
{
    zkOption.ShowDDL = true;
    const QStringList original{"create table t1 (a int)"};
    QStringList script = original;
    QString caption;
    bool readOnly = false;
    bool hiddenBox = false;
    WhenModal([&](QWidget *w) {
        auto *form = qobject_cast<TfrmDDLPreview *>(w);
        ASSERT_TRUE(form);
        caption = form->windowTitle();
        readOnly = form->txtLog->ReadOnly();
        hiddenBox = form->chkModifySource->isHidden();
        form->btnOK->click();
    });
    EXPECT_TRUE(TfrmDDLPreview::ShowWindow(script, "sales", "dbo", "t1"));
    EXPECT_EQ(script, (QStringList{"use [sales]", "go", "create table t1 (a int)"}));
    EXPECT_EQ(caption, "dbo.t1 のコンパイル");
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(hiddenBox);

    script = original;
    WhenModal([](QWidget *w) { qobject_cast<TfrmDDLPreview *>(w)->btnCancel->click(); });
    EXPECT_FALSE(TfrmDDLPreview::ShowWindow(script, "sales", "dbo", "t1"));
    EXPECT_EQ(script, original);
}

// The first open shows a script line of 120 columns (as far as the desktop
// allows); a size the user gave the window is kept from then on.
TEST_F(DDLPreviewTest, OpensWideEnoughForAScriptLineAndKeepsTheUsersSize)
{
    zkOption.ShowDDL = true;
    QStringList script{"create table t1 (a int)"};
    int columns = 0;
    QSize size;
    int screenWidth = 0;
    WhenModal([&](QWidget *w) {
        auto *form = qobject_cast<TfrmDDLPreview *>(w);
        ASSERT_TRUE(form);
        columns = form->txtLog->ColCount();
        size = form->size();
        screenWidth = form->screen()->availableGeometry().width();
        form->resize(640, 420);
        form->btnCancel->click();
    });
    TfrmDDLPreview::ShowWindow(script, "sales", "dbo", "t1");
    EXPECT_TRUE(columns >= 120 || size.width() == screenWidth) << columns << " columns in " << size.width();
    EXPECT_GT(size.width(), 592);

    WhenModal([&](QWidget *w) {
        size = w->size();
        qobject_cast<TfrmDDLPreview *>(w)->btnCancel->click();
    });
    TfrmDDLPreview::ShowWindow(script, "sales", "dbo", "t1");
    EXPECT_EQ(size, QSize(640, 420));
}

TEST_F(DDLPreviewTest, CaptionsAndFileNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + "/";
    EXPECT_EQ(DDLPreviewCaption("dbo", DDLScriptObjectName), "インデックスの断片化解消を実行");
    EXPECT_EQ(DDLPreviewCaption("dbo", "T1"), "dbo.T1 のコンパイル");
    EXPECT_EQ(DDLPreviewCaption("", "T1"), "T1 のコンパイル");
    EXPECT_EQ(DDLPreviewFileName(folder, "dbo", DDLScriptObjectName), folder + "dbo.script.sql");
    EXPECT_EQ(DDLPreviewFileName(folder, "", "T1"), folder + "T1.sql");
    EXPECT_EQ(DDLPreviewFileName(folder, "dbo", "T1"), folder + "dbo.T1.sql");
    QFile existing(folder + "dbo.T1.sql");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    EXPECT_EQ(DDLPreviewFileName(folder, "dbo", "T1"), folder + "dbo.T101.sql");
    EXPECT_EQ(DDLSaveFileName(folder + "plan.txt"), folder + "plan.txt");
    EXPECT_EQ(DDLSaveFileName(folder + "plan.xyz"), folder + "plan.xyz.sql");
}

TEST_F(DDLPreviewTest, SaveWritesTheShownScript)
{
    zkOption.ShowDDL = true;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    zkOption.FileDir = dir.path();
    zkOption.Encoding = 2; // UTF-8
    QString suggested;
    TfrmDDLPreview::SaveDialog = [&](QWidget *, const QString &name) {
        suggested = name;
        return dir.path() + "/plan.xyz";
    };
    QStringList script{"create table t1 (a int)"};
    WhenModal([&](QWidget *w) {
        auto *form = qobject_cast<TfrmDDLPreview *>(w);
        ASSERT_TRUE(form);
        // "SQL文の保存が完了しました。"
        WhenModal(
            [](QWidget *box) {
                if (auto *b = box->findChild<QPushButton *>("OK"))
                    b->click();
                else
                    Click(box, QStringLiteral("OK")); // fails the test with the box's text
            },
            form);
        form->btnSave->click();
        form->btnCancel->click();
    });
    EXPECT_FALSE(TfrmDDLPreview::ShowWindow(script, "sales", "dbo", DDLScriptObjectName));
    EXPECT_EQ(suggested, dir.path() + "/dbo.script.sql");
    QFile file(dir.path() + "/plan.xyz.sql");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBFuse [sales]\r\ngo\r\ncreate table t1 (a int)\r\n"));
}

// What a run notes of IDENTITY_INSERT from the batches it sent, and the OFF
// it would send for what is left ON: an ON counts however its batch ended,
// an OFF only when its batch ran; the table is named in the database the
// last use statement chose; comments and texts name nothing.
TEST(DDLBatches, IdentityInsertLeftOn)
{
    const struct
    {
        const char *name;
        QList<QPair<const char *, bool>> batches; // text, ran
        QStringList off;
    } cases[] = {
        {"on and off",
         {{"SET IDENTITY_INSERT [dbo].[Cust2] ON", true}, {"SET IDENTITY_INSERT [dbo].[Cust2] OFF", true}},
         {}},
        {"on, the insert refused",
         {{"use [Sales DB]", true},
          {"SET IDENTITY_INSERT [dbo].[Cust2] ON", true},
          {"INSERT INTO [dbo].[Cust2] (a) SELECT a FROM t", false}},
         {"SET IDENTITY_INSERT [Sales DB].[dbo].[Cust2] OFF"}},
        {"on, insert and off in one batch that failed",
         {{"SET IDENTITY_INSERT s.[a.b] ON\r\ninsert into s.[a.b] (a) select top 5 a from s.t\r\nSET IDENTITY_INSERT s.[a.b] OFF",
           false}},
         {"SET IDENTITY_INSERT s.[a.b] OFF"}},
        {"three parts kept",
         {{"use x", true}, {"set identity_insert [d].[s].[t] on;", true}},
         {"SET IDENTITY_INSERT [d].[s].[t] OFF"}},
        {"two tables, the last first",
         {{"SET IDENTITY_INSERT t1 ON", true}, {"SET IDENTITY_INSERT dbo.t2 ON", false}},
         {"SET IDENTITY_INSERT dbo.t2 OFF", "SET IDENTITY_INSERT t1 OFF"}},
        {"named in a comment or a text",
         {{"-- SET IDENTITY_INSERT t1 ON\r\nPRINT N'SET IDENTITY_INSERT t2 ON'\r\n/* SET IDENTITY_INSERT t3 ON */",
           true}},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TIdentityInsertNotes notes;
        for (const auto &[text, ran] : c.batches)
            notes.Note(QString::fromUtf8(text), ran);
        EXPECT_EQ(notes.OffStatements(), c.off);
        EXPECT_EQ(notes.IsEmpty(), c.off.isEmpty());
    }
}

// --- Execution ----------------------------------------------------------------------------------

class DDLExecTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        rules("rule contains: create table t1\n  rowcount: 0\n"
              "rule contains: create view v1\n  rowcount: 0\n"
              "rule contains: bad batch\n"
              "  error: 102, 1, 15, 1, Incorrect syntax near 'bad'.\n"
              "  error: 319, 1, 16, 1, The previous statement must be terminated.\n"
              "rule regex: ^\\s*$\n  rowcount: 0\n");
        zkOption.CloseDDL = false;
        zkOption.AutoTran = false;
        window = logon();
        ASSERT_TRUE(window);
        script->ClearLog();
    }
    void TearDown() override
    {
        CloseRunWindow();
        ConnectionWindowTest::TearDown();
    }
    // Runs the script; true when the run ended inside ShowWindow.
    bool run(const QStringList &lines)
    {
        try {
            TfrmDDLExec::ShowWindow(window, lines);
            return true;
        } catch (const EAbort &) {
            return false;
        }
    }
    QStringList logOf() const { return TfrmDDLExec::Current()->LogLines(); }
    TfrmObject *window = nullptr;
};

TEST_F(DDLExecTest, CleanRunLogsEveryBatchAndSendsItAsWritten)
{
    EXPECT_TRUE(run({"use [SalesDB]\r\ngo", "create table t1 (a int)", "go", "create view v1 as select ':x' x"}));
    ASSERT_TRUE(TfrmDDLExec::Current());
    EXPECT_EQ(logOf(), (QStringList{"use [SalesDB]", "《正常終了》", "", "create table t1 (a int)", "《正常終了》", "",
                                    "create view v1 as select ':x' x", "《正常終了》", "",
                                    "スクリプト実行が完了しました。", "エラー: 0 件"}));
    EXPECT_EQ(sentByTheWindow(),
              (QStringList{"use [SalesDB]\r\n", "create table t1 (a int)\r\n", "create view v1 as select ':x' x\r\n"}));
    EXPECT_EQ(TfrmDDLExec::Current()->btnCancel->text(), "終了(&X)");
    EXPECT_FALSE(main->isEnabled());
    TfrmDDLExec::Current()->btnCancel->click();
    TfrmDDLExec::WaitProc();
    processEvents();
    EXPECT_FALSE(TfrmDDLExec::Current());
    EXPECT_TRUE(main->isEnabled());
}

TEST_F(DDLExecTest, TheLogOpensWideEnoughForAScriptLine)
{
    EXPECT_TRUE(run({"create table t1 (a int)"}));
    TfrmDDLExec *form = TfrmDDLExec::Current();
    ASSERT_TRUE(form);
    processEvents();
    EXPECT_TRUE(form->txtLog->ColCount() >= 120 || form->width() == form->screen()->availableGeometry().width())
        << form->txtLog->ColCount() << " columns in " << form->width();
    form->btnCancel->click();
    TfrmDDLExec::WaitProc();
}

TEST_F(DDLExecTest, ErrorStopThenContinue)
{
    EXPECT_FALSE(run({"create table t1 (a int)", "go", "bad batch", "go", "create view v1 as select 1 x"}));
    TfrmDDLExec *form = TfrmDDLExec::Current();
    ASSERT_TRUE(form);
    EXPECT_EQ(logOf(), (QStringList{"create table t1 (a int)", "《正常終了》", "", "bad batch", "《エラー》",
                                    "Incorrect syntax near 'bad'.", "The previous statement must be terminated.", ""}));
    EXPECT_TRUE(form->btnOK->isEnabled());
    EXPECT_FALSE(form->EndProc());
    // A log, not a script: no bracket pairs to highlight.
    ASSERT_TRUE(form->txtLog->Fountain());
    EXPECT_EQ(form->txtLog->Fountain()->Brackets()->Count(), 0);
    EXPECT_EQ(TfrmDDLExec::ErrorCount(), 1);

    // A transaction open before: a resumed run does not settle it.
    window->dmSQLServer->Connection->StartTransaction();
    script->ClearLog();
    form->btnOK->click();
    EXPECT_EQ(logOf().mid(8), (QStringList{"create view v1 as select 1 x", "《正常終了》", "",
                                           "スクリプト実行が完了しました。", "エラー: 1 件"}));
    EXPECT_EQ(sentByTheWindow(), QStringList{"create view v1 as select 1 x\r\n"});
    EXPECT_TRUE(form->EndProc());
    form->btnCancel->click();
    TfrmDDLExec::WaitProc();
    EXPECT_EQ(TfrmDDLExec::ErrorCount(), 1);
}

// A log longer than the window: where the run ends is in view, whichever
// button has the focus then.
TEST_F(DDLExecTest, TheEndOfALongLogIsInView)
{
    QStringList lines;
    for (int i = 0; i < 60; ++i)
        lines.append({"create table t1 (a int)", "go"});
    struct Case
    {
        const char *name;
        QStringList tail;
        bool ends;
        QString last;
    };
    const QList<Case> cases = {
        {"clean run", {}, true, "エラー: 0 件"},
        {"error stop", {"bad batch"}, false, "The previous statement must be terminated."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(lines + c.tail), c.ends);
        TfrmDDLExec *form = TfrmDDLExec::Current();
        ASSERT_TRUE(form);
        processEvents();
        const QStringList log = logOf();
        TzkMemo *memo = form->txtLog;
        ASSERT_GT(log.size(), memo->RowCount());
        const int row = memo->Lines()->LinesToRow(int(log.lastIndexOf(c.last)));
        EXPECT_GE(row, memo->TopRow());
        EXPECT_LT(row, memo->TopRow() + memo->RowCount()) << "top row " << memo->TopRow();
        CloseRunWindow();
        processEvents();
    }
}

TEST_F(DDLExecTest, UntickedErrorBoxRunsOnAndSettlesTheTransaction)
{
    window->dmSQLServer->Connection->StartTransaction();
    script->ClearLog();
    TRunWindowUser user({.Untick = true, .AtPause = TRunPause::Leave, .CloseWhenOver = false});
    EXPECT_TRUE(run({"create table t1 (a int)", "go", "bad batch", "go", "create view v1 as select 1 x", "go", ""}));
    EXPECT_EQ(logOf().mid(8), (QStringList{"create view v1 as select 1 x", "《正常終了》", "", "", "《正常終了》", "",
                                           "スクリプト実行が完了しました。", "エラー: 1 件"}));
    EXPECT_EQ(sentByTheWindow().mid(3), (QStringList{"\r\n", "COMMIT TRANSACTION"}));
    EXPECT_FALSE(window->dmSQLServer->Connection->InTransaction());
    EXPECT_TRUE(TfrmDDLExec::Current()->isVisible());
}

TEST_F(DDLExecTest, TransactionHandlingAfterACleanRun)
{
    // What is open at the end is committed; AutoTran's transaction then
    // begins ahead of the next statement, never at the run's end.
    struct Case
    {
        bool autoTran;
        bool open;
        QStringList before, after;
    };
    const QList<Case> cases = {
        {false, false, {}, {}},
        {false, true, {}, {"COMMIT TRANSACTION"}},
        {true, false, {"BEGIN TRANSACTION"}, {"COMMIT TRANSACTION"}},
        {true, true, {}, {"COMMIT TRANSACTION"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "AutoTran " << c.autoTran << " open " << c.open);
        zkOption.AutoTran = c.autoTran;
        window->dmSQLServer->ApplyAutoTran();
        TFDConnection *connection = window->dmSQLServer->Connection;
        if (connection->InTransaction())
            connection->Commit(TFDTestCommit::Key());
        if (c.open)
            connection->StartTransaction();
        script->ClearLog();
        EXPECT_TRUE(run({"create table t1 (a int)"}));
        const QStringList sent = sentByTheWindow();
        const qsizetype at = sent.indexOf(QRegularExpression(QStringLiteral("(?s)^create table t1.*")));
        ASSERT_GE(at, 0) << sent.join('|').toStdString();
        EXPECT_EQ(sent.mid(0, at), c.before);
        EXPECT_EQ(sent.mid(at + 1), c.after);
        EXPECT_FALSE(connection->InTransaction());
        EXPECT_EQ(connection->BeginsTransaction(), c.autoTran);
        CloseRunWindow();
        processEvents();
    }
}

// An editor's change run as one transaction: the first failing batch rolls
// back what is open and ends the run, whatever the box says. Nothing after
// it is sent, not even by 継続; the failing batch stays in view, and the
// window closes without asking.
TEST_F(DDLExecTest, OneTransactionRunEndsAtItsFirstFailure)
{
    const QStringList lines{"BEGIN TRANSACTION", "go", "create table t1 (a int)",      "go",
                            "bad batch",         "go", "create view v1 as select 1 x", "go",
                            "COMMIT TRANSACTION"};
    for (const bool ticked : {true, false}) {
        SCOPED_TRACE(ticked ? "box ticked" : "box unticked");
        script->ClearLog();
        TRunWindowUser user({.Untick = !ticked, .AtPause = TRunPause::Leave, .CloseWhenOver = false});
        try {
            TfrmDDLExec::ShowWindow(window, lines, TDDLRunKind::OneTransaction);
            ADD_FAILURE() << "the run went on";
        } catch (const EDDLRolledBack &e) {
            EXPECT_TRUE(e.Error.startsWith("Incorrect syntax near 'bad'.")) << e.Error.toStdString();
            EXPECT_FALSE(e.Cancelled);
        }
        TfrmDDLExec *form = TfrmDDLExec::Current();
        ASSERT_TRUE(form);
        EXPECT_EQ(sentByTheWindow(), (QStringList{"BEGIN TRANSACTION\r\n", "create table t1 (a int)\r\n",
                                                  "bad batch\r\n", "ROLLBACK TRANSACTION"}));
        const QStringList log = logOf();
        EXPECT_EQ(log.mid(6), (QStringList{"bad batch", "《エラー》", "Incorrect syntax near 'bad'.",
                                           "The previous statement must be terminated.", "",
                                           "エラーが発生したため、変更はすべてロールバックされました。",
                                           "以降のバッチは実行していません。", "エラー: 1 件"}));
        EXPECT_EQ(form->txtLog->Row(), form->txtLog->Lines()->LinesToRow(int(log.indexOf("bad batch"))));
        EXPECT_FALSE(form->btnOK->isEnabled());
        EXPECT_FALSE(form->chkErrorStop->isEnabled());
        EXPECT_TRUE(form->EndProc());
        EXPECT_EQ(form->btnCancel->text(), "終了(&X)");
        form->btnOK->click();
        EXPECT_EQ(sentByTheWindow().size(), 4);
        form->btnCancel->click();
        TfrmDDLExec::WaitProc();
        processEvents();
        EXPECT_FALSE(TfrmDDLExec::Current());
        EXPECT_TRUE(main->isEnabled());
    }
}

// A batch of the text that went through ended the change's transaction
// before the change's last COMMIT: the run stops after it and sends nothing
// more. Its own COMMIT committed what ran up to it, which the log says; after
// anything else what stands is not known. No error came, and none is told.
TEST_F(DDLExecTest, OneTransactionRunWhoseTextEndsItsTransactionEarlyStopsThere)
{
    struct Case
    {
        const char *name;
        const char *ender; // the batch that ends the transaction
        bool committed;
        const char *outcome;
    };
    const Case cases[] = {
        {"its own COMMIT", "COMMIT TRANSACTION", true, "変更は、スクリプト内の COMMIT までがコミットされています。"},
        {"a COMMIT among other statements", "create index i1 on t1 (a) COMMIT TRANSACTION", false,
         "変更のトランザクションが最後の COMMIT より前に終了したため、変更が適用されたかどうかを確認できませんでした。"},
    };
    rules("rule contains: create index i1\n  rowcount: 0\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines{"BEGIN TRANSACTION",        "go", "create table t1 (a int)",      "go",
                                QString::fromUtf8(c.ender), "go", "create view v1 as select 1 x", "go",
                                "COMMIT TRANSACTION"};
        script->ClearLog();
        try {
            TfrmDDLExec::ShowWindow(window, lines, TDDLRunKind::OneTransaction);
            ADD_FAILURE() << "the run went on";
        } catch (const EDDLEndedBeforeCommit &e) {
            EXPECT_EQ(e.Committed, c.committed);
        } catch (const EDDLRunStopped &e) {
            ADD_FAILURE() << "told as another end: " << e.Error.toStdString();
        }
        EXPECT_EQ(sentByTheWindow(), (QStringList{"BEGIN TRANSACTION\r\n", "create table t1 (a int)\r\n",
                                                  QString::fromUtf8(c.ender) + "\r\n"}));
        TfrmDDLExec *form = TfrmDDLExec::Current();
        ASSERT_TRUE(form);
        const QStringList log = form->LogLines();
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.outcome))) << log.join('\n').toStdString();
        EXPECT_TRUE(log.filter(QStringLiteral("エラー")).size() == 1 && log.contains(QStringLiteral("エラー: 0 件")))
            << log.join('\n').toStdString();
        form->btnCancel->click();
        TfrmDDLExec::WaitProc();
        processEvents();
    }
}

// Stopped by the user mid-run: rolled back the same way, and told as a
// cancel.
TEST_F(DDLExecTest, OneTransactionRunStoppedByTheUserIsRolledBack)
{
    // The user closes the window as the second batch's message arrives.
    rules("rule contains: create view v1\n  message: 0, 1, 0, made\n  rowcount: 0\n");
    const QMetaObject::Connection stop =
        QObject::connect(window->dmSQLServer->Connection, &TFDConnection::messagesReceived, [] {
            answer("Yes");
            TfrmDDLExec::Current()->btnCancel->click();
        });
    try {
        TfrmDDLExec::ShowWindow(window,
                                {"BEGIN TRANSACTION", "go", "create view v1 as select 1 x", "go",
                                 "create table t1 (a int)", "go", "COMMIT TRANSACTION"},
                                TDDLRunKind::OneTransaction);
        ADD_FAILURE() << "the run went on";
    } catch (const EDDLRolledBack &e) {
        EXPECT_TRUE(e.Cancelled);
    }
    QObject::disconnect(stop);
    EXPECT_EQ(sentByTheWindow(),
              (QStringList{"BEGIN TRANSACTION\r\n", "create view v1 as select 1 x\r\n", "ROLLBACK TRANSACTION"}));
    TfrmDDLExec::WaitProc();
}

// A NUL anywhere refuses the whole script before its first batch: the
// batches before it are not sent either, in either kind of run, AutoTran on
// or off.
TEST_F(DDLExecTest, ANulInTheThirdBatchSendsNone)
{
    const QStringList lines{"create table t1 (a int)", "go", "create view v1 as select 1 x", "go",
                            QStringLiteral("select '") + QChar(u'\0') + QStringLiteral("' x")};
    const QString refusal = NulCharMessage(5);
    for (const bool autoTran : {false, true}) {
        for (const TDDLRunKind kind : {TDDLRunKind::Script, TDDLRunKind::OneTransaction}) {
            SCOPED_TRACE(testing::Message()
                         << "AutoTran " << autoTran << " one transaction " << (kind == TDDLRunKind::OneTransaction));
            zkOption.AutoTran = autoTran;
            window->dmSQLServer->ApplyAutoTran();
            script->ClearLog();
            try {
                TfrmDDLExec::ShowWindow(window, lines, kind);
                ADD_FAILURE() << "the run went on";
            } catch (const EDDLRolledBack &e) {
                EXPECT_EQ(kind, TDDLRunKind::OneTransaction);
                EXPECT_EQ(e.Error, refusal);
                EXPECT_FALSE(e.Cancelled);
            } catch (const EDDLRunStopped &e) {
                ADD_FAILURE() << "stopped otherwise: " << e.Error.toStdString();
            } catch (const EAbort &) {
                EXPECT_EQ(kind, TDDLRunKind::Script);
            }
            EXPECT_EQ(sentByTheWindow(), QStringList());
            TfrmDDLExec *form = TfrmDDLExec::Current();
            ASSERT_TRUE(form);
            EXPECT_EQ(logOf(), (QStringList{"《エラー》", "SQL に NUL 文字 (U+0000) が含まれているため実行できません。",
                                            "(5 行目)", "", "バッチは 1 件も実行していません。", "エラー: 1 件"}));
            EXPECT_EQ(TfrmDDLExec::ErrorCount(), 1);
            EXPECT_TRUE(TfrmDDLExec::Results().isEmpty());
            EXPECT_TRUE(form->EndProc());
            EXPECT_FALSE(form->btnOK->isEnabled());
            form->btnOK->click();
            EXPECT_EQ(sentByTheWindow(), QStringList()) << "nothing by 継続 either";
            form->btnCancel->click();
            TfrmDDLExec::WaitProc();
            processEvents();
        }
    }
}

TEST_F(DDLExecTest, CloseDDLClosesACleanRunAndWaitProcReturnsAtOnce)
{
    zkOption.CloseDDL = true;
    EXPECT_TRUE(run({"create table t1 (a int)"}));
    TfrmDDLExec::WaitProc();
    processEvents();
    EXPECT_FALSE(TfrmDDLExec::Current());
    EXPECT_TRUE(main->isEnabled());
    EXPECT_EQ(TfrmDDLExec::ErrorCount(), 0);
}

TEST_F(DDLExecTest, CloseQuestionAfterAnErrorStop)
{
    EXPECT_FALSE(run({"bad batch", "go", "create table t1 (a int)"}));
    TfrmDDLExec *form = TfrmDDLExec::Current();
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->isWindow() && form->parentWidget());
    EXPECT_TRUE(form->isEnabled());

    answer("No");
    form->btnCancel->click();
    processEvents();
    ASSERT_EQ(TfrmDDLExec::Current(), form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(main->isEnabled());

    // The wait ends when the user says yes.
    TRunWindowUser user({.AtPause = TRunPause::Stop});
    TfrmDDLExec::WaitProc();
    processEvents();
    EXPECT_EQ(user.Pauses(), 1);
    EXPECT_FALSE(TfrmDDLExec::Current());
    EXPECT_TRUE(main->isEnabled());
    EXPECT_EQ(TfrmDDLExec::ErrorCount(), 1);
}

// The tests' user of the run window acts once at each moment a run
// reaches: at each refused batch it goes on or stops (asked, yes), with the
// box unticked it meets no pause; once the run is over it reads the log,
// its end written, and closes the window, so that the wait returns.
TEST_F(DDLExecTest, TheRunWindowUserActsOnceAtEachMoment)
{
    const QStringList lines{"bad batch", "go", "create table t1 (a int)",     "go",
                            "bad batch", "go", "create view v1 as select 1 x"};
    const struct
    {
        const char *name;
        TRunWay way;
        int pauses;
        int sent;
        QStringList end; // the log's last lines, as read
    } cases[] = {
        {"継続 at each", {.AtPause = TRunPause::GoOn}, 2, 4, {"スクリプト実行が完了しました。", "エラー: 2 件"}},
        {"中止 at the first", {.AtPause = TRunPause::Stop}, 1, 1, {}},
        {"the box unticked", {.Untick = true}, 0, 4, {"スクリプト実行が完了しました。", "エラー: 2 件"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        script->ClearLog();
        TRunWindowUser user(c.way);
        run(lines);
        TfrmDDLExec::WaitProc();
        EXPECT_EQ(user.Pauses(), c.pauses);
        EXPECT_EQ(sentByTheWindow().size(), c.sent);
        EXPECT_EQ(user.Log().mid(user.Log().size() - c.end.size()), c.end);
        processEvents();
        EXPECT_FALSE(TfrmDDLExec::Current());
        EXPECT_TRUE(main->isEnabled());
    }
}

// --- Through the real driver ---------------------------------------------------------------

// The preview and the log window through unixODBC and the FreeTDS driver
// against the test server with the demo catalogue.
class DDLExecServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        zkOption.CloseDDL = false;
        zkOption.AutoTran = false;
        zkOption.ShowDDL = true;
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(
            server.loadRulesText(QStringLiteral("rule contains: create table t1\n  rowcount: 0\n"
                                                "rule contains: create view v1\n  rowcount: 0\n"
                                                "rule contains: bad batch\n"
                                                "  error: 102, 1, 15, 1, Incorrect syntax near 'bad'.\n"
                                                "  error: 319, 1, 16, 1, The previous statement must be terminated.\n"),
                                 QStringLiteral("inline"), &error))
            << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        window = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    }
    void TearDown() override
    {
        CloseRunWindow();
        main.reset();
        zkOption = saved;
        ShownMainWindowTest::TearDown();
    }
    // Preview (OK), then the log window, as an editor's compile does.
    bool compile(QStringList script, const QString &database)
    {
        WhenModal([](QWidget *w) { qobject_cast<TfrmDDLPreview *>(w)->btnOK->click(); });
        if (!TfrmDDLPreview::ShowWindow(script, database, QStringLiteral("dbo"), QStringLiteral("v1")))
            return false;
        server.clearLog();
        try {
            TfrmDDLExec::ShowWindow(window, script);
            return true;
        } catch (const EAbort &) {
            return false;
        }
    }
    // Plain batches as the server received them.
    QStringList batches() const
    {
        QStringList out;
        for (const TdsLogEntry &e : server.log())
            if (e.kind == TdsLogEntry::Batch)
                out << e.text;
            else if (e.kind == TdsLogEntry::Rpc)
                out << QStringLiteral("rpc: ") + e.text;
        return out;
    }

    TdsServer server;
    TfrmObject *window = nullptr;
    TzkOption saved;
};

TEST_F(DDLExecServerTest, APreviewedScriptArrivesAsTheUseLineThenItsBatchesUnchanged)
{
    EXPECT_TRUE(compile({"create table t1 (a int)", "go", "create view v1 as select ':x' x, a from t1"},
                        QStringLiteral("Sales DB")));
    EXPECT_EQ(batches(), (QStringList{"use [Sales DB]\r\n", "create table t1 (a int)\r\n",
                                      "create view v1 as select ':x' x, a from t1\r\n"}));
    EXPECT_EQ(TfrmDDLExec::Current()->LogLines().mid(9),
              (QStringList{"スクリプト実行が完了しました。", "エラー: 0 件"}));
}

TEST_F(DDLExecServerTest, AnErrorBatchLogsEveryErrorRecord)
{
    EXPECT_FALSE(compile({"bad batch", "go", "create table t1 (a int)"}, QString()));
    EXPECT_EQ(TfrmDDLExec::Current()->LogLines(),
              (QStringList{"bad batch", "《エラー》", "Incorrect syntax near 'bad'.",
                           "The previous statement must be terminated.", ""}));
    // A picture of the stopped log when ZK_SCREENSHOT_DIR is set.
    if (qEnvironmentVariableIsSet("ZK_SCREENSHOT_DIR")) {
        QTest::qWait(200);
        TfrmDDLExec::Current()->grab().save(qEnvironmentVariable("ZK_SCREENSHOT_DIR") + QStringLiteral("/ddlexec.png"));
    }
    EXPECT_EQ(batches(), QStringList{"bad batch\r\n"});
    EXPECT_EQ(TfrmDDLExec::ErrorCount(), 1);
}

// 中止 clicked while the server holds a batch of an editor's change: its
// question is answered while the batch waits. Yes cancels the batch; before
// the change's COMMIT the run rolls back and says so, after it (while the
// session is set back) the change stands and the run says it is applied.
// No lets the batch and the run go on. The held batch shows in the log with
// the batches before it.
TEST_F(DDLExecServerTest, StopClickedWhileABatchIsHeld)
{
    const QStringList script{"SET XACT_ABORT ON",       "go", "BEGIN TRANSACTION",           "go",
                             "create table t1 (a int)", "go", "create index slow on t1 (a)", "go",
                             "COMMIT TRANSACTION",      "go", "SET XACT_ABORT OFF",          "go"};
    struct Case
    {
        const char *name;
        const char *held;         // the batch the server holds
        int delayMs;              // how long it holds it
        Qt::Key answer;           // to 処理を中断しますか？
        const char *ending;       // how the run ended: "rolled back", "applied", "done"
        QStringList after;        // what the server received after the held batch
        TdsLogEntry::Fate change; // what the server keeps of the change
        QString outcome;          // the log line that tells it
    };
    // Stopped under XACT_ABORT, which the script sets, the server rolls
    // the change back itself: the connection reads that no transaction is
    // left, and nothing is sent to end one.
    const QList<Case> cases = {
        {"before the COMMIT",
         "create index slow",
         30000,
         Qt::Key_Y,
         "rolled back",
         {"select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()"},
         TdsLogEntry::Fate::RolledBack,
         "処理を中断したため、変更はすべてロールバックされました。"},
        {"after the COMMIT",
         "SET XACT_ABORT OFF",
         30000,
         Qt::Key_Y,
         "applied",
         {},
         TdsLogEntry::Fate::Committed,
         "処理を中断しましたが、変更はコミット済みで、適用されています。"},
        {"answered no",
         "create index slow",
         300,
         Qt::Key_N,
         "done",
         {"COMMIT TRANSACTION\r\n", "select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()",
          "SET XACT_ABORT OFF\r\n"},
         TdsLogEntry::Fate::Committed,
         "スクリプト実行が完了しました。"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: %1\n  delay: %2\n  rowcount: 0\n"
                                                        "rule contains: create index slow\n  rowcount: 0\n"
                                                        "rule exact: SET XACT_ABORT OFF\n  rowcount: 0\n")
                                             .arg(QString::fromLatin1(c.held))
                                             .arg(c.delayMs),
                                         QStringLiteral("held"), &error))
            << error.toStdString();
        server.clearLog();
        QString question;
        QStringList drawn; // the log on screen while the batch was held
        const QString held = QString::fromLatin1(c.held);
        const TStopAction click = StopRun(c.answer, &question);
        TStopWhenHeld stop(HeldOn(server), held, {click.name, [&] {
                                                      if (TfrmDDLExec *run = TfrmDDLExec::Current())
                                                          drawn = run->txtLog->Lines()->SaveStrings();
                                                      return click.run();
                                                  }});
        QString ending = QStringLiteral("done");
        bool cancelled = false;
        try {
            TfrmDDLExec::ShowWindow(window, script, TDDLRunKind::OneTransaction);
        } catch (const EDDLStoppedAfterCommit &e) {
            ending = QStringLiteral("applied");
            cancelled = e.Cancelled;
        } catch (const EDDLRolledBack &e) {
            ending = QStringLiteral("rolled back");
            cancelled = e.Cancelled;
        }
        EXPECT_EQ(stop.Failure(), "") << "an answer of no lets the batch run its time";
        TfrmDDLExec *form = TfrmDDLExec::Current();
        ASSERT_TRUE(form);
        EXPECT_EQ(question, "処理を中断しますか？");
        EXPECT_TRUE(drawn.join("\n").contains(held)) << drawn.join("\n").toStdString();
        EXPECT_EQ(ending, c.ending);
        EXPECT_EQ(cancelled, c.answer == Qt::Key_Y);
        const QStringList sent = server.statements();
        qsizetype at = -1;
        for (qsizetype i = 0; i < sent.size() && at < 0; ++i)
            if (sent.at(i).contains(held))
                at = i;
        ASSERT_GE(at, 0);
        EXPECT_EQ(sent.mid(at + 1), c.after);
        for (const char *part : {"create table t1", "create index slow"})
            EXPECT_EQ(server.fateOf(QLatin1String(part)), c.change) << part;
        // The client has its answer to the cancel only after the server
        // logged it.
        const QList<TdsLogEntry> log = server.log();
        const bool attention = std::any_of(log.cbegin(), log.cend(),
                                           [](const TdsLogEntry &e) { return e.kind == TdsLogEntry::Attention; });
        EXPECT_EQ(attention, c.answer == Qt::Key_Y) << "the held batch cancelled";
        EXPECT_TRUE(form->LogLines().contains(c.outcome)) << form->LogLines().join("\n").toStdString();
        // Yes closed the window; the main window is back once the run ended.
        EXPECT_EQ(form->isVisible(), c.answer == Qt::Key_N);
        if (form->isVisible())
            form->btnCancel->click();
        TfrmDDLExec::WaitProc();
        processEvents();
        EXPECT_FALSE(TfrmDDLExec::Current());
        EXPECT_TRUE(main->isEnabled());
    }
}

// However a one-transaction run ends early (a refused batch, ESC on a held
// batch, 中止 answered yes), its button reads 終了: it closes the window
// without a question, as at the end of any run.
TEST_F(DDLExecServerTest, AOneTransactionRunEndedEarlyOffersToCloseTheWindow)
{
    QString error;
    ASSERT_TRUE(
        server.loadRulesText(QStringLiteral("rule contains: create index slow\n  delay: 30000\n  rowcount: 0\n"),
                             QStringLiteral("held"), &error))
        << error.toStdString();
    const struct
    {
        const char *name;
        const char *batch;
        bool escape; // else 中止 answered yes; null batch: refused
    } cases[] = {
        {"refused", "bad batch", false},
        {"ESC", "create index slow on t1 (a)", true},
        {"中止", "create index slow on t1 (a)", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearLog();
        const QString batch = QString::fromUtf8(c.batch);
        std::optional<TStopWhenHeld> stop;
        if (batch.contains("slow"))
            stop.emplace(
                HeldOn(server), QStringLiteral("create index slow"),
                c.escape ? TStopAction{QStringLiteral("ESC"), [] { return PressEscape(TfrmDDLExec::Current()).run(); }}
                         : StopRun(Qt::Key_Y));
        EXPECT_THROW(TfrmDDLExec::ShowWindow(window,
                                             {"SET XACT_ABORT ON", "go", "BEGIN TRANSACTION", "go",
                                              "create table t1 (a int)", "go", batch, "go", "COMMIT TRANSACTION"},
                                             TDDLRunKind::OneTransaction),
                     EDDLRolledBack);
        if (stop) {
            EXPECT_EQ(stop->Failure(), "");
        }
        // The window frees itself once closed and idle: watched, not held.
        QPointer<TfrmDDLExec> form = TfrmDDLExec::Current();
        ASSERT_TRUE(form);
        EXPECT_EQ(form->btnCancel->text(), "終了(&X)");
        if (form->isVisible()) {
            // No question: the window closes at the click.
            form->btnCancel->click();
            processEvents();
            EXPECT_TRUE(!form || !form->isVisible());
        }
        TfrmDDLExec::WaitProc();
        processEvents();
    }
}

// In manual commit the change's transaction lies inside the driver's. A
// refusal under the script's XACT_ABORT ends both at the server: the run
// sends no ROLLBACK for what is gone, the driver's transaction begins again
// ahead of the next statement, and the next change stands in it, open.
TEST_F(DDLExecServerTest, InManualCommitARefusedChangeLeavesTheDriversTransactionOpenAgain)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: insert into t1\n"
                                                    "  error: 547, 0, 16, 1, The INSERT statement conflicted with "
                                                    "the CHECK constraint \"CK_t1\".\n"
                                                    "rule exact: SET XACT_ABORT OFF\n  rowcount: 0\n"
                                                    "rule exact: update t2 set a = 1\n  rowcount: 1\n"),
                                     QStringLiteral("refused"), &error))
        << error.toStdString();
    TFDConnection *connection = window->dmSQLServer->Connection;
    connection->SetAutoCommit(false);
    server.clearLog();
    EXPECT_THROW(
        TfrmDDLExec::ShowWindow(window,
                                {"SET XACT_ABORT ON", "go", "BEGIN TRANSACTION", "go", "create table t1 (a int)", "go",
                                 "insert into t1 values (1)", "go", "COMMIT TRANSACTION", "go", "SET XACT_ABORT OFF"},
                                TDDLRunKind::OneTransaction),
        EDDLRolledBack);
    CloseRunWindow();
    processEvents();
    EXPECT_EQ(server.fateOf(QStringLiteral("create table t1")), TdsLogEntry::Fate::RolledBack);
    EXPECT_EQ(server.statements().filter(QStringLiteral("ROLLBACK")), QStringList());
    EXPECT_TRUE(connection->BeginsTransaction());
    TFDQuery *count = window->OpenSQL(QStringLiteral("select @@trancount"));
    EXPECT_EQ(count->Fields(0)->AsInteger(), 1);
    count->Close();
    window->ExecuteSQL(QStringLiteral("update t2 set a = 1"));
    EXPECT_EQ(server.fateOf(QStringLiteral("update t2 set a = 1")), TdsLogEntry::Fate::Open);
    connection->SetAutoCommit(true);
}

// A run window left open at an error takes no click while another statement
// of its connection waits: 継続 would run the rest of its script inside
// that wait. Once the wait is over, 継続 goes on.
TEST_F(DDLExecServerTest, AWindowPausedAtAnErrorTakesNoClickDuringAnotherStatement)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: select slow\n  delay: 30000\n  rowcount: 0\n"),
                                     QStringLiteral("held"), &error))
        << error.toStdString();
    server.clearLog();
    EXPECT_THROW(TfrmDDLExec::ShowWindow(window, {"bad batch", "go", "create table t1 (a int)"}), EAbort);
    TfrmDDLExec *run = TfrmDDLExec::Current();
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->btnOK->isEnabled());
    const QStringList logged = run->LogLines();
    server.clearLog();

    TStopWhenHeld stop(HeldOn(server), QStringLiteral("select slow"),
                       {QStringLiteral("a click on 継続, then ESC"), [&] {
                            const QString remark = ClickButton(run->btnOK).run();
                            return remark + PressEscape(main.get()).run();
                        }});
    try {
        window->ExecuteSQL(QStringLiteral("select slow"));
    } catch (const std::exception &) {
    }
    EXPECT_EQ(stop.Failure(), "");
    // A click kept for after the statement would have come by now.
    EXPECT_TRUE(QTest::qWaitFor([] { return !TDBWait::InputWaiting(); }, 30000)) << "input kept after the statement";
    EXPECT_EQ(batches(), QStringList{"select slow"});
    EXPECT_EQ(run->LogLines(), logged);
    EXPECT_TRUE(run->btnOK->isEnabled());

    run->btnOK->click();
    EXPECT_EQ(batches(), (QStringList{"select slow", "create table t1 (a int)\r\n"}));
}

// A batch the user stops (中止 answered yes, or ESC) ends a script's run
// however the error box stands and wherever the batch is, the last one
// too: nothing after it is sent, 継続 is off, the log says so, and the run
// leaves as a stop rather than as a run that reached its end.
TEST_F(DDLExecServerTest, ACancelledBatchEndsTheRun)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: select slow\n  delay: 30000\n  rowcount: 0\n"),
                                     QStringLiteral("held"), &error))
        << error.toStdString();
    const struct
    {
        const char *name;
        QStringList script;
        bool untick;
        bool escape; // else 中止, answered yes
    } cases[] = {
        {"the last batch, 中止", {"create table t1 (a int)", "go", "select slow"}, false, false},
        {"the last batch, ESC", {"create table t1 (a int)", "go", "select slow"}, false, true},
        {"a middle batch, ESC, the box unticked", {"select slow", "go", "create table t1 (a int)"}, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearLog();
        TRunWindowUser user({.Untick = c.untick, .AtPause = TRunPause::Leave, .CloseWhenOver = false});
        TStopWhenHeld stop(
            HeldOn(server), QStringLiteral("select slow"),
            c.escape ? TStopAction{QStringLiteral("ESC"), [] { return PressEscape(TfrmDDLExec::Current()).run(); }}
                     : StopRun(Qt::Key_Y));
        bool cancelled = false;
        bool ended = false;
        try {
            TfrmDDLExec::ShowWindow(window, c.script);
            ended = true;
        } catch (const EDDLRunStopped &e) {
            cancelled = e.Cancelled;
        }
        EXPECT_EQ(stop.Failure(), "");
        EXPECT_FALSE(ended);
        EXPECT_TRUE(cancelled);
        const QStringList sent = batches();
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.last(), QStringLiteral("select slow\r\n")) << sent.join("\n").toStdString();
        if (TfrmDDLExec *run = TfrmDDLExec::Current(); run && run->isVisible()) {
            EXPECT_FALSE(run->btnOK->isEnabled());
            run->btnOKClick();
            EXPECT_EQ(batches(), sent) << "継続 sends nothing";
            EXPECT_EQ(run->LogLines().mid(run->LogLines().size() - 2),
                      (QStringList{"処理を中断しました。以降のバッチは実行していません。", "エラー: 1 件"}));
            run->btnCancel->click();
        }
        TfrmDDLExec::WaitProc();
        processEvents();
    }
}

// A batch the rest of a script stands on (here a CREATE DATABASE) ends the
// run when it fails, whatever the error box says: nothing after it is sent
// and 継続 is off. One the server refused is named as refused; one whose
// answer went with the link is not (it may have done its work).
TEST_F(DDLExecServerTest, AFailedKeyBatchEndsTheRun)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: create database race\n"
                                                    "  error: 1801, 3, 16, 1, Database 'race' already exists.\n"
                                                    "rule contains: create database lost\n"
                                                    "  drop\n"
                                                    "rule contains: alter database\n  rowcount: 0\n"),
                                     QStringLiteral("keys"), &error))
        << error.toStdString();
    const struct
    {
        const char *name;
        const char *database;
        bool untick;
        bool refused;
    } cases[] = {
        {"refused, the box ticked", "race", false, true},
        {"refused, the box unticked", "race", true, true},
        {"its answer lost with the link", "lost", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString db = QString::fromLatin1(c.database);
        const QStringList create{QStringLiteral("create database ") + db};
        TDDLKeyBatches keys([](const QStringList &batch) { return batch.join(QString()).contains("create database"); });
        server.clearLog();
        TRunWindowUser user({.Untick = c.untick, .AtPause = TRunPause::Leave, .CloseWhenOver = false});
        EXPECT_THROW(TfrmDDLExec::ShowWindow(window, {create.first(), "go", "alter database " + db + " set x", "go"}),
                     EAbort);
        EXPECT_TRUE(batches().filter(QStringLiteral("alter database")).isEmpty()) << batches().join("\n").toStdString();
        EXPECT_EQ(keys.Refused(), c.refused ? QList<QStringList>{create} : QList<QStringList>{});
        TfrmDDLExec *run = TfrmDDLExec::Current();
        ASSERT_TRUE(run);
        EXPECT_FALSE(run->btnOK->isEnabled());
        run->btnOKClick();
        EXPECT_TRUE(batches().filter(QStringLiteral("alter database")).isEmpty());
        EXPECT_EQ(run->LogLines().mid(run->LogLines().size() - 2),
                  (QStringList{"このバッチが失敗したため、以降のバッチは実行していません。", "エラー: 1 件"}));
        run->btnCancel->click();
        TfrmDDLExec::WaitProc();
        processEvents();
        if (!c.refused)
            window->dmSQLServer->Connection->Reconnect();
    }
}

// A run that ends between a SET IDENTITY_INSERT … ON and its OFF (a paste
// with data paused at its refused INSERT and then closed, a copy back
// stopped in its INSERT) sends the OFF itself, in the database the ON was
// made in, and logs it; a failure of it is passed over. A run that reaches
// its OFF sends nothing more.
TEST_F(DDLExecServerTest, ARunEndedBeforeItsIdentityInsertOffSwitchesItOff)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: INSERT INTO [dbo].[Cust2]\n"
                                                    "  error: 8152, 14, 16, 1, String or binary data would be "
                                                    "truncated.\n"
                                                    "rule contains: INSERT INTO [dbo].[Orders]\n"
                                                    "  delay: 30000\n  rowcount: 0\n"
                                                    "rule contains: INSERT INTO [dbo].[Fine]\n  rowcount: 3\n"),
                                     QStringLiteral("identity"), &error))
        << error.toStdString();
    const auto script = [](const QString &table) {
        return QStringList{"use [SalesDB]",
                           "go",
                           "SET IDENTITY_INSERT [dbo].[" + table + "] ON",
                           "go",
                           "INSERT INTO [dbo].[" + table + "] (a) SELECT a FROM [SalesDB].[dbo].[t]",
                           "go",
                           "SET IDENTITY_INSERT [dbo].[" + table + "] OFF",
                           "go"};
    };
    const auto after = [this](const QString &part) {
        const QStringList sent = batches();
        for (qsizetype i = 0; i < sent.size(); ++i)
            if (sent[i].contains(part))
                return sent.mid(i + 1);
        return QStringList{QStringLiteral("(never sent)")};
    };

    // A paste: paused at the refusal, then closed with 中止 and yes.
    server.clearLog();
    EXPECT_THROW(TfrmDDLExec::ShowWindow(window, script("Cust2")), EAbort);
    TfrmDDLExec *run = TfrmDDLExec::Current();
    ASSERT_TRUE(run);
    EXPECT_EQ(after("INSERT INTO [dbo].[Cust2]"), QStringList()) << "nothing while the run waits for 継続";
    WhenModal([](QWidget *box) { QTest::keyClick(box, Qt::Key_Y); });
    run->btnCancel->click();
    processEvents();
    EXPECT_EQ(after("INSERT INTO [dbo].[Cust2]"), QStringList{"SET IDENTITY_INSERT [SalesDB].[dbo].[Cust2] OFF"});
    TfrmDDLExec::WaitProc();

    // A copy back: one transaction, stopped while the server holds the INSERT.
    server.clearLog();
    TStopWhenHeld stop(HeldOn(server), QStringLiteral("INSERT INTO [dbo].[Orders]"), StopRun(Qt::Key_Y));
    QStringList copyBack{"SET XACT_ABORT ON", "go", "BEGIN TRANSACTION", "go"};
    copyBack << script("Orders") << "COMMIT TRANSACTION"
             << "go";
    EXPECT_THROW(TfrmDDLExec::ShowWindow(window, copyBack, TDDLRunKind::OneTransaction), EDDLRolledBack);
    EXPECT_EQ(stop.Failure(), "");
    const QStringList afterCopy = after("INSERT INTO [dbo].[Orders]");
    // Right after the stopped batch's own read of the transaction.
    ASSERT_GE(afterCopy.size(), 2);
    EXPECT_EQ(afterCopy.first(), "select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()");
    EXPECT_EQ(afterCopy[1], "SET IDENTITY_INSERT [SalesDB].[dbo].[Orders] OFF") << afterCopy.join("\n").toStdString();
    EXPECT_TRUE(afterCopy.filter(QStringLiteral("COMMIT")).isEmpty());
    ASSERT_TRUE(TfrmDDLExec::Current());
    EXPECT_TRUE(TfrmDDLExec::Current()->LogLines().contains(
        QStringLiteral("IDENTITY_INSERT が ON のまま残らないよう、OFF に戻します。")));
    TfrmDDLExec::WaitProc();

    // A run that reaches its OFF: nothing more.
    server.clearLog();
    TfrmDDLExec::ShowWindow(window, script("Fine"));
    EXPECT_EQ(batches().filter(QStringLiteral("IDENTITY_INSERT")),
              (QStringList{"SET IDENTITY_INSERT [dbo].[Fine] ON\r\n", "SET IDENTITY_INSERT [dbo].[Fine] OFF\r\n"}));
}

// A key typed for the window below while a batch of the run window waits
// there, with or without ESC, the batch run or refused: the run window takes
// the user's click on its button at once (the key waits for the command
// below, or goes with the batch ESC stopped).
TEST_F(DDLExecTest, AKeyForTheWindowBelowNeverBlocksTheRunWindow)
{
    rules("rule contains: create table t1\n  delay: 400\n  rowcount: 0\n"
          "rule contains: bad batch\n  delay: 400\n  error: 102, 1, 15, 1, Incorrect syntax near 'bad'.\n");
    auto *below = new QLineEdit(window);
    below->show();
    const struct
    {
        const char *name;
        const char *batch;
        bool escape;
        QString typed;
    } cases[] = {
        {"the batch runs on", "create table t1 (a int)", false, QStringLiteral("x")},
        {"ESC stops the batch", "create table t1 (a int)", true, QString()},
        {"the batch is refused", "bad batch", false, QStringLiteral("x")},
    };
    // A run that did not reach its end asks before it closes: yes.
    QTimer *yes = EveryModal(window, [](QWidget *box, const QString &) {
        if (auto *button = box->findChild<QPushButton *>(QStringLiteral("Yes")))
            button->click();
        else
            CloseLater(box);
    });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        below->clear();
        below->setFocus();
        TStopWhenHeld stop(HeldOn(script), QString::fromLatin1(c.batch),
                           {QStringLiteral("a key for the window below"), [&]() -> QString {
                                QTest::keyClick(below, Qt::Key_X);
                                if (c.escape)
                                    QTest::keyClick(below, Qt::Key_Escape);
                                return {};
                            }});
        // The command as the user starts it, from the event loop: it runs
        // the script, then waits for the window (WaitProc) in a loop of its
        // own, inside that event.
        bool done = false;
        bool closedByTest = false;
        QTimer::singleShot(0, window, [&] {
            run({QString::fromLatin1(c.batch)});
            QPointer<TfrmDDLExec> form = TfrmDDLExec::Current();
            if (!form) {
                done = true;
                return;
            }
            bool clicked = false;
            QTimer look;
            look.setInterval(5);
            QObject::connect(&look, &QTimer::timeout, [&] {
                if (clicked || !form || !form->isVisible() || TDBWait::IsWaiting())
                    return;
                clicked = true;
                QTest::mouseClick(form->btnCancel, Qt::LeftButton);
            });
            look.start();
            // Never the test's hang: a window that took no click in 5 s is
            // closed by the program, and the case fails.
            QTimer safety;
            safety.setSingleShot(true);
            QObject::connect(&safety, &QTimer::timeout, [&] {
                closedByTest = true;
                if (form)
                    form->btnCancel->click();
            });
            safety.start(5000);
            TfrmDDLExec::WaitProc();
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
        EXPECT_EQ(stop.Failure(), QString());
        EXPECT_FALSE(closedByTest) << "the run window took no click";
        // The key arrives once the command below has ended, or never.
        EXPECT_TRUE(QTest::qWaitFor([] { return TInputQueue::IsEmpty(); }, 5000));
        EXPECT_EQ(below->text(), c.typed);
    }
    yes->stop();
}
