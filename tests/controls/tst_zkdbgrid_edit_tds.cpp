// Editable results end to end: through unixODBC and the FreeTDS driver
// against the TDS test server, which answers the generated batches.
#include "core/zksub_dialogs.h"
#include "controls/zkdbgrid.h"
#include "controls/zkdbgrid_edit.h"
#include "controls/zkdbgrid_inplace.h"
#include "gridtest.h"
#include "platform/db/dbconnection.h"
#include "tds/tdsserver.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class EditTds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/editing.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        con.Params().SetValue("Server", QStringLiteral("127.0.0.1,%1").arg(server.port()));
        con.Params().SetValue("User_Name", "sa");
        con.Params().SetValue("Password", "x");
        con.Params().SetValue("Database", "master");
        con.Params().SetValue("OSAuthent", "No");
        ASSERT_NO_THROW(con.Open());
        query.SetConnection(&con);
    }
    bool OpenEditable(const QString &sql)
    {
        query.Open(sql);
        return PrepareResultEditing(query);
    }
    // The last RPC: its statement and parameters.
    TdsLogEntry lastRpc() const
    {
        const QList<TdsLogEntry> log = server.log();
        for (qsizetype i = log.size() - 1; i >= 0; --i) {
            if (log.at(i).kind == TdsLogEntry::Rpc)
                return log.at(i);
        }
        return {};
    }
    QString text(const char *field) { return query.FieldByName(field)->AsString(); }

    TdsServer server;
    TFDConnection con;
    TFDQuery query;
};

TEST_F(EditTds, APostedEditSendsTheUpdateAndTakesTheServersValues)
{
    ASSERT_TRUE(OpenEditable("select * from dbo.people"));
    EXPECT_TRUE(query.FieldByName("id")->ReadOnly());  // identity
    EXPECT_TRUE(query.FieldByName("ver")->ReadOnly()); // rowversion
    EXPECT_FALSE(query.FieldByName("name")->ReadOnly());
    query.Edit();
    query.FieldByName("name")->SetText(QStringLiteral("三郎"));
    // The trigger's count of 4 changes nothing: the statement's own is 1.
    ASSERT_NO_THROW(query.Post());
    EXPECT_EQ(query.State(), dsBrowse);
    const TdsLogEntry rpc = lastRpc();
    EXPECT_TRUE(rpc.text.contains("UPDATE [dbo].[people] SET [name] = @P1 OUTPUT inserted.[id], inserted.[name], "
                                  "inserted.[ver] INTO @zk_out WHERE [id] = @P2;"))
        << rpc.text.toStdString();
    EXPECT_TRUE(rpc.params.contains(QStringLiteral("N'三郎'"))) << rpc.params.toStdString();
    EXPECT_EQ(text("ver"), QStringLiteral("0x00000000000007D3"));
}

TEST_F(EditTds, AnInsertTakesItsIdentityAndCanBeEditedAtOnce)
{
    ASSERT_TRUE(OpenEditable("select * from dbo.people"));
    query.Append();
    query.FieldByName("name")->SetText(QStringLiteral("新人"));
    ASSERT_NO_THROW(query.Post());
    EXPECT_EQ(text("id"), QStringLiteral("10"));
    query.Edit();
    query.FieldByName("name")->SetText(QStringLiteral("新人2"));
    ASSERT_NO_THROW(query.Post());
    EXPECT_EQ(text("ver"), QStringLiteral("0x00000000000007E1"));
}

TEST_F(EditTds, ARowversionRowIsFoundAgainAfterItsFirstEdit)
{
    ASSERT_TRUE(OpenEditable("select * from dbo.docs")); // no key: every comparable column
    query.Edit();
    query.FieldByName("title")->SetText(QStringLiteral("第1版"));
    ASSERT_NO_THROW(query.Post());
    query.Edit();
    query.FieldByName("title")->SetText(QStringLiteral("第2版"));
    ASSERT_NO_THROW(query.Post());
    EXPECT_EQ(text("title"), QStringLiteral("第2版"));
    EXPECT_EQ(text("ver"), QStringLiteral("0x0000000000000102"));
}

