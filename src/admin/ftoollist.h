#pragma once

// What the list tool windows share (the principal list, the database list,
// the storage window): an MDI child owned by the main window that works on
// the connection of its own connection combo, with a tool bar and menu of
// the list commands, the loop over the selected rows, the transaction frame
// of commands that change the server, and the list's clipboard, Excel and
// script outputs.

#include "connection/fobject_delete.h"
#include "connection/fobject_script.h"
#include "connection/rowrun.h"
#include "core/zkforms.h"
#include "core/zksub_files.h"
#include "core/zkwindows.h"
#include "platform/rtl/exceptions.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QHBoxLayout;
class QMenu;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class TFDConnection;
class TFDQuery;
class TfrmObject;
class TzkActionList;
class TzkListView;
struct TRowDeleteResult;
struct TzkListItem;

class TfrmToolList
    : public TzkForm
    , public IzkChildMenu
{
    Q_OBJECT
public:
    // Owned by the main window (AOwner's when there is none), working on
    // AOwner's connection. `layoutKey` names the size's settings key under GUI.
    TfrmToolList(TfrmObject *AOwner, const QString &layoutKey);

    // The connection window the window works on.
    TfrmObject *Connection() const;

    // title + " - " + login @ server.database of the connection window's
    // session: the caption that tells one window of a class from another.
    static QString ToolCaption(const QString &title, TfrmObject *form);

    QMenu *ChildMenu() const override { return mnuTool; }

    // Rebuilds the connection items; closes the window when its own
    // connection is no longer among them.
    void DBChange() override;
    void LoadWindowLayout() override;
    void SaveWindowLayout() override;

    // The list the commands work on now (the active page's).
    virtual TzkListView *List() const = 0;
    // The list's fixed name in the proposed Excel file ("DATABASE_LIST").
    virtual QString ExcelListName() const = 0;

    // The output button's drop-down; the selected rows to the clipboard or
    // a new workbook, by the options.
    void actOutputExecute();
    void actOutputToClipboardExecute();
    void actOutputToExcelFileExecute();

    // The workbook name dialog (ShowExcelSaveDialog); tests replace it.
    std::function<bool(QWidget *owner, QString &fileName)> AskExcelFile;

    TzkActionList *actObject = nullptr;
    QMenu *mnuTool = nullptr;
    QMenu *popOutput = nullptr;
    QToolBar *tolCmd = nullptr;
    QToolButton *btnOutput = nullptr;
    QWidget *pnlName = nullptr;
    TzkConnectionComboBox *cmbConnection = nullptr;
    // The commands every list window has; BuildFrame creates them with their
    // captions and images, the window gives them handlers and hints.
    QAction *actNew = nullptr;
    QAction *actOpen = nullptr;
    QAction *actScript = nullptr;
    QAction *actOutput = nullptr;
    QAction *actOutputToExcelFile = nullptr;
    QAction *actOutputToClipboard = nullptr;
    QAction *actDelete = nullptr;
    QAction *actRefresh = nullptr;
    QAction *actExit = nullptr;

protected:
    // Creates the actions, the tool bar (new, open, output, delete, refresh,
    // exit; beside it the panel with the connection combo) and the menu
    // `menuTitle`; the window adds its own menu entries to mnuTool. Returns
    // the window's top layout, the tool bar in it. Call first.
    QVBoxLayout *BuildFrame(const QString &menuTitle);
    // A captioned button of `action` on the tool bar, before the button of
    // `before` (BuildFrame's buttons are widgets: QToolBar::insertAction
    // cannot find them).
    QToolButton *InsertCommandButton(QAction *action, QAction *before);
    // A label and a control appended to the tool bar's panel.
    void AddPanelControl(const QString &label, QWidget *control);
    // A report list for the commands: multi-select, row select, read-only,
    // the main window's images; Enter and double-click run actOpen's handler,
    // Delete runs actDelete's, a right click pops up mnuTool.
    TzkListView *CreateList(QWidget *parent, const char *name);
    // An action of the window's list, with the main window's image (-1: none).
    QAction *AddAction(const char *name, const QString &caption, int image, const QString &hint = QString());
    // Gives the action the main window's image (-1: none) unless it has it:
    // the enabling runs after every burst of events, and an icon set anew
    // repaints and relays out the tool bar each time.
    static void SetActionImage(QAction *action, int image);

    // The action's handler and its enabling: `update` runs first (a key or a
    // double-click reaches the handler directly), `run` only while the
    // action is enabled; what it raises goes to the error display.
    void BindCommand(QAction *action, std::function<void()> run, std::function<void()> update);

    // Copies the main window's connections (without Azure SQL Database ones
    // when `withoutAzure`) and selects the window's own; its index, -1 when
    // missing.
    int FillConnections(bool withoutAzure = false);
    // The user chose an item of cmbConnection: the main window's combo selects
    // that connection, the window moves to it and its colours. False when the
    // item carries none.
    bool SwitchToChosenConnection();

    // Runs a handler's step; what it raises goes to the error display (the
    // silent abort shows nothing).
    static void RunSafely(const std::function<void()> &step);

private:
    QString m_layoutKey;
    QHBoxLayout *m_panel = nullptr;
    bool m_withoutAzure = false;
};

