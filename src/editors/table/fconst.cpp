/*
 * Edits one table constraint: the controls are filled from the catalogue, gathered back into a
 * TConstDef, and handed to builder functions that check it and write its ALTER TABLE scripts.
 * Loading goes through ShowConstraint, which fills the lists, reference grid or memo of the type
 * at hand while m_loading keeps those writes from counting as edits. The create, drop and delete
 * scripts read the controls again through Definition, so a hidden form can load a constraint and
 * script it as well. FillNames has to run before the first query, because it also prepares the
 * catalogue texts in m_queries. The page shown in pagType decides the type, and its index must
 * stay equal to the TConstType value.
 */
#include "editors/table/fconst.h"

#include "connection/fddlexec.h"
#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zkimagelist.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "core/zkwindows.h"
#include "editors/rstorage.h"
#include "editors/table/ftable.h"
#include "editors/table/ftable_p.h"
#include "editors/table/tablescript.h"
#include "platform/db/dbquery.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

using namespace tableui;

namespace {

// Keeps the row order, which for lstIdxCol is the key order that ends up in TConstDef::Columns.
QStringList ListItems(const QListWidget *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// The QVBoxLayout made here is relied on later: other methods add widgets through page->layout()
// and cast it back to set stretch factors, so its kind cannot change on its own.
QWidget *Page(QStackedWidget *stack, const char *name)
{
    auto *page = Named(new QWidget(stack), name);
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(2, 2, 2, 2);
    stack->addWidget(page);
    return page;
}

} // namespace

// Widgets are built first and signals connected last. Filling cmbConstType selects its first item,
// and with the connection already made that would run cmbConstTypeChange while the pages and
// panels do not exist yet.
TfrmConst::TfrmConst(TfrmObject *owner)
    : TfrmObjectEditor(owner)
{
    setObjectName(QStringLiteral("frmConst"));
    setProperty("HelpContext", 12100);
    resize(640, 480);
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

    // Created without a parent; addTab further down moves both pages into the tab widget, which
    // then owns them.
    tabDefine = Named(new QWidget, "tabDefine");
    tabStorage = Named(new QWidget, "tabStorage");
    BuildDefineTab();
    auto *storageLayout = new QVBoxLayout(tabStorage);
    fraStorage = new TfraStorage(tabStorage);
    storageLayout->addWidget(fraStorage);
    pagObject->addTab(tabDefine, QStringLiteral("定義情報"));
    pagObject->addTab(tabStorage, QStringLiteral("領域情報"));

    qrySQL = Named(new TFDQuery(this), "qrySQL");
    mnuConst = Named(new QMenu(QStringLiteral("CONSTRAINT(&O)"), this), "mnuConst");
    mnuConst->addAction(actCompile);
    mnuConst->addAction(actDelete);

    // textChanged also fires when code sets the text, so loads depend on m_loading to keep
    // Onchange quiet. The clicked signals of the check box and radio buttons fire for the user
    // only.
    connect(txtName, &QLineEdit::textChanged, this, [this] { Onchange(); });
    for (TfraMemo *memo : {fraMemoC, fraMemoD}) {
        connect(memo->txtSQL, &TzkMemo::OnChange, this, [this] { Onchange(); });
        TakeCodeAssist(memo->txtSQL);
    }
    connect(chkEnabled, &QCheckBox::clicked, this, [this] { Onchange(); });
    for (QRadioButton *r : rdoDeleteItems)
        connect(r, &QRadioButton::clicked, this, [this] { Onchange(); });
    connect(cmbConstType, &QComboBox::currentIndexChanged, this, [this] { cmbConstTypeChange(); });

    // Drop-downs fill their items when opened.
    auto dropDown = [this](TzkComboBox *combo, std::function<QStringList()> items) {
        // The items are fetched at each opening, so a list follows the current text of the fields
        // it depends on. Both combo and items are captured by value because this closure outlives
        // the constructor.
        combo->OnDropDown = [this, combo, items] { SetComboItems(combo, items()); };
    };
    for (TzkComboBox *combo : {cmbDatabase, cmbDefDatabase})
        dropDown(combo, [this] {
            QStringList items;
            Connection()->GetDatabase(items);
            return items;
        });
    for (TzkComboBox *combo : {cmbSchema, cmbRefSchema})
        dropDown(combo, [this] {
            QStringList items;
            Connection()->GetUser(items, cmbDatabase->Text(), false);
            return items;
        });
    // The table's own tables, and the referenced ones in the constraint's
    // database.
    auto tables = [this](TzkComboBox *database, TzkComboBox *schema) {
        // Captures the combo pointers, not their texts: the database and schema are read when the
        // list opens, not when the window is built.
        return [this, database, schema] {
            QStringList items;
            Connection()->GetObject(items, database->Text(), schema->Text(), QStringLiteral("TABLE"));
            return items;
        };
    };
    dropDown(cmbTableName, tables(cmbDefDatabase, cmbSchema));
    dropDown(cmbRefTable, tables(cmbDatabase, cmbRefSchema));
    dropDown(cmbRefIndex, [this] {
        QStringList items;
        TfrmObject *o = Connection();
        // The values follow the order of the query's parameters, :OWNER then :NAME, where :NAME is
        // the referenced table.
        for (TFDQuery *q = o->OpenSQL(o->Use(cmbDatabase->Text()) + m_queries.RefIndexes,
                                      {cmbRefSchema->Text(), cmbRefTable->Text()});
             !q->Eof(); q->Next())
            items << q->Fields(0)->AsString();
        return items;
    });
    dropDown(cmbDefColumn, [this] {
        m_columnTable = cmbTableName->Text();
        return TableColumnsOf(cmbDefDatabase->Text(), cmbSchema->Text(), cmbTableName->Text());
    });

    // Leaving or choosing in a reference field rebuilds the reference grid.
    for (TzkComboBox *combo : {cmbRefSchema, cmbRefTable, cmbRefIndex, cmbDefColumn}) {
        // editingFinished comes on Enter and on loss of focus even when nothing was typed, so
        // cmbRefSchemaExit has to find out for itself whether the reference changed.
        connect(combo, &QComboBox::activated, this, [this] { cmbRefSchemaExit(); });
        if (combo->lineEdit())
            connect(combo->lineEdit(), &QLineEdit::editingFinished, this, [this] { cmbRefSchemaExit(); });
    }
    connect(cmbTableName, &QComboBox::activated, this, [this] { cmbTableNameExit(); });
    connect(cmbTableName->lineEdit(), &QLineEdit::editingFinished, this, [this] { cmbTableNameExit(); });
    // textEdited fires for typing only, so a SetText from a load or a refilled list does not start
    // a query here.
    connect(cmbTableName->lineEdit(), &QLineEdit::textEdited, this, [this] { cmbTableNameChange(); });
}

TfrmConst::~TfrmConst() = default;

// The database, schema and name fields get their widgets from NamePanel, so the header must be
// built before the constructor connects them.
void TfrmConst::BuildHeader(QWidget *header)
{
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 4, 0);
    h->addWidget(CreateColorPanel(header));
    h->addWidget(CreateCommandBar(header), 1);
    pnlName = NamePanel(header, cmbDatabase, cmbSchema, txtName);
    h->addWidget(pnlName);
}

