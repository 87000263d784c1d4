// The table's CREATE script: a table of 1,024 columns with 50 constraints
// (25 unique keys, 5 foreign keys, 20 checks) on the scripted backend, every
// catalogue statement answered after 1 ms. Timed apart: the table's own
// statements (its key read from the server, then the text), against copying
// the same lines; and the hidden constraint editors' loads that write the
// other constraints' scripts.
#include "benchsize.h"
#include "connection/fobject.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "editors/table/ftable.h"
#include "mainwindow/fmain.h"
#include "support/scripted/scriptedbackend.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "bigtable.h"
#include "benchcheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// The rules and the closing check are built from the same four sizes: 25 + 5 + 20 = 50 constraints
// at full size, 3 + 1 + 2 = 6 at the small one.
const int Columns = BenchSize(1024, 32);
const int Uniques = BenchSize(25, 3);
const int ForeignKeys = BenchSize(5, 1);
const int Checks = BenchSize(20, 2);

// Twelve columns: each constraint row below must hold twelve values in this order, so that a
// foreign key's CASCADE falls under DELETE_RULE and its NO ACTION under UPDATE_RULE.
const char *const kConstRow =
    "  result: TABLE_NAME nvarchar(128), CONSTRAINT_TYPE char(2), SEARCH_CONDITION nvarchar(4000), R_OWNER "
    "nvarchar(128), R_CONSTRAINT_NAME nvarchar(128), DELETE_RULE varchar(11), R_TABLE_NAME nvarchar(128), "
    "DEF_COLUMN_NAME nvarchar(128), DEF_VALUE nvarchar(4000), STATUS int, UPDATE_RULE varchar(11), CLUSTERED int\n";

QString rules()
{
    // The literal opens with a row that has no rule of its own: it joins the rule BigTableRules
    // ends with, so nothing may come between the two. The arg call binds to the literal alone,
    // where %1 is the number of generated column names.
    QString r = BigTableRules(Columns)
                + QStringLiteral(R"(  row: N'SalesDB', N'dbo', N'BIG', N'列_1', 1, N'PK_BIG'
rule contains: and is_primary_key = 'True'
  delay: 1
  result: object_id int, name nvarchar(128), index_id int, type tinyint
  row: 7001, N'PK_BIG', 1, 1
rule contains: as IsUnique
  delay: 1
  result: sch nvarchar(128), name nvarchar(128), IsUnique int, IsDisabled int
rule contains: ExecIsTriggerDisabled
  delay: 1
  result: sch nvarchar(128), name nvarchar(128), a int, b int, c int, d int, e int, f int
rule contains: from INFORMATION_SCHEMA.KEY_COLUMN_USAGE where CONSTRAINT_NAME
  delay: 1
  result: COLUMN_NAME nvarchar(128)
  row: N'列_2'
rule contains: UNIQUE_CONSTRAINT_NAME
  delay: 1
  result: UNIQUE_CONSTRAINT_NAME nvarchar(128), UNIQUE_CONSTRAINT_SCHEMA nvarchar(128), tname nvarchar(128)
  row: N'PK_M', N'dbo', N'M'
rule contains: from INFORMATION_SCHEMA.CHECK_CONSTRAINTS
  delay: 1
  result: CHECK_CLAUSE nvarchar(4000)
  row: N'([列_1]>(0))'
rule regex: ^\s*select b\.name from (sys\.index_columns|sysindexes) a
  delay: 1
  result: name nvarchar(128)
  row: N'列_2'
rule regex: ^\s*select name from syscolumns where id = object_id
  delay: 1
  result: name nvarchar(128)
  rows: %1 generated: N'列_{n}'
rule regex: ^\s*select name from sys(\.)?indexes where (object_)?id = object_id\(quotename
  delay: 1
  result: name nvarchar(128)
  row: N'PK_M'
)")
                      .arg(Columns);
    // The constraint rows come first: the table's list texts would match the
    // constraint editor's query too.
    QString head;
    QString list;
    // Writes a constraint in the two places that must agree on its name: a row of the list, and a
    // rule answering the editor's query for that name. The name is matched with its closing quote,
    // so UQ_BIG_1 does not answer for UQ_BIG_10.
    const auto constraint = [&](const QString &name, const char *xtype, const char *ntype, const QString &row) {
        list += QStringLiteral("  row: N'dbo', N'%1', '%2', 0, '%3'\n")
                    .arg(name, QLatin1String(xtype), QLatin1String(ntype));
        head +=
            QStringLiteral("rule regex: objectproperty\\(a\\.(object_id|constid), 'CnstIsClustKey'\\) as CLUSTERED\n"
                           "  params: @P1 = N'dbo', @P2 = N'%1'$\n  delay: 1\n")
                .arg(name)
            + QLatin1String(kConstRow) + QStringLiteral("  row: ") + row + QLatin1Char('\n');
    };
    // The three loops need different name prefixes, since the rules tell constraints apart by name
    // alone. The blank in the codes 'F ' and 'C ' fills up the char(2) column.
    for (int i = 1; i <= Uniques; ++i)
        constraint(QStringLiteral("UQ_BIG_%1").arg(i), "UQ", "2",
                   QStringLiteral("N'BIG', 'UQ', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, NULL, 0"));
    for (int i = 1; i <= ForeignKeys; ++i)
        constraint(
            QStringLiteral("FK_BIG_%1").arg(i), "F ", "1",
            QStringLiteral("N'BIG', 'F ', NULL, N'dbo', N'PK_M', 'CASCADE', N'M', NULL, NULL, 0, 'NO ACTION', 0"));
    for (int i = 1; i <= Checks; ++i)
        constraint(QStringLiteral("CK_BIG_%1").arg(i), "C ", "3",
                   QStringLiteral("N'BIG', 'C ', N'([列_1]>(0))', NULL, NULL, NULL, NULL, NULL, NULL, 0, NULL, 0"));
    r += QStringLiteral("rule contains: end as ntype\n  delay: 1\n  result: sch nvarchar(128), name nvarchar(128), "
                        "xtype char(2), disabled int, ntype varchar(1)\n")
         + list;
    return head + r;
}

TfrmTable *g_table = nullptr;
// Kept by value: the copying benchmark reads it later, and main counts its lines once the window
// is gone.
QStringList g_items; // the table's own items of the last run
// Seconds, the least of the runs; starting from the largest double lets the first run's time
// replace it.
double g_table_s = std::numeric_limits<double>::max();
double g_copy_s = std::numeric_limits<double>::max();
double g_loads_s = std::numeric_limits<double>::max();
qsizetype g_constraintLines = 0;

// The table's own statements: key read, column lines, storage, comments.
void BM_CreateScript(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        g_items = g_table->TableCreateItems();
        const double took = double(t.nsecsElapsed()) / 1e9;
        // Manual time is given in seconds: 2,500,000 ns become 0.0025 here and 2.50 ms in the
        // printed line.
        state.SetIterationTime(took);
        g_table_s = std::min(g_table_s, took);
    }
}
// Registered ahead of the copying: benchmarks run in the order of registration, and the copying
// needs the lines this one leaves.
BENCHMARK(BM_CreateScript)->UseManualTime()->Iterations(10)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

