/*
 * Shows a data set on its side: field rows run down the view and each record in the data link's
 * buffer is a column, with a title header at the left and an indicator header on top.
 * RequestLayout rebuilds the rows from the link's visible fields under a lock, then brings the
 * columns, the record scroll bar and Qt's current index into step. The data set's active record is
 * the current column, m_row the current field row. Keys and presses pass through KeyDown and
 * GridMouseDown to MoveToRow and the shared record moves, which write pending editor text before
 * the cell changes.
 */
#include "controls/zkdbgridh.h"

#include "controls/zkdbgrid_shared.h"
#include "core/zkforms.h"
#include "core/zkoption.h"
#include "platform/fonts/fontmap.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include <set>

// --- The Qt pieces ----------------------------------------------------------------

// Rows are the field rows (at least one), columns the records on screen (at
// least one, so an empty or closed grid shows one empty record column).
class TzkDBGridHModel : public QAbstractTableModel
{
public:
    explicit TzkDBGridHModel(TzkDBGridH *grid)
        : QAbstractTableModel(grid)
        , m_grid(grid)
    {
    }
    // A flat table: a valid parent is a cell, and cells have no children.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_cols; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The model keeps one row even when the grid has no field rows, so the row is checked
        // against m_rows and not against rowCount.
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_grid->m_rows->Count())
            return QVariant();
        // The column is a place in the link's buffer. TextAt then reads that record directly, so
        // the data set's own position does not move for a read.
        const TRecordId record = m_grid->m_dataLink->Active() ? m_grid->m_dataLink->BufferRecord(index.column()) : -1;
        const TField *field = record >= 0 ? m_grid->m_rows->Items(index.row())->Field() : nullptr;
        return field ? field->TextAt(record) : QString();
    }
    void SetShape(int rows, int cols)
    {
        rows = qMax(1, rows);
        cols = qMax(1, cols);
        // A new number of field rows resets the whole model, columns included. With the same rows
        // the columns are inserted or removed one range at a time by SetCols, which spares the
        // headers a reset whenever the window shows more or fewer records.
        if (rows != m_rows) {
            beginResetModel();
            m_rows = rows;
            m_cols = cols;
            endResetModel();
            return;
        }
        SetCols(cols);
    }
    void SetCols(int cols)
    {
        cols = qMax(1, cols);
        if (cols > m_cols) {
            // Qt wants the first and last new index before the count changes: going from 3 to 5
            // columns announces 3 to 4.
            beginInsertColumns(QModelIndex(), m_cols, cols - 1);
            m_cols = cols;
            endInsertColumns();
        } else if (cols < m_cols) {
            // The reverse of the insertion: going from 5 to 3 columns announces the removal of 3
            // to 4, again before m_cols changes.
            beginRemoveColumns(QModelIndex(), cols, m_cols - 1);
            m_cols = cols;
            endRemoveColumns();
        }
    }
    // Both corners are valid indexes because SetShape and SetCols hold rows and columns at one or
    // more.
    void CellsChanged() { emit dataChanged(index(0, 0), index(m_rows - 1, m_cols - 1)); }

private:
    TzkDBGridH *m_grid;
    int m_rows = 1;
    int m_cols = 1;
};

// Hands cell painting back to the grid. Qt counts cells without the headers, while the grid counts
// the title column and the indicator row when they are shown, so the offsets are added on the way:
// with both shown, Qt's cell 0, 0 is the grid's 1, 1.
class TzkDBGridHDelegate : public QStyledItemDelegate
{
public:
    explicit TzkDBGridHDelegate(TzkDBGridH *grid)
        : QStyledItemDelegate(grid)
        , m_grid(grid)
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        m_grid->DrawCell(painter, option.rect, index.column() + m_grid->TitleOffset(),
                         index.row() + m_grid->IndicatorOffset());
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return QSize(m_grid->DefaultColWidth(), m_grid->DefaultRowHeight());
    }

private:
    TzkDBGridH *m_grid;
};

// The title column: one title per field row. A press and release on the
// same title is a title click.
class TzkDBGridHTitle : public QHeaderView
{
public:
    explicit TzkDBGridHTitle(TzkDBGridH *grid)
        : QHeaderView(Qt::Vertical, grid)
        , m_grid(grid)
    {
        setSectionResizeMode(QHeaderView::Fixed);
        setSectionsClickable(true);
        setHighlightSections(false);
        setMinimumSectionSize(0);
    }
    // InternalLayout measures m_titleWidth from the captions before it fixes the header's width to
    // the same value.
    QSize sizeHint() const override { return QSize(m_grid->m_titleWidth, m_grid->DefaultRowHeight()); }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        m_grid->DrawTitleCell(painter, rect, logicalIndex + m_grid->IndicatorOffset());
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Noted before the focus is asked for, and compared again on release. It is -1 when the
        // press lands below the last title.
        m_pressed = logicalIndexAt(event->position().toPoint());
        if (!m_grid->AcquireFocus())
            return;
        m_grid->TitleMouseDown(event->button(), event->modifiers(),
                               m_pressed < 0 ? -1 : m_pressed + m_grid->IndicatorOffset());
    }
    // Left empty so that a drag over the titles does not reach QHeaderView's own handling.
    void mouseMoveEvent(QMouseEvent *) override {}
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && m_pressed >= 0
            && logicalIndexAt(event->position().toPoint()) == m_pressed)
            m_grid->TitleClicked(m_pressed + m_grid->IndicatorOffset());
        // Forgetting the title here also means that the release which ends a double click finds -1
        // and gives no second title click, since the double click handler does not set m_pressed.
        m_pressed = -1;
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && m_grid->OnDblClick)
            m_grid->OnDblClick();
    }

private:
    TzkDBGridH *m_grid;
    int m_pressed = -1;
};

// The indicator row over the record columns; with dgColumnResize the user
// sizes the record columns on it.
class TzkDBGridHIndicator : public QHeaderView
{
public:
    explicit TzkDBGridHIndicator(TzkDBGridH *grid)
        : QHeaderView(Qt::Horizontal, grid)
        , m_grid(grid)
    {
        setSectionsClickable(false);
        setHighlightSections(false);
        setMinimumSectionSize(1);
    }
    QSize sizeHint() const override
    {
        // The same choice as InternalLayout makes for the fixed height: with a title column the
        // row takes the title height, without one the height of a field row.
        const int h = m_grid->TitleOffset() ? m_grid->m_titleHeight : m_grid->DefaultRowHeight();
        return QSize(QHeaderView::sizeHint().width(), h);
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        m_grid->DrawIndicatorCell(painter, rect, logicalIndex + m_grid->TitleOffset());
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        const QPoint p = event->position().toPoint();
        // A press on a column edge sizes the columns.
        if (m_grid->Options().Has(dgColumnResize) && cursor().shape() == Qt::SplitHCursor) {
            // Remembers that QHeaderView saw this press, so that the release goes to it as well
            // and ends the resize it began. Presses that the grid handles itself are kept from the
            // header at both ends.
            m_passed = true;
            QHeaderView::mousePressEvent(event);
            return;
        }
        // The indicator is row 0 of the grid. The vertical position is mapped to the grid's own
        // coordinates because GridMouseDown compares it near the top of the grid.
        const int col = logicalIndexAt(p.x());
        m_grid->GridMouseDown(event->button(), event->modifiers(), col < 0 ? -1 : col + m_grid->TitleOffset(), 0,
                              viewport()->mapTo(m_grid, p).y());
    }
    // Passed on even when no button is down: QHeaderView sets the split cursor over a column edge
    // while the mouse moves, and mousePressEvent tells a resize by that cursor.
    void mouseMoveEvent(QMouseEvent *event) override { QHeaderView::mouseMoveEvent(event); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_passed)
            QHeaderView::mouseReleaseEvent(event);
        m_passed = false;
    }

private:
    TzkDBGridH *m_grid;
    bool m_passed = false;
};

namespace {

// One flag for all grids of this class, not one for each: a move in one grid decides how the
// selected records of another are drawn at its next paint. While it is set, the highlight covers
// every field row of a record and the range m_rowStart to m_rowEnd is passed over.
bool s_wholeRecordSelectedH = false;

// The result font of the options and a record column as wide as
// DataColWidthH letters "A".
const bool s_settingsRegistered = [] {
    // Runs once while the program's static objects are set up, so it just registers the function
    // and builds no font yet. The function answers false for a control of another class and true
    // once it has applied the settings.
    RegisterControlSettings([](QWidget *control) {
        auto *grid = qobject_cast<TzkDBGridH *>(control);
        if (!grid)
            return false;
        QFont font(FontMap::substitute(zkOption.DataFontName), zkOption.DataFontSize);
        font.setFixedPitch(true);
        grid->setFont(font);
        // At least one letter, so a setting of zero or less still gives a usable width. With 12
        // letters of 8 pixels a record column is 96 wide. The width is measured with the font just
        // set, whose fixed pitch makes the letter A stand for the others.
        const QString letters(qMax(1, zkOption.DataColWidthH), QLatin1Char('A'));
        grid->SetDefaultColWidth(QFontMetrics(font).horizontalAdvance(letters));
        return true;
    });
    return true;
}();

// Control characters would show as boxes; a cell shows one line.
QString cellText(QString text)
{
    // Replaced one for one, so the length stays the same: a carriage return and line feed between
    // two words become two spaces.
    for (QChar &c : text) {
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    }
    return text;
}

// Holds the modifiers and key of the input being handled for as long as the scope lives, so that
// RowMoveSelection, deep in the call chain, can read them. The old values come back in the
// destructor, also when a handler raises, which lets a key sent on to the editor nest inside the
// key press that sent it.
struct InputScope
{
    InputScope(bool &active, Qt::KeyboardModifiers &shiftRef, int &keyRef, Qt::KeyboardModifiers shift, int key)
        : m_active(active)
        , m_shiftRef(shiftRef)
        , m_keyRef(keyRef)
        , m_oldActive(active)
        , m_oldShift(shiftRef)
        , m_oldKey(keyRef)
    {
        active = true;
        shiftRef = shift;
        keyRef = key;
    }
    ~InputScope()
    {
        m_active = m_oldActive;
        m_shiftRef = m_oldShift;
        m_keyRef = m_oldKey;
    }
    bool &m_active;
    Qt::KeyboardModifiers &m_shiftRef;
    int &m_keyRef;
    bool m_oldActive;
    Qt::KeyboardModifiers m_oldShift;
    int m_oldKey;
};

} // namespace

