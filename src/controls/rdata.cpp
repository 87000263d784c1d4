/*
 * Shows one query result in two grids on a shared data source, upright and transposed, and lets
 * the user edit, sort, sum up, copy and page through it. A caller hands over the statement, then
 * calls Prepare, which closes the old result and builds the text with its sort, and Open, which
 * runs it. The query's open and close signals lead to qryDataAfterOpenClose, which picks a writer
 * for the result, sets the buttons, applies the commit rule and restores column widths. FGridType
 * tells which grid is visible, and the handlers use it to find the selected field. Changes go from
 * an editor into the field and are posted by the query, whose afterPost and afterDelete signals
 * run the commit rule again.
 */
#include "controls/rdata.h"
#include "core/zkwaitcursor.h"

#include "controls/zkdbgrid_edit.h"
#include "core/zkeditcommands.h"
#include "core/zkforms.h"
#include "core/zkimagelist.h"
#include "core/zknotices.h"
#include "core/zkoption.h"
#include "core/zkstsbar.h"
#include "core/zksub_datetime.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_history.h"
#include "core/zksub_text.h"
#include "core/zkwindows.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dberror.h"
#include "platform/graphics/colors.h"
#include "platform/rtl/exceptions.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollArea>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Sections of the width file. The upright grid has one entry for each column caption; the
// transposed grid has a single entry, since its columns share one default width.
const QString kWidthSectionV = QStringLiteral("COLWIDTH_V");
const QString kWidthSectionH = QStringLiteral("COLWIDTH_H");
const QString kWidthKeyAll = QStringLiteral("(ALL)");
constexpr TColor kStripeColor = 0xFFF4F9;
constexpr TColor kPrimaryTitleColor = 8910335;
// From this count on (100 columns is already too many), widths are neither applied nor stored
// unless Draw100ColOver is set.
constexpr int kManyColumns = 100;
const char *const kRowsMayDiffer =
    "編集した行の一部はサーバーから読み直せませんでした。表示がサーバーの値と異なる可能性があります。";

// Decides both which cells get the ellipsis button and which open the memo window, so the two stay
// in step.
bool IsStringField(TFieldType t)
{
    return t == ftString || t == ftMemo || t == ftWideString || t == ftWideMemo;
}

// Cuts spaces, tabs, line breaks and other characters up to code 32 from the end only; text that
// starts with blanks keeps them.
QString TrimRight(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).unicode() <= 32)
        --n;
    return s.left(n);
}

// The picker shows no text until a date is chosen: a date-time edit cannot
// hide its date through the format.
class TzkDatePicker : public QDateTimeEdit
{
public:
    using QDateTimeEdit::QDateTimeEdit;
    // While set, the edit shows an empty text although it still holds a date-time. It has to be
    // cleared before the text is built again, or the chosen date stays unseen.
    bool blank = false;

protected:
    QString textFromDateTime(const QDateTime &dateTime) const override
    {
        return blank ? QString() : QDateTimeEdit::textFromDateTime(dateTime);
    }
};

// The two halves of "a.b" at its last full stop (for the width file's name,
// which joins them again with one).
std::pair<QString, QString> SplitLast(const QString &s)
{
    // The last full stop counts, so a server name may hold stops itself: "srv.local.db" gives
    // "srv.local" and "db". Without a stop the whole text is the first half.
    const qsizetype dot = s.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {s, QString()};
    return {s.left(dot), s.mid(dot + 1)};
}

// Cuts at the first full stop, so an object name may hold stops: "dbo.a.b" gives "dbo" and "a.b".
// Without a stop the text is the object and the schema stays empty, the reverse of SplitLast.
std::pair<QString, QString> SplitFirst(const QString &s)
{
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return {QString(), s};
    return {s.left(dot), s.mid(dot + 1)};
}

} // namespace

// --- Texts ---------------------------------------------------------------------------

QString SortedStatement(const QString &sql, const QString &sort, bool desc)
{
    // A statement that holds ORDER BY anywhere, in any letter case, is returned as it stands, and
    // so is one without a chosen sort. In both cases the direction has no effect.
    if (sort.isEmpty() || sql.toUpper().contains(QLatin1String("ORDER BY")))
        return sql;
    QString text = sql;
    // Closing semicolons would cut the new clause off from the statement, so they go one by one,
    // with the blanks around them. "select * from t; ;" loses both, and with sort "2" descending
    // the result is "select * from t", a line break and " ORDER BY 2 DESC".
    for (;;) {
        const QString trimmed = TrimRight(text);
        if (!trimmed.endsWith(QLatin1Char(';')))
            break;
        text = trimmed.chopped(1);
    }
    // The clause starts on a line of its own; after a last line that ends in a "--" comment it
    // would otherwise become part of that comment.
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    text += QStringLiteral(" ORDER BY ") + sort;
    if (desc)
        text += QStringLiteral(" DESC");
    return text;
}

// The function text brings its own opening parenthesis, as in "select sum(", and the closing one
// is added here. The user's statement becomes a derived table, which SQL Server accepts only under
// a name, hence the alias.
QString AggregateStatement(const QString &function, const QString &fieldName, const QString &sql)
{
    return function + BracketCatalogName(fieldName, true) + QStringLiteral(") from (") + sql.trimmed()
           + QStringLiteral(") as dummy");
}

// Names the width file by server, database, schema and object, so that tables of the same name in
// different databases or schemas are asked for by different parts.
QString ColumnWidthFileName(const QString &dbName, const QString &tableName)
{
    const auto [server, database] = SplitLast(dbName);
    const auto [schema, object] = SplitFirst(tableName);
    return WhereHistoryFileName(server, database, schema, object);
}

// Tells whether a caption can be a key in the width file. An equals sign would end the key early,
// a line break would split the entry, and a leading semicolon would turn it into a comment. Reader
// and writer both ask here, so a refused caption is neither looked up nor stored.
bool ColumnWidthKeyUsable(const QString &caption)
{
    const QString key = caption.trimmed();
    return !key.isEmpty() && !key.contains(QLatin1Char('=')) && !key.contains(QLatin1Char('\n'))
           && !key.contains(QLatin1Char('\r')) && !key.startsWith(QLatin1Char(';'));
}

// Works out how a cell is drawn. When own stays false the caller leaves the grid's drawing alone.
// The order of the tests matters: blobs come first and so skip the mode and null tests, then modes
// above 2 leave the rest to the grid, then the null mark, then the modes 1 and 2, and last the
// choice by field type.
TzkDataCellLook DataCellLook(TField *field, int showMode, bool showNull)
{
    TzkDataCellLook look;
    if (!field)
        return look;
    const TFieldType type = field->DataType();
    const bool isNull = field->IsNull();
    const bool number = type == ftSmallint || type == ftInteger || type == ftFloat || type == ftBCD;
    const bool plain = type == ftWord || type == ftMemo || type == ftWideMemo;
    // Used for modes 1 and 2 only, as lower modes do not reach the branch that reads it: mode 1
    // puts the text left, mode 2 right.
    const TAlignment aligned = showMode == 1 ? taLeftJustify : taRightJustify;
    if (type == ftBlob) {
        look.own = true;
        look.text = field->AsString().toUpper();
        look.alignment = showMode <= 1 ? taLeftJustify : taRightJustify;
        return look;
    }
    if (showMode > 2)
        return look;
    if (isNull && showNull) {
        look.own = true;
        look.nullText = true;
        look.text = QStringLiteral("(NULL)");
        look.alignment = showMode <= 1 ? taLeftJustify : taRightJustify;
        return look;
    }
    if (showMode >= 1) {
        look.own = true;
        look.text = field->AsString();
        look.alignment = aligned;
        return look;
    }
    if (number) {
        look.own = true;
        look.text = field->AsString();
        // A number the driver writes without its leading zero gets one: ".5" is shown as "0.5".
        // This touches the drawn text, not the field.
        if (look.text.startsWith(QLatin1Char('.')))
            look.text.prepend(QLatin1Char('0'));
        look.alignment = taRightJustify;
    } else if (plain) {
        look.own = true;
        look.text = field->AsString();
    }
    return look;
}

