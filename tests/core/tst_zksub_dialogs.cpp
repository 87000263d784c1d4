/*
 * Drives modal dialogs from inside their own event loops and compares what they show and return
 * with tables of expected results. A dialog call blocks until it closes, so a test first arms a
 * callback with WhenModal or ModalScript and then makes the call; the callback reads the open
 * window, acts on it and ends it. What it sees goes into locals captured by reference, which are
 * checked once the call has returned. The application title, the exception handler and zkOption
 * are shared by the whole process, so tests that depend on them set them first. The remaining
 * tests call placement, formatting, measuring and filter functions directly.
 */
#include "core/zkapp.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "modal.h"
#include "namebox.h"
#include "platform/rtl/exceptions.h"

#include "core/zkstdctl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

// Collects object names rather than captions, because a caption can be replaced by the caller
// while the object name stays with the button's role. The order is that of the child lists, which
// the button tables compare exactly.
QStringList buttonNames(QWidget *dialog)
{
    QStringList names;
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        names << b->objectName();
    return names;
}

// Returns void because ASSERT_NE needs a function without a result. A missing button ends only
// this function, not the calling lambda or the test, so the caller's later checks still run.
void click(QWidget *dialog, const QString &button)
{
    QPushButton *b = dialog->findChild<QPushButton *>(button);
    ASSERT_NE(b, nullptr) << button.toStdString();
    b->click();
}

// Selects the function under test, so that one table can hold rows for both kinds of box and
// show() can send each to the right call.
enum class Box { App, Check };

// The checks and captions reach only the check dialog; for Box::App they are ignored. The call
// blocks until the box closes, so the callback that answers it must be armed beforehand.
int show(Box box, int flags, const TzkCheckList &checks = {}, const QStringList *captions = nullptr)
{
    return box == Box::App ? ShowAppMessage(QStringLiteral("本文"), flags)
                           : ShowCheckMessage(QStringLiteral("本文"), flags, checks, captions);
}

struct ButtonCase
{
    Box box;
    int flags;
    QStringList order; // buttons as made and shown
    const char *byDefault;
};

// The message box orders its buttons as the desktop does; the check dialog
// makes them in its fixed order (Cancel before Retry), and the default
// button counts in each one's own order.
TEST(MessageBoxes, ButtonsAndDefaultButton)
{
    // A default number beyond the last button falls back to one that exists: MB_OK with
    // MB_DEFBUTTON2 still expects OK. The retry rows show the two orders: MB_DEFBUTTON2 is Cancel
    // in the message box, made as Retry, Cancel, but Retry in the check dialog, made as Cancel,
    // Retry.
    const ButtonCase cases[] = {
        {Box::App, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, {"Yes", "No"}, "No"},
        {Box::App, MB_OKCANCEL | MB_ICONINFORMATION | MB_DEFBUTTON2, {"OK", "Cancel"}, "Cancel"},
        {Box::App, MB_RETRYCANCEL | MB_DEFBUTTON2, {"Retry", "Cancel"}, "Cancel"},
        {Box::App, MB_YESNOCANCEL | MB_ICONQUESTION, {"Yes", "No", "Cancel"}, "Yes"},
        {Box::App, MB_ICONWARNING, {"OK"}, "OK"},
        {Box::Check, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, {"Yes", "No"}, "No"},
        {Box::Check, MB_RETRYCANCEL | MB_DEFBUTTON2, {"Cancel", "Retry"}, "Retry"},
        {Box::Check, MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {"Abort", "Retry", "Ignore"}, "Ignore"},
        {Box::Check, MB_YESNOCANCEL | MB_DEFBUTTON3, {"Yes", "No", "Cancel"}, "Cancel"},
        {Box::Check, MB_OK | MB_DEFBUTTON2, {"OK"}, "OK"},
    };
    for (const ButtonCase &c : cases) {
        SCOPED_TRACE(std::to_string(int(c.box)) + " flags " + std::to_string(c.flags));
        QStringList shown;
        QString def;
        QString focused;
        QString title;
        // Runs while show() below is blocked, so the four locals are filled before they are
        // compared. Everything must be read before the click, which closes the box.
        WhenModal([&](QWidget *w) {
            shown = buttonNames(w);
            for (QPushButton *b : w->findChildren<QPushButton *>()) {
                if (b->isDefault())
                    def = b->objectName();
            }
            // focusWidget() is null when nothing in the window has taken the focus; the empty name
            // then fails the comparison instead of crashing the callback.
            focused = w->focusWidget() ? w->focusWidget()->objectName() : QString();
            title = w->windowTitle();
            click(w, QString::fromLatin1(c.byDefault));
        });
        const int result = show(c.box, c.flags);
        EXPECT_EQ(shown, c.order);
        EXPECT_EQ(def, QString::fromLatin1(c.byDefault));
        EXPECT_EQ(focused, QString::fromLatin1(c.byDefault));
        EXPECT_EQ(title, TzkApplication::Title());
        // Translates the object name of the clicked button into the code the call must return.
        // value() gives 0 for a name that is not in the map.
        const QMap<QString, int> ids = {{"OK", IDOK},       {"Cancel", IDCANCEL}, {"Abort", IDABORT},
                                        {"Retry", IDRETRY}, {"Ignore", IDIGNORE}, {"Yes", IDYES},
                                        {"No", IDNO}};
        EXPECT_EQ(result, ids.value(QString::fromLatin1(c.byDefault)));
    }
}

