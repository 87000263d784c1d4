#include "controls/zkdbgrid_edit.h"

#include "core/dsqlserver.h"
#include "core/zksub_text.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbedit.h"
#include "platform/db/dbsql.h"
#include "platform/db/dbtext.h"
#include "sqleditor/zksub_parse.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

// --- Columns and table -------------------------------------------------------------

bool TDBEditColumn::Comparable() const
{
    static const QSet<QString> never{QStringLiteral("text"),        QStringLiteral("ntext"),
                                     QStringLiteral("image"),       QStringLiteral("xml"),
                                     QStringLiteral("float"),       QStringLiteral("real"),
                                     QStringLiteral("sql_variant"), QStringLiteral("geography"),
                                     QStringLiteral("geometry"),    QStringLiteral("hierarchyid")};
    return type.size >= 0 && !never.contains(type.typeName);
}

int TDBEditTable::ColumnOfField(int field) const
{
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns.at(i).field == field)
            return int(i);
    }
    return -1;
}

// --- Statements ----------------------------------------------------------------------

namespace {

// Column and table names come from the result's catalogue information.
QString quoted(const QString &name)
{
    return QuoteName(name);
}

// The type a returned value is declared with in the table variable: a
// rowversion cannot be written into one.
QString declaredType(const TDBEditColumn &c)
{
    return c.rowversion ? QStringLiteral("binary(8)") : c.type.sqlTypeText();
}

// "?" or "CAST(? AS type)", with the parameter added. A text written to a
// column goes as it is: the server converts it in the column's own
// collation and refuses what does not fit, where a CAST would cut it
// silently and convert it through the session database's code page. A
// value that finds a row keeps the CAST: it came from the row, and the
// comparison in the column's type keeps the index seek.
QString marker(const TDBEditColumn &c, const TDBResultSet &store, TRecordId record, QList<TDBParamValue> *params,
               bool written = false)
{
    params->append(CellParamValue(store, c.field, record));
    if (!ParamNeedsCast(c.type) || (written && c.type.storage == TDBStorage::Text))
        return QStringLiteral("?");
    return QStringLiteral("CAST(? AS %1)").arg(c.type.sqlTypeText());
}

QString whereClause(const TDBEditTable &table, const TDBResultSet &store, TRecordId record,
                    QList<TDBParamValue> *params)
{
    QStringList terms;
    for (int i : table.where) {
        const TDBEditColumn &c = table.columns.at(i);
        if (store.IsNull(c.field, record))
            terms << quoted(c.name) + QLatin1String(" IS NULL");
        else
            terms << quoted(c.name) + QLatin1String(" = ") + marker(c, store, record, params);
    }
    return terms.join(QLatin1String(" AND "));
}

QList<int> returnedColumns(const TDBEditTable &table)
{
    QList<int> list;
    for (qsizetype i = 0; i < table.columns.size(); ++i) {
        if (table.columns.at(i).field >= 0)
            list << int(i);
    }
    return list;
}

// The statement inside its own transaction (or a savepoint in one already
// open), undone when it touched more than one row; the row count first,
// then the returned values.
QString wrap(const TDBEditTable &table, const QString &statement, const QList<int> &returned)
{
    QString sql =
        table.legacyBatch
            ? QStringLiteral("DECLARE @zk_rows int, @zk_tran int;\nSET @zk_rows = 0;\nSET @zk_tran = @@TRANCOUNT;\n")
            : QStringLiteral("DECLARE @zk_rows int = 0, @zk_tran int = @@TRANCOUNT;\n");
    QStringList declared, selected;
    for (int i : returned) {
        const TDBEditColumn &c = table.columns.at(i);
        declared << quoted(c.name) + QLatin1Char(' ') + declaredType(c) + QLatin1String(" NULL");
        selected << quoted(c.name);
    }
    if (!returned.isEmpty())
        sql += QStringLiteral("DECLARE @zk_out TABLE (%1);\n").arg(declared.join(QLatin1String(", ")));
    sql +=
        QStringLiteral(
            "IF @zk_tran = 0 BEGIN TRANSACTION ELSE SAVE TRANSACTION zk_row;\n"
            "BEGIN TRY\n"
            "%1;\n"
            "SET @zk_rows = @@ROWCOUNT;\n"
            "END TRY\n"
            "BEGIN CATCH\n"
            "IF @zk_tran = 0 AND @@TRANCOUNT > 0 ROLLBACK TRANSACTION ELSE IF XACT_STATE() = 1 ROLLBACK TRANSACTION zk_row;\n"
            "%2\n"
            "END CATCH;\n"
            "IF @zk_rows > 1 BEGIN IF @zk_tran = 0 ROLLBACK TRANSACTION ELSE ROLLBACK TRANSACTION zk_row END\n"
            "ELSE IF @zk_tran = 0 COMMIT TRANSACTION;\n"
            "SELECT @zk_rows AS zk_rows;")
            .arg(statement,
                 // The caught error's text raised again (its number becomes
                 // 50000). RAISERROR does not end the batch as THROW does:
                 // the batch returns, or its commit would run with no
                 // transaction and lead the message with its own error.
                 table.legacyBatch ? QStringLiteral("DECLARE @zk_error nvarchar(2048);\n"
                                                    "SET @zk_error = ERROR_MESSAGE();\n"
                                                    "RAISERROR(N'%s', 16, 1, @zk_error);\n"
                                                    "RETURN;")
                                   : QStringLiteral("THROW;"));
    if (!returned.isEmpty())
        sql += QStringLiteral("\nSELECT %1 FROM @zk_out WHERE @zk_rows = 1;").arg(selected.join(QLatin1String(", ")));
    return sql;
}

QString outputClause(const TDBEditTable &table, const QList<int> &returned)
{
    QStringList list;
    for (int i : returned)
        list << QLatin1String("inserted.") + quoted(table.columns.at(i).name);
    return QStringLiteral(" OUTPUT %1 INTO @zk_out").arg(list.join(QLatin1String(", ")));
}

// Table columns written from these result columns, once each, in order.
QList<int> writtenColumns(const TDBEditTable &table, const QList<int> &changed)
{
    QList<int> list;
    for (int f : changed) {
        const int i = table.ColumnOfField(f);
        if (i >= 0 && table.columns.at(i).Writable() && !list.contains(i))
            list << i;
    }
    return list;
}

} // namespace

