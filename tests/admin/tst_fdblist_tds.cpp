/*
 * Checks the list windows' commands end to end, by the statements a local TDS server logs and the
 * texts of the real message boxes. A typical test connects, opens a window, selects rows, arranges
 * which buttons to press, runs the command and then looks at the order of statements, the summary
 * and the state of the transaction. The buttons have to be arranged first, because the command
 * does not return while a box is open. The option set is global and shared with the windows, so it
 * is saved and put back around each test.
 */
#include "admin/fdblist.h"
#include "admin/fuserlist.h"

#include "connection/testhelpers.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "core/zkstsbar.h"
#include "core/zktaskbar.h"
#include "core/zkwindows.h"
#include "tds/tdsserver.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>

#include "core/modal.h"

// The lists through the real driver against the test server, AutoTran on.
class ListWindowServerTest : public ShownMainWindowTest
{
protected:
    // The options are copied after the base set-up and before the changes, so the copy holds what
    // TearDown has to restore. The changes come before any test connects, so the connection is
    // made with AutoTran already on.
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        savedOption = zkOption;
        zkOption.AutoTran = true;
        zkOption.Progress = false;
    }
    // The main window is destroyed before the fixture's members are, so its windows can still send
    // their closing statements to a running server.
    void TearDown() override
    {
        zkOption = savedOption;
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    // Starts the server on port 0, which lets the system choose a free port, and builds the
    // address from the port it reports. A failure is recorded and null returned; ADD_FAILURE does
    // not stop the caller, which is why the tests assert the result before using it.
    TfrmObject *connect()
    {
        QString error;
        if (!server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error) || !server.start(0, &error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        auto *form =
            new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                           QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        processEvents();
        // Drops the logon's own traffic, so that a test's log begins with what its window sends.
        server.clearLog();
        return form;
    }
    // The statements, in order.
    QStringList conversation() const
    {
        QStringList out;
        for (const TdsLogEntry &e : server.log()) {
            if (e.kind == TdsLogEntry::Batch || e.kind == TdsLogEntry::Rpc)
                out << e.text.trimmed();
        }
        return out;
    }

    TdsServer server;
    TzkOption savedOption;
};

TEST_F(ListWindowServerTest, TheDatabaseListThenAShrinkInItsTransactionFrame)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    TfrmDbList *w = TfrmDbList::ShowWindow(form);
    processEvents();
    // Stops the test before rows 4 and 6 are read from a list that is too short.
    ASSERT_EQ(w->lstDataBase->ItemCount(), 7);
    EXPECT_EQ(w->lstDataBase->Item(4).Caption, "SalesDB");
    EXPECT_EQ(w->lstDataBase->Item(4).SubItem(3), "4");
    EXPECT_EQ(w->lstDataBase->Item(6).ImageIndex, 118);

    w->lstDataBase->SetSelected(4, true);
    server.clearLog();
    // The question, then the report.
    WhenModal([](QWidget *box) {
        // The next handler is set right after the click and still in time: the command goes on
        // only when this handler has returned, and only then can the report open.
        box->findChild<QPushButton *>(QStringLiteral("Yes"))->click();
        WhenModal([](QWidget *report) { report->findChild<QPushButton *>(QStringLiteral("OK"))->click(); });
    });
    w->actShrinkExecute();
    const QStringList said = conversation();
    // DBCC SHRINKDATABASE can't run inside a user transaction, so the one AutoTran holds open has
    // to be committed first and a new one begun afterwards. Taking the first commit and the last
    // begin brackets the shrink between them.
    const qsizetype commit = said.indexOf("COMMIT TRANSACTION");
    const qsizetype shrink = said.indexOf("use [SalesDB]\r\ndbcc shrinkdatabase (N'SalesDB') with no_infomsgs");
    const qsizetype begin = said.lastIndexOf("BEGIN TRANSACTION");
    // A missing commit gives -1, which would pass the "less than" check below, so it is ruled out
    // here. A missing shrink or begin makes one of the two comparisons fail by itself.
    ASSERT_GE(commit, 0) << said.join("\n---\n").toStdString();
    EXPECT_LT(commit, shrink);
    EXPECT_LT(shrink, begin);
    EXPECT_TRUE(form->dmSQLServer->Connection->InTransaction());
}

