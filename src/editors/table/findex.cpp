/*
 * Drives the editor window of one SQL Server index. A load resets the controls, reads the index
 * from the catalogue into check boxes and column lists, and saves those values as the baseline for
 * later changes. Definition() gathers the controls into one record, and the create, drop, delete
 * and check steps all work from it. Filling controls fires the same signals as typing, so
 * m_loading has to be set around it, or the window would count as modified. The option boxes
 * exclude one another through their click handlers, which SetCheck also runs for changes made by
 * code.
 */
#include "editors/table/findex.h"

#include "connection/fddlexec.h"
#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "controls/fprint.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "editors/rstorage.h"
#include "editors/table/ftable_p.h"
#include "editors/table/tablescript.h"
#include "platform/db/dbquery.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

using namespace tableui;

namespace {

// Joins script lines for the memo and splits the memo's text again; both directions need the same
// break, or the lines would not come apart.
const QString kCRLF = QStringLiteral("\r\n");

} // namespace

// The order of construction counts: the connections and drop-down handlers at the end dereference
// controls that BuildHeader, BuildDefineTab and the creation of fraMemo provide, so they can only
// follow those.
TfrmIndex::TfrmIndex(TfrmObject *owner)
    : TfrmObjectEditor(owner)
{
    setObjectName(QStringLiteral("frmIndex"));
    resize(640, 480);
    SetObjType(46);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The page control first: InitForm sends Ctrl+PgUp/PgDn to the first
    // tab widget it finds.
    pagObject = Named(CreatePages(this), "pagObject");
    auto *header = Named(new QWidget(this), "pnlHeader");
    BuildHeader(header);
    layout->addWidget(header);
    layout->addWidget(pagObject, 1);

    tabDefine = Named(new QWidget, "tabDefine");
    tabSource = Named(new QWidget, "tabSource");
    tabStorage = Named(new QWidget, "tabStorage");
    BuildDefineTab();
    auto *sourceLayout = new QVBoxLayout(tabSource);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    fraMemo = Named(new TfraMemo(tabSource), "fraMemo");
    sourceLayout->addWidget(fraMemo);
    auto *storageLayout = new QVBoxLayout(tabStorage);
    fraStorage = new TfraStorage(tabStorage);
    storageLayout->addWidget(fraStorage);
    {
        // Adding the first page makes it current: no load yet.
        FlagScope loading(m_loading);
        pagObject->addTab(tabDefine, QStringLiteral("定義情報"));
        pagObject->addTab(tabSource, QStringLiteral("ソース"));
        pagObject->addTab(tabStorage, QStringLiteral("領域情報"));
    }
    BuildActions();

    // These signals also fire when code fills the fields. They go through Onchange, which ignores
    // them while m_loading is set.
    connect(txtName, &QLineEdit::textChanged, this, [this] { Onchange(); });
    for (TzkComboBox *combo : {cmbDatabase, cmbSchema, cmbTableOwner, cmbTableName})
        connect(combo, &QComboBox::editTextChanged, this, [this] { Onchange(); });
    connect(fraMemo->txtSQL, &TzkMemo::OnChange, this, [this] { Onchange(); });
    TakeCodeAssist(fraMemo->txtSQL);

    struct Box
    {
        TzkCheckBox *box;
        void (TfrmIndex::*handler)();
    };
    // QCheckBox::clicked is not emitted by setChecked, so this covers the user's clicks alone;
    // SetCheck calls the same handlers for changes made by code.
    for (const Box &b :
         {Box{chkCluster, &TfrmIndex::chkClusterClick}, Box{chkColumnStore, &TfrmIndex::chkColumnStoreClick},
          Box{chkUnique, &TfrmIndex::chkUniqueClick}, Box{chkEnable, &TfrmIndex::chkEnableClick},
          Box{chkAddColumn, &TfrmIndex::chkAddColumnClick}, Box{chkFillFactor, &TfrmIndex::chkFillFactorClick}})
        connect(b.box, &QCheckBox::clicked, this, [this, h = b.handler] { (this->*h)(); });

    // Drop-downs fill their items when opened.
    cmbDatabase->OnDropDown = [this] {
        QStringList items;
        Connection()->GetDatabase(items);
        SetComboItems(cmbDatabase, items);
    };
    cmbSchema->OnDropDown = [this] {
        QStringList items;
        Connection()->GetUser(items, DatabaseText(), false);
        SetComboItems(cmbSchema, items);
    };
    cmbTableOwner->OnDropDown = [this] {
        QStringList items;
        Connection()->GetUser(items, DatabaseText(), false);
        SetComboItems(cmbTableOwner, items);
    };
    // Reads the database and the owner at the moment the list opens, so after a change of owner
    // the next opening offers that owner's tables.
    cmbTableName->OnDropDown = [this] {
        QStringList items;
        Connection()->GetObject(items, DatabaseText(), cmbTableOwner->Text(), QStringLiteral("TABLE"));
        SetComboItems(cmbTableName, items);
    };
    // Picking an item reports activated, typing reports editingFinished, and one choice can cause
    // both. The second call finds the text already recorded and does nothing.
    connect(cmbTableOwner, &QComboBox::activated, this, [this] { cmbTableOwnerExit(); });
    connect(cmbTableOwner->lineEdit(), &QLineEdit::editingFinished, this, [this] { cmbTableOwnerExit(); });
    connect(cmbTableName, &QComboBox::activated, this, [this] { cmbTableNameExit(); });
    connect(cmbTableName->lineEdit(), &QLineEdit::editingFinished, this, [this] { cmbTableNameExit(); });
}

TfrmIndex::~TfrmIndex()
{
    // Children losing the focus while they go must not reach this window.
    m_loading = true;
    // The child widgets are destroyed by the QWidget base, after the members of this class are
    // gone. Their connections to this window are cut here, while the members the handlers use
    // still exist.
    for (QObject *child : findChildren<QObject *>())
        child->disconnect(this);
}

void TfrmIndex::BuildHeader(QWidget *header)
{
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 4, 0);
    h->addWidget(CreateColorPanel(header));
    h->addWidget(CreateCommandBar(header), 1);
    // EnableNameFields switches this panel as a whole: database, schema and name can be edited for
    // a new index and are locked for an existing one.
    pnlName = NamePanel(header, cmbDatabase, cmbSchema, txtName);
    h->addWidget(pnlName);
}

