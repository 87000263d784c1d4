/*
 * Implements a list control that shows one vector of items through a report view and an icon view
 * sharing a single selection model. Adding an item just extends the vector; the views hear of it
 * when Sync makes the model announce the new rows, from a queued call, at the outermost EndUpdate,
 * or from a method that needs valid row indexes. Painting reads the items live, a sort computes an
 * order of rows and then permutes the vector, and the text, workbook and drag outputs read the
 * vector directly. A generation counter, raised when rows change place or go, drops a caption edit
 * whose row number has become stale.
 */
#include "controls/zkcomctrls.h"

#include "controls/rdata_exportxlsx.h"
#include "controls/zkcomctrls_p.h"
#include "controls/zklistsort.h"
#include "core/zkimagelist.h"
#include "platform/db/dbtext.h"
#include "platform/rtl/exceptions.h"
#include "platform/xlsx/xlsxbook.h"
#include "platform/db/dbwait.h"

#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QDataStream>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIODevice>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QLineEdit>
#include <QPainter>
#include <QStackedLayout>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>

namespace {

const QString kCRLF = QStringLiteral("\r\n");

} // namespace

// Copies the stretches between CR LF pairs and puts one blank for each pair; `from` marks the
// first character not yet copied. For "a", CR, LF, "b" the CR is found at 1, "a" and a blank go
// out, `from` becomes 3 and the tail "b" follows. A CR or LF standing alone is kept as it is.
void AppendBlankedLineBreaks(QString &out, const QString &text)
{
    // A search for CR alone runs at memory speed; most values hold none.
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(QLatin1Char('\r')); at >= 0; at = text.indexOf(QLatin1Char('\r'), at + 1)) {
        if (at + 1 < text.size() && text.at(at + 1) == QLatin1Char('\n')) {
            out += QStringView(text).mid(from, at - from);
            out += QLatin1Char(' ');
            from = at + 2;
        }
    }
    // A pair found sets `from` to 2 or more, so 0 means that nothing has been copied yet and the
    // whole text goes out in one append.
    if (from == 0)
        out += text;
    else
        out += QStringView(text).mid(from);
}

QString BlankedLineBreaks(const QString &text)
{
    // Without a pair the string itself is returned, which shares its data instead of allocating a
    // copy.
    if (!text.contains(kCRLF))
        return text;
    QString out;
    out.reserve(text.size());
    AppendBlankedLineBreaks(out, text);
    return out;
}

namespace {

// What a double holds exactly; longer numbers stay texts, no digit lost.
constexpr int kExactDigits = 15;

// The number a list shows ("  1,523", "-0.25"): digits with an optional
// sign and fraction, thousands separators between digits; false for
// anything else.
bool listNumber(const QString &text, double *value)
{
    const QString t = text.trimmed();
    QString plain;
    plain.reserve(t.size());
    // Counts significant digits. Zeros before the first other digit do not count, not even after
    // the point: "0.0012" has two, "1,500" has four.
    int digits = 0;
    bool leading = true;
    bool point = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c == QLatin1Char('-') && i == 0) {
            plain += c;
        } else if (c.unicode() >= u'0' && c.unicode() <= u'9') {
            plain += c;
            if (!leading || c != QLatin1Char('0')) {
                leading = false;
                ++digits;
            }
        } else if (c == QLatin1Char(',') && !point && i > 0 && t.at(i - 1).isDigit() && i + 1 < t.size()
                   && t.at(i + 1).isDigit()) {
            // The separator is dropped. The test asks for a digit on both sides, not for groups of
            // three, so "12,34" reads as 1234.
            continue;
        } else if (c == QLatin1Char('.') && !point && i > 0 && t.at(i - 1).isDigit()) {
            plain += c;
            point = true;
        } else {
            return false;
        }
    }
    // Refuses what the loop lets through but is no complete number: an empty text, a sign alone, a
    // trailing point. With sixteen significant digits the value stays text, because a double could
    // change its last digit.
    if (plain.isEmpty() || plain == QLatin1String("-") || plain.endsWith(QLatin1Char('.')) || digits > kExactDigits)
        return false;
    bool ok = false;
    *value = plain.toDouble(&ok);
    return ok;
}

// A date or date and time in the layer's text form; its fraction of a
// second, whatever digits the type kept, counts to the millisecond.
bool listDateTime(const QString &text, QDateTime *value, bool *dateOnly)
{
    const TDBFormatSettings &formats = DBFormatSettings();
    const QString t = text.trimmed();
    // The date alone is tried first; it must match the whole text, so a value with a time part
    // falls through to the second attempt.
    const QDate date = QDate::fromString(t, formats.dateFormat);
    if (date.isValid()) {
        *value = QDateTime(date, QTime(0, 0));
        *dateOnly = true;
        return true;
    }
    QString whole = t;
    int msecs = 0;
    const qsizetype dot = t.lastIndexOf(QLatin1Char('.'));
    QString timeFormat = formats.timeFormat;
    if (dot > 0 && dot + 1 < t.size()
        && std::all_of(t.begin() + dot + 1, t.end(), [](QChar c) { return c.isDigit(); })) {
        // Four digits of the fraction are taken, padded with zeros on the right, and rounded to
        // three: ".5" becomes 5000 and then 500 ms, ".1234567" becomes 1234 and then 123 ms.
        // ".9996" rounds to 1000, which the cap of 999 below keeps from carrying into the next
        // second.
        msecs =
            qRound(QStringView(t).mid(dot + 1).left(4).toString().leftJustified(4, QLatin1Char('0')).toInt() / 10.0);
        whole = t.left(dot);
        // The fraction has been cut from the text, so its part of the format must go too, or the
        // parse would expect digits that are no longer there.
        const qsizetype z = timeFormat.indexOf(QLatin1String(".z"));
        if (z >= 0)
            timeFormat.truncate(z);
    }
    QDateTime parsed = QDateTime::fromString(whole, formats.dateFormat + QLatin1Char(' ') + timeFormat);
    if (!parsed.isValid())
        return false;
    *value = parsed.addMSecs(std::min(msecs, 999));
    *dateOnly = false;
    return true;
}

} // namespace

// The kind is a preference, not a promise: a value that does not read as a number or date falls
// through to the string at the end, so its text still reaches the sheet. An empty value writes no
// cell at all.
void WriteListCell(TXlsxWorkbook &book, int row, int col, const QString &text, TzkCellKind kind)
{
    if (text.isEmpty())
        return;
    if (kind == TzkCellKind::Number) {
        double number = 0;
        if (listNumber(text, &number)) {
            book.WriteNumber(row, col, number);
            return;
        }
    } else if (kind == TzkCellKind::DateTime) {
        QDateTime moment;
        bool dateOnly = false;
        double serial = 0;
        // Both steps must succeed: the text has to parse, and ExcelDateSerial has to yield a
        // serial for the moment. Otherwise the value goes out as text.
        if (listDateTime(text, &moment, &dateOnly) && ExcelDateSerial(moment.date(), moment.time(), &serial)) {
            book.WriteDateTime(row, col, serial,
                               dateOnly ? QStringLiteral("yyyy/mm/dd") : QStringLiteral("yyyy/mm/dd hh:mm:ss"));
            return;
        }
    }
    book.WriteString(row, col, text);
}

