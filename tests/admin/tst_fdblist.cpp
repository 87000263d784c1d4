/*
 * Tests the database list window together with the functions that build its SQL and its delete
 * summary. The plain tests call those functions and compare whole strings. The window tests log
 * on, open the list, load canned server answers, queue the dialog buttons to press, run a command,
 * and then compare the statements sent and the messages shown. Buttons have to be queued before
 * the command starts, and the statement log is cleared once the window is open, so that only the
 * command's own traffic is judged.
 */
#include "admin/fdblist.h"

#include "admin/fdb.h"

#include "connection/fobject_delete.h"
#include "controls/zkcomctrls.h"
#include "core/zkactions.h"
#include "listwindowfixture.h"

#include <QAction>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>

TEST(DbListStatementsTest, TextsAsTheServerReadsThem)
{
    // Set ahead of the table because the builders run while the array is being initialised; a
    // later assignment could no longer affect the texts.
    zkOption.UseLowerName = false;
    // Pairs of rows pin one decision each. Names are bracketed only where the syntax needs it:
    // Sales stays bare, "my db" becomes [my db]. A closing bracket inside brackets is doubled, so
    // a]b gives [a]]b], and a quote is doubled only inside the string literal, so O'Neil appears
    // once as [O'Neil] and once as N'O''Neil'. With the first argument true, DbListSQL lists
    // everything from Master but only db_name() from another database. The trailing number
    // switches the history parameter's name and drops the third detach argument at 8.
    const struct
    {
        QString got, want;
    } cases[] = {
        {DbListSQL(false, "SalesDB"), "select name, suser_sname(sid), crdate, DATABASEPROPERTYEX(name, N'status'), "
                                      "DATABASEPROPERTYEX(name, N'collation')  from master.dbo.sysdatabases"},
        {DbListSQL(true, "Master"), "select name, case when database_id = 1 then cast(null as varchar) else "
                                    "suser_sname() end suser, dateadd(HOUR, 9, create_date), state_desc, "
                                    "collation_name from sys.databases"},
        {DbListSQL(true, "SalesDB"), "select name, case when database_id = 1 then cast(null as varchar) else "
                                     "suser_sname() end suser, dateadd(HOUR, 9, create_date), state_desc, "
                                     "collation_name from sys.databases where name = db_name()"},
        {DbUserCountSQL("a]b", 15), "select count(name) from [a]]b].sys.database_principals where type = N'S'"},
        {DbStateSQL("Sales", false), "use [master]\r\nalter database Sales set offline"},
        {DbStateSQL("my db", true), "use [master]\r\nalter database [my db] set online"},
        {DbSpaceSQL("Sales", 15), "use [Sales]\r\n exec sp_spaceused"},
        {DbShrinkSQL("O'Neil"), "use [O'Neil]\r\ndbcc shrinkdatabase (N'O''Neil') with no_infomsgs"},
        {DbDropSQL("Sales", false), "use [master]\r\ndrop database Sales"},
        {DbDropSQL("Sales", true), "drop database Sales"},
        {DbBackupHistorySQL("Sales", 15), "exec msdb.dbo.sp_delete_database_backuphistory @database_name = N'Sales'"},
        {DbBackupHistorySQL("Sales", 8), "exec msdb.dbo.sp_delete_database_backuphistory @db_nm = N'Sales'"},
        {DbCopySQL("s", "t"), "create database t as copy of s"},
        {DbCopySQL("my db", "t-1"), "create database [t-1] as copy of [my db]"},
        {DetachSQL("Sales", false, false, 10), "use [master]\r\nexec sp_detach_db Sales,true, true"},
        {DetachSQL("Sales", false, false, 8), "use [master]\r\nexec sp_detach_db Sales,true"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.want);
    // Being off-line outranks being the connection's own database: the same name gives 118 when
    // OFFLINE and 116 when ONLINE. The flag turns 116 into 137. The name comparison minds case, so
    // salesdb is an ordinary row with image 1.
    EXPECT_EQ(DbListImage("SalesDB", "OFFLINE", "SalesDB", false), 118);
    EXPECT_EQ(DbListImage("SalesDB", "ONLINE", "SalesDB", false), 116);
    EXPECT_EQ(DbListImage("SalesDB", "ONLINE", "SalesDB", true), 137);
    EXPECT_EQ(DbListImage("salesdb", "ONLINE", "SalesDB", false), 1);
}

class DbListTest : public ListWindowTest
{
protected:
    // Clears the log between the logon and ShowWindow, so it starts with the window's own queries;
    // the test that counts the user-count queries depends on this. The connection window stays
    // reachable through form.
    TfrmDbList *open()
    {
        form = logon();
        script->ClearLog();
        TfrmDbList *w = TfrmDbList::ShowWindow(form);
        processEvents();
        return w;
    }
    // Hides the base method and leaves out the sp_spaceused reads that a shrink makes, so that a
    // test can compare the altering statements exactly. Tests that care about those reads ask
    // sentWith() instead. The qualified call is needed, as an unqualified one would call this
    // method again without end.
    QStringList changes() const
    {
        QStringList out;
        for (const QString &s : ListWindowTest::changes())
            if (!s.contains(QLatin1String("sp_spaceused")))
                out << s;
        return out;
    }
};

TEST_F(DbListTest, ListsTheDatabasesWithStatesAndUserCounts)
{
    TfrmDbList *w = open();
    EXPECT_EQ(w->windowTitle(), "データベース情報 - zkdemo @ srv1.SalesDB");
    // Each entry is a row's caption with its image number in brackets: 116 marks the logon
    // database, 118 the off-line one. The order ignores case, which is why SalesDB stands after
    // msdb and not before master. The item numbers used below rely on this order.
    EXPECT_EQ(rows(w->lstDataBase), (QStringList{"InventoryDB[1]", "master[1]", "model[1]", "msdb[1]", "SalesDB[116]",
                                                 "tempdb[1]", "人事DB[118]"}));
    const TzkListItem sales = w->lstDataBase->Item(4);
    EXPECT_EQ(sales.SubItem(0), "zkdemo");
    EXPECT_EQ(sales.SubItem(2), "ONLINE");
    EXPECT_EQ(sales.SubItem(3), "4");
    EXPECT_EQ(sales.SubItem(4), "Japanese_CI_AS");
    EXPECT_EQ(w->lstDataBase->Item(6).SubItem(3), "") << "no count for an off-line database";
    EXPECT_EQ(sentWith("select count(name)").size(), 6) << "one count per online database";
    // Column captions count the name column as 0 while SubItem() starts behind it, so column 4 is
    // the user count that SubItem(3) returned above.
    EXPECT_EQ(w->lstDataBase->ColumnCaption(4), "ユーザー数");
    shoot(w->MDIFrame(), "dblist");

    // Closing gives the shared session back to the logon database.
    script->ClearLog();
    // The guarded pointer turns null when the window object is destroyed, which shows that closing
    // deletes the window and doesn't merely hide it. The event pass gives a deferred delete the
    // chance to run.
    QPointer<TfrmDbList> guard(w);
    w->Close();
    processEvents();
    EXPECT_TRUE(guard.isNull());
    // value(0) returns an empty string if no such statement was sent, so the comparison fails
    // cleanly instead of reading past the end.
    EXPECT_EQ(sentWith("use ").value(0).trimmed(), "use [SalesDB]");
}

// オンライン is offered only while the selection holds a database that is
// not online; the other state commands go with any selection.
TEST_F(DbListTest, OnlineIsOfferedOnlyForADatabaseThatIsNotOnline)
{
    TfrmDbList *w = open();
    // One row that is not online is enough: InventoryDB alone keeps the command off, InventoryDB
    // with the off-line 人事DB turns it on.
    const struct
    {
        QStringList selected;
        bool online;
    } cases[] = {
        {{"InventoryDB"}, false},
        {{"SalesDB", "InventoryDB"}, false},
        {{"人事DB"}, true},
        {{"InventoryDB", "人事DB"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selected.join(",").toStdString());
        select(w->lstDataBase, c.selected);
        // Called by hand so that the enabled states belong to the selection just made and not to
        // the previous case.
        w->actObject->UpdateActions();
        EXPECT_EQ(w->actOnline->isEnabled(), c.online);
        EXPECT_TRUE(w->actOffline->isEnabled());
    }
}

TEST_F(DbListTest, OfflineSkipsTheLogonDatabaseAndShrinkReportsFreeSpace)
{
    TfrmDbList *w = open();
    // SalesDB is the database logged on to. It is answered with a message and passed over, and the
    // run still goes on to InventoryDB, so there is one message to close and one statement to
    // expect.
    select(w->lstDataBase, {"SalesDB", "InventoryDB"});
    answers({{"OK", {}}});
    script->ClearLog();
    w->actOfflineExecute();
    EXPECT_EQ(texts, QStringList{"接続時に選択したDBはオフライン出来ません。"});
    EXPECT_EQ(changes(), QStringList{"use [master]\r\nalter database InventoryDB set offline"});

    // The messages add up over the whole test; without clearing, the one from the off-line part
    // would shift the indexes checked below.
    texts.clear();
    select(w->lstDataBase, {"SalesDB"});
    // Yes answers the question and OK closes the report, in the order in which the boxes appear.
    answers({{"Yes", {}}, {"OK", {}}});
    script->ClearLog();
    w->actShrinkExecute();
    EXPECT_EQ(changes(), QStringList{"use [SalesDB]\r\ndbcc shrinkdatabase (N'SalesDB') with no_infomsgs"});
    EXPECT_EQ(sentWith("sp_spaceused").size(), 2) << "before and after";
    ASSERT_EQ(texts.size(), 2);
    // The first space reading goes into the question, and both readings go into the report. The
    // figures are equal here, so the texts show that each reading arrives, not that space was
    // gained.
    EXPECT_EQ(texts[0], "最適サイズに縮小しますか？\r\n\r\n　SalesDB（現在の空き領域：12.50 MB）");
    EXPECT_EQ(texts[1], "データベースを縮小しました。\r\n\r\n　SalesDB（空き領域：12.50 MB → 12.50 MB）");
}

// A shrink of two databases with the second refused: no free-space report,
// the list read again, and one message naming both.
TEST_F(DbListTest, ShrinkOfTwoWithTheSecondRefusedTellsBothAndReads)
{
    TfrmDbList *w = open();
    // Loaded after the window is open and tied to one name, so the list itself and the shrink of
    // InventoryDB keep their normal answers.
    rules(R"(
rule contains: dbcc shrinkdatabase (N'人事DB')
  error: 3023, 1, 16, 1, Backup, file manipulation operations (such as ALTER DATABASE ADD FILE) and encryption changes on a database must be serialized.
)");
    select(w->lstDataBase, {"InventoryDB", "人事DB"});
    answers({{"Yes", {}}, {"OK", {}}});
    script->ClearLog();
    w->actShrinkExecute();
    EXPECT_EQ(changes(), (QStringList{"use [InventoryDB]\r\ndbcc shrinkdatabase (N'InventoryDB') with no_infomsgs",
                                      "use [人事DB]\r\ndbcc shrinkdatabase (N'人事DB') with no_infomsgs"}));
    const QStringList sent = sentByTheWindow();
    // Starting from -1 and keeping the last match makes the comparison fail when the list was not
    // read again: listed then stays at -1, which is never greater than shrunk.
    qsizetype shrunk = -1, listed = -1;
    for (qsizetype i = 0; i < sent.size(); ++i) {
        if (sent[i].contains("shrinkdatabase (N'人事DB')"))
            shrunk = i;
        if (sent[i].contains("from master.dbo.sysdatabases"))
            listed = i;
    }
    EXPECT_GT(listed, shrunk) << "the list is read again";
    // Stops the test here when a message is missing, because texts[1] would otherwise be read out
    // of range.
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[1], "一部のデータベースは縮小されませんでした。\r\n\r\n縮小したデータベース：\r\n　InventoryDB"
                        "\r\n\r\n縮小できなかったデータベース：\r\n　人事DB：Backup, file manipulation operations "
                        "(such as ALTER DATABASE ADD FILE) and encryption changes on a database must be serialized.");
    // The refusal is told in the summary alone; no separate error box may appear for it.
    EXPECT_TRUE(ShownExceptions().isEmpty());
}

TEST_F(DbListTest, DetachAsksWithYesAsDefaultAndSendsFromMaster)
{
    TfrmDbList *w = open();
    select(w->lstDataBase, {"InventoryDB"});
    answers({{"Yes", {}}, {"OK", {}}});
    script->ClearLog();
    w->actDetachExecute();
    // The labels are joined with a bar, and a ticked box would carry a star as in the delete test.
    // Both are off here, and the flags go out inverted: sp_detach_db takes "skip the statistics
    // update" and "keep the full-text files", so two empty boxes become true, true.
    EXPECT_EQ(checkBoxes.value(0), "統計情報を更新する|フルテキストインデックスも削除する");
    // The batch moves to master first, since a database can't be detached while the session itself
    // is using it.
    EXPECT_EQ(changes(), QStringList{"use [master]\r\nexec sp_detach_db InventoryDB,true, true"});
    EXPECT_EQ(texts.value(1), "デタッチを実行しました。");
}

// The second of two databases refused: the first is detached, the list is
// read again without it, and one message names both.
TEST_F(DbListTest, DetachOfTwoWithTheSecondRefusedTellsBothAndReads)
{
    TfrmDbList *w = open();
    // The rule spells the name without brackets because that is how the detach statement writes
    // it; with brackets it would not match and both databases would go.
    rules(R"(
rule contains: sp_detach_db 人事DB
  error: 3703, 1, 16, 1, Cannot detach the database '人事DB' because it is currently in use.
)");
    select(w->lstDataBase, {"InventoryDB", "人事DB"});
    answers({{"Yes", {}}, {"OK", {}}});
    script->ClearLog();
    w->actDetachExecute();
    EXPECT_EQ(changes(), (QStringList{"use [master]\r\nexec sp_detach_db InventoryDB,true, true",
                                      "use [master]\r\nexec sp_detach_db 人事DB,true, true"}));
    const QStringList sent = sentByTheWindow();
    qsizetype detached = -1, listed = -1;
    for (qsizetype i = 0; i < sent.size(); ++i) {
        if (sent[i].contains("sp_detach_db 人事DB"))
            detached = i;
        if (sent[i].contains("from master.dbo.sysdatabases"))
            listed = i;
    }
    EXPECT_GT(listed, detached) << "the list is read again";
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[1], "一部のデータベースはデタッチされませんでした。\r\n\r\nデタッチしたデータベース：\r\n"
                        "　InventoryDB\r\n\r\nデタッチできなかったデータベース：\r\n"
                        "　人事DB：Cannot detach the database '人事DB' because it is currently in use.");
    EXPECT_TRUE(ShownExceptions().isEmpty());
}

