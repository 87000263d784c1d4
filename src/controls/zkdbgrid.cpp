/*
 * Implements a data grid over QTableView whose rows are a window of records supplied by a data
 * link, while the vertical scroll bar stands for the whole data set. Notifications from the link,
 * the columns and the options end in a repaint, a RefreshData or a layout. InternalLayout maps the
 * fields, matches the columns to them, reshapes the model and sizes both headers. The delegate and
 * the headers hand painting back to the grid's Draw methods. Two lock counters keep a layout from
 * starting another one. Grid coordinates include the indicator column and title row; subtracting
 * m_indicatorOffset and m_titleOffset gives data coordinates.
 */
#include "controls/zkdbgrid.h"
#include "controls/zkdbgrid_inplace.h"

#include "controls/zkdbgrid_p.h"
#include "controls/zkdbgrid_shared.h"
#include "core/zkforms.h"
#include "core/zkoption.h"
#include "core/zksub_datetime.h"
#include "platform/fonts/fontmap.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <set>

namespace {

// One value shared by every grid in the process, not a setting of a single grid.
bool s_wholeRecordSelectedV = false;

// The result font of the options: the grids take it when a form sets up
// its controls.
const bool s_settingsRegistered = [] {
    // The bool around this call exists to have it run by an initializer. The callback's result
    // says whether the control was a grid and took the font.
    RegisterControlSettings([](QWidget *control) {
        auto *grid = qobject_cast<TzkDBGridV *>(control);
        if (!grid)
            return false;
        QFont font(FontMap::substitute(zkOption.DataFontName), zkOption.DataFontSize);
        font.setFixedPitch(true);
        grid->setFont(font);
        return true;
    });
    return true;
}();

// Control characters would show as boxes; a cell shows one line.
QString cellText(QString text)
{
    // Replaces one character by one, so the length stays the same: a, CR, LF, b becomes a, two
    // spaces, b.
    for (QChar &c : text) {
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    }
    return text;
}

// Draws one of the row markers on a transparent ground. DrawIndicatorCell picks the index: 0 for
// the active row, 1 while editing, 2 while inserting, 3 for a selected row, 4 for a row both
// active and selected.
QPixmap indicatorImage(int index)
{
    QPixmap image(6, 11);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    switch (index) {
    case 0: { // solid triangle pointing right
        const QPoint points[] = {{1, 1}, {1, 9}, {5, 5}};
        p.drawPolygon(points, 3);
        break;
    }
    case 1: // I-beam
        p.drawLine(0, 1, 5, 1);
        p.drawLine(0, 9, 5, 9);
        p.drawLine(2, 1, 2, 9);
        p.drawLine(3, 1, 3, 9);
        break;
    case 2: // small asterisk
        p.drawLine(3, 2, 3, 8);
        p.drawLine(0, 5, 5, 5);
        p.drawLine(1, 3, 5, 7);
        p.drawLine(1, 7, 5, 3);
        break;
    case 3: // filled dot
        p.drawEllipse(1, 3, 4, 4);
        break;
    default: // open chevron pointing right
        p.drawLine(1, 1, 4, 5);
        p.drawLine(4, 5, 1, 9);
        p.drawLine(2, 1, 5, 5);
        p.drawLine(5, 5, 2, 9);
        break;
    }
    return image;
}

} // namespace

TDBGridOptions TDBGridOptions::Default()
{
    return {dgEditing,  dgTitles, dgIndicator,     dgColumnResize, dgColLines,
            dgRowLines, dgTabs,   dgConfirmDelete, dgCancelOnExit};
}

// --- TzkGridCanvas ---------------------------------------------------------------

void TzkGridCanvas::Apply()
{
    // Carries the canvas fields over to the painter. Changing BrushColor, FontColor or Font has no
    // effect on the painter until this runs; TextOut does it itself, and FillRect passes its color
    // directly.
    Painter->setBrush(ColorToQColor(BrushColor));
    Painter->setPen(ColorToQColor(FontColor));
    Painter->setFont(Font);
}

void TzkGridCanvas::FillRect(const QRect &rect)
{
    Painter->fillRect(rect, ColorToQColor(BrushColor));
}

void TzkGridCanvas::TextOut(int x, int y, const QString &text)
{
    Apply();
    // drawText wants the baseline while y is the top of the text, so the ascent is added: y 2 with
    // an ascent of 12 draws at 14.
    Painter->drawText(x, y + QFontMetrics(Font).ascent(), cellText(text));
}

int TzkGridCanvas::TextWidth(const QString &text) const
{
    // Measures the text after the same replacement TextOut makes, so the width fits what is drawn.
    return QFontMetrics(Font).horizontalAdvance(cellText(text));
}

// --- TzkDBGridModel --------------------------------------------------------------

TzkDBGridModel::TzkDBGridModel(TzkDBGridV *grid)
    : QAbstractTableModel(grid)
    , m_grid(grid)
{
}

int TzkDBGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TzkDBGridModel::columnCount(const QModelIndex &parent) const
{
    // At least one column is reported even when there are none, which keeps the column clamp in
    // UpdateActive from getting a negative upper bound.
    return parent.isValid() ? 0 : qMax(1, int(m_columns.size()));
}

QVariant TzkDBGridModel::data(const QModelIndex &index, int role) const
{
    // Tested against m_columns and not columnCount, because the one column reported for an empty
    // grid has no TColumn behind it.
    if (!index.isValid() || index.column() >= int(m_columns.size()))
        return QVariant();
    TColumn *column = m_columns[size_t(index.column())];
    if (role == Qt::TextAlignmentRole) {
        switch (column->Alignment()) {
        case taRightJustify: return int(Qt::AlignRight | Qt::AlignVCenter);
        case taCenter: return int(Qt::AlignCenter);
        default: return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    // The row is a position in the link's buffer, not a record number. A negative record means the
    // row has none and shows an empty text.
    const TRecordId record = m_grid->DataLink()->BufferRecord(index.row());
    const TField *field = record >= 0 ? column->Field() : nullptr;
    return field ? field->TextAt(record) : QString();
}

QVariant TzkDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < int(m_columns.size()))
        return m_columns[size_t(section)]->Title()->Caption();
    return QVariant();
}

