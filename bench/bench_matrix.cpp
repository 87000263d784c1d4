// The reference matrix's page "OBJECT＼被参照" for 200 selected tables, each
// referenced by 200 of 5,000 objects, through the real driver against the
// TDS test server: per table its use line, its type letters and its
// reference query, then the grid of 40,000 marks. Against the same
// statements sent through the database layer alone (no window, no grid) on
// the same connection in the same run.
#include "benchsize.h"
#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "mainwindow/fmain.h"
#include "platform/db/db.h"
#include "tdsbench.h"
#include "tds/tdsserver.h"
#include "tools/fmatrix.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The small size: tens of milliseconds of statements on each side.
const int Tables = BenchSize(200, 30);
const int Objects = BenchSize(5000, 1500);
const int Referencing = BenchSize(200, 30);
const QString kDatabase = QStringLiteral("SalesDB");

TdsServer *g_server = nullptr;
TfrmObject *g_owner = nullptr;
TfrmMatrix *g_window = nullptr;

QString TableName(int i)
{
    return QStringLiteral("BT%1").arg(i, 4, 10, QLatin1Char('0'));
}

// The objects that refer to table i: 200 different ones of the 5,000 for
// each table, of several kinds.
QString Rules()
{
    static const char *const kinds[] = {"V ", "P ", "U ", "FN", "TR"};
    QString r;
    for (int i = 0; i < Tables; ++i) {
        r += QStringLiteral("rule regex: ^\\s*select xtype from sysobjects where id = object_id\\(QUOTENAME\\(@P1\\)\n"
                            "  params: @P2 = N'%1'$\n"
                            "  result: xtype char(2)\n"
                            "  row: 'U '\n")
                 .arg(TableName(i));
        r += QStringLiteral("rule regex: ^\\s*select distinct db_name\\(\\), object_name\\(a\\.id\\), b\\.xtype from "
                            "sysdepends a\n"
                            "  params: @P2 = N'%1'$\n"
                            "  result: db nvarchar(128), name nvarchar(128), xtype char(2)\n")
                 .arg(TableName(i));
        for (int k = 0; k < Referencing; ++k) {
            const int o = (i * 37 + k * 25) % Objects;
            r += QStringLiteral("  row: N'SalesDB', N'obj_%1', '%2'\n")
                     .arg(o, 4, 10, QLatin1Char('0'))
                     .arg(QLatin1String(kinds[o % 5]));
        }
    }
    return r;
}

int Marks()
{
    int marks = 0;
    TzkStringGrid *g = g_window->grdMatrix;
    for (int r = 2; r < g->RowCount(); ++r)
        for (int c = 2; c < g->ColCount(); ++c)
            if (!g->Cells(c, r).isEmpty())
                ++marks;
    return marks;
}

double Reload()
{
    QElapsedTimer t;
    t.start();
    g_window->Reload();
    QCoreApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e6;
}

// The window's statements with nothing but the layer: the use batch, the
// type letters and the reference query of each table, every row read.
double LayerAlone()
{
    TFDConnection *connection = g_owner->dmSQLServer->Connection;
    const QString use = g_owner->Use(kDatabase);
    QElapsedTimer t;
    t.start();
    TFDQuery exec;
    exec.SetConnection(connection);
    exec.SetParamCreate(false);
    exec.SetSQL(use);
    TFDQuery q;
    q.SetConnection(connection);
    for (int i = 0; i < Tables; ++i) {
        const QString name = TableName(i);
        exec.ExecSQL();
        exec.Close();
        q.SetSQL(MatrixXTypeSQL(use));
        q.Params().Items(0).SetAsWideString(QStringLiteral("dbo"));
        q.Params().Items(1).SetAsWideString(name);
        q.Open();
        const QString xtype = q.Eof() ? QString() : q.Fields(0)->AsString();
        q.Close();
        q.SetSQL(MatrixReferencedSQL(use, xtype, QStringLiteral("dbo"), name, g_owner->IsAzure, g_owner->DBVer));
        q.Params().Items(0).SetAsWideString(QStringLiteral("dbo"));
        q.Params().Items(1).SetAsWideString(name);
        q.Open();
        for (; !q.Eof(); q.Next())
            for (int c = 0; c < 3; ++c)
                benchmark::DoNotOptimize(q.Fields(c)->AsString());
        q.Close();
    }
    return double(t.nsecsElapsed()) / 1e6;
}

