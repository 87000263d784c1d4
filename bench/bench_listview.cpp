// The list view and the tree view with 100,000 items: filling the list as
// the connection window does (items with seven sub-items, then the caption
// sort) and painting it, sorting by a text and by a number column, the
// sort with half the items selected, select-all and the copy of every
// caption, the tab-separated output and the workbook output of every item,
// scrolling to the end; filling a tree with 100,000 nodes under 100 parents
// in one update, and a rebuild that keeps its expanded nodes.
#include "benchsize.h"
#include "controls/zkcomctrls.h"
#include "platform/fonts/fontmap.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Two things depend on this count. The shuffle in rows() visits every number once only while the
// count shares no factor with 7919, and the tree benchmarks split it over 100 parents, so it
// should stay a multiple of 100. Both sizes given here, 100,000 and 2,000, meet both conditions.
const int Items = BenchSize(100000, 2000);

// One list line: the caption fills column 0 and the sub-items fill columns 1 to 7 in the order
// they are stored, so they must match the columns that newList() adds.
struct Row
{
    QString caption;
    QStringList subItems;
};

// Object names in a shuffled order, as catalogues return them.
const std::vector<Row> &rows()
{
    // Built once, on the first call, and shared afterwards. main() makes that first call so that
    // no benchmark pays for building the strings.
    static const std::vector<Row> data = [] {
        std::vector<Row> r;
        r.reserve(Items);
        for (int i = 0; i < Items; ++i) {
            // Multiplying by a number coprime to the count permutes 0 to Items - 1, so each n
            // turns up exactly once. With 100,000 items, i = 1 gives 7919 and i = 13 gives 102,947
            // % 100,000 = 2947. The 64-bit product leaves room for larger counts.
            const int n = int((qint64(i) * 7919) % Items);
            // For n = 7919 the caption is Object_103_7919, the time ends in :59, and the next two
            // columns hold 9.19 and 7,919. The remainder after the comma is padded to three
            // digits, so n = 5 gives 0,005.
            r.push_back({QStringLiteral("Object_%1_%2").arg(n % 977).arg(n),
                         {QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("TABLE"),
                          QStringLiteral("2023-04-03 10:12:%1").arg(n % 60, 2, 10, QLatin1Char('0')),
                          QString::number(n % 1000 / 100.0),
                          QStringLiteral("%1,%2").arg(n / 1000).arg(n % 1000, 3, 10, QLatin1Char('0')),
                          QStringLiteral("受注明細 %1").arg(n)}});
        }
        return r;
    }();
    return data;
}

// Returns a shown but empty list that the caller owns. Its eight columns of 120 pixels take 960 of
// the 1000 pixels of width, so a repaint has cells of every column to draw.
std::unique_ptr<TzkListView> newList()
{
    auto list = std::make_unique<TzkListView>();
    list->resize(1000, 700);
    list->SetRowSelect(true);
    const char *captions[] = {"オブジェクト名", "データベース名", "所有者",   "タイプ",
                              "作成日時",       "断片化割合",     "ページ数", "コメント"};
    // Columns 5 and 6 hold the numeric texts and are aligned right. The captions are UTF-8 bytes,
    // hence the explicit conversion.
    for (int c = 0; c < 8; ++c)
        list->AddColumn(QString::fromUtf8(captions[c]), 120, c == 5 || c == 6 ? Qt::AlignRight : Qt::AlignLeft);
    list->show();
    // Handles the events caused by showing the list here, so that they don't fall into a caller's
    // measured time.
    QApplication::processEvents();
    return list;
}

// Returns milliseconds for the whole sequence: adding within one update, sorting, then painting.
// It appends to whatever the list already holds, so callers pass a new one.
double fillAndPaint(TzkListView *list)
{
    QElapsedTimer t;
    t.start();
    list->BeginUpdate();
    for (const Row &r : rows())
        list->AddItem(r.caption, 45, r.subItems);
    list->EndUpdate();
    list->AlphaSort();
    // repaint() draws before it returns, so the painting is part of the time; update() would only
    // queue it.
    list->ReportView()->viewport()->repaint();
    return double(t.nsecsElapsed()) / 1e6;
}

