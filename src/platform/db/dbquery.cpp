/*
 * Runs SQL through a connection and presents the results as a dataset with a current record,
 * fields and edit states. Open() runs the batch and activate() makes the fields for one result;
 * they read from that result by record id and write through writeField(). An edit changes the
 * result in memory first and goes to the post handler in Post(), whereas a delete calls its
 * handler before the row leaves the result. Writes made in an open transaction are remembered, so
 * that a rollback can put rows back or have them read again. While controls are disabled, change
 * signals are kept as flags and sent by EnableControls().
 */
#include "platform/db/dbquery.h"
#include "platform/db/dbtext.h"

#include "platform/db/dbconnection.h"
#include "platform/db/dbedit.h"
#include "platform/db/dbsql.h"
#include "platform/db/dbwait.h"

#include <algorithm>
#include <utility>

// --- TField ------------------------------------------------------------------

TField::TField(TFDQuery *query, int column)
    : m_query(query)
    , m_column(column)
    , m_index(column)
{
    // Def() reads through the query's Result(), which is null while the query is inactive;
    // activate() therefore sets m_active before it makes the fields.
    const TDBColumnDef &def = Def();
    m_displayWidth = DefaultDisplayWidth(def);
    m_alignment = DefaultAlignment(def.fieldType);
    m_readOnly = def.readOnly;
}

const TDBResultSet *TField::store() const
{
    return m_query->Result();
}

const TDBColumnDef &TField::Def() const
{
    return store()->Column(m_column);
}

// Moves the field in the display order only: m_column still names the column of the result. With
// fields A, B, C, moving C to 0 gives C, A, B with indexes 0, 1, 2, and C goes on reading column
// 2.
void TField::SetIndex(int index)
{
    auto &fields = m_query->m_fields;
    index = qBound(0, index, int(fields.size()) - 1);
    if (index == m_index)
        return;
    // The owning pointer is taken out before the erase, which would otherwise destroy this field
    // while its own method runs.
    auto moved = std::move(fields[size_t(m_index)]);
    fields.erase(fields.begin() + m_index);
    fields.insert(fields.begin() + index, std::move(moved));
    for (size_t i = 0; i < fields.size(); ++i)
        fields[i]->m_index = int(i);
    m_query->resetFieldNames();
    m_query->NotifyLayoutChanged();
}

void TField::SetDisplayLabel(const QString &label)
{
    // QString compares a null and an empty text as equal, so nullness is compared too: going from
    // no label to an empty one counts as a change.
    if (label == m_displayLabel && label.isNull() == m_displayLabel.isNull())
        return;
    m_displayLabel = label;
    m_query->NotifyLayoutChanged();
}

void TField::SetDisplayWidth(int width)
{
    if (width == m_displayWidth)
        return;
    m_displayWidth = width;
    m_query->NotifyLayoutChanged();
}

void TField::SetAlignment(TAlignment alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    m_query->NotifyLayoutChanged();
}

void TField::SetReadOnly(bool readOnly)
{
    if (readOnly == m_readOnly)
        return;
    m_readOnly = readOnly;
    m_query->NotifyLayoutChanged();
}

void TField::SetVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    m_query->NotifyLayoutChanged();
}

TFieldType TField::DataType() const
{
    const TFieldType t = Def().fieldType;
    return t == ftCurrency && m_query->MapCurrencyToBCD() ? ftBCD : t;
}

bool TField::CanModify() const
{
    return !m_readOnly && !m_query->ReadOnly();
}

TRecordId TField::current() const
{
    return m_query->ActiveRecord();
}

bool TField::IsNull() const
{
    return IsNullAt(current());
}

QString TField::AsString() const
{
    return TextAt(current());
}

int TField::AsInteger() const
{
    return int(AsLargeInt());
}

qint64 TField::AsLargeInt() const
{
    const TRecordId r = current();
    return r < 0 ? 0 : store()->AsInt64(m_column, r);
}

double TField::AsFloat() const
{
    const TRecordId r = current();
    return r < 0 ? 0 : store()->AsDouble(m_column, r);
}

bool TField::AsBoolean() const
{
    const TRecordId r = current();
    return r >= 0 && store()->AsBool(m_column, r);
}

QDateTime TField::AsDateTime() const
{
    const QVariant v = Value();
    // A date without a time becomes midnight of that day.
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    return v.toDateTime();
}

// A negative fractionDigits takes the column's own scale. No record, a NULL and a column that
// holds no date or time all give a null string.
QString TField::IsoText(int fractionDigits) const
{
    const TRecordId r = current();
    if (r < 0 || store()->IsNull(m_column, r))
        return QString();
    const TDBColumnDef &d = Def();
    const int digits = fractionDigits < 0 ? d.scale : fractionDigits;
    switch (d.storage) {
    case TDBStorage::Date: return dbtext::IsoDate(store()->Days(m_column, r));
    case TDBStorage::Time: return dbtext::IsoTime(store()->Ticks(m_column, r), digits);
    case TDBStorage::DateTime: return dbtext::IsoDateTime(store()->Ticks(m_column, r), digits);
    case TDBStorage::DateTimeOffset:
        return dbtext::IsoDateTimeOffset(store()->Ticks(m_column, r), store()->OffsetMinutes(m_column, r), digits);
    default: return QString();
    }
}

QString TField::EditText() const
{
    const TRecordId r = current();
    if (r < 0 || store()->IsNull(m_column, r))
        return QString();
    const TDBColumnDef &d = Def();
    switch (d.storage) {
    case TDBStorage::Time: return dbtext::FormatTimeWhole(store()->Ticks(m_column, r), d.scale);
    case TDBStorage::DateTime: return dbtext::FormatDateTimeWhole(store()->Ticks(m_column, r), d.scale);
    case TDBStorage::DateTimeOffset:
        return dbtext::FormatDateTimeOffsetWhole(store()->Ticks(m_column, r), store()->OffsetMinutes(m_column, r),
                                                 d.scale);
    default: return AsString();
    }
}

