// Table editor load: one tab change on a table of 1,024 columns with 50
// constraints and indexes, every catalogue statement answered after 1 ms, on
// the scripted backend; against the same statements (read from the log of
// the tab change) sent through the database layer alone, their rows read.
// The ratio is what the window costs on top of the server's answers: grid
// fill, constraint list, snapshots.
#include "benchsize.h"
#include "connection/fobject.h"
#include "controls/zkgrid.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "editors/table/ftable.h"
#include "mainwindow/fmain.h"
#include "platform/db/dbquery.h"
#include "support/scripted/scriptedbackend.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "bigtable.h"
#include "loggedstatements.h"
#include "benchcheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

namespace {

// The small size runs all of it: CI judges the ratio there, and it takes
// seconds.
const int Columns = 1024;
const int Checks = 20;
const int ForeignKeys = 5;
const int Indexes = 25;

QString rules()
{
    QString r;
    // The table row, its columns, the versioning row, defaults and key.
    r += BigTableRules(Columns);
    // Constraints: checks and foreign keys; indexes; no triggers.
    QString constraints;
    for (int i = 1; i <= ForeignKeys; ++i)
        constraints += QStringLiteral("  row: N'dbo', N'FK_BIG_%1', 'F ', 0, '1'\n").arg(i);
    for (int i = 1; i <= Checks; ++i)
        constraints += QStringLiteral("  row: N'dbo', N'CK_BIG_%1', 'C ', 0, '3'\n").arg(i);
    QString indexes;
    for (int i = 1; i <= Indexes; ++i)
        indexes += QStringLiteral("  row: N'dbo', N'IX_BIG_%1', 0, 0\n").arg(i);
    r += QStringLiteral(R"(
rule contains: end as ntype
  delay: 1
  result: sch nvarchar(128), name nvarchar(128), xtype char(2), disabled int, ntype varchar(1)
%1
rule contains: as IsUnique
  delay: 1
  result: sch nvarchar(128), name nvarchar(128), IsUnique int, IsDisabled int
%2
rule contains: ExecIsTriggerDisabled
  delay: 1
  result: sch nvarchar(128), name nvarchar(128), a int, b int, c int, d int, e int, f int
rule contains: from INFORMATION_SCHEMA.KEY_COLUMN_USAGE where CONSTRAINT_NAME
  delay: 1
  result: COLUMN_NAME nvarchar(128)
  row: N'列_1'
  row: N'列_2'
rule contains: UNIQUE_CONSTRAINT_NAME
  delay: 1
  result: UNIQUE_CONSTRAINT_NAME nvarchar(128), UNIQUE_CONSTRAINT_SCHEMA nvarchar(128), tname nvarchar(128)
  row: N'PK_M', N'dbo', N'M'
rule contains: a.name  = :IDXNAME
  delay: 1
  result: name nvarchar(128)
  row: N'CODE'
rule contains: from sys.indexes a, sys.columns b, sys.index_columns c
  delay: 1
  result: name nvarchar(128)
  row: N'CODE'
rule contains: from INFORMATION_SCHEMA.CHECK_CONSTRAINTS
  delay: 1
  result: CHECK_CLAUSE nvarchar(4000)
  row: N'([列_1]>(0))'
rule regex: is_included_column = 0
  delay: 1
  result: name nvarchar(128)
  row: N'列_3'
  row: N'列_4'
rule regex: is_included_column = 1
  delay: 1
  result: name nvarchar(128)
  row: N'列_5'
)")
             .arg(constraints, indexes);
    return r;
}

TfrmObject *g_owner = nullptr;
std::shared_ptr<TScript> g_rules;
TfrmTable *g_table = nullptr;
QList<TScriptEntry> g_sent; // the statements of the last tab change
double g_window = std::numeric_limits<double>::max();
double g_alone = std::numeric_limits<double>::max();
qsizetype g_statements = 0;
// The ratio of the alternated rounds at the small size (-1: the
// benchmarks' own figures count).
double g_ratio = -1;

// One tab change: definition to source or back; the editor reads the whole
// table again. Its seconds: the statements run on the database layer's
// workers, each answered after a millisecond, so the wall clock.
double tabChangeOnce(benchmark::State *state)
{
    QWidget *next = g_table->pagObject->currentWidget() == g_table->tabDefine ? g_table->tabSource : g_table->tabDefine;
    g_rules->ClearLog();
    QElapsedTimer t;
    t.start();
    g_table->pagObject->setCurrentWidget(next);
    const double took = double(t.nsecsElapsed()) / 1e9;
    g_sent.clear();
    for (const TScriptEntry &e : g_rules->Log())
        if (e.kind == TScriptEntry::Batch || e.kind == TScriptEntry::Rpc)
            g_sent << e;
    g_statements = g_sent.size();
    if (g_table->grdColumn->RowCount() != Columns + 2)
        BenchCheckFail(state, "table-load: %d grid rows\n", g_table->grdColumn->RowCount());
    return took;
}

// The same statements through the layer alone: each opened on one query of
// the connection and its rows read to the end.
double aloneOnce(benchmark::State *state)
{
    const QList<QString> texts = LoggedTexts(g_sent);
    TFDQuery q;
    q.SetConnection(g_owner->dmSQLServer->Connection);
    g_rules->ClearLog();
    QElapsedTimer t;
    t.start();
    SendLoggedReadingAll(q, g_sent, texts);
    const double took = double(t.nsecsElapsed()) / 1e9;
    qsizetype sent = 0;
    for (const TScriptEntry &e : g_rules->Log())
        sent += e.kind == TScriptEntry::Batch || e.kind == TScriptEntry::Rpc;
    if (sent != g_statements)
        BenchCheckFail(state, "table-load: the layer alone sent %lld statements, the window %lld\n",
                       static_cast<long long>(sent), static_cast<long long>(g_statements));
    return took;
}

void BM_TableTabChange(benchmark::State &state)
{
    for (auto _ : state) {
        const double took = tabChangeOnce(&state);
        state.SetIterationTime(took);
        g_window = std::min(g_window, took);
    }
}
BENCHMARK(BM_TableTabChange)->UseManualTime()->Iterations(6)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_StatementsAlone(benchmark::State &state)
{
    for (auto _ : state) {
        const double took = aloneOnce(&state);
        state.SetIterationTime(took);
        g_alone = std::min(g_alone, took);
    }
}
BENCHMARK(BM_StatementsAlone)->UseManualTime()->Iterations(6)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

// At the small size the two sides alternately (benchsize.h), each tab
// change and the same statements alone.
void AlternateWhenSmall()
{
    if (!BenchSmall() || BenchCheckFailed())
        return;
    const auto times = BenchAlternate({[] { return tabChangeOnce(nullptr); }, [] { return aloneOnce(nullptr); }});
    g_window = BenchMedian(times[0]);
    g_alone = BenchMedian(times[1]);
    g_ratio = BenchRatio(times[0], times[1]);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings of its own: the user's stay untouched.
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    g_rules = std::make_shared<TScript>();
    QString error;
    // The demo catalogue answers what the connection window asks at logon.
    if (!g_rules->LoadFile(QStringLiteral(ZK_SOURCE_DIR "/tests/fixtures/demo.rules"), &error)
        || !g_rules->LoadText(rules(), QStringLiteral("bench_table_load"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TScriptedScope scope(g_rules);
    RegisterTableEditorWindows();
    int status = 0;
    {
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        try {
            g_owner = new TfrmObject(&main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("pw"),
                                     QStringLiteral("srv1"), clBtnFace, false);
            g_owner->DBVer = 13;
            g_table = TfrmTable::Open(g_owner, QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("BIG"),
                                      omDefine, 0);
            QCoreApplication::processEvents();
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            AlternateWhenSmall();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "table-load: %s\n", e.what());
            status = 1;
        }
    }
    FinalizeCore();
    if (status != 0 || BenchCheckFailed())
        return 1;
    std::printf("table-load: %lld statements, %.1f ms, statements alone %.1f ms, ratio %.2f\n",
                static_cast<long long>(g_statements), g_window * 1e3, g_alone * 1e3,
                g_ratio >= 0  ? g_ratio
                : g_alone > 0 ? g_window / g_alone
                              : 0.0);
    return status;
}
