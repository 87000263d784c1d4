#pragma once

// The bulk-copy window "BCP": tables and views exported to native data files
// ("DB→ファイル") or one data file loaded into a table ("ファイル→DB") by
// FreeTDS's freebcp, which connects by itself. The window only builds the
// command lines (kept in BCP.PRM of the work folder, without credentials)
// and runs them, their output in the log page or in the background.

#include "core/zkforms.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QListView;
class TLoaderObjectModel;
class QRadioButton;
class QTabWidget;
class QToolBar;
class QToolButton;
class TFDQuery;
class TfrmObject;
class TzkConnectionComboBox;
class TzkMemo;
class TzkNumEdit;
class TzkStrEdit;

// --- Command lines (no window needed) ------------------------------------------------

// A table or view as the lists keep it: its three names and the text shown.
// A listed object's names come from the catalogue; a typed one's parts are
// as the user wrote them (brackets allowed), parts not given empty.
struct TLoaderObject
{
    QString DataBase;
    QString Schema;
    QString Name;
    bool Typed = false;

    // database + "." + schema + "." + name.
    QString Text() const;
    bool operator==(const TLoaderObject &) const = default;
};

// A typed object text cut at the dots outside brackets: "name",
// "schema.name" or "db.schema.name" ("db..name" leaves the schema empty).
// False for an empty text, an empty name, more than three parts or an
// unclosed bracket.
bool ParseLoaderObject(const QString &text, TLoaderObject &object);

// The table argument: every part in brackets (a listed name through
// QuoteName, a typed part through BracketName, so "[a.b]" stays one part),
// so neither a blank nor a leading "-" can split it or turn it into a switch.
QString LoaderTableArgument(const TLoaderObject &object);

// A name as one part of an export's file name: the characters a file name
// cannot hold (/ * ? \ : < > " |), control characters, "%" and "." written
// as "%" and two hex digits, so that the parts stay apart and every name
// has a form of its own in every run ("a/b" gives "a%2Fb", "ab" stays "ab").
QString LoaderFileNamePart(const QString &name);
// A part read back: "%" and two hex digits, or "%u" and four, as that
// character; anything else as it stands.
QString LoaderNameFromFilePart(const QString &part);
// The object an export's file is named after: the file's name without
// folder and extension, cut at its dots into database, schema and name,
// each read back (with fewer parts the first ones stay empty). False for
// more than three parts or no name.
bool LoaderObjectFromFile(const QString &file, TLoaderObject &object);

// The data or format file of an export: folder + the three names, each
// through LoaderFileNamePart, joined by "." + extension.
QString LoaderExportFile(const QString &folder, const TLoaderObject &object, const QString &extension);
// The files of one export of `objects`, in order: each LoaderExportFile,
// except that an object whose file differs from an earlier one's in case
// alone (a folder may ignore case) has every letter of its names written
// as "%" and hex digits too, a form that still reads back to it. Raises
// Exception should two objects still share a file.
QStringList LoaderExportFiles(const QString &folder, const QList<TLoaderObject> &objects, const QString &extension);

// What a run's command lines are made of, the texts as the controls hold
// them (number edits as typed; an empty one adds no switch).
struct TLoaderSettings
{
    QString Program;
    QString SaveDir; // the export folder
    QString DataFile;
    QString ControlFile; // the format file of an import; empty for -n
    QString LogFile;     // the import's -o
    QString BadFile;
    QString FirstRow;
    QString LastRow;
    QString Errors;
    QString Rows;
    QString BindSize;
    QString Server; // as the connection window has it

    // "現行ユーザーを使用": the connection window's logon; otherwise the
    // typed one.
    bool CurrentUser = true;
    bool ConnectionWindowsAuth = false;
    QString ConnectionLogin;
    QString ConnectionPassword;
    bool TypedWindowsAuth = false;
    QString TypedLogin;
    QString TypedPassword;
};

// One freebcp run: its arguments (no shell), what its standard input gets
// (the password and a line end; empty for Windows authentication) and its
// line of BCP.PRM (the program and the arguments before the credentials).
struct TLoaderCommand
{
    QString Program;
    QStringList Arguments;
    QByteArray Input;
    QString ParameterLine;
    QString Object; // the table argument, to name a failed run
};

// The text size an export asks for (freebcp's -T): the largest there is,
// so that no long value is cut.
constexpr int kLoaderTextSize = 2147483647;
// The export of one object to its data file (out … -n -T text size).
TLoaderCommand LoaderUnloadCommand(const TLoaderSettings &settings, const TLoaderObject &object);
// The same into the given data file.
TLoaderCommand LoaderUnloadCommand(const TLoaderSettings &settings, const TLoaderObject &object,
                                   const QString &dataFile);
// The import of the data file into the object (in … -n or -f format file).
TLoaderCommand LoaderLoadCommand(const TLoaderSettings &settings, const TLoaderObject &object);
// Checks the credentials a run would send: raises Exception with the user's
// message for a password holding a line break (stdin would cut it).
void CheckLoaderCredentials(const TLoaderSettings &settings);

// Writes the lines to the work folder's BCP.PRM (the folder created when
// missing). Raises Exception when it cannot be written.
void SaveLoaderParameterFile(const QStringList &lines);
QString LoaderParameterFileName();
// Copies an export's log (the log page's lines) to the file chosen for it,
// as one whole file in UTF-8 with CR LF; raises EFileWriteError and leaves
// an old file as it was when it cannot.
void SaveLoaderLogCopy(const QString &fileName, const QStringList &lines);

