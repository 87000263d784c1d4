/*
 * Exercises deletion and detaching from the bottom up: the SQL text builders, the row-deleting
 * routine on a bare list, the connection window against a scripted backend, and that window over
 * the real driver against a server object held by the fixture. In the window tests the selected
 * rows pass through a question box, one statement per try, possible repeat passes and a closing
 * message, and the checks compare what was sent, what stays in the list and what was said. Canned
 * replies and box answers are set up before a command is triggered, because the command runs
 * through its modal boxes before it returns. The global zkOption steers the outcome, so tests set
 * the options they depend on.
 */
#include "listcommands.h"

#include "connection/fobject.h"
#include "connection/fobject_delete.h"
#include "connection/fobject_maint.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkoption.h"
#include "core/zkstsbar.h"
#include "core/zksub_files.h"
#include "platform/db/db.h"
#include "platform/input/inputqueue.h"
#include "platform/rtl/exceptions.h"
#include "support/stop/stopwhenheld.h"
#include "tds/tdsserver.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

// Delete and detach of the connection window, the statements of delete,
// detach, constraints and index maintenance, and the multi-row delete
// routine that other lists reuse.

namespace {

// --- Statements ---------------------------------------------------------------------------

struct Golden
{
    // Label for SCOPED_TRACE, so that a mismatch inside the shared loop says which statement was
    // wrong.
    const char *what;
    QString sql;
    // Kept as UTF-8 bytes and converted with fromUtf8 at the comparison.
    const char *expected;
};

// Saves the global options around each test, since the statement builders run under whatever
// zkOption holds at that moment.
class StatementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = zkOption;
        // Fixed so that the expected texts do not depend on a setting that an earlier test or the
        // defaults left behind.
        zkOption.UseLowerName = false;
    }
    void TearDown() override { zkOption = saved; }
    TzkOption saved;
};

// Two quoting styles are pinned here. Drops, constraint checks and detach bracket a name just when
// it needs it, so dbo and Orders stay bare while my table becomes [my table]. Index maintenance
// and the lookup of a constraint's table bracket plain names too, giving [dbo].[T]. An exact
// comparison keeps one style from slipping into the other.
TEST_F(StatementTest, GoldenStatementsWithPlainAndHostileNames)
{
    // The space in "my table" forces brackets, and the closing bracket in "a]b" must also be
    // doubled, giving [a]]b]. Inside an N'...' literal the apostrophe is doubled as well, so
    // O'Hara becomes N'O''Hara'.
    const QString dbo = QStringLiteral("dbo"), my = QStringLiteral("my table"), ab = QStringLiteral("a]b");
    // The builders run while this array is being initialised, after SetUp has set the options. The
    // two detach flags come out inverted: DetachSQL(ab, false, true, 9) ends in "true, false". For
    // version 8 the second value is left out, so true, true gives just "false".
    const Golden cases[] = {
        {"drop table", DropObjectSQL(45, dbo, my, {}, false), "drop table dbo.[my table]"},
        {"drop index", DropObjectSQL(46, dbo, ab, my, false), "drop index dbo.[my table].[a]]b]"},
        {"drop index on Azure", DropObjectSQL(46, dbo, ab, my, true), "drop index [a]]b] ON dbo.[my table]"},
        {"drop view", DropObjectSQL(47, ab, my, {}, false), "drop view [a]]b].[my table]"},
        {"drop procedure", DropObjectSQL(51, dbo, ab, {}, false), "drop procedure dbo.[a]]b]"},
        {"drop function", DropObjectSQL(52, dbo, my, {}, false), "drop function dbo.[my table]"},
        {"drop trigger", DropObjectSQL(57, dbo, ab, {}, false), "drop trigger dbo.[a]]b]"},
        {"drop sequence", DropObjectSQL(58, dbo, my, {}, false), "drop sequence dbo.[my table]"},
        {"drop synonym", DropObjectSQL(60, dbo, ab, {}, false), "drop synonym dbo.[a]]b]"},
        {"drop constraint", DropObjectSQL(66, dbo, ab, my, false), "alter table dbo.[my table] DROP CONSTRAINT [a]]b]"},
        {"no drop for a database", DropObjectSQL(1, dbo, my, {}, false), ""},
        {"check", ConstraintCheckSQL(dbo, my, ab, true), "ALTER TABLE dbo.[my table] CHECK CONSTRAINT [a]]b]"},
        {"nocheck", ConstraintCheckSQL(ab, QStringLiteral("Orders"), QStringLiteral("FK_1"), false),
         "ALTER TABLE [a]]b].Orders NOCHECK CONSTRAINT FK_1"},
        {"reorganize", IndexReorganizeSQL(dbo, my, ab), "alter index [a]]b] on [dbo].[my table] reorganize"},
        {"rebuild", IndexRebuildSQL(ab, my, QStringLiteral("IX1"), false),
         "alter index [IX1] on [a]]b].[my table] rebuild"},
        {"rebuild online", IndexRebuildSQL(dbo, QStringLiteral("T"), QStringLiteral("IX1"), true),
         "alter index [IX1] on [dbo].[T] rebuild with (online = on)"},
        {"DBCC INDEXDEFRAG", IndexDefragSQL(QStringLiteral("O'Hara"), dbo, ab, QStringLiteral("ix'1")),
         "DBCC INDEXDEFRAG (N'O''Hara', N'[dbo].[a]]b]', N'ix''1')"},
        {"detach, version 8", DetachSQL(my, true, true, 8), "use [master]\r\nexec sp_detach_db [my table],false"},
        {"detach, version 9", DetachSQL(ab, false, true, 9), "use [master]\r\nexec sp_detach_db [a]]b],true, false"},
        {"detach, plain", DetachSQL(QStringLiteral("Sales"), false, false, 15),
         "use [master]\r\nexec sp_detach_db Sales,true, true"},
        {"constraint's table", ConstraintTableSQL(QStringLiteral("SalesDB"), dbo, ab, 15),
         "use [SalesDB]\r\nselect object_name(parent_object_id) from sys.objects where object_id = "
         "object_id(N'[dbo].[a]]b]')"},
        {"constraint's table, version 8", ConstraintTableSQL(QStringLiteral("SalesDB"), dbo, QStringLiteral("x'y"), 8),
         "use [SalesDB]\r\nselect object_name(parent_obj) from sysobjects where id = object_id(N'[dbo].[x''y]')"},
    };
    for (const Golden &c : cases) {
        // EXPECT_EQ does not stop the loop, so one run reports all wrong statements, told apart by
        // this label.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.sql, QString::fromUtf8(c.expected));
    }
    // The version-8 key query names the table through quotename.
    EXPECT_TRUE(IndexKeyColumnsSQL(QStringLiteral("SalesDB"))
                    .contains("object_id(quotename(:OWNER) + N'.' + quotename(:TABLENAME))"));
}

