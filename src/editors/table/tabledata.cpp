/*
 * Turns the rows of an open result into T-SQL INSERT text and builds the paths and catalogue
 * queries that go with it. A caller makes the head once with TableInsertHead, gives it to a
 * TTableInsertWriter and asks for one statement per record; the cells pass through
 * AppendTableInsertValue, which picks the literal by storage kind and appends it to the string it
 * is given. TableInsertStatement lays out values that are text already in the same way, both
 * wrapping through endItem. The writer returns its own buffer, so a statement must be written out
 * before the next one is asked for. Queries are returned as text and folders as a list, for the
 * caller to run and to make.
 */
#include "editors/table/tabledata.h"

#include "connection/fobject_script.h"
#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "platform/db/dbtext.h"
#include "platform/rtl/exceptions.h"

namespace {

const QString kCRLF = QStringLiteral("\r\n");
constexpr int kWrapAfter = 70;

// Builds the literal in a stack buffer: the dbtext writers return the position after their last
// character, so the closing quote goes there. The cell must hold a value; AppendTableInsertValue
// has dealt with NULL before it calls this.
void appendDateTime(QString &out, const TDBResultSet &result, int column, TRecordId record)
{
    const TDBColumnDef &def = result.Column(column);
    char buf[64];
    char *p = buf;
    *p++ = '\'';
    switch (def.storage) {
    case TDBStorage::Date: p = dbtext::IsoDate(p, result.Days(column, record)); break;
    case TDBStorage::Time: p = dbtext::IsoTime(p, result.Ticks(column, record), def.scale); break;
    case TDBStorage::DateTimeOffset:
        p = dbtext::IsoDateTimeOffset(p, result.Ticks(column, record), result.OffsetMinutes(column, record), def.scale);
        break;
    // The type name decides here, because several types share this storage; one that is not named
    // below keeps the scale of its column.
    default: {
        // datetime refuses a fourth fraction digit, smalldatetime any.
        int digits = def.scale;
        if (def.typeName == QLatin1String("datetime"))
            digits = 3;
        else if (def.typeName == QLatin1String("smalldatetime"))
            digits = 0;
        p = dbtext::IsoDateTime(p, result.Ticks(column, record), digits);
        break;
    }
    }
    *p++ = '\'';
    out.append(QLatin1StringView(buf, p - buf));
}

inline char16_t codeUnit(QChar c)
{
    return c.unicode();
}

// Goes through uchar because plain char may be signed: byte E9 would otherwise widen to FFE9
// instead of 00E9.
inline char16_t codeUnit(char c)
{
    return char16_t(uchar(c));
}

// The text quoted, embedded quotes doubled, cut at its first NUL.
template<typename View>
void appendQuotedView(QString &out, View text)
{
    // Text between quotes is appended in whole runs. At a quote the run is written with the quote
    // in it, and the next run starts at that same quote, which doubles it: O'Brien goes out as O'
    // and then 'Brien, giving 'O''Brien'.
    out += QLatin1Char('\'');
    const auto *begin = text.data();
    const auto *end = begin + text.size();
    const auto *from = begin;
    for (const auto *c = begin; c != end; ++c) {
        const char16_t ch = codeUnit(*c);
        if (ch == 0) {
            // Pulling the end back also bounds the last append after the loop, so nothing behind
            // the NUL is written.
            end = c;
            break;
        }
        if (ch == u'\'') {
            out.append(View(from, c - from + 1));
            from = c; // the quote again
        }
    }
    out.append(View(from, end - from));
    out += QLatin1Char('\'');
}

void appendQuoted(QString &out, const QString &text)
{
    appendQuotedView(out, QStringView(text));
}

// A text cell straight from the result, without a string of its own.
void appendQuotedCell(QString &out, const TDBResultSet &result, int column, TRecordId record)
{
    // TextCell fills one of the two views, and a latin1 view that is not null tells which. When it
    // returns false there is no view to use and the text is fetched as a string.
    QStringView wide;
    QLatin1StringView latin1;
    if (!result.TextCell(column, record, &wide, &latin1))
        appendQuoted(out, result.Text(column, record));
    else if (!latin1.isNull())
        appendQuotedView(out, latin1);
    else
        appendQuotedView(out, wide);
}

// Writes two hex digits per byte, so the bytes 0A FF become 0x0AFF. No bytes give a bare 0x, which
// T-SQL reads as an empty binary value.
void appendBinary(QString &out, const QByteArray &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    const qsizetype at = out.size();
    out.resize(at + 2 + 2 * bytes.size());
    // Taken after the resize, which may have moved the buffer; the old length in `at` is still the
    // right offset.
    QChar *p = out.data() + at;
    *p++ = QLatin1Char('0');
    *p++ = QLatin1Char('x');
    for (const char b : bytes) {
        *p++ = QLatin1Char(hex[uchar(b) >> 4]);
        *p++ = QLatin1Char(hex[uchar(b) & 0xF]);
    }
}

// After an item of a list: its comma when one follows, and a line break
// once the line has grown longer than 70 characters (after the last item
// only where the list asks for it).
void endItem(QString &out, qsizetype &lineStart, bool last, bool breakAfterLast)
{
    if (!last)
        out += QLatin1Char(',');
    // The comma counts towards the length: a line of 70 characters stays, one of 71 breaks. Breaks
    // fall between items, so no literal is split, and the caller's lineStart moves on to measure
    // the next line.
    if ((!last || breakAfterLast) && out.size() - lineStart > kWrapAfter) {
        out += kCRLF;
        lineStart = out.size();
    }
}

// Two quotings are nested: brackets around each part, then a string literal around the pair. For
// dbo and O'Brien the result is object_id(N'[dbo].[O''Brien]').
QString objectIdLiteral(const QString &schema, const QString &name)
{
    return QStringLiteral("object_id(N") + QuoteSQLStr(QuoteName(schema) + QLatin1Char('.') + QuoteName(name))
           + QLatin1Char(')');
}

} // namespace

