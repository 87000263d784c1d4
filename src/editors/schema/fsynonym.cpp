/*
 * Shows a synonym's target as four editable fields and turns those fields back into a CREATE
 * SYNONYM statement. A load runs from LoadObject through ShowDefine, which reads the stored name,
 * cuts it into parts, fills the fields and then fills just the page in view. A compile takes the
 * other way: BuildCompileScript joins a drop with either the statement built from the fields or
 * the edited source, while the privilege page contributes its grants alone. Both directions share
 * the Loading flag, which keeps text set by code from counting as a user's change, and
 * FTargetServer, the one target part without a field. The current page steers loading, checking
 * and compiling alike, so it has to be set before any of them runs.
 */
#include "editors/schema/fsynonym.h"

#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_objtype.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "editors/rgrant.h"
#include "platform/db/dbquery.h"
#include "sqlwindow/fmemo.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kCRLF = QStringLiteral("\r\n");

// Hands the widget back with its own type, so that creating, naming and assigning it fit in one
// expression.
template<class W>
W *Named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

// Walks the text once, collecting characters into the current part until a dot outside quotes ends
// it. For example [a.b].[c]]d] gives the two parts a.b and c]d. Two dots in a row leave an empty
// part, so the position of a part still tells its role.
QStringList SplitSynonymTarget(const QString &baseObjectName)
{
    QStringList parts;
    QString part;
    const QString &s = baseObjectName;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
            // A quoted part: up to its closing mark, a doubled one standing
            // for the mark itself.
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('"');
            // Starts after the opening mark and leaves i on the closing one; the outer loop then
            // steps past it. A text that ends without a closing mark simply ends the part.
            for (++i; i < s.size(); ++i) {
                if (s.at(i) == close) {
                    // A doubled mark adds one character and skips its twin; without the skip the
                    // second mark would be taken for the end of the part.
                    if (i + 1 < s.size() && s.at(i + 1) == close) {
                        part += close;
                        ++i;
                        continue;
                    }
                    break;
                }
                part += s.at(i);
            }
        } else if (c == QLatin1Char('.')) {
            parts << part;
            part.clear();
        } else {
            part += c;
        }
    }
    // The last part has no dot behind it, so it is added here. An empty text therefore gives one
    // empty part, never an empty list.
    parts << part;
    return parts;
}

// Reads the parts by their count: dbo.Orders for a synonym in SalesDB gives the database SalesDB,
// the schema dbo and the name Orders, with an empty server.
TSynonymTarget SynonymTargetOf(const QString &baseObjectName, const QString &synonymDatabase)
{
    const QStringList p = SplitSynonymTarget(baseObjectName);
    switch (p.size()) {
    case 2: return {QString(), synonymDatabase, p.at(0), p.at(1)};
    case 3: return {QString(), p.at(0), p.at(1), p.at(2)};
    case 4: return {p.at(0), p.at(1), p.at(2), p.at(3)};
    default: break;
    }
    return {QString(), synonymDatabase, QStringLiteral("dbo"), p.value(0)};
}

QString SynonymForTarget(const TSynonymTarget &target, const QString &synonymDatabase)
{
    // The parts are the catalogue's: read from the synonym's definition or
    // chosen from the lists of databases, schemas and objects.
    QString text;
    if (!target.Server.isEmpty())
        text = BracketCatalogName(target.Server) + QLatin1Char('.');
    // A server forces the database part even when it equals the synonym's, because the parts of a
    // four-part name are told by position. Without a server, a database differing only in case is
    // left out: SalesDB against salesdb gives just schema and name.
    if (!target.Server.isEmpty() || target.Database.compare(synonymDatabase, Qt::CaseInsensitive) != 0)
        text += BracketCatalogName(target.Database) + QLatin1Char('.');
    return text + BracketCatalogName(target.Schema) + QLatin1Char('.') + BracketCatalogName(target.Name);
}

// --- The window -------------------------------------------------------------------

