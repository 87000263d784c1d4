/*
 * Drives the object window over a real connection to a server started inside the test. Selecting a
 * tree node makes the window send its list statements; the tests then check the rows shown, the
 * statements the server logged, or both. The server has to be running before the window is
 * created, because the window is given its port. Tests that need a delay or a special reply load
 * inline rules after that. The helper that selects a node clears the log first, so what is read
 * afterwards belongs to the latest fill.
 */
#include "testhelpers.h"

#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "core/zkoption.h"
#include "tds/tdsserver.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

// The tree and the object list through the real driver against the test
// server with the demo catalogue: three databases with tables, views and
// procedures beside the system ones.

namespace {

class ObjectListServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        // Taken before the asserts below: when one of them fails, the test body is skipped but
        // TearDown still runs and writes this copy back.
        saved = zkOption;
        zkOption.TreeSort = 0;
        zkOption.ShowLevel0 = true;
        zkOption.ShowLevel1 = true;
        zkOption.TreeData = true;
        zkOption.Find = true;
        zkOption.FindAuto = true;
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        // Port 0 leaves the choice of a free port to the system; the number is read back with
        // port() for the window's server name.
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        // Without a delay the change event is handled inside SetSelected, so tests can read the
        // list as soon as select returns.
        form->lstTree->ChangeDelay = 0;
    }
    void TearDown() override
    {
        // The window goes first, while the options it ran with are still set and the server, a
        // member of the fixture, still exists.
        main.reset();
        zkOption = saved;
        ShownMainWindowTest::TearDown();
    }
    // Selects a node as a click does; its change event fills the list.
    void select(TzkTreeNode *node)
    {
        // Set again on each call, since a test may have switched the delay on in between.
        form->lstTree->ChangeDelay = 0;
        server.clearLog();
        // A node that is already selected cannot be counted on to raise a change event, so the
        // fill is started directly.
        if (form->lstTree->Selected() == node)
            form->ShowObject(false);
        else
            form->lstTree->SetSelected(node);
    }
    // The databases whose lists were requested, in the order the statements were sent. Only
    // statements with a bracketed use line and "upper(" in them count as list requests. From the
    // first line, "use [SalesDB]", the first four characters are cut, which leaves "[SalesDB]".
    QStringList asked() const
    {
        QStringList databases;
        for (const QString &s : server.statements())
            if (s.startsWith(QLatin1String("use [")) && s.contains(QLatin1String("upper(")))
                databases << s.section(QStringLiteral("\r\n"), 0, 0).mid(4);
        return databases;
    }
    // Gives the first row with this caption, or -1. Captions can occur more than once in a list
    // over several databases, so look up a name that is unique there.
    int indexOf(const QString &caption) const
    {
        for (int i = 0; i < form->lstObject->ItemCount(); ++i)
            if (form->lstObject->Item(i).Caption == caption)
                return i;
        return -1;
    }

    TdsServer server;
    TfrmObject *form = nullptr;
    TzkOption saved;
};

QStringList texts(const TzkTreeNode *node)
{
    QStringList out;
    for (int i = 0; i < node->Count(); ++i)
        out << node->Item(i)->Text();
    return out;
}

