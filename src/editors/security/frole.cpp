/*
 * Edits a database or server role in one window: its members, the schemas it owns and, for a
 * user-defined role, its permissions. Prepare fills the name fields and settles the role mode, on
 * which queries, grid columns and pages depend; LoadData then reads the server and saves the grids
 * as the state later edits are compared with. For a compile, CheckFields builds m_change from the
 * current page, and BuildCompileScript and CompileRoad only read it, so they must come after it.
 * While m_loading is set, the change handlers ignore what the program writes into the fields.
 */
#include "editors/security/frole.h"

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
#include "editors/security/fschema.h"
#include "editors/security/principal_p.h"
#include "platform/db/dbquery.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

template<class T>
T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// Member grid columns: the check box is column 2 of a database role and
// column 1 of a server role (no type column).
constexpr int kMemberName = 0;
constexpr int kMemberType = 1;

constexpr int kOwnedCheck = 0;
constexpr int kOwnedSchema = 1;
constexpr int kOwnedOwner = 2;

// Takes "1" and "true" in any case, blanks around them included, so " TRUE " counts as set; an
// empty text or any other number does not.
bool IsOne(const QString &text)
{
    const QString t = text.trimmed();
    return t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Fields 1 to 4 are flags tested in order and the first one set wins: with fields 2 and 4 both
// set, the text of field 2 is returned. With none set the type stays empty.
QString MemberTypeText(TFDQuery *q)
{
    if (IsOne(q->Fields(1)->AsString()))
        return QStringLiteral("SQLServerユーザー");
    if (IsOne(q->Fields(2)->AsString()))
        return QStringLiteral("ユーザー定義");
    if (IsOne(q->Fields(3)->AsString()))
        return QStringLiteral("Windowsユーザー");
    if (IsOne(q->Fields(4)->AsString()))
        return QStringLiteral("Windowsグループ");
    return QString();
}

} // namespace

TfrmRole::TfrmRole(TfrmObject *owner)
    : TfrmPrincipalEditor(owner)
{
    SetObjType(68);
    CreateControls();
    // Read after CreateControls, which makes the permission grid that gets this connection below.
    // Without a dmSQLServer the queries and the grid are given a null connection.
    TFDConnection *connection = owner->dmSQLServer ? owner->dmSQLServer->Connection : nullptr;
    for (TFDQuery **q : {&qryRole, &qrySchema}) {
        *q = new TFDQuery(this);
        (*q)->SetConnection(connection);
    }
    qryRole->setObjectName(QStringLiteral("qryRole"));
    qrySchema->setObjectName(QStringLiteral("qrySchema"));
    m_grid->SetConnection(connection);
    // DeleteAllowed is asked here for the enabled state and again on execution, so a state that
    // changed since the last update cannot start a delete.
    actlst->SetOnUpdate(actDelete, [this] { actDelete->setEnabled(DeleteAllowed()); });
    actlst->SetOnExecute(actDelete, [this] {
        if (DeleteAllowed())
            Delete();
    });
}

TfrmRole::~TfrmRole() = default;