// The stack pages are created before the key panels, the foreign key page and the memos, because
// each of those takes one of the pages as its parent.
void TfrmConst::BuildDefineTab()
{
    auto *outer = new QVBoxLayout(tabDefine);
    outer->setContentsMargins(0, 0, 0, 0);
    pnlDefine = Named(new QWidget(tabDefine), "pnlDefine");
    outer->addWidget(pnlDefine);
    auto *v = new QVBoxLayout(pnlDefine);
    v->setContentsMargins(4, 4, 4, 4);

    pnlObj = Named(new QWidget(pnlDefine), "pnlObj");
    auto *g = new QGridLayout(pnlObj);
    g->setContentsMargins(0, 0, 0, 0);
    g->setVerticalSpacing(1);
    cmbDefDatabase = EditableCombo(pnlObj, "cmbDefDatabase", 120);
    cmbTableName = EditableCombo(pnlObj, "cmbTableName", 160);
    cmbConstType = Named(new TzkComboBox(pnlObj), "cmbConstType");
    cmbConstType->SetEditable(false);
    // ShowConstraint selects items by TConstType value and cmbConstTypeChange uses the index as a
    // page number, so a new type goes into the enum, this list and the pages at the same position.
    cmbConstType->addItems({QStringLiteral("PRIMARY KEY"), QStringLiteral("UNIQUE KEY"), QStringLiteral("FOREIGN KEY"),
                            QStringLiteral("CHECK"), QStringLiteral("DEFAULT")});
    cmbConstType->setMinimumWidth(130);
    CaptionedFields(g, {{"データベース", "lblDefDatabase"}, {"テーブル", "lblTableName"}, {"タイプ", "lblConstType"}},
                    {cmbDefDatabase, cmbTableName, cmbConstType});
    g->setColumnStretch(3, 1);
    auto *top = new QHBoxLayout;
    top->addWidget(pnlObj, 1);
    chkEnabled = Named(new TzkCheckBox(QStringLiteral("有効"), pnlDefine), "chkEnabled");
    // A new constraint is written as enabled: the box stays checked and locked, and is released
    // only for an existing FOREIGN KEY or CHECK.
    chkEnabled->setChecked(true);
    top->addWidget(chkEnabled, 0, Qt::AlignBottom);
    v->addLayout(top);

    pagType = Named(new QStackedWidget(pnlDefine), "pagType");
    v->addWidget(pagType, 1);
    // Added in TConstType order: CurrentType casts the index of the current page straight to the
    // enum.
    tabPrimary = Page(pagType, "tabPrimary");
    tabUnique = Page(pagType, "tabUnique");
    tabForeign = Page(pagType, "tabForeign");
    tabCheck = Page(pagType, "tabCheck");
    tabDefault = Page(pagType, "tabDefault");
    BuildKeyPanels();
    BuildForeignPage();
    fraMemoC = Named(new TfraMemo(tabCheck), "fraMemoC");
    tabCheck->layout()->addWidget(fraMemoC);
    Panel2 = Named(new QWidget(tabDefault), "Panel2");
    auto *p2 = new QHBoxLayout(Panel2);
    p2->setContentsMargins(0, 0, 0, 0);
    p2->addWidget(Named(new QLabel(QStringLiteral("列"), Panel2), "lblDefColumn"));
    cmbDefColumn = EditableCombo(Panel2, "cmbDefColumn", 200);
    p2->addWidget(cmbDefColumn);
    p2->addStretch(1);
    tabDefault->layout()->addWidget(Panel2);
    fraMemoD = Named(new TfraMemo(tabDefault), "fraMemoD");
    tabDefault->layout()->addWidget(fraMemoD);
}

