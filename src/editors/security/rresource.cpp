/*
 * Loads, shows and edits the permissions a database principal holds on users and schemas, and
 * turns the edits into REVOKE, GRANT and DENY batches. PrepareQueries must have set the SQL before
 * LoadSecurables runs; the load fills m_rows for the list and AGrants for the permissions, one
 * record per row. Selecting a list row copies its record into the grid, a tick in the grid goes
 * back into the record's NewAut, and MakeGrantScript writes what differs from OldAut. The controls
 * are built when the page first shows or one of them is asked for, so loading and scripting work
 * on the records alone and check whether controls exist before touching them.
 */
#include "editors/security/rresource.h"

#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "core/zkwindows.h"
#include "editors/rgrant.h"
#include "editors/fobjecteditor_ddl.h"
#include "platform/db/dbquery.h"
#include "platform/rtl/exceptions.h"

#include <QEvent>
#include <QScopedValueRollback>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Grid columns.
constexpr int gcName = 0;
constexpr int gcGrantor = 1;
// The three box columns stay next to each other, from gcGrant to gcDeny: ClearGrid loops over that
// range and grdGrantSetEditText uses it to reject other columns.
constexpr int gcGrant = 2;
constexpr int gcWithGrant = 3;
constexpr int gcDeny = 4;

// The state letters are those of sys.database_permissions: grant, grant with grant option, deny,
// revoke. In the records "R" also stands for a permission that has no row at all, so "R" to "G" is
// a first grant.
const QString kG = QStringLiteral("G");
const QString kW = QStringLiteral("W");
const QString kD = QStringLiteral("D");
const QString kR = QStringLiteral("R");
const QString kGo = QStringLiteral("go");

// Whether a principal holds a permission on the securable: only the
// principal's own rows, matched by "=" (a "_" or "%" in a name is no
// pattern).
const QString kHasPerms = QStringLiteral("case when perm.permission_name is null then '0' else '1' end as HasPerms ");
// This condition belongs to the ON clause of the outer join. In the WHERE clause it would drop
// every securable the principal has no permission on, and the choice of showing all of them would
// have nothing to show.
const QString kGranteeIs = QStringLiteral("and (select grantee.name from sys.database_principals grantee "
                                          "where perm.grantee_principal_id = grantee.principal_id ) = :NAME ");

// Both halves of the union must give ResName, ResType and HasPerms in that order. A securable with
// three permissions for the principal joins to three equal rows, which distinct and union fold
// into one, so the list names it once.
QString SecurableQuery(const QString &userHead, const QString &schemaHead)
{
    // A permission on a user is a row of class 4 whose major_id is that
    // user's principal_id, whoever granted it.
    return userHead + kHasPerms
           + QStringLiteral("from sys.database_principals o "
                            "left outer join sys.database_permissions perm "
                            "on perm.major_id = o.principal_id and perm.class = 4 ")
           + kGranteeIs + QStringLiteral("where o.type in ('G', 'U', 'S') union ") + schemaHead + kHasPerms
           + QStringLiteral("from sys.schemas s "
                            "left outer join sys.database_permissions perm "
                            "on perm.major_id = s.schema_id AND perm.minor_id = 0 AND perm.class = 3 ")
           + kGranteeIs + QStringLiteral("order by ResName");
}

// The permissions of one securable for the principal. The securable is
// joined by its own id space (principals for class 4, schemas for class 3):
// the two id ranges overlap, so a schema join would name a class-4 row.
QString GrantQuery(const QString &securableJoin)
{
    // LoadSecurables reads these columns by position: 0 the state, 1 the grantor, 2 the
    // permission. A change of order here needs the same change there. The join passed in must name
    // its table "sec", which the WHERE clause filters on.
    return QStringLiteral("SELECT prms.state, grantor.name as name, prms.permission_name "
                          "FROM sys.database_permissions AS prms "
                          "INNER JOIN sys.database_principals AS grantor "
                          "ON grantor.principal_id = prms.grantor_principal_id "
                          "INNER JOIN sys.database_principals AS grantee "
                          "ON grantee.principal_id = prms.grantee_principal_id ")
           + securableJoin
           + QStringLiteral("WHERE (prms.class = :CLASS) and (grantee.name = :GRANTEE) "
                            "and (sec.name = :SECURABLE) "
                            "order by prms.permission_name");
}

