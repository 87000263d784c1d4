#pragma once

// The process monitor "プロセス情報": the server processes of a connection
// from master..sysprocesses, the last statement a chosen process sent, and
// KILL. The monitor connection, the drawing of a process list and the kill
// serve the lock monitor as well.

#include "core/zkforms.h"
#include "core/zkwindows.h"

#include <QColor>
#include <QList>
#include <QString>

#include <functional>

class QAction;
class QComboBox;
class QMenu;
class QPainter;
class QSplitter;
class QStyleOptionViewItem;
class QToolBar;
class QToolButton;
class TFDConnection;
class TFDConnectionParams;
class TFDQuery;
class TfrmObject;
class TzkActionList;
class TzkConnectionComboBox;
class TzkListView;
struct TzkColumnDef;
enum class TzkCellKind;

// --- The monitor connection ------------------------------------------------------

// What a monitor logs on with, taken from its connection window.
struct TMonitorLogon
{
    bool WinAttest = false; // Windows authentication
    bool Azure = false;
    QString UserID; // the login without an Azure server suffix
    QString Login;  // the connection's own user name
    QString Password;
    QString Server;
    QString DataBase; // the logon database
    QString Encrypt;  // the connection window's own setting, "Yes" or "No"
};

// The logon of a connection window's session.
TMonitorLogon MonitorLogonOf(const TzkConnectionWindow *owner);
// The monitor connection's parameters for that logon.
void SetMonitorParams(TFDConnectionParams &params, const TMonitorLogon &logon);
// Sets the parameters and connects (in the hourglass: a logon cannot be
// cancelled, its time-out ends it). Raises what the connect raises.
void ConnectMonitor(TFDConnection *connection, const TzkConnectionWindow *owner);
// ConnectMonitor, then "select @@SPID" on `qryGetspid` (bound to the
// connection here): the monitor's own process id, 0 without a row. Raises
// what the connect or the statement raises.
int MonitorConnection(TFDConnection *connection, TFDQuery *qryGetspid, const TzkConnectionWindow *owner);

// --- The process list --------------------------------------------------------------

// The process id a list caption ("%8d") holds; 0 when it holds none.
int ProcessIdOf(const QString &caption);
// The caption of a process id: right-aligned in eight characters, so that
// the text order of captions is the numeric one.
QString ProcessCaption(int spid);

// The where clause of the process list (without "where"): user processes
// (`user`), background processes (`background`) or both, in one database
// unless `databaseIndex` is 0 with the text "(すべて)" (no item selected:
// the filter qualifies no process; the name compared exactly), never the
// monitor's own process.
QString SessionWhereClause(bool user, bool background, int databaseIndex, const QString &database, int ownSpid);
// The whole list statement.
QString SessionListSQL(bool user, bool background, int databaseIndex, const QString &database, int ownSpid);
// "dbcc inputbuffer (<id>)" for a list caption; empty when it holds no id.
QString InputBufferSQL(const QString &caption);
// The program name as listed: after its last backslash or colon.
QString ShortProgramName(const QString &programName);

// Drawing of a process list (session and lock monitors): the caption in
// blue for the connection window's own process (OnCustomDrawItem)...
void DrawProcessCaption(QStyleOptionViewItem &option, const TzkListView *list, int item, int ownSpid);
// ...and the sub-items drawn here (OnCustomDrawSubItem): highlight colours
// when selected, else the list's colours, blue for the own process (or
// `unselectedText` when valid); one line, vertically centred, end ellipsis,
// the column's alignment, 5 pixels of margin.
void DrawProcessSubItem(QPainter *painter, const QStyleOptionViewItem &option, const TzkListView *list, int item,
                        int column, int ownSpid, bool &defaultDraw, const QColor &unselectedText = QColor());

// A listed process as the kill's question names it: its id, then its
// login, database and machine where the list shows them.
QString ProcessTargetName(int spid, const QString &user, const QString &database, const QString &machine);

// The kill of a listed process: refuses the connection window's own process
// (told), asks "指定したセッションを切断しますか？" naming `target`, runs
// "KILL <id>" on the monitor connection (so the connection window's session
// is neither committed nor restarted), then `refresh`, then raises the
// KILL's error. False when nothing was sent.
bool KillProcess(TFDConnection *connection, const TzkConnectionWindow *owner, const QString &caption,
                 const QString &target, const std::function<void()> &refresh);