// Takes over the column list and row count. A different list resets the model; the same list goes
// through the smaller row signals, and captions and cells are announced again because the columns
// may have changed in place.
void TzkDBGridModel::SetShape(int rows, const std::vector<TColumn *> &columns)
{
    rows = qMax(1, rows);
    // Compares the column pointers and their order, not what the columns contain.
    if (columns != m_columns) {
        beginResetModel();
        m_columns = columns;
        m_rows = rows;
        endResetModel();
        return;
    }
    SetRows(rows);
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    CellsChanged();
}

void TzkDBGridModel::SetRows(int rows)
{
    // Signals just the difference and keeps at least one row: going from 5 to 8 inserts rows 5 to
    // 7, and going back removes the same ones.
    rows = qMax(1, rows);
    if (rows > m_rows) {
        beginInsertRows(QModelIndex(), m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        beginRemoveRows(QModelIndex(), rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    }
}

void TzkDBGridModel::CellsChanged()
{
    emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
}

// --- TzkDBGridDelegate -----------------------------------------------------------

TzkDBGridDelegate::TzkDBGridDelegate(TzkDBGridV *grid)
    : QStyledItemDelegate(grid)
    , m_grid(grid)
{
}

void TzkDBGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The grid paints the complete cell, so the base delegate is not called. With titles and
    // indicator shown, model cell (0, 0) becomes grid cell (1, 1).
    m_grid->DrawCell(painter, option.rect, index.column() + m_grid->IndicatorOffset(),
                     index.row() + m_grid->TitleOffset());
}

QSize TzkDBGridDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    return QSize(m_grid->ColWidths(index.column() + m_grid->IndicatorOffset()), m_grid->DefaultRowHeight());
}

// --- TzkDBGridV ------------------------------------------------------------------

TzkDBGridV::TzkDBGridV(QWidget *parent)
    : QTableView(parent)
    , m_dataLink(std::make_unique<TGridDataLink>(static_cast<IzkDBGridLink *>(this)))
    , m_columns(std::make_unique<TDBGridColumns>(this))
    , m_bookmarks(std::make_unique<TBookmarkList>(static_cast<IzkDBGridLink *>(this), m_dataLink.get()))
    , m_model(new TzkDBGridModel(this))
    , m_delegate(new TzkDBGridDelegate(this))
    , m_title(new TzkDBGridTitle(this))
    , m_indicator(new TzkDBGridIndicator(this))
{
    Q_UNUSED(s_settingsRegistered)
    m_options = TDBGridOptions::Default() + dgAlwaysShowEditor;
    setHorizontalHeader(m_title);
    setVerticalHeader(m_indicator);
    setItemDelegate(m_delegate);
    setModel(m_model);
    // Presses select nothing of Qt's: the grid keeps its own selection.
    disconnect(m_title, &QHeaderView::sectionPressed, this, nullptr);
    disconnect(m_title, &QHeaderView::sectionEntered, this, nullptr);
    disconnect(m_title, &QHeaderView::sectionHandleDoubleClicked, this, nullptr);
    disconnect(m_indicator, &QHeaderView::sectionPressed, this, nullptr);
    disconnect(m_indicator, &QHeaderView::sectionEntered, this, nullptr);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setAutoScroll(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Off until UpdateScrollBar finds more records than fit on the screen.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, &TzkDBGridV::ScrollBarThumbReleased);
    // A section resized in the header is written back to the columns.
    connect(m_title, &QHeaderView::sectionResized, this, [this](int section) { ColWidthsChanged(section); });
    connect(m_title, &QHeaderView::sectionMoved, this, [this](int logical, int oldVisual, int newVisual) {
        // The header only proposes the move: the columns make it.
        const QSignalBlocker block(m_title);
        // Puts the section back so that visual and logical positions stay equal; the code here
        // uses a section number directly as a column index. The blocker keeps this second move
        // from arriving in the same handler.
        m_title->moveSection(newVisual, oldVisual);
        // Queued, so the columns move after the header has finished handling the drag and not in
        // the middle of its signal.
        QMetaObject::invokeMethod(
            this, [this, logical, newVisual] { ColumnMoved(logical, newVisual); }, Qt::QueuedConnection);
    });
    QPalette p = palette();
    p.setColor(QPalette::Base, ColorToQColor(m_color));
    setPalette(p);
    // Lets eventFilter catch wheel events that land on the scroll bar.
    verticalScrollBar()->installEventFilter(this);
    applyBaseOptions();
    RequestLayout();
}

TzkDBGridV::~TzkDBGridV()
{
    // Gone before the view: nothing reaches a grid half taken down. The
    // editor is told too: hiding it while the grid dies moves the focus, and
    // its focus-out handler must not call back into this grid.
    if (m_inplaceEdit)
        m_inplaceEdit->GridGone();
    // The bookmark list was given a raw pointer to the link, so it has to go before the link does.
    m_bookmarks.reset();
    m_dataLink.reset();
}

const QList<QPixmap> &TzkDBGridV::IndicatorImages()
{
    // Built on first use because a QPixmap needs a running application. The order in the list is
    // the numbering DrawIndicatorCell uses.
    static const QList<QPixmap> images = [] {
        QList<QPixmap> list;
        for (int i = 0; i < 5; ++i)
            list << indicatorImage(i);
        return list;
    }();
    return images;
}

bool TzkDBGridV::WholeRecordSelectedV()
{
    return s_wholeRecordSelectedV;
}

void TzkDBGridV::SetWholeRecordSelectedV(bool value)
{
    s_wholeRecordSelectedV = value;
}

void TzkDBGridV::SetDataSource(TDataSource *source)
{
    if (source == DataSource())
        return;
    // The marked records belong to the old source, so they are dropped before the link is
    // switched.
    m_bookmarks->Clear();
    m_dataLink->SetDataSource(source);
}

bool TzkDBGridV::ValidFieldIndex(int fieldIndex) const
{
    // Searches the link's mapping, so a field that exists in the data set but is not mapped to the
    // grid counts as invalid.
    for (int i = 0; i < m_dataLink->FieldCount(); ++i) {
        if (m_dataLink->FieldMapIndex(i) == fieldIndex)
            return true;
    }
    return false;
}

void TzkDBGridV::applyBaseOptions()
{
    // One option governs both resizing and moving of the title sections.
    const bool resize = m_options.Has(dgColumnResize);
    m_title->setSectionsMovable(resize);
    m_title->setSectionResizeMode(resize ? QHeaderView::Interactive : QHeaderView::Fixed);
    setTabKeyNavigation(m_options.Has(dgTabs));
}