// --- Creation ---------------------------------------------------------------------------

TfraData::TfraData(QObject *owner, QWidget *parent)
    : QWidget(parent)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("fraData"));

    qryData = new TFDQuery(this);
    qryData->setObjectName(QStringLiteral("qryData"));
    qryTemp = new TFDQuery(this);
    qryTemp->setObjectName(QStringLiteral("qryTemp"));
    // Both grids hang on this one source, so they share the current record and the edit state of
    // qryData.
    dsrTableData = new TDataSource(this);
    dsrTableData->setObjectName(QStringLiteral("dsrTableData"));
    dsrTableData->SetDataSet(qryData);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    scrButton = new QScrollArea(this);
    scrButton->setObjectName(QStringLiteral("scrButton"));
    scrButton->setFrameShape(QFrame::NoFrame);
    scrButton->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrButton->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrButton->setFocusPolicy(Qt::StrongFocus);
    tolLeft = new QToolBar(scrButton);
    tolLeft->setObjectName(QStringLiteral("tolLeft"));
    tolLeft->setOrientation(Qt::Vertical);
    tolLeft->setIconSize(QSize(16, 16));
    tolLeft->setToolButtonStyle(Qt::ToolButtonIconOnly);
    scrButton->setWidget(tolLeft);
    scrButton->setWidgetResizable(true);

    // Images missing from the shared list leave a short text on the button.
    auto button = [this](const char *name, const QString &hint, int image, const QString &fallback,
                         void (TfraData::*handler)(), bool checkable = false) {
        auto *b = new QToolButton(tolLeft);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setCheckable(checkable);
        b->setAutoRaise(true);
        if (zkMainForm && zkMainForm->imgMain())
            b->setIcon(zkMainForm->imgMain()->Icon(image));
        if (b->icon().isNull())
            b->setText(fallback);
        tolLeft->addWidget(b);
        connect(b, &QToolButton::clicked, this, handler);
        return b;
    };
    btnUpdate = button("btnUpdate", QStringLiteral("結果を編集可能にする"), 88, QStringLiteral("編集"),
                       &TfraData::btnUpdateClick, true);
    btnGridType =
        button("btnGridType", QStringLiteral("出力方向変更"), 87, QStringLiteral("方向"), &TfraData::btnGridTypeClick);
    btnComHeader = button("btnComHeader", QStringLiteral("コメントを列名として表示"), 168, QStringLiteral("注"),
                          &TfraData::btnComHeaderClick, true);
    btnExcel = button("btnExcel", QStringLiteral("結果をExcelファイルに出力する"), 44, QStringLiteral("XL"),
                      &TfraData::btnExcelClick);
    btnInsert = button("btnInsert", QStringLiteral("結果のINSERT文を出力する"), 11, QStringLiteral("INS"),
                       &TfraData::btnInsertClick);
    btnCopy = button("btnCopy", QStringLiteral("結果をクリップボードに出力する"), 21, QStringLiteral("CB"),
                     &TfraData::btnCopyClick);
    btnCSV = button("btnCSV", QStringLiteral("結果をCSVファイルに出力する"), 167, QStringLiteral("CSV"),
                    &TfraData::btnCSVClick);
    tolLeft->addSeparator()->setObjectName(QStringLiteral("btnS1"));
    btnIns = button("btnIns", QStringLiteral("レコードの挿入"), 39, QStringLiteral("＋"), &TfraData::btnInsClick);
    btnDel = button("btnDel", QStringLiteral("レコードの削除"), 40, QStringLiteral("－"), &TfraData::btnDelClick);
    tolLeft->addSeparator()->setObjectName(QStringLiteral("btnS2"));
    btnFirst = button("btnFirst", QString(), 37, QStringLiteral("|<"), &TfraData::btnFirstClick);
    btnPrev = button("btnPrev", QString(), 35, QStringLiteral("<"), &TfraData::btnPrevClick);
    btnNext = button("btnNext", QString(), 36, QStringLiteral(">"), &TfraData::btnNextClick);
    btnLast = button("btnLast", QString(), 38, QStringLiteral(">|"), &TfraData::btnLastClick);
    // The bar keeps every button; a short frame scrolls it instead.
    tolLeft->setMinimumHeight(tolLeft->sizeHint().height());
    scrButton->setFixedWidth(tolLeft->sizeHint().width() + 2);
    layout->addWidget(scrButton);

    // Both grids start with the same options. Later ApplyEditOptions adds or removes only the two
    // that concern editing; the others stay as set here.
    const TDBGridOptions options{dgEditing,       dgAlwaysShowEditor, dgTitles,     dgIndicator,
                                 dgColumnResize,  dgColLines,         dgRowLines,   dgTabs,
                                 dgConfirmDelete, dgCancelOnExit,     dgMultiSelect};
    grdData1 = new TzkDBGridV(this);
    grdData1->setObjectName(QStringLiteral("grdData1"));
    grdData1->SetOptions(options);
    grdData2 = new TzkDBGridH(this);
    grdData2->setObjectName(QStringLiteral("grdData2"));
    grdData2->SetOptions(options);
    layout->addWidget(grdData1, 1);
    layout->addWidget(grdData2, 1);
    TzkForm::ApplyControlSettings(grdData1);
    TzkForm::ApplyControlSettings(grdData2);

    grdData1->OnDrawColumnCell = [this](const QRect &r, int c, TColumn *col, TGridDrawState s) {
        grdData1DrawColumnCell(r, c, col, s);
    };
    grdData2->OnDrawRowCell = [this](const QRect &r, int d, TRow *row, TGridDrawState s) {
        grdData2DrawRowCell(r, d, row, s);
    };
    grdData1->OnTitleClick = [this](TColumn *c) { grdData1TitleClick(c); };
    grdData2->OnTitleClick = [this](TRow *r) { grdData2TitleClick(r); };
    grdData1->OnEditButtonClick = [this] { grdData1EditButtonClick(); };
    grdData1->OnDblClick = [this] { grdData1DblClick(); };
    grdData2->OnDblClick = [this] { grdData1DblClick(); };
    grdData1->OnKeyDown = [this](int &key, Qt::KeyboardModifiers shift) { grdData1KeyDown(key, shift); };
    grdData2->OnKeyDown = [this](int &key, Qt::KeyboardModifiers shift) { grdData2KeyDown(key, shift); };
    // Requests for a menu arrive at the viewport or a header rather than at the grid itself, so
    // the filter is installed on those children. eventFilter maps the position back to the grid.
    for (QAbstractScrollArea *grid :
         {static_cast<QAbstractScrollArea *>(grdData1), static_cast<QAbstractScrollArea *>(grdData2)}) {
        grid->viewport()->installEventFilter(this);
        for (QHeaderView *header : grid->findChildren<QHeaderView *>())
            header->installEventFilter(this);
    }

    // ShowDatePicker and dtpInputdateChange cast dtpInputDate back to this class without a test,
    // so an object of another class must not be put in its place.
    auto *picker = new TzkDatePicker(this);
    dtpInputDate = picker;
    dtpInputDate->setObjectName(QStringLiteral("dtpInputDate"));
    dtpInputDate->setCalendarPopup(true);
    dtpInputDate->hide();
    connect(dtpInputDate, &QDateTimeEdit::dateTimeChanged, this, [this] {
        // The flag is up while the program itself sets the format or the value. Without this test,
        // opening the picker would already write into the record.
        if (!m_pickerSetting)
            dtpInputdateChange();
    });
    // The picker writes to the current record's selected cell: it stands
    // only over the cell it was opened on. Once the record moves or the
    // focus goes elsewhere (another cell, another window part), it goes.
    dtpInputDate->installEventFilter(this);

    popRecord = new QMenu(this);
    popRecord->setObjectName(QStringLiteral("popRecord"));
    auto item = [this](QMenu *menu, const char *name, const QString &caption, void (TfraData::*handler)()) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    mnuIns = item(popRecord, "mnuIns", QStringLiteral("レコードの挿入(&I)"), &TfraData::btnInsClick);
    mnuCopy = item(popRecord, "mnuCopy", QStringLiteral("レコードのコピー(&C)"), &TfraData::mnuCopyClick);
    mnuPaste = item(popRecord, "mnuPaste", QStringLiteral("レコードの貼り付け(&V)"), &TfraData::mnuPasteClick);
    mnuDel = item(popRecord, "mnuDel", QStringLiteral("レコードの削除(&D)"), &TfraData::btnDelClick);
    popColumn = new QMenu(this);
    popColumn->setObjectName(QStringLiteral("popColumn"));
    mnuEditCopy = item(popColumn, "mnuEditCopy", QStringLiteral("項目名をコピー(&C)"), &TfraData::mnuEditCopyClick);
    mnuSortAscending =
        item(popColumn, "mnuSortAscending", QStringLiteral("昇順(&A)"), &TfraData::mnuSortAscendingClick);
    mnuSortDescending =
        item(popColumn, "mnuSortDescending", QStringLiteral("降順(&D)"), &TfraData::mnuSortDescendingClick);
    mnugroup = popColumn->addMenu(QStringLiteral("集計情報を表示(&T)"));
    mnugroup->setObjectName(QStringLiteral("mnugroup"));
    mnuCount = item(mnugroup, "mnuCount", QStringLiteral("件数(&C)"), &TfraData::mnuCountClick);
    mnuSum = item(mnugroup, "mnuSum", QStringLiteral("合計(&S)"), &TfraData::mnuSumClick);
    mnuAverage = item(mnugroup, "mnuAverage", QStringLiteral("平均(&A)"), &TfraData::mnuAverageClick);
    mnuMax = item(mnugroup, "mnuMax", QStringLiteral("最大(&M)"), &TfraData::mnuMaxClick);
    mnuMin = item(mnugroup, "mnuMin", QStringLiteral("最小(&N)"), &TfraData::mnuMinClick);

    // The user's statements pending before this result opened: the result's
    // own batch, which its commit takes as the rule says, is no work left
    // over to tell of.
    connect(qryData, &TFDQuery::beforeOpen, this, [this] {
        // Zero stands for no pending statements. TransactionRule compares the kept serial with the
        // current one, so work whose transaction ended in the meantime no longer counts.
        const TFDConnection *con = qryData->Connection();
        m_sqlWorkBefore = con && con->HoldsSqlWork() ? con->TransactionSerial() : 0;
    });
    connect(qryData, &TFDQuery::afterOpen, this, &TfraData::qryDataAfterOpenClose);
    connect(qryData, &TFDQuery::afterClose, this, &TfraData::qryDataAfterOpenClose);
    connect(qryData, &TFDQuery::beforeClose, this, &TfraData::qryDataBeforeClose);
    connect(qryData, &TFDQuery::afterPost, this, &TfraData::qryDataAfterPost);
    connect(qryData, &TFDQuery::afterDelete, this, &TfraData::qryDataAfterDelete);
    // Rows the grid wrote whose fate the server did not tell, and that could
    // not be read again: said where the user reads the state of the work.
    connect(qryData, &TFDQuery::rowsMayDiffer, this, [] {
        if (zkMainForm && zkMainForm->stsMain())
            zkMainForm->stsMain()->SetPanelText(2, QString::fromUtf8(kRowsMayDiffer));
    });
    connect(qryData, &TFDQuery::dataSetScrolled, dtpInputDate, &QWidget::hide);

    btnUpdate->setEnabled(true);
    btnUpdate->setChecked(zkOption.UpdateMode);
    btnComHeader->setEnabled(OwnerKind() == dokTable || OwnerKind() == dokView);
    // The click handler flips the flag, so starting from false it ends with the upright grid
    // visible. The same call gives both grids their data source for the first time.
    FGridType = false;
    btnGridTypeClick();
    // No result is open yet: this call turns the result buttons and menu entries off until one is.
    qryDataAfterOpenClose();
}