// One set of panels serves both key types. It starts on the PRIMARY KEY page, and
// cmbConstTypeChange moves it to the UNIQUE page and back, so the two pages never hold separate
// column lists.
void TfrmConst::BuildKeyPanels()
{
    pnlIndexTop = Named(new QWidget(tabPrimary), "pnlIndexTop");
    auto *t = new QHBoxLayout(pnlIndexTop);
    t->setContentsMargins(0, 0, 0, 0);
    lblIdxCol = Named(new QLabel(QStringLiteral("インデックスの列"), pnlIndexTop), "lblIdxCol");
    lblTabCol = Named(new QLabel(QStringLiteral("テーブルの列"), pnlIndexTop), "lblTabCol");
    t->addWidget(lblIdxCol, 1);
    t->addSpacing(40);
    t->addWidget(lblTabCol, 1);

    pnlIndex = Named(new QWidget(tabPrimary), "pnlIndex");
    auto *h = new QHBoxLayout(pnlIndex);
    h->setContentsMargins(0, 0, 0, 0);
    lstIdxCol = Named(new TzkListBox(pnlIndex), "lstIdxCol");
    lstTabCol = Named(new TzkListBox(pnlIndex), "lstTabCol");
    for (TzkListBox *list : {lstIdxCol, lstTabCol}) {
        // Several rows can be selected, so one click on add or remove moves them together; the
        // event filter gives the same two actions to the keyboard.
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->installEventFilter(this);
    }
    tolInsDel = Named(new QWidget(pnlIndex), "tolInsDel");
    auto *b = new QVBoxLayout(tolInsDel);
    b->setContentsMargins(0, 0, 0, 0);
    b->addStretch(1);
    // Holds the address of the member to fill and the method to call, so a single loop can create
    // the four buttons, store them and connect them.
    struct Def
    {
        QToolButton **button;
        const char *name;
        const char *hint;
        int image;
        void (TfrmConst::*slot)();
    };
    // The key's columns stand left of the table's: adding points left
    // (images 34 "<<" and 33 "<"), removing right (32 ">", 31 ">>").
    for (const Def &d : {Def{&btnInsAll, "btnInsAll", "全て追加", 34, &TfrmConst::btnInsAllClick},
                         Def{&btnIns, "btnIns", "追加", 33, &TfrmConst::btnInsClick},
                         Def{&btnDel, "btnDel", "削除", 32, &TfrmConst::btnDelClick},
                         Def{&btnDelAll, "btnDelAll", "全て削除", 31, &TfrmConst::btnDelAllClick}}) {
        auto *button = Named(new QToolButton(tolInsDel), d.name);
        button->setToolTip(QString::fromUtf8(d.hint));
        // Without its image a button shows the hint as its text, so it is not left blank.
        const QIcon icon = Image(d.image);
        if (icon.isNull())
            button->setText(QString::fromUtf8(d.hint));
        else
            button->setIcon(icon);
        // The slot is copied into the closure because d refers to an element of a temporary list
        // that is gone once the loop ends.
        connect(button, &QToolButton::clicked, this, [this, slot = d.slot] { (this->*slot)(); });
        b->addWidget(button);
        *d.button = button;
    }
    b->addStretch(1);
    h->addWidget(lstIdxCol, 1);
    h->addWidget(tolInsDel);
    h->addWidget(lstTabCol, 1);
    tabPrimary->layout()->addWidget(pnlIndexTop);
    tabPrimary->layout()->addWidget(pnlIndex);
    // The lists take the spare height, not the captions. The factor belongs to this page's layout,
    // so it is set again when the panels move to the other page.
    static_cast<QVBoxLayout *>(tabPrimary->layout())->setStretchFactor(pnlIndex, 1);
    // A plain double click leaves the row selected, and the button's method then finds it through
    // the selection.
    connect(lstTabCol, &QListWidget::itemDoubleClicked, this, [this] { btnInsClick(); });
    connect(lstIdxCol, &QListWidget::itemDoubleClicked, this, [this] { btnDelClick(); });
}

// Builds the reference fields, the delete action and the grid that pairs referenced with
// referencing columns. The grid's contents come later, from FillReferenced.
void TfrmConst::BuildForeignPage()
{
    Panel1 = Named(new QWidget(tabForeign), "Panel1");
    auto *h = new QHBoxLayout(Panel1);
    h->setContentsMargins(0, 0, 0, 0);
    auto *g = new QGridLayout;
    cmbRefSchema = EditableCombo(Panel1, "cmbRefSchema", 180);
    cmbRefTable = EditableCombo(Panel1, "cmbRefTable", 180);
    cmbRefIndex = EditableCombo(Panel1, "cmbRefIndex", 180);
    const char *labels[] = {"スキーマ", "テーブル", "インデックス"};
    const char *labelNames[] = {"lblRefSchema", "lblRefTable", "lblRefIndex"};
    int row = 0;
    for (TzkComboBox *combo : {cmbRefSchema, cmbRefTable, cmbRefIndex}) {
        g->addWidget(Named(new QLabel(QString::fromUtf8(labels[row]), Panel1), labelNames[row]), row, 0);
        g->addWidget(combo, row, 1);
        ++row;
    }
    h->addLayout(g);
    rdoDeleteAction = Named(new QGroupBox(QStringLiteral("親の削除時のアクション"), Panel1), "rdoDeleteAction");
    auto *rg = new QGridLayout(rdoDeleteAction);
    // The position of an item is the number kept in TConstDef::DeleteAction and returned by
    // DeleteActionIndex: NO ACTION is 2 and SET DEFAULT is 3, so the order cannot be changed here
    // alone.
    const char *items[] = {"連鎖(CASCADE)", "NULL(SET NULL)", "何もしない(NO ACTION)", "DEFAULT(SET DEFAULT)"};
    for (int i = 0; i < 4; ++i) {
        auto *r = new QRadioButton(QString::fromUtf8(items[i]), rdoDeleteAction);
        r->setObjectName(QStringLiteral("rdoDeleteAction%1").arg(i));
        // Fills column by column: items 0 and 1 stand in the first column, 2 and 3 in the second.
        // Item 2, for example, gets row 0, column 1.
        rg->addWidget(r, i % 2, i / 2);
        rdoDeleteItems << r;
    }
    // One item is checked from the start, so DeleteAction finds a choice for a new key; the
    // default is CASCADE.
    rdoDeleteItems.first()->setChecked(true);
    h->addWidget(rdoDeleteAction, 1);
    tabForeign->layout()->addWidget(Panel1);

    grdForeign = Named(new TzkStringGrid(tabForeign), "grdForeign");
    grdForeign->SetColCount(2);
    grdForeign->SetFixedCols(0);
    // The header and one empty row. FillReferenced keeps the same minimum, so cell row 1 exists
    // even without a referenced column.
    grdForeign->SetRowCount(2);
    grdForeign->SetFixedRows(1);
    grdForeign->SetDefaultRowHeight(18);
    grdForeign->SetColWidths(0, 200);
    grdForeign->SetColWidths(1, 200);
    grdForeign->SetHeader({QStringLiteral("参照先項目名"), QStringLiteral("テーブル項目名")});
    grdForeign->SetGridMode(geAccess);
    grdForeign->SetEditStyles(1, geDropList);
    // Only the referencing column of a row with a referenced one is edited.
    grdForeign->OnSelectCell = [this](TzkStringGrid *, int col, int row, bool &) {
        // goEditing holds for the whole grid, so it is switched with each selected cell. An unused
        // row, whose referenced column is empty, therefore takes no input either.
        const bool editable = col == 1 && !grdForeign->Cells(0, row).isEmpty();
        if (editable) {
            grdForeign->SetOptions(grdForeign->Options() | goEditing);
        } else {
            // The open cell editor is closed before the option goes, so it does not stay up over a
            // cell that may not be edited.
            grdForeign->SetEditorMode(false);
            grdForeign->SetOptions(grdForeign->Options() & ~TGridOptions(goEditing));
        }
    };
    // Offers what lstTabCol holds when the list opens, which is why ShowConstraint fills that list
    // for foreign keys too, although its page is not shown then.
    grdForeign->OnGetPickListitems = [this](int, int, QStringList &items) { items = ListItems(lstTabCol); };
    // The grid keeps no snapshot: any edit is a change.
    grdForeign->OnSetEditText = [this](TzkStringGrid *, int, int, const QString &) { Onchange(); };
    // The referenced column reads as part of the frame: it is not edited.
    grdForeign->OnDrawCell = [this](TzkStringGrid *grid, int col, int row, const QRect &rect, TGridDrawState) {
        // The header row and the referencing column keep the grid's own drawing.
        if (col != 0 || row < 1)
            return;
        QPainter *p = grid->Canvas()->Painter;
        p->fillRect(rect, palette().color(QPalette::Button));
        p->setPen(palette().color(QPalette::ButtonText));
        p->drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    grid->Cells(0, row));
    };
    tabForeign->layout()->addWidget(grdForeign);
}

