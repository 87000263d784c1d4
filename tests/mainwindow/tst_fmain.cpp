/*
 * Checks the main window over its whole life, from parsing the command line and loading settings,
 * through the logon at first paint, window lookup and status texts, to the close that saves. In
 * most tests createMain() builds the window and main.reset() destroys it, so whatever a start
 * should load goes into the registry or the data folder beforehand. A reply to a dialog is queued
 * with answer() or WhenModal() ahead of the call that raises it, because a modal dialog blocks its
 * caller. Effects the window defers are checked after processEvents() or TzkIdleUpdate::RunNow().
 * Option and list globals outlive a window, which is why several tests set or clear them by hand.
 */
#include "fixture.h"

#include "controls/fpreview.h"
#include "controls/zkcomctrls.h"
#include "core/zkactions.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zkstsbar.h"
#include "core/zksub_datetime.h"
#include "core/zksub_workspace.h"
#include "core/zktaskbar.h"
#include "platform/encoding/textencoding.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QToolBar>
#include <QTreeWidget>

namespace {

// One argument list and the fields it should give. Strings written as {} are null, and a null
// QString equals an empty one, so the table does not tell a missing password from an empty one.
struct CommandLineCase
{
    const char *name;
    QStringList args;
    QString user, password, server;
    // Kept apart from version because 0 is ambiguous alone: "/V=9x" gives true with 0, no /V at
    // all gives false with 0.
    bool hasVersion;
    int version;
};

// Reads one stored shortcut without creating the key. The two markers let a caller tell a missing
// key or value from an empty text that was really stored.
QString readShortCut(const QString &name)
{
    TzkRegistry reg;
    if (!reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\SHORTCUT"), false))
        return QStringLiteral("<no key>");
    return reg.ValueExists(name) ? reg.ReadString(name) : QStringLiteral("<no value>");
}

} // namespace

TEST(CommandLine, ArgumentsAsTheStartReadsThem)
{
    // The /U= value is user, then "/" and password, then "@" and server, each part optional:
    // "/U=/pw@db1" has an empty user but keeps pw and db1. Prefixes match in either case while the
    // value keeps its own, so "/u=Ann" gives Ann. A repeated switch replaces the earlier one:
    // after "/U=a" and "/U=b/c" the user is b and the password c.
    const CommandLineCase cases[] = {
        {"none", {}, {}, {}, {}, false, 0},
        {"user password server", {"/U=scott/Tiger@db1"}, "scott", "Tiger", "db1", false, 0},
        {"user and server", {"/U=scott@db1"}, "scott", {}, "db1", false, 0},
        {"user only", {"/U=scott"}, "scott", {}, {}, false, 0},
        {"empty user", {"/U=/pw@db1"}, {}, "pw", "db1", false, 0},
        {"lower case prefixes", {"/u=Ann", "/v=9"}, "Ann", {}, {}, true, 9},
        {"version with letters", {"/V=9x"}, {}, {}, {}, true, 0},
        {"last wins", {"/U=a", "/V=10", "/U=b/c", "/V=12"}, "b", "c", {}, true, 12},
        {"no-op switches", {"/D", "/SYSDBA", "/SYSOPER", "other"}, {}, {}, {}, false, 0},
    };
    for (const CommandLineCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TzkCommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.User, c.user);
        EXPECT_EQ(line.Password, c.password);
        EXPECT_EQ(line.Server, c.server);
        EXPECT_EQ(line.HasVersion, c.hasVersion);
        EXPECT_EQ(line.Version, c.version);
    }
}

// Sends each text to a key code and back, so the second column is the normal form. Modifier order
// is normalised, "Ctrl+Shift+I" returning as "Shift+Ctrl+I", and a text that names no key, even
// "Ctrl+" with its valid modifier, comes back empty.
TEST(ShortCutText, StoredFormsRoundTrip)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Ctrl+S", "Ctrl+S"},
        {"Shift+Ctrl+I", "Shift+Ctrl+I"},
        {"Ctrl+Shift+I", "Shift+Ctrl+I"},
        {"Del", "Del"},
        {"F3", "F3"},
        {"Shift+F3", "Shift+F3"},
        {"Ctrl+-", "Ctrl+-"},
        {"Ctrl+PgDn", "Ctrl+PgDn"},
        {"BkSp", "BkSp"},
        {"", ""},
        {"no such key", ""},
        {"Ctrl+", ""},
    };
    for (const auto &[stored, back] : cases) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(ShortCutToText(TextToShortCut(QString::fromUtf8(stored))), QString::fromUtf8(back));
    }
}

