/*
 * Shows a SQL statement as table boxes on a scrolling surface, with join lines between their
 * columns, and lets the user move, size, alias and join the boxes by mouse. A box and a join enter
 * themselves in the designer's lists when constructed and leave them when destroyed, so freeing
 * one is all it takes to remove it. Edits go back to the statement through DesignToSQL, mostly
 * after ReadTextFirst has agreed; entering the designer or its grid queues SQLToDesign for the
 * other direction. Line geometry is worked out afresh in each paint, and hit tests use what the
 * last paint left. Boxes and lines are in surface coordinates, while the designer's mouse methods
 * take viewport coordinates, so the scroll position links the two.
 */
#include "sqlwindow/zksqlbld.h"

#include "controls/zkgrid.h"
#include "core/zksub_text.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbquery.h"
#include "sqlwindow/zksqlbld_text.h"
#include "platform/db/dbwait.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <qdrawutil.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The scrollable area is at least this large; the scroll bars step by 32.
constexpr int kSurfaceSize = 1024;
constexpr int kScrollStep = 32;
// Horizontal stub of a join line beside each box.
constexpr int kStub = 16;
// A box grows for its title up to this width.
constexpr int kMaxBoxWidth = 480;
// A column dragged between boxes; the source is the drag's source list.
const QString kColumnMime = QStringLiteral("application/x-zekalon-designer-column");
// The row AddTable puts first in the boxes of a SELECT or CREATE VIEW. It stands for no single
// column, so acceptsColumnDrop and ColumnDragDrop refuse it as either end of a join.
const QString kStar = QStringLiteral("*");

QColor btnFace(const QWidget *w)
{
    return w->palette().color(QPalette::Button);
}

// Rows of the column list: key columns bold, text at left + 2, top + 2.
class ColumnDelegate : public QStyledItemDelegate
{
public:
    explicit ColumnDelegate(TListBoxEx *list)
        : QStyledItemDelegate(list)
        , m_list(list)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return QSize(option.rect.width(), m_list->ItemHeight());
    }

    // Colours come from the list's own palette and enabled state, not from the option. A box
    // disabled by UpdateTablesEnabled is therefore drawn in the disabled colours, and a selected
    // row looks the same with or without the focus.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &pal = m_list->palette();
        const QPalette::ColorGroup group = m_list->isEnabled() ? QPalette::Normal : QPalette::Disabled;
        painter->save();
        painter->fillRect(option.rect, pal.color(group, selected ? QPalette::Highlight : QPalette::Base));
        QFont font = m_list->font();
        font.setBold(m_list->IsKeyColumn(index.row()));
        painter->setFont(font);
        painter->setPen(pal.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setClipRect(option.rect);
        const QRect text = option.rect.adjusted(2, 2, 0, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, index.data().toString());
        painter->restore();
    }

private:
    // The list is also the delegate's parent and frees it, so this pointer is valid as long as the
    // delegate lives.
    TListBoxEx *m_list;
};

// The Window colour shows only because the box turned on autoFillBackground for its header;
// without that a label leaves its background unpainted.
void setHeaderColours(QLabel *header, const QColor &back, const QColor &text)
{
    QPalette pal = header->palette();
    pal.setColor(QPalette::Window, back);
    pal.setColor(QPalette::WindowText, text);
    header->setPalette(pal);
}

} // namespace

// --- Geometry ----------------------------------------------------------------

int ApproxDistance(int DX, int DY)
{
    // Estimates the length without a square root: the longer side plus half the shorter. For 30
    // and 40 it gives 40 + 15 = 55, where the exact length is 50.
    DX = std::abs(DX);
    DY = std::abs(DY);
    return DX > DY ? DX + DY / 2 : DY + DX / 2;
}

// Cuts the row to the visible part of the list and returns the middle of what is left. A row at
// -10 of height 20 shows 0 to 10 and gives 5; a row scrolled out above gives 0, one below gives
// ClientHeight, so a join line never leaves the list. ClientHeight must not be negative, as
// std::clamp needs ordered bounds.
int ClampedRowMiddle(int RowTop, int RowHeight, int ClientHeight)
{
    const int top = std::clamp(RowTop, 0, ClientHeight);
    const int bottom = std::clamp(RowTop + RowHeight, 0, ClientHeight);
    return top + (bottom - top) / 2;
}

// The line leaves the side of the source that faces the target, with equal left edges counted as
// left to right. A source at 16 of width 120 and a target at 300 give x values 136, 152, 284 and
// 300. Left plus width is used because QRect::right() is one pixel less.
TzkConnectLines ConnectLines(const QRect &FromBox, int FromY, const QRect &ToBox, int ToY)
{
    int x0, x1, x2, x3;
    if (FromBox.left() <= ToBox.left()) {
        x0 = FromBox.left() + FromBox.width();
        x3 = ToBox.left();
        x1 = x0 + kStub;
        x2 = x3 - kStub;
    } else {
        x0 = FromBox.left();
        x3 = ToBox.left() + ToBox.width();
        x1 = x0 - kStub;
        x2 = x3 + kStub;
    }
    return {QPoint(x0, FromY), QPoint(x1, FromY), QPoint(x2, ToY), QPoint(x3, ToY)};
}

bool HitConnectLines(const TzkConnectLines &Lines, const QPoint &P)
{
    for (int i = 0; i < 3; ++i) {
        const QPoint &a = Lines[i];
        const QPoint &b = Lines[i + 1];
        const int dx = b.x() - a.x();
        const int dy = b.y() - a.y();
        // The cross product is the distance to the line times its length.
        if (std::abs((a.x() - P.x()) * dy - (a.y() - P.y()) * dx) < ApproxDistance(dx, dy))
            return true;
    }
    return false;
}

// Both operator tables are indexed by the value of ConnectType, so their entries must stand in the
// order of that enum. Drawn mirrored, ">=" reads "<=", and a left outer join changes from " =(+)"
// to "(+)= ". A blank takes the place of a missing mark, so that the operator keeps a character on
// both sides.
QString ConnectLabel(TzkSQLBuildConnectType ConnectType, TzkSQLBuildJoinType JoinType, bool Mirrored)
{
    static const char *const normal[] = {"=", ">", ">=", "<", "<=", "!="};
    static const char *const mirrored[] = {"=", "<", "<=", ">", ">=", "!="};
    const QString op = QString::fromLatin1((Mirrored ? mirrored : normal)[ConnectType]);
    const QString plus = QStringLiteral("(+)");
    const QString blank = QStringLiteral(" ");
    // Drawn right to left, the tables change sides and so does the mark.
    TzkSQLBuildJoinType side = JoinType;
    if (Mirrored && (JoinType == jtLeftOuter || JoinType == jtRightOuter))
        side = JoinType == jtLeftOuter ? jtRightOuter : jtLeftOuter;
    switch (side) {
    case jtLeftOuter: return blank + op + plus;
    case jtRightOuter: return plus + op + blank;
    case jtFullOuter: return plus + op + plus;
    default: return blank + op + blank;
    }
}

