// The designer's side of its column grid: which cells take input for the
// statement kind, how the others look, the pick lists, what a changed cell
// does, and columns of a box that become grid rows.
#include "controls/zkgrid.h"
#include "core/zksub_text.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/zksqlbld.h"

#include <QScopeGuard>

namespace {

// Grid columns of the design.
enum { colExpr, colAlias, colShow, colSortDir, colSortOrder, colGroup, colCriterion, colCount };

const QString kStar = QStringLiteral("*");

bool selectLike(TzkSQLType Kind)
{
    return Kind == sqltSelect || Kind == sqltCreateView;
}

// A column of a box's list as the grid's expression names it: the list
// holds the catalogue's names, so a column "[x]" is written [[x]]].
QString columnExpression(const TzkSQLBuildTable *Box, const QString &Column)
{
    return Box->GetRefName() + (Column == kStar ? Column : BracketCatalogName(Column));
}

} // namespace

bool DesignColumnEditable(TzkSQLType Kind, int Col)
{
    switch (Col) {
    case colExpr: return true;
    case colAlias: return Kind != sqltDelete;
    case colShow:
    case colSortDir:
    case colSortOrder:
    case colGroup: return selectLike(Kind);
    case colCriterion: return Kind != sqltInsert;
    default: return false;
    }
}

void TzkSQLDesigner::SetGrid(TzkStringGrid *Value)
{
    if (TzkStringGrid *old = Grid(); old && old != Value)
        UnhookGrid(old);
    FGrid = Value;
    if (!Value)
        return;
    Value->SetColCount(colCount);
    Value->SetRowCount(2);
    Value->SetFixedCols(0);
    Value->SetFixedRows(1);
    HookGrid(Value);
    Value->Save();
}

void TzkSQLDesigner::HookGrid(TzkStringGrid *G)
{
    G->OnDrawCell = [this](TzkStringGrid *, int ACol, int ARow, const QRect &Rect, TGridDrawState State) {
        GridDrawCell(ACol, ARow, Rect, State);
    };
    G->OnSelectCell = [this](TzkStringGrid *, int ACol, int, bool &) { GridSelectCell(ACol); };
    G->OnGetPickListitems = [this](int ACol, int, QStringList &Items) { GridGetPickList(ACol, Items); };
    G->OnSetEditText = [this](TzkStringGrid *, int ACol, int ARow, const QString &Value) {
        GridSetEditText(ACol, ARow, Value);
    };
    // Columns of a box are dropped on the cells.
    G->setAcceptDrops(true);
    G->viewport()->setAcceptDrops(true);
    G->viewport()->installEventFilter(this);
}

void TzkSQLDesigner::UnhookGrid(TzkStringGrid *G)
{
    G->OnDrawCell = nullptr;
    G->OnSelectCell = nullptr;
    G->OnGetPickListitems = nullptr;
    G->OnSetEditText = nullptr;
    G->viewport()->removeEventFilter(this);
}

bool TzkSQLDesigner::InsideGrid(const QWidget *W) const
{
    const TzkStringGrid *grid = Grid();
    if (!grid || !W)
        return false;
    // The editor's drop-down list is a window of its own.
    if (grid->InplaceEditor() && W == grid->InplaceEditor()->PickList())
        return true;
    return W == grid || grid->isAncestorOf(W);
}

void TzkSQLDesigner::SetSQLType(TzkSQLType Value)
{
    if (Value == FSQLType)
        return;
    FSQLType = Value;
    TzkStringGrid *grid = Grid();
    if (!FSQLDesign) {
        FSQLDesign = true;
        auto done = qScopeGuard([this] { FSQLDesign = false; });
        Clear();
        if (grid)
            grid->Clear();
        if (TzkMemo *memo = SQLText())
            memo->Lines()->Clear();
        FSaveSQL.clear();
        m_textShown = true;
        FBackGround->update();
    }
    if (!grid)
        return;
    grid->SetCells(colAlias, 0, selectLike(Value) ? QStringLiteral("別名") : QStringLiteral("値"));
    grid->SetEditStyles(colShow, selectLike(Value) ? geCheckBox : geViewCheckBox);
    // The current cell may have become read-only, or writable.
    GridSelectCell(grid->Col());
    grid->viewport()->update();
}

void TzkSQLDesigner::GridDrawCell(int ACol, int ARow, const QRect &Rect, unsigned State)
{
    TzkStringGrid *grid = Grid();
    if (!grid || (State & gdFixed) || ARow < grid->FixedRows() || DesignColumnEditable(FSQLType, ACol))
        return;
    TzkGridCanvas *canvas = grid->Canvas();
    canvas->BrushColor = clBtnFace;
    canvas->FontColor = clWindowText;
    canvas->Apply();
    canvas->FillRect(Rect);
    if (ACol == colShow)
        grid->DrawCheck(ACol, ARow, Rect, false);
    else
        canvas->TextOut(Rect.left() + 2, Rect.top() + 2, grid->Cells(ACol, ARow));
}

