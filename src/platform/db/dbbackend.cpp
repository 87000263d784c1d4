/*
 * Supplies what a database backend can inherit, together with helpers for parameters and batch
 * messages. The array methods turn one request of many rows into a series of plain Execute calls
 * and merge their answers into one batch, stopping at the first that fails, is cancelled or loses
 * the link. A backend therefore needs only Execute to run arrays.
 */
#include "platform/db/dbbackend.h"

#include "platform/db/dbsql.h"

TDBBackend::~TDBBackend() = default;

void TDBBackend::EndTransaction(bool)
{
    throw EDBError(TDBErrorKind::Driver, QStringLiteral("このドライバではトランザクションを終了できません。"));
}

int TDBBackend::ServerMajorVersion() const
{
    return 0;
}

QString TDBBackend::CurrentDatabase() const
{
    return QString();
}

// State 08S01 with number 0 is the driver's own record; the same state with a server number is
// not, nor is 42000 with number 0.
bool TDBBackend::IsLinkRecord(const TDBMessage &m) const
{
    return m.number == 0 && (m.sqlState.startsWith(QLatin1String("08")) || m.sqlState == QLatin1String("HY000"));
}

namespace {

// Shared by the function that writes the message and the one that recognizes it, so a change of
// wording reaches both.
QString outputCutHead(const QString &name)
{
    return QStringLiteral("パラメータ '%1' の値を最後まで読めませんでした").arg(name);
}

} // namespace

// A text of 10000 characters cut to 8000 is told with both numbers; a negative length means
// unknown, and just the kept part is told. The head is joined after the numbers are filled in, so
// a "%1" inside a name stays as it is.
TDBMessage OutputCutMessage(const QString &name, qint64 length, qint64 kept, bool characters)
{
    TDBMessage m;
    m.sqlState = QStringLiteral("01004");
    const QString unit = characters ? QStringLiteral("文字") : QStringLiteral("バイト");
    m.text = outputCutHead(name)
             + (length < 0 ? QStringLiteral("（長さ不明、%1 %2まで）。").arg(kept).arg(unit)
                           : QStringLiteral("（%1 %2のうち %3 %2）。").arg(length).arg(unit).arg(kept));
    return m;
}

bool IsOutputCutMessage(const TDBMessage &m, const QString &name)
{
    // Both forms of the text continue with this bracket, so either one matches.
    return m.sqlState == QLatin1String("01004") && m.text.startsWith(outputCutHead(name) + QStringLiteral("（"));
}

QString ParamDeclaration(const TDBParamValue &value)
{
    // As the ODBC backend binds (BoundType); texts and bytes that fit go as
    // nvarchar(4000) and varbinary of their length, longer ones as the max
    // types.
    switch (value.BoundType()) {
    case ftBoolean: return QStringLiteral("bit");
    case ftByte:
    case ftShortint:
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftLongWord:
    case ftLargeint:
    case ftAutoInc: return QStringLiteral("bigint");
    case ftSingle:
    case ftFloat:
    case ftExtended: return QStringLiteral("float");
    case ftTimeStamp:
    case ftDateTime:
    case ftDate: return QStringLiteral("datetime2");
    case ftBytes:
    case ftVarBytes:
    case ftBlob: {
        const qsizetype length = value.value.toByteArray().size();
        if (value.maxType || length > 8000)
            return QStringLiteral("varbinary(max)");
        // An input of 300 bytes gives varbinary(300) and an empty one varbinary(1), since a length
        // of 0 is not valid. An output gets the full 8000, as the size of what comes back is not
        // known yet.
        return QStringLiteral("varbinary(%1)").arg(value.IsOutput() ? 8000 : qMax<qsizetype>(length, 1));
    }
    // Also takes input NULLs of the number and date types, which BoundType turns into texts.
    default:
        return value.maxType || value.value.toString().size() > 4000 ? QStringLiteral("nvarchar(max)")
                                                                     : QStringLiteral("nvarchar(4000)");
    }
}

// Cells start as empty strings, not NULL. With 3 parameters and 2 rows there are 6 cells, and
// parameter 2 of row 1 is the last, at index 5.
void TDBParamArray::Resize(int paramCount, int rowCount)
{
    params = paramCount;
    rows = rowCount;
    values.assign(size_t(paramCount) * size_t(rowCount), QString());
    nulls.assign(size_t(paramCount) * size_t(rowCount), 0);
}

