/*
 * Drives queries and connections against a scripted backend, from opening and moving through
 * results to errors, transactions, lost links and cancelled statements. A statement goes from the
 * query through the connection to the backend, whose answer() picks a reply by the text, so the
 * words "two", "fail" or "drop" are cues and not real SQL. Tests look both at what the query shows
 * and at the texts the backend received. The connection reads the transaction count on its own,
 * which is why sent() filters those reads out. Waits are tested by acting while a statement is
 * held.
 */
#include "fakebackend.h"

#include "common/refusals.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbquery.h"
#include "platform/db/dbwait.h"
#include "support/stop/stopwhenheld.h"
#include "support/testcommit.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Owns an open connection to a fake backend and a query set up to use it. Each test gets a new
// one, so the transaction count and the list of sent texts start afresh.
class DbQuery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto b = std::make_unique<FakeBackend>();
        // The plain pointer is taken before ownership goes to the connection. It stays usable for
        // as long as the connection keeps this backend.
        backend = b.get();
        con.SetBackend(std::move(b));
        // Set before Open(), because opening the connection already sends a statement.
        backend->answer = [this](const TDBRequest &r) { return answer(r); };
        con.Open();
        query.SetConnection(&con);
    }

    // Three rows for "select", errors and messages on cue; the session's
    // transaction count as BEGIN, COMMIT and ROLLBACK leave it.
    TDBBatch answer(const TDBRequest &r)
    {
        TDBBatch b;
        // The order of these branches matters. This text contains "select" too, so it has to be
        // caught before the general case that returns three rows.
        if (r.sql == QLatin1String("select @@TRANCOUNT, XACT_STATE()")) {
            b.results.push_back(FakeBackend::table({DescribeColumn("c", "int"), DescribeColumn("s", "smallint")},
                                                   {{tranCount, tranCount > 0 ? 1 : 0}}));
        } else if (r.sql == QLatin1String("BEGIN TRANSACTION")) {
            ++tranCount;
        } else if (r.sql == QLatin1String("ROLLBACK TRANSACTION")) {
            // A rollback ends the transaction whatever its depth, while a commit further down
            // takes off one level only.
            tranCount = 0;
        } else if (r.sql.contains(QLatin1String("select"))) {
            // Matches the word anywhere in the text, so "use [my db]" followed by a select gets
            // these rows, while the use line on its own gets message 5701. The third name is NULL.
            b.results.push_back(
                FakeBackend::table({DescribeColumn("id", "int"), DescribeColumn("Name", "nvarchar", 20)},
                                   {{1, "a"}, {2, "b"}, {3, QVariant()}}));
        } else if (r.sql.startsWith(QLatin1String("two"))) {
            b.results.push_back(FakeBackend::table({DescribeColumn("x", "int")}, {{1}}));
            b.results.push_back(FakeBackend::table({DescribeColumn("y", "nvarchar", 5)}, {{"y1"}, {"y2"}}));
        } else if (r.sql.startsWith(QLatin1String("same names"))) {
            // Names equal but for case, and one twice: the first of them answers.
            b.results.push_back(FakeBackend::table({DescribeColumn("Kind", "int"), DescribeColumn("KIND", "int"),
                                                    DescribeColumn("kind", "int"), DescribeColumn("Stra\u00dfe", "int"),
                                                    DescribeColumn("Kind", "int"), DescribeColumn("x", "int")},
                                                   {{1, 2, 3, 4, 5, 6}}));
            // The second result has the same names at other places: kind moves to the second
            // column and x to the first.
            b.results.push_back(
                FakeBackend::table({DescribeColumn("x", "int"), DescribeColumn("kind", "int")}, {{7, 8}}));
        } else if (r.sql.startsWith(QLatin1String("empty"))) {
            b.results.push_back(FakeBackend::table({DescribeColumn("x", "int")}, {}));
        } else if (r.sql.startsWith(QLatin1String("update"))) {
            b.rowsAffected = 3;
            b.messages.append(FakeBackend::info(0, "printed"));
        } else if (r.sql.startsWith(QLatin1String("use [gone]"))) {
            // Stands before the general "use" branch, which would otherwise report success for
            // this database too.
            b.messages.append(FakeBackend::error(911, "Database 'gone' does not exist."));
        } else if (r.sql.startsWith(QLatin1String("use"))) {
            b.messages.append(FakeBackend::info(5701, "Changed database context."));
        } else if (r.sql.startsWith(QLatin1String("fail"))) {
            // An informational message comes ahead of the two errors, so a test can see that they
            // are sorted apart and that the errors keep their order.
            b.messages.append(FakeBackend::info(0, "before"));
            b.messages.append(FakeBackend::error(547, "The UPDATE statement conflicted", 2));
            b.messages.append(FakeBackend::error(3621, "The statement has been terminated.", 2));
        } else if (r.sql.startsWith(QLatin1String("drop"))) {
            b.linkLost = true;
            // Both kinds of drop lose the link. Only "drop unanswered" reports that nothing came
            // back for the statement.
            b.answered = !r.sql.startsWith(QLatin1String("drop unanswered"));
            b.messages.append({0, 0, 16, 0, "Communication link failure", "08S01", {}});
        } else if (r.sql == QLatin1String("COMMIT TRANSACTION") && commitFails) {
            // Acts as a server that has already ended the transaction: the count is 0 although the
            // commit is answered with an error. This has to come before the plain commit branch,
            // which has the same text.
            tranCount = 0;
            b.messages.append(
                FakeBackend::error(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."));
        } else if (r.sql == QLatin1String("COMMIT TRANSACTION")) {
            // Takes off one level and stops at 0, so a commit without a transaction does not make
            // the count negative.
            tranCount = std::max(0, tranCount - 1);
        }
        return b;
    }
    // What was sent, without the connection's reads of the transaction.
    QStringList sent() const
    {
        // The negative lookahead keeps each text that does not begin with the transaction read.
        // What remains is in the order sent.
        return backend->sqlTexts().filter(QRegularExpression(QStringLiteral("^(?!select @@TRANCOUNT)")));
    }

    // Not owned here; the connection holds the backend.
    FakeBackend *backend = nullptr;
    TFDConnection con;
    TFDQuery query;
    bool commitFails = false;
    int tranCount = 0;
};

TEST_F(DbQuery, OpenReadsTheResultAndNavigates)
{
    query.SetSQL("select id, name from t");
    query.Open();
    ASSERT_TRUE(query.Active());
    EXPECT_EQ(query.RecordCount(), 3);
    EXPECT_EQ(query.RecNo(), 1);
    EXPECT_TRUE(query.Bof());
    EXPECT_FALSE(query.Eof());
    QStringList names;
    // AsString gives empty text for NULL, so the "!" is what shows the third name to be NULL and
    // not just empty. The look-up by "NAME" also shows that case is ignored.
    for (query.First(); !query.Eof(); query.Next())
        names << query.FieldByName("NAME")->AsString() + (query.Fields(1)->IsNull() ? "!" : "");
    EXPECT_EQ(names, (QStringList{"a", "b", "!"}));
    EXPECT_EQ(query.RecNo(), 3); // Eof keeps the last record current
    // The loop left record 3 current at Eof, so one step back gives record 2 and not 3.
    query.Prior();
    EXPECT_EQ(query.Fields(0)->AsInteger(), 2);
    // Returns how far it really moved. From record 2 only one step back is possible, so -5 gives
    // -1 and the query stands at Bof.
    EXPECT_EQ(query.MoveBy(-5), -1);
    EXPECT_TRUE(query.Bof());
    query.Last();
    EXPECT_TRUE(query.Eof());
    EXPECT_EQ(query.Fields(0)->AsLargeInt(), 3);
    // FindField answers a missing name with null, whereas FieldByName and an index past the last
    // field throw.
    EXPECT_EQ(query.FindField("missing"), nullptr);
    EXPECT_THROW(query.FieldByName("missing"), EDBError);
    EXPECT_THROW(query.Fields(2), EDBError);
    EXPECT_EQ(query.Fields(1)->DisplayName(), "Name");
    EXPECT_EQ(query.Fields(0)->Alignment(), taRightJustify);
    query.Close();
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(query.FieldCount(), 0);
}

// Look-ups by name keep the result's names: they must follow the fields
// when they move or the next result comes, and the first field equal but
// for case answers.
TEST_F(DbQuery, FieldsByNameAnswerAlikeBeforeAndAfterManyLookUps)
{
    query.SetSQL("same names");
    query.Open();
    // The result has Kind, KIND, kind and a second Kind with the values 1, 2, 3 and 5, and each
    // spelling must give 1. "STRASSE" finds nothing because "ß" is compared as one letter and not
    // as "SS".
    const struct
    {
        const char *name;
        int value; // -1: no such field
    } cases[] = {{"Kind", 1},        {"KIND", 1}, {"kind", 1}, {"kInD", 1},     {"STRASSE", -1},
                 {"stra\u00dfe", 4}, {"X", 6},    {"x", 6},    {"missing", -1}, {"", -1}};
    // The same look-ups are repeated so that answers given before and after the names are kept can
    // be compared.
    for (int round = 0; round < 3; ++round) {
        for (const auto &c : cases) {
            TField *f = query.FindField(QString::fromUtf8(c.name));
            EXPECT_EQ(f ? f->AsInteger() : -1, c.value) << c.name << " in round " << round;
        }
    }
    // x moves from the last place to the first, which pushes the first Kind from index 0 to 1. A
    // position remembered from the rounds above would now point at the wrong field.
    query.FieldByName("x")->SetIndex(0);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(query.FieldByName("kind")->AsInteger(), 1);
        EXPECT_EQ(query.FieldByName("kind")->Index(), 1);
        EXPECT_EQ(query.FieldByName("X")->Index(), 0);
    }
    // The next result has other columns, so kind must now give 8, and a name that only the first
    // result had must not be found any more.
    ASSERT_TRUE(query.NextRecordSet());
    for (int round = 0; round < 6; ++round) {
        EXPECT_EQ(query.FieldByName("KIND")->AsInteger(), 8);
        EXPECT_EQ(query.FindField("Stra\u00dfe"), nullptr);
    }
    query.Close();
    EXPECT_EQ(query.FindField("x"), nullptr);
}

