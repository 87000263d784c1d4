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
//
// A window is answered, and what is posted to it lands, only from its own
// loop where that loop is about to wait: never from inside an event pump
// that a handler runs under the box (an ESC poll), whose input gate takes
// the window system's close for the user's and drops it, so that the box
// stayed open with its answer spent.
//
// What goes unanswered fails the test, so that nothing hangs: a box nobody
// answers for two seconds, or one still open two seconds after its answer,
// is named and closed, and the tests after it run; an answer still waiting
// at the test's end is named with the place that registered it.

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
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

// The icon a message box shows: "information", "warning", "error",
// "question", "" for none, "?" for another.
inline QString ModalIcon(const QWidget *box)
{
    const auto *image = box ? box->findChild<QLabel *>(QStringLiteral("Image")) : nullptr;
    if (!image)
        return {};
    const QImage shown = image->pixmap().toImage();
    const int extent = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
    const std::pair<QStyle::StandardPixmap, const char *> icons[] = {{QStyle::SP_MessageBoxInformation, "information"},
                                                                     {QStyle::SP_MessageBoxWarning, "warning"},
                                                                     {QStyle::SP_MessageBoxCritical, "error"},
                                                                     {QStyle::SP_MessageBoxQuestion, "question"}};
    for (const auto &[pixmap, name] : icons)
        if (box->style()->standardIcon(pixmap, nullptr, box).pixmap(extent, extent).toImage() == shown)
            return QLatin1String(name);
    return QStringLiteral("?");
}

namespace modal_detail {

// The showings of one window: a showing ends when the window hides.
class TShowings : public QObject
{
public:
    // `ownLoop`: the level its exec() runs at, when known (from its Show);
    // else it is first looked at inside its own loop, most likely.
    explicit TShowings(QWidget *window, int ownLoop = -1)
        : QObject(window)
        , OwnLoop(ownLoop >= 0 ? ownLoop : QThread::currentThread()->loopLevel())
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

inline TShowings *ShowingsOf(QWidget *window, int ownLoop = -1)
{
    if (auto *s = window->findChild<QObject *>(QStringLiteral("zkModalShowings"), Qt::FindDirectChildrenOnly))
        return static_cast<TShowings *>(s);
    return new TShowings(window, ownLoop);
}

// "Suite.Name" of the test running now; empty between tests.
inline std::string CurrentTestName()
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
}

// A failure of the test running now; between tests (no test to fail) it is
// printed.
inline void FailTest(const std::string &what)
{
    const std::string test = CurrentTestName();
    if (test.empty()) {
        std::fprintf(stderr, "zk-test: %s\n", what.c_str());
        std::fflush(stderr);
        return;
    }
    ADD_FAILURE() << test << ": " << what;
}

inline std::string Where(const std::source_location &where)
{
    std::string file = where.file_name();
    if (const auto slash = file.find("/tests/"); slash != std::string::npos)
        file = file.substr(slash + 7);
    return file + ":" + std::to_string(where.line());
}

inline std::string Describe(const QWidget *box)
{
    const QString text = ModalText(box).simplified();
    return "the modal box \""
           + (text.isEmpty() ? box->metaObject()->className() + QStringLiteral(" ") + box->windowTitle() : text)
                 .toStdString()
           + '"';
}

class TModalDesk : public QObject
{
public:
    static TModalDesk &Instance()
    {
        static TModalDesk *desk = new TModalDesk;
        return *desk;
    }

    // From the test runner, once the application exists: from then on the
    // desk looks at every modal window, answered or not.
    void Start()
    {
        run();
        qApp->installEventFilter(this);
    }

    void AddOnce(std::function<void(QWidget *)> act, QWidget *notThis, QString what, std::source_location where)
    {
        m_once.push_back({std::move(act), notThis, std::move(what), where});
        run();
    }

    // At a test's end: an answer its box never took fails the test, and
    // must not answer the next test's box.
    void FailLeftOnce()
    {
        const std::deque<TOnce> left = std::exchange(m_once, {});
        for (const TOnce &once : left)
            FailTest("the answer registered at " + Where(once.Where) + " for "
                     + (once.What.isEmpty() ? std::string("a modal box") : once.What.toStdString())
                     + " was still waiting at the test's end: that box never came");
    }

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

    // Whether what is given to `box` now reaches it as the user's answer
    // would: from its own loop about to wait, not from a pump a handler
    // runs inside that loop, nor from a loop deeper than it (a box of its
    // own code, hidden now but not yet gone, whose labels and buttons are
    // still the box's children). A box that runs no loop of its own (shown
    // with open() or show()) is answered from the loop the test turns.
    bool AtItsLoop(QWidget *box) const
    {
        const int level = QThread::currentThread()->loopLevel();
        const int own = ShowingsOf(box)->OwnLoop;
        if (level != own)
            return level < own;
        return !m_sawWait || m_waitingAt == level;
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // Its showings counted from its first: the level of its own loop is
        // known here, inside exec()'s show().
        if (event->type() == QEvent::Show && object->isWidgetType()) {
            auto *w = static_cast<QWidget *>(object);
            if (w->isWindow() && w->isModal())
                ShowingsOf(w, QThread::currentThread()->loopLevel() + 1);
        }
        return false;
    }

private:
    TModalDesk()
    {
        // The loop that is about to wait is at the top of its iteration; a
        // pump run by a handler inside it says it is awake.
        if (QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance(qApp->thread())) {
            connect(d, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
                m_sawWait = true;
                m_waitingAt = QThread::currentThread()->loopLevel();
            });
            connect(d, &QAbstractEventDispatcher::awake, this, [this] { m_waitingAt = -1; });
        }
    }

