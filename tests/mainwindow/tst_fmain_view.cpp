/*
 * Checks the task bar tabs, the view menu and the F5 key with two fake connections and a small
 * child window that counts its calls. Each test opens child windows through open(), which gives
 * them a tab and shows them, and then acts on menu items, handlers or keys of the main window.
 * Colours are read from pixels of a grabbed image, so they follow the connection registered for
 * each window in SetUp. Events are processed after most steps, because activation, closing and
 * layout are not finished when a call returns.
 */
#include "fixture.h"

#include "controls/zkcomctrls.h"
#include "core/zkCommonData.h"
#include "core/zkstsbar.h"
#include "core/zktaskbar.h"
#include "platform/graphics/colors.h"
#include "sqleditor/zkmemo.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// A window of a connection with a line edit, an editor and a button on
// Alt+C; reloads and button clicks are counted.
class ViewForm : public TzkForm
{
public:
    // The children exist before InitForm() runs, so that the form's set-up finds them.
    ViewForm(QObject *owner, const QString &caption)
        : TzkForm(owner)
    {
        setWindowTitle(caption);
        auto *layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        memo = new TzkMemo(this);
        // The ampersand makes C the button's mnemonic, which is the Alt+C that F5 is turned into.
        btnClose = new QPushButton(QStringLiteral("閉じる(&C)"), this);
        layout->addWidget(edit);
        layout->addWidget(memo);
        layout->addWidget(btnClose);
        connect(btnClose, &QPushButton::clicked, this, [this] { ++clicked; });
        InitForm();
    }
    void Reload() override { ++reloaded; }
    // Returning true claims the key, false leaves it to the main window. The counter shows that a
    // claimed key arrives once, and the check that it comes with this window's editor.
    bool EditorF5(TzkMemo *m) override
    {
        if (!takesF5)
            return false;
        EXPECT_EQ(m, memo);
        ++f5;
        return true;
    }

    bool takesF5 = false;
    int f5 = 0;
    QLineEdit *edit = nullptr;
    TzkMemo *memo = nullptr;
    QPushButton *btnClose = nullptr;
    int reloaded = 0;
    int clicked = 0;
};

// Fixture with the window already shown and two connections, red for 11 and blue for 22, so a
// pixel tells whose tab it belongs to.
class ViewTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        w = createMain();
        w->show();
        processEvents();
        // The numbers must match those registered below, since colours are looked up by them.
        one.MYSID = 11;
        two.MYSID = 22;
        ConnectionManager->AddConnection(one.FormID(), 11, QStringLiteral("sa"), QStringLiteral("db"),
                                         QStringLiteral("s1"), RGBColor(255, 0, 0));
        ConnectionManager->AddConnection(two.FormID(), 22, QStringLiteral("sa"), QStringLiteral("db"),
                                         QStringLiteral("s2"), RGBColor(0, 0, 255));
    }
    // The tab is created before the window is shown. A returned pointer must not be used after its
    // window has been closed.
    ViewForm *open(FakeConnection *owner, const QString &caption)
    {
        auto *form = new ViewForm(owner, caption);
        form->CreateTaskButton();
        form->ShowMDIChild();
        processEvents();
        return form;
    }
    QAction *item(const char *name) const { return w->findChild<QAction *>(QLatin1String(name)); }

    // Plain pointer to the window that the base fixture holds.
    TfrmMain *w = nullptr;
    FakeConnection one{QStringLiteral("sa @ s1.db")}, two{QStringLiteral("sa @ s2.db")};
};

