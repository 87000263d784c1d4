/*
 * Checks the text-level SQL helpers of dbsql.h, which take a statement or script as a string and
 * return rewritten text, lists or a verdict; no test opens a connection. The helpers share one
 * theme: a word or marker counts only outside literals, quoted names and comments, so the tables
 * put the same characters inside and outside such parts. The first tests cover parameters and
 * leading USE statements, the next ones the judging of batches for repeating and for transactions,
 * then come the rewrites into a call escape and a multi-row INSERT, and last the cutting of
 * scripts into lines, batches and tokens. The tests share no state and may run in any order.
 */
#include "platform/db/dbsql.h"

#include <gtest/gtest.h>

namespace {

// One row for ReplaceParamMarkers. The texts are UTF-8 and go through QString::fromUtf8, since
// some cases carry Japanese names.
struct MarkerCase
{
    const char *name;
    const char *sql;
    const char *text;
    // One entry per marker replaced, in text order and with repeats, so that entry i names the
    // value for the i-th "?" put in.
    QStringList names;
};

// A marker is a colon directly followed by a name. A double colon, a colon before a blank or at
// the end, and a colon before "@" stay as they are, though "@" may stand further inside a name:
// ":a@b" gives the single name "a@b".
TEST(DbSql, MarkersBecomeDriverMarkersOutsideLiteralsNamesAndComments)
{
    const MarkerCase cases[] = {
        {"plain", "select * from t where a = :A and b=:b_2", "select * from t where a = ? and b=?", {"A", "b_2"}},
        {"same name twice",
         "where object_id(:OWNER + '.' + :NAME) and s = :OWNER",
         "where object_id(? + '.' + ?) and s = ?",
         {"OWNER", "NAME", "OWNER"}},
        {"string literal",
         "select ':X', N':Y', 'it''s :Z' from t where a = :A",
         "select ':X', N':Y', 'it''s :Z' from t where a = ?",
         {"A"}},
        {"bracketed and quoted names",
         "select [a:b]]:c], \"x:y\"\"z\" from t",
         "select [a:b]]:c], \"x:y\"\"z\" from t",
         {}},
        {"line comment", "select 1 -- :NOT here\nwhere a = :A", "select 1 -- :NOT here\nwhere a = ?", {"A"}},
        {"nested block comment", "/* a /* :X */ :Y */ select :Z", "/* a /* :X */ :Y */ select ?", {"Z"}},
        {"scope qualifier",
         "grant select on schema::dbo to x; select * from ::fn_helpcollations()",
         "grant select on schema::dbo to x; select * from ::fn_helpcollations()",
         {}},
        {"lone colon", "select 1 : 2, a:", "select 1 : 2, a:", {}},
        {"escapes untouched",
         "select '{fn now()}', '!&?' -- {d '2024-01-01'} ?",
         "select '{fn now()}', '!&?' -- {d '2024-01-01'} ?",
         {}},
        {"unterminated literal", "select 'abc :X", "select 'abc :X", {}},
        {"japanese name", "where a = :名前", "where a = ?", {"名前"}},
        {"at sign inside a name",
         "execute :zk_ret = p :a@b,:c output",
         "execute ? = p ?,? output",
         {"zk_ret", "a@b", "c"}},
        {"at sign first is no name", "select :@x, @@rowcount", "select :@x, @@rowcount", {}},
    };
    for (const MarkerCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Text and names are checked together because they are only useful as a pair: the count
        // and order of names must match the new "?" marks. A "?" that was already in a literal or
        // comment adds no name.
        const TDBMarkers m = ReplaceParamMarkers(QString::fromUtf8(c.sql));
        EXPECT_EQ(m.text, QString::fromUtf8(c.text));
        EXPECT_EQ(m.names, c.names);
    }
}

TEST(DbSql, DriverMarkersAreNumberedAsTheServerSeesThem)
{
    // Five of the eight question marks lie in a literal, a bracketed name or a comment and take no
    // number. The line comment ends at the line break, so the last "?" counts again and becomes
    // @P3, not a higher number.
    EXPECT_EQ(NumberDriverMarkers("select ?, '?', [?], ? -- ?\n/* ? */ + ?"),
              "select @P1, '?', [?], @P2 -- ?\n/* ? */ + @P3");
}

TEST(DbSql, ParamNamesAreUniqueIgnoringCaseInOrderOfFirstUse)
{
    // Unlike ReplaceParamMarkers, which lists a name at every use, this list drops repeats: ":b"
    // and ":A" fall to the earlier "B" and "a", whose spelling is kept. ':C' is a literal and
    // gives nothing.
    EXPECT_EQ(ParamNames("select :B, :a, :b, :A, ':C'"), (QStringList{"B", "a"}));
    // Use lines in front add no name and hide none.
    EXPECT_EQ(ParamNames("use [d:x]\r\nselect :B, :a, :b"), (QStringList{"B", "a"}));
    EXPECT_EQ(ParamNames("use [d1]; use [d2]\r\n-- :skip\r\nselect :a"), (QStringList{"a"}));
}

// Only USE statements at the very start are split off, and the word must stand alone, so "useful"
// and "user_name" do not count. Comments before a USE and the semicolon after it go with the first
// part.
TEST(DbSql, LeadingUseStatementsSplitFromTheRest)
{
    struct Case
    {
        const char *name;
        const char *sql;
        bool split;
        const char *use;
        // Starts right behind the last USE or its semicolon, with the line break or blank still in
        // place, so that the two parts joined give the original text again.
        const char *rest;
    };
    const Case cases[] = {
        {"bracketed", "use [my db]\r\nselect :X", true, "use [my db]", "\r\nselect :X"},
        {"two, semicolon, comment", "-- c\nUSE a;\nuse \"b\" ; select 1", true, "-- c\nUSE a;\nuse \"b\" ;",
         " select 1"},
        {"bracket with ]]", "use [a]]b]\nselect 1", true, "use [a]]b]", "\nselect 1"},
        {"not use", "select user_name()", false, "", ""},
        {"use as a prefix", "useful stuff", false, "", ""},
        {"use later", "select 1\nuse db", false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString use, rest;
        EXPECT_EQ(SplitLeadingUse(QString::fromUtf8(c.sql), &use, &rest), c.split);
        // The two outputs are compared only after a successful split; the empty strings in the
        // other rows are fillers, and nothing here fixes what the outputs hold on false.
        if (c.split) {
            EXPECT_EQ(use, QString::fromUtf8(c.use));
            EXPECT_EQ(rest, QString::fromUtf8(c.rest));
        }
    }
}

} // namespace

// The answer is true only where the words prove the batch harmless, and false in doubt. A plain
// "declare" or "set nocount on" is enough for false, and so is a batch without a statement. "next
// value for" advances a sequence although it reads like a query, and openquery runs text that the
// check does not look into.
TEST(DbSql, OnlyBatchesThatChangeNothingWhenRunTwiceAreRepeatable)
{
    // The true rows hide words such as "insert", "into", "delete" and "update" in literals, names
    // and comments, so a plain word search would fail them. The WITH rows differ only in the
    // statement after the common table expression, which is what decides.
    const struct
    {
        const char *sql;
        bool repeatable;
    } cases[] = {
        {"SELECT 1", true},
        {"  -- the catalogue\n select name from sys.objects where name = N'insert'", true},
        {"select [into], \"delete\" from t /* update */", true},
        {"with x as (select 1 as a) select a from x", true},
        {"select @@trancount; select db_name()", true},
        {"use [人事DB]", true},
        {"use [a]; use b", true},
        {"use [人事DB] select a from t", true},
        {"", false},
        {"-- nothing but a comment", false},
        {"insert into t values (1)", false},
        {"select * into t2 from t", false},
        {"select 1; delete from t", false},
        {"with x as (select 1 as a) delete from t", false},
        {"select next value for dbo.seq", false},
        {"select * from openquery(srv, 'select 1')", false},
        {"exec sp_who", false},
        {"begin tran", false},
        {"set nocount on; select 1", false},
        {"use [人事DB]\nupdate t set a = 1", false},
        {"declare @a int = 1; select @a", false},
        {"update t set a = 1 -- select", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsRepeatableSql(QString::fromUtf8(c.sql)), c.repeatable) << c.sql;
}

// The user's batches after which the connection asks the server for its
// transaction: any that may open or end one by its words, and none that
// cannot, however those words appear in literals, names and comments. SET
// options are none, but for the two that switch implicit transactions.
// Code a batch calls may commit what was open before it, unseen.
TEST(DbSql, BatchesThatMayOpenOrEndATransactionByTheirWords)
{
    using W = TTranWords;
    // The same word can go either way by its place. EXECUTE is a call in "insert into t execute
    // dbo.p", but not in a GRANT list or before AS. A batch that starts with a bare name, as
    // "dbo.usp_order 1", is a procedure call without EXEC. "set transaction isolation level" holds
    // the word transaction yet opens none.
    const struct
    {
        const char *sql;
        W words;
        // Defaults to false so that rows without a call can leave it out. The rows that set it all
        // expect MayChange too, but not the other way round: "begin tran" may change the
        // transaction without calling code.
        bool calls = false;
    } cases[] = {
        // Work that cannot open or end a transaction.
        {"insert into t values (1, N'begin tran')", W::None},
        {"update t set a = 1 where b = 2", W::None},
        {"update top (10) dbo.t with (rowlock) set a = 1", W::None},
        {"UPDATE [db]..[t] SET a = 'set nocount on'", W::None},
        {"merge t using s on t.id = s.id when matched then update set a = s.a;", W::None},
        {"-- commit\nselect [exec], \"set\" /* rollback /* save */ */ from t", W::None},
        {"declare @a int; set @a = 1; select @a", W::None},
        {";with x as (select 1 as a) delete from t", W::None},
        {"create table t (a int)", W::None},
        {"(select 1)", W::None},
        {"", W::None},
        {"-- nothing but a comment", W::None},
        // SET options, alone, leading a batch or after an UPDATE's own SET.
        {"SET ANSI_NULLS ON", W::None},
        {"set nocount on; insert into t values (1)", W::None},
        {"set transaction isolation level serializable", W::None},
        {"update t set a = 1 set xact_abort on", W::None},
        {"grant update on t to u set nocount on", W::None},
        {"declare c cursor for select a from t for update set nocount on", W::None},
        // EXECUTE that runs nothing: a permission, a context switch.
        {"grant execute on dbo.p to u", W::None},
        {"grant select, execute on schema::s to u", W::None},
        {"execute as user = 'u'", W::None},
        {"create procedure p with execute as owner as select 1", W::None},
        // Transaction statements, wherever they stand.
        {"begin tran", W::MayChange},
        {"set nocount on; begin tran; insert into t values (1)", W::MayChange},
        {"insert into t values (1) COMMIT", W::MayChange},
        {"if @@trancount > 0 rollback", W::MayChange},
        {"save tran s1", W::MayChange},
        // A TRY block may hide the failure that ended the transaction.
        {"begin try insert into t values (1) end try begin catch end catch", W::MayChange},
        // Code: a procedure, dynamic SQL, INSERT ... EXEC.
        {"exec dbo.p", W::MayChange, true},
        {"set nocount on exec dbo.p", W::MayChange, true},
        {"insert into t execute dbo.p", W::MayChange, true},
        {"exec ('commit')", W::MayChange, true},
        {"dbo.usp_order 1", W::MayChange, true},
        {"[dbo].[usp_order] 1", W::MayChange, true},
        {"EXEC sp_executesql N'COMMIT'", W::MayChange, true},
        {"sp_executesql N'begin tran'", W::MayChange, true},
        // Implicit transactions switched, however.
        {"SET IMPLICIT_TRANSACTIONS ON", W::MaySwitchImplicit},
        {"set nocount on set implicit_transactions on", W::MaySwitchImplicit},
        {"if @x = 1 set ansi_defaults off", W::MaySwitchImplicit},
    };
    // Both helpers read the same text and are checked side by side, because MayChange alone does
    // not tell whether the batch's own words or code it calls are the cause.
    for (const auto &c : cases) {
        EXPECT_EQ(BatchTransactionWords(QString::fromUtf8(c.sql)), c.words) << c.sql;
        EXPECT_EQ(BatchCallsCode(QString::fromUtf8(c.sql)), c.calls) << c.sql;
    }
}

// An error is the refusal of a batch's first COMMIT where the batch is that
// COMMIT alone, or where it is the server's 3930 at the line of a COMMIT
// standing alone on it; and only where nothing before it calls code can
// nothing of the batch have committed.
TEST(DbSql, AnErrorIsTheCommitsOwnOnlyWhereNothingBeforeItCouldHaveCommitted)
{
    // Number and line are those the server reports with the error. Lines count from 1 within the
    // batch, and 0 means that no line is known.
    struct Case
    {
        const char *sql;
        int number;
        int line;
        bool atCommit;
    };
    const Case cases[] = {
        {"COMMIT TRANSACTION", 1205, 1, true},
        {" commit ; ", 3930, 0, true},
        {"update t set a = 1\r\n  commit tran;", 3930, 2, true},
        {"update t set a = 1\r\n  commit tran;", 1205, 2, false}, // not a refusal of a COMMIT
        {"update t set a = 1\ncommit", 3930, 1, false},           // the update's
        {"update t set a = 1\ncommit", 3930, 0, false},           // no line
        {"update t set a = 1; commit", 3930, 1, false},           // the update's line as well
        {"commit\ninsert into t values (1)", 3930, 1, true},      // before the insert ran
        {"commit; insert into t values (1)", 3930, 1, false},     // the insert after it
        {"exec dbo.p\ncommit", 3930, 2, false},                   // the procedure may have committed
        {"update t set a = 1\ncommit\ncommit", 3930, 3, false},   // the first one went through
        {"-- commit\nupdate t set a = 'commit'\ncommit work", 3930, 3, true},
        {"update t set a = 1", 3930, 1, false},
    };
    // The message adds number and line to the text, since several rows repeat the same SQL and
    // differ in those values alone.
    for (const Case &c : cases)
        EXPECT_EQ(BatchFailedAtItsCommit(QString::fromUtf8(c.sql), c.number, c.line), c.atCommit)
            << c.sql << " " << c.number << " @" << c.line;
}

// The ODBC call escape has room for a return value and plain "?" arguments, so only such calls are
// turned. A named argument, a constant, a second statement or a missing "? =" refuses the whole
// text. OUT and OUTPUT are dropped from the result, and a call without arguments gets no
// parentheses.
TEST(DbSql, ProcedureCallsWithAReturnValueBecomeTheCallEscape)
{
    struct Case
    {
        const char *sql;
        const char *call; // empty: no such call
    } cases[] = {
        {"execute ? = [dbo].[usp]\r\n", "{? = call [dbo].[usp]}"},
        {"execute ? = [dbo].[usp]\r\n?,? output", "{? = call [dbo].[usp](?,?)}"},
        {"exec ?=dbo.p ? OUT , ?;", "{? = call dbo.p(?,?)}"},
        {"execute ? = [my schema].[a]]b.c] ?", "{? = call [my schema].[a]]b.c](?)}"},
        {"execute ? = dbo.名前 ?", "{? = call dbo.名前(?)}"},
        {"execute dbo.p ?", ""},
        {"execute ? = dbo.p @x = ?", ""},
        {"execute ? = dbo.p ?, 5", ""},
        {"execute ? = dbo.p ?; select 1", ""},
        {"select ?", ""},
        {"executes ? = p", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        QString call;
        // An empty expected text stands for a refusal, so its first character tells which return
        // value is due.
        EXPECT_EQ(OdbcProcedureCall(QString::fromUtf8(c.sql), &call), *c.call != 0);
        if (*c.call) {
            EXPECT_EQ(call, QString::fromUtf8(c.call));
        }
    }
}

// A one-row INSERT made into one statement of several rows, as sent where
// parameters cannot be bound as arrays.
TEST(DbSql, OneRowInsertBecomesMultiRowInsert)
{
    // One row for MultiRowInsertText: the INSERT, how many rows the result shall hold, and the
    // server version that picks its form.
    struct Case
    {
        const char *name;
        const char *sql;
        int rows;
        // From 10 on the row list is repeated after VALUES. Below 10 the server does not take
        // several row lists there, so the rows become SELECTs joined by UNION ALL.
        int version;
        // DEFAULT cannot stand in a SELECT, so below 10 its column leaves the list and the server
        // fills it in: [b] goes from ([a], [b], [c]) and "select ?, 'x'" remains. Without a column
        // list, or when no column would be left, the rewrite is refused, which nullptr marks.
        const char *text; // nullptr: no such INSERT
    } cases[] = {
        {"values rows", "insert into [s].[t]([a], [b]) values (?, ?)", 3, 15,
         "insert into [s].[t]([a], [b]) values (?, ?), (?, ?), (?, ?)"},
        {"one row stays one row", "insert into t(a) values (?)", 1, 10, "insert into t(a) values (?)"},
        {"default and expressions kept",
         "insert into t(a, b, c) values (?, default, (case when rand() * 100 > 20 then 'x, y' else null end))", 2, 10,
         "insert into t(a, b, c) values (?, default, (case when rand() * 100 > 20 then 'x, y' else null end)), (?, "
         "default, (case when rand() * 100 > 20 then 'x, y' else null end))"},
        {"hostile names and literals",
         "insert into [s]]values(].[t (x)]([a,b], [values]) values (N'it''s (values)', ?);", 2, 15,
         "insert into [s]]values(].[t (x)]([a,b], [values]) values (N'it''s (values)', ?), (N'it''s (values)', ?)"},
        {"line breaks", "insert into t(a)\r\nvalues\r\n(?)\r\n", 2, 15, "insert into t(a)\r\nvalues (?), (?)"},
        {"below 10: union all", "insert into [s].[t]([a], [b]) values (?, ?)", 3, 9,
         "insert into [s].[t]([a], [b]) select ?, ? union all select ?, ? union all select ?, ?"},
        {"below 10: default leaves the column list", "insert into [s].[t]([a], [b], [c]) values (?, default, 'x')", 2,
         9, "insert into [s].[t]([a], [c]) select ?, 'x' union all select ?, 'x'"},
        {"below 10: default without column list", "insert into t values (?, default)", 2, 9, nullptr},
        {"below 10: only defaults", "insert into t(a) values (default)", 2, 9, nullptr},
        {"several rows already", "insert into t(a) values (?), (?)", 2, 15, nullptr},
        {"another statement after", "insert into t(a) values (?) select 1", 2, 15, nullptr},
        {"insert from a select", "insert into t(a) select ? from u", 2, 15, nullptr},
        {"not an insert", "update t set a = ? where b in (select c from v)", 2, 15, nullptr},
        {"values in a derived table", "insert into t(a) select x from (values (?)) v(x)", 2, 15, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString out;
        const bool ok = MultiRowInsertText(QString::fromUtf8(c.sql), c.rows, c.version, &out);
        // A wrong verdict ends the whole test here, including the row limits checked after the
        // loop. Past this line c.text is not null when ok is true, which the comparison below
        // relies on.
        ASSERT_EQ(ok, c.text != nullptr) << out.toStdString();
        if (ok) {
            EXPECT_EQ(out.toStdString(), c.text);
        }
    }
    // At most 1,000 rows and 2,100 parameters per statement.
    EXPECT_EQ(MultiRowInsertRows(0), 1000);
    // The argument is the number of parameters in one row. 2,100 / 2 would allow 1,050 rows, so
    // the limit of 1,000 rows applies.
    EXPECT_EQ(MultiRowInsertRows(2), 1000);
    // From 3 parameters on the parameter limit is the tighter one: 2,100 / 3 = 700.
    EXPECT_EQ(MultiRowInsertRows(3), 700);
    EXPECT_EQ(MultiRowInsertRows(10), 210);
    EXPECT_EQ(MultiRowInsertRows(2100), 1);
    // 2,100 / 3,000 rounds down to 0, but the result does not fall below one row, so a caller
    // stepping by it still moves on.
    EXPECT_EQ(MultiRowInsertRows(3000), 1);
}

// A separator line belongs to no batch, and each line of a batch gets a CR LF, the last one too.
// "go 5" is no separator here but ordinary text.
TEST(ScriptBatches, SplitAtGoLinesOnly)
{
    const struct
    {
        const char *name;
        QStringList lines;
        QStringList batches;
        QList<int> firstLines;
    } cases[] = {
        {"no go: one batch", {"select 1", "select 2"}, {"select 1\r\nselect 2\r\n"}, {0}},
        {"GO with blanks and tabs splits", {"a", "  GO\t", "b"}, {"a\r\n", "b\r\n"}, {0, 2}},
        {"go with more text is part of the batch", {"a", "go 5", "-- go", "b"}, {"a\r\ngo 5\r\n-- go\r\nb\r\n"}, {0}},
        {"blank batches are skipped", {"go", "", "  ", "Go", "a", "go", "go"}, {"a\r\n"}, {4}},
        {"a batch starts at its blank first line",
         {"use [x]", "go", "", "create trigger t", "go"},
         {"use [x]\r\n", "\r\ncreate trigger t\r\n"},
         {0, 2}},
        {"a script of blanks runs nothing", {"", " "}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitScriptBatches(c.lines), c.batches);
        QList<int> firstLines;
        // SplitScriptBatchesAt has to find the same batches as SplitScriptBatches; here only its
        // starting lines are compared.
        for (const TScriptBatch &b : SplitScriptBatchesAt(c.lines))
            firstLines << b.FirstLine;
        EXPECT_EQ(firstLines, c.firstLines);
    }
}

// A line "go" cuts a script only where nothing is open: names and literals
// may hold line breaks and a line "go" (a name as the catalogue gives it).
TEST(ScriptBatches, GoInsideLiteralsNamesAndComments)
{
    // An open quote hides a "go" only if the quote is closed later in the script. With "select
    // 'a", "go", "select 2" no closing quote follows, so the "go" cuts after all; otherwise one
    // stray quote would swallow the rest of the script. What was properly closed before the stray
    // quote keeps its own "go" lines, as the row with [a go b] shows.
    const struct
    {
        const char *name;
        // The batches join these lines with CR LF, so "\n" here comes back as "\r\n". A CR left at
        // the end of a line is kept as well, which gives "\r\r\n", and "go\r" still separates.
        const char *text; // lines split at "\n"
        QStringList batches;
    } cases[] = {
        {"string literal", "select 'a\ngo\nb'\ngo\nselect 2", {"select 'a\r\ngo\r\nb'\r\n", "select 2\r\n"}},
        {"N literal with a doubled quote", "select N'it''s\nGO\nx'", {"select N'it''s\r\nGO\r\nx'\r\n"}},
        {"a doubled quote closing a line", "select 'a''\ngo\n'", {"select 'a''\r\ngo\r\n'\r\n"}},
        {"bracketed name with ]]", "create table [a]]\ngo\nb] (c int)", {"create table [a]]\r\ngo\r\nb] (c int)\r\n"}},
        {"quoted name with \"\"",
         "create table \"a\"\"\n go \nb\" (c int)",
         {"create table \"a\"\"\r\n go \r\nb\" (c int)\r\n"}},
        {"nested block comment",
         "/* a /* b */\ngo\n*/ select 1\ngo\nselect 2",
         {"/* a /* b */\r\ngo\r\n*/ select 1\r\n", "select 2\r\n"}},
        {"line comment with a quote", "select 1 -- it's\ngo\nselect 2", {"select 1 -- it's\r\n", "select 2\r\n"}},
        {"line comment opening a block comment", "-- /*\ngo\nselect 2", {"-- /*\r\n", "select 2\r\n"}},
        {"comment markers inside a literal",
         "select '/*', '--'\ngo\nselect 2",
         {"select '/*', '--'\r\n", "select 2\r\n"}},
        {"quotes inside a bracketed name",
         "select [it's \"x\"]\ngo\nselect 2",
         {"select [it's \"x\"]\r\n", "select 2\r\n"}},
        {"lines read with their CR",
         "select 'a\r\ngo\r\nb'\r\ngo\r\nselect 2\r",
         {"select 'a\r\r\ngo\r\r\nb'\r\r\n", "select 2\r\r\n"}},
        // A stray quote: the lines after it are cut by the plain rule.
        {"unclosed quote before a real go", "select 'a\ngo\nselect 2", {"select 'a\r\n", "select 2\r\n"}},
        {"unclosed quote after a closed name",
         "select [a\ngo\nb]\ngo\nselect 'x\ngo\nselect 3",
         {"select [a\r\ngo\r\nb]\r\n", "select 'x\r\n", "select 3\r\n"}},
        {"unclosed block comment", "select 1 /* x\ngo\nselect 2", {"select 1 /* x\r\n", "select 2\r\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitScriptBatches(QString::fromUtf8(c.text).split(QLatin1Char('\n'))), c.batches);
    }
    // A line holding a bare LF (a script entry cut at CR LF only).
    EXPECT_EQ(SplitScriptBatches({"create index [x\ngo\nexec sp_who\ngo\ny] on t (a)", "go", "select 2 -- a\n'"}),
              (QStringList{"create index [x\ngo\nexec sp_who\ngo\ny] on t (a)\r\n", "select 2 -- a\n'\r\n"}));
}

TEST(ScriptBatches, SeparatorsByTheRunnersRule)
{
    const QStringList lines = {"select 1", " go", "select 'a", "go", "b'", "GO", "select 2", "go "};
    EXPECT_EQ(ScriptSeparatorLines(lines), (QList<int>{1, 5, 7}));
    // A rule that trims nothing (the DDL log window's).
    const TGoLineRule exact = [](const QString &line) {
        // Ignores case but not blanks, so " go" at 1 and "go " at 7 no longer count and 5 alone
        // remains. Index 3 satisfies this rule and is still left out: the check for open literals
        // applies whichever rule is passed.
        return line.compare(QLatin1String("go"), Qt::CaseInsensitive) == 0;
    };
    EXPECT_EQ(ScriptSeparatorLines(lines, exact), (QList<int>{5}));
    EXPECT_TRUE(ScriptSeparatorLines({}).isEmpty());

    // Blanks, tabs, CR and LF around the word are ignored, but the ideographic space U+3000 is
    // not. QString::trimmed() would remove that one too, so it cannot stand in for this rule.
    const struct
    {
        const char *line;
        bool go;
    } goLines[] = {{"go", true},   {" Go\t\r", true},   {"GO\n", true}, {"go 2", false}, {"go;", false},
                   {"g o", false}, {"\u3000go", false}, {"", false},    {"gogo", false}};
    for (const auto &c : goLines)
        EXPECT_EQ(IsGoLine(QString::fromUtf8(c.line)), c.go) << c.line;
}

// A lone line break inside a name or literal stays in its line, so that the
// lines joined with CR LF give the very same name; between statements any
// line break cuts.
TEST(ScriptBatches, ScriptLinesKeepLoneBreaksOfNames)
{
    // A CR LF cuts even inside a name, since joining the lines with CR LF puts it back unchanged.
    // A lone LF or CR there would come back as CR LF and alter the name, so it stays within its
    // line. Comments do not protect a break. A break at the very end adds no empty line, and an
    // empty text gives no lines at all.
    const struct
    {
        const char *name;
        const char *text;
        QStringList lines;
    } cases[] = {
        {"CR LF, LF and CR between statements", "a\r\nb\nc\rd\r\n", {"a", "b", "c", "d"}},
        {"LF inside a bracketed name", "create view [a\nb]\nas select 1", {"create view [a\nb]", "as select 1"}},
        {"CR LF inside a name cuts", "create view [a\r\nb]\r\ngo", {"create view [a", "b]", "go"}},
        {"LF inside a literal with ''", "select 'it''s\nx'\nselect \"q\r\"", {"select 'it''s\nx'", "select \"q\r\""}},
        {"quotes in comments open nothing",
         "-- it's\nselect 1 /* [\n */\nselect 2",
         {"-- it's", "select 1 /* [", " */", "select 2"}},
        {"an empty line", "a\r\n\r\nb", {"a", "", "b"}},
        {"no text", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitScriptLines(QString::fromUtf8(c.text)), c.lines);
    }
}

// The tokens the source pages and the SQL window read their words from:
// quoted parts are one token each, whatever they hold, and comments none.
TEST(SqlTokens, QuotedPartsAreOneTokenAndCommentsNone)
{
    // Writes tokens as "letter:value" so that a row can be compared as one string. The letter is
    // picked by using the token type as an index into "WNSH#O", so the order of the enumerators
    // matters: a type added or moved in between would shift the letters.
    const auto tokens = [](const QString &text) {
        QStringList out;
        for (const TSqlToken &t : SqlTokens(text))
            out << QStringLiteral("%1:%2").arg(QStringLiteral("WNSH#O").at(t.Type)).arg(t.Value);
        return out.join(QLatin1Char(' '));
    };
    // Values come without their quotes and with doubled closers undone: [a]]b] gives a]b. An N
    // directly before a quote belongs to the literal and vanishes, while a lone N is a word. The
    // sign of -5 is a token of its own, and "12ab" falls apart into the number 12 and the word ab.
    // A part that is never closed runs to the end of the text.
    const struct
    {
        const char *text;
        const char *tokens;
    } cases[] = {
        {"CREATE USER [a]]b]", "W:CREATE W:USER N:a]b"},
        {"create role \"x\"\"y\";", "W:create W:role N:x\"y O:;"},
        {"EXEC sp_addrole 'it''s'", "W:EXEC W:sp_addrole S:it's"},
        {"N'日本' n'x' N", "S:日本 S:x W:N"},
        {"'--x' [/*] \"'\"", "S:--x N:/* N:'"},
        {"a -- START WITH 2\nb /* c /* d */ e */ f", "W:a W:b W:f"},
        {"START WITH -5, 0x1F 12ab", "W:START W:WITH O:- #:5 O:, H:0x1F #:12 W:ab"},
        {"@p #t $x 名前１ f(1)", "W:@p W:#t W:$x W:名前１ W:f O:( #:1 O:)"},
        {"select 'open", "W:select S:open"},
        {"x [open]]", "W:x N:open]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tokens(QString::fromUtf8(c.text)), QString::fromUtf8(c.tokens)) << c.text;
}