// Every dialog and message box, whoever builds it, opens no narrower than
// its caption in a title bar: the caption in the title font, bold, and the
// title bar's icon and buttons beside it.
TEST(MessageBoxes, AsWideAsTheirCaption)
{
    const QString longCaption = QStringLiteral("トレースファイル格納フォルダの選択");
    // The boxes are built in different ways, so each row wraps its own blocking call in a
    // function; the loop can then measure them all with the same callback.
    const struct
    {
        const char *what;
        std::function<void()> show;
    } cases[] = {
        {"message box", [] { show(Box::App, MB_OK); }},
        {"check message", [] { show(Box::Check, MB_OK); }},
        {"input dialog",
         [&] {
             QString value, owner;
             InputQueryDialog(longCaption, QStringLiteral("パス:"), value, {}, {}, owner, false);
         }},
        {"copy dialog",
         [&] {
             QString source, target;
             ShowCopyDatabaseDialog(longCaption + longCaption, QStringLiteral("コピー"), source, target);
         }},
        {"Qt message box",
         [&] {
             QMessageBox box(QMessageBox::NoIcon, longCaption + longCaption, QStringLiteral("本文"), QMessageBox::Ok);
             box.exec();
         }},
        {"small dialog with a fixed size",
         [&] {
             QDialog dialog;
             dialog.setWindowTitle(longCaption);
             auto *layout = new QVBoxLayout(&dialog);
             // SetFixedSize holds the dialog at its layout's size hint, here that of a
             // two-character label, so a plain resize could not make room for the caption. The row
             // shows that such a dialog is widened as well.
             layout->setSizeConstraint(QLayout::SetFixedSize);
             layout->addWidget(new QLabel(QStringLiteral("本文"), &dialog));
             dialog.exec();
         }},
        {"small dialog",
         [&] {
             QDialog dialog;
             dialog.setWindowTitle(longCaption);
             // This dialog has no layout, and its 80 by 40 pixels are far narrower than the
             // caption, so the width measured later must come from the widening and not from its
             // contents.
             dialog.resize(80, 40);
             dialog.exec();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int width = 0;
        int caption = 0;
        WhenModal([&](QWidget *w) {
            // The font registered for MDI title bars stands for the title font. Bold is set
            // explicitly because bold glyphs are usually wider, and the width is taken from the
            // title the window really has.
            QFont bold = QApplication::font("QMdiSubWindowTitleBar");
            bold.setBold(true);
            caption = QFontMetrics(bold).horizontalAdvance(w->windowTitle());
            width = w->width();
            // The cast needs every window opened by the table to be a QDialog, which holds for
            // QMessageBox too. reject() ends the blocking call whatever buttons the dialog has.
            static_cast<QDialog *>(w)->reject();
        });
        c.show();
        // An empty title, or a callback that never ran, would leave the caption at 0 and reduce
        // the next check to a width of 90 pixels. The assertion stops the test before that.
        ASSERT_GT(caption, 0);
        // Beside the caption: the title bar's icon and its buttons.
        EXPECT_GE(width, caption + 90);
    }
}

// A message box shows its whole text and its buttons however its show and
// layout events come: many boxes, short and long captions and texts,
// questions and notices, under a loaded event loop that lays them out again
// and again; half of them with their text grown as they show (as on a
// screen of another resolution), laid out once more only after the show.
TEST(MessageBoxes, ShowTheirWholeTextAndButtonsWhateverTheEventOrder)
{
    // Kept so that it can be put back at the end: the loop below changes the title of the whole
    // application for each case.
    const QString title = TzkApplication::Title();
    // 108 characters without a single space (12, then 8 repeated 12 times), so the text can only
    // fit by being broken between characters.
    const QString longLine = QString(12, QChar(u'長')) + QStringLiteral("い説明の文です。").repeated(12);
    // The program's message box, its check dialog, and a dialog of fixed
    // size narrower than its caption built elsewhere (widened as it shows).
    enum Kind { App, Check, Plain };
    struct Case
    {
        const char *what;
        QString caption;
        QString text;
        int flags;
        Kind kind;
    };
    // The caption column reaches the program's own boxes through the application title, as their
    // calls take no caption; the Plain dialog sets it on itself.
    const QList<Case> cases = {
        {"short notice", title, QStringLiteral("BCPを完了しました。"), MB_OK | MB_ICONINFORMATION, App},
        {"question", title, QStringLiteral("処理を中断しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, App},
        {"question, long caption", title + QStringLiteral(" - ") + QString(40, QChar(u'題')),
         QStringLiteral("権限を付与しますか？"), MB_YESNO | MB_ICONQUESTION, App},
        {"long wrapped text", title, longLine, MB_OK | MB_ICONERROR, App},
        {"many lines", QStringLiteral("短"), QStringLiteral("一行目\r\n二行目\r\n三行目\r\n\r\n五行目"),
         MB_YESNOCANCEL | MB_ICONWARNING, App},
        {"no icon", title, QStringLiteral("ジョブが停止しました。"), MB_OK, App},
        {"check message", title, QStringLiteral("実行しますか？"), MB_YESNO | MB_ICONQUESTION, Check},
        {"check message, long text", title, longLine, MB_OKCANCEL, Check},
        {"other fixed dialog", title + QStringLiteral(" - ") + QString(20, QChar(u'題')),
         QStringLiteral("完了しました。"), MB_OK, Plain},
    };
    // The loaded event loop: layout requests to whatever box is up.
    QTimer load;
    // A timer with interval 0 fires on every turn of the event loop, the nested loop of an open
    // box included, so layout requests keep arriving for as long as the box is up.
    load.setInterval(0);
    // The modal widget is looked up at each tick, since a new box opens for each case and none may
    // be up in between. postEvent takes ownership of the event, which is why it is allocated and
    // never deleted here.
    QObject::connect(&load, &QTimer::timeout, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            QCoreApplication::postEvent(w, new QEvent(QEvent::LayoutRequest));
    });
    load.start();
    // Before a box's own show handling, its text grows: the layout pass that
    // fits the box to it comes after the show.
    struct Grow : QObject
    {
        // Switched by the outer loop, so that one installed filter serves both passes: untouched
        // text first, grown text second.
        bool on = false;
        // Installed on the application object, the filter sees an event before its receiver does;
        // that is what lets the fonts change ahead of the dialog's show handling.
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // Events also go to objects that are not widgets, and w is then null. The condition
            // below stays valid because the cast of a null pointer to QDialog fails before
            // isWindow() is called.
            auto *w = qobject_cast<QWidget *>(watched);
            if (on && event->type() == QEvent::Show && qobject_cast<QDialog *>(w) && w->isWindow())
                for (QWidget *part : w->findChildren<QWidget *>()) {
                    // A font given in points reports a pixelSize() of -1, so the real size is
                    // asked of QFontInfo. The integer arithmetic rounds down: 13 pixels become 39
                    // / 2 = 19.
                    QFont f = part->font();
                    f.setPixelSize(QFontInfo(f).pixelSize() * 3 / 2);
                    part->setFont(f);
                }
            // The event is only observed, never consumed; returning true would keep the dialog
            // from handling its own show.
            return false;
        }
    } grow;
    qApp->installEventFilter(&grow);
    for (const bool grown : {false, true}) {
        grow.on = grown;
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (grown ? ", grown as it shows" : ""));
            TzkApplication::SetTitle(c.caption);
            QSize size, least;
            QStringList outside;
            WhenModal([&](QWidget *w) {
                // Some turns of the loaded loop first.
                for (int i = 0; i < 20; ++i)
                    QCoreApplication::processEvents();
                size = w->size();
                // The least size is read after the turns of the loop and while the dialog is still
                // open, so it reflects the fonts in use by then, grown ones included.
                least = w->layout()->totalMinimumSize();
                QList<QWidget *> parts{w->findChild<QLabel *>(QStringLiteral("Message"))};
                for (QPushButton *b : w->findChildren<QPushButton *>())
                    parts << b;
                for (QCheckBox *b : w->findChildren<QCheckBox *>())
                    parts << b;
                // A part fails when it is hidden, sticks out of the dialog or is squeezed below
                // its least height. The button of the Plain dialog has no object name, but even an
                // empty string makes the list non-empty and so fails the check.
                for (QWidget *part : parts) {
                    // The part may sit inside nested containers, so its corner is mapped to the
                    // dialog's coordinates before it is compared with the dialog's rectangle.
                    const QRect r(part->mapTo(w, QPoint()), part->size());
                    if (!part->isVisible() || !w->rect().contains(r) || r.height() < part->minimumSizeHint().height())
                        outside << part->objectName();
                }
                qobject_cast<QDialog *>(w)->reject();
            });
            bool flag = true;
            if (c.kind == Check) {
                ShowCheckMessage(c.text, c.flags, {{QStringLiteral("次回から表示しない"), &flag}});
            } else if (c.kind == App) {
                ShowAppMessage(c.text, c.flags);
            } else {
                QDialog dialog;
                dialog.setWindowTitle(c.caption);
                auto *layout = new QVBoxLayout(&dialog);
                layout->setSizeConstraint(QLayout::SetFixedSize);
                auto *message = new QLabel(c.text, &dialog);
                // The callback finds the text of all three kinds of box under this name, so the
                // hand-made dialog has to use it as well.
                message->setObjectName(QStringLiteral("Message"));
                layout->addWidget(message);
                layout->addWidget(new QPushButton(QStringLiteral("OK"), &dialog));
                dialog.exec();
            }
            EXPECT_GE(size.width(), least.width());
            EXPECT_GE(size.height(), least.height()) << size.height() << " of " << least.height();
            EXPECT_TRUE(outside.isEmpty()) << outside.join(QLatin1Char(' ')).toStdString();
        }
    }
    // The checks in the loop are EXPECT, which lets the test go on after a failure, so this
    // clean-up is still reached. Filter and title both act on the whole application and would
    // otherwise affect later tests.
    qApp->removeEventFilter(&grow);
    TzkApplication::SetTitle(title);
}