TEST_F(ListWindowServerTest, ThePrincipalListOfSalesDB)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    TfrmUserList *w = TfrmUserList::ShowWindow(form, QStringLiteral("SalesDB"));
    // The window lists one kind of principal per tab, so the tab has to be chosen before the rows
    // are counted.
    w->SetActiveTab(ptUser);
    processEvents();
    ASSERT_EQ(w->lstObject->ItemCount(), 4);
    EXPECT_EQ(w->lstObject->Item(0).ImageIndex, 3) << "the connection's own user";
    // Only the database, the login and the default schema are compared; the columns after them are
    // left out.
    EXPECT_EQ(w->lstObject->Item(2).SubItems.mid(0, 3), (QStringList{"SalesDB", "demo_login", "sales"}));
}

// Three users deleted with the middle one refused and the errors not
// ignored: the run stops there, nothing more is sent, and the one message
// names the user dropped, the refused one with the server's text and the
// one not tried; the connection window's tree is read again.
TEST_F(ListWindowServerTest, ThreeUsersDeletedWithTheMiddleRefusedTellWhatWentAndWhatWasNotTried)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    QString error;
    // This text is loaded on top of the demo rules and its answers are the ones that count. Within
    // it the earlier rule wins, so the refusal of suzuki stands ahead of the general DROP USER
    // rule. The patterns are anchored at the statement itself although the logged batch has a use
    // line before it. The names with a quote and with a closing bracket test the quoting.
    ASSERT_TRUE(server.loadRulesText(R"(
rule regex: ^\s*select u\.name, db_name\(\), 
  result: name nvarchar(128), db nvarchar(128), login nvarchar(128), default_schema_name nvarchar(128), create_date datetime
  row: N'dbo', N'SalesDB', N'zkdemo', N'dbo', '2024-04-01 10:20:30.000'
  row: N'O''Brien', N'SalesDB', NULL, N'dbo', '2024-04-02 09:30:00.000'
  row: N'suzuki', N'SalesDB', NULL, N'dbo', '2024-04-02 09:32:00.000'
  row: N'x]y', N'SalesDB', NULL, N'dbo', '2024-04-02 09:33:00.000'
rule regex: ^\s*DROP USER \[?suzuki\]?\s*$
  error: 15284, 1, 16, 1, The database principal has granted or denied permissions to objects in the database and cannot be dropped.
rule regex: ^\s*DROP USER 
  rowcount: 0
)",
                                     QStringLiteral("users"), &error))
        << error.toStdString();
    TfrmUserList *w = TfrmUserList::ShowWindow(form, QStringLiteral("SalesDB"));
    w->SetActiveTab(ptUser);
    processEvents();
    ASSERT_EQ(w->lstObject->ItemCount(), 4);
    // Selects every row but the first, which leaves out dbo and gives exactly the three users.
    for (int i = 0; i < w->lstObject->ItemCount(); ++i)
        w->lstObject->SetSelected(i, i > 0);
    // Makes the first refusal end the run; with it on, x]y would be tried as well. TearDown puts
    // the option back.
    zkOption.DelErr = false;
    QString said;
    // The text is taken by reference, which holds because both boxes are closed before
    // actDeleteExecute() returns and so while the variable still exists.
    WhenModal([&said](QWidget *box) {
        box->findChild<QPushButton *>(QStringLiteral("Yes"))->click();
        WhenModal([&said](QWidget *report) {
            if (auto *label = report->findChild<QLabel *>(QStringLiteral("Message")))
                said = label->text();
            report->findChild<QPushButton *>(QStringLiteral("OK"))->click();
        });
    });
    server.clearLog();
    w->actDeleteExecute();
    processEvents();
    const QStringList talk = conversation();
    QStringList drops;
    // Both start at -1, so the later comparison fails if the tree was not read after the refusal.
    qsizetype refused = -1, tree = -1;
    for (qsizetype i = 0; i < talk.size(); ++i) {
        if (talk[i].contains(QLatin1String("DROP USER")))
            drops << talk[i];
        if (talk[i].contains(QLatin1String("DROP USER [suzuki]")))
            refused = i;
        // The server version query serves as the mark of the tree being read; the last one in the
        // log is kept.
        if (talk[i].contains(QLatin1String("SERVERPROPERTY(N'productversion')")))
            tree = i;
    }
    // suzuki is sent once and not tried again, unlike a refused database, and x]y is not sent at
    // all. The quote in O'Brien needs no doubling inside brackets.
    EXPECT_EQ(drops, (QStringList{"use [SalesDB]\r\n DROP USER [O'Brien]", "use [SalesDB]\r\n DROP USER [suzuki]"}))
        << talk.join("\n---\n").toStdString();
    EXPECT_GT(tree, refused) << "the tree is read again";
    // The label's line ends are brought to a single form, so that the expected text can be written
    // with plain line feeds.
    said.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The counts add up to the selection: 1 deleted, 1 refused and 1 not tried make 3. Names
    // appear here as they are, without the brackets used in the statements.
    EXPECT_EQ(said,
              "一部のオブジェクトは削除されませんでした。\n\n3 件中 1 件を削除しました。1 件は削除できませんでした。"
              "残りの 1 件は削除されていません。\n\n削除したオブジェクト：\n　SalesDB.O'Brien\n\n"
              "削除できなかったオブジェクト：\n　SalesDB.suzuki：The database principal has granted or denied "
              "permissions to objects in the database and cannot be dropped.\n\n"
              "処理しなかったオブジェクト：\n　SalesDB.x]y");
    // The deleted user has left the list; the refused one and the one not tried stay selected,
    // ready for another attempt.
    QStringList left;
    for (int i = 0; i < w->lstObject->ItemCount(); ++i)
        left << w->lstObject->Item(i).Caption + (w->lstObject->IsSelected(i) ? "*" : "");
    EXPECT_EQ(left, (QStringList{"dbo", "suzuki*", "x]y*"}));
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
}

