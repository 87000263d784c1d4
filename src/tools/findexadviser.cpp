/*
 * Shows which indexes a SQL statement uses and which new ones could help, and lets the user
 * create, rename, cost-test or drop them. An analysis starts in actExecExecute, which hands over
 * to m_advice; its results come back through ShowAdvice into two trees, lstIndex for what exists
 * and lstNewIndex for the proposals. The tree nodes are the data store from then on: names,
 * database, schema, table and state are read back from their sub-items when a command runs.
 * Commands that change the server run the analysis again so that the trees follow. m_busy keeps a
 * create and a cost test from overlapping, and runSafely ends exceptions at the edge of most
 * commands.
 */
#include "tools/findexadviser.h"

#include "admin/ftoollist.h"
#include "connection/fddlexec.h"
#include "connection/fddlpreview.h"
#include "connection/fobject.h"
#include "connection/fobject_delete.h"
#include "connection/fobject_open.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "controls/zkwraplayout.h"
#include "core/dsqlserver.h"
#include "core/zkCommonData.h"
#include "core/zkactions.h"
#include "core/zkapp.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksqllog.h"
#include "core/zkstsbar.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "platform/db/db.h"
#include "platform/graphics/colors.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"
#include "sqleditor/zksub_codeassist.h"
#include "sqlwindow/connectionbar.h"
#include "sqlwindow/fsql.h"
#include "sqlwindow/fsqllog.h"
#include "tools/tracesession.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Names both the stored window size and the registry key under GUI that holds the column limit, so
// a new value here would lose the users' stored settings.
const QString kLayoutKey = QStringLiteral("INDEXADVISER");
const QString kCaption = QStringLiteral("インデックスアドバイザ");
// Compared with a node's text when lstIndex is painted, so it must stay equal to the text the
// placeholder node is given.
const QString kNoIndex = QStringLiteral("(インデックスがありません)");
// The four state texts are data as well as captions: painting, selectedProposal and the delete
// question compare a node's state cell with them. A wording changed in just one place would break
// those tests.
const QString kUsed = QStringLiteral("使用");
const QString kUnused = QStringLiteral("未使用");
const QString kCreated = QStringLiteral("作成済");
const QString kNotCreated = QStringLiteral("未作成");
const QString kCRLF = QStringLiteral("\r\n");
const QString kColCountMessage = QStringLiteral("作成するインデックス列の上限数は1以上の整数で入力して下さい。");

// The object kind under which an index is opened and entered in the recent objects; both calls in
// mnuIndexOpenClick must use the same one.
constexpr int kIndexKind = 46;
// Sub-items of an index or proposal node.
constexpr int kSubType = 0;
// Sub-items count from 0 behind the node's own text, so sub-item 1 stands under the third caption.
// The trees have four captions, which ends at sub-item 2; 3 to 5 have no column and just carry the
// names that the commands need.
constexpr int kSubColumns = 1;
constexpr int kSubState = 2;
constexpr int kSubDatabase = 3;
constexpr int kSubSchema = 4;
constexpr int kSubTable = 5;

// An empty icon when the main form or its image list is missing, so the actions can be built
// without either.
QIcon mainImage(int image)
{
    return zkMainForm && zkMainForm->imgMain() ? zkMainForm->imgMain()->Icon(image) : QIcon();
}

QToolButton *commandButton(QToolBar *bar, const char *name, QAction *action)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setMinimumWidth(78);
    bar->addWidget(button);
    return button;
}

// QStringList::value gives an empty string beyond the end, so nodes without sub-items (the
// placeholder, for one) can be asked for a state and simply match none.
QString sub(const TzkTreeNode *node, int index)
{
    return node->SubItems().value(index);
}

// What the cost test creates and drops.
struct TProposal
{
    QString Name;
    QString Columns;
    QString Database;
    QString Schema;
    QString Table;
};

// Copies the strings out of the node. Create and test need them after steps that may run the
// analysis again, which refills the tree the node belongs to.
TProposal proposalOf(const TzkTreeNode *node)
{
    return {node->Text(), sub(node, kSubColumns), sub(node, kSubDatabase), sub(node, kSubSchema), sub(node, kSubTable)};
}

} // namespace

// ---------------------------------------------------------------- creation

TfrmIndexAdviser::TfrmIndexAdviser(TfrmObject *AOwner)
    : TzkForm(ToolWindowOwner(AOwner))
    , m_advice(std::make_unique<TIndexAdvice>(this))
{
    // The base class got the owner that ToolWindowOwner chose; where that is not the connection
    // window, the link is set here, because Connection() finds the session through OwnerForm().
    if (AOwner && OwnerForm() != AOwner)
        SetOwnerForm(AOwner);
    setObjectName(QStringLiteral("frmIndexAdviser"));
    SetHelpContext(10700);
    // Kept as a replaceable function: it edits the name in place and returns false on cancel.
    // actNameChangeExecute relies on both.
    AskIndexName = [](QWidget *, QString &name) {
        QString owner;
        return InputQueryDialog(QStringLiteral("インデックス名の変更"),
                                QStringLiteral("新しいインデックス名を入力して下さい。"), name, {}, {}, owner, false,
                                TzkInputCheck::Name);
    };
    // Comes before the connection steps below, which already use the combos, the query and the
    // colour strip made here.
    buildControls();

    InitForm();
    CreateTaskButton();
    SetIcon(134);
    // -1 stands for no history entry shown yet; positions count from 0.
    FLog = -1;
    FillConnectionCombo(cmbConnection);
    // Selects the session the window was opened from, so that the call below sets the window up
    // for that one and not for the first in the list.
    if (OwnerForm())
        cmbConnection->setCurrentIndex(GetItemIndexHasSessionID(cmbConnection, OwnerForm()->MYSID));
    // Called by hand because setting the index in code does not emit QComboBox::activated, the
    // signal that otherwise leads here.
    cmbConnectionChange();
    ShowMDIChild();
    txtSQL->setFocus();
}

