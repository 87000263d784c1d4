#include "editors/demoservertest.h"
#include "editors/refusedcompile.h"

#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zksub_dialogs.h"
#include "editors/fobjecteditor.h"
#include "editors/table/ftable.h"
#include "sqleditor/zkmemo.h"
#include "connection/fddlexec.h"
#include "connection/fobject_script.h"
#include "core/zkoption.h"
#include "support/runwindow/runwindowuser.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A demo table through the real driver against the test server: the
// statements arrive in their order, the use line as a batch of its own.
using TableEditorServerTest = DemoServerEditorTest;

namespace {

// OrderDetails read as holding no row.
const QString kNoOrderDetails =
    QStringLiteral("rule regex: ^\\s*SELECT TOP \\(1\\) 1 FROM \\[dbo\\]\\.\\[OrderDetails\\]\\s*$\n"
                   "  result: x int\n");

} // namespace

TEST_F(TableEditorServerTest, DemoTableOpens)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    server.clearLog();
    TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Orders", omDefine, 0);
    EXPECT_EQ(w->grdColumn->Cols(tgName).mid(1),
              (QStringList{"OrderID", "CustomerID", "OrderDate", "Amount", "Note", ""}));
    EXPECT_EQ(w->grdColumn->Cells(tgDefault, 1), QStringLiteral("IDENTITY(1, 1)"));
    EXPECT_EQ(w->FPrimary, QStringList{"OrderID"});
    QStringList order;
    for (const QString &s : server.statements()) {
        const QString t = s.trimmed();
        for (const char *p : {"use [SalesDB]", "select a.id,", "SELECT tbl.temporal_type", "select cols.COLUMN_NAME",
                              "select a.name colname", "EXEC sp_pkeys"})
            if (t.startsWith(QLatin1String(p)))
                order << QLatin1String(p);
    }
    order.removeDuplicates();
    EXPECT_EQ(order, (QStringList{"use [SalesDB]", "select a.id,", "SELECT tbl.temporal_type",
                                  "select cols.COLUMN_NAME", "select a.name colname", "EXEC sp_pkeys"}))
        << server.statements().join("\n---\n").toStdString();
}

// The list's commands run at once on the server: disable, then enable the
// demo trigger, the list read again after each.
TEST_F(TableEditorServerTest, DemoTriggerDisabledAndEnabledFromTheList)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Orders", omDefine, 0);
    const TEditorServices saved = EditorServices();
    EditorServices().Message = [](const QString &, int) { return IDYES; };
    ASSERT_EQ(w->lstConst->TopItem(2)->Count(), 1);
    server.clearLog();
    w->lstConst->SetSelected(w->lstConst->TopItem(2)->Item(0));
    w->mnuConstDisableClick();
    w->lstConst->SetSelected(w->lstConst->TopItem(2)->Item(0));
    w->mnuConstEnableClick();
    EditorServices() = saved;
    QStringList commands;
    int listReads = 0;
    for (const QString &s : server.statements()) {
        if (s.contains(QLatin1String("TR_Orders_Audit")))
            commands << s.trimmed();
        listReads += s.contains(QLatin1String("ExecIsTriggerDisabled"));
    }
    EXPECT_EQ(commands, (QStringList{"DISABLE trigger [dbo].[TR_Orders_Audit] on [SalesDB].[dbo].[Orders]",
                                     "ENABLE TRIGGER [dbo].[TR_Orders_Audit] on [SalesDB].[dbo].[Orders]"}));
    EXPECT_EQ(listReads, 2);
}

