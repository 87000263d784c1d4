// The table editor's column grid: which cells edit, the pick lists, what a
// typed value implies for its row, and the row commands. The loaded row
// number in column 1's object travels with its row.

#include "editors/table/ftable.h"

#include "connection/fobject.h"
#include "controls/zkgrid.h"
#include "core/zksub_dialogs.h"
#include "sqlwindow/fmemo.h"

#include <QAction>
#include <QToolButton>

#include <algorithm>

namespace {

// The groups a type name belongs to (upper case, whole names only).
enum TTypeGroup : unsigned {
    // Types with this bit may have a collation: its cell opens for editing, and it is kept when
    // such a type is picked.
    tgrCharacter = 1 << 0,
    // The length cell opens only for these types.
    tgrLength = 1 << 1,
    // The default cell drops a pick list for these types and is a plain text cell for the others.
    // The bit only sets the cell's style; what the list holds follows from tgrDate and
    // tgrIdentity.
    tgrDefaultList = 1 << 2,
    tgrDate = 1 << 3,
    tgrIdentity = 1 << 4,
    // The three mask bits exclude each other: no row of kTypes carries two of them, so the order
    // in which they are tested does not matter. A new row should keep to that.
    tgrMaskNumeric = 1 << 5,
    tgrMaskString = 1 << 6,
    tgrMaskOther = 1 << 7,
};

struct TypeRow
{
    const char *name;
    unsigned groups;
};

// A type missing here belongs to no group, so its length and collation cells stay closed. NUMBER
// and RAW carry no mask bit, and picking one of them leaves the mask cell as it was.
const TypeRow kTypes[] = {
    {"CHAR", tgrCharacter | tgrLength | tgrMaskString},
    {"VARCHAR", tgrCharacter | tgrLength | tgrMaskString},
    {"NCHAR", tgrCharacter | tgrLength | tgrMaskString},
    {"NVARCHAR", tgrCharacter | tgrLength | tgrMaskString},
    {"TEXT", tgrCharacter | tgrMaskString},
    {"NTEXT", tgrCharacter | tgrMaskString},
    {"SYSNAME", tgrMaskString},
    {"FLOAT", tgrLength | tgrDefaultList | tgrMaskNumeric},
    {"NUMBER", tgrLength},
    {"RAW", tgrLength},
    {"NUMERIC", tgrLength | tgrDefaultList | tgrIdentity | tgrMaskNumeric},
    {"DECIMAL", tgrLength | tgrDefaultList | tgrIdentity | tgrMaskNumeric},
    {"DATETIME2", tgrLength | tgrDefaultList | tgrDate | tgrMaskOther},
    {"DATETIMEOFFSET", tgrLength | tgrDefaultList | tgrDate | tgrMaskOther},
    {"TIME", tgrLength | tgrDefaultList | tgrDate | tgrMaskOther},
    {"BINARY", tgrLength | tgrMaskOther},
    {"VARBINARY", tgrLength | tgrMaskOther},
    {"DATE", tgrDefaultList | tgrDate | tgrMaskOther},
    {"DATETIME", tgrDefaultList | tgrDate | tgrMaskOther},
    {"SMALLDATETIME", tgrDefaultList | tgrDate | tgrMaskOther},
    {"BIGINT", tgrDefaultList | tgrIdentity | tgrMaskNumeric},
    {"INT", tgrDefaultList | tgrIdentity | tgrMaskNumeric},
    {"SMALLINT", tgrDefaultList | tgrIdentity | tgrMaskNumeric},
    {"TINYINT", tgrDefaultList | tgrIdentity | tgrMaskNumeric},
    {"BIT", tgrDefaultList | tgrMaskOther},
    {"MONEY", tgrDefaultList | tgrMaskNumeric},
    {"SMALLMONEY", tgrDefaultList | tgrMaskNumeric},
    {"REAL", tgrDefaultList | tgrMaskNumeric},
    {"IMAGE", tgrMaskOther},
    {"GEOGRAPHY", tgrMaskOther},
    {"GEOMETRY", tgrMaskOther},
    {"HIERARCHYID", tgrMaskOther},
    {"SQL_VARIANT", tgrMaskOther},
    {"TIMESTAMP", tgrMaskOther},
    {"UNIQUEIDENTIFIER", tgrMaskOther},
    {"XML", tgrMaskOther},
};

unsigned GroupsOf(const QString &type)
{
    // The whole cell text is compared, without outer blanks and case: " varchar " finds VARCHAR,
    // while "varchar(10)" finds nothing and gives 0.
    const QString upper = type.trimmed().toUpper();
    for (const TypeRow &t : kTypes)
        if (upper == QLatin1String(t.name))
            return t.groups;
    return 0;
}

bool InGroup(const QString &type, unsigned group)
{
    // With several bits in group, one shared bit is enough.
    return (GroupsOf(type) & group) != 0;
}

// The mask functions a type allows (prefixes, upper case); empty for a
// type outside the mask groups, whose mask is left alone.
QStringList AllowedMasks(const QString &type)
{
    const unsigned g = GroupsOf(type);
    if (g & tgrMaskNumeric)
        return {QStringLiteral("DEFAULT"), QStringLiteral("RANDOM")};
    if (g & tgrMaskString)
        return {QStringLiteral("DEFAULT"), QStringLiteral("EMAIL"), QStringLiteral("PARTIAL")};
    if (g & tgrMaskOther)
        return {QStringLiteral("DEFAULT")};
    return {};
}

} // namespace

