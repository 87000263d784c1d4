/*
 * Implements a tree control over QTreeView in which the nodes hold the data and the model is a
 * thin adapter that reads them. Nodes hang under a hidden root that belongs to the view, and model
 * indexes carry plain node pointers, so nodes must leave the model before they are destroyed.
 * Between BeginUpdate and EndUpdate, the first added or deleted node opens one model reset, which
 * stays open until the outermost EndUpdate. During it the selection lives in m_pendingSelected and
 * expansion in the nodes' own flags; both are replayed into the view afterwards. A change of the
 * current item reaches OnChange at once or through a restartable timer.
 */
#include "controls/zkcomctrls.h"

#include "controls/zkcomctrls_p.h"
#include "core/zkimagelist.h"

#include <QHeaderView>
#include <QPainter>
#include <QTimer>

namespace {

// Text equality with ASCII letters in any case (other letters exactly).
bool sameAsciiNoCase(const QString &a, const QString &b)
{
    // Folding turns one UTF-16 unit into one other, so strings of different length can be rejected
    // before the loop.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        // The range test leaves other letters alone: "abc" matches "ABC", but an accented letter
        // matches just its own case.
        if (x >= 'a' && x <= 'z')
            x = char16_t(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = char16_t(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// Counts the node itself plus its descendants, so a node with two leaf children gives 3.
// DeleteNode uses it to keep m_nodeCount right.
int subtreeSize(const TzkTreeNode *node)
{
    int count = 1;
    for (int i = 0; i < node->Count(); ++i)
        count += subtreeSize(node->Item(i));
    return count;
}

} // namespace

// --- Node -------------------------------------------------------------------------------

TzkTreeNode::TzkTreeNode(TzkTreeView *view, TzkTreeNode *parent, int index)
    : m_view(view)
    , m_parent(parent)
    , m_index(index)
{
}

// The children are held by unique_ptr, so destroying a node destroys its whole subtree.
TzkTreeNode::~TzkTreeNode() = default;

// Tells the view about an edited node. Nothing is sent during a reset, because the view rereads
// the model when that ends, nor for the hidden root, which has no parent and no index.
void TzkTreeNode::Changed(bool wholeView)
{
    if (!m_view || m_view->m_resetting || !m_parent)
        return;
    if (wholeView) {
        m_view->viewport()->update();
    } else {
        // The signal covers a single cell. Sub-item edits concern other columns and therefore take
        // the repaint branch above.
        const QModelIndex at = m_view->m_model->IndexOf(this);
        emit m_view->m_model->dataChanged(at, at);
    }
}

void TzkTreeNode::SetText(const QString &text)
{
    m_text = text;
    Changed(false);
}

void TzkTreeNode::SetImageIndex(int index)
{
    m_imageIndex = index;
    Changed(false);
}

void TzkTreeNode::SetSelectedIndex(int index)
{
    m_selectedIndex = index;
    Changed(false);
}

void TzkTreeNode::SetSubItems(const QStringList &items)
{
    m_subItems = items;
    Changed(true);
}

void TzkTreeNode::AddSubItem(const QString &text)
{
    m_subItems << text;
    Changed(true);
}

TzkTreeNode *TzkTreeNode::Parent() const
{
    // The hidden root is the node without a parent, so a top-level node reports null here. Loops
    // that climb with Parent() therefore stop below the root.
    return m_parent && m_parent->m_parent ? m_parent : nullptr;
}

int TzkTreeNode::Level() const
{
    // A top-level node is level 0 and its children are level 1, because the hidden root is not
    // counted.
    int level = 0;
    for (const TzkTreeNode *p = Parent(); p; p = p->Parent())
        ++level;
    return level;
}

TzkTreeNode *TzkTreeNode::Item(int index) const
{
    // The range test runs before the cast, so a negative index gives null and does not turn into a
    // huge size_t.
    return index >= 0 && index < Count() ? m_children[size_t(index)].get() : nullptr;
}

void TzkTreeNode::SetExpanded(bool expanded)
{
    // The handler runs before the flag and the view change, so children it adds are there when the
    // view expands the node.
    if (expanded && !m_expanded && m_view && m_view->OnExpanding)
        m_view->OnExpanding(this);
    // Stored before the view is told: the expanded signal then finds the flag already set, and
    // NodeExpandedChanged does not call OnExpanding a second time. During a reset the flag alone
    // is kept, for RestoreAfterReset.
    m_expanded = expanded;
    if (m_view && !m_view->m_resetting)
        m_view->setExpanded(m_view->IndexOfNode(this), expanded);
}

void TzkTreeNode::Expand(bool recurse)
{
    // This node goes first, so children that OnExpanding adds to it are included in the loop
    // below.
    SetExpanded(true);
    if (recurse)
        for (const auto &child : m_children)
            child->Expand(true);
}

void TzkTreeNode::Collapse(bool recurse)
{
    SetExpanded(false);
    if (recurse)
        for (const auto &child : m_children)
            child->Collapse(true);
}

bool TzkTreeNode::Selected() const
{
    return m_view && m_view->Selected() == this;
}

void TzkTreeNode::MakeVisible()
{
    if (!m_view)
        return;
    // Opens the ancestors from the nearest one upwards; the node itself keeps its own state.
    // During a reset this sets their flags and no scrolling takes place.
    for (TzkTreeNode *p = Parent(); p; p = p->Parent())
        p->SetExpanded(true);
    if (!m_view->m_resetting)
        m_view->scrollTo(m_view->IndexOfNode(this));
}

// Searches depth first: a child is tested before its descendants, and those before the next
// sibling. The node the search starts from is not tested, and the first match wins.
template<typename Match>
TzkTreeNode *TzkTreeNode::Find(const Match &match, bool recurse) const
{
    for (const auto &child : m_children) {
        if (match(child.get()))
            return child.get();
        if (recurse)
            if (TzkTreeNode *found = child->Find(match, true))
                return found;
    }
    return nullptr;
}

TzkTreeNode *TzkTreeNode::FindName(const QString &S, bool ARecurse) const
{
    return Find([&S](const TzkTreeNode *n) { return sameAsciiNoCase(n->m_text, S); }, ARecurse);
}

// Compares the pointer value and does not look behind it, so a null P matches the first node whose
// m_data is null.
TzkTreeNode *TzkTreeNode::FindData(const void *P, bool ARecurse) const
{
    return Find([P](const TzkTreeNode *n) { return n->m_data == P; }, ARecurse);
}

// --- Model ------------------------------------------------------------------------------

TzkTreeModel::TzkTreeModel(TzkTreeView *view)
    : QAbstractItemModel(view)
    , m_view(view)
{
}

// An invalid index stands for the hidden root, which lets the other model methods treat the top
// level like any other list of children.
TzkTreeNode *TzkTreeModel::Node(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<TzkTreeNode *>(index.internalPointer()) : m_view->m_root.get();
}

// Turns a node back into an index without a search, taking m_index as the row. That field must
// therefore equal the node's position in its parent's m_children. Null and the root give the
// invalid index.
QModelIndex TzkTreeModel::IndexOf(const TzkTreeNode *node, int column) const
{
    if (!node || node == m_view->m_root.get())
        return {};
    return createIndex(node->m_index, column, const_cast<TzkTreeNode *>(node));
}

QModelIndex TzkTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    // Children hang under column 0 alone, as rowCount also reports.
    if (column < 0 || column >= columnCount() || (parent.isValid() && parent.column() != 0))
        return {};
    const TzkTreeNode *node = Node(parent);
    if (row < 0 || row >= node->Count())
        return {};
    return createIndex(row, column, node->m_children[size_t(row)].get());
}

QModelIndex TzkTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    // For a top-level node this passes the root to IndexOf, which answers with the invalid index
    // Qt expects there.
    return IndexOf(Node(child)->m_parent);
}

int TzkTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return Node(parent)->Count();
}

