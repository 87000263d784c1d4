/*
 * Runs the window that edits one database user: its login, default schema, owned schemas and
 * permissions, with a source page for the script. PrepareQueries ties the queries to the database
 * in the field, LoadData fills the pages, and ScriptState turns the fields and the grid's ticks
 * into input for the script functions. A compile passes through CheckFields, which stores the
 * change in *m_change for CompileRoad and BuildCompileScript to read. m_loading marks field
 * changes made by code, and the values kept by the load are what later edits are compared with.
 */
#include "editors/security/fuser.h"

#include "editors/security/frole.h"
#include "editors/security/principal_p.h"

#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "connection/fsqlwait.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "editors/security/flogin.h"
#include "platform/db/dbquery.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

template<class T>
T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// Columns of grdSchema. LoadOwnedSchemas fills its rows by position, so a change of order here
// must be made there and in the header texts too.
constexpr int kOwnedCheck = 0;
constexpr int kOwnedSchema = 1;
constexpr int kOwnedOwner = 2;

} // namespace

TfrmUser::TfrmUser(TfrmObject *owner)
    : TfrmPrincipalEditor(owner)
{
    SetObjType(3);
    // Comes before the queries because it creates m_grid, which is given its connection at the end
    // of this constructor.
    CreateControls();
    TFDConnection *connection = owner->dmSQLServer ? owner->dmSQLServer->Connection : nullptr;
    // The loop runs over the addresses of the members, so that each new query lands in its field.
    for (TFDQuery **q : {&qryUser, &qryLogin, &qrySchema}) {
        *q = new TFDQuery(this);
        (*q)->SetConnection(connection);
    }
    qryUser->setObjectName(QStringLiteral("qryUser"));
    qryLogin->setObjectName(QStringLiteral("qryLogin"));
    qrySchema->setObjectName(QStringLiteral("qrySchema"));
    m_grid->SetConnection(connection);
}

TfrmUser::~TfrmUser() = default;

