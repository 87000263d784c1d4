#include "sqlwindow/fsql.h"

#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "controls/rdata.h"
#include "controls/zkgrid.h"
#include "controls/zkwraplayout.h"
#include "core/zkactions.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_files.h"
#include "core/zkwaitcursor.h"
#include "core/dsqlserver.h"
#include "core/zkapp.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zksqllog.h"
#include "core/zkstsbar.h"
#include "core/zksub_dialogs.h"
#include "editorcontrol/edrowlist.h"
#include "platform/db/db.h"
#include "platform/db/dberror.h"
#include "platform/db/dbsql.h"
#include "platform/rtl/exceptions.h"
#include "platform/encoding/textencoding.h"
#include "sqleditor/zkmemo.h"
#include "sqleditor/zksub_codeassist.h"
#include "sqleditor/zksub_parse.h"
#include "sqlwindow/connectionbar.h"
#include "sqlwindow/fexecprc.h"
#include "sqlwindow/fsqllog.h"
#include "sqlwindow/fsqlrun.h"
#include "sqlwindow/rexplan.h"
#include "sqlwindow/zksqlbld.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QSet>
#include <QDateTime>
#include <QHBoxLayout>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopeGuard>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kResultTab = QStringLiteral("結果");
const QString kElapsed = QStringLiteral("処理時間(HH:MM:SS.Ms)：");
const QString kLayoutKey = ZK_REG_ROOT + QStringLiteral("\\GUI\\EXECSQL");

const QString kRunning = QStringLiteral("実行中… ");

void setStatus(const QString &text)
{
    if (zkMainForm && zkMainForm->stsMain())
        zkMainForm->stsMain()->SetPanelText(2, text);
}

// A text button of the command bar for an action; its own hint when given
// (the buttons of the run and of the next entry word theirs differently).
QToolButton *commandButton(QToolBar *bar, const char *name, QAction *action, const QString &hint)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setText(action->text());
    button->setIcon(action->icon());
    const QString tip = hint.isEmpty() ? action->toolTip() + QLatin1Char('|') + action->statusTip() : hint;
    button->setToolTip(tip.section(QLatin1Char('|'), 0, 0));
    button->setStatusTip(tip.section(QLatin1Char('|'), 1));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setMinimumWidth(78);
    QObject::connect(button, &QToolButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    bar->addWidget(button);
    return button;
}

QToolButton *imageButton(QToolBar *bar, const char *name, int image, const QString &hint)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
    button->setStatusTip(hint.section(QLatin1Char('|'), -1));
    if (zkMainForm && zkMainForm->imgMain())
        button->setIcon(zkMainForm->imgMain()->Icon(image));
    bar->addWidget(button);
    return button;
}

// The run's message of a failed batch: the layer's text, every record.
QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Runs a function after each resize of the widget it watches.
class TResizeHook : public QObject
{
public:
    TResizeHook(QWidget *watched, std::function<void()> onResize)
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
        return false;
    }

private:
    std::function<void()> m_onResize;
};

// The width of the bind-variable grid's name column: the title and every
// name whole, with the 2 pixels the names are drawn in by.
int ParamNameWidth(const TzkStringGrid *grid)
{
    const QFontMetrics fm(grid->font());
    int widest = 0;
    for (int r = 0; r < grid->RowCount(); ++r)
        widest = qMax(widest, fm.horizontalAdvance(grid->Cells(0, r)));
    return widest + 2 + 6;
}

// The name column fits the names, the value column the rest of the grid:
// no column reaches past the grid's right edge, so moving to a value never
// scrolls the grid sideways.
void FitParamColumns(TzkStringGrid *grid)
{
    const int names = ParamNameWidth(grid);
    grid->SetColWidths(0, names);
    grid->SetColWidths(1, qMax(grid->viewport()->width() - names, 40));
}

} // namespace

void SetBindGridCells(TzkStringGrid *grid)
{
    grid->OnSelectCell = [](TzkStringGrid *g, int col, int, bool &) {
        if (col == 0) {
            g->SetEditorMode(false);
            g->SetOptions(g->Options() & ~TGridOptions(goEditing));
        } else {
            g->SetOptions(g->Options() | goEditing);
        }
    };
    grid->OnDrawCell = [](TzkStringGrid *g, int col, int row, const QRect &rect, TGridDrawState state) {
        if (col != 0 || (state & gdFixed))
            return;
        TzkGridCanvas *canvas = g->Canvas();
        canvas->BrushColor = clBtnFace;
        canvas->FontColor = clWindowText;
        canvas->Apply();
        canvas->FillRect(rect);
        canvas->TextOut(rect.left() + 2, rect.top() + 2, g->Cells(col, row));
    };
}