// The position in the returned list is the class number kept in RecGrants::RsType and used to
// index m_grantSQL. Users are 0 and schemas 1, as ClassOf in DatabaseConfig maps them; a class put
// in between would shift both.
QList<TSecurableClass> DatabaseClasses()
{
    TSecurableClass user;
    user.ListText = QStringLiteral("ユーザー");
    user.Image = 2;
    user.ClassCode = QStringLiteral("4");
    user.OnForm = QStringLiteral(" ON USER::");
    // The order here is the order of the grid's rows and of OldAut, NewAut and Grantor, which are
    // matched by index. A permission the server reports that is not in the list gets no row and no
    // statement.
    user.Permissions = QStringList{"CONTROL", "IMPERSONATE", "ALTER", "VIEW DEFINITION"};
    // For a permission without a row, the grantor column shows the securable's own name instead of
    // the host's login.
    user.GrantorIsSecurable = true;
    user.GrantQuery = GrantQuery(QStringLiteral("INNER JOIN sys.database_principals AS sec "
                                                "ON sec.principal_id = prms.major_id "));
    TSecurableClass schema;
    schema.ListText = QStringLiteral("スキーマ");
    schema.Image = 4;
    schema.ClassCode = QStringLiteral("3");
    schema.OnForm = QStringLiteral(" ON SCHEMA::");
    schema.Permissions = QStringList{"CONTROL", "TAKE OWNERSHIP", "ALTER",  "EXECUTE",    "INSERT",
                                     "DELETE",  "UPDATE",         "SELECT", "REFERENCES", "VIEW DEFINITION"};
    schema.GrantQuery = GrantQuery(QStringLiteral("INNER JOIN sys.schemas AS sec "
                                                  "ON sec.schema_id = prms.major_id AND prms.minor_id = 0 "));
    return {user, schema};
}

TPermissionGridConfig DatabaseConfig(const QString &userHead, const QString &schemaHead)
{
    TPermissionGridConfig c;
    c.Classes = DatabaseClasses();
    c.SecurableQuery = SecurableQuery(userHead, schemaHead);
    // "0" and "1" are the ResType literals in the select heads of the two functions below.
    // Whatever is not "0" counts as a schema, so a third type needs its own case here.
    c.ClassOf = [](const QString &resType) { return resType == QLatin1String("0") ? 0 : 1; };
    return c;
}

} // namespace

// Differs from RolePermissionConfig in one thing: the names are cast to nvarchar(4000) in both
// halves of the union.
TPermissionGridConfig UserPermissionConfig()
{
    return DatabaseConfig(
        QStringLiteral("select distinct cast(o.name as nvarchar(4000)) as ResName, '0' as ResType, "),
        QStringLiteral("select distinct cast(s.name as nvarchar(4000)) as ResName, '1' as ResType, "));
}

TPermissionGridConfig RolePermissionConfig()
{
    return DatabaseConfig(QStringLiteral("select distinct o.name as ResName, '0' as ResType, "),
                          QStringLiteral("select distinct s.name as ResName, '1' as ResType, "));
}

