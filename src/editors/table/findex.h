#pragma once

// The index editor: one index of one table on a definition, a source and a
// storage page. An existing index is always dropped and created anew; only
// its DISABLE and REBUILD tails alter it in place.
//
//   TfrmIndex::Open(owner, "SalesDB", "dbo", "IX_T1_NAME", omDefine, "T1"); // an existing index
//   TfrmIndex::Open(owner, "SalesDB", "dbo", "IX_T1_NAME", omDefine, "");   // its table read with it
//   TfrmIndex::Open(owner, "SalesDB", "dbo", "", omDefine, "T1");           // a new index on dbo.T1

#include "core/zkwindows.h"
#include "editors/fobjecteditor.h"
#include "editors/table/findex_script.h"

#include <QSet>
#include <QStringList>

class QLabel;
class QMenu;
class QToolButton;
class TfraMemo;
class TfraStorage;
class TzkCheckBox;
class TzkComboBox;
class TzkListBox;
class TzkNumEdit;
class TzkStrEdit;

class TfrmIndex
    : public TfrmObjectEditor
    , public IzkChildMenu
{
    Q_OBJECT
public:
    explicit TfrmIndex(TfrmObject *owner);
    ~TfrmIndex() override;

    // A shown window. An empty objectName opens a new index (on `tableName`
    // when given); an empty tableName reads the table with the index.
    // Raises EAbort when the window of the same arguments is open (it comes
    // forward) or the first load failed.
    static TfrmIndex *Open(TfrmObject *owner, const QString &database, const QString &schema, const QString &objectName,
                           TOpenMode openMode, const QString &tableName);
    // The script output's generator: the index's CREATE script, or its DROP
    // script with options.Drop; an index that is not there writes nothing.
    static void GetScript(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                          TScriptSink &sink);
    // The same for the table's script output and rebuild: the index of
    // `tableName` (empty: read with the index) under `options`, the columns
    // a rebuild renames under their new names.
    static void GetScript(TfrmObject *owner, const QString &database, const QString &schema, const QString &objectName,
                          TScriptSink &sink, const QString &tableName, const TScriptOption &options,
                          const TColumnRenames &renames = {});

    // The definition the controls hold.
    TIndexDef Definition() const;
    bool NeedRecreate() const;
    void BuildCreateScript(QStringList &S) const;
    void BuildDropScript(QStringList &S) const;
    void PrepareQueries();
    // The load: false when the index is not in the catalogue.
    bool LoadDefinition();
    void LoadTableColumns();
    // The print command's callback: the CREATE script as one printed text.
    void PrintProc();

    void ChangedIsNew() override;
    void Reload() override;
    QMenu *ChildMenu() const override { return mnuIndex; }
    QString WindowCaption() const override;

    // Handlers.
    void cmbTableOwnerExit();
    void cmbTableNameExit();
    void chkClusterClick();
    void chkColumnStoreClick();
    void chkUniqueClick();
    void chkEnableClick();
    void chkAddColumnClick();
    void chkFillFactorClick();
    void btnInsClick();
    void btnDelClick();
    void btnIns2Click();
    void btnDel2Click();
    void actPrintExecute();
    void actSaveExecute();

    // --- Components ---
    QWidget *pnlName = nullptr;
    TzkComboBox *cmbDatabase = nullptr;
    TzkComboBox *cmbSchema = nullptr;
    TzkStrEdit *txtName = nullptr;
    TzkObjectPages *pagObject = nullptr;
    QWidget *tabDefine = nullptr;
    QWidget *tabSource = nullptr;
    QWidget *tabStorage = nullptr;
    TzkComboBox *cmbTableOwner = nullptr;
    TzkComboBox *cmbTableName = nullptr;
    QLabel *lblTableName = nullptr;
    TzkCheckBox *chkCluster = nullptr;
    TzkCheckBox *chkColumnStore = nullptr;
    TzkCheckBox *chkUnique = nullptr;
    TzkCheckBox *chkEnable = nullptr;
    TzkCheckBox *chkAddColumn = nullptr;
    TzkCheckBox *chkFillFactor = nullptr;
    TzkNumEdit *txtFillFactorPercent = nullptr;
    QLabel *lblFillFactorPercent = nullptr;
    QWidget *pnlBody2 = nullptr;
    QWidget *pnlIdxCol = nullptr;
    QWidget *pnlAddColumn = nullptr;
    TzkListBox *lstIdxCol = nullptr;
    TzkListBox *lstAddColumn = nullptr;
    QLabel *lblAddColumn = nullptr;
    TzkListBox *lstTabCol = nullptr;
    QWidget *tolInsDel = nullptr;
    QWidget *TolInsDel2 = nullptr;
    QToolButton *btnIns = nullptr;
    QToolButton *btnDel = nullptr;
    QToolButton *btnIns2 = nullptr;
    QToolButton *btnDel2 = nullptr;
    TfraMemo *fraMemo = nullptr;
    TfraStorage *fraStorage = nullptr;
    QAction *actOutput = nullptr;
    QAction *actPrint = nullptr;
    QAction *actSave = nullptr;
    QMenu *popOutput = nullptr;
    QMenu *mnuIndex = nullptr;

    // The table the window works on: the caller's, else the one the first
    // load read, and after a compile the one the index was created on.
    QString FTableName;
    // The key-column list as it stood after the last load.
    QStringList FlstIdxColSave;

protected:
    QString TypeWord() const override { return QStringLiteral("INDEX"); }
    QString LayoutKey() const override { return QStringLiteral("INDEX"); }
    bool LoadObject() override;
    void CheckFields() override;
    TCompileNames CompileNames() const override;
    TCompileRoad CompileRoad() const override;
    // An existing index is dropped and created again: its properties come
    // back, on the table it is created on.
    bool RecreatesObject() const override { return !IsNew(); }
    bool KeepsPermissions() const override { return false; }
    QList<TKeptProperty> KeptProperties(TDropKeep &keep, const TCompileNames &names) const override;
    TKeepTarget GiveBackTarget(const TCompileNames &names) const override;
    void AfterExecute(TCompileNames &names) override;
    QStringList DeleteScript() const override;
    void RunDrop(const QStringList &sql) override;
    QStringList BuildCompileScript() override;
    QStringList BuildDropScript() const override;
    QStringList BuildScript(bool drop) const override;
    void EnableNameFields(bool enabled) override;
    bool SourceTabActive() const override;
    TzkMemo *SourceEditor() const override;
    void BeforeFirstLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildHeader(QWidget *header);
    void BuildDefineTab();
    void BuildActions();
    void FillNames();
    void Onchange();
    void UpdateCaption();
    // Sets a box and, when its state changes, runs its click handler, as a
    // program's setting of a check box does.
    void SetCheck(TzkCheckBox *box, bool checked);
    // The columnstore box may be enabled: the server allows it and none of
    // the listed boxes is ticked.
    void AllowColumnStore(std::initializer_list<TzkCheckBox *> off);
    bool ColumnStoreServer() const;
    void SetComboItems(TzkComboBox *combo, const QStringList &items);
    QStringList ListItems(const TzkListBox *list) const;
    void InsertColumns(TzkListBox *target);
    void DeleteColumns(TzkListBox *list);
    bool DefinitionPage() const;
    QString DatabaseText() const;

    TIndexEditorQueries m_queries;
    QString m_argTableName; // the caller's table: part of the caption looked for
    TOpenMode m_openMode = omDefine;
    QString m_tabColOwner; // what qryTabCol last read
    QString m_tabColTable;
    QString m_tableOwnerText; // the table boxes' texts as loaded or last left
    QString m_tableNameText;
    QSet<QString> m_descending; // key columns loaded as descending
    QString m_filter;
    TColumnRenames m_renames; // a rebuild's script: the columns the table renames
    int m_loadedType = -1;
    bool m_loading = false;
    bool m_namesFilled = false;
};

// Puts TfrmIndex into the opening table (kind 46) and its script writer
// into the script output.
void RegisterIndexEditorWindows();
