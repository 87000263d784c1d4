#include "platform/input/inputqueue.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

// The road Qt's test library takes to match a typed key against the
// shortcuts (QTest::keyClick): the window system's road, which a key sent to
// a widget does not take. Qt GUI exports it for that use.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject *o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString &text, bool autorep, ushort count);

namespace {

Q_LOGGING_CATEGORY(lcInput, "zk.input")

// How soon a delivery held back by something without an end of its own to
// tell (an event handler's own event processing) looks again.
constexpr int kRetryMs = 20;
// How long keys wait for the focus after delivered input left none (a
// window opened, and the window system has not activated it yet).
constexpr int kFocusWaitMs = 300;

const char *const kClickDropped = "クリックした先が使えなくなったため、待っていたクリックを取り消しました。";
const char *const kClickAndKeysDropped =
    "クリックした先が使えなくなったため、待っていたクリックとその後のキー入力を取り消しました。";
const char *const kKeysDropped = "入力先がなくなったため、待っていたキー入力を取り消しました。";
const char *const kBoxOpened = "メッセージが表示されたため、それより前の入力を取り消しました。";
// The property that marks a box that asks or tells.
const char *const kAsking = "zkAsking";
const char *const kEscape = "ESC キーで、このウィンドウの待っていた入力を取り消しました。";
const char *const kStopped = "ESC キーで処理を中断したため、その間に入力されたキーを取り消しました。";
const char *const kAfterDroppedClick = "処理中のクリックは取り消されたため、そのあとに入力されたキーも取り消しました。";

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

qint64 (*s_clock)() = nullptr;

qint64 now()
{
    if (s_clock)
        return s_clock();
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

struct Item
{
    enum class Kind { Key, Shortcut, Pointer, Close, Other };
    Kind kind = Kind::Other;
    std::unique_ptr<QEvent> event;
    // Where it went: the shortcut's owner, the window closed.
    QPointer<QObject> receiver;
    // A key: the widget typed in; a click: the widget under the pointer.
    QPointer<QWidget> widget;
    // The window it was meant for: where it was typed, or the window of a
    // click kept before it.
    QPointer<QWidget> window;
    // The modal window and the popup shown when it came.
    QPointer<QWidget> modal;
    QPointer<QWidget> popup;
    // A click: its point in `widget`; its group is a press with its moves
    // and release, or a wheel turn; `first` opens the group.
    QPointF local;
    int group = 0;
    bool first = false;
    // A key typed after a kept click: that click's group.
    int afterClick = 0;
    quint64 serial = 0;
};

bool isKeyEvent(QEvent::Type type)
{
    return InputKindOf(type) == TInputKind::Keys;
}

bool isTyping(QEvent::Type type)
{
    return type == QEvent::KeyPress || type == QEvent::InputMethod;
}

bool isPointerEvent(const QEvent *event)
{
    // A move with a button down belongs to its press; one without is the
    // pointer passing by.
    if (event->type() == QEvent::MouseMove)
        return static_cast<const QMouseEvent *>(event)->buttons() != Qt::NoButton;
    return InputKindOf(event->type()) == TInputKind::Pointer;
}

bool isPress(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::TouchBegin
           || type == QEvent::TabletPress;
}

// Input the queue keeps: keys, clicks, and the window system's close.
bool isInput(const QEvent *event)
{
    return isKeyEvent(event->type()) || isPointerEvent(event)
           || (event->type() == QEvent::Close && event->spontaneous());
}

QWidget *topWidgetOf(const QWindow *window)
{
    if (!window)
        return nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->windowHandle() == window)
            return top;
    return nullptr;
}

// The widget an event on its way to `receiver` concerns: the widget itself,
// or a window's top-level widget.
QWidget *widgetOf(QObject *receiver)
{
    if (auto *widget = qobject_cast<QWidget *>(receiver))
        return widget;
    return topWidgetOf(qobject_cast<QWindow *>(receiver));
}

// Where a key on its way to `receiver` was typed: the window system hands
// it to the window, which passes it to its focus.
QWidget *typedIn(QObject *receiver)
{
    if (auto *widget = qobject_cast<QWidget *>(receiver))
        return widget;
    if (auto *window = qobject_cast<QWindow *>(receiver))
        if (auto *focus = qobject_cast<QWidget *>(window->focusObject()))
            return focus;
    return QApplication::focusWidget();
}

// The window whose input ESC drops: a sub-window of the main window, or a
// window of its own.
QWidget *windowOf(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (qobject_cast<QMdiSubWindow *>(w))
            return w;
    return widget ? widget->window() : nullptr;
}

bool isModalWindow(const QObject *o)
{
    const auto *widget = qobject_cast<const QWidget *>(o);
    return widget && widget->isWindow() && widget->isModal();
}

// Whether `w` can take input kept while `item` waited: shown, enabled, and
// under no modal window opened since.
bool usable(const QWidget *w, const Item &item)
{
    if (!w || !w->isVisible() || !w->isEnabled())
        return false;
    const QWidget *modal = QApplication::activeModalWidget();
    return !modal || modal == item.modal || modal == w->window() || modal->isAncestorOf(w);
}

// The focus a click gives, as Qt gives it to a click from the window system
// (a click the queue sends is not one): the first widget from the one
// clicked up to its window that takes the focus by a click.
void giveFocus(QWidget *widget, QPoint pos)
{
    for (QWidget *w = widget; w;) {
        QWidget *proxy = w;
        while (proxy->focusProxy())
            proxy = proxy->focusProxy();
        const auto takesClicks = [](const QWidget *f) { return (f->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus; };
        if (w->isEnabled() && w->rect().contains(pos) && takesClicks(w) && takesClicks(proxy)) {
            w->setFocus(Qt::MouseFocusReason);
            return;
        }
        if (w->isWindow() || proxy->hasFocus())
            return;
        pos += w->pos();
        w = w->parentWidget();
    }
}

class Queue : public QObject
{
public:
    Queue()
    {
        m_retry.setSingleShot(true);
        connect(&m_retry, &QTimer::timeout, this, [this] {
            step();
            flushIdle();
        });
        install();
    }

    bool take(QObject *receiver, QEvent *event, TInputQueue::Clicks clicks);
    int dropWindowOf(QObject *receiver);
    bool keysWaitingFor(const QWidget *widget) const;
    bool waitsForWindowOf(QObject *receiver) const;
    int dropKeysSince(quint64 mark, QObject *receiver, QObject *givenIn);
    void clickDropped(QObject *receiver);
    quint64 mark() const { return m_serial; }
    quint64 commandMark() const { return m_commandMark; }
    void whenIdle(QObject *context, std::function<void()> step);
    int stepsPending() const { return m_stepsPending; }

    void busyBegins() { ++m_busy; }
    void busyEnds()
    {
        if (--m_busy > 0)
            return;
        update();
        // The input first: what waited for the wait's end comes after the
        // user's command.
        if (!m_items.empty())
            schedule();
        flushIdle();
    }
    bool busy() const { return m_busy > 0; }

    int boxBegins()
    {
        m_boxes.push_back({++m_boxSerial, QApplication::focusWidget(), QApplication::activeModalWidget(), nullptr, 0});
        update();
        return m_boxSerial;
    }
    void boxEnds(int id);

    int loopBegins(QWidget *window)
    {
        // Its events come one inside the command that runs it.
        m_levels.push_back({++m_levelSerial, window, depth ? depth() + 1 : 0, false, -1});
        update();
        return m_levelSerial;
    }
    void loopEnds(int id)
    {
        std::erase_if(m_levels, [id](const Level &l) { return l.id == id; });
        update();
        if (!m_items.empty())
            schedule();
    }

    bool empty() const { return m_items.empty(); }
    int (*depth)() = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Box
    {
        int id = 0;
        QPointer<QWidget> focus;
        QPointer<QWidget> modalBefore;
        QPointer<QWidget> box;
        qint64 shownAt = 0;
    };
    // A loop that runs for a window of its own above the event loop: a
    // modal window's, or one a command registered (NestedLoop). Level 0 is
    // the event loop; level i is m_levels[i - 1].
    struct Level
    {
        int id = 0;
        QPointer<QWidget> window;
        // The depth its own events come at: its turn.
        int turnDepth = 0;
        bool modal = false;
        // A dialog delivered input at that level opened: what was kept
        // there after that input is its own, as the user typed it ahead.
        int takesFrom = -1;
    };
    struct Frame
    {
        QPointer<QWidget> popup;
        // The level the delivered input was for.
        int level = 0;
    };
    struct Idle
    {
        QPointer<QObject> context;
        std::function<void()> step;
    };

    void install()
    {
        if (m_installed || !qApp)
            return;
        // For good: the modal windows that show are loops of their own,
        // whether or not input waits when they come.
        qApp->installEventFilter(this);
        m_installed = true;
    }
    void keep(Item item)
    {
        item.serial = m_serial++;
        m_items.push_back(std::move(item));
        update();
    }
    bool takePointer(QObject *receiver, QEvent *event);
    bool boxKeys(QObject *watched, QEvent *event, qint64 lastKey);
    void watchWindows(QObject *watched, QEvent::Type type);
    // The kept click that keys typed now follow, if any.
    const Item *lastClick() const
    {
        for (auto it = m_items.crbegin(); it != m_items.crend(); ++it)
            if (it->kind == Item::Kind::Pointer && it->first)
                return &*it;
        return nullptr;
    }
    // The window a key on its way to `receiver` is meant for.
    QWidget *keyWindow(QObject *receiver) const
    {
        const Item *click = lastClick();
        return click ? click->window.data() : windowOf(typedIn(receiver));
    }

    void pruneLevels()
    {
        std::erase_if(m_levels, [](const Level &l) { return !l.window || !l.window->isVisible(); });
    }
    // The level of the loop that runs for `window` (or a window inside it).
    int levelOfWindow(const QWidget *window) const
    {
        if (!window)
            return 0;
        for (int i = int(m_levels.size()); i-- > 0;) {
            const QWidget *w = m_levels[i].window;
            if (w && (w == window || w->isAncestorOf(window)))
                return i + 1;
        }
        return 0;
    }
    int levelOf(const Item &item) const
    {
        const int own = levelOfWindow(item.window);
        for (int i = int(m_levels.size()); i-- > own;)
            if (m_levels[i].takesFrom == own)
                return i + 1;
        return own;
    }
    // Whether input for `level` waits, or is being delivered there.
    bool waitsAt(int level) const
    {
        return std::any_of(m_items.cbegin(), m_items.cend(), [&](const Item &i) { return levelOf(i) == level; })
               || std::any_of(m_frames.cbegin(), m_frames.cend(), [level](const Frame &f) { return f.level == level; });
    }
    // The dialog delivered input opened, while it is the modal window shown.
    QWidget *openedNow() const
    {
        QWidget *modal = QApplication::activeModalWidget();
        const bool found = modal && std::any_of(m_levels.cbegin(), m_levels.cend(), [modal](const Level &l) {
                               return l.window == modal && l.takesFrom >= 0;
                           });
        return found ? modal : nullptr;
    }

    // The event loop turns by itself: not an event handler's own event
    // processing (a message box's, a pump's), inside a command.
    bool loopTurn() const { return !depth || depth() <= std::max(1, QThread::currentThread()->loopLevel()); }
    bool idleNow() const { return m_busy == 0 && m_delivering == 0 && loopTurn(); }
    void postIdle(QObject *context, std::function<void()> step);
    void flushIdle()
    {
        if (m_idle.isEmpty())
            return;
        const QList<Idle> steps = std::exchange(m_idle, {});
        for (const Idle &s : steps)
            if (s.context)
                postIdle(s.context, s.step);
    }

    void schedule()
    {
        if (m_stepPosted)
            return;
        m_stepPosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_stepPosted = false;
                step();
            },
            Qt::QueuedConnection);
    }
    void step();
    void deliverNext(std::deque<Item>::iterator next, int level);
    void deliver(Item &item);
    void deliverKey(Item &item);
    void deliverPointer(Item &item);
    bool send(QObject *receiver, QEvent *event)
    {
        const QScopedValueRollback sending(m_sent, event);
        return QCoreApplication::sendEvent(receiver, event);
    }
    // Drops what `gone` picks, telling `why` unless it was only releases of
    // keys whose press was delivered: no input of its own, nothing the user
    // meant is lost with it.
    template<typename Pred>
    int dropIf(Pred gone, const char *why)
    {
        bool any = false;
        int count = 0;
        std::erase_if(m_items, [&](const Item &item) {
            if (!gone(item))
                return false;
            any = any || item.event->type() != QEvent::KeyRelease;
            ++count;
            return true;
        });
        update();
        if (any)
            tell(why);
        return count;
    }
    static void tell(const char *why)
    {
        qCInfo(lcInput) << "kept input dropped:" << text(why);
        emit TInputQueue::instance()->dropped(text(why));
    }
    void update();

