// The SQL window's designer pane: the query designer above the editor, its
// column grid, and the commands that feed both.
#include "sqlwindow/fsql.h"

#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkactions.h"
#include "core/zkapp.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "platform/fonts/fontmap.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fsqlbldc.h"
#include "sqlwindow/rMemo.h"
#include "sqlwindow/ftablelist.h"
#include "sqlwindow/zksqlbld.h"

#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kBuildHeight = 205;
constexpr int kDesignHeight = 89;
// Smallest heights of the design surface's part, the column grid's part and
// the editor that count as fitting.
constexpr int kMinDesign = 120;
constexpr int kMinColumn = 80;
constexpr int kMinEditor = 80;
// The design surface's usable height, a third of the window when less.
constexpr int kUsableSurface = 200;
// The result pane's least height beside the designer.
constexpr int kMinResult = 100;
// Where the surface's first row of table boxes begins, and the columns of a
// box the surface shows at least.
constexpr int kBoxTop = 16;
constexpr int kLeastBoxRows = 3;
// The lines of text the editor keeps when a low window's surface takes its
// room, and what the result pane keeps then: its tab, header and a row.
constexpr int kFloorEditorLines = 2;
constexpr int kFloorResult = 72;

// Calls back when the widget it watches shows or changes its size.
class ResizeWatch : public QObject
{
public:
    ResizeWatch(QObject *watched, std::function<void()> onResize)
        : QObject(watched)
        , m_onResize(std::move(onResize))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            m_onResize();
        return false;
    }

private:
    std::function<void()> m_onResize;
};

// Sizes in the proportions of Sizes that fill Total; none when Sizes holds
// no two heights.
QList<int> Scaled(const QList<int> &Sizes, int Total)
{
    if (Sizes.size() != 2 || Sizes[0] + Sizes[1] <= 0)
        return {};
    const int first = int(qint64(Total) * Sizes[0] / (Sizes[0] + Sizes[1]));
    return {first, Total - first};
}
// Image indexes of the kinds a drop may add.
constexpr int kTableImage = 45;
constexpr int kViewImage = 47;

QFont fixedFont(const QString &name, int size)
{
    QFont font(FontMap::substitute(name), size);
    font.setFixedPitch(true);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

QToolButton *paneButton(QToolBar *bar, const char *name, int image, const QString &hint)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    if (zkMainForm && zkMainForm->imgMain())
        button->setIcon(zkMainForm->imgMain()->Icon(image));
    bar->addWidget(button);
    return button;
}

QToolButton *actionButton(QToolBar *bar, const char *name, QAction *action)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setDefaultAction(action);
    bar->addWidget(button);
    return button;
}

QToolBar *paneBar(QWidget *parent, const char *name)
{
    auto *bar = new QToolBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setMovable(false);
    bar->setIconSize(QSize(16, 16));
    return bar;
}

// The widget of a list view a drag started in, when it is the connection
// window's object list or the main window's work space.
const TzkListView *droppableList(const QObject *source)
{
    const TzkListView *list = TzkListView::FromDragSource(const_cast<QObject *>(source));
    if (!list)
        return nullptr;
    if (list->objectName() == QLatin1String("lstWorkSpace"))
        return list;
    if (list->objectName() != QLatin1String("lstObject"))
        return nullptr;
    for (const QObject *o = list->parent(); o; o = o->parent())
        if (dynamic_cast<const TfrmObject *>(o))
            return list;
    return nullptr;
}

// The height of the designer's part that shows a table box of the surface's
// first row with its title, its alias and a few of its columns.
int leastSurface(const TfrmSQL *w)
{
    return w->tolDesign->sizeHint().height() + 2 * w->SQLDesign->frameWidth()
           + w->SQLDesign->horizontalScrollBar()->sizeHint().height() + kBoxTop
           + w->SQLDesign->TableBoxHeight(kLeastBoxRows);
}

// What the column grid's part keeps in a low window: its tool strip, the
// header and the entry row.
int columnFloor(const TfrmSQL *w)
{
    return w->tolColumn->sizeHint().height() + 2 * w->grdColumn->DefaultRowHeight() + 2 * w->grdColumn->frameWidth();
}

// What the editor's part keeps in a low window: its tool strip, ruler and
// scroll bar around a few lines of text.
int editorFloor(const TfrmSQL *w)
{
    const TzkMemo *memo = w->fraMemo->txtSQL;
    // The editor counts its rows in what its ruler and scroll bar leave,
    // less 5 pixels.
    const int scroll = memo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, memo);
    return w->fraMemo->pnlHeader->sizeHint().height() + memo->TopMargin() + 5 + scroll
           + kFloorEditorLines * memo->RowHeight();
}

} // namespace

