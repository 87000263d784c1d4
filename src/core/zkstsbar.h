#pragma once

#include <QFrame>
#include <QList>
#include <QStatusBar>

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
class TzkStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    explicit TzkStatusBar(QWidget *parent = nullptr);

    // Adds a panel of the width (pixels) and alignment; returns its index.
    int AddPanel(int width, Qt::Alignment alignment);
    int PanelCount() const { return int(m_panels.size()); }
    QString PanelText(int index) const;
    void SetPanelText(int index, const QString &text);
    TzkStatusPanel *Panel(int index) const;

    // The text shown across the whole bar while no panel is used.
    QString SimpleText() const { return currentMessage(); }
    void SetSimpleText(const QString &text);

private:
    QList<TzkStatusPanel *> m_panels;
};