// --- What every tool window of the main window shares -------------------------

// The component owner of a tool window: the main window; the connection
// window where there is none.
QObject *ToolWindowOwner(TfrmObject *owner);
// title + " - " + login @ server.database of the connection window's session.
QString ToolWindowCaption(const QString &title, TfrmObject *form);
// An action's hint as "short|long": the tool tip and the status bar text.
void SetToolActionHint(QAction *action, const QString &hint);

// Opens a tool-list window of class W on AOwner's connection window and
// fills it with `load(window)`; a window whose filling fails is closed again.
// EAbort without a connection window, or while one of the same caption is
// open (brought to the front).
template<class W, class Load>
W *ShowToolListWindow(TfrmObject *AOwner, const QString &title, Load load)
{
    if (!AOwner)
        Abort();
    if (zkMainForm
        && zkMainForm->FindWindow(W::staticMetaObject, TfrmToolList::ToolCaption(title, AOwner), true, AOwner))
        Abort();
    auto *w = new W(AOwner);
    try {
        w->ShowMDIChild();
        load(w);
    } catch (...) {
        w->Close();
        throw;
    }
    return w;
}
// Copies the main window's connections into the combo (without Azure SQL
// Database ones when `withoutAzure`) and selects the one of `own`'s session;
// its index, -1 when missing.
int FillToolConnections(QComboBox *combo, const TzkConnectionWindow *own, bool withoutAzure);
// The user chose an item of `combo`: `form` moves to that connection and its
// colours; with `selectInMain` the main window's combo selects that
// connection first. False when the item carries no connection.
bool SwitchToolConnection(TzkForm *form, QComboBox *combo, bool selectInMain);
// The window's size under GUI\<key>, read, or written while the window
// (its MDI frame) is neither maximised nor minimised.
void LoadToolWindowSize(QWidget *form, const QString &key);
void SaveToolWindowSize(QWidget *form, const QString &key);
// What a list tells of a failed read, each in its own words: a lost link
// (in the program's words, LinkLossText), a deadlock (with the server's
// text), the refused commit after a read (ECommitRefused, with the
// server's text); the permission warning (権限が不足している為…) for
// every other failure. Empty for a stop (ESC).
QString ListReadFailureText(const std::exception &e);
// Shows it, warning icon, followed by the notices of what became of the
// user's work (told once: the box takes them); a refusal of the program's
// own (a busy connection) tells its own text through the application's
// error display, and a stop tells nothing.
void ShowListReadFailure(const std::exception &e);
// Runs a list's reads on `connection` as the program's reads
// (TFDProgramRead: whatever their words, they are no work of the user's)
// and, once they are over, tells what failed (ShowListReadFailure); EAbort
// raises on. False when a read failed.
bool RunListRead(TFDConnection *connection, const std::function<void()> &read);

// --- The loop over the selected rows --------------------------------------------

// Runs `step` for each selected row of the list in list order, from the
// first: the status bar counts the rows (SetLoopMessage), ESC ends the loop
// before the next row, the row is scrolled into view (with `scroll`) and
// deselected once its step returned. A step that raises ends the loop with
// its row still selected and raises on. The status bar is restored at the
// end in every case. False when ESC ended the loop.
bool ForEachSelectedRow(TzkListView *list, const std::function<void(int item)> &step, bool scroll = true);

// Runs `step` for each selected row as ForEachSelectedRow does, and goes on
// past a row whose step raises: that row is named refused with the text of
// what it raised. ESC, or a statement ESC cancelled, ends the run with the
// rows not tried still selected and named, the cancelled one apart (it
// stays selected too); a lost link ends it too, its row named not known
// (with the loss in the program's words), the rows after it not tried;
// EAbort ends it and raises on. Rows are named by
// `name` (the caption when none is given). With `stopAtRefusal` the first
// refused row ends the run, the rows after it named not tried.
// With `connection`, the steps' statements stay in the session's
// transaction (TRowRunTransaction: XACT_ABORT off for the run, a failed read
// of it raised before the first row); a refusal at which the server ended
// the transaction ends the run as with `stopAtRefusal`, and the rows done
// in it are selected again and named rolled back.
TRowRunReport RunOnSelectedRows(TzkListView *list, const std::function<void(int item)> &step,
                                const std::function<QString(const TzkListItem &row)> &name = {},
                                bool stopAtRefusal = false, TFDConnection *connection = nullptr);