// A rebuild of dbo.Orders through the real driver and the real execution
// window on the demo catalogue: backup, drop, create, rows back, then the
// trigger (it must not fire on restored rows); the backup's drop only after
// the log closed by itself, no batch failed. When the link drops at that
// drop, or the server refuses it, the change was committed all the same: it
// is told as kept, with what became of the backup table, and the editor
// ends as after a success (nothing left to save, 作成 off).
TEST_F(TableEditorServerTest, DemoTableRebuildDropsTheBackupAfterTheLog)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    ASSERT_TRUE(
        server.loadRulesText(QStringLiteral("rule exact: exec zk_drop_backup\n"
                                            "  set: drop backup\n"
                                            "  rowcount: 0\n"
                                            "rule exact: exec zk_refuse_backup\n"
                                            "  set: refuse backup\n"
                                            "  rowcount: 0\n"
                                            "rule regex: ^\\s*DROP TABLE \\[dbo\\]\\.\\[Orders_\\d+\\]\\s*$\n"
                                            "  if: drop backup\n"
                                            "  drop: before the end of the batch\n"
                                            "rule regex: ^\\s*DROP TABLE \\[dbo\\]\\.\\[Orders_\\d+\\]\\s*$\n"
                                            "  if: refuse backup\n"
                                            "  error: 3701, 11, 14, 1, Cannot drop the table, because it does not "
                                            "exist or you do not have permission.\n"),
                             "inline"));
    TFDConnection *connection = form->dmSQLServer->Connection;
    // The index and trigger scripts of the post-script come from their editors.
    RegisterTableEditorWindows();
    const TzkOption savedOption = zkOption;
    zkOption.ShowDDL = false;
    zkOption.CloseDDL = true;
    zkOption.BackupData = true;
    // Under AutoTran: the backup's drop must not wait in its next transaction.
    zkOption.AutoTran = true;
    form->dmSQLServer->ApplyAutoTran();
    TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Orders", omDefine, 0);
    const TEditorServices savedServices = EditorServices();
    QStringList messages;
    EditorServices().Message = [&](const QString &text, int) {
        messages << text;
        return IDOK;
    };
    const struct
    {
        const char *name;
        const char *flag; // set in the session before the change
        // How the message goes on after "テーブルの変更はコミットされ、
        // 適用されています。"; none when all went through.
        const char *told;
    } cases[] = {
        {"the backup dropped", nullptr, nullptr},
        {"the link drops at the backup's drop", "exec zk_drop_backup",
         "の削除は、実行されたかどうかを確認できません。"},
        {"the backup's drop refused", "exec zk_refuse_backup", "は削除できなかったため、残っています。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool linkDrops = c.flag && QByteArray(c.flag).contains("drop");
        // The table as the server holds it.
        if (!connection->Connected())
            connection->Reconnect();
        w->Reload();
        if (c.flag)
            connection->ExecSQL(QString::fromLatin1(c.flag));
        w->grdColumn->SetRow(2);
        w->actColDownExecute();
        ASSERT_TRUE(w->Modified());
        server.clearLog();
        messages.clear();
        try {
            w->Compile();
        } catch (const EAbort &) {
            ADD_FAILURE() << "stopped: " << messages.join("\n").toStdString()
                          << (TfrmDDLExec::Current() ? TfrmDDLExec::Current()->LogLines().join("\n").toStdString()
                                                     : std::string());
        }
        QStringList steps;
        for (const QString &s : server.statements()) {
            const QString t = s.trimmed();
            for (const char *p :
                 {"SET XACT_ABORT ON", "BEGIN TRANSACTION", "SELECT * INTO [dbo].[Orders_",
                  "ALTER TABLE [dbo].[OrderDetails] DROP CONSTRAINT [FK_OrderDetails_Orders]",
                  "DROP TABLE [dbo].[Orders]", "CREATE TABLE [dbo].[Orders]", "SET IDENTITY_INSERT [dbo].[Orders] ON",
                  "INSERT INTO [dbo].[Orders]", "CREATE TRIGGER [dbo].[TR_Orders_Audit]",
                  "ALTER TABLE [dbo].[OrderDetails] WITH CHECK ADD CONSTRAINT [FK_OrderDetails_Orders]",
                  "    ON DELETE CASCADE", "COMMIT TRANSACTION", "SET XACT_ABORT OFF", "DROP TABLE [dbo].[Orders_"})
                if (t.startsWith(QLatin1String(p)) || t.contains(QLatin1String("\n") + QLatin1String(p)))
                    steps << QLatin1String(p);
        }
        // From the change's first batch to the backup's drop: the commit
        // before the change and AutoTran's BEGIN ahead of the window's
        // reload are not the change's.
        steps = steps.mid(steps.indexOf(QStringLiteral("SET XACT_ABORT ON")));
        steps = steps.mid(0, steps.lastIndexOf(QStringLiteral("DROP TABLE [dbo].[Orders_")) + 1);
        // One transaction; the key of OrderDetails goes before the drop and
        // comes back, cascading as before, once the rows are back. The
        // backup goes after the commit, outside any transaction: kept at once.
        EXPECT_EQ(steps,
                  (QStringList{"SET XACT_ABORT ON", "BEGIN TRANSACTION", "SELECT * INTO [dbo].[Orders_",
                               "ALTER TABLE [dbo].[OrderDetails] DROP CONSTRAINT [FK_OrderDetails_Orders]",
                               "DROP TABLE [dbo].[Orders]", "CREATE TABLE [dbo].[Orders]",
                               "SET IDENTITY_INSERT [dbo].[Orders] ON", "INSERT INTO [dbo].[Orders]",
                               "CREATE TRIGGER [dbo].[TR_Orders_Audit]",
                               "ALTER TABLE [dbo].[OrderDetails] WITH CHECK ADD CONSTRAINT [FK_OrderDetails_Orders]",
                               "    ON DELETE CASCADE", "COMMIT TRANSACTION", "SET XACT_ABORT OFF",
                               "DROP TABLE [dbo].[Orders_"}))
            << server.statements().join("\n---\n").toStdString();
        EXPECT_EQ(server.fateOf(QStringLiteral("CREATE TABLE [dbo].[Orders]")), TdsLogEntry::Fate::Committed);
        EXPECT_EQ(server.fateOf(QStringLiteral("DROP TABLE [dbo].[Orders_")),
                  c.flag && !linkDrops ? TdsLogEntry::Fate::RolledBack : TdsLogEntry::Fate::Committed);
        EXPECT_EQ(TfrmDDLExec::ErrorCount(), 0);
        // Read back from the catalogue; where the link is gone, as the
        // committed change made it.
        const QStringList columns = linkDrops ? QStringList{"OrderID", "OrderDate", "CustomerID", "Amount", "Note", ""}
                                              : QStringList{"OrderID", "CustomerID", "OrderDate", "Amount", "Note", ""};
        EXPECT_EQ(w->grdColumn->Cols(tgName).mid(1), columns);
        EXPECT_FALSE(w->Modified());
        EXPECT_FALSE(w->IsNew());
        EXPECT_FALSE(w->CompileEnabled());
        EXPECT_EQ(connection->Connected(), !linkDrops);
        if (!c.told) {
            EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
            continue;
        }
        ASSERT_EQ(messages.size(), 1) << messages.join("\n---\n").toStdString();
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("テーブルの変更はコミットされ、適用されています。\r\n"
                                                          "退避テーブル [dbo].[Orders_")))
            << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains(QString::fromUtf8(c.told))) << messages[0].toStdString();
    }
    EditorServices() = savedServices;
    zkOption = savedOption;
}

