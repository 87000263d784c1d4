// The test server through the real FreeTDS ODBC driver (and tsql), with raw
// ODBC calls: what the database layer will meet.

#include "tds/tdsserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace {

// FreeTDS answers SQL_DIAG_SS_MSGSTATE with the message's class (severity)
// and SQL_DIAG_SS_LINE with its line; it refuses negative (SQL_IS_...)
// buffer lengths for both.
constexpr SQLSMALLINT DiagMsgState = -1150;
constexpr SQLSMALLINT DiagLine = -1154;

// The pointer leads into the QString's own buffer, so it holds only while that string lives
// unchanged. A temporary passed straight into a driver call is fine, since it lasts until the
// call's full expression ends. The const_cast is there because the ODBC functions take their input
// strings through non-const pointers.
SQLWCHAR *w(const QString &s)
{
    return reinterpret_cast<SQLWCHAR *>(const_cast<ushort *>(s.utf16()));
}

// A statement run on a thread of its own, to be cancelled from the test's.
// FreeTDS takes a cancel from another thread safely only while the
// statement's thread waits in the driver for the server's answer; met a
// moment earlier (still sending, or past its send), both threads may wait for
// each other for ever. The server holding the statement does not say the
// client got that far; the thread's wait in the kernel does.
class TCancellableRun
{
public:
    // The thread starts in the initialiser itself, so run() may already be under way when the
    // constructor returns. What the callable captures by reference must therefore be declared
    // ahead of this object.
    explicit TCancellableRun(std::function<void()> run)
        : m_thread([this, run = std::move(run)] {
            // Stored before run() starts, so a waiter that reads a number other than 0 has a
            // thread it can look up. It is the kernel's thread id, the one that names the
            // directories under /proc/self/task.
            m_tid = ::gettid();
            run();
        })
    {
    }
    // Destroying a joinable std::thread ends the program, so the destructor joins on the early
    // returns of a failed ASSERT as well. It runs before the test's earlier locals go, which the
    // thread may still be writing to. Where nothing cancelled the statement, this waits until the
    // statement ends by itself.
    ~TCancellableRun() { Join(); }
    // May be called more than once: after the first join the thread is no longer joinable and the
    // call does nothing. A test calls it before reading what the thread wrote, because the join is
    // what orders those writes before the reads.
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Waits until the thread sleeps in a poll for the server's answer.
    bool WaitUntilItWaitsForTheServer() const
    {
        // Looks about once a millisecond for up to 10 seconds and returns false when the time runs
        // out, so that a test fails instead of hanging. The wchan file names the kernel function a
        // thread sleeps in. A name containing "poll" is taken as the driver waiting on its socket.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            // 0 means the new thread has not stored its id yet, so this round only sleeps and
            // tries again.
            if (const pid_t tid = m_tid) {
                QFile wchan(QStringLiteral("/proc/self/task/%1/wchan").arg(tid));
                if (wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("poll"))
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    // Has to stay declared before m_thread. Members are initialised in declaration order, and the
    // thread writes here as soon as it starts; the other way round, this initialiser could put 0
    // back over the id.
    std::atomic<pid_t> m_tid{0};
    std::thread m_thread;
};

// One diagnostic record of the driver. Severity and line stay -1 when the driver has no answer for
// them, which keeps "not given" apart from a real 0.
struct Diag
{
    QString state;
    int native = 0;
    QString text;
    int severity = -1;
    int line = -1;
};

// Collects the records of a handle, numbered from 1, until the driver has no more. It must run
// straight after the call it asks about, because the next ODBC call on the same handle discards
// them; reading the records does not.
QList<Diag> diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    QList<Diag> out;
    for (SQLSMALLINT i = 1;; ++i) {
        // An SQLSTATE has five characters, and the sixth place is for the terminator.
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[2048];
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, i, state, &native, text, 2048, &len)))
            break;
        Diag d;
        d.state = QString::fromUtf16(reinterpret_cast<const char16_t *>(state), 5);
        d.native = native;
        // The driver reports the full length of the message even when it had to cut it. For a text
        // of 3000 characters len is 3000 while the buffer holds 2047 and a terminator, so the
        // length is capped before the buffer is read.
        d.text = QString::fromUtf16(reinterpret_cast<const char16_t *>(text), qMin<int>(len, 2047));
        SQLINTEGER v = 0;
        if (SQL_SUCCEEDED(SQLGetDiagFieldW(type, handle, i, DiagMsgState, &v, sizeof v, nullptr)))
            d.severity = v;
        // The line is fetched into a 16-bit variable and the severity above into a 32-bit one,
        // each with its own size passed along.
        SQLUSMALLINT line = 0;
        if (SQL_SUCCEEDED(SQLGetDiagFieldW(type, handle, i, DiagLine, &line, sizeof line, nullptr)))
            d.line = line;
        out << d;
    }
    return out;
}

// One ODBC connection with one statement handle.
class Odbc
{
public:
    // The order is fixed by ODBC: the environment has to be told which version the application
    // speaks before a connection handle can be allocated from it.
    Odbc()
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
    }
    // Releases in the reverse order of creation. A connection handle cannot be freed while
    // connected, nor an environment while it still has connections. A statement handle exists only
    // after a successful connect, hence the two conditions.
    ~Odbc()
    {
        if (m_stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
        if (m_connected)
            SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }

    // Leaves the driver's messages in diags on success and on failure alike, so a test can look at
    // why a login was refused. After a failure there is no statement handle, and exec() and the
    // readers must not be used.
    bool connect(const QString &connectionString)
    {
        // SQL_DRIVER_NOPROMPT makes an incomplete connection string an error instead of a request
        // for input.
        const SQLRETURN r =
            SQLDriverConnectW(m_dbc, nullptr, w(connectionString), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        m_connected = SQL_SUCCEEDED(r);
        // Read before the statement handle is allocated, since that is another call on the same
        // connection handle and would clear the records.
        diags = diagnostics(SQL_HANDLE_DBC, m_dbc);
        if (m_connected)
            SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &m_stmt);
        return m_connected;
    }

    SQLHSTMT stmt() const { return m_stmt; }
    SQLHDBC dbc() const { return m_dbc; }

    // Runs a statement and hands back the driver's raw return code, because the tests tell
    // SQL_SUCCESS, SQL_SUCCESS_WITH_INFO and SQL_NO_DATA apart. Only the first answer has been
    // reached at that point; later ones, and errors that follow them, come through moreResults().
    SQLRETURN exec(const QString &sql)
    {
        // A statement cannot be executed over its own open cursor, so what the last one left is
        // closed first. SQL_CLOSE keeps the parameter bindings, which is why a test can bind first
        // and then call exec() with question marks in the text.
        SQLFreeStmt(m_stmt, SQL_CLOSE);
        const SQLRETURN r = SQLExecDirectW(m_stmt, w(sql), SQL_NTS);
        diags = diagnostics(SQL_HANDLE_STMT, m_stmt);
        return r;
    }
    // Steps to the next answer, passing over rows of the current one that were not fetched.
    // SQL_NO_DATA means there is none left. An error raised between two answers shows up here, and
    // diags then holds that error instead of what exec() found.
    SQLRETURN moreResults()
    {
        const SQLRETURN r = SQLMoreResults(m_stmt);
        diags = diagnostics(SQL_HANDLE_STMT, m_stmt);
        return r;
    }

    // Column values; std::nullopt for NULL.
    std::optional<QString> text(int col)
    {
        // Reads the value piece by piece. While the driver answers SQL_SUCCESS_WITH_INFO there is
        // more, and the next SQLGetData goes on where the last one stopped; SQL_SUCCESS marks the
        // final piece. The column has to belong to a row already fetched.
        QString out;
        SQLWCHAR buf[4096];
        for (;;) {
            SQLLEN ind = 0;
            const SQLRETURN r = SQLGetData(m_stmt, SQLUSMALLINT(col), SQL_C_WCHAR, buf, sizeof buf, &ind);
            if (r == SQL_NO_DATA)
                break;
            // A failed read becomes a visible marker instead of std::nullopt, so a test that
            // expects NULL does not pass on an error.
            if (!SQL_SUCCEEDED(r))
                return QStringLiteral("<error>");
            if (ind == SQL_NULL_DATA)
                return std::nullopt;
            // The indicator counts the bytes that were left before this call, not those delivered,
            // and the buffer of 8192 bytes gives one character to the terminator. For 10000
            // characters it reads 20000, 11810 and 3620, and the pieces taken are 4095, 4095 and
            // 1810 characters. At exactly 8192 bytes left the text does not fit either, hence the
            // >=.
            const SQLLEN chars =
                (ind == SQL_NO_TOTAL || ind >= SQLLEN(sizeof buf)) ? SQLLEN(sizeof buf / 2 - 1) : ind / 2;
            out += QString::fromUtf16(reinterpret_cast<const char16_t *>(buf), chars);
            if (r == SQL_SUCCESS)
                break;
        }
        return out;
    }
    // Works like text(), but binary data carries no terminator, so the whole buffer can be filled
    // and exactly 4096 remaining bytes still fit: the test below is > where text() has >=. With
    // full buffers, 100000 bytes come as 24 pieces of 4096 and one of 1696.
    std::optional<QByteArray> bytes(int col)
    {
        QByteArray out;
        char buf[4096];
        for (;;) {
            SQLLEN ind = 0;
            const SQLRETURN r = SQLGetData(m_stmt, SQLUSMALLINT(col), SQL_C_BINARY, buf, sizeof buf, &ind);
            if (r == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(r))
                return QByteArray("<error>");
            if (ind == SQL_NULL_DATA)
                return std::nullopt;
            out.append(buf, (ind == SQL_NO_TOTAL || ind > SQLLEN(sizeof buf)) ? SQLLEN(sizeof buf) : ind);
            if (r == SQL_SUCCESS)
                break;
        }
        return out;
    }
    // For values of fixed size, read in one call. T must have the layout that cType names, because
    // the driver writes by the C type and not by the size it is given. NULL and a failed read both
    // give std::nullopt, so comparing with a plain value fails in either case.
    template<typename T>
    std::optional<T> value(int col, SQLSMALLINT cType)
    {
        T v{};
        SQLLEN ind = 0;
        if (!SQL_SUCCEEDED(SQLGetData(m_stmt, SQLUSMALLINT(col), cType, &v, sizeof v, &ind)) || ind == SQL_NULL_DATA)
            return std::nullopt;
        return v;
    }

    // Returns the name of a column counted from 1, empty when the column has none, and fills in
    // its type. The type pointer must not be null; size and digits may be left out.
    QString describe(int col, SQLSMALLINT *type, SQLULEN *size = nullptr, SQLSMALLINT *digits = nullptr)
    {
        SQLWCHAR name[256];
        SQLSMALLINT len = 0, t = 0, d = 0, nullable = 0;
        SQLULEN s = 0;
        SQLDescribeColW(m_stmt, SQLUSMALLINT(col), name, 256, &len, &t, &s, &d, &nullable);
        *type = t;
        if (size)
            *size = s;
        if (digits)
            *digits = d;
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(name), len);
    }

    // Replaced by connect(), exec() and moreResults(). Calls a test makes on stmt() or dbc()
    // itself leave it as it was; after those, diagnostics() has to be asked directly.
    QList<Diag> diags;

