/*
 * Reads the permissions that users and roles hold on a database or on one object, lets the user
 * change them, and turns the differences into GRANT, DENY and REVOKE statements. The free
 * functions choose the privileges and queries for a server version and write the SQL; the frame
 * keeps the grantees and draws them. ShowData fills the grantees, the check box grid edits their
 * current states, and GetSource compares those with the loaded states to produce a script. After
 * that script has run, TakeRunOutcome must come before the next ShowData, because it works on the
 * edited states and leaves the unapplied changes for ShowData to lay over the fresh ones.
 */
#include "editors/rgrant.h"

#include "connection/fobject.h"
#include "connection/fobject_script.h"
#include "connection/fobject_sql.h"
#include "controls/zkcomctrls.h"
#include "controls/zkdbgrid.h"
#include "controls/zkgrid.h"
#include "core/dsqlserver.h"
#include "core/zkforms.h"
#include "core/zksub_text.h"
#include "core/zkwindows.h"
#include "platform/db/dbquery.h"

#include <QFontMetrics>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kCRLF = QStringLiteral("\r\n");

// Grid columns.
constexpr int gcName = 0;
// The three state columns must stay next to each other in this order: ApplyGrantCellRules finds
// the other two as grant column + 1 and + 2, and the loops over them run from gcGrant to gcDeny.
constexpr int gcGrant = 1;
constexpr int gcWithGrant = 2;
constexpr int gcDeny = 3;

// Indexes into the main form's image list. ShowData picks between them by the issqluser value of
// sysusers, so whatever is not an SQL user gets the role image.
constexpr int kUserImage = 2;
constexpr int kRoleImage = 68;

struct TCode
{
    const char *code;
    const char *name;
};

// The names must match those in GrantPrivilegeSet letter for letter, since ShowData finds the
// column of a permission by this text. The server's type column is padded to four characters, but
// SQL comparison ignores trailing blanks, so 'AL' still matches.
const TCode kObjectCodes[] = {
    {"AL", "ALTER"},    {"CL", "CONTROL"},    {"DL", "DELETE"},          {"EX", "EXECUTE"},
    {"IN", "INSERT"},   {"RF", "REFERENCES"}, {"SL", "SELECT"},          {"TO", "TAKE OWNERSHIP"},
    {"UMSK", "UNMASK"}, {"UP", "UPDATE"},     {"VW", "VIEW DEFINITION"},
};

// The action numbers of sysprotects before version 9.
const QString kActionCase =
    QStringLiteral("case b.action when 26 then 'REFERENCES' when 178 then 'CREATE FUNCTION' when 193 then 'SELECT' "
                   "when 195 then 'INSERT' when 196 then 'DELETE' when 197 then 'UPDATE' when 198 then 'CREATE TABLE' "
                   "when 203 then 'CREATE DATABASE' when 207 then 'CREATE VIEW' when 222 then 'CREATE PROCEDURE' "
                   "when 224 then 'EXECUTE' when 228 then 'BACKUP DATABASE' when 233 then 'CREATE DEFAULT' "
                   "when 235 then 'BACKUP LOG' when 236 then 'CREATE RULE' else NULL end PRIVILEGE");

// Maps the state text of the newer catalog to the numbers that protecttype holds in the older one,
// so that GrantStateOf serves both. A REVOKE row becomes NULL, which the readers turn into 0 and
// then into an empty state.
const QString kStateCase = QStringLiteral(
    "case b.state_desc when 'GRANT_WITH_GRANT_OPTION' then 204 when 'GRANT' then 205 when 'DENY' then 206 "
    "when 'REVOKE' then NULL end PRIVTYPE");

// The object of the frame's query, from quoted parts: a name holding "."
// or "]" still names one object.
const QString kObjectId =
    QStringLiteral("object_id(quotename(:DB) + '.' + quotename(:OWNER) + '.' + quotename(:NAME))");

// Builds the SQL case expression that turns a permission code into its name: the pair SL, SELECT
// gives the line when 'SL' then 'SELECT'. Codes and names go in unescaped, so they must not hold
// an apostrophe. A code outside the list yields NULL.
QString TypeCase(const QList<QPair<QString, QString>> &codes)
{
    QStringList lines{QStringLiteral("case b.type")};
    for (const auto &[code, name] : codes)
        lines << QStringLiteral("  when '%1' then '%2'").arg(code, name);
    lines << QStringLiteral("  else NULL end PRIVILEGE");
    return lines.join(kCRLF);
}

QList<QPair<QString, QString>> ObjectCodes()
{
    QList<QPair<QString, QString>> codes;
    for (const TCode &c : kObjectCodes)
        codes << qMakePair(QString::fromLatin1(c.code), QString::fromLatin1(c.name));
    return codes;
}

// Every database permission code: a code missing here hides the permission.
QList<QPair<QString, QString>> DatabaseCodes()
{
    QList<QPair<QString, QString>> codes = DatabasePermissionCodes();
    codes << qMakePair(QStringLiteral("UMSK"), QStringLiteral("UNMASK"));
    std::sort(codes.begin(), codes.end());
    return codes;
}

QStringList Words(std::initializer_list<const char *> words)
{
    QStringList list;
    for (const char *w : words)
        list << QString::fromLatin1(w);
    return list;
}

} // namespace

