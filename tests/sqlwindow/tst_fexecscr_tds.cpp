// The script runner through unixODBC and the FreeTDS driver against the test
// server: files in list order after the database selection, and the stop
// button cancelling a long batch.
#include "connection/testhelpers.h"
#include "execscrfixture.h"

#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "core/zksub_outcome.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fexecscr.h"
#include "sqlwindow/fexecscrprogress.h"
#include "tds/tdsserver.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ExecScriptServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        zkOption.Encoding = 2;
        zkOption.ScriptErrStop = false;
        zkOption.ScriptCompDel = false;
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule regex: ^\\s*insert into ok\\b\n  rowcount: 1\n"
                                                        "rule regex: ^\\s*waitfor\\b\n  delay: 30000\n  rowcount: 0\n"),
                                         QStringLiteral("inline"), &error))
            << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        owner = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                               QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        w = TfrmExecScript::ShowWindow(owner);
    }
    void TearDown() override
    {
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    QString file(const QString &name, const QByteArray &bytes) { return WriteScriptFile(dir, name, bytes); }
    // Runs and answers the final message.
    void run()
    {
        WhenModal([](QWidget *w) {
            auto *dialog = qobject_cast<QDialog *>(w);
            ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
            dialog->done(1);
        });
        server.clearLog();
        w->ExecScripts();
    }
    // The batches of the run, without the session's settings and the
    // connection's reads of the server's transaction after each batch.
    QStringList sent() const
    {
        QStringList s = server.statements();
        s.removeIf([](const QString &t) {
            return t.startsWith(QLatin1String("SET "))
                   || t.startsWith(QLatin1String("select @@TRANCOUNT, XACT_STATE()"));
        });
        return s;
    }
    QStringList results() const { return RunResults(w); }
    // Runs, keeping the final message's text (its line breaks as LF).
    void runTold()
    {
        told.clear();
        WhenModal([this](QWidget *box) {
            auto *dialog = qobject_cast<QDialog *>(box);
            ASSERT_NE(dialog, nullptr) << box->metaObject()->className();
            if (const auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
                told = label->text().remove(QLatin1Char('\r'));
            dialog->done(1);
        });
        server.clearLog();
        w->ExecScripts();
    }
    // A stop of the run made through the progress window (which comes with it).
    TStopAction progressStop(bool escape)
    {
        return {escape ? QStringLiteral("ESC on the progress window") : QStringLiteral("the click on 中断"),
                [this, escape]() -> QString {
                    if (!w->frmExecScrProgress)
                        return QStringLiteral("no progress window");
                    return escape ? PressEscape(w->frmExecScrProgress).run()
                                  : ClickButton(w->frmExecScrProgress->btnStop).run();
                }};
    }

    TdsServer server;
    TfrmObject *owner = nullptr;
    TfrmExecScript *w = nullptr;
    QTemporaryDir dir;
    QString told;
};

TEST_F(ExecScriptServerTest, FilesRunInListOrderEachAfterTheDatabaseSelection)
{
    w->AddDroppedFiles({file("c.sql", "insert into ok values (3)\r\n"),
                        file("a.sql", "insert into ok values (1)\r\ngo\r\ninsert into ok values (11)\r\n"),
                        file("b.sql", "insert into ok values (2)\r\n")});
    run();
    const QString use = owner->Use(w->cmbDatabase->currentText());
    ASSERT_FALSE(use.isEmpty());
    EXPECT_EQ(sent(), (QStringList{use, "insert into ok values (1)\r\n", "insert into ok values (11)\r\n", use,
                                   "insert into ok values (2)\r\n", use, "insert into ok values (3)\r\n"}));
    EXPECT_EQ(results(), (QStringList{"OK", "OK", "OK"}));
    EXPECT_TRUE(w->txtLog->Lines()->GetTextStr().contains(QStringLiteral("　　総正常終了数：4\r\n")));
}

// A script with U+0000 in its third batch: the driver would cut that batch
// there and run the rest. None of its batches is sent, the log names the
// file and the line, and the next file runs.
TEST_F(ExecScriptServerTest, AScriptHoldingNulSendsNoneOfItsBatches)
{
    w->AddDroppedFiles(
        {file("a.sql", QByteArray("insert into ok values (1)\r\ngo\r\ninsert into ok values (2)\r\ngo\r\n"
                                  "insert into ok values (3) ")
                           + QByteArray(1, '\0') + "-- x\r\ngo\r\ninsert into ok values (4)\r\n"),
         file("b.sql", "insert into ok values (5)\r\n")});
    run();
    EXPECT_EQ(sent(), (QStringList{owner->Use(w->cmbDatabase->currentText()), "insert into ok values (5)\r\n"}));
    EXPECT_EQ(results(), (QStringList{"NG", "OK"}));
    const QString log = w->txtLog->Lines()->GetTextStr();
    EXPECT_TRUE(log.contains(dir.filePath("a.sql") + "\r\n" + NulCharMessage(5).replace('\n', "\r\n")))
        << log.toStdString();
}

TEST_F(ExecScriptServerTest, StopButtonCancelsALongBatch)
{
    w->AddDroppedFiles({file("a.sql", "waitfor delay '00:00:30'\r\ngo\r\ninsert into ok values (1)\r\n"),
                        file("b.sql", "insert into ok values (2)\r\n")});
    // The progress window comes with the run: its button is found once held.
    TStopWhenHeld stop(HeldOn(server), QStringLiteral("waitfor"),
                       {QStringLiteral("the click on 中止"), [this] {
                            if (!w->frmExecScrProgress)
                                return QStringLiteral("no progress window");
                            return ClickButton(w->frmExecScrProgress->btnStop).run();
                        }});
    run();
    EXPECT_EQ(stop.Failure(), "");
    EXPECT_TRUE(server.waitForLog(
        [](const QList<TdsLogEntry> &log) {
            for (const TdsLogEntry &e : log)
                if (e.kind == TdsLogEntry::Attention)
                    return true;
            return false;
        },
        5000));
    EXPECT_EQ(results(), (QStringList{"NG", ""}));
    EXPECT_FALSE(sent().contains(QStringLiteral("insert into ok values (1)\r\n")));
}

// A stop that cuts the last batch of the last file is told as a stop, by
// ESC or by the stop button, not as a run that ended.
TEST_F(ExecScriptServerTest, AStopInTheLastBatchIsToldAsAStop)
{
    w->AddDroppedFiles({file("a.sql", "insert into ok values (1)\r\n"),
                        file("b.sql", "insert into ok values (2)\r\ngo\r\nwaitfor delay '00:00:30'\r\n")});
    const struct
    {
        bool escape;
        const char *told;
    } cases[] = {
        {true, "ESC キーにより中断しました。2 件中 2 件を実行しました。\n( 1個のエラーが発生しました )"},
        {false, "スクリプトの実行を中断しました。2 件中 2 件を実行しました。\n( 1個のエラーが発生しました )"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.escape ? "ESC" : "stop button");
        TStopWhenHeld stop(HeldOn(server), QStringLiteral("waitfor"), progressStop(c.escape));
        runTold();
        EXPECT_EQ(stop.Failure(), "");
        EXPECT_EQ(told, QString::fromUtf8(c.told));
        EXPECT_EQ(results(), (QStringList{"OK", "NG"}));
    }
}

// After a link dropped in a run, the next run cannot select the database:
// it says so with the reason and names the files it did not run, none
// counted as failed; with AutoTran the lost transaction is the reason.
TEST_F(ExecScriptServerTest, ARunAfterADroppedLinkSaysWhyItCannotBegin)
{
    const TzkOption saved = zkOption;
    const auto restoreOptions = qScopeGuard([saved] { zkOption = saved; });
    zkOption.KeepAliveEnabled = false;
    owner->SetOptionKeepAlive();
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule regex: ^\\s*insert into lost\\b\n  drop\n"),
                                     QStringLiteral("drop"), &error))
        << error.toStdString();
    const QStringList paths = {file("a.sql", "insert into ok values (1)\r\ngo\r\ninsert into lost values (1)\r\n"),
                               file("b.sql", "insert into ok values (2)\r\n")};
    w->AddDroppedFiles(paths);
    const QString database = w->cmbDatabase->currentText();
    const struct
    {
        bool autoTran;
        const char *why;
    } cases[] = {
        {false, "サーバーとの接続が切断されました。"},
        {true, "トランザクション中にサーバーとの接続が切断されました。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.autoTran ? "AutoTran on" : "AutoTran off");
        zkOption.AutoTran = c.autoTran;
        owner->dmSQLServer->Connection->Close();
        owner->dmSQLServer->Connection->Open();
        owner->dmSQLServer->ApplyAutoTran();
        runTold();
        EXPECT_TRUE(told.startsWith(QStringLiteral(
            "サーバーとの接続が切断されたため、スクリプトの実行を中断しました。2 件中 1 件を実行しました。")))
            << told.toStdString();
        EXPECT_EQ(results(), (QStringList{"NG", ""}));

        runTold();
        EXPECT_TRUE(server.statements().isEmpty()) << server.statements().join('\n').toStdString();
        EXPECT_TRUE(told.startsWith(
            QStringLiteral("データベース %1 を選択できないため、スクリプトを実行できませんでした。\n\n%2")
                .arg(database, QString::fromUtf8(c.why))))
            << told.toStdString();
        EXPECT_TRUE(
            told.endsWith(QStringLiteral("実行しなかったファイル：\n") + NamedLines(paths).remove(QLatin1Char('\r'))))
            << told.toStdString();
        EXPECT_EQ(results(), (QStringList{"", ""}));
        const QString log = w->txtLog->Lines()->GetTextStr();
        EXPECT_TRUE(log.contains(QStringLiteral("　　総エラー数　：0\r\n"))) << log.toStdString();
        EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
    }
}

} // namespace