// --- TzkGraphicControl -------------------------------------------------------

TzkGraphicControl::TzkGraphicControl(QWidget *parent)
    : QWidget(parent)
{
}

// The canvas points at a painter local to this call and is reset afterwards, so it can be used
// only from inside OnPaint. PaintBackGround returns at once when it finds it null.
void TzkGraphicControl::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    m_canvas = &painter;
    m_clip = event->rect();
    if (OnPaint)
        OnPaint();
    m_canvas = nullptr;
}

// --- TListBoxEx ------------------------------------------------------------------

TListBoxEx::TListBoxEx(TzkSQLDesigner *Owner, TzkSQLBuildTable *Box)
    : TzkListBox(Box)
    , m_owner(Owner)
    , m_box(Box)
{
    setObjectName(QStringLiteral("FItemList"));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With this set, the view may measure one row and use the result for all of them. That holds
    // because the delegate's height depends on the list's font alone, not on the row.
    setUniformItemSizes(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setItemDelegate(new ColumnDelegate(this));
}

// The same font height plus 4 is used by TableBoxHeight and headerHeight. Changing it in one place
// only would make a new box show more or less than the number of rows asked for.
int TListBoxEx::ItemHeight() const
{
    return fontMetrics().height() + 4;
}

// Constructing the item with the list as its parent also appends it, so no separate add follows.
// The key mark is the value 1 under UserRole, which IsKeyColumn reads back for the bold font.
void TListBoxEx::AddColumn(const QString &Name, bool IsKey)
{
    auto *item = new QListWidgetItem(Name, this);
    if (IsKey)
        item->setData(Qt::UserRole, 1);
}

// item() returns null for a row outside the list, and such a row counts as no key column.
bool TListBoxEx::IsKeyColumn(int Row) const
{
    const QListWidgetItem *it = item(Row);
    return it && it->data(Qt::UserRole).toInt() == 1;
}

// Names are compared without regard to case and the first match wins; -1 means the column is not
// in this box. CalcLines and FindTableByColumn both rely on that value.
int TListBoxEx::IndexOf(const QString &Name) const
{
    for (int i = 0; i < count(); ++i)
        if (QString::compare(item(i)->text(), Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// repaint() paints before it returns, where update() would wait for the event loop and let the
// lines lag behind the rows. The paint runs CalcLines, which reads the new row positions. A
// sideways scroll changes no line end and is left out.
void TListBoxEx::scrollContentsBy(int dx, int dy)
{
    TzkListBox::scrollContentsBy(dx, dy);
    // The line ends follow the scrolled rows at once.
    if (dy != 0 && m_owner && m_owner->FBackGround)
        m_owner->FBackGround->repaint();
}

// Only the selection goes; clearSelection() keeps the current item, which startDrag and the drop
// methods read.
void TListBoxEx::focusOutEvent(QFocusEvent *event)
{
    TzkListBox::focusOutEvent(event);
    clearSelection();
}

void TListBoxEx::mousePressEvent(QMouseEvent *event)
{
    m_owner->SetSelected(m_box);
    TzkListBox::mousePressEvent(event);
}

void TListBoxEx::mouseDoubleClickEvent(QMouseEvent *event)
{
    TzkListBox::mouseDoubleClickEvent(event);
    m_owner->ItemListDblClick(m_box);
}

// Only the current column is dragged, even when several rows are selected. exec() runs until the
// drop is over, so this list and its box are still in use while dropEvent and ColumnDragDrop work;
// nothing on that path may free them.
void TListBoxEx::startDrag(Qt::DropActions)
{
    QListWidgetItem *current = currentItem();
    if (!current)
        return;
    auto *mime = new QMimeData;
    mime->setData(kColumnMime, current->text().toUtf8());
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

// Decides whether a column may be dropped here: the source must be a list of the same designer but
// of another box, and neither end may be "*". source() is null for a drag from another
// application, which the first test refuses. Target is written only when the answer is true, and
// may be null when just the answer is wanted.
bool TListBoxEx::acceptsColumnDrop(QDropEvent *event, QString *Target) const
{
    const auto *source = qobject_cast<const TListBoxEx *>(event->source());
    if (!source || source->m_owner != m_owner || source->m_box == m_box)
        return false;
    const QListWidgetItem *from = source->currentItem();
    if (!from || from->text() == kStar)
        return false;
    const QListWidgetItem *to = itemAt(event->position().toPoint());
    if (!to || to->text() == kStar)
        return false;
    if (Target)
        *Target = to->text();
    return true;
}

void TListBoxEx::dragEnterEvent(QDragEnterEvent *event)
{
    // Entering may happen over "*" or below the rows: the moves decide.
    const auto *source = qobject_cast<const TListBoxEx *>(event->source());
    if (source && source->m_owner == m_owner && source->m_box != m_box)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TListBoxEx::dragMoveEvent(QDragMoveEvent *event)
{
    if (acceptsColumnDrop(event, nullptr))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TListBoxEx::dropEvent(QDropEvent *event)
{
    QString target;
    if (!acceptsColumnDrop(event, &target)) {
        event->ignore();
        return;
    }
    // acceptsColumnDrop has just passed, so neither the source nor its current item can be null
    // here.
    const auto *source = qobject_cast<const TListBoxEx *>(event->source());
    event->acceptProposedAction();
    m_owner->ColumnDragDrop(source->m_box, source->currentItem()->text(), m_box, target);
}

// --- TzkSQLBuildTable ------------------------------------------------------------

TzkSQLBuildTable::TzkSQLBuildTable(TzkSQLDesigner *AOwner)
    : QFrame(AOwner->FBackGround)
    , FOwner(AOwner)
{
    // Move events must arrive without a pressed button too, or mouseMoveEvent could not show the
    // sizing cursors over the border.
    setMouseTracking(true);
    FAlias = new QLineEdit(this);
    FAlias->setObjectName(QStringLiteral("FAlias"));
    FAlias->installEventFilter(this);
    // This fires for each keystroke and for SetAlias, so aliasChange has to work with half-typed
    // names.
    connect(FAlias, &QLineEdit::textChanged, this, [this] { aliasChange(); });

    FHeaderPanel = new QLabel(this);
    FHeaderPanel->setObjectName(QStringLiteral("FHeaderPanel"));
    FHeaderPanel->setAutoFillBackground(true);
    FHeaderPanel->setIndent(2);
    FHeaderPanel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A press on the header reaches the box, which moves.
    FHeaderPanel->setAttribute(Qt::WA_TransparentForMouseEvents);
    setHeaderColours(FHeaderPanel, btnFace(this), Qt::black);

    FItemList = new TListBoxEx(AOwner, this);

    // The box registers itself only after its three children exist, since code walking FTables
    // reaches into them. Callers must not append it again.
    FOwner->FTables.append(this);
    setGeometry(16, 16, 120, AOwner->TableBoxHeight(5));
    // A hidden widget receives its resize event only when it is shown, so the children are placed
    // directly here.
    layoutChildren();
    show();
}

TzkSQLBuildTable::~TzkSQLBuildTable()
{
    // The edit outlives this body as a child widget. Cutting both links first keeps its last
    // events and text changes from calling into a box that is half destroyed.
    FAlias->removeEventFilter(this);
    disconnect(FAlias, nullptr, this, nullptr);
    if (FOwner->FSelected == this)
        FOwner->SetSelected(nullptr);
    // Joins leave the list as they are freed: walk it from the end.
    for (qsizetype i = FOwner->FConnects.size() - 1; i >= 0; --i) {
        TzkSQLBuildConnect *c = FOwner->FConnects[i];
        if (c->FromTable() == this || c->ToTable() == this)
            delete c;
    }
    FOwner->FTables.removeOne(this);
    // The designer's destructor sets m_destroying so that its boxes go without touching the grid
    // or the text. Otherwise the rows of this table are deleted, from the last upwards because a
    // deletion shifts the rows below it; row 0 is skipped. With alias "A", a row whose expression
    // is "A.ID" goes. The box has already left FTables, so DesignToSQL writes the statement
    // without it.
    if (!FOwner->m_destroying) {
        if (TzkStringGrid *grid = FOwner->Grid()) {
            const QString prefix = Alias() + QLatin1Char('.');
            const QString ref = GetRefName();
            for (int row = grid->RowCount() - 1; row >= 1; --row) {
                const QString expr = grid->Cells(0, row).trimmed();
                if (expr.startsWith(prefix, Qt::CaseInsensitive)
                    || (!ref.isEmpty() && expr.startsWith(ref, Qt::CaseInsensitive)))
                    grid->DeleteRow(row);
            }
        }
        FOwner->DesignToSQL();
        FOwner->FBackGround->update();
    }
}

void TzkSQLBuildTable::SetTableDatabase(const QString &Value)
{
    FTableDatabase = Value;
    updateCaption();
}

void TzkSQLBuildTable::SetTableSchema(const QString &Value)
{
    FTableSchema = Value;
    updateCaption();
}

void TzkSQLBuildTable::SetTableName(const QString &Value)
{
    FTableName = Value;
    updateCaption();
}

// Adds up the header, the alias edit, the rows and both borders. With a row of 20 and an edit of
// 22, five rows take 20 + 22 + 100 = 142 plus the borders. The edit exists only to be measured and
// is gone on return.
int TzkSQLDesigner::TableBoxHeight(int Rows) const
{
    // As a box lays out its header, alias edit and column list, in the
    // fonts they take from the surface.
    const QLineEdit alias(FBackGround);
    const int row = QFontMetrics(FBackGround->font()).height() + 4;
    return row + alias.sizeHint().height() + Rows * row + 2 * TzkSQLBuildTable::BorderWidth;
}

int TzkSQLBuildTable::headerHeight() const
{
    return FHeaderPanel->fontMetrics().height() + 4;
}

// An empty edit means the table's own name, so code that looks for a box by alias also finds one
// without a typed alias.
QString TzkSQLBuildTable::Alias() const
{
    const QString text = FAlias->text();
    return text.isEmpty() ? FTableName : text;
}

// A changed text runs aliasChange through the edit's signal. On a new box the previous name is
// still empty, so that call only remembers the name and leaves the grid alone.
void TzkSQLBuildTable::SetAlias(const QString &Value)
{
    FAlias->setText(Value);
}

void TzkSQLBuildTable::updateCaption()
{
    QString caption;
    // The database appears only together with a schema: "db.schema.table", then "schema.table",
    // then the table alone. A database without a schema is not shown.
    if (!FTableDatabase.isEmpty() && !FTableSchema.isEmpty())
        caption = FTableDatabase + QLatin1Char('.') + FTableSchema + QLatin1Char('.') + FTableName;
    else if (!FTableSchema.isEmpty())
        caption = FTableSchema + QLatin1Char('.') + FTableName;
    else
        caption = FTableName;
    FHeaderPanel->setText(caption);
    FHeaderPanel->setToolTip(caption);
    // Wide enough for the title (up to a limit; the tip shows the rest).
    const int title = FHeaderPanel->fontMetrics().horizontalAdvance(caption) + 2 * FHeaderPanel->indent()
                      + 2 * BorderWidth + 2 * FHeaderPanel->frameWidth() + 4;
    // The box only grows here; a shorter title leaves a width the user may have set.
    if (width() < title)
        resize(std::min(title, kMaxBoxWidth), height());
}

// Returns the qualifier with its dot, ready to be put before the schema, or nothing when the table
// is in the connected database. Case is ignored, so "Sales" counts as "sales". Without a
// connection the comparison is with an empty name, and a named database is then always written.
QString TzkSQLBuildTable::GetDatabase() const
{
    // The box holds its names unbracketed, as the catalogue spells them.
    const QString db =
        FOwner->FConnection ? FOwner->Connection()->Params().Value(QStringLiteral("Database")) : QString();
    const QString mine = FTableDatabase.trimmed();
    if (mine.isEmpty() || QString::compare(mine, db, Qt::CaseInsensitive) == 0)
        return QString();
    return BracketCatalogName(FTableDatabase) + QLatin1Char('.');
}

// Once a database part is written the schema has to follow it, even if it is the default one,
// because the name would otherwise lose its middle part. GetDefSchema may query the server; the
// order of the tests calls it only when the database was left out and the box has a schema.
QString TzkSQLBuildTable::GetSchema() const
{
    const QString schema = FTableSchema.trimmed();
    if (!GetDatabase().isEmpty()
        || (!schema.isEmpty() && QString::compare(schema, FOwner->GetDefSchema(), Qt::CaseInsensitive) != 0))
        return BracketCatalogName(FTableSchema) + QLatin1Char('.');
    return QString();
}

QString TzkSQLBuildTable::GetRefName() const
{
    // A typed alias as typed; without one the table's own name qualifies,
    // which is the catalogue's ("Order Details" is written bracketed).
    const QString typed = FAlias->text();
    if (!typed.isEmpty())
        return typed + QLatin1Char('.');
    // Without a typed alias only SELECT and CREATE VIEW qualify their columns; the other statement
    // kinds get an empty prefix, which callers must expect.
    const TzkSQLType kind = FOwner->SQLType();
    if (kind == sqltSelect || kind == sqltCreateView)
        return BracketCatalogName(FTableName) + QLatin1Char('.');
    return QString();
}

void TzkSQLBuildTable::layoutChildren()
{
    const QRect inner = rect().adjusted(BorderWidth, BorderWidth, -BorderWidth, -BorderWidth);
    const int header = headerHeight();
    const int alias = FAlias->sizeHint().height();
    FHeaderPanel->setGeometry(inner.x(), inner.y(), inner.width(), header);
    FAlias->setGeometry(inner.x(), inner.y() + header, inner.width(), alias);
    // A box too low for its header and edit gives the list a height of 0 instead of a negative
    // one.
    FItemList->setGeometry(inner.x(), inner.y() + header + alias, inner.width(),
                           std::max(0, inner.height() - header - alias));
}

void TzkSQLBuildTable::paintEvent(QPaintEvent *)
{
    // The sizing border: a raised frame around the contents.
    QPainter painter(this);
    painter.fillRect(rect(), btnFace(this));
    qDrawWinPanel(&painter, rect(), palette(), false);
}

void TzkSQLBuildTable::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    layoutChildren();
    FOwner->FBackGround->update();
}

void TzkSQLBuildTable::moveEvent(QMoveEvent *event)
{
    QFrame::moveEvent(event);
    FOwner->FBackGround->update();
}

Qt::Edges TzkSQLBuildTable::edgesAt(const QPoint &Pos) const
{
    Qt::Edges edges;
    if (Pos.x() < BorderWidth)
        edges |= Qt::LeftEdge;
    else if (Pos.x() >= width() - BorderWidth)
        edges |= Qt::RightEdge;
    if (Pos.y() < BorderWidth)
        edges |= Qt::TopEdge;
    else if (Pos.y() >= height() - BorderWidth)
        edges |= Qt::BottomEdge;
    return edges;
}

// Starts a move: the box comes to the front, becomes the selected one, which is the one MouseMove
// shifts, and the start point is kept in viewport coordinates as MouseMove expects.
void TzkSQLBuildTable::MouseDown(const QPoint &Pos)
{
    raise();
    FOwner->setFocus(Qt::MouseFocusReason);
    FOwner->FState = dsMoving;
    FOwner->SetSelected(this);
    FOwner->FDragStartPos = mapTo(FOwner->viewport(), Pos);
}

void TzkSQLBuildTable::mousePressEvent(QMouseEvent *event)
{
    QFrame::mousePressEvent(event);
    const QPoint pos = event->position().toPoint();
    const Qt::Edges edges = edgesAt(pos);
    // A left press on the border starts sizing and never sets dsMoving, so sizing and moving
    // exclude each other. The pointer is kept in global coordinates because the box changes its
    // place under it, which would shift local ones.
    if (edges && event->button() == Qt::LeftButton) {
        m_sizeEdges = edges;
        m_sizeLast = event->globalPosition().toPoint();
        return;
    }
    MouseDown(pos);
}

void TzkSQLBuildTable::mouseMoveEvent(QMouseEvent *event)
{
    QFrame::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    if (m_sizeEdges) {
        const QPoint global = event->globalPosition().toPoint();
        const QPoint delta = global - m_sizeLast;
        QRect r = geometry();
        const int minWidth = 2 * BorderWidth + 24;
        const int minHeight = 2 * BorderWidth + headerHeight() + FAlias->sizeHint().height();
        // Each move applies the distance since the last one. setLeft and setTop leave the opposite
        // edge where it is, so those two stop at the surface's origin on one side and at the
        // minimum size on the other; the right and bottom edges have only the minimum. setGeometry
        // then brings the resize and move events that redraw the lines.
        if (m_sizeEdges & Qt::LeftEdge)
            r.setLeft(std::clamp(r.left() + delta.x(), 0, r.right() - minWidth));
        if (m_sizeEdges & Qt::RightEdge)
            r.setRight(std::max(r.right() + delta.x(), r.left() + minWidth));
        if (m_sizeEdges & Qt::TopEdge)
            r.setTop(std::clamp(r.top() + delta.y(), 0, r.bottom() - minHeight));
        if (m_sizeEdges & Qt::BottomEdge)
            r.setBottom(std::max(r.bottom() + delta.y(), r.top() + minHeight));
        setGeometry(r);
        m_sizeLast = global;
        return;
    }
    if (FOwner->FState == dsMoving) {
        FOwner->MouseMove(mapTo(FOwner->viewport(), pos));
        return;
    }
    const Qt::Edges edges = edgesAt(pos);
    // Corners are tested before single edges: a corner holds two flags and would also pass the
    // single-edge tests, giving the wrong cursor.
    if ((edges & (Qt::LeftEdge | Qt::TopEdge)) == (Qt::LeftEdge | Qt::TopEdge)
        || (edges & (Qt::RightEdge | Qt::BottomEdge)) == (Qt::RightEdge | Qt::BottomEdge))
        setCursor(Qt::SizeFDiagCursor);
    else if ((edges & (Qt::RightEdge | Qt::TopEdge)) == (Qt::RightEdge | Qt::TopEdge)
             || (edges & (Qt::LeftEdge | Qt::BottomEdge)) == (Qt::LeftEdge | Qt::BottomEdge))
        setCursor(Qt::SizeBDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
}

void TzkSQLBuildTable::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // Sizing did not go through MouseDown, so its end does not go through the designer's MouseUp
    // either.
    if (m_sizeEdges) {
        m_sizeEdges = {};
        return;
    }
    FOwner->MouseUp(mapTo(FOwner->viewport(), event->position().toPoint()));
}

// Watches the alias edit without consuming anything: the events go on to the edit. Entering it
// records the names in use before typing starts, and a press selects the box, as a press elsewhere
// on it does.
bool TzkSQLBuildTable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FAlias) {
        if (event->type() == QEvent::FocusIn)
            aliasEnter();
        else if (event->type() == QEvent::MouseButtonPress)
            FOwner->SetSelected(this);
    }
    return QFrame::eventFilter(watched, event);
}

// Keeps both spellings of the old qualifier, the plain alias and what GetRefName writes, because
// grid rows may hold either. aliasChange searches for them once the text has changed.
void TzkSQLBuildTable::aliasEnter()
{
    FPrevAliasName = Alias();
    m_prevRefName = GetRefName();
}

// Renames the qualifier in the grid while the user types. Changing "A" to "AB" turns "A.ID" into
// "AB.ID" in columns 0 and 6 of the rows below the header, and DesignToSQL then writes the
// statement. Clearing the edit makes the table's name the new qualifier.
void TzkSQLBuildTable::aliasChange()
{
    const QString alias = Alias();
    if (alias == FPrevAliasName)
        return;
    TzkStringGrid *grid = FOwner->Grid();
    if (!FOwner->FSQLDesign && grid && !FPrevAliasName.isEmpty() && FOwner->ReadTextFirst(false)) {
        // The qualifier the rows were written with: the alias, or the
        // table's name as GetRefName wrote it when there was none.
        QStringList from{FPrevAliasName + QLatin1Char('.')};
        if (!m_prevRefName.isEmpty() && m_prevRefName != from.first())
            from << m_prevRefName;
        const QString ref = GetRefName();
        const QString to = ref.isEmpty() ? alias + QLatin1Char('.') : ref;
        for (int row = 1; row < grid->RowCount(); ++row)
            for (int col : {0, 6}) {
                QString text = grid->Cells(col, row);
                for (const QString &f : std::as_const(from))
                    text.replace(f, to, Qt::CaseInsensitive);
                // Only cells whose text really changed are written back.
                if (text != grid->Cells(col, row))
                    grid->SetCells(col, row, text);
            }
        FOwner->DesignToSQL();
    }
    // The next keystroke compares with this one, so the names are brought up to date even when the
    // rewrite was skipped. Otherwise a later change would search for a qualifier the rows no
    // longer have.
    FPrevAliasName = alias;
    m_prevRefName = GetRefName();
}

// --- TzkSQLBuildConnect ------------------------------------------------------------

TzkSQLBuildConnect::TzkSQLBuildConnect(TzkSQLDesigner *AOwner, TzkSQLBuildTable *Table1, TzkSQLBuildTable *Table2,
                                       const QString &Column1, const QString &Column2)
    : FOwner(AOwner)
    , FFromTable(Table1)
    , FToTable(Table2)
    , FFromColumn(Column1)
    , FToColumn(Column2)
{
    // The join enters itself in the designer's list, and Clear or the destructor of either box
    // deletes it. It holds its two boxes without owning them, so it must not outlive them.
    FOwner->FConnects.append(this);
}

TzkSQLBuildConnect::~TzkSQLBuildConnect()
{
    FOwner->FConnects.removeOne(this);
}

void TzkSQLBuildConnect::CalcLines()
{
    // Boxes are children of the surface: their geometry is in content
    // coordinates already, and the list's place inside its box includes
    // the sizing border.
    const auto rowY = [](const TzkSQLBuildTable *box, const QString &column, int &y) {
        // Adds up the offsets from row to surface: a box at y 16, a list at 46 inside it, a
        // viewport at 0 and a row middle of 30 give 92. When the column is not in the list, y
        // keeps the value passed in, which is the one from the previous calculation.
        const TListBoxEx *list = box->ItemList();
        const int row = list->IndexOf(column);
        if (row < 0)
            return;
        const QRect r = list->visualItemRect(list->item(row));
        const QWidget *client = list->viewport();
        y = box->y() + list->y() + client->y() + ClampedRowMiddle(r.top(), r.height(), client->height());
    };
    // The old heights are the fallback for a missing column, so the line stays where it was while
    // its x values still follow the boxes.
    int fromY = FLines[0].y();
    int toY = FLines[3].y();
    rowY(FFromTable, FFromColumn, fromY);
    rowY(FToTable, FToColumn, toY);
    FLines = ConnectLines(FFromTable->geometry(), fromY, FToTable->geometry(), toY);
}

// The lines are in surface coordinates and the point is in the viewport's, so the scroll position
// is added: (100, 50) with the surface scrolled down by 64 is tested as (100, 114).
bool TzkSQLBuildConnect::HitTest(const QPoint &ClientPos) const
{
    return HitConnectLines(FLines, ClientPos + FOwner->ScrollPos());
}

bool TzkSQLBuildConnect::HitTest() const
{
    return HitTest(FOwner->viewport()->mapFromGlobal(QCursor::pos()));
}

// --- TzkSQLDesigner ----------------------------------------------------------------

TzkSQLDesigner::TzkSQLDesigner(QWidget *parent)
    : QScrollArea(parent)
{
    FPickSortType = {QString(), QStringLiteral("昇順"), QStringLiteral("降順")};
    FPickGroupType = {QString(),
                      QStringLiteral("GROUP BY"),
                      QStringLiteral("HAVING"),
                      QStringLiteral("AVG"),
                      QStringLiteral("COUNT"),
                      QStringLiteral("MAX"),
                      QStringLiteral("MEDIAN"),
                      QStringLiteral("MIN"),
                      QStringLiteral("STDDEV"),
                      QStringLiteral("STDDEV_POP"),
                      QStringLiteral("STDDEV_SAMP"),
                      QStringLiteral("SUM"),
                      QStringLiteral("VAR_POP"),
                      QStringLiteral("VAR_SAMP"),
                      QStringLiteral("VARIANCE")};

    setFocusPolicy(Qt::StrongFocus);
    // The surface keeps the size updateSurfaceSize gives it; a resizable widget would be fitted by
    // the scroll area instead.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    FBackGround = new TzkGraphicControl;
    FBackGround->setObjectName(QStringLiteral("FBackGround"));
    FBackGround->OnPaint = [this] { PaintBackGround(); };
    // Moves without a button pressed show the hand over a join.
    FBackGround->setMouseTracking(true);
    FBackGround->setAcceptDrops(true);
    // The surface handles no mouse or drop events itself. They come to the designer's eventFilter,
    // which passes them on to MouseDown, MouseMove, MouseUp and DblClick.
    FBackGround->installEventFilter(this);
    setWidget(FBackGround);
    horizontalScrollBar()->setSingleStep(kScrollStep);
    verticalScrollBar()->setSingleStep(kScrollStep);
    updateSurfaceSize();

    // The signal is the application's, because entering is judged from both the old and the new
    // focus widget, and the grid lies outside this widget's children.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) { focusChanged(old, now); });
}

TzkSQLDesigner::~TzkSQLDesigner()
{
    // Set before anything is freed: the box destructors test it and then leave the grid and the
    // statement as they are.
    m_destroying = true;
    // Children go after this body: nothing of theirs may call back here.
    disconnect(qApp, nullptr, this, nullptr);
    if (FSQLText)
        disconnect(FSQLText, nullptr, this, nullptr);
    if (TzkStringGrid *grid = Grid())
        UnhookGrid(grid);
    FBackGround->removeEventFilter(this);
    // The boxes must go while FTables, FConnects and the surface still exist, as their destructors
    // use all three. Left to the deletion of child widgets, they would run after the lists are
    // gone.
    Clear();
}

TFDConnection *TzkSQLDesigner::Connection() const
{
    return static_cast<TFDConnection *>(FConnection.data());
}

void TzkSQLDesigner::SetConnection(TFDConnection *Value)
{
    FConnection = Value;
}

TzkStringGrid *TzkSQLDesigner::Grid() const
{
    return static_cast<TzkStringGrid *>(FGrid.data());
}

// Puts every header back to the plain colours, then highlights the new one; null just clears the
// selection. A box being destroyed calls this while it is still in FTables, so its header must be
// alive until then.
void TzkSQLDesigner::SetSelected(TzkSQLBuildTable *Value)
{
    if (FSelected == Value)
        return;
    FSelected = Value;
    for (TzkSQLBuildTable *box : std::as_const(FTables))
        setHeaderColours(box->FHeaderPanel, btnFace(this), Qt::black);
    if (FSelected)
        setHeaderColours(FSelected->FHeaderPanel, palette().color(QPalette::Highlight),
                         palette().color(QPalette::HighlightedText));
}

void TzkSQLDesigner::Clear()
{
    SetSelected(nullptr);
    // Both loops end only because the destructors take their object out of the list. Joins go
    // first, so that no box has to search for its own.
    while (!FConnects.isEmpty())
        delete FConnects.first();
    while (!FTables.isEmpty())
        delete FTables.first();
}

QPoint TzkSQLDesigner::ScrollPos() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// The surface has its fixed least size but always fills the view: a viewport of 1400 by 700 gives
// 1400 by 1024.
void TzkSQLDesigner::updateSurfaceSize()
{
    const QSize view = viewport()->size();
    FBackGround->resize(std::max(kSurfaceSize, view.width()), std::max(kSurfaceSize, view.height()));
}

void TzkSQLDesigner::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    updateSurfaceSize();
}

void TzkSQLDesigner::MouseDown(Qt::MouseButton, const QPoint &)
{
    setFocus(Qt::MouseFocusReason);
}

void TzkSQLDesigner::MouseMove(const QPoint &Pos)
{
    if (FState == dsMoving) {
        if (FSelected) {
            // Never above or left of the visible origin.
            const QPoint scroll = ScrollPos();
            // The box is shifted in viewport coordinates by the way the pointer went, limited at
            // 0, and then put back into surface coordinates. A box at 40 with the pointer going
            // from 100 to 130 lands at 70, plus the scroll position.
            const QPoint place = FSelected->pos() - scroll;
            const int left = std::max(0, Pos.x() + place.x() - FDragStartPos.x());
            const int top = std::max(0, Pos.y() + place.y() - FDragStartPos.y());
            FSelected->move(QPoint(left, top) + scroll);
        }
        // The start point moves along with the pointer, so each event adds only its own step.
        FDragStartPos = Pos;
        if (!FConnects.isEmpty())
            FBackGround->update();
        return;
    }
    const bool onJoin = std::any_of(FConnects.cbegin(), FConnects.cend(),
                                    [&Pos](const TzkSQLBuildConnect *c) { return c->HitTest(Pos); });
    if (onJoin)
        FBackGround->setCursor(Qt::PointingHandCursor);
    else
        FBackGround->unsetCursor();
}

void TzkSQLDesigner::MouseUp(const QPoint &)
{
    FState = dsNormal;
}

void TzkSQLDesigner::DblClick(const QPoint &Pos)
{
    // The join dialog changes a join that a read of the text would free.
    if (!OnConnectDblClick || !ReadTextFirst(false))
        return;
    for (TzkSQLBuildConnect *c : std::as_const(FConnects))
        if (c->HitTest(Pos)) {
            // The search ends with this call, so a handler that frees the join does not disturb a
            // loop still running over the list.
            OnConnectDblClick(this, c);
            return;
        }
}

bool TzkSQLDesigner::eventFilter(QObject *watched, QEvent *event)
{
    // Only drags and presses reach the grid's part: the grid is asked for
    // its viewport then, never while it is being destroyed (its viewport's
    // last events come when it is no grid any more).
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    const bool drag = type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
    if (TzkStringGrid *grid = drag || press ? Grid() : nullptr; grid && watched == grid->viewport()) {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // A press changes a cell at once (it toggles a display box): a
            // text changed since the design was written is read before, as
            // the entering of the grid would read it only after the press.
            if (EditorText() != FSaveSQL && !ReadTextFirst())
                return true;
            return QScrollArea::eventFilter(watched, event);
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            // Returning true keeps the grid's own drag handling from overriding the answer.
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (GridDragOver(drag->source()))
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            if (!GridDragOver(drop->source())) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            GridDragDrop(drop->source());
            return true;
        }
        default: return QScrollArea::eventFilter(watched, event);
        }
    }
    if (watched != FBackGround)
        return QScrollArea::eventFilter(watched, event);
    // Turns a position on the surface into one in the viewport, the form the designer's mouse
    // methods and HitTest expect.
    const auto client = [this](QEvent *e) {
        return FBackGround->mapTo(viewport(), static_cast<QMouseEvent *>(e)->position().toPoint());
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress: MouseDown(static_cast<QMouseEvent *>(event)->button(), client(event)); return true;
    case QEvent::MouseMove: MouseMove(client(event)); return true;
    case QEvent::MouseButtonRelease: MouseUp(client(event)); return true;
    case QEvent::MouseButtonDblClick: DblClick(client(event)); return true;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (OnDragOver)
            OnDragOver(this, static_cast<QDragMoveEvent *>(event));
        else
            event->ignore();
        return true;
    case QEvent::Drop:
        if (OnDragDrop)
            OnDragDrop(this, static_cast<QDropEvent *>(event));
        else
            event->ignore();
        return true;
    default: return QScrollArea::eventFilter(watched, event);
    }
}

void TzkSQLDesigner::PaintBackGround()
{
    QPainter *canvas = FBackGround->Canvas();
    if (!canvas)
        return;
    const QColor face = btnFace(this);
    canvas->fillRect(FBackGround->ClipRect(), face);
    canvas->setFont(FBackGround->font());
    canvas->setPen(Qt::black);
    const QFontMetrics metrics(canvas->font());
    for (TzkSQLBuildConnect *c : std::as_const(FConnects)) {
        // Recalculated at each paint, so moved boxes and scrolled lists need only ask for a
        // repaint. Hit tests between two paints see these same lines.
        c->CalcLines();
        const TzkConnectLines &p = c->Lines();
        canvas->drawPolyline(p.data(), int(p.size()));
        // This must agree with ConnectLines, which draws left to right when the left edges are
        // equal; a different rule here would put the outer join mark on the wrong side.
        const bool mirrored = c->ToTable()->x() < c->FromTable()->x();
        const QString label = ConnectLabel(c->ConnectType(), c->JoinType(), mirrored);
        const int w = metrics.horizontalAdvance(label);
        const int h = metrics.height();
        // Centres the label on the middle segment. From (152, 60) to (284, 100) with a text of 20
        // by 16, the box starts at x 152 + 66 - 10 = 208 and y 60 + 20 - 8 = 72. Filling it first
        // cuts the line behind the text.
        const QRect box(p[1].x() + (p[2].x() - p[1].x()) / 2 - w / 2, p[1].y() + (p[2].y() - p[1].y()) / 2 - h / 2, w,
                        h);
        canvas->fillRect(box, face);
        canvas->drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, label);
    }
}

