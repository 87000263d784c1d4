// Editable results end to end: through unixODBC and the FreeTDS driver
// against the TDS test server, which answers the generated batches.
#include "core/zksub_dialogs.h"
#include "common/untoldnotices.h"
#include "controls/zkdbgrid.h"
#include "controls/zkdbgrid_edit.h"
#include "controls/zkdbgrid_inplace.h"
#include "controls/zkdbgridh.h"
#include "gridtest.h"
#include "platform/db/dbconnection.h"
#include "tds/tdsserver.h"
#include "support/testcommit.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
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
    // A paste or delete of several rows tells what became of the user's work.
    void TearDown() override { ExpectNoticesTold(); }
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
    // `grid` shown on the open result, its cell editor opened by F2 on the
    // second column of the first record; null when it did not open.
    template<class Grid>
    TDBGridInplaceEdit *editSecondColumn(Grid &grid, TDataSource &source)
    {
        source.SetDataSet(&query);
        grid.SetDataSource(&source);
        grid.resize(400, 200);
        grid.show();
        QApplication::setActiveWindow(&grid);
        grid.setFocus();
        QApplication::processEvents();
        grid.SetSelectedIndex(1);
        QTest::keyClick(&grid, Qt::Key_F2);
        TDBGridInplaceEdit *editor = grid.InplaceEditor();
        return editor && !editor->isHidden() ? editor : nullptr;
    }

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
    EXPECT_TRUE(
        rpc.text.contains("UPDATE [master].[dbo].[people] SET [name] = @P1 OUTPUT inserted.[id], inserted.[name], "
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

// A binary cell emptied to NULL goes as a binary NULL: SQL Server converts
// no text to a binary column (257), a NULL text neither.
TEST_F(EditTds, ABinaryCellSetToNullIsSentAsBinary)
{
    ASSERT_TRUE(OpenEditable("select * from dbo.photos"));
    query.Edit();
    query.FieldByName("pic")->SetText(QString());
    ASSERT_NO_THROW(query.Post());
    EXPECT_TRUE(lastRpc().params.startsWith(QStringLiteral("@P1 varbinary"))) << lastRpc().params.toStdString();
    EXPECT_TRUE(query.FieldByName("pic")->IsNull());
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
    TzkDBGridV grid;
    grid.SetOptions(grid.Options() + dgMultiSelect - dgAlwaysShowEditor);
    grid.SelectedRows()->Clear();
    ASSERT_TRUE(editSecondColumn(grid, source));
    QTest::keyClick(grid.InplaceEditor(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid.SelectedRows()->Count(), 2);
    QApplication::clipboard()->setText(QStringLiteral("三郎"));
    QTest::keyClick(grid.InplaceEditor(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(grid.InplaceEditor(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    const TdsLogEntry rpc = lastRpc();
    EXPECT_TRUE(rpc.text.contains("UPDATE [master].[dbo].[people] SET [name] = @P1")) << rpc.text.toStdString();
    EXPECT_TRUE(rpc.params.endsWith(QStringLiteral("@P2 bigint = 1"))) << rpc.params.toStdString();
    query.First();
    EXPECT_EQ(text("name"), QStringLiteral("三郎"));
    query.Next();
    EXPECT_EQ(text("name"), QStringLiteral("二郎"));
}

// The cell editor's other roads to a changed text, in either grid: its
// right-click menu's 貼り付け, 切り取り and 削除, and a dropped text put the
// record into edit mode, so that Enter and a move to the next record send
// the UPDATE; a change the record may not take is taken back at once, and
// nothing is sent.
class CellEditorRoadsTds : public EditTds
{
protected:
    template<class Grid>
    void roads(const std::function<void(Grid &)> &finish)
    {
        QString error;
        ASSERT_TRUE(
            server.loadRulesText(QStringLiteral("rule contains: UPDATE [master].[dbo].[people] SET [name] = @P1\n"
                                                "  params: @P2 = 1$\n"
                                                "  result: zk_rows int\n"
                                                "  row: 1\n"
                                                "  result: id int, name nvarchar(20), ver binary(8)\n"
                                                "  row: 1, N'x', 0x00000000000007D3\n"),
                                 QStringLiteral("any name"), &error))
            << error.toStdString();
        const auto menu = [](TDBGridInplaceEdit *editor, const char *action) {
            std::unique_ptr<QMenu> m(editor->CreateEditMenu());
            QAction *a = m->findChild<QAction *>(QLatin1String(action));
            ASSERT_TRUE(a) << action;
            ASSERT_TRUE(a->isEnabled()) << action;
            a->trigger();
        };
        const auto drop = [](TDBGridInplaceEdit *editor) {
            QMimeData data;
            data.setText(QStringLiteral("四郎"));
            // A drop goes to the widget that took the drag's entry.
            const QPoint at(1, editor->height() / 2);
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(editor, &enter);
            QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(editor, &event);
        };
        const struct
        {
            const char *name;
            std::function<void(TDBGridInplaceEdit *)> act;
            QString sent; // the name written; empty: nothing sent
        } cases[] = {
            {"貼り付け",
             [&](TDBGridInplaceEdit *e) {
                 QApplication::clipboard()->setText(QStringLiteral("三郎"));
                 menu(e, "edit-paste");
             },
             QStringLiteral("三郎")},
            {"切り取り",
             [&](TDBGridInplaceEdit *e) {
                 e->setSelection(0, 1);
                 menu(e, "edit-cut");
             },
             QStringLiteral("郎")},
            {"削除",
             [&](TDBGridInplaceEdit *e) {
                 e->setSelection(0, 1);
                 menu(e, "edit-delete");
             },
             QStringLiteral("郎")},
            {"drop",
             [&](TDBGridInplaceEdit *e) {
                 e->deselect();
                 drop(e);
             },
             QStringLiteral("四郎一郎")},
            {"drop on a record that may not change",
             [&](TDBGridInplaceEdit *e) {
                 query.SetReadOnly(true);
                 e->deselect();
                 drop(e);
                 EXPECT_EQ(e->text(), QStringLiteral("一郎"));
             },
             QString()},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(OpenEditable("select * from dbo.people"));
            TDataSource source;
            Grid grid;
            grid.SetOptions(grid.Options() - dgAlwaysShowEditor);
            TDBGridInplaceEdit *editor = editSecondColumn(grid, source);
            ASSERT_TRUE(editor);
            ASSERT_EQ(editor->text(), QStringLiteral("一郎"));
            server.clearLog();
            c.act(editor);
            if (!c.sent.isEmpty()) {
                EXPECT_EQ(editor->text(), c.sent);
            }
            finish(grid);
            const TdsLogEntry rpc = lastRpc();
            if (c.sent.isEmpty()) {
                EXPECT_TRUE(rpc.text.isEmpty()) << rpc.text.toStdString();
            } else {
                EXPECT_TRUE(rpc.text.contains("UPDATE [master].[dbo].[people] SET [name] = @P1"))
                    << rpc.text.toStdString();
                EXPECT_TRUE(rpc.params.startsWith(QStringLiteral("@P1 nvarchar(4000) = N'%1'").arg(c.sent)))
                    << rpc.params.toStdString();
            }
            query.SetReadOnly(false);
        }
    }
};

TEST_F(CellEditorRoadsTds, EachRoadOfTheGridEditorIsWritten)
{
    roads<TzkDBGridV>([](TzkDBGridV &) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    });
}

TEST_F(CellEditorRoadsTds, EachRoadOfTheTransposedGridEditorIsWritten)
{
    roads<TzkDBGridH>([](TzkDBGridH &) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    });
}

// Ctrl+A in a cell editor opened with F2 selects every record; the delete
// command then asks first, and キャンセル sends nothing.
TEST_F(EditTds, DeletingRecordsFromACellEditorAsksFirst)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral("rule contains: DELETE FROM [master].[dbo].[people]\n  result: zk_rows int\n  row: 1\n"),
        QStringLiteral("delete"), &error))
        << error.toStdString();
    ASSERT_TRUE(OpenEditable("select * from dbo.people"));
    TDataSource source;
    TzkDBGridV grid;
    grid.SetOptions(grid.Options() + dgMultiSelect - dgAlwaysShowEditor);
    ASSERT_TRUE(editSecondColumn(grid, source));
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
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: INSERT INTO [master].[dbo].[people] ([name])\n"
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
    con.Commit(TFDTestCommit::Key());
    QStringList tm;
    for (const TdsLogEntry &e : server.log()) {
        if (e.kind == TdsLogEntry::Transaction)
            tm << e.text;
    }
    EXPECT_TRUE(tm.contains(QStringLiteral("commit, begin"))) << tm.join(" / ").toStdString();
    con.SetAutoCommit(true);
}

// --- Where an edit goes ---------------------------------------------------------------

class EditSourceTds : public EditTds
{
protected:
    void SetUp() override
    {
        EditTds::SetUp();
        con.ExecSQL(QStringLiteral("use SalesDB"));
        server.clearLog();
    }
    // The write batches sent (their statements, blanks and all).
    QStringList writes() const { return server.statements().filter(QStringLiteral("@zk_rows")); }
    QStringList described() const { return server.statements().filter(QStringLiteral("sp_describe_first_result_set")); }
    // A server of version 10 (before 2012) whose catalogue describes
    // dbo.Customers in SalesDB with `columns` (rows of name, type, length,
    // precision, scale, identity, computed), keyed by CustomerID.
    static QString version10Customers(const QString &columns)
    {
        return QStringLiteral("rule exact: select SERVERPROPERTY('productversion')\n"
                              "  result: v sql_variant\n  row: '10.50.6000.34'\n"
                              "rule contains: DECLARE @zk_id int = OBJECT_ID(@P1)\n"
                              "  params: ^@P1 = N'Customers'$\n"
                              "  database: ^SalesDB$\n"
                              "  result: type nvarchar(2), schema_name nvarchar(128), name nvarchar(128), "
                              "session_database nvarchar(128)\n"
                              "  row: N'U', N'dbo', N'Customers', N'SalesDB'\n"
                              "  result: name nvarchar(128), type_name nvarchar(128), max_length smallint, precision "
                              "tinyint, scale tinyint, is_identity bit, is_computed bit\n")
               + columns
               + QStringLiteral("  result: index_id int, is_primary_key bit, name nvarchar(128)\n"
                                "  row: 1, 1, N'CustomerID'\n");
    }
    void grid(TzkDBGridV &g, TDataSource &source)
    {
        source.SetDataSet(&query);
        g.SetDataSource(&source);
    }
};

// A result read in SalesDB is written there after the session moved to
// InventoryDB (a later batch, another window of the connection, the tree);
// the same statement read in InventoryDB is written there.
TEST_F(EditSourceTds, AnEditNamesTheDatabaseTheResultWasReadFrom)
{
    ASSERT_TRUE(OpenEditable("select * from Customers"));
    con.ExecSQL(QStringLiteral("use InventoryDB"));
    query.Edit();
    query.FieldByName("Prefecture")->SetText(QStringLiteral("ズレ"));
    ASSERT_NO_THROW(query.Post());
    query.Last();
    ASSERT_NO_THROW(query.Delete());
    QStringList sent = writes();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent.at(0).contains("UPDATE [SalesDB].[dbo].[Customers] SET [Prefecture] = "))
        << sent.at(0).toStdString();
    EXPECT_TRUE(sent.at(1).contains("DELETE FROM [SalesDB].[dbo].[Customers] WHERE [CustomerID] = "))
        << sent.at(1).toStdString();

    server.clearLog();
    ASSERT_TRUE(OpenEditable("select * from Customers"));
    query.Edit();
    query.FieldByName("Prefecture")->SetText(QStringLiteral("在庫"));
    ASSERT_NO_THROW(query.Post());
    sent = writes();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.at(0).contains("UPDATE [InventoryDB].[dbo].[Customers] SET [Prefecture] = "))
        << sent.at(0).toStdString();
    EXPECT_EQ(described().size(), 1);
}

