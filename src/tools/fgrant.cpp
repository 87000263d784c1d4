/*
 * Turns check boxes for a database user or role into GRANT, DENY and REVOKE statements on the
 * objects selected in a TfrmObject window. Free functions hold the rules: catalogue queries, how
 * the boxes influence each other and which statement leads from held to wanted state. The window
 * collects the objects, lists the grantees, reads what the chosen one holds per object and merges
 * it into one box row per privilege. On execution, rows that changed are replayed on each object's
 * own state and sent. FItems and m_states share indexes, as do m_privileges and m_loaded, so
 * objects and privileges must be settled before states are shown.
 */
#include "tools/fgrant.h"

#include "admin/ftoollist.h"
#include "connection/fobject.h"
#include "connection/fobject_delete.h"
#include "connection/fobject_open.h"
#include "connection/rowrun.h"
#include "controls/zkcomctrls.h"
#include "controls/zkdbgrid.h"
#include "controls/zkgrid.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkapp.h"
#include "core/zkCommonData.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_outcome.h"
#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "platform/db/dberror.h"
#include "platform/db/dbquery.h"
#include "platform/graphics/colors.h"
#include "platform/rtl/exceptions.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kTitle = QStringLiteral("権限付与");
const QString kLayoutKey = QStringLiteral("GRANT");
const QString kUser = QStringLiteral("USER");
const QString kRole = QStringLiteral("ROLE");
const QString kMixedDatabases = QStringLiteral("異なるデータベースのオブジェクトが選択されています。\n"
                                               "権限は、データベースごとにオブジェクトを選択して付与して下さい。");

// Grid columns. The box loops run from gcGrant to gcDeny, so these three must stay adjacent.
// Column 0 has no box, which lets GrantToolStateColumn use 0 for "no box".
constexpr int gcName = 0;
constexpr int gcGrant = 1;
constexpr int gcWithGrant = 2;
constexpr int gcDeny = 3;
// The image doubles as the type mark of a grantee: LoadGrantees sets it and lstUserDblClick reads
// it back to tell users from roles.
constexpr int kUserImage = 2;
constexpr int kRoleImage = 68;

QStringList Words(std::initializer_list<const char *> words)
{
    QStringList list;
    for (const char *w : words)
        list << QString::fromLatin1(w);
    return list;
}

// Gives an empty icon when there is no main form or it has no image list, so the window can be
// built without either.
QIcon mainImage(int index)
{
    return zkMainForm && zkMainForm->imgMain() ? zkMainForm->imgMain()->Icon(index) : QIcon();
}

// The button takes text, icon and enabled state from the action through setDefaultAction, so
// enabling or disabling the action is enough.
QToolButton *toolButton(QToolBar *bar, QAction *action, const char *name)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setDefaultAction(action);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setMinimumWidth(78);
    bar->addWidget(b);
    return b;
}

QLabel *titlePanel(const QString &text, QWidget *parent, const char *name)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setFrameShape(QFrame::StyledPanel);
    l->setContentsMargins(2, 2, 2, 2);
    return l;
}

// The select list and source of the version-9 texts.
QStringList CatalogueText()
{
    // The case has no else: a permission type outside the table comes back with a NULL name.
    // ReadStates then skips the row, while popRevokeClick reports it as not revocable.
    QStringList t{QStringLiteral("select d.name GRANTEE"), QStringLiteral(",case")};
    static const char *const codes[][2] = {
        {"AL", "ALTER"},
        {"CL", "CONTROL"},
        {"DL", "DELETE"},
        {"EX", "EXECUTE"},
        {"IN", "INSERT"},
        {"RF", "REFERENCES"},
        {"SL", "SELECT"},
        {"TO", "TAKE OWNERSHIP"},
        {"UP", "UPDATE"},
        {"VW", "VIEW DEFINITION"},
        // Named, so that such a permission can be revoked from the list.
        {"VWCT", "VIEW CHANGE TRACKING"},
        {"RC", "RECEIVE"},
    };
    for (const auto &c : codes)
        t << QStringLiteral("when b.type = '%1' then '%2'").arg(QLatin1String(c[0]), QLatin1String(c[1]));
    // PRIVTYPE is given the numbers 204, 205 and 206 because the older text returns protecttype
    // under the same alias and both go through GrantToolStateText and GrantToolStateColumn. The
    // condition minor_id = 0 keeps column permissions out. The text ends inside its where clause,
    // so a caller may append a further "and".
    t << QStringLiteral("end PRIVILEGE") << QStringLiteral(",case")
      << QStringLiteral("when b.state_desc = 'GRANT_WITH_GRANT_OPTION' then 204")
      << QStringLiteral("when b.state_desc = 'GRANT'") << QStringLiteral("then 205")
      << QStringLiteral("when b.state_desc = 'DENY'") << QStringLiteral("then 206")
      << QStringLiteral("when b.state_desc = 'REVOKE'") << QStringLiteral("then NULL") << QStringLiteral("end PRIVTYPE")
      << QStringLiteral("from sys.objects as a") << QStringLiteral("inner join sys.database_permissions as b")
      << QStringLiteral("on b.major_id=a.object_id") << QStringLiteral("and b.minor_id = 0")
      << QStringLiteral("and b.class = 1") << QStringLiteral("inner join sys.database_principals as c")
      << QStringLiteral("on c.principal_id = b.grantor_principal_id")
      << QStringLiteral("inner join sys.database_principals as d")
      << QStringLiteral("on d.principal_id = b.grantee_principal_id") << QStringLiteral("where (b.minor_id = 0)")
      << QStringLiteral("and (a.object_id = object_id(:FULLNAME))");
    return t;
}

// The select list of the older texts, up to "from".
QStringList OldSelectList()
{
    // Unlike CatalogueText this stops after the from clause, so each caller must add its own
    // where. The column aliases are the same, which lets the readers ignore the server version.
    QStringList t{QStringLiteral("select user_name(uid) GRANTEE,"), QStringLiteral("case")};
    static const struct
    {
        int action;
        const char *name;
    } actions[] = {
        {26, "REFERENCES"},      {178, "CREATE FUNCTION"},  {193, "SELECT"},       {195, "INSERT"},
        {196, "DELETE"},         {197, "UPDATE"},           {198, "CREATE TABLE"}, {203, "CREATE DATABASE"},
        {207, "CREATE VIEW"},    {222, "CREATE PROCEDURE"}, {224, "EXECUTE"},      {228, "BACKUP DATABASE"},
        {233, "CREATE DEFAULT"}, {235, "BACKUP LOG"},       {236, "CREATE RULE"},
    };
    // The number is padded to three places, so 26 is written with a leading blank; SQL does not
    // mind the extra space.
    for (const auto &a : actions)
        t << QStringLiteral("when action = %1 then '%2'").arg(a.action, 3).arg(QLatin1String(a.name));
    t << QStringLiteral("else NULL") << QStringLiteral("end PRIVILEGE,") << QStringLiteral("protecttype PRIVTYPE")
      << QStringLiteral("from sysprotects");
    return t;
}

} // namespace

// --- Texts ------------------------------------------------------------------------------------

QStringList GrantToolPrivileges(int kind, int dbVer)
{
    const bool v9 = dbVer >= 9;
    switch (kind) {
    case 45:
    case 47:
        return v9 ? Words({"ALTER", "CONTROL", "DELETE", "INSERT", "REFERENCES", "SELECT", "TAKE OWNERSHIP", "UPDATE",
                           "VIEW DEFINITION"})
                  : Words({"DELETE", "INSERT", "REFERENCES", "SELECT", "UPDATE"});
    case 51:
        return v9 ? Words({"ALTER", "CONTROL", "EXECUTE", "TAKE OWNERSHIP", "VIEW DEFINITION"}) : Words({"EXECUTE"});
    case 52:
        return v9 ? Words({"ALTER", "CONTROL", "EXECUTE", "REFERENCES", "TAKE OWNERSHIP", "VIEW DEFINITION"})
                  : Words({"EXECUTE", "REFERENCES"});
    case 60:
        return v9 ? Words(
                   {"CONTROL", "DELETE", "EXECUTE", "INSERT", "SELECT", "TAKE OWNERSHIP", "UPDATE", "VIEW DEFINITION"})
                  : QStringList();
    case 58: return Words({"ALTER", "CONTROL", "TAKE OWNERSHIP", "VIEW DEFINITION"});
    default: return {};
    }
}