TfrmSQL::TfrmSQL(TfrmObject *AOwner)
    : TzkForm(dynamic_cast<QObject *>(zkMainForm) ? dynamic_cast<QObject *>(zkMainForm)
                                                  : static_cast<QObject *>(AOwner))
{
    // Owned by the main window; bound to the caller's connection window.
    if (AOwner && OwnerForm() != AOwner)
        SetOwnerForm(AOwner);
    setObjectName(QStringLiteral("frmSQL"));
    setProperty("HelpContext", 30100);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    actObject = new TzkActionList(this, QStringLiteral("actObject"));
    auto action = [this](const char *name, const QString &caption, int image, const QString &hint,
                         std::function<void()> run) {
        QAction *a = actObject->Add(QLatin1String(name), caption);
        a->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
        a->setStatusTip(hint.section(QLatin1Char('|'), 1));
        a->setProperty("ImageIndex", image);
        if (zkMainForm && zkMainForm->imgMain())
            a->setIcon(zkMainForm->imgMain()->Icon(image));
        actObject->SetOnExecute(a, std::move(run));
        return a;
    };
    actExec = action("actExec", QStringLiteral("実行(&E)"), 28,
                     QStringLiteral("入力したSQL文を実行します。|入力したSQL文を実行します。"
                                    "複数のSQLを実行する場合は/(スラッシュ)行で区切ります。"),
                     [this] { runShown(); });
    actObject->SetOnUpdate(actExec, [this] { actExec->setEnabled(actExecEnabled()); });
    actPrev = action("actPrev", QStringLiteral("前(&P)"), 29,
                     QStringLiteral("前の履歴を表示します。|前の履歴を表示します。"), [this] { actPrevExecute(); });
    actNext = action("actNext", QStringLiteral("次(&N)"), 30,
                     QStringLiteral("次の履歴を表示します。|前の履歴を表示します。"), [this] { actNextExecute(); });
    actLog = action("actLog", QStringLiteral("履歴(&L)"), 86,
                    QStringLiteral("過去に実行したSQL文を一覧表示します。|過去に実行したSQL文を一覧表示します。"),
                    [this] { actLogExecute(); });
    actOpen = action("actOpen", QStringLiteral("開く(&O)"), 17,
                     QStringLiteral("開く|SQLスクリプトファイルを開きます。"), [this] { actOpenExecute(); });
    actExit = action("actExit", QStringLiteral("終了(&X)"), 42, QStringLiteral("画面を閉じます。|画面を閉じます。"),
                     [this] { Close(); });
    actHideResult = action("actHideResult", QStringLiteral("結果を閉じる"), 96, QStringLiteral("結果を閉じる"),
                           [this] { actHideResultExecute(); });
    actObject->SetOnUpdate(actHideResult, [this] { actHideResult->setEnabled(pagData->count() > 0); });

    mnuTool = new QMenu(QStringLiteral("SQL実行(&O)"), this);
    mnuTool->setObjectName(QStringLiteral("mnuTool"));
    mnuTool->addAction(actExec);
    mnuTool->addSeparator();
    mnuTool->addAction(actPrev);
    mnuTool->addAction(actNext);
    mnuTool->addAction(actLog);
    mnuTool->addSeparator();
    mnuTool->addAction(actOpen);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("pnlHeader"));
    // What does not fit moves to a second row, as the designed tool bar
    // wraps, rather than behind an overflow arrow.
    auto *headerLayout = new TzkWrapLayout(header);
    tolCmd = new QToolBar(header);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    tolCmd->setMovable(false);
    tolCmd->setIconSize(QSize(16, 16));
    btnExec = commandButton(tolCmd, "btnExec", actExec,
                            QStringLiteral("入力したSQL文を実行します。|入力したSQL文を実行します。"
                                           "複数のSQLを実行する場合は'go'のみの行で区切ります。"));
    btnPrev = commandButton(tolCmd, "btnPrev", actPrev, QString());
    btnNext =
        commandButton(tolCmd, "btnNext", actNext, QStringLiteral("次の履歴を表示します。|次の履歴を表示します。"));
    btnLog = commandButton(tolCmd, "btnLog", actLog, QString());
    btnExit = commandButton(tolCmd, "btnExit", actExit, QString());
    headerLayout->addWidget(tolCmd);

    tolOption = new QToolBar(header);
    tolOption->setObjectName(QStringLiteral("tolOption"));
    tolOption->setMovable(false);
    tolOption->setIconSize(QSize(16, 16));
    btnOpen = imageButton(tolOption, "btnOpen", 17, QStringLiteral("開く|SQLスクリプトファイルを開きます。"));
    connect(btnOpen, &QToolButton::clicked, actOpen, &QAction::trigger);
    tolOption->addSeparator();
    btnExplan = imageButton(tolOption, "btnExplan", 112, QStringLiteral("実行計画|実行計画を表示します。"));
    btnExplan->setCheckable(true);
    connect(btnExplan, &QToolButton::clicked, this, [this] { btnExplanClick(); });
    tolOption->addSeparator();
    btnHideResult = imageButton(tolOption, "btnHideResult", 96, QStringLiteral("結果を閉じる"));
    connect(btnHideResult, &QToolButton::clicked, actHideResult, &QAction::trigger);
    btnShowDesign = imageButton(tolOption, "btnShowDesign", 110, QStringLiteral("SQLビルダ|SQLビルダを表示します。"));
    btnShowDesign->setCheckable(true);
    connect(btnShowDesign, &QToolButton::clicked, this, [this] { btnShowDesignClick(); });
    headerLayout->addWidget(tolOption);

    QWidget *pnlName = CreateConnectionPanel(header, cmbConnection, cmbDatabase);
    headerLayout->addWidget(pnlName);
    root->addWidget(header);

    splResult = new QSplitter(Qt::Vertical, this);
    splResult->setObjectName(QStringLiteral("splResult"));
    splResult->setChildrenCollapsible(false);
    pnlSQL = new QWidget(splResult);
    pnlSQL->setObjectName(QStringLiteral("pnlSQL"));
    auto *sqlLayout = new QVBoxLayout(pnlSQL);
    sqlLayout->setContentsMargins(0, 0, 0, 0);
    sqlLayout->setSpacing(0);
    splBuild = new QSplitter(Qt::Vertical, pnlSQL);
    splBuild->setObjectName(QStringLiteral("splBuild"));
    splBuild->setChildrenCollapsible(false);
    CreateBuildPane();
    splParam = new QSplitter(Qt::Horizontal, splBuild);
    splParam->setObjectName(QStringLiteral("splParam"));
    splParam->setChildrenCollapsible(false);
    fraMemo = new TfraMemo(splParam);
    fraMemo->setObjectName(QStringLiteral("fraMemo"));
    SQLDesign->SetSQLText(fraMemo->txtSQL);
    if (zkMainForm)
        fraMemo->txtSQL->SetCaretPosBar(zkMainForm->stsMain());
    grdParam = new TzkStringGrid(splParam);
    grdParam->setObjectName(QStringLiteral("grdParam"));
    grdParam->SetColCount(2);
    grdParam->SetRowCount(2);
    grdParam->SetFixedRows(1);
    grdParam->SetFixedCols(0);
    grdParam->SetDefaultColWidth(120);
    grdParam->SetColWidths(1, 134);
    grdParam->SetOptions(grdParam->Options() | goEditing);
    SetBindGridCells(grdParam);
    grdParam->setVisible(false);
    // A scroll bar that comes or goes changes the room of the value column.
    new TResizeHook(grdParam->viewport(), [this] { FitParamColumns(grdParam); });
    splParam->addWidget(fraMemo);
    splParam->addWidget(grdParam);
    splParam->setStretchFactor(0, 1);
    splBuild->addWidget(splParam);
    splBuild->setStretchFactor(1, 1);
    sqlLayout->addWidget(splBuild, 1);

    pagData = new QTabWidget(splResult);
    pagData->setObjectName(QStringLiteral("pagData"));
    auto *tabData = new QWidget;
    tabData->setObjectName(QStringLiteral("tabData"));
    auto *tabLayout = new QVBoxLayout(tabData);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    fraData = new TfraData(this, tabData);
    fraData->setObjectName(QStringLiteral("fraData"));
    fraData->SetTableName(QStringLiteral("SQL"));
    tabLayout->addWidget(fraData);
    pagData->addTab(tabData, kResultTab);

    pagExplan = new QTabWidget(splResult);
    pagExplan->setObjectName(QStringLiteral("pagExplan"));
    auto *tabExplan = new QWidget;
    tabExplan->setObjectName(QStringLiteral("tabExplan"));
    auto *explanLayout = new QVBoxLayout(tabExplan);
    explanLayout->setContentsMargins(0, 0, 0, 0);
    fraExplan = new TfraExplan(tabExplan);
    fraExplan->setObjectName(QStringLiteral("fraExplan"));
    explanLayout->addWidget(fraExplan);
    pagExplan->addTab(tabExplan, QStringLiteral("実行計画"));
    pagExplan->setVisible(false);

    splResult->addWidget(pnlSQL);
    splResult->addWidget(pagData);
    splResult->addWidget(pagExplan);
    splResult->setStretchFactor(0, 1);
    root->addWidget(splResult, 1);
    for (QSplitter *splitter : {splResult, splParam, splBuild, splDesign})
        splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background-color: #D2D2D2; }"));

    qrySQL = new TFDQuery(this);
    qrySQL->setObjectName(QStringLiteral("qrySQL"));
    resize(1139, 721);
    setAcceptDrops(true);

    connect(cmbConnection, &QComboBox::activated, this, [this] { cmbConnectionSelect(); });

    // The creation steps: a first caption that the connection's own replaces
    // at once, the task tab, the icon.
    InitForm();
    CreateTaskButton();
    if (TzkConnectionWindow *c = OwnerForm()) {
        const QString info = c->g_UserID + QStringLiteral(" @ ") + c->g_Server + QLatin1Char('.') + c->g_DataBase;
        setWindowTitle(QStringLiteral("スクリプト実行 - ") + info);
        SetTaskCaption(QStringLiteral("SQL"), info);
    }
    SetIcon(10);
    fraDatas.append(fraData);
    // Frames of a run (also those the connection window holds) are re-read
    // by the window that ran them.
    TfraData::RefreshForExport = [](TfraData *frame) {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *sql = qobject_cast<TfrmSQL *>(w))
                if (const TExportRefresh done = sql->RefreshFrame(frame); done != TExportRefresh::NotMine)
                    return done;
        return TExportRefresh::NotMine;
    };
    FillConnectionCombo(cmbConnection);
    if (OwnerForm())
        cmbConnection->setCurrentIndex(GetItemIndexHasSessionID(cmbConnection, OwnerForm()->MYSID));
    cmbConnectionSelect();
    try {
        WriteSQLLogIndexes();
    } catch (const std::exception &) {
        // The lists stay in memory; the next recorded run writes them again.
    }
    ShowMDIChild();
    FitIntoWorkArea();
    fraMemo->ShowData();
    // Hidden without remembering a height (the designed page controls start
    // 30 pixels high): the first result takes half the window.
    pagData->setVisible(false);
    pagExplan->setVisible(false);
    fraMemo->txtSQL->setFocus();
}

