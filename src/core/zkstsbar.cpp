#include "core/zkstsbar.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <chrono>

TzkStatusPanel::TzkStatusPanel(QWidget *parent)
    : QFrame(parent)
{
}

void TzkStatusPanel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    update(contentsRect());
}

void TzkStatusPanel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QSize TzkStatusPanel::sizeHint() const
{
    // The height of a line of text; the width is the panel's own.
    return {minimumWidth(), fontMetrics().height() + 2 * frameWidth()};
}

QSize TzkStatusPanel::minimumSizeHint() const
{
    return {frameWidth() * 2, sizeHint().height()};
}

void TzkStatusPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (m_text.isEmpty())
        return;
    QPainter painter(this);
    // The indent a framed label gives its text: half an "x".
    const int indent = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    const QRect area = contentsRect().adjusted(indent, 0, -indent, 0);
    painter.setClipRect(contentsRect());
    style()->drawItemText(&painter, area, int(m_alignment), palette(), isEnabled(), m_text, foregroundRole());
}

TzkStatusBar::TzkStatusBar(QWidget *parent)
    : QStatusBar(parent)
{
    SetClock(nullptr);
    m_holdTimer.setSingleShot(true);
    connect(&m_holdTimer, &QTimer::timeout, this, &TzkStatusBar::EndPassedHolds);
}

int TzkStatusBar::AddPanel(int width, Qt::Alignment alignment)
{
    auto *label = new TzkStatusPanel(this);
    label->setObjectName(QStringLiteral("Panel%1").arg(m_panels.size()));
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setFrameShape(QFrame::StyledPanel);
    label->setFrameShadow(QFrame::Sunken);
    label->setMinimumWidth(width);
    // Panels before the last keep their width; the last one stretches.
    if (!m_panels.isEmpty())
        m_panels.last()->setFixedWidth(m_panels.last()->minimumWidth());
    addWidget(label, 1);
    m_panels.append(label);
    return int(m_panels.size()) - 1;
}

QString TzkStatusBar::PanelText(int index) const
{
    const TzkStatusPanel *panel = Panel(index);
    return panel ? panel->text() : QString();
}

void TzkStatusBar::SetPanelText(int index, const QString &text)
{
    TzkStatusPanel *panel = Panel(index);
    if (!panel)
        return;
    // A writer that comes after the hold's time ends it: a busy loop may
    // keep the timer from firing, never the held text from going.
    EndPassedHolds();
    if (Hold *hold = holdOf(index)) {
        hold->waiting = text;
        hold->written = true;
        return;
    }
    panel->setText(text);
}

void TzkStatusBar::HoldPanelText(int index, const QString &text)
{
    TzkStatusPanel *panel = Panel(index);
    if (!panel)
        return;
    const qint64 until = m_clock() + kHoldMs;
    if (Hold *hold = holdOf(index)) {
        // The next held text replaces the one before at once; what others
        // wrote meanwhile still waits for the end.
        hold->until = until;
    } else {
        m_holds.append({index, until, QString(), false});
    }
    panel->setText(text);
    armTimer();
}

bool TzkStatusBar::PanelHeld(int index) const
{
    return std::any_of(m_holds.cbegin(), m_holds.cend(), [index](const Hold &h) { return h.panel == index; });
}

void TzkStatusBar::SetClock(std::function<qint64()> clock)
{
    if (!clock)
        clock = [] {
            return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
        };
    m_clock = std::move(clock);
}

void TzkStatusBar::EndPassedHolds()
{
    // Every write asks: a loop's message per row costs nothing more.
    if (m_holds.isEmpty())
        return;
    const qint64 now = m_clock();
    for (qsizetype i = m_holds.size() - 1; i >= 0; --i) {
        const Hold hold = m_holds.at(i);
        if (hold.until > now)
            continue;
        m_holds.removeAt(i);
        if (hold.written)
            if (TzkStatusPanel *panel = Panel(hold.panel))
                panel->setText(hold.waiting);
    }
    armTimer();
}

TzkStatusBar::Hold *TzkStatusBar::holdOf(int index)
{
    for (Hold &h : m_holds)
        if (h.panel == index)
            return &h;
    return nullptr;
}

void TzkStatusBar::armTimer()
{
    if (m_holds.isEmpty()) {
        m_holdTimer.stop();
        return;
    }
    const qint64 now = m_clock();
    qint64 first = m_holds.first().until;
    for (const Hold &h : m_holds)
        first = std::min(first, h.until);
    // At least a moment: a clock a test holds still must not spin the loop.
    m_holdTimer.start(int(std::clamp<qint64>(first - now, 10, kHoldMs)));
}

TzkStatusPanel *TzkStatusBar::Panel(int index) const
{
    return index >= 0 && index < m_panels.size() ? m_panels.at(index) : nullptr;
}

void TzkStatusBar::SetSimpleText(const QString &text)
{
    if (text.isEmpty())
        clearMessage();
    else
        showMessage(text);
}