TDBEditStatement BuildInsertStatement(const TDBEditTable &table, const TDBResultSet &store, TRecordId record,
                                      const QList<int> &changed)
{
    TDBEditStatement s;
    s.returned = returnedColumns(table);
    const QList<int> written = writtenColumns(table, changed);
    QString statement = QStringLiteral("INSERT INTO ") + table.name;
    if (written.isEmpty()) {
        statement += outputClause(table, s.returned) + QLatin1String(" DEFAULT VALUES");
    } else {
        QStringList names, values;
        for (int i : written) {
            names << quoted(table.columns.at(i).name);
            values << marker(table.columns.at(i), store, record, &s.params, true);
        }
        statement += QStringLiteral(" (%1)").arg(names.join(QLatin1String(", "))) + outputClause(table, s.returned)
                     + QStringLiteral(" VALUES (%1)").arg(values.join(QLatin1String(", ")));
    }
    s.sql = wrap(table, statement, s.returned);
    return s;
}

TDBEditStatement BuildUpdateStatement(const TDBEditTable &table, const TDBResultSet &store, TRecordId record,
                                      const QList<int> &changed, const TDBResultSet *before)
{
    TDBEditStatement s;
    s.returned = returnedColumns(table);
    QStringList sets;
    for (int i : writtenColumns(table, changed))
        sets << quoted(table.columns.at(i).name) + QLatin1String(" = ")
                    + marker(table.columns.at(i), store, record, &s.params, true);
    const QString where =
        before ? whereClause(table, *before, 0, &s.params) : whereClause(table, store, record, &s.params);
    const QString statement = QStringLiteral("UPDATE %1 SET %2").arg(table.name, sets.join(QLatin1String(", ")))
                              + outputClause(table, s.returned) + QLatin1String(" WHERE ") + where;
    s.sql = wrap(table, statement, s.returned);
    return s;
}

TDBEditStatement BuildDeleteStatement(const TDBEditTable &table, const TDBResultSet &store, TRecordId record)
{
    TDBEditStatement s;
    const QString statement =
        QStringLiteral("DELETE FROM %1 WHERE ").arg(table.name) + whereClause(table, store, record, &s.params);
    s.sql = wrap(table, statement, {});
    return s;
}

TDBBatch RunEditStatement(TFDConnection &connection, const TDBEditStatement &statement)
{
    TDBRequest request{statement.sql, statement.params, true};
    request.keepsTransaction = true;
    request.userChange = true;
    TDBBatch batch = connection.Execute(request);
    qint64 rows = -1;
    if (!batch.results.empty() && batch.results.front()->RecordCount() > 0)
        rows = batch.results.front()->AsInt64(0, 0);
    if (rows == 0)
        throw EDBError(
            TDBErrorKind::Server,
            QStringLiteral("対象の行が見つかりません。ほかのユーザーが変更または削除した可能性があります。"));
    if (rows != 1)
        throw EDBError(TDBErrorKind::Server, QStringLiteral("対象の行が %1 行あるため、変更を取り消しました。")
                                                 .arg(rows < 0 ? QStringLiteral("?") : QString::number(rows)));
    return batch;
}

// --- Catalogue ---------------------------------------------------------------------

QString EditTableCatalogSql(const QString &database)
{
    // Another database's catalogue is read through its own views; the
    // schema is joined there too, since SCHEMA_NAME reads the session's.
    const QString db = database.isEmpty() ? QString() : QuoteName(database) + QLatin1Char('.');
    return QStringLiteral(
               "DECLARE @zk_id int = OBJECT_ID(?);\n"
               "SELECT o.type, s.name AS schema_name, o.name, DB_NAME() AS session_database FROM %1sys.objects o JOIN %1sys.schemas s ON s.schema_id = o.schema_id WHERE o.object_id = @zk_id;\n"
               "SELECT c.name, TYPE_NAME(c.system_type_id) AS type_name, c.max_length, c.precision, c.scale, c.is_identity, c.is_computed\n"
               "FROM %1sys.columns c WHERE c.object_id = @zk_id ORDER BY c.column_id;\n"
               "SELECT i.index_id, i.is_primary_key, c.name\n"
               "FROM %1sys.indexes i\n"
               "JOIN %1sys.index_columns ic ON ic.object_id = i.object_id AND ic.index_id = i.index_id\n"
               "JOIN %1sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id\n"
               "WHERE i.object_id = @zk_id AND i.is_unique = 1 AND i.is_disabled = 0 AND i.has_filter = 0 AND ic.is_included_column = 0\n"
               "ORDER BY i.is_primary_key DESC, i.index_id, ic.key_ordinal;")
        .arg(db);
}

