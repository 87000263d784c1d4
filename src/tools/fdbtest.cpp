/*
 * Lets a user run a list of SQL commands in many concurrent sessions and see how many have
 * finished as time passes. The window gathers the commands and settings, hands them to a
 * LoadTestRun as a snapshot, and paces the run with two timers: one starts a session per tick, the
 * other samples the count of finished sessions each second. Every sample goes into m_points, which
 * feeds both the chart and the Excel output, while the log shows the same figures as text. A run
 * ends when all sessions have completed or on a cancel; both ways go through StopClock, which
 * freezes the time and the last point. The controls must be built and a run set before any handler
 * may fire, and the window closes only when no session is outstanding.
 */
#include "tools/fdbtest.h"

#include "admin/ftoollist.h"
#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkapp.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zkwaitcursor.h"
#include "core/zkwindows.h"
#include "editorcontrol/edcontrol_settings.h"
#include "platform/db/dbconnection.h"
#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"
#include "platform/xlsx/xlsxbook.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/connectionbar.h"
#include "sqlwindow/fmemo.h"
#include "tools/loadtest.h"
#include "platform/db/dbwait.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// The window title is this text, " - " and the connection text. ShowWindow looks for an open
// window by that composed title, so the constructor and cmbConnectionChange have to build it in
// the same way.
const QString kTitle = QStringLiteral("DB負荷テスト");
const QString kLayoutKey = QStringLiteral("DBTEST");
const QString kScriptFilter = QStringLiteral("SQLファイル(*.sql)|*.sql|すべてのファイル(*.*)|*.*");
const QString kRule = QStringLiteral("----------------------------");
// A redraw of the chart costs as much as the points it holds: new points
// reach it in batches of this share of the points, so that a run of hours
// costs no more per second than its first minutes (the batch stays under
// a few pixels of the widening time axis).
constexpr qsizetype kChartBatchShare = 200;

// Gives an empty icon when there is no main window or it has no image list, so the controls can be
// built without either.
QIcon mainImage(int index)
{
    return zkMainForm && zkMainForm->imgMain() ? zkMainForm->imgMain()->Icon(index) : QIcon();
}

// The button takes its text, icon, tool tip and enabled state from the action, so the action must
// have been set up by the caller and later changes to it show on the button by themselves.
QToolButton *toolButton(QToolBar *bar, QAction *action, const char *name, Qt::ToolButtonStyle style)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setDefaultAction(action);
    b->setToolButtonStyle(style);
    bar->addWidget(b);
    return b;
}

// The panel of a label and a control on the tool bar.
QWidget *labelledPanel(QWidget *parent, const char *name, const QString &caption, QWidget *control)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(name));
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(4, 0, 4, 0);
    row->addWidget(new QLabel(caption, panel));
    control->setParent(panel);
    row->addWidget(control);
    return panel;
}

} // namespace

// --- The chart ----------------------------------------------------------------------

void SetCountAxis(QValueAxis *axis, qreal max)
{
    // The smallest step of 1, 2 or 5 times a power of ten that needs no more
    // than ten steps: every tick is a whole number, labelled with the value
    // it stands for.
    const qreal top = std::max<qreal>(max, 1);
    // Worked through: a max of 37 gives rough 3.7 and power 1; the factors 1 and 2 are too small,
    // 5 fits, so the ticks are 5 apart and the axis ends at 40. A max of 250 gives rough 25 and
    // power 10, hence steps of 50 up to 250. Raising max to at least 1 keeps the step from falling
    // below 1.
    const qreal rough = top / 10;
    qreal power = 1;
    while (power * 10 <= rough)
        power *= 10;
    // Holds when even five times the power is too small: a max of 70 gives rough 7 with power 1,
    // no factor reaches it, and the step stays 10.
    qreal step = power * 10;
    for (const qreal factor : {1.0, 2.0, 5.0}) {
        if (power * factor >= rough) {
            step = power * factor;
            break;
        }
    }
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(step);
    // The end is rounded up to a whole number of steps so that the last tick lies on the end of
    // the axis.
    axis->setRange(0, std::ceil(top / step) * step);
}

// --- Scripts ----------------------------------------------------------------------

QStringList LoadDBTestScript(const QString &text)
{
    // Collects lines into a block and closes it at each line that is "go" once trimmed. Blocks
    // holding nothing but blanks are dropped, so two separators in a row, or one at the top, add
    // no command.
    QStringList commands;
    QString block;
    const auto take = [&] {
        // Each collected line was given a CR LF, so cutting two characters removes just the line
        // end after the last line and leaves those inside the command.
        if (!block.trimmed().isEmpty())
            commands << block.left(block.size() - 2);
        block.clear();
    };
    for (const QString &line : TextFileLines(text)) {
        if (line.trimmed() == QLatin1String("go"))
            take();
        else
            block += line + QLatin1String("\r\n");
    }
    // The last command needs no "go" after it; without this call it would be lost.
    take();
    return commands;
}

// The counterpart of LoadDBTestScript: each command is trimmed, loses one closing semicolon and is
// followed by a "go" line, so {"select 1;", ""} becomes "select 1", "go". A command that is only
// "go" is left out, as it would read back as a separator. Blank ones are left out too, which also
// takes care of the empty entry row that Commands() returns at the end.
QString SaveDBTestScript(const QStringList &commands)
{
    QString out;
    for (const QString &command : commands) {
        QString text = command.trimmed();
        if (text.endsWith(QLatin1Char(';')))
            text.chop(1);
        if (text.isEmpty() || text == QLatin1String("go"))
            continue;
        out += text + QLatin1String("\r\ngo\r\n");
    }
    return out;
}

// --- The window ---------------------------------------------------------------------

TfrmDBTest *TfrmDBTest::ShowWindow(TfrmObject *AOwner)
{
    // Goes on only with an owner and when FindWindow finds no window of the same title for it. The
    // code below counts on Abort not returning: it would otherwise use a null owner or build a
    // second window for the connection.
    if (!AOwner)
        Abort();
    if (zkMainForm
        && zkMainForm->FindWindow(staticMetaObject, kTitle + QStringLiteral(" - ") + GetConnectionText(AOwner), true,
                                  AOwner))
        Abort();
    auto *w = new TfrmDBTest(AOwner);
    // A window that fails while being shown is closed again before the error goes on to the
    // caller, so no half-opened one stays behind.
    try {
        w->ShowMDIChild();
    } catch (...) {
        w->Close();
        throw;
    }
    return w;
}