void TzkDBGridV::SetOptions(TDBGridOptions value)
{
    if (value == m_options)
        return;
    // Row selection rules out editing. The editing options are removed before the value is stored,
    // so a caller that reads the options back may find fewer than it set.
    if (value.Has(dgRowSelect)) {
        value.Exclude(dgEditing);
        value.Exclude(dgAlwaysShowEditor);
    }
    // Marks have a meaning in multi-select mode alone, so leaving that mode clears them.
    if (m_options.Has(dgMultiSelect) && !value.Has(dgMultiSelect))
        m_bookmarks->Clear();
    const TDBGridOptions old = m_options;
    m_options = value;
    applyBaseOptions();
    bool layout = false;
    // These options change offsets, sizes or the editor and need a layout. A change in the
    // remaining ones is met by the repaint below.
    for (TDBGridOption o : {dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColLines, dgRowLines, dgRowSelect,
                            dgAlwaysShowSelection})
        layout = layout || old.Has(o) != value.Has(o);
    if (layout)
        RequestLayout();
    viewport()->update();
}

void TzkDBGridV::SetReadOnly(bool value)
{
    if (value == m_readOnly)
        return;
    m_readOnly = value;
    RequestLayout();
}

void TzkDBGridV::SetColor(TColor value)
{
    m_color = value;
    QPalette p = palette();
    // Base fills the part of the viewport no cell covers; m_color itself is used for cells without
    // a column.
    p.setColor(QPalette::Base, ColorToQColor(value));
    setPalette(p);
    viewport()->update();
}

void TzkDBGridV::SetFixedColor(TColor value)
{
    m_fixedColor = value;
    m_title->viewport()->update();
    m_indicator->viewport()->update();
}

void TzkDBGridV::SetTitleFont(const QFont &value)
{
    m_titleFont = value;
    m_titleFontAssigned = true;
    // With titles hidden the title height can wait, because turning dgTitles on runs a layout
    // anyway.
    if (m_options.Has(dgTitles))
        RequestLayout();
}

void TzkDBGridV::SetDefaultColWidth(int value)
{
    if (value == m_defaultColWidth)
        return;
    m_defaultColWidth = value;
    RequestLayout();
}

int TzkDBGridV::ColCount() const
{
    // Counts in grid coordinates: three columns with an indicator give 4. RowCount adds the title
    // row in the same way.
    return m_columns->Count() + m_indicatorOffset;
}

int TzkDBGridV::RowCount() const
{
    return m_model->rowCount() + m_titleOffset;
}

int TzkDBGridV::Row() const
{
    // Without an active record the first data row is reported.
    return qMax(0, m_dataLink->ActiveRecord()) + m_titleOffset;
}

int TzkDBGridV::VisibleRowCount() const
{
    // Counts whole rows: a viewport of 105 pixels with rows of 20 gives 5. The inner minimum
    // avoids a division by zero, and the outer one keeps a very low grid at one row.
    return qMax(1, viewport()->height() / qMax(1, m_defaultRowHeight));
}

int TzkDBGridV::ColWidths(int col) const
{
    if (col < m_indicatorOffset)
        return IndicatorWidth;
    const int d = col - m_indicatorOffset;
    // Hidden columns and columns past the end have width 0.
    if (d >= m_model->columnCount() || m_title->isSectionHidden(d))
        return 0;
    return m_title->sectionSize(d);
}

bool TzkDBGridV::TabStops(int col) const
{
    const int d = col - m_indicatorOffset;
    // m_tabStops is filled by ApplyColumnAttributes during a layout, so an index past its end
    // answers false.
    return d >= 0 && d < int(m_tabStops.size()) && m_tabStops[size_t(d)];
}

QRect TzkDBGridV::CellRect(int col, int row) const
{
    return DBGridCellRect(this, m_indicatorOffset, m_titleOffset, col, row);
}

TGridCoord TzkDBGridV::MouseCoord(int x, int y) const
{
    return DBGridMouseCoord(this, m_indicatorOffset, m_titleOffset, x, y);
}

TField *TzkDBGridV::SelectedField() const
{
    const int index = SelectedIndex();
    if (index < 0 || index >= m_columns->Count())
        return nullptr;
    return m_columns->Items(index)->Field();
}

void TzkDBGridV::SetSelectedIndex(int value)
{
    MoveToColumn(value + m_indicatorOffset, 0);
}

void TzkDBGridV::SetSelectedField(TField *value)
{
    if (!value)
        return;
    for (int i = 0; i < m_columns->Count(); ++i) {
        if (m_columns->Items(i)->Field() == value)
            MoveToColumn(i + m_indicatorOffset, 0);
    }
}

// --- Layout ----------------------------------------------------------------------

void TzkDBGridV::BeginUpdate()
{
    ++m_updateLock;
}

void TzkDBGridV::EndUpdate()
{
    if (m_updateLock > 0)
        --m_updateLock;
}

void TzkDBGridV::BeginLayout()
{
    // Each level takes one update lock as well, and the first level also holds back the columns'
    // own notifications. Every call must be paired with EndLayout or CancelLayout.
    BeginUpdate();
    if (m_layoutLock == 0)
        m_columns->BeginUpdate();
    ++m_layoutLock;
}