// The object list of one database (its "use" first): per object the text
// "db.schema.name", then schema and name. Without `showSysObj` system
// objects are filtered out.
QString LoaderObjectListSQL(const QString &database, int dbVer, bool showSysObj);
// The system views of one database (server version 9 and later, system
// objects shown), in the same columns.
QString LoaderSystemViewSQL(const QString &database);

// freebcp on PATH; empty when there is none.
QString DefaultLoaderProgram();

// --- Background runs ----------------------------------------------------------------

// Starts the command kept by the application (its password written to
// standard input, then closed) and returns without waiting. False when it
// could not be started.
bool StartLoaderBackground(const TLoaderCommand &command);
// The table arguments of the background runs still running.
QStringList RunningLoaderBackground();
// At the program's exit: when background runs are still going, lists them
// and lets the user wait for them or end them. `ask` (tests) answers the
// question instead of the box: true to wait.
void SettleLoaderBackgroundAtExit(const std::function<bool(const QString &text)> &ask = {});

// --- The window -----------------------------------------------------------------------

class TfrmLoader : public TzkForm
{
    Q_OBJECT
public:
    // Opens the window on AOwner's connection with the objects of `item`
    // ("db.schema.name" per line) chosen; brings an open window of the same
    // caption to the front instead (and aborts silently).
    static TfrmLoader *ShowWindow(TfrmObject *AOwner, const QString &item);
    explicit TfrmLoader(TfrmObject *AOwner);

    TfrmObject *Connection() const;

    // The objects of every accessible database into the three lists.
    void LoadObjectList();
    // The settings of the controls (the objects aside).
    TLoaderSettings Settings() const;
    // Chooses the objects of the lines (each "db.schema.name") that stand in
    // lstAll; other lines are dropped.
    void Preselect(const QString &item);
    // freebcp when txtLoader names no existing file.
    void FindLoaderProgram();

    void btnExecClick();
    void ExecuteUnload();
    void ExecuteLoad();
    void DBChange() override;
    void cmbConnectionChange();
    void chkSQLWindowClick();
    void rdoUserIDClick();
    void btnInsAllClick();
    void btnInsClick();
    void btnDelClick();
    void btnDelAllClick();
    void pagLoaderChange();
    void txtControlFileExit();
    void txtDataFileExit();
    void LoadWindowLayout() override;
    void SaveWindowLayout() override;

    // The object of a list's row.
    static TLoaderObject ObjectAt(const QListView *list, int row);
    // The texts of a list of objects, in list order.
    static QStringList Texts(const QListView *list);
    // The import's target: the chosen item's object, else the typed text
    // parsed; false when the text names none.
    bool TargetObject(TLoaderObject &object) const;
    // The import's target named after a data or format file: the listed
    // object the file's name reads back to, else that object typed.
    void SetObjectFromFile(const QString &file);

    QToolBar *tolCmd = nullptr;
    QAction *actExec = nullptr;
    QAction *actExit = nullptr;
    TzkConnectionComboBox *cmbConnection = nullptr;
    QTabWidget *pagLoader = nullptr;
    QWidget *tabUnload = nullptr;
    QWidget *TabLoad = nullptr;
    QWidget *tabLog = nullptr;
    TzkStrEdit *txtSaveDir = nullptr;
    QToolButton *btnExpFile = nullptr;
    QCheckBox *chkCtlFile = nullptr;
    QCheckBox *chkDataFile = nullptr;
    QListView *lstSelect = nullptr;
    QListView *lstAll = nullptr;
    QToolButton *btnInsAll = nullptr;
    QToolButton *btnIns = nullptr;
    QToolButton *btnDel = nullptr;
    QToolButton *btnDelAll = nullptr;
    QComboBox *cmbObject = nullptr;
    TzkStrEdit *txtControlFile = nullptr;
    TzkStrEdit *txtDataFile = nullptr;
    TzkStrEdit *txtLogFile = nullptr;
    TzkStrEdit *txtBadFile = nullptr;
    QRadioButton *rdoCurrentUser = nullptr;
    QRadioButton *rdoTypedUser = nullptr;
    QCheckBox *chkSQLWindow = nullptr;
    TzkStrEdit *txtUserID = nullptr;
    TzkStrEdit *txtPass = nullptr;
    QLabel *lblUserID = nullptr;
    QLabel *lblPass = nullptr;
    TzkNumEdit *txtFirstRow = nullptr;
    TzkNumEdit *txtLastRow = nullptr;
    TzkNumEdit *txtErrors = nullptr;
    TzkNumEdit *txtRows = nullptr;
    TzkNumEdit *txtBindSize = nullptr;
    QCheckBox *chkQuoted = nullptr;
    QCheckBox *chkBackground = nullptr;
    TzkStrEdit *txtLoader = nullptr;
    QToolButton *btnLoaderPgm = nullptr;
    TzkMemo *txtLog = nullptr;
    TFDQuery *qryTable = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildControls();
    void RestoreOptions();
    void StoreOptions(bool withFiles);
    void CaptionConnection();
    void MoveItems(QListView *from, QListView *to, bool all);
    // Moves the rows (any order) of `from` to `to`, which stays sorted.
    static void MoveRows(TLoaderObjectModel *from, TLoaderObjectModel *to, const QList<int> &rows);
    // Runs the commands piped into the log (or in the background) and shows
    // the end message. `saveLog`: the export's log file save.
    void RunCommands(const QList<TLoaderCommand> &commands, bool exportRun);
    void ReloadLogFile();
    static void RunSafely(const std::function<void()> &step);
    // A validation message: warning icon, the page shown and the field
    // focused.
    void Refuse(const QString &text, QWidget *page, QWidget *field);
};

// Registers the window in the opening table.
void RegisterLoaderWindow();
