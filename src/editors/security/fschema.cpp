/*
 * Runs the window that edits one database schema: it reads the schema's owner, shows it on a
 * definition page and its script on a source page, and compiles whichever page is current.
 * ScriptState takes a snapshot of the fields, and the functions of fschema_script turn that
 * snapshot into statements. During a compile CheckFields stores the finished change in *m_change;
 * CompileRoad and BuildCompileScript merely read it, so CheckFields has to run before them. Two
 * flags are shared throughout: m_prepared tells whether the names come from the fields, and
 * m_loading keeps field changes made by code from counting as edits.
 */
#include "editors/security/fschema.h"

#include "connection/fobject.h"
#include "connection/fsqlwait.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "editors/security/principal_p.h"
#include "platform/db/dbquery.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {

// Hands back the pointer it was given, so that a control can be created, named and assigned in one
// expression.
template<class T>
T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

TfrmSchema::TfrmSchema(TfrmObject *owner)
    : TfrmPrincipalEditor(owner)
{
    SetObjType(125);
    setProperty("HelpContext", 40300);
    CreateControls();
    qrySchema = named(new TFDQuery(this), "qrySchema");
    // Without a server module on the owner the query gets no connection, but the window can still
    // be built.
    qrySchema->SetConnection(owner->dmSQLServer ? owner->dmSQLServer->Connection : nullptr);
}

TfrmSchema::~TfrmSchema() = default;

void TfrmSchema::CreateControls()
{
    resize(739, 386);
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
    names->addWidget(named(new QLabel(QStringLiteral("データベース"), pnlName), "lblDatabase"));
    cmbDatabase = named(new TzkComboBox(pnlName), "cmbDatabase");
    cmbDatabase->SetEditable(true);
    cmbDatabase->setMaxVisibleItems(20);
    cmbDatabase->setMinimumWidth(140);
    names->addWidget(cmbDatabase, 1);
    names->addSpacing(8);
    names->addWidget(named(new QLabel(QStringLiteral("名前"), pnlName), "lblName"));
    txtName = named(new TzkStrEdit(pnlName), "txtName");
    names->addWidget(txtName, 2);
    root->addWidget(pnlName);

    pagObject = named(CreatePages(this), "pagObject");
    root->addWidget(pagObject, 1);

    tabDefine = named(new QWidget, "tabDefine");
    auto *def = new QVBoxLayout(tabDefine);
    def->setContentsMargins(8, 8, 8, 8);
    lblOwner = named(new QLabel(QStringLiteral("スキーマの所有者"), tabDefine), "lblOwner");
    def->addWidget(lblOwner);
    cmbOwner = named(new TzkComboBox(tabDefine), "cmbOwner");
    cmbOwner->SetEditable(true);
    cmbOwner->setMaxVisibleItems(20);
    cmbOwner->setMinimumWidth(240);
    auto *ownerRow = new QHBoxLayout;
    ownerRow->addWidget(cmbOwner);
    ownerRow->addStretch(1);
    def->addLayout(ownerRow);
    def->addStretch(1);
    pagObject->addTab(tabDefine, QStringLiteral("定義情報"));

    tabSource = named(new QWidget, "tabSource");
    auto *src = new QVBoxLayout(tabSource);
    src->setContentsMargins(0, 0, 0, 0);
    fraMemo = named(new TfraMemo(tabSource), "fraMemo");
    src->addWidget(fraMemo);
    pagObject->addTab(tabSource, QStringLiteral("ソース"));
    pagObject->setCurrentWidget(tabSource);

    mnuTool = named(new QMenu(QStringLiteral("SCHEMA(&O)"), this), "mnuTool");
    mnuTool->addAction(actCompile);
    mnuTool->addAction(actDelete);

    // textChanged also fires when code sets the text, so m_loading is what separates a load from
    // typing. Any code that fills these fields has to set it first.
    connect(txtName, &QLineEdit::textChanged, this, [this] {
        if (!m_loading)
            SetModified(true);
    });
    connect(cmbOwner, &QComboBox::currentTextChanged, this, [this] {
        if (!m_loading)
            SetModified(true);
    });
    cmbDatabase->OnDropDown = [this] {
        QStringList items;
        Connection()->GetDatabase(items);
        FillComboKeepingText(cmbDatabase, items, m_loading);
    };
    cmbOwner->OnDropDown = [this] { cmbOwnerDropDown(); };
    TakeCodeAssist(fraMemo->txtSQL);
    connect(fraMemo->txtSQL, &TzkMemo::OnChange, this, [this] {
        if (!m_loading)
            SetModified(true);
    });
}