    std::deque<Item> m_items;
    quint64 m_serial = 1;
    quint64 m_commandMark = 1;
    int m_busy = 0;
    int m_delivering = 0;
    std::vector<Frame> m_frames;
    std::vector<Box> m_boxes;
    int m_boxSerial = 0;
    std::vector<Level> m_levels;
    int m_levelSerial = 0;
    QList<Idle> m_idle;
    int m_stepsPending = 0;
    // Keys follow the focus once delivered input has moved it (to m_followed,
    // where they go while no widget has the focus), within one level.
    bool m_followFocus = false;
    bool m_focusKnown = false;
    int m_lastLevel = -1;
    QPointer<QWidget> m_focusBefore;
    QPointer<QWidget> m_followed;
    QElapsedTimer m_focusWait;
    // The press being kept: its moves and release go where it went.
    bool m_pressing = false;
    int m_group = 0;
    QPointer<QWidget> m_pressTarget;
    // A wait dropped a click: keys typed after it while input is held (until
    // the next click) were meant for what was clicked.
    bool m_clickDropped = false;
    bool m_clickDroppedTold = false;
    // When the user last typed: a program's box answers only after a pause.
    qint64 m_lastKeyAt = std::numeric_limits<qint64>::min() / 2;
    // Keys whose press a program's box did not take: their releases follow.
    QSet<int> m_keptPresses;
    // Where the user typed last: a box that shows while no widget has the
    // focus keeps the keys for it.
    QPointer<QWidget> m_typedIn;
    // The event the queue is sending, and the shortcut match it asks for:
    // the queue's own, to let through.
    QEvent *m_sent = nullptr;
    bool m_overriding = false;
    // The window a delivered close closes.
    QWidget *m_closing = nullptr;
    bool m_cursor = false;
    bool m_installed = false;
    bool m_stepPosted = false;
    QTimer m_retry;
};

