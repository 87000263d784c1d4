#pragma once

// The object permission tool "権限付与": the permissions of one grantee (a
// database user or role) on the objects selected in a connection window's
// object list, one grid row per privilege with the boxes "許可", "許可の付与"
// and "拒否"; executing sends GRANT, DENY or REVOKE for every row and object.
// A second list shows what is granted on the objects and revokes it.

#include "core/zkforms.h"
#include "core/zkwindows.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Exception;
class QAction;
class QLabel;
class QMenu;
class QToolBar;
class QToolButton;
class TFDQuery;
class TfrmObject;
class TzkActionList;
class TzkListView;
class TzkStringGrid;

// --- What the window's texts are built from ------------------------------------

// The privileges of an object kind on a server of major version `dbVer`, in
// the grid's (alphabetical) order; empty for a kind without a list (index,
// constraint, trigger, a synonym before version 9).
QStringList GrantToolPrivileges(int kind, int dbVer);
// The privileges of several kinds together: each name once, alphabetical.
QStringList GrantToolPrivilegeUnion(const QList<int> &kinds, int dbVer);

// Every permission on the object :FULLNAME (qryGAll), and those of the
// grantee :USER only (qryGrant); columns GRANTEE, PRIVILEGE, PRIVTYPE.
QString GrantToolAllSQL(int dbVer);
QString GrantToolUserSQL(int dbVer);

// PRIVTYPE as the granted list's "状態": 204 "許可/許可の付与", 205 "許可",
// 206 "拒否", anything else empty.
QString GrantToolStateText(int privType);
// The grid column PRIVTYPE checks: 204 column 2, 205 column 1, 206 column 3;
// 0 for anything else.
int GrantToolStateColumn(int privType);

// An object as the tool names it: database, schema and name each through
// BracketCatalogName, joined by ".".
QString GrantToolObjectName(const QString &database, const QString &schema, const QString &name);

// The one database of the objects (their database names, compared without
// case); empty for none, and false when they lie in two or more: object
// permissions are granted in the object's own database, to its users.
bool GrantToolDatabase(const QStringList &databases, QString &database);

// The boxes of one privilege row.
struct TGrantChecks
{
    bool Grant = false;     // "許可", column 1
    bool WithGrant = false; // "許可の付与", column 2
    bool Deny = false;      // "拒否", column 3

    bool operator==(const TGrantChecks &) const = default;
};
// The row after the box of column `col` (1 to 3) became `checked`: the
// option needs the grant, deny clears both, a grant clears deny, clearing
// the grant clears its option.
TGrantChecks ApplyGrantCheck(TGrantChecks row, int col, bool checked);

// A box of the grid: ticked, not, or mixed (the selected objects differ;
// the cell holds "2").
enum class TGrantBox { Off, On, Mixed };
struct TGrantBoxes
{
    TGrantBox Grant = TGrantBox::Off;
    TGrantBox WithGrant = TGrantBox::Off;
    TGrantBox Deny = TGrantBox::Off;
    bool operator==(const TGrantBoxes &) const = default;
};
// The boxes of one privilege for the states of the objects that have it:
// each box as they all hold it, mixed where they differ.
TGrantBoxes GrantBoxesOf(const QList<TGrantChecks> &states);
// ApplyGrantCheck on the shown boxes: the rule sets what it sets, every
// other box keeps its state (a mixed one stays mixed).
TGrantBoxes ApplyGrantBoxCheck(TGrantBoxes row, int col, bool checked);
// What one object is to hold after the user turned a row from `loaded` to
// `shown`: each box the user changed as shown, every other as the object
// holds it (`own`).
TGrantChecks GrantTarget(const TGrantChecks &own, const TGrantBoxes &loaded, const TGrantBoxes &shown);
// The revoke of a listed permission: the privilege and the object as the
// list shows them (the object already bracketed), the grantee a catalogue
// name.
QString GrantToolRevokeSQL(const QString &privilege, const QString &object, const QString &grantee);
// A box as its cell text: "1", "" or "2"; and back.
QString GrantBoxText(TGrantBox box);
TGrantBox GrantBoxOf(const QString &text);

// The statement that takes `grantee` from the state `held` of `privilege`
// on `object` (both already bracketed) to `target`, without a use line;
// none when they agree. One statement, so that a run stopped between two
// never leaves a permission half changed, and none that takes away what
// stays (what the grantee passed on under a kept grant option): GRANT …
// WITH GRANT OPTION; GRANT; REVOKE GRANT OPTION FOR … CASCADE (the option
// alone goes); DENY … CASCADE; or REVOKE … CASCADE.
QStringList GrantToolStatements(const TGrantChecks &held, const TGrantChecks &target, const QString &privilege,
                                const QString &object, const QString &grantee);

// --- The window -------------------------------------------------------------------