// --- The routine on a bare list -------------------------------------------------------------

class DeleteRoutineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A list without a window. The third column holds the owner, which the routine's results
        // put before the caption: row e with owner dbo is reported as dbo.e.
        list = std::make_unique<TzkListView>();
        list->AddColumn(QStringLiteral("オブジェクト名"), 100);
        list->AddColumn(QStringLiteral("データベース名"), 100);
        list->AddColumn(QStringLiteral("所有者"), 100);
    }
    void fill(const QStringList &names)
    {
        for (const QString &n : names)
            list->AddItem(n, 45, {QStringLiteral("db"), QStringLiteral("dbo")});
        // Selection is a second step, after the rows exist, because the routine under test works
        // on selected rows.
        for (int i = 0; i < list->ItemCount(); ++i)
            list->SetSelected(i, true);
    }
    QStringList captions() const
    {
        QStringList out;
        // A trailing asterisk marks a selected row, so one comparison covers both which rows stay
        // and whether they are still selected.
        for (int i = 0; i < list->ItemCount(); ++i)
            out << list->Item(i).Caption + (list->IsSelected(i) ? QStringLiteral("*") : QString());
        return out;
    }
    // Options for one run. The progress callback writes to the fixture's list as "counter/total",
    // which makes the start of a new pass visible as a counter that falls back to 1 with a smaller
    // total.
    TRowDeleteOptions options(bool ignore)
    {
        TRowDeleteOptions o;
        o.IgnoreErrors = ignore;
        o.Progress = [this](int counter, int total) { progress << QStringLiteral("%1/%2").arg(counter).arg(total); };
        return o;
    }
    std::unique_ptr<TzkListView> list;
    QStringList tried;
    QStringList progress;
};

TEST_F(DeleteRoutineTest, PassesRetryWhileTheyMakeProgress)
{
    // b depends on d, a on b: the first pass drops c and d, the second b,
    // the third a; e never goes.
    fill({"a", "b", "c", "d", "e"});
    // Stands in for the server's dependencies: a row's drop throws until the row it waits for is
    // in this list.
    QStringList gone;
    const TRowDeleteResult r = DeleteSelectedRows(list.get(), nullptr, options(true), [&](int, const TzkListItem &row) {
        tried << row.Caption;
        const QString n = row.Caption;
        if ((n == "a" && !gone.contains("b")) || (n == "b" && !gone.contains("d")) || n == "e")
            throw Exception(QStringLiteral("in use"));
        gone << n;
    });
    // 5, 3, 2 and 1 tries make 11. The fourth pass has just e, drops nothing, and so ends the run;
    // without that stop a row that cannot go would be tried for ever.
    EXPECT_EQ(tried, (QStringList{"a", "b", "c", "d", "e", "a", "b", "e", "a", "e", "e"}));
    EXPECT_EQ(progress, (QStringList{"1/5", "2/5", "3/5", "4/5", "5/5", "1/3", "2/3", "3/3", "1/2", "2/2", "1/1"}));
    EXPECT_EQ(captions(), QStringList{"e*"});
    // Total counts rows, not tries: 5 rows, 4 gone and 1 failed, although the callback ran 11
    // times. Row e failed in four passes but is listed once.
    EXPECT_EQ(r.Total, 5);
    EXPECT_EQ(r.Deleted, 4);
    EXPECT_EQ(r.Failed, QStringList{"dbo.e"});
    EXPECT_EQ(r.Errors, QStringList{"in use"}) << "the error of the row's last try";
    EXPECT_FALSE(r.Escaped);
}