TfrmSynonym::TfrmSynonym(TfrmObject *owner)
    : TfrmSourceEditor(owner)
{
    setObjectName(QStringLiteral("frmSynonym"));
    resize(620, 360);
    setProperty("HelpContext", 11500);
    mnuTool->setTitle(QStringLiteral("SYNONYM(&O)"));

    tabDefine = Named(new QWidget, "tabDefine");
    BuildDefineTab();
    // The definition page goes in front of the pages already there; the privilege page is added
    // separately below.
    pagObject->insertTab(0, tabDefine, QStringLiteral("定義情報"));

    tabGrant = Named(new QWidget, "tabGrant");
    auto *grantLayout = new QVBoxLayout(tabGrant);
    grantLayout->setContentsMargins(0, 0, 0, 0);
    fraGrant = new TfraGrant(tabGrant);
    grantLayout->addWidget(fraGrant);
    AddPage(tabGrant, QStringLiteral("権限"));

    qrySynonym = Named(new TFDQuery(this), "qrySynonym");

    actOpen = actlst->Add(QStringLiteral("actOpen"), QStringLiteral("参照(&O)"));
    actOpen->setToolTip(QStringLiteral("シノニムの実態を表示します。"));
    actOpen->setStatusTip(QStringLiteral("シノニムの実態を表示します。"));
    if (zkMainForm && zkMainForm->imgMain())
        actOpen->setIcon(zkMainForm->imgMain()->Icon(60));
    actlst->SetOnExecute(actOpen, [this] { actOpenExecute(); });
    // With unsaved changes, or for a new synonym, the fields need not match any stored target, so
    // there is nothing certain to open.
    actlst->SetOnUpdate(actOpen, [this] { actOpen->setEnabled(!Modified() && !IsNew()); });
    btnOpen = AddCommandButton(actOpen, QStringLiteral("btnOpen"), 1);
    // The menu entry is an action of its own that triggers actOpen; it does not share actOpen's
    // enabled state.
    QAction *mnuOpen = mnuTool->addAction(actOpen->text(), actOpen, &QAction::trigger);
    mnuOpen->setObjectName(QStringLiteral("mnuOpen"));
    // The open command sits between compile and delete.
    const QList<QAction *> items = mnuTool->actions();
    // The list was taken after mnuOpen was appended, so mnuOpen is its last entry. Three entries
    // mean that items.at(1) is another command; with two it would be mnuOpen itself, which has
    // just been removed from the menu.
    if (items.size() >= 3) {
        mnuTool->removeAction(mnuOpen);
        mnuTool->insertAction(items.at(1), mnuOpen);
    }

    // The schema list's errors are passed over, as the target lists' are.
    cmbSchema->OnDropDown = [this] {
        try {
            cmbSchemaDropDown();
        } catch (const std::exception &) {
        }
    };
}

TfrmSynonym::~TfrmSynonym() = default;

void TfrmSynonym::BuildDefineTab()
{
    auto *outer = new QVBoxLayout(tabDefine);
    outer->setContentsMargins(8, 8, 8, 8);
    pnlDefine = Named(new QWidget(tabDefine), "pnlDefine");
    auto *g = new QGridLayout(pnlDefine);
    g->setContentsMargins(0, 0, 0, 0);
    g->setVerticalSpacing(6);
    outer->addWidget(pnlDefine);
    outer->addStretch(1);
    // Builds one labelled, editable field in the given grid row and ties its changes to the
    // modified state. All four target fields come from here and so follow the same rule.
    auto combo = [&](const char *name, int row, const char *labelName, const char *caption, bool sorted) {
        auto *c = Named(new TzkComboBox(pnlDefine), name);
        c->SetEditable(true);
        c->setMaxVisibleItems(20);
        c->setMinimumWidth(260);
        Q_UNUSED(sorted) // the lists arrive sorted from the catalogue
        g->addWidget(Named(new QLabel(QString::fromUtf8(caption), pnlDefine), labelName), row, 0);
        g->addWidget(c, row, 1);
        // The signal comes for typed text, a chosen entry and text set by code alike. Only the
        // Loading flag tells them apart, so code that fills these fields must raise it first.
        connect(c, &QComboBox::currentTextChanged, this, [this, c] {
            if (Loading())
                return;
            SetModified(true);
            // Another type lists other objects: the name chosen goes.
            if (c == cmbType) {
                // Emptying the name changes its text too, and the flag keeps that from running
                // this handler again. It can be lowered to false afterwards, because the handler
                // goes no further than its first test while a load is on.
                SetLoading(true);
                cmbTableName->clear();
                cmbTableName->SetText(QString());
                SetLoading(false);
            }
        });
        return c;
    };
    cmbDatabaseList = combo("cmbDatabaseList", 0, "lblDatabaseList", "データベース", true);
    cmbTableOwner = combo("cmbTableOwner", 1, "lblTableOwner", "所有者", true);
    cmbType = combo("cmbType", 2, "lblType", "タイプ", false);
    cmbTableName = combo("cmbTableName", 3, "lblTableName", "オブジェクト", true);
    g->setColumnStretch(2, 1);
    cmbType->addItems(
        {QStringLiteral("TABLE"), QStringLiteral("VIEW"), QStringLiteral("PROCEDURE"), QStringLiteral("FUNCTION")});
    // Adding entries to an empty combo box selects the first one, so the text is cleared to show
    // no type until one is loaded or chosen.
    cmbType->SetText(QString());
    cmbDatabaseList->OnDropDown = [this] { cmbDatabaseListDropDown(); };
    cmbTableOwner->OnDropDown = [this] { cmbTableOwnerDropDown(); };
    cmbTableName->OnDropDown = [this] { cmbTableNameDropDown(); };
}