void TfrmRole::CreateControls()
{
    resize(1034, 374);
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
    names->addWidget(named(new QLabel(QStringLiteral("所有者"), pnlName), "lblOwner"));
    cmbSchema = named(new TzkComboBox(pnlName), "cmbSchema");
    cmbSchema->SetEditable(true);
    cmbSchema->setMaxVisibleItems(20);
    cmbSchema->setMinimumWidth(120);
    names->addWidget(cmbSchema, 1);
    names->addSpacing(8);
    names->addWidget(named(new QLabel(QStringLiteral("名前"), pnlName), "lblName"));
    txtName = named(new TzkStrEdit(pnlName), "txtName");
    names->addWidget(txtName, 2);
    root->addWidget(pnlName);

    pagObject = named(CreatePages(this), "pagObject");
    pagObject->Bar()->Changing = [this](int index) { return pagObjectChanging(index); };
    root->addWidget(pagObject, 1);

    // Definition page: members left, owned schemas right.
    auto panel = [](QWidget *parent, const char *name, const QString &title, TzkStringGrid *&grid,
                    const char *gridName) {
        auto *back = named(new QWidget(parent), name);
        auto *layout = new QVBoxLayout(back);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *caption = new QLabel(title, back);
        caption->setAutoFillBackground(true);
        caption->setBackgroundRole(QPalette::Button);
        caption->setContentsMargins(4, 2, 4, 2);
        layout->addWidget(caption);
        // The parameter is a reference to the window's own pointer, so grdMember and grdSchema are
        // set by this assignment.
        grid = named(new TzkStringGrid(back), gridName);
        grid->SetFixedCols(0);
        grid->SetFixedRows(1);
        // One header row and one blank row: an empty grid still has a row 1, which the loops that
        // read the grids have to skip.
        grid->SetRowCount(2);
        grid->SetDefaultRowHeight(18);
        layout->addWidget(grid, 1);
        return back;
    };
    // Created without a parent, like the other two pages; addTab takes it over.
    tabDefine = named(new QWidget, "tabDefine");
    auto *def = new QHBoxLayout(tabDefine);
    def->setContentsMargins(0, 0, 0, 0);
    spl1 = named(new QSplitter(Qt::Horizontal, tabDefine), "spl1");
    pnlMemberBack = panel(spl1, "pnlMemberBack", QStringLiteral("ロールメンバー "), grdMember, "grdMember");
    grdMember->SetColCount(3);
    grdMember->SetHeader({QStringLiteral("ユーザー名"), QStringLiteral("タイプ"), QStringLiteral("有効/無効")});
    grdMember->SetColWidths(0, 170);
    grdMember->SetColWidths(1, 129);
    grdMember->SetColWidths(2, 80);
    grdMember->SetGridMode(geNormal);
    grdMember->OnSetEditText = [this](TzkStringGrid *, int c, int r, const QString &v) {
        grdMemberSetEditText(c, r, v);
    };
    pnlObjBack = panel(spl1, "pnlObjBack", QStringLiteral("ロールに所有されているスキーマ"), grdSchema, "grdSchema");
    grdSchema->SetColCount(3);
    grdSchema->SetHeader({QStringLiteral(" "), QStringLiteral("スキーマ名"), QStringLiteral("スキーマの所有者")});
    grdSchema->SetColWidths(kOwnedCheck, 40);
    grdSchema->SetColWidths(kOwnedSchema, 160);
    grdSchema->SetColWidths(kOwnedOwner, 160);
    grdSchema->SetEditStyles(kOwnedCheck, geCheckBox);
    grdSchema->SetGridMode(geAccess);
    grdSchema->OnSetEditText = [this](TzkStringGrid *, int c, int r, const QString &v) {
        grdSchemaSetEditText(c, r, v);
    };
    spl1->setStretchFactor(0, 1);
    spl1->setStretchFactor(1, 1);
    spl1->setSizes({517, 517});
    def->addWidget(spl1);
    pnlMemberBack->installEventFilter(this);
    pnlObjBack->installEventFilter(this);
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
    // The host gets functions instead of values, so the permission grid sees the name and database
    // as they stand when it asks, edits included.
    const TzkPermissionGrid::THost host = PrincipalGridHost(
        this, [this] { return RoleName(); }, [this] { return DatabaseName(); },
        [this] { return ResourcePageVisible(); });
    m_grid = new TzkPermissionGrid(tabResource, this, RolePermissionConfig(), host);
    FitOnResize(pnlMemberBack, [this] { FitColumns(); });
    FitOnResize(pnlObjBack, [this] { FitColumns(); });
    qryResource = m_grid->qryResource;
    qryGrant = m_grid->qryGrant;
    pagObject->addTab(tabResource, QStringLiteral("リソース"));
    // Stays the current page when BeforeFirstLoad meets an open mode it does not map to a page.
    pagObject->setCurrentWidget(tabResource);

    mnuTool = named(new QMenu(QStringLiteral("ROLE(&O)"), this), "mnuTool");
    mnuTool->addAction(actCompile);
    mnuTool->addAction(actDelete);

    connect(txtName, &QLineEdit::textChanged, this, [this] {
        if (!m_loading)
            SetModified(true);
    });
    connect(cmbSchema, &QComboBox::currentTextChanged, this, [this] {
        if (!m_loading)
            SetModified(true);
    });
    // A database is read when it is complete: picked from the list, or typed
    // and the field left; not at every letter, each a query of a database
    // that may not be there.
    auto databaseChanged = [this] {
        // m_loadedDatabase keeps the two signals below from loading twice. Picking Sales loads it
        // and LoadData notes the name; when the field is left later, editingFinished finds the
        // same text and does nothing. Before Prepare there is nothing to reload.
        if (!m_loading && m_prepared && cmbDatabase->currentText() != m_loadedDatabase)
            cmbDatabaseChange();
    };
    connect(cmbDatabase, &QComboBox::textActivated, this, databaseChanged);
    if (cmbDatabase->lineEdit())
        connect(cmbDatabase->lineEdit(), &QLineEdit::editingFinished, this, databaseChanged);
    // The databases are read each time the list opens, not when the window is built.
    cmbDatabase->OnDropDown = [this] {
        QStringList items;
        Connection()->GetDatabase(items);
        FillComboKeepingText(cmbDatabase, items, m_loading);
    };
    cmbSchema->OnDropDown = [this] { cmbSchemaDropDown(); };
    TakeCodeAssist(fraMemo->txtSQL);
    connect(fraMemo->txtSQL, &TzkMemo::OnChange, this, [this] {
        if (!m_loading)
            SetModified(true);
    });
}

