// The index adviser window on the demo catalogue (scripted backend): its
// trees, history, drop, rename, cost test and keys.

#include "common/filesizelimit.h"
#include "connection/testhelpers.h"
#include "core/namebox.h"
#include "controls/zkcomctrls.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "core/zkoption.h"
#include "core/zksqllog.h"
#include "core/zksub.h"
#include "core/zksub_files.h"
#include "sqleditor/zkmemo.h"
#include "support/runwindow/runwindowuser.h"
#include "connection/fddlexec.h"
#include "connection/fddlpreview.h"
#include "tools/findexadviser.h"
#include "tools/indexadvice.h"
#include "platform/rtl/exceptions.h"
#include "support/settle.h"
#include "support/testcommit.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Filters on one column that IX_Orders_CustomerID already covers, so its analysis offers nothing
// to create: the one proposal is that existing index, marked 作成済.
const QString kStatement = QStringLiteral("select * from Orders where CustomerID = 1");
// Two filter columns without a fitting index. The analysis proposes both column orders, idx_Orders
// on (CustomerID, Amount) and idx_Orders2 on (Amount, CustomerID), both 未作成. The tests that
// create, rename or cost a proposal start from this text.
const QString kTwoColumns = QStringLiteral("select * from Orders where CustomerID = 1 and Amount > 10000");

// A tree as lines: tables, then their indexes indented with the sub-items
// after "|".
QStringList treeLines(const TzkTreeView *tree)
{
    QStringList out;
    for (int t = 0; t < tree->TopCount(); ++t) {
        const TzkTreeNode *table = tree->TopItem(t);
        out << table->Text();
        for (int i = 0; i < table->Count(); ++i) {
            const TzkTreeNode *n = table->Item(i);
            // The sub-items come in a fixed order: kind, columns, state, database, schema, table.
            // The state is therefore SubItems().value(2), which later tests read directly. A node
            // without sub-items, such as the placeholder for a table that has no index, is printed
            // without a bar.
            out << QStringLiteral("  ") + n->Text()
                       + (n->SubItems().isEmpty() ? QString() : QLatin1Char('|') + n->SubItems().join('|'));
        }
    }
    return out;
}

// Each test gets its own logged-on connection window, an adviser on it and an empty history
// folder. The tests call the window's actions or send it keys, then compare three things: the
// boxes MessagesDuring returns, the errors in ShownExceptions, and the statements the scripted
// server received.
class IndexAdviserWindowTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        ASSERT_TRUE(temp.isValid());
        // The trailing slash is needed because file names are appended to TempDir as they are, for
        // example zkOption.TempDir + SQLLogList.at(1).
        zkOption.TempDir = temp.path() + QLatin1Char('/');
        zkOption.SQLBuf = 10;
        zkOption.UseLowerName = false;
        zkOption.UsePartial = true;
        // The history lists are global and shared with the SQL window. Entries left by an earlier
        // test would shift FLog and the sizes the tests compare, and would name files of a folder
        // that is gone.
        SQLLogList.clear();
        SQLLogFList.clear();
        form = logon();
        ASSERT_TRUE(form);
        w = new TfrmIndexAdviser(form);
        processEvents();
    }
    void TearDown() override
    {
        // Cleared while the folder still exists: temp is a member, so it is deleted with the
        // fixture object, after TearDown has returned.
        SQLLogList.clear();
        SQLLogFList.clear();
        ConnectionWindowTest::TearDown();
    }
    void setText(const QString &text, bool modified = true)
    {
        // The flag is set after the text, so it ends as the caller asked whatever loading the text
        // did to it. A changed text is recorded in the history when it is run, an unchanged one is
        // not; passing false puts in a text as if it had been run already.
        w->txtSQL->Lines()->SetTextStr(text);
        w->txtSQL->SetModified(modified);
    }
    QStringList analyse(const QString &text)
    {
        // The text counts as changed, as if typed, so the run is recorded before it is analysed.
        // The result holds the message boxes alone; an error shown as an exception lands in
        // ShownExceptions and has to be checked there.
        setText(text);
        return MessagesDuring([this] { w->actExecExecute(); });
    }
    // The statements since the log was cleared, trimmed, without the
    // session settings and the mode switches.
    QStringList sent() const
    {
        QStringList out;
        for (QString s : sentByTheWindow()) {
            // Line ends are folded so that expected texts can be written with a plain \n: "use
            // [SalesDB]\r\n\r\ncreate index ..." compares as "use [SalesDB]\n\ncreate index ...".
            s = s.trimmed().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            if (!s.startsWith(QLatin1String("set showplan_all")))
                out << s;
        }
        return out;
    }
    // Counts plans rather than clicks, since the mode is switched on once for each plan. An
    // ordinary analysis adds 1, while a cost test adds 2 for its plans before and after the
    // create. The count starts again at script->ClearLog().
    int analyses() const { return int(script->Statements().count(QStringLiteral("set showplan_all on"))); }
    TzkTreeNode *proposal(const QString &name) const
    {
        // Looks under the first table alone, which is enough for statements on a single table. The
        // result is null when the tree has no table or the name is not there, and the node should
        // be looked up again after an analysis, which fills the trees anew.
        const TzkTreeNode *table = w->lstNewIndex->TopItem(0);
        for (int i = 0; table && i < table->Count(); ++i)
            if (table->Item(i)->Text() == name)
                return table->Item(i);
        return nullptr;
    }
    TzkTreeNode *existing(const QString &name) const
    {
        const TzkTreeNode *table = w->lstIndex->TopItem(0);
        for (int i = 0; table && i < table->Count(); ++i)
            if (table->Item(i)->Text() == name)
                return table->Item(i);
        return nullptr;
    }
    // Selects a proposal with the focus on the proposal list.
    void chooseProposal(const QString &name)
    {
        TzkTreeNode *node = proposal(name);
        // A fatal assertion leaves this helper but not the test that called it, so a wrong name is
        // reported here and the test then goes on with the previous selection.
        ASSERT_TRUE(node) << name.toStdString();
        w->lstNewIndex->SetSelected(node);
        // The selection alone is not enough: create and cost test are offered while the proposals
        // have the focus, and are switched off when it is in the editor.
        w->lstNewIndex->setFocus();
        processEvents();
    }

    QTemporaryDir temp;
    TfrmObject *form = nullptr;
    TfrmIndexAdviser *w = nullptr;
};