TEST_F(EditTds, NoRowOrASecondRowIsAnErrorAndTheRecordStaysInEdit)
{
    ASSERT_TRUE(OpenEditable("select * from dbo.people"));
    query.Next();
    query.Edit();
    query.FieldByName("name")->SetText(QStringLiteral("重複"));
    EXPECT_THROW(query.Post(), EDBError);
    EXPECT_EQ(query.State(), dsEdit);
    EXPECT_TRUE(lastRpc().text.contains("ROLLBACK TRANSACTION zk_row"));
    query.Cancel();
    EXPECT_EQ(text("name"), QStringLiteral("二郎"));

    ASSERT_TRUE(OpenEditable("select * from dbo.docs"));
    query.Edit();
    query.FieldByName("title")->SetText(QStringLiteral("誰か"));
    EXPECT_THROW(query.Post(), EDBError);
    EXPECT_EQ(query.State(), dsEdit);
}

TEST_F(EditTds, AJoinIsReadOnlyWithoutAskingTheCatalogue)
{
    EXPECT_FALSE(OpenEditable("select id, name from dbo.people p join dbo.docs d on d.id = p.id"));
    EXPECT_FALSE(query.CanModify());
    for (const QString &s : server.statements())
        EXPECT_FALSE(s.contains("OBJECT_ID")) << s.toStdString();
}

