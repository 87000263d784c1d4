#include "core/zkstyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>

namespace {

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
    painter->drawPixmap(bar->rect.topLeft(), picture.Pixmap);
}

void TzkStyle::Install()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || qobject_cast<TzkStyle *>(QApplication::style()))
        return;
    QApplication::setStyle(new TzkStyle(QStyleFactory::create(QApplication::style()->name())));
}