// Appends a value so that it stays one field. A plain value is copied unchanged; one with the
// delimiter, a tab, a line break or a double quote is put in quotes with its inner quotes doubled,
// so a"b becomes "a""b". A tab leads to quoting even when the delimiter is a comma.
void AppendDelimitedValue(QString &out, const QString &value, QChar delimiter)
{
    const bool special = std::any_of(value.begin(), value.end(), [delimiter](QChar c) {
        return c == delimiter || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
               || c == QLatin1Char('"');
    });
    if (!special) {
        out += value;
        return;
    }
    QString v = value;
    // The pair has to be replaced before the lone CR; the other way round CR LF would turn into
    // two line feeds.
    v.replace(kCRLF, QLatin1String("\n"));
    v.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    v.replace(QLatin1Char('"'), QLatin1String("\"\""));
    out += QLatin1Char('"');
    out += v;
    out += QLatin1Char('"');
}

using zklistsort::captionCollator;
using zklistsort::compareNumbers;
using zklistsort::numberOf;
using zklistsort::TextSortKeys;

// --- Model ------------------------------------------------------------------------------

TzkListModel::TzkListModel(TzkListView *owner)
    : QAbstractTableModel(owner)
    , m_owner(owner)
{
}

// Reports the announced rows, not the size of Items. Between AddItem and Announce the vector is
// longer, and views must not see rows for which they got no insert signal.
int TzkListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Shown;
}

int TzkListModel::columnCount(const QModelIndex &parent) const
{
    // Without columns the caption still shows (list and icon styles).
    return parent.isValid() ? 0 : std::max(1, int(Columns.size()));
}

