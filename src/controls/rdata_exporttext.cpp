/*
 * Turns field values into the text of CSV lines, clipboard rows and INSERT statements. ExportCell
 * takes a field of the current record into a cell, and the Append functions add one such record at
 * a time to the caller's string, so the caller decides when to write it out. Each format treats
 * the same cell in its own way: binary data, for example, is left empty in CSV and clipboard but
 * kept in INSERT scripts. The other functions build or find table names, and none keeps state
 * between calls.
 */
#include "controls/rdata_exporttext.h"

#include "core/zksub_text.h"
#include "platform/db/dbquery.h"
#include "platform/db/dbtext.h"

namespace {

// Adding a type here changes all three formats: CSV and clipboard leave it empty, and INSERT
// scripts write it bare as a 0x literal.
bool IsBinaryExportType(TFieldType type)
{
    return type == ftBytes || type == ftVarBytes || type == ftBlob || type == ftDBaseOle;
}

// The types that get quotes when neither csvQuoteAll nor csvQuoteNeeded is chosen; numbers, dates
// and the rest stay bare.
bool IsCsvTextType(TFieldType type)
{
    switch (type) {
    case ftString:
    case ftMemo:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftFixedWideChar:
    case ftWideMemo: return true;
    default: return false;
    }
}

// The characters of the pattern [,"\s\s　\r\n] where \s is the ASCII white
// space of the regular-expression engine: no-break space and the Unicode
// line separators are not among them.
bool NeedsCsvQuoteChar(QChar c)
{
    switch (c.unicode()) {
    case u',':
    case u'"':
    case u' ':
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x3000: return true;
    default: return false;
    }
}

// The text "ab", NUL, "cd" becomes "ab"; a text without a NUL is returned whole.
QString UpToNul(const QString &text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

} // namespace

// For a NULL just the type and the flag are set. Literals are built from the days or ticks stored
// in the result set, not from the displayed text, which may follow a display format.
TzkExportCell ExportCell(TField *field)
{
    TzkExportCell cell;
    cell.type = field->DataType();
    cell.isNull = field->IsNull();
    if (cell.isNull)
        return cell;
    const TDBResultSet *result = field->DataSet()->Result();
    // Fields are numbered from 1, the columns of the result set from 0.
    const int column = field->FieldNo() - 1;
    const TRecordId record = field->DataSet()->ActiveRecord();
    const TDBColumnDef &def = field->Def();
    switch (def.storage) {
    case TDBStorage::Date:
        cell.text = field->AsString();
        cell.literal = dbtext::IsoDate(result->Days(column, record));
        break;
    case TDBStorage::Time:
        cell.text = dbtext::FormatTimeWhole(result->Ticks(column, record), def.scale);
        cell.literal = dbtext::IsoTime(result->Ticks(column, record), def.scale);
        break;
    case TDBStorage::DateTime:
        cell.text = dbtext::FormatDateTimeWhole(result->Ticks(column, record), def.scale);
        cell.literal = dbtext::IsoDateTime(result->Ticks(column, record), def.scale);
        break;
    case TDBStorage::DateTimeOffset:
        cell.text = dbtext::FormatDateTimeOffsetWhole(result->Ticks(column, record),
                                                      result->OffsetMinutes(column, record), def.scale);
        cell.literal =
            dbtext::IsoDateTimeOffset(result->Ticks(column, record), result->OffsetMinutes(column, record), def.scale);
        break;
    // `literal` stays empty here, and InsertValueText takes that as the sign to go by the field
    // type.
    default: cell.text = field->AsString(); break;
    }
    return cell;
}

QString CsvQuoted(const QString &value)
{
    QString v = value;
    v.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + v + QLatin1Char('"');
}

bool CsvNeedsQuotes(const QString &value, TFieldType type, int quoting)
{
    if (quoting == csvQuoteAll)
        return true;
    // An empty value has no character to find, so it stays bare in this mode.
    if (quoting == csvQuoteNeeded)
        return std::any_of(value.begin(), value.end(), NeedsCsvQuoteChar);
    return IsCsvTextType(type);
}

// Titles are quoted whatever is chosen for the values: id and a"b give "id","a""b".
QString CsvHeaderLine(const QStringList &titles, const QString &lineEnd)
{
    QString line;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        line += CsvQuoted(titles[i]);
    }
    return line + lineEnd;
}