TEST_F(DbQuery, EmptyResultIsAtBothEnds)
{
    // The result has a column but no records. The field can still be asked: it reads as NULL and
    // as empty text, and the record number is 0.
    query.Open("empty");
    EXPECT_TRUE(query.Eof());
    EXPECT_TRUE(query.Bof());
    EXPECT_EQ(query.RecNo(), 0);
    EXPECT_EQ(query.Fields(0)->AsString(), "");
    EXPECT_TRUE(query.Fields(0)->IsNull());
}

TEST_F(DbQuery, ParametersAreBoundAtEveryMarker)
{
    // OWNER and owner are one parameter, so the text has two parameters but three markers. The
    // request repeats the value of the first for the third marker, in the order the markers stand
    // in the text.
    query.SetSQL("select :OWNER + '.' + :NAME, schema_id(:owner)");
    ASSERT_EQ(query.Params().Count(), 2);
    query.ParamByName("owner").SetAsWideString("dbo");
    // The quote goes over as part of a bound value, so it arrives as it is and is not doubled.
    query.Params()[1].SetAsWideString("t'1");
    query.Open();
    const TDBRequest r = backend->requests().last();
    EXPECT_EQ(r.sql, "select ? + '.' + ?, schema_id(?)");
    ASSERT_EQ(r.params.size(), 3);
    EXPECT_EQ(r.params[0].value, QVariant("dbo"));
    EXPECT_EQ(r.params[1].value, QVariant("t'1"));
    EXPECT_EQ(r.params[2].value, QVariant("dbo"));
    EXPECT_EQ(r.params[0].dataType, ftWideString);

    // A new text keeps the values of the names it still uses.
    query.SetSQL("select :NAME, :other");
    EXPECT_EQ(query.ParamByName("name").AsString(), "t'1");
    EXPECT_TRUE(query.ParamByName("other").IsNull());
    EXPECT_THROW(query.ParamByName("owner"), EDBError);
}

