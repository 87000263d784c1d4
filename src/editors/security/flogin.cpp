/*
 * Edits a SQL Server login on three pages: definition, source text and server permissions.
 * LoadData fills the controls from the catalogue, LoadUserMapping adds the database rows, and the
 * values saved at the end of the load later tell what was changed. ScriptState gathers the
 * controls into a plain record from which the CREATE, ALTER and DROP texts are built. In a compile
 * CheckFields must come first: it stores the change in m_change, which the script, the choice of
 * road and the handling of a refused run all read. While m_loading is set, changes made by code do
 * not mark the window as modified.
 */
#include "editors/security/flogin.h"

#include "editors/security/principal_p.h"

#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "connection/fobject_sql.h"
#include "connection/fsqlwait.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "platform/db/dbquery.h"
#include "platform/db/dbsql.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Returns the widget with its own type, so that creating, naming and assigning it fit in one
// expression.
template<class T>
T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// Bits arrive as text: "1", "True" (the layer) or "true".
bool BitText(const QString &text)
{
    const QString t = text.trimmed().toUpper();
    return t == QLatin1String("1") || t == QLatin1String("TRUE");
}

} // namespace

TfrmLogin::TfrmLogin(TfrmObject *owner)
    : TfrmPrincipalEditor(owner)
{
    SetObjType(119);
    setProperty("HelpContext", 40200);
    // CreateControls also creates m_grid, so the grid's connection can be set only after it.
    CreateControls();
    // Without a data module the queries are still created, but with a null connection.
    TFDConnection *connection = owner->dmSQLServer ? owner->dmSQLServer->Connection : nullptr;
    for (TFDQuery **q : {&qryLogin, &qryLoginOpt, &qryUser}) {
        *q = new TFDQuery(this);
        (*q)->SetConnection(connection);
    }
    qryLogin->setObjectName(QStringLiteral("qryLogin"));
    qryLoginOpt->setObjectName(QStringLiteral("qryLoginOpt"));
    qryUser->setObjectName(QStringLiteral("qryUser"));
    m_grid->SetConnection(connection);
}

TfrmLogin::~TfrmLogin() = default;