// Runs f once and returns the milliseconds it took. Callers divide by 1000, because
// SetIterationTime expects seconds, and keep preparation outside f so that it isn't counted.
template<typename F>
double timed(F &&f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

// Points to the filled list that main() owns. The benchmarks that use it share its state: sort
// order, selection and scroll position carry over from one to the next.
TzkListView *g_list = nullptr;

// Takes a new list per iteration, since filling the same one again would double its items.
// Creating and destroying the list stay outside the measured time.
void BM_FillAndPaint(benchmark::State &state)
{
    for (auto _ : state) {
        auto list = newList();
        state.SetIterationTime(fillAndPaint(list.get()) / 1000);
    }
}

// Column 7 is the last sub-item, whose texts all begin with the same words and differ only in the
// number at the end, so comparisons have to read past the common prefix.
void BM_SortTextColumn(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(timed([] {
                                   g_list->ClickColumn(7);
                                   g_list->ReportView()->viewport()->repaint();
                               })
                               / 1000);
}

// Column 6 holds numbers as text with a comma before the last three digits, such as 7,919.
void BM_SortNumberColumn(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(timed([] {
                                   g_list->ClickColumn(6);
                                   g_list->ReportView()->viewport()->repaint();
                               })
                               / 1000);
}

void BM_SortHalfSelected(benchmark::State &state)
{
    // Selects every second row, 50,000 of 100,000, before the timing starts. Only the sort is
    // measured, without a repaint.
    g_list->ClearSelection();
    for (int i = 0; i < Items; i += 2)
        g_list->SetSelected(i, true);
    for (auto _ : state)
        state.SetIterationTime(timed([] { g_list->ClickColumn(0); }) / 1000);
    // Leaves nothing selected for the benchmarks that follow.
    g_list->ClearSelection();
}

// The selection isn't cleared at the end, so the benchmarks after this one start with the items
// selected.
void BM_SelectAllAndCopy(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(timed([] {
                                   g_list->SelectAll();
                                   g_list->CopySelection();
                               })
                               / 1000);
}

// DoNotOptimize keeps the returned text alive, so the call can't be dropped as unused.
void BM_DelimitedOutput(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(
            timed([] { benchmark::DoNotOptimize(g_list->OutputText(true, QLatin1Char('\t'), false)); }) / 1000);
}

void BM_WorkbookOutput(benchmark::State &state)
{
    // Every iteration writes to the same path. The directory and the workbook in it are removed
    // when the benchmark returns.
    QTemporaryDir dir;
    for (auto _ : state)
        state.SetIterationTime(
            timed([&] { g_list->OutputToExcelFile(dir.filePath(QStringLiteral("list.xlsx")), true, false); }) / 1000);
}

void BM_ScrollToEnd(benchmark::State &state)
{
    for (auto _ : state) {
        // Goes back to the top outside the measured time, so that each iteration scrolls the full
        // distance instead of finding the last row already visible.
        g_list->ReportView()->scrollToTop();
        QApplication::processEvents();
        state.SetIterationTime(timed([] {
                                   g_list->MakeVisible(Items - 1);
                                   g_list->ReportView()->viewport()->repaint();
                               })
                               / 1000);
    }
}

void BM_TreeFill(benchmark::State &state)
{
    for (auto _ : state) {
        // A new tree per iteration; it is destroyed after the measured part, so taking the nodes
        // down isn't counted.
        TzkTreeView tree;
        tree.resize(400, 700);
        tree.show();
        QApplication::processEvents();
        state.SetIterationTime(timed([&] {
                                   tree.BeginUpdate();
                                   for (int p = 0; p < 100; ++p) {
                                       TzkTreeNode *parent = tree.AddChild(nullptr, QStringLiteral("DB%1").arg(p), 1);
                                       // Each parent takes its own slice of the rows: with 100,000
                                       // items, parent 3 gets rows 3000 to 3999 and parent 99 ends
                                       // at row 99,999.
                                       for (int i = 0; i < Items / 100; ++i)
                                           tree.AddChild(parent, rows()[size_t(p * (Items / 100) + i)].caption, 45);
                                       // Expands every second parent, 50 of the 100, so the tree
                                       // has open and closed branches.
                                       if (p % 2 == 0)
                                           parent->SetExpanded(true);
                                   }
                                   tree.EndUpdate();
                                   // Picks a child in the middle of an expanded parent: 50 is
                                   // even, and Items / 200 is child 500 of 1000, or 10 of 20 at
                                   // the small size.
                                   tree.SetSelected(tree.TopItem(50)->Item(Items / 200));
                                   tree.viewport()->repaint();
                               })
                               / 1000);
    }
}

void BM_TreeRebuildKeepsExpansion(benchmark::State &state)
{
    // One tree serves all iterations, with all 100 parents expanded beforehand. Each iteration
    // adds one more node to the first parent, so that branch grows by one each time.
    TzkTreeView tree;
    tree.resize(400, 700);
    tree.show();
    for (int p = 0; p < 100; ++p) {
        TzkTreeNode *parent = tree.AddChild(nullptr, QStringLiteral("DB%1").arg(p), 1);
        for (int i = 0; i < Items / 100; ++i)
            tree.AddChild(parent, rows()[size_t(p * (Items / 100) + i)].caption, 45);
        parent->SetExpanded(true);
    }
    QApplication::processEvents();
    for (auto _ : state)
        state.SetIterationTime(timed([&] {
                                   tree.BeginUpdate();
                                   tree.AddChild(tree.TopItem(0), QStringLiteral("new"), 45);
                                   tree.EndUpdate();
                                   tree.viewport()->repaint();
                               })
                               / 1000);
}

// UseManualTime reports the times passed to SetIterationTime instead of the loop's own.
// OnceWhenSmall is applied last, so that what it sets comes after the fixed iteration count.
BENCHMARK(BM_FillAndPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Apply(OnceWhenSmall);
BENCHMARK(BM_SortTextColumn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6)->Apply(OnceWhenSmall);
BENCHMARK(BM_SortNumberColumn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6)->Apply(OnceWhenSmall);
BENCHMARK(BM_SortHalfSelected)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4)->Apply(OnceWhenSmall);
BENCHMARK(BM_SelectAllAndCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Apply(OnceWhenSmall);
BENCHMARK(BM_DelimitedOutput)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Apply(OnceWhenSmall);
BENCHMARK(BM_WorkbookOutput)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(OnceWhenSmall);
BENCHMARK(BM_ScrollToEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Apply(OnceWhenSmall);
BENCHMARK(BM_TreeFill)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Apply(OnceWhenSmall);
BENCHMARK(BM_TreeRebuildKeepsExpansion)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Apply(OnceWhenSmall);

} // namespace

// The platform must be chosen before QApplication is constructed, and a value already in the
// environment is kept. The list is declared after the application and so is destroyed before it,
// as Qt requires of widgets, and it outlives the benchmarks that reach it through g_list.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FontMap::install();
    rows();
    auto list = newList();
    fillAndPaint(list.get());
    g_list = list.get();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
