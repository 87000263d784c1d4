// The source layout of printing: a DDL script of 5,000 lines and one line of
// 200,000 characters laid out on pages, each against one QTextLayout of the
// same text at the same width and font (the cost of wrapping it once).
#include "benchsize.h"
#include "controls/fprint.h"
#include "controls/zkprinter.h"
#include "core/zkoption.h"
#include "platform/fonts/fontmap.h"

#include <QApplication>
#include <QTextLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The source's lines, and the characters of the long line.
// The small size: tens of milliseconds each.
const int DdlLines = BenchSize(5000, 3000);
const int LineChars = BenchSize(200000, 100000);

QStringList ddl5000()
{
    QStringList lines;
    int table = 0;
    while (lines.size() < DdlLines) {
        lines << QStringLiteral("CREATE TABLE [dbo].[受注明細%1] (").arg(table);
        for (int c = 0; c < 12 && lines.size() < DdlLines - 5; ++c)
            lines << QStringLiteral("\t[項目%1]\tnvarchar(%2)\tNOT NULL\tDEFAULT (N'既定値 %3'),")
                         .arg(c)
                         .arg(10 + c)
                         .arg(table);
        lines << QStringLiteral("\tCONSTRAINT [PK_受注明細%1] PRIMARY KEY CLUSTERED ([項目0] ASC)").arg(table)
              << QStringLiteral(")") << QStringLiteral("GO") << QString();
        ++table;
    }
    return lines;
}

QStringList line200k()
{
    QString s;
    s.reserve(LineChars);
    int i = 0;
    while (s.size() < LineChars)
        s += QStringLiteral("SELECT 列%1, N'値' FROM 表 WHERE ID = %1; ").arg(i++);
    s.truncate(LineChars);
    return {s};
}

// Both sides run on the main thread alone: timed on its processor time, in
// milliseconds.
double printMs(const QStringList &source)
{
    const TBenchThreadTimer t;
    TfrmPrint::BeginPrint();
    TfrmPrint::PrintSource(QStringLiteral("bench"), source, true);
    TfrmPrint::EndPrint();
    return t.Seconds() * 1e3;
}

// One layout of the whole text at the body's width, with the print font and tabs.
double layoutMs(const QStringList &source)
{
    TzkPrintdata probe;
    probe.BeginDoc();
    TzkPrintCanvas *canvas = probe.Canvas();
    canvas->SetFontNameSize(zkPrintOption.FontName, zkPrintOption.FontSize);
    const QFont font = canvas->Font();
    QPaintDevice *device = canvas->Reference();
    const qreal tab = 8 * canvas->FontMetrics().averageCharWidth();
    probe.EndDoc();
    const qreal width = zkPrinter.GetPrintableWidth(zkPrintOption.MMLeftMargin, zkPrintOption.MMRightMargin);

    const TBenchThreadTimer t;
    QTextLayout layout(source.join(QChar::LineSeparator), font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(tab);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    benchmark::DoNotOptimize(lines);
    return t.Seconds() * 1e3;
}

const QStringList &ddl()
{
    static const QStringList s = ddl5000();
    return s;
}

const QStringList &longLine()
{
    static const QStringList s = line200k();
    return s;
}

void BM_PrintSource5000Lines(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(printMs(ddl()) / 1000);
}

void BM_PrintSource200kLine(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(printMs(longLine()) / 1000);
}

BENCHMARK(BM_PrintSource5000Lines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(OnceWhenSmall);
BENCHMARK(BM_PrintSource200kLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(OnceWhenSmall);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FontMap::install();
    zkPrinter.Refresh();
    printMs({QStringLiteral("warm up")});

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::vector<double> p1, p2, l1, l2;
    // At the small size the best of each counts.
    for (int round = 0; round < BenchRounds(5); ++round) {
        p1.push_back(printMs(ddl()));
        l1.push_back(layoutMs(ddl()));
        p2.push_back(printMs(longLine()));
        l2.push_back(layoutMs(longLine()));
    }
    const double ratio = std::max(BenchMedian(p1) / BenchMedian(l1), BenchMedian(p2) / BenchMedian(l2));
    std::printf("pages: %d of the 200k line\n", PrintData().PageCount());
    std::printf("print: 5000 lines %.1f ms, 200k line %.1f ms, layout ratio %.2f\n", BenchMedian(p1), BenchMedian(p2),
                ratio);
    return 0;
}
