/*
 * Holds a grid of texts in its own row storage and shows it through a Qt table view. Data cells
 * reach the screen by way of the model and delegate, fixed cells by way of the two headers and the
 * corner. Grid coordinates count the fixed rows and columns while model and header sections begin
 * after them, so the fixed counts are added or taken off between the two. A shape change updates
 * storage first, then the model, the header sizes, the current cell and last the editor. The
 * editor's text must be stored or dropped before its row or column shifts.
 */
#include "controls/zkgrid.h"

#include "controls/zkgrid_p.h"
#include "core/zkforms.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>

#include <algorithm>
#include <cstdlib>

// Zero until the first grid is constructed, then shared by the grids. DrawCheck centres its box by
// these two sizes.
int CheckBoxWidth = 0;
int CheckBoxHeight = 0;

namespace {

// Every string grid a form sets up runs as a datasheet.
const bool s_settingsRegistered = [] {
    // Registered while static objects are initialised, before a grid exists. Mode geAccess turns
    // on goAlwaysShowEditor, so such a grid still needs goEditing before its editor opens.
    RegisterControlSettings([](QWidget *control) {
        auto *grid = qobject_cast<TzkStringGrid *>(control);
        if (!grid)
            return false;
        grid->SetGridMode(geAccess);
        return true;
    });
    return true;
}();

// Both styles are drawn as a box and answer to Checked and SetChecked, but toggleCurrent switches
// only geCheckBox.
bool isCheckStyle(TzkGridEditStyle s)
{
    return s == geCheckBox || s == geViewCheckBox;
}

// The style's check-box size, taken once (the style needs the application).
void initCheckBoxSize(const QStyle *style)
{
    // A positive width doubles as the mark that the sizes were taken, so a later change of style
    // does not alter them.
    if (CheckBoxWidth > 0)
        return;
    CheckBoxWidth = style->pixelMetric(QStyle::PM_IndicatorWidth);
    CheckBoxHeight = style->pixelMetric(QStyle::PM_IndicatorHeight);
}

const QStringList &emptyList()
{
    // One lasting list, so that SaveRows can return a reference even for a row that was not saved.
    static const QStringList empty;
    return empty;
}

// A null pointer counts as a row without cells: two missing rows are equal, a missing row differs
// from one that has cells. A different length is a difference in itself, so a row saved with 5
// cells and now holding 6 differs even when the sixth is empty.
bool rowDiffers(const std::vector<QString> *cells, const QStringList *saved)
{
    const qsizetype n = cells ? qsizetype(cells->size()) : 0;
    const qsizetype m = saved ? saved->size() : 0;
    if (n != m)
        return true;
    for (qsizetype i = 0; i < n; ++i) {
        if ((*cells)[size_t(i)] != saved->at(i))
            return true;
    }
    return false;
}

} // namespace

// --- Model, delegate, headers -----------------------------------------------

TzkStringGridModel::TzkStringGridModel(TzkStringGrid *grid)
    : QAbstractTableModel(grid)
    , m_grid(grid)
{
}

// Answers the count last announced to the view, not the grid's live count. The two differ between
// a change of storage and the Reshape or Reset that follows it.
int TzkStringGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TzkStringGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_cols;
}

// Model indexes count data cells only. With one fixed row and one fixed column, model row 0,
// column 0 is grid cell (1, 1). The grid takes the column first, the model the row first.
QVariant TzkStringGridModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return m_grid->Cells(index.column() + m_grid->FixedCols(), index.row() + m_grid->FixedRows());
}

// Adds or removes rows and columns at the end only, so the sections that remain keep their sizes.
// The grid's storage must already have its new shape. With one fixed row, going from 5 grid rows
// to 7 takes the model from 4 rows to 6 and announces rows 4 to 5. It suits only unchanged fixed
// counts; otherwise Reset is needed.
void TzkStringGridModel::Reshape()
{
    const int rows = std::max(0, m_grid->RowCount() - m_grid->FixedRows());
    const int cols = std::max(0, m_grid->ColCount() - m_grid->FixedCols());
    if (rows > m_rows) {
        // Qt requires the announcement before the count changes and the end call after it, which
        // is why m_rows is set between the two.
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        beginRemoveRows({}, rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    }
    if (cols > m_cols) {
        beginInsertColumns({}, m_cols, cols - 1);
        m_cols = cols;
        endInsertColumns();
    } else if (cols < m_cols) {
        beginRemoveColumns({}, cols, m_cols - 1);
        m_cols = cols;
        endRemoveColumns();
    }
}

// Used when the fixed counts change: model row 0 then stands for another grid row, which inserting
// or removing at the end cannot express. Callers put the column widths back afterwards.
void TzkStringGridModel::Reset()
{
    beginResetModel();
    m_rows = std::max(0, m_grid->RowCount() - m_grid->FixedRows());
    m_cols = std::max(0, m_grid->ColCount() - m_grid->FixedCols());
    endResetModel();
}

// The range is in model coordinates and is cut to the model's size. If nothing remains, no signal
// goes out, so that no invalid index is passed on.
void TzkStringGridModel::CellsChanged(int firstRow, int firstCol, int lastRow, int lastCol)
{
    firstRow = std::max(firstRow, 0);
    firstCol = std::max(firstCol, 0);
    lastRow = std::min(lastRow, m_rows - 1);
    lastCol = std::min(lastCol, m_cols - 1);
    if (firstRow <= lastRow && firstCol <= lastCol)
        emit dataChanged(index(firstRow, firstCol), index(lastRow, lastCol), {Qt::DisplayRole});
}

TzkStringGridDelegate::TzkStringGridDelegate(TzkStringGrid *grid)
    : QStyledItemDelegate(grid)
    , m_grid(grid)
{
}

// Only the rectangle of the option is used. Selection, focus and colours are worked out by the
// grid from its own current cell, not from the view's state.
void TzkStringGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    m_grid->DrawCell(painter, option.rect, index.column() + m_grid->FixedCols(), index.row() + m_grid->FixedRows());
}

TzkStringGridHeader::TzkStringGridHeader(Qt::Orientation orientation, TzkStringGrid *grid)
    : QHeaderView(orientation, grid)
    , m_grid(grid)
{
    // Qt's own click handling is off because mousePressEvent decides what a press means. The
    // minimum size of 0 lets narrow sections keep the width they were given.
    setSectionsClickable(false);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setMinimumSectionSize(0);
    // Beyond the last cell the grid shows its window colour, as the cells' area does.
    QPalette pal = palette();
    pal.setColor(QPalette::Button, pal.color(QPalette::Base));
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    setPalette(pal);
}

// The fixed rows' heights (the fixed columns' widths) across, the sections'
// length along. The header's own hint would measure the text of every
// section, at each of the grid's many geometry updates, for a length that
// the grid does not use.
QSize TzkStringGridHeader::sizeHint() const
{
    int extent = 0;
    if (orientation() == Qt::Horizontal) {
        for (int r = 0; r < m_grid->FixedRows(); ++r)
            extent += m_grid->RowHeights(r);
        return {length(), extent};
    }
    for (int c = 0; c < m_grid->FixedCols(); ++c)
        extent += m_grid->ColWidths(c);
    return {extent, length()};
}

void TzkStringGridHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // One section covers all the fixed rows above a column, so its rectangle is cut into a stack
    // of cells, each as high as its row. Section 0 with one fixed column belongs to grid column 1.
    if (orientation() == Qt::Horizontal) {
        const int col = logicalIndex + m_grid->FixedCols();
        int y = rect.top();
        for (int r = 0; r < m_grid->FixedRows(); ++r) {
            const int h = m_grid->RowHeights(r);
            m_grid->DrawFixedCell(painter, QRect(rect.left(), y, rect.width(), h), col, r);
            y += h;
        }
    } else {
        const int row = logicalIndex + m_grid->FixedRows();
        int x = rect.left();
        for (int c = 0; c < m_grid->FixedCols(); ++c) {
            const int w = m_grid->ColWidths(c);
            if (w > 0)
                m_grid->DrawFixedCell(painter, QRect(x, rect.top(), w, rect.height()), c, row);
            x += w;
        }
    }
}

