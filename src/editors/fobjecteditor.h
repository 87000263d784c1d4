#pragma once

#include "connection/fobject_script.h"
#include "core/zkforms.h"
#include "core/zkoption.h"
#include "core/zkwindows.h"
#include "editors/dropkeep.h"
#include "editors/fobjecteditor_ddl.h"
#include "platform/rtl/exceptions.h"

#include <QPointer>
#include <QString>
#include <QTabBar>
#include <QTabWidget>
#include <QStringList>

#include <functional>
#include <memory>

class TfraGrant;
class TfrmObject;
class TFDConnection;
class TFDQuery;
class TzkActionList;
class TzkMemo;
class TzkStringGrid;
class QAction;
class QKeyEvent;
class QMouseEvent;
class QPoint;
class QToolButton;

// The caption of an object window: type word - db.schema.name @ server.database.
QString ObjectWindowCaption(const QString &typeWord, const QString &database, const QString &schema,
                            const QString &objectName, const QString &server, const QString &logonDatabase);

// The grid's column `col`, its last, takes the width the columns before it
// leave (less room for the scroll bar) when that is more than 60 pixels.
void FillLastGridColumn(TzkStringGrid *grid, int col);

// What the object editors call outside themselves on the compile road and for
// their messages; tests replace the members.
struct TEditorServices
{
    // The preview; false: cancelled, nothing runs.
    std::function<bool(QStringList &sql, const QString &database, const QString &schema, const QString &name)> Preview;
    // Runs the script and waits for its window; raises EAbort when the run
    // stopped at a failing batch.
    std::function<void(TfrmObject *owner, const QStringList &sql)> Execute;
    std::function<void(TfrmObject *owner, const QString &database, const QString &schema, const QString &name,
                       int objectType)>
        SaveBefore;
    std::function<void(TfrmObject *owner, const QString &database, const QString &schema, const QString &name,
                       int objectType)>
        SaveAfter;
    std::function<int(const QString &text, int flags)> Message;
    // The failed batches of the last run of Execute.
    std::function<int()> FailedBatches;
    // Returns once the run's window is closed (at once when none is open):
    // a run stopped at a failing batch waits there for 継続 or 中止.
    std::function<void()> WaitRun;
    // Runs an InOneTransaction script and waits for its window. At the first
    // failing batch, or a stop by the user, the run rolls back what is open
    // and ends: nothing after it is sent. Then raises EDDLRolledBack, once
    // the window is closed; EDDLStoppedAfterCommit when the stop came after
    // the script's COMMIT (nothing rolled back).
    std::function<void(TfrmObject *owner, const QStringList &sql)> ExecuteInTransaction;

    // The real windows and the application's message box.
    static TEditorServices Defaults();
};
TEditorServices &EditorServices();

// The session's connection of a connection window; null without one.
TFDConnection *SessionConnection(TfrmObject *owner);
// Whether XACT_ABORT is on in the session (a user may have set it in a SQL
// window of the connection); a read that fails raises its error, before
// anything of the change is sent.
bool SessionXactAbort(TfrmObject *owner);
// After a run of an InOneTransaction script that did not end well: a batch
// the server refused to compile leaves the transaction open, and XACT_ABORT
// stays on. Rolls back what is open and sets XACT_ABORT off unless the
// session had it on (`xactAbort`); failures are passed over (a lost link
// took the transaction with it).
void EndFailedTransaction(TfrmObject *owner, bool xactAbort);

