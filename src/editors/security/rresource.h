#pragma once

// The resource page of the principal editors (user, role, login): the
// securables on which the edited principal can hold explicit permissions,
// a grid of one securable's permissions (grant, with grant option, deny),
// and the GRANT, DENY and REVOKE statements of the changes.
//
// The mechanism is one; each editor configures it with its class table and
// its two catalogue queries (TPermissionGridConfig) and owns one
// TzkPermissionGrid, which builds the page's controls on the editor's tab.
// The statements come from PermissionGrantScript, a function of the records
// that tests call without a window.

#include "core/zkoption.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QSplitter;
class QWidget;
class TFDConnection;
class TFDQuery;
class TzkListView;
class TzkRadioButton;
class TzkStringGrid;

// One listed securable: its permissions as loaded (OldAut) and as edited
// (NewAut), one state letter each: "G" granted, "W" with grant option, "D"
// denied, "R" none. Index j is the class's j-th permission and grid row j + 1.
struct RecGrants
{
    int RsType = 0;        // index in the class table
    bool Modified = false; // a permission was changed in the grid
    QString Grantee;       // the securable's name (the list caption)
    QStringList Grantor;   // the grid's "権限の許可者" texts
    QStringList NewAut;
    QStringList OldAut;
};

// One class of securables of an editor.
struct TSecurableClass
{
    QString ListText;        // the list's "種別" column
    int Image = -1;          // in the main window's image list
    QString ClassCode;       // the permission query's CLASS ("4", "3", ...)
    QString OnForm;          // " ON USER::" etc.; empty: the permission alone
    QStringList Permissions; // grid row order
    // The grantor column before loading: the securable's own name, or else
    // the connection's login.
    bool GrantorIsSecurable = false;
    // The permission query of this class, without its use line; parameters
    // CLASS, GRANTEE (the principal) and SECURABLE (the securable's name).
    // Columns: state, name (the grantor), permission_name.
    QString GrantQuery;
};

struct TPermissionGridConfig
{
    QList<TSecurableClass> Classes;
    // The securable query without its use line; parameter NAME (the
    // principal). Columns: ResName, ResType, HasPerms ("1"/"0").
    QString SecurableQuery;
    // The class (RsType) of a securable query's ResType.
    std::function<int(const QString &resType)> ClassOf;
};

// The database-level tables of the role and user editors: database users
// ("ユーザー", class 4) and schemas ("スキーマ", class 3).
TPermissionGridConfig UserPermissionConfig();
TPermissionGridConfig RolePermissionConfig();

// What the statements depend on besides the records.
struct TGrantScriptContext
{
    bool ScriptMode = false; // a script of the loaded permissions
    int DatabaseOption = 0;  // TScriptOption::Database in script mode
    bool IsAzure = false;
    QString LogonDatabase; // the connection's current database
    QString Database;      // the database the use line names
    QString Principal;     // the edited principal (TO ...)
};

// The statements of the changed permissions (a shown window) or of every
// loaded one (script mode), in record and class order, each followed by
// "go", with one use line ("use [db]" CR LF "go" as one item) in front of
// the first when the use-line rule asks for it.
QStringList PermissionGrantScript(const QList<RecGrants> &grants, const QList<TSecurableClass> &classes,
                                  const TGrantScriptContext &context);

// The resource page's controls and state. The editor gives what the
// mechanism reads of it through THost. The controls are built when the page
// is first shown or first asked for: most openings never show the page, and
// its list and grid cost more to build than the rest of an editor's page.
class TzkPermissionGrid : public QObject
{
    Q_OBJECT
public:
    struct THost
    {
        std::function<QString()> PrincipalName; // txtName
        std::function<QString()> DatabaseName;  // cmbDatabase
        std::function<QString()> Login;         // the connection's login
        std::function<bool()> ScriptMode;
        std::function<bool()> PageVisible;                  // the resource page's tab is shown
        std::function<void()> SetModified;                  // sets the editor's Modified
        std::function<void()> Reload;                       // the editor's Reload
        std::function<TGrantScriptContext()> ScriptContext; // use-line rule and principal
        std::function<void(const QString &text)> NotFound;  // a shown window's error message
    };

    // The page's controls go on `page`; the queries belong to `form`.
    TzkPermissionGrid(QWidget *page, QWidget *form, TPermissionGridConfig config, THost host);

    const TPermissionGridConfig &Config() const { return m_config; }

    // Both query texts after `useText` (the editor's database line).
    void PrepareQueries(const QString &useText);
    void SetConnection(TFDConnection *connection);

    // Fills the list and AGrants for the principal; raises EAbort when the
    // securable query gives no row (after NotFound in a shown window).
    void LoadSecurables();
    // After a load: an empty grid that shows nothing editable.
    void ShowViewOnly();
    // Closes the grid's cell editor; nothing when the grid is not built.
    void CloseEditor();
    // The list's selection changed: the selected securable's permissions,
    // filled through the grid's edit path; none selected: an empty grid.
    void lstResourceSelectItem(int item, bool selected);
    // The cell rules and the change tracking of a grid cell.
    void grdGrantSetEditText(int ACol, int ARow, const QString &Value);
    // Appends the statements; nothing while the page is hidden.
    void MakeGrantScript(QStringList &Lines) const;
    void rdograntClick();
    void pnlGrantResize();
    void pnlResourceResize();

    // The record of the selected item; -1 when none is selected.
    int SelectedRecord() const;

    // The controls, built first if they are not yet.
    TzkRadioButton *rdogrant();
    TzkRadioButton *rdoall();
    TzkListView *lstResource();
    TzkStringGrid *grdGrant();
    bool ControlsBuilt() const { return m_lstResource != nullptr; }

    QList<RecGrants> AGrants;

    TFDQuery *qryResource = nullptr;
    TFDQuery *qryGrant = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One row of the securable query that the list shows.
    struct TSecurableRow
    {
        QString Name, Type, HasPerms;
    };

    void BuildControls();
    void FillList();
    void ClearGrid(bool editable);

    TPermissionGridConfig m_config;
    THost m_host;
    QWidget *m_page = nullptr;
    QList<TSecurableRow> m_rows; // the listed securables, AGrants' order
    QStringList m_grantSQL;      // per class, with the use line
    int m_grantClass = -1;       // the class whose text qryGrant holds
    bool m_filling = false;

    QWidget *m_pnlvisible = nullptr;
    TzkRadioButton *m_rdogrant = nullptr;
    TzkRadioButton *m_rdoall = nullptr;
    QSplitter *m_spl2 = nullptr;
    QWidget *m_pnlResource = nullptr;
    TzkListView *m_lstResource = nullptr;
    QWidget *m_pnlGrant = nullptr;
    TzkStringGrid *m_grdGrant = nullptr;
};
