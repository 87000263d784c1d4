/*
 * Shows the rows of a table or view in a result frame, below a panel where the user sets row
 * limit, filter, sort order and, for tables, a history period. The editor first calls Init and
 * hands over the columns through RebuildWhereGrid; ShowData then has GetSelectSQL gather the
 * panel's state into a request, and the composed statement is opened in the frame. The columns,
 * the chosen fields and the grid rows are shared by these steps, so they have to be renewed
 * together. Buttons and the Enter key go through the host editor, while the frame asks the tab for
 * comments, types and reloads.
 */
#include "editors/rdatatab.h"

#include "connection/fobject.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_history.h"
#include "core/zksub_text.h"
#include "core/zkwindows.h"
#include "editors/fobjecteditor.h"
#include "platform/db/dbquery.h"
#include "platform/rtl/exceptions.h"
#include "sqlwindow/ffldlist.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The order gives the combo box its indexes, so entry 0 is the default after a reset. The texts
// matter too: cmbHistoryDispModeChange compares against "ALL" and "AS OF", and the chosen text
// goes into the request as it stands.
const char *const kHistoryForms[] = {"AS OF", "FROM TO", "BETWEEN AND", "CONTAINED IN", "ALL"};

// Gives an empty icon while the main form or its image list does not exist, so the tab can be
// built without them.
QIcon Image(int index)
{
    return zkMainForm && zkMainForm->imgMain() ? zkMainForm->imgMain()->Icon(index) : QIcon();
}

// Hands the widget back with its own type, so that creating, naming and assigning fit in one
// expression.
template<class W>
W *Named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// The bar wraps the button in an action of its own and appends it, which is why BuildWherePanel
// can pick up that action as the last one straight after the call.
QToolButton *ToolButton(QToolBar *bar, const char *name, int image, const QString &hint)
{
    auto *b = Named(new QToolButton(bar), name);
    b->setIcon(Image(image));
    b->setToolTip(hint);
    bar->addWidget(b);
    return b;
}

// Runs a command of the tab; a refusal (EAbort, told to the user already)
// ends here, not in Qt's event delivery, which it would pass unwinding.
template<class F>
void RunCommand(F &&f)
{
    try {
        f();
    } catch (const EAbort &) {
    }
}