// A summary of many long server texts, and one server error of about 8,300
// characters: the whole box, its title bar included, lies within the
// screen's free area, centred by its final size, and its text scrolls.
TEST(MessageBoxes, ATextTallerThanTheScreenScrollsAndTheBoxStaysOnIt)
{
    QString summary = QStringLiteral("一部のジョブは無効になりませんでした。\r\n\r\n無効にできなかったジョブ：");
    // Each job adds seven line breaks, one before its name and one after each of its six messages,
    // so the ten jobs add seventy before any wrapping.
    for (int i = 1; i <= 10; ++i) {
        summary += QStringLiteral("\r\n　ジョブ%1：").arg(i);
        for (int line = 0; line < 6; ++line)
            summary += QStringLiteral("Msg 14525, Level 16: Only members of sysadmin are allowed to update or delete "
                                      "jobs owned by a different login.\r\n");
    }
    // This text has no line break at all, so its height comes only from wrapping. The loop stops
    // at the first length of 8300 or more, always after a whole sentence.
    QString error = QStringLiteral("受注の検査に失敗しました: ");
    for (int n = 1; error.size() < 8300; ++n)
        error += QStringLiteral("受注 %1 の明細 2: 数量が引当可能在庫を超えています。 ").arg(5000 + n);
    for (const QString &text : {summary, error}) {
        for (const bool withCheck : {false, true}) {
            SCOPED_TRACE((text == error ? "one long error, " : "summary, ")
                         + std::string(withCheck ? "check message" : "message box"));
            // The button rectangle stays null if OK is missing or hidden, and QRect::contains() is
            // false for a null rectangle, so the later check on the button fails in that case too.
            QRect available, box, button;
            int scrollRange = 0;
            WhenModal([&](QWidget *w) {
                // Lets layout and placement work that is queued behind the show finish, so that
                // the geometry read next is the final one.
                for (int i = 0; i < 20; ++i)
                    QCoreApplication::processEvents();
                available = w->screen()->availableGeometry();
                // frameGeometry() includes the title bar and borders where the window system adds
                // them; size() would leave them out and could miss a title bar that lies off the
                // screen.
                box = w->frameGeometry();
                QPushButton *ok = w->findChild<QPushButton *>(QStringLiteral("OK"));
                if (ok && ok->isVisible())
                    button = QRect(ok->mapToGlobal(QPoint()), ok->size());
                // Without a MessageArea the range stays 0 and fails the check for scrolling. A
                // maximum above 0 means that the text is taller than the visible part of the area.
                if (auto *area = w->findChild<QScrollArea *>(QStringLiteral("MessageArea")))
                    scrollRange = area->verticalScrollBar()->maximum();
                qobject_cast<QDialog *>(w)->reject();
            });
            bool flag = false;
            if (withCheck)
                ShowCheckMessage(text, MB_OK | MB_ICONWARNING, {{QStringLiteral("処理を続行する"), &flag}});
            else
                ShowAppMessage(text, MB_OK | MB_ICONWARNING);
            EXPECT_TRUE(available.contains(box))
                << "box " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height() << " on "
                << available.width() << "x" << available.height();
            // Centred with the frame the window system adds (none offscreen,
            // where the program's estimate of it shows as a few pixels).
            EXPECT_LE(qAbs(box.center().x() - available.center().x()), 10);
            EXPECT_TRUE(available.contains(button)) << "the OK button is on the screen";
            EXPECT_GT(scrollRange, 0) << "the text scrolls";
        }
    }
}