namespace {

QString cellText(const TDBResultSet &r, int column, qint64 position)
{
    return r.Value(column, r.RecordId(position)).toString();
}

QStringList nameParts(const QString &name);

} // namespace

std::shared_ptr<TDBEditTable> LoadEditTable(TFDConnection &connection, const TDBResultSource &source,
                                            const TDBResultSet &result)
{
    const QString objectName = source.object.trimmed();
    const QStringList parts = nameParts(objectName);
    // A local temporary table is the session's own: tempdb's catalogue
    // knows it by a padded name no statement can use, so it is written by
    // the name the statement gave it. A temporary table is looked up in
    // tempdb by its own name alone, whatever database and schema the name
    // came with ([tempdb].[dbo].[##g] from the server's description).
    const bool temp = parts.constLast().startsWith(QLatin1Char('#'));
    const QString lookup = temp ? QStringLiteral("tempdb..") + quoted(parts.constLast()) : objectName;
    const QString database = temp ? QStringLiteral("tempdb") : source.database;
    TDBBatch batch = connection.Execute({EditTableCatalogSql(database), {{lookup, ftWideString}}, true}, true);
    if (batch.results.size() < 3)
        return nullptr;
    const TDBResultSet &object = *batch.results[0];
    const TDBResultSet &columns = *batch.results[1];
    const TDBResultSet &keys = *batch.results[2];
    if (object.RecordCount() != 1)
        return nullptr;
    const QString type = cellText(object, 0, 0).trimmed().toUpper();
    if (type != QLatin1String("U") && type != QLatin1String("V"))
        return nullptr;
    auto table = std::make_shared<TDBEditTable>();
    if (temp) {
        table->name = quoted(parts.constLast());
    } else {
        // Written with the database it was read in, whatever database the
        // session is in when a record is written.
        const QString written = database.isEmpty() && object.ColumnCount() > 3 ? cellText(object, 3, 0) : database;
        if (written.isEmpty())
            return nullptr;
        table->name = quoted(written) + QLatin1Char('.') + quoted(cellText(object, 1, 0)) + QLatin1Char('.')
                      + quoted(cellText(object, 2, 0));
    }
    for (qint64 r = 0; r < columns.RecordCount(); ++r) {
        const TRecordId id = columns.RecordId(r);
        TDBEditColumn c;
        c.name = columns.Value(0, id).toString();
        const QString typeName = columns.Value(1, id).toString().toLower();
        int size = int(columns.AsInt64(2, id));
        if (size > 0 && (typeName == QLatin1String("nvarchar") || typeName == QLatin1String("nchar")))
            size /= 2;
        c.type = DescribeColumn(c.name, typeName, size, int(columns.AsInt64(3, id)), int(columns.AsInt64(4, id)));
        c.identity = columns.AsBool(5, id);
        c.computed = columns.AsBool(6, id);
        c.rowversion = typeName == QLatin1String("timestamp");
        table->columns << c;
    }
    // Each result column to the column its source names; one that shows
    // a column another result column already shows stays read-only.
    bool anyWritable = false;
    for (int f = 0; f < result.ColumnCount(); ++f) {
        const QString name = source.columns.value(f);
        if (name.isEmpty())
            continue;
        for (TDBEditColumn &c : table->columns) {
            if (c.field < 0 && c.name.compare(name, Qt::CaseInsensitive) == 0) {
                c.field = f;
                anyWritable |= c.Writable();
                break;
            }
        }
    }
    if (!anyWritable)
        return nullptr;
    // The primary key, else the first unique index wholly in the result.
    QMap<qint64, QList<int>> indexes;
    QList<qint64> order;
    for (qint64 r = 0; r < keys.RecordCount(); ++r) {
        const TRecordId id = keys.RecordId(r);
        const qint64 index = keys.AsInt64(0, id);
        if (!order.contains(index))
            order << index;
        const QString name = keys.Value(2, id).toString();
        int column = -1;
        for (qsizetype i = 0; i < table->columns.size(); ++i) {
            if (table->columns.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
                column = int(i);
        }
        indexes[index] << column;
    }
    for (qint64 index : std::as_const(order)) {
        const QList<int> &cols = indexes[index];
        const bool inResult =
            std::all_of(cols.begin(), cols.end(), [&](int c) { return c >= 0 && table->columns.at(c).field >= 0; });
        if (inResult) {
            table->where = cols;
            table->unique = true;
            break;
        }
    }
    if (table->where.isEmpty()) {
        for (qsizetype i = 0; i < table->columns.size(); ++i) {
            if (table->columns.at(i).field >= 0 && table->columns.at(i).Comparable())
                table->where << int(i);
        }
    }
    if (table->where.isEmpty())
        return nullptr;
    return table;
}

// --- The writer ----------------------------------------------------------------------

namespace {

// A returned cell as the store takes it back without a lost digit: dates
// and times below the millisecond as their exact text.
QVariant exactValue(const TDBResultSet &values, int column, TRecordId row)
{
    if (values.IsNull(column, row))
        return {};
    switch (values.Column(column).storage) {
    case TDBStorage::Time: return dbtext::IsoTime(values.Ticks(column, row), 7);
    case TDBStorage::DateTime: return dbtext::IsoDateTime(values.Ticks(column, row), 7);
    case TDBStorage::DateTimeOffset:
        return dbtext::IsoDateTimeOffset(values.Ticks(column, row), values.OffsetMinutes(column, row), 7);
    default: return values.Value(column, row);
    }
}

// The values the server keeps, into the record.
void takeReturned(TDBResultSet &store, TRecordId record, const TDBEditTable &table, const TDBEditStatement &s,
                  const TDBBatch &batch)
{
    if (batch.results.size() < 2 || s.returned.isEmpty())
        return;
    const TDBResultSet &values = *batch.results[1];
    if (values.RecordCount() < 1)
        return;
    const TRecordId row = values.RecordId(0);
    for (int c = 0; c < s.returned.size() && c < values.ColumnCount(); ++c) {
        const TDBEditColumn &column = table.columns.at(s.returned.at(c));
        store.SetValue(column.field, record, exactValue(values, c, row));
    }
}

// Runs one write of the grid. Inside a transaction the program did not
// open (AutoTran's, the driver's, the user's) it runs with XACT_ABORT OFF
// under its savepoint, so that a refusal or ESC undoes only the write; the
// session's setting comes back afterwards. A write that failed leaves the
// session as it was: a transaction of its own that a stop left open is
// rolled back, and one the server ended (told with the error) begins
// again ahead of the next statement.
TDBBatch runWrite(TFDConnection &con, const TDBEditStatement &s)
{
    const bool held = con.InTransaction();
    try {
        TFDXactAbortOff off(con);
        return RunEditStatement(con, s);
    } catch (...) {
        try {
            if (!held && con.TransactionOpener() == TFDConnection::Opener::Program)
                con.Rollback();
        } catch (const std::exception &) {
            // The write's error is the one the user reads.
        }
        throw;
    }
}

// The server's values of a written record, found by its values now or,
// where that finds none, by its values before the edit. A row another
// session holds locked is not waited for (NOWAIT): it is not known then.
// No transaction is begun for the read; in one already held it reads what
// that transaction sees, with XACT_ABORT off so that the lock's refusal
// ends only the read.
TFDQuery::TReread rereadRecord(TFDConnection &con, const TDBEditTable &table, const TDBResultSet &store,
                               TRecordId record, const TDBResultSet *before, QHash<int, QVariant> *values)
{
    // Under the user's IMPLICIT_TRANSACTIONS a read of a table outside a
    // transaction would begin one that nothing then ends.
    if (con.MayBeImplicit() && !con.InTransaction())
        return TFDQuery::TReread::NotKnown;
    const QList<int> columns = returnedColumns(table);
    QStringList names;
    for (int i : columns)
        names << quoted(table.columns.at(i).name);
    const auto find = [&](const TDBResultSet &from, TRecordId row) -> std::optional<bool> {
        QList<TDBParamValue> params;
        const QString where = whereClause(table, from, row, &params);
        const QString sql = QStringLiteral("SELECT TOP (1) %1 FROM %2 WITH (NOWAIT) WHERE %3")
                                .arg(names.join(QLatin1String(", ")), table.name, where);
        TDBBatch batch;
        try {
            const TFDNoTransaction none(&con);
            TFDXactAbortOff off(con);
            batch = con.Execute({sql, params, true});
        } catch (const EDBError &e) {
            // The server's refusal (a lock another session holds) leaves
            // this row not known; a stop or a lost link ends the reading.
            if (e.Kind() != TDBErrorKind::Server)
                throw;
            qInfo("a written row was not read again: %s", e.what());
            return std::nullopt;
        }
        if (batch.results.empty())
            return std::nullopt;
        const TDBResultSet &r = *batch.results.front();
        if (r.RecordCount() < 1)
            return false;
        const TRecordId found = r.RecordId(0);
        for (qsizetype c = 0; c < columns.size() && c < r.ColumnCount(); ++c)
            values->insert(table.columns.at(columns.at(c)).field, exactValue(r, int(c), found));
        return true;
    };
    const std::optional<bool> now = find(store, record);
    if (!now)
        return TFDQuery::TReread::NotKnown;
    if (*now)
        return TFDQuery::TReread::Found;
    if (before) {
        const std::optional<bool> then = find(*before, 0);
        if (!then)
            return TFDQuery::TReread::NotKnown;
        if (*then)
            return TFDQuery::TReread::Found;
    }
    return TFDQuery::TReread::Gone;
}

} // namespace

void InstallRecordWriter(TFDQuery &query, std::shared_ptr<TDBEditTable> table)
{
    for (int i = 0; i < query.FieldCount(); ++i) {
        TField *f = query.Fields(i);
        const int c = table->ColumnOfField(f->FieldNo() - 1);
        if (c < 0 || !table->columns.at(c).Writable())
            f->SetReadOnly(true);
    }
    query.SetPostHandler([table](TFDQuery *q, const TFDQuery::TPostRequest &request) {
        TFDConnection *con = q->Connection();
        if (!con)
            throw EDBError(TDBErrorKind::Usage, QStringLiteral("クエリにデータベース接続が設定されていません。"));
        TDBResultSet &store = *q->Result();
        const TDBEditStatement s =
            request.inserting
                ? BuildInsertStatement(*table, store, request.record, request.changedColumns)
                : BuildUpdateStatement(*table, store, request.record, request.changedColumns, request.before);
        const TDBBatch batch = runWrite(*con, s);
        takeReturned(store, request.record, *table, s, batch);
    });
    query.SetDeleteHandler([table](TFDQuery *q, TRecordId record) {
        TFDConnection *con = q->Connection();
        if (!con)
            throw EDBError(TDBErrorKind::Usage, QStringLiteral("クエリにデータベース接続が設定されていません。"));
        runWrite(*con, BuildDeleteStatement(*table, *q->Result(), record));
    });
    query.SetRereadHandler(
        [table](TFDQuery *q, TRecordId record, const TDBResultSet *before, QHash<int, QVariant> *values) {
            TFDConnection *con = q->Connection();
            if (!con || !con->Connected() || table->where.isEmpty())
                return TFDQuery::TReread::NotKnown;
            return rereadRecord(*con, *table, *q->Result(), record, before, values);
        });
}

// --- Which results are editable ------------------------------------------------------

namespace {

// Words outside literals, quoted names and comments, upper-cased, each with
// whether "(" follows it.
struct Word
{
    QString text;
    bool call = false;
};

// Past a quoted literal or name whose opening character stands at i
// (a doubled closing character stays inside).
qsizetype pastQuoted(const QString &sql, qsizetype i, QChar close)
{
    const qsizetype n = sql.size();
    for (++i; i < n; ++i) {
        if (sql.at(i) == close) {
            if (i + 1 < n && sql.at(i + 1) == close) {
                ++i;
                continue;
            }
            break;
        }
    }
    return i + 1;
}

// Past a comment starting at i; i itself when none starts there.
qsizetype pastComment(const QString &sql, qsizetype i)
{
    const qsizetype n = sql.size();
    if (sql.at(i) == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
        while (i < n && sql.at(i) != QLatin1Char('\n'))
            ++i;
    } else if (sql.at(i) == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
        const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
        i = end < 0 ? n : end + 2;
    }
    return i;
}

QChar closingOf(QChar open)
{
    return open == QLatin1Char('[') ? QLatin1Char(']') : open;
}

bool opensQuote(QChar c)
{
    return c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[');
}

QList<Word> wordsOf(const QString &sql)
{
    QList<Word> words;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (opensQuote(c)) {
            i = pastQuoted(sql, i, closingOf(c));
        } else if (const qsizetype past = pastComment(sql, i); past != i) {
            i = past;
        } else if (c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('#') || c == QLatin1Char('@')) {
            const qsizetype start = i;
            while (i < n
                   && (sql.at(i).isLetterOrNumber() || sql.at(i) == QLatin1Char('_') || sql.at(i) == QLatin1Char('#')
                       || sql.at(i) == QLatin1Char('@') || sql.at(i) == QLatin1Char('$')))
                ++i;
            Word w{sql.mid(start, i - start).toUpper()};
            qsizetype j = i;
            while (j < n && sql.at(j).isSpace())
                ++j;
            w.call = j < n && sql.at(j) == QLatin1Char('(');
            words << w;
        } else if (c == QLatin1Char(';')) {
            words << Word{QStringLiteral(";")};
            ++i;
        } else {
            ++i;
        }
    }
    return words;
}

// Name parts of "a.b.c" with brackets and quotes respected, unbracketed.
QStringList nameParts(const QString &name)
{
    QStringList parts;
    QString part;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            for (++i; i < name.size(); ++i) {
                if (name.at(i) == close) {
                    if (i + 1 < name.size() && name.at(i + 1) == close) {
                        part += close;
                        ++i;
                        continue;
                    }
                    break;
                }
                part += name.at(i);
            }
        } else if (c == QLatin1Char('.')) {
            parts << part;
            part.clear();
        } else if (!c.isSpace()) {
            part += c;
        }
    }
    parts << part;
    return parts;
}

