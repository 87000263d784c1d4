/*
 * Runs the constraint and index commands of the connection window against scripted server replies,
 * and checks the statements sent, the messages shown and the rows left selected. The first two
 * tests cover the plain functions beneath the commands: reading a fraction as hundredths, choosing
 * an action from it, and the button and edition rules. A command test scripts replies with
 * rules(), opens the window, fills it with list(), queues dialog replies with answers() and then
 * calls run(). Messages, check boxes and previews pile up across runs, so a test that runs a
 * command again clears the ones it is going to read.
 */
#include "listcommands.h"

#include "connection/fddlexec.h"
#include "connection/fddlpreview.h"
#include "connection/fobject.h"
#include "connection/fobject_maint.h"
#include "controls/zkcomctrls.h"
#include "sqleditor/zkmemo.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkoption.h"
#include "platform/db/db.h"
#include "platform/rtl/exceptions.h"
#include "support/runwindow/runwindowuser.h"
#include "support/stop/stopwhenheld.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

// Constraint checking and index maintenance of the connection window, and
// the fragmentation figures they and the list's bars read.

namespace {

// The figure must not be computed as a truncated double product: 0.29 * 100 is slightly under 29
// in binary and would give 28. Digits past the second decimal are dropped, so 0.305 reads as 30,
// and exponent text such as 1E-07 is accepted and gives 0. Blanks around the number are allowed;
// empty text and words are refused.
TEST(FragmentFigures, ReadAsWholeHundredthsFromTheColumnText)
{
    const struct
    {
        const char *text;
        bool ok;
        int hundredths;
    } cases[] = {
        {"0.31", true, 31},
        {"0.3", true, 30},
        {"0.29", true, 29},
        {"0.04", true, 4},
        {"0", true, 0},
        {"1", true, 100},
        {" 0.57 ", true, 57},
        {"0.305", true, 30},
        {"1E-07", true, 0},
        {"", false, 0},
        {"(権限がありません)", false, 0},
        {"abc", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at a value outside the range, so a call that returns true without setting h is
        // caught. What h holds after a refusal is not checked.
        int h = -1;
        EXPECT_EQ(FractionToHundredths(QString::fromUtf8(c.text), h), c.ok);
        if (c.ok) {
            EXPECT_EQ(h, c.hundredths);
        }
    }
    // Every figure the column can show reads back as itself.
    for (int h = 0; h <= 100; ++h) {
        int back = -1;
        ASSERT_TRUE(FractionToHundredths(HundredthsToFraction(h), back)) << h;
        EXPECT_EQ(back, h) << HundredthsToFraction(h).toStdString();
    }
}

TEST(FragmentFigures, ThresholdsAndTheButtonRule)
{
    // Both limits are inclusive and the rebuild limit is tested as the higher one: with 5 and 31,
    // the figure 31 rebuilds, 30 and 5 reorganize, and 4 does nothing.
    EXPECT_EQ(ThresholdAction(31, 5, 31), TIndexAction::Rebuild);
    EXPECT_EQ(ThresholdAction(30, 5, 31), TIndexAction::Reorganize);
    EXPECT_EQ(ThresholdAction(5, 5, 31), TIndexAction::Reorganize);
    EXPECT_EQ(ThresholdAction(4, 5, 31), TIndexAction::None);

    // With sort 0 the index node qualifies at level 2. With sort 1 it qualifies at level 1, and so
    // does a database beneath it, which is told from one under the table node only by the parent
    // value 46.
    const struct
    {
        bool azure;
        int sort, level, image, parent;
        bool enabled;
    } rules[] = {
        {false, 0, 2, 46, 116, true},  // the index node below a database
        {false, 0, 1, 116, 5, false},  // a database node
        {false, 0, 2, 45, 116, false}, // the table node
        {false, 1, 1, 46, 5, true},    // the index node above the databases
        {false, 1, 2, 1, 46, true},    // a database below it
        {false, 1, 2, 1, 45, false},   // a database below the table node
        {true, 0, 2, 46, 137, false},  // never on Azure
    };
    for (const auto &r : rules)
        EXPECT_EQ(ShowFragmentEnabled(r.azure, r.sort, r.level, r.image, r.parent), r.enabled)
            << r.sort << ' ' << r.level << ' ' << r.image;
    // The sign of an id decides nothing: -2117995310 is accepted here and -1534726760 is refused
    // below. Zero is refused as well.
    for (qint64 id : {1804890536LL, -2117995310LL, 610778273LL})
        EXPECT_TRUE(IsOnlineEdition(id));
    for (qint64 id : {0LL, -1534726760LL, 1872460670LL})
        EXPECT_FALSE(IsOnlineEdition(id));
}

// --- The commands ---------------------------------------------------------------------------

const QStringList kIndexColumns = {"オブジェクト名", "データベース名", "所有者",  "タイプ",
                                   "テーブル名",     "断片化割合",     "ページ数"};
const QStringList kConstraintColumns = {"オブジェクト名", "データベース名", "所有者",
                                        "タイプ",         "制約タイプ",     "テーブル名"};

// The six texts follow the headings of kIndexColumns after the first, which is the caption. The
// fragment is passed as text so that a test can list a figure that is no number.
TzkListItem index(const char *name, const char *fragment, const char *table = "Orders")
{
    return ListItem(name, 46, {"SalesDB", "dbo", "INDEX", table, fragment, "1.5"});
}

class MaintenanceTest : public ListCommandTest
{
protected:
    // The options are set after the base class has done its setup, so nothing there can replace
    // them. The messages show 5 and 31 as percentages, and the tests' figures are chosen around
    // them.
    void SetUp() override
    {
        ListCommandTest::SetUp();
        zkOption.ShowDDL = false;
        zkOption.IdxReorganize = 5;
        zkOption.IdxRebuild = 31;
    }
    // The log window is closed first, while the rest of the fixture still stands.
    void TearDown() override
    {
        CloseRunWindow();
        ListCommandTest::TearDown();
    }
    // Hides the base class's open() and adds to it. The reload rule is broad, matching any
    // statement with "upper(", so a test that wants rows back from a reload must add its own rule
    // after this call.
    void open()
    {
        ListCommandTest::open();
        // The fragmentation display is on: the threshold command needs it.
        form->actObject->Find(QStringLiteral("actShowFragment"))->setChecked(true);
        // The commands reload the list; the tests keep what they listed.
        rules(R"(
rule regex: upper\(
  result: xtype nchar(2), name nvarchar(128)
)");
    }
    // The object list's statement filters on upper(...), and that text is what marks a reload
    // among the statements sent.
    bool reloaded() const { return !sentByTheWindow().filter(QStringLiteral("upper(")).isEmpty(); }
};

// Answers for IX_A, IX_B and IX_C only; the tests that list IX_D or IX_E expect no statement for
// them. The edition id is one that IsOnlineEdition refuses, so the online box stays away unless a
// later rule gives another id.
const char *kIndexRules = R"(
rule regex: ^\s*alter index \[(IX_A|IX_B|IX_C)\] on \[dbo\]\.\[Orders\] (reorganize|rebuild)
  rowcount: 0
rule contains: select cast(serverproperty('EditionID') as bigint)
  result: e bigint
  row: -1534726760
)";

// The four rows take the four possible ways: 0.31 is 31 and rebuilds, 0.3 is 30 and reorganizes,
// 0.04 is 4 and is passed over, and the text of IX_D cannot be read as a figure.
TEST_F(MaintenanceTest, ThresholdsRebuildReorganizeOrPassOver)
{
    rules(kIndexRules);
    open();
    list({"SalesDB", "INDEX"}, kIndexColumns,
         {index("IX_A", "0.31"), index("IX_B", "0.3"), index("IX_C", "0.04"), index("IX_D", "(権限がありません)")});
    // A picture of the bars when ZK_SCREENSHOT_DIR is set.
    if (qEnvironmentVariableIsSet("ZK_SCREENSHOT_DIR")) {
        form->Fragment_flg = form->Fragment_Gflg = true;
        form->MDIFrame()->resize(900, 400);
        processEvents();
        form->grab().save(qEnvironmentVariable("ZK_SCREENSHOT_DIR") + QStringLiteral("/fragment.png"));
    }
    // The list after each button holds the boxes to tick: 0 is the first box, here the one that
    // ignores errors. The OK closes the completion message.
    answers({{"Yes", {0}}, {"OK", {}}});
    run("actIndexThreshold");
    EXPECT_EQ(changes(), (QStringList{"use [SalesDB]\r\nalter index [IX_A] on [dbo].[Orders] rebuild",
                                      "use [SalesDB]\r\nalter index [IX_B] on [dbo].[Orders] reorganize"}));
    EXPECT_EQ(checkBoxes.value(0), "エラーを無視する") << "a standard edition offers no online box";
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts.at(0), "下記の閾値でインデックスを再編成/再構築しますか？\r\n\r\n"
                           "※再編成(ALTER INDEX REORGANIZE)：5%以上\r\n　再構築(ALTER INDEX REBUILD)：31%以上");
    EXPECT_TRUE(texts.at(1).startsWith(
        "下記の閾値でインデックスが再編成/再構築されました。\r\n(※再編成：5%以上　再構築：31%以上)"
        "\r\n\r\n※混合エクステントや小さなインデックスを対象とした"));
    // IX_D is reported as an error although no statement was sent for it: its figure failed before
    // one could be built.
    EXPECT_TRUE(texts.at(1).contains("エラーになったオブジェクトが 1 件あります。\r\n　dbo.IX_D"));
    EXPECT_TRUE(reloaded());

    // Without the box, the figure that is no number ends the command.
    list({"SalesDB", "INDEX"}, kIndexColumns, {index("IX_C", "0.04"), index("IX_D", "(権限がありません)")});
    texts.clear();
    answers({{"Yes", {}}});
    EXPECT_THROW(run("actIndexThreshold"), Exception);
    processEvents();
    // IX_C counts as dealt with and loses its selection, though it needed no statement. IX_D,
    // where the command stopped, keeps it.
    EXPECT_EQ(selection(), (QList<bool>{false, true}));
    EXPECT_EQ(texts.size(), 1) << "no completion";
}

TEST_F(MaintenanceTest, NothingAboveTheThresholdsSaysSo)
{
    rules(kIndexRules);
    open();
    // Even with the preview switched on none may appear, since there is no script to show.
    zkOption.ShowDDL = true;
    list({"SalesDB", "INDEX"}, kIndexColumns, {index("IX_C", "0.04"), index("IX_E", "0")});
    answers({{"Yes", {}}, {"OK", {}}});
    run("actIndexThreshold");
    EXPECT_TRUE(changes().isEmpty());
    EXPECT_TRUE(previews.isEmpty());
    EXPECT_FALSE(reloaded());
    // value() gives empty text when there is no second message, so the comparison fails cleanly
    // where at() would stop the program.
    EXPECT_EQ(texts.value(1), "再編成/再構築の対象がありませんでした。\r\n(※閾値　再編成：5%以上　再構築：31%以上)");
}

TEST_F(MaintenanceTest, ShowDDLCollectsOneScriptAndACancelChangesNothing)
{
    rules(kIndexRules);
    open();
    zkOption.ShowDDL = true;
    // The plain rebuild command does not look at the thresholds: 0.1 is only 10, below 31, yet
    // IX_B is in the script with the others.
    const QList<TzkListItem> three = {index("IX_A", "0.5"), index("IX_B", "0.1"), index("IX_C", "0.9")};
    list({"SalesDB", "INDEX"}, kIndexColumns, three);
    // Yes answers the question and Cancel answers the preview. Nothing has been sent by then, so
    // there is nothing to undo and no reason to reload.
    answers({{"Yes", {}}, {"Cancel", {}}});
    run("actIndexRebuild");
    ASSERT_EQ(previews.size(), 1);
    EXPECT_TRUE(changes().isEmpty());
    EXPECT_FALSE(reloaded());
    EXPECT_EQ(texts.size(), 1) << "no message after a cancelled preview";
    EXPECT_EQ(checkBoxes.value(0), "") << "no ignore box with ShowDDL";

    // OK runs the nine entries in the log window, then reloads.
    list({"SalesDB", "INDEX"}, kIndexColumns, three);
    previews.clear();
    texts.clear();
    // Three replies are needed this time: the question, the preview and the completion message.
    answers({{"Yes", {}}, {"OK", {}}, {"OK", {}}});
    // Made before run(), so that it is in place when the log window opens.
    TRunWindowUser runWindow;
    run("actIndexRebuild");
    ASSERT_EQ(previews.size(), 1);
    // Nine entries, of which the preview shows the database switch once.
    QStringList entries{"use [SalesDB]", "go"};
    // The expected preview has eight lines: use and go once, then alter and go for each of the
    // three indexes.
    for (const char *ix : {"IX_A", "IX_B", "IX_C"})
        entries << QStringLiteral("alter index [%1] on [dbo].[Orders] rebuild").arg(ix) << "go";
    EXPECT_EQ(previews.at(0), entries.join('\n'));
    QStringList sent;
    for (const QString &s : changes())
        sent << s.trimmed();
    // Filtered before counting, so that other statements from the log window do not upset the
    // three.
    EXPECT_EQ(sent.filter("alter index").size(), 3);
    EXPECT_TRUE(reloaded());
    EXPECT_TRUE(texts.value(1).startsWith("インデックスの再構築が完了しました。")) << texts.join('|').toStdString();
}

TEST_F(MaintenanceTest, TheOnlineBoxOnlyForTheOnlineEditions)
{
    rules(kIndexRules);
    open();
    for (const char *edition : {"1804890536", "-1534726760"}) {
        SCOPED_TRACE(edition);
        // Depends on a later rules() call being answered ahead of an earlier one; otherwise the id
        // in kIndexRules would reply in both passes.
        rules(QStringLiteral("rule contains: select cast(serverproperty('EditionID') as bigint)\n  result: e bigint\n"
                             "  row: %1\n")
                  .arg(QLatin1String(edition))
                  .toUtf8()
                  .constData());
        const bool online = QLatin1String(edition) == QLatin1String("1804890536");
        list({"SalesDB", "INDEX"}, kIndexColumns, {index("IX_A", "0.5")});
        checkBoxes.clear();
        texts.clear();
        // With a single row there is no ignore box, so position 0 is the online box. In the other
        // pass there is no box to tick and the list stays empty.
        answers({{"Yes", online ? QList<int>{0} : QList<int>{}}, {"OK", {}}});
        run("actIndexRebuild");
        EXPECT_EQ(checkBoxes.value(0), online ? "ONLINEで実行( WITH (ONLINE = ON) )" : "");
        EXPECT_EQ(texts.value(0), "インデックスを再構築しますか？\r\n(ALTER INDEX REBUILD)");
        EXPECT_EQ(changes(), QStringList{online ? "use [SalesDB]\r\nalter index [IX_A] on [dbo].[Orders] rebuild with "
                                                  "(online = on)"
                                                : "use [SalesDB]\r\nalter index [IX_A] on [dbo].[Orders] rebuild"});
    }
}

// The order matters: the rule tied to IX_A comes first and returns a key column, and the general
// one after it returns no rows. Swapped, the general rule would answer for IX_A too, and no index
// would seem to have keys.
const char *kVersion8Rules = R"(
rule contains: select b.name from sysindexes a, syscolumns b, sysindexkeys c
  params: N'IX_A'
  result: name nvarchar(128)
  row: N'OrderDate'
rule contains: select b.name from sysindexes a, syscolumns b, sysindexkeys c
  result: name nvarchar(128)
rule contains: DBCC INDEXDEFRAG
  rowcount: 0
)";