// Every road of the table editor whose change is one transaction, with the
// server refusing one of its batches: a rebuild from the grid whose backup
// copy times out on a lock or whose rows do not fit when copied back, a
// rebuild from the source tab whose edited CREATE TABLE is refused, a key
// ticked on a nullable column (an in-place ALTER COLUMN), a new table whose
// key is refused. After the refusal the server gets the rollback and
// nothing more of the script, however the user meets it, and it keeps
// nothing of the change; the window keeps the change (a new table stays
// new). Once the batch goes through, the server keeps all of it, whatever
// transaction the connection held.
TEST_F(TableEditorServerTest, ARefusedBatchRollsBackTheWholeChange)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    // OrderDetails holds no row: its key on Orders goes back on a table left empty.
    ASSERT_TRUE(server.loadRulesText(kNoOrderDetails, QStringLiteral("no rows")));
    // The index and trigger scripts of the post-script come from their editors.
    RegisterTableEditorWindows();
    struct Road
    {
        const char *name;
        const char *rule;
        QString refused; // a text of the refused batch
        QString error;
        std::function<TfrmTable *()> change;
        // The OFF the run sends first, for the table its copy back switched ON.
        QString identityOff = QString();
    };
    const QList<Road> roads{
        {"rebuild from the grid",
         "rule contains: SELECT * INTO [dbo].[Orders_\n"
         "  error: 1222, 51, 16, 1, Lock request time out period exceeded.\n",
         "SELECT * INTO [dbo].[Orders_", "Lock request time out period exceeded.",
         [&] {
             TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Orders", omDefine, 0);
             w->grdColumn->SetRow(2);
             w->actColDownExecute();
             return w;
         }},
        {"copy back of a rebuild",
         "rule contains: INSERT INTO [dbo].[Orders]\n"
         "  error: 2628, 1, 16, 1, String or binary data would be truncated in table 'SalesDB.dbo.Orders', column "
         "'Note'.\n",
         "INSERT INTO [dbo].[Orders]", "String or binary data would be truncated",
         [&] {
             TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Orders", omDefine, 0);
             w->grdColumn->SetRow(2);
             w->actColDownExecute();
             return w;
         },
         "SET IDENTITY_INSERT [SalesDB].[dbo].[Orders] OFF"},
        {"rebuild from the source tab",
         "rule contains: CREATE TABLE [dbo].[Orders]\n"
         "  error: 2705, 3, 16, 1, Column names in each table must be unique.\n",
         "CREATE TABLE [dbo].[Orders]", "Column names in each table must be unique.",
         [&] { return TfrmTable::Open(form, "SalesDB", "dbo", "Orders", omSource, 0); }},
        {"in place",
         "rule regex: ALTER COLUMN\\s+\\[?入社日\n"
         "  error: 515, 2, 16, 1, Cannot insert the value NULL into column '入社日'.\n",
         "ALTER COLUMN", "Cannot insert the value NULL into column '入社日'.",
         [&] {
             TfrmTable *w = TfrmTable::Open(form, QStringLiteral("人事DB"), "dbo", QStringLiteral("社員"), omDefine, 0);
             w->grdColumn->SetChecked(tgPrimary, int(w->grdColumn->Cols(tgName).indexOf(QStringLiteral("入社日"))),
                                      true);
             EXPECT_FALSE(w->NeedRecreate());
             return w;
         }},
        // Named as a demo table, so that the test server's catalogue
        // answers the read after the change.
        {"new table",
         "rule contains: ADD CONSTRAINT [PK_Products]\n"
         "  error: 8111, 1, 16, 1, Cannot define PRIMARY KEY constraint on nullable column in table "
         "'Products'.\n",
         "ADD CONSTRAINT [PK_Products]", "Cannot define PRIMARY KEY constraint on nullable column",
         [&] {
             TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "", omDefine, 0);
             w->txtName->setText("Products");
             w->grdColumnSetEditText(tgType, 1, "int");
             w->grdColumn->SetCells(tgName, 1, "ShipmentID");
             w->grdColumn->SetCells(tgType, 1, "int");
             w->grdColumn->SetChecked(tgPrimary, 1, true);
             return w;
         }},
    };
    for (const Road &road : roads) {
        QString error;
        ASSERT_TRUE(server.loadRulesText(QString::fromUtf8(road.rule), QStringLiteral("refusal"), &error))
            << error.toStdString();
        for (const TRefusal refusal : kRefusals) {
            SCOPED_TRACE(std::string(road.name) + ", " + RefusalName(refusal));
            TfrmTable *w = road.change();
            ASSERT_TRUE(w->Modified() || w->pagObject->currentWidget() == w->tabSource);
            const bool isNew = w->IsNew();
            TRefusedCompile r = CompileRefused(server, form, refusal, road.refused, [&] {
                zkOption.BackupData = true;
                w->Compile();
            });
            if (!road.identityOff.isEmpty()) {
                // Right after the failing batch's own read of the transaction.
                ASSERT_GE(r.after.size(), 2);
                EXPECT_EQ(r.after.takeAt(1), road.identityOff);
            }
            ExpectRolledBackAlone(r, refusal, road.error);
            EXPECT_EQ(w->IsNew(), isNew);
            if (w->pagObject->currentWidget() != w->tabSource) {
                EXPECT_TRUE(w->Modified());
            }
            w->SetModified(false);
            delete w;
            processEvents();
        }
        // The batch goes through now (and the next road's refusal replaces
        // this one): the whole change is kept, also when the connection
        // holds a transaction of its own.
        ASSERT_TRUE(server.loadRulesText(
            QString::fromUtf8(road.rule).replace(QRegularExpression("\\n  error:.*"), "\n  rowcount: 0\n"),
            QStringLiteral("refusal"), &error))
            << error.toStdString();
        for (const TSession session : kSessions) {
            SCOPED_TRACE(std::string(road.name) + ", went through, " + SessionName(session));
            TfrmTable *w = road.change();
            const QStringList notCommitted = CompileCommitted(server, form, session, [&] {
                zkOption.BackupData = true;
                w->Compile();
            });
            EXPECT_EQ(notCommitted, QStringList()) << notCommitted.join("\n---\n").toStdString();
            w->SetModified(false);
            delete w;
            processEvents();
        }
    }
}

// A session whose XACT_ABORT the user set on keeps it after a change that
// went through: the change sets it on and leaves it so.
TEST_F(TableEditorServerTest, ACleanChangeLeavesXactAbortAsTheUserSetIt)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: select @@OPTIONS & 16384\n  result: '' int\n"
                                                    "  row: 16384\n"
                                                    "rule contains: ALTER COLUMN [入社日]\n  rowcount: 0\n"),
                                     QStringLiteral("session"), &error))
        << error.toStdString();
    const TzkOption savedOption = zkOption;
    zkOption.ShowDDL = false;
    zkOption.CloseDDL = true;
    const TEditorServices savedServices = EditorServices();
    QStringList messages;
    EditorServices().Message = [&](const QString &text, int) {
        messages << text;
        return IDOK;
    };
    // A run that stops (it should not) is closed, so that the test ends.
    TRunWindowUser user;
    TfrmTable *w = TfrmTable::Open(form, QStringLiteral("人事DB"), "dbo", QStringLiteral("社員"), omDefine, 0);
    w->grdColumn->SetChecked(tgPrimary, int(w->grdColumn->Cols(tgName).indexOf(QStringLiteral("入社日"))), true);
    server.clearLog();
    try {
        w->Compile();
    } catch (const EAbort &) {
        ADD_FAILURE() << messages.join("\n").toStdString();
    }
    EditorServices() = savedServices;
    zkOption = savedOption;
    QStringList session;
    for (const QString &s : server.statements())
        if (s.contains(QLatin1String("XACT_ABORT")) || s.trimmed().endsWith(QLatin1String("TRANSACTION")))
            session << s.trimmed();
    EXPECT_EQ(session, (QStringList{"SET XACT_ABORT ON", "BEGIN TRANSACTION", "COMMIT TRANSACTION"}));
    EXPECT_FALSE(w->Modified());
    delete w;
}