// The order matters here. The controls come first, then the run, because IsFinished and the action
// updates use m_run without a null check; InitForm follows, and only then the log's own editor
// settings, which it would overwrite. The stored options are put in last, once the fields exist.
TfrmDBTest::TfrmDBTest(TfrmObject *AOwner)
    : TzkForm(ToolWindowOwner(AOwner))
{
    if (AOwner && OwnerForm() != AOwner)
        SetOwnerForm(AOwner);
    setObjectName(QStringLiteral("frmDBTest"));
    setWindowTitle(kTitle + QStringLiteral(" - ") + GetConnectionText(AOwner));
    SetHelpContext(51700);
    resize(715, 602);

    // The function object shares ownership of the timer, which therefore lives as long as any copy
    // of Clock. It returns milliseconds since the window was built; only differences between two
    // readings are used, so the starting point does not matter.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    Clock = [clock] { return clock->elapsed(); };
    AskOpenScript = [this](QString &fileName) {
        fileName = QFileDialog::getOpenFileName(this, QStringLiteral("ファイルを開く"), QString(),
                                                FileDialogFilters(kScriptFilter).join(QStringLiteral(";;")));
        return !fileName.isEmpty();
    };
    // On a cancelled dialog fileName keeps the caller's proposal, unlike AskOpenScript, which
    // leaves it empty. Callers must go by the returned value.
    AskSaveScript = [this](QString &fileName) {
        const QString chosen =
            QFileDialog::getSaveFileName(this, QStringLiteral("名前を付けて保存"), fileName,
                                         FileDialogFilters(kScriptFilter).join(QStringLiteral(";;")));
        if (chosen.isEmpty())
            return false;
        fileName = chosen;
        return true;
    };
    AskExcelFile = [this](QString &fileName) { return ShowExcelSaveDialog(this, fileName); };

    BuildControls();
    SetRun(new LoadTestRun(this));

    InitForm();
    // After InitForm, which gives every editor the shared settings: the log
    // is read-only, without ruler, line numbers and scroll bars.
    txtLog->SetReadOnly(true);
    txtLog->SetScrollBars(ssNone);
    txtLog->Leftbar()->SetVisible(false);
    txtLog->Ruler()->SetVisible(false);
    {
        // Plain text in the editor's font colour: the status is no SQL.
        SetPlainTextFountain(txtLog);
        txtLog->Marks()->SpaceMark()->SetVisible(false);
        txtLog->Marks()->RetMark()->SetVisible(false);
        txtLog->Marks()->EofMark()->SetVisible(false);
    }
    CreateTaskButton();
    SetIcon(116);

    // The settings of the last started run come back here. A stored user ID that is blank stands
    // for the current user, and the password is then not filled in either.
    txtSesCount->SetValueInt(DBTestOption.Session);
    spnTime->setValue(DBTestOption.SpanTime);
    const bool user = !DBTestOption.UserId.trimmed().isEmpty();
    (user ? rdoSpecifiedUser : rdoCurrentUser)->setChecked(true);
    txtUserID->setText(user ? DBTestOption.UserId : QString());
    txtPassword->setText(user ? DBTestOption.Password : QString());
    chkError->setChecked(DBTestOption.Error);

    {
        const QSignalBlocker block(cmbConnection);
        FillToolConnections(cmbConnection, OwnerForm(), false);
    }
    cmbConnectionChange();

    // Leaves the grid with its blank entry row. Setting a radio button by code emits no clicked
    // signal, so rdoUserIDClick is called by hand to bring the user fields in line with the choice
    // restored above.
    grdCommand->Clear();
    Renumber();
    rdoUserIDClick();
    // The lower pane with the log and the cancel button stays hidden, and the splitter handle
    // dead, until actExecExecute shows them for the first run.
    pnlExec->hide();
    spl1->handle(1)->setEnabled(false);
}

TfrmDBTest::~TfrmDBTest()
{
    TimerSession->stop();
    TimerStat->stop();
}

