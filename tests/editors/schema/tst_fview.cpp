/*
 * Checks the view editor from its text functions up to whole compiles. The functions that write
 * comment statements, rewrite a header and format column cells are tested on tables of cases;
 * catalogue queries and scripts are compared with a golden file for each server profile. The
 * window tests log on with a chosen profile, edit through the controls and compare the previewed
 * script, the compile steps and the messages. Handlers that a user's typing or leaving a field
 * would trigger are called by hand, after the control has been set.
 */
#include "editors/editortest.h"
#include "editors/golden.h"

#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "editors/rdatatab.h"
#include "editors/schema/fview.h"
#include "editors/table/ftable_report.h"
#include "editors/table/ftrigger.h"
#include "sqleditor/zkmemo.h"

#include <QTest>

#include <gtest/gtest.h>

// --- Texts without a window ------------------------------------------------------------

namespace {

// Expected statements for dbo.V1; an empty column means the comment of the view itself. It calls
// the function that the next test pins to literal text, so the change-script tests judge only
// which statements appear and in what order.
QString Stmt(const char *procedure, const QString &comment, const QString &column = QString())
{
    return ViewCommentStatement(QLatin1String(procedure), comment, QStringLiteral("schema"), QStringLiteral("dbo"),
                                QStringLiteral("V1"), column);
}

} // namespace

TEST(ViewCommentStatementTest, WritesTheBlankBeforeTheCommaAndQuotesEveryName)
{
    // Every argument is a Unicode literal with its apostrophes doubled: o'wner becomes N'o''wner'.
    // The level word, user or schema, is passed in and not derived.
    EXPECT_EQ(ViewCommentStatement("add", "it's", "user", "o'wner", "V", "c'ol"),
              QStringLiteral("EXEC sp_addextendedproperty N'MS_Description', N'it''s' , N'user', N'o''wner', "
                             "N'view', N'V', N'column', N'c''ol'"));
    // Dropping a property takes no value, so the comment passed in does not appear. Without a
    // column, the last pair of arguments is left out.
    EXPECT_EQ(ViewCommentStatement("drop", "ignored", "schema", "dbo", "V"),
              QStringLiteral("EXEC sp_dropextendedproperty N'MS_Description', N'schema', N'dbo', N'view', N'V'"));
}

// A Japanese name reaches object_id() as a Unicode literal: without N it
// would resolve to NULL on a collation of another code page.
TEST(ViewSystemTestSQLTest, NamesTheViewInAUnicodeLiteral)
{
    // Quoting happens in two layers: the closing bracket inside the view name is doubled for the
    // bracketed name, and the whole three-part name then sits inside one string literal.
    EXPECT_EQ(ViewSystemTestSQL(QStringLiteral("人事DB"), QStringLiteral("dbo"), QStringLiteral("v_社員]一覧")),
              QStringLiteral("select objectproperty(object_id(N'[人事DB].[dbo].[v_社員]]一覧]'), N'IsMSShipped')"));
}

