// Comment check: 200 modules of 5,000 lines, a comment on every fifth line,
// read by the window's Reload (script output, line scan, grid rows), against
// a plain loop that generates the same scripts and scans their lines with
// ScanCommentLine. The ratio is what the window's own work costs: the
// dispatch through OutputScript, the rows it keeps and the grid.
#include "connection/fobject.h"
#include "connection/fobject_script.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "mainwindow/fmain.h"
#include "support/scripted/scriptedbackend.h"
#include "tools/fcomment.h"
#include "benchcheck.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <limits>

namespace {

// The small size runs all of it: CI judges the ratio there, and it takes
// seconds.
const int Objects = 200;
const int Lines = 5000;

TfrmObject *g_owner = nullptr;
double g_reload = std::numeric_limits<double>::max();
double g_plain = std::numeric_limits<double>::max();
int g_reloadRows = -1;
int g_plainRows = -2;
qint64 g_lines = 0;

// A procedure of Lines lines, written line by line as an editor writes its
// source; every fifth line holds a comment, every 500th opens a block
// comment over the next two lines.
void writeProcedure(TfrmObject *, const TScriptRequest &r, const TScriptOption &, TScriptSink &s)
{
    s.Write(QStringLiteral("CREATE PROCEDURE [%1].[%2] AS\r\n").arg(r.Schema, r.ObjectName));
    for (int line = 1; line < Lines; ++line) {
        if (line % 5 == 0)
            s.Write(QStringLiteral("    -- 明細 %1 の金額を再計算する\r\n").arg(line));
        else
            s.Write(
                QStringLiteral("    update dbo.受注明細 set 金額 = 単価 * %1 where 明細ID = %2 and 備考 <> N'--'\r\n")
                    .arg(line % 12)
                    .arg(line));
    }
}

QList<TCommentProgram> programs()
{
    QList<TCommentProgram> out;
    for (int i = 0; i < Objects; ++i)
        out.append({51, QStringLiteral("SalesDB"), QStringLiteral("dbo"),
                    QStringLiteral("usp_%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("PROCEDURE")});
    return out;
}

TScriptRequest request(const TCommentProgram &p)
{
    TScriptRequest r;
    r.ObjectType = p.ObjectType;
    r.Database = p.DataBase;
    r.Schema = p.Schema;
    r.ObjectName = p.ObjectName;
    return r;
}

void BM_CommentReload(benchmark::State &state)
{
    TfrmComment window(g_owner);
    window.SetProgramList(programs());
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        window.Reload();
        const double took = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(took);
        g_reload = std::min(g_reload, took);
        g_reloadRows = window.grdComment->RowCount() - 1;
    }
}
BENCHMARK(BM_CommentReload)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The same generation and scan, called straight.
void BM_CommentPlainLoop(benchmark::State &state)
{
    const QList<TCommentProgram> list = programs();
    for (auto _ : state) {
        int rows = 0;
        qint64 lines = 0;
        QElapsedTimer t;
        t.start();
        TMemoryScriptSink sink;
        TScriptOption options(ScriptOption);
        options.NullLine = false;
        for (const TCommentProgram &p : list) {
            sink.Text.resize(0);
            writeProcedure(g_owner, request(p), options, sink);
            TCommentState scan = csNormal;
            for (QStringView line : QStringView(sink.Text).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
                ++lines;
                if (ScanCommentLine(line, scan))
                    ++rows;
            }
        }
        const double took = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(took);
        g_plain = std::min(g_plain, took);
        g_plainRows = rows;
        g_lines = lines;
    }
}
BENCHMARK(BM_CommentPlainLoop)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings of its own: the user's stay untouched.
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    zkOption.TreeSort = 0;
    auto rules = std::make_shared<TScript>();
    QString error;
    // The demo catalogue answers what the connection window asks at logon.
    if (!rules->LoadFile(QStringLiteral(ZK_SOURCE_DIR "/tests/fixtures/demo.rules"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TScriptedScope scope(rules);
    RegisterScriptGenerator(QStringLiteral("TfrmSource"), writeProcedure);
    int status = 0;
    {
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        try {
            g_owner = new TfrmObject(&main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("pw"),
                                     QStringLiteral("srv1"), clBtnFace, false);
            g_owner->lstTree->OnChange = nullptr;
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "comment-check: %s\n", e.what());
            status = 1;
        }
    }
    RegisterScriptGenerator(QStringLiteral("TfrmSource"), {});
    FinalizeCore();

    if (g_reloadRows != g_plainRows)
        BenchCheckFail("comment-check: the window listed %d rows, the plain loop %d\n", g_reloadRows, g_plainRows);
    if (status != 0 || BenchCheckFailed())
        return 1;
    std::printf("comment-check: %d objects %lld lines %.0f ms, plain loop %.0f ms, ratio %.2f\n", Objects,
                static_cast<long long>(g_lines), g_reload * 1e3, g_plain * 1e3, g_plain > 0 ? g_reload / g_plain : 0.0);
    return status;
}