TfrmSQL::~TfrmSQL()
{
    ClearResults();
}

void TfrmSQL::FitIntoWorkArea()
{
    // The designed or stored size may be larger than the main window's work
    // area on a small screen: the right edge with the database list and the
    // results below would be out of reach.
    QMdiSubWindow *frame = MDIFrame();
    QMdiArea *area = frame ? frame->mdiArea() : nullptr;
    if (!area || frame->isMaximized())
        return;
    const QSize room = area->viewport()->size();
    if (room.width() < 200 || room.height() < 200)
        return; // a work area not laid out yet
    QRect geometry = frame->geometry();
    geometry.setSize(geometry.size().boundedTo(room));
    geometry.moveLeft(qBound(0, geometry.left(), room.width() - geometry.width()));
    geometry.moveTop(qBound(0, geometry.top(), room.height() - geometry.height()));
    if (geometry != frame->geometry())
        frame->setGeometry(geometry);
}

TExportRefresh TfrmSQL::RefreshFrame(TfraData *frame)
{
    if (!frame || !fraDatas.contains(frame))
        return TExportRefresh::NotMine;
    // A batch that may write runs again only when the user says so.
    if (!IsSelectOnlyBatch(frame->SQL())) {
        const QString sequence = TakesSequenceValue(frame->SQL())
                                     ? QStringLiteral("NEXT VALUE FOR はシーケンスの新しい値を取得します。\n")
                                     : QString();
        if (ShowAppMessage(QStringLiteral("結果を読み直すため、SQL をもう一度実行します。\n"
                                          "INSERT・UPDATE・DELETE・EXEC などの文も再度実行されます。\n")
                               + sequence + QStringLiteral("実行してから出力しますか？"),
                           MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2)
            != IDYES)
            return TExportRefresh::Declined;
    }
    // A batch that is not a query (an EXEC) runs again as it ran; failures
    // go to the caller, which shows them and exports nothing.
    frame->qryData->Close();
    if (IsSqlQueryText(frame->SQL()))
        frame->Open();
    else
        frame->qryData->Open();
    return TExportRefresh::Done;
}

