/*
 * Drives the object permission window against a scripted SQL Server on a local port and checks
 * what is sent, what the user is told and what the window shows afterwards. A test starts the
 * server and the object window through the fixture, puts one object in the list, opens the
 * permission window on it and triggers its run or revoke with the question answered Yes. The
 * server's log is cleared just before each trigger, so the statement checks see that run alone.
 * Rules have to be loaded before the server starts, and those loaded later are searched first.
 */
#include "tools/fgrant.h"

#include "common/startupregistration.h"
#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/testhelpers.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "platform/db/dbconnection.h"
#include "support/stop/stopwhenheld.h"
#include "tds/tdsserver.h"

#include <QAction>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Object permissions are granted in the object's own database: SQL Server
// refuses one named in another database than the session's. InventoryDB's
// grantees are read there only.
const char *const kDatabaseRules = R"(
rule regex: ^\s*(GRANT|DENY|REVOKE) [A-Z ]+ ON \[InventoryDB\]\.
  database: ^(?!InventoryDB$)
  error: 4610, 1, 16, 1, You can only grant or revoke permissions on objects in the current database.
rule regex: ^\s*(GRANT|DENY|REVOKE) [A-Z ]+ ON \[SalesDB\]\.
  database: ^(?!SalesDB$)
  error: 4610, 1, 16, 1, You can only grant or revoke permissions on objects in the current database.
rule regex: ^\s*(GRANT|DENY|REVOKE) [A-Z ]+ ON \[InventoryDB\]\.\[dbo\]\.\[Stock\] (TO|FROM)
  rowcount: 0
rule regex: ^\s*select name from sys\.database_principals where \(\(type in
  database: ^InventoryDB$
  result: name nvarchar(128)
  row: N'public'
  row: N'sato'
  row: N'stock_clerk'
rule regex: and \(a\.object_id = object_id\(@P1\)\)\s*$
  params: ^@P1 = N'\[InventoryDB\]\.\[dbo\]\.\[Stock\]'$
  result: GRANTEE nvarchar(128), PRIVILEGE varchar(60), PRIVTYPE int
  row: N'stock_clerk', 'UPDATE', 205
)";

// gtest builds a new fixture object for each test, so the server, its rules and its log start
// fresh each time. The options are global, which is why they alone have to be saved and put back.
class GrantServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        // Copied after the base set-up, so TearDown returns to the options the base left, and the
        // base's own TearDown then runs on those.
        saved = zkOption;
        zkOption.UseLowerName = true;
        zkOption.AutoTran = false;
        // The tests create the permission window by its registered name, so the registration has
        // to come before them.
        RegisterStartupWindows();
    }
    void TearDown() override
    {
        // The main window goes first, while the test's options still hold and the server is still
        // there: as a member, the server is destroyed only after TearDown has returned.
        main.reset();
        zkOption = saved;
        ShownMainWindowTest::TearDown();
    }
    // `first`: rules searched before the others (a later load is).
    TfrmObject *connect(const char *first = nullptr)
    {
        QString error;
        // The chain stops at the first step that fails, so `error` holds that step's message. The
        // order is also the search order reversed: `first` beats kDatabaseRules, which beats
        // demo.rules. Port 0 lets the system pick a free port, which is read back below through
        // server.port().
        if (!server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)
            || !server.loadRulesText(kDatabaseRules, "grant", &error)
            || (first && !server.loadRulesText(QString::fromUtf8(first), "first", &error))
            || !server.start(0, &error)) {
            // An ASSERT macro can't be used in a function that returns a value, so the failure is
            // recorded and null returned; the tests stop on that null themselves.
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        auto *form =
            new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                           QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        processEvents();
        // With its handler off, a change in the tree no longer calls into code that could refill
        // the list, which the tests fill by hand from here on.
        form->lstTree->OnChange = nullptr;
        TzkListView *l = form->lstObject;
        l->ClearItems();
        // The item's caption fills the first column and its three sub-items the others, in the
        // order that show() gives them.
        for (const char *c : {"名前", "データベース", "所有者", "タイプ"})
            l->AddColumn(QString::fromUtf8(c), 80);
        return form;
    }
    // Leaves exactly one row in the list, selected, as the object the permission window works on.
    // show(form, "Stock", "InventoryDB") gives caption Stock with sub-items InventoryDB and dbo,
    // which the statements then name as [InventoryDB].[dbo].[Stock].
    static void show(TfrmObject *form, const char *name, const char *database)
    {
        TzkListView *l = form->lstObject;
        l->ClearItems();
        TzkListItem i;
        i.Caption = QString::fromUtf8(name);
        i.ImageIndex = 45;
        i.SubItems = {QString::fromUtf8(database), QStringLiteral("dbo"), QString()};
        l->SetSelected(l->AddItem(i), true);
    }
    static void chooseGrantee(TfrmGrant *w, const QString &name)
    {
        for (int i = 0; i < w->lstUser->ItemCount(); ++i)
            if (w->lstUser->Item(i).Caption == name) {
                // The old selection is cleared first, so that the run is for this grantee alone. A
                // name that isn't in the list is a test failure, not a run with nobody chosen.
                w->lstUser->ClearSelection();
                w->lstUser->SetSelected(i, true);
                return;
            }
        ADD_FAILURE() << "no grantee " << name.toStdString();
    }
    QStringList permissionStatements() const
    {
        QStringList out;
        // A batch begins with its "use [...]" line and the GRANT, DENY or REVOKE stands on the
        // next one, so ^ must match at every line start. The whole batch is kept, which lets the
        // tests check the database as well as the statement.
        for (const QString &s : server.statements())
            if (s.contains(QRegularExpression("^\\s*(GRANT|DENY|REVOKE) ", QRegularExpression::MultilineOption)))
                out << s.trimmed();
        return out;
    }

    TdsServer server;
    TzkOption saved;
};

