// The dependency frame on a scripted graph of fan-out 10, CrossLevel 3 and
// two chosen databases, every statement answered after 1 ms, against the
// same statements run through the database layer with no trees.
#include "benchsize.h"
#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkforms.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "editors/rcross.h"
#include "mainwindow/fmain.h"
#include "platform/db/db.h"
#include "support/scripted/scriptedbackend.h"
#include "benchcheck.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// Every object refers to ten views and is referred to by ten views; the
// chosen databases hold no referrers.
const int Fanout = BenchSize(10, 3);
// The graph has no end of its own: the rows do not depend on the object asked about, so only the
// level limit stops the descent. The last rule has no rows, which ends a walk into a chosen
// database at its first statement.
QString Rules()
{
    return QStringLiteral(R"(
rule regex: ^\s*select xtype from sysobjects where id = object_id\(quotename
  delay: 1
  result: xtype char(2)
  row: 'V '
rule regex: ^\s*select distinct schema_name\(b\.uid\), object_name\(a\.depid\)
  delay: 1
  result: s nvarchar(128), n nvarchar(128), t char(2), d nvarchar(128)
  rows: %1 generated: N'dbo', N'ref_{n}', 'V ', N'SalesDB'
rule regex: ^\s*select distinct schema_name\(b\.uid\), object_name\(a\.id\)
  delay: 1
  result: s nvarchar(128), n nvarchar(128), t char(2)
  rows: %1 generated: N'dbo', N'user_{n}', 'V '
rule regex: ^\s*select \* from \(select object_name\(a\.referencing_id\)
  delay: 1
  result: object_name nvarchar(128), schema_name nvarchar(128), referenced_database_name nvarchar(128), referenced_schema_name nvarchar(128), referenced_entity_name nvarchar(128), type char(2)
)")
        .arg(Fanout);
}

const QStringList Chosen{QStringLiteral("InventoryDB"), QStringLiteral("人事DB")};

TfrmObject *g_owner = nullptr;
TfraCross *g_frame = nullptr;
// Not owned: main's shared pointer keeps the script alive. Its statement log is cleared before
// each run and counted after it.
TScript *g_script = nullptr;
double g_frameMs = 0, g_aloneMs = 0;
// The ratio of the alternated rounds at the small size (-1: the
// benchmarks' own figures count).
double g_ratio = -1;
// Set by the frame's run and compared in the run without trees, so a frame run has to come first.
qint64 g_statements = 0, g_nodes = 0;

class Host : public TzkForm
{
public:
    explicit Host(QObject *owner)
        : TzkForm(owner)
    {
        SetObjType(47);
        auto *layout = new QVBoxLayout(this);
        frame = new TfraCross(this);
        layout->addWidget(frame);
        resize(1000, 700);
    }
    TfraCross *frame;
};

// Counts the node itself and everything below it: a root with ten leaves gives 11. The node must
// not be null.
int CountNodes(const TzkTreeNode *node)
{
    int n = 1;
    for (int i = 0; i < node->Count(); ++i)
        n += CountNodes(node->Item(i));
    return n;
}

// The frame's statements in the frame's order, without trees.
struct Alone
{
    TCrossQuery q;
    // Read when the object is made, so main must have set the option by then.
    int level = zkOption.CrossLevel;
    qint64 rows = 0;

    // Collects the first two fields of each row. The query is destroyed before the caller walks
    // the list, so the recursion does not hold an open query for each level.
    QList<QPair<QString, QString>> run(const QString &sql, const QStringList &params = {})
    {
        TFDQuery query;
        query.SetConnection(g_owner->dmSQLServer->Connection);
        query.SetSQL(sql);
        for (int i = 0; i < params.size(); ++i)
            query.Params().Items(i).SetAsWideString(params.at(i));
        query.Open();
        QList<QPair<QString, QString>> out;
        while (!query.Eof()) {
            out << qMakePair(query.Fields(0)->AsString(), query.Fields(1)->AsString());
            ++rows;
            query.Next();
        }
        return out;
    }
    // Two statements per object, the type lookup first because its answer goes into the second
    // text. With CrossLevel 3 the walk covers depths 0 to 2: at fan-out 10 that is 1 + 10 + 100 =
    // 111 objects and 222 statements.
    void referenced(int depth, const QString &schema, const QString &name, bool exclude)
    {
        TFDQuery *t = g_owner->OpenSQL(g_owner->Use(q.DataBase) + TCrossQuery::TypeLookup(), {schema, name});
        const QString type = t->Eof() ? QString() : t->Fields(0)->AsString();
        t->Close();
        // The parameter is given just when the text is built with exclude, so the two must change
        // together; only the root goes without.
        QStringList params;
        if (exclude)
            params << QStringLiteral("[dbo].[x]");
        for (const auto &row :
             run(g_owner->Use(q.DataBase) + q.Referenced(type, q.DataBase, schema, name, exclude), params))
            if (depth + 1 < level)
                referenced(depth + 1, row.first, row.second, true);
    }
    // One statement per chosen database at whatever depth it is called, since the limit is tested
    // only for rows that come back. Those rows hold the name first and the schema second, hence
    // the swapped arguments in the recursive call.
    void otherDB(int depth, const QString &db, const QString &schema, const QString &name)
    {
        for (const QString &x : q.DbSelectNames)
            for (const auto &row : run(g_owner->Use(x) + TCrossQuery::OtherDBReferencing(x, db, schema, name)))
                if (depth + 1 < level)
                    otherDB(depth + 1, x, row.second, row.first);
    }
    // The limit is <= here, one level further than in the other walks: depths 0 to 3 for
    // CrossLevel 3. At fan-out 10 that makes 1 + 10 + 100 + 1,000 = 1,111 statements with 11,110
    // rows, and each row costs one more statement in each of the two chosen databases, 22,220
    // together. Nearly all of the load comes from this walk.
    void referencing(int depth, const QString &schema, const QString &name, bool filter)
    {
        QStringList params;
        if (filter)
            params << QStringLiteral("V") << QStringLiteral("[dbo].[x]");
        for (const auto &row : run(g_owner->Use(q.DataBase) + q.Referencing(schema, name, filter, filter), params)) {
            otherDB(depth + 1, q.DataBase, row.first, row.second);
            if (depth + 1 <= level)
                referencing(depth + 1, row.first, row.second, true);
        }
    }
};

// The frame's tree of the root object; its time in milliseconds. The
// statements run on the database layer's workers, each answered after a
// millisecond: the wall clock.
// Whether the frame's last run was its first: only then does it read the
// server's databases to check its chosen ones.
bool g_frameFirst = false;

double frameOnce()
{
    // Counts over the whole process, benchmark runs and alternated rounds together, so the flag is
    // true after the first call only.
    static int runs = 0;
    g_frameFirst = runs++ == 0;
    g_script->ClearLog();
    QElapsedTimer t;
    t.start();
    g_frame->ShowData(QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("root"));
    // Inside the time, so that work the frame leaves to the event loop is charged to it.
    QCoreApplication::processEvents();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    g_statements = g_script->Statements().size();
    g_nodes = CountNodes(g_frame->lstTree1->TopItem(0)) + CountNodes(g_frame->lstTree2->TopItem(0));
    return ms;
}

// The same statements with no trees.
double aloneOnce(benchmark::State *state)
{
    Alone a;
    a.q.DBVer = g_owner->DBVer;
    a.q.Azure = g_owner->IsAzure;
    a.q.DataBase = QStringLiteral("SalesDB");
    // Taken from the frame and not from the constant, so that both sides ask the same databases
    // even if the frame's check left one out.
    a.q.DbSelectNames = g_frame->DbSelectNames();
    g_script->ClearLog();
    QElapsedTimer t;
    t.start();
    if (g_frameFirst) {
        QStringList usable; // the frame checks its chosen databases first
        g_owner->GetDatabase(usable);
    }
    a.referenced(0, QStringLiteral("dbo"), QStringLiteral("root"), false);
    a.referencing(0, QStringLiteral("dbo"), QStringLiteral("root"), false);
    a.otherDB(0, a.q.DataBase, QStringLiteral("dbo"), QStringLiteral("root"));
    const double ms = double(t.nsecsElapsed()) / 1e6;
    // Only equal counts make the ratio meaningful: both sides then sent the same number of
    // statements. The alternated rounds have no benchmark state and pass null.
    if (g_script->Statements().size() != g_statements)
        BenchCheckFail(state, "cross-frame: %lld statements alone, %lld by the frame\n",
                       static_cast<long long>(g_script->Statements().size()), static_cast<long long>(g_statements));
    return ms;
}

void BM_Frame(benchmark::State &state)
{
    for (auto _ : state) {
        g_frameMs = frameOnce();
        state.SetIterationTime(g_frameMs / 1e3);
    }
}
// One run is work enough: 222 + 1,111 + 22,220 statements and two for the root in the chosen
// databases make 23,555 at full size, each answered after 1 ms. Registered first because the other
// benchmark checks its count against this one's.
BENCHMARK(BM_Frame)->UseManualTime()->Iterations(1)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

void BM_StatementsAlone(benchmark::State &state)
{
    for (auto _ : state) {
        g_aloneMs = aloneOnce(&state);
        state.SetIterationTime(g_aloneMs / 1e3);
    }
}
BENCHMARK(BM_StatementsAlone)->UseManualTime()->Iterations(1)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

// At the small size the two sides alternately (benchsize.h), after the
// benchmarks' own runs: the frame's first show is paid there.
void AlternateWhenSmall()
{
    if (!BenchSmall() || BenchCheckFailed())
        return;
    const auto times = BenchAlternate({frameOnce, [] { return aloneOnce(nullptr); }});
    g_frameMs = BenchMedian(times[0]);
    g_aloneMs = BenchMedian(times[1]);
    g_ratio = BenchRatio(times[0], times[1]);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("ZK_REGISTRY_ROOT", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    InitializeCore();
    // Set after InitializeCore, so that nothing done there to the options can replace it, and
    // before the frame and the walks without trees use it.
    zkOption.CrossLevel = 3;
    auto rules = std::make_shared<TScript>();
    QString error;
    if (!rules->LoadFile(QStringLiteral(ZK_SOURCE_DIR "/tests/fixtures/demo.rules"), &error)
        || !rules->LoadText(Rules(), QStringLiteral("bench_cross_frame"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    g_script = rules.get();
    TScriptedScope scope(rules);
    int status = 0;
    {
        TfrmMain main;
        main.SetArguments({QStringLiteral("/U=bench")});
        main.show();
        try {
            g_owner = new TfrmObject(&main, QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("pw"),
                                     QStringLiteral("srv1"), clBtnFace, false);
            {
                // The key is made from the server name, which must be the one the connection above
                // was opened with. The choice is written, one database per line, before the frame
                // is created.
                TzkRegistry reg;
                reg.OpenKey(TfraCross::DbSelectKey(QStringLiteral("srv1")), true);
                reg.WriteString(QStringLiteral("DataBase"), Chosen.join(QStringLiteral("\r\n")));
                reg.CloseKey();
            }
            auto *host = new Host(g_owner);
            host->show();
            g_frame = host->frame;
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            // Inside the block, since the rounds still use the connection and the frame, which do
            // not outlive the main window.
            AlternateWhenSmall();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "cross-frame: %s\n", e.what());
            status = 1;
        }
    }
    FinalizeCore();
    if (status != 0 || BenchCheckFailed())
        return 1;
    // The alternated rounds' ratio is used when there is one. Otherwise the last single times are
    // divided, 300 ms over 200 ms giving 1.50, with 0 printed when the second side has no time.
    std::printf("cross-frame: %lld statements, %lld nodes, %.0f ms, statements alone %.0f ms, ratio %.2f\n",
                static_cast<long long>(g_statements), static_cast<long long>(g_nodes), g_frameMs, g_aloneMs,
                g_ratio >= 0    ? g_ratio
                : g_aloneMs > 0 ? g_frameMs / g_aloneMs
                                : 0.0);
    return status;
}