// Compares OldAut with NewAut permission by permission and writes each statement as a batch of its
// own, closed by "go". Outside script mode it gives the changes alone; in script mode it also
// writes the permissions already held, so that the script can give them to a new principal. The
// result is empty when there is nothing to write.
QStringList PermissionGrantScript(const QList<RecGrants> &grants, const QList<TSecurableClass> &classes,
                                  const TGrantScriptContext &context)
{
    QStringList lines;
    bool useWritten = false;
    // Names come from the catalogue: one beginning with "[" is still a name.
    const QString principal = BracketCatalogName(context.Principal);
    for (const RecGrants &rec : grants) {
        // Modified is a quick way past untouched records, not proof of a change: it stays set when
        // a tick is taken back, and the comparison of the two states below then finds nothing to
        // write.
        if (!rec.Modified && !context.ScriptMode)
            continue;
        if (rec.RsType < 0 || rec.RsType >= classes.size())
            continue;
        const TSecurableClass &cls = classes.at(rec.RsType);
        // The shortest of the three lists sets the count, so a record with fewer states than its
        // class has permissions is not read past its end.
        const int n = int(std::min({cls.Permissions.size(), rec.OldAut.size(), rec.NewAut.size()}));
        for (int j = 0; j < n; ++j) {
            const QString &oldAut = rec.OldAut.at(j);
            const QString &newAut = rec.NewAut.at(j);
            // An unchanged state is skipped, except in script mode when it is a real permission:
            // "G" to "G" then writes a GRANT, while "R" to "R" still writes nothing.
            if (oldAut == newAut && !(context.ScriptMode && oldAut != kR))
                continue;
            const QString clause = cls.OnForm.isEmpty()
                                       ? cls.Permissions.at(j)
                                       : cls.Permissions.at(j) + cls.OnForm + BracketCatalogName(rec.Grantee);
            // The database line waits for the first statement. Written up front, it would make the
            // script of an unchanged grid non-empty.
            if (!useWritten) {
                lines << DatabaseLine(context.Database, context.Database, context.LogonDatabase, context.ScriptMode,
                                      context.DatabaseOption, context.IsAzure);
                useWritten = true;
            }
            const QString to = QStringLiteral(" TO ") + principal;
            // Taking back only the grant option keeps the permission: a
            // revoke and a grant again would leave it gone if the grant
            // failed, and CASCADE takes it from everyone it was passed to.
            if (oldAut == kW && newAut == kG && !context.ScriptMode) {
                lines << QStringLiteral("REVOKE GRANT OPTION FOR ") + clause + to + QStringLiteral(" CASCADE") << kGo;
                continue;
            }
            // A permission held with the grant option is revoked with CASCADE before its new state
            // is set, because the server refuses a plain DENY or REVOKE on it. So "W" to "D" for
            // ALTER on schema s1 gives REVOKE ALTER ON SCHEMA::[s1] TO [u1] CASCADE, go, DENY
            // ALTER ON SCHEMA::[s1] TO [u1], go. "G" to "R" gives one REVOKE without CASCADE, and
            // "D" to "G" needs no REVOKE, as the GRANT replaces the denial.
            if ((oldAut == kW && !context.ScriptMode) || newAut == kR)
                lines << QStringLiteral("REVOKE ") + clause + to
                             + (oldAut == kW ? QStringLiteral(" CASCADE") : QString())
                      << kGo;
            if (newAut == kG || newAut == kW)
                lines << QStringLiteral("GRANT ") + clause + to
                             + (newAut == kW ? QStringLiteral(" WITH GRANT OPTION") : QString())
                      << kGo;
            if (newAut == kD)
                lines << QStringLiteral("DENY ") + clause + to << kGo;
        }
    }
    return lines;
}

// --- The page --------------------------------------------------------------------

TzkPermissionGrid::TzkPermissionGrid(QWidget *page, QWidget *form, TPermissionGridConfig config, THost host)
    : QObject(form)
    , m_config(std::move(config))
    , m_host(std::move(host))
    , m_page(page)
{
    // The queries exist from the start, unlike the controls, since a load may come before the page
    // is ever shown. The form owns them and this object.
    qryResource = new TFDQuery(form);
    qryResource->setObjectName(QStringLiteral("qryResource"));
    qryGrant = new TFDQuery(form);
    qryGrant->setObjectName(QStringLiteral("qryGrant"));
    page->installEventFilter(this);
}

