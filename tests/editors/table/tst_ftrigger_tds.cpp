/*
 * Edits a stored trigger so that its compile fails on the test server, then follows the failure
 * from the message through the error list to the caret and the rollback.
 */
#include "editors/demoservertest.h"

#include "core/dsqlserver.h"
#include "editors/fobjecteditor.h"
#include "editors/table/ftrigger.h"
#include "sqleditor/zkmemo.h"

#include <QListWidget>

#include <gtest/gtest.h>

// The demo trigger through the real driver against the test server.
using TriggerEditorServerTest = DemoServerEditorTest;

// A failing compile is rolled back and its error item leads the caret to
// the line the server named, counted in the editor.
TEST_F(TriggerEditorServerTest, FailingCompilePutsTheCaretOnTheFailingLine)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    const bool lower = zkOption.UseLowerName;
    zkOption.UseLowerName = false;
    TfrmTrigger *w = TfrmTrigger::Open(form, "SalesDB", "dbo", "trg_Orders_Audit", omDefine, QString());
    const QStringList stored = w->SourceLines();
    // Put back before the first assertion, since a failing ASSERT leaves the test at once and
    // would carry the setting into later tests.
    zkOption.UseLowerName = lower;
    ASSERT_EQ(stored.value(2), QStringLiteral("CREATE TRIGGER dbo.trg_Orders_Audit"));
    QStringList edited = stored;
    edited[3] = QStringLiteral("on dbo.Orders after update as");
    // Inserted at index 4, the bad statement is the editor's fifth line: the error item says 5,
    // counting from one, while Row() below gives 4, counting from zero.
    edited.insert(4, QStringLiteral("insert into dbo.OrdersLogX (OrderID) select OrderID from inserted"));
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
    // The Message handler holds a reference to the local list, so the saved services must return
    // before any ASSERT can end the test.
    EditorServices() = saved;
    EXPECT_EQ(messages, QStringList{"コンパイルエラーが発生しました。"});
    ASSERT_EQ(w->lstError->count(), 1);
    EXPECT_EQ(w->lstError->item(0)->text(), QStringLiteral("行番号5: Invalid object name 'dbo.OrdersLogX'."));
    w->lstError->setCurrentRow(0);
    w->lstErrorDblClick();
    EXPECT_EQ(w->fraMemo->txtSQL->Row(), 4);
    EXPECT_TRUE(server.statements().contains(QStringLiteral("ROLLBACK TRANSACTION")))
        << server.statements().join("\n---\n").toStdString();
    EXPECT_FALSE(form->dmSQLServer->Connection->InTransaction());
}