void TzkSQLDesigner::GridSelectCell(int ACol)
{
    TzkStringGrid *grid = Grid();
    if (!grid)
        return;
    if (ACol != colShow && DesignColumnEditable(FSQLType, ACol)) {
        grid->SetOptions(grid->Options() | goEditing);
        return;
    }
    // The access mode would open the editor again at once while editing is
    // allowed: it is closed, switched off, and closed once more.
    grid->SetEditorMode(false);
    grid->SetOptions(grid->Options() & ~TGridOptions(goEditing));
    grid->SetEditorMode(false);
}

void TzkSQLDesigner::GridGetPickList(int ACol, QStringList &Items)
{
    switch (ACol) {
    case colExpr:
        FPickColumns.clear();
        for (const TzkSQLBuildTable *box : std::as_const(FTables))
            for (int i = 0; i < box->ItemList()->count(); ++i)
                FPickColumns << columnExpression(box, box->ItemList()->item(i)->text());
        Items = FPickColumns;
        break;
    case colSortDir: Items = FPickSortType; break;
    case colGroup: Items = FPickGroupType; break;
    default: break;
    }
}

void TzkSQLDesigner::GridSetEditText(int ACol, int ARow, const QString &Value)
{
    TzkStringGrid *grid = Grid();
    // Only a real change of the user's: the designer's own writes and a
    // text committed again unchanged do nothing.
    if (FSQLDesign || !grid || !grid->IsChanged())
        return;
    if (!DesignHoldsText()) {
        // The cell was changed on a design that no longer holds the text:
        // the text wins. A changed text is read (the grid follows it); a
        // text the design cannot show keeps the grid as it was.
        const bool refused = EditorText() == FSaveSQL;
        if (refused) {
            grid->SetRowCount(grid->SaveRowCount());
            for (int row = 1; row < grid->SaveRowCount(); ++row)
                grid->SetRows(row, grid->SaveRows(row));
            grid->viewport()->update();
        }
        ReadTextFirst();
        return;
    }
    if (ACol == colSortDir && Value.isEmpty())
        grid->SetCells(colSortOrder, ARow, QString());
    else if (ACol == colSortOrder && Value.isEmpty())
        grid->SetCells(colSortDir, ARow, QString());
    if (ARow == grid->RowCount() - 1 && (!grid->IsNull(colExpr, ARow) || !grid->IsNull(colAlias, ARow))) {
        grid->SetRowCount(grid->RowCount() + 1);
        if (ACol != colShow && selectLike(FSQLType))
            grid->SetCells(colShow, ARow, QStringLiteral("1"));
    }
    DesignToSQL();
    grid->Save();
}

void TzkSQLDesigner::AddColumnRows(TzkSQLBuildTable *Box, bool ClearAll)
{
    TzkStringGrid *grid = Grid();
    if (!grid || !Box)
        return;
    const TListBoxEx *list = Box->ItemList();
    int row = grid->RowCount() - 1;
    for (int i = 0; i < list->count(); ++i) {
        if (!list->item(i)->isSelected())
            continue;
        grid->SetRowCount(grid->RowCount() + 1);
        if (ClearAll)
            for (int col = 0; col < grid->ColCount(); ++col)
                grid->SetCells(col, row, QString());
        grid->SetCells(colExpr, row, columnExpression(Box, list->item(i)->text()));
        grid->SetCells(colAlias, row, QString());
        grid->SetCells(colShow, row, selectLike(FSQLType) ? QStringLiteral("1") : QString());
        grid->SetCells(colSortOrder, row, QString());
        grid->SetCells(colCriterion, row, QString());
        ++row;
    }
    DesignToSQL();
}

void TzkSQLDesigner::ItemListDblClick(TzkSQLBuildTable *Box)
{
    // The box handles the click: a read of the text would free it.
    if (FSQLDesign || !Grid() || !ReadTextFirst(false))
        return;
    AddColumnRows(Box, false);
}

bool TzkSQLDesigner::GridDragOver(const QObject *Source) const
{
    const auto *list = qobject_cast<const TListBoxEx *>(Source);
    return list && list->Box() && list->Box()->Owner() == this && !list->selectedItems().isEmpty();
}

void TzkSQLDesigner::GridDragDrop(const QObject *Source)
{
    // The source list is still dragging: a read of the text would free it.
    if (!GridDragOver(Source) || !ReadTextFirst(false))
        return;
    const auto *list = static_cast<const TListBoxEx *>(Source);
    for (TzkSQLBuildTable *box : std::as_const(FTables))
        if (box->ItemList() == list) {
            AddColumnRows(box, true);
            return;
        }
}