void TzkSQLDesigner::ColumnDragDrop(TzkSQLBuildTable *Source, const QString &SourceColumn, TzkSQLBuildTable *Target,
                                    const QString &TargetColumn)
{
    if (!Source || !Target || Source == Target)
        return;
    // Both boxes are busy with the drag: a read of the text would free them.
    if (!ReadTextFirst(false))
        return;
    if (!SourceColumn.isEmpty() && !TargetColumn.isEmpty() && SourceColumn != kStar && TargetColumn != kStar) {
        // The result is not kept here because the constructor has already put the join in
        // FConnects.
        new TzkSQLBuildConnect(this, Source, Target, SourceColumn, TargetColumn);
        FBackGround->update();
    }
    DesignToSQL();
}

// Greys the boxes while the design does not match the text. A box that has the focus, in itself,
// its edit or its list, is passed over: disabling it would take the focus away in the middle of
// the user's work.
void TzkSQLDesigner::UpdateTablesEnabled()
{
    if (m_destroying || !FSQLText || FSQLDesign)
        return;
    const bool inStep = DesignHoldsText();
    const QWidget *focus = QApplication::focusWidget();
    for (qsizetype i = FTables.size() - 1; i >= 0; --i) {
        TzkSQLBuildTable *box = FTables[i];
        if (focus && (focus == box || focus == box->FAlias || focus == box->FItemList))
            continue;
        box->setEnabled(inStep);
    }
}

