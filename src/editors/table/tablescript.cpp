#include "editors/table/tablescript.h"

#include "core/zksub_text.h"

namespace {

bool IntegerType(const QString &type)
{
    static const QStringList types{QStringLiteral("BIGINT"),  QStringLiteral("DECIMAL"),  QStringLiteral("INT"),
                                   QStringLiteral("NUMERIC"), QStringLiteral("SMALLINT"), QStringLiteral("TINYINT")};
    return types.contains(type.toUpper());
}

} // namespace

bool NeedRecreate(const TRecreateInput &in)
{
    if (in.IsNew || in.ScriptMode || in.SourceTab || in.StorageChanged)
        return true;
    if (!in.GridChanged)
        return false;
    int kept = 0;
    bool primary = false;
    for (int i = 0; i < in.Rows.size(); ++i) {
        const TRecreateRow &row = in.Rows.at(i);
        primary = primary || row.Primary;
        // ALTER cannot change a table with an identity column in place.
        if (IntegerType(row.Type)
            && (row.Default.contains(QLatin1String("IDENTITY"), Qt::CaseInsensitive)
                || row.SavedDefault.contains(QLatin1String("IDENTITY"), Qt::CaseInsensitive)))
            return true;
        if (row.LoadedRow > 0 || !row.Default.isEmpty()) {
            ++kept;
            // Moved, behind a deleted column, or new with a default.
            if (row.LoadedRow != kept)
                return true;
        } else if (i != in.Rows.size() - 1) {
            // Only one new column, the last, without a default, is added in place.
            return true;
        }
    }
    if (kept < in.SavedRowCount - 2)
        return true;
    if (in.IsAzure && (in.Primary.join(QString()).trimmed().isEmpty() || !primary))
        return true;
    return false;
}

QStringList TableDropScript(const QString &database, const QString &schema, const QString &name,
                            const TDDLContext &context)
{
    QStringList s = context.DatabaseLine(database);
    // Quoted parts: a name holding "." or "]" is found, and dropped, only
    // when it is there.
    s << QStringLiteral("IF EXISTS (SELECT * FROM sysobjects WHERE id = object_id(N")
             + QuoteSQLStr(QuoteName(schema) + QLatin1Char('.') + QuoteName(name)) + QStringLiteral("))");
    s << QStringLiteral("DROP TABLE ") + BracketName(schema) + QLatin1Char('.') + BracketName(name);
    s << QStringLiteral("go");
    return s;
}