TEST_F(IndexAdviserWindowTest, TheDemoStatementShowsTheIndexesOfOrdersAndTheProposals)
{
    EXPECT_EQ(w->windowTitle(), QStringLiteral("インデックスアドバイザ - zkdemo @ srv1.SalesDB"));
    EXPECT_EQ(w->cmbDatabase->currentText(), QStringLiteral("SalesDB"));
    EXPECT_EQ(analyse(kStatement), QStringList());
    EXPECT_EQ(ShownExceptions(), QStringList());
    // The third field tells whether the plan of this statement uses the index: 使用 for the primary
    // key and the CustomerID index, 未使用 for the one on OrderDate. The delete question depends on
    // this state.
    EXPECT_EQ(treeLines(w->lstIndex),
              (QStringList{"Orders", "  PK_Orders|UNIQUE INDEX|OrderID|使用|SalesDB|dbo|Orders",
                           "  IX_Orders_CustomerID|NONUNIQUE INDEX|CustomerID|使用|SalesDB|dbo|Orders",
                           "  IX_Orders_OrderDate|NONUNIQUE INDEX|OrderDate(Amount)|未使用|SalesDB|dbo|Orders"}));
    // A proposal whose columns match an existing index takes that index's name and the state 作成済
    // instead of a new idx_ name.
    EXPECT_EQ(treeLines(w->lstNewIndex),
              (QStringList{"Orders", "  IX_Orders_CustomerID|NONUNIQUE INDEX|CustomerID|作成済|SalesDB|dbo|Orders"}));

    EXPECT_EQ(analyse(kTwoColumns), QStringList());
    EXPECT_EQ(treeLines(w->lstNewIndex),
              (QStringList{"Orders", "  idx_Orders|NONUNIQUE INDEX|CustomerID, Amount|未作成|SalesDB|dbo|Orders",
                           "  idx_Orders2|NONUNIQUE INDEX|Amount, CustomerID|未作成|SalesDB|dbo|Orders"}));
    EXPECT_EQ(w->Advice()->PlanCost(), QStringLiteral("0.006579"));
}

TEST_F(IndexAdviserWindowTest, HistoryRecordsOnTheSharedListsAndMovesOverThem)
{
    analyse(QStringLiteral("select * from Orders where CustomerID = 1"));
    analyse(kTwoColumns);
    ASSERT_EQ(SQLLogList.size(), 2);
    // FLog is the position in SQLLogList of the entry shown, newest first. After these two runs 0
    // is kTwoColumns and 1 is kStatement; -1 stands for the empty editor past the newest entry.
    EXPECT_EQ(w->FLog, 0);
    EXPECT_FALSE(w->txtSQL->Modified());
    // What the SQL window reads back is what the adviser recorded.
    EXPECT_EQ(ReadSQLLogFile(SQLLogList.at(0)), kTwoColumns + QStringLiteral("\r\n"));

    struct Step
    {
        const char *action;
        int log;
        QString text;
    };
    // The rows depend on each other, each starting where the last one stopped: FLog goes 0, 1, 1,
    // 0, -1, -1, 0. The texts end in \r\n because the history file is read back with its line end.
    const Step steps[] = {
        {"prev", 1, kStatement + "\r\n"},  {"prev", 1, kStatement + "\r\n"}, // the oldest: nothing more
        {"next", 0, kTwoColumns + "\r\n"}, {"next", -1, QString()},          // past the newest: empty
        {"next", -1, QString()},           {"prev", 0, kTwoColumns + "\r\n"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.action);
        if (QLatin1String(s.action) == QLatin1String("prev"))
            w->actPrevExecute();
        else
            w->actNextExecute();
        EXPECT_EQ(w->FLog, s.log);
        EXPECT_EQ(w->txtSQL->Lines()->GetTextStr(), s.text);
        // Loading an entry must leave the text unchanged in the editor's eyes, otherwise running
        // it again would record a duplicate.
        EXPECT_FALSE(w->txtSQL->Modified());
    }

    // The text shown, run again unchanged, adds nothing; a new text does.
    MessagesDuring([this] { w->actExecExecute(); });
    EXPECT_EQ(SQLLogList.size(), 2);
    w->actPrevExecute();
    // The new text is run from an older position on purpose. It must still go in as the newest
    // entry and bring FLog back to 0, not be inserted at position 1.
    EXPECT_EQ(w->FLog, 1);
    analyse(QStringLiteral("select * from Orders where Amount > 10000"));
    EXPECT_EQ(SQLLogList.size(), 3);
    EXPECT_EQ(w->FLog, 0);

    // A history entry whose file is gone is told, and the editor keeps its
    // text.
    const QString gone = zkOption.TempDir + SQLLogList.at(1);
    QFile::remove(gone);
    const QString shown = w->txtSQL->Lines()->GetTextStr();
    try {
        w->actPrevExecute();
        ADD_FAILURE() << "a missing entry file was loaded";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("ファイル \"%1\" が見つかりません。").arg(gone));
    }
    EXPECT_EQ(w->txtSQL->Lines()->GetTextStr(), shown);
}