private:
    SQLHENV m_env = nullptr;
    SQLHDBC m_dbc = nullptr;
    SQLHSTMT m_stmt = nullptr;
    // Records that a disconnect is due; the destructor skips it for a connection that never came
    // about.
    bool m_connected = false;
};

// Each test gets a fixture object, and so a server, of its own: rules, log and connections do not
// carry over from one test to the next. The server outlives the connections a test body declares,
// since those are destroyed when the body returns.
class TdsServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the tests may take it that the
        // rules are loaded and the server listens. Port 0 asks the system for a free port, which
        // lets several runs share a machine; port() then gives the real one.
        QString error;
        ASSERT_TRUE(server.loadRules(QStringLiteral(ZK_FIXTURES_DIR "/tds_server.rules"), &error))
            << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        ASSERT_NE(server.port(), 0);
    }

    // Connects with the server's own string, with the extra keywords appended after a semicolon. A
    // failed ASSERT_TRUE leaves only this helper, not the test that called it, and prints the
    // driver's first message where there is one.
    void connect(Odbc &db, const QString &extra = {})
    {
        QString cs = server.connectionString();
        if (!extra.isEmpty())
            cs += QLatin1Char(';') + extra;
        ASSERT_TRUE(db.connect(cs)) << (db.diags.isEmpty() ? std::string() : db.diags.first().text.toStdString());
    }

    // Copies the log's entries of one kind in the order they were logged. The result is a
    // snapshot, so a test has to call this again after each further request.
    QList<TdsLogEntry> entries(TdsLogEntry::Kind kind) const
    {
        QList<TdsLogEntry> out;
        for (const TdsLogEntry &e : server.log()) {
            if (e.kind == kind)
                out << e;
        }
        return out;
    }

    // Read by the test bodies directly, while the driver's side of each exchange lives in the Odbc
    // objects.
    TdsServer server;
};

TEST_F(TdsServerTest, EveryColumnTypeComesBackTyped)
{
    // Two rows are read: one with a value in each column, many at the edge of their type's range,
    // and one with nothing but NULL. The column descriptions are checked first, so a type
    // announced wrongly shows as that and not only as an odd value.
    Odbc db;
    connect(db);
    ASSERT_TRUE(SQL_SUCCEEDED(db.exec(QStringLiteral("select * from all_types"))));

    // In the order of the result's columns: entry 0 describes column 1. A column added to the rule
    // needs its entry at the same place here, as well as its own value check below.
    struct Meta
    {
        const char *name;
        SQLSMALLINT type;
    } meta[] = {
        {"i", SQL_INTEGER},
        {"bi", SQL_BIGINT},
        {"si", SQL_SMALLINT},
        {"ti", SQL_TINYINT},
        {"b", SQL_BIT},
        {"d", SQL_NUMERIC},
        {"n", SQL_NUMERIC},
        {"f", SQL_DOUBLE},
        {"r", SQL_REAL},
        {"m", SQL_DECIMAL},
        {"sm", SQL_DECIMAL},
        {"c", SQL_CHAR},
        {"vc", SQL_VARCHAR},
        {"nc", SQL_WCHAR},
        {"nv", SQL_WVARCHAR},
        {"t", SQL_LONGVARCHAR},
        {"nt", SQL_WLONGVARCHAR},
        {"dt", SQL_TYPE_TIMESTAMP},
        {"sdt", SQL_TYPE_TIMESTAMP},
        {"dt2", SQL_TYPE_TIMESTAMP},
        {"da", SQL_TYPE_DATE},
        {"tm", -154},
        {"dto", -155},
        {"g", SQL_GUID},
        {"bin", SQL_BINARY},
        {"vb", SQL_VARBINARY},
        {"vbmax", SQL_VARBINARY},
        {"img", SQL_LONGVARBINARY},
        {"x", -152},
        {"sv", -150},
        {"ts", SQL_BINARY},
        {"vj", SQL_VARCHAR},
    };
    // The count also bounds the loops that index meta, so a mismatch must stop the test here and
    // not merely be noted.
    SQLSMALLINT count = 0;
    SQLNumResultCols(db.stmt(), &count);
    ASSERT_EQ(count, SQLSMALLINT(std::size(meta)));
    for (int c = 0; c < count; ++c) {
        SQLSMALLINT type = 0;
        EXPECT_EQ(db.describe(c + 1, &type), QLatin1String(meta[c].name));
        EXPECT_EQ(type, meta[c].type) << meta[c].name;
    }
    SQLULEN size = 0;
    SQLSMALLINT digits = 0, type = 0;
    // Column 6 is d. Its value below has 28 digits before the point and 10 after, which uses up
    // the 38 digits of precision announced here.
    db.describe(6, &type, &size, &digits);
    EXPECT_EQ(size, 38u);
    EXPECT_EQ(digits, 10);
    // Column 15 is nv, and ODBC gives the size of a wide character column in characters, not
    // bytes.
    db.describe(15, &type, &size);
    EXPECT_EQ(size, 40u);

    ASSERT_EQ(SQLFetch(db.stmt()), SQL_SUCCESS);
    // The four integer types are all read as 64-bit numbers, so the driver's widening is part of
    // the check. 255 in ti comes back as 255 and not -1 only if the type is treated as unsigned.
    EXPECT_EQ(db.value<qint64>(1, SQL_C_SBIGINT), -2147483648LL);
    EXPECT_EQ(db.value<qint64>(2, SQL_C_SBIGINT), 9223372036854775807LL);
    EXPECT_EQ(db.value<qint64>(3, SQL_C_SBIGINT), -32768);
    EXPECT_EQ(db.value<qint64>(4, SQL_C_SBIGINT), 255);
    EXPECT_EQ(db.value<unsigned char>(5, SQL_C_BIT), 1);
    EXPECT_EQ(db.text(6), QStringLiteral("1234567890123456789012345678.0123456789"));
    EXPECT_EQ(db.text(7), QStringLiteral("-1234567.89"));
    EXPECT_EQ(db.value<double>(8, SQL_C_DOUBLE), 3.141592653589793);
    EXPECT_EQ(db.value<float>(9, SQL_C_FLOAT), 1.5f);
    // The ends of the two money types: they are whole numbers of ten-thousandths, so the lowest
    // 64-bit integer gives -922337203685477.5808 and, in the next line, the highest 32-bit one
    // gives 214748.3647.
    EXPECT_EQ(db.text(10), QStringLiteral("-922337203685477.5808"));
    EXPECT_EQ(db.text(11), QStringLiteral("214748.3647"));
    // Fixed-length character columns arrive padded with blanks to their width, here five
    // characters, and three in nc below. The padding is part of what is expected.
    EXPECT_EQ(db.text(12), QStringLiteral("ab   "));
    EXPECT_EQ(db.text(13), QStringLiteral("café"));
    EXPECT_EQ(db.text(14), QStringLiteral("日本 "));
    EXPECT_EQ(db.text(15), QStringLiteral("テスト's"));
    EXPECT_EQ(db.text(16), QStringLiteral("plain text"));
    EXPECT_EQ(db.text(17), QStringLiteral("ユニコード"));
    // Prints a timestamp with its fraction as nine digits, since ODBC counts the fraction in
    // nanoseconds. NULL becomes a text of its own, so a missing value fails the comparison and is
    // never dereferenced.
    auto stamp = [&](int col) {
        const auto ts = db.value<SQL_TIMESTAMP_STRUCT>(col, SQL_C_TYPE_TIMESTAMP);
        if (!ts)
            return QStringLiteral("NULL");
        return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d %09u", ts->year, ts->month, ts->day, ts->hour,
                                 ts->minute, ts->second, unsigned(ts->fraction));
    };
    // One moment in three precisions: datetime counts in three-hundredths of a second and .79 is
    // 237 of them; smalldatetime keeps whole minutes only; and the seven digits of datetime2,
    // 1234567 units of 100 ns, make 123456700 ns.
    EXPECT_EQ(stamp(18), QStringLiteral("2024-01-31 12:34:56 790000000"));
    EXPECT_EQ(stamp(19), QStringLiteral("2024-01-31 12:35:00 000000000"));
    EXPECT_EQ(stamp(20), QStringLiteral("2024-01-31 12:34:56 123456700"));
    const auto date = db.value<SQL_DATE_STRUCT>(21, SQL_C_TYPE_DATE);
    ASSERT_TRUE(date);
    // Packs the date into one number for a single comparison: 1 * 10000 + 1 * 100 + 1 is 10101,
    // the first of January of year 1, where the date type's range begins.
    EXPECT_EQ(date->year * 10000 + date->month * 100 + date->day, 10101);
    EXPECT_EQ(db.text(22), QStringLiteral("23:59:59.9999999"));
    EXPECT_EQ(db.text(23), QStringLiteral("2024-01-31 12:00:00.500 +09:00"));
    EXPECT_EQ(db.text(24), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // Values with zero bytes are given with an explicit length; without it the QByteArray would
    // end at the first zero.
    EXPECT_EQ(db.bytes(25), QByteArray("\x0A\x0B\0\0", 4));
    EXPECT_EQ(db.bytes(26), QByteArray("\x00\xFF", 2));
    EXPECT_EQ(db.bytes(27), QByteArray("\x01\x02\x03"));
    EXPECT_EQ(db.bytes(28), QByteArray("\xFF\xD8"));
    EXPECT_EQ(db.text(29), QStringLiteral("<a>x</a>"));
    EXPECT_EQ(db.text(30), QStringLiteral("15.0.2000.5"));
    // Eight bytes with the most significant first: 0x07D1 is 2001.
    EXPECT_EQ(db.bytes(31), QByteArray("\0\0\0\0\0\0\x07\xD1", 8));
    EXPECT_EQ(db.text(32), QStringLiteral("日本語"));

    // The second row holds NULL in every column. Reading all of them as text also shows that a
    // NULL of each type leaves the reader at the start of the next column.
    ASSERT_EQ(SQLFetch(db.stmt()), SQL_SUCCESS);
    for (int c = 1; c <= count; ++c) {
        SCOPED_TRACE(meta[c - 1].name);
        EXPECT_EQ(db.text(c), std::nullopt);
    }
    EXPECT_EQ(SQLFetch(db.stmt()), SQL_NO_DATA);
}