// オンライン and オフライン over two rows, the second refused: the same.
TEST_F(DbListTest, StateChangeOfTwoWithTheSecondRefusedTellsBoth)
{
    TfrmDbList *w = open();
    rules(R"(
rule contains: alter database model set
  error: 5058, 1, 16, 1, Option cannot be set in database 'model'.
)");
    // The rule above ends before the state word, so it refuses model in both directions and one
    // set of expectations serves both passes.
    for (const bool online : {false, true}) {
        SCOPED_TRACE(online);
        // Each pass selects afresh and empties the messages, so the second is not judged by what
        // the first left behind.
        select(w->lstDataBase, {"InventoryDB", "model"});
        texts.clear();
        // A state change asks no question beforehand, so the only box to answer is the closing
        // report.
        answers({{"OK", {}}});
        script->ClearLog();
        online ? w->actOnlineExecute() : w->actOfflineExecute();
        const QString state = online ? "オンライン" : "オフライン";
        EXPECT_EQ(changes().size(), 2);
        EXPECT_EQ(texts, QStringList{"一部のデータベースは" + state + "になりませんでした。\r\n\r\n" + state
                                     + "にしたデータベース：\r\n　InventoryDB\r\n\r\n" + state
                                     + "にできなかったデータベース：\r\n　model：Option cannot be set in "
                                       "database 'model'."});
    }
}

