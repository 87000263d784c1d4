/*
 * Lets the user edit the report definition files, one tab per definition, in a modal dialog.
 * ShowWindow builds the form, fills the tabs through SetReportList and runs the dialog.
 * LoadReportDefinition copies the selected file into the fields and three grids, and
 * SaveReportDefinition checks them and writes them back. FChanged marks unsaved edits and decides
 * which commands are enabled and when the user is asked to save. m_loading keeps filling the
 * controls from counting as an edit, and m_switching keeps tab moves made by code from being
 * handled as the user's. A refused or failed step shows its message and throws EAbort, which
 * Guarded ends quietly.
 */
#include "controls/fxlssetup.h"

#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "controls/zkxlsdef.h"
#include "core/zkactions.h"
#include "core/zkapp.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zkwindows.h"
#include "platform/rtl/exceptions.h"
#include "platform/xlsx/xlsxtemplate.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString kLayoutKey = ZK_REG_ROOT + QStringLiteral("\\GUI\\XLSSETUP");
const QString kChangedQuestion = QStringLiteral("情報が変更されています。保存しますか？");
const QString kEnter = QStringLiteral("%1を入力して下さい。");
const QString kRowInvalid = QStringLiteral("行の指定が無効です。");

// The report kinds the editor offers, in item order.
constexpr TzkRepDataSet kKinds = RepDataBit(rtObject) | RepDataBit(rtTable) | RepDataBit(rtView);

// The sets from here to kViewHeader are what PickListItems offers per grid. The order of the bits
// written here has no effect on the drop-down order.
constexpr TzkRepDataSet kObjectHeader = RepDataBit(rtObjectType) | RepDataBit(rtSchema) | RepDataBit(rtDatabase);
constexpr TzkRepDataSet kObjectBody = RepDataBit(rtSeq) | RepDataBit(rtObjectName) | RepDataBit(rtSchema)
                                      | RepDataBit(rtCreateDate) | RepDataBit(rtUpdateDate) | RepDataBit(rtComment);
constexpr TzkRepDataSet kTableHeader = RepDataBit(rtSchema) | RepDataBit(rtDatabase) | RepDataBit(rtComment)
                                       | RepDataBit(rtTableName) | RepDataBit(rtTableSpace) | RepDataBit(rtCross)
                                       | RepDataBit(rtCoverCross);
constexpr TzkRepDataSet kColumnBody = RepDataBit(rtSeq) | RepDataBit(rtComment) | RepDataBit(rtColumnName)
                                      | RepDataBit(rtDataType) | RepDataBit(rtDataLength) | RepDataBit(rtDataScale)
                                      | RepDataBit(rtNotNull) | RepDataBit(rtDefaultValue) | RepDataBit(rtIsPrimaryKey)
                                      | RepDataBit(rtDataMask);
constexpr TzkRepDataSet kTableBody2 = RepDataBit(rtSeq) | RepDataBit(rtConstName) | RepDataBit(rtConstValue);
constexpr TzkRepDataSet kViewHeader = RepDataBit(rtSchema) | RepDataBit(rtDatabase) | RepDataBit(rtComment)
                                      | RepDataBit(rtCross) | RepDataBit(rtCoverCross) | RepDataBit(rtViewName)
                                      | RepDataBit(rtDDL);

// Walks the enumeration from 0 upwards, so the labels come out in enumeration order. The same
// texts are turned back into items by FindRepData, so they must stay the ones RepDataText gives
// with index 0.
QStringList labelsOf(TzkRepDataSet items)
{
    QStringList labels;
    for (int i = 0; i < RepDataCount; ++i)
        if (items & RepDataBit(TzkRepData(i)))
            labels << RepDataText(TzkRepData(i), 0);
    return labels;
}

// A cell's text as a whole number; `ok` false for anything else.
int cellNumber(const QString &text, bool &ok)
{
    // toInt returns 0 when it fails, so a caller that wants numbers from 1 up also refuses bad
    // text by the value alone: " 12 " gives 12, while "1.5" and an empty cell give 0 with ok
    // false.
    return text.trimmed().toInt(&ok);
}

// A definition name names a file inside the xlsdef folder: nothing may lead
// out of it.
bool nameLeavesFolder(const QString &name)
{
    // The dot names are compared whole, so "a..b" is accepted while ".." is not. Both kinds of
    // slash are refused on every platform.
    return name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name == QLatin1String(".")
           || name == QLatin1String("..");
}

// Indexed like Grid(). The column number is appended to make the registry value name: column 2 of
// the first body is stored as "BODY12".
const char *const kGridLayoutNames[] = {"HEADER", "BODY1", "BODY2"};

} // namespace

// --- Opening -----------------------------------------------------------------------------------

void TfrmXLSSetup::ShowWindow()
{
    // Without a main window the dialog simply has no owner.
    QWidget *owner = zkMainForm ? zkMainForm->Window() : nullptr;
    // The report menus follow the files whatever happened in the editor.
    const auto rebuild = qScopeGuard([] {
        if (zkMainForm)
            zkMainForm->SetReportList();
    });
    // Declared after the guard, so the dialog is destroyed before the main window's report list is
    // rebuilt. The guard also runs when the load below throws.
    std::unique_ptr<TfrmXLSSetup> form(new TfrmXLSSetup(owner));
    form->LoadLayout();
    // A first definition that cannot be read keeps the editor closed.
    form->SetReportList();
    form->exec();
    // Reached only when the dialog has really run; an EAbort from SetReportList leaves the stored
    // layout as it was.
    form->SaveLayout();
}

