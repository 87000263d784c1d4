#include "editors/demoservertest.h"

#include "core/dsqlserver.h"
#include "editors/fobjecteditor.h"
#include "editors/schema/fsource.h"
#include "sqleditor/zkmemo.h"

#include <QListWidget>
#include <QRegularExpression>

#include <gtest/gtest.h>

// The demo procedure through the real driver against the test server.
using SourceEditorServerTest = DemoServerEditorTest;

// A failing compile is rolled back; its error item, renumbered from the
// server's line in the batch to the editor's, leads the caret to the
// failing line.
TEST_F(SourceEditorServerTest, FailingCompileShowsTheRenumberedLine)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    const bool lower = zkOption.UseLowerName;
    zkOption.UseLowerName = false;
    TfrmSource *w = TfrmSource::Open(form, "SalesDB", "dbo", "usp_RegisterOrder", 51, omDefine);
    const QStringList stored = w->SourceLines();
    zkOption.UseLowerName = lower;
    ASSERT_EQ(stored.value(2), QStringLiteral("CREATE PROCEDURE dbo.usp_RegisterOrder"));
    EXPECT_TRUE(stored.value(3).startsWith(QStringLiteral("@顧客ID int, @受注日 date")));
    EXPECT_TRUE(stored.value(3).endsWith(QStringLiteral("SET @受注ID = SCOPE_IDENTITY(); END")));

    const QStringList edited{"use [SalesDB]",
                             "go",
                             "CREATE PROCEDURE dbo.usp_RegisterOrder",
                             "@顧客ID int, @受注ID int OUTPUT",
                             "AS",
                             "INSERT INTO dbo.OrdersX (CustomerID) VALUES (@顧客ID)",
                             "go"};
    w->fraMemo->txtSQL->Lines()->SetTextStr(edited.join("\r\n"));
    const TEditorServices saved = EditorServices();
    QStringList messages;
    EditorServices().Message = [&](const QString &text, int) {
        messages << text;
        return IDOK;
    };
    EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    server.clearLog();
    w->Compile();
    EditorServices() = saved;
    EXPECT_EQ(messages, QStringList{"コンパイルエラーが発生しました。"});
    ASSERT_EQ(w->lstError->count(), 1);
    // The server names the batch's fourth line; the batch starts at the
    // editor's third.
    EXPECT_EQ(w->lstError->item(0)->text(), QStringLiteral("行番号6: Invalid object name 'dbo.OrdersX'."));
    w->lstError->setCurrentRow(0);
    w->lstErrorDblClick();
    EXPECT_EQ(w->fraMemo->txtSQL->Row(), 5);
    EXPECT_TRUE(server.statements().contains(QStringLiteral("ROLLBACK TRANSACTION")))
        << server.statements().join("\n---\n").toStdString();
    EXPECT_FALSE(form->dmSQLServer->Connection->InTransaction());
    w->SetModified(false);
}

// ESC while the server holds the CREATE: the compile is rolled back (its own
// transaction, or to its savepoint inside the session's) and told as a stop,
// not as a compile error; nothing is sent after the rollback and the text
// stays.
TEST_F(SourceEditorServerTest, EscapeDuringTheCompileIsToldAsAStop)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: CREATE PROCEDURE dbo.usp_RegisterOrder\n"
                                                    "  delay: 30000\n"
                                                    "  rowcount: 0\n"),
                                     QStringLiteral("held"), &error))
        << error.toStdString();
    TfrmSource *w = TfrmSource::Open(form, "SalesDB", "dbo", "usp_RegisterOrder", 51, omDefine);
    ASSERT_TRUE(w);
    const QString text = QStringLiteral("use [SalesDB]\r\ngo\r\nCREATE PROCEDURE dbo.usp_RegisterOrder\r\n"
                                        "@顧客ID int\r\nAS\r\nSELECT @顧客ID\r\ngo");
    const TEditorServices saved = EditorServices();
    QStringList messages;
    EditorServices().Message = [&](const QString &text, int) {
        messages << text;
        return IDOK;
    };
    EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    TFDConnection *connection = form->dmSQLServer->Connection;
    struct Case
    {
        const char *name;
        bool sessionTransaction;
        QString rollback;
    };
    const Case cases[] = {
        {"its own transaction", false, QStringLiteral("ROLLBACK TRANSACTION")},
        {"inside the session's", true, QStringLiteral("ROLLBACK TRANSACTION zkSourceCompile")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sessionTransaction)
            connection->StartTransaction();
        w->fraMemo->txtSQL->Lines()->SetTextStr(text);
        messages.clear();
        server.clearLog();
        TStopWhenHeld stop(HeldOn(server), QStringLiteral("CREATE PROCEDURE dbo.usp_RegisterOrder"), PressEscape(w));
        EXPECT_THROW(w->Compile(), EAbort);
        EXPECT_EQ(stop.Failure(), "");
        EXPECT_EQ(messages, QStringList{"処理を中断したため、変更はすべてロールバックされました。\r\n"
                                        "オブジェクトには何も適用されていません。"});
        EXPECT_EQ(w->lstError->count(), 0);
        const QStringList sent = server.statements();
        const qsizetype create = sent.indexOf(QRegularExpression(QStringLiteral("(?s)CREATE PROCEDURE.*")));
        ASSERT_GE(create, 0) << sent.join("\n---\n").toStdString();
        EXPECT_EQ(sent.mid(create + 1), QStringList{c.rollback}) << sent.join("\n---\n").toStdString();
        EXPECT_EQ(server.fateOf("CREATE PROCEDURE dbo.usp_RegisterOrder"), TdsLogEntry::Fate::RolledBack);
        EXPECT_EQ(w->fraMemo->txtSQL->Lines()->GetTextStr(), text);
        if (c.sessionTransaction)
            connection->Rollback();
    }
    EditorServices() = saved;
    w->SetModified(false);
}