// A statement with bind variables is described as the server ran it: the
// driver's markers, declared as they were bound.
TEST_F(EditSourceTds, AStatementWithBindVariablesIsDescribedAsItRan)
{
    query.SetSQL(QStringLiteral("select * from Customers where CustomerID > :ID"));
    query.ParamByName("ID").SetAsWideString(QStringLiteral("1"));
    query.Open();
    ASSERT_TRUE(PrepareResultEditing(query));
    ASSERT_EQ(described().size(), 1);
    query.Edit();
    query.FieldByName("Prefecture")->SetText(QStringLiteral("札幌"));
    ASSERT_NO_THROW(query.Post());
    EXPECT_TRUE(writes().constLast().contains("UPDATE [SalesDB].[dbo].[Customers] SET [Prefecture] = @P1"));
}

// A temporary table is found in tempdb by its own name: tempdb lists a
// local one by a padded name no session can use, and the server names a
// global one with tempdb and dbo. Either is written by its own name.
TEST_F(EditSourceTds, ATemporaryTableIsFoundAndWrittenByItsOwnName)
{
    for (const char *name : {"#t", "##g"}) {
        SCOPED_TRACE(name);
        server.clearLog();
        ASSERT_TRUE(OpenEditable(QStringLiteral("select * from ") + QLatin1String(name)));
        query.Edit();
        query.FieldByName("b")->SetText(QStringLiteral("二"));
        ASSERT_NO_THROW(query.Post());
        ASSERT_EQ(writes().size(), 1);
        EXPECT_TRUE(writes().at(0).contains(QStringLiteral("UPDATE [%1] SET [b] = ").arg(QLatin1String(name))))
            << writes().at(0).toStdString();
    }
}