// An analysis whose history the disk refuses stops before anything is
// sent, and says so with the file and the cause; the text stays changed,
// so each try records it again, and the first with room analyses it.
TEST_F(IndexAdviserWindowTest, AnAnalysisWhoseHistoryTheDiskRefusesSendsNothingAndSaysSo)
{
    setText(kStatement + QStringLiteral(" -- a text longer than the disk's room"));
    script->ClearLog();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ShownExceptions().clear();
        QStringList shown;
        {
            // The limit lasts as long as this block, so the checks below and the last try run with
            // room again. The 41 characters of kStatement alone already exceed 16, so the entry
            // cannot be written whole.
            TFileSizeLimit full(16);
            shown = MessagesDuring([this] { w->actExecExecute(); });
        }
        EXPECT_EQ(shown, QStringList());
        EXPECT_EQ(ShownExceptions(),
                  QStringList{
                      QStringLiteral("SQL履歴を保存できませんでした。\nファイル \"%1SQLLOG1.SQL\" に書き込めません。\n"
                                     "ファイルの大きさが上限を超えています。\nSQL は解析していません。")
                          .arg(zkOption.TempDir)});
        // Compares the raw log instead of sent(), which would hide a switch to the plan mode. Not
        // even that may go out before the history is written.
        EXPECT_EQ(script->Statements(), QStringList());
        EXPECT_TRUE(w->txtSQL->Modified());
        EXPECT_EQ(SQLLogList, QStringList());
    }
    ShownExceptions().clear();
    EXPECT_EQ(MessagesDuring([this] { w->actExecExecute(); }), QStringList());
    EXPECT_EQ(ShownExceptions(), QStringList());
    EXPECT_EQ(analyses(), 1);
    // The two refused tries used up no number and left no entry, so the first successful one still
    // gets number 1.
    EXPECT_EQ(SQLLogList, QStringList{"SQLLOG1.SQL"});
    EXPECT_EQ(w->FLog, 0);
    EXPECT_FALSE(w->txtSQL->Modified());
}

// 前 loads an entry only while its file is the one the list knows. Another
// copy's runs took the numbers of the two oldest: the step reads the
// history again and goes on from the entry the adviser recorded last.
TEST_F(IndexAdviserWindowTest, HistoryStepsGoOnFromTheEntryShownWhenAnotherCopyTookNumbers)
{
    // With room for 3 entries, the three runs below fill the numbers 1 to 3. The next two runs,
    // here those of the other copy, take numbers 1 and 2 again, the oldest ones.
    zkOption.SQLBuf = 3;
    const QString texts[] = {kStatement, kTwoColumns, QStringLiteral("select * from Orders where Amount > 10000")};
    for (const QString &text : texts)
        analyse(text);
    ASSERT_EQ(SQLLogList, (QStringList{"SQLLOG3.SQL", "SQLLOG2.SQL", "SQLLOG1.SQL"}));
    // The other copy, as it writes: each run's file, then the index.
    WriteOwnTextFile(zkOption.TempDir + QStringLiteral("SQLLOG1.SQL"), QStringLiteral("select 'x'\r\n"));
    WriteOwnTextFile(zkOption.TempDir + QStringLiteral("SQLLOG2.SQL"), QStringLiteral("select 'y'\r\n"));
    // The index lists the newest first, so the other copy's last run, number 2, leads. The adviser
    // still holds 3, 2, 1 and shows number 3 at position 0. Once it reads the index again, number
    // 3 sits at position 2, which is where the steps below begin.
    WriteOwnTextFile(zkOption.TempDir + QStringLiteral("SQLLOG.IDX"),
                     QStringLiteral("SQLLOG2.SQL\r\nSQLLOG1.SQL\r\nSQLLOG3.SQL\r\n"));
    const struct
    {
        bool prev;
        int log;
        QString text;
    } steps[] = {
        {true, 2, w->txtSQL->Lines()->GetTextStr()}, // the oldest now: nothing older, the text stays
        {false, 1, QStringLiteral("select 'x'\r\n")},
        {false, 0, QStringLiteral("select 'y'\r\n")},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.log);
        EXPECT_EQ(MessagesDuring([&] { s.prev ? w->actPrevExecute() : w->actNextExecute(); }), QStringList());
        EXPECT_EQ(w->FLog, s.log);
        EXPECT_EQ(w->txtSQL->Lines()->GetTextStr(), s.text);
    }
    EXPECT_EQ(SQLLogList, (QStringList{"SQLLOG2.SQL", "SQLLOG1.SQL", "SQLLOG3.SQL"}));
}

TEST_F(IndexAdviserWindowTest, CostDifferencesAndDropStatements)
{
    // The difference is after minus before, so a minus sign means the index made the statement
    // cheaper: 0.0032831 - 0.0065704 = -0.0032873, shown with six decimals as -0.003287. A text
    // that is empty or not a number counts as 0, which is why "" against "0.5" gives +0.5 and "x"
    // against "" gives ±0.
    const struct
    {
        const char *before, *after, *text;
    } costs[] = {
        {"0.0065704", "0.0032831", "-0.003287"},
        {"0.0032831", "0.0065704", "+0.003287"},
        {"0.006579", "0.006579", " ±0"},
        {"", "0.5", "+0.5"},
        {"x", "", " ±0"},
    };
    for (const auto &c : costs)
        EXPECT_EQ(TfrmIndexAdviser::CostDifference(QString::fromUtf8(c.before), QString::fromUtf8(c.after)),
                  QString::fromUtf8(c.text))
            << c.before << " / " << c.after;

    // Every name is a name: index, schema and table that look bracketed
    // are bracketed anew, never taken for another object.
    EXPECT_EQ(TfrmIndexAdviser::DropIndexSQL(false, "sa]les", "O'Brien]s", "[ix]"),
              QStringLiteral(" drop index [sa]]les].[O'Brien]]s].[[ix]]]"));
    // The first argument picks the form the window uses on Azure, with the index first and its
    // table after "on". Inside brackets a closing bracket is doubled, so sa]les becomes [sa]]les]
    // and [ix] becomes [[ix]]].
    EXPECT_EQ(TfrmIndexAdviser::DropIndexSQL(true, "sa]les", "O'Brien]s", "[ix]"),
              QStringLiteral(" drop index [[ix]]] on [sa]]les].[O'Brien]]s]"));
    // Quoting is decided name by name: ix is a regular name and stays bare, while the schema and
    // the table of the same statement need brackets.
    EXPECT_EQ(TfrmIndexAdviser::DropIndexSQL(false, "[s]", "[x]", "ix"),
              QStringLiteral(" drop index [[s]]].[[x]]].ix"));
}