QByteArray TField::AsBytes() const
{
    const TRecordId r = current();
    return r < 0 ? QByteArray() : store()->AsBytes(m_column, r);
}

QVariant TField::Value() const
{
    return ValueAt(current());
}

void TField::SetText(const QString &text)
{
    QVariant value;
    // The text is converted before anything is written, so a text that does not fit the column
    // raises and leaves the record and its changed columns as they were.
    if (!TextToFieldValue(Def(), text, &value))
        throw EDBError(TDBErrorKind::Usage,
                       QStringLiteral("'%1' はフィールド '%2' の有効な値ではありません。").arg(text, FieldName()));
    m_query->writeField(m_column, value);
}

void TField::SetValue(const QVariant &value)
{
    // Values that are not text are written as given, while a text takes the same conversion and
    // check as typed input.
    if (value.isNull() || value.typeId() != QMetaType::QString) {
        m_query->writeField(m_column, value);
        return;
    }
    SetText(value.toString());
}

void TField::Clear()
{
    m_query->writeField(m_column, QVariant());
}

bool TField::IsValidChar(QChar ch) const
{
    return FieldAcceptsChar(Def(), ch);
}

bool TField::IsNullAt(TRecordId record) const
{
    return record < 0 || store()->IsNull(m_column, record);
}

QString TField::TextAt(TRecordId record) const
{
    return record < 0 ? QString() : store()->Text(m_column, record);
}

QVariant TField::ValueAt(TRecordId record) const
{
    return record < 0 ? QVariant() : store()->Value(m_column, record);
}

// --- TFDQuery ----------------------------------------------------------------

namespace {

EDBError usageError(const QString &text)
{
    return EDBError(TDBErrorKind::Usage, text);
}

} // namespace

TFDQuery::TFDQuery(QObject *parent)
    : QObject(parent)
{
}

// Calls deactivate() and not Close(), so beforeClose and afterClose are not emitted here;
// activeChanged(false) still is, and tells links to let go.
TFDQuery::~TFDQuery()
{
    // Links hold the fields: they let go before the fields go.
    if (m_active)
        deactivate();
}

TFDConnection *TFDQuery::Connection() const
{
    return m_connection;
}

void TFDQuery::SetConnection(TFDConnection *connection)
{
    if (connection == m_connection)
        return;
    // The open result and its remembered writes belong to the old connection, so they go before
    // the switch.
    Close();
    if (m_connection) {
        // Without this, a rollback on the old connection would still reach this query, whose
        // transaction serials now come from another one.
        disconnect(m_connection, &TFDConnection::transactionRolledBack, this, nullptr);
        disconnect(m_connection, &TFDConnection::transactionMayDiffer, this, nullptr);
    }
    m_connection = connection;
    if (m_connection) {
        connect(m_connection, &TFDConnection::transactionRolledBack, this, &TFDQuery::rolledBack);
        connect(m_connection, &TFDConnection::transactionMayDiffer, this, &TFDQuery::mayDiffer);
    }
}

// Closes the query even when the text is the same. Parameters whose names stay in the new text
// keep their values; with m_paramCreate off, the parameter list is left alone.
void TFDQuery::SetSQL(const QString &text)
{
    Close();
    m_sql = text;
    if (m_paramCreate)
        m_params.Rebuild(ParamNames(text));
}

// Builds one request from the SQL text and the parameters, runs it and writes output values back.
// With m_paramCreate off, the text goes as it stands and no parameter values are sent. The caller
// decides what becomes of the results; this method leaves m_results and m_rowsAffected alone.
TDBBatch TFDQuery::run(bool keepResults)
{
    if (!m_connection)
        throw usageError(QStringLiteral("クエリにデータベース接続が設定されていません。"));
    m_messages.clear();
    QString sql = m_sql;
    // A parameterised statement's leading use line goes first as a batch of
    // its own, so that the session switches.
    QString useBatch, rest;
    QList<TDBParamValue> values;
    QStringList outputNames; // the parameter of each marker
    if (m_paramCreate) {
        // Split before the scan, as ParamNames does: the query after the use
        // line is the same for every database, and its scan is remembered.
        const bool split = SplitLeadingUse(sql, &useBatch, &rest);
        TDBMarkers markers = ReplaceParamMarkers(split ? rest : sql);
        // Without a parameter the text goes whole, use line and all.
        if (markers.names.isEmpty() && (!split || ParamNames(useBatch).isEmpty())) {
            useBatch.clear();
            rest.clear();
        } else {
            // An array supplies one column for each marker, so the two counts must agree before
            // anything is sent.
            if (m_array && m_array->params != markers.names.size())
                throw usageError(QStringLiteral("配列の列数がパラメータの数と合いません。"));
            for (const QString &name : std::as_const(markers.names)) {
                const TFDParam *p = m_params.FindParam(name);
                if (!p)
                    throw usageError(QStringLiteral("パラメータ '%1' が見つかりません。").arg(name));
                // Unset properties get defaults here: ftUnknown goes as ftWideString and ptUnknown
                // as ptInput. A negative Size() becomes the flag for a (max) type.
                values.append({p->Value(), p->DataType() == ftUnknown ? ftWideString : p->DataType(),
                               p->ParamType() == ptUnknown ? ptInput : p->ParamType(), p->Size() < 0, p->Name()});
            }
            sql = markers.text;
            outputNames = markers.names;
        }
    }
    QList<QVariant> outputs;
    const bool anyOutput =
        std::any_of(values.cbegin(), values.cend(), [](const TDBParamValue &v) { return v.IsOutput(); });
    // The values come back also when the batch raised (a failed call).
    auto readBack = [&] {
        // Both sizes bound the loop, as outputs stays empty when the run fails before it delivers
        // any value.
        for (qsizetype i = 0; i < outputs.size() && i < values.size(); ++i) {
            if (values.at(i).IsOutput()) {
                // SetValue() infers a type only for ftUnknown, so an output declared ftInteger
                // keeps that type whatever comes back.
                if (TFDParam *p = m_params.FindParam(outputNames.at(i)))
                    p->SetValue(outputs.at(i));
            }
        }
    };
    TDBBatch batch;
    try {
        // This also catches an array run with m_paramCreate off, where no values are gathered. In
        // both cases the array would have no marker to feed.
        if (m_array && values.isEmpty())
            throw usageError(QStringLiteral("配列で実行する SQL にパラメータがありません。"));
        const TDBRequest request{sql, values, keepResults, anyOutput ? &outputs : nullptr, m_array, m_userSql};
        if (useBatch.isEmpty()) {
            batch = m_connection->Execute(request, m_silent, this);
        } else {
            batch = m_connection->ExecuteAfterUse({useBatch, {}, false}, request, m_silent, this, &m_messages);
        }
    } catch (...) {
        readBack();
        throw;
    }
    readBack();
    // Appended and not assigned, because ExecuteAfterUse() was handed m_messages and may have
    // filled it for the use batch.
    m_messages += batch.infoMessages();
    return batch;
}