int TzkTreeModel::columnCount(const QModelIndex &) const
{
    // Without header sections there is still one column, for the node texts.
    return std::max(1, int(m_view->m_sections.size()));
}

bool TzkTreeModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant TzkTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const TzkTreeNode *node = Node(index);
    const int column = index.column();
    switch (role) {
    // Sub-items start at column 1, so column 2 reads m_subItems entry 1. value() gives an empty
    // string where a node has fewer sub-items than there are columns.
    case Qt::DisplayRole: return column == 0 ? node->m_text : node->m_subItems.value(column - 1);
    case Qt::DecorationRole:
        if (column == 0 && m_view->m_images && node->m_imageIndex >= 0)
            return m_view->m_images->Icon(node->m_imageIndex);
        return {};
    case Qt::TextAlignmentRole:
        if (column < m_view->m_sections.size())
            return int(m_view->m_sections.at(column).Alignment | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant TzkTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_view->m_sections.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_view->m_sections.at(section).Caption;
    if (role == Qt::TextAlignmentRole)
        return int(m_view->m_sections.at(section).Alignment | Qt::AlignVCenter);
    return {};
}

// --- Delegate ---------------------------------------------------------------------------

TzkTreeDelegate::TzkTreeDelegate(TzkTreeView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

void TzkTreeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem drawn = option;
    // The handler works on a copy of the option, and its changes carry into both the sub-item
    // handler and the default painting below.
    if (m_view->OnAdvancedCustomDrawItem)
        m_view->OnAdvancedCustomDrawItem(drawn, m_view->NodeFromIndex(index));
    if (index.column() > 0 && m_view->OnCustomDrawSubItem) {
        // A second copy, filled in from the model: what the sub-item handler changes in it does
        // not reach the default painting. The handler gets the sub-item number, so column 1 is
        // passed as 0.
        QStyleOptionViewItem opt = drawn;
        initStyleOption(&opt, index);
        bool defaultDraw = true;
        painter->save();
        m_view->OnCustomDrawSubItem(painter, opt, m_view->NodeFromIndex(index), index.column() - 1, defaultDraw);
        painter->restore();
        if (!defaultDraw)
            return;
    }
    QStyledItemDelegate::paint(painter, drawn, index);
}

// --- View -------------------------------------------------------------------------------

TzkTreeView::TzkTreeView(QWidget *parent)
    : QTreeView(parent)
    , m_root(new TzkTreeNode(this, nullptr, 0))
{
    // The root already exists, made in the initializer list. It has to, since setModel makes the
    // view query the model, which reads the root.
    m_model = new TzkTreeModel(this);
    setModel(m_model);
    setItemDelegate(new TzkTreeDelegate(this));
    setUniformRowHeights(true);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(16, 16));
    header()->setStretchLastSection(true);
    m_changeTimer = new QTimer(this);
    m_changeTimer->setSingleShot(true);
    connect(m_changeTimer, &QTimer::timeout, this, [this] { FireChange(); });
    // setModel installs a new selection model, so these connections have to come after it.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { StartChange(); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected, const QItemSelection &deselected) {
                // Keeps m_selectionOrder in the order the nodes were picked. A selected row
                // reports an index for each of its columns, so column 0 alone is looked at to
                // count a node once.
                for (const QModelIndex &i : deselected.indexes())
                    if (i.column() == 0)
                        m_selectionOrder.removeAll(NodeFromIndex(i));
                for (const QModelIndex &i : selected.indexes())
                    if (i.column() == 0 && !m_selectionOrder.contains(NodeFromIndex(i)))
                        m_selectionOrder.append(NodeFromIndex(i));
            });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &i) { NodeExpandedChanged(i, true); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &i) { NodeExpandedChanged(i, false); });
}