TEST_F(MaintenanceTest, Version8DefragsIndexesWithKeysAndTheTransactionFollowsAutoTran)
{
    ServerVersionOverride = 8;
    rules(kVersion8Rules);
    for (bool autoTran : {true, false}) {
        SCOPED_TRACE(autoTran);
        // Set before open(), and the window is closed at the end of each pass, so each value is
        // tried on a fresh window.
        zkOption.AutoTran = autoTran;
        open();
        list({"SalesDB", "INDEX"}, kIndexColumns, {index("IX_A", "0.5"), index("IX_B", "0.5")});
        texts.clear();
        answers({{"Yes", {}}, {"OK", {}}});
        run("actIndexRebuild");
        EXPECT_EQ(texts.value(0), "インデックスを再構築しますか？\r\n(DBCC INDEXDEFRAG)");
        // With AutoTran the open transaction is committed before the DBCC and a new one begun
        // after it, so the command runs outside a transaction but leaves the window in one. IX_B
        // has no key column and gets no DBCC in either pass.
        const QStringList expected =
            autoTran ? QStringList{"COMMIT TRANSACTION", "DBCC INDEXDEFRAG (N'SalesDB', N'[dbo].[Orders]', N'IX_A')",
                                   "BEGIN TRANSACTION"}
                     : QStringList{"DBCC INDEXDEFRAG (N'SalesDB', N'[dbo].[Orders]', N'IX_A')"};
        EXPECT_EQ(changes(), expected);
        EXPECT_EQ(form->dmSQLServer->Connection->InTransaction(), autoTran);
        // One key query for each listed index, although only one of them goes on to the DBCC.
        EXPECT_EQ(sentByTheWindow().filter("sysindexkeys").size(), 2);
        form->Close();
        processEvents();
    }

    // With ShowDDL the DBCC runs in the log window, outside a transaction.
    zkOption.AutoTran = true;
    zkOption.ShowDDL = true;
    open();
    list({"SalesDB", "INDEX"}, kIndexColumns, {index("IX_A", "0.5")});
    texts.clear();
    answers({{"Yes", {}}, {"OK", {}}, {"OK", {}}});
    TRunWindowUser runWindow;
    run("actIndexRebuild");
    QStringList sent;
    for (const QString &s : changes())
        sent << s.trimmed();
    // The same three statements as in the direct run with AutoTran, so the switch to the log
    // window must not lose the commit or the new transaction.
    EXPECT_EQ(sent, (QStringList{"COMMIT TRANSACTION", "DBCC INDEXDEFRAG (N'SalesDB', N'[dbo].[Orders]', N'IX_A')",
                                 "BEGIN TRANSACTION"}));
    EXPECT_TRUE(form->dmSQLServer->Connection->InTransaction());
}