// Gives the privileges that can be granted for an object type on a server version. Names goes into
// the SQL and Captions into the grid; they run in parallel, so index k means the same privilege in
// both and also in the Current and Loaded states of a grantee. A type or version without
// privileges gives two empty lists, which the frame can show.
TGrantPrivilegeSet GrantPrivilegeSet(int objType, int dbVer, bool azure)
{
    TGrantPrivilegeSet set;
    switch (objType) {
    case 1:
        if (dbVer >= 9) {
            set.Names = Words({"ALTER ANY APPLICATION ROLE",
                               "ALTER ANY ASSEMBLY",
                               "ALTER ANY ASYMMETRIC KEY",
                               "ALTER ANY CERTIFICATE",
                               "ALTER ANY CONTRACT",
                               "ALTER ANY DATABASE DDL TRIGGER",
                               "ALTER ANY DATABASE EVENT NOTIFICATION",
                               "ALTER ANY DATASPACE",
                               "ALTER ANY FULLTEXT CATALOG",
                               "ALTER ANY MESSAGE TYPE",
                               "ALTER ANY REMOTE SERVICE BINDING",
                               "ALTER ANY ROLE",
                               "ALTER ANY ROUTE",
                               "ALTER ANY SCHEMA",
                               "ALTER ANY SERVICE",
                               "ALTER ANY SYMMETRIC KEY",
                               "ALTER ANY USER",
                               "ALTER",
                               "AUTHENTICATE",
                               "BACKUP DATABASE",
                               "BACKUP LOG",
                               "CHECKPOINT",
                               "CONNECT REPLICATION",
                               "CONNECT",
                               "CONTROL",
                               "CREATE AGGREGATE",
                               "CREATE ASSEMBLY",
                               "CREATE ASYMMETRIC KEY",
                               "CREATE CERTIFICATE",
                               "CREATE CONTRACT",
                               "CREATE DATABASE DDL EVENT NOTIFICATION",
                               "CREATE DEFAULT",
                               "CREATE FULLTEXT CATALOG",
                               "CREATE FUNCTION",
                               "CREATE MESSAGE TYPE",
                               "CREATE PROCEDURE",
                               "CREATE QUEUE",
                               "CREATE REMOTE SERVICE BINDING",
                               "CREATE ROLE",
                               "CREATE ROUTE",
                               "CREATE RULE",
                               "CREATE SCHEMA",
                               "CREATE SERVICE",
                               "CREATE SYMMETRIC KEY",
                               "CREATE SYNONYM",
                               "CREATE TABLE",
                               "CREATE TYPE",
                               "CREATE VIEW",
                               "CREATE XML SCHEMA COLLECTION",
                               "DELETE",
                               "EXECUTE",
                               "INSERT",
                               "REFERENCES",
                               "SELECT",
                               "SHOWPLAN",
                               "SUBSCRIBE QUERY NOTIFICATIONS",
                               "TAKE OWNERSHIP",
                               "UPDATE",
                               "VIEW DATABASE STATE",
                               "VIEW DEFINITION"});
            // UNMASK goes in front of UPDATE, which keeps the list in order. The lookup relies on
            // UPDATE being in the list above; the position would otherwise be -1.
            if (dbVer >= 13 && !azure)
                set.Names.insert(set.Names.indexOf(QStringLiteral("UPDATE")), QStringLiteral("UNMASK"));
        } else {
            set.Names = Words({"BACKUP DATABASE", "BACKUP LOG", "CREATE DEFAULT", "CREATE FUNCTION", "CREATE PROCEDURE",
                               "CREATE RULE", "CREATE TABLE", "CREATE VIEW"});
        }
        break;
    case 45:
    case 47:
        if (dbVer >= 9) {
            set.Names = Words({"ALTER", "CONTROL", "DELETE", "INSERT", "REFERENCES", "SELECT", "TAKE OWNERSHIP",
                               "UPDATE", "VIEW DEFINITION"});
        } else {
            set.Names = Words({"DELETE", "INSERT", "REFERENCES", "SELECT", "UPDATE"});
            // Here the captions carry an explanation and so differ from the names. They must
            // follow the order of Names exactly, as only the index ties them together.
            set.Captions =
                QStringList{QStringLiteral("DELETE(データ削除権)"), QStringLiteral("INSERT(データ追加権)"),
                            QStringLiteral("REFERENCES(制約作成権)"), QStringLiteral("SELECT(データ問合せ権)"),
                            QStringLiteral("UPDATE(データ更新権)")};
        }
        break;
    case 51:
        set.Names = dbVer >= 9 ? Words({"ALTER", "CONTROL", "EXECUTE", "TAKE OWNERSHIP", "VIEW DEFINITION"})
                               : Words({"EXECUTE"});
        break;
    case 52:
        set.Names = dbVer >= 9
                        ? Words({"ALTER", "CONTROL", "EXECUTE", "REFERENCES", "TAKE OWNERSHIP", "VIEW DEFINITION"})
                        : Words({"EXECUTE", "REFERENCES"});
        break;
    case 58:
        // Below this version the lists stay empty, and the grid is then left with a single blank
        // row.
        if (dbVer >= 11)
            set.Names = Words({"ALTER", "CONTROL", "TAKE OWNERSHIP", "VIEW DEFINITION"});
        break;
    case 60:
        if (dbVer >= 9)
            set.Names = Words(
                {"CONTROL", "DELETE", "EXECUTE", "INSERT", "SELECT", "TAKE OWNERSHIP", "UPDATE", "VIEW DEFINITION"});
        break;
    default: break;
    }
    // Where no captions of their own were given, the names serve, so Captions has as many entries
    // as Names and BuildPrivileges can index both with one counter.
    if (set.Captions.isEmpty())
        set.Captions = set.Names;
    return set;
}

