#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOption>

// The application's style: the style Qt chose, with the tall things it draws
// often painted from pictures of their last looks.
//
// Qt's raster engine hands each fill of a hundred rows or more to its thread
// pool and waits for it, which costs more than the fill on a small machine.
// A list or grid relays out its scroll bars (and so repaints them) on every
// change of its rows, mostly to the same look, and a tab widget's frame is
// drawn with every page under it. Those are drawn once into a picture and
// then copied in bands of fewer rows than that; every other window of the
// same look reuses the picture.
//
// Every window frame in the main window asks for the title bar's icons (its
// window menu's), which the style reads from image files each time; they are
// read once.
class TzkStyle : public QProxyStyle
{
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

    // Makes the application's style a TzkStyle over the current one (once).
    static void Install();

private:
    struct TScrollBarPicture
    {
        QStyleOptionSlider Option;
        QPixmap Pixmap;
    };
    // A frame cut into its distinct top and bottom rows and one band of its
    // repeated middle row; a middle of one opaque colour is filled instead.
    struct TFramePicture
    {
        QStyleOptionTabWidgetFrame Option;
        QPixmap Top;
        QPixmap Bottom;
        QPixmap Band; // BlitRows copies of the middle row
        int MiddleTop = 0;
        int MiddleRows = 0;
        int InsideLeft = 0; // the opaque middle's columns, when there is one
        int InsideWidth = 0;
        QColor Inside;
    };

    const TFramePicture &FramePicture(const QStyleOptionTabWidgetFrame &frame, const QPainter *painter,
                                      const QWidget *widget) const;

    mutable QList<TScrollBarPicture> m_scrollBars; // the most recent first
    mutable QList<TFramePicture> m_frames;
    mutable QHash<int, QIcon> m_titleBarIcons;
};