void TfrmIndex::BuildDefineTab()
{
    auto *v = new QVBoxLayout(tabDefine);
    v->setContentsMargins(4, 4, 4, 4);

    auto *pnlTop = Named(new QWidget(tabDefine), "pnlTop");
    auto *top = new QGridLayout(pnlTop);
    top->setContentsMargins(0, 0, 0, 0);
    lblTableName = Named(new QLabel(QStringLiteral("テーブル"), pnlTop), "lblTableName");
    cmbTableOwner = EditableCombo(pnlTop, "cmbTableOwner", 110);
    cmbTableName = EditableCombo(pnlTop, "cmbTableName", 200);
    for (TzkComboBox *combo : {cmbTableOwner, cmbTableName})
        combo->setMaxVisibleItems(20);
    lblTableName->setBuddy(cmbTableName);
    top->addWidget(lblTableName, 0, 0);
    top->addWidget(cmbTableOwner, 0, 1);
    top->addWidget(new QLabel(QStringLiteral("."), pnlTop), 0, 2);
    top->addWidget(cmbTableName, 0, 3);
    top->setColumnStretch(4, 1);

    auto *pnlOption = Named(new QWidget(pnlTop), "pnlOption");
    auto *o = new QHBoxLayout(pnlOption);
    o->setContentsMargins(0, 4, 0, 0);
    chkCluster = Named(new TzkCheckBox(QStringLiteral("クラスタ"), pnlOption), "chkCluster");
    chkColumnStore = Named(new TzkCheckBox(QStringLiteral("カラムストア"), pnlOption), "chkColumnStore");
    chkUnique = Named(new TzkCheckBox(QStringLiteral("一意"), pnlOption), "chkUnique");
    chkEnable = Named(new TzkCheckBox(QStringLiteral("有効"), pnlOption), "chkEnable");
    chkEnable->setChecked(true);
    chkAddColumn = Named(new TzkCheckBox(QStringLiteral("付加列"), pnlOption), "chkAddColumn");
    chkFillFactor = Named(new TzkCheckBox(QStringLiteral("FillFactorを設定する"), pnlOption), "chkFillFactor");
    txtFillFactorPercent = Named(new TzkNumEdit(pnlOption), "txtFillFactorPercent");
    // Three characters hold 100 but also 999: this limits the typing, not the value. CheckFields
    // has its own case that points at this field.
    txtFillFactorPercent->setMaxLength(3);
    txtFillFactorPercent->setFixedWidth(40);
    lblFillFactorPercent = Named(new QLabel(QStringLiteral("%"), pnlOption), "lblFillFactorPercent");
    for (QWidget *w : std::initializer_list<QWidget *>{chkCluster, chkColumnStore, chkUnique, chkEnable, chkAddColumn,
                                                       chkFillFactor, txtFillFactorPercent, lblFillFactorPercent})
        o->addWidget(w);
    o->addStretch(1);
    // Hidden and disabled until the box is ticked.
    for (QWidget *w : std::initializer_list<QWidget *>{txtFillFactorPercent, lblFillFactorPercent}) {
        w->setVisible(false);
        w->setEnabled(false);
    }
    top->addWidget(pnlOption, 1, 0, 1, 5);
    v->addWidget(pnlTop);

    // Key columns (and below them the included ones) on the left, the
    // table's columns on the right; the button bars between them.
    pnlBody2 = Named(new QWidget(tabDefine), "pnlBody2");
    auto *body = new QHBoxLayout(pnlBody2);
    body->setContentsMargins(0, 4, 0, 0);
    auto *left = new QVBoxLayout;
    // Builds one block of caption, list and button bar, used for the key columns and again for the
    // included ones. The created widgets are handed back through the pointer arguments, which are
    // the window's members. The label arrives without a parent and gets one when it joins the
    // panel's layout.
    auto listPanel = [this](QWidget *parent, const char *panelName, QLabel *label, TzkListBox **list,
                            const char *listName, QWidget **bar, const char *barName, QToolButton **ins,
                            const char *insName, QToolButton **del, const char *delName, void (TfrmIndex::*onIns)(),
                            void (TfrmIndex::*onDel)()) {
        auto *panel = Named(new QWidget(parent), panelName);
        auto *pv = new QVBoxLayout(panel);
        pv->setContentsMargins(0, 0, 0, 0);
        pv->addWidget(label);
        auto *row = new QHBoxLayout;
        *list = Named(new TzkListBox(panel), listName);
        (*list)->setSelectionMode(QAbstractItemView::ExtendedSelection);
        (*list)->installEventFilter(this);
        *bar = Named(new QWidget(panel), barName);
        auto *b = new QVBoxLayout(*bar);
        b->setContentsMargins(0, 0, 0, 0);
        b->addStretch(1);
        struct Def
        {
            QToolButton **button;
            const char *name;
            const char *hint;
            int image;
            void (TfrmIndex::*slot)();
        };
        // The lists stand left of the table's columns: adding points left
        // (image 33, "<"), removing right (32, ">").
        for (const Def &d : {Def{ins, insName, "追加", 33, onIns}, Def{del, delName, "削除", 32, onDel}}) {
            auto *button = Named(new QToolButton(*bar), d.name);
            button->setToolTip(QString::fromUtf8(d.hint));
            // Image can come back with a null icon; the button then shows an arrow as text, so its
            // direction can still be seen.
            const QIcon icon = Image(d.image);
            if (icon.isNull())
                button->setText(d.image == 33 ? QStringLiteral("←") : QStringLiteral("→"));
            else
                button->setIcon(icon);
            connect(button, &QToolButton::clicked, this, [this, slot = d.slot] { (this->*slot)(); });
            b->addWidget(button);
            *d.button = button;
        }
        b->addStretch(1);
        row->addWidget(*list, 1);
        row->addWidget(*bar);
        pv->addLayout(row, 1);
        return panel;
    };
    pnlIdxCol = listPanel(pnlBody2, "pnlIdxCol", Named(new QLabel(QStringLiteral("インデックスの列")), "lblIdxCol"),
                          &lstIdxCol, "lstIdxCol", &tolInsDel, "tolInsDel", &btnIns, "btnIns", &btnDel, "btnDel",
                          &TfrmIndex::btnInsClick, &TfrmIndex::btnDelClick);
    lblAddColumn = Named(new QLabel(QStringLiteral("付加列")), "lblAddColumn");
    pnlAddColumn =
        listPanel(pnlBody2, "pnlAddColumn", lblAddColumn, &lstAddColumn, "lstAddColumn", &TolInsDel2, "TolInsDel2",
                  &btnIns2, "btnIns2", &btnDel2, "btnDel2", &TfrmIndex::btnIns2Click, &TfrmIndex::btnDel2Click);
    // Matches the unticked chkAddColumn; from here on chkAddColumnClick keeps panel and box in
    // step.
    pnlAddColumn->setVisible(false);
    left->addWidget(pnlIdxCol, 1);
    left->addWidget(pnlAddColumn, 1);
    auto *right = new QVBoxLayout;
    right->addWidget(Named(new QLabel(QStringLiteral("テーブルの列"), pnlBody2), "lbltblcol"));
    lstTabCol = Named(new TzkListBox(pnlBody2), "lstTabCol");
    lstTabCol->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstTabCol->installEventFilter(this);
    right->addWidget(lstTabCol, 1);
    body->addLayout(left, 1);
    body->addLayout(right, 1);
    v->addWidget(pnlBody2, 1);

    // A double click runs the button's handler, which takes the whole selection. From the table's
    // columns it adds to the key list; an included column is added with btnIns2.
    connect(lstTabCol, &QListWidget::itemDoubleClicked, this, [this] { btnInsClick(); });
    connect(lstIdxCol, &QListWidget::itemDoubleClicked, this, [this] { btnDelClick(); });
    connect(lstAddColumn, &QListWidget::itemDoubleClicked, this, [this] { btnDel2Click(); });
}