// Runs the SQL and shows its first result. A query that is already open is closed and run again.
// If the batch returns no result set, this raises and the query stays closed, though
// m_rowsAffected and the messages are set.
void TFDQuery::Open()
{
    if (m_active)
        Close();
    emit beforeOpen();
    TDBBatch batch;
    try {
        batch = run(true);
    } catch (const EDBError &e) {
        // Rows before a refusal, or before a lost link (marked cut off).
        if (!m_keepResultsOnError || (e.Kind() != TDBErrorKind::Server && e.Kind() != TDBErrorKind::LinkLost)
            || e.Results().empty())
            throw;
        // The rows that arrived are shown and the error is raised all the same, so a caller can
        // catch it and find the query open.
        m_rowsAffected = -1;
        m_results = e.Results();
        m_resultIndex = 0;
        activate();
        emit afterOpen();
        throw;
    }
    m_rowsAffected = batch.rowsAffected;
    if (batch.results.empty()) {
        EDBError e(TDBErrorKind::NoResult, QStringLiteral("SQL は結果セットを返しませんでした。"));
        e.SetMessages(m_messages);
        throw e;
    }
    m_results = std::move(batch.results);
    m_resultIndex = 0;
    activate();
    emit afterOpen();
}

void TFDQuery::Open(const QString &sql)
{
    SetSQL(sql);
    Open();
}

void TFDQuery::Close()
{
    if (!m_active)
        return;
    // Listeners to beforeClose still see an open query. The results are freed only after
    // deactivate() has made links let go of the fields, which read from them.
    emit beforeClose();
    deactivate();
    m_results.clear();
    emit afterClose();
}

void TFDQuery::SetActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

void TFDQuery::ExecSQL()
{
    Close();
    m_rowsAffected = run(false).rowsAffected;
}

// Runs the statement with the caller's array, which is borrowed for the length of this call. The
// affected row count is -1 until known; after an EDBError it is the count the error carries.
void TFDQuery::ExecArray(const TDBParamArray &array)
{
    Close();
    m_rowsAffected = -1;
    m_array = &array;
    struct Reset
    {
        const TDBParamArray *&array;
        // Runs on an exception as well, so no later run() finds a pointer to an array that has
        // gone.
        ~Reset() { array = nullptr; }
    } reset{m_array};
    try {
        m_rowsAffected = run(false).rowsAffected;
    } catch (const EDBError &e) {
        m_rowsAffected = e.RowsAffected();
        throw;
    }
}

qint64 TFDQuery::ExecSQL(const QString &sql)
{
    SetSQL(sql);
    ExecSQL();
    return m_rowsAffected;
}

// Steps to the next result of the same batch, or closes the query after the last one. With two
// results, the first call shows index 1 and returns true; the second finds 1 + 1 >= 2, closes and
// returns false. Field pointers taken before the call are no longer valid after it.
bool TFDQuery::NextRecordSet()
{
    if (!m_active)
        return false;
    if (m_resultIndex + 1 >= m_results.size()) {
        Close();
        return false;
    }
    deactivate();
    ++m_resultIndex;
    activate();
    return true;
}

void TFDQuery::activate()
{
    TDBResultSet *r = m_results[m_resultIndex].get();
    // Work put off after a rollback compares this number, so that work meant for an earlier result
    // is dropped.
    ++m_generation;
    m_active = true;
    m_fields.clear();
    resetFieldNames();
    for (int i = 0; i < r->ColumnCount(); ++i)
        m_fields.push_back(std::make_unique<TField>(this, i));
    // An empty result has position -1 and is at both ends at once; otherwise the first record is
    // current and only m_bof is set.
    m_position = r->RecordCount() > 0 ? 0 : -1;
    m_eof = r->RecordCount() == 0;
    m_bof = true;
    // Emitted last, when the fields and the position are ready for listeners to read.
    emit activeChanged(true);
}

void TFDQuery::deactivate()
{
    // Links let go of the fields before they are freed.
    m_active = false;
    // All state tied to the result goes here. A pending edit is dropped without being posted, and
    // remembered writes are forgotten, so a later rollback finds nothing to restore.
    m_activeRecord = -1;
    m_bulk = false;
    m_bulkRecords.clear();
    m_state = dsBrowse;
    m_editRecord = -1;
    m_modified = false;
    m_changedColumns.clear();
    m_before.reset();
    m_written.clear();
    m_writtenIn = 0;
    m_writtenUncertain = false;
    // A writer was made for this result's table and columns; the next
    // result gets its own or none.
    m_postHandler = nullptr;
    m_deleteHandler = nullptr;
    m_rereadHandler = nullptr;
    emit activeChanged(false);
    m_fields.clear();
    resetFieldNames();
    m_position = -1;
    m_eof = m_bof = true;
}

