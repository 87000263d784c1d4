/*
 * Checks the SQL texts that the data generator builds and the way its runs send, commit and report
 * rows. The DataGenStatements tests need no connection: they fill a model and compare the text
 * made from it, partly with a golden file. The DataGenRunTest fixture runs against a scripted
 * backend whose rules answer by regular expression, and DataGenRunServer sends the same kind of
 * run through the real driver to a test server. In both, a test loads rules, clears the logs, sets
 * the model and the commit size, calls an Exec method, and then compares the statements sent with
 * the lines the run logged. The lower-name option is global state, so a guard object sets and
 * restores it.
 */
#include "datagen/datagen_run.h"

#include "core/zkoption.h"
#include "datagen/datagenvalues.h"
#include "editors/golden.h"
#include "platform/db/dbconnection.h"
#include "platform/rtl/exceptions.h"
#include "support/scripted/scriptedbackend.h"
#include "support/stop/stopwhenheld.h"
#include "tds/tdsserver.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Builds a column with a rounding step of 1 and a length of 10, so a test names just what matters
// to it. Other members keep their defaults; a sequence then starts at 0, which the expected values
// of the scripted tests rely on.
TColParams Col(const char *name, const char *type, TSetType set)
{
    TColParams r;
    r.ColumnName = QString::fromUtf8(name);
    r.DataType = QString::fromUtf8(type);
    r.SetType = set;
    r.Marume = 1;
    r.Length = 10;
    return r;
}

// Table dbo.T of SalesDB with an ID sequence and a random name; the run logs
// into `log` and never sees ESC.
void SetUpRun(DataGenModel &model, TDataGenRun &run, QStringList &log)
{
    // The model and the run are filled by reference, so tests may change single members afterwards
    // and start the run again.
    model.Database = QStringLiteral("SalesDB");
    model.Schema = QStringLiteral("dbo");
    model.TableName = QStringLiteral("T");
    model.ColParams = {Col("ID", "INT", stSeqNum), Col("NAME", "NVARCHAR", stRandStr)};
    // The callback holds a reference to the caller's list, not a copy; the list has to exist for
    // as long as the run may log.
    run.Log = [&log](const QString &line) { log << line; };
    run.EscapePressed = [] { return false; };
}

// Sets the global lower-name option for one scope. Without the restore in the destructor, the
// value would leak into later tests of the same process and change the names in their SQL.
class LowerNames
{
public:
    // The old value is saved in the initializer list, before the body overwrites the option.
    explicit LowerNames(bool on)
        : m_saved(zkOption.UseLowerName)
    {
        zkOption.UseLowerName = on;
    }
    ~LowerNames() { zkOption.UseLowerName = m_saved; }

private:
    bool m_saved;
};

// A function-local static, so the golden file object is created at the first call and then shared
// by the tests that use it. The texts in it are looked up by the name passed as the first argument
// of Matches.
TGoldenFile &Golden()
{
    static TGoldenFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/datagen/data/run_statements.txt"));
    return golden;
}

TEST(DataGenStatements, InsertAndUpdateTexts)
{
    // Pinned because the option is global and the golden texts depend on it.
    LowerNames off(false);
    DataGenModel m;
    m.Schema = QStringLiteral("dbo");
    m.TableName = QStringLiteral("T");
    // One column of each sort that matters here: a sequence, a random string and a column with no
    // generated value.
    m.ColParams = {Col("ID", "INT", stSeqNum), Col("NAME", "NVARCHAR", stRandStr), Col("KIND", "INT", stNone)};
    EXPECT_TRUE(Golden().Matches(QStringLiteral("insert dbo.T"), DataGenInsertSQL(m)));

    // An XML column between two others takes no place and no parameter.
    m.ColParams = {Col("A", "INT", stSeqNum), Col("X", "XML", stInvalid), Col("B", "INT", stSeqNum)};
    EXPECT_TRUE(Golden().Matches(QStringLiteral("insert xml between"), DataGenInsertSQL(m)));

    // With no column given a value there is no column list to write, a shape of INSERT that needs
    // its own text.
    m.ColParams = {Col("A", "INT", stNone), Col("B", "INT", stNone)};
    EXPECT_TRUE(Golden().Matches(QStringLiteral("insert all default"), DataGenInsertSQL(m)));

    // A fixed value of three lines with NULL 20; a key, an identity and a
    // column left "未指定" stay out of the UPDATE.
    TColParams fixed = Col("F", "NVARCHAR", stVar);
    // The outer blanks and the tab are deliberate input: they show in the golden text what becomes
    // of white space at the ends of a value entered over several lines.
    fixed.Variable = {QStringLiteral("  N'a' +"), QStringLiteral("N'b'"), QStringLiteral(" + N'c'\t")};
    fixed.NullPar = 20;
    m.ColParams = {Col("K", "INT", stSeqNum), Col("ID", "INT", stIdentity), fixed, Col("N", "INT", stNone),
                   Col("R", "INT", stRandNum)};
    // Naming K here is what makes it a key: its set type is the same stSeqNum that would otherwise
    // put it into the SET list.
    m.FPrimary = {QStringLiteral("K")};
    EXPECT_TRUE(Golden().Matches(QStringLiteral("insert fixed null"), DataGenInsertSQL(m)));
    EXPECT_TRUE(Golden().Matches(QStringLiteral("update fixed null"), DataGenUpdateSQL(m)));
    // The second argument replaces the model's table name and is used as given, brackets included.
    // The expected start, "UPDATE dbo.[x] SET ", is exactly 19 characters long, hence left(19).
    EXPECT_EQ(DataGenUpdateSQL(m, QStringLiteral("[x]")).left(19), QStringLiteral("UPDATE dbo.[x] SET "));
}

TEST(DataGenStatements, HostileNamesBracketedWithLowerNamesOn)
{
    // Runs with the option on, so that lower-casing and bracketing are tested together on the same
    // names.
    LowerNames on(true);
    DataGenModel m;
    m.Schema = QStringLiteral("s]1");
    // A quote and a line break inside the name: unless the name is bracketed, the line break would
    // split the statement in the middle of an identifier.
    m.TableName = QStringLiteral("T'\r\nx");
    m.ColParams = {Col("[a]", "INT", stSeqNum), Col("b c", "INT", stRandNum)};
    // The key is given as the plain column name, whose brackets are part of the name itself; it
    // has to equal ColumnName to be found.
    m.FPrimary = {QStringLiteral("[a]")};
    EXPECT_TRUE(Golden().Matches(QStringLiteral("insert hostile lower on"), DataGenInsertSQL(m)));
    EXPECT_TRUE(Golden().Matches(QStringLiteral("update hostile lower on"), DataGenUpdateSQL(m)));
}