// 中止 clicked while the server holds a batch of a new table's change, and
// answered yes: before the change's COMMIT the change is rolled back and
// the table stays new; after it (while the session is set back) the change
// stands, kept by the server also when the connection held a transaction
// of its own (AutoTran, manual commit): the editor says so, reads the table
// again and it is new no more. In manual-commit mode the script's COMMIT
// leaves the change in the connection's transaction: the connection
// commits it before the editor speaks, and a cancel under the script's
// XACT_ABORT rolls it back, which the editor tells as such.
TEST_F(TableEditorServerTest, StopClickedWhileABatchIsHeld)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    RegisterTableEditorWindows();
    struct Case
    {
        const char *name;
        const char *rule;   // holds one batch of the script
        QString held;       // a text of it
        bool afterCommit;   // the held batch comes after the script's COMMIT
        bool applied;       // the change stands
        bool appliedManual; // in manual-commit mode
        bool answerAfter;   // yes only once the held batch was answered: the stop lands after it
    };
    const char *restoreRule = "rule regex: ^SET XACT_ABORT OFF\\r\\n$\n  delay: 30000\n  rowcount: 0\n";
    const QList<Case> cases = {
        {"before the COMMIT", "rule contains: ADD CONSTRAINT [PK_Products]\n  delay: 30000\n  rowcount: 0\n",
         "ADD CONSTRAINT [PK_Products]", false, false, false, false},
        // The script's own restore, not the editor's after it.
        {"after the COMMIT", restoreRule, "SET XACT_ABORT OFF", true, true, false, false},
        {"between the COMMIT and the restore", "rule regex: ^COMMIT TRANSACTION\\r\\n$\n  delay: 1500\n  rowcount: 0\n",
         "COMMIT TRANSACTION", true, true, true, true},
    };
    const TzkOption savedOption = zkOption;
    const TEditorServices savedServices = EditorServices();
    const auto restore = qScopeGuard([&] {
        EditorServices() = savedServices;
        zkOption = savedOption;
    });
    zkOption.ShowDDL = false;
    zkOption.CloseDDL = true;
    QStringList messages;
    QStringList fateWhenTold; // of the CREATE TABLE, as each message shows
    EditorServices().Message = [&](const QString &text, int) {
        messages << text;
        fateWhenTold << (server.fateOf("CREATE TABLE [dbo].[Products]") == TdsLogEntry::Fate::Committed
                             ? QStringLiteral("committed")
                             : QStringLiteral("not committed"));
        return IDOK;
    };
    TFDConnection *connection = form->dmSQLServer->Connection;
    for (const TSession session : kSessions)
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + SessionName(session));
            const bool applied = session == TSession::ManualCommit ? c.appliedManual : c.applied;
            const QString told = applied ? QStringLiteral("処理を中断しましたが、変更はコミット済みです。\r\n"
                                                          "オブジェクトには変更が適用されています。")
                                         : QStringLiteral("処理を中断したため、変更はすべてロールバックされました。\r\n"
                                                          "オブジェクトには何も適用されていません。");
            zkOption.AutoTran = session == TSession::AutoTran;
            EnterSession(connection, session);
            QString error;
            ASSERT_TRUE(server.loadRulesText(QString::fromUtf8(c.rule), QStringLiteral("held"), &error))
                << error.toStdString();
            // Named as a demo table, so that the test server's catalogue
            // answers the read after the change.
            TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "", omDefine, 0);
            w->txtName->setText("Products");
            w->grdColumnSetEditText(tgType, 1, "int");
            w->grdColumn->SetCells(tgName, 1, "ShipmentID");
            w->grdColumn->SetCells(tgType, 1, "int");
            w->grdColumn->SetChecked(tgPrimary, 1, true);
            ASSERT_TRUE(w->IsNew());
            messages.clear();
            fateWhenTold.clear();
            server.clearLog();
            TStopWhenHeld stop(HeldOn(server), c.held,
                               c.answerAfter ? StopRunAfterHeld(server, c.held) : StopRun(Qt::Key_Y));
            try {
                w->Compile();
            } catch (const EAbort &) {
            }
            EXPECT_EQ(stop.Failure(), "");
            EXPECT_EQ(fateWhenTold, QStringList{applied ? "committed" : "not committed"});
            const QStringList sent = server.statements();
            qsizetype at = -1;
            for (qsizetype i = 0; i < sent.size() && at < 0; ++i)
                if (sent.at(i).contains(c.held) && sent.at(i).endsWith(QLatin1String("\r\n")))
                    at = i;
            ASSERT_GE(at, 0) << sent.join("\n---\n").toStdString();
            const QStringList after = sent.mid(at + 1);
            EXPECT_EQ(sent.contains("COMMIT TRANSACTION\r\n"), c.afterCommit);
            // Stopped under the script's XACT_ABORT, the server rolls the change
            // back itself.
            for (const char *part : {"CREATE TABLE [dbo].[Products]", "ADD CONSTRAINT [PK_Products]"})
                EXPECT_EQ(server.fateOf(QLatin1String(part)),
                          applied ? TdsLogEntry::Fate::Committed : TdsLogEntry::Fate::RolledBack)
                    << part;
            EXPECT_TRUE(after.contains("SET XACT_ABORT OFF")) << "the session set back";
            EXPECT_EQ(messages, QStringList{told});
            EXPECT_EQ(w->IsNew(), !applied);
            // The table read again once the change stands.
            const QList<TdsLogEntry> log = server.log();
            const auto heldAt = std::find_if(log.cbegin(), log.cend(), [&](const TdsLogEntry &e) {
                return e.text.contains(c.held) && e.text.endsWith(QLatin1String("\r\n"));
            });
            const bool reread =
                std::any_of(heldAt, log.cend(), [](const TdsLogEntry &e) { return e.params.contains("N'Products'"); });
            EXPECT_EQ(reread, applied);
            w->SetModified(false);
            delete w;
            TfrmDDLExec::WaitProc();
            processEvents();
            LeaveSession(connection);
            // The next case holds another batch: this one goes through.
            ASSERT_TRUE(server.loadRulesText(QString::fromUtf8(c.rule).remove(QRegularExpression(" +delay: \\d+\n")),
                                             QStringLiteral("held"), &error))
                << error.toStdString();
        }
}