// The position a dialog is given is its client area's, below its title bar:
// a window system that takes it as the client's keeps the whole frame on
// the free area, the title bar of a box taller than the area included.
TEST(Dialogs, TheClientPositionLeavesTheFrameOnTheArea)
{
    const QMargins openbox(1, 20, 1, 1);
    // The expected points follow from centring the client together with its frame and then
    // stepping in by the left and top margins. For the first row the whole is 526 by 987, so x is
    // (1600 - 526) / 2 + 1 = 538 and y is 13 / 2, rounded down to 6, plus 20 = 26.
    const struct
    {
        const char *name;
        QRect area;
        QSize client;
        QMargins frame;
        QPoint expected;
    } cases[] = {
        {"a long error, its frame just fits", {0, 0, 1600, 1000}, {524, 966}, openbox, {538, 26}},
        {"taller than the area", {0, 0, 1600, 1000}, {524, 1200}, openbox, {538, 20}},
        {"a panel above the area", {0, 30, 1600, 970}, {524, 966}, openbox, {538, 50}},
        {"wider than the area, on a second screen", {1600, 0, 800, 600}, {900, 100}, openbox, {1601, 259}},
        {"a small box", {0, 0, 1600, 1000}, {300, 120}, QMargins(4, 30, 4, 4), {650, 453}},
        {"no frame", {0, 0, 1600, 1000}, {300, 120}, QMargins(), {650, 440}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Where the framed window is larger than the area, the frame starts at the area's edge
        // instead of at a negative offset. With a client height of 1200 the frame's top is 0 and
        // the client's is 20; with a panel of 30 above, they are 30 and 50.
        const QPoint client = CentredClientPosition(c.area, c.client, c.frame);
        EXPECT_EQ(client, c.expected);
        // These two bounds hold for every row, the oversized ones included. Only top and left are
        // checked, since a window larger than the area must run past its bottom or right edge.
        EXPECT_GE(client.y() - c.frame.top(), c.area.top());
        EXPECT_GE(client.x() - c.frame.left(), c.area.left());
    }
}

// The input dialogs placed on the screen by the same step lie on it too.
TEST(Dialogs, TheInputDialogsOpenWithinTheScreen)
{
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy database" : "input query");
        QRect available, box;
        WhenModal([&](QWidget *w) {
            QCoreApplication::processEvents();
            available = w->screen()->availableGeometry();
            box = w->frameGeometry();
            qobject_cast<QDialog *>(w)->reject();
        });
        // Scratch arguments only: the dialogs are rejected, so neither the strings nor the results
        // are looked at afterwards.
        QString a = QStringLiteral("a"), b = QStringLiteral("b"), owner;
        if (copy)
            ShowCopyDatabaseDialog(QStringLiteral("コピー"), QStringLiteral("データベース"), a, b);
        else
            InputQueryDialog(QStringLiteral("行ジャンプ"), QStringLiteral("指定行"), a, {}, {}, owner, true);
        EXPECT_TRUE(available.contains(box));
        EXPECT_LE(qAbs(box.center().x() - available.center().x()), 10);
        EXPECT_LE(qAbs(box.center().y() - available.center().y()), 30);
    }
}

// Closing by the window gives Cancel's code even where there is no Cancel.
TEST(MessageBoxes, ClosingTheWindowGivesCancel)
{
    for (Box box : {Box::App, Box::Check}) {
        for (bool escape : {false, true}) {
            SCOPED_TRACE(escape ? "Esc" : "close");
            WhenModal([escape](QWidget *w) {
                // The two ways reach the dialog by different paths, Esc as a key press sent to the
                // dialog itself and close() as a close event. Both must end in the same code.
                if (escape)
                    QTest::keyClick(w, Qt::Key_Escape);
                else
                    w->close();
            });
            EXPECT_EQ(show(box, MB_YESNO | MB_ICONWARNING), IDCANCEL);
        }
    }
}

// A button's underlined letter answers without Alt; other letters do nothing.
TEST(MessageBoxes, UnderlinedLettersAnswerWithoutAlt)
{
    struct KeyCase
    {
        Box box;
        int flags;
        Qt::Key key;
        int result;
    };
    const KeyCase cases[] = {
        {Box::App, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, Qt::Key_Y, IDYES},
        {Box::App, MB_YESNO | MB_ICONQUESTION, Qt::Key_N, IDNO},
        {Box::App, MB_RETRYCANCEL, Qt::Key_R, IDRETRY},
        {Box::Check, MB_ABORTRETRYIGNORE, Qt::Key_I, IDIGNORE},
        {Box::Check, MB_YESNOCANCEL, Qt::Key_X, IDCANCEL},
    };
    for (const KeyCase &c : cases) {
        // QTest::toString hands over a new[] buffer.
        const std::unique_ptr<char[]> keyName(QTest::toString(c.key));
        SCOPED_TRACE(keyName.get());
        WhenModal([&c](QWidget *w) {
            // The key goes to the widget that has the focus, as a real key press would, and
            // carries no modifier. If it leaves the box open, Esc ends it, so the Key_Y row fails
            // with IDCANCEL instead of IDYES rather than blocking the test.
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, c.key);
            // A letter that belongs to no button leaves the box open.
            if (w->isVisible())
                QTest::keyClick(w, Qt::Key_Escape);
        });
        EXPECT_EQ(show(c.box, c.flags), c.result);
    }
}