void TzkSQLDesigner::focusChanged(QWidget *Old, QWidget *Now)
{
    if (m_destroying)
        return;
    // Only a crossing counts: from outside into the designer, or from outside the grid into the
    // grid. Moving between two boxes reads nothing. Either widget may be null, as when the
    // application gains or loses the focus.
    const bool wasInside = Old && (Old == this || isAncestorOf(Old));
    const bool isInside = Now && (Now == this || isAncestorOf(Now));
    if ((isInside && !wasInside) || (InsideGrid(Now) && !InsideGrid(Old)))
        DoEnter();
    UpdateTablesEnabled();
}

void TzkSQLDesigner::DoEnter()
{
    // The focus moves while the event that moved it is still on its way: a
    // press on a greyed box first gives the designer the focus, and a
    // rebuild now would free the box the press is delivered to. The design
    // is read once that event is done.
    if (m_enterPending)
        return;
    m_enterPending = true;
    // Reading the design reads its tables' columns: never inside another
    // statement's wait.
    TDBWait::WhenNoneWaits(this, [this] {
        // Cleared before the read, so that an entry during SQLToDesign can queue another one.
        // While it is set, further entries are covered by the waiting call.
        m_enterPending = false;
        SQLToDesign();
    });
}

// --- Statement text ------------------------------------------------------------------
// Writing the statement lives beside the editor (zksqlbld_memo.cpp); the
// text itself is a function of the design (zksqlbld_text.h).