// The object list moved from SalesDB to InventoryDB: granting on Stock
// completes, its statements sent in InventoryDB, where the server takes
// them.
TEST_F(GrantServerTest, AGrantAfterTheListMovedToAnotherDatabaseIsSentThere)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    // The server refuses what the tool must never send.
    EXPECT_THROW(form->dmSQLServer->Connection->ExecSQL("GRANT SELECT ON [InventoryDB].[dbo].[Stock] TO [sato]"),
                 EDBError);

    show(form, "Customers", "SalesDB");
    auto *w = qobject_cast<TfrmGrant *>(CreateRegisteredWindow("TfrmGrant", form, {}));
    processEvents();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->Database(), "SalesDB");

    show(form, "Stock", "InventoryDB");
    // The list changed while the window was open; activating it makes it take up the new selection
    // and read that object's grantees.
    w->FormActivate();
    processEvents();
    EXPECT_EQ(w->Database(), "InventoryDB");
    QStringList grantees;
    for (int i = 0; i < w->lstUser->ItemCount(); ++i)
        grantees << w->lstUser->Item(i).Caption;
    EXPECT_EQ(grantees, (QStringList{"public", "sato", "stock_clerk"}));

    chooseGrantee(w, "sato");
    // Row 0 of the grid is its header, so the privilege at index n stands in row n + 1. A tick in
    // column 1 is sent as GRANT and one in column 3 as DENY.
    w->grdGrant->SetChecked(1, int(w->Privileges().indexOf("SELECT")) + 1, true);
    w->grdGrant->SetChecked(3, int(w->Privileges().indexOf("DELETE")) + 1, true);
    server.clearLog();
    EXPECT_EQ(MessagesDuring([w] { w->actExec->trigger(); }, {"Yes"}),
              (QStringList{"権限を付与しますか？", "権限を付与しました。"}));
    // The DENY is expected first although the SELECT box was ticked first, and each statement goes
    // in a batch of its own with its own "use" line.
    EXPECT_EQ(permissionStatements(),
              (QStringList{"use [InventoryDB]\r\nDENY DELETE ON [InventoryDB].[dbo].[Stock] TO [sato] CASCADE",
                           "use [InventoryDB]\r\nGRANT SELECT ON [InventoryDB].[dbo].[Stock] TO [sato]"}));

    // The list's revoke too.
    w->lstGrant->SelectAll();
    server.clearLog();
    EXPECT_EQ(MessagesDuring([w] { w->popRevoke->trigger(); }, {"Yes"}),
              (QStringList{"オブジェクト権限を取り消しますか？", "権限を取り消しました。"}));
    // The scripted answer is fixed, so the list still holds only stock_clerk's UPDATE whatever was
    // granted above, and selecting all of it gives one REVOKE.
    EXPECT_EQ(
        permissionStatements(),
        QStringList{"use [InventoryDB]\r\nREVOKE UPDATE ON [InventoryDB].[dbo].[Stock] FROM [stock_clerk] CASCADE"});
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
}

