/*
 * Keeps the columns of a data grid and their titles, with properties that follow the field or the
 * grid until a value is assigned. A getter tests a bit in the column's m_assigned, which the title
 * shares, and returns either the stored value or a freshly computed default. The matching setter
 * stores the value, sets the bit and calls Changed, which goes through the collection's Update to
 * the grid as a one-column change or a layout request. Columns that are not stored pass some
 * writes to their field instead. Update brackets hold these reports back, and layout brackets
 * taken on the grid must also be closed when something throws.
 */
#include "controls/zkdbgrid.h"

#include <QFontMetrics>

// --- TColumnTitle --------------------------------------------------------------

TColumnTitle::TColumnTitle(TColumn *column)
    : m_column(column)
{
}

// Uses the field's display name while a field is bound or can be found, and the plain field name
// otherwise, so a column whose data set is closed still has a title.
QString TColumnTitle::DefaultCaption() const
{
    const TField *field = m_column->Field();
    return field ? field->DisplayName() : m_column->FieldName();
}

TColor TColumnTitle::DefaultColor() const
{
    const TzkDBGridV *grid = m_column->Grid();
    return grid ? grid->FixedColor() : clBtnFace;
}

QFont TColumnTitle::DefaultFont() const
{
    const TzkDBGridV *grid = m_column->Grid();
    return grid ? grid->TitleFont() : m_column->Font();
}

QString TColumnTitle::Caption() const
{
    return m_column->m_assigned.Has(cvTitleCaption) ? m_caption : DefaultCaption();
}

void TColumnTitle::SetCaption(const QString &value)
{
    if (!m_column->IsStored()) {
        if (m_column->linkActive() && m_column->Field())
            m_column->Field()->SetDisplayLabel(value);
        return;
    }
    // An equal value is skipped only if the caption is already assigned. Writing text that matches
    // the current default still sets the bit, and the caption then stops following the field.
    if (m_column->m_assigned.Has(cvTitleCaption) && value == m_caption)
        return;
    m_caption = value;
    m_column->m_assigned.Include(cvTitleCaption);
    m_column->Changed();
}

TAlignment TColumnTitle::Alignment() const
{
    return m_column->m_assigned.Has(cvTitleAlignment) ? m_alignment : DefaultAlignment();
}

void TColumnTitle::SetAlignment(TAlignment value)
{
    if (m_column->m_assigned.Has(cvTitleAlignment) && value == m_alignment)
        return;
    m_alignment = value;
    m_column->m_assigned.Include(cvTitleAlignment);
    m_column->Changed();
}

TColor TColumnTitle::Color() const
{
    return m_column->m_assigned.Has(cvTitleColor) ? m_color : DefaultColor();
}

void TColumnTitle::SetColor(TColor value)
{
    if (m_column->m_assigned.Has(cvTitleColor) && value == m_color)
        return;
    m_color = value;
    m_column->m_assigned.Include(cvTitleColor);
    m_column->Changed();
}

QFont TColumnTitle::Font() const
{
    return m_column->m_assigned.Has(cvTitleFont) ? m_font : DefaultFont();
}

void TColumnTitle::SetFont(const QFont &value)
{
    // There is no comparison here, so every call is reported, and as a change of every column
    // rather than of this one alone.
    m_font = value;
    m_column->m_assigned.Include(cvTitleFont);
    m_column->Changed(true);
}

void TColumnTitle::RestoreDefaults()
{
    // Read before the bits are cleared, because afterwards nothing tells whether a title font was
    // in force. Only a dropped font makes the report cover all columns.
    const bool fontSet = m_column->m_assigned.Has(cvTitleFont);
    for (TColumnValue v : {cvTitleColor, cvTitleCaption, cvTitleAlignment, cvTitleFont})
        m_column->m_assigned.Exclude(v);
    m_caption.clear();
    m_column->Changed(fontSet);
}

void TColumnTitle::Assign(const TColumnTitle &source)
{
    // Properties the source has not assigned are left alone here, so the target keeps its own
    // values for them. TColumn::Assign clears the target first to get an exact copy.
    const TColumnValues set = source.m_column->m_assigned;
    if (set.Has(cvTitleAlignment))
        SetAlignment(source.Alignment());
    if (set.Has(cvTitleColor))
        SetColor(source.Color());
    if (set.Has(cvTitleCaption))
        SetCaption(source.Caption());
    if (set.Has(cvTitleFont))
        SetFont(source.Font());
}

// --- TColumn -------------------------------------------------------------------

TColumn::TColumn(TDBGridColumns *collection)
    : m_collection(collection)
    , m_title(std::make_unique<TColumnTitle>(this))
{
    // Without a grid DefaultFont hands back m_font itself, so the assignment then changes nothing.
    m_font = DefaultFont();
}

