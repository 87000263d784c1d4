/*
 * Advises on indexes for the statement in an editor. It has the server estimate the statement's
 * plan, takes the names of the used indexes from it, parses the statement for its tables and WHERE
 * tokens, and builds two trees: the existing indexes, marked used or unused, and the proposed
 * ones. Free functions hold the text rules and the catalogue queries; TIndexAdvice runs them
 * through the host's query and the connection window. Results pass between the steps in members,
 * so order matters: the plan fills m_used, the existing tree reads it, and the proposals need that
 * tree and the candidates.
 */
#include "tools/indexadvice.h"

#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_objtype.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "platform/db/db.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/floatstr.h"
#include "sqleditor/zksub_parse.h"

#include <QRegularExpression>

#include <algorithm>
#include <exception>

namespace {

const QString kCRLF = QStringLiteral("\r\n");
// Serves twice: as the kind a table's tree node is added with, and as the value isTable expects
// from ObjTypeFromXType. It has to stay in step with that function's numbering.
constexpr int kTableKind = 45;
constexpr int kIndexKind = 46;

const QString kNoIndex = QStringLiteral("(インデックスがありません)");
const QString kUnique = QStringLiteral("UNIQUE INDEX");
const QString kNonUnique = QStringLiteral("NONUNIQUE INDEX");

// The query's parameter setting as it was, whatever happens meanwhile.
class TParamCreateKeeper
{
public:
    // Keeps a plain pointer to the query, so the query must outlive the keeper.
    explicit TParamCreateKeeper(TFDQuery *query)
        : m_query(query)
        , m_on(query->ParamCreate())
    {
    }
    // Runs on early returns and on exceptions too, so callers may switch the setting back and
    // forth without restoring it on each path.
    ~TParamCreateKeeper() { m_query->SetParamCreate(m_on); }
    TParamCreateKeeper(const TParamCreateKeeper &) = delete;
    TParamCreateKeeper &operator=(const TParamCreateKeeper &) = delete;

private:
    TFDQuery *m_query;
    bool m_on;
};

QString messageOf(const std::exception &e)
{
    // The application's own exceptions carry their message as a QString; the text of any other
    // exception is read as UTF-8.
    if (const auto *ex = dynamic_cast<const Exception *>(&e))
        return ex->message();
    return QString::fromUtf8(e.what());
}

// A selection's text as lines; the editor may hand over any line break.
QStringList textLines(const QString &text)
{
    // The pair comes first in the pattern so that "a\r\nb" gives two lines, not three. U+2029 is
    // the paragraph separator Qt puts into the selected text of a document.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n|\u2029"));
    return text.split(breaks);
}

// The same name in another case, as the catalogue's collation mostly sees it.
bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The bracketed names of a plan row's Argument, from its first "[" on, up
// to its first ")" (a name that closes beyond it is not taken), four at
// most. "]]" inside a name stands for "]".
QStringList argumentNames(const QString &argument)
{
    QStringList names;
    // Bounds the search to the first parenthesised group. In "OBJECT:([db].[dbo].[T].[IX]),
    // SEEK:([db].[dbo].[T].[c])" the names db, dbo, T and IX are taken and the seek columns are
    // left out.
    const qsizetype firstParen = argument.indexOf(QLatin1Char(')'));
    qsizetype open = argument.indexOf(QLatin1Char('['));
    while (open >= 0 && names.size() < 4) {
        QString name;
        qsizetype i = open + 1;
        // Stays -1 when the text ends before the closing bracket; the unfinished name is then
        // dropped and the search stops.
        qsizetype close = -1;
        while (i < argument.size()) {
            if (argument[i] == QLatin1Char(']')) {
                if (i + 1 < argument.size() && argument[i + 1] == QLatin1Char(']')) {
                    name += QLatin1Char(']');
                    i += 2;
                    continue;
                }
                close = i;
                break;
            }
            name += argument[i++];
        }
        if (close < 0 || (firstParen >= 0 && close > firstParen))
            break;
        names << name;
        open = argument.indexOf(QLatin1Char('['), close + 1);
    }
    return names;
}

} // namespace

// ------------------------------------------------------------------ plans

