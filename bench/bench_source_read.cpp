// Reading a stored source of 100 KB in slices: 26 rows of syscomments read
// 100 characters at a time, every statement answered after 1 ms, on the
// scripted backend; against the same statements (read from the log of the
// reading) sent through the database layer alone. The ratio is what the
// reading costs on top of the server's answers: binding, joining the
// slices, finding the header.
#include "benchsize.h"
#include "core/zksub.h"
#include "editors/table/ftrigger.h"
#include "editors/sourceroad.h"
#include "platform/db/db.h"
#include "support/scripted/scriptedbackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include "loggedstatements.h"
#include "benchcheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

namespace {

const int SourceChars = BenchSize(100 * 1024, 10000);
constexpr int RowChars = 4000;

QString rowText(int row, int length)
{
    // Readable T-SQL-ish text (rule values hold no line breaks); the first
    // row starts the header.
    QString text = row == 1 ? QStringLiteral("create trigger dbo.trBig on dbo.Big after insert as ") : QString();
    while (text.size() < length)
        text += QStringLiteral("  insert into dbo.BigLog (id, note) select id, N'行 %1' from inserted; ").arg(row);
    return text.left(length);
}

QString rules(int *statements)
{
    const int rows = (SourceChars + RowChars - 1) / RowChars;
    QString r = QStringLiteral("rule regex: ^\\s*select max\\(colid\\) from syscomments\n  delay: 1\n"
                               "  result: c smallint\n  row: %1\n")
                    .arg(rows);
    int n = 1;
    for (int i = 1; i <= rows; ++i) {
        const int length = std::min(RowChars, SourceChars - (i - 1) * RowChars);
        const QString text = rowText(i, length);
        r += QStringLiteral("rule regex: ^\\s*select datalength\\(text\\) / 2 from syscomments\n  params: @P3 = %1$\n"
                            "  delay: 1\n  result: c int\n  row: %2\n")
                 .arg(i)
                 .arg(length);
        ++n;
        for (int s = 1; s <= length; s += 100) {
            QString slice = text.mid(s - 1, 100);
            slice.replace(QLatin1Char('\''), QLatin1String("''"));
            r += QStringLiteral("rule regex: ^\\s*select substring\\(text, %1, 100\\) from syscomments\n"
                                "  params: @P3 = %2$\n  delay: 1\n  result: c nvarchar(100)\n  row: N'%3'\n")
                     .arg(s)
                     .arg(i)
                     .arg(slice);
            ++n;
        }
    }
    *statements = n;
    return r;
}

std::shared_ptr<TScript> g_rules;
TFDConnection *g_con = nullptr;
QList<TScriptEntry> g_sent;
double g_road = std::numeric_limits<double>::max();
double g_alone = std::numeric_limits<double>::max();
qsizetype g_statements = 0;
// The ratio of the alternated rounds at the small size (-1: the
// benchmarks' own figures count).
double g_ratio = -1;

// The source read in slices; its seconds. The statements run on the
// database layer's workers, each answered after a millisecond: the wall
// clock.
double readOnce(benchmark::State *state)
{
    TFDQuery q;
    q.SetConnection(g_con);
    TSourceReadSpec spec;
    spec.Use = QStringLiteral("use [SalesDB]\r\n");
    spec.Schema = QStringLiteral("dbo");
    spec.Name = QStringLiteral("trBig");
    g_rules->ClearLog();
    QElapsedTimer t;
    t.start();
    QString text;
    const TSourceReadResult result = ReadStoredSource(q, spec, text);
    RewriteTriggerHeader(text, TriggerHeader(QStringLiteral("dbo."), QStringLiteral("trBig")));
    const double took = double(t.nsecsElapsed()) / 1e9;
    if (result != TSourceReadResult::Ok || text.size() < SourceChars)
        BenchCheckFail(state, "source-read: read %lld characters\n", static_cast<long long>(text.size()));
    g_sent.clear();
    for (const TScriptEntry &e : g_rules->Log())
        if (e.kind == TScriptEntry::Batch || e.kind == TScriptEntry::Rpc)
            g_sent << e;
    g_statements = g_sent.size();
    return took;
}

// The same statements through the layer alone, each opened and its value read.
double aloneOnce()
{
    const QList<QString> texts = LoggedTexts(g_sent);
    TFDQuery q;
    q.SetConnection(g_con);
    g_rules->ClearLog();
    QElapsedTimer t;
    t.start();
    for (qsizetype i = 0; i < g_sent.size(); ++i) {
        q.Close();
        q.SetSQL(texts[i]);
        if (g_sent[i].kind == TScriptEntry::Rpc)
            BindLogged(q, g_sent[i].params);
        if (g_sent[i].kind == TScriptEntry::Batch) {
            q.ExecSQL();
            continue;
        }
        q.Open();
        if (!q.Eof())
            benchmark::DoNotOptimize(q.Fields(0)->AsString());
    }
    q.Close();
    return double(t.nsecsElapsed()) / 1e9;
}

void BM_SourceRead(benchmark::State &state)
{
    for (auto _ : state) {
        const double took = readOnce(&state);
        state.SetIterationTime(took);
        g_road = std::min(g_road, took);
    }
}
BENCHMARK(BM_SourceRead)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_StatementsAlone(benchmark::State &state)
{
    for (auto _ : state) {
        const double took = aloneOnce();
        state.SetIterationTime(took);
        g_alone = std::min(g_alone, took);
    }
}
BENCHMARK(BM_StatementsAlone)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

// At the small size the two sides alternately (benchsize.h).
void AlternateWhenSmall()
{
    if (!BenchSmall() || BenchCheckFailed())
        return;
    const auto times = BenchAlternate({[] { return readOnce(nullptr); }, aloneOnce});
    g_road = BenchMedian(times[0]);
    g_alone = BenchMedian(times[1]);
    g_ratio = BenchRatio(times[0], times[1]);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    g_rules = std::make_shared<TScript>();
    int expected = 0;
    QString error;
    if (!g_rules->LoadText(rules(&expected), QStringLiteral("bench_source_read"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TScriptedScope scope(g_rules);
    int status = 0;
    {
        TFDConnection con;
        con.Params().SetValue("User_Name", "sa");
        con.Params().SetValue("Database", "SalesDB");
        try {
            con.Open();
            g_con = &con;
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            AlternateWhenSmall();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "source-read: %s\n", e.what());
            status = 1;
        }
    }
    if (g_statements < expected)
        BenchCheckFail("source-read: %lld statements sent, %d expected\n", static_cast<long long>(g_statements),
                       expected);
    if (status != 0 || BenchCheckFailed())
        return 1;
    std::printf("source-read: %lld statements, %.1f ms, statements alone %.1f ms, ratio %.2f\n",
                static_cast<long long>(g_statements), g_road * 1e3, g_alone * 1e3,
                g_ratio >= 0  ? g_ratio
                : g_alone > 0 ? g_road / g_alone
                              : 0.0);
    return status;
}