TzkTreeView::~TzkTreeView()
{
    // The model reads the nodes: it goes before they do.
    setModel(nullptr);
    delete m_model;
    m_model = nullptr;
}

void TzkTreeView::SetImages(const TzkImageList *images)
{
    m_images = images;
    viewport()->update();
}

TzkTreeNode *TzkTreeView::NodeFromIndex(const QModelIndex &index) const
{
    // Differs from the model's Node: an invalid index gives null here, so callers do not receive
    // the hidden root.
    return index.isValid() ? m_model->Node(index) : nullptr;
}

QModelIndex TzkTreeView::IndexOfNode(const TzkTreeNode *node, int column) const
{
    return m_model->IndexOf(node, column);
}

TzkTreeNode *TzkTreeView::GetNodeAt(const QPoint &viewportPos) const
{
    return NodeFromIndex(indexAt(viewportPos));
}

int TzkTreeView::TopCount() const
{
    return m_root->Count();
}

TzkTreeNode *TzkTreeView::TopItem(int index) const
{
    return m_root->Item(index);
}

TzkTreeNode *TzkTreeView::AddChild(TzkTreeNode *parent, const QString &text, int imageIndex)
{
    TzkTreeNode *owner = parent ? parent : m_root.get();
    const int row = owner->Count();
    // Inside BeginUpdate this opens the reset, and the row signals below must then stay silent. A
    // null parent adds at the top level.
    BeginBulkChange();
    if (!m_resetting)
        m_model->beginInsertRows(m_model->IndexOf(parent), row, row);
    auto node = std::unique_ptr<TzkTreeNode>(new TzkTreeNode(this, owner, row));
    // The fields are written directly because the setters would signal a change for a node that is
    // not in the tree yet.
    node->m_text = text;
    node->m_imageIndex = imageIndex;
    node->m_selectedIndex = imageIndex;
    TzkTreeNode *added = node.get();
    owner->m_children.push_back(std::move(node));
    ++m_nodeCount;
    if (!m_resetting)
        m_model->endInsertRows();
    return added;
}