TEST_F(DbQuery, WithoutParameterCreationTheTextGoesAsWritten)
{
    // Turned off before the text is set, since setting the text is what creates parameters. The
    // ":y" then reaches the backend untouched and nothing is bound.
    query.SetParamCreate(false);
    query.SetSQL("select ':x', :y");
    query.Open();
    EXPECT_EQ(backend->requests().last().sql, "select ':x', :y");
    EXPECT_TRUE(backend->requests().last().params.isEmpty());
}

TEST_F(DbQuery, UseRunsAsABatchOfItsOwnBeforeAParameterisedStatement)
{
    const int before = backend->requests().size();
    query.SetSQL("use [my db]\r\nselect name from sys.schemas where name = :OWNER");
    query.ParamByName("OWNER").SetAsWideString("dbo");
    query.Open();
    const QStringList sent = backend->sqlTexts().mid(before);
    EXPECT_EQ(sent, (QStringList{"use [my db]", "\r\nselect name from sys.schemas where name = ?"}));

    // The message of the use line is kept with the query, though it came from a batch of its own.
    ASSERT_EQ(query.Messages().size(), 1);
    EXPECT_EQ(query.Messages().first().number, 5701);

    // A use line that fails sends nothing after it.
    const int sentBefore = backend->requests().size();
    query.SetSQL("use [gone]\r\nselect name from sys.schemas where name = :OWNER");
    query.ParamByName("OWNER").SetAsWideString("dbo");
    EXPECT_THROW(query.Open(), EDBError);
    EXPECT_EQ(backend->sqlTexts().mid(sentBefore), QStringList{"use [gone]"});

    // Without parameters the batch goes whole.
    query.Open("use [my db]\r\nselect 1");
    EXPECT_EQ(backend->sqlTexts().last(), "use [my db]\r\nselect 1");
}

