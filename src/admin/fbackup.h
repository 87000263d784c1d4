#pragma once

#include "admin/fadmintool.h"

#include <QString>
#include <QStringList>

class QCheckBox;
class QGroupBox;
class QTabWidget;
class TzkCheckBox;
class TzkComboBox;
class TzkStrEdit;
class TzkStringGrid;

// The backup types, in the order of the type radio group.
enum TBackupType { btFull, btDifferential, btLog, btFiles };
// How existing media are treated, in the order of its radio group.
enum TBackupMedia { bmAppend, bmOverwrite, bmFormat };

// The backup set's name: database + the type's suffix.
QString BackupSetName(const QString &database, int type);

// What the backup statement is built from: the window's values.
struct TBackupRequest
{
    QString Database;
    int Type = btFull;
    QString Name;
    QString Description;
    int Media = bmAppend;
    bool CheckExpiry = true; // "既存メディアの有効期限をチェックする"
    bool DeleteTRN = false;
    bool Expiry = false; // "バックアップセットの有効期限"
    int ExpiryKind = 0;  // 0 days, 1 date
    QString Period;
    QString Date;
    QStringList Files;   // checked data files of a files backup
    QStringList Outputs; // the output rows as typed
    bool Verify = true;
};

// The statement (one batch): BACKUP with its devices and options, and when
// Verify, the verification of the set just written.
QStringList BackupScript(const TBackupRequest &r);

// The devices of the database's most recent backup set (parameters DB and
// DBSUB), after the use line of master.
QString BackupDevicesQuery(const QString &useMaster);
// The data files of the database (parameter DB) on a server of version dbVer.
QString BackupFileGroupQuery(int dbVer);

// The backup dialog "バックアップ": one database of a connection to disk files.
class TfrmBackup : public TfrmAdminTool
{
    Q_OBJECT
public:
    // Opens the dialog for the connection window and a database (empty: the
    // connection's current one); EAbort when one of that caption is open,
    // which comes to the front.
    static TfrmBackup *ShowWindow(TfrmObject *AOwner, const QString &Database);

    explicit TfrmBackup(TfrmObject *AOwner);

    // The proposed output files: the devices of the last backup, else the
    // default backup folder + the database + ".bak".
    void GetBakPath();
    void GetFileGroup();
    // Checks, builds, previews and runs the statement.
    void Compile();
    // The database text changed: output files, name, file list (at once).
    void cmbDatabaseChange();
    void cmbConnectionChange();
    void rdoBackupTypeClick();
    void rdoOverWriteClick();
    void chkBackupSetClick();
    void rdoBackupSetClick();
    void btnColInsertClick();
    void btnColDeleteClick();
    // The window's values as the statement reads them.
    TBackupRequest Request() const;

    QTabWidget *pagBackup = nullptr;
    QWidget *tabSelect = nullptr;
    QWidget *tabOption = nullptr;
    QGroupBox *grpTarget = nullptr;
    TzkComboBox *cmbDatabase = nullptr;
    TzkStrEdit *txtName = nullptr;
    TzkStrEdit *txtExplain = nullptr;
    TzkRadioGroup *rdoOverWrite = nullptr;
    TzkCheckBox *chkOverwrite = nullptr;
    TzkRadioGroup *rdoBackupType = nullptr;
    QGroupBox *grpOutput = nullptr;
    TzkStringGrid *grdOutput = nullptr;
    QGroupBox *grpFilegroup = nullptr;
    TzkStringGrid *grdFilegroup = nullptr;
    TzkCheckBox *chkBackupCheck = nullptr;
    TzkCheckBox *chkDeleteTRN = nullptr;
    TzkCheckBox *chkBackupSet = nullptr;
    TzkRadioGroup *rdoBackupSet = nullptr;
    TzkStrEdit *txtPeriod = nullptr;
    TzkStrEdit *txtDate = nullptr;

private:
    void grdOutputEditButtonClick();
    // A typed output that another row holds already is refused.
    void grdOutputSetEditText(int ACol, int ARow);
    void SetNameFromType();
    QString m_cellBefore;
};
