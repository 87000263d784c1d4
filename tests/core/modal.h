#pragma once

// Answering modal windows in tests. A modal window runs its own event loop
// (exec()), so a test answers it from a timer inside that loop. One desk
// does it for every helper here: a modal window gets one answer, from one
// helper, and no other while that answer may still be on its way (until the
// window closes, or another box, such as a refusal its answer brought up,
// was answered); what a helper posts to it (Click, a close) lands only while
// that showing of the window lasts, never on a window or button its closing
// has freed or hidden.
//
// Who answers a window: the oldest WhenModal still waiting; else the
// helpers that answer every window while they live (AnswerModals and those
// built on it: EveryModal, MessagesDuring, ModalScript), the one made last
// first, each free to leave a window to the next one or to a later look.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The text of a modal box: its labels' texts, in order.
inline QString ModalText(const QWidget *box)
{
    QString text;
    if (!box)
        return text;
    for (const QLabel *label : box->findChildren<QLabel *>())
        text += label->text();
    return text;
}

namespace modal_detail {

// The showings of one window: a showing ends when the window hides.
class TShowings : public QObject
{
public:
    explicit TShowings(QWidget *window)
        : QObject(window)
        // First looked at inside its own loop, most likely.
        , OwnLoop(QThread::currentThread()->loopLevel())
    {
        setObjectName(QStringLiteral("zkModalShowings"));
        window->installEventFilter(this);
    }
    int Serial = 0; // of the showing now, or of the next one
    // The event loop level of the window's own loop (exec() shows the
    // window, then enters one level deeper).
    int OwnLoop = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            ++Serial;
        else if (event->type() == QEvent::Show)
            OwnLoop = QThread::currentThread()->loopLevel() + 1;
        return false;
    }
};

inline TShowings *ShowingsOf(QWidget *window)
{
    if (auto *s = window->findChild<QObject *>(QStringLiteral("zkModalShowings"), Qt::FindDirectChildrenOnly))
        return static_cast<TShowings *>(s);
    return new TShowings(window);
}

class TModalDesk
{
public:
    static TModalDesk &Instance()
    {
        static TModalDesk desk;
        return desk;
    }

    void AddOnce(std::function<void(QWidget *)> act, QWidget *notThis)
    {
        m_once.push_back({std::move(act), notThis, 0});
        run();
    }
    void DropOnce() { m_once.clear(); }

    quint64 AddAnswerer(std::function<bool(QWidget *)> answer)
    {
        auto a = std::make_shared<TAnswerer>();
        a->Id = ++m_lastId;
        a->Answer = std::move(answer);
        m_answerers.push_back(a);
        run();
        return a->Id;
    }
    void Remove(quint64 id)
    {
        std::erase_if(m_answerers, [id](const std::shared_ptr<TAnswerer> &a) { return a->Id == id; });
    }

private:
    // About five seconds of looking at 5 ms (longer when the machine is
    // loaded, as the ticks come later).
    static constexpr int kGiveUpTicks = 1000;

    struct TOnce
    {
        std::function<void(QWidget *)> Act;
        QPointer<QWidget> NotThis;
        int Ticks = 0;
    };
    struct TAnswerer
    {
        quint64 Id = 0;
        std::function<bool(QWidget *)> Answer;
        bool Busy = false; // inside its own answer: it takes no window meanwhile
    };

    void run()
    {
        if (!m_timer) {
            m_timer = new QTimer(qApp);
            m_timer->setInterval(5);
            QObject::connect(m_timer, &QTimer::timeout, [this] { tick(); });
        }
        if (!m_timer->isActive())
            m_timer->start();
    }

    // An answer may run a loop of its own (a window it opens, a wait):
    // the timer started anew is a new timer, which Qt lets fire inside
    // that loop, where the timer that called the answer would not.
    void rearm() { m_timer->start(); }

    // One showing of a window.
    struct TShowing
    {
        QPointer<QWidget> Box;
        int Serial = 0;
        bool operator==(const TShowing &) const = default;
    };
    static TShowing showingOf(QWidget *box) { return {box, ShowingsOf(box)->Serial}; }

