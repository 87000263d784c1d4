// Completion and replacing: filtering a popup of 5,000 candidates at each
// typed key, and replacing all of 10,000 and of 20,000 occurrences in a text
// of 100,000 lines (the second shows whether the work grows with the hits
// alone).

#include "benchsize.h"
#include "sqleditor/zkmemo.h"

#include <QApplication>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

const int Names = BenchSize(5000, 500);
// The small size: tens of milliseconds of replacing.
const int TextLines = BenchSize(100000, 10000);
// The replace-all's hits: Hits and twice as many.
const int Hits = BenchSize(10000, 1000);

double g_filterMs = 0;
double g_replace10kMs = 0;
double g_replace20kMs = 0;

// All of it runs on the main thread: timed on its processor time.
template<class F>
void timed(benchmark::State &State, double &TotalMs, F Work)
{
    const TBenchThreadTimer timer;
    Work();
    const double elapsed = timer.Seconds();
    State.SetIterationTime(elapsed);
    TotalMs += elapsed * 1e3;
}

struct Host
{
    Host()
    {
        form = std::make_unique<QWidget>();
        form->resize(1000, 700);
        auto *layout = new QVBoxLayout(form.get());
        memo = new TzkMemo(form.get());
        layout->addWidget(memo);
        form->show();
        Activate();
    }
    // The editor in the active window, as the user types in it (two hosts
    // take turns).
    void Activate()
    {
        QApplication::setActiveWindow(form.get());
        memo->setFocus();
        QApplication::processEvents();
    }
    std::unique_ptr<QWidget> form;
    TzkMemo *memo = nullptr;
};

// Answers the replace dialog once, with replace all.
struct ReplaceAllOnce : IzkSearchDialogs
{
    QString search, replace;
    bool asked = false;
    bool ExecuteSearch(QString &, TSearchOptions &, bool &, bool &) override { return false; }
    bool ExecuteReplace(QString &S, QString &R, TSearchOptions &O, bool &, bool &) override
    {
        if (asked)
            return false;
        asked = true;
        S = search;
        R = replace;
        O = SearchOptionBit(sfrDown) | SearchOptionBit(sfrReplaceAll) | SearchOptionBit(sfrMatchCase);
        return true;
    }
    void ShowNotFound(const QString &) override {}
};

void BM_FilterPerKey(benchmark::State &state)
{
    Host host;
    host.memo->Lines()->SetTextStr(QStringLiteral("select "));
    host.memo->SetRowCol(0, 7);
    auto *popup = new TzkCodeAssist(host.memo, host.form.get(), 10, 10);
    host.memo->CodeAssist = popup;
    for (int i = 0; i < Names; ++i) {
        // Names spread over the alphabet, as a large schema's are.
        popup->CaptionList
            << QStringLiteral("%1%2_Table%3").arg(QChar(u'A' + i % 26)).arg(QChar(u'a' + i / 26 % 26)).arg(i);
        popup->SubItemList << QStringLiteral("TABLE");
        popup->ImageList.push_back(45);
    }
    popup->ShowItems();
    popup->show();
    const QString typed = QStringLiteral("Ab_T");
    double total = 0;
    int keys = 0;
    for (auto _ : state) {
        popup->SetBuffer(QString());
        popup->ShowItems();
        for (QChar c : typed) {
            timed(state, total, [&] {
                popup->SetBuffer(popup->Buffer() + c);
                popup->ShowItems();
            });
            ++keys;
        }
        if (popup->RowCount() == 0)
            state.SkipWithError("the filter left nothing");
    }
    g_filterMs = total / keys;
}

QString textWithHits(int Hits)
{
    QString text;
    text.reserve(TextLines * 40);
    const int every = TextLines / Hits;
    for (int i = 0; i < TextLines; ++i) {
        if (i % every == 0)
            text += QStringLiteral("select col_%1 from tbl_old where id = %1\r\n").arg(i);
        else
            text += QStringLiteral("select col_%1 from other where id = %1\r\n").arg(i);
    }
    return text;
}

// A text with its hits in an editor, replaced all at once.
class TReplaceAll
{
public:
    explicit TReplaceAll(int Hits)
        : m_hits(Hits)
        , m_text(textWithHits(Hits))
    {
    }
    // One replace-all on the text; the thread's time, in seconds.
    double Once()
    {
        m_host.Activate();
        m_host.memo->Lines()->SetTextStr(m_text);
        QApplication::processEvents();
        ReplaceAllOnce dialogs;
        dialogs.search = QStringLiteral("tbl_old");
        dialogs.replace = QStringLiteral("tbl_new");
        m_host.memo->SetDialogs(&dialogs);
        const TBenchThreadTimer timer;
        m_host.memo->ShowReplaceDialog();
        const double took = timer.Seconds();
        m_host.memo->SetDialogs(nullptr);
        return took;
    }
    bool AllReplaced() const { return m_host.memo->Lines()->GetTextStr().count(QStringLiteral("tbl_new")) == m_hits; }

private:
    Host m_host;
    int m_hits;
    QString m_text;
};

void replaceAll(benchmark::State &state, int Hits, double &Result)
{
    TReplaceAll replace(Hits);
    TBenchTimes times;
    for (auto _ : state) {
        const double took = replace.Once();
        state.SetIterationTime(took);
        times.Add(took * 1e3);
        if (!replace.AllReplaced())
            state.SkipWithError("not every occurrence was replaced");
    }
    Result = times.Mean();
}

void BM_ReplaceAll10k(benchmark::State &state)
{
    replaceAll(state, Hits, g_replace10kMs);
}

void BM_ReplaceAll20k(benchmark::State &state)
{
    replaceAll(state, 2 * Hits, g_replace20kMs);
}

BENCHMARK(BM_FilterPerKey)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20)->Apply(OnceWhenSmall);
BENCHMARK(BM_ReplaceAll10k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall);
BENCHMARK(BM_ReplaceAll20k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall);

// At the small size the two replace-alls alternately (benchsize.h).
void AlternateWhenSmall()
{
    if (!BenchSmall())
        return;
    TReplaceAll once(Hits);
    TReplaceAll twice(2 * Hits);
    const auto times = BenchAlternate({[&] { return once.Once(); }, [&] { return twice.Once(); }});
    g_replace10kMs = BenchMedian(times[0]) * 1e3;
    g_replace20kMs = BenchMedian(times[1]) * 1e3;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    AlternateWhenSmall();
    std::printf("completion: filter per key %.2f ms, replace-all 10k %.0f ms, 20k/10k ratio %.2f\n", g_filterMs,
                g_replace10kMs, g_replace10kMs > 0 ? g_replace20kMs / g_replace10kMs : 0.0);
    return 0;
}