// The lambda takes tableName by reference, so it has to run within this call. The name serves a
// new constraint only; an existing one takes its table from the catalogue row.
TfrmConst *TfrmConst::Open(TfrmObject *owner, const QString &database, const QString &schema, const QString &objectName,
                           const QString &tableName)
{
    return TfrmObjectEditor::Open<TfrmConst>(owner, database, schema, objectName,
                                             [&](TfrmConst &f) { f.m_tableName = tableName; });
}

// Appends the constraint's create script to the table's lines through a form that is only loaded,
// not shown. It runs with the table's own script mode and options.
void TfrmConst::GetStorageScript(TfrmTable *table, const QString &database, const QString &schema,
                                 const QString &objectName, QStringList &lines, const TColumnRenames &renames)
{
    auto form = std::make_unique<TfrmConst>(table->Connection());
    form->PrepareHidden(database, schema, objectName, table->ScriptMode(), &table->Options());
    form->LoadAll();
    TConstDef def = form->Definition();
    // The catalogue still has the old column names at this point, so the renames are applied to
    // the gathered definition after the load, not to the controls.
    RenameConstColumns(def, renames);
    QStringList out;
    for (const QString &item : ConstCreateScript(def, form->DDLContext()))
        out << item.split(QStringLiteral("\r\n"));
    // Works on the local list before it is appended, so the lines the caller already had are left
    // alone.
    RemoveNullLines(out);
    lines << out;
}

// Runs once per window, though both BeforeFirstLoad and each ShowConstraint call it: a second run
// would put the opening names back over what the fields hold by then.
void TfrmConst::FillNames()
{
    if (m_namesFilled)
        return;
    m_namesFilled = true;
    FlagScope loading(m_loading);
    cmbDatabase->SetText(Database());
    cmbDefDatabase->SetText(Database());
    cmbSchema->SetText(Schema());
    txtName->setText(ObjectName());
    PrepareQueries();
    // Azure SQL Database does not let a session change its database with USE, so both database
    // fields are locked to the connected one.
    if (Connection()->IsAzure) {
        cmbDatabase->setEnabled(false);
        cmbDefDatabase->setEnabled(false);
    }
}

// An empty object name means a new constraint. For an existing one only the names are filled here,
// and its contents come with LoadObject.
void TfrmConst::BeforeFirstLoad()
{
    FillNames();
    if (!ObjectName().isEmpty())
        return;
    // A new constraint: a primary key on the table it was opened for.
    {
        FlagScope loading(m_loading);
        cmbTableName->SetText(m_tableName);
        cmbRefSchema->SetText(Schema());
        cmbConstType->setCurrentIndex(ctPrimary);
        pagType->setCurrentWidget(tabPrimary);
    }
    // Has to come before ShowConstraint: with IsNew still false that would look for a catalogue
    // row with an empty name and return before the column lists are filled.
    SetIsNew(true);
    ShowConstraint();
}

void TfrmConst::PrepareQueries()
{
    m_queries = ConstEditorQueries(Connection()->DBVer, Connection()->IsAzure);
}

// Reads the page, not the combo; cmbConstTypeChange keeps the two in step. The bounds turn a
// missing page (-1) into ctPrimary, so the cast stays within the enum.
TConstType TfrmConst::CurrentType() const
{
    return TConstType(qBound(0, pagType->currentIndex(), 4));
}