// Builds the actions before the tool buttons that take them as default action, then the settings
// page, the result page and the timers. The handlers connected here reach m_run only when they
// fire, so the run may be set afterwards.
void TfrmDBTest::BuildControls()
{
    actList = new TzkActionList(this, QStringLiteral("actList"));
    actExec = actList->Add(QStringLiteral("actExec"), QStringLiteral("実行(&E)"));
    actExec->setIcon(mainImage(28));
    SetToolActionHint(actExec, QStringLiteral("実行|負荷テストを実行します。"));
    actExit = actList->Add(QStringLiteral("actExit"), QStringLiteral("終了(&X)"));
    actExit->setIcon(mainImage(42));
    SetToolActionHint(actExit, QStringLiteral("画面を閉じます。|画面を閉じます。"));
    actOutput = actList->Add(QStringLiteral("actOutput"), QStringLiteral("出力(&O)"));
    actOutput->setIcon(mainImage(36));
    actList->SetOnExecute(actExec, [this] { RunSafely([this] { actExecExecute(); }); });
    actList->SetOnUpdate(actExec, [this] { actExecUpdate(); });
    actList->SetOnExecute(actExit, [this] { Close(); });
    // With InstantPopup a click on the button opens the menu without triggering the action; this
    // handler serves the other ways of running the action.
    actList->SetOnExecute(actOutput, [this] { btnOutput->showMenu(); });
    actList->SetOnUpdate(actOutput, [this] { actOutputUpdate(); });

    popOutput = new QMenu(this);
    popOutput->setObjectName(QStringLiteral("popOutput"));
    mnuOutputScript = popOutput->addAction(mainImage(18), QStringLiteral("実行コマンドのスクリプト出力(&S)"));
    mnuOutputScript->setObjectName(QStringLiteral("mnuOutputScript"));
    mnuOutputExcel = popOutput->addAction(mainImage(44), QStringLiteral("実行結果のEXCEL出力(&R)"));
    mnuOutputExcel->setObjectName(QStringLiteral("mnuOutputExcel"));
    connect(mnuOutputScript, &QAction::triggered, this, [this] { RunSafely([this] { mnuOutputScriptClick(); }); });
    connect(mnuOutputExcel, &QAction::triggered, this, [this] { RunSafely([this] { mnuOutputExcelClick(); }); });
    // The menu items are brought up to date just before they are seen, so they match the commands
    // and the state of the run at that moment.
    connect(popOutput, &QMenu::aboutToShow, this, [this] { actOutputUpdate(); });

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    tolCmd = new QToolBar(this);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    btnExec = toolButton(tolCmd, actExec, "btnExec", Qt::ToolButtonTextBesideIcon);
    btnOutput = toolButton(tolCmd, actOutput, "btnOutput", Qt::ToolButtonTextBesideIcon);
    btnOutput->setMenu(popOutput);
    btnOutput->setPopupMode(QToolButton::InstantPopup);
    btnExit = toolButton(tolCmd, actExit, "btnExit", Qt::ToolButtonTextBesideIcon);
    for (QToolButton *b : {btnExec, btnOutput, btnExit})
        b->setMinimumWidth(78);
    cmbConnection = new TzkConnectionComboBox(this);
    cmbConnection->setObjectName(QStringLiteral("cmbConnection"));
    cmbConnection->SetDrawItem(&TzkForm::ConnectionComboBoxDrawItem);
    cmbConnection->setFixedWidth(330);
    // The tool bar wraps: the connection and the database on a row of their
    // own below the buttons.
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("pnlHeader"));
    auto *headerRows = new QVBoxLayout(header);
    headerRows->setContentsMargins(0, 0, 0, 2);
    headerRows->setSpacing(0);
    headerRows->addWidget(tolCmd);
    auto *connectionRow = new QHBoxLayout;
    connectionRow->setContentsMargins(0, 0, 0, 0);
    pnlName = labelledPanel(header, "pnlName", QStringLiteral("　接続"), cmbConnection);
    connectionRow->addWidget(pnlName);
    cmbDatabase = new QComboBox(this);
    cmbDatabase->setObjectName(QStringLiteral("cmbDatabase"));
    cmbDatabase->setFixedWidth(140);
    pnlDatabase = labelledPanel(header, "pnlDatabase", QStringLiteral("　データベース"), cmbDatabase);
    connectionRow->addWidget(pnlDatabase);
    connectionRow->addStretch(1);
    headerRows->addLayout(connectionRow);
    root->addWidget(header);
    // activated is emitted for a choice by the user only. Refilling the list by code, as DBChange
    // does, therefore does not switch the connection.
    connect(cmbConnection, &QComboBox::activated, this, [this] { RunSafely([this] { cmbConnectionChange(); }); });

    pnlSQL = new QWidget(this);
    pnlSQL->setObjectName(QStringLiteral("pnlSQL"));
    auto *sqlLayout = new QVBoxLayout(pnlSQL);
    sqlLayout->setContentsMargins(0, 0, 0, 0);
    pagDBTest = new QTabWidget(pnlSQL);
    pagDBTest->setObjectName(QStringLiteral("pagDBTest"));
    sqlLayout->addWidget(pagDBTest);
    root->addWidget(pnlSQL, 1);

    // --- Settings page ---
    tabSetting = new QWidget;
    tabSetting->setObjectName(QStringLiteral("tabSetting"));
    auto *settingLayout = new QVBoxLayout(tabSetting);
    settingLayout->setContentsMargins(0, 0, 0, 0);
    settingLayout->setSpacing(0);
    pnlSetting = new QWidget(tabSetting);
    pnlSetting->setObjectName(QStringLiteral("pnlSetting"));
    pnlSetting->setFixedHeight(94);
    auto *grid = new QGridLayout(pnlSetting);
    grid->setContentsMargins(8, 6, 8, 6);
    auto *lblRecSize = new QLabel(QStringLiteral("同時接続数"), pnlSetting);
    lblRecSize->setObjectName(QStringLiteral("lblRecSize"));
    txtSesCount = new TzkNumEdit(pnlSetting);
    txtSesCount->setObjectName(QStringLiteral("txtSesCount"));
    // Nine digits at most, 999999999, still fit an int, so the conversions of this text cannot
    // overflow.
    txtSesCount->setMaxLength(9);
    txtSesCount->setFixedWidth(80);
    auto *lblSpanTime = new QLabel(QStringLiteral("接続間隔"), pnlSetting);
    lblSpanTime->setObjectName(QStringLiteral("lblSpanTime"));
    spnTime = new QSpinBox(pnlSetting);
    spnTime->setObjectName(QStringLiteral("spnTime"));
    // Seconds. actExecExecute turns them into milliseconds, and 0 means that the sessions are
    // started one after another with practically no pause.
    spnTime->setRange(0, 1000);
    spnTime->setFixedWidth(80);
    auto *lblSpanTime2 = new QLabel(QStringLiteral("秒"), pnlSetting);
    lblSpanTime2->setObjectName(QStringLiteral("lblSpanTime2"));
    grid->addWidget(lblRecSize, 0, 0);
    grid->addWidget(txtSesCount, 0, 1);
    grid->addWidget(lblSpanTime, 1, 0);
    auto *spanRow = new QHBoxLayout;
    spanRow->addWidget(spnTime);
    spanRow->addWidget(lblSpanTime2);
    spanRow->addStretch(1);
    grid->addLayout(spanRow, 1, 1);

    rdoUserID = new QGroupBox(QStringLiteral(" 接続ユーザー "), pnlSetting);
    rdoUserID->setObjectName(QStringLiteral("rdoUserID"));
    auto *userGrid = new QGridLayout(rdoUserID);
    userGrid->setContentsMargins(8, 2, 8, 2);
    rdoCurrentUser = new QRadioButton(QStringLiteral("現行ユーザーを使用"), rdoUserID);
    rdoCurrentUser->setObjectName(QStringLiteral("rdoUserID0"));
    rdoSpecifiedUser = new QRadioButton(QStringLiteral("ユーザーを指定"), rdoUserID);
    rdoSpecifiedUser->setObjectName(QStringLiteral("rdoUserID1"));
    lblUserID = new QLabel(QStringLiteral("(ユーザー)"), rdoUserID);
    lblUserID->setObjectName(QStringLiteral("lblUserID"));
    lblPassword = new QLabel(QStringLiteral("(パスワード)"), rdoUserID);
    lblPassword->setObjectName(QStringLiteral("lblPassword"));
    txtUserID = new TzkStrEdit(rdoUserID);
    txtUserID->setObjectName(QStringLiteral("txtUserID"));
    txtPassword = new TzkStrEdit(rdoUserID);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    userGrid->addWidget(rdoCurrentUser, 0, 0);
    userGrid->addWidget(rdoSpecifiedUser, 1, 0);
    userGrid->addWidget(lblUserID, 0, 1);
    userGrid->addWidget(txtUserID, 0, 2);
    userGrid->addWidget(lblPassword, 1, 1);
    userGrid->addWidget(txtPassword, 1, 2);
    grid->addWidget(rdoUserID, 0, 2, 2, 1);
    grid->setColumnStretch(3, 1);
    connect(rdoCurrentUser, &QRadioButton::clicked, this, [this] { rdoUserIDClick(); });
    connect(rdoSpecifiedUser, &QRadioButton::clicked, this, [this] { rdoUserIDClick(); });
    settingLayout->addWidget(pnlSetting);

    spl1 = new QSplitter(Qt::Vertical, tabSetting);
    spl1->setObjectName(QStringLiteral("spl1"));
    spl1->setChildrenCollapsible(false);
    pnlCommand = new QWidget(spl1);
    pnlCommand->setObjectName(QStringLiteral("pnlCommand"));
    auto *commandLayout = new QVBoxLayout(pnlCommand);
    commandLayout->setContentsMargins(0, 0, 0, 0);
    commandLayout->setSpacing(0);
    pnlFieldTop = new QWidget(pnlCommand);
    pnlFieldTop->setObjectName(QStringLiteral("pnlFieldTop"));
    auto *fieldTop = new QHBoxLayout(pnlFieldTop);
    fieldTop->setContentsMargins(0, 0, 5, 0);
    tolCommand = new QToolBar(pnlFieldTop);
    tolCommand->setObjectName(QStringLiteral("tolCommand"));
    tolCommand->setIconSize(QSize(16, 16));
    // Makes the action behind a button of the command list. The handler is a member function
    // pointer, so each of these buttons gets the same error handling through RunSafely; the hint
    // serves as both text and tool tip.
    const auto commandAction = [this](const char *name, const QString &hint, int image, void (TfrmDBTest::*handler)()) {
        auto *a = new QAction(mainImage(image), hint, this);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(hint);
        connect(a, &QAction::triggered, this, [this, handler] { RunSafely([this, handler] { (this->*handler)(); }); });
        return a;
    };
    btnInsert =
        toolButton(tolCommand, commandAction("actInsert", QStringLiteral("行の追加"), 39, &TfrmDBTest::btnInsertClick),
                   "btnInsert", Qt::ToolButtonIconOnly);
    btnDelete =
        toolButton(tolCommand, commandAction("actDelete", QStringLiteral("行の削除"), 40, &TfrmDBTest::btnDeleteClick),
                   "btnDelete", Qt::ToolButtonIconOnly);
    btnLoadFile = toolButton(
        tolCommand,
        commandAction("actLoadFile", QStringLiteral("スクリプト読み込み"), 72, &TfrmDBTest::btnLoadFileClick),
        "btnLoadFile", Qt::ToolButtonIconOnly);
    btnClear = toolButton(tolCommand,
                          commandAction("actClear", QStringLiteral("すべての行を削除"), 41, &TfrmDBTest::btnClearClick),
                          "btnClear", Qt::ToolButtonIconOnly);
    fieldTop->addWidget(tolCommand);
    fieldTop->addStretch(1);
    chkError = new QCheckBox(QStringLiteral("エラーを無視する"), pnlFieldTop);
    chkError->setObjectName(QStringLiteral("chkError"));
    fieldTop->addWidget(chkError);
    commandLayout->addWidget(pnlFieldTop);

    // Row 0 is the header and column 0 the row number. The last row is kept as a blank entry row:
    // typing into it adds the next one, and the code that numbers, inserts, deletes or counts
    // commands relies on this.
    grdCommand = new TzkStringGrid(pnlCommand);
    grdCommand->setObjectName(QStringLiteral("grdCommand"));
    grdCommand->SetColCount(2);
    grdCommand->SetRowCount(2);
    grdCommand->SetFixedCols(1);
    grdCommand->SetFixedRows(1);
    grdCommand->SetDefaultRowHeight(18);
    grdCommand->SetColWidths(0, 38);
    grdCommand->SetScrollBars(ssVertical);
    grdCommand->SetHeader({QStringLiteral("NO"), QStringLiteral("コマンド")});
    grdCommand->SetOptions(grdCommand->Options() & ~TGridOptions(goEditing));
    grdCommand->SetGridMode(geAccess);
    grdCommand->SetEditStyles(0, gePickList);
    grdCommand->SetEditStyles(1, geEllipsis);
    grdCommand->OnSetEditText = [this](TzkStringGrid *, int col, int row, const QString &value) {
        grdCommandSetEditText(col, row, value);
    };
    grdCommand->OnEditButtonClick = [this](TzkStringGrid *) { RunSafely([this] { grdCommandEditButtonClick(); }); };
    grdCommand->OnSelectCell = [this](TzkStringGrid *grid, int col, int, bool &) {
        // The number column is not edited; a command cell is, at once.
        if (col == 0)
            grid->SetOptions(grid->Options() & ~TGridOptions(goEditing));
        else
            grid->SetOptions(grid->Options() | goEditing);
    };
    commandLayout->addWidget(grdCommand, 1);
    // The command column has no stretching of its own; eventFilter sets its width whenever the
    // viewport is resized.
    grdCommand->viewport()->installEventFilter(this);

    pnlExec = new QWidget(spl1);
    pnlExec->setObjectName(QStringLiteral("pnlExec"));
    auto *execLayout = new QHBoxLayout(pnlExec);
    execLayout->setContentsMargins(0, 0, 0, 0);
    txtLog = new TzkMemo(pnlExec);
    txtLog->setObjectName(QStringLiteral("txtLog"));
    execLayout->addWidget(txtLog, 1);
    pnlCancel = new QWidget(pnlExec);
    pnlCancel->setObjectName(QStringLiteral("pnlCancel"));
    auto *cancelLayout = new QVBoxLayout(pnlCancel);
    pgsProc = new QProgressBar(pnlCancel);
    pgsProc->setObjectName(QStringLiteral("pgsProc"));
    pgsProc->setRange(0, 100);
    pgsProc->setFixedWidth(160);
    btnCancel = new QPushButton(QStringLiteral("中止(&A)"), pnlCancel);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    cancelLayout->addWidget(pgsProc);
    cancelLayout->addWidget(btnCancel);
    cancelLayout->addStretch(1);
    execLayout->addWidget(pnlCancel);
    connect(btnCancel, &QPushButton::clicked, this, [this] { RunSafely([this] { btnCancelClick(); }); });
    spl1->addWidget(pnlCommand);
    spl1->addWidget(pnlExec);
    // Extra height goes to the command list while the log pane keeps its size when the window
    // grows.
    spl1->setStretchFactor(0, 1);
    spl1->setStretchFactor(1, 0);
    spl1->setSizes({300, 196});
    settingLayout->addWidget(spl1, 1);
    pagDBTest->addTab(tabSetting, QStringLiteral("設定"));

    // --- Result page ---
    tabResult = new QWidget;
    tabResult->setObjectName(QStringLiteral("tabResult"));
    auto *resultLayout = new QVBoxLayout(tabResult);
    resultLayout->setContentsMargins(0, 0, 0, 0);
    auto *chart = new QChart;
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignRight);
    Series1 = new QLineSeries(chart);
    Series1->setName(QStringLiteral("処理完了数"));
    Series1->setPen(QPen(Qt::black, 1));
    Series1->setPointsVisible(true);
    Series1->setMarkerSize(5);
    {
        // Each point is stamped as this small black square; its side equals the marker size set
        // above.
        QImage marker(5, 5, QImage::Format_ARGB32);
        marker.fill(Qt::black);
        Series1->setLightMarker(marker);
    }
    chart->addSeries(Series1);
    axisX = new QValueAxis(chart);
    axisX->setObjectName(QStringLiteral("axisX"));
    axisX->setTitleText(QStringLiteral("経過時間"));
    axisX->setLabelFormat(QStringLiteral("%d"));
    SetCountAxis(axisX, 1);
    axisY = new QValueAxis(chart);
    axisY->setObjectName(QStringLiteral("axisY"));
    axisY->setLabelFormat(QStringLiteral("%d"));
    SetCountAxis(axisY, 1);
    // The axes have to belong to the chart, as the series already does, before attachAxis can tie
    // them together. Without the attachment the points would not follow the axis ranges.
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    Series1->attachAxis(axisX);
    Series1->attachAxis(axisY);
    chtPerform = new QChartView(chart, tabResult);
    chtPerform->setObjectName(QStringLiteral("chtPerform"));
    chtPerform->setRenderHint(QPainter::Antialiasing, false);
    resultLayout->addWidget(chtPerform);
    pagDBTest->addTab(tabResult, QStringLiteral("結果"));
    // There is nothing to show before the first run, so actExecExecute reveals the page.
    pagDBTest->setTabVisible(1, false);

    TimerSession = new QTimer(this);
    TimerSession->setObjectName(QStringLiteral("TimerSession"));
    connect(TimerSession, &QTimer::timeout, this, [this] { RunSafely([this] { TimerSessionTimer(); }); });
    TimerStat = new QTimer(this);
    TimerStat->setObjectName(QStringLiteral("TimerStat"));
    TimerStat->setInterval(1000);
    // Whole seconds from the start: a coarse timer may fire early.
    TimerStat->setTimerType(Qt::PreciseTimer);
    connect(TimerStat, &QTimer::timeout, this, [this] { RunSafely([this] { TimerStatTimer(); }); });
    // AddPoint holds new points back in long runs; opening the result page draws those still
    // waiting.
    connect(pagDBTest, &QTabWidget::currentChanged, this, [this] {
        if (pagDBTest->currentWidget() == tabResult)
            FlushChart();
    });
}

