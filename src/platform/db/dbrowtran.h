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
// back.
//
//   TRowRunTransaction transaction(connection);
//   for each row k:
//       transaction.RowStarts();
//       try { work; transaction.RowDone(k); }
//       catch (const std::exception &e) {
//           QList<int> undone;
//           if (transaction.Ended(e, &undone)) ... // stop; the rows `undone` were not done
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
    // done in it, in order.
    bool Ended(const std::exception &e, QList<int> *undone);

private:
    TFDConnection *m_connection;
    std::unique_ptr<TFDXactAbortOff> m_off;
    bool m_held = false;
    QList<int> m_rows;
};