TEST_F(ViewTest, TabsInConnectionColoursAndTheActiveOneFramed)
{
    ViewForm *a = open(&one, QStringLiteral("TABLE - s1.T"));
    // Created after the first window is open, so it records just what opening the second one
    // activates.
    QSignalSpy activated(w->MDIClient(), &QMdiArea::subWindowActivated);
    ViewForm *b = open(&two, QStringLiteral("VIEW - s2.V"));
    for (const QList<QVariant> &args : std::as_const(activated))
        EXPECT_EQ(args.at(0).value<QMdiSubWindow *>(), b->MDIFrame()) << "opening a window activates no other";

    TzkTaskBar *bar = w->pagTaskBar();
    // Tabs are found by the form's ID, not by position.
    const QRect ra = bar->tabRect(bar->IndexOfTag(a->FormID()));
    const QRect rb = bar->tabRect(bar->IndexOfTag(b->FormID()));
    ASSERT_EQ(bar->currentIndex(), bar->IndexOfTag(b->FormID()));
    QImage image = bar->grab().toImage();
    EXPECT_EQ(image.pixelColor(ra.left() + 1, ra.top() + 1), QColor(255, 0, 0)) << "inactive: filled";
    // Five pixels in lies past the frame, while one pixel in, as checked next, is still outside
    // the coloured area.
    EXPECT_EQ(image.pixelColor(rb.right() - 5, rb.top() + 5), QColor(0, 0, 255)) << "active: filled inside its frame";
    EXPECT_NE(image.pixelColor(rb.left() + 1, rb.top() + 1), QColor(0, 0, 255)) << "active: the frame is inset";
    // The frame is dotted in the text colour.
    const QColor text = ColorToQColor(ConnectionManager->GetForegroundColor(22));
    int dots = 0;
    // Counts the pixels in the text colour along one line, 3 below the top of the tab. A tab 105
    // wide gives 100 pixels, of which 3 to 97 must match: a solid line or a missing one fails.
    const int length = rb.width() - 5;
    for (int x = rb.left() + 3; x < rb.left() + 3 + length; ++x)
        dots += image.pixelColor(x, rb.top() + 3) == text;
    EXPECT_GT(dots, 2);
    EXPECT_LT(dots, length - 2);

    // A window whose connection has gone is painted in the button colours.
    ConnectionManager->RemoveHandle(a->FormID());
    // Grabbed again, because the earlier image is a copy and does not change with the bar.
    image = bar->grab().toImage();
    EXPECT_EQ(image.pixelColor(ra.left() + 1, ra.top() + 1), ColorToQColor(clBtnFace));
}

TEST_F(ViewTest, TabTooltipsAndCloseFromTheTabMenu)
{
    ViewForm *a = open(&one, QStringLiteral("TABLE - s1.T"));
    ViewForm *b = open(&two, QStringLiteral("VIEW - s2.V"));
    ViewForm *c = open(&two, QStringLiteral("PROC - s2.P"));
    TzkTaskBar *bar = w->pagTaskBar();
    QAction *close = w->findChild<QAction *>(QStringLiteral("mnuCloseWindow"));
    ASSERT_TRUE(close);

    // The handler is called directly with a point in the bar's own coordinates, so the real
    // pointer plays no part. It also remembers the tab for the close command.
    w->pagTaskBarMouseMove(bar->tabRect(bar->IndexOfTag(a->FormID())).center());
    EXPECT_EQ(bar->toolTip(), QStringLiteral("TABLE - s1.T"));
    w->pagTaskBarMouseMove(bar->tabRect(bar->IndexOfTag(b->FormID())).center());
    EXPECT_EQ(bar->toolTip(), QStringLiteral("VIEW - s2.V"));
    EXPECT_EQ(w->MouseOverTaskTab(), b->FormID());

    // Over an inactive tab: that window closes, the active tab stays.
    const int bID = b->FormID();
    const int cID = c->FormID();
    close->trigger();
    processEvents();
    EXPECT_EQ(bar->IndexOfTag(bID), -1);
    EXPECT_EQ(bar->count(), 2);
    EXPECT_EQ(w->MDIClient()->activeSubWindow(), c->MDIFrame());
    EXPECT_EQ(bar->currentIndex(), bar->IndexOfTag(cID));

    // Over empty bar space: the tooltip stays, the active window closes.
    w->pagTaskBarMouseMove(QPoint(bar->width() + 40, 4));
    EXPECT_EQ(w->MouseOverTaskTab(), 0);
    EXPECT_EQ(bar->toolTip(), QStringLiteral("VIEW - s2.V"));
    close->trigger();
    processEvents();
    EXPECT_EQ(bar->IndexOfTag(cID), -1);
    EXPECT_EQ(bar->count(), 1);

    // A remembered tab whose window has gone counts as none.
    w->pagTaskBarMouseMove(bar->tabRect(bar->IndexOfTag(a->FormID())).center());
    a->MDIFrame()->close();
    processEvents();
    ASSERT_EQ(bar->count(), 0);
    // No expectation follows: with the remembered window gone and no other open, the command just
    // has to return.
    close->trigger();
    processEvents();
}