void TfrmIndex::BuildActions()
{
    auto add = [this](const char *name, const char *caption, int image) {
        QAction *action = actlst->Add(QLatin1String(name), QString::fromUtf8(caption));
        action->setIcon(Image(image));
        return action;
    };
    actOutput = add("actOutput", "出力(&P)", 36);
    actPrint = add("actPrint", "印刷(&P)", 98);
    actSave = add("actSave", "ファイル保存(&S)", 18);
    // They write the server's definition: not while it is being changed.
    for (QAction *a : {actOutput, actPrint, actSave})
        actlst->SetOnUpdate(a, [this, a] { a->setEnabled(!Modified() && !IsNew()); });
    actlst->SetOnExecute(actPrint, [this] { actPrintExecute(); });
    actlst->SetOnExecute(actSave, [this] { actSaveExecute(); });

    popOutput = Named(new QMenu(this), "popOutput");
    Named(popOutput->addAction(actPrint->text(), actPrint, &QAction::trigger), "mnuOutputPrint");
    Named(popOutput->addAction(actSave->text(), actSave, &QAction::trigger), "mnuOutputSave");
    QToolButton *btnOutput = AddCommandButton(actOutput, QStringLiteral("btnOutput"), 1);
    actlst->SetOnExecute(
        actOutput, [this, btnOutput] { popOutput->exec(btnOutput->mapToGlobal(QPoint(0, btnOutput->height()))); });

    mnuIndex = Named(new QMenu(QStringLiteral("INDEX(&O)"), this), "mnuIndex");
    mnuIndex->addAction(actCompile);
    mnuIndex->addAction(actDelete);
    mnuIndex->addSeparator();
    mnuIndex->addAction(actPrint);
    mnuIndex->addAction(actSave);
}

// --- Opening -----------------------------------------------------------------------

TfrmIndex *TfrmIndex::Open(TfrmObject *owner, const QString &database, const QString &schema, const QString &objectName,
                           TOpenMode openMode, const QString &tableName)
{
    return TfrmObjectEditor::Open<TfrmIndex>(owner, database, schema, objectName, [&](TfrmIndex &f) {
        // BeforeFirstLoad chooses the page by m_openMode, and the load looks for the index on
        // FTableName, so both are set in this callback.
        f.m_openMode = openMode;
        // The table is kept twice: m_argTableName stays as the caller gave it, for the window
        // caption, while FTableName follows the table the load finds or a compile moves the index
        // to.
        f.m_argTableName = tableName;
        f.FTableName = tableName;
    });
}

void TfrmIndex::GetScript(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                          TScriptSink &sink)
{
    TfrmObjectEditor::WriteScript<TfrmIndex>(owner, request, options, sink, [&](TfrmIndex &f) {
        f.m_argTableName = request.TableName;
        f.FTableName = request.TableName;
    });
}

void TfrmIndex::GetScript(TfrmObject *owner, const QString &database, const QString &schema, const QString &objectName,
                          TScriptSink &sink, const QString &tableName, const TScriptOption &options,
                          const TColumnRenames &renames)
{
    // For callers that have single values instead of a request. It also passes on the column
    // renames, which Definition applies, so the script names the columns as they will be after the
    // rename.
    TScriptRequest request;
    request.ObjectType = 46;
    request.Database = database;
    request.Schema = schema;
    request.ObjectName = objectName;
    request.TableName = tableName;
    TfrmObjectEditor::WriteScript<TfrmIndex>(owner, request, options, sink, [&](TfrmIndex &f) {
        f.m_argTableName = tableName;
        f.FTableName = tableName;
        f.m_renames = renames;
    });
}

// For the index IX_A opened with the table Orders the object part is "Orders.IX_A"; opened without
// a table it is ".IX_A".
QString TfrmIndex::WindowCaption() const
{
    // The table as the caller named it: an index opened once with and once
    // without its table gets two windows.
    return ObjectWindowCaption(TypeWord(), Database(), Schema(), m_argTableName + QLatin1Char('.') + ObjectName(),
                               Connection()->g_Server, Connection()->g_DataBase);
}