bool TDBBackend::RefuseNulStatement(const QString &sql, TDBBatch *batch)
{
    const qsizetype at = sql.indexOf(QChar(u'\0'));
    if (at < 0)
        return false;
    const int line = TextLineAt(sql, at);
    *batch = TDBBatch();
    // The refusal comes back as an error in the batch, not as an exception, as a server error
    // would.
    batch->messages.append({0, 0, 16, line, NulCharMessage(line), QStringLiteral("HY000"), {}});
    return true;
}

TDBBatch TDBBackend::ExecuteArray(const TDBRequest &request)
{
    TDBBatch total;
    const TDBParamArray &a = *request.array;
    TDBRequest one{request.sql, request.params, false};
    qint64 rows = 0;
    for (int r = 0; r < a.rows; ++r) {
        for (int p = 0; p < a.params && p < one.params.size(); ++p)
            one.params[p].value = a.IsNull(p, r) ? QVariant() : QVariant(a.Value(p, r));
        TDBBatch b = Execute(one);
        total.messages += b.messages;
        total.cancelled = b.cancelled;
        total.linkLost = b.linkLost;
        // The first row alone decides this. Once it was answered, a later break must not make the
        // batch look as if it never ran, or rows already written would be sent again.
        total.answered = total.answered && (r > 0 || b.answered);
        // Leaves before the count is added: if the third of five one-row inserts fails,
        // rowsAffected is 2.
        if (b.linkLost || b.cancelled || b.hasErrors())
            break;
        rows += b.rowsAffected > 0 ? b.rowsAffected : 0;
    }
    total.rowsAffected = rows;
    return total;
}

TDBBatch TDBBackend::ExecuteArrayAsInserts(const TDBRequest &request, int serverMajorVersion)
{
    const TDBParamArray &a = *request.array;
    const int perStatement = MultiRowInsertRows(a.params);
    QString text;
    // The call is qualified because an override of ExecuteArray may itself have led here; a
    // virtual call would then recurse.
    if (a.rows < 2 || a.params != request.params.size()
        || !MultiRowInsertText(request.sql, qMin(perStatement, a.rows), serverMajorVersion, &text))
        return TDBBackend::ExecuteArray(request);
    TDBBatch total;
    qint64 rows = 0;
    int textRows = qMin(perStatement, a.rows);
    for (int first = 0; first < a.rows; first += perStatement) {
        const int n = qMin(perStatement, a.rows - first);
        // Only a shorter last piece needs new text: 25 rows at 10 per statement go as 10, 10 and
        // 5.
        if (n != textRows) {
            MultiRowInsertText(request.sql, n, serverMajorVersion, &text);
            textRows = n;
        }
        TDBRequest chunk{text, {}, false};
        chunk.params.reserve(qsizetype(n) * a.params);
        // Values are laid out row after row, in the order of the markers in the multi-row text.
        for (int r = first; r < first + n; ++r) {
            for (int p = 0; p < a.params; ++p) {
                TDBParamValue v = request.params.at(p);
                v.value = a.IsNull(p, r) ? QVariant() : QVariant(a.Value(p, r));
                chunk.params.append(std::move(v));
            }
        }
        TDBBatch b = Execute(chunk);
        total.messages += b.messages;
        total.cancelled = b.cancelled;
        total.linkLost = b.linkLost;
        total.answered = total.answered && (first > 0 || b.answered);
        // A failing statement adds none of its rows: if the second of those three fails,
        // rowsAffected is 10.
        if (b.linkLost || b.cancelled || b.hasErrors())
            break;
        rows += b.rowsAffected > 0 ? b.rowsAffected : 0;
    }
    total.rowsAffected = rows;
    return total;
}

bool TDBBatch::hasErrors() const
{
    for (const TDBMessage &m : messages) {
        if (m.isError())
            return true;
    }
    return false;
}

QList<TDBMessage> TDBBatch::errors() const
{
    QList<TDBMessage> list;
    for (const TDBMessage &m : messages) {
        if (m.isError())
            list.append(m);
    }
    return list;
}

// The complement of errors: each message lands in exactly one of the two lists, in batch order.
QList<TDBMessage> TDBBatch::infoMessages() const
{
    QList<TDBMessage> list;
    for (const TDBMessage &m : messages) {
        if (!m.isError())
            list.append(m);
    }
    return list;
}
