#include "platform/input/inputgate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace {
// None in a program without a GUI, where Qt's own lookup would crash.
QWindow *topModalWindow()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::modalWindow() : nullptr;
}
} // namespace

InputGate::InputGate(QWidget *watched)
    : m_window(watched ? watched->window() : nullptr)
    , m_modalAtStart(topModalWindow())
{
    qApp->installEventFilter(this);
}

InputGate::~InputGate()
{
    qApp->removeEventFilter(this);
}

void InputGate::pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool InputGate::aimsAtWatched(QObject *receiver) const
{
    if (!m_window)
        return false;
    if (auto *widget = qobject_cast<QWidget *>(receiver))
        return widget->window() == m_window;
    if (auto *window = qobject_cast<QWindow *>(receiver))
        return window == m_window->windowHandle();
    return false;
}

bool InputGate::eventFilter(QObject *watched, QEvent *event)
{
    // Qt keeps the input of a modal window opened since from the windows
    // under it; its close, sent as the window system's, is its own.
    if (const QWindow *modal = topModalWindow(); modal && modal != m_modalAtStart)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Escape)
            return TInputQueue::Take(watched, event, TInputQueue::Clicks::Drop);
        // No shortcut takes it: the press follows.
        if (event->type() == QEvent::ShortcutOverride)
            event->accept();
        // A key held since before the loop (the ESC that closed its dialog)
        // repeats: only a fresh press counts.
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat() && aimsAtWatched(watched)) {
            // The loop stops: what was typed during its command was typed
            // for after it, and goes with it.
            if (!m_escape)
                TInputQueue::DropKeysSince(TInputQueue::CommandMark(), watched, watched);
            m_escape = true;
        }
        return true;
    }
    case QEvent::Shortcut:
    case QEvent::InputMethod: return TInputQueue::Take(watched, event, TInputQueue::Clicks::Drop);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Keys typed after the click were meant for what was clicked.
        TInputQueue::ClickDropped(watched);
        return true;
    case QEvent::MouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return true;
    case QEvent::Close:
        // A window the user tries to close closes after; the program's own
        // closes pass.
        return event->spontaneous() && TInputQueue::Take(watched, event, TInputQueue::Clicks::Drop);
    default: return false;
    }
}

bool PollEscapeKey(QWidget *whenNoneActive)
{
    // Right after a modal dialog closed no window is active (or the hidden
    // dialog still is) until the window system gives the activation back,
    // which it does only once the events are delivered; meanwhile its key
    // events go to the window below.
    QWidget *watched = QApplication::activeWindow();
    if (!watched || !watched->isVisible())
        watched = whenNoneActive;
    if (!watched)
        return false;
    InputGate gate(watched);
    gate.pump();
    return gate.escapePressed();
}
