// Test-data generator settings file: SaveParamFile then LoadParamFile (the
// rows normalized from the last to the first, as the window does) of a
// 1,024-column set-up, against a bare QXmlStreamWriter/QXmlStreamReader
// pass over the same attributes in the same run.
#include "benchsize.h"
#include "core/zksub.h"
#include "datagen/datagenprm.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

// The small size runs all of it: CI judges the ratio there, and it takes
// seconds.
const int Columns = 1024;

// Builds the set-up that is saved, and also the one that is loaded into, so both have the same
// columns in the same order. No randomness is involved: each call gives an equal model, which
// keeps the work of the rounds the same.
DataGenModel BigModel()
{
    DataGenModel m;
    m.Count = QStringLiteral("1000");
    m.Where = QStringLiteral("a = 1\nand b = 2");
    m.TemplateNames = {QString()};
    for (int i = 0; i < Columns; ++i) {
        TColParams r;
        r.ColumnName = QStringLiteral("Column%1").arg(i);
        // Four kinds of column take turns, so numbers, strings, dates and value lists each fill
        // 256 of the 1,024 rows. Column5, for example, gives 5 % 4 = 1 and becomes a random string
        // with a prefix. A kind added here shifts the mix and with it the measured times.
        switch (i % 4) {
        case 0:
            r.DataType = QStringLiteral("INT");
            r.SetType = stRandNum;
            r.NumFrom = 0.5;
            r.NumTo = 12345678.9;
            r.Marume = 0.25;
            break;
        case 1:
            r.DataType = QStringLiteral("NVARCHAR");
            r.Length = 40;
            r.SetType = stRandStr;
            r.StrDigit = QStringLiteral("12");
            r.StrPrefix = QStringLiteral("P");
            r.FlgPrefix = true;
            break;
        case 2:
            r.DataType = QStringLiteral("DATETIME");
            r.SetType = stRandDate;
            r.DateFrom = 45000.5;
            r.DateTo = 45365.25;
            break;
        default:
            r.DataType = QStringLiteral("NVARCHAR");
            r.Length = 10;
            r.SetType = stIn;
            r.Variable = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
            break;
        }
        m.ColParams.push_back(r);
    }
    return m;
}

// Best times in milliseconds. They start at the largest double so that the first std::min takes
// the first measurement. At the small size AlternateWhenSmall replaces them with medians.
double g_save = std::numeric_limits<double>::max();
double g_load = std::numeric_limits<double>::max();
double g_bare = std::numeric_limits<double>::max();

// Both sides run on the main thread alone: timed on its processor time, in
// milliseconds. The settings file is written whole and checked (synced to
// the disk): the wait for the disk, which others' writes lengthen, is not
// the code's cost.
class TSettingsFile
{
public:
    TSettingsFile()
        : m_source(BigModel())
    {
        // DataPath outlives this object and is not put back, while the directory goes with m_dir.
        // Each new object points it at its own directory, so use one of them at a time.
        DataPath = m_dir.path() + QStringLiteral("/");
        m_fileName = DataGenParamFileName(QStringLiteral("srv"), QStringLiteral("db"), QStringLiteral("dbo"),
                                          QStringLiteral("T"));
    }
    // One round: saves the source model, then loads the file just written into a fresh model. The
    // load depends on the save before it. Both results are in milliseconds.
    void Once(double &save, double &load)
    {
        TBenchThreadTimer t;
        WriteDataGenParamFile(m_source, m_fileName);
        save = t.Seconds() * 1e3;
        // The target is built and reset between the two timed parts, so its cost counts in neither
        // of them. With the set types cleared, the load does not start from rows that already
        // match the file.
        DataGenModel target = BigModel();
        for (TColParams &r : target.ColParams)
            r.SetType = stNone;
        // A new timer takes the place of the old one; without it the load would also be charged
        // for the save and for building the target.
        t = TBenchThreadTimer();
        int shown = 0;
        TDataGenParamHooks hooks;
        // The hook only counts its calls, standing in for a window that would show the row. It
        // holds a reference to the local counter, so it must not be used after this round.
        hooks.RowShown = [&shown](int) { ++shown; };
        LoadDataGenParams(target, m_fileName, true, 0, hooks);
        load = t.Seconds() * 1e3;
        benchmark::DoNotOptimize(shown);
    }

private:
    QTemporaryDir m_dir;
    DataGenModel m_source;
    QString m_fileName;
};