TEST_F(DbQuery, ExecReportsRowsAndMessagesAndOpenNeedsAResult)
{
    // The result of ExecSQL is the row count the backend reported, 3 for an update.
    EXPECT_EQ(query.ExecSQL("update t set a = 1"), 3);
    ASSERT_EQ(query.Messages().size(), 1);
    EXPECT_EQ(query.Messages().first().text, "printed");
    try {
        // The backend answers the update without an error but also without a table. Open() turns
        // that into NoResult and leaves the query closed.
        query.Open("update t set a = 1");
        FAIL() << "no error";
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Kind(), TDBErrorKind::NoResult);
    }
    EXPECT_FALSE(query.Active());
}

TEST_F(DbQuery, ErrorsKeepEveryRecordInOrder)
{
    try {
        query.ExecSQL("fail");
        FAIL() << "no error";
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Kind(), TDBErrorKind::Server);
        // The two errors stay as separate records, and Number() and Line() speak for the first of
        // them. The message joins both texts with a line break, while the note sent before them is
        // found only in Messages().
        ASSERT_EQ(e.ErrorCount(), 2);
        EXPECT_EQ(e.Number(), 547);
        EXPECT_EQ(e.Line(), 2);
        EXPECT_EQ(e.Severity(), 16);
        EXPECT_EQ(e.Errors().at(1).number, 3621);
        EXPECT_EQ(e.message(), "The UPDATE statement conflicted\nThe statement has been terminated.");
        ASSERT_EQ(e.Messages().size(), 1);
        EXPECT_EQ(e.Messages().first().text, "before");
    }
    // The connection stays usable.
    EXPECT_NO_THROW(query.Open("select 1"));
}

TEST_F(DbQuery, LaterResultsOfTheBatchStayForNextRecordSet)
{
    query.Open("two");
    EXPECT_EQ(query.Fields(0)->FieldName(), "x");
    // Both results came with the one statement. Moving past the last one returns false and closes
    // the query.
    ASSERT_TRUE(query.NextRecordSet());
    EXPECT_EQ(query.Fields(0)->FieldName(), "y");
    EXPECT_EQ(query.RecordCount(), 2);
    EXPECT_FALSE(query.NextRecordSet());
    EXPECT_FALSE(query.Active());
}

