/*
 * Opens a table window in grant mode against a server object that answers from a rules file, ticks
 * a privilege for one grantee and checks the statement that arrives. The fixture saves the global
 * editor services and options when it is built and puts them back after the test, because the body
 * changes both.
 */
#include "connection/testhelpers.h"

#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkoption.h"
#include "editors/rgrant.h"
#include "editors/table/ftable.h"
#include "tds/tdsserver.h"

#include <gtest/gtest.h>

// The privilege tab of a demo table through the real driver against the
// test server: the grantees are read and a GRANT reaches the server.
class GrantFrameServerTest : public ShownMainWindowTest
{
protected:
    // The globals go back first. The window is then destroyed while the server member still
    // exists, since fixture members die only after TearDown.
    void TearDown() override
    {
        EditorServices() = saved;
        zkOption = options;
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    TdsServer server;
    TEditorServices saved = EditorServices();
    TzkOption options = zkOption;
};

TEST_F(GrantFrameServerTest, GrantSelectOnCustomers)
{
    QString error;
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
    ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
    // The statement is compared case-sensitively below, so this option is fixed instead of
    // inherited.
    zkOption.UseLowerName = false;
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };
    // The database line is one item with its own "go": run line by line.
    EditorServices().Execute = [](TfrmObject *owner, const QStringList &sql) {
        owner->ExecuteSQL(sql.join(QStringLiteral("\r\n")).split(QStringLiteral("\r\n")), false);
    };
    EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    EditorServices().SaveAfter = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    EditorServices().Message = [](const QString &, int) { return IDOK; };

    TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Customers", omGrant, 0);
    TfraGrant *f = w->fraGrant;
    QStringList names;
    for (int i = 0; i < f->lstGrant->ItemCount(); ++i)
        names << f->lstGrant->Item(i).Caption;
    // Fatal, because the next checks index items 0 and 1.
    ASSERT_EQ(names, (QStringList{"sales_role", "sato", "suzuki"}));
    EXPECT_EQ(f->lstGrant->Item(0).ImageIndex, 68);
    EXPECT_EQ(f->lstGrant->Item(1).ImageIndex, 2);

    // The grantee is selected before the box is ticked, so the tick counts for suzuki. SetChecked
    // gets the privilege's index plus one: the first name in the list is at 1.
    f->lstGrant->SetSelected(names.indexOf("suzuki"), true);
    f->grdGrant->SetChecked(1, int(f->Privileges().Names.indexOf("SELECT")) + 1, true);
    // Cleared so that the log holds what Compile sends, not the reads made on opening.
    server.clearLog();
    w->Compile();
    EXPECT_TRUE(server.statements().join("\n").contains("GRANT SELECT ON dbo.Customers TO suzuki"))
        << server.statements().join("\n---\n").toStdString();
    EXPECT_FALSE(w->Modified());
}