// A failure that is not passed over ends the run. One row alone raises its
// error; of several, the run returns what went, the failure and what was
// not tried, so that the closing message tells all of it.
TEST_F(DeleteRoutineTest, FailuresThatAreNotIgnoredEndTheRun)
{
    // One run with its options and what must be left. An empty text stands for a run that throws,
    // so a case that returns needs its full message here.
    struct Case
    {
        const char *what;
        QStringList rows;
        bool ignore;
        // Goes to RaiseWhenLastRow. In the "last row" case errors are passed over in the first
        // pass, where a and c go; b is then the one row left, and its second failure stops the
        // run, which gives the tries a, b, c, b.
        bool lastRowRule;
        QStringList tried;
        QStringList left;
        QString text; // empty: raised
    } cases[] = {
        {"not ignored",
         {"a", "b", "c"},
         false,
         false,
         {"a", "b"},
         {"b*", "c*"},
         "一部のオブジェクトは削除されませんでした。\r\n\r\n3 件中 1 件を削除しました。1 件は削除できませんでした。"
         "残りの 1 件は削除されていません。"
         "\r\n\r\n削除したオブジェクト：\r\n　dbo.a\r\n\r\n削除できなかったオブジェクト：\r\n　dbo.b：in use\r\n\r\n"
         "処理しなかったオブジェクト：\r\n　dbo.c"},
        // The last row's error shows where a list's rule says so.
        {"last row",
         {"a", "b", "c"},
         true,
         true,
         {"a", "b", "c", "b"},
         {"b*"},
         "一部のオブジェクトは削除されませんでした。\r\n\r\n3 件中 2 件を削除しました。1 件は削除できませんでした。"
         "\r\n\r\n削除したオブジェクト：\r\n"
         "　dbo.a\r\n　dbo.c\r\n\r\n削除できなかったオブジェクト：\r\n　dbo.b：in use"},
        {"one row alone", {"b"}, false, false, {"b"}, {"b*"}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The list and the record of tries belong to the fixture and outlive a case, so both start
        // empty for the next one.
        list->ClearItems();
        tried.clear();
        fill(c.rows);
        TRowDeleteOptions o = options(c.ignore);
        o.RaiseWhenLastRow = c.lastRowRule;
        // Wrapped in a lambda so that the same call can be checked for an exception or for its
        // result.
        const auto run = [&] {
            return DeleteSelectedRows(list.get(), nullptr, o, [&](int, const TzkListItem &row) {
                tried << row.Caption;
                if (row.Caption == "b")
                    throw Exception(QStringLiteral("in use"));
            });
        };
        if (c.text.isEmpty()) {
            EXPECT_THROW(run(), Exception);
        } else {
            const TRowDeleteResult r = run();
            // Stopped tells a run ended by an error from one ended by ESC, and
            // DeleteCompletionText opens with a different sentence for it.
            EXPECT_TRUE(r.Stopped);
            EXPECT_EQ(DeleteCompletionText(r), c.text);
        }
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(captions(), c.left);
    }
}

// The cancelled drop may have gone through: its row stays, named apart
// from the failed rows and from those never tried, so that every row the
// message counts is named.
TEST_F(DeleteRoutineTest, AStatementCancelledByEscEndsTheRunAndIsNamedApart)
{
    // One row for each outcome: a goes, x fails and is passed over, b is cancelled, c is not
    // reached. Passing over errors does not cover a cancel, so b ends the run in the first pass
    // and x gets no second try.
    fill({"a", "x", "b", "c"});
    const TRowDeleteResult r = DeleteSelectedRows(list.get(), nullptr, options(true), [&](int, const TzkListItem &row) {
        tried << row.Caption;
        if (row.Caption == "x")
            throw Exception(QStringLiteral("in use"));
        if (row.Caption == "b")
            throw EDBError(TDBErrorKind::Cancelled, QStringLiteral("cancelled"));
    });
    EXPECT_EQ(tried, (QStringList{"a", "x", "b"}));
    EXPECT_EQ(captions(), (QStringList{"x*", "b*", "c*"}));
    EXPECT_TRUE(r.Escaped);
    // The four outcomes add up to the total: 1 deleted, 1 failed, 1 cancelled and 1 not tried make
    // 4. The message below gives the same counts and names the rows under separate headings.
    EXPECT_EQ(r.Total, 4);
    EXPECT_EQ(r.Deleted, 1);
    EXPECT_EQ(r.Failed, QStringList{"dbo.x"}) << "a cancelled drop is no failure";
    EXPECT_EQ(r.Cancelled, QStringList{"dbo.b"});
    EXPECT_EQ(r.NotTried, QStringList{"dbo.c"});
    EXPECT_EQ(
        DeleteCompletionText(r),
        "ESC キーにより中断しました。4 件中 1 件を削除しました。1 件は削除できませんでした。"
        "1 件は削除の途中で中止しました。残りの 1 件は削除されていません。\r\n\r\n削除したオブジェクト：\r\n　dbo.a"
        "\r\n\r\n削除できなかったオブジェクト：\r\n　dbo.x：in use\r\n\r\n"
        "中止したオブジェクト：\r\n　dbo.b\r\n\r\n処理しなかったオブジェクト：\r\n　dbo.c");

    // ESC between rows: no row was cancelled, the rest were not tried.
    list->ClearItems();
    fill({"a", "b", "c"});
    const TRowDeleteResult esc =
        DeleteSelectedRows(list.get(), nullptr, options(true), [&](int, const TzkListItem &row) {
            // The latch is set while a is being dropped, but the callback returns normally, so a
            // counts as deleted and the run stops before b.
            if (row.Caption == "a")
                SetEscapeLatch();
        });
    EXPECT_TRUE(esc.Cancelled.isEmpty());
    EXPECT_EQ(esc.NotTried, (QStringList{"dbo.b", "dbo.c"}));
    EXPECT_EQ(captions(), (QStringList{"b*", "c*"}));
}

// ESC that cancelled a statement of an earlier run (left latched when that
// run ended at once) does not stop this one before its first row.
TEST_F(DeleteRoutineTest, AnEscOfAnEarlierRunDoesNotStopThisOne)
{
    fill({"a", "b"});
    // Set before the call, as a leftover would be. The run has to drop it at the start; otherwise
    // it would end with both rows untried.
    SetEscapeLatch();
    const TRowDeleteResult r = DeleteSelectedRows(list.get(), nullptr, options(true),
                                                  [&](int, const TzkListItem &row) { tried << row.Caption; });
    EXPECT_FALSE(r.Escaped);
    EXPECT_EQ(tried, (QStringList{"a", "b"}));
}

// Feeds hand-made results to the text builder. The caller's own sentence appears when Deleted
// equals Total, 4 of 4; with 1 of 4 it must be gone, because it would claim that the whole job was
// done.
TEST(DeleteCompletion, AfterEscTellsThePartDoneNeverTheWhole)
{
    TRowDeleteResult r;
    r.Total = 4;
    r.Deleted = 4;
    EXPECT_EQ(DeleteCompletionText(r, QStringLiteral("ジョブが削除されました。")), "ジョブが削除されました。");
    r.Deleted = 1;
    r.Done = QStringList{"dbo.T1"};
    r.Escaped = true;
    r.Failed = QStringList{"dbo.T2"};
    r.Errors = QStringList{"in use"};
    // Fills the result up to its total: 1 done, 1 failed and 2 not tried make 4. The third
    // sentence of the message takes its count from these two names.
    r.NotTried = QStringList{"dbo.T3", "dbo.T4"};
    EXPECT_EQ(DeleteCompletionText(r, QStringLiteral("ジョブが削除されました。")),
              "ESC キーにより中断しました。4 件中 1 件を削除しました。1 件は削除できませんでした。"
              "残りの 2 件は削除されていません。"
              "\r\n\r\n削除したオブジェクト：\r\n　dbo.T1\r\n\r\n削除できなかったオブジェクト：\r\n　dbo.T2：in use"
              "\r\n\r\n処理しなかったオブジェクト：\r\n　dbo.T3\r\n　dbo.T4");
}

// Long lists of failures are cut after ten names. Of 12, dbo.T1 to dbo.T10 are shown and the
// closing line counts the other 2. With no failures the given sentence comes back unchanged.
TEST(DeleteCompletion, NamesTheObjectsThatFailed)
{
    EXPECT_EQ(CompletionText(QStringLiteral("済み。"), {}), "済み。");
    QStringList failed;
    for (int i = 1; i <= 12; ++i)
        failed << QStringLiteral("dbo.T%1").arg(i);
    const QString text = CompletionText(QStringLiteral("済み。"), failed);
    // The line break after dbo.T1 matters: without it the check would also accept a list that
    // starts with dbo.T10.
    EXPECT_TRUE(text.startsWith("済み。\r\n\r\nエラーになったオブジェクトが 12 件あります。\r\n　dbo.T1\r\n"));
    EXPECT_TRUE(text.contains("dbo.T10")) << text.toStdString();
    EXPECT_FALSE(text.contains("dbo.T11"));
    EXPECT_TRUE(text.endsWith("ほか 2 件"));
}

// --- The connection window ----------------------------------------------------------------

class DeleteWindowTest : public ListCommandTest
{
protected:
    // The tree's pop-up opened on a node, as a right click does.
    void popupOn(TzkTreeNode *node)
    {
        // Ends this helper alone when the node is null. The calling test carries on, with the
        // failure recorded.
        ASSERT_TRUE(node);
        form->lstTree->SetSelected(node);
        form->lstTree->OnContextPopup(QPoint(0, 0));
        // The menu is closed again at once; the detach tests then run the action themselves, after
        // the menu has been opened on their node.
        form->popTree->close();
    }
    TzkTreeNode *database(const char *name) const
    {
        // Looks below the first top node of the tree, and gives the node that popupOn selects.
        return form->lstTree->TopItem(0)->FindName(QString::fromUtf8(name), false);
    }
    QStringList captions() const
    {
        QStringList out;
        for (int i = 0; i < form->lstObject->ItemCount(); ++i)
            out << form->lstObject->Item(i).Caption
                       + (form->lstObject->IsSelected(i) ? QStringLiteral("*") : QString());
        return out;
    }
};

// Column titles of the list that mixes all kinds. The first is the caption; the values given to
// ListItem fill the others in order, from the database name on. An index row carries one value
// more, its table, past the last column.
const QStringList kAllKinds = {"オブジェクト名", "データベース名", "所有者", "タイプ", "作成日時", "コメント"};

// A table whose drop fails until its dependent view has gone.
class DependentDropBackend : public TScriptedBackend
{
public:
    using TScriptedBackend::TScriptedBackend;
    // Changes the script while a command is running. The base class answers the view's drop first,
    // then a rule is added that lets the table's drop succeed. The new rule has to win over the
    // error rule the test loaded earlier, which is what makes the second try of dbo.Orders go
    // through.
    TDBBatch Execute(const TDBRequest &request) override
    {
        TDBBatch batch = TScriptedBackend::Execute(request);
        if (request.sql.contains(QLatin1String("drop view dbo.vOrders")))
            Script()->LoadText(QStringLiteral("rule contains: drop table dbo.Orders\n  rowcount: 0\n"));
        return batch;
    }
};

TEST_F(DeleteWindowTest, ATableFailingUntilItsViewIsDroppedGoesInTheSecondPass)
{
    auto s = script;
    // Set before open(), so that the window's connection is made with this backend. The lambda
    // holds its own copy of the script handle, so the backend and the test work on the same rules
    // and log.
    TFDConnection::SetDefaultBackendFactory([s] { return std::make_unique<DependentDropBackend>(s); });
    rules(R"(
rule contains: drop table dbo.Orders
  error: 3729, 1, 16, 1, Cannot DROP TABLE 'dbo.Orders' because it is being referenced by object 'vOrders'.
rule contains: drop view dbo.vOrders
  rowcount: 0
)");
    open();
    // Starts off so that the effect of the box can be seen: answer {0} ticks the first box of the
    // question, and the option must be true afterwards.
    zkOption.DelErr = false;
    list({"SalesDB"}, kAllKinds,
         {ListItem("Orders", 45, {"SalesDB", "dbo", "TABLE"}), ListItem("vOrders", 47, {"SalesDB", "dbo", "VIEW"})});
    answers({{"Yes", {0}}, {"OK", {}}});
    run("actDelete");
    // Orders fails, vOrders goes, and the second pass has just Orders left. Each statement carries
    // its own "use", so it does not depend on the database the session is in.
    EXPECT_EQ(changes(),
              (QStringList{"use [SalesDB]\r\ndrop table dbo.Orders", "use [SalesDB]\r\ndrop view dbo.vOrders",
                           "use [SalesDB]\r\ndrop table dbo.Orders"}));
    EXPECT_TRUE(captions().isEmpty());
    EXPECT_EQ(checkBoxes.value(0), "削除時のエラーを無視する");
    EXPECT_EQ(texts, (QStringList{"オブジェクトを削除しますか？\r\n\r\n　dbo.Orders\r\n　dbo.vOrders",
                                  "オブジェクトが削除されました。"}));
    EXPECT_TRUE(zkOption.DelErr) << "the box's answer is kept";
    EXPECT_TRUE(ShownExceptions().isEmpty());
    EXPECT_TRUE(form->lstObject->OnChange) << "the change handler is back";
}

// The table comes first and fails, the procedure goes, and that progress earns the table a second
// try. The second pass removes nothing, so the run ends with three statements for two rows and a
// closing message instead of an exception.
TEST_F(DeleteWindowTest, AnUndroppableObjectEndsWithTheMessageAndStaysSelected)
{
    rules(R"(
rule contains: drop procedure dbo.usp_a
  rowcount: 0
)");
    open();
    zkOption.DelErr = true;
    list({"SalesDB"}, kAllKinds,
         {ListItem("Customers", 45, {"SalesDB", "dbo", "TABLE"}),
          ListItem("usp_a", 51, {"SalesDB", "dbo", "PROCEDURE"})});
    answers({{"Yes", {}}, {"OK", {}}});
    run("actDelete");
    EXPECT_EQ(changes(),
              (QStringList{"use [SalesDB]\r\ndrop table dbo.Customers", "use [SalesDB]\r\ndrop procedure dbo.usp_a",
                           "use [SalesDB]\r\ndrop table dbo.Customers"}));
    EXPECT_EQ(captions(), QStringList{"Customers*"});
    // The asterisk shows that the box was already ticked when the question came up, taken from
    // DelErr set above; no answer ticks it here.
    EXPECT_EQ(checkBoxes.value(0), "削除時のエラーを無視する*");
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(
        texts.at(1),
        "一部のオブジェクトは削除されませんでした。\r\n\r\n2 件中 1 件を削除しました。1 件は削除できませんでした。"
        "\r\n\r\n削除したオブジェクト：\r\n　dbo.usp_a\r\n\r\n削除できなかったオブジェクト：\r\n"
        "　dbo.Customers：Could not drop object because it is referenced by a FOREIGN KEY constraint.");
    EXPECT_TRUE(ShownExceptions().isEmpty());
}

TEST_F(DeleteWindowTest, OneSelectedItemHasNoBoxAndItsErrorEndsTheCommand)
{
    open();
    // Turned on to show that it has no say here: with a single row there is no box, and the error
    // is raised all the same.
    zkOption.DelErr = true;
    list({"SalesDB"}, kAllKinds, {ListItem("Customers", 45, {"SalesDB", "dbo", "TABLE"})});
    answers({{"Yes", {}}});
    // The exception leaves the command instead of being summed up, so a single answer is enough;
    // no closing box follows the question.
    EXPECT_THROW(run("actDelete"), EDBError);
    processEvents();
    EXPECT_EQ(checkBoxes, QStringList{""});
    EXPECT_EQ(texts, QStringList{"オブジェクトを削除しますか？\r\n\r\n　dbo.Customers"}) << "no completion message";
    EXPECT_EQ(captions(), QStringList{"Customers*"});
    EXPECT_TRUE(zkOption.DelErr) << "the option is left alone";

    // No: nothing is sent.
    answers({{"No", {}}});
    run("actDelete");
    // The first run did send a drop, so an empty result here speaks for the second run alone.
    EXPECT_TRUE(changes().isEmpty());
}

TEST_F(DeleteWindowTest, EscLeavesTheRestSelectedAndStillReports)
{
    rules(R"(
rule contains: drop view dbo.v1
  delay: 30000
  rowcount: 0
)");
    open();
    list({"SalesDB"}, kAllKinds,
         {ListItem("v1", 47, {"SalesDB", "dbo", "VIEW"}), ListItem("v2", 47, {"SalesDB", "dbo", "VIEW"})});
    answers({{"Yes", {}}, {"OK", {}}});
    // Armed before the command starts, because run() is busy with the held statement until ESC
    // comes. The 30-second delay in the rule keeps the drop of v1 open long enough for the key to
    // meet it there.
    TStopWhenHeld stop(HeldOn(script), QStringLiteral("drop view dbo.v1"), PressEscape(form));
    run("actDelete");
    // An empty string means the stop took place as planned. Without this check, a run that ended
    // for another reason could be mistaken for a cancelled one.
    EXPECT_EQ(stop.Failure(), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts.size() >= 2; }, 30000)) << "no summary after the stop";
    EXPECT_EQ(changes(), QStringList{"use [SalesDB]\r\ndrop view dbo.v1"});
    // v1 stays although its drop was sent, since a cancelled drop proves nothing about the object.
    // The counts are 0 deleted, 1 cancelled and 1 not tried, with no sentence for failures.
    EXPECT_EQ(captions(), (QStringList{"v1*", "v2*"}));
    EXPECT_EQ(texts.value(1), "ESC キーにより中断しました。2 件中 0 件を削除しました。1 件は削除の途中で中止しました。"
                              "残りの 1 件は削除されていません。\r\n\r\n中止したオブジェクト：\r\n　dbo.v1"
                              "\r\n\r\n処理しなかったオブジェクト：\r\n　dbo.v2");
    EXPECT_FALSE(main->stsMain()->PanelText(2).contains("[ESC]")) << "the loop message is gone";
    EXPECT_TRUE(ShownExceptions().isEmpty());
}