// Copying the same lines into a new list, line by line.
void BM_CopyLines(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QStringList copy;
        // A plain QString copy only shares the data, so each line is built anew from its
        // characters. The as_const keeps the loop itself from detaching the list.
        for (const QString &line : std::as_const(g_items))
            copy << QString(line.constData(), line.size());
        benchmark::DoNotOptimize(copy);
        // Read while the copy still exists, so freeing its lines is not counted.
        const double took = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(took);
        g_copy_s = std::min(g_copy_s, took);
    }
}
BENCHMARK(BM_CopyLines)->UseManualTime()->Iterations(10)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

// The 50 hidden constraint editors' loads and scripts.
void BM_ConstraintLoads(benchmark::State &state)
{
    for (auto _ : state) {
        // Empty for each run: lines kept from the run before would add up, 50 and then 100, and
        // fail the check in main.
        QStringList lines;
        TDropKeep unread;
        QElapsedTimer t;
        t.start();
        g_table->AppendConstraintScripts(lines, unread);
        const double took = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(took);
        g_loads_s = std::min(g_loads_s, took);
        // Counted once the time is taken. The filter counts list items that contain the text, so
        // an item counts once however often it holds it.
        g_constraintLines = lines.filter(QStringLiteral("ADD CONSTRAINT")).size();
    }
}
BENCHMARK(BM_ConstraintLoads)->UseManualTime()->Iterations(3)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform when the application object is built, so this has to come before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings of its own: the user's stay untouched.
    QTemporaryDir settings;
    // Set before the core starts, so that no setting is looked up elsewhere first. The directory
    // is declared ahead of the application and is therefore removed after it.
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    auto script = std::make_shared<TScript>();
    QString error;
    // The demo catalogue answers what the connection window asks at logon.
    if (!script->LoadFile(QStringLiteral(ZK_SOURCE_DIR "/tests/fixtures/demo.rules"), &error)
        || !script->LoadText(rules(), QStringLiteral("bench_create_script"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TScriptedScope scope(script);
    RegisterTableEditorWindows();
    // Carries a failure out of the block below, so that the main window is destroyed and the core
    // finalized on that path too.
    int status = 0;
    {
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        try {
            auto *owner = new TfrmObject(&main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"),
                                         QStringLiteral("pw"), QStringLiteral("srv1"), clBtnFace, false);
            // Set between the logon and the opening of the table, so that the editor opens with
            // this version whatever the scripted logon reported.
            owner->DBVer = 13;
            g_table = TfrmTable::Open(owner, QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("BIG"),
                                      omDefine, 0);
            // Events queued by the opening are handled here and do not fall into the first timed
            // run.
            QCoreApplication::processEvents();
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "create-script: %s\n", e.what());
            status = 1;
        }
    }
    FinalizeCore();
    // Statements left without their rows would shorten the work and flatter the times, so the
    // output is counted: 1,024 columns and 50 constraints, or 32 and 6 at the small size.
    const qsizetype columnLines = g_items.filter(QStringLiteral("    [")).size();
    if (columnLines != Columns || g_constraintLines != Uniques + ForeignKeys + Checks)
        BenchCheckFail("create-script: %lld column lines, %lld constraints written\n",
                       static_cast<long long>(columnLines), static_cast<long long>(g_constraintLines));
    if (status != 0 || BenchCheckFailed())
        return 1;
    std::printf("create-script: table text %.2f ms, copying its %lld lines %.3f ms\n", g_table_s * 1e3,
                static_cast<long long>(g_items.size()), g_copy_s * 1e3);
    std::printf("create-script: %.1f ms for %d columns, constraint loads %.1f ms\n", g_table_s * 1e3, Columns,
                g_loads_s * 1e3);
    return status;
}
