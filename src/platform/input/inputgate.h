#pragma once

#include "platform/input/inputqueue.h"

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

// Keeps user input away from the windows while a long synchronous job runs
// in the main thread, and tells whether the user pressed ESC meanwhile.
//
// While a gate exists it filters every event of the application: an ESC key
// press aimed at the watched window (or any widget inside it) is recorded,
// then dropped; its auto-repeats are not. Other keys and the window
// system's close go to the input queue (TInputQueue), delivered after the
// job; mouse, wheel, touch and context-menu input is dropped.
// Paint, timer and other non-input events pass, so windows keep repainting.
// A modal window opened while the gate exists (a question asked from a
// timer) runs a loop of its own: its input and its own close reach it.
class InputGate : public QObject
{
public:
    // `watched`: the window whose ESC presses count; null counts none.
    explicit InputGate(QWidget *watched);
    ~InputGate() override;

    bool escapePressed() const { return m_escape; }
    void reset() { m_escape = false; }

    // Delivers the events waiting now through the gate.
    void pump();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool aimsAtWatched(QObject *receiver) const;

    // Nothing of the queue is delivered inside the job.
    TInputQueue::Busy m_busy;
    QPointer<QWidget> m_window;
    // The modal window when the gate was made.
    QPointer<QWindow> m_modalAtStart;
    bool m_escape = false;
};

// Delivers the waiting events with user input held off, and tells whether an
// ESC press for the active window was among them. While no window is active
// (or only a hidden one) the ESC presses for `whenNoneActive` count; without
// it, false with nothing delivered.
bool PollEscapeKey(QWidget *whenNoneActive = nullptr);
