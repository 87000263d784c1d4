#include "core/zkstyle.h"

#include <QImage>
#include <QScrollBar>
#include <QStyleFactory>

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

} // namespace