TEST(DataGenStatements, AzureCopyScriptAndLongNames)
{
    LowerNames off(false);
    // Two lengths on purpose: a 20-character name and a 31-character one show how the type column
    // of the script lines up after a shorter and a longer name.
    const QString name20 = QStringLiteral("abcdefghijabcdefghij");
    const QString name31 = QStringLiteral("abcdefghijabcdefghijabcdefghijk");
    QList<TDataGenScriptColumn> cols;
    TDataGenScriptColumn c;
    c.Name = name20;
    c.TypeName = QStringLiteral("nvarchar");
    // SQL Server's catalogue gives the length of nvarchar in bytes, so 40 there means 20
    // characters; the -1 of the varbinary column below is its mark for max.
    c.MaxLength = 40;
    c.Nullable = false;
    cols << c;
    // Reset before the next column, or the members not set below would carry over: the decimal
    // column would inherit a length of 40 and be NOT NULL.
    c = {};
    c.Name = name31;
    c.TypeName = QStringLiteral("decimal");
    c.Precision = 10;
    c.Scale = 2;
    c.Default = QStringLiteral("((0))");
    cols << c;
    c = {};
    c.Name = QStringLiteral("ID");
    c.TypeName = QStringLiteral("int");
    c.Nullable = false;
    c.Identity = true;
    c.Seed = 1;
    c.Increment = 1;
    cols << c;
    c = {};
    c.Name = QStringLiteral("V");
    c.TypeName = QStringLiteral("varbinary");
    c.MaxLength = -1;
    cols << c;
    QStringList script;
    // The index columns are pairs of a name and a flag for an included column: ID is the key, the
    // 20-character column is included.
    DataGenCreateTableScript(QStringLiteral("dbo"), QStringLiteral("copy1"), cols,
                             {{QStringLiteral("ID"), false}, {name20, true}}, script);
    EXPECT_TRUE(Golden().Matches(QStringLiteral("azure copy script"), script.join(QStringLiteral("\r\n"))));
    // The type of a 20-character name starts at the 36th character.
    EXPECT_EQ(script.at(2).indexOf(QStringLiteral("nvarchar")), 35);

    // Uncut, the copy's name would have 8 characters of "datagen_", 130 of the table and 10 of the
    // time stamp, 148 in all. SQL Server allows 128 in an identifier, so the name must be
    // shortened.
    const QString table(130, QLatin1Char('t'));
    const QString copy = DataGenCopyName(table, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(copy.size(), 128);
    EXPECT_TRUE(copy.startsWith(QStringLiteral("datagen_ttt")));
    // An hour after noon shows that the stamp uses the 24-hour clock: month 01, day 02, then 13,
    // 04 and 05. The year is not part of it.
    EXPECT_EQ(DataGenCopyName(QStringLiteral("T"), QDateTime(QDate(2026, 1, 2), QTime(13, 4, 5))),
              QStringLiteral("datagen_T0102130405"));
    // Emptied first, because the index statement is searched for in the whole list and the earlier
    // script holds one too.
    script.clear();
    DataGenCreateTableScript(QStringLiteral("dbo"), copy, {cols.at(2)}, {{QStringLiteral("ID"), false}}, script);
    // value(0) gives an empty string when the filter finds nothing, so a lacking index fails the
    // check below instead of reading past the end of the list.
    const QString index = script.filter(QStringLiteral("CREATE CLUSTERED INDEX")).value(0);
    // The table name already fills 128 characters, so with "IX_" in front it has 131 and the index
    // name is cut back to 128, while the table name after ON stays whole.
    EXPECT_TRUE(index.startsWith(QStringLiteral("CREATE CLUSTERED INDEX ") + (QStringLiteral("IX_") + copy).left(128)
                                 + QStringLiteral(" ON dbo.") + copy + QStringLiteral("(ID)")))
        << index.toStdString();
    // object_id() gets the quoted parts.
    EXPECT_TRUE(DataGenScriptIndexSQL(QStringLiteral("s'1"), QStringLiteral("t]"))
                    .contains(QStringLiteral("object_id(N'[s''1].[t]]]') order by c.column_id")));
}

// Runs on a scripted connection with an open transaction.
class DataGenRunTest : public ::testing::Test
{
protected:
    // The connection is opened on the scripted backend first, then the rules are loaded, and the
    // log is cleared last, so that a test sees just the statements of its own run.
    void SetUp() override
    {
        // Shared between the fixture and the backend: the backend answers from it and the fixture
        // reads its log.
        script = std::make_shared<TScript>();
        auto backend = std::make_unique<TScriptedBackend>(script);
        // The raw pointer has to be taken before the move, since the connection owns the backend
        // from then on. It is used to switch array binding off and is valid while the connection
        // keeps the backend.
        scripted = backend.get();
        con.SetBackend(std::move(backend));
        con.Open();
        // Answers used by several tests. Where more than one rule fits a statement, the first one
        // in the text counts, and a text loaded later is searched ahead of this one, so a test can
        // override an answer, as the multi-row test does for dbo.Bad.
        rules(R"(
rule regex: ^use \[SalesDB\]\s*$
  rowcount: 0
rule regex: ^insert into dbo\.(T|datagen_T\d+)\(
  rowcount: 1
rule regex: ^insert into dbo\.Bad\(
  error: 547, 0, 16, 1, The INSERT statement conflicted.
rule regex: ^insert into dbo\.Slow\(
  delay: 30000
rule regex: SELECT \* FROM m\.dbo\.P$
  result: PID int
  row: 1
  row: 2
  row: 3
rule regex: ^SELECT K1,K2,K3 FROM dbo\.U$
  result: K1 nvarchar(10), K2 datetime, K3 varbinary(4)
  row: N'日本', '2024-01-02T03:04:05.997', 0x00FF10
rule regex: ^UPDATE dbo\.(U|datagen_U\d+) SET
  rowcount: 1
rule regex: select top 1000 \* into dbo\.\[?datagen_U
  rowcount: 0
rule regex: ^select K1,K2,K3 from dbo\.\[?datagen_U\w+\]?$
  result: K1 nvarchar(10), K2 datetime, K3 varbinary(4)
  row: N'a', '2024-01-02T03:04:05.997', 0x01
  row: N'b', '2024-01-02T03:04:05.997', 0x02
rule regex: drop table dbo\.
  rowcount: 0
rule regex: truncate table dbo\.
  rowcount: 0
)");
        // Drops what was logged while the connection opened, so the counts of statements start at
        // zero.
        script->ClearLog();
        SetUpRun(model, run, log);
    }
    // A failed ASSERT leaves just this helper, not the test that called it; the test goes on with
    // the rules it had, marked as failed.
    void rules(const char *text)
    {
        QString error;
        ASSERT_TRUE(script->LoadText(QString::fromUtf8(text), QStringLiteral("inline"), &error)) << error.toStdString();
    }
    // Picks the log entries of one kind in the order sent. An array of rows is logged as one Array
    // entry and also as one Rpc entry per row, so six rows in one array give one and six.
    QList<TScriptEntry> entries(TScriptEntry::Kind kind) const
    {
        QList<TScriptEntry> list;
        for (const TScriptEntry &e : script->Log())
            if (e.kind == kind)
                list << e;
        return list;
    }
    // The params of an Array entry read "rows=N", which makes the list a picture of how the rows
    // were cut into batches.
    QStringList arrays() const
    {
        QStringList list;
        for (const TScriptEntry &e : entries(TScriptEntry::Array))
            list << e.params;
        return list;
    }
    // The run logs such a line at a commit; the leading blank of the filter matches the one
    // between the number and the text.
    QStringList countLines() const { return log.filter(QStringLiteral(" 件のデータを確定")); }
    // Counted from the statements sent, not from what the run reports, so that the two can be
    // checked against each other.
    int commits() const { return int(script->Statements().filter(QStringLiteral("COMMIT TRANSACTION")).size()); }
    int begins() const { return int(script->Statements().filter(QStringLiteral("BEGIN TRANSACTION")).size()); }

    // Declared first and therefore destroyed last: the option stays off until the run and the
    // connection are gone.
    LowerNames names{false};
    std::shared_ptr<TScript> script;
    TScriptedBackend *scripted = nullptr;
    TFDConnection con;
    DataGenModel model;
    TDataGenRandom random{7};
    // Takes the model by reference and the connection by pointer, so these must be declared above
    // it. It reads the model when an Exec method is called, which is why tests may change it
    // between runs.
    TDataGenRun run{model, &con, random};
    QStringList log;
};

// Runs the plain insert with two commit sizes on the same run object and compares the arrays sent,
// the logged counts and the transactions.
TEST_F(DataGenRunTest, NormalRunBatchesAndCommits)
{
    // With a commit size of 500, 1200 rows go as 500, 500 and 200, and the logged counts are
    // running totals: 500, 1000, 1200. A size of 0 means one commit at the end: three rows go as
    // three arrays of one row and a single line tells "3".
    struct Case
    {
        int commit, rows;
        QStringList arrays;
        QStringList counts;
        int commits;
    } cases[] = {
        {500, 1200, {"rows=500", "rows=500", "rows=200"}, {"500 ", "1000 ", "1200 "}, 3},
        {0, 3, {"rows=1", "rows=1", "rows=1"}, {"3 "}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.commit);
        // Both logs are emptied because the script and the run are reused from case to case.
        script->ClearLog();
        log.clear();
        run.Commit = c.commit;
        model.Count = QString::number(c.rows);
        run.ExecNormal();
        EXPECT_EQ(arrays(), c.arrays);
        const QStringList counts = countLines();
        // Must be fatal, since the loop below reads both lists by the same index.
        ASSERT_EQ(counts.size(), c.counts.size()) << log.join(QLatin1Char('|')).toStdString();
        for (int i = 0; i < counts.size(); ++i) {
            // The expected number ends in a blank, so it joins up with the text to the full start
            // of the line. The elapsed time after it varies and is left out of the comparison.
            EXPECT_TRUE(counts.at(i).startsWith(c.counts.at(i) + QStringLiteral("件のデータを確定 (実行時間：")))
                << counts.at(i).toStdString();
        }
        EXPECT_EQ(commits(), c.commits);
        // Each committed part ran in a transaction of the run's own, begun
        // ahead of its first statement, which never outlives the run.
        EXPECT_EQ(begins(), c.commits);
        EXPECT_FALSE(con.InTransaction());
        EXPECT_EQ(log.first(), QStringLiteral("SQL 文の生成中..."));
        EXPECT_EQ(log.last(), QStringLiteral("データ作成処理が終了しました。"));
        // The commit lands between the arrays, never after every row.
        const QStringList sent = script->Statements();
        // The scripted log holds one statement per row even when rows travel as an array, so the
        // number found is the row count, not the number of arrays.
        EXPECT_EQ(sent.filter(QStringLiteral("insert into dbo.T(ID, NAME) values (@P1, @P2)")).size(), c.rows);
    }
}

// Without array binding each batch goes as multi-row INSERTs within the
// limits of one statement; the commits and their counts stay per batch, and
// a failing statement fails its whole batch, the statements before it too.
TEST_F(DataGenRunTest, FallbackSplitsBatchesIntoMultiRowInserts)
{
    // The first rule fits a statement of exactly 200 rows: 199 groups followed by a comma and a
    // last one. Of the 1000 and 200 rows sent to dbo.Bad, the first statement thus passes by the
    // second rule and the second one fails. Both rules take the place of the fixture's error for
    // dbo.Bad.
    rules(R"(
rule regex: ^insert into dbo\.Bad\(ID, NAME\) values (\(@P\d+, @P\d+\), ){199}\(@P\d+, @P\d+\)$
  error: 2627, 1, 14, 1, Violation of PRIMARY KEY constraint 'PK_Bad'.
rule regex: ^insert into dbo\.Bad\(
  rowcount: 1000
)");
    // Two limits of SQL Server set the sizes: 1000 rows in one VALUES list and 2100 parameters in
    // one statement. Two columns would allow 1050 rows, so 1000 applies; three allow 700; ten
    // allow 210, so a batch of 500 goes as 210, 210 and 80. Each batch is split anew, hence the 80
    // before the next 210.
    struct Case
    {
        const char *table;
        int version, columns, commit;
        QList<int> statementRows;
        QStringList counts;
        int commits;
        bool error;
    } cases[] = {
        {"T", 15, 2, 1200, {1000, 200}, {"1200 "}, 1, false},
        {"T", 15, 3, 1200, {700, 500}, {"1200 "}, 1, false},
        {"T", 15, 2, 500, {500, 500, 200}, {"500 ", "1000 ", "1200 "}, 3, false},
        {"T", 15, 10, 500, {210, 210, 80, 210, 210, 80, 200}, {"500 ", "1000 ", "1200 "}, 3, false},
        {"T", 9, 2, 1200, {1000, 200}, {"1200 "}, 1, false},
        {"Bad", 15, 2, 1200, {1000, 200}, {}, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 v%2 %3 columns commit %4")
                         .arg(c.table)
                         .arg(c.version)
                         .arg(c.columns)
                         .arg(c.commit)
                         .toStdString());
        // Makes the backend refuse array binding and report the given server version; the 0 at the
        // end of the test switches this off again.
        scripted->SetArrayFallback(c.version);
        script->ClearLog();
        log.clear();
        model.TableName = QString::fromUtf8(c.table);
        // Rebuilt for each case, because the loop below appends to it.
        model.ColParams = {Col("ID", "INT", stSeqNum), Col("NAME", "NVARCHAR", stRandStr)};
        // Starts at 2 as ID and NAME are there already: a case of ten columns gets C2 to C9.
        for (int k = 2; k < c.columns; ++k)
            model.ColParams.push_back(Col(QStringLiteral("C%1").arg(k).toUtf8().constData(), "INT", stSeqNum));
        model.Count = QStringLiteral("1200");
        run.Commit = c.commit;
        run.ExecNormal();
        // Holds the number of rows in each INSERT, in the order sent.
        QList<int> statementRows;
        for (const QString &s : script->Statements()) {
            // Leaves out the statements around the inserts, such as the ones that begin and commit
            // the transaction.
            if (!s.startsWith(QStringLiteral("insert into dbo.")))
                continue;
            // Counts separators and adds one: "), (" stands between the groups of a VALUES list, "
            // union all " between the SELECTs of the older form. A statement has one of the two,
            // so the other count is 0.
            statementRows << int(s.count(QStringLiteral("), (")) + s.count(QStringLiteral(" union all ")) + 1);
            // VALUES lists of several rows came with version 10 (SQL Server 2008); for version 9
            // the rows must be written as SELECTs joined by UNION ALL.
            EXPECT_EQ(s.contains(QStringLiteral(" select @P1, @P2")), c.version < 10) << s.left(80).toStdString();
        }
        EXPECT_EQ(statementRows, c.statementRows);
        const QStringList counts = countLines();
        ASSERT_EQ(counts.size(), c.counts.size()) << log.join(QLatin1Char('|')).toStdString();
        for (int i = 0; i < counts.size(); ++i)
            EXPECT_TRUE(counts.at(i).startsWith(c.counts.at(i))) << counts.at(i).toStdString();
        EXPECT_EQ(commits(), c.commits);
        // In the failing case no batch is counted or committed although the first 1000 rows were
        // accepted, because both statements belong to one batch of 1200.
        EXPECT_EQ(!log.filter(QStringLiteral("PK_Bad")).isEmpty(), c.error);
    }
    scripted->SetArrayFallback(0);
}

// A refused row fails its batch: the run stops there, rolls back what was
// not committed, and says so in the log and in a dialog with the server's
// message; batches committed before stay.
TEST_F(DataGenRunTest, AFailingStatementStopsTheRunRolledBackAndTold)
{
    // The insert rule looks at the first parameter, the ID, and refuses 2 and 4. In the update
    // rule @P2 is the key, since @P1 is the new NAME, so the row with ID 2 is refused.
    rules(R"(
rule regex: ^insert into dbo\.Stop\(
  params: ^@P1 = N'(2|4)',
  error: 2628, 1, 16, 1, String or binary data would be truncated in table 'SalesDB.dbo.Stop', column 'NAME'.
rule regex: ^insert into dbo\.Stop\(
  rowcount: 1
rule regex: ^SELECT ID FROM dbo\.W$
  result: ID int
  row: 1
  row: 2
  row: 3
rule regex: ^UPDATE dbo\.W SET
  params: @P2 = 2$
  error: 547, 0, 16, 1, The UPDATE statement conflicted with the CHECK constraint "CK_W".
rule regex: ^UPDATE dbo\.W SET
  rowcount: 1
)");
    // IDs start at 0. With five rows and a commit size of 2, IDs 0 and 1 are committed and the
    // batch of 2 and 3 fails, so two rows stay. With size 0, rows 0, 1 and 2 go one by one and the
    // third fails before any commit, so none stays. The update commits after each row and keeps
    // the first.
    struct Case
    {
        const char *name;
        const char *table;
        TDataGenKind kind;
        int count, commit;
        QStringList arrays;
        int committed, commits;
        const char *message;
    } cases[] = {
        {"the first batch", "Bad", dgkNormal, 5, 2, {"rows=2"}, 0, 0, "The INSERT statement conflicted."},
        {"the second batch", "Stop", dgkNormal, 5, 2, {"rows=2", "rows=2"}, 2, 1, "String or binary data"},
        {"the last part", "Stop", dgkNormal, 3, 0, {"rows=1", "rows=1", "rows=1"}, 0, 0, "String or binary data"},
        {"an update row", "W", dgkUpdate, 0, 1, {}, 1, 1, "CK_W"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Lets each case begin inside a transaction, as the case before ended with a rollback. It
        // comes ahead of ClearLog, so this start is not among the statements checked.
        if (!con.InTransaction())
            con.StartTransaction();
        script->ClearLog();
        log.clear();
        model.TableName = QString::fromUtf8(c.table);
        model.Kind = c.kind;
        model.Count = QString::number(c.count);
        // An update finds its rows by the key columns; the insert cases clear the list that an
        // update case would leave behind.
        model.FPrimary = c.kind == dgkUpdate ? QStringList{QStringLiteral("ID")} : QStringList();
        run.Commit = c.commit;
        QStringList shown;
        // Set anew in each round: the callback refers to the list of this round, which is gone
        // when the round ends.
        run.ShowMessage = [&](const QString &text, bool error) {
            EXPECT_TRUE(error);
            shown << text;
        };
        c.kind == dgkUpdate ? run.ExecUpdate() : run.ExecNormal();
        EXPECT_TRUE(run.Failed());
        // The total covers committed rows, not rows sent: in the second case four rows went out
        // and the total is 2.
        EXPECT_EQ(run.Total(), c.committed);
        EXPECT_EQ(arrays(), c.arrays);
        EXPECT_EQ(commits(), c.commits);
        EXPECT_EQ(script->Statements().filter(QStringLiteral("ROLLBACK TRANSACTION")).size(), 1);
        // The server's lines in the log, the end says it failed and what
        // stays; never the plain end of a run.
        EXPECT_EQ(log.filter(QString::fromUtf8(c.message)).size(), 1) << log.join(QLatin1Char('|')).toStdString();
        // The log and the dialog word the insert differently, 作成 in the log and 生成 in the dialog,
        // while an update is 更新 in both. That is why the word is chosen again below.
        const QString work = c.kind == dgkUpdate ? QStringLiteral("更新") : QStringLiteral("作成");
        EXPECT_EQ(log.last(), QStringLiteral("エラーのため、データ%1処理を中止しました。（確定したデータ：%2 件）")
                                  .arg(work)
                                  .arg(c.committed));
        EXPECT_TRUE(log.filter(QStringLiteral("処理が終了しました。")).isEmpty());
        // Exactly one dialog per failed run; the ASSERT also guards the first() calls that follow.
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown.first().startsWith(
            QStringLiteral(
                "データ%1中にエラーが発生したため、処理を中止しました。\r\n確定したデータは %2 件です。\r\n\r\n")
                .arg(c.kind == dgkUpdate ? QStringLiteral("更新") : QStringLiteral("生成"))
                .arg(c.committed)))
            << shown.first().toStdString();
        EXPECT_TRUE(shown.first().contains(QString::fromUtf8(c.message)));
    }
}

// Stops a run in two ways, by the key between statements and by a cancel while a statement is
// being executed. Both must end with the log lines of an interruption and without an error dialog.
TEST_F(DataGenRunTest, EscapeRollsBackAndCancelledBatchEndsAsEscape)
{
    model.Count = QStringLiteral("10");
    run.Commit = 3;
    int polls = 0;
    // Answers yes once, at the fifth poll, so the run has to stop at the first yes. By then the
    // first batch of three is committed and the second is not full, hence not sent.
    run.EscapePressed = [&] { return ++polls == 5; };
    run.ExecNormal();
    EXPECT_EQ(arrays(), QStringList{"rows=3"});
    // Nothing was sent since the commit: no transaction to roll back.
    const QStringList sent = script->Statements().filter(QRegularExpression(QStringLiteral("^(?!select @@TRANCOUNT)")));
    // The filter leaves out the queries of @@TRANCOUNT, which change nothing, so the last
    // statement left shows whether anything followed the commit.
    EXPECT_EQ(sent.constLast(), QStringLiteral("COMMIT TRANSACTION"));
    EXPECT_FALSE(con.InTransaction());
    // The notice of the interruption stands between two empty lines, ahead of the normal closing
    // line; an interrupted run is not reported as failed.
    EXPECT_EQ(log.mid(log.size() - 4), (QStringList{QString(), QStringLiteral("処理を中断しました。"), QString(),
                                                    QStringLiteral("データ作成処理が終了しました。")}));

    // ESC during the statement: the same end, never the error's.
    con.StartTransaction();
    script->ClearLog();
    log.clear();
    model.TableName = QStringLiteral("Slow");
    model.Count = QStringLiteral("2");
    // The key is out of play here, so that the end can come from the cancelled statement alone.
    run.EscapePressed = [] { return false; };
    bool shown = false;
    run.ShowMessage = [&](const QString &, bool) { shown = true; };
    // Waits for the INSERT that the script holds for its delay and then aborts the job. It has to
    // exist before ExecNormal is called, as that call blocks until the statement ends. An empty
    // string from the step means that it worked.
    TStopWhenHeld stop(HeldOn(script), QStringLiteral("insert into dbo.Slow("), {QStringLiteral("the cancel"), [this] {
                                                                                     con.AbortJob();
                                                                                     return QString();
                                                                                 }});
    run.ExecNormal();
    // Checked first: had the statement not been held, or the cancel failed, the results below
    // would say nothing about a cancel.
    EXPECT_EQ(stop.Failure(), "");
    EXPECT_FALSE(shown);
    EXPECT_FALSE(run.Failed());
    EXPECT_TRUE(log.contains(QStringLiteral("処理を中断しました。")));
    // Unlike the first half, a statement had been sent since the last commit, so there is a
    // transaction to roll back.
    EXPECT_EQ(script->Statements().filter(QStringLiteral("ROLLBACK TRANSACTION")).size(), 1);
}

// A run driven by a parent table: for each parent row it makes a number of child rows between
// CountFrom and CountTo, and the sequence starts over at each parent.
TEST_F(DataGenRunTest, ParentRunMakesFromToRowsWithSequencesPerParent)
{
    model.MasterDatabase = QStringLiteral("m");
    model.MasterSchema = QStringLiteral("dbo");
    model.MasterTable = QStringLiteral("P");
    model.MasterColumns = {QStringLiteral("PID")};
    model.Kind = dgkMaster;
    // A stMaster column takes its value from the parent row; LinkColumn names the parent's column
    // to copy.
    TColParams parent = Col("PID", "INT", stMaster);
    parent.LinkColumn = QStringLiteral("PID");
    model.ColParams = {parent, Col("SEQ", "INT", stSeqNum)};
    // Equal limits fix the otherwise variable number of children at 2, so the script's three
    // parents give six rows.
    model.CountFrom = QStringLiteral("2");
    model.CountTo = QStringLiteral("2");
    run.Commit = 500;
    run.ExecMaster();
    const QList<TScriptEntry> rows = entries(TScriptEntry::Rpc);
    ASSERT_EQ(rows.size(), 6);
    for (int i = 0; i < 6; ++i) {
        // The sequence goes 0, 1 within a parent and PID stays for two rows. For i = 3 that is SEQ
        // 1 and PID 2, the second child of the second parent.
        EXPECT_TRUE(rows.at(i).params.contains(QStringLiteral("@P2 nvarchar(4000) = N'%1'").arg(i % 2)))
            << rows.at(i).params.toStdString();
        EXPECT_TRUE(rows.at(i).params.contains(QStringLiteral("@P1 nvarchar(4000) = N'%1'").arg(i / 2 + 1)))
            << rows.at(i).params.toStdString();
    }
    // Batches run across parents: with a commit size of 500, all six rows fit in one array.
    EXPECT_EQ(arrays(), QStringList{"rows=6"});
    EXPECT_EQ(countLines().size(), 1);
}

// Where the count is known only at run time, a 連番 value that outgrows its
// column stops the run before it is sent, with the input check's message:
// nothing of the parent run's unsent rows goes, the update run's earlier
// rows are rolled back, and the test run drops its copy.
TEST_F(DataGenRunTest, ASequenceThatOutgrowsItsColumnStopsTheRunBeforeItIsSent)
{
    QStringList shown;
    run.ShowMessage = [&](const QString &text, bool) { shown << text; };
    run.Commit = 500;
    // Three characters starting at 998 leave room for 998 and 999. The third value, 1000, needs
    // four and must be refused.
    TColParams code = Col("CODE", "CHAR", stSeqNum);
    code.Length = 3;
    code.NumFrom = 998;
    const QString refusal = QStringLiteral("終了値の値が大きすぎます。\r\n列 CODE の値: 1000");

    model.MasterDatabase = QStringLiteral("m");
    model.MasterSchema = QStringLiteral("dbo");
    model.MasterTable = QStringLiteral("P");
    model.MasterColumns = {QStringLiteral("PID")};
    model.Kind = dgkMaster;
    TColParams parent = Col("PID", "INT", stMaster);
    parent.LinkColumn = QStringLiteral("PID");
    model.ColParams = {parent, code};
    // Two children per parent use just 998 and 999, and the restart at each parent keeps all six
    // rows within the column. This run must pass, which shows that the check goes by the value
    // reached and not by the total of rows.
    model.CountFrom = model.CountTo = QStringLiteral("2");
    run.ExecMaster();
    EXPECT_FALSE(run.Failed());
    EXPECT_EQ(entries(TScriptEntry::Rpc).size(), 6);

    script->ClearLog();
    // With three children the first parent already reaches 1000. Its two good rows are still
    // waiting for a full batch of 500, so nothing has been sent when the run stops.
    model.CountFrom = model.CountTo = QStringLiteral("3");
    run.ExecMaster();
    EXPECT_TRUE(run.Failed());
    EXPECT_TRUE(entries(TScriptEntry::Rpc).isEmpty());
    EXPECT_TRUE(arrays().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("列 CODE の値: 1000"))) << log.join('\n').toStdString();
    ASSERT_EQ(shown.size(), 1);
    // The dialog puts the general text of a failed run ahead of the refusal, so just the end is
    // compared.
    EXPECT_TRUE(shown.first().endsWith(refusal)) << shown.first().toStdString();

    script->ClearLog();
    shown.clear();
    // A fixed clock gives the copy a name known in advance, datagen_T0102030405.
    run.Now = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); };
    // A test run reports the refusal itself, here without the general text in front, and then
    // leaves by EAbort instead of returning false.
    EXPECT_THROW(run.ExecTest(1000), EAbort);
    EXPECT_EQ(shown, QStringList{refusal});
    QStringList sent = script->Statements();
    EXPECT_TRUE(sent.filter(QStringLiteral("insert into")).isEmpty()) << sent.join('\n').toStdString();
    EXPECT_EQ(sent.filter(QStringLiteral("drop table dbo.datagen_T0102030405")).size(), 1);

    rules(R"(
rule regex: ^SELECT ID FROM dbo\.V$
  result: ID int
  row: 1
  row: 2
  row: 3
rule regex: ^UPDATE dbo\.V SET
  rowcount: 1
)");
    script->ClearLog();
    shown.clear();
    model.TableName = QStringLiteral("V");
    model.Kind = dgkUpdate;
    // ID serves as the key alone; the sequence for CODE is what the UPDATE writes.
    model.ColParams = {Col("ID", "INT", stNone), code};
    model.FPrimary = {QStringLiteral("ID")};
    run.ExecUpdate();
    EXPECT_TRUE(run.Failed());
    sent = script->Statements();
    // Rows 1 and 2 get 998 and 999 and are sent at once, unlike the rows of an insert batch. The
    // third value stops the run, and with a commit size of 500 neither row has been committed, so
    // one rollback removes both.
    EXPECT_EQ(sent.filter(QStringLiteral("UPDATE dbo.V SET")).size(), 2);
    EXPECT_EQ(sent.filter(QStringLiteral("ROLLBACK TRANSACTION")).size(), 1) << sent.join('\n').toStdString();
    EXPECT_EQ(log.last(), QStringLiteral("エラーのため、データ更新処理を中止しました。（確定したデータ：0 件）"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().endsWith(refusal)) << shown.first().toStdString();
}

// The key values read from the table must go back unchanged in the WHERE clause, or the UPDATE
// would miss its row.
TEST_F(DataGenRunTest, UpdateBindsKeysLosslessly)
{
    model.TableName = QStringLiteral("U");
    model.Kind = dgkUpdate;
    // All four columns have a sequence set, but the three named as keys are left out of SET, so V
    // alone is written.
    model.ColParams = {Col("K1", "NVARCHAR", stSeqNum), Col("K2", "DATETIME", stSeqNum),
                       Col("K3", "VARBINARY", stSeqNum), Col("V", "INT", stSeqNum)};
    model.FPrimary = {QStringLiteral("K1"), QStringLiteral("K2"), QStringLiteral("K3")};
    run.ExecUpdate();
    const QList<TScriptEntry> rows = entries(TScriptEntry::Rpc);
    ASSERT_EQ(rows.size(), 1) << script->LogLines().join(QLatin1Char('\n')).toStdString();
    // The parameters are numbered in the order of the text: the new value first, then the keys in
    // the order of FPrimary.
    EXPECT_EQ(rows.first().text,
              QStringLiteral("UPDATE dbo.U SET V = @P1\r\nWHERE K1 = @P2 AND K2 = @P3 AND K3 = @P4"));
    // Each type has its own way to lose data: the Japanese text needs a Unicode parameter, the
    // datetime its milliseconds (.997), and the varbinary has to go as bytes, including its
    // leading 00.
    const QString p = rows.first().params;
    EXPECT_TRUE(p.contains(QStringLiteral("@P2 nvarchar(4000) = N'日本'"))) << p.toStdString();
    EXPECT_TRUE(p.contains(QStringLiteral("@P3 nvarchar(4000) = N'2024-01-02T03:04:05.997'"))) << p.toStdString();
    EXPECT_TRUE(p.contains(QStringLiteral("@P4 varbinary(8000) = 0x00FF10"))) << p.toStdString();
    EXPECT_EQ(countLines().size(), 1);
    EXPECT_EQ(log.last(), QStringLiteral("データ更新処理が終了しました。"));
}

// A test run works on a copy of the table, shows it and drops it; the argument caps the number of
// rows it makes.
TEST_F(DataGenRunTest, TestRunInsertsAtMostRRowsAndDropsTheCopy)
{
    run.Now = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); };
    QString shown;
    run.ShowCopy = [&](const QString &sql) { shown = sql; };
    run.Commit = 500;
    // One count below the limit of 1000 and one above: 50 rows stay 50, while 5000 are cut to
    // 1000.
    for (const auto &[count, inserted] : {std::pair{50, 50}, std::pair{5000, 1000}}) {
        SCOPED_TRACE(count);
        script->ClearLog();
        // The run's own transactions never outlive it; with AutoTran the
        // session's begins ahead of the next statement.
        con.SetAutoTran(count == 50);
        // The automatic transaction is on for the first count alone, so the loop covers both modes
        // of the session.
        model.Count = QString::number(count);
        EXPECT_TRUE(run.ExecTest(1000));
        EXPECT_EQ(run.Total(), inserted);
        const QStringList sent = script->Statements();
        EXPECT_EQ(sent.filter(QRegularExpression(QStringLiteral("^insert into dbo\\.datagen_T0102030405\\("))).size(),
                  inserted);
        EXPECT_EQ(sent.filter(QStringLiteral("select * into dbo.datagen_T0102030405 from dbo.T")).size(), 1);
        EXPECT_EQ(sent.filter(QStringLiteral("drop table dbo.datagen_T0102030405")).size(), 1);
        // The text handed to ShowCopy selects the database first, so it can be run by itself.
        EXPECT_EQ(shown, QStringLiteral("use [SalesDB]\r\nselect * from dbo.datagen_T0102030405"));
        EXPECT_FALSE(con.InTransaction());
        // No transaction is open in either mode, but with AutoTran the next statement would begin
        // one.
        EXPECT_EQ(con.BeginsTransaction(), count == 50);
    }
}

// The test of an update fills the copy with existing rows and updates them there. The second half
// stops the run by the key and checks that the copy is dropped all the same.
TEST_F(DataGenRunTest, UpdateTestCopiesTopRowsAndEscapeStillDrops)
{
    model.TableName = QStringLiteral("U");
    model.Kind = dgkUpdate;
    model.ColParams = {Col("K1", "NVARCHAR", stSeqNum), Col("K2", "DATETIME", stSeqNum),
                       Col("K3", "VARBINARY", stSeqNum), Col("V", "INT", stSeqNum)};
    model.FPrimary = {QStringLiteral("K1"), QStringLiteral("K2"), QStringLiteral("K3")};
    run.Now = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); };
    bool shownCopy = false;
    run.ShowCopy = [&](const QString &) { shownCopy = true; };
    EXPECT_TRUE(run.ExecTest(1000));
    EXPECT_TRUE(shownCopy);
    QStringList sent = script->Statements();
    // No truncate and no second insert: an identity table would fail them.
    EXPECT_TRUE(sent.filter(QStringLiteral("truncate")).isEmpty());
    // The script's copy returns two keys, hence two updates. The test run writes where and and in
    // lower case, unlike the real update run, so the case matters in this filter.
    EXPECT_EQ(sent.filter(QStringLiteral("UPDATE dbo.datagen_U0102030405 SET V = @P1\r\nwhere K1 = @P2 and")).size(),
              2);

    script->ClearLog();
    shownCopy = false;
    // Says yes from the first poll on: the copy has been made, no row has been updated.
    run.EscapePressed = [] { return true; };
    EXPECT_THROW(run.ExecTest(1000), EAbort);
    // A stopped test run has nothing to show, so the copy must not be opened.
    EXPECT_FALSE(shownCopy);
    sent = script->Statements();
    EXPECT_EQ(sent.filter(QStringLiteral("drop table dbo.datagen_U0102030405")).size(), 1);
    EXPECT_TRUE(sent.filter(QStringLiteral("UPDATE")).isEmpty());
}

// On Azure the copy is not made by SELECT INTO but from a script built out of the catalogue's
// columns and index columns, one batch for the table and one for the index.
TEST_F(DataGenRunTest, AzureTestRunMakesTheCopyFromItsScriptBatchByBatch)
{
    // The default is stored as (N'x'); its quotes are doubled here because the value stands in a
    // literal of the rule text.
    rules(R"(
rule regex: ^select a\.name, type_name
  result: name nvarchar(128), type nvarchar(128), max_length smallint, precision tinyint, scale tinyint, is_nullable bit, is_identity bit, seed numeric(38,0), inc numeric(38,0), definition nvarchar(4000)
  row: N'ID', N'int', 4, 10, 0, 0, 1, 1, 1, NULL
  row: N'NAME', N'nvarchar', 40, 0, 0, 1, 0, NULL, NULL, N'(N''x'')'
rule regex: ^select c\.name, b\.is_included_column
  result: name nvarchar(128), inc bit
  row: N'ID', 0
rule regex: (?i)^create 
  rowcount: 0
)");
    model.IsAzure = true;
    model.Count = QStringLiteral("5");
    run.Now = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); };
    EXPECT_TRUE(run.ExecTest(1000));
    // With the m flag, ^ also fits after a line break, so a CREATE that follows another line in
    // its batch is found too.
    const QStringList created = script->Statements().filter(QRegularExpression(QStringLiteral("(?im)^create ")));
    ASSERT_EQ(created.size(), 2) << script->Statements().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(created.at(0).contains(QStringLiteral("datagen_T0102030405"))) << created.at(0).toStdString();
    EXPECT_TRUE(created.at(0).contains(QStringLiteral("(N'x')"))) << created.at(0).toStdString();
    // The clustered index is a batch of its own, after the table; the CREATE TABLE must not
    // already declare one.
    EXPECT_FALSE(created.at(0).contains(QStringLiteral("CLUSTERED"), Qt::CaseInsensitive));
    EXPECT_TRUE(created.at(1).contains(QStringLiteral("CLUSTERED"), Qt::CaseInsensitive))
        << created.at(1).toStdString();
    // GO is a separator for client tools and not a statement, so a batch that reaches the server
    // must not contain such a line.
    for (const QString &batch : created)
        EXPECT_FALSE(batch.contains(QRegularExpression(QStringLiteral("(?im)^\\s*go\\s*$"))));
    EXPECT_EQ(run.Total(), 5);
    EXPECT_EQ(script->Statements().filter(QStringLiteral("drop table dbo.datagen_T0102030405")).size(), 1);
}