    // A box left unanswered this long (and looked at this often, so that a
    // loaded machine's late ticks do not count) fails its test.
    static constexpr int kUnansweredMs = 2000;
    static constexpr int kUnansweredLooks = 100;

    struct TOnce
    {
        std::function<void(QWidget *)> Act;
        QPointer<QWidget> NotThis;
        QString What;
        std::source_location Where;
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
        const TShowing now = showingOf(box);
        return now != m_last && !answering(now);
    }
    bool answering(const TShowing &showing) const
    {
        return std::find(m_answering.begin(), m_answering.end(), showing) != m_answering.end();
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
        if (!box || !box->isVisible() || !AtItsLoop(box))
            return;
        if (open(box) && offer(box))
            return;
        if (!answering(showingOf(box)))
            unanswered(box);
    }

    // Offers `box` to the oldest WhenModal, else to the answerers; whether
    // one took it.
    bool offer(QWidget *box)
    {
        if (!m_once.empty()) {
            if (box == m_once.front().NotThis.data())
                return false;
            const std::function<void(QWidget *)> act = std::move(m_once.front().Act);
            m_once.pop_front();
            answer(box, [&] {
                act(box);
                return true;
            });
            return true;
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
                return true;
        }
        return false;
    }

    // A showing no answer took, or that its answer left open: after a
    // while it fails the test, named, and is closed so that the tests after
    // it run; should it refuse to close, it is hidden, which ends its loop.
    void unanswered(QWidget *box)
    {
        const TShowing now = showingOf(box);
        if (now != m_waiting.Showing) {
            m_waiting = {now, {}, 0, false};
            m_waiting.Since.start();
            return;
        }
        ++m_waiting.Looks;
        if (m_waiting.Since.elapsed() < kUnansweredMs || m_waiting.Looks < kUnansweredLooks)
            return;
        if (!std::exchange(m_waiting.Failed, true)) {
            FailTest(Describe(box)
                     + (now == m_last ? " was still open 2 s after its answer (the answer did not close it)"
                                      : " was shown and nothing answered it")
                     + "; it is closed now");
            m_waiting.Since.start();
            m_waiting.Looks = 0;
            if (auto *dialog = qobject_cast<QDialog *>(box))
                dialog->reject();
            else
                box->close();
            return;
        }
        box->hide();
    }

    struct TWaiting
    {
        TShowing Showing;
        QElapsedTimer Since;
        int Looks = 0;
        bool Failed = false;
    };

    std::deque<TOnce> m_once;
    std::vector<std::shared_ptr<TAnswerer>> m_answerers;
    TShowing m_last;                   // the showing answered last
    std::vector<TShowing> m_answering; // those whose answers run now
    TWaiting m_waiting;                // the showing left unanswered
    QPointer<QTimer> m_timer;
    quint64 m_lastId = 0;
    bool m_sawWait = false; // the dispatcher tells when a loop is about to wait
    int m_waitingAt = -1;   // the level of the loop about to wait, or -1
};

inline TModalDesk &Desk()
{
    return TModalDesk::Instance();
}

} // namespace modal_detail

// Runs `act` from the event loop `ms` later (so that an answer given from
// inside the box's loop returns first), if `box` still shows as it does now:
// a box closed meanwhile, or freed, or shown anew, gets nothing. It lands
// from the box's own loop, as an answer does (a pump inside it waits).
inline void PostToBox(QWidget *box, std::function<void()> act, int ms = 0)
{
    struct TPost
    {
        QPointer<QWidget> Box;
        int Serial;
        std::function<void()> Act;
        void land(const std::shared_ptr<TPost> &self, int ms)
        {
            QTimer::singleShot(ms, Box.data(), [self] {
                if (!self->Box || !self->Box->isVisible()
                    || modal_detail::ShowingsOf(self->Box)->Serial != self->Serial)
                    return;
                if (!modal_detail::Desk().AtItsLoop(self->Box))
                    self->land(self, 5);
                else
                    self->Act();
            });
        }
    };
    auto post = std::make_shared<TPost>(TPost{box, modal_detail::ShowingsOf(box)->Serial, std::move(act)});
    post->land(post, ms);
}

// At a test's end: an answer its box never took fails the test (named with
// where it was registered) and answers no box of the next test.
inline void FailPendingModalActs()
{
    modal_detail::Desk().FailLeftOnce();
}

// Runs `act` on the next modal window once it shows (a dialog's exec() runs
// its own loop, so the test acts from a timer inside it), after every
// WhenModal registered before it has acted. `notThis` skips a modal window
// that is already open. It waits until the test's end, where an answer no
// box took fails the test; `what` names the box it is for in that failure.
inline void WhenModal(std::function<void(QWidget *)> act, QWidget *notThis = nullptr, QString what = {},
                      std::source_location where = std::source_location::current())
{
    modal_detail::Desk().AddOnce(std::move(act), notThis, std::move(what), where);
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
// the next button name of `answers` (OK when none is left: a question left
// without its answer fails the test with its text, and is closed).
inline QStringList MessagesDuring(const std::function<void()> &run, QStringList answers = {})
{
    QStringList shown;
    AnswerModals answer([&](QWidget *w) {
        if (w->objectName() != QLatin1String("zkMessageDialog"))
            return false;
        const auto *message = w->findChild<QLabel *>(QStringLiteral("Message"));
        shown << (message ? message->text() : ModalText(w));
        Click(w, answers.isEmpty() ? QStringLiteral("OK") : answers.takeFirst());
        return true;
    });
    run();
    return shown;
}
