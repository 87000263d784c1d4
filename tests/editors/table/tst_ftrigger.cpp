#include "editors/editortest.h"

#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "controls/zkcomctrls.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "editors/rcross.h"
#include "editors/table/ftrigger.h"
#include "sqleditor/zkmemo.h"

#include <QListWidget>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

// The trigger editor on the sample catalogue (catalogue/trigger.rules).
class TriggerEditorTest : public EditorCatalogueTest
{
protected:
    void SetUp() override
    {
        EditorCatalogueTest::SetUp();
        zkOption.UseLowerName = false;
        RegisterTriggerEditorWindows();
    }
    TfrmTrigger *open(const QString &name, TOpenMode mode = omDefine, const QString &table = QString())
    {
        TfrmTrigger *w = TfrmTrigger::Open(form, QStringLiteral("SalesDB"), QStringLiteral("dbo"), name, mode, table);
        processEvents();
        return w;
    }
    static QStringList lines(TfrmTrigger *w) { return w->SourceLines(); }
    static void setLines(TfrmTrigger *w, const QStringList &text)
    {
        w->fraMemo->txtSQL->Lines()->SetTextStr(text.join("\r\n"));
    }
    QString scriptOf(const QString &name, bool drop, const QString &newSchema = {}, const QString &newName = {})
    {
        return EditorCatalogueTest::scriptOf(form, QStringLiteral("TfrmTrigger"), 57, name, drop, newSchema, newName);
    }

    TfrmObject *form = nullptr;
};

const QStringList kStored{"use [SalesDB]", "go", "CREATE TRIGGER dbo.trPersonIns",
                          "on dbo.Person after insert as begin select 1 end", "go"};

TEST_F(TriggerEditorTest, OpensAsItsSourceWithTheHeaderRewritten)
{
    form = logonAs("V9");
    QWidget *opened = form->OpenObject(57, "SalesDB", "dbo", "trPersonIns", omDefine, true, 0, QString());
    auto *w = qobject_cast<TfrmTrigger *>(opened);
    ASSERT_TRUE(w);
    EXPECT_EQ(lines(w), kStored);
    EXPECT_EQ(w->windowTitle(),
              QStringLiteral("TRIGGER - SalesDB.") + form->GetConnectInfo("dbo", "trPersonIns", true));
    EXPECT_FALSE(w->Modified());
    EXPECT_FALSE(w->pnlName->isEnabled());
    EXPECT_FALSE(w->lstError->isVisible());
    EXPECT_TRUE(w->pagObject->isTabVisible(w->pagObject->indexOf(w->tabCross)));
    EXPECT_TRUE(sentByTheWindow().contains(QStringLiteral("USE [SalesDB]")));
    EXPECT_TRUE(messages.isEmpty());
    // A second window on the trigger is refused.
    EXPECT_THROW(open("trPersonIns"), EAbort);
    EXPECT_EQ(main->findChildren<TfrmTrigger *>().size(), 1);
}

TEST_F(TriggerEditorTest, AzureReadsTheDefinitionAndFixesTheDatabase)
{
    form = logonAs("AZ");
    TfrmTrigger *w = open("trPersonIns");
    EXPECT_EQ(lines(w), kStored);
    bool definition = false;
    for (const QString &sent : sentByTheWindow())
        definition = definition || sent.contains(QLatin1String("select definition from sys.sql_modules"));
    EXPECT_TRUE(definition);
    EXPECT_FALSE(w->cmbDatabase->isEnabled());
}

