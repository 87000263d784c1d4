/*
 * Edits one database: a new one is scripted as a creation, an existing one as the difference
 * between what the controls show and what they showed when last loaded. Prepare fills the lists
 * and defaults once, LoadDefinition then puts the catalogue into the controls and SaveControls
 * records them as the values to compare with. User input passes through the handlers into the
 * grids, ScriptState and SavedScriptState turn both sides into plain values, and
 * BuildCompileScript picks the script to run. The growth panel is a view of one file row, so it
 * has to be shown and stored in step with the selected row. When a run stops halfway, Compile has
 * FinishIncompleteRun reload the server's state and merge the typed values back over it.
 */
#include "admin/fdb.h"
#include "admin/fdblist.h"
#include "admin/fuserlist.h"

#include "admin/fadmintool.h"
#include "admin/fdb_read.h"
#include "admin/fdb_rebase.h"
#include "admin/fdb_sql.h"
#include "admin/fstorage.h"
#include "admin/ftbs.h"
#include "core/zkactions.h"
#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "core/zkoption.h"
#include "platform/encoding/textencoding.h"
#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/fobject_sql.h"
#include "connection/fobject_delete.h"
#include "controls/fprint.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkCommonData.h"
#include "platform/graphics/colors.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zkwaitcursor.h"
#include "editors/rgrant.h"
#include "platform/db/dbquery.h"
#include "platform/rtl/floatstr.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

QLabel *label(const QString &text, QWidget *parent)
{
    return new QLabel(text, parent);
}

// Gives a widget its object name and returns it with its own type, so a control can be created,
// named and assigned in one expression.
template<class T>
T *named(T *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

TzkCheckBox *check(const QString &text, const char *name, QWidget *parent)
{
    auto *c = named(new TzkCheckBox(parent), name);
    c->setText(text);
    return c;
}

TzkRadioButton *radio(const QString &text, const char *name, QWidget *parent)
{
    auto *r = named(new TzkRadioButton(parent), name);
    r->setText(text);
    return r;
}

} // namespace

// The controls have to exist before the three defaults are ticked, so CreateControls comes first.
// Ticking from code emits toggled but not clicked, and the handlers that mark the window modified
// listen to clicked, so these defaults do not count as a change. The query for the root folder
// shares the owner's connection and is opened later, in Prepare.
Tfrmdb::Tfrmdb(TfrmObject *owner)
    : TfrmObjectEditor(owner)
{
    SetObjType(116);
    CreateControls();
    qryRootDir = new TFDQuery(this);
    qryRootDir->SetConnection(owner->dmSQLServer->Connection);
    chkAutoExt->setChecked(true);
    radExtMb->setChecked(true);
    radMaxUnlimited->setChecked(true);
}

Tfrmdb::~Tfrmdb() = default;

// Builds the pages first, then shapes the grids, and connects the handlers last, because
// ConnectHandlers reaches for controls of several pages. Values that depend on the server
// (collations, logins, recovery models, compatibility levels) are not filled here but in Prepare.
void Tfrmdb::CreateControls()
{
    setMinimumSize(560, 480);
    resize(640, 600);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(2);

    auto *header = new QHBoxLayout;
    pnlPersonalColor = NewConnectionColorStrip(this, 8);
    header->addWidget(pnlPersonalColor);
    header->addWidget(CreateCommandBar(this), 1);
    // The delete and output commands are kept off the bar.
    btnDelete->hide();
    root->addLayout(header);

    auto *names = new QHBoxLayout;
    names->setContentsMargins(6, 0, 6, 0);
    pnlUser = named(new QWidget(this), "pnlUser");
    auto *userLayout = new QHBoxLayout(pnlUser);
    userLayout->setContentsMargins(0, 0, 0, 0);
    userLayout->addWidget(label(QStringLiteral("所有者"), pnlUser));
    cmbUser = named(new TzkComboBox(pnlUser), "cmbUser");
    cmbUser->setEditable(true);
    cmbUser->setMinimumWidth(150);
    userLayout->addWidget(cmbUser, 1);
    names->addWidget(pnlUser, 1);
    names->addWidget(label(QStringLiteral("名前"), this));
    txtName = named(new TzkStrEdit(this), "txtName");
    names->addWidget(txtName, 2);
    root->addLayout(names);

    pagObject = named(CreatePages(this), "pagObject");
    root->addWidget(pagObject, 1);

    // General page.
    tabDefine = named(new QWidget, "tabDefine");
    auto *def = new QVBoxLayout(tabDefine);
    pnlAll = named(new QWidget(tabDefine), "pnlAll");
    auto *all = new QVBoxLayout(pnlAll);
    all->setContentsMargins(0, 0, 0, 0);
    auto *coll = new QHBoxLayout;
    coll->addWidget(label(QStringLiteral("照合順序："), pnlAll));
    cmbSyogo = named(new TzkComboBox(pnlAll), "cmbSyogo");
    cmbSyogo->setFixedWidth(234);
    coll->addWidget(cmbSyogo);
    coll->addStretch(1);
    all->addLayout(coll);
    chkFullTextIndex = check(QStringLiteral("フルテキストインデックスを使用する"), "chkFullTextIndex", pnlAll);
    all->addWidget(chkFullTextIndex);
    grpFile = named(new QGroupBox(QStringLiteral("ファイル"), pnlAll), "grpFile");
    auto *files = new QVBoxLayout(grpFile);
    btnColDelete = named(new QToolButton(grpFile), "btnColDelete");
    btnColDelete->setText(QStringLiteral("×"));
    btnColDelete->setToolTip(QStringLiteral("列の削除"));
    files->addWidget(btnColDelete);
    grdFile = named(new TzkStringGrid(grpFile), "grdFile");
    files->addWidget(grdFile, 1);
    all->addWidget(grpFile, 1);
    chkAutoExt = check(QStringLiteral("自動拡張を有効にする"), "chkAutoExt", pnlAll);
    all->addWidget(chkAutoExt);
    pnlAutoExt = named(new QWidget(pnlAll), "pnlAutoExt");
    auto *ext = new QHBoxLayout(pnlAutoExt);
    ext->setContentsMargins(0, 0, 0, 0);
    rdgrpExt = named(new QGroupBox(QStringLiteral("ファイル拡張"), pnlAutoExt), "rdgrpExt");
    auto *extGrid = new QGridLayout(rdgrpExt);
    radExtPercent = radio(QStringLiteral("比率(%)"), "radExtPercent", rdgrpExt);
    radExtMb = radio(QStringLiteral("MB単位"), "radExtMb", rdgrpExt);
    txtPersentSize = named(new TzkNumEdit(rdgrpExt), "txtPersentSize");
    txtMbSize = named(new TzkNumEdit(rdgrpExt), "txtMbSize");
    extGrid->addWidget(radExtPercent, 0, 0);
    extGrid->addWidget(txtPersentSize, 0, 1);
    extGrid->addWidget(radExtMb, 1, 0);
    extGrid->addWidget(txtMbSize, 1, 1);
    extGrid->setColumnStretch(2, 1);
    rdgrpfileMax = named(new QGroupBox(QStringLiteral("ファイルの最大サイズ"), pnlAutoExt), "rdgrpfileMax");
    auto *maxGrid = new QGridLayout(rdgrpfileMax);
    radMaxLimited = radio(QStringLiteral("ファイル拡張の制限(MB)"), "radMaxLimited", rdgrpfileMax);
    radMaxUnlimited = radio(QStringLiteral("ファイルを無制限に拡張"), "radMaxUnlimited", rdgrpfileMax);
    txtMaxsize = named(new TzkNumEdit(rdgrpfileMax), "txtMaxsize");
    maxGrid->addWidget(radMaxLimited, 0, 0);
    maxGrid->addWidget(txtMaxsize, 0, 1);
    maxGrid->addWidget(radMaxUnlimited, 1, 0);
    maxGrid->setColumnStretch(2, 1);
    ext->addWidget(rdgrpExt);
    ext->addWidget(rdgrpfileMax);
    all->addWidget(pnlAutoExt);
    // The event filter on these three boxes is how a typed growth value reaches the file grid:
    // leaving a box arrives in eventFilter, which checks the number and stores it in the selected
    // row.
    for (TzkNumEdit *e : {txtPersentSize, txtMbSize, txtMaxsize}) {
        e->setText(QStringLiteral("10"));
        e->installEventFilter(this);
        // Typed values only: showing another row's growth changes nothing.
        connect(e, &QLineEdit::textEdited, this, [this] { SetModified(true); });
    }
    txtPersentSize->setFixedWidth(57);
    txtMbSize->setFixedWidth(57);
    txtMaxsize->setFixedWidth(111);
    def->addWidget(pnlAll, 1);

    // The general page holds two alternative panels, pnlAll and pnlAzure. Both are built here, and
    // Prepare shows the one that fits the connection.
    pnlAzure = named(new QWidget(tabDefine), "pnlAzure");
    auto *az = new QGridLayout(pnlAzure);
    az->addWidget(label(QStringLiteral("照合順序："), pnlAzure), 0, 0);
    cmbSyogoAzure = named(new TzkComboBox(pnlAzure), "cmbSyogoAzure");
    az->addWidget(cmbSyogoAzure, 0, 1);
    chkFullTextIndexAzure =
        check(QStringLiteral("フルテキストインデックスを使用する"), "chkFullTextIndexAzure", pnlAzure);
    az->addWidget(chkFullTextIndexAzure, 1, 0, 1, 2);
    auto *size = new QGroupBox(QStringLiteral(" サイズ "), pnlAzure);
    auto *sizeLayout = new QHBoxLayout(size);
    cmbSize = named(new TzkComboBox(size), "cmbSize");
    cmbSize->addItems({"1GB", "5GB", "10GB", "20GB", "30GB", "40GB", "50GB"});
    cmbEdition = named(new TzkComboBox(size), "cmbEdition");
    cmbEdition->addItems({"Web", "Business"});
    sizeLayout->addWidget(cmbSize);
    sizeLayout->addWidget(cmbEdition);
    az->addWidget(size, 2, 0, 1, 2);
    az->setRowStretch(3, 1);
    def->addWidget(pnlAzure, 1);
    pagObject->addTab(tabDefine, QStringLiteral("全般"));

    // Filegroup page.
    tabFileGrp = named(new QWidget, "tabFileGrp");
    auto *fg = new QVBoxLayout(tabFileGrp);
    Btngrpdel = named(new QToolButton(tabFileGrp), "Btngrpdel");
    Btngrpdel->setText(QStringLiteral("×"));
    Btngrpdel->setToolTip(QStringLiteral("列の削除"));
    fg->addWidget(Btngrpdel);
    grdFileGroup = named(new TzkStringGrid(tabFileGrp), "grdFileGroup");
    fg->addWidget(grdFileGroup, 1);
    pagObject->addTab(tabFileGrp, QStringLiteral("ファイルグループ"));

    // Option page.
    taboption = named(new QWidget, "taboption");
    auto *opt = new QVBoxLayout(taboption);
    ChkAccess = check(QStringLiteral("アクセスを制限する"), "ChkAccess", taboption);
    opt->addWidget(ChkAccess);
    GroupBox2 = named(new QGroupBox(taboption), "GroupBox2");
    auto *g2 = new QGridLayout(GroupBox2);
    radbtnsingle = radio(QStringLiteral("シングルユーザー"), "radbtnsingle", GroupBox2);
    radbtndbowner = radio(QStringLiteral("dbowner、dbcreator、またはsysadminのメンバ"), "radbtndbowner", GroupBox2);
    g2->addWidget(radbtnsingle, 0, 0, 1, 2);
    g2->addWidget(radbtndbowner, 1, 0, 1, 2);
    // Uses clicked and not toggled, so that setting the buttons from code leaves the modified
    // state alone.
    for (TzkRadioButton *r : {radbtnsingle, radbtndbowner})
        connect(r, &QRadioButton::clicked, this, [this] { SetModified(true); });
    chkReadOnly = check(QStringLiteral("読み取り専用"), "chkReadOnly", GroupBox2);
    g2->addWidget(chkReadOnly, 2, 0, 1, 2);
    opt->addWidget(GroupBox2);
    auto *modes = new QGridLayout;
    lblBkMode = label(QStringLiteral("復旧モデル"), taboption);
    cmbBkMode = named(new TzkComboBox(taboption), "cmbBkMode");
    lblGokan = label(QStringLiteral("互換性レベル"), taboption);
    cmbGokan = named(new TzkComboBox(taboption), "cmbGokan");
    lblContainment = label(QStringLiteral("コンテインメント"), taboption);
    cmbContainment = named(new TzkComboBox(taboption), "cmbContainment");
    modes->addWidget(lblBkMode, 0, 0);
    modes->addWidget(cmbBkMode, 0, 1);
    modes->addWidget(lblGokan, 1, 0);
    modes->addWidget(cmbGokan, 1, 1);
    modes->addWidget(lblContainment, 2, 0);
    modes->addWidget(cmbContainment, 2, 1);
    modes->setColumnStretch(2, 1);
    cmbBkMode->setFixedWidth(261);
    cmbGokan->setFixedWidth(261);
    cmbContainment->setFixedWidth(234);
    opt->addLayout(modes);
    grpSetting = named(new QGroupBox(QStringLiteral("設定"), taboption), "grpSetting");
    auto *set = new QGridLayout(grpSetting);
    chkAnsiNull = check(QStringLiteral("ANSI NULL 規定値"), "chkAnsiNull", grpSetting);
    chkTrigger = check(QStringLiteral("再帰トリガ"), "chkTrigger", grpSetting);
    chkAutoUpdate = check(QStringLiteral("統計の自動更新"), "chkAutoUpdate", grpSetting);
    chkPageVerify = check(QStringLiteral("破損ページの検出"), "chkPageVerify", grpSetting);
    chkAutoClose = check(QStringLiteral("自動開始"), "chkAutoClose", grpSetting);
    chkAutoShrink = check(QStringLiteral("自動圧縮"), "chkAutoShrink", grpSetting);
    chkAutoCreate = check(QStringLiteral("統計の自動作成"), "chkAutoCreate", grpSetting);
    chkQuote = check(QStringLiteral("引用符で囲まれた識別子を使用"), "chkQuote", grpSetting);
    chkMultiDB = check(QString(), "chkMultiDB", grpSetting);
    chkMultiDB->hide();
    const QList<TzkCheckBox *> settings{chkAnsiNull,  chkTrigger,    chkAutoUpdate, chkPageVerify,
                                        chkAutoClose, chkAutoShrink, chkAutoCreate, chkQuote};
    // Fills the grid column by column with four boxes each: index 5 goes to row 1, column 1, and
    // index 7 to row 3, column 1.
    for (int i = 0; i < settings.size(); ++i)
        set->addWidget(settings[i], i % 4, i / 4);
    opt->addWidget(grpSetting);
    grdSetting = named(new TzkStringGrid(taboption), "grdSetting");
    grdSetting->installEventFilter(this);
    opt->addWidget(grdSetting, 1);
    pagObject->addTab(taboption, QStringLiteral("オプション"));

    tabSource = named(new QWidget, "tabSource");
    auto *src = new QVBoxLayout(tabSource);
    src->setContentsMargins(0, 0, 0, 0);
    fraMemo = named(new TfraMemo(tabSource), "fraMemo");
    src->addWidget(fraMemo);
    pagObject->addTab(tabSource, QStringLiteral("ソース"));
    tabGrant = named(new QWidget, "tabGrant");
    auto *gr = new QVBoxLayout(tabGrant);
    fraGrant = new TfraGrant(tabGrant);
    gr->addWidget(fraGrant);
    pagObject->addTab(tabGrant, QStringLiteral("権限"));

    // The grids' shapes.
    grdFile->SetFixedCols(0);
    grdFile->SetColCount(9);
    grdFile->SetRowCount(4);
    grdFile->SetHeader({QStringLiteral("論理名"), QStringLiteral("ファイルの種類"), QStringLiteral("ファイルグループ"),
                        QStringLiteral("初期サイズ(MB)"), QStringLiteral("パス"), QStringLiteral("ファイル名"),
                        QString(), QString(), QString()});
    const TzkGridEditStyle fileStyles[] = {geSimple, gePickList, gePickList, geSimple, geEllipsis,
                                           geSimple, geSimple,   geSimple,   geSimple};
    // Columns 6 to 8 get no normal width: they carry the growth, its unit (1 for 8-KB pages, 2 for
    // percent) and the size limit of each file. ShowFileGrowth and StoreFileGrowth move them
    // between the row and the growth panel, so their positions must stay as they are.
    const int fileWidths[] = {150, 150, 150, 100, 250, 100, -1, -1, -1};
    for (int c = 0; c < 9; ++c) {
        grdFile->SetEditStyles(c, fileStyles[c]);
        grdFile->SetColWidths(c, fileWidths[c]);
    }
    grdFile->SetGridMode(geAccess);
    grdFileGroup->SetFixedCols(0);
    grdFileGroup->SetColCount(4);
    grdFileGroup->SetRowCount(3);
    grdFileGroup->SetHeader({QStringLiteral("名前"), QStringLiteral("ファイル"), QStringLiteral("読み取り専用"),
                             QStringLiteral("デフォルト")});
    const TzkGridEditStyle groupStyles[] = {geSimple, geSimple, geCheckBox, geCheckBox};
    const int groupWidths[] = {150, 150, 100, 100};
    for (int c = 0; c < 4; ++c) {
        grdFileGroup->SetEditStyles(c, groupStyles[c]);
        grdFileGroup->SetColWidths(c, groupWidths[c]);
    }
    grdFileGroup->SetGridMode(geAccess);

    grdSetting->SetFixedCols(0);
    grdSetting->SetColCount(2);
    grdSetting->SetRowCount(2);
    grdSetting->SetHeader({QStringLiteral("設定項目"), QStringLiteral("設定値")});
    grdSetting->SetColWidths(0, 260);
    grdSetting->SetColWidths(1, 200);
    grdSetting->SetEditStyles(0, geSimple);
    grdSetting->SetEditStyles(1, gePickList);
    grdSetting->SetGridMode(geExcel);
    grdSetting->OnSelectCell = [this](TzkStringGrid *, int ACol, int ARow, bool &CanSelect) {
        grdSettingSelectCell(ACol, ARow, CanSelect);
    };
    grdSetting->OnGetPickListitems = [this](int ACol, int ARow, QStringList &Items) {
        grdSettingGetPickListitems(ACol, ARow, Items);
    };
    grdSetting->OnDrawCell = [this](TzkStringGrid *grid, int, int ARow, const QRect &Rect, TGridDrawState) {
        if (ARow < 1 || !OptionRowGrey(ARow))
            return;
        // Headings and rows that do not apply read as part of the frame.
        TzkGridCanvas *canvas = grid->Canvas();
        QPainter *p = canvas->Painter;
        p->fillRect(Rect, palette().color(QPalette::Button));
        p->setPen(palette().color(QPalette::ButtonText));
        // The column is worked out from the rectangle: a cell that starts left of column 1 is
        // drawn as column 0, any other as column 1. The text is drawn here as well, since the fill
        // has just covered the cell.
        const int col = Rect.left() < grid->CellRect(1, ARow).left() ? 0 : 1;
        p->drawText(Rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    grid->Cells(col, ARow));
    };
    // A click in the option grid marks the window modified even when no value changes. Whether
    // there is something to alter is settled later, when the shown rows are set against the saved
    // ones.
    grdSetting->OnClick = [this](TzkStringGrid *) { SetModified(true); };
    connect(cmbContainment, &QComboBox::activated, this, [this] { cmbContainmentChange(); });
    // Follows toggled, so the panel is enabled or disabled also when ShowFileGrowth ticks the box
    // from code for another row.
    connect(chkAutoExt, &QCheckBox::toggled, pnlAutoExt, &QWidget::setEnabled);
    ConnectHandlers();
}