// The change signals are connected at the end, after the start values are set, so that building
// the window does not count as an edit.
void TfrmLogin::CreateControls()
{
    resize(866, 540);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(2);

    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    header->addWidget(CreateColorPanel(this));
    QWidget *bar = CreateCommandBar(this);
    // The four buttons on one row beside the name.
    bar->setMinimumWidth(4 * 78 + 8);
    header->addWidget(bar);
    pnlName = named(new QWidget(this), "pnlName");
    auto *names = new QHBoxLayout(pnlName);
    names->setContentsMargins(6, 2, 6, 2);
    names->addWidget(new QLabel(QStringLiteral("\u3000名前"), pnlName));
    txtName = named(new TzkStrEdit(pnlName), "txtName");
    txtName->setMinimumWidth(200);
    names->addWidget(txtName, 1);
    header->addWidget(pnlName, 1);
    root->addLayout(header);

    pagObject = named(CreatePages(this), "pagObject");
    root->addWidget(pagObject, 1);

    // Each page goes on the tab widget before its controls are built: a
    // finished page moved there would resolve fonts and palettes of all its
    // controls once more.
    // Definition page.
    tabDefine = named(new QWidget, "tabDefine");
    pagObject->addTab(tabDefine, QStringLiteral("定義情報"));
    auto *def = new QHBoxLayout(tabDefine);
    def->setContentsMargins(0, 0, 0, 0);
    spl1 = named(new QSplitter(Qt::Horizontal, tabDefine), "spl1");
    pnlLeft = named(new QWidget(spl1), "pnlLeft");
    pnlLeft->setMinimumWidth(240);
    auto *left = new QVBoxLayout(pnlLeft);
    left->setContentsMargins(6, 6, 6, 6);
    auto *method = new QGroupBox(QStringLiteral("認証方法"), pnlLeft);
    auto *methodLayout = new QHBoxLayout(method);
    rdoSQL = named(new TzkRadioButton(method), "rdoSQL");
    rdoSQL->setText(QStringLiteral("SQLServer認証"));
    rdoWIN = named(new TzkRadioButton(method), "rdoWIN");
    rdoWIN->setText(QStringLiteral("Windows認証"));
    rdoSQL->setChecked(true);
    methodLayout->addWidget(rdoSQL);
    methodLayout->addWidget(rdoWIN);
    methodLayout->addStretch(1);
    left->addWidget(method);
    // Returns the label so that LoadData can hide it together with its field on Azure.
    auto field = [&](const QString &caption, QWidget *w) {
        auto *label = new QLabel(caption, pnlLeft);
        left->addWidget(label);
        left->addWidget(w);
        return label;
    };
    txtPassword1 = named(new TzkStrEdit(pnlLeft), "txtPassword1");
    txtPassword2 = named(new TzkStrEdit(pnlLeft), "txtPassword2");
    for (TzkStrEdit *e : {txtPassword1, txtPassword2})
        e->setEchoMode(QLineEdit::Password);
    field(QStringLiteral("パスワード"), txtPassword1);
    field(QStringLiteral("(確認入力)"), txtPassword2);
    cmbDatabase = named(new TzkComboBox(pnlLeft), "cmbDatabase");
    cmbDatabase->SetEditable(true);
    cmbDatabase->setMaxVisibleItems(20);
    lblDatabase = field(QStringLiteral("既定データベース"), cmbDatabase);
    cmbLanguage = named(new TzkComboBox(pnlLeft), "cmbLanguage");
    cmbLanguage->SetEditable(true);
    cmbLanguage->setMaxVisibleItems(20);
    lblLanguage = field(QStringLiteral("既定言語"), cmbLanguage);
    left->addSpacing(6);
    chkLogin = named(new TzkCheckBox(QStringLiteral("ログインを拒否する"), pnlLeft), "chkLogin");
    chkPassPolicy = named(new TzkCheckBox(QStringLiteral("パスワードポリシーを適用する"), pnlLeft), "chkPassPolicy");
    chkPassPeriod = named(new TzkCheckBox(QStringLiteral("パスワードの期限を適用する"), pnlLeft), "chkPassPeriod");
    chkLock = named(new TzkCheckBox(QStringLiteral("ログインのロックアウトを解除する"), pnlLeft), "chkLock");
    // The expiration box depends on the policy box and is enabled by its handler. The unlock box
    // appears only when LoadData finds the login locked out.
    chkPassPeriod->setEnabled(false);
    chkLock->setEnabled(false);
    chkLock->setVisible(false);
    for (TzkCheckBox *c : {chkLogin, chkPassPolicy, chkPassPeriod, chkLock})
        left->addWidget(c);
    left->addStretch(1);

    pnlRight = named(new QWidget(spl1), "pnlRight");
    auto *right = new QVBoxLayout(pnlRight);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("ユーザー割当"), pnlRight);
    title->setAutoFillBackground(true);
    title->setBackgroundRole(QPalette::Button);
    title->setContentsMargins(4, 2, 4, 2);
    right->addWidget(title);
    grdUser = named(new TzkStringGrid(pnlRight), "grdUser");
    grdUser->SetColCount(4);
    grdUser->SetFixedCols(0);
    grdUser->SetFixedRows(1);
    grdUser->SetRowCount(2);
    grdUser->SetDefaultRowHeight(18);
    grdUser->SetScrollBars(ssVertical);
    // Editing starts switched off; grdUserSelectCell turns it on and off for the cell that is
    // entered.
    grdUser->SetOptions((grdUser->Options() | goColSizing | goTabs) & ~TGridOptions(goEditing));
    grdUser->SetHeader({QStringLiteral("データベース"), QStringLiteral("割当"), QStringLiteral("ユーザー"),
                        QStringLiteral("既定のスキーマ")});
    const int widths[] = {200, 40, 130, 130};
    for (int c = 0; c < 4; ++c)
        grdUser->SetColWidths(c, widths[c]);
    grdUser->SetEditStyles(ucMapped, geCheckBox);
    grdUser->SetEditStyles(ucSchema, gePickList);
    grdUser->SetGridMode(geAccess);
    grdUser->OnSelectCell = [this](TzkStringGrid *, int c, int r, bool &can) { grdUserSelectCell(c, r, can); };
    grdUser->OnSetEditText = [this](TzkStringGrid *, int c, int r, const QString &v) { grdUserSetEditText(c, r, v); };
    grdUser->OnGetPickListitems = [this](int c, int r, QStringList &items) { grdUserGetPickListitems(c, r, items); };
    right->addWidget(grdUser, 1);
    pnlRight->installEventFilter(this);
    spl1->addWidget(pnlLeft);
    spl1->addWidget(pnlRight);
    spl1->setStretchFactor(1, 1);
    spl1->setSizes({329, 537});
    def->addWidget(spl1);

    // Source page: its editor is built when the page is first shown, which
    // is before the page's load, or when the load needs it (SourceFrame).
    tabSource = named(new QWidget, "tabSource");
    pagObject->addTab(tabSource, QStringLiteral("ソース"));
    auto *src = new QVBoxLayout(tabSource);
    src->setContentsMargins(0, 0, 0, 0);
    tabSource->installEventFilter(this);

    // Resource page.
    tabResource = named(new QWidget, "tabResource");
    pagObject->addTab(tabResource, QStringLiteral("リソース"));
    // The permission grid asks the window through these callbacks, so it gets the name, mode and
    // options of the moment and not those of the construction.
    TzkPermissionGrid::THost host;
    host.PrincipalName = [this] { return LoginName(); };
    host.DatabaseName = [] { return QStringLiteral("master"); };
    host.Login = [this] { return Connection()->g_UserID; };
    host.ScriptMode = [this] { return ScriptMode(); };
    host.PageVisible = [this] { return ResourcePageVisible(); };
    host.SetModified = [this] { SetModified(true); };
    host.Reload = [this] { Reload(); };
    host.ScriptContext = [this] {
        TGrantScriptContext c;
        c.ScriptMode = ScriptMode();
        c.DatabaseOption = Options().Database;
        c.IsAzure = Connection()->IsAzure;
        c.LogonDatabase = Connection()->g_DataBase;
        // Server permissions are granted in master.
        c.Database = QStringLiteral("master");
        c.Principal = LoginName();
        return c;
    };
    host.NotFound = [this](const QString &text) { Ask(text, MB_OK | MB_ICONERROR); };
    m_grid = new TzkPermissionGrid(tabResource, this, LoginPermissionConfig(), host);
    // These two are the grid's own query objects under a second pointer, not copies.
    qryResource = m_grid->qryResource;
    qryGrant = m_grid->qryGrant;
    pagObject->setCurrentWidget(tabResource);

    mnuLogin = named(new QMenu(QStringLiteral("LOGIN(&O)"), this), "mnuLogin");
    mnuLogin->addAction(actCompile);
    mnuLogin->addAction(actDelete);

    for (TzkStrEdit *e : {txtName, txtPassword1, txtPassword2})
        connect(e, &QLineEdit::textChanged, this, [this] { Changed(); });
    for (TzkComboBox *c : {cmbDatabase, cmbLanguage})
        connect(c, &QComboBox::currentTextChanged, this, [this] { Changed(); });
    // The policy and unlock boxes are missing here because their own handlers call Changed
    // themselves.
    for (TzkCheckBox *c : {chkLogin, chkPassPeriod})
        connect(c, &QCheckBox::toggled, this, [this] { Changed(); });
    connect(chkPassPolicy, &QCheckBox::toggled, this, [this] { chkPassPolicyClick(); });
    // Connected to clicked and not to toggled: LoadData unticks this box by code, and that must
    // not run the handler, which can clear the password fields.
    connect(chkLock, &QCheckBox::clicked, this, [this] { chkLockClick(); });
    // Here too only a click counts. The handler sets the radio buttons itself and would otherwise
    // call itself again.
    for (TzkRadioButton *r : {rdoSQL, rdoWIN})
        connect(r, &QRadioButton::clicked, this, [this] { rdoPassClick(); });
    // Refilling the list empties the edit field, so the typed text is kept and put back. m_loading
    // is raised meanwhile because these text changes are no edits, and then returns to its former
    // value, since the list may also be opened during a load.
    cmbDatabase->OnDropDown = [this] {
        QStringList items;
        Connection()->GetDatabase(items);
        const QString text = cmbDatabase->currentText();
        const bool loading = m_loading;
        m_loading = true;
        cmbDatabase->clear();
        cmbDatabase->addItems(items);
        cmbDatabase->setEditText(text);
        m_loading = loading;
    };
    cmbLanguage->OnDropDown = [this] {
        QStringList items;
        TFDQuery *q = Connection()->OpenSQL(QStringLiteral("select alias from master.dbo.syslanguages"));
        for (; !q->Eof(); q->Next())
            items << q->Fields(0)->AsString();
        q->Close();
        const QString text = cmbLanguage->currentText();
        const bool loading = m_loading;
        m_loading = true;
        cmbLanguage->clear();
        cmbLanguage->addItems(items);
        cmbLanguage->setEditText(text);
        m_loading = loading;
    };
}

// Builds the editor on the first call and returns the same one afterwards. Code that needs the
// editor to exist has to call this; SourceEditor only reports it and returns null before that.
TfraMemo *TfrmLogin::SourceFrame()
{
    if (fraMemo)
        return fraMemo;
    fraMemo = named(new TfraMemo(tabSource), "fraMemo");
    tabSource->layout()->addWidget(fraMemo);
    // Shown and sized now, as a frame built with the window is (the layout
    // would show it only from the event loop): the palette is laid out by
    // the frame's width, and the editor reports edits of the rows it shows.
    fraMemo->show();
    tabSource->layout()->activate();
    // The editor settings the form's set-up gives the editors it finds.
    for (TzkMemo *memo : fraMemo->findChildren<TzkMemo *>())
        ApplyControlSettings(memo);
    TakeCodeAssist(fraMemo->txtSQL);
    connect(fraMemo->txtSQL, &TzkMemo::OnChange, this, [this] { Changed(); });
    return fraMemo;
}