// An editor's change run as one transaction: a failure anywhere changes
// nothing, and the session is left as it was: what it had open is committed
// first (as every compile commits it; a commit that fails ends the change
// before anything of it is sent, with the server's error), no transaction
// begins until the change has ended, and XACT_ABORT ends as the user had
// it. When that commit took work of the user's, the connection's notice
// says so (CommittedFirstText), with the first message after it.
//
//   TOneTransactionCompile change(owner);   // reads the session's XACT_ABORT
//   sql = change.Wrap(sql);
//   if (!EditorServices().Preview(sql, ...)) return;
//   change.Run(sql);                        // returns when every batch went through
//
// After a refused batch or a stop by the user, Run raises EAbort once the
// run window is closed and the user was told that the change was rolled
// back with nothing applied (with the server's error): the caller then
// leaves the window as the user left it (no source history, no reload, a
// new object stays new). A stop after the script's COMMIT (while the session
// is set back) leaves the change applied: Run tells so and returns, and the
// caller goes on as after a full run. A run that could not learn whether
// the change stands (its rollback or the count of open transactions failed,
// or its COMMIT was stopped) says so and raises EAbort, the window as the
// user left it.
class TOneTransactionCompile
{
public:
    explicit TOneTransactionCompile(TfrmObject *owner);
    // With the session's XACT_ABORT read already.
    TOneTransactionCompile(TfrmObject *owner, bool xactAbort);
    bool XactAbort() const { return m_xactAbort; }
    QStringList Wrap(const QStringList &script) const { return InOneTransaction(script, m_xactAbort); }
    void Run(const QStringList &sql) const;

private:
    QPointer<TfrmObject> m_owner;
    bool m_xactAbort = false;
};

// The tab bar of an editor's pages: QTabWidget cannot refuse a change of
// tab, so the bar asks Changing before its index moves by mouse or key.
class TzkObjectTabBar : public QTabBar
{
    Q_OBJECT
public:
    using QTabBar::QTabBar;
    std::function<bool(int index)> Changing;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};

// An editor's page control with that bar.
class TzkObjectPages : public QTabWidget
{
    Q_OBJECT
public:
    explicit TzkObjectPages(QWidget *parent);
    TzkObjectTabBar *Bar() const { return m_bar; }

private:
    TzkObjectTabBar *m_bar;
};

// The base of the object editors: creation, load, compile road, delete,
// layout and script output once, with the editor's parts as virtual slots.
//
// An editor is created only through Open<T>() (a shown window) or
// WriteScript<T>() (a hidden one writing its DDL); both hold the form in a
// unique_ptr until it is handed over, so a failure anywhere frees it.
class TfrmObjectEditor : public TzkForm
{
    Q_OBJECT
public:
    explicit TfrmObjectEditor(TfrmObject *owner);
    ~TfrmObjectEditor() override;

    TfrmObject *Connection() const { return m_connection; }
    QString Database() const { return FDatabase; }
    QString Schema() const { return FSchema; }
    QString ObjectName() const { return FObjectName; }
    bool ScriptMode() const { return m_scriptMode; }
    // The options in force: the call's own in script mode, else the global ones.
    const TScriptOption &Options() const { return m_options ? *m_options : ScriptOption; }

    // The caption a window of this object would carry.
    virtual QString WindowCaption() const;

    // A shown editor: brings forward an open window of the same caption and
    // raises EAbort, or builds, loads and shows a new one. Raises what the
    // load raises (EAbort after the "not found" message); no window stays.
    template<class T>
    static T *Open(TfrmObject *owner, const QString &database, const QString &schema, const QString &objectName)
    {
        return Open<T>(owner, database, schema, objectName, [](T &) {});
    }

    // As above, with `prepare` run on the new form before the caption test
    // and before it is built and loaded (an editor's own arguments, which
    // its caption may name; the form is dropped when the test finds one).
    // `args` go to the constructor after the owner (what the caption needs).
    template<class T, class Prepare, class... Args>
    static T *Open(TfrmObject *owner, const QString &database, const QString &schema, const QString &objectName,
                   Prepare &&prepare, Args &&...args)
    {
        auto form = std::make_unique<T>(owner, std::forward<Args>(args)...);
        form->SetNames(database, schema, objectName);
        prepare(*form);
        if (zkMainForm && zkMainForm->FindWindow(T::staticMetaObject, form->WindowCaption(), true, owner))
            throw EAbort();
        form->InitShown();
        form->ShowMDIChild();
        return form.release();
    }

