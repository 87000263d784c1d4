/*
 * Checks the help window, the tool-bar pop-up, the menu bar colour and the news check through a
 * real main window. The fixture swaps the static web hooks for fakes, so the online state is a
 * flag and page requests land in a list. Tests that need other settings put them in the registry
 * or the environment before they create the window. A small loopback server answers the news
 * queries and counts them, and the stored time is then read back from the registry. At the end the
 * window goes before the hooks are put back.
 */
#include "mainwindow/fixture.h"

#include "core/modal.h"
#include "core/zkreg.h"
#include "core/zkstsbar.h"
#include "core/zksub_files.h"
#include "mainwindow/foption.h"
#include "platform/help/zkhhelp.h"
#include "platform/rtl/datetime.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QWindow>
#include <QMenuBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

// Help, the tool-bar pop-up, the menu bar and the news check of the main
// window.

namespace {

// Answers every request on a loopback port with the given header lines.
class NewsServer
{
public:
    // Each header line passed in must end in CRLF, because the reply appends its own last header
    // and the blank line directly after them.
    explicit NewsServer(QByteArray headers)
        : m_headers(std::move(headers))
    {
        // No port is given, so the system picks a free one; url() reads it back, which works while
        // the server listens.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // A request is answered once the data just read holds the blank line that ends an
                // HTTP header.
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                ++requests;
                // Headers alone are sent, even when they announce 120 bytes, so a client gets what
                // it needs from the header fields or not at all.
                socket->write("HTTP/1.1 200 OK\r\n" + m_headers + "Connection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/news.txt").arg(m_server.serverPort()); }
    // Counts answered requests. Tests compare it with the number of starts, direct checks and
    // clicks on the news item.
    int requests = 0;

private:
    QTcpServer m_server;
    QByteArray m_headers;
};

// The moment here, 15 Nov 2022 08:12:31 GMT, is built again by hand in the first-run test; change
// both together.
const QByteArray kNews2022 = "Last-Modified: Tue, 15 Nov 2022 08:12:31 GMT\r\nContent-Length: 120\r\n";

// Fixture with faked web access. The window is not created in SetUp, so each test can first
// prepare the settings that a start reads.
class MainHelpTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The hooks are static and outlive a test, so the previous set is kept for TearDown. The
        // replacements capture this fixture and must not stay installed after it.
        savedWeb = TfrmMain::WebServices;
        TfrmMain::WebServices.Connected = [this] { return online; };
        TfrmMain::WebServices.OpenPage = [this](const QString &url) { opened << url; };
        qputenv("ZK_URL_NEWS_PAGE", "http://127.0.0.1/news.html");
    }
    void TearDown() override
    {
        // The window is destroyed while the fakes are still installed, so nothing it does on the
        // way out reaches the real hooks.
        main.reset();
        TfrmMain::WebServices = savedWeb;
        qunsetenv("ZK_URL_NEWS_FILE");
        qunsetenv("ZK_URL_NEWS_PAGE");
        MainWindowTest::TearDown();
    }
    static void setNewsFile(const QString &url) { qputenv("ZK_URL_NEWS_FILE", url.toUtf8()); }
    // Runs the callback with the root key open and closes the key afterwards. Call it before
    // createMain() when the start itself is to see the values.
    static void writeRoot(const std::function<void(TzkRegistry &)> &write)
    {
        TzkRegistry reg;
        reg.OpenKey(ZK_REG_ROOT, true);
        write(reg);
        reg.CloseKey();
    }
    // Existence is returned apart from the value, since a missing entry still fills value, with
    // the fallback -1.
    static bool storedNews(TDateTime &value)
    {
        TzkRegistry reg;
        reg.OpenKey(ZK_REG_ROOT, true);
        const bool exists = reg.ValueExists(QStringLiteral("NewZkInfoTime"));
        value = reg.GetDateTime(QStringLiteral("NewZkInfoTime"), -1);
        reg.CloseKey();
        return exists;
    }
    // Looked up by name on each call, so it follows main when a test destroys the window and
    // creates another.
    QAction *zkInfo() const { return main->menuBar()->findChild<QAction *>(QStringLiteral("mnuZkInfo")); }
    QMenu *toolbarMenu() const { return main->menuBar()->findChild<QMenu *>(QStringLiteral("mnuToolbar")); }

    TfrmMain::TzkWebServices savedWeb;
    // Read by the Connected hook at each call, so a test can go offline while the window is open.
    bool online = true;
    // URLs handed to the OpenPage hook, in order; no browser is started.
    QStringList opened;
};