// Builds the controls and connects them but loads nothing; the tabs and fields are filled later by
// SetReportList.
TfrmXLSSetup::TfrmXLSSetup(QWidget *AOwner)
    : QDialog(AOwner)
{
    setObjectName(QStringLiteral("frmXLSSetup"));
    setWindowTitle(QStringLiteral("レポート定義"));
    setWindowFlags((windowFlags() | Qt::WindowMaximizeButtonHint) & ~Qt::WindowContextHelpButtonHint);
    setModal(true);
    resize(820, 600);

    const TzkImageList *images = zkMainForm ? zkMainForm->imgMain() : nullptr;
    if (images)
        setWindowIcon(images->Icon(44));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    actList = new TzkActionList(this, QStringLiteral("actList"));
    auto add = [this, images](const QString &name, const QString &caption, int image) {
        QAction *action = actList->Add(name, caption);
        if (images)
            action->setIcon(images->Icon(image));
        return action;
    };
    actOk = add(QStringLiteral("actOk"), QStringLiteral("登録(&C)"), 15);
    actAdd = add(QStringLiteral("actAdd"), QStringLiteral("追加(&A)"), 39);
    actDelete = add(QStringLiteral("actDelete"), QStringLiteral("削除(&D)"), 40);
    actRefresh = add(QStringLiteral("actRefresh"), QStringLiteral("戻す(&R)"), 16);
    actExit = add(QStringLiteral("actExit"), QStringLiteral("終了(&X)"), 42);
    actList->SetOnExecute(actOk, [this] { actOkExecute(); });
    actList->SetOnExecute(actAdd, [this] { actAddExecute(); });
    actList->SetOnExecute(actDelete, [this] { actDeleteExecute(); });
    actList->SetOnExecute(actRefresh, [this] { actRefreshExecute(); });
    actList->SetOnExecute(actExit, [this] { actExitExecute(); });
    // Save and revert need a pending change, while add and delete need a selected tab and no
    // pending change, so neither can drop edits. With no tab at all, a first definition is made by
    // filling in the fields and saving.
    actList->SetOnUpdate(actOk, [this] { actOk->setEnabled(FChanged); });
    // tabReport is created further down. The lambda reads the member when it runs, so no update
    // may run before the constructor has got that far.
    actList->SetOnUpdate(actAdd, [this] { actAdd->setEnabled(tabReport->currentIndex() >= 0 && !FChanged); });
    actList->SetOnUpdate(actDelete, [this] { actDelete->setEnabled(tabReport->currentIndex() >= 0 && !FChanged); });
    actList->SetOnUpdate(actRefresh, [this] { actRefresh->setEnabled(FChanged); });
    actList->SetOnUpdate(actExit, [] {});

    tolCmd = new QToolBar(this);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    tolCmd->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const struct
    {
        QAction *action;
        const char *button;
    } buttons[] = {{actOk, "btnOk"},
                   {actAdd, "btnAdd"},
                   {actDelete, "btnDelete"},
                   {actRefresh, "btnRefresh"},
                   {actExit, "btnExit"}};
    for (const auto &b : buttons) {
        tolCmd->addAction(b.action);
        // The tool bar creates the button in addAction, so it can be looked up only after that
        // call.
        if (auto *button = qobject_cast<QToolButton *>(tolCmd->widgetForAction(b.action))) {
            button->setObjectName(QLatin1String(b.button));
            button->setMinimumWidth(78);
        }
    }
    layout->addWidget(tolCmd);

    tabReport = new QTabBar(this);
    tabReport->setObjectName(QStringLiteral("tabReport"));
    tabReport->setExpanding(false);
    tabReport->setDrawBase(true);
    layout->addWidget(tabReport);

    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("pnlPage"));
    layout->addWidget(page, 1);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(6, 6, 6, 6);

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    auto label = [page](const char *text, QWidget *buddy) {
        auto *l = new QLabel(QString::fromUtf8(text), page);
        l->setBuddy(buddy);
        return l;
    };
    cmbDataType = new TzkComboBox(page);
    cmbDataType->setObjectName(QStringLiteral("cmbDataType"));
    // The items carry text only; SelectedKind finds the kind again from the label.
    cmbDataType->addItems(labelsOf(kKinds));
    cmbDataType->setCurrentIndex(-1);
    txtName = new TzkStrEdit(page);
    txtName->setObjectName(QStringLiteral("txtName"));
    txtXlsFile = new TzkStrEdit(page);
    txtXlsFile->setObjectName(QStringLiteral("txtXlsFile"));
    btnXLSFile = new QToolButton(page);
    btnXLSFile->setObjectName(QStringLiteral("btnXLSFile"));
    btnXLSFile->setText(QStringLiteral("..."));
    txtBodyTop = new TzkNumEdit(page);
    txtBodyTop->setObjectName(QStringLiteral("txtBodyTop"));
    txtBodyTop->setMaximumWidth(80);
    txtBodyCount = new TzkNumEdit(page);
    txtBodyCount->setObjectName(QStringLiteral("txtBodyCount"));
    txtBodyCount->setMaximumWidth(80);
    rdoOutputType = new QGroupBox(QStringLiteral(" 複数データ出力時 "), page);
    rdoOutputType->setObjectName(QStringLiteral("rdoOutputType"));
    auto *radios = new QHBoxLayout(rdoOutputType);
    rdoOutputType0 = new QRadioButton(QStringLiteral("別ファイル"), rdoOutputType);
    rdoOutputType0->setObjectName(QStringLiteral("rdoOutputType0"));
    rdoOutputType1 = new QRadioButton(QStringLiteral("別シート"), rdoOutputType);
    rdoOutputType1->setObjectName(QStringLiteral("rdoOutputType1"));
    radios->addWidget(rdoOutputType0);
    radios->addWidget(rdoOutputType1);
    rdoOutputType0->setChecked(true);

    fields->addWidget(label("定義タイプ", cmbDataType), 0, 0);
    fields->addWidget(cmbDataType, 0, 1);
    fields->addWidget(label("Excel定義名", txtName), 0, 2);
    fields->addWidget(txtName, 0, 3, 1, 2);
    fields->addWidget(label("フォームファイル", txtXlsFile), 1, 0);
    auto *file = new QHBoxLayout;
    file->setSpacing(2);
    file->addWidget(txtXlsFile, 1);
    file->addWidget(btnXLSFile);
    fields->addLayout(file, 1, 1, 1, 4);
    fields->addWidget(label("明細開始位置", txtBodyTop), 2, 0);
    fields->addWidget(txtBodyTop, 2, 1, Qt::AlignLeft);
    fields->addWidget(label("明細行数", txtBodyCount), 2, 2);
    fields->addWidget(txtBodyCount, 2, 3, Qt::AlignLeft);
    fields->addWidget(rdoOutputType, 2, 4);
    fields->setColumnStretch(1, 1);
    fields->setColumnStretch(3, 1);
    fields->setColumnStretch(4, 1);
    pageLayout->addLayout(fields);

    // The header takes half the width, the two bodies share the other half.
    auto *grids = new QHBoxLayout;
    grpHeader = new QGroupBox(QStringLiteral(" 見出部 "), page);
    grpHeader->setObjectName(QStringLiteral("grpHeader"));
    // The last argument is the grid's number, 0 for the header and 1 and 2 for the bodies. Grid(),
    // PickListItems and m_gridActions all use this numbering.
    createGridBox(grpHeader, grdHeaderCol, QStringLiteral("grdHeaderCol"), QStringLiteral("Header"), 0);
    pnlBody = new QWidget(page);
    pnlBody->setObjectName(QStringLiteral("pnlBody"));
    auto *bodies = new QVBoxLayout(pnlBody);
    bodies->setContentsMargins(0, 0, 0, 0);
    grpBody1 = new QGroupBox(QStringLiteral(" 明細部1 "), pnlBody);
    grpBody1->setObjectName(QStringLiteral("grpBody1"));
    createGridBox(grpBody1, grdBodyCol1, QStringLiteral("grdBodyCol1"), QStringLiteral("Body1"), 1);
    grpBody2 = new QGroupBox(QStringLiteral(" 明細部2 "), pnlBody);
    grpBody2->setObjectName(QStringLiteral("grpBody2"));
    createGridBox(grpBody2, grdBodyCol2, QStringLiteral("grdBodyCol2"), QStringLiteral("Body2"), 2);
    bodies->addWidget(grpBody1, 1);
    bodies->addWidget(grpBody2, 1);
    grids->addWidget(grpHeader, 1);
    grids->addWidget(pnlBody, 1);
    pageLayout->addLayout(grids, 1);

    // Comes after the three createGridBox calls, because those add the grids' row commands to the
    // same action list.
    addActions(actList->Actions());
    // Ctrl+PageUp and Ctrl+PageDown switch tabs from any control, the grids
    // included.
    for (const auto &[key, step] : {std::pair{Qt::Key_PageUp, -1}, std::pair{Qt::Key_PageDown, 1}}) {
        auto *move = new QAction(this);
        move->setShortcut(QKeySequence(Qt::CTRL | key));
        // The shortcut works while the focus is on the dialog or one of its child widgets.
        move->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(move, &QAction::triggered, this, [this, step] { MoveTab(step); });
        addAction(move);
    }

    // textChanged also fires for setText from code. OnChange ignores it while m_loading is set, so
    // loading a definition does not mark it as changed.
    connect(txtName, &QLineEdit::textChanged, this, [this] { OnChange(); });
    connect(txtXlsFile, &QLineEdit::textChanged, this, [this] { OnChange(); });
    connect(txtBodyTop, &QLineEdit::textChanged, this, [this] { OnChange(); });
    connect(txtBodyCount, &QLineEdit::textChanged, this, [this] { OnChange(); });
    // clicked is not emitted by setChecked, so setting the buttons from code never counts as an
    // edit.
    for (QRadioButton *radio : {rdoOutputType0, rdoOutputType1})
        connect(radio, &QRadioButton::clicked, this, [this] { OnChange(); });
    // activated comes only from a choice by the user. Code that sets the index has to call
    // cmbDataTypeSelect itself, as LoadReportDefinition does.
    connect(cmbDataType, &QComboBox::activated, this, [this] { Guarded([this] { cmbDataTypeSelect(); }); });
    connect(btnXLSFile, &QToolButton::clicked, this, [this] { Guarded([this] { btnXLSFileClick(); }); });
    // currentChanged also fires when code adds, removes or selects tabs; m_switching filters those
    // out.
    connect(tabReport, &QTabBar::currentChanged, this, [this](int index) {
        if (!m_switching)
            Guarded([this, index] { tabReportChange(index); });
    });
}