class TfrmGrant
    : public TzkForm
    , public IzkChildMenu
{
    Q_OBJECT
public:
    // A selected object of the connection window's list.
    struct TGrantObject
    {
        QString Entry;    // GrantToolObjectName of it: :FULLNAME and O of the statements
        QString DataBase; // its database, where its catalogue is read
        int Kind = 0;     // the object-kind code (its list image)
    };

    // The window of the connection window's login, server and database,
    // shown; EAbort when it is open already (brought to the front).
    static TfrmGrant *ShowWindow(TfrmObject *AOwner);
    explicit TfrmGrant(TfrmObject *AOwner);
    ~TfrmGrant() override;

    QMenu *ChildMenu() const override { return mnuObject; }
    TfrmObject *Connection() const;
    const QList<TGrantObject> &Items() const { return FItems; }
    // The privilege of each grid row from 1.
    const QStringList &Privileges() const { return m_privileges; }

    void LoadWindowLayout() override;
    void SaveWindowLayout() override;

    // Every activation: the connection window's selection again, then the
    // lists from the server (unsaved boxes are dropped). Objects of another
    // database bring that database's grantees; objects of two databases
    // are refused (told once per such selection) and nothing is shown.
    void FormActivate();
    // False, with no objects taken, when the selection spans databases;
    // otherwise FDatabase becomes the objects' database (kept without any).
    bool CollectSelectedObjects();
    // The database whose grantees are listed and to which the statements
    // and the revoke are sent.
    const QString &Database() const { return FDatabase; }
    void LoadGrantees();
    void ReloadGrants();
    // Shows the selected grantee's permissions in the grid.
    void lstUserClick();
    void lstUserDblClick();
    void grdGrantSetEditText(int ACol, int ARow, const QString &Value);
    void grdGrantDrawCell(TzkStringGrid *Sender, int ACol, int ARow, const QRect &Rect);
    // Asks, sends the grid's state for every object, reloads and tells.
    void Compile() override;
    // What Compile sends: the grid as shown and as loaded, and each
    // object's own states of the grantee (by privilege).
    struct TGrantRun
    {
        QStringList Privileges;
        QList<TGrantBoxes> Shown;
        QList<TGrantBoxes> Loaded;
        QList<TGrantObject> Items;
        QList<QHash<QString, TGrantChecks>> States; // by item
    };
    // One statement of a run, for the object Items[Item].
    struct TGrantStep
    {
        int Item = 0;
        QString SQL;
    };
    // What a run sends, object by object: for the rows the user changed and
    // the object's kind has, each changed box as shown and the others as
    // the object holds them; nothing for what already holds.
    QList<TGrantStep> GrantSteps(const QString &grantee, const TGrantRun &run) const;
    // How far a run got.
    struct TGrantProgress
    {
        int Done = 0;        // objects whose statements were all sent
        QStringList Changed; // of those, the ones that were sent any
        QString Partly;      // the object stopped after some of its statements
        QString LastSent;    // the statement sent last (the one that failed, if any)
    };
    // Sends the steps (ESC between objects). False when ESC stopped it; a
    // failing statement raises. Progress tells how far it got either way.
    bool SendGrants(const QList<TGrantStep> &steps, const TGrantRun &run, TGrantProgress &progress);
    // The lines of a stopped run's message that tell how far it got;
    // `endKnown` false where the last statement's outcome is not known
    // (its objects are counted as sent, not as done).
    static QString ProgressText(const TGrantProgress &progress, int objects, bool endKnown = true);
    // After a lost link (`e`), the lines that name the statement sent last,
    // which may have run; empty otherwise.
    static QString MayHaveRunText(const Exception &e, const TGrantProgress &progress);
    // The error's text: a lost link in the program's words.
    static QString ErrorText(const Exception &e);
    // The boxes of each privilege row as shown.
    QList<TGrantBoxes> GridBoxes() const;
    void popRevokeClick();
    void actExecUpdate();
    void actExitExecute();

    // The grantee selected now; empty when none.
    QString SelectedGrantee() const;

    TzkActionList *actList = nullptr;
    QAction *actExec = nullptr;
    QAction *actExit = nullptr;
    QMenu *mnuObject = nullptr;
    QAction *mnuExec = nullptr;
    QMenu *popObj = nullptr;
    QAction *popRevoke = nullptr;
    QWidget *pnlHeader = nullptr;
    QWidget *pnlPersonalColor = nullptr;
    QToolBar *tolCmd = nullptr;
    QToolButton *btnExec = nullptr;
    QToolButton *btnExit = nullptr;
    QLabel *pnlTop = nullptr;
    QLabel *pnlGrid = nullptr;
    QLabel *pnlBottom = nullptr;
    TzkListView *lstUser = nullptr;
    TzkStringGrid *grdGrant = nullptr;
    TzkListView *lstGrant = nullptr;
    TFDQuery *qryGrant = nullptr;
    TFDQuery *qryGAll = nullptr;

protected:
    void Activate() override;

private:
    // The privileges of an object's kind on this server.
    QStringList PrivilegesOf(const TGrantObject &item) const;
    void PrepareQueries();
    // The grantee's states on each object (by privilege), read without
    // changing what is shown; none without a grantee.
    QList<QHash<QString, TGrantChecks>> ReadStates(const QString &grantee);
    // The grid's boxes for those states (empty when they are not one per
    // object); the window is then unmodified.
    void ShowStates(const QString &grantee, const QList<QHash<QString, TGrantChecks>> &states);
    // The grid without a grantee: empty boxes on the button face.
    bool NoGrantee() const;
    static void RunSafely(const std::function<void()> &step);

    // The refusal of a selection over two databases, once per selection.
    void RefuseMixedDatabases(const QStringList &objects);

    QList<TGrantObject> FItems;
    QString FDatabase;
    // The database the grantee list was read for.
    QString m_granteeDatabase;
    // The last selection refused for spanning databases.
    QStringList m_refused;
    QStringList m_privileges;
    // The grantee's states on each object (by privilege) and the boxes the
    // grid showed for them, as last read.
    QList<QHash<QString, TGrantChecks>> m_states;
    QList<TGrantBoxes> m_loaded;
    QString m_allSQL;
    QString m_userSQL;
    bool m_loading = false;
    bool m_activated = false;
};

// Registers the window in the opening table.
void RegisterGrantWindow();