// Returns the index of the checked item, or -1 when none is checked.
int TfrmConst::DeleteAction() const
{
    for (int i = 0; i < rdoDeleteItems.size(); ++i)
        if (rdoDeleteItems.at(i)->isChecked())
            return i;
    return -1;
}

// An index out of range leaves the present choice as it is.
void TfrmConst::SetDeleteAction(int index)
{
    if (index >= 0 && index < rdoDeleteItems.size())
        rdoDeleteItems.at(index)->setChecked(true);
}

QString TfrmConst::MemoText(const TfraMemo *memo) const
{
    return memo->txtSQL->Lines()->GetTextStr();
}

// The undo buffer is emptied as well, so that undo cannot take the user back to the text from
// before the load.
void TfrmConst::SetMemoText(TfraMemo *memo, const QString &text)
{
    memo->txtSQL->Lines()->SetTextStr(text);
    memo->txtSQL->EMEmptyUndoBuffer();
}

// Clearing and refilling an editable combo changes its text, so the text is saved and put back.
// The loading flag keeps this round trip from marking the window as modified.
void TfrmConst::SetComboItems(TzkComboBox *combo, const QStringList &items)
{
    FlagScope loading(m_loading);
    const QString text = combo->Text();
    combo->clear();
    combo->addItems(items);
    combo->SetText(text);
}

// A blank schema or table gives an empty list without asking the server, which is the normal state
// while a new constraint is being filled in.
QStringList TfrmConst::TableColumnsOf(const QString &database, const QString &schema, const QString &table)
{
    QStringList items;
    if (schema.trimmed().isEmpty() || table.trimmed().isEmpty())
        return items;
    TfrmObject *o = Connection();
    for (TFDQuery *q = o->OpenSQL(o->Use(database) + m_queries.TabCol, {schema, table}); !q->Eof(); q->Next())
        items << q->Fields(0)->AsString();
    return items;
}

// The single gate for edits: a control changed while m_loading is set does not mark the constraint
// as modified.
void TfrmConst::Onchange()
{
    if (!m_loading)
        SetModified(true);
}

bool TfrmConst::LoadObject()
{
    return ShowConstraint();
}

// Fills the controls from the catalogue, or for a new constraint only the column lists. It returns
// false when the constraint has no row or its type code is unknown, and the modified flag is then
// left as it was.
bool TfrmConst::ShowConstraint()
{
    FillNames();
    FlagScope loading(m_loading);
    TSQLWaitCursor wait;
    TfrmObject *o = Connection();
    const QString database = cmbDatabase->Text().trimmed();
    const QString schema = cmbSchema->Text().trimmed();
    const QString name = txtName->text().trimmed();
    // A plain USE: it moves the session that every window of the connection
    // shares, so the others send their own use line before their queries.
    if (!database.isEmpty())
        o->ExecuteSQL(o->Use(database));
    // The storage frame is kept out of use on Azure: Init, ShowDefine, Save and the
    // GetSourceCreate call in Definition all stand behind this same test and have to change
    // together.
    if (!o->IsAzure)
        fraStorage->Init(cmbDefDatabase->Text(), schema, name, QString());
    // Forgets what an earlier load left. An empty rule and -1 are the values of a new key, and the
    // branches below overwrite them only for the types that have them.
    m_updateRule.clear();
    m_clustered = -1;
    int type = cmbConstType->currentIndex();
    if (!IsNew()) {
        TFDQuery *q = o->OpenSQL(o->Use(database) + m_queries.Const, {schema, name});
        if (q->Eof())
            return false;
        // The fields are copied out before the switch, so nothing depends on this query once the
        // branches run queries of their own.
        auto field = [q](const char *n) { return q->FieldByName(QLatin1String(n))->AsString(); };
        const QString table = field("TABLE_NAME");
        const QString code = field("CONSTRAINT_TYPE").trimmed();
        const QString search = field("SEARCH_CONDITION");
        const QString refOwner = field("R_OWNER");
        const QString refName = field("R_CONSTRAINT_NAME");
        const QString deleteRule = field("DELETE_RULE");
        const QString refTable = field("R_TABLE_NAME");
        const QString defColumn = field("DEF_COLUMN_NAME");
        const QString defValue = field("DEF_VALUE");
        const QString status = field("STATUS");
        const QString updateRule = field("UPDATE_RULE");
        const QString clustered = field("CLUSTERED");
        type = ConstTypeOfCode(code);
        if (type < 0)
            return false;
        // Set before the switch because ShowIndexColumns reads the table from this combo.
        cmbTableName->SetText(table);
        switch (type) {
        case ctCheck: SetMemoText(fraMemoC, search); break;
        case ctPrimary:
        case ctUnique:
            // A loaded key ends up with 1 or 0: "1" gives 1, while "0" or an empty field gives 0.
            // The unknown value -1 remains for new keys.
            m_clustered = clustered.trimmed() == QLatin1String("1") ? 1 : 0;
            if (!o->IsAzure)
                fraStorage->ShowDefine();
            ShowIndexColumns();
            break;
        case ctForeign: {
            // The three reference fields come before FillReferenced, which builds its query from
            // their texts.
            cmbRefSchema->SetText(refOwner);
            cmbRefIndex->SetText(refName);
            cmbRefTable->SetText(refTable);
            SetDeleteAction(DeleteActionIndex(deleteRule));
            m_updateRule = updateRule.trimmed();
            // Sizes the grid and empties the second column, so it must run before the loop that
            // writes the referencing columns. The two sides are paired by position: the second
            // referencing column lands in row 2, beside the second referenced one.
            FillReferenced(database);
            int row = 1;
            for (TFDQuery *k = o->OpenSQL(o->Use(database) + m_queries.RefColumns, {name, schema}); !k->Eof();
                 k->Next(), ++row) {
                // Makes room when there are more referencing columns than referenced ones were
                // found. With none found the grid has 2 rows, so the second column (row 2) raises
                // the count to 3.
                if (row >= grdForeign->RowCount())
                    grdForeign->SetRowCount(row + 1);
                grdForeign->SetCells(1, row, k->Fields(0)->AsString());
            }
            grdForeign->FocusCell(1, 1);
            break;
        }
        case ctDefault:
            cmbDefColumn->SetText(defColumn);
            SetMemoText(fraMemoD, defValue);
            break;
        }
        // A STATUS of "0" means enabled. The other types leave the box as it is, since it does not
        // apply to them.
        if (type == ctForeign || type == ctCheck)
            chkEnabled->setChecked(status.trimmed() == QLatin1String("0"));
        // The signal would run cmbConstTypeChange, but only if the index really changes. It is
        // blocked here and the method is called directly below, so the page is set exactly once in
        // both cases.
        const QSignalBlocker block(cmbConstType);
        cmbConstType->setCurrentIndex(type);
    }
    cmbConstTypeChange();
    chkEnabled->setEnabled(!IsNew() && (type == ctForeign || type == ctCheck));
    ShowTableColumns();
    // An existing key got its columns in the switch. For a new constraint this empties the list,
    // and while the name is blank no query is sent.
    if (IsNew())
        ShowIndexColumns();
    if (!o->IsAzure)
        fraStorage->Save();
    SetModified(false);
    return true;
}

