#pragma once

// Rule files of the TDS test server and of the in-process scripted backend:
// a pattern of the SQL text a client sends, and the answers to it (result
// sets with typed columns, row counts, messages, errors, a delay, a dropped
// link). The format is described in tests/tds/README.md.

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QVariant>

#include <functional>
#include <ostream>

namespace tdsrules {

enum class Type {
    Int,
    BigInt,
    SmallInt,
    TinyInt,
    Bit,
    Decimal,
    Numeric,
    Float,
    Real,
    Money,
    SmallMoney,
    Char,
    VarChar,
    NChar,
    NVarChar,
    Text,
    NText,
    DateTime,
    SmallDateTime,
    DateTime2,
    Date,
    Time,
    DateTimeOffset,
    UniqueIdentifier,
    Binary,
    VarBinary,
    Image,
    Xml,
    SqlVariant,
    Timestamp
};

struct Column
{
    QString name;
    QString typeName; // lower case: "int", "nvarchar", "decimal", ...
    Type type = Type::Int;
    int length = 0;    // char/varchar/binary/varbinary: bytes; nchar/nvarchar: characters; -1 for max
    int precision = 0; // decimal/numeric
    int scale = 0;     // decimal/numeric; fraction digits of datetime2/time/datetimeoffset
    int codePage = 0;  // char/varchar/text: 1252, or 932 when a value needs Japanese

    QString sqlType() const; // "nvarchar(40)", "decimal(18,4)", "varbinary(max)", "datetime2(7)"
    bool isMax() const { return length < 0; }
};

// One column of a generated result: the value of the row numbered n (1, 2, ...).
struct Generator
{
    enum Kind {
        Sequence, // start + (n - 1) * step, in the column's unit (see README)
        Constant, // the same value (or NULL) in every row
        Template  // text with "{n}" replaced by n
    };
    Kind kind = Sequence;
    // Integers, bit, text digits, GUID and binary: plain integers; decimal and
    // money: scaled by 10^scale; date and time types: 100 ns ticks (start from
    // 0001-01-01 00:00, time of day for time).
    qint64 start = 1;
    qint64 step = 1;
    double realStart = 1; // float, real
    double realStep = 1;
    QVariant constant;
    int constantTicks = 0; // 100 ns units below the millisecond of a date/time constant
    int offsetMinutes = 0; // datetimeoffset sequence
    QString text;          // Template

    qint64 integerAt(qint64 n) const { return start + (n - 1) * step; }
    double realAt(qint64 n) const { return realStart + double(n - 1) * realStep; }
};

struct ResultSet
{
    QList<Column> columns;
    QList<QList<QVariant>> rows;
    // A huge result is described, not stored: generatedRows rows, one
    // generator per column, and rows stays empty.
    qint64 generatedRows = 0;
    QList<Generator> generators;
    // Date/time cells whose text had digits below the millisecond: 100 ns
    // units beyond what QDateTime/QTime keep; key row * 65536 + column.
    QHash<qint64, int> subMilliTicks;

    bool isGenerated() const { return !generators.isEmpty(); }
    qint64 rowCount() const { return isGenerated() ? generatedRows : rows.size(); }
    // The typed value of a cell (stored or generated); a null QVariant for NULL.
    QVariant value(qint64 row, int column) const;
    int extraTicks(qint64 row, int column) const;
};

struct Answer
{
    enum Kind {
        Result,       // a result set, then a DONE with its row count
        RowCount,     // a DONE with a row count
        Message,      // an INFO token (PRINT, low-severity RAISERROR)
        Error,        // an ERROR token, then a DONE with the error flag
        Delay,        // wait delayMs; an attention (cancel) ends the wait and the answer
        Drop,         // close the connection without answering further
        UseDatabase,  // the session's database changes to text (ENVCHANGE + INFO 5701)
        Transaction,  // text "begin", "commit" or "rollback" (ENVCHANGE)
        Output,       // values of the call's output parameters (outputs); sent after the answers
        Return,       // the return status (number) of the procedure the call runs
        BinaryParams, // the call's parameters of a binary type (names); see refuseTextForBinary
        Call          // text "commit", "rollback" or "begin": what the called procedure does to the
                      // caller's transaction at its end (`procedure:`); the runner acts on it
    };
    Kind kind = RowCount;
    ResultSet result;
    qint64 rowCount = -1; // Result: the DONE count (-1: the number of rows); RowCount: the count
    int number = 0;
    int state = 0;
    int severity = 0;        // the class of a message or error
    bool cutsResult = false; // Drop right after a result: before the result's end
    bool cutsBatch = false;  // Drop: the answers before it are not made the batch's last
    int line = 0;
    QString text;
    int delayMs = 0;
    // Error: it ends the whole transaction as XACT_ABORT would (`dooms:`).
    bool dooms = false;
    // Error: it leaves the transaction uncommittable (`dooms: uncommittable`).
    bool uncommittable = false;
    // Output: parameter name ("@P2") and the literal as written, converted
    // to the parameter's type when the call is answered.
    QList<QPair<QString, QString>> outputs;
    // BinaryParams: parameter names ("@P2").
    QStringList names;
};

// An error answer (severity 11 or more).
Answer errorAnswer(int number, int state, int severity, int line, const QString &text);

struct Rule
{
    QString mode; // "exact", "contains", "regex", or "login" (a regex on the user name)
    QString pattern;
    QString paramsPattern; // regex on the parameters rendered without types; empty: any
    // Conditions on the session that asks: its current database (a regex;
    // empty: any), flags that must be set (`if:`) or must not be (`unless:`).
    QString databasePattern;
    QStringList ifFlags;
    QStringList unlessFlags;
    // Flags the rule sets and clears in the session when it answers.
    QStringList setFlags;
    QStringList clearFlags;
    // Flags the rule sets as rows it writes (`write:`): inside a
    // transaction its rollback, or a rollback to a savepoint taken before
    // it, clears them again; its commit keeps them.
    QStringList writeFlags;
    // Its errors end the session's transaction (`dooms: transaction`), or
    // leave it uncommittable to the end of the batch (`dooms: uncommittable`).
    bool dooms = false;
    bool uncommittable = false;
    QList<Answer> answers;
    QString file;
    int line = 0;