void TfrmLogin::Changed()
{
    if (!m_loading)
        SetModified(true);
}

// Until Prepare has copied the name into the field, the field is empty and the object name is
// used. Afterwards this follows what the user types, so for a login being renamed it gives the new
// text.
QString TfrmLogin::LoginName() const
{
    return m_prepared ? txtName->text() : ObjectName();
}

// For a login "app" on server SRV and database master the result is "LOGIN - app @ SRV.master".
// Without a data module both parts around the dot stay empty.
QString TfrmLogin::WindowCaption() const
{
    const TdmSQLServer *dm = Connection()->dmSQLServer;
    return QStringLiteral("LOGIN - ") + LoginName() + QStringLiteral(" @ ") + (dm ? dm->Server() : QString())
           + QLatin1Char('.') + (dm ? dm->DataBase() : QString());
}

// BeforeFirstLoad, ChangedIsNew and LoadObject each call this when m_prepared is not yet set, so
// whichever comes first does the work. The name goes in under m_loading so that it does not count
// as an edit.
void TfrmLogin::Prepare()
{
    m_prepared = true;
    m_loading = true;
    txtName->setText(ObjectName());
    m_loading = false;
    PrepareQueries();
}

void TfrmLogin::BeforeFirstLoad()
{
    if (!m_prepared)
        Prepare();
    // Tells ChangedIsNew that a new login still has to be loaded.
    m_newLoadPending = true;
    switch (m_openMode) {
    case omDefine:
    case omData: pagObject->setCurrentWidget(tabDefine); break;
    case omSource: pagObject->setCurrentWidget(tabSource); break;
    default: break;
    }
}

void TfrmLogin::ChangedIsNew()
{
    if (!m_prepared)
        Prepare();
    if (IsNew()) {
        setWindowTitle(QStringLiteral("LOGIN - 新規"));
        SetTaskCaption(QStringLiteral("新規"));
    } else {
        setWindowTitle(WindowCaption());
        SetTaskCaption(txtName->text());
    }
    EnableNameFields(IsNew());
    pagObject->setTabVisible(pagObject->indexOf(tabSource), !IsNew());
    if (IsNew()) {
        pagObject->setTabVisible(pagObject->indexOf(tabResource), false);
        pagObject->setCurrentWidget(tabDefine);
        txtName->setFocus();
        // The base loads only existing objects; a new login still needs
        // its database rows and defaults.
        if (m_newLoadPending)
            LoadData(false);
    }
    // Cleared for existing logins as well, so that a later call of this method does not load a
    // second time.
    m_newLoadPending = false;
}

void TfrmLogin::EnableNameFields(bool enabled)
{
    pnlName->setEnabled(enabled);
}

void TfrmLogin::PrepareQueries()
{
    TfrmObject *owner = Connection();
    // The texts are kept because LoadUserMapping puts a "use" before the user query for each
    // database and needs the plain text to start from and to return to.
    m_texts = LoginQueryTexts(owner->DBVer, owner->IsAzure, owner->Use(QStringLiteral("master")));
    qryLogin->Close();
    qryLogin->SetSQL(m_texts.Login);
    qryLoginOpt->Close();
    qryLoginOpt->SetSQL(m_texts.LoginOpt);
    qryUser->Close();
    qryUser->SetSQL(m_texts.User);
    // Server permissions are read wherever the session stands.
    m_grid->PrepareQueries(QString());
}

// Only an existing login in a window, on a page other than the source page, gets an ALTER script;
// the other cases describe the whole login.
bool TfrmLogin::IsCreateScript() const
{
    return IsNew() || ScriptMode() || pagObject->currentWidget() == tabSource;
}

bool TfrmLogin::ResourcePageVisible() const
{
    return pagObject->isTabVisible(pagObject->indexOf(tabResource));
}

bool TfrmLogin::SourceTabActive() const
{
    return pagObject->currentWidget() == tabSource;
}

TzkMemo *TfrmLogin::SourceEditor() const
{
    return fraMemo ? fraMemo->txtSQL : nullptr;
}

bool TfrmLogin::LoadObject()
{
    if (!m_prepared)
        Prepare();
    // Drop is passed on only when a script is generated, so a window loads the complete login
    // whatever the option says.
    LoadData(ScriptMode() && Options().Drop);
    return true;
}