// Runs once, as the last step of CreateControls. Most connections use signals that Qt emits for
// user input (clicked, activated), which lets loading set the controls freely. Those that also
// fire on changes from code, such as the name, the owner text and the source editor, mark the
// window modified during a load, and LoadDefinition clears that mark when it ends.
void Tfrmdb::ConnectHandlers()
{
    grdFile->OnSelectCell = [this](TzkStringGrid *, int ACol, int ARow, bool &CanSelect) {
        grdFileSelectCell(ACol, ARow, CanSelect);
    };
    grdFile->OnSetEditText = [this](TzkStringGrid *, int ACol, int ARow, const QString &Value) {
        grdFileSetEditText(ACol, ARow, Value);
    };
    grdFile->OnGetPickListitems = [this](int ACol, int ARow, QStringList &Items) {
        grdFileGetPickListitems(ACol, ARow, Items);
    };
    grdFile->OnEditButtonClick = [this](TzkStringGrid *) { grdFileEditButtonClick(); };
    // Sizes are whole megabytes.
    grdFile->OnKeyPress = [this](TzkStringGrid *, QChar &Key) {
        if (Key == QLatin1Char('.') && grdFile->Col() == 3)
            Key = QChar();
    };
    grdFileGroup->OnSelectCell = [this](TzkStringGrid *, int ACol, int ARow, bool &CanSelect) {
        grdFileGroupSelectCell(ACol, ARow, CanSelect);
    };
    grdFileGroup->OnSetEditText = [this](TzkStringGrid *, int ACol, int ARow, const QString &Value) {
        grdFileGroupSetEditText(ACol, ARow, Value);
    };
    PickFolder = [this](const QString &start) {
        // Browses this machine: useful for a local server only; typed text
        // is the main way to name the server's folder.
        return QFileDialog::getExistingDirectory(this, QStringLiteral("ファイル作成先を選択して下さい。"), start,
                                                 QFileDialog::ShowDirsOnly);
    };
    // Both delete buttons share one handler, which takes the grid from the current page and not
    // from the button.
    connect(btnColDelete, &QToolButton::clicked, this, [this] { btnColDeleteClick(); });
    connect(Btngrpdel, &QToolButton::clicked, this, [this] { btnColDeleteClick(); });

    // Reacts to changes from code too. The setText in Prepare therefore runs txtNameChange and
    // writes into the first two file rows, which Prepare or LoadDefinition fill again afterwards.
    connect(txtName, &QLineEdit::textChanged, this, [this] { txtNameChange(); });
    connect(cmbUser, &QComboBox::currentTextChanged, this, [this] { SetModified(true); });
    for (TzkCheckBox *c : {chkAnsiNull, chkAutoClose, chkAutoCreate, chkAutoShrink, chkAutoUpdate, chkFullTextIndex,
                           chkMultiDB, chkPageVerify, chkQuote, chkReadOnly, chkTrigger})
        connect(c, &QCheckBox::clicked, this, [this] { SetModified(true); });
    for (TzkComboBox *c : {cmbBkMode, cmbGokan, cmbSyogo})
        connect(c, &QComboBox::activated, this, [this] { SetModified(true); });
    connect(ChkAccess, &QCheckBox::clicked, this, [this] { ChkAccessClick(); });
    connect(chkAutoExt, &QCheckBox::clicked, this, [this] { chkAutoExtClick(); });
    for (TzkRadioButton *r : {radExtPercent, radExtMb})
        connect(r, &QRadioButton::clicked, this, [this] { rdgrpExtClick(); });
    for (TzkRadioButton *r : {radMaxLimited, radMaxUnlimited})
        connect(r, &QRadioButton::clicked, this, [this] { rdgrpfileMaxClick(); });
    connect(cmbSize, &QComboBox::activated, this, [this] { cmbSizeChange(); });
    connect(cmbEdition, &QComboBox::activated, this, [this] { cmbEditionChange(); });
    chkAutoExt->installEventFilter(this);

    actOutput = actlst->Add(QStringLiteral("actOutput"), QStringLiteral("出力(&P)"));
    actPrint = actlst->Add(QStringLiteral("actPrint"), QStringLiteral("印刷(&P)"));
    actSave = actlst->Add(QStringLiteral("actSave"), QStringLiteral("ファイル保存(&S)"));
    // Output, print and save build their text from the controls, so they are offered only while
    // the controls still match the loaded database: not for a new one and not with changes
    // pending.
    for (QAction *a : {actOutput, actPrint, actSave})
        actlst->SetOnUpdate(a, [this, a] { a->setEnabled(!Modified() && !IsNew()); });
    actlst->SetOnExecute(actPrint, [this] { actPrintExecute(); });
    actlst->SetOnExecute(actSave, [this] { actSaveExecute(); });
    mnuTool = new QMenu(QStringLiteral("データベース(&O)"), this);
    mnuTool->setObjectName(QStringLiteral("mnuTool"));
    // The delete command stays hidden: neither in the menu nor on a key.
    mnuTool->addAction(actCompile);
    // The source editor asks for completion candidates of this window.
    TakeCodeAssist(fraMemo->txtSQL);
    connect(fraMemo->txtSQL, &TzkMemo::OnChange, this, [this] { SetModified(true); });
}