// For use inside the grid's own methods, once in a scope, because it names the grid's members and
// declares a fixed variable. The values are copied: a handler that changes its key afterwards does
// not change m_inputKey.
#define ZK_INPUT(shift, key) const InputScope inputScope_(m_inInput, m_inputShift, m_inputKey, shift, key)

// --- TRow -------------------------------------------------------------------------

QString TRowTitle::DefaultCaption() const
{
    const TField *field = m_row->Field();
    return field ? field->DisplayName() : QString();
}

TColor TRowTitle::DefaultColor() const
{
    return m_row->Grid()->FixedColor();
}

QFont TRowTitle::DefaultFont() const
{
    return m_row->Grid()->TitleFont();
}

QString TRowTitle::Caption() const
{
    // Nothing is kept in the title: the caption is read from the field at each call and is empty
    // when the row has no field.
    return DefaultCaption();
}

// Has no effect while the link is inactive or the row has no field.
void TRowTitle::SetCaption(const QString &value)
{
    // The row is the grid's own: its caption is the field's label.
    if (m_row->linkActive() && m_row->Field())
        m_row->Field()->SetDisplayLabel(value);
}

TAlignment TRowTitle::Alignment() const
{
    // The pattern of the title and row properties: a flag in m_assigned says whether a value was
    // set here. Without the flag the default is worked out afresh, so a later change in the grid
    // or field shows through.
    return m_row->m_assigned.Has(cvTitleAlignment) ? m_alignment : DefaultAlignment();
}

void TRowTitle::SetAlignment(TAlignment value)
{
    // Equal values are passed over just when the flag is set. Setting a value that happens to
    // equal the default must still record it, or it would keep following the default.
    if (m_row->m_assigned.Has(cvTitleAlignment) && value == m_alignment)
        return;
    m_alignment = value;
    m_row->m_assigned.Include(cvTitleAlignment);
    m_row->Changed();
}

TColor TRowTitle::Color() const
{
    return m_row->m_assigned.Has(cvTitleColor) ? m_color : DefaultColor();
}

void TRowTitle::SetColor(TColor value)
{
    if (m_row->m_assigned.Has(cvTitleColor) && value == m_color)
        return;
    m_color = value;
    m_row->m_assigned.Include(cvTitleColor);
    m_row->Changed();
}

QFont TRowTitle::Font() const
{
    return m_row->m_assigned.Has(cvTitleFont) ? m_font : DefaultFont();
}

void TRowTitle::SetFont(const QFont &value)
{
    // The title column fits the widest title: a layout.
    m_font = value;
    // No test for an equal font is made, so each call sets the flag and asks for a layout.
    m_row->m_assigned.Include(cvTitleFont);
    m_row->Changed(true);
}

void TRowTitle::RestoreDefaults()
{
    // Read before the flags are cleared. A title font that goes away can change the width of the
    // title column, which needs a layout; the other values need a repaint of this row.
    const bool fontSet = m_row->m_assigned.Has(cvTitleFont);
    for (TColumnValue v : {cvTitleColor, cvTitleCaption, cvTitleAlignment, cvTitleFont})
        m_row->m_assigned.Exclude(v);
    m_row->Changed(fontSet);
}

TRow::TRow(TzkDBGridH *grid)
    : m_grid(grid)
    , m_title(std::make_unique<TRowTitle>(this))
{
}

int TRow::Index() const
{
    const auto &items = m_grid->m_rows->m_items;
    // A search by address. The answer is -1 for a row that is not in the list, as happens while
    // InternalLayout is still building the new one, and RowChanged then repaints nothing.
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].get() == this)
            return int(i);
    }
    return -1;
}

void TRow::SetIndex(int value)
{
    const int from = Index();
    // Brought into the range of the rows: with 5 rows, a value of 9 means 4 and a value of -1
    // means 0.
    value = qBound(0, value, m_grid->m_rows->Count() - 1);
    if (from < 0 || value == from)
        return;
    // The lock is taken first so that whatever the field's change of index sets off cannot start a
    // layout halfway. The EndLayout below then runs a single one.
    if (m_grid->m_dataLink->Active() && m_grid->AcquireLayoutLock()) {
        // The field takes the place of the field shown at the target; the
        // layout then puts the rows in the fields' order.
        try {
            TField *target = m_grid->m_rows->Items(value)->Field();
            if (target && m_field)
                m_field->SetIndex(target->Index());
        } catch (...) {
            m_grid->EndLayout();
            throw;
        }
        m_grid->EndLayout();
    }
    auto &items = m_grid->m_rows->m_items;
    // Looked up again because the layout may just have put the rows in a new order. When the
    // field's move already brought this row to its place, nothing is left to do.
    const int now = Index();
    if (now != value && now >= 0) {
        // The owner is moved out before erase, which would otherwise destroy this very row.
        auto item = std::move(items[size_t(now)]);
        items.erase(items.begin() + now);
        items.insert(items.begin() + value, std::move(item));
        m_grid->RequestLayout();
    }
}

void TRow::SetField(TField *value)
{
    if (value == m_field)
        return;
    m_field = value;
    // What was set on the row belonged to the old field, so flags, pick list and button style
    // start over with the new one.
    RestoreDefaults();
}

QString TRow::FieldName() const
{
    return m_field ? m_field->FullName() : QString();
}

bool TRow::linkActive() const
{
    return m_grid->m_dataLink->Active();
}

void TRow::Changed(bool whole)
{
    // Null stands for a layout of the whole grid, the row itself for a repaint of just that row.
    m_grid->RowChanged(whole ? nullptr : this);
}

void TRow::SetVisible(bool value)
{
    if (value == m_visible)
        return;
    m_visible = value;
    Changed(true);
}

TColor TRow::DefaultColor() const
{
    return m_grid->Color();
}

QFont TRow::DefaultFont() const
{
    return m_grid->font();
}

TAlignment TRow::DefaultAlignment() const
{
    return m_field ? m_field->Alignment() : taLeftJustify;
}

bool TRow::DefaultReadOnly() const
{
    // Either side is enough: a read-only grid makes each row read-only by default, whatever its
    // field allows.
    return m_grid->ReadOnly() || (m_field && m_field->ReadOnly());
}

TColor TRow::Color() const
{
    return m_assigned.Has(cvColor) ? m_color : DefaultColor();
}

void TRow::SetColor(TColor value)
{
    if (m_assigned.Has(cvColor) && value == m_color)
        return;
    m_color = value;
    m_assigned.Include(cvColor);
    Changed();
}

QFont TRow::Font() const
{
    return m_assigned.Has(cvFont) ? m_font : DefaultFont();
}

void TRow::SetFont(const QFont &value)
{
    m_font = value;
    m_assigned.Include(cvFont);
    // A repaint is enough: InternalLayout takes the row height from the grid's font and the title
    // width from the title font, so a row's own font changes no size.
    Changed();
}

TAlignment TRow::Alignment() const
{
    return m_assigned.Has(cvAlignment) ? m_alignment : DefaultAlignment();
}

void TRow::SetAlignment(TAlignment value)
{
    // The value is kept in the field and not in the row. Without an active link or a field the
    // call has no effect.
    if (linkActive() && m_field)
        m_field->SetAlignment(value);
}

bool TRow::ReadOnly() const
{
    return m_assigned.Has(cvReadOnly) ? m_readOnly : DefaultReadOnly();
}

void TRow::SetReadOnly(bool value)
{
    // While the link is active the field takes the value and m_assigned is left as it is. Without
    // one the row keeps the value itself and sets its flag.
    if (linkActive() && m_field) {
        m_field->SetReadOnly(value);
        return;
    }
    if (m_assigned.Has(cvReadOnly) && value == m_readOnly)
        return;
    m_readOnly = value;
    m_assigned.Include(cvReadOnly);
    Changed();
}

void TRow::SetButtonStyle(TColumnButtonStyle value)
{
    if (value == m_buttonStyle)
        return;
    m_buttonStyle = value;
    Changed();
}

void TRow::RestoreDefaults()
{
    const bool fontSet = m_assigned.Has(cvFont);
    // Before m_assigned is emptied, because the title looks there for its own font flag to decide
    // whether a layout is needed. The other way round that flag would already be gone.
    m_title->RestoreDefaults();
    // Clears the flags of the title and of the row in one go. The stored colours and fonts stay
    // behind but are not read without their flags. Visibility has no flag and is not reset.
    m_assigned = TColumnValues();
    m_pickList.clear();
    m_buttonStyle = cbsAuto;
    Changed(fontSet);
}