void TzkDBGridV::EndLayout()
{
    if (m_layoutLock <= 0)
        return;
    // Runs on the normal path and after an exception, so a failed layout does not leave the grid
    // locked. The columns are released while m_layoutLock is still 1, which keeps their
    // notifications from acquiring a new layout.
    const auto finish = [this] {
        if (m_layoutLock == 1)
            m_columns->EndUpdate();
        --m_layoutLock;
        EndUpdate();
    };
    try {
        // The work is done at the outermost level while the locks are still held, so a
        // RequestLayout made from inside InternalLayout does nothing.
        if (m_layoutLock == 1)
            InternalLayout();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// Unwinds one level like EndLayout but skips InternalLayout, even at the outermost level.
void TzkDBGridV::CancelLayout()
{
    if (m_layoutLock <= 0)
        return;
    if (m_layoutLock == 1)
        m_columns->EndUpdate();
    --m_layoutLock;
    EndUpdate();
}

bool TzkDBGridV::AcquireLayoutLock()
{
    // Succeeds when neither lock is held. The caller then owes one EndLayout, as ColWidthsChanged
    // shows.
    if (m_updateLock != 0 || m_layoutLock != 0)
        return false;
    BeginLayout();
    return true;
}

void TzkDBGridV::RequestLayout()
{
    // A request made while a lock is held is dropped and not remembered; EndUpdate by itself does
    // not make up for it.
    if (AcquireLayoutLock())
        EndLayout();
}

// Tells the link which fields the grid shows: by name for each given column, or the data set's
// visible fields in their order. It must be called with an active link, since the data set is used
// without a check.
void TzkDBGridV::MapFields()
{
    TFDQuery *dataSet = m_dataLink->DataSet();
    if (m_columns->State() == csCustomized) {
        m_dataLink->SetSparseMap(true);
        for (int i = 0; i < m_columns->Count(); ++i)
            m_dataLink->AddMapping(m_columns->Items(i)->FieldName());
    } else {
        m_dataLink->SetSparseMap(false);
        for (int i = 0; i < dataSet->FieldCount(); ++i) {
            TField *field = dataSet->Fields(i);
            if (field->Visible())
                m_dataLink->AddMapping(field);
        }
    }
}

void TzkDBGridV::InternalLayout()
{
    // A default column before a given one: the given ones are the layout.
    bool seenDefault = false, mixed = false;
    // The order matters: a default column after a given one leaves mixed false, while a default
    // column before a given one sets it, and then the default ones are removed.
    for (int i = 0; i < m_columns->Count(); ++i) {
        if (!m_columns->Items(i)->IsStored())
            seenDefault = true;
        else if (seenDefault)
            mixed = true;
    }
    if (mixed) {
        // Runs backwards so that a deletion does not shift the columns still to be visited.
        for (int i = m_columns->Count() - 1; i >= 0; --i) {
            if (!m_columns->Items(i)->IsStored())
                m_columns->Delete(i);
        }
    }
    // Set before the columns are touched, because the conversions between grid and data columns
    // depend on it.
    m_indicatorOffset = m_options.Has(dgIndicator) ? 1 : 0;
    m_dataLink->ClearMapping();
    if (m_dataLink->Active())
        MapFields();

    if (m_columns->State() == csCustomized) {
        // Each finds its field again by name when asked.
        for (int i = 0; i < m_columns->Count(); ++i)
            m_columns->Items(i)->m_field = nullptr;
    } else {
        if (!m_dataLink->Active()) {
            m_columns->Clear();
        } else {
            // Columns whose field is missing or no longer mapped are removed first; the loop below
            // then reuses the remaining ones, so their column objects survive the layout.
            std::set<int> mapped;
            for (int i = 0; i < m_dataLink->FieldCount(); ++i)
                mapped.insert(m_dataLink->FieldMapIndex(i));
            for (int i = m_columns->Count() - 1; i >= 0; --i) {
                const TField *f = m_columns->Items(i)->m_field;
                if (!f || !mapped.count(f->Index()))
                    m_columns->Delete(i);
            }
        }
        int n = m_dataLink->FieldCount();
        if (n == 0 && m_columns->Count() == 0)
            n = 1; // an empty grid keeps one column
        for (int j = 0; j < n; ++j) {
            TField *field = m_dataLink->Fields(j);
            int found = -1;
            if (field) {
                // Positions before j are already settled, so the search starts at j. With columns
                // A, B and fields B, A, C: B is found at 1 and moved to 0, A is then found at 1,
                // and C is appended at 2.
                for (int k = j; k < m_columns->Count(); ++k) {
                    if (m_columns->Items(k)->m_field == field) {
                        found = k;
                        break;
                    }
                }
            }
            if (found < 0) {
                TColumn *column = m_columns->AddDefaultColumn();
                found = m_columns->Count() - 1;
                if (field)
                    column->SetField(field);
            }
            m_columns->MoveItem(found, j);
        }
    }

    m_visibleColumns.clear();
    // Holds the hidden columns too. The model and the title header number sections by position
    // among all columns, so leaving one out would shift those after it.
    std::vector<TColumn *> all;
    for (int i = 0; i < m_columns->Count(); ++i) {
        TColumn *column = m_columns->Items(i);
        all.push_back(column);
        if (column->Showing())
            m_visibleColumns.push_back(column);
    }
    m_titleOffset = m_options.Has(dgTitles) ? 1 : 0;

    // Heights: a row is the text height plus 3 (and its line); the title row
    // fits the tallest title font.
    m_defaultRowHeight = QFontMetrics(font()).height() + 3 + (m_options.Has(dgRowLines) ? 1 : 0);
    m_titleHeight = 0;
    // The tallest font among the shown columns decides, with 4 pixels added: font heights 13 and
    // 16 give 20. Without a shown column the grid's title font is used.
    for (TColumn *column : m_visibleColumns)
        m_titleHeight = qMax(m_titleHeight, QFontMetrics(column->Title()->Font()).height() + 4);
    if (m_visibleColumns.empty())
        m_titleHeight = QFontMetrics(TitleFont()).height() + 4;
    m_indicator->setMinimumSectionSize(1);
    m_indicator->setDefaultSectionSize(m_defaultRowHeight);
    m_title->setVisible(m_options.Has(dgTitles));
    m_indicator->setVisible(m_options.Has(dgIndicator));

    // Keeps the present row count for now; UpdateRowCount sets the final one further down, once
    // the row height and viewport size are known.
    m_model->SetShape(m_model->rowCount(), all);
    // Keeps the current column on a data column. The inner maximum stops the upper bound from
    // falling below the lower one, which qBound requires.
    m_col = qBound(m_indicatorOffset, m_col, qMax(m_indicatorOffset, ColCount() - 1));
    ApplyColumnAttributes();
    m_title->updateGeometry();
    // Comes before UpdateRowCount, which derives the number of rows from the viewport height that
    // this settles.
    updateGeometries();
    UpdateRowCount();
    UpdateScrollBar();
    UpdateActive();
    viewport()->update();
    m_title->viewport()->update();
    m_indicator->viewport()->update();
}

void TzkDBGridV::ApplyColumnAttributes()
{
    const int count = m_columns->Count();
    m_tabStops.assign(size_t(count), false);
    // A date and time field with a display width of 18 gets the length of the format pattern:
    // dd.mm.yyyy hh:nn gives 16.
    const QString dateTime = FormatSettings.ShortDateFormat + QLatin1Char(' ') + FormatSettings.ShortTimeFormat;
    for (int i = 0; i < count; ++i) {
        TColumn *column = m_columns->Items(i);
        TField *field = column->Field();
        if (field && IsDateTimeField(field->DataType()) && field->DisplayWidth() == 18)
            field->SetDisplayWidth(int(dateTime.size()));
        // A column is a tab stop when it is shown and both it and its field can be written, and
        // the link is active.
        m_tabStops[size_t(i)] =
            column->Showing() && !column->ReadOnly() && m_dataLink->Active() && field && !field->ReadOnly();
        const int width = column->Width();
        if (i < m_model->columnCount()) {
            // A negative column width means hidden. The section is hidden and its size left alone.
            m_title->setSectionHidden(i, width < 0);
            if (width >= 0)
                m_title->resizeSection(i, width);
        }
    }
}

// Sizes the link's buffer to the visible rows and takes as many model rows as the link then holds,
// which can be fewer. A closed or empty data set leaves one blank row.
void TzkDBGridV::UpdateRowCount()
{
    int records = 1;
    if (m_dataLink->Active() && m_dataLink->DataSet()->RecordCount() > 0) {
        m_dataLink->SetBufferCount(VisibleRowCount());
        records = m_dataLink->RecordCount();
    }
    m_model->SetRows(records);
    UpdateActive();
}

void TzkDBGridV::UpdateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    if (!m_dataLink->Active()) {
        if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return;
    }
    TFDQuery *dataSet = m_dataLink->DataSet();
    const qint64 count = dataSet->RecordCount();
    const int page = VisibleRowCount();
    // Scroll bars count in int, so a larger record count is cut to INT_MAX.
    const int max = int(qMin<qint64>(count, INT_MAX));
    // Values set here describe the data position and must not look like scrolling by the user.
    const QSignalBlocker block(bar);
    bar->setRange(1, qMax(1, max));
    bar->setPageStep(page);
    bar->setSingleStep(1);
    const qint64 first = m_dataLink->FirstPosition();
    const int active = m_dataLink->ActiveRecord();
    // The bar counts from 1: a window starting at 40 with active row 3 puts it at 44.
    bar->setValue(int(qMin<qint64>(first + qMax(0, active) + 1, INT_MAX)));
    const Qt::ScrollBarPolicy policy = count > page ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    // Set on a real change only, since a new policy can resize the viewport and lead back here
    // through updateGeometries.
    if (verticalScrollBarPolicy() != policy)
        setVerticalScrollBarPolicy(policy);
}

void TzkDBGridV::UpdateActive()
{
    // While the draw handlers run, the data set is switched to the record being painted, and the
    // current cell must not follow it.
    if (m_painting)
        return;
    const int row = qMax(0, m_dataLink->ActiveRecord());
    const int col = qBound(0, m_col - m_indicatorOffset, m_model->columnCount() - 1);
    const QModelIndex index = m_model->index(qMin(row, m_model->rowCount() - 1), col);
    // NoUpdate moves Qt's current index without selecting anything; highlighting is decided by
    // IsCellHighlighted.
    if (currentIndex() != index)
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    UpdateEditor();
}

void TzkDBGridV::RefreshData()
{
    // Comes first because it sets the link's buffer size, on which the scroll bar position and the
    // active row depend.
    UpdateRowCount();
    UpdateScrollBar();
    UpdateActive();
    m_model->CellsChanged();
    viewport()->update();
    m_indicator->viewport()->update();
}

void TzkDBGridV::updateGeometries()
{
    QTableView::updateGeometries();
    // Every row of the window is on screen: the view itself never scrolls
    // vertically, the scroll bar stands for the data set's records.
    m_indicator->setOffset(0);
    // The base class has just set the bar up for the table's rows, so the range for the data set's
    // records has to be put back.
    UpdateScrollBar();
    UpdateEditor();
}

void TzkDBGridV::scrollContentsBy(int dx, int)
{
    // The vertical part is dropped: a new bar value changes which records the rows show, not where
    // the rows lie.
    QTableView::scrollContentsBy(dx, 0);
}

void TzkDBGridV::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    QScrollBar *bar = verticalScrollBar();
    const int value = bar->value();
    QTableView::scrollTo(index, hint);
    // The base call may move the vertical bar to reveal a row, but its value stands for a record.
    // It is put back without a signal; horizontal scrolling stays as the base class made it.
    const QSignalBlocker block(bar);
    bar->setValue(value);
}