// Each query returns the columns GRANTEE, PRIVILEGE and PRIVTYPE whatever the version, so the
// readers need no version check. The object queries take the parameters DB, OWNER and NAME, the
// database queries none. The catalog views and user_name work in the current database, hence
// callers put a switch to the right one in front.
TGrantQueries GrantQueries(int dbVer)
{
    TGrantQueries q;
    if (dbVer >= 9) {
        // minor_id = 0 leaves out permissions on single columns, and class 1 limits the rows to
        // objects. If the object does not exist, object_id gives NULL, the comparison matches
        // nothing and the result is empty.
        q.Object = QStringList{QStringLiteral("select d.name GRANTEE,"),
                               TypeCase(ObjectCodes()) + QStringLiteral(","),
                               kStateCase,
                               QStringLiteral("from sys.objects as a"),
                               QStringLiteral("inner join sys.database_permissions as b"),
                               QStringLiteral("on b.major_id=a.object_id and b.minor_id = 0 and b.class = 1"),
                               QStringLiteral("inner join sys.database_principals as c"),
                               QStringLiteral("on c.principal_id = b.grantor_principal_id"),
                               QStringLiteral("inner join sys.database_principals as d"),
                               QStringLiteral("on d.principal_id = b.grantee_principal_id"),
                               QStringLiteral("where b.minor_id = 0"),
                               QStringLiteral("and a.object_id = ") + kObjectId}
                       .join(kCRLF);
        q.Database = QStringList{QStringLiteral("select user_name(b.grantee_principal_id) GRANTEE,"),
                                 TypeCase(DatabaseCodes()) + QStringLiteral(","), kStateCase,
                                 QStringLiteral("from sys.database_permissions b"),
                                 QStringLiteral("where class_desc = N'DATABASE'")}
                         .join(kCRLF);
    } else {
        // protecttype already holds the numbers 204 to 206, so no state expression is needed here.
        q.Object = QStringList{QStringLiteral("select user_name(a.grantee) GRANTEE,"),
                               kActionCase + QStringLiteral(","),
                               QStringLiteral("b.protecttype PRIVTYPE"),
                               QStringLiteral("from syspermissions a"),
                               QStringLiteral("inner join sysprotects b on a.id = b.id and a.grantee = b.uid"),
                               QStringLiteral("where a.id = ") + kObjectId}
                       .join(kCRLF);
        // In these tables the permissions on the database itself are stored under object id 0.
        q.Database = QStringList{QStringLiteral("select user_name(b.uid) GRANTEE,"),
                                 kActionCase + QStringLiteral(","),
                                 QStringLiteral("b.protecttype PRIVTYPE"),
                                 QStringLiteral("from sysprotects b"),
                                 QStringLiteral("inner join syspermissions a on a.id = b.id"),
                                 QStringLiteral("where a.id = 0")}
                         .join(kCRLF);
    }
    return q;
}

// The one-letter state used throughout: G is granted with the right to pass it on, * is granted, D
// is denied, and an empty string means nothing is set. Any other number, including the 0 that
// stands in for NULL, gives the empty state.
QString GrantStateOf(int privType)
{
    switch (privType) {
    case 204: return QStringLiteral("G");
    case 205: return QStringLiteral("*");
    case 206: return QStringLiteral("D");
    default: return QString();
    }
}

// Compares the wanted state with the loaded one for each grantee and privilege and returns one
// entry per difference, with its statements in the order they have to run. The object clause is
// empty for the database or starts with a blank, as it is put straight after the privilege name.
// The result depends only on the arguments, so a second call on the same states gives the same
// texts, which TakeRunOutcome relies on.
QList<TGrantChange> GrantChanges(const QList<TGrantee> &grantees, const QStringList &privileges,
                                 const QString &objectClause)
{
    QList<TGrantChange> changes;
    for (const TGrantee &g : grantees) {
        const QString U = BracketCatalogName(g.Name);
        for (int j = 0; j < privileges.size(); ++j) {
            // value() gives an empty string past the end, so a state list shorter than the
            // privileges reads as nothing set.
            const QString current = g.Current.value(j);
            const QString loaded = g.Loaded.value(j);
            if (current == loaded)
                continue;
            const QString P = privileges.at(j).trimmed();
            TGrantChange c{g.Name, j, current, {}};
            // A plain GRANT does not take the grant option away, and the server refuses DENY or
            // REVOKE without CASCADE while the grantee holds it. So it is removed first: going
            // from G to * for SELECT gives REVOKE GRANT OPTION FOR SELECT with CASCADE, then GRANT
            // SELECT. CASCADE also removes what the grantee passed on to others.
            if (loaded == QLatin1String("G"))
                c.Statements << QStringLiteral("REVOKE GRANT OPTION FOR ") + P + objectClause + QStringLiteral(" TO ")
                                    + U + QStringLiteral(" CASCADE");
            if (current == QLatin1String("G"))
                c.Statements << QStringLiteral("GRANT ") + P + objectClause + QStringLiteral(" TO ") + U
                                    + QStringLiteral(" WITH GRANT OPTION");
            else if (current == QLatin1String("*"))
                c.Statements << QStringLiteral("GRANT ") + P + objectClause + QStringLiteral(" TO ") + U;
            else if (current == QLatin1String("D"))
                c.Statements << QStringLiteral("DENY ") + P + objectClause + QStringLiteral(" TO ") + U;
            else
                c.Statements << QStringLiteral("REVOKE ") + P + objectClause + QStringLiteral(" FROM ") + U;
            changes << c;
        }
    }
    return changes;
}