// Sets a field without marking the window modified. The earlier flag is put back instead of a
// plain false, so a call made in the middle of a load does not end that load's protection.
void TfrmSynonym::SetTargetText(TzkComboBox *combo, const QString &text)
{
    const bool old = Loading();
    SetLoading(true);
    combo->SetText(text);
    SetLoading(old);
}

TfrmSynonym *TfrmSynonym::Open(TfrmObject *owner, const QString &database, const QString &schema,
                               const QString &objectName, TOpenMode openMode, const QString &tableDatabase,
                               const QString &tableSchema, const QString &tableName, const QString &objectType)
{
    // The callback stores the open mode for BeforeFirstLoad and presets the target. For a new
    // synonym ShowDefine leaves these fields alone; for an existing one it replaces them with the
    // stored target.
    TfrmSynonym *form = TfrmObjectEditor::Open<TfrmSynonym>(owner, database, schema, objectName, [&](TfrmSynonym &f) {
        f.m_openMode = openMode;
        f.SetTargetText(f.cmbDatabaseList, tableDatabase);
        f.SetTargetText(f.cmbTableOwner, tableSchema);
        f.SetTargetText(f.cmbType, objectType);
        f.SetTargetText(f.cmbTableName, tableName);
    });
    // A preset target can be compiled at once.
    if (!tableName.isEmpty())
        form->SetModified(true);
    return form;
}

void TfrmSynonym::GetScript(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                            TScriptSink &sink)
{
    // The script road sets the kind in its own callback, with the same number that BeforeFirstLoad
    // uses for the window.
    TfrmObjectEditor::WriteScript<TfrmSynonym>(owner, request, options, sink,
                                               [&](TfrmSynonym &f) { f.SetObjType(60); });
}

void TfrmSynonym::BeforeFirstLoad()
{
    SetObjType(60);
    TfrmSourceEditor::BeforeFirstLoad();
    // The page is chosen here because ShowDefine looks at the current page to decide whether the
    // source is filled.
    pagObject->setCurrentWidget(m_openMode == omSource ? tabSource : tabDefine);
    // Azure reaches one database per connection.
    if (Connection()->IsAzure) {
        cmbDatabaseList->setEnabled(false);
        SetTargetText(cmbDatabaseList, Database());
    }
}

void TfrmSynonym::ChangedIsNew()
{
    // An existing object is the one its fields name: a new one compiled
    // under them from now on (the caption test reads these names). A hidden
    // window's fields are filled only by its load.
    if (!IsNew() && !FieldObjectName().isEmpty())
        SetNames(FieldDatabase(), FieldSchema(), FieldObjectName());
    // The definition page comes forward before the others are hidden; otherwise the tab widget
    // would pick a new current page itself when the one in view disappears.
    if (IsNew())
        pagObject->setCurrentWidget(tabDefine);
    // A new synonym has neither stored source nor privileges, so these pages appear only once it
    // exists.
    for (QWidget *tab : {tabSource, tabGrant})
        pagObject->setTabVisible(pagObject->indexOf(tab), !IsNew());
    TfrmSourceEditor::ChangedIsNew();
}

// The server comes from the last load, as no field shows it, and stays empty for a new synonym.
// The type is not part of the target: it only narrows the object list and picks the editor to
// open.
TSynonymTarget TfrmSynonym::Target() const
{
    return {FTargetServer, cmbDatabaseList->Text(), cmbTableOwner->Text(), cmbTableName->Text()};
}

// --- Load --------------------------------------------------------------------------------

bool TfrmSynonym::LoadObject()
{
    // The name fields come first, since ReadStoredTarget looks the synonym up by them.
    FillNameFields();
    if (!ShowDefine(ScriptMode() && Options().Drop))
        return false;
    if (!ScriptMode() && pagObject->currentWidget() == tabSource && isVisible())
        fraMemo->ShowData();
    return true;
}

