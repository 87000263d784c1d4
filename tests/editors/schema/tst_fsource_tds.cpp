#include "editors/demoservertest.h"

#include "core/dsqlserver.h"
#include "editors/fobjecteditor.h"
#include "editors/schema/fsource.h"
#include "sqleditor/zkmemo.h"

#include <QListWidget>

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