TfraData::~TfraData()
{
    // The query may close while the children go: the frame is no longer there
    // to hear it.
    qryData->disconnect(this);
}

void TfraData::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int bar = tolLeft->sizeHint().width() + 2;
    // When the frame is lower than the tool bar, a vertical scroll bar appears inside the area.
    // The area grows by its width, so the bar does not cover the buttons.
    const int scroll = height() < tolLeft->minimumHeight() ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    scrButton->setFixedWidth(bar + scroll);
}

// An owner that is gone or does not implement the interface counts as dokOther. Such a frame marks
// no key titles, keeps no width file and takes no titles from comments.
TzkDataOwnerKind TfraData::OwnerKind() const
{
    if (auto *o = dynamic_cast<IzkDataFrameOwner *>(m_owner.data()))
        return o->DataOwnerKind();
    return dokOther;
}

// Stores the text only; the query gets it at the next Prepare. The sort is dropped with the old
// statement because it is a column number, which would point at some other column of the new one.
void TfraData::SetSQL(const QString &value)
{
    FSQL = value;
    FSort.clear();
    FDesc = false;
}

// Key names are kept for a table alone. For other owners the list stays empty, and IsKeyTitleField
// then finds nothing to colour.
void TfraData::SetPrimary(const QStringList &value)
{
    FPrimary.clear();
    if (OwnerKind() == dokTable)
        FPrimary = value;
}

bool TfraData::ResultWritable() const
{
    return qryData->Active() && qryData->CanModify();
}

// --- Prepare and open ------------------------------------------------------------------

void TfraData::Prepare()
{
    TSQLWaitCursor wait;
    // Closing an open result runs qryDataBeforeClose, which stores the widths while the old
    // columns are still there. The new statement must therefore not be set ahead of this.
    qryData->Close();
    qryData->SetSQL(SortedStatement(FSQL, FSort, FDesc));
    // The edit button decides here, ahead of the open, whether the next result is read-only.
    // ChooseResultWriter reads this setting, so a change of the button needs a new Prepare and
    // Open.
    qryData->SetReadOnly(!btnUpdate->isChecked());
    ApplyEditOptions(!qryData->ReadOnly() && btnUpdate->isChecked());
}

// Switches editing in both grids, also the hidden one, so that a change of grid does not change
// what the user may do. Switching off also ends an editor still open in the upright grid.
void TfraData::ApplyEditOptions(bool editing)
{
    if (editing) {
        grdData1->SetOptions(grdData1->Options() + dgEditing + dgAlwaysShowEditor);
        grdData2->SetOptions(grdData2->Options() + dgEditing + dgAlwaysShowEditor);
    } else {
        grdData1->SetOptions(grdData1->Options() - dgEditing - dgAlwaysShowEditor);
        grdData2->SetOptions(grdData2->Options() - dgEditing - dgAlwaysShowEditor);
        grdData1->SetEditorMode(false);
    }
}

void TfraData::Open()
{
    // The destructor runs whether the open succeeds or throws, so the buttons match the query's
    // state after a failure too. After a success the afterOpen signal has already made the same
    // call, so qryDataAfterOpenClose has to bear being run twice for one result.
    struct Finally
    {
        TfraData *frame;
        ~Finally() { frame->qryDataAfterOpenClose(); }
    };
    TSQLWaitCursor wait;
    Finally after{this};
    qryData->Prepare();
    qryData->SetMapCurrencyToBCD(zkOption.CurrecyInNumericFormat);
    qryData->Open();
    // btnComHeaderClick sets titles when the switch is turned. With the switch already on, the new
    // result gets its comment titles here.
    if (FComHeader)
        ApplyTitles();
}