// The table of a statement such as "select * from [[x]]]" is the table
// named [x]: create, cost test and drop all name it, not the table x. A
// proposal's own name is what its user typed.
TEST(IndexAdviserScripts, CatalogueNamesStayNamesTypedNamesAreRead)
{
    // Regular names bare, whatever the option said before.
    const bool lower = zkOption.UseLowerName;
    zkOption.UseLowerName = false;
    // This is a plain TEST without the fixture's SetUp, so it has to put the global option back
    // itself; the guard does so on any way out.
    const auto restore = qScopeGuard([lower] { zkOption.UseLowerName = lower; });
    struct Case
    {
        const char *name;
        QString got;
        QString expected;
    };
    // The database arrives already quoted and with its line end. The create script turns it into a
    // batch of its own, closed by go; the cost test keeps it in the same batch as its create
    // index.
    const QString use = QStringLiteral("use [S]]DB]\r\n");
    // The scripts are built while this list is filled, so the option has to be set before it. A
    // typed index name with brackets at both ends is read as the name inside them: " [ix 1] "
    // gives ix 1. The name idx_[x] does not begin with a bracket and stays whole. Tables and
    // columns get no such reading, so a column [c] is written [[c]]].
    const QList<Case> cases = {
        {"create script", TfrmIndexAdviser::CreateIndexScript(use, "idx_[x]", "[s]", "[x]", "[[c]]]").join('|'),
         "use [S]]DB]|go|CREATE INDEX [idx_[x]]]\r\nON [[s]]].[[x]]]([[c]]])|go"},
        {"cost test's create", TfrmIndexAdviser::TestCreateIndexSQL(use, "[ix 1]", "o'neil", "a]b'c", "c"),
         "use [S]]DB]\r\n\r\ncreate index [ix 1]\r\non [o'neil].[a]]b'c](c)"},
        {"a typed bracketed name", TfrmIndexAdviser::ProposalIndexName(" [ix 1] "), "ix 1"},
        {"a proposed name", TfrmIndexAdviser::ProposalIndexName("idx_[x]"), "idx_[x]"},
        {"columns out of the statement",
         ProposalColumnLists({QStringLiteral("[c]"), QStringLiteral("Amount")}, 2).join('|'),
         "[[c]]], Amount|Amount, [[c]]]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST_F(IndexAdviserWindowTest, DeleteAsksByUseDropsAndAnalysesAgain)
{
    analyse(kStatement);
    // The plan of kStatement does not use this index, so the question must warn that other SQL may
    // use it. The index at the end of the test is in use and gets the short question.
    w->lstIndex->SetSelected(existing("IX_Orders_OrderDate"));
    w->lstIndex->setFocus();
    processEvents();

    // No: nothing is sent.
    script->ClearLog();
    const auto pressDelete = [this] {
        // The focus is set at every press, because the box answered after the previous press had
        // it in between.
        w->lstIndex->setFocus();
        QTest::keyClick(w->lstIndex, Qt::Key_Delete);
    };
    QStringList asked = MessagesDuring(pressDelete, {QStringLiteral("No")});
    EXPECT_EQ(asked,
              QStringList{"このインデックスが他のSQLで使用される場合もありますが、\nインデックスを削除しますか？"});
    EXPECT_EQ(sent(), QStringList());

    // Two boxes come up, the question and then the notice that the index is gone. The question
    // alone needs an answer from the list.
    asked = MessagesDuring(pressDelete, {QStringLiteral("Yes")});
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.value(1), QStringLiteral("インデックスが削除されました。"));
    const QStringList statements = sent();
    ASSERT_GE(statements.size(), 2);
    // The drop travels in one batch with its use, so it cannot run in whatever database the
    // connection happened to be in.
    EXPECT_EQ(statements.at(0), QStringLiteral("use [SalesDB]\n drop index dbo.Orders.IX_Orders_OrderDate"));
    EXPECT_TRUE(statements.contains(kStatement)) << "the analysis runs again";

    // A used index is asked the short question.
    w->lstIndex->SetSelected(existing("IX_Orders_CustomerID"));
    // Goes through the menu's handler this time instead of the key, so both ways to delete are
    // seen to ask first.
    asked = MessagesDuring([this] { w->mnuIndexDeleteClick(); }, {QStringLiteral("No")});
    EXPECT_EQ(asked, QStringList{"インデックスを削除しますか？"});
}

TEST_F(IndexAdviserWindowTest, KeysOnThePlaceholderDoNothing)
{
    analyse(QStringLiteral("select * from Customers where Prefecture = N'東京都'"));
    ASSERT_EQ(treeLines(w->lstIndex), (QStringList{"Customers", "  (インデックスがありません)"}));
    // The placeholder is an ordinary child node and can be selected like an index. Its text must
    // not be taken for an index name.
    w->lstIndex->SetSelected(w->lstIndex->TopItem(0)->Item(0));
    w->lstIndex->setFocus();
    processEvents();
    script->ClearLog();
    // A window opened by Return would send nothing that the other two checks are sure to catch, so
    // the number of MDI windows is compared as well.
    const qsizetype windows = area()->subWindowList().size();
    const QStringList asked = MessagesDuring([this] {
        QTest::keyClick(w->lstIndex, Qt::Key_Delete);
        QTest::keyClick(w->lstIndex, Qt::Key_Return);
    });
    EXPECT_EQ(asked, QStringList());
    EXPECT_EQ(sent(), QStringList());
    EXPECT_EQ(area()->subWindowList().size(), windows);
}

TEST_F(IndexAdviserWindowTest, RenameRefusesAPastedBreakInItsBox)
{
    analyse(kTwoColumns);
    chooseProposal(QStringLiteral("idx_Orders"));
    // The second function runs as the check that the old name still stands in the tree after a
    // refusal.
    ExpectPastedNamesRefused([this] { w->actNameChangeExecute(); },
                             [this] { EXPECT_TRUE(proposal(QStringLiteral("idx_Orders"))); });
}

TEST_F(IndexAdviserWindowTest, RenameAsksAgainOnABlankAndKeepsTheNameOnCancel)
{
    analyse(kTwoColumns);
    chooseProposal(QStringLiteral("idx_Orders"));
    QStringList answers = {QStringLiteral("  "), QString()};
    QStringList offered;
    // Takes the place of the name box. It holds the two lists by reference, so refilling answers
    // later in the test feeds the same function; for the same reason no rename may run once the
    // test body has ended.
    w->AskIndexName = [&](QWidget *, QString &name) {
        offered << name;
        const QString answer = answers.takeFirst();
        if (answer.isNull())
            return false;
        name = answer;
        return true;
    };
    w->actNameChangeExecute();
    // The second question offers the current name again, not the blanks that were just refused.
    EXPECT_EQ(offered, (QStringList{"idx_Orders", "idx_Orders"}));
    EXPECT_EQ(proposal(QStringLiteral("idx_Orders"))->Text(), QStringLiteral("idx_Orders"));

    answers = {QStringLiteral("ix_[new]")};
    w->actNameChangeExecute();
    ASSERT_TRUE(proposal(QStringLiteral("ix_[new]")));

    // The new name is what the test creates, bracketed.
    chooseProposal(QStringLiteral("ix_[new]"));
    script->ClearLog();
    MessagesDuring([this] { w->actTestExecute(); }, {QStringLiteral("Yes")});
    // ix_[new] has no bracket at its start, so it is a name as typed, and its closing bracket is
    // doubled in the statement: [ix_[new]]].
    EXPECT_TRUE(
        sent().contains(QStringLiteral("use [SalesDB]\n\ncreate index [ix_[new]]]\non dbo.Orders(CustomerID, Amount)")))
        << sent().join('\n').toStdString();

    // A name typed in brackets is the name inside them: the index the test
    // created is the one it drops.
    answers = {QStringLiteral("[ix 1]")};
    w->actNameChangeExecute();
    // The tree keeps the text as typed, brackets included, so the proposal is found under "[ix 1]"
    // although the statements name the index ix 1.
    chooseProposal(QStringLiteral("[ix 1]"));
    script->ClearLog();
    MessagesDuring([this] { w->actTestExecute(); }, {QStringLiteral("Yes")});
    EXPECT_TRUE(
        sent().contains(QStringLiteral("use [SalesDB]\n\ncreate index [ix 1]\non dbo.Orders(CustomerID, Amount)")))
        << sent().join('\n').toStdString();
    EXPECT_TRUE(sent().contains(QStringLiteral("use [SalesDB]\n drop index dbo.Orders.[ix 1]")))
        << sent().join('\n').toStdString();
}

TEST_F(IndexAdviserWindowTest, TheCostTestPlansCreatesPlansAndDrops)
{
    analyse(kTwoColumns);
    chooseProposal(QStringLiteral("idx_Orders"));
    script->ClearLog();
    const QStringList shown = MessagesDuring([this] { w->actTestExecute(); }, {QStringLiteral("Yes")});
    // The order is what makes the comparison valid. The first plan must come before the create, or
    // it would already count the new index; the second must come before the drop. The switches of
    // the plan mode around each plan are left out by sent().
    EXPECT_EQ(sent(), (QStringList{
                          "use [SalesDB]",
                          kTwoColumns,
                          "use [SalesDB]\n\ncreate index idx_Orders\non dbo.Orders(CustomerID, Amount)",
                          "use [SalesDB]",
                          kTwoColumns,
                          "use [SalesDB]\n drop index dbo.Orders.idx_Orders",
                      }));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(0), QStringLiteral("作成前と作成後でコストを比較します。\n(インデックスを作成し、比較後にイン"
                                          "デックスを削除します。)\nよろしいですか？"));
    // The scripted server answers both plans with the same cost, so the result line is ±0.
    EXPECT_EQ(
        shown.at(1),
        QStringList({"              【テスト結果】              ", "", "[インデックス作成前]　　0.006579",
                     "[インデックス作成後]　　0.006579", "----------------------------", "[　 　 　結果      　] 　 ±0",
                     "", "※単位：コスト　(実行計画より算出します。", "コストが少ないほど処理時間は早くなります。)"})
            .join("\n"));

    // On Azure the drop names the index on its table.
    form->IsAzure = true;
    script->ClearLog();
    MessagesDuring([this] { w->actTestExecute(); }, {QStringLiteral("Yes")});
    // The drop is the sixth statement, as in the list above. value(5) gives an empty text when
    // fewer were sent, so a shorter run fails the comparison instead of reading past the end.
    EXPECT_EQ(sent().value(5), QStringLiteral("use [SalesDB]\n drop index idx_Orders on dbo.Orders"));
    form->IsAzure = false;

    // No: nothing at all.
    script->ClearLog();
    MessagesDuring([this] { w->actTestExecute(); }, {QStringLiteral("No")});
    EXPECT_EQ(script->Statements(), QStringList());
}

TEST_F(IndexAdviserWindowTest, AFailedPlanOrCreationLeavesNoIndexBehind)
{
    analyse(kTwoColumns);
    chooseProposal(QStringLiteral("idx_Orders"));

    // The first plan fails: nothing is created.
    setText(QStringLiteral("select * from Nowhere where x = 1"), false);
    script->ClearLog();
    // The proposal from the analysis above is still selected while the editor holds a statement
    // whose plan fails. The boxes are the question and one more for the failed plan.
    QStringList shown = MessagesDuring([this] { w->actTestExecute(); }, {QStringLiteral("Yes")});
    EXPECT_EQ(shown.size(), 2) << shown.join('\n').toStdString();
    for (const QString &s : sent())
        EXPECT_FALSE(s.contains(QLatin1String("create index"), Qt::CaseInsensitive)) << s.toStdString();

    // The creation fails: its error shows and no drop follows.
    setText(kTwoColumns, false);
    // Rules loaded later are searched first.
    rules("rule regex: (?i)create index idx_Orders\n"
          "  error: 1913, 1, 16, 1, The operation failed because an index or statistics with name 'idx_Orders' "
          "already exists on table 'dbo.Orders'.\n");
    // The failed plan took the focus to the editor.
    chooseProposal(QStringLiteral("idx_Orders"));
    script->ClearLog();
    ShownExceptions().clear();
    // The enabled state is brought up to date by hand, since a disabled action ignores trigger()
    // and the test would then pass its last check without having run anything.
    w->actObject->UpdateActions();
    ASSERT_TRUE(w->actTest->isEnabled());
    shown = MessagesDuring([this] { w->actTest->trigger(); }, {QStringLiteral("Yes")});
    // The one box is the question. The server's error comes through ShownExceptions, checked next.
    EXPECT_EQ(shown.size(), 1);
    ASSERT_EQ(ShownExceptions().size(), 1);
    EXPECT_TRUE(ShownExceptions().at(0).contains(QLatin1String("already exists")));
    // The server said that an index of this name exists already. A drop sent now would remove an
    // index that the test did not make.
    for (const QString &s : sent())
        EXPECT_FALSE(s.contains(QLatin1String("drop index"))) << s.toStdString();
}

// The server refuses the test's drop: the message says the test index
// stays, before the server's own words, rather than the default error
// display alone; the trees are read again, where the index now exists, so
// the proposal is no longer offered as not created.
TEST_F(IndexAdviserWindowTest, ARefusedTestDropIsToldAndTheProposalShowsTheIndexThatStays)
{
    analyse(kTwoColumns);
    // The create sets a state, and from then on the catalogue query lists idx_Orders as a fourth
    // index with the columns CustomerID and Amount, while its drop is refused. The \s after the
    // name in the first rule keeps it from matching idx_Orders2.
    rules(R"(
rule regex: (?i)create index idx_Orders\s
  set: idx_Orders made
  rowcount: 0
rule regex: (?i)drop index dbo\.Orders\.idx_Orders$
  error: 3701, 7, 11, 1, Cannot drop the index 'dbo.Orders.idx_Orders', because it does not exist or you do not have permission.
rule contains: from sysindexes as a inner join sysobjects as b on b.id = a.id
  params: ^@P1 = N'dbo', @P2 = N'Orders'$
  if: idx_Orders made
  result: owner nvarchar(128), name nvarchar(128), isunique int, isdisabled int
  row: N'dbo', N'PK_Orders', 1, 0
  row: N'dbo', N'IX_Orders_CustomerID', 0, 0
  row: N'dbo', N'IX_Orders_OrderDate', 0, 0
  row: N'dbo', N'idx_Orders', 0, 0
rule regex: ^\s*select b\.name from (sys\.index_columns|sysindexes) a .* order by (a\.key_ordinal|c\.keyno)$
  params: @P1 = N'dbo', @P2 = N'Orders', @P3 = N'idx_Orders'$
  result: name nvarchar(128)
  row: N'CustomerID'
  row: N'Amount'
)");
    chooseProposal(QStringLiteral("idx_Orders"));
    ASSERT_EQ(proposal(QStringLiteral("idx_Orders"))->SubItems().value(2), QStringLiteral("未作成"))
        << proposal(QStringLiteral("idx_Orders"))->SubItems().join('|').toStdString();
    ShownExceptions().clear();
    // Three plans are expected after this point: the one before the create, the one after it, and
    // the analysis that reads the trees again.
    const int before = analyses();
    const QStringList shown = MessagesDuring([this] { w->actTestExecute(); }, {QStringLiteral("Yes")});
    ASSERT_EQ(shown.size(), 2) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown.at(1).startsWith(QStringLiteral(
        "テスト用に作成したインデックス idx_Orders（dbo.Orders）を削除できませんでした。インデックスは残っています。\n")))
        << shown.at(1).toStdString();
    EXPECT_TRUE(shown.at(1).contains(QStringLiteral("Cannot drop the index 'dbo.Orders.idx_Orders'")));
    // The box above already carries the server's words, so the error must not be shown a second
    // time as an exception.
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
    // Read again: the index is listed, and the proposal of its columns is it.
    EXPECT_EQ(analyses(), before + 3) << "two plans and the analysis";
    ASSERT_TRUE(existing(QStringLiteral("idx_Orders")));
    const TzkTreeNode *same = proposal(QStringLiteral("idx_Orders"));
    ASSERT_TRUE(same);
    // The name is the same as before, but the state has turned from 未作成 to 作成済, so the proposal
    // now stands for the index left on the server.
    EXPECT_EQ(same->SubItems().value(2), QStringLiteral("作成済")) << same->SubItems().join('|').toStdString();
}