bool TfrmSynonym::ReadStoredTarget(QString &baseObjectName)
{
    TfrmObject *owner = Connection();
    // The database switch goes in front of the query because sys.synonyms and object_id both work
    // in the current database. The target is the second column, hence Fields(1) below.
    TFDQuery *q =
        owner->OpenSQL(owner->Use(FieldDatabase())
                           + QStringLiteral("select schema_name(schema_id), base_object_name from sys.synonyms "
                                            "where object_id = object_id(:OWNER + '.' + :NAME)"),
                       {FieldSchema(), FieldObjectName()});
    if (!q || q->Eof())
        return false;
    baseObjectName = q->Fields(1)->AsString();
    q->Close();
    return true;
}

void TfrmSynonym::ReadTargetType()
{
    TfrmObject *owner = Connection();
    const QString database = cmbDatabaseList->Text();
    QStringList databases;
    owner->GetDatabase(databases);
    if (!databases.contains(database, Qt::CaseInsensitive))
        return; // a database the server does not list keeps the type shown
    TFDQuery *q = owner->OpenSQL(owner->Use(database)
                                     + QStringLiteral("select Xtype from sysobjects "
                                                      "where id = object_id(:OWNER + '.' + :NAME) "),
                                 {cmbTableOwner->Text(), cmbTableName->Text()});
    // Takes the first row whose kind is one of the entries of cmbType. Any other kind, or no row
    // at all, leaves the type as it was.
    for (; q && !q->Eof(); q->Next()) {
        const QString type = XTypeToName(q->Fields(0)->AsString());
        if (cmbType->findText(type) >= 0) {
            SetTargetText(cmbType, type);
            break;
        }
    }
    if (q)
        q->Close();
}

// The order matters: the target fields are filled before the source, because GetSourceCreate
// builds its statement from those fields. It returns false when the stored synonym is not found or
// the source cannot be filled.
bool TfrmSynonym::ShowDefine(bool IsDrop)
{
    TSQLWaitCursor wait;
    TLoadScope scope{this};
    if (!IsNew()) {
        QString base;
        if (!ReadStoredTarget(base))
            return false;
        const TSynonymTarget target = SynonymTargetOf(base, FieldDatabase());
        // Kept apart from the fields so that re-creating a synonym with a four-part target still
        // writes its server.
        FTargetServer = target.Server;
        SetTargetText(cmbDatabaseList, target.Database);
        SetTargetText(cmbTableOwner, target.Schema);
        SetTargetText(cmbTableName, target.Name);
        ReadTargetType();
    }
    if (!IsNew() && (ScriptMode() || pagObject->currentWidget() == tabSource) && !FillSource(IsDrop))
        return false;
    // Privileges are read only while their page is in view, and never for a script.
    if (!ScriptMode() && !IsNew() && pagObject->currentWidget() == tabGrant)
        fraGrant->ShowData(FieldDatabase(), FieldSchema(), FieldObjectName());
    return true;
}

// --- Scripts -----------------------------------------------------------------------------

bool TfrmSynonym::GetSourceCreate(QStringList &Source)
{
    TSQLWaitCursor wait;
    Source << SourceDatabaseLine();
    // The statement is a single list item with a line break inside, which BuildCompileScript later
    // splits. For dbo.SN1 in SalesDB pointing at Orders of the same database, the FOR line carries
    // only the schema and the name.
    Source << QStringLiteral("CREATE SYNONYM ") + DDLContext().SchemaPrefix(FieldSchema())
                  + FieldName(FieldObjectName()) + kCRLF + QStringLiteral("FOR ")
                  + SynonymForTarget(Target(), FieldDatabase());
    Source << QStringLiteral("go");
    return true;
}

// Names the synonym by the name fields and always with its schema, whatever prefix the CREATE
// statement gets from DDLContext.
QStringList TfrmSynonym::BuildDropScript() const
{
    return {QStringLiteral("drop synonym ") + BracketCatalogName(FieldSchema()) + QLatin1Char('.')
            + BracketCatalogName(FieldObjectName())};
}

void TfrmSynonym::CheckFields()
{
    TfrmSourceEditor::CheckFields();
    // The object name is asked for only on the definition page, where the statement is built from
    // the fields; the database and owner tests below apply on every page.
    if (pagObject->currentWidget() == tabDefine && cmbTableName->Text().trimmed().isEmpty())
        FieldError(QStringLiteral("オブジェクト名を入力して下さい。"), cmbTableName);
    if (cmbDatabaseList->Text().trimmed().isEmpty())
        FieldError(QStringLiteral("データベース名を入力して下さい。"), cmbDatabaseList);
    if (cmbTableOwner->Text().trimmed().isEmpty())
        FieldError(QStringLiteral("所有者を入力して下さい。"), cmbTableOwner);
}

// Has to agree with BuildCompileScript, which puts the drop in front for an existing synonym on
// every page except the privilege page.
bool TfrmSynonym::RecreatesObject() const
{
    return !IsNew() && pagObject->currentWidget() != tabGrant;
}