TfrmIndexAdviser::~TfrmIndexAdviser() = default;

void TfrmIndexAdviser::buildControls()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    actObject = new TzkActionList(this, QStringLiteral("actObject"));
    // Makes an action with its hint, icon and handler. A negative image leaves it without an icon,
    // as actNameChange does.
    auto action = [this](const char *name, const QString &caption, int image, const QString &hint,
                         std::function<void()> run) {
        QAction *a = actObject->Add(QLatin1String(name), caption);
        a->setToolTip(hint);
        a->setStatusTip(hint);
        if (image >= 0)
            a->setIcon(mainImage(image));
        actObject->SetOnExecute(a, std::move(run));
        return a;
    };
    actExec = action("actExec", QStringLiteral("解析(&E)"), 28, QStringLiteral("入力したSQL文を解析します。"),
                     [this] { actExecExecute(); });
    actObject->SetOnUpdate(actExec, [this] { actExec->setEnabled(actExecEnabled()); });
    actPrev = action("actPrev", QStringLiteral("前(&P)"), 29, QStringLiteral("前の履歴を表示します。"),
                     [this] { actPrevExecute(); });
    actNext = action("actNext", QStringLiteral("次(&N)"), 30, QStringLiteral("次の履歴を表示します。"),
                     [this] { actNextExecute(); });
    // Wrapped in runSafely here, unlike actExec, whose handler already wraps itself.
    actLog = action("actLog", QStringLiteral("履歴(&L)"), 86, QStringLiteral("過去に実行したSQL文を一覧表示します。"),
                    [this] { runSafely([this] { actLogExecute(); }); });
    actExit =
        action("actExit", QStringLiteral("終了(&X)"), 42, QStringLiteral("画面を閉じます。"), [this] { Close(); });
    actCreate = action("actCreate", QStringLiteral("作成"), 15, QStringLiteral("インデックスを作成します。"),
                       [this] { runSafely([this] { actCreateExecute(); }); });
    actTest = action("actTest", QStringLiteral("テスト"), 43,
                     QStringLiteral("インデックス作成前と作成後のコストを比較します。"),
                     [this] { runSafely([this] { actTestExecute(); }); });
    actNameChange =
        action("actNameChange", QStringLiteral("名前の変更"), -1,
               QStringLiteral("作成するインデックスの名前を変更します。"), [this] { actNameChangeExecute(); });
    // Create, test and rename share one condition, so a single evaluation sets all three alike.
    actObject->SetOnUpdate(actCreate, [this] {
        const bool on = actCreateEnabled();
        actCreate->setEnabled(on);
        actTest->setEnabled(on);
        actNameChange->setEnabled(on);
    });
    actObject->SetOnUpdate(actTest, [this] { actTest->setEnabled(actCreateEnabled()); });
    actObject->SetOnUpdate(actNameChange, [this] { actNameChange->setEnabled(actCreateEnabled()); });

    // The tool bar, then the connection and the column limit; what does
    // not fit wraps to a second row.
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("pnlHeader"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(0);
    // Gets its colour in cmbConnectionChange, again at each switch of the connection.
    pnlPersonalColor = NewConnectionColorStrip(header);
    headerRow->addWidget(pnlPersonalColor);
    auto *wrap = new QWidget(header);
    auto *wrapLayout = new TzkWrapLayout(wrap);
    tolCmd = new QToolBar(wrap);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    tolCmd->setMovable(false);
    tolCmd->setIconSize(QSize(16, 16));
    btnExec = commandButton(tolCmd, "btnExec", actExec);
    btnPrev = commandButton(tolCmd, "btnPrev", actPrev);
    btnNext = commandButton(tolCmd, "btnNext", actNext);
    btnLog = commandButton(tolCmd, "btnLog", actLog);
    btnExit = commandButton(tolCmd, "btnExit", actExit);
    wrapLayout->addWidget(tolCmd);
    pnlName = CreateConnectionPanel(wrap, cmbConnection, cmbDatabase);
    wrapLayout->addWidget(pnlName);
    pnlColCount = new QWidget(wrap);
    pnlColCount->setObjectName(QStringLiteral("pnlColCount"));
    auto *countLayout = new QHBoxLayout(pnlColCount);
    countLayout->setContentsMargins(8, 0, 4, 0);
    countLayout->addWidget(new QLabel(QStringLiteral("作成するインデックス列の上限数"), pnlColCount));
    txtColCount = new TzkNumEdit(pnlColCount);
    txtColCount->setObjectName(QStringLiteral("txtColCount"));
    // Nine digits keep the number inside an int: 999,999,999 is below 2,147,483,647, while ten
    // digits could exceed it.
    txtColCount->setMaxLength(9);
    txtColCount->setFixedWidth(48);
    // The same default that LoadWindowLayout falls back to. The change handler is connected
    // further down, so this text does not run it.
    txtColCount->setText(QStringLiteral("2"));
    countLayout->addWidget(txtColCount);
    wrapLayout->addWidget(pnlColCount);
    headerRow->addWidget(wrap, 1);
    root->addWidget(header);

    splPanels = new QSplitter(Qt::Vertical, this);
    splPanels->setObjectName(QStringLiteral("splPanels"));
    splPanels->setChildrenCollapsible(false);

    pnlSQL = new QWidget(splPanels);
    pnlSQL->setObjectName(QStringLiteral("pnlSQL"));
    auto *sqlLayout = new QVBoxLayout(pnlSQL);
    sqlLayout->setContentsMargins(0, 0, 0, 0);
    splParam = new QSplitter(Qt::Horizontal, pnlSQL);
    splParam->setObjectName(QStringLiteral("splParam"));
    txtSQL = new TzkMemo(splParam);
    txtSQL->setObjectName(QStringLiteral("txtSQL"));
    if (zkMainForm)
        txtSQL->SetCaretPosBar(zkMainForm->stsMain());
    grdParam = new TzkStringGrid(splParam);
    grdParam->setObjectName(QStringLiteral("grdParam"));
    grdParam->SetColCount(2);
    grdParam->SetRowCount(2);
    grdParam->SetFixedRows(1);
    grdParam->SetFixedCols(0);
    grdParam->SetCells(0, 0, QStringLiteral("バインド変数名"));
    grdParam->SetCells(1, 0, QStringLiteral("値"));
    SetBindGridCells(grdParam);
    grdParam->setVisible(false);
    splParam->addWidget(txtSQL);
    splParam->addWidget(grdParam);
    splParam->setStretchFactor(0, 1);
    sqlLayout->addWidget(splParam);
    connect(txtSQL, &TEditor::CodeAssist, this, [this](const QPoint &caret) { WMCodeAssist(caret); });

    // Builds a panel with one tree and hands the tree back through the reference parameter, while
    // the panel itself is the return value.
    const auto treePanel = [this](const char *panelName, const char *treeName, const QStringList &captions,
                                  TzkTreeView *&tree) {
        auto *panel = new QWidget(splPanels);
        panel->setObjectName(QLatin1String(panelName));
        auto *layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        tree = new TzkTreeView(panel);
        tree->setObjectName(QLatin1String(treeName));
        if (zkMainForm)
            tree->SetImages(zkMainForm->imgMain());
        QList<TzkHeaderSection> sections;
        // Widths go by caption position, so a caption list may have at most four entries.
        const int widths[] = {260, 130, 300, 100};
        for (int i = 0; i < captions.size(); ++i)
            sections << TzkHeaderSection{captions.at(i), widths[i]};
        tree->SetHeaderSections(sections);
        layout->addWidget(tree);
        return panel;
    };
    pnlIndex = treePanel("pnlIndex", "lstIndex",
                         {QStringLiteral("現在のインデックス"), QStringLiteral("タイプ"), QStringLiteral("パラメータ"),
                          QStringLiteral("使用 / 未使用")},
                         lstIndex);
    pnlNewIndex = treePanel("pnlNewIndex", "lstNewIndex",
                            {QStringLiteral("作成するインデックス"), QStringLiteral("タイプ"),
                             QStringLiteral("パラメータ"), QStringLiteral("未作成/作成済")},
                            lstNewIndex);

    // The selected node in white on the menu highlight, as the lists of
    // the other tool windows; unused indexes and the placeholder red,
    // proposals that exist already grey.
    const auto selectedColours = [](QStyleOptionViewItem &option) {
        // The result tells the caller whether the node was selected. If so it stops there, so a
        // selected node keeps white text on the highlight even where it would otherwise be red or
        // grey.
        if (!(option.state & QStyle::State_Selected))
            return false;
        const QColor highlight = option.palette.color(QPalette::Active, QPalette::Highlight);
        // The inactive colours are set too, so the selection looks the same when another control
        // has the focus.
        option.palette.setColor(QPalette::Inactive, QPalette::Highlight, highlight);
        option.palette.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
        option.palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::white);
        return true;
    };
    lstIndex->OnAdvancedCustomDrawItem = [selectedColours](QStyleOptionViewItem &option, TzkTreeNode *node) {
        // Only nodes of level 1 are index rows; the nodes above them keep the normal colour.
        if (selectedColours(option) || !node || node->Level() != 1)
            return;
        // Two kinds of row turn red: one without sub-items, if it is the placeholder, and one with
        // sub-items, if its state is unused.
        if (node->SubItems().isEmpty() ? node->Text() == kNoIndex : sub(node, kSubState) == kUnused)
            option.palette.setColor(QPalette::Text, Qt::red);
    };
    lstNewIndex->OnAdvancedCustomDrawItem = [selectedColours](QStyleOptionViewItem &option, TzkTreeNode *node) {
        if (selectedColours(option) || !node || node->Level() != 1)
            return;
        if (sub(node, kSubState) == kCreated)
            option.palette.setColor(QPalette::Text, QColor(0x80, 0x80, 0x80));
    };

    popIndex = new QMenu(this);
    popIndex->setObjectName(QStringLiteral("popIndex"));
    mnuIndexOpen = popIndex->addAction(mainImage(17), QStringLiteral("開く(&O)"));
    mnuIndexOpen->setObjectName(QStringLiteral("mnuIndexOpen"));
    mnuIndexDelete = popIndex->addAction(mainImage(41), QStringLiteral("削除(&D)"));
    mnuIndexDelete->setObjectName(QStringLiteral("mnuIndexDelete"));
    connect(mnuIndexOpen, &QAction::triggered, this, [this] { runSafely([this] { mnuIndexOpenClick(); }); });
    connect(mnuIndexDelete, &QAction::triggered, this, [this] { runSafely([this] { mnuIndexDeleteClick(); }); });
    connect(popIndex, &QMenu::aboutToShow, this, [this] { popIndexPopup(); });
    lstIndex->OnContextPopup = [this](const QPoint &pos) { popIndex->popup(pos); };
    // Needs no test of the node: mnuIndexOpenClick returns at once when the selection is not an
    // index row.
    connect(lstIndex, &QAbstractItemView::doubleClicked, this, [this] { runSafely([this] { mnuIndexOpenClick(); }); });

    popNewIndex = new QMenu(this);
    popNewIndex->setObjectName(QStringLiteral("popNewIndex"));
    popNewIndex->addAction(actCreate);
    popNewIndex->addAction(actTest);
    popNewIndex->addAction(actNameChange);
    connect(popNewIndex, &QMenu::aboutToShow, this, [this] { popNewIndexPopup(); });
    lstNewIndex->OnContextPopup = [this](const QPoint &pos) { popNewIndex->popup(pos); };
    // A proposal that exists already gives no selectedProposal, so a double click on it or on a
    // parent node does nothing.
    connect(lstNewIndex, &QAbstractItemView::doubleClicked, this, [this] {
        if (selectedProposal())
            actNameChangeExecute();
    });

    splPanels->addWidget(pnlSQL);
    splPanels->addWidget(pnlIndex);
    splPanels->addWidget(pnlNewIndex);
    // QSplitter shares out the real height in these proportions; they are not fixed pixel heights.
    splPanels->setSizes({220, 200, 200});
    splPanels->setStyleSheet(QStringLiteral("QSplitter::handle { background-color: #D2D2D2; }"));
    root->addWidget(splPanels, 1);

    pnlButton = new QWidget(this);
    pnlButton->setObjectName(QStringLiteral("pnlButton"));
    auto *buttons = new QHBoxLayout(pnlButton);
    buttons->setContentsMargins(4, 4, 4, 4);
    buttons->addStretch(1);
    const auto panelButton = [this](const char *name, QAction *a) {
        auto *b = new QToolButton(pnlButton);
        b->setObjectName(QLatin1String(name));
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setMinimumWidth(90);
        // A click takes the focus, so the proposal stays offered while
        // the button is pressed.
        b->setFocusPolicy(Qt::StrongFocus);
        return b;
    };
    // actCreateEnabled compares the window's focus with these two buttons, so another button for
    // these actions would have to be added there as well.
    btnCreate = panelButton("btnCreate", actCreate);
    btnTest = panelButton("btnTest", actTest);
    buttons->addWidget(btnCreate);
    buttons->addWidget(btnTest);
    root->addWidget(pnlButton);

    // Owned by the window and used for code completion; cmbConnectionChange moves it to the
    // connection chosen.
    qrySQL = new TFDQuery(this);
    qrySQL->setObjectName(QStringLiteral("qrySQL"));

    // activated comes from the user's choice alone. DBChange can therefore refill the combo and
    // set its index without switching the connection.
    connect(cmbConnection, &QComboBox::activated, this, [this] { cmbConnectionChange(); });
    // textChanged also fires for text set in code, so a stored limit passes through the same check
    // as a typed one.
    connect(txtColCount, &QLineEdit::textChanged, this, [this] { txtColCountChange(); });
    resize(900, 640);
}