// Qt reports the main key as Key_Return and the one on the number pad as Key_Enter; both count
// here.
bool IsEnterKey(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// With resultOnly the condition panel is not built and pnlWhere and its widgets stay unset.
// RebuildWhereGrid handles that case by keeping the columns alone; Init and GetSelectSQL read the
// panel's widgets and need a tab built with it.
TfraDataTab::TfraDataTab(TfrmObjectEditor *host, TDataTabKind kind, QWidget *parent, bool resultOnly)
    : QWidget(parent)
    , m_host(host)
    , m_kind(kind)
{
    setObjectName(QStringLiteral("fraDataTab"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    splWhere = Named(new QSplitter(Qt::Vertical, this), "splWhere");
    splWhere->setChildrenCollapsible(false);
    v->addWidget(splWhere);
    if (!resultOnly)
        BuildWherePanel();
    // The frame asks its owner for the column comments and sends it
    // WM_RELOAD; the tab passes the reload on to the editor.
    fraData = Named(new TfraData(this, splWhere), "fraData");
    if (pnlWhere) {
        splWhere->addWidget(pnlWhere);
        splWhere->setStretchFactor(0, 0);
    }
    // Added after the panel, which makes the panel index 0 and the frame index 1.
    // ApplyWhereGridShown relies on this order for handle(1) and for its pair of sizes.
    splWhere->addWidget(fraData);
    // The index is looked up because the frame stands at 1 behind a panel but at 0 in a
    // result-only tab. Its stretch of 1 against the panel's 0 gives the frame the extra height
    // when the window grows.
    splWhere->setStretchFactor(splWhere->indexOf(fraData), 1);
}

TfraDataTab::~TfraDataTab() = default;

// Creates the widgets first and connects them last, so no handler runs on a half-built panel.
// Check states, row limit and history entries are left to Init.
void TfraDataTab::BuildWherePanel()
{
    pnlWhere = Named(new QWidget(this), "pnlWhere");
    auto *v = new QVBoxLayout(pnlWhere);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    v->addLayout(top);

    tolField = Named(new QToolBar(pnlWhere), "tolField");
    tolField->setIconSize(QSize(16, 16));
    btnExec = ToolButton(tolField, "btnExec", 28, QStringLiteral("データを表示"));
    if (m_kind == dtView) {
        // The view's button carries its words as a caption, not as a hint.
        btnExec->setToolTip(QString());
        btnExec->setText(QStringLiteral("データを表示"));
        btnExec->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    btnField = ToolButton(tolField, "btnField", 12, QStringLiteral("表示項目の指定"));
    btnWhere = ToolButton(tolField, "btnWhere", 96, QStringLiteral("抽出条件・ソート順設定"));
    btnWhere->setCheckable(true);
    btnGrdWhereClear = ToolButton(tolField, "btnGrdWhereClear", 136, QStringLiteral("抽出条件・ソート順設定クリア"));
    // Has to follow the clear button directly: once btnExecSQL is added, the last action is a
    // different one, and btnWhereClick would hide the wrong button.
    m_clearAction = tolField->actions().last();
    btnExecSQL = ToolButton(tolField, "btnExecSQL", 10, QStringLiteral("指定した条件のSELECT文をクリップボードに出力"));
    top->addWidget(tolField);

    pnlWhere3 = Named(new QWidget(pnlWhere), "pnlWhere3");
    auto *h = new QHBoxLayout(pnlWhere3);
    h->setContentsMargins(4, 0, 0, 0);
    h->addWidget(new QLabel(QStringLiteral(" 条件"), pnlWhere3));
    cmbWhere = Named(new TzkComboBox(pnlWhere3), "cmbWhere");
    cmbWhere->SetEditable(true);
    cmbWhere->setMaxVisibleItems(20);
    cmbWhere->setMinimumWidth(200);
    h->addWidget(cmbWhere, 1);
    chkIncNull = Named(new TzkCheckBox(QStringLiteral("’’(空)にNULLを含める"), pnlWhere3), "chkIncNull");
    h->addWidget(chkIncNull);
    h->addSpacing(20);
    lblRecord = Named(new QLabel(QStringLiteral("表示件数"), pnlWhere3), "lblRecord");
    h->addWidget(lblRecord);
    txtRecord = Named(new TzkNumEdit(pnlWhere3), "txtRecord");
    // Nine digits end at 999,999,999, which still fits a 32-bit integer.
    txtRecord->setMaxLength(9);
    txtRecord->setMaximumWidth(80);
    h->addWidget(txtRecord);
    top->addWidget(pnlWhere3, 1);

    // Only tables get the history strip. For a view its widgets stay unset, so other methods test
    // the kind or the pointer before touching them.
    if (m_kind == dtTable) {
        BuildHistoryStrip();
        v->addWidget(pnlWhereTmp);
    }

    grdWhere = Named(new TzkStringGrid(pnlWhere), "grdWhere");
    grdWhere->SetColCount(wgColCount);
    grdWhere->SetFixedCols(0);
    // One header row and one blank row; RebuildWhereGrid keeps the same minimum when there are no
    // columns.
    grdWhere->SetRowCount(2);
    grdWhere->SetFixedRows(1);
    grdWhere->SetHeader({QStringLiteral("項目名"), QStringLiteral("コメント"), QStringLiteral("＝(一致)"),
                         QStringLiteral("＜＞(不一致)"), QStringLiteral("≦(下限値)"), QStringLiteral("≧(上限値)"),
                         QStringLiteral("LIKE(部分一致)"), QStringLiteral("ソート順序")});
    const int widths[wgColCount] = {180, 140, 120, 120, 120, 120, 120, 80};
    for (int c = 0; c < wgColCount; ++c)
        grdWhere->SetColWidths(c, widths[c]);
    grdWhere->SetGridMode(geAccess);
    grdWhere->SetOptions(grdWhere->Options() | goEditing | goColSizing);
    grdWhere->OnSelectCell = [this](TzkStringGrid *, int col, int row, bool &canSelect) {
        grdWhereSelectCell(col, row, canSelect);
    };
    grdWhere->OnDrawCell = [this](TzkStringGrid *, int col, int row, const QRect &rect, TGridDrawState) {
        grdWhereDrawCell(col, row, rect);
    };
    v->addWidget(grdWhere, 1);

    connect(btnExec, &QToolButton::clicked, this, [this] { RunCommand([this] { m_host->Reload(); }); });
    connect(btnField, &QToolButton::clicked, this, [this] { btnFieldClick(); });
    connect(btnWhere, &QToolButton::clicked, this, [this] { btnWhereClick(); });
    connect(btnGrdWhereClear, &QToolButton::clicked, this, [this] { btnGrdWhereClearClick(); });
    connect(btnExecSQL, &QToolButton::clicked, this, [this] { RunCommand([this] { btnExecSQLClick(); }); });
    // The editable combo box and its inner line edit are separate objects and either can receive
    // the key press, so the filter watches both.
    cmbWhere->installEventFilter(this);
    if (cmbWhere->lineEdit())
        cmbWhere->lineEdit()->installEventFilter(this);
    txtRecord->installEventFilter(this);
}

void TfraDataTab::BuildHistoryStrip()
{
    pnlWhereTmp = Named(new QWidget(pnlWhere), "pnlWhereTmp");
    auto *h = new QHBoxLayout(pnlWhereTmp);
    h->setContentsMargins(4, 0, 0, 0);
    h->addWidget(new QLabel(QStringLiteral(" 表示データ"), pnlWhereTmp));
    // Radio buttons with the same parent exclude each other, so the group box keeps this pair
    // apart from other buttons on the panel.
    rdoDataDispMode = Named(new QGroupBox(pnlWhereTmp), "rdoDataDispMode");
    rdoDataDispMode->setFlat(true);
    auto *rh = new QHBoxLayout(rdoDataDispMode);
    rh->setContentsMargins(0, 0, 0, 0);
    rdoCurrent = Named(new QRadioButton(QStringLiteral("現状"), rdoDataDispMode), "rdoCurrent");
    rdoHistory = Named(new QRadioButton(QStringLiteral("履歴"), rdoDataDispMode), "rdoHistory");
    rh->addWidget(rdoCurrent);
    rh->addWidget(rdoHistory);
    h->addWidget(rdoDataDispMode);
    h->addSpacing(12);
    lblHistoryDispMode = Named(new QLabel(QStringLiteral("履歴の表示方法"), pnlWhereTmp), "lblHistoryDispMode");
    h->addWidget(lblHistoryDispMode);
    cmbHistoryDispMode = Named(new TzkComboBox(pnlWhereTmp), "cmbHistoryDispMode");
    cmbHistoryDispMode->SetEditable(false);
    for (const char *form : kHistoryForms)
        cmbHistoryDispMode->addItem(QLatin1String(form));
    h->addWidget(cmbHistoryDispMode);
    h->addSpacing(12);
    lblHistoryDispPeriod = Named(new QLabel(QStringLiteral("期間指定"), pnlWhereTmp), "lblHistoryDispPeriod");
    h->addWidget(lblHistoryDispPeriod);
    // The pickers show the user's formats; the statement writes ISO
    // literals of their values.
    const QString dateFormat = zkOption.DateFormat.isEmpty() ? QStringLiteral("yyyy/MM/dd") : zkOption.DateFormat;
    auto date = [&](const char *name) {
        auto *d = Named(new QDateEdit(pnlWhereTmp), name);
        d->setCalendarPopup(true);
        d->setDisplayFormat(dateFormat);
        // Measures a sample date with two-digit month and day, such as 2000/12/28 in the fallback
        // format, so that the longer numeric dates fit; the 48 pixels are added on top.
        d->setMinimumWidth(d->fontMetrics().horizontalAdvance(QDate(2000, 12, 28).toString(dateFormat)) + 48);
        h->addWidget(d);
        return d;
    };
    auto time = [&](const char *name) {
        auto *t = Named(new QTimeEdit(pnlWhereTmp), name);
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        h->addWidget(t);
        return t;
    };
    cmbHistoryStartDate = date("cmbHistoryStartDate");
    cmbHistoryStartTime = time("cmbHistoryStartTime");
    lblHistoryTilde = Named(new QLabel(QStringLiteral("～"), pnlWhereTmp), "lblHistoryTilde");
    h->addWidget(lblHistoryTilde);
    cmbHistoryEndDate = date("cmbHistoryEndDate");
    cmbHistoryEndTime = time("cmbHistoryEndTime");
    h->addStretch(1);

    // Connected only now because adding the first item to an empty combo box already changes its
    // index from -1 to 0, and the handler would then reach for date and time fields that did not
    // exist yet.
    connect(rdoCurrent, &QRadioButton::clicked, this, [this] { rdoDataDispModeClick(); });
    connect(rdoHistory, &QRadioButton::clicked, this, [this] { rdoDataDispModeClick(); });
    connect(cmbHistoryDispMode, &QComboBox::currentIndexChanged, this, [this] { cmbHistoryDispModeChange(); });
    cmbHistoryDispMode->installEventFilter(this);
}

// Puts the panel into its starting state. The click handler is called by hand because setChecked
// does not emit clicked. A positive defTopRecord overrides the option: with an option of 1000,
// passing 0 leaves 1000 and passing 50 gives 50.
void TfraDataTab::Init(int defTopRecord)
{
    btnWhere->setChecked(zkOption.ShowWhereGrid);
    btnWhereClick();
    txtRecord->SetValueInt(zkOption.DefTopRecord);
    if (defTopRecord > 0)
        txtRecord->SetValueInt(defTopRecord);
    QStringList history;
    QString server, database, schema, name;
    HistoryKey(server, database, schema, name);
    LoadWhereHistory(server, database, schema, name, history);
    cmbWhere->clear();
    cmbWhere->addItems(history);
    // Filling an empty combo box selects its first entry. Without this line the latest stored
    // condition would stand in the edit field and filter the first display, since GetSelectSQL
    // takes the current text.
    cmbWhere->setEditText(QString());
    if (m_kind == dtTable) {
        // Stays hidden until SetSystemVersioned(true) reports a table that has a history.
        pnlWhereTmp->hide();
        ResetHistoryControls();
    }
}

// Back to current data, the first history form, today's date and midnight in both pairs of
// pickers.
void TfraDataTab::ResetHistoryControls()
{
    rdoCurrent->setChecked(true);
    cmbHistoryDispMode->setCurrentIndex(0);
    const QDate today = QDate::currentDate();
    for (QDateEdit *d : {cmbHistoryStartDate, cmbHistoryEndDate})
        d->setDate(today);
    for (QTimeEdit *t : {cmbHistoryStartTime, cmbHistoryEndTime})
        t->setTime(QTime(0, 0));
    // Setting a radio button from code emits no clicked signal, so the enabled states are brought
    // into line here.
    rdoDataDispModeClick();
}

void TfraDataTab::SetSystemVersioned(bool on)
{
    if (!pnlWhereTmp)
        return;
    pnlWhereTmp->setVisible(on);
    // The strip changes the height the panel needs, and a folded panel is pinned to a fixed
    // maximum, so the sizes are worked out again.
    ApplyWhereGridShown();
}

void TfraDataTab::HistoryKey(QString &server, QString &database, QString &schema, QString &name) const
{
    // The object's own database names the file for reading and writing
    // alike, so one object's history never lands in another's.
    server = m_host->Connection()->g_Server;
    database = m_host->Database();
    schema = m_host->Schema();
    name = m_host->ObjectName();
}

// --- The condition grid ----------------------------------------------------------

QList<QStringList> TfraDataTab::ConditionRows() const
{
    QList<QStringList> rows;
    // Row 0 is the header, so entry i of the result belongs to grid row i + 1. GetSelectSQL uses
    // the same offset when it writes the sort cells back.
    for (int r = 1; r < grdWhere->RowCount(); ++r)
        rows << grdWhere->Rows(r);
    return rows;
}

// Replaces the columns while carrying typed conditions over: the old rows are read and merged with
// the new columns before the grid is cleared. Clearing first would lose what the user entered.
void TfraDataTab::RebuildWhereGrid(const QList<TDataTabColumn> &columns)
{
    if (!grdWhere) {
        // A result-only tab has no conditions: the columns alone.
        QStringList names;
        for (const TDataTabColumn &c : columns)
            names << c.Name;
        m_columns = columns;
        FShowFld = PruneShowFld(FShowFld, names);
        return;
    }
    // A value still in the in-place editor is a typed condition too.
    grdWhere->CommitEdit();
    const QList<QStringList> rows = RebuildWhereRows(ConditionRows(), columns, zkOption.WhereAutoQuote);
    m_columns = columns;
    grdWhere->Clear();
    // Counts the header and keeps at least one row below it: no columns give 2 rows, three columns
    // give 4.
    grdWhere->SetRowCount(std::max<int>(int(rows.size()), 1) + 1);
    grdWhere->SetRow(1);
    grdWhere->SetCol(wgEqual);
    QStringList names;
    for (int i = 0; i < rows.size(); ++i) {
        grdWhere->SetRows(i + 1, rows.at(i));
        names << rows.at(i).at(wgName);
    }
    FShowFld = PruneShowFld(FShowFld, names);
}

// Switches editing for the whole grid according to the column being entered. Name and comment
// cells can be selected but not typed in, and an editor still open is closed before the option
// goes.
void TfraDataTab::grdWhereSelectCell(int col, int row, bool &canSelect)
{
    Q_UNUSED(row)
    canSelect = true;
    if (col == wgName || col == wgComment) {
        grdWhere->SetEditorMode(false);
        grdWhere->SetOptions(grdWhere->Options() & ~TGridOptions(goEditing));
    } else {
        grdWhere->SetOptions(grdWhere->Options() | goEditing);
    }
}

void TfraDataTab::grdWhereDrawCell(int col, int row, const QRect &rect)
{
    if (row < 1 || (col != wgName && col != wgComment))
        return;
    // Names and comments are not for typing: painted as the grid's fixed cells.
    TzkGridCanvas *canvas = grdWhere->Canvas();
    canvas->BrushColor = clBtnFace;
    canvas->FontColor = clWindowText;
    canvas->Apply();
    canvas->FillRect(rect);
    canvas->TextOut(rect.left() + 2, rect.top() + 2, grdWhere->Cells(col, row));
}

// Works from the button's check state, not from a toggle, so Init can call it as well as a click.
void TfraDataTab::btnWhereClick()
{
    const bool shown = btnWhere->isChecked();
    grdWhere->setVisible(shown);
    // A tool bar shows and hides its buttons through their actions.
    m_clearAction->setVisible(shown);
    ApplyWhereGridShown();
    if (OnWhereGridShown)
        OnWhereGridShown(shown);
}

// Divides the height between panel and frame. Unfolded, the panel gets a third; folded, it is held
// at the height of its remaining rows and the splitter handle is hidden so that it cannot be
// dragged open.
void TfraDataTab::ApplyWhereGridShown()
{
    const bool shown = btnWhere->isChecked();
    if (splWhere->indexOf(pnlWhere) < 0)
        return; // lent to the view's plan tab
    if (QSplitterHandle *handle = splWhere->handle(1))
        handle->setVisible(shown);
    if (shown) {
        // Lifts the limit left by the folded state; otherwise the panel could not grow to its new
        // size.
        pnlWhere->setMaximumHeight(QWIDGETSIZE_MAX);
        // Before the first layout the tab's own height may be tiny, so three times the panel's
        // hint is the least used. A height of 900 with a hint of 100 splits into 300 and 600; a
        // height of 30 gives 100 and 200.
        const int total = std::max(height(), 3 * pnlWhere->sizeHint().height());
        splWhere->setSizes({total / 3, total - total / 3});
    } else {
        // The tool bar row (and the history strip) alone.
        pnlWhere->layout()->invalidate();
        // Forces the layout to be worked out again, since the size hint read next must no longer
        // include the grid that was just hidden.
        pnlWhere->layout()->activate();
        const int h = pnlWhere->layout()->sizeHint().height();
        pnlWhere->setMaximumHeight(h);
        // The lower size never falls below h: with h = 30 and a tab not yet sized, the pair is 30
        // and 30 instead of a negative second value.
        splWhere->setSizes({h, std::max(height() - h, h)});
    }
}

// Takes the panel back after it was placed elsewhere and does nothing when it is already in the
// splitter. It returns to index 0, above the frame, and is shown explicitly because changing a
// widget's parent hides it.
void TfraDataTab::AttachWherePanel()
{
    if (splWhere->indexOf(pnlWhere) >= 0)
        return;
    splWhere->insertWidget(0, pnlWhere);
    pnlWhere->show();
    ApplyWhereGridShown();
}

void TfraDataTab::btnFieldClick()
{
    TfrmFieldList::ShowWindow(m_host->Connection(), m_host->Database(), m_host->Schema(), m_host->ObjectName(),
                              FShowFld);
    // Reloads whatever the outcome in the window, as its return value is not looked at.
    m_host->Reload();
}

void TfraDataTab::btnGrdWhereClearClick()
{
    if (EditorServices().Message(QStringLiteral("抽出条件・ソート順をクリアしますか？"), MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        return;
    grdWhere->SetEditorMode(false);
    // Clears from the first condition column to the sort column, leaving names and comments. The
    // free condition in cmbWhere and the row limit are not touched.
    for (int r = 1; r < grdWhere->RowCount(); ++r)
        for (int c = wgEqual; c < wgColCount; ++c)
            grdWhere->SetCells(c, r, QString());
    chkIncNull->setChecked(false);
    if (m_kind == dtTable)
        ResetHistoryControls();
}

void TfraDataTab::rdoDataDispModeClick()
{
    const bool history = rdoHistory->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(lblHistoryDispMode), static_cast<QWidget *>(cmbHistoryDispMode),
                       static_cast<QWidget *>(lblHistoryDispPeriod)})
        w->setEnabled(history);
    cmbHistoryDispModeChange();
}

// Enables just the pickers the chosen form uses: AS OF the start pair, ALL none, and the other
// three forms both pairs. With current data chosen, all of them are off.
void TfraDataTab::cmbHistoryDispModeChange()
{
    const bool history = rdoHistory->isChecked();
    const QString form = cmbHistoryDispMode->currentText();
    const bool start = history && form != QLatin1String("ALL");
    const bool end = start && form != QLatin1String("AS OF");
    cmbHistoryStartDate->setEnabled(start);
    cmbHistoryStartTime->setEnabled(start);
    lblHistoryTilde->setEnabled(end);
    cmbHistoryEndDate->setEnabled(end);
    cmbHistoryEndTime->setEnabled(end);
}

// --- The statement ---------------------------------------------------------------

QString TfraDataTab::GetSelectSQL()
{
    // Brings a value still being typed in a cell into the grid before the rows are read.
    grdWhere->CommitEdit();
    TSelectRequest request;
    request.Kind = m_kind;
    request.RowLimit = txtRecord->text();
    request.ShowFld = FShowFld;
    request.Columns = m_columns;
    request.Conditions = ConditionRows();
    request.IncNull = chkIncNull->isChecked();
    request.FreeWhere = cmbWhere->currentText();
    for (int i = 0; i < cmbWhere->count(); ++i)
        request.History << cmbWhere->itemText(i);
    request.Database = m_host->Database();
    request.Schema = m_host->Schema();
    request.Name = m_host->ObjectName();
    // The kind is tested first because the strip's widgets exist only for tables. Otherwise the
    // history fields of the request keep their defaults.
    if (m_kind == dtTable && rdoHistory->isChecked() && cmbHistoryDispMode->currentIndex() >= 0) {
        request.HistoryForm = cmbHistoryDispMode->currentText();
        request.StartDate = cmbHistoryStartDate->date();
        request.StartTime = cmbHistoryStartTime->time();
        request.EndDate = cmbHistoryEndDate->date();
        request.EndTime = cmbHistoryEndTime->time();
    }
    const TSelectResult result = ComposeSelectSQL(request);
    if (result.RowLimitRefused) {
        EditorServices().Message(QStringLiteral("表示件数には1以上の整数を入力して下さい。"), MB_OK | MB_ICONWARNING);
        txtRecord->setFocus();
        // The user has been told, so the exception only stops the caller: ShowData sets no
        // statement and btnExecSQLClick leaves the clipboard alone. Callers need to let it end in
        // something like RunCommand.
        throw EAbort();
    }
    if (result.HistoryChanged) {
        // The history as stored, with what another window added meanwhile.
        const QString text = request.FreeWhere;
        QString server, database, schema, name;
        HistoryKey(server, database, schema, name);
        const QStringList stored = AddWhereHistory(server, database, schema, name, text, Qt::CaseInsensitive);
        cmbWhere->clear();
        cmbWhere->addItems(stored);
        cmbWhere->setCurrentIndex(0);
        // Restores the text exactly as typed, whatever the selected entry reads; stored entries
        // are compared without regard to case.
        cmbWhere->setEditText(text);
    }
    // Writes the sort cells back as the composer returned them, so the grid shows the order the
    // statement uses.
    for (int i = 0; i < result.SortCells.size(); ++i)
        grdWhere->SetCells(wgSort, i + 1, result.SortCells.at(i));
    return result.SQL;
}

void TfraDataTab::ShowData()
{
    TfrmObject *owner = m_host->Connection();
    const QString schema = m_host->Schema();
    const QString name = m_host->ObjectName();
    // On Azure an existing table without a clustered index brings a warning, but the display goes
    // on afterwards. A new object is skipped.
    if (m_kind == dtTable && owner->IsAzure && !m_host->IsNew()) {
        TFDQuery *q =
            owner->OpenSQL(QStringLiteral("select type from sys.indexes where object_id = object_id(N")
                           + QuoteSQLStr(QuoteName(schema) + QLatin1Char('.') + QuoteName(name)) + QLatin1Char(')'));
        bool clustered = false;
        // Type 1 in sys.indexes is the clustered index; a heap has a row of type 0, so finding
        // rows alone proves nothing.
        for (; q && !q->Eof(); q->Next())
            clustered = clustered || q->Fields(0)->AsString() == QLatin1String("1");
        if (!clustered)
            EditorServices().Message(
                QStringLiteral("クラスタインデックスが存在しない為、\r\nデータを作成することができません。"),
                MB_OK | MB_ICONWARNING);
    }
    // The plan tab may hold the panel at this point; it comes back before the conditions are read.
    if (m_kind == dtView)
        AttachWherePanel();
    fraData->SetTableName(schema + QLatin1Char('.') + name);
    if (owner->dmSQLServer)
        fraData->SetDBName(owner->dmSQLServer->Server() + QLatin1Char('.') + owner->dmSQLServer->DataBase());
    if (m_kind == dtTable)
        fraData->SetPrimary(FPrimary);
    // Composed first: a refused row limit leaves the frame as it was.
    const QString sql = GetSelectSQL();
    fraData->SetSQL(sql);
    // An empty statement is still handed to the frame, but nothing is prepared or opened.
    if (!sql.isEmpty()) {
        fraData->Prepare();
        fraData->Open();
    }
    if (m_kind == dtTable)
        grdWhere->FocusCell(wgEqual, 1);
}

// Takes the same path as a display without running the query, so it also stores a new free
// condition in the history and rewrites the sort cells.
void TfraDataTab::btnExecSQLClick()
{
    const QString sql = GetSelectSQL();
    QApplication::clipboard()->setText(sql);
    EditorServices().Message(QStringLiteral("指定した条件のSELECT文を、\r\nクリップボードに出力しました。"),
                             MB_OK | MB_ICONINFORMATION);
}

// --- The result frame's owner ----------------------------------------------------

QStringList TfraDataTab::DataInsertTableParts() const
{
    return {m_host->Schema(), m_host->ObjectName()};
}

bool TfraDataTab::DataColumnComment(const QString &fieldName, QString &comment) const
{
    // Names must match exactly, including case. When none does, the caller's text is left
    // unchanged and false is returned.
    for (const TDataTabColumn &c : m_columns)
        if (c.Name == fieldName) {
            comment = c.Comment;
            return true;
        }
    return false;
}

bool TfraDataTab::DataColumnType(int fieldIndex, QString &type) const
{
    // By the result's field name: the shown columns need not be all of the
    // table's, nor in its order.
    if (m_kind != dtTable || !fraData->qryData->Active() || fieldIndex < 0
        || fieldIndex >= fraData->qryData->FieldCount())
        return false;
    const QString name = fraData->qryData->Fields(fieldIndex)->FieldName();
    for (const TDataTabColumn &c : m_columns)
        if (c.Name == name) {
            type = c.Type;
            return true;
        }
    return false;
}

// --- Events ----------------------------------------------------------------------

bool TfraDataTab::event(QEvent *event)
{
    if (event->type() == WM_RELOAD) {
        // Returning true afterwards marks the event as handled, so QWidget does not see it.
        SendFormMessage(m_host, WM_RELOAD);
        return true;
    }
    return QWidget::event(event);
}

// Enter goes through the host's page change, unlike btnExec, which calls its Reload.
void TfraDataTab::RunPageChange()
{
    m_host->pagObjectChange();
}

bool TfraDataTab::eventFilter(QObject *watched, QEvent *event)
{
    if (IsEnterKey(event)) {
        // BuildWherePanel installs this filter, so cmbWhere exists whenever it runs for these
        // widgets; the history combo box is tested for null below because a view has none.
        const bool where = watched == cmbWhere || (cmbWhere->lineEdit() && watched == cmbWhere->lineEdit());
        if (where || watched == txtRecord || (cmbHistoryDispMode && watched == cmbHistoryDispMode)) {
            event->accept();
            RunCommand([this] { RunPageChange(); });
            // Swallows the key press, so the combo box does not act on Enter a second time.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
