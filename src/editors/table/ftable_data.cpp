// The table editor's side of the data tab: the columns it hands over after
// each load and the tab's step of a page change.

#include "editors/table/ftable.h"

#include "editors/rdatatab.h"

void TfrmTable::RebuildWhereGrid()
{
    QList<TDataTabColumn> columns;
    columns.reserve(m_def.Columns.size());
    for (const TTableColumn &c : m_def.Columns)
        columns << TDataTabColumn{c.Name, c.DataType, c.Comment};
    fraDataTab->RebuildWhereGrid(columns);
}

void TfrmTable::ShowDataTab()
{
    SetModified(false);
    fraDataTab->ShowData();
}

void TfrmTable::btnExecSQLClick()
{
    fraDataTab->btnExecSQLClick();
}
