#pragma once

#include "admin/fadmintool.h"

#include <QList>
#include <QString>
#include <QStringList>

class QGroupBox;
class QLabel;
class QTabWidget;
class TzkCheckBox;
class TzkComboBox;
class TzkStrEdit;
class TzkStringGrid;

// The kinds of restore, in the order of their radio group.
enum TRestoreKind { rkDatabase, rkLog, rkFiles };
// The recovery states, in the order of their radio group.
enum TRestoreState { rsRecovery, rsNoRecovery, rsStandby };

// The kind word of a backup type of a backup header ("" for others).
QString BackupTypeWord(int backupType);
// Whether a restore kind lists the backup sets of a type.
bool RestoreKindLists(int kind, int backupType);

// One file of a backup's file list.
struct TBackupFileRow
{
    QString Logical;
    QString Physical; // as the backup records it
    QString Type;     // "D" data, "L" log, ...
};
// The files the restore proposes for the rows: in the data folder beside
// the default backup folder, named after the target; a row of another type
// keeps its previous proposal.
QStringList RestoreTargetFiles(const QString &backupDirectory, const QString &target, const QList<TBackupFileRow> &rows,
                               const QStringList &previous);

// One row of the database file grid.
struct TRestoreFile
{
    QString Logical;
    QString Physical; // where it goes
    QString Original; // where the backup had it
};

struct TRestoreRequest
{
    QString Target;
    // The target is a database of the list (the catalogue's name), not a
    // name the user typed.
    bool TargetFromCatalogue = false;
    int Kind = rkDatabase;
    QStringList BackupFiles; // rows as typed
    QStringList Positions;   // of the ticked sets, top to bottom
    QList<TRestoreFile> Files;
    int State = rsRecovery;
    QString Standby;
    bool Replace = false;
};

// The restore script: the switch to master, then per ticked set its RESTORE
// and "go". Every RESTORE but the last leaves the database restoring, so the
// next set can follow; the chosen state goes on the last.
QStringList RestoreScript(const TRestoreRequest &r);

// The question before a restore with REPLACE (既存のデータベースを上書きする),
// which turns off the server's own check against restoring another
// database's backup over a database: it names the target and, when they
// differ from it, the databases the backup sets come from; it says that the
// target's contents are lost, or, for a target that does not exist, that it
// is created.
QString RestoreReplaceQuestion(const QString &target, const QStringList &backupDatabases, bool targetExists);
// Whether the server has a database of that name (true when it cannot tell).
bool RestoreTargetExists(TfrmObject *owner, const QString &target);

// The restore window "復元".
class TfrmRestore : public TfrmAdminTool
{
    Q_OBJECT
public:
    // Opens the window for the connection window with a proposed target
    // (may be empty); EAbort when one of that caption is open.
    static TfrmRestore *ShowWindow(TfrmObject *AOwner, const QString &Item);

    explicit TfrmRestore(TfrmObject *AOwner);

    // Read the backup's sets and its file list; both end with EAbort (after
    // showing the file page) when no backup file is named, and drop every
    // other failure.
    void LoadBackupSets();
    void LoadFileList();
    void btnExecClick();
    void cmbConnectionSelect();
    void rdoRestoreTypeClick();
    void rdoRestoreStateClick();
    void btnColInsertClick();
    void btnColDeleteClick();
    void pagRestoreChange();
    // The target's text changed (at once).
    void cmbDatabaseChange();
    TRestoreRequest Request() const;

    QTabWidget *pagRestore = nullptr;
    QWidget *tabSelect = nullptr;
    QWidget *tabOption = nullptr;
    TzkComboBox *cmbDatabase = nullptr;
    TzkStringGrid *grdBackupFile = nullptr;
    TzkRadioGroup *rdoRestoreType = nullptr;
    QGroupBox *grpBackupSet = nullptr;
    TzkStringGrid *grdBackupSet = nullptr;
    TzkCheckBox *chkOverWrite = nullptr;
    TzkStringGrid *grdDatabaseFile = nullptr;
    TzkRadioGroup *rdoRestoreState = nullptr;
    TzkStrEdit *txtStandbyFile = nullptr;
    QToolButton *btnStandbyFile = nullptr;

private:
    void grdBackupFileEditButtonClick();
    // A typed or chosen backup file for a row: refused when another row
    // names it or it belongs to another media set; else the sets are read.
    bool AcceptBackupFile(int row, const QString &file, const QString &before);
    QString FirstSetName(const QString &file);
    void ApplyState();
    void btnStandbyFileClick();
    QString StandbyProposal();
    // The backup files and the target the file grid was proposed for.
    QString FileListKey() const;
    QString m_fileListKey;
    QStringList m_originals; // the backup's own physical names, per file row
    QString m_cellBefore;
};