void BM_MatrixReferenced(benchmark::State &state)
{
    for (auto _ : state) {
        g_server->clearLog();
        state.SetIterationTime(Reload() / 1e3);
    }
}
BENCHMARK(BM_MatrixReferenced)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_LayerAlone(benchmark::State &state)
{
    for (auto _ : state) {
        g_server->clearLog();
        state.SetIterationTime(LayerAlone() / 1e3);
    }
}
BENCHMARK(BM_LayerAlone)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    TdsServer server;
    // The benchmark's rules are searched before the demo's, whose fallbacks
    // answer any other name with nothing.
    if (!StartBenchServer(server, Rules(), QStringLiteral("bench_matrix")))
        return 1;
    g_server = &server;
    int status = 0;
    double windowMs = 0, layerMs = 0, ratio = 0;
    int marks = 0;
    {
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        zkOption.Progress = false;
        try {
            g_owner = new TfrmObject(&main, kDatabase, QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                     QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
            TzkListView *list = g_owner->lstObject;
            list->OnChange = nullptr;
            list->ClearItems();
            for (int i = 0; i < Tables; ++i)
                list->AddItem(TableName(i), 45, {kDatabase, QStringLiteral("dbo"), QStringLiteral("TABLE")});
            for (int i = 0; i < Tables; ++i)
                list->SetSelected(i, true);
            g_window = new TfrmMatrix(g_owner);
            QCoreApplication::processEvents();
            marks = Marks();
            if (marks != Tables * Referencing) {
                std::fprintf(stderr, "matrix: %d marks, %d x %d, %lld statements\n", marks,
                             g_window->grdMatrix->RowCount(), g_window->grdMatrix->ColCount(),
                             static_cast<long long>(server.statements().size()));
                for (const QString &u : server.unmatched().mid(0, 4))
                    std::fprintf(stderr, "no rule: %s\n", qPrintable(u.left(200)));
                const QStringList sent = server.statements();
                for (int i = std::max(0, int(sent.size()) - 4); i < sent.size(); ++i)
                    std::fprintf(stderr, "sent: %s\n", qPrintable(sent.at(i).left(200)));
                return 1;
            }
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();

            // Rounds of both side by side, so that a change of the machine's
            // load between them does not tilt the ratio; the median of the
            // rounds' ratios counts (of the times, at the small size the best).
            const int Rounds = BenchRounds(7);
            std::vector<double> ratios, windows, layers;
            for (int round = 1; round <= Rounds; ++round) {
                server.clearLog();
                const double w = Reload();
                const QStringList windowStatements = TrimmedStatements(server);
                server.clearLog();
                const double l = LayerAlone();
                const QStringList layerStatements = TrimmedStatements(server);
                if (windowStatements != layerStatements || Marks() != Tables * Referencing) {
                    std::fprintf(stderr, "matrix: the window sent %lld statements, the layer alone %lld\n",
                                 static_cast<long long>(windowStatements.size()),
                                 static_cast<long long>(layerStatements.size()));
                    for (int i = 0; i < 6 && i < windowStatements.size(); ++i)
                        std::fprintf(stderr, "window: %s\n", qPrintable(windowStatements.at(i).left(120)));
                    for (int i = 0; i < 6 && i < layerStatements.size(); ++i)
                        std::fprintf(stderr, "layer: %s\n", qPrintable(layerStatements.at(i).left(120)));
                    return 1;
                }
                ratios.push_back(w / l);
                windows.push_back(w);
                layers.push_back(l);
                std::printf("round %d: window %.0f ms, layer alone %.0f ms, ratio %.2f\n", round, w, l, ratios.back());
            }
            ratio = BenchRatio(windows, layers);
            windowMs = BenchMedian(windows);
            layerMs = BenchMedian(layers);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "matrix: %s\n", e.what());
            status = 1;
        }
    }
    FinalizeCore();
    std::printf("matrix: %d objects %d marks %.0f ms, layer alone %.0f ms, ratio %.2f\n", Tables, marks, windowMs,
                layerMs, ratio);
    return status;
}