TEST_F(TdsServerTest, LongValuesArriveWhole)
{
    // Over 64 KB of text with Japanese, and 100 KB of bytes, in the max types.
    QString longText;
    // Each piece carries the length reached before it, so a part lost, repeated or moved on the
    // way changes the text. 70000 characters are 140000 bytes in UTF-16, far more than text()
    // takes in one piece.
    while (longText.size() < 70000)
        longText += QStringLiteral("日本語のテキスト%1,").arg(longText.size());
    QByteArray longBytes(100000, '\0');
    // As 7 is odd, the pattern goes through all 256 byte values before it repeats, zero bytes and
    // those above 127 included.
    for (int i = 0; i < longBytes.size(); ++i)
        longBytes[i] = char(i * 7);
    QString error;
    // The two values go in with one call of arg(), which replaces both place markers in a single
    // pass, so nothing inside the long text can be taken for the second marker.
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral("rule exact: select long_values\n"
                       "  result: t nvarchar(max), b varbinary(max), s varchar(max), n nvarchar(max)\n"
                       "  row: N'%1', 0x%2, 'short', N''\n"
                       "  row: NULL, NULL, NULL, NULL\n")
            .arg(longText, QString::fromLatin1(longBytes.toHex())),
        QStringLiteral("long"), &error))
        << error.toStdString();
    Odbc db;
    connect(db);
    ASSERT_TRUE(SQL_SUCCEEDED(db.exec(QStringLiteral("select long_values"))));
    ASSERT_EQ(SQLFetch(db.stmt()), SQL_SUCCESS);
    const auto t = db.text(1);
    ASSERT_TRUE(t);
    // The lengths are compared first, because a wrong one is the useful message. The contents go
    // through EXPECT_TRUE so that a failure does not print the whole value.
    EXPECT_EQ(t->size(), longText.size());
    EXPECT_TRUE(*t == longText);
    EXPECT_TRUE(db.bytes(2) == longBytes);
    EXPECT_EQ(db.text(3), QStringLiteral("short"));
    // An empty string has to stay apart from NULL: the optional holds a value here, while the
    // second row's are std::nullopt.
    EXPECT_EQ(db.text(4), QString());
    ASSERT_EQ(SQLFetch(db.stmt()), SQL_SUCCESS);
    for (int c = 1; c <= 4; ++c)
        EXPECT_EQ(db.text(c), std::nullopt) << c;
}

TEST_F(TdsServerTest, SeveralAnswersArriveInOrderWithMessagesAndErrors)
{
    Odbc db;
    connect(db);
    // The message sent ahead of the rows turns the return code into SQL_SUCCESS_WITH_INFO. The
    // texts are compared by their endings because the driver puts its own prefix in front.
    EXPECT_EQ(db.exec(QStringLiteral("exec several")), SQL_SUCCESS_WITH_INFO);
    ASSERT_FALSE(db.diags.isEmpty());
    EXPECT_TRUE(db.diags.first().text.endsWith(QLatin1String("before the rows")));
    SQLSMALLINT type = 0;
    // The second column has no name, and it must arrive empty without shifting the first.
    EXPECT_EQ(db.describe(1, &type), QStringLiteral("first col"));
    EXPECT_EQ(db.describe(2, &type), QString());
    int rows = 0;
    while (SQLFetch(db.stmt()) == SQL_SUCCESS)
        ++rows;
    EXPECT_EQ(rows, 2);

    // The next answer has a row count and no columns, so it is read with SQLRowCount.
    ASSERT_TRUE(SQL_SUCCEEDED(db.moreResults()));
    SQLLEN count = -1;
    SQLRowCount(db.stmt(), &count);
    EXPECT_EQ(count, 3);

    // The rows of this third answer are left unread; the step after it has to pass over them to
    // reach the error.
    ASSERT_TRUE(SQL_SUCCEEDED(db.moreResults()));
    EXPECT_EQ(db.describe(1, &type), QStringLiteral("second"));
    // The error after the last result comes with the step past it.
    EXPECT_EQ(db.moreResults(), SQL_ERROR);
    ASSERT_FALSE(db.diags.isEmpty());
    const Diag &e = db.diags.first();
    // Number, severity and line must be those the server sent. Severity and line reach Diag
    // through the two driver-specific fields, not through the ordinary record.
    EXPECT_EQ(e.native, 547);
    EXPECT_EQ(e.severity, 16);
    EXPECT_EQ(e.line, 2);
    EXPECT_TRUE(e.text.endsWith(QLatin1String("with the FOREIGN KEY constraint \"FK_x\"."))) << e.text.toStdString();
    EXPECT_EQ(db.moreResults(), SQL_NO_DATA);

    // No rule: error 50000 with the statement in its text.
    EXPECT_EQ(db.exec(QStringLiteral("select * from nowhere")), SQL_ERROR);
    ASSERT_FALSE(db.diags.isEmpty());
    EXPECT_EQ(db.diags.first().native, 50000);
    EXPECT_TRUE(db.diags.first().text.endsWith(QLatin1String("no rule matches: select * from nowhere")));
}

TEST_F(TdsServerTest, ParameterisedStatementsAreMatchedAndLogged)
{
    Odbc db;
    connect(db);
    // Prepared once and executed twice. The driver reads the bound buffer at each SQLExecute, so
    // writing another name into it is enough to change the parameter.
    const QString sql = QStringLiteral("select name from sys.schemas where name = ?");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepareW(db.stmt(), w(sql), SQL_NTS)));
    SQLWCHAR value[64] = {};
    // SQL_NTS tells the driver to find the length by the terminator, which lets one binding serve
    // names of different lengths.
    SQLLEN ind = SQL_NTS;
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLBindParameter(db.stmt(), 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 128, 0, value, sizeof value, &ind)));
    for (const char *name : {"dbo", "sys"}) {
        SCOPED_TRACE(name);
        const QString n = QString::fromLatin1(name);
        // The terminator is copied too: for "dbo" that is (3 + 1) * 2 = 8 bytes. Without it, the
        // driver could read on into what an earlier, longer name left behind.
        std::memcpy(value, n.utf16(), size_t(n.size() + 1) * 2);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(db.stmt())))
            << diagnostics(SQL_HANDLE_STMT, db.stmt()).value(0).text.toStdString();
        int rows = 0;
        while (SQLFetch(db.stmt()) == SQL_SUCCESS)
            ++rows;
        // The rule answers the name dbo with one row and sys with none, so the parameter's value,
        // and not only the statement's text, decides the answer.
        EXPECT_EQ(rows, n == QLatin1String("dbo") ? 1 : 0);
        // Closes the cursor so that the statement can be executed again; the preparation and the
        // binding survive this.
        SQLFreeStmt(db.stmt(), SQL_CLOSE);
        const QList<TdsLogEntry> rpcs = entries(TdsLogEntry::Rpc);
        ASSERT_FALSE(rpcs.isEmpty());
        // The driver turns the question mark into @P1 and sends a remote procedure call, so the
        // log has it under Rpc and not as a batch. The declared length of the parameter is the
        // driver's choice, which is why only the parts around it are compared.
        EXPECT_EQ(rpcs.last().text, QStringLiteral("select name from sys.schemas where name = @P1"));
        EXPECT_TRUE(rpcs.last().params.startsWith(QLatin1String("@P1 nvarchar(")));
        EXPECT_TRUE(rpcs.last().params.endsWith(QStringLiteral(") = N'%1'").arg(n)))
            << rpcs.last().params.toStdString();
    }
    // Drops the binding to value before the next statement binds six parameters of its own.
    SQLFreeStmt(db.stmt(), SQL_RESET_PARAMS);

    // Typed parameters render as literals of their types.
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: params_echo\n  rowcount: 1\n")));
    qint32 i = -7;
    // Each indicator says how its buffer is to be read: 3 is a byte count for the binary value,
    // SQL_NTS stands for terminated strings, the zeros belong to types of fixed size, and
    // SQL_NULL_DATA makes the parameter NULL whatever its buffer holds. The driver looks at them
    // at execution, so they have to live until then.
    SQLLEN iInd = 0, nullInd = SQL_NULL_DATA, decInd = SQL_NTS, tsInd = 0, binInd = 3, strInd = SQL_NTS;
    char dec[] = "-12.5000";
    // The fraction is in nanoseconds: 789000000 is the .789 expected in the log.
    SQL_TIMESTAMP_STRUCT ts{2024, 1, 31, 12, 34, 56, 789000000};
    unsigned char bin[] = {0x0A, 0x0B, 0xFF};
    // The quote inside the text has to come out doubled in the logged literal.
    const QString jp = QStringLiteral("日本'語");
    SQLWCHAR str[16] = {};
    std::memcpy(str, jp.utf16(), size_t(jp.size() + 1) * 2);
    SQLBindParameter(db.stmt(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &i, 0, &iInd);
    SQLBindParameter(db.stmt(), 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 18, 4, dec, sizeof dec, &decInd);
    SQLBindParameter(db.stmt(), 3, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &ts, 0, &tsInd);
    SQLBindParameter(db.stmt(), 4, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 10, 0, bin, 3, &binInd);
    SQLBindParameter(db.stmt(), 5, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, str, sizeof str, &strInd);
    // Bound to the same integer as the first parameter; only its indicator makes it NULL.
    SQLBindParameter(db.stmt(), 6, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &i, 0, &nullInd);
    ASSERT_TRUE(SQL_SUCCEEDED(db.exec(QStringLiteral("exec params_echo ?, ?, ?, ?, ?, ?"))))
        << db.diags.value(0).text.toStdString();
    const TdsLogEntry last = entries(TdsLogEntry::Rpc).last();
    EXPECT_EQ(last.text, QStringLiteral("exec params_echo @P1, @P2, @P3, @P4, @P5, @P6"));
    // Splitting at ", @" leaves the comma inside decimal(18,4) alone. It also takes the @ off each
    // piece after the first, hence "P2" below but "@P1" in the first.
    const QStringList params = last.params.split(QStringLiteral(", @"));
    ASSERT_EQ(params.size(), 6) << last.params.toStdString();
    EXPECT_EQ(params[0], QStringLiteral("@P1 int = -7"));
    EXPECT_TRUE(params[1].startsWith(QLatin1String("P2 decimal(18,4) = -12.5000"))) << params[1].toStdString();
    EXPECT_TRUE(params[2].endsWith(QLatin1String(" = '2024-01-31 12:34:56.789'"))) << params[2].toStdString();
    EXPECT_TRUE(params[3].endsWith(QLatin1String(" = 0x0A0BFF"))) << params[3].toStdString();
    EXPECT_TRUE(params[4].endsWith(QStringLiteral(" = N'日本''語'"))) << params[4].toStdString();
    EXPECT_TRUE(params[5].endsWith(QLatin1String(" = NULL"))) << params[5].toStdString();
}

