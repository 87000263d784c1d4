/*
 * Answers the simple batches a client sends around logon without any rule, and turns SQL text and
 * parameters into comparable text. builtinAnswer normalizes the batch, then tries SET, WAITFOR and
 * a SELECT of known scalars in turn; the SELECT goes through selectOfScalars, which asks scalar
 * for the type and value of each item. The Session supplies those values, and SET SHOWPLAN_ALL
 * writes back to it. The other functions stand alone: rawOffset maps a place in normalized text
 * back to the sent text, splitLeadingUse takes USE statements off the front, and renderParams and
 * renderValue write values as T-SQL literals.
 */
#include "support/rules/tdsrules_p.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

namespace tdsrules {

namespace {

constexpr auto Ci = QRegularExpression::CaseInsensitiveOption;

const char *const ServerName = "ZKTDS";

// Takes the type as T-SQL text and builds a whole new Column, so a caller that wants to keep a
// name has to pass it in again.
Column makeColumn(const QString &name, const char *type)
{
    Column c;
    parseType(QString::fromLatin1(type), &c, nullptr);
    c.name = name;
    return c;
}

// Keys are lower case and the lookup lowers the name, so any spelling of the case matches. An
// unknown property gives a null value, as SQL Server answers NULL. The version parts are written
// out separately from ProductVersion, so a change of version has to touch both.
QVariant serverProperty(const QString &name)
{
    static const QHash<QString, QString> props = {
        {QStringLiteral("productversion"), QString::fromLatin1(ProductVersion)},
        {QStringLiteral("productlevel"), QStringLiteral("RTM")},
        {QStringLiteral("productmajorversion"), QStringLiteral("15")},
        {QStringLiteral("productminorversion"), QStringLiteral("0")},
        {QStringLiteral("productbuild"), QStringLiteral("2000")},
        {QStringLiteral("edition"), QStringLiteral("Developer Edition (64-bit)")},
        {QStringLiteral("engineedition"), QStringLiteral("3")},
        {QStringLiteral("machinename"), QString::fromLatin1(ServerName)},
        {QStringLiteral("servername"), QString::fromLatin1(ServerName)},
        {QStringLiteral("isclustered"), QStringLiteral("0")},
        {QStringLiteral("isintegratedsecurityonly"), QStringLiteral("0")},
        {QStringLiteral("isfulltextinstalled"), QStringLiteral("0")},
        {QStringLiteral("ishadrenabled"), QStringLiteral("0")},
        {QStringLiteral("collation"), QStringLiteral("SQL_Latin1_General_CP1_CI_AS")},
        {QStringLiteral("lcid"), QStringLiteral("1033")},
        {QStringLiteral("sqlcharsetname"), QStringLiteral("iso_1")},
        {QStringLiteral("sqlsortordername"), QStringLiteral("nocase_iso")},
        {QStringLiteral("resourceversion"), QStringLiteral("15.00.2000")},
    };
    const auto it = props.constFind(name.toLower());
    return it == props.constEnd() ? QVariant() : QVariant(*it);
}

// The value and type of a scalar a logon query asks for; false if unknown.
bool scalar(const QString &expr, const QString &arg, const Session &s, Column *col, QVariant *value)
{
    // Makes "DB_NAME ( )" and "db_name()" the same key. Removing plain blanks is enough because
    // the batch has been normalized, which leaves no tabs or line breaks.
    const QString e = expr.toLower().remove(QLatin1Char(' '));
    struct Text
    {
        const char *expr;
        QString value;
    };
    // Not static, unlike the property table: these values come from the session and differ from
    // call to call.
    const Text texts[] = {
        {"db_name()", s.database},
        {"suser_sname()", s.user},
        {"suser_name()", s.user},
        {"system_user", s.user},
        {"original_login()", s.user},
        {"user_name()", QStringLiteral("dbo")},
        {"current_user", QStringLiteral("dbo")},
        {"session_user", QStringLiteral("dbo")},
        {"schema_name()", QStringLiteral("dbo")},
        {"host_name()", s.hostName},
        {"app_name()", s.appName},
        {"@@servername", QString::fromLatin1(ServerName)},
        {"@@servicename", QStringLiteral("MSSQLSERVER")},
        {"@@language", QStringLiteral("us_english")},
    };
    for (const Text &t : texts) {
        if (e == QLatin1String(t.expr)) {
            *col = makeColumn(col->name, "nvarchar(128)");
            *value = t.value;
            return true;
        }
    }
    if (e == QLatin1String("@@version")) {
        *col = makeColumn(col->name, "nvarchar(300)");
        *value = versionText();
    } else if (e == QLatin1String("@@spid")) {
        *col = makeColumn(col->name, "smallint");
        *value = qint64(s.spid);
    } else if (e == QLatin1String("@@trancount")) {
        *col = makeColumn(col->name, "int");
        *value = qint64(s.tranCount);
    } else if (e == QLatin1String("current_transaction_id()")) {
        // The open transaction's; outside one, the statement's own
        // autocommit transaction, a new one each time.
        *col = makeColumn(col->name, "bigint");
        *value = s.tranCount > 0 ? s.transactionId : nextTransactionId();
    } else if (e == QLatin1String("xact_state()")) {
        *col = makeColumn(col->name, "smallint");
        *value = qint64(s.tranCount == 0 ? 0 : s.doomed ? -1 : 1);
    } else if (e == QLatin1String("@@options") || e.startsWith(QLatin1String("@@options&"))) {
        // An ODBC session's defaults (ANSI_WARNINGS, ANSI_PADDING,
        // ANSI_NULLS, ARITHABORT, QUOTED_IDENTIFIER, ANSI_NULL_DFLT_ON,
        // CONCAT_NULL_YIELDS_NULL) and the two the session switches.
        qint64 options = 5496 | (s.implicitTransactions ? 2 : 0) | (s.xactAbort ? 16384 : 0);
        // The mask is applied here: "@@options & 2" arrives as "@@options&2" and gives 2 while
        // implicit transactions are on, otherwise 0, as 5496 does not contain that bit.
        if (e.contains(QLatin1Char('&')))
            options &= e.section(QLatin1Char('&'), 1).toLongLong();
        *col = makeColumn(col->name, "int");
        *value = options;
    } else if (e == QLatin1String("@@microsoftversion")) {
        *col = makeColumn(col->name, "int");
        *value = qint64((15 << 24) | 2000);
    } else if (e == QLatin1String("@@textsize")) {
        *col = makeColumn(col->name, "int");
        *value = qint64(2147483647);
    } else if (e == QLatin1String("@@langid")) {
        *col = makeColumn(col->name, "smallint");
        *value = qint64(0);
    } else if (e == QLatin1String("@@max_precision")) {
        *col = makeColumn(col->name, "tinyint");
        *value = qint64(38);
    } else if (e.startsWith(QLatin1String("serverproperty("))) {
        *col = makeColumn(col->name, "sql_variant");
        *value = serverProperty(arg);
    } else if (e.startsWith(QLatin1String("is_srvrolemember("))) {
        *col = makeColumn(col->name, "int");
        *value = qint64(1);
    } else {
        // col and value are still untouched here; the caller then gives up the whole SELECT rather
        // than answer part of it.
        return false;
    }
    return true;
}

// Answers all items or none: the result is appended to out after the last item, so a false return
// leaves out as it was. "select db_name() as d, @@spid" becomes one row of two columns, the second
// without a name.
bool selectOfScalars(const QString &list, const Session &s, QList<Answer> *out)
{
    // Group 1 is the expression, group 2 a quoted argument such as the property name, group 3 the
    // alias, with or without AS. The anchors make an item with anything more, such as "@@spid +
    // 1", fail to match.
    static const QRegularExpression itemRe(
        QStringLiteral(
            "^(@@options\\s*&\\s*\\d+|@@\\w+|[a-z_]+\\s*\\(\\s*(?:N?'([^']*)')?\\s*\\)|system_user|current_user|session_user)"
            "\\s*(?:(?:as\\s+)?(\\[(?:[^\\]]|\\]\\])*\\]|\"[^\"]*\"|'[^']*'|\\w+))?$"),
        Ci);
    Answer a;
    a.kind = Answer::Result;
    QList<QVariant> row;
    for (const QString &item : splitTopLevel(list)) {
        const auto m = itemRe.match(item);
        if (!m.hasMatch())
            return false;
        // A server before 2016 does not know the function: the whole
        // statement is refused, as SQL Server refuses it.
        if (s.majorVersion < 13
            && m.captured(1)
                       .remove(QLatin1Char(' '))
                       .compare(QLatin1String("current_transaction_id()"), Qt::CaseInsensitive)
                   == 0) {
            // This error takes the place of the result: columns gathered from earlier items are
            // dropped with the local answer.
            Answer e;
            e.kind = Answer::Error;
            e.number = 195;
            e.state = 10;
            e.severity = 15;
            e.line = 1;
            e.text = QStringLiteral("'CURRENT_TRANSACTION_ID' is not a recognized built-in function name.");
            *out << e;
            // True although the statement fails, because the refusal is itself the answer to send.
            return true;
        }
        Column col;
        // The alias loses its delimiters: [a]]b] names the column a]b. Without an alias the name
        // stays empty, like an unnamed column in SQL Server.
        QString alias = m.captured(3);
        if (alias.startsWith(QLatin1Char('[')))
            alias = alias.mid(1, alias.size() - 2).replace(QLatin1String("]]"), QLatin1String("]"));
        else if (alias.startsWith(QLatin1Char('"')) || alias.startsWith(QLatin1Char('\'')))
            alias = alias.mid(1, alias.size() - 2);
        // Must be set before the call to scalar, which copies this name into the column it builds.
        col.name = alias;
        QVariant v;
        if (!scalar(m.captured(1), m.captured(2), s, &col, &v))
            return false;
        a.result.columns << col;
        row << v;
    }
    a.result.rows << row;
    *out << a;
    return true;
}

} // namespace

// Takes the build number from ProductVersion, so @@version and SERVERPROPERTY('ProductVersion')
// agree; the year and edition are fixed text.
QString versionText()
{
    return QStringLiteral("Microsoft SQL Server 2019 (RTM) - %1 (X64) \n\tSep 24 2019 13:48:23 \n\t"
                          "Copyright (C) 2019 Microsoft Corporation\n\tDeveloper Edition (64-bit) on Linux "
                          "(Debian GNU/Linux 12 (bookworm)) <X64>")
        .arg(QLatin1String(ProductVersion));
}

// Turns each run of blanks, tabs and line breaks into one blank and drops those at both ends: "  a
// \r\n b " becomes "a b". Quotes get no special treatment, so runs inside a literal shrink too.
// rawOffset repeats this walk and must change along with it.
QString normalizeSql(const QString &sql)
{
    QString out;
    out.reserve(sql.size());
    bool blank = false;
    for (QChar c : sql) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            blank = true;
            continue;
        }
        // A blank is written only once a further character follows, which is what keeps trailing
        // ones out; the check on out does the same for leading ones.
        if (blank && !out.isEmpty())
            out += QLatin1Char(' ');
        blank = false;
        out += c;
    }
    return out;
}