namespace {

// Two parts are schema and name, three database, schema and name; any other
// count names a table of the default schema (its first part).
void NameFromParts(const QStringList &Parts, const QString &ConnDb, const std::function<QString()> &DefSchema,
                   QString &Database, QString &Schema, QString &Name)
{
    // With "S.T" the result is ConnDb, S and T; with "T" alone the schema comes from DefSchema.
    // That is a function and not a value because finding it may query the server, which only the
    // short form needs. An empty list gives an empty name, not an error.
    if (Parts.size() == 3) {
        Database = Parts[0];
        Schema = Parts[1];
        Name = Parts[2];
        return;
    }
    Database = ConnDb;
    Schema = Parts.size() == 2 ? Parts[0] : DefSchema();
    Name = Parts.size() == 2 ? Parts[1] : Parts.value(0);
}

} // namespace

TzkSQLBuildTable *TzkSQLDesigner::AddTable(const QString &ATableName)
{
    // Only these two kinds get a generated alias; in the others the table stands under its own
    // name.
    const bool aliased = FSQLType == sqltSelect || FSQLType == sqltCreateView;
    return AddTable(ATableName, aliased ? GetNewAlias() : QString());
}

TzkSQLBuildTable *TzkSQLDesigner::AddTable(const QString &ATableName, const QString &AAlias)
{
    auto *box = new TzkSQLBuildTable(this);
    // Set while the box has no table name yet, so aliasChange finds no previous name and rewrites
    // no grid row.
    box->SetAlias(AAlias);
    const QString name = TrimBlanks(ATableName);
    const bool connected = FConnection && Connection()->Connected();
    // Text in parentheses is a derived table. It is shown whole as the title and is not split into
    // database, schema and name.
    const bool derived = name.startsWith(QLatin1Char('(')) && name.endsWith(QLatin1Char(')'));
    QString database, schema, table;
    if (!connected || derived) {
        // Nothing to ask without a session: the box shows the name alone.
        box->SetTableName(name);
    } else {
        const QString connDb = Connection()->Params().Value(QStringLiteral("Database"));
        NameFromParts(
            SplitTableName(name), connDb, [this] { return GetDefSchema(); }, database, schema, table);
        if (database.isEmpty())
            database = connDb;
        if (schema.isEmpty())
            schema = GetDefSchema();
        box->SetTableName(table);
        box->SetTableSchema(schema);
        box->SetTableDatabase(database);
    }
    // A free place for the box as wide as its title: step right, and at the
    // right edge start a new row.
    QRect r = box->geometry();
    // In a designer 500 wide, a box starting at 16 tries 166, 316 and 466; 616 is past the edge,
    // so it goes on at x 16 and 176 lower. The box is already in FTables and must leave itself
    // out, or no place would ever be free. New rows lie ever lower, so the search ends.
    for (;;) {
        const auto hit = std::find_if(FTables.cbegin(), FTables.cend(), [&](const TzkSQLBuildTable *other) {
            return other != box && other->geometry().intersects(r);
        });
        if (hit == FTables.cend())
            break;
        r.translate(150, 0);
        if (r.left() > width())
            r.moveTo(16, r.top() + 176);
    }
    box->setGeometry(r);
    if (!connected)
        return box;

    const bool selectLike = FSQLType == sqltSelect || FSQLType == sqltCreateView;
    if (selectLike)
        box->ItemList()->AddColumn(QStringLiteral("*"));
    if (derived) {
        // Unnamed or duplicate inner columns make the server refuse it: the
        // box then simply has no columns.
        try {
            TFDQuery query;
            query.SetConnection(Connection());
            query.Open(DerivedColumnsSQL(name));
            for (int i = 0; i < query.FieldCount(); ++i)
                box->ItemList()->AddColumn(query.Fields(i)->DisplayName());
        } catch (...) {
        }
        return box;
    }
    AddCatalogColumns(box, database, schema, table);
    return box;
}

