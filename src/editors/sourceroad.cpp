#include "editors/sourceroad.h"

#include "connection/fobject_delete.h"
#include "core/dsqlserver.h"
#include "core/zksub_text.h"
#include "platform/db/db.h"
#include "platform/db/dbsql.h"

#include <optional>

namespace {

const QString kObjectId = QStringLiteral("object_id(quotename(:OWNER) + '.' + quotename(:NAME))");
constexpr int kSlice = 100;

bool isWordBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// ON, AS, RETURNS, WITH and FOR may also be part of a name (trPersON,
// GetAssets, WITHDRAWALS, FormatWithTax): they count only as whole words.
bool standsApart(const QString &s, const QString &word, int p)
{
    const qsizetype at = p - 1;
    if (at > 0) {
        const QChar before = s[at - 1];
        const bool ok = isWordBlank(before) || before == QLatin1Char('"') || before == QLatin1Char(']')
                        || (at >= 2 && QStringView(s).mid(at - 2, 2) == QLatin1String("*/"));
        if (!ok)
            return false;
    }
    const qsizetype after = at + word.size();
    if (after >= s.size())
        return true;
    const QChar next = s[after];
    const QStringView next2 = QStringView(s).mid(after, 2);
    return isWordBlank(next) || next == QLatin1Char('"') || next == QLatin1Char('[') || next2 == QLatin1String("/*")
           || next2 == QLatin1String("--");
}

// Upper case character by character, so that positions stay those of the
// original text.
QString upperSameLength(const QString &s)
{
    QString u = s;
    for (QChar &c : u)
        c = c.toUpper();
    return u;
}

void bindNames(TFDQuery &q, const TSourceReadSpec &spec)
{
    q.ParamByName(QStringLiteral("OWNER")).SetAsWideString(spec.Schema);
    q.ParamByName(QStringLiteral("NAME")).SetAsWideString(spec.Name);
}

// Opens one statement of the reading; false when it gives no row.
bool openFirstRow(TFDQuery &q, const TSourceReadSpec &spec, const QString &sql, int row = 0)
{
    q.Close();
    q.SetSQL(spec.Use + sql);
    bindNames(q, spec);
    if (row > 0)
        q.ParamByName(QStringLiteral("ROW")).SetAsInteger(row);
    q.Open();
    return !q.Eof();
}

} // namespace

QStringList SourceErrorItems(const EDBError &error, int lineOffset)
{
    QStringList items;
    for (const TDBMessage &m : error.Errors()) {
        if (m.line > 0)
            items << QStringLiteral("行番号") + QString::number(m.line + lineOffset) + QStringLiteral(": ") + m.text;
        else
            items << m.text;
    }
    if (items.isEmpty()) {
        QString text = QString::fromUtf8(error.what());
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        items = text.split(QLatin1Char('\n'));
    }
    return items;
}

int SourceErrorItemLine(const QString &item)
{
    const qsizetype colon = item.indexOf(QLatin1Char(':'));
    if (colon < 3)
        return 0;
    bool ok = false;
    const int n = item.mid(3, colon - 3).trimmed().toInt(&ok);
    return ok ? n : 0;
}

bool IsSourceKeywordAt(const QString &upper, const QString &word, int p)
{
    if (p < 1 || QStringView(upper).mid(p - 1, word.size()) != word)
        return false;
    if (!IsDefinitionKeywordAt(upper, word, p))
        return false;
    if (word == QLatin1String("ON") || word == QLatin1String("AS") || word == QLatin1String("RETURNS")
        || word == QLatin1String("WITH") || word == QLatin1String("FOR"))
        return standsApart(upper, word, p);
    return true;
}

int FindSourceKeyword(const QString &upper, const QString &word, int from)
{
    for (qsizetype at = upper.indexOf(word, std::max(from, 1) - 1); at >= 0; at = upper.indexOf(word, at + 1))
        if (IsSourceKeywordAt(upper, word, int(at) + 1))
            return int(at) + 1;
    return 0;
}

