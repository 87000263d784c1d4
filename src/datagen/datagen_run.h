#pragma once

// The generator's statements and runs: the INSERT and UPDATE texts over a
// model, the copy table of a test, and the runs that write rows in batches
// of array executions, committing per batch.
//
//   TDataGenRun run(model, connection, random);
//   run.Commit = zkOption.DataGenCommit;
//   run.Log = [&](const QString &line) { ... };
//   run.ExecNormal();

#include "datagen/datagenmodel.h"
#include "platform/db/dbbackend.h"
#include "platform/db/dbconnection.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>

class IDataGenRandom;
class TFDConnection;
class TFDQuery;

// A fixed value's text: its lines joined by blanks and trimmed; with
// dropTrailingComma a last "," goes too. Wrapped in the NULL case
// expression when the column has a NULL percentage, unless withNull is off.
QString DataGenFixedText(const TColParams &r, bool dropTrailingComma, bool withNull = true);

// "insert into [s].[t]([c1], ...) values (:COL0, default, ...)". An empty
// tableName means the model's table; otherwise it is used as given.
QString DataGenInsertSQL(const DataGenModel &model, const QString &tableName = QString());
// "UPDATE [s].[t] SET [c] = :COL1, ..." without WHERE. tableName is
// bracketed unless it begins with "[".
QString DataGenUpdateSQL(const DataGenModel &model, const QString &tableName = QString());

// The copy table of a test: "datagen_" + table + "MMddhhmmss", cut to 128.
QString DataGenCopyName(const QString &table, const QDateTime &now);

// The parent table's rows, after the use text of the table's database:
// "SELECT * FROM db.schema.table" ("select * from" for the test).
QString DataGenParentSQL(const DataGenModel &model, bool lowerSelect);
// The update run's key query on `table` (given bracketed): "SELECT k1,k2 FROM
// schema.table", then a line "WHERE " + the condition typed (the test:
// lower case, " where ").
QString DataGenKeysSQL(const DataGenModel &model, const QString &table, bool lower);
// The key condition appended to the UPDATE: where + "k1 = :K0" joined by
// andText.
QString DataGenKeyCondition(const DataGenModel &model, const QString &where, const QString &andText);

// The test's statements on its copy (each sent after the use text).
struct TDataGenCopySQL
{
    QString Create;   // "select [top R] * into schema.copy from schema.table" (top R for the update test)
    QString Truncate; // "truncate table schema.copy"
    QString Show;     // "select * from schema.copy"
    QString Drop;     // "drop table schema.copy"
};
TDataGenCopySQL DataGenCopySQL(const DataGenModel &model, const QString &copy, int R);
// The update test's rows for a copy made empty from its script: the
// columns named, inside SET IDENTITY_INSERT ON and OFF when one is an
// identity column.
QString DataGenCopyRowsSQL(const DataGenModel &model, const QString &copy, const QStringList &columns, bool identity,
                           int R);
// The OFF of that batch alone: sent again when the batch ended before it.
QString DataGenIdentityOffSQL(const DataGenModel &model, const QString &copy);

// --- Copy script for Azure SQL Database ------------------------------------------
struct TDataGenScriptColumn
{
    QString Name;
    QString TypeName;
    int MaxLength = 0;
    int Precision = 0;
    int Scale = 0;
    bool Nullable = true;
    bool Identity = false;
    qint64 Seed = 0;
    qint64 Increment = 0;
    QString Default; // empty: none
};
struct TDataGenScriptIndexColumn
{
    QString Name;
    bool Included = false;
};
// The column and clustered-index queries of the table.
QString DataGenScriptColumnsSQL(const QString &schema, const QString &table);
QString DataGenScriptIndexSQL(const QString &schema, const QString &table);
// Appends CREATE TABLE and CREATE CLUSTERED INDEX of the copy, "go" after
// each; the index columns must not be empty.
void DataGenCreateTableScript(const QString &schema, const QString &copy, const QList<TDataGenScriptColumn> &columns,
                              const QList<TDataGenScriptIndexColumn> &index, QStringList &Script);
