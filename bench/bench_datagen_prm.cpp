// Test-data generator settings file: SaveParamFile then LoadParamFile (the
// rows normalized from the last to the first, as the window does) of a
// 1,024-column set-up, against a bare QXmlStreamWriter/QXmlStreamReader
// pass over the same attributes in the same run.
#include "core/zksub.h"
#include "datagen/datagenprm.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// The small size runs all of it: CI judges the ratio there, and it takes
// seconds.
const int Columns = 1024;

DataGenModel BigModel()
{
    DataGenModel m;
    m.Count = QStringLiteral("1000");
    m.Where = QStringLiteral("a = 1\nand b = 2");
    m.TemplateNames = {QString()};
    for (int i = 0; i < Columns; ++i) {
        TColParams r;
        r.ColumnName = QStringLiteral("Column%1").arg(i);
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

double g_save = std::numeric_limits<double>::max();
double g_load = std::numeric_limits<double>::max();
double g_bare = std::numeric_limits<double>::max();

void BM_DataGenPrm(benchmark::State &state)
{
    QTemporaryDir dir;
    DataPath = dir.path() + QStringLiteral("/");
    const DataGenModel source = BigModel();
    const QString fileName =
        DataGenParamFileName(QStringLiteral("srv"), QStringLiteral("db"), QStringLiteral("dbo"), QStringLiteral("T"));
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        WriteDataGenParamFile(source, fileName);
        const double save = double(t.nsecsElapsed()) / 1e6;
        DataGenModel target = BigModel();
        for (TColParams &r : target.ColParams)
            r.SetType = stNone;
        t.restart();
        int shown = 0;
        TDataGenParamHooks hooks;
        hooks.RowShown = [&shown](int) { ++shown; };
        LoadDataGenParams(target, fileName, true, 0, hooks);
        const double load = double(t.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(shown);
        state.SetIterationTime((save + load) / 1e3);
        g_save = std::min(g_save, save);
        g_load = std::min(g_load, load);
    }
}
BENCHMARK(BM_DataGenPrm)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The same elements and attribute texts written to and read from a file
// with the bare stream classes.
void BM_BareXml(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString fileName = dir.path() + QStringLiteral("/bare.xml");
    const QStringList names = {QStringLiteral("NAME"),      QStringLiteral("SETTYPE"),   QStringLiteral("NULLPAR"),
                               QStringLiteral("NUMFROM"),   QStringLiteral("NUMTO"),     QStringLiteral("MARUME"),
                               QStringLiteral("STRTYPE"),   QStringLiteral("STRFULL"),   QStringLiteral("FLGPREFIX"),
                               QStringLiteral("STRPREFIX"), QStringLiteral("STRDIGIT"),  QStringLiteral("DATETYPE"),
                               QStringLiteral("DATEFROM"),  QStringLiteral("DATETO"),    QStringLiteral("VARIABLE"),
                               QStringLiteral("TEMP1"),     QStringLiteral("TEMP2"),     QStringLiteral("TEMPSEP"),
                               QStringLiteral("LINKDB"),    QStringLiteral("LINKOWNER"), QStringLiteral("LINKTABLE"),
                               QStringLiteral("LINKCOLUMN")};
    const QString value = QStringLiteral("12345678.9");
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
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
                for (const QString &n : names)
                    xml.writeAttribute(n, value);
                xml.writeEndElement();
            }
            xml.writeEndDocument();
        }
        qint64 seen = 0;
        {
            QFile file(fileName);
            file.open(QIODevice::ReadOnly);
            QXmlStreamReader xml(&file);
            while (!xml.atEnd())
                if (xml.readNext() == QXmlStreamReader::StartElement)
                    for (const QString &n : names)
                        seen += xml.attributes().value(n).size();
        }
        const double took = double(t.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(seen);
        state.SetIterationTime(took / 1e3);
        g_bare = std::min(g_bare, took);
    }
}
BENCHMARK(BM_BareXml)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("datagen-prm: %d columns save %.1f ms, load %.1f ms, bare XML %.1f ms, ratio %.2f\n", Columns, g_save,
                g_load, g_bare, g_bare > 0 ? (g_save + g_load) / g_bare : 0.0);
    return 0;
}