// A result column is written to the column the server names, whatever the
// result calls it; one the server cannot trace stays read-only, and so does
// a result whose description does not fit it.
TEST_F(EditSourceTds, EachColumnIsWrittenWhereTheServerSaysItComesFrom)
{
    // The key shows CustomerID + 10: the rows are found by what they show.
    ASSERT_TRUE(OpenEditable("select CustomerID = CustomerID + 10, CustomerName from Customers"));
    EXPECT_TRUE(query.FieldByName("CustomerID")->ReadOnly());
    query.Edit();
    query.FieldByName("CustomerName")->SetText(QStringLiteral("キー別名"));
    ASSERT_NO_THROW(query.Post());
    query.Last();
    ASSERT_NO_THROW(query.Delete());
    ASSERT_EQ(writes().size(), 2);
    EXPECT_TRUE(writes().at(0).contains("SET [CustomerName] = @P1 OUTPUT inserted.[CustomerName] INTO @zk_out WHERE "
                                        "[CustomerName] = @P2;"))
        << writes().at(0).toStdString();
    EXPECT_TRUE(writes().at(1).contains("DELETE FROM [SalesDB].[dbo].[Customers] WHERE [CustomerName] = @P1;"))
        << writes().at(1).toStdString();
    for (const TdsLogEntry &e : server.log()) {
        if (!e.text.contains("@zk_rows"))
            continue;
        EXPECT_FALSE(e.params.contains(QRegularExpression("= 1[12]\\b"))) << e.params.toStdString();
    }

    // However the alias of the names is spelt, they go to CustomerName,
    // also when pasted.
    const char *const aliases[] = {
        "Prefecture = CustomerName", "'Prefecture' = CustomerName",   "CustomerName AS 'Prefecture'",
        "CustomerName 'Prefecture'", "CustomerName AS\"Prefecture\"", "CustomerName AS/**/Prefecture",
    };
    for (const char *alias : aliases) {
        SCOPED_TRACE(alias);
        server.clearLog();
        ASSERT_TRUE(OpenEditable(QStringLiteral("select CustomerID, %1 from Customers").arg(QString::fromUtf8(alias))));
        query.Edit();
        query.FieldByName("Prefecture")->SetText(QStringLiteral("別名"));
        ASSERT_NO_THROW(query.Post());
        TDataSource source;
        TzkDBGridV g;
        grid(g, source);
        QApplication::clipboard()->setText(QStringLiteral("7\t貼付\r\n"));
        g.EditPaste();
        query.Cancel();
        const QStringList sent = writes();
        ASSERT_EQ(sent.size(), 2);
        EXPECT_TRUE(sent.at(0).contains("UPDATE [SalesDB].[dbo].[Customers] SET [CustomerName] = @P1"))
            << sent.at(0).toStdString();
        EXPECT_TRUE(sent.at(1).contains("INSERT INTO [SalesDB].[dbo].[Customers] ([CustomerID], [CustomerName])"))
            << sent.at(1).toStdString();
        for (const QString &w : sent)
            EXPECT_FALSE(w.contains("[Prefecture]")) << w.toStdString();
    }
    con.SetAutoCommit(true);

    // Read-only when the description does not fit: columns in another
    // order, columns of two objects, no description at all.
    for (const char *sql : {"select CustomerName, Prefecture from Customers", "select CustomerID, Note from Customers",
                            "select CustomerID, Phone from Customers"}) {
        SCOPED_TRACE(sql);
        server.clearLog();
        EXPECT_FALSE(OpenEditable(QString::fromUtf8(sql)));
        EXPECT_EQ(described().size(), 1);
        EXPECT_TRUE(server.statements().filter("OBJECT_ID").isEmpty());
    }

    // A view is written through the view.
    ASSERT_TRUE(OpenEditable("select * from dbo.vCustomers"));
    query.Edit();
    query.FieldByName("CustomerName")->SetText(QStringLiteral("ビュー"));
    ASSERT_NO_THROW(query.Post());
    EXPECT_TRUE(writes().constLast().contains("UPDATE [SalesDB].[dbo].[vCustomers] SET [CustomerName] = @P1"))
        << writes().constLast().toStdString();
}

