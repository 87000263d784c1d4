// The editor's periphery on large inputs: the conversion rules turning
// 100,000 SQL lines into program source and back, against the same
// replacements in a plain QString loop, and the conversion's growth with
// the lines (a step that grows faster than the lines shows there, where the
// small size's ratio hides it); and the replay of a 10,000-key macro,
// against the same keys sent to the editor as key events. All of it runs on
// the main thread: each side is timed on its processor time.

#include "benchsize.h"
#include "sqleditor/zkmacro.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo_convert.h"

#include "editorcontrol/edrowlist.h"

#include <QApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The small size: tens of milliseconds of work on each side.
const int Lines = BenchSize(100000, 20000);
// Key presses: a line break every 40th.
const int Keys = BenchSize(10000, 5000);
// The growth: the conversion of GrowthLines and of GrowthFactor times as
// many. It is judged at the small size too (bench/targets), where the two
// sizes lie ten times apart: at twice the lines a linear walk reads 2 and a
// step that grows with the square of the lines at most 4, and a phase of
// the machine that slowed the larger conversion more (others' work on the
// same cores and caches; the thread's processor time is not immune to it)
// read 4.85 for the walk. Ten times apart the walk reads about 10 (more as
// the larger text falls out of the shared caches) and such a step up to
// 100, far further apart than a loaded machine moves them. The smaller
// side stays tens of milliseconds.
const int GrowthLines = BenchJudgedSize(100000, 20000);
const int GrowthFactor = BenchJudgedSize(2, 10);

double g_convertMs = 0;
double g_plainMs = 0;
double g_growth = 0;
double g_replayMs = 0;
double g_typingMs = 0;

// The thread's time of Work, in seconds.
template<class F>
double timed(F Work)
{
    const TBenchThreadTimer timer;
    Work();
    return timer.Seconds();
}

// SQL lines with backslashes, quotation marks and empty lines.
QStringList sqlLines(int count)
{
    static const char *const samples[] = {
        "SELECT o.OrderID, c.Name AS \"顧客名\" FROM dbo.Orders o",
        "  WHERE c.Path LIKE 'C:\\data\\%' AND o.Note <> 'it''s'",
        "",
        "  ORDER BY o.OrderID DESC; -- \"\\\" 並べ替え",
    };
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines << QString::fromUtf8(samples[i % 4]);
    return lines;
}

// The same work by hand: the rule's replacements and wrapping, line by line.
QString plainToSource(const QStringList &Lines, const TRuleDetails &Rule)
{
    QString result;
    for (qsizetype i = 0; i < Lines.size(); ++i) {
        if (i > 0)
            result += QLatin1String("\r\n");
        QString line = Lines[i];
        line.replace(Rule.sBefore[0], Rule.sAfter[0]);
        line.replace(Rule.sBefore[1], Rule.sAfter[1]);
        result += Rule.sRowSt + Rule.sStrChar + QLatin1Char(' ') + line + Rule.sStrChar + Rule.sRowEd;
    }
    return result;
}

QString plainToSQL(const QStringList &Lines, const TRuleDetails &Rule)
{
    QString result;
    for (qsizetype i = 0; i < Lines.size(); ++i) {
        if (i > 0)
            result += QLatin1String("\r\n");
        QString line = Lines[i];
        line.remove(0, line.indexOf(Rule.sStrChar) + 1);
        line.truncate(line.lastIndexOf(Rule.sStrChar));
        line.replace(Rule.sAfter[1], Rule.sBefore[1]);
        line.replace(Rule.sAfter[0], Rule.sBefore[0]);
        result += line;
    }
    return result;
}

// The lines converted to source and back; the thread's time, in seconds.
double convertOnce(const QStringList &lines, QString *back = nullptr)
{
    const TRuleDetails &rule = BuiltinRule(rtJAVA);
    QString text;
    const double took =
        timed([&] { text = ConvertLinesToSQL(SplitConvertLines(ConvertLinesToSource(lines, rule)), rule); });
    if (back)
        *back = text;
    return took;
}

