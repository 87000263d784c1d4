// The index adviser's analysis through the real driver against the TDS test
// server: a statement over 20 tables of 10 indexes each whose WHERE
// condition has 200 unqualified tokens (50 columns spread over the tables,
// their operators, values and ANDs). The plan, each table's object check,
// index list and key and included columns, then each token's column check
// per table until some table has it. Against the same statements sent
// through the database layer alone (TFDQuery, no analysis) on a connection
// of its own in the same run.
#include "benchsize.h"
#include "connection/fobject.h"
#include "connection/fobject_sql.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "mainwindow/fmain.h"
#include "platform/db/db.h"
#include "sqleditor/zksub_parse.h"
#include "tdsbench.h"
#include "tds/tdsserver.h"
#include "tools/indexadvice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Table counts and column counts are linked through ownerOf: at 20 tables and 50 conditions,
// tables 1 to 10 own three columns each and 11 to 20 own two; at 3 and 6, two each. Conditions
// must not be below Tables, or some table's name pattern in Rules() would come out empty.
const int Tables = BenchSize(20, 3);
const int IndexesPerTable = BenchSize(10, 2);
const int Conditions = BenchSize(50, 6); // "not", then column, "=", value, each but the first after "and"
const QString kDatabase = QStringLiteral("SalesDB");

QString tableName(int t)
{
    // Zero-padded to two digits, so 1 gives B01 and 20 gives B20 and no name is the beginning of
    // another.
    return QStringLiteral("B%1").arg(t, 2, 10, QLatin1Char('0'));
}
QString columnName(int c)
{
    return QStringLiteral("C%1").arg(c, 3, 10, QLatin1Char('0'));
}
// The table that has the column (1-based both).
int ownerOf(int c)
{
    // Deals the columns out in turn: with 20 tables, columns 1, 21 and 41 belong to table 1, and
    // column 20 to table 20.
    return (c - 1) % Tables + 1;
}

// "not" first: 200 tokens, every one of them unqualified.
QString Statement()
{
    QString s = QStringLiteral("select * from ");
    for (int t = 1; t <= Tables; ++t)
        s += (t > 1 ? QStringLiteral(", ") : QString()) + tableName(t);
    // The single "not" makes up for the missing "and" before the first condition: 1 + 50 * 3 + 49
    // = 200 tokens, which is Conditions * 4. main checks that count before it measures anything.
    s += QStringLiteral(" where not ");
    for (int c = 1; c <= Conditions; ++c)
        s += (c > 1 ? QStringLiteral(" and ") : QString()) + columnName(c) + QStringLiteral(" = ") + QString::number(c);
    return s;
}

// The statement's condition tokens, as the analysis gets them.
QStringList Tokens()
{
    TzkParseList columns, tables, order;
    QStringList where, group, having;
    QString view;
    // The parser fills all its output lists; just the WHERE tokens are kept, so that LayerAlone
    // asks about the same words in the same order as the analysis.
    ParseSqlTables(Statement(), columns, tables, order, where, group, having, QStringLiteral("-"), view);
    return where;
}

// Eighteen columns, in the order in which the plan rows of Rules() give their values. A column
// added or moved here needs the same change in both kinds of row there.
const char *const kPlanColumns =
    "StmtText nvarchar(max), StmtId int, NodeId int, Parent int, PhysicalOp nvarchar(max), LogicalOp nvarchar(max), "
    "Argument nvarchar(max), DefinedValues nvarchar(max), EstimateRows real, EstimateIO real, EstimateCPU real, "
    "AvgRowSize int, TotalSubtreeCost real, OutputList nvarchar(max), Warnings nvarchar(max), Type nvarchar(max), "
    "Parallel bit, EstimateExecutions real";

