#pragma once

// The constraint editor: one PRIMARY KEY, UNIQUE, FOREIGN KEY, CHECK or
// DEFAULT constraint of a table, on a definition and a storage tab. A change
// is always a drop and a fresh ADD; there is no in-place alteration.
//
//   TfrmConst::Open(owner, "SalesDB", "dbo", "PK_Orders", QString());  // an existing constraint
//   TfrmConst::Open(owner, "SalesDB", "dbo", QString(), "Orders");     // a new one on dbo.Orders

#include "editors/fobjecteditor.h"
#include "core/zkwindows.h"
#include "editors/table/constdef.h"

#include <QStringList>

class QGroupBox;
class QLabel;
class QMenu;
class QListWidget;
class QRadioButton;
class QStackedWidget;
class QToolButton;
class TFDQuery;
class TfraMemo;
class TfraStorage;
class TfrmTable;
class TzkCheckBox;
class TzkComboBox;
class TzkListBox;
class TzkStrEdit;
class TzkStringGrid;

class TfrmConst
    : public TfrmObjectEditor
    , public IzkChildMenu
{
    Q_OBJECT
public:
    explicit TfrmConst(TfrmObject *owner);
    ~TfrmConst() override;

    // A shown window; `tableName` is the table of a new constraint (an empty
    // objectName). Raises EAbort when the constraint's window is open
    // already (it comes forward) or the first load failed.
    static TfrmConst *Open(TfrmObject *owner, const QString &database, const QString &schema, const QString &objectName,
                           const QString &tableName);

    // Appends the constraint's CREATE script to `lines` for the table
    // editor's CREATE TABLE script: both databases `database`, the table
    // editor's script mode and options, blank lines dropped. Raises EAbort
    // when the constraint is not there (nothing is appended) and what the
    // load raises. The columns a rebuild renames are written under their
    // new names.
    static void GetStorageScript(TfrmTable *table, const QString &database, const QString &schema,
                                 const QString &objectName, QStringList &lines, const TColumnRenames &renames = {});

    // The definition the controls hold.
    TConstDef Definition() const;

    void PrepareQueries();
    // The load: false when the constraint is not in the catalogue.
    bool ShowConstraint();
    void ShowTableColumns();
    void ShowIndexColumns();
    void GetSourceCreate(QStringList &Source) const;
    void GetSourceDrop(QStringList &Source) const;

    void ChangedIsNew() override;
    // The main menu's "CONSTRAINT(&O)": compile and delete.
    QMenu *ChildMenu() const override { return mnuConst; }
    void CodeAssist(TzkMemo *memo, const QPoint &caret) override;
    using TfrmObjectEditor::CodeAssist;

    // Handlers.
    void cmbConstTypeChange();
    void cmbRefSchemaExit();
    void cmbTableNameExit();
    void cmbTableNameChange();
    void btnInsClick();
    void btnInsAllClick();
    void btnDelClick();
    void btnDelAllClick();

    // --- Components ---
    QWidget *pnlName = nullptr;
    TzkComboBox *cmbDatabase = nullptr;
    TzkComboBox *cmbSchema = nullptr;
    TzkStrEdit *txtName = nullptr;
    TzkObjectPages *pagObject = nullptr;
    QWidget *tabDefine = nullptr;
    QWidget *tabStorage = nullptr;
    QWidget *pnlDefine = nullptr;
    QWidget *pnlObj = nullptr;
    TzkComboBox *cmbDefDatabase = nullptr;
    TzkComboBox *cmbTableName = nullptr;
    TzkComboBox *cmbConstType = nullptr;
    TzkCheckBox *chkEnabled = nullptr;
    QStackedWidget *pagType = nullptr;
    QWidget *tabPrimary = nullptr;
    QWidget *tabUnique = nullptr;
    QWidget *tabForeign = nullptr;
    QWidget *tabCheck = nullptr;
    QWidget *tabDefault = nullptr;
    QWidget *pnlIndexTop = nullptr;
    QWidget *pnlIndex = nullptr;
    QLabel *lblIdxCol = nullptr;
    QLabel *lblTabCol = nullptr;
    TzkListBox *lstIdxCol = nullptr;
    TzkListBox *lstTabCol = nullptr;
    QWidget *tolInsDel = nullptr;
    QToolButton *btnInsAll = nullptr;
    QToolButton *btnIns = nullptr;
    QToolButton *btnDel = nullptr;
    QToolButton *btnDelAll = nullptr;
    QWidget *Panel1 = nullptr;
    TzkComboBox *cmbRefSchema = nullptr;
    TzkComboBox *cmbRefTable = nullptr;
    TzkComboBox *cmbRefIndex = nullptr;
    QGroupBox *rdoDeleteAction = nullptr;
    QList<QRadioButton *> rdoDeleteItems;
    TzkStringGrid *grdForeign = nullptr;
    TfraMemo *fraMemoC = nullptr;
    QWidget *Panel2 = nullptr;
    TzkComboBox *cmbDefColumn = nullptr;
    TfraMemo *fraMemoD = nullptr;
    TfraStorage *fraStorage = nullptr;
    TFDQuery *qrySQL = nullptr;
    QMenu *mnuConst = nullptr;

    // The item of rdoDeleteAction; -1 for none.
    int DeleteAction() const;
    void SetDeleteAction(int index);

protected:
    QString TypeWord() const override { return QStringLiteral("CONSTRAINT"); }
    QString LayoutKey() const override { return QStringLiteral("CONST"); }
    bool LoadObject() override;
    void CheckFields() override;
    TCompileNames CompileNames() const override;
    TCompileRoad CompileRoad() const override;
    // An existing constraint is dropped and added again: its properties come
    // back, and a key's index's with them.
    bool RecreatesObject() const override { return !IsNew(); }
    bool KeepsPermissions() const override { return false; }
    QList<TKeptProperty> KeptProperties(TDropKeep &keep, const TCompileNames &names) const override;
    QStringList DeleteScript() const override;
    void RunDrop(const QStringList &sql) override;
    QStringList BuildCompileScript() override;
    QStringList BuildDropScript() const override;
    QStringList BuildScript(bool drop) const override;
    void EnableNameFields(bool enabled) override;
    void BeforeFirstLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildHeader(QWidget *header);
    void BuildDefineTab();
    void BuildKeyPanels();
    void BuildForeignPage();
    void FillNames();
    void Onchange();
    // The reference grid from the referenced index; `database` gives the use text.
    void FillReferenced(const QString &database);
    // What the reference grid was built from.
    QStringList ReferenceKey(const QString &database) const;
    QStringList TableColumnsOf(const QString &database, const QString &schema, const QString &table);
    void SetComboItems(TzkComboBox *combo, const QStringList &items);
    QString MemoText(const TfraMemo *memo) const;
    void SetMemoText(TfraMemo *memo, const QString &text);
    TConstType CurrentType() const;

    TConstEditorQueries m_queries;
    QString m_tableName;   // a new constraint's table, from Open
    QString m_columnTable; // the table whose columns the lists last showed
    QString m_updateRule;  // kept from the load
    QStringList m_gridReference;
    int m_clustered = -1; // kept from the load
    bool m_loading = false;
    bool m_namesFilled = false;
};

// Puts TfrmConst into the opening table (kind 66) and its script writer
// into the script output.
void RegisterConstEditorWindows();