void TfrmLogin::LoadData(bool Drop)
{
    TSQLWaitCursor wait;
    m_loading = true;
    // Runs at every exit, also when notFound throws. The editors are closed while m_loading is
    // still set, so a cell they write back is not taken for an edit, and the modified mark is
    // cleared last.
    struct Finish
    {
        TfrmLogin *w;
        ~Finish()
        {
            w->grdUser->SetEditorMode(false);
            w->m_grid->CloseEditor();
            w->m_loading = false;
            w->SetModified(false);
        }
    } finish{this};

    TfrmObject *owner = Connection();
    const bool v9 = owner->DBVer >= 9;
    const bool azure = owner->IsAzure;
    const QString name = LoginName();
    // Ends the load in every case, because it throws; the message appears only in a window and not
    // during script generation. The code after a call can therefore rely on the query having a
    // row.
    auto notFound = [this] {
        if (!ScriptMode())
            Ask(QStringLiteral("定義情報を読み込めませんでした。"), MB_OK | MB_ICONERROR);
        throw EAbort();
    };

    // The options hidden here are not offered for an Azure login, and the authentication method
    // cannot be changed there.
    if (azure) {
        rdoSQL->setEnabled(false);
        rdoWIN->setEnabled(false);
        for (QWidget *w : std::initializer_list<QWidget *>{cmbDatabase, lblDatabase, cmbLanguage, lblLanguage,
                                                           chkPassPolicy, chkPassPeriod, chkLogin, chkLock})
            w->setVisible(false);
    }
    if (IsNew()) {
        rdoPassClick();
    } else {
        qryLogin->Close();
        qryLogin->ParamByName(QStringLiteral("Name")).SetAsWideString(name);
        qryLogin->Open();
        if (qryLogin->Eof()) {
            qryLogin->Close();
            notFound();
        }
        const bool sql = qryLogin->Fields(0)->AsString().trimmed() == QLatin1String("2");
        // A SQL Server login shows a placeholder, as its password cannot be read. The boxes are
        // saved with it below, so an untouched placeholder does not count as a new password.
        for (TzkStrEdit *e : {txtPassword1, txtPassword2})
            e->setText(sql ? kPasswordPlaceholder : QString());
        // Only the saved values are set here. rdoPassClick, called a few lines below, copies them
        // to the buttons of an existing login, so this has to come before that call.
        rdoSQL->SetSaveValue(sql);
        rdoWIN->SetSaveValue(!sql);
        m_loadedDatabase = qryLogin->Fields(1)->AsString();
        m_loadedLanguage = qryLogin->Fields(2)->AsString();
        cmbDatabase->setEditText(m_loadedDatabase);
        cmbLanguage->setEditText(m_loadedLanguage);
        chkLogin->setChecked(BitText(qryLogin->Fields(3)->AsString()));
        qryLogin->Close();
        rdoPassClick();

        // The policy, expiration and lock state exist only for SQL Server logins and from version
        // 9 on.
        if (v9 && rdoSQL->isChecked()) {
            qryLoginOpt->Close();
            qryLoginOpt->ParamByName(QStringLiteral("NAME")).SetAsWideString(name);
            qryLoginOpt->Open();
            if (qryLoginOpt->Eof()) {
                qryLoginOpt->Close();
                notFound();
            }
            // This order matters. A change of the policy box runs chkPassPolicyClick, which gives
            // the expiration box the same state. With policy 1 and expiration 0 the handler ticks
            // both and the next line clears the second again; the other way round the loaded value
            // would be lost.
            chkPassPolicy->setChecked(BitText(qryLoginOpt->Fields(0)->AsString()));
            chkPassPeriod->setChecked(BitText(qryLoginOpt->Fields(1)->AsString()));
            const bool locked = qryLoginOpt->Fields(2)->AsString().trimmed() == QLatin1String("1");
            qryLoginOpt->Close();
            chkLock->setChecked(false);
            chkLock->setEnabled(locked);
            chkLock->setVisible(locked && !azure);
        }
    }
    // Covers a new login, whose fields start empty, and an existing one without a stored default.
    if (TrimBlanks(cmbDatabase->currentText()).isEmpty())
        cmbDatabase->setEditText(QStringLiteral("master"));
    if (TrimBlanks(cmbLanguage->currentText()).isEmpty()) {
        TFDQuery *q = owner->OpenSQL(m_texts.DefaultLanguage);
        for (; !q->Eof(); q->Next())
            cmbLanguage->setEditText(q->Fields(0)->AsString());
        q->Close();
    }

    // A DROP script reads nothing more: it names the login alone.
    if (!Drop || !ScriptMode())
        LoadUserMapping();

    // The page is for existing logins from version 9 on and not on Azure. Elsewhere the tab is
    // hidden and ResourcePageVisible keeps the permissions out of the list of changes.
    const bool resource = !IsNew() && v9 && !azure;
    pagObject->setTabVisible(pagObject->indexOf(tabResource), resource);
    if (resource) {
        // A CREATE or DROP script does not read the permissions: only a
        // window and the permission script load them.
        if (!ScriptMode() || m_resourceScript)
            LoadSecurables();
        m_grid->ShowViewOnly();
    }

    // From here on IsChanged and SaveCells compare with these values, so the snapshot has to
    // follow the last loading step. The two combo boxes are not part of it; their loaded texts are
    // in m_loadedDatabase and m_loadedLanguage.
    grdUser->Save();
    for (TzkStrEdit *e : {txtPassword1, txtPassword2})
        e->Save();
    for (TzkCheckBox *c : {chkLogin, chkPassPolicy, chkPassPeriod, chkLock})
        c->Save();
    chkPassPolicy->setVisible(v9 && !azure);
    chkPassPeriod->setVisible(v9 && !azure);

    // The source is made from the controls and therefore comes after they are filled. It is
    // written only when its page is in front.
    if (!ScriptMode() && SourceTabActive()) {
        QStringList lines;
        if (Drop)
            MakeDropScript(lines);
        else
            MakeCreateScript(lines);
        ShowSourceLines(SourceFrame(), lines);
    }
    pnlRightResize();
}

// Fills one row per database with the login's user and, from version 9 on, the default schema. On
// Azure there is a single row, for the connected database.
void TfrmLogin::LoadUserMapping()
{
    TfrmObject *owner = Connection();
    const bool v9 = owner->DBVer >= 9;
    QStringList databases;
    if (!owner->IsAzure)
        owner->GetDatabase(databases);

    // The schema lists belong to the previous load and are fetched again when a pick list opens.
    m_schemaLists.clear();
    grdUser->Clear();
    grdUser->SetOptions(grdUser->Options() & ~TGridOptions(goEditing));
    grdUser->SetGridMode(geAccess);
    grdUser->SetEditStyles(ucMapped, geCheckBox);
    if (v9) {
        grdUser->SetColCount(4);
        grdUser->SetEditStyles(ucSchema, gePickList);
    } else {
        grdUser->SetColCount(3);
    }

    const QString name = LoginName();
    // Reads the user of this login into one grid row. No result leaves the mapped, user and schema
    // cells empty, which means that the login has no user there. The query is closed on a failure
    // too before the error goes on.
    auto read = [&](int row) {
        qryUser->Close();
        qryUser->ParamByName(QStringLiteral("NAME")).SetAsWideString(name);
        try {
            qryUser->Open();
            for (qryUser->First(); !qryUser->Eof(); qryUser->Next()) {
                if (owner->IsAzure)
                    grdUser->SetCells(ucDatabase, row, owner->g_DataBase);
                grdUser->SetCells(ucMapped, row, QStringLiteral("1"));
                grdUser->SetCells(ucUser, row, qryUser->Fields(0)->AsString());
                if (v9)
                    grdUser->SetCells(ucSchema, row, qryUser->Fields(1)->AsString());
            }
        } catch (...) {
            qryUser->Close();
            throw;
        }
        qryUser->Close();
    };

    if (owner->IsAzure) {
        // The database is named also when the login has no user there.
        grdUser->SetRowCount(2);
        grdUser->SetCells(ucDatabase, 1, owner->g_DataBase);
        if (!IsNew())
            read(1);
    } else {
        // One header row plus one per database, so three databases give four rows. With none the
        // grid still keeps an empty second row, which ScriptState skips because it names no
        // database.
        grdUser->SetRowCount(std::max(2, int(databases.size()) + 1));
        // The database comes with the statement: the session's database is
        // shared with every window of the connection, and the wait below
        // lets them run.
        struct Restore
        {
            TFDQuery *q;
            QString sql;
            ~Restore()
            {
                q->Close();
                q->SetSQL(sql);
            }
        } restore{qryUser, m_texts.User};
        for (int i = 0; i < databases.size(); ++i) {
            const int row = i + 1;
            grdUser->SetCells(ucDatabase, row, databases.at(i));
            // A login that does not exist yet has no users to look up, so its rows carry just the
            // database name.
            if (IsNew())
                continue;
            qryUser->Close();
            // Every pass starts from the plain text in m_texts. Adding to the query's current text
            // would pile up one "use" for each database already read.
            qryUser->SetSQL(UseText(databases.at(i)) + m_texts.User);
            read(row);
        }
    }
}