// Before Prepare the name box is still empty, so the caption comes from the object name and schema
// the window was opened with. Afterwards it follows the name box and G_UserName, which
// BuildCreateScript refreshes from the owner box.
QString Tfrmdb::WindowCaption() const
{
    const TdmSQLServer *dm = Connection()->dmSQLServer;
    const QString name = m_prepared ? txtName->text() : ObjectName();
    const QString owner = m_prepared ? G_UserName : Schema();
    return DbWindowCaption(owner, name, dm->Server(), dm->DataBase());
}

// Puts the window into its new or existing state: caption, name fields and the pages that apply.
// Prepare has to come first, because the caption and the privilege check read the name box. It is
// called again when a broken-off run has created the database. In that case the definition is not
// loaded here, so the typed values survive until FinishIncompleteRun has collected them.
void Tfrmdb::ChangedIsNew()
{
    if (!m_prepared)
        Prepare();
    // A new database has no name yet to show; the caption an opening looks
    // for (WindowCaption) is the one an existing database's window carries.
    setWindowTitle(IsNew() ? QStringLiteral("データベース - 新規") : WindowCaption());
    SetTaskCaption(IsNew() ? QStringLiteral("新規") : txtName->text());
    EnableNameFields(IsNew());
    // Source and privileges exist only for a database on the server; on
    // Azure the privileges only from inside that database.
    TfrmObject *owner = Connection();
    pagObject->setTabVisible(pagObject->indexOf(tabSource), !IsNew());
    bool grant = !IsNew();
    // Prepare hides the option page on Azure, and it comes back here for an existing database. The
    // privilege page needs a connection standing in that same database, with the names compared
    // without regard to case.
    if (owner->IsAzure) {
        pagObject->setTabVisible(pagObject->indexOf(taboption), !IsNew());
        grant = grant && owner->g_DataBase.toLower() == txtName->text().toLower();
    }
    pagObject->setTabVisible(pagObject->indexOf(tabGrant), grant);
    if (IsNew()) {
        LoadDefinition(false);
        txtName->setFocus();
    }
}

QWidget *Tfrmdb::NameField() const
{
    return txtName;
}

void Tfrmdb::EnableNameFields(bool enabled)
{
    txtName->setEnabled(enabled);
    pnlUser->setEnabled(enabled);
}

bool Tfrmdb::SourceTabActive() const
{
    return pagObject->currentWidget() == tabSource;
}

// ChangedIsNew hides the source page exactly while the database is new, so BuildCompileScript uses
// this answer to choose between creating and altering.
bool Tfrmdb::IsSourceTabHidden() const
{
    return !pagObject->isTabVisible(pagObject->indexOf(tabSource));
}

bool Tfrmdb::IsCurrentDatabaseMaster() const
{
    return Connection()->g_DataBase.toLower() == QLatin1String("master");
}

// Runs once for a window, from ChangedIsNew or LoadObject, whichever comes first; a second run
// would add the list entries again. It fills what depends on the server rather than on the
// database, and puts a new database's defaults into the grids. The name has to be set before the
// rows, since setting it writes into the first two of them.
void Tfrmdb::Prepare()
{
    m_prepared = true;
    TfrmObject *owner = Connection();
    TdmSQLServer *dm = owner->dmSQLServer;
    const bool azure = owner->IsAzure;
    txtName->setText(ObjectName());
    G_UserName = Schema();

    pnlAzure->setVisible(azure);
    pnlAll->setVisible(!azure);
    if (azure) {
        pagObject->setTabVisible(pagObject->indexOf(tabFileGrp), false);
        pagObject->setTabVisible(pagObject->indexOf(taboption), false);
        for (QWidget *w : std::initializer_list<QWidget *>{
                 ChkAccess, radbtnsingle, radbtndbowner, chkReadOnly, cmbBkMode, chkAnsiNull, chkAutoClose, chkTrigger,
                 chkAutoShrink, chkAutoCreate, chkAutoUpdate, chkPageVerify, chkQuote, cmbGokan})
            w->setEnabled(false);
    }
    ShowConnectionColor(pnlPersonalColor, owner->MYSID);

    const QStringList &modes = DbRecoveryEntries();
    // On Azure the lists hold just what can be shown: the collation of the connected database, the
    // login and the full-text state. These fields are then disabled.
    if (azure) {
        cmbUser->setEditText(dm->Login());
        cmbBkMode->addItems(modes);
        cmbBkMode->setCurrentIndex(0);
        cmbGokan->addItems(AzureCompatibilityEntries());
        cmbGokan->setCurrentIndex(-1);
        TFDQuery *q = owner->OpenSQL(AzureCollationQuery(owner->g_DataBase));
        if (!q->Eof()) {
            cmbSyogoAzure->addItem(q->Fields(0)->AsString());
            cmbSyogoAzure->setCurrentIndex(0);
        }
        q = owner->OpenSQL(QStringLiteral("select serverproperty('IsFullTextInstalled')"));
        chkFullTextIndexAzure->setChecked(!q->Eof() && q->Fields(0)->AsString() == QLatin1String("1"));
        cmbUser->setEnabled(false);
        cmbSyogoAzure->setEnabled(false);
        chkFullTextIndexAzure->setEnabled(false);
        grdFileGroup->SetRowCount(2);
        grdFile->SetRowCount(2);
    } else {
        // Logins with ## in their name are SQL Server's internal ones and are left out. The list
        // is sorted without regard to case, and the login of the connection is proposed as the
        // owner.
        TFDQuery *q = owner->OpenSQL(QStringLiteral("select loginname from master..syslogins where loginname not "
                                                    "like'%##%' "));
        QStringList logins;
        for (q->First(); !q->Eof(); q->Next())
            logins << q->Fields(0)->AsString();
        logins.sort(Qt::CaseInsensitive);
        cmbUser->addItems(logins);
        cmbUser->setEditText(dm->Login());
        q = owner->OpenSQL(QStringLiteral("select * from ::fn_helpcollations()"));
        QStringList collations;
        for (q->First(); !q->Eof(); q->Next())
            collations << q->Fields(0)->AsString();
        cmbSyogo->addItems(collations);
        q = owner->OpenSQL(QStringLiteral("select serverproperty('collation')"));
        // The server's own collation is the proposal. When the query returns no row or the list
        // lacks that name, the index is -1 and nothing is selected.
        cmbSyogo->setCurrentIndex(q->Eof() ? -1 : cmbSyogo->findText(q->Fields(0)->AsString()));
        q = owner->OpenSQL(QStringLiteral("select serverproperty('IsFullTextInstalled')"));
        chkFullTextIndex->setEnabled(!q->Eof() && q->Fields(0)->AsString() == QLatin1String("1"));
        qryRootDir->Close();
        qryRootDir->SetSQL(DbRootDirQuery());
        qryRootDir->Open();
        G_RootDir = qryRootDir->Eof() ? QString() : qryRootDir->Fields(0)->AsString();
        qryRootDir->Close();

        const QString folder = DefaultDataFolder(G_RootDir);
        grdFile->SetRowCount(4);
        // A new database starts with one data and one log file in the default folder. The data
        // file grows by 128 pages, which is 128 * 8 KB = 1 MB. The log row has 10 with unit 2, so
        // it grows by 10 percent. Both have -1 as their limit, which means unlimited growth. The
        // empty names are completed by txtNameChange.
        grdFile->SetRows(1, {QString(), QStringLiteral("データ"), QStringLiteral("PRIMARY"), QString(), folder,
                             QString(), QStringLiteral("128"), QStringLiteral("1"), QStringLiteral("-1")});
        grdFile->SetRows(2,
                         {QStringLiteral("_log"), QStringLiteral("ログ"), QString::fromUtf8(kDbNoFilegroup), QString(),
                          folder, QString(), QStringLiteral("10"), QStringLiteral("2"), QStringLiteral("-1")});
        // The last row of the grid is kept empty as the place to type a further file;
        // MarkCellChange adds the next one as soon as it is used.
        grdFile->SetRows(3, QStringList(9));
        grdFileGroup->SetRowCount(3);
        grdFileGroup->SetRows(
            1, {QStringLiteral("PRIMARY"), QStringLiteral("1"), QStringLiteral("-1"), QStringLiteral("1")});
        grdFileGroup->SetRows(2, QStringList(4));
        // Brings the growth panel in line with row 1. Without it the panel would keep its initial
        // values, and the next StoreFileGrowth would write those into the row.
        ShowFileGrowth(1);
        btnColDelete->setEnabled(false);
        Btngrpdel->setEnabled(false);
        G_FGrpRowCnt = 2;

        ChkAccess->setChecked(false);
        radbtnsingle->setEnabled(false);
        radbtndbowner->setEnabled(false);
        radbtndbowner->setChecked(true);
        chkReadOnly->setChecked(false);
        cmbBkMode->addItems(modes);
        cmbBkMode->setCurrentIndex(0);

        m_serverVersion = dm->GetDBVersion(0);
        int selected = 0;
        cmbGokan->addItems(CompatibilityEntries(m_serverVersion, &selected));
        cmbGokan->setCurrentIndex(selected);

        // Versions above 8 show their options in the grid, version 8 and below in the check boxes,
        // so one of the two sets is hidden. Containment is added from version 11 on.
        const bool grid = m_serverVersion > 8;
        grpSetting->setVisible(!grid);
        ChkAccess->setVisible(!grid);
        GroupBox2->setVisible(!grid);
        chkReadOnly->setVisible(!grid);
        grdSetting->setVisible(grid);
        const bool containment = grid && m_serverVersion >= 11;
        lblContainment->setVisible(containment);
        cmbContainment->setVisible(containment);
        if (containment) {
            cmbContainment->addItems(DbContainmentEntries());
            cmbContainment->setCurrentIndex(0);
        }

        if (owner->g_DBVer <= 8) {
            for (TzkCheckBox *c : {chkAutoUpdate, chkPageVerify, chkAutoCreate})
                c->setChecked(true);
            for (TzkCheckBox *c : {chkAnsiNull, chkTrigger, chkMultiDB, chkAutoClose, chkAutoShrink, chkQuote})
                c->setChecked(false);
        } else if (IsNew()) {
            // The captions go in before the values, since ShowOptionItems sizes the grid for the
            // rows that ShowOptionValues then fills. An existing database gets its options in
            // LoadDefinition instead.
            FillOptionItems();
            ShowOptionItems();
            FillOptionGrid();
            ShowOptionValues();
        }
        if (!Schema().isEmpty())
            cmbUser->setCurrentIndex(cmbUser->findText(Schema()));
    }
    pagObject->setCurrentWidget(tabDefine);
}