// m_columnTable remembers which table text the list belongs to; cmbTableNameExit compares against
// it to avoid reading the same columns again.
void TfrmConst::ShowTableColumns()
{
    lstTabCol->clear();
    m_columnTable = cmbTableName->Text();
    lstTabCol->addItems(TableColumnsOf(cmbDefDatabase->Text(), cmbSchema->Text(), cmbTableName->Text()));
}

// The constraint's name is passed as the index name, because SQL Server gives the index behind a
// PRIMARY KEY or UNIQUE constraint the same name. The list is cleared first, so columns picked by
// the user but not yet compiled are lost whenever this runs.
void TfrmConst::ShowIndexColumns()
{
    lstIdxCol->clear();
    const QString schema = cmbSchema->Text();
    const QString table = cmbTableName->Text();
    const QString name = txtName->text();
    if (schema.trimmed().isEmpty() || table.trimmed().isEmpty() || name.trimmed().isEmpty())
        return;
    TfrmObject *o = Connection();
    for (TFDQuery *q = o->OpenSQL(o->Use(cmbDatabase->Text()) + m_queries.IdxCol, {schema, table, name}); !q->Eof();
         q->Next())
        lstIdxCol->addItem(q->Fields(0)->AsString());
}

// The four texts that decide what the reference grid shows; two equal lists mean that the grid
// need not be read again.
QStringList TfrmConst::ReferenceKey(const QString &database) const
{
    return {database, cmbRefSchema->Text(), cmbRefTable->Text(), cmbRefIndex->Text()};
}

// Rebuilds the grid with the referenced index's columns on the left and nothing on the right. The
// reference is recorded first, so leaving a field unchanged afterwards does not trigger another
// rebuild.
void TfrmConst::FillReferenced(const QString &database)
{
    m_gridReference = ReferenceKey(database);
    grdForeign->SetEditorMode(false);
    grdForeign->Clear();
    QStringList columns;
    const QString schema = cmbRefSchema->Text();
    const QString table = cmbRefTable->Text();
    const QString index = cmbRefIndex->Text();
    TfrmObject *o = Connection();
    for (TFDQuery *q = o->OpenSQL(o->Use(database) + m_queries.IdxCol, {schema, table, index}); !q->Eof(); q->Next())
        columns << q->Fields(0)->AsString();
    // One header row plus one row per column, but at least 2: three columns give 4 rows, and none
    // gives 2. In the latter case the loop below writes nothing, so row 1 is blanked explicitly.
    grdForeign->SetRowCount(qMax(2, int(columns.size()) + 1));
    grdForeign->SetCells(0, 1, QString());
    grdForeign->SetCells(1, 1, QString());
    for (int i = 0; i < columns.size(); ++i) {
        grdForeign->SetCells(0, i + 1, columns.at(i));
        grdForeign->SetCells(1, i + 1, QString());
    }
}

// Brings page, check box, key panels and storage tab in line with the chosen type. It runs on the
// user's choice and, with m_loading set, directly from ShowConstraint.
void TfrmConst::cmbConstTypeChange()
{
    const int type = qMax(0, cmbConstType->currentIndex());
    pagType->setCurrentIndex(type);
    chkEnabled->setEnabled(!IsNew() && (type == ctForeign || type == ctCheck));
    const bool key = type == ctPrimary || type == ctUnique;
    if (key) {
        QWidget *page = type == ctPrimary ? tabPrimary : tabUnique;
        if (pnlIndex->parentWidget() != page) {
            for (QWidget *w : {pnlIndexTop, pnlIndex}) {
                // setParent hides a widget that was visible, hence the show() after it. The
                // captions are moved first so that they stay above the lists.
                w->setParent(page);
                page->layout()->addWidget(w);
                w->show();
            }
            static_cast<QVBoxLayout *>(page->layout())->setStretchFactor(pnlIndex, 1);
        }
        // During a load ShowConstraint fills both lists itself; reading them here as well would
        // repeat the queries.
        if (!m_loading) {
            ShowTableColumns();
            ShowIndexColumns();
        }
    }
    pagObject->setTabVisible(pagObject->indexOf(tabStorage), key && !Connection()->IsAzure);
    if (!ScriptMode() && pagObject->currentWidget() == tabDefine)
        (type == ctCheck ? fraMemoC : fraMemoD)->ShowData();
}

void TfrmConst::cmbRefSchemaExit()
{
    if (m_loading || cmbRefSchema->Text().trimmed().isEmpty() || cmbRefIndex->Text().trimmed().isEmpty())
        return;
    // Passing through the fields without a change keeps the chosen columns.
    if (ReferenceKey(cmbDefDatabase->Text()) == m_gridReference)
        return;
    // The pairs chosen so far belonged to another key, so a changed reference starts again with an
    // empty column on the right.
    FillReferenced(cmbDefDatabase->Text());
    grdForeign->FocusCell(0, 1);
}