// The constructor has already shown the window and connected it; this adds the database and the
// statement and analyses at once. A failing analysis is reported inside actExecExecute, so the
// caller gets the window in that case too.
TfrmIndexAdviser *TfrmIndexAdviser::OpenForStatement(TfrmObject *connection, const QString &text,
                                                     const QString &database)
{
    auto *window = new TfrmIndexAdviser(connection);
    // A disabled combo means an Azure connection, whose database is left as it is. The choice must
    // come before the analysis below, which works on the database shown.
    if (window->cmbDatabase->isEnabled())
        SelectListedDatabase(window->cmbDatabase, database);
    window->txtSQL->Lines()->SetTextStr(text);
    window->actExecExecute();
    return window;
}

TfrmObject *TfrmIndexAdviser::Connection() const
{
    // Null without an owner, or when the owner's form is not an object window. Callers test for it
    // before each use.
    return OwnerForm() ? dynamic_cast<TfrmObject *>(OwnerForm()->Form()) : nullptr;
}

// Ends exceptions here and shows them, because Qt does not support an exception that leaves a slot
// and passes through its event loop.
void TfrmIndexAdviser::runSafely(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }
}

// ------------------------------------------------------- connection, layout

void TfrmIndexAdviser::cmbConnectionChange()
{
    // Comes first, since Connection() below looks at the owner that belongs to the chosen session.
    SwitchToolConnection(this, cmbConnection, false);
    TfrmObject *form = Connection();
    // The query is closed before it changes its connection, and gets none when there is no
    // session.
    qrySQL->Close();
    qrySQL->SetConnection(form && form->dmSQLServer ? form->dmSQLServer->Connection : nullptr);
    if (form) {
        const QString info = form->GetConnectInfo(QString(), QString(), true);
        setWindowTitle(kCaption + QStringLiteral(" - ") + info);
        SetTaskCaption(kCaption, info);
        ShowConnectionColor(pnlPersonalColor, form->MYSID);
        FillDatabaseCombo(cmbDatabase, form);
    }
    // A connection to Azure SQL Database cannot change its database with USE, so another choice
    // could not be carried out there.
    cmbDatabase->setEnabled(!(OwnerForm() && OwnerForm()->IsAzure));
}