// Until Prepare has filled the fields they say nothing about the role, so the name the window was
// opened with is returned; afterwards the field counts, typed text included. DatabaseName and
// OwnerName work the same way.
QString TfrmRole::RoleName() const
{
    return m_prepared ? txtName->text() : ObjectName();
}

QString TfrmRole::DatabaseName() const
{
    return m_prepared ? cmbDatabase->currentText() : Database();
}

QString TfrmRole::OwnerName() const
{
    return m_prepared ? cmbSchema->currentText() : Schema();
}

QString TfrmRole::WindowCaption() const
{
    return PrincipalCaption(TypeWord(), DatabaseName(), RoleName(), Connection());
}

// BeforeFirstLoad, ChangedIsNew and LoadObject each call this if m_prepared is still false, so it
// runs once, from whichever comes first.
void TfrmRole::Prepare()
{
    // From here on RoleName, DatabaseName and OwnerName read the fields, so nothing may ask them
    // until the three texts below are in place.
    m_prepared = true;
    m_loading = true;
    cmbSchema->setEditText(Schema());
    cmbDatabase->setEditText(Database());
    txtName->setText(ObjectName());
    m_loading = false;
    // The mode comes from the names the window was opened with. A later change of the database
    // prepares the queries again but does not come back here.
    m_roleMode = RoleModeOf(Database(), ObjectName());
    setProperty("HelpContext", m_roleMode == rmServer ? 11300 : 40400);
    if (m_roleMode == rmServer) {
        cmbDatabase->setEnabled(false);
        cmbSchema->setEnabled(false);
        // Logins and their tick: the tick column takes the type column's width.
        grdMember->SetColWidths(kMemberType, grdMember->ColWidths(2));
        // Has to follow the copying of the width, since column 2 can no longer be read once two
        // columns are left. With the widths from CreateControls, the tick column goes from 129 to
        // 80.
        grdMember->SetColCount(2);
        grdMember->SetHeader({QStringLiteral("ログイン名"), QStringLiteral("有効/無効")});
    }
    // The member grid's tick column can be styled only now that the mode is known; the schema
    // grid's is fixed and was styled in CreateControls.
    grdMember->SetEditStyles(MemberCheckColumn(), geCheckBox);
    // Azure SQL Database does not let a use statement switch to another database, so the window
    // stays with the one it was opened on.
    if (Connection()->IsAzure)
        cmbDatabase->setEnabled(false);
    // Comes last because the query texts need both m_roleMode and the filled database field.
    PrepareQueries();
}

int TfrmRole::MemberCheckColumn() const
{
    return m_roleMode == rmServer ? 1 : 2;
}

void TfrmRole::BeforeFirstLoad()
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

// Lays out the window for a new or an existing role and can run again when one becomes the other:
// after a refused compile that created the role, Compile clears IsNew and calls this to lock the
// name fields and bring back the source page.
void TfrmRole::ChangedIsNew()
{
    if (!m_prepared)
        Prepare();
    if (IsNew()) {
        setWindowTitle(QStringLiteral("ROLE - 新規"));
        SetTaskCaption(QStringLiteral("新規"));
    } else {
        setWindowTitle(WindowCaption());
        SetTaskCaption(txtName->text());
    }
    EnableNameFields(IsNew());
    // Page changes load only an existing role: a new one shows its
    // definition page alone.
    ShowPage(pagObject, tabSource, !IsNew(), tabDefine);
    if (IsNew()) {
        ShowPage(pagObject, tabResource, false, tabDefine);
        pagObject->setCurrentWidget(tabDefine);
        txtName->setFocus();
        // A new role is created with the members and schemas ticked here.
        if (!ScriptMode() && !m_newLoaded) {
            // Set before the load, so repeated calls read the lists once. Later reads for a new
            // role come from Reload or from a change of the database.
            m_newLoaded = true;
            LoadData(false);
        }
    }
}

void TfrmRole::Reload()
{
    TfrmObjectEditor::Reload();
    // The base reads an existing role anew; a new one's lists are read here
    // unless the user kept the changes.
    if (IsNew() && !Modified())
        LoadData(false);
}

void TfrmRole::EnableNameFields(bool enabled)
{
    pnlName->setEnabled(enabled);
}