Queue &queue()
{
    // Never destroyed: the application may be gone first.
    static Queue *q = new Queue;
    return *q;
}

void Queue::update()
{
    install();
    // The user sees that the input waits, where it waits: a window a loop
    // runs for over it takes its own at once.
    pruneLevels();
    const int top = int(m_levels.size());
    const bool cursor = std::any_of(m_items.cbegin(), m_items.cend(), [&](const Item &i) { return levelOf(i) >= top; })
                        && qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (cursor != m_cursor) {
        if (cursor)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QGuiApplication::restoreOverrideCursor();
        m_cursor = cursor;
    }
    if (m_items.empty() && m_delivering == 0) {
        // What the wait held is over: keys go as they come again.
        if (m_busy == 0)
            m_clickDropped = false;
        m_followFocus = false;
        m_focusKnown = false;
        m_followed = nullptr;
        m_lastLevel = -1;
        m_focusWait.invalidate();
    }
}

void Queue::boxEnds(int id)
{
    const auto box = std::find_if(m_boxes.begin(), m_boxes.end(), [id](const Box &b) { return b.id == id; });
    if (box == m_boxes.end())
        return;
    const QPointer<QWidget> focus = box->focus;
    const bool shown = box->box;
    m_boxes.erase(box);
    update();
    if (m_items.empty())
        return;
    // The box may have brought another window to the front to say whose it
    // is: the input kept for the widget the user was in goes on there.
    if (shown && focus && focus != QApplication::focusWidget() && focus->isVisible() && focus->isEnabled()
        && keysWaitingFor(focus)) {
        for (QWidget *w = focus; w; w = w->parentWidget())
            if (auto *sub = qobject_cast<QMdiSubWindow *>(w); sub && sub->mdiArea())
                sub->mdiArea()->setActiveSubWindow(sub);
        focus->setFocus(Qt::OtherFocusReason);
    }
    schedule();
}