// Both kinds need a table name to build their drop, and get it in different ways. The index has
// Orders stored in its row. The constraint's last value is empty, so the server is asked for its
// parent; the filled date and comment values must not be taken for the table.
TEST_F(DeleteWindowTest, IndexAndConstraintOfTheMixedListFindTheirTables)
{
    rules(R"(
rule contains: select object_name(parent_object_id) from sys.objects where object_id = object_id(N'[dbo].[FK_Orders_Customers]')
  result: t nvarchar(128)
  row: N'Orders'
rule regex: drop (index|CONSTRAINT)
  rowcount: 0
)");
    open();
    // The list of all kinds keeps an index's table after its columns.
    list({"SalesDB"}, kAllKinds,
         {ListItem("IX_Orders_OrderDate", 46, {"SalesDB", "dbo", "INDEX", "", "", "Orders"}),
          ListItem("FK_Orders_Customers", 66, {"SalesDB", "dbo", "CONSTRAINT", "2024/01/01", "コメント", ""})});
    answers({{"Yes", {}}, {"OK", {}}});
    run("actDelete");
    // The lookup of the parent table is not among the changes, which hold just the two statements
    // that alter the database.
    EXPECT_EQ(changes(), (QStringList{"use [SalesDB]\r\ndrop index dbo.Orders.IX_Orders_OrderDate",
                                      "use [SalesDB]\r\nalter table dbo.Orders DROP CONSTRAINT FK_Orders_Customers"}));
    EXPECT_TRUE(captions().isEmpty());
}

