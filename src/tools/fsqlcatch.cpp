/*
 * Lists the statements that a server trace captured for one connection, and starts, stops and
 * reads that trace. TraceSession names the trace files since a chosen moment; each file is opened
 * as its own query, kept in m_reads, and the model holds pointers to their results plus a row
 * order. Cells are fetched and formatted on demand, and sorting rearranges the order alone. The
 * model therefore has to be cleared before those queries are deleted. Most commands refresh the
 * action states first and then run inside RunSafely, which reports exceptions.
 */
#include "tools/fsqlcatch.h"

#include "admin/ftoollist.h"
#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "controls/toollistexport.h"
#include "controls/zkcomctrls.h"
#include "controls/zklistsort.h"
#include "core/dsqlserver.h"
#include "core/zkCommonData.h"
#include "core/zkactions.h"
#include "core/zkapp.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "platform/db/db.h"
#include "platform/graphics/colors.h"
#include "platform/rtl/exceptions.h"
#include "tools/findexadviser.h"
#include "tools/fsession.h"
#include "tools/tracesession.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <optional>

namespace {

// Also the base of the caption by which ShowWindow finds a window already open for the same
// connection.
const QString kTitle = QStringLiteral("SQLキャッチ");
const QString kLayoutKey = QStringLiteral("SQLCATCH");

// The read's columns: EventClass, then the listed ones in list order.
constexpr int kFirstListed = 1;
// A list column becomes a field of the read by adding kFirstListed. Error stands at index 11 of
// kColumns, so its value comes from field 12.
constexpr int kErrorColumn = kFirstListed + TSqlCatchModel::colError;
constexpr int kTextColumn = kFirstListed + TSqlCatchModel::colTextData;

// One list column. `right` does more than align: it also makes Sort compare the column as numbers
// and lets NoteWidestNumbers track its values.
struct ColumnDef
{
    // Read as Latin-1 by ColumnCaption, so it has to stay within that character set.
    const char *caption;
    int width;
    bool right;
};
// Columns without a width of their own take the list's default.
constexpr int kDefaultWidth = 50;
// Indexed by list column, so the order has to agree with the model's column constants and with the
// fields of the read. Moving an entry here alone would put a caption over another column's values.
// Error is not marked right because it can show the text "0 - OK" and is sorted as text.
const ColumnDef kColumns[TSqlCatchModel::ColumnCount] = {
    {"EventClass", 150, false},     {"TextData", 250, false}, {"ApplicationName", 120, false},
    {"NTUserName", 90, false},      {"LoginName", 80, false}, {"CPU", kDefaultWidth, true},
    {"Reads", kDefaultWidth, true}, {"Writes", 70, true},     {"Duration", 80, true},
    {"ClientProcessID", 130, true}, {"SPID", 60, true},       {"Error", 70, false},
    {"DataBaseName", 120, false},   {"StartTime", 70, false}, {"EndTime", 70, false},
    {"BinaryData", 120, false},
};

// The storages whose values NoteWidestNumbers compares through AsInt64. A column of another
// storage is passed over there and keeps its width.
bool IsIntegerStorage(TDBStorage storage)
{
    return storage == TDBStorage::UInt8 || storage == TDBStorage::Int16 || storage == TDBStorage::Int32
           || storage == TDBStorage::Int64;
}

// An empty icon when there is no main window or it has no image list, so the actions can be built
// without either.
QIcon mainImage(int index)
{
    return zkMainForm && zkMainForm->imgMain() ? zkMainForm->imgMain()->Icon(index) : QIcon();
}

} // namespace

// --- The model ------------------------------------------------------------------------

TSqlCatchModel::TSqlCatchModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

QString TSqlCatchModel::ColumnCaption(int column)
{
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(kColumns[column].caption) : QString();
}

// A column out of range gets the default width, as the caption lookup gives an empty text, so
// callers need no check of their own.
int TSqlCatchModel::ColumnWidth(int column)
{
    return column >= 0 && column < ColumnCount ? kColumns[column].width : kDefaultWidth;
}

// Stands for "numeric" as well as for the alignment: Sort and NoteWidestNumbers both decide by it.
// False for a column out of range.
bool TSqlCatchModel::RightAligned(int column)
{
    return column >= 0 && column < ColumnCount && kColumns[column].right;
}