// --- Opening widths of list columns -----------------------------------------------

// The widest date and time a list shows, in the layer's text form (a
// datetime, as traces and the catalogue give them).
QString SampleDateTimeText();
// The width a list column opens with: `width`, or more when its caption or
// a typical value (`sample`, empty for none) needs more in the list's font.
int OpeningColumnWidth(const QWidget *list, int width, const QString &caption, const QString &sample);
// The same for every column of a list view's definition, `samples` by
// column (missing or empty: the caption alone).
QList<TzkColumnDef> WidenedColumns(const QWidget *list, QList<TzkColumnDef> columns, const QStringList &samples);

// --- What both monitors' windows share ------------------------------------------

// The database choice: "(すべて)" first, then the connection's databases;
// `select` chosen (the first item when empty, none when the login cannot
// use it, so the list stays empty). Fills without change signals.
void FillMonitorDatabases(QComboBox *combo, TfrmObject *connection, const QString &select);
// Every row of a monitor's list into a new workbook named from `stem` in
// the Excel folder (the file asked through `ask`), its cells of the columns'
// `kinds`, or onto the clipboard, each value whole on its line; title rows
// by the options. Nothing happens for an empty list.
void OutputMonitorListToExcel(QWidget *owner, TzkListView *list, const QString &stem,
                              const std::function<bool(QWidget *owner, QString &fileName)> &ask,
                              const QList<TzkCellKind> &kinds);
void OutputMonitorListToClipboard(TzkListView *list);

// --- The window ---------------------------------------------------------------------

class TfrmSession
    : public TzkForm
    , public IzkChildMenu
{
    Q_OBJECT
public:
    // The monitor for the connection window, shown; Database: the database
    // to filter on, empty for all. EAbort when one of the same caption is
    // open (brought to the front).
    static TfrmSession *ShowWindow(TfrmObject *AOwner, const QString &Database);
    TfrmSession(TfrmObject *AOwner, const QString &Database);

    QMenu *ChildMenu() const override { return mnuSession; }

    // The connection window the monitor works on; null once it has gone.
    TfrmObject *Connection() const;

    void Reload() override;
    void DBChange() override;
    void LoadWindowLayout() override;
    void SaveWindowLayout() override;

    // The last statement of the selected process into lstCursor. Connects
    // the monitor connection unless a refresh holds it open.
    void ShowInputBuffer();
    void actKillExecute();
    void actOutputToExcelFileExecute();
    void actOutputToClipboardExecute();
    void cmbConnectionChange();

    // The workbook name dialog (ShowExcelSaveDialog); tests replace it.
    std::function<bool(QWidget *owner, QString &fileName)> AskExcelFile;

    TzkActionList *actList = nullptr;
    QAction *actKill = nullptr;
    QAction *actRefresh = nullptr;
    QAction *actExit = nullptr;
    QAction *actOutputToExcelFile = nullptr;
    QAction *actOutputToClipboard = nullptr;
    QMenu *mnuSession = nullptr;
    QMenu *popSession = nullptr;
    QMenu *popCursor = nullptr;
    QToolBar *tolCmd = nullptr;
    QToolButton *btnKill = nullptr;
    QToolButton *btnRefresh = nullptr;
    QToolButton *btnExit = nullptr;
    QToolButton *btnUser = nullptr;
    QToolButton *btnBG = nullptr;
    TzkConnectionComboBox *cmbConnection = nullptr;
    QComboBox *Cmbdatabase = nullptr;
    QSplitter *splSession = nullptr;
    TzkListView *lstSession = nullptr;
    TzkListView *lstCursor = nullptr;
    TFDConnection *Connection2 = nullptr;
    TFDQuery *qryGetspid = nullptr;
    TFDQuery *qrySession = nullptr;
    TFDQuery *qryCursor = nullptr;

private:
    // Fills the lists for the connection window and refreshes: the
    // opening's database selected, or "(すべて)".
    void Start();
    void FillDatabases(const QString &select);
    void CaptionConnection();
    void ToggleClicked(QToolButton *button);
    void UpdateActions();
    static void RunSafely(const std::function<void()> &step);

    QString m_database;
    bool m_refreshing = false;
};

// Registers the process monitor in the opening table.
void RegisterSessionWindow();