TEST_F(ObjectListServerTest, TheTreeAndTheListOfEveryDatabase)
{
    TzkTreeNode *root = form->lstTree->TopItem(0);
    EXPECT_TRUE(root->Text().endsWith("(15.0.2000.5)")) << root->Text().toStdString();
    EXPECT_EQ(texts(root), (QStringList{"InventoryDB", "master", "model", "msdb", "SalesDB", "tempdb", "人事DB"}));

    // The server: every database, one statement each, in server order.
    select(root);
    EXPECT_EQ(asked(),
              (QStringList{"[InventoryDB]", "[master]", "[model]", "[msdb]", "[SalesDB]", "[tempdb]", "[人事DB]"}));
    TzkListView *list = form->lstObject;
    EXPECT_EQ(list->ColumnCount(), 6);
    // This total, like the 12 and 11 in the other tests, follows from the demo rules and moves
    // when objects are added to them.
    EXPECT_EQ(list->ItemCount(), 56);
    const int employees = indexOf(QStringLiteral("社員"));
    ASSERT_GE(employees, 0);
    const TzkListItem &item = list->Item(employees);
    EXPECT_EQ(item.ImageIndex, 45);
    // The caption is column 0, so column n is sub item n - 1: ClickColumn(1) below sorts by
    // SubItem(0), the database.
    EXPECT_EQ(item.SubItems.mid(0, 3), (QStringList{"人事DB", "dbo", "TABLE"}));
    EXPECT_EQ(item.SubItem(4), "社員マスタ");
    const int procedure = indexOf(QStringLiteral("usp_社員異動"));
    ASSERT_GE(procedure, 0);
    EXPECT_EQ(list->Item(procedure).ImageIndex, 51);
    EXPECT_EQ(list->Item(procedure).SubItem(2), "PROCEDURE");

    // Sorting by the database column: ascending, then the other way round.
    list->ClickColumn(1);
    EXPECT_EQ(list->Item(0).SubItem(0), "InventoryDB");
    EXPECT_EQ(list->Item(list->ItemCount() - 1).SubItem(0), "人事DB");
    list->ClickColumn(1);
    EXPECT_EQ(list->Item(0).SubItem(0), "人事DB");

    // The name search: a Japanese pattern goes as a national literal, and
    // only names holding the text are listed.
    form->cmbFind->setCurrentText(QStringLiteral("社員"));
    QTest::keyClick(form->cmbFind->lineEdit(), Qt::Key_Return);
    QStringList shown;
    for (int i = 0; i < list->ItemCount(); ++i)
        shown << list->Item(i).Caption;
    // PK_社員 is expected twice, as rows with equal names are not merged.
    EXPECT_EQ(shown, (QStringList{"FK_社員_部署", "IX_社員_部署コード", "PK_社員", "PK_社員", "usp_社員異動",
                                  "usp_社員写真登録", "v_社員一覧", "社員"}));
    // The log still holds the first fill, whose statements lack this pattern. Seven is the number
    // of databases in the tree; the check is a lower bound, not an exact count.
    EXPECT_TRUE(server.statements().filter(QStringLiteral("like N'%社員%'")).size() >= 7);

    // One kind of one database: its own view and columns.
    form->cmbFind->setCurrentText(QString());
    select(root->FindName(QStringLiteral("InventoryDB"), false)->FindName(QStringLiteral("TABLE"), false));
    EXPECT_EQ(asked(), QStringList{"[InventoryDB]"});
    EXPECT_EQ(list->ColumnCaption(7), "テンポラル");
    EXPECT_EQ(list->Item(indexOf(QStringLiteral("Stock"))).SubItem(6), "システムバージョン管理(StockHistory)");
}

// Selecting the server node asks the databases one after another. SalesDB's answer is held back
// for 20 seconds and Escape is pressed during that wait, so tempdb and 人事DB are not asked: five
// requests instead of seven.
TEST_F(ObjectListServerTest, EscapeStopsTheFillAndKeepsWhatWasListed)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText("rule regex: ^\\s*select a\\.type, a\\.name, N'SalesDB',\n  delay: 20000\n"
                                     "  result: type char(2)\n",
                                     "inline", &error))
        << error.toStdString();
    // Has to exist before select is called, because select returns only when the fill has ended.
    TStopWhenHeld stop(HeldOn(server), QStringLiteral("N'SalesDB',"), PressEscape(form));
    select(form->lstTree->TopItem(0));
    EXPECT_EQ(stop.Failure(), "");
    EXPECT_EQ(asked(), (QStringList{"[InventoryDB]", "[master]", "[model]", "[msdb]", "[SalesDB]"}));
    EXPECT_EQ(form->lstObject->ItemCount(), 12) << "InventoryDB's objects stay";
    // Attention is the TDS message that cancels a running request. The server may log it after the
    // window has moved on, hence the wait.
    EXPECT_TRUE(server.waitForLog([](const QList<TdsLogEntry> &log) {
        return std::any_of(log.begin(), log.end(),
                           [](const TdsLogEntry &e) { return e.kind == TdsLogEntry::Attention; });
    }));

    // The next fill runs in full again.
    select(form->lstTree->TopItem(0)->FindName(QStringLiteral("人事DB"), false));
    // A full list here shows that the connection can be used again after the cancel.
    EXPECT_EQ(form->lstObject->ItemCount(), 11);
}