QString Rules()
{
    // The plan is found by the statement's whole text, so Rules(), the host's StatementLines() and
    // LayerAlone must all take it from Statement().
    QString r = QStringLiteral("rule exact: ") + Statement() + QStringLiteral("\n  result: ")
                + QString::fromLatin1(kPlanColumns) + QLatin1Char('\n');
    // The root of the plan tree is node 1 with parent 0. The seeks below hang from it as nodes t +
    // 1: B01 is node 2 and B20 node 21.
    r += QStringLiteral("  row: N'statement', 1, 1, 0, NULL, NULL, NULL, NULL, 1, NULL, NULL, NULL, 1.25, NULL, NULL, "
                        "N'SELECT', 0, NULL\n");
    // Every table's first index is sought.
    for (int t = 1; t <= Tables; ++t)
        r += QStringLiteral("  row: N'seek', 1, %1, 1, N'Index Seek', N'Index Seek', N'OBJECT:([SalesDB].[dbo].[%2]."
                            "[IX_1]), SEEK:([SalesDB].[dbo].[%2].[K1]=(1))', NULL, 1, 0.003125, 0.0001581, 25, "
                            "0.0032831, NULL, NULL, N'PLAN_ROW', 0, 1\n")
                 .arg(t + 1)
                 .arg(tableName(t));
    // The object check gets 'U ' for whatever name is asked. The index list's rule comes last
    // because it has no rows yet: the loop after it appends them, so nothing may be put between
    // the two.
    r += QStringLiteral("rule contains: collate database_default and name = @P2\n"
                        "  result: xtype char(2)\n"
                        "  row: 'U '\n"
                        "rule contains: from sysindexes as a inner join sysobjects as b on b.id = a.id\n"
                        "  result: owner nvarchar(128), name nvarchar(128), isunique int, isdisabled int\n");
    // IX_1 is the unique one and also the index named in the plan's seeks; the others appear in no
    // plan row. That gives one used index per table, the figure main expects.
    for (int i = 1; i <= IndexesPerTable; ++i)
        r += QStringLiteral("  row: N'dbo', N'IX_%1', %2, 0\n").arg(i).arg(i == 1 ? 1 : 0);
    // These replies do not depend on the index name: every index has the keys K1 and K2 and the
    // included column INC. K1 is also the column the plan's seeks compare.
    r += QStringLiteral("rule contains: a.is_included_column = 0\n"
                        "  result: name nvarchar(128)\n"
                        "  row: N'K1'\n"
                        "  row: N'K2'\n"
                        "rule contains: a.is_included_column = 1\n"
                        "  result: name nvarchar(128)\n"
                        "  row: N'INC'\n");
    // Each table's own columns.
    for (int t = 1; t <= Tables; ++t) {
        // Joined with "|" these become a pattern for the third parameter. For table 1 of 20 it
        // reads (C001|C021|C041), so one rule answers for all the columns the table owns.
        QStringList mine;
        for (int c = 1; c <= Conditions; ++c)
            if (ownerOf(c) == t)
                mine << columnName(c);
        // The anchors ^ and $ make the pattern cover the whole parameter list; otherwise a longer
        // value that merely contains a column's name could match too.
        r += QStringLiteral("rule contains: select name from syscolumns where id = object_id(QUOTENAME(@P1)\n"
                            "  params: ^@P1 = N'dbo', @P2 = N'%1', @P3 = N'(%2)'$\n"
                            "  result: name nvarchar(128)\n"
                            "  row: N'found'\n")
                 .arg(tableName(t), mine.join(QLatin1Char('|')));
    }
    // The same text without a parameter condition and without rows: the answer "no such column"
    // for "not", "and", "=", the numbers and the columns of other tables. It has to stay behind
    // the per-table rules, since it fits their statements as well.
    r += QStringLiteral("rule contains: select name from syscolumns where id = object_id(QUOTENAME(@P1)\n"
                        "  result: name nvarchar(128)\n");
    return r;
}

// The adviser window as the analysis sees it.
class BenchHost
    : public QObject
    , public IIndexAdviserHost
{
public:
    explicit BenchHost(TfrmObject *owner)
        : m_owner(owner)
        , m_query(new TFDQuery(this))
    {
        // The analysis runs on the owner form's own connection, while LayerAlone uses g_layer, so
        // the database and showplan settings of one session do not reach the other.
        m_query->SetConnection(owner->dmSQLServer->Connection);
    }
    QObject *AdviserWindow() override { return this; }
    TfrmObject *AdviserOwnerForm() override { return m_owner; }
    TFDQuery *AdviserQuery() override { return m_query; }
    QString ChosenDatabase() const override { return kDatabase; }
    int ColumnLimit() const override { return 2; }
    QStringList StatementLines() const override { return {Statement()}; }
    QString StatementSelection() const override { return QString(); }
    ISqlErrorSelection *ErrorSelection() override { return nullptr; }
    void FocusEditor() override {}
    void FocusColumnLimit() override {}
    void CheckBind() override {}
    void RecordHistory() override {}
    // Keeps a copy, so main can examine the trees after Analyse() has returned. Each further
    // analysis overwrites it.
    void ShowAdvice(const TIndexAdviceResult &result) override { shown = result; }

    TIndexAdviceResult shown;

private:
    TfrmObject *m_owner;
    TFDQuery *m_query;
};

TdsServer *g_server = nullptr;
// The benchmark functions receive nothing but their state, so they reach the objects through these
// pointers. The adviser, host and connection are locals of main's inner block; nothing may use the
// pointers once that block has ended.
TIndexAdvice *g_advice = nullptr;
BenchHost *g_host = nullptr;
TFDConnection *g_layer = nullptr;

