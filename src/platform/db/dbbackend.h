#pragma once

#include "platform/db/dberror.h"
#include "platform/db/dbparams.h"
#include "platform/db/dbstore.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

// What a connection asks of the server side. Two backends implement it: the
// ODBC backend (the program) and the scripted backend of the tests, which
// answers from rule files in-process.

struct TDBParamValue
{
    QVariant value; // null: NULL
    TFieldType dataType = ftWideString;
    // Output, input-output and result parameters are read back after the
    // batch (TDBBatch::outputs); a pure output sends no value.
    TParamType paramType = ptInput;
    // A text or bytes declared as nvarchar(max) or varbinary(max) whatever
    // its length: the output of a (max) parameter then comes back whole.
    bool maxType = false;
    // The parameter's name in the statement, for what is told of it.
    QString name{};

    bool IsOutput() const { return paramType == ptOutput || paramType == ptInputOutput || paramType == ptResult; }
    // The type the value is bound as: an input NULL as a text, which the
    // server converts to any type but a binary one, so a binary NULL keeps
    // its type; an output keeps its type so that its value comes back typed.
    TFieldType BoundType() const
    {
        const bool binary = dataType == ftBytes || dataType == ftVarBytes || dataType == ftBlob;
        return value.isNull() && !IsOutput() && !binary ? ftWideString : dataType;
    }
};

// An output parameter's value came back cut to `kept` of its `length`
// (characters for a text, bytes otherwise): a message (01004, no error), as
// a cut column is told.
TDBMessage OutputCutMessage(const QString &name, qint64 length, qint64 kept, bool characters);
// Whether `m` is that message of the parameter `name`.
bool IsOutputCutMessage(const TDBMessage &m, const QString &name);

// The type a parameter reaches the server as, bound as the ODBC backend
// binds it ("nvarchar(4000)", "nvarchar(max)", "bigint", "float", "bit",
// "datetime2", "varbinary(n)"): what a declaration of the statement's
// parameters says, when the statement is described to the server.
QString ParamDeclaration(const TDBParamValue &value);

// The rows of an array execution: one statement run once per row in one
// call, one column per "?" marker in the statement's order; values go as
// wide strings, a set null flag sends NULL. Rows lie one after the other, so
// the first n rows of a larger array are an array of n rows (SetRows).
struct TDBParamArray
{
    int params = 0;
    int rows = 0;
    std::vector<QString> values; // [row * params + param]
    std::vector<char> nulls;

    // Empties every value for `params` columns of `rows` rows.
    void Resize(int params, int rows);
    // Uses the first `n` rows (at most those Resize made room for).
    void SetRows(int n) { rows = n; }
    const QString &Value(int param, int row) const { return values[size_t(row) * size_t(params) + size_t(param)]; }
    bool IsNull(int param, int row) const { return nulls[size_t(row) * size_t(params) + size_t(param)] != 0; }
    void SetValue(int param, int row, QString value)
    {
        const size_t i = size_t(row) * size_t(params) + size_t(param);
        values[i] = std::move(value);
        nulls[i] = 0;
    }
    void SetNull(int param, int row)
    {
        const size_t i = size_t(row) * size_t(params) + size_t(param);
        values[i].clear();
        nulls[i] = 1;
    }
};

struct TDBRequest
{
    QString sql; // "?" markers when params is not empty
    QList<TDBParamValue> params;
    bool keepResults = true; // false: read and drop the rows
    // When set, the connection hands the batch's output values here before
    // it raises a server error of the batch, so a failed call still shows
    // what its output parameters came back with.
    QList<QVariant> *outputs = nullptr;
    // When set, the statement runs once per row of the array (params then
    // only give each marker's type); rowsAffected is the rows that went
    // through, also when a row failed.
    const TDBParamArray *array = nullptr;
    // The user's own SQL (the SQL window, the script runner, the procedure
    // runner): the connection learns from it whether the session holds a
    // transaction, however the text opened it.
    bool userSql = false;
    // A batch of the program's that leaves the session's transaction as it
    // found it when it succeeds (a write under a savepoint of its own, or in
    // a transaction of its own that it ends): the connection reads the
    // server's transaction after it only when it failed.
    bool keepsTransaction = false;
    // A change the user makes through the program (a grid's record written
    // or deleted): once it went through, it is work of the user's in the
    // session's transaction, as the user's own SQL is.
    bool userChange = false;
};