void TfrmSQL::CreateBuildPane()
{
    auto action = [this](const char *name, const QString &caption, int image, const QString &hint,
                         std::function<void()> run, std::function<bool()> enabled) {
        QAction *a = actObject->Add(QLatin1String(name), caption);
        a->setToolTip(hint);
        a->setStatusTip(hint);
        if (zkMainForm && zkMainForm->imgMain())
            a->setIcon(zkMainForm->imgMain()->Icon(image));
        actObject->SetOnExecute(a, std::move(run));
        actObject->SetOnUpdate(a, [a, enabled = std::move(enabled)] { a->setEnabled(enabled()); });
        return a;
    };
    actInsTable = action(
        "actInsTable", QStringLiteral("テーブル追加(&I)"), 39, QStringLiteral("テーブル追加"),
        [this] { actInsTableExecute(); }, [this] { return actInsTableEnabled(); });
    actDelTable = action(
        "actDelTable", QStringLiteral("テーブル削除(&D)"), 40, QStringLiteral("テーブル削除"),
        [this] { actDelTableExecute(); }, [this] { return actDelTableEnabled(); });

    pnlBuild = new QWidget(splBuild);
    pnlBuild->setObjectName(QStringLiteral("pnlBuild"));
    auto *buildLayout = new QVBoxLayout(pnlBuild);
    buildLayout->setContentsMargins(0, 0, 0, 0);
    buildLayout->setSpacing(0);
    splDesign = new QSplitter(Qt::Vertical, pnlBuild);
    splDesign->setObjectName(QStringLiteral("splDesign"));
    splDesign->setChildrenCollapsible(false);
    buildLayout->addWidget(splDesign);

    pnlDesign = new QWidget(splDesign);
    pnlDesign->setObjectName(QStringLiteral("pnlDesign"));
    auto *designLayout = new QVBoxLayout(pnlDesign);
    designLayout->setContentsMargins(0, 0, 0, 0);
    designLayout->setSpacing(0);
    tolDesign = paneBar(pnlDesign, "tolDesign");
    btnSQLType = paneButton(tolDesign, "btnSQLType", 10, QString());
    btnInsTable = actionButton(tolDesign, "btnInsTable", actInsTable);
    btnDelTable = actionButton(tolDesign, "btnDelTable", actDelTable);
    designLayout->addWidget(tolDesign);
    SQLDesign = new TzkSQLDesigner(pnlDesign);
    SQLDesign->setObjectName(QStringLiteral("SQLDesign"));
    SQLDesign->setFont(fixedFont(zkOption.DiagramFontName, zkOption.DiagramFontSize));
    designLayout->addWidget(SQLDesign, 1);

    popSQLType = new QMenu(this);
    popSQLType->setObjectName(QStringLiteral("popSQLType"));
    auto *kinds = new QActionGroup(popSQLType);
    const std::pair<TzkSQLType, const char *> items[] = {{sqltSelect, "SELECT"},
                                                         {sqltInsert, "INSERT"},
                                                         {sqltUpdate, "UPDATE"},
                                                         {sqltDelete, "DELETE"},
                                                         {sqltCreateView, "CREATE VIEW"}};
    for (const auto &[kind, caption] : items) {
        QAction *item = popSQLType->addAction(QLatin1String(caption));
        item->setCheckable(true);
        item->setData(int(kind));
        kinds->addAction(item);
        connect(item, &QAction::triggered, this, [this, kind = kind] { mnuSQLSelectClick(kind); });
    }
    connect(popSQLType, &QMenu::aboutToShow, this, [this] { popSQLTypePopup(); });
    connect(btnSQLType, &QToolButton::clicked, this, [this] { btnSQLTypeClick(); });

    popSQLDesign = new QMenu(this);
    popSQLDesign->setObjectName(QStringLiteral("popSQLDesign"));
    popSQLDesign->addAction(actInsTable);
    popSQLDesign->addAction(actDelTable);
    SQLDesign->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SQLDesign, &QWidget::customContextMenuRequested, this, [this] {
        actObject->UpdateActions();
        popSQLDesign->popup(QCursor::pos());
    });
    SQLDesign->OnConnectDblClick = [this](TzkSQLDesigner *, TzkSQLBuildConnect *c) { SQLDesignConnectDblClick(c); };
    SQLDesign->OnDragOver = [this](TzkSQLDesigner *, QDragMoveEvent *event) {
        if (SQLDesignDragOver(event->source(), event->mimeData()))
            event->acceptProposedAction();
        else
            event->ignore();
    };
    SQLDesign->OnDragDrop = [this](TzkSQLDesigner *, QDropEvent *event) {
        if (!SQLDesignDragOver(event->source(), event->mimeData())) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        // A catalogue failure is shown here: it must not unwind through the
        // platform's drag loop.
        try {
            SQLDesignDragDrop(event->source(), event->mimeData());
        } catch (const std::exception &e) {
            TzkApplication::HandleException(e);
        }
    };

    auto *pnlColumn = new QWidget(splDesign);
    pnlColumn->setObjectName(QStringLiteral("pnlColumn"));
    auto *columnLayout = new QVBoxLayout(pnlColumn);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    tolColumn = paneBar(pnlColumn, "tolColumn");
    btnInsColumn = paneButton(tolColumn, "btnInsColumn", 39, QStringLiteral("列の追加"));
    btnDelColumn = paneButton(tolColumn, "btnDelColumn", 40, QStringLiteral("列の削除"));
    btnUpColumn = paneButton(tolColumn, "btnUpColumn", 35, QStringLiteral("上に移動"));
    btnDownColumn = paneButton(tolColumn, "btnDownColumn", 36, QStringLiteral("下に移動"));
    connect(btnInsColumn, &QToolButton::clicked, this, [this] { btnInsColumnClick(); });
    connect(btnDelColumn, &QToolButton::clicked, this, [this] { btnDelColumnClick(); });
    connect(btnUpColumn, &QToolButton::clicked, this, [this] { btnUpColumnClick(); });
    connect(btnDownColumn, &QToolButton::clicked, this, [this] { btnDownColumnClick(); });
    columnLayout->addWidget(tolColumn);

    grdColumn = new TzkStringGrid(pnlColumn);
    grdColumn->setObjectName(QStringLiteral("grdColumn"));
    grdColumn->SetColCount(7);
    grdColumn->SetRowCount(2);
    grdColumn->SetFixedCols(0);
    grdColumn->SetFixedRows(1);
    grdColumn->SetHeader({QStringLiteral("項目名/式"), QStringLiteral("別名"), QStringLiteral("表示"),
                          QStringLiteral("ソート"), QStringLiteral("ソート順序"), QStringLiteral("グルーピング"),
                          QStringLiteral("抽出条件")});
    const int widths[] = {191, 161, 34, 60, 74, 92, 114};
    for (int col = 0; col < 7; ++col)
        grdColumn->SetColWidths(col, widths[col]);
    grdColumn->SetOptions(grdColumn->Options() | goColSizing | goEditing | goTabs);
    grdColumn->SetScrollBars(ssVertical);
    grdColumn->SetGridMode(geAccess);
    grdColumn->SetEditStyles(0, gePickList);
    grdColumn->SetEditStyles(2, geCheckBox);
    grdColumn->SetEditStyles(3, geDropList);
    grdColumn->SetEditStyles(5, geDropList);
    grdColumn->setFont(fixedFont(zkOption.GridFontName, zkOption.GridFontSize));
    // The size in points plus 6 fits a bitmap face of that size; a face with
    // taller line spacing gets its own height, so no row clips its text.
    grdColumn->SetDefaultRowHeight(std::max(zkOption.GridFontSize + 6, grdColumn->fontMetrics().height() + 4));
    columnLayout->addWidget(grdColumn, 1);
    SQLDesign->SetGrid(grdColumn);

    splDesign->addWidget(pnlDesign);
    splDesign->addWidget(pnlColumn);
    splDesign->setSizes({kDesignHeight, kBuildHeight - kDesignHeight});
    // A taller window grows the surface, the grid and the editor alike.
    splDesign->setStretchFactor(0, 3);
    splDesign->setStretchFactor(1, 2);
    splBuild->addWidget(pnlBuild);
    splBuild->setStretchFactor(0, 2);
    pnlBuild->setVisible(false);
    // Fitted after the splitter has laid out its new height.
    new ResizeWatch(splBuild, [this] {
        if ((FFitBuildPane || FBuildFollows) && !pnlBuild->isHidden())
            QTimer::singleShot(0, this, [this] {
                if ((FFitBuildPane || FBuildFollows) && !pnlBuild->isHidden() && splBuild->isVisible())
                    FitBuildPane();
            });
    });
    for (QSplitter *splitter : {splBuild, splDesign})
        connect(splitter, &QSplitter::splitterMoved, this, [this] { FBuildFollows = false; });
}