// Gives the offset in sql of the character at index in normalizeSql(sql). For "  a  b", normalized
// to "a b", index 2 gives 5. A negative index, as from a failed search, stays -1, and one past the
// end gives sql.size().
qsizetype rawOffset(const QString &sql, qsizetype index)
{
    if (index < 0)
        return -1;
    // Walks the text as normalizeSql does, counting what it keeps.
    qsizetype kept = 0;
    bool blank = false;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            blank = true;
            continue;
        }
        if (blank && kept > 0)
            ++kept; // the one blank a run became
        blank = false;
        // Not a plain equality, since kept can step over index when a run of blanks is counted.
        // Index 1 in the example is the blank itself; kept goes from 1 to 2 at "b", so the answer
        // is the character after the run.
        if (kept >= index)
            return i;
        ++kept;
    }
    return sql.size();
}

// Returns the USE statements as written, without the semicolon, and puts their undelimited names
// in databases in the same order. "use [a]]b]; use c select 1" gives the names a]b and c and
// leaves "select 1" in rest. Without a leading USE the lists are empty and rest is the whole text.
QStringList splitLeadingUse(const QString &sql, QStringList *databases, QString *rest)
{
    // \G ties each match to the position where the last one ended. Without it the search would run
    // ahead and pick up a USE that comes after other statements.
    static const QRegularExpression useRe(
        QStringLiteral("\\G\\s*(use\\s+(\\[(?:[^\\]]|\\]\\])+\\]|\"(?:[^\"]|\"\")+\"|[^\\s;\\[\\]\"]+))\\s*;?"), Ci);
    QStringList statements;
    databases->clear();
    qsizetype pos = 0;
    for (;;) {
        const auto m = useRe.match(sql, pos);
        if (!m.hasMatch())
            break;
        // "use x" must end its statement: the name runs to a blank, ";" or the end.
        statements << m.captured(1);
        QString name = m.captured(2);
        if (name.startsWith(QLatin1Char('[')))
            name = name.mid(1, name.size() - 2).replace(QLatin1String("]]"), QLatin1String("]"));
        else if (name.startsWith(QLatin1Char('"')))
            name = name.mid(1, name.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
        *databases << name;
        // Past the semicolon and the blanks before it, so the next round or rest begins after the
        // separator.
        pos = m.capturedEnd(0);
    }
    *rest = sql.mid(pos);
    return statements;
}

namespace {

// A value given as text, as a literal of its type: a number as it is, a
// string quoted ('' for a quote, N'' unless single-byte).
void appendText(QString &out, const QString &text, const QString &typeName)
{
    // Matching by prefix lets a type with a length or precision through, such as "decimal(10,2)"
    // or "varchar(max)". Money is looked for anywhere in the name, which also covers smallmoney.
    auto starts = [&typeName](QLatin1StringView word) { return typeName.startsWith(word, Qt::CaseInsensitive); };
    if (starts(QLatin1String("decimal")) || starts(QLatin1String("numeric"))
        || typeName.contains(QLatin1String("money"), Qt::CaseInsensitive)) {
        out += text;
        return;
    }
    // An nvarchar or nchar name begins with "n" and so fails these tests, as does an empty type
    // name; both get the N prefix.
    const bool single = starts(QLatin1String("char")) || starts(QLatin1String("varchar"))
                        || typeName.compare(QLatin1String("text"), Qt::CaseInsensitive) == 0;
    out += single ? QLatin1String("'") : QLatin1String("N'");
    // The copy is made just for text that holds a quote, because replace changes the string it
    // works on. O'Brien as varchar comes out as 'O''Brien'.
    if (text.contains(QLatin1Char('\''))) {
        QString quoted = text;
        out += quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    } else {
        out += text;
    }
    out += QLatin1Char('\'');
}

} // namespace

// The form follows the type held by the QVariant; typeName matters just for values that reach the
// end as text, where it decides on quotes and the N prefix.
QString renderValue(const QVariant &value, const QString &typeName)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar: return value.toString();
    case QMetaType::Double:
    // Shortest form that still reads back as the same double, so 0.1 stays 0.1 instead of showing
    // a tail of digits.
    case QMetaType::Float: return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QByteArray:
        return QStringLiteral("0x") + QString::fromLatin1(value.toByteArray().toHex().toUpper());
    case QMetaType::QDate:
        return QLatin1Char('\'') + value.toDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\'');
    case QMetaType::QTime:
        return QLatin1Char('\'') + value.toTime().toString(QStringLiteral("HH:mm:ss.zzz")) + QLatin1Char('\'');
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        QString s = dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        // Only a date-time with a fixed offset gets the suffix. The sign is taken before std::abs,
        // so -330 minutes gives " -05:30" and -30 minutes still shows its minus as " -00:30".
        if (dt.timeSpec() == Qt::OffsetFromUTC) {
            const int off = dt.offsetFromUtc() / 60;
            s += QStringLiteral(" %1%2:%3")
                     .arg(off < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                     .arg(std::abs(off) / 60, 2, 10, QLatin1Char('0'))
                     .arg(std::abs(off) % 60, 2, 10, QLatin1Char('0'));
        }
        return QLatin1Char('\'') + s + QLatin1Char('\'');
    }
    case QMetaType::QUuid:
        return QLatin1Char('\'') + value.toUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('\'');
    default: break;
    }
    QString out;
    appendText(out, value.toString(), typeName);
    return out;
}

