/*
 * Exercises the source editor for procedures (kind 51) and functions (kind 52). Text helpers that
 * rewrite the stored header and renumber compile errors are checked first on plain strings; the
 * rest opens TfrmSource windows on a scripted server. A compile there drops the object, creates it
 * again and gives back its permissions inside one transaction or savepoint, and the tests follow
 * it through the server log, the messages and the error list. Each window test has to log on
 * itself before it opens or scripts anything, as the server version differs between them.
 */
#include "editors/editortest.h"

#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "editors/golden.h"
#include "editors/rgrant.h"
#include "editors/schema/fsource.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fexecprc.h"

#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Holds the expected texts under a key for each check. The path is joined by the compiler, so
// ZK_SOURCE_DIR has to be a string literal.
const char *const kGoldenFile = ZK_SOURCE_DIR "/tests/editors/schema/data/source_scripts.txt";

} // namespace

// --- Text builders --------------------------------------------------------------------------

// The stored header is replaced up to its end; what follows stays as stored.
TEST(SourceHeaderTest, EndsAtTheFirstAcceptedWordAndKeepsTheRest)
{
    struct Case
    {
        const char *name;
        int kind;
        const char *header; // the name in the new header
        QString stored;
        QString rest;     // after the new header; empty: the text stays as stored
        QString before{}; // the stored text before the header
    };
    // A procedure's header ends at @, AS, WITH or FOR, a function's at the opening bracket or
    // RETURNS, whichever comes first as a word or sign of its own. In "CREATE PROCEDURE
    // dbo.GetAssets @id int AS select 1" the As inside the name is passed over and the new header
    // replaces the text up to "@id". Comments and quoted names are skipped in the search: what
    // stands before CREATE survives, while a comment between the name and the end is replaced with
    // the header.
    const Case cases[] = {
        {"the As inside a name is no end, the @ is", 51, "GetAssets",
         "CREATE PROCEDURE dbo.GetAssets @id int AS select 1", "@id int AS select 1"},
        {"a function in lower case", 52, "f", "create function dbo.f(@a int) returns int as begin return @a end",
         "(@a int) returns int as begin return @a end"},
        {"a function without parameters", 52, "f", "create function dbo.f() returns int as begin return 1 end",
         "() returns int as begin return 1 end"},
        {"CREATE OR ALTER", 51, "p", "CREATE OR ALTER PROCEDURE dbo.p AS select 1", "AS select 1"},
        {"the abbreviation PROC", 51, "p", "create proc dbo.p as select 1", "as select 1"},
        {"a procedure named ASSETS", 51, "ASSETS", "CREATE PROCEDURE ASSETS AS select 1", "AS select 1"},
        {"AS, ( and @ in comments and a bracketed name", 51, "p",
         "/* AS ( @ */ CREATE PROCEDURE [dbo].[AS (@x] -- AS @y\r\n/* ( */ AS select 1", "AS select 1",
         "/* AS ( @ */ "},
        {"WITH RECOMPILE stays", 51, "p", "CREATE PROCEDURE dbo.p WITH RECOMPILE AS select 1",
         "WITH RECOMPILE AS select 1"},
        {"WITH EXECUTE AS OWNER stays whole", 51, "p", "CREATE PROCEDURE dbo.p WITH EXECUTE AS OWNER AS select 1",
         "WITH EXECUTE AS OWNER AS select 1"},
        {"FOR REPLICATION stays", 51, "p", "CREATE PROCEDURE dbo.p FOR REPLICATION AS select 1",
         "FOR REPLICATION AS select 1"},
        {"WITH and FOR inside a name", 51, "FormatWithTax_ForAll",
         "CREATE PROCEDURE dbo.FormatWithTax_ForAll AS select 1", "AS select 1"},
        {"a function's WITH comes after its RETURNS", 52, "f",
         "CREATE FUNCTION dbo.f\r\nRETURNS int WITH SCHEMABINDING AS BEGIN RETURN 1 END",
         "RETURNS int WITH SCHEMABINDING AS BEGIN RETURN 1 END"},
        {"no header end", 51, "p", "CREATE PROCEDURE dbo.p", ""},
        {"no CREATE outside a comment", 51, "p", "-- CREATE PROCEDURE dbo.p AS", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The qualifier is passed with its dot, and the header ends with a line break, so the kept
        // part starts on a new line.
        const QString h = SourceHeader(c.kind, QStringLiteral("dbo."), QString::fromUtf8(c.header));
        QString text = c.stored;
        const bool rewritten = RewriteSourceHeader(text, c.kind, h);
        EXPECT_EQ(rewritten, !c.rest.isEmpty());
        // Without a header end the function returns false and must leave the text whole, not half
        // rewritten.
        EXPECT_EQ(text, c.rest.isEmpty() ? c.stored : c.before + h + c.rest);
    }
    // Names are expected in their final, quoted form; the header adds no brackets of its own.
    EXPECT_EQ(SourceHeader(52, QStringLiteral("[s 1]."), QStringLiteral("[f]")),
              QStringLiteral("CREATE FUNCTION [s 1].[f]\r\n"));
}

// Error numbers move by the line of the object's own CREATE, whatever the
// body creates and whatever comments and strings before it say; items
// without a number stay.
TEST(SourceHeaderTest, RenumbersErrorItemsFromTheObjectsOwnCreate)
{
    const QStringList body{"use [SalesDB]",
                           "go",
                           "CREATE PROCEDURE dbo.p AS",
                           "begin",
                           "  CREATE TABLE #t (a int)",
                           "  select * from nosuch",
                           "end",
                           "go"};
    // The third item also shows that blanks around the number and at the end of the item are
    // tidied while those after the colon stay. Number 0 names no line and is not moved.
    QStringList items{"行番号3: Invalid object name 'nosuch'.", "General network error", "行番号 12 :  x ",
                      "行番号0: zero"};
    RenumberSourceErrors(items, body);
    EXPECT_EQ(items, (QStringList{"行番号5: Invalid object name 'nosuch'.", "General network error", "行番号14:  x",
                                  "行番号0: zero"}));

    const struct
    {
        const char *name;
        QStringList lines;
        const char *expected;
    } cases[] = {
        {"a new object's text", {"create procedure dbo.p as", "select 1"}, "行番号3: x"},
        {"no CREATE at all", {"select 1"}, "行番号3: x"},
        {"lower case after a use line", {"use [SalesDB]", "go", "create proc p as", "select 1"}, "行番号5: x"},
        {"line and block comments, nested",
         {"-- CREATE nothing", "/* CREATE /* CREATE */", " still CREATE */ go", "CREATE PROCEDURE p AS"},
         "行番号6: x"},
        {"strings and quoted names",
         {"select 'it''s CREATE", "CREATE', [CREATE]]", "x], \"CREATE\"", "CREATE VIEW v AS"},
         "行番号6: x"},
        {"a word that only starts with it", {"select CREATED_AT from t", "CREATE TRIGGER t"}, "行番号4: x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because the numbers are changed in place and would add up.
        QStringList one{"行番号3: x"};
        RenumberSourceErrors(one, c.lines);
        EXPECT_EQ(one, QStringList{QString::fromUtf8(c.expected)});
    }
}

// --- The window on the sample catalogue (catalogue/source.rules) ----------------------------

class SourceEditorTest : public EditorCatalogueTest
{
protected:
    void SetUp() override
    {
        EditorCatalogueTest::SetUp();
        zkOption.UseLowerName = false; // the expected texts keep regular names bare
        RegisterSourceEditorWindows();
    }
    TfrmSource *open(const QString &name, int kind = 51, TOpenMode mode = omDefine)
    {
        TfrmSource *w = TfrmSource::Open(form, QStringLiteral("SalesDB"), QStringLiteral("dbo"), name, kind, mode);
        processEvents();
        return w;
    }
    static QStringList lines(TfrmSource *w) { return w->SourceLines(); }
    static void setLines(TfrmSource *w, const QStringList &text)
    {
        // An empty list becomes an empty text, which the window treats differently from lines
        // holding only blanks.
        w->fraMemo->txtSQL->Lines()->SetTextStr(text.join("\r\n"));
    }
    static QStringList errorItems(TfrmSource *w)
    {
        QStringList items;
        for (int i = 0; i < w->lstError->count(); ++i)
            items << w->lstError->item(i)->text();
        return items;
    }
    static bool execEnabled(TfrmSource *w)
    {
        // The actions take their state when the list updates them; without this call isEnabled
        // could still give the state from before the last change.
        w->actlst->UpdateActions();
        return w->actExec->isEnabled();
    }
    QString scriptOf(const QString &name, int kind, bool drop, const QString &newSchema = {},
                     const QString &newName = {})
    {
        // The function above hides the base class's scriptOf of the same name, so the call has to
        // name the class to reach it.
        return EditorCatalogueTest::scriptOf(form, QStringLiteral("TfrmSource"), kind, name, drop, newSchema, newName);
    }

    // Null until a test assigns the result of logonAs; open and scriptOf both depend on it.
    TfrmObject *form = nullptr;
};

// The procedure as the editor shows it after a load: the header is rewritten to end after the
// name, so the parameters begin the next line. Several tests expect this text again after a
// reload.
const QStringList kStoredProcedure{"use [SalesDB]", "go", "CREATE PROCEDURE dbo.GetAssets",
                                   "@id int AS select id, name from dbo.Assets where id = @id", "go"};

TEST_F(SourceEditorTest, OpensAsItsSourceWithTheHeaderRewritten)
{
    form = logonAs("V9");
    // Goes through the connection window instead of the class, so it also shows that kind 51 leads
    // to this editor. Another kind of window would turn the cast below into null.
    QWidget *opened = form->OpenObject(51, "SalesDB", "dbo", "GetAssets", omDefine, true, 0, QString());
    auto *w = qobject_cast<TfrmSource *>(opened);
    ASSERT_TRUE(w);
    EXPECT_EQ(lines(w), kStoredProcedure);
    EXPECT_EQ(w->windowTitle(),
              QStringLiteral("PROCEDURE - SalesDB.") + form->GetConnectInfo("dbo", "GetAssets", true));
    EXPECT_EQ(w->mnuTool->title(), QStringLiteral("PROCEDURE(&O)"));
    // Replacing the header at load is not an edit by the user, so the window starts unmodified and
    // the runner is available.
    EXPECT_FALSE(w->Modified());
    EXPECT_FALSE(w->pnlName->isEnabled());
    EXPECT_FALSE(w->btnSample->isHidden());
    for (QWidget *page : {w->tabGrant, w->tabCross})
        EXPECT_TRUE(w->pagObject->isTabVisible(w->pagObject->indexOf(page)));
    EXPECT_TRUE(execEnabled(w));
    EXPECT_TRUE(messages.isEmpty());
    // A second window on the procedure is refused.
    EXPECT_THROW(open("GetAssets"), EAbort);
    EXPECT_EQ(main->findChildren<TfrmSource *>().size(), 1);

    // A function opens as a function, on the tab its open mode names.
    TfrmSource *f = open("fnDouble", 52, omGrant);
    // The function's header ends at its opening bracket, which therefore begins the second line of
    // the text.
    EXPECT_EQ(lines(f), (QStringList{"use [SalesDB]", "go", "CREATE FUNCTION dbo.fnDouble",
                                     "(@a int) returns int as begin return @a * 2 end", "go"}));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("FUNCTION - SalesDB.") + form->GetConnectInfo("dbo", "fnDouble", true));
    EXPECT_EQ(f->pagObject->currentWidget(), f->tabGrant);
}

// What each server is asked and what the scripts read: the slices cast by
// version, Azure's definition without a use line, the drop scripts, a
// copy's header.
class SourceGoldenTest
    : public SourceEditorTest
    , public ::testing::WithParamInterface<const char *>
{
};

TEST_P(SourceGoldenTest, ReadingAndScripts)
{
    const QString profile = QString::fromLatin1(GetParam());
    form = logonAs(GetParam());
    ASSERT_TRUE(form);
    TGoldenFile golden(QString::fromUtf8(kGoldenFile));
    TfrmSource *w = open("GetAssets");
    QStringList reading = sentByTheWindow();
    // Opening a window also sends other queries. Just those that read the source are kept, from
    // syscomments or sql_modules, so the golden text does not change with the rest.
    reading.removeIf([](const QString &sent) {
        return !sent.contains(QLatin1String("syscomments")) && !sent.contains(QLatin1String("sql_modules"));
    });
    EXPECT_TRUE(golden.Matches(profile + " read", reading.join("\r\n----\r\n")));
    w->SetModified(false);
    w->close();
    for (const auto &[kind, name] : {std::pair{51, "GetAssets"}, {52, "fnDouble"}}) {
        const QString prefix = profile + (kind == 51 ? " procedure " : " function ");
        EXPECT_TRUE(golden.Matches(prefix + "script", scriptOf(name, kind, false)));
        EXPECT_TRUE(golden.Matches(prefix + "copy", scriptOf(name, kind, false, "sales", "Copy1")));
        // The drop is asked for with a new schema and name as well, so the golden text also fixes
        // which name a drop script uses when a copy was requested.
        EXPECT_TRUE(golden.Matches(prefix + "drop", scriptOf(name, kind, true, "sales", "Copy1")));
    }
    EXPECT_TRUE(messages.isEmpty());
}

// The profile's name begins each golden key, so a server added here needs a set of entries of its
// own.
INSTANTIATE_TEST_SUITE_P(Servers, SourceGoldenTest, ::testing::Values("V8", "V9", "AZ"));

// A name is written with exactly its characters: a lone line feed in it
// stays one (a CR LF would name another object).
TEST_F(SourceEditorTest, ScriptKeepsALoneLineFeedInAName)
{
    form = logonAs("V9");
    const QString script = scriptOf(QStringLiteral("sp\nX"), 51, false);
    EXPECT_TRUE(script.contains(QStringLiteral("[sp\nX]"))) << script.toStdString();
    // The line ends of the script itself are still CR LF; the lone line feed is confined to the
    // name.
    EXPECT_TRUE(script.contains(QStringLiteral("\r\ngo\r\n"))) << script.toStdString();
}

TEST(SourceTemplateTest, NewProcedureAndFunction)
{
    TGoldenFile golden(QString::fromUtf8(kGoldenFile));
    // The schema is passed without a dot here, unlike the qualifier of SourceHeader, and already
    // quoted where it needs to be.
    EXPECT_TRUE(golden.Matches("procedure template", SourceTemplate(51, "dbo", "p1").join("\r\n")));
    EXPECT_TRUE(golden.Matches("function template", SourceTemplate(52, "[s 1]", "f1").join("\r\n")));
}

// No row in syscomments is said in every mode; an encrypted text (and
// Azure's missing or NULL definition) only in a shown window.
TEST_F(SourceEditorTest, MissingAndEncryptedSources)
{
    const QString notFound = QStringLiteral("オブジェクトが見つからないか、参照できませんでした。");
    form = logonAs("V9");
    EXPECT_THROW(open("spNone"), EAbort);
    EXPECT_EQ(messages, QStringList{notFound});
    // Scripting an object without a row gives an empty text and repeats the message, so the same
    // message is there twice.
    EXPECT_EQ(scriptOf("spNone", 51, false), QString());
    EXPECT_EQ(messages, (QStringList{notFound, notFound}));

    messages.clear();
    EXPECT_THROW(open("spLocked"), EAbort);
    EXPECT_EQ(messages, QStringList{notFound});
    // For the encrypted procedure the script is empty as well, but the count stays at the one
    // message from the window.
    EXPECT_EQ(scriptOf("spLocked", 51, false), QString());
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(main->findChildren<TfrmSource *>().isEmpty());
}

TEST_F(SourceEditorTest, AzureMissingSourceIsSaidInAShownWindowOnly)
{
    const QString notFound = QStringLiteral("オブジェクトが見つからないか、参照できませんでした。");
    form = logonAs("AZ");
    for (const char *name : {"spNone", "spLocked"}) {
        SCOPED_TRACE(name);
        messages.clear();
        EXPECT_THROW(open(name), EAbort);
        EXPECT_EQ(messages, QStringList{notFound});
        // Unlike a missing row in syscomments, neither name is reported while scripting: the count
        // stays at the one message from the open.
        EXPECT_EQ(scriptOf(name, 51, false), QString());
        EXPECT_EQ(messages.size(), 1);
    }
    TfrmSource *w = open("GetAssets");
    // Azure SQL Database does not let a connection change its database with USE, so there is
    // nothing to choose.
    EXPECT_FALSE(w->cmbDatabase->isEnabled());
}

// A failing compile lists the server's errors renumbered from the object's
// own CREATE line; the runner stays off until a compile succeeds.
TEST_F(SourceEditorTest, FailedCompileRenumbersAndKeepsTheRunnerOff)
{
    form = logonAs("V9");
    TfrmSource *w = open("GetAssets");
    // The object's CREATE is at index 2 and a second CREATE stands in the body, so an error number
    // moved by the wrong one would show.
    const QStringList edited{"use [SalesDB]",
                             "go",
                             "CREATE PROCEDURE dbo.GetAssets @id int AS",
                             "begin",
                             "  CREATE TABLE #t (a int)",
                             "  select * from nosuch_table",
                             "end",
                             "go"};
    setLines(w, edited);
    script->ClearLog();
    messages.clear();
    w->Compile();
    const QStringList sent = compileStatements();
    // Stops the test before the list is sliced and its last entry read, which would fail on an
    // empty one.
    ASSERT_GE(sent.size(), 3);
    EXPECT_EQ(
        sent.mid(0, 2),
        (QStringList{
            "BEGIN TRANSACTION",
            "use [SalesDB]\r\nIF EXISTS (SELECT * FROM sysobjects WHERE id = object_id(N'dbo.GetAssets'))\r\ndrop procedure dbo.GetAssets"}));
    // The drop has already run when the CREATE fails, so this rollback is what brings the old
    // procedure back.
    EXPECT_EQ(sent.last(), QStringLiteral("ROLLBACK TRANSACTION"));
    EXPECT_EQ(messages, QStringList{"コンパイルエラーが発生しました。"});
    // The server counts from the batch's first line, the procedure's own
    // CREATE at index 2 (3 and 4 here); the temporary table's CREATE in the
    // body moves nothing.
    EXPECT_EQ(errorItems(w), (QStringList{"行番号5: Invalid object name 'nosuch_table'.",
                                          "行番号6: Could not find stored procedure 'nosuch_proc'."}));
    // The handler is called directly, without a mouse click that would select the item, so the row
    // is chosen first.
    w->lstError->setCurrentRow(0);
    w->lstErrorDblClick();
    EXPECT_EQ(w->fraMemo->txtSQL->Row(), 4);
    // A failed compile leaves the user's text in the editor to be corrected.
    EXPECT_EQ(lines(w), edited);

    // Reloaded unchanged, the window still keeps the runner off.
    answers = {IDYES};
    // The text is changed, so the reload uses the Yes queued above to discard it. The runner stays
    // off even though the window is now unmodified: it depends on the last compile as well as on
    // the modified flag.
    w->Reload();
    EXPECT_FALSE(w->Modified());
    EXPECT_FALSE(execEnabled(w));
    // The list belongs to the source tab.
    w->pagObject->setCurrentWidget(w->tabGrant);
    processEvents();
    EXPECT_FALSE(w->ErrorListShown());
    w->pagObject->setCurrentWidget(w->tabSource);
    processEvents();
    EXPECT_TRUE(w->ErrorListShown());

    // A compile that succeeds hides the list, turns the runner on again and leaves no transaction
    // open.
    setLines(w, kStoredProcedure);
    messages.clear();
    w->Compile();
    EXPECT_EQ(messages, QStringList{"コンパイルは正常に終了しました。"});
    EXPECT_FALSE(w->ErrorListShown());
    EXPECT_TRUE(execEnabled(w));
    EXPECT_FALSE(form->dmSQLServer->Connection->InTransaction());
}

// An editor emptied entirely is no source; one of blanks is no change.
TEST_F(SourceEditorTest, EmptyEditorIsRefused)
{
    form = logonAs("V9");
    TfrmSource *w = open("GetAssets");
    // A text without a single line stops the compile before the drop is sent; going on would
    // remove the procedure with nothing to put in its place.
    setLines(w, {});
    script->ClearLog();
    messages.clear();
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(messages, QStringList{"定義情報を読み込めませんでした。"});
    EXPECT_TRUE(compileStatements().isEmpty()) << compileStatements().join("\n").toStdString();

    setLines(w, {"", "  "});
    messages.clear();
    w->Compile();
    EXPECT_EQ(messages, QStringList{"変更箇所が見つかりませんでした。"});
    // The stored source is back in the editor in place of the blank lines.
    EXPECT_EQ(lines(w), kStoredProcedure);
}

class SourceGrantTest : public SourceEditorTest
{
protected:
    static int item(TfraGrant *f, const QString &name)
    {
        // Looks the user up by caption and gives -1 when it is not listed, which callers have to
        // check before using the result as an index.
        for (int i = 0; i < f->lstGrant->ItemCount(); ++i)
            if (f->lstGrant->Item(i).Caption == name)
                return i;
        return -1;
    }
    // The grid's rows are one ahead of the names, so the first privilege is in row 1. An unknown
    // privilege gives -1 + 1 = 0, which is no privilege's row.
    static int row(TfraGrant *f, const QString &privilege) { return int(f->Privileges().Names.indexOf(privilege)) + 1; }
    // u2 is granted EXECUTE on the privilege tab.
    static void grantExecuteToU2(TfrmSource *w)
    {
        TfraGrant *f = w->fraGrant;
        // Clicked only when it is off, so that u2 can be found even if the list was limited
        // before; the events that follow let the list fill.
        if (!f->rdoAllUsers->isChecked()) {
            f->rdoAllUsers->click();
            processEvents();
        }
        // The tick applies to the selection, so a user left selected from before would receive the
        // grant too.
        f->lstGrant->ClearSelection();
        f->lstGrant->SetSelected(item(f, "u2"), true);
        processEvents();
        f->grdGrant->SetChecked(1, row(f, "EXECUTE"), true);
    }
};

// The privilege tab compiles through the preview and the execution window,
// its statements after the object's database line.
TEST_F(SourceGrantTest, PrivilegeTabCompilesThroughThePreview)
{
    form = logonAs("V9");
    TfrmSource *w = open("GetAssets", 51, omGrant);
    ASSERT_GE(item(w->fraGrant, "u1"), 0);
    // Drops what the opening recorded, so the list compared below starts with this compile.
    calls.clear();
    w->Compile();
    EXPECT_EQ(messages, QStringList{"変更箇所が見つかりませんでした。"});
    EXPECT_EQ(calls, QStringList{"message"});

    grantExecuteToU2(w);
    EXPECT_TRUE(w->Modified());
    calls.clear();
    messages.clear();
    w->Compile();
    EXPECT_EQ(calls, (QStringList{"preview", "before", "execute", "after"}));
    // The use line and its go form one entry of the list, while the statement and the go after it
    // are entries of their own.
    EXPECT_EQ(previewed, (QStringList{"use [SalesDB]\r\ngo", "GRANT EXECUTE ON dbo.GetAssets TO u2", "go"}));
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(w->pagObject->currentWidget(), w->tabGrant);

    // A cancelled preview runs nothing and keeps the change.
    grantExecuteToU2(w);
    // Stands for the user cancelling: the sequence of calls ends at the preview and the window
    // must stay modified, so the change can be compiled later.
    previewOK = false;
    calls.clear();
    w->Compile();
    EXPECT_EQ(calls, QStringList{"preview"});
    EXPECT_TRUE(w->Modified());
}

// The execution window commits and, with AutoTran, leaves a transaction
// open on the connection the source road uses: a source compile after it
// keeps to a savepoint and leaves the user's transaction open.
TEST_F(SourceGrantTest, SourceCompileAfterAPrivilegeCompileWithAutoTran)
{
    form = logonAs("V9");
    zkOption.AutoTran = true;
    // Changing the option alone does not reach the open connection; this call applies it there.
    form->dmSQLServer->ApplyAutoTran();
    zkOption.ShowDDL = false;
    zkOption.CloseDDL = true;
    // The default services take the place of the fixture's recording ones, because the open
    // transaction this test is about comes from the real execution.
    EditorServices().Preview = TEditorServices::Defaults().Preview;
    EditorServices().Execute = TEditorServices::Defaults().Execute;
    EditorServices().FailedBatches = TEditorServices::Defaults().FailedBatches;
    TFDConnection *connection = form->dmSQLServer->Connection;
    // A transaction already open here would make the later check of InTransaction prove nothing.
    ASSERT_FALSE(connection->InTransaction());

    TfrmSource *w = open("GetAssets", 51, omGrant);
    grantExecuteToU2(w);
    script->ClearLog();
    w->Compile();
    EXPECT_TRUE(compileStatements().contains(QStringLiteral("GRANT EXECUTE ON dbo.GetAssets TO u2")))
        << compileStatements().join("\n").toStdString();
    EXPECT_TRUE(connection->InTransaction());

    w->pagObject->setCurrentWidget(w->tabSource);
    processEvents();
    ASSERT_EQ(lines(w), kStoredProcedure);
    script->ClearLog();
    messages.clear();
    w->Compile();
    EXPECT_EQ(messages, QStringList{"コンパイルは正常に終了しました。"});
    // The permission the procedure had comes back with it, inside the same
    // savepoint.
    EXPECT_EQ(
        compileStatements(),
        (QStringList{
            "SAVE TRANSACTION zkSourceCompile",
            "use [SalesDB]\r\nIF EXISTS (SELECT * FROM sysobjects WHERE id = object_id(N'dbo.GetAssets'))\r\ndrop procedure dbo.GetAssets",
            "CREATE PROCEDURE dbo.GetAssets\r\n@id int AS select id, name from dbo.Assets where id = @id",
            "GRANT EXECUTE ON dbo.GetAssets TO u1"}));
    EXPECT_TRUE(connection->InTransaction());

    // A failure rolls back to the savepoint only.
    setLines(w, {"CREATE PROCEDURE dbo.GetAssets AS select * from nosuch_table", "go"});
    script->ClearLog();
    w->Compile();
    EXPECT_EQ(compileStatements().last(), QStringLiteral("ROLLBACK TRANSACTION zkSourceCompile"));
    EXPECT_TRUE(connection->InTransaction());
    EXPECT_EQ(errorItems(w).value(0), QStringLiteral("行番号3: Invalid object name 'nosuch_table'."));
    // Ends the transaction that the compiles rightly left open, so it does not outlast the test.
    connection->Rollback();
}

// A procedure compiled from its source tab gets back its permissions: read
// before the drop, run after the CREATE in the same transaction. A
// permission the server refuses rolls all of it back and is listed.
TEST_F(SourceGrantTest, SourceCompileGivesThePermissionsBack)
{
    form = logonAs("V9");
    TfrmSource *w = open("GetAssets");
    script->ClearLog();
    w->Compile();
    const QStringList sent = sentByTheWindow();
    // Both stay -1 until found, and the loop keeps the first position of each. Dropping the
    // procedure removes its permissions, so the reading has to come before the transaction; the
    // check also fails when either was never sent.
    qsizetype read = -1, begin = -1;
    for (qsizetype i = 0; i < sent.size(); ++i) {
        if (read < 0 && sent.at(i).contains("sys.database_permissions"))
            read = i;
        if (begin < 0 && sent.at(i).trimmed() == "BEGIN TRANSACTION")
            begin = i;
    }
    EXPECT_TRUE(read >= 0 && read < begin) << sent.join("\n").toStdString();
    // The GRANT stands between the CREATE and the COMMIT, so the new procedure is never committed
    // without its permission.
    EXPECT_EQ(
        compileStatements(),
        (QStringList{
            "BEGIN TRANSACTION",
            "use [SalesDB]\r\nIF EXISTS (SELECT * FROM sysobjects WHERE id = object_id(N'dbo.GetAssets'))\r\ndrop procedure dbo.GetAssets",
            "CREATE PROCEDURE dbo.GetAssets\r\n@id int AS select id, name from dbo.Assets where id = @id",
            "GRANT EXECUTE ON dbo.GetAssets TO u1", "COMMIT TRANSACTION"}))
        << compileStatements().join("\n").toStdString();

    QString error;
    // Adds a server rule during the test that makes the GRANT fail, after the same statement has
    // succeeded in the compile above.
    ASSERT_TRUE(script->LoadText(QStringLiteral("rule regex: ^\\s*GRANT EXECUTE ON dbo\\.GetAssets TO u1\n"
                                                "  error: 15151, 1, 16, 1, Cannot find the user 'u1', because it "
                                                "does not exist or you do not have permission.\n"),
                                 QStringLiteral("inline"), &error))
        << error.toStdString();
    script->ClearLog();
    messages.clear();
    w->Compile();
    EXPECT_EQ(compileStatements().last(), QStringLiteral("ROLLBACK TRANSACTION"));
    EXPECT_EQ(messages, QStringList{"コンパイルエラーが発生しました。"});
    // The error comes from the GRANT and not from a line of the source, so the item carries no
    // line number.
    EXPECT_EQ(errorItems(w), QStringList{"Cannot find the user 'u1', because it does not exist or you do not have "
                                         "permission."});
}

// Delete asks through the check dialog with No as the default button.
TEST_F(SourceEditorTest, DeleteAsksWithNoAsTheDefault)
{
    form = logonAs("V9");
    TfrmSource *w = open("GetAssets");
    QString defaultButton;
    // Has to be set up before the trigger, which does not return until the dialog is closed.
    WhenModal([&](QWidget *box) {
        for (QPushButton *b : box->findChildren<QPushButton *>())
            if (b->isDefault())
                defaultButton = b->objectName();
        box->findChild<QPushButton *>(QStringLiteral("No"))->click();
    });
    script->ClearLog();
    w->actDelete->trigger();
    EXPECT_EQ(defaultButton, QStringLiteral("No"));
    EXPECT_TRUE(compileStatements().isEmpty());
    EXPECT_TRUE(messages.isEmpty());

    // Becomes null when the window is destroyed, so the last check shows that a successful delete
    // also removes the window.
    QPointer<TfrmSource> alive = w;
    WhenModal([](QWidget *box) { box->findChild<QPushButton *>(QStringLiteral("Yes"))->click(); });
    w->actDelete->trigger();
    processEvents();
    // The plain delete sends the drop without the IF EXISTS test that a compile puts in front of
    // it.
    EXPECT_EQ(compileStatements(), QStringList{"use [SalesDB]\r\ndrop procedure dbo.GetAssets"});
    EXPECT_EQ(messages, QStringList{"オブジェクトが削除されました。"});
    EXPECT_TRUE(alive.isNull());
}

// A new procedure or function gets its template when the name is left with
// the editor empty; leaving the schema renames it once.
TEST_F(SourceEditorTest, NewObjectTemplateAndRenaming)
{
    form = logonAs("V9");
    TfrmSource *w = open(QString(), 51);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("PROCEDURE - 新規"));
    EXPECT_TRUE(w->pnlName->isEnabled());
    for (QWidget *page : {w->tabGrant, w->tabCross})
        EXPECT_FALSE(w->pagObject->isTabVisible(w->pagObject->indexOf(page)));
    EXPECT_FALSE(execEnabled(w));
    // The template is written when the name field loses the focus. The field therefore gets the
    // focus first, then the text, and the move to the schema box sets it off.
    w->txtName->setFocus();
    processEvents();
    w->txtName->setText(QStringLiteral("p1"));
    w->cmbSchema->setFocus();
    processEvents();
    EXPECT_EQ(lines(w), SourceTemplate(51, "dbo", "p1"));
    // The same applies to the schema: setting it is not enough, and the header changes once the
    // focus moves on.
    w->cmbSchema->SetText(QStringLiteral("sales"));
    w->txtName->setFocus();
    processEvents();
    EXPECT_EQ(lines(w).value(0), QStringLiteral("CREATE PROCEDURE sales.p1 /* (@引数, @引数...) */"));

    // Named as an existing procedure and compiled, it replaces that one and
    // becomes an existing procedure.
    w->cmbSchema->setFocus();
    processEvents();
    w->cmbSchema->SetText(QStringLiteral("dbo"));
    w->txtName->setFocus();
    processEvents();
    w->txtName->setText(QStringLiteral("GetAssets"));
    w->cmbSchema->setFocus();
    processEvents();
    EXPECT_EQ(lines(w).value(0), QStringLiteral("CREATE PROCEDURE dbo.GetAssets /* (@引数, @引数...) */"));
    script->ClearLog();
    messages.clear();
    w->Compile();
    EXPECT_EQ(messages, QStringList{"コンパイルは正常に終了しました。"});
    EXPECT_FALSE(w->IsNew());
    EXPECT_TRUE(compileStatements().contains(QStringLiteral(
        "use [SalesDB]\r\nIF EXISTS (SELECT * FROM sysobjects WHERE id = object_id(N'dbo.GetAssets'))\r\ndrop procedure dbo.GetAssets")));
    // The editor now shows the source read back from the server instead of the template that was
    // compiled. The title and the task caption follow the object's name in the same way.
    EXPECT_EQ(lines(w), kStoredProcedure);
    EXPECT_EQ(w->windowTitle(),
              QStringLiteral("PROCEDURE - SalesDB.") + form->GetConnectInfo("dbo", "GetAssets", true));
    EXPECT_EQ(w->GetTaskCaption(), QStringLiteral("GetAssets"));

    TfrmSource *f = open(QString(), 52);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("FUNCTION - 新規"));
    f->txtName->setFocus();
    processEvents();
    f->txtName->setText(QStringLiteral("f1"));
    f->cmbSchema->setFocus();
    processEvents();
    EXPECT_EQ(lines(f), SourceTemplate(52, "dbo", "f1"));
    // The function was never compiled and its template counts as a change, so the mark is cleared
    // before the window is torn down.
    f->SetModified(false);
}