void TfrmTable::ConnectColumnGrid()
{
    // The comment cell gets a "..." button, whose click arrives in grdColumnEditButtonClick.
    grdColumn->SetEditStyles(tgComment, geEllipsis);
    grdColumn->OnSelectCell = [this](TzkStringGrid *, int col, int row, bool &) { grdColumnSelectCell(col, row); };
    grdColumn->OnGetPickListitems = [this](int col, int row, QStringList &items) {
        grdColumnGetPickListitems(col, row, items);
    };
    grdColumn->OnSelectListItems = [this](TzkStringGrid *, int col, int row, int index) {
        grdColumnSelectListItems(col, row, index);
    };
    grdColumn->OnSetEditText = [this](TzkStringGrid *, int col, int row, const QString &value) {
        grdColumnSetEditText(col, row, value);
    };
    grdColumn->OnEditButtonClick = [this](TzkStringGrid *) { grdColumnEditButtonClick(); };
    // The buttons are looked up by object name, and one that is not found is passed over. Insert
    // and delete call their methods directly, while up and down take over an action, so that the
    // button follows the action's enabled state.
    if (auto *b = findChild<QToolButton *>(QStringLiteral("btnColInsert")))
        connect(b, &QToolButton::clicked, this, [this] { btnColInsertClick(); });
    if (auto *b = findChild<QToolButton *>(QStringLiteral("btnColDelete")))
        connect(b, &QToolButton::clicked, this, [this] { btnColDeleteClick(); });
    if (auto *b = findChild<QToolButton *>(QStringLiteral("btnColUp")))
        b->setDefaultAction(actColUp);
    if (auto *b = findChild<QToolButton *>(QStringLiteral("btnColDown")))
        b->setDefaultAction(actColDown);
}

void TfrmTable::SetGridEditing(bool on)
{
    if (on) {
        grdColumn->SetOptions(grdColumn->Options() | goEditing);
    } else {
        // The open editor is closed before the option goes, so that none stays behind in a cell
        // that may not be edited.
        grdColumn->SetEditorMode(false);
        grdColumn->SetOptions(grdColumn->Options() & ~TGridOptions(goEditing));
    }
}

// Editing is an option of the whole grid, so it is set anew for each selected cell from the column
// and the row's type. With DECIMAL the length cell opens and the collation cell does not; with INT
// both stay closed. The key and NOT NULL cells take no text, and a type can be entered only once
// the row has a name.
void TfrmTable::grdColumnSelectCell(int col, int row)
{
    const QString type = grdColumn->Cells(tgType, row);
    if (col == tgPrimary || col == tgNotNull || (col == tgType && grdColumn->Cells(tgName, row).isEmpty()))
        SetGridEditing(false);
    else if (col == tgLength)
        SetGridEditing(InGroup(type, tgrLength));
    else if (col == tgCollation)
        SetGridEditing(InGroup(type, tgrCharacter));
    else
        SetGridEditing(true);
    // Type names and lengths are typed in plain letters.
    grdColumn->setAttribute(Qt::WA_InputMethodEnabled, col != tgType && col != tgLength);
    // The edit style belongs to the column, not to the cell, so it is set again for the type of
    // the row just entered.
    if (col == tgDefault)
        grdColumn->SetEditStyles(tgDefault, InGroup(type, tgrDefaultList) ? gePickList : geSimple);
}