// Runs once per window, though both BeforeFirstLoad and LoadObject call it. A second run would
// write the names from the opening over what the fields hold now, such as the schema AfterExecute
// has put there.
void TfrmIndex::FillNames()
{
    if (m_namesFilled)
        return;
    m_namesFilled = true;
    FlagScope loading(m_loading);
    TfrmObject *o = Connection();
    if (o->IsAzure) {
        cmbDatabase->setEnabled(false);
        chkFillFactor->setVisible(false);
    }
    // Included columns came with version 9. The box is blocked here, the load queries them from
    // version 9 on, and chkClusterClick repeats the version test so that unticking the cluster box
    // does not enable it again.
    if (o->DBVer < 9) {
        chkAddColumn->setEnabled(false);
        SetCheck(chkAddColumn, false);
    }
    if (!ColumnStoreServer()) {
        chkColumnStore->setEnabled(false);
        SetCheck(chkColumnStore, false);
    }
    cmbDatabase->SetText(Database());
    cmbSchema->SetText(Schema());
    txtName->setText(ObjectName());
    PrepareQueries();
}

void TfrmIndex::BeforeFirstLoad()
{
    FillNames();
    {
        FlagScope loading(m_loading);
        // An existing index opens on its source unless the caller asked for the definition or the
        // data; a new one has no source and starts on the definition. The flag above keeps the
        // page change from starting a load.
        const bool source = !ObjectName().isEmpty() && m_openMode != omDefine && m_openMode != omData;
        pagObject->setCurrentWidget(source ? tabSource : tabDefine);
    }
    if (!ObjectName().isEmpty())
        return;
    // A new index is never read: its table's columns come now.
    SetIsNew(true);
    // IsNew() has to be set before this, because LoadDefinition asks it whether to look for the
    // index in the catalogue or just to list the table's columns.
    LoadAll();
}

void TfrmIndex::PrepareQueries()
{
    m_queries = IndexEditorQueries(Connection()->DBVer);
}

// --- Loading -----------------------------------------------------------------------

bool TfrmIndex::LoadObject()
{
    FillNames();
    return LoadDefinition();
}

QString TfrmIndex::DatabaseText() const
{
    return cmbDatabase->Text().trimmed();
}

// Serves the first load, a revert and script output alike, so it first clears what an earlier load
// left, then fills the controls, then saves the baseline. It returns false when the catalogue has
// no such index; the controls are then already reset, but the saved values are still those of the
// load before.
bool TfrmIndex::LoadDefinition()
{
    FlagScope loading(m_loading);
    TSQLWaitCursor wait;
    TfrmObject *o = Connection();
    const bool azure = o->IsAzure;
    const int dbVer = o->DBVer;
    PrepareQueries();
    // The resets go through SetCheck so that the rules between the boxes run as well: unticking
    // the columnstore box, for instance, enables the four boxes it had blocked.
    SetCheck(chkCluster, false);
    SetCheck(chkUnique, false);
    // A revert must not keep a columnstore ticked for an index that has none.
    SetCheck(chkColumnStore, false);
    SetCheck(chkEnable, true);
    chkEnable->setEnabled(dbVer >= 9);
    SetCheck(chkFillFactor, false);
    cmbTableOwner->SetText(cmbSchema->Text());
    cmbTableName->SetText(FTableName);
    // The exit handlers compare with these two texts. Without them, the focus merely passing
    // through a box after a load would look like a change.
    m_tableOwnerText = cmbTableOwner->Text();
    m_tableNameText = cmbTableName->Text();
    lstIdxCol->clear();
    lstAddColumn->clear();
    SetCheck(chkAddColumn, false);
    m_descending.clear();
    m_filter.clear();
    m_loadedType = -1;
    fraMemo->txtSQL->Lines()->Clear();

    const QString database = DatabaseText();
    const QString schema = cmbSchema->Text();
    const QString name = txtName->text();
    // On Azure the storage page is hidden and fraStorage is left alone. Its uses in the load, in
    // Definition, in NeedRecreate and in CheckFields are guarded the same way; a new use needs the
    // same test.
    if (!azure) {
        if (!ScriptMode())
            fraStorage->Init(database, schema, name, FTableName);
        else if (Options().Filegroup)
            fraStorage->Init(database, schema, name, QString());
    }

    // A new index has no catalogue row, so only the columns of its table are read, and not again
    // when lstTabCol already shows that table. With either name blank nothing is read.
    if (IsNew()) {
        if (!cmbTableOwner->Text().trimmed().isEmpty() && !cmbTableName->Text().trimmed().isEmpty()
            && cmbTableName->Text() != m_tabColTable)
            LoadTableColumns();
    } else {
        TFDQuery *q = o->OpenSQL(o->Use(database) + IndexRowSQL(dbVer, database, cmbTableOwner->Text(), FTableName),
                                 {name, cmbTableOwner->Text()});
        // No row means the index is not there. Leaving here skips the Save calls and
        // SetModified(false) at the end.
        if (q->Eof()) {
            q->Close();
            return false;
        }
        // Read whole: the storage frame's queries end this result.
        QStringList row;
        // Positions used below: 0 database, 1 table, 2 clustered flag or type number, 3 unique, 4
        // disabled, 5 fill factor, 8 filter. row.value() gives an empty string past the end, so a
        // shorter row does no harm.
        for (int i = 0; i < q->FieldCount(); ++i)
            row << q->Fields(i)->AsString();
        q->Close();
        const QString table = row.value(1);
        if (!azure) {
            fraStorage->setTableName(table);
            fraStorage->ShowDefine();
        }
        cmbDatabase->SetText(row.value(0));
        cmbTableName->SetText(table);
        m_tableNameText = table;
        // A flag may arrive as 1 or as true; anything else, an empty value included, counts as
        // off.
        auto isOne = [](const QString &v) {
            return v.trimmed() == QLatin1String("1")
                   || v.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        };
        // Before version 9 column 2 is a plain clustered flag, afterwards a type number: 1 ticks
        // the cluster box and 6 the columnstore box. Type 5 ticks neither and lives on in
        // m_loadedType, from which Definition recognises a clustered columnstore. Column 4 says
        // disabled, hence the negation for chkEnable.
        if (dbVer < 9) {
            SetCheck(chkCluster, isOne(row.value(2)));
            SetCheck(chkUnique, isOne(row.value(3)));
            SetCheck(chkEnable, !isOne(row.value(4)));
        } else {
            m_loadedType = row.value(2).trimmed().toInt();
            SetCheck(chkCluster, m_loadedType == 1);
            SetCheck(chkColumnStore, m_loadedType == 6);
            SetCheck(chkUnique, isOne(row.value(3)));
            SetCheck(chkEnable, !isOne(row.value(4)));
            if (dbVer >= 10)
                m_filter = row.value(8);
        }
        // An empty or unreadable value converts to 0, and 0 means that no fill factor was set, so
        // the box stays unticked. With 80 the box is ticked, which shows the field, and 80 is put
        // in.
        const int fill = row.value(5).trimmed().toInt();
        if (fill > 0) {
            SetCheck(chkFillFactor, true);
            txtFillFactorPercent->setText(row.value(5).trimmed());
        }
        // Has to come before the key columns are read, because it empties lstIdxCol. It also takes
        // the table from cmbTableName, which therefore was set to the table found above.
        LoadTableColumns();
        const QStringList params{schema, table, name};
        // The list shows bare column names. The direction is kept beside it: a column whose second
        // value is on goes into m_descending by name, and Definition passes that set on.
        for (q = o->OpenSQL(o->Use(database) + m_queries.IdxCol, params); !q->Eof(); q->Next()) {
            const QString column = q->Fields(0)->AsString();
            lstIdxCol->addItem(column);
            if (isOne(q->Fields(1)->AsString()))
                m_descending.insert(column);
        }
        q->Close();
        if (dbVer >= 9) {
            QStringList included;
            for (q = o->OpenSQL(o->Use(database) + m_queries.AddCols, params); !q->Eof(); q->Next())
                included << q->Fields(0)->AsString();
            q->Close();
            // The box is ticked only when there is something to show, so an index without included
            // columns keeps the panel hidden.
            if (!included.isEmpty()) {
                SetCheck(chkAddColumn, true);
                lstAddColumn->addItems(included);
            }
        }
        // From now on the window works on the table it found.
        if (FTableName.isEmpty())
            FTableName = table;
    }

    // The baseline for IsChanged() and SaveValue(), taken once the controls hold their loaded
    // values. Saving earlier would make the load itself look like a change and NeedRecreate ask
    // for a re-create. FlstIdxColSave below does the same for the key columns.
    for (TzkCheckBox *box : {chkCluster, chkColumnStore, chkUnique, chkFillFactor})
        box->Save();
    txtFillFactorPercent->Save();
    for (TzkComboBox *combo : {cmbDatabase, cmbTableOwner, cmbTableName})
        combo->Save();
    if (!azure)
        fraStorage->Save();
    FlstIdxColSave = ListItems(lstIdxCol);

    // Comes after the baseline is saved, since the script is built from Definition, which reads
    // the saved table and the change flags. The undo buffer is emptied so that undo cannot bring
    // back the blank text or the previous source.
    if (!ScriptMode() && pagObject->currentWidget() == tabSource && !IsNew()) {
        QStringList lines;
        BuildCreateScript(lines);
        TzkMemo *memo = fraMemo->txtSQL;
        memo->Lines()->SetTextStr(lines.join(kCRLF));
        memo->EMEmptyUndoBuffer();
        memo->SetRow(0);
        memo->SetCol(0);
        fraMemo->ShowData();
    }
    if (!ScriptMode() && !IsNew())
        UpdateCaption();
    SetModified(false);
    return true;
}