bool TfrmSQL::MemoDatabase(QString &database) const
{
    database = cmbDatabase->currentText();
    return true;
}

void TfrmSQL::cmbConnectionSelect()
{
    const int index = cmbConnection->currentIndex();
    if (index >= 0) {
        if (TzkConnectionWindow *form = ComboConnection(cmbConnection, index)) {
            if (form != OwnerForm()) {
                ClearResults();
                SetOwnerForm(form);
                SwitchConnectionDisplay();
                fraMemo->DBChanged();
            }
            fraData->qryData->Close();
            qrySQL->Close();
            fraData->qryData->SetConnection(form->dmSQLServer ? form->dmSQLServer->Connection : nullptr);
            qrySQL->SetConnection(fraData->qryData->Connection());
            SQLDesign->SetConnection(fraData->qryData->Connection());
            SQLDesign->SetIsAzure(form->IsAzure);
            const QString info = form->GetConnectInfo(QString(), QString(), true);
            setWindowTitle(QStringLiteral("SQL 実行 - ") + info);
            SetTaskCaption(QStringLiteral("SQL"), info);
            FillDatabaseCombo(cmbDatabase, form);
        }
    }
    cmbDatabase->setEnabled(!(OwnerForm() && OwnerForm()->IsAzure));
}

void TfrmSQL::DBChange()
{
    const TzkConnectionWindow *own = OwnerForm();
    FillConnectionCombo(cmbConnection);
    const int index = own ? GetItemIndexHasSessionID(cmbConnection, own->MYSID) : -1;
    cmbConnection->setCurrentIndex(index);
    // A run on the stack stops first; the window goes once it has returned.
    if (index < 0)
        Close();
}

void TfrmSQL::runShown()
{
    // The history write and the database switch leave the run; their
    // failure goes to the usual error display.
    try {
        actExecExecute();
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }
}

bool TfrmSQL::actExecEnabled() const
{
    const QString text = fraMemo->txtSQL->Lines()->GetTextStr();
    return !text.isEmpty() && text != QLatin1String("\r\n");
}

bool TfrmSQL::FormKeyDown(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
        runShown();
        return true;
    }
    return TzkForm::FormKeyDown(event);
}

bool TfrmSQL::FormCloseQuery()
{
    ShowStatus(QString());
    if (!m_running)
        return true;
    // The window cannot go while its run is on the stack: the run stops at
    // once (its statement cancelled, no further batch, no message) and the
    // window closes as soon as it has returned. Until then it is out of
    // sight.
    StopRunForClose();
    return false;
}

bool TfrmSQL::StopWorkForExit()
{
    if (!m_running)
        return false;
    StopRunForClose();
    return true;
}

void TfrmSQL::StopRunForClose()
{
    if (m_closeAfterRun)
        return;
    m_closeAfterRun = true;
    if (OwnerForm() && OwnerForm()->dmSQLServer) {
        TFDConnection *connection = OwnerForm()->dmSQLServer->Connection;
        if (connection && connection->Busy())
            connection->AbortJob();
    }
    if (QMdiSubWindow *frame = MDIFrame())
        frame->hide();
    else
        hide();
}

void TfrmSQL::ShowResultPane(bool show)
{
    setUpdatesEnabled(false);
    QTabWidget *current = btnExplan->isChecked() ? pagExplan : pagData;
    QTabWidget *other = current == pagData ? pagExplan : pagData;
    const int client = height();
    if (show) {
        if (L_nResultTabHeight <= 30 || L_nResultTabHeight > client - 100)
            L_nResultTabHeight = client / 2;
        other->setVisible(false);
        current->setVisible(true);
        QList<int> sizes = splResult->sizes();
        const int total = sizes.value(0) + sizes.value(1) + sizes.value(2);
        const int index = splResult->indexOf(current);
        const int result = ResultBesideDesign(L_nResultTabHeight, total);
        sizes = {0, 0, 0};
        sizes[index] = result;
        sizes[0] = qMax(total - result, 0);
        splResult->setSizes(sizes);
        KeepDesignSurface();
    } else {
        if (!current->isHidden()) {
            const int h = current->height();
            if (h > 30 && h < client - 100)
                L_nResultTabHeight = h;
        }
        pagData->setVisible(false);
        pagExplan->setVisible(false);
    }
    setUpdatesEnabled(true);
}

