#pragma once

#include <QHash>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOption>

// The application's style: the style Qt chose, with scroll bars drawn from a
// picture of their last look while that look is unchanged. A list or grid
// relays out its scroll bars (and so repaints them) on every change of its
// rows, mostly to the same look; a tall bar is the costliest thing in such a
// repaint, since Qt's raster engine hands each fill of a hundred rows or
// more to its thread pool and waits for it.
class TzkStyle : public QProxyStyle
{
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;

    // Makes the application's style a TzkStyle over the current one (once).
    static void Install();

private:
    struct TScrollBarPicture
    {
        QStyleOptionSlider Option;
        QPixmap Pixmap;
    };
    mutable QHash<const QWidget *, TScrollBarPicture> m_scrollBars;
};