// ESC while the third REVOKE of four is held (the list is in name order):
// the two before it stay revoked, the held one is cancelled and named apart
// (the list read again shows whether it stands), the one after it is never
// sent and is named too.
TEST_F(GrantServerTest, ARevokeStoppedByEscNamesEveryRowItCounts)
{
    // The server returns sales_role, sato, 山田, *x, but the sorted list, and so the run, goes *x,
    // sales_role, sato, 山田. The delay on sato's REVOKE keeps the third statement open until the
    // key is pressed.
    TfrmObject *form = connect(R"(
rule regex: and \(a\.object_id = object_id\(@P1\)\)\s*$
  params: ^@P1 = N'\[SalesDB\]\.\[dbo\]\.\[Customers\]'$
  result: GRANTEE nvarchar(128), PRIVILEGE varchar(60), PRIVTYPE int
  row: N'sales_role', 'SELECT', 204
  row: N'sato', 'SELECT', 205
  row: N'山田', 'INSERT', 205
  row: N'*x', 'DELETE', 206
rule regex: ^\s*REVOKE SELECT ON \[SalesDB\]\.\[dbo\]\.\[Customers\] FROM \[sato\]
  delay: 30000
  rowcount: 0
)");
    ASSERT_TRUE(form);
    show(form, "Customers", "SalesDB");
    auto *w = qobject_cast<TfrmGrant *>(CreateRegisteredWindow("TfrmGrant", form, {}));
    processEvents();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->lstGrant->ItemCount(), 4);
    w->lstGrant->SelectAll();
    server.clearLog();
    // Has to stand before the run starts, because MessagesDuring returns only when the run is
    // over. It waits for the statement with this text to be held at the server and then presses
    // ESC.
    TStopWhenHeld stop(HeldOn(server), QStringLiteral("FROM [sato]"), PressEscape(w));
    const QStringList shown = MessagesDuring([w] { w->popRevoke->trigger(); }, {"Yes"});
    EXPECT_EQ(stop.Failure(), "");
    const QString on = QStringLiteral("（[SalesDB].[dbo].[Customers]）");
    // shown[0] is the question and shown[1] the report, so the size is asserted before the index
    // is used.
    ASSERT_EQ(shown.size(), 2);
    // Of 4 rows 2 are revoked; the "remaining 2" are the cancelled one (sato) and the one not
    // reached (山田), each under its own heading.
    EXPECT_EQ(shown[1], "ESC キーにより権限の取り消しを中止しました。\n\n4 件中 2 件を取り消しました。"
                        "残りの 2 件は取り消していません。\n\n取り消した権限：\n　*x の DELETE"
                            + on + "\n　sales_role の SELECT" + on + "\n\n中止した権限：\n　sato の SELECT" + on
                            + "\n\n処理しなかった権限：\n　山田 の INSERT" + on);
    // The cancelled REVOKE is in the log because the server had received it; 山田's is absent
    // because it was never sent.
    EXPECT_EQ(permissionStatements(),
              (QStringList{"use [SalesDB]\r\nREVOKE DELETE ON [SalesDB].[dbo].[Customers] FROM [*x] CASCADE",
                           "use [SalesDB]\r\nREVOKE SELECT ON [SalesDB].[dbo].[Customers] FROM [sales_role] CASCADE",
                           "use [SalesDB]\r\nREVOKE SELECT ON [SalesDB].[dbo].[Customers] FROM [sato] CASCADE"}));
    EXPECT_EQ(w->lstGrant->ItemCount(), 4) << "read again";
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
}