// Reads the item at the moment of the call; nothing is cached. Model column 0 is the caption and
// column n is sub-item n - 1, a shift that recurs in sorting and output.
QVariant TzkListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= Shown)
        return {};
    const TzkListItem &item = Items[size_t(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return column == 0 ? item.Caption : item.SubItem(column - 1);
    case Qt::DecorationRole:
        if (column == 0 && m_owner->m_images && item.ImageIndex >= 0)
            return m_owner->m_images->Icon(item.ImageIndex);
        return {};
    case Qt::TextAlignmentRole:
        if (column < Columns.size())
            return int(Columns.at(column).Alignment | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

// Without columns the model still has its caption column, so section 0 may be asked for while
// Columns is empty; the range check then gives it no caption.
QVariant TzkListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= Columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return Columns.at(section).Caption;
    if (role == Qt::TextAlignmentRole)
        return int(Columns.at(section).Alignment | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TzkListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Telling the tree view that items have no children spares it asking each row for them.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (m_owner->m_dragEnabled)
        f |= Qt::ItemIsDragEnabled;
    if (index.column() == 0 && !m_owner->m_readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

bool TzkListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() != 0 || index.row() >= Shown)
        return false;
    // The item is not written here. ItemEdited may store the text at once, or later if OnEdited
    // accepts it, so true tells the view that the edit was taken, not that the caption has
    // changed.
    m_owner->ItemEdited(index.row(), value.toString());
    return true;
}

QStringList TzkListModel::mimeTypes() const
{
    return {m_owner->DragType()};
}

QMimeData *TzkListModel::mimeData(const QModelIndexList &) const
{
    // The index list names cells, so one row can occur once per column. The owner's selected items
    // give each row once, in list order.
    return TzkListView::EncodeDragItems(m_owner->SelectedItemsData(), m_owner->DragType());
}

// Tells the views of the rows appended since the last call: with 500 items and 200 shown it
// inserts rows 200 to 499. The items are in the vector beforehand, but rowCount hides them until
// Shown is raised between the two signals. False means there was nothing new, which lets Sync skip
// the layout.
bool TzkListModel::Announce()
{
    const int count = int(Items.size());
    if (Shown >= count)
        return false;
    beginInsertRows(QModelIndex(), Shown, count - 1);
    Shown = count;
    endInsertRows();
    return true;
}

// Runs `change` between the reset signals, the one time Items may be replaced as a whole. A model
// reset also makes the shared selection model drop its selection and current row.
void TzkListModel::Reset(const std::function<void()> &change)
{
    beginResetModel();
    change();
    Shown = int(Items.size());
    endResetModel();
}

// `order[i]` is the old row of the item that goes to row i. The indexes held by views and
// selection need the opposite direction, hence newRow: for order 2, 0, 1 it is 1, 2, 0. The order
// must be a permutation of the rows, or the cycles below would not close.
void TzkListModel::Reorder(const std::vector<int> &order)
{
    // `order` covers the whole vector, so the rows still waiting have to be announced before Shown
    // and the vector can be permuted together.
    Announce();
    const int count = int(Items.size());
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRow(size_t(count), 0);
    for (int i = 0; i < count; ++i)
        newRow[size_t(order[size_t(i)])] = i;
    // Read after layoutAboutToBeChanged, because that signal is when views and the selection model
    // turn what they remember into persistent indexes.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &index : from)
        to << (index.isValid() && index.row() < count ? createIndex(newRow[size_t(index.row())], index.column())
                                                      : QModelIndex());
    // In place, one cycle of the permutation at a time: a second array of
    // every item would cost more than the moves.
    std::vector<bool> placed(size_t(count), false);
    for (int start = 0; start < count; ++start) {
        if (placed[size_t(start)] || order[size_t(start)] == start)
            continue;
        // Holding the first item frees a place that the rest of the cycle fills in turn. For A, B,
        // C and order 2, 0, 1: A is held, C moves to row 0, B to row 2, and A lands in row 1,
        // giving C, A, B.
        TzkListItem held = std::move(Items[size_t(start)]);
        int at = start;
        for (;;) {
            placed[size_t(at)] = true;
            const int from = order[size_t(at)];
            if (from == start) {
                Items[size_t(at)] = std::move(held);
                break;
            }
            Items[size_t(at)] = std::move(Items[size_t(from)]);
            at = from;
        }
    }
    // The persistent indexes must point to the new rows before layoutChanged, when the views and
    // the selection restore themselves from them.
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Expects a row the caller has checked. Announcing first brings Shown level with the vector;
// otherwise the assignment after the erase would slip waiting rows in without an insert signal.
void TzkListModel::RemoveRow(int row)
{
    Announce();
    beginRemoveRows(QModelIndex(), row, row);
    Items.erase(Items.begin() + row);
    Shown = int(Items.size());
    endRemoveRows();
}

void TzkListModel::InsertRow(int row, TzkListItem item)
{
    Announce();
    beginInsertRows(QModelIndex(), row, row);
    Items.insert(Items.begin() + row, std::move(item));
    Shown = int(Items.size());
    endInsertRows();
}

// `to` is the row the item has afterwards. Moving B in A, B, C, D from 1 to 3 passes 4 to Qt, the
// place after D in the old numbering; the erase then shifts the rest, and inserting at 3 gives A,
// C, D, B. Moving up needs no correction.
void TzkListModel::MoveRow(int from, int to)
{
    Announce();
    // Qt names the place before which the row goes, in the old numbering.
    if (!beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to))
        return;
    TzkListItem item = std::move(Items[size_t(from)]);
    Items.erase(Items.begin() + from);
    Items.insert(Items.begin() + to, std::move(item));
    endMoveRows();
}

void TzkListModel::InsertColumn(const TzkListColumn &column)
{
    if (Columns.isEmpty()) {
        // Column 0 exists already as the caption's column; it gets its name.
        Columns << column;
        emit headerDataChanged(Qt::Horizontal, 0, 0);
        return;
    }
    // From the second column on, the model's column count really grows, so these inserts need the
    // signals that the first column goes without.
    const int at = int(Columns.size());
    beginInsertColumns(QModelIndex(), at, at);
    Columns << column;
    endInsertColumns();
}

// Works in two steps because the caption column outlasts its definition: columns 1 and up are
// removed with signals, while column 0 merely loses its name and columnCount stays 1.
void TzkListModel::RemoveColumns()
{
    if (Columns.size() > 1) {
        beginRemoveColumns(QModelIndex(), 1, int(Columns.size()) - 1);
        Columns.resize(1);
        endRemoveColumns();
    }
    Columns.clear();
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

// A row not yet announced needs no signal; the views read its new caption when they first see it.
void TzkListModel::CaptionChanged(int row)
{
    if (row < Shown)
        emit dataChanged(index(row, 0), index(row, 0));
}

void TzkListModel::RowChanged(int row)
{
    if (row >= Shown)
        return;
    // Inside BeginUpdate/EndUpdate the views hear of the changed rows once,
    // at the end: a signal per row costs each view a layout query per row.
    if (m_owner->Updating()) {
        // A first row of -1 stands for no change yet. Changes to rows 7, 3 and 12 collect as the
        // one range 3 to 12.
        m_changedFirst = m_changedFirst < 0 ? row : std::min(m_changedFirst, row);
        m_changedLast = std::max(m_changedLast, row);
        return;
    }
    emit dataChanged(index(row, 0), index(row, std::max(0, columnCount() - 1)));
}

void TzkListModel::AnnounceChangedRows()
{
    int first = m_changedFirst;
    // Rows may have been removed since they were noted, so the end is cut to the last row the
    // views know.
    int last = std::min(m_changedLast, Shown - 1);
    // The range is taken over and cleared before a signal goes out, so the next update starts with
    // an empty one.
    m_changedFirst = m_changedLast = -1;
    if (first < 0 || first > last)
        return;
    // The views read a row as they paint it, so only the rows on screen need
    // the signal: for a wide range the report view would ask the layout of
    // every row in it.
    if (m_owner->m_style == vsReport && m_owner->m_report) {
        const QTreeView *view = m_owner->m_report;
        // Clips the range to the rows on screen: changes in 0 to 9999 with rows 200 to 230 visible
        // signal just 200 to 230. An invalid bottom index means the rows end above the lower edge,
        // and the end then stays as it is.
        const QModelIndex top = view->indexAt(QPoint(0, 0));
        if (top.isValid()) {
            const QModelIndex bottom = view->indexAt(QPoint(0, view->viewport()->height() - 1));
            first = std::max(first, top.row());
            if (bottom.isValid())
                last = std::min(last, bottom.row());
            if (first > last)
                return;
        }
    }
    emit dataChanged(index(first, 0), index(last, std::max(0, columnCount() - 1)));
}

// --- Delegate -------------------------------------------------------------------------------

TzkListDelegate::TzkListDelegate(TzkListView *owner, bool report)
    : QStyledItemDelegate(owner)
    , m_owner(owner)
    , m_report(report)
{
}

namespace {

// A cell of text, with or without an icon on its left, that fits its
// column, drawn as the style draws it but shaped once: the style lays the
// text out three times (its size, the elision, the drawing), and shaping is
// most of a list's paint. Anything else (a check box, the focus frame, an
// edit, a text that must be elided or spans lines) is left to the style.
bool DrawPlainCell(QPainter *painter, const QStyleOptionViewItem &opt)
{
    using Item = QStyleOptionViewItem;
    // Nothing is painted until the fit is known. Each false up to that point leaves the painter
    // untouched, so the caller can hand the same cell to the style.
    const bool icon = opt.features & Item::HasDecoration;
    if (!(opt.features & Item::HasDisplay)
        || (opt.features & ~(Item::HasDisplay | Item::HasDecoration | Item::Alternate))
        || (icon && opt.decorationPosition != Item::Left) || !opt.showDecorationSelected
        || (opt.state & (QStyle::State_HasFocus | QStyle::State_Editing)) || opt.text.isEmpty())
        return false;
    for (const QChar c : opt.text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            return false;
    const QWidget *widget = opt.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    // With the decoration selected too, the text's part of the cell does not
    // depend on the text: the style places it without shaping.
    QRect textRect = opt.rect;
    QRect iconRect;
    if (icon) {
        Item blank = opt;
        // The text is cleared in a copy, so that asking for the two rectangles does not make the
        // style measure it.
        blank.text.clear();
        textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &blank, widget);
        iconRect = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &blank, widget);
    }
    // The margin the common style puts beside an item's text, so that a cell drawn here lines up
    // with one left to the style.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    textRect.adjust(margin, 0, -margin, 0);

    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(opt.direction);
    textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
    QTextLayout layout(opt.text, opt.font);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(textRect.width());
    line.setPosition(QPointF(0, 0));
    // The text fits when its natural width stays within the cell and a second createLine finds
    // nothing left to lay out.
    const bool fits = line.naturalTextWidth() <= textRect.width() && !layout.createLine().isValid();
    layout.endLayout();
    if (!fits)
        return false;

    painter->save();
    painter->setClipRect(opt.rect);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    if (icon) {
        const QIcon::Mode mode = !(opt.state & QStyle::State_Enabled) ? QIcon::Disabled
                                 : opt.state & QStyle::State_Selected ? QIcon::Selected
                                                                      : QIcon::Normal;
        opt.icon.paint(painter, iconRect, opt.decorationAlignment, mode,
                       opt.state & QStyle::State_Open ? QIcon::On : QIcon::Off);
    }
    QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->setPen(
        opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    // Used for the vertical position alone. The layout has already aligned the line horizontally
    // within the width of textRect, so drawing starts at that rectangle's left edge.
    const QRect placed = QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment,
                                             layout.boundingRect().size().toSize(), textRect);
    layout.draw(painter, QPointF(textRect.x(), placed.top()));
    painter->restore();
    return true;
}

} // namespace

// Builds the option, offers the cell to the custom draw handler for its column, and then draws it
// with the fast path or, failing that, the base delegate. A handler that clears defaultDraw has
// painted the cell itself and ends the work.
void TzkListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Without row select a sub-item never shows the selection.
    QStyleOptionViewItem base = option;
    const bool subItem = m_report && index.column() > 0;
    // Cleared before the full option is built, so a custom draw handler sees the sub-item as
    // unselected as well. The row stays selected in the selection model.
    if (subItem && !m_owner->m_rowSelect)
        base.state &= ~QStyle::State_Selected;
    QStyleOptionViewItem opt = base;
    initStyleOption(&opt, index);
    if (subItem && m_owner->OnCustomDrawSubItem) {
        bool defaultDraw = true;
        // Saving and restoring keeps a pen, font or clip set by the handler from leaking into the
        // drawing that follows.
        painter->save();
        m_owner->OnCustomDrawSubItem(painter, opt, index.row(), index.column(), defaultDraw);
        painter->restore();
        if (!defaultDraw)
            return;
    }
    const bool caption = index.column() == 0 && m_owner->OnCustomDrawItem;
    if (caption) {
        bool defaultDraw = true;
        painter->save();
        m_owner->OnCustomDrawItem(painter, opt, index.row(), defaultDraw);
        painter->restore();
        if (!defaultDraw)
            return;
    }
    // The base class fills in the option again from the index, which is why sub-items can pass the
    // unfilled `base`.
    if (!DrawPlainCell(painter, opt))
        QStyledItemDelegate::paint(painter, caption ? opt : base, index);
}

// --- List view ------------------------------------------------------------------------------

const QString TzkListView::DragMimeType = QStringLiteral("application/x-zekalon-listitems");

namespace {
QAbstractItemView::DragDropMode DragDropMode(bool drag, bool drop)
{
    if (drag && drop)
        return QAbstractItemView::DragDrop;
    if (drag)
        return QAbstractItemView::DragOnly;
    return drop ? QAbstractItemView::DropOnly : QAbstractItemView::NoDragDrop;
}
} // namespace

TzkListView::TzkListView(QWidget *parent)
    : QWidget(parent)
{
    m_model = new TzkListModel(this);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_report = new TzkListReportView(this);
    m_report->setObjectName(QStringLiteral("ReportView"));
    m_report->setModel(m_model);
    m_report->setRootIsDecorated(false);
    m_report->setItemsExpandable(false);
    // With equal heights the tree view need not measure each row, which matters for long lists.
    m_report->setUniformRowHeights(true);
    m_report->setAllColumnsShowFocus(true);
    m_report->setSortingEnabled(false);
    m_report->setItemDelegate(new TzkListDelegate(this, true));
    m_report->header()->setStretchLastSection(false);
    m_report->header()->setSectionsClickable(true);
    m_report->header()->setSectionsMovable(false);
    m_report->header()->setHighlightSections(false);
    m_report->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_report->setHeaderHidden(true);
    connect(m_report->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (m_sortOnHeaderClick)
            ClickColumn(column);
    });

    m_icons = new TzkListIconView(this);
    m_icons->setObjectName(QStringLiteral("IconView"));
    m_icons->setModel(m_model);
    // setModel gave the icon view a selection model of its own. Both views are to share the
    // report's, so that selection and current row survive a change of style; Qt leaves the
    // replaced one to the caller, hence the delete.
    QItemSelectionModel *own = m_icons->selectionModel();
    m_icons->setSelectionModel(m_report->selectionModel());
    delete own;
    m_icons->setUniformItemSizes(true);
    m_icons->setMovement(QListView::Static);
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setItemDelegate(new TzkListDelegate(this, false));

    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(m_report), static_cast<QAbstractItemView *>(m_icons)}) {
        view->setIconSize(QSize(16, 16));
        view->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setTextElideMode(Qt::ElideRight);
        view->setAcceptDrops(false);
        view->setDragDropMode(QAbstractItemView::NoDragDrop);
        m_stack->addWidget(view);
    }
    SetMultiSelect(true);
    // The selection model is shared, so this one connection covers both views. OnChange is looked
    // up when the signal arrives and may be set or replaced at any time.
    connect(m_report->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (OnChange)
            OnChange();
    });
    // Entering the list from another control (not the return from its own
    // caption editor, nor the window's activation).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (OnEnter && old && now && isAncestorOf(now) && !isAncestorOf(old))
            OnEnter();
    });
    SetViewStyle(vsReport);
}