TEST_F(MainWindowTest, StartsWithItsTitleMenusToolBarsAndImages)
{
    TfrmMain *w = createMain();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Zekalon for SQL Server"));
    EXPECT_EQ(frmMain, w);
    EXPECT_EQ(zkMainForm, w);

    // Top-level menus are read in menu bar order, so the comparison fixes their sequence as well
    // as their texts; the tool bars below are held to an order in the same way.
    QStringList tops;
    for (QAction *a : w->menuBar()->actions())
        tops << a->text();
    EXPECT_EQ(tops, (QStringList{"ファイル(&F)", "編集(&E)", "表示(&V)", "管理(&A)", "ツール(&T)", "ウィンドウ(&W)",
                                 "ヘルプ(&H)", "新機能(&N)", "活用のヒント(&I)"}));
    QStringList bars;
    for (QToolBar *bar : w->ToolBars())
        bars << bar->objectName();
    EXPECT_EQ(bars, (QStringList{"pnlDB", "pnlEdit", "pnlTool", "pnlAdmin", "pnlTool2", "pnlNewObj"}));

    // Actions and new-object buttons carry their images; kinds are indexes.
    const std::pair<const char *, int> images[] = {
        {"actDBCommit", 15},  {"actDBLogon", 13},       {"actViewSQL", 10},       {"actAdminSession", 124},
        {"actEditRedo", 143}, {"actViewTemplate", 163}, {"actEditMacroLoad", 165}};
    for (const auto &[name, image] : images) {
        SCOPED_TRACE(name);
        QAction *a = w->Action(QLatin1String(name));
        // An ASSERT rather than an EXPECT, since the following lines dereference the action and a
        // null one would crash the whole run.
        ASSERT_TRUE(a);
        EXPECT_EQ(a->property("ImageIndex").toInt(), image);
        EXPECT_FALSE(a->icon().isNull());
    }
    for (const auto &[name, kind] : {std::pair{"btnNewTable", 45}, {"btnNewSynonym", 60}, {"btnNewConst", 66}}) {
        QAction *b = w->findChild<QAction *>(QLatin1String(name));
        ASSERT_TRUE(b);
        EXPECT_EQ(b->property("ImageIndex").toInt(), kind);
        EXPECT_FALSE(b->isEnabled()) << "no connection";
    }
    for (int kind :
         {1, 2, 3, 4, 45, 46, 47, 51, 52, 57, 58, 60, 66, 68, 69, 71, 97, 116, 117, 118, 119, 120, 125, 126, 137})
        EXPECT_TRUE(w->imgMain()->HasImage(kind)) << kind;
    // Plan, trace start and stop, and the job run states.
    for (int image : {89, 108, 109, 127, 128, 129, 130})
        EXPECT_TRUE(w->imgMain()->HasImage(image)) << image;

    // Three panels, the first 200 pixels wide; StatusMessagesStayInTheirPanel expects that same
    // width after a long message.
    EXPECT_EQ(w->stsMain()->PanelCount(), 3);
    EXPECT_EQ(w->stsMain()->Panel(0)->width(), 200);
    EXPECT_EQ(w->Action(QStringLiteral("actViewSQL"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
}

// Which way an arrow image points: the side its head (most of its ink) is on.
static int arrowDirection(const QIcon &icon)
{
    // One size and a format with an alpha channel make the sum below comparable between icons.
    // Alpha alone counts as ink, so the colour of the arrow does not matter.
    const QImage image = icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
    // Sum of each pixel's alpha times its distance from the middle column. At width 16 the middle
    // is 7.5, so column 0 weighs -7.5 and column 15 weighs +7.5; a head on the left pulls the sum
    // below zero.
    double moment = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            moment += qAlpha(image.pixel(x, y)) * (x - (image.width() - 1) / 2.0);
    // A sum of exactly zero, as a blank or symmetrical image gives, counts as pointing right.
    return moment < 0 ? -1 : 1;
}

TEST_F(MainWindowTest, PreviewPageButtonsPointTheirWay)
{
    createMain();
    // No parent owns the preview, so it is destroyed when the test body ends, ahead of the
    // fixture's teardown.
    TfrmPreview preview(nullptr);
    auto *prev = preview.findChild<QAction *>(QStringLiteral("actPrevPage"));
    auto *next = preview.findChild<QAction *>(QStringLiteral("actNextPage"));
    ASSERT_TRUE(prev && next);
    ASSERT_FALSE(prev->icon().isNull());
    EXPECT_EQ(arrowDirection(prev->icon()), -1);
    EXPECT_EQ(arrowDirection(next->icon()), 1);
}

// Stores settings and history as an earlier run would have left them, then starts the window and
// checks where each value arrives.
TEST_F(MainWindowTest, LoadsSettingsFormatsAndHistoryLists)
{
    {
        // The inner block ends this registry object before the window starts, so the start reads
        // the values through objects of its own.
        TzkRegistry reg;
        reg.OpenKey(ZK_REG_ROOT, true);
        reg.WriteString(QStringLiteral("DateFormat"), QStringLiteral("dd/MM/yyyy"));
        reg.CloseKey();
        reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\SHORTCUT"), true);
        reg.WriteString(QStringLiteral("ViewSQL"), QStringLiteral("Ctrl+Q"));
        // A text that names no key is expected to leave the action without a shortcut, not to stop
        // the loading of the others.
        reg.WriteString(QStringLiteral("EditFind"), QStringLiteral("not a key"));
        reg.CloseKey();
        reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\RESERVE"), true);
        // The reserved words are the value names and their data is empty. They are written as
        // SELECT, FROM and expected back as FROM, SELECT, so the loaded list is sorted.
        reg.WriteString(QStringLiteral("SELECT"), QString());
        reg.WriteString(QStringLiteral("FROM"), QString());
        reg.CloseKey();
    }
    const QString temp = DataPath + QStringLiteral("temp/");
    QDir().mkpath(temp);
    // The line break after "2" must not add a third, empty entry, and in the next file "fav"
    // counts as a line although no break ends it.
    WriteTextFile(temp + QStringLiteral("SQLLOG.IDX"), QStringLiteral("1\r\n2\r\n"), TEncoding::GetUTF8(), true);
    WriteTextFile(temp + QStringLiteral("SQLLOGF.IDX"), QStringLiteral("fav"), TEncoding::GetUTF8(), true);

    TfrmMain *w = createMain();
    EXPECT_EQ(zkOption.DateFormat, QStringLiteral("dd/MM/yyyy"));
    // The option has to reach the global format settings too, because DateToStr takes no format
    // here: 9 March 2024 comes out as 09/03/2024, day first.
    EXPECT_EQ(FormatSettings.ShortDateFormat, QStringLiteral("dd/MM/yyyy"));
    EXPECT_EQ(DateToStr(QDate(2024, 3, 9)), QStringLiteral("09/03/2024"));
    EXPECT_EQ(SQLLogList, (QStringList{"1", "2"}));
    EXPECT_EQ(SQLLogFList, QStringList{"fav"});
    EXPECT_EQ(zkOption.ExcelExt, QStringLiteral(".xlsx"));
    EXPECT_EQ(ExcelFilter, QStringLiteral("Excelファイル(*.xlsx)|*.xlsx"));
    EXPECT_EQ(w->Action(QStringLiteral("actViewSQL"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_TRUE(w->Action(QStringLiteral("actEditFind"))->shortcut().isEmpty());
    EXPECT_EQ(ReserveWords, (QStringList{"FROM", "SELECT"}));
}

TEST_F(MainWindowTest, MissingHistoryStillLoadsTheFavourites)
{
    const QString temp = DataPath + QStringLiteral("temp/");
    QDir().mkpath(temp);
    // Removed in case the data folder already holds a history; a missing first file must not keep
    // the second from being read.
    QFile::remove(temp + QStringLiteral("SQLLOG.IDX"));
    WriteTextFile(temp + QStringLiteral("SQLLOGF.IDX"), QStringLiteral("SQLLOGF1.SQL fav\r\n"), TEncoding::GetUTF8(),
                  true);
    // A leftover entry shows that a start without a history file empties the list instead of
    // leaving the old content in it.
    SQLLogList = QStringList{"stale"};
    createMain();
    EXPECT_TRUE(SQLLogList.isEmpty());
    EXPECT_EQ(SQLLogFList, QStringList{"SQLLOGF1.SQL fav"});
}

TEST_F(MainWindowTest, FirstPaintOpensTheLogonOnceUnlessAUserIsGiven)
{
    // Each round builds and destroys its own window, since the logon belongs to the first paint of
    // a window and a used one could not show it again.
    for (const bool withUser : {false, true}) {
        SCOPED_TRACE(withUser);
        // The override is global, so it is zeroed for the round without /V=, which expects it to
        // be still 0 at the end.
        ServerVersionOverride = 0;
        TfrmMain *w = createMain();
        w->SetArguments(withUser ? QStringList{"/U=u/p@s", "/V=9"} : QStringList{});
        // Counts triggers of the action itself, so a logon is noticed whether or not a dialog
        // follows.
        QSignalSpy logon(w->Action(QStringLiteral("actDBLogon")), &QAction::triggered);
        QString dialog;
        if (!withUser)
            WhenModal([&dialog](QWidget *modal) {
                dialog = modal->objectName();
                modal->close();
            });
        w->show();
        // The paint arrives through the event loop, so show() must return with the logon still
        // pending.
        EXPECT_FALSE(w->FirstPaintDone()) << "never inside the show itself";
        processEvents();
        EXPECT_TRUE(w->FirstPaintDone());
        EXPECT_EQ(logon.count(), withUser ? 0 : 1);
        EXPECT_EQ(dialog, withUser ? "" : "frmLogon");
        // Of the arguments "/V=9" is the one that reaches the override; with no arguments it keeps
        // the 0 set above.
        EXPECT_EQ(ServerVersionOverride, withUser ? 9 : 0);
        // Hiding and showing again brings a further paint, which must not count as the first one.
        w->hide();
        w->show();
        processEvents();
        EXPECT_EQ(logon.count(), withUser ? 0 : 1) << "a second paint opens nothing";
        // Destroys this round's window before the next createMain(), and with it the action the
        // spy watched.
        main.reset();
    }
    // Put back to 0 so that the 9 of the last round does not leak into later tests.
    ServerVersionOverride = 0;
}

TEST_F(MainWindowTest, RefusedCloseSavesNothingAndAcceptedCloseSavesSettings)
{
    TfrmMain *w = createMain();
    auto *form = new TzkForm(w);
    form->setWindowTitle(QStringLiteral("changed"));
    form->ShowMDIChild();
    // A modified child makes the close ask a question; the two answers below take the refusing and
    // the accepting path with the same window.
    form->SetModified(true);
    w->show();
    processEvents();

    answer("Cancel");
    EXPECT_FALSE(w->close());
    // The expected marker is the one for a missing value, not for a missing key: the SHORTCUT key
    // can already be opened at this point, so the proof that nothing was saved is the absent
    // value.
    EXPECT_EQ(readShortCut(QStringLiteral("DBCommit")), QStringLiteral("<no value>"));
    EXPECT_EQ(w->MDIClient()->subWindowList().size(), 1);

    // "No" discards the child's change yet lets the close go on, so the settings are saved
    // although the document is not.
    answer("No");
    EXPECT_TRUE(w->close());
    // Every shortcut value is written, with an empty text for no key.
    EXPECT_EQ(readShortCut(QStringLiteral("DBCommit")), QString());
    EXPECT_EQ(readShortCut(QStringLiteral("ViewSQL")), QStringLiteral("Ctrl+S"));
    // Stored in the normal form, with Shift ahead of Ctrl, as in the round-trip table above.
    EXPECT_EQ(readShortCut(QStringLiteral("EditIndentF")), QStringLiteral("Shift+Ctrl+I"));
    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\SHORTCUT"), false));
    // One value per stored shortcut, so adding or removing an action that has one changes this
    // total.
    EXPECT_EQ(reg.GetValueNames().size(), 81);
}

// Follows one key through save and restart. "None" marks a built-in key the user took away, while
// an empty text means there was no key to begin with; if both were stored empty, the next start
// could not tell them apart and would bring Ctrl+S back.
TEST_F(MainWindowTest, ARemovedBuiltInKeyStaysRemoved)
{
    TfrmMain *w = createMain();
    w->Action(QStringLiteral("actViewSQL"))->setShortcut(QKeySequence());
    SaveSettings();
    EXPECT_EQ(readShortCut(QStringLiteral("ViewSQL")), QStringLiteral("None"));
    EXPECT_EQ(readShortCut(QStringLiteral("DBCommit")), QString()) << "no built-in key: empty as before";

    // The next start: the built-in key is not back.
    main.reset();
    w = createMain();
    EXPECT_TRUE(w->Action(QStringLiteral("actViewSQL"))->shortcut().isEmpty());
    // An untouched built-in key survives the same save and restart, so the removal affects its own
    // action alone.
    EXPECT_EQ(w->Action(QStringLiteral("actEditUndo"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_TRUE(w->Action(QStringLiteral("actDBCommit"))->shortcut().isEmpty());
}

// Walks SetDefMessage through what may be in front: nothing leaves panel 2 as it is, an editor
// gives that editor's own message, and a connection window gives its object count. The calls build
// on each other, so their order matters.
TEST_F(MainWindowTest, StatusMessages)
{
    TfrmMain *w = createMain();
    TzkStatusBar *bar = w->stsMain();
    bar->SetPanelText(2, QStringLiteral("before"));
    w->SetDefMessage();
    EXPECT_EQ(bar->PanelText(2), QStringLiteral("before")) << "no connection: unchanged";

    // With both numbers 0 the hint about the ESC key stands alone behind a space. A count without
    // a maximum reads "5件処理中...", and with a maximum it becomes the fraction "5 / 20".
    const std::tuple<int, int, const char *> loops[] = {
        {0, 0, " [ESC]キーを押すと処理を中断します。"},
        {5, 0, "5件処理中... [ESC]キーを押すと処理を中断します。"},
        {5, 20, "5 / 20 [ESC]キーを押すと処理を中断します。"},
    };
    for (const auto &[now, max, text] : loops) {
        w->SetLoopMessage(now, max);
        EXPECT_EQ(bar->PanelText(2), QString::fromUtf8(text));
    }

    FakeConnection connection;
    // Choosing this entry makes the fake the current connection, which SetDefMessage then asks for
    // its total of 12 and later for the 3 selected among them.
    AddComboConnection(w->cmbDBName(), QStringLiteral("sa @ srv.master"), &connection);
    w->cmbDBName()->setCurrentIndex(0);
    connection.Count = 12;
    w->SetDefMessage();
    EXPECT_EQ(bar->PanelText(2), QStringLiteral("12個のオブジェクトがあります。"));
    connection.Selected = 3;
    w->SetDefMessage();
    EXPECT_EQ(bar->PanelText(2), QStringLiteral("12個中 3個のオブジェクトを選択中。"));

    // An editor that becomes active shows no other window's message.
    bar->SetPanelText(2, QStringLiteral("バインド変数値を入力して下さい。"));
    // A new form has no message of its own, so the panel is expected to go empty once it becomes
    // active.
    auto *editor = new TzkForm(w);
    editor->ShowMDIChild();
    EXPECT_EQ(bar->PanelText(2), QString());
    // A command that ends while the editor is in front (an open loop of the
    // connection window, a tool's 表示) restores the editor's message, not
    // the connection's count.
    bar->SetPanelText(2, QStringLiteral(" [ESC]キーを押すと処理を中断します。"));
    w->SetDefMessage();
    EXPECT_EQ(bar->PanelText(2), QString());

    // A connection window in front shows its own count.
    auto *front = new FakeConnection(QStringLiteral("sa @ srv.other"));
    // A count of 4 against the 12 of the combo's connection, so the text shows which of the two
    // was asked.
    front->Count = 4;
    QMdiSubWindow *frame = w->MDIClient()->addSubWindow(front);
    frame->show();
    w->MDIClient()->setActiveSubWindow(frame);
    w->SetDefMessage();
    EXPECT_EQ(bar->PanelText(2), QStringLiteral("4個のオブジェクトがあります。"));
}

// A long message is clipped to its panel: it neither widens the window nor
// asks the main window for a new layout (which repainted every window).
TEST_F(MainWindowTest, StatusMessagesStayInTheirPanel)
{
    TfrmMain *w = createMain();
    w->show();
    // A layout that posts further requests is done a round of events later.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // Taken once the layout has settled, otherwise a late layout pass could change the width and
    // be blamed on the message.
    const int minimum = w->minimumSizeHint().width();
    // Event filter that counts layout requests and returns false, so each event still reaches its
    // receiver and the window behaves as usual.
    struct LayoutRequests : QObject
    {
        int Count = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            // The comparison adds 1 for a layout request and 0 for any other event.
            Count += e->type() == QEvent::LayoutRequest;
            return false;
        }
    } requests;
    // Installed on the application object, so it sees the events of the main window and its
    // children alike, whichever widget asks for the layout.
    qApp->installEventFilter(&requests);
    w->stsMain()->SetPanelText(2, QString(400, QLatin1Char('x')));
    w->stsMain()->SetPanelText(0, QStringLiteral("行 1"));
    // A layout request is posted, not sent, so the same number of rounds as above gives a late one
    // the time to arrive and be counted.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    qApp->removeEventFilter(&requests);
    EXPECT_EQ(requests.Count, 0);
    EXPECT_EQ(w->minimumSizeHint().width(), minimum);
    EXPECT_EQ(w->stsMain()->Panel(0)->width(), 200);
    // Clipping concerns the display; the panel still returns all 400 characters.
    EXPECT_EQ(w->stsMain()->PanelText(2), QString(400, QLatin1Char('x')));
}

TEST_F(MainWindowTest, FindWindowAndGetDBForm)
{
    TfrmMain *w = createMain();
    auto *first = new TzkForm(w);
    first->setWindowTitle(QStringLiteral("TABLE - db.dbo.T1"));
    first->ShowMDIChild();
    auto *second = new TzkForm(w);
    second->setWindowTitle(QStringLiteral("TABLE - db.dbo.T2"));
    second->ShowMDIChild();
    // The form shown last is active. The lookups below need this starting point to show whether
    // they moved the activation.
    ASSERT_EQ(w->MDIClient()->activeSubWindow(), second->MDIFrame());

    // Titles are compared with case, so "table" finds nothing. The last argument asks to bring the
    // match forward.
    EXPECT_EQ(w->FindWindow(TzkForm::staticMetaObject, QStringLiteral("table - db.dbo.T1"), true), nullptr);
    EXPECT_EQ(w->FindWindow(TzkForm::staticMetaObject, QStringLiteral("TABLE - db.dbo.T1"), false), first);
    EXPECT_EQ(w->MDIClient()->activeSubWindow(), second->MDIFrame()) << "not brought forward";
    // A base class matches as well: asking for QWidget finds a TzkForm with that title, whereas
    // QMenu, which the form does not derive from, finds none even though the title fits.
    EXPECT_EQ(w->FindWindow(QWidget::staticMetaObject, QStringLiteral("TABLE - db.dbo.T1"), true), first);
    EXPECT_EQ(w->MDIClient()->activeSubWindow(), first->MDIFrame());
    EXPECT_EQ(w->FindWindow(QMenu::staticMetaObject, QStringLiteral("TABLE - db.dbo.T1"), true), nullptr);

    // Two connection windows with one text: the current one, else the later one.
    auto *a = new FakeConnection(QStringLiteral("sa @ s.db"));
    auto *b = new FakeConnection(QStringLiteral("sa @ s.db"));
    w->MDIClient()->addSubWindow(a);
    w->MDIClient()->addSubWindow(b);
    // Neither window is current yet, so the one added last wins. Once the combo below selects the
    // first, that one is preferred for the same text.
    EXPECT_EQ(w->GetDBForm(QStringLiteral("sa @ s.db")), b);
    AddComboConnection(w->cmbDBName(), QStringLiteral("sa @ s.db"), a);
    w->cmbDBName()->setCurrentIndex(0);
    EXPECT_EQ(w->CurrentForm(), a);
    EXPECT_EQ(w->GetDBForm(QStringLiteral("sa @ s.db")), a);
    EXPECT_EQ(w->GetDBForm(QStringLiteral("SA @ s.db")), nullptr);

    // Shortcuts go to both connection windows, the current one and the one behind it, and to each
    // exactly once.
    w->SetShortCut();
    EXPECT_EQ(a->ShortCutCalls, 1);
    EXPECT_EQ(b->ShortCutCalls, 1);
}

// Two logons of one login to one database share their text: a window finds
// its connection, and is found, by the connection window it works on; the
// combo and the window menu name each session.
TEST_F(MainWindowTest, ConnectionsOfOneTextAreToldApartByTheirWindow)
{
    TfrmMain *w = createMain();
    w->show();
    auto *a = new FakeConnection(QStringLiteral("sa @ s.db"));
    auto *b = new FakeConnection(QStringLiteral("sa @ s.db"));
    // As children of the main window the two fakes are deleted with it. They are not placed in the
    // MDI area, so the SQL windows are its only children here.
    a->setParent(w);
    b->setParent(w);
    a->SPID = 51;
    b->SPID = 52;
    QComboBox *combo = w->cmbDBName();
    AddComboConnection(combo, QStringLiteral("sa @ s.db"), a);
    AddComboConnection(combo, QStringLiteral("sa @ s.db"), b);
    TzkForm *forms[2] = {new TzkForm(w), new TzkForm(w)};
    // This link tells the two forms apart, since they get the same title below and their
    // connections share one text.
    forms[0]->SetOwnerForm(a);
    forms[1]->SetOwnerForm(b);
    for (TzkForm *f : forms) {
        f->setWindowTitle(QStringLiteral("SQL - sa @ s.db"));
        f->ShowMDIChild();
    }
    QCoreApplication::processEvents();

    // Returns to the first form after the second, so the current connection must follow each
    // activation in both directions and not stay with the last one chosen.
    for (int i : {0, 1, 0}) {
        SCOPED_TRACE(i);
        w->MDIClient()->setActiveSubWindow(forms[i]->MDIFrame());
        QCoreApplication::processEvents();
        EXPECT_EQ(w->CurrentForm(), i == 0 ? a : b);
        EXPECT_EQ(w->FindWindow(TzkForm::staticMetaObject, QStringLiteral("SQL - sa @ s.db"), false, i == 0 ? a : b),
                  forms[i]);
    }
    EXPECT_EQ(ComboConnectionLabel(combo, 0), QStringLiteral("sa @ s.db (SPID 51)"));
    EXPECT_EQ(ComboConnectionLabel(combo, 1), QStringLiteral("sa @ s.db (SPID 52)"));
    // The session number belongs to the label; the item's own text stays plain, the same for both
    // entries.
    EXPECT_EQ(combo->itemText(1), QStringLiteral("sa @ s.db"));

    QMenu *menu = w->menuBar()->findChild<QMenu *>(QStringLiteral("mnuWindow"));
    ASSERT_TRUE(menu);
    // The window list is filled when the menu is about to show. The signal is emitted by hand
    // because the menu is not opened here.
    emit menu->aboutToShow();
    QStringList listed;
    for (QAction *item : menu->actions())
        if (item->text().contains(QLatin1String("SQL - ")))
            listed << item->text();
    EXPECT_EQ(listed, (QStringList{"&1 SQL - sa @ s.db (SPID 51)", "&2 SQL - sa @ s.db (SPID 52)"}));
}

TEST_F(MainWindowTest, IdleUpdateDisablesCommandsWithoutHandlerAndFollowsTheWindows)
{
    TfrmMain *w = createMain();
    // Runs an update pass at once, so the states can be read without waiting for the event loop.
    TzkIdleUpdate::RunNow();
    EXPECT_FALSE(w->Action(QStringLiteral("actViewSQL"))->isEnabled()) << "no connection";
    EXPECT_TRUE(w->Action(QStringLiteral("actDBLogon"))->isEnabled());
    EXPECT_TRUE(w->Action(QStringLiteral("actFileExit"))->isEnabled());
    EXPECT_FALSE(w->Action(QStringLiteral("actWindowClose"))->isEnabled());

    auto *form = new TzkForm(w);
    form->ShowMDIChild();
    // Read after the form is shown but before events run, so the rise checked below comes from a
    // pass that was still pending, not from the RunNow() above.
    const int passes = TzkIdleUpdate::PassCount();
    processEvents();
    EXPECT_GT(TzkIdleUpdate::PassCount(), passes) << "the new window armed a pass";
    EXPECT_TRUE(w->Action(QStringLiteral("actWindowClose"))->isEnabled());
}

TEST_F(MainWindowTest, AFailingCloseStepIsReportedAndTheOthersStillRun)
{
    TfrmMain *w = createMain();
    w->show();
    processEvents();
    // Read-only access on the shared registry object makes the saving of settings fail during the
    // close.
    zkReg->SetAccess(KEY_READ);
    QString shown;
    WhenModal([&shown](QWidget *box) {
        for (QLabel *label : box->findChildren<QLabel *>())
            shown += label->text();
        box->close();
    });
    // The failure is reported in a box, yet the close is still accepted: one failed step must not
    // keep the program open.
    EXPECT_TRUE(w->close());
    // Restored before the checks, because the object is global and later tests need to write.
    zkReg->SetAccess(KEY_ALL_ACCESS);
    EXPECT_TRUE(shown.contains(QStringLiteral("終了時の保存に失敗しました。")));
    EXPECT_TRUE(shown.contains(QStringLiteral("設定の保存")));
    // The report names the settings step and leaves out the window layout step, which shows that
    // the layout was saved without an error.
    EXPECT_FALSE(shown.contains(QStringLiteral("ウィンドウ配置の保存")));
}

TEST_F(MainWindowTest, WorkSpaceListsTheEntriesOfOpenConnections)
{
    TfrmMain *w = createMain();
    auto *a = new FakeConnection(QStringLiteral("sa @ s1.db"));
    auto *b = new FakeConnection(QStringLiteral("sa @ s2.db"));
    w->MDIClient()->addSubWindow(a);
    w->MDIClient()->addSubWindow(b);
    // Entries for two open connections and one, "sa @ s9.db", that has no window. The last field
    // is the connection text that links an entry to its window.
    WorkSpaceList = {{45,
                      QStringLiteral("t2"),
                      QStringLiteral("dbo"),
                      QStringLiteral("T2"),
                      {},
                      QStringLiteral("db"),
                      QStringLiteral("sa @ s2.db")},
                     {47,
                      QStringLiteral("v1"),
                      QStringLiteral("dbo"),
                      QStringLiteral("V1"),
                      {},
                      QStringLiteral("db"),
                      QStringLiteral("sa @ s1.db")},
                     {51,
                      QStringLiteral("p9"),
                      QStringLiteral("dbo"),
                      QStringLiteral("P9"),
                      {},
                      QStringLiteral("db"),
                      QStringLiteral("sa @ s9.db")}};
    // The strip reads the stored list each time it is shown.
    SaveWorkSpace();
    auto *list = w->findChild<TzkListView *>(QStringLiteral("lstWorkSpace"));
    ASSERT_TRUE(list);
    // Joins caption and first column, so one string list checks both and their order.
    auto captions = [list] {
        QStringList out;
        for (int i = 0; i < list->ItemCount(); ++i)
            out << list->Item(i).Caption + QLatin1Char('/') + list->Item(i).SubItem(0);
        return out;
    };
    w->ShowWorkSpace(nullptr);
    EXPECT_EQ(captions(), (QStringList{"t2/T2", "v1/V1"})) << "sorted by caption; closed connections left out";
    // The connection passed in is treated as already gone: its entry t2 drops out although its
    // window is still open.
    w->ShowWorkSpace(b);
    EXPECT_EQ(captions(), QStringList{"v1/V1"});
    EXPECT_EQ(WorkSpaceList.size(), 3) << "entries of closed connections stay";
    // The list is global, so it is emptied for the tests that follow.
    WorkSpaceList.clear();
}
