/*
 * Runs the modal window in which the user decides, column by column, how test data for one table
 * is made. ShowWindow drives it: Prepare copies the target table into the header and Model,
 * LoadColumns fills Model.ColParams and the column list from the catalogue, and the first
 * activation applies the saved settings or defaults. After that Model is the shared state:
 * SyncModelFromControls copies the general settings into it, while ParamsToControls and
 * ControlsToParams move one column's record between Model and the set type pages. List row and
 * record index are the same number throughout, and FSelectedRow names the record being edited. The
 * flags FChanging and FSelecting keep the program's own updates from being taken for user input.
 */
#include "datagen/fdatagen.h"

#include "admin/ftoollist.h"
#include "connection/fobject.h"
#include "controls/fprint.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zkCommonData.h"
#include "core/zkoption.h"
#include "core/zkstsbar.h"
#include "core/zkwindows.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_objtype.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "core/dsqlserver.h"
#include "datagen/datagenprm.h"
#include "platform/db/dberror.h"
#include "platform/db/dbquery.h"
#include "platform/graphics/colors.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"
#include "sqleditor/zksub_codeassist.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// LoadWindowSize and SaveWindowSize must use the same key, or the stored size is not found again.
const QString kLayoutKey = QStringLiteral("DATAGENERATE");
const QString kNoClusteredIndex =
    QStringLiteral("クラスタインデックスが存在しない為、\r\nデータを作成することができません。");

// With `editable` false the combo has no line edit, so lineEdit() is null; FillList and ComboName
// test for that before they use it.
QComboBox *combo(QWidget *parent, const char *name, bool editable)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->setEditable(editable);
    c->setMaxVisibleItems(20);
    return c;
}

// A width of 0 leaves the size to the layout, as for txtName, which shares the header's space by
// its stretch factor.
QLineEdit *edit(QWidget *parent, const char *name, int width)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    if (width > 0)
        e->setFixedWidth(width);
    return e;
}

QLabel *label(QWidget *parent, const char *name, const QString &caption)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

// `minus` decides whether a minus sign may be typed. The counts and the number range pass true,
// the NULL percentage and the digit count false.
TzkNumEdit *numEdit(QWidget *parent, const char *name, int width, bool minus)
{
    auto *e = new TzkNumEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->SetAllowMinus(minus);
    if (width > 0)
        e->setFixedWidth(width);
    return e;
}

// An editable combo whose list is read when it drops down.
TzkComboBox *zkCombo(QWidget *parent, const char *name)
{
    auto *c = new TzkComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->SetEditable(true);
    c->setMaxVisibleItems(20);
    // Without this, Enter in the edit would add the typed text to the list, and a later search in
    // the list would find a name the catalogue never returned.
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setMinimumWidth(100);
    return c;
}

QCheckBox *check(QWidget *parent, const char *name, const QString &caption)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

// Shows a date alone, but the value underneath is a date with a time. ControlsToParams reads the
// full value, which is why ParamsToControls resets the hidden time to 0:00.
QDateTimeEdit *datePicker(QWidget *parent, const char *name)
{
    auto *d = new QDateTimeEdit(parent);
    d->setObjectName(QLatin1String(name));
    d->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    d->setCalendarPopup(true);
    d->setFixedWidth(120);
    return d;
}

// An editor's lines; an empty editor has none.
QStringList MemoLines(const TzkMemo *memo)
{
    QStringList lines = memo->Lines()->SaveStrings();
    // An editor without text may report one empty line, which would otherwise count as a value.
    // Two blank lines stay as two entries.
    if (lines.size() == 1 && lines.first().isEmpty())
        lines.clear();
    return lines;
}

// Joins with a bare line feed, the character ModelToControls splits Model.Where at, so a condition
// of several lines survives the way there and back.
QString MemoText(const TzkMemo *memo)
{
    return MemoLines(memo).join(QLatin1Char('\n'));
}

// Selects `text` in a drop-down list; no selection when it is not listed.
void SelectText(QComboBox *c, const QString &text)
{
    // findText gives -1 for a text that is not listed, and that index clears the selection.
    // MatchFixedString alone ignores letter case, so the second flag is needed to keep "Abc" and
    // "ABC" apart.
    c->setCurrentIndex(c->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive));
}

// Refills a combo's list, keeping the typed text.
void FillList(QComboBox *c, const QStringList &items)
{
    // Must be read before clear(), which empties the line edit too.
    const QString text = c->currentText();
    // A typed text stays typed (TfrmDataGenerate::ComboName).
    const bool typed = c->lineEdit() && c->lineEdit()->isModified();
    // The parent table combos run SyncModelFromControls on editTextChanged. Unblocked, clear()
    // would put an empty name into the model while the list is being refilled.
    const QSignalBlocker block(c);
    c->clear();
    c->addItems(items);
    if (c->isEditable()) {
        c->setEditText(text);
        // setEditText resets the modified mark, and ComboName removes brackets only from text that
        // carries it. Without the restore, a typed "[Order]" would be taken literally after the
        // list had dropped down.
        c->lineEdit()->setModified(typed);
    }
}

QToolButton *toolButton(QToolBar *bar, const QString &caption, const char *name)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setMinimumWidth(78);
    bar->addWidget(b);
    return b;
}

// Binds the statement's parameters in order of appearance and opens it.
void OpenWith(TFDQuery *query, const QStringList &values)
{
    // Closed first because the parameters of the previous run are replaced. Values are matched by
    // position alone and the loop stops at the shorter list, so callers must pass them in the
    // order the statement uses them, schema before name for instance.
    query->Close();
    for (int i = 0; i < query->Params().Count() && i < values.size(); ++i)
        query->Params()[i].SetAsString(values.at(i));
    query->Open();
}

// A missing column and a NULL both give 0. Where NULL has a meaning of its own the caller must ask
// the field itself, as LoadColumns does for MaxLengthNull.
int IntField(TFDQuery *query, int column)
{
    TField *f = query->Fields(column);
    return f && !f->IsNull() ? f->AsInteger() : 0;
}

// A missing column and a NULL both give an empty string, so callers can't tell them from an empty
// text.
QString TextField(TFDQuery *query, int column)
{
    TField *f = query->Fields(column);
    return f && !f->IsNull() ? f->AsString() : QString();
}

// A cancelled query is kept apart from a failed one: HasClusteredIndex passes it on rather than
// answering false, and ShowWindow ends quietly on it.
bool IsCancelled(const EDBError &e)
{
    return e.Kind() == TDBErrorKind::Cancelled;
}

} // namespace

