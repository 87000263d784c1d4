// The SQL window's run as texts: batches, parameter markers, the query
// test and the statement a plan is taken of.
#include "sqlwindow/fsqlrun.h"

#include <gtest/gtest.h>

namespace {

QStringList lines(const char *text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'));
}

TEST(SqlRun, GoLines)
{
    struct Case
    {
        const char *line;
        bool go;
    };
    const Case cases[] = {
        {"go", true},    {"GO", true},           {" Go\t ", true},    {"\tgO\r", true},    {"go;", false},
        {"go 2", false}, {"go -- x", false},     {"go\u3000", false}, {"\u3000go", false}, {"", false},
        {"ｇｏ", false}, {"select 1 go", false}, {"g o", false},      {"goto x", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsSqlGoLine(QString::fromUtf8(c.line)), c.go) << c.line;
}

TEST(SqlRun, BatchesAtGoLines)
{
    // Go and blank lines only: nothing runs.
    EXPECT_TRUE(SplitSqlBatches(lines("go\n\n  \nGO\n")).isEmpty());
    EXPECT_TRUE(SplitSqlBatches({}).isEmpty());

    QList<TSqlBatch> b = SplitSqlBatches(lines("insert into t values (1)\n Go \nselect * from t"));
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(b[0], (TSqlBatch{"insert into t values (1)\r\n", 0, 1}));
    EXPECT_EQ(b[1], (TSqlBatch{"select * from t\r\n", 2, 2}));

    // Lines that look like go but are not stay in their batch.
    b = SplitSqlBatches(lines("select 1\ngo;\ngo 2\ngo -- x\ngo\u3000\nGO\nselect 2"));
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(b[0].Text, QString::fromUtf8("select 1\r\ngo;\r\ngo 2\r\ngo -- x\r\ngo\u3000\r\n"));
    EXPECT_EQ(b[0].LastLine, 5);
    EXPECT_EQ(b[1].FirstLine, 6);

    // Blank batches lead the next one; its first line starts after the go.
    b = SplitSqlBatches(lines("select 1\ngo\n\ngo\n\ncreate table t (a int)\ngo"));
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(b[1], (TSqlBatch{"\r\n\r\ncreate table t (a int)\r\n", 4, 6}));
    EXPECT_TRUE(SqlParamCreate(b[1].Text));
}

TEST(SqlRun, ParameterCreation)
{
    const std::pair<const char *, bool> cases[] = {
        {"create procedure p as select :a", false},
        {"CREATE table t (a int)", false},
        {"Create", false},
        {" create table t (a int)", true},
        {"\r\ncreate table t (a int)", true},
        {"select :id", true},
        {"creat", true},
        {"", true},
    };
    for (const auto &[text, on] : cases)
        EXPECT_EQ(SqlParamCreate(QString::fromUtf8(text)), on) << text;
}

TEST(SqlRun, QueryTest)
{
    const std::pair<const char *, bool> cases[] = {
        {"select 1", true},
        {"  SELECT * from t", true},
        {"-- a note\r\n/* more */ select 1", true},
        {"select 1; update t set a = 1", true},
        {"with c as (select 1 as a) select * from c", true},
        {"with c (a) as (select 1) select a into #t from c", false},
        {"with c as (select 1 as a) update t set a = c.a from c", false},
        {"select * into #t from t", false},
        {"select 'into' as [into], \"into\" from t", true},
        {"select (select 1 into x) from t", true},
        {"select 'it''s' into #x", false},
        {"update t set a = 1 output inserted.*", false},
        {"insert into t select * from s", false},
        {"exec p", false},
        {"create table #t (a int); insert #t values (1); select * from #t", false},
        {"(select 1)", false},
        {"-- select 1", false},
        {"", false},
        {"選択 = 1", false},
    };
    for (const auto &[text, query] : cases)
        EXPECT_EQ(IsSqlQueryText(QString::fromUtf8(text)), query) << text;
}

// Run again before an export without a question only when nothing in the
// batch writes.
TEST(SqlRun, SelectOnlyBatch)
{
    const std::pair<const char *, bool> cases[] = {
        {"select 1", true},
        {"-- note\r\nselect a from t\r\nselect b from u", true},
        {"select 1; select 2 union all select 3", true},
        {"with c as (select 1 as a) select * from c", true},
        {"select * from t with (nolock) order by a offset 5 rows fetch next 5 rows only", true},
        {"select 'delete' as [update], \"insert\" from t where x in (select 1)", true},
        {"select 1; update t set a = 1", false},
        {"select 1\r\ndelete from t", false},
        {"select * into #t from t", false},
        {"with c as (select 1 as a) delete from c", false},
        {"insert into t select * from s", false},
        {"insert t select * from s", false},
        {"merge t using s on 1 = 0 when not matched then insert values (1);", false},
        {"exec p", false},
        {"set nocount on select 1", false},
        {"select 1 exec p", false},
        {"create table #t (a int)", false},
        {"declare c cursor for select 1 open c fetch next from c", false},
        {"(select 1)", false},
        {"", false},
        // A comment mark inside a bracketed name hides nothing after it.
        {"select 1 as [a/*b]\r\ninsert into t values (1) -- */", false},
        {"select 1 as [a--b], 2 as [c]]--d]\r\ninsert into t values (1)", false},
        {"select 1 as [a/*b], [x]]]]y] /* c */ from t -- d", true},
        // Each run takes a sequence value.
        {"select next value for dbo.seq", false},
        {"select a, (select NEXT  VALUE\r\nFOR [s]) from t", false},
        {"select [next value for] from t", true},
    };
    for (const auto &[text, only] : cases)
        EXPECT_EQ(IsSelectOnlyBatch(QString::fromUtf8(text)), only) << text;
}

TEST(SqlRun, PlanStatementStopsAtSlashAndSemicolon)
{
    EXPECT_EQ(SqlExplanText(lines("select 1; select 2\n/\nselect 3")), "select 1");
    // Comments go; the lines they leave blank do no harm to a plan.
    EXPECT_EQ(SqlExplanText(lines("-- which rows\nselect a\n  from t -- all\n /\t\nselect 3")).trimmed(),
              "select a\r\nfrom t");
    EXPECT_EQ(SqlExplanText(lines("select ';' as x; select 2")), "select ';' as x");
    EXPECT_EQ(SqlExplanText(lines("/\nselect 1")), "");
    // The server knows no "go": the plan is of the first batch that holds a
    // statement, cut as a run cuts batches.
    EXPECT_EQ(SqlExplanText(lines("select 1\n  Go \nupdate t set a = 1")), "select 1");
    EXPECT_EQ(SqlExplanText(lines("\ngo\n-- a note\nGO\nselect 2\ngo\nselect 3")).trimmed(), "select 2");
    EXPECT_EQ(SqlExplanText(lines("select 'a\ngo\nb'\ngo\nselect 3")), "select 'a\r\ngo\r\nb'");
}

} // namespace