TEST_F(DbQuery, LinksHearOpenCloseAndScrollAndHoldThemWhileDisabled)
{
    QSignalSpy active(&query, &TFDQuery::activeChanged);
    QSignalSpy scrolled(&query, &TFDQuery::dataSetScrolled);
    QSignalSpy changed(&query, &TFDQuery::dataSetChanged);
    int fieldsWhenClosing = -1;
    // Counts the fields at the moment the closing is signalled. Reading the count after Close()
    // would give 0 and say nothing about what the links could see.
    QObject::connect(&query, &TFDQuery::activeChanged, [&](bool on) {
        if (!on)
            fieldsWhenClosing = query.FieldCount();
    });
    query.Open("select");
    query.Next();
    // Opening is not a scroll, so the single signal comes from Next() and carries the distance
    // moved, 1.
    EXPECT_EQ(scrolled.size(), 1);
    EXPECT_EQ(scrolled.first().first().toLongLong(), 1);
    query.DisableControls();
    // These two moves are not signalled one by one. Enabling sends one dataSetChanged in their
    // place.
    query.Last();
    query.First();
    EXPECT_EQ(scrolled.size(), 1);
    query.EnableControls();
    EXPECT_EQ(changed.size(), 1);
    query.Close();
    ASSERT_EQ(active.size(), 2);
    EXPECT_EQ(fieldsWhenClosing, 2); // fields still there for the links to let go
}

TEST_F(DbQuery, BookmarksFollowRecordsThroughStoreChanges)
{
    query.Open("select");
    query.Last();
    const TRecordId last = query.Bookmark();
    // One record is removed before the bookmarked one and one is added before it, so the bookmark
    // still leads to the third place and to the same NULL name.
    query.Result()->DeleteRecord(0);
    query.Result()->InsertRecord(1);
    // The store was changed directly and not through the query, so the query has to be told before
    // it is used again.
    query.NotifyDataChanged();
    query.GotoBookmark(last);
    EXPECT_EQ(query.RecNo(), 3);
    EXPECT_TRUE(query.Fields(1)->IsNull());
    EXPECT_FALSE(query.BookmarkValid(0));
    // Bookmarks compare by where the records stand now. Record 0 has been deleted, so its bookmark
    // is no longer valid and going to it throws.
    EXPECT_LT(query.CompareBookmarks(1, last), 0);
    EXPECT_THROW(query.GotoBookmark(0), EDBError);
}

TEST_F(DbQuery, TransactionsStartedHereAreTracked)
{
    con.StartTransaction();
    EXPECT_TRUE(con.InTransaction());
    // Committing takes a key as its argument; the tests get theirs from TFDTestCommit.
    con.Commit(TFDTestCommit::Key());
    EXPECT_FALSE(con.InTransaction());
    con.StartTransaction();
    con.Rollback();
    // Each is followed by the server's count.
    const QString state = QStringLiteral("select @@TRANCOUNT, XACT_STATE()");
    // Skips the one statement that went out when SetUp opened the connection.
    EXPECT_EQ(backend->sqlTexts().mid(1), (QStringList{"BEGIN TRANSACTION", state, "COMMIT TRANSACTION", state,
                                                       "BEGIN TRANSACTION", state, "ROLLBACK TRANSACTION", state}));
    // A transaction the server already ended: the commit fails and the count
    // read after it says none is held.
    con.StartTransaction();
    commitFails = true;
    EXPECT_THROW(con.Commit(TFDTestCommit::Key()), EDBError);
    EXPECT_FALSE(con.InTransaction());
}

TEST_F(DbQuery, ATransactionGuardRollsBackUnlessCommitted)
{
    const qsizetype before = sent().size();
    try {
        // The failing statement throws before Commit() is reached, and leaving the block destroys
        // the guard, which then rolls back.
        TFDTransaction tr(con);
        EXPECT_TRUE(con.InTransaction());
        query.ExecSQL("fail");
        tr.Commit();
    } catch (const EDBError &) {
    }
    EXPECT_FALSE(con.InTransaction());
    {
        TFDTransaction tr(con);
        tr.Commit();
    }
    // An open transaction is not the guard's to end.
    con.StartTransaction();
    {
        // A transaction is already open, so this guard does not own it. Leaving the block sends
        // nothing, and the list below ends with a BEGIN that has no partner.
        TFDTransaction tr(con);
        EXPECT_FALSE(tr.Owns());
    }
    EXPECT_TRUE(con.InTransaction());
    EXPECT_EQ(sent().mid(before), (QStringList{"BEGIN TRANSACTION", "fail", "ROLLBACK TRANSACTION", "BEGIN TRANSACTION",
                                               "COMMIT TRANSACTION", "BEGIN TRANSACTION"}));
}