    // Whether `box` waits for an answer: not while an answer to it runs,
    // nor after the last answer given while it still shows as it was then
    // (the answer may be a click still to come). Once another box was
    // answered (a message its answer brought up), it may be answered again.
    bool open(QWidget *box) const
    {
        if (!box || !box->isVisible())
            return false;
        const TShowing now = showingOf(box);
        return now != m_last && std::find(m_answering.begin(), m_answering.end(), now) == m_answering.end();
    }

    // Runs `act` as the one answer to `box` now; false when it left the
    // box alone.
    bool answer(QWidget *box, const std::function<bool()> &act)
    {
        const TShowing showing = showingOf(box);
        const TShowing before = std::exchange(m_last, showing);
        m_answering.push_back(showing);
        rearm();
        const bool took = act();
        m_answering.erase(std::find(m_answering.begin(), m_answering.end(), showing));
        if (!took && m_last == showing)
            m_last = before;
        return took;
    }

    void tick()
    {
        QWidget *box = QApplication::activeModalWidget();
        if (!open(box))
            box = nullptr;
        // A loop deeper than the box's own still runs: a box of its own
        // code, hidden now but not yet gone (a refusal its OK brought up,
        // whose exec() is still returning). Its labels and buttons are the
        // box's children until then, and an answer would read and click
        // those; the box is offered once that loop has ended.
        if (box && QThread::currentThread()->loopLevel() > ShowingsOf(box)->OwnLoop)
            box = nullptr;
        if (!m_once.empty()) {
            TOnce &front = m_once.front();
            if (box && box != front.NotThis.data()) {
                const std::function<void(QWidget *)> act = std::move(front.Act);
                m_once.pop_front();
                answer(box, [&] {
                    act(box);
                    return true;
                });
                return;
            }
            if (++front.Ticks >= kGiveUpTicks)
                m_once.pop_front();
        }
        if (!box) {
            if (m_once.empty() && m_answerers.empty())
                m_timer->stop();
            return;
        }
        const std::vector<std::shared_ptr<TAnswerer>> answerers = m_answerers;
        QPointer<QWidget> guard(box);
        for (auto it = answerers.rbegin(); it != answerers.rend() && guard; ++it) {
            const std::shared_ptr<TAnswerer> &a = *it;
            if (a->Busy || !std::count(m_answerers.begin(), m_answerers.end(), a))
                continue;
            a->Busy = true;
            const bool took = answer(box, [&] { return a->Answer(box); });
            a->Busy = false;
            if (took)
                return;
        }
    }

    std::deque<TOnce> m_once;
    std::vector<std::shared_ptr<TAnswerer>> m_answerers;
    TShowing m_last;                   // the showing answered last
    std::vector<TShowing> m_answering; // those whose answers run now
    QPointer<QTimer> m_timer;
    quint64 m_lastId = 0;
};

inline TModalDesk &Desk()
{
    return TModalDesk::Instance();
}

} // namespace modal_detail

// Runs `act` from the event loop `ms` later (so that an answer given from
// inside the box's loop returns first), if `box` still shows as it does now:
// a box closed meanwhile, or freed, or shown anew, gets nothing.
inline void PostToBox(QWidget *box, std::function<void()> act, int ms = 0)
{
    QPointer<QWidget> guard(box);
    const int serial = modal_detail::ShowingsOf(box)->Serial;
    QTimer::singleShot(ms, box, [guard, serial, act = std::move(act)] {
        if (guard && guard->isVisible() && modal_detail::ShowingsOf(guard)->Serial == serial)
            act();
    });
}

// At a test's end: an answer its dialog never took must not answer the next
// test's dialog.
inline void DropPendingModalActs()
{
    modal_detail::Desk().DropOnce();
}

// Runs `act` on the next modal window once it shows (a dialog's exec() runs
// its own loop, so the test acts from a timer inside it), after every
// WhenModal registered before it has acted or given up. `notThis` skips a
// modal window that is already open. Gives up after about five seconds of
// waiting at the head of the line.
inline void WhenModal(std::function<void(QWidget *)> act, QWidget *notThis = nullptr)
{
    modal_detail::Desk().AddOnce(std::move(act), notThis);
}