void TfrmIndex::LoadTableColumns()
{
    lstTabCol->clear();
    // Recorded even if a name is blank and nothing is read, so that the exit handlers compare with
    // the latest request and do not repeat it.
    m_tabColOwner = cmbTableOwner->Text();
    m_tabColTable = cmbTableName->Text();
    if (!m_tabColOwner.trimmed().isEmpty() && !m_tabColTable.trimmed().isEmpty()) {
        TfrmObject *o = Connection();
        for (TFDQuery *q = o->OpenSQL(o->Use(DatabaseText()) + m_queries.TabCol, {m_tabColOwner, m_tabColTable});
             !q->Eof(); q->Next())
            lstTabCol->addItem(q->Fields(0)->AsString());
    }
    // The chosen key columns belonged to the table shown before. A caller that loads an index
    // fills this list afterwards.
    lstIdxCol->clear();
}

void TfrmIndex::cmbTableOwnerExit()
{
    if (m_loading)
        return;
    // Leaving a box is a change only when its text, or the columns read for
    // it, are: the focus passes through it after every load.
    bool changed = cmbTableOwner->Text() != m_tableOwnerText;
    m_tableOwnerText = cmbTableOwner->Text();
    if (cmbTableOwner->Text() != m_tabColOwner && !cmbTableOwner->Text().trimmed().isEmpty()
        && cmbTableName->Text().trimmed().isEmpty()) {
        LoadTableColumns();
        changed = true;
    }
    if (changed)
        Onchange();
}

void TfrmIndex::cmbTableNameExit()
{
    if (m_loading)
        return;
    // Example: typing Items over Orders differs from the recorded text and from m_tabColTable, so
    // the columns of Items are read, the key list is emptied and the window counts as modified.
    // Leaving the box once more changes nothing.
    bool changed = cmbTableName->Text() != m_tableNameText;
    m_tableNameText = cmbTableName->Text();
    if (cmbTableName->Text() != m_tabColTable && !cmbTableOwner->Text().trimmed().isEmpty()
        && !cmbTableName->Text().trimmed().isEmpty()) {
        LoadTableColumns();
        changed = true;
    }
    if (changed)
        Onchange();
}

// --- Option rules ------------------------------------------------------------------

bool TfrmIndex::ColumnStoreServer() const
{
    // Columnstore indexes came with SQL Server 2012, which is version 11.
    return Connection()->DBVer >= 11 && !Connection()->IsAzure;
}

void TfrmIndex::SetCheck(TzkCheckBox *box, bool checked)
{
    // Besides saving work, this test ends the mutual calls: a handler may untick other boxes
    // through SetCheck, whose handlers call it again, and a box already in the wanted state stops
    // the chain. Past this point the box's handler runs, because setChecked does not emit clicked.
    if (box->isChecked() == checked)
        return;
    box->setChecked(checked);
    if (box == chkCluster)
        chkClusterClick();
    else if (box == chkColumnStore)
        chkColumnStoreClick();
    else if (box == chkUnique)
        chkUniqueClick();
    else if (box == chkEnable)
        chkEnableClick();
    else if (box == chkAddColumn)
        chkAddColumnClick();
    else if (box == chkFillFactor)
        chkFillFactorClick();
}