TEST_F(DbQuery, EveryOpenIsANewGeneration)
{
    // The same text is opened twice, so the generation goes up because of the opening and not
    // because the statement changed.
    query.Open("select");
    const quint64 first = query.Generation();
    query.Open("select");
    EXPECT_GT(query.Generation(), first);
}

TEST_F(DbQuery, ALostLinkStaysLostWithoutAutomaticReconnect)
{
    QSignalSpy lost(&con, &TFDConnection::lost);
    try {
        query.Open("drop");
        FAIL();
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Kind(), TDBErrorKind::LinkLost);
    }
    // The loss is signalled once, and the connection counts as closed from then on. The next
    // Open() fails without trying a new logon, so the backend still has a single connect.
    EXPECT_EQ(lost.size(), 1);
    EXPECT_FALSE(con.Connected());
    EXPECT_THROW(query.Open("select"), EDBError);
    EXPECT_EQ(backend->connects, 1);
}

TEST_F(DbQuery, AutomaticReconnectRestoresTheLinkAtTheNextStatement)
{
    con.SetAutoReconnect(true);
    // Both spies start after SetUp has opened the connection, so the first logon is not among the
    // signals counted.
    QSignalSpy restored(&con, &TFDConnection::restored);
    QSignalSpy connected(&con, &TFDConnection::afterConnect);
    // The statement that met the loss logs on again, and its error is the
    // one message that says so.
    try {
        query.Open("drop");
        FAIL() << "a lost statement passed";
    } catch (const EDBError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("再接続されました。"))) << e.what();
    }
    EXPECT_TRUE(con.Connected());
    query.Open("select");
    EXPECT_EQ(query.RecordCount(), 3);
    EXPECT_EQ(backend->connects, 2);
    // The error of the lost statement has already told of the reconnect, so restored is not
    // signalled on top of it. Of the two logons only the second falls in the time of the spies.
    EXPECT_EQ(restored.size(), 0);
    EXPECT_EQ(connected.size(), 1);
    EXPECT_TRUE(backend->sqlTexts().contains(QStringLiteral("SET TEXTSIZE 2147483647")));
}

// A link lost inside a transaction (one started here, or autocommit off)
// is logged on again at once, and the statement's error says that the work
// was discarded: never replaced silently, and the statement that met the
// loss is never sent again.
TEST_F(DbQuery, ALinkLostInATransactionIsNeverReplacedSilently)
{
    con.SetAutoReconnect(true);
    // One pass has a transaction started here, the other has autocommit off and no BEGIN. Both
    // leave work that a lost link discards.
    for (bool autoCommitOff : {false, true}) {
        SCOPED_TRACE(autoCommitOff ? "autocommit off" : "transaction");
        // Each pass starts on a new session, so nothing of the transaction state of the first pass
        // reaches the second.
        con.Close();
        con.Open();
        if (autoCommitOff)
            con.SetAutoCommit(false);
        else
            con.StartTransaction();
        // Taken after the reopening above, so that the one further connect expected below is the
        // logon after the loss.
        const int connects = backend->connects;
        // The text of the first pass is still in the list during the second. Counting before and
        // after shows one sending in each pass, so the lost statement was not repeated.
        const qsizetype sent = backend->sqlTexts().count(QStringLiteral("drop unanswered"));
        try {
            query.Open("drop unanswered");
            FAIL() << "a lost statement passed";
        } catch (const EDBError &e) {
            EXPECT_EQ(e.Kind(), TDBErrorKind::LinkLost);
            EXPECT_TRUE(e.message().contains(QStringLiteral("コミットされていない変更は破棄されました。"))) << e.what();
        }
        EXPECT_TRUE(con.Connected());
        EXPECT_EQ(backend->connects, connects + 1);
        EXPECT_NO_THROW(query.Open("select"));
        EXPECT_EQ(backend->sqlTexts().count(QStringLiteral("drop unanswered")), sent + 1);
        // Puts autocommit back to its normal state before the next pass or the end of the test.
        con.SetAutoCommit(true);
    }
}

