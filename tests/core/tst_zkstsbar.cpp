// The status bar's held text: what other writers send meanwhile waits, and
// the last of it shows once the hold has passed on the bar's clock.

#include "core/zkstsbar.h"

#include <gtest/gtest.h>

namespace {

class StatusHoldTest : public testing::Test
{
protected:
    void SetUp() override
    {
        bar.AddPanel(200, Qt::AlignRight);
        bar.AddPanel(20, Qt::AlignHCenter);
        bar.AddPanel(50, Qt::AlignLeft);
        bar.SetClock([this] { return now; });
    }
    // Moves the clock on and lets the bar look, as its timer does.
    void pass(qint64 ms)
    {
        now += ms;
        bar.EndPassedHolds();
    }

    TzkStatusBar bar;
    qint64 now = 1000;
};

const QString kDropped = QStringLiteral("ESC キーで、このウィンドウの待っていた入力を取り消しました。");

// A run writes its status at every batch and a window its default message:
// the held text stays until its time, then the last of them shows; the
// other panels are written as ever.
TEST_F(StatusHoldTest, WritersWaitForTheHeldTextAndTheLastShowsAfterIt)
{
    bar.SetPanelText(2, QStringLiteral("実行中…"));
    bar.HoldPanelText(2, kDropped);
    EXPECT_EQ(bar.PanelText(2), kDropped);
    bar.SetPanelText(2, QStringLiteral("処理時間(HH:MM:SS.Ms)：00:00:00.120"));
    bar.SetPanelText(0, QStringLiteral("1 行 : 5 桁"));
    pass(2000);
    bar.SetPanelText(2, QStringLiteral("処理時間(HH:MM:SS.Ms)：00:00:02.300"));
    EXPECT_EQ(bar.PanelText(2), kDropped) << "readable after 2 s";
    EXPECT_EQ(bar.PanelText(0), QStringLiteral("1 行 : 5 桁"));
    pass(TzkStatusBar::kHoldMs - 2001);
    EXPECT_TRUE(bar.PanelHeld(2));
    EXPECT_EQ(bar.PanelText(2), kDropped);
    pass(1);
    EXPECT_FALSE(bar.PanelHeld(2));
    EXPECT_EQ(bar.PanelText(2), QStringLiteral("処理時間(HH:MM:SS.Ms)：00:00:02.300"));
    bar.SetPanelText(2, QStringLiteral("12個のオブジェクトがあります。"));
    EXPECT_EQ(bar.PanelText(2), QStringLiteral("12個のオブジェクトがあります。"));
}

// Nothing written during the hold: the held text stays after it, as any
// text does. A writer that comes after the hold's time shows at once, even
// when the timer has not fired (a loop kept it from the event loop).
TEST_F(StatusHoldTest, AfterItsTimeTheHeldTextStaysUntilTheNextWriter)
{
    bar.HoldPanelText(2, kDropped);
    pass(TzkStatusBar::kHoldMs);
    EXPECT_EQ(bar.PanelText(2), kDropped);
    bar.HoldPanelText(2, kDropped);
    now += TzkStatusBar::kHoldMs;
    bar.SetPanelText(2, QStringLiteral(" [ESC]キーを押すと処理を中断します。"));
    EXPECT_EQ(bar.PanelText(2), QStringLiteral(" [ESC]キーを押すと処理を中断します。"));
}

// The next drop replaces the held text at once and is held its own full
// time; what was written before it still shows after it.
TEST_F(StatusHoldTest, TheNextHeldTextReplacesItAndIsHeldItsOwnTime)
{
    const QString second = QStringLiteral("メッセージが表示されたため、それより前の入力を取り消しました。");
    bar.HoldPanelText(2, kDropped);
    bar.SetPanelText(2, QStringLiteral("1 / 3 [ESC]キーを押すと処理を中断します。"));
    pass(4000);
    bar.HoldPanelText(2, second);
    EXPECT_EQ(bar.PanelText(2), second);
    pass(TzkStatusBar::kHoldMs - 1);
    EXPECT_EQ(bar.PanelText(2), second);
    pass(1);
    EXPECT_EQ(bar.PanelText(2), QStringLiteral("1 / 3 [ESC]キーを押すと処理を中断します。"));
}

} // namespace