TEST_F(IndexAdviserWindowTest, TheTestCommitsOnlyItsOwnConnection)
{
    // Set after the fixture has logged on its own connection, which is given the option by
    // ApplyAutoTran further down.
    zkOption.AutoTran = true;
    TfrmObject *other = logon(QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("srv2"));
    ASSERT_TRUE(other);
    processEvents();
    // The connections that were sent a COMMIT.
    const auto commits = [this] {
        // One number for each COMMIT, in the order sent. A connection that committed twice appears
        // twice, so the comparison with a single number also rules out a second commit.
        QList<int> out;
        for (const TScriptEntry &e : script->Log())
            if (e.text.trimmed().compare(QLatin1String("COMMIT TRANSACTION"), Qt::CaseInsensitive) == 0)
                out << e.connection;
        return out;
    };
    TFDConnection *mine = form->dmSQLServer->Connection;
    TFDConnection *theirs = other->dmSQLServer->Connection;
    analyse(kTwoColumns);

    // The other connection is current and holds a transaction; this one
    // does not: nothing is committed anywhere.
    if (mine->InTransaction())
        mine->Commit(TFDTestCommit::Key());
    if (!theirs->InTransaction())
        theirs->StartTransaction();
    // The adviser belongs to the first window while the second one is current. Without this the
    // test could not tell a commit on the adviser's own connection from one on whichever window is
    // current.
    ASSERT_EQ(main->CurrentForm(), static_cast<TzkConnectionWindow *>(other));
    chooseProposal(QStringLiteral("idx_Orders"));
    script->ClearLog();
    MessagesDuring([this] { w->actTestExecute(); }, {QStringLiteral("Yes")});
    EXPECT_EQ(commits(), QList<int>());
    EXPECT_TRUE(theirs->InTransaction());

    // This one holds a transaction: it alone is committed.
    form->dmSQLServer->ApplyAutoTran();
    mine->StartTransaction();
    script->ClearLog();
    MessagesDuring([this] { w->actTestExecute(); }, {QStringLiteral("Yes")});
    // The log numbers its connections, and the adviser's number is not known beforehand. It is
    // taken from the entry that carried the statement being costed.
    int own = 0;
    for (const TScriptEntry &e : script->Log())
        if (e.text == kTwoColumns)
            own = e.connection;
    EXPECT_EQ(commits(), QList<int>{own});
    EXPECT_TRUE(mine->InTransaction() || mine->BeginsTransaction()) << "a new transaction follows";
    EXPECT_TRUE(theirs->InTransaction());
    // Ends what the test opened, so that neither connection goes into TearDown holding a
    // transaction.
    theirs->Rollback();
    if (mine->InTransaction())
        mine->Rollback();
}