double plainOnce(const QStringList &lines)
{
    const TRuleDetails &rule = BuiltinRule(rtJAVA);
    QString back;
    const double took = timed([&] {
        const QString source = plainToSource(lines, rule);
        back = plainToSQL(source.split(QStringLiteral("\r\n")), rule);
    });
    benchmark::DoNotOptimize(back);
    return took;
}

void BM_Convert100000Lines(benchmark::State &state)
{
    const QStringList lines = sqlLines(Lines);
    TBenchTimes times;
    for (auto _ : state) {
        QString back;
        const double took = convertOnce(lines, &back);
        state.SetIterationTime(took);
        times.Add(took * 1e3);
        if (!back.startsWith(QLatin1Char(' ') + lines[0]))
            state.SkipWithError("the lines did not come back");
    }
    g_convertMs = times.Mean();
}

void BM_PlainLoop100000Lines(benchmark::State &state)
{
    const QStringList lines = sqlLines(Lines);
    TBenchTimes times;
    for (auto _ : state) {
        const double took = plainOnce(lines);
        state.SetIterationTime(took);
        times.Add(took * 1e3);
    }
    g_plainMs = times.Mean();
}

// The conversion of GrowthLines and of GrowthFactor times as many,
// alternately, timed on the thread's processor time: on a loaded machine
// the wall clock of a longer conversion is more often cut by others' turns
// than that of the shorter one, which read as a growth of up to seven. The
// median of the iterations' ratios counts: a short phase of slower
// processors meets few iterations. The figure is the growth per doubling of
// the lines that ratio makes (its power log 2 / log GrowthFactor): 2 for a
// linear walk, 4 for a step that grows with the square of the lines,
// whatever the factor.
void BM_ConvertTwiceTheLines(benchmark::State &state)
{
    const QStringList once = sqlLines(GrowthLines);
    const QStringList more = sqlLines(GrowthFactor * GrowthLines);
    std::vector<double> onceTimes, moreTimes;
    for (auto _ : state) {
        onceTimes.push_back(convertOnce(once));
        moreTimes.push_back(convertOnce(more));
        state.SetIterationTime(onceTimes.back() + moreTimes.back());
    }
    const double ratio = BenchRatio(moreTimes, onceTimes);
    state.counters["ratio"] = ratio;
    g_growth = ratio > 0 ? std::pow(ratio, std::log(2.0) / std::log(double(GrowthFactor))) : 0;
}

