// The helpers that answer modal windows for the tests: each showing of a
// window is answered once, by one helper, and what a helper posts to a box
// lands only while that box still shows.
#include "core/zksub_dialogs.h"
#include "modal.h"

#include <QDialog>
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

} // namespace