// Takes ownership of the run, deletes an earlier one and hooks it to the window. The run must not
// be null. Through OnCancel and OnStop the run itself can end the test along the same paths as the
// user and the timers. Deleting a run also drops its signal connection.
void TfrmDBTest::SetRun(LoadTestRun *run)
{
    if (m_run && m_run != run)
        delete m_run;
    m_run = run;
    m_run->setParent(this);
    m_run->OnCancel = [this] { btnCancelClick(); };
    m_run->OnStop = [this] { StopClock(); };
    connect(m_run, &LoadTestRun::sessionFinished, this, [this] {
        // Once the statistics have stopped, the sessions that still end
        // show in the status all the same.
        if (IsFinished() || m_clockStopped)
            ShowTestStatus();
        CloseWhenDone();
    });
}

// The handlers called from Qt's event loop go through here because exceptions must not pass
// through Qt's own code. Anything derived from std::exception is handed to the application's
// handler; other types are not caught.
void TfrmDBTest::RunSafely(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }
}

// Gives the login, " @ ", then server and database joined by a dot. A null object, one that is no
// connection window, or a window without its data module gives an empty text, so callers need not
// check first.
QString TfrmDBTest::GetConnectionText(QObject *component)
{
    const auto *form = dynamic_cast<TzkConnectionWindow *>(component);
    if (!form || !form->dmSQLServer)
        return QString();
    const TdmSQLServer *dm = form->dmSQLServer;
    return dm->Login() + QStringLiteral(" @ ") + dm->Server() + QLatin1Char('.') + dm->DataBase();
}