bool RewriteTriggerHeader(QString &text, const QString &header)
{
    const QString upper = upperSameLength(text);
    const int create = FindSourceKeyword(upper, QStringLiteral("CREATE"));
    if (create == 0)
        return false;
    const int on = FindSourceKeyword(upper, QStringLiteral("ON"), create);
    if (on == 0)
        return false;
    text = text.left(create - 1) + header + text.mid(on - 1);
    return true;
}

QString SourcePieceCountSQL()
{
    return QStringLiteral("select max(colid) from syscomments where id = ") + kObjectId;
}

QString SourcePieceLengthSQL()
{
    // The row's own length: len() drops trailing blanks, and the first
    // row's length would cut longer later rows.
    return QStringLiteral("select datalength(text) / 2 from syscomments where id = ") + kObjectId
           + QStringLiteral(" and colid = :ROW");
}

QString SourceSliceSQL(int start, const QString &sliceType)
{
    QString slice = QStringLiteral("substring(text, %1, %2)").arg(start).arg(kSlice);
    if (!sliceType.isEmpty())
        slice = QStringLiteral("cast(") + slice + QStringLiteral(" as ") + sliceType + QStringLiteral(" )");
    return QStringLiteral("select ") + slice + QStringLiteral(" from syscomments where id = ") + kObjectId
           + QStringLiteral(" and colid = :ROW");
}

QString SourceDefinitionSQL()
{
    return QStringLiteral("select definition from sys.sql_modules where object_id = ") + kObjectId;
}

TSourceReadResult ReadStoredSource(TFDQuery &query, const TSourceReadSpec &spec, QString &text, int *pieces)
{
    text.clear();
    if (pieces)
        *pieces = 0;
    struct Close
    {
        TFDQuery &q;
        ~Close() { q.Close(); }
    } close{query};
    if (spec.Azure) {
        // A NULL definition: encrypted, or not the user's to read.
        if (!openFirstRow(query, spec, SourceDefinitionSQL()) || query.Fields(0)->IsNull())
            return TSourceReadResult::NotFound;
        text = query.Fields(0)->AsString();
        return TSourceReadResult::Ok;
    }
    if (!openFirstRow(query, spec, SourcePieceCountSQL()))
        return TSourceReadResult::NotFound;
    const int rows = query.Fields(0)->IsNull() ? 0 : query.Fields(0)->AsInteger();
    if (pieces)
        *pieces = std::max(rows, 0);
    if (rows <= 0)
        return TSourceReadResult::NotFound;
    QStringList parts;
    for (int row = 1; row <= rows; ++row) {
        if (!openFirstRow(query, spec, SourcePieceLengthSQL(), row))
            return TSourceReadResult::MissingSlice;
        // From version 9 an encrypted module keeps its rows with NULL text.
        if (query.Fields(0)->IsNull())
            return TSourceReadResult::NotFound;
        const int length = query.Fields(0)->AsInteger();
        for (int start = 1; start <= length; start += kSlice) {
            if (!openFirstRow(query, spec, SourceSliceSQL(start, spec.SliceType), row))
                return TSourceReadResult::MissingSlice;
            parts << query.Fields(0)->AsString();
        }
    }
    text = parts.join(QString());
    return TSourceReadResult::Ok;
}

namespace {

// The guard of a drop: the object, "schema.name" as the statement writes
// it, is there.
QString existsGuard(const QString &object)
{
    return QStringLiteral("IF EXISTS (SELECT * FROM sysobjects WHERE id = object_id(N") + QuoteSQLStr(object)
           + QStringLiteral("))");
}

} // namespace

QStringList SourceDropScript(const QString &keyword, const QString &schema, const QString &name)
{
    return {existsGuard(QuoteName(schema) + QLatin1Char('.') + QuoteName(name)),
            QStringLiteral("DROP ") + keyword + QLatin1Char(' ') + BracketCatalogName(schema) + QLatin1Char('.')
                + BracketCatalogName(name),
            QStringLiteral("go")};
}

QString GuardedSourceDrop(const QString &object, const QString &drop)
{
    return existsGuard(object) + QStringLiteral("\r\n") + drop;
}

