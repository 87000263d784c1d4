/*
 * Builds the table editor's window and moves a table's definition between the server and its
 * controls. The constructor lays out the pages and connects the handlers, Construct fills the name
 * fields and picks the first page, and LoadObject then calls ShowDefine, which reads the catalogue
 * into m_def and fills the grid, the temporal page and the constraint list from it. While
 * m_loading is set those fills do not count as edits; after that Onchange marks the form modified.
 * The same class also serves as a script window without memo, grants or dependencies, so code that
 * both kinds of window reach has to test for those frames or for ScriptMode.
 */
#include "editors/table/ftable.h"
#include "editors/table/ftable_report.h"
#include "editors/table/ftrigger.h"
#include "editors/table/fconst.h"
#include "editors/table/ftable_p.h"
#include "editors/table/findex.h"

#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "controls/fprint.h"
#include "controls/rdata.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkCommonData.h"
#include "core/zkactions.h"
#include "core/zkimagelist.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_history.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "editors/rcross.h"
#include "editors/rdatatab.h"
#include "editors/rgrant.h"
#include "editors/rstorage.h"
#include "platform/db/dbquery.h"
#include "platform/encoding/textencoding.h"
#include "sqleditor/zkmemo.h"
#include "sqleditor/zksub_codeassist.h"
#include "sqlwindow/ftablelist.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

using namespace tableui;

namespace {

const QString kCRLF = QStringLiteral("\r\n");

QLabel *Label(const QString &text, QWidget *parent)
{
    return new QLabel(text, parent);
}

QToolButton *Button(const QString &text, const char *name, QWidget *parent)
{
    auto *b = Named(new QToolButton(parent), name);
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return b;
}

// Calls a function after each resize of the widget it watches.
class TResizeWatch : public QObject
{
public:
    // The watched widget is the parent, so the watcher is deleted with it and needs no other
    // owner. The callback must stay valid as long as the widget does; here it captures the form,
    // and the widgets watched are its own children.
    TResizeWatch(QWidget *watched, std::function<void()> onResize)
        : QObject(watched)
        , m_onResize(std::move(onResize))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            m_onResize();
        // Returning false lets the event go on to the widget, which still has to handle its own
        // resize.
        return false;
    }

private:
    std::function<void()> m_onResize;
};

} // namespace

// fraDataTab has to exist before FShowFld and FPrimary are initialised, since both read through
// it. C++ initialises members in the order the class declares them, not in the order written here,
// so moving those declarations would make this read an unset pointer.
TfrmTable::TfrmTable(TfrmObject *owner, bool scriptOnly)
    : TfrmObjectEditor(owner)
    , fraDataTab(new TfraDataTab(this, dtTable, this, scriptOnly))
    , FShowFld(fraDataTab->FShowFld)
    , FPrimary(fraDataTab->FPrimary)
{
    setObjectName(QStringLiteral("frmTable"));
    setProperty("HelpContext", 10200);
    resize(900, 520);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The page control comes first: InitForm sends Ctrl+PgUp/PgDn to the
    // first tab widget it finds.
    pagObject = CreatePages(this);
    pagObject->setObjectName(QStringLiteral("pagObject"));
    auto *header = Named(new QWidget(this), "pnlHeader");
    BuildHeader(header);
    layout->addWidget(header);
    layout->addWidget(pagObject, 1);

    // The pages start without a parent. They belong to the form only once addTab below has put
    // them into the page control.
    tabDefine = Named(new QWidget, "tabDefine");
    tabSource = Named(new QWidget, "tabSource");
    tabData = Named(new QWidget, "tabData");
    tabStorage = Named(new QWidget, "tabStorage");
    tabGrant = Named(new QWidget, "tabGrant");
    tabCross = Named(new QWidget, "tabCross");
    tabTemporal = Named(new QWidget, "tabTemporal");
    BuildDefineTab();
    auto *sourceLayout = new QVBoxLayout(tabSource);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    // A script window only builds text, so it gets no memo here and, further down, no grant or
    // dependency frame. The storage frame and the grid are made in both kinds of window, because
    // loading the definition uses them.
    if (!scriptOnly) {
        fraMemo = Named(new TfraMemo(tabSource), "fraMemo");
        sourceLayout->addWidget(fraMemo);
    }
    auto *dataLayout = new QVBoxLayout(tabData);
    dataLayout->setContentsMargins(2, 2, 2, 2);
    dataLayout->addWidget(fraDataTab);
    fraData = fraDataTab->fraData;
    auto *storageLayout = new QVBoxLayout(tabStorage);
    fraStorage = new TfraStorage(tabStorage);
    storageLayout->addWidget(fraStorage);
    auto *grantLayout = new QVBoxLayout(tabGrant);
    grantLayout->setContentsMargins(0, 0, 0, 0);
    auto *crossLayout = new QVBoxLayout(tabCross);
    crossLayout->setContentsMargins(0, 0, 0, 0);
    if (!scriptOnly) {
        fraGrant = new TfraGrant(tabGrant);
        grantLayout->addWidget(fraGrant);
        fraCross = new TfraCross(tabCross);
        crossLayout->addWidget(fraCross);
    }
    BuildTemporalTab();
    pagObject->addTab(tabDefine, QStringLiteral("定義情報"));
    pagObject->addTab(tabSource, QStringLiteral("ソース"));
    pagObject->addTab(tabData, QStringLiteral("データ"));
    pagObject->addTab(tabStorage, QStringLiteral("領域情報"));
    pagObject->addTab(tabGrant, QStringLiteral("権限"));
    pagObject->addTab(tabCross, QStringLiteral("依存関係"));
    pagObject->addTab(tabTemporal, QStringLiteral("テンポラル"));

    // The form owns the queries. All but qrySQL get their SQL text from PrepareQueries; qrySQL
    // serves code assist and receives just a connection, in Construct.
    for (auto **q : {&qryTable, &qryColumn, &qryConst1, &qryConst2, &qryConst3, &qryTemporal, &qryConstDef, &qrySQL})
        *q = new TFDQuery(this);
    qryTable->setObjectName(QStringLiteral("qryTable"));
    qryColumn->setObjectName(QStringLiteral("qryColumn"));
    qrySQL->setObjectName(QStringLiteral("qrySQL"));

    BuildActions();

    // Edits of the user set Modified; the load's own fills do not.
    connect(txtComment, &QLineEdit::textChanged, this, [this] { Onchange(); });
    connect(txtName, &QLineEdit::textChanged, this, [this] { Onchange(); });
    connect(cmbSchema, &QComboBox::currentTextChanged, this, [this] { Onchange(); });
    connect(cmbDataBase, &QComboBox::currentTextChanged, this, [this] { Onchange(); });
    // The storage lists of a new table read the database typed above.
    for (QComboBox *combo : {static_cast<QComboBox *>(cmbDataBase), static_cast<QComboBox *>(cmbSchema)})
        connect(combo, &QComboBox::currentTextChanged, this, [this] {
            // The handler runs at each keystroke in either field. For an existing table
            // InitNewStorage returns at once, so typing there leaves the loaded storage settings
            // alone.
            if (fraStorage->ObjType() >= 0)
                InitNewStorage();
        });
    if (fraMemo && fraMemo->txtSQL)
        connect(fraMemo->txtSQL, &TzkMemo::OnChange, this, [this] { Onchange(); });
    ConnectColumnGrid();
    cmbDataBase->OnDropDown = [this] { cmbDatabaseDropDown(); };
    cmbSchema->OnDropDown = [this] { cmbSchemaDropDown(); };
    // Some action states depend on the page in front, for instance actDelete, which is disabled on
    // the data page. A page change therefore has to ask for an update.
    connect(pagObject, &QTabWidget::currentChanged, this, [this] { TzkIdleUpdate::Request(); });
}