// The drop takes the table's indexes, triggers, constraints, permissions,
// statistics and extended properties with it, and the CREATE script names
// its defaults and orders its key as the server has them: one part whose
// read is refused (or whose text is not given) stops the rebuild, from the
// grid and from the source tab, before anything but reads is sent; the one
// message names the part with the server's text, and names every part when
// several are refused. The source tab's own text says what it was made
// without; once that part can be read, its compile still stops, since the
// text lacks it.
TEST_F(TableEditorServerTest, ARebuildStopsBeforeSendingWhenAPartCannotBeRead)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    RegisterTableEditorWindows();
    const QString denied =
        QStringLiteral("The SELECT permission was denied on the object 'indexes', database 'mssqlsystemresource', "
                       "schema 'sys'.");
    const auto refused = [&](const QString &pattern, const QString &params) {
        return QStringLiteral("rule regex: %1\n  params: %2\n  error: 229, 5, 14, 1, %3\n")
            .arg(pattern, params, denied);
    };
    const QString constraint = QStringLiteral("'CnstIsClustKey'\\) as CLUSTERED");
    struct Part
    {
        const char *name;
        QString rule;
        QString told;        // the message's line for the part
        bool inText = false; // the source text says it lacks the part
        bool gridOnly = false;
    };
    const QList<Part> parts{
        {"index",
         refused(QStringLiteral("^\\s*select db_name\\(\\), object_name\\(a\\.object_id\\) .* from sys\\.indexes a"),
                 QStringLiteral("@P1 = N'IX_Orders_OrderDate', @P2 = N'dbo'$")),
         QStringLiteral("インデックス [IX_Orders_OrderDate]: ") + denied},
        {"encrypted trigger",
         QStringLiteral("rule regex: ^\\s*select datalength\\(text\\) / 2 from syscomments where\n"
                        "  params: @P2 = N'TR_Orders_Audit', @P3 = 1$\n"
                        "  result: c int\n"
                        "  row: NULL\n"),
         QStringLiteral("トリガー [TR_Orders_Audit]: 定義を読み込めませんでした")},
        {"check constraint", refused(constraint, QStringLiteral("@P1 = N'dbo', @P2 = N'CK_Orders_Amount'$")),
         QStringLiteral("制約 [CK_Orders_Amount]: ") + denied, true},
        {"foreign key", refused(constraint, QStringLiteral("@P1 = N'dbo', @P2 = N'FK_Orders_Customers'$")),
         QStringLiteral("制約 [FK_Orders_Customers]: ") + denied, true},
        // Orders given a UNIQUE constraint for this part.
        {"unique constraint",
         QStringLiteral(
             "rule contains: end as ntype\n"
             "  params: @P2 = N'Orders'$\n"
             "  result: sch nvarchar(128), name nvarchar(128), xtype char(2), disabled int, ntype varchar(1)\n"
             "  row: N'dbo', N'PK_Orders', 'PK', 0, '0'\n"
             "  row: N'dbo', N'UQ_Orders_Note', 'UQ', 0, '2'\n")
             + refused(constraint, QStringLiteral("@P1 = N'dbo', @P2 = N'UQ_Orders_Note'$")),
         QStringLiteral("制約 [UQ_Orders_Note]: ") + denied, true},
        {"default names",
         refused(QStringLiteral("^\\s*select a\\.name colname, b\\.name constdefname"),
                 QStringLiteral("@P2 = N'Orders'$")),
         QStringLiteral("既定値制約の名前 [dbo].[Orders]: ") + denied, true},
        {"key order", refused(QStringLiteral("^\\s*EXEC sp_pkeys"), QStringLiteral("@P2 = N'Orders'$")),
         QStringLiteral("主キーの列の順序 [dbo].[Orders]: ") + denied, true},
        {"permissions",
         refused(QStringLiteral("FROM sys\\.database_permissions dp INNER JOIN"), QStringLiteral("@P2 = N'Orders'$")),
         QStringLiteral("権限 [dbo].[Orders]: ") + denied},
        {"statistics", refused(QStringLiteral("FROM sys\\.stats s INNER JOIN"), QStringLiteral("@P2 = N'Orders'$")),
         QStringLiteral("統計 [dbo].[Orders]: ") + denied},
        {"extended properties",
         refused(QStringLiteral("FROM sys\\.extended_properties ep INNER JOIN"), QStringLiteral("@P2 = N'Orders'$")),
         QStringLiteral("拡張プロパティ [dbo].[Orders]: ") + denied},
        {"keys that reference it",
         refused(QStringLiteral("from sys\\.foreign_keys f"), QStringLiteral("@P2 = N'Orders'$")),
         QStringLiteral("参照している外部キー [dbo].[Orders]: ") + denied},
        // The rows come back only on the grid's road.
        {"identity", refused(QStringLiteral("FROM sys\\.identity_columns"), QStringLiteral("@P2 = N'Orders'$")),
         QStringLiteral("IDENTITY 列の現在値 [dbo].[Orders]: ") + denied, false, true},
    };
    const TzkOption savedOption = zkOption;
    zkOption.ShowDDL = false;
    zkOption.CloseDDL = true;
    zkOption.BackupData = true;
    const TEditorServices savedServices = EditorServices();
    EditorServices().Message = [](const QString &, int) { return IDYES; };
    const auto loadRules = [&](const QStringList &extra) {
        QString error;
        server.clearRules();
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        for (const QString &rule : extra)
            ASSERT_TRUE(server.loadRulesText(rule, QStringLiteral("unread"), &error)) << error.toStdString();
    };
    // Opens Orders on the tab and compiles a rebuild: the message, and what
    // was sent that is not a read.
    const auto rebuild = [&](bool fromSource, const std::function<void(TfrmTable *)> &beforeCompile,
                             QStringList *changes, QString *text) {
        TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Orders", fromSource ? omSource : omDefine, 0);
        if (fromSource) {
            *text = w->fraMemo->txtSQL->Lines()->GetTextStr();
        } else {
            w->grdColumn->SetRow(2);
            w->actColDownExecute();
        }
        if (beforeCompile)
            beforeCompile(w);
        server.clearLog();
        QString told;
        try {
            w->Compile();
        } catch (const EAbort &) {
            told = QStringLiteral("(EAbort)");
        } catch (const Exception &e) {
            told = e.message();
        }
        for (const QString &s : server.statements()) {
            const QString t = s.trimmed();
            if (!t.startsWith(QLatin1String("select"), Qt::CaseInsensitive)
                && !t.startsWith(QLatin1String("use "), Qt::CaseInsensitive)
                && !t.startsWith(QLatin1String("exec sp_"), Qt::CaseInsensitive)
                && !t.startsWith(QLatin1String("set "), Qt::CaseInsensitive))
                *changes << t;
        }
        w->SetModified(false);
        delete w;
        TfrmDDLExec::WaitProc();
        processEvents();
        return told;
    };
    const QString head =
        QStringLiteral("次のものを読み込めなかったため、テーブルの再作成を中止しました。何も実行していません。");
    QStringList allRules;
    for (const Part &part : parts) {
        // One part refused at a time.
        loadRules({part.rule});
        allRules << part.rule;
        for (const bool fromSource : {false, true}) {
            if (fromSource && part.gridOnly)
                continue;
            SCOPED_TRACE(std::string(part.name) + (fromSource ? ", source tab" : ", grid"));
            QStringList changes;
            QString text;
            const QString told = rebuild(fromSource, {}, &changes, &text);
            if (fromSource) {
                EXPECT_EQ(text.contains(QStringLiteral("-- ") + part.told), part.inText) << text.toStdString();
            }
            EXPECT_TRUE(told.startsWith(head)) << told.toStdString();
            EXPECT_TRUE(told.contains(part.told)) << told.toStdString();
            EXPECT_EQ(changes, QStringList()) << changes.join("\n---\n").toStdString();
            EXPECT_EQ(server.committedStatements().filter(QRegularExpression("^\\s*(DROP|CREATE|SELECT \\* INTO) ")),
                      QStringList());
        }
    }
    {
        // Every part refused at once: one message names them all.
        SCOPED_TRACE("all at once");
        allRules.removeAt(4); // the UNIQUE constraint's list would hide the others
        loadRules(allRules);
        QStringList changes;
        QString text;
        const QString told = rebuild(false, {}, &changes, &text);
        for (const Part &part : parts) {
            if (QByteArray(part.name) != "unique constraint") {
                EXPECT_TRUE(told.contains(part.told)) << part.name << "\n" << told.toStdString();
            }
        }
        EXPECT_EQ(changes, QStringList()) << changes.join("\n---\n").toStdString();
    }
    {
        // The source text was made while the CHECK could not be read; it can
        // be by the compile, but the text lacks it.
        SCOPED_TRACE("text made without a part");
        loadRules({parts.at(2).rule});
        QStringList changes;
        QString text;
        const QString told = rebuild(
            true, [&](TfrmTable *) { loadRules({}); }, &changes, &text);
        EXPECT_TRUE(text.contains(QStringLiteral("-- ") + parts.at(2).told)) << text.toStdString();
        EXPECT_TRUE(told.startsWith(head)) << told.toStdString();
        EXPECT_TRUE(
            told.contains(QStringLiteral("制約 [CK_Orders_Amount]: ソースを表示したときに読み込めなかったため")))
            << told.toStdString();
        EXPECT_EQ(changes, QStringList()) << changes.join("\n---\n").toStdString();
    }
    EditorServices() = savedServices;
    zkOption = savedOption;
}