// Puts a go after every statement, so that each is a batch of its own. TakeRunOutcome depends on
// this when it compares one sent batch with one statement.
QStringList GrantStatements(const QList<TGrantee> &grantees, const QStringList &privileges, const QString &objectClause)
{
    QStringList S;
    for (const TGrantChange &c : GrantChanges(grantees, privileges, objectClause))
        for (const QString &statement : c.Statements)
            S << statement << QStringLiteral("go");
    return S;
}

// Rebuilds the statements that give an object the permissions found in the rows. It arranges the
// rows as a table of grantees by privileges and lets GrantStatements do the writing. Rows for u1
// with SELECT 205 and DELETE 206 give privileges DELETE, SELECT and states D, *, hence DENY DELETE
// and then GRANT SELECT.
QStringList PermissionRestoreStatements(const QString &schema, const QString &name, const QList<TPermissionRow> &rows)
{
    QStringList privileges;
    QStringList names;
    for (const TPermissionRow &row : rows) {
        // Rows without a known privilege or state add neither a grantee nor a privilege, so they
        // cannot create an empty row or column in the table.
        if (row.Privilege.trimmed().isEmpty() || GrantStateOf(row.PrivType).isEmpty())
            continue;
        if (!privileges.contains(row.Privilege))
            privileges << row.Privilege;
        if (!names.contains(row.Grantee))
            names << row.Grantee;
    }
    // The queries have no order by, so sorting is what makes the script come out the same for the
    // same permissions.
    privileges.sort();
    names.sort();
    // Each state as a change from nothing: GRANT or DENY, never a REVOKE.
    QList<TGrantee> grantees;
    for (const QString &n : std::as_const(names)) {
        TGrantee g;
        g.Name = n;
        // Both lists need their full length before the second pass, which writes to Current by
        // index.
        g.Current = QStringList(privileges.size(), QString());
        g.Loaded = g.Current;
        grantees << g;
    }
    // The second pass needs the final sorted positions, so it cannot be merged with the first. If
    // several rows name the same grantee and privilege, the last one decides.
    for (const TPermissionRow &row : rows) {
        const qsizetype g = names.indexOf(row.Grantee);
        const qsizetype k = privileges.indexOf(row.Privilege);
        if (g >= 0 && k >= 0)
            grantees[g].Current[k] = GrantStateOf(row.PrivType);
    }
    return GrantStatements(grantees, privileges,
                           QStringLiteral(" ON ") + BracketCatalogName(schema) + QLatin1Char('.')
                               + BracketCatalogName(name));
}

// Reads the permissions of an object and returns a script that restores them, headed by the switch
// to its database. A null query or an object without usable rows gives an empty list, without even
// that switch.
QStringList ObjectPermissionScript(TfrmObject *owner, const QString &database, const QString &schema,
                                   const QString &name)
{
    QList<TPermissionRow> rows;
    // The values are given in the order in which the parameters appear in the query: DB, OWNER,
    // NAME.
    TFDQuery *q = owner->OpenSQL(owner->Use(database) + GrantQueries(owner->DBVer).Object, {database, schema, name});
    for (; q && !q->Eof(); q->Next()) {
        TField *type = q->FieldByName(QStringLiteral("PRIVTYPE"));
        TField *privilege = q->FieldByName(QStringLiteral("PRIVILEGE"));
        // NULL is turned into an empty name or 0 here, the values that PermissionRestoreStatements
        // skips.
        rows << TPermissionRow{q->FieldByName(QStringLiteral("GRANTEE"))->AsString(),
                               privilege->IsNull() ? QString() : privilege->AsString(),
                               type->IsNull() ? 0 : type->AsInteger()};
    }
    if (q)
        q->Close();
    const QStringList statements = PermissionRestoreStatements(schema, name, rows);
    if (statements.isEmpty())
        return {};
    // The statements name schema and object: they run in its database.
    return QStringList{UseText(database) + QStringLiteral("go")} + statements;
}

// --- The frame ------------------------------------------------------------------------