void TfrmUser::CreateControls()
{
    resize(720, 520);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(2);

    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    header->addWidget(CreateColorPanel(this));
    header->addWidget(CreateCommandBar(this), 1);
    root->addLayout(header);

    pnlName = named(new QWidget(this), "pnlName");
    auto *names = new QHBoxLayout(pnlName);
    names->setContentsMargins(6, 2, 6, 2);
    names->addWidget(new QLabel(QStringLiteral("データベース"), pnlName));
    cmbDatabase = named(new TzkComboBox(pnlName), "cmbDatabase");
    cmbDatabase->SetEditable(true);
    cmbDatabase->setMinimumWidth(160);
    names->addWidget(cmbDatabase, 1);
    names->addSpacing(8);
    names->addWidget(new QLabel(QStringLiteral("名前"), pnlName));
    txtName = named(new TzkStrEdit(pnlName), "txtName");
    names->addWidget(txtName, 2);
    root->addWidget(pnlName);

    pagObject = named(CreatePages(this), "pagObject");
    root->addWidget(pagObject, 1);

    // Definition page.
    tabDefine = named(new QWidget, "tabDefine");
    auto *def = new QHBoxLayout(tabDefine);
    def->setContentsMargins(0, 0, 0, 0);
    spl1 = named(new QSplitter(Qt::Horizontal, tabDefine), "spl1");
    auto *left = new QWidget(spl1);
    left->setMinimumWidth(200);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(6, 6, 6, 6);
    pnlLogin = named(new QWidget(left), "pnlLogin");
    auto *login = new QVBoxLayout(pnlLogin);
    login->setContentsMargins(0, 0, 0, 0);
    login->addWidget(new QLabel(QStringLiteral("ログイン名"), pnlLogin));
    cmbLogin = named(new TzkComboBox(pnlLogin), "cmbLogin");
    cmbLogin->SetEditable(true);
    cmbLogin->setMaxVisibleItems(20);
    login->addWidget(cmbLogin);
    leftLayout->addWidget(pnlLogin);
    pnlDefSchema = named(new QWidget(left), "pnlDefSchema");
    auto *schema = new QVBoxLayout(pnlDefSchema);
    schema->setContentsMargins(0, 6, 0, 0);
    schema->addWidget(new QLabel(QStringLiteral("既定のスキーマ"), pnlDefSchema));
    cmbDefSchema = named(new TzkComboBox(pnlDefSchema), "cmbDefSchema");
    cmbDefSchema->SetEditable(true);
    cmbDefSchema->setMaxVisibleItems(20);
    schema->addWidget(cmbDefSchema);
    leftLayout->addWidget(pnlDefSchema);
    leftLayout->addStretch(1);
    pnlRight = named(new QWidget(spl1), "pnlRight");
    auto *right = new QVBoxLayout(pnlRight);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("ユーザーに所有されているスキーマ"), pnlRight);
    title->setAutoFillBackground(true);
    title->setBackgroundRole(QPalette::Button);
    title->setContentsMargins(4, 2, 4, 2);
    right->addWidget(title);
    grdSchema = named(new TzkStringGrid(pnlRight), "grdSchema");
    grdSchema->SetColCount(3);
    grdSchema->SetFixedCols(0);
    grdSchema->SetFixedRows(1);
    grdSchema->SetRowCount(2);
    grdSchema->SetDefaultRowHeight(18);
    grdSchema->SetHeader({QStringLiteral("所有"), QStringLiteral("スキーマ名"), QStringLiteral("スキーマの所有者")});
    grdSchema->SetColWidths(kOwnedCheck, 40);
    grdSchema->SetColWidths(kOwnedSchema, 160);
    grdSchema->SetColWidths(kOwnedOwner, 160);
    grdSchema->SetEditStyles(kOwnedCheck, geCheckBox);
    grdSchema->SetGridMode(geAccess);
    grdSchema->OnSetEditText = [this](TzkStringGrid *, int c, int r, const QString &v) {
        grdSchemaSetEditText(c, r, v);
    };
    right->addWidget(grdSchema, 1);
    spl1->addWidget(left);
    spl1->addWidget(pnlRight);
    spl1->setStretchFactor(1, 1);
    // 325 + 395 is 720, the width the window is given above. The stretch factor lets the right
    // pane take the extra width when the window grows.
    spl1->setSizes({325, 395});
    def->addWidget(spl1);
    pagObject->addTab(tabDefine, QStringLiteral("定義情報"));

    // Source page.
    tabSource = named(new QWidget, "tabSource");
    auto *src = new QVBoxLayout(tabSource);
    src->setContentsMargins(0, 0, 0, 0);
    fraMemo = named(new TfraMemo(tabSource), "fraMemo");
    src->addWidget(fraMemo);
    pagObject->addTab(tabSource, QStringLiteral("ソース"));

    // Resource page.
    tabResource = named(new QWidget, "tabResource");
    // The grid receives functions rather than values, so it sees the user and database as they are
    // in the fields at the time it asks.
    const TzkPermissionGrid::THost host = PrincipalGridHost(
        this, [this] { return UserName(); }, [this] { return DatabaseName(); },
        [this] { return ResourcePageVisible(); });
    m_grid = new TzkPermissionGrid(tabResource, this, UserPermissionConfig(), host);
    // Dragging the splitter resizes this pane without resizing the window, so resizeEvent alone
    // would not refit the columns.
    FitOnResize(pnlRight, [this] { FitColumns(); });
    // These are second pointers to the grid's own queries, not further queries.
    qryResource = m_grid->qryResource;
    qryGrant = m_grid->qryGrant;
    pagObject->addTab(tabResource, QStringLiteral("リソース"));
    pagObject->setCurrentWidget(tabResource);

    mnuUser = named(new QMenu(QStringLiteral("USER(&O)"), this), "mnuUser");
    mnuUser->addAction(actCompile);
    mnuUser->addAction(actDelete);

    // The signal also fires for texts set by code; m_loading keeps a load from marking the window
    // as modified.
    connect(txtName, &QLineEdit::textChanged, this, [this] {
        if (!m_loading)
            SetModified(true);
    });
    for (TzkComboBox *c : {cmbLogin, cmbDefSchema})
        connect(c, &QComboBox::currentTextChanged, this, [this] {
            if (!m_loading)
                SetModified(true);
        });
    // Fires for each change of the text, also while a name is being typed. For a new user that is
    // cheap: the query texts are rebuilt, but LoadData runs none of them.
    connect(cmbDatabase, &QComboBox::currentTextChanged, this, [this] {
        if (!m_loading)
            cmbDatabaseChange();
    });
    cmbDatabase->OnDropDown = [this] {
        QStringList items;
        Connection()->GetDatabase(items);
        // clear() would lose what the user typed, so the text is kept and put back. m_loading is
        // set meanwhile because the emptied field would otherwise look like a change of database
        // and start a load.
        const QString text = cmbDatabase->currentText();
        m_loading = true;
        cmbDatabase->clear();
        cmbDatabase->addItems(items);
        cmbDatabase->setEditText(text);
        m_loading = false;
    };
    cmbLogin->OnDropDown = [this] { cmbLoginDropDown(); };
    cmbDefSchema->OnDropDown = [this] {
        QStringList items;
        Connection()->GetUser(items, cmbDatabase->currentText(), false);
        const QString text = cmbDefSchema->currentText();
        // The former value is restored instead of plain false: a refill in the middle of a load
        // must not end the load's own protection.
        const bool loading = m_loading;
        m_loading = true;
        cmbDefSchema->clear();
        cmbDefSchema->addItems(items);
        cmbDefSchema->setEditText(text);
        m_loading = loading;
    };
    TakeCodeAssist(fraMemo->txtSQL);
    connect(fraMemo->txtSQL, &TzkMemo::OnChange, this, [this] {
        if (!m_loading)
            SetModified(true);
    });
}