// Tells whether a position is within 3 pixels of an edge that can be dragged, provided the sizing
// option is set. For a section from 100 to 164, positions 100 to 103 and 161 to 163 count. The
// leading edge of the first section does not, as no section stands before it to be resized.
bool TzkStringGridHeader::onHandle(const QPoint &pos) const
{
    const bool horizontal = orientation() == Qt::Horizontal;
    if (!m_grid->Options().testFlag(horizontal ? goColSizing : goRowSizing))
        return false;
    const int p = horizontal ? pos.x() : pos.y();
    const int li = logicalIndexAt(p);
    if (li < 0)
        return false;
    const int end = sectionViewportPosition(li) + sectionSize(li);
    const int start = sectionViewportPosition(li);
    return std::abs(p - end) <= 3 || (visualIndex(li) > 0 && std::abs(p - start) <= 3);
}

void TzkStringGridHeader::mousePressEvent(QMouseEvent *event)
{
    // The choice made at the press is kept in m_passed, so that the moves and the release of the
    // same gesture go the same way: to Qt for a resize, to the grid for anything else.
    m_passed = event->button() == Qt::LeftButton && onHandle(event->position().toPoint());
    if (m_passed) {
        QHeaderView::mousePressEvent(event);
        return;
    }
    const bool horizontal = orientation() == Qt::Horizontal;
    m_pressed = logicalIndexAt(event->position().toPoint());
    // Cleared first, so that a press that cannot start a move does not leave the source of an
    // earlier one behind.
    m_grid->m_dragFrom = -1;
    if (event->button() == Qt::LeftButton && m_pressed >= 0
        && m_grid->Options().testFlag(horizontal ? goColMoving : goRowMoving)) {
        // Stored in grid coordinates, fixed cells included, as MoveColumn and MoveRow expect. The
        // release adds the same offset to its own section before comparing.
        m_grid->m_dragFrom = m_pressed + (horizontal ? m_grid->FixedCols() : m_grid->FixedRows());
        m_grid->m_dragOrientation = orientation();
    }
    m_grid->MouseDown(event->button(), QPoint(), false);
}

void TzkStringGridHeader::mouseMoveEvent(QMouseEvent *event)
{
    // Moves with no button down go to Qt, which shows the resize cursor over a handle. Moves with
    // a button held outside a handle stop here, so Qt's header does not act on the grid's own
    // drag.
    if (m_passed || !event->buttons())
        QHeaderView::mouseMoveEvent(event);
}

void TzkStringGridHeader::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_passed) {
        QHeaderView::mouseReleaseEvent(event);
        m_passed = false;
        return;
    }
    // Past the last section logicalIndexAt gives -1 and the drag is dropped. With one fixed
    // column, a press on section 0 released over section 2 calls MoveColumn(1, 3).
    const int to = logicalIndexAt(event->position().toPoint());
    const int from = m_grid->m_dragFrom;
    // The source is forgotten before the move runs, so the move's event handlers no longer see a
    // drag in progress.
    m_grid->m_dragFrom = -1;
    if (from < 0 || to < 0)
        return;
    if (orientation() == Qt::Horizontal) {
        const int target = to + m_grid->FixedCols();
        if (target != from) {
            m_grid->MoveColumn(from, target);
            if (m_grid->OnColumnMoved)
                m_grid->OnColumnMoved(m_grid, from, target);
        }
    } else {
        const int target = to + m_grid->FixedRows();
        if (target != from) {
            m_grid->MoveRow(from, target);
            if (m_grid->OnRowMoved)
                m_grid->OnRowMoved(m_grid, from, target);
        }
    }
}

void TzkStringGridHeader::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (onHandle(event->position().toPoint())) {
        QHeaderView::mouseDoubleClickEvent(event);
        return;
    }
    // A double-click on a fixed cell is a second press.
    m_grid->MouseDown(event->button(), QPoint(), false);
}

// --- TzkStringGrid ----------------------------------------------------------------

TzkStringGrid::TzkStringGrid(QWidget *parent)
    : QTableView(parent)
    , m_model(new TzkStringGridModel(this))
    , m_top(new TzkStringGridHeader(Qt::Horizontal, this))
    , m_left(new TzkStringGridHeader(Qt::Vertical, this))
    , m_options(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect)
{
    // Takes place before the first paint, since DrawCheck needs the sizes and the style is at hand
    // only now.
    initCheckBoxSize(style());
    setHorizontalHeader(m_top);
    setVerticalHeader(m_left);
    setModel(m_model);
    setItemDelegate(new TzkStringGridDelegate(this));
    // The view's own selection and editors stay off: the grid keeps its current cell in m_col and
    // m_row and edits with the one editor it creates below.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setWordWrap(false);
    setAutoScroll(false);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    // The corner is the fixed cells above the fixed columns; the grid paints it.
    if (auto *corner = findChild<QAbstractButton *>()) {
        // Disabled, Qt's corner button no longer selects everything when clicked. The event filter
        // still gets its events first, and there the grid paints the corner and takes its presses.
        m_corner = corner;
        corner->setEnabled(false);
        corner->installEventFilter(this);
    }
    m_editor = new TzkInplaceEditor(this);
    m_editor->hide();
    // The drop-down list pops up outside the grid: taking the focus there is
    // not leaving the grid.
    connect(m_top, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // Records a width the user dragged. Widths set by code do not come through here, because
        // applyColumnWidths holds the header's signals back. The section number is turned into a
        // grid column by adding the fixed columns.
        const size_t col = size_t(section + m_fixedCols);
        if (col < m_colWidths.size())
            m_colWidths[col] = size;
        placeEditor();
    });
    connect(m_left, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        const size_t row = size_t(section + m_fixedRows);
        if (row < m_rowHeights.size())
            m_rowHeights[row] = size;
        placeEditor();
    });
    SetScrollBars(ssBoth);
    // With the columns set first, each new row gets its five cells at once.
    resizeCols(5);
    resizeRows(5);
    // The model learns the shape before the sizes are applied, because the headers have no
    // sections to size until it has rows and columns.
    m_model->Reset();
    applyFixedSizes();
    applyColumnWidths();
    m_left->setDefaultSectionSize(m_defaultRowHeight);
    m_left->setMinimumSectionSize(0);
    // The initialiser only filled the field; this call carries the options over to the grid lines
    // and the headers' resize modes.
    SetOptions(m_options);
}

TzkStringGrid::~TzkStringGrid()
{
    // The editor goes first: its focus-out must not reach a half-destroyed grid.
    delete m_editor;
    // With a null pointer placeEditor and editorOpen do nothing, should a late call still reach
    // them.
    m_editor = nullptr;
}

// --- Shape ---------------------------------------------------------------------

QModelIndex TzkStringGrid::modelIndex(int col, int row) const
{
    // An invalid index marks a fixed or absent cell. CellRect, MoveCurrent and SetEditText test
    // for it instead of checking the ranges themselves.
    if (!isDataCell(col, row) || col >= m_colCount || row >= RowCount())
        return {};
    return m_model->index(row - m_fixedRows, col - m_fixedCols);
}

// Changes storage only; the caller must then update the model. New rows get empty cells and no
// object list, which SetObjects creates on demand.
void TzkStringGrid::resizeRows(int count)
{
    const size_t old = m_rows.size();
    m_rows.resize(size_t(count));
    for (size_t r = old; r < m_rows.size(); ++r)
        m_rows[r].cells.resize(size_t(m_colCount));
    // A height of 0 stands for the default height, so new rows follow a later change of it.
    m_rowHeights.resize(size_t(count), 0);
}

// Cuts or extends every row at its right end. Texts in cut columns are lost: widening the grid
// again gives empty cells. A row without an object list stays without one.
void TzkStringGrid::resizeCols(int count)
{
    m_colCount = count;
    for (GridRow &row : m_rows) {
        row.cells.resize(size_t(count));
        if (!row.objects.empty())
            row.objects.resize(size_t(count), nullptr);
    }
    m_colWidths.resize(size_t(count), m_defaultColWidth);
    // Styles belong to positions: new positions are plain.
    m_editStyles.resize(size_t(count), geSimple);
}