// The comment-change script: what was loaded against what is shown.
TEST(ViewCommentChangeTest, StatementsFollowTheChangedCells)
{
    struct Case
    {
        const char *what;
        QString savedView, view;
        // The statement follows from the pair: empty to text adds, text to other text updates,
        // text to empty drops.
        QString saved, current; // the one column's comment cell
        QStringList expected;
    };
    const QString go = QStringLiteral("go");
    // Each statement is followed by its own go. Blanks count as empty for the view's comment, so
    // "old" changed to blanks drops it. A column cell holding only blanks writes nothing, even
    // where a comment was saved; only a truly empty cell drops it.
    const Case cases[] = {
        {"nothing changed", "v", "v", "c", "c", {}},
        {"view comment added", "", "new", "", "", {Stmt("add", "new"), go}},
        {"view comment updated", "old", "new", "", "", {Stmt("update", "new"), go}},
        {"view comment dropped", "old", "", "", "", {Stmt("drop", {}), go}},
        {"view comment of blanks drops it", "old", "  ", "", "", {Stmt("drop", {}), go}},
        {"column comment added", "", "", "", "c", {Stmt("add", "c", "Col"), go}},
        {"column comment changed", "", "", "a", "b", {Stmt("update", "b", "Col"), go}},
        {"column comment cleared", "", "", "a", "", {Stmt("drop", {}, "Col"), go}},
        {"blanks only add nothing", "", "", "", "   ", {}},
        {"blanks only drop nothing", "", "", "a", "   ", {}},
    };
    for (const Case &c : cases) {
        TViewCommentChange change;
        change.Level = QStringLiteral("schema");
        change.Schema = QStringLiteral("dbo");
        change.View = QStringLiteral("V1");
        change.SavedComment = c.savedView;
        change.Comment = c.view;
        change.Columns << TViewCommentCell{QStringLiteral("Col"), c.saved, c.current};
        EXPECT_EQ(ViewCommentChangeScript(change), c.expected) << c.what;
    }
    // A view to be re-created adds its column comments afresh, never
    // updates them, and writes no view comment of its own here.
    TViewCommentChange change;
    change.Level = QStringLiteral("schema");
    change.Schema = QStringLiteral("dbo");
    change.View = QStringLiteral("V1");
    change.NeedRecreate = true;
    change.SavedComment = QStringLiteral("old");
    change.Comment = QStringLiteral("new");
    // In the loop above, "a" changed to "b" gave an update. Here the view is dropped first and its
    // extended properties go with it, so an update would find nothing to change.
    change.Columns << TViewCommentCell{QStringLiteral("Col"), QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_EQ(ViewCommentChangeScript(change), (QStringList{Stmt("add", "b", "Col"), go}));
}

// A copy's header: from the first CREATE to the first AS, "(" or WITH.
TEST(RewriteViewHeaderTest, ReplacesOnlyTheHeader)
{
    // The header brings its own trailing blank, and the text resumes directly at the keyword or
    // bracket. That is why the line break between dbo.V1 and AS turns into a single blank in the
    // multi-line case.
    const QString header = QStringLiteral("CREATE VIEW [s2].[N] ");
    struct Case
    {
        const char *what;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"multi-line", "CREATE VIEW dbo.V1\r\nAS\r\nSELECT 1 AS a\r\n", "CREATE VIEW [s2].[N] AS\r\nSELECT 1 AS a\r\n"},
        {"one line", "create view dbo.V1 as select 1 as a", "CREATE VIEW [s2].[N] as select 1 as a"},
        {"leading comment line", "-- view dbo.V1 AS of 2023\r\nCREATE VIEW dbo.V1 AS SELECT 1 x",
         "-- view dbo.V1 AS of 2023\r\nCREATE VIEW [s2].[N] AS SELECT 1 x"},
        {"column list", "CREATE VIEW dbo.V1 (a, b) AS SELECT 1, 2", "CREATE VIEW [s2].[N] (a, b) AS SELECT 1, 2"},
        {"schemabinding", "CREATE VIEW dbo.V1\r\nWITH SCHEMABINDING\r\nAS SELECT a FROM dbo.T",
         "CREATE VIEW [s2].[N] WITH SCHEMABINDING\r\nAS SELECT a FROM dbo.T"},
        {"name holding WITH", "CREATE VIEW dbo.WITHDRAWALS AS SELECT 1 x", "CREATE VIEW [s2].[N] AS SELECT 1 x"},
        {"schema beginning with WITH", "CREATE VIEW WITHx.V AS SELECT 1 x", "CREATE VIEW [s2].[N] AS SELECT 1 x"},
        {"bracketed name with ( and AS", "CREATE VIEW [dbo].[V (AS)] AS SELECT 1 x",
         "CREATE VIEW [s2].[N] AS SELECT 1 x"},
        {"comment between", "CREATE VIEW dbo.V1 /* AS ( WITH */ AS SELECT 1 x", "CREATE VIEW [s2].[N] AS SELECT 1 x"},
    };
    for (const Case &c : cases) {
        // The function rewrites its argument in place, so each row works on a copy.
        QString text = c.text;
        EXPECT_TRUE(RewriteViewHeader(text, header)) << c.what;
        EXPECT_EQ(text, c.expected) << c.what;
    }
    // Two ways to fail: the only CREATE is inside a line comment, or nothing ends the header. Both
    // must return false and leave the text untouched.
    for (const QString &unchanged : {QStringLiteral("-- CREATE VIEW x AS"), QStringLiteral("CREATE VIEW dbo.V1")}) {
        QString text = unchanged;
        EXPECT_FALSE(RewriteViewHeader(text, header));
        EXPECT_EQ(text, unchanged);
    }
}

