/*
 * Tests the dialog that runs UPDATE STATISTICS or DROP STATISTICS over the tables and views
 * selected in the object list. The first tests call the functions that build the SQL and check a
 * sample's text, with no dialog or session. The AnalyzeTest fixture then opens a session on a
 * scripted server, fills the list and creates the dialog. Its run tests set the mode, sample and
 * selection, call run(), and compare the boxes shown, the batches sent and the selection left. A
 * run unselects what it has finished, so the remaining selection tells what is still to do.
 */
#include "tools/fanalyze.h"

#include "common/startupregistration.h"
#include "connection/fobject_open.h"
#include "connection/testhelpers.h"
#include "connection/listcommands.h"
#include "core/zkstdctl.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "platform/db/dberror.h"

#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

// Names bracketed only where they need it, whatever the option said before.
struct PlainNames
{
    // The initializer of saved runs before this body although saved is declared last, so it
    // already holds the old option when false is written here.
    PlainNames() { zkOption.UseLowerName = false; }
    ~PlainNames() { zkOption.UseLowerName = saved; }
    bool saved = zkOption.UseLowerName;
};

TEST(AnalyzeStatements, PerModeWithHostileNames)
{
    // Has to come before the table below: the SQL is built while cases is being filled, not in the
    // loop.
    PlainNames plain;
    struct Case
    {
        const char *name;
        QString sql;
        QString expected;
    };
    // A closing bracket inside a name is doubled and the whole then bracketed: t]x becomes [t]]x],
    // and [x] becomes [[x]]], its own opening bracket staying single. Full ignores the sample
    // text, so "1024" in the first case adds no WITH SAMPLE.
    const QList<Case> cases = {
        {"full", AnalyzeUpdateSQL("SalesDB", "dbo", "Orders", TAnalyzeSample::Full, "1024"),
         "USE SalesDB UPDATE STATISTICS dbo.Orders"},
        {"rows, a schema with a blank and a name with ]",
         AnalyzeUpdateSQL("Sales DB", "a b", "t]x", TAnalyzeSample::Rows, "1024"),
         "USE [Sales DB] UPDATE STATISTICS [a b].[t]]x] WITH SAMPLE 1024 ROWS"},
        {"percent", AnalyzeUpdateSQL("SalesDB", "sales", "Staff", TAnalyzeSample::Percent, "100"),
         "USE SalesDB UPDATE STATISTICS sales.Staff WITH SAMPLE 100 PERCENT"},
        {"a catalogue name that starts with a bracket is bracketed itself",
         AnalyzeUpdateSQL("SalesDB", "dbo", "[x]", TAnalyzeSample::Full, QString()),
         "USE SalesDB UPDATE STATISTICS dbo.[[x]]]"},
        {"drop names schema, table and statistics", AnalyzeDropSQL("SalesDB", "a b", "t]x", "_WA_Sys 1"),
         "USE SalesDB DROP STATISTICS [a b].[t]]x].[_WA_Sys 1]"},
        {"drop with a line break in a name", AnalyzeDropSQL("SalesDB", "dbo", "t\r\nx", "st"),
         "USE SalesDB DROP STATISTICS dbo.[t\r\nx].st"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.sql, c.expected);
    }
}