TfrmXLSSetup::~TfrmXLSSetup() = default;

// Fills the box with a tool bar and a grid, hands the grid back through the reference and
// registers its four row commands. The grid must already be assigned when the handlers are made,
// as they keep a copy of the pointer.
QWidget *TfrmXLSSetup::createGridBox(QGroupBox *box, TzkStringGrid *&grid, const QString &gridName,
                                     const QString &prefix, int index)
{
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(4, 2, 4, 4);
    boxLayout->setSpacing(2);
    auto *bar = new QToolBar(box);
    bar->setObjectName(QStringLiteral("tol") + prefix);
    bar->setIconSize(QSize(16, 16));
    boxLayout->addWidget(bar);

    grid = new TzkStringGrid(box);
    grid->setObjectName(gridName);
    grid->SetColCount(3);
    grid->SetFixedCols(0);
    // One heading row and one blank row. The last row stays blank for new entries, and the row
    // commands below rely on that.
    grid->SetRowCount(2);
    grid->SetHeader({QStringLiteral("行"), QStringLiteral("桁"), QStringLiteral("表示項目")});
    grid->SetColWidths(0, 48);
    grid->SetColWidths(1, 48);
    grid->SetColWidths(2, 180);
    grid->SetOptions(grid->Options() | goEditing | goColSizing | goTabs);
    grid->SetEditStyles(2, geDropList);
    grid->SetGridMode(geAccess);
    boxLayout->addWidget(grid, 1);

    TzkStringGrid *g = grid;
    // The kind is read each time the list is asked for, so a change of the type needs no further
    // work on the grid. With no type chosen the list is empty.
    g->OnGetPickListitems = [this, index](int, int, QStringList &Items) {
        const TzkRepData kind = SelectedKind();
        Items = kind == rtIndex ? QStringList() : labelsOf(PickListItems(kind, index));
    };
    g->OnSetEditText = [this](TzkStringGrid *Sender, int, int ARow, const QString &Value) {
        // Text typed into the blank last row makes a new blank row below it: with 2 rows, an entry
        // in row 1 brings the count to 3 and row 2 becomes the entry row.
        if (ARow == Sender->RowCount() - 1 && !Value.isEmpty())
            Sender->SetRowCount(Sender->RowCount() + 1);
        if (!m_loading && Sender->IsChanged())
            FChanged = true;
    };

    const TzkImageList *images = zkMainForm ? zkMainForm->imgMain() : nullptr;
    GridActions &actions = m_gridActions[index];
    auto add = [&](const char *name, const char *caption, int image) {
        QAction *action =
            actList->Add(QStringLiteral("act") + prefix + QLatin1String(name), QString::fromUtf8(caption));
        action->setToolTip(QString::fromUtf8(caption));
        if (images)
            action->setIcon(images->Icon(image));
        bar->addAction(action);
        return action;
    };
    actions.add = add("Add", "追加", 39);
    actions.remove = add("Delete", "削除", 40);
    actions.up = add("Up", "上に移動", 35);
    actions.down = add("Down", "下に移動", 36);
    actList->SetOnExecute(actions.add, [this, g] {
        // An open cell edit is finished first, so that its text goes into the row it was typed in
        // and not into the one that takes its place.
        g->CommitEdit();
        const int row = g->Row();
        g->InsertRow(row);
        g->SetRow(row);
        FChanged = true;
    });
    actList->SetOnExecute(actions.remove, [this, g] {
        g->DeleteRow(g->Row());
        FChanged = true;
    });
    actList->SetOnExecute(actions.up, [this, g] {
        const int row = g->Row();
        // The update handler enables this from row 2 on, so row - 1 is never the heading row.
        g->MoveRow(row, row - 1);
        g->SetRow(row - 1);
        if (g->Row() < g->TopRow())
            g->SetTopRow(g->Row());
        FChanged = true;
    });
    actList->SetOnExecute(actions.down, [this, g] {
        const int row = g->Row();
        g->MoveRow(row, row + 1);
        g->SetRow(row + 1);
        // Scrolls just far enough to show the moved row as the last one. With 10 visible rows from
        // row 2, moving to row 12 makes row 3 the top, and rows 3 to 12 are shown.
        if (g->Row() >= g->TopRow() + g->VisibleRowCount())
            g->SetTopRow(g->Row() - g->VisibleRowCount() + 1);
        FChanged = true;
    });
    // These limits keep the commands off the blank last row. With 5 rows the entries are rows 1 to
    // 3: add and delete work on all three, up on 2 and 3, down on 1 and 2, since moving row 3 down
    // would swap it with the blank row.
    actList->SetOnUpdate(actions.add, [a = actions.add, g] { a->setEnabled(g->Row() < g->RowCount() - 1); });
    actList->SetOnUpdate(actions.remove, [a = actions.remove, g] { a->setEnabled(g->Row() < g->RowCount() - 1); });
    actList->SetOnUpdate(actions.up,
                         [a = actions.up, g] { a->setEnabled(1 < g->Row() && g->Row() < g->RowCount() - 1); });
    actList->SetOnUpdate(actions.down, [a = actions.down, g] { a->setEnabled(g->Row() < g->RowCount() - 2); });
    return grid;
}