bool TzkDBGridV::viewportEvent(QEvent *event)
{
    const bool result = QTableView::viewportEvent(event);
    // Runs after the base class, when the viewport has its new size. Under an update lock the row
    // count is left alone.
    if (event->type() == QEvent::Resize && m_updateLock == 0) {
        UpdateRowCount();
        UpdateScrollBar();
    }
    return result;
}

void TzkDBGridV::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    m_title->viewport()->update();
}

void TzkDBGridV::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Columns take the grid's font by default, the titles too unless
        // a title font was given.
        BeginLayout();
        // Unlike RequestLayout, this pair lays out even when BeginUpdate alone is in force; inside
        // another layout the outer EndLayout does the work.
        EndLayout();
    } else if (event->type() == QEvent::EnabledChange) {
        viewport()->update();
    }
}

bool TzkDBGridV::eventFilter(QObject *watched, QEvent *event)
{
    // The wheel over the scroll bar moves the records as over the cells.
    if (watched == verticalScrollBar() && event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent *>(event));
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

// --- Link notifications ------------------------------------------------------------

void TzkDBGridV::LinkActive(bool active)
{
    m_bookmarks->ResetForLink(active);
    m_selecting = false;
    try {
        RequestLayout();
    } catch (...) {
        // The bar is brought up to date even when the layout fails, and the exception then goes on
        // to the caller.
        UpdateScrollBar();
        throw;
    }
    UpdateScrollBar();
}

void TzkDBGridV::DataChanged()
{
    RefreshData();
}

void TzkDBGridV::EditingChanged()
{
    // The edit state shows in the indicator's marker, so the cells need no repaint.
    if (m_options.Has(dgIndicator))
        m_indicator->viewport()->update();
}

void TzkDBGridV::RecordChanged(TField *field)
{
    // A null field stands for the whole record. Otherwise each column whose cached field matches
    // is repainted, which can be more than one.
    if (!field) {
        viewport()->update();
    } else {
        for (int i = 0; i < m_columns->Count(); ++i) {
            if (m_columns->Items(i)->m_field == field)
                InvalidateColumn(i + m_indicatorOffset);
        }
    }
    m_model->CellsChanged();
    UpdateEditor();
}

void TzkDBGridV::LayoutChanged()
{
    // The flag tells code run by the layout that the data set asked for it. The old value is
    // restored on both paths, so nested calls leave the outer one's flag intact.
    const bool old = m_layoutFromDataset;
    m_layoutFromDataset = true;
    try {
        RequestLayout();
    } catch (...) {
        m_layoutFromDataset = old;
        throw;
    }
    m_layoutFromDataset = old;
}

void TzkDBGridV::UpdateData()
{
    DBGridUpdateData(SelectedField(), m_editText);
}

void TzkDBGridV::InvalidateSelection()
{
    viewport()->update();
    m_indicator->viewport()->update();
}

void TzkDBGridV::InvalidateCurrentRecord()
{
    InvalidateRow(Row());
}

void TzkDBGridV::InvalidateColumn(int col)
{
    // Takes a grid column, so the indicator gives a negative number and is ignored.
    const int d = col - m_indicatorOffset;
    if (d < 0 || d >= m_model->columnCount())
        return;
    viewport()->update(QRect(columnViewportPosition(d), 0, columnWidth(d), viewport()->height()));
}

void TzkDBGridV::InvalidateRow(int row)
{
    const int r = row - m_titleOffset;
    if (r < 0 || r >= m_model->rowCount())
        return;
    viewport()->update(QRect(0, rowViewportPosition(r), viewport()->width(), rowHeight(r)));
    // The indicator is a widget of its own and needs its own update for the same row.
    m_indicator->viewport()->update(QRect(0, rowViewportPosition(r), m_indicator->width(), rowHeight(r)));
}

void TzkDBGridV::ColumnChanged(TColumn *column)
{
    const int i = column->Index();
    if (i < 0)
        return;
    InvalidateColumn(i + m_indicatorOffset);
    if (i < m_model->columnCount()) {
        const int width = column->Width();
        m_title->setSectionHidden(i, width < 0);
        // A changed section size raises sectionResized, so ColWidthsChanged follows from here
        // unless a lock is held.
        if (width >= 0)
            m_title->resizeSection(i, width);
    }
    m_title->viewport()->update();
}

void TzkDBGridV::ColWidthsChanged(int)
{
    // Sizes the layout itself sets arrive here too; the lock test keeps them from being written
    // back. A closed grid with default columns has no widths worth keeping.
    if (!(m_dataLink->Active() || m_columns->State() == csCustomized) || !AcquireLayoutLock())
        return;
    try {
        for (int i = 0; i < m_columns->Count() && i < m_model->columnCount(); ++i) {
            // A hidden section has size 0, which would overwrite the column's own width.
            if (!m_title->isSectionHidden(i))
                m_columns->Items(i)->SetWidth(m_title->sectionSize(i));
        }
    } catch (...) {
        EndLayout();
        throw;
    }
    EndLayout();
}

void TzkDBGridV::ColumnMoved(int fromIndex, int toIndex)
{
    // The call comes through the event queue, so the columns may have changed since the drag; the
    // source index is therefore checked again.
    if (fromIndex < 0 || fromIndex >= m_columns->Count() || fromIndex == toIndex)
        return;
    m_columns->Items(fromIndex)->SetIndex(toIndex);
    if (OnColumnMoved)
        OnColumnMoved(fromIndex, toIndex);
}

// --- Painting --------------------------------------------------------------------

bool TzkDBGridV::ShowsSelection() const
{
    return m_options.Has(dgAlwaysShowSelection) || hasFocus();
}

// A cell is highlighted for one of two reasons: its record is marked in multi-select mode, or it
// is the current cell, where dgRowSelect extends that to the current row. The result is then
// limited to the selected field range.
bool TzkDBGridV::IsCellHighlighted(int dataCol, int dataRow) const
{
    bool highlighted = false;
    if (m_options.Has(dgMultiSelect) && m_dataLink->Active()) {
        const TRecordId record = m_dataLink->BufferRecord(dataRow);
        highlighted = record >= 0 && m_bookmarks->Contains(record);
    }
    if (!highlighted) {
        const bool current = m_dataLink->Active() && dataRow == m_dataLink->ActiveRecord()
                             && (m_options.Has(dgRowSelect) || dataCol == m_col - m_indicatorOffset);
        // Under an update lock the highlight of the current cell is held back unless whole rows
        // are selected.
        highlighted = current && ShowsSelection() && (m_updateLock == 0 || m_options.Has(dgRowSelect));
    }
    // Selected records count across the field range only, unless whole
    // records are selected.
    return highlighted
           && (s_wholeRecordSelectedV
               || (dataCol >= qMin(m_colStart, m_colEnd) && dataCol <= qMax(m_colStart, m_colEnd)));
}

void TzkDBGridV::DrawGridLines(QPainter *painter, const QRect &rect, bool fixed)
{
    // The lines take the last pixel column and row of the cell's own rectangle, so the painting
    // methods shrink their contents by one on those sides.
    const QColor line = ColorToQColor(fixed ? clBtnShadow : clSilver);
    if (m_options.Has(dgColLines))
        painter->fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), line);
    if (m_options.Has(dgRowLines))
        painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), line);
}