TzkListView::~TzkListView()
{
    // QWidget's destructor hides a list that is a window of its own; the
    // inner views then lay out again and read the model, whose owner would
    // by then be a bare QWidget. Hidden here while the list is whole.
    if (isWindow())
        hide();
}

// Switches between the two views over the same model and selection; the items are not touched.
// vsList and vsSmallIcon differ in flow alone, down or across, while vsIcon has larger icons on a
// fixed grid. An empty grid size leaves the spacing to the items.
void TzkListView::SetViewStyle(TViewStyle style)
{
    m_style = style;
    // The styles without columns differ in the icon view's arrangement.
    auto arrange = [this](QListView::ViewMode mode, QListView::Flow flow, int icon, QSize grid) {
        m_icons->setViewMode(mode);
        m_icons->setFlow(flow);
        m_icons->setWrapping(true);
        m_icons->setIconSize(QSize(icon, icon));
        m_icons->setGridSize(grid);
        m_icons->setMovement(QListView::Static);
    };
    switch (style) {
    case vsReport: break;
    case vsList: arrange(QListView::ListMode, QListView::TopToBottom, 16, QSize()); break;
    case vsSmallIcon: arrange(QListView::ListMode, QListView::LeftToRight, 16, QSize()); break;
    case vsIcon: arrange(QListView::IconMode, QListView::LeftToRight, 32, QSize(96, 64)); break;
    }
    m_stack->setCurrentWidget(CurrentView());
    // Focus given to the list goes on to the visible view, so the proxy has to follow each change
    // of style.
    setFocusProxy(CurrentView());
}

// Changes just how sub-items are painted; the views go on selecting whole rows. No model signal
// tells of this, so the repaint is asked for here.
void TzkListView::SetRowSelect(bool on)
{
    m_rowSelect = on;
    m_report->viewport()->update();
}

void TzkListView::SetMultiSelect(bool on)
{
    m_multiSelect = on;
    const auto mode = on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
    m_report->setSelectionMode(mode);
    m_icons->setSelectionMode(mode);
}

void TzkListView::SetReadOnly(bool on)
{
    m_readOnly = on;
}

// setDragDropMode sets dragging and dropping together, so the mode is computed from both flags.
// Otherwise turning drags on would turn drops off.
void TzkListView::SetDragEnabled(bool on)
{
    m_dragEnabled = on;
    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(m_report), static_cast<QAbstractItemView *>(m_icons)}) {
        view->setDragEnabled(on);
        view->setDragDropMode(DragDropMode(on, m_dropEnabled));
    }
}