// On Azure the update test's copy is made empty from its script: the rows
// come over with their identity values, the columns named inside
// IDENTITY_INSERT, and a rowversion column left to the server. When that
// batch ends before its OFF (an error that ends the batch, a stop), the OFF
// is sent alone, so that the session keeps no table's IDENTITY_INSERT on.
TEST_F(DataGenRunTest, AzureUpdateTestCopiesTheRowsWithTheirIdentityValues)
{
    // The whole batch as one text. RV, the timestamp column, is missing from both lists because
    // the server assigns it, and K1 is named because an explicit identity value requires a column
    // list.
    const QString rowsBatch = QStringLiteral("use [SalesDB]\r\n"
                                             "SET IDENTITY_INSERT dbo.datagen_U0102030405 ON\r\n"
                                             "insert into dbo.datagen_U0102030405 (K1, V) select top 1000 K1, V "
                                             "from dbo.U\r\n"
                                             "SET IDENTITY_INSERT dbo.datagen_U0102030405 OFF");
    // The second round loads the same answers again and puts the refusal on top of them.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the copy refused" : "copied");
        rules(R"(
rule regex: ^select a\.name, type_name
  result: name nvarchar(128), type nvarchar(128), max_length smallint, precision tinyint, scale tinyint, is_nullable bit, is_identity bit, seed numeric(38,0), inc numeric(38,0), definition nvarchar(4000)
  row: N'K1', N'int', 4, 10, 0, 0, 1, 1, 1, NULL
  row: N'RV', N'timestamp', 8, 0, 0, 0, 0, NULL, NULL, NULL
  row: N'V', N'nvarchar', 40, 0, 0, 1, 0, NULL, NULL, NULL
rule regex: ^select c\.name, b\.is_included_column
  result: name nvarchar(128), inc bit
  row: N'K1', 0
rule regex: (?i)^create |IDENTITY_INSERT
  rowcount: 0
rule regex: ^select K1 from dbo\.datagen_U\d+$
  result: K1 int
  row: 7
)");
        // Searched first: a conversion error ends the batch.
        if (refused)
            rules(R"(
rule regex: ^\s*SET IDENTITY_INSERT dbo\.datagen_U\d+ ON\r\ninsert
  error: 245, 1, 16, 1, Conversion failed when converting the nvarchar value 'x' to data type int.
)");
        model.IsAzure = true;
        model.TableName = QStringLiteral("U");
        model.Kind = dgkUpdate;
        // K1 is both identity and key: it is carried over to the copy and used in WHERE, and V is
        // the column written.
        model.ColParams = {Col("K1", "INT", stIdentity), Col("V", "NVARCHAR", stRandStr)};
        model.FPrimary = {QStringLiteral("K1")};
        run.Now = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); };
        script->ClearLog();
        if (refused) {
            EXPECT_THROW(run.ExecTest(1000), EAbort);
        } else {
            EXPECT_TRUE(run.ExecTest(1000));
        }
        // Picks whole batches: a copy that worked gives one with ON and OFF together, a refused
        // one is followed by a second batch with the OFF.
        const QStringList copied = script->Statements().filter(QStringLiteral("IDENTITY_INSERT"));
        if (!refused) {
            EXPECT_EQ(copied, QStringList{rowsBatch}) << script->Statements().join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(script->Statements().filter(QStringLiteral("UPDATE dbo.datagen_U0102030405 SET V = @P1")).size(),
                      1);
        } else {
            // The second batch repeats the use line, as it is sent on its own and must find the
            // copy in the right database.
            EXPECT_EQ(copied,
                      (QStringList{rowsBatch, QStringLiteral("use [SalesDB]\r\n"
                                                             "SET IDENTITY_INSERT dbo.datagen_U0102030405 OFF")}))
                << script->Statements().join(QLatin1Char('|')).toStdString();
        }
    }
}

