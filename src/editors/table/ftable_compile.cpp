// The table editor's compile: checks, the rebuild with its backup table,
// the confirmations, the run and what follows it.

#include "editors/table/ftable.h"

#include "connection/fobject.h"
#include "connection/fobject_script.h"
#include "connection/fobject_sql.h"
#include "platform/db/dbconnection.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "editors/rdatatab.h"
#include "editors/dropkeep.h"
#include "editors/rgrant.h"
#include "editors/fobjecteditor_ddl.h"
#include "editors/rstorage.h"
#include "editors/table/tablealter.h"
#include "editors/table/findex.h"
#include "editors/table/ftable_p.h"
#include "editors/table/tablecompile.h"
#include "platform/db/dbquery.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"
#include "platform/db/dbsql.h"

#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalBlocker>

#include <algorithm>

namespace {

const int kWarning = MB_OK | MB_ICONWARNING;

bool Ticked(const TzkStringGrid *grid, int col, int row)
{
    return grid->Cells(col, row) == QLatin1String("1");
}

} // namespace

void TfrmTable::ShowPageQuietly(QWidget *page)
{
    QSignalBlocker block(pagObject);
    pagObject->setCurrentWidget(page);
}

void TfrmTable::CompileChecks()
{
    CheckFields();
    if (pagObject->currentWidget() == tabDefine) {
        const auto cellError = [&](const QString &text, int col, int row) {
            Ask(text, kWarning);
            grdColumn->SetRow(row);
            grdColumn->SetCol(col);
            grdColumn->setFocus();
            throw EAbort();
        };
        bool named = false;
        for (int r = 1; r < grdColumn->RowCount(); ++r) {
            bool any = false;
            for (int c = tgName; c <= tgDefault; ++c)
                any = any || !grdColumn->IsNull(c, r);
            if (!any)
                continue;
            if (grdColumn->IsNull(tgName, r))
                cellError(QStringLiteral("列の名前を指定して下さい。"), tgName, r);
            named = true;
            if (grdColumn->IsNull(tgType, r))
                cellError(QStringLiteral("列の型を指定して下さい。"), tgType, r);
        }
        if (!named)
            FieldError(QStringLiteral("項目列を１つ以上指定して下さい。"), grdColumn);
    }
    if (chkCreateTmpTbl->isChecked())
        TemporalChecks();
}

void TfrmTable::TemporalChecks()
{
    QWidget *page = pagObject->currentWidget();
    if (!IsNew() && page != tabTemporal && page != tabGrant) {
        Ask(QStringLiteral(
                "テンポラルテーブルとして作成する場合は、権限タブとテンポラルタブ以外の情報を変更できません。"),
            kWarning);
        throw EAbort();
    }
    const auto fail = [&](const QString &text, QWidget *onPage, QWidget *focus) {
        Ask(text, kWarning);
        if (onPage)
            ShowPageQuietly(onPage);
        if (focus)
            focus->setFocus();
        throw EAbort();
    };
    const QString start = cmbTmpHistStartCol->Text();
    const QString end = cmbTmpHistEndCol->Text();
    if (cmbTmpHistSchema->Text() == cmbSchema->Text() && txtTmpHistTblName->text() == txtName->text())
        fail(QStringLiteral("履歴テーブルには別のテーブルを指定してください。"), tabTemporal, txtTmpHistTblName);
    if (cmbTmpHistStartCol->IsNull())
        fail(QStringLiteral("テンポラルタブの期間開始列を入力して下さい。"), tabTemporal, cmbTmpHistStartCol);
    if (cmbTmpHistEndCol->IsNull())
        fail(QStringLiteral("テンポラルタブの期間終了列を入力して下さい。"), tabTemporal, cmbTmpHistEndCol);
    if (start == end)
        fail(QStringLiteral("期間開始列と期間終了列は別の項目を指定してください。"), tabTemporal, cmbTmpHistStartCol);
    bool key = false;
    bool startFound = false;
    bool endFound = false;
    const QString prefix = QStringLiteral("テンポラルテーブルとして作成する場合は、");
    for (int r = 1; r < grdColumn->RowCount(); ++r) {
        key = key || Ticked(grdColumn, tgPrimary, r);
        const QString name = grdColumn->Cells(tgName, r);
        for (const bool isStart : {true, false}) {
            if (name != (isStart ? start : end))
                continue;
            (isStart ? startFound : endFound) = true;
            const QString which = isStart ? QStringLiteral("期間開始列") : QStringLiteral("期間終了列");
            if (grdColumn->Cells(tgType, r).trimmed().toUpper() != QLatin1String("DATETIME2")
                || !Ticked(grdColumn, tgNotNull, r))
                fail(prefix + which + QStringLiteral("にデータ型が[datetime2]かつ必須の項目を指定してください。"),
                     tabDefine, nullptr);
            if (!grdColumn->Cells(tgMask, r).isEmpty())
                fail(prefix + which + QStringLiteral("に動的データマスクを設定した項目を指定できません。"), tabTemporal,
                     isStart ? cmbTmpHistStartCol : cmbTmpHistEndCol);
        }
    }
    if (!key)
        fail(prefix + QStringLiteral("主キーを設定して下さい。"), tabDefine, nullptr);
    if (!startFound)
        fail(QStringLiteral("期間開始列には存在する項目を設定してください。"), tabTemporal, cmbTmpHistStartCol);
    if (!endFound)
        fail(QStringLiteral("期間終了列には存在する項目を設定してください。"), tabTemporal, cmbTmpHistEndCol);
}