// The statement's own words and commas (outside literals, quoted names,
// comments and parentheses), where each stands.
struct TopLevelMark
{
    qsizetype start = 0;
    qsizetype end = 0;
    bool comma = false;

    bool Is(const QString &sql, QLatin1StringView word) const
    {
        return !comma && QStringView(sql).mid(start, end - start).compare(word, Qt::CaseInsensitive) == 0;
    }
};

QList<TopLevelMark> topLevelMarks(const QString &sql)
{
    QList<TopLevelMark> marks;
    const qsizetype n = sql.size();
    int depth = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (opensQuote(c)) {
            i = pastQuoted(sql, i, closingOf(c));
        } else if (const qsizetype past = pastComment(sql, i); past != i) {
            i = past;
        } else if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
            depth += c == QLatin1Char('(') ? 1 : -1;
            ++i;
        } else if (c == QLatin1Char(',')) {
            if (depth == 0)
                marks << TopLevelMark{i, i + 1, true};
            ++i;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            const qsizetype start = i;
            while (i < n && (sql.at(i).isLetterOrNumber() || QStringLiteral("_#@$").contains(sql.at(i))))
                ++i;
            if (depth == 0)
                marks << TopLevelMark{start, i, false};
        } else {
            ++i;
        }
    }
    return marks;
}