// Until Prepare has filled the fields the name comes from the opening arguments; after that the
// field decides. For a new schema ObjectName() is empty, so the name typed into txtName can only
// be found here.
QString TfrmSchema::SchemaName() const
{
    return m_prepared ? txtName->text() : ObjectName();
}

QString TfrmSchema::DatabaseName() const
{
    return m_prepared ? cmbDatabase->currentText() : Database();
}

QString TfrmSchema::WindowCaption() const
{
    return PrincipalCaption(TypeWord(), DatabaseName(), SchemaName(), Connection());
}

// Copies the opening arguments into the fields. Callers test m_prepared first, because a second
// run would overwrite what the user has typed since.
void TfrmSchema::Prepare()
{
    m_prepared = true;
    m_loading = true;
    cmbDatabase->setEditText(Database());
    // A provisional text: LoadData replaces it with the owner it reads, or with the connection's
    // user for a new schema.
    cmbOwner->setEditText(Schema());
    txtName->setText(ObjectName());
    m_loading = false;
    // A connection to an Azure database cannot move to another one with "use", so the database is
    // fixed from the start.
    if (Connection()->IsAzure)
        cmbDatabase->setEnabled(false);
}

// The page is chosen before the load because LoadData fills the source editor only when the source
// page is the current one.
void TfrmSchema::BeforeFirstLoad()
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

// Brings captions, name fields and pages in line with IsNew(). It runs again when a schema turns
// from new to existing, so it must work in both directions.
void TfrmSchema::ChangedIsNew()
{
    if (!m_prepared)
        Prepare();
    if (IsNew()) {
        setWindowTitle(QStringLiteral("SCHEMA - 新規"));
        SetTaskCaption(QStringLiteral("新規"));
    } else {
        setWindowTitle(WindowCaption());
        SetTaskCaption(txtName->text());
    }
    EnableNameFields(IsNew());
    ShowPage(pagObject, tabSource, !IsNew(), tabDefine);
    if (IsNew()) {
        pagObject->setCurrentWidget(tabDefine);
        txtName->setFocus();
        // For a new schema this load asks the server nothing; it puts the connection's user into
        // the owner field.
        if (!ScriptMode())
            LoadData(false);
    }
}

// Switches the panel as a whole. Qt keeps a child that was disabled by itself disabled when its
// parent is enabled, so the Azure lock on cmbDatabase survives this call.
void TfrmSchema::EnableNameFields(bool enabled)
{
    pnlName->setEnabled(enabled);
}

// Only an existing schema in a shown window, with the definition page in front, gives an ALTER
// script. The other cases describe the whole schema and give CREATE.
bool TfrmSchema::IsCreateScript() const
{
    return IsNew() || ScriptMode() || pagObject->currentWidget() == tabSource;
}

bool TfrmSchema::SourceTabActive() const
{
    return pagObject->currentWidget() == tabSource;
}

TzkMemo *TfrmSchema::SourceEditor() const
{
    return fraMemo->txtSQL;
}

// The result is true whenever the call returns; a schema that cannot be read leaves through the
// EAbort raised in LoadData.
bool TfrmSchema::LoadObject()
{
    if (!m_prepared)
        Prepare();
    LoadData(false);
    return true;
}