TEST_F(IndexAdviserWindowTest, CreateIsOfferedOnlyWithTheFocusOnTheProposals)
{
    analyse(kTwoColumns);
    chooseProposal(QStringLiteral("idx_Orders"));
    w->actObject->UpdateActions();
    EXPECT_TRUE(w->actCreate->isEnabled());
    EXPECT_TRUE(w->actTest->isEnabled());
    EXPECT_TRUE(w->actNameChange->isEnabled());

    // A click on the test button keeps it offered and runs it.
    const QStringList asked =
        MessagesDuring([this] { QTest::mouseClick(w->btnTest, Qt::LeftButton); }, {QStringLiteral("No")});
    EXPECT_EQ(asked.size(), 1);
    // The click itself moves the focus from the list to the button. The command must therefore
    // stay available with the focus on its button, or it would be switched off before the click
    // could run it.
    EXPECT_EQ(w->focusWidget(), w->btnTest);

    w->txtSQL->setFocus();
    processEvents();
    w->actObject->UpdateActions();
    EXPECT_FALSE(w->actCreate->isEnabled());
    EXPECT_FALSE(w->actTest->isEnabled());

    // An existing proposal is never offered.
    analyse(kStatement);
    // Selection and focus are both as needed here, so the state 作成済 is the one reason left for the
    // command to be off.
    w->lstNewIndex->SetSelected(w->lstNewIndex->TopItem(0)->Item(0));
    w->lstNewIndex->setFocus();
    processEvents();
    w->actObject->UpdateActions();
    EXPECT_FALSE(w->actCreate->isEnabled());
}