// Does its work once, so the accessors and the event handlers can call it freely. It ends by
// filling the list from m_rows, because securables may have been loaded before there was a list to
// hold them.
void TzkPermissionGrid::BuildControls()
{
    if (ControlsBuilt())
        return;
    QWidget *page = m_page;
    auto named = [](auto *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_pnlvisible = named(new QWidget(page), "pnlvisible");
    auto *top = new QHBoxLayout(m_pnlvisible);
    top->setContentsMargins(6, 4, 6, 4);
    auto *lblvisible = named(new QLabel(QStringLiteral("表示対象"), m_pnlvisible), "lblvisible");
    m_rdogrant = named(new TzkRadioButton(m_pnlvisible), "rdogrant");
    m_rdogrant->setText(QStringLiteral("権限付与済みのリソースを表示"));
    m_rdoall = named(new TzkRadioButton(m_pnlvisible), "rdoall");
    m_rdoall->setText(QStringLiteral("全ての保護可能なリソースを表示"));
    // This default has to agree with what LoadSecurables assumes while the buttons do not exist;
    // otherwise the rows loaded earlier would not match the button shown as chosen.
    m_rdogrant->setChecked(true);
    top->addWidget(lblvisible);
    top->addSpacing(8);
    top->addWidget(m_rdogrant);
    top->addWidget(m_rdoall);
    top->addStretch(1);
    layout->addWidget(m_pnlvisible);
    // The clicked signal comes from the user's click and not from setChecked. With toggled, one
    // change of choice would reload twice, once for the button going off and once for the one
    // going on.
    for (TzkRadioButton *r : {m_rdogrant, m_rdoall})
        connect(r, &QRadioButton::clicked, this, [this] { rdograntClick(); });

    m_spl2 = named(new QSplitter(Qt::Horizontal, page), "spl2");
    m_pnlResource = named(new QWidget(m_spl2), "pnlResource");
    auto *res = new QVBoxLayout(m_pnlResource);
    res->setContentsMargins(0, 0, 0, 0);
    m_lstResource = named(new TzkListView(m_pnlResource), "lstResource");
    m_lstResource->SetViewStyle(vsReport);
    m_lstResource->SetReadOnly(true);
    m_lstResource->SetRowSelect(true);
    m_lstResource->SetMultiSelect(false);
    if (zkMainForm)
        m_lstResource->SetImages(zkMainForm->imgMain());
    m_lstResource->AddColumn(QStringLiteral("リソース名"), 150);
    m_lstResource->AddColumn(QStringLiteral("種別"), 140);
    m_lstResource->OnChange = [this] {
        const QList<int> selected = m_lstResource->SelectedItems();
        lstResourceSelectItem(selected.isEmpty() ? -1 : selected.first(), !selected.isEmpty());
    };
    res->addWidget(m_lstResource);
    m_pnlResource->installEventFilter(this);

    m_pnlGrant = named(new QWidget(m_spl2), "pnlGrant");
    auto *gr = new QVBoxLayout(m_pnlGrant);
    gr->setContentsMargins(0, 0, 0, 0);
    gr->setSpacing(0);
    auto *title = named(new QLabel(QStringLiteral("明示的な権限"), m_pnlGrant), "pnlGrantTitle");
    title->setAutoFillBackground(true);
    title->setBackgroundRole(QPalette::Button);
    title->setContentsMargins(4, 2, 4, 2);
    gr->addWidget(title);
    m_grdGrant = named(new TzkStringGrid(m_pnlGrant), "grdGrant");
    m_grdGrant->SetColCount(5);
    m_grdGrant->SetFixedCols(0);
    m_grdGrant->SetFixedRows(1);
    m_grdGrant->SetRowCount(2);
    m_grdGrant->SetDefaultRowHeight(18);
    m_grdGrant->SetGridMode(geNormal);
    m_grdGrant->SetHeader({QStringLiteral("権限名"), QStringLiteral("権限の許可者"), QStringLiteral("許可"),
                           QStringLiteral("許可の有無"), QStringLiteral("拒否")});
    const int widths[] = {175, 130, 75, 75, 75};
    for (int c = 0; c < 5; ++c)
        m_grdGrant->SetColWidths(c, widths[c]);
    m_grdGrant->OnSetEditText = [this](TzkStringGrid *, int c, int r, const QString &v) {
        grdGrantSetEditText(c, r, v);
    };
    gr->addWidget(m_grdGrant, 1);
    m_pnlGrant->installEventFilter(this);
    m_spl2->setStretchFactor(1, 1);
    m_spl2->setSizes({300, 560});
    layout->addWidget(m_spl2, 1);

    FillList();
    ShowViewOnly();
    // Built while the page shows: shown and laid out now, as controls built
    // with the window are (the layout would show them only from the event
    // loop).
    if (page->isVisible()) {
        m_pnlvisible->show();
        m_spl2->show();
        layout->activate();
    }
}

// Like the three accessors after it, this builds the page's controls when they are not there yet,
// so the result can be used before the page has been shown.
TzkRadioButton *TzkPermissionGrid::rdogrant()
{
    BuildControls();
    return m_rdogrant;
}

TzkRadioButton *TzkPermissionGrid::rdoall()
{
    BuildControls();
    return m_rdoall;
}

TzkListView *TzkPermissionGrid::lstResource()
{
    BuildControls();
    return m_lstResource;
}

TzkStringGrid *TzkPermissionGrid::grdGrant()
{
    BuildControls();
    return m_grdGrant;
}

// Builds the controls at the page's first Show and follows the two panels' widths. The events are
// passed on, not consumed, so the widgets still handle them. A panel may be resized while the page
// is still being built, which is why the resize handlers check for that.
bool TzkPermissionGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched == m_page)
        BuildControls();
    else if (event->type() == QEvent::Resize) {
        if (watched == m_pnlGrant)
            pnlGrantResize();
        else if (watched == m_pnlResource)
            pnlResourceResize();
    }
    return QObject::eventFilter(watched, event);
}

