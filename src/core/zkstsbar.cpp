#include "core/zkstsbar.h"

#include <QPainter>
#include <QStyle>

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
    if (TzkStatusPanel *panel = Panel(index))
        panel->setText(text);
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
