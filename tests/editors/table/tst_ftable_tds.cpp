#include "editors/demoservertest.h"

#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zksub_dialogs.h"
#include "editors/fobjecteditor.h"
#include "editors/table/ftable.h"
#include "connection/fddlexec.h"
#include "core/zkoption.h"

#include <gtest/gtest.h>

// A demo table through the real driver against the test server: the
// statements arrive in their order, the use line as a batch of its own.
using TableEditorServerTest = DemoServerEditorTest;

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
// the log closed by itself, no batch failed.
TEST_F(TableEditorServerTest, DemoTableRebuildDropsTheBackupAfterTheLog)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    // The index and trigger scripts of the post-script come from their editors.
    RegisterTableEditorWindows();
    const TzkOption savedOption = zkOption;
    zkOption.ShowDDL = false;
    zkOption.CloseDDL = true;
    zkOption.BackupData = true;
    TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Orders", omDefine, 0);
    w->grdColumn->SetRow(2);
    w->actColDownExecute();
    server.clearLog();
    const TEditorServices savedServices = EditorServices();
    QStringList messages;
    EditorServices().Message = [&](const QString &text, int) {
        messages << text;
        return IDOK;
    };
    try {
        w->Compile();
    } catch (const EAbort &) {
        ADD_FAILURE() << "stopped: " << messages.join("\n").toStdString()
                      << (TfrmDDLExec::Current() ? TfrmDDLExec::Current()->LogLines().join("\n").toStdString()
                                                 : std::string());
    }
    EditorServices() = savedServices;
    zkOption = savedOption;
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    QStringList steps;
    for (const QString &s : server.statements()) {
        const QString t = s.trimmed();
        for (const char *p :
             {"SET XACT_ABORT ON", "BEGIN TRANSACTION", "SELECT * INTO [dbo].[Orders_",
              "ALTER TABLE [dbo].[OrderDetails] DROP CONSTRAINT [FK_OrderDetails_Orders]", "DROP TABLE [dbo].[Orders]",
              "CREATE TABLE [dbo].[Orders]", "SET IDENTITY_INSERT [dbo].[Orders] ON", "INSERT INTO [dbo].[Orders]",
              "CREATE TRIGGER [dbo].[TR_Orders_Audit]",
              "ALTER TABLE [dbo].[OrderDetails] WITH CHECK ADD CONSTRAINT [FK_OrderDetails_Orders]",
              "    ON DELETE CASCADE", "COMMIT TRANSACTION", "SET XACT_ABORT OFF", "DROP TABLE [dbo].[Orders_"})
            if (t.startsWith(QLatin1String(p)) || t.contains(QLatin1String("\n") + QLatin1String(p)))
                steps << QLatin1String(p);
    }
    // One transaction; the key of OrderDetails goes before the drop and
    // comes back, cascading as before, once the rows are back.
    EXPECT_EQ(steps, (QStringList{"SET XACT_ABORT ON", "BEGIN TRANSACTION", "SELECT * INTO [dbo].[Orders_",
                                  "ALTER TABLE [dbo].[OrderDetails] DROP CONSTRAINT [FK_OrderDetails_Orders]",
                                  "DROP TABLE [dbo].[Orders]", "CREATE TABLE [dbo].[Orders]",
                                  "SET IDENTITY_INSERT [dbo].[Orders] ON", "INSERT INTO [dbo].[Orders]",
                                  "CREATE TRIGGER [dbo].[TR_Orders_Audit]",
                                  "ALTER TABLE [dbo].[OrderDetails] WITH CHECK ADD CONSTRAINT [FK_OrderDetails_Orders]",
                                  "    ON DELETE CASCADE", "COMMIT TRANSACTION", "SET XACT_ABORT OFF",
                                  "DROP TABLE [dbo].[Orders_"}))
        << server.statements().join("\n---\n").toStdString();
    EXPECT_EQ(TfrmDDLExec::ErrorCount(), 0);
    EXPECT_EQ(w->grdColumn->Cols(tgName).mid(1),
              (QStringList{"OrderID", "CustomerID", "OrderDate", "Amount", "Note", ""}));
}