void TfrmSQL::ShowParamGrid(bool show)
{
    if (show) {
        // A third of the editor's room at first, more when the names need
        // it (up to two thirds); the value column fills the rest.
        const int total = splParam->width() - splParam->handleWidth();
        const int wanted = ParamNameWidth(grdParam) + 120 + 2 * grdParam->frameWidth()
                           + grdParam->verticalScrollBar()->sizeHint().width();
        const int width = grdParam->isHidden() ? qMax(total / 3, wanted) : qMax(grdParam->width(), wanted);
        if (grdParam->isHidden())
            fraMemo->actHidePaletteExecute();
        grdParam->setVisible(true);
        if (width != grdParam->width()) {
            const int kept = qMin(width, total * 2 / 3);
            splParam->setSizes({total - kept, kept});
        }
        FitParamColumns(grdParam);
    }
    grdParam->setVisible(show);
}

void TfrmSQL::actHideResultExecute()
{
    ShowResultPane(pagData->isHidden() && pagExplan->isHidden());
}

void TfrmSQL::btnExplanClick()
{
    ShowResultPane(btnExplan->isChecked());
    fraMemo->txtSQL->CloseCodeAssist();
}

void TfrmSQL::ResetSelectionMode()
{
    fraMemo->txtSQL->SetSelectionMode(smLine);
    fraMemo->txtSQL->SetKeyDownAltKey(false);
}

bool TfrmSQL::SetParamNames(const QStringList &names)
{
    if (names.isEmpty()) {
        ShowParamGrid(false);
        return false;
    }
    bool changed = false;
    if (grdParam->isHidden())
        changed = true;
    if (grdParam->RowCount() != names.size() + 1) {
        grdParam->SetRowCount(int(names.size()) + 1);
        changed = true;
    }
    grdParam->SetCells(0, 0, QStringLiteral("バインド変数名"));
    grdParam->SetCells(1, 0, QStringLiteral("値"));
    for (int r = 1; r <= names.size(); ++r) {
        const QString &name = names.at(r - 1);
        if (grdParam->Cells(0, r) != name) {
            grdParam->SetCells(1, r, QString());
            changed = true;
        }
        grdParam->SetCells(0, r, name);
    }
    grdParam->SetFixedRows(1);
    grdParam->SetCol(1);
    grdParam->SetRow(1);
    ShowParamGrid(true);
    return changed;
}

void TfrmSQL::AskParamValues()
{
    ShowStatus(QStringLiteral("バインド変数値を入力して下さい。"));
}

void TfrmSQL::BindParams(TFDParams &params)
{
    for (int i = 0; i < params.Count(); ++i) {
        TFDParam &param = params[i];
        // Markers are matched ignoring case, as the query finds them.
        QString value;
        for (int r = 1; r < grdParam->RowCount(); ++r)
            if (grdParam->Cells(0, r).compare(param.Name(), Qt::CaseInsensitive) == 0) {
                value = grdParam->Cells(1, r);
                break;
            }
        param.SetParamType(ptInput);
        param.SetDataType(ftWideString);
        param.SetSize(value.size() >= 254 ? int(value.size()) + 1 : 255);
        param.SetAsWideString(value);
    }
}

void TfrmSQL::RunExplan(const QStringList &lines)
{
    fraExplan->SetSQL(SqlExplanText(lines));
    TFDParams &params = fraExplan->qryData->Params();
    QStringList names;
    for (int i = 0; i < params.Count(); ++i)
        names << params[i].Name();
    if (SetParamNames(names)) {
        // The first run of new markers only asks for their values.
        AskParamValues();
        Abort();
    }
    BindParams(params);
    if (!grdParam->isHidden()) {
        ShowAppMessage(QStringLiteral("バインド変数がある場合、実行計画を使用できません。"), MB_ICONWARNING);
        Abort();
    }
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    m_statementStart = start;
    ShowStatus(kRunning + ExecProcElapsed(0));
    try {
        ShowResultPane(true);
        fraExplan->ShowData();
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        ShowStatus(kElapsed + ExecProcElapsed(QDateTime::currentMSecsSinceEpoch() - start));
        if (m_closeAfterRun)
            return;
        TzkMemo *memo = fraMemo->txtSQL;
        memo->setFocus();
        const QString schema = OwnerForm() ? OwnerForm()->GetCurrentSchema() : QString();
        try {
            SelectSqlErrorPosition(memo, qrySQL, schema, 0, memo->Lines()->Count() - 1, errorText(e));
        } catch (const std::exception &) {
            // The message below still names the error.
        }
        ShowAppMessage(errorText(e), MB_ICONERROR);
        return;
    }
    ShowStatus(kElapsed + ExecProcElapsed(QDateTime::currentMSecsSinceEpoch() - start));
}

// --- History, files, completion and layout -----------------------------------------------

void TfrmSQL::SetEditorText(const QString &text)
{
    TzkMemo *memo = fraMemo->txtSQL;
    // One step of the editor's undo: text typed and never run is in no
    // history, and Ctrl+Z is the only way back to it.
    if (text != memo->Lines()->GetTextStr()) {
        memo->CleanSelection();
        memo->Lines()->BeginUpdate();
        TEditorScreenStrings *rows = memo->InternalList();
        rows->ReplaceRows(0, rows->Count(), text);
        memo->Lines()->EndUpdate();
    }
    memo->SetModified(false);
    memo->SetRowCol(0, 0);
    if (!pnlBuild->isHidden())
        SQLDesign->SQLToDesign();
}

void TfrmSQL::StepLog(int delta)
{
    // A message about the history is shown without the hourglass.
    const std::optional<QString> text = StepSQLLog(FLog, FLogShown, delta);
    if (text) {
        TSQLWaitCursor wait;
        SetEditorText(*text);
    }
    fraMemo->txtSQL->CloseCodeAssist();
}

void TfrmSQL::actPrevExecute()
{
    StepLog(1);
}

void TfrmSQL::actNextExecute()
{
    StepLog(-1);
}

