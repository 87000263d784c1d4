// The editor's text model: one edit in a long text, loading and wrapping a
// large text, wrapping one very long line (which must stay linear).

#include "benchsize.h"
#include "editorcontrol/fakeclient.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Generated SQL text goes into an editor model backed by a fake client, and Google Benchmark times
// edits, loads and word wrapping on it. Each benchmark builds its own editor, so no text or wrap
// setting carries over from one to the next. The reporter collects the seconds per iteration while
// the runs go on, and main looks them up by benchmark name afterwards to print one summary line.
const QString crlf = QStringLiteral("\r\n");
// The text edited in its middle line, the text loaded and wrapped (10 MB),
// the long line wrapped (1 MB, and twice as long).
const int EditLines = BenchSize(100000, 2000);
// Counted in QChars, which are UTF-16 units: the full size is 10,485,760 of them and takes twice
// as many bytes in memory.
const qsizetype LoadChars = BenchSize<qsizetype>(10 * 1024 * 1024, 256 * 1024);
const qsizetype LineChars = BenchSize<qsizetype>(1024 * 1024, 64 * 1024);

// SQL lines of 20 to 150 characters, some with Japanese comments, so that a
// part of them wraps at 80 cells.
QString sqlLine(int i)
{
    switch (i % 5) {
    case 0:
        return QStringLiteral("SELECT col_%1, name, amount FROM dbo.orders_%2 WHERE id = %3")
            .arg(i)
            .arg(i % 97)
            .arg(i * 7);
    case 1:
        return QStringLiteral("    -- 受注明細の集計（%1件目）：税込金額と数量を部門ごとに合計し、前年同月と比較する")
            .arg(i);
    case 2:
        return QStringLiteral(
                   "  AND o.created_at >= '2024-01-01' AND o.status IN (N'出荷済み', N'請求済み', N'入金確認済み') -- %1")
            .arg(i);
    case 3: return QStringLiteral("GO");
    // For i = 14 this gives v + 1 (14 % 13) and the key キー14.
    default: return QStringLiteral("UPDATE t SET v = v + %1 WHERE k = N'キー%2'").arg(i % 13).arg(i);
    }
}

QString textOfLines(int lines)
{
    QString text;
    for (int i = 0; i < lines; ++i)
        text += sqlLine(i) + crlf;
    return text;
}

// Whole lines are added until the size is reached, then the surplus is cut off, so the result has
// exactly the requested length and may end in the middle of a line. The extra 200 in the reserve
// leaves room for the last line's overshoot.
QString textOfSize(qsizetype chars)
{
    QString text;
    text.reserve(chars + 200);
    for (int i = 0; text.size() < chars; ++i)
        text += sqlLine(i) + crlf;
    text.truncate(chars);
    return text;
}

// One line of Latin words, Japanese text, tabs and punctuation.
QString longLine(qsizetype chars)
{
    // The piece holds no line break, so however often it is repeated the text stays a single line.
    const QString piece = QStringLiteral("select name, value from 設定表 where 区分 = N'既定値'、\t(注記)。");
    QString line;
    line.reserve(chars + piece.size());
    while (line.size() < chars)
        line += piece;
    line.truncate(chars);
    return line;
}

// The client must be declared before the lines: members are constructed in order of declaration,
// and the lines are given the client's address.
struct Editor
{
    Editor()
    {
        client.options.TabSpaceCount = 4;
        client.displayHeight = 1080;
        client.rowHeight = 16;
        client.visibleRows = 40;
    }
    FakeClient client;
    TEditorStrings lines{&client};
    TEditorScreenStrings &list() { return client.list(); }
};

void editInTheMiddle(benchmark::State &state, bool wrap)
{
    Editor editor;
    if (wrap)
        editor.list().SetWordWrap(true);
    editor.lines.SetTextStr(textOfLines(EditLines));
    const int line = EditLines / 2;
    // With wrapping on, earlier lines may take several rows, so the row is looked up after the
    // text is loaded instead of being taken as equal to the line.
    const int row = editor.lines.LinesToRow(line);
    // The rows around the caret are computed, as painting them leaves them.
    editor.client.SetTopRow(row - 20);
    editor.list().UpdateBrackets(row - 20, false);
    const QString original = editor.lines.Get(line);
    const QString variants[2] = {original.left(10) + QLatin1Char('x') + original.mid(10) + crlf, original + crlf};
    // Counted once for all rounds, which requires both variants to wrap into the same number of
    // rows.
    const int rows = editor.list().LastRowOfLine(row) - row + 1;
    int i = 0;
    for (auto _ : state) {
        editor.client.SetRow(row);
        editor.client.SetCol(10);
        editor.list().ReplaceRows(row, rows, variants[i & 1]);
        ++i;
    }
    state.counters["rows"] = editor.list().Count();
}