bool Queue::take(QObject *receiver, QEvent *event, TInputQueue::Clicks clicks)
{
    const QEvent::Type type = event->type();
    if (isTyping(type))
        m_lastKeyAt = now();
    if (type == QEvent::ShortcutOverride) {
        // Taken as the widget's own key: no shortcut is matched now. The
        // key press follows, is kept, and meets the shortcuts where it lands.
        event->accept();
        return true;
    }
    if (isKeyEvent(type)) {
        if (m_clickDropped) {
            // Typed after a click that went nowhere, for what was clicked.
            if (!m_clickDroppedTold && type != QEvent::KeyRelease) {
                m_clickDroppedTold = true;
                tell(kAfterDroppedClick);
            }
            return true;
        }
        Item item;
        item.kind = type == QEvent::Shortcut ? Item::Kind::Shortcut : Item::Kind::Key;
        item.event.reset(event->clone());
        item.receiver = receiver;
        item.widget = type == QEvent::Shortcut ? QApplication::focusWidget() : typedIn(receiver);
        if (const Item *click = lastClick()) {
            item.window = click->window;
            item.afterClick = click->group;
        } else {
            item.window = windowOf(item.widget);
        }
        item.modal = QApplication::activeModalWidget();
        item.popup = QApplication::activePopupWidget();
        keep(std::move(item));
        return true;
    }
    if (isPointerEvent(event)) {
        if (clicks == TInputQueue::Clicks::Drop)
            return true;
        if (isPress(type))
            m_clickDropped = false;
        return takePointer(receiver, event);
    }
    if (type == QEvent::Close && event->spontaneous()) {
        // The window system's close of a window whose statement may be
        // running: it closes after.
        Item item;
        item.kind = Item::Kind::Close;
        item.event.reset(event->clone());
        item.receiver = receiver;
        item.widget = widgetOf(receiver);
        item.window = windowOf(item.widget);
        item.modal = QApplication::activeModalWidget();
        keep(std::move(item));
        event->ignore();
        return true;
    }
    return false;
}

bool Queue::takePointer(QObject *receiver, QEvent *event)
{
    const QEvent::Type type = event->type();
    Item item;
    item.kind = Item::Kind::Pointer;
    item.event.reset(event->clone());
    item.receiver = receiver;
    item.modal = QApplication::activeModalWidget();
    item.popup = QApplication::activePopupWidget();
    QPointF global;
    QPointF inWindow;
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
                       || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
    if (auto *pointer = dynamic_cast<QSinglePointEvent *>(event)) {
        global = pointer->globalPosition();
        inWindow = pointer->position();
    } else if (auto *menu = dynamic_cast<QContextMenuEvent *>(event)) {
        global = menu->globalPos();
        inWindow = menu->pos();
    }
    // The widget under the pointer now: the window system hands the click
    // to the window, which would find the widget by its position.
    const auto underPointer = [&]() -> QWidget * {
        if (auto *widget = qobject_cast<QWidget *>(receiver))
            return widget;
        QWidget *top = topWidgetOf(qobject_cast<QWindow *>(receiver));
        if (!top)
            return nullptr;
        if (QWidget *grabber = QWidget::mouseGrabber())
            return grabber;
        QWidget *child = top->childAt(inWindow.toPoint());
        return child ? child : top;
    };
    if (mouse && m_pressing) {
        // The press's moves and release, and a double click's second press.
        item.widget = m_pressTarget;
        item.group = m_group;
    } else {
        item.widget = underPointer();
        item.group = ++m_group;
        item.first = true;
        if (mouse && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove) {
            m_pressing = true;
            m_pressTarget = item.widget;
        }
    }
    if (mouse && static_cast<QMouseEvent *>(event)->buttons() == Qt::NoButton)
        m_pressing = false;
    item.window = windowOf(item.widget);
    if (item.widget)
        item.local = item.widget->mapFromGlobal(global);
    keep(std::move(item));
    return true;
}