// Enter presses the button that has the focus, as on the desktop; without a
// focused button the default one.
TEST(MessageBoxes, EnterPressesTheFocusedButton)
{
    struct EnterCase
    {
        Box box;
        int flags;
        int tabs; // Tab presses before Enter
        int result;
    };
    // With Yes and No and the default on No, Enter at once gives No, while one Tab wraps round to
    // Yes. With the default on Yes, one Tab reaches No, and in the three-button check dialog two
    // Tabs go from Yes past No to Cancel.
    const EnterCase cases[] = {
        {Box::App, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, 0, IDNO},
        {Box::App, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, 1, IDYES},
        {Box::App, MB_YESNO | MB_ICONQUESTION, 1, IDNO},
        {Box::Check, MB_YESNOCANCEL, 2, IDCANCEL},
    };
    for (const EnterCase &c : cases) {
        SCOPED_TRACE(c.tabs);
        WhenModal([&c](QWidget *w) {
            // The focused widget is asked for again before each key, because every Tab moves the
            // focus and the next key must go to its new holder.
            for (int i = 0; i < c.tabs; ++i)
                QTest::keyClick(w->focusWidget(), Qt::Key_Tab);
            QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        });
        EXPECT_EQ(show(c.box, c.flags), c.result);
    }
}

// The two boxes differ when no icon flag is given: the message box then has no Image label at all,
// while the check dialog falls back to the information icon.
TEST(MessageBoxes, IconsFollowTheFlags)
{
    struct IconCase
    {
        Box box;
        int flags;
        bool shown;
        QStyle::StandardPixmap icon;
    };
    // In the row with shown set to false the icon column is only a filler and is not compared.
    const IconCase cases[] = {
        {Box::App, MB_ICONERROR, true, QStyle::SP_MessageBoxCritical},
        {Box::App, MB_YESNO | MB_ICONWARNING, true, QStyle::SP_MessageBoxWarning},
        {Box::App, MB_OK, false, QStyle::SP_MessageBoxInformation},
        {Box::Check, MB_YESNO | MB_ICONWARNING, true, QStyle::SP_MessageBoxWarning},
        {Box::Check, MB_YESNO | MB_ICONQUESTION, true, QStyle::SP_MessageBoxQuestion},
        {Box::Check, MB_OK, true, QStyle::SP_MessageBoxInformation},
    };
    for (const IconCase &c : cases) {
        SCOPED_TRACE(c.flags);
        QImage image;
        QImage expected;
        bool found = false;
        WhenModal([&](QWidget *w) {
            auto *label = w->findChild<QLabel *>(QStringLiteral("Image"));
            // Recorded separately because a missing label leaves both images null, and two null
            // images compare equal; only this flag would then tell that the icon is absent.
            found = label != nullptr;
            if (label) {
                // Converted to QImage because its comparison looks at the pixels. The expected
                // icon is drawn here as well, while the window is open, with the same style and
                // the same extent.
                image = label->pixmap().toImage();
                const int extent = w->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, w);
                expected = w->style()->standardIcon(c.icon, nullptr, w).pixmap(extent, extent).toImage();
            }
            w->close();
        });
        show(c.box, c.flags);
        EXPECT_EQ(found, c.shown);
        if (c.shown) {
            EXPECT_EQ(image, expected);
        }
    }
}

// Here the check states are results in their own right: they are written through the pointers even
// when the answer is No or the window is closed. InputQueryDialog, by contrast, leaves its values
// alone unless OK is pressed.
TEST(ShowCheckMessage, WritesEveryCheckStateBackWhateverClosedIt)
{
    for (const char *closer : {"No", "close"}) {
        SCOPED_TRACE(closer);
        bool first = true;
        bool second = false;
        // The list holds pointers to the two locals, which must outlive the dialog call because
        // the states are written back through them. They start out different, so a mix-up of the
        // two boxes would show.
        const TzkCheckList checks = {{QStringLiteral("インデックスも含める"), &first},
                                     {QStringLiteral("テーブルデータも含める"), &second}};
        QStringList captions;
        WhenModal([&](QWidget *w) {
            auto *box0 = w->findChild<QCheckBox *>(QStringLiteral("Check0"));
            auto *box1 = w->findChild<QCheckBox *>(QStringLiteral("Check1"));
            // A failed assertion inside the lambda leaves only the lambda, which is enough to keep
            // the null pointers from being used below.
            ASSERT_TRUE(box0 && box1);
            captions << box0->text() << box1->text();
            EXPECT_TRUE(box0->isChecked());
            EXPECT_FALSE(box1->isChecked());
            // Both boxes are toggled, so first goes from true to false and second from false to
            // true. States that were never written back would fail both final checks.
            box0->click();
            box1->click();
            if (QString::fromLatin1(closer) == QLatin1String("close"))
                w->close();
            else
                click(w, QString::fromLatin1(closer));
        });
        const int result = ShowCheckMessage(QStringLiteral("続行しますか？"), MB_YESNO | MB_ICONQUESTION, checks);
        EXPECT_EQ(result, QString::fromLatin1(closer) == QLatin1String("No") ? IDNO : IDCANCEL);
        EXPECT_EQ(captions, (QStringList{"インデックスも含める", "テーブルデータも含める"}));
        EXPECT_FALSE(first);
        EXPECT_TRUE(second);
    }
}

// Own captions replace the button texts in order, and a surplus one is dropped: of three captions
// only two appear, as MB_YESNO makes two buttons. The object names stay, so the button that reads
// 上書き is still found as Yes and returns IDYES.
TEST(ShowCheckMessage, WithoutChecksAndWithOwnButtonCaptions)
{
    const QStringList captions = {QStringLiteral("上書き"), QStringLiteral("スキップ"), QStringLiteral("余り")};
    QStringList texts;
    // Starts at a value that no count can have, so a callback that never ran is not taken for a
    // dialog without check boxes.
    int boxes = -1;
    WhenModal([&](QWidget *w) {
        for (QPushButton *b : w->findChildren<QPushButton *>())
            texts << b->text();
        boxes = int(w->findChildren<QCheckBox *>().size());
        click(w, QStringLiteral("Yes"));
    });
    EXPECT_EQ(show(Box::Check, MB_YESNO, {}, &captions), IDYES);
    EXPECT_EQ(texts, (QStringList{"上書き", "スキップ"}));
    EXPECT_EQ(boxes, 0);
}