// The use line is part of each query's text, so this has to run again whenever the database
// changes, and not before the role mode is known. Nothing is opened here; LoadData does that.
void TfrmRole::PrepareQueries()
{
    TfrmObject *owner = Connection();
    const QString use = owner->Use(DatabaseName());
    const TRoleQueryTexts t = RoleQueryTexts(m_roleMode, owner->IsAzure, use, owner->Use(QStringLiteral("master")));
    qryRole->Close();
    qryRole->SetSQL(t.Member);
    qrySchema->Close();
    qrySchema->SetSQL(t.Schema);
    m_grid->PrepareQueries(use);
}

// Tells whether the role is written whole, as a CREATE script, or as changes. The answer depends
// on the current page: an existing user-defined role gives true on the source page and false on
// the definition page. For a fixed or server role it is false even on the source page, and
// PrepareChange relies on that to run their text as written.
bool TfrmRole::IsCreateScript() const
{
    return m_roleMode == rmUser && (IsNew() || ScriptMode() || pagObject->currentWidget() == tabSource);
}

bool TfrmRole::ResourcePageVisible() const
{
    return pagObject->isTabVisible(pagObject->indexOf(tabResource));
}

bool TfrmRole::SourcePageVisible() const
{
    return pagObject->isTabVisible(pagObject->indexOf(tabSource));
}

bool TfrmRole::SourceTabActive() const
{
    return pagObject->currentWidget() == tabSource;
}

TzkMemo *TfrmRole::SourceEditor() const
{
    return fraMemo->txtSQL;
}

// Never returns false: a failed load leaves as an exception, for a missing user-defined role as
// the EAbort thrown in LoadData.
bool TfrmRole::LoadObject()
{
    if (!m_prepared)
        Prepare();
    LoadData(false);
    return true;
}

// Fills the grids from the server, then writes the source page from them. That order is needed
// because the script builders work on ScriptState, which reads the grids and their saved cells.
// Drop puts the DROP script on the source page in place of the CREATE script.
void TfrmRole::LoadData(bool Drop)
{
    TSQLWaitCursor wait;
    m_loading = true;
    // Its destructor runs on every way out, exceptions included, so the handlers cannot stay muted
    // after a failed load. The editors are closed while m_loading still holds, so text they write
    // back does not count as a change.
    struct Finish
    {
        TfrmRole *w;
        ~Finish()
        {
            w->grdMember->SetEditorMode(false);
            w->m_grid->CloseEditor();
            w->m_loading = false;
            w->SetModified(false);
        }
    } finish{this};

    TfrmObject *owner = Connection();
    const bool v9 = owner->DBVer >= 9;
    const QString name = RoleName();
    // Noted before anything is read: if the load fails, leaving the database field unchanged does
    // not run the same queries again.
    m_loadedDatabase = DatabaseName();

    grdMember->SetGridMode(geNormal);
    grdMember->SetOptions(grdMember->Options() & ~TGridOptions(goEditing));
    // Emptied before the server is asked, so a role that is not found does not leave the former
    // members on view.
    grdMember->Clear();
    if (!IsNew() && m_roleMode == rmUser) {
        // The members' query reads a role that is not there as one without
        // members: ask the server whether it is.
        try {
            // sp_helprole raises an error for a role that does not exist. Its rows are not needed,
            // so the result is closed at once.
            owner->OpenSQL(owner->Use(DatabaseName()) + QStringLiteral("EXEC sp_helprole :NAME"), {name})->Close();
        } catch (const std::exception &) {
            // Only a window shows the box; a script run goes straight to the EAbort.
            if (!ScriptMode())
                Ask(QStringLiteral("定義情報を読み込めませんでした。"), MB_OK | MB_ICONERROR);
            throw EAbort();
        }
    }
    qryRole->Close();
    qryRole->ParamByName(QStringLiteral("Name")).SetAsWideString(name);
    // Not each mode's query has a ROLE parameter, hence the lookup that may find none; Name is
    // expected in all of them.
    if (TFDParam *role = qryRole->FindParam(QStringLiteral("ROLE")))
        role->SetAsWideString(name);
    qryRole->Open();
    const int check = MemberCheckColumn();
    int row = 0;
    try {
        for (qryRole->First(); !qryRole->Eof(); qryRole->Next()) {
            // Raised before use, so the first record lands in row 1, below the header. The grid
            // grows only when needed: with two rows, the second record makes row 2 and sets the
            // count to 3.
            ++row;
            if (row >= grdMember->RowCount())
                grdMember->SetRowCount(row + 1);
            // Membership is the last field however many the query returns, which lets the queries
            // of all role modes share this loop.
            const bool member = IsOne(qryRole->Fields(qryRole->FieldCount() - 1)->AsString());
            QStringList cells(grdMember->ColCount());
            cells[kMemberName] = qryRole->Fields(0)->AsString();
            // With six or more fields, fields 1 to 4 are type flags and the last is a separate
            // one. In a result of five, field 4 would be the membership itself, so no type is read
            // from it.
            if (m_roleMode != rmServer && qryRole->FieldCount() > 5)
                cells[kMemberType] = MemberTypeText(qryRole);
            cells[check] = member ? QStringLiteral("1") : QString();
            grdMember->SetRows(row, cells);
        }
    } catch (...) {
        qryRole->Close();
        throw;
    }
    // Makes the loaded ticks the saved cells that ScriptState reads through SaveCells. Without
    // this, a membership that came from the server could not be told from one just ticked.
    grdMember->Save();
    qryRole->Close();

    // Server roles own no schemas, and before version 9 schemas are not objects apart from their
    // owners, so in both cases the right panel is hidden.
    const bool owned = v9 && m_roleMode != rmServer;
    if (owned)
        LoadOwnedSchemas();
    pnlObjBack->setVisible(owned);
    // In a QSplitter, handle 0 is a hidden one before the first widget; the bar between the two
    // panels is handle 1 and exists only with a second widget.
    if (spl1->count() > 1)
        spl1->handle(1)->setVisible(owned);

    const bool resource = !IsNew() && v9 && m_roleMode == rmUser;
    ShowPage(pagObject, tabResource, resource, tabDefine);
    if (resource) {
        // A CREATE or DROP script does not read the permissions: only a
        // window and the permission script load them.
        if (!ScriptMode() || m_resourceScript)
            LoadSecurables();
        m_grid->ShowViewOnly();
    }
    if (!ScriptMode() && !IsNew()) {
        // The source page shows the CREATE script; a role of the server's
        // with nothing to write has no source page.
        QStringList lines;
        if (Drop)
            MakeDropScript(lines);
        else
            MakeCreateScript(lines);
        TzkMemo *memo = fraMemo->txtSQL;
        memo->Lines()->Assign(ScriptByLine(lines));
        // Otherwise an undo in the editor could bring back the text from before this load.
        memo->EditorUndoObj()->Clear();
        memo->SetRow(0);
        memo->SetCol(0);
        // The lines are joined before the test, so a script of nothing but blank lines counts as
        // no source. A user-defined role keeps the page in any case.
        ShowPage(pagObject, tabSource, m_roleMode == rmUser || !TrimBlanks(lines.join(QString())).isEmpty(), tabDefine);
        if (SourceTabActive())
            fraMemo->ShowData();
    }
    FitColumns();
}