// Types a text into a widget as keys carrying it (Japanese included).
void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// An alias that repeats another column's name: each column shows its own
// field, in both grids, and an edit of either is written to the column the
// server names for it. A read-only result of one name twice shows both.
TEST_F(EditSourceTds, ColumnsOfOneNameShowAndWriteTheirOwnFields)
{
    ASSERT_TRUE(OpenEditable("select CustomerID, CustomerName AS Prefecture, Prefecture from Customers"));
    TDataSource source;
    TzkDBGridV g;
    grid(g, source);
    TzkDBGridH h;
    h.SetDataSource(&source);
    EXPECT_EQ(g.model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Prefecture"));
    EXPECT_EQ(g.model()->data(g.model()->index(0, 1)).toString(), QStringLiteral("みなと商事"));
    EXPECT_EQ(g.model()->data(g.model()->index(0, 2)).toString(), QStringLiteral("東京都"));
    EXPECT_EQ(h.model()->data(h.model()->index(2, 1)).toString(), QStringLiteral("北海道"));
    EXPECT_EQ(h.Rows()->Items(2)->Field(), query.Fields(2));

    g.SetOptions(g.Options() - dgAlwaysShowEditor);
    g.resize(500, 200);
    g.show();
    QApplication::setActiveWindow(&g);
    g.setFocus();
    QApplication::processEvents();
    // F2 on the third column of the first row, a typed text, Enter and Down;
    // then the second column of the second row, and Up.
    const struct
    {
        int column;
        QString typed;
        Qt::Key leave;
        const char *set;
    } edits[] = {{2, QStringLiteral("三列目を編集"), Qt::Key_Down, "SET [Prefecture] = @P1"},
                 {1, QStringLiteral("二列目を編集"), Qt::Key_Up, "SET [CustomerName] = @P1"}};
    for (const auto &e : edits) {
        SCOPED_TRACE(e.set);
        server.clearLog();
        g.SetSelectedIndex(e.column);
        QTest::keyClick(&g, Qt::Key_F2);
        ASSERT_TRUE(g.InplaceEditor() && !g.InplaceEditor()->isHidden());
        EXPECT_EQ(g.InplaceEditor()->text(), query.Fields(e.column)->AsString());
        g.InplaceEditor()->selectAll();
        typeText(g.InplaceEditor(), e.typed);
        QTest::keyClick(g.InplaceEditor(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), e.leave);
        ASSERT_EQ(writes().size(), 1);
        EXPECT_TRUE(writes().at(0).contains(QLatin1String(e.set))) << writes().at(0).toStdString();
        EXPECT_TRUE(lastRpc().params.contains(QLatin1Char('\'') + e.typed + QLatin1Char('\'')))
            << lastRpc().params.toStdString();
    }
    query.First();
    EXPECT_EQ(query.Fields(1)->AsString(), QStringLiteral("みなと商事"));
    EXPECT_EQ(query.Fields(2)->AsString(), QStringLiteral("三列目を編集"));
    query.Next();
    EXPECT_EQ(query.Fields(1)->AsString(), QStringLiteral("二列目を編集"));
    EXPECT_EQ(query.Fields(2)->AsString(), QStringLiteral("北海道"));

    EXPECT_FALSE(OpenEditable("select a.CustomerName, b.CustomerName from Customers a join Customers b on "
                              "b.CustomerID = a.CustomerID + 1"));
    EXPECT_EQ(g.model()->data(g.model()->index(0, 0)).toString(), QStringLiteral("みなと商事"));
    EXPECT_EQ(g.model()->data(g.model()->index(0, 1)).toString(), QStringLiteral("北斗物産"));
    EXPECT_EQ(h.model()->data(h.model()->index(1, 0)).toString(), QStringLiteral("北斗物産"));
}

// A USE later in the same batch holds after it, so the session is then in
// the other database: the result stays read-only and nothing is asked about
// it. The same statement alone stays editable.
TEST_F(EditSourceTds, AUseLaterInTheBatchLeavesTheResultReadOnly)
{
    for (const char *sql :
         {"select * from Customers\r\nuse InventoryDB", "select * from Customers use [InventoryDB];"}) {
        SCOPED_TRACE(sql);
        server.clearLog();
        EXPECT_FALSE(OpenEditable(QString::fromUtf8(sql)));
        EXPECT_FALSE(query.CanModify());
        EXPECT_TRUE(described().isEmpty());
        EXPECT_TRUE(server.statements().filter(QStringLiteral("OBJECT_ID")).isEmpty());
    }
    EXPECT_TRUE(OpenEditable("select * from Customers"));
}

// A server before 2012 is asked nothing it cannot answer: the statement's
// own plain column names are written, an alias is not, and the batch is one
// that server compiles.
TEST_F(EditSourceTds, AServerBefore2012WritesOnlyBareColumns)
{
    QString error;
    ASSERT_TRUE(
        server.loadRulesText(version10Customers(QStringLiteral("  row: N'CustomerID', N'int', 4, 10, 0, 0, 0\n"
                                                               "  row: N'CustomerName', N'nvarchar', 200, 0, 0, 0, 0\n"
                                                               "  row: N'Prefecture', N'nvarchar', 20, 0, 0, 0, 0\n"))
                                 + QStringLiteral("rule regex: (?s)^DECLARE @zk_rows int, @zk_tran int;.*\\bUPDATE "
                                                  "\\[SalesDB\\]\\.\\[dbo\\]\\.\\[Customers\\] SET\n"
                                                  "  result: zk_rows int\n  row: 1\n"),
                             QStringLiteral("version 10"), &error))
        << error.toStdString();
    ASSERT_TRUE(OpenEditable("select CustomerID, Prefecture = CustomerName from Customers"));
    EXPECT_TRUE(query.FieldByName("Prefecture")->ReadOnly());
    EXPECT_FALSE(query.FieldByName("CustomerID")->ReadOnly());
    query.Edit();
    query.FieldByName("CustomerID")->SetText(QStringLiteral("3"));
    con.ExecSQL(QStringLiteral("use InventoryDB"));
    ASSERT_NO_THROW(query.Post());
    EXPECT_TRUE(described().isEmpty());
    ASSERT_EQ(writes().size(), 1);
    const QString batch = writes().at(0);
    EXPECT_TRUE(batch.contains("UPDATE [SalesDB].[dbo].[Customers] SET [CustomerID] = @P1")) << batch.toStdString();
    EXPECT_FALSE(batch.contains("THROW")) << batch.toStdString();
    EXPECT_TRUE(batch.contains("RAISERROR(N'%s', 16, 1, @zk_error);")) << batch.toStdString();
}

// Before 2012 the caught refusal is raised again by RAISERROR, which ends
// no batch: the batch returns there, so that its commit does not run with
// no transaction and the user reads only the server's refusal.
TEST_F(EditSourceTds, ARefusalOnAServerBefore2012IsToldAloneAndKeepsTheRowInEdit)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(
        version10Customers(QStringLiteral("  row: N'CustomerID', N'int', 4, 10, 0, 0, 0\n"
                                          "  row: N'CustomerCode', N'char', 5, 0, 0, 0, 0\n"
                                          "  row: N'CustomerName', N'nvarchar', 200, 0, 0, 0, 0\n"
                                          "  row: N'Prefecture', N'nvarchar', 20, 0, 0, 0, 0\n"
                                          "  row: N'Phone', N'varchar', 20, 0, 0, 0, 0\n"))
            + QStringLiteral("rule regex: (?s)^DECLARE @zk_rows int, @zk_tran int;.*\\bUPDATE "
                             "\\[SalesDB\\]\\.\\[dbo\\]\\.\\[Customers\\] SET\n"
                             "  params: N'DUP'\n"
                             "  error: 2627, 1, 14, 1, Violation of UNIQUE KEY constraint 'UQ_Customers_Code'. "
                             "Cannot insert duplicate key in object 'dbo.Customers'. The duplicate key value is "
                             "(DUP).\n"),
        QStringLiteral("version 10"), &error))
        << error.toStdString();
    ASSERT_TRUE(OpenEditable("select * from Customers"));
    query.Next();
    query.Edit();
    query.FieldByName("CustomerCode")->SetText(QStringLiteral("DUP"));
    try {
        query.Post();
        FAIL() << "the refusal was not raised";
    } catch (const EDBError &e) {
        EXPECT_FALSE(e.message().contains(QStringLiteral("COMMIT TRANSACTION"))) << e.message().toStdString();
        for (const TDBMessage &m : e.Errors())
            EXPECT_NE(m.number, 3902) << m.text.toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("The duplicate key value is (DUP).")))
            << e.message().toStdString();
    }
    EXPECT_EQ(query.State(), dsEdit);
    ASSERT_EQ(writes().size(), 1);
    EXPECT_TRUE(writes().at(0).contains("RAISERROR(N'%s', 16, 1, @zk_error);\nRETURN;\nEND CATCH;"))
        << writes().at(0).toStdString();
    EXPECT_EQ(server.fateOf("UPDATE [SalesDB].[dbo].[Customers]"), TdsLogEntry::Fate::RolledBack);
    EXPECT_FALSE(con.InTransaction());
    query.Cancel();
    EXPECT_EQ(query.FieldByName("CustomerCode")->AsString(), QStringLiteral("C0002"));
}

