// The script runner through unixODBC and the FreeTDS driver against the test
// server: files in list order after the database selection, and the stop
// button cancelling a long batch.
#include "connection/testhelpers.h"
#include "execscrfixture.h"

#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fexecscr.h"
#include "sqlwindow/fexecscrprogress.h"
#include "tds/tdsserver.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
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
            return t.startsWith(QLatin1String("SET ")) || t == QLatin1String("select @@TRANCOUNT, XACT_STATE()");
        });
        return s;
    }
    QStringList results() const { return RunResults(w); }

    TdsServer server;
    TfrmObject *owner = nullptr;
    TfrmExecScript *w = nullptr;
    QTemporaryDir dir;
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

} // namespace
