#pragma once

#include <QList>

#include <exception>
#include <memory>

class TFDConnection;
class TFDXactAbortOff;

// The session's transaction around a run of the program's statements, one
// or more a row, that stay in the transaction the user (or AutoTran) holds.
// For the run's length the session's XACT_ABORT is off (TFDXactAbortOff,
// taken once for every row), so that a refused row undoes only its own
// statement; a read of the setting that fails raises from the constructor,
// before the run's first statement. A row whose error the server ended
// the transaction at (a deadlock victim, or a lost link) takes with it the
// rows done before it in that transaction: the run stops there, since the
// rows after it would each be kept at once, and tells those rows as rolled
// back. A row counts as held only while the transaction it ran in is still
// the one open (TFDConnection::TransactionSerial): a commit after a row
// (the grid's without AutoTran, whose driver begins the next transaction
// at once) kept it and the rows before it. A row whose failure left its
// outcome not known (EDBError::OutcomeNotKnown: the link went with the
// commit after it, or with its statement outside a transaction) may have
// been kept, with the rows done in the transaction that commit was for:
// those are neither done nor undone.
//
//   TRowRunTransaction transaction(connection);
//   for each row k:
//       transaction.RowStarts();
//       try { work; transaction.RowDone(k); }
//       catch (const std::exception &e) {
//           QList<int> rows;
//           if (transaction.NotKnown(e, &rows)) ... // stop; row k and the rows `rows` may stand
//           else if (transaction.Ended(e, &rows)) ... // stop; the rows `rows` were not done
//       }
class TRowRunTransaction
{
public:
    // Null: the rows send nothing (a script is being collected, a test).
    explicit TRowRunTransaction(TFDConnection *connection);
    ~TRowRunTransaction();
    TRowRunTransaction(const TRowRunTransaction &) = delete;
    TRowRunTransaction &operator=(const TRowRunTransaction &) = delete;

    // Before a row's statements.
    void RowStarts();
    // The row `key` (the caller's number for it) went: inside the
    // transaction, or kept at once with what went before.
    void RowDone(int key);
    // After a row failed with `e`: whether the server ended the
    // transaction it started in; `undone` then takes the keys of the rows
    // done in it, in order. Never where the outcome is not known.
    bool Ended(const std::exception &e, QList<int> *undone);
    // After a row (or a commit after the rows) failed with `e`: whether
    // what it sent may stand on the server all the same; `rows` then takes
    // the keys of the rows done in the transaction that was open, whose
    // commit went with the link, in order.
    bool NotKnown(const std::exception &e, QList<int> *rows);

private:
    // The transaction the row's statements ran in, once they ran: the one
    // open at its start, or the one that began ahead of them.
    quint64 rowTransaction() const { return m_startHeld ? m_start : m_start + 1; }

    TFDConnection *m_connection;
    std::unique_ptr<TFDXactAbortOff> m_off;
    bool m_held = false;
    // At the row's start: whether a transaction was open, and the serial.
    bool m_startHeld = false;
    quint64 m_start = 0;
    // The rows done in the transaction `m_rowsIn`, which is still open.
    QList<int> m_rows;
    quint64 m_rowsIn = 0;
};