void TzkTreeView::BeginBulkChange()
{
    // Inside BeginUpdate: one reset for the whole burst; the selection
    // comes back after it.
    if (!Updating() || m_resetting)
        return;
    // Must be read before m_resetting is set, since from then on Selected() returns
    // m_pendingSelected itself.
    m_pendingSelected = Selected();
    m_model->beginResetModel();
    m_resetting = true;
}

// Drops the node and its descendants from the remembered selection by climbing from each
// remembered node. It has to run while the subtree is still alive.
void TzkTreeView::Forget(TzkTreeNode *node)
{
    m_selectionOrder.removeIf([node](const TzkTreeNode *n) {
        for (const TzkTreeNode *p = n; p; p = p->Parent())
            if (p == node)
                return true;
        return false;
    });
    for (TzkTreeNode *p = m_pendingSelected; p; p = p->Parent())
        if (p == node) {
            m_pendingSelected = nullptr;
            break;
        }
}

void TzkTreeView::DeleteNode(TzkTreeNode *node)
{
    if (!node || node->m_view != this || !node->m_parent)
        return;
    Forget(node);
    TzkTreeNode *owner = node->m_parent;
    const int row = node->m_index;
    const int removed = subtreeSize(node);
    BeginBulkChange();
    // Repeated because BeginBulkChange may just have stored a selected node of this subtree in
    // m_pendingSelected.
    Forget(node);
    if (!m_resetting)
        m_model->beginRemoveRows(m_model->IndexOf(owner), row, row);
    owner->m_children.erase(owner->m_children.begin() + row);
    // Closes the gap in the numbering IndexOf relies on: after row 1 of four is removed, rows 2
    // and 3 become 1 and 2.
    for (int i = row; i < owner->Count(); ++i)
        owner->m_children[size_t(i)]->m_index = i;
    m_nodeCount -= removed;
    if (!m_resetting)
        m_model->endRemoveRows();
}

void TzkTreeView::Clear()
{
    // The timer and the remembered pointers go first, so a delayed OnChange from before does not
    // fire and no stored pointer outlives its node.
    m_changeTimer->stop();
    m_pendingSelected = nullptr;
    m_selectionOrder.clear();
    if (!m_resetting)
        m_model->beginResetModel();
    m_root->m_children.clear();
    m_nodeCount = 0;
    if (!m_resetting)
        m_model->endResetModel();
}

void TzkTreeView::BeginUpdate()
{
    // Just counts. The reset waits for the first added or deleted node, so a pair without one
    // leaves the view as it is.
    ++m_updateCount;
}

void TzkTreeView::EndUpdate()
{
    // A surplus call is ignored, an inner one merely counts down, and the outermost one has work
    // to do when a reset was opened.
    if (m_updateCount == 0 || --m_updateCount > 0 || !m_resetting)
        return;
    // Cleared first, because SetSelected in RestoreAfterReset would otherwise store the node again
    // and select nothing.
    m_resetting = false;
    m_model->endResetModel();
    RestoreAfterReset();
}

// Replays expansion and selection, which the view loses in a reset. While m_restoring is set,
// neither OnExpanding nor OnChange is raised by the view's signals.
void TzkTreeView::RestoreAfterReset()
{
    m_restoring = true;
    // Depth first, parents before their children.
    std::vector<TzkTreeNode *> stack{m_root.get()};
    while (!stack.empty()) {
        TzkTreeNode *node = stack.back();
        stack.pop_back();
        if (node != m_root.get() && node->m_expanded)
            setExpanded(m_model->IndexOf(node), true);
        for (const auto &child : node->m_children)
            if (child->HasChildren())
                stack.push_back(child.get());
    }
    TzkTreeNode *selected = m_pendingSelected;
    m_pendingSelected = nullptr;
    if (selected)
        SetSelected(selected);
    m_restoring = false;
}

TzkTreeNode *TzkTreeView::Selected() const
{
    if (m_resetting)
        return m_pendingSelected;
    const QModelIndex current = selectionModel()->currentIndex();
    // The current item can be unselected, for instance after a Ctrl click in multi-select mode;
    // that counts as no selection.
    if (!current.isValid() || !selectionModel()->isSelected(current.siblingAtColumn(0)))
        return nullptr;
    return NodeFromIndex(current);
}