void TfrmSQL::ShowBuildPane(bool Show)
{
    if (!Show && !pnlBuild->isHidden() && splBuild->isVisible()) {
        FBuildSizes = splBuild->sizes();
        FDesignSizes = splDesign->sizes();
    }
    pnlBuild->setVisible(Show);
    if (!Show)
        return;
    FFitBuildPane = true;
    if (splBuild->isVisible()) {
        FitBuildPane();
        // Switched on beside a result in a window too low for both: the
        // result pane gives way (its tabs stay, to be shown again), so that
        // the table boxes show their columns.
        QTabWidget *result = !pagData->isHidden() ? pagData : !pagExplan->isHidden() ? pagExplan : nullptr;
        if (result && splDesign->sizes().value(0) < leastSurface(this)) {
            ShowResultPane(false);
            KeepDesignSurface();
        }
    }
    SQLDesign->SQLToDesign();
}

void TfrmSQL::FitBuildPane()
{
    FFitBuildPane = false;
    FBuildFollows = true;
    const int total = splBuild->height() - splBuild->handleWidth();
    QList<int> build = Scaled(FBuildSizes, total);
    QList<int> design = Scaled(FDesignSizes, build.value(0) - splDesign->handleWidth());
    const bool shares = build.isEmpty() || design.isEmpty() || build[1] < kMinEditor
                        || design[0] < std::max(kMinDesign, leastSurface(this)) || design[1] < kMinColumn;
    if (shares) {
        // Two thirds for the pane, three fifths of it for the surface.
        build = Scaled({2, 1}, total);
        design = Scaled({3, 2}, build[0] - splDesign->handleWidth());
    }
    splBuild->setSizes(build);
    splDesign->setSizes(design);
    // The places the user left stay as they were.
    if (shares)
        KeepDesignSurface();
}

