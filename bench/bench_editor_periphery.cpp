// The editor's periphery on large inputs: the conversion rules turning
// 100,000 SQL lines into program source and back, against the same
// replacements in a plain QString loop, and the same conversion of twice
// the lines against once (its growth: a step that grows faster than the
// lines shows there, where the small size's ratio hides it); and the
// replay of a 10,000-key macro, against the same keys sent to the editor as
// key events.

#include "benchsize.h"
#include "sqleditor/zkmacro.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo_convert.h"

#include "editorcontrol/edrowlist.h"

#include <QApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The small size: tens of milliseconds of work on each side.
const int Lines = BenchSize(100000, 20000);
// Key presses: a line break every 40th.
const int Keys = BenchSize(10000, 5000);
// The growth is judged at the small size too (bench/targets), at a size
// where a cost of the lines times the comments outweighs the linear work.
const int GrowthLines = BenchJudgedSize(100000, 50000);

double g_convertMs = 0;
double g_plainMs = 0;
double g_growth = 0;
double g_replayMs = 0;
double g_typingMs = 0;

template<class F>
void timed(benchmark::State &State, double &TotalMs, F Work)
{
    const Clock::time_point start = Clock::now();
    Work();
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    State.SetIterationTime(elapsed.count());
    TotalMs += elapsed.count() * 1e3;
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

void BM_Convert100000Lines(benchmark::State &state)
{
    const QStringList lines = sqlLines(Lines);
    const TRuleDetails &rule = BuiltinRule(rtJAVA);
    TBenchTimes times;
    for (auto _ : state) {
        double total = 0;
        QString back;
        timed(state, total, [&] {
            const QString source = ConvertLinesToSource(lines, rule);
            back = ConvertLinesToSQL(SplitConvertLines(source), rule);
        });
        times.Add(total);
        if (!back.startsWith(QLatin1Char(' ') + lines[0]))
            state.SkipWithError("the lines did not come back");
    }
    g_convertMs = times.Mean();
}

void BM_PlainLoop100000Lines(benchmark::State &state)
{
    const QStringList lines = sqlLines(Lines);
    const TRuleDetails &rule = BuiltinRule(rtJAVA);
    TBenchTimes times;
    for (auto _ : state) {
        double total = 0;
        QString back;
        timed(state, total, [&] {
            const QString source = plainToSource(lines, rule);
            back = plainToSQL(source.split(QStringLiteral("\r\n")), rule);
        });
        times.Add(total);
        benchmark::DoNotOptimize(back);
    }
    g_plainMs = times.Mean();
}

// The conversion of GrowthLines and of twice as many, alternately; the
// quickest of each, which a loaded machine disturbs least.
void BM_ConvertTwiceTheLines(benchmark::State &state)
{
    const QStringList once = sqlLines(GrowthLines);
    const QStringList twice = sqlLines(2 * GrowthLines);
    const TRuleDetails &rule = BuiltinRule(rtJAVA);
    auto convert = [&rule](const QStringList &lines) {
        const Clock::time_point start = Clock::now();
        const QString back = ConvertLinesToSQL(SplitConvertLines(ConvertLinesToSource(lines, rule)), rule);
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        benchmark::DoNotOptimize(back);
        return elapsed.count();
    };
    double bestOnce = 0;
    double bestTwice = 0;
    for (auto _ : state) {
        const double a = convert(once);
        const double b = convert(twice);
        state.SetIterationTime(a + b);
        bestOnce = bestOnce > 0 ? std::min(bestOnce, a) : a;
        bestTwice = bestTwice > 0 ? std::min(bestTwice, b) : b;
    }
    g_growth = bestOnce > 0 ? bestTwice / bestOnce : 0;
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

void BM_ReplayMacro10000Keys(benchmark::State &state)
{
    const auto keys = keyPresses();
    TzkMacroList list;
    list.BeginRec();
    for (const auto &k : keys) {
        list.Add(k.get());
        // As the editor records it: each character it takes as typed.
        list.CharTaken(k->text().at(0).unicode());
    }
    list.EndRec();
    const std::unique_ptr<TzkMemo> memo = makeMemo();
    memo->SetMacroList(&list);
    TBenchTimes times;
    for (auto _ : state) {
        double total = 0;
        memo->Lines()->SetTextStr(QString());
        QApplication::processEvents();
        timed(state, total, [&] {
            memo->ExecMacro();
            QApplication::processEvents();
        });
        times.Add(total);
        if (memo->Lines()->Count() < Keys / 40)
            state.SkipWithError("the macro did not type its lines");
    }
    g_replayMs = times.Mean();
}

void BM_Typing10000Keys(benchmark::State &state)
{
    const auto keys = keyPresses();
    const std::unique_ptr<TzkMemo> memo = makeMemo();
    TBenchTimes times;
    for (auto _ : state) {
        double total = 0;
        memo->Lines()->SetTextStr(QString());
        QApplication::processEvents();
        timed(state, total, [&] {
            for (const auto &k : keys) {
                QKeyEvent press(k->type(), k->key(), k->modifiers(), k->text());
                QApplication::sendEvent(memo.get(), &press);
            }
            QApplication::processEvents();
        });
        times.Add(total);
        if (memo->Lines()->Count() < Keys / 40)
            state.SkipWithError("the keys did not type their lines");
    }
    g_typingMs = times.Mean();
}

BENCHMARK(BM_Convert100000Lines)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10)
    ->Apply(RepeatedWhenSmall);
BENCHMARK(BM_PlainLoop100000Lines)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10)
    ->Apply(RepeatedWhenSmall);
// Its iterations at the small size too: the figure is judged there.
BENCHMARK(BM_ConvertTwiceTheLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_ReplayMacro10000Keys)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Apply(RepeatedWhenSmall);
BENCHMARK(BM_Typing10000Keys)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Apply(RepeatedWhenSmall);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double r1 = g_plainMs > 0 ? g_convertMs / g_plainMs : 0;
    const double r2 = g_typingMs > 0 ? g_replayMs / g_typingMs : 0;
    std::printf("editor-periphery: convert ratio %.2f, replay/typing ratio %.2f, convert 2x/1x lines ratio %.2f\n", r1,
                r2, g_growth);
    return 0;
}
