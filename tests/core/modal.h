#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QApplication>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <deque>
#include <utility>
#include <functional>

// The WhenModal calls still waiting, oldest first. Two registered in a row
// (answer the question, then the message after it) must act in that order;
// left to their timers alone, the second could take the question.
inline std::deque<std::pair<quint64, QPointer<QTimer>>> &PendingModalActs()
{
    static std::deque<std::pair<quint64, QPointer<QTimer>>> pending;
    return pending;
}

// At a test's end: an answer its dialog never took must not answer the next
// test's dialog.
inline void DropPendingModalActs()
{
    for (auto &[id, timer] : PendingModalActs())
        delete timer.data();
    PendingModalActs().clear();
}

// Runs `act` on the next modal window once it shows (a dialog's exec() runs
// its own loop, so the test acts from a timer inside it), after every
// WhenModal registered before it has acted or given up. `notThis` skips a
// modal window that is already open. Gives up after about five seconds.
inline void WhenModal(std::function<void(QWidget *)> act, QWidget *notThis = nullptr)
{
    static quint64 lastId = 0;
    const quint64 id = ++lastId;
    auto *timer = new QTimer;
    PendingModalActs().emplace_back(id, timer);
    auto ticks = std::make_shared<int>(0);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, ticks, act, notThis, id] {
        auto &pending = PendingModalActs();
        const bool first = !pending.empty() && pending.front().first == id;
        QWidget *w = QApplication::activeModalWidget();
        if ((!first || !w || w == notThis || !w->isVisible()) && ++*ticks < 1000)
            return;
        timer->stop();
        timer->deleteLater();
        pending.erase(std::find_if(pending.begin(), pending.end(), [id](const auto &p) { return p.first == id; }));
        if (first && w && w != notThis)
            act(w);
    });
    timer->start();
}

// Acts on the modal windows as they show, one action each, in order. An
// action that opens another modal window must do it queued (Click), since
// a timer is not re-entered from its own slot.
class ModalScript
{
public:
    using Act = std::function<void(QWidget *)>;
    explicit ModalScript(QList<Act> acts)
        : m_acts(std::move(acts))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || !w->isVisible() || w == m_last || m_acts.isEmpty())
                return;
            m_last = w;
            Act act = m_acts.takeFirst();
            ++m_done;
            act(w);
            if (m_acts.isEmpty())
                m_timer.stop();
        });
        m_timer.start();
    }
    int Done() const { return m_done; }

private:
    QList<Act> m_acts;
    QTimer m_timer;
    QPointer<QWidget> m_last;
    int m_done = 0;
};

// The text of a modal box: its labels' texts, in order.
inline QString ModalText(const QWidget *box)
{
    QString text;
    for (const QLabel *label : box->findChildren<QLabel *>())
        text += label->text();
    return text;
}

// Hands every modal box shown from now on, with its text, to `act`, which
// closes or answers it; every 5 ms while `owner` lives. The timer, for a
// test that stops it.
inline QTimer *EveryModal(QObject *owner, std::function<void(QWidget *box, const QString &text)> act)
{
    auto *timer = new QTimer(owner);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [act = std::move(act)] {
        QWidget *box = QApplication::activeModalWidget();
        if (box && box->isVisible())
            act(box, ModalText(box));
    });
    timer->start();
    return timer;
}

inline void Click(QAbstractButton *button)
{
    QTimer::singleShot(0, button, &QAbstractButton::click);
}

// The message dialogs shown while `run` runs: their texts, each answered by
// the next button name of `answers` (OK when none is left).
inline QStringList MessagesDuring(const std::function<void()> &run, QStringList answers = {})
{
    QStringList shown;
    QTimer timer;
    timer.setInterval(5);
    QPointer<QWidget> last;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || w == last || w->objectName() != QLatin1String("zkMessageDialog"))
            return;
        last = w;
        shown << w->findChild<QLabel *>(QStringLiteral("Message"))->text();
        const QString button = answers.isEmpty() ? QStringLiteral("OK") : answers.takeFirst();
        if (auto *b = w->findChild<QPushButton *>(button))
            QTimer::singleShot(0, b, &QPushButton::click);
        else
            QTimer::singleShot(0, w, &QWidget::close);
    });
    timer.start();
    run();
    return shown;
}