    // Prepared when loaded.
    QString normalizedPattern;
    QRegularExpression regex;
    QRegularExpression paramsRegex;
    QRegularExpression databaseRegex;

    bool hasConditions() const { return !databasePattern.isEmpty() || !ifFlags.isEmpty() || !unlessFlags.isEmpty(); }
};

// What became of a statement: kept, undone, or waiting on a transaction
// that has not ended.
enum class Fate { Open, Committed, RolledBack };
// "open", "committed", "rolled back"; also how test failures print it.
QString fateName(Fate fate);
inline void PrintTo(Fate fate, std::ostream *os)
{
    *os << fateName(fate).toStdString();
}

// A statement of a request that ran: `statement` is the caller's number for
// the request (Session::statement); `work` is false for the transaction
// statements, SET, DECLARE and the like.
struct Piece
{
    quint64 statement = 0;
    bool work = false;
};

// What an ended transaction, or a statement outside one, left.
struct Settlement
{
    QList<Piece> pieces;
    Fate fate = Fate::Committed;
    // How a transaction ended ("committed", "rolled back by error 1205"...);
    // empty for a statement outside a transaction.
    QString how;
};

// A temporary table of a session (#t): its name as created, and, while the
// transaction that created it is open, the number of its savepoints then
// (a rollback to one of them takes the table); -1 once kept.
struct TempTable
{
    QString name;
    qsizetype savepoints = -1;
};

// A flag a rule set as a row it wrote inside a transaction: whether it was
// set before, and the savepoints there were (-1 once kept).
struct WrittenFlag
{
    QString flag;
    bool wasSet = false;
    qsizetype savepoints = -1;
};

// What built-in answers need to know of the session that asks, and the
// transaction as SQL Server keeps it (tdstran.cpp).
struct Session
{
    int spid = 51;
    QString user = QStringLiteral("sa");
    QString database = QStringLiteral("master");
    QString appName;
    QString hostName;
    int tranCount = 0;
    bool xactAbort = false;
    bool implicitTransactions = false;
    bool doomed = false;                         // XACT_STATE() = -1: only a rollback ends it
    QString transactionName;                     // of the outermost BEGIN TRAN
    QList<Piece> pieces;                         // run inside the open transaction, in order
    QList<QPair<QString, qsizetype>> savepoints; // name, pieces before it
    // Fates are followed while keepFates is set: the caller numbers each
    // request in `statement` and takes what ended from `settled`.
    bool keepFates = false;
    quint64 statement = 0;
    QList<Settlement> settled;
    // SET SHOWPLAN_ALL ON: batches are planned, not run.
    bool showplanAll = false;
    // Set and cleared by rules (`set:`, `clear:`), read by their conditions:
    // what a batch of the session changed that a later one depends on.
    QStringList flags;
    // Its temporary tables, which a second CREATE TABLE of the name finds.
    QList<TempTable> tempTables;
    // The flags its transaction wrote, oldest first (`write:`).
    QList<WrittenFlag> writtenFlags;
    // The server's identity of its open transaction (CURRENT_TRANSACTION_ID()).
    qint64 transactionId = 0;
    // The server's major version as its logon told it: below 13 (SQL
    // Server 2016) CURRENT_TRANSACTION_ID() is not known.
    int majorVersion = 15;
    // The index of the table of that name (names compare without case); -1.
    qsizetype findTempTable(const QString &name) const
    {
        for (qsizetype i = 0; i < tempTables.size(); ++i)
            if (tempTables.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
};

// A parameter of an RPC (sp_executesql and friends), as logged and matched.
struct Param
{
    QString name;     // "@P1"
    QString typeName; // "nvarchar(4000)", "int", "decimal(18,4)", ...
    QVariant value;   // as ResultSet values hold them
    bool output = false;
};

// A value as an SQL literal: NULL, 12, N'text', 'text' (for char types),
// 0x0A0B, '2024-01-31 12:34:56.789'.
QString renderValue(const QVariant &value, const QString &typeName = {});
// "@P1 nvarchar(4000) = N'dbo', @P2 int = 5" (withTypes) or "@P1 = N'dbo', @P2 = 5".
QString renderParams(const QList<Param> &params, bool withTypes);

// What a call's output parameters come back with: the value an "output:"
// answer gives the parameter's name; for the variable that the statement's
// "exec @v = proc" assigns, the "return:" status; otherwise the value sent.
// False, with *error, when a value does not fit the parameter's type.
bool applyOutputs(const QList<Answer> &answers, const QString &statement, QList<Param> *params, QString *error);
// The "return:" status among the answers; 0 when none.
int returnStatus(const QList<Answer> &answers);

// Runs of blanks, tabs, CR and LF collapsed to one blank, ends trimmed.
QString normalizeSql(const QString &sql);

// Splits the leading "use <db>" statements (plain, [bracketed] or "quoted"
// names, an optional ";") off a batch: returns the statements as written,
// their databases in *databases and the text after them in *rest.
QStringList splitLeadingUse(const QString &sql, QStringList *databases, QString *rest);

// SQL Server 2019's answers to the statements clients send on logon.
constexpr const char *ProductVersion = "15.0.2000.5";
QString versionText();

// How the sending of a part of an answer ended.
enum class Sent { Done, Cancelled, Dropped };
using Sender = std::function<Sent(const QList<Answer> &)>;

// Transaction-manager requests (autocommit off, SQLEndTran) and the end of
// a session: true when a transaction began or ended (an ENVCHANGE is due).
bool beginTransaction(Session *session);
// A new transaction identity of the server's: one per transaction, and one
// per statement that runs outside any (autocommit).
qint64 nextTransactionId();
// Undoes the flags written in the session's transaction above the first
// `keep` savepoints (-1: all of them).
void undoWrittenFlags(Session *session, qsizetype keep);
bool endTransaction(Session *session, bool commit, const QString &how);

// A batch matched against the rules, to be run in its session.
struct MatchedBatch
{
    QList<Answer> uses;    // the answers to its leading "use" statements
    bool stopped = false;  // one of them failed or dropped the link: nothing else runs
    QString statement;     // the text after them
    QList<Answer> answers; // the matching rule's, or the server's own
    qsizetype at = -1;     // where the rule's pattern was found in statement; -1: the whole
    bool whole = false;    // not run statement by statement (planned; nothing after the "use"s)
    // The value of each EXISTS (...) of its conditions, by where the EXISTS
    // stands in statement: its query answered as the rules answer a batch.
    QHash<qsizetype, bool> exists;
};

// SQL Server converts no text to a binary parameter: a call that sends a
// char, varchar, nchar, nvarchar, text or ntext value (NULL included) for a
// parameter a `binary:` line of its rule names is refused with error 257,
// and nothing of it runs. The `binary:` answers are taken out either way.
void refuseTextForBinary(MatchedBatch *batch, const QList<Param> &params);

// Not thread-safe: the server serialises its use.
class RuleSet
{
public:
    // A later file is searched before an earlier one; a file top to bottom.
    bool loadFile(const QString &path, QString *error = nullptr);
    bool loadText(const QString &text, const QString &name, QString *error = nullptr);
    void clear() { m_files.clear(); }
    bool isEmpty() const { return m_files.isEmpty(); }

    // The first rule that matches the batch text (and its parameters), or
    // null; without a session, one standing in master with no flag set.
    const Rule *match(const QString &sql, const QString &renderedParams = {}, const Session *session = nullptr) const;

    // The whole answer to a batch: leading "use" statements, then the matching
    // rule's answers, the built-in answer, or error 50000 "no rule matches".
    QList<Answer> answer(const QString &sql, const QString &renderedParams = {}) const;
    // As above, for a session that the answer updates (database, transactions).
    QList<Answer> answer(const QString &sql, const QString &renderedParams, Session *session) const;
    // Runs a batch (or a parameterised statement) as SQL Server would: its
    // leading "use" statements, then its statements in order, the matching
    // rule's answers standing at the statement where its pattern was found,
    // the transaction statements wherever they stand. Each part of the answer
    // goes to `send` when it is due; a cancel or a drop ends the run there.
    void run(const QString &sql, const QString &renderedParams, Session *session, const Sender &send) const;
    // The same in two steps: the match, which needs the rule set, and the
    // run, which does not (a server holds its rules' lock only to match).
    MatchedBatch matchBatch(const QString &sql, const QString &renderedParams, Session *session) const;
    static void run(const MatchedBatch &batch, Session *session, const Sender &send);

    // The answers to a logon of this user from the first "login" rule that
    // matches; empty when the logon is accepted without remark.
    QList<Answer> loginAnswers(const QString &user) const;
    // Whether answers to a logon refuse it (hold an error or a drop).
    static bool refusesLogin(const QList<Answer> &answers);

private:
    // `at` receives where the pattern was found in sql (-1: the whole).
    const Rule *find(const QString &sql, const QString &renderedParams, bool login, const Session *session,
                     bool (*accept)(const Rule &) = nullptr, qsizetype *at = nullptr) const;

    QList<QList<Rule>> m_files;
};

} // namespace tdsrules
