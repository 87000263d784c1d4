#pragma once

#include "platform/db/dbsql.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <functional>

class TEncoding;
class TFDConnection;

// What a script reports while it runs, through OnSpoolPut.
enum TFDScriptOutputKind {
    soEcho,    // a batch about to run, cut to EchoCommandTrim characters
    soError,   // a batch failed: the server's (or the layer's) text
    soCommand, // a batch ran: "[" and what it did
    soPrint,   // a message the server sent with a batch (PRINT, ...)
};

// Why the last execution ended before its last batch.
enum class TFDScriptStop {
    None,      // it ran every batch
    OnError,   // a batch failed under BreakOnError
    Cancelled, // a batch was cancelled (ESC)
    Aborted,   // AbortJob
    LinkLost,  // the link to the server broke
    Failed,    // the layer could not go on (no connection)
};

// How a script file is read. Default: the file's byte-order mark, else
// DefaultEncoding.
enum TFDScriptEncoding { seDefault, seUTF8, seANSI };

// Runs SQL scripts batch by batch on a connection: a script given as lines
// or a script file. Every batch goes to the server as plain text (":name"
// and "?" reach it unchanged) through TFDConnection::Execute, its rows read
// and dropped. Per batch: an echo, then an error or a command message, then
// a progress event.
//
//   TFDScript script;
//   script.SetConnection(con);
//   script.OnSpoolPut = [](TFDScript *, const QString &text, TFDScriptOutputKind kind) { ... };
//   script.ExecuteFile(path);          // false when a batch failed
//   script.TotalErrors();
//
// A failed batch does not raise: it counts in TotalErrors and the next batch
// runs, unless BreakOnError. A cancelled batch (ESC, AbortJob) counts as an
// error and ends the script; so does a lost link.
class TFDScript : public QObject
{
    Q_OBJECT
public:
    explicit TFDScript(QObject *parent = nullptr);
    ~TFDScript() override;

    TFDConnection *Connection() const { return m_connection.load(); }
    void SetConnection(TFDConnection *connection) { m_connection = connection; }

    // Splits a script's lines into batches; every batch is run whole.
    std::function<QStringList(const QStringList &lines)> BatchSplitter = SplitScriptBatches;

    bool BreakOnError = false;
    TFDScriptEncoding Encoding = seDefault;
    // The encoding of a file without a byte-order mark under seDefault; null: UTF-8.
    const TEncoding *DefaultEncoding = nullptr;
    int EchoCommandTrim = 80;

    std::function<void(TFDScript *script, const QString &message, TFDScriptOutputKind kind)> OnSpoolPut;
    // After every batch; TotalPct10Done() tells how far the script is.
    std::function<void(TFDScript *script)> OnProgress;

    // Runs a script given as lines. True when no batch failed. Raises only
    // when it cannot start (no connection, no splitter).
    bool ExecuteScript(const QStringList &lines);
    // Reads a script file (Encoding) and runs it. A file that cannot be read
    // or decoded counts as one error, reported as such.
    bool ExecuteFile(const QString &fileName);

    // Errors of the last execution.
    int TotalErrors() const { return m_errors; }
    // Why the last execution ended early, and how many of its batches it
    // did not send then.
    TFDScriptStop StoppedBy() const { return m_stop; }
    int BatchesNotRun() const { return m_notRun; }
    // Share of the script's batch characters run so far, in tenths of a
    // percent (0 to 1000).
    int TotalPct10Done() const { return m_pct10; }
    // Raises the last execution's first failure again; nothing when none.
    void RaiseFirstError() const;

    // Cancels the running batch and runs no further one. From any thread;
    // returns at once.
    void AbortJob();
    bool Aborted() const { return m_aborted.load(); }

private:
    void start();
    bool run(const QStringList &lines);
    void fail(const QString &text, std::exception_ptr error);
    void spool(const QString &text, TFDScriptOutputKind kind);

    // Read by AbortJob on any thread.
    std::atomic<TFDConnection *> m_connection = nullptr;
    std::atomic<bool> m_aborted = false;
    int m_errors = 0;
    int m_pct10 = 0;
    TFDScriptStop m_stop = TFDScriptStop::None;
    int m_notRun = 0;
    std::exception_ptr m_firstError;
};