TEST_F(ListWindowServerTest, TwoDatabasesDeletedWithOneRefusedEndWithTheSummary)
{
    // The expected statements are compared letter by letter, so this option is fixed here instead
    // of left to whatever was set before.
    zkOption.UseLowerName = false;
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    TfrmDbList *w = TfrmDbList::ShowWindow(form);
    processEvents();
    // Goes by name and sets every row, which also clears any selection the window opened with and
    // doesn't depend on the row order.
    for (int i = 0; i < w->lstDataBase->ItemCount(); ++i) {
        const QString name = w->lstDataBase->Item(i).Caption;
        w->lstDataBase->SetSelected(i, name == "InventoryDB" || name == "model");
    }
    QString said;
    WhenModal([&said](QWidget *box) {
        box->findChild<QPushButton *>(QStringLiteral("Yes"))->click();
        WhenModal([&said](QWidget *report) {
            if (auto *label = report->findChild<QLabel *>(QStringLiteral("Message")))
                said = label->text();
            report->findChild<QPushButton *>(QStringLiteral("OK"))->click();
        });
    });
    server.clearLog();
    w->actDeleteExecute();
    processEvents();
    QStringList drops;
    // Keeps only drops and history calls, as the log also holds the transaction and list
    // statements that surround them.
    for (const QString &s : conversation())
        if (s.contains(QLatin1String("drop database")) || s.contains(QLatin1String("backuphistory")))
            drops << s;
    // InventoryDB goes with its history; model is refused in both passes.
    EXPECT_EQ(drops, (QStringList{"use [master]\r\ndrop database InventoryDB",
                                  "exec msdb.dbo.sp_delete_database_backuphistory @database_name = N'InventoryDB'",
                                  "use [master]\r\ndrop database model", "use [master]\r\ndrop database model"}));
    said.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Checked only up to the failed name; the server's sentence is looked for separately below.
    EXPECT_TRUE(said.startsWith(
        "一部のデータベースは削除されませんでした。\n\n2 件中 1 件を削除しました。1 件は削除できませんでした。"
        "\n\n削除したデータベース：\n　InventoryDB\n\n"
        "削除できなかったデータベース：\n　model："))
        << said.toStdString();
    // No rule is added in this test, so the refusal is the one the server gives with its demo
    // rules.
    EXPECT_TRUE(said.contains("Cannot drop the database 'model' because it is a system database."))
        << said.toStdString();
    EXPECT_TRUE(ShownExceptions().isEmpty());
    // The hint that ESC interrupts the run has to leave the status bar when the run ends, also
    // after a refusal.
    EXPECT_FALSE(main->stsMain()->PanelText(2).contains("[ESC]"));
    // AutoTran's transaction begins ahead of the next statement.
    EXPECT_TRUE(form->dmSQLServer->Connection->InTransaction() || form->dmSQLServer->Connection->BeginsTransaction());
}