void TDBGridRows::RestoreDefaults()
{
    for (const auto &item : m_items)
        item->RestoreDefaults();
}

// --- TzkDBGridH ----------------------------------------------------------------------

TzkDBGridH::TzkDBGridH(QWidget *parent)
    : QTableView(parent)
    , m_dataLink(std::make_unique<TGridDataLink>(static_cast<IzkDBGridLink *>(this)))
    , m_rows(std::make_unique<TDBGridRows>(this))
    , m_bookmarks(std::make_unique<TBookmarkList>(static_cast<IzkDBGridLink *>(this), m_dataLink.get()))
    , m_model(new TzkDBGridHModel(this))
    , m_delegate(new TzkDBGridHDelegate(this))
    , m_title(new TzkDBGridHTitle(this))
    , m_indicator(new TzkDBGridHIndicator(this))
{
    // Refers to the constant whose initializer registers the settings function; the value itself
    // is not used.
    Q_UNUSED(s_settingsRegistered)
    m_options = TDBGridOptions::Default() + dgAlwaysShowEditor;
    setHorizontalHeader(m_indicator);
    setVerticalHeader(m_title);
    setItemDelegate(m_delegate);
    setModel(m_model);
    // The grid keeps its own selection: Qt's header presses select nothing.
    disconnect(m_title, &QHeaderView::sectionPressed, this, nullptr);
    disconnect(m_title, &QHeaderView::sectionEntered, this, nullptr);
    disconnect(m_indicator, &QHeaderView::sectionPressed, this, nullptr);
    disconnect(m_indicator, &QHeaderView::sectionEntered, this, nullptr);
    disconnect(m_indicator, &QHeaderView::sectionHandleDoubleClicked, this, nullptr);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setAutoScroll(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // Acts when the thumb is let go, so a drag across a long result makes one move of the data set
    // and not one for each step on the way.
    connect(horizontalScrollBar(), &QScrollBar::sliderReleased, this, &TzkDBGridH::ScrollBarThumbReleased);
    connect(m_indicator, &QHeaderView::sectionResized, this, [this] { ColWidthsChanged(); });
    connect(m_title, &QHeaderView::sectionMoved, this, [this](int, int oldVisual, int newVisual) {
        // The header only reports the move: the rows make it.
        const QSignalBlocker block(m_title);
        m_title->moveSection(newVisual, oldVisual);
        // Queued so that the layout caused by MoveRow runs after the header has finished its own
        // move. Dragging section 1 to place 3 is first put back from 3 to 1, with signals blocked
        // so this slot is not entered again, and then MoveRow(1, 3) does it through the fields.
        QMetaObject::invokeMethod(
            this, [this, oldVisual, newVisual] { MoveRow(oldVisual, newVisual); }, Qt::QueuedConnection);
    });
    QPalette p = palette();
    p.setColor(QPalette::Base, ColorToQColor(m_color));
    setPalette(p);
    m_indicator->setSectionResizeMode(m_options.Has(dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    horizontalScrollBar()->installEventFilter(this);
    // Gives headers, model and heights a first consistent state even with no data source.
    RequestLayout();
}

TzkDBGridH::~TzkDBGridH()
{
    // Gone before the view; the editor must not call back while the focus
    // leaves it.
    if (m_inplaceEdit)
        m_inplaceEdit->GridGone();
    // The bookmark list was given a plain pointer to the link, so it goes first. GridExit tests
    // the link for null because the focus may still leave the grid after this.
    m_bookmarks.reset();
    m_dataLink.reset();
}

const QList<QPixmap> &TzkDBGridH::IndicatorImages()
{
    // The record grid's images turned a quarter to point down.
    static const QList<QPixmap> images = [] {
        // Built at the first call and kept for the rest of the program, shared by all grids of
        // this class.
        QList<QPixmap> list;
        for (const QPixmap &image : TzkDBGridV::IndicatorImages())
            list << image.transformed(QTransform().rotate(90));
        return list;
    }();
    return images;
}

bool TzkDBGridH::WholeRecordSelectedH()
{
    return s_wholeRecordSelectedH;
}

void TzkDBGridH::SetWholeRecordSelectedH(bool value)
{
    s_wholeRecordSelectedH = value;
}

void TzkDBGridH::SetDataSource(TDataSource *source)
{
    if (source == DataSource())
        return;
    // The bookmarks name records of the old data set, so they are dropped before the link is given
    // its new source.
    m_bookmarks->Clear();
    m_dataLink->SetDataSource(source);
}

void TzkDBGridH::SetOptions(TDBGridOptions value)
{
    if (value == m_options)
        return;
    // Selecting whole records and editing a cell exclude each other, so these two options are
    // taken out of the value before it is stored. Options() may therefore return less than was
    // set.
    if (value.Has(dgRowSelect)) {
        value.Exclude(dgEditing);
        value.Exclude(dgAlwaysShowEditor);
    }
    // Without dgMultiSelect the selected records would no longer be shown, yet would still be in
    // the list, so they are dropped with the option.
    if (m_options.Has(dgMultiSelect) && !value.Has(dgMultiSelect))
        m_bookmarks->Clear();
    m_options = value;
    m_indicator->setSectionResizeMode(value.Has(dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    setTabKeyNavigation(value.Has(dgTabs));
    RequestLayout();
    viewport()->update();
}

void TzkDBGridH::SetReadOnly(bool value)
{
    m_readOnly = value;
    RequestLayout();
}

void TzkDBGridH::SetColor(TColor value)
{
    m_color = value;
    QPalette p = palette();
    p.setColor(QPalette::Base, ColorToQColor(value));
    setPalette(p);
    viewport()->update();
}

void TzkDBGridH::SetFixedColor(TColor value)
{
    m_fixedColor = value;
    m_title->viewport()->update();
    m_indicator->viewport()->update();
}

void TzkDBGridH::SetTitleFont(const QFont &value)
{
    m_titleFont = value;
    m_titleFontAssigned = true;
    RequestLayout();
}

void TzkDBGridH::SetDefaultColWidth(int value)
{
    // Zero and negative widths are refused, since every record column takes this width.
    if (value == m_defaultColWidth || value <= 0)
        return;
    m_defaultColWidth = value;
    RequestLayout();
}

int TzkDBGridH::ColCount() const
{
    return m_model->columnCount() + m_titleOffset;
}

int TzkDBGridH::RowCount() const
{
    // Counts the indicator row when shown, and one field row even when there are none: 5 fields
    // with the indicator give 6, no fields give 2. The last valid row is therefore RowCount() - 1.
    return qMax(1, m_rows->Count()) + m_indicatorOffset;
}

int TzkDBGridH::Col() const
{
    // The active record is negative when there is none; the first record column then counts as
    // current.
    return qMax(0, m_dataLink->ActiveRecord()) + m_titleOffset;
}

int TzkDBGridH::VisibleColCount() const
{
    // Whole columns only: 650 pixels at a width of 80 give 8, and the rest stays empty or partly
    // covered. At least one record is shown in a viewport narrower than a column.
    return qMax(1, viewport()->width() / qMax(1, m_defaultColWidth));
}

int TzkDBGridH::GetColWidth(int col) const
{
    if (col < m_titleOffset)
        return m_title->isVisible() ? m_title->width() : 0;
    const int c = col - m_titleOffset;
    return c < m_model->columnCount() ? columnWidth(c) : 0;
}

int TzkDBGridH::RowHeights(int row) const
{
    if (row < m_indicatorOffset)
        return m_indicator->height();
    const int r = row - m_indicatorOffset;
    return r < m_model->rowCount() ? rowHeight(r) : 0;
}

QRect TzkDBGridH::GetCellRect(int col, int row) const
{
    return DBGridCellRect(this, m_titleOffset, m_indicatorOffset, col, row);
}

TGridCoord TzkDBGridH::MouseCoord(int x, int y) const
{
    return DBGridMouseCoord(this, m_titleOffset, m_indicatorOffset, x, y);
}

TField *TzkDBGridH::SelectedField() const
{
    const int index = SelectedIndex();
    if (index < 0 || index >= m_rows->Count())
        return nullptr;
    return m_rows->Items(index)->Field();
}

void TzkDBGridH::SetSelectedIndex(int value)
{
    // Callers count fields from 0, MoveToRow counts grid rows. Direction 0 goes straight to the
    // row without passing over hidden ones.
    MoveToRow(value + m_indicatorOffset, 0);
}

QString TzkDBGridH::GetEditText(int col, int row) const
{
    const int r = row - m_indicatorOffset;
    if (!m_dataLink->Active() || r < 0 || r >= m_rows->Count())
        return QString();
    const TRecordId record = m_dataLink->BufferRecord(col - m_titleOffset);
    const TField *field = m_rows->Items(r)->Field();
    // No record, no field and a NULL all give an empty text, so a caller cannot tell them apart
    // here.
    if (record < 0 || !field || field->IsNullAt(record))
        return QString();
    return field->TextAt(record);
}

// --- Layout ----------------------------------------------------------------------

void TzkDBGridH::EndUpdate()
{
    // Held at zero, so an unmatched call cannot make the count negative and block
    // AcquireLayoutLock, which wants exactly zero.
    if (m_updateLock > 0)
        --m_updateLock;
}

void TzkDBGridH::BeginLayout()
{
    // A layout also counts as an update, so while it runs both counts are above zero and a
    // RequestLayout from inside it is turned away.
    BeginUpdate();
    ++m_layoutLock;
}

void TzkDBGridH::EndLayout()
{
    if (m_layoutLock <= 0)
        return;
    // The counts are lowered after the layout and not before, on the normal path and on the
    // failing one. Lowered first, a change made by the layout itself would start another; left up
    // after an error, the grid would not lay itself out again.
    const auto finish = [this] {
        --m_layoutLock;
        EndUpdate();
    };
    try {
        // Just the outermost EndLayout does the work; an inner one lowers the counts.
        if (m_layoutLock == 1)
            InternalLayout();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

bool TzkDBGridH::AcquireLayoutLock()
{
    // Refused under any lock, whether of an update or of a layout. The refused request is not
    // remembered, so code that holds the update lock has to refresh the grid itself afterwards, as
    // TabMove does with RepaintAll.
    if (m_updateLock != 0 || m_layoutLock != 0)
        return false;
    BeginLayout();
    return true;
}

void TzkDBGridH::RequestLayout()
{
    if (AcquireLayoutLock())
        EndLayout();
}

void TzkDBGridH::MapFields()
{
    TFDQuery *dataSet = m_dataLink->DataSet();
    m_dataLink->SetSparseMap(false);
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        TField *field = dataSet->Fields(i);
        // Hidden fields get no mapping. InternalLayout builds its rows from the mappings, so such
        // a field has no row at all, unlike a row hidden by SetVisible, which exists with its
        // section hidden.
        if (field->Visible())
            m_dataLink->AddMapping(field);
    }
}

void TzkDBGridH::InternalLayout()
{
    m_indicatorOffset = m_options.Has(dgIndicator) ? 1 : 0;
    m_titleOffset = m_options.Has(dgTitles) ? 1 : 0;
    m_dataLink->ClearMapping();
    if (m_dataLink->Active())
        MapFields();

    // A row stays with its field (and what was set on it); rows of fields
    // gone are dropped.
    auto &items = m_rows->m_items;
    // The new list is built next to the old one in the order of the mapped fields. Without an
    // active link there are no mappings, and the list ends up empty.
    std::vector<std::unique_ptr<TRow>> kept;
    for (int j = 0; j < m_dataLink->FieldCount(); ++j) {
        TField *field = m_dataLink->Fields(j);
        // Rows already moved to the new list leave a null pointer behind, hence the test of r
        // before its field is read.
        auto found = std::find_if(items.begin(), items.end(),
                                  [field](const std::unique_ptr<TRow> &r) { return r && r->Field() == field; });
        if (found != items.end()) {
            kept.push_back(std::move(*found));
        } else {
            kept.push_back(std::make_unique<TRow>(this));
            // Calls RestoreDefaults, whose change notice does nothing here: the new row is not yet
            // in the grid's list, so its index is -1.
            kept.back()->SetField(field);
        }
    }
    items = std::move(kept);

    // Heights: a row is the text height plus 3 (and its line); the
    // indicator row takes the title height.
    m_defaultRowHeight = QFontMetrics(font()).height() + 3 + (m_options.Has(dgRowLines) ? 1 : 0);
    m_titleHeight = QFontMetrics(TitleFont()).height() + 4;
    // The title column fits the widest caption.
    m_titleWidth = 64;
    const QFontMetrics titleMetrics(TitleFont());
    // Four pixels of margin with a floor of 64: a caption 50 wide leaves the column at 64, one 90
    // wide makes it 94.
    for (const auto &row : items)
        m_titleWidth = qMax(m_titleWidth, titleMetrics.horizontalAdvance(row->Title()->Caption()) + 4);

    m_title->setDefaultSectionSize(m_defaultRowHeight);
    m_title->setVisible(m_options.Has(dgTitles));
    m_indicator->setVisible(m_options.Has(dgIndicator));
    m_indicator->setDefaultSectionSize(m_defaultColWidth);
    // Before the sections are hidden and sized below, since the header has as many sections as the
    // model has rows. The columns keep their number here and follow in UpdateColCount.
    m_model->SetShape(int(items.size()), m_model->columnCount());
    for (int i = 0; i < m_model->rowCount(); ++i) {
        // The one model row of an empty grid has no entry in items, so the index is tested before
        // the row is read.
        const bool hidden = i < int(items.size()) && !items[size_t(i)]->Visible();
        m_title->setSectionHidden(i, hidden);
        if (!hidden)
            m_title->resizeSection(i, m_defaultRowHeight);
    }
    // The current row may be gone with its field. With 5 rows and the indicator it is kept within
    // 1 to 5, and with no rows it stays on the first place.
    m_row = qBound(m_indicatorOffset, m_row, qMax(m_indicatorOffset, RowCount() - 1));
    m_title->setFixedWidth(m_options.Has(dgTitles) ? m_titleWidth : 0);
    m_indicator->setFixedHeight(m_options.Has(dgIndicator) ? (m_titleOffset ? m_titleHeight : m_defaultRowHeight) : 0);
    updateGeometries();
    // The record columns come after the header sizes, because the number that fits depends on the
    // viewport width left by updateGeometries.
    UpdateColCount();
    UpdateScrollBar();
    UpdateActive();
    RepaintAll();
}

void TzkDBGridH::UpdateColCount()
{
    // One empty column stands for a closed or empty data set.
    int records = 1;
    if (m_dataLink->Active() && m_dataLink->DataSet()->RecordCount() > 0) {
        // The buffer is given as many places as there are visible columns, then asked how many
        // records it holds. With room for 8 and 3 records in the set, the grid shows 3 columns.
        m_dataLink->SetBufferCount(VisibleColCount());
        records = m_dataLink->RecordCount();
    }
    m_model->SetCols(records);
    // Every record column is as wide as the others.
    const QSignalBlocker block(m_indicator);
    // The header's signals are blocked for this loop, since sectionResized would bring these
    // widths to ColWidthsChanged as if the user had dragged an edge.
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (m_indicator->sectionSize(c) != m_defaultColWidth)
            m_indicator->resizeSection(c, m_defaultColWidth);
    }
    UpdateActive();
}

void TzkDBGridH::UpdateScrollBar()
{
    QScrollBar *bar = horizontalScrollBar();
    if (!m_dataLink->Active()) {
        if (horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return;
    }
    // The count may exceed what a scroll bar can hold, so range and value are cut off at INT_MAX.
    const qint64 count = m_dataLink->DataSet()->RecordCount();
    const int page = VisibleColCount();
    const QSignalBlocker block(bar);
    bar->setRange(1, qMax(1, int(qMin<qint64>(count, INT_MAX))));
    bar->setPageStep(page);
    bar->setSingleStep(1);
    // The bar counts records from 1: with the window starting at position 20 and the active record
    // at place 3 in it, the value is 24. The bar's signals are blocked because this only reports
    // the position.
    const qint64 at = m_dataLink->FirstPosition() + qMax(0, m_dataLink->ActiveRecord()) + 1;
    bar->setValue(int(qMin<qint64>(at, INT_MAX)));
    const Qt::ScrollBarPolicy policy = count > page ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    // Setting a policy can lay out the view again and lead back here through updateGeometries, so
    // it is set just when it changes.
    if (horizontalScrollBarPolicy() != policy)
        setHorizontalScrollBarPolicy(policy);
}

void TzkDBGridH::UpdateActive()
{
    // While a paint handler runs, the data set reads the record being painted. Neither the current
    // index nor the editor may follow it there.
    if (m_painting)
        return;
    // Both are kept inside the model: an active record of -1 gives column 0, and one beyond the
    // columns gives the last.
    const int col = qMin(qMax(0, m_dataLink->ActiveRecord()), m_model->columnCount() - 1);
    const int row = qBound(0, m_row - m_indicatorOffset, m_model->rowCount() - 1);
    const QModelIndex index = m_model->index(row, col);
    // Qt's current index follows the grid, not the other way round. NoUpdate leaves Qt's own
    // selection empty, since the highlight comes from IsCellHighlighted.
    if (currentIndex() != index)
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    UpdateEditor();
}

void TzkDBGridH::RepaintAll()
{
    viewport()->update();
    m_title->viewport()->update();
    m_indicator->viewport()->update();
}

void TzkDBGridH::RefreshData()
{
    // Columns first: this sets the link's buffer size, and the scroll bar and the cells are then
    // read from that buffer.
    UpdateColCount();
    UpdateScrollBar();
    m_model->CellsChanged();
    RepaintAll();
}

void TzkDBGridH::updateGeometries()
{
    // The base class sets the horizontal bar's range from the column widths. UpdateScrollBar must
    // run after it to put the record numbers back.
    QTableView::updateGeometries();
    // Every record of the window is on screen: the view never scrolls
    // sideways, the scroll bar stands for the data set's records.
    m_indicator->setOffset(0);
    UpdateScrollBar();
    UpdateEditor();
}

void TzkDBGridH::scrollContentsBy(int, int dy)
{
    // The sideways part is dropped, so a change of the bar's value cannot shift the columns under
    // the indicator header.
    QTableView::scrollContentsBy(0, dy);
}

void TzkDBGridH::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    QScrollBar *bar = horizontalScrollBar();
    // Showing a cell may move the horizontal bar, whose value is a record number here. It is saved
    // and put back, so that just the vertical scrolling remains.
    const int value = bar->value();
    QTableView::scrollTo(index, hint);
    const QSignalBlocker block(bar);
    bar->setValue(value);
    m_indicator->setOffset(0);
}

bool TzkDBGridH::viewportEvent(QEvent *event)
{
    const bool result = QTableView::viewportEvent(event);
    // A new width may hold more or fewer records. Under an update lock this is skipped, because
    // the link is then in the middle of a change.
    if (event->type() == QEvent::Resize && m_updateLock == 0) {
        UpdateColCount();
        UpdateScrollBar();
    }
    return result;
}

bool TzkDBGridH::eventFilter(QObject *watched, QEvent *event)
{
    // The scroll bar stands for records: the wheel over it moves the field
    // row as over the cells, never the bar alone.
    if (watched == horizontalScrollBar() && event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent *>(event));
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void TzkDBGridH::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        RequestLayout();
    else if (event->type() == QEvent::EnabledChange)
        viewport()->update();
}

void TzkDBGridH::ColWidthsChanged()
{
    // The lock is refused during a layout, so sections sized by the layout itself are not taken
    // for the user's.
    if (!m_dataLink->Active() || !AcquireLayoutLock())
        return;
    try {
        // The first column that differs is the one dragged. With a default of 80 and widths of 80,
        // 80, 100, the new default is 100, and the layout run by EndLayout gives every column that
        // width.
        for (int c = 0; c < m_model->columnCount(); ++c) {
            const int width = m_indicator->sectionSize(c);
            if (width != m_defaultColWidth && width > 0) {
                m_defaultColWidth = width;
                break;
            }
        }
    } catch (...) {
        EndLayout();
        throw;
    }
    EndLayout();
    // The editor follows the new width.
    if (m_options.Has(dgAlwaysShowEditor)) {
        // CanEditShow is false while the layout runs, so the editor was hidden by it. It is placed
        // again now that the lock is free.
        HideEditor();
        ShowEditor();
    }
}

// --- Link notifications ------------------------------------------------------------

void TzkDBGridH::LinkActive(bool active)
{
    m_bookmarks->ResetForLink(active);
    // A keyboard range started in the old result must not be extended in the new one.
    m_selecting = false;
    LinkActivated(active);
}

void TzkDBGridH::LinkActivated(bool)
{
    // RequestLayout does nothing under a lock, and the layout may raise. The scroll bar is brought
    // up to date in each of these cases.
    try {
        RequestLayout();
    } catch (...) {
        UpdateScrollBar();
        throw;
    }
    UpdateScrollBar();
}

void TzkDBGridH::DataChanged()
{
    RefreshData();
}

void TzkDBGridH::EditingChanged()
{
    if (m_options.Has(dgIndicator))
        m_indicator->viewport()->update();
}

void TzkDBGridH::RecordChanged(TField *)
{
    // One record's values changed, not the number of records, so columns and scroll bar stay as
    // they are.
    m_model->CellsChanged();
    viewport()->update();
    UpdateEditor();
}

void TzkDBGridH::UpdateData()
{
    // Writes the text last given to the editor to the field of the current row. This is why moves
    // write the pending edit before they change m_row: afterwards the text would go to the wrong
    // field.
    DBGridUpdateData(SelectedField(), m_editText);
}

void TzkDBGridH::LayoutChanged()
{
    RequestLayout();
}

void TzkDBGridH::InvalidateSelection()
{
    viewport()->update();
    m_indicator->viewport()->update();
}

void TzkDBGridH::RowChanged(TRow *row)
{
    if (!row)
        RequestLayout();
    else if (const int i = row->Index(); i >= 0)
        InvalidateRow(i + m_indicatorOffset);
}

void TzkDBGridH::InvalidateRow(int row)
{
    // Grid rows include the indicator row; the strips below are found by Qt's row number and cover
    // both the cells and the title.
    const int r = row - m_indicatorOffset;
    if (r < 0 || r >= m_model->rowCount())
        return;
    viewport()->update(QRect(0, rowViewportPosition(r), viewport()->width(), rowHeight(r)));
    m_title->viewport()->update(QRect(0, rowViewportPosition(r), m_title->width(), rowHeight(r)));
}

void TzkDBGridH::MoveRow(int fromIndex, int toIndex)
{
    if (fromIndex < 0 || fromIndex >= m_rows->Count() || fromIndex == toIndex)
        return;
    // SetIndex brings the target into range by itself. The handler is called afterwards and
    // receives the indexes as they were asked for.
    m_rows->Items(fromIndex)->SetIndex(toIndex);
    if (OnRowMoved)
        OnRowMoved(fromIndex, toIndex);
}

void TzkDBGridH::InvalidateCurrentRecord()
{
    InvalidateSelection();
}

// --- Painting --------------------------------------------------------------------

bool TzkDBGridH::ShowsSelection() const
{
    return m_options.Has(dgAlwaysShowSelection) || hasFocus();
}

bool TzkDBGridH::IsCellHighlighted(int dataRow, int bufferCol) const
{
    // Two ways lead to a highlight: the record is among the selected ones, or it is the current
    // record and the selection is shown.
    bool highlighted = false;
    if (m_options.Has(dgMultiSelect) && m_dataLink->Active()) {
        const TRecordId record = m_dataLink->BufferRecord(bufferCol);
        highlighted = record >= 0 && m_bookmarks->Contains(record);
    }
    if (!highlighted) {
        // Without dgRowSelect just the current field row of the current record counts. An update
        // lock holds this highlight back until the move is finished, except with dgRowSelect.
        const bool current = m_dataLink->Active() && bufferCol == m_dataLink->ActiveRecord()
                             && (m_options.Has(dgRowSelect) || dataRow == m_row - m_indicatorOffset);
        highlighted = current && ShowsSelection() && (m_updateLock == 0 || m_options.Has(dgRowSelect));
    }
    // Then the field range decides, in either direction: a range started on row 3 and ended on row
    // 1 covers rows 1 to 3 in each highlighted record.
    return highlighted
           && (s_wholeRecordSelectedH
               || (dataRow >= qMin(m_rowStart, m_rowEnd) && dataRow <= qMax(m_rowStart, m_rowEnd)));
}

void TzkDBGridH::DrawGridLines(QPainter *painter, const QRect &rect, bool fixed)
{
    const QColor line = ColorToQColor(fixed ? clBtnShadow : clSilver);
    if (m_options.Has(dgColLines))
        painter->fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), line);
    if (m_options.Has(dgRowLines))
        painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), line);
}

void TzkDBGridH::DrawCell(QPainter *painter, const QRect &rect, int col, int row)
{
    const int dataRow = row - m_indicatorOffset;
    const int bufferCol = col - m_titleOffset;
    TRow *fieldRow = dataRow >= 0 && dataRow < m_rows->Count() ? m_rows->Items(dataRow) : nullptr;
    // The cell without its right and bottom grid lines. The lines are drawn last over the full
    // rectangle, so no fill or handler can cover them.
    QRect cell = rect;
    if (m_options.Has(dgColLines))
        cell.setRight(cell.right() - 1);
    if (m_options.Has(dgRowLines))
        cell.setBottom(cell.bottom() - 1);
    // The canvas is prepared in full before any handler runs, because DefaultDrawRowCell draws
    // with the painter, colours and font left in it.
    m_canvas.Painter = painter;
    m_canvas.BrushColor = fieldRow ? fieldRow->Color() : m_color;
    m_canvas.Font = fieldRow ? fieldRow->Font() : font();
    m_canvas.FontColor = clWindowText;
    const TRecordId record = m_dataLink->Active() ? m_dataLink->BufferRecord(bufferCol) : -1;
    // An empty place is filled and given its lines, with no text and no call to the handlers.
    if (!fieldRow || record < 0) {
        m_canvas.FillRect(cell);
        DrawGridLines(painter, rect, false);
        return;
    }
    TField *field = fieldRow->Field();
    TGridDrawState state = 0;
    const bool current = bufferCol == m_dataLink->ActiveRecord() && row == m_row;
    if (current)
        state |= gdFocused;
    if (IsCellHighlighted(dataRow, bufferCol)) {
        state |= gdSelected;
        m_canvas.BrushColor = clHighlight;
        m_canvas.FontColor = clHighlightText;
    }
    if (!isEnabled())
        m_canvas.FontColor = clGrayText;
    if (m_defaultDrawing) {
        m_canvas.Apply();
        DrawCellText(painter, cell, 2, 2, field ? cellText(field->TextAt(record)) : QString(), fieldRow->Alignment(),
                     isRightToLeft());
    }
    if (OnDrawDataCell || OnDrawRowCell) {
        // The handlers' fields read the record being painted.
        TFDQuery *dataSet = m_dataLink->DataSet();
        // Undoes the three changes below on every way out, also when a handler raises: the
        // painter's state, the data set's redirected record and the painting flag.
        struct Restore
        {
            TzkDBGridH *grid;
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
        // Set before the data set is redirected, so that a notice caused by the redirection finds
        // UpdateActive and UpdateEditor already holding still.
        m_painting = true;
        dataSet->SetActiveRecord(record);
        if (OnDrawDataCell)
            OnDrawDataCell(cell, field, state);
        if (OnDrawRowCell)
            OnDrawRowCell(cell, dataRow, fieldRow, state);
    }
    // Drawn after the handlers so that the dotted frame lies over what they painted. It asks for
    // the real focus, while dgAlwaysShowSelection is enough for the highlight.
    if (m_defaultDrawing && current && ShowsSelection() && !m_options.Has(dgRowSelect) && m_updateLock == 0
        && hasFocus()) {
        painter->setPen(QPen(ColorToQColor(m_canvas.FontColor), 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(cell.adjusted(0, 0, -1, -1));
    }
    DrawGridLines(painter, rect, false);
}

void TzkDBGridH::DefaultDrawRowCell(const QRect &rect, int, TRow *row, TGridDrawState)
{
    TField *field = row ? row->Field() : nullptr;
    // For use inside a draw handler: AsString reads the record being painted because DrawCell has
    // redirected the data set to it.
    m_canvas.Apply();
    DrawCellText(m_canvas.Painter, rect, 2, 2, field ? cellText(field->AsString()) : QString(),
                 row ? row->Alignment() : taLeftJustify);
}

void TzkDBGridH::DrawTitleCell(QPainter *painter, const QRect &rect, int row)
{
    const int dataRow = row - m_indicatorOffset;
    QRect r = rect;
    if (m_options.Has(dgColLines))
        r.setRight(r.right() - 1);
    if (m_options.Has(dgRowLines))
        r.setBottom(r.bottom() - 1);
    const TRowTitle *title = dataRow >= 0 && dataRow < m_rows->Count() ? m_rows->Items(dataRow)->Title() : nullptr;
    painter->setBrush(ColorToQColor(title ? title->Color() : m_fixedColor));
    painter->setPen(ColorToQColor(clBtnText));
    painter->setFont(title ? title->Font() : TitleFont());
    // The two insets passed on are 2 and 1 when both kinds of line are shown, otherwise 3 and 2.
    const int frameOffset = m_options.Has(dgRowLines) && m_options.Has(dgColLines) ? 1 : 2;
    DrawCellText(painter, r, frameOffset + 1, frameOffset, title ? cellText(title->Caption()) : QString(),
                 title ? title->Alignment() : taLeftJustify, isRightToLeft());
    DrawGridLines(painter, rect, true);
}

void TzkDBGridH::DrawIndicatorCell(QPainter *painter, const QRect &rect, int col)
{
    const int bufferCol = col - m_titleOffset;
    QRect r = rect;
    if (m_options.Has(dgColLines))
        r.setRight(r.right() - 1);
    if (m_options.Has(dgRowLines))
        r.setBottom(r.bottom() - 1);
    painter->fillRect(r, ColorToQColor(m_fixedColor));
    if (m_dataLink->Active()) {
        const TRecordId record = m_dataLink->BufferRecord(bufferCol);
        const bool active = record >= 0 && bufferCol == m_dataLink->ActiveRecord();
        const bool selected = record >= 0 && m_options.Has(dgMultiSelect) && m_bookmarks->Contains(record);
        if (active || selected) {
            // Image 0 marks the current record while browsing. A selected one shows 3, or 4 when
            // it is also the current one. States without a case of their own keep image 0.
            int image = 0;
            switch (m_dataLink->DataSet()->State()) {
            case dsEdit: image = 1; break;
            case dsInsert: image = 2; break;
            case dsBrowse:
                if (selected)
                    image = active ? 4 : 3;
                break;
            default: break;
            }
            const QPixmap &pixmap = IndicatorImages().at(image);
            const int frameOffset = m_options.Has(dgRowLines) && m_options.Has(dgColLines) ? 1 : 2;
            // One pixel in from the left edge when both kinds of line are shown, otherwise right
            // at the edge, and one further for right-to-left. Vertically the image is centred.
            const int x = r.left() - frameOffset + 2 + (isRightToLeft() ? 1 : 0);
            const int y = r.top() + (r.height() - pixmap.height()) / 2;
            painter->drawPixmap(x, y, pixmap);
        }
    }
    DrawGridLines(painter, rect, true);
}

// --- Selection and copy -----------------------------------------------------------

void TzkDBGridH::RowMoveSelection()
{
    // During a key or mouse event the modifiers of that event count. The keyboard is asked just
    // for moves made by code, when no input scope is open.
    const Qt::KeyboardModifiers shift = m_inInput ? m_inputShift : QGuiApplication::queryKeyboardModifiers();
    const bool tab = m_inInput && m_inputKey == Qt::Key_Tab;
    const int current = m_row - m_indicatorOffset;
    // Shift moves the end of the field range and leaves its start: from row 1, two steps down with
    // Shift give 1 to 3. Shift with Tab only means backwards, so it starts a new range of one row
    // like a plain move.
    if ((shift & Qt::ShiftModifier) && !tab) {
        m_rowEnd = current;
    } else {
        m_rowStart = current;
        m_rowEnd = current;
    }
    const bool ctrl = shift & Qt::ControlModifier;
    // Each move sets the flag anew, so a whole-record highlight ends with the next move made
    // without Ctrl.
    SetWholeRecordSelectedH(ctrl);
    if (m_dataLink->Active())
        m_bookmarks->SetCurrentRowSelected(!ctrl);
    viewport()->update();
    m_indicator->viewport()->update();
}

bool TzkDBGridH::SelectionText(QString *text)
{
    return DBGridRangeText(m_dataLink.get(), m_bookmarks.get(), SelectedField(), m_rowStart, m_rowEnd,
                           WholeRecordSelectedH(), text);
}

void TzkDBGridH::CopySelection()
{
    DBGridCopySelection(m_dataLink.get(), m_bookmarks.get(), SelectedField(), m_rowStart, m_rowEnd,
                        WholeRecordSelectedH());
}

void TzkDBGridH::SelectAllRecords()
{
    // Whether the editor is open matters to the callee: the current record then stays where it is
    // and does not become the last one.
    if (!DBGridSelectAll(m_dataLink.get(), m_bookmarks.get(), m_inplaceEdit && !m_inplaceEdit->isHidden()))
        return;
    m_rowStart = 0;
    m_rowEnd = m_rows->Count();
    RepaintAll();
}

// --- Moves -------------------------------------------------------------------------

bool TzkDBGridH::AcquireFocus()
{
    // A grid that cannot take the focus still handles the press. False is returned just when the
    // focus was asked for and did not arrive, and the callers then drop the action.
    if (focusPolicy() == Qt::NoFocus || !isEnabled())
        return true;
    if (!hasFocus() && !(m_inplaceEdit && m_inplaceEdit->hasFocus()))
        setFocus(Qt::MouseFocusReason);
    // In a window that is not active the grid becomes its focus widget; the
    // editor, when shown, takes the focus over from the grid.
    return OwnsFocusWidget(QApplication::focusWidget()) || OwnsFocusWidget(window()->focusWidget());
}

void TzkDBGridH::MoveToRow(int row, int direction)
{
    // First of all, while m_row still names the field the text was typed in. An error raised here
    // leaves the current row unchanged.
    m_dataLink->UpdateRecord();
    const int last = RowCount() - 1;
    // Brought into range before hidden rows are passed over, so Up on the first field row ends on
    // that same row and just renews the selection.
    row = qBound(m_indicatorOffset, row, qMax(m_indicatorOffset, last));
    if (direction != 0) {
        // Rows without a height are passed over.
        while (row >= m_indicatorOffset && row <= last && RowHeights(row) <= 0)
            row += direction;
        // No shown row lies that way. With rows 1 to 5 and row 5 hidden, Down from row 4 runs to 6
        // and the current row stays at 4.
        if (row < m_indicatorOffset || row > last)
            return;
    }
    if (row != m_row) {
        // The exit handler may itself move the row. That inner move skips the handler, which would
        // otherwise be entered again without end.
        if (!m_inRowExit) {
            const int before = m_row;
            m_inRowExit = true;
            try {
                if (OnRowExit)
                    OnRowExit();
            } catch (...) {
                m_inRowExit = false;
                throw;
            }
            m_inRowExit = false;
            // A handler that moved the row has chosen the place, and the move that called it gives
            // way.
            if (m_row != before)
                return;
        }
        // The current index follows before the enter handler is called, so the handler finds the
        // grid already on the new row.
        m_row = row;
        UpdateActive();
        scrollTo(currentIndex());
        if (OnRowEnter)
            OnRowEnter();
    }
    RowMoveSelection();
}

TDBGridMoves TzkDBGridH::moves()
{
    // Built for each call. The last three members are references, so the shared code changes the
    // grid's own range flag, anchor and update lock.
    return {m_dataLink.get(), m_bookmarks.get(), m_options.Has(dgMultiSelect),
            m_selecting,      m_selectionAnchor, m_updateLock};
}

void TzkDBGridH::ClearSelection()
{
    moves().ClearSelection();
}

void TzkDBGridH::MoveRecord(int direction, bool maySelect, Qt::KeyboardModifiers shift)
{
    moves().MoveRecord(direction, maySelect, shift);
    viewport()->update();
}

void TzkDBGridH::TabMove(bool backwards)
{
    // A tab may change the record and the row. The lock holds back the current cell's highlight
    // between the two, and the repaint below shows the end result.
    BeginUpdate();
    try {
        const int start = m_row;
        int row = m_row;
        for (;;) {
            row += backwards ? -1 : 1;
            // Past the last row the move goes on at the first row of the next record. With a
            // single field row it meets its start again there: the record has moved, the row has
            // not.
            if (row >= RowCount()) {
                MoveRecord(1, false, Qt::NoModifier);
                row = m_indicatorOffset;
            } else if (row < m_indicatorOffset) {
                MoveRecord(-1, false, Qt::NoModifier);
                row = RowCount() - m_indicatorOffset;
            }
            // Back at the start after a full round: no other row is shown, and without this test
            // the loop would not end.
            if (row == start)
                break;
            // Every shown field row is a tab stop.
            if (RowHeights(row) > 0) {
                MoveToRow(row, 0);
                break;
            }
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    RepaintAll();
}

// --- Keys ------------------------------------------------------------------------

bool TzkDBGridH::KeyDown(int key, Qt::KeyboardModifiers shift)
{
    static const int tableKeys[] = {Qt::Key_Up,     Qt::Key_PageUp, Qt::Key_Down, Qt::Key_PageDown, Qt::Key_Left,
                                    Qt::Key_Right,  Qt::Key_Return, Qt::Key_Home, Qt::Key_End,      Qt::Key_Insert,
                                    Qt::Key_Delete, Qt::Key_Escape, Qt::Key_F2};
    const bool ctrl = shift & Qt::ControlModifier;
    // Without dgTabs, or with Ctrl or Alt, Tab is not the grid's key and is reported as not
    // handled.
    if (key == Qt::Key_Tab && (!m_options.Has(dgTabs) || ctrl || (shift & Qt::AltModifier)))
        return false;
    // With no open data set the keys of the table are taken without effect, so that they are not
    // handed on by keyPressEvent.
    if (!m_dataLink->Active())
        return key == Qt::Key_Tab || std::find(std::begin(tableKeys), std::end(tableKeys), key) != std::end(tableKeys);
    // Record columns run from the right in such a layout, so the two keys change places and the
    // code below can treat Left as the record before.
    if (isRightToLeft()) {
        if (key == Qt::Key_Left)
            key = Qt::Key_Right;
        else if (key == Qt::Key_Right)
            key = Qt::Key_Left;
    }
    TFDQuery *dataSet = m_dataLink->DataSet();
    // With one field row Home and End have nowhere to go among the fields, so they move to the
    // first and last record instead.
    const bool singleRow = RowCount() - m_indicatorOffset == 1;
    const bool rowSelect = m_options.Has(dgRowSelect);
    // Ctrl keeps the selected records with Left and Right only.
    if (ctrl
        && (key == Qt::Key_Up || key == Qt::Key_PageUp || key == Qt::Key_Down || key == Qt::Key_PageDown
            || key == Qt::Key_Home || key == Qt::Key_End))
        ClearSelection();
    switch (key) {
    case Qt::Key_Left:
        // With Ctrl the move stays inside the window: from place 3 it is MoveBy(-3), to place 0.
        if (ctrl)
            dataSet->MoveBy(-m_dataLink->ActiveRecord());
        else
            moves().PriorRecord(shift);
        break;
    case Qt::Key_Right:
        // The counterpart with Ctrl: with 8 places and the active record at 3, the move is 8 - 3 -
        // 1 = 4, to place 7. Without Ctrl a new record may be appended at the end, provided the
        // grid allows editing.
        if (ctrl)
            dataSet->MoveBy(m_dataLink->BufferCount() - m_dataLink->ActiveRecord() - 1);
        else
            moves().NextRecord(!m_readOnly && m_options.Has(dgEditing), shift);
        break;
    case Qt::Key_Up:
        if (ctrl)
            MoveToRow(m_indicatorOffset, 1);
        else if (rowSelect)
            MoveRecord(-1, false, shift);
        else
            MoveToRow(m_row - 1, -1);
        break;
    case Qt::Key_Down:
    case Qt::Key_Return:
        // Ctrl with Return is taken but moves nothing; Ctrl with Down goes to the last shown field
        // row.
        if (ctrl) {
            if (key == Qt::Key_Down)
                MoveToRow(RowCount() - 1, -1);
        } else if (rowSelect) {
            MoveRecord(1, false, shift);
        } else {
            MoveToRow(m_row + 1, 1);
        }
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // A page is the number of whole record columns on screen. With Ctrl no move is made,
        // though the selection was already emptied above.
        if (!ctrl) {
            ClearSelection();
            dataSet->MoveBy(key == Qt::Key_PageUp ? -VisibleColCount() : VisibleColCount());
        }
        break;
    case Qt::Key_Home:
    case Qt::Key_End:
        if (ctrl || singleRow || rowSelect) {
            ClearSelection();
            if (key == Qt::Key_Home)
                dataSet->First();
            else
                dataSet->Last();
        } else if (key == Qt::Key_Home) {
            MoveToRow(m_indicatorOffset, 1);
        } else {
            MoveToRow(RowCount() - 1, -1);
        }
        break;
    case Qt::Key_Insert:
        if (!ctrl && dataSet->CanEdit() && !m_readOnly && m_options.Has(dgEditing)) {
            ClearSelection();
            dataSet->Insert();
        }
        break;
    case Qt::Key_Delete:
        // Delete without Ctrl is taken without effect, and a record is deleted with Ctrl alone.
        // DeleteRecords asks first when dgConfirmDelete is set.
        if (ctrl)
            moves().DeleteRecords(m_readOnly, m_options.Has(dgConfirmDelete));
        break;
    case Qt::Key_Tab: TabMove(shift & Qt::ShiftModifier); break;
    case Qt::Key_Escape:
        // The pending change is dropped before the editor is hidden, so hiding it has nothing left
        // to write.
        m_dataLink->Reset();
        ClearSelection();
        if (!m_options.Has(dgAlwaysShowEditor))
            HideEditor();
        break;
    case Qt::Key_F2: ShowEditor(); break;
    default: return false;
    }
    RepaintAll();
    return true;
}

void TzkDBGridH::keyPressEvent(QKeyEvent *event)
{
    int key = event->key();
    Qt::KeyboardModifiers shift = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // Qt reports Tab with Shift as a key of its own, and the keypad's Enter apart from Return.
    // Both are brought to one form, so the handlers and KeyDown need to know just one.
    if (key == Qt::Key_Backtab) {
        key = Qt::Key_Tab;
        shift |= Qt::ShiftModifier;
    } else if (key == Qt::Key_Enter) {
        key = Qt::Key_Return;
    }
    ZK_INPUT(shift, key);
    if (OnKeyDown) {
        OnKeyDown(key, shift);
        // A handler that leaves the key at 0 has dealt with it, and the grid does nothing more.
        if (key == 0) {
            event->accept();
            return;
        }
    }
    // Navigation comes first; copy, select-all and typing are tried for keys that KeyDown refuses.
    if (KeyDown(key, shift)) {
        event->accept();
    } else if (event->matches(QKeySequence::Copy)) {
        CopySelection();
        event->accept();
    } else if (event->matches(QKeySequence::SelectAll)) {
        SelectAllRecords();
        event->accept();
    } else if (!event->text().isEmpty() && event->text().at(0) >= QLatin1Char(' ')
               && !(shift & (Qt::ControlModifier | Qt::AltModifier)) && CanEditShow()) {
        // Typing starts editing the cell with that character.
        ShowEditor();
        // ShowEditor may end without a visible editor. If there is one, it gets the same event
        // again, so the first character typed is not lost.
        if (m_inplaceEdit && !m_inplaceEdit->isHidden()) {
            m_inplaceEdit->setFocus();
            QApplication::sendEvent(m_inplaceEdit, event);
        }
        event->accept();
    } else {
        event->ignore();
    }
}

void TzkDBGridH::wheelEvent(QWheelEvent *event)
{
    // A notch moves the current cell one field row, as a plain grid does:
    // no row exit or enter, the selection stays.
    event->accept();
    // What the editor holds belongs to the field row it was typed in.
    if (m_dataLink->Active())
        m_dataLink->UpdateRecord();
    // Small steps of a fine wheel or touchpad add up here until they make a notch of 120. A delta
    // of -180 moves one row down and leaves -60 for the next event.
    m_wheelDelta += event->angleDelta().y();
    while (qAbs(m_wheelDelta) >= 120) {
        const int step = m_wheelDelta < 0 ? 1 : -1;
        // Used up before the row is tested, so the continue at the first or last row still brings
        // the loop to its end.
        m_wheelDelta += step * 120;
        int row = m_row + step;
        while (row >= m_indicatorOffset && row < RowCount() && RowHeights(row) <= 0)
            row += step;
        if (row < m_indicatorOffset || row >= RowCount())
            continue;
        m_row = row;
        UpdateActive();
        scrollTo(currentIndex());
    }
    viewport()->update();
}

// --- Mouse -------------------------------------------------------------------------

void TzkDBGridH::GridMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int col, int row, int y)
{
    ZK_INPUT(shift, 0);
    // A right press near the top keeps the selected records for the menu.
    if (button == Qt::RightButton && !m_bookmarks->IsEmpty() && y < m_indicatorOffset + 17)
        return;
    if (!AcquireFocus())
        return;
    // Noted for each press that gets this far, also on a title or outside the cells, where col or
    // row may be -1.
    m_selectedCell = {col, row};
    if (col < m_titleOffset || row < 0 || !m_dataLink->Active())
        return;
    const int target = col - m_titleOffset;
    // Read before PressRecord changes the current record and row. A left press on the cell that
    // was already current opens the editor even without dgAlwaysShowEditor.
    const bool wasCurrent = target == m_dataLink->ActiveRecord() && row == m_row;
    const bool indicator = row < m_indicatorOffset;
    // A press on the indicator passes row 0, which MoveToRow raises to the first field row. That
    // move sets the whole-record flag from Ctrl, and when rangeDone is called later its value
    // replaces it.
    const bool pressed = moves().PressRecord(
        target, indicator, shift, [&] { MoveToRow(row, 0); },
        [&](bool range, bool wholeRecord) {
            if (range)
                m_rowEnd = m_row - m_indicatorOffset;
            SetWholeRecordSelectedH(wholeRecord);
        });
    if (!pressed)
        return;
    RepaintAll();
    if (button == Qt::LeftButton && !indicator && (wasCurrent || m_options.Has(dgAlwaysShowEditor)))
        ShowEditor();
}

void TzkDBGridH::TitleMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int row)
{
    ZK_INPUT(shift, 0);
    m_selectedCell = {0, row};
    // Other buttons leave the current row alone; the cell has been noted by then.
    if (button != Qt::LeftButton || row < m_indicatorOffset || !m_dataLink->Active())
        return;
    BeginUpdate();
    try {
        MoveToRow(row, 0);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    RepaintAll();
}

void TzkDBGridH::TitleClicked(int row)
{
    const int d = row - m_indicatorOffset;
    if (OnTitleClick && d >= 0 && d < m_rows->Count())
        OnTitleClick(m_rows->Items(d));
}

void TzkDBGridH::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    // Qt answers -1 outside the cells. It is kept as -1 and not shifted by an offset, which could
    // turn it into a header's number.
    const int col = columnAt(p.x());
    const int row = rowAt(p.y());
    GridMouseDown(event->button(), event->modifiers(), col < 0 ? -1 : col + m_titleOffset,
                  row < 0 ? -1 : row + m_indicatorOffset, viewport()->mapTo(this, p).y());
}

void TzkDBGridH::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (event->button() != Qt::LeftButton || columnAt(p.x()) < 0 || rowAt(p.y()) < 0)
        return;
    // The click is reported for the current field row, which the press before it has set.
    const int d = SelectedIndex();
    if (OnCellClick && d >= 0 && d < m_rows->Count())
        OnCellClick(m_rows->Items(d));
}

void TzkDBGridH::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && OnDblClick)
        OnDblClick();
}

void TzkDBGridH::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    viewport()->update();
    // A shown editor takes the focus on, so keys reach its text and not the grid.
    if (m_inplaceEdit && !m_inplaceEdit->isHidden())
        m_inplaceEdit->setFocus();
}