TEST_F(IndexAdviserWindowTest, F5RunsOneAnalysisFromTheEditorAndFromATree)
{
    setText(kStatement);
    // Keys reach a shortcut in the active window alone, so both the MDI child and the main window
    // are made active first.
    area()->setActiveSubWindow(w->MDIFrame());
    main->activateWindow();
    processEvents();

    w->txtSQL->setFocus();
    processEvents();
    script->ClearLog();
    MessagesDuring([this] {
        QTest::keyClick(w->txtSQL, Qt::Key_F5);
        // Events are worked through inside MessagesDuring, so that whatever the key queued is run,
        // and its boxes are answered, before the count is read.
        processEvents();
    });
    // Exactly one: an F5 taken both by the editor and by the command would analyse twice and count
    // 2.
    EXPECT_EQ(analyses(), 1);
    ASSERT_EQ(w->lstIndex->TopCount(), 1);

    w->lstIndex->setFocus();
    processEvents();
    script->ClearLog();
    MessagesDuring([this] {
        QTest::keyClick(w->lstIndex, Qt::Key_F5);
        processEvents();
    });
    EXPECT_EQ(analyses(), 1);
}

TEST_F(IndexAdviserWindowTest, OpenForStatementAnalysesAtOnceAndTheColumnLimitIsKept)
{
    // The limit is kept when the window closes and read by the next one, so it is set on this
    // window and checked on the window OpenForStatement makes.
    w->txtColCount->setText(QStringLiteral("3"));
    w->Close();
    processEvents();
    TfrmIndexAdviser *opened = nullptr;
    MessagesDuring([&] { opened = TfrmIndexAdviser::OpenForStatement(form, kTwoColumns); });
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->txtColCount->text(), QStringLiteral("3"));
    EXPECT_EQ(opened->lstNewIndex->TopCount(), 1);

    // A stored limit below 1 shows as 1; typing 0 is refused at once.
    MessagesDuring([opened] { opened->txtColCount->setText(QStringLiteral("0")); });
    // Closing with 0 still in the box is how a limit below 1 comes to be stored for the next
    // window.
    opened->Close();
    processEvents();
    auto *again = new TfrmIndexAdviser(form);
    EXPECT_EQ(again->txtColCount->text(), QStringLiteral("1"));
    // The warning comes from the change of the text itself; no analysis is started here.
    const QStringList warned = MessagesDuring([again] { again->txtColCount->setText(QStringLiteral("0")); });
    EXPECT_EQ(warned, QStringList{"作成するインデックス列の上限数は1以上の整数で入力して下さい。"});
}

} // namespace