void TzkStringGrid::SetRowCount(int value)
{
    // At least one row always remains, so m_fixedRows and m_row have a valid value to be cut to.
    value = std::max(value, 1);
    if (value == RowCount())
        return;
    if (value < RowCount() && m_editorMode && m_inplaceRow >= value) {
        m_inplaceRow = -1; // its text goes with the row
        HideEditor();
    }
    // Too few rows for the fixed ones: the last remaining row becomes a data row. Cutting 5 rows
    // with 2 fixed down to 2 leaves 1 fixed and 1 data row. As the fixed count changes, the model
    // is reset rather than reshaped.
    if (value <= m_fixedRows) {
        m_fixedRows = value - 1;
        resizeRows(value);
        m_model->Reset();
        applyFixedSizes();
        applyColumnWidths();
    } else {
        resizeRows(value);
        m_model->Reshape();
        applyRowHeights();
    }
    // Set directly, so neither OnSelectCell nor OnClick is raised and the change cannot be
    // refused. UpdateEdit below then brings an open editor along.
    if (m_row >= value)
        m_row = value - 1;
    fixLastRowRepaint();
    UpdateEdit();
}

void TzkStringGrid::SetColCount(int value)
{
    value = std::max(value, 1);
    if (value == m_colCount)
        return;
    if (value < m_colCount && m_editorMode && m_inplaceCol >= value) {
        m_inplaceCol = -1; // its text goes with the column
        HideEditor();
    }
    // The storage changes before either model call, since Reshape and Reset read the new count
    // back from the grid.
    resizeCols(value);
    if (value <= m_fixedCols) {
        m_fixedCols = value - 1;
        m_model->Reset();
        applyFixedSizes();
    } else {
        m_model->Reshape();
    }
    // Sections the model has just added start at the header's default size and need the widths
    // kept in m_colWidths.
    applyColumnWidths();
    if (m_col >= value)
        m_col = value - 1;
    fixLastRowRepaint();
    UpdateEdit();
}

void TzkStringGrid::SetFixedRows(int value)
{
    // At least one data row is left: asking for 9 fixed rows in a grid of 5 gives 4.
    value = std::clamp(value, 0, RowCount() - 1);
    if (value == m_fixedRows)
        return;
    // Closed while the old counts still hold, so that the editor's text is stored and its cell
    // repainted under the right model index.
    HideEditor();
    m_fixedRows = value;
    // After the reset a section stands for a different grid row, so heights and widths are applied
    // again from the grid's own lists.
    m_model->Reset();
    applyFixedSizes();
    applyColumnWidths();
    applyRowHeights();
    if (m_row < m_fixedRows)
        m_row = m_fixedRows;
    UpdateEdit();
}

void TzkStringGrid::SetFixedCols(int value)
{
    value = std::clamp(value, 0, m_colCount - 1);
    if (value == m_fixedCols)
        return;
    // As in SetFixedRows, the editor stores its text before the columns change their model
    // indexes.
    HideEditor();
    m_fixedCols = value;
    m_model->Reset();
    applyFixedSizes();
    applyColumnWidths();
    applyRowHeights();
    if (m_col < m_fixedCols)
        m_col = m_fixedCols;
    UpdateEdit();
}

void TzkStringGrid::SetDefaultColWidth(int value)
{
    m_defaultColWidth = value;
    // Replaces the widths set one by one as well, those of fixed and hidden columns included.
    std::fill(m_colWidths.begin(), m_colWidths.end(), value);
    applyFixedSizes();
    applyColumnWidths();
}

void TzkStringGrid::SetDefaultRowHeight(int value)
{
    m_defaultRowHeight = value;
    // Forgets the heights set for single rows: at 0, RowHeights falls back to the new default.
    std::fill(m_rowHeights.begin(), m_rowHeights.end(), 0);
    m_left->setDefaultSectionSize(value);
    applyFixedSizes();
    applyRowHeights();
}

int TzkStringGrid::ColWidths(int col) const
{
    return col >= 0 && size_t(col) < m_colWidths.size() ? m_colWidths[size_t(col)] : m_defaultColWidth;
}

void TzkStringGrid::SetColWidths(int col, int width)
{
    if (col < 0 || col >= m_colCount)
        return;
    // Width 0 is a real width that hides the column, and negative values become 0. Fixed columns
    // have no section of their own; their widths add up to the left header's width, hence the
    // different calls below.
    m_colWidths[size_t(col)] = std::max(width, 0);
    if (col < m_fixedCols)
        applyFixedSizes();
    else
        applyColumnWidths();
    placeEditor();
}

int TzkStringGrid::RowHeights(int row) const
{
    // Unlike a column width, a stored 0 does not hide the row but stands for the default height. A
    // row outside the grid also answers the default.
    const int h = row >= 0 && size_t(row) < m_rowHeights.size() ? m_rowHeights[size_t(row)] : 0;
    return h > 0 ? h : m_defaultRowHeight;
}

void TzkStringGrid::SetRowHeights(int row, int height)
{
    if (row < 0 || row >= RowCount())
        return;
    m_rowHeights[size_t(row)] = std::max(height, 1);
    if (row < m_fixedRows) {
        applyFixedSizes();
    } else {
        // The height is already stored, so the header's signal is held back and the editor is
        // placed by hand below.
        QSignalBlocker block(m_left);
        m_left->resizeSection(row - m_fixedRows, height);
    }
    placeEditor();
}