void TfrmTable::ReadPickList(QStringList &list, const QString &what, const std::function<void()> &read)
{
    // A list that has entries is not read again. An empty one counts as not yet read, so a read
    // that succeeds without entries is repeated at the next request. The failure flag is shared:
    // after one failed read the other list is not read either.
    if (!list.isEmpty() || m_pickListFailed)
        return;
    try {
        UseObjectDatabase();
        read();
    } catch (const EAbort &) {
        // EAbort passes through without a message and without setting the flag, so the list can be
        // asked for again.
        throw;
    } catch (const std::exception &e) {
        // The list is asked for at every key: a failing read is told once
        // for the window, and the cell takes what is typed without a list.
        list.clear();
        // Set before the message opens, so a request that comes while it is shown does not start
        // another read.
        m_pickListFailed = true;
        Ask(what + QStringLiteral("の一覧を読み込めませんでした。\n\n") + QString::fromUtf8(e.what()),
            MB_OK | MB_ICONERROR);
    }
}

void TfrmTable::grdColumnGetPickListitems(int col, int row, QStringList &items)
{
    const QString type = grdColumn->Cells(tgType, row);
    switch (col) {
    case tgType:
        // The type list is read in the table's database.
        ReadPickList(FDataType, QStringLiteral("データ型"), [this] { Connection()->GetDataType(FDataType, 45); });
        items = FDataType;
        break;
    case tgCollation:
        ReadPickList(FCollType, QStringLiteral("照合順序"), [this] { Connection()->GetCollationType(FCollType); });
        items = FCollType;
        break;
    case tgMask: {
        // Each entry offered here for a mask group has to begin with one of the prefixes
        // AllowedMasks gives for that group. Otherwise picking the type again would clear a mask
        // that was taken from this list. A type outside the groups is offered all four functions.
        const unsigned g = GroupsOf(type);
        const QString partial = QStringLiteral("partial(1, \"zzzzz\", 1)");
        if (g & tgrMaskNumeric)
            FMaskType = {QStringLiteral("default()"), QStringLiteral("random(1, 100)")};
        else if (g & tgrMaskString)
            FMaskType = {QStringLiteral("default()"), QStringLiteral("email()"), partial};
        else if (g & tgrMaskOther)
            FMaskType = {QStringLiteral("default()")};
        else
            FMaskType = {QStringLiteral("default()"), QStringLiteral("email()"), QStringLiteral("random(1, 100)"),
                         partial};
        items = FMaskType;
        break;
    }
    case tgDefault:
        // Dates and identity types do not overlap in kTypes. Types with a default list but neither
        // bit, such as BIT or MONEY, get an empty list and the value is typed.
        if (InGroup(type, tgrDate))
            items = {QStringLiteral("getdate()")};
        else if (InGroup(type, tgrIdentity))
            items = {QStringLiteral("IDENTITY(1, 1)")};
        else
            items.clear();
        break;
    default: break;
    }
}

// Picking a type clears the cells of the row that no longer suit it. With "email()" in the mask
// cell, a change to INT allows only DEFAULT and RANDOM, so the mask is emptied; "random(1, 100)"
// would stay.
void TfrmTable::grdColumnSelectListItems(int col, int row, int index)
{
    if (col != tgType)
        return;
    // An index outside the list falls back to the type already in the cell.
    const QString type = index >= 0 && index < FDataType.size() ? FDataType.at(index) : grdColumn->Cells(tgType, row);
    if (!InGroup(type, tgrCharacter))
        grdColumn->SetCells(tgCollation, row, QString());
    const QStringList allowed = AllowedMasks(type);
    if (allowed.isEmpty())
        return;
    const QString mask = grdColumn->Cells(tgMask, row).trimmed().toUpper();
    const bool kept =
        std::any_of(allowed.cbegin(), allowed.cend(), [&](const QString &f) { return mask.startsWith(f); });
    if (!kept)
        grdColumn->SetCells(tgMask, row, QString());
}