TEST_F(TdsServerTest, LeadingUseLinesChangeTheDatabase)
{
    Odbc db;
    connect(db);
    // Inside brackets a closing bracket is written twice, so [test]]db] names the database
    // test]db.
    const QString batch = QStringLiteral("use [test]]db]\r\nselect db_name()");
    ASSERT_TRUE(SQL_SUCCEEDED(db.exec(batch))) << db.diags.value(0).text.toStdString();
    // The first result with columns is the select's.
    SQLSMALLINT cols = 0;
    // The use line may or may not show up as an answer of its own. An answer without columns is
    // passed over; otherwise the select's result is already current.
    SQLNumResultCols(db.stmt(), &cols);
    if (cols == 0) {
        ASSERT_TRUE(SQL_SUCCEEDED(db.moreResults()));
    }
    ASSERT_EQ(SQLFetch(db.stmt()), SQL_SUCCESS);
    EXPECT_EQ(db.text(1), QStringLiteral("test]db"));
    SQLFreeStmt(db.stmt(), SQL_CLOSE);
    EXPECT_EQ(server.statements().last(), batch); // logged exactly as received

    // The driver's own idea of the current database must agree with what db_name() answered.
    SQLWCHAR catalog[128] = {};
    SQLINTEGER len = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetConnectAttrW(db.dbc(), SQL_ATTR_CURRENT_CATALOG, catalog, sizeof catalog, &len)));
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(catalog)), QStringLiteral("test]db"));

    // A second batch without a use line still runs in test]db, so the change belongs to the
    // connection and not to one batch.
    ASSERT_TRUE(SQL_SUCCEEDED(db.exec(QStringLiteral("select db_name()"))));
    ASSERT_EQ(SQLFetch(db.stmt()), SQL_SUCCESS);
    EXPECT_EQ(db.text(1), QStringLiteral("test]db"));

    // A "use" inside a parameterised statement (sp_executesql) lasts for that call only.
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: scoped_probe\n  rowcount: 1\n")));
    // Its value does not matter. Having a parameter at all makes the driver send the text through
    // sp_executesql, which the log check below confirms.
    SQLINTEGER one = 1;
    SQLLEN ind = 0;
    SQLBindParameter(db.stmt(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &one, 0, &ind);
    ASSERT_TRUE(SQL_SUCCEEDED(db.exec(QStringLiteral("use [scoped]\nexec scoped_probe ?"))))
        << db.diags.value(0).text.toStdString();
    // Reads all the remaining answers, so that the call is over before the driver is asked for its
    // database.
    while (db.moreResults() != SQL_NO_DATA) {
    }
    SQLFreeStmt(db.stmt(), SQL_RESET_PARAMS);
    EXPECT_EQ(entries(TdsLogEntry::Rpc).last().procedure, QStringLiteral("sp_executesql"));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetConnectAttrW(db.dbc(), SQL_ATTR_CURRENT_CATALOG, catalog, sizeof catalog, &len)));
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(catalog)), QStringLiteral("test]db"));
    ASSERT_TRUE(SQL_SUCCEEDED(db.exec(QStringLiteral("select db_name()"))));
    ASSERT_EQ(SQLFetch(db.stmt()), SQL_SUCCESS);
    EXPECT_EQ(db.text(1), QStringLiteral("test]db"));
}

TEST_F(TdsServerTest, CancelEndsADelay)
{
    // Two ways for a statement to be held, by the rules loaded at the start and by WAITFOR; a
    // cancel must end both alike.
    for (const char *sql : {"select slow", "waitfor delay '00:00:30'"}) {
        SCOPED_TRACE(sql);
        // Emptied for each round, so the count of attentions below concerns this statement alone.
        server.clearLog();
        Odbc db;
        connect(db);
        // Written by the worker and read only after Join(). They are declared before the worker,
        // so they outlive it even when an ASSERT leaves the round early.
        SQLRETURN result = SQL_SUCCESS;
        QList<Diag> diags;
        QElapsedTimer timer;
        timer.start();
        TCancellableRun worker([&] {
            result = SQLExecDirectW(db.stmt(), w(QString::fromLatin1(sql)), SQL_NTS);
            diags = diagnostics(SQL_HANDLE_STMT, db.stmt());
        });
        // Both waits are needed, in this order: the server must have the statement in hand, and
        // then the client's thread must have got as far as waiting for the answer.
        ASSERT_TRUE(server.waitForHeld(QString::fromLatin1(sql)));
        ASSERT_TRUE(worker.WaitUntilItWaitsForTheServer());
        EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(db.stmt())));
        worker.Join();
        // The WAITFOR would last 30 seconds, so ending within 10 means that the cancel ended it
        // and not the passing of time.
        EXPECT_LT(timer.elapsed(), 10000);
        EXPECT_EQ(result, SQL_ERROR);
        // HY008 is ODBC's state for a cancelled operation, which sets this apart from a broken
        // link or a server error.
        EXPECT_EQ(diags.value(0).state, QStringLiteral("HY008"));
        EXPECT_EQ(entries(TdsLogEntry::Attention).size(), 1);

        // The connection stays usable.
        ASSERT_TRUE(SQL_SUCCEEDED(db.exec(QStringLiteral("select @@spid"))));
        ASSERT_EQ(SQLFetch(db.stmt()), SQL_SUCCESS);
        // The session number is 50 plus the connection's number in the log, so connection 1 reads
        // 51. The last login is the one made in this round.
        EXPECT_EQ(db.value<qint64>(1, SQL_C_SBIGINT), 50 + server.logins().last().connection);
    }
}

// A statement shows as held while it waits in a delay, and no longer once
// the wait ended; one answered at once never shows.
TEST_F(TdsServerTest, HeldStatementsShowWhileTheyWait)
{
    Odbc db;
    connect(db);
    ASSERT_TRUE(SQL_SUCCEEDED(db.exec(QStringLiteral("select @@spid"))));
    EXPECT_TRUE(server.heldStatements().isEmpty());
    // Closed here because the worker calls the driver directly, without the close that exec() does
    // first.
    SQLFreeStmt(db.stmt(), SQL_CLOSE);
    SQLRETURN result = SQL_SUCCESS;
    TCancellableRun worker(
        [&] { result = SQLExecDirectW(db.stmt(), w(QStringLiteral("waitfor delay '00:00:30'")), SQL_NTS); });
    // Written in another case than the statement and without its end: the wait finds a held
    // statement by a part of its text, ignoring case. The list below gives the text as it was
    // sent.
    ASSERT_TRUE(server.waitForHeld(QStringLiteral("WAITFOR delay")));
    EXPECT_EQ(server.heldStatements(), QStringList{QStringLiteral("waitfor delay '00:00:30'")});
    ASSERT_TRUE(worker.WaitUntilItWaitsForTheServer());
    EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(db.stmt())));
    worker.Join();
    EXPECT_EQ(result, SQL_ERROR);
    // The wait ends before the server answers the cancel.
    EXPECT_TRUE(server.heldStatements().isEmpty());
}

// A test ends a hold when it has done what it does meanwhile: the answer
// goes on as if the delay had passed (rows, no attention), and a hold whose
// statement does not contain the text waits on.
TEST_F(TdsServerTest, AnEndedHoldAnswersAsIfItsTimeHadPassed)
{
    QString error;
    // The delay of 60000 ms is far longer than the test needs, so the row can arrive early only
    // because the hold was ended.
    ASSERT_TRUE(
        server.loadRulesText(QStringLiteral("rule exact: select 7\n  delay: 60000\n  result: n int\n  row: 7\n"),
                             QStringLiteral("held"), &error))
        << error.toStdString();
    Odbc db;
    // A second connection is needed, since each one has a single statement handle and that handle
    // is busy while its statement is held.
    Odbc other;
    connect(db);
    connect(other);
    SQLFreeStmt(db.stmt(), SQL_CLOSE);
    SQLFreeStmt(other.stmt(), SQL_CLOSE);
    // Each result starts as the opposite of what is expected, so a worker that never wrote its own
    // would fail the check.
    SQLRETURN result = SQL_ERROR;
    SQLRETURN otherResult = SQL_SUCCESS;
    TCancellableRun worker([&] { result = SQLExecDirectW(db.stmt(), w(QStringLiteral("select 7")), SQL_NTS); });
    TCancellableRun waiting(
        [&] { otherResult = SQLExecDirectW(other.stmt(), w(QStringLiteral("waitfor delay '00:00:30'")), SQL_NTS); });
    ASSERT_TRUE(server.waitForHeld(QStringLiteral("select 7")));
    ASSERT_TRUE(server.waitForHeld(QStringLiteral("waitfor")));
    // Returns how many holds it ended. Only the select contains this text, in whatever case, so
    // the WAITFOR on the other connection must still be listed as held below.
    EXPECT_EQ(server.endHolds(QStringLiteral("SELECT 7")), 1);
    worker.Join();
    ASSERT_TRUE(SQL_SUCCEEDED(result));
    ASSERT_EQ(SQLFetch(db.stmt()), SQL_SUCCESS);
    EXPECT_EQ(db.value<qint64>(1, SQL_C_SBIGINT), 7);
    EXPECT_EQ(server.heldStatements(), QStringList{QStringLiteral("waitfor delay '00:00:30'")});
    ASSERT_TRUE(waiting.WaitUntilItWaitsForTheServer());
    EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(other.stmt())));
    waiting.Join();
    EXPECT_EQ(otherResult, SQL_ERROR);
    // The single attention is the cancel of the second statement; ending the hold of the first
    // must not have logged one.
    EXPECT_EQ(entries(TdsLogEntry::Attention).size(), 1);
}

// A latency delays every answer by at least itself, as a network's round
// trip does; switched off, nothing waits.
TEST_F(TdsServerTest, ALatencyDelaysEveryAnswer)
{
    Odbc db;
    connect(db);
    // Set after the connect, so the login is not part of the measured time.
    server.setLatency(std::chrono::milliseconds(100));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(SQL_SUCCEEDED(db.exec(QStringLiteral("select @@spid"))));
        SQLFreeStmt(db.stmt(), SQL_CLOSE);
    }
    // Two answers, each at least 100 ms late, make 200 ms. Only this lower bound is checked, as a
    // busy machine can always take longer.
    EXPECT_GE(timer.elapsed(), 200);
    server.setLatency(std::chrono::microseconds(0));
    ASSERT_TRUE(SQL_SUCCEEDED(db.exec(QStringLiteral("select @@spid"))));
}