void TzkListView::SetImages(const TzkImageList *images)
{
    m_images = images;
    m_report->viewport()->update();
    m_icons->viewport()->update();
}

QAbstractItemView *TzkListView::CurrentView() const
{
    return m_style == vsReport ? static_cast<QAbstractItemView *>(m_report) : static_cast<QAbstractItemView *>(m_icons);
}

QTreeView *TzkListView::ReportView() const
{
    return m_report;
}

QListView *TzkListView::IconView() const
{
    return m_icons;
}

QHeaderView *TzkListView::Header() const
{
    return m_report->header();
}

QAbstractItemModel *TzkListView::Model() const
{
    return m_model;
}

// --- Columns ---------------------------------------------------------------------------------

int TzkListView::ColumnCount() const
{
    return int(m_model->Columns.size());
}

void TzkListView::AddColumn(const QString &caption, int width, Qt::Alignment alignment)
{
    // Just the horizontal part is kept; the model adds vertical centring itself, and SetColumns
    // compares against this reduced form.
    m_model->InsertColumn({caption, alignment & Qt::AlignHorizontal_Mask});
    m_report->setHeaderHidden(false);
    m_report->header()->resizeSection(ColumnCount() - 1, width);
}

QString TzkListView::ColumnCaption(int column) const
{
    return m_model->Columns.value(column).Caption;
}

Qt::Alignment TzkListView::ColumnAlignment(int column) const
{
    return column >= 0 && column < ColumnCount() ? m_model->Columns.at(column).Alignment : Qt::AlignLeft;
}

int TzkListView::ColumnWidth(int column) const
{
    return column >= 0 && column < ColumnCount() ? m_report->header()->sectionSize(column) : 0;
}

void TzkListView::SetColumnWidth(int column, int width)
{
    if (column >= 0 && column < ColumnCount())
        m_report->header()->resizeSection(column, width);
}

void TzkListView::ClearColumns()
{
    m_model->RemoveColumns();
    m_report->setHeaderHidden(true);
}

// When captions and alignments are the same as now, just the widths are set and the columns stay;
// a difference in one of them rebuilds the whole set. The items are kept in both cases.
void TzkListView::SetColumns(const QList<TzkColumnDef> &columns)
{
    bool same = columns.size() == ColumnCount();
    for (qsizetype i = 0; same && i < columns.size(); ++i) {
        const TzkListColumn &now = m_model->Columns.at(i);
        same = now.Caption == columns.at(i).Caption
               && now.Alignment == (columns.at(i).Alignment & Qt::AlignHorizontal_Mask);
    }
    if (!same) {
        ClearColumns();
        for (const TzkColumnDef &c : columns)
            AddColumn(c.Caption, c.Width, c.Alignment);
        return;
    }
    for (qsizetype i = 0; i < columns.size(); ++i)
        SetColumnWidth(int(i), columns.at(i).Width);
}

// --- Items -----------------------------------------------------------------------------------

int TzkListView::ItemCount() const
{
    return int(m_model->Items.size());
}

int TzkListView::AddItem(const QString &caption, int imageIndex, const QStringList &subItems, const QVariant &data)
{
    return AddItem(TzkListItem{caption, imageIndex, subItems, data});
}

// Appends without telling the views, which keeps a long fill cheap. Outside an update a queued
// Sync follows; inside one, EndUpdate does it. The generation stays as it is, because appending
// shifts no existing row.
int TzkListView::AddItem(TzkListItem item)
{
    m_model->Items.push_back(std::move(item));
    if (!Updating())
        ScheduleSync();
    return ItemCount() - 1;
}

// The reference points into the vector, so it holds only until items are added, removed or moved.
const TzkListItem &TzkListView::Item(int index) const
{
    if (index < 0 || index >= ItemCount())
        throw EListError(index);
    return m_model->Items[size_t(index)];
}

void TzkListView::SetItemCaption(int index, const QString &caption)
{
    if (index < 0 || index >= ItemCount())
        throw EListError(index);
    m_model->Items[size_t(index)].Caption = caption;
    m_model->CaptionChanged(index);
}

void TzkListView::SetItemSubItems(int index, const QStringList &subItems)
{
    if (index < 0 || index >= ItemCount())
        throw EListError(index);
    m_model->Items[size_t(index)].SubItems = subItems;
    m_model->RowChanged(index);
}

void TzkListView::SetItemSubItem(int index, int subItem, const QString &text)
{
    if (index < 0 || index >= ItemCount())
        throw EListError(index);
    if (subItem < 0)
        throw EListError(subItem);
    QStringList &subItems = m_model->Items[size_t(index)].SubItems;
    // Fills the gap with empty texts. Setting sub-item 3 on an item that has one adds 1, 2 and 3,
    // and the last then gets the text.
    while (subItems.size() <= subItem)
        subItems << QString();
    subItems[subItem] = text;
    m_model->RowChanged(index);
}

// `index` may equal the item count, which puts the item at the end. Rows below shift, so the
// generation is raised to void a caption edit still waiting for its turn.
void TzkListView::InsertItem(int index, TzkListItem item)
{
    if (index < 0 || index > ItemCount())
        throw EListError(index);
    ++m_generation;
    m_model->InsertRow(index, std::move(item));
}

void TzkListView::MoveItem(int from, int to)
{
    if (from < 0 || from >= ItemCount())
        throw EListError(from);
    if (to < 0 || to >= ItemCount())
        throw EListError(to);
    // Returns before the generation is raised: nothing moves, and a waiting edit keeps its row.
    if (from == to)
        return;
    ++m_generation;
    m_model->MoveRow(from, to);
}

void TzkListView::DeleteItem(int index)
{
    if (index < 0 || index >= ItemCount())
        throw EListError(index);
    ++m_generation;
    m_model->RemoveRow(index);
}

void TzkListView::ClearItems()
{
    ++m_generation;
    m_model->Reset([this] { m_model->Items.clear(); });
}

// Updates nest; the views hear of the changes when the last open one ends.
void TzkListView::BeginUpdate()
{
    ++m_updateCount;
}

void TzkListView::EndUpdate()
{
    // An EndUpdate without its BeginUpdate is ignored rather than taking the count below zero.
    if (m_updateCount > 0 && --m_updateCount == 0) {
        // Changed rows go first, while Shown still excludes the appended ones. Those are announced
        // by Sync and read with their final contents.
        m_model->AnnounceChangedRows();
        Sync();
    }
}

// Needed before code that uses model indexes or the selection: an item added a moment ago has no
// row in the views yet. The layout runs when rows were added and just for the visible view.
void TzkListView::Sync() const
{
    if (!m_model->Announce())
        return;
    if (m_style == vsReport)
        m_report->LayOutNow();
    else
        m_icons->LayOutNow();
}

// A thousand AddItem calls in a row post one event, because the flag stays set until the event
// arrives.
void TzkListView::ScheduleSync()
{
    if (m_syncScheduled)
        return;
    m_syncScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before Sync, so an item added while it runs can schedule again. If an update
            // has begun meanwhile, its EndUpdate takes over.
            m_syncScheduled = false;
            if (!Updating())
                Sync();
        },
        Qt::QueuedConnection);
}

