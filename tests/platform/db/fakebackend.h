/*
 * Execute logs each request under the mutex, then either parks on the condition variable or calls
 * the answer function with the mutex released. Cancel, coming from another thread, sets the shared
 * flag and wakes a parked Execute. The const readers take the same mutex, so a test can poll them
 * while a statement is held. The static helpers build the result sets and messages an answer can
 * return.
 */
#pragma once

#include "platform/db/dbbackend.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// A backend answering from a function, for tests of the connection and
// query logic without a server. A statement containing "waitfor" blocks
// until cancelled (or ten seconds pass).
class FakeBackend : public TDBBackend
{
public:
    std::function<TDBBatch(const TDBRequest &)> answer;
    bool failConnect = false;
    // Counts attempts: a logon refused through failConnect is included.
    int connects = 0;
    int disconnects = 0;

    QList<TDBRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // Whether a cancel was asked since the last statement began.
    bool cancelAsked() const
    {
        std::lock_guard lock(m_mutex);
        return m_cancelled;
    }
    // The statement a "waitfor" holds now (none, or one).
    QStringList held() const
    {
        std::lock_guard lock(m_mutex);
        // constLast is valid here, since m_waiting turns true only after the request was appended
        // under this mutex.
        return m_waiting ? QStringList{m_requests.constLast().sql} : QStringList{};
    }
    QStringList sqlTexts() const
    {
        QStringList list;
        for (const TDBRequest &r : requests())
            list << r.sql;
        return list;
    }

    void Connect(const TFDConnectionParams &) override
    {
        ++connects;
        if (failConnect)
            throw EDBError(TDBErrorKind::Driver, QStringLiteral("logon refused"));
    }
    void Disconnect() override { ++disconnects; }
    TDBBatch Execute(const TDBRequest &request) override
    {
        {
            std::unique_lock lock(m_mutex);
            m_requests.append(request);
            // Forgets a cancel asked before this statement, so only one arriving during the wait
            // can end it.
            m_cancelled = false;
            // The match is case-sensitive: "WAITFOR" is not held.
            if (request.sql.contains(QLatin1String("waitfor"))) {
                m_waiting = true;
                // Waiting releases the mutex, which lets Cancel and the readers in. The predicate
                // ignores spurious wakeups.
                m_cond.wait_for(lock, std::chrono::seconds(10), [this] { return m_cancelled; });
                m_waiting = false;
                TDBBatch b;
                // True after Cancel, false when the time ran out; the message is the same either
                // way.
                b.cancelled = m_cancelled;
                b.messages.append({0, 0, 16, 0, QStringLiteral("Operation canceled"), QStringLiteral("HY008"), {}});
                return b;
            }
        }
        // Runs unlocked, so the function may itself call requests() or Cancel().
        return answer ? answer(request) : TDBBatch{};
    }
    void Cancel() override
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_cond.notify_all();
    }
    void SetAutoCommit(bool) override {}
    void EndTransaction(bool) override {}
    QString DriverName() const override { return QStringLiteral("Fake"); }
    QStringList InfoReport() const override { return {QStringLiteral("Driver name = Fake")}; }

    static std::shared_ptr<TDBResultSet> table(const QList<TDBColumnDef> &columns, const QList<QVariantList> &rows)
    {
        auto r = std::make_shared<TDBResultSet>(columns);
        for (const QVariantList &row : rows) {
            // The columns set the width: with three columns, a row of two values gets an invalid
            // QVariant as its third, and a fourth value would be dropped.
            for (int c = 0; c < columns.size(); ++c)
                r->AppendValue(c, row.value(c));
            r->EndRow();
        }
        return r;
    }
    static TDBMessage error(int number, const QString &text, int line = 1)
    {
        // The 16 is the severity that makes this an error; info() passes 0.
        return {number, 1, 16, line, text, QStringLiteral("42000"), {}};
    }
    static TDBMessage info(int number, const QString &text)
    {
        return {number, 1, 0, 1, text, QStringLiteral("01000"), {}};
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    QList<TDBRequest> m_requests;
    bool m_cancelled = false;
    bool m_waiting = false;
};