// An unreadable source (encrypted) is reported and opens no window; a
// window whose text creates nothing refuses to compile (it would only drop).
TEST_F(TriggerEditorTest, UnreadableSourceAndAScriptWithoutCreate)
{
    form = logonAs("V9");
    EXPECT_THROW(open("trLocked"), EAbort);
    EXPECT_EQ(messages, QStringList{"オブジェクトが見つからないか、参照できませんでした。"});
    EXPECT_TRUE(main->findChildren<TfrmTrigger *>().isEmpty());

    // A piece gone while it was read: said in a shown window only.
    messages.clear();
    EXPECT_THROW(open("trGap"), EAbort);
    EXPECT_EQ(messages, QStringList{"オブジェクトが見つからないか、参照できませんでした。"});
    EXPECT_EQ(scriptOf("trGap", false), QString());
    EXPECT_EQ(messages.size(), 1);

    TfrmTrigger *w = open("trPersonIns");
    messages.clear();
    setLines(w, {"use [SalesDB]", "go", "-- create trigger dbo.trPersonIns", "go"});
    script->ClearLog();
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(messages, QStringList{"CREATE 文が見つからないため、コンパイルできません。"});
    EXPECT_TRUE(compileStatements().isEmpty()) << compileStatements().join("\n").toStdString();
}

TEST_F(TriggerEditorTest, CompileRunsDropAndBatchesInOneTransaction)
{
    form = logonAs("V9");
    TfrmTrigger *w = open("trPersonIns");
    setLines(w, kStored);
    script->ClearLog();
    calls.clear();
    w->Compile();
    EXPECT_EQ(
        compileStatements(),
        (QStringList{
            "BEGIN TRANSACTION",
            "use [SalesDB]\r\nIF EXISTS (SELECT * FROM sysobjects WHERE id = object_id(N'dbo.trPersonIns'))\r\ndrop trigger dbo.trPersonIns",
            "CREATE TRIGGER dbo.trPersonIns\r\non dbo.Person after insert as begin select 1 end",
            "COMMIT TRANSACTION"}));
    EXPECT_EQ(messages, QStringList{"コンパイルは正常に終了しました。"});
    EXPECT_EQ(calls, (QStringList{"before", "message", "after"}));
    EXPECT_FALSE(w->Modified());
    EXPECT_FALSE(form->dmSQLServer->Connection->InTransaction());
}

// The second batch fails: everything is rolled back before the message, the
// list shows one item per error record numbered in the editor, and the
// edited text stays.
TEST_F(TriggerEditorTest, FailingBatchRollsBackAndListsTheErrors)
{
    form = logonAs("V9");
    TfrmTrigger *w = open("trPersonIns");
    const QStringList edited{"use [SalesDB]",
                             "go",
                             "CREATE TRIGGER dbo.trPersonIns",
                             "on dbo.Person after insert as",
                             "begin",
                             "  select * from nosuch_table",
                             "end",
                             "go"};
    setLines(w, edited);
    script->ClearLog();
    messages.clear();
    w->Compile();
    const QStringList sent = compileStatements();
    ASSERT_GE(sent.size(), 2);
    EXPECT_EQ(sent.last(), QStringLiteral("ROLLBACK TRANSACTION"));
    EXPECT_FALSE(sent.contains(QStringLiteral("COMMIT TRANSACTION")));
    EXPECT_EQ(messages, QStringList{"コンパイルエラーが発生しました。"});
    // The batch starts at the editor's third line (index 2): line 3 of the
    // batch is the editor's fifth.
    QStringList items;
    for (int i = 0; i < w->lstError->count(); ++i)
        items << w->lstError->item(i)->text();
    EXPECT_EQ(items, (QStringList{"行番号5: Invalid object name 'nosuch_table'.",
                                  "行番号6: Could not find stored procedure 'nosuch_proc'."}));
    EXPECT_TRUE(w->lstError->isVisible());
    EXPECT_GT(w->lstError->height(), 0);
    EXPECT_EQ(lines(w), edited);
    EXPECT_FALSE(form->dmSQLServer->Connection->InTransaction());

    // Double-clicking an item puts the caret on its line; an item without a
    // number on the first.
    w->lstError->setCurrentRow(1);
    w->lstErrorDblClick();
    EXPECT_EQ(w->fraMemo->txtSQL->Row(), 5);
    EXPECT_EQ(w->fraMemo->txtSQL->Col(), 0);
    w->lstError->addItem(QStringLiteral("General network error"));
    w->lstError->setCurrentRow(2);
    w->lstErrorDblClick();
    EXPECT_EQ(w->fraMemo->txtSQL->Row(), 0);

    // A successful compile hides the list again.
    setLines(w, kStored);
    w->Compile();
    EXPECT_FALSE(w->lstError->isVisible());
}