// --- Selection -------------------------------------------------------------------------------

std::vector<char> TzkListView::SelectionFlags() const
{
    Sync();
    // One flag per item makes the result independent of how the selection is cut into ranges, and
    // overlapping ranges count a row once.
    std::vector<char> flags(size_t(ItemCount()), 0);
    const QItemSelection selection = m_report->selectionModel()->selection();
    for (const QItemSelectionRange &range : selection)
        for (int row = range.top(); row <= range.bottom() && row < ItemCount(); ++row)
            flags[size_t(row)] = 1;
    return flags;
}

bool TzkListView::IsSelected(int index) const
{
    Sync();
    return index >= 0 && index < ItemCount() && m_report->selectionModel()->isRowSelected(index, QModelIndex());
}

void TzkListView::SetSelected(int index, bool selected)
{
    Sync();
    if (index < 0 || index >= ItemCount())
        return;
    m_report->selectionModel()->select(m_model->index(index, 0),
                                       (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect)
                                           | QItemSelectionModel::Rows);
}

// Deselects the rows in a single step, with neighbours merged into ranges: 5, 3, 4, 9 is sorted
// and becomes 3 to 5 and 9 to 9. Rows outside the list are skipped. The list is taken by value
// because it is sorted here.
void TzkListView::DeselectItems(QList<int> items)
{
    Sync();
    const int lastColumn = m_model->columnCount() - 1;
    if (items.isEmpty() || lastColumn < 0)
        return;
    std::sort(items.begin(), items.end());
    QItemSelection runs;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const int first = items[i];
        if (first < 0 || first >= ItemCount())
            continue;
        int last = first;
        // Comparing with last + 1 takes in the next row and also a duplicate, for which `last`
        // stays where it is.
        while (i + 1 < items.size() && items[i + 1] <= last + 1 && items[i + 1] < ItemCount())
            last = std::max(last, items[++i]);
        runs.append(QItemSelectionRange(m_model->index(first, 0), m_model->index(last, lastColumn)));
    }
    if (!runs.isEmpty())
        m_report->selectionModel()->select(runs, QItemSelectionModel::Deselect);
}

// Rebuilds the selection from the fewest ranges that cover the same rows. Rows 4, 5 and 6 picked
// singly may stand as three ranges and become one, which makes later work on the selection
// cheaper.
void TzkListView::CompactSelection()
{
    const std::vector<char> flags = SelectionFlags();
    const int count = int(flags.size());
    const int lastColumn = m_model->columnCount() - 1;
    if (lastColumn < 0)
        return;
    QItemSelection runs;
    for (int first = 0; first < count; ++first) {
        if (!flags[size_t(first)])
            continue;
        int last = first;
        while (last + 1 < count && flags[size_t(last + 1)])
            ++last;
        runs.append(QItemSelectionRange(m_model->index(first, 0), m_model->index(last, lastColumn)));
        // The loop's increment then passes over the row after the run, already known to be
        // unselected or past the end.
        first = last;
    }
    QItemSelectionModel *model = m_report->selectionModel();
    if (runs.size() < model->selection().size()) {
        // The same rows in fewer ranges. A ClearAndSelect would work out
        // what changed by comparing every old range with every other, a
        // cost that grows with the square of the rows picked one by one;
        // cleared first, neither step has anything to compare.
        {
            // Without the blocker OnChange would be called with an empty selection in between. The
            // inner block ends its life before select, whose signal does go out.
            const QSignalBlocker quiet(model);
            model->clearSelection();
        }
        model->select(runs, QItemSelectionModel::Select);
    }
}

int TzkListView::SelCount() const
{
    const std::vector<char> flags = SelectionFlags();
    return int(std::count(flags.begin(), flags.end(), 1));
}

QList<int> TzkListView::SelectedItems() const
{
    const std::vector<char> flags = SelectionFlags();
    QList<int> items;
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i])
            items << int(i);
    return items;
}

QList<TzkListItem> TzkListView::SelectedItemsData() const
{
    QList<TzkListItem> items;
    for (int i : SelectedItems())
        items << m_model->Items[size_t(i)];
    return items;
}

void TzkListView::ClearSelection()
{
    m_report->selectionModel()->clearSelection();
}

void TzkListView::SelectAll()
{
    // While a caption is being edited the list's selection is left alone.
    if (IsEditing() || !m_multiSelect)
        return;
    Sync();
    if (ItemCount() == 0)
        return;
    const QItemSelection all(m_model->index(0, 0), m_model->index(ItemCount() - 1, m_model->columnCount() - 1));
    m_report->selectionModel()->select(all, QItemSelectionModel::ClearAndSelect);
}

