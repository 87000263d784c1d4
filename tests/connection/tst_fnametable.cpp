/*
 * Drives a TfrmNameTable window against a server whose replies come from kRules, and checks the
 * SQL text builders behind it without a window. The fixture logs on with an empty NameTableList,
 * and open() stores a line for the server and then starts the window on it. Tests edit the combo
 * boxes, commit, and compare the stored line, the statements sent and the message texts. answers()
 * has to be called before the click that brings up the boxes. Registration takes one window
 * through several steps that build on each other.
 */
#include "testhelpers.h"

#include "connection/fnametable.h"
#include "connection/fobject_script.h"
#include "controls/rdata.h"
#include "core/zkstdctl.h"
#include "core/modal.h"
#include "core/zksub.h"

#include <QLabel>
#include <QPushButton>

// The script name table window over the demo catalogue: which table a
// server's stored line opens, registration and creation, the initial data.

namespace {

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// Answers the next message boxes in turn and records their texts. The next
// answer waits for a box shown after this one is answered (and hidden): a
// new box may take the old one's address.
void answers(QStringList buttons, std::shared_ptr<QStringList> texts)
{
    // Ends the chain: {"Yes", "No"} waits for two boxes, and the call with the emptied list arms
    // nothing more.
    if (buttons.isEmpty())
        return;
    // The lambda runs after answers() has returned, so it holds its own copy of the buttons and
    // shares ownership of the texts. It is mutable because takeFirst() shortens that copy.
    WhenModal([buttons, texts](QWidget *box) mutable {
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
            *texts << label->text();
        const QString name = buttons.takeFirst();
        if (QPushButton *b = box->findChild<QPushButton *>(name))
            b->click();
        else
            Click(box, name); // fails the test with the box's text
        answers(buttons, texts);
    });
}

// Narrow rules stand before wide ones and must win over them: the existence count is 1 for
// scriptnames and wrongcols, and the last count rule gives 0 for other names. In the same way the
// refusal for denied precedes the general "create table". So newnames counts as missing, can be
// created, and then reads as an empty table with the five columns.
const char *kRules = R"(
rule contains: FROM [SalesDB].[dbo].[scriptnames]
  result: DATABASE_NAME nvarchar(128), OWNER nvarchar(128), OBJECT_NAME nvarchar(128), OBJECT_TYPE nvarchar(30), SCRIPT_NAME nvarchar(128)
  row: N'SalesDB', N'dbo', N'Orders', N'TABLE', N'Orders.sql'
  row: N'SalesDB', N'dbo', N'Staff', N'TABLE', N'社員.sql'
rule contains: FROM [SalesDB].[dbo].[wrongcols]
  error: 207, 1, 16, 1, Invalid column name 'SCRIPT_NAME'.
rule contains: FROM [SalesDB].[dbo].[newnames]
  result: DATABASE_NAME nvarchar(128), OWNER nvarchar(128), OBJECT_NAME nvarchar(128), OBJECT_TYPE nvarchar(30), SCRIPT_NAME nvarchar(128)
rule contains: FROM [SalesDB].[dbo].[denied]
  error: 208, 1, 16, 1, Invalid object name 'dbo.denied'.
rule contains: select count(object_id(
  params: @P1 = N'\[dbo\]\.\[scriptnames\]'
  result: n int
  row: 1
rule contains: select count(object_id(
  params: @P1 = N'\[dbo\]\.\[wrongcols\]'
  result: n int
  row: 1
rule contains: select count(object_id(
  result: n int
  row: 0
rule contains: create table [dbo].[denied]
  error: 262, 1, 14, 1, CREATE TABLE permission denied in database 'SalesDB'.
rule contains: create table
  rowcount: 0
rule contains: create clustered index
  rowcount: 0
)";

class NameTableTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        rules(kRules);
        // The list outlives a single test, so its content is kept here and put back in TearDown.
        savedNames = NameTableList;
        NameTableList.clear();
        form = logon();
    }
    void TearDown() override
    {
        // Goes before the base class cleans up, since the window was built on main->Window().
        // Deleting a null pointer does nothing, so tests that open no window need no check.
        delete window;
        NameTableList = savedNames;
        ConnectionWindowTest::TearDown();
    }
    // The line is stored before the window is built, because the window takes its starting names
    // from it. The window pointer is simply overwritten, so a caller opening a second window must
    // delete the first.
    TfrmNameTable *open(const QString &line)
    {
        SetNameTableLine(form->g_Server, line);
        window = new TfrmNameTable(main->Window());
        window->Start();
        return window;
    }
    QStringList savedNames;
    TfrmObject *form = nullptr;
    TfrmNameTable *window = nullptr;
};

TEST_F(NameTableTest, StoredLineChoosesDatabaseSchemaAndTable)
{
    struct Case
    {
        // The last part is the table. With fewer parts, SalesDB and dbo fill in: "t" gives
        // SalesDB, dbo, t, and "sales.t" replaces only the schema. The table text is taken over
        // even when the database and schema are not found.
        const char *line, *database, *schema, *table;
    } cases[] = {
        {"t", "SalesDB", "dbo", "t"},           {"sales.t", "SalesDB", "sales", "t"},
        {"master.dbo.t", "master", "dbo", "t"}, {"a.b.c.d", "SalesDB", "", "d"}, // the schema combo stays as it was
        {"nodb.noschema.t", "", "", "t"},                                        // names missing from the lists
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        open(u(c.line));
        EXPECT_EQ(window->cmbDatabase->currentText(), u(c.database));
        EXPECT_EQ(window->cmbSchema->currentText(), u(c.schema));
        EXPECT_EQ(window->cmbName->currentText(), u(c.table));
        delete window;
        // Cleared so that TearDown does not delete the same window twice.
        window = nullptr;
    }
}

TEST_F(NameTableTest, CaptionRowsAndClosingTheConnection)
{
    open(u("SalesDB.dbo.scriptnames"));
    EXPECT_EQ(window->windowTitle(), u("スクリプト名テーブル編集 - SalesDB.dbo.scriptnames @ srv1"));
    EXPECT_TRUE(TfrmNameTable::LayoutOK);
    ASSERT_TRUE(window->fraData->qryData->Active());
    EXPECT_EQ(window->fraData->qryData->RecordCount(), 2);
    // The table name carries no database, whereas the SELECT checked next names it in full.
    EXPECT_EQ(window->fraData->TableName(), u("[dbo].[scriptnames]"));
    EXPECT_TRUE(sentByTheWindow().contains(
        u("SELECT [DATABASE_NAME], [OWNER], [OBJECT_NAME], [OBJECT_TYPE], [SCRIPT_NAME] FROM "
          "[SalesDB].[dbo].[scriptnames]")));

    // The window is shown first, so that the final check proves DBChange() hid it once the
    // connection window was closed.
    window->show();
    form->Form()->close();
    processEvents();
    window->DBChange();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(NameTableTest, Registration)
{
    auto texts = std::make_shared<QStringList>();

    // An existing table with the five columns: stored silently.
    open(u("SalesDB.dbo.scriptnames"));
    // No answer is armed, as no message box is expected here.
    window->btnCommitClick();
    EXPECT_EQ(NameTableLine(u("srv1")), u("SalesDB.dbo.scriptnames"));

    // Wrong columns: told, stored anyway.
    window->cmbName->setEditText(u("wrongcols"));
    // Already false before the commit: changing the text alone makes the window read the table,
    // and the rule for wrongcols answers that read with error 207.
    EXPECT_FALSE(TfrmNameTable::LayoutOK);
    answers({u("OK")}, texts);
    window->btnCommitClick();
    EXPECT_EQ(*texts, QStringList{u("テーブルレイアウトが一致しません。")});
    EXPECT_EQ(NameTableLine(u("srv1")), u("SalesDB.dbo.wrongcols"));

    // A missing table: asked, created (with its index on Azure); the
    // initial data is offered only when the table could be read.
    texts->clear();
    window->cmbName->setEditText(u("newnames"));
    // Adds the index statement to the creation. It stays set for the steps that follow.
    form->IsAzure = true;
    script->ClearLog();
    // "No" declines the initial data, so no insert batch is sent, for which kRules holds no reply.
    answers({u("Yes"), u("No")}, texts);
    window->btnCommitClick();
    EXPECT_EQ(*texts,
              (QStringList{u("テーブルが見つかりません。新規作成しますか？"), u("初期データを登録しますか？")}));
    const QStringList sent = sentByTheWindow().filter(u("create "));
    // Compares with the builder's own output, in order; the wording of the statements is pinned
    // down in CreateStatements.
    EXPECT_EQ(sent, NameTableCreateSQL(form->Use(u("SalesDB")), u("dbo"), u("newnames"), true));
    EXPECT_EQ(NameTableLine(u("srv1")), u("SalesDB.dbo.newnames"));

    // Creation refused: the server's message is shown, the line stored.
    texts->clear();
    window->cmbName->setEditText(u("denied"));
    answers({u("Yes"), u("OK")}, texts);
    window->btnCommitClick();
    // Exactly two boxes, the question and the error: after a refused creation the initial data is
    // not offered.
    ASSERT_EQ(texts->size(), 2);
    EXPECT_TRUE(texts->at(1).contains(u("permission denied"))) << texts->at(1).toStdString();
    EXPECT_EQ(NameTableLine(u("srv1")), u("SalesDB.dbo.denied"));

    // Missing names: warned, nothing stored.
    texts->clear();
    window->cmbName->setEditText(QString());
    answers({u("OK")}, texts);
    window->btnCommitClick();
    EXPECT_EQ(*texts, QStringList{u("名前を入力して下さい。")});
    // Still the line stored by the previous step.
    EXPECT_EQ(NameTableLine(u("srv1")), u("SalesDB.dbo.denied"));
}

TEST(NameTableSQL, CreateStatements)
{
    const QString use = u("use [SalesDB]\r\n");
    // A closing bracket inside a name is doubled, so s]x becomes [s]]x], and the dot in a.b stays
    // inside one bracketed name. Without the last flag the list holds this single statement.
    EXPECT_EQ(NameTableCreateSQL(use, u("s]x"), u("a.b"), false),
              QStringList{use
                          + u("create table [s]]x].[a.b](  DATABASE_NAME    nvarchar(128),  OWNER            "
                              "nvarchar(128),  OBJECT_NAME      nvarchar(128),  OBJECT_TYPE      nvarchar(30),  "
                              "SCRIPT_NAME      nvarchar(128))")});
    // value(1) yields an empty string if the list is too short, so a missing index statement fails
    // the comparison instead of reading out of range. The use line is repeated in front of each
    // statement.
    EXPECT_EQ(NameTableCreateSQL(use, u("dbo"), u("a b"), true).value(1),
              use + u("create clustered index [IX_a b] on [dbo].[a b] ([DATABASE_NAME])"));
}

TEST(NameTableSQL, InitialDataBatch)
{
    // The prefix ends in \r\n, yet the expected text has only \n after it: the batch comes back as
    // separate lines without their line ends, and join() supplies the breaks.
    const QString use = u("use [販売]\r\n");
    const QString all = NameTableInitialDataSQL(use, u("販売"), u("営業"), u("names"), true, true).join(u("\n"));
    const QString own = NameTableInitialDataSQL(use, u("販売"), u("営業"), u("names"), false, false).join(u("\n"));
    const QString head = u("use [販売]\ndeclare @OWNER nvarchar(128)\ndeclare @OBJECT_NAME nvarchar(128)\n"
                           "declare @OBJECT_TYPE nvarchar(30)\ndeclare CDATA cursor\nfor\n");
    const QString query = u("        case\n"
                            "            when a.xtype in ('U', 'S') then 'TABLE'\n"
                            "            when a.xtype = 'V' then 'VIEW'\n"
                            "            when a.xtype in ('P', 'RF', 'X') then 'PROCEDURE'\n"
                            "            when a.xtype in ('FN', 'IF', 'TF') then 'FUNCTION'\n"
                            "            when a.xtype = 'TR' then 'TRIGGER'\n"
                            "            when a.xtype = 'SN' then 'SYNONYM'\n"
                            "            else 'Unknown'\n"
                            "        end as OBJECT_TYPE\n"
                            "    from dbo.sysobjects a\n");
    // The first fetch stands before the loop and the next one at the end of its body, outside the
    // if, so skipped 'Unknown' objects still advance the cursor. An object Orders gets the script
    // name Orders.sql.
    const QString tail =
        u("open CDATA\nfetch next from CDATA\ninto @OWNER, @OBJECT_NAME, @OBJECT_TYPE\n"
          "while @@FETCH_STATUS = 0\n    begin\n        if not(@OBJECT_TYPE = N'Unknown')\n"
          "            begin\n                insert into [営業].[names]\n"
          "                values (N'販売', @OWNER, @OBJECT_NAME, @OBJECT_TYPE, @OBJECT_NAME + '.sql')\n"
          "            end\n        fetch next from CDATA\n        into @OWNER, @OBJECT_NAME, @OBJECT_TYPE\n"
          "    end\nclose CDATA\ndeallocate CDATA");
    EXPECT_EQ(all, head + u("    select schema_name(a.uid) as OWNER, a.name as OBJECT_NAME,\n") + query + tail);
    // With both flags false, user_name replaces schema_name and a where clause limits the rows to
    // the owner 営業; with both true there is no such limit.
    EXPECT_EQ(own, head + u("    select user_name(a.uid) as OWNER, a.name as OBJECT_NAME,\n") + query
                       + u("    where user_name(a.uid) = N'営業' collate database_default\n") + tail);
}

} // namespace