int Queue::dropWindowOf(QObject *receiver)
{
    QWidget *window = keyWindow(receiver);
    return dropIf([window](const Item &item) { return item.window == window; }, kEscape);
}

bool Queue::waitsForWindowOf(QObject *receiver) const
{
    const QWidget *window = keyWindow(receiver);
    return window
           && std::any_of(m_items.cbegin(), m_items.cend(), [window](const Item &i) { return i.window == window; });
}

int Queue::dropKeysSince(quint64 mark, QObject *receiver, QObject *givenIn)
{
    QWidget *escWindow = windowOf(typedIn(receiver));
    QWidget *window = givenIn ? windowOf(typedIn(givenIn)) : nullptr;
    // A window a nested loop runs for was opened by the command below it:
    // what was typed there during the statement goes too.
    int below = -1;
    for (const QWidget *w : {static_cast<const QWidget *>(escWindow), static_cast<const QWidget *>(window)})
        if (const int level = levelOfWindow(w); level > 0)
            below = std::max(below, level - 1);
    return dropIf(
        [&](const Item &item) {
            if (item.serial < mark || (item.kind != Item::Kind::Key && item.kind != Item::Kind::Shortcut))
                return false;
            return (item.window && (item.window == escWindow || item.window == window)) || levelOf(item) <= below;
        },
        kStopped);
}

void Queue::clickDropped(QObject *)
{
    m_clickDropped = true;
    m_clickDroppedTold = false;
}

bool Queue::keysWaitingFor(const QWidget *widget) const
{
    return widget && std::any_of(m_items.cbegin(), m_items.cend(), [widget](const Item &item) {
               return item.kind == Item::Kind::Key && item.widget
                      && (item.widget == widget || widget->isAncestorOf(item.widget));
           });
}

bool Queue::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::Hide) {
        watchWindows(watched, type);
        return false;
    }
    // A statement's wait, or a loop's pump, holds the input meanwhile.
    if (m_busy > 0 || !isInput(event))
        return false;
    // The queue's own delivery; the program's own events.
    if (event == m_sent || (m_overriding && type == QEvent::ShortcutOverride) || !event->spontaneous()
        || (type == QEvent::Close && m_closing && widgetOf(watched) == m_closing))
        return false;
    const qint64 lastKey = m_lastKeyAt;
    if (isTyping(type))
        m_lastKeyAt = now();
    if (boxKeys(watched, event, lastKey))
        return true;
    if (isTyping(type) && m_boxes.empty())
        m_typedIn = typedIn(watched);
    if (m_clickDropped) {
        // A click the user makes now ends what the dropped one began.
        if (isPointerEvent(event) && isPress(type))
            m_clickDropped = false;
        else if (isKeyEvent(type))
            return take(watched, event, TInputQueue::Clicks::Keep);
    }
    const QWidget *widget = widgetOf(watched);
    const QWidget *window = widget ? widget->window() : nullptr;
    // A menu a delivered click opened: its own.
    if (window && window->windowType() == Qt::Popup)
        return false;
    // A press that goes as it came may start a command: what is kept from
    // now on was typed during it.
    const bool starts = type == QEvent::KeyPress || type == QEvent::MouseButtonPress
                        || type == QEvent::MouseButtonDblClick || type == QEvent::Shortcut;
    // Nothing waits, and nothing is being delivered: the input goes as it came.
    if (m_items.empty() && m_delivering == 0) {
        if (starts)
            m_commandMark = m_serial;
        return false;
    }
    pruneLevels();
    QWidget *meantFor = isKeyEvent(type) ? keyWindow(watched) : windowOf(widgetOf(watched));
    // Input for a window nothing waits for (a box above what waits, a run
    // window over a window whose keys wait) goes as it came; else after
    // what waits there, in the loop of its window.
    if (!waitsAt(levelOfWindow(meantFor))) {
        if (starts)
            m_commandMark = m_serial;
        return false;
    }
    const bool taken = take(watched, event, TInputQueue::Clicks::Keep);
    schedule();
    return taken;
}