// The frame of a list load: with the option Progress off the list's items
// reach the view at the end (one update), with it on they are shown each
// time ESC is asked (a paint per row would cost more than the rows);
// however the load ends, the query is closed and the status bar restored.
// With `loopMessage` the status bar shows the ESC hint while it runs.
class TToolListLoad
{
public:
    TToolListLoad(TzkListView *list, TFDQuery *query, bool loopMessage = true);
    ~TToolListLoad();
    TToolListLoad(const TToolListLoad &) = delete;
    TToolListLoad &operator=(const TToolListLoad &) = delete;

private:
    TzkListView *m_list;
    TFDQuery *m_query;
    bool m_progress;
};

// A command that changes the server's state outside the DDL windows: an open
// transaction is committed first (a commit that fails raises, nothing of
// the command sent; one that took the user's work is told by the
// connection's notice), and no transaction begins until the command ends.
class TServerStateCommand
{
public:
    explicit TServerStateCommand(TfrmObject *form);
    TServerStateCommand(const TServerStateCommand &) = delete;
    TServerStateCommand &operator=(const TServerStateCommand &) = delete;

private:
    TCommitFirst m_first;
};

// --- Script files of a run -----------------------------------------------------

// The files of one script output run of a list window: in one-file mode
// the one file, else files below the output folder, each name component
// named by TObjectFileNames (never a sub-folder, "." and ".." refused, two
// objects of different names never in one file). Each row's script is a
// part of the run's files (TScriptFiles) that stays whole or goes: a row
// that fails leaves every file as it was. The first script of the run that
// reaches a file replaces it when `overwrite` is on (the option
// "すでに同じファイルが存在する場合は上書きする"), else follows what the
// file held; later ones append, so two objects of one name share the file
// instead of one replacing the other. The files take the run's scripts at
// its end (Finish, or when it ends otherwise), after ESC too.
class TToolScriptFiles
{
public:
    // `path`: the file (oneScript) or the folder, with or without the
    // trailing separator.
    TToolScriptFiles(const QString &path, bool oneScript, bool overwrite = true);
    // Without Finish (a run that raised), the rows done so far stay.
    ~TToolScriptFiles();
    TToolScriptFiles(const TToolScriptFiles &) = delete;
    TToolScriptFiles &operator=(const TToolScriptFiles &) = delete;

    bool OneScript() const { return m_oneScript; }
    // folder/…/name + extension below the output folder, each part named by
    // TObjectFileNames (empty folders are left out; a part that filters to
    // nothing raises). In one-file mode the one file.
    QString FileOf(const QStringList &folders, const QString &name, const QString &extension = QStringLiteral(".SQL"));
    // Before the run, for each object it will write: a name a file name
    // holds as it is takes its file first, so that a name that loses
    // characters (a/b) never takes the file of another object (ab).
    void Reserve(const QStringList &folders, const QString &name, const QString &extension = QStringLiteral(".SQL"));
    // Where the row being written puts its script for a file of the run.
    // Raises Exception when the file cannot be made.
    TScriptSink &Open(const QString &fileName);
    // One row of the run, counted in `report` under `name`: `write` writes
    // its script to the run's files and returns whether all of it was
    // written, with the reason in `error` when not; what it wrote stays
    // only then. An Exception it raises is the row's failure too; EAbort
    // raises on.
    void WriteRow(TRowRunReport &report, const QString &name, const std::function<bool(QString &error)> &write);
    // The run's end: every file takes the scripts that stayed; a row whose
    // file cannot is moved from the rows done to the rows refused.
    void Finish(TRowRunReport &report);
    // For the closing message, after Finish: each object whose file (or
    // folder) took the reversible form and was written, with it, and the
    // object and file it would have met.
    TRowRunSection ClashSection() const;
    // The files the encoding changed characters in, each with its counts.
    TRowRunSection LostSection() const;

private:
    QString m_path;
    bool m_oneScript;
    bool m_overwrite;
    TObjectFileNames m_names;
    TScriptFiles m_files;
    // The rows whose parts stayed, with their files.
    QList<QPair<QString, QStringList>> m_rows;
    bool m_finished = false;
};

// Passes a script on to another sink and counts what went through: an
// object whose script came out empty was not written (a missing object, a
// database that cannot be read), whatever its generator said.
class TCountingScriptSink : public TScriptSink
{
public:
    explicit TCountingScriptSink(TScriptSink &target)
        : m_target(target)
    {
    }
    void Write(const QString &text) override
    {
        m_written += text.size();
        m_target.Write(text);
    }
    bool Empty() const { return m_written == 0; }

private:
    TScriptSink &m_target;
    qint64 m_written = 0;
};
// The reason named for an object whose script came out empty.
QString EmptyScriptText();

// The closing message of a script output run: "スクリプトが出力されました。"
// with the information icon when every object's script was written; else
// it opens with the failure and names the objects written and the objects
// that failed with their reasons (warning icon). `more`: further sections.
QString ScriptCompletionText(const TRowRunReport &report, const QList<TRowRunSection> &more = {});
void ShowScriptCompletion(const TRowRunReport &report, const QList<TRowRunSection> &more = {});
