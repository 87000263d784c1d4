/*
 * Builds the SQL of a data generation and runs it: INSERTs for a normal or parent-table set-up,
 * UPDATEs by key for an update, and a trial of each on a copy of the table. The builders turn the
 * model into texts with parameters :COLi and :Ki; a row maker then fills these through a sink,
 * either a whole array of rows or one statement's parameters. The insert runs send full arrays
 * through execBatch and leave the rest to finishInsert, while the update run sends one statement
 * per key row. The runs share the counters m_total and m_committed: the first grows as rows are
 * sent, the second catches up at a commit, and a failure sets the first back to what stayed.
 * ExecTest makes the copy, fills it, shows it and then tries to drop it whatever happened before.
 */
#include "datagen/datagen_run.h"

#include "connection/commitfirst.h"
#include "connection/fobject_sql.h"
#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "datagen/datagenvalues.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbquery.h"
#include "platform/db/dbsql.h"
#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"

#include <QTime>

#include <exception>

namespace {

// Told when the key query of an update cannot be opened, in the run and in the test alike. The
// WHERE text goes into that query as typed, so it is the likeliest cause.
const QString MsgWhere = QStringLiteral("エラーが発生しました。WHERE句の指定に誤りがないかご確認ください。");

// Strips only blank, tab, CR and LF. QString::trimmed would also take other Unicode spaces, such
// as the full-width blank, off a fixed text.
QString Trimmed(const QString &s)
{
    int b = 0, e = int(s.size());
    auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (b < e && blank(s.at(b)))
        ++b;
    while (e > b && blank(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

// The columns a statement may write at all. A column set to stNone passes here, and the callers
// differ on it: the INSERT writes "default", the UPDATE leaves the column out.
bool TakesColumn(const TColParams &r)
{
    return !IsUnsupportedType(r.DataType) && !r.IsComputed && r.SetType != stIdentity && r.SetType != stInvalid;
}

// Values of one row go into an array at its row.
class TArraySink final : public IDataGenParamSink
{
public:
    // The array is held by reference, so it has to outlive the sink. A later Resize or SetRows on
    // it is seen here too.
    explicit TArraySink(TDBParamArray &a)
        : m_a(a)
    {
    }
    void SetValue(int param, int arrayIndex, QString value) override
    {
        // A position past the statement's parameters is dropped. With no parameter at all (params
        // is 0) every value goes this way and nothing is written to the array.
        if (param < m_a.params)
            m_a.SetValue(param, arrayIndex, std::move(value));
    }
    void SetNull(int param, int arrayIndex) override
    {
        if (param < m_a.params)
            m_a.SetNull(param, arrayIndex);
    }

private:
    TDBParamArray &m_a;
};

// Values of one row go to the statement's parameters in order.
class TParamsSink final : public IDataGenParamSink
{
public:
    explicit TParamsSink(TFDParams &p)
        : m_p(p)
    {
    }
    void SetValue(int param, int, QString value) override
    {
        // The array index is ignored, as one statement holds one row; the next row simply
        // overwrites the parameters of the last.
        if (param < m_p.Count())
            m_p.Items(param).SetAsWideString(value);
    }
    void SetNull(int param, int) override
    {
        if (param < m_p.Count()) {
            // The type is set before the value is cleared, so a parameter that is null from the
            // first row on still has a type.
            m_p.Items(param).SetDataType(ftWideString);
            m_p.Items(param).Clear();
        }
    }

private:
    TFDParams &m_p;
};

// A failed statement's error for the log and the dialog: each line once.
// An array runs every row even when some fail (FreeTDS), and rows refused
// alike send the same line each: the count of errors tells how many.
QString ErrorText(const EDBError &e)
{
    // Three rows refused with the same text "A" give the lines A, A, A; the result is one "A" and
    // a closing line with the count 3. A single error gets no count line.
    QStringList lines;
    for (const QString &line : e.message().split(QLatin1Char('\n')))
        if (!lines.contains(line))
            lines << line;
    if (e.ErrorCount() > 1)
        lines << QStringLiteral("（エラーの件数：%1 件）").arg(e.ErrorCount());
    return lines.join(QLatin1Char('\n'));
}

// The time wraps after a day, since QTime has no more: 90,000,000 ms less 86,400,000 leaves
// 3,600,000 and reads 01:00:00.000.
QString Elapsed(qint64 ms)
{
    return QTime(0, 0).addMSecs(int(ms % (86400 * 1000))).toString(QStringLiteral("HH:mm:ss.zzz"));
}

} // namespace

// --- Texts ------------------------------------------------------------------------------

QString DataGenFixedText(const TColParams &r, bool dropTrailingComma, bool withNull)
{
    // The lines of the fixed value become one line of SQL. CR LF is replaced before the single
    // characters, or each pair would leave two blanks.
    QString text = Trimmed(r.Variable.join(QLatin1Char(' '))
                               .replace(QLatin1String("\r\n"), QLatin1String(" "))
                               .replace(QLatin1Char('\n'), QLatin1Char(' '))
                               .replace(QLatin1Char('\r'), QLatin1Char(' ')));
    // Just one comma goes, with the blanks before it: "5 ," becomes "5". The UPDATE asks for this,
    // because its join puts a comma of its own after each assignment.
    if (dropTrailingComma && text.endsWith(QLatin1Char(','))) {
        text.chop(1);
        text = Trimmed(text);
    }
    // NullPar is the share of nulls in percent: at 30 the value is taken when rand() * 100 is
    // above 30, so about 30 in 100 draws give null. The text goes in with the last arg, so a "%1"
    // inside it stays as it is.
    if (withNull && r.NullPar > 0)
        text = QStringLiteral("(case when rand() * 100 > %1 then %2 else null end)").arg(r.NullPar).arg(text);
    return text;
}

// Parameter names carry the column's index in the model, but the sinks fill by position. With an
// identity column A at 0, a fixed 5 for B at 1 and a random C at 2, the text is "([B], [C]) values
// (5, :COL2)": one parameter, at position 0. A given tableName goes in unchanged, so it must
// already be bracketed.
QString DataGenInsertSQL(const DataGenModel &model, const QString &tableName)
{
    QStringList names, values;
    for (int i = 0; i < int(model.ColParams.size()); ++i) {
        const TColParams &r = model.ColParams[size_t(i)];
        if (!TakesColumn(r))
            continue;
        names << BracketCatalogName(r.ColumnName);
        if (r.SetType == stVar)
            values << DataGenFixedText(r, false);
        else if (r.SetType == stNone)
            values << QStringLiteral("default");
        else
            values << QStringLiteral(":COL%1").arg(i);
    }
    const QString table = tableName.isEmpty() ? BracketCatalogName(model.TableName) : tableName;
    return QStringLiteral("insert into ") + BracketCatalogName(model.Schema) + QLatin1Char('.') + table
           + QLatin1Char('(') + names.join(QStringLiteral(", ")) + QStringLiteral(") values (")
           + values.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// The text has no WHERE clause: the caller must add DataGenKeyCondition, or every row of the table
// is changed. Key columns and columns without a setting are left out, so they keep their values.
QString DataGenUpdateSQL(const DataGenModel &model, const QString &tableName)
{
    QStringList sets;
    for (int i = 0; i < int(model.ColParams.size()); ++i) {
        const TColParams &r = model.ColParams[size_t(i)];
        if (model.IsPrimary(i) || !TakesColumn(r) || r.SetType == stNone)
            continue;
        const QString name = BracketCatalogName(r.ColumnName);
        if (r.SetType == stVar)
            sets << name + QStringLiteral(" = ") + DataGenFixedText(r, true);
        else
            sets << name + QStringLiteral(" = :COL%1").arg(i);
    }
    // A given name is taken as bracketed only when it is one well-formed
    // bracketed name: "[a]; x" is bracketed as a whole.
    const QString table = tableName.isEmpty() ? BracketCatalogName(model.TableName) : BracketName(tableName);
    return QStringLiteral("UPDATE ") + BracketCatalogName(model.Schema) + QLatin1Char('.') + table
           + QStringLiteral(" SET ") + sets.join(QStringLiteral(", "));
}

// A table Orders at 14:05:09 on 3 May gives datagen_Orders0503140509. The cut at 128 is the
// server's limit for a name; prefix and time take 18 characters, so a table name of up to 110
// keeps the whole time.
QString DataGenCopyName(const QString &table, const QDateTime &now)
{
    return (QStringLiteral("datagen_") + table + now.toString(QStringLiteral("MMddhhmmss"))).left(128);
}

// The three-part name lets the parent be in another database than the table to fill. The use text
// in front still names the model's own database.
QString DataGenParentSQL(const DataGenModel &model, bool lowerSelect)
{
    // The parent's names are the catalogue's (a typed name is resolved when
    // it is chosen): a table named "[P]" is not the table P.
    return UseText(model.Database) + (lowerSelect ? QStringLiteral("select * from ") : QStringLiteral("SELECT * FROM "))
           + BracketCatalogName(model.MasterDatabase) + QLatin1Char('.') + BracketCatalogName(model.MasterSchema)
           + QLatin1Char('.') + BracketCatalogName(model.MasterTable);
}

// The keys are selected in the order of FPrimary, and bindKeys relies on it: field 0 goes to :K0,
// field 1 to :K1. The table must come bracketed, since both the real table and the test's copy are
// passed. Where is appended as it stands, and blank text adds no clause.
QString DataGenKeysSQL(const DataGenModel &model, const QString &table, bool lower)
{
    QStringList keys;
    for (const QString &k : model.FPrimary)
        keys << BracketCatalogName(k);
    QString sql = (lower ? QStringLiteral("select ") : QStringLiteral("SELECT ")) + keys.join(QLatin1Char(','))
                  + (lower ? QStringLiteral(" from ") : QStringLiteral(" FROM ")) + BracketCatalogName(model.Schema)
                  + QLatin1Char('.') + table;
    if (!model.Where.trimmed().isEmpty())
        sql += (lower ? QStringLiteral("\r\n where ") : QStringLiteral("\r\nWHERE ")) + model.Where;
    return sql;
}

// Keys A and B give "[A] = :K0 AND [B] = :K1" behind the given WHERE word. An empty key list would
// leave that word alone at the end of the statement; DataGenInputCheck refuses an update without a
// key before it gets this far.
QString DataGenKeyCondition(const DataGenModel &model, const QString &where, const QString &andText)
{
    QStringList parts;
    for (int i = 0; i < model.FPrimary.size(); ++i)
        parts << BracketCatalogName(model.FPrimary.at(i)) + QStringLiteral(" = :K%1").arg(i);
    return where + parts.join(andText);
}

// Only an update copies a limited number of rows, as its test changes existing ones. For the other
// kinds "select * into" brings all rows over, and the test empties the copy with Truncate before
// it inserts. The copy's name comes unbracketed here.
TDataGenCopySQL DataGenCopySQL(const DataGenModel &model, const QString &copy, int R)
{
    const QString schema = BracketCatalogName(model.Schema);
    const QString target = schema + QLatin1Char('.') + BracketCatalogName(copy);
    const QString source = schema + QLatin1Char('.') + BracketCatalogName(model.TableName);
    TDataGenCopySQL sql;
    sql.Create = QStringLiteral("select ") + (model.Kind == dgkUpdate ? QStringLiteral("top %1 ").arg(R) : QString())
                 + QStringLiteral("* into ") + target + QStringLiteral(" from ") + source;
    sql.Truncate = QStringLiteral("truncate table ") + target;
    sql.Show = QStringLiteral("select * from ") + target;
    sql.Drop = QStringLiteral("drop table ") + target;
    return sql;
}

// Both column lists are the same text, so each value lands in the column of its own name. The
// limit R has no ORDER BY: which rows are copied is the server's choice.
QString DataGenCopyRowsSQL(const DataGenModel &model, const QString &copy, const QStringList &columns, bool identity,
                           int R)
{
    const QString schema = BracketCatalogName(model.Schema);
    const QString target = schema + QLatin1Char('.') + BracketCatalogName(copy);
    QStringList names;
    for (const QString &c : columns)
        names << BracketCatalogName(c);
    const QString list = names.join(QStringLiteral(", "));
    QString sql;
    // Identity values go in only with the columns named, and only while
    // IDENTITY_INSERT is on.
    if (identity)
        sql += QStringLiteral("SET IDENTITY_INSERT ") + target + QStringLiteral(" ON\r\n");
    sql += QStringLiteral("insert into ") + target + QStringLiteral(" (") + list + QStringLiteral(") select top ")
           + QString::number(R) + QLatin1Char(' ') + list + QStringLiteral(" from ") + schema + QLatin1Char('.')
           + BracketCatalogName(model.TableName);
    if (identity)
        sql += QStringLiteral("\r\n") + DataGenIdentityOffSQL(model, copy);
    return sql;
}

// Ends the copying batch above, and is also sent alone by testBody when that batch fails before it
// gets here.
QString DataGenIdentityOffSQL(const DataGenModel &model, const QString &copy)
{
    return QStringLiteral("SET IDENTITY_INSERT ") + BracketCatalogName(model.Schema) + QLatin1Char('.')
           + BracketCatalogName(copy) + QStringLiteral(" OFF");
}

// The order of the selected columns is fixed by the readers, which take them by number:
// DataGenReadCreateTableScript reads 0 to 9, testBody 0, 1 and 6. The outer joins keep columns
// with no identity or default, whose last fields then are null. The table name is quoted twice, as
// an identifier for object_id and then as a string literal.
QString DataGenScriptColumnsSQL(const QString &schema, const QString &table)
{
    return QStringLiteral(
               "select a.name, type_name(a.system_type_id), a.max_length, a.precision, a.scale, a.is_nullable, "
               "a.is_identity, b.seed_value, b.increment_value, c.definition from sys.columns a left outer join "
               "sys.identity_columns b on a.object_id = b.object_id and a.column_id = b.column_id left outer join "
               "sys.default_constraints c on a.object_id = c.parent_object_id and a.column_id = c.parent_column_id "
               "where a.object_id = object_id(N")
           + QuoteSQLStr(QuoteName(schema) + QLatin1Char('.') + QuoteName(table))
           + QStringLiteral(")order by a.column_id");
}

// Type 1 is the clustered index, so a table without one gives no rows.
// DataGenReadCreateTableScript takes the empty result as its reason to refuse.
QString DataGenScriptIndexSQL(const QString &schema, const QString &table)
{
    return QStringLiteral("select c.name, b.is_included_column from sys.indexes a inner join sys.index_columns b on "
                          "a.object_id = b.object_id and a.index_id = b.index_id inner join sys.columns c on "
                          "a.object_id = c.object_id and b.column_id = c.column_id where a.type = 1 and a.object_id = "
                          "object_id(N")
           + QuoteSQLStr(QuoteName(schema) + QLatin1Char('.') + QuoteName(table))
           + QStringLiteral(") order by c.column_id");
}

void DataGenCreateTableScript(const QString &schema, const QString &copy, const QList<TDataGenScriptColumn> &columns,
                              const QList<TDataGenScriptIndexColumn> &index, QStringList &Script)
{
    const QString table = BracketCatalogName(schema) + QLatin1Char('.') + BracketCatalogName(copy);
    Script << QStringLiteral("CREATE TABLE ") + table << QStringLiteral("(");
    for (int i = 0; i < columns.size(); ++i) {
        const TDataGenScriptColumn &c = columns.at(i);
        const QString name = BracketCatalogName(c.Name);
        // Names of up to 30 characters line their types up; a bracketed
        // name of that length still keeps one blank before its type.
        QString line = QStringLiteral("    ")
                       + (c.Name.size() <= 30 ? name.leftJustified(qMax(31, int(name.size()) + 1), QLatin1Char(' '))
                                              : name + QLatin1Char(' '))
                       + c.TypeName;
        const QString t = c.TypeName.toUpper();
        // The catalogue gives lengths in bytes, and -1 for max. An nvarchar(50) comes as 100, so
        // it is divided by 2; a varchar(50) comes as 50 and is divided by 1.
        auto len = [&](int divisor) {
            return c.MaxLength == -1 ? QStringLiteral("(max)") : QStringLiteral("(%1)").arg(c.MaxLength / divisor);
        };
        // CHAR, BINARY and NCHAR do not go through len, because they have no max form. A type
        // named in none of these branches, such as int, is written by its name alone.
        if (t == u"CHAR" || t == u"BINARY")
            line += QStringLiteral("(%1)").arg(c.MaxLength);
        else if (t == u"NCHAR")
            line += QStringLiteral("(%1)").arg(c.MaxLength / 2);
        else if (t == u"VARCHAR" || t == u"VARBINARY")
            line += len(1);
        else if (t == u"NVARCHAR")
            line += len(2);
        else if (t == u"NUMERIC" || t == u"DECIMAL")
            line += QStringLiteral("(%1,%2)").arg(c.Precision).arg(c.Scale);
        else if (t == u"FLOAT")
            line += QStringLiteral("(%1)").arg(c.Precision);
        line += c.Nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL");
        if (c.Identity)
            line += QStringLiteral(" IDENTITY(%1, %2)").arg(c.Seed).arg(c.Increment);
        // The definition is the catalogue's own expression, already in parentheses, so it goes in
        // without further quoting.
        if (!c.Default.isEmpty())
            line += QStringLiteral(" DEFAULT ") + c.Default;
        if (i + 1 < columns.size())
            line += QLatin1Char(',');
        Script << line;
    }
    // The "go" lines are separators for SplitScriptBatches, which testBody uses to send the table
    // and its index as two batches; they are not SQL for the server.
    Script << QStringLiteral(")") << QStringLiteral("go");
    QStringList keys, included;
    for (const TDataGenScriptIndexColumn &c : index)
        (c.Included ? included : keys) << BracketCatalogName(c.Name);
    // The index gets its own name, cut to the 128 characters a name may have. A table without a
    // clustered index does not reach this point, as the reader returns before it.
    Script << QStringLiteral("CREATE CLUSTERED INDEX ") + BracketCatalogName((QStringLiteral("IX_") + copy).left(128))
                  + QStringLiteral(" ON ") + table + QLatin1Char('(') + keys.join(QStringLiteral(", "))
                  + QLatin1Char(')');
    if (!included.isEmpty())
        Script << QStringLiteral("INCLUDE (") + included.join(QStringLiteral(", ")) + QLatin1Char(')');
    Script << QStringLiteral("go");
}

// Returns false, with Script untouched, when the table has no clustered index. Otherwise the
// script is appended to what Script already holds.
bool DataGenReadCreateTableScript(TFDConnection *connection, const QString &use, const QString &schema,
                                  const QString &table, const QString &copy, QStringList &Script)
{
    TFDQuery q;
    q.SetConnection(connection);
    // The texts hold no parameters. With the search for them on, a colon inside a quoted table
    // name could be taken for one.
    q.SetParamCreate(false);
    QList<TDataGenScriptColumn> columns;
    q.Open(use + DataGenScriptColumnsSQL(schema, table));
    for (; !q.Eof(); q.Next()) {
        TDataGenScriptColumn c;
        c.Name = q.Fields(0)->AsString();
        c.TypeName = q.Fields(1)->AsString();
        c.MaxLength = q.Fields(2)->AsInteger();
        c.Precision = q.Fields(3)->AsInteger();
        c.Scale = q.Fields(4)->AsInteger();
        c.Nullable = q.Fields(5)->AsBoolean();
        c.Identity = q.Fields(6)->AsBoolean();
        // Seed and increment are null in the result for a column that is no identity; the script
        // uses the two only where Identity is set.
        c.Seed = q.Fields(7)->AsLargeInt();
        c.Increment = q.Fields(8)->AsLargeInt();
        c.Default = q.Fields(9)->AsString();
        columns << c;
    }
    QList<TDataGenScriptIndexColumn> index;
    q.Open(use + DataGenScriptIndexSQL(schema, table));
    for (; !q.Eof(); q.Next())
        index << TDataGenScriptIndexColumn{q.Fields(0)->AsString(), q.Fields(1)->AsBoolean()};
    q.Close();
    if (index.isEmpty())
        return false;
    DataGenCreateTableScript(schema, copy, columns, index, Script);
    return true;
}

// --- Runs -------------------------------------------------------------------------------

TDataGenRun::TDataGenRun(DataGenModel &model, TFDConnection *connection, IDataGenRandom &random)
    : m_model(model)
    , m_connection(connection)
    , m_random(random)
{
}

// Each line of the message becomes a log entry of its own. CR LF is turned into LF first, or the
// pair would count as two breaks and leave an empty entry between the lines.
void TDataGenRun::logError(const QString &message)
{
    QString text = message;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString &line : text.split(QLatin1Char('\n')))
        Log(line);
}

// Callers commit first, so m_total is a confirmed count here. The time runs from m_timer's start,
// after the SQL is built and the link query is opened.
void TDataGenRun::logCount()
{
    Log(QString::number(m_total) + QStringLiteral(" 件のデータを確定") + QStringLiteral(" (実行時間：")
        + Elapsed(m_timer.elapsed()) + QLatin1Char(')'));
}

void TDataGenRun::commitRows()
{
    // The run's scope begins the next transaction ahead of the next batch.
    {
        const TCommitFirst commit(m_connection, QString(), m_pending);
    }
    // Reached only if the commit did not throw, so m_committed stays at the last confirmed count
    // when it fails. failEnd depends on that to report the right number.
    m_committed = m_total;
}

// Brings the object back to its starting state, so that one object can run more than once. The
// mark of the session's work is taken before the run writes anything, and commitRows hands it to
// each commit.
void TDataGenRun::startRun(const QString &firstLine)
{
    // A caller's own test for ESC is kept; without one the keyboard is polled. The poll object is
    // shared because a std::function must be copyable.
    if (!EscapePressed) {
        auto poll = std::make_shared<TEscapePoll>();
        EscapePressed = [poll] { return poll->Pressed(); };
    }
    ResetEscapeLatch();
    m_pending = m_connection->WorkMark();
    if (ClearLog)
        ClearLog();
    Log(firstLine);
    m_total = 0;
    m_committed = 0;
    m_pastFailure = 0;
    m_executions = 0;
    m_failed = false;
    m_error.clear();
}

// The receiver must accept false without an earlier true: the test of a normal or an update set-up
// sends only this one.
void TDataGenRun::endRun()
{
    if (LoopMessage)
        LoopMessage(false);
}

bool TDataGenRun::escape()
{
    return EscapePressed && EscapePressed();
}

// Takes back what was written since the last commit; batches confirmed before stay. A rollback
// that fails is only logged, so the closing lines and endRun still come and the window does not
// stay in its running state.
void TDataGenRun::escapeEnd(const QString &endLine)
{
    try {
        m_connection->Rollback();
    } catch (const EDBError &e) {
        logError(e.message());
    }
    Log(QString());
    Log(QStringLiteral("処理を中断しました。"));
    Log(QString());
    Log(endLine);
    endRun();
}

// False only when the connection knows its state and no transaction is open.
bool TDataGenRun::transactionStands()
{
    // The connection read the server's count after the failed batch; one it
    // could not read is taken as standing, as the rollback then tells.
    return m_connection->InTransaction() || !m_connection->TransactionStateKnown();
}

// The order matters: the transaction's state has to be asked before Rollback, which ends the
// transaction and with it the answer.
void TDataGenRun::failEnd(bool update)
{
    // Rows the driver sent after the refused one ran inside the run's
    // transaction only while the server kept it: a server that ended it at
    // the refusal (a deadlock victim, XACT_ABORT) ran them on their own, and
    // they stay.
    const qint64 outside = m_pastFailure > 0 && !transactionStands() ? m_pastFailure : 0;
    // What the failing statement and the batches since the last commit
    // wrote goes, as with ESC; a lost link has taken it already.
    try {
        m_connection->Rollback();
    } catch (const EDBError &) {
    }
    // Say 2,000 rows are committed and the driver sent 30 more after the refused one. If the
    // server had ended the transaction, those 30 stay and the report says 2,030; if it still
    // stood, the rollback took them and the report says 2,000.
    m_committed += outside;
    m_total = m_committed;
    m_failed = true;
    const QString committed = QString::number(m_committed);
    const QString remain =
        outside > 0 ? QStringLiteral("うち ") + QString::number(outside)
                          + QStringLiteral(" 件は、サーバーがエラーでトランザクションを終了した後に送られた行で、"
                                           "トランザクションの外で書き込まれ、残っています。")
                    : QString();
    Log(QString());
    Log((update ? QStringLiteral("エラーのため、データ更新処理を中止しました。")
                : QStringLiteral("エラーのため、データ作成処理を中止しました。"))
        + QStringLiteral("（確定したデータ：") + committed + QStringLiteral(" 件）"));
    if (!remain.isEmpty())
        Log(remain);
    // Comes before the dialog, so the window has left its running state while the message waits
    // for an answer.
    endRun();
    if (ShowMessage)
        ShowMessage((update ? QStringLiteral("データ更新中にエラーが発生したため、処理を中止しました。")
                            : QStringLiteral("データ生成中にエラーが発生したため、処理を中止しました。"))
                        + QStringLiteral("\r\n確定したデータは ") + committed + QStringLiteral(" 件です。")
                        + (remain.isEmpty() ? QString() : QStringLiteral("\r\n") + remain) + QStringLiteral("\r\n\r\n")
                        + m_error,
                    true);
}

// Ends the run for any result but Ok and tells the caller to return at once. It serves the insert
// runs only, hence the false for failEnd; ExecUpdate closes its run itself.
bool TDataGenRun::stopped(TBatchResult r, const QString &endLine)
{
    if (r == TBatchResult::Escape)
        escapeEnd(endLine);
    else if (r == TBatchResult::Failed)
        failEnd(false);
    return r != TBatchResult::Ok;
}

// Sends the first `rows` rows of m_array. `commit` is false for the last batch, because
// finishInsert commits that one. m_total grows only when the whole batch went through; a failed
// one leaves it alone, and failEnd then sets it to what stayed.
TDataGenRun::TBatchResult TDataGenRun::execBatch(TFDQuery &query, int rows, bool commit)
{
    // The last batch may be shorter than the array. The slots behind `rows` still hold values of
    // the batch before and must not be sent.
    m_array.SetRows(rows);
    ++m_executions;
    m_pastFailure = 0;
    qint64 affected = 0;
    try {
        if (m_array.params == 0) {
            // Every value is the column's default or a fixed text: one
            // statement per row.
            for (int r = 0; r < rows; ++r) {
                query.ExecSQL();
                // A negative count means the server told none, and adds nothing.
                affected += qMax<qint64>(query.RowsAffected(), 0);
            }
        } else {
            query.ExecArray(m_array);
            affected = query.RowsAffected();
        }
    } catch (const EDBError &e) {
        // A cancelled statement is the user's stop, not an error: it is not logged as one and ends
        // the run as ESC between two rows does.
        if (e.Kind() == TDBErrorKind::Cancelled)
            return TBatchResult::Escape;
        // One refused row fails the batch: the run stops here.
        m_pastFailure = qMax<qint64>(e.RowsPastFailure(), 0);
        m_error = ErrorText(e);
        logError(m_error);
        return TBatchResult::Failed;
    }
    m_total += rows;
    // With Commit at 0 no batch is committed here, and the whole run stays in one transaction
    // until finishInsert. A batch that affected no row waits for the next commit.
    if (commit && affected > 0 && Commit != 0) {
        commitRows();
        logCount();
    }
    return TBatchResult::Ok;
}

void TDataGenRun::ExecNormal()
{
    // The run commits batch by batch, each in a transaction of its own.
    const TFDOwnTransaction own(m_connection);
    const QString endLine = QStringLiteral("データ作成処理が終了しました。");
    startRun(QStringLiteral("SQL 文の生成中..."));
    if (!m_model.Database.isEmpty())
        m_connection->ExecSQL(UseText(m_model.Database));
    TFDQuery insert;
    insert.SetConnection(m_connection);
    insert.SetSQL(DataGenInsertSQL(m_model));
    TDataGenRowMaker maker(m_model, m_random);
    maker.OpenLinkQuery(m_connection);
    Log(QStringLiteral("データ生成開始"));
    if (LoopMessage)
        LoopMessage(true);
    const int B = batchSize();
    // One array column per parameter of the INSERT, so SetSQL has to come first. Fixed and default
    // columns stand in the text and take no place here.
    m_array.Resize(insert.Params().Count(), B);
    TArraySink sink(m_array);
    m_timer.start();
    const int count = m_model.Count.toInt();
    int n = 0;
    for (int j = 0; j < count; ++j) {
        if (escape()) {
            escapeEnd(endLine);
            return;
        }
        // A full array is sent when the next row needs room, not when it fills up. For 2,000 rows
        // in batches of 1,000 the first goes at j = 1000 and the second is left to finishInsert,
        // so the final commit and its log line come once.
        if (n == B) {
            const TBatchResult r = execBatch(insert, n, true);
            n = 0;
            if (stopped(r, endLine))
                return;
        }
        // j counts through the whole run, so a sequence goes on across batches; n is only the slot
        // in the array. No refused value is caught here: DataGenInputCheck has tried the first and
        // last number of a normal run, while the parent and update runs find out row by row.
        maker.SetParamValues(sink, j, n);
        ++n;
    }
    finishInsert(insert, n, endLine);
}

// Sends what is left and commits it, also when Commit is 0. `rows` can be 0 after a parent run: a
// full array may go out just before the draw that ends the last parent's children. A run that made
// nothing skips the commit but still logs its end.
void TDataGenRun::finishInsert(TFDQuery &insert, int rows, const QString &endLine)
{
    if (rows > 0 && stopped(execBatch(insert, rows, false), endLine))
        return;
    if (m_total > 0) {
        commitRows();
        logCount();
    }
    Log(QString());
    Log(endLine);
    endRun();
}

void TDataGenRun::ExecMaster()
{
    // The run commits batch by batch, each in a transaction of its own.
    const TFDOwnTransaction own(m_connection);
    const QString endLine = QStringLiteral("データ作成処理が終了しました。");
    startRun(QStringLiteral("SQL 文の生成中..."));
    TFDQuery insert;
    insert.SetConnection(m_connection);
    insert.SetSQL(DataGenInsertSQL(m_model));
    TDataGenRowMaker maker(m_model, m_random);
    maker.OpenLinkQuery(m_connection);
    TFDQuery master;
    master.SetConnection(m_connection);
    master.SetParamCreate(false);
    // The text starts with the use of the model's database. This run sends no use of its own, so
    // opening the parent also puts the session where the INSERTs have to run.
    master.Open(DataGenParentSQL(m_model, false));
    maker.MasterQuery = &master;
    Log(QStringLiteral("データ生成開始"));
    if (LoopMessage)
        LoopMessage(true);
    const int B = batchSize();
    m_array.Resize(insert.Params().Count(), B);
    TArraySink sink(m_array);
    m_timer.start();
    const int from = m_model.CountFrom.toInt();
    const int to = m_model.CountTo.toInt();
    int n = 0;
    for (; !master.Eof(); master.Next()) {
        if (escape()) {
            // The parent's result is still open on the same connection, so it is closed before
            // escapeEnd rolls back. The other early ends in this loop keep the same order.
            master.Close();
            escapeEnd(endLine);
            return;
        }
        for (int k = 1; k <= to; ++k) {
            if (n == B) {
                const TBatchResult r = execBatch(insert, n, true);
                n = 0;
                // stopped() is not called in the condition, as it would roll back with the parent
                // still open.
                if (r != TBatchResult::Ok) {
                    master.Close();
                    stopped(r, endLine);
                    return;
                }
            }
            // Up to `from` children are certain; after that each draw may end the parent. With
            // from 1, to 3 and Random(n) even over 0 to n - 1, the second child is skipped 1 time
            // in 3 and the third 1 time in 2 of the rest, so 1, 2 and 3 children are equally
            // likely.
            if (k > from && m_random.Random(to - k + 2) == 0)
                break;
            try {
                // The row number is the child's place within its parent, from 0, so a sequence
                // starts again for each parent.
                maker.SetParamValues(sink, k - 1, n);
            } catch (const EDataGenValueRefused &e) {
                master.Close();
                refusedEnd(e.message(), false);
                return;
            }
            ++n;
        }
    }
    // The maker must not keep pointing at a query whose rows are gone.
    maker.MasterQuery = nullptr;
    master.Close();
    finishInsert(insert, n, endLine);
}

// No statement was sent for the refused value, so no rows can have followed it and m_pastFailure
// is cleared. m_error has to be set before failEnd, which puts it into the dialog.
void TDataGenRun::refusedEnd(const QString &refusal, bool update)
{
    // As a row the server refused: what the run wrote since its last
    // commit goes, and the value is told.
    m_pastFailure = 0;
    m_error = refusal;
    logError(m_error);
    failEnd(update);
}

// Gives the keys of the current row to :K0, :K1 and so on, in a form that compares equal to the
// stored value. The order of the branches counts: datetime must be caught with its own precision
// before the general test of IsoText, which would take it too.
void TDataGenRun::bindKeys(TFDQuery &update, TFDQuery &keys, int)
{
    for (int i = 0; i < m_model.FPrimary.size() && i < keys.FieldCount(); ++i) {
        TFDParam &p = update.ParamByName(QStringLiteral("K%1").arg(i));
        TField *f = keys.Fields(i);
        const QString type = f->Def().typeName.toLower();
        if (f->IsNull()) {
            p.SetDataType(ftWideString);
            p.Clear();
        } else if (type == u"datetime" || type == u"smalldatetime") {
            // As text: a datetime2 parameter would compare with the
            // column's value widened (.997 as .9966667) and match nothing.
            p.SetAsWideString(f->IsoText(type == u"datetime" ? 3 : 0));
        } else if (type == u"float" || type == u"real") {
            // A float goes as a number, since a decimal text could lose its last bits and then
            // match no row.
            p.SetAsFloat(f->AsFloat());
        } else if (IsBinaryField(f->DataType())) {
            p.SetAsBytes(f->AsBytes());
        } else if (!f->IsoText().isEmpty()) {
            p.SetAsWideString(f->IsoText());
        } else if (f->DataType() == ftBoolean || f->DataType() == ftByte || f->DataType() == ftSmallint
                   || f->DataType() == ftInteger || f->DataType() == ftLargeint) {
            p.SetAsLargeInt(f->AsLargeInt());
        } else {
            // What is left, such as character and decimal keys, goes as text and is converted by
            // the server for the comparison.
            p.SetAsWideString(f->AsString());
        }
    }
}

void TDataGenRun::ExecUpdate()
{
    // The run commits batch by batch, each in a transaction of its own.
    const TFDOwnTransaction own(m_connection);
    const QString endLine = QStringLiteral("データ更新処理が終了しました。");
    startRun(QStringLiteral("SQL 文の生成中..."));
    // The keys and the UPDATE run in the table's database, whatever a
    // look-up of a parent or link table left the session on.
    if (!m_model.Database.isEmpty())
        m_connection->ExecSQL(UseText(m_model.Database));
    TFDQuery keys;
    keys.SetConnection(m_connection);
    // The WHERE text is typed by the user. A colon in it, as in '12:30', must not be taken for a
    // parameter.
    keys.SetParamCreate(false);
    keys.SetSQL(DataGenKeysSQL(m_model, BracketCatalogName(m_model.TableName), false));
    TFDQuery update;
    update.SetConnection(m_connection);
    // Prepared once: the key condition is part of the text, its values are
    // parameters like the row's.
    update.SetSQL(DataGenUpdateSQL(m_model)
                  + DataGenKeyCondition(m_model, QStringLiteral("\r\nWHERE "), QStringLiteral(" AND ")));
    TDataGenRowMaker maker(m_model, m_random);
    maker.OpenLinkQuery(m_connection);
    Log(QStringLiteral("データ更新開始"));
    if (LoopMessage)
        LoopMessage(true);
    // Nothing is written yet, so there is nothing to roll back or count. The server's message goes
    // to the log, the dialog points at the WHERE clause, and EAbort ends the command.
    try {
        keys.Open();
    } catch (const EDBError &e) {
        logError(e.message());
        endRun();
        if (ShowMessage)
            ShowMessage(MsgWhere, true);
        throw EAbort();
    }
    // The sink fills by position and bindKeys by name. This fits because SET stands before WHERE:
    // the :COL parameters come first and the :K ones after them, out of the row maker's way.
    TParamsSink sink(update.Params());
    m_timer.start();
    // Avoids a second commit and log line at the end. With Commit at 100, 200 rows are confirmed
    // at 100 and 200 and nothing follows; 250 rows leave 50 for the commit after the loop.
    bool lastWasCommit = false;
    for (int n = 0; !keys.Eof(); keys.Next(), ++n) {
        if (escape()) {
            escapeEnd(endLine);
            return;
        }
        try {
            maker.SetParamValues(sink, n, 0);
        } catch (const EDataGenValueRefused &e) {
            refusedEnd(e.message(), true);
            return;
        }
        bindKeys(update, keys, 0);
        ++m_executions;
        try {
            update.ExecSQL();
            ++m_total;
            lastWasCommit = false;
        } catch (const EDBError &e) {
            if (e.Kind() == TDBErrorKind::Cancelled) {
                escapeEnd(endLine);
                return;
            }
            // The run stops at the first refused row.
            m_error = ErrorText(e);
            logError(m_error);
            // m_pastFailure is still 0 from startRun: statements go one at a time, so no row was
            // sent after the refused one.
            failEnd(true);
            return;
        }
        if (Commit != 0 && m_total % Commit == 0) {
            commitRows();
            logCount();
            lastWasCommit = true;
        }
    }
    if (m_total > 0 && !lastWasCommit) {
        commitRows();
        logCount();
    }
    Log(QString());
    Log(endLine);
    endRun();
}

// The test's counterpart to the loop of ExecNormal: no commit, no log and no look at ESC between
// rows, and errors go up to testBody. 2,500 rows in batches of 1,000 are sent as 1,000, 1,000 and
// 500.
void TDataGenRun::execChunks(TFDQuery &insert, int rows)
{
    // The rows go in arrays of at most one batch, made as they are sent.
    const int B = batchSize();
    TDataGenRowMaker maker(m_model, m_random);
    maker.OpenLinkQuery(m_connection);
    // The array gets at least one row even when `rows` is 0 or less; the loop below then sends
    // nothing.
    m_array.Resize(insert.Params().Count(), qMin(B, qMax(rows, 1)));
    TArraySink sink(m_array);
    for (int done = 0; done < rows;) {
        const int n = qMin(B, rows - done);
        for (int i = 0; i < n; ++i)
            maker.SetParamValues(sink, done + i, i);
        m_array.SetRows(n);
        ++m_executions;
        if (m_array.params == 0) {
            for (int i = 0; i < n; ++i)
                insert.ExecSQL();
        } else {
            insert.ExecArray(m_array);
        }
        m_total += n;
        done += n;
    }
}

// Returns true once the copy was shown. An error of the test is held back until the drop has been
// tried and is then thrown on, so a failed test does not skip the clean-up.
bool TDataGenRun::ExecTest(int R)
{
    if (!EscapePressed) {
        auto poll = std::make_shared<TEscapePoll>();
        EscapePressed = [poll] { return poll->Pressed(); };
    }
    ResetEscapeLatch();
    m_total = 0;
    m_executions = 0;
    if (SaveParamFile)
        SaveParamFile();
    const QString copy = DataGenCopyName(m_model.TableName, Now ? Now() : QDateTime::currentDateTime());
    const QString use = UseText(m_model.Database);
    bool shown = false;
    std::exception_ptr failure;
    // The copy is made and dropped in transactions of the run's own.
    m_pending = m_connection->WorkMark();
    const TFDOwnTransaction own(m_connection);
    try {
        testBody(R, copy, shown);
    } catch (...) {
        failure = std::current_exception();
    }
    endRun();
    // The copy goes whatever happened.
    const QString command = QStringLiteral("データ生成のテスト");
    // Closes the test's own work before the drop. An error here is ignored, because the drop has
    // to be tried in any case.
    try {
        const TCommitFirst commit(m_connection, command, m_pending);
    } catch (const EDBError &) {
    }
    try {
        m_connection->ExecSQL(use + DataGenCopySQL(m_model, copy, R).Drop);
        const TCommitFirst commit(m_connection, command, m_pending);
    } catch (...) {
        // The first error wins. A drop that fails because the copy was never made must not hide
        // why it was not made.
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    return shown;
}

// The steps are the same for each kind: make the copy, empty it unless its rows are needed, fill
// or change it, show it. Failures leave as exceptions, with `shown` still false.
void TDataGenRun::testBody(int R, const QString &copy, bool &shown)
{
    const QString use = UseText(m_model.Database);
    // The INSERT, UPDATE and key texts get this bracketed name, while the copy's own statements
    // bracket the plain one themselves.
    const QString qcopy = BracketCatalogName(copy);
    const TDataGenCopySQL copySQL = DataGenCopySQL(m_model, copy, R);
    const bool update = m_model.Kind == dgkUpdate;

    // The copy; a failure here shows in the statements that follow.
    try {
        if (m_model.IsAzure) {
            QStringList script;
            if (!DataGenReadCreateTableScript(m_connection, use, m_model.Schema, m_model.TableName, copy, script)) {
                if (ShowMessage)
                    ShowMessage(
                        QStringLiteral("クラスタインデックスが存在しない為、\r\nデータを作成することができません。"),
                        false);
                // EAbort passes the handler for database errors below, so the test ends here
                // instead of going on without a copy.
                throw EAbort();
            }
            for (const QString &batch : SplitScriptBatches(script))
                m_connection->ExecSQL(use + batch);
        } else {
            m_connection->ExecSQL(use + copySQL.Create);
        }
    } catch (const EDBError &) {
    }
    // An update test off Azure keeps the rows the copy was made with.
    if (!update || m_model.IsAzure) {
        try {
            m_connection->ExecSQL(use + copySQL.Truncate);
        } catch (const EDBError &) {
        }
    }
    // The statements that follow carry no use text in front, so the session itself must be on the
    // table's database.
    if (!use.isEmpty())
        m_connection->ExecSQL(use);
    TFDQuery insert;
    insert.SetConnection(m_connection);

    if (m_model.Kind == dgkNormal) {
        insert.SetSQL(DataGenInsertSQL(m_model, qcopy));
        try {
            // The test makes no more rows than the real run would: a count of 20 with R at 50
            // gives 20.
            execChunks(insert, qMin(m_model.Count.toInt(), R));
        } catch (const EDBError &e) {
            if (e.Kind() == TDBErrorKind::Cancelled)
                throw;
            // Shown by the application's error display: each line once.
            throw EDBError(e.Kind(), ErrorText(e));
        }
    } else if (m_model.Kind == dgkMaster) {
        insert.SetSQL(DataGenInsertSQL(m_model, qcopy));
        if (LoopMessage)
            LoopMessage(true);
        TDataGenRowMaker maker(m_model, m_random);
        maker.OpenLinkQuery(m_connection);
        TFDQuery master;
        master.SetConnection(m_connection);
        master.SetParamCreate(false);
        master.Open(DataGenParentSQL(m_model, true));
        maker.MasterQuery = &master;
        // Rows made per parent, sent in batches afterwards.
        const int B = batchSize();
        const int params = insert.Params().Count();
        std::vector<TDBParamArray> arrays;
        int made = 0;
        const int from = m_model.CountFrom.toInt();
        const int to = m_model.CountTo.toInt();
        for (; !master.Eof() && made < R; master.Next()) {
            // ESC only stops the making of rows here; those already made are still sent and shown.
            // The update test below aborts instead.
            if (escape())
                break;
            for (int k = 1; k <= to && made < R; ++k) {
                if (k > from && m_random.Random(to - k + 2) == 0)
                    break;
                // A new array begins at every B-th row: with B at 1,000, at rows 0, 1,000 and
                // 2,000. Its row count starts at 0 and serves as the next free slot.
                if (made % B == 0) {
                    arrays.emplace_back();
                    arrays.back().Resize(params, B);
                    arrays.back().SetRows(0);
                }
                // Taken anew for each row, since adding an array to the vector may move the others
                // and leave an older reference dangling.
                TDBParamArray &a = arrays.back();
                TArraySink sink(a);
                try {
                    maker.SetParamValues(sink, k - 1, a.rows);
                } catch (const EDataGenValueRefused &e) {
                    // Nothing of the rows made is sent.
                    master.Close();
                    if (ShowMessage)
                        ShowMessage(e.message(), true);
                    throw EAbort();
                }
                a.SetRows(a.rows + 1);
                ++made;
            }
        }
        maker.MasterQuery = nullptr;
        // The parent is read to its end and closed before the first INSERT goes over the same
        // connection.
        master.Close();
        try {
            for (const TDBParamArray &a : arrays) {
                ++m_executions;
                if (params == 0) {
                    for (int i = 0; i < a.rows; ++i)
                        insert.ExecSQL();
                } else {
                    insert.ExecArray(a);
                }
                m_total += a.rows;
            }
        } catch (const EDBError &e) {
            if (ShowMessage)
                ShowMessage(ErrorText(e), false);
            throw EAbort();
        }
    } else {
        try {
            if (m_model.IsAzure) {
                // The copy was made empty: the rows come over with their
                // identity values; a rowversion column is left to the server.
                QStringList columns;
                bool identity = false;
                TFDQuery q;
                q.SetConnection(m_connection);
                q.SetParamCreate(false);
                q.Open(use + DataGenScriptColumnsSQL(m_model.Schema, m_model.TableName));
                for (; !q.Eof(); q.Next()) {
                    const QString type = q.Fields(1)->AsString().toLower();
                    if (type == u"timestamp" || type == u"rowversion")
                        continue;
                    identity = identity || q.Fields(6)->AsBoolean();
                    columns << q.Fields(0)->AsString();
                }
                q.Close();
                try {
                    m_connection->ExecSQL(use + DataGenCopyRowsSQL(m_model, copy, columns, identity, R));
                } catch (...) {
                    // A stop, or an error that ends the batch, comes before its
                    // OFF: the session would keep the copy's IDENTITY_INSERT ON.
                    if (identity) {
                        try {
                            // An error of this statement is swallowed, so that the one thrown on
                            // below is the copy's own.
                            m_connection->ExecSQL(use + DataGenIdentityOffSQL(m_model, copy));
                        } catch (const std::exception &) {
                        }
                    }
                    throw;
                }
            }
            TFDQuery keys;
            keys.SetConnection(m_connection);
            keys.SetParamCreate(false);
            try {
                // The user's WHERE is applied to the copy, which holds at most R rows of the
                // table, so the test may change fewer rows than the condition matches in the table
                // itself.
                keys.Open(DataGenKeysSQL(m_model, qcopy, true));
            } catch (const EDBError &) {
                if (ShowMessage)
                    ShowMessage(MsgWhere, true);
                throw EAbort();
            }
            TFDQuery upd;
            upd.SetConnection(m_connection);
            upd.SetSQL(DataGenUpdateSQL(m_model, qcopy)
                       + DataGenKeyCondition(m_model, QStringLiteral("\r\nwhere "), QStringLiteral(" and ")));
            TDataGenRowMaker maker(m_model, m_random);
            maker.OpenLinkQuery(m_connection);
            TParamsSink sink(upd.Params());
            for (int n = 0; !keys.Eof(); keys.Next(), ++n) {
                if (escape())
                    throw EAbort();
                try {
                    maker.SetParamValues(sink, n, 0);
                } catch (const EDataGenValueRefused &e) {
                    if (ShowMessage)
                        ShowMessage(e.message(), true);
                    throw EAbort();
                }
                bindKeys(upd, keys, 0);
                ++m_executions;
                upd.ExecSQL();
                ++m_total;
            }
        } catch (const EAbort &) {
            // An abort either comes from ESC or was told where it was raised; passing it on
            // unchanged keeps a second message away.
            throw;
        } catch (const EDBError &e) {
            // ESC during a statement ends the test as ESC between rows does.
            if (e.Kind() != TDBErrorKind::Cancelled && ShowMessage)
                ShowMessage(QStringLiteral("テストに失敗しました。"), true);
            throw EAbort();
        }
    }
    // ShowCopy must have read what it needs when it returns, as ExecTest drops the copy right
    // afterwards.
    if (ShowCopy)
        ShowCopy(use + copySQL.Show);
    shown = true;
}
