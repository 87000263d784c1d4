/*
 * Draws scroll bars and tab widget frames from small lists of cached pictures and keeps the title
 * bar's icons. The two draw overrides first decide whether a picture can stand for the drawing,
 * and pass everything else to the base style. On a miss the base style draws once off screen, and
 * the result goes to the front of its list. The copying code then reads that front entry, so a
 * lookup or an insert must come just before it. The lists change inside const methods without a
 * lock, so the drawing has to stay on one thread.
 */
#include "core/zkstyle.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleFactory>

#include <algorithm>
#include <cstring>

namespace {

// Fewer rows than Qt's raster engine hands to its thread pool at once.
constexpr int BlitRows = 64;
// Pictures kept: enough for the bars and frames of several windows.
constexpr qsizetype ScrollBarPictures = 24;
constexpr qsizetype FramePictures = 4;

// The colour group is compared beside the palette's key, so that active and inactive windows do
// not share a picture. The whole rectangle counts, so a moved control misses even at the same
// size.
bool sameBase(const QStyleOption &a, const QStyleOption &b)
{
    return a.rect == b.rect && a.state == b.state && a.direction == b.direction
           && a.palette.cacheKey() == b.palette.cacheKey()
           && a.palette.currentColorGroup() == b.palette.currentColorGroup();
}

// Everything of a scroll bar's option that its look depends on.
bool sameLook(const QStyleOptionSlider &a, const QStyleOptionSlider &b)
{
    return sameBase(a, b) && a.orientation == b.orientation && a.minimum == b.minimum && a.maximum == b.maximum
           && a.sliderPosition == b.sliderPosition && a.sliderValue == b.sliderValue && a.singleStep == b.singleStep
           && a.pageStep == b.pageStep && a.upsideDown == b.upsideDown && a.subControls == b.subControls
           && a.activeSubControls == b.activeSubControls;
}

// The tab rectangles are part of the look: selecting another tab, or resizing the tab bar, makes a
// new picture.
bool sameLook(const QStyleOptionTabWidgetFrame &a, const QStyleOptionTabWidgetFrame &b)
{
    return sameBase(a, b) && a.lineWidth == b.lineWidth && a.midLineWidth == b.midLineWidth && a.shape == b.shape
           && a.tabBarSize == b.tabBarSize && a.rightCornerWidgetSize == b.rightCornerWidgetSize
           && a.leftCornerWidgetSize == b.leftCornerWidgetSize && a.tabBarRect == b.tabBarRect
           && a.selectedTabRect == b.selectedTabRect;
}

// A picture can stand for the drawing only where copying it gives the same
// pixels: no scaling, turning or fading by the painter.
bool plainPainter(const QPainter *painter)
{
    // The pictures are made at one pixel per point, so a device with another ratio would show them
    // scaled.
    return painter && painter->transform().isIdentity() && painter->opacity() == 1.0
           && painter->compositionMode() == QPainter::CompositionMode_SourceOver && painter->device()
           && painter->device()->devicePixelRatio() == 1.0;
}

// The picture's rows [from, from + rows) to `at`, in bands.
void blit(QPainter *painter, const QPoint &at, const QPixmap &pixmap, int left, int width, int from, int rows)
{
    // 150 rows go out as bands of 64, 64 and 22; zero rows draw nothing, which lets callers pass
    // an empty part.
    for (int done = 0; done < rows; done += BlitRows) {
        const int band = std::min(BlitRows, rows - done);
        painter->drawPixmap(QRect(at.x(), at.y() + done, width, band), pixmap, QRect(left, from + done, width, band));
    }
}

// Brings the picture of the look to the front; false when there is none.
template<class T, class Same>
bool bringToFront(QList<T> &pictures, const Same &same)
{
    for (qsizetype i = 0; i < pictures.size(); ++i)
        if (same(pictures.at(i))) {
            // Moving an entry changes the list under the loop, which is harmless only because the
            // function returns right after it.
            if (i > 0)
                pictures.move(i, 0);
            return true;
        }
    return false;
}

// Hits move to the front, so the entry dropped at the end is the one that went unused the longest.
template<class T>
void keepNewest(QList<T> &pictures, T picture, qsizetype limit)
{
    pictures.prepend(std::move(picture));
    if (pictures.size() > limit)
        pictures.removeLast();
}

} // namespace

void TzkStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                  const QWidget *widget) const
{
    // The cast also gives null when the option is of another type, and the base style then draws.
    const auto *bar = control == CC_ScrollBar ? qstyleoption_cast<const QStyleOptionSlider *>(option) : nullptr;
    // A bar that fades in and out draws differently over time: drawn as is.
    if (!bar || !widget || !plainPainter(painter) || styleHint(SH_ScrollBar_Transient, option, widget)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    if (!bringToFront(m_scrollBars, [bar](const TScrollBarPicture &p) { return sameLook(p.Option, *bar); })) {
        QPixmap pixmap(bar->rect.size());
        // Pixels the style leaves untouched must stay transparent, or the copy would cover what
        // lies below the bar.
        pixmap.fill(Qt::transparent);
        {
            // The inner block ends this painter before the pixmap is stored and copied from.
            QPainter p(&pixmap);
            p.setRenderHints(painter->renderHints());
            p.setFont(painter->font());
            // A bar at (5, 10) is drawn at (0, 0) of its picture; the copy below puts it back at
            // (5, 10).
            p.translate(-bar->rect.topLeft());
            QProxyStyle::drawComplexControl(control, option, &p, widget);
        }
        keepNewest(m_scrollBars, TScrollBarPicture{*bar, pixmap}, ScrollBarPictures);
    }
    // Found or just made, the wanted picture is now the first. The reference holds only until the
    // list changes again.
    const TScrollBarPicture &picture = m_scrollBars.constFirst();
    blit(painter, bar->rect.topLeft(), picture.Pixmap, 0, bar->rect.width(), 0, bar->rect.height());
}

// Returns the cached cut of a frame, making it on a miss. The width and height must be above zero,
// which drawPrimitive checks. The reference points into m_frames, so use it before the next call.
const TzkStyle::TFramePicture &TzkStyle::FramePicture(const QStyleOptionTabWidgetFrame &frame, const QPainter *painter,
                                                      const QWidget *widget) const
{
    if (bringToFront(m_frames, [&frame](const TFramePicture &p) { return sameLook(p.Option, frame); }))
        return m_frames.constFirst();

    const int w = frame.rect.width();
    const int h = frame.rect.height();
    // An image rather than a pixmap, because its rows are compared byte by byte. Four bytes a
    // pixel leave no padding in a row, so comparing the width times four covers it exactly.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHints(painter->renderHints());
        p.setFont(painter->font());
        p.translate(-frame.rect.topLeft());
        QProxyStyle::drawPrimitive(PE_FrameTabWidget, &frame, &p, widget);
    }
    // The rows around the middle one that are the same as it.
    const size_t rowBytes = size_t(w) * sizeof(QRgb);
    const auto sameRow = [&image, rowBytes](int a, int b) {
        return std::memcmp(image.constScanLine(a), image.constScanLine(b), rowBytes) == 0;
    };
    const int middle = h / 2;
    // Rows top to bottom all equal the middle one while both ends move outwards. With 200 rows, 2
    // distinct ones above and 3 below, top ends at 2 and bottom at 196, which gives 195 middle
    // rows.
    int top = middle;
    while (top > 0 && sameRow(top - 1, middle))
        --top;
    int bottom = middle;
    while (bottom < h - 1 && sameRow(bottom + 1, middle))
        ++bottom;

    TFramePicture picture;
    picture.Option = frame;
    picture.MiddleTop = top;
    picture.MiddleRows = bottom - top + 1;
    // When the equal rows reach an edge, the part beyond has no rows, and its blit later does
    // nothing.
    picture.Top = QPixmap::fromImage(image.copy(0, 0, w, top));
    picture.Bottom = QPixmap::fromImage(image.copy(0, bottom + 1, w, h - bottom - 1));
    // Every row of the band is the same, so a strip of up to BlitRows rows can be copied from its
    // start.
    QImage band(w, BlitRows, image.format());
    for (int y = 0; y < BlitRows; ++y)
        std::memcpy(band.scanLine(y), image.constScanLine(middle), rowBytes);
    picture.Band = QPixmap::fromImage(band);
    // The middle row's run of one colour around its centre: filled when opaque.
    const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(middle));
    const QRgb centre = row[w / 2];
    // An opaque pixel has the same value premultiplied or plain, so it can serve as a fill colour.
    // Otherwise InsideWidth stays 0, which tells drawPrimitive to copy the band at full width.
    if (qAlpha(centre) == 255) {
        // In a row of 300 pixels with a border of one at each side, left ends at 1 and right at
        // 298, so the inside is 298 wide.
        int left = w / 2;
        while (left > 0 && row[left - 1] == centre)
            --left;
        int right = w / 2;
        while (right < w - 1 && row[right + 1] == centre)
            ++right;
        picture.InsideLeft = left;
        picture.InsideWidth = right - left + 1;
        picture.Inside = QColor::fromRgb(centre);
    }
    keepNewest(m_frames, std::move(picture), FramePictures);
    return m_frames.constFirst();
}