TfrmTable::~TfrmTable() = default;

void TfrmTable::BuildHeader(QWidget *header)
{
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 4, 0);
    pnlPersonalColor = NewConnectionColorStrip(header);
    h->addWidget(pnlPersonalColor);
    tolCmd = Named(new QToolBar(header), "tolCmd");
    tolCmd->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tolCmd->setIconSize(QSize(16, 16));
    h->addWidget(tolCmd);
    h->addStretch(1);
    pnlName = Named(new QWidget(header), "pnlName");
    auto *g = new QGridLayout(pnlName);
    g->setContentsMargins(4, 2, 4, 2);
    g->setVerticalSpacing(1);
    cmbDataBase = EditableCombo(pnlName, "cmbDataBase", 120);
    cmbSchema = EditableCombo(pnlName, "cmbSchema", 90);
    txtName = Named(new TzkStrEdit(pnlName), "txtName");
    txtName->setMinimumWidth(160);
    CaptionedFields(g, {{"データベース", nullptr}, {"所有者", nullptr}, {"名前", nullptr}},
                    {cmbDataBase, cmbSchema, txtName});
    h->addWidget(pnlName);
}

void TfrmTable::BuildDefineTab()
{
    auto *outer = new QVBoxLayout(tabDefine);
    outer->setContentsMargins(0, 0, 0, 0);
    pnlDefine = Named(new QWidget(tabDefine), "pnlDefine");
    outer->addWidget(pnlDefine);
    auto *v = new QVBoxLayout(pnlDefine);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);

    pnlFieldTop = Named(new QWidget(pnlDefine), "pnlFieldTop");
    auto *top = new QHBoxLayout(pnlFieldTop);
    top->setContentsMargins(0, 0, 0, 0);
    auto *tooColSetting = Named(new QToolBar(pnlFieldTop), "tooColSetting");
    tooColSetting->setIconSize(QSize(16, 16));
    top->addWidget(tooColSetting);
    top->addWidget(Label(QStringLiteral("コメント"), pnlFieldTop));
    txtComment = Named(new TzkStrEdit(pnlFieldTop), "txtComment");
    top->addWidget(txtComment, 1);
    v->addWidget(pnlFieldTop);
    struct Tool
    {
        const char *name;
        const char *hint;
        int image;
    };
    for (const Tool &t : {Tool{"btnColInsert", "列の追加", 39}, Tool{"btnColDelete", "列の削除", 40},
                          Tool{"btnColUp", "上へ移動", 35}, Tool{"btnColDown", "下へ移動", 36}}) {
        auto *b = Named(new QToolButton(tooColSetting), t.name);
        b->setToolTip(QString::fromUtf8(t.hint));
        b->setIcon(Image(t.image));
        tooColSetting->addWidget(b);
    }

    spl1 = Named(new QSplitter(Qt::Vertical, pnlDefine), "spl1");
    grdColumn = Named(new TzkStringGrid(spl1), "grdColumn");
    // The nine columns are addressed by the tg constants, and the header, the widths and the row
    // lists in FillColumns all follow the same order. A column added or moved has to change in
    // each of these places, along with the counts of 9.
    grdColumn->SetColCount(9);
    grdColumn->SetFixedCols(0);
    // One header row and one empty row, so that there is a row to type the first column of a new
    // table into.
    grdColumn->SetRowCount(2);
    grdColumn->SetFixedRows(1);
    grdColumn->SetHeader({QStringLiteral("主キー"), QStringLiteral("項目名"), QStringLiteral("型"),
                          QStringLiteral("長さ"), QStringLiteral("必須"), QStringLiteral("省略時値"),
                          QStringLiteral("照合順序"), QStringLiteral("動的データマスク"), QStringLiteral("コメント")});
    const int widths[] = {48, 160, 110, 56, 40, 140, 150, 130, 200};
    for (int c = 0; c < 9; ++c)
        grdColumn->SetColWidths(c, widths[c]);
    SetColumnEditStyles();
    pnlConst = Named(new QWidget(spl1), "pnlConst");
    auto *cv = new QVBoxLayout(pnlConst);
    cv->setContentsMargins(0, 0, 0, 0);
    BuildConstList(pnlConst);
    cv->addWidget(lstConst);
    // Both panes already have the splitter as parent; adding them again fixes their order. Index 0
    // is the grid and 1 the constraint list, which the stretch factors here and setSizes in
    // showEvent rely on. Spare height is shared two to one in the grid's favour.
    spl1->addWidget(grdColumn);
    spl1->addWidget(pnlConst);
    spl1->setStretchFactor(0, 2);
    spl1->setStretchFactor(1, 1);
    v->addWidget(spl1, 1);
    // The grid and the list get their widths from the layout after the form
    // has had its own (the first show, a splitter move, the tab coming up):
    // the last columns follow their widths, not only the form's.
    new TResizeWatch(grdColumn->viewport(), [this] { FormResize(); });
    new TResizeWatch(lstConst->viewport(), [this] { FormResize(); });
}