// The names are passed by value because a synonym replaces them with its target's for the queries
// that follow, while the caller's copies and the box's title stay. Errors are not caught here and
// reach the caller of AddTable, with the box already on the surface.
void TzkSQLDesigner::AddCatalogColumns(TzkSQLBuildTable *Box, QString Database, QString Schema, QString Name)
{
    TFDQuery query;
    query.SetConnection(Connection());
    if (GetDBVer() >= 9) {
        query.SetSQL(SynonymTargetSQL(Database));
        query.ParamByName(QStringLiteral("OWNER")).SetAsWideString(Schema);
        query.ParamByName(QStringLiteral("NAME")).SetAsWideString(Name);
        query.Open();
        if (!query.Eof()) {
            // The box keeps the synonym's names; the columns are its target's.
            NameFromParts(
                SplitTableName(query.Fields(0)->AsString()), Connection()->Params().Value(QStringLiteral("Database")),
                [this] { return GetDefSchema(); }, Database, Schema, Name);
        }
        query.Close();
    }

    // The keys are read first because AddColumn needs the mark when it creates the row. The one
    // query object serves all the statements, so each result is closed before the next text is
    // set.
    QStringList keys;
    query.SetSQL(KeyColumnsSQL(Database, FIsAzure));
    query.ParamByName(QStringLiteral("OWNER")).SetAsWideString(Schema);
    query.ParamByName(QStringLiteral("TABLE")).SetAsWideString(Name);
    query.Open();
    for (; !query.Eof(); query.Next())
        keys << query.Fields(0)->AsString();
    query.Close();

    query.SetSQL(TableColumnsSQL(Database));
    query.ParamByName(QStringLiteral("OWNER")).SetAsWideString(Schema);
    query.ParamByName(QStringLiteral("NAME")).SetAsWideString(Name);
    query.Open();
    for (; !query.Eof(); query.Next()) {
        const QString column = query.Fields(0)->AsString();
        Box->ItemList()->AddColumn(column, keys.contains(column, Qt::CaseInsensitive));
    }
    query.Close();
}