void TfrmConst::cmbTableNameExit()
{
    if (m_loading || cmbSchema->Text().trimmed().isEmpty() || cmbTableName->Text().trimmed().isEmpty())
        return;
    // Leaving the field without a new table must keep the key columns picked so far, which
    // ShowIndexColumns would clear.
    if (cmbTableName->Text() == m_columnTable)
        return;
    ShowTableColumns();
    ShowIndexColumns();
}

// Runs at each keystroke, so the column list follows the name while it is typed. The key columns
// are not touched here.
void TfrmConst::cmbTableNameChange()
{
    if (m_loading)
        return;
    ShowTableColumns();
    Onchange();
}

// Appends the selected columns in table order, whatever order they were clicked in. The key order
// is the order of adding, so a different order takes several steps.
void TfrmConst::btnInsClick()
{
    const QStringList present = ListItems(lstIdxCol);
    bool changed = false;
    for (int i = 0; i < lstTabCol->count(); ++i) {
        const QString column = lstTabCol->item(i)->text();
        if (lstTabCol->item(i)->isSelected() && !present.contains(column)) {
            lstIdxCol->addItem(column);
            changed = true;
        }
    }
    if (changed)
        Onchange();
}

// Columns already in the key keep their place and the rest follow in table order: with key C on a
// table A, B, C the result is C, A, B.
void TfrmConst::btnInsAllClick()
{
    const QStringList present = ListItems(lstIdxCol);
    bool changed = false;
    for (const QString &column : ListItems(lstTabCol))
        if (!present.contains(column)) {
            lstIdxCol->addItem(column);
            changed = true;
        }
    if (changed)
        Onchange();
}

void TfrmConst::btnDelClick()
{
    bool changed = false;
    // Goes from the last row up because takeItem moves later rows down by one. With rows 1 and 2
    // selected, going forward would remove row 1 and then miss the old row 2.
    for (int i = lstIdxCol->count() - 1; i >= 0; --i)
        if (lstIdxCol->item(i)->isSelected()) {
            // takeItem hands the item over to the caller, so it has to be deleted here.
            delete lstIdxCol->takeItem(i);
            changed = true;
        }
    if (changed)
        Onchange();
}

// An empty list returns early, so that clearing nothing does not count as a change.
void TfrmConst::btnDelAllClick()
{
    if (lstIdxCol->count() == 0)
        return;
    lstIdxCol->clear();
    Onchange();
}

// Enter (also on the keypad) in the table's columns adds, and Delete in the key's columns removes.
// Returning true ends the handling, so the list does not also act on the key.
bool TfrmConst::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == lstTabCol && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            btnInsClick();
            return true;
        }
        if (watched == lstIdxCol && key->key() == Qt::Key_Delete) {
            btnDelClick();
            return true;
        }
    }
    return TfrmObjectEditor::eventFilter(watched, event);
}

void TfrmConst::ChangedIsNew()
{
    if (IsNew()) {
        setWindowTitle(QStringLiteral("CONSTRAINT - 新規"));
        SetTaskCaption(QStringLiteral("新規"));
    } else {
        setWindowTitle(QStringLiteral("CONSTRAINT - ") + cmbDatabase->Text() + QLatin1Char('.')
                       + Connection()->GetConnectInfo(cmbSchema->Text(), txtName->text(), true));
        SetTaskCaption(txtName->text());
    }
    EnableNameFields(IsNew());
    // A disabled widget does not take the focus, so this comes after the name panel has been
    // unlocked.
    if (IsNew())
        txtName->setFocus();
    // The same rule as in cmbConstTypeChange, needed here because the new flag can change without
    // the type changing; the two places must agree.
    const int type = cmbConstType->currentIndex();
    pagObject->setTabVisible(pagObject->indexOf(tabStorage),
                             !Connection()->IsAzure && (type == ctPrimary || type == ctUnique));
}

// Locks whole panels, so name, schema, databases, table and type go together. For an existing
// constraint they must not change, since the drop script takes its names from these same fields.
void TfrmConst::EnableNameFields(bool enabled)
{
    pnlName->setEnabled(enabled);
    pnlObj->setEnabled(enabled);
}

// Gathers the fields of all types, whatever the current one is; Type tells the builders which of
// them count. Names are trimmed, while column names from the lists and the grid are taken as they
// stand.
TConstDef TfrmConst::Definition() const
{
    TConstDef d;
    d.Type = CurrentType();
    d.IsNew = IsNew();
    d.Database = cmbDatabase->Text().trimmed();
    d.DefDatabase = cmbDefDatabase->Text().trimmed();
    d.Schema = cmbSchema->Text().trimmed();
    d.Name = txtName->text().trimmed();
    d.Table = cmbTableName->Text().trimmed();
    d.Columns = ListItems(lstIdxCol);
    d.RefSchema = cmbRefSchema->Text().trimmed();
    d.RefTable = cmbRefTable->Text().trimmed();
    d.RefIndex = cmbRefIndex->Text().trimmed();
    // Row 0 is the header. The grid keeps at least one row below it, so an unfilled grid yields
    // one pair of empty strings, not an empty list.
    for (int r = 1; r < grdForeign->RowCount(); ++r)
        d.RefColumns << TConstRefColumn{grdForeign->Cells(0, r), grdForeign->Cells(1, r)};
    d.DeleteAction = DeleteAction();
    // The window has no control for the update rule, so the loaded value is carried along for the
    // script that re-creates the key.
    d.UpdateRule = m_updateRule;
    d.Expression = MemoText(d.Type == ctCheck ? fraMemoC : fraMemoD);
    d.DefaultColumn = cmbDefColumn->Text().trimmed();
    d.Enabled = chkEnabled->isChecked();
    d.Clustered = m_clustered;
    if ((d.Type == ctPrimary || d.Type == ctUnique) && !Connection()->IsAzure)
        fraStorage->GetSourceCreate(d.Storage);
    return d;
}

