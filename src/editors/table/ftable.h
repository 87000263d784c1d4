#pragma once

// The table editor: one table on seven tabs (definition, source, data,
// storage, privileges, dependencies, system versioning).
//
//   TfrmTable::Open(owner, "SalesDB", "dbo", "Orders", omDefine, 0);  // a shown window
//   TfrmTable::Open(owner, "SalesDB", "dbo", "", omDefine, 0);        // a new table

#include "editors/fobjecteditor.h"
#include "editors/dropkeep.h"
#include "core/zkstdctl.h"
#include "editors/table/tabledef.h"
#include "sqlwindow/rMemo.h"

#include <QStringList>

class QAction;
class QDateTimeEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;
class TDropKeep;
class TFDQuery;
struct TCompileInput;
struct TCreateColumn;
struct TCreateInput;
struct TCreateKey;
class TfraCross;
class TfraData;
class TfraDataTab;
class TfraGrant;
class TfraStorage;
class TzkActionList;
class TzkCheckBox;
class TzkComboBox;
class TzkNumEdit;
class TzkStrEdit;
class TzkStringGrid;
class TzkTreeNode;
class TzkTreeView;

// The columns of the column grid.
enum TTableGridCol : int {
    tgPrimary = 0,
    tgName = 1,
    tgType = 2,
    tgLength = 3,
    tgNotNull = 4,
    tgDefault = 5,
    tgCollation = 6,
    tgMask = 7,
    tgComment = 8,
};