// Returns true whenever it returns at all: a definition that cannot be read leaves LoadDefinition
// as an EAbort.
bool Tfrmdb::LoadObject()
{
    if (!m_prepared)
        Prepare();
    LoadDefinition(false);
    return true;
}

// Reads the database from the server into the controls, makes that the state to compare with, and
// then refreshes what depends on it: the script in script mode, the source text or the privileges
// when their page is open. For a new database nothing is read, and the defaults already shown
// become the saved state. WithDrop matters in script mode, where it asks for the drop script
// instead of the creation.
void Tfrmdb::LoadDefinition(bool WithDrop)
{
    TSQLWaitCursor wait;
    const bool azure = Connection()->IsAzure;
    // Runs on each way out, the EAbort included. Filling the controls fires handlers that mark the
    // window modified, so the mark can be cleared only at the very end. The count of loaded
    // filegroups leaves out the header and the entry row: header, PRIMARY and entry row are 3
    // rows, which gives 1.
    struct Finish
    {
        Tfrmdb *w;
        ~Finish()
        {
            w->SetModified(false);
            w->G_FGrpRowCnt = w->grdFileGroup->RowCount() - 2;
        }
    } finish{this};

    if (!IsNew()) {
        pnlUser->setEnabled(false);
        cmbUser->setEditText(G_UserName);
        // No catalogue means the definition could not be read. The user is told, except in script
        // mode where the window is hidden, and EAbort ends the load in both cases.
        const std::optional<TDbCatalogue> c = ReadDbCatalogue(Connection(), txtName->text(), m_serverVersion);
        if (!c) {
            if (!ScriptMode())
                Ask(QStringLiteral("定義情報を読み込めませんでした。"), MB_OK | MB_ICONERROR);
            throw EAbort();
        }
        TzkComboBox *coll = azure ? cmbSyogoAzure : cmbSyogo;
        const int index = coll->findText(c->Collation);
        coll->setCurrentIndex(index < 0 ? 0 : index);

        if (!azure) {
            // Old cells are cleared and the selection goes back to the first cell before the size
            // changes, so it cannot point at a row that is gone. While being filled the grid has
            // at least the header and one row; the exact count is set afterwards.
            grdFile->Clear();
            grdFile->SetRow(1);
            grdFile->SetCol(0);
            grdFile->SetRowCount(std::max(2, int(c->Files.size()) + 1));
            for (int r = 0; r < c->Files.size(); ++r)
                grdFile->SetRows(r + 1, c->Files[r]);
            grdFile->SetRowCount(int(c->Files.size()) + 1);
            ShowFileGrowth(1);

            grdFileGroup->Clear();
            grdFileGroup->SetRow(1);
            grdFileGroup->SetCol(0);
            grdFileGroup->SetRowCount(std::max(2, int(c->Groups.size()) + 1));
            for (int r = 0; r < c->Groups.size(); ++r)
                grdFileGroup->SetRows(r + 1, c->Groups[r]);
            grdFileGroup->SetRowCount(int(c->Groups.size()) + 1);

            if (Connection()->g_DBVer > 8) {
                // The value list is emptied before the options are looked at, so it stays empty
                // when they could not be read. FinishIncompleteRun relies on this to tell whether
                // the option controls show the server's state.
                FillOptionItems();
                ShowOptionItems();
                FOptionValues.clear();
                if (c->OptionsRead) {
                    chkFullTextIndex->setChecked(c->FullText);
                    if (c->RecoveryIndex >= 0)
                        cmbBkMode->setCurrentIndex(c->RecoveryIndex);
                    cmbGokan->setCurrentIndex(c->CompatIndex);
                    if (Connection()->DBVer >= 11)
                        cmbContainment->setCurrentIndex(c->ContainmentIndex);
                    FOptionValues = c->OptionValues;
                }
                ShowOptionValues();
            }
        }
    }
    // Has to follow the filling of the controls: what is saved here is what SavedScriptState
    // returns, and the alter script is the difference from it.
    SaveControls();

    // During a rebase only the controls and their saved values are wanted. Stopping here also
    // leaves the privilege grid alone, whose unsent changes have to outlast the reload.
    if (m_rebasing)
        return;
    if (ScriptMode()) {
        // A hidden window keeps its script out of the editor.
        m_scriptLines = WithDrop ? BuildDropScript() : BuildCreateScript();
    } else if (SourceTabActive()) {
        TzkMemo *memo = fraMemo->txtSQL;
        // The undo history is cleared after the text is assigned, so that undo cannot take the
        // editor back to the text from before the load.
        memo->Lines()->Assign(BuildCreateScript());
        memo->EditorUndoObj()->Clear();
        memo->SetRow(0);
        memo->SetCol(0);
    }
    if (pagObject->currentWidget() == tabGrant && !ScriptMode()) {
        fraGrant->setUpdatesEnabled(false);
        fraGrant->ShowData(txtName->text(), QString(), QString());
        fraGrant->setUpdatesEnabled(true);
    }
}

// Records the current values as the ones later changes are measured against. The growth radio
// buttons and number boxes are not in the list, because their values live in columns 6 to 8 of the
// file grid and are saved with it. A control added to the script state needs its Save here too,
// otherwise its change would be measured against an outdated value.
void Tfrmdb::SaveControls()
{
    for (TzkComboBox *c : {cmbUser, cmbSyogo, cmbSyogoAzure, cmbSize, cmbEdition, cmbBkMode, cmbGokan, cmbContainment})
        c->Save();
    for (TzkCheckBox *c :
         {chkFullTextIndex, chkAutoExt, chkFullTextIndexAzure, ChkAccess, chkReadOnly, chkAnsiNull, chkTrigger,
          chkAutoUpdate, chkPageVerify, chkAutoClose, chkAutoShrink, chkAutoCreate, chkQuote})
        c->Save();
    radbtnsingle->Save();
    radbtndbowner->Save();
    grdFile->Save();
    grdFileGroup->Save();
    grdSetting->Save();
}

// 0 is percent, 1 is megabytes and -1 is neither. StoreFileGrowth leaves the growth cells as they
// are on -1.
int Tfrmdb::ExtIndex() const
{
    return radExtPercent->isChecked() ? 0 : radExtMb->isChecked() ? 1 : -1;
}

int Tfrmdb::MaxIndex() const
{
    return radMaxLimited->isChecked() ? 0 : radMaxUnlimited->isChecked() ? 1 : -1;
}

// Shows one file row in the growth panel; StoreFileGrowth is the way back. An empty or "0" growth
// means the file does not grow and disables the panel. With 128 in column 6 and unit 1 the
// megabyte box shows 1; with 10 and unit 2 the percent box shows 10 and the megabyte box is
// emptied. Because it sets the controls from code, it does not mark the window modified.
void Tfrmdb::ShowFileGrowth(int ARow)
{
    const QString growth = grdFile->Cells(6, ARow);
    const QString max = grdFile->Cells(8, ARow);
    const bool grows = !growth.isEmpty() && growth != QLatin1String("0");
    chkAutoExt->setChecked(grows);
    pnlAutoExt->setEnabled(grows);
    // Every control shows this row: a value left from the row shown before
    // would be stored into this one.
    if (!grows) {
        txtPersentSize->clear();
        txtMbSize->clear();
    } else if (grdFile->Cells(7, ARow) == QLatin1String("1")) {
        radExtMb->setChecked(true);
        txtMbSize->setEnabled(true);
        txtMbSize->setText(DbPagesToMb(growth));
        txtPersentSize->setEnabled(false);
        txtPersentSize->clear();
    } else {
        radExtPercent->setChecked(true);
        txtPersentSize->setEnabled(true);
        txtPersentSize->setText(growth);
        txtMbSize->setEnabled(false);
        txtMbSize->clear();
    }
    // The limit is shown even when the file does not grow, so a stored limit stays visible in the
    // disabled panel. An empty cell is read as unlimited, just like -1.
    if (max.isEmpty() || max == QLatin1String("-1")) {
        radMaxUnlimited->setChecked(true);
        txtMaxsize->setEnabled(false);
        txtMaxsize->clear();
    } else {
        radMaxLimited->setChecked(true);
        txtMaxsize->setEnabled(true);
        txtMaxsize->setText(DbPagesToMb(max));
    }
}

namespace {

// Megabytes as typed or shown (a shown size may have decimals: 100 pages are
// 0.78125 MB) in whole 8-KB pages; not a number counts as 1 MB.
QString MbToPages(const QString &text)
{
    bool ok = false;
    const double mb = text.trimmed().toDouble(&ok);
    // 10 MB gives 10 * 1024 / 8 = 1280 pages, and 0.78125 MB gives back its 100 pages, so showing
    // a value and storing it again does not alter it.
    return FloatToStr(std::round((ok ? mb : 1.0) * 1024 / 8));
}

} // namespace

// Writes the growth panel into a file row. It has to be called while the panel still shows that
// row: when a number box or the auto-growth box loses the focus, when unlimited size is chosen,
// and from CheckFields before a compile. It does not mark the window modified; the handlers of the
// controls do that.
void Tfrmdb::StoreFileGrowth(int ARow)
{
    if (!chkAutoExt->isChecked()) {
        // A file that does not grow keeps its kind of growth and its limit:
        // only a new row takes the defaults.
        grdFile->SetCells(6, ARow, QStringLiteral("0"));
        if (grdFile->Cells(7, ARow).isEmpty())
            grdFile->SetCells(7, ARow, QStringLiteral("1"));
        if (grdFile->Cells(8, ARow).isEmpty())
            grdFile->SetCells(8, ARow, QStringLiteral("-1"));
        return;
    }
    // Percent is stored as typed with unit 2. Megabytes are converted to pages with unit 1, so 1
    // MB becomes 128. The pair must change together, or a number of pages would be read as a
    // percentage.
    if (ExtIndex() == 0) {
        grdFile->SetCells(6, ARow, txtPersentSize->text());
        grdFile->SetCells(7, ARow, QStringLiteral("2"));
    } else if (ExtIndex() == 1) {
        grdFile->SetCells(6, ARow, MbToPages(txtMbSize->text()));
        grdFile->SetCells(7, ARow, QStringLiteral("1"));
    }
    if (MaxIndex() == 0)
        grdFile->SetCells(8, ARow, MbToPages(txtMaxsize->text()));
    else if (MaxIndex() == 1)
        grdFile->SetCells(8, ARow, QStringLiteral("-1"));
}