    // A hidden editor writing the object's CREATE script, or its DROP script
    // with options.Drop, into the sink; a missing object writes nothing.
    // Raises on failure. The shape of a TScriptGenerator.
    template<class T>
    static void WriteScript(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                            TScriptSink &sink)
    {
        WriteScript<T>(owner, request, options, sink, [](T &) {});
    }

    // As above, with `prepare` run on the hidden form before its load (the
    // names of a copy); `args` go to the constructor after the owner.
    template<class T, class Prepare, class... Args>
    static void WriteScript(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                            TScriptSink &sink, Prepare &&prepare, Args &&...args)
    {
        auto form = std::make_unique<T>(owner, std::forward<Args>(args)...);
        form->SetNames(request.Database, request.Schema, request.ObjectName);
        prepare(*form);
        form->WriteScriptTo(options, sink);
    }

    // A hidden editor of the object, loaded as the script constructors load
    // theirs (script mode, the global options), for what reads its controls
    // (the definition reports). EAbort when the object cannot be read.
    template<class T>
    static std::unique_ptr<T> LoadHidden(TfrmObject *owner, const QString &database, const QString &schema,
                                         const QString &objectName)
    {
        auto form = std::make_unique<T>(owner);
        form->PrepareHidden(database, schema, objectName, true, &ScriptOption);
        form->LoadAll();
        return form;
    }

    // Writes a script's items into the sink as script output wants them:
    // split into lines, repeated use lines removed, empty lines dropped
    // under options.NullLine; nothing when no line is left.
    static void WriteScriptLines(const QStringList &items, const TScriptOption &options, TScriptSink &sink);

    // The commands.
    void Compile() override;
    void Reload() override;
    void Delete();
    void ChangedIsNew() override;
    virtual bool CompileEnabled() const;
    bool DeleteEnabled() const { return !IsNew(); }

    // Asked before the page moves: while Modified, "compile?" (Yes, No,
    // Cancel); false keeps the page. Answered No to a second question while
    // the first is open.
    bool TabChanging(int index);
    // After the page moved: the whole object read anew, painting frozen.
    void pagObjectChange();

    void LoadWindowLayout() override;
    void SaveWindowLayout() override;

    // --- Catalogue ---
    // The dialect the builders write for: DBVer (a version forced with
    // "/V=" counts), Azure, system objects, and the server's own version.
    TCatalogDialect Dialect() const;
    // The dialect and the options in force, for the DDL builders.
    TDDLContext DDLContext() const;
    // The session database: every catalogue query of a load is opened with
    // the object's "use" line at its head (the layer sends it as a batch of
    // its own, so the session stays in the object's database for the
    // unprefixed queries that follow in the same load).
    TFDQuery *OpenCatalogSQL(const QString &sql, const QStringList &params = {});
    // Puts the session into the object's database; before an unprefixed
    // query run outside a load (another window may have moved the session).
    void UseObjectDatabase();
    // UseObjectDatabase, then the query as it is.
    TFDQuery *OpenUnprefixedSQL(const QString &sql, const QStringList &params = {});

    // --- The four commands ---
    // "作成(&C)", "削除(&D)", "戻す(&R)", "終了(&X)" in actlst, with their
    // images (of the main window's image list) and update handlers; created
    // by the constructor. An editor adds its own actions to actlst.
    TzkActionList *actlst = nullptr;
    QAction *actCompile = nullptr;
    QAction *actDelete = nullptr;
    QAction *actRefresh = nullptr;
    QAction *actExit = nullptr;
    // After CreateCommandBar: the bar and its buttons.
    QWidget *tolCmd = nullptr;
    QToolButton *btnCompile = nullptr;
    QToolButton *btnDelete = nullptr;
    QToolButton *btnRollback = nullptr;
    QToolButton *btnExit = nullptr;
    // After CreateColorPanel: the 12-pixel strip in the connection's colour.
    QWidget *pnlPersonalColor = nullptr;

