#pragma once

// A small SQL Server (TDS 7.4) for tests: it accepts the FreeTDS ODBC
// driver's and tsql's logon on a loopback port and answers every request
// from rule files (see README.md), logging what it received. It runs on its
// own threads; tests start it on port 0 (a free port) and stop it.

#include "support/rules/tdsrules.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct TdsLogEntry
{
    using Fate = tdsrules::Fate;
    enum Kind {
        Login,       // text: user, database and application
        Batch,       // text: the SQL batch exactly as received
        Rpc,         // procedure: "sp_executesql", "sp_prepexec", ...; text: the statement; params: rendered with types
        Transaction, // text: "begin", "commit", "rollback" (transaction manager requests);
                     // "commit, begin" when the next transaction starts at once
        Attention,   // the client cancelled
        Disconnect,  // the link closed (text "dropped" when the server dropped it)
        TransactionEnd // text: how a transaction ended and how many statements it kept or undid
    };
    Kind kind = Batch;
    int connection = 0; // 1, 2, ... in the order connections were accepted
    QString text;
    QString procedure;
    QString params;
    // Rpc: the parameters as the server decoded them, values typed.
    QList<tdsrules::Param> values;
    // Batch and Rpc: what the server keeps of the statement at the moment
    // the log was read. Committed: it ran outside a transaction, or its
    // outermost transaction committed (a batch of several statements:
    // something of it stayed); RolledBack: it failed, or its transaction
    // (or savepoint) was rolled back; Open: its transaction has not ended.
    Fate fate = Fate::Open;
    // TransactionEnd: the first statement it kept or undid, blanks collapsed.
    QString first;

    // "[1] batch: select 1", "[2] rpc sp_executesql: select ... | @P1 int = 5"
    QString line() const;
};

struct TdsLoginRecord
{
    int connection = 0;
    QString user;
    QString password;
    QString database; // as asked for; empty when the client named none
    QString appName;
    QString hostName;
    QString language;
    quint32 tdsVersion = 0;
    int packetSize = 0;
    // OptionFlags2 of the login packet: 0x02 asks the server for the ODBC
    // session settings (ANSI_WARNINGS, ANSI_NULLS ... ON).
    quint8 optionFlags2 = 0;
    bool refused = false;
};

class TdsServer
{
public:
    TdsServer();
    ~TdsServer(); // stops
    TdsServer(const TdsServer &) = delete;
    TdsServer &operator=(const TdsServer &) = delete;

    // Rules may be loaded and cleared while the server runs; a later load is
    // searched first. Errors name the file and line.
    bool loadRules(const QString &path, QString *error = nullptr);
    bool loadRulesText(const QString &text, const QString &name = QStringLiteral("inline"), QString *error = nullptr);
    void clearRules();

    // Also writes every log entry to this file as it happens ("-": stdout).
    void setLogFile(const QString &path);

    // Listens on 127.0.0.1; port 0 picks a free port.
    bool start(quint16 port = 0, QString *error = nullptr);
    void stop();
    bool isRunning() const;
    quint16 port() const;

    // DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=n;UID=sa;PWD=x;TDS_Version=7.4;ClientCharset=UTF-8
    // plus DATABASE={database} when given.
    QString connectionString(const QString &database = {}) const;

    QList<TdsLogEntry> log() const;
    QStringList logLines() const;
    // Batch texts and RPC statements only, in order.
    QStringList statements() const;
    // The same with what the server keeps of each (TdsLogEntry::fate).
    QList<QPair<QString, TdsLogEntry::Fate>> statementFates() const;
    // The statements the server keeps: committed, or run outside a transaction.
    QStringList committedStatements() const;
    // The fate of the last statement that contains `text` (ignoring case);
    // nothing when none does.
    std::optional<TdsLogEntry::Fate> fateOf(const QString &text) const;
    void clearLog();
    // Waits until the log satisfies the condition; false on timeout.
    bool waitForLog(const std::function<bool(const QList<TdsLogEntry> &)> &condition, int timeoutMs = 5000) const;
    QList<TdsLoginRecord> logins() const;
    // The statements no rule and no built-in answer matched (each answered
    // with error 50000 "no rule matches"), blanks collapsed, in order;
    // cleared with the log.
    QStringList unmatched() const;

    // The statements (batch texts, RPC statements) that wait in a `delay:`
    // answer (or a `waitfor delay`) at this moment, in the order they began
    // to wait: a test acts on a held statement once it shows here, never on
    // a timer (TStopWhenHeld, tests/support/stop). What the answer had
    // before the delay is still unsent then: the driver waits in its call.
    QStringList heldStatements() const;
    // Waits until a held statement contains `text` (ignoring case); false on
    // timeout.
    bool waitForHeld(const QString &text, int timeoutMs = 5000) const;
    // Ends now the delay of each held statement containing `text` (ignoring
    // case), as if its time had passed: the answer goes on. A test holds a
    // statement with a long delay and ends it once it has done what it does
    // meanwhile, rather than guessing a delay long enough. Returns how many
    // it ended.
    int endHolds(const QString &text);

    // Ends each connection with a reset instead of an orderly close. A
    // client that half-closes first keeps every closed connection in
    // TIME_WAIT for a minute on its local port, however it closes; one that
    // makes a thousand connections a second (the fuzz target) would use up
    // the ports. The reset leaves nothing behind on either side.
    void setResetOnClose(bool on);

    // A delay before each request of a client is answered, as a network's
    // round trip adds one (0, the default: none).
    void setLatency(std::chrono::microseconds latency);

    // The major version that logons made from now on are told (15, SQL
    // Server 2019, by default). Below 13 the session refuses what SQL
    // Server 2016 brought (CURRENT_TRANSACTION_ID(), error 195).
    void setMajorVersion(int major);

    int openConnections() const;
    // Closes every open connection now, as a lost link would.
    void dropConnections();

    struct Private;

private:
    std::unique_ptr<Private> d;
};
