#pragma once

#include "admin/fdb_script.h"
#include "editors/fobjecteditor.h"

#include <functional>
#include <optional>

#include <QStringList>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QToolButton;
class QWidget;
class TFDQuery;
class TfraGrant;
class TfraMemo;
class TzkCheckBox;
class TzkComboBox;
class TzkNumEdit;
class TzkRadioButton;
class TzkStrEdit;
class TzkStringGrid;
class TzkMemo;
class QAction;

// The database editor: collation, files with their growth, filegroups,
// options, owner, source and privileges of one database, or of a new one
// (empty name). Opened by RegisterAdminWindows' factory for the kinds 1,
// 116 and 118.
class Tfrmdb
    : public TfrmObjectEditor
    , public IzkChildMenu
{
    Q_OBJECT
public:
    explicit Tfrmdb(TfrmObject *owner);
    ~Tfrmdb() override;

    // "データベース(&O)" in the main window's menu bar while this window is active.
    QMenu *ChildMenu() const override { return mnuTool; }

    QString WindowCaption() const override;
    void ChangedIsNew() override;
    // The common road; a run that stopped or ended with errors reloads
    // nothing over what was typed: from the source page its text stays,
    // from the other pages FinishIncompleteRun follows.
    void Compile() override;

    // Loads an existing database into the controls and records their
    // values as unchanged; raises EAbort (after the message in a shown
    // window) when the database is not found.
    void LoadDefinition(bool WithDrop);
    void ShowFileGrowth(int ARow);
    void StoreFileGrowth(int ARow);
    void PrintDefinition();
    void FormResize();
    bool IsSourceTabHidden() const;
    bool IsCurrentDatabaseMaster() const;

    // The growth edits when they are left: a value below 1 warns and keeps
    // the focus (the MB and maximum edits end with EAbort).
    void txtMaxsizeExit();
    void txtMbSizeExit();
    void txtPersentSizeExit();

    // The option grid.
    void FillOptionItems();
    void FillOptionGrid();
    void ShowOptionItems();
    void ShowOptionValues();
    void ListLanguageAliases(QStringList &Items);
    // Whether column 1 of an option row can be edited now.
    bool OptionValueEditable(int ARow) const;
    // Whether an option row is painted as a heading now.
    bool OptionRowGrey(int ARow) const;
    void grdSettingSelectCell(int ACol, int ARow, bool &CanSelect);
    void grdSettingGetPickListitems(int ACol, int ARow, QStringList &Items);
    void cmbContainmentChange();

    // --- Scripts ---
    // The creation script of the controls; new files' folders gain their
    // final separator in the grid, G_UserName takes the owner's text.
    QStringList BuildCreateScript();
    QStringList BuildDropScript() const override;
    // Appends what changed since the load; the containment lines go ahead
    // of everything. Errors of the filegroup probe propagate.
    void BuildAlterScript(QStringList &Lines);
    // The controls as the script builders read them.
    TDbScriptState ScriptState() const;
    // The saved values of the controls (as the load recorded them).
    TDbScriptState SavedScriptState() const;
    TDbScriptContext ScriptContext() const;

    // --- Commands and handlers ---
    bool CompileEnabled() const override;
    // Saves the creation script to a file the user picks.
    void actSaveExecute();
    void actPrintExecute();
    void txtNameChange();
    void ChkAccessClick();
    void chkAutoExtClick();
    void rdgrpExtClick();
    void rdgrpfileMaxClick();
    void cmbSizeChange();
    void cmbEditionChange();
    void grdFileSelectCell(int ACol, int ARow, bool &CanSelect);
    void grdFileSetEditText(int ACol, int ARow, const QString &Value);
    void grdFileGetPickListitems(int ACol, int ARow, QStringList &Items);
    void grdFileEditButtonClick();
    void grdFileGroupSelectCell(int ACol, int ARow, bool &CanSelect);
    void grdFileGroupSetEditText(int ACol, int ARow, const QString &Value);
    void btnColDeleteClick();
    // The folder picker of column 4; tests replace it. Empty: cancelled.
    std::function<QString(const QString &start)> PickFolder;

    QAction *actOutput = nullptr;
    QMenu *mnuTool = nullptr;
    QAction *actPrint = nullptr;
    QAction *actSave = nullptr;

    // --- State ---
    QStringList FOptionItems;
    QStringList FOptionValues;
    QString G_RootDir;
    int G_FGrpRowCnt = 0;
    QString G_UserName;
    TFDQuery *qryRootDir = nullptr;

    // --- Controls ---
    QWidget *pnlPersonalColor = nullptr;
    QWidget *pnlUser = nullptr;
    TzkComboBox *cmbUser = nullptr;
    TzkStrEdit *txtName = nullptr;
    TzkObjectPages *pagObject = nullptr;
    QWidget *tabDefine = nullptr;
    QWidget *tabFileGrp = nullptr;
    QWidget *taboption = nullptr;
    QWidget *tabSource = nullptr;
    QWidget *tabGrant = nullptr;
    QWidget *pnlAll = nullptr;
    TzkComboBox *cmbSyogo = nullptr;
    TzkCheckBox *chkFullTextIndex = nullptr;
    QGroupBox *grpFile = nullptr;
    QToolButton *btnColDelete = nullptr;
    TzkStringGrid *grdFile = nullptr;
    TzkCheckBox *chkAutoExt = nullptr;
    QWidget *pnlAutoExt = nullptr;
    QGroupBox *rdgrpExt = nullptr;
    TzkRadioButton *radExtPercent = nullptr;
    TzkRadioButton *radExtMb = nullptr;
    TzkNumEdit *txtPersentSize = nullptr;
    TzkNumEdit *txtMbSize = nullptr;
    QGroupBox *rdgrpfileMax = nullptr;
    TzkRadioButton *radMaxLimited = nullptr;
    TzkRadioButton *radMaxUnlimited = nullptr;
    TzkNumEdit *txtMaxsize = nullptr;
    QWidget *pnlAzure = nullptr;
    TzkComboBox *cmbSyogoAzure = nullptr;
    TzkCheckBox *chkFullTextIndexAzure = nullptr;
    TzkComboBox *cmbSize = nullptr;
    TzkComboBox *cmbEdition = nullptr;
    QToolButton *Btngrpdel = nullptr;
    TzkStringGrid *grdFileGroup = nullptr;
    TzkCheckBox *ChkAccess = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    TzkRadioButton *radbtnsingle = nullptr;
    TzkRadioButton *radbtndbowner = nullptr;
    TzkCheckBox *chkReadOnly = nullptr;
    QLabel *lblBkMode = nullptr;
    TzkComboBox *cmbBkMode = nullptr;
    QLabel *lblGokan = nullptr;
    TzkComboBox *cmbGokan = nullptr;
    QGroupBox *grpSetting = nullptr;
    TzkCheckBox *chkAnsiNull = nullptr;
    TzkCheckBox *chkTrigger = nullptr;
    TzkCheckBox *chkAutoUpdate = nullptr;
    TzkCheckBox *chkPageVerify = nullptr;
    TzkCheckBox *chkAutoClose = nullptr;
    TzkCheckBox *chkAutoShrink = nullptr;
    TzkCheckBox *chkAutoCreate = nullptr;
    TzkCheckBox *chkQuote = nullptr;
    TzkCheckBox *chkMultiDB = nullptr;
    TzkStringGrid *grdSetting = nullptr;
    QLabel *lblContainment = nullptr;
    TzkComboBox *cmbContainment = nullptr;
    TfraMemo *fraMemo = nullptr;
    TfraGrant *fraGrant = nullptr;

protected:
    QString TypeWord() const override { return QStringLiteral("データベース"); }
    QString LayoutKey() const override { return QStringLiteral("DATABASE"); }
    bool LoadObject() override;
    QWidget *NameField() const override;
    QStringList BuildCompileScript() override;
    TfraGrant *GrantChangeFrame() const override;
    void CheckFields() override;
    TCompileRoad CompileRoad() const override { return {true, true}; }
    bool PendingChanges() const override;
    TCompileNames CompileNames() const override;
    QStringList DeleteScript() const override;
    void RunDrop(const QStringList &sql) override;
    TzkMemo *SourceEditor() const override;
    QStringList BuildScript(bool drop) const override;
    void EnableNameFields(bool enabled) override;
    bool SourceTabActive() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void CreateControls();
    void ConnectHandlers();
    // After a run that did not end well: a new database whose name was free
    // when the run began and is taken now becomes the one the window alters
    // (a name taken before, or a CREATE DATABASE the server refused,
    // `createRefused`, is another database: the window stays new); what
    // the window compares with is read again while every value the user
    // typed stays; then the statements still missing are named.
    void FinishIncompleteRun(bool createRefused);
    // The constructor's steps that need the names: they run once, before
    // the first load or caption.
    void Prepare();
    void SaveControls();
    void growthExit(TzkNumEdit *edit, bool abort);
    // The grid's rows 1 to RowCount - 1, current or saved.
    static QList<QStringList> GridRows(const TzkStringGrid *grid, bool saved);
    // Marks the window modified when a grid cell now differs from its saved text.
    void MarkCellChange(TzkStringGrid *grid, int ACol, int ARow, const QString &Value);
    void SetGridEditing(TzkStringGrid *grid, bool editable);
    // -1 when no item is chosen.
    int ExtIndex() const;
    int MaxIndex() const;
    QString OptionCaption(int ARow) const;

    bool m_prepared = false;
    bool m_rebasing = false; // FinishIncompleteRun's load: the source and privilege pages stay
    // A new database's compile: whether the name was taken when its run
    // began; unset when no run began.
    std::optional<bool> m_nameTakenBeforeRun;
    QStringList m_scriptLines; // a hidden window's CREATE or DROP script
    int m_serverVersion = 0;   // the data module's, for the combo and the layout
};

// Registers the database editor in the opening table.
void RegisterAdminWindows();