void TfrmSQL::actLogExecute()
{
    ResetSelectionMode();
    const QString answer = TfrmSQLLog::ShowWindow(this);
    if (answer.isEmpty())
        return;
    bool ok = false;
    const int position = answer.mid(1).toInt(&ok);
    if (!ok || position < 0)
        return;
    const bool favourite = answer.at(0) == QLatin1Char('F');
    const QStringList &list = favourite ? SQLLogFList : SQLLogList;
    if (position >= list.size())
        return;
    // A message about the history is shown without the hourglass.
    const std::optional<QString> text = LoadListedSQLLogFile(list.at(position), favourite);
    if (!text)
        return;
    FLog = position;
    FLogShown = favourite ? TSQLLogShown() : TSQLLogShown::At(position);
    TSQLWaitCursor wait;
    SetEditorText(*text);
}

void TfrmSQL::actOpenExecute()
{
    TfraMemo::TFileDialogRequest request;
    request.Save = false;
    request.Title = QStringLiteral("開く");
    request.Filter = QStringLiteral("SQLファイル(*.sql)|*.sql|テキストファイル(*.txt)|*.txt|すべてのファイル(*.*)|*.*");
    QStringList files;
    int filterIndex = 1;
    if (!TfraMemo::FileDialog || !TfraMemo::FileDialog(this, request, files, filterIndex) || files.isEmpty())
        return;
    OpenFiles(files);
}

void TfrmSQL::OpenFiles(QStringList files)
{
    std::sort(files.begin(), files.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    TSQLWaitCursor wait;
    // Every file is read before the editor changes: one that cannot be read
    // raises and the text stays as it was.
    QString text;
    for (const QString &file : files) {
        QString content = ReadTextFileStrict(file, GetFileEncoding());
        if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
            text += QStringLiteral("\r\n");
        text += content;
    }
    TzkMemo *memo = fraMemo->txtSQL;
    const bool modified = memo->Modified();
    SetEditorText(text);
    memo->SetModified(modified);
}

void TfrmSQL::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TfrmSQL::dropEvent(QDropEvent *event)
{
    QStringList files;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    try {
        OpenFiles(files);
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }
}

bool TfrmSQL::MemoCodeAssist(int X, int Y)
{
    auto *object = dynamic_cast<TfrmObject *>(OwnerForm());
    if (!object || !object->dmSQLServer)
        return true;
    const QString database = cmbDatabase->currentText();
    try {
        QString schema;
        if (database != object->dmSQLServer->DataBase()) {
            const QString text =
                object->Use(database)
                + (object->DBVer < 9
                       ? QStringLiteral(" select user")
                       : QStringLiteral(
                           " select default_schema_name from sys.database_principals where name = user_name()"));
            schema = object->OpenSQL(text)->Fields(0)->AsString();
        } else {
            schema = object->GetCurrentSchema();
        }
        qrySQL->SetConnection(object->dmSQLServer->Connection);
        CodeAssistCandidates(fraMemo->txtSQL, this, qrySQL, database, schema, object->DBVer, X, Y);
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }
    return true;
}

QMenu *TfrmSQL::ChildMenu() const
{
    return mnuTool;
}

void TfrmSQL::LoadWindowLayout()
{
    TzkRegistry reg;
    if (!reg.OpenKey(kLayoutKey, true))
        return;
    if (windowState() == Qt::WindowNoState)
        resize(reg.GetInteger(QStringLiteral("Width"), width()), reg.GetInteger(QStringLiteral("Height"), height()));
    btnShowDesign->setChecked(reg.GetBool(QStringLiteral("ShowBuild"), false));
    ShowBuildPane(btnShowDesign->isChecked());
    grdParam->setVisible(false);
}

void TfrmSQL::SaveWindowLayout()
{
    TzkRegistry reg;
    if (!reg.OpenKey(kLayoutKey, true))
        return;
    if (windowState() == Qt::WindowNoState) {
        reg.WriteInteger(QStringLiteral("Width"), width());
        reg.WriteInteger(QStringLiteral("Height"), height());
    }
    reg.WriteBool(QStringLiteral("ShowBuild"), btnShowDesign->isChecked());
}

void TfrmSQL::ClearResults()
{
    // Frames of the connection window: the tab they sit on goes first, so
    // no tab keeps a dangling child.
    for (int i = 0; i < fraDatas.size(); ++i) {
        TfraData *frame = fraDatas.at(i);
        if (frame && frame != fraData)
            delete frame;
    }
    fraDatas = {fraData};
    FSQLCount = 0;
    while (pagData->count() > 1) {
        QWidget *tab = pagData->widget(pagData->count() - 1);
        pagData->removeTab(pagData->count() - 1);
        delete tab;
    }
    FTab = 0;
    FIsFirstSelect = false;
}

TfraData *TfrmSQL::NewFrame()
{
    auto *owner = dynamic_cast<TfrmObject *>(OwnerForm());
    auto *frame = new TfraData(owner ? static_cast<QObject *>(owner) : this, nullptr);
    // Object names are the frames' handles for the exports: the first free
    // number among the frames of the same connection window, in any window.
    QObject *scope = frame->Owner();
    QSet<QString> taken;
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *other = qobject_cast<TfraData *>(widget); other && other != frame && other->Owner() == scope)
            taken.insert(other->objectName());
    int n = FSQLCount;
    while (taken.contains(QStringLiteral("fraData") + QString::number(n)))
        ++n;
    frame->setObjectName(QStringLiteral("fraData") + QString::number(n));
    frame->qryData->SetConnection(fraData->qryData->Connection());
    frame->SetGridType(fraData->GridType());
    return frame;
}