// Before Prepare the opening arguments hold the name, afterwards the field does. A new user's name
// exists only in the field.
QString TfrmUser::UserName() const
{
    return m_prepared ? txtName->text() : ObjectName();
}

QString TfrmUser::DatabaseName() const
{
    return m_prepared ? cmbDatabase->currentText() : Database();
}

QString TfrmUser::WindowCaption() const
{
    return PrincipalCaption(TypeWord(), DatabaseName(), UserName(), Connection());
}

// Fills the name fields once; callers check m_prepared so that typed text is not overwritten.
void TfrmUser::Prepare()
{
    m_prepared = true;
    m_loading = true;
    cmbDatabase->setEditText(Database());
    txtName->setText(ObjectName());
    m_loading = false;
    // Must follow the fields and m_prepared, since DatabaseName() reads the field from then on and
    // its value goes into each query text.
    PrepareQueries();
    if (Connection()->IsAzure)
        cmbDatabase->setEnabled(false);
}

// The page is chosen ahead of the load, which writes the source text only if the source page is
// current.
void TfrmUser::BeforeFirstLoad()
{
    if (!m_prepared)
        Prepare();
    switch (m_openMode) {
    case omDefine:
    case omData: pagObject->setCurrentWidget(tabDefine); break;
    case omSource: pagObject->setCurrentWidget(tabSource); break;
    default: break;
    }
}

// Adapts captions, name fields and pages to IsNew(). It is called again once a new user exists on
// the server.
void TfrmUser::ChangedIsNew()
{
    if (!m_prepared)
        Prepare();
    if (IsNew()) {
        setWindowTitle(QStringLiteral("USER - 新規"));
        SetTaskCaption(QStringLiteral("新規"));
    } else {
        setWindowTitle(WindowCaption());
        SetTaskCaption(txtName->text());
    }
    EnableNameFields(IsNew());
    pagObject->setTabVisible(pagObject->indexOf(tabSource), !IsNew());
    if (IsNew()) {
        // A user that does not exist yet can hold no permissions. For an existing one LoadData
        // decides about this page.
        pagObject->setTabVisible(pagObject->indexOf(tabResource), false);
        pagObject->setCurrentWidget(tabDefine);
        txtName->setFocus();
    }
}

void TfrmUser::EnableNameFields(bool enabled)
{
    pnlName->setEnabled(enabled);
}