// Source receives either the whole script or, when building it throws, a single "go" before the
// exception goes on. The local list keeps a half-built script out of it.
void TfrmConst::GetSourceCreate(QStringList &Source) const
{
    TSQLWaitCursor wait;
    QStringList lines;
    try {
        lines = ConstCreateScript(Definition(), DDLContext());
    } catch (...) {
        // A caller that goes on keeps its batches balanced.
        Source << QStringLiteral("go");
        throw;
    }
    Source << lines;
}

void TfrmConst::GetSourceDrop(QStringList &Source) const
{
    TSQLWaitCursor wait;
    Source << ConstDropScript(Definition(), DDLContext());
}

void TfrmConst::CheckFields()
{
    const TConstDef d = Definition();
    const TConstCheck check = CheckConstDef(d);
    QWidget *field = nullptr;
    // The switch names each TConstField and has no default, so the compiler can warn when a new
    // check has no field to point to.
    switch (check.Field) {
    case cfNone: return;
    case cfDatabase: field = cmbDatabase; break;
    case cfSchema: field = cmbSchema; break;
    case cfName: field = txtName; break;
    case cfDefDatabase: field = cmbDefDatabase; break;
    case cfTable: field = cmbTableName; break;
    case cfIdxCol: field = lstIdxCol; break;
    case cfRefSchema: field = cmbRefSchema; break;
    case cfRefTable: field = cmbRefTable; break;
    case cfRefIndex: field = cmbRefIndex; break;
    case cfRefGrid:
        field = grdForeign;
        // Row counts from 1 just as the grid's rows below the header do, so Row 2 puts the focus
        // on the second pair's referencing column.
        grdForeign->FocusCell(1, check.Row);
        break;
    case cfCheck: field = fraMemoC->txtSQL; break;
    case cfDefColumn: field = cmbDefColumn; break;
    case cfDefault: field = fraMemoD->txtSQL; break;
    }
    FieldError(check.Message, field);
}

TfrmObjectEditor::TCompileNames TfrmConst::CompileNames() const
{
    // The preview gets no database: the script carries the table's use line.
    return {QString(), cmbDatabase->Text().trimmed(), cmbSchema->Text().trimmed(), txtName->text().trimmed(), 66};
}

TfrmObjectEditor::TCompileRoad TfrmConst::CompileRoad() const
{
    // The drop and the re-create are one change: a re-create the server
    // refuses (a nullable key column, rows that break the check) must not
    // leave the table without its constraint.
    TCompileRoad road;
    // A new constraint has no drop in its script, so there is nothing that must be undone together
    // with a failed create.
    road.OneTransaction = !IsNew();
    return road;
}

QList<TKeptProperty> TfrmConst::KeptProperties(TDropKeep &keep, const TCompileNames &names) const
{
    const TConstType type = CurrentType();
    // The last argument tells whether the constraint is a key, that is, one of the two types with
    // an index behind it.
    return keep.ConstraintProperties(names.HistoryDatabase, names.Schema, cmbTableName->Text().trimmed(), names.Name,
                                     type == ctPrimary || type == ctUnique);
}

// An existing constraint is changed by dropping and creating it again. The drop comes first
// because the new one takes the same name.
QStringList TfrmConst::BuildCompileScript()
{
    QStringList sql;
    if (!IsNew())
        GetSourceDrop(sql);
    GetSourceCreate(sql);
    // One use line for the drop and the create; by line, so that the
    // preview drops the one it puts in front.
    RemoveRepeatedUseItems(sql);
    return SplitDDLLines(sql);
}

QStringList TfrmConst::BuildDropScript() const
{
    QStringList sql;
    GetSourceDrop(sql);
    return sql;
}

// Gives either the drop or the create, unlike BuildCompileScript, which puts both into one script
// for an existing constraint.
QStringList TfrmConst::BuildScript(bool drop) const
{
    QStringList sql;
    if (drop)
        GetSourceDrop(sql);
    else
        GetSourceCreate(sql);
    return sql;
}

// The use text and the statement form one item, so they reach the server together.
QStringList TfrmConst::DeleteScript() const
{
    return {Connection()->Use(cmbDatabase->Text().trimmed()) + ConstDeleteStatement(Definition())};
}

// Sends the list as one text in a single call, so a use line in it holds for the statements after
// it.
void TfrmConst::RunDrop(const QStringList &sql)
{
    TSQLWaitCursor wait;
    Connection()->ExecuteSQL(sql.join(QStringLiteral("\r\n")));
}

void TfrmConst::CodeAssist(TzkMemo *memo, const QPoint &caret)
{
    // The memo must belong to the type now chosen. The compared texts are the items added in
    // BuildDefineTab, so renaming an item there would turn the assist off here.
    const QString type = cmbConstType->currentText();
    if ((memo == fraMemoC->txtSQL && type == QLatin1String("CHECK"))
        || (memo == fraMemoD->txtSQL && type == QLatin1String("DEFAULT")))
        CodeAssistIn(memo, caret, cmbDatabase->Text(), cmbSchema->Text());
}

// Makes the editor known by name, once for opening a window and once for writing a script. Both
// registrations use the same string, so callers of either look for the same name.
void RegisterConstEditorWindows()
{
    RegisterWindow(QStringLiteral("TfrmConst"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return TfrmConst::Open(owner, a.DataBase, a.Schema, a.ObjectName, a.TableName);
    });
    RegisterScriptGenerator(QStringLiteral("TfrmConst"), &TfrmObjectEditor::WriteScript<TfrmConst>);
}