void TfraData::qryDataAfterOpenClose()
{
    const bool active = qryData->Active();
    // A date picker left open belongs to the result that went.
    if (!active)
        dtpInputDate->hide();
    // The generation marks one result. The writer is chosen once for it, although this method runs
    // more than once after an open.
    if (active && m_editChecked != qryData->Generation()) {
        m_editChecked = qryData->Generation();
        ChooseResultWriter();
    }
    // Read after the choice above, because ChooseResultWriter may have installed the writer that
    // this answer depends on. The insert, delete and paste commands follow it.
    const bool writable = active && qryData->CanModify();
    for (QWidget *b :
         std::initializer_list<QWidget *>{btnExcel, btnInsert, btnCopy, btnFirst, btnPrev, btnNext, btnLast, btnCSV})
        b->setEnabled(active);
    for (QAction *a : popColumn->actions())
        a->setEnabled(active);
    for (QAction *a : mnugroup->actions())
        a->setEnabled(active);
    mnuCopy->setEnabled(active);
    btnIns->setEnabled(writable);
    btnDel->setEnabled(writable);
    mnuIns->setEnabled(btnIns->isEnabled());
    mnuDel->setEnabled(btnDel->isEnabled());
    mnuPaste->setEnabled(btnDel->isEnabled());
    if (!active)
        return;
    // The grids' editing follows each result, not the one before it.
    if (btnUpdate->isChecked())
        ApplyEditOptions(writable);
    TransactionRule(QStringLiteral("結果の表示"), true);
    // Outside a table, blob fields are locked one by one, while the other fields of the same
    // result keep their own setting.
    if (OwnerKind() != dokTable) {
        for (int i = 0; i < qryData->FieldCount(); ++i) {
            TField *f = qryData->Fields(i);
            if (f->Def().fieldType == ftBlob && !f->ReadOnly())
                f->SetReadOnly(true);
        }
    }
    ApplyColumnWidths();
    SetEditButtonStyles();
}

void TfraData::ChooseResultWriter()
{
    // Whether a result can be written, and through what, is decided for it
    // alone: the query dropped the last result's writer with it. The same
    // statement opened again with the same columns on the same connection in
    // the same database (a sort, the re-read after a delete, the edit toggle)
    // reuses the table read for it; any other result asks of its own. A
    // session whose database the driver does not tell never reuses one.
    const TDBResultSet *result = qryData->Result();
    TFDConnection *connection = qryData->Connection();
    const QString database = connection ? connection->Backend()->CurrentDatabase() : QString();
    // The key holds the connection's address, the database, the statement and then one line for
    // each column. The bracket before a database name keeps a database called 12 apart from
    // generation 12, which stands in when the name is unknown. FSQL is taken ahead of the query's
    // text because it lacks the sort clause, so sorting leaves the key as it was.
    QString key = QString::number(quintptr(connection)) + QLatin1Char('\n')
                  + (database.isEmpty() ? QString::number(qryData->Generation()) : QLatin1Char('[') + database)
                  + QLatin1Char('\n') + (FSQL.isEmpty() ? qryData->SQL() : FSQL);
    for (int i = 0; result && i < result->ColumnCount(); ++i)
        key += QLatin1Char('\n') + result->Column(i).name + QLatin1Char(' ') + result->Column(i).sqlTypeText();
    if (key != m_writerKey) {
        m_writer.reset();
        m_writerKey = key;
    }
    // Nothing to install when the user did not ask for editing, or when the query can already
    // write by itself.
    if (qryData->ReadOnly() || qryData->CanModify())
        return;
    // Rows cut off by a lost link are no result to write back through.
    if (result && result->CutOff())
        return;
    // The table found is kept for the next result with the same key. If none was found, m_writer
    // stays empty and the question is asked again at the next opening.
    if (!m_writer)
        m_writer = ResultWriterTable(*qryData);
    if (m_writer)
        InstallRecordWriter(*qryData, m_writer);
}

// Commits what the program's own reading or writing left open when AutoTran is off. The command
// text names the action in the notice. After an open, the user's work is judged by the serial kept
// before it; after a write, by what the connection holds now.
void TfraData::TransactionRule(const QString &command, bool afterOpen)
{
    TFDConnection *con = qryData->Connection();
    if (!con || !qryData->Active())
        return;
    // Without AutoTran what is open is committed, but never a level the
    // user's own SQL began, whatever opened the levels below it: that one
    // is the user's to end, and a grid's write in it stays in it. With
    // AutoTran, the session's transaction begins ahead of the next
    // statement.
    if (zkOption.AutoTran || !con->InTransaction() || con->UserHoldsLevel())
        return;
    // Statements the user ran in the manual commit a paste leaves go with
    // this commit: the user is told, as by every commit the program makes
    // of the user's work.
    const bool userWork =
        afterOpen ? m_sqlWorkBefore != 0 && m_sqlWorkBefore == con->TransactionSerial() : con->HoldsSqlWork();
    // userWork has to be settled before this line, since the commit ends the very transaction it
    // asks about.
    con->Commit(TFDCommitKey());
    if (userWork)
        con->KeepNotice(CommittedFirstText(command));
}

// Each posted row is put to the commit rule at once, as a delete is below, and not collected until
// the result closes.
void TfraData::qryDataAfterPost()
{
    TransactionRule(QStringLiteral("レコードの書き込み"));
}

void TfraData::qryDataAfterDelete()
{
    TransactionRule(QStringLiteral("レコードの削除"));
}

void TfraData::SetEditButtonStyles()
{
    if (!qryData->Active())
        return;
    // Texts open the memo editor, time stamps the date picker: in both grids.
    auto style = [](const TField *field) {
        // A column without a field counts as an unknown type and gets no button. Of the date types
        // only time stamps get one, which in the upright grid also decides whether the date picker
        // opens.
        const TFieldType type = field ? field->DataType() : ftUnknown;
        return IsStringField(type) || type == ftTimeStamp ? cbsEllipsis : cbsNone;
    };
    if (grdData1->DataSource() == dsrTableData) {
        TDBGridColumns *columns = grdData1->Columns();
        for (int i = 0; i < columns->Count(); ++i)
            columns->Items(i)->SetButtonStyle(style(columns->Items(i)->Field()));
    }
    if (grdData2->DataSource() == dsrTableData) {
        TDBGridRows *rows = grdData2->Rows();
        for (int i = 0; i < rows->Count(); ++i)
            rows->Items(i)->SetButtonStyle(style(rows->Items(i)->Field()));
    }
}

// --- Column widths -------------------------------------------------------------------

void TfraData::ApplyColumnWidths()
{
    // Emptied ahead of the early return, or qryDataBeforeClose would compare the new columns with
    // widths shown for an earlier result.
    m_shownWidths.clear();
    TDBGridColumns *columns = grdData1->Columns();
    if (grdData1->DataSource() != dsrTableData || (columns->Count() >= kManyColumns && !zkOption.Draw100ColOver))
        return;
    // The limit is the width of DataColWidthV letters "A" in the grid's font. A setting of zero or
    // less counts as one letter.
    const int limit =
        QFontMetrics(grdData1->font()).horizontalAdvance(QString(qMax(1, zkOption.DataColWidthV), QLatin1Char('A')));
    auto fit = [limit](TColumn *column) {
        // With a limit of 160, a column of 300 becomes 160 and one of 80 stays. A negative width
        // stands for no usable value and also becomes 160.
        const int width = column->Width();
        column->SetWidth(width < 0 ? limit : qMin(width, limit));
    };
    columns->BeginUpdate();
    // Ends the update on every way out of the method, including an exception while the width file
    // is read. Without it the columns would stay in their update state.
    struct End
    {
        TDBGridColumns *columns;
        ~End() { columns->EndUpdate(); }
    } end{columns};
    const TzkDataOwnerKind kind = OwnerKind();
    if ((kind == dokTable || kind == dokView) && !FTableName.isEmpty()) {
        const QString file = ColumnWidthFileName(FDBName, FTableName);
        ForceDir(QFileInfo(file).path());
        const TzkIniFile ini(file, GetFileEncoding());
        for (int i = columns->Count() - 1; i >= 0; --i) {
            TColumn *column = columns->Items(i);
            const QString caption = column->Title()->Caption();
            // A missing entry and one that is not a number both turn into 0, and the column is
            // then fitted to the limit like one never stored.
            const int w = ColumnWidthKeyUsable(caption)
                              ? ini.ReadString(kWidthSectionV, caption.trimmed(), QString()).toInt()
                              : 0;
            if (w < 1)
                fit(column);
            else
                column->SetWidth(w);
            // The width is read back from the column, not taken from the file, so that
            // qryDataBeforeClose compares with what the column really had.
            if (ColumnWidthKeyUsable(caption))
                m_shownWidths.insert(caption.trimmed(), column->Width());
        }
        if (grdData2->DataSource() == dsrTableData) {
            const int h = ini.ReadString(kWidthSectionH, kWidthKeyAll, QString()).toInt();
            if (h > 0)
                grdData2->SetDefaultColWidth(h);
        }
        // The empty key stands for the transposed grid's common width. It cannot meet a caption,
        // since an empty caption is not usable as a key.
        m_shownWidths.insert(QString(), grdData2->DefaultColWidth());
    } else {
        for (int i = 0; i < columns->Count(); ++i)
            fit(columns->Items(i));
    }
}

