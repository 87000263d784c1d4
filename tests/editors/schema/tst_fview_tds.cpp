#include "editors/demoservertest.h"
#include "editors/refusedcompile.h"

#include "connection/fddlexec.h"
#include "connection/fobject.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "editors/fobjecteditor.h"
#include "editors/schema/fview.h"
#include "editors/table/ftable.h"
#include "support/runwindow/runwindowuser.h"

#include <QPushButton>

#include <gtest/gtest.h>

// The demo view through the real driver against the test server.
using ViewEditorServerTest = DemoServerEditorTest;

// A changed column comment reaches the server as one extended-property
// statement, after the use line of the view's database; no DROP.
TEST_F(ViewEditorServerTest, CommentChangeArrivesAsOneStatement)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    TfrmView *w = TfrmView::Open(form, "SalesDB", "dbo", "vw_OrderSummary", omDefine, 0);
    ASSERT_EQ(w->grdColumn->Cells(vgName, 4), QStringLiteral("TotalAmount"));
    w->grdColumn->SetCells(vgComment, 4, QStringLiteral("税込合計"));
    w->grdColumnSetEditText(vgComment, 4, QStringLiteral("税込合計"));
    const TEditorServices saved = EditorServices();
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };
    EditorServices().Execute = [](TfrmObject *owner, const QStringList &sql) { owner->ExecuteSQL(sql, false); };
    EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    EditorServices().SaveAfter = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    server.clearLog();
    w->Compile();
    EditorServices() = saved;
    QStringList changes;
    for (const QString &s : server.statements())
        if (s.contains(QLatin1String("extendedproperty")) || s.contains(QLatin1String("DROP"), Qt::CaseInsensitive))
            changes << s.trimmed();
    EXPECT_EQ(changes, QStringList{"EXEC sp_addextendedproperty N'MS_Description', N'税込合計' , N'schema', N'dbo', "
                                   "N'view', N'vw_OrderSummary', N'column', N'TotalAmount'"})
        << server.statements().join("\n---\n").toStdString();
    EXPECT_FALSE(w->Modified());
}

// Comments changed on the definition tab are one change: when the server
// refuses one of them, the ones before it are rolled back with it and
// nothing after it is sent, whatever the user does in the run window; the
// editor says so and keeps what the user typed.
TEST_F(ViewEditorServerTest, ARefusedCommentRollsBackTheWholeChange)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    TfrmView *w = TfrmView::Open(form, "SalesDB", "dbo", "vw_OrderSummary", omDefine, 0);
    ASSERT_TRUE(server.loadRulesText(
        "rule regex: (?i)^\\s*EXEC sp_addextendedproperty N'MS_Description', N'税込合計'\n"
        "  error: 15135, 1, 16, 1, Object is invalid. Extended properties are not permitted on 'dbo.vw_OrderSummary'.\n"));
    for (const TRefusal refusal : kRefusals) {
        SCOPED_TRACE(RefusalName(refusal));
        w->txtComment->setText(QStringLiteral("受注の集計"));
        w->grdColumn->SetCells(vgComment, 3, QStringLiteral("受注日"));
        w->grdColumnSetEditText(vgComment, 3, QStringLiteral("受注日"));
        w->grdColumn->SetCells(vgComment, 4, QStringLiteral("税込合計"));
        w->grdColumnSetEditText(vgComment, 4, QStringLiteral("税込合計"));
        const TRefusedCompile r =
            CompileRefused(server, form, refusal, QStringLiteral("N'税込合計'"), [&] { w->Compile(); });
        ExpectRolledBackAlone(r, refusal, QStringLiteral("Extended properties are not permitted"));
        EXPECT_EQ(w->txtComment->text(), QStringLiteral("受注の集計"));
        EXPECT_EQ(w->grdColumn->Cells(vgComment, 4), QStringLiteral("税込合計"));
        EXPECT_TRUE(w->Modified());
    }
    // Taken now: every comment is kept, also in manual-commit mode.
    ASSERT_TRUE(server.loadRulesText("rule regex: (?i)^\\s*EXEC sp_addextendedproperty N'MS_Description', N'税込合計'\n"
                                     "  rowcount: 0\n"));
    for (const TSession session : kSessions) {
        SCOPED_TRACE(std::string("went through, ") + SessionName(session));
        w->txtComment->setText(QStringLiteral("受注の集計 ") + SessionName(session));
        w->grdColumn->SetCells(vgComment, 4, QStringLiteral("税込合計"));
        w->grdColumnSetEditText(vgComment, 4, QStringLiteral("税込合計"));
        const QStringList notCommitted = CompileCommitted(server, form, session, [&] { w->Compile(); });
        EXPECT_EQ(notCommitted, QStringList()) << notCommitted.join("\n---\n").toStdString();
    }
}

