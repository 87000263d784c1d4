#pragma once

// The role editor: one server role (no database), fixed database role or
// user-defined database role, with its members, the schemas it owns, its
// explicit permissions on users and schemas and its CREATE script; or a new
// role (empty name). The owner shown is the one the caller passes.
//
//   TfrmObjectEditor::Open<TfrmRole>(owner, "SalesDB", "dbo", "r1");

#include "editors/security/fprincipal.h"
#include "editors/security/frole_script.h"
#include "editors/security/rresource.h"

#include <QHash>
#include <QStringList>

struct TChangeItem;
struct TPrincipalBuilders;
struct TPrincipalChange;
class QLabel;
class QMenu;
class QSplitter;
class TfraMemo;
class TFDQuery;
class TzkComboBox;
class TzkListView;
class TzkRadioButton;
class TzkStrEdit;
class TzkStringGrid;

class TfrmRole
    : public TfrmPrincipalEditor
    , public IzkChildMenu
{
    Q_OBJECT
public:
    explicit TfrmRole(TfrmObject *owner);
    ~TfrmRole() override;

    // The page a shown window opens on (before the first load).
    void SetOpenMode(TOpenMode mode) { m_openMode = mode; }

    TRoleMode RoleMode() const { return m_roleMode; }
    // Only an existing user-defined role can be dropped.
    bool DeleteAllowed() const { return !IsNew() && m_roleMode == rmUser; }

    QString WindowCaption() const override;
    void ChangedIsNew() override;
    void Reload() override;
    void Compile() override;

    void PrepareQueries();
    bool IsCreateScript() const;
    // Reads the members (after checking that a user-defined role is there),
    // the owned schemas and the securables, and fills the source editor on
    // the source page or in a script. Raises EAbort when the role cannot be
    // read (after the message in a shown window).
    void LoadData(bool Drop);
    void LoadOwnedSchemas();
    void LoadSecurables() { m_grid->LoadSecurables(); }
    void MakeCreateScript(QStringList &Lines) const;
    void MakeAlterScript(QStringList &Lines) const;
    void MakeDropScript(QStringList &Lines) const;
    void MakeGrantScript(QStringList &Lines) const { m_grid->MakeGrantScript(Lines); }

    // The fields as the script builders read them.
    TRoleScriptState ScriptState() const;
    TRoleScriptContext ScriptContext() const;

    // Handlers.
    bool pagObjectChanging(int index);
    void grdMemberSetEditText(int ACol, int ARow, const QString &Value);
    void grdSchemaSetEditText(int ACol, int ARow, const QString &Value);
    void cmbDatabaseChange();
    void cmbSchemaDropDown();
    void FitColumns();

    TzkPermissionGrid *PermissionGrid() const { return m_grid; }
    QList<RecGrants> &AGrants() { return m_grid->AGrants; }

    // IzkChildMenu.
    QMenu *ChildMenu() const override { return mnuTool; }

    // --- Components ---
    QWidget *pnlName = nullptr;
    TzkComboBox *cmbDatabase = nullptr;
    TzkComboBox *cmbSchema = nullptr; // the owner
    TzkObjectPages *pagObject = nullptr;
    QWidget *tabDefine = nullptr;
    QWidget *tabSource = nullptr;
    QWidget *tabResource = nullptr;
    QSplitter *spl1 = nullptr;
    QWidget *pnlMemberBack = nullptr;
    TzkStringGrid *grdMember = nullptr;
    QWidget *pnlObjBack = nullptr;
    TzkStringGrid *grdSchema = nullptr;
    TfraMemo *fraMemo = nullptr;
    // The resource page's controls (the permission grid's), built first if
    // they are not yet.
    TzkRadioButton *rdogrant() const { return m_grid->rdogrant(); }
    TzkRadioButton *rdoall() const { return m_grid->rdoall(); }
    TzkListView *lstResource() const { return m_grid->lstResource(); }
    TzkStringGrid *grdGrant() const { return m_grid->grdGrant(); }
    QMenu *mnuTool = nullptr;
    // Catalogue queries.
    TFDQuery *qryRole = nullptr;
    TFDQuery *qrySchema = nullptr;
    TFDQuery *qryResource = nullptr;
    TFDQuery *qryGrant = nullptr;

protected:
    QString TypeWord() const override { return QStringLiteral("ROLE"); }
    QString LayoutKey() const override { return QStringLiteral("ROLE"); }
    bool LoadObject() override;
    void CheckFields() override;
    QStringList BuildCompileScript() override;
    QStringList BuildDropScript() const override;
    QStringList BuildScript(bool drop) const override;
    TCompileRoad CompileRoad() const override;
    TCompileNames CompileNames() const override;
    QStringList DeleteScript() const override;
    void RunDrop(const QStringList &sql) override;
    bool SourceTabActive() const override;
    TzkMemo *SourceEditor() const override;
    void EnableNameFields(bool enabled) override;
    void BeforeFirstLoad() override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // A hidden window writing the permission script instead of the CREATE
    // script (GetScriptResource).
    bool m_resourceScript = false;

private:
    TPrincipalBuilders Builders() const;
    TPrincipalChange PrepareChange();
    // The members, owned schemas and permissions as the window shows them.
    QList<TChangeItem> ChangeItems() const;
    void CreateControls();
    void Prepare();
    bool ResourcePageVisible() const;
    bool SourcePageVisible() const;
    QString RoleName() const;
    QString DatabaseName() const;
    QString OwnerName() const;
    int MemberCheckColumn() const;
    void FillSource();

    TzkPermissionGrid *m_grid = nullptr;
    // Read for the compile's script alone (ScriptState); empty otherwise.
    QHash<QString, QList<TKeptPermission>> m_ownerGrants;
    TRoleMode m_roleMode = rmUser;
    bool m_prepared = false;
    bool m_newLoaded = false; // a new role's lists were read once
    QString m_loadedDatabase; // the database the lists were read from
    TOpenMode m_openMode = omDefine;
};

// The permission script of a role: TfrmRole::GetScriptResource.
class TfrmRoleResourceScript : public TfrmRole
{
    Q_OBJECT
public:
    explicit TfrmRoleResourceScript(TfrmObject *owner)
        : TfrmRole(owner)
    {
        m_resourceScript = true;
    }

protected:
    QStringList BuildScript(bool drop) const override;
};

// The role's permission script (every permission the role holds) into the
// sink; the shape of a TScriptGenerator, for the principal list.
void GetRoleScriptResource(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                           TScriptSink &sink);

// Registers the role and schema editors in the opening table with their
// script generators.
void RegisterRoleAndSchemaWindows();
