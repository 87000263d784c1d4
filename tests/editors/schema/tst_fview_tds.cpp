#include "editors/demoservertest.h"
#include "editors/refusedcompile.h"

#include "connection/fddlexec.h"
#include "connection/fobject.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "editors/fobjecteditor.h"
#include "editors/schema/fview.h"

#include <QPushButton>
#include <QTimer>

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
    // The log of a run that got to its end closes once the run is over.
    auto *timer = new QTimer(main.get());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (TfrmDDLExec *log = TfrmDDLExec::Current(); log && log->EndProc())
            log->btnCancel->click();
    });
    timer->start();

    server.clearLog();
    w->Compile();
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
    timer->stop();
    const QStringList manual = CompileCommitted(server, form, TSession::ManualCommit, [&] { w->Compile(); });
    EXPECT_EQ(manual, QStringList()) << manual.join("\n---\n").toStdString();

    timer->stop();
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
    if (TfrmDDLExec *log = TfrmDDLExec::Current())
        delete log;
}

// The drop takes the permissions on the view's columns too, and those of
// codes of any name: the re-creation from the source tab gives each back
// inside its transaction, before the COMMIT.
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
    EXPECT_EQ(NotCommitted(server.statementFates()), QStringList());
    w->SetModified(false);
    EditorServices() = saved;
    zkOption = savedOption;
    if (TfrmDDLExec *log = TfrmDDLExec::Current())
        delete log;
}