// Shows each schema the query returns with its owner and ticks those this role owns, so others can
// be ticked to take them over. For role sales, the rows (A, sales) and (B, dbo) tick A only. A new
// role without a name yet ticks nothing, even beside an empty owner.
void TfrmRole::LoadOwnedSchemas()
{
    grdSchema->Clear();
    grdSchema->SetOptions(grdSchema->Options() & ~TGridOptions(goEditing));
    grdSchema->SetGridMode(geAccess);
    grdSchema->SetEditStyles(kOwnedCheck, geCheckBox);
    int row = 0;
    qrySchema->Close();
    qrySchema->Open();
    const QString name = RoleName();
    try {
        for (qrySchema->First(); !qrySchema->Eof(); qrySchema->Next()) {
            ++row;
            if (row >= grdSchema->RowCount())
                grdSchema->SetRowCount(row + 1);
            const QString owner = qrySchema->Fields(1)->AsString();
            // Owners compare exactly, as the server names them.
            grdSchema->SetRows(row, {owner == name && !name.isEmpty() ? QStringLiteral("1") : QString(),
                                     qrySchema->Fields(0)->AsString(), owner});
        }
    } catch (...) {
        qrySchema->Close();
        throw;
    }
    qrySchema->Close();
    // The ticks as loaded become the saved ones, from which ScriptState tells a schema taken over
    // or given up.
    grdSchema->Save();
    grdSchema->SetEditorMode(false);
}

void TfrmRole::grdMemberSetEditText(int ACol, int ARow, const QString &Value)
{
    Q_UNUSED(Value)
    if (m_loading)
        return;
    // Only marks the window, never unmarks it: a tick set and then taken back leaves it modified.
    if (grdMember->IsChangedCell(ACol, ARow))
        SetModified(true);
}

void TfrmRole::grdSchemaSetEditText(int ACol, int ARow, const QString &Value)
{
    Q_UNUSED(ACol)
    Q_UNUSED(ARow)
    Q_UNUSED(Value)
    // A role is never dbo: unlike the user editor there is no tick to hold.
    if (!m_loading)
        SetModified(true);
}