// The script output also takes the function's kind.
TEST_F(SourceEditorTest, ScriptOutputThroughTheConnectionWindow)
{
    form = logonAs("V9");
    TMemoryScriptSink sink;
    // Switched off so the drop option does not add to the output.
    ScriptOption.Drop = false;
    form->OutputScript(52, "SalesDB", "dbo", "fnDouble", sink, "", "", false, "");
    // Matches from the name onwards: the line break that ends the new header, the rest of the
    // stored text from its opening bracket, and the closing go.
    EXPECT_TRUE(sink.Text.contains(QStringLiteral("fnDouble\r\n(@a int) returns int as begin return @a * 2 end\r\ngo")))
        << sink.Text.toStdString();
}

// Output, print and save work on the server's source: off while it is
// changed. Save writes the editor's lines without a byte-order mark; the
// runner opens on the procedure.
TEST_F(SourceEditorTest, SaveAndRunner)
{
    form = logonAs("V9");
    TfrmSource *w = open("GetAssets");
    // Updates the action list before each look, so the state belongs to the modified flag just
    // set.
    auto enabled = [w](QAction *a) {
        w->actlst->UpdateActions();
        return a->isEnabled();
    };
    for (QAction *a : {w->actOutput, w->actPrint, w->actSave})
        EXPECT_TRUE(enabled(a)) << a->objectName().toStdString();
    w->SetModified(true);
    for (QAction *a : {w->actOutput, w->actPrint, w->actSave, w->actExec})
        EXPECT_FALSE(enabled(a)) << a->objectName().toStdString();
    w->SetModified(false);

    QTemporaryDir dir;
    zkOption.FileDir = dir.path() + QLatin1Char('/');
    zkOption.Encoding = 2; // UTF-8
    QString proposed;
    // Takes the place of the file dialog and notes the name it would have offered. It refers to
    // locals of this test, which is why it is reset straight after the save.
    TfrmSource::SaveFileName = [&](QWidget *, const QString &, const QString &p) {
        proposed = p;
        // Returned without an extension; the file is then found as proc.sql, so saving adds it.
        return dir.filePath(QStringLiteral("proc"));
    };
    w->actSaveExecute();
    TfrmSource::SaveFileName = nullptr;
    EXPECT_EQ(proposed, QStringLiteral("dbo.GetAssets.sql"));
    EXPECT_EQ(messages, QStringList{"スクリプトが出力されました。"});
    QFile saved(dir.filePath(QStringLiteral("proc.sql")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Each line ends with CR LF, the last one included, which is why one more is added after the
    // join.
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), kStoredProcedure.join("\r\n") + "\r\n");

    ASSERT_TRUE(enabled(w->actExec));
    w->actExec->trigger();
    processEvents();
    EXPECT_EQ(main->findChildren<TfrmExecProc *>().size(), 1);
}