// Database names are part of the query texts, so this has to run again whenever the database
// changes. The text for master goes along because logins belong to the server, not to the user's
// database.
void TfrmUser::PrepareQueries()
{
    TfrmObject *owner = Connection();
    const QString use = owner->Use(DatabaseName());
    const TUserQueryTexts t = UserQueryTexts(owner->DBVer, owner->IsAzure, use, owner->Use(QStringLiteral("master")));
    qryUser->Close();
    qryUser->SetSQL(t.User);
    qryLogin->Close();
    qryLogin->SetSQL(t.Login);
    qrySchema->Close();
    qrySchema->SetSQL(t.Schema);
    m_grid->PrepareQueries(use);
}

// An existing user in a shown window gets CREATE only from the source page; the definition and
// resource pages change the user in place.
bool TfrmUser::IsCreateScript() const
{
    return IsNew() || ScriptMode() || pagObject->currentWidget() == tabSource;
}

bool TfrmUser::ResourcePageVisible() const
{
    return pagObject->isTabVisible(pagObject->indexOf(tabResource));
}

bool TfrmUser::SourceTabActive() const
{
    return pagObject->currentWidget() == tabSource;
}

TzkMemo *TfrmUser::SourceEditor() const
{
    return fraMemo->txtSQL;
}

bool TfrmUser::LoadObject()
{
    if (!m_prepared)
        Prepare();
    LoadData(false);
    return true;
}

// The order matters: user fields first, then the enabled state that depends on them, then schemas
// and permissions, and the source text last because it is built from all of these. Raises EAbort
// when the user is not found.
void TfrmUser::LoadData(bool Drop)
{
    TSQLWaitCursor wait;
    m_loading = true;
    // Runs on return and on an exception, so a failed load cannot leave m_loading set. SetModified
    // comes last and thereby also clears whatever closing the grid's editor may have marked.
    struct Finish
    {
        TfrmUser *w;
        ~Finish()
        {
            w->m_grid->CloseEditor();
            w->m_loading = false;
            w->SetModified(false);
        }
    } finish{this};

    TfrmObject *owner = Connection();
    // Version 9 is SQL Server 2005, the first with schemas separate from users. Below it the
    // default schema, the owned schemas and the resource page stay hidden.
    const bool v9 = owner->DBVer >= 9;
    const QString name = UserName();
    if (!IsNew()) {
        qryUser->Close();
        qryUser->ParamByName(QStringLiteral("NAME")).SetAsWideString(name);
        qryUser->Open();
        if (qryUser->Eof()) {
            qryUser->Close();
            if (!ScriptMode())
                Ask(QStringLiteral("定義情報を読み込めませんでした。"), MB_OK | MB_ICONERROR);
            throw EAbort();
        }
        m_loadedLogin = qryUser->Fields(0)->AsString();
        cmbLogin->setEditText(m_loadedLogin);
        if (v9) {
            m_loadedSchema = qryUser->Fields(1)->AsString();
            cmbDefSchema->setEditText(m_loadedSchema);
        }
        qryUser->Close();
    }
    // Names compare exactly: "DBO" is an ordinary user.
    m_loginEnabled = IsNew() || (TrimBlanks(cmbLogin->currentText()).isEmpty() && !IsFixedUserName(name));
    // The flag is kept as a member because ScriptState and ChangeItems need it too. An existing
    // user with a login is locked; one loaded without a login can be given one, unless it is a
    // fixed user such as "guest".
    pnlLogin->setEnabled(m_loginEnabled);
    // This list is shorter than the one for logins: "guest" cannot be given a login here, but its
    // default schema can be edited.
    m_defSchemaEnabled = IsNew()
                         || !(name == QLatin1String("dbo") || name == QLatin1String("sys")
                              || name == QLatin1String("INFORMATION_SCHEMA"));
    pnlDefSchema->setEnabled(m_defSchemaEnabled);
    pnlRight->setVisible(v9);
    pnlDefSchema->setVisible(v9);
    // Handle 1 is the bar between the two panes. It is hidden along with the right pane, since
    // there is nothing left to drag.
    if (spl1->count() > 1)
        spl1->handle(1)->setVisible(v9);

    const bool resource = !IsNew() && v9;
    pagObject->setTabVisible(pagObject->indexOf(tabResource), resource);
    if (resource) {
        LoadOwnedSchemas();
        // A CREATE or DROP script does not read the permissions: only a
        // window and the permission script load them.
        if (!ScriptMode() || m_resourceScript)
            LoadSecurables();
        m_grid->ShowViewOnly();
    }
    if (!ScriptMode() && SourceTabActive()) {
        // The lines come from the fields and grids filled above, so this block cannot move further
        // up.
        QStringList lines;
        if (Drop)
            MakeDropScript(lines);
        else
            MakeCreateScript(lines);
        ShowSourceLines(fraMemo, lines);
    }
    FitColumns();
}