TEST(ViewColumnCellsTest, LengthRequiredAndDefault)
{
    struct Case
    {
        const char *what;
        TViewColumnRow row;
        int dbVer;
        // Cells in grid order: name, type, length, required, default, comment.
        QStringList expected;
    };
    // Length depends on the type: -1 becomes max, decimal shows precision and scale as 10,2, and
    // int shows nothing although its row carries 10. datetime2 shows its scale only from version
    // 10. Required is "1" for False or, on version 8, for N. A default of the text NULL is shown
    // as empty.
    const Case cases[] = {
        {"varchar(max)",
         {"a", "varchar", "0", "0", "-1", "True", "", "", "0", "0"},
         9,
         {"a", "varchar", "max", "", "", ""}},
        {"nvarchar(20)",
         {"a", "NVARCHAR", "0", "0", "20", "False", "", "c", "0", "0"},
         9,
         {"a", "NVARCHAR", "20", "1", "", "c"}},
        {"decimal",
         {"a", "decimal", "10", "2", "9", "True", "NULL", "", "0", "2"},
         9,
         {"a", "decimal", "10,2", "", "", ""}},
        {"float", {"a", "float", "53", "0", "8", "True", "(0)", "", "0", "0"}, 9, {"a", "float", "53", "", "(0)", ""}},
        {"datetime2 from 10",
         {"a", "datetime2", "27", "3", "8", "True", "", "", "0", "3"},
         10,
         {"a", "datetime2", "3", "", "", ""}},
        {"datetime2 below 10",
         {"a", "datetime2", "27", "3", "8", "True", "", "", "0", "3"},
         9,
         {"a", "datetime2", "", "", "", ""}},
        {"identity",
         {"a", "int", "10", "0", "4", "False", "", "", "1", "0"},
         9,
         {"a", "int", "", "1", "IDENTITY(5, 2)", ""}},
        {"V8 nullable", {"a", "int", "10", "0", "10", "Y", "", "", "0", ""}, 8, {"a", "int", "", "", "", ""}},
        {"V8 required", {"a", "int", "10", "0", "10", "N", "", "", "0", ""}, 8, {"a", "int", "", "1", "", ""}},
    };
    // The last two arguments are the identity seed and increment. Only the identity row uses them,
    // giving IDENTITY(5, 2).
    for (const Case &c : cases)
        EXPECT_EQ(ViewColumnCells(c.row, c.dbVer, 5, 2), c.expected) << c.what;
}

TEST(SplitSourceLinesTest, KeepsBlankLinesAndDropsOnlyTheLastBreak)
{
    // The closing break ends the last line and does not start an empty one, while the blank line
    // in the middle and the spaces after b are kept.
    EXPECT_EQ(SplitSourceLines("a\r\n\r\nb  \r\n"), (QStringList{"a", "", "b  "}));
    EXPECT_EQ(SplitSourceLines("a\nb"), (QStringList{"a", "b"}));
    // Empty text gives no lines at all, not one empty line.
    EXPECT_TRUE(SplitSourceLines(QString()).isEmpty());
}

// --- The catalogue texts and scripts by server ----------------------------------------

class ViewEditorTest : public EditorCatalogueTest
{
protected:
    // No logon here: form stays null until a test logs on with the profile it needs, which must
    // happen before any helper that uses form.
    void SetUp() override
    {
        EditorCatalogueTest::SetUp();
        zkOption.UseLowerName = false;
        RegisterTriggerEditorWindows();
        RegisterViewEditorWindows();
    }
    // An empty name asks for a new view. Where Open refuses, its EAbort reaches the test.
    TfrmView *open(const QString &schema, const QString &name, TOpenMode mode = omDefine)
    {
        TfrmView *w = TfrmView::Open(form, QStringLiteral("SalesDB"), schema, name, mode, 0);
        processEvents();
        return w;
    }
    // Leaving newSchema and newName empty scripts the view under its own name; filling them
    // requests a copy under the new one.
    QString scriptOf(const QString &schema, const QString &name, bool drop, int database = 0,
                     const QString &newSchema = {}, const QString &newName = {})
    {
        TScriptRequest request;
        request.ObjectType = 47;
        request.Database = "SalesDB";
        request.Schema = schema;
        request.ObjectName = name;
        request.NewSchema = newSchema;
        request.NewObjectName = newName;
        TScriptOption options;
        options.Drop = drop;
        options.Database = database;
        options.Owner = 0;
        TMemoryScriptSink sink;
        FindScriptGenerator(QStringLiteral("TfrmView"))(form, request, options, sink);
        return sink.Text;
    }
    // Grid row 0 is the heading, so the first view column is row 1.
    static QStringList row(TzkStringGrid *g, int r)
    {
        QStringList cells;
        for (int c = 0; c < g->ColCount(); ++c)
            cells << g->Cells(c, r);
        return cells;
    }
    // Statements since the log was cleared that change something.
    QStringList changes() const
    {
        QStringList out;
        for (const QString &s : sentByTheWindow())
            if (s.contains(QLatin1String("extendedproperty")) || s.contains(QLatin1String("DROP VIEW")))
                out << s;
        return out;
    }