// After オフライン, 削除 and デタッチ of the database whose objects the
// connection window lists, the tree is read again and the list shows what
// the tree selects now, not the objects of a database that is gone.
TEST_F(DbListTest, TheConnectionWindowsListFollowsTheTreeAfterAStateChange)
{
    rules(R"(
rule contains: drop database InventoryDB
  rowcount: 0
rule contains: sp_delete_database_backuphistory
  rowcount: 0
)");
    TfrmDbList *w = open();
    // Each case pairs a command with the buttons it needs: off-line asks nothing and shows no
    // report on success, while delete and detach need a Yes and then an OK.
    const struct
    {
        const char *command;
        QList<Answer> answers;
        void (TfrmDbList::*run)();
    } cases[] = {
        {"offline", {}, &TfrmDbList::actOfflineExecute},
        {"delete", {{"Yes", {}}, {"OK", {}}}, &TfrmDbList::actDeleteExecute},
        {"detach", {{"Yes", {}}, {"OK", {}}}, &TfrmDbList::actDetachExecute},
    };
    // Builds "database.object" for each row from the live list, so every call shows the list as it
    // stands at that moment.
    const auto captions = [this] {
        QStringList out;
        for (int i = 0; i < form->lstObject->ItemCount(); ++i)
            out << form->lstObject->Item(i).SubItem(0) + '.' + form->lstObject->Item(i).Caption;
        return out;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        // Looked up again for each command, because the tree is read again after the one before
        // and a node kept from then might no longer exist.
        TzkTreeNode *inventory = form->lstTree->TopItem(0)->FindName(QStringLiteral("InventoryDB"), false);
        ASSERT_TRUE(inventory);
        form->lstTree->SetSelected(inventory);
        form->ShowObject(false);
        processEvents();
        const QStringList before = captions();
        // Makes sure that objects of InventoryDB are on show first. Without this, the later check
        // that none are left would pass on a list that never held them.
        ASSERT_FALSE(before.filter(QRegularExpression(QStringLiteral("^InventoryDB\\."))).isEmpty());
        // The catalogue still lists it: the delete took its row away.
        w->Reload();
        select(w->lstDataBase, {"InventoryDB"});
        ASSERT_EQ(w->lstDataBase->SelCount(), 1);
        answers(c.answers);
        (w->*c.run)();
        processEvents();
        // The lines below follow this pointer, so a tree left without a selection has to end the
        // test here.
        ASSERT_TRUE(form->lstTree->Selected());
        EXPECT_NE(form->lstTree->Selected()->Text(), "InventoryDB");
        const QStringList shown = captions();
        EXPECT_TRUE(shown.filter(QRegularExpression(QStringLiteral("^InventoryDB\\."))).isEmpty())
            << shown.join(' ').toStdString();
        // Fills the list anew from the tree's present selection. If the command had left stale
        // rows behind, they would differ from this fresh reading.
        form->ShowObject(false);
        EXPECT_EQ(shown, captions()) << "the list is the tree's selection's";
        EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
    }
}