void TzkStringGrid::SetScrollBars(TScrollStyle value)
{
    m_scrollBars = value;
    // A bar that is not needed is shown disabled, not hidden.
    setHorizontalScrollBarPolicy(value == ssHorizontal || value == ssBoth ? Qt::ScrollBarAlwaysOn
                                                                          : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(value == ssVertical || value == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TzkStringGrid::applyFixedSizes()
{
    // Without fixed rows the top header has nothing to show, and without fixed columns the left
    // one. QTableView takes its margins from the headers' size hints, which are sums of the fixed
    // cells' sizes, so updateGeometries has to follow a change of any of them.
    m_top->setVisible(m_fixedRows > 0);
    m_left->setVisible(m_fixedCols > 0);
    m_top->updateGeometry();
    m_left->updateGeometry();
    updateGeometries();
    m_top->viewport()->update();
    m_left->viewport()->update();
    if (m_corner)
        m_corner->update();
}

void TzkStringGrid::applyColumnWidths()
{
    // Without the block each resize would come back through the sectionResized slot. The table
    // does not hear of the new sizes either, which is why its geometry is updated by hand at the
    // end.
    QSignalBlocker block(m_top);
    for (int c = m_fixedCols; c < m_colCount; ++c) {
        const int w = m_colWidths[size_t(c)];
        const int section = c - m_fixedCols;
        if (w <= 0) {
            m_top->hideSection(section);
        } else {
            // Showing a section brings back the size it had before it was hidden, so the width is
            // compared and set only afterwards.
            if (m_top->isSectionHidden(section))
                m_top->showSection(section);
            if (m_top->sectionSize(section) != w)
                m_top->resizeSection(section, w);
        }
    }
    updateGeometries();
}

void TzkStringGrid::applyRowHeights()
{
    QSignalBlocker block(m_left);
    for (int r = m_fixedRows; r < RowCount(); ++r) {
        // Only rows with a height of their own are sized here; the others keep the header's
        // default section size.
        if (m_rowHeights[size_t(r)] > 0)
            m_left->resizeSection(r - m_fixedRows, m_rowHeights[size_t(r)]);
    }
}

void TzkStringGrid::fixLastRowRepaint()
{
    viewport()->update();
}

// --- Cells -------------------------------------------------------------------------

QString TzkStringGrid::Cells(int col, int row) const
{
    // A cell outside the grid reads as empty, which lets callers such as SaveCells' counterpart
    // IsChangedCell ask without a range check.
    if (row < 0 || row >= RowCount() || col < 0 || col >= m_colCount)
        return {};
    return m_rows[size_t(row)].cells[size_t(col)];
}

void TzkStringGrid::SetCells(int col, int row, const QString &text)
{
    if (row < 0 || row >= RowCount() || col < 0 || col >= m_colCount)
        return;
    // The text is stored whatever the update lock says; the lock only silences the notice in
    // cellChanged. No edit event is raised here, that is left to SetEditText.
    m_rows[size_t(row)].cells[size_t(col)] = text;
    cellChanged(col, row);
}

void *TzkStringGrid::Objects(int col, int row) const
{
    if (row < 0 || row >= RowCount() || col < 0 || col >= m_colCount)
        return nullptr;
    const GridRow &r = m_rows[size_t(row)];
    // An empty list means that no object was ever stored in this row, so every cell in it answers
    // null.
    return r.objects.empty() ? nullptr : r.objects[size_t(col)];
}

void TzkStringGrid::SetObjects(int col, int row, void *object)
{
    if (row < 0 || row >= RowCount() || col < 0 || col >= m_colCount)
        return;
    GridRow &r = m_rows[size_t(row)];
    // The list is made by the first object that is not null, so plain text rows carry none. The
    // cell keeps the bare pointer, and overwriting it deletes nothing.
    if (r.objects.empty()) {
        if (!object)
            return;
        r.objects.resize(size_t(m_colCount), nullptr);
    }
    r.objects[size_t(col)] = object;
}

QStringList TzkStringGrid::Rows(int row) const
{
    if (row < 0 || row >= RowCount())
        return {};
    const auto &cells = m_rows[size_t(row)].cells;
    return QStringList(cells.begin(), cells.end());
}

void TzkStringGrid::SetRows(int row, const QStringList &texts)
{
    if (row < 0 || row >= RowCount())
        return;
    // Texts beyond the last column are ignored, and a short list leaves the remaining cells as
    // they were: 3 texts in a grid of 5 columns change columns 0 to 2. Counting starts at the
    // first fixed column.
    const int n = std::min(int(texts.size()), m_colCount);
    for (int c = 0; c < n; ++c)
        m_rows[size_t(row)].cells[size_t(c)] = texts.at(c);
    rowsChanged(row, row);
}

QStringList TzkStringGrid::Cols(int col) const
{
    QStringList out;
    if (col < 0 || col >= m_colCount)
        return out;
    out.reserve(RowCount());
    for (const GridRow &r : m_rows)
        out.append(r.cells[size_t(col)]);
    return out;
}

void TzkStringGrid::SetCols(int col, const QStringList &texts)
{
    if (col < 0 || col >= m_colCount)
        return;
    // Works like SetRows: surplus texts are ignored and rows beyond a short list keep their text.
    const int n = std::min(int(texts.size()), RowCount());
    for (int r = 0; r < n; ++r)
        m_rows[size_t(r)].cells[size_t(col)] = texts.at(r);
    colsChanged(col, col);
}

void TzkStringGrid::cellChanged(int col, int row)
{
    // SetEditText holds this lock while it stores the editor's own text, so that the editor is not
    // reloaded, and repaints the cell itself.
    if (m_updateLock)
        return;
    // Fixed cells are not in the model, so no model signal can repaint them; the headers and the
    // corner are asked directly.
    if (row < m_fixedRows || col < m_fixedCols) {
        m_top->viewport()->update();
        m_left->viewport()->update();
        if (m_corner)
            m_corner->update();
    } else {
        const int r = row - m_fixedRows;
        const int c = col - m_fixedCols;
        m_model->CellsChanged(r, c, r, c);
    }
    // A program that changes the cell under the editor shows its text there.
    if (m_editorMode && col == m_inplaceCol && row == m_inplaceRow && m_editor->text() != Cells(col, row))
        m_editor->UpdateContents();
}

void TzkStringGrid::rowsChanged(int first, int last)
{
    if (m_updateLock)
        return;
    // Everything is repainted whatever the range. The range only decides whether the editor's row
    // is among the changed ones and its text has to be read again.
    viewport()->update();
    m_top->viewport()->update();
    m_left->viewport()->update();
    if (m_corner)
        m_corner->update();
    if (m_editorMode && m_inplaceRow >= first && m_inplaceRow <= last
        && m_editor->text() != Cells(m_inplaceCol, m_inplaceRow))
        m_editor->UpdateContents();
}

void TzkStringGrid::colsChanged(int first, int last)
{
    if (m_updateLock)
        return;
    // The column range is not used: all rows are reported, and rowsChanged reloads the editor only
    // if its text no longer matches the cell.
    rowsChanged(0, RowCount() - 1);
    Q_UNUSED(first)
    Q_UNUSED(last)
}

// --- Current cell and scrolling ------------------------------------------------------

void TzkStringGrid::doSelectCell(int col, int row, bool &canSelect)
{
    // Allowed unless a handler says otherwise, so a grid without OnSelectCell accepts every cell
    // that MoveCurrent offers.
    canSelect = true;
    if (OnSelectCell)
        OnSelectCell(this, col, row, canSelect);
}

void TzkStringGrid::MoveCurrent(int col, int row, bool select)
{
    // Fixed cells and cells outside the grid are passed over silently, without asking
    // OnSelectCell.
    if (col < m_fixedCols || row < m_fixedRows || col >= m_colCount || row >= RowCount())
        return;
    // The handler is asked before anything changes, so a refusal leaves the current cell and the
    // editor untouched. Without select the move cannot be refused.
    if (select) {
        bool canSelect = true;
        doSelectCell(col, row, canSelect);
        if (!canSelect)
            return;
    }
    const bool moved = col != m_col || row != m_row;
    // An ordinary editor closes when its cell is left, storing its text on the way. With
    // goAlwaysShowEditor it stays open, and UpdateEdit below stores the text and carries the
    // editor to the new cell.
    if (moved && m_editorMode && !m_options.testFlag(goAlwaysShowEditor))
        HideEditor();
    m_col = col;
    m_row = row;
    if (const QModelIndex index = modelIndex(col, row); index.isValid())
        scrollTo(index);
    viewport()->update();
    if (m_editorMode || m_options.testFlag(goAlwaysShowEditor))
        UpdateEdit();
    // Raised last, when cell, scroll position and editor agree, and only if the cell really
    // changed.
    if (moved && OnClick)
        OnClick(this);
}

void TzkStringGrid::SetCol(int value)
{
    if (value != m_col)
        MoveCurrent(value, m_row, true);
}

void TzkStringGrid::SetRow(int value)
{
    if (value != m_row)
        MoveCurrent(m_col, value, true);
}

void TzkStringGrid::FocusCell(int col, int row)
{
    // Unlike SetCol and SetRow this asks OnSelectCell even if the cell is already the current one.
    MoveCurrent(col, row, true);
}

int TzkStringGrid::TopRow() const
{
    // The bar counts data rows, one step for each. With one fixed row a bar value of 3 means that
    // grid row 4 stands on top.
    return m_fixedRows + verticalScrollBar()->value();
}

void TzkStringGrid::SetTopRow(int value)
{
    verticalScrollBar()->setValue(value - m_fixedRows);
}

int TzkStringGrid::LeftCol() const
{
    // Read from what stands at the left edge of the viewport, not from the bar. If no column is
    // there columnAt gives -1, which becomes the first data column.
    const int c = columnAt(0);
    return m_fixedCols + std::max(c, 0);
}

void TzkStringGrid::SetLeftCol(int value)
{
    horizontalScrollBar()->setValue(value - m_fixedCols);
}

// Counts the rows from TopRow that fit whole. In 100 pixels rows of 18 give 5, as the sixth would
// end at 108. The answer is at least 1, so a very low grid still has a page to move by.
int TzkStringGrid::VisibleRowCount() const
{
    const int height = viewport()->height();
    int used = 0;
    int count = 0;
    for (int r = TopRow(); r < RowCount(); ++r) {
        used += RowHeights(r);
        if (used > height)
            break;
        ++count;
    }
    return std::max(count, 1);
}

int TzkStringGrid::VisibleColCount() const
{
    const int width = viewport()->width();
    int used = 0;
    int count = 0;
    // A hidden column adds no width but is counted, since its number lies within the range on
    // screen.
    for (int c = LeftCol(); c < m_colCount; ++c) {
        used += ColWidths(c);
        if (used > width)
            break;
        ++count;
    }
    return std::max(count, 1);
}

QRect TzkStringGrid::CellRect(int col, int row) const
{
    // Viewport coordinates. Fixed cells are not in the model and give an empty rectangle, as does
    // a cell in a hidden column; placeEditor relies on that.
    if (const QModelIndex index = modelIndex(col, row); index.isValid())
        return visualRect(index);
    return {};
}

TGridCoord TzkStringGrid::MouseCoord(int x, int y) const
{
    // Takes viewport coordinates. Outside the data cells the answer is a default TGridCoord.
    const QModelIndex index = indexAt(QPoint(x, y));
    if (!index.isValid())
        return {};
    return {index.column() + m_fixedCols, index.row() + m_fixedRows};
}

void TzkStringGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    // The view does not manage the editor as one of its own, so it has to be put back over its
    // cell after every scroll.
    placeEditor();
    if (OnTopLeftChanged)
        OnTopLeftChanged(this);
}

void TzkStringGrid::updateGeometries()
{
    QTableView::updateGeometries();
    // Qt sets the page step to the rows on screen; it stays there, since it
    // also sizes the thumb. The half-page step is the scroll action's.
    for (QScrollBar *bar : {verticalScrollBar(), horizontalScrollBar()})
        bar->setEnabled(bar->maximum() > bar->minimum());
    placeEditor();
}

void TzkStringGrid::scrollBarAction(QScrollBar *bar, int action, int fixed, int count, int visible)
{
    Q_UNUSED(fixed)
    Q_UNUSED(count)
    const int half = std::max(1, visible / 2);
    switch (action) {
    case QAbstractSlider::SliderPageStepAdd:
        // While the action is being reported, value() is still the old value and Qt takes the
        // slider position as the new one afterwards. Setting that position therefore replaces Qt's
        // full page step with the half one.
        bar->setSliderPosition(std::min(bar->value() + half, bar->maximum()));
        break;
    case QAbstractSlider::SliderPageStepSub:
        bar->setSliderPosition(std::max(bar->value() - half, bar->minimum()));
        break;
    default: break;
    }
}

void TzkStringGrid::verticalScrollbarAction(int action)
{
    scrollBarAction(verticalScrollBar(), action, m_fixedRows, RowCount(), VisibleRowCount());
}

void TzkStringGrid::horizontalScrollbarAction(int action)
{
    scrollBarAction(horizontalScrollBar(), action, m_fixedCols, m_colCount, VisibleColCount());
}

void TzkStringGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    placeEditor();
}

// --- Options and editing --------------------------------------------------------------

void TzkStringGrid::SetOptions(TGridOptions value)
{
    // Selecting whole rows and a permanently shown editor exclude each other; row selection wins.
    if (value.testFlag(goRowSelect))
        value &= ~TGridOptions(goAlwaysShowEditor);
    const TGridOptions old = m_options;
    // Stored before the editor is touched, because ShowEditor decides by CanEditShow, which reads
    // m_options. Asking for goAlwaysShowEditor without goEditing thus opens nothing.
    m_options = value;
    setShowGrid(value.testAnyFlags(goVertLine | goHorzLine));
    m_top->setSectionResizeMode(value.testFlag(goColSizing) ? QHeaderView::Interactive : QHeaderView::Fixed);
    m_left->setSectionResizeMode(value.testFlag(goRowSizing) ? QHeaderView::Interactive : QHeaderView::Fixed);
    if (!value.testFlag(goEditing) && m_editorMode)
        HideEditor();
    else if (!m_editorMode && value.testFlag(goAlwaysShowEditor))
        ShowEditor();
    else if (!m_editorMode && old.testFlag(goAlwaysShowEditor))
        HideEditor();
    viewport()->update();
}

void TzkStringGrid::SetGridMode(TzkGridEditorMode value)
{
    if (value == m_gridMode)
        return;
    if (value == geAccess)
        SetOptions(m_options | goAlwaysShowEditor);
    else
        SetOptions(m_options & ~TGridOptions(goAlwaysShowEditor));
    m_gridMode = value;
}

bool TzkStringGrid::EditorMode() const
{
    return m_editorMode;
}

void TzkStringGrid::SetEditorMode(bool value)
{
    if (!value) {
        HideEditor();
    } else {
        ShowEditor();
        // Opening selects the whole text. Here the selection is dropped, so that the next typed
        // character does not replace the cell's contents.
        if (m_editorMode)
            m_editor->deselect();
    }
}

TzkGridEditStyle TzkStringGrid::EditStyles(int index) const
{
    // Styles go by grid column, fixed ones included; a column outside the grid counts as plain.
    return index >= 0 && size_t(index) < m_editStyles.size() ? m_editStyles[size_t(index)] : geSimple;
}

void TzkStringGrid::SetEditStyles(int index, TzkGridEditStyle value)
{
    if (index < 0 || size_t(index) >= m_editStyles.size())
        return;
    m_editStyles[size_t(index)] = value;
    viewport()->update();
    // An editor already open over this column changes its button at once, without being closed.
    if (m_editorMode && index == m_inplaceCol)
        m_editor->SetEditStyle(editorStyleOf(index));
}

void TzkStringGrid::SetFlatCheckBox(bool value)
{
    if (value == m_flatCheckBox)
        return;
    m_flatCheckBox = value;
    viewport()->update();
}

void TzkStringGrid::SetFixedColor(TColor value)
{
    m_fixedColor = value;
    // The sizes stay the same; the call is made because it also repaints both headers and the
    // corner.
    applyFixedSizes();
}

TEditStyle TzkStringGrid::editorStyleOf(int col) const
{
    switch (EditStyles(col)) {
    case geEllipsis: return esEllipsis;
    case gePickList:
    case geDropList: return esPickList;
    // Check-box columns land here as well: their box is drawn by the cell, and the editor has no
    // style for it.
    default: return esSimple;
    }
}

bool TzkStringGrid::focusInside(const QWidget *w) const
{
    // Climbs from the widget through its parents. The drop-down list is tested separately because
    // it pops up outside the grid. A null widget, when nothing has the focus, gives false.
    for (; w; w = w->parentWidget()) {
        if (w == this)
            return true;
        if (m_editor && w == m_editor->PickList())
            return true;
    }
    return false;
}

bool TzkStringGrid::CanEditShow() const
{
    // The editor needs goEditing without row selection, a current cell among the data cells, and
    // either goAlwaysShowEditor or the focus inside the grid. UpdateEdit asks again on each call,
    // so an editor that loses one of these is closed there.
    if (!m_options.testFlag(goEditing) || m_options.testFlag(goRowSelect))
        return false;
    if (m_col < m_fixedCols || m_row < m_fixedRows || m_col >= m_colCount || m_row >= RowCount())
        return false;
    return m_options.testFlag(goAlwaysShowEditor) || focusInside(QApplication::focusWidget());
}

// Open is what the grid made of it, whether or not its window shows yet: an
// editor closed before the window first shows must stay closed then.
bool TzkStringGrid::editorOpen() const
{
    return m_editor && !m_editor->isHidden();
}

void TzkStringGrid::ShowEditor()
{
    if (!CanEditShow())
        return;
    m_editorMode = true;
    UpdateEdit();
}

void TzkStringGrid::HideEditor()
{
    // Turned off first, so that handlers called while the text is stored already find the grid out
    // of editor mode.
    m_editorMode = false;
    if (!editorOpen())
        return;
    // Has to come before the cell is forgotten and before the editor is hidden: commitEditor does
    // nothing without a cell or with a closed editor.
    commitEditor();
    m_inplaceCol = -1;
    m_inplaceRow = -1;
    if (m_editor->ListVisible())
        m_editor->CloseUp(false);
    // The focus is taken over before hiding, since Qt would otherwise pass it on to the next
    // widget in the tab order.
    if (m_editor->hasFocus())
        focusQuietly();
    m_editor->hide();
}

// The focus comes back from the editor: the grid is not entered anew.
void TzkStringGrid::focusQuietly()
{
    // The earlier value is put back rather than false, so a call made while the flag is already
    // set leaves it set.
    const bool old = m_tabbingOut;
    m_tabbingOut = true;
    setFocus(Qt::OtherFocusReason);
    m_tabbingOut = old;
}

// The editor's text to its cell, as the grid does whenever the editor leaves
// a cell; only a text that differs goes through the set-edit-text step.
void TzkStringGrid::commitEditor()
{
    // A cell of -1 means that there is nowhere to store the text. SetRowCount, SetColCount,
    // DeleteRow and Clear set it on purpose, to close the editor without writing to a cell that is
    // going away.
    if (m_inplaceCol < 0 || m_inplaceRow < 0 || !editorOpen())
        return;
    const QString text = m_editor->text();
    if (text != Cells(m_inplaceCol, m_inplaceRow))
        SetEditText(m_inplaceCol, m_inplaceRow, text);
}

void TzkStringGrid::UpdateEdit()
{
    // The one place that brings the editor in line with the current cell and options. It may be
    // called at any time: it closes, moves, opens or merely places the editor again.
    if (!CanEditShow()) {
        if (editorOpen())
            HideEditor();
        m_editorMode = false;
        return;
    }
    m_editorMode = true;
    // Text goes to the cell it was typed in before the editor takes on the new one. With the
    // editor on (1, 1) and the current cell at (2, 1), cell (1, 1) is written first, then (2, 1)
    // is loaded.
    if (editorOpen() && (m_inplaceCol != m_col || m_inplaceRow != m_row))
        commitEditor();
    // A closed editor counts as moved, so its contents are loaded even when it opens over the same
    // cell again. An open one that stays put keeps its unsaved text and selection.
    const bool moved = m_inplaceCol != m_col || m_inplaceRow != m_row || !editorOpen();
    if (moved) {
        if (m_editor->ListVisible())
            m_editor->CloseUp(false);
        m_inplaceCol = m_col;
        m_inplaceRow = m_row;
        m_editor->SetEditStyle(editorStyleOf(m_col));
        m_editor->UpdateContents();
        m_editor->selectAll();
    }
    placeEditor();
    if (!editorOpen())
        m_editor->show();
    // The focus is only passed on within the grid. An editor that is always shown must not take it
    // from another control when code changes the grid.
    if (focusInside(QApplication::focusWidget()) && !m_editor->hasFocus())
        m_editor->setFocus(Qt::OtherFocusReason);
}

void TzkStringGrid::placeEditor()
{
    if (!m_editor || m_inplaceCol < 0 || m_inplaceRow < 0)
        return;
    QRect r = CellRect(m_inplaceCol, m_inplaceRow);
    if (r.isEmpty()) {
        // A cell without an area, such as one in a hidden column, sends the editor out of sight.
        // It is not hidden, because editorOpen would then take it for closed and its text would
        // not be stored.
        m_editor->setGeometry(-1000, -1000, 10, 10);
        return;
    }
    // Inside the grid lines.
    if (showGrid())
        r.adjust(0, 0, -1, -1);
    m_editor->setGeometry(r);
}

void TzkStringGrid::SetEditText(int col, int row, const QString &value)
{
    // Both events are raised even if the text is already in the cell; only the storing is skipped.
    // SetChecked depends on this, as it has written the cell beforehand.
    if (OnBeforeSetEditText)
        OnBeforeSetEditText(this, col, row, value);
    if (value != Cells(col, row)) {
        // The editor is where the text came from: it is not reloaded.
        ++m_updateLock;
        SetCells(col, row, value);
        --m_updateLock;
        // The lock kept cellChanged silent, so the repaint is made here: a data cell by its index,
        // a fixed cell, which has none, through rowsChanged.
        if (const QModelIndex index = modelIndex(col, row); index.isValid())
            update(index);
        else
            rowsChanged(row, row);
    }
    if (OnSetEditText)
        OnSetEditText(this, col, row, value);
}

void TzkStringGrid::CommitEdit()
{
    if (m_editorMode && editorOpen())
        m_editor->InputComplite();
}

void TzkStringGrid::EditCopy()
{
    // Copies the whole cell, and only while the grid is not in editor mode.
    if (!m_editorMode)
        QGuiApplication::clipboard()->setText(Cells(m_col, m_row));
}

// --- Check boxes ----------------------------------------------------------------------

bool TzkStringGrid::Checked(int col, int row) const
{
    if (col < 0 || col >= m_colCount || !isCheckStyle(EditStyles(col)))
        return false;
    // The text must be exactly 1; an empty cell, 0 or 2 reads as not checked.
    return Cells(col, row) == QLatin1String("1");
}

void TzkStringGrid::SetChecked(int col, int row, bool value)
{
    if (col < 0 || col >= m_colCount || !isCheckStyle(EditStyles(col)))
        return;
    // Not checked is stored as an empty text, not as 0, so IsNull holds for a cleared box.
    const QString text = value ? QStringLiteral("1") : QString();
    // Written with the lock off, so an editor over the cell shows the new text. SetEditText then
    // finds the text in place and only raises the edit events.
    SetCells(col, row, text);
    SetEditText(col, row, text);
}

void TzkStringGrid::toggleCurrent()
{
    // A geViewCheckBox column shows its state but is not switched here, and fixed rows are left
    // alone.
    if (EditStyles(m_col) == geCheckBox && m_row >= m_fixedRows)
        SetChecked(m_col, m_row, !Checked(m_col, m_row));
}

void TzkStringGrid::DrawCheck(int col, int row, const QRect &rect, bool enabled)
{
    QPainter *p = m_canvas.Painter;
    // The canvas has a painter only while a cell is being drawn, so a call at another time,
    // outside OnDrawCell for instance, draws nothing.
    if (!p)
        return;
    const QRect box(rect.left() + (rect.width() - CheckBoxWidth) / 2, rect.top() + (rect.height() - CheckBoxHeight) / 2,
                    CheckBoxWidth, CheckBoxHeight);
    // A number may follow blanks (" 1" is checked), nothing may follow it.
    QString text = Cells(col, row);
    qsizetype lead = 0;
    while (lead < text.size() && text.at(lead).unicode() <= 32)
        ++lead;
    bool ok = false;
    const int state = text.mid(lead).toInt(&ok);
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = box;
    // The option starts with the state of the whole grid. Focus, hover and enabled are removed, so
    // that the box depends only on the cell and the enabled argument.
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Enabled);
    if (enabled)
        option.state |= QStyle::State_Enabled;
    // A text that is not a number counts as 0. So 1 draws a checked box, 2 the undecided one, and
    // an empty text or 1x an unchecked one.
    const int value = ok ? state : 0;
    option.state |= value == 1 ? QStyle::State_On : value == 2 ? QStyle::State_NoChange : QStyle::State_Off;
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, p, this);
    // The flat look is painted over the style's box: a line in the window colour covers its inner
    // edge, then a single shadow line goes around it.
    if (m_flatCheckBox) {
        p->save();
        p->setBrush(Qt::NoBrush);
        p->setPen(ColorToQColor(clWindow));
        p->drawRect(box.adjusted(1, 1, -2, -2));
        p->setPen(ColorToQColor(clBtnShadow));
        p->drawRect(box.adjusted(0, 0, -1, -1));
        p->restore();
    }
}