// A user's keys in a cell editor: F2 on the first record, Ctrl+A (every
// record selected), Ctrl+V, Enter and Down update that record by its key.
TEST_F(EditTds, SelectAllAndPasteInACellEditorUpdateItsOwnRow)
{
    ASSERT_TRUE(OpenEditable("select * from dbo.people"));
    TDataSource source;
    source.SetDataSet(&query);
    TzkDBGridV grid;
    grid.SetOptions(grid.Options() + dgMultiSelect - dgAlwaysShowEditor);
    grid.SetDataSource(&source);
    grid.resize(400, 200);
    grid.show();
    QApplication::setActiveWindow(&grid);
    grid.setFocus();
    QApplication::processEvents();
    grid.SetSelectedIndex(1);
    grid.SelectedRows()->Clear();
    QTest::keyClick(&grid, Qt::Key_F2);
    ASSERT_TRUE(grid.InplaceEditor() && !grid.InplaceEditor()->isHidden());
    QTest::keyClick(grid.InplaceEditor(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid.SelectedRows()->Count(), 2);
    QApplication::clipboard()->setText(QStringLiteral("三郎"));
    QTest::keyClick(grid.InplaceEditor(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(grid.InplaceEditor(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    const TdsLogEntry rpc = lastRpc();
    EXPECT_TRUE(rpc.text.contains("UPDATE [dbo].[people] SET [name] = @P1")) << rpc.text.toStdString();
    EXPECT_TRUE(rpc.params.endsWith(QStringLiteral("@P2 bigint = 1"))) << rpc.params.toStdString();
    query.First();
    EXPECT_EQ(text("name"), QStringLiteral("三郎"));
    query.Next();
    EXPECT_EQ(text("name"), QStringLiteral("二郎"));
}

// Ctrl+A in a cell editor opened with F2 selects every record; the delete
// command then asks first, and キャンセル sends nothing.
TEST_F(EditTds, DeletingRecordsFromACellEditorAsksFirst)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral("rule contains: DELETE FROM [dbo].[people]\n  result: zk_rows int\n  row: 1\n"),
        QStringLiteral("delete"), &error))
        << error.toStdString();
    ASSERT_TRUE(OpenEditable("select * from dbo.people"));
    TDataSource source;
    source.SetDataSet(&query);
    TzkDBGridV grid;
    grid.SetOptions(grid.Options() + dgMultiSelect - dgAlwaysShowEditor);
    grid.SetDataSource(&source);
    grid.resize(400, 200);
    grid.show();
    QApplication::setActiveWindow(&grid);
    grid.setFocus();
    QApplication::processEvents();
    grid.SetSelectedIndex(1);
    QTest::keyClick(&grid, Qt::Key_F2);
    ASSERT_TRUE(grid.InplaceEditor() && !grid.InplaceEditor()->isHidden());
    QTest::keyClick(grid.InplaceEditor(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(grid.SelectedRows()->Count(), 2);
    const auto deletes = [&] { return server.statements().filter(QStringLiteral("DELETE FROM")).size(); };

    QString question;
    AnswerMessage(IDCANCEL, &question);
    grid.InplaceEditor()->EditDelete();
    EXPECT_EQ(question, QStringLiteral("選択されたレコードをすべて削除してよいですか？"));
    EXPECT_EQ(deletes(), 0);
    EXPECT_EQ(query.RecordCount(), 2);

    AnswerMessage(IDOK, &question);
    grid.InplaceEditor()->EditDelete();
    EXPECT_EQ(deletes(), 2);
    EXPECT_EQ(query.RecordCount(), 0);
}

// Three pasted rows, the second refused by the server: the first stays, the
// third is never sent, and the message says so beside the server's text.
TEST_F(EditTds, ARefusedRowOfAPasteIsToldWithWhatWentInAndWhatWasNotSent)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: INSERT INTO [dbo].[people] ([name])\n"
                                                    "  params: @P1 = N'二郎'\n"
                                                    "  error: 2627, 1, 14, 3, Violation of UNIQUE KEY constraint "
                                                    "'UQ_people_name'.\n"),
                                     QStringLiteral("refused"), &error))
        << error.toStdString();
    ASSERT_TRUE(OpenEditable("select * from dbo.people"));
    TDataSource source;
    source.SetDataSet(&query);
    TzkDBGridV grid;
    grid.SetDataSource(&source);
    grid.SetSelectedIndex(1);
    QApplication::clipboard()->setText(QStringLiteral("0\t貼付\r\n0\t二郎\r\n0\t三郎\r\n"));
    try {
        grid.EditPaste();
        FAIL() << "the refusal was not raised";
    } catch (const EDBError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("貼り付けた 3 行のうち 2 行目を追加できませんでした（追加済み 1 行、未送信 1 "
                                 "行）。\nViolation of UNIQUE KEY constraint 'UQ_people_name'."));
        EXPECT_EQ(e.Number(), 2627);
    }
    const QStringList inserts = server.statements().filter(QStringLiteral("INSERT INTO"));
    EXPECT_EQ(inserts.size(), 2) << "the row after the refused one was sent";
    EXPECT_EQ(query.State(), dsInsert);
    EXPECT_FALSE(con.AutoCommit());
    con.SetAutoCommit(true);
}

TEST_F(EditTds, APasteLeavesItsWorkInATransactionThatCommitEnds)
{
    ASSERT_TRUE(OpenEditable("select * from dbo.people"));
    TDataSource source;
    source.SetDataSet(&query);
    TzkDBGridV grid;
    grid.SetDataSource(&source);
    grid.SetSelectedIndex(1); // name: the identity column takes nothing
    QApplication::clipboard()->setText(QStringLiteral("0\t貼付\r\n"));
    grid.EditPaste();
    EXPECT_FALSE(con.AutoCommit());
    ASSERT_TRUE(con.InTransaction()) << "the pasted rows wait for a commit";
    con.Commit();
    QStringList tm;
    for (const TdsLogEntry &e : server.log()) {
        if (e.kind == TdsLogEntry::Transaction)
            tm << e.text;
    }
    EXPECT_TRUE(tm.contains(QStringLiteral("commit, begin"))) << tm.join(" / ").toStdString();
    con.SetAutoCommit(true);
}

} // namespace
