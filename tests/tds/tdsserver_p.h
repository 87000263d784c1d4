#pragma once

#include "tds/tdsserver.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <mutex>
#include <thread>

struct TdsServer::Private
{
    struct Connection
    {
        int id = 0;
        int fd = -1; // -1 once its thread has closed it
        std::thread thread;
        std::atomic<bool> finished{false};
        std::atomic<bool> dropped{false}; // by dropConnections()
    };

    // What became of the statements of one log entry, counted apart for
    // those that did work and the rest (SET, transaction statements).
    struct Pieces
    {
        int open[2] = {0, 0};
        int committed[2] = {0, 0};
        int rolledBack[2] = {0, 0};
    };

    mutable std::mutex mutex; // rules, log, logins, connections
    mutable std::condition_variable logChanged;
    tdsrules::RuleSet rules;
    QList<TdsLogEntry> log;
    QList<Pieces> pieces; // beside log
    quint64 firstId = 1;  // the number of log[0]; entries are numbered in order

    QList<TdsLoginRecord> logins;
    QStringList unmatched;
    QList<QPair<int, QString>> held; // connection, statement waiting in a delay
    QList<int> holdsEnded;           // connections whose delay a test ended early
    FILE *logStream = nullptr;
    bool ownsLogStream = false;

    int listenFd = -1;
    int wakeFd = -1;
    quint16 port = 0;
    std::thread acceptThread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> resetOnClose{false};
    std::atomic<qint64> latencyMicroseconds{0};
    std::atomic<int> majorVersion{15};
    std::list<std::unique_ptr<Connection>> connections;
    int nextConnection = 1;

    void acceptLoop();
    void reapFinished(); // joins threads of closed connections; with mutex held
    void closeLogStream();

    // Called from connection threads. Each entry gets a number (for
    // Session::statement).
    quint64 addLog(const TdsLogEntry &entry);
    quint64 addLogLocked(const TdsLogEntry &entry);
    // Takes what the session's transactions settled into the entries'
    // fates, logging each transaction's end.
    void settle(int connection, tdsrules::Session *session);
    void addLogin(const TdsLoginRecord &record);
    // A statement of the connection begins or ends a wait in a delay.
    void holdBegin(int connection, const QString &statement);
    void holdEnd(int connection);
    // Whether a test ended the connection's delay (endHolds); taken once.
    bool takeHoldEnded(int connection);
    tdsrules::MatchedBatch match(const QString &sql, const QString &params, tdsrules::Session *session);
    QList<tdsrules::Answer> loginAnswers(const QString &user);
    // Whether a rule for a transaction-manager request, by its logged text
    // ("tm commit", "tm rollback, begin", ...), answers it with a drop.
    bool dropsTransactionRequest(const QString &text, const tdsrules::Session *session);
    // The errors with which a rule for a transaction-manager commit refuses
    // it (its flags set and cleared); empty when none refuses it.
    QList<tdsrules::Answer> transactionRequestErrors(const QString &text, tdsrules::Session *session);
    // Closes the link and logs its end under one lock: the accept loop joins
    // finished threads while it holds the lock, so a thread must not need the
    // lock again once it is marked finished.
    void connectionClosed(Connection *c, const TdsLogEntry &closed);
};

// Serves one client connection on its own thread.
void serveConnection(TdsServer::Private *server, TdsServer::Private::Connection *connection);