TEST_F(ObjectListServerTest, ARenameSendsQuotedArgumentsInTheObjectsDatabase)
{
    QString error;
    // With a count of 0 from sysobjects, the second rename addresses the index through its table
    // and passes INDEX as the type.
    ASSERT_TRUE(server.loadRulesText("rule regex: ^\\s*exec sp_rename\n  rowcount: 0\n"
                                     "rule regex: ^\\s*select Count\\(\\*\\) cnt from sysobjects\n"
                                     "  result: cnt int\n  row: 0\n",
                                     "inline", &error))
        << error.toStdString();
    select(form->lstTree->TopItem(0)->FindName(QStringLiteral("人事DB"), false));
    TzkListView *list = form->lstObject;
    // Drops the statements of the fill, since the log is compared as a whole below.
    server.clearLog();
    QString name = QStringLiteral("従業員's");
    ASSERT_TRUE(list->OnEdited(indexOf(QStringLiteral("社員")), name));
    QString index = QStringLiteral("IX_社員_部署");
    ASSERT_TRUE(list->OnEdited(indexOf(QStringLiteral("IX_社員_部署コード")), index));
    // The quote in 従業員's is doubled inside the literal. The old name is bracketed part by part,
    // but the new name goes without brackets, because sp_rename would make them part of the name.
    EXPECT_EQ(
        server.statements(),
        (QStringList{"use [人事DB]\r\nexec sp_rename N'[dbo].[社員]',N'従業員''s',N'OBJECT'",
                     "use [人事DB]\r\nselect Count(*) cnt from sysobjects where name = N'IX_社員_部署コード'",
                     "use [人事DB]\r\nexec sp_rename N'[dbo].[社員].[IX_社員_部署コード]',N'IX_社員_部署',N'INDEX'"}));
}

// A fill asked for while a statement waits (the tree's delayed change, a
// selection made inside a fill) runs once the wait is over: inside it, its
// statements would be refused as busy and the list left as it was.
TEST_F(ObjectListServerTest, AFillAskedForWhileAStatementWaitsRunsAfterTheWait)
{
    QString error;
    // The 300 ms delay keeps SalesDB's fill waiting long enough for the zero timer of the second
    // case to fire inside it.
    ASSERT_TRUE(server.loadRulesText("rule regex: ^\\s*select a\\.type, a\\.name, N'SalesDB',\n  delay: 300\n"
                                     "  result: type char(2)\n",
                                     "inline", &error))
        << error.toStdString();
    TzkTreeNode *root = form->lstTree->TopItem(0);
    TzkTreeNode *sales = root->FindName(QStringLiteral("SalesDB"), false);
    TzkTreeNode *hr = root->FindName(QStringLiteral("人事DB"), false);
    const QString held = QStringLiteral("waitfor delay '00:00:01'");
    struct TCase
    {
        const char *name;
        std::function<void()> ask; // asks for 人事DB's list
    };
    const QList<TCase> cases = {
        {"the tree's delayed change",
         [&] {
             // With a delay the change comes from a timer, which runs out while the statement sent
             // after ask is waiting.
             form->lstTree->ChangeDelay = 1;
             form->lstTree->SetSelected(hr);
         }},
        {"a selection made while a fill waits",
         [&] {
             // Delivered inside SalesDB's fill, which waits on its list.
             QTimer::singleShot(0, form, [&] { form->lstTree->SetSelected(hr); });
             select(sales);
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Moves the selection off 人事DB, which the previous case left selected; otherwise choosing
        // it again would be no change.
        select(root);
        ShownExceptions().clear();
        server.clearLog();
        c.ask();
        form->dmSQLServer->Connection->ExecSQL(held);
        EXPECT_TRUE(QTest::qWaitFor([&] { return asked().contains(QStringLiteral("[人事DB]")); }, 5000));
        // The wait above ends once the request is logged, so work still queued in the window is
        // let through before the list is checked.
        processEvents();
        EXPECT_EQ(ShownExceptions(), QStringList());
        const QStringList statements = server.statements();
        const qsizetype wait =
            std::find_if(statements.begin(), statements.end(), [&](const QString &s) { return s.contains(held); })
            - statements.begin();
        const auto hrList = std::find_if(statements.begin(), statements.end(), [](const QString &s) {
            return s.startsWith(QLatin1String("use [人事DB]")) && s.contains(QLatin1String("upper("));
        });
        // A search without a match gives the list's size, so this rules out a missing wait
        // statement. A missing 人事DB request would pass the next comparison, but it has already
        // failed the timed wait above.
        ASSERT_LT(wait, statements.size());
        EXPECT_GT(hrList - statements.begin(), wait) << statements.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(form->lstObject->ItemCount(), 11);
    }
}

} // namespace
