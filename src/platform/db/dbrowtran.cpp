#include "platform/db/dbrowtran.h"

#include "platform/db/dbconnection.h"

#include <utility>

TRowRunTransaction::TRowRunTransaction(TFDConnection *connection)
    : m_connection(connection)
{
    if (m_connection)
        m_off = std::make_unique<TFDXactAbortOff>(*m_connection);
}

TRowRunTransaction::~TRowRunTransaction() = default;

void TRowRunTransaction::RowStarts()
{
    m_startHeld = m_connection && m_connection->InTransaction();
    m_start = m_connection ? m_connection->TransactionSerial() : 0;
    // The session's transaction may be due to begin ahead of the row's
    // statement: the row then runs in it as well.
    m_held = m_startHeld || (m_connection && m_connection->BeginsTransaction());
    // What went before in a transaction that is no longer the one open was
    // kept with it.
    if (!m_startHeld || m_start != m_rowsIn)
        m_rows.clear();
}

void TRowRunTransaction::RowDone(int key)
{
    if (m_connection && m_connection->InTransaction() && m_connection->TransactionSerial() == rowTransaction()) {
        m_rowsIn = rowTransaction();
        m_rows << key;
    } else {
        m_rows.clear();
    }
}

bool TRowRunTransaction::Ended(const std::exception &e, QList<int> *undone)
{
    const auto *db = dynamic_cast<const EDBError *>(&e);
    if (db && db->OutcomeNotKnown())
        return false;
    // A lost link takes the transaction with the session, also where the
    // connection logged on again and its new transaction has begun.
    const bool lost = db && db->Kind() == TDBErrorKind::LinkLost;
    const bool ended =
        (m_held && m_connection
         && (lost || !m_connection->InTransaction() || m_connection->TransactionSerial() != rowTransaction()))
        || (db && db->TransactionEnded());
    if (ended && undone)
        *undone = std::exchange(m_rows, {});
    return ended;
}

bool TRowRunTransaction::NotKnown(const std::exception &e, QList<int> *rows)
{
    const auto *db = dynamic_cast<const EDBError *>(&e);
    if (!db || !db->OutcomeNotKnown())
        return false;
    // Only rows of the transaction still open are listed: outside one,
    // nothing done before waited on a commit.
    QList<int> waiting = std::exchange(m_rows, {});
    if (rows)
        *rows = std::move(waiting);
    return true;
}