TfraGrant::TfraGrant(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("fraGrant"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto *top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(4, 4, 4, 4);

    rdoShowMode = new QGroupBox(QStringLiteral(" 表示対象 "), pnlTop);
    rdoShowMode->setObjectName(QStringLiteral("rdoShowMode"));
    auto *radios = new QVBoxLayout(rdoShowMode);
    rdoGrantedOnly = new QRadioButton(QStringLiteral("権限付与済みのユーザーのみ表示"), rdoShowMode);
    rdoAllUsers = new QRadioButton(QStringLiteral("全てのユーザーを表示"), rdoShowMode);
    radios->addWidget(rdoGrantedOnly);
    radios->addWidget(rdoAllUsers);
    radios->addStretch();
    rdoGrantedOnly->setChecked(true);
    auto *group = new QButtonGroup(this);
    group->addButton(rdoGrantedOnly, 0);
    group->addButton(rdoAllUsers, 1);
    // idClicked comes from a user's click and not from setChecked, so rdoShowModeClick can put the
    // old button back without calling itself.
    connect(group, &QButtonGroup::idClicked, this, [this](int) { rdoShowModeClick(); });
    top->addWidget(rdoShowMode);

    auto *right = new QVBoxLayout;
    grpGrantOption = new QGroupBox(QStringLiteral(" 選択したユーザーの権限"), pnlTop);
    grpGrantOption->setObjectName(QStringLiteral("grpGrantOption"));
    auto *gridBox = new QVBoxLayout(grpGrantOption);
    grdGrant = new TzkStringGrid(grpGrantOption);
    grdGrant->setObjectName(QStringLiteral("grdGrant"));
    grdGrant->SetColCount(4);
    grdGrant->SetFixedCols(0);
    grdGrant->SetFixedRows(1);
    grdGrant->SetRowCount(2);
    grdGrant->SetDefaultRowHeight(18);
    grdGrant->SetScrollBars(ssVertical);
    grdGrant->SetHeader(
        {QStringLiteral("権限"), QStringLiteral("許可"), QStringLiteral("許可の付与"), QStringLiteral("拒否")});
    const int widths[] = {284, 75, 75, 75};
    for (int c = 0; c < 4; ++c)
        grdGrant->SetColWidths(c, widths[c]);
    grdGrant->SetCol(1);
    grdGrant->SetRow(1);
    grdGrant->SetGridMode(geAccess);
    for (int c = gcGrant; c <= gcDeny; ++c)
        grdGrant->SetEditStyles(c, geViewCheckBox);
    grdGrant->SetEditorMode(false);
    grdGrant->SetOptions(grdGrant->Options() & ~TGridOptions(goEditing));
    grdGrant->setEnabled(false);
    grdGrant->setMinimumHeight(150);
    grdGrant->OnSetEditText = [this](TzkStringGrid *, int c, int r, const QString &v) { grdGrantSetEditText(c, r, v); };
    // Runs after the normal drawing of a cell and paints over it while no grantee is selected. It
    // reads lstGrant, which is created further down; that works because the handler is first
    // called when the grid is painted.
    grdGrant->OnDrawCell = [this](TzkStringGrid *grid, int c, int r, const QRect &rect, TGridDrawState) {
        if (r < 1 || lstGrant->SelCount() > 0)
            return;
        // No grantee selected: no check boxes, the grid looks switched off.
        TzkGridCanvas *canvas = grid->Canvas();
        canvas->BrushColor = clBtnFace;
        canvas->FontColor = clWindowText;
        canvas->Apply();
        canvas->FillRect(rect);
        if (c == gcName)
            canvas->TextOut(rect.left() + 2, rect.top() + 2, grid->Cells(c, r));
    };
    gridBox->addWidget(grdGrant);
    right->addWidget(grpGrantOption);
    lblComment = new QLabel(QStringLiteral("　* : 許可　G : 許可/許可の付与　D : 拒否"), pnlTop);
    lblComment->setObjectName(QStringLiteral("lblComment"));
    lblComment->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(lblComment);
    top->addLayout(right, 1);
    layout->addWidget(pnlTop);

    lstGrant = new TzkListView(this);
    lstGrant->setObjectName(QStringLiteral("lstGrant"));
    lstGrant->SetViewStyle(vsReport);
    lstGrant->SetMultiSelect(true);
    lstGrant->SetRowSelect(true);
    lstGrant->SetReadOnly(true);
    // The frame can be built without a main form; the list then has no images.
    if (zkMainForm)
        lstGrant->SetImages(zkMainForm->imgMain());
    lstGrant->AddColumn(QStringLiteral("ユーザー名"), 200);
    lstGrant->OnChange = [this] { lstGrantSelectItem(); };
    layout->addWidget(lstGrant, 1);

    qryGrant = new TFDQuery(this);
    qryGrant->setObjectName(QStringLiteral("qryGrant"));
    qryGrantDB = new TFDQuery(this);
    qryGrantDB->setObjectName(QStringLiteral("qryGrantDB"));
    qryIsUser = new TFDQuery(this);
    qryIsUser->setObjectName(QStringLiteral("qryIsUser"));
}

TzkForm *TfraGrant::HostForm() const
{
    return HostFormOf(this);
}

// 0 shows only grantees with permissions, 1 shows all; the numbers equal the ids in the button
// group.
int TfraGrant::ShowMode() const
{
    return rdoAllUsers->isChecked() ? 1 : 0;
}

void TfraGrant::PrepareQueries()
{
    // Without an owner form the version counts as 99, which selects the queries for version 9 and
    // later. ShowData sets the owner before it calls this.
    const TGrantQueries q = GrantQueries(FOwnerForm ? FOwnerForm->DBVer : 99);
    m_objectSQL = q.Object;
    m_databaseSQL = q.Database;
}

// Adds one list column and one grid row per privilege. It appends columns without removing old
// ones, so it may run only once per frame; ShowData ensures this by calling it just while FObjType
// is still 0. FObjType must be set before the call.
void TfraGrant::BuildPrivileges(TfrmObject *owner)
{
    m_privileges = GrantPrivilegeSet(FObjType, owner->DBVer, owner->IsAzure);
    const int n = int(m_privileges.Names.size());
    lstGrant->setUpdatesEnabled(false);
    // A centred header wider than its column loses both ends ("AKE OWNERSHI"):
    // each column is at least as wide as its name.
    const QFontMetrics metrics(lstGrant->font());
    for (int k = 0; k < n; ++k) {
        const QString &name = m_privileges.Names.at(k);
        // The width is the larger of a fixed minimum and the name plus 20 pixels: for an object, a
        // name 110 pixels wide gives 130, one of 40 pixels gives 90.
        lstGrant->AddColumn(name, std::max(FObjType == 1 ? 150 : 90, metrics.horizontalAdvance(name) + 20),
                            Qt::AlignHCenter);
    }
    lstGrant->setUpdatesEnabled(true);
    // Without privileges the grid keeps one empty row.
    grdGrant->SetRowCount(std::max(n, 1) + 1);
    // Grid row 0 is the header, so privilege k sits in row k + 1; grdGrantSetEditText subtracts
    // the 1 again.
    for (int k = 0; k < n; ++k)
        grdGrant->SetRows(k + 1, {m_privileges.Captions.at(k), QString(), QString(), QString()});
}

// Loads or reloads the grantees and their permissions. It does nothing without a host form owned
// by a TfrmObject. The object type is settled on the first call and kept, so one frame cannot move
// from an object to a database. On an exception it leaves list and grid consistent and passes the
// exception on.
void TfraGrant::ShowData(const QString &DataBase, const QString &Schema, const QString &ObjectName)
{
    TzkForm *host = HostForm();
    if (!host)
        return;
    auto *owner = dynamic_cast<TfrmObject *>(host->OwnerForm());
    if (!owner)
        return;
    FOwnerForm = owner;
    FDatabase = DataBase;
    FSchema = Schema;
    FObjName = ObjectName;
    // rdoShowModeClick compares this counter to learn whether a reload got as far as this, and
    // m_shownMode to learn which mode is on display.
    ++m_loads;
    m_shownMode = ShowMode();
    if (FObjType == 0) {
        FObjType = Schema.isEmpty() && ObjectName.isEmpty() ? 1 : host->ObjType();
        BuildPrivileges(owner);
    }
    TFDConnection *connection = owner->dmSQLServer ? owner->dmSQLServer->Connection : nullptr;
    for (TFDQuery *q : {qryGrant, qryGrantDB, qryIsUser})
        if (q->Connection() != connection)
            q->SetConnection(connection);

    // Selection is remembered by name, because row numbers shift when the show mode or the set of
    // grantees changes.
    QStringList reselect;
    for (int i : lstGrant->SelectedItems())
        reselect << lstGrant->Item(i).Caption;

    const int n = int(m_privileges.Names.size());
    QHash<QString, int> column;
    // Filled from the back, so that if a name occurred twice the lower index, inserted last, would
    // win.
    for (int k = n - 1; k >= 0; --k)
        column.insert(m_privileges.Names.at(k), k);

    // While this is set, list and m_grantees may disagree, so the selection and edit handlers
    // return at once. It is cleared on both ways out through finish.
    m_showing = true;
    lstGrant->BeginUpdate();
    auto finish = [&] {
        lstGrant->EndUpdate();
        m_showing = false;
    };
    try {
        lstGrant->ClearItems();
        m_grantees.clear();
        PrepareQueries();
        QStringList names;
        owner->GetUser(names, FDatabase, true);
        QHash<QString, int> byName;
        // One statement text for every grantee: only its parameter changes.
        if (!FDatabase.isEmpty())
            owner->ExecuteSQL(owner->Use(FDatabase));
        qryIsUser->SetSQL(QStringLiteral("select issqluser from sysusers where name = :NAME"));
        for (const QString &name : names) {
            TGrantee g;
            g.Name = name;
            g.Current = QStringList(n, QString());
            g.Loaded = g.Current;
            qryIsUser->Close();
            qryIsUser->ParamByName(QStringLiteral("NAME")).SetAsWideString(name);
            qryIsUser->Open();
            g.IsUser = !qryIsUser->Eof() && qryIsUser->Fields(0)->AsInteger() == 1;
            qryIsUser->Close();
            // If a name comes twice, the permissions go to its first entry.
            if (!byName.contains(name))
                byName.insert(name, int(m_grantees.size()));
            m_grantees << g;
        }

        TFDQuery *perms = FObjType == 1 ? qryGrantDB : qryGrant;
        perms->Close();
        // The database query has no parameters, so the three values are set only in the object
        // case.
        perms->SetSQL(owner->Use(FDatabase) + (FObjType == 1 ? m_databaseSQL : m_objectSQL));
        if (FObjType != 1) {
            perms->ParamByName(QStringLiteral("DB")).SetAsWideString(FDatabase);
            perms->ParamByName(QStringLiteral("OWNER")).SetAsWideString(FSchema);
            perms->ParamByName(QStringLiteral("NAME")).SetAsWideString(FObjName);
        }
        perms->Open();
        while (!perms->Eof()) {
            const int g = byName.value(perms->FieldByName(QStringLiteral("GRANTEE"))->AsString(), -1);
            const int k = column.value(perms->FieldByName(QStringLiteral("PRIVILEGE"))->AsString(), -1);
            // Rows for a grantee outside the list or a privilege without a column are skipped. On
            // old servers that applies to CREATE DATABASE, which the query can return but the
            // privilege list does not hold.
            if (g >= 0 && k >= 0) {
                TField *type = perms->FieldByName(QStringLiteral("PRIVTYPE"));
                const QString state = GrantStateOf(type->IsNull() ? 0 : type->AsInteger());
                TGrantee &grantee = m_grantees[g];
                grantee.Current[k] = state;
                // Current and Loaded start equal, so a freshly read permission does not count as a
                // change.
                grantee.Loaded[k] = state;
                grantee.Granted = true;
            }
            perms->Next();
        }
        perms->Close();

        // What a run did not apply is a change still: the state wanted over
        // the one the server holds now.
        for (const TGrantChange &c : std::as_const(m_kept)) {
            // Only Current is overwritten, and Loaded keeps the server's state, so the next script
            // contains the change again. If the server has the wanted state by now, the two are
            // equal and the change vanishes. A grantee who no longer exists is dropped.
            const int g = byName.value(c.Grantee, -1);
            if (g >= 0 && c.Privilege < n)
                m_grantees[g].Current[c.Privilege] = c.Wanted;
        }
        m_kept.clear();
        // This has to follow the kept changes: a grantee without permissions but with a pending
        // change must stay visible. It also has to precede the adding of rows, since row i of the
        // list must be entry i of m_grantees.
        if (ShowMode() == 0)
            m_grantees.removeIf([](const TGrantee &g) { return !g.Granted && !g.IsChanged(); });
        for (const TGrantee &g : m_grantees)
            lstGrant->AddItem(g.Name, g.IsUser ? kUserImage : kRoleImage, g.Current);
    } catch (...) {
        // The list holds the grantees read so far; their states stay empty.
        m_grantees.resize(lstGrant->ItemCount());
        // List rows are added only after all queries have finished, so a failing query leaves both
        // the list and m_grantees empty. The flag is cleared first, then the grid is redrawn for
        // the rows that remain.
        finish();
        ShowSelection();
        throw;
    }
    finish();

    int first = -1;
    for (int i = 0; i < lstGrant->ItemCount(); ++i)
        if (reselect.contains(lstGrant->Item(i).Caption)) {
            lstGrant->SetSelected(i, true);
            if (first < 0)
                first = i;
        }
    if (first >= 0)
        lstGrant->MakeVisible(first);
    // Needed even if nothing was selected again, because the grid must then be cleared and
    // disabled.
    ShowSelection();
}

// Relies on list row and m_grantees entry having the same index, as ShowData sets them up.
void TfraGrant::ShowStates(int item)
{
    lstGrant->SetItemSubItems(item, m_grantees.at(item).Current);
}

// Fills the check boxes from all selected grantees together. With none selected every box is
// cleared and the grid disabled.
void TfraGrant::ShowSelection()
{
    const QList<int> selected = lstGrant->SelectedItems();
    const bool any = !selected.isEmpty();
    grdGrant->setEnabled(any);
    for (int c = gcGrant; c <= gcDeny; ++c)
        grdGrant->SetEditStyles(c, any ? geCheckBox : geViewCheckBox);
    const int n = int(m_privileges.Names.size());
    // The cells are written directly: showing a selection changes no state.
    for (int k = 0; k < n; ++k) {
        int grant = 0, withGrant = 0, deny = 0;
        for (int i : selected) {
            if (i >= m_grantees.size())
                continue;
            const QString s = m_grantees.at(i).Current.value(k);
            if (s == QLatin1String("*") || s == QLatin1String("G"))
                ++grant;
            if (s == QLatin1String("G"))
                ++withGrant;
            if (s == QLatin1String("D"))
                ++deny;
        }
        // The strongest state found: D, then G, then *.
        const bool d = deny > 0;
        // A denial hides the grants, so a * and a D selected together show only the deny box. A *
        // together with a G shows both grant boxes.
        const bool wg = !d && withGrant > 0;
        const bool g = !d && grant > 0;
        grdGrant->SetCells(gcGrant, k + 1, g ? QStringLiteral("1") : QString());
        grdGrant->SetCells(gcWithGrant, k + 1, wg ? QStringLiteral("1") : QString());
        grdGrant->SetCells(gcDeny, k + 1, d ? QStringLiteral("1") : QString());
    }
    grdGrant->viewport()->update();
}

// Ignores the selection changes that ShowData causes while it rebuilds the list; it calls
// ShowSelection itself at the end.
void TfraGrant::lstGrantSelectItem()
{
    if (m_showing)
        return;
    grdGrant->setUpdatesEnabled(false);
    ShowSelection();
    grdGrant->setUpdatesEnabled(true);
}

// Keeps the three boxes of a row free of contradictions after one was toggled. With grantCol 1,
// checking column 2 also checks 1 and clears 3; checking 3 clears 1 and 2; unchecking 1 clears 2.
// Unchecking either of the other two changes nothing else. The toggled cell itself is not written,
// so the grid must already hold its new value.
void ApplyGrantCellRules(TzkStringGrid *grid, int grantCol, int ACol, int ARow, const QString &Value)
{
    const int withGrant = grantCol + 1;
    const int deny = grantCol + 2;
    auto set = [grid, ARow](int col, bool on) { grid->SetCells(col, ARow, on ? QStringLiteral("1") : QString()); };
    if (Value == QLatin1String("1")) {
        if (ACol == grantCol) {
            set(deny, false);
        } else if (ACol == withGrant) {
            set(grantCol, true);
            set(deny, false);
        } else if (ACol == deny) {
            set(grantCol, false);
            set(withGrant, false);
        }
    } else if (ACol == grantCol) {
        set(withGrant, false);
    }
}

// Turns a toggled check box into a state and stores it for the selected grantees. Edits outside
// the privilege rows, such as the blank row shown when there are no privileges, are ignored.
void TfraGrant::grdGrantSetEditText(int ACol, int ARow, const QString &Value)
{
    const int n = int(m_privileges.Names.size());
    if (m_showing || !grdGrant->isEnabled() || ACol < gcGrant || ACol > gcDeny || ARow < 1 || ARow > n)
        return;
    const QList<int> selected = lstGrant->SelectedItems();
    if (selected.isEmpty())
        return;
    // The rules must run before the state is read, as they may change the neighbouring cells.
    // Unchecking the grant option of a G leaves the grant box checked, so the state becomes *.
    ApplyGrantCellRules(grdGrant, gcGrant, ACol, ARow, Value);
    QString state;
    if (grdGrant->Checked(gcDeny, ARow))
        state = QStringLiteral("D");
    else if (grdGrant->Checked(gcWithGrant, ARow))
        state = QStringLiteral("G");
    else if (grdGrant->Checked(gcGrant, ARow))
        state = QStringLiteral("*");
    // Only the toggled privilege changes, for every selected grantee: the
    // other rows show merely the strongest state among them.
    for (int i : selected) {
        if (i >= m_grantees.size())
            continue;
        m_grantees[i].Current[ARow - 1] = state;
        ShowStates(i);
    }
    // Only raises the host's modified mark; this handler does not lower it.
    if (IsChanged())
        if (TzkForm *host = HostForm())
            host->SetModified(true);
}

bool TfraGrant::IsChanged() const
{
    for (const TGrantee &g : m_grantees)
        if (g.IsChanged())
            return true;
    return false;
}

int TfraGrant::SelCount() const
{
    return lstGrant->SelCount();
}

// Reloads for the newly chosen mode. Object editors are asked to do it through a message, as they
// have more to reload than this frame; for other types the frame reloads itself.
void TfraGrant::rdoShowModeClick()
{
    // A click on the button already checked also arrives here and needs no reload.
    if (ShowMode() == m_shownMode)
        return;
    switch (FObjType) {
    case 45:
    case 47:
    case 51:
    case 52:
    case 58:
    case 60: {
        // The editor reloads (asking first while it holds changes) and calls
        // ShowData again; the active window is the editor whose radio this is.
        QWidget *target = nullptr;
        if (zkMainForm && zkMainForm->MDIClient())
            if (QMdiSubWindow *w = zkMainForm->MDIClient()->activeSubWindow())
                target = w->widget();
        if (!target)
            target = HostForm();
        const int loads = m_loads;
        if (target)
            SendFormMessage(target, WM_RELOAD);
        // The counter did not move, so ShowData did not run and the list still shows the old mode.
        // The radio is set back to match it.
        if (m_loads == loads)
            (m_shownMode == 1 ? rdoAllUsers : rdoGrantedOnly)->setChecked(true);
        break;
    }
    default: ShowData(FDatabase, FSchema, FObjName); break;
    }
}

// Compares the changes that are still pending with the batches that were run and sorts their
// statements into applied, rolled back and not applied. Changes not fully applied go into m_kept.
// Returns a message, or an empty string if everything was applied. The three lists run in
// parallel; a flag missing at the end counts as false.
QString TfraGrant::TakeRunOutcome(const QList<QStringList> &sent, const QList<bool> &ran, const QList<bool> &rolledBack,
                                  bool reachedEnd)
{
    // Must be built exactly as in GetSource, because the statements are found again by their text.
    const QString clause = FObjType == 1 ? QString()
                                         : QStringLiteral(" ON ") + BracketCatalogName(FSchema) + QLatin1Char('.')
                                               + BracketCatalogName(FObjName);
    QStringList applied;
    QStringList undone;
    QStringList unapplied;
    m_kept.clear();
    // The statements were sent in their order, each a batch of its own.
    qsizetype next = 0;
    for (const TGrantChange &c : GrantChanges(m_grantees, m_privileges.Names, clause)) {
        bool whole = true;
        for (const QString &statement : c.Statements) {
            qsizetype at = next;
            // Searches forward from the last match, so other batches in between are passed over
            // and equal statements match separate batches. If nothing is found, next stays put and
            // later statements can still be matched.
            while (at < sent.size() && sent.at(at).join(kCRLF).trimmed() != statement)
                ++at;
            const bool found = at < sent.size();
            if (found)
                next = at + 1;
            // Gone with the session's transaction: it stands no more.
            const bool lost = found && rolledBack.value(at);
            const bool done = found && ran.value(at) && !lost;
            (done ? applied : lost ? undone : unapplied) << statement;
            whole = whole && done;
        }
        // A change counts only as a whole. If G to * got its REVOKE through but not its GRANT, it
        // is kept, and ShowData compares the wanted * with what the server holds then.
        if (!whole)
            m_kept << c;
    }
    m_outcomeUndone = !undone.isEmpty();
    if (unapplied.isEmpty() && undone.isEmpty())
        return {};
    const auto listed = [](const QStringList &statements) {
        return statements.isEmpty()
                   ? QString()
                   : QStringLiteral("（") + statements.join(QStringLiteral("、")) + QStringLiteral("）");
    };
    return (reachedEnd ? QStringLiteral("権限の変更の一部を実行できませんでした。")
                       : QStringLiteral("権限の変更を中止しました。"))
           + QStringLiteral("実行済み %1 件%2、").arg(applied.size()).arg(listed(applied))
           + (undone.isEmpty()
                  ? QString()
                  : QStringLiteral("ロールバックで元に戻った変更 %1 件%2、").arg(undone.size()).arg(listed(undone)))
           + QStringLiteral("未実行 %1 件%2。\r\n").arg(unapplied.size()).arg(listed(unapplied));
}

// Gives the sentence on what the list shows after a run. It uses m_outcomeUndone, so
// TakeRunOutcome has to be called first.
QString TfraGrant::RunOutcomeListText(bool listRead) const
{
    if (!listRead)
        return QStringLiteral("一覧はサーバーから読み直せなかったため、実行前の表示のままです。"
                              "変更はすべて変更中のまま残っています。");
    return QStringLiteral("一覧はサーバーの現在の権限を表示しています。")
           + (m_outcomeUndone ? QStringLiteral("元に戻った変更と未実行の変更は") : QStringLiteral("未実行の変更は"))
           + QStringLiteral("変更中のまま残っています。");
}

// Appends to S without clearing it, and adds nothing if no state differs from the loaded one.
void TfraGrant::GetSource(QStringList &S) const
{
    const QString clause = FObjType == 1 ? QString()
                                         : QStringLiteral(" ON ") + BracketCatalogName(FSchema) + QLatin1Char('.')
                                               + BracketCatalogName(FObjName);
    S << GrantStatements(m_grantees, m_privileges.Names, clause);
}
