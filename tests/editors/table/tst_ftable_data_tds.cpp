/*
 * Runs the data tab against a local TDS server that answers from a rule file, so statements,
 * parameters and rows pass through the real driver. A test loads the rules, starts the server,
 * connects a form to its port and opens Customers. It clears the server's log just before the step
 * under test and then looks for what that step sent. One test covers the composed select, one an
 * edit that ends in an UPDATE by key, and one a delete that is cancelled.
 */
#include "connection/testhelpers.h"

#include "controls/rdata.h"
#include "controls/zkdbgrid.h"
#include "controls/zkdbgrid_inplace.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "editors/rdatatab.h"
#include "editors/table/ftable.h"
#include "tds/tdsserver.h"

#include <QAction>
#include <QInputMethodEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// The data tab through the real driver: the composed statement reaches the
// server as written and its rows reach the frame.
class TableDataTabServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        zkOption.TempDir = work.filePath(QStringLiteral("temp/"));
        zkOption.UseLowerName = true;
    }
    void TearDown() override
    {
        // The main window goes first, while the test's options still apply and the server member
        // is still alive; after that the options are put back.
        main.reset();
        zkOption = saved;
        ShownMainWindowTest::TearDown();
    }
    TdsServer server;
    QTemporaryDir work;
    TzkOption saved;
};

TEST_F(TableDataTabServerTest, ConditionsAndSortOnCustomers)
{
    QString error;
    // start runs if the rules were loaded, so error tells which of the two steps failed. Port 0
    // lets the system pick a free port, which server.port() gives for the connection below.
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error) && server.start(0, &error))
        << error.toStdString();
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    // Opened on the definition, so the conditions can be filled in before the data tab is first
    // read.
    TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Customers", omDefine, 0);
    TfraDataTab *tab = w->fraDataTab;
    // Limits the select list to three columns. The grid still has a row for each of the table's
    // six, which is why Prefecture can be a condition without being selected.
    tab->FShowFld = QStringList{"CustomerID", "CustomerName", "CreatedAt"};
    tab->grdWhere->SetCells(wgLike, 4, "都");     // Prefecture
    // "Not equal" also lets rows without a value through, so it becomes two tests in brackets: <>
    // 9 OR IS NULL. The brackets keep the OR from swallowing the conditions after it.
    tab->grdWhere->SetCells(wgNotEqual, 1, "9");  // CustomerID
    tab->grdWhere->SetCells(wgSort, 6, "1 desc"); // CreatedAt
    tab->txtRecord->setText("3");
    // Forgets what opening the window sent; the next line shows the data tab and thereby starts
    // the read.
    server.clearLog();
    w->pagObject->setCurrentWidget(w->tabData);
    processEvents();

    const QString expected = "select top 3 [CustomerID], [CustomerName], cast([CreatedAt] as VarChar(30)) as "
                             "[CreatedAt] from [SalesDB].[dbo].[Customers] where ([CustomerID] <> 9 OR "
                             "[CustomerID] IS NULL)  AND [Prefecture] like N'%都%'  order by [CreatedAt] desc";
    // Looks for the statement among the others in the log, as the driver and the window may send
    // more than this one.
    EXPECT_TRUE(server.statements().contains(expected)) << server.statements().join("\n---\n").toStdString();
    ASSERT_TRUE(w->fraData->qryData->Active());
    // Five rows arrive in spite of "top 3": the server replies with the rows of its rule and does
    // not evaluate the statement. The count shows that rows reach the frame, not that they were
    // filtered.
    EXPECT_EQ(w->fraData->qryData->RecordCount(), 5);
    EXPECT_EQ(w->fraData->qryData->Fields(2)->AsString(), QStringLiteral("株式会社みなと商事"));
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join("\n").toStdString();
}