QStringList RunSourceCompile(const TSourceCompile &c)
{
    TFDConnection &connection = *c.Connection;
    // Inside a transaction that is open already (AutoTran's, the driver's,
    // the user's own), or the session's that begins ahead of the first
    // statement, starting one would do nothing and a rollback would end all
    // of it: a savepoint bounds what fails, and XACT_ABORT is off
    // meanwhile, so that a refusal or a stop takes only the compile with it.
    const bool nested = connection.InTransaction() || connection.BeginsTransaction();
    std::optional<TFDXactAbortOff> off;
    std::optional<TFDTransaction> own;
    // The transaction that holds the savepoint: a lost link takes it, and
    // a new session has no savepoint of that name to roll back to.
    quint64 saved = 0;
    if (nested) {
        off.emplace(connection);
        c.Execute(QStringLiteral("SAVE TRANSACTION ") + c.SavePoint);
        saved = connection.TransactionSerial();
    } else {
        own.emplace(connection);
    }
    // What the user is told besides the compile's error: that the
    // savepoint could not be rolled back to.
    QStringList rollBackFailure;
    auto rollBack = [&] {
        if (!nested) {
            own.reset(); // rolls back
            return;
        }
        // A transaction the server ended (told with the error), or the
        // link took, has no savepoint left.
        if (!connection.InTransaction() || connection.TransactionSerial() != saved)
            return;
        try {
            c.Execute(QStringLiteral("ROLLBACK TRANSACTION ") + c.SavePoint);
        } catch (const EDBError &e) {
            rollBackFailure << QStringLiteral("変更を取り消せませんでした。") << SourceErrorItems(e, 0);
        }
    };

    if (!c.Drop.isEmpty()) {
        try {
            c.Execute(c.Drop);
        } catch (const EDBError &e) {
            rollBack();
            if (e.Kind() == TDBErrorKind::LinkLost)
                throw ESourceCompileLost(e, false);
            if (e.Kind() == TDBErrorKind::Cancelled)
                throw;
            // The drop runs only where the object is there: a refusal (an
            // object bound to it, a permission) is the compile's end, or the
            // text would fail at a CREATE of a name still taken.
            QStringList items{QStringLiteral("削除できなかったため、作成していません: ") + c.DropText};
            for (const TDBMessage &m : e.Errors())
                items << m.text;
            if (e.Errors().isEmpty())
                items << QString::fromUtf8(e.what());
            return items + rollBackFailure;
        }
    }
    // A batch the user stopped is no error of the text: rolled back, and
    // the stop goes up to be told as one. Nor is a lost link, which took
    // the compile with the session's transaction.
    const auto rollBackStopped = [&](const EDBError &e) {
        if (e.Kind() == TDBErrorKind::LinkLost) {
            rollBack();
            throw ESourceCompileLost(e, false);
        }
        if (e.Kind() != TDBErrorKind::Cancelled)
            return;
        rollBack();
        throw;
    };
    for (const TScriptBatch &batch : SplitScriptBatchesAt(c.Lines)) {
        try {
            c.Execute(batch.Text);
        } catch (const EDBError &e) {
            rollBackStopped(e);
            QStringList items = SourceErrorItems(e, c.EditorLines ? batch.FirstLine : 0);
            rollBack();
            return items + rollBackFailure;
        }
    }
    for (const TScriptBatch &batch : SplitScriptBatchesAt(c.After)) {
        try {
            c.Execute(batch.Text);
        } catch (const EDBError &e) {
            rollBackStopped(e);
            QStringList items;
            for (const TDBMessage &m : e.Errors())
                items << m.text;
            if (items.isEmpty())
                items << QString::fromUtf8(e.what());
            rollBack();
            return items + rollBackFailure;
        }
    }
    if (own) {
        try {
            own->Commit();
        } catch (const EDBError &e) {
            if (e.Kind() == TDBErrorKind::LinkLost)
                throw ESourceCompileLost(e, true);
            throw;
        }
    }
    return {};
}