// The same elements and attribute texts written to and read from a file
// with the bare stream classes.
class TBareXml
{
public:
    // Writes the file and reads it back under one timer, so the result in milliseconds compares
    // with save and load added together.
    double Once()
    {
        const QString fileName = m_dir.path() + QStringLiteral("/bare.xml");
        const TBenchThreadTimer t;
        {
            QFile file(fileName);
            file.open(QIODevice::WriteOnly);
            QXmlStreamWriter xml(&file);
            xml.setAutoFormatting(true);
            xml.writeStartDocument();
            xml.writeStartElement(QStringLiteral("ZKDOC"));
            xml.writeStartElement(QStringLiteral("DATAGEN"));
            for (int i = 0; i < Columns; ++i) {
                xml.writeStartElement(QStringLiteral("COL") + QString::number(i));
                for (const QString &n : m_names)
                    xml.writeAttribute(n, m_value);
                xml.writeEndElement();
            }
            // Also closes the DATAGEN and ZKDOC elements, which are still open here.
            xml.writeEndDocument();
        }
        qint64 seen = 0;
        {
            QFile file(fileName);
            file.open(QIODevice::ReadOnly);
            QXmlStreamReader xml(&file);
            // Every attribute is looked up by name, and the sizes are added up so that the reading
            // has a result. With 22 names of 10 characters in 1,024 elements that is 225,280; the
            // two outer elements have no attributes and add nothing.
            while (!xml.atEnd())
                if (xml.readNext() == QXmlStreamReader::StartElement)
                    for (const QString &n : m_names)
                        seen += xml.attributes().value(n).size();
        }
        const double took = t.Seconds() * 1e3;
        benchmark::DoNotOptimize(seen);
        return took;
    }

private:
    QTemporaryDir m_dir;
    const QStringList m_names = {QStringLiteral("NAME"),      QStringLiteral("SETTYPE"),   QStringLiteral("NULLPAR"),
                                 QStringLiteral("NUMFROM"),   QStringLiteral("NUMTO"),     QStringLiteral("MARUME"),
                                 QStringLiteral("STRTYPE"),   QStringLiteral("STRFULL"),   QStringLiteral("FLGPREFIX"),
                                 QStringLiteral("STRPREFIX"), QStringLiteral("STRDIGIT"),  QStringLiteral("DATETYPE"),
                                 QStringLiteral("DATEFROM"),  QStringLiteral("DATETO"),    QStringLiteral("VARIABLE"),
                                 QStringLiteral("TEMP1"),     QStringLiteral("TEMP2"),     QStringLiteral("TEMPSEP"),
                                 QStringLiteral("LINKDB"),    QStringLiteral("LINKOWNER"), QStringLiteral("LINKTABLE"),
                                 QStringLiteral("LINKCOLUMN")};
    const QString m_value = QStringLiteral("12345678.9");
};

void BM_DataGenPrm(benchmark::State &state)
{
    // Made once outside the loop, so the rounds share one directory and each save after the first
    // meets an existing file.
    TSettingsFile file;
    for (auto _ : state) {
        double save = 0, load = 0;
        file.Once(save, load);
        // Manual time is given in seconds, while Once returns milliseconds.
        state.SetIterationTime((save + load) / 1e3);
        // Save and load keep their minimum separately, so the two printed figures may come from
        // different rounds.
        g_save = std::min(g_save, save);
        g_load = std::min(g_load, load);
    }
}
BENCHMARK(BM_DataGenPrm)->UseManualTime()->Iterations(10)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_BareXml(benchmark::State &state)
{
    TBareXml bare;
    for (auto _ : state) {
        const double took = bare.Once();
        state.SetIterationTime(took / 1e3);
        g_bare = std::min(g_bare, took);
    }
}
BENCHMARK(BM_BareXml)->UseManualTime()->Iterations(10)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

// At the small size the two sides alternately (benchsize.h).
void AlternateWhenSmall()
{
    if (!BenchSmall())
        return;
    TSettingsFile file;
    TBareXml bare;
    // The alternation gets only the sum of each round, so the two parts are collected here on the
    // side for medians of their own.
    std::vector<double> saves, loads;
    const auto times = BenchAlternate({[&] {
                                           double save = 0, load = 0;
                                           file.Once(save, load);
                                           saves.push_back(save);
                                           loads.push_back(load);
                                           return save + load;
                                       },
                                       [&] { return bare.Once(); }});
    g_save = BenchMedian(saves);
    g_load = BenchMedian(loads);
    g_bare = BenchMedian(times[1]);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Has to follow the benchmarks, since it overwrites the figures they left.
    AlternateWhenSmall();
    // The ratio is save plus load over the bare pass: 30 ms and 20 ms against 25 ms would print
    // 2.00. It is only printed; the exit code does not depend on it.
    std::printf("datagen-prm: %d columns save %.1f ms, load %.1f ms, bare XML %.1f ms, ratio %.2f\n", Columns, g_save,
                g_load, g_bare, g_bare > 0 ? (g_save + g_load) / g_bare : 0.0);
    return 0;
}