// Refills the list after the sessions changed and looks for the window's own again. When that is
// no longer listed the index is -1, and the window closes, having no session left to work on.
void TfrmIndexAdviser::DBChange()
{
    const TzkConnectionWindow *own = OwnerForm();
    FillConnectionCombo(cmbConnection);
    const int index = own ? GetItemIndexHasSessionID(cmbConnection, own->MYSID) : -1;
    cmbConnection->setCurrentIndex(index);
    if (index < 0)
        Close();
}

void TfrmIndexAdviser::LoadWindowLayout()
{
    LoadToolWindowSize(this, kLayoutKey);
    TzkRegistry reg;
    // A missing value gives 2 and anything below 1 becomes 1, so a stored 0 does not bring up the
    // warning of txtColCountChange while the window opens.
    if (reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\") + kLayoutKey, true))
        txtColCount->SetValueInt(std::max(reg.GetInteger(QStringLiteral("ColCount"), 2), 1));
    grdParam->setVisible(false);
}

void TfrmIndexAdviser::SaveWindowLayout()
{
    SaveToolWindowSize(this, kLayoutKey);
    TzkRegistry reg;
    if (reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\") + kLayoutKey, true))
        reg.WriteInteger(QStringLiteral("ColCount"), txtColCount->ValueInt());
}

// Reacts to the exact text "0". An emptied box passes, so that the user can clear it and type a
// new number; after the warning the whole text is selected and the next digit replaces the 0.
void TfrmIndexAdviser::txtColCountChange()
{
    if (txtColCount->text() != QLatin1String("0"))
        return;
    ShowAppMessage(kColCountMessage, MB_ICONWARNING);
    FocusColumnLimit();
}

// ---------------------------------------------------------------- analysis

bool TfrmIndexAdviser::actExecEnabled() const
{
    const QString text = txtSQL->Lines()->GetTextStr();
    // A lone line break counts as empty. Blanks do not, so a text of spaces still leaves the
    // command enabled.
    return !text.isEmpty() && text != kCRLF;
}

// The exception handling sits here and not at the callers, so a reload after a delete, or from a
// scope guard whose destructor must not throw, can call this directly.
void TfrmIndexAdviser::actExecExecute()
{
    runSafely([this] { m_advice->actExecExecute(); });
}

void TfrmIndexAdviser::Reload()
{
    actExecExecute();
}

// False for any other editor leaves the key to it; true tells the caller that F5 has been dealt
// with.
bool TfrmIndexAdviser::EditorF5(TzkMemo *memo)
{
    // The one reload path, as F5 anywhere else in the window takes it.
    if (memo != txtSQL)
        return false;
    SendFormMessage(this, WM_RELOAD);
    return true;
}

bool TfrmIndexAdviser::FormKeyDown(QKeyEvent *event)
{
    // The tree has no key event of its own: Enter opens, Delete drops.
    if (event->modifiers() == Qt::NoModifier && focusWidget() == lstIndex) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: runSafely([this] { mnuIndexOpenClick(); }); return true;
        case Qt::Key_Delete: runSafely([this] { mnuIndexDeleteClick(); }); return true;
        default: break;
        }
    }
    // Every other key, and these keys while another control has the focus, goes the normal way.
    return TzkForm::FormKeyDown(event);
}