int TzkListView::ItemFocused() const
{
    const QModelIndex current = m_report->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// Moves the focus without touching the selection; an index outside the list removes the focus.
void TzkListView::SetItemFocused(int index)
{
    Sync();
    if (index < 0 || index >= ItemCount())
        m_report->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    else
        m_report->selectionModel()->setCurrentIndex(m_model->index(index, 0), QItemSelectionModel::NoUpdate);
}

void TzkListView::MakeVisible(int index)
{
    Sync();
    if (index >= 0 && index < ItemCount())
        CurrentView()->scrollTo(m_model->index(index, 0));
}

// --- IzkSearchableList --------------------------------------------------------------------------

int TzkListView::SelectedIndex() const
{
    // Looks for the smallest top row, since ranges come in the order they were made, not by row:
    // with 8 to 9 and 2 to 4 the answer is 2. No selection gives -1.
    Sync();
    const QItemSelection selection = m_report->selectionModel()->selection();
    int first = -1;
    for (const QItemSelectionRange &range : selection)
        if (first < 0 || range.top() < first)
            first = range.top();
    return first;
}

QString TzkListView::ItemCaption(int index) const
{
    return Item(index).Caption;
}

QString TzkListView::ItemFirstSubItem(int index) const
{
    return Item(index).SubItem(0);
}

// Unlike SetItemFocused this also makes the row the sole selection, and it scrolls the row to the
// top of the view.
void TzkListView::ShowFoundItem(int index)
{
    Sync();
    if (index < 0 || index >= ItemCount())
        return;
    const QModelIndex at = m_model->index(index, 0);
    m_report->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    CurrentView()->scrollTo(at, QAbstractItemView::PositionAtTop);
}

// --- Sorting ---------------------------------------------------------------------------------

void TzkListView::ClickColumn(int column)
{
    // The sort state is the column number plus one, with a minus sign for descending; the shift is
    // needed because 0 has no sign. A first click on column 2 gives 3, the next one -3, and
    // another column starts ascending again.
    if (std::abs(m_sortID) == column + 1)
        m_sortID = -m_sortID;
    else
        m_sortID = column + 1;
    CustomSort();
    if (OnColumnClick)
        OnColumnClick(column);
}

void TzkListView::CustomSort()
{
    // A sort key beyond the columns leaves the order as it is.
    if (m_sortID == 0 || std::abs(m_sortID) > ColumnCount())
        return;
    // Undoes the coding of ClickColumn: -3 means column 2, descending.
    SortBy(std::abs(m_sortID) - 1, m_sortID < 0, true);
}

// Sorts by caption in ascending order without asking OnCompare, and leaves the remembered sort
// column alone.
void TzkListView::AlphaSort()
{
    SortBy(0, false, false);
}

void TzkListView::SortBy(int column, bool descending, bool withOnCompare)
{
    Sync();
    const int count = ItemCount();
    if (count < 2)
        return;
    auto text = [&](int i) -> QString {
        const TzkListItem &item = m_model->Items[size_t(i)];
        return column == 0 ? item.Caption : item.SubItem(column - 1);
    };
    // Keys once per item, not per comparison.
    const bool numeric = column > 0 && (ColumnAlignment(column) & Qt::AlignRight);
    std::vector<double> numbers;
    std::optional<TextSortKeys> keys;
    // A sub-item column aligned to the right is taken as numeric; the caption column sorts as text
    // whatever its alignment.
    if (numeric) {
        numbers.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            numbers.push_back(numberOf(text(i)));
    } else {
        keys.emplace(captionCollator(), count, text);
    }
    // Swapping the operands keeps equal items in their present order in both directions, which
    // reversing a finished ascending order would not. OnCompare gets the rows unswapped, while
    // `result` already has the direction in it.
    auto compare = [&](int a, int b) {
        // Descending compares the other way round.
        const int x = descending ? b : a;
        const int y = descending ? a : b;
        int result = numeric ? compareNumbers(numbers[size_t(x)], numbers[size_t(y)]) : keys->compare(x, y);
        if (withOnCompare && OnCompare)
            OnCompare(a, b, result);
        return result;
    };
    std::vector<int> order;
    // tableOrder can supply the order without comparing pairs, but it knows nothing of OnCompare,
    // so a handler in use rules it out. When it returns false, the order is filled afresh and
    // sorted by comparison.
    if (!keys || (withOnCompare && OnCompare) || !keys->tableOrder(descending, order)) {
        order.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            order[size_t(i)] = i;
        // Row numbers are sorted, not items. The items stay put until Reorder, so the keys and
        // OnCompare can refer to rows by their old numbers throughout.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(a, b) < 0; });
    }
    // An order that changes nothing is dropped here, which spares the views a new layout and keeps
    // a waiting caption edit valid.
    bool moved = false;
    for (int i = 0; i < count && !moved; ++i)
        moved = order[size_t(i)] != i;
    if (!moved)
        return;
    ++m_generation;
    m_model->Reorder(order);
}

// --- Editing ---------------------------------------------------------------------------------

bool TzkListView::CanEditItem(int index) const
{
    // OnEditing is asked last, so it sees just existing rows of a list that may be edited; without
    // a handler the edit is allowed.
    if (m_readOnly || index < 0 || index >= ItemCount())
        return false;
    return !OnEditing || OnEditing(index);
}

void TzkListView::EditCaption(int index)
{
    Sync();
    if (!CanEditItem(index))
        return;
    QAbstractItemView *view = CurrentView();
    const QModelIndex at = m_model->index(index, 0);
    view->scrollTo(at);
    // Unlike SetItemFocused, the view's own setCurrentIndex also selects the row.
    view->setCurrentIndex(at);
    if (m_style == vsReport)
        m_report->EditNow(at);
    else
        m_icons->EditNow(at);
}

bool TzkListView::IsEditing() const
{
    return m_style == vsReport ? m_report->Editing() : m_icons->Editing();
}

// Finds the list whose caption editor `widget` is, or null. The walk ends at the nearest enclosing
// list, which must be editing and hold the widget inside its visible view's viewport, where Qt
// places item editors; a widget elsewhere in the list does not count.
TzkListView *TzkListView::OfCaptionEditor(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        auto *list = qobject_cast<TzkListView *>(w);
        if (!list)
            continue;
        return list->IsEditing() && list->CurrentView()->viewport()->isAncestorOf(widget) ? list : nullptr;
    }
    return nullptr;
}

void TzkListView::ItemEdited(int index, const QString &text)
{
    // Closing the editor with the same text is no edit, and OnEdited is not asked.
    if (text == m_model->Items[size_t(index)].Caption)
        return;
    if (!OnEdited) {
        SetItemCaption(index, text);
        return;
    }
    // The handler may talk to a server and show messages: it runs once the
    // editor has closed and no statement waits, on the item as it is then.
    const quint64 generation = m_generation;
    TDBWait::WhenNoneWaits(this, [this, index, text, generation] {
        // The delayed call knows its item by row number alone. If rows were inserted, moved,
        // sorted or deleted meanwhile, that number may mean another item, so the edit is dropped.
        // Appended items do not count, as they leave the number valid.
        if (generation != m_generation || index >= ItemCount())
            return;
        QString accepted = text;
        if (OnEdited(index, accepted))
            SetItemCaption(index, accepted);
    });
}

// True means the key is used up. OnKeyDown comes first, so it can take over even the copy and
// select-all keys.
bool TzkListView::HandleKey(QKeyEvent *event)
{
    if (OnKeyDown && OnKeyDown(event))
        return true;
    if (event->matches(QKeySequence::Copy)) {
        CopySelection();
        return true;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return true;
    }
    return false;
}

// --- Output ----------------------------------------------------------------------------------