// Writes a list such as "@a int = 5, @b nvarchar(10) = N'x' output"; without withTypes the type
// names are left out. The order is that of params.
QString renderParams(const QList<Param> &params, bool withTypes)
{
    // Built in one string: a loader's every row comes through here twice.
    QString out;
    for (const Param &p : params) {
        if (!out.isEmpty())
            out += QLatin1String(", ");
        out += p.name;
        if (withTypes && !p.typeName.isEmpty()) {
            out += QLatin1Char(' ');
            out += p.typeName;
        }
        out += QLatin1String(" = ");
        // Text goes straight into out, which saves the temporary string renderValue would return.
        // A null string must take the other way, or it would come out as '' instead of NULL.
        if (p.value.typeId() == QMetaType::QString && !p.value.isNull())
            appendText(out, p.value.toString(), p.typeName);
        else
            out += renderValue(p.value, p.typeName);
        if (p.output)
            out += QLatin1String(" output");
    }
    return out;
}

// True when each non-empty piece between semicolons or line breaks starts with SET, and so also
// for text with no pieces at all. A SET whose option stands on the next line is not recognized.
bool isSetBatch(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[;\\n]"));
    for (const QString &st : text.split(separators, Qt::SkipEmptyParts)) {
        const QString t = st.trimmed();
        if (!t.isEmpty() && !t.startsWith(QLatin1String("set "), Qt::CaseInsensitive)
            && !t.startsWith(QLatin1String("set\t"), Qt::CaseInsensitive))
            return false;
    }
    return true;
}