// A NULL string has empty text: it becomes "" when quoting goes by type or covers all values, and
// nothing between the commas under csvQuoteNeeded.
void AppendCsvRecord(QString &out, const TzkExportRecord &record, int quoting, const QString &lineEnd,
                     const QList<bool> &typeQuoteExempt)
{
    const bool byType = quoting != csvQuoteAll && quoting != csvQuoteNeeded;
    for (qsizetype i = 0; i < record.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        const TzkExportCell &cell = record[i];
        // A binary value is emptied but keeps its place, so later columns do not shift.
        const QString value = IsBinaryExportType(cell.type) ? QString() : cell.text;
        // bit as SQL Server's own tools write it, and as INSERT scripts do;
        // quoted like every other value when all are.
        if (cell.type == ftBoolean && !cell.isNull) {
            const QString bit = InsertValueText(cell);
            out += quoting == csvQuoteAll ? CsvQuoted(bit) : bit;
            continue;
        }
        // value(i) is false beyond the end of the list, so an empty list exempts nothing.
        if (byType && typeQuoteExempt.value(i)) {
            out += value;
        } else if (CsvNeedsQuotes(value, cell.type, quoting)) {
            // Appended in place: most values hold no double quote.
            out += QLatin1Char('"');
            if (value.contains(QLatin1Char('"')))
                out += QString(value).replace(QLatin1Char('"'), QLatin1String("\"\""));
            else
                out += value;
            out += QLatin1Char('"');
        } else {
            out += value;
        }
    }
    out += lineEnd;
}

QString ClipboardHeaderLine(const QStringList &titles, QChar separator)
{
    return titles.join(separator) + QLatin1String("\r\n");
}

// Values are quoted only where they hold a tab, a line break or a double quote, which would
// otherwise upset the cells and rows when pasted.
void AppendClipboardRecord(QString &out, const TzkExportRecord &record, QChar separator)
{
    for (qsizetype i = 0; i < record.size(); ++i) {
        if (i > 0)
            out += separator;
        const TzkExportCell &cell = record[i];
        // The separator is already written, so a skipped value leaves an empty column.
        if (IsBinaryExportType(cell.type) || cell.type == ftGuid)
            continue;
        const QString &value = cell.text;
        const bool special = std::any_of(value.begin(), value.end(), [](QChar c) {
            return c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('"');
        });
        if (!special) {
            out += value;
            continue;
        }
        QString v = value;
        // CRLF has to go first: if CR alone were replaced before it, one line break would become
        // two LFs.
        v.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        v.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        out += CsvQuoted(v);
    }
    out += QLatin1String("\r\n");
}

// The order of the tests matters: NULL first, then binary and GUID by type, then the exact
// literal, and only then the display text by type.
QString InsertValueText(const TzkExportCell &cell)
{
    const QString null = QStringLiteral("NULL");
    if (cell.isNull)
        return null;
    // A replayed script must give back every value: binary types as their
    // 0x literal, a GUID as its text.
    if (IsBinaryExportType(cell.type))
        return cell.text.startsWith(QLatin1String("0x")) ? cell.text : null;
    if (cell.type == ftGuid)
        return QuoteSQLStr(cell.text);
    // An exact literal reads back the same value whatever the display format.
    if (!cell.literal.isEmpty())
        return QuoteSQLStr(cell.literal);
    const QString t = UpToNul(cell.text);
    switch (cell.type) {
    case ftString:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftMemo:
    case ftFmtMemo:
    case ftFixedChar:
    case ftTimeStamp: return QuoteSQLStr(t);
    // A sql_variant comes as its text, which may hold any character.
    case ftVariant:
    case ftWideString:
    case ftFixedWideChar:
    // The N prefix makes a Unicode literal in T-SQL; without it characters outside the database's
    // code page would be lost.
    case ftWideMemo: return QLatin1Char('N') + QuoteSQLStr(t);
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
    case ftFMTBcd:
    case ftLongWord:
    case ftShortint:
    case ftByte:
    case ftExtended:
    // Numbers go in bare. An empty text becomes NULL, as nothing between two commas would not be
    // valid SQL.
    case ftSingle: return t.isEmpty() ? null : t;
    case ftBoolean:
        if (t.isEmpty())
            return null;
        return t.toUpper() == QLatin1String("TRUE") ? QStringLiteral("1") : QStringLiteral("0");
    // A type not named above is written as NULL, so a new field type needs its own case to show
    // its value in a script.
    default: return null;
    }
}

QString InsertTableName(const QString &name)
{
    QStringList parts;
    QString part;
    QChar closer;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        part += c;
        // `closer` is null outside a delimited part and otherwise holds the character that ends
        // it, so a dot splits the name only while it is null.
        if (!closer.isNull()) {
            if (c == closer) {
                // A doubled closer stays inside the name.
                if (i + 1 < name.size() && name[i + 1] == closer)
                    part += name[++i];
                else
                    closer = QChar();
            }
        } else if (c == QLatin1Char('[')) {
            closer = QLatin1Char(']');
        } else if (c == QLatin1Char('"')) {
            closer = QLatin1Char('"');
        } else if (c == QLatin1Char('.')) {
            // The dot was added to the part above and is taken off again.
            part.chop(1);
            parts << part;
            part.clear();
        }
    }
    parts << part;
    for (QString &p : parts) {
        // For "my ""t""" the outer quotes are cut off and the doubled ones halved, so QuoteName
        // gets my "t".
        const QString t = p.trimmed();
        // A name in double quotes is written bracketed, its quotes undone.
        if (t.size() >= 2 && t.startsWith(QLatin1Char('"')) && t.endsWith(QLatin1Char('"')))
            p = QuoteName(t.mid(1, t.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\"")));
        else
            p = BracketName(t);
    }
    return parts.join(QLatin1Char('.'));
}