// The backup is dropped after the commit: a rebuild whose old columns come
// back empty would copy no row back and lose them all, so it stops before
// anything is sent.
TEST_F(TableEditorServerTest, ARebuildStopsWhenItsRowsCannotBeCopiedBack)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    RegisterTableEditorWindows();
    QString error;
    ASSERT_TRUE(
        server.loadRulesText(QStringLiteral("rule regex: select name, colid, iscomputed, xtype from syscolumns\n"
                                            "  params: @P2 = N'Orders'$\n"
                                            "  result: name nvarchar(128), colid smallint, iscomputed int, "
                                            "xtype tinyint\n"),
                             QStringLiteral("no columns"), &error))
        << error.toStdString();
    const TzkOption savedOption = zkOption;
    zkOption.ShowDDL = false;
    zkOption.CloseDDL = true;
    zkOption.BackupData = true;
    const TEditorServices savedServices = EditorServices();
    EditorServices().Message = [](const QString &, int) { return IDYES; };
    TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Orders", omDefine, 0);
    w->grdColumn->SetRow(5);
    w->actColUpExecute();
    server.clearLog();
    QString told;
    try {
        w->Compile();
    } catch (const Exception &e) {
        told = e.message();
    }
    EXPECT_TRUE(told.startsWith(QStringLiteral("次のものを読み込めなかったため、テーブルの再作成を中止しました。")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("列 [dbo].[Orders]: "))) << told.toStdString();
    EXPECT_TRUE(
        server.statements().filter(QRegularExpression("^\\s*(BEGIN|SELECT \\* INTO|DROP|CREATE|INSERT)")).isEmpty())
        << server.statements().join("\n---\n").toStdString();
    w->SetModified(false);
    delete w;
    TfrmDDLExec::WaitProc();
    processEvents();
    EditorServices() = savedServices;
    zkOption = savedOption;
}