    TfrmObject *form = nullptr;
};

// Adds the profile parameter to the ordinary fixture, so the same body runs once for each server
// while the TEST_F tests stay without a parameter.
class ViewProfileTest
    : public ViewEditorTest
    , public ::testing::WithParamInterface<const char *>
{
};

TEST_P(ViewProfileTest, CatalogueTextsAndScripts)
{
    const char *profile = GetParam();
    form = logonAs(profile);
    ASSERT_TRUE(form);
    // The path starts at the source directory, so the result does not depend on where the test
    // program is run. Each key begins with the profile, which keeps the texts of different servers
    // apart in one file.
    TGoldenFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/editors/schema/data/view_scripts.txt"));
    const QString p = QLatin1String(profile);
    const QString use = form->Use(QStringLiteral("SalesDB"));
    EXPECT_TRUE(golden.Matches(p + " qryComment", ViewCommentSQL(use, form->DBVer)));
    EXPECT_TRUE(golden.Matches(p + " qryColumn", ViewColumnSQL(use, form->DBVer)));
    EXPECT_TRUE(golden.Matches(p + " triggers", ViewTriggerSQL(use, form->DBVer)));
    EXPECT_TRUE(golden.Matches(p + " CREATE dbo.V1", scriptOf("dbo", "V1", false)));
    EXPECT_TRUE(golden.Matches(p + " DROP dbo.V1", scriptOf("dbo", "V1", true)));
    // Option Database 1 and the view in the logon database: no use block.
    EXPECT_TRUE(golden.Matches(p + " DROP dbo.V1 Database 1", scriptOf("dbo", "V1", true, 1)));
    EXPECT_TRUE(golden.Matches(p + " copy dbo.V1 as s2.V1copy", scriptOf("dbo", "V1", false, 2, "s2", "V1copy")));
    // Clearing the log here makes sure that a use [master] found below was sent for the sys view
    // and not for an earlier script.
    script->ClearLog();
    EXPECT_TRUE(golden.Matches(p + " CREATE sys.VSys", scriptOf("sys", "VSys", false)));
    // Azure SQL Database cannot change databases with USE, so the switch to master is expected
    // only on the other servers from version 9.
    if (form->DBVer >= 9 && !form->IsAzure) {
        EXPECT_TRUE(sentByTheWindow().contains(QStringLiteral("use [master]")))
            << sentByTheWindow().join("\n").toStdString();
    }
    // An encrypted view writes nothing, and says nothing.
    EXPECT_EQ(scriptOf("dbo", "VLocked", false), QString());
    EXPECT_TRUE(messages.isEmpty());
}

// Each string serves twice: as the logon profile and as the prefix of the golden keys.
INSTANTIATE_TEST_SUITE_P(Profiles, ViewProfileTest, ::testing::Values("V8", "V9", "V10", "AZ"));

// --- The window ------------------------------------------------------------------------