// --- Values written as typed ----------------------------------------------------------

// A text goes to its column without a CAST that would cut it; the values
// that find a row keep theirs.
TEST_F(EditSourceTds, ATextIsWrittenAsTypedWithoutACast)
{
    ASSERT_TRUE(OpenEditable("select * from Codes"));
    query.Edit();
    query.FieldByName("code")->SetText(QStringLiteral("z'];--"));
    query.FieldByName("label")->SetText(QStringLiteral("03-1234-5678 内線 123456789"));
    ASSERT_NO_THROW(query.Post());
    const TdsLogEntry rpc = lastRpc();
    EXPECT_TRUE(rpc.text.contains("UPDATE [SalesDB].[dbo].[Codes] SET [code] = @P1, [label] = @P2 OUTPUT "))
        << rpc.text.toStdString();
    EXPECT_TRUE(rpc.text.contains(" WHERE [code] = CAST(@P3 AS char(5)) AND [label] = CAST(@P4 AS varchar(20));"))
        << rpc.text.toStdString();
    EXPECT_TRUE(rpc.params.contains(QStringLiteral("@P2 nvarchar(4000) = N'03-1234-5678 内線 123456789'")))
        << rpc.params.toStdString();
}

// A paste into a cell's editor is never cut at the column's length, by
// Ctrl+V or the record menu's paste: the server takes or refuses the text
// whole, and a refusal keeps the row in edit. Typing, on the keyboard or
// through an input method, stops at the length.
TEST_F(EditSourceTds, APasteIntoACellGoesWholeAndTypingStopsAtTheLength)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral(
            "rule regex: (?s)^DECLARE @zk_rows int = 0.*\\bUPDATE \\[SalesDB\\]\\.\\[dbo\\]\\.\\[Codes\\] SET\n"
            "  params: N'ABCDEFGHIJKLMNOPQRSTUVWXY'\n"
            "  error: 2628, 1, 16, 5, String or binary data would be truncated in table "
            "'SalesDB.dbo.Codes', column 'label'. Truncated value: 'ABCDEFGHIJKLMNOPQRST'.\n"),
        QStringLiteral("too long"), &error))
        << error.toStdString();
    ASSERT_TRUE(OpenEditable("select * from Codes"));
    TDataSource source;
    TzkDBGridV g;
    grid(g, source);
    g.SetOptions(g.Options() - dgAlwaysShowEditor);
    g.resize(500, 200);
    g.show();
    QApplication::setActiveWindow(&g);
    g.setFocus();
    QApplication::processEvents();
    g.SetSelectedIndex(1); // label varchar(20)
    const QString pasted = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXY");
    for (const bool menu : {false, true}) {
        SCOPED_TRACE(menu ? "record menu" : "Ctrl+V");
        server.clearLog();
        QTest::keyClick(&g, Qt::Key_F2);
        TDBGridInplaceEdit *editor = g.InplaceEditor();
        ASSERT_TRUE(editor && !editor->isHidden());
        editor->selectAll();
        QApplication::clipboard()->setText(pasted);
        if (menu)
            editor->EditPaste();
        else
            QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(editor->text(), pasted);
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_THROW(query.Post(), EDBError);
        EXPECT_EQ(query.State(), dsEdit);
        ASSERT_EQ(writes().size(), 1);
        EXPECT_TRUE(lastRpc().params.contains(QLatin1String("N'") + pasted + QLatin1Char('\'')))
            << lastRpc().params.toStdString();
        query.Cancel();
    }

    QTest::keyClick(&g, Qt::Key_F2);
    TDBGridInplaceEdit *editor = g.InplaceEditor();
    editor->selectAll();
    QTest::keyClicks(editor, pasted);
    EXPECT_EQ(editor->text(), pasted.left(20));
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QInputMethodEvent composed(QString(), {});
    composed.setCommitString(QStringLiteral("あいうえおかきくけこさしすせそたちつてとなにぬねの"));
    QApplication::sendEvent(editor, &composed);
    EXPECT_EQ(editor->text(), QStringLiteral("あいうえおかきくけこさしすせそたちつてと"));
    query.Cancel();
}