// ESC on a held statement ends the constraint and index commands as the
// other runs over several rows: the message names the rows done, the one
// whose statement was cancelled, and those never tried, which stay selected.
TEST_F(MaintenanceTest, EscOnAHeldStatementNamesEveryRow)
{
    // The field held is a piece of the statement during which ESC is pressed, and told is the
    // complete message, compared as a whole.
    struct Case
    {
        const char *action;
        const char *held;
        QStringList path;
        QStringList columns;
        QList<TzkListItem> items;
        const char *told;
        // The index commands read the list again for the new figures.
        bool reloads;
    };
    // In both cases the second of three rows is the one held, so each message has one row done,
    // one cancelled and one never tried. The rebuild again ignores the figures, which is why IX_C
    // at 0.04 counts as a row not processed.
    const Case cases[] = {
        {"actConstDisable",
         "NOCHECK CONSTRAINT FK_2",
         {"SalesDB", "CONSTRAINT"},
         kConstraintColumns,
         {ListItem("FK_1", 66, {"SalesDB", "dbo", "PK", "F ", "Orders"}),
          ListItem("FK_2", 66, {"SalesDB", "dbo", "PK", "F ", "Orders"}),
          ListItem("FK_3", 66, {"SalesDB", "dbo", "PK", "F ", "Orders"})},
         "ESC キーにより中断しました。3 件中 1 件を実行しました。残りの 2 件は実行されていません。"
         "\r\n\r\n無効にした制約：\r\n　dbo.FK_1\r\n\r\n中止した制約：\r\n　dbo.FK_2"
         "\r\n\r\n処理しなかった制約：\r\n　dbo.FK_3",
         false},
        {"actIndexRebuild",
         "alter index [IX_B]",
         {"SalesDB", "INDEX"},
         kIndexColumns,
         {index("IX_A", "0.31"), index("IX_B", "0.3"), index("IX_C", "0.04")},
         "ESC キーにより中断しました。3 件中 1 件を実行しました。残りの 2 件は実行されていません。"
         "\r\n\r\n再構築したインデックス：\r\n　dbo.IX_A\r\n\r\n中止したインデックス：\r\n　dbo.IX_B"
         "\r\n\r\n処理しなかったインデックス：\r\n　dbo.IX_C",
         true},
    };
    rules(kIndexRules);
    // The delayed rule stands before the general constraint rule, which also matches FK_2 and
    // would answer at once. The delay keeps the statement running until ESC arrives.
    rules(R"(
rule regex: NOCHECK CONSTRAINT FK_2|alter index \[IX_B\]
  delay: 30000
  rowcount: 0
rule regex: ^\s*ALTER TABLE \S+ NOCHECK CONSTRAINT FK_
  rowcount: 0
)");
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        list(c.path, c.columns, c.items);
        texts.clear();
        answers({{"Yes", {}}, {"OK", {}}});
        // Needed in each pass, because both cases share one window and the pass before ended with
        // an ESC.
        ResetEscapeLatch();
        {
            // Set up before run(), which returns only when the command has ended, so the key press
            // has to be arranged in advance. The inner block ends its life before the messages are
            // read.
            TStopWhenHeld stop(HeldOn(script), QString::fromLatin1(c.held), PressEscape(form));
            run(c.action);
            EXPECT_EQ(stop.Failure(), "");
        }
        ASSERT_EQ(texts.size(), 2);
        EXPECT_EQ(texts[1], QString::fromUtf8(c.told));
        // The finished statement and the cancelled one; the third row's was never sent.
        EXPECT_EQ(changes().size(), 2) << "nothing after the cancelled one";
        EXPECT_EQ(reloaded(), c.reloads);
        // Only a list that was not read again still holds the original rows. There the finished
        // row has lost its selection and the other two keep theirs.
        if (!c.reloads) {
            EXPECT_EQ(selection(), (QList<bool>{false, true, true}));
        }
        EXPECT_TRUE(ShownExceptions().isEmpty());
    }
}