TEST_F(DeleteWindowTest, DetachOffersItsBoxesByVersion)
{
    // A server version, the boxes to tick by index, the box captions joined with "|" and the
    // resulting call. On version 8 ticking box 0 turns the flag to false. On 15 box 0 stays clear,
    // giving true, and box 1 is ticked, giving false.
    struct Case
    {
        int version;
        QList<int> tick;
        const char *boxes;
        const char *statement;
    } cases[] = {
        {8, {0}, "統計情報を更新する", "use [master]\r\nexec sp_detach_db InventoryDB,false"},
        {15,
         {1},
         "統計情報を更新する|フルテキストインデックスも削除する",
         "use [master]\r\nexec sp_detach_db InventoryDB,true, false"},
    };
    rules(R"(
rule contains: exec sp_detach_db InventoryDB
  rowcount: 0
)");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        // Set before open(), so that the window opened for this case sees the version.
        ServerVersionOverride = c.version;
        open();
        // Texts and captions pile up over the windows of this loop; clearing them makes index 0
        // the question of the current case.
        texts.clear();
        checkBoxes.clear();
        popupOn(database("InventoryDB"));
        answers({{"Yes", c.tick}, {"OK", {}}});
        run("actDetach");
        EXPECT_EQ(checkBoxes.value(0), QString::fromUtf8(c.boxes));
        const QStringList sent = sentByTheWindow();
        EXPECT_TRUE(sent.contains(QString::fromUtf8(c.statement))) << sent.join('\n').toStdString();
        // Back in the session's own database, then the tree again.
        const qsizetype at = sent.indexOf(QString::fromUtf8(c.statement));
        EXPECT_EQ(sent.value(at + 1), "use [SalesDB]");
        EXPECT_EQ(texts.value(1), "デタッチを実行しました。");
        // The window is closed and its pending events are handled before the next case opens
        // another one with a different version.
        form->Close();
        processEvents();
    }
}