TEST_F(ViewTest, ViewMenuEnablingAndBars)
{
    // No connection is in the combo box yet, so the commands that need one are off.
    w->mnuDisplayClick();
    for (const char *name : {"mnuDispList", "mnuDispReport", "mnuReload"})
        EXPECT_FALSE(item(name)->isEnabled()) << name;

    // A logon: the command update alone enables F5.
    AddComboConnection(w->cmbDBName(), QStringLiteral("sa @ s1.db"), &one);
    // The menu's own handler is not called here: F5 must work for a user who has not opened the
    // menu since logging on.
    w->MenuUpdate();
    for (const char *name : {"mnuDispList", "mnuDispReport", "mnuReload"})
        EXPECT_TRUE(item(name)->isEnabled()) << name;

    // Hidden and shown again, the task bar is back between the work space
    // and the status bar.
    QWidget *taskBar = w->findChild<QWidget *>(QStringLiteral("pnlTaskBar"));
    QWidget *splitter = w->findChild<QSplitter *>(QStringLiteral("splWorkSpace"));
    QAction *taskBarItem = item("mnuTaskBar");
    QAction *statusItem = item("mnuStsbar");
    w->mnuDisplayClick();
    EXPECT_TRUE(taskBarItem->isChecked());
    taskBarItem->trigger();
    statusItem->trigger();
    processEvents();
    EXPECT_TRUE(taskBar->isHidden());
    EXPECT_TRUE(w->stsMain()->isHidden());
    taskBarItem->trigger();
    statusItem->trigger();
    processEvents();
    // Maps to main window coordinates, because the widgets compared need not share a parent. Each
    // one's bottom edge may touch the next one's top but not pass it.
    auto top = [this](QWidget *widget) { return widget->mapTo(w, QPoint(0, 0)).y(); };
    EXPECT_LE(top(splitter) + splitter->height(), top(taskBar));
    EXPECT_LE(top(taskBar) + taskBar->height(), top(w->stsMain()));

    // The check marks follow the bars, whichever way they were hidden.
    w->lstWorkSpace()->hide();
    w->ToolBar(QStringLiteral("pnlAdmin"))->hide();
    w->mnuDisplayClick();
    EXPECT_FALSE(item("mnuWorkSpace")->isChecked());
    EXPECT_FALSE(item("mnuToolbar_pnlAdmin")->isChecked());
    EXPECT_TRUE(item("mnuToolbar_pnlDB")->isChecked());
}

TEST_F(ViewTest, F5RefreshesOrRunsTheEditorsCommand)
{
    // Without a connection the reload command is disabled, as the test above shows, and F5 would
    // do nothing.
    AddComboConnection(w->cmbDBName(), QStringLiteral("sa @ s1.db"), &one);
    w->MenuUpdate();
    ViewForm *a = open(&one, QStringLiteral("TABLE - s1.T"));
    w->activateWindow();
    processEvents();

    // The key in a plain field refreshes the window.
    a->edit->setFocus();
    processEvents();
    QTest::keyClick(a->edit, Qt::Key_F5);
    processEvents();
    EXPECT_EQ(a->reloaded, 1);

    // In an editor outside a SQL window it is the window's Alt+C.
    a->memo->setFocus();
    processEvents();
    // Stops here if the editor did not get the focus, as the key would then test the plain field's
    // path again.
    ASSERT_EQ(QApplication::focusWidget(), a->memo);
    QTest::keyClick(a->memo, Qt::Key_F5);
    processEvents();
    EXPECT_EQ(a->reloaded, 1);
    EXPECT_EQ(a->clicked, 1);

    // Chosen from the menu, the item always refreshes.
    item("mnuReload")->trigger();
    EXPECT_EQ(a->reloaded, 2);
    EXPECT_EQ(a->clicked, 1);

    // A window that takes the key in its editor runs it once, and nothing
    // else happens.
    a->takesF5 = true;
    a->memo->setFocus();
    processEvents();
    QTest::keyClick(a->memo, Qt::Key_F5);
    processEvents();
    EXPECT_EQ(a->f5, 1);
    EXPECT_EQ(a->reloaded, 2);
    EXPECT_EQ(a->clicked, 1);
}

} // namespace