// Gives the privilege frame only while its page is current; null means that the compile is not
// about privileges.
TfraGrant *TfrmSynonym::GrantChangeFrame() const
{
    return pagObject->currentWidget() == tabGrant ? fraGrant : nullptr;
}

QStringList TfrmSynonym::BuildCompileScript()
{
    QWidget *page = pagObject->currentWidget();
    QStringList script;
    if (page == tabGrant) {
        QStringList grants;
        fraGrant->GetSource(grants);
        if (!grants.isEmpty())
            script << SourceDatabaseLine() << grants;
    } else {
        // CREATE SYNONYM fails when the name is taken, so an existing synonym is dropped first,
        // whether the new text comes from the fields or from the source page.
        if (!IsNew())
            GetSourceDrop(script);
        if (page == tabDefine)
            GetSourceCreate(script);
        else if (page == tabSource)
            script << SourceLines();
    }
    // A script of nothing but blanks becomes an empty list, for example when the privilege page
    // has no grants to write.
    if (TrimBlanks(script.join(QString())).isEmpty())
        return {};
    QStringList lines;
    // Items may hold several lines, as the CREATE statement does; after the split each entry is
    // one line.
    for (const QString &item : script)
        lines << item.split(kCRLF);
    return lines;
}

// --- Commands -----------------------------------------------------------------------------

void TfrmSynonym::Compile()
{
    // The preview and the execution window, not the source editors' own
    // transaction.
    TfrmObjectEditor::Compile();
}

void TfrmSynonym::actOpenExecute()
{
    // Tested again because the menu entry and direct callers do not depend on the enabled state of
    // actOpen.
    if (Modified() || IsNew())
        return;
    const int kind = ObjTypeFromName(cmbType->Text());
    const QString database = cmbDatabaseList->Text();
    const QString schema = cmbTableOwner->Text();
    const QString name = cmbTableName->Text();
    Connection()->OpenObject(kind, database, schema, name, zkOption.OpenMode, false, 0, QString());
    if (zkMainForm)
        zkMainForm->RecentObjectCheck(kind, database, schema, name, QString());
}

void TfrmSynonym::cmbDatabaseListDropDown()
{
    QStringList list;
    Connection()->GetDatabase(list);
    // Clearing and refilling the list changes the text of the field, so it is saved here and put
    // back under the Loading flag. Opening the list thus neither loses typed text nor marks the
    // window modified.
    const QString text = cmbDatabaseList->Text();
    SetLoading(true);
    cmbDatabaseList->clear();
    cmbDatabaseList->addItems(list);
    cmbDatabaseList->SetText(text);
    SetLoading(false);
}

void TfrmSynonym::cmbTableOwnerDropDown()
{
    QStringList list;
    try {
        // Lists the owners of the database now in the field, not of the synonym's own. A failure
        // returns before the Loading flag is raised, so the flag cannot be left standing.
        Connection()->GetUser(list, cmbDatabaseList->Text(), false);
    } catch (const std::exception &) {
        return; // no list: the owner is typed
    }
    const QString text = cmbTableOwner->Text();
    SetLoading(true);
    cmbTableOwner->clear();
    cmbTableOwner->addItems(list);
    cmbTableOwner->SetText(text);
    SetLoading(false);
}

void TfrmSynonym::cmbTableNameDropDown()
{
    QStringList list;
    try {
        // The list depends on the other three fields as they stand now, so it is read afresh at
        // each opening.
        Connection()->GetObject(list, cmbDatabaseList->Text(), cmbTableOwner->Text(), cmbType->Text());
    } catch (const std::exception &) {
        return; // no list: the name is typed
    }
    const QString text = cmbTableName->Text();
    SetLoading(true);
    cmbTableName->clear();
    cmbTableName->addItems(list);
    cmbTableName->SetText(text);
    SetLoading(false);
}

// --- Registration -----------------------------------------------------------------------------

void RegisterSynonymEditorWindows()
{
    // The target arguments become the preset of Open; when the target name is not empty, the
    // window starts modified and can be compiled at once.
    RegisterWindow(QStringLiteral("TfrmSynonym"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return TfrmSynonym::Open(owner, a.DataBase, a.Schema, a.ObjectName, a.OpenMode, a.TargetDataBase,
                                 a.TargetSchema, a.TargetName, a.TargetType);
    });
    // Registered under the same name as the window, so both entries must be changed together.
    RegisterScriptGenerator(QStringLiteral("TfrmSynonym"), &TfrmSynonym::GetScript);
}