// A check box column holds "1" when ticked and an empty text otherwise. FillColumns writes the
// cells that way and cmbTmpHistColDropDown compares with "1".
void TfrmTable::SetColumnEditStyles()
{
    // The builders read the check boxes through Checked, which needs the
    // styles in every window, hidden script windows included.
    grdColumn->SetEditStyles(tgPrimary, geCheckBox);
    grdColumn->SetEditStyles(tgType, gePickList);
    grdColumn->SetEditStyles(tgNotNull, geCheckBox);
    grdColumn->SetEditStyles(tgCollation, gePickList);
    grdColumn->SetEditStyles(tgMask, gePickList);
}

void TfrmTable::BuildTemporalTab()
{
    auto *outer = new QVBoxLayout(tabTemporal);
    auto *pnlTmp = Named(new QWidget(tabTemporal), "pnlTmp");
    outer->addWidget(pnlTmp);
    outer->addStretch(1);
    auto *v = new QVBoxLayout(pnlTmp);
    chkCreateTmpTbl = Named(new TzkCheckBox(QStringLiteral("テンポラルテーブルとして作成"), pnlTmp), "chkCreateTmpTbl");
    v->addWidget(chkCreateTmpTbl);
    grpCreateTmpTbl = Named(new QGroupBox(pnlTmp), "grpCreateTmpTbl");
    v->addWidget(grpCreateTmpTbl);
    auto *gv = new QVBoxLayout(grpCreateTmpTbl);

    grpSelectTmpHistTbl =
        Named(new QGroupBox(QStringLiteral("履歴テーブルの指定 (指定しない場合はSQLServerにて自動的に作成)"),
                            grpCreateTmpTbl),
              "grpSelectTmpHistTbl");
    auto *hg = new QGridLayout(grpSelectTmpHistTbl);
    cmbTmpHistSchema = Named(new TzkComboBox(grpSelectTmpHistTbl), "cmbTmpHistSchema");
    cmbTmpHistSchema->SetEditable(false);
    cmbTmpHistSchema->setMinimumWidth(140);
    txtTmpHistTblName = Named(new TzkStrEdit(grpSelectTmpHistTbl), "txtTmpHistTblName");
    btnTmpHistTblSelect = Button(QStringLiteral("テーブル一覧で指定"), "btnTmpHistTblSelect", grpSelectTmpHistTbl);
    btnTmpHistTblOpen = Button(QStringLiteral("履歴テーブルを表示"), "btnTmpHistTblOpen", grpSelectTmpHistTbl);
    chkTmpConsistency = Named(
        new TzkCheckBox(QStringLiteral("作成時に履歴テーブルのデータと整合性チェックを行う(DATA_CONSISTENCY_CHECK)"),
                        grpSelectTmpHistTbl),
        "chkTmpConsistency");
    // The object names of these labels and fields are more than labels for tests:
    // UpdateTemporalEnabling looks the widgets up by them.
    hg->addWidget(Named(Label(QStringLiteral("所有者"), grpSelectTmpHistTbl), "lblTmpHistSchemaName"), 0, 0);
    hg->addWidget(cmbTmpHistSchema, 0, 1);
    hg->addWidget(Named(Label(QStringLiteral("テーブル名"), grpSelectTmpHistTbl), "lblTmpHistTblName"), 0, 2);
    hg->addWidget(txtTmpHistTblName, 0, 3);
    hg->addWidget(btnTmpHistTblSelect, 0, 4);
    hg->addWidget(btnTmpHistTblOpen, 0, 5);
    hg->addWidget(chkTmpConsistency, 1, 0, 1, 6);
    hg->setColumnStretch(3, 1);
    gv->addWidget(grpSelectTmpHistTbl);

    // Makes the group for one period column, start or end, and stores the new widgets in the
    // members passed by reference. Both groups thus share one layout and the same handlers.
    auto build = [&](QGroupBox *&group, const QString &title, const char *groupName, TzkComboBox *&combo,
                     const char *comboName, const char *labelName, TzkCheckBox *&hidden, const char *hiddenName) {
        group = Named(new QGroupBox(title, grpCreateTmpTbl), groupName);
        auto *h = new QHBoxLayout(group);
        h->addWidget(Named(Label(QStringLiteral("列名(必須)"), group), labelName));
        combo = Named(new TzkComboBox(group), comboName);
        combo->SetEditable(true);
        combo->setMinimumWidth(200);
        h->addWidget(combo);
        hidden = Named(new TzkCheckBox(QStringLiteral("隠し項目(HIDDEN)"), group), hiddenName);
        h->addWidget(hidden);
        h->addStretch(1);
        // The drop-down handler runs long after this call has ended, so it keeps the pointer by
        // value instead of relying on the reference parameter.
        TzkComboBox *c = combo;
        combo->OnDropDown = [this, c] { cmbTmpHistColDropDown(c); };
        connect(combo, &QComboBox::currentTextChanged, this, [this] { Onchange(); });
        // The clicked signal comes from the user and not from setChecked, so FillTemporal can set
        // this box without raising it. The combo's text signal has no such distinction and depends
        // on m_loading.
        connect(hidden, &QCheckBox::clicked, this, [this] { Onchange(); });
        gv->addWidget(group);
    };
    build(grpTmpHistStartCol, QStringLiteral("期間開始列の指定"), "grpTmpHistStartCol", cmbTmpHistStartCol,
          "cmbTmpHistStartCol", "lblTmpHistStartCol", chkTmpHistStartColHidden, "chkTmpHistStartColHidden");
    build(grpTmpHistEndCol, QStringLiteral("期間終了列の指定"), "grpTmpHistEndCol", cmbTmpHistEndCol,
          "cmbTmpHistEndCol", "lblTmpHistEndCol", chkTmpHistEndColHidden, "chkTmpHistEndColHidden");

    // Unlike clicked, toggled also fires when code changes the box, but not when setChecked leaves
    // the state as it was. That is why Construct and FillTemporal call chkCreateTmpTblClick
    // themselves after setting it.
    connect(chkCreateTmpTbl, &QCheckBox::toggled, this, [this] { chkCreateTmpTblClick(); });
    connect(cmbTmpHistSchema, &QComboBox::currentTextChanged, this, [this] {
        UpdateConsistency();
        Onchange();
    });
    connect(txtTmpHistTblName, &QLineEdit::textChanged, this, [this] { txtTmpHistTblNameChange(); });
    connect(btnTmpHistTblSelect, &QToolButton::clicked, this, [this] { btnTmpHistTblSelectClick(); });
    connect(btnTmpHistTblOpen, &QToolButton::clicked, this, [this] { btnTmpHistTblOpenClick(); });
}