bool TfrmDBTest::IsFinished() const
{
    return m_run->Finished();
}

bool TfrmDBTest::IsCancelled() const
{
    return m_run->IsCancelled();
}

// Reads the field anew on each call, with text that is no number or is negative counting as 0. The
// timers compare against this value during a run, so the field has to stay disabled until the run
// ends.
int TfrmDBTest::SessionCount() const
{
    return std::max(txtSesCount->text().trimmed().toInt(), 0);
}

void TfrmDBTest::showEvent(QShowEvent *event)
{
    // The focus is set on the first showing only; showing the window again leaves it where the
    // user had it.
    TzkForm::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    txtSesCount->setFocus();
}

// --- Connection ---------------------------------------------------------------------

void TfrmDBTest::cmbConnectionChange()
{
    // The load test's choice changes the current connection too.
    if (!SwitchToolConnection(this, cmbConnection, true))
        return;
    // Read after the switch, since the chosen connection may have given the window another owner
    // form.
    TzkConnectionWindow *form = OwnerForm();
    FillDatabaseCombo(cmbDatabase, form);
    if (form) {
        // A database missing from the list gives index -1 and leaves the combo without a
        // selection. The IsAzure rule for enabling the combo is repeated in SetAllEnabled and has
        // to be kept the same there.
        cmbDatabase->setCurrentIndex(cmbDatabase->findText(form->g_DataBase.trimmed()));
        cmbDatabase->setEnabled(!form->IsAzure);
    }
    QObject *owner = form ? form->Form() : nullptr;
    setWindowTitle(kTitle + QStringLiteral(" - ") + GetConnectionText(owner));
    SetTaskCaption(kTitle, GetConnectionText(owner));
}

void TfrmDBTest::DBChange()
{
    // Refills the list of connections without signals. As long as the window's own connection is
    // still found, nothing else happens; a negative index ends a run in progress and closes the
    // window.
    int index;
    {
        const QSignalBlocker block(cmbConnection);
        index = FillToolConnections(cmbConnection, OwnerForm(), false);
    }
    if (index >= 0)
        return;
    // Created() tells a run that has begun from a window in which none was ever started, which has
    // nothing to cancel.
    if (!IsFinished() && m_run->Created() > 0)
        btnCancelClick();
    Close();
}

void TfrmDBTest::LoadWindowLayout()
{
    LoadToolWindowSize(this, kLayoutKey);
}

void TfrmDBTest::SaveWindowLayout()
{
    SaveToolWindowSize(this, kLayoutKey);
}

bool TfrmDBTest::FormCloseQuery()
{
    // No session may report to a window that has gone: a run is cancelled
    // and the window closes once its last session has ended.
    if (m_run->Outstanding() > 0) {
        if (!IsFinished())
            btnCancelClick();
        // The close is refused for now and remembered. Each sessionFinished signal leads to
        // CloseWhenDone, which takes the request up once nothing is outstanding.
        m_closePending = true;
        return false;
    }
    TimerSession->stop();
    TimerStat->stop();
    return true;
}

void TfrmDBTest::CloseWhenDone()
{
    // The flag is cleared before the close is arranged, so a further signal cannot ask for it
    // twice. Starting a new run clears it as well.
    if (m_closePending && m_run->Outstanding() == 0) {
        m_closePending = false;
        TDBWait::WhenNoneWaits(this, [this] { Close(); });
    }
}

// --- Settings and commands ------------------------------------------------------------

void TfrmDBTest::rdoUserIDClick()
{
    // Choosing the current user empties both fields, so the options stored at the next run hold a
    // blank user ID, which the constructor reads back as this same choice.
    const bool user = rdoSpecifiedUser->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{txtUserID, txtPassword, lblUserID, lblPassword})
        w->setEnabled(user);
    if (!user) {
        txtUserID->clear();
        txtPassword->clear();
    }
}

// Returns every row below the header, the blank entry row and other empty rows included;
// SaveDBTestScript filters those out itself.
QStringList TfrmDBTest::Commands() const
{
    QStringList commands;
    for (int row = 1; row < grdCommand->RowCount(); ++row)
        commands << grdCommand->Cells(1, row);
    return commands;
}

// Numbers all rows but the last, which stays unnumbered as the entry row. With four rows in the
// grid, rows 1 and 2 get their numbers and row 3 is blank. It has to run after each change in the
// number or order of rows.
void TfrmDBTest::Renumber()
{
    const int last = grdCommand->RowCount() - 1;
    for (int row = 1; row < last; ++row)
        grdCommand->SetCells(0, row, QString::number(row));
    if (last >= 1)
        grdCommand->SetCells(0, last, QString());
}