// Detaching two databases where the server refuses the second (a system
// database): the first goes, the list is read again, and the one message
// names both; AutoTran's transaction is back.
TEST_F(ListWindowServerTest, TwoDatabasesDetachedWithOneRefusedEndWithTheSummary)
{
    zkOption.UseLowerName = false;
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    TfrmDbList *w = TfrmDbList::ShowWindow(form);
    processEvents();
    for (int i = 0; i < w->lstDataBase->ItemCount(); ++i) {
        const QString name = w->lstDataBase->Item(i).Caption;
        w->lstDataBase->SetSelected(i, name == "InventoryDB" || name == "model");
    }
    QString said;
    WhenModal([&said](QWidget *box) {
        box->findChild<QPushButton *>(QStringLiteral("Yes"))->click();
        WhenModal([&said](QWidget *report) {
            if (auto *label = report->findChild<QLabel *>(QStringLiteral("Message")))
                said = label->text();
            report->findChild<QPushButton *>(QStringLiteral("OK"))->click();
        });
    });
    server.clearLog();
    w->actDetachExecute();
    processEvents();
    const QStringList talk = conversation();
    QStringList detaches;
    // Overwritten at each match, so they end as the positions of the last detach and the last list
    // query. If the list was never read again, -1 makes the comparison fail.
    qsizetype lastDetach = -1, lastList = -1;
    for (qsizetype i = 0; i < talk.size(); ++i) {
        if (talk[i].contains(QLatin1String("sp_detach_db"))) {
            detaches << talk[i];
            lastDetach = i;
        }
        if (talk[i].contains(QLatin1String("from master.dbo.sysdatabases")))
            lastList = i;
    }
    // Each database is tried once. A refused detach gets no second pass, where a refused delete
    // does.
    EXPECT_EQ(detaches, (QStringList{"use [master]\r\nexec sp_detach_db InventoryDB,true, true",
                                     "use [master]\r\nexec sp_detach_db model,true, true"}));
    EXPECT_GT(lastList, lastDetach) << "the list is read again";
    said.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_TRUE(said.startsWith("一部のデータベースはデタッチされませんでした。\n\nデタッチしたデータベース：\n"
                                "　InventoryDB\n\nデタッチできなかったデータベース：\n　model："))
        << said.toStdString();
    EXPECT_TRUE(said.contains("System databases master, model, msdb, and tempdb cannot be detached."));
    EXPECT_TRUE(ShownExceptions().isEmpty());
    // Stricter than the delete test, which also accepts a transaction that is still to begin: here
    // the list has been read since the last detach, so one is already open.
    EXPECT_TRUE(form->dmSQLServer->Connection->InTransaction());
}

