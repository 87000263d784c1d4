#include "platform/db/dbbackend.h"

TDBBackend::~TDBBackend() = default;

void TDBBackend::EndTransaction(bool)
{
    throw EDBError(TDBErrorKind::Driver, QStringLiteral("このドライバではトランザクションを終了できません。"));
}

void TDBParamArray::Resize(int paramCount, int rowCount)
{
    params = paramCount;
    rows = rowCount;
    values.assign(size_t(paramCount) * size_t(rowCount), QString());
    nulls.assign(size_t(paramCount) * size_t(rowCount), 0);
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
        total.answered = total.answered && (r > 0 || b.answered);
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

QList<TDBMessage> TDBBatch::infoMessages() const
{
    QList<TDBMessage> list;
    for (const TDBMessage &m : messages) {
        if (!m.isError())
            list.append(m);
    }
    return list;
}