void TzkTreeView::SetSelected(TzkTreeNode *node)
{
    if (m_resetting) {
        m_pendingSelected = node;
        return;
    }
    if (!node) {
        // Clearing the selection leaves the current index in place, so it is reset separately.
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    const QModelIndex at = m_model->IndexOf(node);
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(at);
}

// Brings expansion done in the view back to the node. The flag is still false when the user
// expands it, which is when OnExpanding is due here.
void TzkTreeView::NodeExpandedChanged(const QModelIndex &index, bool expanded)
{
    TzkTreeNode *node = NodeFromIndex(index);
    if (!node)
        return;
    if (expanded && !node->m_expanded && !m_restoring && OnExpanding)
        OnExpanding(node);
    node->m_expanded = expanded;
}

bool TzkTreeView::MultiSelect() const
{
    return selectionMode() == QAbstractItemView::ExtendedSelection;
}

void TzkTreeView::SetMultiSelect(bool on)
{
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

QList<TzkTreeNode *> TzkTreeView::Selections() const
{
    if (m_resetting)
        return m_pendingSelected ? QList<TzkTreeNode *>{m_pendingSelected} : QList<TzkTreeNode *>{};
    QList<TzkTreeNode *> nodes;
    for (TzkTreeNode *node : m_selectionOrder)
        if (selectionModel()->isSelected(m_model->IndexOf(node)))
            nodes << node;
    // Rows selected without a selection change (a model reset keeps none,
    // so these are rare): after the ordered ones, in tree order.
    for (const QModelIndex &i : selectionModel()->selectedRows(0))
        if (TzkTreeNode *node = NodeFromIndex(i); node && !nodes.contains(node))
            nodes << node;
    return nodes;
}

void TzkTreeView::AddToSelection(TzkTreeNode *node)
{
    // Adds without clearing the others and without moving the current item, so OnChange is not
    // triggered.
    if (!node || node->m_view != this || m_resetting)
        return;
    selectionModel()->select(m_model->IndexOf(node), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TzkTreeView::StartChange()
{
    if (m_restoring || m_resetting || !OnChange)
        return;
    if (ChangeDelay <= 0) {
        m_changeTimer->stop();
        FireChange();
    } else {
        // Starting a running timer restarts it: with a delay of 200 ms, moves at 0 and 100 ms give
        // one OnChange at about 300 ms.
        m_changeTimer->start(ChangeDelay);
    }
}

void TzkTreeView::CancelChange()
{
    m_changeTimer->stop();
}

void TzkTreeView::FireChange()
{
    // The selection is read when the call is made, so a delayed call reports the latest node.
    if (OnChange)
        OnChange(Selected());
}

void TzkTreeView::SetHeaderSections(const QList<TzkHeaderSection> &sections)
{
    const int before = m_model->columnCount();
    // Same minimum of one as columnCount. Going from no sections to three inserts columns 1 to 2;
    // going from three to one removes 1 to 2.
    const int after = std::max(1, int(sections.size()));
    if (after < before)
        m_model->beginRemoveColumns(QModelIndex(), after, before - 1);
    else if (after > before)
        m_model->beginInsertColumns(QModelIndex(), before, after - 1);
    m_sections = sections;
    if (after < before)
        m_model->endRemoveColumns();
    else if (after > before)
        m_model->endInsertColumns();
    emit m_model->headerDataChanged(Qt::Horizontal, 0, after - 1);
    setHeaderHidden(sections.isEmpty());
    header()->setStretchLastSection(sections.isEmpty());
    for (int i = 0; i < sections.size(); ++i)
        header()->resizeSection(i, sections.at(i).Width);
    viewport()->update();
}

void TzkTreeView::mousePressEvent(QMouseEvent *event)
{
    // A click beside every node selects none.
    if (!indexAt(event->position().toPoint()).isValid()) {
        SetSelected(nullptr);
        return;
    }
    QTreeView::mousePressEvent(event);
}

void TzkTreeView::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() == QContextMenuEvent::Mouse) {
        // A right click first selects the node under it, replacing a multiple selection; a request
        // from the keyboard leaves the selection alone. The position is mapped because indexAt
        // works in viewport coordinates.
        if (TzkTreeNode *node = GetNodeAt(viewport()->mapFromGlobal(event->globalPos())))
            SetSelected(node);
    }
    if (OnContextPopup) {
        OnContextPopup(event->globalPos());
        event->accept();
        return;
    }
    QTreeView::contextMenuEvent(event);
}

void TzkTreeView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    // Called after the base class, so the handler sees the contents at their new position.
    if (OnScroll)
        OnScroll();
}