// The object name after the statement's own FROM (not one inside
// parentheses), brackets and quotes kept as written; empty when none.
QString objectAfterFrom(const QString &sql)
{
    for (const TopLevelMark &mark : topLevelMarks(sql)) {
        if (!mark.Is(sql, QLatin1StringView("FROM")))
            continue;
        const qsizetype n = sql.size();
        qsizetype i = mark.end;
        while (i < n && sql.at(i).isSpace())
            ++i;
        // name parts joined by dots
        const qsizetype nameStart = i;
        for (;;) {
            if (i < n && (sql.at(i) == QLatin1Char('[') || sql.at(i) == QLatin1Char('"'))) {
                i = pastQuoted(sql, i, closingOf(sql.at(i)));
            } else {
                while (i < n && (sql.at(i).isLetterOrNumber() || QStringLiteral("_#@$").contains(sql.at(i))))
                    ++i;
            }
            if (i < n && sql.at(i) == QLatin1Char('.')) {
                ++i;
                continue;
            }
            break;
        }
        return sql.mid(nameStart, qMin(i, n) - nameStart).trimmed();
    }
    return {};
}

bool isIdentifierChain(const QString &text)
{
    static const QRegularExpression re(
        QStringLiteral(
            "^\\s*((\\[([^\\]]|\\]\\])*\\]|\"[^\"]*\"|[\\w#@$]+)\\s*\\.\\s*){0,3}(\\[([^\\]]|\\]\\])*\\]|\"[^\"]*\"|[\\w#@$]+)\\s*$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return re.match(text).hasMatch();
}

} // namespace

QString EditableSelectObject(const QString &sql)
{
    const QList<Word> words = wordsOf(sql);
    if (words.isEmpty() || words.first().text != QLatin1String("SELECT"))
        return {};
    static const QSet<QString> refused{
        QStringLiteral("JOIN"),         QStringLiteral("UNION"),      QStringLiteral("EXCEPT"),
        QStringLiteral("INTERSECT"),    QStringLiteral("DISTINCT"),   QStringLiteral("GROUP"),
        QStringLiteral("HAVING"),       QStringLiteral("INTO"),       QStringLiteral("APPLY"),
        QStringLiteral("PIVOT"),        QStringLiteral("UNPIVOT"),    QStringLiteral("COMPUTE"),
        QStringLiteral("FOR"),          QStringLiteral("EXEC"),       QStringLiteral("EXECUTE"),
        QStringLiteral("OPENQUERY"),    QStringLiteral("OPENROWSET"), QStringLiteral("CONTAINSTABLE"),
        QStringLiteral("FREETEXTTABLE")};
    static const QSet<QString> aggregates{QStringLiteral("COUNT"),        QStringLiteral("COUNT_BIG"),
                                          QStringLiteral("SUM"),          QStringLiteral("AVG"),
                                          QStringLiteral("MIN"),          QStringLiteral("MAX"),
                                          QStringLiteral("STDEV"),        QStringLiteral("STDEVP"),
                                          QStringLiteral("VAR"),          QStringLiteral("VARP"),
                                          QStringLiteral("STRING_AGG"),   QStringLiteral("GROUPING"),
                                          QStringLiteral("CHECKSUM_AGG"), QStringLiteral("APPROX_COUNT_DISTINCT")};
    int selects = 0;
    bool option = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const Word &w = words.at(i);
        if (refused.contains(w.text) || (w.call && aggregates.contains(w.text)))
            return {};
        // A USE anywhere in the batch holds after it: the result's catalogue
        // read, its description and every write would run in the other
        // database. Only the query hints USE HINT (...) and USE PLAN of an
        // OPTION clause are let through.
        if (w.text == QLatin1String("OPTION"))
            option = true;
        if (w.text == QLatin1String("USE")) {
            const Word *next = i + 1 < words.size() ? &words.at(i + 1) : nullptr;
            const bool hint =
                option && next
                && ((next->text == QLatin1String("HINT") && next->call) || next->text == QLatin1String("PLAN"));
            if (!hint)
                return {};
        }
        if (w.text == QLatin1String("SELECT"))
            ++selects;
        // Anything after a statement's end is a second statement.
        if (w.text == QLatin1String(";") && i + 1 < words.size())
            return {};
    }
    if (selects != 1)
        return {};
    TzkParseList columns, tables, orderItems;
    QStringList where, group, having;
    QString view;
    try {
        if (ParseSqlTables(sql, columns, tables, orderItems, where, group, having, QStringLiteral("-"), view)
            != sqltSelect)
            return {};
    } catch (const ESQLParseError &) {
        return {};
    }
    if (tables.Count() != 1 || !group.isEmpty() || !having.isEmpty())
        return {};
    // The parser splits bracketed names at blanks: the name is read again here.
    const QString object = objectAfterFrom(sql);
    if (tables.ObjectName(0).trimmed().startsWith(QLatin1Char('(')) || object.isEmpty()
        || object.startsWith(QLatin1Char('@')) || !isIdentifierChain(object))
        return {};
    // Another server is never edited from here; another database is (the
    // data tab names its object with the database).
    if (nameParts(object).size() > 3)
        return {};
    return object;
}

