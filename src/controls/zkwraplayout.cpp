/*
 * Flows widgets left to right and starts a new row when the next one would cross the right edge.
 * Both the height query and the real placement run through arrange, so the height reported for a
 * width is the height setGeometry then fills. The layout owns the items in its list and deletes
 * those left at destruction; an item handed out by takeAt belongs to the caller. Items that report
 * themselves empty, such as hidden widgets, take no room in the size calculations or the rows.
 */
#include "controls/zkwraplayout.h"

#include <QWidget>

TzkWrapLayout::TzkWrapLayout(QWidget *parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

TzkWrapLayout::~TzkWrapLayout()
{
    // The loop ends because takeAt returns null once index 0 is out of range.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void TzkWrapLayout::insertWidgetAt(int position, QWidget *widget)
{
    // The widget must become a child of the layout's parent widget first, since QWidgetItem only
    // wraps it and does not reparent it.
    addChildWidget(widget);
    auto *item = new QWidgetItem(widget);
    if (position < 0 || position > m_items.size())
        m_items.append(item);
    else
        m_items.insert(position, item);
    invalidate();
}

void TzkWrapLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int TzkWrapLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *TzkWrapLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem *TzkWrapLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations TzkWrapLayout::expandingDirections() const
{
    return {};
}

bool TzkWrapLayout::hasHeightForWidth() const
{
    return true;
}

int TzkWrapLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

void TzkWrapLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QSize TzkWrapLayout::sizeHint() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = QSize(size.width() + item->sizeHint().width(), qMax(size.height(), item->sizeHint().height()));
    return size;
}

QSize TzkWrapLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    return size;
}

int TzkWrapLayout::arrange(const QRect &rect, bool place) const
{
    QList<QLayoutItem *> row;
    int x = rect.x();
    int y = rect.y();
    int rowHeight = 0;
    // Items are placed only when their row is complete, because centring needs the final row
    // height: beside a 30-high item, a 20-high one sits 5 lower.
    auto endRow = [&] {
        int left = rect.x();
        for (QLayoutItem *item : std::as_const(row)) {
            const QSize size = item->sizeHint();
            if (place)
                item->setGeometry(QRect(QPoint(left, y + (rowHeight - size.height()) / 2), size));
            left += size.width();
        }
        y += rowHeight;
        row.clear();
        rowHeight = 0;
        x = rect.x();
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // right() is the last pixel inside the rectangle, hence the + 1: at width 100, items of 60
        // and 40 share a row, while 60 and 41 do not. An item wider than the rectangle still gets
        // a row, as an empty row never wraps.
        if (!row.isEmpty() && x + size.width() > rect.right() + 1)
            endRow();
        row.append(item);
        x += size.width();
        rowHeight = qMax(rowHeight, size.height());
    }
    if (!row.isEmpty())
        endRow();
    return y - rect.y();
}