void TzkListView::CopySelection()
{
    if (IsEditing())
        return;
    QStringList captions;
    for (int i : SelectedItems())
        captions << m_model->Items[size_t(i)].Caption;
    const QString text = captions.join(kCRLF);
    // With nothing selected, or only empty captions of a single row, the clipboard keeps what it
    // held.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

// Gives the rows to write in list order. They come from the vector, so items the views have not
// heard of yet are included.
std::vector<int> TzkListView::OutputRows(bool selectedOnly) const
{
    std::vector<int> rows;
    if (selectedOnly) {
        for (int i : SelectedItems())
            rows.push_back(i);
    } else {
        rows.resize(m_model->Items.size());
        std::iota(rows.begin(), rows.end(), 0);
    }
    return rows;
}

QString TzkListView::OutputText(bool HasTitle, QChar Delimiter, bool IsSelectedItemOnly) const
{
    TzkListOutput options;
    options.HasTitle = HasTitle;
    options.IsSelectedItemOnly = IsSelectedItemOnly;
    return OutputText(Delimiter, options);
}

QString TzkListView::OutputText(QChar Delimiter, const TzkListOutput &options) const
{
    const int columns = options.Columns > 0 ? options.Columns : ColumnCount();
    const bool blank = options.BlankLineBreaks;
    const std::vector<int> rows = OutputRows(options.IsSelectedItemOnly);
    // One allocation for the whole text: a hundred thousand statements
    // would otherwise be copied again at every growth.
    qsizetype size = 0;
    if (options.HasTitle)
        for (int c = 0; c < columns; ++c)
            size += ColumnCaption(c).size() + 1;
    for (int i : rows) {
        const TzkListItem &item = m_model->Items[size_t(i)];
        // Besides the caption a row needs columns - 1 delimiters and two characters for CR LF,
        // together columns + 1; with three columns that is four. Doubled quotes can exceed the
        // estimate, and the string then simply grows.
        size += item.Caption.size() + columns + 1;
        for (int k = 1; k < columns && k <= item.SubItems.size(); ++k)
            size += item.SubItems.at(k - 1).size();
    }
    QString text;
    text.reserve(size);
    // A value as the options write it: line breaks blanked (not in an
    // item's caption), quoted when it would still split its line or field.
    const auto append = [&](const QString &value, bool mayBlank) {
        if (!options.QuoteValues) {
            if (blank && mayBlank)
                AppendBlankedLineBreaks(text, value);
            else
                text += value;
            return;
        }
        AppendDelimitedValue(text, blank && mayBlank ? BlankedLineBreaks(value) : value, Delimiter);
    };
    if (options.HasTitle) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                text += Delimiter;
            append(ColumnCaption(c), true);
        }
        text += kCRLF;
    }
    const int count = int(rows.size());
    for (int n = 0; n < count; ++n) {
        if (options.OnItem && !options.OnItem(n, count))
            break;
        const TzkListItem &item = m_model->Items[size_t(rows[size_t(n)])];
        append(item.Caption, false);
        for (int k = 1; k < columns; ++k) {
            text += Delimiter;
            // The delimiter is already written, so a missing sub-item leaves an empty field and
            // later values stay in their columns.
            if (k > item.SubItems.size())
                continue;
            append(item.SubItems.at(k - 1), true);
        }
        text += kCRLF;
    }
    return text;
}

void TzkListView::OutputToClipboard(bool HasTitle, QChar Delimiter, bool IsSelectedItemOnly)
{
    QGuiApplication::clipboard()->setText(OutputText(HasTitle, Delimiter, IsSelectedItemOnly));
}

void TzkListView::OutputToExcelFile(const QString &SaveFile, bool HasTitle, bool IsSelectedItemOnly)
{
    TzkListOutput options;
    options.HasTitle = HasTitle;
    options.IsSelectedItemOnly = IsSelectedItemOnly;
    OutputToExcelFile(SaveFile, options);
}

int TzkListView::OutputToExcelFile(const QString &SaveFile, const TzkListOutput &options)
{
    const int columns = std::max(1, options.Columns > 0 ? options.Columns : ColumnCount());
    const bool blank = options.BlankLineBreaks;
    const std::vector<int> rows = OutputRows(options.IsSelectedItemOnly);
    TXlsxWorkbook book(SaveFile);
    book.AddSheet();
    // In constant-memory mode the widths go before the first row.
    QList<double> widths;
    // Divides pixels by 7 to get characters: a column of 140 pixels becomes 20 wide, while one of
    // 21 would get 3 and is raised to 4.
    for (int c = 0; c < ColumnCount(); ++c)
        widths << std::max(4.0, ColumnWidth(c) / 7.0);
    for (const auto &[column, width] : options.Widths) {
        // A width may name a column beyond the list's. With three list columns and a width for
        // column 5, columns 3 and 4 are filled in as 0, which the loop below skips, leaving them
        // at the workbook's default.
        if (column >= widths.size())
            widths.resize(column + 1, 0);
        if (column >= 0)
            widths[column] = width;
    }
    for (int c = 0; c < widths.size(); ++c)
        if (widths.at(c) > 0)
            book.SetColumnWidth(c, widths.at(c));
    int row = 0;
    if (options.HasTitle) {
        // Stops at the list's own columns, since options.Columns may ask for more and those have
        // no caption.
        for (int c = 0; c < std::min(columns, ColumnCount()); ++c)
            book.WriteString(row, c, blank ? BlankedLineBreaks(ColumnCaption(c)) : ColumnCaption(c));
        ++row;
    }
    const int count = int(rows.size());
    for (int n = 0; n < count; ++n) {
        if (options.OnItem && !options.OnItem(n, count))
            throw EAbort();
        const TzkListItem &item = m_model->Items[size_t(rows[size_t(n)])];
        // A column beyond the given kinds counts as text.
        const auto kind = [&options](int column) { return options.Kinds.value(column, TzkCellKind::Text); };
        WriteListCell(book, row, 0, blank ? BlankedLineBreaks(item.Caption) : item.Caption, kind(0));
        // Missing sub-items need no filler as they do in the text output, because a cell is
        // addressed by its column.
        for (int k = 1; k < columns && k <= item.SubItems.size(); ++k)
            WriteListCell(book, row, k, BlankedLineBreaks(item.SubItems.at(k - 1)), kind(k));
        ++row;
    }
    book.Save();
    return book.CutCount();
}

// Writes the item count and then image index, caption and sub-items of each item; DecodeDragItems
// must read them in the same order. The item's Data is not carried along. The caller takes
// ownership of the new object.
QMimeData *TzkListView::EncodeDragItems(const QList<TzkListItem> &items, const QString &type)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(items.size());
    for (const TzkListItem &item : items)
        out << qint32(item.ImageIndex) << item.Caption << item.SubItems;
    auto *data = new QMimeData;
    data->setData(type, bytes);
    return data;
}

TzkListView *TzkListView::FromDragSource(QObject *source)
{
    // A drag starts in one of the inner views, so the list is found by climbing the parents.
    for (QObject *o = source; o; o = o->parent())
        if (auto *view = qobject_cast<TzkListView *>(o))
            return view;
    return nullptr;
}

void TzkListView::SetDropEnabled(bool on)
{
    m_dropEnabled = on;
    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(m_report), static_cast<QAbstractItemView *>(m_icons)}) {
        view->setAcceptDrops(on);
        // Drops arrive at the viewport of a scrolling view, so it has to accept them as well as
        // the view.
        view->viewport()->setAcceptDrops(on);
        view->setDragDropMode(DragDropMode(m_dragEnabled, on));
    }
}

QList<TzkListItem> TzkListView::DecodeDragItems(const QMimeData *data, const QString &type)
{
    QList<TzkListItem> items;
    if (!data || !data->hasFormat(type))
        return items;
    QDataStream in(data->data(type));
    qint32 count = 0;
    in >> count;
    // The count comes from the data itself, so the stream's state is checked too: a stream that
    // ends early stops the loop instead of yielding blank items up to the count.
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        TzkListItem item;
        qint32 image = -1;
        in >> image >> item.Caption >> item.SubItems;
        item.ImageIndex = image;
        // An item cut off in the middle leaves the stream in error and is dropped; the complete
        // ones before it are returned.
        if (in.status() == QDataStream::Ok)
            items << item;
    }
    return items;
}