// Merges the privileges of several kinds without duplicates and sorts them, so the row order does
// not depend on the order of selection. Kinds 51 and 45 at version 8 give DELETE, EXECUTE, INSERT,
// REFERENCES, SELECT, UPDATE. A repeated kind is skipped only to save work.
QStringList GrantToolPrivilegeUnion(const QList<int> &kinds, int dbVer)
{
    QStringList all;
    QList<int> seen;
    for (int kind : kinds) {
        if (seen.contains(kind))
            continue;
        seen << kind;
        for (const QString &p : GrantToolPrivileges(kind, dbVer))
            if (!all.contains(p))
                all << p;
    }
    all.sort();
    return all;
}

// Lists the permissions of one object for all grantees. The object is bound as :FULLNAME, and the
// fragments are joined with blanks, so none of them needs its own separator.
QString GrantToolAllSQL(int dbVer)
{
    if (dbVer >= 9)
        return CatalogueText().join(QLatin1Char(' '));
    return (OldSelectList() << QStringLiteral("where id = object_id(:FULLNAME)")).join(QLatin1Char(' '));
}

// The same columns as GrantToolAllSQL, narrowed to one grantee by :USER. The parameter is compared
// as a plain name and must therefore be bound without brackets.
QString GrantToolUserSQL(int dbVer)
{
    if (dbVer >= 9)
        return (CatalogueText() << QStringLiteral("and (d.name = :USER)")).join(QLatin1Char(' '));
    return (OldSelectList() << QStringLiteral("where id  = object_id(:FULLNAME)")
                            << QStringLiteral("  and uid = user_id(:USER)"))
        .join(QLatin1Char(' '));
}

// An unknown number gives an empty text. ReloadGrants handles a NULL type itself before calling
// this.
QString GrantToolStateText(int privType)
{
    switch (privType) {
    case 204: return QStringLiteral("許可/許可の付与");
    case 205: return QStringLiteral("許可");
    case 206: return QStringLiteral("拒否");
    default: return QString();
    }
}

// Returns the box column that a PRIVTYPE would tick, for example 204 gives 2. The 0 for other
// numbers is the name column, and ReadStates takes it as "ignore this row".
int GrantToolStateColumn(int privType)
{
    switch (privType) {
    case 204: return gcWithGrant;
    case 205: return gcGrant;
    case 206: return gcDeny;
    default: return 0;
    }
}

// The result serves both as SQL text after ON and as the value bound to object_id(:FULLNAME), so
// both uses see the same three-part name. Each part is bracketed separately and the dots are added
// here.
QString GrantToolObjectName(const QString &database, const QString &schema, const QString &name)
{
    return BracketCatalogName(database) + QLatin1Char('.') + BracketCatalogName(schema) + QLatin1Char('.')
           + BracketCatalogName(name);
}