int TfrmSQL::UsableDesignHeight() const
{
    return tolDesign->sizeHint().height() + std::min(kUsableSurface, height() / 3);
}

// The least heights the grid's part and the editor's part take: ours, or
// more where their controls need it (the editor's palette).
int TfrmSQL::LeastColumnHeight() const
{
    return std::max(kMinColumn, splDesign->widget(1)->minimumSizeHint().height());
}

int TfrmSQL::LeastEditorHeight() const
{
    return std::max(kMinEditor, splBuild->widget(1)->minimumSizeHint().height());
}

int TfrmSQL::ResultBesideDesign(int Wanted, int Total) const
{
    if (pnlBuild->isHidden())
        return Wanted;
    // The result pane brings its own splitter handle.
    const int statement = UsableDesignHeight() + LeastColumnHeight() + LeastEditorHeight() + splDesign->handleWidth()
                          + splBuild->handleWidth() + splResult->handleWidth();
    return std::max(std::min(Wanted, Total - statement), kMinResult);
}

void TfrmSQL::KeepDesignSurface()
{
    if (pnlBuild->isHidden() || !splBuild->isVisible())
        return;
    // Takes what the surface's part lacks of Wanted: from the column grid,
    // then from the editor, then from the result pane (opened by a run
    // before the designer was), each down to its floor.
    const auto take = [this](int Wanted, int ColumnFloor, int EditorFloor, int ResultFloor) {
        QList<int> build = splBuild->sizes();
        QList<int> design = splDesign->sizes();
        if (build.size() != 2 || design.size() != 2)
            return;
        int lack = Wanted - design[0];
        if (lack <= 0)
            return;
        const int fromGrid = std::clamp(design[1] - ColumnFloor, 0, lack);
        design[0] += fromGrid;
        design[1] -= fromGrid;
        lack -= fromGrid;
        const int fromEditor = std::clamp(build[1] - EditorFloor, 0, lack);
        build[0] += fromEditor;
        build[1] -= fromEditor;
        design[0] += fromEditor;
        lack -= fromEditor;
        splBuild->setSizes(build);
        splDesign->setSizes(design);
        QTabWidget *result = !pagData->isHidden() ? pagData : !pagExplan->isHidden() ? pagExplan : nullptr;
        if (lack <= 0 || !result)
            return;
        QList<int> sizes = splResult->sizes();
        const int index = splResult->indexOf(result);
        const int fromResult = std::clamp(sizes.value(index) - ResultFloor, 0, lack);
        if (fromResult <= 0)
            return;
        sizes[index] -= fromResult;
        sizes[0] += fromResult;
        const int editor = build[1], grid = design[1];
        splResult->setSizes(sizes);
        // All that the statement's part gained goes to the surface.
        build = splBuild->sizes();
        const int pane = build[0] + build[1] - editor;
        splBuild->setSizes({pane, editor});
        splDesign->setSizes({pane - grid - splDesign->handleWidth(), grid});
    };
    const int least = leastSurface(this);
    // The usable height while every other part keeps its least height; in a
    // window too low for that, the least surface before the others' rows:
    // the grid keeps its header and entry row, the editor a few lines, the
    // results their tab, header and a row. The splitters hold a part at what
    // its controls wish (the editor's palette wishes much): the floors are
    // set as the parts' least heights.
    take(std::max(UsableDesignHeight(), least), LeastColumnHeight(), LeastEditorHeight(), kMinResult);
    const int columnLeast = columnFloor(this);
    const int editorLeast = std::min(editorFloor(this), LeastEditorHeight());
    splDesign->widget(1)->setMinimumHeight(columnLeast);
    splBuild->widget(1)->setMinimumHeight(editorLeast);
    for (QWidget *result : {static_cast<QWidget *>(pagData), static_cast<QWidget *>(pagExplan)})
        result->setMinimumHeight(std::min(kFloorResult, result->minimumSizeHint().height()));
    take(least, columnLeast, editorLeast, kFloorResult);
}