// Maps the grid number to its control. Every number other than 0 and 1 gives the second body, so
// callers must stay within 0 to 2.
TzkStringGrid *TfrmXLSSetup::Grid(int index) const
{
    switch (index) {
    case 0: return grdHeaderCol;
    case 1: return grdBodyCol1;
    default: return grdBodyCol2;
    }
}

// Gives the items one grid may hold for a kind of report. Tables and views share the column items,
// only tables have items for the second body, and 0 means that the grid has nothing to offer.
TzkRepDataSet TfrmXLSSetup::PickListItems(TzkRepData Kind, int Grid)
{
    switch (Kind) {
    case rtObject: return Grid == 0 ? kObjectHeader : Grid == 1 ? kObjectBody : 0;
    case rtTable: return Grid == 0 ? kTableHeader : Grid == 1 ? kColumnBody : kTableBody2;
    case rtView: return Grid == 0 ? kViewHeader : Grid == 1 ? kColumnBody : 0;
    default: return 0;
    }
}

TzkRepData TfrmXLSSetup::SelectedKind() const
{
    // rtIndex stands for "nothing chosen" throughout this form. It can serve for that because
    // kKinds does not offer it.
    if (cmbDataType->currentIndex() < 0)
        return rtIndex;
    return FindRepData(cmbDataType->currentText(), 0);
}