// Makes the text of one cell straight from a result, without caching it. `column` counts list
// columns, so column 1 (TextData) reads field 2. A null result, or a read with too few fields,
// gives an empty text.
QString TSqlCatchModel::CellText(const TDBResultSet *rows, TRecordId id, int column, bool extract)
{
    const int field = kFirstListed + column;
    if (!rows || field >= rows->ColumnCount())
        return QString();
    // Null stays empty, so an event without an error value differs from one that reported 0. Only
    // the exact text "0" is rewritten: "0" shows as "0 - OK", while "208" stays "208".
    if (field == kErrorColumn) {
        if (rows->IsNull(field, id))
            return QString();
        const QString value = rows->Text(field, id);
        return value == QLatin1String("0") ? QStringLiteral("0 - OK") : value;
    }
    // The extraction is done for each request and the result keeps the full text, so nothing of
    // the original statement is lost.
    if (field == kTextColumn && extract)
        return ExtractExecuteSqlText(rows->Text(field, id), true);
    return rows->Text(field, id);
}

// Appends a result's rows without copying them: the model keeps the pointer, so the result has to
// live until Clear. A null or empty result is skipped, which keeps the inserted range valid and
// means that each stored source has at least one row.
void TSqlCatchModel::AddResult(const TDBResultSet *rows)
{
    if (!rows || rows->RecordCount() == 0)
        return;
    const qint64 count = rows->RecordCount();
    // The number of the result's first row, counted over all results. After results of 100 and 50
    // rows, which start at 0 and 100, the next one starts at 150.
    const qint64 first = m_sources.empty() ? 0 : m_sources.back().first + m_sources.back().rows->RecordCount();
    // Has to come before endInsertRows: that emits rowsInserted, on which the list reads the
    // widest numbers to set its column widths.
    NoteWidestNumbers(rows);
    // New rows go below the present ones in the order they were read, even when the rows above
    // have been sorted.
    beginInsertRows(QModelIndex(), int(m_order.size()), int(m_order.size() + count - 1));
    m_sources.push_back({rows, first});
    m_order.reserve(m_order.size() + size_t(count));
    for (qint64 i = 0; i < count; ++i)
        m_order.push_back(first + i);
    endInsertRows();
}

// Keeps the longest number text of each numeric column, over all results added since the last
// Clear.
void TSqlCatchModel::NoteWidestNumbers(const TDBResultSet *rows)
{
    const qint64 count = rows->RecordCount();
    for (int c = 0; c < ColumnCount; ++c) {
        const int field = kFirstListed + c;
        if (!RightAligned(c) || field >= rows->ColumnCount())
            continue;
        QString &widest = m_widest[c];
        // Replaces on a strictly longer text, so the stored width grows from result to result and
        // does not fall back when a later one holds shorter numbers.
        const auto keepLonger = [&widest](const QString &text) {
            if (text.size() > widest.size())
                widest = text;
        };
        // The read gives these columns as int and bigint. A trace holds
        // millions of rows: their values are compared, and only the two
        // extremes made into text.
        if (!IsIntegerStorage(rows->Column(field).storage))
            continue;
        // Lets the first value that is not null set both ends. Starting from 0 would bring in a
        // value that the column may not hold; with 5 and 120 the ends are 5 and 120.
        bool any = false;
        qint64 low = 0, high = 0;
        for (qint64 i = 0; i < count; ++i) {
            const TRecordId id = rows->RecordId(i);
            if (rows->IsNull(field, id))
                continue;
            const qint64 value = rows->AsInt64(field, id);
            low = any ? std::min(low, value) : value;
            high = any ? std::max(high, value) : value;
            any = true;
        }
        // Both ends are needed because the minus sign takes room: in -1000 to 999 the low end is
        // the longer, with five characters. No value between the ends has a longer text than both.
        // A column of nulls changes nothing.
        if (any) {
            keepLonger(QString::number(high));
            keepLonger(QString::number(low));
        }
    }
}

QString TSqlCatchModel::WidestNumber(int column) const
{
    return column >= 0 && column < ColumnCount ? m_widest[column] : QString();
}

// Drops the pointers to all results, so it has to run before their queries are deleted. The reset
// also discards the view's selection and indexes.
void TSqlCatchModel::Clear()
{
    beginResetModel();
    m_sources.clear();
    m_order.clear();
    // clear alone would keep the capacity; a large trace has an entry for each row, and this asks
    // for that memory back.
    m_order.shrink_to_fit();
    for (QString &text : m_widest)
        text.clear();
    endResetModel();
}