TEST_F(TdsServerTest, DroppedConnectionsBreakTheLink)
{
    // Either a rule breaks the link while answering the statement, or the test breaks it
    // beforehand and the next statement runs into it. The client has to see the same in both
    // cases.
    for (bool byRule : {true, false}) {
        SCOPED_TRACE(byRule ? "by rule" : "by the test");
        Odbc db;
        connect(db);
        // In the second round this also shows that the first round's connection is no longer
        // counted.
        ASSERT_EQ(server.openConnections(), 1);
        if (!byRule)
            server.dropConnections();
        EXPECT_EQ(db.exec(byRule ? QStringLiteral("break the link") : QStringLiteral("select @@spid")), SQL_ERROR);
        EXPECT_FALSE(db.diags.isEmpty());
        // The driver knows the link is gone.
        SQLUINTEGER dead = SQL_CD_FALSE;
        SQLGetConnectAttr(db.dbc(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
        EXPECT_EQ(dead, SQLUINTEGER(SQL_CD_TRUE));
        // The server logs the end of a connection in its own time, not necessarily before the
        // client sees its error, so the test waits for the entry before it counts connections.
        EXPECT_TRUE(server.waitForLog([](const QList<TdsLogEntry> &log) {
            return log.last().kind == TdsLogEntry::Disconnect && log.last().text == QLatin1String("dropped");
        }));
        EXPECT_EQ(server.openConnections(), 0);
    }
}

TEST_F(TdsServerTest, LoginsAreRecordedAndCanBeRefused)
{
    Odbc db;
    // Braces let a value contain the semicolon and equals sign that would otherwise end it or
    // split it; they are not part of the password the server receives.
    connect(db, QStringLiteral("UID=o'neil;PWD={p;w=d};APP=zk test;DATABASE=tempdb"));
    ASSERT_EQ(server.logins().size(), 1);
    const TdsLoginRecord login = server.logins().first();
    EXPECT_EQ(login.user, QStringLiteral("o'neil"));
    EXPECT_EQ(login.password, QStringLiteral("p;w=d"));
    EXPECT_EQ(login.appName, QStringLiteral("zk test"));
    EXPECT_EQ(login.database, QStringLiteral("tempdb"));
    // The version as the login message carries it, here that of TDS 7.4.
    EXPECT_EQ(login.tdsVersion, 0x74000004u);
    EXPECT_FALSE(login.refused);
    ASSERT_TRUE(SQL_SUCCEEDED(db.exec(QStringLiteral("select db_name(), suser_sname()"))));
    ASSERT_EQ(SQLFetch(db.stmt()), SQL_SUCCESS);
    EXPECT_EQ(db.text(1), QStringLiteral("tempdb"));
    EXPECT_EQ(db.text(2), QStringLiteral("o'neil"));

    Odbc refused;
    EXPECT_FALSE(refused.connect(server.connectionString() + QStringLiteral(";UID=refused_user")));
    // The driver may add records of its own next to the server's, so error 18456 is looked for
    // among all of them instead of at a fixed place.
    bool found = false;
    for (const Diag &d : std::as_const(refused.diags))
        found = found || (d.native == 18456 && d.text.contains(QLatin1String("Login failed for user 'refused_user'.")));
    EXPECT_TRUE(found);
    EXPECT_TRUE(server.logins().last().refused);

    // A client that requires encryption gives up: the server offers none.
    Odbc encrypted;
    EXPECT_FALSE(encrypted.connect(server.connectionString() + QStringLiteral(";Encryption=require")));
    EXPECT_FALSE(encrypted.diags.isEmpty());
}

TEST_F(TdsServerTest, GeneratedRowsStream)
{
    // seq counts from its first argument in steps of its second, and from 1 by 1 without
    // arguments; {n} is the row's number. The rows are made by the rule, so the test can ask for
    // many without writing them out.
    ASSERT_TRUE(server.loadRulesText(QStringLiteral(
        "rule exact: select generated\n"
        "  result: id int, name nvarchar(20), amount decimal(18,4), at datetime2(7), flag bit, code varchar(12), "
        "nothing int\n"
        "  rows: 200000 generated: seq, N'行 {n}', seq(0.0001, 1.0001), seq('2024-01-01 00:00:00', 0.0000001), seq, "
        "'C{n}', NULL\n")));
    Odbc db;
    connect(db);
    ASSERT_TRUE(SQL_SUCCEEDED(db.exec(QStringLiteral("select generated"))));
    int rows = 0;
    while (SQLFetch(db.stmt()) == SQL_SUCCESS) {
        ++rows;
        // Each row is counted but only the two ends are read in full: an error that adds up over
        // the rows would show in the last one.
        if (rows == 1 || rows == 200000) {
            EXPECT_EQ(db.value<qint64>(1, SQL_C_SBIGINT), rows);
            EXPECT_EQ(db.text(2), QStringLiteral("行 %1").arg(rows));
            // Row n holds 0.0001 + (n - 1) * 1.0001. For row 200000 that is 0.0001 + 200018.9999 =
            // 200019.0000, exact in decimal, where summing in floating point could drift.
            EXPECT_EQ(db.text(3), rows == 1 ? QStringLiteral("0.0001") : QStringLiteral("200019.0000"));
            const auto ts = db.value<SQL_TIMESTAMP_STRUCT>(4, SQL_C_TYPE_TIMESTAMP);
            ASSERT_TRUE(ts);
            EXPECT_EQ(ts->fraction, SQLUINTEGER((rows - 1) * 100)); // 100 ns a row
            // The running number goes into a bit column, which alternates with it: row 1 reads 1
            // and row 200000 reads 0.
            EXPECT_EQ(db.value<unsigned char>(5, SQL_C_BIT), rows % 2);
            EXPECT_EQ(db.text(6), QStringLiteral("C%1").arg(rows));
            EXPECT_EQ(db.text(7), std::nullopt);
        }
    }
    EXPECT_EQ(rows, 200000);
    // The row count is asked for after the last fetch, when the count the server sends behind the
    // rows has arrived.
    SQLLEN count = -1;
    SQLRowCount(db.stmt(), &count);
    EXPECT_EQ(count, 200000);
}

TEST_F(TdsServerTest, TsqlLogsOnAndQueries)
{
    // A second client on another FreeTDS library shows that the answers do not merely suit the
    // ODBC driver.
    QProcess tsql;
    tsql.start(QStringLiteral("tsql"),
               {QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(server.port()),
                QStringLiteral("-U"), QStringLiteral("sa"), QStringLiteral("-P"), QStringLiteral("x")});
    ASSERT_TRUE(tsql.waitForStarted(10000));
    // The whole session is written ahead; "go" on its own line sends the batch before it. Closing
    // the channel afterwards gives tsql an end of input, so it cannot wait for more.
    tsql.write("select @@version\ngo\nselect * from all_types\ngo\nexec several\ngo\nexit\n");
    tsql.closeWriteChannel();
    ASSERT_TRUE(tsql.waitForFinished(20000));
    const QString out = QString::fromUtf8(tsql.readAllStandardOutput());
    EXPECT_EQ(tsql.exitCode(), 0);
    EXPECT_TRUE(out.contains(QLatin1String("15.0.2000.5"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("テスト's"))) << out.toStdString();
    // tsql shows an error's number, severity, state and line as sent.
    const QString err = QString::fromUtf8(tsql.readAllStandardError());
    EXPECT_TRUE(err.contains(QLatin1String("Msg 547 (severity 16, state 0) from ZKTDS Line 2"))) << err.toStdString();
    // No database was asked for on the command line, so the login is logged with master.
    EXPECT_EQ(entries(TdsLogEntry::Login).value(0).text, QStringLiteral("sa database=master app=TSQL"));
}

TEST(TdsServerProgram, ListensOnTheChosenPortAndLogs)
{
    // Runs the server as a program of its own, without the fixture. The temporary directory holds
    // its log and goes with the test.
    QTemporaryDir dir;
    const QString logFile = dir.filePath(QStringLiteral("requests.log"));
    QProcess program;
    program.start(QStringLiteral(ZK_BINARY_DIR "/bin/zk-tds-server"),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--rules"),
                   QStringLiteral(ZK_FIXTURES_DIR "/tds_server.rules"), QStringLiteral("--log"), logFile});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(program.waitForReadyRead(10000));
    // The program prints the port it got as its first line. Text that is no number converts to 0,
    // which the next check refuses.
    const int port = program.readLine().trimmed().toInt();
    ASSERT_GT(port, 0);
    {
        // The inner block closes the connection before the program is told to stop.
        Odbc db;
        ASSERT_TRUE(db.connect(QStringLiteral("DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=%1;UID=sa;PWD=x;"
                                              "TDS_Version=7.4;ClientCharset=UTF-8")
                                   .arg(port)));
        ASSERT_TRUE(SQL_SUCCEEDED(db.exec(QStringLiteral("select * from all_types"))));
    }
    // Asks the program to end, and the exit code 0 below means it did so in an orderly way. Its
    // log is read only after it has gone, so nothing is still on its way to the file.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(log.contains(QLatin1String("[1] login: sa database=master"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("[1] batch: select * from all_types"))) << log.toStdString();

    QProcess bad;
    // Rules that cannot be read must stop the program with exit code 1 and a message naming the
    // file; it must not go on and serve without them.
    bad.start(QStringLiteral(ZK_BINARY_DIR "/bin/zk-tds-server"),
              {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--rules"),
               dir.filePath(QStringLiteral("none.rules"))});
    ASSERT_TRUE(bad.waitForFinished(10000));
    EXPECT_EQ(bad.exitCode(), 1);
    EXPECT_TRUE(bad.readAllStandardError().contains("none.rules"));
}

TEST_F(TdsServerTest, TransactionRequestsAreAnsweredAndLogged)
{
    Odbc db;
    connect(db);
    // Asks the server for the transaction depth over the same connection, as that is where the
    // transaction lives. -1 stands for no value read. The cursor is closed again so that it does
    // not stand in the way of the calls that follow.
    auto tranCount = [&] {
        db.exec(QStringLiteral("select @@trancount"));
        SQLFetch(db.stmt());
        const auto n = db.value<qint64>(1, SQL_C_SBIGINT);
        SQLCloseCursor(db.stmt());
        return n.value_or(-1);
    };
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLSetConnectAttr(db.dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)));
    // Switching autocommit off begins a transaction at once, before any statement: the first
    // "begin" in the log below.
    EXPECT_EQ(tranCount(), 1);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, db.dbc(), SQL_COMMIT)));
    EXPECT_EQ(tranCount(), 1); // without autocommit the next transaction starts at once
    EXPECT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, db.dbc(), SQL_ROLLBACK)));
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLSetConnectAttr(db.dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0)));
    EXPECT_EQ(tranCount(), 0);
    // One request may end a transaction and begin the next, which the server logs as a single
    // entry such as "commit, begin". Four driver calls therefore give four entries.
    QStringList tm;
    for (const TdsLogEntry &e : entries(TdsLogEntry::Transaction))
        tm << e.text;
    // FreeTDS ends an open transaction with a rollback when autocommit comes back on.
    EXPECT_EQ(tm, QStringList({QStringLiteral("begin"), QStringLiteral("commit, begin"),
                               QStringLiteral("rollback, begin"), QStringLiteral("rollback")}));

    // Batches may run transactions too (a statement with no result and no
    // count gives SQL_NO_DATA).
    ASSERT_NE(db.exec(QStringLiteral("begin transaction")), SQL_ERROR);
    EXPECT_EQ(tranCount(), 1);
    ASSERT_NE(db.exec(QStringLiteral("commit")), SQL_ERROR);
    EXPECT_EQ(tranCount(), 0);
    // With nothing left open, a further commit is refused with error 3902.
    EXPECT_EQ(db.exec(QStringLiteral("commit")), SQL_ERROR);
    EXPECT_EQ(db.diags.value(0).native, 3902);
}

