// The load test's chart over ten hours: 36,000 points added as the
// statistics timer adds them (one a second, the event loop turning in
// between so the chart repaints, the window shown offscreen on its result
// page), then the points written to a workbook, against TXlsxWorkbook alone
// writing the same cells.
#include "benchsize.h"
#include "core/zkstdctl.h"
#include "core/zksub.h"
#include "mainwindow/fmain.h"
#include "platform/xlsx/xlsxbook.h"
#include "tools/fdbtest.h"
#include "tools/loadtest.h"

#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The small size: a workbook of tens of milliseconds, which its fixed part
// does not outweigh.
const int Points = BenchSize(36000, 10000);
constexpr int Sessions = 50000;

// Sessions that complete one every few seconds, without threads.
class SteadyRun : public LoadTestRun
{
public:
    bool StartSession() override { return true; }
    int Created() const override { return Sessions; }
    int Completed() const override { return completed; }
    int Done() const override { return completed; }
    int completed = 0;
};

// The chart, its window and both workbooks run on the main thread alone:
// timed on its processor time, in milliseconds, which others' turns and
// writes do not lengthen.
double Elapsed(const TBenchThreadTimer &t)
{
    return t.Seconds() * 1e3;
}

// The plain writer: the same header and numbers.
double Plain(const QString &fileName, const QList<QPointF> &points)
{
    const TBenchThreadTimer t;
    TXlsxWorkbook book(fileName);
    book.AddSheet();
    book.WriteString(0, 0, QStringLiteral("時間"));
    book.WriteString(0, 1, QStringLiteral("処理数"));
    for (qsizetype i = 0; i < points.size(); ++i) {
        book.WriteNumber(int(i) + 1, 0, points.at(i).x());
        book.WriteNumber(int(i) + 1, 1, points.at(i).y());
    }
    book.Save();
    return Elapsed(t);
}

void BM_Nothing(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(0);
}
BENCHMARK(BM_Nothing)->Iterations(1)->Apply(OnceWhenSmall);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    int status = 0;
    {
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        auto *w = new TfrmDBTest(nullptr);
        auto *run = new SteadyRun;
        w->SetRun(run);
        qint64 now = 0;
        w->Clock = [&now] { return now; };
        w->txtSesCount->setText(QString::number(Sessions));
        w->pagDBTest->setTabVisible(1, true);
        w->pagDBTest->setCurrentWidget(w->tabResult);
        w->resize(900, 600);
        w->show();
        QCoreApplication::processEvents();

        std::vector<double> perThousand;
        TBenchThreadTimer block;
        for (int i = 1; i <= Points; ++i) {
            now = qint64(i) * 1000;
            run->completed = i / 3;
            w->TimerStatTimer();
            QCoreApplication::processEvents();
            if (i % 1000 == 0) {
                perThousand.push_back(Elapsed(block));
                block = TBenchThreadTimer();
            }
        }
        w->FlushChart();
        QCoreApplication::processEvents();
        if (w->Points().size() != Points) {
            std::fprintf(stderr, "dbtest-chart: %lld points\n", static_cast<long long>(w->Points().size()));
            return 1;
        }

        QTemporaryDir out;
        const int Rounds = BenchRounds(5);
        std::vector<double> books, plains;
        for (int round = 1; round <= Rounds; ++round) {
            const TBenchThreadTimer t;
            w->SaveExcelFile(out.filePath(QStringLiteral("window%1.xlsx").arg(round)));
            const double book = Elapsed(t);
            const double plain = Plain(out.filePath(QStringLiteral("plain%1.xlsx").arg(round)), w->Points());
            books.push_back(book);
            plains.push_back(plain);
            std::printf("round %d: workbook %.1f ms, plain %.1f ms, ratio %.2f\n", round, book, plain, book / plain);
        }
        // At the small size the best of the first three thousands and of the
        // last three: one block of appends can take a scheduler's slice.
        const size_t blocks = BenchSmall() ? std::min<size_t>(3, perThousand.size() / 2) : 1;
        const double first = *std::min_element(perThousand.begin(), perThousand.begin() + blocks);
        const double last = *std::min_element(perThousand.end() - blocks, perThousand.end());
        std::printf("first 1000 appends %.1f ms, last 1000 appends %.1f ms\n", first, last);
        std::printf("dbtest-chart: %d points, last/first 1000 appends ratio %.2f, workbook %.0f ms, plain %.0f ms, "
                    "ratio %.2f\n",
                    Points, last / first, BenchMedian(books), BenchMedian(plains), BenchRatio(books, plains));
        delete w;
    }
    return status;
}