// Text in the last row turns it into a command row: a new empty row is added below, its object
// slots are cleared, and Renumber gives the old one its number. Emptying a cell adds nothing.
void TfrmDBTest::grdCommandSetEditText(int, int ARow, const QString &Value)
{
    if (ARow == grdCommand->RowCount() - 1 && !Value.isEmpty()) {
        grdCommand->SetRowCount(grdCommand->RowCount() + 1);
        for (int col = 0; col < grdCommand->ColCount(); ++col)
            grdCommand->SetObjects(col, grdCommand->RowCount() - 1, nullptr);
    }
    Renumber();
}

void TfrmDBTest::grdCommandEditButtonClick()
{
    const int row = grdCommand->Row();
    if (grdCommand->Col() != 1 || row < 1)
        return;
    tolCommand->setFocus();
    QString text = grdCommand->Cells(1, row);
    bool nullChecked = false;
    // Only a confirmed and really changed text is written back. The edit handler is then called by
    // hand, so that a command entered through the dialog into the last row extends the grid just
    // as typing does.
    if (TfrmMemo::ShowWindow(text, nullChecked, false, false) == IDOK && text != grdCommand->Cells(1, row)) {
        grdCommand->SetCells(1, row, text);
        grdCommandSetEditText(1, row, text);
    }
}

void TfrmDBTest::btnInsertClick()
{
    grdCommand->setFocus();
    // Row 1 is the topmost place allowed, which keeps the header where it is even when no command
    // row is current.
    grdCommand->InsertRow(std::max(grdCommand->Row(), 1));
    Renumber();
}

void TfrmDBTest::btnDeleteClick()
{
    // The entry row is never removed, only emptied, so the grid always keeps a place for the next
    // command.
    const int row = grdCommand->Row();
    if (row >= 1 && row != grdCommand->RowCount() - 1)
        grdCommand->DeleteRow(row);
    if (grdCommand->Row() == grdCommand->RowCount() - 1)
        for (int col = 0; col < grdCommand->ColCount(); ++col)
            grdCommand->SetCells(col, grdCommand->Row(), QString());
    Renumber();
}

void TfrmDBTest::btnClearClick()
{
    if (ShowAppMessage(QStringLiteral("コマンドをすべて削除します。よろしいですか？"), MB_YESNO | MB_ICONQUESTION)
        == IDNO)
        return;
    // The in-place editor is closed before the rows go; otherwise the text it still holds could
    // end up in a cell already cleared.
    grdCommand->HideEditor();
    grdCommand->Clear();
    grdCommand->SetCells(0, 1, QString());
}

void TfrmDBTest::InsertCommands(const QStringList &commands)
{
    // What the in-place editor holds goes to its cell before rows move.
    grdCommand->HideEditor();
    // The commands go in at the current row, below the header and at the latest at the entry row,
    // which is pushed down and stays last. With the cursor on row 2, three commands take rows 2 to
    // 4 and the former row 2 becomes row 5.
    const int at = std::clamp(grdCommand->Row(), 1, grdCommand->RowCount() - 1);
    for (qsizetype i = 0; i < commands.size(); ++i) {
        grdCommand->InsertRow(at + int(i));
        grdCommand->SetCells(1, at + int(i), commands.at(i));
    }
    Renumber();
}

void TfrmDBTest::LoadScriptFile(const QString &fileName)
{
    // The file is read completely before the grid is touched, so a read that throws leaves the
    // commands as they were. The inner block ends the wait cursor once the reading is done.
    QString text;
    {
        TSQLWaitCursor wait;
        // Strict: a file read in the wrong encoding must not put replaced
        // characters into the commands a run sends.
        text = ReadTextFileStrict(fileName, GetFileEncoding());
    }
    InsertCommands(LoadDBTestScript(text));
}

QString TfrmDBTest::SaveScriptFile(const QString &fileName)
{
    // The file is written in any case. The returned text is a warning about characters lost in the
    // encoding and is empty when there were none, so the same encoding has to be used for both
    // calls.
    TSQLWaitCursor wait;
    const QString text = SaveDBTestScript(Commands());
    WriteTextFile(fileName, text, GetFileEncoding(), false);
    return ReplacedCharactersWarning(text, GetFileEncoding());
}

void TfrmDBTest::btnLoadFileClick()
{
    if (zkMainForm)
        zkMainForm->SetLoopMessage(0, 0);
    // The hint goes when the loading ends, however it ends.
    auto restore = qScopeGuard([] {
        if (zkMainForm)
            zkMainForm->SetDefMessage();
    });
    QString fileName;
    if (!AskOpenScript(fileName))
        return;
    LoadScriptFile(fileName);
}

void TfrmDBTest::mnuOutputScriptClick()
{
    // A name that does not exist yet is proposed, the user may change it, and the extension is
    // completed afterwards. Cancelling, or an empty name after the completion, ends without
    // writing.
    QString fileName = MakeUniqueFileName(zkOption.FileDir + QStringLiteral("DBTEST.sql"));
    if (!AskSaveScript(fileName))
        return;
    fileName = CompleteSaveFileName(fileName, QStringLiteral(".sql"));
    if (fileName.isEmpty())
        return;
    // Characters the encoding cannot hold were written as "?": told in
    // place of the success.
    if (const QString lost = SaveScriptFile(fileName); !lost.isEmpty()) {
        ShowAppMessage(lost, MB_ICONWARNING);
        return;
    }
    ShowAppMessage(QStringLiteral("スクリプトに出力しました。"), MB_ICONINFORMATION);
}

void TfrmDBTest::SaveExcelFile(const QString &fileName)
{
    // The rows come from m_points and not from the chart series, so points still waiting to be
    // drawn are in the file too. Point i goes to row i + 1 below the headings.
    TSQLWaitCursor wait;
    TXlsxWorkbook book(fileName);
    book.AddSheet();
    book.WriteString(0, 0, QStringLiteral("時間"));
    book.WriteString(0, 1, QStringLiteral("処理数"));
    for (qsizetype i = 0; i < m_points.size(); ++i) {
        book.WriteNumber(int(i) + 1, 0, m_points.at(i).x());
        book.WriteNumber(int(i) + 1, 1, m_points.at(i).y());
    }
    book.Save();
}

void TfrmDBTest::mnuOutputExcelClick()
{
    QString fileName = MakeUniqueFileName(zkOption.ExcelDir + QStringLiteral("DBTEST") + zkOption.ExcelExt.toLower());
    if (!AskExcelFile(fileName))
        return;
    SaveExcelFile(fileName);
    ShowAppMessage(QStringLiteral("ファイルに出力しました。"), MB_ICONINFORMATION);
    // Reached only when the file was saved, so a failed or cancelled output does not change the
    // remembered folder. The slash is needed because the next proposal simply appends the file
    // name.
    zkOption.ExcelDir = QFileInfo(fileName).absolutePath() + QLatin1Char('/');
}

void TfrmDBTest::actExecUpdate()
{
    // Looks at the rows between the header and the entry row and stops at the first that is not
    // blank. Running needs such a command and no run in progress; the script output needs only the
    // command.
    bool any = false;
    for (int row = 1; row <= grdCommand->RowCount() - 2 && !any; ++row)
        any = !grdCommand->Cells(1, row).trimmed().isEmpty();
    const bool running = m_run->Created() > 0 && !IsFinished();
    actExec->setEnabled(any && !running);
    mnuOutputScript->setEnabled(any);
}

