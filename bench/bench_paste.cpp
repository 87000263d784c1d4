// Record paste and multi-record delete on an editable result: 10,000
// two-field records pasted into the middle of a result of a million
// records and of a thousand (their ratio shows whether a paste costs by the
// records pasted or by the result's size), then 10,000 selected records
// deleted. The server is the scripted backend answering the generated
// batches.
#include "benchsize.h"
#include "controls/zkdbgrid.h"
#include "controls/zkdbgrid_edit.h"
#include "controls/zkdbgrid_inplace.h"
#include "support/scripted/scriptedbackend.h"
#include "benchcheck.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// The small size: tens of milliseconds of pasting.
const int Pasted = BenchSize(10000, 1000);
// The large result and the small one pasted into.
const int Big = BenchSize(1000000, 20000);
const int Small = BenchSize(1000, 100);

QString Rules()
{
    return QStringLiteral(R"(
rule exact: select id, name from dbo.bench_big
  result: id int, name nvarchar(40)
  rows: %1 generated: seq, N'名前 {n}'

rule exact: select id, name from dbo.bench_small
  result: id int, name nvarchar(40)
  rows: %2 generated: seq, N'名前 {n}'

rule contains: INSERT INTO [dbo].[bench]
  result: zk_rows int
  row: 1
  result: id int, name nvarchar(40)
  row: 1, N'x'

rule contains: DELETE FROM [dbo].[bench]
  result: zk_rows int
  row: 1
)")
        .arg(Big)
        .arg(Small);
}

struct Editable
{
    TFDConnection con;
    TFDQuery query;
    TDataSource source;
    TzkDBGridV grid;

    explicit Editable(const QString &sql)
    {
        con.Open();
        query.SetConnection(&con);
        query.Open(sql);
        auto table = std::make_shared<TDBEditTable>();
        table->name = QStringLiteral("[dbo].[bench]");
        for (int i = 0; i < 2; ++i) {
            TDBEditColumn c;
            c.name = query.Result()->Column(i).name;
            c.type = query.Result()->Column(i);
            c.field = i;
            table->columns << c;
        }
        table->where = {0};
        table->unique = true;
        InstallRecordWriter(query, table);
        source.SetDataSet(&query);
        grid.resize(600, 400);
        grid.SetOptions(grid.Options() + dgMultiSelect);
        grid.SetDataSource(&source);
    }
};

QString pasteText()
{
    QString text;
    for (int i = 0; i < Pasted; ++i)
        text += QStringLiteral("%1\t貼り付け %1\r\n").arg(i + 1);
    return text;
}

double pasteMs(const QString &sql)
{
    Editable e(sql);
    e.query.SetRecNo(e.query.RecordCount() / 2);
    QApplication::clipboard()->setText(pasteText());
    QElapsedTimer t;
    t.start();
    e.grid.EditPaste();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (e.query.RecordCount() != (sql.contains("big") ? Big : Small) + Pasted + 1)
        BenchCheckFail("paste: unexpected record count %lld\n", e.query.RecordCount());
    e.con.SetAutoCommit(true);
    return ms;
}

// Presses OK on each message box as it shows, as a user would, and keeps
// their texts; `answered` starts again at the first answer. Runs from a
// timer inside the box's own loop.
class AnswerOk
{
public:
    AnswerOk(QStringList *texts, QElapsedTimer *answered)
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this, texts, answered] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || !w->isVisible() || w == m_last || w->objectName() != QLatin1String("zkMessageDialog"))
                return;
            m_last = w;
            auto *label = w->findChild<QLabel *>(QStringLiteral("Message"));
            *texts << (label ? label->text() : QString());
            if (texts->size() == 1)
                answered->start();
            if (auto *ok = w->findChild<QPushButton *>(QStringLiteral("OK")))
                ok->click();
            else
                w->close();
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

double deleteMs()
{
    Editable e(QStringLiteral("select id, name from dbo.bench_big"));
    e.query.SetRecNo(Big / 5 * 2);
    for (int i = 0; i < Pasted; ++i) {
        e.grid.SelectedRows()->SetCurrentRowSelected(true);
        e.query.MoveBy(7);
    }
    // The delete counts from the answer to its question on: the time the
    // question takes to show is not the delete's.
    QStringList asked;
    QElapsedTimer t;
    {
        AnswerOk answer(&asked, &t);
        t.start();
        e.grid.EditDelete();
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (asked.size() > 1
        || (asked.size() == 1 && asked.first() != QStringLiteral("選択されたレコードをすべて削除してよいですか？")))
        BenchCheckFail("delete: the messages were \"%s\"\n", qPrintable(asked.join(QStringLiteral("\", \""))));
    if (e.query.RecordCount() != Big - Pasted)
        BenchCheckFail("delete: unexpected record count %lld\n", e.query.RecordCount());
    return ms;
}

double g_big = 0, g_small = 0, g_delete = 0;
// The ratio of the alternated rounds at the small size (-1: the
// benchmarks' own figures count).
double g_ratio = -1;

// The pastes' statements run on the database layer's workers: the wall
// clock.
double pasteBig()
{
    return pasteMs(QStringLiteral("select id, name from dbo.bench_big"));
}

double pasteSmall()
{
    return pasteMs(QStringLiteral("select id, name from dbo.bench_small"));
}

void BM_PasteInto1M(benchmark::State &state)
{
    TBenchTimes times;
    for (auto _ : state) {
        times.Add(pasteBig());
        state.SetIterationTime(times.Last() / 1000);
    }
    g_big = times.Mean();
}
BENCHMARK(BM_PasteInto1M)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PasteInto1k(benchmark::State &state)
{
    TBenchTimes times;
    for (auto _ : state) {
        times.Add(pasteSmall());
        state.SetIterationTime(times.Last() / 1000);
    }
    g_small = times.Mean();
}
BENCHMARK(BM_PasteInto1k)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Delete10k(benchmark::State &state)
{
    for (auto _ : state) {
        g_delete = deleteMs();
        state.SetIterationTime(g_delete / 1000);
    }
}
BENCHMARK(BM_Delete10k)->UseManualTime()->Iterations(1)->Apply(OnceWhenSmall)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto script = std::make_shared<TScript>();
    QString error;
    if (!script->LoadText(Rules(), QStringLiteral("bench_paste"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TScriptedScope scope(script);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (BenchSmall() && !BenchCheckFailed()) {
        // The two pastes alternately (benchsize.h).
        const auto times = BenchAlternate({pasteBig, pasteSmall});
        g_big = BenchMedian(times[0]);
        g_small = BenchMedian(times[1]);
        g_ratio = BenchRatio(times[0], times[1]);
    }
    if (BenchCheckFailed())
        return 1;
    std::printf("paste: 10k into 1M %.0f ms, into 1k %.0f ms, ratio %.2f, delete 10k %.0f ms\n", g_big, g_small,
                g_ratio >= 0  ? g_ratio
                : g_small > 0 ? g_big / g_small
                              : 0.0,
                g_delete);
    return 0;
}