TEST_F(DbListTest, DeleteRefusesTheLogonDatabaseAnywhereInTheSelection)
{
    TfrmDbList *w = open();
    // The logon database comes second on purpose. The check has to cover the whole selection
    // before the first drop, or InventoryDB would already be gone when SalesDB is refused.
    select(w->lstDataBase, {"InventoryDB", "SalesDB"});
    answers({{"Yes", {}}, {"OK", {}}});
    script->ClearLog();
    // trigger() does nothing on a disabled action, so the enabled states have to be brought up to
    // date with the selection first.
    w->actObject->UpdateActions();
    w->actDelete->trigger();
    processEvents();
    EXPECT_EQ(texts, (QStringList{"データベースを削除しますか？\r\n\r\n　InventoryDB\r\n　SalesDB",
                                  "ログインデータベースは削除できません。"}));
    EXPECT_TRUE(changes().isEmpty()) << changes().join("|").toStdString();
}

TEST_F(DbListTest, DeleteDropsFirstThenItsHistoryAndRetriesFailures)
{
    // Within one text the earlier rule wins, so the refusals for model and for msdb's history
    // stand ahead of the general rules that let the other drops and history calls through.
    rules(R"(
rule contains: drop database model
  error: 3702, 1, 16, 1, Cannot drop database "model" because it is currently in use.
rule contains: drop database
  rowcount: 0
rule contains: @database_name = N'msdb'
  error: 229, 1, 14, 1, The EXECUTE permission was denied on the object 'sp_delete_database_backuphistory'.
rule contains: sp_delete_database_backuphistory
  rowcount: 0
)");
    TfrmDbList *w = open();
    select(w->lstDataBase, {"InventoryDB", "model", "msdb"});
    answers({{"Yes", {}}, {"OK", {}}});
    script->ClearLog();
    w->actObject->UpdateActions();
    w->actDelete->trigger();
    processEvents();
    // The first pass drops InventoryDB and its history, is refused on model and so leaves model's
    // history alone, then drops msdb and fails on its history. The second pass tries only model
    // again; a history that could not be deleted is not retried.
    EXPECT_EQ(changes(), (QStringList{
                             "use [master]\r\ndrop database InventoryDB",
                             "exec msdb.dbo.sp_delete_database_backuphistory @database_name = N'InventoryDB'",
                             "use [master]\r\ndrop database model",
                             "use [master]\r\ndrop database msdb",
                             "exec msdb.dbo.sp_delete_database_backuphistory @database_name = N'msdb'",
                             "use [master]\r\ndrop database model",
                         }));
    EXPECT_EQ(checkBoxes.value(0), "バックアップ履歴を削除する*");
    // The last database left fails too: the run still ends with its summary.
    ASSERT_EQ(texts.size(), 2);
    // msdb counts among the 2 of 3 deleted although its history stayed, because the drop itself
    // succeeded. The history failure gets a section of its own further down.
    const QString summary = texts[1];
    EXPECT_TRUE(summary.startsWith("一部のデータベースは削除されませんでした。\r\n\r\n3 件中 2 件を削除しました。"
                                   "1 件は削除できませんでした。\r\n\r\n削除したデータベース：\r\n　InventoryDB"
                                   "\r\n　msdb\r\n\r\n削除できなかったデータベース：\r\n　model："))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains("Cannot drop database \"model\" because it is currently in use."));
    EXPECT_TRUE(summary.contains("バックアップ履歴を削除できなかったデータベース：\r\n　msdb："));
    EXPECT_TRUE(summary.contains("The EXECUTE permission was denied"));
    EXPECT_TRUE(ShownExceptions().isEmpty());
    // The refused database keeps its row and stays selected, shown by the star, so it can be tried
    // again at once. The dropped ones lose their rows.
    EXPECT_EQ(rows(w->lstDataBase).filter("model"), QStringList{"model[1]*"});
    EXPECT_TRUE(rows(w->lstDataBase).filter("msdb").isEmpty());
}