QString TfrmIndexAdviser::ChosenDatabase() const
{
    return cmbDatabase->currentText();
}

int TfrmIndexAdviser::ColumnLimit() const
{
    return txtColCount->ValueInt();
}

// Copies the lines, so the result does not change when the editor's text does.
QStringList TfrmIndexAdviser::StatementLines() const
{
    QStringList lines;
    const auto *list = txtSQL->Lines();
    for (int i = 0; i < list->Count(); ++i)
        lines << list->Get(i);
    return lines;
}

QString TfrmIndexAdviser::StatementSelection() const
{
    return txtSQL->SelText();
}

// The editor itself, not a copy; the window goes on owning it.
ISqlErrorSelection *TfrmIndexAdviser::ErrorSelection()
{
    return txtSQL;
}

void TfrmIndexAdviser::FocusEditor()
{
    txtSQL->setFocus();
}

void TfrmIndexAdviser::FocusColumnLimit()
{
    txtColCount->setFocus();
    txtColCount->selectAll();
}

void TfrmIndexAdviser::CheckBind()
{
    grdParam->setVisible(false);
}

// Adds an entry only for a modified text, so running the same statement again, or one just fetched
// from the history, makes no duplicate. A history size of 0 turns recording off.
void TfrmIndexAdviser::RecordHistory()
{
    // The shared lists the SQL window keeps, so its next write of the
    // index holds this entry too. The analysis records its text first and
    // stops where that fails: said with the file and the cause, and that
    // nothing was sent. The text stays modified, so the next try records it.
    if (txtSQL->Modified() && zkOption.SQLBuf > 0) {
        // The exception leaves the method before the modified flag is cleared below, which is what
        // keeps the text due for recording.
        try {
            AddSQLLog(txtSQL->Lines()->GetTextStr());
        } catch (const Exception &e) {
            throw Exception(QStringLiteral("SQL履歴を保存できませんでした。\n") + e.message()
                            + QStringLiteral("\nSQL は解析していません。"));
        }
        // A new entry goes to position 0 and the older ones lie behind it. FLog and FLogShown are
        // set together, so stepping back continues from the statement just run.
        FLog = 0;
        FLogShown = TSQLLogShown::At(0);
    }
    txtSQL->SetModified(false);
}

// Replaces the contents of both trees, so a node pointer taken before an analysis must not be used
// after it.
void TfrmIndexAdviser::ShowAdvice(const TIndexAdviceResult &result)
{
    FillAdviceTree(lstIndex, result.Existing);
    FillAdviceTree(lstNewIndex, result.Proposals);
}

// ----------------------------------------------------------------- history

void TfrmIndexAdviser::setEditorText(const QString &text)
{
    txtSQL->Lines()->BeginUpdate();
    txtSQL->Lines()->SetTextStr(text);
    txtSQL->Lines()->EndUpdate();
    // Text from the history is no new text: left modified, the next analysis would record it a
    // second time.
    txtSQL->SetModified(false);
    // Without this, undo could bring the former statement back under a history position that no
    // longer fits it.
    txtSQL->EMEmptyUndoBuffer();
    txtSQL->SetRowCol(0, 0);
}