// --- Help --------------------------------------------------------------------------------------

TEST_F(MainHelpTest, F1AndTheHelpButtonOfTheOptionsShowItsPageButNotInTheKeyTree)
{
    TfrmMain *w = createMain();
    w->show();
    THTMLHelp *help = w->hlpMain();
    ASSERT_TRUE(help);
    EXPECT_EQ(w->property("HelpContext").toInt(), 100);

    QString pageOnF1, pageOnButton, pageInTree;
    // Starts as true so that the check after the dialog fails if the callback did not get as far
    // as the tree.
    bool helpShownInTree = true;
    // Set up before ShowWindow, which does not return until the dialog ends; everything done with
    // the open dialog has to happen in here. The results go into locals that are checked
    // afterwards.
    WhenModal([&](QWidget *dialog) {
        auto *form = qobject_cast<TfrmOption *>(dialog);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->HelpContext(), 50100);
        form->btnCancel->setFocus();
        // The button has no page of its own to show here: the dialog's context 50100 gives the
        // page 50100.html.
        QTest::keyClick(form->btnCancel, Qt::Key_F1);
        pageOnF1 = help->CurrentPage();
        // The help window takes input while the dialog runs.
        ASSERT_TRUE(help->Window());
        // Closed on purpose: only with the window gone can the visibility check below tell whether
        // F1 in the tree opened it again.
        help->Window()->close();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form));

        // The page with the tree has to be the current one, as a widget on a hidden page cannot
        // hold the focus.
        form->pagOption->setCurrentWidget(form->tabKey);
        QTreeView *tree = form->findChild<QTreeView *>(QStringLiteral("lstShortCut"));
        tree->setFocus();
        QCoreApplication::processEvents();
        // The handler is absent while the tree has the focus, which leaves F1 to the tree, where
        // it can be a key to assign; it is back after the click below.
        EXPECT_FALSE(ApplicationHelp::HasOnHelp());
        QTest::keyClick(tree, Qt::Key_F1);
        helpShownInTree = help->Window()->isVisible();
        pageInTree = help->CurrentPage();

        // A click takes the focus from the tree first.
        QTest::mouseClick(form->btnHelp, Qt::LeftButton);
        pageOnButton = help->CurrentPage();
        EXPECT_TRUE(ApplicationHelp::HasOnHelp());
        // Ends the dialog, so that ShowWindow returns and the checks after it run.
        form->btnCancel->click();
    });
    TfrmOption::ShowWindow();
    EXPECT_EQ(pageOnF1, QStringLiteral("50100.html"));
    EXPECT_FALSE(helpShownInTree);
    EXPECT_EQ(pageOnButton, QStringLiteral("50100.html"));
    ASSERT_TRUE(help->Window());
    // The window outlives the dialog.
    QCoreApplication::processEvents();
    EXPECT_TRUE(help->Window()->isVisible());
    EXPECT_TRUE(ApplicationHelp::HasOnHelp());
}