// Lists the schemas of the database with their owners, ticks those the user owns, and saves that
// state as the one later changes are measured against.
void TfrmUser::LoadOwnedSchemas()
{
    grdSchema->Clear();
    grdSchema->SetOptions(grdSchema->Options() & ~TGridOptions(goEditing));
    grdSchema->SetGridMode(geAccess);
    grdSchema->SetEditStyles(kOwnedCheck, geCheckBox);
    int row = 0;
    qrySchema->Close();
    qrySchema->Open();
    // A failure while reading closes the query before the error goes on, so that it is not left
    // open.
    try {
        for (qrySchema->First(); !qrySchema->Eof(); qrySchema->Next()) {
            ++row;
            // Row 0 is the header. With a row count of 2 the first schema fits into row 1; the
            // second, row 2, makes the grid grow to 3.
            if (row >= grdSchema->RowCount())
                grdSchema->SetRowCount(row + 1);
            grdSchema->SetRows(row, {QString(), qrySchema->Fields(0)->AsString(), qrySchema->Fields(1)->AsString()});
        }
    } catch (...) {
        qrySchema->Close();
        throw;
    }
    grdSchema->Save();
    const QString name = UserName();
    // The comparison is case-sensitive: a schema owned by "App" is not ticked for a user named
    // "app".
    for (int r = 1; r <= row; ++r)
        if (grdSchema->Cells(kOwnedOwner, r) == name)
            grdSchema->SetCells(kOwnedCheck, r, QStringLiteral("1"));
    qrySchema->Close();
    // Saved after the ticks are set, so SaveCells gives "1" for a schema owned at load.
    // ScriptState relies on this to tell a new tick from an old one.
    grdSchema->Save();
    grdSchema->SetEditorMode(false);
}

void TfrmUser::grdSchemaSetEditText(int ACol, int ARow, const QString &Value)
{
    Q_UNUSED(Value)
    // dbo keeps the schemas dbo owns: giving them "back to dbo" means nothing.
    if (ACol == kOwnedCheck && !IsNew() && UserName() == QLatin1String("dbo")
        && grdSchema->Cells(kOwnedOwner, ARow) == QLatin1String("dbo") && !grdSchema->Checked(kOwnedCheck, ARow)
        && grdSchema->SaveCells(kOwnedCheck, ARow) == QLatin1String("1")) {
        // For the user "dbo" and a schema "sales" owned by "dbo", unticking leaves Checked false
        // and the saved cell "1"; the tick is put back and the window does not become modified.
        grdSchema->SetCells(kOwnedCheck, ARow, QStringLiteral("1"));
        return;
    }
    SetModified(true);
}