// Puts the same use text before the list query and before each class's grant query, so that both
// read the same database. Call it again whenever that text changes.
void TzkPermissionGrid::PrepareQueries(const QString &useText)
{
    qryResource->Close();
    qryResource->SetSQL(useText + m_config.SecurableQuery);
    m_grantSQL.clear();
    for (const TSecurableClass &c : m_config.Classes)
        m_grantSQL << useText + c.GrantQuery;
    qryGrant->Close();
    // No class matches -1, so the next load hands qryGrant its new SQL. Without this it could go
    // on with the text of the previous database.
    m_grantClass = -1;
}

void TzkPermissionGrid::SetConnection(TFDConnection *connection)
{
    for (TFDQuery *q : {qryResource, qryGrant})
        if (q->Connection() != connection)
            q->SetConnection(connection);
}

// Touches the grid without a check of its own: callers make sure the controls are built. With
// `editable` false the boxes are for viewing.
void TzkPermissionGrid::ClearGrid(bool editable)
{
    m_grdGrant->Clear();
    for (int c = gcGrant; c <= gcDeny; ++c)
        m_grdGrant->SetEditStyles(c, editable ? geCheckBox : geViewCheckBox);
}

void TzkPermissionGrid::ShowViewOnly()
{
    // Controls built later start so.
    if (!ControlsBuilt())
        return;
    m_grdGrant->SetEditorMode(false);
    m_grdGrant->SetOptions(m_grdGrant->Options() & ~TGridOptions(goEditing));
    ClearGrid(false);
}

void TzkPermissionGrid::CloseEditor()
{
    if (ControlsBuilt())
        m_grdGrant->SetEditorMode(false);
}

void TzkPermissionGrid::FillList()
{
    // Clearing and adding items can change the selection; while m_filling is set,
    // lstResourceSelectItem ignores that. The rollback restores the flag on an exception too.
    const QScopedValueRollback filling(m_filling, true);
    m_lstResource->BeginUpdate();
    m_lstResource->ClearItems();
    for (int i = 0; i < m_rows.size(); ++i) {
        const TSecurableRow &row = m_rows.at(i);
        const TSecurableClass &cls = m_config.Classes.at(m_config.ClassOf(row.Type));
        // The list has two columns, so the subitems after the class text are not shown. The last
        // one is the row's index into m_rows and AGrants; the selection goes by it and not by the
        // position in the list.
        m_lstResource->AddItem(row.Name, cls.Image, {cls.ListText, row.Type, row.HasPerms, QString::number(i)});
    }
    m_lstResource->EndUpdate();
}