void TfrmIndexAdviser::stepLog(int delta)
{
    // A message about the history is shown without the hourglass.
    const std::optional<QString> text = StepSQLLog(FLog, FLogShown, delta);
    // Without a text the editor stays as it is, with the user's statement and undo steps.
    if (text) {
        TSQLWaitCursor wait;
        setEditorText(*text);
    }
}

void TfrmIndexAdviser::actPrevExecute()
{
    // Positions grow with age: from the newest entry, 0, one step back leads to 1.
    stepLog(1);
}

void TfrmIndexAdviser::actNextExecute()
{
    // The opposite step, towards position 0 and the newest entry.
    stepLog(-1);
}

void TfrmIndexAdviser::actLogExecute()
{
    const QString answer = TfrmSQLLog::ShowWindow(this);
    if (answer.isEmpty())
        return;
    bool ok = false;
    // The answer is one letter and a position: "F3" means entry 3 of the favourites, and any other
    // letter with 3 means entry 3 of the history.
    const int position = answer.mid(1).toInt(&ok);
    if (!ok || position < 0)
        return;
    const bool favourite = answer.at(0) == QLatin1Char('F');
    const QStringList &list = favourite ? SQLLogFList : SQLLogList;
    // The position is checked against the list it will index, since the two lists differ in
    // length.
    if (position >= list.size())
        return;
    // A message about the history is shown without the hourglass.
    const std::optional<QString> text = LoadListedSQLLogFile(list.at(position), favourite);
    if (!text)
        return;
    FLog = position;
    // A favourite's position counts in its own list, so no history entry is marked as shown for
    // it.
    FLogShown = favourite ? TSQLLogShown() : TSQLLogShown::At(position);
    TSQLWaitCursor wait;
    setEditorText(*text);
}

// -------------------------------------------------------- existing indexes

TzkTreeNode *TfrmIndexAdviser::selectedIndex() const
{
    TzkTreeNode *node = lstIndex->Selected();
    // More than five sub-items means that database, schema and table, up to index 5, are all
    // there. Parent nodes and the placeholder fail the test, so whoever gets a node may read its
    // names freely.
    if (!node || node->Level() != 1 || node->SubItems().size() <= kSubTable)
        return nullptr;
    return node;
}

void TfrmIndexAdviser::popIndexPopup()
{
    const bool on = selectedIndex() != nullptr;
    mnuIndexOpen->setEnabled(on);
    mnuIndexDelete->setEnabled(on);
}

void TfrmIndexAdviser::mnuIndexOpenClick()
{
    TzkTreeNode *node = selectedIndex();
    TfrmObject *form = Connection();
    if (!node || !form)
        return;
    const QString database = sub(node, kSubDatabase);
    const QString schema = sub(node, kSubSchema);
    const QString table = sub(node, kSubTable);
    // Null when that index's window was open already and came to the front.
    if (!form->OpenObject(kIndexKind, database, schema, node->Text(), zkOption.OpenMode, false, 0, table))
        return;
    // Reached only for a newly opened window, so bringing an open one to the front does not touch
    // the recent objects.
    if (zkMainForm)
        zkMainForm->RecentObjectCheck(kIndexKind, database, schema, node->Text(), table);
}

// The text begins with a blank because callers append it straight to the text of Use. For schema
// dbo, table T and index IX it gives " drop index [IX] on [dbo].[T]" on Azure and " drop index
// [dbo].[T].[IX]" elsewhere.
QString TfrmIndexAdviser::DropIndexSQL(bool IsAzure, const QString &Schema, const QString &Table, const QString &Index)
{
    // The names come from the catalogue or out of the statement's
    // brackets: they are names, never bracketed text.
    const QString table = BracketCatalogName(Schema) + QLatin1Char('.') + BracketCatalogName(Table);
    if (IsAzure)
        return QStringLiteral(" drop index ") + BracketCatalogName(Index) + QStringLiteral(" on ") + table;
    return QStringLiteral(" drop index ") + table + QLatin1Char('.') + BracketCatalogName(Index);
}

// The plain name behind a proposal's text, for a drop that must match what BracketName created.
// "[IX_1]", with or without blanks around it, becomes IX_1; a text without brackets comes back
// unchanged, outer blanks included.
QString TfrmIndexAdviser::ProposalIndexName(const QString &Text)
{
    const QString trimmed = Text.trimmed();
    const QString name = UnbracketName(trimmed);
    return name != trimmed ? name : Text;
}

QStringList TfrmIndexAdviser::CreateIndexScript(const QString &UseText, const QString &Text, const QString &Schema,
                                                const QString &Table, const QString &Columns)
{
    // One entry per statement: a name may hold a line break, which only
    // the log window's own cut at CR LF may take apart.
    QStringList script;
    // A closing CR LF is cut off, as each entry stands for whole lines and would otherwise bring
    // an empty one. Without a use text the script starts at the first "go".
    if (!UseText.isEmpty())
        script << (UseText.endsWith(kCRLF) ? UseText.chopped(2) : UseText);
    // The index name goes through BracketName because the user may have typed brackets around it;
    // schema and table are plain names and go through BracketCatalogName. Columns is inserted as
    // it stands, so it must already be a valid column list.
    script << QStringLiteral("go")
           << QStringLiteral("CREATE INDEX ") + BracketName(Text) + kCRLF + QStringLiteral("ON ")
                  + BracketCatalogName(Schema) + QLatin1Char('.') + BracketCatalogName(Table) + QLatin1Char('(')
                  + Columns + QLatin1Char(')')
           << QStringLiteral("go");
    return script;
}