// The owner passed in selects the preset, not the first entry: the list starts with dbo but the
// box shows sales. Name, owner and check state are written back together on OK, and Cancel leaves
// all three as they were.
TEST(InputQueryDialog, PresetsTheOwnerAndWritesBackOnOkOnly)
{
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        QString value = QStringLiteral("T1");
        QString owner = QStringLiteral("sales");
        bool withIndexes = false;
        const TzkCheckList checks = {{QStringLiteral("インデックスも含める"), &withIndexes}};
        QString preset;
        WhenModal([&](QWidget *w) {
            auto *combo = w->findChild<QComboBox *>(QStringLiteral("cmbOwner"));
            auto *edit = w->findChild<QLineEdit *>(QStringLiteral("txtValue"));
            ASSERT_TRUE(combo && edit);
            preset = combo->currentText();
            EXPECT_EQ(edit->selectedText(), QStringLiteral("T1"));
            edit->setText(QStringLiteral("T2"));
            // This name is not in the list of owners, so the combo box has to be editable and its
            // typed text, not a list entry, has to be what comes back.
            combo->setEditText(QStringLiteral("newschema"));
            w->findChild<QCheckBox *>(QStringLiteral("Check0"))->click();
            click(w, ok ? QStringLiteral("btnOK") : QStringLiteral("btnCancel"));
        });
        const bool result = InputQueryDialog(QStringLiteral("Zekalon"), QStringLiteral("新規オブジェクト名"), value,
                                             checks, {QStringLiteral("dbo"), QStringLiteral("sales")}, owner, false);
        EXPECT_EQ(result, ok);
        EXPECT_EQ(preset, QStringLiteral("sales"));
        EXPECT_EQ(value, ok ? QStringLiteral("T2") : QStringLiteral("T1"));
        EXPECT_EQ(owner, ok ? QStringLiteral("newschema") : QStringLiteral("sales"));
        EXPECT_EQ(withIndexes, ok);
    }
}

// A name box refuses what a paste brings in unseen, and stays open with
// it for the user to mend; what then will do is taken.
TEST(InputQueryDialog, NameModeRefusesAndStaysOpen)
{
    QList<TPastedName> names = PastedBreakNames();
    // A name of blanks only is added to the pasted ones because it is refused with a different
    // message.
    names << TPastedName{"blanks", QStringLiteral("   ")};
    for (const TPastedName &bad : names) {
        SCOPED_TRACE(bad.Case);
        QString value = QStringLiteral("T1");
        QString owner;
        QStringList told;
        QStringList kept;
        // This step mends the entry and presses OK again. Without it the dialog would stay open
        // after the refusal and the call below would not return.
        ModalScript modal(RefuseName(bad.Name, told, kept, [](QWidget *box) {
            box->findChild<QLineEdit *>(QStringLiteral("txtValue"))->setText(QStringLiteral("T 2"));
            Click(box, QStringLiteral("btnOK"));
        }));
        EXPECT_TRUE(InputQueryDialog(QStringLiteral("Zekalon"), QStringLiteral("新規オブジェクト名"), value, {}, {},
                                     owner, false, TzkInputCheck::Name));
        EXPECT_EQ(modal.Done(), 3);
        // A name that is empty once trimmed is answered by the request to enter a name, any other
        // by the refusal of control characters. Comparing with a list of one also proves that the
        // user was told only once.
        EXPECT_EQ(told, QStringList{bad.Name.trimmed().isEmpty() ? QStringLiteral("名前を入力して下さい。")
                                                                 : kControlCharRefusal});
        // The refused text must still be in the field exactly as entered, untrimmed, so that the
        // user can correct it.
        EXPECT_EQ(kept, QStringList{bad.Name});
        // A blank inside a name is accepted as it stands; the refusal concerns control characters
        // and names without any visible text.
        EXPECT_EQ(value, QStringLiteral("T 2"));
    }
}

// From the typed 12a34567890 the letter is refused and the first nine digits are kept, so the
// tenth, the final 0, is dropped and 123456789 remains.
TEST(InputQueryDialog, NumericEntryTakesNineDigits)
{
    QString value = QStringLiteral("1000");
    QString owner;
    // Both flags start at the opposite of what is expected, so the checks also fail if the
    // callback never ran.
    bool numberField = false;
    bool hasOwnerCombo = true;
    WhenModal([&](QWidget *w) {
        auto *edit = w->findChild<QLineEdit *>(QStringLiteral("txtValue"));
        numberField = qobject_cast<TzkNumEdit *>(edit) != nullptr;
        hasOwnerCombo = w->findChild<QComboBox *>() != nullptr;
        // The preset 1000 would otherwise take up four of the nine places.
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("12a34567890"));
        click(w, QStringLiteral("btnOK"));
    });
    ASSERT_TRUE(InputQueryDialog(QStringLiteral("行ジャンプ"), QStringLiteral("指定行"), value, {}, {}, owner, true));
    EXPECT_TRUE(numberField);
    EXPECT_FALSE(hasOwnerCombo);
    EXPECT_EQ(value, QStringLiteral("123456789"));
}

// Only the target field is edited, so the source must come back as it went in.
TEST(ShowCopyDatabaseDialog, WritesBothNamesOnOk)
{
    QString source = QStringLiteral("sales");
    QString target;
    WhenModal([](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("データベースのコピー"));
        w->findChild<QLineEdit *>(QStringLiteral("txtTarget"))->setText(QStringLiteral("sales_copy"));
        click(w, QStringLiteral("btnOK"));
    });
    ASSERT_TRUE(ShowCopyDatabaseDialog(QStringLiteral("データベースのコピー"),
                                       QStringLiteral("データベースのコピーを行います。"), source, target));
    EXPECT_EQ(source, QStringLiteral("sales"));
    EXPECT_EQ(target, QStringLiteral("sales_copy"));
}

TEST(ConfirmClipboardCopy, StoresTheChoicesOnYesOnly)
{
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        // Set again on every pass, since zkOption is shared and the pass that answers Yes changes
        // both values.
        zkOption.PasteHeader = true;
        zkOption.PasteColumn = 0;
        QString text;
        WhenModal([&](QWidget *w) {
            text = w->findChild<QLabel *>(QStringLiteral("Message"))->text();
            // Each click flips a box from its stored state, so Yes turns PasteHeader from true to
            // false and PasteColumn from 0 to 1. After No both must still hold the values set
            // above.
            w->findChild<QCheckBox *>(QStringLiteral("Check0"))->click();
            w->findChild<QCheckBox *>(QStringLiteral("Check1"))->click();
            click(w, yes ? QStringLiteral("Yes") : QStringLiteral("No"));
        });
        EXPECT_EQ(ConfirmClipboardCopy(), yes);
        EXPECT_EQ(text, QStringLiteral("結果をクリップボードにコピーしますか？"));
        EXPECT_EQ(zkOption.PasteHeader, !yes);
        EXPECT_EQ(zkOption.PasteColumn, yes ? 1 : 0);
    }
}