// The parent and link tables are the catalogue's names: a table named "[P]"
// is read as [[P]]], never as the table P.
TEST(DataGenStatements, ParentAndLinkTablesKeepTheirCatalogueNames)
{
    // Lower-casing is off, so that the result shows the bracketing alone.
    LowerNames off(false);
    DataGenModel m;
    m.Database = QStringLiteral("SalesDB");
    m.MasterDatabase = QStringLiteral("m");
    m.MasterSchema = QStringLiteral("[s]");
    m.MasterTable = QStringLiteral("[P]");
    TColParams link = Col("C", "INT", stLink);
    link.LinkDatabase = QStringLiteral("[d]");
    link.LinkOwner = QStringLiteral("dbo");
    link.LinkTable = QStringLiteral("[L]");
    link.LinkColumn = QStringLiteral("[c]");
    m.ColParams = {link};
    // The plain names m and dbo stay without brackets, while [s] becomes [[s]]]: a bracket on both
    // sides and the inner closing one doubled.
    EXPECT_EQ(DataGenParentSQL(m, false), QStringLiteral("use [SalesDB]\r\nSELECT * FROM m.[[s]]].[[P]]]"));
    // The result is a list because a model may have several link columns; the one here gives one
    // statement.
    EXPECT_EQ(DataGenLinkSQL(m), QStringList{QStringLiteral("use [SalesDB]\r\nSELECT [[c]]] FROM [[d]]].dbo.[[L]]]")});
}

