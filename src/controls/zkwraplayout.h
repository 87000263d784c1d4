#pragma once

#include <QLayout>
#include <QList>

// Items side by side at their preferred size, each row vertically centred;
// an item that does not fit on the row moves to the next one, so that a
// narrow window shows every button instead of hiding some behind an
// overflow arrow (the wrapping tool bars of the designed windows).
class TzkWrapLayout : public QLayout
{
public:
    explicit TzkWrapLayout(QWidget *parent);
    ~TzkWrapLayout() override;

    // The widget at position (appended when out of range).
    void insertWidgetAt(int position, QWidget *widget);

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    // All items on one row.
    QSize sizeHint() const override;
    // The widest item alone on its row.
    QSize minimumSize() const override;

private:
    // Places the items when place is set; returns the height of the rows.
    int arrange(const QRect &rect, bool place) const;

    QList<QLayoutItem *> m_items;
};