    // Code completion at the caret of the source editor (client pixels of
    // the editor): CodeAssistCandidates over this window, in the
    // connection's logon database and the login user's schema.
    void CodeAssist(const QPoint &caret);
    // The same for a request of `memo`; an editor that completes elsewhere
    // (the constraint editor: its own database and schema fields) overrides
    // it and calls CodeAssistIn.
    virtual void CodeAssist(TzkMemo *memo, const QPoint &caret);

    // What a piece's editors add to the common compile road.
    struct TCompileRoad
    {
        // Commit an open transaction before the run (a failure ignored) and
        // start one after it when AutoTran is on, also after a failed run:
        // some statements (CREATE DATABASE) refuse a transaction.
        bool CommitAround = false;
        // Rebuild the connection window's tree after every compile that
        // got past the field checks, also when it ends in an exception.
        bool ShowTree = false;
        // A run stopped at a failing batch still ends the road: the source
        // history is saved, IsNew cleared and the window reloaded, so it
        // shows what the batches before the failure made of the object.
        bool ReloadAfterFailedRun = false;
        // "変更箇所が見つかりませんでした。" with the warning icon rather
        // than the information icon.
        bool WarnNothingChanged = false;
        // For scripts that roll themselves back at their first failure: a
        // run stopped at a failing batch ends the road only once its window
        // is closed (the user may go on with 継続); then, when a batch
        // failed, what is still open is rolled back and the road ends with
        // EAbort, the window keeping what the user typed (no source history,
        // no reload). A run without a failed batch goes on as usual, after
        // its window is closed.
        bool WaitForRunEnd = false;
        // The compile script is one transaction (TOneTransactionCompile):
        // the first refused batch rolls all of it back and nothing after it
        // is sent; the window keeps what the user typed. Implies
        // CommitAround. An editor whose script drops and re-creates its
        // object (RecreatesObject) gets it without asking.
        bool OneTransaction = false;
        // The script holds its transaction itself (its first batch begins it,
        // a last batch of its own commits it) and never turns XACT_ABORT on:
        // it runs as one change as OneTransaction does, unwrapped.
        bool OwnTransaction = false;
    };

protected:
    // --- The editor's slots ---
    virtual TCompileRoad CompileRoad() const { return {}; }
    // Whether a change of page freezes the window's painting until the load
    // has ended.
    virtual bool FreezePageChange() const { return true; }
    // Changes kept outside the window's own fields (a frame's grid) that a
    // reload would drop: the reload asks first.
    virtual bool PendingChanges() const { return false; }
    // The names the preview and the source history get; the object's own
    // by default.
    struct TCompileNames
    {
        QString PreviewDatabase; // the preview's use line; empty: none
        QString HistoryDatabase;
        QString Schema;
        QString Name;
        int Kind = 0; // the object kind of the source history
        // The source history's name where it differs from the preview's
        // (a job's history goes by its name, its preview by its id); empty:
        // Name.
        QString HistoryName{};
        QString HistoryObjectName() const { return HistoryName.isEmpty() ? Name : HistoryName; }
    };
    virtual TCompileNames CompileNames() const;
    // The compile script drops the object and creates it anew: the road
    // gives it back its permissions and extended properties (read before
    // the drop) and runs all of it as one transaction, so a failure changes
    // nothing.
    virtual bool RecreatesObject() const { return false; }
    // The statements that give the object of `names` back what its drop
    // takes: the editor's kept parts (KeptParts), its permissions, its
    // columns' included (PermissionsBack), and the extended properties of it
    // and of what hangs under it (PropertiesBack), to the object the script
    // creates (GiveBackTarget). Every part is read first; when one cannot
    // be read, an Exception names each such part before anything is sent.
    QStringList DropGiveBack(const TCompileNames &names) const;
    // Where DropGiveBack gives back: the names' object by default.
    virtual TKeepTarget GiveBackTarget(const TCompileNames &names) const;
    // The extended properties the drop takes, read through `keep`: those of
    // the names' object and of what hangs under it by default.
    virtual QList<TKeptProperty> KeptProperties(TDropKeep &keep, const TCompileNames &names) const;
    // Whether the object holds permissions that its drop takes (an index or
    // a constraint holds none).
    virtual bool KeepsPermissions() const { return true; }
    // What else the drop takes that the editor's script makes anew (a
    // view's indexes and triggers), read through `keep`; placed before the
    // permissions and properties.
    virtual QStringList KeptParts(TDropKeep &keep, const TCompileNames &names) const
    {
        Q_UNUSED(keep)
        Q_UNUSED(names)
        return {};
    }
    // The privilege frame whose statements the compile script holds (its
    // tab is the one compiled); null by default. Its change runs through
    // RunGrantChange, and the reload after it keeps what was not applied.
    virtual TfraGrant *GrantChangeFrame() const { return nullptr; }
    // Runs `sql`, which holds `grant`'s statements, in the run window one
    // statement at a time, in the session's transaction (TDDLRowRun: 継続
    // as the user chooses, never once the server ended the transaction)
    // and waits until the window is closed, however the run ended. Then the
    // frame keeps the changes that do not stand, which the reload that
    // follows shows again as changes over what the server holds. Gives the
    // text that tells which statements stand, which the server rolled back
    // and which did not run (TfraGrant::TakeRunOutcome), told once the
    // reload has shown whether the list could be read again (TellGrantRun);
    // empty when every one stands. A read of the session's XACT_ABORT that
    // fails raises before anything is sent. Raises EAbort only where no run
    // window ran (a replaced Execute) and the run failed.
    QString RunGrantChange(TfraGrant *grant, const QStringList &sql);
    // The reload after a privilege run (`reload`, the editor's own; LoadAll
    // when none), then the run's outcome told and the window modified while
    // the frame holds changes (KeepGrantChanges). A reload that fails (the
    // run's link dropped and stayed lost) leaves the list as it was before
    // the run, every change still a change: the outcome says so, and a loss
    // of the link the run told already is not told again (any other failure
    // is, below it); the compile then ends silently.
    void ReloadAfterGrantRun(TfraGrant *grant, const QString &outcome, const std::function<void()> &reload = nullptr);
    // After an editor's reload that followed RunGrantChange: the window is
    // modified while the frame holds changes.
    void KeepGrantChanges(TfraGrant *grant);