// The drop takes the permissions on the table's columns with it, and those
// of codes of any name: the rebuild gives each back inside its transaction,
// a renamed column's under its new name; a column the table no longer has
// gets none. From the source tab, whose text may leave a column out, each
// column's goes only where the column is there.
TEST_F(TableEditorServerTest, ARebuildGivesTheColumnPermissionsBack)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    // OrderDetails holds no row: its key on Orders goes back on a table left empty.
    ASSERT_TRUE(server.loadRulesText(kNoOrderDetails, QStringLiteral("no rows")));
    RegisterTableEditorWindows();
    QString error;
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral(
            "rule contains: FROM sys.database_permissions dp INNER JOIN sys.database_principals gr\n"
            "  params: @P1 = N'dbo', @P2 = N'Orders'$\n"
            "  result: grantee nvarchar(128), permission_name nvarchar(128), state char(1), column_name nvarchar(128)\n"
            "  row: N'sales_role', N'SELECT', 'G', NULL\n"
            "  row: N'x]y''', N'UNMASK', 'W', N'CustomerID'\n"
            "  row: N'clerk', N'SELECT', 'D', N'Amount'\n"
            "  row: N'clerk', N'UPDATE', 'G', N'Note'\n"),
        QStringLiteral("kept"), &error))
        << error.toStdString();
    const TzkOption savedOption = zkOption;
    zkOption.ShowDDL = false;
    zkOption.CloseDDL = true;
    zkOption.BackupData = true;
    const TEditorServices savedServices = EditorServices();
    EditorServices().Message = [](const QString &, int) { return IDYES; };
    TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Orders", omDefine, 0);
    ASSERT_EQ(w->grdColumn->Cells(tgName, 5), QStringLiteral("Note"));
    w->grdColumn->SetRow(5);
    w->btnColDeleteClick();
    ASSERT_EQ(w->grdColumn->Cells(tgName, 4), QStringLiteral("Amount"));
    w->grdColumn->SetCells(tgName, 4, QStringLiteral("金]額'"));
    w->grdColumn->SetRow(2);
    w->actColDownExecute();
    server.clearLog();
    w->Compile();
    const QStringList sent = server.statements();
    QStringList trimmed;
    for (const QString &s : sent)
        trimmed << s.trimmed();
    const qsizetype begin = trimmed.indexOf(QStringLiteral("BEGIN TRANSACTION"));
    const qsizetype commit = trimmed.indexOf(QStringLiteral("COMMIT TRANSACTION"));
    ASSERT_GE(begin, 0) << sent.join("\n---\n").toStdString();
    ASSERT_GT(commit, begin) << sent.join("\n---\n").toStdString();
    const QStringList grants =
        trimmed.mid(begin, commit - begin).filter(QRegularExpression(QStringLiteral("^(GRANT|DENY|REVOKE) ")));
    EXPECT_EQ(grants, (QStringList{"GRANT SELECT ON [dbo].[Orders] TO [sales_role]",
                                   "GRANT UNMASK ON [dbo].[Orders] ([CustomerID]) TO [x]]y'] WITH GRANT OPTION",
                                   "DENY SELECT ON [dbo].[Orders] ([金]]額']) TO [clerk]"}))
        << sent.join("\n---\n").toStdString();
    EXPECT_TRUE(trimmed.filter(QRegularExpression(QStringLiteral("^(GRANT|DENY|REVOKE) "))) == grants)
        << sent.join("\n---\n").toStdString();
    for (const QString &g : grants)
        EXPECT_EQ(server.fateOf(g), TdsLogEntry::Fate::Committed) << g.toStdString();
    w->SetModified(false);
    delete w;
    TfrmDDLExec::WaitProc();
    processEvents();

    // The source tab's text drops Amount: its permission goes only where the
    // table the text creates has the column, the table's own unguarded.
    w = TfrmTable::Open(form, "SalesDB", "dbo", "Orders", omSource, 0);
    QStringList lines = w->fraMemo->txtSQL->Lines()->GetTextStr().split(QStringLiteral("\r\n"));
    lines.removeIf([](const QString &l) { return l.trimmed().startsWith(QLatin1String("[Amount]")); });
    w->fraMemo->txtSQL->Lines()->SetTextStr(lines.join(QStringLiteral("\r\n")));
    server.clearLog();
    w->Compile();
    QStringList sentFromSource;
    for (const QString &s : server.statements())
        if (s.contains(QLatin1String("GRANT ")) || s.contains(QLatin1String("DENY ")))
            sentFromSource << s.trimmed();
    const auto column = [](const QString &name) {
        return QStringLiteral("IF EXISTS (SELECT * FROM sys.columns WHERE object_id = OBJECT_ID(N'[dbo].[Orders]') AND "
                              "name = N'%1')\r\n    ")
            .arg(name);
    };
    EXPECT_EQ(sentFromSource, (QStringList{"GRANT SELECT ON [dbo].[Orders] TO [sales_role]",
                                           column("CustomerID")
                                               + "GRANT UNMASK ON [dbo].[Orders] ([CustomerID]) TO [x]]y'] WITH GRANT "
                                                 "OPTION",
                                           column("Amount") + "DENY SELECT ON [dbo].[Orders] ([Amount]) TO [clerk]",
                                           column("Note") + "GRANT UPDATE ON [dbo].[Orders] ([Note]) TO [clerk]"}))
        << server.statements().join("\n---\n").toStdString();
    w->SetModified(false);
    delete w;
    TfrmDDLExec::WaitProc();
    processEvents();
    EditorServices() = savedServices;
    zkOption = savedOption;
}

