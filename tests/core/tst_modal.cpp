// The helpers that answer modal windows for the tests: each showing of a
// window is answered once, by one helper, and what a helper posts to a box
// lands only while that box still shows.
#include "core/zksub_dialogs.h"
#include "modal.h"
#include "platform/input/inputgate.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

const QString kQuestion = QStringLiteral("処理を中断しますか？");

// A question met while a helper that answers every message waits beside it:
// the answer registered for the question takes it alone (the other helper
// would click an OK the question does not have), and the next message goes
// to the other helper.
TEST(ModalAnswers, AWaitingAnswerTakesItsBoxAloneAndTheOtherHelpersTheRest)
{
    QStringList seenByOther;
    AnswerModals other([&](QWidget *box) {
        seenByOther << ModalText(box);
        Click(box, QStringLiteral("OK"));
        return true;
    });
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        int answers = 0;
        WhenModal([&answers](QWidget *box) {
            ++answers;
            QTest::keyClick(box, Qt::Key_Y);
        });
        EXPECT_EQ(ShowAppMessage(kQuestion, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), IDYES);
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(seenByOther, QStringList());
    }
    EXPECT_EQ(ShowAppMessage(QStringLiteral("完了しました。"), MB_OK), IDOK);
    EXPECT_EQ(seenByOther, QStringList{QStringLiteral("完了しました。")});
}

// Asked for a button the box does not have, the helper fails the test with
// the box's text and closes the box; it never clicks nothing.
TEST(ModalAnswers, ABoxWithoutTheAskedButtonFailsTheTestWithItsText)
{
    int result = -1;
    EXPECT_NONFATAL_FAILURE(
        {
            WhenModal([](QWidget *box) { Click(box, QStringLiteral("OK")); });
            result = ShowAppMessage(kQuestion, MB_YESNO | MB_ICONQUESTION);
        },
        "処理を中断しますか？");
    EXPECT_EQ(result, IDCANCEL) << "closed";
    EXPECT_NONFATAL_FAILURE(
        {
            WhenModal([](QWidget *box) {
                Click(box->findChild<QPushButton *>(QStringLiteral("OK")));
                box->close();
            });
            result = ShowAppMessage(kQuestion, MB_YESNO | MB_ICONQUESTION);
        },
        "処理を中断しますか？");
    EXPECT_EQ(result, IDCANCEL);
    QTest::qWait(20); // nothing posted is left to run
}

// A click posted to a box that closes before the click runs lands nowhere:
// not on the same dialog shown again, nor on another.
TEST(ModalAnswers, APostedClickDiesWithTheShowingOfItsBox)
{
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
    layout->addWidget(ok);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    WhenModal([ok](QWidget *box) {
        Click(ok);
        static_cast<QDialog *>(box)->reject();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    // Shown again: only its own answer, a while later, closes it.
    bool clicked = false;
    QObject::connect(ok, &QPushButton::clicked, [&clicked] { clicked = true; });
    WhenModal([](QWidget *box) {
        QTest::qWait(50);
        static_cast<QDialog *>(box)->reject();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_FALSE(clicked);
}

// An answer that opens another modal window from inside its own: the next
// answer takes the inner one.
TEST(ModalAnswers, AnAnswerThatOpensAnotherBoxLetsTheNextAnswerTakeIt)
{
    QStringList order;
    WhenModal([&order](QWidget *box) {
        order << ModalText(box);
        WhenModal([&order](QWidget *inner) {
            order << ModalText(inner);
            QTest::keyClick(inner, Qt::Key_Return);
        });
        ShowAppMessage(QStringLiteral("内側"), MB_OK);
        QTest::keyClick(box, Qt::Key_Y);
    });
    EXPECT_EQ(ShowAppMessage(QStringLiteral("外側"), MB_YESNO), IDYES);
    EXPECT_EQ(order, (QStringList{QStringLiteral("外側"), QStringLiteral("内側")}));
}

// A handler of the box's loop pumps events behind an input gate, as the
// connection window's list does when its tree's change fires behind a box
// (its ESC poll): the gate drops the window system's close, which a click
// on the box's button sends. An answer given from inside that pump left the
// box open with its answer spent, and the test hung; it is given once the
// box's own loop is about to wait again, so the click closes the box.
TEST(ModalAnswers, AnAnswerWaitsOutAPumpInsideTheBoxsLoop)
{
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        QStringList order;
        QTimer behind;
        behind.setInterval(1);
        QObject::connect(&behind, &QTimer::timeout, [&order] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box || !order.isEmpty())
                return;
            order << QStringLiteral("pump");
            // Asked for once the pump runs, the answer meets it however
            // loaded the machine; asked for before, it could come first.
            WhenModal([&order](QWidget *shown) {
                order << QStringLiteral("answer");
                shown->findChild<QPushButton *>(QStringLiteral("OK"))->click();
            });
            InputGate gate(box);
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 100)
                gate.pump();
            order << QStringLiteral("pump ended");
        });
        behind.start();
        EXPECT_EQ(ShowAppMessage(QStringLiteral("完了しました。"), MB_OK), IDOK);
        EXPECT_EQ(order, (QStringList{"pump", "pump ended", "answer"}));
    }
}

// A box nobody answers fails its test within seconds, named, and is closed
// so that the tests after it run; one its answer did not close, the same.
TEST(ModalAnswers, ABoxNobodyAnswersFailsTheTestAndIsClosed)
{
    int result = -1;
    QElapsedTimer clock;
    clock.start();
    EXPECT_NONFATAL_FAILURE(result = ShowAppMessage(kQuestion, MB_YESNO | MB_ICONQUESTION),
                            "\"処理を中断しますか？\" was shown and nothing answered it");
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_NONFATAL_FAILURE(
        {
            WhenModal([](QWidget *) {});
            result = ShowAppMessage(kQuestion, MB_YESNO | MB_ICONQUESTION);
        },
        "\"処理を中断しますか？\" was still open 2 s after its answer");
    EXPECT_EQ(result, IDCANCEL);
}

// An answer no box took fails the test at its end, named with the place
// that registered it and the box it was for; it answers nothing after.
TEST(ModalAnswers, AnAnswerLeftWaitingFailsNamingItsPlace)
{
    const int line = __LINE__ + 1;
    WhenModal([](QWidget *) {}, nullptr, QStringLiteral("the question of the stop"));
    EXPECT_NONFATAL_FAILURE(FailPendingModalActs(), "the question of the stop");
    WhenModal([](QWidget *) {});
    EXPECT_NONFATAL_FAILURE(FailPendingModalActs(), "core/tst_modal.cpp:" + std::to_string(line + 2));
    int answered = 0;
    AnswerModals any([&answered](QWidget *box) {
        ++answered;
        Click(box, QStringLiteral("OK"));
        return true;
    });
    EXPECT_EQ(ShowAppMessage(QStringLiteral("完了しました。"), MB_OK), IDOK);
    EXPECT_EQ(answered, 1) << "no answer was left over to take it";
}

} // namespace