// Tells whether all names are one database, ignoring case, and hands back the first spelling
// found. "Sales" and "SALES" give true with "Sales". An empty list gives true with an empty name,
// which the caller must not take as a database. After a false result the name is merely the first
// one met.
bool GrantToolDatabase(const QStringList &databases, QString &database)
{
    database.clear();
    for (const QString &d : databases) {
        if (database.isEmpty())
            database = d;
        else if (d.compare(database, Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

namespace {

TGrantBox box(bool on)
{
    return on ? TGrantBox::On : TGrantBox::Off;
}

// Merges one field over several objects; the member pointer lets the same code serve Grant,
// WithGrant and Deny. States true, true give On, and true, false give Mixed. An empty list gives
// Off.
TGrantBox agreed(const QList<TGrantChecks> &states, bool TGrantChecks::*field)
{
    if (states.isEmpty())
        return TGrantBox::Off;
    const bool first = states.first().*field;
    for (const TGrantChecks &s : states)
        if (s.*field != first)
            return TGrantBox::Mixed;
    return box(first);
}

} // namespace

// The rules between the boxes of a row: the grant option needs the grant, and a deny excludes
// both. Unchecking Grant on {On, On, Off} gives {Off, Off, Off}, while unchecking WithGrant leaves
// Grant alone. A box that no rule touches keeps its state, also Mixed: checking Grant on {Mixed,
// Mixed, Off} gives {On, Mixed, Off}.
TGrantBoxes ApplyGrantBoxCheck(TGrantBoxes row, int col, bool checked)
{
    switch (col) {
    case gcGrant:
        row.Grant = box(checked);
        if (checked)
            row.Deny = TGrantBox::Off;
        else
            row.WithGrant = TGrantBox::Off;
        break;
    case gcWithGrant:
        row.WithGrant = box(checked);
        if (checked) {
            row.Grant = TGrantBox::On;
            row.Deny = TGrantBox::Off;
        }
        break;
    // Unchecking Deny does not bring back a grant that checking it took away; the row then holds
    // nothing.
    case gcDeny:
        row.Deny = box(checked);
        if (checked) {
            row.Grant = TGrantBox::Off;
            row.WithGrant = TGrantBox::Off;
        }
        break;
    default: break;
    }
    return row;
}

// The same rules for the state of a single object. Nothing is lost in going through the boxes:
// box() yields only On or Off and the rules add no Mixed.
TGrantChecks ApplyGrantCheck(TGrantChecks row, int col, bool checked)
{
    const TGrantBoxes boxes = ApplyGrantBoxCheck({box(row.Grant), box(row.WithGrant), box(row.Deny)}, col, checked);
    return {boxes.Grant == TGrantBox::On, boxes.WithGrant == TGrantBox::On, boxes.Deny == TGrantBox::On};
}

// Each field is merged on its own, so a row can combine a firm box with a mixed one. One object
// with a grant and one with a grant plus option give {On, Mixed, Off}.
TGrantBoxes GrantBoxesOf(const QList<TGrantChecks> &states)
{
    return {agreed(states, &TGrantChecks::Grant), agreed(states, &TGrantChecks::WithGrant),
            agreed(states, &TGrantChecks::Deny)};
}

// Works out the state one object should end in. Take an object that holds a deny while another
// holds nothing: loaded is {Off, Off, Mixed}, and checking Grant shows {On, Off, Off}. The click
// on Grant gives this object the grant and drops its deny; the later change of Deny to Off then
// alters nothing.
TGrantChecks GrantTarget(const TGrantChecks &own, const TGrantBoxes &loaded, const TGrantBoxes &shown)
{
    // Each box the user changed is clicked on the object's own state, so
    // that the rules settle the others as in the grid (a grant takes a
    // deny the object holds, whatever the deny box showed).
    TGrantChecks target = own;
    const auto click = [&target](int col, TGrantBox was, TGrantBox now) {
        // A box still shown as Mixed means "leave each object as it is", and an unchanged box is
        // no click either. Without this test, objects that differ would be levelled without the
        // user asking for it.
        if (now != was && now != TGrantBox::Mixed)
            target = ApplyGrantCheck(target, col, now == TGrantBox::On);
    };
    click(gcGrant, loaded.Grant, shown.Grant);
    click(gcWithGrant, loaded.WithGrant, shown.WithGrant);
    click(gcDeny, loaded.Deny, shown.Deny);
    return target;
}

// Takes the grantee as a plain name and brackets it here, unlike GrantToolStatements, which
// expects it bracketed already. The object must come as GrantToolObjectName builds it. CASCADE
// also takes the permission from those the grantee passed it on to.
QString GrantToolRevokeSQL(const QString &privilege, const QString &object, const QString &grantee)
{
    return QStringLiteral("REVOKE ") + privilege + QStringLiteral(" ON ") + object + QStringLiteral(" FROM ")
           + BracketCatalogName(grantee) + QStringLiteral(" CASCADE");
}

// A grid cell holds only text, so the three states are stored as "1", "2" and empty. GrantBoxOf is
// the inverse; change the two together.
QString GrantBoxText(TGrantBox box)
{
    switch (box) {
    case TGrantBox::On: return QStringLiteral("1");
    case TGrantBox::Mixed: return QStringLiteral("2");
    case TGrantBox::Off: break;
    }
    return QString();
}

// Any text other than "1" and "2" counts as Off, so a blanked cell and an unexpected value read
// the same.
TGrantBox GrantBoxOf(const QString &text)
{
    if (text == QLatin1String("1"))
        return TGrantBox::On;
    if (text == QLatin1String("2"))
        return TGrantBox::Mixed;
    return TGrantBox::Off;
}

// Returns at most one statement that takes an object from held to target, or an empty list when
// they are equal. The order of the tests matters, since the later ones rely on the earlier ones
// having failed. A change from deny to grant needs no REVOKE first, because GRANT on SQL Server
// replaces a deny on the same object.
QStringList GrantToolStatements(const TGrantChecks &held, const TGrantChecks &target, const QString &privilege,
                                const QString &object, const QString &grantee)
{
    if (held == target)
        return {};
    // The tail is shared by all three verbs, as T-SQL accepts TO after REVOKE as well as FROM. The
    // grantee is inserted as it comes and must already be bracketed.
    const QString on = privilege + QStringLiteral(" ON ") + object + QStringLiteral(" TO ") + grantee;
    if (target.Grant && target.WithGrant)
        return {QStringLiteral("GRANT ") + on + QStringLiteral(" WITH GRANT OPTION")};
    // Going from grant with option to grant alone: a plain GRANT would leave the option standing,
    // so only the option is revoked. This must be tested before the plain GRANT below.
    if (target.Grant && held.Grant && held.WithGrant)
        return {QStringLiteral("REVOKE GRANT OPTION FOR ") + on + QStringLiteral(" CASCADE")};
    if (target.Grant)
        return {QStringLiteral("GRANT ") + on};
    if (target.Deny)
        return {QStringLiteral("DENY ") + on + QStringLiteral(" CASCADE")};
    // Reached when the target has neither grant nor deny. REVOKE clears whichever of the two the
    // object holds.
    return {QStringLiteral("REVOKE ") + on + QStringLiteral(" CASCADE")};
}

// --- The window -------------------------------------------------------------------------------

TfrmGrant *TfrmGrant::ShowWindow(TfrmObject *AOwner)
{
    if (!AOwner)
        Abort();
    if (zkMainForm && zkMainForm->FindWindow(staticMetaObject, ToolWindowCaption(kTitle, AOwner), true, AOwner))
        Abort();
    auto *w = new TfrmGrant(AOwner);
    try {
        // The grantees are those of the objects' database.
        if (!w->CollectSelectedObjects()) {
            ShowAppMessage(kMixedDatabases, MB_OK | MB_ICONWARNING);
            Abort();
        }
        // Must follow CollectSelectedObjects, which may have moved FDatabase from the connection's
        // database to that of the objects; the grantees are read from FDatabase.
        w->LoadGrantees();
        w->ShowMDIChild();
    } catch (...) {
        delete w;
        throw;
    }
    // An MDI child hears of its activation from the main window; without
    // one (no MDI area) the lists are read here.
    if (!w->m_activated)
        w->FormActivate();
    return w;
}

// Builds the controls and ties them to the handlers, but reads nothing from the server; ShowWindow
// and FormActivate do that later. The handlers that reach the server are wrapped in RunSafely.
TfrmGrant::TfrmGrant(TfrmObject *AOwner)
    : TzkForm(AOwner)
{
    setObjectName(QStringLiteral("frmGrant"));
    setWindowTitle(kTitle);
    SetHelpContext(20800);
    resize(760, 600);

    actList = new TzkActionList(this, QStringLiteral("actList"));
    actExec = actList->Add(QStringLiteral("actExec"), QStringLiteral("実行(&E)"));
    actExec->setIcon(mainImage(28));
    SetToolActionHint(actExec, QStringLiteral("実行|権限の付与を行います。"));
    actExit = actList->Add(QStringLiteral("actExit"), QStringLiteral("終了(&X)"));
    actExit->setIcon(mainImage(42));
    SetToolActionHint(actExit, QStringLiteral("終了|画面を閉じます。"));
    // The state is worked out again at the moment of execution, as the selection may have changed
    // since the action was last updated. Compile runs only if it is still allowed.
    actList->SetOnExecute(actExec, [this] {
        actExecUpdate();
        if (actExec->isEnabled())
            RunSafely([this] { Compile(); });
    });
    actList->SetOnUpdate(actExec, [this] { actExecUpdate(); });
    actList->SetOnExecute(actExit, [this] { actExitExecute(); });

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    pnlHeader = new QWidget(this);
    pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    auto *header = new QHBoxLayout(pnlHeader);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    pnlPersonalColor = NewConnectionColorStrip(pnlHeader);
    if (AOwner)
        ShowConnectionColor(pnlPersonalColor, AOwner->MYSID);
    header->addWidget(pnlPersonalColor);
    tolCmd = new QToolBar(pnlHeader);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    btnExec = toolButton(tolCmd, actExec, "btnExec");
    btnExit = toolButton(tolCmd, actExit, "btnExit");
    header->addWidget(tolCmd, 1);
    root->addWidget(pnlHeader);

    auto *splMain = new QSplitter(Qt::Vertical, this);
    splMain->setObjectName(QStringLiteral("splMain"));
    splMain->setChildrenCollapsible(false);
    auto *splTop = new QSplitter(Qt::Horizontal, splMain);
    splTop->setObjectName(QStringLiteral("splTop"));
    splTop->setChildrenCollapsible(false);

    auto *users = new QWidget(splTop);
    auto *usersLayout = new QVBoxLayout(users);
    usersLayout->setContentsMargins(0, 0, 0, 0);
    usersLayout->setSpacing(0);
    pnlTop = titlePanel(QStringLiteral(" ユーザー一覧"), users, "pnlTop");
    usersLayout->addWidget(pnlTop);
    lstUser = new TzkListView(users);
    lstUser->setObjectName(QStringLiteral("lstUser"));
    lstUser->SetViewStyle(vsReport);
    lstUser->SetMultiSelect(false);
    lstUser->SetRowSelect(true);
    lstUser->SetReadOnly(true);
    if (zkMainForm)
        lstUser->SetImages(zkMainForm->imgMain());
    lstUser->SetColumns({{QStringLiteral("名前"), 160}, {QStringLiteral("タイプ"), 60}});
    lstUser->Header()->setStretchLastSection(false);
    lstUser->Header()->setSectionResizeMode(0, QHeaderView::Stretch);
    usersLayout->addWidget(lstUser, 1);

    auto *grid = new QWidget(splTop);
    auto *gridLayout = new QVBoxLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(0);
    pnlGrid = titlePanel(QStringLiteral(" 権限一覧"), grid, "pnlGrid");
    gridLayout->addWidget(pnlGrid);
    grdGrant = new TzkStringGrid(grid);
    grdGrant->setObjectName(QStringLiteral("grdGrant"));
    grdGrant->SetColCount(4);
    grdGrant->SetFixedCols(0);
    grdGrant->SetFixedRows(1);
    // The header and one blank row, the same minimum that ReloadGrants keeps when there is no
    // privilege to show.
    grdGrant->SetRowCount(2);
    grdGrant->SetDefaultRowHeight(18);
    grdGrant->SetScrollBars(ssVertical);
    grdGrant->SetHeader(
        {QStringLiteral("権限"), QStringLiteral("許可"), QStringLiteral("許可の付与"), QStringLiteral("拒否")});
    const int widths[] = {174, 75, 75, 75};
    for (int c = 0; c < 4; ++c)
        grdGrant->SetColWidths(c, widths[c]);
    grdGrant->SetGridMode(geAccess);
    // The name column is left out and so gets no check box.
    for (int c = gcGrant; c <= gcDeny; ++c)
        grdGrant->SetEditStyles(c, geCheckBox);
    grdGrant->SetEditorMode(false);
    grdGrant->SetOptions(grdGrant->Options() & ~TGridOptions(goEditing));
    // Stays disabled until a grantee is chosen; ReloadGrants and ShowStates switch it from then
    // on.
    grdGrant->setEnabled(false);
    // The four columns add up to 399, and 24 more make a minimum of 423, so that no column is cut
    // off by the splitter. Adjust this together with the widths above.
    grdGrant->setMinimumWidth(174 + 3 * 75 + 24);
    grdGrant->OnSetEditText = [this](TzkStringGrid *, int c, int r, const QString &v) { grdGrantSetEditText(c, r, v); };
    grdGrant->OnDrawCell = [this](TzkStringGrid *g, int c, int r, const QRect &rect, TGridDrawState) {
        grdGrantDrawCell(g, c, r, rect);
    };
    gridLayout->addWidget(grdGrant, 1);
    splTop->addWidget(users);
    splTop->addWidget(grid);
    splTop->setStretchFactor(0, 1);
    splTop->setStretchFactor(1, 0);

    auto *granted = new QWidget(splMain);
    auto *grantedLayout = new QVBoxLayout(granted);
    grantedLayout->setContentsMargins(0, 0, 0, 0);
    grantedLayout->setSpacing(0);
    pnlBottom = titlePanel(QStringLiteral(" 付与済みの権限"), granted, "pnlBottom");
    grantedLayout->addWidget(pnlBottom);
    lstGrant = new TzkListView(granted);
    lstGrant->setObjectName(QStringLiteral("lstGrant"));
    lstGrant->SetViewStyle(vsReport);
    // Several rows may be selected here because popRevokeClick works through a whole selection;
    // the grantee list above allows just one.
    lstGrant->SetMultiSelect(true);
    lstGrant->SetRowSelect(true);
    lstGrant->SetReadOnly(true);
    lstGrant->SetColumns({{QStringLiteral("権限付与先"), 140},
                          {QStringLiteral("権限名"), 120},
                          {QStringLiteral("状態"), 124},
                          {QStringLiteral("オブジェクト名"), 200}});
    lstGrant->Header()->setStretchLastSection(true);
    grantedLayout->addWidget(lstGrant, 1);
    splMain->addWidget(splTop);
    splMain->addWidget(granted);
    splMain->setStretchFactor(0, 3);
    splMain->setStretchFactor(1, 2);
    root->addWidget(splMain, 1);

    popObj = new QMenu(this);
    popObj->setObjectName(QStringLiteral("popObj"));
    popRevoke = popObj->addAction(QStringLiteral("権限の取消(&R)"));
    popRevoke->setObjectName(QStringLiteral("popRevoke"));
    connect(popRevoke, &QAction::triggered, this, [this] { RunSafely([this] { popRevokeClick(); }); });
    lstGrant->OnContextPopup = [this](const QPoint &pos) {
        // The menu opens also without a selection, with its entry greyed out.
        popRevoke->setEnabled(lstGrant->SelCount() > 0);
        popObj->popup(pos);
    };
    lstGrant->OnKeyDown = [this](QKeyEvent *event) {
        // Only a bare Delete revokes; with a modifier, the key is not taken here.
        if (event->key() != Qt::Key_Delete || event->modifiers() != Qt::NoModifier)
            return false;
        RunSafely([this] { popRevokeClick(); });
        return true;
    };

    mnuObject = new QMenu(QStringLiteral("権限付与(&O)"), this);
    mnuObject->setObjectName(QStringLiteral("mnuObject"));
    mnuExec = mnuObject->addAction(actExec->icon(), actExec->text());
    mnuExec->setObjectName(QStringLiteral("mnuExec"));
    connect(mnuExec, &QAction::triggered, actExec, &QAction::trigger);
    // The menu entry is an action of its own, so the enabled state of actExec has to be copied
    // whenever that changes. With mnuExec as context object the link ends when the entry is
    // destroyed.
    connect(actExec, &QAction::changed, mnuExec, [this] { mnuExec->setEnabled(actExec->isEnabled()); });

    // LoadGrantees empties and refills the list under m_loading. Without the test, changes of
    // selection during that time would each start a read of the states.
    lstUser->OnChange = [this] {
        if (!m_loading)
            RunSafely([this] { lstUserClick(); });
    };
    lstUser->OnDblClick = [this] { RunSafely([this] { lstUserDblClick(); }); };

    qryGrant = new TFDQuery(this);
    qryGrant->setObjectName(QStringLiteral("qryGrant"));
    qryGAll = new TFDQuery(this);
    qryGAll->setObjectName(QStringLiteral("qryGAll"));

    InitForm();
    CreateTaskButton();
    SetIcon(91);
    if (AOwner) {
        // A starting value for when no object is selected. CollectSelectedObjects replaces it with
        // the database of the selected objects.
        FDatabase = AOwner->dmSQLServer ? AOwner->dmSQLServer->DataBase() : AOwner->g_DataBase;
        setWindowTitle(ToolWindowCaption(kTitle, AOwner));
        SetTaskCaption(kTitle, AOwner->GetConnectInfo(QString(), QString(), true));
    }
    actExecUpdate();
}

TfrmGrant::~TfrmGrant() = default;

// Looks up the owner anew at each call and gives null when there is none or it is not a
// TfrmObject. Callers must test the result.
TfrmObject *TfrmGrant::Connection() const
{
    return OwnerForm() ? dynamic_cast<TfrmObject *>(OwnerForm()->Form()) : nullptr;
}

// Ends an event handler's exceptions by reporting them to the application instead of letting them
// run into Qt's event loop. It returns normally after a failure, so code behind the call cannot
// tell that the step broke off.
void TfrmGrant::RunSafely(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }
}

void TfrmGrant::LoadWindowLayout()
{
    LoadToolWindowSize(this, kLayoutKey);
}

void TfrmGrant::SaveWindowLayout()
{
    SaveToolWindowSize(this, kLayoutKey);
}

void TfrmGrant::actExitExecute()
{
    Close();
}

// The name as listed, without brackets: right for binding to :USER, but it has to be bracketed
// before it goes into a statement. Empty means that nothing is selected.
QString TfrmGrant::SelectedGrantee() const
{
    const QList<int> selected = lstUser->SelectedItems();
    return selected.isEmpty() ? QString() : lstUser->Item(selected.first()).Caption;
}

bool TfrmGrant::NoGrantee() const
{
    return lstUser->SelCount() == 0;
}

// Without a connection window the version counts as 99, which picks the lists for version 9 and
// later. PrepareQueries uses the same fallback, so lists and queries agree.
QStringList TfrmGrant::PrivilegesOf(const TGrantObject &item) const
{
    TfrmObject *owner = Connection();
    return GrantToolPrivileges(item.Kind, owner ? owner->DBVer : 99);
}

// Sets only the bare texts; the switch to the object's database is put in front for each object.
// ReloadGrants and ReadStates both call this, as lstUserClick reaches ReadStates without a reload.
void TfrmGrant::PrepareQueries()
{
    TfrmObject *owner = Connection();
    const int version = owner ? owner->DBVer : 99;
    m_allSQL = GrantToolAllSQL(version);
    m_userSQL = GrantToolUserSQL(version);
}

// Execution needs a grantee, an object and at least one privilege. The last can be missing
// although objects are selected, when their kinds have no privileges in GrantToolPrivileges.
void TfrmGrant::actExecUpdate()
{
    actExec->setEnabled(!NoGrantee() && !FItems.isEmpty() && !m_privileges.isEmpty());
}

// Reads the selection and the permissions anew at each activation with a live connection. That
// also resets boxes the user has changed but not yet executed.
void TfrmGrant::Activate()
{
    TzkForm::Activate();
    // While the program or the connection window closes, the window is
    // activated on its way out: its session is gone, nothing is read, not
    // even the connection window.
    if (zkMainForm && zkMainForm->Closing())
        return;
    TfrmObject *owner = Connection();
    const TFDConnection *connection = owner && owner->dmSQLServer ? owner->dmSQLServer->Connection : nullptr;
    if (!connection || !connection->Connected())
        return;
    RunSafely([this] { FormActivate(); });
}

void TfrmGrant::FormActivate()
{
    // Set before the first read, so that a read that fails during activation is not repeated by
    // ShowWindow.
    m_activated = true;
    // A mixed selection empties FItems but does not stop here: the lists are still refreshed,
    // which clears the grid, and the warning comes last. A valid selection resets m_refused, so
    // the same mixed selection is reported again if the user returns to it.
    const bool taken = CollectSelectedObjects();
    if (taken)
        m_refused.clear();
    // The list moved to another database: its users, not the last ones.
    if (FDatabase.compare(m_granteeDatabase, Qt::CaseInsensitive) != 0)
        LoadGrantees();
    ReloadGrants();
    if (!taken) {
        // The names of the refused objects identify the selection, so RefuseMixedDatabases can
        // tell a new one from the one already reported.
        QStringList objects;
        if (TfrmObject *owner = Connection(); owner && owner->lstObject)
            for (int i : owner->lstObject->SelectedItems()) {
                const TzkListItem &item = owner->lstObject->Item(i);
                objects << GrantToolObjectName(item.SubItem(0), item.SubItem(1), item.Caption);
            }
        RefuseMixedDatabases(objects);
    }
}

void TfrmGrant::RefuseMixedDatabases(const QStringList &objects)
{
    // Told once: the box's closing activates the window again.
    if (objects == m_refused)
        return;
    // Must be stored before the box is shown: when the box closes, the activation runs through
    // here again and has to find the selection already noted.
    m_refused = objects;
    ShowAppMessage(kMixedDatabases, MB_OK | MB_ICONWARNING);
}

// Takes over the owner's selection as FItems. Sub-item 0 is the database, sub-item 1 the schema,
// and the image index becomes the kind. It returns false only for objects of different databases,
// and FItems is then empty while FDatabase keeps its value. Without an owner or an object list it
// returns true and changes nothing.
bool TfrmGrant::CollectSelectedObjects()
{
    TfrmObject *owner = Connection();
    if (!owner || !owner->lstObject)
        return true;
    QList<TGrantObject> items;
    QStringList databases;
    for (int i : owner->lstObject->SelectedItems()) {
        const TzkListItem &item = owner->lstObject->Item(i);
        items.append(
            {GrantToolObjectName(item.SubItem(0), item.SubItem(1), item.Caption), item.SubItem(0), item.ImageIndex});
        databases << item.SubItem(0);
    }
    QString database;
    if (!GrantToolDatabase(databases, database)) {
        FItems.clear();
        return false;
    }
    // With nothing selected FItems becomes empty, but FDatabase stays, so the grantee list remains
    // that of the last database.
    FItems = items;
    if (!database.isEmpty())
        FDatabase = database;
    return true;
}

// Refills the grantee list from FDatabase. Clearing it drops the selection, so no grantee is
// chosen afterwards. An exception is passed on once the list has been released.
void TfrmGrant::LoadGrantees()
{
    TfrmObject *owner = Connection();
    if (!owner)
        return;
    m_loading = true;
    lstUser->BeginUpdate();
    // Used on both ways out: a missed EndUpdate or a left-over m_loading would leave the list
    // frozen or deaf to selection changes.
    auto finish = [this] {
        lstUser->EndUpdate();
        m_loading = false;
    };
    try {
        lstUser->ClearItems();
        // FormActivate compares this with FDatabase to decide on a reload, and lstUserDblClick
        // opens the grantee in this database even if FDatabase has moved on.
        m_granteeDatabase = FDatabase;
        QStringList names;
        owner->GetUser(names, FDatabase, true);
        const QString sql =
            owner->Use(FDatabase) + QStringLiteral("select issqluser, islogin from sysusers where name = :NAME");
        for (const QString &name : std::as_const(names)) {
            TFDQuery *q = owner->OpenSQL(sql, {name});
            // A row with 1 in issqluser or islogin is a user. Values 0 and 1 thus give a user,
            // while 0 and 0 give a role, as does a name without a row in sysusers.
            const bool role = q->Eof() || (q->Fields(0)->AsInteger() != 1 && q->Fields(1)->AsInteger() != 1);
            q->Close();
            lstUser->AddItem(name, role ? kRoleImage : kUserImage, {role ? kRole : kUser});
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// Reads the granted permissions of the selected objects and the states of the chosen grantee, then
// rebuilds both lists. Exceptions go to the caller, since Compile has to word a failure after a
// run differently from an activation. FItems must be current before the call.
void TfrmGrant::ReloadGrants()
{
    TfrmObject *owner = Connection();
    if (!owner)
        return;
    TSQLWaitCursor wait;
    PrepareQueries();
    TFDConnection *connection = owner->dmSQLServer ? owner->dmSQLServer->Connection : nullptr;
    // The queries live as long as the window, while the owner's connection may be a different one
    // by now; it is assigned only when it has changed.
    for (TFDQuery *q : {qryGrant, qryGAll})
        if (q->Connection() != connection)
            q->SetConnection(connection);

    // Everything is read before anything shown changes: a read that fails
    // (a link lost after a run) leaves the list and the boxes as they were.
    struct TGranted
    {
        QString Grantee;
        QStringList Sub;
    };
    QList<TGranted> granted;
    try {
        for (const TGrantObject &item : std::as_const(FItems)) {
            // Read in the object's own database: the catalogue of another
            // one would show another object's permissions, or none.
            qryGAll->Close();
            qryGAll->SetSQL(owner->Use(item.DataBase) + m_allSQL);
            qryGAll->ParamByName(QStringLiteral("FULLNAME")).SetAsWideString(item.Entry);
            qryGAll->Open();
            for (; !qryGAll->Eof(); qryGAll->Next()) {
                TField *type = qryGAll->FieldByName(QStringLiteral("PRIVTYPE"));
                QStringList sub{qryGAll->FieldByName(QStringLiteral("PRIVILEGE"))->AsString()};
                const QString state = type->IsNull() ? QString() : GrantToolStateText(type->AsInteger());
                // The order is fixed: privilege, state, object. popRevokeClick builds its REVOKE
                // from sub-items 0 and 2 of this row.
                sub << state << item.Entry;
                granted.append({qryGAll->FieldByName(QStringLiteral("GRANTEE"))->AsString(), sub});
            }
            qryGAll->Close();
        }
    } catch (...) {
        qryGAll->Close();
        throw;
    }
    // Still part of the reading phase: ReadStates can fail as well and must do so before the grid
    // is touched.
    const QString grantee = SelectedGrantee();
    const QList<QHash<QString, TGrantChecks>> states = ReadStates(grantee);

    // The grid: the privileges of every selected kind.
    QList<int> kinds;
    for (const TGrantObject &item : std::as_const(FItems))
        kinds << item.Kind;
    m_privileges = GrantToolPrivilegeUnion(kinds, owner->DBVer);
    grdGrant->setEnabled(!NoGrantee());
    grdGrant->SetGridMode(geAccess);
    for (int c = gcGrant; c <= gcDeny; ++c)
        grdGrant->SetEditStyles(c, geCheckBox);
    grdGrant->SetEditorMode(false);
    grdGrant->SetOptions(grdGrant->Options() & ~TGridOptions(goEditing));
    const int n = int(m_privileges.size());
    // Leaves at least one row below the header: 9 privileges make 10 rows, none makes 2. In the
    // blank row, value() yields an empty name instead of reading past the end.
    grdGrant->SetRowCount(std::max(n, 1) + 1);
    for (int r = 1; r <= std::max(n, 1); ++r)
        grdGrant->SetRows(r, {m_privileges.value(r - 1), QString(), QString(), QString()});
    actExecUpdate();

    lstGrant->BeginUpdate();
    lstGrant->ClearItems();
    for (const TGranted &g : std::as_const(granted))
        lstGrant->AddItem(g.Grantee, -1, g.Sub);
    // The sorted rows no longer follow the order of FItems, so whatever a later action needs must
    // be in the row itself.
    lstGrant->AlphaSort();
    lstGrant->EndUpdate();
    // Comes after m_privileges and the row count are set, as it fills the boxes row by row from
    // them.
    ShowStates(grantee, states);
}

// Reads what one grantee holds: one hash per entry of FItems, in the same order, keyed by
// privilege. Privileges without a matching row are absent from the hash, which readers take as
// nothing held. Without a grantee the result is empty. Nothing on screen changes here, so a
// failure leaves the display to the caller.
QList<QHash<QString, TGrantChecks>> TfrmGrant::ReadStates(const QString &grantee)
{
    QList<QHash<QString, TGrantChecks>> read;
    TfrmObject *owner = Connection();
    if (grantee.isEmpty() || !owner)
        return read;
    PrepareQueries();
    try {
        for (const TGrantObject &item : std::as_const(FItems)) {
            const QStringList own = PrivilegesOf(item);
            QHash<QString, TGrantChecks> states;
            qryGrant->Close();
            qryGrant->SetSQL(owner->Use(item.DataBase) + m_userSQL);
            qryGrant->ParamByName(QStringLiteral("FULLNAME")).SetAsWideString(item.Entry);
            qryGrant->ParamByName(QStringLiteral("USER")).SetAsWideString(grantee);
            qryGrant->Open();
            for (; !qryGrant->Eof(); qryGrant->Next()) {
                const QString privilege = qryGrant->FieldByName(QStringLiteral("PRIVILEGE"))->AsString().trimmed();
                TField *type = qryGrant->FieldByName(QStringLiteral("PRIVTYPE"));
                const int col = type->IsNull() ? 0 : GrantToolStateColumn(type->AsInteger());
                // Skips rows with a NULL or unknown type and privileges that the object's kind
                // does not offer, among them unnamed ones. The rest are applied as clicks on top
                // of each other, since one privilege may come in several rows: 205 gives the
                // grant, and a following 204 adds the option.
                if (col == 0 || !own.contains(privilege))
                    continue;
                // Under the check rules: the option holds the grant.
                states[privilege] = ApplyGrantCheck(states.value(privilege), col, true);
            }
            qryGrant->Close();
            read << states;
        }
    } catch (...) {
        qryGrant->Close();
        throw;
    }
    return read;
}

// Puts the states into the grid and remembers them as the baseline that GrantSteps compares with.
// The boxes are cleared first, so a call without states leaves an empty grid. m_states, m_loaded
// and the cells are replaced together; updating only one of them would produce wrong statements.
void TfrmGrant::ShowStates(const QString &grantee, const QList<QHash<QString, TGrantChecks>> &states)
{
    grdGrant->setUpdatesEnabled(false);
    for (int r = 1; r < grdGrant->RowCount(); ++r)
        for (int c = gcGrant; c <= gcDeny; ++c)
            grdGrant->SetCells(c, r, QString());
    m_states.clear();
    // One entry per privilege even when no states follow, so that the index always matches
    // m_privileges.
    m_loaded = QList<TGrantBoxes>(m_privileges.size());
    grdGrant->setEnabled(!grantee.isEmpty());
    // The sizes differ when lstUserClick passes an empty list after a failed read; the boxes then
    // stay blank instead of being paired with the wrong objects.
    if (!grantee.isEmpty() && states.size() == FItems.size()) {
        m_states = states;
        // A box shows a state only where every object that has the
        // privilege holds it; where they differ it is mixed.
        for (int r = 0; r < m_privileges.size(); ++r) {
            // Only objects whose kind has the privilege take part. With a kind 45 and a kind 51
            // object selected, EXECUTE is judged by the second alone; otherwise the first would
            // turn a granted box into a mixed one.
            QList<TGrantChecks> held;
            for (int i = 0; i < FItems.size(); ++i)
                if (PrivilegesOf(FItems.at(i)).contains(m_privileges.at(r)))
                    held << m_states.at(i).value(m_privileges.at(r));
            const TGrantBoxes boxes = GrantBoxesOf(held);
            m_loaded[r] = boxes;
            // The grid row is one higher than the index because row 0 is the header.
            grdGrant->SetCells(gcGrant, r + 1, GrantBoxText(boxes.Grant));
            grdGrant->SetCells(gcWithGrant, r + 1, GrantBoxText(boxes.WithGrant));
            grdGrant->SetCells(gcDeny, r + 1, GrantBoxText(boxes.Deny));
        }
    }
    grdGrant->SetEditorMode(false);
    grdGrant->setUpdatesEnabled(true);
    grdGrant->viewport()->update();
    // Boxes just read from the server are not a change by the user.
    SetModified(false);
    actExecUpdate();
}

// Reads the states of the newly chosen grantee only; the list of granted permissions covers all
// grantees and needs no reload.
void TfrmGrant::lstUserClick()
{
    TSQLWaitCursor wait;
    const QString grantee = SelectedGrantee();
    QList<QHash<QString, TGrantChecks>> states;
    try {
        states = ReadStates(grantee);
    } catch (...) {
        // Another grantee's boxes never stay beside this one.
        ShowStates(grantee, {});
        throw;
    }
    ShowStates(grantee, states);
}

// Applies the box rules to the row in which a box was clicked. With "1", "2" and empty cells,
// checking Deny leaves empty, empty and "1". The guard on the row also rejects the blank row shown
// when there are no privileges.
void TfrmGrant::grdGrantSetEditText(int ACol, int ARow, const QString &Value)
{
    if (ACol < gcGrant || ACol > gcDeny || ARow < 1 || ARow > int(m_privileges.size()))
        return;
    // The rule acts on the row as shown: what is sent is what the user
    // sees, never a box an earlier click took away and brought back.
    TGrantBoxes shown;
    shown.Grant = GrantBoxOf(grdGrant->Cells(gcGrant, ARow));
    shown.WithGrant = GrantBoxOf(grdGrant->Cells(gcWithGrant, ARow));
    shown.Deny = GrantBoxOf(grdGrant->Cells(gcDeny, ARow));
    // Any value but "1" counts as unchecking, so the clicked box itself ends as On or Off, not
    // Mixed.
    const TGrantBoxes row = ApplyGrantBoxCheck(shown, ACol, Value == QLatin1String("1"));
    // Written directly: the rule is applied once, not again for its own
    // writes; a mixed box the rule leaves alone stays mixed.
    grdGrant->SetCells(gcGrant, ARow, GrantBoxText(row.Grant));
    grdGrant->SetCells(gcWithGrant, ARow, GrantBoxText(row.WithGrant));
    grdGrant->SetCells(gcDeny, ARow, GrantBoxText(row.Deny));
}

// Paints only while no grantee is selected; otherwise, and for the header, it returns without
// drawing.
void TfrmGrant::grdGrantDrawCell(TzkStringGrid *Sender, int ACol, int ARow, const QRect &Rect)
{
    if (ARow < 1 || !NoGrantee())
        return;
    // No grantee: no boxes, the grid on the button face.
    TzkGridCanvas *canvas = Sender->Canvas();
    canvas->BrushColor = clBtnFace;
    canvas->FontColor = clWindowText;
    canvas->Apply();
    canvas->FillRect(Rect);
    // The box columns get just the background, so that no box seems to invite a click.
    if (ACol == gcName)
        canvas->TextOut(Rect.left() + 2, Rect.top() + 2, Sender->Cells(ACol, ARow));
}

// Entry 0 is grid row 1, so the result has the indexes of m_privileges and m_loaded. The blank row
// of an empty grid is not included.
QList<TGrantBoxes> TfrmGrant::GridBoxes() const
{
    QList<TGrantBoxes> rows;
    for (int r = 1; r <= int(m_privileges.size()); ++r)
        rows << TGrantBoxes{GrantBoxOf(grdGrant->Cells(gcGrant, r)), GrantBoxOf(grdGrant->Cells(gcWithGrant, r)),
                            GrantBoxOf(grdGrant->Cells(gcDeny, r))};
    return rows;
}

// Runs the whole change: take a snapshot, derive the statements, ask, send, read again and report.
// A failure while sending ends with a message and no reload; a failure of the reload is told apart
// from one of the run itself.
void TfrmGrant::Compile()
{
    ExitActiveControl();
    const QString selected = SelectedGrantee();
    if (selected.isEmpty()) {
        ShowAppMessage(QStringLiteral("ユーザーを選択して下さい。"), MB_OK | MB_ICONWARNING);
        Abort();
    }
    // The boxes and objects as the user left them, before the question: a
    // window activated again reads the server's state into the grid.
    const TGrantRun run{m_privileges, GridBoxes(), m_loaded, FItems, m_states};
    // Derived before the question, so that a run without any change is reported instead of asking
    // the user to confirm nothing.
    const QList<TGrantStep> steps = GrantSteps(selected, run);
    if (steps.isEmpty()) {
        ShowAppMessage(QStringLiteral("変更箇所が見つかりませんでした。"), MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (ShowAppMessage(QStringLiteral("権限を付与しますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // Passed by reference and declared outside the try, because the handlers need to know how far
    // SendGrants got when it threw.
    TGrantProgress progress;
    bool finished = false;
    try {
        finished = SendGrants(steps, run, progress);
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &e) {
        // What was sent before stays: the user hears how far it got. The
        // boxes stay as the user set them, to be sent again once mended.
        ShowAppMessage(QStringLiteral("権限の付与に失敗しました。\n") + ErrorText(e) + QStringLiteral("\n\n")
                           + ProgressText(progress, int(run.Items.size())) + MayHaveRunText(e, progress),
                       MB_OK | MB_ICONERROR);
        return;
    }
    // The run is told also when the list cannot be read after it (a link
    // that went with the last answer): the list and the boxes stay as shown.
    try {
        ReloadGrants();
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &e) {
        // A link lost after the last statement leaves its outcome, and so
        // the run's end, not known: one headline says so.
        const QString mayHaveRun = MayHaveRunText(e, progress);
        const bool endKnown = mayHaveRun.isEmpty();
        QString head;
        if (!endKnown)
            head = (finished
                        ? QStringLiteral("権限の付与が最後まで実行されたかどうかを確認できません。")
                        : QStringLiteral("権限の付与を中断しましたが、最後の文が実行されたかどうかを確認できません。"))
                   + QStringLiteral("最後の文を送信した後で、サーバーとの接続が切断されました。\n");
        else
            head = finished ? QStringLiteral("権限の付与を実行しましたが、付与後の権限を読み込めませんでした。\n")
                            : QStringLiteral("権限の付与を中断しました。付与後の権限は読み込めませんでした。\n");
        // The bare loss says no more than the headline.
        const QString said = ErrorText(e);
        // The error is left out only when the headline already reports the lost link and the
        // message would be the same bare text. Other errors, and link losses with more detail, are
        // still shown.
        const QString error = !endKnown && said == LinkLostText() ? QString() : said + QLatin1Char('\n');
        ShowAppMessage(head + error + QLatin1Char('\n') + ProgressText(progress, int(run.Items.size()), endKnown)
                           + mayHaveRun + QStringLiteral("\n\n一覧とチェックは、実行前の表示のままです。"),
                       MB_OK | MB_ICONWARNING);
        return;
    }
    // With a connection window present, false means that ESC stopped the run between objects or
    // inside a statement; the progress then says which objects were done.
    if (finished)
        ShowAppMessage(QStringLiteral("権限を付与しました。"), MB_OK | MB_ICONINFORMATION);
    else
        ShowAppMessage(QStringLiteral("権限の付与を中断しました。\n\n") + ProgressText(progress, int(run.Items.size())),
                       MB_OK | MB_ICONWARNING);
}

// Gives a text only for a lost link with a statement on record, and an empty one for other errors.
// Compile also uses it after a failed reload, where LastSent still holds the last statement of the
// run, and tests for the empty text to learn whether the end is known.
QString TfrmGrant::MayHaveRunText(const Exception &e, const TGrantProgress &progress)
{
    // Each statement runs outside a transaction: the one whose answer went
    // with the link may have been carried out all the same.
    const auto *db = dynamic_cast<const EDBError *>(&e);
    if (!db || db->Kind() != TDBErrorKind::LinkLost || progress.LastSent.isEmpty())
        return QString();
    return QStringLiteral("\n\n最後に送信した次の文は、トランザクションの外で実行するため、"
                          "サーバーで実行された可能性も、実行されていない可能性もあります。\n  ")
           + progress.LastSent;
}

// Turns the snapshot into statements, object by object. The steps come out in ascending order of
// the object index, which SendGrants relies on. Only the snapshot counts here, not the grid, which
// may have been reloaded while the question was open.
QList<TfrmGrant::TGrantStep> TfrmGrant::GrantSteps(const QString &grantee, const TGrantRun &run) const
{
    QList<TGrantStep> steps;
    const QString user = BracketCatalogName(grantee);
    for (int i = 0; i < run.Items.size(); ++i) {
        const TGrantObject &item = run.Items.at(i);
        // Only the privileges of the object's own kind: another kind's
        // would be refused and end the run.
        const QStringList own = PrivilegesOf(item);
        for (int r = 0; r < run.Shown.size() && r < run.Privileges.size(); ++r) {
            const QString &privilege = run.Privileges.at(r);
            const TGrantBoxes loaded = run.Loaded.value(r);
            const TGrantBoxes &shown = run.Shown.at(r);
            // A row the user left alone sends nothing, even if its boxes are mixed, so differing
            // objects keep their differences.
            if (!own.contains(privilege) || loaded == shown)
                continue;
            // A missing privilege gives the default state, so it counts as nothing held. Objects
            // with different states can get different statements from the same row, or none: if
            // Grant is checked, an object that already has it is skipped.
            const TGrantChecks held = run.States.value(i).value(privilege);
            for (const QString &sql :
                 GrantToolStatements(held, GrantTarget(held, loaded, shown), privilege, item.Entry, user))
                steps.append({i, sql});
        }
    }
    return steps;
}

// Sends the steps and keeps progress up to date as it goes. It returns true when all objects were
// passed, and false after ESC or without a connection window; other errors are thrown with
// progress filled in. Statements already sent are not taken back.
bool TfrmGrant::SendGrants(const QList<TGrantStep> &steps, const TGrantRun &run, TGrantProgress &progress)
{
    TfrmObject *owner = Connection();
    if (!owner)
        return false;
    TFDConnection *connection = owner->dmSQLServer ? owner->dmSQLServer->Connection : nullptr;
    // Resets the status text in its destructor, so it also happens when ESC returns early or a
    // statement throws.
    struct TStatusRestore
    {
        ~TStatusRestore()
        {
            if (zkMainForm)
                zkMainForm->SetDefMessage();
        }
    } status;
    ResetEscapeLatch();
    const int objects = int(run.Items.size());
    // One index runs through the steps alongside the object loop. For steps of the objects 0, 0
    // and 2, the first pass sends two, the second none and the third one. If the steps were not in
    // order, the loop would stop at the wrong one and leave the rest unsent.
    qsizetype next = 0;
    for (int i = 0; i < objects; ++i) {
        if (IsEscapePressed())
            return false;
        if (zkMainForm)
            zkMainForm->SetLoopMessage(i + 1, objects);
        bool sent = false;
        // Object permissions are granted in the object's own database.
        const QString use = owner->Use(run.Items.at(i).DataBase);
        for (; next < steps.size() && steps.at(next).Item == i; ++next) {
            // Permissions are meant to stick: an open transaction is
            // committed before each, which then runs outside one.
            // A commit that fails sent nothing of this step.
            progress.LastSent.clear();
            const TCommitFirst first(connection);
            // Kept without the database switch, as the user reads this text in the message.
            progress.LastSent = steps.at(next).SQL;
            try {
                owner->ExecuteSQL(use + steps.at(next).SQL);
            } catch (const EDBError &e) {
                // The flag means that an earlier statement for this object went through, so the
                // object is changed in part. If its first statement fails, it is not listed.
                if (sent)
                    progress.Partly = run.Items.at(i).Entry;
                // Only a cancelled statement counts as a stop by the user; a lost link or a
                // refusal goes on to Compile.
                if (e.Kind() != TDBErrorKind::Cancelled)
                    throw;
                // ESC cancelled the statement: a stop as between objects.
                return false;
            } catch (const Exception &) {
                if (sent)
                    progress.Partly = run.Items.at(i).Entry;
                throw;
            }
            sent = true;
        }
        // Done also counts objects that had nothing to send, so it reaches the total in a complete
        // run, while Changed names only those that received a statement.
        ++progress.Done;
        if (sent)
            progress.Changed << run.Items.at(i).Entry;
    }
    return true;
}

// A lost link gets its own wording from LinkLossText; other errors keep their message.
QString TfrmGrant::ErrorText(const Exception &e)
{
    const auto *db = dynamic_cast<const EDBError *>(&e);
    return db && db->Kind() == TDBErrorKind::LinkLost ? LinkLossText(*db) : e.message();
}

// Without a known end, the label speaks of objects whose statements were sent instead of objects
// finished, because the last one may not have been carried out.
QString TfrmGrant::ProgressText(const TGrantProgress &progress, int objects, bool endKnown)
{
    QString text = (endKnown ? QStringLiteral("処理を終えたオブジェクト: %1 / %2")
                             : QStringLiteral("文を送信したオブジェクト: %1 / %2"))
                       .arg(progress.Done)
                       .arg(objects);
    // A long selection is told in part: the count says the rest.
    constexpr int kShown = 20;
    // With 25 changed objects, 20 are named and the line below gives the other 5 as a number,
    // which keeps the message box to a readable height.
    for (int i = 0; i < progress.Changed.size() && i < kShown; ++i)
        text += QStringLiteral("\n  ") + progress.Changed.at(i);
    if (progress.Changed.size() > kShown)
        text += QStringLiteral("\n  … 他 %1 件").arg(progress.Changed.size() - kShown);
    if (!progress.Partly.isEmpty())
        text += QStringLiteral("\n一部の権限だけを変更したオブジェクト:\n  ") + progress.Partly;
    return text;
}

// Revokes the selected rows one by one and stops at the first error, then shows a summary and
// reads the list again. Every row ends up in one of the lists of the report: done, failed,
// cancelled, not known, rolled back or not tried.
void TfrmGrant::popRevokeClick()
{
    if (lstGrant->SelCount() == 0)
        return;
    if (ShowCheckMessage(QStringLiteral("オブジェクト権限を取り消しますか？"), MB_YESNO | MB_ICONQUESTION, {}) != IDYES)
        return;
    TfrmObject *owner = Connection();
    if (!owner)
        return;
    // One database serves all rows, since CollectSelectedObjects accepts only objects that share
    // it.
    const QString use = owner->Use(FDatabase);
    QList<int> selected = lstGrant->SelectedItems();
    // Ascending order is needed for the offset below, which assumes that the rows already deleted
    // all lay above the current one.
    std::sort(selected.begin(), selected.end());
    const auto rowName = [](const TzkListItem &item) {
        const QString privilege = item.SubItem(0).trimmed();
        return item.Caption + QStringLiteral(" の ")
               + (privilege.isEmpty() ? QStringLiteral("（名前のない権限）") : privilege) + QStringLiteral("（")
               + item.SubItem(2).trimmed() + QStringLiteral("）");
    };
    TRowRunReport report;
    report.Total = int(selected.size());
    {
        // The REVOKEs stay in the session's transaction, with its
        // XACT_ABORT off: a refusal undoes only its own.
        TRowRunTransaction transaction(owner->dmSQLServer ? owner->dmSQLServer->Connection : nullptr);
        int removed = 0;
        for (qsizetype n = 0; n < selected.size(); ++n) {
            // Revoked rows are deleted on the way, so later ones move up. For the selection 2, 5,
            // 7, the second is found at 4 and the third at 5 when the earlier ones went through. A
            // row that stays does not raise the count.
            const int i = selected.at(n) - removed;
            const TzkListItem item = lstGrant->Item(i);
            const QString privilege = item.SubItem(0).trimmed();
            // A privilege the catalogue text does not name cannot be revoked
            // by name: the item stays.
            if (privilege.isEmpty()) {
                // Failed and Errors are filled in pairs, so that each name keeps its own reason.
                report.Failed << rowName(item);
                report.Errors << QStringLiteral("権限の名前が読めないため、取り消せません。");
                continue;
            }
            transaction.RowStarts();
            try {
                owner->ExecuteSQL(use + GrantToolRevokeSQL(privilege, item.SubItem(2).trimmed(), item.Caption));
            } catch (const EAbort &) {
                throw;
            } catch (const Exception &e) {
                // The first refusal ends the run; what went before it stays,
                // unless the server ended the transaction with it. A REVOKE
                // that ESC cancelled may have gone through: it is named apart,
                // and the list read below shows whether it stands.
                QList<int> undone;
                QList<int> waiting;
                // Asked before anything else, as an unknown outcome takes precedence over a
                // cancellation or a plain refusal. The positions in waiting refer to report.Done,
                // as passed to RowDone.
                const bool notKnown = transaction.NotKnown(e, &waiting);
                if (notKnown) {
                    // It may stand, with the REVOKEs its lost commit was for.
                    for (qsizetype k = waiting.size() - 1; k >= 0; --k) {
                        // Runs from the back so that taking an entry does not shift the ones still
                        // to come, and prepends to keep their order. With A, B, C done and the
                        // positions 1 and 2, C is moved first, then B, which leaves A done and B,
                        // C not known.
                        report.NotKnown.prepend(report.Done.takeAt(waiting.at(k)));
                        // An empty text keeps this list in step with the names in NotKnown.
                        report.NotKnownTexts.prepend(QString());
                    }
                } else if (transaction.Ended(e, &undone)) {
                    // The server undid these rows with the transaction, so they move from done to
                    // rolled back, again from the last to the first.
                    for (qsizetype k = undone.size() - 1; k >= 0; --k)
                        report.RolledBack.prepend(report.Done.takeAt(undone.at(k)));
                }
                const auto *db = dynamic_cast<const EDBError *>(&e);
                if (notKnown) {
                    report.NotKnown << rowName(item);
                    report.NotKnownTexts << e.message();
                    report.Stopped = true;
                } else if (db && db->Kind() == TDBErrorKind::Cancelled) {
                    report.Escaped = true;
                    report.Cancelled << rowName(item);
                } else {
                    report.Failed << rowName(item);
                    report.Errors << e.message();
                }
                // The current row was not deleted, so the same offset still finds the rows behind
                // it.
                for (qsizetype rest = n + 1; rest < selected.size(); ++rest)
                    report.NotTried << rowName(lstGrant->Item(selected.at(rest) - removed));
                break;
            }
            // Passes the position that the row is about to take in report.Done, 0 for the first
            // one. It must be called before the name is appended, or the positions reported later
            // would be one too high.
            transaction.RowDone(int(report.Done.size()));
            report.Done << rowName(item);
            // Deleting the row and raising the count belong together. If the transaction is later
            // rolled back, the row returns with the ReloadGrants at the end.
            lstGrant->DeleteItem(i);
            ++removed;
        }
    }
    // By now the block above has ended and the transaction object is gone, so the summary and the
    // reload do not run inside it.
    TRowRunTexts texts =
        RowRunTexts(QStringLiteral("権限"), {QStringLiteral("取り消した"), QStringLiteral("取り消されませんでした"),
                                             QStringLiteral("取り消せなかった"), QStringLiteral("取り消された")});
    texts.Done = QStringLiteral("権限を取り消しました。");
    texts.Escaped = QStringLiteral("ESC キーにより権限の取り消しを中止しました。\r\n\r\n%1 件中 %2 件を取り消しました。"
                                   "残りの %3 件は取り消していません。");
    ShowRowRunSummary(report, texts);
    // The list shows what the server holds now, also after a refusal.
    ReloadGrants();
}

// Opens the selected user or role in the owner window; the image tells which of the two it is.
void TfrmGrant::lstUserDblClick()
{
    TfrmObject *owner = Connection();
    const QList<int> selected = lstUser->SelectedItems();
    if (!owner || selected.isEmpty())
        return;
    const TzkListItem &item = lstUser->Item(selected.first());
    const QString logonDatabase = owner->dmSQLServer ? owner->dmSQLServer->DataBase() : owner->g_DataBase;
    // The grantee is a principal of the database the list was read for.
    const QString database = m_granteeDatabase.isEmpty() ? logonDatabase : m_granteeDatabase;
    if (item.ImageIndex == kUserImage) {
        // On Azure, a user is opened only when the connection is to master; elsewhere the double
        // click does nothing.
        if (owner->IsAzure && logonDatabase.toLower() != QLatin1String("master"))
            return;
        owner->OpenObject(2, database, QString(), item.Caption, zkOption.OpenMode, false, 0, QString());
    } else if (item.ImageIndex == kRoleImage) {
        // Looks up the owner of the role, which OpenObject takes along with the name. From version
        // 9 and on Azure it comes from sys.database_principals, before that from sysusers.
        const QString sql =
            owner->IsAzure || owner->DBVer >= 9
                ? QStringLiteral("select b.name from sys.database_principals a inner join sys.database_principals b "
                                 "on a.OWning_Principal_id = b.Principal_id where a.type = N'R' and a.name = :ROLE")
                : QStringLiteral("select b.name from sysusers a inner join sysusers b on a.altuid = b.uid where "
                                 "a.issqlrole = 1 and a.name = :ROLE");
        // Azure has no "use": its session stays in its one database.
        TFDQuery *q = owner->OpenSQL(owner->IsAzure ? sql : owner->Use(database) + sql, {item.Caption});
        // Without a row the owner stays empty, and the role is opened all the same.
        const QString roleOwner = q->Eof() ? QString() : q->Fields(0)->AsString();
        q->Close();
        owner->OpenObject(68, database, roleOwner, item.Caption, zkOption.OpenMode, false, 0, QString());
    }
}

// Makes the window available under its class name. The open arguments are ignored, as the objects
// come from the owner's selection, and ShowWindow may leave through an exception.
void RegisterGrantWindow()
{
    RegisterWindow(QStringLiteral("TfrmGrant"),
                   [](TfrmObject *owner, const TOpenArgs &) -> QWidget * { return TfrmGrant::ShowWindow(owner); });
}
