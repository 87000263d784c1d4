/*
 * Builds the parts of a T-SQL script that depend on where it will run: the use line, the schema
 * and database prefixes, the owner arguments of description calls, and a transaction around a
 * whole script. In script mode the options decide what is written; outside it the names are
 * written in full. The functions return text and change no state. CommentOwnerValue and
 * CommentOwnerDeclaration both go by SchemaPrefix, so the three agree on whether the schema is
 * named.
 */
#include "editors/fobjecteditor_ddl.h"

#include "core/zkforms.h"
#include "core/zksub_text.h"

QStringList DatabaseLine(const QString &writtenDatabase, const QString &comparedDatabase, const QString &logonDatabase,
                         bool scriptMode, int databaseOption, bool isAzure)
{
    // The server compares names without their trailing blanks; leading
    // ones, and a name of blanks only, are the name's own.
    const auto withoutTrailing = [](const QString &s) {
        qsizetype n = s.size();
        while (n > 0 && s[n - 1] == QLatin1Char(' '))
            --n;
        return s.left(n);
    };
    bool write = true;
    // Outside script mode neither the option nor Azure is looked at. With option 1, "Sales  "
    // against the logon database "sales" counts as the same database and gets no line.
    if (scriptMode)
        write =
            !isAzure
            && (databaseOption == 0
                || (databaseOption == 1
                    && withoutTrailing(comparedDatabase).compare(withoutTrailing(logonDatabase), Qt::CaseInsensitive)
                           != 0));
    // An empty name gives no line even in a shown window, since a use statement cannot do without
    // a name.
    if (!write || writtenDatabase.isEmpty())
        return {};
    return {QStringLiteral("use ") + QuoteName(writtenDatabase) + QStringLiteral("\r\ngo")};
}

QStringList TDDLContext::DatabaseLine(const QString &writtenDatabase, const QString &comparedDatabase) const
{
    return ::DatabaseLine(writtenDatabase, comparedDatabase, LogonDatabase, ScriptMode, Option().Database,
                          Dialect.IsAzure);
}

// The overload with one argument passes the schema as its own owner, so option 2 gives no prefix
// through it. Letter case counts in both comparisons.
QString TDDLContext::SchemaPrefix(const QString &schema, const QString &ownerSchema) const
{
    bool given = true;
    if (ScriptMode) {
        switch (Option().Owner) {
        case 0: break;
        case 1: given = schema.trimmed() != CurrentSchema; break;
        case 2: given = schema.trimmed() != ownerSchema.trimmed(); break;
        default: given = false; break;
        }
    }
    return given ? TzkForm::NamePrefix(schema) : QString();
}

QString TDDLContext::DatabasePrefix(const QString &database, const QString &ownerDatabase) const
{
    bool given = true;
    if (ScriptMode) {
        switch (Option().Database) {
        case 0: given = true; break;
        case 1: given = database.trimmed() != LogonDatabase; break;
        case 2: given = database.trimmed() != ownerDatabase.trimmed(); break;
        default: given = false; break;
        }
        given = given && !Dialect.IsAzure;
    }
    return given ? TzkForm::NamePrefix(database) : QString();
}

QString TDDLContext::CommentOwnerValue(const QString &schema) const
{
    // The same test as in CommentOwnerDeclaration: a script that uses @schema here must also carry
    // the line that declares it.
    if (SchemaPrefix(schema).isEmpty())
        return QStringLiteral("@schema");
    return QLatin1Char('N') + QuoteSQLStr(schema);
}

QString TDDLContext::CommentOwnerDeclaration(const QString &schema) const
{
    if (!SchemaPrefix(schema).isEmpty())
        return {};
    // A procedure's arguments take no function calls; before version 9 the
    // owner is a user.
    return QStringLiteral("DECLARE @schema sysname SET @schema = ")
           + (Dialect.ServerVersion() >= 9 ? QStringLiteral("SCHEMA_NAME()") : QStringLiteral("USER_NAME()"));
}

QString TDDLContext::CommentOwnerType() const
{
    return Dialect.ServerVersion() >= 9 ? QStringLiteral("schema") : QStringLiteral("user");
}

TScriptOption CompileScriptOptions()
{
    // A copy, so the global options stay untouched; whatever is not set below still follows the
    // user's choice.
    TScriptOption o(ScriptOption);
    o.Database = 0;
    o.Owner = 0;
    o.Filegroup = true;
    o.MaskOutput = true;
    o.ViewCol = true;
    o.NullLine = false;
    o.Drop = false;
    o.Index = false;
    o.Insert = false;
    o.Grant = false;
    return o;
}

// SET XACT_ABORT holds for the session, not just its batch, so it covers the batches of `script`
// that follow.
QStringList InOneTransaction(const QStringList &script, bool xactAbort)
{
    const QString go = QStringLiteral("go");
    QStringList s{QStringLiteral("SET XACT_ABORT ON"), go, QStringLiteral("BEGIN TRANSACTION"), go};
    s << script;
    // The last line that is not empty, as the run splits batches.
    QString last;
    // An item may hold several lines, so each is split: a last item "use [A]" CR LF "go" gives
    // "go", and no second one is added.
    for (qsizetype i = script.size() - 1; i >= 0 && last.isEmpty(); --i) {
        const QStringList lines = script.at(i).split(QStringLiteral("\r\n"));
        for (qsizetype j = lines.size() - 1; j >= 0 && last.isEmpty(); --j)
            if (!lines.at(j).trimmed().isEmpty())
                last = lines.at(j);
    }
    // An empty script leaves `last` empty and gets its go here as well.
    if (last.compare(go, Qt::CaseInsensitive) != 0)
        s << go;
    s << QStringLiteral("COMMIT TRANSACTION") << go;
    // Comes after the commit, so the setting stays on for as long as the transaction is open.
    if (!xactAbort)
        s << QStringLiteral("SET XACT_ABORT OFF") << go;
    return s;
}