TEST_F(ViewEditorTest, OpensOnSixTabsWithTheColumns)
{
    // V10 is needed for the Created column below: datetime2 shows its scale, 3, only from version
    // 10.
    form = logonAs("V10");
    // Goes through the general OpenObject instead of the open helper, so the route from object
    // type 47 to this window class is covered too; the cast gives null for any other class.
    QWidget *opened = form->OpenObject(47, "SalesDB", "dbo", "V1", omDefine, true, 0, QString());
    auto *w = qobject_cast<TfrmView *>(opened);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->pagObject->count(), 6);
    QStringList captions;
    for (int i = 0; i < w->pagObject->count(); ++i) {
        // A hidden tab still counts in count(), so visibility has to be checked separately.
        EXPECT_TRUE(w->pagObject->isTabVisible(i));
        captions << w->pagObject->tabText(i);
    }
    EXPECT_EQ(captions, (QStringList{"定義情報", "ソース", "データ", "実行計画", "権限", "依存関係"}));
    EXPECT_EQ(w->pagObject->currentWidget(), w->tabDefine);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("VIEW - SalesDB.") + form->GetConnectInfo("dbo", "V1", true));
    EXPECT_EQ(w->txtComment->text(), QStringLiteral("受注ビュー"));
    // One heading row and five columns. The check is fatal because the lines below read fixed
    // rows.
    ASSERT_EQ(w->grdColumn->RowCount(), 6);
    EXPECT_EQ(row(w->grdColumn, 1), (QStringList{"ID", "int", "", "1", "IDENTITY(1, 1)", ""}));
    EXPECT_EQ(row(w->grdColumn, 2), (QStringList{"Name", "nvarchar", "max", "1", "", "名称"}));
    EXPECT_EQ(row(w->grdColumn, 3), (QStringList{"Price", "decimal", "10,2", "", "", ""}));
    EXPECT_EQ(row(w->grdColumn, 4), (QStringList{"Created", "datetime2", "3", "", "", ""}));
    EXPECT_EQ(row(w->grdColumn, 5), (QStringList{"Note", "varchar", "20", "", "", "備考"}));
    // The condition grid of the data tab is filled from the same columns, in the same rows.
    EXPECT_EQ(w->fraDataTab->grdWhere->Cells(wgName, 5), QStringLiteral("Note"));
    EXPECT_FALSE(w->Modified());
    EXPECT_FALSE(w->pnlName->isEnabled());
    EXPECT_TRUE(messages.isEmpty());
    // A second window on the view is refused.
    EXPECT_THROW(open("dbo", "V1"), EAbort);
    // The refused attempt must not leave a second window behind.
    EXPECT_EQ(main->findChildren<TfrmView *>().size(), 1);

    // The source tab shows the stored text with the comments.
    w->pagObject->setCurrentWidget(w->tabSource);
    processEvents();
    // The view's comment comes first, then the columns in their order. ID, Price and Created have
    // no comment and therefore no statement.
    EXPECT_EQ(w->SourceLines(),
              (QStringList{"use [SalesDB]", "go",
                           "CREATE VIEW dbo.V1 AS SELECT ID, Name, Price, Created, Note FROM dbo.T", "go",
                           "EXEC sp_addextendedproperty N'MS_Description', N'受注ビュー' , N'schema', N'dbo', N'view', "
                           "N'V1'",
                           "go",
                           "EXEC sp_addextendedproperty N'MS_Description', N'名称' , N'schema', N'dbo', N'view', "
                           "N'V1', N'column', N'Name'",
                           "go",
                           "EXEC sp_addextendedproperty N'MS_Description', N'備考' , N'schema', N'dbo', N'view', "
                           "N'V1', N'column', N'Note'",
                           "go"}));
    // Filling the source memo by switching tabs must not count as an edit.
    EXPECT_FALSE(w->Modified());
}

TEST_F(ViewEditorTest, AnEncryptedViewOpensNoWindow)
{
    form = logonAs("V9");
    EXPECT_THROW(open("dbo", "VLocked", omSource), EAbort);
    EXPECT_EQ(messages, QStringList{"オブジェクトが見つからないか、参照できませんでした。"});
    // The exception alone is not enough: no half-opened window may remain. The message matters as
    // well, since the script generator passes over the same view in silence.
    EXPECT_TRUE(main->findChildren<TfrmView *>().isEmpty());
}

TEST_F(ViewEditorTest, NewViewTemplateAndSchemaRenaming)
{
    form = logonAs("V9");
    TfrmView *w = open("dbo", "");
    EXPECT_EQ(w->windowTitle(), QStringLiteral("VIEW - 新規"));
    // These five tabs need an existing view, so a new one starts with the source tab alone.
    for (QWidget *tab : {w->tabDefine, w->tabData, w->tabExplan, w->tabGrant, w->tabCross})
        EXPECT_FALSE(w->pagObject->isTabVisible(w->pagObject->indexOf(tab)));
    EXPECT_EQ(w->pagObject->currentWidget(), w->tabSource);
    EXPECT_TRUE(w->pnlName->isEnabled());
    // Both fields save their current text before anything is typed. No real focus change takes
    // place in this test, so the exit handler is called directly after each edit.
    w->cmbSchema->Save();
    w->txtName->Save();
    w->txtName->setText(QStringLiteral("demo"));
    w->txtNameExit(w->txtName);
    EXPECT_EQ(w->SourceLines(), (QStringList{"CREATE VIEW dbo.demo AS", "SELECT"}));
    w->cmbSchema->SetText(QStringLiteral("sales"));
    w->txtNameExit(w->cmbSchema);
    // Leaving a field again rewrites the name in the template already there: one CREATE line
    // remains and the SELECT below it is kept.
    EXPECT_EQ(w->SourceLines(), (QStringList{"CREATE VIEW sales.demo AS", "SELECT"}));
    w->txtName->setText(QStringLiteral("demo 2"));
    w->txtNameExit(w->txtName);
    // Brackets appear only when the name needs them, here because of the blank.
    EXPECT_EQ(w->SourceLines(), (QStringList{"CREATE VIEW sales.[demo 2] AS", "SELECT"}));
    // Nothing for a new view but the source tab's own commands.
    w->UpdateActions();
    EXPECT_FALSE(w->actDelete->isEnabled());
    EXPECT_FALSE(w->actDataGenerate->isEnabled());
    EXPECT_FALSE(w->actSave->isEnabled());
    EXPECT_TRUE(w->actCompile->isEnabled());
}