TEST_F(MainHelpTest, TheHelpMenuShowsTheContentsAndNewFeaturesItsTopic)
{
    TfrmMain *w = createMain();
    w->Action(QStringLiteral("actHelp"))->trigger();
    EXPECT_EQ(w->hlpMain()->CurrentPage(), QStringLiteral("index.html"));
    // Kept to show that the second command reuses the same window instead of opening another.
    QWidget *window = w->hlpMain()->Window();
    // The request reports no success, so the topic is not replaced by the
    // contents.
    w->menuBar()->findChild<QAction *>(QStringLiteral("mnuNewFeatures"))->trigger();
    EXPECT_EQ(w->hlpMain()->CurrentPage(), QStringLiteral("50.html"));
    EXPECT_EQ(w->hlpMain()->Window(), window);
}

// The help window belongs to the main window, so it is never put behind it,
// and a help command brings it back when it was minimized.
TEST_F(MainHelpTest, TheHelpWindowComesInFrontOfTheMainWindow)
{
    TfrmMain *w = createMain();
    // Maximized, the main window would cover a help window that lay behind it.
    w->showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QAction *newFeatures = w->menuBar()->findChild<QAction *>(QStringLiteral("mnuNewFeatures"));
    newFeatures->trigger();
    QWidget *help = w->hlpMain()->Window();
    ASSERT_TRUE(help);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    EXPECT_TRUE(help->isWindow());
    ASSERT_TRUE(help->windowHandle());
    // The native handle exists once the window has been shown, hence the wait above. The transient
    // parent is what keeps the help window in front of its owner.
    EXPECT_EQ(help->windowHandle()->transientParent(), w->windowHandle());
    EXPECT_TRUE(QTest::qWaitForWindowActive(help));

    help->showMinimized();
    // The main window is made active again, so the activation seen at the end can come from the
    // second command alone.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    newFeatures->trigger();
    EXPECT_FALSE(help->isMinimized());
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(help));
}

// --- Tool bars and the menu bar -------------------------------------------------------------------