// Stopped where the server ended the transaction (the second index chosen
// as a deadlock victim), the index command reads the list again for the
// new figures, and the rows still to be done stay selected in it: the one
// whose reorganize went with the transaction, the refused one and the one
// not tried; the one that was not chosen stays as it was.
TEST_F(MaintenanceTest, RowsStillToBeDoneStaySelectedInTheListReadAgain)
{
    // With AutoTran the reorganize of IX_A shares a transaction with the one of IX_B, so the
    // deadlock undoes work that had already succeeded.
    zkOption.AutoTran = true;
    rules(kIndexRules);
    open();
    // Added after open(), so these rules answer ahead of the rowless reload rule there and of
    // kIndexRules for IX_B. The reload then returns the same four indexes.
    rules(R"(
rule regex: alter index \[IX_B\]
  dooms: transaction
  error: 1205, 51, 13, 1, Transaction (Process ID 52) was deadlocked on lock resources with another process and has been chosen as the deadlock victim. Rerun the transaction.
rule regex: upper\(a\.name\)
  result: t nchar(2), name nvarchar(128), db nvarchar(128), owner nvarchar(128), xtype nchar(2), tbl nvarchar(128), frg nvarchar(20), pages nvarchar(20), fg nvarchar(128)
  row: N'IX', N'IX_A', N'SalesDB', N'dbo', N'IX', N'Orders', N'0.3', N'1.5', N'PRIMARY'
  row: N'IX', N'IX_B', N'SalesDB', N'dbo', N'IX', N'Orders', N'0.3', N'1.5', N'PRIMARY'
  row: N'IX', N'IX_C', N'SalesDB', N'dbo', N'IX', N'Orders', N'0.3', N'1.5', N'PRIMARY'
  row: N'IX', N'IX_D', N'SalesDB', N'dbo', N'IX', N'Orders', N'0.3', N'1.5', N'PRIMARY'
)");
    list({"SalesDB", "INDEX"}, kIndexColumns,
         {index("IX_A", "0.3"), index("IX_B", "0.3"), index("IX_C", "0.3"), index("IX_D", "0.3")});
    // list() leaves its rows selected, so IX_D is taken out by hand. It shows that the reload
    // selects only rows the command was asked to do.
    form->lstObject->SetSelected(3, false);
    answers({{"Yes", {}}, {"OK", {}}});
    run("actIndexReorganize");
    ASSERT_TRUE(reloaded());
    ASSERT_EQ(texts.size(), 2);
    // IX_A ran without an error, yet it must be named as rolled back and not as done.
    EXPECT_TRUE(texts[1].contains(QStringLiteral("ロールバックで元に戻ったインデックス：\r\n　dbo.IX_A")))
        << texts[1].toStdString();
    // A star marks a selected row, so one comparison covers both the order and the selection.
    QStringList listed;
    for (int i = 0; i < form->lstObject->ItemCount(); ++i)
        listed << form->lstObject->Item(i).Caption + (form->lstObject->IsSelected(i) ? "*" : "");
    EXPECT_EQ(listed, (QStringList{"IX_A*", "IX_B*", "IX_C*", "IX_D"}));
}

