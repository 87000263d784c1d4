#pragma once

#include "platform/rtl/exceptions.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

class TDBResultSet;

// One diagnostic record of the server or the driver: an error, or a message
// (PRINT, RAISERROR of severity 10 or below, "Changed database context").
struct TDBMessage
{
    int number = 0; // the server's message number; 0 for a driver record
    int state = 0;  // -1 where the driver does not report it
    int severity = 0;
    int line = 0; // line in the batch, 0 when unknown
    QString text;
    QString sqlState; // the driver's SQLSTATE ("42000", "01000", "08S01", ...)
    QString procName;

    bool isError() const { return severity > 10 || (severity == 0 && !sqlState.startsWith(QLatin1String("01"))); }
};

enum class TDBErrorKind {
    Server,       // the server refused the statement
    Driver,       // the driver failed (logon, conversion, protocol)
    Cancelled,    // the statement was cancelled (ESC)
    LinkLost,     // the link to the server broke
    NotConnected, // no connection
    Busy,         // the connection runs another statement
    NoResult,     // Open of a statement without a result set
    Usage,        // a call the layer cannot serve (unknown parameter, closed query)
};

// Every failure of the layer. It keeps every record the server or driver
// sent for one failure, in order; its message shows them all.
class EDBError : public Exception
{
public:
    EDBError(TDBErrorKind kind, const QString &message);
    EDBError(TDBErrorKind kind, const QList<TDBMessage> &errors, const QString &prefix = QString());

    TDBErrorKind Kind() const { return m_kind; }
    const QList<TDBMessage> &Errors() const { return m_errors; }
    int ErrorCount() const { return int(m_errors.size()); }
    // Of the first error record; 0 when there is none.
    int Number() const;
    int State() const;
    int Severity() const;
    int Line() const;
    // Messages the batch sent before it failed.
    const QList<TDBMessage> &Messages() const { return m_messages; }
    void SetMessages(const QList<TDBMessage> &messages) { m_messages = messages; }
    // Results the failing batch returned all the same (rows that came
    // before the error).
    const std::vector<std::shared_ptr<TDBResultSet>> &Results() const { return m_results; }
    void SetResults(const std::vector<std::shared_ptr<TDBResultSet>> &results) { m_results = results; }
    // Rows the failing batch changed before the error (an array execution:
    // the rows that went through); -1 when none was counted.
    qint64 RowsAffected() const { return m_rowsAffected; }
    void SetRowsAffected(qint64 rows) { m_rowsAffected = rows; }
    // Of those, the rows after the first failing one (TDBBatch::rowsPastFailure).
    qint64 RowsPastFailure() const { return m_rowsPastFailure; }
    void SetRowsPastFailure(qint64 rows) { m_rowsPastFailure = rows; }
    // The server ended the session's transaction at this failure, with
    // work in it that was not committed. When the batch's own COMMIT may
    // have committed that work first, whether it was rolled back is not
    // known. The user reads it in the connection's notice
    // (TransactionEndedText() or TransactionEndNotKnownText()), not in this
    // message.
    bool TransactionEnded() const { return m_transactionEnded; }
    bool TransactionEndKnown() const { return m_transactionEndKnown; }
    void SetTransactionEnded(bool known = true);
    static QString TransactionEndedText();
    static QString TransactionEndNotKnownText();
    // The link went before the server's answer to a call it may have
    // carried out and kept: a commit (what it committed may stand), or a
    // statement sent outside a transaction. Whether what the call was to
    // change stands on the server is not known.
    bool OutcomeNotKnown() const { return m_outcomeNotKnown; }
    void SetOutcomeNotKnown() { m_outcomeNotKnown = true; }

private:
    TDBErrorKind m_kind;
    bool m_outcomeNotKnown = false;
    bool m_transactionEnded = false;
    bool m_transactionEndKnown = true;
    qint64 m_rowsAffected = -1;
    qint64 m_rowsPastFailure = 0;
    QList<TDBMessage> m_errors;
    QList<TDBMessage> m_messages;
    std::vector<std::shared_ptr<TDBResultSet>> m_results;
};

// The user stopped the statement (ESC, a stop of the run): a cancel, never a
// refusal.
inline bool IsStatementCancelled(const std::exception &e)
{
    const auto *db = dynamic_cast<const EDBError *>(&e);
    return db && db->Kind() == TDBErrorKind::Cancelled;
}