// Chooses in two steps: storage settles everything but text, and text cells are then told apart by
// field type. Each path appends exactly one literal, so the values stay in step with the column
// list.
void AppendTableInsertValue(QString &out, const TDBResultSet &result, int column, TRecordId record)
{
    if (result.IsNull(column, record)) {
        out += QLatin1String("NULL");
        return;
    }
    const TDBColumnDef &def = result.Column(column);
    switch (def.storage) {
    case TDBStorage::Bool: out += result.AsBool(column, record) ? QLatin1Char('1') : QLatin1Char('0'); return;
    case TDBStorage::UInt8:
    case TDBStorage::Int16:
    case TDBStorage::Int32:
    case TDBStorage::Int64: {
        const qint64 v = result.AsInt64(column, record);
        // Room for a sign and the 19 digits a 64-bit magnitude can have here.
        char buf[24];
        char *p = buf;
        if (v < 0)
            *p++ = '-';
        // In unsigned arithmetic the smallest bigint has its magnitude too.
        p = dbtext::PutDigits(p, v < 0 ? quint64(0) - quint64(v) : quint64(v), 1);
        out.append(QLatin1StringView(buf, p - buf));
        return;
    }
    case TDBStorage::Float32:
    case TDBStorage::Float64:
    case TDBStorage::Decimal:
    case TDBStorage::BigDecimal: {
        // An empty text still has to fill its place in the list, so it becomes NULL; otherwise the
        // digits go in without quotes.
        const QString text = result.Text(column, record);
        if (text.isEmpty())
            out += QLatin1String("NULL");
        else
            out += text;
        return;
    }
    case TDBStorage::Date:
    case TDBStorage::Time:
    case TDBStorage::DateTime:
    case TDBStorage::DateTimeOffset: appendDateTime(out, result, column, record); return;
    case TDBStorage::Guid: appendQuoted(out, result.Text(column, record)); return;
    case TDBStorage::Binary: appendBinary(out, result.AsBytes(column, record)); return;
    case TDBStorage::Text: break;
    }
    switch (def.fieldType) {
    case ftString:
    case ftFixedChar:
    case ftMemo:
    case ftFmtMemo: appendQuotedCell(out, result, column, record); return;
    case ftWideString:
    case ftFixedWideChar:
    case ftWideMemo:
        // Without the N prefix the server would convert the literal to a code page and lose the
        // characters outside it.
        out += QLatin1Char('N');
        appendQuotedCell(out, result, column, record);
        return;
    default: out += QLatin1String("NULL"); return;
    }
}

QString TableInsertValue(const TDBResultSet &result, int column, TRecordId record)
{
    QString out;
    AppendTableInsertValue(out, result, column, record);
    return out;
}

bool IsInsertableType(const TDBColumnDef &column)
{
    return column.typeName != QLatin1String("timestamp") && column.typeName != QLatin1String("rowversion");
}

// Without names the head ends after the target, since an empty pair of parentheses is no valid
// column list. The values must then follow the table's own column order.
QString TableInsertHead(const QString &target, const QStringList &bracketedNames)
{
    QString out = QStringLiteral("INSERT INTO ") + target + kCRLF;
    if (bracketedNames.isEmpty())
        return out;
    // Measured from before the " (", so those two characters count towards the wrap.
    qsizetype lineStart = out.size();
    out += QLatin1String(" (");
    for (qsizetype i = 0; i < bracketedNames.size(); ++i) {
        out += bracketedNames.at(i);
        endItem(out, lineStart, i + 1 == bracketedNames.size(), false);
    }
    return out + QLatin1Char(')') + kCRLF;
}