// Stores the widths while the columns still belong to the result about to close. It takes the same
// owners and the same column limit as ApplyColumnWidths, so widths that were not applied from the
// file are not written to it.
void TfraData::qryDataBeforeClose()
{
    const TzkDataOwnerKind kind = OwnerKind();
    TDBGridColumns *columns = grdData1->Columns();
    if ((kind != dokTable && kind != dokView) || FTableName.isEmpty() || columns->Count() == 0
        || (columns->Count() >= kManyColumns && !zkOption.Draw100ColOver)
        || columns->Items(0)->Title()->Caption().isEmpty())
        return;
    try {
        const QString file = ColumnWidthFileName(FDBName, FTableName);
        ForceDir(QFileInfo(file).path());
        // Read as it is now: a width is written where the user changed it, or
        // where the file holds none yet; what another window stored stays.
        TzkIniFile ini(file, GetFileEncoding());
        bool changed = false;
        // Suppose this window showed 120 and the user left it so, while another window stored 200:
        // the width equals the shown one, and 200 stays. Dragged to 150, it differs from both, and
        // 150 is written. With no entry in the file, the current width is written in any case.
        auto keep = [&](const QString &section, const QString &key, const QString &shownKey, int width) {
            const QString stored = ini.ReadString(section, key, QString());
            const auto shown = m_shownWidths.constFind(shownKey);
            if (stored == QString::number(width)
                || (!stored.isEmpty() && shown != m_shownWidths.cend() && *shown == width))
                return;
            ini.WriteString(section, key, QString::number(width));
            changed = true;
        };
        for (int i = 0; i < columns->Count(); ++i) {
            TColumn *column = columns->Items(i);
            const QString caption = column->Title()->Caption();
            if (ColumnWidthKeyUsable(caption))
                keep(kWidthSectionV, caption.trimmed(), caption.trimmed(), column->Width());
        }
        keep(kWidthSectionH, kWidthKeyAll, QString(), grdData2->DefaultColWidth());
        // The file is rewritten only when some width was really replaced.
        if (changed)
            ini.UpdateFile();
    } catch (const EAbort &) {
        // An abort passes on to the caller without a message; other errors are told below and end
        // here.
        throw;
    } catch (const Exception &e) {
        // The result closes all the same; only its widths are not kept.
        ShowAppMessage(e.message(), MB_ICONWARNING);
    }
}

// --- Grid switch and titles -----------------------------------------------------------

void TfraData::btnGridTypeClick()
{
    FGridType = !FGridType;
    grdData1->setVisible(FGridType);
    grdData2->setVisible(!FGridType);
    // Both grids are attached at every switch, the hidden one too, so the grid that comes up
    // stands on the same record. The button styles are set again after that.
    grdData1->SetDataSource(dsrTableData);
    grdData2->SetDataSource(dsrTableData);
    SetEditButtonStyles();
}

void TfraData::btnComHeaderClick()
{
    FComHeader = !FComHeader;
    // The flag leads and the button follows, so the two agree even when this is called without a
    // click on the button.
    btnComHeader->setChecked(FComHeader);
    ApplyTitles();
}

void TfraData::ApplyTitles()
{
    if (!qryData->Active())
        return;
    const TzkDataOwnerKind kind = OwnerKind();
    auto *owner = dynamic_cast<IzkDataFrameOwner *>(m_owner.data());
    // Titles are set in the visible grid, pairing its column i with the query's field i; the
    // smaller of the two counts ends the loop.
    const int count = FGridType ? grdData1->Columns()->Count() : grdData2->Rows()->Count();
    for (int i = 0; i < count && i < qryData->FieldCount(); ++i) {
        TField *field = qryData->Fields(i);
        QString caption;
        if (FComHeader) {
            // Without a comment for the column the title stays as it is. The other branch puts the
            // field name back when the switch is turned off.
            if ((kind != dokTable && kind != dokView) || !owner
                || !owner->DataColumnComment(field->DisplayName(), caption))
                continue;
        } else {
            caption = field->FieldName();
        }
        if (FGridType)
            grdData1->Columns()->Items(i)->Title()->SetCaption(caption);
        else
            grdData2->Rows()->Items(i)->Title()->SetCaption(caption);
    }
}

// --- Drawing -------------------------------------------------------------------------

void TfraData::DrawLook(const QRect &rect, const TzkDataCellLook &look)
{
    // Draws over whatever is in the cell, so it has to come after the stripe's default drawing. It
    // must be called for the visible grid, as the canvas is chosen by FGridType.
    TzkGridCanvas *canvas = FGridType ? grdData1->Canvas() : grdData2->Canvas();
    canvas->FillRect(rect);
    if (look.nullText)
        canvas->FontColor = clBlue;
    canvas->Apply();
    // rect.right() is the last pixel: the edge is one further.
    const int x =
        look.alignment == taRightJustify ? rect.right() + 1 - canvas->TextWidth(look.text) - 2 : rect.left() + 2;
    // For a right-aligned text 30 wide in a cell from 100 to 149, x is 149 + 1 - 30 - 2 = 118. The
    // text ends at 147 and leaves two pixels, the same margin as on the left.
    canvas->TextOut(x, rect.top() + 2, look.text);
}

void TfraData::grdData1DrawColumnCell(const QRect &rect, int dataCol, TColumn *column, TGridDrawState state)
{
    if (grdData1->FieldCount() == 0 || !column)
        return;
    TField *field = column->Field();
    if (!field)
        return;
    TzkGridCanvas *canvas = grdData1->Canvas();
    const bool selected = grdData1->SelectedRows()->Contains(qryData->ActiveRecord());
    // RecNo and ActiveRecord are taken as those of the row being drawn, so records 1, 3, 5 and so
    // on get the stripe. Selected rows are left out, or the stripe would hide the selection.
    if (zkOption.AddStripe && !selected && qryData->RecNo() % 2 == 1) {
        canvas->BrushColor = kStripeColor;
        canvas->FontColor = clBlack;
        grdData1->DefaultDrawColumnCell(rect, dataCol, column, state);
    }
    // The upright grid passes a fixed mode below 1, so its cells follow the field type and
    // DataShowMode has no say here.
    const TzkDataCellLook look = DataCellLook(field, -1, zkOption.ShowNull);
    if (look.own)
        DrawLook(rect, look);
    // The colour is tested first: once a key title has it, neither the search through the key
    // names nor the setting is repeated for each cell painted.
    if (column->Title()->Color() != kPrimaryTitleColor && IsKeyTitleField(field))
        column->Title()->SetColor(kPrimaryTitleColor);
}

// Compares the field object and not just its name. Where two fields of a result carry the same
// name, as after a join, only the first counts as the key.
bool TfraData::IsKeyTitleField(const TField *field) const
{
    for (const QString &name : FPrimary) {
        for (int i = 0; i < qryData->FieldCount(); ++i) {
            if (qryData->Fields(i)->FieldName() == name) {
                if (qryData->Fields(i) == field)
                    return true;
                break;
            }
        }
    }
    return false;
}

