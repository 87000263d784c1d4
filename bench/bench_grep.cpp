// Object source search: 2,000 candidates whose generators write 20 KB
// scripts searched by GrepCandidates, against a plain loop that generates the
// same scripts and searches their upper-case form. The ratio is what the
// search's own work costs: progress, the options copy, the dispatch through
// OutputScript. Peak memory is the resident set's growth during the search,
// which must not grow with the number of candidates.
#include "benchsize.h"
#include "connection/fgrep.h"
#include "connection/fobject.h"
#include "connection/fobject_script.h"
#include "controls/zkcomctrls.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "mainwindow/fmain.h"
#include "support/scripted/scriptedbackend.h"
#include "benchcheck.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

namespace {

// The small size: tens of milliseconds of search.
const int Candidates = BenchSize(2000, 1500);
const int ScriptBytes = BenchSize(20 * 1024, 2048);

TfrmObject *g_owner = nullptr;
double g_search = std::numeric_limits<double>::max();
double g_plain = std::numeric_limits<double>::max();
int g_searchHits = -1;
int g_plainHits = -2;
long g_baseKB = 0;
long g_peakKB = 0;
bool g_measure = false;
int g_calls = 0;
// The resident set's growth by number of candidates searched.
double g_growthSmallMB = 0;
double g_growthMB = 0;
// The ratio of the alternated rounds at the small size (-1: the
// benchmarks' own figures count).
double g_ratio = -1;

long residentKB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// A view of about 20 KB, written line by line as an editor writes its
// source; every tenth one names the searched column.
void writeView(TfrmObject *, const TScriptRequest &r, const TScriptOption &, TScriptSink &s)
{
    const int n = r.ObjectName.mid(2).toInt();
    s.Write(QStringLiteral("create view [%1].[%2] as\r\n").arg(r.Schema, r.ObjectName));
    int written = 0;
    for (int line = 0; written < ScriptBytes; ++line) {
        const QString text = QStringLiteral("    select t%1.列_%2, t%1.Amount * %3 as 金額 from dbo.受注明細 t%1\r\n")
                                 .arg(line)
                                 .arg(line % 12)
                                 .arg(n);
        s.Write(text);
        written += int(text.size() * 2);
    }
    if (n % 10 == 0)
        s.Write(QStringLiteral("    where ShippedDate is null\r\n"));
    if (g_measure && ++g_calls % 50 == 0)
        g_peakKB = std::max(g_peakKB, residentKB());
}

QList<TGrepCandidate> candidates(int count = Candidates)
{
    QList<TGrepCandidate> out;
    for (int i = 0; i < count; ++i) {
        TGrepCandidate c;
        c.Item.Caption = QStringLiteral("v_%1").arg(i, 4, 10, QLatin1Char('0'));
        c.Item.ImageIndex = 47;
        c.Item.SubItems = {QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("VIEW")};
        out << c;
    }
    return out;
}

TScriptRequest viewRequest(const QString &name)
{
    TScriptRequest r;
    r.ObjectType = 47;
    r.Database = QStringLiteral("SalesDB");
    r.Schema = QStringLiteral("dbo");
    r.ObjectName = name;
    return r;
}

const QString Word = QStringLiteral("SHIPPEDDATE");

// The search over the candidates; its seconds, with the resident set's
// growth meanwhile and the hits.
double searchOnce(const QList<TGrepCandidate> &list, double &growth, int &hits)
{
    TScriptOption options(ScriptOption);
    options.Insert = false;
    hits = 0;
    g_baseKB = residentKB();
    g_peakKB = g_baseKB;
    g_measure = true;
    QElapsedTimer t;
    t.start();
    GrepCandidates(g_owner, list, Word, false, options, [&hits](const TzkListItem &) { ++hits; });
    const double took = double(t.nsecsElapsed()) / 1e9;
    g_measure = false;
    growth = std::max(growth, double(g_peakKB - g_baseKB) / 1024.0);
    return took;
}

// The same generation and search, called straight.
double plainOnce(const QList<TGrepCandidate> &list)
{
    int hits = 0;
    QElapsedTimer t;
    t.start();
    TMemoryScriptSink sink;
    TScriptOption options(ScriptOption);
    options.Insert = false;
    for (const TGrepCandidate &c : list) {
        sink.Text.resize(0);
        writeView(g_owner, viewRequest(c.Item.Caption), options, sink);
        if (sink.Text.toUpper().contains(Word))
            ++hits;
    }
    const double took = double(t.nsecsElapsed()) / 1e9;
    g_plainHits = hits;
    return took;
}

void BM_GrepSearch(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QList<TGrepCandidate> list = candidates(count);
    double growth = 0;
    for (auto _ : state) {
        int hits = 0;
        const double took = searchOnce(list, growth, hits);
        state.SetIterationTime(took);
        if (count == Candidates) {
            g_search = std::min(g_search, took);
            g_searchHits = hits;
        }
    }
    (count == Candidates ? g_growthMB : g_growthSmallMB) = growth;
}
BENCHMARK(BM_GrepSearch)
    ->Arg(Candidates / 10)
    ->Arg(Candidates)
    ->ArgName("candidates")
    ->UseManualTime()
    ->Iterations(3)
    ->Apply(OnceWhenSmall)
    ->Unit(benchmark::kMillisecond);

void BM_GrepPlainLoop(benchmark::State &state)
{
    const QList<TGrepCandidate> list = candidates();
    for (auto _ : state) {
        const double took = plainOnce(list);
        state.SetIterationTime(took);
        g_plain = std::min(g_plain, took);
    }
}
BENCHMARK(BM_GrepPlainLoop)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

// At the small size the search and the plain loop alternately
// (benchsize.h).
void AlternateWhenSmall()
{
    if (!BenchSmall())
        return;
    const QList<TGrepCandidate> list = candidates();
    const auto times =
        BenchAlternate({[&] { return searchOnce(list, g_growthMB, g_searchHits); }, [&] { return plainOnce(list); }});
    g_search = BenchMedian(times[0]);
    g_plain = BenchMedian(times[1]);
    g_ratio = BenchRatio(times[0], times[1]);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings of its own: the user's stay untouched.
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    zkOption.TreeSort = 0;
    auto rules = std::make_shared<TScript>();
    QString error;
    // The demo catalogue answers what the connection window asks at logon.
    if (!rules->LoadFile(QStringLiteral(ZK_SOURCE_DIR "/tests/fixtures/demo.rules"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TScriptedScope scope(rules);
    RegisterScriptGenerator(QStringLiteral("TfrmView"), writeView);
    int status = 0;
    {
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        try {
            g_owner = new TfrmObject(&main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("pw"),
                                     QStringLiteral("srv1"), clBtnFace, false);
            g_owner->lstTree->OnChange = nullptr;
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            AlternateWhenSmall();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "grep: %s\n", e.what());
            status = 1;
        }
    }
    RegisterScriptGenerator(QStringLiteral("TfrmView"), {});
    FinalizeCore();

    if (g_searchHits != g_plainHits)
        BenchCheckFail("grep: the search found %d, the plain loop %d\n", g_searchHits, g_plainHits);
    if (status != 0 || BenchCheckFailed())
        return 1;
    std::printf("grep: search %.1f ms, plain loop %.1f ms, %d hits; memory growth %.1f MB for %d candidates, "
                "%.1f MB for %d\n",
                g_search * 1e3, g_plain * 1e3, g_searchHits, g_growthSmallMB, Candidates / 10, g_growthMB, Candidates);
    std::printf("grep: %.3f ms/candidate, peak memory %.1f MB, ratio %.2f\n", g_search * 1e3 / Candidates, g_growthMB,
                g_ratio >= 0  ? g_ratio
                : g_plain > 0 ? g_search / g_plain
                              : 0.0);
    return status;
}