double Analyse()
{
    // Returns milliseconds. The time covers the whole action, including the host callbacks it
    // makes.
    QElapsedTimer t;
    t.start();
    g_advice->actExecExecute();
    return double(t.nsecsElapsed()) / 1e6;
}

// The analysis's statements, one by one through a query of the layer, every
// row fetched and the column the analysis reads of it read.
double LayerAlone()
{
    // Parsed once, on the first call and before the clock starts, so the layer's time holds no
    // parsing of the condition.
    static const QStringList tokens = Tokens();
    TFDQuery q;
    q.SetConnection(g_layer);
    const QString use = UseText(kDatabase);
    const QString dbo = QStringLiteral("dbo");
    // One column of every row.
    auto open = [&q](const QString &sql, const QStringList &values, int column = 0) {
        // The order matters: parameter creation is switched on before the text is set, because the
        // loop below fills parameters by position and they must exist by then.
        q.Close();
        q.SetParamCreate(true);
        q.SetSQL(sql);
        for (int i = 0; i < values.size(); ++i)
            q.Params().Items(i).SetAsWideString(values.at(i));
        q.Open();
        QStringList out;
        for (; !q.Eof(); q.Next())
            out << q.Fields(column)->AsString();
        q.Close();
        return out;
    };
    QElapsedTimer t;
    t.start();
    // The set-up statements and the plan request carry no parameters, so creation is off here;
    // open() switches it on again for the checks.
    q.SetParamCreate(false);
    q.ExecSQL(use);
    // While this setting is on, SQL Server returns plans instead of running statements. It must be
    // off again before the object and index queries, or those would give plan rows too.
    q.ExecSQL(QStringLiteral("set showplan_all on"));
    std::vector<TPlanRow> rows = ReadPlanRows(&q, Statement());
    benchmark::DoNotOptimize(rows);
    q.ExecSQL(QStringLiteral("set showplan_all off"));
    // First pass, over the indexes: an object check and an index list per table, then two column
    // queries per index. For 20 tables of 10 indexes that is 20 * (2 + 20) = 440 statements.
    for (int n = 1; n <= Tables; ++n) {
        const QString table = tableName(n);
        open(use + AdviserObjectTypeSQL(15), {dbo, table});
        // Column 1 is the index name, column 0 its owner. This text goes out without the "use"
        // prefix that the other checks have; main compares the texts, so the difference has to
        // stay.
        const QStringList indexes = open(AdviserIndexListSQL(15, false), {dbo, table}, 1);
        for (const QString &index : indexes) {
            open(use + AdviserIndexColumnSQL(15, false), {dbo, table, index});
            open(use + AdviserIndexColumnSQL(15, true), {dbo, table, index});
        }
    }
    // Marked by position, not by word, so every "and" and "=" is asked about separately, as often
    // as it occurs.
    std::vector<bool> found(size_t(tokens.size()), false);
    for (int n = 1; n <= Tables; ++n) {
        const QString table = tableName(n);
        // The object check is sent a second time for each table, because the sequence has to equal
        // the analysis's own.
        open(use + AdviserObjectTypeSQL(15), {dbo, table});
        for (qsizetype k = 0; k < tokens.size(); ++k) {
            // A token already found is not sent again. At 50 columns and 20 tables, the 150 other
            // tokens go to every table (3,000 checks) and a column goes to the tables up to its
            // owner (475 in all), together 3,475.
            if (!found[size_t(k)] && !open(use + AdviserColumnSQL(), {dbo, table, tokens.at(k)}).isEmpty())
                found[size_t(k)] = true;
        }
    }
    return double(t.nsecsElapsed()) / 1e6;
}

