#include "editors/table/tabledata.h"

#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "platform/db/dbtext.h"
#include "platform/rtl/exceptions.h"

namespace {

const QString kCRLF = QStringLiteral("\r\n");
constexpr int kWrapAfter = 70;

void appendDigits(QString &s, qint64 value, int width)
{
    char buf[24];
    int n = 0;
    do {
        buf[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 || n < width);
    while (n > 0)
        s.append(QLatin1Char(buf[--n]));
}

void appendIsoDate(QString &s, qint32 days)
{
    int y, m, d;
    dbtext::CivilFromDays(days, &y, &m, &d);
    appendDigits(s, y, 4);
    s.append(QLatin1Char('-'));
    appendDigits(s, m, 2);
    s.append(QLatin1Char('-'));
    appendDigits(s, d, 2);
}

// hh:mm:ss and `digits` fraction digits (0 to 7) of ticks since midnight.
void appendIsoTime(QString &s, qint64 ticks, int digits)
{
    const qint64 seconds = ticks / dbtext::TicksPerSecond;
    appendDigits(s, seconds / 3600, 2);
    s.append(QLatin1Char(':'));
    appendDigits(s, seconds / 60 % 60, 2);
    s.append(QLatin1Char(':'));
    appendDigits(s, seconds % 60, 2);
    digits = qBound(0, digits, 7);
    if (digits == 0)
        return;
    s.append(QLatin1Char('.'));
    qint64 fraction = ticks % dbtext::TicksPerSecond;
    for (int i = digits; i < 7; ++i)
        fraction /= 10;
    appendDigits(s, fraction, digits);
}

// The "T" form: the only date-and-time literal that datetime and
// smalldatetime read the same under every SET DATEFORMAT and LANGUAGE.
QString isoDateTime(qint64 ticks, int digits)
{
    QString s;
    s.reserve(40);
    s.append(QLatin1Char('\''));
    const qint64 days = ticks / dbtext::TicksPerDay;
    appendIsoDate(s, qint32(days));
    s.append(QLatin1Char('T'));
    appendIsoTime(s, ticks - days * dbtext::TicksPerDay, digits);
    return s;
}

QString dateTimeLiteral(const TDBResultSet &result, int column, TRecordId record)
{
    const TDBColumnDef &def = result.Column(column);
    QString s;
    switch (def.storage) {
    case TDBStorage::Date:
        s.append(QLatin1Char('\''));
        appendIsoDate(s, result.Days(column, record));
        break;
    case TDBStorage::Time:
        s.append(QLatin1Char('\''));
        appendIsoTime(s, result.Ticks(column, record), def.scale);
        break;
    case TDBStorage::DateTimeOffset: {
        s = isoDateTime(result.Ticks(column, record), def.scale);
        const int offset = result.OffsetMinutes(column, record);
        s.append(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'));
        appendDigits(s, qAbs(offset) / 60, 2);
        s.append(QLatin1Char(':'));
        appendDigits(s, qAbs(offset) % 60, 2);
        break;
    }
    default: {
        // datetime refuses a fourth fraction digit, smalldatetime any.
        int digits = def.scale;
        if (def.typeName == QLatin1String("datetime"))
            digits = 3;
        else if (def.typeName == QLatin1String("smalldatetime"))
            digits = 0;
        s = isoDateTime(result.Ticks(column, record), digits);
        break;
    }
    }
    s.append(QLatin1Char('\''));
    return s;
}

QString textUpToNul(QString text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

// The items after `head`, a break after each one (and its comma) that ends
// a line longer than 70 characters, ")" at the end.
QStringList wrappedList(const QString &head, const QStringList &items, bool breakAfterLast)
{
    QStringList lines;
    QString line = head;
    for (qsizetype i = 0; i < items.size(); ++i) {
        line += items.at(i);
        const bool last = i + 1 == items.size();
        if (!last)
            line += QLatin1Char(',');
        if ((!last || breakAfterLast) && line.size() > kWrapAfter) {
            lines << line;
            line.clear();
        }
    }
    line += QLatin1Char(')');
    lines << line;
    return lines;
}

QString fileComponent(const QString &name)
{
    const QString cleaned = RemoveInvalidFileChars(name);
    if (cleaned.trimmed().isEmpty())
        throw Exception(QStringLiteral("\"%1\" はファイル名に使用できません。").arg(name));
    return cleaned;
}

QString objectIdLiteral(const QString &schema, const QString &name)
{
    return QStringLiteral("object_id(N") + QuoteSQLStr(QuoteName(schema) + QLatin1Char('.') + QuoteName(name))
           + QLatin1Char(')');
}

} // namespace

QString TableInsertValue(const TDBResultSet &result, int column, TRecordId record)
{
    static const QString null = QStringLiteral("NULL");
    if (result.IsNull(column, record))
        return null;
    const TDBColumnDef &def = result.Column(column);
    switch (def.storage) {
    case TDBStorage::Bool: return result.AsBool(column, record) ? QStringLiteral("1") : QStringLiteral("0");
    case TDBStorage::UInt8:
    case TDBStorage::Int16:
    case TDBStorage::Int32:
    case TDBStorage::Int64:
    case TDBStorage::Float32:
    case TDBStorage::Float64:
    case TDBStorage::Decimal:
    case TDBStorage::BigDecimal: {
        const QString text = result.Text(column, record);
        return text.isEmpty() ? null : text;
    }
    case TDBStorage::Date:
    case TDBStorage::Time:
    case TDBStorage::DateTime:
    case TDBStorage::DateTimeOffset: return dateTimeLiteral(result, column, record);
    case TDBStorage::Guid: return QuoteSQLStr(result.Text(column, record));
    case TDBStorage::Binary: {
        const QByteArray bytes = result.AsBytes(column, record);
        return dbtext::FormatBinary(bytes.constData(), bytes.size());
    }
    case TDBStorage::Text: break;
    }
    switch (def.fieldType) {
    case ftString:
    case ftFixedChar:
    case ftMemo:
    case ftFmtMemo: return QuoteSQLStr(textUpToNul(result.Text(column, record)));
    case ftWideString:
    case ftFixedWideChar:
    case ftWideMemo: return QLatin1Char('N') + QuoteSQLStr(textUpToNul(result.Text(column, record)));
    default: return null;
    }
}

bool IsInsertableType(const TDBColumnDef &column)
{
    return column.typeName != QLatin1String("timestamp") && column.typeName != QLatin1String("rowversion");
}

QStringList TableInsertColumnLines(const QStringList &bracketedNames)
{
    return wrappedList(QStringLiteral(" ("), bracketedNames, false);
}

QString TableInsertStatement(const QString &target, const QStringList &columnLines, const QStringList &values)
{
    QString out = QStringLiteral("INSERT INTO ") + target + kCRLF;
    for (const QString &line : columnLines)
        out += line + kCRLF;
    for (const QString &line : wrappedList(QStringLiteral(" VALUES("), values, true))
        out += line + kCRLF;
    out += QStringLiteral("go") + kCRLF;
    return out;
}

QString IdentityInsertStatement(const QString &target, bool on)
{
    return QStringLiteral("SET IDENTITY_INSERT ") + target + (on ? QStringLiteral(" ON") : QStringLiteral(" OFF"))
           + kCRLF + QStringLiteral("go") + kCRLF;
}

TTableDataFile TableDataFile(const TScriptOption &options, bool databaseFirst, const QString &database,
                             const QString &schema, const QString &name)
{
    TTableDataFile out;
    if (options.OneScript || (options.InsertMode != 1 && options.InsertMode != 2))
        return out;
    QString path = options.Path;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    const QString shared = QStringLiteral("_DATA.SQL");
    if (options.InsertMode == 1) {
        const QString d = fileComponent(database), s = fileComponent(schema);
        const QStringList parts = databaseFirst ? QStringList{d, s, QStringLiteral("DATA")}
                                                : QStringList{QStringLiteral("DATA"), d, s};
        QString folder = path;
        for (const QString &part : parts) {
            folder += part;
            out.Folders << folder;
            folder += QLatin1Char('/');
        }
        out.File = folder + fileComponent(name) + QStringLiteral(".SQL");
        return out;
    }
    out.Append = true;
    if (!options.Dir) {
        out.File = path + shared;
    } else if (databaseFirst) {
        const QString d = path + fileComponent(database);
        out.Folders << d << d + QLatin1Char('/') + fileComponent(schema);
        out.File = out.Folders.last() + QLatin1Char('/') + shared;
    } else {
        out.Folders << path + QStringLiteral("TABLE");
        out.File = out.Folders.last() + QLatin1Char('/') + shared;
    }
    return out;
}

QString NonInsertableColumnsSQL(const QString &use, int dbVer, bool isAzure, const QString &schema,
                                const QString &name)
{
    if (dbVer < 9 && !isAzure)
        return use + QStringLiteral(" select name from syscolumns where id = ") + objectIdLiteral(schema, name)
               + QStringLiteral(" and iscomputed = 1");
    QString sql = use + QStringLiteral(" select name from sys.columns where object_id = ")
                  + objectIdLiteral(schema, name) + QStringLiteral(" and (is_computed = 1");
    if (dbVer >= 13 || isAzure)
        sql += QStringLiteral(" or generated_always_type <> 0");
    return sql + QLatin1Char(')');
}

QString KeyIndexLookupSQL(const QString &use, bool isAzure, const QString &schema, const QString &name,
                          const QString &indexName)
{
    const QString head = isAzure ? QStringLiteral(" select object_name(a.parent_object_id) from sys.key_constraints a"
                                                  " left outer join sysobjects b on a.object_id = b.id")
                                 : QStringLiteral(" select object_name(a.id) from sysconstraints a"
                                                  " left outer join sysobjects b on a.constid = b.id");
    return use + head + QStringLiteral(" where b.xtype in (N'PK', N'UQ') and b.parent_obj = ")
           + objectIdLiteral(schema, name) + QStringLiteral(" and b.name = N") + QuoteSQLStr(indexName);
}