// 主キー ticked on a nullable column of 人事DB's 社員, through the real driver
// and the real execution window: the server refuses the ALTER COLUMN (the
// column holds NULLs) and the run stops there. The change is one
// transaction: it is rolled back, so the key dropped before it is back, and
// the editor reads the table again.
TEST_F(TableEditorServerTest, RefusedKeyChangeRollsBackAndReloads)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule regex: ALTER COLUMN\\s+\\[?入社日\n"
                                                    "  error: 515, 2, 16, 1, Cannot insert the value NULL into "
                                                    "column '入社日', table '人事DB.dbo.社員'; column does not allow "
                                                    "nulls. UPDATE fails.\n"),
                                     QStringLiteral("refusal"), &error))
        << error.toStdString();
    const TzkOption savedOption = zkOption;
    zkOption.ShowDDL = false;
    TfrmTable *w = TfrmTable::Open(form, QStringLiteral("人事DB"), "dbo", QStringLiteral("社員"), omDefine, 0);
    const int row = int(w->grdColumn->Cols(tgName).indexOf(QStringLiteral("入社日")));
    ASSERT_GT(row, 0);
    w->grdColumn->SetChecked(tgPrimary, row, true);
    ASSERT_TRUE(w->Modified());
    ASSERT_FALSE(w->NeedRecreate());
    // Another window moves the session meanwhile.
    form->ExecuteSQL(QStringLiteral("use [SalesDB]"));
    server.clearLog();
    EXPECT_THROW(w->Compile(), EAbort);
    // The log stays open at the failure.
    ASSERT_TRUE(TfrmDDLExec::Current());
    EXPECT_TRUE(TfrmDDLExec::Current()->LogLines().join("\n").contains("Cannot insert the value NULL"))
        << TfrmDDLExec::Current()->LogLines().join("\n").toStdString();
    delete TfrmDDLExec::Current();
    processEvents();
    zkOption = savedOption;

    QStringList steps;
    qsizetype rolledBack = -1;
    qsizetype reread = -1;
    const QStringList sent = server.statements();
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const QString t = sent.at(i).trimmed();
        if (t == QLatin1String("SET XACT_ABORT ON") || t == QLatin1String("BEGIN TRANSACTION")
            || t == QLatin1String("ROLLBACK TRANSACTION") || t == QLatin1String("SET XACT_ABORT OFF")
            || t == QLatin1String("COMMIT TRANSACTION"))
            steps << t;
        else if (t.contains(QLatin1String("DROP CONSTRAINT")) && t.contains(QStringLiteral("PK_社員"))) {
            steps << QStringLiteral("DROP CONSTRAINT PK_社員");
            // In the table's database, whatever the session was in.
            EXPECT_EQ(sent.value(i - 1).trimmed(), QStringLiteral("use [人事DB]"));
        } else if (t.contains(QLatin1String("ALTER COLUMN")))
            steps << QStringLiteral("ALTER COLUMN");
        else if (t.contains(QLatin1String("ADD CONSTRAINT")))
            steps << QStringLiteral("ADD CONSTRAINT");
        if (t == QLatin1String("ROLLBACK TRANSACTION"))
            rolledBack = i;
        if (rolledBack >= 0 && reread < 0 && t.contains(QLatin1String("select cols.COLUMN_NAME")))
            reread = i;
    }
    EXPECT_EQ(steps, (QStringList{"SET XACT_ABORT ON", "BEGIN TRANSACTION", "DROP CONSTRAINT PK_社員", "ALTER COLUMN",
                                  "ROLLBACK TRANSACTION", "SET XACT_ABORT OFF"}))
        << sent.join("\n---\n").toStdString();
    EXPECT_GT(reread, rolledBack);
    // The window shows the table as the server has it: the key as it was.
    EXPECT_FALSE(w->Modified());
    EXPECT_FALSE(w->grdColumn->Checked(tgPrimary, row));
    TzkTreeNode *constraints = w->lstConst->TopItem(0);
    ASSERT_EQ(constraints->Count(), 1);
    EXPECT_EQ(constraints->Item(0)->Text(), QStringLiteral("PK_社員"));
    const ConstEntry *key = w->EntryOf(constraints->Item(0));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->State, QStringLiteral("ENABLED"));
}