void BM_Analysis(benchmark::State &state)
{
    for (auto _ : state) {
        // Emptied before the timed call, so the log holds one run at most and clearing it costs no
        // measured time.
        g_server->clearLog();
        // Analyse() gives milliseconds and the library wants seconds, hence the division.
        state.SetIterationTime(Analyse() / 1e3);
    }
}
BENCHMARK(BM_Analysis)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_LayerAlone(benchmark::State &state)
{
    for (auto _ : state) {
        g_server->clearLog();
        state.SetIterationTime(LayerAlone() / 1e3);
    }
}
BENCHMARK(BM_LayerAlone)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    // Set before InitializeCore(), so the settings go to a temporary directory that is removed
    // when main returns.
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    TdsServer server;
    if (!StartBenchServer(server, Rules(), QStringLiteral("bench_adviser")))
        return 1;
    g_server = &server;
    int status = 0;
    double analysisMs = 0, layerMs = 0, ratio = 0;
    qsizetype statements = 0;
    {
        // The inner block destroys the windows, the adviser and the layer's connection before
        // FinalizeCore() runs and before the server goes.
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        zkOption.Progress = false;
        try {
            auto *owner = new TfrmObject(&main, kDatabase, QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                         QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
            TFDConnection layer;
            layer.Params().SetValue("Server", QStringLiteral("127.0.0.1,%1").arg(server.port()));
            layer.Params().SetValue("User_Name", "zkdemo");
            layer.Params().SetValue("Password", "demo");
            layer.Params().SetValue("Database", kDatabase);
            layer.Params().SetValue("Encrypt", "No");
            layer.Params().SetValue("OSAuthent", "No");
            layer.Open();
            g_layer = &layer;
            // The host is declared before the advice, which holds its address, and is therefore
            // destroyed after it.
            BenchHost host(owner);
            TIndexAdvice advice(&host);
            g_host = &host;
            g_advice = &advice;

            if (Tokens().size() != Conditions * 4) {
                std::fprintf(stderr, "adviser: %d condition tokens\n", int(Tokens().size()));
                return 1;
            }
            // One analysis first: the trees it must give.
            Analyse();
            const TIndexAdviceResult &r = host.shown;
            qsizetype indexNodes = 0, used = 0;
            for (const TAdviceTableNode &t : r.Existing)
                for (const TAdviceIndexNode &i : t.Indexes) {
                    ++indexNodes;
                    // The comparison adds 1 or 0. At the full size the check below wants 20
                    // tables, 200 indexes, 20 of them used, and 20 proposal tables.
                    used += i.State == QStringLiteral("使用");
                }
            if (r.Existing.size() != size_t(Tables) || indexNodes != Tables * IndexesPerTable || used != Tables
                || r.Proposals.size() != size_t(Tables)) {
                std::fprintf(stderr, "adviser: %d tables, %lld indexes (%lld used), %d proposal tables\n",
                             int(r.Existing.size()), static_cast<long long>(indexNodes), static_cast<long long>(used),
                             int(r.Proposals.size()));
                return 1;
            }

            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();

            // Rounds of both side by side, so that a change of the machine's
            // load between them does not tilt the ratio; the median of the
            // rounds' ratios counts (of the times, at the small size the best).
            const int Rounds = BenchRounds(5);
            std::vector<double> ratios, analyses, layers;
            for (int round = 1; round <= Rounds; ++round) {
                server.clearLog();
                const double a = Analyse();
                // Read before the log is cleared for the other side; afterwards the analysis's
                // statements would be gone.
                const QStringList analysisStatements = TrimmedStatements(server);
                server.clearLog();
                const double l = LayerAlone();
                const QStringList layerStatements = TrimmedStatements(server);
                // Compares texts and order, not just counts: a ratio means something only if both
                // sides sent the server the same work.
                if (analysisStatements != layerStatements) {
                    std::fprintf(stderr, "adviser: the analysis sent %lld statements, the layer alone %lld\n",
                                 static_cast<long long>(analysisStatements.size()),
                                 static_cast<long long>(layerStatements.size()));
                    // Stops at the first differing pair. If one list is merely the beginning of
                    // the other, no pair differs and the two counts above are all that is printed.
                    for (qsizetype i = 0; i < std::min(analysisStatements.size(), layerStatements.size()); ++i)
                        if (analysisStatements.at(i) != layerStatements.at(i)) {
                            std::fprintf(stderr, "first difference at %lld:\n  %s\n  %s\n", static_cast<long long>(i),
                                         qPrintable(analysisStatements.at(i).left(160)),
                                         qPrintable(layerStatements.at(i).left(160)));
                            break;
                        }
                    return 1;
                }
                statements = analysisStatements.size();
                ratios.push_back(a / l);
                analyses.push_back(a);
                layers.push_back(l);
                std::printf("round %d: analysis %.0f ms, layer alone %.0f ms, ratio %.2f\n", round, a, l,
                            ratios.back());
            }
            // Both lists are in round order, so equal positions belong to the same round.
            ratio = BenchRatio(analyses, layers);
            analysisMs = BenchMedian(analyses);
            layerMs = BenchMedian(layers);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "adviser: %s\n", e.what());
            // The run still goes on to FinalizeCore() and the summary line, where figures not
            // reached by then show as 0.
            status = 1;
        }
    }
    FinalizeCore();
    std::printf("adviser: %d tables %d tokens %lld statements %.0f ms, layer alone %.0f ms, ratio %.2f\n", Tables,
                Conditions * 4, static_cast<long long>(statements), analysisMs, layerMs, ratio);
    return status;
}