namespace {

// The select list of a SELECT: the text between the keyword (and its TOP
// clause) and the statement's own FROM, cut at its own commas; each item
// as written. Empty when there is none.
QStringList selectItems(const QString &sql)
{
    QStringList items;
    qsizetype itemStart = -1;
    for (const TopLevelMark &mark : topLevelMarks(sql)) {
        if (itemStart < 0) {
            if (mark.Is(sql, QLatin1StringView("SELECT")))
                itemStart = mark.end;
        } else if (mark.comma) {
            items << sql.mid(itemStart, mark.start - itemStart);
            itemStart = mark.end;
        } else if (mark.Is(sql, QLatin1StringView("FROM"))) {
            items << sql.mid(itemStart, mark.start - itemStart);
            break;
        }
    }
    if (!items.isEmpty()) {
        static const QRegularExpression topClause(
            QStringLiteral("^\\s*TOP\\s*(\\([^()]*\\)|\\d+)\\s*(PERCENT\\b\\s*)?(WITH\\s+TIES\\b\\s*)?"),
            QRegularExpression::CaseInsensitiveOption);
        items.first().remove(topClause);
    }
    return items;
}

bool hasComment(const QString &text)
{
    for (qsizetype i = 0; i < text.size();) {
        if (opensQuote(text.at(i)))
            i = pastQuoted(text, i, closingOf(text.at(i)));
        else if (pastComment(text, i) != i)
            return true;
        else
            ++i;
    }
    return false;
}

} // namespace