// --- Painting ----------------------------------------------------------------------------

void TzkStringGrid::DrawCell(QPainter *painter, const QRect &rect, int col, int row)
{
    // With the focus in the editor the grid still counts as focused, as the editor is a child
    // lying over the current cell.
    const bool focused = hasFocus() || (m_editor && m_editor->hasFocus());
    TGridDrawState state = 0;
    const bool current = col == m_col && row == m_row;
    // With goRowSelect the whole current row is selected, but only the current cell can also be
    // focused.
    if (current || (row == m_row && m_options.testFlag(goRowSelect)))
        state |= gdSelected;
    if (current && focused)
        state |= gdFocused;
    // Without the focus the current cell is highlighted. With it, the cell keeps the window colour
    // and gets a focus frame instead, unless goDrawFocusSelected or goRowSelect asks for the
    // highlight.
    const bool highlight =
        (state & gdSelected) && (!(state & gdFocused) || m_options.testAnyFlags(goDrawFocusSelected | goRowSelect));
    painter->save();
    painter->setClipRect(rect);
    // One canvas serves all cells, so it is set up anew for each one and loses its painter at the
    // end.
    m_canvas.Painter = painter;
    m_canvas.Font = font();
    m_canvas.BrushColor = highlight ? clHighlight : clWindow;
    m_canvas.FontColor = highlight ? clHighlightText : clWindowText;
    m_canvas.Apply();
    m_canvas.FillRect(rect);
    if (isCheckStyle(EditStyles(col))) {
        // The grid's own boxes are always drawn enabled.
        DrawCheck(col, row, rect, true);
    } else {
        m_canvas.TextOut(rect.left() + 2, rect.top() + 2, Cells(col, row));
    }
    if (OnDrawCell) {
        // Font and colours are applied again, so that the handler starts from the cell's settings
        // whatever was drawn before.
        m_canvas.Apply();
        OnDrawCell(this, col, row, rect, state);
    }
    // Drawn after the handler, which may have filled the cell. In editor mode the editor marks the
    // cell, and with row selection the highlighted row does.
    if ((state & gdFocused) && !m_editorMode && !m_options.testFlag(goRowSelect)) {
        QStyleOptionFocusRect fr;
        fr.initFrom(this);
        fr.rect = rect.adjusted(0, 0, -1, -1);
        fr.backgroundColor = ColorToQColor(m_canvas.BrushColor);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, painter, this);
    }
    m_canvas.Painter = nullptr;
    painter->restore();
}