// Reads the securables first, then the principal's permissions on each. The old rows stay until
// the new list is read to its end. If a grant query fails after that, the exception leaves AGrants
// shorter than m_rows, which the index checks of the selection methods allow for.
void TzkPermissionGrid::LoadSecurables()
{
    const QString principal = m_host.PrincipalName();
    qryResource->Close();
    qryResource->ParamByName(QStringLiteral("NAME")).SetAsWideString(principal);
    qryResource->Open();
    if (qryResource->Eof()) {
        qryResource->Close();
        // The query lists securables whether or not the principal has permissions on them, so an
        // empty result means the definitions could not be read, not that nothing was granted.
        // Script mode ends without the message.
        if (!m_host.ScriptMode() && m_host.NotFound)
            m_host.NotFound(QStringLiteral("定義情報を読み込めませんでした。"));
        throw EAbort();
    }

    QList<TSecurableRow> taken;
    // Until the page is built, its choice is the first one: the securables
    // with a permission.
    const bool all = ControlsBuilt() && m_rdoall->isChecked();
    const bool granted = !ControlsBuilt() || m_rdogrant->isChecked();
    try {
        for (qryResource->First(); !qryResource->Eof(); qryResource->Next()) {
            TSecurableRow r{qryResource->FieldByName(QStringLiteral("ResName"))->AsString(),
                            qryResource->FieldByName(QStringLiteral("ResType"))->AsString(),
                            qryResource->FieldByName(QStringLiteral("HasPerms"))->AsString()};
            if (all || (granted && r.HasPerms == QLatin1String("1")))
                taken << r;
        }
    } catch (...) {
        qryResource->Close();
        throw;
    }
    qryResource->Close();

    m_rows = taken;
    if (ControlsBuilt()) {
        FillList();
        ClearGrid(false);
    }

    AGrants.clear();
    AGrants.reserve(taken.size());
    const QString login = m_host.Login ? m_host.Login() : QString();
    for (int i = 0; i < taken.size(); ++i) {
        RecGrants rec;
        rec.RsType = m_config.ClassOf(taken.at(i).Type);
        rec.Grantee = taken.at(i).Name;
        const TSecurableClass &cls = m_config.Classes.at(rec.RsType);
        const int n = int(cls.Permissions.size());
        // Defaults for permissions without a row. With one row, "G" for ALTER granted by dbo, the
        // ALTER entry becomes dbo and "G" in both state lists, and the others keep "R".
        rec.Grantor = QStringList(n, cls.GrantorIsSecurable ? rec.Grantee : login);
        rec.OldAut = QStringList(n, kR);
        rec.NewAut = rec.OldAut;

        // Rows come by name, so users and schemas can alternate. The SQL is set again when the
        // class changes; otherwise new parameter values are enough.
        if (m_grantClass != rec.RsType) {
            qryGrant->Close();
            qryGrant->SetSQL(m_grantSQL.value(rec.RsType));
            m_grantClass = rec.RsType;
        }
        qryGrant->Close();
        qryGrant->ParamByName(QStringLiteral("CLASS")).SetAsString(cls.ClassCode);
        qryGrant->ParamByName(QStringLiteral("GRANTEE")).SetAsWideString(principal);
        qryGrant->ParamByName(QStringLiteral("SECURABLE")).SetAsWideString(rec.Grantee);
        try {
            qryGrant->Open();
            for (qryGrant->First(); !qryGrant->Eof(); qryGrant->Next()) {
                const QString perm = qryGrant->Fields(2)->AsString();
                for (int j = 0; j < n; ++j) {
                    if (cls.Permissions.at(j).compare(perm, Qt::CaseInsensitive) != 0)
                        continue;
                    rec.Grantor[j] = qryGrant->Fields(1)->AsString();
                    rec.OldAut[j] = qryGrant->Fields(0)->AsString().trimmed();
                    rec.NewAut[j] = rec.OldAut[j];
                    break;
                }
            }
        } catch (...) {
            qryGrant->Close();
            throw;
        }
        qryGrant->Close();
        AGrants << rec;
    }
}

// Index into AGrants of the selected row, or -1 without controls, without a selection or when the
// stored index is out of range.
int TzkPermissionGrid::SelectedRecord() const
{
    if (!ControlsBuilt())
        return -1;
    const QList<int> selected = m_lstResource->SelectedItems();
    if (selected.isEmpty())
        return -1;
    bool ok = false;
    const int i = m_lstResource->Item(selected.first()).SubItem(3).toInt(&ok);
    return ok && i >= 0 && i < AGrants.size() ? i : -1;
}