TColumn::~TColumn() = default;

TzkDBGridV *TColumn::Grid() const
{
    return m_collection->Grid();
}

bool TColumn::linkActive() const
{
    const TzkDBGridV *grid = Grid();
    return grid && grid->DataLink()->Active();
}

// Linear search by address. Gives -1 for a column that is not in the list, as during its own
// construction, which ends before the list takes it.
int TColumn::Index() const
{
    const auto &items = m_collection->m_items;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].get() == this)
            return int(i);
    }
    return -1;
}

void TColumn::SetIndex(int value)
{
    const int count = m_collection->Count();
    // Out-of-range targets are clamped: with 5 columns, 9 becomes 4 and -2 becomes 0.
    value = qBound(0, value, count - 1);
    const int from = Index();
    if (value == from)
        return;
    TzkDBGridV *grid = Grid();
    // Only a default column with an active link touches the field order. A successful
    // AcquireLayoutLock must be matched by one EndLayout, hence the call on both the normal and
    // the throwing path.
    if (!m_stored && grid && grid->DataLink()->Active() && grid->AcquireLayoutLock()) {
        // The field takes the place of the field shown at the target, so
        // that the next default layout keeps the order.
        try {
            TField *target = m_collection->Items(value)->Field();
            if (target && Field())
                Field()->SetIndex(target->Index());
        } catch (...) {
            grid->EndLayout();
            throw;
        }
        grid->EndLayout();
    }
    // The position is looked up again because ending the layout may already have reordered the
    // columns. The item is moved by hand only if it is still elsewhere.
    const int now = Index();
    if (now != value && now >= 0) {
        m_collection->MoveItem(now, value);
        m_collection->Update(nullptr);
    }
}

TField *TColumn::Field() const
{
    // A given column finds its field by name; a default one is bound to the
    // field at its place by the layout, since the first field of a name may
    // be another column's.
    if (!m_field && m_stored && !m_fieldName.isEmpty()) {
        const TzkDBGridV *grid = Grid();
        TFDQuery *dataSet = grid ? grid->DataLink()->DataSet() : nullptr;
        if (dataSet && dataSet->Active()) {
            // This getter can therefore report a change to the grid, as SetField calls Changed.
            // SetField stores the pointer first, so a nested call to Field returns it at once.
            if (TField *found = dataSet->FindField(m_fieldName))
                const_cast<TColumn *>(this)->SetField(found);
        }
    }
    return m_field;
}

void TColumn::SetField(TField *value)
{
    // Rebinding the same field is a no-op, which keeps the assigned values of a default column.
    if (value == m_field)
        return;
    m_field = value;
    if (value)
        m_fieldName = value->FullName();
    // A given column that loses its field keeps the name, so Field can find it again later. A
    // default column drops the name along with its assigned values.
    if (!m_stored) {
        if (!value)
            m_fieldName.clear();
        RestoreDefaults();
    }
    Changed();
}

void TColumn::SetFieldName(const QString &value)
{
    TField *found = nullptr;
    const TzkDBGridV *grid = Grid();
    TFDQuery *dataSet = grid ? grid->DataLink()->DataSet() : nullptr;
    if (dataSet && dataSet->Active() && !value.isEmpty())
        found = dataSet->FindField(value);
    // The name is stored before binding: if no field is found it stays as given for a later
    // lookup, and if one is found SetField replaces it with the field's full name.
    m_fieldName = value;
    SetField(found);
    Changed();
}

QString TColumn::DisplayName() const
{
    return m_fieldName.isEmpty() ? QStringLiteral("TColumn") : m_fieldName;
}

TColor TColumn::DefaultColor() const
{
    const TzkDBGridV *grid = Grid();
    return grid ? grid->Color() : clWindow;
}

QFont TColumn::DefaultFont() const
{
    const TzkDBGridV *grid = Grid();
    return grid ? grid->font() : m_font;
}

TAlignment TColumn::DefaultAlignment() const
{
    const TField *field = Field();
    return field ? field->Alignment() : taLeftJustify;
}

// Either the grid or the field is enough to make the default read-only. An assigned flag replaces
// this result in ReadOnly and is not combined with it.
bool TColumn::DefaultReadOnly() const
{
    const TzkDBGridV *grid = Grid();
    const TField *field = Field();
    return (grid && grid->ReadOnly()) || (field && field->ReadOnly());
}

int TColumn::DefaultWidth() const
{
    const TzkDBGridV *grid = Grid();
    if (!grid)
        return 64;
    const TField *field = Field();
    if (!field)
        return grid->DefaultColWidth();
    // The wider of data and title wins, each with 4 pixels added. For a display width of 10 and a
    // digit 7 pixels wide the data needs 74; a caption of 90 pixels raises the result to 94.
    const QFontMetrics metrics(Font());
    int width = field->DisplayWidth() * metrics.horizontalAdvance(QLatin1Char('0')) + 4;
    if (grid->Options().Has(dgTitles)) {
        const QFontMetrics titleMetrics(m_title->Font());
        width = qMax(width, titleMetrics.horizontalAdvance(m_title->Caption()) + 4);
    }
    return width;
}