// Reads the table's columns and clustered index on `connection` (each query
// after the use text `use`, which may be empty) and appends the copy's
// script. False, and nothing appended, for a table without a clustered index.
bool DataGenReadCreateTableScript(TFDConnection *connection, const QString &use, const QString &schema,
                                  const QString &table, const QString &copy, QStringList &Script);

// --- Runs ----------------------------------------------------------------------------

class TDataGenRun
{
public:
    TDataGenRun(DataGenModel &model, TFDConnection *connection, IDataGenRandom &random);

    // Rows per array and per commit; 0: arrays of one row, one commit.
    // Each run (the test too) writes in transactions of its own
    // (TFDOwnTransaction), also with AutoTran off, which never outlive it.
    int Commit = 500;

    // One line to the log.
    std::function<void(const QString &line)> Log;
    std::function<void()> ClearLog;
    // ESC between rows; by default through TEscapePoll.
    std::function<bool()> EscapePressed;
    // The ESC hint on (true) or the default status message back (false).
    std::function<void(bool on)> LoopMessage;
    // A message box: error icon (error) or none.
    std::function<void(const QString &text, bool errorIcon)> ShowMessage;
    // Test: shows the copy's rows (opens this text) before it is dropped.
    std::function<void(const QString &selectSQL)> ShowCopy;
    // Test: the settings file is saved first.
    std::function<void()> SaveParamFile;
    // Test: the copy's name, from the clock unless set.
    std::function<QDateTime()> Now;
    void ExecNormal();
    void ExecMaster();
    void ExecUpdate();
    // R rows at most; false when the test ended without showing the copy.
    bool ExecTest(int R);

    // Rows written by the last run (the log's count).
    qint64 Total() const { return m_total; }
    int Executions() const { return m_executions; }
    // The last run stopped at a failing statement (its rows rolled back).
    bool Failed() const { return m_failed; }

private:
    enum class TBatchResult { Ok, Failed, Escape };
    int batchSize() const { return Commit <= 0 ? 1 : Commit; }
    void logError(const QString &message);
    void logCount();
    void escapeEnd(const QString &endLine);
    void commitRows();
    void startRun(const QString &firstLine);
    void endRun();
    bool escape();
    void finishInsert(TFDQuery &insert, int rows, const QString &endLine);
    // Ends a run at a failing statement: rolled back, the count of the
    // rows committed before it logged and shown with the server's message.
    void failEnd(bool update);
    // A 連番 value that does not fit its column stopped the run before it
    // was sent.
    void refusedEnd(const QString &refusal, bool update);
    // Whether the session still holds a transaction, as the connection read
    // it after the failure.
    bool transactionStands();
    // Ends the run for a batch that did not go through (ESC or a failure);
    // false for one that did.
    bool stopped(TBatchResult r, const QString &endLine);
    TBatchResult execBatch(TFDQuery &query, int rows, bool commit);
    void bindKeys(TFDQuery &update, TFDQuery &keys, int firstKeyParam);
    void execChunks(TFDQuery &insert, int rows);
    void testBody(int R, const QString &copy, bool &shown);

    DataGenModel &m_model;
    TFDConnection *m_connection;
    // The user's work as the run began: the run's commits take only their
    // own rows unless some was pending then.
    TFDWorkMark m_pending;
    IDataGenRandom &m_random;
    TDBParamArray m_array;
    qint64 m_total = 0;
    int m_executions = 0;
    bool m_failed = false;
    QString m_error; // the failing statement's message
    QElapsedTimer m_timer;
    qint64 m_committed = 0;
    // Rows of the refused array that the driver sent after the refused one
    // and the server ran.
    qint64 m_pastFailure = 0;
};