void TzkDBGridH::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
    // Leaving the grid (not for its editor) writes what its editor holds.
    if (!OwnsFocusWidget(QApplication::focusWidget()))
        GridExit();
}

// --- Scroll bar: moves records, as the record grid's vertical one -------------------

void TzkDBGridH::horizontalScrollbarAction(int action)
{
    if (!AcquireFocus() || !m_dataLink->Active())
        return;
    // The bar's own value is not followed. The data set moves, and the bar is then set from the
    // position it reached.
    if (DBGridScrollAction(m_dataLink.get(), action, VisibleColCount()))
        UpdateScrollBar();
}

void TzkDBGridH::ScrollBarThumbReleased()
{
    if (!m_dataLink->Active())
        return;
    // The slider's position is a record number counted from 1, as UpdateScrollBar set it up.
    DBGridThumbReleased(m_dataLink.get(), horizontalScrollBar()->sliderPosition());
    UpdateScrollBar();
}

// --- In-place editing: the record grid's editor over the current cell ----------------

bool TzkDBGridH::EditorMode() const
{
    // Being wanted is not enough: whatever m_editorMode says, no editor is shown for a cell that
    // CanEditShow refuses.
    return CanEditShow() && (m_editorMode || m_options.Has(dgAlwaysShowEditor));
}