// Wraps the work of signal handlers so that their exceptions do not travel through Qt's event
// code. EAbort is dropped without a word because whoever threw it here has already shown the
// message; other standard exceptions go to the application's handler.
void TfrmXLSSetup::Guarded(const std::function<void()> &work)
{
    try {
        work();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }
    // Requested after a failure as well, so the enabled state of the commands follows whatever the
    // work managed to change.
    TzkIdleUpdate::Request();
}

void TfrmXLSSetup::OnChange()
{
    if (!m_loading)
        FChanged = true;
}

// Moves the tab bar without running tabReportChange. The earlier value of m_switching is put back
// instead of false, so a call from within another guarded switch does not end that one's
// protection.
void TfrmXLSSetup::SelectTab(int index)
{
    const bool was = m_switching;
    m_switching = true;
    tabReport->setCurrentIndex(index);
    m_switching = was;
    // Read back from the bar, so it holds the tab really selected even if the bar did not take the
    // index.
    m_tabIndex = tabReport->currentIndex();
}

// --- Layout ------------------------------------------------------------------------------------

void TfrmXLSSetup::LoadLayout()
{
    TzkRegistry reg;
    // With no stored layout the size and column widths set while building stay in force.
    if (!reg.KeyExists(kLayoutKey) || !reg.OpenKeyReadOnly(kLayoutKey))
        return;
    // Each value falls back to the present one, so a partly filled key changes only what it
    // contains.
    const int left = reg.GetInteger(QStringLiteral("Left"), x());
    const int top = reg.GetInteger(QStringLiteral("Top"), y());
    resize(reg.GetInteger(QStringLiteral("Width"), width()), reg.GetInteger(QStringLiteral("Height"), height()));
    // Top is passed before left here.
    PlaceForm(this, top, left);
    for (int g = 0; g < 3; ++g)
        for (int c = 0; c < 3; ++c) {
            const QString name = QLatin1String(kGridLayoutNames[g]) + QString::number(c);
            Grid(g)->SetColWidths(c, reg.GetInteger(name, Grid(g)->ColWidths(c)));
        }
}

void TfrmXLSSetup::SaveLayout()
{
    TzkRegistry reg;
    if (!reg.OpenKey(kLayoutKey, true))
        return;
    reg.WriteInteger(QStringLiteral("Left"), x());
    reg.WriteInteger(QStringLiteral("Top"), y());
    // A maximized or minimized size is not stored, so the last normal size survives. Position and
    // column widths are written in any state.
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))) {
        reg.WriteInteger(QStringLiteral("Width"), width());
        reg.WriteInteger(QStringLiteral("Height"), height());
    }
    for (int g = 0; g < 3; ++g)
        for (int c = 0; c < 3; ++c)
            reg.WriteInteger(QLatin1String(kGridLayoutNames[g]) + QString::number(c), Grid(g)->ColWidths(c));
}

// --- Tabs and loading ------------------------------------------------------------------------

void TfrmXLSSetup::SetReportList()
{
    // Removing tabs and adding the first one change the current tab, so the signal is held off
    // until the list is complete.
    const bool was = m_switching;
    m_switching = true;
    while (tabReport->count() > 0)
        tabReport->removeTab(0);
    for (const QString &name : ReportDefinitionNames())
        tabReport->addTab(name);
    tabReport->setCurrentIndex(tabReport->count() > 0 ? 0 : -1);
    m_switching = was;
    m_tabIndex = tabReport->currentIndex();
    // Selects the first definition and overwrites the fields, which discards pending edits.
    // Callers save or ask beforehand. With no tabs this just empties the form.
    LoadReportDefinition();
}

void TfrmXLSSetup::ResetGrid(TzkStringGrid *grid)
{
    grid->Clear();
    grid->SetRowCount(2);
    for (int c = 0; c < grid->ColCount(); ++c)
        grid->SetCells(c, 1, QString());
}

// Writes the cell into the blank last row and adds a new one below: with 2 rows it fills row 1 and
// leaves 3 rows.
void TfrmXLSSetup::AppendGridRow(TzkStringGrid *grid, const TzkReportCell &cell)
{
    const int row = grid->RowCount() - 1;
    grid->SetCells(0, row, QString::number(cell.Row));
    grid->SetCells(1, row, QString::number(cell.Col));
    grid->SetCells(2, row, RepDataText(cell.Item, 0));
    grid->SetRowCount(row + 2);
}

