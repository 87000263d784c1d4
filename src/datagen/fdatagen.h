#pragma once

// The test-data generator: a modal window on one table or view of a
// connection window, listing every column with its type, keys and the rule
// its values are made by (DataGenModel holds the set-up).
//
//   TfrmDataGenerate::ShowWindow(connectionWindow, "SalesDB", "dbo", "Orders");

#include "controls/rdata.h"
#include "core/zkstdctl.h"
#include "core/zkforms.h"
#include "datagen/datagen_check.h"
#include "datagen/datagenmodel.h"

#include <QHash>
#include <QStringList>

#include <memory>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabWidget;
class QToolBar;
class QToolButton;
class QWidget;
class TFDQuery;
class TfrmObject;
class TzkListView;
class TzkMemo;
class TzkStatusBar;
class TzkStringGrid;
class TzkUpDown;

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
    // The name a parent or link combo holds: an item picked from its list
    // or a name the program put there is the catalogue's name as it is; a
    // name the user typed follows the typed-name rule (a typed "[x]" is x).
    QString ComboName(const QComboBox *combo) const;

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

    // --- The option page's handlers
    // The selected row's record into the set-type controls, and back (the
    // row's cells rebuilt). ControlsToParams does nothing while FChanging.
    void ParamsToControls();
    void ControlsToParams();
    // The mode buttons: enables the mode's controls and resets the rows
    // the mode no longer allows.
    void RadioDataGenKindClick();
    // Acts for `row`, the item now selected: offered set types, NULL
    // controls, its record shown.
    void lstColumnSelectItem(int row);
    // Delete on a row selects "未指定" where it is offered.
    void lstColumnKeyDown(int key);
    void cmbSetTypeSelect();
    // Shared by the set-type pages' controls.
    void OnChange();
    void txtNullChange();
    void txtStrDigitChange();
    void grdInSetEditText(int ACol, int ARow);
    // The parent-table combos' lists (each read when it drops down).
    void cmbMasterDatabaseDropDown();
    void cmbMasterSchemaDropDown();
    void cmbMasterTableDropDown();
    // The link-table combos' lists; the column list is read from the link
    // table whenever the table named changed.
    void cmbLinkDBDropDown();
    void cmbLinkOwnerDropDown();
    void cmbLinkTableDropDown();
    void cmbLinkColumnDropDown();
    // Leaving a link combo: its list again, and the text taken when listed.
    void cmbLinkExit(TzkComboBox *combo);
    // Code completion in txtVariable and txtWhere.
    void WMCodeAssist(TzkMemo *memo, const QPoint &caret);
    // The row the set-type controls show; -1 when none.
    int SelectedRow() const { return FSelectedRow; }
    // Selects one row of lstColumn alone, focused and visible.
    void SelectRow(int row);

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
    // Tries a fixed value's text on the server, in the table's database.
    TDataGenFixedTrialResult TryFixedValue(const TColParams &record);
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
    QLabel *lblCount = nullptr;
    TzkNumEdit *txtCount = nullptr;
    QLabel *lblMaster = nullptr;
    TzkComboBox *cmbMasterDatabase = nullptr;
    TzkComboBox *cmbMasterSchema = nullptr;
    TzkComboBox *cmbMasterTable = nullptr;
    QLabel *lblCount2 = nullptr;
    TzkNumEdit *txtCountFrom = nullptr;
    QLabel *lblCount3 = nullptr;
    TzkNumEdit *txtCountTo = nullptr;
    TzkMemo *txtWhere = nullptr;
    TzkListView *lstColumn = nullptr;
    QLabel *lblSetType = nullptr;
    QComboBox *cmbSetType = nullptr;
    QLabel *lblNull = nullptr;
    TzkNumEdit *txtNull = nullptr;
    TzkUpDown *updNull = nullptr;
    // One page per set type; the set type chooses it.
    QStackedWidget *pagSetType = nullptr;
    QWidget *tabNone = nullptr;
    QWidget *tabNumber = nullptr;
    TzkNumEdit *txtNumFrom = nullptr;
    TzkNumEdit *txtNumTo = nullptr;
    QLabel *lblMarume = nullptr;
    TzkNumEdit *txtMarume = nullptr;
    QCheckBox *chkZeros = nullptr;
    QCheckBox *chkPrefix = nullptr;
    QLineEdit *txtPrefix = nullptr;
    QWidget *tabStr = nullptr;
    QComboBox *cmbStrType = nullptr;
    QLabel *lblStrDigit = nullptr;
    TzkNumEdit *txtStrDigit = nullptr;
    QCheckBox *chkStrFull = nullptr;
    QWidget *tabDate = nullptr;
    QComboBox *cmbDateType = nullptr;
    QDateTimeEdit *dtpDateFrom = nullptr;
    QLabel *lblDateTo = nullptr;
    QDateTimeEdit *dtpDateTo = nullptr;
    QWidget *tabIn = nullptr;
    TzkStringGrid *grdIn = nullptr;
    QWidget *tabVariable = nullptr;
    TzkMemo *txtVariable = nullptr;
    QWidget *tabTemplate = nullptr;
    QComboBox *cmbTemplate1 = nullptr;
    QLineEdit *txtTemplateSep = nullptr;
    QComboBox *cmbTemplate2 = nullptr;
    QWidget *tabLinkColumn = nullptr;
    TzkComboBox *cmbLinkDatabase = nullptr;
    TzkComboBox *cmbLinkOwner = nullptr;
    TzkComboBox *cmbLinkTable = nullptr;
    TzkComboBox *cmbLinkColumn = nullptr;
    QWidget *tabMasterColumn = nullptr;
    QComboBox *cmbColumn = nullptr;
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
    // Code completion's catalogue reads.
    TFDQuery *qrySQL = nullptr;

protected:
    void Activate() override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildControls();
    void BuildSetTypePages();
    // The parent-table reset of every "親テーブル値" row.
    void ResetMasterRows();
    // The "連番"/"乱数値(数値)" zero-fill box: only for a text column.
    void UpdateZerosEnabled();
    // The selected row's list item is lstColumn's row `FSelectedRow`.
    int FSelectedRow = -1;
    bool FSelecting = false;
    // The list's selection changed: acts for a newly selected row.
    void lstColumnChange();
    // An editable combo's text as last taken (its choice and its exit both
    // commit it; the second does nothing).
    bool CommitOnce(QComboBox *combo);
    QHash<QComboBox *, QString> FCommitted;

    bool FShown = false;
    // The model's mode, counts and parent table into the controls.
    void ModelToControls();
    bool FParamFileRead = false;
    // Opens the column query on an object name (bracketed parts, "." between).
    void OpenColumnQuery(const QString &name);
    // The mode, counts, parent table and WHERE into the model (the records
    // follow every edit already).
    void SyncModelFromControls();
};
