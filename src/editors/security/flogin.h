#pragma once

// The login editor: one server login with its authentication, password,
// default database and language, policy, deny and lock-out states, its user
// in every database (the user mapping) and its server permissions; or a new
// login (empty name).
//
//   TfrmObjectEditor::Open<TfrmLogin>(owner, QString(), QString(), "app1");

#include "editors/security/fprincipal.h"
#include "editors/security/flogin_script.h"
#include "editors/security/principal_keep_p.h"
#include "editors/security/rresource.h"

#include <QHash>
#include <QStringList>

struct TChangeItem;
struct TPrincipalChange;
class QLabel;
class QMenu;
class QSplitter;
class TfraMemo;
class TFDQuery;
class TzkCheckBox;
class TzkComboBox;
class TzkListView;
class TzkRadioButton;
class TzkStrEdit;
class TzkStringGrid;

class TfrmLogin
    : public TfrmPrincipalEditor
    , public IzkChildMenu
{
    Q_OBJECT
public:
    explicit TfrmLogin(TfrmObject *owner);
    ~TfrmLogin() override;

    // What an existing SQL Server login's password boxes hold until typed in.
    static inline const QString kPasswordPlaceholder = QStringLiteral("          ");

    // Grid columns of the user mapping.
    enum { ucDatabase = 0, ucMapped = 1, ucUser = 2, ucSchema = 3 };

    // The page a shown window opens on (before the first load).
    void SetOpenMode(TOpenMode mode) { m_openMode = mode; }

    QString WindowCaption() const override;
    void ChangedIsNew() override;
    void Compile() override;

    void PrepareQueries();
    bool IsCreateScript() const;
    // Reads the login (an existing one), fills the controls, the user
    // mapping and the securables, and the source editor on the source page.
    // Raises EAbort when the login is not there (after the message in a
    // shown window).
    void LoadData(bool Drop);
    void LoadUserMapping();
    void LoadSecurables() { m_grid->LoadSecurables(); }
    void MakeCreateScript(QStringList &Lines) const;
    void MakeAlterScript(QStringList &Lines) const;
    void MakeDropScript(QStringList &Lines) const;
    void MakeGrantScript(QStringList &Lines) const { m_grid->MakeGrantScript(Lines); }

    TLoginScriptState ScriptState() const;
    TLoginScriptContext ScriptContext() const;

    // Handlers.
    void rdoPassClick();
    void chkLockClick();
    void chkPassPolicyClick();
    void grdUserSelectCell(int ACol, int ARow, bool &CanSelect);
    void grdUserSetEditText(int ACol, int ARow, const QString &Value);
    void grdUserGetPickListitems(int ACol, int ARow, QStringList &Items);
    void pnlRightResize();
    // The source page's editor frame, built on first use.
    TfraMemo *SourceFrame();

    TzkPermissionGrid *PermissionGrid() const { return m_grid; }
    QList<RecGrants> &AGrants() { return m_grid->AGrants; }

    // IzkChildMenu.
    QMenu *ChildMenu() const override { return mnuLogin; }

    // --- Components ---
    QWidget *pnlName = nullptr;
    TzkObjectPages *pagObject = nullptr;
    QWidget *tabDefine = nullptr;
    QWidget *tabSource = nullptr;
    QWidget *tabResource = nullptr;
    QWidget *pnlLeft = nullptr;
    TzkRadioButton *rdoSQL = nullptr;
    TzkRadioButton *rdoWIN = nullptr;
    TzkStrEdit *txtPassword1 = nullptr;
    TzkStrEdit *txtPassword2 = nullptr;
    QLabel *lblDatabase = nullptr;
    TzkComboBox *cmbDatabase = nullptr;
    QLabel *lblLanguage = nullptr;
    TzkComboBox *cmbLanguage = nullptr;
    TzkCheckBox *chkLogin = nullptr;
    TzkCheckBox *chkPassPolicy = nullptr;
    TzkCheckBox *chkPassPeriod = nullptr;
    TzkCheckBox *chkLock = nullptr;
    QSplitter *spl1 = nullptr;
    QWidget *pnlRight = nullptr;
    TzkStringGrid *grdUser = nullptr;
    // Null until the source page is first needed: SourceFrame().
    TfraMemo *fraMemo = nullptr;
    // The resource page's controls (the permission grid's), built first if
    // they are not yet.
    TzkRadioButton *rdogrant() const { return m_grid->rdogrant(); }
    TzkRadioButton *rdoall() const { return m_grid->rdoall(); }
    TzkListView *lstResource() const { return m_grid->lstResource(); }
    TzkStringGrid *grdGrant() const { return m_grid->grdGrant(); }
    QMenu *mnuLogin = nullptr;
    // Catalogue queries.
    TFDQuery *qryLogin = nullptr;
    TFDQuery *qryLoginOpt = nullptr;
    TFDQuery *qryUser = nullptr;
    TFDQuery *qryResource = nullptr;
    TFDQuery *qryGrant = nullptr;

protected:
    QString TypeWord() const override { return QStringLiteral("LOGIN"); }
    QString LayoutKey() const override { return QStringLiteral("LOGIN"); }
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
    bool eventFilter(QObject *watched, QEvent *event) override;

    // A hidden window writing the permission script instead of the CREATE
    // script (GetScriptResource).
    bool m_resourceScript = false;

private:
    void CreateControls();
    void Prepare();
    void Changed();
    bool ResourcePageVisible() const;
    bool PasswordChanged() const;
    void CheckLoginFields();
    TPrincipalChange PrepareChange();
    // The login's settings, user mapping and permissions as the window
    // shows them.
    QList<TChangeItem> ChangeItems() const;
    // The source page of an existing login: ALTER LOGIN for what its text
    // changes; a drop and re-create only where the text asks for another
    // login, after a question. `renamed`: the login's new name, where the
    // text gives it one.
    QStringList SourceCompileScript(QString *renamed, QList<TAfterCommitCall> *afterCommit);
    // "パスワード（PASSWORD句）が空白です。" for each line of `lines` that sets an
    // empty password; No reloads and raises EAbort.
    void AskBlankPasswords(const QStringList &lines);
    // The window's fields as loaded.
    TLoginScriptState LoadedState() const;
    // "0x..." or empty.
    QString LoginSid();
    QString LoginPasswordHash();
    QString LoginName() const;

    TzkPermissionGrid *m_grid = nullptr;
    TLoginQueryTexts m_texts;
    bool m_prepared = false;
    bool m_newLoadPending = false; // a shown window before its first load
    TOpenMode m_openMode = omDefine;
    QString m_loadedDatabase;
    QString m_loadedLanguage;
    // The schema lists the mapping grid offered, by database: a schema
    // picked (or completed) from them is a catalogue name.
    QHash<QString, QStringList> m_schemaLists;
};

// The permission script of a login: TfrmLogin::GetScriptResource.
class TfrmLoginResourceScript : public TfrmLogin
{
    Q_OBJECT
public:
    explicit TfrmLoginResourceScript(TfrmObject *owner)
        : TfrmLogin(owner)
    {
        m_resourceScript = true;
    }

protected:
    QStringList BuildScript(bool drop) const override;
};

// The login's permission script (every server permission it holds) into
// the sink; the shape of a TScriptGenerator, for the principal list.
void GetLoginScriptResource(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                            TScriptSink &sink);

// Registers the login editor in the opening table with its script generator.
void RegisterLoginEditorWindows();
