#pragma once

#include <QEvent>
#include <QObject>

#include <functional>

class QWidget;

// The kind of the user's input an event type carries: keys (and the
// shortcuts and text they make), the pointer (clicks, the wheel, a context
// menu, touch), a drag; or none.
enum class TInputKind { None, Keys, Pointer, Drag };
TInputKind InputKindOf(QEvent::Type type);

// The user's input that comes while the program cannot take it (a statement
// waits, a loop looks for ESC), kept in one queue and delivered after, as a
// desktop's type-ahead does:
//
// - In order, one at a time, each once the work of the one before has
//   ended: a statement it started has ended (it runs inside the delivery),
//   the events it posted have run, a window it opened has been shown. New
//   input meanwhile joins the end of the queue.
// - A key goes to the widget it was typed in; once delivered input has moved
//   the focus (F2 opened an editor, a click chose another widget, Ctrl+S
//   opened a window), keys go where the focus is then. A shortcut is matched
//   where the key lands, at delivery.
// - A click goes to the widget that was under the pointer when the user
//   clicked, never to whatever lies at that point now: its press, moves and
//   release go to that widget, after a move to the click's point (controls
//   that act on hover, such as a sub-window's close box), as long as it is
//   shown, enabled and not under a modal window opened since; else it is
//   dropped and the status line says so.
// - A modal box a delivered command raises to ask or tell (a question, an
//   error: see MarkAsking) takes no input kept before it showed: what waits
//   for that command's window (and the windows above it) is dropped there
//   and the status line says so; what waits for the windows below stays.
//   Another modal window a delivered command opens (a dialog the user asked
//   for) takes what follows. A box the program shows by itself (see
//   ProgramBox) lets the queue wait until it has closed.
// - Nothing is delivered while a statement waits or a loop pumps events
//   (Busy), nor from inside an event handler's own event processing: only
//   from the event loop, or from a loop a command runs for a window of its
//   own (see NestedLoop; every modal window's is one).
// - The order is kept per window: input for a window a nested loop runs for
//   (or one opened above it) is delivered in that loop and overtakes what
//   waits for the windows below, which waits for the loop's end and is
//   never delivered inside it.
//
// Main thread only.
class TInputQueue : public QObject
{
    Q_OBJECT
public:
    static TInputQueue *instance();

    // What the holder keeps of pointer input: the program's own work (a
    // keep-alive tick) keeps clicks for after it; a statement of the user's
    // drops them, as a busy window does.
    enum class Clicks { Keep, Drop };
    // Takes the user's input `event` on its way to `receiver` into the
    // queue (a key, a click, a window's close): true when it was taken, kept
    // or dropped; false when it is not input the queue keeps (a move
    // without a button, a drag, paint).
    static bool Take(QObject *receiver, QEvent *event, Clicks clicks);
    // Drops the input that waits for the window `receiver` belongs to (a
    // sub-window of the main window, or a window of its own), saying so on
    // the status line; returns how many inputs went.
    static int DropWindowOf(QObject *receiver);

    static bool IsEmpty();
    // Whether typed input waits for `widget` (or a widget inside it).
    static bool KeysWaitingFor(const QWidget *widget);
    // Whether input waits for the window a key on its way to `receiver`
    // was meant for (the window of a click kept before it, if any).
    static bool WaitsForWindowOf(QObject *receiver);

    // The serial the next input kept gets: what was kept from a moment on.
    static quint64 Mark();
    // The mark when the command now running began: the user's input that
    // started it went through, or was delivered. What was kept before it
    // was typed before the command.
    static quint64 CommandMark();
    // ESC stopped the user's statement: drops the keys kept since `mark`
    // for the window the ESC was typed in (`receiver`), for the window of
    // `givenIn` (the focus when the statement began) and, where either is a
    // window a nested loop runs for, for the windows below it (a command
    // typed there only made sense if the statement went on), saying so. A
    // window's close and keys for other windows stay.
    static int DropKeysSince(quint64 mark, QObject *receiver, QObject *givenIn);
    // A click on its way to `receiver` was dropped by a wait: keys typed
    // after it were meant for what was clicked, not for the focus of
    // before. Until the next click, those typed while input is held (the
    // wait, the delivery after it) are dropped, and told once.
    static void ClickDropped(QObject *receiver);

    // A loop a command runs for a window of its own that is not modal (the
    // run window the main window waits for): while one lives, input aimed
    // at `window` is delivered from that loop's turn, in its own order,
    // before what waits for the windows below, which waits for its end.
    // Made right before the loop runs, on the stack of the command that
    // runs it; modal windows count as one by themselves.
    class NestedLoop
    {
    public:
        explicit NestedLoop(QWidget *window);
        ~NestedLoop();
        NestedLoop(const NestedLoop &) = delete;
        NestedLoop &operator=(const NestedLoop &) = delete;

    private:
        int m_id;
    };

    // While one lives nothing is delivered and no step of WhenIdle runs: a
    // statement waits, or a loop pumps events looking for ESC; its holder
    // takes the input meanwhile.
    class Busy
    {
    public:
        Busy();
        ~Busy();
        Busy(const Busy &) = delete;
        Busy &operator=(const Busy &) = delete;
    };
    static bool IsBusy();

    // Around a box the program shows by itself, not at the user's command
    // (a lost link told from a timer, a reconnection, the end of a followed
    // job): the queue waits until the box has closed, and the box takes no
    // key while the user is typing: only once the keyboard has been quiet
    // (see SetClock) since it showed and since the last key. Keys before
    // that are kept, in order, for the widget that had the focus when it
    // showed, so that no default button is pressed unread.
    // One may be made when the box is decided on and live until it has
    // been shown; several may live at once, ending in any order. Once the
    // box has closed, a widget that kept input gets its focus back.
    class ProgramBox
    {
    public:
        ProgramBox();
        ~ProgramBox();
        ProgramBox(const ProgramBox &) = delete;
        ProgramBox &operator=(const ProgramBox &) = delete;

    private:
        int m_id;
    };

    // What a statement met is not what the user asked (a lost link): a box
    // that tells it may follow, from whatever command the statement was
    // of. Until the event loop is idle again, a box that shows is one of
    // the program's own (see ProgramBox): input kept meanwhile waits for it
    // and resumes after it. From the main thread; elsewhere nothing.
    static void ProgramBoxUntilIdle();

    // Marks `box` as one that asks or tells (a question, an error): input
    // kept before it showed is never its answer. A QMessageBox is one.
    static void MarkAsking(QWidget *box);
    static bool IsAsking(const QWidget *box);

    // Posts step to context's thread: it runs from the event loop once
    // nothing is busy and no kept input is being delivered (not inside an
    // event handler's own event processing). Dropped when context is freed
    // first.
    static void WhenIdle(QObject *context, std::function<void()> step);
    // How many of those have neither run nor been dropped yet: work the
    // last input left for the event loop (a rename committed by Enter).
    static int StepsPending();

    // How many events the thread handles one inside another (the
    // application's count), to tell the event loop's own turn from an event
    // processing inside a handler.
    static void SetEventDepth(int (*depth)());
    // The clock (milliseconds) the quiet rule of a program's box reads; a
    // monotonic clock unless a test gives its own. Null: the default.
    static void SetClock(qint64 (*clock)());
    // How long the keyboard is quiet before a program's box takes a key:
    // longer than a typist's pause between keys.
    static constexpr qint64 QuietMs = 1500;

signals:
    // Kept input was dropped: why, for the status line.
    void dropped(const QString &text);
};