// For parts already kept apart: a dot inside one does not split it, but blanks around it are
// trimmed.
QString InsertTableName(const QStringList &parts)
{
    QStringList names;
    for (const QString &p : parts)
        names << BracketName(p.trimmed());
    return names.join(QLatin1Char('.'));
}

// No trimming here: a catalogue name is handed over exactly as it is, blanks included.
QString InsertCatalogTableName(const QStringList &parts)
{
    QStringList names;
    for (const QString &p : parts)
        names << BracketCatalogName(p);
    return names.join(QLatin1Char('.'));
}

// Ends with an open parenthesis that AppendInsertValues closes, so the two must be used together,
// with the values in the order of the columns.
QString InsertStatementHead(const QString &tableName, const QStringList &columns)
{
    QStringList names;
    names.reserve(columns.size());
    for (const QString &c : columns)
        names << BracketCatalogName(c);
    return QStringLiteral("INSERT INTO ") + tableName + QStringLiteral(" (") + names.join(QStringLiteral(", "))
           + QStringLiteral(") VALUES (");
}

void AppendInsertValues(QString &out, const TzkExportRecord &record)
{
    for (qsizetype i = 0; i < record.size(); ++i) {
        if (i > 0)
            out += QLatin1String(", ");
        out += InsertValueText(record[i]);
    }
    out += QLatin1Char(')');
}

// A whole statement for one record, without the go line. WriteInsertScript calls the two halves
// itself, so that the head is built just once.
QString InsertStatement(const QString &tableName, const QStringList &columns, const TzkExportRecord &record)
{
    QString out = InsertStatementHead(tableName, columns);
    AppendInsertValues(out, record);
    return out;
}

// Returns the dotted name after the first whole word FROM outside strings, delimited names and
// comments. For select [from] from dbo.[a b] x it gives dbo.[a b]: the bracketed from is skipped,
// and the blank before x ends the name. Without a FROM, or with something else after it such as an
// opening parenthesis, the result is empty.
QString FirstFromName(const QString &sql)
{
    const qsizetype n = sql.size();
    auto isWordChar = [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('@') || c == QLatin1Char('#');
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('[') || c == QLatin1Char('"')) {
            const QChar closer = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            ++i;
            while (i < n) {
                if (sql[i] == closer) {
                    // A doubled closer belongs to the content: in 'it''s' both middle quotes are
                    // stepped over and the string runs on to the last one.
                    if (i + 1 < n && sql[i + 1] == closer) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            // Steps past the closer. In an unclosed string i is now beyond n, which ends the scan.
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (isWordChar(c)) {
            const qsizetype start = i;
            while (i < n && isWordChar(sql[i]))
                ++i;
            // The whole word is compared, so valid_from does not match. The scan goes on behind
            // the word.
            if (sql.mid(start, i - start).compare(QLatin1String("from"), Qt::CaseInsensitive) != 0)
                continue;
            while (i < n && sql[i].isSpace())
                ++i;
            // The dotted name: bracketed, quoted or plain parts.
            const qsizetype nameStart = i;
            while (i < n) {
                const QChar d = sql[i];
                if (d == QLatin1Char('[') || d == QLatin1Char('"')) {
                    const QChar closer = d == QLatin1Char('[') ? QLatin1Char(']') : d;
                    ++i;
                    // Tells a finished delimiter from the end of the text. Half a name is not
                    // returned; StatementTableName asks the user instead.
                    bool closed = false;
                    while (i < n) {
                        if (sql[i] == closer) {
                            if (i + 1 < n && sql[i + 1] == closer) {
                                i += 2;
                                continue;
                            }
                            closed = true;
                            ++i;
                            break;
                        }
                        ++i;
                    }
                    if (!closed)
                        return QString();
                } else if (isWordChar(d) || d == QLatin1Char('$')) {
                    ++i;
                } else if (d == QLatin1Char('.')) {
                    // Dots are taken as they come; the splitting is left to InsertTableName.
                    ++i;
                } else {
                    break;
                }
            }
            return sql.mid(nameStart, i - nameStart);
        } else {
            ++i;
        }
    }
    return QString();
}