// The first argument is put in front of the query unchanged, and the owner stays a :OWNER
// parameter instead of being written into the text. Version 9 resolves the owner through
// schema_name, version 8 through a join to sysusers, so each text is checked for its own
// catalogue.
TEST(AnalyzeStatements, TheStatisticsListJoinsObjectsByTheirIdFromVersion9)
{
    const QString v9 = AnalyzeStatListSQL(QStringLiteral("use [SalesDB]\r\n"), 9);
    EXPECT_TRUE(v9.startsWith(QLatin1String("use [SalesDB]\r\nSELECT st.name AS [Name] FROM sys.stats AS st ")));
    EXPECT_TRUE(v9.contains(QLatin1String("INNER JOIN sys.objects AS tbl ON st.object_id = tbl.object_id")));
    EXPECT_TRUE(v9.contains(QLatin1String("tbl.type in ('U', 'S', 'V')")));
    EXPECT_TRUE(v9.contains(QLatin1String("tbl.is_ms_shipped = 0")));
    EXPECT_TRUE(v9.contains(QLatin1String("schema_name(tbl.schema_id) = :OWNER")));
    EXPECT_FALSE(v9.contains(QLatin1String("sysusers")));
    const QString v8 = AnalyzeStatListSQL(QString(), 8);
    EXPECT_TRUE(v8.contains(QLatin1String("INNER JOIN sysusers AS stbl ON stbl.uid = tbl.uid")));
    EXPECT_TRUE(v8.contains(QLatin1String("(st.indid <> 0 and st.indid <> 255)")));
    // An index's own statistics are not listed: no drop of them is tried.
    EXPECT_TRUE(v9.contains(QLatin1String("and not exists (select * from sys.indexes AS ix where ix.object_id = "
                                          "st.object_id and ix.index_id = st.stats_id)")));
    EXPECT_TRUE(v8.contains(QLatin1String("and INDEXPROPERTY(st.id, st.name, 'IsStatistics') = 1")));
}

// Full accepts an empty text, since it takes no sample. Blanks around a number are allowed, but
// blanks alone count as nothing entered and not as a bad number. The limit of 100 includes 100
// itself and applies to percent only: 150 passes as rows and fails as percent. "1e3" is refused,
// so only plain digits get through.
TEST(AnalyzeStatements, ASampleIsCheckedBeforeAnythingIsSent)
{
    struct Case
    {
        TAnalyzeSample sample;
        const char *text;
        QString error;
    };
    const QString none = QStringLiteral("サンプル数を入力して下さい。");
    const QString number = QStringLiteral("サンプル数は0以上の整数で入力して下さい。");
    const QString percent = QStringLiteral("サンプル数を％で指定する場合は100以下で入力して下さい。");
    const QList<Case> cases = {
        {TAnalyzeSample::Full, "", QString()},     {TAnalyzeSample::Rows, " 1024 ", QString()},
        {TAnalyzeSample::Rows, "150", QString()},  {TAnalyzeSample::Percent, "100", QString()},
        {TAnalyzeSample::Percent, "0", QString()}, {TAnalyzeSample::Percent, "150", percent},
        {TAnalyzeSample::Percent, "101", percent}, {TAnalyzeSample::Rows, "  ", none},
        {TAnalyzeSample::Percent, "1e3", number},  {TAnalyzeSample::Rows, "-5", number},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AnalyzeSampleError(c.sample, QString::fromLatin1(c.text)), c.error);
    }
}

// The fixture's four rows all start selected, and the tests address them by index: 0 Customers, 1
// the procedure, 2 the view t]x in schema "a b", 3 Orders. Changing their order changes what
// nearly every test below means.
class AnalyzeTest : public ListCommandTest
{
protected:
    // The dialog is made on form, so the session and the list come first. The log is cleared last,
    // so that statisticsSent() sees only what a test itself causes.
    void SetUp() override
    {
        ListCommandTest::SetUp();
        open();
        list({QStringLiteral("SalesDB")},
             {QStringLiteral("名前"), QStringLiteral("データベース"), QStringLiteral("スキーマ")},
             {ListItem("Customers", 45, {"SalesDB", "dbo", "TABLE"}),
              ListItem("usp_RegisterOrder", 51, {"SalesDB", "dbo", "PROCEDURE"}),
              ListItem("t]x", 47, {"SalesDB", "a b", "VIEW"}), ListItem("Orders", 45, {"SalesDB", "dbo", "TABLE"})});
        dialog = std::make_unique<TfrmAnalyze>(form);
        dialog->PrepareStatQuery();
        script->ClearLog();
    }
    // The dialog was built on form and goes first, before the base class takes down what it set
    // up.
    void TearDown() override
    {
        dialog.reset();
        ListCommandTest::TearDown();
    }
    // Returns the matching batches in the order sent since the last ClearLog(). The query that
    // lists statistics is caught by "sys.stats", so a drop run yields that query as well as its
    // drops.
    QStringList statisticsSent() const
    {
        QStringList out;
        for (const QString &s : sentByTheWindow())
            if (s.contains(QLatin1String("STATISTICS")) || s.contains(QLatin1String("sys.stats")))
                out << s;
        return out;
    }
    // One flag per row in list order, so an expected value reads as Customers, procedure, view,
    // Orders.
    QList<bool> selection() const
    {
        QList<bool> out;
        for (int i = 0; i < form->lstObject->ItemCount(); ++i)
            out << form->lstObject->IsSelected(i);
        return out;
    }
    // Calls the handler directly and returns the texts of the boxes shown until it comes back; a
    // single expected entry therefore also proves that no second box followed.
    QStringList run()
    {
        return MessagesDuring([this] { dialog->btnOkClick(); });
    }