namespace {

// The batches of a re-creation, in the order the server received them.
QStringList Recreation(const QStringList &statements)
{
    QStringList out;
    for (const QString &s : statements) {
        const QString t = s.trimmed();
        for (const char *p : {"SET XACT_ABORT", "BEGIN TRANSACTION", "IF EXISTS", "CREATE VIEW", "GRANT ", "DENY ",
                              "COMMIT TRANSACTION", "select @@trancount", "ROLLBACK TRANSACTION"})
            if (t.startsWith(QLatin1String(p)))
                out << t.section(QLatin1Char('\n'), -1).trimmed();
    }
    return out;
}

} // namespace

// A view re-created from its source tab through the real execution window:
// drop, CREATE and the permissions it had, in one transaction. When the
// CREATE fails, what the transaction holds is rolled back, nothing after it
// is sent (no permission), whatever the user does in the run window, and
// the view reads as it was.
TEST_F(ViewEditorServerTest, RecreationGivesThePermissionsBackOrChangesNothing)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    const TzkOption savedOption = zkOption;
    zkOption.CloseDDL = false;
    zkOption.AutoTran = false;
    const TEditorServices saved = EditorServices();
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };
    EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    EditorServices().SaveAfter = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    TfrmView *w = TfrmView::Open(form, "SalesDB", "sales", "vw_StaffSales", omSource, 0);
    const QStringList source = w->SourceLines();
    server.clearLog();
    {
        TRunWindowUser user;
        w->Compile();
    }
    EXPECT_EQ(
        Recreation(server.statements()),
        (QStringList{"SET XACT_ABORT ON", "BEGIN TRANSACTION", "DROP VIEW [sales].[vw_StaffSales]",
                     "CREATE VIEW sales.vw_StaffSales AS SELECT s.StaffName, SUM(o.TotalAmount) AS Amount FROM "
                     "dbo.Orders AS o JOIN dbo.Staff AS s ON s.StaffID = o.StaffID GROUP BY s.StaffName",
                     "GRANT SELECT ON [sales].[vw_StaffSales] TO [sales_role] WITH GRANT OPTION",
                     "GRANT SELECT ON [sales].[vw_StaffSales] TO [sato]",
                     "DENY SELECT ON [sales].[vw_StaffSales] TO [suzuki]", "COMMIT TRANSACTION", "SET XACT_ABORT OFF"}))
        << server.statements().join("\n---\n").toStdString();
    EXPECT_EQ(NotCommitted(server.statementFates()), QStringList());
    // In manual-commit mode the server keeps it all the same.
    const QStringList manual = CompileCommitted(server, form, TSession::ManualCommit, [&] { w->Compile(); });
    EXPECT_EQ(manual, QStringList()) << manual.join("\n---\n").toStdString();

    ASSERT_TRUE(server.loadRulesText("rule regex: (?i)^\\s*CREATE VIEW sales\\.vw_StaffSales \n"
                                     "  error: 208, 1, 16, 1, Invalid object name 'dbo.Staff'.\n"));
    for (const TRefusal refusal : kRefusals) {
        SCOPED_TRACE(RefusalName(refusal));
        const TRefusedCompile r = CompileRefused(
            server, form, refusal, QStringLiteral("CREATE VIEW sales.vw_StaffSales"), [&] { w->Compile(); });
        ExpectRolledBackAlone(r, refusal, QStringLiteral("Invalid object name 'dbo.Staff'."));
    }
    w->pagObjectChange();
    EXPECT_EQ(w->SourceLines(), source);
    EditorServices() = saved;
    zkOption = savedOption;
    CloseRunWindow();
}

