// The table editor's script output: a hidden window writes the table's DROP
// or CREATE script, then its rows as INSERT statements and its index scripts.

#include "editors/table/ftable.h"

#include "connection/fobject.h"
#include "controls/rdata.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "editors/table/findex.h"
#include "editors/table/tabledata.h"
#include "platform/db/dbquery.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QToolButton>

#include <optional>

void TfrmTable::GetScript(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                          TScriptSink &sink)
{
    TfrmObjectEditor::WriteScript<TfrmTable>(
        owner, request, options, sink,
        [&](TfrmTable &f) {
            if (!request.NewSchema.isEmpty() && !request.NewObjectName.isEmpty()) {
                f.CopySchema = request.NewSchema;
                f.CopyTable = request.NewObjectName;
            }
            f.m_newObjectName = request.NewObjectName;
            // The rows are only read.
            f.fraData->btnUpdate->setChecked(false);
        },
        /*scriptOnly=*/true);
}

void TfrmTable::AfterScript(const TScriptOption &options, TScriptSink &sink)
{
    if (options.Drop)
        return;
    // Rows that cannot be read (no permission, a lost link) leave a note
    // where they belong, the indexes are still written, and the object
    // counts as failed.
    QString dataError;
    if (options.Insert) {
        try {
            WriteDataScript(options, sink);
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &e) {
            dataError = QString::fromUtf8(e.what()).trimmed();
            QStringList note{QStringLiteral("-- データを出力できませんでした。")};
            for (const QString &line : dataError.split(QRegularExpression(QStringLiteral("\r\n|\n|\r"))))
                note << QStringLiteral("-- ") + line;
            sink.Write(note.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        }
    }
    if (options.Index)
        WriteIndexScripts(options, sink);
    if (!dataError.isEmpty())
        throw Exception(QStringLiteral("データを出力できませんでした。\r\n") + dataError);
}

bool TfrmTable::HasIdentityColumn() const
{
    for (int r = 1; r <= grdColumn->RowCount() - 2; ++r)
        if (!grdColumn->Cells(tgName, r).isEmpty()
            && grdColumn->Cells(tgDefault, r).contains(QLatin1String("IDENTITY("), Qt::CaseInsensitive))
            return true;
    return false;
}

QString TfrmTable::InsertTarget() const
{
    const TDDLContext context = DDLContext();
    if (!CopyTable.isEmpty())
        return context.SchemaPrefix(CopySchema) + BracketName(CopyTable);
    const QString schema = cmbSchema->Text();
    if (!m_newObjectName.isEmpty())
        return context.SchemaPrefix(schema) + BracketName(m_newObjectName);
    return context.SchemaPrefix(schema) + BracketCatalogName(txtName->text());
}

void TfrmTable::WriteDataScript(const TScriptOption &options, TScriptSink &sink)
{
    TfrmObject *owner = Connection();
    const QString database = cmbDataBase->Text().trimmed();
    const QString schema = cmbSchema->Text();
    const QString name = txtName->text();
    const QString use = owner->Use(cmbDataBase->Text());

    // Columns whose values the server makes are left out of the INSERTs.
    QSet<QString> leftOut;
    for (TFDQuery *q =
             owner->OpenSQL(NonInsertableColumnsSQL(use, Dialect().DBVer, owner->IsAzure, schema, name), QStringList());
         !q->Eof(); q->Next())
        leftOut.insert(q->Fields(0)->AsString().toLower());

    fraData->SetSQL(use + QStringLiteral(" SELECT * FROM ") + QuoteName(schema) + QLatin1Char('.') + QuoteName(name));
    fraData->Prepare();
    fraData->Open();
    TFDQuery *query = fraData->qryData;
    // The result is the largest thing here: freed as soon as the rows are out.
    struct CloseData
    {
        TFDQuery *query;
        ~CloseData() { query->Close(); }
    } closeData{query};
    const TDBResultSet *result = query->Result();
    const qint64 rows = query->RecordCount();

    QList<int> columns;
    QStringList names;
    for (int i = 0; i < query->FieldCount(); ++i) {
        const TField *field = query->Fields(i);
        if (!IsInsertableType(field->Def()) || leftOut.contains(field->FieldName().toLower()))
            continue;
        columns << field->FieldNo() - 1;
        names << BracketCatalogName(field->FieldName());
    }
    const bool identity = HasIdentityColumn();
    const QString target = InsertTarget();
    // A list as soon as the values do not fill every column in order.
    TTableInsertWriter writer(
        TableInsertHead(target, identity || columns.size() != query->FieldCount() ? names : QStringList()), columns);

    const TTableDataFile place = TableDataFile(
        options, owner->btnTree1 ? owner->btnTree1->isChecked() : zkOption.TreeSort != 1, database, schema, name);
    // The rows of a data file are a part of the run's files (outside a run,
    // of files of their own): they reach the file whole with the object or
    // not at all, and another run that writes the file refuses this one.
    std::optional<TScriptFiles> own;
    TScriptSink *out = &sink;
    if (!place.File.isEmpty()) {
        // Rows meant for a data file of an empty table go nowhere.
        out = nullptr;
        if (rows > 0) {
            TScriptFiles *files = TScriptLayout::RunFiles();
            if (!files) {
                files = &own.emplace(GetFileEncoding());
                files->BeginObject();
            }
            out = &files->Sink(place.File, place.Append, true);
        }
    }
    auto write = [&](const QString &text) {
        if (out)
            out->Write(text);
    };

    const QStringList databaseSwitch =
        ::DatabaseLine(database, database, owner->dmSQLServer->DataBase(), true, options.Database, owner->IsAzure);
    if (!databaseSwitch.isEmpty())
        write(databaseSwitch.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    const bool identityInsert = identity && rows > 0;
    if (identityInsert)
        write(IdentityInsertStatement(target, true));
    for (qint64 position = 0; position < rows; ++position)
        write(writer.Statement(*result, result->RecordId(position)));
    if (identityInsert)
        write(IdentityInsertStatement(target, false));
    if (own) {
        own->EndObject();
        const QHash<QString, QString> refused = own->Commit();
        if (!refused.isEmpty())
            throw Exception(refused.cbegin().value());
    }
}

void TfrmTable::WriteIndexScripts(const TScriptOption &options, TScriptSink &sink)
{
    TfrmObject *owner = Connection();
    // The source table's names, also for a copy: the paste renames the
    // lines afterwards.
    const QString database = cmbDataBase->Text();
    const QString schema = cmbSchema->Text();
    const QString name = txtName->text();
    const QString use = owner->Use(database);
    for (const ConstEntry &entry : std::as_const(m_def.Constraints)) {
        if (entry.Kind != ConstEntry::ckIndex)
            continue;
        try {
            // An index behind a primary key or unique constraint comes with
            // the CREATE TABLE.
            TFDQuery *q =
                owner->OpenSQL(KeyIndexLookupSQL(use, owner->IsAzure, schema, name, entry.Name), QStringList());
            if (!q->Eof())
                continue;
            TfrmIndex::GetScript(owner, database, entry.Schema, entry.Name, sink, name, options);
        } catch (const std::exception &) {
            // One index that cannot be written leaves the others.
        }
    }
}
