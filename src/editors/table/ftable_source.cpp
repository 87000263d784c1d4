// The table editor's source: what its scripts decide from the window.

#include "editors/table/ftable.h"

#include "connection/fobject.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zkwaitcursor.h"
#include "core/zksub_text.h"
#include "editors/dropkeep.h"
#include "editors/rstorage.h"
#include "editors/table/fconst.h"
#include "editors/table/tablescript.h"
#include "platform/db/dbquery.h"
#include "platform/rtl/exceptions.h"

QList<TCreateColumn> TfrmTable::GridColumns() const
{
    return GridColumnsOf(*grdColumn);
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

TCreateKey TfrmTable::ReadCreateKey(const QList<TCreateColumn> &columns, TDropKeep *keep) const
{
    TCreateKey key;
    key.Columns = FPrimary;
    if (KeyColumns(columns, key.Columns).isEmpty())
        return key;
    TfrmObject *c = Connection();
    const int dbVer = Dialect().DBVer;
    // The table's own names, also for a copy: the copy does not exist yet.
    const QStringList params{cmbSchema->Text(), txtName->text()};
    try {
        // Unprefixed queries, run at any page change: another window may have
        // moved the session meanwhile.
        c->ExecuteSQL(c->Use(cmbDataBase->Text().trimmed()));
        TFDQuery *q = c->OpenSQL(KeyIndexSQL(dbVer), params);
        if (q && !q->Eof()) {
            key.IndexFound = true;
            key.IndexName = q->FieldByName(QStringLiteral("name"))->AsString();
            key.Nonclustered = KeyIndexNonclustered(
                dbVer, q->FieldByName(dbVer >= 9 ? QStringLiteral("type") : QStringLiteral("indid"))->AsInteger());
        } else {
            // A key the table had not: the clustered index the table keeps
            // (its script follows the table's) leaves it nonclustered.
            q = c->OpenSQL(ClusteredProbeSQL(dbVer, QStringLiteral("PK_") + txtName->text()), params);
            key.Nonclustered = q && !q->Eof();
        }
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        // Never a table without the key the grid shows.
        if (!keep)
            throw Exception(QStringLiteral("主キーの情報を読み込めませんでした。\r\n") + QString::fromUtf8(e.what()));
        keep->AddUnread(QStringLiteral("主キー"), TablePartName(), QString::fromUtf8(e.what()));
    }
    return key;
}

QString TfrmTable::TablePartName() const
{
    return BracketCatalogName(cmbSchema->Text()) + QLatin1Char('.') + BracketCatalogName(txtName->text());
}

QList<TUnreadPart> TfrmTable::ReadKeyAndDefaults(bool use)
{
    // The CREATE script names the defaults as they are named and writes the
    // key in its order: both read from the server, a refusal kept as a part
    // the script goes without.
    TfrmObject *c = Connection();
    TTableDefReader reader(c, cmbDataBase->Text(), cmbSchema->Text(), txtName->text());
    TDropKeep keep;
    const QString table = TablePartName();
    if (!keep.Read(QStringLiteral("既定値制約の名前"), table, [&] {
            // The defaults' text names no database: the session may be in
            // another one by now.
            if (use)
                c->ExecuteSQL(c->Use(cmbDataBase->Text().trimmed()));
            reader.ReadDefaultColumns(*qryConstDef, m_def);
        }))
        m_def.DefaultColumns.clear();
    FDefaultColumns = m_def.DefaultColumns;
    m_def.Primary = FPrimary;
    keep.Read(QStringLiteral("主キーの列の順序"), table, [&] { reader.ReadPrimary(m_def); });
    FPrimary = m_def.Primary;
    m_keyUnread = keep.Unread();
    return m_keyUnread;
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
    in.SavedHistorySchema = cmbTmpHistSchema->SaveValue();
    in.SavedHistoryTable = txtTmpHistTblName->SaveValue();
    in.Consistency = chkTmpConsistency->isChecked();
    in.NeedRecreate = NeedRecreate();
    return in;
}

QStringList TfrmTable::TableCreateItems(TDropKeep *keep) const
{
    TCreateInput in = CreateInput();
    if (!in.IsNew)
        in.Key = ReadCreateKey(in.Columns, keep);
    return TableCreateScript(in, DDLContext());
}

void TfrmTable::AppendConstraintScripts(QStringList &script, TDropKeep &keep) const
{
    // Each constraint's script comes from its own editor, loaded hidden. One
    // that cannot be read goes into keep.
    const bool copy = !CopySchema.isEmpty() && !CopyTable.isEmpty();
    auto *self = const_cast<TfrmTable *>(this);
    // A column renamed in the grid has its new name in the table they follow.
    const TColumnRenames renames = ColumnRenamesOf(GridColumns());
    for (const QString &name : TableConstraintsToScript(m_def.Constraints, copy)) {
        bool read = true;
        QString error;
        QStringList part;
        try {
            TfrmConst::GetStorageScript(self, cmbDataBase->Text(), cmbSchema->Text(), name, part, renames);
        } catch (const EAbort &) {
            // A hidden editor that finds nothing: the catalogue did not show it.
            read = false;
            error = QStringLiteral("オブジェクトが見つからないか、参照できませんでした。");
        } catch (const std::exception &e) {
            read = false;
            error = QString::fromUtf8(e.what());
        }
        if (read && !TrimBlanks(part.join(QString())).isEmpty())
            script << part;
        else
            keep.AddUnread(QStringLiteral("制約"), BracketCatalogName(name), error);
    }
}

void TfrmTable::GetSourceCreate(QStringList &Source, TDropKeep *keep) const
{
    TSQLWaitCursor wait;
    TDropKeep lacks;
    for (const TUnreadPart &part : m_keyUnread)
        lacks.AddUnread(part.Kind, part.Name, part.Error);
    QStringList script = TableCreateItems(keep);
    AppendConstraintScripts(script, keep ? *keep : lacks);
    RemoveRepeatedUseItems(script);
    Source << script;
    // A text for the user says what it goes without.
    if (!keep)
        Source << TDropKeep::LacksComment(lacks.Unread());
}