TEST_F(MainHelpTest, TheToolBarMenuPopsUpOnARightReleaseOverTheTopBarOnly)
{
    TfrmMain *w = createMain();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    processEvents();
    QMenu *menu = toolbarMenu();
    ASSERT_TRUE(menu);

    // A place of the top bar away from any button: the bar itself, or no
    // tool bar at all (the last bar of a row takes the rest of the row).
    const QRect top = w->ctlTopRect();
    ASSERT_GT(top.height(), 0);
    QWidget *target = nullptr;
    QPoint gap;
    // Steps left from the right edge, 3 pixels below the top, until a free place is found. With
    // right() at 1023 the points tried are x = 1021, 1011, 1001 and so on; a button or other child
    // there is passed over.
    for (int x = top.right() - 2; x > 0 && !target; x -= 10) {
        const QPoint p(x, top.top() + 3);
        QWidget *at = w->childAt(p);
        if (!at || qobject_cast<QToolBar *>(at)) {
            // childAt() gives null where no child lies, which is the main window's own surface;
            // mapFrom() then returns the point unchanged.
            target = at ? at : w;
            gap = target->mapFrom(w, p);
        }
    }
    ASSERT_TRUE(target);

    QTest::mouseClick(target, Qt::LeftButton, {}, gap);
    EXPECT_FALSE(menu->isVisible());
    QTest::mouseClick(target, Qt::RightButton, {}, gap);
    EXPECT_TRUE(menu->isVisible());
    // Hidden after each success, so the next visibility check proves a new pop-up.
    menu->hide();
    // Straight onto the window between the bars.
    QTest::mouseClick(w, Qt::RightButton, {}, QPoint(top.right() - 1, top.top()));
    EXPECT_TRUE(menu->isVisible());
    menu->hide();

    // On a tool bar's button as well; the check marks follow the bars.
    QToolBar *admin = w->ToolBar(QStringLiteral("pnlAdmin"));
    // One bar is hidden first, so that its menu item has an unchecked state to show.
    w->SetToolBarVisible(admin, false);
    QToolBar *tool = w->ToolBar(QStringLiteral("pnlTool"));
    QWidget *button = tool->widgetForAction(w->Action(QStringLiteral("actViewSQL")));
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::RightButton, {}, button->rect().center());
    EXPECT_TRUE(menu->isVisible());
    QAction *adminItem = menu->findChild<QAction *>(QStringLiteral("mnuToolbar_pnlAdmin"));
    ASSERT_TRUE(adminItem);
    EXPECT_FALSE(adminItem->isChecked());
    menu->hide();

    // Its items toggle the bars.
    adminItem->trigger();
    EXPECT_FALSE(admin->isHidden());
    adminItem->trigger();
    EXPECT_TRUE(admin->isHidden());

    // Below the top bar a right release pops nothing up.
    const QPoint client = w->centralWidget()->geometry().center();
    // The handler is called directly with a global position; false means that it did not take the
    // release.
    EXPECT_FALSE(w->ctlTopMouseUp(Qt::RightButton, w->mapToGlobal(client)));
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(MainHelpTest, HoveringLeavesThePanelsAndTheMenuBarHasItsColour)
{
    TfrmMain *w = createMain();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    processEvents();
    // A distinct text per panel shows any overwritten one by its index.
    for (int i = 0; i < w->stsMain()->PanelCount(); ++i)
        w->stsMain()->SetPanelText(i, QStringLiteral("panel %1").arg(i));
    QToolBar *tool = w->ToolBar(QStringLiteral("pnlTool"));
    QAction *sql = w->Action(QStringLiteral("actViewSQL"));
    // Qt sends an action's status tip to the status bar on hover; without a text there would be
    // nothing to keep out of the panels.
    sql->setStatusTip(QStringLiteral("SQL実行画面を開きます。"));
    QTest::mouseMove(tool->widgetForAction(sql));
    sql->hover();
    processEvents();
    for (int i = 0; i < w->stsMain()->PanelCount(); ++i)
        EXPECT_EQ(w->stsMain()->PanelText(i), QStringLiteral("panel %1").arg(i));
    EXPECT_TRUE(w->stsMain()->SimpleText().isEmpty());

    // Items that are not hot, and the bar right of them, in $FAECF1.
    const QImage bar = w->menuBar()->grab().toImage();
    // The constant above has blue first: FA, EC, F1 become red F1, green EC, blue FA here.
    const QColor lavender(0xF1, 0xEC, 0xFA);
    EXPECT_EQ(QColor(bar.pixel(bar.width() - 3, bar.height() / 2)), lavender);
    const QRect file = w->menuBar()->actionGeometry(w->menuBar()->actions().first());
    // Two pixels inside the corner of the first item, away from its caption.
    EXPECT_EQ(QColor(bar.pixel(file.left() + 2, file.top() + 2)), lavender);
}

// --- News check ----------------------------------------------------------------------------------

TEST_F(MainHelpTest, FirstRunMarksTheNewsAndOpeningStoresItsTimeAndClearsTheMark)
{
    NewsServer server(kNews2022);
    setNewsFile(server.url());
    // A day-first date format must not move the moment of "nothing seen".
    writeRoot([](TzkRegistry &reg) {
        // With this value set the start itself runs the check, which is the one request counted
        // below.
        reg.WriteBool(QStringLiteral("CheckInternet"), true);
        reg.WriteString(QStringLiteral("DateFormat"), QStringLiteral("dd/mm/yyyy"));
    });
    TfrmMain *w = createMain();
    EXPECT_EQ(TfrmMain::DefaultNewZkInfoTime(), 36526.0);
    EXPECT_EQ(TfrmMain::ReadNewZkInfoTime(), 36526.0);
    EXPECT_EQ(server.requests, 1);
    EXPECT_TRUE(zkInfo()->isVisible());
    EXPECT_EQ(w->ZkInfoImageIndex(), 166);
    EXPECT_FALSE(zkInfo()->icon().isNull());

    zkInfo()->trigger();
    // The header's time is UTC, while the stored value is a local date and time, so the expected
    // value goes through the same conversion.
    const TDateTime modified = SystemTimeToLocalDateTime(QDateTime(QDate(2022, 11, 15), QTime(8, 12, 31), Qt::UTC));
    TDateTime stored = 0;
    ASSERT_TRUE(storedNews(stored));
    EXPECT_DOUBLE_EQ(stored, modified);
    // The index -1 stands for no mark, and the icon is empty along with it.
    EXPECT_EQ(w->ZkInfoImageIndex(), -1);
    EXPECT_TRUE(zkInfo()->icon().isNull());
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://127.0.0.1/news.html")});

    // The next start: the same file is no news.
    main.reset();
    createMain();
    // One query at the first start, one on the click and one at the second start.
    EXPECT_EQ(server.requests, 3);
    EXPECT_EQ(main->ZkInfoImageIndex(), -1);
}