// `item` must be the row selected in the list: ticking a box below runs grdGrantSetEditText, which
// finds its record through SelectedRecord and not through `item`. For another row the states would
// land in the wrong record.
void TzkPermissionGrid::lstResourceSelectItem(int item, bool selected)
{
    if (m_filling)
        return;
    BuildControls();
    if (!selected || item < 0) {
        // Nothing selected: no record for a check mark to land on.
        ShowViewOnly();
        return;
    }
    bool ok = false;
    const int i = m_lstResource->Item(item).SubItem(3).toInt(&ok);
    if (!ok || i < 0 || i >= AGrants.size())
        return;
    const RecGrants &rec = AGrants.at(i);
    const TSecurableClass &cls = m_config.Classes.at(rec.RsType);
    const int n = int(rec.NewAut.size());
    m_grdGrant->setUpdatesEnabled(false);
    ClearGrid(true);
    // Row 0 is the header, so permission j is in row j + 1; grdGrantSetEditText subtracts the one
    // again.
    m_grdGrant->SetRowCount(n + 1);
    for (int j = 0; j < n; ++j) {
        m_grdGrant->SetCells(gcName, j + 1, cls.Permissions.value(j));
        m_grdGrant->SetCells(gcGrantor, j + 1, rec.Grantor.value(j));
        // Through the edit path, as a click: the cell rules give the row
        // its other boxes, and the state they give equals NewAut.
        const QString &state = rec.NewAut.at(j);
        if (state == kG)
            m_grdGrant->SetChecked(gcGrant, j + 1, true);
        else if (state == kW)
            m_grdGrant->SetChecked(gcWithGrant, j + 1, true);
        else if (state == kD)
            m_grdGrant->SetChecked(gcDeny, j + 1, true);
    }
    m_grdGrant->setUpdatesEnabled(true);
}

void TzkPermissionGrid::grdGrantSetEditText(int ACol, int ARow, const QString &Value)
{
    const int i = SelectedRecord();
    if (i < 0 || ARow < 1 || ARow > AGrants.at(i).NewAut.size() || ACol < gcGrant || ACol > gcDeny)
        return;
    ApplyGrantCellRules(m_grdGrant, gcGrant, ACol, ARow, Value);
    // The grant option is tested first because a row can have both its box and the plain grant box
    // ticked; tested the other way round, the option would be lost and the state stored as "G".
    const QString state = m_grdGrant->Checked(gcWithGrant, ARow) ? kW
                          : m_grdGrant->Checked(gcGrant, ARow)   ? kG
                          : m_grdGrant->Checked(gcDeny, ARow)    ? kD
                                                                 : kR;
    RecGrants &rec = AGrants[i];
    // Filling the grid gives the state it already holds: nothing changes.
    if (rec.NewAut.at(ARow - 1) == state)
        return;
    rec.NewAut[ARow - 1] = state;
    // The host hears of a state that differs from the loaded one. Going from "R" to "G" and back
    // to "R" stores "R" again but leaves Modified set, and the script then has no statement for
    // that permission.
    if (state != rec.OldAut.at(ARow - 1)) {
        rec.Modified = true;
        m_host.SetModified();
    }
}

// Appends to `Lines`, and adds nothing while the host says the page is hidden. A host without a
// PageVisible callback counts as visible. It works from AGrants, so the controls need not exist.
void TzkPermissionGrid::MakeGrantScript(QStringList &Lines) const
{
    if (m_host.PageVisible && !m_host.PageVisible())
        return;
    Lines << PermissionGrantScript(AGrants, m_config.Classes, m_host.ScriptContext());
}

// The choice of view takes effect through a load, which replaces AGrants and with it the edits not
// yet applied.
void TzkPermissionGrid::rdograntClick()
{
    if (m_host.Reload)
        m_host.Reload();
}

// Gives the grantor column what the other four leave. With the starting widths and a panel of 560
// that is 560 - 175 - 75 - 75 - 75 - 20 = 140; at 500 it would be 80, so the minimum of 100 holds.
void TzkPermissionGrid::pnlGrantResize()
{
    if (!ControlsBuilt())
        return;
    // The panel's width: the grid itself is laid out after the panel's resize.
    const int w = m_pnlGrant->contentsRect().width() - m_grdGrant->ColWidths(gcName) - m_grdGrant->ColWidths(gcGrant)
                  - m_grdGrant->ColWidths(gcWithGrant) - m_grdGrant->ColWidths(gcDeny) - 20;
    // A narrow window scrolls rather than hide who granted.
    m_grdGrant->SetColWidths(gcGrantor, std::max(w, 100));
}

// The class column takes the rest beside the name column: a panel of 300 with the name at 150
// leaves 300 - 150 - 20 = 130. The minimum of 20 keeps the width from going negative in a narrow
// panel.
void TzkPermissionGrid::pnlResourceResize()
{
    if (!ControlsBuilt())
        return;
    const int w = m_pnlResource->contentsRect().width() - m_lstResource->ColumnWidth(0) - 20;
    m_lstResource->SetColumnWidth(1, std::max(w, 20));
}