TEST(DbDeleteSummaryTest, OneMessageWhateverTheEnd)
{
    // One row, none deleted, one failed: the heading says that nothing was deleted, where a
    // partial success would say "some".
    TDbDeleteReport nothing;
    nothing.Rows.Total = 1;
    nothing.Rows.Failed = QStringList{"Sales"};
    nothing.Rows.Errors = QStringList{"in use"};
    EXPECT_EQ(DbDeleteSummary(nothing),
              "データベースは削除されませんでした。\r\n\r\n1 件中 1 件は削除できませんでした。"
              "\r\n\r\n削除できなかったデータベース：\r\n　Sales：in use");
    // An interrupted run opens with the ESC sentence and reports the remainder: 3 in total less 1
    // deleted leaves 2. With no failures recorded, the section for them is left out.
    TDbDeleteReport esc;
    esc.Rows.Total = 3;
    esc.Rows.Deleted = 1;
    esc.Rows.Escaped = true;
    esc.Dropped = QStringList{"Sales"};
    EXPECT_EQ(DbDeleteSummary(esc), "ESC キーにより中断しました。3 件中 1 件を削除しました。"
                                    "残りの 2 件は削除されていません。\r\n\r\n削除したデータベース：\r\n　Sales");
}

TEST_F(DbListTest, ScriptFilesPerDatabaseNameTheFailures)
{
    RegisterAdminWindows();
    TfrmDbList *w = open();
    QTemporaryDir dir;
    // With one script for all switched off and folders switched on, each database gets its own
    // file, named after it, in a DATABASE folder below the target.
    ScriptOption.OneScript = false;
    ScriptOption.Dir = true;
    ScriptOption.Grant = false;
    ScriptOption.Drop = false;
    select(w->lstDataBase, {"SalesDB", "人事DB"});
    // Matches any statement that mentions the name, so the script fails whichever query reads this
    // database first.
    rules(R"(
rule regex: 人事DB
  error: 942, 1, 14, 1, Database '人事DB' cannot be opened because it is offline.
)");
    // The failed database's file of an earlier run keeps its bytes.
    leaveFile(dir.path() + "/DATABASE/人事DB.SQL", "old script\r\n");
    answers({{"OK", {}}});
    w->RunScript(dir.path());
    EXPECT_TRUE(fileBytes(dir.path() + "/DATABASE/SalesDB.SQL").contains("CREATE DATABASE"));
    EXPECT_EQ(fileBytes(dir.path() + "/DATABASE/人事DB.SQL"), "old script\r\n");
    ASSERT_EQ(texts.size(), 1);
    // Only the start is compared, up to the failed name; the server's wording after it is left
    // open.
    EXPECT_TRUE(texts[0].startsWith("一部のオブジェクトのスクリプトを出力できませんでした。\r\n\r\n"
                                    "出力したオブジェクト：\r\n　SalesDB\r\n\r\n"
                                    "出力できなかったオブジェクト：\r\n　人事DB："))
        << texts[0].toStdString();
}

