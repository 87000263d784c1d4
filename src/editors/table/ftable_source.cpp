// The table editor's source: what its scripts decide from the window.

#include "editors/table/ftable.h"

#include "connection/fobject.h"
#include "controls/zkgrid.h"
#include "controls/zkstdctl.h"
#include "core/zkwaitcursor.h"
#include "editors/rstorage.h"
#include "editors/table/tablescript.h"

bool TfrmTable::NeedRecreate() const
{
    TRecreateInput in;
    in.IsNew = IsNew();
    in.ScriptMode = SourceMode == smText;
    in.SourceTab = pagObject->currentWidget() == tabSource;
    in.StorageChanged = fraStorage->IsCreate();
    in.GridChanged = grdColumn->IsChanged();
    // The last row is the empty one for appending.
    for (int r = 1; r <= grdColumn->RowCount() - 2; ++r) {
        TRecreateRow row;
        row.LoadedRow = int(reinterpret_cast<qintptr>(grdColumn->Objects(tgName, r)));
        row.Primary = grdColumn->Checked(tgPrimary, r);
        row.Type = grdColumn->Cells(tgType, r);
        row.Default = grdColumn->Cells(tgDefault, r);
        row.SavedDefault = grdColumn->SaveCells(tgDefault, r);
        in.Rows << row;
    }
    in.SavedRowCount = grdColumn->SaveRowCount();
    in.Primary = FPrimary;
    in.IsAzure = Connection()->IsAzure;
    return ::NeedRecreate(in);
}

void TfrmTable::GetSourceDrop(QStringList &Source) const
{
    TSQLWaitCursor wait;
    // A copy's script drops the copy, never the table it was made from.
    const bool copy = !CopySchema.isEmpty() && !CopyTable.isEmpty();
    Source << TableDropScript(cmbDataBase->Text().trimmed(), copy ? CopySchema : cmbSchema->Text(),
                              copy ? CopyTable : txtName->text(), DDLContext());
}