void TfrmLogin::rdoPassClick()
{
    // An existing login keeps its method: the click snaps back first, and
    // the fields follow the method that stays.
    if (!IsNew()) {
        rdoSQL->setChecked(rdoSQL->SaveValue());
        rdoWIN->setChecked(rdoWIN->SaveValue());
    }
    const bool sql = rdoSQL->isChecked();
    const bool v9 = Connection()->DBVer >= 9;
    txtPassword1->setEnabled(sql);
    txtPassword2->setEnabled(sql);
    chkPassPolicy->setEnabled(sql);
    chkPassPeriod->setEnabled(sql && chkPassPolicy->isChecked());
    // Below version 9 only a Windows login can be denied. A SQL Server login there sees the box
    // disabled while it is new and not at all once it exists; on Azure the box is hidden for both
    // methods.
    chkLogin->setEnabled(!sql || v9);
    chkLogin->setVisible(!(Connection()->IsAzure || (sql && !v9 && !IsNew())));
    // An existing login has just been set back to its own method, so the click changed nothing.
    if (IsNew())
        Changed();
}

void TfrmLogin::chkPassPolicyClick()
{
    const bool on = chkPassPolicy->isChecked();
    chkPassPeriod->setEnabled(on && rdoSQL->isChecked());
    // The expiration follows the policy in both directions. SQL Server refuses CHECK_EXPIRATION =
    // ON together with CHECK_POLICY = OFF, so the box must not stay ticked alone. The user can
    // still untick it afterwards.
    chkPassPeriod->setChecked(on);
    Changed();
}

void TfrmLogin::chkLockClick()
{
    // An unlock sets a password: the boxes ask for one unless both were typed.
    if (!(txtPassword1->IsChanged() && txtPassword2->IsChanged())) {
        // Takes out the placeholder too, which would otherwise be left standing where a real
        // password is needed.
        txtPassword1->clear();
        txtPassword2->clear();
    }
    Changed();
}

void TfrmLogin::grdUserSelectCell(int ACol, int ARow, bool &CanSelect)
{
    CanSelect = true;
    const bool v9 = Connection()->DBVer >= 9;
    // Only the user and, from version 9 on, the schema can be typed, and only in a row whose
    // database is ticked. An unmapped row has nothing to name.
    const bool editable = ARow >= 1 && (ACol == ucUser || (v9 && ACol == ucSchema)) && grdUser->Checked(ucMapped, ARow);
    if (editable) {
        grdUser->SetOptions(grdUser->Options() | goEditing);
    } else {
        grdUser->SetEditorMode(false);
        grdUser->SetOptions(grdUser->Options() & ~TGridOptions(goEditing));
    }
}

void TfrmLogin::grdUserSetEditText(int ACol, int ARow, const QString &Value)
{
    Q_UNUSED(Value)
    const bool v9 = Connection()->DBVer >= 9;
    // Ticking a database proposes a user with the login's name and the schema dbo; unticking
    // empties both cells. An edit in another column only marks the window as modified.
    if (ACol == ucMapped) {
        const bool on = grdUser->Checked(ucMapped, ARow);
        grdUser->SetCells(ucUser, ARow, on ? txtName->text() : QString());
        if (v9)
            grdUser->SetCells(ucSchema, ARow, on ? QStringLiteral("dbo") : QString());
    }
    Changed();
}

void TfrmLogin::grdUserGetPickListitems(int ACol, int ARow, QStringList &Items)
{
    if (ACol != ucSchema)
        return;
    const QString database = grdUser->Cells(ucDatabase, ARow);
    Connection()->GetUser(Items, database, false);
    // Kept per database so that ScriptState can tell a schema chosen from the server's list from
    // one typed by hand.
    m_schemaLists.insert(database, Items);
}

void TfrmLogin::pnlRightResize()
{
    if (!Connection())
        return;
    const int w0 = pnlRight->contentsRect().width();
    // The user and schema columns share what the fixed ones leave. A panel of 537 with columns of
    // 200 and 40 leaves 277 after the margin of 20, which gives 138 and 139. Neither goes below
    // 40. Below version 9 there is no schema column and the database column takes part in the
    // sharing instead.
    if (Connection()->DBVer >= 9) {
        const int w = w0 - grdUser->ColWidths(ucMapped) - grdUser->ColWidths(ucDatabase) - 20;
        const int half = std::max(w / 2, 40);
        grdUser->SetColWidths(ucUser, half);
        grdUser->SetColWidths(ucSchema, std::max(w - half, 40));
    } else {
        const int w = w0 - grdUser->ColWidths(ucMapped) - 20;
        const int half = std::max(w / 2, 40);
        grdUser->SetColWidths(ucDatabase, half);
        grdUser->SetColWidths(ucUser, std::max(w - half, 40));
    }
}

bool TfrmLogin::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pnlRight && event->type() == QEvent::Resize)
        pnlRightResize();
    else if (watched == tabSource && event->type() == QEvent::Show)
        SourceFrame();
    // Neither event is used up here, so the base class sees both as well.
    return TfrmObjectEditor::eventFilter(watched, event);
}

bool TfrmLogin::PasswordChanged() const
{
    return txtPassword1->IsChanged() || txtPassword2->IsChanged();
}

// Copies the controls together with their loaded values into one record. The script builders work
// on it alone and do not touch the window.
TLoginScriptState TfrmLogin::ScriptState() const
{
    TLoginScriptState s;
    s.Name = LoginName();
    s.IsNew = IsNew();
    s.SqlAuth = rdoSQL->isChecked();
    s.Password1 = txtPassword1->text();
    s.Password2 = txtPassword2->text();
    s.Password1Changed = txtPassword1->IsChanged();
    s.Password2Changed = txtPassword2->IsChanged();
    s.Database = cmbDatabase->currentText();
    s.Language = cmbLanguage->currentText();
    // A name counts as taken from the server when it is the loaded one, unchanged, or stands in
    // the filled list; otherwise it was typed. An empty loaded value does not count, so an empty
    // field is not taken for a match.
    s.DatabaseFromCatalogue =
        (!m_loadedDatabase.isEmpty() && s.Database == m_loadedDatabase) || ComboLists(cmbDatabase, s.Database);
    s.LanguageFromCatalogue =
        (!m_loadedLanguage.isEmpty() && s.Language == m_loadedLanguage) || ComboLists(cmbLanguage, s.Language);
    s.Deny = chkLogin->isChecked();
    s.DenyChanged = chkLogin->IsChanged();
    s.Policy = chkPassPolicy->isChecked();
    s.Expiration = chkPassPeriod->isChecked();
    s.Unlock = chkLock->isChecked();
    const bool v9 = Connection()->DBVer >= 9;
    // Rows from this index on were not there at the last save. They keep the empty saved values of
    // a new record, and the snapshot is not read beyond its end.
    const int saved = grdUser->SaveRowCount();
    for (int r = 1; r < grdUser->RowCount(); ++r) {
        if (grdUser->Cells(ucDatabase, r).isEmpty())
            continue;
        TLoginMapRow row;
        row.Database = grdUser->Cells(ucDatabase, r);
        row.Mapped = grdUser->Checked(ucMapped, r);
        row.User = grdUser->Cells(ucUser, r);
        if (v9)
            row.Schema = grdUser->Cells(ucSchema, r);
        row.UserFromCatalogue = !s.IsNew && row.User == s.Name;
        // A database whose pick list was not opened since the load has no entry, and value() then
        // gives an empty list, so the answer is false.
        row.SchemaFromCatalogue = m_schemaLists.value(row.Database).contains(row.Schema);
        if (r < saved) {
            row.SavedMapped = grdUser->SaveCells(ucMapped, r) == QLatin1String("1");
            row.SavedUser = grdUser->SaveCells(ucUser, r);
            if (v9)
                row.SavedSchema = grdUser->SaveCells(ucSchema, r);
        }
        s.Map << row;
    }
    return s;
}