TEST_F(ViewEditorTest, CommandsFollowTheTabAndTheChanges)
{
    form = logonAs("V9");
    TfrmView *w = open("dbo", "V1");
    w->UpdateActions();
    // Compile and save are opposites on this tab: an unchanged view can be saved but has nothing
    // to compile, and a pending edit turns both around.
    EXPECT_FALSE(w->actCompile->isEnabled());
    EXPECT_TRUE(w->actDelete->isEnabled());
    EXPECT_TRUE(w->actSave->isEnabled());
    EXPECT_TRUE(w->actPrint->isEnabled());
    w->txtComment->setText(QStringLiteral("changed"));
    w->UpdateActions();
    EXPECT_TRUE(w->Modified());
    EXPECT_TRUE(w->actCompile->isEnabled());
    EXPECT_FALSE(w->actSave->isEnabled());
    EXPECT_FALSE(w->actOutput->isEnabled());

    // Cancel at the tab question keeps the page and the edit.
    answers = {IDCANCEL};
    // The handler is asked directly and takes its reply from answers. False means that the page
    // must not change.
    EXPECT_FALSE(w->TabChanging(w->pagObject->indexOf(w->tabData)));
    EXPECT_EQ(messages.value(0), QStringLiteral("情報が変更されています。コンパイルしますか？"));
    EXPECT_EQ(w->txtComment->text(), QStringLiteral("changed"));
    EXPECT_TRUE(w->Modified());

    // No drops the edit; the data tab has no delete.
    answers = {IDNO};
    ASSERT_TRUE(w->TabChanging(w->pagObject->indexOf(w->tabData)));
    w->pagObject->setCurrentWidget(w->tabData);
    processEvents();
    w->UpdateActions();
    // Answering No restores the comment from the catalogue; the edit must not linger on the hidden
    // tab.
    EXPECT_EQ(w->txtComment->text(), QStringLiteral("受注ビュー"));
    EXPECT_FALSE(w->actDelete->isEnabled());
    EXPECT_FALSE(w->actCompile->isEnabled());
}

// A comment edited on the definition tab compiles to its one statement, in
// the view's database, inside the transaction of the change; no DROP.
TEST_F(ViewEditorTest, CommentChangeCompilesToOneStatement)
{
    form = logonAs("V9");
    TfrmView *w = open("dbo", "V1");
    // Row 5 is Note, whose stored comment is 備考. Emptying the cell therefore asks for a drop. The
    // edit handler is called with the same cell and text, as if the change had been typed.
    w->grdColumn->SetCells(vgComment, 5, QString());
    w->grdColumnSetEditText(vgComment, 5, QString());
    EXPECT_TRUE(w->Modified());
    // With nothing to re-create, the script needs no DROP VIEW and no permissions to restore.
    EXPECT_FALSE(w->NeedRecreate());
    calls.clear();
    w->Compile();
    EXPECT_EQ(calls, (QStringList{"preview", "before", "execute", "after"}));
    // Name also has a comment, but it did not change, so it gets no statement.
    EXPECT_EQ(previewed, (QStringList{"SET XACT_ABORT ON", "go", "BEGIN TRANSACTION", "go", "use [SalesDB]", "go",
                                      "EXEC sp_dropextendedproperty N'MS_Description', N'schema', N'dbo', N'view', "
                                      "N'V1', N'column', N'Note'",
                                      "go", "COMMIT TRANSACTION", "go", "SET XACT_ABORT OFF", "go"}))
        << previewed.join("\n").toStdString();
    // What runs must be exactly what was shown in the preview.
    EXPECT_EQ(executed, previewed);
}