    std::unique_ptr<TfrmAnalyze> dialog;
};

TEST_F(AnalyzeTest, FullUpdateOfTheTablesAndViewsOthersOnlyUnselected)
{
    EXPECT_TRUE(dialog->rdoComp->isChecked());
    // The sample is filled in from the start but locked until a sampled mode is chosen.
    EXPECT_FALSE(dialog->txtSample->isEnabled());
    EXPECT_EQ(dialog->txtSample->text(), "1024");
    EXPECT_EQ(run(), QStringList{"統計情報の収集が完了しました。"});
    EXPECT_EQ(statisticsSent(),
              (QStringList{"USE SalesDB UPDATE STATISTICS dbo.Customers", "USE SalesDB UPDATE STATISTICS [a b].[t]]x]",
                           "USE SalesDB UPDATE STATISTICS dbo.Orders"}));
    // The procedure at index 1 is unselected too, although nothing was sent for it.
    EXPECT_EQ(selection(), (QList<bool>{false, false, false, false}));
    // The list's change handling is back.
    EXPECT_TRUE(bool(form->lstObject->OnChange));
}

// With no table or view selected (the dialog stays open after a run with
// the objects done unselected; or only a procedure) 開始 sends nothing and
// says so, never that the statistics were collected or deleted.
TEST_F(AnalyzeTest, NothingToProcessIsToldAndNothingSent)
{
    const QString nothing = QStringLiteral("処理するテーブルまたはビューが選択されていません。");
    // This run finishes every row and leaves nothing selected, which is the state the first two
    // cases start from.
    EXPECT_EQ(run(), QStringList{"統計情報の収集が完了しました。"});
    struct Case
    {
        const char *name;
        QRadioButton *mode;
        // Rows to select before the run, and also the selection expected after it.
        QList<int> selected;
    } cases[] = {
        {"collect again", dialog->rdoComp, {}},
        {"then delete", dialog->rdoDel, {}},
        {"a procedure alone", dialog->rdoComp, {1}},
        {"a procedure alone, sampled", dialog->rdoEst, {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.mode->setChecked(true);
        for (int item : c.selected)
            form->lstObject->SetSelected(item, true);
        script->ClearLog();
        EXPECT_EQ(run(), QStringList{nothing});
        EXPECT_TRUE(statisticsSent().isEmpty()) << statisticsSent().join('|').toStdString();
        // A procedure selected alone stays selected, unlike in a run that also has a table or view
        // to process, where it is unselected along the way.
        EXPECT_EQ(form->lstObject->SelectedItems(), c.selected);
        form->lstObject->ClearSelection();
    }
}

TEST_F(AnalyzeTest, SampleInRowsOrPercentClampedOnChoosingPercentOnly)
{
    dialog->rdoEst->setChecked(true);
    EXPECT_TRUE(dialog->txtSample->isEnabled());
    EXPECT_TRUE(dialog->rdoPer->isEnabled());
    // click() emits clicked as a user's click does, which setChecked() would not. Choosing percent
    // lowers the preset 1024 to the limit of 100.
    dialog->rdoPer->click();
    EXPECT_EQ(dialog->txtSample->text(), "100");
    form->lstObject->SetSelected(2, false);
    form->lstObject->SetSelected(3, false);
    EXPECT_EQ(run(), QStringList{"統計情報の収集が完了しました。"});
    dialog->rdoRows->click();
    form->lstObject->SetSelected(3, true);
    dialog->txtSample->setText(QStringLiteral("5000"));
    run();
    // The log was not cleared between the runs, so both statements are here. The second names only
    // Orders because the first run had unselected Customers.
    EXPECT_EQ(statisticsSent(), (QStringList{"USE SalesDB UPDATE STATISTICS dbo.Customers WITH SAMPLE 100 PERCENT",
                                             "USE SalesDB UPDATE STATISTICS dbo.Orders WITH SAMPLE 5000 ROWS"}));
}

TEST_F(AnalyzeTest, AnEmptySampleIsRefusedBeforeTheRun)
{
    dialog->rdoEst->setChecked(true);
    dialog->txtSample->setText(QString());
    EXPECT_EQ(run(), QStringList{"サンプル数を入力して下さい。"});
    EXPECT_TRUE(statisticsSent().isEmpty());
    // A refusal touches no row, not even the procedure, so the run can be repeated once the text
    // is corrected.
    EXPECT_EQ(selection(), (QList<bool>{true, true, true, true}));
}

// The server's text and how far the run got; the rest stays selected.
TEST_F(AnalyzeTest, AFailingUpdateStopsWithTheErrorAndTheObjectsDone)
{
    // The pattern is anchored at UPDATE although the batch starts with USE: rules are matched
    // against the statement that follows it.
    rules(R"(
rule regex: ^\s*UPDATE STATISTICS \[a b\]
  error: 2706, 6, 16, 1, Table 't]x' does not exist.
)");
    const QStringList shown = run();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("統計情報の収集に失敗しました。\n")) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains("Table 't]x' does not exist.")) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].endsWith("\n\n処理を終えたオブジェクト:\n  SalesDB.dbo.Customers")) << shown[0].toStdString();
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
    // Customers and the procedure came before the failing view and are unselected. The view and
    // Orders, which was never reached, remain for another attempt.
    EXPECT_EQ(selection(), (QList<bool>{false, false, true, true}));
    EXPECT_EQ(statisticsSent().size(), 2);
    EXPECT_TRUE(bool(form->lstObject->OnChange));
}