// Expects at least one value: the DEFAULT VALUES form for an empty list is made by
// TTableInsertWriter alone. The "go" line makes each row a batch of its own.
QString TableInsertStatement(const QString &head, const QStringList &values)
{
    QString out = head;
    qsizetype lineStart = out.size();
    out += QLatin1String(" VALUES(");
    for (qsizetype i = 0; i < values.size(); ++i) {
        out += values.at(i);
        endItem(out, lineStart, i + 1 == values.size(), true);
    }
    return out + QLatin1Char(')') + kCRLF + QStringLiteral("go") + kCRLF;
}

// The columns must match the names in the head in number and order; nothing here compares them.
TTableInsertWriter::TTableInsertWriter(const QString &head, const QList<int> &columns)
    : m_head(head)
    , m_columns(columns)
{
}

const QString &TTableInsertWriter::Statement(const TDBResultSet &result, TRecordId record)
{
    // resize keeps the buffer's memory for the next row.
    m_text.resize(0);
    m_text += m_head;
    if (m_columns.isEmpty()) {
        // Every column is the server's to fill ("VALUES()" is no statement).
        m_text += QLatin1String(" DEFAULT VALUES\r\ngo\r\n");
        return m_text;
    }
    // Starts behind the head, so the length of the target's name has no part in the wrapping of
    // the values.
    qsizetype lineStart = m_text.size();
    m_text += QLatin1String(" VALUES(");
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        AppendTableInsertValue(m_text, result, m_columns.at(i), record);
        endItem(m_text, lineStart, i + 1 == m_columns.size(), true);
    }
    m_text += QLatin1String(")\r\ngo\r\n");
    return m_text;
}

// The setting belongs to the session and can be ON for one table at a time, so a script has to
// switch it OFF before it turns to another table.
QString IdentityInsertStatement(const QString &target, bool on)
{
    return QStringLiteral("SET IDENTITY_INSERT ") + target + (on ? QStringLiteral(" ON") : QStringLiteral(" OFF"))
           + kCRLF + QStringLiteral("go") + kCRLF;
}

// Any InsertMode other than 1 or 2, or OneScript, returns the empty result, which means the rows
// go into the script itself. An empty Path stays empty and gives relative names.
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
    // Named among the files of the run when there is one: two tables never
    // share a data file, and a database's folder is the one its objects use.
    TObjectFileNames own;
    // `own` is declared outside the choice so that the reference stays valid when no run is in
    // progress.
    TObjectFileNames &names = TScriptLayout::RunNames() ? *TScriptLayout::RunNames() : own;
    if (options.InsertMode == 1) {
        out.File = TableDataPath(names, path, databaseFirst, database, schema, name, &out.Folders);
        return out;
    }
    out.Append = true;
    if (!options.Dir) {
        out.File = path + shared;
    } else if (databaseFirst) {
        // Part returns the path with its closing "/", which is cut off again for the folder list.
        // With path out/, database Shop and schema dbo, and names that need no change, the folders
        // are out/Shop and out/Shop/dbo, parent first, and the file is out/Shop/dbo/_DATA.SQL.
        const QString d = names.Part(path, database, QStringLiteral("/"));
        const QString s = names.Part(d, schema, QStringLiteral("/"));
        out.Folders << d.chopped(1) << s.chopped(1);
        out.File = s + shared;
    } else {
        out.Folders << path + QStringLiteral("TABLE");
        out.File = out.Folders.last() + QLatin1Char('/') + shared;
    }
    return out;
}

QString NonInsertableColumnsSQL(const QString &use, int dbVer, bool isAzure, const QString &schema, const QString &name)
{
    // sys.columns exists from version 9, so older servers are asked through syscolumns.
    if (dbVer < 9 && !isAzure)
        return use + QStringLiteral(" select name from syscolumns where id = ") + objectIdLiteral(schema, name)
               + QStringLiteral(" and iscomputed = 1");
    QString sql = use + QStringLiteral(" select name from sys.columns where object_id = ")
                  + objectIdLiteral(schema, name) + QStringLiteral(" and (is_computed = 1");
    // Older servers do not know generated_always_type and would refuse the whole query. Azure is
    // tested separately because its version number does not follow that of the installed product.
    if (dbVer >= 13 || isAzure)
        sql += QStringLiteral(" or generated_always_type <> 0");
    return sql + QLatin1Char(')');
}

// Works by name because the index behind a key carries the name of its constraint. The conditions
// on b in the WHERE clause drop the rows that the outer join left unmatched.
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