// Takes the snapshot that the create, alter and drop builders and ChangeItems work on. Besides
// fields and grids it carries m_ownerGrants, which is filled only while PrepareChange runs; a
// snapshot taken at another time has no grants in it.
TRoleScriptState TfrmRole::ScriptState() const
{
    TRoleScriptState s;
    s.Mode = m_roleMode;
    s.Name = RoleName();
    s.Owner = OwnerName();
    s.IsNew = IsNew();
    // The name field is open only while the role is new, so the name of an existing role is the
    // one the server gave.
    s.NameFromCatalogue = !IsNew();
    // The owner the caller passed and the ones listed are the server's names.
    s.OwnerFromCatalogue = (!Schema().isEmpty() && s.Owner == Schema()) || ComboLists(cmbSchema, s.Owner);
    const int check = MemberCheckColumn();
    for (int r = 1; r < grdMember->RowCount(); ++r) {
        if (grdMember->Cells(kMemberName, r).isEmpty())
            continue;
        // Holds the name, the tick now and the tick as loaded. False with true is a member to
        // remove, true with false one to add, and equal values mean no change.
        s.Members.append({grdMember->Cells(kMemberName, r), grdMember->Checked(check, r),
                          grdMember->SaveCells(check, r) == QLatin1String("1")});
    }
    // The same condition under which LoadData fills the schema grid; the two must stay alike, or
    // rows that were never loaded would be read as owned schemas.
    s.OwnedShown = Connection()->DBVer >= 9 && m_roleMode != rmServer;
    for (int r = 1; s.OwnedShown && r < grdSchema->RowCount(); ++r) {
        if (grdSchema->Cells(kOwnedSchema, r).isEmpty())
            continue;
        const QString schema = grdSchema->Cells(kOwnedSchema, r);
        // A schema without an entry in m_ownerGrants gets an empty one from value().
        s.Owned.append({schema, grdSchema->Checked(kOwnedCheck, r),
                        grdSchema->SaveCells(kOwnedCheck, r) == QLatin1String("1"), m_ownerGrants.value(schema)});
    }
    return s;
}

TRoleScriptContext TfrmRole::ScriptContext() const
{
    return PrincipalScriptContext(this, DatabaseName());
}

void TfrmRole::MakeCreateScript(QStringList &Lines) const
{
    RoleCreateScript(Lines, ScriptState(), ScriptContext());
}

void TfrmRole::MakeAlterScript(QStringList &Lines) const
{
    RoleAlterScript(Lines, ScriptState(), ScriptContext());
    // The permission script writes its own use line, also after the one
    // above; the preview and the execution read the repeat as harmless.
    MakeGrantScript(Lines);
}

void TfrmRole::MakeDropScript(QStringList &Lines) const
{
    RoleDropScript(Lines, ScriptState(), ScriptContext());
}

void TfrmRole::CheckFields()
{
    // A server role has neither database nor owner, and Prepare disabled both fields, so they are
    // not checked. The owner is required only of a new role.
    if (m_roleMode != rmServer && cmbDatabase->IsNull())
        FieldError(QStringLiteral("データベース名を入力して下さい。"), cmbDatabase);
    if (IsNew() && m_roleMode != rmServer && cmbSchema->IsNull())
        FieldError(QStringLiteral("スキーマ名を入力して下さい。"), cmbSchema);
    if (const QString message = NameFieldMessage(txtName->text(), IsNew() || txtName->IsChanged()); !message.isEmpty())
        FieldError(message, txtName);
    // The road of the compile depends on its statements: built here.
    *m_change = PrepareChange();
}

// Each function captures the window and reads its fields when called, not when this is built, so
// none of them may outlive the window.
TPrincipalBuilders TfrmRole::Builders() const
{
    TPrincipalBuilders b;
    b.Create = [this](QStringList &l) { MakeCreateScript(l); };
    b.Alter = [this](QStringList &l) { MakeAlterScript(l); };
    b.Drop = [this](QStringList &l) { MakeDropScript(l); };
    b.Grant = [this](QStringList &l) { MakeGrantScript(l); };
    return b;
}

