#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class ISqlErrorSelection;
class QObject;
class TFDQuery;
class TfrmObject;
class TzkParseList;
class TzkTreeView;

// --- Estimated plans ------------------------------------------------------------

// One row of SET SHOWPLAN_ALL's answer, the columns read by name.
struct TPlanRow
{
    QString StmtText;
    QString Argument;
    QString DefinedValues;
    QString Type;
    QString PhysicalOp;
    double TotalSubtreeCost = 0;
    bool CostIsNull = true;
};

// The plan rows of one text while the session's SHOWPLAN_ALL is on: the text
// opened on `query` as its parameter setting sends it, every result read.
// Switching the mode and holding the session are the caller's; errors reach
// it with the query closed.
std::vector<TPlanRow> ReadPlanRows(TFDQuery *query, const QString &text);

enum class TPlanRead {
    Read,       // the rows came back
    Parameters, // the text has ":name" markers: nothing was planned
};

// The framed read: `useText` (when given) as a batch of its own, then, with
// the session held for `holder` (whose child `query` must be),
// "set showplan_all on" alone, the text as one plain batch, and
// "set showplan_all off" in every path. A text with ":name" markers is not
// sent. `beforeOpen` runs just before the text goes out. A failure (the
// first one, when "off" fails too) is raised once the mode is off and the
// hold released: nothing else runs on the session in between, and a lost
// link is never replaced, so the statement cannot run for real on a new
// logon.
TPlanRead ReadPlanFramed(TFDQuery *query, const QObject *holder, const QString &useText, const QString &text,
                         std::vector<TPlanRow> &rows, const std::function<void()> &beforeOpen = {});

// A plan cost as the adviser shows it: rounded to six decimals (halves to
// even), in the general number form ("0.003283", "2E-6").
QString FormatPlanCost(double cost);

// --- The adviser's data -------------------------------------------------------

// An index the plan uses.
struct TzkIndexList
{
    QString DataBase;
    QString IndexOwner;
    QString IndexName;
};

// One token of the WHERE and ON conditions.
struct TzkNewIndexList
{
    QString TableName;  // the qualifier written before the column; empty when none
    int IndexNo = 0;    // the OR group
    QString ColumnName; // the column part
    bool Find = false;  // matched to a table's column
};

// A table name of the statement, split at its dots.
struct TAdviceName
{
    QString Database;
    QString Schema;
    QString Table;
    int Dots = 0; // dots in the name as written
};

// A level-1 node of either tree: an index or a proposal (or the placeholder
// "(インデックスがありません)", which has no sub-items).
struct TAdviceIndexNode
{
    QString Name;
    QString Type;    // "UNIQUE INDEX" / "NONUNIQUE INDEX"
    QString Columns; // bracketed, joined with ", ", included columns in ( )
    QString State;   // "使用" / "未使用", or "作成済" / "未作成"
    QString Database;
    QString Schema;
    QString Table;
    bool Placeholder = false;

    QStringList SubItems() const;
};

// A level-0 node: a table and its indexes or proposals.
struct TAdviceTableNode
{
    QString Text;
    std::vector<TAdviceIndexNode> Indexes;
};

struct TIndexAdviceResult
{
    std::vector<TAdviceTableNode> Existing;  // lstIndex
    std::vector<TAdviceTableNode> Proposals; // lstNewIndex
};

// Fills a tree from nodes (tables image 45, indexes image 46), all expanded.
void FillAdviceTree(TzkTreeView *tree, const std::vector<TAdviceTableNode> &tables);

// --- Rules of the analysis, without a server --------------------------------

// A name part cleaned: a trailing ";" dropped, a text in double quotes taken
// from inside them, a bracketed name unbracketed, other "[" and "]" removed.
QString EraseStr(const QString &S);
// The text inside leading double quotes (doubled quotes inside are one);
// S itself when it does not start with one.
QString ExtractDQuote(const QString &S);

// A table name: two dots database, schema and table; one dot schema and
// table in `chosenDatabase`; otherwise the whole name as the table, in
// `chosenDatabase` and the schema `defaultSchema` gives (asked only then).
TAdviceName SplitTableName(const QString &name, const QString &chosenDatabase,
                           const std::function<QString()> &defaultSchema);
// The text of a table's node in the existing-index tree: the name's form as
// written (table, schema.table or database.schema.table).
QString AdviceTableText(const TAdviceName &name);
// A condition token: qualifier and column by its dots.
void SplitConditionToken(const QString &token, QString &qualifier, QString &column);