void TzkDBGridV::DrawFixedFrame(QPainter *painter, const QRect &rect)
{
    // A raised inner edge inside the grid lines.
    if (!(m_options.Has(dgRowLines) && m_options.Has(dgColLines)))
        return;
    // Callers pass their inner rectangle enlarged by one, which is taken off again here, so the
    // frame lies directly inside the grid lines.
    const QRect r = rect.adjusted(0, 0, -1, -1);
    painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), ColorToQColor(clBtnHighlight));
    painter->fillRect(QRect(r.left(), r.top(), 1, r.height()), ColorToQColor(clBtnHighlight));
    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), ColorToQColor(clBtnShadow));
    painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), ColorToQColor(clBtnShadow));
}

void TzkDBGridV::DrawCell(QPainter *painter, const QRect &rect, int col, int row)
{
    const int dataCol = col - m_indicatorOffset;
    const int dataRow = row - m_titleOffset;
    // A column index outside the list paints a blank cell in the grid's color, which the one cell
    // of an empty grid needs.
    TColumn *column = dataCol >= 0 && dataCol < m_columns->Count() ? m_columns->Items(dataCol) : nullptr;
    if (column && !column->Showing())
        return;
    QRect cell = rect;
    if (m_options.Has(dgColLines))
        cell.setRight(cell.right() - 1);
    if (m_options.Has(dgRowLines))
        cell.setBottom(cell.bottom() - 1);
    m_canvas.Painter = painter;
    m_canvas.BrushColor = column ? column->Color() : m_color;
    m_canvas.Font = column ? column->Font() : font();
    m_canvas.FontColor = clWindowText;
    // Without an active link the record is -1, and the branch below leaves the cell blank with its
    // lines.
    const TRecordId record = m_dataLink->Active() ? m_dataLink->BufferRecord(dataRow) : -1;
    if (!column || record < 0) {
        m_canvas.FillRect(cell);
        DrawGridLines(painter, rect, false);
        return;
    }
    TField *field = column->Field();
    const QString text = field ? cellText(field->TextAt(record)) : QString();
    TGridDrawState state = 0;
    const bool current = dataRow == m_dataLink->ActiveRecord() && dataCol == m_col - m_indicatorOffset;
    if (current)
        state |= gdFocused;
    if (IsCellHighlighted(dataCol, dataRow)) {
        state |= gdSelected;
        // Stored in the canvas and not just used here, so a handler that calls
        // DefaultDrawColumnCell gets the highlight colors too.
        m_canvas.BrushColor = clHighlight;
        m_canvas.FontColor = clHighlightText;
    }
    // Comes after the highlight so that a disabled grid shows gray text in highlighted cells as
    // well.
    if (!isEnabled())
        m_canvas.FontColor = clGrayText;
    if (m_defaultDrawing) {
        m_canvas.Apply();
        DrawCellText(painter, cell, 2, 2, text, column->Alignment());
    }
    if (OnDrawDataCell || OnDrawColumnCell) {
        // The handlers' fields read the record being painted, and what they
        // paint stays in the cell: nothing paints over the space beside the
        // last column afterwards.
        TFDQuery *dataSet = m_dataLink->DataSet();
        // Undoes the painting state even when a handler throws. m_painting is cleared last, so a
        // notification caused by resetting the active record still finds UpdateActive switched
        // off.
        struct Restore
        {
            TzkDBGridV *grid;
            TFDQuery *dataSet;
            QPainter *painter;
            ~Restore()
            {
                painter->restore();
                dataSet->SetActiveRecord(-1);
                grid->m_painting = false;
            }
        } restore{this, dataSet, painter};
        painter->save();
        painter->setClipRect(cell, Qt::IntersectClip);
        // Set before the active record is switched, for the same reason it is cleared last.
        m_painting = true;
        dataSet->SetActiveRecord(record);
        // This handler is called with default columns alone; OnDrawColumnCell runs for given ones
        // as well.
        if (OnDrawDataCell && m_columns->State() == csDefault)
            OnDrawDataCell(cell, field, state);
        if (OnDrawColumnCell)
            OnDrawColumnCell(cell, dataCol, column, state);
    }
    // ShowsSelection can be true without focus through dgAlwaysShowSelection, so the dotted frame
    // asks for the focus separately.
    if (m_defaultDrawing && current && ShowsSelection() && !m_options.Has(dgRowSelect) && m_updateLock == 0
        && hasFocus()) {
        QPen pen(ColorToQColor(m_canvas.FontColor), 1, Qt::DotLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // drawRect covers one pixel more than the rectangle's size, hence the reduction.
        painter->drawRect(cell.adjusted(0, 0, -1, -1));
    }
    // Painted last so that neither the text nor a handler's output covers the lines.
    DrawGridLines(painter, rect, false);
}

// Meant to be called from a draw handler: it paints with the painter DrawCell stored in m_canvas
// and reads the field through AsString, which depends on the active record DrawCell has set.
void TzkDBGridV::DefaultDrawColumnCell(const QRect &rect, int, TColumn *column, TGridDrawState)
{
    TField *field = column ? column->Field() : nullptr;
    const QString text = field ? cellText(field->AsString()) : QString();
    m_canvas.Apply();
    DrawCellText(m_canvas.Painter, rect, 2, 2, text, column ? column->Alignment() : taLeftJustify);
}

void TzkDBGridV::DefaultDrawDataCell(const QRect &rect, TField *field, TGridDrawState)
{
    const QString text = field ? cellText(field->AsString()) : QString();
    m_canvas.Apply();
    DrawCellText(m_canvas.Painter, rect, 2, 2, text, field ? field->Alignment() : taLeftJustify);
}

void TzkDBGridV::DrawTitleCell(QPainter *painter, const QRect &rect, int col)
{
    const int dataCol = col - m_indicatorOffset;
    // The part of the title without a column behind it gets the fixed color and its lines.
    if (dataCol < 0 || dataCol >= m_columns->Count()) {
        painter->fillRect(rect, ColorToQColor(m_fixedColor));
        DrawGridLines(painter, rect, true);
        return;
    }
    TColumn *column = m_columns->Items(dataCol);
    TColumnTitle *title = column->Title();
    const bool framed = m_options.Has(dgRowLines) && m_options.Has(dgColLines);
    // The frame takes up a pixel, so framed text keeps a smaller margin of its own: it starts at
    // 2, 1 inside the cell, and unframed text at 3, 2.
    const int frameOffset = framed ? 1 : 2;
    QRect r = rect;
    if (m_options.Has(dgColLines))
        r.setRight(r.right() - 1);
    if (m_options.Has(dgRowLines))
        r.setBottom(r.bottom() - 1);
    painter->setBrush(ColorToQColor(title->Color()));
    painter->setPen(ColorToQColor(clBtnText));
    painter->setFont(title->Font());
    DrawCellText(painter, r, frameOffset + 1, frameOffset, cellText(title->Caption()), title->Alignment());
    DrawFixedFrame(painter, r.adjusted(0, 0, 1, 1));
    DrawGridLines(painter, rect, true);
}

void TzkDBGridV::DrawIndicatorCell(QPainter *painter, const QRect &rect, int row)
{
    const int dataRow = row - m_titleOffset;
    QRect r = rect;
    if (m_options.Has(dgColLines))
        r.setRight(r.right() - 1);
    if (m_options.Has(dgRowLines))
        r.setBottom(r.bottom() - 1);
    painter->fillRect(r, ColorToQColor(m_fixedColor));
    const bool framed = m_options.Has(dgRowLines) && m_options.Has(dgColLines);
    if (m_dataLink->Active()) {
        // A row without a record gives a negative number here and shows no marker.
        const TRecordId record = m_dataLink->BufferRecord(dataRow);
        const bool active = record >= 0 && dataRow == m_dataLink->ActiveRecord();
        const bool selected = record >= 0 && m_options.Has(dgMultiSelect) && m_bookmarks->Contains(record);
        if (active || selected) {
            int image = 0;
            switch (m_dataLink->DataSet()->State()) {
            case dsEdit: image = 1; break;
            case dsInsert: image = 2; break;
            case dsBrowse:
                // In browse state the active row alone keeps image 0, a marked row gets 3, and a
                // row that is both gets 4. Editing and inserting take precedence over the marks.
                if (selected)
                    image = active ? 4 : 3;
                break;
            default: break;
            }
            const QPixmap &pixmap = IndicatorImages().at(image);
            // Right-aligned with a gap of 1 or 2 pixels and centered vertically: in a framed cell
            // 11 wide and 20 high, the 6 by 11 image starts at 4, 4.
            const int x = r.left() + r.width() - pixmap.width() - (framed ? 1 : 2);
            const int y = r.top() + (r.height() - pixmap.height()) / 2;
            painter->drawPixmap(x, y, pixmap);
        }
    }
    DrawFixedFrame(painter, r.adjusted(0, 0, 1, 1));
    DrawGridLines(painter, rect, true);
}

// --- Headers ---------------------------------------------------------------------

TzkDBGridTitle::TzkDBGridTitle(TzkDBGridV *grid)
    : QHeaderView(Qt::Horizontal, grid)
    , m_grid(grid)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setMinimumSectionSize(1);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Any resize or move after a press marks it as a drag, so the release does not count as a
    // title click.
    connect(this, &QHeaderView::sectionResized, this, [this] { m_dragged = true; });
    connect(this, &QHeaderView::sectionMoved, this, [this] { m_dragged = true; });
}