// Creates the controls and the query objects but reads nothing from the server. Prepare and then
// LoadColumns have to run before the model describes a table.
TfrmDataGenerate::TfrmDataGenerate(TfrmObject *AOwner)
    : TzkForm(AOwner)
    , FOwner(AOwner)
{
    setObjectName(QStringLiteral("frmDataGenerate"));
    setWindowTitle(QStringLiteral("データ生成ツール"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Its set-up is kept only by a run: only 終了 and the close box close it.
    SetEscapeCloses(false);
    SetHelpContext(21200);
    BuildControls();
    // The design size, written back when the window is refused.
    resize(780, 700);
}

TfrmDataGenerate::~TfrmDataGenerate() = default;

// The general controls are connected at the end, after BuildSetTypePages. Their handlers read
// controls of the set type pages, for example cmbColumn in SyncModelFromControls, so a signal
// fired earlier would reach a pointer not yet set.
void TfrmDataGenerate::BuildControls()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    pnlHeader = new QWidget(this);
    pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    auto *header = new QHBoxLayout(pnlHeader);
    header->setContentsMargins(0, 0, 0, 0);
    pnlPersonalColor = NewConnectionColorStrip(pnlHeader);
    header->addWidget(pnlPersonalColor);
    tolCmd = new QToolBar(pnlHeader);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    btnExec = toolButton(tolCmd, QStringLiteral("実行(&E)"), "btnExec");
    btnTest = toolButton(tolCmd, QStringLiteral("テスト(&T)"), "btnTest");
    btnExit = toolButton(tolCmd, QStringLiteral("終了(&X)"), "btnExit");
    tolCmd->addSeparator();
    header->addWidget(tolCmd);
    pnlName = new QWidget(pnlHeader);
    pnlName->setObjectName(QStringLiteral("pnlName"));
    auto *name = new QHBoxLayout(pnlName);
    name->setContentsMargins(4, 2, 4, 2);
    name->addWidget(new QLabel(QStringLiteral("データベース"), pnlName));
    cmbDatabase = combo(pnlName, "cmbDatabase", true);
    name->addWidget(cmbDatabase, 1);
    name->addWidget(new QLabel(QStringLiteral("所有者"), pnlName));
    cmbSchema = combo(pnlName, "cmbSchema", true);
    name->addWidget(cmbSchema, 1);
    name->addWidget(new QLabel(QStringLiteral("名前"), pnlName));
    txtName = edit(pnlName, "txtName", 0);
    name->addWidget(txtName, 2);
    // The target table is shown but can't be edited here. The program still reads these three
    // fields as the name of the table, in SetQuerySQL, LoadColumns and ParamFileName.
    pnlName->setEnabled(false);
    header->addWidget(pnlName, 1);
    root->addWidget(pnlHeader);

    pagGenerate = new QTabWidget(this);
    pagGenerate->setObjectName(QStringLiteral("pagGenerate"));
    tabOption = new QWidget(pagGenerate);
    tabOption->setObjectName(QStringLiteral("tabOption"));
    tabLog = new QWidget(pagGenerate);
    tabLog->setObjectName(QStringLiteral("tabLog"));
    pagGenerate->addTab(tabOption, QStringLiteral("オプション"));
    pagGenerate->addTab(tabLog, QStringLiteral(" 結果"));
    root->addWidget(pagGenerate, 1);

    // The set-up: mode, column list, set type.
    auto *option = new QVBoxLayout(tabOption);
    auto *group = new QGroupBox(QStringLiteral(" データ生成方法 "), tabOption);
    grpOption = group;
    grpOption->setObjectName(QStringLiteral("grpOption"));
    auto *modes = new QGridLayout(group);
    modes->setVerticalSpacing(3);
    rdoNormal = new QRadioButton(QStringLiteral("通常のデータ生成"), group);
    rdoNormal->setObjectName(QStringLiteral("rdoNormal"));
    rdoNormal->setChecked(true);
    modes->addWidget(rdoNormal, 0, 0, 1, 2);
    auto *count = new QHBoxLayout;
    count->addSpacing(20);
    lblCount = label(group, "lblCount", QStringLiteral("作成件数"));
    count->addWidget(lblCount);
    // The counts keep a typed minus: the check refuses a negative count
    // rather than the edit turning it into a positive one.
    txtCount = numEdit(group, "txtCount", 90, true);
    // Nine characters keep the count within a 32-bit integer: the largest entry is 999999999,
    // below 2147483647. The minus sign uses up one of the nine.
    txtCount->setMaxLength(9);
    count->addWidget(txtCount);
    count->addStretch(1);
    modes->addLayout(count, 1, 0, 1, 2);
    rdoMaster =
        new QRadioButton(QStringLiteral("親テーブルのデータに従属するデータを作成(親テーブルを変更すると親テーブル"
                                        "が選択された設定値がリセット)"),
                         group);
    rdoMaster->setObjectName(QStringLiteral("rdoMaster"));
    modes->addWidget(rdoMaster, 2, 0, 1, 2);
    auto *master = new QHBoxLayout;
    master->addSpacing(20);
    lblMaster = label(group, "lblMaster", QStringLiteral("親テーブル名"));
    master->addWidget(lblMaster);
    cmbMasterDatabase = zkCombo(group, "cmbMasterDatabase");
    cmbMasterSchema = zkCombo(group, "cmbMasterSchema");
    cmbMasterTable = zkCombo(group, "cmbMasterTable");
    master->addWidget(cmbMasterDatabase, 2);
    master->addWidget(cmbMasterSchema, 1);
    master->addWidget(cmbMasterTable, 2);
    master->addStretch(1);
    modes->addLayout(master, 3, 0, 1, 2);
    auto *perParent = new QHBoxLayout;
    perParent->addSpacing(20);
    lblCount2 = label(group, "lblCount2", QStringLiteral("親テーブル１件あたりの子テーブルの件数"));
    perParent->addWidget(lblCount2);
    txtCountFrom = numEdit(group, "txtCountFrom", 60, true);
    txtCountFrom->setMaxLength(9);
    perParent->addWidget(txtCountFrom);
    lblCount3 = label(group, "lblCount3", QStringLiteral("～"));
    perParent->addWidget(lblCount3);
    txtCountTo = numEdit(group, "txtCountTo", 60, true);
    txtCountTo->setMaxLength(9);
    perParent->addWidget(txtCountTo);
    perParent->addStretch(1);
    modes->addLayout(perParent, 4, 0, 1, 2);
    rdoUpdate = new QRadioButton(QStringLiteral("既存データのUPDATE(※主キーのないテーブルには行えません)"), group);
    rdoUpdate->setObjectName(QStringLiteral("rdoUpdate"));
    modes->addWidget(rdoUpdate, 5, 0, 1, 2);
    auto *notes = new QVBoxLayout;
    notes->setContentsMargins(20, 0, 0, 0);
    notes->setSpacing(0);
    notes->addWidget(new QLabel(
        QStringLiteral("※マスクデータを作成する場合、該当項目の設定値を「固定値」、内容を'*****'などとし、"), group));
    notes->addWidget(new QLabel(QStringLiteral("　その他の項目の設定値は「未指定」としてください。"), group));
    notes->addWidget(new QLabel(QStringLiteral("条件指定(WHERE句以降を記述)"), group));
    txtWhere = new TzkMemo(group);
    txtWhere->setObjectName(QStringLiteral("txtWhere"));
    txtWhere->setFixedHeight(48);
    notes->addWidget(txtWhere);
    modes->addLayout(notes, 6, 0, 1, 2);
    option->addWidget(group);

    lstColumn = new TzkListView(tabOption);
    lstColumn->setObjectName(QStringLiteral("lstColumn"));
    lstColumn->SetRowSelect(true);
    lstColumn->SetMultiSelect(false);
    lstColumn->SetReadOnly(true);
    // The image list belongs to the main window and is left out when there is none. The key
    // columns' icon comes from it.
    if (zkMainForm)
        lstColumn->SetImages(zkMainForm->imgMain());
    // A row is its record's index: the list never reorders.
    lstColumn->SetSortOnHeaderClick(false);
    lstColumn->AddColumn(QStringLiteral("項目名"), 160);
    lstColumn->AddColumn(QStringLiteral("データ型"), 130);
    lstColumn->AddColumn(QStringLiteral("必須"), 40);
    lstColumn->AddColumn(QStringLiteral("設定値"), 110);
    lstColumn->AddColumn(QStringLiteral("パラメータ"), 240);
    option->addWidget(lstColumn, 1);

    auto *setType = new QHBoxLayout;
    lblSetType = label(tabOption, "lblSetType", QStringLiteral("設定値"));
    lblSetType->setEnabled(false);
    setType->addWidget(lblSetType);
    // Not editable: its text is a set type's name and is turned back into the type with
    // SetTypeFromName. lstColumnSelectItem refills it with the types the selected column may have,
    // and until then it stays disabled.
    cmbSetType = combo(tabOption, "cmbSetType", false);
    cmbSetType->setMinimumWidth(140);
    cmbSetType->setEnabled(false);
    setType->addWidget(cmbSetType);
    setType->addSpacing(16);
    lblNull = label(tabOption, "lblNull", QStringLiteral("NULL比率(%)"));
    setType->addWidget(lblNull);
    txtNull = numEdit(tabOption, "txtNull", 40, false);
    // Three digits are enough for 100. They still allow 999, which txtNullChange brings back into
    // the range.
    txtNull->setMaxLength(3);
    txtNull->setText(QStringLiteral("0"));
    setType->addWidget(txtNull);
    updNull = new TzkUpDown(txtNull, tabOption);
    updNull->setObjectName(QStringLiteral("updNull"));
    updNull->SetRange(0, 100);
    setType->addWidget(updNull);
    setType->addStretch(1);
    option->addLayout(setType);

    pagSetType = new QStackedWidget(tabOption);
    pagSetType->setObjectName(QStringLiteral("pagSetType"));
    pagSetType->setFixedHeight(128);
    BuildSetTypePages();
    option->addWidget(pagSetType);

    // The result page: the run log, and the rows of a test.
    auto *log = new QVBoxLayout(tabLog);
    txtLog = new TzkMemo(tabLog);
    txtLog->setObjectName(QStringLiteral("txtLog"));
    log->addWidget(txtLog, 1);
    pnlData = new QWidget(tabLog);
    pnlData->setObjectName(QStringLiteral("pnlData"));
    auto *data = new QVBoxLayout(pnlData);
    auto *pnlCount = new QHBoxLayout;
    pnlCount->addWidget(new QLabel(QStringLiteral("表示件数"), pnlData));
    txtRecord = edit(pnlData, "txtRecord", 90);
    txtRecord->setMaxLength(9);
    pnlCount->addWidget(txtRecord);
    btnReload = new QPushButton(QStringLiteral("再表示"), pnlData);
    btnReload->setObjectName(QStringLiteral("btnReload"));
    pnlCount->addWidget(btnReload);
    pnlCount->addStretch(1);
    data->addLayout(pnlCount);
    fraData = new TfraData(this, pnlData);
    fraData->setObjectName(QStringLiteral("fraData"));
    fraData->grdData1->OnTitleClick = [this](TColumn *column) { fraDatagrdData1TitleClick(column); };
    fraData->grdData2->OnTitleClick = [this](TRow *row) { fraDatagrdData2TitleClick(row); };
    data->addWidget(fraData, 1);
    log->addWidget(pnlData, 1);
    stsDatagen = new TzkStatusBar(tabLog);
    stsDatagen->setObjectName(QStringLiteral("stsDatagen"));
    stsDatagen->AddPanel(100, Qt::AlignRight | Qt::AlignVCenter);
    stsDatagen->AddPanel(20, Qt::AlignCenter);
    stsDatagen->AddPanel(50, Qt::AlignLeft | Qt::AlignVCenter);
    log->addWidget(stsDatagen);

    qryTable = new TFDQuery(this);
    // This one query reads the target's own columns, the parent table's and the link table's. Each
    // opening ends the reading before it, and SetQuerySQL decides in which database it looks.
    qryColumn = new TFDQuery(this);
    qryConst1 = new TFDQuery(this);
    qryIdxCol = new TFDQuery(this);
    qryIndex = new TFDQuery(this);
    qryClusteredIdx = new TFDQuery(this);
    qryViewClusteredIdx = new TFDQuery(this);

    qrySQL = new TFDQuery(this);
    qrySQL->setObjectName(QStringLiteral("qrySQL"));

    connect(btnExec, &QToolButton::clicked, this, [this] { btnExecClick(); });
    connect(btnTest, &QToolButton::clicked, this, [this] { btnTestClick(); });
    connect(btnExit, &QToolButton::clicked, this, [this] { btnExitClick(); });
    connect(btnReload, &QPushButton::clicked, this, [this] { btnReloadClick(); });
    for (QRadioButton *r : {rdoNormal, rdoMaster, rdoUpdate}) {
        // toggled fires for setChecked as well as for clicks, so the model also follows the switch
        // to the parent table mode that LoadColumns makes and the changes of ModelToControls.
        connect(r, &QRadioButton::toggled, this, [this] { SyncModelFromControls(); });
        // A click by the user; the program's own checks run the handler
        // where they need it.
        connect(r, &QRadioButton::clicked, this, [this] { RadioDataGenKindClick(); });
    }
    for (TzkNumEdit *e : {txtCount, txtCountFrom, txtCountTo})
        connect(e, &QLineEdit::textChanged, this, [this] { SyncModelFromControls(); });
    connect(txtWhere, &TEditor::OnChange, this, [this] { Model.Where = MemoText(txtWhere); });
    connect(txtWhere, &TEditor::CodeAssist, this, [this](const QPoint &caret) { WMCodeAssist(txtWhere, caret); });

    lstColumn->OnChange = [this] { lstColumnChange(); };
    lstColumn->OnKeyDown = [this](QKeyEvent *e) {
        // Delete is the only key this window takes from the list; every other key is answered with
        // false.
        if (e->key() != Qt::Key_Delete)
            return false;
        lstColumnKeyDown(e->key());
        return true;
    };
    // activated fires when the user chooses and not on setCurrentIndex. Code that changes the set
    // type itself therefore calls cmbSetTypeSelect directly afterwards, as ParamsToControls and
    // lstColumnKeyDown do.
    connect(cmbSetType, &QComboBox::activated, this, [this] { cmbSetTypeSelect(); });
    connect(txtNull, &QLineEdit::textChanged, this, [this] { txtNullChange(); });

    // The parent table: lists read on drop-down; a choice or leaving a
    // combo names the table (handled once: the same table again does
    // nothing).
    cmbMasterDatabase->OnDropDown = [this] { cmbMasterDatabaseDropDown(); };
    cmbMasterSchema->OnDropDown = [this] { cmbMasterSchemaDropDown(); };
    cmbMasterTable->OnDropDown = [this] { cmbMasterTableDropDown(); };
    for (TzkComboBox *c : {cmbMasterDatabase, cmbMasterSchema, cmbMasterTable}) {
        connect(c, &QComboBox::activated, this, [this] { cmbMasterTableSelect(); });
        connect(c->lineEdit(), &QLineEdit::editingFinished, this, [this] { cmbMasterTableSelect(); });
        connect(c, &QComboBox::editTextChanged, this, [this] { SyncModelFromControls(); });
    }
}

// Builds one page per group of set types, and cmbSetTypeSelect chooses the page to show. Some
// pages serve two types, so their labels and enabled fields change with the type.
void TfrmDataGenerate::BuildSetTypePages()
{
    auto page = [this](const char *name) {
        auto *w = new QWidget(pagSetType);
        w->setObjectName(QLatin1String(name));
        pagSetType->addWidget(w);
        return w;
    };
    tabNone = page("tabNone");

    tabNumber = page("tabNumber");
    {
        auto *g = new QGridLayout(tabNumber);
        g->addWidget(new QLabel(QStringLiteral("値範囲"), tabNumber), 0, 0);
        auto *range = new QHBoxLayout;
        txtNumFrom = numEdit(tabNumber, "txtNumFrom", 150, true);
        txtNumTo = numEdit(tabNumber, "txtNumTo", 150, true);
        range->addWidget(txtNumFrom);
        range->addWidget(new QLabel(QStringLiteral("～"), tabNumber));
        range->addWidget(txtNumTo);
        range->addStretch(1);
        g->addLayout(range, 0, 1);
        // The field beside this label has two meanings: the step for sequential numbers and the
        // rounding unit for random ones. cmbSetTypeSelect changes the caption to match, and both
        // are kept in Marume.
        lblMarume = label(tabNumber, "lblMarume", QStringLiteral("丸め単位"));
        g->addWidget(lblMarume, 1, 0);
        auto *unit = new QHBoxLayout;
        txtMarume = numEdit(tabNumber, "txtMarume", 150, true);
        unit->addWidget(txtMarume);
        unit->addStretch(1);
        g->addLayout(unit, 1, 1);
        chkZeros = check(tabNumber, "chkZeros", QStringLiteral("全桁埋める ( 前ゼロを追加 )"));
        g->addWidget(chkZeros, 2, 1);
        auto *prefix = new QHBoxLayout;
        chkPrefix = check(tabNumber, "chkPrefix", QStringLiteral("接頭句をつける"));
        txtPrefix = edit(tabNumber, "txtPrefix", 150);
        prefix->addWidget(chkPrefix);
        prefix->addWidget(txtPrefix);
        prefix->addStretch(1);
        g->addLayout(prefix, 3, 1);
        g->setColumnStretch(1, 1);
        g->setRowStretch(4, 1);
        for (TzkNumEdit *e : {txtNumFrom, txtNumTo, txtMarume}) {
            e->setMaxLength(18);
            connect(e, &QLineEdit::textChanged, this, [this] { OnChange(); });
        }
        connect(txtPrefix, &QLineEdit::textChanged, this, [this] { OnChange(); });
        // clicked stays silent when the program calls setChecked, so showing a record does not
        // start a write back from the check boxes.
        connect(chkZeros, &QCheckBox::clicked, this, [this] { OnChange(); });
        connect(chkPrefix, &QCheckBox::clicked, this, [this] { OnChange(); });
    }

    tabStr = page("tabStr");
    {
        auto *g = new QGridLayout(tabStr);
        g->addWidget(new QLabel(QStringLiteral("設定内容"), tabStr), 0, 0);
        cmbStrType = combo(tabStr, "cmbStrType", false);
        // StrType stores the position in this list, and positions 0 to 3 are the ones for which
        // the digit field is shown. Reordering the names changes the meaning of both.
        cmbStrType->addItems(DataGenStrTypeNames());
        cmbStrType->setFixedWidth(180);
        g->addWidget(cmbStrType, 0, 1, Qt::AlignLeft);
        lblStrDigit = label(tabStr, "lblStrDigit", QStringLiteral("最大桁数"));
        g->addWidget(lblStrDigit, 1, 0);
        txtStrDigit = numEdit(tabStr, "txtStrDigit", 60, false);
        txtStrDigit->setMaxLength(4);
        g->addWidget(txtStrDigit, 1, 1, Qt::AlignLeft);
        chkStrFull = check(tabStr, "chkStrFull", QStringLiteral("全桁埋める"));
        g->addWidget(chkStrFull, 2, 1);
        g->setColumnStretch(1, 1);
        g->setRowStretch(3, 1);
        connect(cmbStrType, &QComboBox::activated, this, [this] { OnChange(); });
        connect(chkStrFull, &QCheckBox::clicked, this, [this] { OnChange(); });
        // Every keystroke goes through txtStrDigitChange, which removes a lone 0. Leaving the
        // field writes the record once more.
        connect(txtStrDigit, &QLineEdit::textChanged, this, [this] { txtStrDigitChange(); });
        connect(txtStrDigit, &QLineEdit::editingFinished, this, [this] { ControlsToParams(); });
    }

    tabDate = page("tabDate");
    {
        auto *g = new QGridLayout(tabDate);
        g->addWidget(new QLabel(QStringLiteral("設定内容"), tabDate), 0, 0);
        cmbDateType = combo(tabDate, "cmbDateType", false);
        // DateType stores the position in this list. The first entry has a special role: columns
        // of type TIME are set to it.
        cmbDateType->addItems(DataGenDateTypeNames());
        g->addWidget(cmbDateType, 0, 1, Qt::AlignLeft);
        g->addWidget(new QLabel(QStringLiteral("値範囲"), tabDate), 1, 0);
        auto *range = new QHBoxLayout;
        dtpDateFrom = datePicker(tabDate, "dtpDateFrom");
        dtpDateTo = datePicker(tabDate, "dtpDateTo");
        lblDateTo = label(tabDate, "lblDateTo", QStringLiteral("～"));
        range->addWidget(dtpDateFrom);
        range->addWidget(lblDateTo);
        range->addWidget(dtpDateTo);
        range->addStretch(1);
        g->addLayout(range, 1, 1);
        g->setColumnStretch(1, 1);
        g->setRowStretch(2, 1);
        connect(cmbDateType, &QComboBox::activated, this, [this] { ControlsToParams(); });
        for (QDateTimeEdit *d : {dtpDateFrom, dtpDateTo})
            connect(d, &QDateTimeEdit::dateChanged, this, [this] { OnChange(); });
    }

    tabIn = page("tabIn");
    {
        auto *v = new QVBoxLayout(tabIn);
        v->addWidget(new QLabel(QStringLiteral("項目にセットする値の一覧を作成して下さい。"), tabIn));
        grdIn = new TzkStringGrid(tabIn);
        grdIn->setObjectName(QStringLiteral("grdIn"));
        grdIn->SetColCount(1);
        grdIn->SetFixedCols(0);
        grdIn->SetFixedRows(0);
        grdIn->SetRowCount(1);
        grdIn->SetOptions(grdIn->Options() | goEditing);
        // Reported while a cell is being edited, so a new empty row appears as soon as the last
        // one has text and the record follows the typing.
        grdIn->OnSetEditText = [this](TzkStringGrid *, int col, int row, const QString &) {
            grdInSetEditText(col, row);
        };
        // Lets eventFilter see the grid's resize and show events, where the single column gets its
        // width.
        grdIn->installEventFilter(this);
        v->addWidget(grdIn, 1);
    }

    tabVariable = page("tabVariable");
    {
        auto *v = new QVBoxLayout(tabVariable);
        v->setSpacing(1);
        v->addWidget(new QLabel(QStringLiteral("固定値・SELECT文・FUNCTION名を入力して下さい。"), tabVariable));
        v->addWidget(new QLabel(QStringLiteral("※１ 文字型の固定値を指定する場合は、値をシングルクォーテーション(')で"
                                               "囲む必要があります"),
                                tabVariable));
        v->addWidget(
            new QLabel(QStringLiteral("※２ SELECT 文を指定する場合は、文を ( ) で囲む必要があります。"), tabVariable));
        txtVariable = new TzkMemo(tabVariable);
        txtVariable->setObjectName(QStringLiteral("txtVariable"));
        v->addWidget(txtVariable, 1);
        connect(txtVariable, &TEditor::OnChange, this, [this] { OnChange(); });
        connect(txtVariable, &TEditor::CodeAssist, this,
                [this](const QPoint &caret) { WMCodeAssist(txtVariable, caret); });
    }

    tabTemplate = page("tabTemplate");
    {
        auto *g = new QGridLayout(tabTemplate);
        g->addWidget(new QLabel(QStringLiteral("テンプレート1"), tabTemplate), 0, 0);
        cmbTemplate1 = combo(tabTemplate, "cmbTemplate1", false);
        cmbTemplate1->setMinimumWidth(220);
        g->addWidget(cmbTemplate1, 0, 1, Qt::AlignLeft);
        g->addWidget(new QLabel(QStringLiteral("区切り文字"), tabTemplate), 1, 0);
        txtTemplateSep = edit(tabTemplate, "txtTemplateSep", 60);
        g->addWidget(txtTemplateSep, 1, 1, Qt::AlignLeft);
        g->addWidget(new QLabel(QStringLiteral("テンプレート2"), tabTemplate), 2, 0);
        cmbTemplate2 = combo(tabTemplate, "cmbTemplate2", false);
        cmbTemplate2->setMinimumWidth(220);
        g->addWidget(cmbTemplate2, 2, 1, Qt::AlignLeft);
        g->setColumnStretch(1, 1);
        g->setRowStretch(3, 1);
        for (QComboBox *c : {cmbTemplate1, cmbTemplate2})
            connect(c, &QComboBox::activated, this, [this] { OnChange(); });
        connect(txtTemplateSep, &QLineEdit::textChanged, this, [this] { OnChange(); });
    }

    tabLinkColumn = page("tabLinkColumn");
    {
        auto *g = new QGridLayout(tabLinkColumn);
        g->addWidget(new QLabel(QStringLiteral("リンクテーブル名"), tabLinkColumn), 0, 0);
        auto *names = new QHBoxLayout;
        cmbLinkDatabase = zkCombo(tabLinkColumn, "cmbLinkDatabase");
        cmbLinkOwner = zkCombo(tabLinkColumn, "cmbLinkOwner");
        cmbLinkTable = zkCombo(tabLinkColumn, "cmbLinkTable");
        names->addWidget(cmbLinkDatabase, 2);
        names->addWidget(cmbLinkOwner, 1);
        names->addWidget(cmbLinkTable, 2);
        g->addLayout(names, 0, 1);
        g->addWidget(new QLabel(QStringLiteral("項目名"), tabLinkColumn), 1, 0);
        cmbLinkColumn = zkCombo(tabLinkColumn, "cmbLinkColumn");
        cmbLinkColumn->setMinimumWidth(200);
        g->addWidget(cmbLinkColumn, 1, 1, Qt::AlignLeft);
        g->setColumnStretch(1, 1);
        g->setRowStretch(2, 1);
        cmbLinkDatabase->OnDropDown = [this] { cmbLinkDBDropDown(); };
        cmbLinkOwner->OnDropDown = [this] { cmbLinkOwnerDropDown(); };
        cmbLinkTable->OnDropDown = [this] { cmbLinkTableDropDown(); };
        cmbLinkColumn->OnDropDown = [this] { cmbLinkColumnDropDown(); };
        for (TzkComboBox *c : {cmbLinkDatabase, cmbLinkOwner, cmbLinkTable, cmbLinkColumn}) {
            // Choosing an item records its text through CommitOnce. When the combo later loses the
            // focus, cmbLinkExit finds the same text and does not handle the choice a second time.
            connect(c, &QComboBox::activated, this, [this, c] {
                if (CommitOnce(c))
                    OnChange();
            });
            connect(c->lineEdit(), &QLineEdit::editingFinished, this, [this, c] { cmbLinkExit(c); });
        }
    }

    tabMasterColumn = page("tabMasterColumn");
    {
        auto *g = new QGridLayout(tabMasterColumn);
        g->addWidget(new QLabel(QStringLiteral("項目名"), tabMasterColumn), 0, 0);
        // Its items are the parent table's columns, filled by cmbMasterTableSelect.
        // SyncModelFromControls copies the whole list into Model.MasterColumns, so an empty list
        // here also means no parent columns in the model.
        cmbColumn = combo(tabMasterColumn, "cmbColumn", false);
        cmbColumn->setMinimumWidth(200);
        g->addWidget(cmbColumn, 0, 1, Qt::AlignLeft);
        g->setColumnStretch(1, 1);
        g->setRowStretch(1, 1);
        connect(cmbColumn, &QComboBox::activated, this, [this] { OnChange(); });
    }
    pagSetType->setCurrentWidget(tabNone);
}

// Schema first, then the name. The database is not among the parts.
QStringList TfrmDataGenerate::DataInsertTableParts() const
{
    return {cmbSchema->currentText(), txtName->text()};
}

// Copies the general settings one way, from the controls into Model; ModelToControls is the way
// back. The column records are not touched, since ControlsToParams keeps those up to date.
void TfrmDataGenerate::SyncModelFromControls()
{
    Model.Where = MemoText(txtWhere);
    // The normal mode is the fallback when neither of the other two buttons is checked.
    Model.Kind = rdoMaster->isChecked() ? dgkMaster : rdoUpdate->isChecked() ? dgkUpdate : dgkNormal;
    Model.Count = txtCount->text();
    Model.CountFrom = txtCountFrom->text();
    Model.CountTo = txtCountTo->text();
    // ComboName rather than currentText, so that a name typed in brackets reaches the model
    // without them.
    Model.MasterDatabase = ComboName(cmbMasterDatabase);
    Model.MasterSchema = ComboName(cmbMasterSchema);
    Model.MasterTable = ComboName(cmbMasterTable);
    Model.MasterColumns.clear();
    for (int i = 0; i < cmbColumn->count(); ++i)
        Model.MasterColumns << cmbColumn->itemText(i);
}

// --- Opening ---------------------------------------------------------------------------

void TfrmDataGenerate::ShowWindow(TfrmObject *AOwner, const QString &DataBase, const QString &Schema,
                                  const QString &ObjectName)
{
    // A guarded pointer, because the window can be destroyed while it is shown, for example
    // together with its owner. The closing steps then find null and leave it alone.
    QPointer<TfrmDataGenerate> w = new TfrmDataGenerate(AOwner);
    // The closing steps run however the opening ended.
    struct Closing
    {
        // A reference and not a copy, so it is the same guarded pointer the function works with.
        // `closing` is declared after `w` and is therefore destroyed before it.
        QPointer<TfrmDataGenerate> &w;
        ~Closing()
        {
            if (!w)
                return;
            // These steps need the living window, so the delete comes last. They run after a
            // normal close, a refusal, an abort and an error alike.
            w->ClearColParams();
            w->SaveWindowSize();
            w->CloseLinkQuery();
            delete w.data();
        }
    } closing{w};
    try {
        w->SetIcon(103);
        // Has to come first: the index check and LoadColumns use the header texts, the server kind
        // and the query texts that Prepare sets.
        w->Prepare(DataBase, Schema, ObjectName);
        if (!w->HasClusteredIndex()) {
            ShowAppMessage(kNoClusteredIndex, MB_ICONWARNING | MB_OK);
            return;
        }
        // Ends with EAbort when the table is not found. The handler below catches it, so the
        // window does not appear and no message is shown from here.
        w->LoadColumns();
        // The set types come from the settings file or the defaults on the
        // first activation (Activate).
        TzkForm::ApplyControlSettings(w->txtVariable);
        // The fixed value is a line or two: no line numbers, no sideways
        // scrolling; neither small editor spends a line on the ruler.
        w->txtVariable->Leftbar()->SetVisible(false);
        w->txtVariable->SetScrollBars(ssVertical);
        w->txtVariable->Ruler()->SetVisible(false);
        w->txtWhere->Ruler()->SetVisible(false);
        TzkForm::ApplyControlSettings(w->grdIn);
        // The value list starts with its one empty row, the place where the first value is typed.
        w->grdIn->SetRowCount(1);
        w->grdIn->SetCells(0, 0, QString());
        TzkForm::ApplyControlSettings(w->txtLog);
        SetPlainTextFountain(w->txtLog);
        w->txtLog->SetReadOnly(true);
        w->LoadWindowSize();
        // Returns when the window is closed. The saved settings are read inside this call, on the
        // first activation.
        w->ShowModal();
    } catch (const EAbort &) {
        // Nothing found, or refused: the window is never shown.
    } catch (const EDBError &e) {
        // A query the user cancelled just ends the opening; any other database error goes on to
        // the caller.
        if (!IsCancelled(e))
            throw;
    }
}

// Puts the target's name into the header and the model and gives every query its text. It opens
// none of the queries itself.
void TfrmDataGenerate::Prepare(const QString &DataBase, const QString &Schema, const QString &ObjectName)
{
    InitForm();
    fraData->SetTableName(QStringLiteral("DATAGEN"));
    TzkForm::ApplyControlSettings(fraData->grdData1);
    TzkForm::ApplyControlSettings(fraData->grdData2);
    // The result page starts with the log visible and the test rows hidden.
    txtLog->show();
    pnlData->hide();

    cmbDatabase->setEditText(DataBase);
    cmbSchema->setEditText(Schema);
    txtName->setText(ObjectName);
    Model.Database = DataBase;
    Model.Schema = Schema;
    Model.TableName = ObjectName;
    // Without an owner window the server counts as not Azure with version 0. It follows that
    // IsAzure can only be true when FOwner is set.
    Model.IsAzure = FOwner && FOwner->IsAzure;
    Model.DBVer = FOwner ? FOwner->DBVer : 0;
    // The parent table is first looked for beside the target, in the same database and schema.
    // setEditText leaves the text unmodified, so ComboName returns it as it stands.
    cmbMasterDatabase->setEditText(DataBase);
    cmbMasterSchema->setEditText(Schema);
    // On Azure SetQuerySQL reads columns in the target's database alone, so another database can't
    // be chosen for the parent or the link table. RadioDataGenKindClick repeats this condition
    // when it switches the mode.
    cmbMasterDatabase->setEnabled(!Model.IsAzure);
    cmbLinkDatabase->setEnabled(!Model.IsAzure);
    txtRecord->setText(QString::number(zkOption.TestRecord));

    pagGenerate->setCurrentWidget(tabOption);
    // Uses the header's database and the model's server kind and version, so it must come after
    // they are set above.
    SetQuerySQL();
    const QDate today = QDate::currentDate();
    dtpDateFrom->setDate(today);
    dtpDateTo->setDate(today.addMonths(1));
    SyncModelFromControls();
}

void TfrmDataGenerate::SetQuerySQL()
{
    // FSetSqlKind affects qryColumn alone. With target database A, link database B and the kind
    // "LINK", qryColumn reads from B while the other queries stay on A. With no kind set, or on
    // Azure, all of them use A.
    const TDataGenDialect dialect = DataGenDialect(Model.IsAzure, Model.DBVer);
    const QString db = cmbDatabase->currentText();
    QString columnDb = db;
    if (!Model.IsAzure) {
        if (FSetSqlKind == QLatin1String("MASTER"))
            columnDb = ComboName(cmbMasterDatabase);
        else if (FSetSqlKind == QLatin1String("LINK"))
            columnDb = ComboName(cmbLinkDatabase);
    }
    qryTable->SetSQL(DataGenTableSQL(dialect, db));
    qryColumn->SetSQL(DataGenColumnSQL(dialect, columnDb));
    qryConst1->SetSQL(DataGenConstraintSQL(dialect, db));
    qryIdxCol->SetSQL(DataGenIndexColumnSQL(dialect, db));
    qryIndex->SetSQL(DataGenUniqueIndexSQL(dialect, db));
    qryClusteredIdx->SetSQL(DataGenClusteredIndexSQL(db));
    qryViewClusteredIdx->SetSQL(DataGenViewClusteredIndexSQL(db));
}

// Asked before anything is loaded. The requirement applies to Azure only, so every other server
// passes without a query.
bool TfrmDataGenerate::HasClusteredIndex()
{
    if (!Model.IsAzure)
        return true;
    // Both index queries and the kind query take the schema first and then the name.
    const QStringList args{cmbSchema->currentText(), txtName->text()};
    int kind = -1;
    try {
        TFDQuery *q = FOwner->OpenSQL(DataGenObjectKindSQL(), args);
        // With no row found the kind stays -1 and the function ends with true. The missing table
        // is then dealt with by LoadColumns, which aborts.
        if (!q->Eof())
            kind = ObjTypeFromXType(TextField(q, 0));
    } catch (const EDBError &e) {
        if (IsCancelled(e))
            throw;
        // When the kind can't be read, the object counts as having no clustered index and the
        // window is refused with the message. A cancel is passed on, so it ends the opening
        // without one.
        return false;
    }
    // Kinds 45 and 47 each have their own index query, and one row is enough to pass. Any other
    // kind is let through unchecked.
    if (kind == 45) {
        OpenWith(qryClusteredIdx, args);
        return !qryClusteredIdx->Eof();
    }
    if (kind == 47) {
        OpenWith(qryViewClusteredIdx, args);
        return !qryViewClusteredIdx->Eof();
    }
    return true;
}

// `name` is the complete object argument. For a table in another database the caller must first
// set FSetSqlKind and run SetQuerySQL, or the query still looks in the database of its last use.
void TfrmDataGenerate::OpenColumnQuery(const QString &name)
{
    OpenWith(qryColumn, {name});
}

void TfrmDataGenerate::LoadColumns()
{
    TSQLWaitCursor wait;
    // Records and rows are emptied together, because a row's index is also its record's index.
    ClearColParams();
    lstColumn->BeginUpdate();
    struct EndUpdate
    {
        // Ends the list's update however the function is left, including the abort below and a
        // database error halfway.
        TzkListView *list;
        ~EndUpdate() { list->EndUpdate(); }
    } endUpdate{lstColumn};
    lstColumn->ClearItems();

    const QString schema = cmbSchema->currentText();
    const QString name = txtName->text();
    const QString db = cmbDatabase->currentText();
    OpenWith(qryTable, {schema, name});
    if (qryTable->Eof())
        Abort();
    // One seed and one increment for the whole table. They are handed to ColParamsFromRow with
    // every row, since the column rows don't carry them.
    const int seed = IntField(qryTable, 3);
    const int inc = IntField(qryTable, 4);
    // Uses the two names the catalogue returned for the table, not the header texts.
    OpenColumnQuery(DataGenColumnArgument(TextField(qryTable, 0), TextField(qryTable, 1)));

    // The version-8 dialect has no fractional scale; a rule that answers
    // without isComputed describes no computed column.
    TField *fracScale = qryColumn->FindField(QStringLiteral("scale"));
    TField *computed = qryColumn->FindField(QStringLiteral("isComputed"));
    // The items reach the list once the key columns have their icon.
    QList<TzkListItem> items;
    items.reserve(qsizetype(qryColumn->RecordCount()));
    Model.ColParams.reserve(size_t(qryColumn->RecordCount()));
    for (; !qryColumn->Eof(); qryColumn->Next()) {
        TDataGenColumnRow row;
        row.ColumnName = TextField(qryColumn, 0);
        row.DataType = TextField(qryColumn, 1);
        row.OctetLength = IntField(qryColumn, 2);
        row.Precision = IntField(qryColumn, 3);
        row.Scale = IntField(qryColumn, 4);
        // Kept separately because IntField turns NULL into 0 in the line below, where the two
        // could no longer be told apart.
        row.MaxLengthNull = qryColumn->Fields(5)->IsNull();
        row.MaxLength = IntField(qryColumn, 5);
        row.IsNullable = TextField(qryColumn, 6);
        row.Default = TextField(qryColumn, 7);
        row.Comment = TextField(qryColumn, 8);
        row.IsIdentity = TextField(qryColumn, 9);
        row.FracScale = fracScale && !fracScale->IsNull() ? fracScale->AsInteger() : 0;
        row.IsComputed = computed && !computed->IsNull() ? computed->AsString().trimmed() : QString();
        // Taken before push_back, so it is the position the new record gets. With the list
        // unsorted this is also its row.
        const int index = int(Model.ColParams.size());
        Model.ColParams.push_back(ColParamsFromRow(row, seed, inc));
        TzkListItem item;
        item.Caption = row.ColumnName;
        // The four texts are the list's second to fifth columns. The last two, set type and
        // parameters, stay empty until ShowSetType or SetDefaultParams fills them.
        item.SubItems = {DataGenTypeText(row, Model.DBVer),
                         Model.ColParams.back().NotNull ? QStringLiteral("Y") : QString(), QString(), QString()};
        item.Data = index;
        items.append(item);
    }

    // Keys: the constraints first, then every unique index.
    OpenWith(qryConst1, {schema, name});
    struct TConstraint
    {
        QString name, kind;
    };
    // The constraints are copied out first, so that no reading of qryConst1 is in progress while
    // the loop below opens further queries.
    QList<TConstraint> constraints;
    for (; !qryConst1->Eof(); qryConst1->Next())
        constraints.append({TextField(qryConst1, 0), TextField(qryConst1, 1).trimmed()});
    const QString columnsSQL = DataGenConstraintColumnsSQL(db);
    auto constraintColumns = [&](const QString &constraint) {
        QStringList out;
        TFDQuery *q = FOwner->OpenSQL(columnsSQL, {schema, name, constraint});
        for (; !q->Eof(); q->Next())
            out << TextField(q, 0);
        return out;
    };
    for (const TConstraint &c : constraints) {
        if (c.kind == QLatin1String("PK")) {
            Model.FPrimary.clear();
            OpenWith(qryIdxCol, {schema, name, c.name});
            for (; !qryIdxCol->Eof(); qryIdxCol->Next()) {
                const QString column = TextField(qryIdxCol, 0);
                Model.FPrimary << column;
                const int row = Model.IndexOfColumn(column);
                // IndexOfColumn gives -1 for a name that is not among the columns, and such a key
                // column simply gets no icon.
                if (row >= 0)
                    items[row].ImageIndex = 46;
            }
        } else if (c.kind == QLatin1String("UQ")) {
            Model.FUnique = constraintColumns(c.name);
        } else if (c.kind == QLatin1String("F") && !rdoMaster->isChecked()) {
            Model.FForeign1 = constraintColumns(c.name);
            Model.FForeign2.clear();
            TFDQuery *key = FOwner->OpenSQL(DataGenReferencedKeySQL(Model.IsAzure, db), {c.name});
            if (!key->Eof()) {
                // Both names are copied into strings before the next OpenSQL, and `key` is not
                // read again after it.
                const QString keySchema = TextField(key, 0);
                const QString keyName = TextField(key, 1);
                TFDQuery *ref = FOwner->OpenSQL(DataGenReferencedColumnSQL(db), {keySchema, keyName});
                if (!ref->Eof()) {
                    cmbMasterSchema->setEditText(TextField(ref, 0));
                    cmbMasterTable->setEditText(TextField(ref, 1));
                    Model.FForeign2 << TextField(ref, 2);
                }
            }
            // FForeign2 receives at most one column, so only a key on a single column matches. A
            // key on (A, B) gives 2 against 1: both lists are cleared and the next foreign key is
            // tried.
            if (Model.FForeign1.size() == Model.FForeign2.size()) {
                // Checking the button from code fires toggled but not clicked, so the model learns
                // the mode while the column rows stay as they are. Activate runs
                // RadioDataGenKindClick later and applies the mode to them.
                rdoMaster->setChecked(true);
                // Reopens qryColumn for the parent table, possibly in another database. The
                // target's own columns must have been read to the end by now, and they are held in
                // `items`.
                cmbMasterTableSelect();
            } else {
                Model.FForeign1.clear();
                Model.FForeign2.clear();
            }
        }
    }
    OpenWith(qryIndex, {schema, name});
    for (; !qryIndex->Eof(); qryIndex->Next()) {
        const QString column = TextField(qryIndex, 0);
        // A column can belong to several unique indexes or be known from a constraint already, yet
        // it is listed once.
        if (!Model.FUnique.contains(column))
            Model.FUnique << column;
    }

    for (TzkListItem &item : items)
        lstColumn->AddItem(std::move(item));
    if (!items.isEmpty())
        lstColumn->SetSelected(0, true);

    QStringList names = DataFileNames(DataPath + QStringLiteral("DATAGEN/"), QStringLiteral(".txt"));
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // The empty first entry lets a template be left out. It also stands in Model.TemplateNames, so
    // the list and the combos have the same positions.
    names.prepend(QString());
    Model.TemplateNames = names;
    for (QComboBox *c : {cmbTemplate1, cmbTemplate2}) {
        c->clear();
        c->addItems(names);
    }
    SyncModelFromControls();
}

// Gives every column its default set type and rewrites the whole list. The model is synchronised
// first so that the defaults start from the current general settings.
void TfrmDataGenerate::SetDefaultParams()
{
    SyncModelFromControls();
    Model.SetDefaultParams(TDateTimeFromDateTime(QDateTime::currentDateTime()));
    // Every row changes: the items go back in one step rather than one
    // repaint request per row.
    QList<TzkListItem> items;
    items.reserve(lstColumn->ItemCount());
    for (int row = 0; row < lstColumn->ItemCount(); ++row) {
        TzkListItem item = lstColumn->Item(row);
        // Four texts are needed before positions 2 and 3 can be assigned.
        while (item.SubItems.size() < 4)
            item.SubItems << QString();
        if (row < int(Model.ColParams.size())) {
            item.SubItems[2] = SetTypeName(Model.ColParams.at(size_t(row)).SetType);
            item.SubItems[3] = DataGenParamText(Model.ColParams.at(size_t(row)));
        }
        items.append(std::move(item));
    }
    // Clearing the items loses the selection and the focus, so both are remembered here and put
    // back after the refill.
    const QList<int> selected = lstColumn->SelectedItems();
    const int focused = lstColumn->ItemFocused();
    lstColumn->BeginUpdate();
    lstColumn->ClearItems();
    for (TzkListItem &item : items)
        lstColumn->AddItem(std::move(item));
    lstColumn->EndUpdate();
    for (int row : selected)
        lstColumn->SetSelected(row, true);
    if (focused >= 0)
        lstColumn->SetItemFocused(focused);
}

// Refreshes the set type and parameter texts of one row from its record. An index outside the list
// or the records is ignored, so a loader working from saved settings can report any row.
void TfrmDataGenerate::ShowSetType(int row)
{
    if (row < 0 || row >= lstColumn->ItemCount() || row >= int(Model.ColParams.size()))
        return;
    const TColParams &r = Model.ColParams.at(size_t(row));
    // In place: a mode change rewrites every row.
    lstColumn->SetItemSubItem(row, 2, SetTypeName(r.SetType));
    lstColumn->SetItemSubItem(row, 3, DataGenParamText(r));
}

void TfrmDataGenerate::ClearColParams()
{
    Model.ClearColParams();
}

void TfrmDataGenerate::LoadWindowSize()
{
    LoadToolWindowSize(this, kLayoutKey);
}

void TfrmDataGenerate::SaveWindowSize()
{
    SaveToolWindowSize(this, kLayoutKey);
}

void TfrmDataGenerate::CloseLinkQuery()
{
}

// --- Settings file ---------------------------------------------------------------------

void TfrmDataGenerate::Activate()
{
    TzkForm::Activate();
    if (FParamFileRead)
        return;
    // Set before the loading starts: the question LoadParamFile may show takes the activation
    // away, and its return would otherwise start the loading again.
    FParamFileRead = true;
    LoadParamFile();
    // The loaded mode only reached the radio buttons. This call enables the matching fields,
    // adapts the columns to the mode and shows the selected one again.
    RadioDataGenKindClick();
}

QString TfrmDataGenerate::ParamFileName() const
{
    // Server, database, schema and table together name the settings file, so tables of the same
    // name on different servers keep separate settings. Without a connection the server part is
    // empty.
    const QString server = FOwner && FOwner->dmSQLServer ? FOwner->dmSQLServer->Server() : QString();
    return DataGenParamFileName(server, cmbDatabase->currentText(), cmbSchema->currentText(), txtName->text());
}

void TfrmDataGenerate::ModelToControls()
{
    // The radio buttons sync the model from the controls as they toggle:
    // take the values first.
    const DataGenModel m = Model;
    // Exactly one of the three values can be true, and checking that button releases the others.
    // The calls with false don't uncheck the active button, as an exclusive group keeps one
    // checked.
    rdoNormal->setChecked(m.Kind == dgkNormal);
    rdoMaster->setChecked(m.Kind == dgkMaster);
    rdoUpdate->setChecked(m.Kind == dgkUpdate);
    txtCount->setText(m.Count);
    txtCountFrom->setText(m.CountFrom);
    txtCountTo->setText(m.CountTo);
    cmbMasterDatabase->setEditText(m.MasterDatabase);
    cmbMasterSchema->setEditText(m.MasterSchema);
    cmbMasterTable->setEditText(m.MasterTable);
    // Splitting an empty string gives one empty line, so an empty condition is assigned as an
    // empty list.
    txtWhere->Lines()->Assign(m.Where.isEmpty() ? QStringList() : m.Where.split(QLatin1Char('\n')));
    SyncModelFromControls();
}

void TfrmDataGenerate::LoadParamFile()
{
    SyncModelFromControls();
    const QString fileName = ParamFileName();
    // The question comes up only when a settings file exists. Without one, or after No, readFile
    // is false and the loader works without the file.
    const bool readFile =
        QFileInfo::exists(fileName)
        && ShowAppMessage(QStringLiteral("前回の設定値を読み込みますか？"), MB_ICONQUESTION | MB_YESNO) == IDYES;
    TDataGenParamHooks hooks;
    hooks.MasterTableSelect = [this](DataGenModel &) {
        // The controls must take the loaded names first, because cmbMasterTableSelect reads the
        // parent from the combos and not from the model.
        ModelToControls();
        // The parent's columns are read in the parent's own database
        // (cmbMasterTableSelect prepares the column query for it).
        cmbMasterTableSelect();
    };
    // The list keeps the record order (its sorting is off): row = index.
    hooks.RowShown = [this](int index) { ShowSetType(index); };
    LoadDataGenParams(Model, fileName, readFile, TDateTimeFromDateTime(QDateTime::currentDateTime()), hooks);
    // The first row ends selected.
    if (lstColumn->ItemCount() > 0) {
        // Every row is deselected before the first is selected. lstColumnChange ignores a row that
        // is already current, so without this step row 0 could keep showing its values from before
        // the loading.
        for (int row : lstColumn->SelectedItems())
            lstColumn->SetSelected(row, false);
        lstColumn->SetSelected(0, true);
    }
}

void TfrmDataGenerate::SaveParamFile()
{
    // Takes over the general settings as they stand now. The column records need no such step,
    // since each change in the set type pages has been written already.
    SyncModelFromControls();
    // A write error is not reported: the run goes on without a saved file.
    WriteDataGenParamFile(Model, ParamFileName());
}

// --- Parent table ----------------------------------------------------------------------

void TfrmDataGenerate::cmbMasterTableSelect()
{
    const QString db = ComboName(cmbMasterDatabase);
    const QString schema = ComboName(cmbMasterSchema);
    const QString table = ComboName(cmbMasterTable);
    const QString m = DataGenObjectArgument(db, schema, table);
    // Choosing an item and then leaving the combo both arrive here, and the second call stops at
    // this point. So does leaving any of the three combos without a change.
    if (m == FMasterTable)
        return;
    // The rows that took their values from the previous parent start anew.
    if (!FMasterTable.isEmpty())
        ResetMasterRows();
    cmbColumn->clear();
    // For a name that does not exist the column list stays empty, and the name is still remembered
    // below, so the same wrong name is not looked up again.
    if (TableExists(m)) {
        // With a part of the name missing, or outside the parent table mode, the column query
        // keeps the database it was last set to.
        if (rdoMaster->isChecked() && !db.trimmed().isEmpty() && !schema.trimmed().isEmpty()
            && !table.trimmed().isEmpty()) {
            // The parent's columns are read in its own database.
            FSetSqlKind = QStringLiteral("MASTER");
            SetQuerySQL();
        }
        OpenColumnQuery(m);
        for (; !qryColumn->Eof(); qryColumn->Next())
            cmbColumn->addItem(TextField(qryColumn, 0));
    }
    // Stored after the reading. If a query fails on the way, the old name remains and the next
    // attempt reads the table again.
    FMasterTable = m;
    // Brings the new parent's columns into Model.MasterColumns.
    SyncModelFromControls();
}

// --- Column settings -------------------------------------------------------------------

namespace {

// Set while a record is shown in the controls: the handlers the filling
// fires write nothing back.
class TChangingScope
{
public:
    explicit TChangingScope(bool &flag)
        : m_flag(flag)
        , m_old(flag)
    {
        // The earlier value is kept and restored, not simply false, so a scope inside another one
        // does not lift the outer protection.
        m_flag = true;
    }
    ~TChangingScope() { m_flag = m_old; }

private:
    bool &m_flag;
    bool m_old;
};

// A catalogue list for a drop-down; a failure leaves it empty.
QStringList ListOrEmpty(const std::function<void(QStringList &)> &read)
{
    QStringList list;
    try {
        read(list);
    } catch (const EDBError &e) {
        if (e.Kind() == TDBErrorKind::Cancelled)
            throw;
        // Whatever was read before the failure is dropped, so a drop-down shows a complete list or
        // none. A cancel is thrown on instead.
        list.clear();
    }
    return list;
}

// Compares exactly, so the type name must be in capitals. For these two types the option to fill
// the whole length is switched off.
bool IsTextType(const QString &dataType)
{
    return dataType == QLatin1String("TEXT") || dataType == QLatin1String("NTEXT");
}

} // namespace

// Selects a row from code. A row outside the list changes nothing.
void TfrmDataGenerate::SelectRow(int row)
{
    if (row < 0 || row >= lstColumn->ItemCount())
        return;
    {
        // Clearing and selecting would otherwise reach lstColumnChange as two separate changes. It
        // ignores both while the flag is set, and the row is handled once by the call at the end.
        const QScopedValueRollback<bool> selecting(FSelecting, true);
        lstColumn->ClearSelection();
        lstColumn->SetSelected(row, true);
        lstColumn->SetItemFocused(row);
    }
    lstColumn->MakeVisible(row);
    lstColumnSelectItem(row);
}

void TfrmDataGenerate::lstColumnChange()
{
    if (FSelecting)
        return;
    const QList<int> selected = lstColumn->SelectedItems();
    int row = -1;
    // Looks for a selected row other than the current one. With row 2 current and rows 2 and 5
    // selected the result is 5; row 2 is then deselected and record 5 is shown.
    for (int r : selected)
        if (r != FSelectedRow)
            row = r;
    if (row < 0) {
        // No new row: when the current one has lost its selection, FSelectedRow becomes -1 and
        // ControlsToParams stops writing until a row is selected again.
        if (!selected.contains(FSelectedRow))
            FSelectedRow = -1;
        return;
    }
    // One row at a time: the one just selected.
    if (selected.size() > 1) {
        const QScopedValueRollback<bool> selecting(FSelecting, true);
        for (int r : selected)
            if (r != row)
                lstColumn->SetSelected(r, false);
    }
    lstColumnSelectItem(row);
}

// Makes a row the current one and shows its record. Any index without a record, such as -1,
// disables the set type and empties the controls.
void TfrmDataGenerate::lstColumnSelectItem(int row)
{
    const bool given = row >= 0 && row < int(Model.ColParams.size());
    // Must be set before ParamsToControls, which finds the record through it.
    FSelectedRow = given ? row : -1;
    lblSetType->setEnabled(given);
    cmbSetType->setEnabled(given);
    if (given) {
        const QList<TSetType> offered = Model.OfferedSetTypes(row);
        const QSignalBlocker block(cmbSetType);
        cmbSetType->clear();
        for (TSetType t : offered)
            cmbSetType->addItem(SetTypeName(t));
        // A column whose only offer is stInvalid can't be set, so the combo shows that entry but
        // stays locked.
        if (offered == QList<TSetType>{stInvalid}) {
            cmbSetType->setEnabled(false);
            lblSetType->setEnabled(false);
        }
    }
    const bool nullable = given && Model.NullEnabled(row);
    for (QWidget *w : std::initializer_list<QWidget *>{lblNull, txtNull, updNull})
        w->setEnabled(nullable);
    ParamsToControls();
}

void TfrmDataGenerate::UpdateZerosEnabled()
{
    const int row = FSelectedRow;
    if (row < 0 || row >= int(Model.ColParams.size()))
        return;
    const TColParams &r = Model.ColParams.at(size_t(row));
    // Leading zeros have no effect in a numeric column, so the option is for other types, large
    // text types excepted. The check mark is removed together with the option, so a stored setting
    // can't stay on unseen.
    const bool enabled = !IsNumericType(r.DataType) && !r.IsClob;
    chkZeros->setEnabled(enabled);
    if (!enabled)
        chkZeros->setChecked(false);
}

// Shows the current record in the controls. All pages are reset first, so nothing entered for the
// previous column remains on a page this column uses later.
void TfrmDataGenerate::ParamsToControls()
{
    // Held until the function ends, so the many change signals and the final cmbSetTypeSelect all
    // stop at the check in ControlsToParams. Without it, half-filled controls would overwrite the
    // record being shown.
    const TChangingScope changing(FChanging);
    for (TzkNumEdit *e : {txtNumFrom, txtNumTo, txtMarume})
        e->clear();
    for (QCheckBox *c : {chkZeros, chkStrFull, chkPrefix})
        c->setChecked(false);
    txtPrefix->clear();
    txtStrDigit->clear();
    txtVariable->Lines()->Clear();
    for (QComboBox *c : {cmbColumn, cmbTemplate1, cmbTemplate2})
        c->setCurrentIndex(-1);
    cmbStrType->setCurrentIndex(0);
    cmbDateType->setCurrentIndex(0);
    const QDate today = QDate::currentDate();
    dtpDateFrom->setDateTime(QDateTime(today, QTime(0, 0)));
    dtpDateTo->setDateTime(QDateTime(today.addMonths(1), QTime(0, 0)));
    grdIn->SetRowCount(1);
    grdIn->SetCells(0, 0, QString());
    txtTemplateSep->clear();
    for (TzkComboBox *c : {cmbLinkDatabase, cmbLinkOwner, cmbLinkTable, cmbLinkColumn})
        c->setEditText(QString());

    const int row = FSelectedRow;
    // What the link combos show now is taken already.
    struct Committed
    {
        TfrmDataGenerate *w;
        // Runs on both ways out, after cmbSetTypeSelect may have filled in the default database
        // and owner. CommitOnce then treats the texts shown as already handled when the user just
        // passes through a combo.
        ~Committed()
        {
            for (TzkComboBox *c : {w->cmbLinkDatabase, w->cmbLinkOwner, w->cmbLinkTable, w->cmbLinkColumn})
                w->FCommitted.insert(c, c->currentText());
        }
    } committed{this};
    // With no column selected the controls stay at their defaults and the empty page is shown.
    if (row < 0 || row >= int(Model.ColParams.size())) {
        cmbSetType->setCurrentIndex(-1);
        updNull->SetPosition(0);
        cmbSetTypeSelect();
        return;
    }
    const TColParams &r = Model.ColParams.at(size_t(row));
    SelectText(cmbSetType, SetTypeName(r.SetType));
    switch (r.SetType) {
    case stSeqNum:
    case stRandNum:
        txtNumFrom->SetValueFloat(r.NumFrom);
        txtNumTo->SetValueFloat(r.NumTo);
        txtMarume->SetValueFloat(r.Marume);
        if (r.FlgPrefix) {
            chkPrefix->setChecked(true);
            txtPrefix->setText(r.StrPrefix);
        }
        chkZeros->setChecked(r.StrFull);
        // Comes after the check mark is set, because it takes the mark away again where the
        // column's type doesn't allow it.
        UpdateZerosEnabled();
        break;
    case stSeqDate:
    case stRandDate:
        // A stored position outside the list falls back to the first entry.
        cmbDateType->setCurrentIndex(r.DateType >= 0 && r.DateType < cmbDateType->count() ? r.DateType : 0);
        // A date of 0 counts as not set and leaves today's date in the control, or today plus one
        // month for the end date.
        if (r.DateFrom != 0)
            dtpDateFrom->setDateTime(DateTimeFromTDateTime(r.DateFrom));
        if (r.DateTo != 0)
            dtpDateTo->setDateTime(DateTimeFromTDateTime(r.DateTo));
        break;
    case stRandStr: {
        // A position outside the list becomes no selection here, and cmbSetTypeSelect then chooses
        // the first entry.
        cmbStrType->setCurrentIndex(r.StrType >= 0 && r.StrType < cmbStrType->count() ? r.StrType : -1);
        const bool text = IsTextType(r.DataType);
        chkStrFull->setChecked(!text && r.StrFull);
        chkStrFull->setEnabled(!text);
        txtStrDigit->setText(r.StrDigit);
        break;
    }
    case stIn:
        // One row more than there are values: three values fill rows 0 to 2, and row 3 stays empty
        // for the next entry.
        grdIn->SetRowCount(int(r.Variable.size()) + 1);
        for (int i = 0; i < r.Variable.size(); ++i)
            grdIn->SetCells(0, i, r.Variable.at(i));
        grdIn->SetCells(0, int(r.Variable.size()), QString());
        break;
    case stVar: txtVariable->Lines()->Assign(r.Variable); break;
    case stTemplate:
        SelectText(cmbTemplate1, r.TemplateName1);
        SelectText(cmbTemplate2, r.TemplateName2);
        txtTemplateSep->setText(r.TemplateSep);
        break;
    case stLink:
        cmbLinkDatabase->setEditText(r.LinkDatabase.isEmpty() ? cmbDatabase->currentText() : r.LinkDatabase);
        cmbLinkOwner->setEditText(r.LinkOwner.isEmpty() ? cmbSchema->currentText() : r.LinkOwner);
        cmbLinkTable->setEditText(r.LinkTable);
        cmbLinkColumn->setEditText(r.LinkColumn);
        break;
    // LinkColumn serves two set types: the column of a link table and, here, the column of the
    // parent table. A column the parent no longer has leaves the combo without a selection.
    case stMaster: SelectText(cmbColumn, r.LinkColumn); break;
    default: break;
    }
    // Set before the call below, which puts it back to 0 for types that can't be NULL.
    updNull->SetPosition(r.NullPar);
    cmbSetTypeSelect();
}

// Adapts the page, the captions and the enabled fields to the chosen set type and then writes the
// record. It runs after a choice by the user and also each time a record is shown.
void TfrmDataGenerate::cmbSetTypeSelect()
{
    // Starts from NULL being allowed, and the rules below take that away. The label's enabled
    // state carries the result: the edit and the buttons copy it at the end, and ControlsToParams
    // reads it.
    lblNull->setEnabled(true);
    TSetType type = stNone;
    // False for an empty selection and for a name that is no set type. `type` is used further on
    // only together with this flag.
    const bool chosen = cmbSetType->currentIndex() >= 0 && SetTypeFromName(cmbSetType->currentText(), type);
    auto noNull = [this] {
        updNull->SetPosition(0);
        lblNull->setEnabled(false);
    };
    if (!chosen) {
        noNull();
        pagSetType->setCurrentWidget(tabNone);
    } else {
        switch (type) {
        case stNone:
        case stInvalid:
            noNull();
            pagSetType->setCurrentWidget(tabNone);
            break;
        case stSeqNum:
            pagSetType->setCurrentWidget(tabNumber);
            // Sequential numbers have a start and a step but no end, so the upper limit is locked.
            // Random numbers open it again.
            txtNumTo->setEnabled(false);
            lblMarume->setText(QStringLiteral("増分値"));
            UpdateZerosEnabled();
            break;
        case stRandNum:
            pagSetType->setCurrentWidget(tabNumber);
            txtNumTo->setEnabled(true);
            lblMarume->setText(QStringLiteral("丸め単位"));
            UpdateZerosEnabled();
            break;
        case stSeqDate:
        case stRandDate:
            pagSetType->setCurrentWidget(tabDate);
            // A date sequence likewise has only a start; the end of the range is shown for random
            // dates alone.
            dtpDateTo->setVisible(type == stRandDate);
            lblDateTo->setVisible(type == stRandDate);
            break;
        case stRandStr:
            pagSetType->setCurrentWidget(tabStr);
            if (cmbStrType->currentIndex() < 0)
                cmbStrType->setCurrentIndex(0);
            break;
        case stIn: pagSetType->setCurrentWidget(tabIn); break;
        case stVar: pagSetType->setCurrentWidget(tabVariable); break;
        case stTemplate: pagSetType->setCurrentWidget(tabTemplate); break;
        case stLink:
            pagSetType->setCurrentWidget(tabLinkColumn);
            if (cmbLinkDatabase->currentText().isEmpty())
                cmbLinkDatabase->setEditText(cmbDatabase->currentText());
            if (cmbLinkOwner->currentText().isEmpty())
                cmbLinkOwner->setEditText(cmbSchema->currentText());
            break;
        case stMaster: pagSetType->setCurrentWidget(tabMasterColumn); break;
        case stIdentity:
            lblNull->setEnabled(false);
            pagSetType->setCurrentWidget(tabNone);
            break;
        }
    }
    const int row = FSelectedRow;
    if (row >= 0 && row < int(Model.ColParams.size())) {
        const TColParams &r = Model.ColParams.at(size_t(row));
        // A column that is NOT NULL or part of a unique key takes no NULLs, whatever its set type.
        if (r.NotNull || Model.FUnique.contains(r.ColumnName))
            lblNull->setEnabled(false);
        // The digit count belongs to the first four entries of the list, positions 0 to 3, and is
        // hidden for the rest.
        const bool textKind = cmbStrType->currentIndex() >= 0 && cmbStrType->currentIndex() <= 3;
        lblStrDigit->setEnabled(!chkStrFull->isChecked());
        txtStrDigit->setEnabled(!chkStrFull->isChecked());
        lblStrDigit->setVisible(textKind);
        txtStrDigit->setVisible(textKind);
        // A prefix makes sense only before a sequential number stored in a character column. For a
        // random number or a numeric column both controls are hidden.
        const bool prefix = chosen && type == stSeqNum && IsCharType(r.DataType);
        chkPrefix->setVisible(prefix);
        txtPrefix->setVisible(prefix);
        txtPrefix->setEnabled(chkPrefix->isChecked());
        if (r.DataType == QLatin1String("TIME"))
            cmbDateType->setCurrentIndex(0);
        const bool dates = IsDateType(r.DataType);
        for (QWidget *w : std::initializer_list<QWidget *>{cmbDateType, dtpDateFrom, dtpDateTo})
            w->setEnabled(dates);
    }
    txtNull->setEnabled(lblNull->isEnabled());
    updNull->setEnabled(lblNull->isEnabled());
    ControlsToParams();
}

// Writes the controls into the current record and refreshes its row in the list. It does nothing
// while a record is being shown or when no row is current.
void TfrmDataGenerate::ControlsToParams()
{
    if (FChanging)
        return;
    const int row = FSelectedRow;
    if (row < 0 || row >= int(Model.ColParams.size()) || row >= lstColumn->ItemCount())
        return;
    const QString name = cmbSetType->currentIndex() >= 0 ? cmbSetType->currentText() : QString();
    TColParams &r = Model.ColParams[size_t(row)];
    // Starts from an empty record, so settings of the previous set type don't remain beside the
    // new ones. Each case must therefore store everything its type needs.
    ClearColSettings(r);
    TSetType type = stNone;
    if (!SetTypeFromName(name, type))
        type = stNone;
    r.SetType = type;
    switch (type) {
    case stSeqNum:
    case stRandNum:
        // Runs before the check box is read, as it may clear the mark for a numeric column.
        UpdateZerosEnabled();
        r.NumFrom = txtNumFrom->ValueFloat();
        r.NumTo = txtNumTo->ValueFloat();
        r.Marume = txtMarume->ValueFloat();
        r.StrFull = chkZeros->isChecked();
        r.FlgPrefix = chkPrefix->isChecked();
        r.StrPrefix = txtPrefix->text();
        break;
    case stRandStr:
        r.StrType = cmbStrType->currentIndex();
        r.StrFull = chkStrFull->isChecked();
        r.StrDigit = txtStrDigit->text();
        break;
    case stSeqDate:
    case stRandDate:
        r.DateType = cmbDateType->currentIndex();
        r.DateFrom = TDateTimeFromDateTime(dtpDateFrom->dateTime());
        r.DateTo = TDateTimeFromDateTime(dtpDateTo->dateTime());
        break;
    case stIn: {
        QStringList values;
        for (int i = 0; i < grdIn->RowCount(); ++i)
            values << grdIn->Cells(0, i);
        // Removes empty rows at the end only, among them the one kept for typing. "A", "", "B", ""
        // is stored as "A", "", "B", so an empty value in between is kept.
        while (!values.isEmpty() && values.last().isEmpty())
            values.removeLast();
        r.Variable = values;
        break;
    }
    case stVar: r.Variable = MemoLines(txtVariable); break;
    case stTemplate:
        r.TemplateName1 = cmbTemplate1->currentIndex() >= 0 ? cmbTemplate1->currentText() : QString();
        r.TemplateName2 = cmbTemplate2->currentIndex() >= 0 ? cmbTemplate2->currentText() : QString();
        r.TemplateSep = txtTemplateSep->text();
        break;
    case stMaster: r.LinkColumn = cmbColumn->currentIndex() >= 0 ? cmbColumn->currentText() : QString(); break;
    case stLink:
        r.LinkDatabase = ComboName(cmbLinkDatabase);
        r.LinkOwner = ComboName(cmbLinkOwner);
        r.LinkTable = ComboName(cmbLinkTable);
        r.LinkColumn = ComboName(cmbLinkColumn);
        break;
    default: break;
    }
    // A NOT NULL or unique column never takes NULLs, whatever the edit holds.
    r.NullPar = lblNull->isEnabled() ? updNull->Position() : 0;
    QStringList subItems = lstColumn->Item(row).SubItems;
    while (subItems.size() < 4)
        subItems << QString();
    subItems[2] = name;
    subItems[3] = DataGenParamText(r);
    lstColumn->SetItemSubItems(row, subItems);
}

// Handler for most controls on the set type pages: it first puts dependent fields in order, then
// stores the record.
void TfrmDataGenerate::OnChange()
{
    // Filling the whole length and a digit count exclude each other. The signal is blocked so that
    // clearing the count doesn't store the record before the remaining fields are in order.
    if (chkStrFull->isChecked() && !txtStrDigit->text().isEmpty()) {
        const QSignalBlocker block(txtStrDigit);
        txtStrDigit->clear();
    }
    const bool textKind = cmbStrType->currentIndex() >= 0 && cmbStrType->currentIndex() <= 3;
    lblStrDigit->setEnabled(!chkStrFull->isChecked() && textKind);
    txtStrDigit->setEnabled(!chkStrFull->isChecked() && textKind);
    txtPrefix->setEnabled(chkPrefix->isChecked());
    ControlsToParams();
}

void TfrmDataGenerate::txtNullChange()
{
    {
        const QSignalBlocker block(txtNull);
        // Keeps the percentage between 0 and 100: a typed 150 becomes 100.
        const QString text = QString::number(std::clamp(txtNull->ValueInt(), 0, 100));
        // Replaced only when it differs, because setText moves the cursor to the end on every
        // keystroke.
        if (txtNull->text() != text)
            txtNull->setText(text);
    }
    ControlsToParams();
}

void TfrmDataGenerate::txtStrDigitChange()
{
    if (txtStrDigit->text() == QLatin1String("0")) {
        // Clearing fires textChanged again, and that second call stores the empty count. This call
        // can therefore return without writing.
        txtStrDigit->clear();
        return;
    }
    // Written at once too, so a command that starts without the edit losing
    // the focus reads the digits typed.
    ControlsToParams();
}

void TfrmDataGenerate::grdInSetEditText(int, int ARow)
{
    // The grid always ends with an empty row to type the next value into.
    if (ARow == grdIn->RowCount() - 1 && !grdIn->Cells(0, ARow).isEmpty())
        grdIn->SetRowCount(grdIn->RowCount() + 1);
    ControlsToParams();
}

// Delete sets the current column back to no set type, provided that entry is offered for it.
void TfrmDataGenerate::lstColumnKeyDown(int key)
{
    if (key != Qt::Key_Delete || FSelectedRow < 0)
        return;
    // The list holds only the types this column may have, so the search gives -1 where the empty
    // type is not among them.
    const int index = cmbSetType->findText(SetTypeName(stNone));
    if (index < 0 || !cmbSetType->isEnabled())
        return;
    cmbSetType->setCurrentIndex(index);
    cmbSetTypeSelect();
}

// Applies the chosen mode to the whole window. Called for a click on a radio button and once after
// the settings are loaded.
void TfrmDataGenerate::RadioDataGenKindClick()
{
    // ApplyKind works on the model, so the new mode must have reached it first.
    SyncModelFromControls();
    const bool normal = rdoNormal->isChecked();
    const bool master = rdoMaster->isChecked();
    const bool update = rdoUpdate->isChecked();
    lblCount->setEnabled(normal);
    txtCount->setEnabled(normal);
    for (QWidget *w : std::initializer_list<QWidget *>{lblMaster, cmbMasterSchema, cmbMasterTable, lblCount2, lblCount3,
                                                       txtCountFrom, txtCountTo})
        w->setEnabled(master);
    cmbMasterDatabase->setEnabled(master && !Model.IsAzure);
    txtWhere->setEnabled(update);

    const int selected = FSelectedRow;
    // Returns the rows whose records the mode has changed, and only these are redrawn.
    const QList<int> changed = Model.ApplyKind(QDate::currentDate());
    lstColumn->BeginUpdate();
    for (int row : changed)
        ShowSetType(row);
    lstColumn->EndUpdate();
    // The mode also decides which set types are offered, so the current column is shown anew even
    // if its record did not change.
    lstColumnSelectItem(selected);
}

// Resets the columns whose values came from the parent table, since that parent is being replaced.
// Columns with another set type keep their settings.
void TfrmDataGenerate::ResetMasterRows()
{
    const QDate today = QDate::currentDate();
    lstColumn->BeginUpdate();
    for (int row = 0; row < int(Model.ColParams.size()); ++row) {
        if (Model.ColParams.at(size_t(row)).SetType != stMaster)
            continue;
        Model.ResetMasterRow(row, today);
        ShowSetType(row);
    }
    lstColumn->EndUpdate();
    // The controls still show the old record of the current row. They must be refilled before a
    // change writes them back.
    if (FSelectedRow >= 0)
        lstColumnSelectItem(FSelectedRow);
}

// Remembers the last handled text of each combo and answers true once per new text. Choosing
// "Orders" gives true, leaving the combo afterwards gives false, and changing to "Items" gives
// true again.
bool TfrmDataGenerate::CommitOnce(QComboBox *combo)
{
    const QString text = combo->currentText();
    const auto it = FCommitted.constFind(combo);
    if (it != FCommitted.constEnd() && *it == text)
        return false;
    FCommitted.insert(combo, text);
    return true;
}

void TfrmDataGenerate::cmbMasterDatabaseDropDown()
{
    FillList(cmbMasterDatabase, ListOrEmpty([this](QStringList &l) { FOwner->GetDatabase(l); }));
}

void TfrmDataGenerate::cmbMasterSchemaDropDown()
{
    // The schemas of the database the picker names.
    const QString db = ComboName(cmbMasterDatabase);
    FillList(cmbMasterSchema, ListOrEmpty([this, db](QStringList &l) { FOwner->GetUser(l, db, false); }));
}

void TfrmDataGenerate::cmbMasterTableDropDown()
{
    const QString db = ComboName(cmbMasterDatabase);
    const QString schema = ComboName(cmbMasterSchema);
    FillList(cmbMasterTable, ListOrEmpty([this, db, schema](QStringList &l) {
                 FOwner->GetObject(l, db, schema, QStringLiteral("TABLE"));
             }));
}

void TfrmDataGenerate::cmbLinkDBDropDown()
{
    FillList(cmbLinkDatabase, ListOrEmpty([this](QStringList &l) { FOwner->GetDatabase(l); }));
}

void TfrmDataGenerate::cmbLinkOwnerDropDown()
{
    const QString db = ComboName(cmbLinkDatabase);
    FillList(cmbLinkOwner, ListOrEmpty([this, db](QStringList &l) { FOwner->GetUser(l, db, false); }));
}

void TfrmDataGenerate::cmbLinkTableDropDown()
{
    const QString db = ComboName(cmbLinkDatabase);
    const QString schema = ComboName(cmbLinkOwner);
    // Tables first, then views. The two are read separately, so a failure with one kind still
    // leaves the names of the other.
    QStringList names =
        ListOrEmpty([this, db, schema](QStringList &l) { FOwner->GetObject(l, db, schema, QStringLiteral("TABLE")); });
    names +=
        ListOrEmpty([this, db, schema](QStringList &l) { FOwner->GetObject(l, db, schema, QStringLiteral("VIEW")); });
    FillList(cmbLinkTable, names);
}

void TfrmDataGenerate::cmbLinkColumnDropDown()
{
    const QString db = ComboName(cmbLinkDatabase);
    const QString schema = ComboName(cmbLinkOwner);
    const QString table = ComboName(cmbLinkTable);
    // The typed parts joined by dots, used only to notice a change of table; the query gets its
    // own argument further down.
    const QString named = db + QLatin1Char('.') + schema + QLatin1Char('.') + table;
    // The same table as last time: its columns are listed already.
    if (named == FLinkTable)
        return;
    // Remembered before the reading, so a table that is missing or can't be read gives an empty
    // list and is not asked for again until the name changes.
    FLinkTable = named;
    // Removes the previous table's columns at once but keeps the column name in the edit.
    FillList(cmbLinkColumn, {});
    const QString l = DataGenObjectArgument(db, schema, table);
    if (!TableExists(l))
        return;
    if (!db.trimmed().isEmpty() && !schema.trimmed().isEmpty() && !table.trimmed().isEmpty()) {
        // With all three parts given, the column query moves to the link table's database. The
        // kind remains set until the parent table combos change it.
        FSetSqlKind = QStringLiteral("LINK");
        SetQuerySQL();
    }
    const QStringList columns = ListOrEmpty([this, &l](QStringList &out) {
        OpenColumnQuery(l);
        for (; !qryColumn->Eof(); qryColumn->Next())
            out << TextField(qryColumn, 0);
    });
    FillList(cmbLinkColumn, columns);
    ControlsToParams();
}

void TfrmDataGenerate::cmbLinkExit(TzkComboBox *combo)
{
    // FChanging is tested first, so a text set by the program is not recorded here as handled.
    if (FChanging || !CommitOnce(combo))
        return;
    // Rereads the list that belongs to the combo being left, so the typed name is checked against
    // current names.
    if (combo == cmbLinkDatabase)
        cmbLinkDBDropDown();
    else if (combo == cmbLinkOwner)
        cmbLinkOwnerDropDown();
    else if (combo == cmbLinkTable)
        cmbLinkTableDropDown();
    else
        cmbLinkColumnDropDown();
    // A typed name is stored only if the list contains it in the same letter case. The search uses
    // the name without brackets, so "[Order]" matches the entry "Order".
    if (combo->findText(ComboName(combo), Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0)
        OnChange();
}

QString TfrmDataGenerate::ComboName(const QComboBox *combo) const
{
    // The line edit is modified only by the user's typing: the program's
    // texts and a pick from the list reset it.
    const QString text = combo->currentText();
    // A name chosen from the list is returned exactly as it is, even if brackets are part of it.
    // Only typed text is examined further.
    if (!combo->lineEdit() || !combo->lineEdit()->isModified())
        return text;
    const QString trimmed = TrimBlanks(text);
    const QString inner = UnbracketName(trimmed);
    // Without brackets the text is returned as typed, surrounding blanks included. A typed "
    // [Order] " gives "Order", while " Order" keeps its blank.
    return inner != trimmed ? inner : text;
}

// Offers completion in the two small SQL editors only, and only while the owner window has a
// connection.
void TfrmDataGenerate::WMCodeAssist(TzkMemo *memo, const QPoint &caret)
{
    if (!FOwner || !FOwner->dmSQLServer || (memo != txtVariable && memo != txtWhere))
        return;
    // Bound anew on every call, so the query uses the connection the owner window has at that
    // moment.
    qrySQL->SetConnection(FOwner->dmSQLServer->Connection);
    CodeAssistCandidates(memo, this, qrySQL, FOwner->dmSQLServer->DataBase(), FOwner->GetCurrentSchema(), FOwner->DBVer,
                         caret.x(), caret.y());
}

bool TfrmDataGenerate::eventFilter(QObject *watched, QEvent *event)
{
    // The value list's one column takes the grid's whole width.
    if (watched == grdIn && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        grdIn->SetColWidths(0, std::max(40, grdIn->viewport()->width() - 2));
    // The event is passed on in every case, so the grid still handles its own resize.
    return TzkForm::eventFilter(watched, event);
}

void TfrmDataGenerate::showEvent(QShowEvent *event)
{
    TzkForm::showEvent(event);
    // A window is shown again after being hidden, and the steps below are needed only the first
    // time.
    if (FShown)
        return;
    FShown = true;
    for (QToolButton *b : {btnExec, btnTest, btnExit})
        b->setFixedWidth(78);
    // The strip takes the colour of the owner's connection, so without an owner it keeps its
    // initial look.
    if (FOwner)
        ShowConnectionColor(pnlPersonalColor, FOwner->MYSID);
}