    // After the script ran, before the source history and the reload: an
    // editor whose object moved (a new index lands in its table's schema)
    // updates its fields and the history's names.
    virtual void AfterExecute(TCompileNames &names) { Q_UNUSED(names) }
    // The delete command's script: the database line and the drop.
    virtual QStringList DeleteScript() const;
    // Runs the drop of the delete command; raises on failure. The base runs
    // it as one script on the connection.
    virtual void RunDrop(const QStringList &sql);
    // The type word of captions ("テーブル", ...).
    virtual QString TypeWord() const = 0;
    // The key under GUI\ of the window layout ("TABLE", ...).
    virtual QString LayoutKey() const = 0;
    // Reads the object from the catalogue and refills the controls; false
    // when it is not there.
    virtual bool LoadObject() = 0;
    // Whether showing, reloading and changing page load a new object too
    // (an editor whose new object has server lists to read: a job's
    // categories and operators); by default a new object is not loaded.
    virtual bool LoadsNewObject() const { return false; }
    // Raises EAbort after a warning with the focus on the field. The base
    // checks database, schema and name fields that the editor names.
    virtual void CheckFields();
    // The fields of the base checks; null: not checked.
    virtual QWidget *DatabaseField() const { return nullptr; }
    virtual QWidget *SchemaField() const { return nullptr; }
    virtual QWidget *NameField() const { return nullptr; }
    virtual QString FieldText(QWidget *field) const;
    // The compile script, each batch ended by "go"; empty: nothing changed.
    virtual QStringList BuildCompileScript() = 0;
    // The object's drop statement(s).
    virtual QStringList BuildDropScript() const = 0;
    // The script written in script mode: CREATE, or DROP with drop set.
    virtual QStringList BuildScript(bool drop) const = 0;
    // Script mode, after the object's script was written into the sink:
    // what an editor appends behind it (a table's rows and indexes).
    virtual void AfterScript(const TScriptOption &options, TScriptSink &sink)
    {
        Q_UNUSED(options)
        Q_UNUSED(sink)
    }
    // The name fields that are enabled only for a new object.
    virtual void EnableNameFields(bool enabled) { Q_UNUSED(enabled) }
    // Is the source tab active (the compile command is enabled then).
    virtual bool SourceTabActive() const { return false; }
    // The source editor whose completion requests CodeAssist answers; null
    // for an editor without one.
    virtual TzkMemo *SourceEditor() const { return nullptr; }