void TfraData::grdData2DrawRowCell(const QRect &rect, int dataRow, TRow *row, TGridDrawState state)
{
    if (grdData2->FieldCount() == 0 || !row)
        return;
    TField *field = row->Field();
    if (!field)
        return;
    TzkGridCanvas *canvas = grdData2->Canvas();
    const bool selected = grdData2->SelectedCols()->Contains(qryData->ActiveRecord());
    if (zkOption.AddStripe && !selected && qryData->RecNo() % 2 == 1) {
        canvas->BrushColor = kStripeColor;
        canvas->FontColor = clBlack;
        grdData2->DefaultDrawRowCell(rect, dataRow, row, state);
    }
    // A negative setting counts as 0, where the look follows the field type. Settings 1 and 2
    // choose the side for all types, and higher ones leave all but blobs to the grid.
    const TzkDataCellLook look = DataCellLook(field, qMax(0, zkOption.DataShowMode), zkOption.ShowNull);
    if (look.own)
        DrawLook(rect, look);
    if (row->Title()->Color() != kPrimaryTitleColor && IsKeyTitleField(field))
        row->Title()->SetColor(kPrimaryTitleColor);
}

// --- Sorting ---------------------------------------------------------------------------

void TfraData::grdData1TitleClick(TColumn *column)
{
    // A double click on a title also reaches grdData1DblClick. The flag lets that method swallow
    // it instead of opening an editor for the current cell.
    FTitleClicked = true;
    if (!qryData->Active() || !column)
        return;
    // The sort is kept as the column's position counted from 1, which ORDER BY accepts. It
    // therefore works for columns without a name and under comment titles. A second click on the
    // same title turns the direction, and a click on another starts ascending.
    const QString n = QString::number(column->Index() + 1);
    SortByColumn(n, FSort == n ? !FDesc : false);
}

void TfraData::grdData2TitleClick(TRow *row)
{
    FTitleClicked = true;
    if (!qryData->Active() || !row)
        return;
    const QString n = QString::number(row->Index() + 1);
    SortByRow(n, FSort == n ? !FDesc : false);
}

// Sorts by the column or row that popColumnPopup noted when the menu opened, or by the first one
// if none was noted. Rows of the transposed grid stand for the same fields, so their index serves
// as column number too.
void TfraData::mnuSortAscendingClick()
{
    const int index =
        FGridType ? (SelectedColumn ? SelectedColumn->Index() : 0) : (SelectedRow ? SelectedRow->Index() : 0);
    SortByColumn(QString::number(index + 1), false);
}

void TfraData::mnuSortDescendingClick()
{
    const int index =
        FGridType ? (SelectedColumn ? SelectedColumn->Index() : 0) : (SelectedRow ? SelectedRow->Index() : 0);
    SortByColumn(QString::number(index + 1), true);
}

// Copies by position, not by name, and stops at the shorter list. Both queries therefore need the
// same statement, apart from a sort clause.
void TfraData::CopyParams(TFDQuery *from, TFDQuery *to)
{
    TFDParams &source = from->Params();
    TFDParams &target = to->Params();
    for (int i = 0; i < source.Count() && i < target.Count(); ++i)
        target[i].AssignValue(source[i]);
}

void TfraData::PrepareKeepingParams()
{
    // Preparing renews the parameters: their values wait in qryTemp.
    qryTemp->SetConnection(qryData->Connection());
    // With the same ParamCreate setting and the same text, qryTemp gets parameters in the same
    // places as qryData, which CopyParams needs.
    qryTemp->SetParamCreate(qryData->ParamCreate());
    qryTemp->SetSQL(qryData->SQL());
    CopyParams(qryData, qryTemp);
    Prepare();
    // The values are put back after Prepare and before the caller's Open. They also remain in
    // qryTemp, where SortByColumn takes them from again if the sorted statement fails.
    CopyParams(qryTemp, qryData);
}

void TfraData::SortByColumn(const QString &n, bool desc)
{
    if (!qryData->Active())
        return;
    FSort = n;
    FDesc = desc;
    PrepareKeepingParams();
    try {
        Open();
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &) {
        ShowAppMessage(QStringLiteral("ntext、text、image、geography、geometry、および xml 型の列は、ORDER BY "
                                      "句では使用できません。"),
                       MB_ICONWARNING);
        // The sort must go before Prepare, which builds the statement from it. Prepare is called
        // directly because qryTemp still holds the values saved before the first try. An error in
        // this second opening goes to the caller.
        FSort.clear();
        Prepare();
        CopyParams(qryTemp, qryData);
        Open();
    }
}

// --- Editing and moving ----------------------------------------------------------------

void TfraData::btnUpdateClick()
{
    // The read-only setting is fixed at the opening, so the result has to be read again for the
    // button to take effect.
    if (qryData->Active()) {
        // The values of bind variables stay, as a sort keeps them.
        PrepareKeepingParams();
        Open();
    }
    // Whether a result can be written is known only once it is open. If it cannot, the button goes
    // back; setChecked does not emit clicked, so this handler is not entered again.
    if (btnUpdate->isChecked() && qryData->Active() && !ResultWritable()) {
        ShowAppMessage(QStringLiteral("この結果セットには書き込み出来ません。"), MB_ICONWARNING);
        btnUpdate->setChecked(false);
        ApplyEditOptions(false);
    }
}

// isVisibleTo asks whether the grid would show if the frame did. The right selection is thus
// cleared even while the frame itself is hidden, for instance on a tab at the back.
void TfraData::ClearVisibleSelections()
{
    if (grdData1->isVisibleTo(this))
        grdData1->SelectedRows()->Clear();
    if (grdData2->isVisibleTo(this))
        grdData2->SelectedCols()->Clear();
}

void TfraData::btnInsClick()
{
    if (!qryData->Active())
        return;
    ClearVisibleSelections();
    qryData->Insert();
}

void TfraData::btnDelClick()
{
    // On an empty result the abort ends the caller's action as well, without a message. With no
    // result open the method just returns.
    if (qryData->Active() && qryData->IsEmpty())
        Abort();
    if (!qryData->Active())
        return;
    if (ShowAppMessage(QStringLiteral("レコードを削除しますか？"), MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL)
        return;
    // Without a marked row the current record is deleted. Otherwise the marks of the visible grid
    // decide, and marks in the hidden grid are not looked at.
    TBookmarkList *selected = FGridType ? grdData1->SelectedRows() : grdData2->SelectedCols();
    if (selected->IsEmpty()) {
        qryData->Delete();
        return;
    }
    {
        // The visible grid's selection, the last record first, as the cell
        // editor's 削除 and Ctrl+Delete delete it: a refusal part-way is told
        // with its counts the same way.
        TSQLWaitCursor wait;
        selected->Delete();
    }
    // The result is read again after deleting several rows. This goes without Prepare, so the
    // statement with its current sort runs as it stands.
    qryData->Close();
    qryData->Open();
}

// The four move buttons drop the marked rows before they move. Rows marked earlier would otherwise
// remain the target of the next delete, in place of the record the user moved to.
void TfraData::btnFirstClick()
{
    if (!qryData->Active())
        return;
    ClearVisibleSelections();
    qryData->First();
}

void TfraData::btnPrevClick()
{
    if (!qryData->Active())
        return;
    ClearVisibleSelections();
    qryData->Prior();
}

void TfraData::btnNextClick()
{
    if (!qryData->Active())
        return;
    ClearVisibleSelections();
    qryData->Next();
}

void TfraData::btnLastClick()
{
    if (!qryData->Active())
        return;
    ClearVisibleSelections();
    qryData->Last();
}

// Ctrl+0 sets the selected field to null. It works only with the edit button down, a result open
// and a field selected; in other cases the key goes on to the grid untouched.
void TfraData::GridKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    if (!btnUpdate->isChecked() || !(shift & Qt::ControlModifier) || key != Qt::Key_0 || !qryData->Active())
        return;
    TField *field = SelectedGridField();
    if (!field)
        return;
    // The record has to be in its edit state before the field is cleared. Nothing is posted here,
    // so the user can still cancel the change.
    qryData->Edit();
    field->Clear();
    // The key is passed by reference: zero marks it as used up, so that the grid does not also
    // take it as a typed digit.
    key = 0;
}

void TfraData::grdData1KeyDown(int &key, Qt::KeyboardModifiers shift)
{
    GridKeyDown(key, shift);
}