// The generator through the real driver on the test server, with a
// transaction open: table dbo.T of SalesDB, an ID sequence and a random name.
class DataGenRunServer : public ::testing::Test
{
protected:
    // Loads the rules, starts the server, connects and opens a transaction, in that order. Its
    // ASSERTs leave just this helper, which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    void start(const QString &rules)
    {
        QString error;
        ASSERT_TRUE(server.loadRulesText(rules, QStringLiteral("inline"), &error)) << error.toStdString();
        // Port 0 lets the system pick a free port; the real one is known after the start and is
        // written after a comma, as SQL Server addresses have it.
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        con.Params().SetValue("Server", QStringLiteral("127.0.0.1,%1").arg(server.port()));
        con.Params().SetValue("User_Name", "sa");
        con.Params().SetValue("Password", "pw");
        con.Params().SetValue("Database", "SalesDB");
        con.Params().SetValue("Encrypt", "No");
        con.Params().SetValue("OSAuthent", "No");
        ASSERT_NO_THROW(con.Open());
        con.StartTransaction();
        // Clears the login and the start of the transaction from the log, so that the tests see
        // the run alone.
        server.clearLog();
        SetUpRun(model, run, log);
    }

    // The rows the server keeps: executions of the prepared INSERT.
    int keptRows() const
    {
        // Kept in a local list, so that both iterators come from the same container. Rows that
        // were sent but rolled back have another fate and are not counted.
        const QList<TdsLogEntry> entries = server.log();
        return int(std::count_if(entries.cbegin(), entries.cend(), [](const TdsLogEntry &e) {
            return e.procedure == QLatin1String("sp_execute") && e.text.startsWith(QLatin1String("insert into dbo.T("))
                   && e.fate == TdsLogEntry::Fate::Committed;
        }));
    }