void TfrmTable::BuildActions()
{
    actObject = new TzkActionList(this, QStringLiteral("actObject"));
    struct Def
    {
        QAction **action;
        const char *name;
        const char *caption;
        int image;
    };
    // Each entry holds the address of a member pointer, which the loop below fills with the
    // created action. Handlers that use these members must therefore be set after the loop.
    const Def defs[] = {
        {&actCompile, "actCompile", "作成(&C)", 15},
        {&actRefresh, "actRefresh", "戻す(&R)", 16},
        {&actDelete, "actDelete", "削除(&D)", 41},
        {&actDataGenerate, "actDataGenerate", "生成(&W)", 103},
        {&actOutput, "actOutput", "出力(&P)", 36},
        {&actPrint, "actPrint", "印刷(&P)", 98},
        {&actSave, "actSave", "ファイル保存(&S)", 18},
        {&actExit, "actExit", "終了(&X)", 42},
        {&actColUp, "actColUp", "", 35},
        {&actColDown, "actColDown", "", 36},
    };
    for (const Def &d : defs) {
        *d.action = actObject->Add(QLatin1String(d.name), QString::fromUtf8(d.caption));
        (*d.action)->setIcon(Image(d.image));
    }
    actColUp->setToolTip(QStringLiteral("上へ移動"));
    actColDown->setToolTip(QStringLiteral("下へ移動"));
    actObject->SetOnExecute(actColUp, [this] { actColUpExecute(); });
    actObject->SetOnUpdate(actColUp, [this] { actColUp->setEnabled(ColUpEnabled()); });
    actObject->SetOnExecute(actColDown, [this] { actColDownExecute(); });
    actObject->SetOnUpdate(actColDown, [this] { actColDown->setEnabled(ColDownEnabled()); });

    actObject->SetOnExecute(actCompile, [this] { Compile(); });
    actObject->SetOnUpdate(actCompile, [this] { actCompile->setEnabled(CompileEnabled()); });
    actObject->SetOnExecute(actRefresh, [this] { Reload(); });
    actObject->SetOnExecute(actDelete, [this] { actDeleteExecute(); });
    // On the data page the action is off even for an existing table, so a delete meant for a row
    // there cannot reach the command that drops the table.
    actObject->SetOnUpdate(actDelete,
                           [this] { actDelete->setEnabled(!IsNew() && pagObject->currentWidget() != tabData); });
    actObject->SetOnExecute(actDataGenerate, [this] { actDataGenerateExecute(); });
    actObject->SetOnUpdate(actDataGenerate, [this] { actDataGenerate->setEnabled(!IsNew()); });
    // Output, print and save write the server's definition: not while it
    // is being changed.
    for (QAction *a : {actOutput, actPrint, actSave})
        actObject->SetOnUpdate(a, [this, a] { a->setEnabled(!Modified() && !IsNew()); });
    actObject->SetOnExecute(actPrint, [this] { actPrintExecute(); });
    actObject->SetOnExecute(actSave, [this] { actSaveExecute(); });
    actObject->SetOnExecute(actExit, [this] { Close(); });

    popOutput = new QMenu(this);
    popOutput->setObjectName(QStringLiteral("popOutput"));
    Named(popOutput->addAction(actPrint->text(), actPrint, &QAction::trigger), "mnuOutputPrint");
    Named(popOutput->addAction(actSave->text(), actSave, &QAction::trigger), "mnuOutputSave");

    struct Btn
    {
        QAction *action;
        const char *name;
    };
    // The tool button for an action exists only once the action is in the toolbar, so its object
    // name is given after addAction, through widgetForAction.
    for (const Btn &b :
         {Btn{actCompile, "btnCompile"}, Btn{actDataGenerate, "btnDataGenerate"}, Btn{actOutput, "btnOutput"},
          Btn{actDelete, "btnDelete"}, Btn{actRefresh, "btnRollback"}, Btn{actExit, "btnExit"}}) {
        tolCmd->addAction(b.action);
        if (QWidget *w = tolCmd->widgetForAction(b.action))
            w->setObjectName(QLatin1String(b.name));
    }
    // The handler of actOutput is set this late because it needs the finished toolbar button: the
    // menu opens at the button's lower left corner, or at the mouse pointer when there is no
    // button.
    auto *btnOutput = qobject_cast<QToolButton *>(tolCmd->widgetForAction(actOutput));
    actObject->SetOnExecute(actOutput, [this, btnOutput] {
        popOutput->exec(btnOutput ? btnOutput->mapToGlobal(QPoint(0, btnOutput->height())) : QCursor::pos());
    });

    mnuTool = new QMenu(QStringLiteral("TABLE(&O)"), this);
    mnuTool->setObjectName(QStringLiteral("mnuTool"));
    mnuTool->addAction(actCompile);
    mnuTool->addAction(actDelete);
    mnuTool->addAction(actDataGenerate);
    mnuTool->addSeparator();
    mnuTool->addAction(actPrint);
}

TfrmTable *TfrmTable::Open(TfrmObject *owner, const QString &database, const QString &schema, const QString &objectName,
                           TOpenMode openMode, int defTopRecord)
{
    // The lambda leaves the open mode and the record count on the form, where BeforeFirstLoad
    // picks them up for Construct. They have to be set before the first load begins.
    TfrmTable *form = TfrmObjectEditor::Open<TfrmTable>(owner, database, schema, objectName, [&](TfrmTable &f) {
        f.m_openMode = openMode;
        f.m_defTopRecord = defTopRecord;
    });
    form->SetReportList();
    form->UpdateActions();
    return form;
}

void TfrmTable::BeforeFirstLoad()
{
    Construct(m_openMode, m_defTopRecord);
}