// Empties the form, then fills it from the selected tab's file. The guard also runs on the early
// returns and when reading fails, so the form always ends up with FChanged and m_loading cleared.
void TfrmXLSSetup::LoadReportDefinition()
{
    m_loading = true;
    // However the file reads, what the fields show counts as unchanged.
    const auto done = qScopeGuard([this] {
        rdoOutputType->setEnabled(SelectedKind() != rtObject);
        // The saved name is the one the file has on disk. SaveReportDefinition compares against it
        // to find a file left behind by a rename, and it is empty for a new definition.
        txtName->Save();
        for (int g = 0; g < 3; ++g)
            Grid(g)->Save();
        m_loading = false;
        FChanged = false;
        TzkIdleUpdate::Request();
    });
    txtName->clear();
    txtXlsFile->clear();
    txtBodyTop->setText(QStringLiteral("0"));
    txtBodyCount->setText(QStringLiteral("0"));
    rdoOutputType0->setChecked(true);
    cmbDataType->setCurrentIndex(-1);
    // Brings the combo's saved value in line with the empty selection. Otherwise, on a new tab,
    // choosing the type of the tab shown before would pass for no change and no name would be
    // suggested.
    cmbDataTypeSelect();
    // Needed as well, because cmbDataTypeSelect returns before clearing the grids when the type
    // text is the same as the saved one.
    for (int g = 0; g < 3; ++g)
        ResetGrid(Grid(g));

    const int tab = tabReport->currentIndex();
    const QString caption = tab >= 0 ? tabReport->tabText(tab) : QString();
    // No tab, or the nameless one made by actAddExecute: the form stays blank.
    if (caption.isEmpty())
        return;
    QList<TzkReportDef> defs;
    try {
        defs = ReadReportDefinitions(ReportDefinitionFile(caption));
    } catch (const EReportFormatError &e) {
        // The message is shown here and EAbort only ends the operation, so that the error is not
        // reported twice.
        ShowAppMessage(e.message(), MB_ICONERROR);
        throw EAbort();
    }
    // The editor writes one XLSDEF; of several it shows the first.
    if (defs.isEmpty())
        return;
    const TzkReportDef &def = defs.constFirst();
    // The name comes from the tab, not from the file's contents. It is set before the type,
    // because cmbDataTypeSelect suggests a name when the field is empty.
    txtName->setText(caption);
    QString form = def.XlsFile;
    // A bare file name is taken to be in the definition folder. The two are joined without a
    // separator, so the folder has to end with one.
    if (!form.isEmpty() && !form.contains(QLatin1Char('/')))
        form = ReportDefinitionFolder() + form;
    // If the form file has another extension than the one in the options, a file of the same base
    // name with that extension is preferred, but only if it exists. With ".xlsx" set,
    // "dir/list.xls" becomes "dir/list.xlsx" when that file is there.
    if (!form.isEmpty() && ExtractFileExt(form).compare(zkOption.ExcelExt, Qt::CaseInsensitive) != 0) {
        const QFileInfo info(form);
        const QString twin =
            FindFileIgnoringCase(info.path() + QLatin1Char('/') + info.completeBaseName() + zkOption.ExcelExt);
        if (QFileInfo::exists(twin))
            form = twin;
    }
    txtXlsFile->setText(form);
    txtBodyTop->setText(QString::number(def.BodyTop));
    txtBodyCount->setText(QString::number(def.BodyCount));
    (def.OutputType == 1 ? rdoOutputType1 : rdoOutputType0)->setChecked(true);
    // A type that the combo does not offer gives -1 and leaves nothing selected.
    cmbDataType->setCurrentIndex(cmbDataType->findText(RepDataText(def.Type, 0)));
    // Must come before the grids are filled, since a change of type clears all three.
    cmbDataTypeSelect();
    const QList<TzkReportCell> *lists[] = {&def.Header, &def.Body, &def.Body2};
    for (int g = 0; g < 3; ++g)
        for (const TzkReportCell &cell : *lists[g])
            AppendGridRow(Grid(g), cell);
    // AppendGridRow only adds the new last row; here its cells are emptied so that it can serve as
    // the entry row.
    for (int g = 0; g < 3; ++g)
        for (int c = 0; c < 3; ++c)
            Grid(g)->SetCells(c, Grid(g)->RowCount() - 1, QString());
}

// Applies a newly chosen type. Choosing the same one again keeps the grids; another one clears
// them, because the allowed items depend on the type.
void TfrmXLSSetup::cmbDataTypeSelect()
{
    if (cmbDataType->currentText() == cmbDataType->SaveValue())
        return;
    if (!m_loading)
        FChanged = true;
    for (int g = 0; g < 3; ++g)
        ResetGrid(Grid(g));
    cmbDataType->Save();
    const TzkRepData kind = SelectedKind();
    if (kind != rtIndex && txtName->text().isEmpty()) {
        const QString label = RepDataText(kind, 0);
        auto taken = [this](const QString &name) {
            for (int i = 0; i < tabReport->count(); ++i)
                if (tabReport->tabText(i).compare(name, Qt::CaseInsensitive) == 0)
                    return true;
            return false;
        };
        // Tries the plain label, then the label with 1, 2 and so on: if "T" and "T1" are taken,
        // the name becomes "T2". Letter case is ignored, as in Check, so the suggestion does not
        // fail there as a duplicate.
        QString name = label;
        for (int n = 1; taken(name); ++n)
            name = label + QString::number(n);
        txtName->setText(name);
    }
    // For rtObject the output choice is only disabled. The radio buttons keep their state, and it
    // is still saved.
    rdoOutputType->setEnabled(kind != rtObject);
}