void TzkDBGridH::SetEditorMode(bool value)
{
    if (value)
        ShowEditor();
    else
        HideEditor();
}

// False during a layout, when the rows are being rebuilt, so UpdateEditor hides the editor until
// it is called again after the lock is gone.
bool TzkDBGridH::CanEditShow() const
{
    // Only a result that can be changed gets an editor.
    return m_layoutLock == 0 && m_options.Has(dgEditing) && !m_options.Has(dgRowSelect) && m_dataLink->Active()
           && m_dataLink->DataSet()->CanEdit() && SelectedIndex() >= 0 && SelectedIndex() < m_rows->Count();
}

bool TzkDBGridH::EditorItem(TDBGridEditItem *item) const
{
    const int index = SelectedIndex();
    // Without a current row the item is left as the caller passed it, so it may be read just after
    // a true result.
    if (index < 0 || index >= m_rows->Count())
        return false;
    const TRow *row = m_rows->Items(index);
    item->field = row->Field();
    item->buttonStyle = row->ButtonStyle();
    item->pickList = row->PickList();
    item->dropDownRows = row->DropDownRows();
    item->font = row->Font();
    item->readOnly = row->ReadOnly();
    return true;
}

bool TzkDBGridH::CellModifiable() const
{
    TDBGridEditItem item;
    return EditorItem(&item) && DBGridCellModifiable(m_readOnly, m_dataLink.get(), item.readOnly, item.field);
}