// Allows the columnstore box when the server has the feature and none of the given boxes is
// ticked. Each caller has just been unticked and passes the other three: unticking unique while
// the fill factor is still on leaves the columnstore box disabled.
void TfrmIndex::AllowColumnStore(std::initializer_list<TzkCheckBox *> off)
{
    bool allowed = ColumnStoreServer();
    for (TzkCheckBox *box : off)
        allowed = allowed && !box->isChecked();
    chkColumnStore->setEnabled(allowed);
}

void TfrmIndex::chkClusterClick()
{
    // A clustered index takes no included columns. The box is unticked before it is disabled,
    // because unticking runs chkAddColumnClick, which also empties the list of included columns
    // and hides its panel.
    if (chkCluster->isChecked() || Connection()->DBVer < 9) {
        SetCheck(chkAddColumn, false);
        chkAddColumn->setEnabled(false);
        chkColumnStore->setEnabled(false);
    } else {
        chkAddColumn->setEnabled(true);
        AllowColumnStore({chkUnique, chkAddColumn, chkFillFactor});
    }
    Onchange();
}

void TfrmIndex::chkColumnStoreClick()
{
    const bool on = chkColumnStore->isChecked();
    // A columnstore index excludes these four options, so ticking it unticks and blocks them;
    // unticking only unblocks them and does not bring back their earlier state. The order counts:
    // unticking chkCluster enables chkAddColumn again, and the later turn for chkAddColumn
    // disables it.
    for (TzkCheckBox *box : {chkCluster, chkUnique, chkAddColumn, chkFillFactor}) {
        if (on)
            SetCheck(box, false);
        box->setEnabled(!on);
    }
    Onchange();
}

void TfrmIndex::chkUniqueClick()
{
    if (chkUnique->isChecked())
        chkColumnStore->setEnabled(false);
    else
        AllowColumnStore({chkCluster, chkAddColumn, chkFillFactor});
    Onchange();
}

void TfrmIndex::chkEnableClick()
{
    Onchange();
}

void TfrmIndex::chkAddColumnClick()
{
    if (chkAddColumn->isChecked()) {
        pnlAddColumn->setVisible(true);
        chkColumnStore->setEnabled(false);
    } else {
        pnlAddColumn->setVisible(false);
        // Unticking throws the chosen columns away; ticking the box again starts with an empty
        // list.
        lstAddColumn->clear();
        AllowColumnStore({chkCluster, chkUnique, chkFillFactor});
    }
    Onchange();
}

void TfrmIndex::chkFillFactorClick()
{
    const bool on = chkFillFactor->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{txtFillFactorPercent, lblFillFactorPercent}) {
        // Only the visibility changes: the number stays in the hidden field and comes back when
        // the box is ticked again. Definition therefore passes FillFactorOn along with the text.
        w->setVisible(on);
        w->setEnabled(on);
    }
    if (on)
        chkColumnStore->setEnabled(false);
    else
        AllowColumnStore({chkCluster, chkUnique, chkAddColumn});
    Onchange();
}

// --- Column lists ------------------------------------------------------------------

QStringList TfrmIndex::ListItems(const TzkListBox *list) const
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// Appends the selected table columns to the key or the included list, in the table's order. A
// column found in either list is skipped, so it cannot be added as key and included column both.
// With A already a key and A and C selected, only C is added.
void TfrmIndex::InsertColumns(TzkListBox *target)
{
    const QStringList keys = ListItems(lstIdxCol);
    const QStringList included = ListItems(lstAddColumn);
    bool changed = false;
    for (int i = 0; i < lstTabCol->count(); ++i) {
        const QString column = lstTabCol->item(i)->text();
        if (lstTabCol->item(i)->isSelected() && !keys.contains(column) && !included.contains(column)) {
            target->addItem(column);
            changed = true;
        }
    }
    if (changed)
        Onchange();
}

void TfrmIndex::DeleteColumns(TzkListBox *list)
{
    bool changed = false;
    // Runs backwards because taking a row out moves the later ones up; a forward loop would skip
    // the row after each removed one. takeItem gives up ownership, so the item has to be deleted
    // here.
    for (int i = list->count() - 1; i >= 0; --i)
        if (list->item(i)->isSelected()) {
            delete list->takeItem(i);
            changed = true;
        }
    if (changed)
        Onchange();
}

void TfrmIndex::btnInsClick()
{
    InsertColumns(lstIdxCol);
}

void TfrmIndex::btnDelClick()
{
    DeleteColumns(lstIdxCol);
}

void TfrmIndex::btnIns2Click()
{
    InsertColumns(lstAddColumn);
}

void TfrmIndex::btnDel2Click()
{
    DeleteColumns(lstAddColumn);
}

bool TfrmIndex::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sits on the three column lists. Returning true ends the handling of the key, so
    // Enter adds key columns and does nothing else; other keys and events go to the base class.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (watched == lstTabCol && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            btnInsClick();
            return true;
        }
        if (watched == lstIdxCol && key == Qt::Key_Delete) {
            btnDelClick();
            return true;
        }
        if (watched == lstAddColumn && key == Qt::Key_Delete) {
            btnDel2Click();
            return true;
        }
    }
    return TfrmObjectEditor::eventFilter(watched, event);
}

// --- Caption, pages and commands ---------------------------------------------------

void TfrmIndex::UpdateCaption()
{
    if (IsNew()) {
        setWindowTitle(QStringLiteral("INDEX - 新規"));
        SetTaskCaption(QStringLiteral("新規"));
        return;
    }
    // While the table box is blank the caption falls back on the table the window works on, so the
    // index is still shown with its table.
    const QString table = cmbTableName->Text().isEmpty() ? FTableName : cmbTableName->Text();
    setWindowTitle(QStringLiteral("INDEX - ") + cmbDatabase->Text() + QLatin1Char('.')
                   + Connection()->GetConnectInfo(cmbSchema->Text(), table + QLatin1Char('.') + txtName->text(), true));
    SetTaskCaption(txtName->text());
}