// True means the batch is dealt with, even if nothing was added to out, as for SET or an empty
// batch. False means it is not known here, and out is unchanged.
bool builtinAnswer(const QString &text, Session *session, QList<Answer> *out)
{
    QString body = normalizeSql(text);
    // Both characters are needed in the test: taking the semicolon off "select @@spid ;" bares a
    // blank. The patterns below end in "$" and allow for neither.
    while (body.endsWith(QLatin1Char(';')) || body.endsWith(QLatin1Char(' ')))
        body.chop(1);
    if (body.isEmpty())
        return true;

    // Needs the text as sent. Normalizing turns line breaks into blanks, so "set nocount on"
    // followed by a line "select 1" would look like a single SET.
    if (isSetBatch(text)) {
        static const QRegularExpression showplan(QStringLiteral("\\bset\\s+showplan_all\\s+(on|off)\\b"), Ci);
        // Goes through the matches in order, so the last ON or OFF in the batch decides.
        for (auto it = showplan.globalMatch(text); it.hasNext();)
            session->showplanAll = it.next().captured(1).compare(QLatin1String("on"), Qt::CaseInsensitive) == 0;
        return true;
    }

    // Hours and minutes are required; seconds and a fraction of up to three digits may be missing,
    // which leaves their groups empty.
    static const QRegularExpression waitRe(
        QStringLiteral("^waitfor\\s+delay\\s+'(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,3}))?)?'$"), Ci);
    if (const auto m = waitRe.match(body); m.hasMatch()) {
        Answer a;
        a.kind = Answer::Delay;
        // The fraction is padded on the right to milliseconds: '00:00:01.5' gives 1000 + 500 =
        // 1500, where a bare toInt would add 5. Empty groups count as 0, so '0:02' gives 120000.
        a.delayMs = ((m.captured(1).toInt() * 60 + m.captured(2).toInt()) * 60 + m.captured(3).toInt()) * 1000
                    + m.captured(4).leftJustified(3, QLatin1Char('0')).toInt();
        *out << a;
        return true;
    }

    // "." does not match a line break, so this relies on normalizeSql having removed them from
    // body.
    static const QRegularExpression selectRe(QStringLiteral("^select\\s+(.+)$"), Ci);
    if (const auto m = selectRe.match(body); m.hasMatch())
        return selectOfScalars(m.captured(1), *session, out);
    return false;
}

} // namespace tdsrules
