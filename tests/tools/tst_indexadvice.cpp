// The index adviser's analysis on the scripted backend: the worked example,
// the rules of matching and naming, plan reading and its failures, and what
// the session is sent.
#include "advicefixture.h"

#include "controls/zkcomctrls.h"
#include "platform/rtl/exceptions.h"
#include "support/stop/stopwhenheld.h"

#include <QRegularExpression>

namespace {

// Expected when none of the statement's names turns out to be a table, be it a view or a missing
// object. Both trees are then expected empty, so an earlier result is cleared as well.
const QString kNoTable = QStringLiteral("対象のテーブルが見つかりません。");

// The OR splits the conditions into {A, B} and {C}. The first group gives a proposal per starting
// column, "A, B" and "B, A", the second gives "C". The name counter runs on across the groups:
// idx_T, idx_T2, idx_T3.
TEST_F(IndexAdviceTest, TheWorkedExample)
{
    EXPECT_TRUE(analyse(QStringLiteral("select * from T where A = 1 and B = 2 or C = 3")).isEmpty());
    // AdviceLines flattens a tree into strings: a table's text stands at the margin, a child is
    // indented by two blanks and its sub-items are joined with '|'.
    EXPECT_EQ(AdviceLines(host->shown.Existing), (QStringList{"T", "  (インデックスがありません)"}));
    const QStringList proposals{"T", "  idx_T|NONUNIQUE INDEX|A, B|未作成|SalesDB|dbo|T",
                                "  idx_T2|NONUNIQUE INDEX|B, A|未作成|SalesDB|dbo|T",
                                "  idx_T3|NONUNIQUE INDEX|C|未作成|SalesDB|dbo|T"};
    EXPECT_EQ(AdviceLines(host->shown.Proposals), proposals);
    EXPECT_EQ(advice->PlanCost(), QStringLiteral("0.003283"));
    // One OR counts as 1, although it leaves two groups of conditions.
    EXPECT_EQ(advice->OrGroupCount(), 1);
    EXPECT_TRUE(advice->UsedIndexes().empty());
    // ShowAdvice comes last, after the history entry and the bind check. The failing runs further
    // down are told apart by where this sequence breaks off.
    EXPECT_EQ(host->calls, (QStringList{"RecordHistory", "CheckBind", "ShowAdvice"}));

    // The plan first, alone between the switches; then the catalogue.
    const QStringList s = sent();
    // An assertion that ends the test here, because at(4) and at(5) below need those entries to
    // exist.
    ASSERT_GE(s.size(), 6);
    // While showplan_all is on, SQL Server returns plan rows instead of running what it is sent.
    // The switch must therefore be off again before the catalogue is queried, or those queries
    // would yield plans and no catalogue data.
    EXPECT_EQ(s.mid(0, 4), (QStringList{"use [SalesDB]", "set showplan_all on",
                                        "select * from T where A = 1 and B = 2 or C = 3", "set showplan_all off"}));
    EXPECT_EQ(s.at(4), QStringLiteral("use [SalesDB]"));
    EXPECT_TRUE(s.at(5).startsWith(QLatin1String("select xtype from sysobjects"))) << s.at(5).toStdString();

    // The window's trees take the nodes as they are.
    TzkTreeView tree;
    FillAdviceTree(&tree, host->shown.Proposals);
    ASSERT_EQ(tree.TopCount(), 1);
    const TzkTreeNode *top = tree.TopItem(0);
    EXPECT_EQ(top->ImageIndex(), 45);
    // Ends the test on a wrong count before Item(1) is taken.
    ASSERT_EQ(top->Count(), 3);
    EXPECT_TRUE(top->Expanded());
    EXPECT_EQ(top->Item(1)->Text(), QStringLiteral("idx_T2"));
    EXPECT_EQ(top->Item(1)->ImageIndex(), 46);
    EXPECT_EQ(top->Item(1)->SubItems(), (QStringList{"NONUNIQUE INDEX", "B, A", "未作成", "SalesDB", "dbo", "T"}));
    // The same tree is filled a second time: the top count of 1 below shows that a fill replaces
    // the old nodes and does not append to them.
    FillAdviceTree(&tree, host->shown.Existing);
    ASSERT_EQ(tree.TopCount(), 1);
    // The placeholder for a table without indexes is a bare text node, so code that reads
    // sub-items must expect an empty list.
    EXPECT_TRUE(tree.TopItem(0)->Item(0)->SubItems().isEmpty());
}

// One statement each; the trees it gives with the column limit.
struct AdviceCase
{
    // Names the row in the failure trace, as all rows run in one test.
    const char *name;
    const char *statement;
    // Most key columns a proposal may have; a value above the number of columns found is harmless,
    // as the row with 9 shows.
    int limit;
    const char *chosen; // "" for the connection's database
    // Expected lines of the existing tree. The placeholder stands once, under the last table, when
    // no listed table has an index: T1 and T2 share one, while T in front of U gets none because U
    // has an index.
    QStringList existing;
    // Expected lines of the proposal tree. A table without a proposal is left out altogether, as U
    // is.
    QStringList proposals;
    // Messages shown during the run, empty for a successful analysis.
    QStringList messages;
};

// Runs each row through a whole analysis with a new adviser. A proposal is marked 作成済 and takes
// over the name and kind of an existing index when the key columns agree in order, ignoring case:
// "a, b" meets IX_T3_AB on A, B, but "b, a" does not. An included column, written in parentheses
// as in C(D), rules out a match with the proposal C.
TEST_F(IndexAdviceTest, EdgeCases)
{
    // A free name is idx_ plus the table, then the same with 2, 3 and so on. For T1 the second
    // name is thus idx_T12, and for T2 the names are idx_T2 and idx_T22. Names of existing indexes
    // on the statement's other tables count as taken: idx_T on U pushes the proposal for T to
    // idx_T2. In the join, the qualified K is proposed for both tables, the bare S for T1 alone
    // and X for T2 alone.
    const AdviceCase cases[] = {
        {"an alias qualifies its columns, the table name no longer does",
         "select * from AdvOrders o where o.Status = 1 and AdvOrders.Region = 2",
         2,
         "",
         {"AdvOrders", "  (インデックスがありません)"},
         {"AdvOrders", "  idx_AdvOrders|NONUNIQUE INDEX|Status|未作成|SalesDB|dbo|AdvOrders"},
         {}},
        {"without an alias the table name qualifies",
         "select * from dbo.AdvOrders where AdvOrders.Region = 2",
         2,
         "",
         {"dbo.AdvOrders", "  (インデックスがありません)"},
         {"dbo.AdvOrders", "  idx_AdvOrders|NONUNIQUE INDEX|Region|未作成|SalesDB|dbo|AdvOrders"},
         {}},
        {"literals and operators are no columns",
         "select * from T where A = 'x' and 1 = A",
         2,
         "",
         {"T", "  (インデックスがありません)"},
         {"T", "  idx_T|NONUNIQUE INDEX|A|未作成|SalesDB|dbo|T"},
         {}},
        {"a column of both tables goes to the first",
         "select * from T1 a join T2 b on a.K = b.K where X = 1 and S = 2",
         2,
         "",
         {"T1", "T2", "  (インデックスがありません)"},
         {"T1", "  idx_T1|NONUNIQUE INDEX|K, S|未作成|SalesDB|dbo|T1",
          "  idx_T12|NONUNIQUE INDEX|S, K|未作成|SalesDB|dbo|T1", "T2",
          "  idx_T2|NONUNIQUE INDEX|K, X|未作成|SalesDB|dbo|T2",
          "  idx_T22|NONUNIQUE INDEX|X, K|未作成|SalesDB|dbo|T2"},
         {}},
        {"the same key columns in the same order are an existing index, another order is not",
         "select * from T3 where a = 1 and b = 2",
         2,
         "",
         {"T3", "  IX_T3_AB|UNIQUE INDEX|A, B|使用|SalesDB|dbo|T3",
          "  IX_T3_C|NONUNIQUE INDEX|C(D)|未使用|SalesDB|dbo|T3"},
         {"T3", "  IX_T3_AB|UNIQUE INDEX|a, b|作成済|SalesDB|dbo|T3",
          "  idx_T3|NONUNIQUE INDEX|b, a|未作成|SalesDB|dbo|T3"},
         {}},
        {"an index with included columns never equals a proposal",
         "select * from [dbo].[T3] where C = 1",
         1,
         "",
         {"dbo.T3", "  IX_T3_AB|UNIQUE INDEX|A, B|未使用|SalesDB|dbo|T3",
          "  IX_T3_C|NONUNIQUE INDEX|C(D)|未使用|SalesDB|dbo|T3"},
         {"dbo.T3", "  idx_T3|NONUNIQUE INDEX|C|未作成|SalesDB|dbo|T3"},
         {}},
        {"a bracketed two-part name still finds its existing index",
         "select * from [dbo].[T3] where A = 1 and B = 2",
         2,
         "",
         {"dbo.T3", "  IX_T3_AB|UNIQUE INDEX|A, B|未使用|SalesDB|dbo|T3",
          "  IX_T3_C|NONUNIQUE INDEX|C(D)|未使用|SalesDB|dbo|T3"},
         {"dbo.T3", "  IX_T3_AB|UNIQUE INDEX|A, B|作成済|SalesDB|dbo|T3",
          "  idx_T3|NONUNIQUE INDEX|B, A|未作成|SalesDB|dbo|T3"},
         {}},
        {"a name taken by another table's index is passed over",
         "select * from T, U where A = 1",
         2,
         "",
         {"T", "U", "  idx_T|NONUNIQUE INDEX|Z|未使用|SalesDB|dbo|U"},
         {"T", "  idx_T2|NONUNIQUE INDEX|A|未作成|SalesDB|dbo|T"},
         {}},
        {"a limit above the column count takes every column",
         "select * from T where A = 1 and B = 2 and C = 3",
         9,
         "",
         {"T", "  (インデックスがありません)"},
         {"T", "  idx_T|NONUNIQUE INDEX|A, B, C|未作成|SalesDB|dbo|T",
          "  idx_T2|NONUNIQUE INDEX|B, C, A|未作成|SalesDB|dbo|T",
          "  idx_T3|NONUNIQUE INDEX|C, A, B|未作成|SalesDB|dbo|T"},
         {}},
        {"an UPDATE proposes for its target",
         "update T set B = 1 where A = 2",
         2,
         "",
         {"T", "  (インデックスがありません)"},
         {"T", "  idx_T|NONUNIQUE INDEX|A|未作成|SalesDB|dbo|T"},
         {}},
        {"a SELECT stays a SELECT whatever the chosen database is called",
         "select * from T where A = 1",
         2,
         "UpdateLog",
         {"T", "  (インデックスがありません)"},
         {"T", "  idx_T|NONUNIQUE INDEX|A|未作成|UpdateLog|dbo|T"},
         {}},
        {"a hostile name in another schema",
         "select * from [sales].[O'Brien]]s] where [x y] = N'it''s'",
         2,
         "",
         {"sales.O'Brien]s", "  (インデックスがありません)"},
         {"sales.O'Brien]s", "  idx_O'Brien]s|NONUNIQUE INDEX|[x y]|未作成|SalesDB|sales|O'Brien]s"},
         {}},
        {"a view is no table", "select * from V where A = 1", 2, "", {}, {}, {kNoTable}},
        {"no table exists", "select * from Missing where A = 1", 2, "", {}, {}, {kNoTable}},
    };
    for (const AdviceCase &c : cases) {
        SCOPED_TRACE(c.name);
        host->limit = c.limit;
        // An empty string stands for the connection's own database; another name must turn up in
        // the database column of the proposals.
        host->chosen = *c.chosen ? QString::fromUtf8(c.chosen) : form->g_DataBase;
        // The leftover entry proves that a run clears the old result. It matters most for the rows
        // that end in kNoTable, where nothing new would cover it.
        host->shown = TIndexAdviceResult();
        host->shown.Existing.push_back({QStringLiteral("stale"), {}});
        // Plan cost and used indexes live in the adviser object, so a new one keeps a row from
        // inheriting them. It works on the host by pointer, and the host outlives it.
        advice = std::make_unique<TIndexAdvice>(host.get());
        // Must come before the tree checks, as this call fills host->shown.
        EXPECT_EQ(analyse(QString::fromUtf8(c.statement)), c.messages);
        EXPECT_EQ(AdviceLines(host->shown.Existing), c.existing);
        EXPECT_EQ(AdviceLines(host->shown.Proposals), c.proposals);
    }
}

// A refused statement must leave the trees of the previous analysis standing, in contrast to a
// statement without a table, which empties them. The entry "before" stands for that earlier
// result.
TEST_F(IndexAdviceTest, StatementsOtherThanSelectUpdateAndDeleteAreRefused)
{
    host->shown.Existing.push_back({QStringLiteral("before"), {}});
    EXPECT_EQ(analyse(QStringLiteral("insert into T (A) values (1)")),
              QStringList{"この SQL を解析することが出来ません。"});
    EXPECT_EQ(AdviceLines(host->shown.Existing), QStringList{"before"});

    // A text the parser cannot follow: its message, then the silent abort.
    host->lines = QStringList{QStringLiteral("select * from T where (A = 1")};
    QStringList shown;
    // The missing closing parenthesis ends the action with EAbort, which leaves actExecExecute; a
    // caller has to let it pass or catch it.
    EXPECT_THROW(shown = MessagesDuring([this] { advice->actExecExecute(); }), EAbort);
    EXPECT_EQ(AdviceLines(host->shown.Existing), QStringList{"before"});
}

// The limit is checked ahead of everything else: the focus goes to the limit field, and neither
// the history nor the server sees the statement.
TEST_F(IndexAdviceTest, AColumnLimitBelowOneIsRefusedBeforeAnythingIsSent)
{
    host->limit = 0;
    host->lines = QStringList{QStringLiteral("select * from T where A = 1")};
    QStringList shown;
    EXPECT_THROW(shown = MessagesDuring([this] { advice->actExecExecute(); }), EAbort);
    EXPECT_EQ(host->calls, QStringList{"FocusColumnLimit"});
    EXPECT_TRUE(sent().isEmpty());
}

// Two texts are at work here: the one sent for the plan depends on UsePartial, the one parsed for
// proposals does not. The columns A, B and C tell them apart. The GO line, in any case and with
// blanks around it, ends the first batch, so the whole text yields its first statement.
TEST_F(IndexAdviceTest, ThePlanIsTakenOfTheSelectionOnlyWithUsePartial)
{
    host->lines = QStringList{QStringLiteral("select * from T where A = 1"), QStringLiteral("  GO  "),
                              QStringLiteral("select * from T where C = 3")};
    host->selection = QStringLiteral("select * from T\r\nwhere B = 2");
    for (const bool partial : {true, false}) {
        SCOPED_TRACE(partial ? "UsePartial" : "whole text");
        zkOption.UsePartial = partial;
        // Without this the second pass would look at the first pass's entries, since at(2) counts
        // from the start of the log.
        script->ClearLog();
        EXPECT_TRUE(MessagesDuring([this] { advice->actExecExecute(); }).isEmpty());
        // Entries 0 and 1 are the use line and the switch to plan mode, so the statement itself is
        // entry 2. The line break inside the selection is sent unchanged.
        EXPECT_EQ(sent().at(2), partial ? QStringLiteral("select * from T\r\nwhere B = 2")
                                        : QStringLiteral("select * from T where A = 1"));
        // The parser sees the selection either way.
        EXPECT_EQ(AdviceLines(host->shown.Proposals),
                  (QStringList{"T", "  idx_T|NONUNIQUE INDEX|B|未作成|SalesDB|dbo|T"}));
    }
}

// Joins tables of two databases over one connection. Each catalogue query depends on the database
// selected last, so a missing use line would read the indexes of the wrong database without any
// error.
TEST_F(IndexAdviceTest, EveryLookUpRunsInItsTablesDatabaseWithKeysInOrder)
{
    analyse(QStringLiteral("select * from SalesDB.dbo.T3 a join InventoryDB.dbo.T4 b on a.A = b.A"));
    EXPECT_EQ(AdviceLines(host->shown.Existing),
              (QStringList{"SalesDB.dbo.T3", "  IX_T3_AB|UNIQUE INDEX|A, B|未使用|SalesDB|dbo|T3",
                           "  IX_T3_C|NONUNIQUE INDEX|C(D)|未使用|SalesDB|dbo|T3", "InventoryDB.dbo.T4",
                           "  IX_T4_A|NONUNIQUE INDEX|A|未使用|InventoryDB|dbo|T4"}));
    // The proposal headings leave out the database that the existing tree shows. The single column
    // A equals the key of IX_T4_A and is marked as created, but not the longer key A, B of
    // IX_T3_AB, so T3 gets a new name.
    EXPECT_EQ(AdviceLines(host->shown.Proposals),
              (QStringList{"dbo.T3", "  idx_T3|NONUNIQUE INDEX|A|未作成|SalesDB|dbo|T3", "dbo.T4",
                           "  IX_T4_A|NONUNIQUE INDEX|A|作成済|InventoryDB|dbo|T4"}));

    // After the plan, every parameterised look-up follows a use line of
    // its table's database (the index list the object check before it).
    const QHash<QString, QString> home{{"T3", "SalesDB"}, {"T4", "InventoryDB"}};
    // Captures the database name from a text that consists of a use line and nothing else.
    static const QRegularExpression useLine(QStringLiteral("^use \\[(.*)\\]$"));
    // In these look-ups the second parameter carries the table name; the capture ends at the next
    // quote, which suffices for T3 and T4.
    static const QRegularExpression tableParam(QStringLiteral("@P2 [a-z]+\\(\\d+\\) = N'([^']*)'"));
    // Holds the database of the latest use line while the log is walked in the order of sending.
    QString database;
    int lookUps = 0, keyReads = 0;
    bool planDone = false;
    for (const TScriptEntry &e : script->Log()) {
        const QString text = e.text.trimmed();
        // Everything up to this entry belongs to the plan, including its own use line and the
        // unparameterised statement, and would fail the checks below.
        if (text == QLatin1String("set showplan_all off")) {
            planDone = true;
            continue;
        }
        if (!planDone)
            continue;
        if (const QRegularExpressionMatch m = useLine.match(text); m.hasMatch()) {
            database = m.captured(1);
            continue;
        }
        // Past the plan, what is not a use line must be a parameterised call. A failure ends the
        // test, as the parameters could not be matched anyway.
        ASSERT_EQ(e.kind, TScriptEntry::Rpc) << text.toStdString();
        const QRegularExpressionMatch p = tableParam.match(e.params);
        ASSERT_TRUE(p.hasMatch()) << e.params.toStdString();
        // A table outside the map gives an empty name here and so fails against SalesDB or
        // InventoryDB.
        EXPECT_EQ(database, home.value(p.captured(1))) << text.toStdString();
        ++lookUps;
        // Marks the queries that read key columns. Without an ORDER BY the server may return rows
        // in any order, and a key A, B could come back as B, A and match the wrong proposal.
        if (text.contains(QLatin1String("is_included_column = 0"))) {
            EXPECT_TRUE(text.endsWith(QLatin1String("order by a.key_ordinal"))) << text.toStdString();
            ++keyReads;
        }
    }
    // The heap's row and two indexes of T3, one index of T4.
    EXPECT_EQ(keyReads, 4);
    // A lower bound, so that the loop cannot pass by finding next to nothing; the exact number of
    // other look-ups is left open.
    EXPECT_GT(lookUps, 8);
}

// With version 8 the adviser reads keys from sysindexkeys, which has its own ordinal, keyno. The
// order matters for the same comparison as on newer servers.
TEST_F(IndexAdviceTest, KeyColumnsOfOldServersAreReadInKeyOrderToo)
{
    form->DBVer = 8;
    analyse(QStringLiteral("select * from T3 where A = 1"));
    int keyReads = 0;
    for (const QString &s : sent()) {
        // Included columns are unknown to the old catalogue, so a query that names this column
        // would fail there.
        EXPECT_FALSE(s.contains(QLatin1String("is_included_column"))) << s.toStdString();
        if (s.contains(QLatin1String("dbo.sysindexkeys"))) {
            EXPECT_TRUE(s.endsWith(QLatin1String("order by c.keyno"))) << s.toStdString();
            ++keyReads;
        }
    }
    // T3's heap row and its two indexes make three reads.
    EXPECT_EQ(keyReads, 3);
}

// The bind variable is found after plan mode is on but before the statement goes out: the log
// holds the two switches with nothing between them. CheckBind is not reached, and the old trees
// stay.
TEST_F(IndexAdviceTest, BindVariablesAreRefusedOnceThePlanModeIsOff)
{
    host->shown.Existing.push_back({QStringLiteral("before"), {}});
    host->lines = QStringList{QStringLiteral("select * from T where A = :id")};
    // The helper appends the last statement sent to each message. The suffix thus proves the
    // order: a message waits for the user, and by then the connection must be out of plan mode.
    const QStringList shown = MessagesWithLastStatement([this] { advice->actExecExecute(); }, *script);
    EXPECT_EQ(shown,
              QStringList{"バインド変数がある場合インデックスアドバイザを使用できません。 <- set showplan_all off"});
    EXPECT_EQ(sent(), (QStringList{"use [SalesDB]", "set showplan_all on", "set showplan_all off"}));
    EXPECT_EQ(host->calls, QStringList{"RecordHistory"});
    EXPECT_EQ(AdviceLines(host->shown.Existing), QStringList{"before"});
}

// An error raised while the plan is read becomes a message and does not leave the action as an
// exception. The editor then marks the failing statement.
TEST_F(IndexAdviceTest, AServerErrorSelectsTheStatementAndShowsOnceThePlanModeIsOff)
{
    host->lines = QStringList{QStringLiteral("select *"), QStringLiteral("from T where Missing = 1"),
                              QStringLiteral("go"), QStringLiteral("select 2")};
    const QStringList shown = MessagesWithLastStatement([this] { advice->actExecExecute(); }, *script);
    // Guards the at(0) calls below.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.at(0).contains(QLatin1String("Invalid column name 'Missing'."))) << shown.at(0).toStdString();
    EXPECT_TRUE(shown.at(0).endsWith(QLatin1String("<- set showplan_all off"))) << shown.at(0).toStdString();
    EXPECT_EQ(host->calls, (QStringList{"RecordHistory", "CheckBind", "FocusEditor", "MultiLineSelect 0-1"}));
}

// Cost and used indexes are kept per adviser object. A plan without a cost leaves the old text in
// place, while one with a cost replaces it.
TEST_F(IndexAdviceTest, ThePlanCostBelongsToItsWindowAndSurvivesAPlanWithout)
{
    analyse(QStringLiteral("select * from T where A = 1 and B = 2 or C = 3"));
    EXPECT_EQ(advice->PlanCost(), QStringLiteral("0.003283"));
    analyse(QStringLiteral("select * from T where B = 9"));
    EXPECT_EQ(advice->PlanCost(), QStringLiteral("0.003283"));

    // A second window on the same form. The host is declared before its adviser, so it is
    // destroyed after it and the adviser's pointer stays valid.
    AdviserHost other(form);
    TIndexAdvice second(&other);
    other.lines = QStringList{QStringLiteral("select * from T where B = 9")};
    // A plan that carries no cost still counts as read, hence true; the cost of a new adviser
    // stays empty.
    EXPECT_TRUE(second.ExecutePlan());
    EXPECT_EQ(second.PlanCost(), QString());

    // The used indexes are the window's own as well.
    host->lines = QStringList{QStringLiteral("select * from T3 where a = 1 and b = 2")};
    // Calls the plan step alone, without the catalogue, which is enough to fill both the used
    // indexes and the cost.
    EXPECT_TRUE(advice->ExecutePlan());
    ASSERT_EQ(advice->UsedIndexes().size(), 1u);
    EXPECT_EQ(advice->UsedIndexes()[0].IndexName, QStringLiteral("IX_T3_AB"));
    EXPECT_EQ(advice->PlanCost(), QStringLiteral("0.00657"));
    EXPECT_TRUE(second.UsedIndexes().empty());
}

// Comments and blank lines leave nothing to explain, so neither a use line nor the switch to plan
// mode is sent. The switch back is sent all the same, as it does not depend on the mode having
// been turned on.
TEST_F(IndexAdviceTest, AnEmptyStatementReadsNoPlan)
{
    host->lines = QStringList{QStringLiteral("-- nothing"), QStringLiteral("/* at all */"), QString()};
    EXPECT_FALSE(advice->ExecutePlan());
    EXPECT_EQ(sent(), QStringList{"set showplan_all off"});
}

// A cancel in the plan phase comes before the trees are touched, so the previous result survives.
TEST_F(IndexAdviceTest, EscapeDuringThePlanEndsTheAnalysisQuietly)
{
    host->shown.Existing.push_back({QStringLiteral("before"), {}});
    host->lines = QStringList{QStringLiteral("select * from T where A = 42")};
    // Must exist before the action starts: the action does not return while its statement is held,
    // and this object presses Escape during that time.
    TStopWhenHeld stop(HeldOn(script), QStringLiteral("select * from T where A = 42"), PressEscape(host.get()));
    EXPECT_TRUE(MessagesDuring([this] { advice->actExecExecute(); }).isEmpty());
    EXPECT_EQ(stop.Failure(), "");
    // Even a cancelled plan has to leave plan mode, or the next statement on the connection would
    // not be run.
    EXPECT_EQ(sent().last(), QStringLiteral("set showplan_all off"));
    EXPECT_EQ(AdviceLines(host->shown.Existing), QStringList{"before"});
}

// A cancel in the catalogue phase comes later than one in the plan: the old trees are already gone
// and the new one is partly filled. A table's heading is added before its indexes are read, so
// Slow is listed without children, and proposals have not begun.
TEST_F(IndexAdviceTest, EscapeDuringTheCatalogueKeepsWhatWasBuilt)
{
    host->lines = QStringList{QStringLiteral("select * from T, Slow where A = 1")};
    // Only the look-up of Slow is held.
    TStopWhenHeld stop(HeldOn(script), QStringLiteral("sysindexes"), PressEscape(host.get()));
    EXPECT_TRUE(MessagesDuring([this] { advice->actExecExecute(); }).isEmpty());
    EXPECT_EQ(stop.Failure(), "");
    EXPECT_EQ(AdviceLines(host->shown.Existing), (QStringList{"T", "Slow"}));
    EXPECT_TRUE(host->shown.Proposals.empty());
}

// Unlike an error in the plan, one in the catalogue passes through the action to its caller. The
// result is still left in the state an Escape at that point gives: the headings, and no proposals.
TEST_F(IndexAdviceTest, ACatalogueErrorReachesTheCallerWithTheTreesAsFarAsBuilt)
{
    host->lines = QStringList{QStringLiteral("select * from T, Broken where A = 1")};
    EXPECT_THROW(MessagesDuring([this] { advice->actExecExecute(); }), EDBError);
    EXPECT_EQ(AdviceLines(host->shown.Existing), (QStringList{"T", "Broken"}));
    EXPECT_TRUE(host->shown.Proposals.empty());
}

// Covers the three ways to a schema: the known one for the connection's database, a query for
// another database, and the fallback when that query fails.
TEST_F(IndexAdviceTest, TheDefaultSchemaOfAnotherDatabaseIsAskedThere)
{
    EXPECT_EQ(advice->GetDefaultSchema(form->g_DataBase), form->g_Schema);
    // For its own database the schema is already known to the form, so no round trip is made.
    EXPECT_TRUE(sent().isEmpty());
    rules("rule contains: select default_schema_name from sys.database_principals where name = user_name()\n"
          "  result: default_schema_name nvarchar(128)\n"
          "  row: N'inv'\n");
    EXPECT_EQ(advice->GetDefaultSchema(QStringLiteral("InventoryDB")), QStringLiteral("inv"));
    // The use line and the query go out as one batch, so the query runs in the other database.
    EXPECT_EQ(sent(), QStringList{"use [InventoryDB]\r\n select default_schema_name from sys.database_principals where "
                                  "name = user_name()"});
    rules("rule contains: select default_schema_name from sys.database_principals where name = user_name()\n"
          "  error: 229, 1, 14, 1, The SELECT permission was denied.\n");
    // A refused query is not passed on as an exception: the result falls back to the connection's
    // schema.
    EXPECT_EQ(advice->GetDefaultSchema(QStringLiteral("InventoryDB")), form->g_Schema);
}

} // namespace