TEST_F(MaintenanceTest, ConstraintsSwitchOneByOneInTheirOwnDatabases)
{
    // The catalogue rule knows only FK_3, whose row below carries no table name.
    rules(R"(
rule regex: ^\s*ALTER TABLE \S+ NOCHECK CONSTRAINT FK_
  rowcount: 0
rule contains: select object_name(parent_object_id) from sys.objects where object_id = object_id(N'[dbo].[FK_3]')
  result: t nvarchar(128)
  row: N'Lines'
)");
    open();
    list({"SalesDB", "CONSTRAINT"}, kConstraintColumns,
         {ListItem("FK_1", 66, {"SalesDB", "dbo", "PK", "F ", "Orders"}),
          ListItem("FK_2", 66, {"InventoryDB", "inv", "PK", "F ", "Stock"}),
          ListItem("Orders", 45, {"SalesDB", "dbo", "TABLE", "", ""})});
    // Several rows are selected, so the ignore box is offered; it is left unticked here.
    answers({{"Yes", {}}, {"OK", {}}});
    run("actConstDisable");
    // Each statement switches to the database of its own row. The third row is a table and gets no
    // statement, though its selection is cleared like the others.
    EXPECT_EQ(changes(), (QStringList{"use [SalesDB]\r\nALTER TABLE dbo.Orders NOCHECK CONSTRAINT FK_1",
                                      "use [InventoryDB]\r\nALTER TABLE inv.Stock NOCHECK CONSTRAINT FK_2"}));
    EXPECT_EQ(selection(), (QList<bool>{false, false, false}));
    EXPECT_EQ(texts, (QStringList{"制約を無効にしますか？", "制約を無効にしました。"}));
    EXPECT_EQ(checkBoxes.value(0), "エラーを無視する");
    EXPECT_FALSE(reloaded());

    // In the list of all kinds the table is read from the catalogue.
    list({"SalesDB"}, {"オブジェクト名", "データベース名", "所有者", "タイプ", "作成日時", "コメント"},
         {ListItem("FK_3", 66, {"SalesDB", "dbo", "CONSTRAINT", "2024/01/01", "コメント", ""})});
    texts.clear();
    checkBoxes.clear();
    answers({{"Yes", {}}, {"OK", {}}});
    run("actConstDisable");
    // The scripted catalogue reply Lines is joined to the owner from the row, which gives
    // dbo.Lines.
    EXPECT_EQ(changes(), QStringList{"use [SalesDB]\r\nALTER TABLE dbo.Lines NOCHECK CONSTRAINT FK_3"});
    EXPECT_EQ(checkBoxes.value(0), "") << "one item: no box";
}

} // namespace