void TfrmSQL::btnShowDesignClick()
{
    ShowBuildPane(btnShowDesign->isChecked());
    fraMemo->txtSQL->CloseCodeAssist();
}

void TfrmSQL::btnSQLTypeClick()
{
    popSQLType->popup(btnSQLType->mapToGlobal(QPoint(0, btnSQLType->height())));
}

void TfrmSQL::popSQLTypePopup()
{
    for (QAction *item : popSQLType->actions())
        item->setChecked(item->data().toInt() == int(SQLDesign->SQLType()));
}

void TfrmSQL::mnuSQLSelectClick(TzkSQLType Kind)
{
    const auto selectLike = [](TzkSQLType k) { return k == sqltSelect || k == sqltCreateView; };
    // SELECT and CREATE VIEW keep the design and write it again: from the
    // editor's text as it stands.
    if (selectLike(Kind) && !SQLDesign->ReadTextFirst())
        return;
    const TzkSQLType old = SQLDesign->SQLType();
    if (Kind == sqltCreateView) {
        QString name = SQLDesign->ViewName();
        QString owner;
        if (!InputQueryDialog(QApplication::applicationDisplayName(), QStringLiteral("ビュー名"), name, {}, {}, owner,
                              false, TzkInputCheck::Name))
            return;
        SQLDesign->SetViewName(name);
    } else if (Kind == old) {
        return;
    }
    if (!selectLike(Kind)) {
        SQLDesign->SetSQLType(Kind);
        return;
    }
    // Between SELECT and CREATE VIEW the design stays and is written anew.
    const bool keep = selectLike(old);
    SQLDesign->SetSQLDesign(keep);
    SQLDesign->SetSQLType(Kind);
    SQLDesign->SetSQLDesign(false);
    SQLDesign->DesignToSQL();
}

bool TfrmSQL::actInsTableEnabled() const
{
    const TzkSQLType kind = SQLDesign->SQLType();
    return SQLDesign->Tables().isEmpty() || kind == sqltSelect || kind == sqltCreateView;
}

void TfrmSQL::actInsTableExecute()
{
    auto *object = dynamic_cast<TfrmObject *>(OwnerForm());
    if (!object || !SQLDesign->ReadTextFirst())
        return;
    QStringList names;
    TfrmTableList::ShowWindow(object, names, this, cmbDatabase->currentText(), QString());
    const TzkSQLType kind = SQLDesign->SQLType();
    // INSERT, UPDATE and DELETE name one table.
    const bool one = kind != sqltSelect && kind != sqltCreateView;
    bool added = false;
    for (const QString &name : std::as_const(names)) {
        if (one && added)
            break;
        SQLDesign->AddTable(name);
        added = true;
    }
    if (added)
        SQLDesign->DesignToSQL();
}

bool TfrmSQL::actDelTableEnabled() const
{
    return SQLDesign->Selected() != nullptr;
}