// A rebuild gives back inside its transaction what the drop took besides
// the rows: the extended properties of the table, of a column (a renamed
// one's under its new name), of its index, its CHECK and its trigger (each
// only where missing), but not the comments the definition tab writes, so
// a comment cleared there stays cleared; the statistic its user made, after
// the rows; and, after the copy back, the identity's old last value. With
// the backup option off the rows are lost, as the question says, but
// nothing else is.
TEST_F(TableEditorServerTest, ARebuildGivesBackWhatItsDropTook)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    // OrderDetails holds no row: its key on Orders goes back on a table left empty.
    ASSERT_TRUE(server.loadRulesText(kNoOrderDetails, QStringLiteral("no rows")));
    RegisterTableEditorWindows();
    const TzkOption savedOption = zkOption;
    zkOption.ShowDDL = false;
    zkOption.CloseDDL = true;
    const TEditorServices savedServices = EditorServices();
    EditorServices().Message = [](const QString &, int) { return IDYES; };
    const QString levels = QStringLiteral("N'SCHEMA', N'dbo', N'TABLE', N'Orders', ");
    const auto property = [&](const QString &name, const QString &value, const QString &level2) {
        return QStringLiteral("    EXEC sp_addextendedproperty N'%1', N'%2', ").arg(name, value) + levels + level2;
    };
    const QStringList given{
        QStringLiteral("IF NOT EXISTS (SELECT * FROM sys.stats WHERE object_id = OBJECT_ID(N'[dbo].[Orders]') AND "
                       "name = N'st_Orders_Customer_Date')\r\n"
                       "    CREATE STATISTICS [st_Orders_Customer_Date] ON [dbo].[Orders] ([CustomerID], [OrderDate])"),
        property(QStringLiteral("所管"), QStringLiteral("営業部"), QStringLiteral("NULL, NULL")),
        property(QStringLiteral("単位"), QStringLiteral("円"), QStringLiteral("N'COLUMN', N'金額'")),
        property(QStringLiteral("用途"), QStringLiteral("日付順の一覧"),
                 QStringLiteral("N'INDEX', N'IX_Orders_OrderDate'")),
        property(QStringLiteral("MS_Description"), QStringLiteral("金額は0以上"),
                 QStringLiteral("N'CONSTRAINT', N'CK_Orders_Amount'")),
        property(QStringLiteral("MS_Description"), QStringLiteral("受注の変更を記録"),
                 QStringLiteral("N'TRIGGER', N'TR_Orders_Audit'")),
    };
    const QString reseed = QStringLiteral("IF NOT EXISTS (SELECT 1 FROM [dbo].[Orders])\r\n"
                                          "    DBCC CHECKIDENT (N'[dbo].[Orders]', RESEED, 1043) WITH NO_INFOMSGS\r\n"
                                          "ELSE IF IDENT_CURRENT(N'[dbo].[Orders]') < 1042\r\n"
                                          "    DBCC CHECKIDENT (N'[dbo].[Orders]', RESEED, 1042) WITH NO_INFOMSGS");
    for (const bool backup : {true, false}) {
        SCOPED_TRACE(backup ? "backup on" : "backup off");
        zkOption.BackupData = backup;
        TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Orders", omDefine, 0);
        ASSERT_EQ(w->grdColumn->Cells(tgName, 4), QStringLiteral("Amount"));
        w->grdColumn->SetCells(tgName, 4, QStringLiteral("金額"));
        w->grdColumn->SetCells(tgComment, 4, QString());
        w->grdColumn->SetRow(2);
        w->actColDownExecute();
        server.clearLog();
        w->Compile();
        QStringList sent;
        for (const QString &s : server.statements())
            sent << s.trimmed();
        const qsizetype begin = sent.indexOf(QStringLiteral("BEGIN TRANSACTION"));
        const qsizetype commit = sent.indexOf(QStringLiteral("COMMIT TRANSACTION"));
        ASSERT_GE(begin, 0) << sent.join("\n---\n").toStdString();
        ASSERT_GT(commit, begin) << sent.join("\n---\n").toStdString();
        const QStringList change = sent.mid(begin, commit - begin);
        const auto at = [&](const QString &text) {
            for (qsizetype i = 0; i < change.size(); ++i)
                if (change.at(i).contains(text))
                    return i;
            return qsizetype(-1);
        };
        const qsizetype trigger = at(QStringLiteral("CREATE TRIGGER [dbo].[TR_Orders_Audit]"));
        EXPECT_GE(trigger, 0) << change.join("\n---\n").toStdString();
        qsizetype last = trigger;
        for (const QString &g : given) {
            // Each after the trigger and the one before it.
            const qsizetype i = at(g);
            EXPECT_GT(i, last) << g.toStdString() << "\n" << change.join("\n---\n").toStdString();
            last = std::max(last, i);
        }
        // Nothing gives back a comment the tab writes: the cleared one stays
        // cleared.
        EXPECT_EQ(change.filter(QStringLiteral("受注金額")), QStringList());
        EXPECT_EQ(change.filter(QRegularExpression(QStringLiteral("^IF .*N'MS_Description', N'SCHEMA', N'dbo', "
                                                                  "N'TABLE', N'Orders', (NULL|N'COLUMN')"))),
                  QStringList());
        const qsizetype insert = at(QStringLiteral("INSERT INTO [dbo].[Orders]"));
        if (backup) {
            ASSERT_GE(insert, 0);
            EXPECT_EQ(at(reseed), insert + 2) << change.join("\n---\n").toStdString(); // after IDENTITY_INSERT OFF
            EXPECT_LT(at(reseed), trigger);
        } else {
            EXPECT_EQ(insert, -1);
            EXPECT_EQ(at(QStringLiteral("DBCC CHECKIDENT")), -1);
        }
        w->SetModified(false);
        delete w;
        TfrmDDLExec::WaitProc();
        processEvents();
    }
    EditorServices() = savedServices;
    zkOption = savedOption;
}

// ESC while a table's key order is read for its script: the read is
// stopped, not missing. The object is not written and its old file stays;
// no script naming a cancelled read takes its place.
TEST_F(TableEditorServerTest, EscDuringAScriptReadStopsTheObject)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    RegisterTableEditorWindows();
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule regex: ^\\s*EXEC sp_pkeys\n"
                                                    "  params: @P2 = N'OrderDetails'$\n"
                                                    "  delay: 30000\n"
                                                    "  result: COLUMN_NAME nvarchar(128)\n"),
                                     QStringLiteral("held"), &error))
        << error.toStdString();
    const TScriptOption savedScript(ScriptOption);
    const auto restore = qScopeGuard([&] {
        std::destroy_at(&ScriptOption);
        std::construct_at(&ScriptOption, savedScript);
    });
    ScriptOption.OneScript = false;
    ScriptOption.Dir = false;
    ScriptOption.SameName = true;
    ScriptOption.Grant = false;
    ScriptOption.Insert = false;
    ScriptOption.Drop = false;
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/");
    const QByteArray old = "-- OrderDetails as an earlier run left it\r\n";
    {
        QFile f(target + QStringLiteral("OrderDetails.SQL"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    TzkListView *list = form->lstObject;
    list->ClearItems();
    for (const char *name : {"Customers", "OrderDetails", "Orders"})
        list->AddItem(QString::fromUtf8(name), 45,
                      {QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("TABLE"), QString(), QString(),
                       QString()});
    for (int i = 0; i < list->ItemCount(); ++i)
        list->SetSelected(i, true);

    TStopWhenHeld stop(HeldOn(server), QStringLiteral("sp_pkeys"), PressEscape(form));
    TScriptRunResult result;
    const QStringList said = MessagesDuring([&] { result = form->RunScriptOutput(target, QString()); });
    EXPECT_EQ(stop.Failure(), "");
    EXPECT_EQ(said, QStringList());
    EXPECT_TRUE(result.Escaped);
    EXPECT_EQ(result.Written, 1);
    EXPECT_EQ(result.Failed, QStringList());
    QFile kept(target + QStringLiteral("OrderDetails.SQL"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), old);
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("Orders.SQL")));
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("Customers.SQL")));
}