// Collects everything the script functions need. Names found in the catalogue are marked, since
// they are bracketed as they stand, while typed ones may have brackets already.
TUserScriptState TfrmUser::ScriptState() const
{
    TUserScriptState s;
    s.Name = UserName();
    s.Login = cmbLogin->currentText();
    s.DefSchema = cmbDefSchema->currentText();
    s.IsNew = IsNew();
    s.NameFromCatalogue = !IsNew();
    // Loaded or listed logins count as catalogue names. The isEmpty test keeps an empty field from
    // matching when no login was loaded.
    s.LoginFromCatalogue = (!m_loadedLogin.isEmpty() && s.Login == m_loadedLogin) || ComboLists(cmbLogin, s.Login);
    s.SchemaFromCatalogue =
        (!m_loadedSchema.isEmpty() && s.DefSchema == m_loadedSchema) || ComboLists(cmbDefSchema, s.DefSchema);
    s.LoginEnabled = m_loginEnabled;
    s.DefSchemaEnabled = m_defSchemaEnabled;
    s.OwnedShown = Connection()->DBVer >= 9;
    // Starts below the header. Rows without a schema name, such as the blank one of an empty grid,
    // are passed over.
    for (int r = 1; r < grdSchema->RowCount(); ++r) {
        if (grdSchema->Cells(kOwnedSchema, r).isEmpty())
            continue;
        const QString schema = grdSchema->Cells(kOwnedSchema, r);
        // Both the present and the saved tick go in, so that a change of ownership can be told
        // from an unchanged one. A schema without an entry in m_ownerGrants gets an empty list.
        s.Owned.append({schema, grdSchema->Checked(kOwnedCheck, r),
                        grdSchema->SaveCells(kOwnedCheck, r) == QLatin1String("1"), m_ownerGrants.value(schema)});
    }
    return s;
}

TUserScriptContext TfrmUser::ScriptContext() const
{
    return PrincipalScriptContext(this, DatabaseName());
}

void TfrmUser::MakeCreateScript(QStringList &Lines) const
{
    UserCreateScript(Lines, ScriptState(), ScriptContext());
}

void TfrmUser::MakeAlterScript(QStringList &Lines) const
{
    UserAlterScript(Lines, ScriptState(), ScriptContext());
}

void TfrmUser::MakeDropScript(QStringList &Lines) const
{
    UserDropScript(Lines, ScriptState(), ScriptContext());
}

void TfrmUser::CheckFields()
{
    if (cmbDatabase->IsNull())
        FieldError(QStringLiteral("データベース名を入力して下さい。"), cmbDatabase);
    if (const QString message = NameFieldMessage(txtName->text(), IsNew() || txtName->IsChanged()); !message.isEmpty())
        FieldError(message, txtName);
    const QString name = txtName->text();
    // Three of the built-in users pass without a login; "dbo" is not among them.
    if (cmbLogin->IsNull() && name != QLatin1String("sys") && name != QLatin1String("guest")
        && name != QLatin1String("INFORMATION_SCHEMA"))
        // dbo's login field is disabled: the message alone, the focus stays.
        FieldError(QStringLiteral("ログイン名を入力して下さい。"), pnlLogin->isEnabled() ? cmbLogin : nullptr);
    // The road of the compile depends on its statements: built here.
    *m_change = PrepareChange();
}

// The functions read the window when they are called, so the fields and m_ownerGrants must be in
// place by then.
TPrincipalBuilders TfrmUser::Builders() const
{
    TPrincipalBuilders b;
    b.Create = [this](QStringList &l) { MakeCreateScript(l); };
    b.Alter = [this](QStringList &l) { MakeAlterScript(l); };
    b.Drop = [this](QStringList &l) { MakeDropScript(l); };
    b.Grant = [this](QStringList &l) { MakeGrantScript(l); };
    return b;
}

// Picks the statements by the page in front: source replaces the user, definition alters it or
// creates a new one, and resource changes permissions.
TPrincipalChange TfrmUser::PrepareChange()
{
    QWidget *page = pagObject->currentWidget();
    const QString text = fraMemo->txtSQL->Lines()->GetTextStr();
    // The source page replaces the user; dbo, sys, guest and
    // INFORMATION_SCHEMA are never dropped: their text runs as it is.
    if (page == tabSource && !IsNew() && !IsFixedUserName(UserName())) {
        QStringList drop;
        MakeDropScript(drop);
        return PrincipalSourceCompile(this, kkUser, DatabaseName(), UserName(), drop, text);
    }
    // A built-in user on the source page gets here as well, as ppSource, because the branch above
    // leaves it out. A page that is neither source nor definition counts as the resource page.
    const TPrincipalPage kind = page == tabSource ? ppSource : page == tabDefine ? ppDefine : ppResource;
    // What the owner changes read serves this change alone.
    const auto forget = qScopeGuard([this] { m_ownerGrants.clear(); });
    // Only the definition page can change schema owners, so only it reads their permissions. The
    // member pointer tells the helper which field of an owned entry holds the schema name.
    if (kind == ppDefine)
        m_ownerGrants = ReadTickedOwnerChanges(Connection(), DatabaseName(), IsCreateScript(), ScriptState(),
                                               &TUserScriptState::TOwned::Schema);
    // The script and the change items are both made in this expression, while m_ownerGrants is
    // still filled; the guard empties it afterwards.
    return PrincipalChange(PrincipalCompileScript(kind, IsCreateScript(), text, Builders()), kind == ppSource,
                           ChangeItems());
}

