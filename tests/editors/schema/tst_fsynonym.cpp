/*
 * Checks synonyms at two levels. Plain functions that split a stored target and write its FOR
 * clause run first, without a window; the editor window and its script generator follow, on a
 * sample catalogue. The window tests set controls directly, then compare what the fixture
 * recorded: the messages shown, the script previewed and the sequence of compile steps. The
 * records of messages and steps are cleared before a later action that has to be judged alone.
 */
#include "editors/editortest.h"

#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "editors/schema/fseq.h"
#include "editors/schema/fsynonym.h"
#include "editors/schema/fview.h"
#include "core/zksub_workspace.h"
#include "sqleditor/zkmemo.h"

#include <gtest/gtest.h>

// --- Texts without a window ------------------------------------------------------------

TEST(SynonymTargetTest, SplitKeepsQuotedDots)
{
    struct Case
    {
        QString stored;
        QStringList parts;
    };
    // A dot separates parts only outside brackets and double quotes. Inside brackets a doubled
    // closing bracket stands for one: in [a]]b].[c] the first pair is part of the name and the
    // next one ends it, giving a]b and c.
    const Case cases[] = {
        {"[dbo].[a.b]", {"dbo", "a.b"}},
        {"[dbo].[Order Details]", {"dbo", "Order Details"}},
        {"[db2].[dbo].[X]", {"db2", "dbo", "X"}},
        {"[LNK].[SalesDB].[dbo].[Orders]", {"LNK", "SalesDB", "dbo", "Orders"}},
        {"[a]]b].[c]", {"a]b", "c"}},
        {"\"x.y\".z", {"x.y", "z"}},
        {"dbo.T", {"dbo", "T"}},
        {"T", {"T"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitSynonymTarget(c.stored), c.parts) << c.stored.toStdString();
}

TEST(SynonymTargetTest, PartsAndTheForClause)
{
    // The option is shared by the whole program, so the value that the expected spellings rely on
    // is set here rather than inherited from an earlier test.
    zkOption.UseLowerName = false;
    struct Case
    {
        QString stored;
        QString server, database, schema, name;
        QString forClause; // for a synonym in SalesDB
    };
    // Missing parts are filled in: X alone becomes dbo.X in SalesDB, while the server stays empty.
    // The clause leaves out the synonym's own database, compared without regard to case, so
    // salesdb is dropped although Database keeps its stored spelling. With a server, all four
    // parts are written, even when the database is the same.
    const Case cases[] = {
        {"[dbo].[a.b]", "", "SalesDB", "dbo", "a.b", "dbo.[a.b]"},
        {"[dbo].[Order Details]", "", "SalesDB", "dbo", "Order Details", "dbo.[Order Details]"},
        {"[db2].[dbo].[X]", "", "db2", "dbo", "X", "db2.dbo.X"},
        {"[salesdb].[dbo].[X]", "", "salesdb", "dbo", "X", "dbo.X"},
        {"[LNK].[SalesDB].[dbo].[Orders]", "LNK", "SalesDB", "dbo", "Orders", "LNK.SalesDB.dbo.Orders"},
        {"X", "", "SalesDB", "dbo", "X", "dbo.X"},
    };
    for (const Case &c : cases) {
        // The database passed here is the one the synonym lives in. It supplies a missing target
        // database, and further down it decides whether the clause has to name one.
        const TSynonymTarget t = SynonymTargetOf(c.stored, QStringLiteral("SalesDB"));
        EXPECT_EQ(t.Server, c.server) << c.stored.toStdString();
        EXPECT_EQ(t.Database, c.database) << c.stored.toStdString();
        EXPECT_EQ(t.Schema, c.schema) << c.stored.toStdString();
        EXPECT_EQ(t.Name, c.name) << c.stored.toStdString();
        EXPECT_EQ(SynonymForTarget(t, QStringLiteral("SalesDB")), c.forClause) << c.stored.toStdString();
    }
}

// --- The window on the sample catalogue ----------------------------------------------

class SynonymEditorTest : public EditorCatalogueTest
{
protected:
    // The editors are registered before a test body runs, because synScript looks up the generator
    // by class name and calls it at once.
    void SetUp() override
    {
        EditorCatalogueTest::SetUp();
        zkOption.UseLowerName = false;
        RegisterSynonymEditorWindows();
        RegisterSeqEditorWindows();
        form = logonAs("V13");
    }
    // The four empty arguments are the preset target (database, schema, name, type) that
    // PresetTargetCompilesAtOnce fills in. Pending events run before the window is returned, so
    // the controls can be read straight away. An EAbort from Open goes through to the caller.
    TfrmSynonym *open(const QString &name, TOpenMode mode = omDefine)
    {
        TfrmSynonym *w = TfrmSynonym::Open(form, "SalesDB", "dbo", name, mode, {}, {}, {}, {});
        processEvents();
        return w;
    }
    // Collects the generated script in memory. An empty result means that the generator wrote
    // nothing, which is how an unknown name is recognised.
    QString synScript(const QString &name, bool drop, int databaseOption = 0, int ownerOption = 0)
    {
        TScriptRequest request;
        request.ObjectType = 60;
        request.Database = QStringLiteral("SalesDB");
        request.Schema = QStringLiteral("dbo");
        request.ObjectName = name;
        TScriptOption options;
        options.Drop = drop;
        options.Database = databaseOption;
        options.Owner = ownerOption;
        TMemoryScriptSink sink;
        FindScriptGenerator(QStringLiteral("TfrmSynonym"))(form, request, options, sink);
        return sink.Text;
    }

    TfrmObject *form = nullptr;
};

TEST_F(SynonymEditorTest, ShowsTheTargetAndItsType)
{
    TfrmSynonym *w = open("SN1");
    EXPECT_EQ(w->cmbDatabaseList->Text(), QStringLiteral("db2"));
    EXPECT_EQ(w->cmbTableOwner->Text(), QStringLiteral("dbo"));
    EXPECT_EQ(w->cmbTableName->Text(), QStringLiteral("X"));
    EXPECT_EQ(w->cmbType->Text(), QStringLiteral("TABLE"));
    // Filling the controls from the catalogue must not count as an edit.
    EXPECT_FALSE(w->Modified());
    EXPECT_FALSE(w->pnlName->isEnabled());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("SYNONYM - SalesDB.") + form->GetConnectInfo("dbo", "SN1", true));

    // A database the server does not list: no type is asked for.
    TfrmSynonym *other = open("SN5");
    EXPECT_EQ(other->cmbDatabaseList->Text(), QStringLiteral("nolist"));
    EXPECT_EQ(other->cmbType->Text(), QString());

    // SN2 stores no database, so the list shows the synonym's own.
    TfrmSynonym *blank = open("SN2");
    EXPECT_EQ(blank->cmbTableOwner->Text(), QStringLiteral("dbo"));
    EXPECT_EQ(blank->cmbTableName->Text(), QStringLiteral("Order Details"));
    EXPECT_EQ(blank->cmbDatabaseList->Text(), QStringLiteral("SalesDB"));

    EXPECT_THROW(open("NOSUCH"), EAbort);
    // The list holds exactly one message, so the three successful opens above must have been
    // silent too.
    EXPECT_EQ(messages, QStringList{"オブジェクトが見つからないか、参照できませんでした。"});
}

TEST_F(SynonymEditorTest, ScriptsKeepTheTarget)
{
    const QString go = QStringLiteral("go\r\n");
    EXPECT_EQ(synScript("SN1", false),
              QStringLiteral("use [SalesDB]\r\ngo\r\nCREATE SYNONYM dbo.SN1\r\nFOR db2.dbo.X\r\n") + go);
    // The default options (no database line, no own schema) shape the
    // synonym's name, never its target.
    TScriptOption defaults;
    // Counted from the end: the text closes with a line break, so piece -1 is empty, -2 is go and
    // -3 is the FOR line.
    EXPECT_EQ(synScript("SN1", false, defaults.Database, defaults.Owner).section(QStringLiteral("\r\n"), -3, -3),
              QStringLiteral("FOR db2.dbo.X"));
    EXPECT_EQ(synScript("SN2", false),
              QStringLiteral("use [SalesDB]\r\ngo\r\nCREATE SYNONYM dbo.SN2\r\nFOR dbo.[Order Details]\r\n") + go);
    EXPECT_EQ(synScript("SN3", false),
              QStringLiteral("use [SalesDB]\r\ngo\r\nCREATE SYNONYM dbo.SN3\r\nFOR LNK.SalesDB.dbo.Orders\r\n") + go);
    // Without the brackets, dbo.a.b would mean object b in schema a of database dbo.
    EXPECT_EQ(synScript("SN4", false),
              QStringLiteral("use [SalesDB]\r\ngo\r\nCREATE SYNONYM dbo.SN4\r\nFOR dbo.[a.b]\r\n") + go);
    EXPECT_TRUE(synScript("SN4", true).contains(QLatin1String("SYNONYM")));
    EXPECT_EQ(synScript("NOSUCH", false), QString());
}

TEST_F(SynonymEditorTest, CompileChecksAndTheirFocus)
{
    TfrmSynonym *w = open("");
    // Qt reports focus only for a widget in the active window, so the window has to be shown
    // before hasFocus can be true.
    w->show();
    processEvents();
    struct Case
    {
        const char *what;
        std::function<void()> setUp;
        QString message;
        // A pointer to a member, applied to w in the loop, lets a row name the control that should
        // receive the focus.
        TzkComboBox *TfrmSynonym::*focus;
    };
    // The rows build on each other and cannot be reordered: each one fills the field whose absence
    // the previous row reported, which leaves the next check to fail.
    const Case cases[] = {
        {"database", [&] { w->cmbDatabase->SetText(""); }, "データベース名を入力して下さい。",
         &TfrmSynonym::cmbDatabase},
        {"object",
         [&] {
             w->cmbDatabase->SetText("SalesDB");
             w->txtName->setText("SNX");
         },
         "オブジェクト名を入力して下さい。", &TfrmSynonym::cmbTableName},
        {"target database", [&] { w->cmbTableName->SetText("Orders"); }, "データベース名を入力して下さい。",
         &TfrmSynonym::cmbDatabaseList},
        {"owner", [&] { w->cmbDatabaseList->SetText("SalesDB"); }, "所有者を入力して下さい。",
         &TfrmSynonym::cmbTableOwner},
    };
    for (const Case &c : cases) {
        messages.clear();
        c.setUp();
        EXPECT_THROW(w->Compile(), EAbort) << c.what;
        EXPECT_EQ(messages, QStringList{c.message}) << c.what;
        // The missing source database and the missing target database give the same message; only
        // the focus tells the two checks apart.
        EXPECT_TRUE((w->*c.focus)->hasFocus()) << c.what;
    }
}

TEST_F(SynonymEditorTest, TypeChangeClearsTheName)
{
    TfrmSynonym *w = open("");
    // The name goes in before the type, so that the type change has something to clear.
    w->cmbTableName->SetText(QStringLiteral("Orders"));
    w->cmbType->SetText(QStringLiteral("VIEW"));
    EXPECT_EQ(w->cmbTableName->Text(), QString());
    EXPECT_TRUE(w->Modified());
}

TEST_F(SynonymEditorTest, PresetTargetCompilesAtOnce)
{
    TfrmSynonym *w = TfrmSynonym::Open(form, "SalesDB", "dbo", "", omDefine, "SalesDB", "dbo", "Orders", "TABLE");
    processEvents();
    // A preset target is not stored yet, so the window counts as changed from the start.
    EXPECT_TRUE(w->Modified());
    w->txtName->setText(QStringLiteral("SN_ORDERS"));
    try {
        w->Compile();
    } catch (const EAbort &) {
        // The exception itself does not say which check failed, so the collected messages are put
        // into the failure.
        ADD_FAILURE() << messages.join("|").toStdString();
    }
    EXPECT_EQ(previewed, (QStringList{"use [SalesDB]", "go", "CREATE SYNONYM dbo.SN_ORDERS", "FOR dbo.Orders", "go"}));
    // A new synonym has nothing to drop: there is no "before" step and no transaction around the
    // script, unlike the change of SN4 below.
    EXPECT_EQ(calls, (QStringList{"preview", "execute", "after"}));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("SYNONYM - SalesDB.") + form->GetConnectInfo("dbo", "SN_ORDERS", true));
    EXPECT_EQ(w->GetTaskCaption(), QStringLiteral("SN_ORDERS"));

    // An existing synonym is dropped and created again, with the
    // permissions it had, in one transaction.
    TfrmSynonym *s4 = open("SN4");
    s4->cmbTableName->SetText(QStringLiteral("b"));
    calls.clear();
    s4->Compile();
    // Dropping a synonym also removes its permissions, so GRANT and DENY follow the CREATE. With
    // XACT_ABORT on, a run-time error rolls back the whole transaction, across the go batches, and
    // the old synonym is not lost.
    EXPECT_EQ(previewed, (QStringList{"SET XACT_ABORT ON",
                                      "go",
                                      "BEGIN TRANSACTION",
                                      "go",
                                      "use [SalesDB]",
                                      "go",
                                      "IF EXISTS (SELECT * FROM sysobjects WHERE id = object_id(N'[dbo].[SN4]'))",
                                      "DROP SYNONYM dbo.SN4",
                                      "go",
                                      "use [SalesDB]",
                                      "go",
                                      "CREATE SYNONYM dbo.SN4",
                                      "FOR dbo.b",
                                      "go",
                                      "use [SalesDB]",
                                      "go",
                                      "GRANT SELECT ON dbo.SN4 TO u1 WITH GRANT OPTION",
                                      "go",
                                      "DENY EXECUTE ON dbo.SN4 TO u2",
                                      "go",
                                      "COMMIT TRANSACTION",
                                      "go",
                                      "SET XACT_ABORT OFF",
                                      "go"}))
        << previewed.join("\n").toStdString();
    EXPECT_EQ(calls, (QStringList{"preview", "before", "execute", "after"}));
}

TEST_F(SynonymEditorTest, ReferenceOpensTheTargetAndRecordsIt)
{
    // SetUp registers only the synonym and sequence editors; the target here is a view. The recent
    // list is shared state and is emptied so that its first entry comes from this test.
    RegisterViewEditorWindows();
    RecentObjectLists.clear();
    TfrmSynonym *w = open("SN6");
    EXPECT_EQ(w->cmbType->Text(), QStringLiteral("VIEW"));
    EXPECT_TRUE(w->actOpen->isEnabled());
    w->actOpen->trigger();
    processEvents();
    const QList<TfrmView *> views = main->findChildren<TfrmView *>();
    ASSERT_EQ(views.size(), 1);
    EXPECT_EQ(views.first()->ObjectName(), QStringLiteral("V1"));
    // The recent objects are a list of lists, so both levels must hold something before first()
    // may be called twice.
    ASSERT_FALSE(RecentObjectLists.isEmpty());
    ASSERT_FALSE(RecentObjectLists.first().isEmpty());
    EXPECT_EQ(RecentObjectLists.first().first().ObjectName, QStringLiteral("V1"));
    EXPECT_EQ(RecentObjectLists.first().first().ObjectType, 47);
}