TDBResultSet *TFDQuery::Result() const
{
    return m_active ? m_results[m_resultIndex].get() : nullptr;
}

// The index is the place in the display order, which differs from the column number once
// SetIndex() has moved a field.
TField *TFDQuery::Fields(int index) const
{
    if (index < 0 || index >= FieldCount())
        throw usageError(QStringLiteral("フィールド番号 %1 は範囲外です。").arg(index));
    return m_fields[size_t(index)].get();
}

TField *TFDQuery::FindField(const QString &name) const
{
    // The names are read from the result once: a catalogue read asks for
    // its columns by name row after row. Names equal but for case have
    // the same length.
    if (m_fieldNames.size() != m_fields.size()) {
        m_fieldNames.clear();
        m_fieldNames.reserve(m_fields.size());
        for (const auto &f : m_fields)
            m_fieldNames.push_back(f->Def().name);
    }
    const qsizetype size = name.size();
    for (size_t i = 0; i < m_fieldNames.size(); ++i) {
        const QString &field = m_fieldNames[i];
        // The first match in display order wins when two columns share a name.
        if (field.size() == size && field.compare(name, Qt::CaseInsensitive) == 0)
            return m_fields[i].get();
    }
    return nullptr;
}

void TFDQuery::resetFieldNames() const
{
    // FindField() rebuilds the names when their count differs from that of the fields. A reorder
    // leaves the count the same, so the list has to be emptied for the new order to be seen.
    m_fieldNames.clear();
}

TField *TFDQuery::FieldByName(const QString &name) const
{
    TField *f = FindField(name);
    if (!f)
        throw usageError(QStringLiteral("フィールド '%1' が見つかりません。").arg(name));
    return f;
}

qint64 TFDQuery::RecordCount() const
{
    const TDBResultSet *r = Result();
    return r ? r->RecordCount() : 0;
}

// Counts from 1, with 0 for no record. While m_activeRecord is set, it is used in place of the
// cursor position.
qint64 TFDQuery::RecNo() const
{
    if (m_activeRecord >= 0) {
        const TDBResultSet *r = Result();
        return r ? r->PositionOf(m_activeRecord) + 1 : 0;
    }
    return m_position >= 0 ? m_position + 1 : 0;
}

TRecordId TFDQuery::CurrentRecord() const
{
    // A record of a bulk insert has no position until the insert ends.
    if (m_bulk && m_state == dsInsert)
        return m_editRecord;
    const TDBResultSet *r = Result();
    return r && m_position >= 0 ? r->RecordId(m_position) : -1;
}

// Clamps the position and sets the end flags: with 5 records, position 9 becomes 4. The signal
// carries the distance really moved and is not sent when the position stays; while controls are
// disabled, a flag stands in for it.
void TFDQuery::moveTo(qint64 position, bool eof, bool bof)
{
    const qint64 count = RecordCount();
    const qint64 old = m_position;
    m_position = count == 0 ? -1 : qBound<qint64>(0, position, count - 1);
    m_eof = eof || count == 0;
    m_bof = bof || count == 0;
    if (m_position != old) {
        if (m_disableCount > 0)
            m_changedWhileDisabled = true;
        else
            emit dataSetScrolled(m_position - old);
    }
}

void TFDQuery::SetRecNo(qint64 recNo)
{
    // A pending edit is settled before the move, here and in the other moves. If posting it
    // raises, the position stays where it was.
    CheckBrowseMode();
    if (m_active)
        moveTo(recNo - 1, false, false);
}

void TFDQuery::First()
{
    CheckBrowseMode();
    if (m_active)
        moveTo(0, false, true);
}

void TFDQuery::Last()
{
    CheckBrowseMode();
    if (m_active)
        moveTo(RecordCount() - 1, true, false);
}

void TFDQuery::Next()
{
    CheckBrowseMode();
    if (!m_active)
        return;
    // On the last record the position stays and only m_eof is set, so a loop that runs until the
    // end flag still handles that record.
    if (m_position + 1 < RecordCount())
        moveTo(m_position + 1, false, false);
    else
        m_eof = true;
}

void TFDQuery::Prior()
{
    CheckBrowseMode();
    if (!m_active)
        return;
    if (m_position > 0)
        moveTo(m_position - 1, false, false);
    else
        m_bof = true;
}

qint64 TFDQuery::MoveBy(qint64 distance)
{
    if (!m_active || distance == 0)
        return 0;
    CheckBrowseMode();
    const qint64 count = RecordCount();
    const qint64 old = m_position;
    // With 5 records, position 3 and distance 4, the target is 7: m_eof is set, the position
    // becomes 4 and 1 is returned. Landing exactly on the last record does not set m_eof.
    const qint64 target = m_position + distance;
    moveTo(target, target >= count, target < 0);
    return m_position - old;
}

// A bookmark is a record id, so it stays good when rows before it come or go. One that is no
// longer in the result raises.
void TFDQuery::GotoBookmark(TRecordId bookmark)
{
    CheckBrowseMode();
    const TDBResultSet *r = Result();
    const qint64 p = r ? r->PositionOf(bookmark) : -1;
    if (p < 0)
        throw usageError(QStringLiteral("レコードが見つかりません。"));
    moveTo(p, false, false);
}

bool TFDQuery::BookmarkValid(TRecordId bookmark) const
{
    const TDBResultSet *r = Result();
    return r && r->PositionOf(bookmark) >= 0;
}