// The indexes the plan rows use (rows whose PhysicalOp contains "Index"):
// the bracketed names of Argument up to its first ")", four at most.
std::vector<TzkIndexList> UsedIndexesOfPlan(const std::vector<TPlanRow> &rows, const QString &chosenDatabase,
                                            const QString &defaultSchema);

// The proposals' column lists for one OR group's columns (the names
// themselves): one per starting column, `limit` columns at most, taken
// cyclically, each through BracketCatalogName.
QStringList ProposalColumnLists(const QStringList &columns, int limit);

// --- Catalogue statements ----------------------------------------------------------

QString AdviserObjectTypeSQL(int DBVer);
QString AdviserIndexListSQL(int DBVer, bool IsAzure);
// Key columns (`included` false) in key order, or the included columns.
QString AdviserIndexColumnSQL(int DBVer, bool included);
QString AdviserColumnSQL();
QString AdviserDefaultSchemaSQL(int DBVer);

// --- The analysis -------------------------------------------------------------------

// What the analysis needs of the adviser window.
class IIndexAdviserHost
{
public:
    virtual ~IIndexAdviserHost() = default;
    // The window: it holds the session while a plan is read.
    virtual QObject *AdviserWindow() = 0;
    // The connection window whose session the statements run on.
    virtual TfrmObject *AdviserOwnerForm() = 0;
    // The window's own query (qrySQL), a child of the window, bound to that
    // connection.
    virtual TFDQuery *AdviserQuery() = 0;
    // The database chosen in cmbDatabase.
    virtual QString ChosenDatabase() const = 0;
    // txtColCount.
    virtual int ColumnLimit() const = 0;
    // The editor's lines and its selection ("" when nothing is selected).
    virtual QStringList StatementLines() const = 0;
    virtual QString StatementSelection() const = 0;
    virtual ISqlErrorSelection *ErrorSelection() = 0;
    virtual void FocusEditor() = 0;
    // Focuses and selects txtColCount.
    virtual void FocusColumnLimit() = 0;
    // Hides the bind-variable grid and its splitter.
    virtual void CheckBind() = 0;
    // Writes a changed editor text to the SQL history.
    virtual void RecordHistory() = 0;
    // Shows both trees.
    virtual void ShowAdvice(const TIndexAdviceResult &result) = 0;
};

// The index adviser's analysis for one window: reads the statement's plan,
// lists the existing indexes of its tables and proposes new ones. The
// used-index list and the plan cost belong to the window.
class TIndexAdvice
{
public:
    explicit TIndexAdvice(IIndexAdviserHost *host);

    // The whole analysis ("解析(&E)", F5, reload). Refuses a column limit
    // below 1 with the silent abort after its message. ESC (a cancelled
    // statement) ends it quietly, the trees as far as they were built;
    // other catalogue errors reach the caller the same way.
    void actExecExecute();
    // Reads the plan of the editor's first batch: the used-index list and
    // the plan cost. False (after its message, if any) when nothing was
    // read.
    bool ExecutePlan();
    // The login's default schema in a database.
    QString GetDefaultSchema(const QString &Database);

    const std::vector<TzkIndexList> &UsedIndexes() const { return m_used; }
    const std::vector<TzkNewIndexList> &Candidates() const { return m_candidates; }
    int OrGroupCount() const { return m_orCount; }
    // The last cost read; kept when a plan gave none.
    QString PlanCost() const { return m_planCost; }
    const TIndexAdviceResult &Result() const { return m_result; }

private:
    TfrmObject *owner() const;
    TFDQuery *query() const;
    TAdviceName split(const QString &name, const QString &chosen);
    bool isTable(const TAdviceName &name);
    QStringList indexColumns(const TAdviceName &name, const QString &schema, const QString &index, bool included);
    bool columnExists(const TAdviceName &name, const QString &column);
    void readExistingIndexes(const TzkParseList &tables, const QString &chosen);
    void readCandidates(const QStringList &tokens);
    void propose(const TzkParseList &tables, const QString &chosen, int limit);
    QString freeIndexName(const QString &table) const;

    IIndexAdviserHost *m_host;
    std::vector<TzkIndexList> m_used;
    std::vector<TzkNewIndexList> m_candidates;
    int m_orCount = 0;
    QString m_planCost;
    TIndexAdviceResult m_result;
};