void TfrmSQL::actExecExecute()
{
    if (m_running || m_closeAfterRun || !OwnerForm())
        return;
    if (RefuseNulText())
        return;
    m_running = true;
    struct Done
    {
        TfrmSQL *w;
        ~Done()
        {
            w->m_running = false;
            // A run that ended before any statement reported (nothing to
            // run, a failed database switch) shows its total all the same.
            if (w->m_statusText.startsWith(kRunning))
                w->ShowStatus(w->RunStatusText());
            w->ResetSelectionMode();
            w->fraMemo->txtSQL->CloseCodeAssist();
            if (w->m_closeAfterRun) {
                // Asked to close while running: the caller may still hold
                // the window, so the close comes from the event loop, once
                // no statement waits (a close may commit).
                TDBWait::WhenNoneWaits(w, [w = w] { w->Close(); });
            }
        }
    } done{this};
    // The run is the user's: a COMMIT of its own holds until the run ends.
    const TFDUserRun userRun(OwnerForm()->dmSQLServer ? OwnerForm()->dmSQLServer->Connection : nullptr);
    TSQLWaitCursor wait;
    // A statement that takes a while shows that it runs, and for how long.
    const QMetaObject::Connection ticker =
        connect(TDBWaitNotifier::instance(), &TDBWaitNotifier::waitTick, this, [this] {
            ShowStatus(kRunning + ExecProcElapsed(QDateTime::currentMSecsSinceEpoch() - m_statementStart));
        });
    const auto unticker = qScopeGuard([ticker] { QObject::disconnect(ticker); });

    TzkMemo *memo = fraMemo->txtSQL;
    if (memo->Modified() && zkOption.SQLBuf > 0) {
        // The run records its text first and stops where that fails: said
        // with the file and the cause, and that nothing was sent. The text
        // stays modified, so the next run records it again.
        try {
            AddSQLLog(memo->Lines()->GetTextStr());
        } catch (const Exception &e) {
            throw Exception(QStringLiteral("SQL履歴を保存できませんでした。\n") + e.message()
                            + QStringLiteral("\nSQL は実行していません。"));
        }
        FLog = 0;
        FLogShown = TSQLLogShown::At(0);
    }
    memo->SetModified(false);
    ClearResults();
    m_elapsed = 0;
    m_moreResults = 0;
    m_runMessages.clear();
    m_statementStart = QDateTime::currentMSecsSinceEpoch();
    ShowStatus(kRunning + ExecProcElapsed(0));

    // An empty database list sends no use at all.
    auto *object = dynamic_cast<TfrmObject *>(OwnerForm());
    const QString use = object ? object->Use(cmbDatabase->currentText()) : QString();
    if (!use.isEmpty())
        object->ExecuteSQL(use);

    QStringList lines;
    if (zkOption.UsePartial && !memo->SelText().isEmpty())
        lines = memo->SelText().split(QStringLiteral("\r\n"));
    else
        lines = memo->Lines()->SaveStrings();

    if (btnExplan->isChecked()) {
        RunExplan(lines);
        return;
    }
    m_continue = false;
    m_quiet = false;
    m_errorSelected = false;
    const int editorLastLine = memo->Lines()->Count() - 1;
    const QList<TSqlBatch> batches = SplitSqlBatches(lines);
    // The markers of every batch are known before any batch is sent: a run
    // that stops to ask for values has sent none of them, and the next one
    // sends each batch once.
    QStringList names;
    for (const TSqlBatch &batch : batches)
        if (SqlParamCreate(batch.Text))
            for (const QString &name : ParamNames(batch.Text))
                if (!names.contains(name, Qt::CaseInsensitive))
                    names << name;
    if (SetParamNames(names)) {
        // The first run of new markers only asks for their values.
        fraData->qryData->Close();
        ShowResultPane(false);
        AskParamValues();
        return;
    }
    for (const TSqlBatch &batch : batches)
        if (RunBatch(batch, editorLastLine) || m_closeAfterRun)
            break;
    if (pagData->count() < 2)
        ShowResultPane(fraData->qryData->Active() && fraData->qryData->FieldCount() > 0);
    else
        ShowResultPane(true);
}

bool TfrmSQL::RefuseNulText()
{
    TzkMemo *memo = fraMemo->txtSQL;
    const bool partial = zkOption.UsePartial && !memo->SelText().isEmpty();
    const QString whole = memo->Lines()->GetTextStr();
    const qsizetype at = (partial ? memo->SelText() : whole).indexOf(QChar(u'\0'));
    if (at < 0)
        return false;
    // The editor's offsets count a line break as CR LF, as its text does.
    const int offset = (partial ? memo->SelStart() : 0) + int(at);
    const int line = TextLineAt(whole, offset);
    memo->setFocus();
    memo->SetSelStart(offset);
    ShowAppMessage(NulCharMessage(line), MB_ICONWARNING | MB_OK);
    return true;
}