// The connection's own database detached from the list: the session stays
// in master, which becomes the connection's database; the tree selects it
// and the object list follows; nothing names the gone database again (the
// connection combo, the captions, the list's close included, which the
// server would refuse as it does).
TEST_F(ListWindowServerTest, DetachingTheConnectionsOwnDatabaseLeavesTheSessionInMaster)
{
    zkOption.UseLowerName = false;
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    // The detach rule sets a named state, and the rules with an "if" line apply only from then on.
    // One load therefore gives the normal lists before the detach and lists without SalesDB after
    // it. The refusal of use [SalesDB] turns a leftover reference to the gone database into a
    // visible error.
    server.loadRulesText(R"(
rule regex: ^\s*exec sp_detach_db SalesDB,
  set: SalesDB detached
  rowcount: 0
rule exact: use [SalesDB]
  if: SalesDB detached
  error: 911, 1, 16, 1, Database 'SalesDB' does not exist. Make sure that the name is entered correctly.
rule contains: DATABASEPROPERTYEX(name, N'collation')  from master.dbo.sysdatabases
  if: SalesDB detached
  result: name nvarchar(128), owner nvarchar(128), crdate datetime, status nvarchar(60), collation nvarchar(128)
  row: N'master', N'sa', '2003-04-08 09:13:36.390', 'ONLINE', 'Japanese_CI_AS'
  row: N'InventoryDB', N'zkdemo', '2024-05-12 14:05:00.000', 'ONLINE', 'Japanese_CI_AS'
rule exact: select name from master.dbo.sysdatabases where has_dbaccess(name) = 1
  if: SalesDB detached
  result: name nvarchar(128)
  row: N'InventoryDB'
  row: N'master'
)");
    TfrmDbList *w = TfrmDbList::ShowWindow(form);
    processEvents();
    // SalesDB alone is selected. The off-line and delete commands refuse the logon database, but
    // detach accepts it, which is what leads to the change of database checked below.
    for (int i = 0; i < w->lstDataBase->ItemCount(); ++i)
        w->lstDataBase->SetSelected(i, w->lstDataBase->Item(i).Caption == "SalesDB");
    QString said;
    WhenModal([&said](QWidget *box) {
        box->findChild<QPushButton *>(QStringLiteral("Yes"))->click();
        WhenModal([&said](QWidget *report) {
            if (auto *label = report->findChild<QLabel *>(QStringLiteral("Message")))
                said = label->text();
            report->findChild<QPushButton *>(QStringLiteral("OK"))->click();
        });
    });
    server.clearLog();
    w->actDetachExecute();
    processEvents();
    // A run without failures ends with the short sentence and no list of names.
    EXPECT_EQ(said, "デタッチを実行しました。");
    EXPECT_TRUE(conversation().contains("use [master]\r\nexec sp_detach_db SalesDB,true, true"))
        << conversation().join("\n---\n").toStdString();
    // The database is recorded twice, in the data module and in the connection window, and both
    // have to move to master together or later statements and captions would disagree.
    EXPECT_EQ(form->dmSQLServer->DataBase(), "master");
    EXPECT_EQ(form->g_DataBase, "master");
    // The main window's combo, the object list's caption and the task tab
    // name it too.
    const QString named = QStringLiteral("zkdemo @ 127.0.0.1,%1.master").arg(server.port());
    const int item = ComboIndexOf(main->cmbDBName(), form);
    // An index of -1 means that the connection is not in the combo, and the lines below would then
    // read a wrong item. The task tab is guarded in the same way further down.
    ASSERT_GE(item, 0);
    EXPECT_EQ(main->cmbDBName()->itemText(item), named);
    EXPECT_EQ(main->cmbDBName()->toolTip(), named);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("オブジェクトリスト - ") + named);
    const int tab = main->pagTaskBar()->IndexOfTag(form->FormID());
    ASSERT_GE(tab, 0);
    // The tab uses a shorter form, user and database without the server.
    EXPECT_EQ(main->pagTaskBar()->tabText(tab), QStringLiteral("zkdemo@master"));
    // The tree is read again without SalesDB and selects master; the list
    // shows what the tree selects.
    ASSERT_TRUE(form->lstTree->Selected());
    EXPECT_EQ(form->lstTree->Selected()->Text(), "master");
    // The lambda is called on the spot, so the result can be a constant filled by a loop. Each
    // entry reads "database.object", which the pattern below tests by its start.
    const QStringList shown = [form] {
        QStringList out;
        for (int i = 0; i < form->lstObject->ItemCount(); ++i)
            out << form->lstObject->Item(i).SubItem(0) + '.' + form->lstObject->Item(i).Caption;
        return out;
    }();
    EXPECT_TRUE(shown.filter(QRegularExpression(QStringLiteral("^SalesDB\\."))).isEmpty())
        << shown.join(' ').toStdString();
    // The list marks master as the connection's database now.
    for (int i = 0; i < w->lstDataBase->ItemCount(); ++i) {
        if (w->lstDataBase->Item(i).Caption == "master") {
            // 116 is the image for the connection's own database when it is online; before the
            // detach SalesDB had it.
            EXPECT_EQ(w->lstDataBase->Item(i).ImageIndex, 116);
        }
    }

    // Watches the window's life, so that the check below proves it was really destroyed and its
    // closing statements have been sent.
    QPointer<TfrmDbList> guard(w);
    w->Close();
    processEvents();
    EXPECT_TRUE(guard.isNull());
    // The log has not been cleared since before the detach, so this covers the command, everything
    // read after it and the close.
    const QStringList talk = conversation();
    // Looks for batches that begin by switching to SalesDB, whether or not a statement follows in
    // the same batch.
    EXPECT_TRUE(talk.filter(QRegularExpression(QStringLiteral("^use \\[SalesDB\\]"))).isEmpty())
        << talk.join("\n---\n").toStdString();
    // Matches only batches that consist of a use statement and nothing else, so the detach, which
    // starts with use [master], is not mistaken for the switch made at the close.
    const QStringList uses = talk.filter(QRegularExpression(QStringLiteral("^use \\[[^\\]]*\\]$")));
    // last() must not be called on an empty list, so the test stops here if no switch was sent.
    ASSERT_FALSE(uses.isEmpty());
    EXPECT_EQ(uses.last(), "use [master]") << "the close gives the session back to master";
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
    // AutoTran's transaction begins ahead of the next statement.
    EXPECT_TRUE(form->dmSQLServer->Connection->InTransaction() || form->dmSQLServer->Connection->BeginsTransaction());
}