// Describes each editable setting by a key, a text for the user, the value wanted and the value
// loaded. Locked fields give no item.
QList<TChangeItem> TfrmUser::ChangeItems() const
{
    QList<TChangeItem> items;
    const TUserScriptState s = ScriptState();
    if (m_loginEnabled)
        items << TChangeItem{QStringLiteral("login"),
                             QStringLiteral("ログイン ") + s.Login + QStringLiteral(" への割り当て"), s.Login,
                             m_loadedLogin};
    if (Connection()->DBVer >= 9 && m_defSchemaEnabled)
        items << TChangeItem{QStringLiteral("schema"), QStringLiteral("既定のスキーマ ") + s.DefSchema, s.DefSchema,
                             m_loadedSchema};
    const auto tick = [](bool on) { return on ? QStringLiteral("1") : QString(); };
    // Ticking "sales", which was not owned at load, gives the key "s:sales" with "1" wanted and an
    // empty loaded value. The prefix keeps a schema called "login" apart from the login item.
    for (const TUserScriptState::TOwned &o : s.Owned)
        items << TChangeItem{QStringLiteral("s:") + o.Schema,
                             QStringLiteral("スキーマ ") + o.Schema
                                 + (o.Checked ? QStringLiteral(" の所有") : QStringLiteral(" の所有の解除")),
                             tick(o.Checked), tick(o.SavedChecked)};
    if (ResourcePageVisible())
        items << PermissionChangeItems(m_grid->AGrants, m_grid->Config().Classes);
    return items;
}

// A cancelled or failed compile passes straight on, except after a run without a transaction:
// there some statements may have taken effect, so the window is brought up to date with the
// server.
void TfrmUser::Compile()
{
    *m_change = {};
    try {
        TfrmObjectEditor::Compile();
    } catch (const EAbort &) {
        if (!RefusedOutsideTransaction(*m_change))
            throw;
        // The drop may have succeeded and the CREATE failed, so the server is asked whether the
        // user is still there.
        const bool exists = PrincipalExists(Connection(), kkUser, DatabaseName(), UserName());
        AfterRefusedRun(
            this, *m_change, exists, QStringLiteral("ユーザー「") + UserName() + QStringLiteral("」"),
            [this] {
                // Set before ChangedIsNew, which reads it to choose pages and captions. LoadAll
                // then reads the user as the run left it.
                SetIsNew(false);
                ChangedIsNew();
                LoadAll();
            },
            [this] { return ChangeItems(); });
    }
}

QStringList TfrmUser::BuildCompileScript()
{
    return PrincipalChangeScript(*m_change);
}

QStringList TfrmUser::BuildDropScript() const
{
    return PrincipalScript(true, Builders());
}

QStringList TfrmUser::BuildScript(bool drop) const
{
    return PrincipalScript(drop, Builders());
}

// The permission script has no separate drop form, so the request for one makes no difference.
QStringList TfrmUserResourceScript::BuildScript(bool drop) const
{
    Q_UNUSED(drop)
    QStringList lines;
    MakeGrantScript(lines);
    return lines;
}

TfrmObjectEditor::TCompileRoad TfrmUser::CompileRoad() const
{
    return PrincipalCompileRoad(*m_change, true);
}