// Everything a batch answered, in the order of the batch.
struct TDBBatch
{
    std::vector<std::shared_ptr<TDBResultSet>> results; // results that had columns
    qint64 rowsAffected = -1;                           // sum of the row counts outside results; -1 when none
    QList<TDBMessage> messages;                         // errors and messages, in order
    // One per request parameter when any is an output: the value read back
    // (NULL for input parameters); empty otherwise. The driver hands them
    // out only after every result of the batch was read.
    QList<QVariant> outputs;
    // An array request whose driver sends every row, also past a failing
    // one: the rows after the first failing row that went through.
    qint64 rowsPastFailure = 0;
    bool cancelled = false;
    bool linkLost = false;
    // False when the link was found broken as the batch went out, before
    // the server answered anything: it never ran, and can be sent again on
    // a new session.
    bool answered = true;

    bool hasErrors() const;
    QList<TDBMessage> errors() const;
    QList<TDBMessage> infoMessages() const;
};

class TDBBackend
{
public:
    virtual ~TDBBackend();

    // Logs on (on a worker thread); raises EDBError.
    virtual void Connect(const TFDConnectionParams &params) = 0;
    // Logs off; never raises.
    virtual void Disconnect() = 0;
    // Runs a batch to its end (on a worker thread). Server errors come back
    // in the batch; EDBError only when the driver itself fails.
    virtual TDBBatch Execute(const TDBRequest &request) = 0;
    // Runs an array request (request.array set) to the first failing row.
    // This one sends the rows one by one through Execute; a backend that
    // binds arrays overrides it, and where its driver runs the rows past a
    // failing one says how many went through (rowsPastFailure).
    virtual TDBBatch ExecuteArray(const TDBRequest &request);
    // Asks a running Execute to stop; from any thread. Asked between two
    // statements of a series, it stops the next one.
    virtual void Cancel() = 0;
    // A series of requests begins: a cancel asked before it is forgotten.
    virtual void BeginSeries() {}
    virtual void SetAutoCommit(bool on) = 0;
    // Commits or rolls back the driver's transaction while autocommit is
    // off; the next statement begins the next one. Raises EDBError (also
    // from a backend that has no transactions of its own).
    virtual void EndTransaction(bool commit);
    // The session's current database as the server last reported it; empty
    // when not known (the connection then never switches a new session).
    virtual QString CurrentDatabase() const;
    // The server's major version as the logon told it (13 for 2016); 0 when
    // not known.
    virtual int ServerMajorVersion() const;
    // The driver's name as registered (the program shows it).
    virtual QString DriverName() const = 0;
    // Whether a record of a batch that lost the link is the driver's own
    // word on the link ("Communication link failure"), none of the
    // server's: the connection tells the loss in the program's words
    // instead. This one takes a record without a server's number whose
    // state is a connection's (08...) or the general HY000.
    virtual bool IsLinkRecord(const TDBMessage &m) const;
    // "Name = value" lines about the driver and the server.
    virtual QStringList InfoReport() const = 0;

protected:
    // A statement holding U+0000 goes nowhere (NulCharMessage): true, with
    // its refusal, naming the statement's line, in *batch.
    static bool RefuseNulStatement(const QString &sql, TDBBatch *batch);
    // An array request without array binding: a one-row INSERT goes as
    // multi-row INSERTs (MultiRowInsertText, split by MultiRowInsertRows),
    // anything else row by row as ExecuteArray does. The first statement
    // that fails ends it; rowsAffected is the rows that went through.
    TDBBatch ExecuteArrayAsInserts(const TDBRequest &request, int serverMajorVersion);
};