QStringList BareColumnSources(const QString &sql, const QStringList &resultNames)
{
    QStringList sources(resultNames.size());
    const QStringList items = selectItems(sql);
    if (items.size() == 1 && items.first().trimmed() == QLatin1String("*"))
        return resultNames;
    // A * beside other items stands for columns no position tells.
    const bool star = std::any_of(items.cbegin(), items.cend(),
                                  [](const QString &item) { return item.trimmed().endsWith(QLatin1Char('*')); });
    if (star || items.size() != resultNames.size())
        return sources;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString item = items.at(i).trimmed();
        if (hasComment(item) || !isIdentifierChain(item))
            continue;
        const QString column = nameParts(item).constLast();
        if (column.compare(resultNames.at(i), Qt::CaseInsensitive) == 0)
            sources[i] = column;
    }
    return sources;
}

QString DescribeResultSql()
{
    return QStringLiteral("EXEC sp_describe_first_result_set @tsql = ?, @params = ?, @browse_information_mode = 2");
}

std::optional<TDBResultSource> SourceOfDescription(const TDBResultSet &description, const QStringList &resultNames,
                                                   const QString &statementObject)
{
    auto column = [&](const char *name) {
        for (int c = 0; c < description.ColumnCount(); ++c) {
            if (description.Column(c).name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return c;
        }
        return -1;
    };
    const int hidden = column("is_hidden"), ordinal = column("column_ordinal"), name = column("name"),
              server = column("source_server"), database = column("source_database"), schema = column("source_schema"),
              table = column("source_table"), source = column("source_column");
    if (std::min({hidden, ordinal, name, server, database, schema, table, source}) < 0)
        return std::nullopt;
    auto text = [&](int c, TRecordId row) { return description.Value(c, row).toString(); };
    QMap<qint64, TRecordId> visible; // by ordinal
    QString objectDatabase, objectSchema, objectTable;
    bool traced = false;
    for (qint64 r = 0; r < description.RecordCount(); ++r) {
        const TRecordId row = description.RecordId(r);
        if (!description.IsNull(source, row)) {
            if (!description.IsNull(server, row))
                return std::nullopt;
            const QString db = text(database, row), sch = text(schema, row), tab = text(table, row);
            if (db.isEmpty() || sch.isEmpty() || tab.isEmpty())
                return std::nullopt;
            if (!traced) {
                objectDatabase = db;
                objectSchema = sch;
                objectTable = tab;
                traced = true;
            } else if (db != objectDatabase || sch != objectSchema || tab != objectTable) {
                return std::nullopt;
            }
        }
        if (!description.AsBool(hidden, row)) {
            const qint64 n = description.AsInt64(ordinal, row);
            if (visible.contains(n))
                return std::nullopt;
            visible.insert(n, row);
        }
    }
    if (visible.size() != resultNames.size())
        return std::nullopt;
    TDBResultSource found;
    bool anyTraced = false;
    qsizetype i = 0;
    for (auto it = visible.cbegin(); it != visible.cend(); ++it, ++i) {
        if (text(name, it.value()) != resultNames.at(i))
            return std::nullopt;
        const QString from = text(source, it.value());
        anyTraced = anyTraced || !from.isEmpty();
        found.columns << from;
    }
    if (!anyTraced)
        return std::nullopt;
    if (objectTable.startsWith(QLatin1Char('#')) && !objectTable.startsWith(QLatin1String("##"))) {
        // tempdb knows a local temporary table by its name padded with
        // underscores and a number: the statement's own name serves.
        const QString own = nameParts(statementObject).constLast();
        static const QRegularExpression padding(QStringLiteral("^_+[0-9A-Fa-f]{12}$"));
        if (!own.startsWith(QLatin1Char('#'))
            || !(objectTable.compare(own, Qt::CaseInsensitive) == 0
                 || (objectTable.startsWith(own, Qt::CaseInsensitive)
                     && padding.match(objectTable.mid(own.size())).hasMatch())))
            return std::nullopt;
        found.object = own;
        return found;
    }
    found.object = QuoteName(objectDatabase) + QLatin1Char('.') + QuoteName(objectSchema) + QLatin1Char('.')
                   + QuoteName(objectTable);
    found.database = objectDatabase;
    return found;
}

namespace {

// The property of a connection that keeps its server's version until it
// logs on again.
constexpr const char *ServerVersionProperty = "zkServerMajorVersion";

// The statement as the server ran it: the driver's markers as @P1, @P2 ...
// and their declaration, as the layer bound the query's parameters.
QString statementAsRun(TFDQuery &query, QString *declaration)
{
    declaration->clear();
    if (!query.ParamCreate())
        return query.SQL();
    const TDBMarkers markers = ReplaceParamMarkers(query.SQL());
    if (markers.names.isEmpty())
        return query.SQL();
    QStringList declared;
    for (const QString &name : markers.names) {
        const TFDParam *p = query.FindParam(name);
        if (!p)
            return {};
        const TDBParamValue value{p->Value(), p->DataType() == ftUnknown ? ftWideString : p->DataType(),
                                  p->ParamType() == ptUnknown ? ptInput : p->ParamType(), p->Size() < 0};
        declared << QStringLiteral("@P%1 %2").arg(declared.size() + 1).arg(ParamDeclaration(value));
    }
    *declaration = declared.join(QLatin1String(", "));
    return NumberDriverMarkers(markers.text);
}

// What the server says of the open result's columns; empty when it cannot
// say or the answer does not fit.
std::optional<TDBResultSource> describeResult(TFDConnection &connection, TFDQuery &query, const QString &object)
{
    QString declaration;
    const QString statement = statementAsRun(query, &declaration);
    if (statement.isEmpty())
        return std::nullopt;
    const TDBBatch batch = connection.Execute(
        {DescribeResultSql(),
         {{statement, ftWideString}, {declaration.isEmpty() ? QVariant() : QVariant(declaration), ftWideString}},
         true},
        true);
    if (batch.results.empty())
        return std::nullopt;
    const TDBResultSet &result = *query.Result();
    QStringList names;
    for (int i = 0; i < result.ColumnCount(); ++i)
        names << result.Column(i).name;
    return SourceOfDescription(*batch.results.front(), names, object);
}

} // namespace

int ServerMajorVersion(TFDConnection &connection)
{
    const QVariant known = connection.property(ServerVersionProperty);
    if (known.isValid())
        return known.toInt();
    const TDBBatch batch =
        connection.Execute({QStringLiteral("select SERVERPROPERTY('productversion')"), {}, true}, true);
    if (batch.results.empty() || batch.results.front()->RecordCount() < 1)
        return 0;
    bool ok = false;
    const int major = cellText(*batch.results.front(), 0, 0).section(QLatin1Char('.'), 0, 0).toInt(&ok);
    if (!ok)
        return 0;
    connection.setProperty(ServerVersionProperty, major);
    // Another logon may reach another server.
    QObject::connect(
        &connection, &TFDConnection::afterConnect, &connection,
        [c = &connection] { c->setProperty(ServerVersionProperty, QVariant()); }, Qt::SingleShotConnection);
    return major;
}

std::shared_ptr<TDBEditTable> ResultWriterTable(TFDQuery &query)
{
    TDBResultSet *result = query.Result();
    TFDConnection *connection = query.Connection();
    if (!query.Active() || !result || !connection || query.ReadOnly() || result->ColumnCount() == 0)
        return nullptr;
    const QString object = EditableSelectObject(query.SQL());
    if (object.isEmpty())
        return nullptr;
    try {
        const int version = ServerMajorVersion(*connection);
        TDBResultSource source;
        if (version >= 11) {
            std::optional<TDBResultSource> described = describeResult(*connection, query, object);
            if (!described)
                return nullptr;
            source = *described;
        } else if (version >= 9) {
            // The statement's own text, at its plainest.
            QStringList names;
            for (int i = 0; i < result->ColumnCount(); ++i)
                names << result->Column(i).name;
            source.object = object;
            const QStringList parts = nameParts(object);
            if (parts.size() == 3)
                source.database = parts.first();
            source.columns = BareColumnSources(query.SQL(), names);
        } else {
            // Before 2005 there is no TRY ... CATCH for the write batch.
            return nullptr;
        }
        std::shared_ptr<TDBEditTable> table = LoadEditTable(*connection, source, *result);
        if (table)
            table->legacyBatch = version < 11;
        return table;
    } catch (const EDBError &) {
        // In doubt the result stays read-only.
        return nullptr;
    }
}

bool PrepareResultEditing(TFDQuery &query)
{
    std::shared_ptr<TDBEditTable> table = ResultWriterTable(query);
    if (!table)
        return false;
    InstallRecordWriter(query, table);
    return true;
}