// The link drops with the third REVOKE of four, sent outside a transaction:
// the server kept it, so it is told as not known, never as not revoked;
// the two before it stay revoked, the one after it is never sent.
TEST_F(GrantServerTest, ARevokeWhoseLinkDropsIsToldAsNotKnown)
{
    // The same four rows as in the ESC test, but here sato's REVOKE is carried out and the link
    // closed before the end of its batch, so the client gets no outcome for it.
    TfrmObject *form = connect(R"(
rule regex: and \(a\.object_id = object_id\(@P1\)\)\s*$
  params: ^@P1 = N'\[SalesDB\]\.\[dbo\]\.\[Customers\]'$
  result: GRANTEE nvarchar(128), PRIVILEGE varchar(60), PRIVTYPE int
  row: N'sales_role', 'SELECT', 204
  row: N'sato', 'SELECT', 205
  row: N'山田', 'INSERT', 205
  row: N'*x', 'DELETE', 206
rule regex: ^\s*REVOKE SELECT ON \[SalesDB\]\.\[dbo\]\.\[Customers\] FROM \[sato\]
  rowcount: 0
  drop: before the end of the batch
)");
    ASSERT_TRUE(form);
    show(form, "Customers", "SalesDB");
    auto *w = qobject_cast<TfrmGrant *>(CreateRegisteredWindow("TfrmGrant", form, {}));
    processEvents();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->lstGrant->ItemCount(), 4);
    w->lstGrant->SelectAll();
    server.clearLog();
    const QStringList shown = MessagesDuring([w] { w->popRevoke->trigger(); }, {"Yes"});
    const QString on = QStringLiteral("（[SalesDB].[dbo].[Customers]）");
    const QString sato = QStringLiteral("REVOKE SELECT ON [SalesDB].[dbo].[Customers] FROM [sato] CASCADE");
    // fateOf is asked with the full batch text, "use" line included. This settles that the server
    // did revoke, which is what the report must not deny.
    EXPECT_EQ(server.fateOf(QStringLiteral("use [SalesDB]\r\n") + sato), TdsLogEntry::Fate::Committed);
    EXPECT_FALSE(server.statements().join('\n').contains("FROM [山田]"));
    // Further messages may follow the report, so only the question and the report are counted on.
    ASSERT_GE(shown.size(), 2) << shown.join("\n---\n").toStdString();
    const QString &told = shown[1];
    // The report is checked in pieces, because the error text after sato's colon is not fixed by
    // this test.
    EXPECT_TRUE(
        told.startsWith(QStringLiteral("サーバーとの接続が切断されたため、取り消されたかどうかを確認できない権限が"
                                       "あります。\n\n取り消されたかどうかを確認できない権限：\n　sato の SELECT")
                        + on + "："))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("\n\n取り消した権限：\n　*x の DELETE") + on + "\n　sales_role の SELECT"
                              + on + "\n\n"))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("実行された可能性も"))) << told.toStdString();
    EXPECT_TRUE(told.endsWith(QStringLiteral("\n\n処理しなかった権限：\n　山田 の INSERT") + on)) << told.toStdString();
    // Either phrase would say that a permission was not revoked, which is false for sato here.
    EXPECT_FALSE(told.contains(QStringLiteral("取り消せなかった"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("取り消されませんでした"))) << told.toStdString();
}

