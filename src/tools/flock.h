#pragma once

// The lock monitor "ロック情報": the server's current locks from
// master.dbo.syslockinfo (own process blue, the last statement of a chosen
// process, KILL), and on "統計解析" the lock statistics and history read from
// server-side trace files.

#include "core/zkforms.h"
#include "core/zkwindows.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QMenu;
class QRadioButton;
class QSplitter;
class QTabWidget;
class QTimeEdit;
class QToolBar;
class QToolButton;
class QWidget;
class TFDConnection;
class TFDQuery;
class TfrmObject;
class ToolListExport;
class TzkActionList;
class TzkConnectionComboBox;
class TzkListView;

// --- Current locks -------------------------------------------------------------------

// "タイプ" of a syslockinfo rsc_type; an unknown code as its number.
QString LockResourceTypeLabel(int code);
// "要求" of a syslockinfo req_mode; an unknown code as its number.
QString LockRequestModeLabel(int code);
// Whether object_name takes the lock's database on a server of this
// product version ("9.00.3042.00"): from 10, and on 9 from build 3042.
bool LockNamesInOwnDatabase(const QString &productVersion);
// Whether the database combo filters: any item but the first "(すべて)".
bool LockDatabaseFiltered(int index, const QString &text);
// The lock statement; `filtered` adds the :DATABASE parameter. Without
// names in the lock's own database, only locks of the logon database get a
// name.
QString LockListSQL(bool filtered, bool namesInOwnDatabase);

// --- Statistics and history ----------------------------------------------------------

enum class TLockStatsKind { All, Lock, DeadLock };

// The statistics over the trace files (server names), one part per file.
QString LockStatsSQL(const QStringList &files, TLockStatsKind kind, bool showSysObj);
// The statement and lock events of the trace files, newest first.
QString LockHistorySQL(const QStringList &files, int version);
// A trace duration in milliseconds, "#," (empty below 1 ms): version 9 and
// later files hold microseconds, version 8 milliseconds.
QString LockMilliseconds(double duration, int version);
// "#,": thousands separators, no decimals; empty for 0.
QString LockThousands(qint64 value);
// Whether a history row belongs to the names (upper case): its object name
// equal to one, or one inside its statement without comments, cut at its
// first semicolon.
bool LockHistoryMatches(const QStringList &upperNames, const QString &objectName, const QString &textData);

// --- The window ---------------------------------------------------------------------

class TfrmLock
    : public TzkForm
    , public IzkChildMenu
{
    Q_OBJECT
public:
    // The monitor for the connection window, shown; Database: the database
    // to filter on, empty for all. EAbort when one of the same caption is
    // open (brought to the front).
    static TfrmLock *ShowWindow(TfrmObject *AOwner, const QString &Database);
    TfrmLock(TfrmObject *AOwner, const QString &Database);

    QMenu *ChildMenu() const override { return mnuLock; }
    TfrmObject *Connection() const;

    void Reload() override;
    void DBChange() override;
    void LoadWindowLayout() override;
    void SaveWindowLayout() override;

    void cmbConnectionChange();
    void pagObjectChange();
    void actKillExecute();
    void actOutputToExcelFileExecute();
    void actOutputToClipboardExecute();
    void actExecExecute();
    void actSelectFolderExecute();
    void LoadLockHistory();
    void mnuSQLCopyClick();
    // The moment the trace files must be written at or after.
    QDateTime FromMoment() const;

    // The workbook name dialog (ShowExcelSaveDialog); tests replace it.
    std::function<bool(QWidget *owner, QString &fileName)> AskExcelFile;
    // The trace folder dialog; tests replace it.
    std::function<QString(const QString &start)> PickFolder;

    TzkActionList *actList = nullptr;
    QAction *actExec = nullptr;
    QAction *actSelectFolder = nullptr;
    QAction *actReload = nullptr;
    QAction *actExit = nullptr;
    QAction *actKill = nullptr;
    QAction *actOutputToExcelFile = nullptr;
    QAction *actOutputToClipboard = nullptr;
    QAction *mnuSQLCopy = nullptr;
    QMenu *mnuLock = nullptr;
    QMenu *popLock = nullptr;
    QMenu *popCursor = nullptr;
    QMenu *popLockHistory = nullptr;
    QToolBar *tolCmd = nullptr;
    QToolButton *btnExec = nullptr;
    QToolButton *btnDir = nullptr;
    QToolButton *btnRollback = nullptr;
    QToolButton *btnExit = nullptr;
    TzkConnectionComboBox *cmbConnection = nullptr;
    QComboBox *cmbDatabase = nullptr;
    QTabWidget *pagObject = nullptr;
    QWidget *tabLock = nullptr;
    QWidget *tabStats = nullptr;
    QSplitter *splLock = nullptr;
    TzkListView *lstLock = nullptr;
    TzkListView *lstCursor = nullptr;
    QDateEdit *dtpFromDate = nullptr;
    QTimeEdit *dtpFromTime = nullptr;
    QCheckBox *chkShowSysObj = nullptr;
    QRadioButton *rdoAll = nullptr;
    QRadioButton *rdoLock = nullptr;
    QRadioButton *rdoDeadLock = nullptr;
    TzkListView *lstLockStats = nullptr;
    TzkListView *lstLockDetail = nullptr;
    ToolListExport *historyExport = nullptr;
    TFDConnection *Connection2 = nullptr;
    TFDQuery *qryGetspid = nullptr;
    TFDQuery *qryLock = nullptr;
    TFDQuery *qryCursor = nullptr;
    TFDQuery *qryLockStats = nullptr;
    TFDQuery *qryLockDetail = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool FormCloseQuery() override;

private:
    void Start();
    void FillDatabases(const QString &select);
    void CaptionConnection();
    void UpdateActions();
    void FormResize();
    // The last statements of the rows left and chosen, on one logon.
    void lstLockSelectItem();
    void ReadInputBuffer(const QString &caption);
    // The server's product version as the monitor connection reads it.
    QString ProductVersion();
    std::optional<QStringList> Files(bool &noneAtAll);
    static void RunSafely(const std::function<void()> &step);

    QString m_database;
    QString m_selected; // the caption of the row selected last
    QString m_productVersion;
    const void *m_versionOf = nullptr;
    bool m_refreshing = false;
};

// Registers the lock monitor in the opening table.
void RegisterLockWindow();