TfrmObjectEditor::TCompileNames TfrmUser::CompileNames() const
{
    // The preview names no database (the script carries its use line); the
    // source history keeps the user under its own database.
    return {QString(), DatabaseName(), QString(), UserName(), ObjType(), QString()};
}

// From version 9 on, the user "app" gives the use text followed by " DROP USER [app]". The leading
// blank separates the statement from the use text, as both run in one batch.
QStringList TfrmUser::DeleteScript() const
{
    const QString name = BracketCatalogName(UserName());
    return {Connection()->Use(DatabaseName())
            + (Connection()->DBVer < 9 ? QStringLiteral(" EXEC sp_revokedbaccess ") : QStringLiteral(" DROP USER "))
            + name};
}

// DeleteScript returns a single item, so joining without a separator changes nothing. Several
// items would run into each other here.
void TfrmUser::RunDrop(const QStringList &sql)
{
    TSQLWaitCursor wait;
    TfrmObject *owner = Connection();
    if (owner->DBVer >= 9)
        owner->ExecuteSQL(sql.join(QString()));
    else // sp_revokedbaccess refuses a transaction.
        ExecuteOutsideTransaction(owner, sql.join(QString()));
}

// The queries must be rebuilt first, or the load would still read from the former database.
void TfrmUser::cmbDatabaseChange()
{
    PrepareQueries();
    LoadData(false);
}

// The logins are read completely before the combo is touched, so a failing query leaves the old
// list and text in place.
void TfrmUser::cmbLoginDropDown()
{
    QStringList items;
    qryLogin->Close();
    qryLogin->Open();
    for (qryLogin->First(); !qryLogin->Eof(); qryLogin->Next())
        items << qryLogin->Fields(0)->AsString();
    qryLogin->Close();
    // The typed text outlives the refill, and m_loading is set so that clearing the field does not
    // count as an edit. Its former value returns at the end in case a load is under way.
    const QString text = cmbLogin->currentText();
    const bool loading = m_loading;
    m_loading = true;
    cmbLogin->setUpdatesEnabled(false);
    cmbLogin->clear();
    cmbLogin->addItems(items);
    cmbLogin->setEditText(text);
    cmbLogin->setUpdatesEnabled(true);
    m_loading = loading;
}

// Shares the width left by the tick column between the two name columns. With w = 395 and c0 = 40,
// h is (395 - 40 - 20) / 2 = 167 and the owner column gets 168, leaving 20 free. In a very narrow
// pane both stay at 40.
void TfrmUser::FitColumns()
{
    const int w = pnlRight->contentsRect().width();
    const int c0 = grdSchema->ColWidths(kOwnedCheck);
    const int h = std::max((w - c0 - 20) / 2, 40);
    grdSchema->SetColWidths(kOwnedSchema, h);
    grdSchema->SetColWidths(kOwnedOwner, std::max(w - c0 - h - 20, 40));
    m_grid->pnlResourceResize();
    m_grid->pnlGrantResize();
}

void TfrmUser::resizeEvent(QResizeEvent *event)
{
    TfrmObjectEditor::resizeEvent(event);
    FitColumns();
}

// Goes through the derived window class, whose BuildScript writes the permissions instead of the
// user's definition.
void GetUserScriptResource(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                           TScriptSink &sink)
{
    TfrmObjectEditor::WriteScript<TfrmUserResourceScript>(owner, request, options, sink);
}

// Also registers the role, schema and login windows, so this one call covers the whole group.
void RegisterSecurityEditorWindows()
{
    RegisterWindow(QStringLiteral("TfrmUser"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        // The empty argument is the schema, which a user does not have. The open mode is set
        // through the callback because it must be known before the first load picks a page.
        return TfrmObjectEditor::Open<TfrmUser>(owner, a.DataBase, QString(), a.ObjectName,
                                                [&a](TfrmUser &w) { w.SetOpenMode(a.OpenMode); });
    });
    RegisterScriptGenerator(QStringLiteral("TfrmUser"), &TfrmObjectEditor::WriteScript<TfrmUser>);
    RegisterRoleAndSchemaWindows();
    RegisterLoginEditorWindows();
}