void TzkStringGrid::DrawFixedCell(QPainter *painter, const QRect &rect, int col, int row)
{
    painter->save();
    painter->setClipRect(rect);
    m_canvas.Painter = painter;
    m_canvas.Font = font();
    m_canvas.BrushColor = m_fixedColor;
    m_canvas.FontColor = clWindowText;
    m_canvas.Apply();
    m_canvas.FillRect(rect);
    m_canvas.TextOut(rect.left() + 2, rect.top() + 2, Cells(col, row));
    if (OnDrawCell) {
        m_canvas.Apply();
        // Handlers tell fixed cells by gdFixed alone; they never come with gdSelected or
        // gdFocused.
        OnDrawCell(this, col, row, rect, gdFixed);
    }
    // A raised frame, as fixed cells have.
    const QRect r = rect.adjusted(0, 0, -1, -1);
    painter->setPen(ColorToQColor(clBtnHighlight));
    painter->drawLine(r.topLeft(), r.topRight());
    painter->drawLine(r.topLeft(), r.bottomLeft());
    // The dark lines follow the light ones and so win at the corners where they meet. They depend
    // on the options, the light edges do not.
    painter->setPen(ColorToQColor(clBtnShadow));
    if (m_options.testFlag(goFixedHorzLine))
        painter->drawLine(r.bottomLeft(), r.bottomRight());
    if (m_options.testFlag(goFixedVertLine))
        painter->drawLine(r.topRight(), r.bottomRight());
    m_canvas.Painter = nullptr;
    painter->restore();
}