std::vector<TPlanRow> ReadPlanRows(TFDQuery *query, const QString &text)
{
    std::vector<TPlanRow> rows;
    query->Close();
    query->SetSQL(text);
    try {
        query->Open();
        // Each statement's plan may come as a result of its own.
        do {
            // The fields are looked up again for each result set, inside the loop, because the
            // pointers belong to the result that is open at the time.
            const TField *stmtText = query->FieldByName(QStringLiteral("StmtText"));
            const TField *argument = query->FieldByName(QStringLiteral("Argument"));
            const TField *definedValues = query->FieldByName(QStringLiteral("DefinedValues"));
            const TField *cost = query->FieldByName(QStringLiteral("TotalSubtreeCost"));
            const TField *type = query->FieldByName(QStringLiteral("Type"));
            const TField *physicalOp = query->FieldByName(QStringLiteral("PhysicalOp"));
            for (query->First(); !query->Eof(); query->Next()) {
                TPlanRow row;
                row.StmtText = stmtText->AsString();
                row.Argument = argument->AsString();
                row.DefinedValues = definedValues->AsString();
                row.Type = type->AsString();
                row.PhysicalOp = physicalOp->AsString();
                row.CostIsNull = cost->IsNull();
                // The number itself, never its text: the text follows the
                // user's number format.
                if (!row.CostIsNull)
                    row.TotalSubtreeCost = cost->AsFloat();
                rows.push_back(std::move(row));
            }
        } while (query->NextRecordSet());
    } catch (...) {
        // The query is shared with the catalogue look-ups, so it is closed before the error goes
        // on to the caller.
        query->Close();
        throw;
    }
    query->Close();
    return rows;
}