// A box of the program's own takes no key while the user is typing: the key
// was typed for the widget that had the focus when it showed. `lastKey`:
// when the key before this one was typed.
bool Queue::boxKeys(QObject *watched, QEvent *event, qint64 lastKey)
{
    const QEvent::Type type = event->type();
    if (m_boxes.empty() || !isKeyEvent(type))
        return false;
    // The box shown last.
    const auto shown = std::find_if(m_boxes.rbegin(), m_boxes.rend(), [](const Box &b) { return b.box; });
    if (shown == m_boxes.rend())
        return false;
    const Box &box = *shown;
    const QWidget *widget = widgetOf(watched);
    if (!widget || widget->window() != box.box)
        return false;
    const int code = type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride
                         ? static_cast<const QKeyEvent *>(event)->key()
                         : 0;
    if (type == QEvent::KeyRelease) {
        // A release goes where its press went.
        if (!m_keptPresses.remove(code))
            return false;
    } else if (now() - std::max(box.shownAt, lastKey) >= TInputQueue::QuietMs) {
        return false;
    }
    if (type == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (type == QEvent::KeyPress)
        m_keptPresses.insert(code);
    Item item;
    item.kind = Item::Kind::Key;
    item.event.reset(event->clone());
    item.receiver = box.focus;
    item.widget = box.focus;
    item.window = windowOf(box.focus);
    item.modal = box.modalBefore;
    keep(std::move(item));
    return true;
}

void Queue::watchWindows(QObject *watched, QEvent::Type type)
{
    if (!isModalWindow(watched))
        return;
    auto *window = static_cast<QWidget *>(watched);
    if (type == QEvent::Hide) {
        std::erase_if(m_levels, [window](const Level &l) { return l.modal && (!l.window || l.window == window); });
        update();
        if (!m_items.empty())
            schedule();
        return;
    }
    if (std::any_of(m_levels.cbegin(), m_levels.cend(), [window](const Level &l) { return l.window == window; }))
        return;
    // A modal window runs a loop of its own; its events come at the depth
    // its showing came at.
    Level level{++m_levelSerial, window, depth ? depth() : 0, true, -1};
    if (!m_boxes.empty()) {
        // The box of the guard made last that has none yet; the focus it
        // keeps typed keys for is the one it finds when it shows.
        for (auto box = m_boxes.rbegin(); box != m_boxes.rend(); ++box) {
            if (!box->box) {
                box->box = window;
                box->shownAt = now();
                if (QWidget *focus = QApplication::focusWidget(); focus && focus->window() != window)
                    box->focus = focus;
                else if (!box->focus)
                    box->focus = m_typedIn;
                break;
            }
        }
        m_levels.push_back(level);
        return;
    }
    // A box the delivered command raised (a question, an error), not one a
    // statement's wait asked in between: nothing typed before it showed for
    // the window it asks over is its answer. A dialog it opened takes what
    // follows there, as a window it opened does. What waits for the
    // windows below waits on.
    if (m_delivering > 0 && m_busy == 0) {
        const int from = m_frames.back().level;
        if (TInputQueue::IsAsking(window)) {
            dropIf([this, from](const Item &item) { return levelOf(item) >= from; }, kBoxOpened);
        } else if (!std::any_of(m_levels.cbegin(), m_levels.cend(),
                                [from](const Level &l) { return l.takesFrom == from; })) {
            level.takesFrom = from;
        }
    }
    m_levels.push_back(level);
    update();
    if (!m_items.empty())
        schedule();
}

void Queue::step()
{
    // Resumed when the wait or the box ends.
    if (m_busy > 0 || !m_boxes.empty() || m_items.empty())
        return;
    pruneLevels();
    const int top = int(m_levels.size());
    // The loop on top takes its own input from its own turn; the event
    // loop at the bottom from its own.
    const bool turn = top == 0 ? loopTurn() : !depth || depth() <= m_levels.back().turnDepth;
    if (!turn) {
        m_retry.start(kRetryMs);
        return;
    }
    // The next input for the windows of the loop on top; what waits for
    // the windows below waits for its end.
    const auto next =
        std::find_if(m_items.begin(), m_items.end(), [this, top](const Item &item) { return levelOf(item) == top; });
    if (next == m_items.end())
        return;
    // Inside a delivered input's work (its event processing): it goes on,
    // and the next input comes once it has returned, unless it opened a
    // popup menu or a loop of its own, which takes what follows.
    if (m_delivering > 0 && m_frames.back().level == top && QApplication::activePopupWidget() == m_frames.back().popup)
        return;
    deliverNext(next, top);
}

void Queue::deliverNext(std::deque<Item>::iterator next, int level)
{
    // The focus each level keeps is its own; a dialog delivered input
    // opened goes on from where that input left it.
    const bool opensOn = level > 0 && level > m_lastLevel && m_levels[level - 1].takesFrom == m_lastLevel;
    if (level != m_lastLevel && !opensOn) {
        m_followFocus = false;
        m_focusKnown = false;
        m_followed = nullptr;
    }
    m_lastLevel = level;
    QWidget *focus = QApplication::focusWidget();
    const bool key = next->kind == Item::Kind::Key;
    const QWidget *opened = openedNow();
    const bool focusComing =
        opened ? !opened->focusWidget()
               : m_focusKnown && focus != m_focusBefore && !focus && !QApplication::activePopupWidget();
    if (key && focusComing) {
        // A window delivered input opened waits for its activation; a
        // window system that gives none back leaves the keys where they
        // went (a dialog: to the dialog itself).
        if (!m_focusWait.isValid())
            m_focusWait.start();
        if (m_focusWait.elapsed() < kFocusWaitMs) {
            m_retry.start(kRetryMs);
            return;
        }
    }
    m_focusWait.invalidate();
    if (m_focusKnown && focus && focus != m_focusBefore) {
        m_followFocus = true;
        m_followed = focus;
    }
    m_focusBefore = focus;
    m_focusKnown = true;

    Item item = std::move(*next);
    m_items.erase(next);
    m_commandMark = m_serial;
    ++m_delivering;
    m_frames.push_back({QApplication::activePopupWidget(), level});
    update();
    deliver(item);
    m_frames.pop_back();
    --m_delivering;
    update();
    // What it left for the event loop comes first: its posted calls, then
    // what waited for its end; the next input after them.
    flushIdle();
    if (!m_items.empty())
        schedule();
}

void Queue::deliver(Item &item)
{
    qCDebug(lcInput) << "delivering" << item.event->type() << "to" << item.widget << item.receiver;
    switch (item.kind) {
    case Item::Kind::Key: deliverKey(item); break;
    case Item::Kind::Pointer: deliverPointer(item); break;
    case Item::Kind::Shortcut:
        if (item.receiver)
            send(item.receiver, item.event.get());
        break;
    case Item::Kind::Close:
        if (item.widget) {
            // Asked as the program's: Qt hands it to the window system, whose
            // close comes back here, to the window and then its widget, as
            // the user's would, and goes through.
            const QScopedValueRollback closing(m_closing, item.widget.data());
            item.widget->close();
        }
        break;
    case Item::Kind::Other:
        if (item.receiver)
            send(item.receiver, item.event.get());
        break;
    }
}

void Queue::deliverKey(Item &item)
{
    QPointer<QWidget> target;
    QEvent *event = item.event.get();
    QWidget *focus = QApplication::focusWidget();
    if (QWidget *popup = QApplication::activePopupWidget(); popup && popup != item.popup)
        target = popup->focusWidget() ? popup->focusWidget() : popup;
    else if (QWidget *opened = openedNow(); opened && (!focus || focus->window() != opened))
        // The window system has not activated it yet: its own focus child.
        target = opened->focusWidget() ? opened->focusWidget() : opened;
    else if (m_followFocus)
        target = QApplication::focusWidget() ? QApplication::focusWidget() : m_followed.data();
    else
        target = item.widget;
    if (!usable(target, item)) {
        // A key's release goes with it: its press did what it did.
        if (event->type() != QEvent::KeyRelease)
            tell(kKeysDropped);
        return;
    }
    if (event->type() == QEvent::InputMethod) {
        send(target, event);
        return;
    }
    const auto *key = static_cast<QKeyEvent *>(event);
    if (event->type() == QEvent::KeyPress && target == QApplication::focusWidget()
        && !QApplication::activePopupWidget()) {
        // Matched where it lands now, as a key typed there is.
        QWindow *window = target->window()->windowHandle();
        m_overriding = true;
        const bool shortcut = qt_sendShortcutOverrideEvent(window, key->timestamp(), key->key(), key->modifiers(),
                                                           key->text(), key->isAutoRepeat(), ushort(key->count()));
        m_overriding = false;
        if (shortcut || !target)
            return;
    }
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                   key->nativeModifiers(), key->text(), key->isAutoRepeat(), ushort(key->count()));
    send(target, &copy);
}