// A source-tab compile drops the view, re-creates it as typed and then its
// trigger, read before the drop under the trigger's own schema.
TEST_F(ViewEditorTest, SourceCompileRecreatesTheViewAndItsTrigger)
{
    form = logonAs("V9");
    // The trigger's script names schema and database whatever the script
    // options say: it is run, not written to a file.
    const int database = ScriptOption.Database;
    // Both options are shared by the whole program. Their old values are kept here and put back at
    // the end, so later tests do not inherit the changed ones.
    const int owner = ScriptOption.Owner;
    ScriptOption.Database = 3;
    ScriptOption.Owner = 2;
    TfrmView *w = open("sales", "V2", omSource);
    const QStringList source = w->SourceLines();
    EXPECT_EQ(source, (QStringList{"use [SalesDB]", "go", "create view sales.V2 as select 1 as a", "go"}));
    // From here on, the log holds only what the compile itself sends, which the trigger check
    // below relies on.
    script->ClearLog();
    // DROP VIEW also removes the view's triggers and permissions, so both must be in hand before
    // the script runs. Principals are quoted as names, not as strings: a]b becomes [a]]b], while
    // x'y keeps its single apostrophe inside the brackets.
    w->Compile();
    // One transaction: the drop, the text, the trigger and the permissions
    // the view had (SELECT to two principals, one with grant option, denied
    // to one), read before the drop.
    EXPECT_EQ(previewed, (QStringList{"SET XACT_ABORT ON",
                                      "go",
                                      "BEGIN TRANSACTION",
                                      "go",
                                      "use [SalesDB]",
                                      "go",
                                      "IF EXISTS (SELECT * FROM sysobjects WHERE id = object_id(N'[sales].[V2]'))",
                                      "DROP VIEW sales.V2",
                                      "go",
                                      "use [SalesDB]",
                                      "go",
                                      "create view sales.V2 as select 1 as a",
                                      "go",
                                      "use [SalesDB]",
                                      "go",
                                      "CREATE TRIGGER sales.trV2",
                                      "on sales.V2 instead of insert as select 1",
                                      "go",
                                      "use [SalesDB]",
                                      "go",
                                      "GRANT SELECT ON sales.V2 TO [a]]b] WITH GRANT OPTION",
                                      "go",
                                      "GRANT SELECT ON sales.V2 TO u1",
                                      "go",
                                      "DENY SELECT ON sales.V2 TO [x'y]",
                                      "go",
                                      "COMMIT TRANSACTION",
                                      "go",
                                      "SET XACT_ABORT OFF",
                                      "go"}))
        << previewed.join("\n").toStdString();
    EXPECT_EQ(calls, (QStringList{"preview", "before", "execute", "after"}));
    bool triggersRead = false;
    // One statement containing this piece of the trigger query is enough; the piece shows that the
    // trigger's own schema is asked for.
    for (const QString &s : sentByTheWindow())
        triggersRead = triggersRead || s.contains(QLatin1String("schema_name(a.uid) owner_name"));
    EXPECT_TRUE(triggersRead);

    // A text without CREATE would only drop the view: refused.
    w->fraMemo->txtSQL->Lines()->SetTextStr(QStringLiteral("-- create view sales.V2\r\ngo"));
    calls.clear();
    messages.clear();
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(messages, QStringList{"CREATE 文が見つからないため、コンパイルできません。"});
    // The message is the only step recorded, so the refusal comes before the preview and nothing
    // has been dropped. The CREATE in the memo does not count because it is inside a comment.
    EXPECT_TRUE(calls.size() == 1 && calls.first() == QLatin1String("message"));
    ScriptOption.Database = database;
    ScriptOption.Owner = owner;
}

