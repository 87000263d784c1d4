// The table editor's source: what its scripts decide from the window.

#include "editors/table/ftable.h"

#include "connection/fobject.h"
#include "controls/zkgrid.h"
#include "controls/zkstdctl.h"
#include "core/zkwaitcursor.h"
#include "editors/rstorage.h"
#include "editors/table/fconst.h"
#include "editors/table/tablescript.h"
#include "platform/db/dbquery.h"
#include "platform/rtl/exceptions.h"

QList<TCreateColumn> TfrmTable::GridColumns() const
{
    QList<TCreateColumn> columns;
    // The last row is the empty one for appending.
    for (int r = 1; r <= grdColumn->RowCount() - 2; ++r) {
        TCreateColumn col;
        col.LoadedRow = int(reinterpret_cast<qintptr>(grdColumn->Objects(tgName, r)));
        col.Primary = grdColumn->Checked(tgPrimary, r);
        col.Name = grdColumn->Cells(tgName, r);
        col.SavedName = grdColumn->SaveCells(tgName, r);
        col.Type = grdColumn->Cells(tgType, r);
        col.Length = grdColumn->Cells(tgLength, r);
        col.NotNull = grdColumn->Checked(tgNotNull, r);
        col.Default = grdColumn->Cells(tgDefault, r);
        col.SavedDefault = grdColumn->SaveCells(tgDefault, r);
        col.Collation = grdColumn->Cells(tgCollation, r);
        col.Mask = grdColumn->Cells(tgMask, r);
        col.Comment = grdColumn->Cells(tgComment, r);
        col.SavedComment = grdColumn->SaveCells(tgComment, r);
        col.SavedPrimary = grdColumn->SaveCells(tgPrimary, r) == QLatin1String("1");
        col.SavedType = grdColumn->SaveCells(tgType, r);
        col.SavedLength = grdColumn->SaveCells(tgLength, r);
        col.SavedNotNull = grdColumn->SaveCells(tgNotNull, r) == QLatin1String("1");
        col.SavedCollation = grdColumn->SaveCells(tgCollation, r);
        col.SavedMask = grdColumn->SaveCells(tgMask, r);
        columns << col;
    }
    return columns;
}

bool TfrmTable::NeedRecreate() const
{
    TRecreateInput in;
    in.IsNew = IsNew();
    in.ScriptMode = SourceMode == smText;
    in.SourceTab = pagObject->currentWidget() == tabSource;
    in.StorageChanged = fraStorage->IsCreate();
    in.GridChanged = grdColumn->IsChanged();
    for (const TCreateColumn &c : GridColumns())
        in.Rows << TRecreateRow{c.LoadedRow, c.Primary, c.Type, c.Default, c.SavedDefault};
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

TCreateKey TfrmTable::ReadCreateKey() const
{
    TCreateKey key;
    TfrmObject *c = Connection();
    // Unprefixed queries, run at any page change: another window may have
    // moved the session meanwhile.
    c->ExecuteSQL(c->Use(cmbDataBase->Text().trimmed()));
    // The table's own names, also for a copy: the copy does not exist yet.
    const QStringList params{cmbSchema->Text(), txtName->text()};
    try {
        for (TFDQuery *q = c->OpenSQL(PrimaryKeySQL(), params); q && !q->Eof(); q->Next())
            key.Columns << q->Fields(3)->AsString();
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &) {
        // The key is then missing from the script.
    }
    if (key.Columns.isEmpty())
        return key;
    const int dbVer = Dialect().DBVer;
    TFDQuery *q = c->OpenSQL(KeyIndexSQL(dbVer), params);
    if (q && !q->Eof()) {
        key.IndexFound = true;
        key.IndexName = q->FieldByName(QStringLiteral("name"))->AsString();
        key.Nonclustered = KeyIndexNonclustered(
            dbVer, q->FieldByName(dbVer >= 9 ? QStringLiteral("type") : QStringLiteral("indid"))->AsInteger());
    }
    return key;
}

TCreateInput TfrmTable::CreateInput() const
{
    TCreateInput in;
    in.Database = cmbDataBase->Text();
    in.Schema = cmbSchema->Text();
    in.Name = txtName->text();
    in.CopySchema = CopySchema;
    in.CopyTable = CopyTable;
    in.Comment = txtComment->text();
    in.SavedComment = txtComment->SaveValue();
    in.Columns = GridColumns();
    in.DefaultColumns = FDefaultColumns;
    in.IsNew = IsNew();
    in.Temporary = fraStorage->Kind() == skTemporary;
    in.Global = fraStorage->rdoGlobal->isChecked();
    fraStorage->GetSourceCreate(in.Storage);
    in.Versioned = chkCreateTmpTbl->isChecked();
    in.StartColumn = cmbTmpHistStartCol->Text();
    in.EndColumn = cmbTmpHistEndCol->Text();
    in.StartHidden = chkTmpHistStartColHidden->isChecked();
    in.EndHidden = chkTmpHistEndColHidden->isChecked();
    in.HistorySchema = cmbTmpHistSchema->Text();
    in.HistoryTable = txtTmpHistTblName->text();
    in.Consistency = chkTmpConsistency->isChecked();
    in.NeedRecreate = NeedRecreate();
    return in;
}

QStringList TfrmTable::TableCreateItems() const
{
    TCreateInput in = CreateInput();
    if (!in.IsNew)
        in.Key = ReadCreateKey();
    return TableCreateScript(in, DDLContext());
}

void TfrmTable::AppendConstraintScripts(QStringList &script) const
{
    // Each constraint's script comes from its own editor, loaded hidden; one
    // that fails is left out.
    const bool copy = !CopySchema.isEmpty() && !CopyTable.isEmpty();
    auto *self = const_cast<TfrmTable *>(this);
    for (const QString &name : TableConstraintsToScript(m_def.Constraints, copy)) {
        try {
            TfrmConst::GetStorageScript(self, cmbDataBase->Text(), cmbSchema->Text(), name, script);
        } catch (const std::exception &) {
        }
    }
}

void TfrmTable::GetSourceCreate(QStringList &Source) const
{
    TSQLWaitCursor wait;
    QStringList script = TableCreateItems();
    AppendConstraintScripts(script);
    RemoveRepeatedUseItems(script);
    Source << script;
}
