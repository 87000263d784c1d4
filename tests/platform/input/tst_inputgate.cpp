#include "platform/input/inputgate.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class InputGateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        edit = new QLineEdit(&window);
        button = new QPushButton(QStringLiteral("実行"), &window);
        layout->addWidget(edit);
        layout->addWidget(button);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
    }

    void postKey(QWidget *to, int key, const QString &text = QString())
    {
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
    }

    QWidget window;
    QLineEdit *edit = nullptr;
    QPushButton *button = nullptr;
};

// Clicks that wait while a loop runs reach nobody; keys reach their widget
// after it, as the user typed them ahead; ESC among them is seen, and stops
// the loop: the keys typed during its command go with it, told.
TEST_F(InputGateTest, SeesEscapeKeepsKeysAndDropsClicks)
{
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "ESC stops the loop" : "the loop goes on");
        edit->clear();
        QSignalSpy clicked(button, &QPushButton::clicked);
        QSignalSpy told(TInputQueue::instance(), &TInputQueue::dropped);
        QTest::mouseClick(button, Qt::LeftButton); // delivered at once, not gated: the command
        clicked.clear();
        postKey(edit, Qt::Key_A, QStringLiteral("a"));
        QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                                                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5),
                                                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        EXPECT_FALSE(PollEscapeKey());
        EXPECT_EQ(edit->text(), QString());
        EXPECT_EQ(clicked.count(), 0);
        if (escape) {
            postKey(edit, Qt::Key_Escape);
            EXPECT_TRUE(PollEscapeKey());
            // Seen once: the next look finds nothing new.
            EXPECT_FALSE(PollEscapeKey());
        }
        // The loop has ended: the event loop delivers what was typed.
        EXPECT_TRUE(QTest::qWaitFor([] { return TInputQueue::IsEmpty(); }, 5000))
            << "the typed key was never delivered";
        EXPECT_EQ(edit->text(), escape ? QString() : QStringLiteral("a"));
        EXPECT_EQ(clicked.count(), 0);
        EXPECT_EQ(told.count(), escape ? 1 : 0);
    }
}

TEST_F(InputGateTest, EscapeForAnotherWindowDoesNotCount)
{
    QWidget other;
    InputGate gate(&window);
    postKey(&other, Qt::Key_Escape);
    gate.pump();
    EXPECT_FALSE(gate.escapePressed());
    postKey(button, Qt::Key_Escape);
    gate.pump();
    EXPECT_TRUE(gate.escapePressed());
}

TEST(InputGate, NoActiveWindowMeansNoEscape)
{
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    EXPECT_FALSE(PollEscapeKey());
}

// A loop that starts as its dialog closes: no window is active until the
// window system gives the activation back, and the keys go to the window
// below. Its ESC counts for the loop's window; another window's does not,
// nor the repeats of the key that closed the dialog.
TEST_F(InputGateTest, AfterADialogClosedTheLoopsWindowsEscapeCounts)
{
    QWidget other;
    other.show();
    QDialog dialog(&window);
    QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    QWidget *active = QApplication::activeWindow();
    ASSERT_TRUE(!active || !active->isVisible()) << "the case needs no window active";

    // Delivered in the loop's look, as the window system delivers it.
    auto pressIn = [](QWidget *w) {
        QTimer::singleShot(0, w, [w] { QTest::keyClick(w->windowHandle(), Qt::Key_Escape); });
    };
    pressIn(&other);
    EXPECT_FALSE(PollEscapeKey(&window));
    QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true));
    EXPECT_FALSE(PollEscapeKey(&window)) << "a held key repeating";

    EXPECT_FALSE(PollEscapeKey()) << "without the loop's window nothing counts";
    pressIn(&window);
    EXPECT_TRUE(PollEscapeKey(&window));
}

} // namespace