void Queue::deliverPointer(Item &item)
{
    QPointer<QWidget> target = item.widget;
    if (item.first && !usable(target, item)) {
        // The rest of its click goes with it, and the keys typed after it
        // for what was clicked.
        const int group = item.group;
        bool keys = false;
        std::erase_if(m_items, [group, &keys](const Item &i) {
            if (i.kind == Item::Kind::Pointer && i.group == group)
                return true;
            if (i.kind != Item::Kind::Key || i.afterClick != group)
                return false;
            keys = keys || i.event->type() != QEvent::KeyRelease;
            return true;
        });
        update();
        tell(keys ? kClickAndKeysDropped : kClickDropped);
        return;
    }
    if (!target)
        return;
    QEvent *event = item.event.get();
    const QPointF local = item.local;
    const QPointF global = target->mapToGlobal(local);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (event->type() == QEvent::MouseButtonPress && item.first) {
            // A popup opened since closes, as a click beside it does.
            while (QWidget *popup = QApplication::activePopupWidget()) {
                if (popup == item.popup || popup == target->window())
                    break;
                popup->close();
            }
            // The pointer comes to the point first: some controls act on
            // what is under the pointer (a sub-window's close box).
            QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, mouse->modifiers());
            send(target, &move);
            if (!target)
                return;
            if (!target->window()->isActiveWindow())
                target->window()->activateWindow();
            giveFocus(target, local.toPoint());
            if (!target)
                return;
        }
        QMouseEvent copy(event->type(), local, global, mouse->button(), mouse->buttons(), mouse->modifiers());
        send(target, &copy);
        // The menu of a right click comes at the press, as the window system
        // of this desktop gives it.
        if (target && event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton) {
            QContextMenuEvent menu(QContextMenuEvent::Mouse, local.toPoint(), global.toPoint(), mouse->modifiers());
            send(target, &menu);
        }
        break;
    }
    case QEvent::Wheel: {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        QWheelEvent copy(local, global, wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                         wheel->phase(), wheel->inverted());
        send(target, &copy);
        break;
    }
    case QEvent::ContextMenu: {
        const auto *menu = static_cast<QContextMenuEvent *>(event);
        QContextMenuEvent copy(menu->reason(), local.toPoint(), global.toPoint(), menu->modifiers());
        send(target, &copy);
        break;
    }
    default: send(item.receiver ? item.receiver.data() : target.data(), event); break;
    }
}