// Rebuilds a tall frame from its cut picture: the top rows, the bottom rows, then the middle
// between them. Frames under 128 rows go to the base style.
void TzkStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    const auto *frame =
        element == PE_FrameTabWidget ? qstyleoption_cast<const QStyleOptionTabWidgetFrame *>(option) : nullptr;
    // A short frame is no fill for the thread pool.
    if (!frame || frame->rect.height() < 2 * BlitRows || frame->rect.width() <= 0 || !plainPainter(painter)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const TFramePicture &picture = FramePicture(*frame, painter, widget);
    const QPoint origin = frame->rect.topLeft();
    const int w = frame->rect.width();
    blit(painter, origin, picture.Top, 0, w, 0, picture.Top.height());
    blit(painter, origin + QPoint(0, picture.MiddleTop + picture.MiddleRows), picture.Bottom, 0, w, 0,
         picture.Bottom.height());
    const int insideRight = picture.InsideLeft + picture.InsideWidth;
    // 195 middle rows take four rounds: three of 64 and one of 3.
    for (int done = 0; done < picture.MiddleRows; done += BlitRows) {
        const int rows = std::min(BlitRows, picture.MiddleRows - done);
        const QPoint at = origin + QPoint(0, picture.MiddleTop + done);
        if (picture.InsideWidth == 0) {
            blit(painter, at, picture.Band, 0, w, 0, rows);
            continue;
        }
        // Only the columns left and right of the inside are copied here; the fill after the loop
        // paints the rest.
        blit(painter, at, picture.Band, 0, picture.InsideLeft, 0, rows);
        blit(painter, at + QPoint(insideRight, 0), picture.Band, insideRight, w - insideRight, 0, rows);
    }
    if (picture.InsideWidth > 0)
        painter->fillRect(QRect(origin + QPoint(picture.InsideLeft, picture.MiddleTop),
                                QSize(picture.InsideWidth, picture.MiddleRows)),
                          picture.Inside);
}

QIcon TzkStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    switch (standardIcon) {
    case SP_TitleBarMenuButton:
    case SP_TitleBarMinButton:
    case SP_TitleBarMaxButton:
    case SP_TitleBarCloseButton:
    case SP_TitleBarNormalButton:
    case SP_TitleBarShadeButton:
    case SP_TitleBarUnshadeButton:
    case SP_TitleBarContextHelpButton:
        // The key is the icon's number alone, so only requests without an option are kept; one
        // with an option goes to the base style each time.
        if (!option) {
            auto found = m_titleBarIcons.constFind(standardIcon);
            if (found == m_titleBarIcons.cend())
                found = m_titleBarIcons.insert(standardIcon, QProxyStyle::standardIcon(standardIcon, option, widget));
            return *found;
        }
        break;
    default: break;
    }
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

void TzkStyle::Install()
{
    // The application is checked first, since a style needs one; a TzkStyle already in place is
    // not wrapped again.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || qobject_cast<TzkStyle *>(QApplication::style()))
        return;
    // The base is a new style of the same name, not the current object: setStyle disposes of the
    // style it replaces, which would leave the proxy without its base.
    QApplication::setStyle(new TzkStyle(QStyleFactory::create(QApplication::style()->name())));
}