void TfrmSQL::actDelTableExecute()
{
    // A read of a changed text replaces the boxes, the selected one too.
    if (SQLDesign->ReadTextFirst())
        delete SQLDesign->Selected();
}

bool TfrmSQL::SQLDesignDragOver(const QObject *Source, const QMimeData *Data) const
{
    const TzkListView *list = droppableList(Source);
    return list && Data && Data->hasFormat(list->DragType());
}

void TfrmSQL::SQLDesignDragDrop(const QObject *Source, const QMimeData *Data)
{
    const TzkListView *list = droppableList(Source);
    if (!list || !Data)
        return;
    // The object list carries database and schema first; the work space
    // the object's name, database and schema.
    const bool workSpace = list->objectName() == QLatin1String("lstWorkSpace");
    QStringList names;
    for (const TzkListItem &item : TzkListView::DecodeDragItems(Data, list->DragType())) {
        if (item.ImageIndex != kTableImage && item.ImageIndex != kViewImage)
            continue;
        const QString schema = workSpace ? item.SubItem(2) : item.SubItem(1);
        const QString name = workSpace ? item.SubItem(0) : item.Caption;
        // Each part bracketed, so a "." inside a name does not split it; the
        // list's names are the catalogue's ("[x]" is the object [x]).
        names << QuoteName(schema) + QLatin1Char('.') + QuoteName(name);
    }
    if (names.isEmpty() || !SQLDesign->ReadTextFirst())
        return;
    for (const QString &name : std::as_const(names))
        SQLDesign->AddTable(name);
    SQLDesign->DesignToSQL();
}

void TfrmSQL::SQLDesignConnectDblClick(TzkSQLBuildConnect *AConnect)
{
    if (!TfrmSQLBldConnect::ShowWindow(AConnect))
        return;
    SQLDesign->BackGround()->update();
    SQLDesign->DesignToSQL();
}

int TfrmSQL::ReadDesignFirst()
{
    // The buttons take no focus: the editor's text may have changed since
    // the grid was entered.
    const int row = grdColumn->Row();
    const int col = grdColumn->Col();
    const bool entryRow = row == grdColumn->RowCount() - 1;
    const QString expression = grdColumn->Cells(0, row);
    // A column may be listed twice: which of its rows.
    int nth = 0;
    for (int r = 1; r < row; ++r)
        if (grdColumn->Cells(0, r) == expression)
            ++nth;
    if (!SQLDesign->ReadTextFirst())
        return -1;
    int found = -1;
    if (entryRow) {
        found = grdColumn->RowCount() - 1;
    } else {
        for (int r = 1; r < grdColumn->RowCount() - 1 && found < 0; ++r)
            if (grdColumn->Cells(0, r) == expression && nth-- == 0)
                found = r;
    }
    if (found > 0 && grdColumn->Row() != found)
        grdColumn->FocusCell(col, found);
    return found;
}

void TfrmSQL::btnInsColumnClick()
{
    const int row = ReadDesignFirst();
    if (row < 0)
        return;
    grdColumn->setFocus();
    grdColumn->InsertRow(row);
}

void TfrmSQL::btnDelColumnClick()
{
    const int row = ReadDesignFirst();
    if (row < 0)
        return;
    if (row != grdColumn->RowCount() - 1) {
        grdColumn->setFocus();
        grdColumn->DeleteRow(row);
    } else {
        for (int col = 0; col < grdColumn->ColCount(); ++col)
            grdColumn->SetCells(col, row, QString());
    }
    grdColumn->viewport()->update();
    SQLDesign->DesignToSQL();
}

void TfrmSQL::SwapColumnRows(int Row1, int Row2)
{
    const QStringList first = grdColumn->Rows(Row1);
    grdColumn->SetRows(Row1, grdColumn->Rows(Row2));
    grdColumn->SetRows(Row2, first);
}

void TfrmSQL::btnUpColumnClick()
{
    const int row = ReadDesignFirst();
    if (row < 2)
        return;
    SwapColumnRows(row, row - 1);
    grdColumn->SetRow(row - 1);
    SQLDesign->DesignToSQL();
}

void TfrmSQL::btnDownColumnClick()
{
    const int row = ReadDesignFirst();
    if (row < 0 || row >= grdColumn->RowCount() - 2)
        return;
    SwapColumnRows(row, row + 1);
    grdColumn->SetRow(row + 1);
    SQLDesign->DesignToSQL();
}