// After the detach the list shows what the tree now selects, not the
// detached database's objects.
TEST_F(DeleteWindowTest, AfterADetachTheListFollowsTheTree)
{
    rules(R"(
rule contains: exec sp_detach_db InventoryDB
  rowcount: 0
)");
    open();
    form->lstTree->SetSelected(database("InventoryDB"));
    form->ShowObject(false);
    // What the list shows for the database about to go, kept to prove afterwards that the list has
    // really changed.
    const QStringList detached = captions();
    popupOn(database("InventoryDB"));
    answers({{"Yes", {}}, {"OK", {}}});
    run("actDetach");
    ASSERT_NE(form->lstTree->Selected(), nullptr);
    EXPECT_NE(form->lstTree->Selected()->Text(), "InventoryDB");
    const QStringList shown = captions();
    // Fills the list afresh from the tree's selection. If that changes nothing, the detach command
    // had already brought the list up to date by itself.
    form->ShowObject(false);
    EXPECT_EQ(shown, captions());
    EXPECT_NE(shown, detached);
}

// The work the user left open is committed only once the detach is
// answered yes: No leaves it open, nothing sent.
TEST_F(DeleteWindowTest, DetachAnsweredNoCommitsNothing)
{
    // With AutoTran on, the update below is left uncommitted, which gives the detach something
    // that it could commit too early.
    zkOption.AutoTran = true;
    rules(R"(
rule contains: exec sp_detach_db InventoryDB
  rowcount: 0
rule contains: update zk_work
  rowcount: 1
)");
    open();
    TFDConnection *connection = form->dmSQLServer->Connection;
    form->ExecuteSQL(QStringLiteral("update zk_work set a = 1"));
    // Checked before the command as well: if no work were open here, the same check at the end
    // would prove nothing.
    ASSERT_TRUE(connection->HoldsWork());
    popupOn(database("InventoryDB"));
    // Cleared after the pop-up was opened, so that the log covers the detach command alone.
    script->ClearLog();
    answers({{"No", {}}});
    run("actDetach");
    EXPECT_EQ(texts.value(0), "データベースをデタッチしますか？\r\n\r\n　InventoryDB");
    EXPECT_TRUE(changes().isEmpty()) << changes().join('\n').toStdString();
    EXPECT_TRUE(connection->HoldsWork());
}