// Finds the result behind a displayed row and the record id within it. `at` has to be a valid
// position in m_order; Text checks this before calling.
const TSqlCatchModel::Source &TSqlCatchModel::sourceOf(qint64 at, TRecordId *id) const
{
    const qint64 global = m_order[size_t(at)];
    // Finds the first source that begins after the row; the one before it holds the row. With
    // sources beginning at 0 and 100, row 120 finds the end, steps back to the second source and
    // reads its row 20. The step back is valid because the first source begins at 0.
    auto it = std::upper_bound(m_sources.begin(), m_sources.end(), global,
                               [](qint64 g, const Source &s) { return g < s.first; });
    const Source &source = *(it - 1);
    *id = source.rows->RecordId(global - source.first);
    return source;
}

// `row` is the displayed position, so it follows the sorting. The text depends on m_extract, so
// sorting, copying and the plan command work with the same form of the statement that the list
// shows.
QString TSqlCatchModel::Text(int row, int column) const
{
    if (row < 0 || size_t(row) >= m_order.size())
        return QString();
    TRecordId id;
    const Source &source = sourceOf(row, &id);
    return CellText(source.rows, id, column, m_extract);
}

// Sorts by rearranging m_order; the results themselves are not touched. `order` receives, for each
// new position, the old row that goes there. Fewer than two rows or a column out of range leave
// everything as it is.
void TSqlCatchModel::Sort(int column, bool descending)
{
    const int count = int(m_order.size());
    if (count < 2 || column < 0 || column >= ColumnCount)
        return;
    // Keys once per row, as a list view makes them.
    const bool numeric = RightAligned(column);
    std::vector<double> numbers;
    std::optional<zklistsort::TextSortKeys> keys;
    if (numeric) {
        numbers.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            numbers.push_back(zklistsort::numberOf(Text(i, column)));
    } else {
        keys.emplace(zklistsort::captionCollator(), count, [&](int i) { return Text(i, column); });
    }
    std::vector<int> order;
    // tableOrder can supply the whole order by itself. For numbers, or when it returns false, the
    // order starts as 0, 1, 2... and is sorted by comparison.
    if (!keys || !keys->tableOrder(descending, order)) {
        order.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            order[size_t(i)] = i;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            // Descending swaps the operands instead of reversing the finished order, so rows with
            // equal keys keep their present order in both directions.
            const int x = descending ? b : a;
            const int y = descending ? a : b;
            const int result =
                numeric ? zklistsort::compareNumbers(numbers[size_t(x)], numbers[size_t(y)]) : keys->compare(x, y);
            return result < 0;
        });
    }
    // Announced as a layout change and not as a reset, so that the selection stays on its row. The
    // persistent indexes are collected while they still carry the old row numbers.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<qint64> sorted(m_order.size());
    std::vector<int> newPosition(m_order.size());
    // Builds the new order and its inverse together. With order {2, 0, 1}, old row 2 moves to the
    // top, so newPosition[2] is 0, and an index that stood on row 2 is moved to row 0.
    for (int i = 0; i < count; ++i) {
        sorted[size_t(i)] = m_order[size_t(order[size_t(i)])];
        newPosition[size_t(order[size_t(i)])] = i;
    }
    m_order.swap(sorted);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before)
        after << (index.isValid() ? this->index(newPosition[size_t(index.row())], index.column()) : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// A row has no children: a valid parent gives 0, which keeps the tree view flat.
int TSqlCatchModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_order.size());
}

int TSqlCatchModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TSqlCatchModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // The tooltip keeps the statement's own line breaks, while the cell shows it on one line.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        QString text = Text(index.row(), index.column());
        // One line per row: a statement's line breaks show as blanks.
        if (role == Qt::DisplayRole && index.column() == colTextData)
            text = BlankedLineBreaks(text);
        return text;
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(
            Qt::Alignment((RightAligned(index.column()) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    return QVariant();
}

QVariant TSqlCatchModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    if (role == Qt::DisplayRole)
        return ColumnCaption(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(
            Qt::Alignment((RightAligned(section) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    return QVariant();
}

// --- The list -------------------------------------------------------------------------

TSqlCatchList::TSqlCatchList(TSqlCatchModel *model, QWidget *parent)
    : QTreeView(parent)
    , m_model(model)
{
    setModel(model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Lets the view take one row's height for all of them instead of measuring each, which matters
    // with the row counts of a trace.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideRight);
    header()->setStretchLastSection(false);
    // Clicks are wanted for SortByColumn; the view's own sorting is not turned on, and the sort
    // indicator stays hidden.
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    // Wide enough for their values: dates and numbers cut at the opening
    // width say nothing.
    const QString moment = SampleDateTimeText();
    // Ten digits, the largest 32-bit integer. Longer values are dealt with by WidenNumberColumns
    // once they have been read.
    const QString number = QStringLiteral("2147483647");
    QStringList samples(TSqlCatchModel::ColumnCount);
    samples[TSqlCatchModel::colEventClass] = QStringLiteral("SQL:BatchCompleted");
    for (int c : {TSqlCatchModel::colCPU, TSqlCatchModel::colReads, TSqlCatchModel::colWrites,
                  TSqlCatchModel::colDuration, TSqlCatchModel::colClientProcessID})
        samples[c] = number;
    samples[TSqlCatchModel::colSPID] = QStringLiteral("32767");
    samples[TSqlCatchModel::colError] = QStringLiteral("0 - OK");
    samples[TSqlCatchModel::colStartTime] = moment;
    samples[TSqlCatchModel::colEndTime] = moment;
    for (int c = 0; c < TSqlCatchModel::ColumnCount; ++c)
        header()->resizeSection(c, OpeningColumnWidth(this, TSqlCatchModel::ColumnWidth(c),
                                                      TSqlCatchModel::ColumnCaption(c), samples.at(c)));
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { SortByColumn(column); });
    // Once per arriving result, from the widest values the model kept.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { WidenNumberColumns(); });
}

void TSqlCatchList::WidenNumberColumns()
{
    // A duration in microseconds, or the reads of a long batch, outgrow the
    // opening width: a number cut to "1234567890…" says nothing.
    for (int c = 0; c < TSqlCatchModel::ColumnCount; ++c) {
        const QString widest = m_model->WidestNumber(c);
        if (widest.isEmpty())
            continue;
        // Starts from the present width with no caption, so the number alone can ask for more.
        // Only a larger width is applied: a column that the user has widened is not narrowed when
        // another result arrives.
        const int width = OpeningColumnWidth(this, header()->sectionSize(c), QString(), widest);
        if (width > header()->sectionSize(c))
            header()->resizeSection(c, width);
    }
}

// The displayed row, or -1 without a selection. It is good for the model's Text until the next
// sort or reload, so callers fetch it anew each time.
int TSqlCatchList::SelectedRow() const
{
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TSqlCatchList::SortByColumn(int column)
{
    // m_sortID holds the column plus one, with the sign as the direction; without the added one,
    // column 0 could not carry a sign. A first click on column 3 gives 4 (ascending), a second
    // gives -4 (descending), and a click on column 0 then gives 1.
    if (std::abs(m_sortID) == column + 1)
        m_sortID = -m_sortID;
    else
        m_sortID = column + 1;
    TSQLWaitCursor wait;
    m_model->Sort(column, m_sortID < 0);
}

// Copies the event class of the selected row, not its statement; that is what actSQLCopyExecute
// does. Without any text the clipboard keeps what it holds.
void TSqlCatchList::EditCopy()
{
    QStringList captions;
    for (const QModelIndex &row : selectionModel()->selectedRows())
        captions << m_model->Text(row.row(), TSqlCatchModel::colEventClass);
    const QString text = captions.join(QStringLiteral("\r\n"));
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void TSqlCatchList::keyPressEvent(QKeyEvent *event)
{
    // Taken before the base class sees it: Qt's item view would copy the text of the current cell,
    // whichever column that is in.
    if (event->matches(QKeySequence::Copy)) {
        EditCopy();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// --- The window -----------------------------------------------------------------------

TfrmSQLCatch *TfrmSQLCatch::ShowWindow(TfrmObject *AOwner)
{
    // There is no monitor without a connection. Abort raises, so nothing below it runs.
    if (!AOwner)
        Abort();
    // One window for each connection: the caption is built from the owner, so windows of other
    // connections do not match. A match ends the opening here, before a second window is created.
    if (zkMainForm && zkMainForm->FindWindow(staticMetaObject, ToolWindowCaption(kTitle, AOwner), true, AOwner))
        Abort();
    auto *w = new TfrmSQLCatch(AOwner);
    try {
        w->ShowMDIChild();
        // In the middle of the main window's client area.
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget()))
            if (QMdiArea *area = sub->mdiArea())
                sub->move(std::max(0, (area->viewport()->width() - sub->width()) / 2),
                          std::max(0, (area->viewport()->height() - sub->height()) / 2));
        // The folder is asked for once the window is visible, and only when none is set yet.
        if (TraceServerFolder().isEmpty())
            w->m_trace->SelectFolder();
    } catch (...) {
        // An exception from showing the window or from the folder choice must not leave a
        // half-opened window behind; the caller still receives it.
        w->Close();
        throw;
    }
    return w;
}

TfrmSQLCatch::TfrmSQLCatch(TfrmObject *AOwner)
    : TzkForm(ToolWindowOwner(AOwner))
{
    // The base class was given what ToolWindowOwner returned, which may be another form.
    // Connection() works from OwnerForm(), so the requested connection is set here.
    if (AOwner && OwnerForm() != AOwner)
        SetOwnerForm(AOwner);
    setObjectName(QStringLiteral("frmSQLCatch"));
    setWindowTitle(kTitle);
    SetHelpContext(51200);
    resize(1000, 560);

    // Its queries must exist before InitForm binds them.
    m_trace = new TraceSession(this, TTraceVariant::Capture);
    m_model = new TSqlCatchModel(this);

    actList = new TzkActionList(this, QStringLiteral("actList"));
    // Splits a hint at "|": the part before it becomes the tooltip, the part after it the status
    // bar text, and a hint without a bar serves as both. A negative image number gives no icon.
    const auto action = [this](const char *name, const QString &caption, int image, const QString &hint) {
        QAction *a = actList->Add(QLatin1String(name), caption);
        if (image >= 0)
            a->setIcon(mainImage(image));
        const int bar = int(hint.indexOf(QLatin1Char('|')));
        a->setToolTip(bar < 0 ? hint : hint.left(bar));
        a->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
        return a;
    };
    actStartTrace = action("actStartTrace", QStringLiteral("開始(&S)"), 108,
                           QStringLiteral("トレースを開始します。|トレースを開始します。"));
    actEndTrace = action("actEndTrace", QStringLiteral("停止(&E)"), 109,
                         QStringLiteral("トレースを終了します。|トレースを終了します。"));
    actRefresh = action("actRefresh", QStringLiteral("表示(&V)"), 86,
                        QStringLiteral("トレース結果を表示します。|トレース結果を表示します。"));
    actSelectFolder =
        action("actSelectFolder", QStringLiteral("トレースフォルダ選択"), 17,
               QStringLiteral("トレースフォルダ選択|トレースファイルが格納されているフォルダを選択します。"));
    actExplan = action("actExplan", QStringLiteral("実行計画(&P)"), 89,
                       QStringLiteral("実行計画|トレース情報内で選択中のSQL文に対する実行計画を表示します。"));
    actSQLCopy =
        action("actSQLCopy", QStringLiteral("SQL文をコピー(&C)"), 21,
               QStringLiteral("SQL文をコピー|トレース情報内で選択中のSQL文を、クリップボードにコピーします。"));
    actIndexAdviser = action(
        "actIndexAdviser", QStringLiteral("インデックスアドバイザ(&I)"), -1,
        QStringLiteral("インデックスアドバイザ|使用されているインデックスを調べ、最適なインデックスを作成します。"));
    actExit = action("actExit", QStringLiteral("終了(&X)"), 42, QStringLiteral("画面を閉じます。|画面を閉じます。"));
    const auto bind = [this](QAction *a, std::function<void()> run) {
        // The states are worked out again just before running, because the idle update may lag
        // behind the selection or the trace. An action that has become disabled since then does
        // nothing.
        actList->SetOnExecute(a, [this, a, run = std::move(run)] {
            UpdateActions();
            if (a->isEnabled())
                RunSafely(run);
        });
        actList->SetOnUpdate(a, [this] { UpdateActions(); });
    };
    bind(actStartTrace, [this] { actStartTraceExecute(); });
    bind(actEndTrace, [this] { frmdebu(); });
    bind(actRefresh, [this] { Reload(); });
    bind(actSelectFolder, [this] { actSelectFolderExecute(); });
    bind(actExplan, [this] { actExplanExecute(); });
    bind(actSQLCopy, [this] { actSQLCopyExecute(); });
    bind(actIndexAdviser, [this] { actIndexAdviserExecute(); });
    // Bound directly: closing depends on neither a selected row nor a running trace.
    actList->SetOnExecute(actExit, [this] { Close(); });

    // The export reads through the model, so it gives the rows in their sorted order and the
    // statements in the form shown.
    m_export =
        new ToolListExport(this, actList, std::make_unique<TzkModelExportTable>(m_model), SqlCatchExportOption());

    mnuTool = new QMenu(QStringLiteral("SQLキャッチ(&O)"), this);
    mnuTool->setObjectName(QStringLiteral("mnuTool"));
    mnuTool->addAction(actStartTrace);
    mnuTool->addAction(actEndTrace);
    mnuTool->addSeparator();
    mnuTool->addAction(actRefresh);
    mnuTool->addAction(actSelectFolder);
    mnuTool->addSeparator();
    mnuTool->addAction(actSQLCopy);
    popTrace = new QMenu(this);
    popTrace->setObjectName(QStringLiteral("popTrace"));
    popTrace->addAction(actExplan);
    popTrace->addAction(actSQLCopy);
    popTrace->addAction(actIndexAdviser);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("pnlHeader"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(0);
    pnlPersonalColor = NewConnectionColorStrip(header);
    headerRow->addWidget(pnlPersonalColor);
    tolCmd = new QToolBar(header);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    tolCmd->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const auto button = [](QToolBar *bar, QAction *a, const char *name, Qt::ToolButtonStyle style) {
        auto *b = new QToolButton(bar);
        b->setObjectName(QLatin1String(name));
        b->setDefaultAction(a);
        b->setToolButtonStyle(style);
        bar->addWidget(b);
        return b;
    };
    const QList<QToolButton *> wide{button(tolCmd, actStartTrace, "btnStartTrace", Qt::ToolButtonTextBesideIcon),
                                    button(tolCmd, actEndTrace, "btnEndTrace", Qt::ToolButtonTextBesideIcon)};
    tolCmd->addSeparator();
    QToolButton *btnRefresh = button(tolCmd, actRefresh, "btnRefresh", Qt::ToolButtonTextBesideIcon);
    QToolButton *btnFolder = button(tolCmd, actSelectFolder, "btnSelectFolder", Qt::ToolButtonTextBesideIcon);
    btnFolder->setText(QStringLiteral("選択(&D)"));
    // The button keeps its own caption when the action changes.
    connect(actSelectFolder, &QAction::changed, btnFolder,
            [btnFolder] { btnFolder->setText(QStringLiteral("選択(&D)")); });
    QToolButton *btnOutput = m_export->CreateOutputButton(tolCmd);
    tolCmd->addWidget(btnOutput);
    QToolButton *btnExit = button(tolCmd, actExit, "btnExit", Qt::ToolButtonTextBesideIcon);
    tolCmd->addSeparator();
    for (QToolButton *b : wide + QList<QToolButton *>{btnRefresh, btnFolder, btnOutput, btnExit})
        b->setMinimumWidth(78);
    headerRow->addWidget(tolCmd);
    // The connection cannot be changed here: the combo is kept, not shown.
    pnlName = new QWidget(header);
    pnlName->setObjectName(QStringLiteral("pnlName"));
    auto *nameLayout = new QHBoxLayout(pnlName);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    cmbConnection = new TzkConnectionComboBox(pnlName);
    cmbConnection->setObjectName(QStringLiteral("cmbConnection"));
    cmbConnection->SetDrawItem(&TzkForm::ConnectionComboBoxDrawItem);
    nameLayout->addWidget(cmbConnection);
    pnlName->hide();
    headerRow->addWidget(pnlName);
    headerRow->addStretch(1);
    root->addWidget(header);

    pnlSession = new QWidget(this);
    pnlSession->setObjectName(QStringLiteral("pnlSession"));
    auto *sessionRow = new QHBoxLayout(pnlSession);
    sessionRow->setContentsMargins(8, 4, 8, 4);
    sessionRow->addWidget(new QLabel(QStringLiteral("対象トレースファイル更新日時"), pnlSession));
    dtpFromDate = new QDateEdit(QDate::currentDate(), pnlSession);
    dtpFromDate->setObjectName(QStringLiteral("dtpFromDate"));
    dtpFromDate->setCalendarPopup(true);
    dtpFromDate->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    dtpFromDate->setMinimumWidth(110);
    sessionRow->addWidget(dtpFromDate);
    // Starts at midnight of today, so that an unchanged window asks for files from the beginning
    // of the day.
    dtpFromTime = new QDateTimeEdit(QDateTime(QDate::currentDate(), QTime(0, 0, 0)), pnlSession);
    dtpFromTime->setObjectName(QStringLiteral("dtpFromTime"));
    dtpFromTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    sessionRow->addWidget(dtpFromTime);
    sessionRow->addWidget(new QLabel(QStringLiteral("(以降)"), pnlSession));
    sessionRow->addSpacing(16);
    chkExtractSQL = new QCheckBox(QStringLiteral("「sp_executesql」の場合SQL文だけを表示"), pnlSession);
    chkExtractSQL->setObjectName(QStringLiteral("chkExtractSQL"));
    chkExtractSQL->setChecked(true);
    sessionRow->addWidget(chkExtractSQL);
    sessionRow->addStretch(1);
    root->addWidget(pnlSession);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    tolTrace = new QToolBar(this);
    tolTrace->setObjectName(QStringLiteral("tolTrace"));
    tolTrace->setOrientation(Qt::Vertical);
    button(tolTrace, actExplan, "btnExPlan", Qt::ToolButtonIconOnly);
    button(tolTrace, actSQLCopy, "btnSQLCopy", Qt::ToolButtonIconOnly);
    body->addWidget(tolTrace);
    lstTrace = new TSqlCatchList(m_model, this);
    lstTrace->setObjectName(QStringLiteral("lstTrace"));
    lstTrace->setContextMenuPolicy(Qt::CustomContextMenu);
    body->addWidget(lstTrace, 1);
    root->addLayout(body, 1);

    // A double click does not go through the bound action, so it needs its own RunSafely;
    // actExplanExecute checks the selection itself.
    connect(lstTrace, &QTreeView::doubleClicked, this, [this] { RunSafely([this] { actExplanExecute(); }); });
    connect(lstTrace, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        UpdateActions();
        popTrace->popup(lstTrace->viewport()->mapToGlobal(pos));
    });
    // The row commands follow the selection at once, not only at the next
    // idle update.
    connect(lstTrace->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { UpdateActions(); });
    connect(chkExtractSQL, &QCheckBox::clicked, this, [this] { RunSafely([this] { chkExtractSQLClick(); }); });

    InitForm();
    CreateTaskButton();
    SetIcon(105);
    {
        const QSignalBlocker block(cmbConnection);
        FillToolConnections(cmbConnection, OwnerForm(), false);
    }
    // Called by hand because the combo's signals were held back while it was filled. This sets the
    // window's connection and its caption.
    cmbConnectionChange();
}

TfrmSQLCatch::~TfrmSQLCatch()
{
    // The model must not outlive the results it reads.
    m_model->Clear();
}

// Null when the owner has gone or is not a connection window, so callers have to check the result
// before using it.
TfrmObject *TfrmSQLCatch::Connection() const
{
    return OwnerForm() ? dynamic_cast<TfrmObject *>(OwnerForm()->Form()) : nullptr;
}

// Qt does not support exceptions passing out of a slot into its event loop, so they are caught and
// reported here.
void TfrmSQLCatch::RunSafely(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }
}

// actIndexAdviser is left enabled without a row; its handler returns by itself in that case.
// Stopping and refreshing do not depend on the state read here.
void TfrmSQLCatch::UpdateActions()
{
    const bool row = lstTrace->SelectedRow() >= 0;
    actExplan->setEnabled(row);
    actSQLCopy->setEnabled(row);
    // A second trace would take the first one's place: no start over it.
    actStartTrace->setEnabled(!m_trace->Running());
}

// Without a connection the last caption and colour stay as they are.
void TfrmSQLCatch::CaptionConnection()
{
    TfrmObject *form = Connection();
    if (!form)
        return;
    setWindowTitle(ToolWindowCaption(kTitle, form));
    SetTaskCaption(kTitle, form->GetConnectInfo(QString(), QString(), false));
    ShowConnectionColor(pnlPersonalColor, form->MYSID);
}

void TfrmSQLCatch::cmbConnectionChange()
{
    SwitchToolConnection(this, cmbConnection, false);
    CaptionConnection();
}

void TfrmSQLCatch::DBChange()
{
    int index;
    {
        const QSignalBlocker block(cmbConnection);
        index = FillToolConnections(cmbConnection, OwnerForm(), false);
    }
    // A negative index means that the window's connection is not in the list any more, and the
    // monitor has nothing left to work on.
    if (index < 0)
        Close();
}

void TfrmSQLCatch::LoadWindowLayout()
{
    LoadToolWindowSize(this, kLayoutKey);
}

void TfrmSQLCatch::SaveWindowLayout()
{
    SaveToolWindowSize(this, kLayoutKey);
    TzkRegistry reg;
    if (reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\") + kLayoutKey, true))
        reg.WriteInteger(QStringLiteral("ListHeight"), pnlSession->height());
}

// Closes the trace session when the window closes, without waiting for the destructor. Action
// keeps the value it came with.
void TfrmSQLCatch::FormClose(TCloseAction &Action)
{
    Q_UNUSED(Action)
    m_trace->Close();
}

void TfrmSQLCatch::actStartTraceExecute()
{
    m_trace->StartCommand();
}

// The stop command: actEndTrace is bound to this method.
void TfrmSQLCatch::frmdebu()
{
    m_trace->Stop();
}

void TfrmSQLCatch::actSelectFolderExecute()
{
    m_trace->SelectFolder();
}

// Reads the files again, since LoadTraceFiles is where the check box is passed to the model.
void TfrmSQLCatch::chkExtractSQLClick()
{
    Reload();
}

void TfrmSQLCatch::ClearReads()
{
    // The model goes first: it points into the results of the queries deleted below, and a repaint
    // in between would read freed memory.
    m_model->Clear();
    for (TFDQuery *q : m_reads)
        delete q;
    m_reads.clear();
}

void TfrmSQLCatch::Reload()
{
    TSQLWaitCursor wait;
    // Restores the main window's default message on each way out, including an exception from a
    // read.
    const auto restore = qScopeGuard([] {
        if (zkMainForm)
            zkMainForm->SetDefMessage();
    });
    // LoadTraceFiles takes both date and time from dtpFromTime, so the chosen date has to be
    // copied there first. With the 10th in dtpFromDate and 09:30:00 in dtpFromTime, the bound is
    // 09:30:00 on the 10th.
    dtpFromTime->setDate(dtpFromDate->date());
    LoadTraceFiles();
}

void TfrmSQLCatch::LoadTraceFiles()
{
    const QDateTime bound(dtpFromTime->date(), dtpFromTime->time());
    // No value and an empty list differ: without a value the rows shown stay, while an empty list
    // goes on and clears them.
    const std::optional<QStringList> files = m_trace->FilesSince(bound);
    if (!files)
        return;
    // Done only after the file list has been obtained, so a failure there leaves the earlier rows
    // in place.
    ClearReads();
    m_model->SetExtractSQL(chkExtractSQL->isChecked());
    // Stops repainting while the files arrive one by one. The guard turns it on again even when a
    // file fails; the files read before that one stay listed.
    lstTrace->setUpdatesEnabled(false);
    const auto end = qScopeGuard([this] { lstTrace->setUpdatesEnabled(true); });
    for (const QString &file : *files)
        LoadTraceFile(file);
}

// Gives each file a query of its own that stays open, because the model reads the cells from its
// result later. Aborts when the connection or its server module is gone.
void TfrmSQLCatch::LoadTraceFile(const QString &serverFile)
{
    TfrmObject *form = Connection();
    if (!form || !form->dmSQLServer)
        Abort();
    auto *query = new TFDQuery(this);
    query->setObjectName(QStringLiteral("qryTrcDataSet%1").arg(m_reads.size() + 1));
    query->SetParamCreate(false);
    query->SetReadOnly(true);
    query->SetConnection(form->dmSQLServer->Connection);
    try {
        // The statement is built for the server's version as well as for the file.
        query->Open(TraceSession::CaptureReadText(serverFile, form->dmSQLServer->GetDBVersion(0)));
    } catch (...) {
        // The query is not in m_reads yet, so ClearReads would not find it; it is deleted here and
        // the error passed on.
        delete query;
        throw;
    }
    // Stored before the model gets the result, so that ClearReads can delete each query whose rows
    // are on show.
    m_reads.push_back(query);
    m_model->AddResult(query->Result());
}

// The statement with its own line breaks, unlike the cell, and shortened to the inner SQL when the
// extraction is on. Empty without a selected row.
QString TfrmSQLCatch::SelectedText() const
{
    const int row = lstTrace->SelectedRow();
    return row < 0 ? QString() : m_model->Text(row, TSqlCatchModel::colTextData);
}

QString TfrmSQLCatch::SelectedDatabase() const
{
    // Read from the captured event and not from the connection, whose current database may be
    // another one.
    const int row = lstTrace->SelectedRow();
    return row < 0 ? QString() : m_model->Text(row, TSqlCatchModel::colDataBaseName).trimmed();
}

void TfrmSQLCatch::actExplanExecute()
{
    // Needed besides the disabled action, since a double click in the list calls this method
    // directly.
    if (lstTrace->SelectedRow() < 0)
        return;
    OpenCapturedPlan(Connection(), SelectedText(), SelectedDatabase());
}

void TfrmSQLCatch::actSQLCopyExecute()
{
    if (lstTrace->SelectedRow() < 0)
        return;
    // Replaces the clipboard even when the statement is empty, unlike EditCopy of the list.
    QGuiApplication::clipboard()->setText(SelectedText());
}

void TfrmSQLCatch::actIndexAdviserExecute()
{
    if (lstTrace->SelectedRow() < 0)
        return;
    TfrmIndexAdviser::OpenForStatement(Connection(), SelectedText(), SelectedDatabase());
}

// --- Opening --------------------------------------------------------------------

void RegisterSqlCatchWindow()
{
    // The open arguments are ignored: the owner alone decides which connection the window serves.
    // The exceptions of ShowWindow go on to whoever asked for the opening.
    RegisterWindow(QStringLiteral("TfrmSQLCatch"),
                   [](TfrmObject *owner, const TOpenArgs &) -> QWidget * { return TfrmSQLCatch::ShowWindow(owner); });
}