QSize TzkDBGridTitle::sizeHint() const
{
    // The height comes from the last layout, and InternalLayout calls updateGeometry so that the
    // view asks for it again.
    return QSize(QHeaderView::sizeHint().width(), m_grid->m_titleHeight);
}

void TzkDBGridTitle::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    m_grid->DrawTitleCell(painter, rect, logicalIndex + m_grid->IndicatorOffset());
}

void TzkDBGridTitle::mousePressEvent(QMouseEvent *event)
{
    m_pressed = logicalIndexAt(event->position().toPoint());
    m_dragged = false;
    m_passed = false;
    if (!m_grid->AcquireFocus())
        return;
    // With dgColumnResize the header itself needs the press for dragging. Otherwise the grid
    // handles it, with the position in its own coordinates and column -1 for a press beside the
    // titles.
    if (m_grid->Options().Has(dgColumnResize)) {
        m_passed = true;
        QHeaderView::mousePressEvent(event);
        return;
    }
    const QPoint p = viewport()->mapTo(m_grid, event->position().toPoint());
    m_grid->TitleMouseDown(event->button(), event->modifiers(),
                           m_pressed < 0 ? -1 : m_pressed + m_grid->IndicatorOffset(), p.x());
}

void TzkDBGridTitle::mouseMoveEvent(QMouseEvent *event)
{
    // Moves without the left button go to the base class, which shows the resize cursor. A left
    // drag is passed on only if its press was, so the header does not act on a press it has not
    // seen.
    if (m_passed || !(event->buttons() & Qt::LeftButton))
        QHeaderView::mouseMoveEvent(event);
    if (m_grid->OnMouseMove) {
        const QPoint p = viewport()->mapTo(m_grid, event->position().toPoint());
        m_grid->OnMouseMove(event->modifiers(), p.x(), p.y());
    }
}