    // The command bar tolCmd with btnCompile, btnDelete, btnRollback and
    // btnExit: 78-pixel buttons that wrap onto further rows when the window
    // is narrow. The editor places it in its layout and may put buttons of
    // its own actions at a position with AddCommandButton.
    QWidget *CreateCommandBar(QWidget *parent);
    // A button of `action` on tolCmd at `position` (-1: at the end).
    QToolButton *AddCommandButton(QAction *action, const QString &name, int position = -1);
    // The colour strip pnlPersonalColor, painted in the connection's
    // background colour; the editor places it.
    QWidget *CreateColorPanel(QWidget *parent);
    // Routes the completion requests of `memo` to CodeAssist, in place of
    // whatever answered them before (a source frame answers its own).
    void TakeCodeAssist(TzkMemo *memo);
    void CodeAssistIn(TzkMemo *memo, const QPoint &caret, const QString &database, const QString &schema);
    // A shown window between its task tab and its first load: the editor's
    // own construction steps (tab of the open mode, lists, history).
    virtual void BeforeFirstLoad() {}

    // The page control, created by the editor before InitForm (whose
    // Ctrl+PgUp/PgDn go to the first tab widget found), with the protocol
    // of TabChanging and pagObjectChange.
    TzkObjectPages *CreatePages(QWidget *parent);

    // The database line of this editor's scripts.
    QStringList DatabaseLine() const;
    int Ask(const QString &text, int flags) const { return EditorServices().Message(text, flags); }
    // The save command: asks for a file (proposing schema.name.sql, unique
    // in the output folder), writes the lines, says so and keeps the folder.
    void SaveScriptFile(const QString &schema, const QString &name, const QStringList &lines);

public:
    // Replaces the save dialog (tests): returns the chosen file or empty.
    static inline std::function<QString(QWidget *parent, const QString &folder, const QString &proposed)> SaveFileName;

protected:
    // Shows a warning, focuses the field, raises EAbort.
    [[noreturn]] void FieldError(const QString &text, QWidget *field) const;

    // The whole object read anew, Modified cleared; raises EAbort for a
    // missing object (after the message in a shown window).
    void LoadAll();

    // A hidden editor whose lines go into another editor's script: the
    // names, that editor's script mode and options; queries bound, not new.
    // Then LoadAll and the editor's own builders.
    void PrepareHidden(const QString &database, const QString &schema, const QString &objectName, bool scriptMode,
                       const TScriptOption *options);

    // The object's names; a new object takes those it was compiled under.
    void SetNames(const QString &database, const QString &schema, const QString &objectName);

private:
    void InitShown();
    void WriteScriptTo(const TScriptOption &options, TScriptSink &sink);
    // A new object's changes dropped: see the definition.
    bool DropNewObjectChanges(int page);
    void OpenNewAgain(int page);

    TfrmObject *m_connection = nullptr;
    QString FDatabase;
    QString FSchema;
    QString FObjectName;
    bool m_scriptMode = false;
    bool m_hidden = false;                    // lines for another editor's script: no message of its own
    bool m_shown = false;                     // built as a shown window: page changes load
    const TScriptOption *m_options = nullptr; // the script call's, while it runs
    bool m_busy = false;                      // a modal question is open: no second command
    TzkObjectPages *m_pages = nullptr;
    int m_serverVer = 0; // the server's own version, read once
    TFDQuery *qryCodeAssist = nullptr;
};