void BM_EditWrapOff(benchmark::State &state)
{
    editInTheMiddle(state, false);
}

void BM_EditWrapOn(benchmark::State &state)
{
    editInTheMiddle(state, true);
}

void BM_Load10MB(benchmark::State &state)
{
    // Built before the loop, so that generating the text is not timed.
    const QString text = textOfSize(LoadChars);
    Editor editor;
    for (auto _ : state)
        editor.lines.SetTextStr(text);
    state.counters["rows"] = editor.list().Count();
}

// Times switching word wrap on (the text unwrapped again between rounds).
void measureWrap(benchmark::State &state, Editor &editor)
{
    for (auto _ : state) {
        // Unwrapping is kept out of the measured time; without it, every round after the first
        // would switch on a wrap that is already on.
        state.PauseTiming();
        editor.list().SetWordWrap(false);
        state.ResumeTiming();
        editor.list().SetWordWrap(true);
    }
    state.counters["rows"] = editor.list().Count();
}

void BM_Wrap10MB(benchmark::State &state)
{
    Editor editor;
    editor.lines.SetTextStr(textOfSize(LoadChars));
    measureWrap(state, editor);
}

void wrapOneLine(benchmark::State &state, qsizetype chars)
{
    Editor editor;
    TEditorWrapOption *option = editor.list().WrapOption();
    option->SetWordBreak(true);
    option->SetLeading(true);
    option->SetFollowPunctuation(true);
    editor.lines.SetTextStr(longLine(chars));
    measureWrap(state, editor);
}

void BM_WrapLine1MB(benchmark::State &state)
{
    wrapOneLine(state, LineChars);
}

void BM_WrapLine2MB(benchmark::State &state)
{
    // Twice the characters of the 1 MB run: linear wrapping gives a time ratio near 2, quadratic
    // wrapping one near 4.
    wrapOneLine(state, 2 * LineChars);
}

BENCHMARK(BM_EditWrapOff)->Unit(benchmark::kMicrosecond)->Apply(OnceWhenSmall);
BENCHMARK(BM_EditWrapOn)->Unit(benchmark::kMicrosecond)->Apply(OnceWhenSmall);
BENCHMARK(BM_Load10MB)->Unit(benchmark::kMillisecond)->Iterations(5)->Apply(OnceWhenSmall);
BENCHMARK(BM_Wrap10MB)->Unit(benchmark::kMillisecond)->Iterations(5)->Apply(OnceWhenSmall);
BENCHMARK(BM_WrapLine1MB)->Unit(benchmark::kMillisecond)->Iterations(10)->Apply(OnceWhenSmall);
BENCHMARK(BM_WrapLine2MB)->Unit(benchmark::kMillisecond)->Iterations(10)->Apply(OnceWhenSmall);

// Keeps each benchmark's time per iteration (seconds) for the summary line.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    // Adjusted time comes in the run's own unit, so dividing by the unit's multiplier gives
    // seconds: 250 ms / 1000 = 0.25. Aggregates and failed runs are left out, and the base class
    // still prints the usual table.
    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &run : reports) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(reports);
    }
    double get(const std::string &name) const
    {
        const auto it = seconds.find(name);
        // A benchmark that did not run, for example because a filter excluded it, reads as 0.
        return it == seconds.end() ? 0 : it->second;
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double edit = std::max(reporter.get("BM_EditWrapOff"), reporter.get("BM_EditWrapOn"));
    // An explicit iteration count becomes part of the benchmark's name, so these lookups must
    // follow the counts given at registration.
    const double wrap1 = reporter.get("BM_WrapLine1MB/iterations:10");
    const double wrap2 = reporter.get("BM_WrapLine2MB/iterations:10");
    std::printf("editor-model: edit %.1f us, load 10MB %.0f ms, wrap 1MB %.0f ms, wrap 2MB/1MB ratio %.2f\n",
                edit * 1e6, reporter.get("BM_Load10MB/iterations:5") * 1e3, wrap1 * 1e3,
                wrap1 > 0 ? wrap2 / wrap1 : 0.0);
    return 0;
}