TEST_F(TdsServerTest, ClosingAResultEarlyCancelsTheStream)
{
    // Five million rows are far more than the client will read, so the server is still sending
    // when the cursor is closed.
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: select many\n"
                                                    "  result: id int, name nvarchar(40)\n"
                                                    "  rows: 5000000 generated: seq, N'a rather long name {n}'\n")));
    Odbc db;
    connect(db);
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(SQL_SUCCEEDED(db.exec(QStringLiteral("select many"))));
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(SQLFetch(db.stmt()), SQL_SUCCESS);
    // Closing the cursor with rows outstanding makes the driver send an attention, and the server
    // has to notice it in the middle of the stream.
    EXPECT_TRUE(SQL_SUCCEEDED(SQLCloseCursor(db.stmt())));
    EXPECT_TRUE(
        server.waitForLog([](const QList<TdsLogEntry> &log) { return log.last().kind == TdsLogEntry::Attention; }));
    // The rest of the old result must not get mixed into the next answer on the same connection.
    ASSERT_TRUE(SQL_SUCCEEDED(db.exec(QStringLiteral("select @@spid"))));
    EXPECT_EQ(SQLFetch(db.stmt()), SQL_SUCCESS);
    EXPECT_LT(timer.elapsed(), 5000); // far less than streaming every row
}

} // namespace

namespace {

using Fate = TdsLogEntry::Fate;

// What each step of a case does: SQL, or (after "odbc: ") a call of the
// driver: "autocommit off|on", "commit", "rollback" (SQLEndTran), "cancel
// <sql>" (SQLCancel once the server holds it), "drop" (the link breaks),
// "close" (SQLDisconnect).
struct TransactionCase
{
    // Put into the failure messages as a trace, so it should tell the cases apart.
    const char *name;
    // Run in order on one connection, so a SET or BEGIN in one step holds for those after it.
    // Besides the calls listed above there is "odbc: refused commit", a commit that has to fail.
    // "drop" and "close" leave no connection behind and can only stand last.
    QStringList steps;
    // May be empty, in which case only the other fields are checked. The text should occur in no
    // later statement of the case, or the wrong one is looked up.
    QList<QPair<const char *, Fate>> fates; // the last statement containing the text, and its fate
    int tranCount;                          // @@TRANCOUNT after the steps; -1: the link is gone
    // A null pointer demands that no transaction end was logged at all; it does not skip the
    // check.
    const char *ended;                      // the log's last line on a transaction's end, if any
    // Counts only the last step that is SQL, plus a refused commit. Errors in earlier steps are
    // not compared, so they do not have to be listed.
    int lastError = 0;                      // the first error the last SQL step got (0: none)
    bool xactAbort = false;                 // @@OPTIONS & 16384 after the steps
    int lastMessage = 0;                    // the first message the last SQL step got (0: none)
};

// The answers the cases build on. "insert into t values (9)" also contains "insert into t", and
// the cases expect error 2627 for it, so the narrow rule stands ahead of the wide one. "dooms"
// says what an error does to the transaction beyond its own statement. The pair around "refuse tm
// commit" works as a switch: one statement sets it, and the next transaction-manager commit finds
// it, clears it and fails, so later cases commit normally.
const char *const kTransactionRules = R"(
rule contains: proc_commits
  rowcount: 1
  procedure: commit
rule contains: proc_rolls_back
  rowcount: 1
  procedure: rollback
rule contains: proc_begins
  procedure: begin
rule contains: sp_executesql N'COMMIT'
  procedure: commit
rule contains: valuse
  error: 102, 1, 15, 1, Incorrect syntax near 'valuse'.
rule contains: values (9)
  error: 2627, 1, 14, 1, Violation of PRIMARY KEY constraint 'PK_t'. Cannot insert duplicate key in object 'dbo.t'.
rule contains: insert into t
  rowcount: 1
rule contains: update deadlocked
  dooms: transaction
  error: 1205, 51, 13, 1, Transaction (Process ID 52) was deadlocked on lock resources with another process and has been chosen as the deadlock victim. Rerun the transaction.
rule contains: exec slow
  delay: 30000
  rowcount: 1
rule contains: update uncommittable
  dooms: uncommittable
  error: 50000, 1, 16, 1, zk: the transaction can no longer be committed
rule exact: COMMIT TRAN zkdoom
  dooms: uncommittable
  error: 3930, 1, 16, 1, The current transaction cannot be committed and cannot support operations that write to the log file. Roll back the transaction.
rule exact: exec zk_refuse_tm_commit
  set: refuse tm commit
  rowcount: 0
rule regex: ^tm commit
  if: refuse tm commit
  clear: refuse tm commit
  dooms: transaction
  error: 1205, 51, 13, 1, Transaction (Process ID 52) was deadlocked on lock resources with another process and has been chosen as the deadlock victim. Rerun the transaction.
rule contains: proc_works
  return: 0
rule contains: proc_fails
  error: 50000, 1, 16, 1, the call failed
  return: 1
rule contains: from NoSuchTable
  error: 208, 1, 16, 1, Invalid object name 'NoSuchTable'.
rule contains: from zk_present
  result: n int
  row: 1
rule contains: from zk_absent
  result: n int
rule contains: exec zk_after_temp
  rowcount: 0
)";

// A batch that decides on the return code by GOTO. For a procedure returning 0 it reaches COMMIT
// and jumps over the rollback to Done; after an error or another code it jumps to Failed and rolls
// back, provided something is still open.
QString JobShaped(const char *procedure)
{
    return QStringLiteral("DECLARE @rc int\nBEGIN TRANSACTION\nEXEC @rc = %1\n"
                          "IF @@ERROR <> 0 OR @rc <> 0 GOTO Failed\nCOMMIT TRANSACTION\nGOTO Done\n"
                          "Failed:\nIF @@TRANCOUNT > 0 ROLLBACK TRANSACTION\nDone:")
        .arg(QLatin1String(procedure));
}