TEST_F(MainHelpTest, AnOlderFileGivesNoMarkAndNoWrite)
{
    NewsServer server(kNews2022);
    setNewsFile(server.url());
    // Later than the server's file of November 2022, so the file is older than what was last seen.
    const TDateTime seen = TDateTimeFromDateTime(QDateTime(QDate(2023, 1, 1), QTime(0, 0)));
    writeRoot([seen](TzkRegistry &reg) { reg.WriteDateTime(QStringLiteral("NewZkInfoTime"), seen); });
    TfrmMain *w = createMain();
    // Called by hand, since CheckInternet is not set here and the start sends no query.
    w->prcCheckZKInfoUpdated();
    EXPECT_EQ(w->ZkInfoImageIndex(), -1);
    zkInfo()->trigger();
    TDateTime stored = 0;
    storedNews(stored);
    // Compared exactly: the entry must be untouched, not merely close.
    EXPECT_EQ(stored, seen);
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(MainHelpTest, OfflineWarnsOnceAndUnansweredQueriesMarkNothing)
{
    NewsServer bare("Content-Length: 0\r\n");
    setNewsFile(bare.url());
    TfrmMain *w = createMain();
    // Switched off after the window exists, so the two direct checks are the ones that find no
    // connection.
    online = false;
    QStringList shown;
    WhenModal([&shown](QWidget *box) {
        shown << box->findChild<QLabel *>(QStringLiteral("Message"))->text();
        box->close();
    });
    w->prcCheckZKInfoUpdated();
    w->prcCheckZKInfoUpdated();
    // Two checks, one message: the second stays silent, and neither sends a request.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("インターネットに繋がりませんでした。")));
    EXPECT_EQ(bare.requests, 0);

    // The reply is prepared before the click, because offline the click brings up a message and
    // opens no page.
    answer("OK");
    zkInfo()->trigger();
    EXPECT_TRUE(opened.isEmpty());

    // Online: a file without Last-Modified, and a refused request.
    online = true;
    main.reset();
    createMain()->prcCheckZKInfoUpdated();
    // The server did answer, so the missing mark comes from the missing Last-Modified field.
    EXPECT_EQ(bare.requests, 1);
    EXPECT_EQ(main->ZkInfoImageIndex(), -1);
    // Listening and closing again yields a port on which nobody answers. The URL is built in
    // between, as serverPort() is 0 once the server is closed.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    setNewsFile(QStringLiteral("http://127.0.0.1:%1/news.txt").arg(closed.serverPort()));
    closed.close();
    main.reset();
    createMain()->prcCheckZKInfoUpdated();
    EXPECT_EQ(main->ZkInfoImageIndex(), -1);
    // The page still opens; nothing is written.
    zkInfo()->trigger();
    // The offline click added nothing to the list, so this is its first entry.
    EXPECT_EQ(opened.size(), 1);
    TDateTime stored = 0;
    EXPECT_FALSE(storedNews(stored));
}

TEST_F(MainHelpTest, WithoutANewsPageTheItemIsHidden)
{
    // SetUp has set the variable; it has to be gone before the window is created.
    qunsetenv("ZK_URL_NEWS_PAGE");
    createMain();
    EXPECT_FALSE(zkInfo()->isVisible());
}

} // namespace