// Reads the owner first and writes the source text afterwards, because the script is built from
// the owner field. Drop chooses which script the source page shows.
void TfrmSchema::LoadData(bool Drop)
{
    TSQLWaitCursor wait;
    m_loading = true;
    // The destructor runs on a normal return and on an exception alike. Without it a failed load
    // would leave m_loading set, and later edits would go unnoticed.
    struct Finish
    {
        TfrmSchema *w;
        ~Finish()
        {
            w->m_loading = false;
            w->SetModified(false);
        }
    } finish{this};

    TfrmObject *owner = Connection();
    if (IsNew()) {
        // Whatever owner the caller passed: the user who creates it.
        m_loadedOwner = owner->g_User;
        cmbOwner->setEditText(m_loadedOwner);
    } else {
        qrySchema->Close();
        // The SQL text is rebuilt for each load because it begins with the use text of the
        // database now in the field. The schema name travels as a parameter and needs no quoting.
        qrySchema->SetSQL(SchemaOwnerQuery(owner->Use(DatabaseName())));
        qrySchema->ParamByName(QStringLiteral("NAME")).SetAsWideString(SchemaName());
        qrySchema->Open();
        // The result is noted before the query is closed, so that the query is closed on both
        // paths, also before the message box waits for the user.
        const bool found = !qrySchema->Eof();
        if (found)
            m_loadedOwner = qrySchema->Fields(0)->AsString();
        qrySchema->Close();
        if (!found) {
            if (!ScriptMode())
                Ask(QStringLiteral("定義情報を読み込めませんでした。"), MB_OK | MB_ICONERROR);
            throw EAbort();
        }
        cmbOwner->setEditText(m_loadedOwner);
    }
    if (!ScriptMode() && SourceTabActive()) {
        QStringList lines;
        if (Drop)
            MakeDropScript(lines);
        else
            MakeCreateScript(lines);
        TzkMemo *memo = fraMemo->txtSQL;
        // The database line is a single item that holds two lines, "use [db]" and "go", hence the
        // conversion by line before the memo takes the list.
        memo->Lines()->Assign(ScriptByLine(lines));
        // Clearing the undo list keeps the user from undoing back into the text that stood there
        // before the load.
        memo->EditorUndoObj()->Clear();
        memo->SetRow(0);
        memo->SetCol(0);
        fraMemo->ShowData();
    }
}

// The one place where the fields become input for the scripts. Grants is empty except while
// PrepareChange builds an owner change.
TSchemaScriptState TfrmSchema::ScriptState() const
{
    TSchemaScriptState s;
    s.Name = SchemaName();
    s.Owner = cmbOwner->currentText();
    s.NameFromCatalogue = !IsNew();
    // An owner that was loaded, or picked from the list, is bracketed as it stands; other text may
    // carry brackets already. The isEmpty test keeps an empty field from matching when no owner
    // has been loaded.
    s.OwnerFromCatalogue = (!m_loadedOwner.isEmpty() && s.Owner == m_loadedOwner) || ComboLists(cmbOwner, s.Owner);
    s.Grants = m_ownerGrants;
    return s;
}

TSchemaScriptContext TfrmSchema::ScriptContext() const
{
    return PrincipalScriptContext(this, DatabaseName());
}

void TfrmSchema::MakeCreateScript(QStringList &Lines) const
{
    SchemaCreateScript(Lines, ScriptState(), ScriptContext());
}

void TfrmSchema::MakeAlterScript(QStringList &Lines) const
{
    SchemaAlterScript(Lines, ScriptState(), ScriptContext());
}

void TfrmSchema::MakeDropScript(QStringList &Lines) const
{
    SchemaDropScript(Lines, ScriptState(), ScriptContext());
}

void TfrmSchema::CheckFields()
{
    if (cmbDatabase->IsNull())
        FieldError(QStringLiteral("データベース名を入力して下さい。"), cmbDatabase);
    if (const QString message = NameFieldMessage(txtName->text(), IsNew() || txtName->IsChanged()); !message.isEmpty())
        FieldError(message, txtName);
    // The road of the compile depends on its statements: built here.
    *m_change = PrepareChange();
}

// The builders hold this and read the fields when they are called, not when they are made. They
// must not outlive the window.
TPrincipalBuilders TfrmSchema::Builders() const
{
    TPrincipalBuilders b;
    b.Create = [this](QStringList &l) { MakeCreateScript(l); };
    b.Alter = [this](QStringList &l) { MakeAlterScript(l); };
    b.Drop = [this](QStringList &l) { MakeDropScript(l); };
    return b;
}