void TfraData::grdData2KeyDown(int &key, Qt::KeyboardModifiers shift)
{
    GridKeyDown(key, shift);
}

TField *TfraData::SelectedGridField() const
{
    return FGridType ? grdData1->SelectedField() : grdData2->SelectedField();
}

void TfraData::FocusVisibleGrid()
{
    if (FGridType)
        grdData1->setFocus();
    else
        grdData2->setFocus();
}

// Copies through the control that has the focus, be it a grid or an open editor. Without one that
// offers edit commands nothing happens.
void TfraData::mnuCopyClick()
{
    if (IzkEditCommands *commands = FocusedEditCommands())
        commands->EditCopy();
}

void TfraData::mnuPasteClick()
{
    grdData1->SetEditorMode(true);
    if (IzkEditCommands *commands = FocusedEditCommands())
        commands->EditPaste();
}

// --- Pop-up menus -----------------------------------------------------------------------

QMenu *TfraData::PopupMenuAt(const QPoint &pos) const
{
    // A frame whose edit button was hidden offers no menus at all.
    if (btnUpdate->isHidden())
        return nullptr;
    if (FGridType) {
        const int indicator = grdData1->verticalHeader()->isHidden() ? 0 : grdData1->verticalHeader()->width();
        const int title = grdData1->horizontalHeader()->isHidden() ? 0 : grdData1->horizontalHeader()->height();
        // The strip of row headers is tested first, so the corner where both headers meet opens
        // the record menu. The minimums of 10 and 17 pixels leave a strip to click when a header
        // is hidden.
        if (pos.x() < grdData1->frameWidth() + qMax(indicator, 10))
            return popRecord;
        if (pos.y() < grdData1->frameWidth() + qMax(title, 17))
            return popColumn;
        return nullptr;
    }
    // In the transposed grid the axes change places: records run along the top and field titles
    // down the left side. Again the corner belongs to the records.
    const int indicator = grdData2->horizontalHeader()->isHidden() ? 0 : grdData2->horizontalHeader()->height();
    const int title = grdData2->verticalHeader()->isHidden() ? 0 : grdData2->verticalHeader()->width();
    if (pos.y() < grdData2->frameWidth() + qMax(indicator, 6))
        return popRecord;
    if (pos.x() < grdData2->frameWidth() + title)
        return popColumn;
    return nullptr;
}

bool TfraData::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu) {
        QAbstractScrollArea *grid =
            FGridType ? static_cast<QAbstractScrollArea *>(grdData1) : static_cast<QAbstractScrollArea *>(grdData2);
        auto *widget = qobject_cast<QWidget *>(watched);
        // The children of both grids are watched, but only those of the visible grid get a menu.
        if (widget && grid->isAncestorOf(widget)) {
            const QPoint global = static_cast<QContextMenuEvent *>(event)->globalPos();
            if (QMenu *menu = PopupMenuAt(grid->mapFromGlobal(global))) {
                if (menu == popColumn) {
                    // A menu key asks for the current column, a click for the clicked one.
                    const auto *context = static_cast<QContextMenuEvent *>(event);
                    // The point (-1, -1) tells popColumnPopup that no title was clicked, so it
                    // takes the current column.
                    popColumnPopup(context->reason() == QContextMenuEvent::Mouse ? grid->mapFromGlobal(global)
                                                                                 : QPoint(-1, -1));
                }
                menu->popup(global);
            }
            // The request counts as handled even over the cells, where PopupMenuAt returns no
            // menu, and does not travel on to the parents.
            return true;
        }
    } else if (event->type() == QEvent::Hide && dtpInputDate->isVisible()
               && watched == dtpInputDate->calendarWidget()->window()) {
        // The calendar's window has closed while the picker was showing, by a choice or without
        // one. Either way the picking is over and the grid gets the focus back.
        dtpInputDateCloseUp();
    } else if (event->type() == QEvent::FocusOut && watched == dtpInputDate) {
        // Its own calendar, or another window in front, keeps it.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason
            && !dtpInputDate->calendarWidget()->window()->isVisible())
            dtpInputDate->hide();
    }
    return QWidget::eventFilter(watched, event);
}

// Notes the column or row that the menu's actions work on. The order is the clicked title, then
// the current cell, then the first column, and null when there is none. It must run before the
// menu opens, because the sort, copy and aggregate handlers read the pointers it sets.
void TfraData::popColumnPopup(const QPoint &pos)
{
    // A title right-clicked does not become the current cell.
    const bool clicked = pos.x() >= 0 && pos.y() >= 0;
    if (FGridType) {
        TDBGridColumns *columns = grdData1->Columns();
        int index = grdData1->SelectedIndex();
        if (clicked) {
            // MouseCoord counts grid columns, which may include the indicator, so the result is
            // turned into a data column. A click outside the columns leaves the current one
            // chosen.
            const TGridCoord at = grdData1->MouseCoord(pos.x(), pos.y());
            if (const int d = grdData1->RawToDataColumn(at.X); at.X >= 0 && d >= 0 && d < columns->Count())
                index = d;
        }
        SelectedColumn = index >= 0 && index < columns->Count() ? columns->Items(index)
                         : columns->Count() > 0                 ? columns->Items(0)
                                                                : nullptr;
    } else {
        TDBGridRows *rows = grdData2->Rows();
        int index = grdData2->SelectedIndex();
        if (clicked) {
            const TGridCoord at = grdData2->MouseCoord(pos.x(), pos.y());
            if (const int d = grdData2->RawToDataRow(at.Y); at.Y >= 0 && d >= 0 && d < rows->Count())
                index = d;
        }
        SelectedRow = index >= 0 && index < rows->Count() ? rows->Items(index)
                      : rows->Count() > 0                 ? rows->Items(0)
                                                          : nullptr;
    }
}

QString TfraData::SelectedCaption() const
{
    if (FGridType)
        return SelectedColumn ? SelectedColumn->Title()->Caption() : QString();
    return SelectedRow ? SelectedRow->Title()->Caption() : QString();
}

void TfraData::mnuEditCopyClick()
{
    // Copies the title as shown, which is the column's comment while comment titles are on.
    QApplication::clipboard()->setText(SelectedCaption());
}

// --- Aggregates ----------------------------------------------------------------------------

void TfraData::Aggregate(const QString &function, const QString &label, bool formatted)
{
    // The statement needs the field's real name, not its title, which may be a comment. The title
    // serves only for the message at the end. A column without a name cannot be summed up, so the
    // method leaves quietly.
    QString fieldName;
    if (FGridType && SelectedColumn)
        fieldName = SelectedColumn->FieldName();
    else if (!FGridType && SelectedRow)
        fieldName = SelectedRow->FieldName();
    if (fieldName.isEmpty())
        return;
    // A query of its own leaves the shown result and its current record alone. The pointer deletes
    // it on every way out, including the Abort below.
    auto query = std::make_unique<TFDQuery>(this);
    query->SetConnection(qryData->Connection());
    query->SetParamCreate(qryData->ParamCreate());
    // FSQL comes without the sort chosen in the grid, as SQL Server does not take a plain ORDER BY
    // inside a derived table.
    query->SetSQL(AggregateStatement(function, fieldName, FSQL));
    // A statement with bind variables counts with the values it was run with.
    for (int i = 0; i < query->Params().Count(); ++i) {
        // Matched by name, as the statement is built anew around the user's text. A parameter that
        // qryData does not have keeps its initial state.
        if (TFDParam *p = qryData->FindParam(query->Params()[i].Name()))
            query->Params()[i].AssignValue(*p);
    }
    try {
        query->Open();
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &) {
        ShowAppMessage(QStringLiteral("集計情報を求めることができません。"), MB_ICONWARNING);
        return;
    }
    if (query->IsEmpty() || query->FieldCount() == 0)
        return;
    TField *value = query->Fields(0);
    // Sum, average, maximum and minimum are null when there is no value to work on. A count gives
    // 0 instead, so it does not come this way.
    if (value->IsNull()) {
        query->Close();
        ShowAppMessage(QStringLiteral("レコードがありません"), MB_ICONWARNING);
        Abort();
    }
    // Counts, sums and averages are numbers and get the number format. Maximum and minimum can
    // also be texts or dates and are shown as the field gives them.
    const QString text = formatted ? FormatBcdText(value->AsString()) : value->AsString();
    query->Close();
    // The label starts with the closing bracket, so a column titled Price and a sum of 1200 read
    // "[Price]列の合計 = 1200".
    ShowAppMessage(QLatin1Char('[') + SelectedCaption() + label + text, MB_OK);
}