// While it lives, offers each modal window no WhenModal takes to `answer`,
// which returns false to leave it alone (to another helper, or to a later
// look), or answers it and returns true.
class AnswerModals
{
public:
    explicit AnswerModals(std::function<bool(QWidget *box)> answer)
        : m_id(modal_detail::Desk().AddAnswerer(std::move(answer)))
    {
    }
    ~AnswerModals() { Stop(); }
    AnswerModals(const AnswerModals &) = delete;
    AnswerModals &operator=(const AnswerModals &) = delete;
    void Stop()
    {
        if (m_id)
            modal_detail::Desk().Remove(std::exchange(m_id, 0));
    }

private:
    quint64 m_id;
};

// Closes `box` from the event loop `ms` later, if it still shows.
inline void CloseLater(QWidget *box, int ms = 0)
{
    PostToBox(
        box, [box] { box->close(); }, ms);
}

// A click on `button` of a modal box, made from the event loop a moment
// later, so that an answer given from inside the box's loop returns first.
// It lands only if the box still shows as it did (a box closed meanwhile
// gets nothing). No button is a failure of the test.
inline void Click(QAbstractButton *button)
{
    if (!button) {
        ADD_FAILURE() << "no button to click on the modal box \""
                      << ModalText(QApplication::activeModalWidget()).toStdString() << '"';
        return;
    }
    QPointer<QAbstractButton> b(button);
    PostToBox(button->window(), [b] {
        if (b)
            b->click();
    });
}

// The click on the button named `name` of `box`; a box without it fails the
// test with its text and is closed.
inline void Click(QWidget *box, const QString &name)
{
    if (auto *button = box->findChild<QAbstractButton *>(name)) {
        Click(button);
        return;
    }
    ADD_FAILURE() << "the modal box \"" << ModalText(box).toStdString() << "\" has no button " << name.toStdString();
    CloseLater(box);
}

// Acts on the modal windows as they show, one action each, in order. An
// action that opens another modal window must do it queued (Click): the
// script takes no window while one of its actions runs.
class ModalScript
{
public:
    using Act = std::function<void(QWidget *)>;
    explicit ModalScript(QList<Act> acts)
        : m_acts(std::move(acts))
        , m_answer([this](QWidget *w) {
            if (m_acts.isEmpty())
                return false;
            const Act act = m_acts.takeFirst();
            ++m_done;
            act(w);
            return true;
        })
    {
    }
    int Done() const { return m_done; }

private:
    QList<Act> m_acts;
    int m_done = 0;
    AnswerModals m_answer;
};

// Hands every modal box shown from now on, with its text, to `act`, which
// closes or answers it; while `owner` lives. The timer returned switches
// it: stopped, the boxes are left alone.
inline QTimer *EveryModal(QObject *owner, std::function<void(QWidget *box, const QString &text)> act)
{
    auto *timer = new QTimer(owner);
    // Its running state is the switch; it has nothing to do when it fires.
    timer->setInterval(24 * 3600 * 1000);
    QPointer<QTimer> on(timer);
    auto answer = std::make_shared<AnswerModals>([on, act = std::move(act)](QWidget *box) {
        if (!on || !on->isActive())
            return false;
        act(box, ModalText(box));
        return true;
    });
    QObject::connect(timer, &QObject::destroyed, [answer] { answer->Stop(); });
    timer->start();
    return timer;
}

// The message dialogs shown while `run` runs: their texts, each answered by
// the next button name of `answers` (OK when none is left; a message
// without OK is closed).
inline QStringList MessagesDuring(const std::function<void()> &run, QStringList answers = {})
{
    QStringList shown;
    AnswerModals answer([&](QWidget *w) {
        if (w->objectName() != QLatin1String("zkMessageDialog"))
            return false;
        const auto *message = w->findChild<QLabel *>(QStringLiteral("Message"));
        shown << (message ? message->text() : ModalText(w));
        if (!answers.isEmpty())
            Click(w, answers.takeFirst());
        else if (auto *ok = w->findChild<QPushButton *>(QStringLiteral("OK")))
            Click(ok);
        else
            CloseLater(w);
        return true;
    });
    run();
    return shown;
}