// Inside the user's open transaction the compile keeps to a savepoint: a
// failure rolls back to it, a success commits nothing.
TEST_F(TriggerEditorTest, OpenTransactionGetsASavepoint)
{
    form = logonAs("V9");
    TfrmTrigger *w = open("trPersonIns");
    TFDConnection *connection = form->dmSQLServer->Connection;
    connection->StartTransaction();
    setLines(w, {"CREATE TRIGGER dbo.trPersonIns on t as select * from nosuch_table", "go"});
    script->ClearLog();
    w->Compile();
    EXPECT_EQ(
        compileStatements(),
        (QStringList{
            "SAVE TRANSACTION zkSourceCompile",
            "use [SalesDB]\r\nIF EXISTS (SELECT * FROM sysobjects WHERE id = object_id(N'dbo.trPersonIns'))\r\ndrop trigger dbo.trPersonIns",
            "CREATE TRIGGER dbo.trPersonIns on t as select * from nosuch_table",
            "ROLLBACK TRANSACTION zkSourceCompile"}));
    EXPECT_TRUE(connection->InTransaction());
    setLines(w, kStored);
    script->ClearLog();
    w->Compile();
    EXPECT_FALSE(compileStatements().contains(QStringLiteral("COMMIT TRANSACTION")));
    EXPECT_TRUE(connection->InTransaction());
    connection->Rollback();
}

// Nothing to run: said, and the trigger read again; F5 compiles on any page.
TEST_F(TriggerEditorTest, EmptyScriptAndF5OnTheDependencyTab)
{
    form = logonAs("V9");
    TfrmTrigger *w = open("trPersonIns");
    setLines(w, {"", "  "});
    messages.clear();
    w->Compile();
    EXPECT_EQ(messages, QStringList{"変更箇所が見つかりませんでした。"});
    EXPECT_EQ(lines(w), kStored);

    messages.clear();
    w->pagObject->setCurrentWidget(w->tabCross);
    processEvents();
    w->fraCross->lstTree1->setFocus();
    processEvents();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    processEvents();
    EXPECT_EQ(messages, QStringList{"変更箇所が見つかりませんでした。"});
    EXPECT_EQ(w->pagObject->currentWidget(), w->tabCross);
}

// A new trigger on dbo.Person starts from the table's template (no change
// counted); leaving the name field puts the name in, leaving the schema
// renames it in both lines.
TEST_F(TriggerEditorTest, NewTriggerTemplateAndRenaming)
{
    form = logonAs("V9");
    for (const bool lower : {false, true}) {
        SCOPED_TRACE(lower ? "UseLowerName on" : "UseLowerName off");
        zkOption.UseLowerName = lower;
        TfrmTrigger *w = open(QString(), omDefine, "Person");
        EXPECT_EQ(w->windowTitle(), QStringLiteral("TRIGGER - 新規"));
        EXPECT_FALSE(w->pagObject->isTabVisible(w->pagObject->indexOf(w->tabCross)));
        EXPECT_TRUE(w->pnlName->isEnabled());
        EXPECT_FALSE(w->Modified());
        const QStringList start = lines(w);
        ASSERT_EQ(start.size(), 9);
        EXPECT_EQ(start[0], lower ? QStringLiteral("CREATE TRIGGER [dbo].[]") : QStringLiteral("CREATE TRIGGER dbo."));
        EXPECT_EQ(start[1], lower ? QStringLiteral("ON [dbo].[Person]") : QStringLiteral("ON dbo.Person"));
        EXPECT_EQ(start[2],
                  QStringLiteral("FOR INSERT             /* FOR or AFTER *//* INSERT or UPDATE or DELETE */ "));

        w->txtName->setFocus();
        processEvents();
        w->txtName->setText(QStringLiteral("trg1"));
        w->cmbSchema->setFocus();
        processEvents();
        EXPECT_EQ(lines(w)[0],
                  lower ? QStringLiteral("CREATE TRIGGER [dbo].[trg1]") : QStringLiteral("CREATE TRIGGER dbo.trg1"));
        w->cmbSchema->SetText(QStringLiteral("sales"));
        w->txtName->setFocus();
        processEvents();
        EXPECT_EQ(lines(w).mid(0, 2), lower ? QStringList({"CREATE TRIGGER [sales].[trg1]", "ON [sales].[Person]"})
                                            : QStringList({"CREATE TRIGGER sales.trg1", "ON sales.Person"}));
        w->SetModified(false);
        w->close();
        processEvents();
    }
}