// オフライン whose link goes with the statement's answer (the driver takes
// the closed link for the batch's end): the list's read after it meets the
// loss and tells it in its own words, once; no want of rights is blamed,
// and the tree is not read on the link that is gone.
TEST_F(ListWindowServerTest, AnOfflineWhoseLinkWentWithItsAnswerIsToldAsTheLossOnce)
{
    zkOption.UseLowerName = false;
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    TfrmDbList *w = TfrmDbList::ShowWindow(form);
    processEvents();
    // Loaded once the list is open, so only the off-line statement loses the link. The drop line
    // makes the server cut the connection instead of answering, and the pattern accepts the name
    // with or without brackets.
    server.loadRulesText("rule regex: alter database \\[?InventoryDB\\]? set offline\n  drop\n");
    for (int i = 0; i < w->lstDataBase->ItemCount(); ++i)
        w->lstDataBase->SetSelected(i, w->lstDataBase->Item(i).Caption == "InventoryDB");
    const QStringList shown = MessagesDuring([w] { w->actOfflineExecute(); });
    // Exactly one message: a second would mean that the failed statement, the tree or the summary
    // had reported the same loss again.
    ASSERT_EQ(shown.size(), 1) << shown.join("\n---\n").toStdString();
    EXPECT_TRUE(shown[0].startsWith("サーバーとの接続が切断されたため、情報を表示する事が出来ません。"))
        << shown[0].toStdString();
    // The loss must not come up a second time as an error box of its own.
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
}
