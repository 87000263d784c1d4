#pragma once

#include "core/zkforms.h"
#include "core/zkoption.h"
#include "core/zksqllog.h"
#include "sqlwindow/rMemo.h"

#include "core/zkwindows.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QAction;
class QComboBox;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;
class TFDParams;
class TFDQuery;
class TfraData;
enum class TExportRefresh;
class TfraExplan;
class TfrmObject;
class TzkActionList;
class TzkConnectionComboBox;
class TzkStringGrid;
class TzkSQLBuildConnect;
class TzkSQLDesigner;
class QMimeData;
struct TSqlBatch;

// The bind-variable grid's rule, for every window that has one: names are
// not for editing and stand on the button face; values are edited.
void SetBindGridCells(TzkStringGrid *grid);

// The window in which the user types SQL and runs it on a connection:
// the editor, the database the run switches to, and one result tab per
// batch that returns rows.
class TfrmSQL
    : public TzkForm
    , public IzkMemoHost
    , public IzkChildMenu
    , public IzkStatusText
{
    Q_OBJECT
public:
    // Builds and shows the window on the connection window AOwner (the main
    // window's current one when null).
    explicit TfrmSQL(TfrmObject *AOwner);
    ~TfrmSQL() override;

    // The run: the selection (with UsePartial) or the whole text, batch by
    // batch. Failures are shown inside the run; only the database switch
    // raises.
    void actExecExecute();
    bool actExecEnabled() const;
    void cmbConnectionSelect();
    void DBChange() override;
    void LoadWindowLayout() override;
    void SaveWindowLayout() override;
    // F5 in a source frame's editor runs the statement (when the run is
    // enabled; taken either way).
    bool EditorF5(TzkMemo *memo) override;

    // History navigation: older, newer, and the entry chosen in the history
    // and favourites dialog.
    void actPrevExecute();
    void actNextExecute();
    void actLogExecute();
    // The open dialog, then OpenFiles.
    void actOpenExecute();
    // Empties the editor and reads the files into it as one text, in the
    // order of their names without regard to case (also for dropped files).
    void OpenFiles(QStringList files);
    void actHideResultExecute();
    // Plan mode on or off: the result area of that mode.
    void btnExplanClick();
    void ResetSelectionMode();

    // --- The designer pane ---------------------------------------------------
    // Shows or hides the pane; shown, the designer reads the editor's text.
    void ShowBuildPane(bool Show);
    void btnShowDesignClick();
    // Drops popSQLType down below btnSQLType.
    void btnSQLTypeClick();
    // Checks the item of the designer's current kind.
    void popSQLTypePopup();
    // An item of popSQLType was chosen.
    void mnuSQLSelectClick(TzkSQLType Kind);
    void actInsTableExecute();
    bool actInsTableEnabled() const;
    void actDelTableExecute();
    bool actDelTableEnabled() const;
    // Drags onto the designer's surface: tables and views of a connection
    // window's object list or of the work space.
    bool SQLDesignDragOver(const QObject *Source, const QMimeData *Data) const;
    void SQLDesignDragDrop(const QObject *Source, const QMimeData *Data);
    void SQLDesignConnectDblClick(TzkSQLBuildConnect *AConnect);
    void btnInsColumnClick();
    void btnDelColumnClick();
    void btnUpColumnClick();
    void btnDownColumnClick();

    bool MemoDatabase(QString &database) const override;
    // Completion with the schema of the database chosen in cmbDatabase.
    bool MemoCodeAssist(int X, int Y) override;
    QMenu *ChildMenu() const override;
    // The message panel's text of this window: the last run's time, what
    // it did not show, or what it asks for.
    QString StatusText() const override;

    TzkActionList *actObject = nullptr;
    QAction *actExec = nullptr;
    QAction *actPrev = nullptr;
    QAction *actNext = nullptr;
    QAction *actLog = nullptr;
    QAction *actOpen = nullptr;
    QAction *actExit = nullptr;
    QAction *actHideResult = nullptr;
    QMenu *mnuTool = nullptr;
    QToolBar *tolCmd = nullptr;
    QToolBar *tolOption = nullptr;
    QToolButton *btnPrev = nullptr;
    QToolButton *btnNext = nullptr;
    QToolButton *btnLog = nullptr;
    QToolButton *btnOpen = nullptr;
    QToolButton *btnExplan = nullptr;
    QToolButton *btnHideResult = nullptr;
    QToolButton *btnShowDesign = nullptr;
    QWidget *pnlSQL = nullptr;
    QWidget *pnlBuild = nullptr;
    QWidget *pnlDesign = nullptr;
    QToolBar *tolDesign = nullptr;
    QToolButton *btnSQLType = nullptr;
    QToolButton *btnInsTable = nullptr;
    QToolButton *btnDelTable = nullptr;
    // The designer component; its design-keeping flag is SQLDesign->SQLDesign().
    TzkSQLDesigner *SQLDesign = nullptr;
    QSplitter *splDesign = nullptr;
    QToolBar *tolColumn = nullptr;
    QToolButton *btnInsColumn = nullptr;
    QToolButton *btnDelColumn = nullptr;
    QToolButton *btnUpColumn = nullptr;
    QToolButton *btnDownColumn = nullptr;
    TzkStringGrid *grdColumn = nullptr;
    // Holds pnlBuild above the editor; its handle shows with pnlBuild.
    QSplitter *splBuild = nullptr;
    QMenu *popSQLDesign = nullptr;
    QMenu *popSQLType = nullptr;
    QAction *actInsTable = nullptr;
    QAction *actDelTable = nullptr;
    QSplitter *splParam = nullptr;
    TzkStringGrid *grdParam = nullptr;
    QSplitter *splResult = nullptr;
    QTabWidget *pagExplan = nullptr;
    TfraExplan *fraExplan = nullptr;

    // Re-reads one of the last run's frames before an export: only that
    // frame's statement runs again, never the editor's other batches, and a
    // statement that may write only after the user agreed (Declined when
    // not). NotMine when the frame is not one of this window's.
    TExportRefresh RefreshFrame(TfraData *frame);

    TfraMemo *fraMemo = nullptr;
    TzkConnectionComboBox *cmbConnection = nullptr;
    QComboBox *cmbDatabase = nullptr;
    QTabWidget *pagData = nullptr;
    TfraData *fraData = nullptr;
    QToolButton *btnExec = nullptr;
    QToolButton *btnExit = nullptr;
    TFDQuery *qrySQL = nullptr;

    int FLog = -1;
    // The history entry loaded at FLog, as 前 and 次 step from it.
    TSQLLogShown FLogShown;
    // The frames of the last run by non-blank batch; entry 0 is fraData. The
    // others belong to the connection window and may go with it first.
    QList<QPointer<TfraData>> fraDatas;
    int FSQLCount = 0;
    bool FIsFirstSelect = false;
    int FTab = 0;
    int L_nResultTabHeight = 0;

    bool StopWorkForExit() override;

protected:
    // The window's own text goes back to the message panel.
    void Activate() override;
    bool FormKeyDown(QKeyEvent *event) override;
    bool FormCloseQuery() override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Builds pnlBuild with the designer and its grid into splBuild.
    void CreateBuildPane();
    // The designer pane's splitters: the places they had when the pane was
    // hidden, scaled to the present height, else shares of that height.
    void FitBuildPane();
    // The design surface keeps a usable height while the pane shows (200
    // pixels, or a third of the window when that is less): the column grid,
    // then the editor, then the results give way down to their own least
    // heights; in a window too low for that, further, so that the surface
    // still shows a table box's columns.
    void KeepDesignSurface();
    // The height of the designer's part (its tool strip and surface) that
    // KeepDesignSurface keeps.
    int UsableDesignHeight() const;
    // The result pane's height out of Total: Wanted, less while the
    // designer shows, so that the statement's part keeps a usable surface,
    // the column grid and a few lines of the editor.
    int ResultBesideDesign(int Wanted, int Total) const;
    int LeastColumnHeight() const;
    int LeastEditorHeight() const;
    QList<int> FBuildSizes;
    QList<int> FDesignSizes;
    // Shown before the window was laid out: fitted once it is. Until the
    // user moves a splitter, the fit follows the window's height.
    bool FFitBuildPane = false;
    bool FBuildFollows = false;
    void SwapColumnRows(int Row1, int Row2);
    // The column grid's buttons start from the editor's text, which may
    // have added or removed columns before the current one: the row they act
    // on is the current one found again by its expression, and made
    // current; -1 when the designer refused the text or that column is gone.
    int ReadDesignFirst();
    void ClearResults();
    // Shrinks and moves the MDI frame into the main window's work area.
    void FitIntoWorkArea();
    void runShown();
    // A text to run that holds U+0000 is refused whole before anything is
    // sent: the caret goes to the character and the message names its line.
    // True when refused.
    bool RefuseNulText();
    // Runs one batch; true when the run must stop.
    bool RunBatch(const TSqlBatch &batch, int editorLastLine);
    // The estimated plan of the run lines' first statement.
    void RunExplan(const QStringList &lines);
    // grdParam lists these names; true when it had to be shown, or a row
    // was added, dropped or renamed (its value then cleared).
    bool SetParamNames(const QStringList &names);
    // The status line that asks for the values of new markers.
    void AskParamValues();
    // Fills the parameters from the rows of grdParam that carry their names.
    void BindParams(TFDParams &params);
    // The failing batch's lines selected and its message shown; true when
    // the run must stop (the user did not tick "処理を続行する").
    bool ShowBatchError(const TSqlBatch &batch, int editorLastLine, const QString &message);
    // A close asked for while the run is on the stack: the statement is
    // cancelled and the window hidden; it closes once the run has returned.
    void StopRunForClose();
    TfraData *NewFrame();
    void ShowResultPane(bool show);
    void ShowParamGrid(bool show);
    // 前 (1) or 次 (-1): the history entry stepped to into the editor.
    void StepLog(int delta);
    void SetEditorText(const QString &text);

    // Panel 2 of the status bar, kept for when the window is active again.
    void ShowStatus(const QString &text);
    // The elapsed total of the run, then the results no tab shows and the
    // server's messages no dialog showed.
    QString RunStatusText() const;

    bool m_continue = false;
    bool m_quiet = false;
    // The editor's selection is the one this run made for an error.
    bool m_errorSelected = false;
    qint64 m_elapsed = 0;
    qint64 m_statementStart = 0;
    int m_moreResults = 0;
    QStringList m_runMessages;
    QString m_statusText;
    bool m_running = false;
    bool m_closeAfterRun = false;
};

// Puts TfrmSQL into the opening table.
void RegisterSqlWindow();