// In SQL, counting a column leaves out its nulls, so this can be less than the number of rows
// shown.
void TfraData::mnuCountClick()
{
    Aggregate(QStringLiteral("select count("), QStringLiteral("]列の件数 = "), true);
}

void TfraData::mnuSumClick()
{
    Aggregate(QStringLiteral("select sum("), QStringLiteral("]列の合計 = "), true);
}

void TfraData::mnuAverageClick()
{
    Aggregate(QStringLiteral("select avg("), QStringLiteral("]列の平均 = "), true);
}

void TfraData::mnuMaxClick()
{
    Aggregate(QStringLiteral("select max("), QStringLiteral("]列の最大 = "), false);
}

void TfraData::mnuMinClick()
{
    Aggregate(QStringLiteral("select min("), QStringLiteral("]列の最小 = "), false);
}

// --- Cell editors ------------------------------------------------------------------------------

void TfraData::grdData1DblClick()
{
    if (FTitleClicked) {
        FTitleClicked = false;
        return;
    }
    grdData1EditButtonClick();
}

void TfraData::grdData1EditButtonClick()
{
    // Handles the ellipsis button and the double click of both grids. Texts go to the memo window,
    // date types on to the picker, and other types just get the focus back.
    if (OwnerKind() == dokDataGenerate || !qryData->Active())
        return;
    TField *field = SelectedGridField();
    if (!field)
        return;
    // The focus leaves the grid before the editor opens; FocusVisibleGrid below returns it.
    scrButton->setFocus();
    const bool readOnly = !btnUpdate->isChecked() || !ResultWritable();
    const TFieldType type = field->DataType();
    // ShowMemoWindow is tested as well as called: where it is not set, a text cell opens nothing.
    if (IsStringField(type) && ShowMemoWindow) {
        QString text = field->AsString();
        bool isNull = field->IsNull();
        const QString oldText = text;
        const bool oldNull = isNull;
        // The record goes into its edit state only if the window was accepted with 1 and something
        // changed. Null and the empty text are told apart, so turning one into the other counts as
        // a change.
        if (ShowMemoWindow(text, isNull, true, readOnly) == 1 && (text != oldText || isNull != oldNull)) {
            qryData->Edit();
            if (isNull)
                field->Clear();
            else
                field->SetText(text);
        }
    }
    FocusVisibleGrid();
    if (readOnly || (type != ftDate && type != ftDateTime && type != ftTimeStamp))
        return;
    bool ellipsis = false;
    if (FGridType) {
        // The picker opens only where the column has the ellipsis, which SetEditButtonStyles gives
        // to time stamps but not to the other date types.
        const int index = grdData1->SelectedIndex();
        ellipsis = index >= 0 && index < grdData1->Columns()->Count()
                   && grdData1->Columns()->Items(index)->ButtonStyle() == cbsEllipsis;
    } else {
        // The transposed grid's rows carry no button style: time stamps have
        // the button there too.
        ellipsis = type == ftTimeStamp;
    }
    if (ellipsis)
        ShowDatePicker(field);
}

void TfraData::ShowDatePicker(TField *field)
{
    // The fraction is cut before parsing, so a time ending in "30.123" is read as "30". The stored
    // value does not suffer: dtpInputdateChange takes the fraction from the field again.
    QString text = field->EditText();
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        text.truncate(dot);
    text.replace(QLatin1Char('-'), QLatin1Char('/'));

    QRect cell;
    QWidget *grid;
    if (FGridType) {
        cell = grdData1->CellRect(grdData1->Col(), grdData1->Row());
        grid = grdData1;
    } else {
        cell = grdData2->GetCellRect(grdData2->Col(), grdData2->Row());
        grid = grdData2;
    }
    // The picker is a child of the frame, not of the grid, so the cell's corner has to be mapped
    // into the frame.
    const QPoint origin = grid->mapTo(this, cell.topLeft());
    dtpInputDate->setGeometry(origin.x() + 1, origin.y() + 1, cell.width() + 1, cell.height() + 2);

    const QString dateFormat = DelphiToQtDateTimeFormat(zkOption.DateFormat);
    // From here until the flag falls, changes to the picker come from the program and must not
    // reach the field.
    m_pickerSetting = true;
    auto *picker = static_cast<TzkDatePicker *>(dtpInputDate);
    // The length of the text decides whether the time is shown. With a date format of ten
    // characters, a value of nineteen gets date and time, and one of ten gets the date alone.
    if (text.trimmed().size() > zkOption.DateFormat.size())
        dtpInputDate->setDisplayFormat(dateFormat + QLatin1Char(' ') + DelphiToQtDateTimeFormat(zkOption.TimeDelphi));
    else
        dtpInputDate->setDisplayFormat(dateFormat);
    QDateTime value;
    if (text.trimmed().isEmpty() || !TryStrToDateTime(text.trimmed(), value)) {
        // An empty or unreadable value shows no text, while the calendar still starts at today.
        // The blank flag is set before the value, because setting the value builds the text. The
        // cell stays as it is until a date is chosen.
        picker->blank = true;
        m_pickerBlank = true;
        dtpInputDate->setDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
    } else {
        picker->blank = false;
        m_pickerBlank = false;
        dtpInputDate->setDateTime(value);
    }
    m_pickerSetting = false;
    if (!m_calendarWatched) {
        // The calendar's closing ends the picking. Made here, at the first
        // picking, not with every frame (its build costs each window).
        dtpInputDate->calendarWidget()->window()->installEventFilter(this);
        m_calendarWatched = true;
    }
    dtpInputDate->show();
    dtpInputDate->raise();
    dtpInputDate->setFocus();
    // sendEvent delivers the key before it returns, so the event can live on the stack.
    QKeyEvent f4(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
    QApplication::sendEvent(dtpInputDate, &f4);
}

void TfraData::dtpInputdateChange()
{
    if (!qryData->Active())
        return;
    try {
        TField *field = SelectedGridField();
        if (!field)
            return;
        qryData->Edit();
        // The edit text holds the stored fraction whatever the time format shows.
        const QString old = field->EditText();
        const qsizetype dot = old.indexOf(QLatin1Char('.'));
        const QString fraction = dot >= 0 ? old.mid(dot) : QString();
        const QDateTime value = dtpInputDate->dateTime();
        // The old fraction replaces whatever fraction the time format shows.
        QString time = TimeToStr(value.time());
        // If the time format prints a fraction, it is cut when the field has one of its own;
        // otherwise two fractions would follow each other. Without a stored fraction the printed
        // one stays.
        if (const qsizetype point = time.indexOf(QLatin1Char('.')); point >= 0 && !fraction.isEmpty())
            time.truncate(point);
        field->SetText((DateToStr(value.date()) + QLatin1Char(' ') + time + fraction).trimmed());
        // The first choice in a blank picker makes its text visible. The blank flag falls before
        // the format is set, so the text is built with the date, and the guard keeps the format
        // change from writing to the field a second time.
        if (m_pickerBlank) {
            m_pickerBlank = false;
            static_cast<TzkDatePicker *>(dtpInputDate)->blank = false;
            m_pickerSetting = true;
            dtpInputDate->setDisplayFormat(DelphiToQtDateTimeFormat(zkOption.DateFormat));
            m_pickerSetting = false;
        }
    } catch (const Exception &) {
        // The picker's value does not fit the field: the cell keeps its text.
        dtpInputDateCloseUp();
    }
}

// Ends the picking without touching the field, since each change was already written as it was
// made. Hiding comes first, then the visible grid takes the focus.
void TfraData::dtpInputDateCloseUp()
{
    dtpInputDate->hide();
    FocusVisibleGrid();
}