TEST_F(DbQuery, EscapeCancelsAndAStatementDuringTheWaitIsRefused)
{
    QWidget window;
    window.show();
    QSignalSpy started(TDBWaitNotifier::instance(), &TDBWaitNotifier::waitStarted);
    QString refusal;
    // Refused at the one place that decides it, which reports it as a fault
    // of the caller: this one did not wait for the wait's end.
    const TRefusalsExpected expected;
    // While the statement is held: a second statement, then ESC.
    TStopWhenHeld stop(THeldProbe{[this] { return backend->sqlTexts(); }, [this] { return backend->held(); }},
                       QStringLiteral("waitfor"),
                       {QStringLiteral("a statement, then ESC"), [&] {
                            // A second query on the same connection, run from inside the wait of
                            // the first. The refusal is caught here, so it does not stop the ESC
                            // that has to follow.
                            TFDQuery other;
                            other.SetConnection(&con);
                            try {
                                other.Open("select 1");
                            } catch (const EDBError &e) {
                                // Keeps the message of an unexpected error, so that a failed
                                // comparison shows what happened instead.
                                refusal = e.Kind() == TDBErrorKind::Busy ? QStringLiteral("busy") : e.message();
                            }
                            return PressEscape(&window).run();
                        }});
    try {
        query.ExecSQL("waitfor delay '00:00:10'");
        FAIL() << "not cancelled";
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Kind(), TDBErrorKind::Cancelled);
    }
    // Empty means that the helper found the statement held and carried out its steps.
    EXPECT_EQ(stop.Failure(), "");
    EXPECT_EQ(refusal, "busy");
    // The refusal was reported as well as thrown, and exactly once. The single waitStarted shows
    // that the refused statement did not begin a wait of its own.
    EXPECT_EQ(expected.Refusals().size(), 1);
    EXPECT_EQ(started.size(), 1);
    EXPECT_NO_THROW(query.Open("select"));
}

// A window allowed with its keys (a question asked during the wait) takes
// them, ESC included, and the statement goes on; the keys of other windows
// are held back, and ESC there cancels the statement.
TEST_F(DbQuery, AWindowAllowedItsKeysTakesThemDuringTheWait)
{
    // Notes the keys that really reach the window, in order.
    struct Keys : QWidget
    {
        QList<int> pressed;
        void keyPressEvent(QKeyEvent *e) override { pressed << e->key(); }
    };
    Keys question, other;
    question.show();
    other.show();
    // Allowed before the statement starts, so the window may take keys from the beginning of the
    // wait.
    TDBWait::AllowInput(&question, true);
    // Starts as true so that the check at the end fails if the steps below never run.
    bool cancelledByTheQuestion = true;
    TStopWhenHeld stop(THeldProbe{[this] { return backend->sqlTexts(); }, [this] { return backend->held(); }},
                       QStringLiteral("waitfor"), {QStringLiteral("the keys, then ESC on the other window"), [&] {
                                                       QTest::keyClick(&question, Qt::Key_Y);
                                                       QTest::keyClick(&question, Qt::Key_Escape);
                                                       QTest::keyClick(&other, Qt::Key_Y);
                                                       // Asked after the question has had its ESC and the
                                                       // other window an ordinary key, but before the other
                                                       // window's ESC. Neither may have cancelled anything
                                                       // by now.
                                                       cancelledByTheQuestion = backend->cancelAsked();
                                                       return PressEscape(&other).run();
                                                   }});
    try {
        query.ExecSQL("waitfor delay '00:00:10'");
        // FAIL would return from the test at once and skip DisallowInput, leaving a window allowed
        // that is about to be destroyed.
        ADD_FAILURE() << "not cancelled";
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Kind(), TDBErrorKind::Cancelled);
    }
    EXPECT_EQ(stop.Failure(), "");
    TDBWait::DisallowInput(&question);
    // What each window took, once nothing kept is left to come.
    EXPECT_TRUE(QTest::qWaitFor([] { return !TDBWait::InputWaiting(); }, 30000)) << "input kept after the wait";
    // The question got both keys. The Y typed in the other window was held back during the wait
    // and must not turn up after the ESC that followed it.
    EXPECT_EQ(question.pressed, (QList<int>{Qt::Key_Y, Qt::Key_Escape}));
    EXPECT_TRUE(other.pressed.isEmpty()) << "the other window's key came after its ESC";
    EXPECT_FALSE(cancelledByTheQuestion) << "cancelled by the other window's ESC only";
}