// A new view runs its text alone (nothing to drop) and is then the view it
// created: its tabs, caption and names follow.
TEST_F(ViewEditorTest, NewViewCompilesAndBecomesTheView)
{
    form = logonAs("V9");
    TfrmView *w = open("", "");
    w->cmbSchema->SetText(QStringLiteral("sales"));
    w->txtName->setText(QStringLiteral("V2"));
    w->txtNameExit(w->txtName);
    w->Compile();
    // The template runs as it stands, without a use line or a transaction, because there is no old
    // view to protect.
    EXPECT_EQ(previewed, (QStringList{"CREATE VIEW sales.V2 AS", "SELECT"}));
    EXPECT_EQ(calls, (QStringList{"preview", "execute", "after"}));
    EXPECT_FALSE(w->IsNew());
    EXPECT_EQ(w->Schema(), QStringLiteral("sales"));
    EXPECT_EQ(w->ObjectName(), QStringLiteral("V2"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("VIEW - SalesDB.") + form->GetConnectInfo("sales", "V2", true));
    EXPECT_TRUE(w->pagObject->isTabVisible(w->pagObject->indexOf(w->tabData)));
    // The typed text ended at SELECT, so this source can only have come from the catalogue: after
    // compiling, the window loads the view again by its new name.
    EXPECT_EQ(w->SourceLines(), (QStringList{"use [SalesDB]", "go", "create view sales.V2 as select 1 as a", "go"}));
    EXPECT_EQ(w->FShowFld, QStringList{"a"});

    // A new view with nothing typed has nothing to run and stays new.
    TfrmView *empty = open("dbo", "");
    calls.clear();
    messages.clear();
    // The exit handler is deliberately not called, so the name has not produced a template and the
    // memo has nothing to run.
    empty->txtName->setText(QStringLiteral("x"));
    EXPECT_THROW(empty->Compile(), EAbort);
    EXPECT_EQ(messages, QStringList{"変更箇所が見つかりませんでした。"});
    EXPECT_EQ(calls, QStringList{"message"});
    // After a refused compile, the window must not take on the identity of a view that was never
    // created.
    EXPECT_TRUE(empty->IsNew());
}

// A new view's template names the schema it was opened in as the catalogue
// has it, also when that looks bracketed; a schema typed instead may come
// bracketed.
TEST_F(ViewEditorTest, NewViewTemplateKeepsACatalogueSchemaWhole)
{
    // Here the brackets belong to the schema's real name. Quoting adds an outer pair and doubles
    // the inner closing bracket, so [s] becomes [[s]]].
    form = logonAs("V9");
    TfrmView *w = open("[s]", "");
    w->txtName->setText(QStringLiteral("v"));
    w->txtNameExit(w->txtName);
    EXPECT_TRUE(w->fraMemo->txtSQL->Lines()->GetTextStr().startsWith(QStringLiteral("CREATE VIEW [[s]]].v AS")))
        << w->fraMemo->txtSQL->Lines()->GetTextStr().toStdString();
    // Typed text is read differently: [t] is taken as already quoted and goes into the template
    // unchanged.
    w->cmbSchema->SetText(QStringLiteral("[t]"));
    w->txtNameExit(w->cmbSchema);
    EXPECT_TRUE(w->fraMemo->txtSQL->Lines()->GetTextStr().startsWith(QStringLiteral("CREATE VIEW [t].v AS")))
        << w->fraMemo->txtSQL->Lines()->GetTextStr().toStdString();
}

// The definition report's values, read from the editor on its definition
// tab: the DDL is the CREATE script as the source tab shows it, never the
// comment-change script of another tab.
TEST_F(ViewEditorTest, DefinitionReportValuesTakeTheCreateScript)
{
    form = logonAs("V10");
    auto *w = qobject_cast<TfrmView *>(form->OpenObject(47, "SalesDB", "dbo", "V1", omDefine, true, 0, QString()));
    ASSERT_TRUE(w);
    // The report must work from this tab, before the source tab has been shown, so the starting
    // page is checked first.
    ASSERT_EQ(w->pagObject->currentWidget(), w->tabDefine);
    const TDefinitionReport r = ViewReportData(*w);
    EXPECT_EQ(r.Header.value(rtViewName), "V1");
    EXPECT_EQ(r.Header.value(rtComment), "受注ビュー");
    // The key itself must be missing, not just empty; the same holds for the primary key entry of
    // the columns below.
    EXPECT_FALSE(r.Header.contains(rtTableName));
    const QString ddl = r.Header.value(rtDDL).toString();
    EXPECT_TRUE(ddl.contains("CREATE VIEW dbo.V1 AS SELECT ID, Name, Price, Created, Note FROM dbo.T\r\ngo\r\n"))
        << ddl.toStdString();
    EXPECT_TRUE(ddl.endsWith("\r\n"));
    EXPECT_TRUE(r.BodyAlwaysCounts);
    EXPECT_TRUE(r.Second.isEmpty());
    ASSERT_EQ(r.Body.size(), 5);
    // Body counts from 0 without a heading, so entry 1 is Name, which is grid row 2. The grid's
    // "1" for required becomes "Y" here.
    EXPECT_EQ(r.Body.at(1).value(rtNotNull), "Y");
    // The single grid cell 10,2 of Price is split into length 10 and scale 2.
    EXPECT_EQ(r.Body.at(2).value(rtDataLength), "10");
    EXPECT_EQ(r.Body.at(2).value(rtDataScale), "2");
    EXPECT_FALSE(r.Body.at(0).contains(rtIsPrimaryKey));
    // Collecting the values must leave no trace in the window: neither another source mode nor a
    // change flag.
    EXPECT_EQ(w->SourceMode, smShow) << "the window's own mode comes back";
    EXPECT_FALSE(w->Modified());
}