TColor TColumn::Color() const
{
    return m_assigned.Has(cvColor) ? m_color : DefaultColor();
}

void TColumn::SetColor(TColor value)
{
    if (m_assigned.Has(cvColor) && value == m_color)
        return;
    m_color = value;
    m_assigned.Include(cvColor);
    Changed();
}

QFont TColumn::Font() const
{
    return m_assigned.Has(cvFont) ? m_font : DefaultFont();
}

void TColumn::SetFont(const QFont &value)
{
    m_font = value;
    m_assigned.Include(cvFont);
    Changed();
}

TAlignment TColumn::Alignment() const
{
    return m_assigned.Has(cvAlignment) ? m_alignment : DefaultAlignment();
}

void TColumn::SetAlignment(TAlignment value)
{
    // Without an active link and a field the write is dropped, since the alignment of a default
    // column is never stored in the column.
    if (!m_stored) {
        if (linkActive() && Field())
            Field()->SetAlignment(value);
        return;
    }
    if (m_assigned.Has(cvAlignment) && value == m_alignment)
        return;
    m_alignment = value;
    m_assigned.Include(cvAlignment);
    Changed();
}

bool TColumn::ReadOnly() const
{
    return m_assigned.Has(cvReadOnly) ? m_readOnly : DefaultReadOnly();
}

void TColumn::SetReadOnly(bool value)
{
    // Unlike SetAlignment, a default column that has no active link or no field falls through and
    // stores the flag in itself.
    if (!m_stored && linkActive() && Field()) {
        Field()->SetReadOnly(value);
        return;
    }
    if (m_assigned.Has(cvReadOnly) && value == m_readOnly)
        return;
    m_readOnly = value;
    m_assigned.Include(cvReadOnly);
    Changed();
}

int TColumn::Width() const
{
    if (!Showing())
        return -1;
    return m_assigned.Has(cvWidth) ? m_width : DefaultWidth();
}

void TColumn::SetWidth(int value)
{
    TzkDBGridV *grid = Grid();
    if (grid && !m_stored) {
        // A default column keeps its width in its field's display width.
        // The average character width is that of "x", as the desktop
        // reports it for a font (Qt's own average counts wide glyphs in).
        if (TField *field = Field(); field && grid->m_updateFields) {
            // The lower bound of 1 keeps the division below from dividing by zero.
            const int average = qMax(1, QFontMetrics(Font()).horizontalAdvance(QLatin1Char('x')));
            // Takes 3 pixels off and rounds to the nearest character count. With an average of 7,
            // widths 70 to 76 all give 10, so the 74 pixels of a ten-digit default come back as
            // 10. Very small widths end at 0.
            field->SetDisplayWidth(qMax(0, (value + average / 2 - 3) / average));
        }
        // In a layout taken from the data set the width is left to follow the field, unless this
        // column already has one of its own.
        if (grid->m_layoutFromDataset && !m_assigned.Has(cvWidth))
            return;
    }
    // A width equal to the default is not pinned, so the column goes on following its field and
    // title. The value -1 is what Width returns for a hidden column and is never stored as a size.
    if ((m_assigned.Has(cvWidth) || value != DefaultWidth()) && value != -1) {
        m_width = value;
        m_assigned.Include(cvWidth);
    }
    Changed();
}

void TColumn::SetButtonStyle(TColumnButtonStyle value)
{
    if (value == m_buttonStyle)
        return;
    m_buttonStyle = value;
    Changed();
}

void TColumn::SetVisible(bool value)
{
    if (value == m_visible)
        return;
    m_visible = value;
    Changed(true);
}

void TColumn::SetExpanded(bool value)
{
    if (value == m_expanded)
        return;
    m_expanded = value;
    Changed(true);
}

void TColumn::RestoreDefaults()
{
    const bool fontSet = m_assigned.Has(cvFont);
    // The title goes first because it reads its own bits from m_assigned, which the next line
    // wipes. Field, name, visibility and drop-down rows survive the reset.
    m_title->RestoreDefaults();
    m_assigned = TColumnValues();
    m_font = DefaultFont();
    m_pickList.clear();
    m_buttonStyle = cbsAuto;
    Changed(fontSet);
}