// Orders two records by their place in the result, not by the value of their ids.
int TFDQuery::CompareBookmarks(TRecordId a, TRecordId b) const
{
    const TDBResultSet *r = Result();
    if (!r)
        return 0;
    const qint64 pa = r->PositionOf(a), pb = r->PositionOf(b);
    return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

bool TFDQuery::CanModify() const
{
    // One handler is enough here. Edit and insert also ask for the post handler, and deletes for
    // the delete handler.
    return m_active && !m_readOnly && (m_deleteHandler || m_postHandler);
}

void TFDQuery::Delete()
{
    if (!CanModify() || !m_deleteHandler)
        throw usageError(QStringLiteral("この結果セットは変更できません。"));
    if (m_state == dsInsert) {
        // A record not yet on the server only leaves the result.
        Cancel();
        return;
    }
    // The stored values are restored first, so the handler meets the record without the unposted
    // changes.
    if (m_state == dsEdit)
        Cancel();
    const TRecordId record = CurrentRecord();
    if (record < 0)
        throw usageError(QStringLiteral("削除するレコードがありません。"));
    // The handler comes first: if it raises, the row stays in the result and nothing is noted.
    m_deleteHandler(this, record);
    noteWritten({{TWritten::Kind::Deleted, record, heldTransaction(), m_position, nullptr}});
    // The position number is left alone, so the following record becomes current. After the last
    // row was deleted, NotifyDataChanged() brings it back into range.
    Result()->DeleteRecord(m_position);
    m_eof = m_bof = false;
    NotifyDataChanged();
    emit afterDelete();
}

// Deletes several records through the handler but takes them out of the result in one go at the
// end. If a handler raises partway, the records already deleted still leave the result before the
// error goes on, so the result matches what was done.
void TFDQuery::DeleteRecords(const std::vector<TRecordId> &records, const std::function<void(TRecordId)> &notify)
{
    if (!CanModify() || !m_deleteHandler)
        throw usageError(QStringLiteral("この結果セットは変更できません。"));
    if (m_state != dsBrowse)
        Cancel();
    TDBResultSet *store = Result();
    std::vector<qint64> done;
    done.reserve(records.size());
    std::vector<TWritten> written;
    const auto finish = [&] {
        if (done.empty())
            return;
        // Their positions are those before any of them went: they come back
        // from the first.
        std::sort(written.begin(), written.end(),
                  [](const TWritten &a, const TWritten &b) { return a.position > b.position; });
        noteWritten(std::move(written));
        const TRecordId current = CurrentRecord();
        qint64 currentPosition = m_position;
        store->DeleteRecords(done);
        // The current record, or the first after it that stays.
        if (current >= 0 && store->PositionOf(current) >= 0) {
            currentPosition = store->PositionOf(current);
        } else {
            std::sort(done.begin(), done.end());
            // Counts the deleted rows before the cursor. With the cursor at 5 and rows 2, 5 and 7
            // deleted, one lies before it, so it becomes 4, where the former row 6 now stands.
            const auto before = std::lower_bound(done.begin(), done.end(), m_position);
            currentPosition = m_position - qint64(before - done.begin());
        }
        m_position = currentPosition;
        m_eof = m_bof = false;
        NotifyDataChanged();
        emit afterDelete();
    };
    try {
        for (TRecordId record : records) {
            const qint64 p = store->PositionOf(record);
            if (p < 0)
                continue;
            m_deleteHandler(this, record);
            done.push_back(p);
            // Noted once the handler has succeeded. The transaction is asked for at each record,
            // since it may change between two deletes.
            written.push_back({TWritten::Kind::Deleted, record, heldTransaction(), p, nullptr});
            if (notify)
                notify(record);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// Takes records out of the result without calling the delete handler or noting a write, so a
// rollback does not bring them back. Ids not in the result are skipped.
void TFDQuery::ForgetRecords(const std::vector<TRecordId> &records)
{
    if (!m_active)
        return;
    // A record being edited stays in its state unless it goes itself.
    if (m_state != dsBrowse && std::find(records.begin(), records.end(), CurrentRecord()) != records.end())
        Cancel();
    TDBResultSet *store = Result();
    std::vector<qint64> gone;
    for (TRecordId record : records) {
        const qint64 p = store->PositionOf(record);
        if (p >= 0)
            gone.push_back(p);
    }
    if (gone.empty())
        return;
    const TRecordId current = CurrentRecord();
    store->DeleteRecords(gone);
    if (current >= 0 && store->PositionOf(current) >= 0) {
        m_position = store->PositionOf(current);
    } else {
        std::sort(gone.begin(), gone.end());
        m_position -= qint64(std::lower_bound(gone.begin(), gone.end(), m_position) - gone.begin());
    }
    // An emptied result gives 0 here, which NotifyDataChanged() then turns into -1.
    m_position = std::clamp<qint64>(m_position, 0, std::max<qint64>(store->RecordCount() - 1, 0));
    m_eof = m_bof = false;
    NotifyDataChanged();
}

// Zero stands for no open transaction; otherwise the serial tells one transaction from another.
quint64 TFDQuery::heldTransaction() const
{
    return m_connection && m_connection->InTransaction() ? m_connection->TransactionSerial() : 0;
}

void TFDQuery::noteWritten(std::vector<TWritten> written)
{
    // Each write carries the transaction it went in: one that is not the
    // one open now was kept already (or went, and was told so).
    const quint64 open = heldTransaction();
    if (open != m_writtenIn) {
        m_written.clear();
        m_writtenIn = open;
        m_writtenUncertain = false;
    }
    // With no transaction open nothing is kept, as there is nothing to roll back. If a list spans
    // transactions 7 and 8 and 8 is open now, only the writes of 8 are stored.
    for (TWritten &w : written)
        if (open != 0 && w.transaction == open)
            m_written.push_back(std::move(w));
}

void TFDQuery::rolledBack(quint64 transaction)
{
    if (transaction != m_writtenIn || m_written.empty())
        return;
    // The list is emptied at the moment it is taken, so a second signal cannot put the same writes
    // back twice.
    std::vector<TWritten> undone = std::exchange(m_written, {});
    m_writtenIn = 0;
    // Writes carried over from a transaction that may have ended before
    // (see mayDiffer) may have been committed then: read again, never put
    // back.
    if (std::exchange(m_writtenUncertain, false)) {
        // The work runs later, when the query may be closed or show another result in which these
        // record ids mean nothing; the generation tells.
        const quint64 generation = m_generation;
        TDBWait::WhenNoneWaits(this, [this, generation, undone = std::move(undone)] {
            if (m_active && m_generation == generation)
                reread(undone);
        });
        return;
    }
    // Not in the middle of the command that met the failure (a paste, a
    // delete of several records, which put back their own rows): after it.
    const quint64 generation = m_generation;
    TDBWait::WhenNoneWaits(this, [this, generation, undone = std::move(undone)] {
        if (m_active && m_generation == generation)
            putBack(undone);
    });
}

void TFDQuery::mayDiffer(quint64 transaction)
{
    if (transaction != m_writtenIn || m_written.empty())
        return;
    // A copy, because the list itself may have to stay for a later rollback of the whole
    // transaction.
    std::vector<TWritten> written = m_written;
    // A transaction that went is no longer one to put back: whatever of it
    // was committed stays committed. One still open (a rollback to a
    // savepoint) keeps its writes for a rollback of the whole. Where the
    // server tells no identity, the one open now may still be the same
    // (a rollback to a savepoint looks like an end and a begin): its
    // writes stay with it, and whatever ends it later reads them again
    // rather than putting them back.
    const quint64 open = heldTransaction();
    // Three outcomes follow. If the same transaction is still open, the list stays as it is. If
    // another is open and identities cannot be read, the list moves to it, marked uncertain.
    // Otherwise it is dropped. The copy is read again in all three.
    if (open != transaction) {
        if (open != 0 && !m_connection->ReadsTransactionIds()) {
            m_writtenIn = open;
            m_writtenUncertain = true;
        } else {
            m_written.clear();
            m_writtenIn = 0;
            m_writtenUncertain = false;
        }
    }
    const quint64 generation = m_generation;
    TDBWait::WhenNoneWaits(this, [this, generation, written = std::move(written)] {
        if (m_active && m_generation == generation)
            reread(written);
    });
}

// Asks the reread handler about each written record, then brings the result into line with the
// answers. All questions come before the first change, so an early return leaves the result
// untouched.
void TFDQuery::reread(const std::vector<TWritten> &written)
{
    TDBResultSet *store = Result();
    // Each record is read once, by its values now or before its first edit.
    QHash<TRecordId, const TDBResultSet *> before;
    std::vector<TRecordId> records;
    for (const TWritten &w : written) {
        // The list runs from the oldest write to the newest, so the first entry for a record holds
        // the values from before its first edit; later ones are passed over. An insert has no
        // earlier values and gives null here.
        if (!before.contains(w.record)) {
            records.push_back(w.record);
            before.insert(w.record, w.before.get());
        }
    }
    QHash<TRecordId, TReread> answers;
    QHash<TRecordId, QHash<int, QVariant>> values;
    bool notKnown = false;
    for (TRecordId record : records) {
        // A record being edited keeps what is typed.
        if (m_state != dsBrowse && record == m_editRecord)
            continue;
        TReread answer = TReread::NotKnown;
        bool stop = false;
        if (m_rereadHandler) {
            try {
                answer = m_rereadHandler(this, record, before.value(record), &values[record]);
            } catch (const std::exception &e) {
                qInfo("a written record was not read again: %s", e.what());
                // A stop, a lost link or a busy session ends the reading:
                // the records not read yet are not known either.
                const auto *db = dynamic_cast<const EDBError *>(&e);
                // An error the server reported concerns this record alone: it stays NotKnown and
                // the reading goes on with the next.
                stop = !db || db->Kind() != TDBErrorKind::Server;
            }
        }
        // The handler may have led to the query being closed or moved to another result; store
        // would then no longer be the one to change.
        if (!m_active || Result() != store)
            return;
        answers.insert(record, answer);
        notKnown = notKnown || answer == TReread::NotKnown;
        if (stop) {
            notKnown = true;
            break;
        }
    }
    // Applied the last write first, as a rollback puts them back: each
    // deleted record that the server still holds goes back at its position
    // as the result was then, each one the server holds no longer leaves.
    const TRecordId current = CurrentRecord();
    bool changed = false;
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
        const TWritten &w = *it;
        const qint64 p = store->PositionOf(w.record);
        switch (answers.value(w.record, TReread::NotKnown)) {
        case TReread::NotKnown: break;
        case TReread::Gone:
            if (p >= 0) {
                store->DeleteRecords({p});
                changed = true;
            }
            break;
        case TReread::Found:
            // A record can be found on the server and yet be missing here because this write
            // deleted it. The position is clamped, as the result may have become shorter since.
            if (p < 0 && w.kind == TWritten::Kind::Deleted) {
                store->PlaceRecords(std::clamp<qint64>(w.position, 0, store->RecordCount()), {w.record});
                changed = true;
            }
            break;
        }
    }
    // Values are written after the rows are placed, so a deleted record that has just come back
    // also gets what was read for it.
    for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
        if (it.value() != TReread::Found || store->PositionOf(it.key()) < 0)
            continue;
        const QHash<int, QVariant> &read = values.value(it.key());
        for (auto v = read.cbegin(); v != read.cend(); ++v)
            store->SetValue(v.key(), it.key(), v.value());
        changed = true;
    }
    if (changed) {
        // The cursor follows its record by id through the shifts. If that record left, the old
        // position is kept, within range.
        if (current >= 0 && store->PositionOf(current) >= 0)
            m_position = store->PositionOf(current);
        const qint64 count = store->RecordCount();
        m_position = count > 0 ? std::clamp<qint64>(m_position, 0, count - 1) : -1;
        m_eof = m_bof = count == 0;
        NotifyDataChanged();
    }
    // Rows that could not be checked were left as they are; listeners are told that they may not
    // match the server.
    if (notKnown)
        emit rowsMayDiffer();
}

// Undoes the noted writes from memory, without asking the server. A record inserted, then updated,
// then deleted in the transaction is placed back, gets its earlier values and is finally removed,
// which leaves the result as it was before.
void TFDQuery::putBack(const std::vector<TWritten> &written)
{
    TDBResultSet *store = Result();
    const TRecordId current = CurrentRecord();
    bool changed = false;
    // The last first: each one's position is that of the result as it was
    // then.
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
        const TWritten &w = *it;
        const qint64 p = store->PositionOf(w.record);
        switch (w.kind) {
        case TWritten::Kind::Inserted:
            if (p < 0)
                break;
            // The edit has to end before its record goes, or the edit state would point at a
            // record no longer in the result.
            if (m_state != dsBrowse && w.record == m_editRecord)
                Cancel();
            store->DeleteRecords({p});
            changed = true;
            break;
        case TWritten::Kind::Updated:
            if (!w.before)
                break;
            for (int c = 0; c < store->ColumnCount(); ++c) {
                // A record being edited keeps what is typed: the values it
                // was taken from are the server's again.
                if (m_state == dsEdit && w.record == m_editRecord && m_before) {
                    // The saved copy is corrected for all columns, so a later Cancel() restores
                    // the values from before the rolled back write. Columns already typed into
                    // keep their text on screen.
                    m_before->CopyValue(c, 0, *w.before, 0);
                    if (m_changedColumns.contains(c))
                        continue;
                }
                store->CopyValue(c, w.record, *w.before, 0);
            }
            changed = true;
            break;
        case TWritten::Kind::Deleted:
            if (p >= 0)
                break;
            store->PlaceRecords(std::clamp<qint64>(w.position, 0, store->RecordCount()), {w.record});
            changed = true;
            break;
        }
    }
    if (!changed)
        return;
    if (current >= 0 && store->PositionOf(current) >= 0)
        m_position = store->PositionOf(current);
    const qint64 count = store->RecordCount();
    m_position = count > 0 ? std::clamp<qint64>(m_position, 0, count - 1) : -1;
    m_eof = m_bof = count == 0;
    NotifyDataChanged();
}

// --- Record editing ------------------------------------------------------------

void TFDQuery::setState(TDataSetState state)
{
    if (state == m_state)
        return;
    m_state = state;
    // Going back to browsing discards the edit record, its changed columns and the saved copy.
    // Whatever needs them, such as noting the write in Post(), has to run before this.
    if (state == dsBrowse) {
        m_editRecord = -1;
        m_modified = false;
        m_changedColumns.clear();
        m_before.reset();
    }
    emit stateChanged();
}

void TFDQuery::Edit()
{
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    if (!CanModify() || !m_postHandler)
        throw usageError(QStringLiteral("この結果セットは変更できません。"));
    const TRecordId record = CurrentRecord();
    if (record < 0)
        throw usageError(QStringLiteral("編集するレコードがありません。"));
    TDBResultSet *store = Result();
    // A one-row copy of the record as it is before the edit. Cancel() restores from it, the post
    // handler receives it, and after posting it is kept for a rollback.
    m_before = std::make_unique<TDBResultSet>(store->Columns());
    for (int c = 0; c < store->ColumnCount(); ++c)
        m_before->AppendCopy(c, *store, record);
    m_before->EndRow();
    m_editRecord = record;
    m_modified = false;
    m_changedColumns.clear();
    setState(dsEdit);
}

void TFDQuery::insertAt(qint64 position)
{
    if (!CanModify() || !m_postHandler)
        throw usageError(QStringLiteral("この結果セットは変更できません。"));
    // The previous edit is settled before the new record is made, as the edit record and saved
    // copy have room for one edit.
    CheckBrowseMode();
    TDBResultSet *store = Result();
    if (m_bulk) {
        m_editRecord = store->NewRecord();
    } else {
        // Clamped after the edit was settled, which may have removed a row. With 4 rows and an
        // untouched new one, Append() passes 5; the new one is cancelled, 4 rows remain and the
        // position becomes 4.
        position = qBound<qint64>(0, position, store->RecordCount());
        m_editRecord = store->InsertRecord(position);
        m_position = position;
        m_eof = m_bof = false;
    }
    m_modified = false;
    m_changedColumns.clear();
    m_before.reset();
    setState(dsInsert);
    // In a bulk insert the placed rows have not changed yet, so listeners are told at the end.
    if (!m_bulk)
        NotifyDataChanged();
}

void TFDQuery::Insert()
{
    // The new record takes the current position and pushes the current one down; an empty result
    // starts at 0.
    insertAt(m_position < 0 ? 0 : m_position);
}

void TFDQuery::Append()
{
    insertAt(RecordCount());
}

// The one way in for field values. It needs an edit or insert to be open and writes straight into
// the result, so the value shows before it is posted.
void TFDQuery::writeField(int column, const QVariant &value)
{
    if (m_state != dsEdit && m_state != dsInsert)
        throw usageError(QStringLiteral("データセットが編集モードではありません。"));
    TDBResultSet *store = Result();
    // Each column is listed once however often it is written. Post() hands the list to the handler
    // and Cancel() uses it to restore.
    if (!m_changedColumns.contains(column))
        m_changedColumns.append(column);
    store->SetValue(column, m_editRecord, value);
    m_modified = true;
    // Listeners know fields by display index, which may differ from the column after a reorder.
    int index = -1;
    for (const auto &f : m_fields) {
        if (f->m_column == column)
            index = f->m_index;
    }
    NotifyRecordChanged(index);
}

// Sends the pending edit or insert to the handler and returns to browsing. If the handler raises,
// the state, the typed values and the saved copy stay, so the caller can correct the record and
// post again or cancel.
void TFDQuery::Post()
{
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    // Listeners write what is still being typed into the record now, so this has to come before
    // m_modified is tested.
    emit updateRecord();
    // An edit without changes ends without calling the handler. An insert without changes is still
    // posted here; CheckBrowseMode() is what drops those.
    if (m_state == dsEdit && !m_modified) {
        setState(dsBrowse);
        return;
    }
    if (!m_postHandler)
        throw usageError(QStringLiteral("この結果セットは変更できません。"));
    TPostRequest request;
    request.record = m_editRecord;
    request.inserting = m_state == dsInsert;
    request.changedColumns = m_changedColumns;
    request.before = m_before.get();
    m_postHandler(this, request);
    if (m_bulk && request.inserting)
        m_bulkRecords.push_back(m_editRecord);
    // The saved copy passes to the noted write only after the handler has used it through a plain
    // pointer. The position is -1 because inserts and updates are undone by record id.
    noteWritten({{request.inserting ? TWritten::Kind::Inserted : TWritten::Kind::Updated, m_editRecord,
                  heldTransaction(), -1, std::shared_ptr<const TDBResultSet>(std::move(m_before))}});
    setState(dsBrowse);
    NotifyRecordChanged(-1);
    emit afterPost();
}

// An insert leaves the result and an edit gets the old values of its changed columns back. Neither
// calls a handler.
void TFDQuery::Cancel()
{
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    TDBResultSet *store = Result();
    if (m_state == dsInsert) {
        // A bulk record has no position: it is simply never placed.
        if (!m_bulk) {
            const qint64 p = store->PositionOf(m_editRecord);
            if (p >= 0)
                store->DeleteRecord(p);
        }
    } else if (m_before) {
        for (int c : std::as_const(m_changedColumns))
            store->CopyValue(c, m_editRecord, *m_before, 0);
    }
    setState(dsBrowse);
    NotifyDataChanged();
}

// Settles a pending edit before a move or another command. A new record nobody wrote to is
// dropped; otherwise Post() decides. The signal comes first because a listener may still write a
// typed value, which makes the record count as modified.
void TFDQuery::CheckBrowseMode()
{
    if (m_state == dsEdit || m_state == dsInsert)
        emit updateRecord();
    if (m_state == dsInsert && !m_modified)
        Cancel();
    else if (m_state == dsEdit || m_state == dsInsert)
        Post();
}

void TFDQuery::BeginBulkInsert()
{
    if (m_bulk || !m_active)
        return;
    // Settled before m_bulk is set, because Cancel() does not remove a placed row during a bulk
    // insert, and a pending new record has a place already.
    CheckBrowseMode();
    m_bulk = true;
    m_bulkPosition = m_position < 0 ? 0 : m_position;
    m_bulkRecords.clear();
}

// Places the collected records as one block where the cursor stood when the bulk insert began.
// With start 3 and 4 records they take positions 3 to 6, and 6 becomes current.
void TFDQuery::endBulkRecords()
{
    TDBResultSet *store = Result();
    std::vector<TRecordId> records;
    records.swap(m_bulkRecords);
    const bool pending = m_state == dsInsert;
    // A record still being inserted is placed with the rest and stays in insert state. From here
    // on CurrentRecord() finds it by position, as m_bulk is off.
    if (pending)
        records.push_back(m_editRecord);
    m_bulk = false;
    if (!store || records.empty())
        return;
    store->PlaceRecords(m_bulkPosition, records);
    // The last record placed is current: the one still being inserted, or
    // the last one posted.
    m_position = m_bulkPosition + qint64(records.size()) - 1;
    m_eof = m_bof = false;
}

void TFDQuery::EndBulkInsert()
{
    if (!m_bulk)
        return;
    endBulkRecords();
    NotifyDataChanged();
}

void TFDQuery::DisableControls()
{
    // Calls nest: signals resume when EnableControls() has been called as often as this.
    ++m_disableCount;
}

void TFDQuery::EnableControls()
{
    if (m_disableCount == 0)
        return;
    if (--m_disableCount > 0)
        return;
    // A layout change also counts as a data change, so dataSetChanged follows layoutChanged. Each
    // flag is cleared before its signal, so that a change a listener makes while controls are
    // disabled again is marked anew.
    if (m_layoutChangedWhileDisabled) {
        m_layoutChangedWhileDisabled = false;
        m_changedWhileDisabled = true;
        emit layoutChanged();
    }
    if (m_changedWhileDisabled) {
        m_changedWhileDisabled = false;
        emit dataSetChanged();
    }
}

void TFDQuery::NotifyDataChanged()
{
    const qint64 count = RecordCount();
    // Brings the position back into range after rows came or went: 5 with 5 rows left becomes 4,
    // any position in an empty result becomes -1, and -1 with rows present becomes 0.
    if (m_position >= count)
        m_position = count - 1;
    if (m_position < 0 && count > 0)
        m_position = 0;
    if (m_disableCount > 0)
        m_changedWhileDisabled = true;
    else
        emit dataSetChanged();
}

void TFDQuery::NotifyLayoutChanged()
{
    if (!m_active)
        return;
    if (m_disableCount > 0)
        m_layoutChangedWhileDisabled = true;
    else
        emit layoutChanged();
}

// Tells of a change in one field, or in the whole record for -1, as Post() passes. While controls
// are disabled this turns into a single dataSetChanged later, and the field index is not kept.
void TFDQuery::NotifyRecordChanged(int fieldIndex)
{
    if (m_disableCount > 0)
        m_changedWhileDisabled = true;
    else
        emit recordChanged(fieldIndex);
}