// Decides what a compile runs. The source page pairs a drop script with the edited text; the
// definition page gives CREATE or ALTER built from the fields.
TPrincipalChange TfrmSchema::PrepareChange()
{
    const QString text = fraMemo->txtSQL->Lines()->GetTextStr();
    // The source page replaces the schema.
    if (pagObject->currentWidget() == tabSource && !IsNew()) {
        QStringList drop;
        MakeDropScript(drop);
        return PrincipalSourceCompile(this, kkSchema, DatabaseName(), SchemaName(), drop, text);
    }
    // What the owner change read serves this change alone.
    const auto forget = qScopeGuard([this] { m_ownerGrants.clear(); });
    // Has to precede the next line: the ALTER builder copies m_ownerGrants through ScriptState.
    // The guard clears the list only after the return value has been built.
    PrepareOwnerChanges();
    return PrincipalChange(PrincipalCompileScript(ppDefine, IsCreateScript(), text, Builders()), false, {});
}

void TfrmSchema::PrepareOwnerChanges()
{
    if (IsCreateScript())
        return;
    const TSchemaScriptState s = ScriptState();
    // Plain names are compared, so brackets make no difference: with "dbo" loaded and "[dbo]"
    // typed, the typed text becomes "dbo" and no owner change is seen.
    const QString owner = PrincipalPlainName(s.Owner, s.OwnerFromCatalogue);
    // The statement is written also for the owner it has: that one keeps
    // its permissions.
    if (owner == m_loadedOwner)
        return;
    // SQL Server drops the permissions on a schema when its owner changes, so they are read
    // beforehand. The call fills Grants in this one-item list.
    QList<TOwnerChange> changes{{SchemaName(), owner, {}}};
    ReadOwnerChangeGrants(Connection(), DatabaseName(), changes);
    m_ownerGrants = changes.first().Grants;
}

QStringList TfrmSchema::BuildCompileScript()
{
    return PrincipalChangeScript(*m_change);
}

void TfrmSchema::Compile()
{
    *m_change = {};
    try {
        TfrmObjectEditor::Compile();
    } catch (const EAbort &) {
        // A source text with statements that refuse a transaction runs
        // without one: after a refusal the schema is read anew.
        if (!RefusedOutsideTransaction(*m_change))
            throw;
        // Without a transaction nothing is rolled back: the drop may have gone through although
        // the CREATE failed. The server is therefore asked whether the schema exists.
        const bool exists = PrincipalExists(Connection(), kkSchema, DatabaseName(), SchemaName());
        AfterRefusedRun(
            this, *m_change, exists, QStringLiteral("スキーマ「") + SchemaName() + QStringLiteral("」"),
            [this] {
                // The flag changes first because ChangedIsNew reads it; the reload then follows
                // with the window already set up for an existing schema.
                SetIsNew(false);
                ChangedIsNew();
                LoadAll();
            },
            [] { return QList<TChangeItem>(); });
    }
}

TfrmObjectEditor::TCompileRoad TfrmSchema::CompileRoad() const
{
    return PrincipalCompileRoad(*m_change, false);
}

QStringList TfrmSchema::BuildDropScript() const
{
    return PrincipalScript(true, Builders());
}

QStringList TfrmSchema::BuildScript(bool drop) const
{
    return PrincipalScript(drop, Builders());
}

TfrmObjectEditor::TCompileNames TfrmSchema::CompileNames() const
{
    // The preview names no database (the script carries its use line); the
    // source history keeps the schema under its own database.
    return {QString(), DatabaseName(), QString(), SchemaName(), ObjType(), QString()};
}

QStringList TfrmSchema::DeleteScript() const
{
    return {SchemaDeleteStatement(DatabaseName(), ScriptState())};
}

void TfrmSchema::cmbOwnerDropDown()
{
    // Refilling the list disturbs the text of an editable combo, so m_loading goes along to keep
    // the refill from counting as a change of owner.
    FillComboKeepingText(cmbOwner, DatabaseUserNames(Connection(), DatabaseName()), m_loading);
}