// Each entry is a session of its own. In the first, BEGIN TRAN takes the depth to 1 and the second
// to 2, and COMMIT brings it back to 1: both inserts are still Open, the expected depth is 1 and
// no end is logged. The next entry adds one COMMIT; the depth reaches 0, and only then are both
// Committed and one line written that counts two statements. The inserted number tells the
// statements apart, and 9 is the one that fails.
const TransactionCase kTransactionCases[] = {
    {"a nested BEGIN TRAN counts: the inner COMMIT leaves it open",
     {"BEGIN TRAN", "insert into t values (1)", "BEGIN TRAN", "insert into t values (2)", "COMMIT"},
     {{"values (1)", Fate::Open}, {"values (2)", Fate::Open}},
     1,
     nullptr},
    {"the outer COMMIT keeps every level",
     {"BEGIN TRAN", "insert into t values (1)", "BEGIN TRAN", "insert into t values (2)", "COMMIT", "COMMIT"},
     {{"values (1)", Fate::Committed}, {"values (2)", Fate::Committed}},
     0,
     "committed: 2 statements kept, the first: insert into t values (1)"},
    {"ROLLBACK undoes every level",
     {"BEGIN TRAN", "insert into t values (1)", "BEGIN TRAN", "insert into t values (2)", "ROLLBACK"},
     {{"values (1)", Fate::RolledBack}, {"values (2)", Fate::RolledBack}},
     0,
     "rolled back: 2 statements undone, the first: insert into t values (1)"},
    {"a rollback to a savepoint undoes what came after it",
     {"BEGIN TRAN", "insert into t values (1)", "SAVE TRAN s1", "insert into t values (2)", "ROLLBACK TRAN s1",
      "COMMIT"},
     {{"values (1)", Fate::Committed}, {"values (2)", Fate::RolledBack}},
     0,
     "committed: 1 statement kept, the first: insert into t values (1)"},
    {"a batch that a rule answers runs its transaction statements where they stand",
     {"BEGIN TRAN\ninsert into t values (1)\nROLLBACK", "BEGIN TRAN\ninsert into t values (2)\nCOMMIT TRAN"},
     {{"values (1)", Fate::RolledBack}, {"values (2)", Fate::Committed}},
     0,
     "committed: 1 statement kept, the first: BEGIN TRAN insert into t values (2) COMMIT TRAN"},
    {"an error ends only its statement",
     {"BEGIN TRAN", "insert into t values (1)", "insert into t values (9)", "insert into t values (3)\nCOMMIT"},
     {{"values (1)", Fate::Committed}, {"values (9)", Fate::RolledBack}, {"values (3)", Fate::Committed}},
     0,
     "committed: 2 statements kept, the first: insert into t values (1)"},
    {"XACT_ABORT ON: an error rolls back the transaction, the rest of the batch is not run",
     {"SET XACT_ABORT ON", "BEGIN TRAN", "insert into t values (1)",
      "insert into t values (9)\ninsert into t values (3)\nCOMMIT"},
     {{"values (1)", Fate::RolledBack}, {"values (9)", Fate::RolledBack}},
     0,
     "rolled back by error 2627 (XACT_ABORT ON): 1 statement undone, the first: insert into t values (1)",
     2627,
     true},
    {"an attention ends the batch and leaves the transaction open",
     {"BEGIN TRAN", "insert into t values (1)", "odbc: cancel exec slow"},
     {{"values (1)", Fate::Open}, {"exec slow", Fate::RolledBack}},
     1,
     nullptr},
    {"XACT_ABORT ON: an attention rolls the transaction back",
     {"SET XACT_ABORT ON", "BEGIN TRAN", "insert into t values (1)", "odbc: cancel exec slow"},
     {{"values (1)", Fate::RolledBack}, {"exec slow", Fate::RolledBack}},
     0,
     "rolled back by an attention (XACT_ABORT ON): 1 statement undone, the first: insert into t values (1)",
     0,
     true},
    {"an error that dooms the transaction rolls it back without XACT_ABORT",
     {"BEGIN TRAN", "insert into t values (1)", "update deadlocked\nCOMMIT"},
     {{"values (1)", Fate::RolledBack}, {"deadlocked", Fate::RolledBack}},
     0,
     "rolled back by error 1205: 1 statement undone, the first: insert into t values (1)",
     1205},
    {"caught in TRY, a dooming error leaves the transaction uncommittable until the batch ends",
     {"BEGIN TRAN", "insert into t values (1)",
      "BEGIN TRY\nupdate deadlocked\nEND TRY\nBEGIN CATCH\nIF XACT_STATE() = 1 COMMIT\nEND CATCH"},
     {{"values (1)", Fate::RolledBack}},
     0,
     "rolled back at the end of the batch (uncommittable): 1 statement undone, the first: insert into t values (1)",
     1205}, // the test server sends a rule's error as written, also into a CATCH
    {"an error that leaves the transaction uncommittable: the COMMIT after it fails, the batch's end rolls back",
     {"BEGIN TRAN", "insert into t values (1)", "update uncommittable\nCOMMIT"},
     {{"values (1)", Fate::RolledBack}},
     0,
     "rolled back at the end of the batch (uncommittable): 1 statement undone, the first: insert into t values (1)",
     50000},
    {"a COMMIT refused as uncommittable commits nothing: the batch's end rolls back",
     {"BEGIN TRAN", "insert into t values (1)", "COMMIT TRAN zkdoom"},
     {{"values (1)", Fate::RolledBack}},
     0,
     "rolled back at the end of the batch (uncommittable): 1 statement undone, the first: insert into t values (1)",
     3930},
    {"a transaction-manager commit refused as a deadlock victim rolls back",
     {"exec zk_refuse_tm_commit", "odbc: autocommit off", "insert into t values (1)", "odbc: refused commit"},
     {{"values (1)", Fate::RolledBack}},
     0,
     "rolled back by error 1205: 1 statement undone, the first: insert into t values (1)",
     1205},
    {"caught in TRY, an error that does not doom leaves the transaction committable",
     {"BEGIN TRAN", "insert into t values (1)",
      "BEGIN TRY\ninsert into t values (9)\nEND TRY\nBEGIN CATCH\nIF XACT_STATE() = 1 COMMIT\nEND CATCH"},
     {{"values (1)", Fate::Committed}},
     0,
     "committed: 1 statement kept, the first: insert into t values (1)",
     2627},
    {"a dropped link rolls back",
     {"BEGIN TRAN", "insert into t values (1)", "odbc: drop"},
     {{"values (1)", Fate::RolledBack}},
     -1,
     "rolled back as the link dropped: 1 statement undone, the first: insert into t values (1)"},
    {"a connection that closes rolls back",
     {"BEGIN TRAN", "insert into t values (1)", "odbc: close"},
     {{"values (1)", Fate::RolledBack}},
     -1,
     "rolled back as the link closed: 1 statement undone, the first: insert into t values (1)"},
    {"autocommit off: SQLEndTran commits and rolls back, the next transaction begins at once",
     {"odbc: autocommit off", "insert into t values (1)", "odbc: commit", "insert into t values (2)", "odbc: rollback",
      "insert into t values (3)"},
     {{"values (1)", Fate::Committed}, {"values (2)", Fate::RolledBack}, {"values (3)", Fate::Open}},
     1,
     "rolled back: 1 statement undone, the first: insert into t values (2)"},
    {"autocommit back on rolls back what is open (FreeTDS)",
     {"odbc: autocommit off", "insert into t values (1)", "odbc: autocommit on"},
     {{"values (1)", Fate::RolledBack}},
     0,
     "rolled back: 1 statement undone, the first: insert into t values (1)"},
    {"IMPLICIT_TRANSACTIONS ON: a change opens a transaction, BEGIN TRAN a second level",
     {"SET IMPLICIT_TRANSACTIONS ON", "BEGIN TRAN", "insert into t values (1)"},
     {{"values (1)", Fate::Open}},
     2,
     nullptr},
    {"outside a transaction a statement is kept at once, a failed one undone",
     {"insert into t values (1)", "insert into t values (9)"},
     {{"values (1)", Fate::Committed}, {"values (9)", Fate::RolledBack}},
     0,
     nullptr,
     2627},
    {"control of flow on the return code commits what succeeded",
     {JobShaped("proc_works")},
     {{"proc_works", Fate::Committed}},
     0,
     "committed: 1 statement kept, the first: DECLARE @rc int BEGIN TRANSACTION EXEC @rc = proc_works IF @@ERROR <> 0 OR "
     "@rc <> 0 GOTO Failed COMMIT TRANSACTION GO..."},
    {"control of flow on @@ERROR rolls back what failed",
     {JobShaped("proc_fails")},
     {{"proc_fails", Fate::RolledBack}},
     0,
     "rolled back: 0 statements undone",
     50000},
    {"SET XACT_ABORT ON at a batch's start: the BEGIN after it runs, and the option reads ON",
     {"SET XACT_ABORT ON\nBEGIN TRAN", "insert into t values (1)"},
     {{"values (1)", Fate::Open}},
     1,
     nullptr,
     0,
     true},
    {"SET NOCOUNT ON at a batch's start: the BEGIN and COMMIT after it run",
     {"SET NOCOUNT ON\nBEGIN TRAN\ninsert into t values (1)", "SET NOCOUNT ON\nCOMMIT TRANSACTION"},
     {{"values (1)", Fate::Committed}},
     0,
     "committed: 1 statement kept, the first: SET NOCOUNT ON BEGIN TRAN insert into t values (1)"},
    {"two options in one batch each keep their own value",
     {"SET XACT_ABORT ON\nSET NOCOUNT OFF"},
     {},
     0,
     nullptr,
     0,
     true},
    {"XACT_ABORT ON: an error at a statement the batch never reaches still rolls back",
     {"SET XACT_ABORT ON", "BEGIN TRAN", "insert into t values (1)", "RETURN\ninsert into t values (9)"},
     {{"values (1)", Fate::RolledBack}},
     0,
     "rolled back by error 2627 (XACT_ABORT ON): 1 statement undone, the first: insert into t values (1)",
     2627,
     true},
    {"a dooming error at a statement the batch never reaches still rolls back",
     {"BEGIN TRAN", "insert into t values (1)", "RETURN\nupdate deadlocked"},
     {{"values (1)", Fate::RolledBack}},
     0,
     "rolled back by error 1205: 1 statement undone, the first: insert into t values (1)",
     1205},
    {"RAISERROR of severity 16 reaches the client and leaves the transaction open",
     {"BEGIN TRAN", "insert into t values (1)", "RAISERROR (N'止めました', 16, 1)"},
     {{"values (1)", Fate::Open}},
     1,
     nullptr,
     50000},
    {"RAISERROR does not honour XACT_ABORT",
     {"SET XACT_ABORT ON", "BEGIN TRAN", "insert into t values (1)", "RAISERROR ('stopped', 11, 1) WITH NOWAIT"},
     {{"values (1)", Fate::Open}},
     1,
     nullptr,
     50000,
     true},
    {"RAISERROR inside TRY goes to the CATCH, not to the client",
     {"BEGIN TRAN", "BEGIN TRY\nRAISERROR ('x', 16, 1)\nEND TRY\nBEGIN CATCH\nROLLBACK\nEND CATCH"},
     {},
     0,
     "rolled back: 0 statements undone"},
    {"SET ANSI_DEFAULTS ON switches implicit transactions on",
     {"SET ANSI_DEFAULTS ON", "insert into t values (1)"},
     {{"values (1)", Fate::Open}},
     1,
     nullptr},
    {"SET ANSI_DEFAULTS OFF switches them off again",
     {"SET ANSI_DEFAULTS ON", "SET ANSI_DEFAULTS OFF", "insert into t values (1)"},
     {{"values (1)", Fate::Committed}},
     0,
     nullptr},
    {"an attention ends the batch at the statement it stops: nothing after it runs",
     {"BEGIN TRAN", "insert into t values (1)", "odbc: cancel exec slow\nIF @@TRANCOUNT > 0 COMMIT TRANSACTION"},
     {{"values (1)", Fate::Open}, {"exec slow", Fate::RolledBack}},
     1,
     nullptr},
    {"an attention in a statement under a condition the server cannot work out ends the batch there",
     {"BEGIN TRAN", "insert into t values (1)",
      "odbc: cancel IF OBJECT_ID(N't') IS NULL exec slow\nIF @@TRANCOUNT > 0 COMMIT TRANSACTION"},
     {{"values (1)", Fate::Open}},
     1,
     nullptr},
    {"autocommit off: a transaction-manager commit at @@TRANCOUNT 2 ends every level",
     {"odbc: autocommit off", "BEGIN TRAN", "insert into t values (1)", "odbc: commit"},
     {{"values (1)", Fate::Committed}},
     1,
     "committed: 1 statement kept, the first: insert into t values (1)"},
    {"a syntax error refuses the whole batch: nothing of it runs, and XACT_ABORT leaves the transaction",
     {"SET XACT_ABORT ON", "BEGIN TRAN", "insert into t values (1)", "COMMIT\ninsert into t valuse (2)"},
     {{"values (1)", Fate::Open}, {"valuse", Fate::RolledBack}},
     1,
     nullptr,
     102,
     true},
    {"a name that does not resolve ends the batch, uncaught by its TRY, and leaves the transaction",
     {"BEGIN TRAN", "insert into t values (1)",
      "BEGIN TRY\nselect * from NoSuchTable\nEND TRY\nBEGIN CATCH\nROLLBACK\nEND CATCH\nCOMMIT"},
     {{"values (1)", Fate::Open}, {"NoSuchTable", Fate::RolledBack}},
     1,
     nullptr,
     208},
    {"XACT_ABORT ON: a name that does not resolve rolls back, uncaught by its TRY",
     {"SET XACT_ABORT ON", "BEGIN TRAN", "insert into t values (1)",
      "BEGIN TRY\nselect * from NoSuchTable\nEND TRY\nBEGIN CATCH\nIF XACT_STATE() <> 0 COMMIT\nEND CATCH"},
     {{"values (1)", Fate::RolledBack}},
     0,
     "rolled back by error 208 (XACT_ABORT ON): 1 statement undone, the first: insert into t values (1)",
     208,
     true},
    {"transaction and savepoint names are case-sensitive",
     {"BEGIN TRAN Outer", "insert into t values (1)", "SAVE TRAN s1", "insert into t values (2)",
      "ROLLBACK TRAN outer\nROLLBACK TRAN S1"},
     {{"values (1)", Fate::Open}, {"values (2)", Fate::Open}},
     1,
     nullptr,
     6401},
    {"IMPLICIT_TRANSACTIONS ON: a procedure's statements open the transaction",
     {"SET IMPLICIT_TRANSACTIONS ON", "exec proc_works"},
     {{"proc_works", Fate::Open}},
     1,
     nullptr},
    {"RAISERROR of severity 20 WITH LOG ends the link, and the transaction with it",
     {"BEGIN TRAN", "insert into t values (1)", "RAISERROR ('fatal', 20, 1) WITH LOG\nCOMMIT"},
     {{"values (1)", Fate::RolledBack}},
     -1,
     "rolled back as the link dropped: 1 statement undone, the first: insert into t values (1)",
     50000},
    {"RAISERROR of severity 10 comes as a message",
     {"BEGIN TRAN", "insert into t values (1)", "RAISERROR ('note', 10, 1)"},
     {{"values (1)", Fate::Open}},
     1,
     nullptr,
     0,
     false,
     50000},
    {"IF EXISTS runs its statement as the guard's query is answered; unanswered, it holds",
     {"BEGIN TRAN", "IF EXISTS (select n from zk_present) insert into t values (1)",
      "IF EXISTS (select n from zk_absent) insert into t values (2)",
      "IF NOT EXISTS (select * from sysobjects where id = object_id(N'[dbo].[t]')) insert into t values (3)",
      "IF EXISTS (select * from sysobjects where id = object_id(N'[dbo].[t]')) insert into t values (4)", "COMMIT"},
     {{"values (1)", Fate::Committed},
      {"values (2)", Fate::RolledBack},
      {"values (3)", Fate::RolledBack},
      {"values (4)", Fate::Committed}},
     0,
     "committed: 2 statements kept, the first: IF EXISTS (select n from zk_present) insert into t values (1)"},
    {"a procedure that commits the caller's transaction keeps its own work with it and ends with 266",
     {"BEGIN TRAN", "insert into t values (1)", "exec proc_commits\ninsert into t values (3)"},
     {{"values (1)", Fate::Committed}, {"values (3)", Fate::Committed}},
     0,
     "committed: 2 statements kept, the first: insert into t values (1)",
     266},
    {"a procedure that rolls back the caller's transaction ends with 266, and the batch goes on",
     {"BEGIN TRAN", "insert into t values (1)", "exec proc_rolls_back\ninsert into t values (3)"},
     {{"values (1)", Fate::RolledBack}, {"values (3)", Fate::Committed}},
     0,
     "rolled back: 2 statements undone, the first: insert into t values (1)",
     266},
    {"a procedure that begins a transaction leaves it open and ends with 266",
     {"exec proc_begins\ninsert into t values (1)"},
     {{"values (1)", Fate::Open}},
     1,
     nullptr,
     266},
    {"dynamic SQL that commits is a call like a procedure's",
     {"BEGIN TRAN", "insert into t values (1)", "EXEC sp_executesql N'COMMIT'"},
     {{"values (1)", Fate::Committed}},
     0,
     "committed: 2 statements kept, the first: insert into t values (1)",
     266},
    {"a TRY around the call takes 266 to its CATCH",
     {"BEGIN TRAN", "insert into t values (1)",
      "BEGIN TRY\nexec proc_commits\nEND TRY\nBEGIN CATCH\nRAISERROR ('caught', 10, 1)\nEND CATCH"},
     {{"values (1)", Fate::Committed}},
     0,
     "committed: 2 statements kept, the first: insert into t values (1)",
     0,
     false,
     50000},
    {"IMPLICIT_TRANSACTIONS ON: the transaction a procedure opens and commits is its own, no 266",
     {"SET IMPLICIT_TRANSACTIONS ON", "exec proc_commits"},
     {{"proc_commits", Fate::Committed}},
     0,
     "committed: 1 statement kept, the first: exec proc_commits"},
    {"fate lines neither count nor name the state read as work",
     {"BEGIN TRAN", "select @@TRANCOUNT, XACT_STATE()", "insert into t values (1)", "select @@TRANCOUNT, XACT_STATE()",
      "COMMIT"},
     {{"values (1)", Fate::Committed}},
     0,
     "committed: 1 statement kept, the first: insert into t values (1)"},
    // The session's temporary tables, each CREATE ahead of the statement a
    // rule answers.
    {"a second CREATE of a temporary table the session holds is refused with 2714",
     {"create table #t (a int)\nexec zk_after_temp", "create table #t (a int)\nexec zk_after_temp"},
     {},
     0,
     nullptr,
     2714},
    {"one made in a committed transaction stays",
     {"BEGIN TRAN", "create table #t (a int)\nexec zk_after_temp", "COMMIT",
      "create table #t (a int)\nexec zk_after_temp"},
     {},
     0,
     "committed: 1 statement kept, the first: create table #t (a int) exec zk_after_temp",
     2714},
    {"one made in a transaction goes with its rollback, a global one is not the session's",
     {"BEGIN TRAN", "create table #t (a int)\nexec zk_after_temp", "create table ##t (a int)\nexec zk_after_temp",
      "ROLLBACK", "create table #t (a int)\ncreate table ##t (a int)\nexec zk_after_temp"},
     {},
     0,
     "rolled back: 2 statements undone, the first: create table #t (a int) exec zk_after_temp"},
    {"a rollback to a savepoint made before it takes it too",
     {"BEGIN TRAN", "SAVE TRAN s1", "create table #t (a int)\nexec zk_after_temp", "ROLLBACK TRAN s1",
      "create table #t (a int)\nexec zk_after_temp"},
     {},
     1,
     "rolled back to savepoint s1: 1 statement undone, the first: create table #t (a int) exec zk_after_temp"},
    {"a DROP lets the name be made again",
     {"create table #t (a int)\nexec zk_after_temp", "drop table if exists #u, #t\nexec zk_after_temp",
      "create table #t (a int)\nexec zk_after_temp"},
     {},
     0,
     nullptr},
    // A guard on OBJECT_ID drops only a table the session holds: #u, made
    // by the second step's guard, refuses the last CREATE.
    {"a guard on OBJECT_ID('tempdb..#t') reads the session's temporary tables",
     {"create table #t (a int)\nexec zk_after_temp",
      "if object_id('tempdb..#t') is not null drop table #t\n"
      "if object_id(N'tempdb.dbo.#u') is null create table #u (a int)\n"
      "create table #t (a int)\nexec zk_after_temp",
      "create table #u (a int)\nexec zk_after_temp"},
     {},
     0,
     nullptr,
     2714},
};

