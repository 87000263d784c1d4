#include "core/zkstyle.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

QImage picture(QWidget &w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// A scroll bar drawn from the remembered picture looks as the style draws
// it, and any change of its look (value, range, state) is drawn anew.
TEST(TzkStyle, ScrollBarsLookAsTheStyleDrawsThem)
{
    std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
    TzkStyle cached(QStyleFactory::create(QStringLiteral("Fusion")));
    QScrollBar reference(Qt::Vertical);
    QScrollBar bar(Qt::Vertical);
    reference.setStyle(plain.get());
    bar.setStyle(&cached);
    for (QScrollBar *b : {&reference, &bar})
        b->resize(16, 300);

    const std::function<void(QScrollBar &)> steps[] = {
        [](QScrollBar &b) { b.setRange(0, 1000); }, [](QScrollBar &) {},
        [](QScrollBar &b) { b.setValue(400); },     [](QScrollBar &b) { b.setPageStep(300); },
        [](QScrollBar &b) { b.setEnabled(false); }, [](QScrollBar &b) { b.setEnabled(true); },
        [](QScrollBar &b) { b.setRange(0, 0); },
    };
    int step = 0;
    for (const auto &change : steps) {
        change(reference);
        change(bar);
        EXPECT_EQ(picture(bar), picture(reference)) << "step " << step;
        ++step;
    }
}

// A tab widget's frame drawn from the cut picture looks as the style draws
// it: sizes, tab positions and states, also under a clip of several pieces,
// and a second frame of the same look (another window's) as well.
TEST(TzkStyle, TabWidgetFramesLookAsTheStyleDrawsThem)
{
    std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
    TzkStyle cached(QStyleFactory::create(QStringLiteral("Fusion")));
    struct Case
    {
        QSize size;
        QTabWidget::TabPosition position;
        bool enabled;
    };
    const Case cases[] = {
        {{400, 300}, QTabWidget::North, true}, {{400, 300}, QTabWidget::North, true},
        {{400, 300}, QTabWidget::South, true}, {{300, 500}, QTabWidget::West, false},
        {{200, 60}, QTabWidget::North, true},
    };
    int index = 0;
    for (const Case &c : cases) {
        QTabWidget reference;
        QTabWidget tabs;
        reference.setStyle(plain.get());
        tabs.setStyle(&cached);
        for (QTabWidget *t : {&reference, &tabs}) {
            t->addTab(new QLabel(QStringLiteral("一")), QStringLiteral("定義"));
            t->addTab(new QLabel(QStringLiteral("二")), QStringLiteral("ソース"));
            t->setTabPosition(c.position);
            t->setEnabled(c.enabled);
            t->resize(c.size);
            t->show(); // the frame is laid out when shown
        }
        EXPECT_EQ(picture(tabs), picture(reference)) << "case " << index;
        ++index;
    }

    // The frame itself under a clip of two pieces, on a background.
    QTabWidget owner;
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(&owner);
    frame.rect = QRect(5, 7, 320, 400);
    frame.shape = QTabBar::RoundedNorth;
    const QRegion clip = QRegion(0, 0, 200, 150) + QRegion(100, 250, 300, 170);
    const auto draw = [&](const QStyle &style) {
        QImage image(340, 420, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::darkCyan);
        QPainter painter(&image);
        painter.setClipRegion(clip);
        style.drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, &owner);
        return image;
    };
    EXPECT_EQ(draw(cached), draw(*plain));
    EXPECT_EQ(draw(cached), draw(*plain)) << "from the kept picture";
}

// The title bar's icons are read once and are the style's own.
TEST(TzkStyle, TitleBarIconsAreTheStylesAndReadOnce)
{
    std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
    TzkStyle cached(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const QStyle::StandardPixmap which :
         {QStyle::SP_TitleBarMenuButton, QStyle::SP_TitleBarMinButton, QStyle::SP_TitleBarMaxButton,
          QStyle::SP_TitleBarCloseButton, QStyle::SP_TitleBarNormalButton}) {
        const QIcon first = cached.standardIcon(which);
        EXPECT_EQ(first.pixmap(16).toImage(), plain->standardIcon(which).pixmap(16).toImage()) << which;
        EXPECT_EQ(cached.standardIcon(which).cacheKey(), first.cacheKey()) << which;
    }
    // Other icons are asked of the style each time.
    EXPECT_EQ(cached.standardIcon(QStyle::SP_DirIcon).pixmap(16).toImage(),
              plain->standardIcon(QStyle::SP_DirIcon).pixmap(16).toImage());
}

} // namespace
