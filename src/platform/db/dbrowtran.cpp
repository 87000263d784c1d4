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
    // The session's transaction may be due to begin ahead of the row's
    // statement: the row then runs in it as well.
    m_held = m_connection && (m_connection->InTransaction() || m_connection->BeginsTransaction());
    // Without a transaction what went before is kept.
    if (!m_held)
        m_rows.clear();
}

void TRowRunTransaction::RowDone(int key)
{
    if (m_connection && m_connection->InTransaction())
        m_rows << key;
    else
        m_rows.clear();
}

bool TRowRunTransaction::Ended(const std::exception &e, QList<int> *undone)
{
    const auto *db = dynamic_cast<const EDBError *>(&e);
    // A lost link takes the transaction with the session, also where the
    // connection logged on again and its new transaction has begun.
    const bool lost = db && db->Kind() == TDBErrorKind::LinkLost;
    const bool ended =
        (m_held && m_connection && (lost || !m_connection->InTransaction())) || (db && db->TransactionEnded());
    if (ended && undone)
        *undone = std::exchange(m_rows, {});
    return ended;
}
