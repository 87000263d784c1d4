#include "core/zkstyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>

#include <algorithm>

namespace {

// Fewer rows than Qt's raster engine hands to its thread pool at once.
constexpr int BlitRows = 64;

// Everything of a scroll bar's option that its look depends on.
bool sameLook(const QStyleOptionSlider &a, const QStyleOptionSlider &b)
{
    return a.rect == b.rect && a.state == b.state && a.direction == b.direction
           && a.palette.cacheKey() == b.palette.cacheKey()
           && a.palette.currentColorGroup() == b.palette.currentColorGroup() && a.orientation == b.orientation
           && a.minimum == b.minimum && a.maximum == b.maximum && a.sliderPosition == b.sliderPosition
           && a.sliderValue == b.sliderValue && a.singleStep == b.singleStep && a.pageStep == b.pageStep
           && a.upsideDown == b.upsideDown && a.subControls == b.subControls
           && a.activeSubControls == b.activeSubControls;
}

} // namespace

void TzkStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                  const QWidget *widget) const
{
    const auto *bar = control == CC_ScrollBar ? qstyleoption_cast<const QStyleOptionSlider *>(option) : nullptr;
    // A bar that fades in and out draws differently over time: drawn as is.
    if (!bar || !widget || !painter || !painter->transform().isIdentity()
        || styleHint(SH_ScrollBar_Transient, option, widget)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    auto it = m_scrollBars.find(widget);
    if (it == m_scrollBars.end()) {
        it = m_scrollBars.insert(widget, {});
        connect(widget, &QObject::destroyed, this, [this, widget] { m_scrollBars.remove(widget); });
    }
    TScrollBarPicture &picture = it.value();
    if (picture.Pixmap.isNull() || picture.Pixmap.devicePixelRatio() != ratio || !sameLook(picture.Option, *bar)) {
        QPixmap pixmap(bar->rect.size() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        {
            QPainter p(&pixmap);
            p.setRenderHints(painter->renderHints());
            p.setFont(painter->font());
            p.translate(-bar->rect.topLeft());
            QProxyStyle::drawComplexControl(control, option, &p, widget);
        }
        picture.Option = *bar;
        picture.Pixmap = pixmap;
    }
    // In bands, for the same reason: a blit of a hundred rows or more under
    // a clip of several rectangles goes to the thread pool too.
    const int width = bar->rect.width();
    for (int top = 0; top < bar->rect.height(); top += BlitRows) {
        const int rows = std::min(BlitRows, bar->rect.height() - top);
        painter->drawPixmap(QRect(bar->rect.left(), bar->rect.top() + top, width, rows), picture.Pixmap,
                            QRectF(0, top * ratio, width * ratio, rows * ratio));
    }
}

void TzkStyle::Install()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || qobject_cast<TzkStyle *>(QApplication::style()))
        return;
    QApplication::setStyle(new TzkStyle(QStyleFactory::create(QApplication::style()->name())));
}