TEST_F(AnalyzeTest, DropGoesOverEveryListedStatistics)
{
    dialog->rdoDel->setChecked(true);
    for (int i : {0, 1, 2})
        form->lstObject->SetSelected(i, false);
    EXPECT_EQ(run(), QStringList{"統計情報を削除しました。"});
    const QStringList sent = statisticsSent();
    // One query for the list, then one drop for each of the two statistics it returned for Orders.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_TRUE(sent[0].contains(QLatin1String("FROM sys.stats AS st")));
    EXPECT_EQ(sent.mid(1), (QStringList{"USE SalesDB DROP STATISTICS dbo.Orders.ST_Orders_Amount",
                                        "USE SalesDB DROP STATISTICS dbo.Orders._WA_Sys_00000005_Orders"}));
    EXPECT_EQ(selection(), (QList<bool>{false, false, false, false}));
}

// A drop cannot be taken back: a refused one is told with the server's
// text and the statistics already dropped, as a cancel is.
TEST_F(AnalyzeTest, ARefusedDropIsToldWithWhatWasDroppedAndEndsTheRun)
{
    // Only the second of Orders' two statistics is refused. The first is gone by then, which
    // leaves the table dropped in part.
    rules(R"(
rule regex: ^\s*DROP STATISTICS dbo\.Orders\._WA_
  error: 3701, 11, 14, 1, Cannot drop the statistics 'dbo.Orders._WA_Sys_00000005_Orders', because it does not exist or you do not have permission.
)");
    dialog->rdoDel->setChecked(true);
    form->lstObject->SetSelected(0, false);
    form->lstObject->SetSelected(1, false);
    const QStringList shown = run();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("統計情報の削除に失敗しました。\nCannot drop the statistics "
                                    "'dbo.Orders._WA_Sys_00000005_Orders'"))
        << shown[0].toStdString();
    // The view is reported as finished and Orders apart from it. Names appear here without
    // brackets, unlike in the SQL.
    EXPECT_TRUE(shown[0].endsWith("\n\n処理を終えたオブジェクト:\n  SalesDB.a b.t]x\n"
                                  "一部の統計情報だけを削除したオブジェクト:\n  SalesDB.dbo.Orders"))
        << shown[0].toStdString();
    EXPECT_FALSE(shown[0].contains("統計情報を削除しました。"));
    // Orders, where it failed, stays selected.
    EXPECT_EQ(selection(), (QList<bool>{false, false, false, true}));
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
}