void TfrmTable::ReadPostScript(TCompileInput &in, TDropKeep &keep)
{
    TfrmObject *c = Connection();
    TMemoryScriptSink sink;
    // Run, not written to a file: names with their schema whatever the
    // script options say.
    const TScriptOption options = CompileScriptOptions();
    // An index on a column renamed in the grid names its new name.
    const TColumnRenames renames = ColumnRenamesOf(in.Columns);
    for (const ConstEntry &e : ConstEntries()) {
        if (e.Kind == ConstEntry::ckConstraint)
            continue;
        // The drop takes the index or trigger with the table: one whose
        // script cannot be had stops the rebuild, after all were tried.
        TMemoryScriptSink part;
        bool read = true;
        QString error;
        try {
            if (e.Kind == ConstEntry::ckIndex)
                TfrmIndex::GetScript(c, cmbDataBase->Text(), e.Schema, e.Name, part, txtName->text(), options, renames);
            else
                read = c->OutputScript(e.ImageIndex(), cmbDataBase->Text(), e.Schema, e.Name, part, QString(),
                                       QString(), false, txtName->text(), &error, &options);
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &ex) {
            read = false;
            error = QString::fromUtf8(ex.what());
        }
        if (read && !TrimBlanks(part.Text).isEmpty()) {
            sink.Write(part.Text);
            continue;
        }
        keep.AddUnread(e.Kind == ConstEntry::ckIndex ? QStringLiteral("インデックス") : QStringLiteral("トリガー"),
                       BracketCatalogName(e.Name), error);
    }
    // The definition tab knows its columns: a loaded column's parts go to
    // the name it has now, none to a column the table no longer has. A text
    // typed on the source tab is not read: its statements are guarded.
    const bool mapped = !in.Target.Guarded;
    const auto columnNow = [&](const QString &old, QString *now) {
        if (!mapped) {
            *now = old;
            return true;
        }
        const auto column = std::find_if(in.Columns.cbegin(), in.Columns.cend(), [&](const TCreateColumn &col) {
            return col.LoadedRow > 0 && col.SavedName.compare(old, Qt::CaseInsensitive) == 0;
        });
        if (column == in.Columns.cend())
            return false;
        *now = ColumnServerName(*column);
        return true;
    };
    QStringList back;
    if (c->DBVer >= 9) {
        QList<TObjectPermission> kept;
        for (TObjectPermission p : keep.Permissions(in.Database, in.Schema, in.Name))
            if (p.Column.isEmpty() || columnNow(p.Column, &p.Column))
                kept << p;
        back << PermissionsBack(in.Target, kept, true);
    } else {
        keep.Read(QStringLiteral("権限"), TablePartName(), [&] {
            TMemoryScriptSink grants;
            c->OutputGrant(cmbDataBase->Text(), cmbSchema->Text(), txtName->text(), grants, false, &options);
            back << SplitScriptLines(grants.Text);
        });
    }
    QList<TKeptStatistic> statistics;
    for (TKeptStatistic st : keep.Statistics(in.Database, in.Schema, in.Name)) {
        // A statistic on a column that is gone cannot come back as it was.
        bool whole = true;
        for (QString &column : st.Columns)
            whole = whole && columnNow(column, &column);
        if (whole)
            statistics << st;
    }
    back << StatisticsBack(in.Target, statistics);
    QList<TKeptProperty> properties;
    for (TKeptProperty p : keep.Properties(in.Database, in.Schema, in.Name)) {
        const bool column = p.Level2Type == QLatin1String("COLUMN");
        // The tab writes the comments of the table and its columns: one
        // cleared there stays cleared.
        if (p.Name == QLatin1String("MS_Description") && (p.Level2Type.isEmpty() || column))
            continue;
        if (column && !columnNow(p.Level2Name, &p.Level2Name))
            continue;
        properties << p;
    }
    back << PropertiesBack(in.Target, properties);
    // Azure has no use statement.
    if (!back.isEmpty() && !c->IsAzure)
        back.prepend(TrimBlanks(UseText(in.Database)) + QStringLiteral("\r\ngo"));
    if (!back.isEmpty())
        sink.Write(back.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    // A lone line break inside a name stays in it.
    in.PostScript = SplitScriptLines(sink.Text);
}

void TfrmTable::ReadAzureBackup(TCompileInput &in)
{
    TfrmObject *c = Connection();
    QList<TAzureColumn> columns;
    c->ExecuteSQL(c->Use(in.Database));
    for (TFDQuery *q = c->OpenSQL(AzureBackupColumnsSQL(in.Schema, in.Name)); q && !q->Eof(); q->Next()) {
        TAzureColumn col;
        col.Name = q->Fields(0)->AsString();
        col.Type = q->Fields(1)->AsString();
        col.Length = q->Fields(2)->AsString();
        col.Precision = q->Fields(3)->AsString();
        col.Scale = q->Fields(4)->AsString();
        col.Nullable = q->Fields(5)->AsBoolean();
        col.Identity = q->Fields(6)->AsBoolean();
        col.Seed = q->Fields(7)->AsString();
        col.Increment = q->Fields(8)->AsString();
        col.Default = q->Fields(9)->AsString();
        col.Computed = q->Fields(10)->AsBoolean();
        columns << col;
    }
    QList<TAzureIndexColumn> index;
    c->ExecuteSQL(c->Use(in.Database));
    for (TFDQuery *q = c->OpenSQL(AzureBackupIndexSQL(in.Schema, in.Name)); q && !q->Eof(); q->Next())
        index << TAzureIndexColumn{q->Fields(0)->AsString(), q->Fields(1)->AsBoolean()};
    in.BackupScript = AzureBackupScript(in.Schema, in.Name, in.BackupName, columns, index);
}

void TfrmTable::ReadReferencingKeys(TCompileInput &in, TDropKeep &keep)
{
    TfrmObject *c = Connection();
    keep.Read(QStringLiteral("参照している外部キー"), TablePartName(), [&] {
        c->ExecuteSQL(c->Use(in.Database));
        for (TFDQuery *q = c->OpenSQL(ReferencingKeysSQL(c->DBVer), {in.Schema, in.Name}); q && !q->Eof(); q->Next()) {
            const QString name = q->Fields(0)->AsString();
            const QString schema = q->Fields(1)->AsString();
            const QString table = q->Fields(2)->AsString();
            // One row per column: a key's rows follow one another.
            if (in.ReferencingKeys.isEmpty() || in.ReferencingKeys.last().Name != name
                || in.ReferencingKeys.last().Schema != schema || in.ReferencingKeys.last().Table != table) {
                TReferencingKey k;
                k.Name = name;
                k.Schema = schema;
                k.Table = table;
                k.Disabled = q->Fields(3)->AsInteger() != 0;
                k.NotTrusted = q->Fields(4)->AsInteger() != 0;
                k.DeleteAction = q->Fields(5)->AsInteger();
                k.UpdateAction = q->Fields(6)->AsInteger();
                k.NotForReplication = q->Fields(7)->AsInteger() != 0;
                in.ReferencingKeys << k;
            }
            in.ReferencingKeys.last().Columns << q->Fields(8)->AsString();
            in.ReferencingKeys.last().RefColumns << q->Fields(9)->AsString();
        }
    });
}

void TfrmTable::ReadOldColumns(TCompileInput &in, TDropKeep &keep)
{
    TfrmObject *c = Connection();
    keep.Read(QStringLiteral("列"), TablePartName(), [&] {
        c->ExecuteSQL(c->Use(in.Database));
        for (TFDQuery *q = c->OpenSQL(OldColumnsSQL(), {in.Schema, in.Name}); q && !q->Eof(); q->Next()) {
            TOldColumn col;
            col.Name = q->Fields(0)->AsString();
            col.ColId = q->Fields(1)->AsInteger();
            col.Computed = q->Fields(2)->AsInteger() != 0 || q->Fields(3)->AsInteger() == 189;
            in.OldColumns << col;
        }
    });
}

QStringList TfrmTable::BuildTableCompile(TCompileInput &in)
{
    TfrmObject *c = Connection();
    QWidget *page = pagObject->currentWidget();
    in.Page = page == tabDefine     ? cpDefine
              : page == tabStorage  ? cpStorage
              : page == tabTemporal ? cpTemporal
              : page == tabGrant    ? cpGrant
              : page == tabSource   ? cpSource
                                    : cpOther;
    in.IsNew = IsNew();
    in.IsAzure = c->IsAzure;
    in.Database = cmbDataBase->Text().trimmed();
    in.Schema = cmbSchema->Text();
    in.Name = txtName->text();
    in.Temporary = fraStorage->Kind() == skTemporary;
    if (in.IsAzure && !in.IsNew) {
        // Azure keeps rows only in a table with a clustered index.
        in.CopyPossible = false;
        c->ExecuteSQL(c->Use(in.Database));
        for (TFDQuery *q = c->OpenSQL(QStringLiteral("select type from sys.indexes where object_id = object_id(N")
                                      + QuoteSQLStr(QuoteName(in.Schema) + QLatin1Char('.') + QuoteName(in.Name))
                                      + QLatin1Char(')'));
             q && !q->Eof(); q->Next())
            if (q->Fields(0)->AsString().trimmed() == QLatin1String("1"))
                in.CopyPossible = true;
    }
    if (in.Page == cpStorage)
        fraStorage->Check();
    if (zkOption.DefaultAutoQuote) {
        // Only what the user typed: a default the server returned is an
        // expression already.
        for (int r = 1; r < grdColumn->RowCount(); ++r)
            if (!grdColumn->IsNull(tgDefault, r) && grdColumn->IsChangedCell(tgDefault, r))
                grdColumn->SetCells(
                    tgDefault, r,
                    AutoQuoteDefault(grdColumn->Cells(tgDefault, r), IsNationalType(grdColumn->Cells(tgType, r))));
    }
    in.NeedRecreate = NeedRecreate();
    in.Backup = zkOption.BackupData && !in.IsNew && in.NeedRecreate && !in.Temporary;
    in.Columns = GridColumns();

    // Every part the drop takes is read before anything is sent, through
    // one keep: whatever cannot be read stops the rebuild, named at once.
    TDropKeep keep(c);
    const QStringList sourceText =
        in.Page == cpSource ? TextToList(fraMemo->txtSQL->Lines()->GetTextStr()) : QStringList();
    in.Target = in.Page == cpSource ? SourceKeepTarget(sourceText, QStringLiteral("TABLE"), in.Schema, in.Name)
                                    : TKeepTarget{in.Schema, in.Name, false};
    if (CompileRebuilds(in)) {
        ShowConst();
        // The CREATE script names the defaults and orders the key as the
        // server has them now.
        for (const TUnreadPart &part : ReadKeyAndDefaults(true))
            keep.AddUnread(part.Kind, part.Name, part.Error);
        ReadPostScript(in, keep);
        if (in.Page != cpGrant) {
            if (in.Backup) {
                in.BackupName = TableBackupName(in.Name, QDateTime::currentDateTime());
                if (!in.IsAzure) {
                    in.BackupScript = {UseText(in.Database) + QStringLiteral("go"),
                                       QStringLiteral("SELECT * INTO ") + BracketCatalogName(in.Schema)
                                           + QLatin1Char('.') + BracketCatalogName(in.BackupName),
                                       QStringLiteral("  FROM ") + BracketCatalogName(in.Schema) + QLatin1Char('.')
                                           + BracketCatalogName(in.Name),
                                       QStringLiteral("go")};
                } else if (in.CopyPossible) {
                    ReadAzureBackup(in);
                }
            }
            GetSourceDrop(in.DropScript);
            ReadReferencingKeys(in, keep);
        }
    }

    switch (in.Page) {
    case cpDefine:
    case cpStorage:
    case cpTemporal:
        if (in.NeedRecreate) {
            GetSourceCreate(in.TabScript, &keep);
        } else {
            QStringList alter;
            GetSourceAlter(alter, &keep);
            // A key dropped first names no database: the session may be in
            // another one by now.
            if (!alter.isEmpty() && !alter.first().startsWith(QLatin1String("use "), Qt::CaseInsensitive))
                in.TabScript << DatabaseLine();
            in.TabScript << alter;
        }
        break;
    case cpGrant: {
        QStringList grants;
        fraGrant->GetSource(grants);
        // The privileges belong to the table's database, whichever the session is in.
        if (!grants.isEmpty())
            in.TabScript << DatabaseLine() << grants;
        break;
    }
    case cpSource:
        in.TabScript = sourceText;
        if (CompileRebuilds(in)) {
            // The text carries the constraints as the user left it, but the
            // drop takes them all: each must be readable, as on the
            // definition tab.
            QStringList unused;
            AppendConstraintScripts(unused, keep);
            // A part the text was made without stays out of it, even when it
            // can be read now.
            for (const TUnreadPart &part : std::as_const(m_sourceLacks))
                if (!keep.HasUnread(part.Kind, part.Name))
                    keep.AddUnread(part.Kind, part.Name,
                                   QStringLiteral("ソースを表示したときに読み込めなかったため、ソースにありません。"
                                                  "「戻す」でソースを読み込み直してください。"));
        }
        break;
    case cpOther: break;
    }
    if (!in.IsNew && in.Page == cpTemporal)
        GetSourceTemporal(in.TabScript, &keep);

    const bool nothing = TrimBlanks(in.TabScript.join(QString())).isEmpty() && !CompileRebuilds(in);
    // The copy back and a renamed column a key refers to need the old names.
    if (!nothing && (CompileCopiesBack(in) || !in.ReferencingKeys.isEmpty()))
        ReadOldColumns(in, keep);
    // The backup is dropped after the commit: with no old column read, no row
    // would be copied back from it.
    if (!nothing && CompileCopiesBack(in) && in.Page != cpSource && in.OldColumns.isEmpty()
        && !keep.HasUnread(QStringLiteral("列"), TablePartName())
        && std::any_of(in.Columns.cbegin(), in.Columns.cend(),
                       [](const TCreateColumn &col) { return col.LoadedRow > 0; }))
        keep.AddUnread(QStringLiteral("列"), TablePartName(),
                       QStringLiteral("元のテーブルの列を読み込めなかったため、退避した行を戻せません。"));
    // The identity goes on from where it stood, when it keeps its seed and
    // increment and the rows come back.
    if (!nothing && CompileCopiesBack(in) && in.Page != cpSource
        && std::any_of(in.Columns.cbegin(), in.Columns.cend(), [](const TCreateColumn &col) {
               return col.LoadedRow > 0 && col.SavedDefault.contains(QLatin1String("IDENTITY("), Qt::CaseInsensitive)
                      && col.Default.trimmed().compare(col.SavedDefault.trimmed(), Qt::CaseInsensitive) == 0;
           }))
        in.Identity = keep.Identity(in.Database, in.Schema, in.Name);
    // A rebuild whose rows do not come back leaves the table empty: another
    // table's key on it, added again WITH CHECK, is refused (547) as soon
    // as that table holds a row, and the whole change with it.
    QStringList unkept;
    if (!nothing && CompileRebuilds(in) && in.Page != cpGrant
        && !(CompileCopiesBack(in) && in.Page != cpSource && !CopyBackScript(in).isEmpty())) {
        QHash<QString, bool> rows; // each referencing table read once
        for (const TReferencingKey &k : std::as_const(in.ReferencingKeys)) {
            if (k.Disabled || k.NotTrusted)
                continue;
            const QString table = BracketCatalogName(k.Schema) + QLatin1Char('.') + BracketCatalogName(k.Table);
            if (!rows.contains(table))
                rows.insert(table, keep.HasRows(in.Database, k.Schema, k.Table));
            if (rows.value(table))
                unkept << QStringLiteral("  ") + BracketCatalogName(k.Name) + QStringLiteral("（") + table
                              + QStringLiteral("）");
        }
    }
    keep.ThrowIfUnread(QStringLiteral("テーブルの再作成"));
    if (!unkept.isEmpty()) {
        QString text =
            QStringLiteral("次の外部キーが再作成するテーブルを参照しており、参照しているテーブルに行があります。"
                           "再作成後のテーブルには行が戻らないため、外部キーを付け直せず、変更は失敗します。"
                           "\r\nテーブルの再作成を中止しました。何も実行していません。\r\n\r\n")
            + unkept.join(QStringLiteral("\r\n"));
        if (in.Page != cpSource && !in.Backup)
            text += QStringLiteral("\r\n\r\n「テーブル再作成時に、データ退避テーブルを作成する」をオンにすると、"
                                   "行を戻してから外部キーを付け直します。");
        throw Exception(text);
    }
    if (nothing)
        return {};
    in.Transaction = CompileInTransaction(in);
    if (in.Transaction)
        in.XactAbort = SessionXactAbort(c);
    return CompileScript(in);
}

bool TfrmTable::RunCompileScript(const TCompileInput &in, const QStringList &sql)
{
    const TEditorServices &services = EditorServices();
    QPointer<TfrmObject> owner = Connection();
    if (!in.Transaction) {
        // A run stopped at a failing batch raises EAbort: the rest is
        // skipped, the backup table stays.
        services.Execute(owner, sql);
        return services.FailedBatches && services.FailedBatches() > 0;
    }
    // A refused batch rolls all of it back, the backup table with it, and
    // raises EAbort once the user was told.
    TOneTransactionCompile(owner, in.XactAbort).Run(sql);
    return false;
}

QStringList TfrmTable::BuildCompileScript()
{
    TCompileInput in;
    return BuildTableCompile(in);
}

void TfrmTable::Compile()
{
    if (m_compiling)
        return;
    tableui::FlagScope busy(m_compiling);
    ExitActiveControl();
    CompileChecks();

    TCompileInput in;
    QStringList items = BuildTableCompile(in);
    const TEditorServices &services = EditorServices();
    if (TrimBlanks(items.join(QString())).isEmpty()) {
        Ask(QStringLiteral("変更箇所が見つかりませんでした。"), MB_OK | MB_ICONINFORMATION);
        SetIsNew(false);
        fraDataTab->ResetShowFld();
        pagObjectChange();
        return;
    }
    for (const QString &question : CompileConfirmations(in))
        if (Ask(question, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
            throw EAbort();

    // The run splits batches at lines that read "go".
    QStringList sql;
    for (const QString &item : items)
        sql << item.split(QStringLiteral("\r\n"));
    if (!services.Preview(sql, in.Database, in.Schema, in.Name))
        return;
    QPointer<TfrmObject> owner = Connection();
    QPointer<TfrmTable> self = this;
    if (!in.IsNew)
        services.SaveBefore(owner, in.Database, in.Schema, in.Name, 45);
    // A stopped or rolled-back run raises EAbort: the window keeps what the
    // user made of it, a new table stays new. The privilege tab's statements
    // run one by one: what stands is told and read again, whatever the run
    // did.
    bool failed = false;
    QString grantOutcome;
    if (in.Page == cpGrant)
        grantOutcome = RunGrantChange(fraGrant, sql);
    else
        failed = RunCompileScript(in, sql);
    // The log is not modal: the window or its connection may be gone.
    if (!owner)
        return;
    // The backup's drop goes outside a transaction, kept at once: inside
    // the session's next one, a later rollback or close would undo it and
    // leave the backup table behind.
    const TFDNoTransaction outside(CompileDropsBackup(in) ? SessionConnection(owner) : nullptr);
    services.SaveAfter(owner, in.Database, in.Schema, in.Name, 45);
    if (CompileDropsBackup(in)) {
        const QString backup = BracketCatalogName(in.Schema) + QLatin1Char('.') + BracketCatalogName(in.BackupName);
        if (!failed) {
            // The change is committed whatever becomes of its backup: the
            // window ends as after a success, and the user hears of both.
            try {
                owner->ExecuteSQL(owner->Use(in.Database) + QStringLiteral("DROP TABLE ") + backup);
            } catch (const EAbort &) {
                throw;
            } catch (const Exception &e) {
                const auto *db = dynamic_cast<const EDBError *>(&e);
                const bool notKnown =
                    db && (db->Kind() == TDBErrorKind::LinkLost || db->Kind() == TDBErrorKind::Cancelled);
                services.Message(
                    QStringLiteral("テーブルの変更はコミットされ、適用されています。\r\n")
                        + (notKnown ? QStringLiteral("退避テーブル %1 の削除は、実行されたかどうかを確認できません。"
                                                     "残っている場合は削除してください。")
                                    : QStringLiteral("退避テーブル %1 は削除できなかったため、残っています。"))
                              .arg(backup)
                        + QStringLiteral("\r\n\r\n") + e.message(),
                    MB_OK | MB_ICONWARNING);
            }
        } else {
            services.Message(QStringLiteral("エラーが発生したため、退避テーブル %1 を削除せずに残しました。\r\n"
                                            "データはこのテーブルに残っています。")
                                 .arg(backup),
                             MB_OK | MB_ICONINFORMATION);
        }
    }
    if (!self)
        return;
    SetIsNew(false);
    fraDataTab->ResetShowFld();
    if (in.Temporary) {
        cmbDataBase->SetText(QStringLiteral("tempdb"));
        const QString prefix = fraStorage->rdoGlobal->isChecked() ? QStringLiteral("##") : QStringLiteral("#");
        if (!txtName->text().startsWith(prefix))
            txtName->setText(prefix + txtName->text());
    }
    if (in.Page == cpGrant) {
        ReloadAfterGrantRun(fraGrant, grantOutcome, [this] { pagObjectChange(); });
        return;
    }
    // A link that is gone after the whole change went through has nothing
    // to read back: the window keeps what the committed change made of it.
    if (TFDConnection *session = SessionConnection(owner); !failed && (!session || !session->Connected())) {
        SetModified(false);
        return;
    }
    pagObjectChange();
}