void Queue::whenIdle(QObject *context, std::function<void()> step)
{
    // Counted until the last copy of the step is gone: run, or dropped
    // with its context.
    ++m_stepsPending;
    std::shared_ptr<void> pending(nullptr, [this](void *) { --m_stepsPending; });
    postIdle(context, [pending = std::move(pending), step = std::move(step)] { step(); });
}

void Queue::postIdle(QObject *context, std::function<void()> step)
{
    QMetaObject::invokeMethod(
        context,
        [this, context = QPointer<QObject>(context), step = std::move(step)]() mutable {
            if (idleNow()) {
                step();
                return;
            }
            m_idle.append({context, std::move(step)});
            // Only the event handler's own event processing keeps it back:
            // nothing ends to say when it has returned.
            if (m_busy == 0 && m_delivering == 0)
                m_retry.start(kRetryMs);
        },
        Qt::QueuedConnection);
}

} // namespace

TInputKind InputKindOf(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod: return TInputKind::Keys;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease: return TInputKind::Pointer;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return TInputKind::Drag;
    default: return TInputKind::None;
    }
}

TInputQueue *TInputQueue::instance()
{
    static TInputQueue *q = new TInputQueue;
    return q;
}

bool TInputQueue::Take(QObject *receiver, QEvent *event, Clicks clicks)
{
    return queue().take(receiver, event, clicks);
}

int TInputQueue::DropWindowOf(QObject *receiver)
{
    return queue().dropWindowOf(receiver);
}

bool TInputQueue::IsEmpty()
{
    return queue().empty();
}

int TInputQueue::StepsPending()
{
    return queue().stepsPending();
}

bool TInputQueue::KeysWaitingFor(const QWidget *widget)
{
    return queue().keysWaitingFor(widget);
}

bool TInputQueue::WaitsForWindowOf(QObject *receiver)
{
    return queue().waitsForWindowOf(receiver);
}

quint64 TInputQueue::Mark()
{
    return queue().mark();
}

quint64 TInputQueue::CommandMark()
{
    return queue().commandMark();
}

int TInputQueue::DropKeysSince(quint64 mark, QObject *receiver, QObject *givenIn)
{
    return queue().dropKeysSince(mark, receiver, givenIn);
}

void TInputQueue::ClickDropped(QObject *receiver)
{
    queue().clickDropped(receiver);
}

TInputQueue::NestedLoop::NestedLoop(QWidget *window)
    : m_id(queue().loopBegins(window))
{
}

TInputQueue::NestedLoop::~NestedLoop()
{
    queue().loopEnds(m_id);
}

TInputQueue::Busy::Busy()
{
    queue().busyBegins();
}

TInputQueue::Busy::~Busy()
{
    queue().busyEnds();
}

bool TInputQueue::IsBusy()
{
    return queue().busy();
}

TInputQueue::ProgramBox::ProgramBox()
    : m_id(queue().boxBegins())
{
}

TInputQueue::ProgramBox::~ProgramBox()
{
    queue().boxEnds(m_id);
}

void TInputQueue::ProgramBoxUntilIdle()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    // Held by the step until it runs: once nothing is busy and no command's
    // own event processing runs, the box, if one came, has closed.
    auto guard = std::make_shared<ProgramBox>();
    queue().whenIdle(&queue(), [guard] {});
}

void TInputQueue::MarkAsking(QWidget *box)
{
    if (box)
        box->setProperty(kAsking, true);
}

bool TInputQueue::IsAsking(const QWidget *box)
{
    return box && (box->inherits("QMessageBox") || box->property(kAsking).toBool());
}

void TInputQueue::WhenIdle(QObject *context, std::function<void()> step)
{
    if (context && step)
        queue().whenIdle(context, std::move(step));
}

void TInputQueue::SetEventDepth(int (*depth)())
{
    queue().depth = depth;
}

void TInputQueue::SetClock(qint64 (*clock)())
{
    s_clock = clock;
}