TLoginScriptContext TfrmLogin::ScriptContext() const
{
    TLoginScriptContext c;
    c.DBVer = Connection()->DBVer;
    c.IsAzure = Connection()->IsAzure;
    c.ScriptMode = ScriptMode();
    c.DatabaseOption = Options().Database;
    c.LogonDatabase = Connection()->g_DataBase;
    return c;
}

void TfrmLogin::MakeCreateScript(QStringList &Lines) const
{
    LoginCreateScript(Lines, ScriptState(), ScriptContext());
}

void TfrmLogin::MakeAlterScript(QStringList &Lines) const
{
    LoginAlterScript(Lines, ScriptState(), ScriptContext());
}

void TfrmLogin::MakeDropScript(QStringList &Lines) const
{
    LoginDropScript(Lines, ScriptState(), ScriptContext());
}

void TfrmLogin::CheckLoginFields()
{
    if (const QString message = NameFieldMessage(txtName->text(), IsNew() || txtName->IsChanged()); !message.isEmpty())
        FieldError(message, txtName);
    // The passwords are checked only where they are used: on the definition page and with SQL
    // Server authentication.
    if (pagObject->currentWidget() != tabDefine || !rdoSQL->isChecked())
        return;
    // An existing login with untouched boxes keeps its password, so there is nothing to compare or
    // to ask about.
    const bool typed = IsNew() || PasswordChanged();
    if (!typed)
        return;
    if (txtPassword1->text() != txtPassword2->text())
        FieldError(QStringLiteral("パスワードが一致しません。"), txtPassword2);
    if (txtPassword1->IsNull() && txtPassword2->IsNull()
        && Ask(QStringLiteral("パスワードが空白です。\r\nこのまま実行しますか？"), MB_YESNO | MB_ICONQUESTION)
               != IDYES) {
        txtPassword1->setFocus();
        throw EAbort();
    }
}

void TfrmLogin::CheckFields()
{
    // The field checks come first, because building the change reads the same fields and, for the
    // source page, may query the server and ask further questions.
    CheckLoginFields();
    // The road of the compile depends on its statements: built here.
    *m_change = PrepareChange();
}

// The page in front decides what is compiled: the edited text on the source page, the login's
// properties on the definition page, the permissions on the resource page. Edits on the other
// pages do not go into this script.
TPrincipalChange TfrmLogin::PrepareChange()
{
    QStringList S;
    QWidget *page = pagObject->currentWidget();
    if (page == tabSource && !IsNew()) {
        QString renamed;
        QList<TAfterCommitCall> afterCommit;
        TPrincipalChange change = PrincipalChange(SourceCompileScript(&renamed, &afterCommit), true, {});
        // Stays empty when the text keeps the login's name.
        change.NewName = renamed;
        change.AfterCommit = afterCommit;
        return change;
    }
    if (page == tabDefine) {
        if (IsCreateScript())
            MakeCreateScript(S);
        else
            MakeAlterScript(S);
    } else if (page == tabResource) {
        MakeGrantScript(S);
    }
    return PrincipalChange(S, false, ChangeItems());
}

QList<TChangeItem> TfrmLogin::ChangeItems() const
{
    // Each item holds a key, a text for the user, the value wanted now and the value loaded. Keys
    // carry the database name for the user rows, such as "u:master", so that items of the same
    // kind stay apart.
    QList<TChangeItem> items;
    const TLoginScriptState s = ScriptState();
    const TLoginScriptState loaded = LoadedState();
    const bool v9 = Connection()->DBVer >= 9;
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QString(); };
    if (!Connection()->IsAzure) {
        items << TChangeItem{QStringLiteral("database"), QStringLiteral("既定データベース ") + s.Database, s.Database,
                             loaded.Database}
              << TChangeItem{QStringLiteral("language"), QStringLiteral("既定言語 ") + s.Language, s.Language,
                             loaded.Language}
              << TChangeItem{QStringLiteral("deny"),
                             s.Deny ? QStringLiteral("ログインの拒否") : QStringLiteral("ログインの許可"), flag(s.Deny),
                             flag(loaded.Deny)};
        if (v9 && s.SqlAuth)
            items << TChangeItem{QStringLiteral("policy"),
                                 QStringLiteral("パスワードポリシーの")
                                     + (s.Policy ? QStringLiteral("適用") : QStringLiteral("解除")),
                                 flag(s.Policy), flag(loaded.Policy)}
                  << TChangeItem{QStringLiteral("expiration"),
                                 QStringLiteral("パスワードの期限の")
                                     + (s.Expiration ? QStringLiteral("適用") : QStringLiteral("解除")),
                                 flag(s.Expiration), flag(loaded.Expiration)};
    }
    for (const TLoginMapRow &row : s.Map) {
        // Folds a mapping into one text, so a single comparison covers a change of user, of schema
        // or of the mapping itself. A user "app" with schema "dbo" gives both names with a line
        // break between them, and a row without a mapping gives an empty text.
        const auto value = [&](bool mapped, const QString &user, const QString &schema) {
            return mapped ? user + QLatin1Char('\n') + (v9 ? schema : QString()) : QString();
        };
        items << TChangeItem{
            QStringLiteral("u:") + row.Database,
            row.Mapped ? QStringLiteral("データベース ") + row.Database + QStringLiteral(" のユーザー ") + row.User
                       : QStringLiteral("データベース ") + row.Database + QStringLiteral(" のユーザーの削除"),
            value(row.Mapped, row.User, row.Schema), value(row.SavedMapped, row.SavedUser, row.SavedSchema)};
    }
    if (ResourcePageVisible())
        items << PermissionChangeItems(m_grid->AGrants, m_grid->Config().Classes);
    return items;
}

void TfrmLogin::Compile()
{
    *m_change = {};
    // Noted before the run: a reload afterwards fills and saves the password boxes anew, and the
    // change could no longer be seen. m_change is emptied just above, so that an abort before
    // CheckFields is not judged by the change of an earlier compile.
    const bool password = !IsNew() && PasswordChanged();
    try {
        TfrmObjectEditor::Compile();
    } catch (const EAbort &) {
        // An abort for another reason, such as a question answered with No, is passed on. What
        // follows is for a run outside a transaction, where some statements may already have taken
        // effect.
        if (!RefusedOutsideTransaction(*m_change))
            throw;
        // Asks the server, since the refused run may have left the login created, changed or
        // dropped.
        const bool exists = PrincipalExists(Connection(), kkLogin, QString(), LoginName());
        AfterRefusedRun(
            this, *m_change, exists, QStringLiteral("ログイン「") + LoginName() + QStringLiteral("」"),
            [this] {
                SetIsNew(false);
                ChangedIsNew();
                LoadAll();
            },
            [this, password] {
                QList<TChangeItem> items = ChangeItems();
                // A password cannot be read back.
                if (password)
                    items << TChangeItem{QStringLiteral("password"),
                                         QStringLiteral("パスワードの変更（適用されたかどうかは確認できません）"),
                                         QString(), QString()};
                return items;
            });
    }
}