// The extension is judged by whether it is known, not by whether there is a dot: report.csv stays
// as typed, but report.v2 becomes report.v2.xlsx. A name of blanks closes the dialog, brings a
// message and returns false.
TEST(ShowExcelSaveDialog, AppendsTheExtensionUnlessKnownAndRefusesABlankName)
{
    QTemporaryDir dir;
    // The setting is in capitals on purpose of the comparison: the appended extension and the
    // filter are both expected in lower case.
    zkOption.ExcelExt = QStringLiteral(".XLSX");
    struct Case
    {
        const char *typed;
        bool result;
        QString chosen;
    };
    const Case cases[] = {
        {"report", true, dir.filePath("report.xlsx")},
        {"report.csv", true, dir.filePath("report.csv")},
        {"report.v2", true, dir.filePath("report.v2.xlsx")},
        {"   ", false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        QString fileName = dir.filePath(QStringLiteral("PROCESS_LIST.xlsx"));
        QString warning;
        QString offered;
        WhenModal([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            ASSERT_NE(dialog, nullptr);
            // fileNameEdit is the name Qt's own file dialog gives its entry field, so this works
            // only with that dialog and not with a native one of the desktop.
            offered = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("名前を付けて保存"));
            EXPECT_EQ(dialog->nameFilters().first(), QStringLiteral("Excelファイル(*.xlsx)"));
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QString::fromUtf8(c.typed));
            // The refusal comes as a message after the dialog has closed. Only
            // armed when one is due: a watcher left waiting would outlive
            // this case and act on a later test's window.
            if (!c.result) {
                WhenModal(
                    [&](QWidget *box) {
                        warning = box->findChild<QLabel *>(QStringLiteral("Message"))->text();
                        box->close();
                    },
                    dialog);
            }
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object. In the same thread the call runs at once, which is why the watcher for
            // the refusal has to be armed before it.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        const bool result = ShowExcelSaveDialog(nullptr, fileName);
        EXPECT_EQ(offered, QStringLiteral("PROCESS_LIST.xlsx"));
        EXPECT_EQ(result, c.result);
        if (c.result) {
            EXPECT_EQ(fileName, c.chosen);
        } else {
            EXPECT_EQ(warning, QStringLiteral("ファイル名を入力して下さい。"));
        }
    }
    // Cancelling must return false and leave the caller's file name untouched.
    QString fileName = dir.filePath(QStringLiteral("x.xlsx"));
    WhenModal([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    EXPECT_FALSE(ShowExcelSaveDialog(nullptr, fileName));
    EXPECT_EQ(fileName, dir.filePath(QStringLiteral("x.xlsx")));
}

// With macro set, a bare name gets .xlsm, but a typed .xlsx is still respected. The .xls ending is
// refused with or without macro and in either letter case.
TEST(ShowExcelSaveDialog, OffersMacroWorkbooksAndRefusesTheOldFormat)
{
    QTemporaryDir dir;
    // The setting is shared with the other tests, so it is set here rather than taken as it was
    // left.
    zkOption.ExcelExt = QStringLiteral(".xlsx");
    struct Case
    {
        bool macro;
        const char *typed;
        QString chosen; // empty: refused
    };
    const Case cases[] = {
        {true, "report", dir.filePath("report.xlsm")},
        {true, "report.xlsx", dir.filePath("report.xlsx")},
        {false, "old.xls", QString()},
        {true, "old.XLS", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        QString fileName = dir.filePath(QStringLiteral("x.xlsx"));
        QString filter;
        QString warning;
        WhenModal([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            ASSERT_NE(dialog, nullptr);
            // All filters are joined before the comparison, so a second one offered beside the
            // expected filter would show up as well.
            filter = dialog->nameFilters().join(QLatin1Char('|'));
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QString::fromUtf8(c.typed));
            if (c.chosen.isEmpty()) {
                WhenModal(
                    [&](QWidget *box) {
                        warning = box->findChild<QLabel *>(QStringLiteral("Message"))->text();
                        box->close();
                    },
                    dialog);
            }
            QMetaObject::invokeMethod(dialog, "accept");
        });
        EXPECT_EQ(ShowExcelSaveDialog(nullptr, fileName, c.macro), !c.chosen.isEmpty());
        EXPECT_EQ(filter, c.macro ? QStringLiteral("Excel ファイル マクロ有効(*.xlsm)")
                                  : QStringLiteral("Excelファイル(*.xlsx)"));
        if (c.chosen.isEmpty())
            EXPECT_TRUE(warning.startsWith(QStringLiteral("Excel 97-2003 形式（.xls）のブックは扱えません。")))
                << warning.toStdString();
        else
            EXPECT_EQ(fileName, c.chosen);
    }
}

// The position is passed as top, then left: 50 and 60 put the form at the point (60, 50). A pair
// of -1 asks for centring.
TEST(PlaceForm, KeepsAPositionOnTheDesktopAndCentresOtherwise)
{
    QWidget form;
    form.resize(200, 100);
    PlaceForm(&form, 50, 60);
    EXPECT_EQ(form.pos(), QPoint(60, 50));

    // No main window, or the main window itself: centred on the desktop.
    const QRect desktop = form.screen()->virtualGeometry();
    // Computed as the placement is expected to do it, from the desktop's width and height and the
    // form's outer size, in integer division.
    const QPoint desktopCentre((desktop.width() - form.frameGeometry().width()) / 2,
                               (desktop.height() - form.frameGeometry().height()) / 2);
    PlaceForm(&form, -1, -1);
    EXPECT_EQ(form.pos(), desktopCentre);

    QMainWindow main;
    main.setGeometry(100, 120, 401, 301);
    main.show();
    // The main window has to be really up before the next step, which centres over it and reads
    // its frame.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // A position on a screen that is gone: centred over the main window.
    PlaceForm(&form, 50, desktop.right() + 500);
    // Half of the form's 200 by 100 is 100 and 50. An odd main window leaves half a pixel, which
    // is cut off: without a frame, 401 / 2.0 - 100 = 100.5 becomes 100, so the form's left edge is
    // at 200.
    const QRect m = main.frameGeometry();
    EXPECT_EQ(form.pos(), QPoint(m.left() + int(m.width() / 2.0 - 100), m.top() + int(m.height() / 2.0 - 50)));
    // The main window cannot be centred over itself, so although it is visible it goes to the
    // middle of the desktop.
    PlaceForm(&main, -1, -1);
    EXPECT_EQ(main.pos(), QPoint((desktop.width() - main.frameGeometry().width()) / 2,
                                 (desktop.height() - main.frameGeometry().height()) / 2));
}

// Formatting follows its own rules, not those of printf: hexadecimal digits come in capitals, %n
// groups thousands, and the exponent has three digits.
TEST(FormatText, FormatsLikeTheRunTimeLibrary)
{
    // An index also moves the running position: after %0:s the plain %s takes argument 1, giving
    // "b a b". A star takes its number from the arguments, so 4 and 5 print 5 in a field of four,
    // and 2 and "abc" print ab. With %u, -1 wraps to 4294967295.
    const std::tuple<const char *, QVariantList, const char *> cases[] = {
        {"%sを入力して下さい。", {QStringLiteral("ユーザー名")}, "ユーザー名を入力して下さい。"},
        {"%d件 %5d|%-5d|%.3d", {12, 7, 7, 7}, "12件     7|7    |007"},
        {"%1:s %0:s %s", {"a", "b"}, "b a b"},
        {"%x %u %%", {255, -1}, "FF 4294967295 %"},
        {"%.2f %n %.1n", {3.14159, 1234567.891, -1234.56}, "3.14 1,234,567.89 -1,234.6"},
        {"%*d|%.*s", {4, 5, 2, "abc"}, "   5|ab"},
        {"%e", {1234.5}, "1.23450000000000E+003"},
        {"%g", {0.5}, "0.5"},
    };
    for (const auto &[format, args, expected] : cases) {
        SCOPED_TRACE(format);
        EXPECT_EQ(FormatText(QString::fromUtf8(format), args), QString::fromUtf8(expected));
    }
    // The three ways to fail are an argument of the wrong type, too few arguments and an unknown
    // conversion letter; each throws instead of producing partial text.
    EXPECT_THROW(FormatText(QStringLiteral("%d"), {QStringLiteral("x")}), Exception);
    EXPECT_THROW(FormatText(QStringLiteral("%s %s"), {QStringLiteral("x")}), Exception);
    EXPECT_THROW(FormatText(QStringLiteral("%q"), {1}), Exception);
}

// An error that reaches the event boundary shows in the program's message
// box with the error icon.
TEST(EventBoundary, ShowsErrorsInTheProgramsMessageBox)
{
    // Clears any handler set earlier, so that the error takes the path without one and ends in the
    // message box.
    TzkApplication::SetExceptionHandler(nullptr);
    QString text;
    bool errorIcon = false;
    WhenModal([&](QWidget *w) {
        text = w->findChild<QLabel *>(QStringLiteral("Message"))->text();
        auto *image = w->findChild<QLabel *>(QStringLiteral("Image"));
        // The icon is compared by its pixels at the style's own message box size, since a label
        // does not record which standard icon it was given.
        const int extent = w->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, w);
        errorIcon = image
                    && image->pixmap().toImage()
                           == w->style()
                                  ->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, w)
                                  .pixmap(extent, extent)
                                  .toImage();
        click(w, QStringLiteral("OK"));
        // Queued rather than called directly, so that the click is handled first. It ends the
        // outer loop started below, which would otherwise run on after the box has closed.
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    });
    // Only queued here: the exception is thrown once the event loop runs, so it passes through
    // event handling instead of the test body.
    QTimer::singleShot(0, [] { throw Exception(QStringLiteral("接続に失敗しました。")); });
    QCoreApplication::exec();
    EXPECT_EQ(text, QStringLiteral("接続に失敗しました。"));
    EXPECT_TRUE(errorIcon);
}

// The width is the average over the 52 upper and lower case letters, rounded down by integer
// division, and the height is the font's full line height.
TEST(GetAverageCharWidth, MeasuresTheLetters)
{
    QFont font;
    const QPoint units = GetAverageCharWidth(font);
    const QFontMetrics fm(font);
    EXPECT_EQ(units.x(),
              fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52);
    EXPECT_EQ(units.y(), fm.height());
}

} // namespace