// The same index as in CreateIndexScript, but as a single text without "go", which is a separator
// for client tools and not a statement the server understands.
QString TfrmIndexAdviser::TestCreateIndexSQL(const QString &UseText, const QString &Text, const QString &Schema,
                                             const QString &Table, const QString &Columns)
{
    return UseText + kCRLF + QStringLiteral("create index ") + BracketName(Text) + kCRLF + QStringLiteral("on ")
           + BracketCatalogName(Schema) + QLatin1Char('.') + BracketCatalogName(Table) + QLatin1Char('(') + Columns
           + QLatin1Char(')');
}

void TfrmIndexAdviser::mnuIndexDeleteClick()
{
    TzkTreeNode *node = selectedIndex();
    TfrmObject *form = Connection();
    if (!node || !form)
        return;
    // An index this statement does not use may still serve others, so the question for an unused
    // one says so.
    const QString question =
        sub(node, kSubState) == kUnused
            ? QStringLiteral("このインデックスが他のSQLで使用される場合もありますが、\r\nインデックスを削除しますか？")
            : QStringLiteral("インデックスを削除しますか？");
    // The second button, No, is the default, so a stray Enter does not drop the index.
    if (ShowAppMessage(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    // The use text and the drop travel together, so the drop runs in the index's own database
    // whatever the current one is.
    form->ExecuteSQL(form->Use(sub(node, kSubDatabase))
                     + DropIndexSQL(form->IsAzure, sub(node, kSubSchema), sub(node, kSubTable), node->Text()));
    // Refills the trees before the message appears. The node must not be used from here on.
    actExecExecute();
    ShowAppMessage(QStringLiteral("インデックスが削除されました。"), MB_ICONINFORMATION);
}

// --------------------------------------------------------------- proposals

TzkTreeNode *TfrmIndexAdviser::selectedProposal() const
{
    TzkTreeNode *node = lstNewIndex->Selected();
    // An existing proposal is refused, and so is any node without sub-items, whose empty state
    // does not equal the text for not created.
    if (!node || node->Level() != 1 || sub(node, kSubState) != kNotCreated)
        return nullptr;
    return node;
}

bool TfrmIndexAdviser::actCreateEnabled() const
{
    // The window's own focus: it comes back to that control when the
    // window is active again.
    const QWidget *focus = focusWidget();
    return !m_busy && (focus == lstNewIndex || focus == btnCreate || focus == btnTest) && selectedProposal();
}

void TfrmIndexAdviser::popNewIndexPopup()
{
    // No focus test as in actCreateEnabled: the menu belongs to the proposal tree, so a selected
    // proposal is enough.
    const bool on = !m_busy && selectedProposal() != nullptr;
    actCreate->setEnabled(on);
    actTest->setEnabled(on);
    actNameChange->setEnabled(on);
}

void TfrmIndexAdviser::actCreateExecute()
{
    TzkTreeNode *node = selectedProposal();
    TfrmObject *form = Connection();
    if (!node || !form || m_busy)
        return;
    const TProposal p = proposalOf(node);
    // A created proposal shows as an existing index once read again,
    // whatever became of the script.
    const auto again = qScopeGuard([this] { actExecExecute(); });
    QStringList lines = CreateIndexScript(form->Use(p.Database), p.Name, p.Schema, p.Table, p.Columns);
    // Cancelling the preview creates nothing, but the guard above still runs the analysis on the
    // way out.
    if (!TfrmDDLPreview::ShowWindow(lines, p.Database, BracketCatalogName(p.Schema), p.Name))
        return;
    // One create at a time: a second click while the script runs and its
    // log stays open would send it again.
    m_busy = true;
    // Declared after the other guard and so released before it: m_busy is already false when the
    // closing analysis runs. Swapping the two would run that analysis while the window still
    // counts as busy.
    const auto idle = qScopeGuard([this] { m_busy = false; });
    TfrmDDLExec::ShowWindow(form, lines);
    // Waits inside the method, so that both guards act after the script and not right after its
    // start.
    TfrmDDLExec::WaitProc();
}

void TfrmIndexAdviser::actNameChangeExecute()
{
    TzkTreeNode *node = selectedProposal();
    if (!node)
        return;
    // Works on a copy, so a cancel leaves the node's name as it was.
    QString name = node->Text();
    for (;;) {
        if (!AskIndexName(this, name))
            return;
        if (!name.trimmed().isEmpty())
            break;
        // A blank answer is not accepted: the question comes again with the current name filled
        // in.
        name = node->Text();
    }
    // The node's text is the name that create and test read later, so nothing else has to be
    // updated.
    node->SetText(name);
}

// The sign shows the effect of the index: 1.5 before and 0.5 after gives a minus and the formatted
// 1.0, a gain. FormatPlanCost always gets a positive difference. A text that is not a number
// counts as 0.
QString TfrmIndexAdviser::CostDifference(const QString &Before, const QString &After)
{
    const double before = TextToFloatDef(Before, 0);
    const double after = TextToFloatDef(After, 0);
    if (before > after)
        return QLatin1Char('-') + FormatPlanCost(before - after);
    if (before < after)
        return QLatin1Char('+') + FormatPlanCost(after - before);
    return QStringLiteral(" ±0");
}

void TfrmIndexAdviser::commitOwnConnection()
{
    // Only this window's connection: the current one may be another
    // server with work of its own pending.
    TfrmObject *form = Connection();
    TFDConnection *connection = form && form->dmSQLServer ? form->dmSQLServer->Connection : nullptr;
    // Without an open transaction there is nothing to commit, and no message is shown.
    if (!connection || !connection->InTransaction())
        return;
    try {
        connection->Commit(TFDCommitKey());
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
        // Stops here after a failed commit, so the status bar does not report a success.
        return;
    }
    if (zkMainForm && zkMainForm->stsMain())
        zkMainForm->stsMain()->SetPanelText(2, QStringLiteral("現行データベース [ ")
                                                   + form->GetConnectInfo(QString(), QString(), true)
                                                   + QStringLiteral(" ] のトランザクションを COMMIT しました。"));
}

void TfrmIndexAdviser::actTestExecute()
{
    TzkTreeNode *node = selectedProposal();
    TfrmObject *form = Connection();
    if (!node || !form || m_busy)
        return;
    // Taken before the question and the plans, so the create and the drop work with the same names
    // whatever happens to the tree meanwhile.
    const TProposal p = proposalOf(node);
    if (ShowAppMessage(
            QStringLiteral("作成前と作成後でコストを比較します。\r\n(インデックスを作成し、比較後にインデック"
                           "スを削除します。)\r\nよろしいですか？"),
            MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        return;
    // Nothing else of the window's may run meanwhile: a create of the same
    // proposal would meet the test's index.
    m_busy = true;
    const auto idle = qScopeGuard([this] { m_busy = false; });

    // False means that ExecutePlan gave no plan and the test should end quietly. An abort passes
    // through to the caller. Any other error is told here and returns true with the cost left as
    // it was, empty.
    const auto readCost = [this](QString &cost) {
        try {
            if (!m_advice->ExecutePlan())
                return false;
            cost = m_advice->PlanCost();
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &) {
            ShowAppMessage(QStringLiteral("コストを計算できません。"), MB_ICONERROR);
        }
        return true;
    };
    QString before;
    QString after;
    // No index has been made yet, so a plain return is enough here.
    if (!readCost(before))
        return;

    // Stays outside the try block below: if the create itself fails, there is no index of the
    // test's to drop.
    form->ExecuteSQL(TestCreateIndexSQL(form->Use(p.Database), p.Name, p.Schema, p.Table, p.Columns));
    // From here the index exists: it goes again however the test ends (ESC
    // and errors included), and never stays behind on the user's server.
    // It is dropped by the name it was created with.
    const QString index = ProposalIndexName(p.Name);
    // Names the database again instead of relying on the current one, which the plan run in
    // between may have changed.
    const QString drop = form->Use(p.Database) + DropIndexSQL(form->IsAzure, p.Schema, p.Table, index);
    // A refused drop (a DDL trigger, a lock time-out, a permission) leaves
    // the index on the server: said so before the server's words, which may
    // even read as if it were gone, and the trees read again so that the
    // proposal is not offered for creation any more. Never raises.
    const auto dropped = [&] {
        try {
            form->ExecuteSQL(drop);
            return true;
        } catch (const std::exception &e) {
            ShowAppMessage(QStringLiteral("テスト用に作成したインデックス %1（%2.%3）を削除できませんでした。"
                                          "インデックスは残っています。\r\n\r\n")
                                   .arg(index, p.Schema, p.Table)
                               + QString::fromUtf8(e.what()),
                           MB_OK | MB_ICONERROR);
        }
        actExecExecute();
        return false;
    };
    bool read = false;
    // Catches everything, the abort of a cancelled plan included, so that the drop comes first and
    // the exception then goes on unchanged.
    try {
        read = readCost(after);
    } catch (...) {
        dropped();
        throw;
    }
    // The order matters: dropped() stands on the left so that it runs in every case. With !read
    // first, a test without a second plan would skip the drop and leave the index behind.
    if (!dropped() || !read)
        return;
    // Reached only when the index is gone again and the second reading did not stop the test.
    commitOwnConnection();

    const QStringList lines = {QStringLiteral("              【テスト結果】              "),
                               QString(),
                               QStringLiteral("[インデックス作成前]　　") + before,
                               QStringLiteral("[インデックス作成後]　　") + after,
                               QStringLiteral("----------------------------"),
                               QStringLiteral("[　 　 　結果      　] 　") + CostDifference(before, after),
                               QString(),
                               QStringLiteral("※単位：コスト　(実行計画より算出します。"),
                               QStringLiteral("コストが少ないほど処理時間は早くなります。)")};
    ShowAppMessage(lines.join(kCRLF), MB_OK);
}

// --------------------------------------------------------- code completion

void TfrmIndexAdviser::WMCodeAssist(const QPoint &caret)
{
    TfrmObject *form = Connection();
    if (!form || !form->dmSQLServer)
        return;
    const QString database = cmbDatabase->currentText();
    // The lambda runs before runSafely returns, so capturing the local variables by reference is
    // sound.
    runSafely([&] {
        QString schema;
        // The connection knows its current schema only for its own database. For another one the
        // user's default schema is asked there, since the same login can have a different one in
        // each database.
        if (database != form->dmSQLServer->DataBase()) {
            TFDQuery *r = form->OpenSQL(
                form->Use(database)
                + (form->DBVer < 9
                       ? QStringLiteral(" select user")
                       : QStringLiteral(
                           " select default_schema_name from sys.database_principals where name = user_name()")));
            schema = r->Fields(0)->AsString();
        } else {
            schema = form->GetCurrentSchema();
        }
        // Set again just before use, so the candidates are read over the same connection as the
        // schema above.
        qrySQL->SetConnection(form->dmSQLServer->Connection);
        CodeAssistCandidates(txtSQL, this, qrySQL, database, schema, form->DBVer, caret.x(), caret.y());
    });
}