void TfrmDBTest::actOutputUpdate()
{
    // Must come first: it sets the state of the script item, from which the output button is
    // derived below. The Excel output waits for a finished run, while cancelling is offered until
    // then.
    actExecUpdate();
    mnuOutputExcel->setEnabled(IsFinished());
    btnCancel->setEnabled(!IsFinished());
    actOutput->setEnabled(mnuOutputScript->isEnabled() || mnuOutputExcel->isEnabled());
}

// --- A run ------------------------------------------------------------------------------

void TfrmDBTest::SetAllEnabled(QWidget *AComponent, bool Enabled)
{
    // Each named control is switched by itself and not just through its parent. That is why
    // actExecExecute can enable the parents of the cancel button again without waking the fields
    // beside it. Unnamed widgets follow their parent's state.
    for (QWidget *w : AComponent->findChildren<QWidget *>()) {
        // The controls of the window, not the parts Qt builds inside them.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        w->setEnabled(Enabled);
    }
    if (AComponent != this)
        AComponent->setEnabled(Enabled);
    // Enabling everything overrides the finer rules for single controls, so these are applied
    // again afterwards: the database combo, the cancel button and the user fields, which stay
    // disabled for the current user.
    if (Enabled && AComponent == this) {
        if (OwnerForm())
            cmbDatabase->setEnabled(!OwnerForm()->IsAzure);
        btnCancel->setEnabled(!IsFinished());
        rdoUserIDClick();
    }
}

void TfrmDBTest::ShowTestStatus()
{
    const int sessions = std::max(SessionCount(), 1);
    // Whole percent: 3 of 8 sessions give 37. The count is raised to at least 1 above to rule out
    // a division by zero, and the result is capped at the end of the bar. repaint draws at once
    // without waiting for the event loop.
    pgsProc->setValue(std::min(100, m_run->Done() * 100 / sessions));
    pgsProc->repaint();
    QString first;
    // The first matching case wins, so the order counts: a cancelled run is reported as such even
    // when no session was done, and the plain success text remains only for runs none of the
    // earlier cases covers.
    if (IsFinished() && IsCancelled())
        first = QStringLiteral("負荷テストを中断しました。");
    else if (IsFinished() && m_run->Done() == 0)
        first = QStringLiteral("負荷テストを終了しました。処理を完了したセッションはありません。");
    else if (IsFinished() && m_run->IgnoresErrors() && m_run->DoneWithoutError() == 0)
        // With errors ignored a session whose commands were all refused
        // counts as done: not a completed test.
        first = QStringLiteral("負荷テストを終了しました。エラーなしで処理を完了したセッションはありません。");
    else if (IsFinished())
        first = QStringLiteral("負荷テストが完了しました。");
    else if (!m_statStarted)
        first = QStringLiteral("セッション作成中…");
    else
        first = QStringLiteral("負荷テスト実行中...");
    QString text = first;
    if (IsFinished() || m_statStarted) {
        // Once the clock has stopped, m_currentTick is left alone. Sessions that end later still
        // refresh this text, but the elapsed time stays that of the stop.
        if (!m_clockStopped)
            m_currentTick = Clock();
        const QString elapsed = m_statStarted
                                    ? QString::number((m_currentTick - m_startTick) / 1000) + QStringLiteral("秒")
                                    : QStringLiteral("0秒");
        text += QStringLiteral("\r\n") + kRule + QStringLiteral("\r\n経過時間         : ") + elapsed
                + QStringLiteral("\r\n接続セッション数 : ") + txtSesCount->text()
                + QStringLiteral("\r\n  うち処理完了数 : ") + QString::number(m_run->Done());
        // Errors ignored during the run are counted at its end.
        if (IsFinished() && m_run->IgnoresErrors() && m_run->Failed() > 0)
            text += QStringLiteral("\r\n  うちエラー発生 : ") + QString::number(m_run->Failed());
        text += QStringLiteral("\r\n") + kRule;
    }
    txtLog->BeginUpdate();
    txtLog->Lines()->SetTextStr(text);
    txtLog->EndUpdate();
}

void TfrmDBTest::AddPoint(qreal x, qreal y)
{
    // Draws when the undrawn points reach one two-hundredth of all points, and at least one. Below
    // 400 points each new one is drawn at once; at 1000 every fifth, and at 7200, two hours of
    // samples, every thirty-sixth. FlushChart has to be called at the end of a run to bring in the
    // rest.
    m_points.append(QPointF(x, y));
    if (m_points.size() - m_drawn >= std::max<qsizetype>(1, m_points.size() / kChartBatchShare))
        FlushChart();
}

void TfrmDBTest::FlushChart()
{
    if (m_drawn == m_points.size())
        return;
    qreal maxX = 1;
    // Starting from the session count gives the vertical axis room for the full number from the
    // outset, so the curve shows progress towards the goal.
    qreal maxY = std::max(SessionCount(), 1);
    for (const QPointF &p : m_points) {
        maxX = std::max(maxX, p.x());
        maxY = std::max(maxY, p.y());
    }
    // The axes only ever widen; the whole list goes in at once, one redraw.
    if (axisX->max() < maxX)
        SetCountAxis(axisX, maxX);
    if (axisY->max() < maxY)
        SetCountAxis(axisY, maxY);
    Series1->replace(m_points);
    m_drawn = m_points.size();
}