// The window was opened in SalesDB, the database that is detached. Going back to it afterwards, as
// is done when another database is detached, would address one that no longer exists, so the
// session has to stay in master and the window has to follow it.
TEST_F(DeleteWindowTest, DetachingTheCurrentDatabaseLeavesTheSessionInMaster)
{
    zkOption.AutoTran = true;
    rules(R"(
rule contains: exec sp_detach_db SalesDB
  rowcount: 0
)");
    open();
    // SalesDB is gone when the tree is read again.
    rules(R"(
rule exact: select name from master.dbo.sysdatabases where has_dbaccess(name) = 1
  result: name nvarchar(128)
  row: N'InventoryDB'
  row: N'master'
)");
    popupOn(database("SalesDB"));
    // The list without SalesDB was loaded after open() on purpose: the first tree still needs the
    // node for the pop-up, and the reading after the detach must miss it.
    answers({{"Yes", {}}, {"OK", {}}});
    run("actDetach");
    const QStringList log = script->LogLines();
    const QStringList sent = sentByTheWindow();
    EXPECT_TRUE(sent.contains("use [master]\r\nexec sp_detach_db SalesDB,true, true")) << sent.join('\n').toStdString();
    // The detach of another database is followed by this statement; here its absence is the point
    // of the test.
    EXPECT_FALSE(sent.contains("use [SalesDB]"));
    EXPECT_EQ(form->dmSQLServer->DataBase(), "master");
    // The rebuilt tree selects the database the session is in.
    ASSERT_TRUE(form->lstTree->Selected());
    EXPECT_EQ(form->lstTree->Selected()->Text(), "master");
    // AutoTran's transaction begins ahead of the next statement.
    EXPECT_TRUE(form->dmSQLServer->Connection->BeginsTransaction()) << log.join('\n').toStdString();
}

TEST_F(DeleteWindowTest, AFailingDetachRestartsTheTransactionAndKeepsTheTree)
{
    zkOption.AutoTran = true;
    rules(R"(
rule contains: exec sp_detach_db InventoryDB
  error: 3703, 1, 16, 1, Cannot detach the database 'InventoryDB' because it is currently in use.
)");
    open();
    // Still usable after the failed detach, because the tree is not rebuilt; its first child is
    // used for the last step of the test.
    TzkTreeNode *node = database("InventoryDB");
    popupOn(node);
    answers({{"Yes", {}}});
    // The error leaves the command, yet the session must be back in SalesDB by then. The last
    // statement sent shows that the way back is taken on failure too.
    EXPECT_THROW(run("actDetach"), EDBError);
    EXPECT_EQ(texts.size(), 1) << "no completion";
    const QStringList sent = sentByTheWindow();
    EXPECT_TRUE(sent.filter("sysdatabases").isEmpty()) << "the tree was not rebuilt";
    // No transaction begins inside the command; AutoTran's does ahead of the
    // next statement.
    EXPECT_EQ(sent.constLast(), "use [SalesDB]");
    EXPECT_TRUE(form->dmSQLServer->Connection->BeginsTransaction());
    // A detach on a node that is no database does nothing.
    popupOn(node->Item(0));
    run("actDetach");
    EXPECT_TRUE(changes().isEmpty());
}

// --- Real driver ----------------------------------------------------------------------------

class DeleteServerTest : public ShownMainWindowTest
{
protected:
    // Options are saved before they are changed, and the demo rules are loaded before the server
    // starts to listen.
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        zkOption.TreeSort = 0;
        zkOption.UseLowerName = false;
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        // Port 0 lets the system pick a free port. The tests read the real one from server.port()
        // when they open the window.
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
    }
    void TearDown() override
    {
        // The main window goes first, while the server is still running and the test's options are
        // in force; the server member itself is destroyed after TearDown.
        main.reset();
        zkOption = saved;
        ShownMainWindowTest::TearDown();
    }
    TdsServer server;
    TzkOption saved;
};

TEST_F(DeleteServerTest, DroppingADemoViewAndTableSendsUseAndTheDropsInOrder)
{
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    // Detached so that a change of the tree's selection cannot refill the list that the test fills
    // by hand.
    form->lstTree->OnChange = nullptr;
    TzkListView *l = form->lstObject;
    l->ClearItems();
    for (const QString &c : kAllKinds)
        l->AddColumn(c, 80);
    l->AddItem(ListItem("vw_OrderSummary", 47, {"SalesDB", "dbo", "VIEW"}));
    l->AddItem(ListItem("OrderDetails", 45, {"SalesDB", "dbo", "TABLE"}));
    l->SetSelected(0, true);
    l->SetSelected(1, true);
    // Arranged before the trigger, which does not return while the question is open. The handler
    // for the closing box is set up from inside the first one, after Yes was clicked, so the two
    // boxes are met in their order.
    WhenModal([](QWidget *box) {
        box->findChild<QPushButton *>(QStringLiteral("Yes"))->click();
        WhenModal([](QWidget *done) { done->findChild<QPushButton *>(QStringLiteral("OK"))->click(); });
    });
    // Drops the statements sent while the window was opened.
    server.clearLog();
    form->actObject->Find(QStringLiteral("actDelete"))->trigger();
    QStringList drops;
    for (const QString &s : server.statements())
        if (s.contains(QLatin1String("drop "), Qt::CaseInsensitive))
            drops << s;
    // The view stands before the table in the list, and the statements arrive at the server in
    // that row order, each behind its own "use".
    EXPECT_EQ(drops, (QStringList{"use [SalesDB]\r\ndrop view dbo.vw_OrderSummary",
                                  "use [SalesDB]\r\ndrop table dbo.OrderDetails"}));
    EXPECT_EQ(l->ItemCount(), 0);
    EXPECT_TRUE(ShownExceptions().isEmpty());
}