// Alias() yields the table name for a box without a typed alias, so such names count as used as
// well.
QString TzkSQLDesigner::GetNewAlias() const
{
    QStringList used;
    for (const TzkSQLBuildTable *box : FTables)
        used << box->Alias();
    return FirstFreeAlias(used);
}

// Looks from the newest box back, so of several boxes with the column the last added wins. An
// empty Alias matches every box; null means that none has the column.
TzkSQLBuildTable *TzkSQLDesigner::FindTableByColumn(const QString &Alias, const QString &Column) const
{
    for (qsizetype i = FTables.size() - 1; i >= 0; --i) {
        TzkSQLBuildTable *box = FTables[i];
        if (!Alias.isEmpty() && QString::compare(box->Alias(), Alias, Qt::CaseInsensitive) != 0)
            continue;
        if (box->ItemList()->IndexOf(Column) >= 0)
            return box;
    }
    return nullptr;
}

// Takes the number before the first dot of the server's version text. No session, no row, no dot,
// text that is not a number or a failed query all give 99, so callers comparing with 9 treat an
// unknown server as a recent one.
int TzkSQLDesigner::GetDBVer()
{
    if (!FConnection || !Connection()->Connected())
        return 99;
    try {
        TFDQuery query;
        query.SetConnection(Connection());
        query.Open(QStringLiteral("select SERVERPROPERTY('productversion')"));
        const QString text = query.Eof() ? QString() : query.Fields(0)->AsString();
        const qsizetype dot = text.indexOf(QLatin1Char('.'));
        bool ok = false;
        const int version = dot < 0 ? 0 : text.left(dot).toInt(&ok);
        return ok ? version : 99;
    } catch (...) {
        return 99;
    }
}

// Starts from "dbo" and keeps it without a session, when no row comes back or when the query
// fails, so callers need no error handling. Below version 9 the login name from the connection is
// used instead. Nothing is cached: each call on a live session queries the server, which is why
// callers put it off until needed.
QString TzkSQLDesigner::GetDefSchema()
{
    QString result = QStringLiteral("dbo");
    if (!FConnection || !Connection()->Connected())
        return result;
    try {
        if (GetDBVer() < 9)
            return Connection()->Params().Value(QStringLiteral("User_Name"));
        TFDQuery query;
        query.SetConnection(Connection());
        query.Open(QStringLiteral("select default_schema_name from sys.database_principals where name = user_name()"));
        if (!query.Eof())
            result = query.Fields(0)->AsString();
    } catch (...) {
    }
    return result;
}