// 10,000 key presses: words, blanks and a line break now and then.
std::vector<std::unique_ptr<QKeyEvent>> keyPresses()
{
    std::vector<std::unique_ptr<QKeyEvent>> keys;
    const QString word = QStringLiteral("select");
    for (int i = 0; i < Keys; ++i) {
        if (i % 40 == 39) {
            keys.push_back(
                std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
        } else if (i % 7 == 6) {
            keys.push_back(
                std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
        } else {
            const QChar c = word[i % 7 % word.size()];
            keys.push_back(std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_A + (c.unicode() - 'a'),
                                                       Qt::NoModifier, QString(c)));
        }
    }
    return keys;
}

std::unique_ptr<TzkMemo> makeMemo()
{
    auto memo = std::make_unique<TzkMemo>();
    memo->resize(800, 600);
    memo->show();
    QApplication::processEvents();
    return memo;
}

// An empty editor, in the active window, as the user types in it (the
// replay's and the typing's take turns).
void clearAndActivate(TzkMemo *memo)
{
    memo->Lines()->SetTextStr(QString());
    QApplication::setActiveWindow(memo);
    memo->setFocus();
    QApplication::processEvents();
}

// The macro of the key presses, recorded, and an editor to replay it in.
class TReplay
{
public:
    TReplay()
        : m_keys(keyPresses())
        , m_memo(makeMemo())
    {
        m_list.BeginRec();
        for (const auto &k : m_keys) {
            m_list.Add(k.get());
            // As the editor records it: each character it takes as typed.
            m_list.CharTaken(k->text().at(0).unicode());
        }
        m_list.EndRec();
        m_memo->SetMacroList(&m_list);
    }
    // One replay into an empty editor; the thread's time, in seconds.
    double Once()
    {
        clearAndActivate(m_memo.get());
        return timed([&] {
            m_memo->ExecMacro();
            QApplication::processEvents();
        });
    }
    bool Typed() const { return m_memo->Lines()->Count() >= Keys / 40; }

private:
    std::vector<std::unique_ptr<QKeyEvent>> m_keys;
    TzkMacroList m_list;
    std::unique_ptr<TzkMemo> m_memo;
};

// The same key presses sent to an editor as events.
class TTyping
{
public:
    TTyping()
        : m_keys(keyPresses())
        , m_memo(makeMemo())
    {
    }
    double Once()
    {
        clearAndActivate(m_memo.get());
        return timed([&] {
            for (const auto &k : m_keys) {
                QKeyEvent press(k->type(), k->key(), k->modifiers(), k->text());
                QApplication::sendEvent(m_memo.get(), &press);
            }
            QApplication::processEvents();
        });
    }
    bool Typed() const { return m_memo->Lines()->Count() >= Keys / 40; }

private:
    std::vector<std::unique_ptr<QKeyEvent>> m_keys;
    std::unique_ptr<TzkMemo> m_memo;
};

void BM_ReplayMacro10000Keys(benchmark::State &state)
{
    TReplay replay;
    TBenchTimes times;
    for (auto _ : state) {
        const double took = replay.Once();
        state.SetIterationTime(took);
        times.Add(took * 1e3);
        if (!replay.Typed())
            state.SkipWithError("the macro did not type its lines");
    }
    g_replayMs = times.Mean();
}

void BM_Typing10000Keys(benchmark::State &state)
{
    TTyping typing;
    TBenchTimes times;
    for (auto _ : state) {
        const double took = typing.Once();
        state.SetIterationTime(took);
        times.Add(took * 1e3);
        if (!typing.Typed())
            state.SkipWithError("the keys did not type their lines");
    }
    g_typingMs = times.Mean();
}

BENCHMARK(BM_Convert100000Lines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10)->Apply(OnceWhenSmall);
BENCHMARK(BM_PlainLoop100000Lines)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10)
    ->Apply(OnceWhenSmall);
// Its iterations at the small size too: the figure is judged there.
BENCHMARK(BM_ConvertTwiceTheLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_ReplayMacro10000Keys)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Apply(OnceWhenSmall);
BENCHMARK(BM_Typing10000Keys)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Apply(OnceWhenSmall);

// At the small size the sides of each ratio alternately (benchsize.h).
void AlternateWhenSmall()
{
    if (!BenchSmall())
        return;
    const QStringList lines = sqlLines(Lines);
    const auto convert = BenchAlternate({[&] { return convertOnce(lines); }, [&] { return plainOnce(lines); }});
    g_convertMs = BenchMedian(convert[0]) * 1e3;
    g_plainMs = BenchMedian(convert[1]) * 1e3;
    TReplay replay;
    TTyping typing;
    const auto keys = BenchAlternate({[&] { return replay.Once(); }, [&] { return typing.Once(); }});
    g_replayMs = BenchMedian(keys[0]) * 1e3;
    g_typingMs = BenchMedian(keys[1]) * 1e3;
}

} // namespace

int main(int argc, char **argv)
{
    // The heap keeps what it was given, to the process's end: a conversion
    // of 200,000 lines asks for tens of megabytes, which the C library
    // otherwise maps afresh (and gives back) each time, and the kernel's
    // work on those new pages, which a loaded machine makes several times
    // slower, is the larger side's alone: the linear walk's growth over ten
    // times the lines read 24 to 35 at a load of 24, and 10 to 11 with the
    // memory kept. What the code does grows with the lines either way.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, -1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    AlternateWhenSmall();
    const double r1 = g_plainMs > 0 ? g_convertMs / g_plainMs : 0;
    const double r2 = g_typingMs > 0 ? g_replayMs / g_typingMs : 0;
    std::printf("editor-periphery: convert ratio %.2f, replay/typing ratio %.2f, convert 2x/1x lines ratio %.2f\n", r1,
                r2, g_growth);
    return 0;
}