void TzkStringGrid::paintCorner(QPainter *painter, const QRect &rect)
{
    int y = rect.top();
    // Lays the cells out with the same heights and widths as the two headers use, so that the
    // corner's lines meet theirs.
    for (int r = 0; r < m_fixedRows; ++r) {
        int x = rect.left();
        const int h = RowHeights(r);
        for (int c = 0; c < m_fixedCols; ++c) {
            const int w = ColWidths(c);
            if (w > 0)
                DrawFixedCell(painter, QRect(x, y, w, h), c, r);
            x += w;
        }
        y += h;
    }
}

void TzkStringGrid::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
}

bool TzkStringGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_corner) {
        switch (event->type()) {
        case QEvent::Paint: {
            QPainter painter(m_corner);
            painter.fillRect(m_corner->rect(), ColorToQColor(m_fixedColor));
            paintCorner(&painter, m_corner->rect());
            // Returning true keeps the button from painting its own face over the fixed cells.
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // A press on the corner is handled like one on a header cell, without a position.
            MouseDown(static_cast<QMouseEvent *>(event)->button(), QPoint(), false);
            return true;
        default: break;
        }
    }
    return QTableView::eventFilter(watched, event);
}

// --- Rows and columns ---------------------------------------------------------------------

void TzkStringGrid::Clear()
{
    setUpdatesEnabled(false);
    const bool wasOpen = m_editorMode;
    if (wasOpen) {
        // The cell the editor stood on is emptied too: nothing of it is stored.
        m_inplaceCol = -1;
        m_inplaceRow = -1;
        m_editorMode = false;
        if (m_editor->hasFocus())
            focusQuietly();
        m_editor->hide();
    }
    // OnSelectCell and other handlers can run in here and throw. Updates have to be switched on
    // again before the exception goes on, or the grid would stay frozen on screen.
    try {
        // Only data cells are emptied; the texts in fixed rows and columns, usually captions,
        // remain.
        for (int r = m_fixedRows; r < RowCount(); ++r) {
            for (int c = m_fixedCols; c < m_colCount; ++c)
                m_rows[size_t(r)].cells[size_t(c)].clear();
        }
        // If OnSelectCell refuses this move, SetRowCount still brings the current row into the one
        // data row left, while the column stays where it was.
        MoveCurrent(m_fixedCols, m_fixedRows, true);
        SetRowCount(m_fixedRows + 1);
    } catch (...) {
        setUpdatesEnabled(true);
        viewport()->update();
        throw;
    }
    setUpdatesEnabled(true);
    viewport()->update();
    if (wasOpen || m_options.testFlag(goAlwaysShowEditor))
        ShowEditor();
}

namespace {

// Where an index stands after the item at From moved to To.
int moveAdjust(int index, int from, int to)
{
    // Moving 1 to 4 sends 1 to 4, shifts 2, 3 and 4 to 1, 2 and 3, and leaves 0 and 5 alone. In
    // the other direction, 4 to 1, the indexes 1 to 3 go up by one.
    if (index == from)
        return to;
    if (from < index && index <= to)
        return index - 1;
    if (to <= index && index < from)
        return index + 1;
    return index;
}

} // namespace

void TzkStringGrid::MoveRow(int FromIndex, int ToIndex)
{
    if (FromIndex == ToIndex || FromIndex < 0 || ToIndex < 0 || FromIndex >= RowCount() || ToIndex >= RowCount())
        return;
    // Stored while m_inplaceRow still names the row the text belongs to.
    commitEditor();
    auto first = m_rows.begin() + FromIndex;
    auto target = m_rows.begin() + ToIndex;
    // A rotation shifts the rows in between by one place and keeps their order: A B C D with 0
    // moved to 2 becomes B C A D.
    if (FromIndex < ToIndex)
        std::rotate(first, first + 1, target + 1);
    else
        std::rotate(target, first, first + 1);
    // The current cell and the editor follow their row to its new index, without OnSelectCell,
    // because the user is still on the same data.
    m_row = moveAdjust(m_row, FromIndex, ToIndex);
    if (m_inplaceRow >= 0)
        m_inplaceRow = moveAdjust(m_inplaceRow, FromIndex, ToIndex);
    rowsChanged(std::min(FromIndex, ToIndex), std::max(FromIndex, ToIndex));
    if (m_editorMode)
        UpdateEdit();
}

