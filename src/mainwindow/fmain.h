#pragma once

#include "core/zkoption.h"
#include "core/zkshortcut.h"
#include "core/zksub_files.h"
#include "core/zkwindows.h"

#include <QHash>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QKeyEvent;
class QActionGroup;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSpinBox;
class QSplitter;
class QToolBar;
class TfrmObject;
class TzkActionList;
class TzkConnectionComboBox;
class TzkImageList;
class TzkListView;
struct TzkListItem;
struct TzkWorkSpace;
class TzkStatusBar;
class TzkRegistry;
class TzkTaskBar;
class THTMLHelp;

// What the command line asks for: "/U=user/password@server" (only a
// non-empty user matters: it suppresses the logon dialog at start) and
// "/V=n" (the server version of new connection and SQL windows). The last of
// each wins; every other argument is ignored.
struct TzkCommandLine
{
    QString User;
    QString Password;
    QString Server;
    bool HasVersion = false;
    int Version = 0;
};
TzkCommandLine ParseCommandLine(const QStringList &arguments);

// The program's one main window: the MDI frame every other window lives in,
// with the menus, the six tool bars, the task bar and the status bar.
class TfrmMain
    : public QMainWindow
    , public IzkMainForm
{
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // --- IzkMainForm --------------------------------------------------------
    QMainWindow *Window() override { return this; }
    QMdiArea *MDIClient() const override { return m_mdiArea; }
    QComboBox *cmbDBName() const override;
    TzkTaskBar *pagTaskBar() const override { return m_pagTaskBar; }
    TzkStatusBar *stsMain() const override { return m_stsMain; }
    TzkImageList *imgMain() const override { return m_imgMain; }
    QMenu *popEditor() const override { return m_popEditor; }
    QMenu *mnuReportMenu() const override;
    QMenu *mnuCommandMenu() const override;
    // Rebuild the user-command and report menus from their files (and the
    // copies of every connection window), and the web-page menu.
    void SetCommandList();
    void SetReportList() override;
    void SetHomePage();
    // Runs `work` on every connection window, from the last to the first.
    void ForEachConnectionWindow(const std::function<void(TfrmObject *)> &work);
    TzkPrintdata *prtData() const override { return m_prtData.get(); }
    TzkConnectionWindow *CurrentForm() const override;
    void MenuUpdate() override;
    void cmbDBNameChange() override;
    void SetDefMessage() override;
    void SetLoopMessage(int NowCount, int MaxCount) override;
    void SetProgressMessage(int NowCount, int MaxCount) override;
    void ShowWorkSpace(TzkConnectionWindow *EraseForm) override;
    QWidget *FindWindow(const QMetaObject &cls, const QString &caption, bool showWindow,
                        const TzkConnectionWindow *connection = nullptr) override;
    bool Closing() const override { return m_closing; }

    // --- Services -------------------------------------------------------------
    // The connection window whose connection text equals `ServerName`: the
    // current one first, then the MDI children from the last.
    TzkConnectionWindow *GetDBForm(const QString &ServerName) const;
    // Applies the shortcut settings to every connection window.
    void SetShortCut();
    QString RecentObjectCheck(int ObjectType, const QString &DataBase, const QString &Schema, const QString &ObjectName,
                              const QString &ParentObject, const QString &Connect = QString()) override;

    // The help component that serves F1 and the help commands.
    THTMLHelp *hlpMain() const { return m_hlpMain; }

    // The action of actMain named `name`; null when none is.
    QAction *Action(const QString &name) const;
    TzkActionList *actMain() const { return m_actMain; }
    QToolBar *ToolBar(const QString &name) const;
    QList<QToolBar *> ToolBars() const { return m_toolBars; }

    // --- Layout (fmain_layout.cpp) ---------------------------------------------
    // Puts the work space on a side (1 top, 2 bottom, 3 left, 4 right) with
    // the smaller of half the client extent and `size` (at least 1); other
    // sides change nothing.
    void PlaceWorkSpace(int align, int size);
    int WorkSpaceAlign() const { return m_workSpaceAlign; }
    // The work space's height (top, bottom) or width (left, right).
    int WorkSpaceSize() const;
    // The six tool bars back in their built-in rows, docked and visible.
    void ResetToolBarPositions();
    // A tool bar floats in a window of its own (ours or one the user dragged
    // out).
    bool ToolBarFloating(QToolBar *bar) const;
    // Floats the bar in a tool window whose frame is at `topLeft`.
    void FloatToolBar(QToolBar *bar, const QPoint &topLeft);
    // Shows or hides a bar together with its floating window.
    void SetToolBarVisible(QToolBar *bar, bool visible);
    // The floating window of a bar; null when it is docked.
    QWidget *ToolBarWindow(QToolBar *bar) const;
    // Restores and writes the layout under GUI\MAIN.
    void LoadLayout();
    void SaveLayout();

    // --- Task bar ----------------------------------------------------------------
    // Remembers the tab under `pos` (task-bar coordinates) and shows its
    // window's caption as the bar's tooltip.
    void pagTaskBarMouseMove(const QPoint &pos);
    // "閉じる": the window of the remembered tab, else the active one.
    void mnuCloseWindowClick();
    int MouseOverTaskTab() const { return FMouseOverTaskTab; }

    // --- View menu -----------------------------------------------------------------
    // The menu opens: the list-style and refresh items need a connection
    // window; the check marks follow the bars' visibility.
    void mnuDisplayClick();
    // "最新の情報に更新(&R)": from the F5 key in a SQL editor the editor's
    // own command runs instead; otherwise the active window reloads.
    void mnuReloadClick(bool fromKey);
    // "位置の初期化" after the user's confirmation.
    void mnuToolbarResetClick();
    // A mouse button released at `globalPos`: the right one over the top
    // bar (on a tool bar or between them) pops the tool-bar menu up there.
    // True when it did.
    bool ctlTopMouseUp(Qt::MouseButton button, const QPoint &globalPos);
    // The top bar's rectangle in this window's coordinates: from below the
    // menu bar to the client area.
    QRect ctlTopRect() const;

    // --- Help, news and web pages (fmain_help.cpp) ----------------------------------
    // "新機能(&N)": the help topic of the new features.
    void mnuNewFeaturesClick();
    // The news check at start-up: marks "活用のヒント(&I)" with image 166
    // when the news file is newer than the news last opened.
    void prcCheckZKInfoUpdated();
    // "活用のヒント(&I)": records the news as seen and opens the news page.
    void mnuZkInfoClick();
    void actHelpSupportExecute();
    // The image index "活用のヒント(&I)" shows; -1 for none.
    int ZkInfoImageIndex() const;
    // The time of the news last opened ("NewZkInfoTime"); 2000-01-01
    // 00:00:00 when none was.
    static TDateTime ReadNewZkInfoTime();
    static TDateTime DefaultNewZkInfoTime();
    // What the news check and the web-page commands reach out with; tests
    // replace them.
    struct TzkWebServices
    {
        std::function<bool()> Connected;
        std::function<TzkUrlInfo(const QString &url)> UrlInfo;
        std::function<void(const QString &url)> OpenPage;
    };
    static TzkWebServices WebServices;

    // --- Client tools (fmain_clienttools.cpp) -------------------------------------------
    // "fisql (FreeTDS)": an SQL shell on the current connection in a
    // terminal, after the question (with "自動ログイン").
    void actViewMSExecute();
    // The import and export program of the options, after the question.
    void actViewMSDTSExecute();
    void actViewMSUpdate();
    void actViewMSDTSUpdate();
    // Starts a program without waiting for it; tests replace it. False when
    // it could not be started.
    static std::function<bool(const QString &program, const QStringList &arguments, const QString &folder)>
        StartProgram;
    TzkListView *lstWorkSpace() const { return m_lstWorkSpace; }

    // --- Recent objects and work space (fmain_workspace.cpp) -----------------------
    // The type the work space's items are dragged as (a SQL window takes
    // them apart differently from an object list's).
    static const QString WorkSpaceDragType;
    // The entry a strip item shows: caption Title, image ObjectType,
    // sub-items ObjectName, DataBase, Schema, ParentObject, Connect.
    static TzkWorkSpace WorkSpaceEntryOf(const TzkListItem &item);
    // The File menu opens: its recent-object items show the current
    // connection's list; the submenu is disabled without one.
    void SetRecentObjectMenu();
    // Opens the recent object of the item on its connection window.
    void mnuRecentObjectClick(QAction *Sender);
    // A drag may drop here when it comes from an open connection window's
    // object list.
    bool lstWorkSpaceDragOver(TzkListView *source) const;
    // Adds the source list's selected objects (each once) and shows the list.
    void lstWorkSpaceDragDrop(TzkListView *source);
    void lstWorkSpaceDblClick();
    bool lstWorkSpaceEdited(int item, QString &text);
    bool lstWorkSpaceKeyDown(QKeyEvent *event);
    void popWorkSpacePopup();
    QMenu *popWorkSpace() const { return m_popWorkSpace; }
    // Opens the selected entries on their connection windows.
    void WorkSpaceOpen(TOpenMode mode);
    void mnuWorkSpaceOpenDataTopRecordClick();
    void mnuWorkSpaceExecClick();
    void mnuWorkSpaceRenameClick();
    void mnuWorkSpaceDeleteClick();
    // 1 top, 2 bottom, 3 left, 4 right; only while the list is visible.
    void mnuWorkSpaceAlignClick(int align);
    void mnuWorkSpaceHideClick();
    // The View menu's "ワークスペース".
    void mnuWorkSpaceClick(bool on);

    // The logon command: the logon dialog.
    void actDBLogonExecute();

    // --- Commands on the current connection ----------------------------------
    // Commit and roll back the current connection's transaction; a new one
    // starts at once while the option AutoTran is on. A failure shows the
    // server's error and leaves the status bar as it was. A rollback reloads
    // the active table or view editor when it shows its data tab.
    void actDBCommitExecute();
    void actDBRollbackExecute();
    // Brings the current connection window forward and closes it; the window
    // may refuse.
    void actDBLogoffExecute();
    // The editor options dialog; after OK, the settings reach every SQL
    // editor (ApplyEditorOptions). `spnFontSize`: the font-size box of the
    // source-editor frame that asked, null from the menu.
    void actToolEditorOptionExecute(QSpinBox *spnFontSize = nullptr);
    // Gives the shared editor settings, the editor pop-up, the completion
    // settings and the key-macro list to every SQL editor of every MDI child
    // and repaints it; then shows the settings' font size in `spnFontSize`
    // (may be null).
    void ApplyEditorOptions(QSpinBox *spnFontSize);
    // A new object of the button's kind (its "ImageIndex") on the current
    // connection. Errors are swallowed.
    void btnNewClick(QAction *Sender);
    // The user command or report of a menu item, run by the current
    // connection window. Errors are swallowed.
    void mnuUserCommandClick(QAction *Sender);
    void mnuReportClick(QAction *Sender);
    // Shows the active MDI child's own menu (IzkChildMenu) in the menu bar
    // between "編集(&E)" and "表示(&V)", or none there.
    void ShowChildMenu();
    // The child menu the menu bar shows now; null for none.
    QMenu *ChildMenu() const { return m_childMenu; }

    // The command-line arguments (without the program's name) that the first
    // paint reads; the application's at creation.
    void SetArguments(const QStringList &arguments) { m_arguments = arguments; }

    // True once the first-paint step (layout, command line, logon) has run.
    bool FirstPaintDone() const { return m_firstPaintDone; }
    // The command line's user and password, as read at the first paint.
    const TzkCommandLine &CommandLine() const { return m_commandLine; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // QMainWindow's own menu of bars and docks: none (ours opens on release).
    QMenu *createPopupMenu() override { return nullptr; }

private:
    // Start-up and shut-down.
    void CreateComponents();
    // Lets go of everything that points at this window (end of the
    // destructor, or a start-up that failed).
    void Detach();
    void CreateActions();
    void CreateMenus();
    void CreateToolBars();
    void LoadImages();
    void FormCreate();
    void FormPaint();
    void FormCloseQuery();
    void FormClose();
    // Goes on with an exit that waited for a window to stop its run.
    void ResumeExit();
    void LoadSQLLogLists();
    void SetExcelExt();
    void ReadCommandLine();
    void RegisterShortCutSettings();

    // The work space's pop-up and handlers, the recent-object menu items.
    void CreateWorkSpace();

    // Commands and their enabling (fmain_commands.cpp).
    void CreateCommands();
    // The key-macro commands on the focused SQL editor (fmain_macro.cpp).
    void CreateMacroCommands();
    // The edit commands on the focused control (fmain_edit.cpp).
    void CreateEditCommands();
    // The control the edit commands act on: the focus widget, or the one
    // focused before a tool bar took the focus.
    QWidget *EditFocus() const;
    // Opens a window of another folder through the opening table: owned by
    // the current connection window (nothing without one), or by none.
    void OpenToolWindow(const QString &windowClass, bool needsConnection = true);
    // Another item for an action's command, with the action's caption and
    // image; its enabled state is its own unless `mirror`.
    QAction *CommandItem(const QString &name, const QString &actionName, bool mirror);

    // One tool bar's values; `place` gets its (left, row) in the top bar.
    // False when the bar floats; else `place` is its (left, row).
    bool LoadToolBarLayout(QToolBar *bar, TzkRegistry &reg, QPoint &place);
    void SaveToolBarLayout(QToolBar *bar, TzkRegistry &reg);
    // A docked bar's rectangle as stored: top 2 + 28 x row, its own left.
    QRect ToolBarRect(QToolBar *bar) const;
    // Docks the bars at the top in rows by (row, left).
    void ArrangeToolBars(const QList<std::pair<QToolBar *, QPoint>> &places);

    // Help, the web pages, the news check and the tool-bar pop-up
    // (fmain_help.cpp).
    void CreateHelp();
    void ReleaseHelp();
    // The client tools (fmain_clienttools.cpp).
    void CreateClientToolCommands();

    // Window commands.
    void TileWindows(Qt::Orientation orientation);
    void pagTaskBarChange(int index);
    void MDIChildActivated(QMdiSubWindow *window);
    QList<QMdiSubWindow *> MDIChildren() const;

    QMdiArea *m_mdiArea = nullptr;
    QSplitter *m_splWorkSpace = nullptr;
    TzkListView *m_lstWorkSpace = nullptr;
    int m_workSpaceAlign = 2;
    // The FormID of the task-bar tab under the pointer at the last move; 0
    // for none.
    int FMouseOverTaskTab = 0;
    // Set while the refresh item runs from its key.
    bool m_reloadFromKey = false;
    // The floating windows of the tool bars we float ourselves.
    QHash<QToolBar *, QPointer<QWidget>> m_toolBarWindows;
    // Each docked bar's (left, row) as last arranged.
    QHash<QToolBar *, QPoint> m_toolBarPlaces;
    QWidget *m_pnlTaskBar = nullptr;
    TzkTaskBar *m_pagTaskBar = nullptr;
    TzkStatusBar *m_stsMain = nullptr;
    TzkImageList *m_imgMain = nullptr;
    TzkConnectionComboBox *m_cmbDBName = nullptr;
    TzkActionList *m_actMain = nullptr;
    QMenu *m_popEditor = nullptr;
    QMenu *m_mnuDisplay = nullptr;
    QMenu *m_popTask = nullptr;
    QMenu *m_popWorkSpace = nullptr;
    QPointer<QMenu> m_childMenu;
    QPointer<QWidget> m_lastEditFocus;
    std::unique_ptr<TzkPrintdata> m_prtData;
    QList<QToolBar *> m_toolBars;
    THTMLHelp *m_hlpMain = nullptr;

    QStringList m_arguments;
    TzkCommandLine m_commandLine;
    bool m_firstPaintDone = false;
    bool m_firstPaintQueued = false;
    bool m_closing = false;

    // News check state.
    bool L_bZkInfoInitCheck = true;
    bool L_bCheckingZkInfo = false;
    bool L_bExistNewZkInfo = false;
    bool L_bInternetConnected = false;
    bool L_bExistZkInfoUpFlg = false;
};

// The main window, through which every subsystem reaches it.
extern TfrmMain *frmMain;

// The window classes the main window's commands open through the opening
// table; the folders' register functions must register every one.
QStringList MainWindowClasses();

// --- The SQL shell of the client tools -------------------------------------------------------

// The SQL shell the client-tool command starts: the option MS_EXE, or when
// that is empty "fisql" found on the PATH; empty when there is none.
QString ClientToolPath();
// The terminal the shell runs in (the desktop's, through Debian's
// alternatives); empty when there is none.
QString ClientToolTerminal();
// The client-tool commands are enabled by what was found of their programs
// within the last second; this makes the next update look again.
void ForgetProgramChecks();

struct TzkClientToolLogon
{
    QString Server; // as the connection names it: "host", "host,port", "host\instance"
    QString DataBase;
    QString Login;
    bool WindowsAuth = false;
};
// The shell's arguments for the connection: none without automatic logon;
// with it -S the server ("host,port" becomes "host:port", the form the shell
// reads), -D the database and, for SQL Server authentication, -U the login.
// Never the password: a command line is readable by every local user, and
// the shell asks for it.
QStringList ClientToolArguments(const TzkClientToolLogon &logon, bool autoLogon);