    LowerNames off{false};
    // Declared ahead of the connection, so the connection is destroyed first and the server is
    // still there when it closes.
    TdsServer server;
    TFDConnection con;
    DataGenModel model;
    TDataGenRandom random{3};
    TDataGenRun run{model, &con, random};
    QStringList log;
};

// Through the real driver: the rows arrive with a commit after each full
// batch, and an identity table's update test runs on its copy.
TEST_F(DataGenRunServer, RowsArriveInBatchesWithCommitsBetween)
{
    // The rules for dbo.I serve the second half: its copy reports two rows, and their keys 1 and 2
    // are read back for the updates.
    ASSERT_NO_FATAL_FAILURE(start(QStringLiteral(R"(
rule regex: ^insert into dbo\.T\(
  rowcount: 1
rule regex: (?i)^\s*(use \[SalesDB\]\s*)?select (top \d+ )?\* into dbo\.datagen_I\d+ from dbo\.I$
  rowcount: 2
rule regex: ^select ID from dbo\.datagen_I\d+$
  result: ID int
  row: 1
  row: 2
rule regex: ^UPDATE dbo\.datagen_I\d+ SET NAME = @P1\s+where ID = @P2$
  rowcount: 1
rule regex: (?i)^\s*(use \[SalesDB\]\s*)?(drop table|select \* from) dbo\.datagen_I\d+$
  rowcount: 0
)")));
    model.Count = QStringLiteral("1200");
    run.Commit = 500;
    run.ExecNormal();
    // Bound as arrays: prepared once for the arrays of 500 and once for the
    // last of 200, each row one execution of the prepared statement.
    QList<int> insertsBeforeCommit;
    // Not reset at a commit, so the list filled below holds running totals.
    int inserts = 0;
    QStringList prepared;
    for (const TdsLogEntry &e : server.log()) {
        if (e.procedure == QLatin1String("sp_prepare"))
            prepared << e.text;
        else if (e.text.startsWith(QStringLiteral("insert into dbo.T(")) && e.procedure == QLatin1String("sp_execute"))
            ++inserts;
        else if (e.text == QStringLiteral("COMMIT TRANSACTION"))
            insertsBeforeCommit << inserts;
    }
    // 500, 1000 and 1200 prove the order as well as the numbers: each commit came right after its
    // full batch and before the next one.
    EXPECT_EQ(insertsBeforeCommit, (QList<int>{500, 1000, 1200}));
    EXPECT_EQ(prepared.size(), 2) << prepared.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.filter(QStringLiteral(" 件のデータを確定")).size(), 3);

    // An identity table: the copy keeps the rows it was made with.
    model.TableName = QStringLiteral("I");
    model.Kind = dgkUpdate;
    model.ColParams = {Col("ID", "INT", stIdentity), Col("NAME", "NVARCHAR", stRandStr)};
    model.FPrimary = {QStringLiteral("ID")};
    server.clearLog();
    EXPECT_TRUE(run.ExecTest(1000));
    const QStringList sent = server.statements();
    // One update for each of the two keys read from the copy.
    EXPECT_EQ(sent.filter(QRegularExpression(QStringLiteral("^UPDATE dbo\\.datagen_I"))).size(), 2)
        << sent.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(sent.filter(QStringLiteral("drop table dbo.datagen_I")).size(), 1);
    EXPECT_TRUE(sent.filter(QStringLiteral("truncate")).isEmpty());
}

// Through the real driver, which sends every row of an array even when one
// is refused: refused rows of the second batch fail that batch, which is
// rolled back, while the first stays committed; the run says it failed, the
// server's error told once with the number of errors.
TEST_F(DataGenRunServer, ARefusedRowFailsItsBatchAndEndsTheRun)
{
    ASSERT_NO_FATAL_FAILURE(start(QStringLiteral(R"(
rule regex: ^insert into dbo\.T\(
  params: ^@P1 = N'(7|9)',
  error: 2628, 1, 16, 1, String or binary data would be truncated in table 'SalesDB.dbo.T', column 'NAME'. Truncated value: 'X'.
rule regex: ^insert into dbo\.T\(
  rowcount: 1
)")));
    // Lets the IDs start at 1, so that an ID equals the number of its row and the rule refuses
    // rows 7 and 9.
    model.ColParams[0].NumFrom = 1;
    model.Count = QStringLiteral("15");
    QStringList shown;
    run.ShowMessage = [&](const QString &text, bool) { shown << text; };
    run.Commit = 5;
    run.ExecNormal();

    QStringList ends;
    int inserts = 0;
    // Notes at each end of a transaction how many rows had been sent up to then, which gives the
    // word COMMIT or ROLLBACK with a running total.
    for (const TdsLogEntry &e : server.log()) {
        if (e.text.startsWith(QStringLiteral("insert into dbo.T(")) && e.procedure == QLatin1String("sp_execute"))
            ++inserts;
        else if (e.text == QStringLiteral("COMMIT TRANSACTION") || e.text == QStringLiteral("ROLLBACK TRANSACTION"))
            ends << QStringLiteral("%1 %2").arg(e.text.section(QLatin1Char(' '), 0, 0)).arg(inserts);
    }
    // Rows 1 to 5 committed; 6 to 10 sent and rolled back; 11 on never sent.
    EXPECT_EQ(ends, (QStringList{"COMMIT 5", "ROLLBACK 10"})) << server.statements().join('\n').toStdString();
    EXPECT_EQ(inserts, 10);
    // Asks the server what it kept; the run's own total must agree with it.
    EXPECT_EQ(keptRows(), 5);
    EXPECT_TRUE(run.Failed());
    EXPECT_EQ(run.Total(), 5);
    EXPECT_EQ(log.last(), QStringLiteral("エラーのため、データ作成処理を中止しました。（確定したデータ：5 件）"));
    EXPECT_TRUE(log.filter(QStringLiteral("データ作成処理が終了しました。")).isEmpty());
    EXPECT_EQ(log.filter(QStringLiteral("String or binary data would be truncated")).size(), 1);
    // Rows 7 and 9 failed with the same message, so the text is logged once and the number of
    // errors follows it.
    EXPECT_TRUE(log.contains(QStringLiteral("（エラーの件数：2 件）"))) << log.join('\n').toStdString();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().count(QStringLiteral("String or binary data would be truncated")), 1)
        << shown.first().toStdString();
    EXPECT_TRUE(shown.first().endsWith(QStringLiteral("（エラーの件数：2 件）"))) << shown.first().toStdString();

    // The test run's copy: the error that reaches the error display is
    // told once too, and the copy goes.
    server.loadRulesText(QStringLiteral(R"(
rule regex: ^insert into dbo\.datagen_T\d+\(
  params: ^@P1 = N'(7|9)',
  error: 2628, 1, 16, 1, String or binary data would be truncated in table 'SalesDB.dbo.datagen_T', column 'NAME'.
rule regex: (?i)^(insert into dbo\.datagen_T\d+\(|select \* into dbo\.datagen_T\d+ from dbo\.T$|(truncate|drop) table dbo\.datagen_T\d+$)
  rowcount: 1
)"),
                         QStringLiteral("inline"));
    server.clearLog();
    // A try block instead of EXPECT_THROW, because the message has to be examined. A server error
    // leaves the test run as EDBError, unlike a stop by the key, which is EAbort.
    try {
        run.ExecTest(1000);
        ADD_FAILURE() << "the test run went through";
    } catch (const EDBError &e) {
        EXPECT_EQ(e.message().count(QStringLiteral("String or binary data would be truncated")), 1)
            << e.message().toStdString();
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("（エラーの件数：2 件）"))) << e.message().toStdString();
    }
    // The copy must go even though the run ended in an exception.
    EXPECT_EQ(server.statements().filter(QStringLiteral("drop table dbo.datagen_T")).size(), 1);
}

// An update run refused at its third row, committing every two: the server
// keeps the first two updates and nothing of the third, and the run counts
// what it kept.
TEST_F(DataGenRunServer, ARefusedUpdateKeepsOnlyWhatWasCommitted)
{
    // The key is the second parameter, after the new NAME, so the rule refuses the update of ID 3.
    ASSERT_NO_FATAL_FAILURE(start(QStringLiteral(R"(
rule regex: ^SELECT ID FROM dbo\.T$
  result: ID int
  row: 1
  row: 2
  row: 3
  row: 4
rule regex: ^UPDATE dbo\.T SET
  params: @P2 = 3$
  error: 547, 0, 16, 1, The UPDATE statement conflicted with the CHECK constraint "CK_T_NAME".
rule regex: ^UPDATE dbo\.T SET
  rowcount: 1
)")));
    model.Kind = dgkUpdate;
    model.ColParams = {Col("ID", "INT", stNone), Col("NAME", "NVARCHAR", stRandStr)};
    model.FPrimary = {QStringLiteral("ID")};
    // IDs 1 and 2 fill the first part and are committed; ID 3 opens the next one.
    run.Commit = 2;
    run.ExecUpdate();
    QStringList updates;
    for (const auto &[text, fate] : server.statementFates())
        if (text.startsWith(QStringLiteral("UPDATE dbo.T SET")))
            updates << tdsrules::fateName(fate);
    // Three entries, not four: after the refusal of ID 3 the update of ID 4 is not sent.
    EXPECT_EQ(updates, (QStringList{"committed", "committed", "rolled back"}));
    EXPECT_TRUE(run.Failed());
    EXPECT_EQ(log.last(), QStringLiteral("エラーのため、データ更新処理を中止しました。（確定したデータ：2 件）"));
}

// The driver sends every row of an array, also past a refused one. Refused
// with a deadlock (1205), the server ends the run's transaction itself: the
// row sent after the refused one runs on its own and stays, and the run
// counts it as kept and says why. Refused with a key violation (2627), the
// transaction stands and the rollback takes that row too.
TEST_F(DataGenRunServer, RowsSentAfterARefusalThatEndedTheTransactionAreCountedAsKept)
{
    struct Case
    {
        const char *name;
        const char *refusal;
        int kept;         // rows the server keeps, and the run says it kept
        bool toldOutside; // the message names the row written outside the transaction
    };
    // Six rows committed by threes: 1 to 3 stay, then 4, 5 and 6 are sent and 5 is refused. After
    // the deadlock, 4 is gone with the transaction but 6 is written on its own, so 1, 2, 3 and 6
    // make four. After the key violation, 4 and 6 are rolled back together and three remain.
    const QList<Case> cases{
        {"deadlock victim",
         "  error: 1205, 51, 13, 1, Transaction (Process ID 53) was deadlocked on lock resources with another process "
         "and has been chosen as the deadlock victim. Rerun the transaction.\n"
         "  dooms: transaction\n",
         4, true},
        {"key violation",
         "  error: 2627, 1, 14, 1, Violation of PRIMARY KEY constraint 'PK_T'. Cannot insert duplicate key in object "
         "'dbo.T'.\n",
         3, false},
    };
    // The rules come with each case below, on the running server.
    ASSERT_NO_FATAL_FAILURE(start(QString()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        // The refusal becomes the body of the first rule, so its lines are indented and end in a
        // line break. It stands ahead of the general rule, which accepts the other rows.
        ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule regex: ^insert into dbo\\.T\\(\n"
                                                        "  params: ^@P1 = N'5',\n")
                                             + QString::fromUtf8(c.refusal)
                                             + QStringLiteral("rule regex: ^insert into dbo\\.T\\(\n  rowcount: 1\n"),
                                         QStringLiteral("inline"), &error))
            << error.toStdString();
        // The case before has ended its transaction, and each one is to start inside an open one.
        if (!con.InTransaction())
            con.StartTransaction();
        server.clearLog();
        log.clear();
        model.ColParams[0].NumFrom = 1;
        model.Count = QStringLiteral("6");
        QStringList shown;
        run.ShowMessage = [&](const QString &text, bool) { shown << text; };
        run.Commit = 3;
        run.ExecNormal();

        // The server's record is compared first, then the run's total, its log line and its
        // dialog: all four must name the same number.
        EXPECT_EQ(keptRows(), c.kept) << server.statements().join('\n').toStdString();
        EXPECT_EQ(run.Total(), c.kept);
        EXPECT_EQ(
            log.filter(QStringLiteral("エラーのため、データ作成処理を中止しました。")),
            QStringList{
                QStringLiteral("エラーのため、データ作成処理を中止しました。（確定したデータ：%1 件）").arg(c.kept)});
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown.first().contains(QStringLiteral("確定したデータは %1 件です。").arg(c.kept)))
            << shown.first().toStdString();
        // The dialog explains the extra row in the deadlock case; after the key violation the
        // sentence must be absent, since nothing was written outside the transaction.
        EXPECT_EQ(
            shown.first().contains(QStringLiteral("うち 1 件は、サーバーがエラーでトランザクションを終了した後に"
                                                  "送られた行で、トランザクションの外で書き込まれ、残っています。")),
            c.toldOutside)
            << shown.first().toStdString();
    }
}

} // namespace