void TfrmIndex::ChangedIsNew()
{
    UpdateCaption();
    EnableNameFields(IsNew());
    // The source page is about to be hidden for a new index, so the window moves to the definition
    // first and never hides the page in front. The flag keeps this move from counting as the
    // user's.
    if (IsNew() && pagObject->currentWidget() == tabSource) {
        FlagScope loading(m_loading);
        pagObject->setCurrentWidget(tabDefine);
    }
    pagObject->setTabVisible(pagObject->indexOf(tabSource), !IsNew());
    pagObject->setTabVisible(pagObject->indexOf(tabStorage), !Connection()->IsAzure);
    if (IsNew())
        txtName->setFocus();
}

void TfrmIndex::EnableNameFields(bool enabled)
{
    pnlName->setEnabled(enabled);
}

bool TfrmIndex::SourceTabActive() const
{
    return pagObject->currentWidget() == tabSource;
}

bool TfrmIndex::DefinitionPage() const
{
    return pagObject->currentWidget() == tabDefine;
}

TzkMemo *TfrmIndex::SourceEditor() const
{
    return fraMemo->txtSQL;
}

void TfrmIndex::Onchange()
{
    // The gate between user and code: text and lists filled under a FlagScope on m_loading pass
    // through here without marking the window as modified.
    if (!m_loading)
        SetModified(true);
}

void TfrmIndex::SetComboItems(TzkComboBox *combo, const QStringList &items)
{
    FlagScope loading(m_loading);
    // Clearing an editable combo box also clears its text, so what was typed is remembered and put
    // back. Under the flag neither step counts as a change.
    const QString text = combo->Text();
    combo->clear();
    combo->addItems(items);
    combo->SetText(text);
}