// Fractions of a second to the column's scale: typed, and kept when only the
// date of a time stamp changes.
TEST_F(EditSourceTds, FractionsOfASecondAreKeptToTheColumnsScale)
{
    ASSERT_TRUE(OpenEditable("select * from Events"));
    query.Edit();
    query.FieldByName("t")->SetText(QStringLiteral("01:02:03.1234567"));
    query.FieldByName("d2")->SetText(QStringLiteral("2024/01/01 04:05:06.1234567"));
    query.FieldByName("dto")->SetText(QStringLiteral("2024/01/01 04:05:06.1234567 +09:00"));
    ASSERT_NO_THROW(query.Post());
    TdsLogEntry rpc = lastRpc();
    for (const char *value :
         {"N'01:02:03.1234567'", "N'2024-01-01T04:05:06.1234567'", "N'2024-01-01T04:05:06.1234567 +09:00'"})
        EXPECT_TRUE(rpc.params.contains(QString::fromUtf8(value))) << value << " in " << rpc.params.toStdString();

    // The last instant opens with its fraction, whatever the time format.
    query.Last();
    TField *stamp = query.FieldByName("d2");
    EXPECT_EQ(stamp->EditText(), QStringLiteral("9999/12/31 23:59:59.9999999"));
    EXPECT_EQ(query.FieldByName("t")->EditText(), QStringLiteral("23:59:59.9999999"));
    query.Edit();
    stamp->SetText(stamp->EditText().replace(QStringLiteral("9999/12/31"), QStringLiteral("9999/12/30")));
    ASSERT_NO_THROW(query.Post());
    rpc = lastRpc();
    EXPECT_TRUE(rpc.params.contains(QStringLiteral("N'9999-12-30T23:59:59.9999999'"))) << rpc.params.toStdString();
    // ... and the row is found by what it holds.
    EXPECT_TRUE(rpc.params.endsWith(QStringLiteral("bigint = 2"))) << rpc.params.toStdString();
}

} // namespace