TEST_F(DeleteServerTest, EscDuringADropIsToldAsACancelWithWhatWent)
{
    // The view's drop hangs until the driver cancels it.
    QString error;
    // Loaded on top of the demo rules; the long delay turns this one drop into a statement that
    // the ESC can interrupt.
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: drop view dbo.vw_OrderSummary\n"
                                                    "  delay: 30000\n  rowcount: 0\n"),
                                     QStringLiteral("slow"), &error))
        << error.toStdString();
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    form->lstTree->OnChange = nullptr;
    TzkListView *l = form->lstObject;
    l->ClearItems();
    for (const QString &c : kAllKinds)
        l->AddColumn(c, 80);
    l->AddItem(ListItem("OrderDetails", 45, {"SalesDB", "dbo", "TABLE"}));
    l->AddItem(ListItem("vw_OrderSummary", 47, {"SalesDB", "dbo", "VIEW"}));
    l->AddItem(ListItem("Customers", 45, {"SalesDB", "dbo", "TABLE"}));
    for (int i = 0; i < 3; ++i)
        l->SetSelected(i, true);
    // Filled from the closing box, and so also the sign that the box has appeared; the wait below
    // looks at nothing else.
    QString said;
    WhenModal([&said](QWidget *box) {
        box->findChild<QPushButton *>(QStringLiteral("Yes"))->click();
        WhenModal([&said](QWidget *done) {
            if (auto *label = done->findChild<QLabel *>(QStringLiteral("Message")))
                said = label->text();
            done->findChild<QPushButton *>(QStringLiteral("OK"))->click();
        });
    });
    // Waits for the server to hold the view's drop. By then the drop of OrderDetails is through,
    // which fixes the split: 1 deleted, 1 cancelled, 1 not tried.
    TStopWhenHeld stop(HeldOn(server), QStringLiteral("drop view dbo.vw_OrderSummary"), PressEscape(form));
    server.clearLog();
    form->actObject->Find(QStringLiteral("actDelete"))->trigger();
    EXPECT_EQ(stop.Failure(), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !said.isEmpty(); }, 30000)) << "no summary after the stop";
    // Line ends are brought to one form, so that the comparison concerns the wording and the order
    // of the blocks.
    said.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Every row the count names is named: the cancelled drop apart, since
    // the server may have carried it out.
    EXPECT_EQ(said, "ESC キーにより中断しました。3 件中 1 件を削除しました。1 件は削除の途中で中止しました。"
                    "残りの 1 件は削除されていません。"
                    "\n\n削除したオブジェクト：\n　dbo.OrderDetails\n\n中止したオブジェクト：\n　dbo.vw_OrderSummary"
                    "\n\n処理しなかったオブジェクト：\n　dbo.Customers");
    for (const QString &s : server.statements())
        EXPECT_FALSE(s.contains(QLatin1String("drop table dbo.Customers"))) << s.toStdString();
    // A fatal check, because the lines after it read rows 0 and 1 by index.
    ASSERT_EQ(l->ItemCount(), 2);
    EXPECT_EQ(l->Item(0).Caption, "vw_OrderSummary");
    EXPECT_TRUE(l->IsSelected(0));
    EXPECT_TRUE(l->IsSelected(1));
    EXPECT_FALSE(main->stsMain()->PanelText(2).contains("[ESC]")) << "the loop message is gone";
    EXPECT_TRUE(ShownExceptions().isEmpty());
}

// Delete typed in the list while a drop of the 削除 run waits on the server,
// then ESC: the run stops, the rest stays selected, and the kept Delete runs
// nothing: the question is not asked again.
TEST_F(DeleteServerTest, DeleteTypedDuringTheRunThenEscAsksNothingAgain)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: drop view dbo.vw_OrderSummary\n"
                                                    "  delay: 30000\n  rowcount: 0\n"),
                                     QStringLiteral("slow"), &error))
        << error.toStdString();
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    form->lstTree->OnChange = nullptr;
    TzkListView *l = form->lstObject;
    l->ClearItems();
    for (const QString &k : kAllKinds)
        l->AddColumn(k, 80);
    l->AddItem(ListItem("vw_OrderSummary", 47, {"SalesDB", "dbo", "VIEW"}));
    l->AddItem(ListItem("Customers", 45, {"SalesDB", "dbo", "TABLE"}));
    l->SetSelected(0, true);
    l->SetSelected(1, true);
    int questions = 0;
    // Answers whatever box turns up, since a wrong second question must be counted and not leave
    // the test hanging. The first question gets Yes, a later one No, so that a repeat deletes
    // nothing. Other boxes get OK, and a box without the wanted button is closed.
    QTimer *boxes = EveryModal(form, [&questions](QWidget *box, const QString &text) {
        const bool asks = text.contains(QStringLiteral("削除しますか"));
        if (asks)
            ++questions;
        const char *name = !asks ? "OK" : questions == 1 ? "Yes" : "No";
        if (auto *button = box->findChild<QPushButton *>(QLatin1String(name)))
            button->click();
        else
            CloseLater(box);
    });
    // The keys are meant for the list, so its window is made active and the list gets the focus
    // first.
    main->activateWindow();
    l->setFocus();
    TStopWhenHeld stop(HeldOn(server), QStringLiteral("drop view dbo.vw_OrderSummary"),
                       {QStringLiteral("Delete, then ESC"), [l]() -> QString {
                            // Delete goes in before ESC, while the server holds the drop, so it is
                            // already waiting as input when the run is stopped.
                            QTest::keyClick(l, Qt::Key_Delete);
                            QTest::keyClick(l, Qt::Key_Escape);
                            return {};
                        }});
    // The command as the user starts it: from the event loop.
    bool done = false;
    QTimer::singleShot(0, form, [&] {
        form->actObject->Find(QStringLiteral("actDelete"))->trigger();
        done = true;
    });
    // The command's return is not enough: a kept Delete could still be replayed afterwards.
    // Counting the questions is meaningful once the input queue is empty and no database wait is
    // left.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done && TInputQueue::IsEmpty() && !TDBWait::IsWaiting(); }, 60000));
    EXPECT_EQ(stop.Failure(), "");
    EXPECT_EQ(questions, 1);
    EXPECT_GT(l->ItemCount(), 0) << "the rest was not left";
    // The timer's handler refers to the local counter, so it is stopped before the test returns.
    boxes->stop();
}

} // namespace