bool TzkDBGridH::CanEditModify()
{
    // Not a mere question: a true answer means the data set has been put into edit mode.
    return CellModifiable() && DBGridEnterEdit(m_dataLink.get());
}

bool TzkDBGridH::CanEditAcceptKey(QChar ch) const
{
    TField *field = SelectedField();
    return m_dataLink->Active() && field && field->IsValidChar(ch);
}

QString TzkDBGridH::GetEditText() const
{
    // A null field starts empty, whatever the type's rules would show.
    const QString text = m_dataLink->Active() ? DBGridEditText(SelectedField(), true) : QString();
    // UpdateData writes m_editText, so it has to match what the editor was just filled with.
    // Otherwise the text of the cell edited before could be written to this field.
    const_cast<TzkDBGridH *>(this)->m_editText = text;
    return text;
}

int TzkDBGridH::GetEditLimit() const
{
    return DBGridEditLimit(SelectedField());
}

void TzkDBGridH::EditButtonClick()
{
    if (OnEditButtonClick)
        OnEditButtonClick();
}

void TzkDBGridH::EditorKey(int key, Qt::KeyboardModifiers shift)
{
    // The editor's keys get the same scope as the grid's, so that a move made from the editor sees
    // Shift and Ctrl as well.
    ZK_INPUT(shift, key);
    if (OnKeyDown) {
        OnKeyDown(key, shift);
        if (key == 0)
            return;
    }
    // Return finishes the cell when the editor is not a standing one: the text is written first,
    // then KeyDown moves on.
    if (key == Qt::Key_Return && !m_options.Has(dgAlwaysShowEditor))
        m_dataLink->UpdateRecord();
    KeyDown(key, shift);
}