// What the server keeps of each statement, through the driver, case by
// case as SQL Server would keep it.
TEST_F(TdsServerTest, TransactionsEndAsOnSqlServer)
{
    // Loaded once for all cases, so a case must not leave a rule's switch set behind it.
    ASSERT_TRUE(server.loadRulesText(QString::fromUtf8(kTransactionRules), QStringLiteral("transactions")));
    for (const TransactionCase &c : kTransactionCases) {
        SCOPED_TRACE(c.name);
        // Fates are looked up by text and many cases use the same inserts, so the statements of
        // the case before have to be gone.
        server.clearLog();
        // Held by pointer so that a step can end the connection in the middle of a case.
        auto db = std::make_unique<Odbc>();
        connect(*db);
        // Taken right after the connect, while the last login is surely this one. The log lines
        // further down are picked by it.
        const int connection = server.logins().last().connection;
        bool open = true;
        int lastError = 0;
        int lastMessage = 0;
        for (const QString &step : c.steps) {
            if (!step.startsWith(QLatin1String("odbc: "))) {
                // Reset at each SQL step, so what remains in the end belongs to the last of them.
                // The driver calls leave both values alone, except for a refused commit.
                lastError = 0;
                lastMessage = 0;
                // Walks through every answer of the batch. An error does not end the loop, since
                // the statements after it may have answers too, and an error may only come after a
                // successful first answer, as 266 does behind a procedure's row count.
                for (SQLRETURN rc = db->exec(step);; rc = db->moreResults()) {
                    // Only the first error is kept. Where a step rolls back to two unknown names,
                    // the first one's 6401 counts and the second error is passed over.
                    if (!lastError && !db->diags.isEmpty() && rc == SQL_ERROR)
                        lastError = db->diags.first().native;
                    if (!lastMessage && !db->diags.isEmpty() && rc == SQL_SUCCESS_WITH_INFO)
                        lastMessage = db->diags.first().native;
                    if (rc == SQL_NO_DATA || rc == SQL_INVALID_HANDLE)
                        break;
                }
                continue;
            }
            // Six characters are the length of "odbc: "; the cancel further down cuts off another
            // seven for "cancel ".
            const QString call = step.mid(6);
            if (call.startsWith(QLatin1String("autocommit"))) {
                const bool on = call.endsWith(QLatin1String(" on"));
                ASSERT_TRUE(SQL_SUCCEEDED(
                    SQLSetConnectAttr(db->dbc(), SQL_ATTR_AUTOCOMMIT,
                                      reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0)));
            } else if (call == QLatin1String("refused commit")) {
                // The refusal is reported on the connection handle, as SQLEndTran was called on
                // it, so it does not reach diags. Only the native number is wanted, hence no
                // buffer for the text.
                EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, db->dbc(), SQL_COMMIT), SQL_ERROR);
                SQLWCHAR state[6] = {};
                SQLINTEGER native = 0;
                SQLSMALLINT length = 0;
                if (SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_DBC, db->dbc(), 1, state, &native, nullptr, 0, &length)))
                    lastError = int(native);
            } else if (call == QLatin1String("commit") || call == QLatin1String("rollback")) {
                ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, db->dbc(),
                                                     call == QLatin1String("commit") ? SQL_COMMIT : SQL_ROLLBACK)));
            } else if (call.startsWith(QLatin1String("cancel "))) {
                const QString sql = call.mid(7);
                // The worker calls the driver directly, so the cursor of the step before is closed
                // here, as exec() would do.
                SQLFreeStmt(db->stmt(), SQL_CLOSE);
                TCancellableRun worker([&] { SQLExecDirectW(db->stmt(), w(sql), SQL_NTS); });
                // Expectations, not assertions: if one fails, the code still goes on to the cancel
                // and need not sit out the statement's 30 seconds in the join.
                EXPECT_TRUE(server.waitForHeld(sql));
                EXPECT_TRUE(worker.WaitUntilItWaitsForTheServer());
                SQLCancel(db->stmt());
                // The next step uses the same statement handle, so the worker has to be done with
                // it.
                worker.Join();
            } else {
                // Both calls end in destroying the connection. For "drop" the server breaks the
                // link first, and the log must tell the two apart: "as the link dropped" against
                // "as the link closed".
                if (call == QLatin1String("drop"))
                    server.dropConnections();
                db.reset();
                open = false;
            }
        }
        EXPECT_EQ(lastError, c.lastError);
        EXPECT_EQ(lastMessage, c.lastMessage);
        // A link the server ended (-1) reads nothing more.
        open = open && c.tranCount >= 0;
        // The check itself must not disturb what it measures: under IMPLICIT_TRANSACTIONS ON this
        // select must not open a transaction, or a case that expects 0 would read 1.
        if (open) {
            ASSERT_TRUE(SQL_SUCCEEDED(db->exec(QStringLiteral("select @@trancount, @@OPTIONS & 16384"))));
            ASSERT_EQ(SQLFetch(db->stmt()), SQL_SUCCESS);
            EXPECT_EQ(db->value<qint64>(1, SQL_C_SBIGINT), c.tranCount);
            EXPECT_EQ(db->value<qint64>(2, SQL_C_SBIGINT), c.xactAbort ? 16384 : 0);
        }
        // Searches the whole log for this connection's end instead of looking at the last entry,
        // so it does not matter what was logged after it.
        const auto gone = [connection](const QList<TdsLogEntry> &log) {
            return std::any_of(log.cbegin(), log.cend(), [connection](const TdsLogEntry &e) {
                return e.connection == connection && e.kind == TdsLogEntry::Disconnect;
            });
        };
        // When the link is gone, the server rolls back on its own side, at its own pace. Waiting
        // for the disconnect keeps the fates below from being read too early.
        ASSERT_TRUE(open || server.waitForLog(gone));
        for (const auto &[text, fate] : c.fates)
            EXPECT_EQ(server.fateOf(QLatin1String(text)), fate) << text;
        // Takes the last end of a transaction on this connection and cuts the line after its first
        // space, which leaves the text from "committed" or "rolled back" on. This must happen
        // before the connection is closed below, because closing it with a transaction open logs
        // another end.
        QString ended;
        for (const TdsLogEntry &e : server.log())
            if (e.connection == connection && e.kind == TdsLogEntry::TransactionEnd)
                ended = e.line().section(QLatin1Char(' '), 1);
        EXPECT_EQ(ended.toStdString(), std::string(c.ended ? c.ended : ""));
        // Does nothing where a step has already destroyed the connection.
        db.reset();
        ASSERT_TRUE(server.waitForLog(gone)); // the next case starts with it gone
    }
}

} // namespace