// Handles a tab change by the user. The bar has already moved at this point, while m_tabIndex
// still names the tab whose data is in the fields.
void TfrmXLSSetup::tabReportChange(int index)
{
    if (index == m_tabIndex)
        return;
    const int previous = m_tabIndex;
    if (FChanged) {
        CommitGridEdits();
        const int answer = ShowAppMessage(kChangedQuestion, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL) {
            // Only the bar moves back; the fields still hold the edits and are not reloaded.
            SelectTab(previous);
            return;
        }
        if (answer == IDYES) {
            // A save rebuilds the tabs and shows the first definition.
            SelectTab(previous);
            // Check leaves the current tab out of its search for duplicates, so the bar must be
            // back on the edited tab by now, or that tab's own name would count as taken. A
            // refusal throws from here and leaves the edits in place.
            SaveReportDefinition();
            SetReportList();
            return;
        }
    }
    // Reached with nothing to save or after the answer No; loading the new tab then overwrites the
    // edits.
    m_tabIndex = index;
    LoadReportDefinition();
}

// --- Checking and saving ------------------------------------------------------------------------

void TfrmXLSSetup::Refuse(const QString &message, QWidget *focus)
{
    ShowAppMessage(message, MB_ICONWARNING);
    if (focus)
        focus->setFocus();
    // Refuse never returns, so each test in Check can rely on the ones before it having passed.
    throw EAbort();
}

