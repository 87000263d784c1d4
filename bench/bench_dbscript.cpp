// The database script constructor: GetScript (reading the database from
// the catalogue and writing its CREATE script into a memory sink) of 100
// databases on the scripted backend answering 5,000 collations and 2,000
// logins, against the same statements sent alone through the connection
// window: the ratio is what building the script costs per database.
#include "benchsize.h"
#include "admin/fdb.h"
#include "connection/fobject.h"
#include "connection/fobject_script.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "mainwindow/fmain.h"
#include "platform/db/dbquery.h"
#include "platform/rtl/exceptions.h"
#include "support/scripted/scriptedbackend.h"
#include "benchcheck.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// The small size: tens of milliseconds of statements on each side.
const int Databases = BenchSize(100, 40);
const int Collations = BenchSize(5000, 1000);
const int Logins = BenchSize(2000, 500);

std::shared_ptr<TScript> g_script;
TfrmObject *g_owner = nullptr;
QStringList g_sent; // what the GetScript run sent, in order
double g_window = 0, g_alone = 0;
qsizetype g_bytes = 0;
// The ratio of the alternated rounds at the small size (-1: the
// benchmarks' own figures count).
double g_ratio = -1;

QString name(int i)
{
    return QStringLiteral("bench_db_%1").arg(i);
}

// The catalogue of the editor's tests, answering every database alike, with
// the long collation and login lists.
QString rules()
{
    QFile f(QStringLiteral(ZK_SOURCE_DIR "/tests/fixtures/editors/database_sales.rules"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    text.remove(QStringLiteral("  params: N'Sales'$\n"));
    // The fallback without rows would shadow the collation rule above it.
    text.replace(QStringLiteral("rule contains: from master.dbo.sysdatabases where name =\n  result: c sql_variant\n\n"
                                "rule regex:"),
                 QStringLiteral("rule regex:"));
    text.replace(QStringLiteral("rule exact: sp_db_vardecimal_storage_format N'Sales'"),
                 QStringLiteral("rule regex: ^sp_db_vardecimal_storage_format N'bench_db_"));
    text += QStringLiteral("\nrule regex: (?i)^\\s*select serverproperty\\(N?'productversion'\\)\\s*$\n"
                           "  result: v sql_variant\n  row: '15.0.1000.0'\n");
    text += QStringLiteral("\nrule exact: select loginname from master..syslogins where loginname not like'%##%'\n"
                           "  result: loginname nvarchar(128)\n");
    for (int i = 0; i < Logins; ++i)
        text += QStringLiteral("  row: N'login_%1'\n").arg(i, 4, 10, QLatin1Char('0'));
    text += QStringLiteral("\nrule exact: select * from ::fn_helpcollations()\n"
                           "  result: name nvarchar(128), description nvarchar(1000)\n");
    for (int i = 0; i < Collations; ++i)
        text += QStringLiteral("  row: N'Collation_%1_CI_AS', N'collation %1'\n").arg(i, 4, 10, QLatin1Char('0'));
    text += QStringLiteral("  row: N'Japanese_CI_AS', N'Japanese'\n");
    return text;
}

// Each database's script written into memory; the seconds of all. The
// statements run on the database layer's workers: the wall clock.
double scriptOnce()
{
    static const TScriptGenerator generator = FindScriptGenerator(QStringLiteral("Tfrmdb"));
    g_script->ClearLog();
    QElapsedTimer t;
    t.start();
    g_bytes = 0;
    for (int i = 0; i < Databases; ++i) {
        TMemoryScriptSink sink;
        TScriptRequest request;
        request.ObjectType = 1;
        request.Database = name(i);
        request.Schema = QStringLiteral("sa");
        request.ObjectName = name(i);
        generator(g_owner, request, ScriptOption, sink);
        g_bytes += sink.Text.size();
    }
    const double took = double(t.nsecsElapsed()) / 1e9;
    g_sent = g_script->Statements();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return took;
}

// The statements the scripts sent, alone, every row read as the window
// reads them.
double aloneOnce()
{
    QElapsedTimer t;
    t.start();
    for (const QString &sql : g_sent) {
        TFDQuery *q = g_owner->OpenSQL(sql);
        for (; !q->Eof(); q->Next())
            for (int c = 0; c < q->FieldCount(); ++c)
                (void)q->Fields(c)->AsString();
    }
    return double(t.nsecsElapsed()) / 1e9;
}

void BM_GetScript(benchmark::State &state)
{
    // One pass untimed: the first use of each backend rule pays for its
    // pattern's compilation, which the second pass (the backend alone,
    // below) would otherwise be spared.
    scriptOnce();
    TBenchTimes times;
    for (auto _ : state) {
        times.Add(scriptOnce());
        state.SetIterationTime(times.Last());
    }
    g_window = times.Mean();
}
BENCHMARK(BM_GetScript)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BackendAlone(benchmark::State &state)
{
    TBenchTimes times;
    for (auto _ : state) {
        times.Add(aloneOnce());
        state.SetIterationTime(times.Last());
    }
    g_alone = times.Mean();
}
BENCHMARK(BM_BackendAlone)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// At the small size the two sides alternately (benchsize.h).
void AlternateWhenSmall()
{
    if (!BenchSmall())
        return;
    const auto times = BenchAlternate({scriptOnce, aloneOnce});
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
    zkOption.AutoTran = false;
    g_script = std::make_shared<TScript>();
    QString error;
    // The demo catalogue answers what the connection window asks at logon.
    if (!g_script->LoadFile(QStringLiteral(ZK_SOURCE_DIR "/tests/fixtures/demo.rules"), &error)
        || !g_script->LoadText(rules(), QStringLiteral("bench_dbscript"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TScriptedScope scope(g_script);
    RegisterAdminWindows();
    int status = 0;
    {
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        try {
            g_owner = new TfrmObject(&main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("pw"),
                                     QStringLiteral("srv1"), clBtnFace, false);
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            AlternateWhenSmall();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "dbscript: %s\n", e.what());
            status = 1;
        }
    }
    FinalizeCore();
    if (g_bytes == 0)
        BenchCheckFail("dbscript: no script was written\n");
    if (status != 0 || BenchCheckFailed())
        return 1;
    std::printf("dbscript: %.2f ms/database, %.1f statements/database, ratio %.2f\n", g_window * 1000 / Databases,
                double(g_sent.size()) / Databases,
                g_ratio >= 0  ? g_ratio
                : g_alone > 0 ? g_window / g_alone
                              : 0.0);
    return status;
}