void TfrmTable::Construct(TOpenMode openMode, int defTopRecord)
{
    // Every fill in this method raises the same signals as typing does. With m_loading held,
    // Onchange ignores them and a freshly opened window does not count as modified.
    FlagScope loading(m_loading);
    TfrmObject *owner = Connection();
    SetObjType(45);
    FFirstActivated = false;
    ShowConnectionColor(pnlPersonalColor, owner->MYSID);
    FShowFld.clear();
    FPrimary.clear();
    FDataType.clear();
    FCollType.clear();
    FMaskType.clear();
    FDefaultColumns.clear();
    // A connection to Azure SQL Database cannot switch to another database, so the field only
    // shows the current one.
    if (owner->IsAzure)
        cmbDataBase->setEnabled(false);
    chkCreateTmpTbl->setChecked(false);
    chkCreateTmpTblClick();
    chkTmpConsistency->setEnabled(false);
    qrySQL->SetConnection(owner->dmSQLServer->Connection);
    fraData->qryData->SetConnection(owner->dmSQLServer->Connection);
    cmbDataBase->SetText(Database());
    cmbSchema->SetText(Schema());
    txtName->setText(ObjectName());
    // Tells LoadObject that the name fields are set. A script window gets there without this step
    // and fills them itself.
    m_namesFilled = true;
    // System-versioned temporal tables came with SQL Server 2016, which is major version 13. Older
    // servers need no schema list, as ChangedIsNew hides the temporal page for them.
    if (owner->DBVer >= 13) {
        QStringList schemas;
        owner->GetUser(schemas, Database(), false);
        cmbTmpHistSchema->clear();
        cmbTmpHistSchema->addItems(schemas);
        // Qt selects the first item when items are added to an empty combo box. Clearing the
        // selection keeps the history table unspecified until the user or FillTemporal names one;
        // otherwise the first schema would look like a choice.
        cmbTmpHistSchema->setCurrentIndex(-1);
    }
    // Must follow the filling of the name fields, because the query texts are built from the
    // database and table names they hold.
    PrepareQueries();
    CopySchema.clear();
    CopyTable.clear();
    grdColumn->SetGridMode(geAccess);
    grdColumn->SetOptions(grdColumn->Options() | goEditing | goColSizing);
    grdColumn->FocusCell(1, 1);
    // Modes without a case of their own open the definition page. The page is made current before
    // the load, since ShowDefine and LoadObject fill the source, data, grant and dependency pages
    // only when they are in front.
    QWidget *page = tabDefine;
    switch (openMode) {
    case omSource: page = tabSource; break;
    case omData: page = tabData; break;
    case omCross: page = tabCross; break;
    case omGrant: page = tabGrant; break;
    default: break;
    }
    pagObject->setCurrentWidget(page);
    fraDataTab->Init(defTopRecord);
}

void TfrmTable::ChangedIsNew()
{
    TfrmObjectEditor::ChangedIsNew();
    TfrmObject *owner = Connection();
    // Source, data, grants and dependencies describe a table on the server, so a new table does
    // not show these pages. They appear when this runs again after the first successful compile
    // has made the table an existing one.
    const bool exists = !IsNew();
    for (QWidget *tab : {tabSource, tabData, tabGrant, tabCross})
        pagObject->setTabVisible(pagObject->indexOf(tab), exists);
    pagObject->setTabVisible(pagObject->indexOf(tabStorage), !owner->IsAzure);
    pagObject->setTabVisible(pagObject->indexOf(tabTemporal), owner->DBVer >= 13);
    if (IsNew()) {
        // No load runs for a new table: the list shows its empty roots, and
        // the storage page its kinds (a file group or a partition chosen
        // before the first compile).
        ShowConst();
        InitNewStorage();
        txtName->setFocus();
    }
}

void TfrmTable::InitNewStorage()
{
    if (!IsNew() || Connection()->IsAzure)
        return;
    // Filling the kind list is no edit of the user's.
    const bool modified = Modified();
    fraStorage->Init(cmbDataBase->Text(), cmbSchema->Text(), txtName->text(), QString());
    SetModified(modified);
}

void TfrmTable::EnableNameFields(bool enabled)
{
    pnlName->setEnabled(enabled);
}

QWidget *TfrmTable::DatabaseField() const
{
    return cmbDataBase;
}

QWidget *TfrmTable::SchemaField() const
{
    return cmbSchema;
}

QWidget *TfrmTable::NameField() const
{
    return txtName;
}

bool TfrmTable::SourceTabActive() const
{
    return pagObject->currentWidget() == tabSource;
}

// The single gate between control signals and the modified state. Code that fills controls has to
// hold m_loading, or it will enable compiling and block output, print and save as if the user had
// typed.
void TfrmTable::Onchange()
{
    if (!m_loading)
        SetModified(true);
}

QString TfrmTable::MemoSchemaName() const
{
    return cmbSchema->Text();
}

QString TfrmTable::MemoObjectName() const
{
    return txtName->text();
}

void TfrmTable::UpdateActions()
{
    actObject->UpdateActions();
}

// Tells whether a default for a Unicode character type still lacks its N prefix. For NVARCHAR,
// "('abc')" gives true and "(N'abc')" false; for VARCHAR both give false. The type must be the
// bare name in any case, so "nvarchar(20)" does not match, while the N is compared as a capital.
// An empty value of a Unicode type gives true.
bool TfrmTable::ChkNPrefixForDef(const QString &Value, const QString &DataType)
{
    const QString type = DataType.toUpper();
    return (type == QLatin1String("NCHAR") || type == QLatin1String("NVARCHAR") || type == QLatin1String("NTEXT"))
           && !Value.startsWith(QLatin1String("(N'"));
}

// --- Reading the definition ------------------------------------------------------

void TfrmTable::PrepareQueries()
{
    // Sets the texts without opening anything. They contain the database and table name, so they
    // go stale when those fields change; ShowDefine calls this at the start of each load for that
    // reason.
    TfrmObject *owner = Connection();
    const TTableQueries q =
        TableQueries(owner->Use(cmbDataBase->Text()), owner->DBVer, owner->IsAzure, txtName->text());
    qryTable->SetSQL(q.Table);
    qryColumn->SetSQL(q.Column);
    qryConst1->SetSQL(q.Const1);
    qryConst2->SetSQL(q.Const2);
    qryConst3->SetSQL(q.Const3);
    qryTemporal->SetSQL(q.Temporal);
    qryConstDef->SetSQL(q.ConstDef);
}

bool TfrmTable::LoadObject()
{
    if (!m_namesFilled) {
        // A script window: no construction steps ran.
        FlagScope loading(m_loading);
        SetObjType(45);
        cmbDataBase->SetText(Database());
        cmbSchema->SetText(Schema());
        txtName->setText(ObjectName());
        m_namesFilled = true;
    }
    // This fails when the table's own row cannot be read, and the load then stops before any page
    // shows data for it.
    if (!ShowDefine(false))
        return false;
    if (!ScriptMode()) {
        if (pagObject->currentWidget() == tabData)
            ShowDataTab();
        else if (pagObject->currentWidget() == tabSource)
            fraMemo->ShowData();
    }
    return true;
}

