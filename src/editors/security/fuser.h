#pragma once

// The user editor: one database user with its login, default schema,
// owned schemas, CREATE script and explicit permissions on users and
// schemas; or a new user (empty name).
//
//   TfrmObjectEditor::Open<TfrmUser>(owner, "SalesDB", QString(), "app");

#include "editors/security/fprincipal.h"
#include "editors/security/fuser_script.h"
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

class TfrmUser
    : public TfrmPrincipalEditor
    , public IzkChildMenu
{
    Q_OBJECT
public:
    explicit TfrmUser(TfrmObject *owner);
    ~TfrmUser() override;

    // The page a shown window opens on (before the first load).
    void SetOpenMode(TOpenMode mode) { m_openMode = mode; }

    QString WindowCaption() const override;
    void ChangedIsNew() override;
    void Compile() override;

    void PrepareQueries();
    bool IsCreateScript() const;
    // Reads the user (an existing one), sets the panels, loads the owned
    // schemas and the securables, and fills the source editor on the
    // source page. Raises EAbort when the user is not there (after the
    // message in a shown window).
    void LoadData(bool Drop);
    void LoadOwnedSchemas();
    void LoadSecurables() { m_grid->LoadSecurables(); }
    void MakeCreateScript(QStringList &Lines) const;
    void MakeAlterScript(QStringList &Lines) const;
    void MakeDropScript(QStringList &Lines) const;
    void MakeGrantScript(QStringList &Lines) const { m_grid->MakeGrantScript(Lines); }

    // The fields as the script builders read them.
    TUserScriptState ScriptState() const;
    TUserScriptContext ScriptContext() const;

    // Handlers.
    void grdSchemaSetEditText(int ACol, int ARow, const QString &Value);
    void lstResourceSelectItem(int item, bool selected) { m_grid->lstResourceSelectItem(item, selected); }
    void grdGrantSetEditText(int ACol, int ARow, const QString &Value)
    {
        m_grid->grdGrantSetEditText(ACol, ARow, Value);
    }
    void cmbDatabaseChange();
    void cmbLoginDropDown();
    void FitColumns();

    TzkPermissionGrid *PermissionGrid() const { return m_grid; }
    QList<RecGrants> &AGrants() { return m_grid->AGrants; }

    // IzkChildMenu.
    QMenu *ChildMenu() const override { return mnuUser; }

    // --- Components ---
    QWidget *pnlName = nullptr;
    TzkComboBox *cmbDatabase = nullptr;
    TzkObjectPages *pagObject = nullptr;
    QWidget *tabDefine = nullptr;
    QWidget *tabSource = nullptr;
    QWidget *tabResource = nullptr;
    QWidget *pnlLogin = nullptr;
    TzkComboBox *cmbLogin = nullptr;
    QWidget *pnlDefSchema = nullptr;
    TzkComboBox *cmbDefSchema = nullptr;
    QSplitter *spl1 = nullptr;
    QWidget *pnlRight = nullptr;
    TzkStringGrid *grdSchema = nullptr;
    TfraMemo *fraMemo = nullptr;
    // The resource page's controls (the permission grid's), built first if
    // they are not yet.
    TzkRadioButton *rdogrant() const { return m_grid->rdogrant(); }
    TzkRadioButton *rdoall() const { return m_grid->rdoall(); }
    TzkListView *lstResource() const { return m_grid->lstResource(); }
    TzkStringGrid *grdGrant() const { return m_grid->grdGrant(); }
    QMenu *mnuUser = nullptr;
    // Catalogue queries.
    TFDQuery *qryUser = nullptr;
    TFDQuery *qryLogin = nullptr;
    TFDQuery *qrySchema = nullptr;
    TFDQuery *qryResource = nullptr;
    TFDQuery *qryGrant = nullptr;

protected:
    QString TypeWord() const override { return QStringLiteral("USER"); }
    QString LayoutKey() const override { return QStringLiteral("USER"); }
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

    // A hidden window writing the permission script instead of the CREATE
    // script (GetScriptResource).
    bool m_resourceScript = false;

private:
    TPrincipalBuilders Builders() const;
    TPrincipalChange PrepareChange();
    // The login, default schema, owned schemas and permissions as the
    // window shows them.
    QList<TChangeItem> ChangeItems() const;
    void CreateControls();
    void Prepare();
    bool ResourcePageVisible() const;
    QString UserName() const;
    QString DatabaseName() const;

    TzkPermissionGrid *m_grid = nullptr;
    // Read for the compile's script alone (ScriptState); empty otherwise.
    QHash<QString, QList<TKeptPermission>> m_ownerGrants;
    bool m_prepared = false;
    TOpenMode m_openMode = omDefine;
    QString m_loadedLogin;  // the login as read: a catalogue name
    QString m_loadedSchema; // the default schema as read
    bool m_loginEnabled = true;
    bool m_defSchemaEnabled = true;
};

// The permission script of a user: TfrmUser::GetScriptResource.
class TfrmUserResourceScript : public TfrmUser
{
    Q_OBJECT
public:
    explicit TfrmUserResourceScript(TfrmObject *owner)
        : TfrmUser(owner)
    {
        m_resourceScript = true;
    }

protected:
    QStringList BuildScript(bool drop) const override;
};

// The user's permission script (every permission the user holds) into the
// sink; the shape of a TScriptGenerator, for the principal list.
void GetUserScriptResource(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                           TScriptSink &sink);

// Registers the security editors in the opening table with their script
// generators.
void RegisterSecurityEditorWindows();