// The data tab names the table with its database: its rows can be edited,
// and a cell typed over updates that row, by its key, in that database.
TEST_F(TableDataTabServerTest, ACellTypedOverUpdatesItsRowInTheTablesDatabase)
{
    QString error;
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error) && server.start(0, &error))
        << error.toStdString();
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Customers", omData, 0);
    processEvents();
    TfraData *frame = w->fraData;
    ASSERT_TRUE(frame->qryData->Active());
    // Without a writable result F2 would have no cell to edit, so the test ends here if the frame
    // refuses changes.
    ASSERT_TRUE(frame->ResultWritable());
    TzkDBGridV *grid = frame->grdData1;
    // Keys and input method events depend on the focus, which a widget gets once its window is the
    // active one.
    QApplication::setActiveWindow(grid->window());
    grid->setFocus();
    frame->qryData->Next();    // CustomerID 2
    // Counted from 0 in table order: CustomerID, CustomerCode, CustomerName, Prefecture.
    grid->SetSelectedIndex(3); // Prefecture
    processEvents();
    server.clearLog();
    QTest::keyClick(grid, Qt::Key_F2);
    ASSERT_TRUE(grid->InplaceEditor() && !grid->InplaceEditor()->isHidden());
    QInputMethodEvent typed; // Japanese comes through the input method
    typed.setCommitString(QStringLiteral("札幌市"));
    QApplication::sendEvent(grid->InplaceEditor(), &typed);
    // Return ends the typing in the cell and Down leaves the row. Down goes to whichever widget
    // has the focus by then, editor or grid.
    QTest::keyClick(grid->InplaceEditor(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    processEvents();

    // Stays empty if no UPDATE was sent, in which case the expectations below fail and print the
    // log. With several, the last one counts.
    TdsLogEntry update;
    for (const TdsLogEntry &e : server.log()) {
        if (e.kind == TdsLogEntry::Rpc && e.text.contains(QStringLiteral("UPDATE ")))
            update = e;
    }
    // The table is named with its database, and OUTPUT hands the stored values of the row back to
    // the client.
    EXPECT_TRUE(update.text.contains(
        "UPDATE [SalesDB].[dbo].[Customers] SET [Prefecture] = @P1 OUTPUT inserted.[CustomerID], "))
        << server.statements().join("\n---\n").toStdString();
    // The key alone identifies the row; the old values of the other columns take no part in the
    // condition.
    EXPECT_TRUE(update.text.contains("WHERE [CustomerID] = @P2;")) << update.text.toStdString();
    EXPECT_TRUE(update.params.contains(QStringLiteral("N'札幌市'"))) << update.params.toStdString();
    // @P1 is the new text and @P2 the key of the second record, sent as a number.
    EXPECT_TRUE(update.params.endsWith(QStringLiteral("@P2 bigint = 2"))) << update.params.toStdString();
    // The edit was made on record 2, and the Down key has moved on to record 3.
    EXPECT_EQ(frame->qryData->RecNo(), 3);
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join("\n").toStdString();
}

// F2 and Ctrl+A select every record of the data tab; 編集 → 削除 then asks
// what Ctrl+Delete asks, and キャンセル sends nothing.
TEST_F(TableDataTabServerTest, SelectAllInACellEditorThenDeleteAsksFirst)
{
    QString error;
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error) && server.start(0, &error))
        << error.toStdString();
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Customers", omData, 0);
    processEvents();
    TfraData *frame = w->fraData;
    ASSERT_TRUE(frame->ResultWritable());
    TzkDBGridV *grid = frame->grdData1;
    QApplication::setActiveWindow(grid->window());
    grid->setFocus();
    grid->SetSelectedIndex(3);
    processEvents();
    QTest::keyClick(grid, Qt::Key_F2);
    ASSERT_TRUE(grid->InplaceEditor() && !grid->InplaceEditor()->isHidden());
    // Sent to the cell editor and not to the grid: the editor passes the selection on to the
    // records, so five are selected instead of the text of one cell.
    QTest::keyClick(grid->InplaceEditor(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(grid->SelectedRows()->Count(), 5);
    server.clearLog();
    QString question;
    // Registered before the action is triggered, because trigger returns after the question has
    // been answered. Escape stands for the cancel button.
    WhenModal([&question](QWidget *box) {
        if (const auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
            question = label->text();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    // The action belongs to the main window and is found by its object name, so the command has to
    // reach the grid from there.
    QAction *remove = main->findChild<QAction *>(QStringLiteral("actEditDelete"));
    ASSERT_TRUE(remove);
    remove->trigger();
    EXPECT_EQ(question, QStringLiteral("選択されたレコードをすべて削除してよいですか？"));
    EXPECT_TRUE(server.statements().filter(QStringLiteral("DELETE")).isEmpty())
        << server.statements().join("\n---\n").toStdString();
    EXPECT_EQ(frame->qryData->RecordCount(), 5);
    // After a cancelled delete the selection is left as it was, so the user can repeat the
    // command.
    EXPECT_EQ(grid->SelectedRows()->Count(), 5);
}