// Returns what CheckFields has prepared and builds nothing itself, so the questions of the source
// page are asked once.
QStringList TfrmLogin::BuildCompileScript()
{
    return PrincipalChangeScript(*m_change);
}

// Asks once for each line that sets a blank password. Any No discards the edited text, reads the
// login again from the server and aborts.
void TfrmLogin::AskBlankPasswords(const QStringList &lines)
{
    const int ver = Connection()->DBVer;
    for (const QString &line : lines) {
        if (!IsBlankPasswordLine(line, ver))
            continue;
        if (Ask(QStringLiteral("パスワード（PASSWORD句）が空白です。\r\nこのまま実行しますか？"),
                MB_YESNO | MB_ICONQUESTION)
            != IDYES) {
            SetIsNew(false);
            ChangedIsNew();
            LoadAll();
            throw EAbort();
        }
    }
}

TLoginScriptState TfrmLogin::LoadedState() const
{
    // Starts from the current state and puts the saved values over it. The name, the password
    // fields and the rows' current cells stay as they are now; the saved side of a mapping is read
    // from the row's Saved fields.
    TLoginScriptState s = ScriptState();
    s.SqlAuth = rdoSQL->SaveValue();
    s.Database = m_loadedDatabase;
    s.Language = m_loadedLanguage;
    s.Deny = chkLogin->SaveValue() == Qt::Checked;
    s.Policy = chkPassPolicy->SaveValue() == Qt::Checked;
    s.Expiration = chkPassPeriod->SaveValue() == Qt::Checked;
    return s;
}