void TfrmIndex::Reload()
{
    if (!IsNew()) {
        TfrmObjectEditor::Reload();
        return;
    }
    // A new index has nothing in the catalogue to go back to. Its reload resets the options,
    // empties the key list and returns to the table in FTableName; the question comes only if
    // there are changes to lose.
    if (Modified() && Ask(QStringLiteral("全ての変更を取り消しますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    LoadAll();
}

// --- Scripts -----------------------------------------------------------------------

TIndexDef TfrmIndex::Definition() const
{
    TIndexDef d;
    d.IsNew = IsNew();
    d.Database = DatabaseText();
    d.Schema = cmbSchema->Text().trimmed();
    d.Name = txtName->text().trimmed();
    d.TableOwner = cmbTableOwner->Text().trimmed();
    d.Table = cmbTableName->Text().trimmed();
    // Where the index is now, as opposed to where it shall be: loaded on Orders with Items chosen
    // since, Table is Items and LoadedTable is Orders. KeptProperties reads from the latter.
    d.LoadedTable = cmbTableName->SaveValue().trimmed();
    d.Unique = chkUnique->isChecked();
    d.Clustered = chkCluster->isChecked();
    d.ColumnStore = chkColumnStore->isChecked();
    // A clustered columnstore stays one until another kind is chosen.
    d.ClusteredColumnStore = !d.IsNew && m_loadedType == 5 && !d.Unique && !d.Clustered && !d.ColumnStore;
    d.Enabled = chkEnable->isChecked();
    d.AddColumn = chkAddColumn->isChecked();
    d.FillFactorOn = chkFillFactor->isChecked();
    d.FillFactor = txtFillFactorPercent->text();
    d.Columns = ListItems(lstIdxCol);
    d.Descending = m_descending;
    d.Included = ListItems(lstAddColumn);
    // The window has no field for the filter. The loaded text is carried along unchanged, since a
    // re-created index would lose its filter without it.
    d.Filter = IsNew() ? QString() : m_filter;
    if (!Connection()->IsAzure)
        fraStorage->GetSourceCreate(d.Storage);
    d.NeedRecreate = NeedRecreate();
    // Comes last because it works on the finished record, with its key, descending and included
    // columns filled in. m_renames is set by the GetScript overload that takes renames; otherwise
    // it is empty.
    RenameIndexColumns(d, m_renames);
    return d;
}

bool TfrmIndex::NeedRecreate() const
{
    // Collects the facts only; IndexNeedRecreate decides. The change flags and the two column
    // lists compare the controls with the last load, so the answer is valid only after
    // LoadDefinition has saved its baseline.
    TIndexRecreateInput in;
    in.IsNew = IsNew();
    in.ScriptMode = SourceMode != smShow;
    in.SourcePage = pagObject->currentWidget() == tabSource;
    in.StorageChanged = !Connection()->IsAzure && fraStorage->IsCreate();
    in.ClusterChanged = chkCluster->IsChanged();
    in.UniqueChanged = chkUnique->IsChanged();
    in.TableOwnerChanged = cmbTableOwner->IsChanged();
    in.TableChanged = cmbTableName->IsChanged();
    in.Columns = ListItems(lstIdxCol);
    in.SavedColumns = FlstIdxColSave;
    return IndexNeedRecreate(in);
}

void TfrmIndex::BuildCreateScript(QStringList &S) const
{
    TSQLWaitCursor wait;
    S << IndexCreateScript(Definition(), DDLContext());
}

void TfrmIndex::BuildDropScript(QStringList &S) const
{
    TSQLWaitCursor wait;
    S << IndexDropScript(Definition(), DDLContext());
}

QStringList TfrmIndex::BuildDropScript() const
{
    QStringList sql;
    BuildDropScript(sql);
    return sql;
}

QStringList TfrmIndex::BuildScript(bool drop) const
{
    QStringList sql;
    if (drop)
        BuildDropScript(sql);
    else
        BuildCreateScript(sql);
    return sql;
}

void TfrmIndex::CheckFields()
{
    // CheckIndexDef works on the record and knows no controls: it returns the kind of field, and
    // the switch finds the control for FieldError. With ifNone the pointer stays null, and the
    // storage page is checked next if it is in front.
    const TIndexCheck check = CheckIndexDef(Definition(), DefinitionPage(), lblTableName->text());
    QWidget *field = nullptr;
    switch (check.Field) {
    case ifNone: break;
    case ifDatabase: field = cmbDatabase; break;
    case ifSchema: field = cmbSchema; break;
    case ifName: field = txtName; break;
    case ifTable: field = cmbTableName; break;
    case ifIdxCol: field = lstIdxCol; break;
    case ifAddColumn: field = lstAddColumn; break;
    case ifFillFactor: field = txtFillFactorPercent; break;
    }
    if (field)
        FieldError(check.Message, field);
    if (!Connection()->IsAzure && pagObject->currentWidget() == tabStorage)
        fraStorage->Check();
}

TfrmObjectEditor::TCompileRoad TfrmIndex::CompileRoad() const
{
    // The drop and the re-create are one change: a CREATE UNIQUE INDEX the
    // rows refuse must not leave the table without its index.
    TCompileRoad road;
    // A new index has no drop in front of its create, so there is no pair to hold together.
    road.OneTransaction = !IsNew();
    return road;
}

QList<TKeptProperty> TfrmIndex::KeptProperties(TDropKeep &keep, const TCompileNames &names) const
{
    // Read where the drop finds the index: on the table it was loaded from.
    const TIndexDef d = Definition();
    return keep.IndexProperties(names.HistoryDatabase, d.Schema, d.LoadedTable.isEmpty() ? d.Table : d.LoadedTable,
                                d.Name);
}

TKeepTarget TfrmIndex::GiveBackTarget(const TCompileNames &names) const
{
    const TIndexDef d = Definition();
    const QString owner = d.TableOwner.isEmpty() ? names.Schema : d.TableOwner;
    // On the source page the user may have changed the names in the text, so the target is read
    // from the text itself. On the other pages the controls decide, and the table goes along as
    // the index's parent.
    if (pagObject->currentWidget() == tabSource)
        return SourceKeepTarget(fraMemo->txtSQL->Lines()->GetTextStr().split(kCRLF), QStringLiteral("INDEX"), owner,
                                d.Name);
    TKeepTarget target{owner, d.Name, false};
    target.Parent = d.Table;
    return target;
}

QStringList TfrmIndex::BuildCompileScript()
{
    QStringList sql;
    // An existing index gets its drop part in front. Definition carries NeedRecreate, so the drop
    // and the create are built from the same decision.
    if (!IsNew())
        BuildDropScript(sql);
    // The source page is compiled as typed, so wording that no control can express is kept; from
    // the other pages the create is built from the controls.
    if (pagObject->currentWidget() == tabSource)
        sql << fraMemo->txtSQL->Lines()->GetTextStr().split(kCRLF);
    else
        BuildCreateScript(sql);
    // The drop and the create each start in the index's database: one use
    // line is enough. By line: the preview drops the use line it puts in
    // front only where the script repeats it as a line.
    RemoveRepeatedUseItems(sql);
    return SplitDDLLines(sql);
}

TfrmObjectEditor::TCompileNames TfrmIndex::CompileNames() const
{
    // The first two names are both the index's own database; it is also the one the load reads
    // from.
    return {DatabaseText(), DatabaseText(), cmbSchema->Text().trimmed(), txtName->text().trimmed(), 46};
}

void TfrmIndex::AfterExecute(TCompileNames &names)
{
    // The index lives in its table's schema, and from now on on that table.
    FlagScope loading(m_loading);
    // Example: with dbo in the schema box and an index created on sales.Orders, the box and
    // names.Schema both become sales. names is changed in place, so that the caller goes on with
    // the schema the index really has.
    if (cmbSchema->Text().trimmed() != cmbTableOwner->Text().trimmed()) {
        cmbSchema->SetText(cmbTableOwner->Text());
        names.Schema = cmbSchema->Text().trimmed();
    }
    if (!cmbTableName->Text().trimmed().isEmpty())
        FTableName = cmbTableName->Text().trimmed();
}

QStringList TfrmIndex::DeleteScript() const
{
    return {Connection()->Use(DatabaseText()) + IndexDeleteStatement(Definition(), Connection()->IsAzure)};
}

void TfrmIndex::RunDrop(const QStringList &sql)
{
    TSQLWaitCursor wait;
    Connection()->ExecuteSQL(sql.join(kCRLF));
}

void TfrmIndex::actPrintExecute()
{
    // Repeats the rule of the action's update handler, so it also holds when the command is
    // reached before the action has been updated. actSaveExecute does the same.
    if (Modified() || IsNew())
        return;
    TfrmPrint::ShowWindow(DatabaseText() + QLatin1Char('.') + cmbSchema->Text() + QLatin1Char('.') + txtName->text(),
                          [this] { PrintProc(); });
}

void TfrmIndex::PrintProc()
{
    TfrmPrint::BeginPrint();
    // Ends the print job when the scope is left, also when building the script raises an
    // exception, so BeginPrint is always paired with EndPrint.
    struct End
    {
        ~End() { TfrmPrint::EndPrint(); }
    } end;
    QStringList source;
    // One script item can hold several lines; they are split so that PrintSource gets one entry
    // for each line.
    for (const QString &item : BuildScript(false))
        source << item.split(kCRLF);
    TfrmPrint::PrintSource(DatabaseText() + QLatin1Char('.') + cmbSchema->Text() + QLatin1Char('.') + txtName->text(),
                           source, true);
}

void TfrmIndex::actSaveExecute()
{
    if (Modified() || IsNew())
        return;
    // The name passed on includes the table, as in Orders.IX_A, because indexes of different
    // tables may share a name.
    SaveScriptFile(cmbSchema->Text(), cmbTableName->Text() + QLatin1Char('.') + txtName->text(), BuildScript(false));
}

// --- Registration ------------------------------------------------------------------

void RegisterIndexEditorWindows()
{
    // Makes the window and, below, its script writer reachable by name. Both entries only pass
    // their arguments on, so the rules for opening and scripting stay in the class.
    RegisterWindow(QStringLiteral("TfrmIndex"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return TfrmIndex::Open(owner, a.DataBase, a.Schema, a.ObjectName, a.OpenMode, a.TableName);
    });
    RegisterScriptGenerator(QStringLiteral("TfrmIndex"),
                            [](TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                               TScriptSink &sink) { TfrmIndex::GetScript(owner, request, options, sink); });
}