bool TfrmSQL::RunBatch(const TSqlBatch &batch, int editorLastLine)
{
    ShowResultPane(false);
    TfraData *frame = FIsFirstSelect ? NewFrame() : fraData;
    if (fraDatas.size() <= FSQLCount)
        fraDatas.append(frame);
    else
        fraDatas[FSQLCount] = frame;
    TFDQuery *query = frame->qryData;
    const bool isQuery = IsSqlQueryText(batch.Text);
    bool stop = false;
    // The first result takes the first tab, each further one a tab of its own.
    const auto showInTab = [&] {
        if (!FIsFirstSelect) {
            FIsFirstSelect = true;
        } else {
            auto *tab = new QWidget;
            auto *layout = new QVBoxLayout(tab);
            layout->setContentsMargins(0, 0, 0, 0);
            frame->setParent(tab);
            layout->addWidget(frame);
            pagData->addTab(tab, kResultTab + QString::number(FTab + 1));
            frame->show();
        }
        ++FTab;
    };
    // What the frame does not show is told: further results of the batch
    // and the server's messages.
    const auto noteUnshown = [&](const QList<TDBMessage> &messages) {
        if (query->Active())
            m_moreResults += qMax(0, query->RecordSetCount() - 1);
        QStringList texts;
        for (const TDBMessage &m : messages)
            if (!m.isError())
                texts << m.text;
        return texts;
    };
    try {
        query->Close();
        query->SetParamCreate(SqlParamCreate(batch.Text));
        query->ClearSQL();
        // A CREATE batch keeps no markers of the text before.
        query->Params().Clear();
        query->SetSQL(batch.Text);
        BindParams(query->Params());
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        m_statementStart = start;
        ShowStatus(kRunning + ExecProcElapsed(0));
        frame->SetSQL(batch.Text);
        query->SetReadOnly(!frame->btnUpdate->isChecked());
        query->SetUserSql(true);
        // Rows that came before an error in the batch stay in view.
        query->SetKeepResultsOnError(true);
        bool noResult = false;
        QList<TDBMessage> messages;
        try {
            try {
                if (isQuery)
                    frame->Open();
                else
                    query->Open();
                messages = query->Messages();
            } catch (const EDBError &e) {
                // A batch without rows ran once; its count is the query's.
                if (e.Kind() != TDBErrorKind::NoResult)
                    throw;
                noResult = true;
                messages = e.Messages();
            }
        } catch (const EDBError &e) {
            if (query->Active() && query->FieldCount() > 0)
                showInTab();
            m_runMessages += noteUnshown(e.Messages());
            throw;
        }
        const bool rows = !noResult && query->Active() && !query->Eof();
        if (isQuery || rows)
            showInTab();
        if (isQuery)
            m_elapsed += QDateTime::currentMSecsSinceEpoch() - start;
        const QStringList texts = noteUnshown(messages);
        const bool report = !isQuery && !rows && !m_quiet && !m_closeAfterRun;
        if (!report)
            m_runMessages += texts;
        ShowStatus(RunStatusText());
        if (report) {
            TzkCheckList checks;
            if (batch.LastLine < editorLastLine)
                checks.append({QStringLiteral("以降の結果ダイアログを表示しない"), &m_quiet});
            QString text = QStringLiteral(" SQLを実行しました。");
            if (query->RowsAffected() >= 1)
                text += QStringLiteral("\n(対象：") + QString::number(query->RowsAffected())
                        + QStringLiteral(" レコード )");
            if (!texts.isEmpty())
                text += QStringLiteral("\n\n") + texts.join(QLatin1Char('\n'));
            ShowCheckMessage(text, MB_ICONINFORMATION | MB_OK, checks);
        }
    } catch (const EAbort &) {
        stop = true;
    } catch (const std::exception &e) {
        ShowStatus(RunStatusText());
        // A window that is closing stops without a word (its statement was
        // cancelled for the close).
        if (!m_closeAfterRun)
            stop = ShowBatchError(batch, editorLastLine, errorText(e));
    }
    // A frame that took no tab is not kept; the next batch takes its slot.
    if (frame != fraData && !frame->parent()) {
        delete frame;
        fraDatas.removeAt(FSQLCount);
        return stop;
    }
    ++FSQLCount;
    return stop;
}

QString TfrmSQL::RunStatusText() const
{
    QString text = kElapsed + ExecProcElapsed(m_elapsed);
    if (m_moreResults > 0)
        text += QStringLiteral("  他に %1 個の結果セットがあります。").arg(m_moreResults);
    for (const QString &message : m_runMessages)
        text += QStringLiteral("  ") + message;
    return text;
}

void TfrmSQL::ShowStatus(const QString &text)
{
    m_statusText = text;
    setStatus(text);
}

void TfrmSQL::Activate()
{
    TzkForm::Activate();
    setStatus(m_statusText);
}

QString TfrmSQL::StatusText() const
{
    return m_statusText;
}

bool TfrmSQL::ShowBatchError(const TSqlBatch &batch, int editorLastLine, const QString &message)
{
    TzkMemo *memo = fraMemo->txtSQL;
    memo->setFocus();
    const QString schema = OwnerForm() ? OwnerForm()->GetCurrentSchema() : QString();
    try {
        SelectSqlErrorPosition(memo, qrySQL, schema, batch.FirstLine, batch.LastLine, message, &m_errorSelected);
    } catch (const std::exception &) {
        // The message below still names the error.
    }
    TzkCheckList checks;
    if (batch.LastLine < editorLastLine)
        checks.append({QStringLiteral("処理を続行する"), &m_continue});
    ShowCheckMessage(message, MB_ICONWARNING | MB_OK, checks);
    return !m_continue;
}

bool TfrmSQL::EditorF5(TzkMemo *memo)
{
    bool inSource = false;
    for (QWidget *w = memo; w && w != this && !inSource; w = w->parentWidget())
        inSource = qobject_cast<TfraMemo *>(w) != nullptr;
    if (!inSource)
        return false;
    if (actExecEnabled())
        actExecExecute();
    return true;
}

void RegisterSqlWindow()
{
    RegisterWindow(QStringLiteral("TfrmSQL"), [](TfrmObject *owner, const TOpenArgs &args) -> QWidget * {
        auto *window = new TfrmSQL(owner);
        // A user command's or a tool's text, its plan shown or run at once
        // when asked.
        if (!args.Text.isEmpty())
            window->fraMemo->txtSQL->Lines()->SetTextStr(args.Text);
        if (args.Plan) {
            window->btnExplan->setChecked(true);
            window->btnExplanClick();
        }
        if (!args.Text.isEmpty() && args.Execute)
            window->actExecExecute();
        return window;
    });
}