// Stops at the first fault with a message and the focus on the control concerned, and returns only
// if everything can be saved. Cell edits have to be committed before, as it reads the grids'
// stored texts.
void TfrmXLSSetup::Check()
{
    if (cmbDataType->currentIndex() < 0)
        Refuse(kEnter.arg(QStringLiteral("定義タイプ")), cmbDataType);
    const QString name = txtName->text().trimmed();
    if (name.isEmpty())
        Refuse(kEnter.arg(QStringLiteral("Excel定義名")), txtName);
    if (nameLeavesFolder(name))
        Refuse(QStringLiteral("Excel定義名に使用できない文字が含まれています。"), txtName);
    // The edited tab itself is skipped, so saving under the same name or changing only its letter
    // case is allowed.
    for (int i = 0; i < tabReport->count(); ++i)
        if (i != tabReport->currentIndex() && tabReport->tabText(i).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            Refuse(QStringLiteral("同じ%1が既に存在しています。").arg(QStringLiteral("Excel定義名")), txtName);
    if (txtXlsFile->text().isEmpty())
        Refuse(kEnter.arg(QStringLiteral("フォームファイル")), txtXlsFile);
    if (txtBodyTop->ValueInt() < 1)
        Refuse(kRowInvalid, txtBodyTop);
    if (txtBodyCount->ValueInt() < 1)
        Refuse(kRowInvalid, txtBodyCount);
    for (int g = 0; g < 3; ++g) {
        TzkStringGrid *grid = Grid(g);
        for (int r = 1; r < grid->RowCount(); ++r) {
            // A row without an item counts as blank whatever its numbers are. GridCells skips the
            // same rows, so what is not checked here is not saved either.
            if (grid->Cells(2, r).trimmed().isEmpty())
                continue;
            bool ok = false;
            const struct
            {
                int col;
                const QString message;
            } checks[] = {{0, kRowInvalid}, {1, QStringLiteral("桁の指定が無効です。")}};
            for (const auto &c : checks) {
                // The call on the left sets ok before the right side reads it. "0", "-1", "abc"
                // and an empty cell are all refused, while " 3 " passes.
                if (cellNumber(grid->Cells(c.col, r), ok) < 1 || !ok) {
                    // Refuse can only focus a whole control; here the faulty cell is to be
                    // selected too, so its steps are written out.
                    ShowAppMessage(c.message, MB_ICONWARNING);
                    grid->setFocus();
                    grid->FocusCell(c.col, r);
                    throw EAbort();
                }
            }
        }
    }
}

// Brings text still being typed into the fields and grids. It has to run before they are read, or
// the last entry would be missing from the check and the file.
void TfrmXLSSetup::CommitGridEdits()
{
    ExitActiveControl();
    for (int g = 0; g < 3; ++g)
        Grid(g)->CommitEdit();
}

QList<TzkReportCell> TfrmXLSSetup::GridCells(const TzkStringGrid *grid) const
{
    QList<TzkReportCell> cells;
    for (int r = 1; r < grid->RowCount(); ++r) {
        const QString item = grid->Cells(2, r).trimmed();
        if (item.isEmpty())
            continue;
        bool ok = false;
        // ok is not looked at, because Check has already refused rows whose numbers are not valid.
        cells.append({cellNumber(grid->Cells(0, r), ok), cellNumber(grid->Cells(1, r), ok), FindRepData(item, 0)});
    }
    return cells;
}

// Writes the form to its .def file and removes the old file after a rename. Any failure leaves by
// an exception with FChanged still set, and the tabs are not touched, so callers follow up with
// SetReportList.
void TfrmXLSSetup::SaveReportDefinition()
{
    CommitGridEdits();
    Check();
    TzkReportDef def;
    // The path goes out as the field shows it, so a bare name that the loader completed is passed
    // on with its folder.
    def.XlsFile = txtXlsFile->text();
    def.BodyTop = txtBodyTop->ValueInt();
    def.BodyCount = txtBodyCount->ValueInt();
    def.OutputType = rdoOutputType1->isChecked() ? 1 : 0;
    def.Type = SelectedKind();
    def.Header = GridCells(grdHeaderCol);
    def.Body = GridCells(grdBodyCol1);
    def.Body2 = GridCells(grdBodyCol2);

    const QString folder = ReportDefinitionFolder();
    const QString name = txtName->text().trimmed();
    const QString path = folder + name + QStringLiteral(".def");
    // Written before the old file is removed, so an exception from the write leaves the earlier
    // definition on disk.
    WriteReportDefinition(path, def);
    // A new name, its letter case changed included, leaves one file: the old
    // path goes whenever it differs from the new one exactly.
    const QString old = txtName->SaveValue().trimmed();
    // An empty saved name means a new definition, which has no earlier file.
    if (!old.isEmpty()) {
        const QString oldPath = folder + old + QStringLiteral(".def");
        // If the removal fails, the new file already exists but the saved name is still the old
        // one, so the next save tries the removal again.
        if (oldPath != path && QFileInfo::exists(oldPath) && !QFile::remove(oldPath))
            throw Exception(QStringLiteral("ファイルを削除できません。\n") + oldPath);
    }
    txtName->Save();
    FChanged = false;
}

// --- Commands ------------------------------------------------------------------------------------

void TfrmXLSSetup::actOkExecute()
{
    // A refused save throws, so the tabs are rebuilt only after the file has been written. The
    // first definition is then shown, not necessarily the one just saved.
    SaveReportDefinition();
    SetReportList();
}

void TfrmXLSSetup::actAddExecute()
{
    SelectTab(tabReport->addTab(QString()));
    LoadReportDefinition();
    // Set after the load, which clears it. This disables adding and deleting until the new tab is
    // saved or reverted; no file exists for it before the save.
    FChanged = true;
}

void TfrmXLSSetup::actDeleteExecute()
{
    const int tab = tabReport->currentIndex();
    if (tab < 0)
        return;
    // No is the default button, so pressing Enter at once deletes nothing.
    if (ShowAppMessage(QStringLiteral("この%1を削除しますか？").arg(QStringLiteral("レポート定義")),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    const QString path = ReportDefinitionFile(tabReport->tabText(tab));
    // A file that is already gone is no error; the tab then disappears with the rebuilt list.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw Exception(QStringLiteral("ファイルを削除できません。\n") + path);
    SetReportList();
}

void TfrmXLSSetup::actRefreshExecute()
{
    // Rereads the files instead of undoing single edits. A tab added but not saved disappears too,
    // and the first definition is selected.
    if (ShowAppMessage(QStringLiteral("全ての変更を取り消しますか？"), MB_YESNO | MB_ICONQUESTION) == IDYES)
        SetReportList();
}

void TfrmXLSSetup::actExitExecute()
{
    close();
}

void TfrmXLSSetup::btnXLSFileClick()
{
    QFileDialog dialog(this, QStringLiteral("フォームファイルの選択"));
    dialog.setObjectName(QStringLiteral("dlgXLSFile"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(QStringLiteral("xlsx"));
    dialog.setNameFilters(FileDialogFilters(ExcelFilter + QLatin1Char('|') + ExcelMacroFilter));
    const QString current = txtXlsFile->text();
    const QString folder = ReportDefinitionFolder();
    // Starts in the folder of the present form file, or in the definition folder when the field
    // has no path.
    dialog.setDirectory(current.contains(QLatin1Char('/')) ? QFileInfo(current).absolutePath() : folder);
    if (!current.isEmpty())
        dialog.selectFile(QFileInfo(current).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString chosen = dialog.selectedFiles().constFirst();
    // The template editor reads only .xlsx and .xlsm workbooks.
    if (TXlsxTemplate::IsXlsFile(chosen)) {
        ShowAppMessage(TXlsxTemplate::XlsRefusedMessage(chosen), MB_ICONWARNING);
        return;
    }
    // Setting a different text fires textChanged, which marks the definition as changed.
    txtXlsFile->setText(QFileInfo(chosen).absoluteFilePath());
}

// --- Keys and closing ---------------------------------------------------------------------------

void TfrmXLSSetup::MoveTab(int step)
{
    if (tabReport->count() == 0)
        return;
    // Takes the focus out of the field or grid before the tab changes.
    tabReport->setFocus();
    const int target = tabReport->currentIndex() + step;
    // Stops at the first and last tab without wrapping round. The change runs through
    // tabReportChange, so pending edits bring up the same question as a click on a tab.
    if (target >= 0 && target < tabReport->count())
        tabReport->setCurrentIndex(target);
}

void TfrmXLSSetup::reject()
{
    // ESC closes as the close box does, with the question.
    close();
}

void TfrmXLSSetup::closeEvent(QCloseEvent *event)
{
    // Comes before the test because committing an open cell edit can itself set FChanged.
    CommitGridEdits();
    if (FChanged) {
        const int answer = ShowAppMessage(kChangedQuestion, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL) {
            event->ignore();
            return;
        }
        if (answer == IDYES) {
            bool saved = false;
            // Guarded swallows the exception of a refused save, so the flag is the only sign that
            // it went through. Without it the dialog would close and lose the edits.
            Guarded([this, &saved] {
                SaveReportDefinition();
                saved = true;
            });
            if (!saved) {
                event->ignore();
                return;
            }
        }
    }
    event->accept();
    // Ends the exec() loop directly. reject() is overridden to call close() and would lead back
    // here.
    QDialog::done(QDialog::Rejected);
}