// Turns the current page into the change to run. The source page of an existing user-defined role
// takes the first way, its text together with a DROP script of the role. A fixed role on the same
// page has IsCreateScript false and falls through to the second, where its text is used as
// ppSource.
TPrincipalChange TfrmRole::PrepareChange()
{
    QWidget *page = pagObject->currentWidget();
    const QString text = fraMemo->txtSQL->Lines()->GetTextStr();
    // The source page replaces a user-defined role; a fixed or server role's
    // text runs as it is.
    if (page == tabSource && !IsNew() && IsCreateScript()) {
        QStringList drop;
        MakeDropScript(drop);
        return PrincipalSourceCompile(this, kkRole, DatabaseName(), RoleName(), drop, text);
    }
    // Any page other than source and definition counts as the resource page.
    const TPrincipalPage kind = page == tabSource ? ppSource : page == tabDefine ? ppDefine : ppResource;
    // What the owner changes read serves this change alone.
    const auto forget = qScopeGuard([this] { m_ownerGrants.clear(); });
    // The snapshot passed in still has no grants, as each change clears them at its end. The
    // builders called below take a new snapshot and find them filled, so this read must come
    // first.
    if (kind == ppDefine)
        m_ownerGrants = ReadTickedOwnerChanges(Connection(), DatabaseName(), IsCreateScript(), ScriptState(),
                                               &TRoleScriptState::TCheck::Name);
    return PrincipalChange(PrincipalCompileScript(kind, IsCreateScript(), text, Builders()), kind == ppSource,
                           ChangeItems());
}

// Describes the edits as items with a key, a text, the value now and the value as loaded;
// unchanged entries are listed too, with both values equal. The prefixes keep names apart: a
// member sales is "m:sales", a schema sales "s:sales". Permissions are added only while their page
// is visible.
QList<TChangeItem> TfrmRole::ChangeItems() const
{
    QList<TChangeItem> items;
    const TRoleScriptState s = ScriptState();
    const auto tick = [](bool on) { return on ? QStringLiteral("1") : QString(); };
    for (const TRoleScriptState::TCheck &m : s.Members)
        items << TChangeItem{QStringLiteral("m:") + m.Name,
                             QStringLiteral("メンバー ") + m.Name
                                 + (m.Checked ? QStringLiteral(" の追加") : QStringLiteral(" の削除")),
                             tick(m.Checked), tick(m.SavedChecked)};
    for (const TRoleScriptState::TCheck &o : s.Owned)
        items << TChangeItem{QStringLiteral("s:") + o.Name,
                             QStringLiteral("スキーマ ") + o.Name
                                 + (o.Checked ? QStringLiteral(" の所有") : QStringLiteral(" の所有の解除")),
                             tick(o.Checked), tick(o.SavedChecked)};
    if (ResourcePageVisible())
        items << PermissionChangeItems(m_grid->AGrants, m_grid->Config().Classes);
    return items;
}

// Starts from an empty change, so a run that ends before CheckFields has built a new one is not
// judged by what the previous compile left.
void TfrmRole::Compile()
{
    *m_change = {};
    try {
        TfrmObjectEditor::Compile();
    } catch (const EAbort &) {
        // An EAbort with another cause, such as a field check, is passed on unchanged.
        if (!RefusedOutsideTransaction(*m_change))
            throw;
        // Statements run outside a transaction are not rolled back, so part of the change may have
        // stayed. The server is asked whether the role exists, since IsNew may no longer be true
        // to it.
        const bool exists = PrincipalExists(Connection(), kkRole, DatabaseName(), RoleName());
        AfterRefusedRun(
            this, *m_change, exists, QStringLiteral("ロール「") + RoleName() + QStringLiteral("」"),
            [this] {
                // The flag goes first because ChangedIsNew lays out the window by it, and LoadAll
                // then reads the role as an existing one.
                SetIsNew(false);
                ChangedIsNew();
                LoadAll();
            },
            [this] { return ChangeItems(); });
    }
}

// Hands out what CheckFields built instead of building again, so the statements that run are the
// same ones CompileRoad judged.
QStringList TfrmRole::BuildCompileScript()
{
    return PrincipalChangeScript(*m_change);
}

QStringList TfrmRole::BuildDropScript() const
{
    return PrincipalScript(true, Builders());
}

QStringList TfrmRole::BuildScript(bool drop) const
{
    return PrincipalScript(drop, Builders());
}

// The permission script has no separate drop form: either request gives the same grants.
QStringList TfrmRoleResourceScript::BuildScript(bool drop) const
{
    Q_UNUSED(drop)
    QStringList lines;
    MakeGrantScript(lines);
    return lines;
}

TfrmObjectEditor::TCompileRoad TfrmRole::CompileRoad() const
{
    return PrincipalCompileRoad(*m_change, true);
}

TfrmObjectEditor::TCompileNames TfrmRole::CompileNames() const
{
    return {DatabaseName(), DatabaseName(), OwnerName(), RoleName(), ObjType(), QString()};
}

// Returns one text, the use line with the statement appended. For a role sales that ends in " DROP
// ROLE [sales]" from version 9 on and in " EXEC sp_droprole [sales]" before; the server reads a
// bracketed name given as a procedure argument as a string without its brackets.
QStringList TfrmRole::DeleteScript() const
{
    const QString role = BracketCatalogName(RoleName());
    return {Connection()->Use(DatabaseName())
            + (Connection()->DBVer >= 9 ? QStringLiteral(" DROP ROLE ") : QStringLiteral(" EXEC sp_droprole ")) + role};
}