// Reads the definition anew and fills the controls from it; IsDrop chooses whether the source page
// shows the drop script or the create script. The order matters: the table row comes first, since
// without it nothing else is read, then the temporal settings and columns, then keys and defaults,
// and the source text last, when everything it is built from is in place.
bool TfrmTable::ShowDefine(bool IsDrop)
{
    TfrmObject *owner = Connection();
    PrepareQueries();
    TSQLWaitCursor wait;
    // Modified is cleared whatever happens; the fills below are no edits.
    struct Finish
    {
        // The destructor also runs on the early return after a failed ReadTable, so the form
        // cannot stay stuck in loading. It restores the former flag instead of clearing it, which
        // keeps an outer load's m_loading set when this runs inside one.
        TfrmTable *form;
        bool old;
        ~Finish()
        {
            form->m_loading = old;
            form->SetModified(false);
        }
    } finish{this, m_loading};
    m_loading = true;

    const QString database = cmbDataBase->Text();
    const QString schema = cmbSchema->Text();
    const QString name = txtName->text();
    // Also done for a new table. For an existing one it has to come before the storage frame's
    // ShowDefine below.
    if (!owner->IsAzure)
        fraStorage->Init(database, schema, name, QString());
    TTableDefReader reader(owner, database, schema, name);
    TTableDef def;
    if (!IsNew()) {
        if (!reader.ReadTable(*qryTable, def))
            return false;
        txtComment->setText(def.Comment);
        if (!owner->IsAzure)
            fraStorage->ShowDefine();
        // In a script window nothing is shown; the page control counts as
        // visible unless it was hidden, so versioned tables keep versioning.
        if (owner->DBVer >= 13 && pagObject->isVisibleTo(this)) {
            reader.ReadTemporal(*qryTemporal, def);
            FillTemporal(def);
        }
        reader.ReadColumns(*qryColumn, def);
        // The definition is collected in a local and stored once the reads are through, so a
        // failed ReadTable leaves the previous m_def whole. FillColumns takes its rows from m_def
        // and so has to follow.
        m_def = def;
        FillColumns();
        RebuildWhereGrid();
    } else {
        m_def.DefaultColumns.clear();
    }
    // The editor opens without them; its scripts say what they lack, and a
    // rebuild reads them again.
    ReadKeyAndDefaults(false);
    ShowConst();

    // These calls come after all the fills so that each control saves the loaded values, not those
    // of the table or state shown before.
    txtComment->Save();
    fraStorage->Save();
    grdColumn->Save();
    SaveTemporal();

    // A hidden window builds its script once, when it is asked for it.
    if (pagObject->currentWidget() == tabSource && !ScriptMode()) {
        QStringList lines;
        // Cleared before the branch, so that a drop script does not keep the list of missing parts
        // from an earlier create script.
        m_sourceLacks.clear();
        if (IsDrop) {
            GetSourceDrop(lines);
        } else {
            // The key and default parts that could not be read are put into the record first, and
            // GetSourceCreate may add its own. The result is written as a comment at the end of
            // the script and kept in m_sourceLacks, so both the reader and later code know the
            // text is incomplete.
            TDropKeep lacks;
            for (const TUnreadPart &part : std::as_const(m_keyUnread))
                lacks.AddUnread(part.Kind, part.Name, part.Error);
            GetSourceCreate(lines, &lacks);
            lines << TDropKeep::LacksComment(lacks.Unread());
            m_sourceLacks = lacks.Unread();
        }
        if (TzkMemo *memo = fraMemo->txtSQL) {
            memo->Lines()->SetTextStr(lines.join(kCRLF));
            // Without this, Undo would take the loaded script out of the memo again and bring back
            // the text of the previous load.
            memo->EMEmptyUndoBuffer();
            memo->SetRow(0);
            memo->SetCol(0);
        }
    }
    if (fraGrant && pagObject->currentWidget() == tabGrant)
        fraGrant->ShowData(database, schema, name);
    if (fraCross && pagObject->currentWidget() == tabCross)
        fraCross->ShowData(database, schema, name);
    return true;
}

void TfrmTable::FillColumns()
{
    grdColumn->Clear();
    const QList<TTableColumn> &cols = m_def.Columns;
    // Two rows more than columns: the header and an empty row at the end for typing a new one.
    // With three columns that makes 5 rows: 0 is the header, 1 to 3 are the columns, and r leaves
    // the loop as 4, the empty row. A table without columns still gets row 1, which FocusCell
    // needs.
    grdColumn->SetRowCount(int(cols.size()) + 2);
    int r = 1;
    for (const TTableColumn &c : cols) {
        grdColumn->SetRows(r, {c.Primary ? QStringLiteral("1") : QString(), c.Name, c.DataType, c.Length,
                               c.NotNull ? QStringLiteral("1") : QString(), c.Default, c.Collation, c.Mask, c.Comment});
        // The loaded row number tells later which column a row was.
        grdColumn->SetObjects(tgName, r, reinterpret_cast<void *>(qintptr(c.LoadedRow)));
        ++r;
    }
    grdColumn->SetRows(r, QStringList(9, QString()));
    grdColumn->SetObjects(tgName, r, nullptr);
    grdColumn->FocusCell(1, 1);
}

void TfrmTable::FillTemporal(const TTableDef &def)
{
    const TTableTemporal &t = def.Temporal;
    // In the numbering of sys.tables, 1 is a history table and 2 a system-versioned one. A history
    // table cannot itself be versioned, so its page is hidden; type 2 ticks the box.
    pagObject->setTabVisible(pagObject->indexOf(tabTemporal), t.TemporalType != 1);
    chkCreateTmpTbl->setChecked(t.TemporalType == 2);
    chkCreateTmpTblClick();
    // A hidden script window has no schema list: the history table's schema
    // must not be lost from its script.
    if (!t.HistorySchema.isEmpty() && cmbTmpHistSchema->findText(t.HistorySchema, Qt::MatchFixedString) < 0)
        cmbTmpHistSchema->addItem(t.HistorySchema);
    // The match ignores case. When the table has no history schema the search finds nothing and
    // returns -1, which clears the selection left from the last load.
    cmbTmpHistSchema->setCurrentIndex(cmbTmpHistSchema->findText(t.HistorySchema, Qt::MatchFixedString));
    txtTmpHistTblName->setText(t.HistoryTable);
    cmbTmpHistStartCol->SetText(t.StartColumn);
    chkTmpHistStartColHidden->setChecked(t.StartHidden);
    cmbTmpHistEndCol->SetText(t.EndColumn);
    chkTmpHistEndColHidden->setChecked(t.EndHidden);
    // Has to come after the schema and name are set: their change signals call UpdateConsistency,
    // which enables this box once both are filled. It stays disabled for the loaded history table
    // until the user changes one of the two.
    chkTmpConsistency->setChecked(true);
    chkTmpConsistency->setEnabled(false);
    // The check boxes are not part of SaveTemporal, so their loaded states are kept in these
    // members for comparison with the later ones.
    bBeforechkCreateTmpTbl = chkCreateTmpTbl->isChecked();
    bBeforechkTmpHistStartColHidden = chkTmpHistStartColHidden->isChecked();
    bBeforechkTmpHistEndColHidden = chkTmpHistEndColHidden->isChecked();
    fraDataTab->SetSystemVersioned(chkCreateTmpTbl->isChecked());
}

