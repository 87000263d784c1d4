#include "editors/demoservertest.h"

#include "connection/fobject.h"
#include "controls/zkgrid.h"
#include "editors/fobjecteditor.h"
#include "editors/schema/fview.h"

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