// The "desc|pattern" filters become Qt's, and the chosen one maps back to
// its position; "*.*" becomes "*" so that names without a dot are listed.
TEST(FileDialogFilters, ConvertAndMapBack)
{
    // Each pair of description and pattern becomes one filter. A description that already shows
    // its pattern in brackets does not get a second pair of brackets.
    const QStringList filters = FileDialogFilters(
        QStringLiteral("SQLファイル(*.sql)|*.sql|テキストファイル(*.txt)|*.txt|すべてのファイル(*.*)|*.*"));
    EXPECT_EQ(filters, (QStringList{QStringLiteral("SQLファイル(*.sql)"), QStringLiteral("テキストファイル(*.txt)"),
                                    QStringLiteral("すべてのファイル(*)")}));
    // Positions count from 1, so the entry at list index 1 gives 2, and 0 is left to mean that the
    // filter is not among them.
    EXPECT_EQ(FileDialogFilterIndex(filters, filters.at(1)), 2);
    EXPECT_EQ(FileDialogFilterIndex(filters, QStringLiteral("other")), 0);
    // Several patterns are separated by semicolons on the way in and by blanks in Qt's form. Data
    // names no pattern itself, so the bracketed list is added to it.
    EXPECT_EQ(FileDialogFilters(QStringLiteral("Data|*.csv;*.tsv")), QStringList{QStringLiteral("Data(*.csv *.tsv)")});
}