// Reads the plan of one text without running it, and leaves the session and the query's parameter
// setting as they were. The use line goes first, as a batch of its own, before the plan mode is
// on. A text with parameters is not sent at all: the result is then Parameters and `rows` stays
// untouched.
TPlanRead ReadPlanFramed(TFDQuery *query, const QObject *holder, const QString &useText, const QString &text,
                         std::vector<TPlanRow> &rows, const std::function<void()> &beforeOpen)
{
    // Declared before the hold, so it is destroyed after it: the parameter setting comes back once
    // the plan mode is off and the session is released, also when the failure is thrown again.
    TParamCreateKeeper keep(query);
    query->Close();
    // The switches and the use line go exactly as written.
    query->SetParamCreate(false);
    if (!useText.isEmpty())
        query->ExecSQL(useText);

    TPlanRead result = TPlanRead::Read;
    // An error is stored instead of thrown at once, because the mode must still be switched off
    // while the session is held.
    std::exception_ptr failure;
    {
        // SHOWPLAN_ALL is a mode of the session: until it is off again only
        // this window may use the session, and a lost link stays lost.
        TFDSessionHold hold(query->Connection(), holder);
        try {
            query->ExecSQL(QStringLiteral("set showplan_all on"));
            // Markers become parameters so that they can be counted; a text
            // without any goes whole, as one plain batch.
            query->SetParamCreate(true);
            query->SetSQL(text);
            if (query->Params().Count() > 0) {
                result = TPlanRead::Parameters;
            } else {
                // Called at the last moment before the text goes to the server. If it throws, the
                // handler below stores the error and the mode is still switched off.
                if (beforeOpen)
                    beforeOpen();
                rows = ReadPlanRows(query, text);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        query->Close();
        // The closing switch has to go as plain text again, since parameter parsing was turned on
        // for the statement.
        query->SetParamCreate(false);
        try {
            query->ExecSQL(QStringLiteral("set showplan_all off"));
        } catch (...) {
            // The first failure wins: an error of the switch-off is reported when the statement
            // itself had none, so it cannot hide the real cause.
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

QString FormatPlanCost(double cost)
{
    return FloatToStr(RoundTo(cost, 1e6));
}

// ------------------------------------------------------------------ nodes

QStringList TAdviceIndexNode::SubItems() const
{
    // A placeholder stands for "no index" and has just its name, so it gives no cells for the
    // other columns.
    if (Placeholder)
        return {};
    return {Type, Columns, State, Database, Schema, Table};
}

void FillAdviceTree(TzkTreeView *tree, const std::vector<TAdviceTableNode> &tables)
{
    // The rebuild is wrapped in one update, and what the tree held before is cleared. Index nodes
    // hang under their table's node, which is expanded once its children are there.
    tree->BeginUpdate();
    tree->Clear();
    for (const TAdviceTableNode &table : tables) {
        TzkTreeNode *top = tree->AddChild(nullptr, table.Text, kTableKind);
        for (const TAdviceIndexNode &index : table.Indexes) {
            TzkTreeNode *node = tree->AddChild(top, index.Name, kIndexKind);
            if (!index.Placeholder)
                node->SetSubItems(index.SubItems());
        }
        top->Expand(true);
    }
    tree->EndUpdate();
}

// ------------------------------------------------------------------ rules

QString ExtractDQuote(const QString &S)
{
    // Text that does not start with a quote comes back unchanged. Otherwise the result ends at the
    // closing quote and drops what follows: "a""b"x gives a"b. Without a closing quote the rest of
    // the text is taken.
    if (!S.startsWith(QLatin1Char('"')))
        return S;
    QString out;
    for (qsizetype i = 1; i < S.size(); ++i) {
        if (S[i] == QLatin1Char('"')) {
            if (i + 1 < S.size() && S[i + 1] == QLatin1Char('"')) {
                out += QLatin1Char('"');
                ++i;
                continue;
            }
            break;
        }
        out += S[i];
    }
    return out;
}

// Turns a name as written in SQL into the bare name the catalogue holds. The order counts: a
// single trailing semicolon goes first, because it would otherwise hide the closing bracket or
// quote. "[Orders];" becomes "[Orders]" and then Orders.
QString EraseStr(const QString &S)
{
    QString s = S;
    if (s.endsWith(QLatin1Char(';')))
        s.chop(1);
    s = ExtractDQuote(s);
    // One bracketed name gives its own text ("]]" inside is a "]" of the
    // name); anything else loses its brackets.
    const QString unbracketed = UnbracketName(s);
    if (unbracketed != s)
        return unbracketed;
    s.remove(QLatin1Char('['));
    s.remove(QLatin1Char(']'));
    return s;
}

// Splits a table name at its dots and fills in what was not written. "dbo.Orders" with the chosen
// database Sales gives Sales, dbo, Orders and Dots 1. Dots records how the name was written, and
// AdviceTableText and the proposals go by it when they build node texts.
TAdviceName SplitTableName(const QString &name, const QString &chosenDatabase,
                           const std::function<QString()> &defaultSchema)
{
    const QStringList parts = name.split(QLatin1Char('.'));
    TAdviceName out;
    out.Dots = int(parts.size()) - 1;
    if (out.Dots == 2) {
        out.Database = EraseStr(parts.at(0));
        out.Schema = EraseStr(parts.at(1));
        out.Table = EraseStr(parts.at(2));
    } else if (out.Dots == 1) {
        out.Database = chosenDatabase;
        out.Schema = EraseStr(parts.at(0));
        out.Table = EraseStr(parts.at(1));
    } else {
        out.Database = chosenDatabase;
        // The callback may cost a query on the server, so it is asked just here, where the name
        // itself gives no schema. Without a callback the schema stays empty.
        out.Schema = defaultSchema ? defaultSchema() : QString();
        out.Table = EraseStr(name);
    }
    return out;
}

// Shows as many parts as the statement wrote, but from the cleaned names: "[dbo].[Orders]" reads
// dbo.Orders. The text is also the key by which propose finds a table's node in the existing tree,
// so both must be built here.
QString AdviceTableText(const TAdviceName &name)
{
    if (name.Dots == 0)
        return name.Table;
    if (name.Dots == 1)
        return name.Schema + QLatin1Char('.') + name.Table;
    return name.Database + QLatin1Char('.') + name.Schema + QLatin1Char('.') + name.Table;
}

// Keeps the last two parts of a column reference: "dbo.Orders.id" gives the qualifier Orders and
// the column id, and a leading database is dropped as well. An empty qualifier tells propose to
// look for the column in the catalogue.
void SplitConditionToken(const QString &token, QString &qualifier, QString &column)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    switch (parts.size() - 1) {
    case 1:
        qualifier = EraseStr(parts.at(0));
        column = EraseStr(parts.at(1));
        break;
    case 2:
        qualifier = EraseStr(parts.at(1));
        column = EraseStr(parts.at(2));
        break;
    case 3:
        qualifier = EraseStr(parts.at(2));
        column = EraseStr(parts.at(3));
        break;
    default:
        qualifier.clear();
        column = EraseStr(token);
        break;
    }
}

// Collects the indexes that the plan's operators name, such as those of "Index Seek" or "Clustered
// Index Scan". The names in a row run database, schema, table, index, with missing ones absent at
// the front, so their number decides which is which. The table's name is skipped, and an index met
// in several rows is listed several times, which does not matter for the search made in the list.
std::vector<TzkIndexList> UsedIndexesOfPlan(const std::vector<TPlanRow> &rows, const QString &chosenDatabase,
                                            const QString &defaultSchema)
{
    std::vector<TzkIndexList> used;
    for (const TPlanRow &row : rows) {
        if (!row.PhysicalOp.contains(QLatin1String("Index")))
            continue;
        const QStringList names = argumentNames(row.Argument);
        switch (names.size()) {
        case 4: used.push_back({names.at(0), names.at(1), names.at(3)}); break;
        case 3: used.push_back({chosenDatabase, names.at(0), names.at(2)}); break;
        case 2: used.push_back({chosenDatabase, defaultSchema, names.at(1)}); break;
        // One name says neither schema nor index.
        default: break;
        }
    }
    return used;
}

// Gives one list per column, each starting with a different one and going round. Columns a, b, c
// with limit 2 give "a, b", "b, c" and "c, a", each name bracketed. No columns give no lists.
QStringList ProposalColumnLists(const QStringList &columns, int limit)
{
    QStringList lists;
    const qsizetype n = columns.size();
    // A limit above the number of columns is cut to it, so that going round cannot put a column
    // into the same list twice. A negative limit counts as 0.
    const qsizetype take = std::min<qsizetype>(std::max(limit, 0), n);
    for (qsizetype start = 0; start < n; ++start) {
        QStringList parts;
        // The statement's column names unbracketed: names, not text to read.
        for (qsizetype j = 0; j < take; ++j)
            parts << BracketCatalogName(columns.at((start + j) % n));
        lists << parts.join(QStringLiteral(", "));
    }
    return lists;
}

// ------------------------------------------------------------------ catalogue

// Names resolve through QUOTENAME: a schema or table with a dot or a
// bracket in its name is still the one object.
QString AdviserObjectTypeSQL(int DBVer)
{
    // From version 9 on the uid of an object is its schema; before that it is the owning user, so
    // the two need different functions. The collate clause has the owner's name compared under the
    // current database's collation.
    return QStringLiteral("select xtype from sysobjects where ")
           + (DBVer >= 9 ? QStringLiteral("schema_name(uid)") : QStringLiteral("user_name(uid)"))
           + QStringLiteral(" = :OWNER collate database_default and name = :NAME");
}

// Both forms return schema, name and uniqueness in the same places, because readExistingIndexes
// reads the fields by position. Names starting with _WA_Sys are left out: the server gives them to
// the statistics it creates by itself.
QString AdviserIndexListSQL(int DBVer, bool IsAzure)
{
    if (IsAzure)
        return QStringLiteral(
            "select schema_name(b.uid) ,a.name, indexproperty(a.object_id, a.name, N'IsUnique'), "
            "indexproperty(a.object_id, a.name, N'IsDisabled') from sys.indexes a inner join sysobjects b on "
            "a.object_id = b.id where a.object_id = object_id(QUOTENAME(:OWNER) + N'.' + QUOTENAME(:TABLENAME)) "
            "and a.name not like N'_WA_Sys%' ");
    return QStringLiteral("select ")
           + (DBVer >= 9 ? QStringLiteral("schema_name(b.uid)") : QStringLiteral("user_name(b.uid)"))
           + QStringLiteral(", a.name, indexproperty(a.id, a.name, N'IsUnique'), "
                            "indexproperty(a.id, a.name, N'IsDisabled')                                 "
                            "from sysindexes as a inner join sysobjects as b on b.id = a.id               "
                            "where a.id = object_id(QUOTENAME(:OWNER) + N'.' + QUOTENAME(:TABLENAME))   "
                            "  and a.name not like N'_WA_Sys%'                                          ");
}

// In key order: the order is what "作成済" compares.
QString AdviserIndexColumnSQL(int DBVer, bool included)
{
    // Before version 9 there are no included columns, so `included` has no effect here; the caller
    // asks for them from version 9 on.
    if (DBVer < 9)
        return QStringLiteral(
            "select b.name from dbo.sysindexes a, dbo.syscolumns b, dbo.sysindexkeys c where a.id    = b.id  and "
            "b.id    = c.id  and a.indid = c.indid  and b.colid = c.colid  and b.id    = "
            "object_id(QUOTENAME(:OWNER) + N'.' + QUOTENAME(:TABLENAME))  and a.name  = :INDEX_NAME  order by "
            "c.keyno");
    // Included columns have no place in the key, their key_ordinal being 0, so they are sorted by
    // index_column_id instead.
    return QStringLiteral(" select b.name from sys.index_columns a ,sys.columns b , sys.indexes c  where a.object_id "
                          "= b.object_id    and b.object_id = c.object_id    and a.column_id = b.column_id    and "
                          "a.index_id  = c.index_id    and a.is_included_column = ")
           + (included ? QStringLiteral("1") : QStringLiteral("0"))
           + QStringLiteral("    and a.object_id = object_id(QUOTENAME(:OWNER) + N'.' + QUOTENAME(:TABLENAME))    "
                            "and c.name      = :IDXNAME order by ")
           + (included ? QStringLiteral("a.index_column_id") : QStringLiteral("a.key_ordinal"));
}

// Gives a row when the table has the column and none otherwise; columnExists tests just for that.
QString AdviserColumnSQL()
{
    return QStringLiteral("select name from syscolumns where id = object_id(QUOTENAME(:OWNER) + N'.' + "
                          "QUOTENAME(:NAME))    and name      = :COLUMN_NAME");
}

QString AdviserDefaultSchemaSQL(int DBVer)
{
    return DBVer >= 9
               ? QStringLiteral(" select default_schema_name from sys.database_principals where name = user_name()")
               : QStringLiteral(" select user");
}

// ------------------------------------------------------------------ analysis

TIndexAdvice::TIndexAdvice(IIndexAdviserHost *host)
    : m_host(host)
{
}

TfrmObject *TIndexAdvice::owner() const
{
    return m_host->AdviserOwnerForm();
}

TFDQuery *TIndexAdvice::query() const
{
    return m_host->AdviserQuery();
}

// Finds the schema an unqualified name belongs to in a database. For the connection's current
// database the known schema is returned without a query. For another one the server is asked, and
// g_Schema is the fallback when the answer is empty or the query fails.
QString TIndexAdvice::GetDefaultSchema(const QString &Database)
{
    TfrmObject *form = owner();
    if (Database != form->g_DataBase) {
        try {
            TFDQuery *r = form->OpenSQL(form->Use(Database) + AdviserDefaultSchemaSQL(form->DBVer));
            const QString schema = r->Eof() ? QString() : r->Fields(0)->AsString();
            r->Close();
            // A principal without a default schema works in the login's.
            if (!schema.isEmpty())
                return schema;
        } catch (const std::exception &e) {
            // A cancelled statement must stop the whole run, so it passes through; other errors
            // lead to the fallback below.
            if (IsStatementCancelled(e))
                throw;
        }
    }
    return form->g_Schema;
}

TAdviceName TIndexAdvice::split(const QString &name, const QString &chosen)
{
    // The lambda refers to `chosen`, which is fine because SplitTableName calls it before it
    // returns and does not keep it.
    return SplitTableName(name, chosen, [this, &chosen] { return GetDefaultSchema(chosen); });
}

// Reads the statement's plan and stores the used indexes and the cost. True means that a plan was
// read. False ends the run quietly: either there was nothing to explain, the user stopped it, or
// the message has already been shown here.
bool TIndexAdvice::ExecutePlan()
{
    TfrmObject *form = owner();
    TFDQuery *q = query();
    const QString chosen = m_host->ChosenDatabase();

    const QString selection = m_host->StatementSelection();
    QStringList lines = zkOption.UsePartial && !selection.isEmpty() ? textLines(selection) : m_host->StatementLines();
    // The first batch only.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A line holding nothing but "go", in any case, ends a batch. It separates batches for
        // client tools and is no SQL, so the text is cut before it.
        if (sameText(TrimBlanks(lines.at(i)), QStringLiteral("go"))) {
            lines = lines.mid(0, i);
            break;
        }
    }
    // Taken before the comments are stripped, so that the error search below spans the lines as
    // the batch had them.
    const int lastLine = int(lines.size()) - 1;
    StripSqlComments(lines, true);
    const QString text = lines.join(kCRLF);
    // With nothing left but blanks there is no plan to ask for; the session is just told to leave
    // the plan mode.
    if (text.trimmed().isEmpty()) {
        TParamCreateKeeper keep(q);
        q->Close();
        q->SetParamCreate(false);
        q->ExecSQL(QStringLiteral("set showplan_all off"));
        return false;
    }

    std::vector<TPlanRow> rows;
    QString defaultSchema;
    TPlanRead read = TPlanRead::Read;
    try {
        // Asked before the plan mode goes on: the connection window's query
        // may not run while the session is held.
        defaultSchema = GetDefaultSchema(chosen);
        read =
            ReadPlanFramed(q, m_host->AdviserWindow(), form->Use(chosen), text, rows, [this] { m_host->CheckBind(); });
    } catch (const EAbort &) {
        return false;
    } catch (const std::exception &e) {
        if (IsStatementCancelled(e))
            return false;
        m_host->FocusEditor();
        const QString message = messageOf(e);
        SelectSqlErrorPosition(m_host->ErrorSelection(), q, defaultSchema, 0, std::max(lastLine, 0), message);
        ShowAppMessage(message, MB_ICONWARNING);
        return false;
    }
    if (read == TPlanRead::Parameters) {
        ShowAppMessage(QStringLiteral("バインド変数がある場合インデックスアドバイザを使用できません。"),
                       MB_ICONWARNING);
        return false;
    }
    m_used = UsedIndexesOfPlan(rows, chosen, defaultSchema);
    // The first row describes the statement, and its subtree cost covers all the operators below
    // it, so it stands for the cost of the whole plan.
    if (!rows.empty() && !rows.front().CostIsNull)
        m_planCost = FormatPlanCost(rows.front().TotalSubtreeCost);
    return true;
}

// The whole run: check the limit, read the plan, parse the statement, then build and show the
// trees. A limit below 1 is refused before anything is recorded or sent, since it would give
// proposals without columns.
void TIndexAdvice::actExecExecute()
{
    const int limit = m_host->ColumnLimit();
    if (limit < 1) {
        ShowAppMessage(QStringLiteral("作成するインデックス列の上限数は1以上の整数で入力して下さい。"), MB_ICONWARNING);
        m_host->FocusColumnLimit();
        Abort();
    }
    TSQLWaitCursor wait;
    m_host->RecordHistory();
    const QString chosen = m_host->ChosenDatabase();

    try {
        if (!ExecutePlan())
            return;
    } catch (const EAbort &) {
        // An abort has to reach the caller as it is; the handler for other errors would show it as
        // a message.
        throw;
    } catch (const std::exception &e) {
        if (!IsStatementCancelled(e))
            ShowAppMessage(messageOf(e), MB_ICONERROR);
        return;
    }

    // The parser sees the statement alone: it takes the first SELECT,
    // INSERT, UPDATE or DELETE anywhere, so a use line naming a database
    // such as "UpdateLog" would make any statement an UPDATE.
    const QString selection = m_host->StatementSelection();
    QStringList lines = selection.isEmpty() ? m_host->StatementLines() : textLines(selection);
    StripSqlComments(lines, true);
    TzkParseList columns, tables, order;
    QStringList where, group, having;
    QString view;
    TzkSQLType kind = sqltNone;
    try {
        kind = ParseSqlTables(lines.join(kCRLF), columns, tables, order, where, group, having,
                              QStringLiteral("この SQL を解析することは出来ません。"), view);
    } catch (const ESQLParseError &e) {
        ShowAppMessage(e.message(), MB_OK | MB_ICONWARNING);
        Abort();
    }
    if (kind != sqltSelect && kind != sqltUpdate && kind != sqltDelete) {
        ShowAppMessage(QStringLiteral("この SQL を解析することが出来ません。"), MB_ICONWARNING);
        return;
    }

    // Cleared only after the plan and the parsing have succeeded, so a run that ends earlier
    // leaves the previous result in place.
    m_result = TIndexAdviceResult();
    try {
        // The existing indexes come first because propose searches them, both to mark a proposal
        // as already created and to avoid names that are taken.
        readExistingIndexes(tables, chosen);
        readCandidates(where);
        propose(tables, chosen, limit);
    } catch (const std::exception &e) {
        // The trees show what was built.
        m_host->ShowAdvice(m_result);
        if (IsStatementCancelled(e))
            return;
        throw;
    }
    m_host->ShowAdvice(m_result);
}

// True for a table; false for an object of another type, such as a view, and for a name the
// catalogue does not have. Both tree builders use it to skip such names.
bool TIndexAdvice::isTable(const TAdviceName &name)
{
    TfrmObject *form = owner();
    TFDQuery *q = query();
    q->Close();
    // The names are bound as parameters, so parameter parsing must be on before the text is set.
    q->SetParamCreate(true);
    // In the table's own database, like every look-up of it.
    q->SetSQL(form->Use(name.Database) + AdviserObjectTypeSQL(form->DBVer));
    q->ParamByName(QStringLiteral("OWNER")).SetAsWideString(name.Schema);
    q->ParamByName(QStringLiteral("NAME")).SetAsWideString(name.Table);
    q->Open();
    const bool table = !q->Eof() && ObjTypeFromXType(q->Fields(0)->AsString()) == kTableKind;
    q->Close();
    return table;
}

// Reads the column names of one index, the key columns or the included ones, in the order of the
// catalogue query. It runs on the connection window's query, not on the adviser's. The list holds
// owner, table and index in the order in which the query text names them.
QStringList TIndexAdvice::indexColumns(const TAdviceName &name, const QString &schema, const QString &index,
                                       bool included)
{
    TfrmObject *form = owner();
    TFDQuery *r = form->OpenSQL(form->Use(name.Database) + AdviserIndexColumnSQL(form->DBVer, included),
                                {schema, name.Table, index});
    QStringList columns;
    for (; !r->Eof(); r->Next())
        columns << r->Fields(0)->AsString();
    r->Close();
    return columns;
}

// Asks the server about a single column, which costs a round trip; propose therefore does so just
// for columns written without a qualifier.
bool TIndexAdvice::columnExists(const TAdviceName &name, const QString &column)
{
    TfrmObject *form = owner();
    TFDQuery *q = query();
    q->Close();
    q->SetParamCreate(true);
    q->SetSQL(form->Use(name.Database) + AdviserColumnSQL());
    q->ParamByName(QStringLiteral("OWNER")).SetAsWideString(name.Schema);
    q->ParamByName(QStringLiteral("NAME")).SetAsWideString(name.Table);
    q->ParamByName(QStringLiteral("COLUMN_NAME")).SetAsWideString(column);
    q->Open();
    const bool found = !q->Eof();
    q->Close();
    return found;
}

void TIndexAdvice::readExistingIndexes(const TzkParseList &tables, const QString &chosen)
{
    TfrmObject *form = owner();
    TFDQuery *q = query();
    for (int i = 0; i < tables.Count(); ++i) {
        const TAdviceName name = split(tables.ObjectName(i), chosen);
        if (!isTable(name))
            continue;
        // The node is added before its indexes are read, so a table without any still appears. The
        // indexes found below go into back(), which is this node until the next table is added.
        m_result.Existing.push_back({AdviceTableText(name), {}});

        struct IndexRow
        {
            QString schema;
            QString name;
            bool unique;
        };
        // The list is read to its end and the query closed before the look-ups of the single
        // indexes start.
        std::vector<IndexRow> indexRows;
        q->Close();
        q->SetParamCreate(true);
        q->SetSQL(AdviserIndexListSQL(form->DBVer, form->IsAzure));
        q->ParamByName(QStringLiteral("OWNER")).SetAsWideString(name.Schema);
        q->ParamByName(QStringLiteral("TABLENAME")).SetAsWideString(name.Table);
        q->Open();
        for (; !q->Eof(); q->Next())
            indexRows.push_back({q->Fields(0)->AsString(), q->Fields(1)->AsString(), q->Fields(2)->AsInteger() == 1});
        q->Close();

        for (const IndexRow &row : indexRows) {
            const QStringList keys = indexColumns(name, row.schema, row.name, false);
            // A heap's or a statistics' row has no key columns.
            if (keys.isEmpty())
                continue;
            QStringList bracketed;
            for (const QString &key : keys)
                bracketed << BracketCatalogName(key);
            QString columnText = bracketed.join(QStringLiteral(", "));
            if (form->DBVer >= 9) {
                const QStringList included = indexColumns(name, row.schema, row.name, true);
                // Included columns follow the key in parentheses, so an index on a and b that
                // includes c reads "[a], [b](c)".
                if (!included.isEmpty())
                    columnText += QLatin1Char('(') + included.join(QStringLiteral(", ")) + QLatin1Char(')');
            }
            const bool used = std::any_of(m_used.cbegin(), m_used.cend(), [&row](const TzkIndexList &u) {
                return u.IndexOwner == row.schema && u.IndexName == row.name;
            });
            TAdviceIndexNode node;
            node.Name = row.name;
            node.Type = row.unique ? kUnique : kNonUnique;
            node.Columns = columnText;
            node.State = used ? QStringLiteral("使用") : QStringLiteral("未使用");
            node.Database = name.Database;
            node.Schema = row.schema;
            node.Table = name.Table;
            m_result.Existing.back().Indexes.push_back(node);
        }
    }
    if (m_result.Existing.empty()) {
        ShowAppMessage(QStringLiteral("対象のテーブルが見つかりません。"), MB_ICONERROR);
        return;
    }
    if (m_result.Existing.back().Indexes.empty()) {
        TAdviceIndexNode placeholder;
        placeholder.Name = kNoIndex;
        placeholder.Placeholder = true;
        m_result.Existing.back().Indexes.push_back(placeholder);
    }
}

// Turns the WHERE tokens into candidate columns, numbered by the OR they follow. For "a = 1 OR b =
// 2" a belongs to group 0 and b to group 1, and m_orCount ends at 1. Proposals are made group by
// group, so columns on two sides of an OR do not share one index.
void TIndexAdvice::readCandidates(const QStringList &tokens)
{
    m_candidates.clear();
    m_orCount = 0;
    for (const QString &token : tokens) {
        if (sameText(token, QStringLiteral("OR")))
            ++m_orCount;
        TzkNewIndexList item;
        SplitConditionToken(token, item.TableName, item.ColumnName);
        item.IndexNo = m_orCount;
        m_candidates.push_back(item);
    }
}

// Gives idx_ plus the table name, then the same with 2, 3 and so on until neither tree has it. For
// Orders that is idx_Orders, idx_Orders2, idx_Orders3. Proposals count as taken too, so each one
// must be stored before the next name is asked for.
QString TIndexAdvice::freeIndexName(const QString &table) const
{
    auto taken = [this](const QString &name) {
        for (const auto *tree : {&m_result.Existing, &m_result.Proposals})
            for (const TAdviceTableNode &t : *tree)
                for (const TAdviceIndexNode &i : t.Indexes)
                    if (i.Name == name)
                        return true;
        return false;
    };
    const QString base = QStringLiteral("idx_") + table;
    QString name = base;
    for (int n = 2; taken(name); ++n)
        name = base + QString::number(n);
    return name;
}

void TIndexAdvice::propose(const TzkParseList &tables, const QString &chosen, int limit)
{
    for (int i = 0; i < tables.Count(); ++i) {
        const TAdviceName name = split(tables.ObjectName(i), chosen);
        const QString alias = EraseStr(tables.Alias(i));
        if (!isTable(name))
            continue;
        // The table's node in the existing-index tree: compared by the text
        // that tree gives the name, so a name written with brackets or
        // quotes finds its node too.
        const QString existingText = AdviceTableText(name);
        // Runs up to and including m_orCount: one OR makes two groups, and without an OR there is
        // group 0 alone.
        for (int group = 0; group <= m_orCount; ++group) {
            QStringList columns;
            for (TzkNewIndexList &item : m_candidates) {
                // A candidate goes to the first table that matches it and is not offered again, so
                // a column found in two tables is proposed for the earlier one in the statement.
                if (item.IndexNo != group || item.Find)
                    continue;
                // A table with an alias is matched by the alias, one without by its name. For
                // "FROM Orders o WHERE o.id = 1" the qualifier o is compared with the alias o.
                const bool match = item.TableName.isEmpty() ? columnExists(name, item.ColumnName)
                                                            : item.TableName == (alias.isEmpty() ? name.Table : alias);
                if (!match)
                    continue;
                item.Find = true;
                // A column tested twice, as in "a > 1 AND a < 9", enters the index once.
                if (!columns.contains(item.ColumnName, Qt::CaseInsensitive))
                    columns << item.ColumnName;
            }
            for (const QString &list : ProposalColumnLists(columns, limit)) {
                // The size stands for "not found"; a new node pushed at the end then gets exactly
                // this position, so the index is valid in both cases.
                size_t parent = m_result.Proposals.size();
                for (size_t p = 0; p < m_result.Proposals.size(); ++p) {
                    const QString &text = m_result.Proposals[p].Text;
                    const bool same =
                        name.Dots == 0
                            ? text == name.Table
                            : text == name.Database + QLatin1Char('.') + name.Schema + QLatin1Char('.') + name.Table
                                  || text == name.Schema + QLatin1Char('.') + name.Table;
                    if (same) {
                        parent = p;
                        break;
                    }
                }
                if (parent == m_result.Proposals.size())
                    m_result.Proposals.push_back(
                        {name.Dots == 0 ? name.Table : name.Schema + QLatin1Char('.') + name.Table, {}});

                TAdviceIndexNode node;
                // A provisional name: when an existing index has the same columns in the same
                // order, its own name and type replace it below. With IX_A on "[a], [b]", the list
                // "[a], [b]" shows IX_A as created, while "[b], [a]" stays a new proposal.
                node.Name = freeIndexName(name.Table);
                node.Type = kNonUnique;
                node.Columns = list;
                node.State = QStringLiteral("未作成");
                for (const TAdviceTableNode &t : m_result.Existing) {
                    if (t.Text.toUpper() != existingText.toUpper())
                        continue;
                    for (const TAdviceIndexNode &index : t.Indexes) {
                        if (!index.Placeholder && sameText(index.Columns, list)) {
                            node.Name = index.Name;
                            node.Type = index.Type;
                            node.State = QStringLiteral("作成済");
                            break;
                        }
                    }
                    break;
                }
                node.Database = name.Database;
                node.Schema = name.Schema;
                node.Table = name.Table;
                m_result.Proposals[parent].Indexes.push_back(node);
            }
        }
    }
}
