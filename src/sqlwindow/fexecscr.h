#pragma once

#include "core/zkforms.h"
#include "core/zkwindows.h"
#include "platform/db/dbscript.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QComboBox;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;
class TfrmExecScrProgress;
class TfrmObject;
class TzkActionList;
class TzkConnectionComboBox;
class TzkListView;
class TzkMemo;

// Runs a list of SQL script files one after another on a connection and
// database, logging per file its errors, time and counts, and the totals.
class TfrmExecScript
    : public TzkForm
    , public IzkChildMenu
{
    Q_OBJECT
public:
    // Opens a new runner on the connection window AOwner.
    static TfrmExecScript *ShowWindow(TfrmObject *AOwner);
    explicit TfrmExecScript(TfrmObject *AOwner);
    ~TfrmExecScript() override;

    // Asks, then runs every file of the list (ExecScripts).
    void actExecExecute();
    // The run itself, without the question. A database selection that
    // fails ends the run there, told in its closing message.
    void ExecScripts();
    // Stops a run after its current file; its running batch is cancelled.
    void AbortExec();
    bool Running() const { return m_running; }

    void actAddExecute();
    void actRemoveExecute();
    void actUpExecute();
    void actDownExecute();
    void actOpenFileExecute();

    // Appends one file; the caller renumbers.
    void AddFile(const QString &path);
    void RenumberFiles();
    // Files dropped on the window: sorted by name ignoring case, then added.
    void AddDroppedFiles(QStringList paths);
    // The file passes when it reads in the chosen encoding and is not blank;
    // otherwise the reason goes to the log.
    bool CheckScriptFile(const QString &path);

    void cmbConnectionChange();
    void DBChange() override;
    void LoadWindowLayout() override;
    void SaveWindowLayout() override;
    QMenu *ChildMenu() const override { return mnuTool; }

    // The file dialog (tests replace it): "desc|pattern" pairs, the 1-based
    // filter index both ways; true with the chosen files when confirmed.
    using TFileDialog = std::function<bool(QWidget *owner, const QString &title, const QString &folder,
                                           const QString &filter, QStringList &files, int &filterIndex)>;
    static TFileDialog FileDialog;
    // Opens a file with the desktop's program for it (tests replace it).
    static std::function<bool(const QString &path)> OpenDocument;

    TzkActionList *actList = nullptr;
    QAction *actExec = nullptr;
    QAction *actAdd = nullptr;
    QAction *actRemove = nullptr;
    QAction *actUp = nullptr;
    QAction *actDown = nullptr;
    QAction *actOpenFile = nullptr;
    QAction *actExit = nullptr;
    QMenu *mnuTool = nullptr;
    QMenu *popList = nullptr;
    QToolBar *tolCmd = nullptr;
    QToolButton *btnExec = nullptr;
    QToolButton *btnExit = nullptr;
    TzkConnectionComboBox *cmbConnection = nullptr;
    QComboBox *cmbDatabase = nullptr;
    QWidget *pnlFileList = nullptr;
    QToolButton *btnAdd = nullptr;
    QToolButton *btnRemove = nullptr;
    QToolButton *btnUp = nullptr;
    QToolButton *btnDown = nullptr;
    QToolButton *btnOpenFile = nullptr;
    TzkListView *lstFile = nullptr;
    QSplitter *splFile = nullptr;
    QTabWidget *pagBottomArea = nullptr;
    QWidget *tabViewer = nullptr;
    QWidget *tabLog = nullptr;
    TzkMemo *txtSQL = nullptr;
    TzkMemo *txtLog = nullptr;
    TFDScript *scrMain = nullptr;
    QPointer<TfrmExecScrProgress> frmExecScrProgress;

    QStringList FSpoolMessagePool;
    int FSuccessCount = 0;
    int FExecCount = 0;
    QString FLastScriptEcho;
    bool FAbortExecScript = false;
    int FLastDialogFilterIndex = 0;

    // Sub-items of a list item.
    enum { siName, siExt, siFolder, siPath, siResult };

protected:
    bool FormCloseQuery() override;
    void FormClose(TCloseAction &Action) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void lstFileSelectItem();
    bool lstFileKeyDown(QKeyEvent *event);
    void scrMainSpoolPut(const QString &message, TFDScriptOutputKind kind);
    void scrMainProgress();
    // Disables the main window, its MDI children and the column windows of
    // connection windows around a run, and enables them again.
    void EnableWindows(bool enable);
    void MoveSelected(int delta);
    void Log(const QString &line);
    // Gives a log line the error mark of the image bar.
    void MarkLogLine(int line);
    void SetResult(int index, const QString &result);
    void RunFile(int index, int &runSuccess, int &runErrors);
    // Ends the run after the current file, for `why` (the first reason
    // given holds).
    void StopRun(TFDScriptStop why);

    bool m_running = false;
    int m_finalErrors = 0;
    // Why the run ended before its last file (TFDScriptStop::None: it did not), whether a
    // file ended with batches unsent, the files begun and those not.
    TFDScriptStop m_runStop = TFDScriptStop::None;
    bool m_batchesLeft = false;
    // Whether a stop or a lost link cut a batch short.
    bool m_batchCut = false;
    // Why the database could not be selected before a file (the run ended there).
    QString m_selectFailure;
    int m_started = 0;
    QStringList m_notStarted;
};

// The message that ends a run: "スクリプトの実行を終了しました。" with the
// error count; after a stop (`stop`), why it stopped, how many of the
// `files` it began, the errors, and the files not begun by path.
QString ScriptRunOutcomeText(TFDScriptStop stop, int files, int started, int errors, const QStringList &notStarted);
// The message of a run that ended because `database` could not be selected
// before a file: that it could not run (none begun) or stopped with the
// count, the errors, the reason `why` and the files not begun by path.
QString ScriptSelectFailedText(const QString &database, const QString &why, int files, int started, int errors,
                               const QStringList &notStarted);

// Puts TfrmExecScript into the opening table.
void RegisterExecScriptWindow();