TEST_F(AnalyzeTest, MoreThanAHundredPercentIsRefusedBeforeAnythingIsSent)
{
    dialog->rdoEst->setChecked(true);
    dialog->rdoPer->click();
    // Typed after percent was chosen, because the click would have lowered it to 100. A later edit
    // is caught only by the check at the start of the run.
    dialog->txtSample->setText(QStringLiteral("150"));
    EXPECT_EQ(run(), QStringList{"サンプル数を％で指定する場合は100以下で入力して下さい。"});
    EXPECT_TRUE(statisticsSent().isEmpty());
    EXPECT_EQ(selection(), (QList<bool>{true, true, true, true}));
}

// ESC during a statement ends the run as cancelled: no error, never the
// completion message, but the objects done (and one whose statistics were
// dropped in part); the objects not reached stay selected.
TEST_F(AnalyzeTest, EscEndsTheRunAsCancelledNamingTheObjectsDone)
{
    rules(R"(
rule regex: ^\s*UPDATE STATISTICS \[a b\]
  delay: 30000
  rowcount: 0
rule regex: ^\s*DROP STATISTICS dbo\.Orders\._WA_
  delay: 30000
  rowcount: 0
)");
    // Set up before run(), which does not return while the statement is held; ESC goes to the
    // dialog once the statement with this text is waiting.
    TStopWhenHeld stopUpdate(HeldOn(script), QStringLiteral("UPDATE STATISTICS [a b]"), PressEscape(dialog.get()));
    EXPECT_EQ(run(),
              QStringList{"統計情報の収集を中断しました。\n\n処理を終えたオブジェクト:\n  SalesDB.dbo.Customers"});
    EXPECT_EQ(stopUpdate.Failure(), "");
    EXPECT_EQ(statisticsSent().size(), 2) << "Orders is not reached";
    EXPECT_EQ(selection(), (QList<bool>{false, false, true, true}));

    // During a drop: the next statistics of the table is not dropped.
    dialog->rdoDel->setChecked(true);
    script->ClearLog();
    // Works on the view and Orders, left selected by the cancelled update, so nothing is selected
    // again. ST_Orders_Amount is dropped before the held statement, hence Orders counts as dropped
    // in part.
    TStopWhenHeld stopDrop(HeldOn(script), QStringLiteral("DROP STATISTICS dbo.Orders._WA_"),
                           PressEscape(dialog.get()));
    EXPECT_EQ(run(), QStringList{"統計情報の削除を中断しました。\n\n処理を終えたオブジェクト:\n  SalesDB.a b.t]x\n"
                                 "一部の統計情報だけを削除したオブジェクト:\n  SalesDB.dbo.Orders"});
    EXPECT_EQ(stopDrop.Failure(), "");
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
}

TEST_F(AnalyzeTest, TheCommandOpensTheModalDialogAndReturnsNothing)
{
    // CreateRegisteredWindow finds the dialog by its name, so the registration has to be done
    // first.
    RegisterStartupWindows();
    bool shown = false;
    // Installed before the window is created, since that call returns only when the modal dialog
    // has closed. The close() here ends it, and shown proves that the callback ran at all.
    WhenModal([&](QWidget *w) {
        shown = qobject_cast<TfrmAnalyze *>(w) != nullptr;
        EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
        w->close();
    });
    EXPECT_EQ(CreateRegisteredWindow(QStringLiteral("TfrmAnalyze"), form, {}), nullptr);
    EXPECT_TRUE(shown);
}

} // namespace