void TfrmRole::RunDrop(const QStringList &sql)
{
    // sp_droprole refuses a transaction; DROP ROLE runs in the open one.
    ExecuteDrop(Connection(), sql.join(QString()), Connection()->DBVer < 9);
}

// The load ends by clearing the modified flag, and ticks made for the former database are lost
// with the refilled grids.
void TfrmRole::cmbDatabaseChange()
{
    PrepareQueries();
    LoadData(false);
}

// Read at each opening, so the users are those of the database that is in the field at that
// moment.
void TfrmRole::cmbSchemaDropDown()
{
    FillComboKeepingText(cmbSchema, DatabaseUserNames(Connection(), DatabaseName()), m_loading);
}

// TabChanging can refuse first. For a fixed or server role LoadData hides the resource page as
// well, so without a source page the definition page is the only one left.
bool TfrmRole::pagObjectChanging(int index)
{
    if (!TabChanging(index))
        return false;
    // A fixed or server role with nothing to show as source keeps its page.
    return m_roleMode == rmUser || SourcePageVisible();
}

// Shares each panel's width among its columns after setting 20 aside. In a member panel 501 wide
// with a tick column of 80, the name gets (501 - 80 - 20) / 2 = 200 and the type the remaining
// 201, so an odd pixel goes to the last column. The minimums hold for a narrow or hidden panel: a
// width of 0 would give -50 and is raised to 40.
void TfrmRole::FitColumns()
{
    const int w = pnlMemberBack->contentsRect().width();
    if (m_roleMode == rmServer) {
        grdMember->SetColWidths(kMemberName, std::max(w - grdMember->ColWidths(1) - 20, 60));
    } else {
        const int c2 = grdMember->ColWidths(2);
        const int half = std::max((w - c2 - 20) / 2, 40);
        grdMember->SetColWidths(kMemberName, half);
        grdMember->SetColWidths(kMemberType, std::max(w - c2 - half - 20, 40));
    }
    const int ws = pnlObjBack->contentsRect().width();
    const int c0 = grdSchema->ColWidths(kOwnedCheck);
    const int h = std::max((ws - c0 - 20) / 2, 40);
    grdSchema->SetColWidths(kOwnedSchema, h);
    grdSchema->SetColWidths(kOwnedOwner, std::max(ws - c0 - h - 20, 40));
    // Needs the permission grid, so this method must not run before CreateControls has made it. Qt
    // holds back a widget's resize event until it is shown, which keeps the resize at the start of
    // CreateControls from getting here too early.
    m_grid->pnlResourceResize();
    m_grid->pnlGrantResize();
}

void TfrmRole::resizeEvent(QResizeEvent *event)
{
    TfrmObjectEditor::resizeEvent(event);
    FitColumns();
}

bool TfrmRole::eventFilter(QObject *watched, QEvent *event)
{
    // The splitter moves the panels without resizing the window.
    if (event->type() == QEvent::Resize && (watched == pnlMemberBack || watched == pnlObjBack))
        FitColumns();
    // The resize is only observed: the event still goes on to the base class and the panel.
    return TfrmObjectEditor::eventFilter(watched, event);
}

// Uses the same WriteScript as the role window but with the class whose BuildScript returns the
// grants alone.
void GetRoleScriptResource(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                           TScriptSink &sink)
{
    TfrmObjectEditor::WriteScript<TfrmRoleResourceScript>(owner, request, options, sink);
}

// Ties each class name to a function that opens its window and one that writes its script. Opening
// by these names works only after this has run.
void RegisterRoleAndSchemaWindows()
{
    RegisterWindow(QStringLiteral("TfrmRole"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        // The open mode has to reach the window before BeforeFirstLoad, which picks the page by
        // it. The inner function refers to the arguments without copying them, so it may be called
        // only while this call is running.
        return TfrmObjectEditor::Open<TfrmRole>(owner, a.DataBase, a.Schema, a.ObjectName,
                                                [&a](TfrmRole &w) { w.SetOpenMode(a.OpenMode); });
    });
    RegisterScriptGenerator(QStringLiteral("TfrmRole"), &TfrmObjectEditor::WriteScript<TfrmRole>);
    RegisterWindow(QStringLiteral("TfrmSchema"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return TfrmObjectEditor::Open<TfrmSchema>(owner, a.DataBase, a.Schema, a.ObjectName,
                                                  [&a](TfrmSchema &w) { w.SetOpenMode(a.OpenMode); });
    });
    RegisterScriptGenerator(QStringLiteral("TfrmSchema"), &TfrmObjectEditor::WriteScript<TfrmSchema>);
}