TEST_F(DbQuery, ACancelBeforeTheStatementOfAUseHasGoneSendsItNot)
{
    // The "use" is answered only once the cancel was asked: the cancel
    // finds no statement running, and the statement after it must not go.
    std::mutex gate;
    std::condition_variable opened;
    bool useArrived = false;
    bool cancelAsked = false;
    // Replaces the fixture's answers for this test. Any statement but the use line is answered at
    // once with an empty batch, so a delete sent by mistake would pass and be caught by the checks
    // at the end.
    backend->answer = [&](const TDBRequest &r) {
        if (r.sql == QLatin1String("use [slow]")) {
            std::unique_lock lock(gate);
            useArrived = true;
            opened.notify_all();
            // Waiting releases the lock, which lets the canceller see useArrived and go on. The
            // use line is held here until the cancel has been asked.
            opened.wait(lock, [&] { return cancelAsked; });
        }
        return TDBBatch{};
    };
    // The canceller learns of the "use" through std primitives only: the
    // backend's request list is a Qt container, whose sharing across threads
    // the thread sanitizer cannot see.
    std::thread canceller([&] {
        {
            // The lock has a block of its own, so it is free again before AbortJob() is called.
            // The flag is checked under the lock, so a use line that came in before this thread
            // started is not missed.
            std::unique_lock lock(gate);
            opened.wait(lock, [&] { return useArrived; });
        }
        // Called before cancelAsked is set. In the other order the use line could be answered, and
        // the delete sent, before there was any cancel.
        con.AbortJob();
        std::lock_guard lock(gate);
        cancelAsked = true;
        opened.notify_all();
    });
    try {
        con.ExecuteAfterUse({QStringLiteral("use [slow]"), {}}, {QStringLiteral("delete from t"), {}}, false, nullptr,
                            nullptr);
        // Notes the failure and goes on. FAIL would return here and destroy a thread that has not
        // been joined, which ends the whole program.
        ADD_FAILURE() << "not cancelled";
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Kind(), TDBErrorKind::Cancelled);
    }
    // The thread uses the locals above, so it has to end before they go out of scope.
    canceller.join();
    // The use line went out once and the delete not at all, so the cancel still counted although
    // it came between the two statements.
    EXPECT_EQ(backend->sqlTexts().filter(QStringLiteral("slow")), QStringList{"use [slow]"});
    EXPECT_TRUE(backend->sqlTexts().filter(QStringLiteral("delete")).isEmpty());
}

TEST_F(DbQuery, ShortStatementsDoNotEnterTheWaitLoop)
{
    // Twenty quick statements in a row must not signal a single wait, so a short statement does
    // not pay for entering the loop.
    QSignalSpy started(TDBWaitNotifier::instance(), &TDBWaitNotifier::waitStarted);
    for (int i = 0; i < 20; ++i)
        query.Open("select");
    EXPECT_EQ(started.size(), 0);
}

// Written without the fixture, whose SetUp would open a connection that works.
TEST(DbConnection, FailedLogonLeavesItClosed)
{
    TFDConnection con;
    auto b = std::make_unique<FakeBackend>();
    // Set while the backend is still held here, since ownership passes to the connection on the
    // next line.
    b->failConnect = true;
    con.SetBackend(std::move(b));
    EXPECT_THROW(con.Open(), EDBError);
    EXPECT_FALSE(con.Connected());
    // A failed logon leaves no driver name behind.
    EXPECT_EQ(con.DriverName(), "");
    TFDQuery q;
    // The query is used on the closed connection without another Open(). It reports NotConnected,
    // which keeps this case apart from a link that was lost.
    q.SetConnection(&con);
    try {
        q.Open("select 1");
        FAIL();
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Kind(), TDBErrorKind::NotConnected);
    }
}

} // namespace