void TColumn::Assign(const TColumn &source)
{
    m_collection->BeginUpdate();
    try {
        RestoreDefaults();
        // The field must be set before the properties: binding another field on a default column
        // resets everything assigned to it.
        SetFieldName(source.FieldName());
        const TColumnValues set = source.m_assigned;
        if (set.Has(cvColor))
            SetColor(source.Color());
        if (set.Has(cvWidth))
            SetWidth(source.Width());
        if (set.Has(cvFont))
            SetFont(source.Font());
        if (set.Has(cvAlignment))
            SetAlignment(source.Alignment());
        if (set.Has(cvReadOnly))
            SetReadOnly(source.ReadOnly());
        m_title->Assign(*source.m_title);
        m_dropDownRows = source.m_dropDownRows;
        SetButtonStyle(source.m_buttonStyle);
        m_pickList = source.m_pickList;
        // Written directly, without the setters; the full update sent by the outermost EndUpdate
        // covers these changes.
        m_visible = source.m_visible;
        m_expanded = source.m_expanded;
    } catch (...) {
        m_collection->EndUpdate();
        throw;
    }
    m_collection->EndUpdate();
}

void TColumn::Changed(bool whole)
{
    m_collection->Update(whole ? nullptr : this);
}

// --- TDBGridColumns ------------------------------------------------------------

TDBGridColumns::TDBGridColumns(TzkDBGridV *grid)
    : m_grid(grid)
{
}

TDBGridColumns::~TDBGridColumns()
{
    // Items report nothing while the collection goes.
    m_grid = nullptr;
    m_items.clear();
}

TColumn *TDBGridColumns::Add()
{
    // The grid lays out once the column is in, at the outermost layout end.
    if (m_grid)
        m_grid->BeginLayout();
    try {
        m_items.push_back(std::make_unique<TColumn>(this));
    } catch (...) {
        if (m_grid)
            m_grid->EndLayout();
        throw;
    }
    TColumn *column = m_items.back().get();
    if (m_grid)
        m_grid->EndLayout();
    return column;
}

TColumn *TDBGridColumns::AddDefaultColumn()
{
    TColumn *column = Add();
    // The column counts as given until this line, after Add has closed its own layout bracket. A
    // caller that holds an outer bracket keeps the grid from laying out in between.
    column->m_stored = false;
    return column;
}

void TDBGridColumns::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    m_items.erase(m_items.begin() + index);
    Update(nullptr);
}

void TDBGridColumns::Clear()
{
    if (m_items.empty())
        return;
    BeginUpdate();
    m_items.clear();
    EndUpdate();
}

// The target is the index in the finished order. Moving 0 to 2 in A B C D leaves B C D after the
// erase, and inserting at 2 gives B C A D. Both indexes must be valid, and nothing is reported.
void TDBGridColumns::MoveItem(int from, int to)
{
    if (from == to)
        return;
    auto item = std::move(m_items[size_t(from)]);
    m_items.erase(m_items.begin() + from);
    m_items.insert(m_items.begin() + to, std::move(item));
}

TDBGridColumnsState TDBGridColumns::State() const
{
    // The first column speaks for the whole collection, and an empty one counts as default.
    return !m_items.empty() && m_items.front()->IsStored() ? csCustomized : csDefault;
}

void TDBGridColumns::SetState(TDBGridColumnsState value)
{
    if (value == State())
        return;
    if (value == csCustomized)
        RebuildColumns();
    else
        Clear();
}

void TDBGridColumns::RebuildColumns()
{
    TFDQuery *dataSet = m_grid ? m_grid->DataLink()->DataSet() : nullptr;
    // With no data set the collection ends up empty, so State still reads csDefault even after
    // csCustomized was requested.
    if (!dataSet) {
        Clear();
        return;
    }
    // The outer bracket spans the clearing and all the additions, so the brackets inside Add are
    // nested and the grid does not lay out on a half-built list.
    m_grid->BeginLayout();
    try {
        Clear();
        for (int i = 0; i < dataSet->FieldCount(); ++i)
            Add()->SetFieldName(dataSet->Fields(i)->FullName());
    } catch (...) {
        m_grid->EndLayout();
        throw;
    }
    m_grid->EndLayout();
}

void TDBGridColumns::RestoreDefaults()
{
    BeginUpdate();
    for (const auto &item : m_items)
        item->RestoreDefaults();
    EndUpdate();
}

void TDBGridColumns::BeginUpdate()
{
    ++m_updateCount;
}

void TDBGridColumns::EndUpdate()
{
    // A surplus call is ignored, so the count never goes below zero. The closing report is sent
    // even if nothing changed inside.
    if (m_updateCount > 0 && --m_updateCount == 0)
        Update(nullptr);
}

void TDBGridColumns::Update(TColumn *item)
{
    // Reports made during an update are dropped, not queued; the full update at the end stands in
    // for them.
    if (!m_grid || m_updateCount > 0)
        return;
    if (item)
        m_grid->ColumnChanged(item);
    else
        m_grid->RequestLayout();
}