namespace {

// A second click while the create's statement runs sends nothing: the
// command is off until the first one has ended.
TEST_F(IndexAdviserWindowTest, CreateTakesNoSecondClickWhileItRuns)
{
    analyse(kTwoColumns);
    chooseProposal(QStringLiteral("idx_Orders2"));
    // With the preview off, the trigger goes straight on to running the script, and no modal box
    // stands between the click and the held statement.
    zkOption.ShowDDL = false;
    rules("rule regex: ^\\s*CREATE INDEX idx_Orders2\n"
          "  delay: 1500\n"
          "  rowcount: 0\n");
    // Starts as true, so the check below fails if the function never ran while the statement was
    // held.
    bool offered = true;
    // While the statement is held, the command is asked again.
    TStopWhenHeld again(HeldOn(script), QStringLiteral("CREATE INDEX"), {QStringLiteral("the second click"), [&] {
                                                                             w->actObject->UpdateActions();
                                                                             offered = w->actCreate->isEnabled();
                                                                             // Calling the method directly goes round the
                                                                             // disabled action, so the window has to refuse a
                                                                             // second run itself; trigger() then tries the
                                                                             // ordinary way.
                                                                             w->actCreateExecute();
                                                                             w->actCreate->trigger();
                                                                             return QString();
                                                                         }});
    // The DDL log window stays until it is closed.
    TRunWindowUser runWindow;
    script->ClearLog();
    w->actObject->UpdateActions();
    ASSERT_TRUE(w->actCreate->isEnabled());
    MessagesDuring([this] { w->actCreate->trigger(); });
    EXPECT_EQ(again.Failure(), "") << "the statement runs its time out";
    EXPECT_FALSE(offered);
    EXPECT_EQ(script->Statements().filter(QStringLiteral("CREATE INDEX")).size(), 1)
        << script->Statements().join('\n').toStdString();
    // The busy state must end with the run, or the command would stay off for good.
    EXPECT_FALSE(w->Busy());
}

// A key typed in the run window while the create's statement runs never
// leaves it deaf: 終了 closes it once the run is over, the create is sent
// once, and a key typed in the adviser's own text below comes after the run,
// or goes with the ESC that stopped it.
TEST_F(IndexAdviserWindowTest, AKeyTypedDuringTheCreateLeavesTheRunWindowAnswering)
{
    zkOption.ShowDDL = false;
    // The window stays once its run is over: the user closes it.
    zkOption.CloseDDL = false;
    rules("rule regex: ^\\s*CREATE INDEX idx_Orders2\n"
          "  delay: 1500\n"
          "  rowcount: 0\n");
    // The scripted create leaves the catalogue as it was, so the second pass finds idx_Orders2
    // still 未作成 and can create it again. Analysing anew also replaces the text that received a key
    // in the first pass.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "stopped by ESC" : "runs on");
        analyse(kTwoColumns);
        chooseProposal(QStringLiteral("idx_Orders2"));
        TStopWhenHeld typed(HeldOn(script), QStringLiteral("CREATE INDEX"),
                            {QStringLiteral("the keys"), [this, escape]() -> QString {
                                 TfrmDDLExec *run = TfrmDDLExec::Current();
                                 if (!run || !run->isVisible())
                                     return QStringLiteral("no run window showed");
                                 // Keys go to the widget that has the focus inside the run window,
                                 // or to the window itself when none has.
                                 QWidget *in = run->focusWidget() ? run->focusWidget() : run;
                                 QTest::keyClick(in, Qt::Key_X);
                                 QTest::keyClick(w->txtSQL, Qt::Key_X);
                                 // ESC comes last, so both typed keys are already waiting when the
                                 // run is stopped.
                                 if (escape)
                                     QTest::keyClick(in, Qt::Key_Escape);
                                 return {};
                             }});
        // Made anew in each pass, so its log holds the run of this pass alone.
        TRunWindowUser runWindow;
        script->ClearLog();
        w->actObject->UpdateActions();
        ASSERT_TRUE(w->actCreate->isEnabled());
        MessagesDuring([this] { w->actCreate->trigger(); });
        EXPECT_EQ(typed.Failure(), "");
        SettleRoad(QStringLiteral("the create"));
        EXPECT_FALSE(runWindow.Log().isEmpty()) << "the run window never ended its run";
        EXPECT_FALSE(TfrmDDLExec::Current() && TfrmDDLExec::Current()->isVisible()) << "the run window took no 終了";
        EXPECT_EQ(script->Statements().filter(QStringLiteral("CREATE INDEX")).size(), 1)
            << script->Statements().join('\n').toStdString();
        // kTwoColumns contains no x, so the count is that of the keys that arrived: 1 when the run
        // went to its end, 0 when ESC stopped it and the waiting key was dropped.
        EXPECT_EQ(w->txtSQL->Lines()->GetTextStr().count(QLatin1Char('x')), escape ? 0 : 1)
            << w->txtSQL->Lines()->GetTextStr().toStdString();
        EXPECT_FALSE(w->Busy());
    }
    EXPECT_EQ(ShownExceptions(), QStringList());
}

TEST_F(IndexAdviserWindowTest, CreateRunsThePreviewedScriptAndAnalysesAgain)
{
    analyse(kTwoColumns);
    chooseProposal(QStringLiteral("idx_Orders2"));
    zkOption.ShowDDL = true;
    QStringList previewed;
    // Registered before the trigger, because the preview is modal and trigger() does not return
    // until it is closed. The lines are read before OK closes it.
    WhenModal([&](QWidget *modal) {
        auto *preview = qobject_cast<TfrmDDLPreview *>(modal);
        ASSERT_TRUE(preview);
        previewed = preview->txtLog->Lines()->SaveStrings();
        preview->btnOK->click();
    });
    // The DDL log window stays until it is closed.
    TRunWindowUser runWindow;
    script->ClearLog();
    ShownExceptions().clear();
    w->actObject->UpdateActions();
    ASSERT_TRUE(w->actCreate->isEnabled());
    w->actCreate->trigger();
    EXPECT_EQ(ShownExceptions(), QStringList());
    // The go lines part the script into batches and are not sent: these five lines reach the
    // server as two statements, the use and the create.
    EXPECT_EQ(previewed, (QStringList{"use [SalesDB]", "go", "CREATE INDEX idx_Orders2",
                                      "ON dbo.Orders(Amount, CustomerID)", "go"}));
    const QStringList statements = sent();
    ASSERT_GE(statements.size(), 3);
    EXPECT_EQ(statements.at(1), QStringLiteral("CREATE INDEX idx_Orders2\nON dbo.Orders(Amount, CustomerID)"));
    // Looks after the use and the create alone, so the statement found is the new analysis and not
    // something sent before the index existed.
    EXPECT_TRUE(statements.mid(2).contains(kTwoColumns)) << "the analysis runs again";
}

} // namespace