class TfrmTable
    : public TfrmObjectEditor
    , public IzkMemoHost
    , public IzkChildMenu
{
    Q_OBJECT
public:
    // `scriptOnly`: a hidden window that only writes scripts leaves out the
    // frames no script reads (source, privileges, dependencies, the data
    // tab's conditions); their tabs stay, empty.
    explicit TfrmTable(TfrmObject *owner, bool scriptOnly = false);
    ~TfrmTable() override;

    // Opens the editor on a table (an empty name: a new table) on the tab
    // the mode names; DefTopRecord above 0 replaces the option as the data
    // tab's row count. Raises EAbort when the table's window is open already
    // (it comes forward) or the first load failed.
    static TfrmTable *Open(TfrmObject *owner, const QString &database, const QString &schema, const QString &objectName,
                           TOpenMode openMode, int defTopRecord);

    // A default of a Unicode column needs an N prefix.
    static bool ChkNPrefixForDef(const QString &Value, const QString &DataType);

    // The catalogue texts for the server and the name in the window.
    void PrepareQueries();
    // Reads the table anew and fills the window; false when it is not in
    // the catalogue. With IsDrop the source receives the DROP script.
    bool ShowDefine(bool IsDrop);

    // The shown change needs the table dropped and created anew (no ALTER).
    bool NeedRecreate() const;

    // Append the table's CREATE script (with its other constraints' scripts)
    // or its DROP script to Source; the database line is one item. With
    // keep, a part that cannot be read (a constraint, the key's index) goes
    // into it; without, the script ends with comments naming what it lacks
    // (also the default names and key order the last load could not read),
    // and a key's index that cannot be read raises.
    void GetSourceCreate(QStringList &Source, TDropKeep *keep = nullptr) const;
    void GetSourceDrop(QStringList &Source) const;
    // The in-place change of an existing table: the ALTER statements
    // between the loaded grid and the shown one, and the versioning change
    // of the temporal tab (its questions may end the build with EAbort).
    // With `keep`: the properties of a key or default the script drops and
    // adds again are read through it and given back at the end.
    void GetSourceAlter(QStringList &Source, TDropKeep *keep = nullptr);
    // With `keep`: what dropping the period columns takes of them (their
    // properties, their defaults' names and properties, their column
    // permissions) is read through it and given back after them.
    void GetSourceTemporal(QStringList &Source, TDropKeep *keep = nullptr);
    void txtTmpHistTblNameChange();
    // The two halves of the CREATE script: the table's own statements (its
    // key read from the server), then the other constraints' scripts, each
    // from a hidden constraint editor.
    QStringList TableCreateItems(TDropKeep *keep = nullptr) const;
    void AppendConstraintScripts(QStringList &script, TDropKeep &keep) const;
    // Script output: a hidden editor writes the table's CREATE or DROP
    // script, under the request's new names when it has them; behind the
    // CREATE script its rows as INSERT statements (options.Insert, into the
    // sink or the data files of options.InsertMode) and its index scripts
    // (options.Index). Raises what stopped it; what was written stays.
    static void GetScript(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                          TScriptSink &sink);

    // The definition as last read.
    const TTableDef &Definition() const { return m_def; }
    // The constraint list's lines, as the list shows them.
    const QList<ConstEntry> &ConstEntries() const { return m_def.Constraints; }
    // Refills the constraint list from the catalogue (the three roots
    // alone for a new table).
    void ShowConst();
    // The line of a list node; null for a root or none.
    const ConstEntry *EntryOf(const TzkTreeNode *node) const;

    // The column grid's rules and row commands.
    void grdColumnSelectCell(int col, int row);
    void grdColumnGetPickListitems(int col, int row, QStringList &items);
    // Fills an empty pick list by `read` in the table's database; a failure
    // is told once for the window and leaves the list empty.
    void ReadPickList(QStringList &list, const QString &what, const std::function<void()> &read);
    // After a type was picked from the list (a typed one does not run it).
    void grdColumnSelectListItems(int col, int row, int index);
    void grdColumnSetEditText(int col, int row, const QString &value);
    void grdColumnEditButtonClick();
    void btnColInsertClick();
    void btnColDeleteClick();
    void actColUpExecute();
    void actColDownExecute();
    bool ColUpEnabled() const;
    bool ColDownEnabled() const;

    // The constraint list's commands; each works on the selected node.
    void popConstPopup();
    void mnuConstOpenClick();
    void mnuConstNewClick();
    void mnuConstDeleteClick();
    void mnuConstEnableClick();
    void mnuConstDisableClick();

    void ChangedIsNew() override;
    // The storage frame of a new table, on the names typed so far.
    void InitNewStorage();
    // "作成(&C)": creates, alters or re-creates the table from the active
    // tab, keeping its rows, indexes, triggers and privileges on a rebuild.
    void Compile() override;
    void LoadWindowLayout() override;
    void SaveWindowLayout() override;

    // Commands.
    void actDeleteExecute() { Delete(); }
    void actDataGenerateExecute();
    void actPrintExecute();
    void PrintProc();
    void actSaveExecute();
    // Runs the update handlers of the command list.
    void UpdateActions();
    void cmbDatabaseDropDown();
    void cmbSchemaDropDown();
    void chkCreateTmpTblClick();
    void cmbTmpHistColDropDown(TzkComboBox *combo);
    void btnTmpHistTblSelectClick();
    void btnTmpHistTblOpenClick();
    void btnExecSQLClick();
    void WMCodeAssist(int X, int Y);

    // IzkMemoHost, IzkChildMenu.
    QString MemoSchemaName() const override;
    QString MemoObjectName() const override;
    QMenu *ChildMenu() const override { return mnuTool; }

    // --- Components ---
    QWidget *pnlPersonalColor = nullptr;
    QToolBar *tolCmd = nullptr;
    QWidget *pnlName = nullptr;
    TzkComboBox *cmbDataBase = nullptr;
    TzkComboBox *cmbSchema = nullptr;
    TzkStrEdit *txtName = nullptr;
    TzkObjectPages *pagObject = nullptr;
    QWidget *tabDefine = nullptr;
    QWidget *tabSource = nullptr;
    QWidget *tabData = nullptr;
    QWidget *tabStorage = nullptr;
    QWidget *tabGrant = nullptr;
    QWidget *tabCross = nullptr;
    QWidget *tabTemporal = nullptr;
    // Definition tab.
    QWidget *pnlDefine = nullptr;
    QWidget *pnlFieldTop = nullptr;
    TzkStrEdit *txtComment = nullptr;
    TzkStringGrid *grdColumn = nullptr;
    QSplitter *spl1 = nullptr;
    QWidget *pnlConst = nullptr;
    TzkTreeView *lstConst = nullptr;
    QMenu *popConst = nullptr;
    QAction *mnuConstOpen = nullptr;
    QAction *mnuConstDelete = nullptr;
    QAction *mnuConstNew = nullptr;
    QAction *mnuConstEnable = nullptr;
    QAction *mnuConstDisable = nullptr;
    // Source, data, storage, privilege and dependency tabs.
    TfraMemo *fraMemo = nullptr;
    // The data tab (it owns FShowFld and FPrimary) and its result frame.
    TfraDataTab *fraDataTab = nullptr;
    TfraData *fraData = nullptr;
    TfraStorage *fraStorage = nullptr;
    TfraGrant *fraGrant = nullptr;
    TfraCross *fraCross = nullptr;
    // Temporal tab.
    TzkCheckBox *chkCreateTmpTbl = nullptr;
    QGroupBox *grpCreateTmpTbl = nullptr;
    QGroupBox *grpSelectTmpHistTbl = nullptr;
    TzkComboBox *cmbTmpHistSchema = nullptr;
    TzkStrEdit *txtTmpHistTblName = nullptr;
    QToolButton *btnTmpHistTblSelect = nullptr;
    QToolButton *btnTmpHistTblOpen = nullptr;
    TzkCheckBox *chkTmpConsistency = nullptr;
    QGroupBox *grpTmpHistStartCol = nullptr;
    TzkComboBox *cmbTmpHistStartCol = nullptr;
    TzkCheckBox *chkTmpHistStartColHidden = nullptr;
    QGroupBox *grpTmpHistEndCol = nullptr;
    TzkComboBox *cmbTmpHistEndCol = nullptr;
    TzkCheckBox *chkTmpHistEndColHidden = nullptr;
    // Commands.
    TzkActionList *actObject = nullptr;
    QAction *actCompile = nullptr;
    QAction *actRefresh = nullptr;
    QAction *actDelete = nullptr;
    QAction *actDataGenerate = nullptr;
    QAction *actOutput = nullptr;
    QAction *actPrint = nullptr;
    QAction *actSave = nullptr;
    QAction *actExit = nullptr;
    QAction *actColUp = nullptr;
    QAction *actColDown = nullptr;
    QMenu *popOutput = nullptr;
    QMenu *mnuTool = nullptr;
    // Catalogue queries.
    TFDQuery *qryTable = nullptr;
    TFDQuery *qryColumn = nullptr;
    TFDQuery *qryConst1 = nullptr;
    TFDQuery *qryConst2 = nullptr;
    TFDQuery *qryConst3 = nullptr;
    TFDQuery *qryTemporal = nullptr;
    TFDQuery *qryConstDef = nullptr;
    TFDQuery *qrySQL = nullptr;

    // --- Fields ---
    // The data tab's lists, under the names the other parts use.
    QStringList &FShowFld;
    QStringList &FPrimary;
    QStringList FDataType;
    QStringList FCollType;
    bool m_pickListFailed = false; // a list read failed: no further reads, no further messages
    QStringList FMaskType;
    QString CopySchema;
    QString CopyTable;
    bool bBeforechkCreateTmpTbl = false;
    bool bBeforechkTmpHistStartColHidden = false;
    bool bBeforechkTmpHistEndColHidden = false;
    QList<TDefaultColumn> FDefaultColumns;
    bool FFirstActivated = false;

protected:
    QString TypeWord() const override { return QStringLiteral("TABLE"); }
    QString LayoutKey() const override { return QStringLiteral("TABLE"); }
    bool LoadObject() override;
    QWidget *DatabaseField() const override;
    QWidget *SchemaField() const override;
    QWidget *NameField() const override;
    QStringList BuildCompileScript() override;
    QStringList BuildDropScript() const override;
    QStringList BuildScript(bool drop) const override;
    void EnableNameFields(bool enabled) override;
    bool SourceTabActive() const override;
    void showEvent(QShowEvent *event) override;
    bool FormCloseQuery() override;
    bool FormKeyDown(QKeyEvent *event) override;
    void Activate() override;
    void BeforeFirstLoad() override;
    void AfterScript(const TScriptOption &options, TScriptSink &sink) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TfrmTableTest;
    // The rebuild's catalogue reads and its run.
    void ReadReferencingKeys(TCompileInput &in, TDropKeep &keep);
    // Runs the script through the execution window (EAbort when it stopped
    // at a failing batch); true when a batch failed. A script that is one
    // transaction leaves nothing of it open after a failure.
    bool RunCompileScript(const TCompileInput &in, const QStringList &sql);
    void BuildHeader(QWidget *parent);
    void BuildDefineTab();
    void BuildTemporalTab();
    void BuildActions();
    void Construct(TOpenMode openMode, int defTopRecord);
    void Onchange();
    void FillColumns();
    void FillTemporal(const TTableDef &def);
    void SaveTemporal();
    void ShowDataTab();
    void UpdateTemporalEnabling();
    void UpdateConsistency();
    void BuildConstList(QWidget *parent);
    void FillConst();
    void ConnectColumnGrid();
    void SetGridEditing(bool on);
    void RunConstCommand(TConstCommand command);
    // The data tab follows the columns just read.
    void RebuildWhereGrid();
    // The definition reports of the tool menu and the output pop-up.
    void SetReportList();
    // What the CREATE script reads from the window, and the key of an
    // existing table from the server.
    TCreateInput CreateInput() const;
    // The column grid's rows 1 to RowCount-2 with their loaded cells.
    QList<TCreateColumn> GridColumns() const;
    // The key's index (name, kind) and order; when it cannot be read, the
    // part goes into keep, or without one a message is raised.
    TCreateKey ReadCreateKey(const QList<TCreateColumn> &columns, TDropKeep *keep) const;
    // The default constraints' names and the key's order, read anew into
    // FDefaultColumns and FPrimary (`use`: the table's database first); the
    // parts that could not be read, also kept for the source text.
    QList<TUnreadPart> ReadKeyAndDefaults(bool use);
    // "[schema].[name]", how a part not read names the table.
    QString TablePartName() const;
    // The compile's checks, decisions and script (empty: nothing changed).
    void CompileChecks();
    void TemporalChecks();
    QStringList BuildTableCompile(TCompileInput &in);
    void ReadPostScript(TCompileInput &in, TDropKeep &keep);
    void ReadAzureBackup(TCompileInput &in);
    void ReadOldColumns(TCompileInput &in, TDropKeep &keep);
    // Shows a page without the reload a user's tab change runs: the edits stay.
    void ShowPageQuietly(QWidget *page);
    // The column grid's check boxes and pick lists.
    void SetColumnEditStyles();
    // Script output behind the CREATE script: the rows, the indexes.
    void WriteDataScript(const TScriptOption &options, TScriptSink &sink);
    void WriteIndexScripts(const TScriptOption &options, TScriptSink &sink);
    // A grid row with a name has an IDENTITY default.
    bool HasIdentityColumn() const;
    // The table the INSERT statements name: the copy, the new name or the
    // table itself, with its schema prefix by the option Owner.
    QString InsertTarget() const;
    QString m_newObjectName; // of the script request
    bool m_compiling = false;

    TTableDef m_def;
    // The default names and key order not read at the last reading.
    QList<TUnreadPart> m_keyUnread;
    // What the source tab's text was made without: its compile stops on
    // them, since a rebuild from it would lose them.
    QList<TUnreadPart> m_sourceLacks;
    bool m_loading = false; // the load fills the controls: no Modified
    bool m_firstShown = false;
    bool m_namesFilled = false;
    TOpenMode m_openMode = omDefine;
    int m_defTopRecord = 0;
    int m_constHeight = -1; // from the layout, applied at the first show
    void FormResize();
};

// Puts TfrmTable into the opening table (kind 45).
void RegisterTableEditorWindows();
