#pragma once

// The test-data generator: a modal window on one table or view of a
// connection window, listing every column with its type, keys and the rule
// its values are made by (DataGenModel holds the set-up).
//
//   TfrmDataGenerate::ShowWindow(connectionWindow, "SalesDB", "dbo", "Orders");

#include "controls/rdata.h"
#include "core/zkforms.h"
#include "datagen/datagenmodel.h"

#include <QStringList>

#include <memory>

class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolBar;
class QToolButton;
class QWidget;
class TFDQuery;
class TfrmObject;
class TzkListView;
class TzkMemo;
class TzkStatusBar;

class TfrmDataGenerate
    : public TzkForm
    , public IzkDataFrameOwner
{
    Q_OBJECT
public:
    explicit TfrmDataGenerate(TfrmObject *AOwner);
    ~TfrmDataGenerate() override;

    // Opens the window modally on the object and returns once it has closed
    // and been freed. Shows nothing for an object it refuses (Azure SQL
    // Database without a clustered index: a warning) or cannot find. Other
    // catalogue errors reach the caller after the window's closing steps.
    static void ShowWindow(TfrmObject *AOwner, const QString &DataBase, const QString &Schema,
                           const QString &ObjectName);

    // Steps of the opening (ShowWindow runs them in this order).
    // Fills the header and prepares the catalogue statements.
    void Prepare(const QString &DataBase, const QString &Schema, const QString &ObjectName);
    // The catalogue statements' texts, for the dialect and FSetSqlKind.
    void SetQuerySQL();
    // False on Azure SQL Database for a table without a clustered index,
    // or a view none of whose tables has one, or when its kind cannot be
    // read.
    bool HasClusteredIndex();
    // Reads the columns, keys and template names; the silent abort when
    // the table query finds nothing.
    void LoadColumns();
    // Every column's default set type, shown in the list.
    void SetDefaultParams();
    void ClearColParams();
    void LoadWindowSize();
    void SaveWindowSize();

    // The parent-table choice of cmbMasterDatabase, cmbMasterSchema and
    // cmbMasterTable: reads the parent's columns into cmbColumn.
    void cmbMasterTableSelect();
    // The object of the name exists (the name goes to OBJECT_ID bound).
    bool TableExists(const QString &Name);

    // The settings file: read on the first activation (asking first when a
    // file exists, the default set types otherwise), written before each
    // execution and test run.
    void LoadParamFile();
    void SaveParamFile();
    QString ParamFileName() const;

    // Closes and frees the link queries of a run.
    void CloseLinkQuery();

    // The list's "設定値" and "パラメータ" cells of a row from its record.
    void ShowSetType(int row);

    // Statements and runs (datagen_runwindow.cpp). The runs expect the
    // connection's transaction open; they log to txtLog.
    QString GetInsertSQL(const QString &TableName);
    QString GetUpdateSQL(const QString &TableName);
    void GetCreateTableScript(const QString &TableName, QStringList &Script);
    void ExecNormal();
    void ExecMaster();
    void ExecUpdate();
    void ExecTest();

    // Input check and commands (datagen_commands.cpp). InputCheck refuses
    // an invalid set-up: a warning, the option page, the faulty control
    // focused (a column's row selected first), then the silent abort.
    void InputCheck();
    // Whether a fixed value's text runs on the server.
    bool FixedValueRuns(const TColParams &record);
    void btnExecClick();
    void btnTestClick();
    void btnReloadClick();
    void btnExitClick();
    // The test's copy is dropped once shown: a title click neither sorts
    // nor reloads.
    void fraDatagrdData1TitleClick(TColumn *column);
    void fraDatagrdData2TitleClick(TRow *row);
    QPushButton *btnReload = nullptr;
    TzkStatusBar *stsDatagen = nullptr;

    TfrmObject *FOwner = nullptr;
    DataGenModel Model;
    // "MASTER", "LINK" or empty: the database the column query reads.
    QString FSetSqlKind;
    QString FMasterTable;
    QString FLinkTable;
    bool FChanging = false;

    // --- IzkDataFrameOwner
    TzkDataOwnerKind DataOwnerKind() const override { return dokDataGenerate; }
    QStringList DataInsertTableParts() const override;

    // Controls.
    QWidget *pnlHeader = nullptr;
    QWidget *pnlPersonalColor = nullptr;
    QToolBar *tolCmd = nullptr;
    QToolButton *btnExec = nullptr;
    QToolButton *btnTest = nullptr;
    QToolButton *btnExit = nullptr;
    QWidget *pnlName = nullptr;
    QComboBox *cmbDatabase = nullptr;
    QComboBox *cmbSchema = nullptr;
    QLineEdit *txtName = nullptr;
    QTabWidget *pagGenerate = nullptr;
    QWidget *tabOption = nullptr;
    QWidget *tabLog = nullptr;
    QWidget *grpOption = nullptr;
    QRadioButton *rdoNormal = nullptr;
    QRadioButton *rdoMaster = nullptr;
    QRadioButton *rdoUpdate = nullptr;
    QLineEdit *txtCount = nullptr;
    QComboBox *cmbMasterDatabase = nullptr;
    QComboBox *cmbMasterSchema = nullptr;
    QComboBox *cmbMasterTable = nullptr;
    QLineEdit *txtCountFrom = nullptr;
    QLineEdit *txtCountTo = nullptr;
    TzkListView *lstColumn = nullptr;
    QComboBox *cmbSetType = nullptr;
    QLineEdit *txtNull = nullptr;
    QComboBox *cmbColumn = nullptr;
    QComboBox *cmbTemplate1 = nullptr;
    QComboBox *cmbTemplate2 = nullptr;
    QComboBox *cmbLinkDatabase = nullptr;
    QDateTimeEdit *dtpDateFrom = nullptr;
    QDateTimeEdit *dtpDateTo = nullptr;
    TzkMemo *txtVariable = nullptr;
    TzkMemo *txtLog = nullptr;
    QWidget *pnlData = nullptr;
    QLineEdit *txtRecord = nullptr;
    TfraData *fraData = nullptr;

    TFDQuery *qryTable = nullptr;
    TFDQuery *qryColumn = nullptr;
    TFDQuery *qryConst1 = nullptr;
    TFDQuery *qryIdxCol = nullptr;
    TFDQuery *qryIndex = nullptr;
    TFDQuery *qryClusteredIdx = nullptr;
    TFDQuery *qryViewClusteredIdx = nullptr;

protected:
    void Activate() override;

private:
    void BuildControls();
    // The model's mode, counts and parent table into the controls.
    void ModelToControls();
    bool FParamFileRead = false;
    // Opens the column query on an object name (bracketed parts, "." between).
    void OpenColumnQuery(const QString &name);
    void SyncModelFromControls();
};