bool TzkDBGridH::OwnsFocusWidget(QWidget *widget) const
{
    return widget && (widget == this || (m_inplaceEdit && widget == m_inplaceEdit));
}

void TzkDBGridH::GridExit()
{
    // The focus also leaves a grid being taken down.
    if (!m_dataLink || !m_dataLink->Active())
        return;
    try {
        DBGridLeave(m_dataLink.get(), m_options.Has(dgCancelOnExit));
    } catch (...) {
        // The focus stays in the grid, which shows the error.
        if (focusPolicy() != Qt::NoFocus && isEnabled() && isVisible()) {
            setFocus();
            throw;
        }
    }
}

TDBGridInplaceEdit *TzkDBGridH::CreateEditor()
{
    // Made at first need and then kept, so a grid that is not edited has no editor widget and its
    // users must test for null.
    if (!m_inplaceEdit)
        m_inplaceEdit = new TDBGridInplaceEdit(static_cast<IzkDBGridEditorHost *>(this));
    return m_inplaceEdit;
}

void TzkDBGridH::UpdateEditor()
{
    // The painting flag keeps a draw handler from moving or refilling the editor while the data
    // set reads another record.
    const bool show = EditorMode() && !m_painting;
    if (show)
        CreateEditor();
    // The last argument asks for a refill from the field, just while nothing typed is pending, so
    // a repaint or move of the editor does not lose the user's text.
    DBGridPlaceEditor(this, m_inplaceEdit, show, m_options, !m_dataLink->IsModified());
}

void TzkDBGridH::ShowEditor()
{
    m_editorMode = true;
    UpdateEditor();
}

void TzkDBGridH::HideEditor()
{
    m_editorMode = false;
    UpdateEditor();
}

void TzkDBGridH::EditUndo()
{
    // Undo and cut work on text already in an open editor. Paste and delete below can also start
    // an edit, so they create the editor when the cell allows one.
    if (m_inplaceEdit && !m_inplaceEdit->isHidden())
        m_inplaceEdit->EditUndo();
}

void TzkDBGridH::EditCut()
{
    if (m_inplaceEdit && !m_inplaceEdit->isHidden())
        m_inplaceEdit->EditCut();
}

void TzkDBGridH::EditPaste()
{
    if (CanEditShow())
        CreateEditor()->EditPaste();
}

void TzkDBGridH::EditDelete()
{
    if (CanEditShow())
        CreateEditor()->EditDelete();
}