void TfrmDBTest::actExecExecute()
{
    // Checks the input, stores the options, hands the run its snapshot, resets the statistics and
    // locks the window; the sessions themselves are started by TimerSession. Any refused value
    // leaves before something has been changed.
    bool ok = false;
    const int sessions = txtSesCount->text().trimmed().toInt(&ok);
    // The settings page is brought to the front first, since a field on a hidden page cannot show
    // the focus.
    const auto refuse = [this](const QString &message, QWidget *field) {
        ShowAppMessage(message, MB_ICONWARNING);
        pagDBTest->setCurrentWidget(tabSetting);
        field->setFocus();
    };
    if (!ok || sessions <= 0)
        return refuse(QStringLiteral("接続数は1以上の整数で入力してください。"), txtSesCount);
    const bool user = rdoSpecifiedUser->isChecked();
    if (user && txtUserID->text().isEmpty())
        return refuse(QStringLiteral("ユーザーを入力して下さい。"), txtUserID);
    if (user && txtPassword->text().isEmpty())
        return refuse(QStringLiteral("パスワードを入力して下さい。"), txtPassword);
    TzkConnectionWindow *form = OwnerForm();
    if (!form || !form->dmSQLServer)
        return;

    // Kept before the run starts, so the values are there next time however the run turns out.
    DBTestOption.UserId = txtUserID->text();
    DBTestOption.Password = txtPassword->text();
    DBTestOption.Session = sessions;
    DBTestOption.SpanTime = spnTime->value();
    DBTestOption.Error = chkError->isChecked();
    StoreSettingsTold();

    // Holds what a session needs: commands, database, user and connection parameters. The number
    // of sessions and the interval are not in it, because the window's own timers apply them.
    LoadTestSnapshot snapshot;
    snapshot.Commands = Commands();
    snapshot.Database = cmbDatabase->currentText();
    snapshot.UserChoice = user ? 1 : 0;
    snapshot.UserId = txtUserID->text();
    snapshot.Password = txtPassword->text();
    snapshot.IgnoreErrors = chkError->isChecked();
    snapshot.Connection = form->dmSQLServer->Connection->Params();

    TSQLWaitCursor wait;
    // The points and the count of those drawn are reset together. A stale m_drawn equal to the new
    // number of points would make FlushChart return without drawing.
    m_points.clear();
    m_drawn = 0;
    Series1->clear();
    SetCountAxis(axisX, 1);
    SetCountAxis(axisY, sessions);
    m_run->Start(snapshot);
    // These belong to a single run. If m_clockStopped stayed set from the run before, StopClock
    // would return early and the status would go on showing the old time.
    m_statStarted = false;
    m_clockStopped = false;
    m_startTick = 0;
    m_closePending = false;
    if (!pnlExec->isVisible()) {
        pnlExec->show();
        // The log pane gets 196 pixels and the command list the rest: a splitter 450 high is
        // divided into 254 and 196. The minimum of 300 leaves the list 104 when the height is
        // smaller or not yet known.
        const int total = std::max(spl1->height(), 300);
        spl1->setSizes({total - 196, 196});
    }
    spl1->handle(1)->setEnabled(true);
    ShowTestStatus();

    // Everything is disabled first, then single controls are enabled again together with all their
    // parents up to the window, because a widget under a disabled parent does not respond.
    SetAllEnabled(this, false);
    // During a run only the page tabs, the log and the cancel button respond.
    for (QWidget *w = btnCancel; w && w != this; w = w->parentWidget())
        w->setEnabled(true);
    for (QWidget *w = chtPerform; w && w != this; w = w->parentWidget())
        w->setEnabled(true);
    pagDBTest->tabBar()->setEnabled(true);
    txtLog->setEnabled(true);
    pgsProc->setEnabled(true);
    pagDBTest->setTabVisible(1, true);

    // The curve starts at the origin, before the first sample of TimerStat.
    AddPoint(0, 0);
    const int interval = spnTime->value() * 1000;
    // An interval of 5 seconds becomes 5000 ms and 0 becomes 1 ms. TimerSessionTimer tells the two
    // kinds of run apart by whether the interval is above 1, so the value used for "no pause" must
    // stay 1. The first session starts after the first interval, not at once.
    TimerSession->setInterval(interval > 0 ? interval : 1);
    TimerSession->start();
}

void TfrmDBTest::TimerSessionTimer()
{
    // Starts at most one session per tick. A tick that could start none changes nothing, and the
    // next one tries again.
    if (m_run->Created() < SessionCount()) {
        // At the limit of outstanding sessions the tick starts none.
        if (!m_run->StartSession())
            return;
        // With an interval between sessions the measured time begins with the first session, so
        // the curve covers the phase in which the others are still being added.
        if (m_run->Created() == 1 && TimerSession->interval() > 1 && !m_statStarted) {
            m_startTick = Clock();
            m_statStarted = true;
            TimerStat->start();
        }
        return;
    }
    // Reached on the tick after the last session was started. Without an interval the time begins
    // only here: for 3 sessions, ticks 1 to 3 start them and tick 4 starts the clock. With an
    // interval the clock is already running and its start is kept.
    if (!m_statStarted) {
        m_startTick = Clock();
        m_statStarted = true;
    }
    TimerStat->start();
    TimerSession->stop();
}

void TfrmDBTest::TimerStatTimer()
{
    // One reading serves the point and the check for the end, so the curve and the log show the
    // same second. The curve plots Done(), whereas the end is judged by Completed().
    if (!m_clockStopped)
        m_currentTick = Clock();
    AddPoint(ElapsedSeconds(), m_run->Done());
    ShowTestStatus();
    if (m_run->Completed() >= SessionCount()) {
        // The point just drawn is the last one.
        StopClock(false);
        // The run has to be marked finished before the next two calls: SetAllEnabled sets the
        // cancel button by IsFinished, and ShowTestStatus chooses its closing text by it. The last
        // call draws the points the batching still holds back.
        m_run->SetFinished();
        SetAllEnabled(this, true);
        ShowTestStatus();
        FlushChart();
    }
}

void TfrmDBTest::StopClock(bool readClock)
{
    // The timers are stopped on every call, the rest is done once per run. With readClock false
    // the tick of the last sample is kept, so no second point with a later time follows it.
    TimerSession->stop();
    TimerStat->stop();
    if (m_clockStopped)
        return;
    if (readClock)
        m_currentTick = Clock();
    // Set before m_run->Stop(), so that a call coming back through OnStop finds the clock stopped
    // and returns.
    m_clockStopped = true;
    m_run->Stop();
    // The chart and the workbook end where the status does: with the count
    // at the stop, which sessions ending afterwards do not change.
    const QPointF last(m_statStarted ? ElapsedSeconds() : 0, m_run->Done());
    // A point is added only when time or count differ from the last one: after a sample at (12,
    // 40), stopping in the same second with 40 done adds nothing, with 41 done it adds (12, 41).
    if (m_points.isEmpty() || m_points.constLast() != last)
        AddPoint(last.x(), last.y());
}

qreal TfrmDBTest::ElapsedSeconds() const
{
    // The division is done on whole numbers before the conversion, so 2999 ms count as 2 seconds,
    // just as in the status text.
    return qreal((m_currentTick - m_startTick) / 1000);
}

void TfrmDBTest::btnCancelClick()
{
    // Time and count are frozen before the sessions are told to cancel, so the result is that of
    // the moment of the click. The controls and the status follow, as both depend on the state the
    // run has after Cancel(). Sessions still ending report later through sessionFinished.
    StopClock();
    m_run->Cancel();
    SetAllEnabled(this, true);
    ShowTestStatus();
    FlushChart();
}

bool TfrmDBTest::eventFilter(QObject *watched, QEvent *event)
{
    // Gives the command column what the number column leaves, less 5 pixels and never under 40: a
    // viewport of 600 with a number column of 38 yields 557. The event is only observed and goes
    // on to the base class.
    if (watched == grdCommand->viewport() && event->type() == QEvent::Resize)
        grdCommand->SetColWidths(1, std::max(40, grdCommand->viewport()->width() - grdCommand->ColWidths(0) - 5));
    return TzkForm::eventFilter(watched, event);
}

// --- Opening ------------------------------------------------------------------------

void RegisterDBTestWindow()
{
    // Makes the window available under its class name; the opening arguments are not used, only
    // the owner counts.
    RegisterWindow(QStringLiteral("TfrmDBTest"),
                   [](TfrmObject *owner, const TOpenArgs &) -> QWidget * { return TfrmDBTest::ShowWindow(owner); });
}