// Shared check for the three number boxes. Empty text and text that is no number convert to 0 and
// are refused like a negative value. The warning is shown, the focus goes back and nothing is
// stored. With abort set, EAbort is thrown after that, otherwise the method just returns.
void Tfrmdb::growthExit(TzkNumEdit *edit, bool abort)
{
    // A shown size below 1 MB (0.78125) is a value, not a missing one.
    if (edit->text().trimmed().toDouble() <= 0) {
        Ask(QStringLiteral("値を入力してください。"), MB_OK | MB_ICONWARNING);
        edit->setFocus();
        if (abort)
            throw EAbort();
        return;
    }
    StoreFileGrowth(grdFile->Row());
}

void Tfrmdb::txtMaxsizeExit()
{
    growthExit(txtMaxsize, true);
}

void Tfrmdb::txtMbSizeExit()
{
    growthExit(txtMbSize, true);
}

void Tfrmdb::txtPersentSizeExit()
{
    growthExit(txtPersentSize, false);
}

// Turns leaving a growth control into storing its value, and refits the columns when the option
// grid changes its size. The event is only observed: it always goes on to the base class.
bool Tfrmdb::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == grdSetting && event->type() == QEvent::Resize)
        FormResize();
    // The auto-growth box is handled apart from the number boxes, since there is no number to
    // check. This is how switching growth off reaches the row as "0".
    if (event->type() == QEvent::FocusOut && watched == chkAutoExt)
        StoreFileGrowth(grdFile->Row());
    if (event->type() == QEvent::FocusOut && watched->isWidgetType() && static_cast<QWidget *>(watched)->isEnabled()) {
        // A disabled box is passed over, because choosing the other unit empties and disables it,
        // and checking it would then warn about a value nobody needs. The EAbort is caught here,
        // as Qt does not support exceptions leaving an event handler.
        try {
            if (watched == txtMaxsize)
                txtMaxsizeExit();
            else if (watched == txtMbSize)
                txtMbSizeExit();
            else if (watched == txtPersentSize)
                txtPersentSizeExit();
        } catch (const EAbort &) {
            // The warning was shown and the focus went back.
        }
    }
    return TfrmObjectEditor::eventFilter(watched, event);
}

// The print job is closed by the destructor of End, so it also ends when building the script or
// printing throws. The script is built inside the job for that reason.
void Tfrmdb::PrintDefinition()
{
    TfrmPrint::BeginPrint();
    struct End
    {
        ~End() { TfrmPrint::EndPrint(); }
    } end;
    const QStringList lines = BuildCreateScript();
    TfrmPrint::PrintSource(cmbUser->currentText() + QLatin1Char('.') + txtName->text(), lines, true);
}

void Tfrmdb::resizeEvent(QResizeEvent *event)
{
    TfrmObjectEditor::resizeEvent(event);
    FormResize();
}

void Tfrmdb::FormResize()
{
    // The layouts place the controls; the fixed widths shrink with a
    // narrow window so that every control keeps its right margin.
    const int W = pagObject->width();
    // Takes a control's wanted width and the margin to keep on its right. With the list at x =
    // 100, width 234 and margin 25, 359 pixels are needed; on a page of 300 the list becomes 300 -
    // 100 - 25 = 175 wide. It is never set below 20, and it regains its full width when the page
    // grows.
    auto fit = [this, W](QWidget *w, int width, int margin) {
        const int left = w->mapTo(pagObject, QPoint(0, 0)).x();
        w->setFixedWidth(W < left + width + margin ? std::max(20, W - left - margin) : width);
    };
    fit(cmbSyogo, 234, 25);
    fit(txtPersentSize, 57, 35);
    fit(txtMbSize, 57, 35);
    fit(txtMaxsize, 111, 35);
    fit(cmbBkMode, 261, 15);
    fit(cmbGokan, 261, 15);
    fit(cmbContainment, 234, 15);
    // The value column takes what the caption column leaves, less 30 pixels: a grid of 600 with
    // captions of 260 gives 310. If the value column has no width and the grid is narrower than
    // 330, the caption column gets the space instead.
    const int gw = grdSetting->width();
    if (grdSetting->ColWidths(1) > 0 || gw - 30 >= 300)
        grdSetting->SetColWidths(1, std::max(20, gw - grdSetting->ColWidths(0) - 30));
    else
        grdSetting->SetColWidths(0, std::max(40, gw - 30));
}

// --- Option grid ---------------------------------------------------------

void Tfrmdb::FillOptionItems()
{
    // Captions and default values are both read from DbOptionRowsFor with the same version, so
    // entry i of FOptionItems and entry i of FOptionValues belong to one option. Using another
    // version in one of the two places would shift the values against their captions.
    FOptionItems.clear();
    for (const TDbOptionRow *r : DbOptionRowsFor(Connection()->DBVer))
        FOptionItems << QString::fromUtf8(r->Caption);
}

void Tfrmdb::FillOptionGrid()
{
    // A new database's values; an existing one's come with its catalogue.
    FOptionValues.clear();
    for (const TDbOptionRow *r : DbOptionRowsFor(Connection()->DBVer))
        FOptionValues << QString::fromUtf8(r->NewValue);
}

// Option i stands in grid row i + 1, below the header. The grid is given at least two rows here,
// even when the list is empty.
void Tfrmdb::ShowOptionItems()
{
    grdSetting->SetRowCount(std::max(2, int(FOptionItems.size()) + 1));
    for (int i = 0; i < FOptionItems.size(); ++i)
        grdSetting->SetCells(0, i + 1, FOptionItems[i]);
}

// With no values read, the loop writes nothing and only the row count is set. The count follows
// the captions and not the values, so the captions stay visible then.
void Tfrmdb::ShowOptionValues()
{
    for (int i = 0; i < FOptionValues.size(); ++i)
        grdSetting->SetCells(1, i + 1, FOptionValues[i]);
    grdSetting->SetRowCount(int(FOptionItems.size()) + 1);
}

// A failing query is not reported: the drop-down offers the names read so far, or none, and the
// window stays usable.
void Tfrmdb::ListLanguageAliases(QStringList &Items)
{
    try {
        TFDQuery *q = Connection()->OpenSQL(LanguageAliasesQuery());
        for (q->First(); !q->Eof(); q->Next())
            Items << q->Fields(0)->AsString();
    } catch (const std::exception &) {
    }
}

QString Tfrmdb::OptionCaption(int ARow) const
{
    return grdSetting->Cells(0, ARow);
}

// Decides by the caption in column 0, so a heading or an unknown caption is not editable. Options
// tied to containment open once an entry after the first is chosen in the containment list.
// Cross-database ownership chaining is refused for the three system databases named here, because
// SQL Server does not let it be changed there.
bool Tfrmdb::OptionValueEditable(int ARow) const
{
    const TDbOptionRow *r = FindDbOptionRow(OptionCaption(ARow));
    if (!r || r->Edit == oeReadOnly)
        return false;
    if (r->Containment && cmbContainment->currentIndex() <= 0)
        return false;
    if (QString::fromUtf8(r->Caption) == QStringLiteral("複数データベースの組合せ所有権有効")) {
        const QString name = txtName->text();
        if (name == QLatin1String("master") || name == QLatin1String("model") || name == QLatin1String("tempdb"))
            return false;
    }
    return true;
}

// Used by the drawing handler. It uses the same containment condition as OptionValueEditable, so a
// row that looks grey for that reason also refuses input; change both together.
bool Tfrmdb::OptionRowGrey(int ARow) const
{
    const QString caption = OptionCaption(ARow);
    if (IsDbOptionHeading(caption))
        return true;
    const TDbOptionRow *r = FindDbOptionRow(caption);
    return r && r->Containment && cmbContainment->currentIndex() <= 0;
}

// Prepares the grid for the cell about to be selected. Captions are never editable, and an editor
// still open is closed when the new cell refuses input.
void Tfrmdb::grdSettingSelectCell(int ACol, int ARow, bool &CanSelect)
{
    Q_UNUSED(CanSelect)
    grdSetting->SetGridMode(geAccess);
    const bool editable = ACol == 1 && OptionValueEditable(ARow);
    TGridOptions options = grdSetting->Options();
    options.setFlag(goEditing, editable);
    grdSetting->SetOptions(options);
    if (!editable)
        grdSetting->SetEditorMode(false);
    const TDbOptionRow *r = FindDbOptionRow(OptionCaption(ARow));
    // The edit style belongs to the whole column, while options differ from row to row, so it is
    // set again at each selection: plain text for free values, a drop-down for the others.
    grdSetting->SetEditStyles(1, r && r->Edit == oeText ? geSimple : gePickList);
}

// Free-text options get no list. Languages are asked from the server each time, and an option
// without a list of its own offers ON and OFF.
void Tfrmdb::grdSettingGetPickListitems(int ACol, int ARow, QStringList &Items)
{
    Q_UNUSED(ACol)
    const TDbOptionRow *r = FindDbOptionRow(OptionCaption(ARow));
    if (!r || r->Edit == oeText)
        return;
    if (r->Edit == oeLanguage) {
        ListLanguageAliases(Items);
        return;
    }
    Items = r->PickList.isEmpty() ? QStringList{QStringLiteral("ON"), QStringLiteral("OFF")} : r->PickList;
}

void Tfrmdb::cmbContainmentChange()
{
    SetModified(true);
    // The containment choice decides which option rows are grey and editable, so the grid is
    // repainted at once although none of its cells changed.
    grdSetting->viewport()->update();
}

// --- Scripts ---------------------------------------------------------------

QList<QStringList> Tfrmdb::GridRows(const TzkStringGrid *grid, bool saved)
{
    // Reads the shown or the saved rows without the header, so entry 0 of the list is grid row 1.
    // Callers that write back add that 1 again. The empty entry row is part of the result where
    // the grid has one.
    QList<QStringList> rows;
    const int count = saved ? grid->SaveRowCount() : grid->RowCount();
    for (int r = 1; r < count; ++r)
        rows << (saved ? grid->SaveRows(r) : grid->Rows(r));
    return rows;
}

