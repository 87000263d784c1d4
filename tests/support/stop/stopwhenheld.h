#pragma once

// Stopping a statement while the server holds it. A test that presses ESC
// (or a window's stop button) during a statement must do so while the
// statement waits on the server, never on a timer and never merely once the
// statement was sent: on a loaded machine a timer fires before the statement
// has gone, and a statement the server received is not yet one the driver
// waits for. The server (TdsServer or the scripted backend's TScript) tells
// which statements a delay holds at the moment, its answer so far unsent;
// the stop goes once one of them is the test's.
//
//   TStopWhenHeld stop(HeldOn(server), QStringLiteral("drop view dbo.v1"), PressEscape(form));
//   form->actObject->Find(QStringLiteral("actDelete"))->trigger(); // held, then stopped
//   EXPECT_EQ(stop.Failure(), "");
//
// Failure() names the first step that did not happen: the statement never
// reached the server, it was received but no delay held it (no rule, or a
// rule without `delay:`), or the stop was made and the hold did not end
// soon after (the key or click was not taken as a stop; the statement ran
// its delay out).

#include "platform/db/dbwait.h"
#include "support/scripted/scriptedbackend.h"
#include "tds/tdsserver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// What a test reads of its server: the statements received so far and those
// a delay holds now.
struct THeldProbe
{
    std::function<QStringList()> received;
    std::function<QStringList()> held;
};

inline THeldProbe HeldOn(const TdsServer &server)
{
    return {[&server] { return server.statements(); }, [&server] { return server.heldStatements(); }};
}

inline THeldProbe HeldOn(const std::shared_ptr<TScript> &script)
{
    return {[script] { return script->Statements(); }, [script] { return script->HeldStatements(); }};
}

// The stop itself: what it does, and how it is named in a failure. `run`
// returns a remark on what it met ("the button was disabled"), or nothing.
struct TStopAction
{
    QString name;
    std::function<QString()> run;
};

// ESC on a window or any widget of it (the statement's wait takes the key
// wherever it goes; a loop polling ESC counts it on the active window).
inline TStopAction PressEscape(QWidget *target)
{
    QPointer<QWidget> w(target);
    return {QStringLiteral("ESC"), [w]() -> QString {
                if (!w)
                    return QStringLiteral("its window was gone");
                QTest::keyClick(w, Qt::Key_Escape);
                return {};
            }};
}

// A mouse click on a stop button, with the events a user's click makes: the
// statement's wait lets it through only to a widget allowed during the wait.
inline TStopAction ClickButton(QAbstractButton *button)
{
    QPointer<QAbstractButton> b(button);
    return {QStringLiteral("the click on %1").arg(button ? button->objectName() : QString()), [b]() -> QString {
                if (!b)
                    return QStringLiteral("the button was gone");
                QString remark;
                if (!b->isEnabled())
                    remark = QStringLiteral("the button was disabled");
                else if (!b->isVisible())
                    remark = QStringLiteral("the button was hidden");
                QTest::mouseClick(b, Qt::LeftButton);
                return remark;
            }};
}

// Makes the stop once, as soon as the server holds a statement containing
// `statement` (ignoring case), and follows the hold to its end. Lives across
// the command that runs the statement; looks every few milliseconds while
// an event loop runs (the statement's wait is one).
class TStopWhenHeld
{
public:
    TStopWhenHeld(THeldProbe probe, QString statement, TStopAction stop)
        : m_probe(std::move(probe))
        , m_statement(std::move(statement))
        , m_stop(std::move(stop))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start();
    }
    TStopWhenHeld(const TStopWhenHeld &) = delete;
    TStopWhenHeld &operator=(const TStopWhenHeld &) = delete;

    // Whether the stop was made (the statement was held).
    bool Stopped() const { return m_stopped; }

    // Empty when every step happened: the statement was received, held,
    // stopped, and its hold ended within `ms` of the stop. Otherwise the
    // first step that did not. Called after the command; waits for a hold
    // that is still on, up to `ms` after the stop.
    QString Failure(int ms = 5000)
    {
        look();
        while (m_stopped && !m_released && m_sinceStop.elapsed() < ms) {
            QTest::qWait(10);
            look();
        }
        const QString what = QStringLiteral("\"%1\"").arg(m_statement);
        if (!m_received)
            return QStringLiteral("%1 never reached the server").arg(what);
        if (!m_held)
            return QStringLiteral("%1 reached the server but no delay held it (is a rule with delay: loaded "
                                  "that matches its text?)")
                .arg(what);
        if (!m_stopped)
            return QStringLiteral("%1 was held but %2 was never made").arg(what, m_stop.name);
        if (!m_released || m_releasedAfter > ms) {
            QString failure = QStringLiteral("%1 was made while %2 was held (%3), but the hold %4: the stop was "
                                             "not taken")
                                  .arg(m_stop.name, what,
                                       m_inWait ? QStringLiteral("inside a statement's wait")
                                                : QStringLiteral("outside any statement's wait"),
                                       m_released ? QStringLiteral("ended only %1 ms later").arg(m_releasedAfter)
                                                  : QStringLiteral("did not end within %1 ms").arg(ms));
            if (!m_remark.isEmpty())
                failure += QStringLiteral("; ") + m_remark;
            return failure;
        }
        return {};
    }

private:
    bool matches(const QStringList &statements) const
    {
        for (const QString &s : statements) {
            if (s.contains(m_statement, Qt::CaseInsensitive))
                return true;
        }
        return false;
    }

    void look()
    {
        if (m_released)
            return;
        const bool heldNow = matches(m_probe.held());
        m_received = m_received || heldNow || matches(m_probe.received());
        m_held = m_held || heldNow;
        if (m_stopped) {
            m_released = !heldNow;
            if (m_released) {
                m_releasedAfter = m_sinceStop.elapsed();
                m_timer.stop();
            }
            return;
        }
        if (!heldNow || m_stopping)
            return;
        // The stop may run a loop of its own (a question box): this look is
        // not entered again meanwhile.
        m_stopping = true;
        m_inWait = TDBWait::IsWaiting();
        m_sinceStop.start();
        m_remark = m_stop.run();
        m_stopped = true;
    }

    THeldProbe m_probe;
    QString m_statement;
    TStopAction m_stop;
    QTimer m_timer;
    bool m_received = false;
    bool m_held = false;
    bool m_stopping = false;
    bool m_stopped = false;
    bool m_released = false;
    bool m_inWait = false;
    QElapsedTimer m_sinceStop;
    qint64 m_releasedAfter = 0; // ms from the stop to the hold's end
    QString m_remark;
};
