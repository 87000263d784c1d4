// The table-access matrix's reading of trace texts: one million captured
// texts of 100,000 distinct statements (literals in their WHERE clauses,
// every fifth one a prepared call, every tenth with a Japanese literal)
// through the clean-up (prepared calls cut, literals normalised) and the
// case-insensitive de-duplication, against a plain QSet<QString> insert of
// the same texts in the same run.
#include "benchsize.h"
#include "tools/fsqlcrud.h"
#include "benchcheck.h"

#include <QCoreApplication>
#include <QSet>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// The small size: tens of milliseconds of work on each side.
const int Distinct = BenchSize(100000, 10000);
const int Texts = BenchSize(1000000, 100000);

std::vector<QString> g_texts;
std::vector<double> g_ours;
std::vector<double> g_raw;
int g_kept = 0;

QString statementText(int i)
{
    // The table's number follows letters, so the normalisation keeps it:
    // every statement stays distinct.
    const QString table = QStringLiteral("T") + QString::number(i);
    QString text;
    switch (i % 4) {
    case 0:
        text = QStringLiteral("select o.OrderID, o.Qty, o.Price from dbo.") + table
               + QStringLiteral(" o where o.CustomerID = 4711 and o.Status = N'shipped' and o.Price > 12.5");
        break;
    case 1:
        text = QStringLiteral("update dbo.") + table
               + QStringLiteral(" set Qty = Qty + 1, Memo = 'checked' where OrderID = 90210");
        break;
    case 2:
        text = QStringLiteral("insert into dbo.") + table + QStringLiteral(" (OrderID, Qty, Memo) values (1, 2, 'x')");
        break;
    default:
        text = QStringLiteral("delete from dbo.") + table + QStringLiteral(" where OrderDate < '2025-01-01'");
        break;
    }
    if (i % 10 == 9)
        text += QStringLiteral(" and Note <> N'東京都の顧客'");
    if (i % 5 == 3 && i % 4 != 0)
        text = QStringLiteral("declare @p1 int\r\nset @p1=180150003\r\nexec sp_prepexec @p1 output,NULL,N'")
               + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QStringLiteral("'\r\nselect @p1");
    return text;
}

void fill()
{
    g_texts.reserve(Texts);
    for (int n = 0; n < Texts; ++n) {
        // Each capture of a statement is a text of its own, as the trace
        // read returns it.
        const int i = n % Distinct;
        g_texts.push_back(statementText(i));
    }
    std::mt19937 random(42);
    std::shuffle(g_texts.begin(), g_texts.end(), random);
}

// Both sides run on the main thread alone: timed on its processor time, in
// milliseconds.
template<typename F>
double measured(F &&run)
{
    const TBenchThreadTimer t;
    run();
    return t.Seconds() * 1e3;
}

double ours()
{
    return measured([] {
        TAccessStatements statements;
        for (const QString &text : g_texts) {
            const QString statement = CleanTraceStatement(text, true);
            if (!statement.isEmpty())
                statements.Add(statement);
        }
        g_kept = statements.Count();
        benchmark::DoNotOptimize(statements.List().data());
    });
}

double raw()
{
    return measured([] {
        QSet<QString> set;
        for (const QString &text : g_texts)
            set.insert(text);
        benchmark::DoNotOptimize(set.size());
    });
}

void BM_CleanAndDeduplicate(benchmark::State &state)
{
    for (auto _ : state) {
        g_ours.push_back(ours());
        state.SetIterationTime(g_ours.back() / 1000.0);
    }
}

void BM_QSetInsert(benchmark::State &state)
{
    for (auto _ : state) {
        g_raw.push_back(raw());
        state.SetIterationTime(g_raw.back() / 1000.0);
    }
}

BENCHMARK(BM_QSetInsert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(OnceWhenSmall);
BENCHMARK(BM_CleanAndDeduplicate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(OnceWhenSmall);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    fill();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (BenchSmall()) {
        // The two sides alternately (benchsize.h).
        const auto times = BenchAlternate({ours, raw});
        g_ours = times[0];
        g_raw = times[1];
    }
    if (g_ours.empty())
        g_ours.push_back(ours());
    if (g_raw.empty())
        g_raw.push_back(raw());
    if (g_kept != Distinct) {
        BenchCheckFail("crud-dedup: %d distinct statements kept of %d\n", g_kept, Distinct);
        return 1;
    }
    const double x = BenchMedian(g_ours);
    const double y = BenchMedian(g_raw);
    std::printf("crud-dedup: 1M texts %.0f ms, QSet insert %.0f ms, ratio %.2f\n", x, y, y > 0 ? x / y : 0.0);
    return 0;
}