void TzkDBGridTitle::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_passed)
        QHeaderView::mouseReleaseEvent(event);
    m_passed = false;
    // A click needs the left button, no drag in between, and a release over the section that was
    // pressed.
    if (event->button() == Qt::LeftButton && !m_dragged && m_pressed >= 0
        && logicalIndexAt(event->position().toPoint()) == m_pressed)
        m_grid->TitleClicked(m_pressed + m_grid->IndicatorOffset());
    m_pressed = -1;
}

TzkDBGridIndicator::TzkDBGridIndicator(TzkDBGridV *grid)
    : QHeaderView(Qt::Vertical, grid)
    , m_grid(grid)
{
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(false);
    setHighlightSections(false);
    setMinimumSectionSize(1);
}

QSize TzkDBGridIndicator::sizeHint() const
{
    return QSize(TzkDBGridV::IndicatorWidth, m_grid->DefaultRowHeight());
}

void TzkDBGridIndicator::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // Sections of this header are data rows, so the title offset turns them into grid rows.
    m_grid->DrawIndicatorCell(painter, rect, logicalIndex + m_grid->TitleOffset());
}

void TzkDBGridIndicator::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    const int row = logicalIndexAt(p.y());
    const QPoint g = viewport()->mapTo(m_grid, p);
    // A press on the indicator is handed on as one in grid column 0, with row -1 below the last
    // row.
    m_grid->GridMouseDown(event->button(), event->modifiers(), 0, row < 0 ? -1 : row + m_grid->TitleOffset(), g.x());
}

void TzkDBGridIndicator::mouseMoveEvent(QMouseEvent *event)
{
    if (m_grid->OnMouseMove) {
        const QPoint p = viewport()->mapTo(m_grid, event->position().toPoint());
        m_grid->OnMouseMove(event->modifiers(), p.x(), p.y());
    }
}

// Left empty because the press was not passed to the base class either, so there is nothing for it
// to finish.
void TzkDBGridIndicator::mouseReleaseEvent(QMouseEvent *)
{
}

void TzkDBGridIndicator::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base class is not called; a left double click goes to the grid's handler just as one on
    // the cells would be reported to it.
    if (event->button() == Qt::LeftButton && m_grid->OnDblClick)
        m_grid->OnDblClick();
}
