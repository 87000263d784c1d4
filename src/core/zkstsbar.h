#pragma once

#include <QFrame>
#include <QList>
#include <QStatusBar>
#include <QTimer>

#include <functional>

// One panel of the status bar. Its text is clipped to the panel, as a
// status panel does, and a new text only repaints it: a label laid the
// status bar and the whole main window out anew on every message of a loop.
class TzkStatusPanel : public QFrame
{
    Q_OBJECT
public:
    explicit TzkStatusPanel(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// A status bar whose panels show only the texts the program writes into
// them: hints of actions and menu items never replace them. The last panel
// takes the remaining width.
//
// A text the user must be able to read (input that was dropped) is held in
// its panel: the texts other writers send meanwhile (a run's time at every
// batch, a window's default message) wait, and the last of them shows once
// the hold has passed; only the next held text replaces it sooner.
class TzkStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    // How long a held text stays, in milliseconds.
    static constexpr int kHoldMs = 5000;

    explicit TzkStatusBar(QWidget *parent = nullptr);

    // Adds a panel of the width (pixels) and alignment; returns its index.
    int AddPanel(int width, Qt::Alignment alignment);
    int PanelCount() const { return int(m_panels.size()); }
    // The text the panel shows.
    QString PanelText(int index) const;
    // Shows `text` in the panel, or, while the panel holds a text, keeps it
    // to show when the hold has passed.
    void SetPanelText(int index, const QString &text);
    TzkStatusPanel *Panel(int index) const;

    // Shows `text` in the panel at once and holds it there for kHoldMs.
    void HoldPanelText(int index, const QString &text);
    bool PanelHeld(int index) const;
    // The holds' clock: milliseconds of a monotonic clock (null: the
    // system's). A test sets its own, moves it on, and calls EndPassedHolds.
    void SetClock(std::function<qint64()> clock);
    // Ends each hold whose time has passed on the clock: its panel shows
    // the last text written during it. The bar's timer calls it.
    void EndPassedHolds();

    // The text shown across the whole bar while no panel is used.
    QString SimpleText() const { return currentMessage(); }
    void SetSimpleText(const QString &text);

private:
    struct Hold
    {
        int panel = -1;
        qint64 until = 0;
        // The last text another writer sent during the hold.
        QString waiting;
        bool written = false;
    };
    Hold *holdOf(int index);
    void armTimer();

    QList<TzkStatusPanel *> m_panels;
    QList<Hold> m_holds;
    std::function<qint64()> m_clock;
    QTimer m_holdTimer;
};