// Copies the controls as they stand into plain values, so the script builders need no window. For
// the differences it is paired with SavedScriptState: a field added here usually needs its saved
// counterpart there.
TDbScriptState Tfrmdb::ScriptState() const
{
    TDbScriptState s;
    s.Name = txtName->text();
    s.Files = GridRows(grdFile, false);
    s.Groups = GridRows(grdFileGroup, false);
    // isHidden tells whether the grid itself was hidden, whereas isVisible would also be false
    // when its page or the whole window is not shown, as in script mode.
    if (!grdSetting->isHidden() || Connection()->g_DBVer > 8)
        s.Options = GridRows(grdSetting, false);
    s.CollationIndex = cmbSyogo->currentIndex();
    s.Collation = cmbSyogo->currentText();
    s.FullText = chkFullTextIndex->isChecked();
    s.CompatIndex = cmbGokan->currentIndex();
    s.CompatText = cmbGokan->currentText();
    s.RecoveryIndex = cmbBkMode->currentIndex();
    s.RecoveryText = cmbBkMode->currentText();
    s.ContainmentIndex = cmbContainment->currentIndex();
    s.ContainmentText = cmbContainment->currentText();
    s.AnsiNull = chkAnsiNull->isChecked();
    s.AutoClose = chkAutoClose->isChecked();
    s.AutoCreate = chkAutoCreate->isChecked();
    s.AutoShrink = chkAutoShrink->isChecked();
    s.AutoUpdate = chkAutoUpdate->isChecked();
    s.Quote = chkQuote->isChecked();
    s.Trigger = chkTrigger->isChecked();
    s.ReadOnly = chkReadOnly->isChecked();
    s.Access = ChkAccess->isChecked();
    s.DbOwner = radbtndbowner->isChecked();
    s.Single = radbtnsingle->isChecked();
    s.PageVerify = chkPageVerify->isChecked();
    s.Owner = cmbUser->currentText();
    s.SizeIndex = cmbSize->currentIndex();
    s.SizeText = cmbSize->currentText();
    s.EditionIndex = cmbEdition->currentIndex();
    s.EditionText = cmbEdition->currentText();
    return s;
}

// Starts from the current state and replaces what has a saved value. The name and the list indexes
// stay the current ones, so a change in a list has to be found by comparing its text, not its
// index.
TDbScriptState Tfrmdb::SavedScriptState() const
{
    TDbScriptState s = ScriptState();
    s.Files = GridRows(grdFile, true);
    s.Groups = GridRows(grdFileGroup, true);
    s.Options = GridRows(grdSetting, true);
    s.Collation = cmbSyogo->SaveValue();
    s.FullText = chkFullTextIndex->SaveValue() == Qt::Checked;
    s.CompatText = cmbGokan->SaveValue();
    s.RecoveryText = cmbBkMode->SaveValue();
    s.ContainmentText = cmbContainment->SaveValue();
    s.AnsiNull = chkAnsiNull->SaveValue() == Qt::Checked;
    s.AutoClose = chkAutoClose->SaveValue() == Qt::Checked;
    s.AutoCreate = chkAutoCreate->SaveValue() == Qt::Checked;
    s.AutoShrink = chkAutoShrink->SaveValue() == Qt::Checked;
    s.AutoUpdate = chkAutoUpdate->SaveValue() == Qt::Checked;
    s.Quote = chkQuote->SaveValue() == Qt::Checked;
    s.Trigger = chkTrigger->SaveValue() == Qt::Checked;
    s.ReadOnly = chkReadOnly->SaveValue() == Qt::Checked;
    s.Access = ChkAccess->SaveValue() == Qt::Checked;
    s.DbOwner = radbtndbowner->SaveValue();
    s.Single = radbtnsingle->SaveValue();
    s.PageVerify = chkPageVerify->SaveValue() == Qt::Checked;
    s.Owner = cmbUser->SaveValue();
    s.SizeText = cmbSize->SaveValue();
    s.EditionText = cmbEdition->SaveValue();
    return s;
}

TDbScriptContext Tfrmdb::ScriptContext() const
{
    return DbScriptContextOf(Connection(), txtName->text(), m_serverVersion, !IsNew());
}

// The state is handed over as a variable the builder can change: the folders it puts into the
// files are copied back into the path column, so the grid shows what the script says. File r of
// the list is grid row r + 1. G_UserName takes over the owner just used.
QStringList Tfrmdb::BuildCreateScript()
{
    TSQLWaitCursor wait;
    TDbScriptState s = ScriptState();
    const QStringList lines = DbCreateScript(s, ScriptContext());
    // The folders as written, with their separators.
    for (int r = 0; r < s.Files.size(); ++r)
        if (grdFile->Cells(4, r + 1) != s.Files[r].value(4))
            grdFile->SetCells(4, r + 1, s.Files[r].value(4));
    G_UserName = cmbUser->currentText();
    return lines;
}

// Outside script mode the second argument is true. In script mode it depends on the Database
// option and is true for 0 and 1.
QStringList Tfrmdb::BuildDropScript() const
{
    TSQLWaitCursor wait;
    const int database = Options().Database;
    return DbDropScript(txtName->text(), !ScriptMode() || database == 0 || database == 1, ScriptContext());
}

// Appends the statements that lead from the saved state to the shown one. Its result depends on
// when SaveControls last ran, and FinishIncompleteRun uses it in the same way to find what is
// still to be applied. Folders are copied back to the grid as in BuildCreateScript.
void Tfrmdb::BuildAlterScript(QStringList &Lines)
{
    TSQLWaitCursor wait;
    TDbScriptState s = ScriptState();
    Lines << DbAlterScript(s, SavedScriptState(), ScriptContext());
    for (int r = 0; r < s.Files.size(); ++r)
        if (grdFile->Cells(4, r + 1) != s.Files[r].value(4))
            grdFile->SetCells(4, r + 1, s.Files[r].value(4));
}

// The creation lines are those LoadDefinition stored in script mode, so a load has to come first.
// The drop script is built on the spot.
QStringList Tfrmdb::BuildScript(bool drop) const
{
    return drop ? BuildDropScript() : m_scriptLines;
}

// Checks the input before a compile and tidies the file grid on the way: empty rows go, an entry
// row is added again, and each remaining row needs a name, kind, filegroup, size and path. A
// failed file check shows its message and ends in EAbort, and for an empty cell that cell is
// selected too.
void Tfrmdb::CheckFields()
{
    // A compile started from the keyboard may leave the focus in a number box, whose value would
    // then not have reached the grid yet.
    StoreFileGrowth(grdFile->Row());
    if (const QString message = NameFieldMessage(txtName->text(), IsNew() || txtName->IsChanged()); !message.isEmpty())
        FieldError(message, txtName);
    // The file grid is not used on Azure, so the checks below would refuse every compile there.
    if (Connection()->IsAzure)
        return;
    auto rowEmpty = [this](int r) {
        for (int c = 0; c <= 4; ++c)
            if (!grdFile->IsNull(c, r))
                return false;
        return true;
    };
    // Goes from the bottom up, so that deleting a row does not move rows still to be looked at.
    // Header and one row always remain. A row counts as empty when its first five columns are,
    // whatever its growth cells hold.
    for (int r = grdFile->RowCount() - 1; r >= 1; --r)
        if (rowEmpty(r) && grdFile->RowCount() > 2)
            grdFile->DeleteRow(r);
    bool data = false, log = false;
    for (int r = 1; r < grdFile->RowCount(); ++r) {
        data = data || grdFile->Cells(1, r) == QStringLiteral("データ");
        log = log || grdFile->Cells(1, r) == QStringLiteral("ログ");
    }
    if (!data || !log) {
        Ask(QStringLiteral("データファイル、ログファイルは最低1つずつ必要です。"), MB_OK | MB_ICONWARNING);
        throw EAbort();
    }
    // With the empty rows removed, the last row is normally a filled one, and the loop below
    // leaves the last row out. With the header, one data and one log file the grid grows from 3 to
    // 4 rows, and rows 1 and 2 are checked.
    if (!rowEmpty(grdFile->RowCount() - 1)) {
        grdFile->SetRowCount(grdFile->RowCount() + 1);
        grdFile->SetRows(grdFile->RowCount() - 1, QStringList(9));
    }
    static const char *const messages[] = {"論理名を指定して下さい。", "ファイルの種類を指定して下さい。",
                                           "ファイルグループを指定して下さい。", "初期サイズを指定して下さい。",
                                           "パスを指定して下さい。"};
    for (int r = 1; r < grdFile->RowCount() - 1; ++r) {
        for (int c = 0; c <= 4; ++c) {
            if (!grdFile->IsNull(c, r))
                continue;
            Ask(QString::fromUtf8(messages[c]), MB_OK | MB_ICONWARNING);
            pagObject->setCurrentWidget(tabDefine);
            grdFile->setFocus();
            grdFile->SetCol(c);
            grdFile->SetRow(r);
            throw EAbort();
        }
        if (grdFile->IsNull(6, r))
            StoreFileGrowth(r);
    }
}

TfraGrant *Tfrmdb::GrantChangeFrame() const
{
    return pagObject->currentWidget() == tabGrant ? fraGrant : nullptr;
}

// The source page sends its text as typed. Otherwise a hidden source page means a new database and
// gives the creation, and a visible one gives the alterations. Privilege changes are added when
// their page is the current one.
QStringList Tfrmdb::BuildCompileScript()
{
    QStringList sql;
    if (SourceTabActive())
        return TextToList(fraMemo->txtSQL->Lines()->GetTextStr());
    if (IsSourceTabHidden())
        sql = BuildCreateScript();
    else
        BuildAlterScript(sql);
    if (pagObject->currentWidget() == tabGrant) {
        QStringList grants;
        fraGrant->GetSource(grants);
        // A database permission holds in the database it is granted in, and
        // the alteration may leave the session in master. Azure has no use.
        if (!grants.isEmpty() && !Connection()->IsAzure)
            sql << UseText(txtName->text()).trimmed() << QStringLiteral("go");
        sql << grants;
    }
    return sql;
}

// Privilege changes count only while their page is open, the same condition under which
// BuildCompileScript sends them.
bool Tfrmdb::PendingChanges() const
{
    return pagObject->currentWidget() == tabGrant && fraGrant->IsChanged();
}

TfrmObjectEditor::TCompileNames Tfrmdb::CompileNames() const
{
    // No use line in the preview (the database may not exist yet); the
    // source history is kept under the database's own name.
    return {QString(), txtName->text(), cmbUser->currentText(), txtName->text(), 1};
}

QStringList Tfrmdb::DeleteScript() const
{
    return DbDropScript(txtName->text(), true, ScriptContext());
}

void Tfrmdb::RunDrop(const QStringList &sql)
{
    // The session stands in its logon database: that one is never dropped
    // from under it, as the database list refuses it too.
    if (txtName->text().trimmed().compare(Connection()->g_DataBase.trimmed(), Qt::CaseInsensitive) == 0) {
        Ask(QStringLiteral("ログインデータベースは削除できません。"), MB_OK | MB_ICONERROR);
        throw EAbort();
    }
    // DROP DATABASE refuses a transaction; the execution window shows how
    // it went, and a failed run raises EAbort before the success message.
    const TCommitFirst first(SessionConnection(Connection()));
    EditorServices().Execute(Connection(), sql);
}

TzkMemo *Tfrmdb::SourceEditor() const
{
    return fraMemo->txtSQL;
}

// --- Commands ----------------------------------------------------------------