TEST_F(DbListTest, CopyChecksBothNamesThenCopiesAndReloads)
{
    TfrmDbList *w = open();
    rules("rule contains: as copy of\n  rowcount: 0\n");
    // Two OKs, one for each of the refused calls below.
    answers({{"OK", {}}, {"OK", {}}});
    script->ClearLog();
    // A name made of blanks counts as missing, just as an empty one does.
    w->RunCopy(" ", "t");
    w->RunCopy("SalesDB", "");
    EXPECT_EQ(texts, (QStringList{"コピー元のデータベースを指定してください。",
                                  "コピー先のデータベースを指定してください。"}));
    EXPECT_TRUE(changes().isEmpty());
    texts.clear();
    answers({{"OK", {}}});
    // A typed source is trimmed before use. The target needs brackets for its hyphen, while
    // SalesDB stays bare.
    w->RunCopy(" SalesDB ", "t-1");
    EXPECT_EQ(changes(), QStringList{"create database [t-1] as copy of SalesDB"});
    EXPECT_EQ(texts, QStringList{"データベースのコピーを実行しました。"});
    // Counted since the log was cleared ahead of the two refused calls, so it also shows that
    // those did not read the list.
    EXPECT_EQ(sentWith("from master.dbo.sysdatabases").size(), 1) << "reloaded";

    // A listed database whose name looks bracketed is copied whole; the
    // same text typed names the database x.
    const struct
    {
        const char *source, *sql;
        bool listed;
    } sources[] = {
        {"[x]", "create database t as copy of [[x]]]", true},
        {" y ", "create database t as copy of [ y ]", true},
        {"[x]", "create database t as copy of [x]", false},
    };
    for (const auto &c : sources) {
        SCOPED_TRACE(c.source);
        // A successful copy reads the list again, which throws out rows added by hand. That is why
        // the last case finds no [x] in the list although the first one added it.
        if (c.listed)
            w->lstDataBase->AddItem(QString::fromUtf8(c.source));
        script->ClearLog();
        answers({{"OK", {}}});
        w->RunCopy(QString::fromUtf8(c.source), "t");
        EXPECT_EQ(changes(), QStringList{QString::fromUtf8(c.sql)});
    }
}