QStringList TfrmLogin::SourceCompileScript(QString *renamed, QList<TAfterCommitCall> *afterCommit)
{
    TfrmObject *owner = Connection();
    const QString text = SourceFrame()->txtSQL->Lines()->GetTextStr();
    const QString name = LoginName();
    if (owner->DBVer < 9) {
        // The procedures of version 8 change a login in pieces and refuse a
        // transaction: the text replaces the login, after a question.
        if (Ask(QStringLiteral("ソースから作成すると、ログイン「") + name
                    + QStringLiteral("」を削除してから作成し直します。\r\nサーバーロールのメンバーシップは失われ、"
                                     "途中で失敗するとログインは削除されたままになります。\r\nよろしいですか？"),
                MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
            != IDYES)
            throw EAbort();
        const QStringList edited = TextToList(text);
        AskBlankPasswords(edited);
        // The old login is dropped first and the edited text follows in the same script.
        QStringList S;
        MakeDropScript(S);
        return ScriptByLine(S << edited);
    }

    TLoginSource source = ParseLoginSource(text, name);
    const TLoginScriptState loaded = LoadedState();
    const TLoginScriptContext context = ScriptContext();
    const bool sqlLogin = loaded.SqlAuth;
    QString sid;
    // The choice of road needs the present SID only when the text gives one to compare with.
    // Otherwise it is read further down, and only if the login has to be created again.
    if (source.Create.Sid && sqlLogin)
        sid = LoginSid();
    // Three roads lead on: the text runs as written, the login is altered in place, or it is
    // dropped and created again.
    const TLoginSourceRoad road = LoginSourceRoad(source, loaded, sid);
    // A text that names the login anew renames it (or creates it under that
    // name): the window follows it once the run went through.
    if (road != lsrAsWritten && LoginSourceName(source, name) != name)
        *renamed = LoginSourceName(source, name);
    if (road == lsrAsWritten) {
        // Nothing re-creates the login: the text runs as it is.
        const QStringList edited = TextToList(text);
        AskBlankPasswords(edited);
        return edited;
    }
    // Collected from every further batch before some of them are moved behind the commit below, so
    // the blank password check at the end still covers them all.
    QStringList others;
    for (const TLoginSourceBatch &b : source.Others)
        others << TextToList(b.Text);
    if (road == lsrAlter) {
        AskBlankPasswords(others);
        return LoginSourceScript(road, source, loaded, context, sid, QString());
    }

    // Only a new login is what the text asks for: the drop takes the
    // login's server permissions and memberships, which are given back, and
    // a SQL Server login keeps its SID and, where the text gives none, its
    // password.
    const bool sqlText = source.Create.Kind == TLoginSourceCreate::lkSql && source.Create.Recognised;
    if (sqlLogin && sid.isEmpty())
        sid = LoginSid();
    QString hash;
    // The stored hash is needed only when the text gives no password or a blank one; a password in
    // the text takes precedence. The hash can come back empty, and then the blank password is
    // asked about at the end.
    if (sqlLogin && sqlText && (!source.Create.Password || source.Create.PasswordBlank))
        hash = LoginPasswordHash();
    // The SID is kept when the text repeats it, in either letter case, or gives none while the
    // present one is known. A change of authentication method cannot keep it.
    const bool sidKept =
        sqlText
        && (source.Create.Sid ? source.Create.Sid->compare(sid, Qt::CaseInsensitive) == 0 : sqlLogin && !sid.isEmpty());
    const QString newName = LoginSourceName(source, name);
    // Read while the login still exists: the drop removes its permissions and role memberships,
    // and they could not be looked up afterwards.
    const TKept kept = ReadKept(owner, kkLogin, QString(), name);

    // The first reason that applies is shown. When the text was understood and the method stays
    // the same, a changed SID is what remains.
    QString reason;
    if (!source.Create.Recognised)
        reason = QStringLiteral("ソースの CREATE LOGIN にはログインの変更では指定できない内容があるため、");
    else if ((source.Create.Kind == TLoginSourceCreate::lkSql) != sqlLogin)
        reason = QStringLiteral("ソースでは認証方法が変わるため、");
    else
        reason = QStringLiteral("ソースでは SID が変わるため、");
    QString question =
        reason + QStringLiteral("ログイン「") + name + QStringLiteral("」を削除してから作成し直します。\r\n");
    if (sidKept) {
        question += QStringLiteral("SID は引き継ぎます。");
    } else {
        // Takes the saved mappings and not the edited ones, because those are the users that exist
        // on the server and lose their login.
        QStringList users;
        for (const TLoginMapRow &row : loaded.Map)
            if (row.SavedMapped)
                users << row.Database + QLatin1Char('.') + row.SavedUser;
        if (!users.isEmpty())
            question += QStringLiteral("SID が変わるため、次のユーザーはログインとの対応を失います:\r\n  ")
                        + users.join(QStringLiteral("\r\n  ")) + QStringLiteral("\r\n");
    }
    question += QStringLiteral("サーバー権限とサーバーロールのメンバーシップは付け直します。");
    // The drop and the create run in one transaction, and so does the
    // text: its calls that refuse one run after the commit; a batch that
    // mixes such a call with other statements cannot be split.
    QStringList mixed;
    if (!source.Create.Recognised && BatchTransaction(source.Create.Batch) != btInTransaction)
        mixed << source.Create.Batch.simplified();
    QList<TAfterCommitCall> textCalls;
    QList<TLoginSourceBatch> inTransaction;
    for (const TLoginSourceBatch &b : std::as_const(source.Others)) {
        // Batches that can run in a transaction stay with the script, batches made up of refusing
        // calls alone are put off until after the commit, and mixed ones are collected to be
        // turned down.
        switch (BatchTransaction(b.Text)) {
        case btInTransaction: inTransaction << b; break;
        case btCallsOnly: {
            QString use, rest;
            const bool used = SplitLeadingUse(b.Text, &use, &rest);
            // The call will run on its own later, so it gets the database of its batch put in
            // front. The second text is for display and leaves out a leading "use".
            textCalls << TAfterCommitCall{UseText(b.Database) + b.Text.trimmed(), (used ? rest : b.Text).simplified()};
            break;
        }
        case btMixed: mixed << b.Text.simplified(); break;
        }
    }
    RefuseMixedBatches(mixed);
    // The script built below now contains only the batches that belong inside the transaction.
    source.Others = inTransaction;
    const TGiveBack back = GiveBack(kept, kkLogin, QString(), name, newName, owner->DBVer);
    question += SourceCallsNotice(textCalls);
    question += AfterCommitNotice(back.AfterCommit, QStringLiteral("サーバーロール"));
    if (!kept.Lost.isEmpty())
        question += QStringLiteral("\r\n次の権限は付け直せません:\r\n  ") + kept.Lost.join(QStringLiteral("\r\n  "));
    QStringList S = LoginSourceScript(road, source, loaded, context, sidKept ? sid : QString(), hash);
    // The permissions and memberships are given back after the login exists again, under its new
    // name if the text renames it.
    S << back.Script;
    S = ScriptByLine(S);
    *afterCommit = textCalls + back.AfterCommit;
    // Can be judged only on the finished script, which is why the question is completed after the
    // script is built.
    if (!RunsInTransaction(S))
        question += QStringLiteral("\r\nこのサーバーでは一つのトランザクションで実行できないため、途中で失敗すると"
                                   "ログインが削除されたままになることがあります。");
    question += QStringLiteral("\r\nよろしいですか？");
    // The second button is the default, so pressing Enter without reading does not drop the login.
    if (Ask(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        throw EAbort();
    // A SQL Server login needs a password: a blank one is asked about.
    if (sqlText && (!source.Create.Password || source.Create.PasswordBlank) && hash.isEmpty())
        AskBlankPasswords({QStringLiteral("PASSWORD = ''")});
    if (!source.Create.Recognised)
        AskBlankPasswords(TextToList(source.Create.Batch));
    AskBlankPasswords(others);
    return S;
}

// Returns the SID as a hexadecimal literal, bytes 01 and 05 giving "0x0105", or an empty text when
// no row is found or the value is null. SourceCompileScript takes empty to mean unknown.
QString TfrmLogin::LoginSid()
{
    TSQLWaitCursor wait;
    // An Azure database sees its SQL logins only.
    TFDQuery *q = Connection()->OpenSQL(
        Connection()->IsAzure ? QStringLiteral("SELECT sid FROM sys.sql_logins WHERE name = :NAME")
                              : QStringLiteral("SELECT sid FROM sys.server_principals WHERE name = :NAME"),
        {LoginName()});
    QString sid;
    if (q && !q->Eof() && !q->Fields(0)->IsNull())
        sid = QStringLiteral("0x") + QString::fromLatin1(q->Fields(0)->AsBytes().toHex().toUpper());
    if (q)
        q->Close();
    return sid;
}

// Returns the hash in the same form as LoginSid, or an empty text when it cannot be read, so a
// caller has to be ready for a login without a known password.
QString TfrmLogin::LoginPasswordHash()
{
    // Readable with CONTROL SERVER only; NULL otherwise.
    TSQLWaitCursor wait;
    TFDQuery *q = Connection()->OpenSQL(QStringLiteral("SELECT password_hash FROM sys.sql_logins WHERE name = :NAME"),
                                        {LoginName()});
    QString hash;
    if (q && !q->Eof() && !q->Fields(0)->IsNull() && !q->Fields(0)->AsBytes().isEmpty())
        hash = QStringLiteral("0x") + QString::fromLatin1(q->Fields(0)->AsBytes().toHex().toUpper());
    if (q)
        q->Close();
    return hash;
}

QStringList TfrmLogin::BuildDropScript() const
{
    QStringList lines;
    MakeDropScript(lines);
    return lines;
}

QStringList TfrmLogin::BuildScript(bool drop) const
{
    QStringList lines;
    if (drop)
        MakeDropScript(lines);
    else
        MakeCreateScript(lines);
    return lines;
}

// Writes only the permissions, and the drop flag makes no difference. In script mode LoadData
// reads them only when m_resourceScript is set.
QStringList TfrmLoginResourceScript::BuildScript(bool drop) const
{
    Q_UNUSED(drop)
    QStringList lines;
    MakeGrantScript(lines);
    return lines;
}

// Depends on m_change, so the answer is right only after CheckFields has filled it.
TfrmObjectEditor::TCompileRoad TfrmLogin::CompileRoad() const
{
    return PrincipalCompileRoad(*m_change, true);
}

TfrmObjectEditor::TCompileNames TfrmLogin::CompileNames() const
{
    // A server object: no database, no schema.
    return {QString(), QString(), QString(), LoginName(), ObjType(), QString()};
}

QStringList TfrmLogin::DeleteScript() const
{
    QStringList lines;
    MakeDropScript(lines);
    // "go" separates batches for client tools and is no statement the server understands; RunDrop
    // sends the text straight to the server.
    lines.removeAll(QStringLiteral("go"));
    return lines;
}

void TfrmLogin::RunDrop(const QStringList &sql)
{
    TSQLWaitCursor wait;
    TfrmObject *owner = Connection();
    if (owner->DBVer >= 9)
        owner->ExecuteSQL(sql.join(QString()));
    else // the version 8 procedures refuse a transaction
        ExecuteOutsideTransaction(owner, sql.join(QString()));
}

void GetLoginScriptResource(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                            TScriptSink &sink)
{
    TfrmObjectEditor::WriteScript<TfrmLoginResourceScript>(owner, request, options, sink);
}

void RegisterLoginEditorWindows()
{
    RegisterWindow(QStringLiteral("TfrmLogin"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        // The database and schema stay empty because a login belongs to the server. The open mode
        // is handed over in the callback, as BeforeFirstLoad picks the first page by it.
        return TfrmObjectEditor::Open<TfrmLogin>(owner, QString(), QString(), a.ObjectName,
                                                 [&a](TfrmLogin &w) { w.SetOpenMode(a.OpenMode); });
    });
    RegisterScriptGenerator(QStringLiteral("TfrmLogin"), &TfrmObjectEditor::WriteScript<TfrmLogin>);
}