void Tfrmdb::Compile()
{
    std::exception_ptr error;
    // A new database: CREATE DATABASE of a taken name is refused (1801), and
    // the rest of its script would then alter that other database (継続, or
    // the error box unticked). So a taken name stops the compile before its
    // first batch, and a refused CREATE DATABASE, ADD FILEGROUP or ADD FILE
    // (another connection took the name meanwhile) ends the run. A name free
    // then and taken after the run is the database this run made when its
    // CREATE was not refused: also when the link went down and the CREATE's
    // own answer was lost.
    m_nameTakenBeforeRun.reset();
    bool createRefused = false;
    {
        // Recognises the batches whose refusal must end the run. On the source page it answers
        // false, so the text typed there gets no such treatment.
        const auto creates = [this](const QStringList &batch) {
            return !SourceTabActive() && StorageCreatedBy(batch) != TStorageCreation::None;
        };
        TCompileRunWatch watch(
            [this] {
                // Runs before the first batch is sent. An existing database and the source page
                // need no check of the name.
                if (!IsNew() || SourceTabActive())
                    return;
                // The answer is kept for FinishIncompleteRun. It stays without a value when the
                // run failed before this point, and that is treated there as not created.
                m_nameTakenBeforeRun = DbExists(Connection(), txtName->text());
                if (*m_nameTakenBeforeRun) {
                    Ask(QStringLiteral("データベース「%1」は既に存在するため、作成されていません。"
                                       "入力した値はそのままです。")
                            .arg(txtName->text()),
                        MB_OK | MB_ICONWARNING);
                    throw EAbort();
                }
            },
            creates);
        try {
            TfrmObjectEditor::Compile();
            return;
        } catch (...) {
            // An error without an incomplete run, such as a failed input check, leaves nothing to
            // bring up to date, so it goes on unchanged. Otherwise it is kept and thrown again
            // after the window has caught up with the server.
            if (!watch.Incomplete())
                throw;
            error = std::current_exception();
            createRefused = watch.Refused(TStorageCreation::Database);
        }
    }
    // The source page runs its text as typed: that text is what stays.
    // The road's own end (its silent abort) follows what is said here.
    if (!SourceTabActive())
        FinishIncompleteRun(createRefused);
    std::rethrow_exception(error);
}

namespace {

// Rows 1 to the last of a grid, from the list (at least the header row and one).
void SetGridRows(TzkStringGrid *grid, const QList<QStringList> &rows)
{
    grid->SetRowCount(std::max(2, int(rows.size()) + 1));
    for (int r = 0; r < rows.size(); ++r)
        grid->SetRows(r + 1, rows[r]);
}

// The grid shows `rebase.Shown` and compares it with `rebase.Saved`.
void ApplyGridRebase(TzkStringGrid *grid, const TGridRebase &rebase)
{
    // The grid has no way here to take saved rows directly, so it first shows the saved ones,
    // records them with Save, and then gets the rows to display. In the opposite order the typed
    // rows would become the saved state and no difference would be left.
    SetGridRows(grid, rebase.Saved);
    grid->Save();
    SetGridRows(grid, rebase.Shown);
}

// Selects the entry if the list has it. In an editable box other text is shown as typed; in a
// fixed list the selection stays as it was.
void ShowComboText(TzkComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    if (index >= 0)
        box->setCurrentIndex(index);
    else if (box->isEditable())
        box->setEditText(text);
}

} // namespace

// Brings the window up to date after a run that stopped partway. It remembers what was typed and
// what it was compared with, reloads the server's state, and lays the typed changes over it. What
// then still differs is what the run did not reach: it is listed to the user and remains for the
// next compile.
void Tfrmdb::FinishIncompleteRun(bool createRefused)
{
    TfrmObject *owner = Connection();
    if (IsNew()) {
        // The name was free when the run began (a taken one stopped it
        // before anything was sent): a database of that name now is this
        // run's, unless the server refused its CREATE DATABASE.
        if (!m_nameTakenBeforeRun || createRefused || !DbExists(owner, txtName->text())) {
            Ask(QStringLiteral("データベースは作成されていません。入力した値はそのままです。"), MB_OK | MB_ICONWARNING);
            return;
        }
        // CREATE DATABASE went through: from now on the window alters it.
        SetIsNew(false);
        // Makes the source page visible, and with it BuildCompileScript switches from creating to
        // altering. Without this the next compile would try to create the database again.
        ChangedIsNew();
    }
    const QList<TzkComboBox *> combos{cmbUser,    cmbSyogo,  cmbSyogoAzure, cmbSize,
                                      cmbEdition, cmbBkMode, cmbGokan,      cmbContainment};
    const QList<TzkCheckBox *> checks{
        chkFullTextIndex, chkAutoExt,    chkFullTextIndexAzure, ChkAccess,     chkReadOnly,   chkAnsiNull, chkTrigger,
        chkAutoUpdate,    chkPageVerify, chkAutoClose,          chkAutoShrink, chkAutoCreate, chkQuote};
    const QList<TzkRadioButton *> radios{radbtnsingle, radbtndbowner};
    // Typed and earlier values have to be collected before the reload, because LoadDefinition
    // overwrites the controls and then saves them.
    QStringList comboTyped, comboBefore;
    for (TzkComboBox *c : combos) {
        comboTyped << c->currentText();
        comboBefore << c->SaveValue();
    }
    QList<Qt::CheckState> checkTyped, checkBefore;
    for (TzkCheckBox *c : checks) {
        checkTyped << c->checkState();
        checkBefore << c->SaveValue();
    }
    QList<bool> radioBefore;
    for (TzkRadioButton *r : radios)
        radioBefore << r->SaveValue();
    const QList<QStringList> filesTyped = GridRows(grdFile, false), filesBefore = GridRows(grdFile, true);
    const QList<QStringList> groupsTyped = GridRows(grdFileGroup, false), groupsBefore = GridRows(grdFileGroup, true);
    const QList<QStringList> optionsTyped = GridRows(grdSetting, false), optionsBefore = GridRows(grdSetting, true);
    const int currentFile = grdFile->Row();

    {
        // The destructor of Reset clears the flag also when the reload throws; otherwise later
        // loads would stop before the script, source and privilege parts.
        m_rebasing = true;
        struct Reset
        {
            bool &b;
            ~Reset() { b = false; }
        } reset{m_rebasing};
        LoadDefinition(false);
    }

    // The load read these from the server; the others it left as typed and
    // cannot read, so they keep what they were compared with before (their
    // statements are sent again, and set what is set already).
    const bool azure = owner->IsAzure;
    // Options count as read when LoadDefinition filled the value list. If not, the option controls
    // keep their earlier comparison values below.
    const bool optionsRead = !azure && owner->g_DBVer > 8 && !FOptionValues.isEmpty();
    QList<QObject *> read{azure ? static_cast<QObject *>(cmbSyogoAzure) : static_cast<QObject *>(cmbSyogo)};
    if (optionsRead)
        read << chkFullTextIndex << cmbBkMode << cmbGokan << cmbContainment;
    // A list read from the server has the fresh value as its saved one, and the typed text returns
    // only where the user had changed it. Say the recovery model was FULL and SIMPLE was typed: if
    // the server already has SIMPLE, shown and saved now agree; if it still has FULL, the
    // difference stays. A list not read gets back both its earlier saved value and its typed text.
    for (int i = 0; i < combos.size(); ++i) {
        const bool typed = comboTyped[i] != comboBefore[i];
        if (!read.contains(combos[i]))
            combos[i]->SetSaveValue(comboBefore[i]);
        if ((typed || !read.contains(combos[i])) && combos[i]->currentText() != comboTyped[i])
            ShowComboText(combos[i], comboTyped[i]);
    }
    // The same rule for the check boxes, with the full-text box being the one that can have been
    // read.
    for (int i = 0; i < checks.size(); ++i) {
        const bool typed = checkTyped[i] != checkBefore[i];
        if (!read.contains(checks[i]))
            checks[i]->SetSaveValue(checkBefore[i]);
        if ((typed || !read.contains(checks[i])) && checks[i]->checkState() != checkTyped[i])
            checks[i]->setCheckState(checkTyped[i]);
    }
    // The load does not touch these buttons, but SaveControls took their typed state as saved.
    // Putting the earlier state back keeps the change visible as a difference.
    for (int i = 0; i < radios.size(); ++i)
        radios[i]->SetSaveValue(radioBefore[i]);
    if (!azure) {
        ApplyGridRebase(grdFile, RebaseDbFiles(filesTyped, filesBefore, GridRows(grdFile, false)));
        const TGridRebase groups = RebaseDbGroups(groupsTyped, groupsBefore, GridRows(grdFileGroup, false));
        ApplyGridRebase(grdFileGroup, groups);
        // Replaces the count LoadDefinition derived from the grid, since typed groups may now
        // follow the loaded ones and their names must stay editable.
        G_FGrpRowCnt = groups.Loaded;
        TGridRebase options;
        // Options are merged by row position, so this is done only when both lists have the same
        // length. If the options were not read, the earlier saved rows stay the ones to compare
        // with and the typed rows are shown unchanged.
        options.Saved = optionsRead ? GridRows(grdSetting, false) : optionsBefore;
        options.Shown = optionsTyped;
        if (optionsRead && options.Saved.size() == optionsTyped.size())
            for (int r = 0; r < optionsTyped.size(); ++r)
                if (options.Shown[r].size() > 1)
                    options.Shown[r][1] = RebaseValue(optionsTyped[r].value(1), optionsBefore.value(r).value(1),
                                                      options.Saved[r].value(1));
        ApplyGridRebase(grdSetting, options);
        // The merged grid may have fewer rows than before, so the remembered row is limited to the
        // last one. The growth panel is then filled from it, because the reload left it showing
        // row 1.
        grdFile->SetRow(std::clamp(currentFile, 1, grdFile->RowCount() - 1));
        ShowFileGrowth(grdFile->Row());
    }

    QStringList rest;
    // Built after the merge, so it holds just what the server still lacks. It also decides the
    // modified mark, which the handlers fired above may have set meanwhile.
    BuildAlterScript(rest);
    const QStringList statements = ScriptStatements(rest);
    // The privilege page's changes stay in its grid, sent again by the next
    // compile (its grants and revokes set what is set already).
    SetModified(!statements.isEmpty() || PendingChanges());
    if (!statements.isEmpty())
        Ask(UnappliedText(statements), MB_OK | MB_ICONWARNING);
}

// The source page can be run at any time, the others need a change. On Azure the database pages
// also need a connection standing in master, and the option page cannot be compiled at all. A
// modified general page is thus disabled while connected to a user database, but a modified
// privilege page is not.
bool Tfrmdb::CompileEnabled() const
{
    bool enabled = Modified() || SourceTabActive();
    QWidget *page = pagObject->currentWidget();
    if (Connection()->IsAzure && page != tabGrant)
        enabled = enabled && IsCurrentDatabaseMaster() && page != taboption;
    return enabled;
}

void Tfrmdb::actPrintExecute()
{
    TfrmPrint::ShowWindow(cmbUser->currentText() + QLatin1Char('.') + txtName->text(), [this] { PrintDefinition(); });
}

void Tfrmdb::actSaveExecute()
{
    SaveScriptFile(cmbUser->currentText(), txtName->text(), BuildCreateScript());
}

// --- Handlers ----------------------------------------------------------------

void Tfrmdb::txtNameChange()
{
    // Each change of the name renames the first two files: "Sales" gives "Sales" and "Sales_log".
    // Logical names typed into those two rows are replaced as well. With fewer than three rows
    // there is no second file to name, so nothing is written.
    SetModified(true);
    if (Connection()->IsAzure || grdFile->RowCount() < 3)
        return;
    grdFile->SetCells(0, 1, txtName->text());
    grdFile->SetCells(0, 2, txtName->text() + QStringLiteral("_log"));
}

void Tfrmdb::ChkAccessClick()
{
    radbtndbowner->setEnabled(ChkAccess->isChecked());
    radbtnsingle->setEnabled(ChkAccess->isChecked());
    SetModified(true);
}