// The drop takes the permissions on the view's columns too, and those of
// codes of any name: the re-creation from the source tab gives each back
// inside its transaction, before the COMMIT, a column's only where the view
// the text creates has that column.
TEST_F(ViewEditorServerTest, RecreationGivesTheColumnPermissionsBack)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    QString error;
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral(
            "rule contains: FROM sys.database_permissions dp INNER JOIN sys.database_principals gr\n"
            "  params: @P1 = N'sales', @P2 = N'vw_StaffSales'$\n"
            "  result: grantee nvarchar(128), permission_name nvarchar(128), state char(1), column_name nvarchar(128)\n"
            "  row: N'sato', N'SELECT', 'G', NULL\n"
            "  row: N'x]y''', N'UNMASK', 'W', N'StaffName'\n"
            "  row: N'clerk', N'SELECT', 'D', N'Amount'\n"),
        QStringLiteral("kept"), &error))
        << error.toStdString();
    const TzkOption savedOption = zkOption;
    zkOption.CloseDDL = true;
    zkOption.ShowDDL = false;
    zkOption.AutoTran = false;
    const TEditorServices saved = EditorServices();
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };
    EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    EditorServices().SaveAfter = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    TfrmView *w = TfrmView::Open(form, "SalesDB", "sales", "vw_StaffSales", omSource, 0);
    server.clearLog();
    w->Compile();
    const QStringList steps = Recreation(server.statements());
    const QStringList grants{"GRANT SELECT ON [sales].[vw_StaffSales] TO [sato]",
                             "GRANT UNMASK ON [sales].[vw_StaffSales] ([StaffName]) TO [x]]y'] WITH GRANT OPTION",
                             "DENY SELECT ON [sales].[vw_StaffSales] ([Amount]) TO [clerk]"};
    const qsizetype create = steps.indexOf(QRegularExpression(QStringLiteral("CREATE VIEW .*")));
    ASSERT_GE(create, 0) << server.statements().join("\n---\n").toStdString();
    EXPECT_EQ(steps.mid(create + 1, 4), grants + QStringList{"COMMIT TRANSACTION"})
        << server.statements().join("\n---\n").toStdString();
    // The text may leave a column out: a column's permission goes only where
    // the view has the column; the view's own is never guarded.
    const auto sentAs = [&](const QString &grant) {
        for (const QString &s : server.statements())
            if (s.trimmed().endsWith(grant))
                return s.trimmed();
        return QString();
    };
    EXPECT_EQ(sentAs(grants.at(0)), grants.at(0));
    EXPECT_EQ(sentAs(grants.at(2)),
              QStringLiteral("IF EXISTS (SELECT * FROM sys.columns WHERE object_id = "
                             "OBJECT_ID(N'[sales].[vw_StaffSales]') AND name = N'Amount')\r\n    ")
                  + grants.at(2));
    EXPECT_EQ(NotCommitted(server.statementFates()), QStringList());
    w->SetModified(false);
    EditorServices() = saved;
    zkOption = savedOption;
    CloseRunWindow();
}