void TzkStringGrid::MoveColumn(int FromIndex, int ToIndex)
{
    if (FromIndex == ToIndex || FromIndex < 0 || ToIndex < 0 || FromIndex >= m_colCount || ToIndex >= m_colCount)
        return;
    commitEditor();
    auto rotate = [FromIndex, ToIndex](auto &v) {
        auto first = v.begin() + FromIndex;
        auto target = v.begin() + ToIndex;
        if (FromIndex < ToIndex)
            std::rotate(first, first + 1, target + 1);
        else
            std::rotate(target, first, first + 1);
    };
    // Each row stores its own cells, so the same rotation runs once for every row, and on the
    // object list only where there is one.
    for (GridRow &r : m_rows) {
        rotate(r.cells);
        if (!r.objects.empty())
            rotate(r.objects);
    }
    // Widths go with the column; styles stay with the positions.
    rotate(m_colWidths);
    m_col = moveAdjust(m_col, FromIndex, ToIndex);
    if (m_inplaceCol >= 0)
        m_inplaceCol = moveAdjust(m_inplaceCol, FromIndex, ToIndex);
    applyFixedSizes();
    applyColumnWidths();
    colsChanged(std::min(FromIndex, ToIndex), std::max(FromIndex, ToIndex));
    if (m_editorMode) {
        // The editor went along with its column but the styles did not, so its new position may
        // call for a different button.
        m_editor->SetEditStyle(editorStyleOf(m_inplaceCol));
        UpdateEdit();
    }
}

void TzkStringGrid::InsertRow(int Index)
{
    // The row is added at the end and then moved into place. In a grid of 5 rows InsertRow(2)
    // moves row 5 to 2, and the old rows 2 to 4 become 3 to 5. An index outside the grid leaves
    // the new row at the end.
    SetRowCount(RowCount() + 1);
    GridRow &last = m_rows.back();
    std::fill(last.cells.begin(), last.cells.end(), QString());
    last.objects.clear();
    MoveRow(RowCount() - 1, Index);
}

void TzkStringGrid::DeleteRow(int Index)
{
    if (Index < 0 || Index >= RowCount())
        return;
    const bool wasOpen = m_editorMode;
    // The editor closes before the rows shift. Text typed in another row is stored in the ordinary
    // way; only the deleted row's text is dropped.
    if (wasOpen) {
        if (m_inplaceRow == Index)
            m_inplaceRow = -1; // its text goes with the row
        HideEditor();
    }
    // Moved to the end first, so that cutting the last row removes the right one and the others
    // keep their order.
    MoveRow(Index, RowCount() - 1);
    SetRowCount(RowCount() - 1);
    // RowCount is the new count here. Deleting row 2 of 5 leaves 4 rows, and 2 is below 3, so the
    // row that moved up becomes current. This goes through OnSelectCell and can be refused.
    if (Index < RowCount() - 1)
        SetRow(Index);
    viewport()->update();
    if (wasOpen)
        ShowEditor();
}

void TzkStringGrid::InsertCol(int Index)
{
    // Adds at the right end and moves into place like InsertRow, but then also makes the new
    // column the current one, subject to OnSelectCell.
    SetColCount(m_colCount + 1);
    for (GridRow &r : m_rows) {
        r.cells.back().clear();
        if (!r.objects.empty())
            r.objects.back() = nullptr;
    }
    MoveColumn(m_colCount - 1, Index);
    SetCol(Index);
}

void TzkStringGrid::RemoveColumn(int Index)
{
    if (Index >= m_colCount)
        return;
    // Fixed columns are not removed: with one of them, index 0 means column 1.
    Index = std::max(Index, m_fixedCols);
    // Stored before the texts shift left; afterwards the editor's column number would name a
    // different cell.
    commitEditor();
    if (m_colCount <= m_fixedCols + 1) {
        for (GridRow &r : m_rows) {
            r.cells[size_t(Index)].clear();
            if (!r.objects.empty())
                r.objects[size_t(Index)] = nullptr;
        }
    } else {
        for (GridRow &r : m_rows) {
            // Each cell takes over its right neighbour. The last column is then surplus, and that
            // is the one SetColCount cuts off.
            for (int c = Index + 1; c < m_colCount; ++c) {
                r.cells[size_t(c - 1)] = r.cells[size_t(c)];
                if (!r.objects.empty())
                    r.objects[size_t(c - 1)] = r.objects[size_t(c)];
            }
        }
    }
    if (m_editorMode && m_inplaceCol >= Index) {
        // The editor's column moved away: show what the cell now holds.
        m_inplaceCol = -1;
        HideEditor();
        // Set again only as a reminder that an editor was open; the end of the method reads it and
        // lets ShowEditor decide whether one may open.
        m_editorMode = true;
    }
    if (m_colCount > 1)
        SetColCount(m_colCount - 1);
    colsChanged(Index, m_colCount - 1);
    if (m_editorMode) {
        m_editorMode = false;
        ShowEditor();
    }
}

// --- Change tracking -------------------------------------------------------------------------

void TzkStringGrid::Save()
{
    // Copies the texts of all cells, fixed ones included. Objects, widths and styles are not part
    // of the copy, so changes to them do not count as changes.
    const int rows = RowCount();
    m_saveRows.resize(size_t(rows));
    m_saveRowCount = rows;
    for (int r = 0; r < rows; ++r) {
        const auto &cells = m_rows[size_t(r)].cells;
        m_saveRows[size_t(r)] = QStringList(cells.begin(), cells.end());
    }
}

// Rows are compared cell by cell: a line break moved from the end of one
// cell to the start of the next changes both cells, and so the row.
bool TzkStringGrid::IsChanged() const
{
    // Checked first, so that the loop can use the same row number in both lists.
    if (RowCount() != m_saveRowCount)
        return true;
    for (int r = 0; r < RowCount(); ++r) {
        if (rowDiffers(&m_rows[size_t(r)].cells, &m_saveRows[size_t(r)]))
            return true;
    }
    return false;
}

bool TzkStringGrid::IsChangedRow(int row) const
{
    // A row outside its list is passed as null. One that exists only now or only in the saved copy
    // therefore counts as changed, one that exists in neither does not.
    const std::vector<QString> *cells = row >= 0 && row < RowCount() ? &m_rows[size_t(row)].cells : nullptr;
    const QStringList *saved = row >= 0 && row < m_saveRowCount ? &m_saveRows[size_t(row)] : nullptr;
    return rowDiffers(cells, saved);
}

bool TzkStringGrid::IsChangedCol(int col) const
{
    // Adding or removing a row marks every column as changed, even if the remaining texts are the
    // same.
    if (RowCount() != m_saveRowCount || col < 0 || col >= m_colCount)
        return true;
    if (m_saveRows.empty() || col >= m_saveRows.front().size())
        return true;
    for (int r = 0; r < RowCount(); ++r) {
        const QStringList &saved = m_saveRows[size_t(r)];
        if (col >= saved.size() || m_rows[size_t(r)].cells[size_t(col)] != saved.at(col))
            return true;
    }
    return false;
}

bool TzkStringGrid::IsChangedCell(int col, int row) const
{
    // Missing cells read as empty on both sides, so a new cell counts as changed only once it
    // holds text, although its row already differs in length.
    return Cells(col, row) != SaveCells(col, row);
}

QString TzkStringGrid::SaveCells(int col, int row) const
{
    if (row < 0 || row >= m_saveRowCount || col < 0)
        return {};
    const QStringList &saved = m_saveRows[size_t(row)];
    return col < saved.size() ? saved.at(col) : QString();
}

// The reference points into the saved copy and must not be kept across the next Save, which
// replaces the rows.
const QStringList &TzkStringGrid::SaveRows(int row) const
{
    if (row < 0 || row >= m_saveRowCount)
        return emptyList();
    return m_saveRows[size_t(row)];
}

const QStringList &TzkStringGrid::SaveCols(int col)
{
    // Saved texts are kept by row, so a column is gathered into one list that the calls share. The
    // next call overwrites it; a caller that needs two columns at once has to copy the first.
    if (!m_saveCols)
        m_saveCols = std::make_unique<QStringList>();
    m_saveCols->clear();
    if (col < 0 || m_saveRowCount == 0 || col >= m_saveRows.front().size())
        return *m_saveCols;
    m_saveCols->reserve(m_saveRowCount);
    for (int r = 0; r < m_saveRowCount; ++r)
        m_saveCols->append(SaveCells(col, r));
    return *m_saveCols;
}

// Blanks and control characters up to code 32 count as nothing, so a cell with only spaces or line
// breaks is null. So is an empty cell, and one outside the grid.
bool TzkStringGrid::IsNull(int col, int row) const
{
    const QString text = Cells(col, row);
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 32; });
}