// A DENY whose link drops: before its batch ended, or with its answer (the
// driver takes the closed link for the batch's end, and the list's read
// after the run meets the loss). Sent outside a transaction, the DENY ran
// (the server kept it): the tool's own report says that it may have, and
// names it; the granted list and the boxes stay as they were shown.
TEST_F(GrantServerTest, ADenyWhoseLinkDropsIsToldAsMaybeRunWithTheWindowAsItWas)
{
    // Both rules match the same DENY and differ only in the state they ask for. The two exec
    // statements set that state, so one server and one window can serve both cases.
    TfrmObject *form = connect(R"(
rule exact: exec zk_drop_in_batch
  set: in batch
  rowcount: 0
rule exact: exec zk_drop_with_answer
  set: with answer
  rowcount: 0
rule regex: ^\s*DENY DELETE ON \[InventoryDB\]\.\[dbo\]\.\[Stock\] TO \[sato\]
  if: in batch
  rowcount: 0
  drop: before the end of the batch
rule regex: ^\s*DENY DELETE ON \[InventoryDB\]\.\[dbo\]\.\[Stock\] TO \[sato\]
  if: with answer
  rowcount: 0
  drop
)");
    ASSERT_TRUE(form);
    TFDConnection *connection = form->dmSQLServer->Connection;
    show(form, "Stock", "InventoryDB");
    auto *w = qobject_cast<TfrmGrant *>(CreateRegisteredWindow("TfrmGrant", form, {}));
    processEvents();
    ASSERT_TRUE(w);
    // Takes the granted rows and the three boxes of each privilege row as text, so that one
    // comparison covers the whole window.
    const auto windowShows = [w] {
        QStringList out;
        for (int i = 0; i < w->lstGrant->ItemCount(); ++i)
            out << w->lstGrant->Item(i).Caption + ' ' + w->lstGrant->Item(i).SubItems.join(' ');
        for (int r = 1; r < w->grdGrant->RowCount(); ++r)
            out << w->grdGrant->Cells(0, r) + ':' + w->grdGrant->Cells(1, r) + w->grdGrant->Cells(2, r)
                       + w->grdGrant->Cells(3, r);
        return out;
    };
    const QString deny = QStringLiteral("DENY DELETE ON [InventoryDB].[dbo].[Stock] TO [sato] CASCADE");
    const struct
    {
        const char *name;
        const char *flag;
        QString report; // how the report begins
    } cases[] = {
        {"before the end of its batch", "exec zk_drop_in_batch", QStringLiteral("権限の付与に失敗しました。\n")},
        // Its answer came: whether the run ended as sent is not known.
        {"with its answer", "exec zk_drop_with_answer",
         QStringLiteral("権限の付与が最後まで実行されたかどうかを確認できません。")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The drop in the first case can leave the connection closed, and the exec that picks the
        // next rule needs a live one.
        if (!connection->Connected())
            connection->Reconnect();
        connection->ExecSQL(QString::fromUtf8(c.flag));
        w->FormActivate();
        ASSERT_EQ(w->lstGrant->ItemCount(), 1);
        chooseGrantee(w, "sato");
        w->grdGrant->SetChecked(3, int(w->Privileges().indexOf("DELETE")) + 1, true);
        // Taken after the box is ticked: the user's tick, too, has to survive the failed run.
        const QStringList before = windowShows();
        server.clearLog();
        const QStringList shown = MessagesDuring([w] { w->actExec->trigger(); }, {"Yes"});
        ASSERT_EQ(shown.size(), 2) << shown.join("\n---\n").toStdString();
        EXPECT_TRUE(shown[1].startsWith(c.report)) << shown[1].toStdString();
        EXPECT_TRUE(
            shown[1].contains(QStringLiteral("最後に送信した次の文は、トランザクションの外で実行するため、"
                                             "サーバーで実行された可能性も、実行されていない可能性もあります。\n  ")
                              + deny))
            << shown[1].toStdString();
        EXPECT_EQ(server.fateOf(QStringLiteral("use [InventoryDB]\r\n") + deny), TdsLogEntry::Fate::Committed);
        EXPECT_EQ(windowShows(), before);
        EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
    }
}

} // namespace