// The drop takes an indexed view's indexes and its triggers, with their
// extended properties: the re-creation from the source tab gives them back
// inside its transaction, the clustered index before the triggers, each
// property under the view (a trigger's under VIEW, not TABLE), only where
// its index or trigger is there. A trigger whose text cannot be read stops
// the re-creation before anything but reads is sent, named. (The demo
// trigger's source stands in for the view's trigger.)
TEST_F(ViewEditorServerTest, RecreationGivesBackItsIndexesAndTriggersOrStops)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    RegisterTableEditorWindows();
    QString error;
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral(
            "rule regex: ^\\s*select a\\.name index_name from sys\\.indexes a\n"
            "  params: @P1 = N'dbo', @P2 = N'vw_OrderSummary'$\n"
            "  result: index_name nvarchar(128)\n"
            "  row: N'CIX_OrderSummary'\n"
            "rule regex: ^\\s*select db_name\\(\\), object_name\\(a\\.object_id\\) .* from sys\\.indexes a\n"
            "  params: @P1 = N'CIX_OrderSummary', @P2 = N'dbo'$\n"
            "  result: db nvarchar(128), tbl nvarchar(128), type tinyint, is_unique bit, is_disabled bit, fill_factor "
            "tinyint, is_primary_key bit, is_unique_constraint bit, filter_definition nvarchar(max)\n"
            "  row: N'SalesDB', N'vw_OrderSummary', 1, 1, 0, 0, 0, 0, NULL\n"
            "rule regex: ^\\s*select b\\.name, a\\.is_descending_key from sys\\.index_columns a\n"
            "  params: @P1 = N'dbo', @P2 = N'vw_OrderSummary', @P3 = N'CIX_OrderSummary'$\n"
            "  result: name nvarchar(128), is_descending_key bit\n"
            "  row: N'OrderID', 0\n"
            "rule regex: ^\\s*select a\\.name trigger_name, (schema|user)_name\\(a\\.uid\\) owner_name from sysobjects a\n"
            "  params: @P1 = N'dbo', @P2 = N'vw_OrderSummary'$\n"
            "  result: trigger_name nvarchar(128), owner_name nvarchar(128)\n"
            "  row: N'TR_Orders_Audit', N'dbo'\n"
            "rule contains: FROM sys.extended_properties ep INNER JOIN sys.objects o\n"
            "  params: @P1 = N'dbo', @P2 = N'vw_OrderSummary'$\n"
            "  result: name nvarchar(128), value nvarchar(max), type char(2), parent nvarchar(128), minor_type "
            "nvarchar(9), minor_name nvarchar(128), object_name nvarchar(128), parent_type char(2), own int\n"
            "  row: N'用途', N'受注番号順', 'V ', NULL, N'INDEX', N'CIX_OrderSummary', N'vw_OrderSummary', NULL, 1\n"
            "  row: N'MS_Description', N'集計への登録', 'TR', N'vw_OrderSummary', NULL, NULL, N'TR_Orders_Audit', "
            "'V ', 0\n"
            "rule regex: ^\\s*CREATE (UNIQUE )?CLUSTERED INDEX \n"
            "  rowcount: 0\n"),
        QStringLiteral("indexed view"), &error))
        << error.toStdString();
    const TzkOption savedOption = zkOption;
    zkOption.CloseDDL = true;
    zkOption.ShowDDL = false;
    zkOption.AutoTran = false;
    const TEditorServices saved = EditorServices();
    EditorServices().Message = [](const QString &, int) { return IDYES; };
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };
    EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    EditorServices().SaveAfter = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    TfrmView *w = TfrmView::Open(form, "SalesDB", "dbo", "vw_OrderSummary", omSource, 0);
    server.clearLog();
    w->Compile();
    QStringList firstLines;
    for (const QString &s : server.statements()) {
        const QString t = s.trimmed().remove(QRegularExpression(QStringLiteral("(?i)^use \\[[^]]+\\]\\s*")));
        if (!t.isEmpty() && !t.startsWith(QLatin1String("select"), Qt::CaseInsensitive)
            && !t.startsWith(QLatin1String("SET "), Qt::CaseInsensitive))
            firstLines << t.section(QLatin1Char('\n'), 0, 0).trimmed();
    }
    // After the text (its comments included).
    const qsizetype index = firstLines.indexOf(QStringLiteral("CREATE UNIQUE CLUSTERED INDEX [CIX_OrderSummary]"));
    ASSERT_GT(index, firstLines.indexOf(QRegularExpression(QStringLiteral("^CREATE VIEW .*"))))
        << server.statements().join("\n---\n").toStdString();
    EXPECT_EQ(firstLines.mid(index),
              (QStringList{
                  "CREATE UNIQUE CLUSTERED INDEX [CIX_OrderSummary]", "CREATE TRIGGER [dbo].[TR_Orders_Audit]",
                  "IF EXISTS (SELECT * FROM sys.indexes WHERE object_id = OBJECT_ID(N'[dbo].[vw_OrderSummary]') AND "
                  "name = N'CIX_OrderSummary') AND NOT EXISTS (SELECT * FROM ::fn_listextendedproperty(N'用途', "
                  "N'SCHEMA', N'dbo', N'VIEW', N'vw_OrderSummary', N'INDEX', N'CIX_OrderSummary'))",
                  "IF EXISTS (SELECT * FROM sys.objects WHERE parent_object_id = OBJECT_ID(N'[dbo].[vw_OrderSummary]') "
                  "AND name = N'TR_Orders_Audit') AND NOT EXISTS (SELECT * FROM ::fn_listextendedproperty("
                  "N'MS_Description', N'SCHEMA', N'dbo', N'VIEW', N'vw_OrderSummary', N'TRIGGER', N'TR_Orders_Audit'))",
                  "COMMIT TRANSACTION"}))
        << server.statements().join("\n---\n").toStdString();
    EXPECT_EQ(NotCommitted(server.statementFates()), QStringList());

    // The trigger's text is not given: nothing but reads.
    ASSERT_TRUE(
        server.loadRulesText(QStringLiteral("rule regex: ^\\s*select datalength\\(text\\) / 2 from syscomments\n"
                                            "  params: @P2 = N'TR_Orders_Audit', @P3 = 1$\n"
                                            "  result: c int\n"
                                            "  row: NULL\n"),
                             QStringLiteral("encrypted"), &error))
        << error.toStdString();
    w->pagObjectChange();
    server.clearLog();
    QString told;
    try {
        w->Compile();
    } catch (const Exception &e) {
        told = e.message();
    }
    EXPECT_TRUE(told.startsWith(
        QStringLiteral("次のものを読み込めなかったため、オブジェクトの再作成を中止しました。何も実行していません。")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("トリガー [TR_Orders_Audit]: 定義を読み込めませんでした")))
        << told.toStdString();
    for (const QString &s : server.statements()) {
        const QString t = s.trimmed().remove(QRegularExpression(QStringLiteral("(?i)^use \\[[^]]+\\]\\s*")));
        EXPECT_TRUE(t.isEmpty() || t.startsWith(QLatin1String("select"), Qt::CaseInsensitive)) << t.toStdString();
    }
    w->SetModified(false);
    EditorServices() = saved;
    zkOption = savedOption;
    CloseRunWindow();
}