void TfrmTable::SaveTemporal()
{
    cmbTmpHistSchema->Save();
    txtTmpHistTblName->Save();
    cmbTmpHistStartCol->Save();
    cmbTmpHistEndCol->Save();
}

// --- Commands --------------------------------------------------------------------

QStringList TfrmTable::BuildDropScript() const
{
    // Both names are taken from the fields and quoted for use as identifiers. The result is the
    // bare statement, with neither a use line nor a "go".
    return {QStringLiteral("drop table ") + BracketCatalogName(cmbSchema->Text()) + QLatin1Char('.')
            + BracketCatalogName(txtName->text())};
}

QStringList TfrmTable::BuildScript(bool drop) const
{
    QStringList lines;
    if (drop)
        GetSourceDrop(lines);
    else
        GetSourceCreate(lines);
    return lines;
}

void TfrmTable::actDataGenerateExecute()
{
    if (IsNew())
        return;
    TOpenArgs args;
    args.ObjectType = 45;
    args.DataBase = cmbDataBase->Text();
    args.Schema = cmbSchema->Text();
    args.ObjectName = txtName->text();
    // The window is created by its registered name, so this editor needs no include of the
    // generator's class.
    CreateRegisteredWindow(QStringLiteral("TfrmDataGenerate"), Connection(), args);
}

void TfrmTable::actPrintExecute()
{
    // The print window receives PrintProc as a callback and runs it when it wants the pages, so
    // the script is built at that moment and not when the window opens.
    TfrmPrint::ShowWindow(cmbDataBase->Text() + QLatin1Char('.') + cmbSchema->Text() + QLatin1Char('.')
                              + txtName->text(),
                          [this] { PrintProc(); });
}

void TfrmTable::PrintProc()
{
    TfrmPrint::BeginPrint();
    // Ends the print job on every way out, including an exception while the script is built. It
    // stands after BeginPrint so that only a job that was begun gets ended.
    struct End
    {
        ~End() { TfrmPrint::EndPrint(); }
    } end;
    QStringList source;
    GetSourceCreate(source);
    TfrmPrint::PrintSource(
        cmbDataBase->Text() + QLatin1Char('.') + cmbSchema->Text() + QLatin1Char('.') + txtName->text(), source, true);
}

void TfrmTable::actSaveExecute()
{
    QStringList source;
    GetSourceCreate(source);
    SaveScriptFile(cmbSchema->Text(), txtName->text(), source);
}

// Fetches the list each time it drops down, so new databases show up. The query runs before the
// combo is touched; then the typed text is put back, as clear() would lose it, and m_loading keeps
// the clearing and refilling from counting as an edit.
void TfrmTable::cmbDatabaseDropDown()
{
    QStringList list;
    Connection()->GetDatabase(list);
    const QString text = cmbDataBase->Text();
    FlagScope loading(m_loading);
    cmbDataBase->clear();
    cmbDataBase->addItems(list);
    cmbDataBase->SetText(text);
}

void TfrmTable::cmbSchemaDropDown()
{
    QStringList list;
    // Lists the schemas of the database in the field, which for a new table may differ from the
    // one the connection is using.
    Connection()->GetUser(list, cmbDataBase->Text(), false);
    const QString text = cmbSchema->Text();
    FlagScope loading(m_loading);
    cmbSchema->clear();
    cmbSchema->addItems(list);
    cmbSchema->SetText(text);
}

void TfrmTable::UpdateTemporalEnabling()
{
    const bool on = chkCreateTmpTbl->isChecked();
    // A name that findChild does not find is skipped silently, so a widget renamed in
    // BuildTemporalTab would just stop following the box. chkTmpConsistency is left out because
    // UpdateConsistency governs it; as a child of grpSelectTmpHistTbl it is disabled along with
    // that group anyway.
    for (const char *name :
         {"lblTmpHistSchemaName", "cmbTmpHistSchema", "grpSelectTmpHistTbl", "lblTmpHistTblName", "txtTmpHistTblName",
          "btnTmpHistTblSelect", "btnTmpHistTblOpen", "lblTmpHistStartCol", "cmbTmpHistStartCol",
          "chkTmpHistStartColHidden", "lblTmpHistEndCol", "cmbTmpHistEndCol", "chkTmpHistEndColHidden"})
        if (auto *w = tabTemporal->findChild<QWidget *>(QLatin1String(name)))
            w->setEnabled(on);
}

void TfrmTable::chkCreateTmpTblClick()
{
    UpdateTemporalEnabling();
    Onchange();
}

void TfrmTable::txtTmpHistTblNameChange()
{
    UpdateConsistency();
    Onchange();
}

void TfrmTable::UpdateConsistency()
{
    // In T-SQL the consistency check can only be given together with a named history table, so
    // both schema and name are needed before the box can be used.
    chkTmpConsistency->setEnabled(!cmbTmpHistSchema->Text().isEmpty() && !txtTmpHistTblName->text().isEmpty());
}

// Offers the columns that SQL Server accepts for a period: datetime2 and NOT NULL. From Id int
// "1", ValidFrom datetime2 "1" and Note datetime2 with an empty flag, only ValidFrom is listed. It
// reads the grid and not m_def, so columns just typed are included, and the unnamed last row is
// skipped.
void TfrmTable::cmbTmpHistColDropDown(TzkComboBox *combo)
{
    QStringList names;
    for (int r = 1; r < grdColumn->RowCount(); ++r) {
        const QString name = grdColumn->Cells(tgName, r);
        if (name.isEmpty())
            continue;
        if (grdColumn->Cells(tgType, r) == QLatin1String("datetime2")
            && grdColumn->Cells(tgNotNull, r) == QLatin1String("1"))
            names << name;
    }
    // The text is kept even when no row matches it, so a period column can be named before its row
    // is in the grid.
    const QString text = combo->Text();
    FlagScope loading(m_loading);
    combo->clear();
    combo->addItems(names);
    combo->SetText(text);
}

