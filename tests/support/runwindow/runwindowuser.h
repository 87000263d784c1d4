#pragma once

// Driving the run window (TfrmDDLExec) in tests as its user does. The window
// is not modal: the command that opened it waits for it to close (WaitProc)
// in an event loop of its own, so a test acts on it from inside that loop.
// One helper does it for every test, as the modal desk answers boxes: it
// looks every few milliseconds and acts once at each moment a run window
// reaches:
//   shown:  before its first batch (the error box unticked, when asked);
//   paused: it waits at a refused batch, 継続 offered (each pause once);
//   over:   its run is over, its end written (EndProc): the log is read
//           whole, then the window is closed (終了).
// It acts only while the user could: the window shows, no modal box is
// open over it and no statement waits (the window takes no click then). Of
// several helpers living, the one made last acts.
//
//   TRunWindowUser user({.AtPause = TRunPause::GoOn});
//   editor->Compile();
//   EXPECT_EQ(user.Pauses(), 1);
//   EXPECT_EQ(user.Log().last(), "エラー: 1 件");

#include "connection/fddlexec.h"
#include "core/modal.h"
#include "platform/db/dbwait.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

// What the user does where the run waits at a refused batch.
enum class TRunPause {
    Stop,  // 中止, and yes to its question
    GoOn,  // 継続
    Leave, // nothing: the test acts itself
};

struct TRunWay
{
    bool Untick = false; // the error box, as soon as the window shows
    TRunPause AtPause = TRunPause::Stop;
    bool CloseWhenOver = true; // 終了 once the run is over
    // Looks at the window before the act: at each pause, and once the run
    // is over (the log is read before and after it).
    std::function<void(TfrmDDLExec *)> OnPause = {};
    std::function<void(TfrmDDLExec *)> OnOver = {};
};

class TRunWindowUser : public QObject
{
public:
    explicit TRunWindowUser(TRunWay way = {})
        : m_way(std::move(way))
    {
        Living().push_back(this);
        qApp->installEventFilter(this);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start();
    }
    ~TRunWindowUser() override { std::erase(Living(), this); }
    TRunWindowUser(const TRunWindowUser &) = delete;
    TRunWindowUser &operator=(const TRunWindowUser &) = delete;

    // The pauses met.
    int Pauses() const { return m_pauses; }
    // The log of the last run met over, read once its end was written; and
    // that window, while it lives.
    QStringList Log() const { return m_log; }
    TfrmDDLExec *Over() const { return m_over; }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // Delivered inside show(), before the run's first batch.
        if (event->type() == QEvent::Show && m_way.Untick && acts())
            if (auto *run = qobject_cast<TfrmDDLExec *>(object))
                run->chkErrorStop->setChecked(false);
        return false;
    }

private:
    static std::vector<TRunWindowUser *> &Living()
    {
        static std::vector<TRunWindowUser *> living;
        return living;
    }
    bool acts() const { return !Living().empty() && Living().back() == this; }

    void look()
    {
        QPointer<TfrmDDLExec> run = TfrmDDLExec::Current();
        if (!acts() || !run || !run->isVisible() || QApplication::activeModalWidget() || TDBWait::IsWaiting())
            return;
        // A window of its own each run: what was met of an earlier one is over.
        if (run != m_window) {
            m_window = run;
            m_pausedAt = -1;
            m_overMet = false;
        }
        if (run->EndProc()) {
            if (std::exchange(m_overMet, true))
                return;
            m_over = run;
            m_log = run->LogLines();
            if (m_way.OnOver)
                m_way.OnOver(run);
            // With what the look did, if it did anything (継続 pressed).
            if (run)
                m_log = run->LogLines();
            if (run && run->isVisible() && m_way.CloseWhenOver)
                run->btnCancel->click();
            return;
        }
        // A pause follows a failed batch: the count tells one from the next.
        if (!run->btnOK->isEnabled() || m_pausedAt == TfrmDDLExec::ErrorCount())
            return;
        m_pausedAt = TfrmDDLExec::ErrorCount();
        ++m_pauses;
        if (m_way.OnPause)
            m_way.OnPause(run);
        if (!run || !run->isVisible())
            return;
        switch (m_way.AtPause) {
        case TRunPause::GoOn: run->btnOK->click(); break;
        case TRunPause::Stop:
            WhenModal([](QWidget *box) { Click(box, QStringLiteral("Yes")); });
            run->btnCancel->click();
            break;
        case TRunPause::Leave: break;
        }
    }

    TRunWay m_way;
    QTimer m_timer;
    QPointer<TfrmDDLExec> m_window; // the window the moments below are of
    int m_pausedAt = -1;            // the error count at the pause last met
    bool m_overMet = false;
    int m_pauses = 0;
    QPointer<TfrmDDLExec> m_over;
    QStringList m_log;
};

// Closes the run window open now as its user does, through the helper: 終了
// once its run is over (中止 and yes at a pause), and returns once it is
// gone. For a test's end and its tear-down, where a run window is left
// open: freeing it there could free a window whose wait is still on the
// stack.
inline void CloseRunWindow()
{
    if (!TfrmDDLExec::Current())
        return;
    TRunWindowUser user;
    TfrmDDLExec::WaitProc();
}