// Switching on sets the default growth and limit, switching off empties and disables the boxes.
// The unit is handled before the limit, since rdgrpfileMaxClick stores the row when unlimited is
// chosen and needs a number in the growth box by then. Switching off stores nothing itself; that
// happens when the check box loses the focus or in CheckFields.
void Tfrmdb::chkAutoExtClick()
{
    SetModified(true);
    const bool on = chkAutoExt->isChecked();
    pnlAutoExt->setEnabled(on);
    if (on) {
        rdgrpExtClick();
        rdgrpfileMaxClick();
        txtPersentSize->setText(QStringLiteral("10"));
        txtMbSize->setText(QStringLiteral("1"));
        txtMaxsize->setText(QStringLiteral("100"));
        return;
    }
    for (TzkNumEdit *e : {txtPersentSize, txtMbSize, txtMaxsize}) {
        e->setEnabled(false);
        e->clear();
    }
}

// Keeps one of the two growth boxes in use, starting at 10 percent or 1 MB, and empties the other.
// The focus moves to the box only if a unit button has it, so a call from chkAutoExtClick leaves
// the focus on the check box.
void Tfrmdb::rdgrpExtClick()
{
    SetModified(true);
    const bool percent = radExtPercent->isChecked();
    TzkNumEdit *on = percent ? txtPersentSize : txtMbSize;
    TzkNumEdit *off = percent ? txtMbSize : txtPersentSize;
    on->setEnabled(true);
    on->setText(percent ? QStringLiteral("10") : QStringLiteral("1"));
    off->setEnabled(false);
    off->clear();
    if (isActiveWindow() && (radExtPercent->hasFocus() || radExtMb->hasFocus()))
        on->setFocus();
}

void Tfrmdb::rdgrpfileMaxClick()
{
    SetModified(true);
    if (radMaxLimited->isChecked()) {
        txtMaxsize->setEnabled(true);
        txtMaxsize->setText(QStringLiteral("100"));
        if (isActiveWindow() && radMaxLimited->hasFocus())
            txtMaxsize->setFocus();
    } else {
        txtMaxsize->setEnabled(false);
        txtMaxsize->clear();
        // Unlimited is stored at once, because there is no box to fill in and leave. A limit is
        // stored when its box loses the focus or in CheckFields.
        StoreFileGrowth(grdFile->Row());
    }
}

// Web goes with 1GB and 5GB (indexes 0 and 1), Business with 10GB and more. Choosing 20GB while
// Web is selected switches to Business. The lists react to activated, which setCurrentIndex does
// not emit, so the two handlers do not call each other.
void Tfrmdb::cmbSizeChange()
{
    SetModified(true);
    const int size = cmbSize->currentIndex();
    if (size <= 1 && cmbEdition->currentIndex() == 1)
        cmbEdition->setCurrentIndex(0);
    else if (size >= 2 && cmbEdition->currentIndex() == 0)
        cmbEdition->setCurrentIndex(1);
}

// The reverse direction: Business with 5GB moves the size to 10GB, the smallest one for it, and
// Web with 20GB moves it back to 1GB.
void Tfrmdb::cmbEditionChange()
{
    SetModified(true);
    const int size = cmbSize->currentIndex();
    if (cmbEdition->currentIndex() == 1 && size <= 1)
        cmbSize->setCurrentIndex(2);
    else if (cmbEdition->currentIndex() == 0 && size >= 2)
        cmbSize->setCurrentIndex(0);
}

// Switching editing off also closes an open editor, which could otherwise still take input for a
// cell that refuses it.
void Tfrmdb::SetGridEditing(TzkStringGrid *grid, bool editable)
{
    TGridOptions options = grid->Options();
    options.setFlag(goEditing, editable);
    grid->SetOptions(options);
    if (!editable)
        grid->SetEditorMode(false);
}

// Typing into the last row turns it into a real one and adds a new empty row below: in a grid of 4
// rows, input in row 3 makes it 5. Empty text adds nothing. The window becomes modified when the
// cell differs from its saved value, and typing the old value back does not clear the mark.
void Tfrmdb::MarkCellChange(TzkStringGrid *grid, int ACol, int ARow, const QString &Value)
{
    if (!Value.isEmpty() && ARow == grid->RowCount() - 1) {
        grid->SetRowCount(grid->RowCount() + 1);
        grid->SetRows(grid->RowCount() - 1, QStringList(grid->ColCount()));
    }
    if (Modified() || grid->IsChangedCell(ACol, ARow))
        SetModified(true);
}

// Shows the growth of the selected row and decides what may be done with it. The first file cannot
// be removed, and a log file only while another log file remains, so that the minimum checked in
// CheckFields is kept.
void Tfrmdb::grdFileSelectCell(int ACol, int ARow, bool &CanSelect)
{
    Q_UNUSED(CanSelect)
    ShowFileGrowth(ARow);
    int logs = 0;
    for (int r = 1; r < grdFile->RowCount(); ++r)
        logs += grdFile->Cells(1, r) == QStringLiteral("ログ") ? 1 : 0;
    if (ARow == 1)
        btnColDelete->setEnabled(false);
    else if (grdFile->Cells(1, ARow) == QStringLiteral("ログ"))
        btnColDelete->setEnabled(logs > 1);
    else
        btnColDelete->setEnabled(true);
    // A file on the server keeps its kind, filegroup and place.
    const bool loaded = !grdFile->Cells(5, ARow).isEmpty();
    // The file name in column 5 is never typed, and its presence marks a file that came from the
    // server. For such a row the name and the initial size stay editable, while kind, filegroup
    // and path do not.
    const bool editable = ACol != 5 && !(loaded && (ACol == 1 || ACol == 2 || ACol == 4));
    SetGridEditing(grdFile, editable);
}

void Tfrmdb::grdFileSetEditText(int ACol, int ARow, const QString &Value)
{
    MarkCellChange(grdFile, ACol, ARow, Value);
}

// A log file belongs to no filegroup, so any kind other than data offers just the placeholder for
// none. A new database takes its groups from the filegroup page. An existing one asks the server,
// so a group typed on that page is offered after it has been compiled.
void Tfrmdb::grdFileGetPickListitems(int ACol, int ARow, QStringList &Items)
{
    if (ACol == 1) {
        Items = {QStringLiteral("データ"), QStringLiteral("ログ")};
        return;
    }
    if (ACol != 2)
        return;
    if (grdFile->Cells(1, ARow) != QStringLiteral("データ")) {
        Items = {QString::fromUtf8(kDbNoFilegroup)};
        return;
    }
    if (IsNew()) {
        for (int r = 1; r < grdFileGroup->RowCount(); ++r)
            Items << grdFileGroup->Cells(0, r);
        return;
    }
    TFDQuery *q = Connection()->OpenSQL(Connection()->Use(txtName->text())
                                        + QStringLiteral("select groupname from sysfilegroups"));
    for (q->First(); !q->Eof(); q->Next())
        Items << q->Fields(0)->AsString();
}

void Tfrmdb::grdFileEditButtonClick()
{
    const int row = grdFile->Row();
    const QString folder = PickFolder(grdFile->Cells(4, row));
    // An empty folder means the dialog was cancelled, and the path stays as it was.
    if (folder.isEmpty())
        return;
    grdFile->SetEditText(4, row, folder);
}

// Sets up the filegroup grid for the selected cell. The first row cannot be removed and its
// read-only box can only be viewed. The name of a loaded group is fixed, while a typed group can
// still be named.
void Tfrmdb::grdFileGroupSelectCell(int ACol, int ARow, bool &CanSelect)
{
    Q_UNUSED(CanSelect)
    Btngrpdel->setEnabled(ARow != 1);
    if (ARow == 1 && ACol == 2) {
        grdFileGroup->SetEditStyles(2, geViewCheckBox);
        return;
    }
    grdFileGroup->SetEditStyles(2, geCheckBox);
    // Rows up to this count came from the server, so the count has to follow each deletion;
    // btnColDeleteClick lowers it for that reason.
    if (ARow <= G_FGrpRowCnt) {
        if (ACol == 0) {
            SetGridEditing(grdFileGroup, false);
            return;
        }
        SetGridEditing(grdFileGroup, true);
    }
    if (ACol == 2 || ACol == 3) {
        grdFileGroup->SetEditorMode(false);
        return;
    }
    grdFileGroup->SetEditStyles(2, grdFileGroup->Checked(3, ARow) ? geViewCheckBox : geCheckBox);
    // Of the cells that get this far only the name can be typed; the number of files is shown for
    // information.
    SetGridEditing(grdFileGroup, ACol == 0);
}

void Tfrmdb::grdFileGroupSetEditText(int ACol, int ARow, const QString &Value)
{
    if (ACol == 3 && Value == QLatin1String("1")) {
        // One default filegroup, and it cannot be read-only.
        grdFileGroup->SetCells(2, ARow, QString());
        for (int r = 1; r < grdFileGroup->RowCount(); ++r)
            if (r != ARow && grdFileGroup->Cells(3, r) == QLatin1String("1"))
                grdFileGroup->SetCells(3, r, QString());
    }
    MarkCellChange(grdFileGroup, ACol, ARow, Value);
}

// Removes the selected row of the grid on the current page. The last row is the entry row and
// stays, so that there is always a place to type the next file or group.
void Tfrmdb::btnColDeleteClick()
{
    TzkStringGrid *grid = pagObject->currentWidget() == tabFileGrp ? grdFileGroup : grdFile;
    const int row = grid->Row();
    if (row >= grid->RowCount() - 1)
        return;
    // The loaded groups move up over the removed one: the rows below them,
    // the entry row included, are typed ones.
    if (grid == grdFileGroup && row <= G_FGrpRowCnt)
        --G_FGrpRowCnt;
    grid->setFocus();
    grid->DeleteRow(row);
    grid->viewport()->update();
    SetModified(true);
    // If the selection has moved onto the entry row, that row is emptied so that it starts blank.
    if (grid->Row() == grid->RowCount() - 1)
        grid->SetRows(grid->Row(), QStringList(grid->ColCount()));
    // The row that took the removed one's place is selected anew: its cells'
    // editing, and in the file grid the growth panel, which still showed the
    // removed row's values and would store them into this one.
    bool canSelect = true;
    if (grid == grdFile)
        grdFileSelectCell(grid->Col(), grid->Row(), canSelect);
    else
        grdFileGroupSelectCell(grid->Col(), grid->Row(), canSelect);
}

// --- Opening --------------------------------------------------------------

void RegisterAdminWindows()
{
    // Ties window names to the functions that open them, so the rest of the program can open these
    // windows by name and arguments. The database window is also registered as a script generator
    // under the same name, which keeps scripting apart from opening.
    RegisterWindow(QStringLiteral("Tfrmdb"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return TfrmObjectEditor::Open<Tfrmdb>(owner, a.DataBase, a.Schema, a.ObjectName);
    });
    RegisterScriptGenerator(QStringLiteral("Tfrmdb"), &DbWriteScript);
    RegisterAdminToolWindows();
    RegisterTbsWindow();
    // The list windows of the principals and the databases.
    RegisterWindow(QStringLiteral("TfrmDbList"),
                   [](TfrmObject *owner, const TOpenArgs &) -> QWidget * { return TfrmDbList::ShowWindow(owner); });
    RegisterWindow(QStringLiteral("TfrmUserList"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return TfrmUserList::ShowWindow(owner, a.DataBase);
    });
    RegisterStorageWindow();
}