void TfrmTable::btnTmpHistTblSelectClick()
{
    QStringList list;
    // Without a history schema the picker starts in the table's own schema.
    const QString schema = cmbTmpHistSchema->Text().isEmpty() ? cmbSchema->Text() : cmbTmpHistSchema->Text();
    TfrmTableList::ShowWindow(Connection(), list, this, cmbDataBase->Text(), schema);
    // The picker returns schema and table name as two entries. With any other count nothing was
    // chosen, and the fields keep their values.
    if (list.size() == 2) {
        cmbTmpHistSchema->SetText(list.at(0));
        // The combo is not editable, so a text missing from its list may not take. Reading it back
        // shows this; the schema is then added and set again.
        if (cmbTmpHistSchema->Text() != list.at(0)) {
            cmbTmpHistSchema->addItem(list.at(0));
            cmbTmpHistSchema->SetText(list.at(0));
        }
        txtTmpHistTblName->setText(list.at(1));
    }
}

void TfrmTable::btnTmpHistTblOpenClick()
{
    if (cmbTmpHistSchema->Text().isEmpty())
        FieldError(QStringLiteral("所有者を入力してください。"), cmbTmpHistSchema);
    if (txtTmpHistTblName->text().isEmpty())
        FieldError(QStringLiteral("テーブル名を入力してください。"), txtTmpHistTblName);
    // The database is this table's own, because SQL Server keeps a history table in the same
    // database as its current table. It opens on the data page.
    Connection()->OpenObject(45, cmbDataBase->Text(), cmbTmpHistSchema->Text(), txtTmpHistTblName->text(), omData, true,
                             0, QString());
}

void TfrmTable::WMCodeAssist(int X, int Y)
{
    // Candidates come from the database and schema the connection is using now, not from the
    // header fields.
    TfrmObject *owner = Connection();
    CodeAssistCandidates(fraMemo->txtSQL, this, qrySQL, owner->dmSQLServer->DataBase(), owner->GetCurrentSchema(),
                         owner->DBVer, X, Y);
}

// --- Layout ------------------------------------------------------------------------

void TfrmTable::LoadWindowLayout()
{
    TfrmObjectEditor::LoadWindowLayout();
    TzkRegistry reg;
    // A value of -1 stands for no saved height. The height is only remembered here and applied in
    // showEvent, because the splitter has no size of its own yet.
    if (reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\TABLE"), true))
        m_constHeight = reg.GetInteger(QStringLiteral("ConstHeight"), -1);
}

void TfrmTable::SaveWindowLayout()
{
    TfrmObjectEditor::SaveWindowLayout();
    TzkRegistry reg;
    if (reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\TABLE"), true))
        reg.WriteInteger(QStringLiteral("ConstHeight"), pnlConst->height());
}

void TfrmTable::showEvent(QShowEvent *event)
{
    TfrmObjectEditor::showEvent(event);
    if (m_firstShown)
        return;
    // Show events come again whenever the window is hidden and shown; this part runs for the first
    // one only, so a splitter moved by the user is not reset.
    m_firstShown = true;
    for (QAction *a : tolCmd->actions())
        if (QWidget *w = tolCmd->widgetForAction(a))
            w->setMinimumWidth(78);
    TfrmObject *owner = Connection();
    // Dynamic data masking also starts with version 13. The column gets width 0 instead of being
    // removed, so the tg indexes of the columns after it stay valid.
    if (owner->DBVer < 13 || owner->IsAzure)
        grdColumn->SetColWidths(tgMask, 0);
    // The splitter has its height once the layout has run.
    QTimer::singleShot(0, this, [this] {
        // Each pane keeps at least 40 pixels. With a total of 400 and a saved height of 380 the
        // list gets min(380, 360) = 360 and the grid 40. With nothing saved and a page 390 high,
        // the list gets 130 and the grid 270. Passing the form as the timer's context drops the
        // call if the form is destroyed first.
        const int total = spl1->height();
        const int constHeight =
            m_constHeight > 0 ? std::min(m_constHeight, std::max(total - 40, 40)) : pnlDefine->height() / 3;
        spl1->setSizes({std::max(total - constHeight, 40), constHeight});
        FormResize();
    });
}

void TfrmTable::Activate()
{
    TfrmObjectEditor::Activate();
    // The name column is fitted to its contents at the first activation only, so a width the user
    // sets later is kept. FormResize follows because the comment column's share changes with it.
    if (!FFirstActivated) {
        AutoSizeGridColumn(grdColumn, tgName);
        FormResize();
        FFirstActivated = true;
    }
}

void TfrmTable::resizeEvent(QResizeEvent *event)
{
    TfrmObjectEditor::resizeEvent(event);
    FormResize();
}

void TfrmTable::FormResize()
{
    // The comment column takes what the others leave.
    FillLastGridColumn(grdColumn, tgComment);
    // The list's parameter section takes what name, type and state leave.
    const QHeaderView *sections = lstConst->header();
    // With a viewport of 700 and sections of 150, 100 and 60 the parameter section gets 390. At
    // 120 or less, which includes a negative result in a narrow window, it keeps its present width
    // and the list scrolls instead.
    const int params =
        lstConst->viewport()->width() - sections->sectionSize(0) - sections->sectionSize(1) - sections->sectionSize(3);
    if (params > 120)
        lstConst->header()->resizeSection(2, params);
}

bool TfrmTable::FormCloseQuery()
{
    // Closes the data page's open result set before the window goes. The method never refuses the
    // close.
    if (fraData->qryData->Active())
        fraData->qryData->Close();
    return true;
}

// --- Registration ------------------------------------------------------------------

void RegisterTableEditorWindows()
{
    // Registering under a name lets other windows open this editor through TOpenArgs without
    // knowing its class. Scripts have their own entry below, as they need no visible window. The
    // constraint, index and trigger editors are registered here too, so one call at startup covers
    // them all.
    RegisterWindow(QStringLiteral("TfrmTable"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return TfrmTable::Open(owner, a.DataBase, a.Schema, a.ObjectName, a.OpenMode, a.DefTopRecord);
    });
    RegisterScriptGenerator(QStringLiteral("TfrmTable"), &TfrmTable::GetScript);
    RegisterTableReports();
    RegisterConstEditorWindows();
    RegisterIndexEditorWindows();
    RegisterTriggerEditorWindows();
}