void TfrmTable::grdColumnSetEditText(int col, int row, const QString &value)
{
    if (col == tgPrimary && value == QLatin1String("1"))
        grdColumn->SetCells(tgNotNull, row, QStringLiteral("1")); // a key column is NOT NULL
    // An identity column is NOT NULL too. The tick is only ever set here: taking the IDENTITY text
    // out again leaves it on.
    if (col == tgDefault && value.toUpper().contains(QLatin1String("IDENTITY(")))
        grdColumn->SetCells(tgNotNull, row, QStringLiteral("1"));
    // The grid keeps one empty row at its end for new columns, and the other row methods count on
    // it. The test for a non-empty value keeps a cleared cell from adding a row.
    if (!value.isEmpty() && row == grdColumn->RowCount() - 1) {
        // Typing into the empty last row makes a new column and a new empty row.
        grdColumn->SetRowCount(grdColumn->RowCount() + 1);
        grdColumn->SetRows(row + 1, QStringList(9, QString()));
        grdColumn->SetObjects(tgName, row + 1, nullptr);
        // The typed row is a new column, so it must carry no loaded row number.
        grdColumn->SetObjects(tgName, row, nullptr);
        if (TzkInplaceEditor *editor = grdColumn->InplaceEditor()) {
            // The cursor is put back without a selection, as the next key would replace selected
            // text.
            const int at = editor->cursorPosition();
            editor->deselect();
            editor->setCursorPosition(at);
        }
    }
    // Filling the grid during a load is no change by the user, and once the window is marked the
    // cell need not be compared again.
    if (!m_loading && !Modified() && grdColumn->IsChangedCell(col, row))
        SetModified(true);
}

void TfrmTable::grdColumnEditButtonClick()
{
    const int col = grdColumn->Col();
    const int row = grdColumn->Row();
    if (col != tgComment)
        return;
    QString text = grdColumn->Cells(col, row);
    bool nullChecked = false;
    // Cancel, or OK with the same text, leaves the cell untouched.
    if (TfrmMemo::ShowWindow(text, nullChecked, false, false) == IDOK && text != grdColumn->Cells(col, row))
        grdColumn->SetCells(col, row, text);
}

void TfrmTable::btnColInsertClick()
{
    grdColumn->setFocus();
    const int row = grdColumn->Row();
    grdColumn->InsertRow(row);
    // The new row takes the current position and has no loaded row number, which sets it apart
    // from the rows that were loaded.
    grdColumn->SetObjects(tgName, row, nullptr);
    grdColumn->SetRow(row);
}

void TfrmTable::btnColDeleteClick()
{
    int row = grdColumn->Row();
    // The empty last row is never removed, only blanked below.
    if (row < grdColumn->RowCount() - 1) {
        grdColumn->setFocus();
        grdColumn->DeleteRow(row);
        grdColumn->viewport()->update();
        SetModified(true);
    }
    // The row is read again because the deletion can leave the selection on the last row. With 5
    // rows, deleting row 3 leaves 4, and row 3 is now the entry row, which is blanked and stripped
    // of its object.
    row = grdColumn->Row();
    if (row == grdColumn->RowCount() - 1) {
        grdColumn->SetRows(row, QStringList(9, QString()));
        grdColumn->SetObjects(tgName, row, nullptr);
    }
}

// Row 0 holds the headings and the last row is the empty one; neither may take part in a move.
// With 6 rows the columns are in rows 1 to 4, so up is allowed from 2 to 4 and down as far as 3.
bool TfrmTable::ColUpEnabled() const
{
    const int r = grdColumn->Row();
    return r > 1 && r < grdColumn->RowCount() - 1;
}

bool TfrmTable::ColDownEnabled() const
{
    return grdColumn->Row() < grdColumn->RowCount() - 2;
}

void TfrmTable::actColUpExecute()
{
    if (!ColUpEnabled())
        return;
    const int r = grdColumn->Row();
    grdColumn->MoveRow(r, r - 1);
    // The selection goes with the moved row, so that repeating the command moves the same column
    // on.
    grdColumn->SetRow(r - 1);
    if (r - 1 < grdColumn->TopRow())
        grdColumn->SetTopRow(r - 1);
    SetModified(true);
}

void TfrmTable::actColDownExecute()
{
    if (!ColDownEnabled())
        return;
    const int r = grdColumn->Row();
    grdColumn->MoveRow(r, r + 1);
    grdColumn->SetRow(r + 1);
    const int visible = grdColumn->VisibleRowCount();
    // Scrolls just far enough to make the moved row the last visible one. With top row 1 and 5
    // visible rows, a move from 5 to 6 gives 6 - 5 + 1 = 2, and rows 2 to 6 are shown. The lower
    // bound of 1 keeps the heading row out of the scrolled part.
    if (r + 1 >= grdColumn->TopRow() + visible)
        grdColumn->SetTopRow(std::max(1, r + 1 - visible + 1));
    SetModified(true);
}