// The table editor hands its table over as the catalogue names it: a table
// named like [x] is itself in the template, not the table x.
TEST_F(TriggerEditorTest, NewTriggerOnATableNamedLikeBrackets)
{
    form = logonAs("V9");
    TfrmTrigger *w = open(QString(), omDefine, "[x]");
    ASSERT_GE(lines(w).size(), 2);
    EXPECT_EQ(lines(w)[1], QStringLiteral("ON dbo.[[x]]]"));
    w->SetModified(false);
    w->close();
    processEvents();
}

// A new trigger without a table: the template comes when a name field is
// left with the editor empty, on a bracketed placeholder for the table.
TEST_F(TriggerEditorTest, NewTriggerWithoutATable)
{
    form = logonAs("V9");
    TfrmTrigger *w = open(QString());
    EXPECT_TRUE(lines(w).join(QString()).isEmpty());
    w->txtName->setFocus();
    processEvents();
    w->txtName->setText(QStringLiteral("trg2"));
    w->cmbSchema->setFocus();
    processEvents();
    EXPECT_EQ(lines(w).mid(0, 2), (QStringList{"CREATE TRIGGER dbo.trg2", "ON dbo.[/*参照先テーブル*/]"}));
}

// The script output: the source (a copy changes only its CREATE line) and
// the drop script under the trigger's own names.
TEST_F(TriggerEditorTest, ScriptsOfTheOutput)
{
    form = logonAs("V9");
    EXPECT_EQ(scriptOf("trPersonIns", false), kStored.join("\r\n") + "\r\n");
    QStringList copy = kStored;
    copy[2] = QStringLiteral("CREATE TRIGGER sales.trCopy");
    EXPECT_EQ(scriptOf("trPersonIns", false, "sales", "trCopy"), copy.join("\r\n") + "\r\n");
    EXPECT_EQ(scriptOf("trPersonIns", true, "sales", "trCopy"),
              QStringLiteral("use [SalesDB]\r\ngo\r\n"
                             "IF EXISTS (SELECT * FROM sysobjects WHERE id = object_id(N'[dbo].[trPersonIns]'))\r\n"
                             "DROP TRIGGER dbo.trPersonIns\r\ngo\r\n"));
    // A trigger that cannot be read writes nothing and says nothing.
    EXPECT_EQ(scriptOf("trLocked", false), QString());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(TriggerEditorTest, DeleteDropsInTheTriggersDatabase)
{
    form = logonAs("V9");
    TfrmTrigger *w = open("trPersonIns");
    answers = {IDYES, IDOK};
    script->ClearLog();
    w->Delete();
    EXPECT_EQ(compileStatements(), QStringList{"use [SalesDB]\r\ndrop trigger dbo.trPersonIns"});
    EXPECT_EQ(messages, (QStringList{"オブジェクトを削除しますか？", "オブジェクトが削除されました。"}));
}
