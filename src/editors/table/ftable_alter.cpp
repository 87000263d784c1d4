// The table editor's in-place change scripts: what the ALTER and the
// versioning builders read from the window.

#include "editors/table/ftable.h"

#include "connection/fobject.h"
#include "core/zkstdctl.h"
#include "editors/dropkeep.h"
#include "editors/rstorage.h"
#include "editors/table/tablealter.h"

void TfrmTable::GetSourceAlter(QStringList &Source, TDropKeep *keep)
{
    TAlterInput in;
    in.Database = cmbDataBase->Text().trimmed();
    in.Schema = cmbSchema->Text();
    in.Name = txtName->text();
    in.Comment = txtComment->text();
    in.SavedComment = txtComment->SaveValue();
    in.Columns = GridColumns();
    in.DefaultColumns = FDefaultColumns;
    in.IsNew = IsNew();
    in.NeedRecreate = NeedRecreate();
    in.LoadedKey = FPrimary;
    for (const ConstEntry &e : ConstEntries())
        if (e.Kind == ConstEntry::ckConstraint && e.Type == QLatin1String("PRIMARY KEY")) {
            in.KeyName = e.Name;
            break;
        }
    fraStorage->GetSourceCreate(in.Storage);
    QList<TRecreatedConstraint> recreated;
    TableAlterScript(Source, in, DDLContext(), ConnectionLookup(Connection(), in.Database), &recreated);
    if (!keep)
        return;
    // A key or default dropped and added again loses what the drop took.
    QStringList back;
    for (const TRecreatedConstraint &r : std::as_const(recreated)) {
        TKeepTarget target{in.Schema, r.Added, false};
        target.Parent = in.Name;
        back << PropertiesBack(target, keep->ConstraintProperties(in.Database, in.Schema, in.Name, r.Dropped, r.Key));
    }
    if (back.isEmpty())
        return;
    // The session may be in another database by the last statement.
    Source << DatabaseLine() << back;
}

void TfrmTable::GetSourceTemporal(QStringList &Source, TDropKeep *keep)
{
    TTemporalInput in;
    in.Database = cmbDataBase->Text().trimmed();
    in.Schema = cmbSchema->Text();
    in.Name = txtName->text();
    in.Columns = GridColumns();
    in.Versioned = chkCreateTmpTbl->isChecked();
    in.SavedVersioned = bBeforechkCreateTmpTbl;
    in.HistorySchema = cmbTmpHistSchema->Text();
    in.SavedHistorySchema = cmbTmpHistSchema->SaveValue();
    in.HistoryTable = txtTmpHistTblName->text();
    in.SavedHistoryTable = txtTmpHistTblName->SaveValue();
    in.StartColumn = cmbTmpHistStartCol->Text();
    in.SavedStartColumn = cmbTmpHistStartCol->SaveValue();
    in.EndColumn = cmbTmpHistEndCol->Text();
    in.SavedEndColumn = cmbTmpHistEndCol->SaveValue();
    in.StartHidden = chkTmpHistStartColHidden->isChecked();
    in.SavedStartHidden = bBeforechkTmpHistStartColHidden;
    in.EndHidden = chkTmpHistEndColHidden->isChecked();
    in.SavedEndHidden = bBeforechkTmpHistEndColHidden;
    in.Consistency = chkTmpConsistency->isChecked();
    in.DefaultColumns = FDefaultColumns;
    // A part that cannot be read is kept in `keep`, which stops the compile
    // before anything is sent.
    TPeriodKeep read;
    if (keep)
        read = [keep, &in] {
            return TPeriodKept{keep->Properties(in.Database, in.Schema, in.Name),
                               keep->Permissions(in.Database, in.Schema, in.Name)};
        };
    try {
        TableTemporalScript(
            Source, in, DDLContext(), ConnectionLookup(Connection(), in.Database),
            [this](const QString &text, int flags) { return Ask(text, flags); }, read);
    } catch (const ETemporalPeriodRefused &e) {
        // Built only while the temporal tab shows: the combo is in view.
        FieldError(TemporalPeriodRefusedText(), e.Start ? cmbTmpHistStartCol : cmbTmpHistEndCol);
    }
}
