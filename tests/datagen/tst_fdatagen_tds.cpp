#include "datagen/fdatagen.h"

#include "connection/commitfirst.h"
#include "connection/testhelpers.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "platform/db/db.h"
#include "platform/input/inputqueue.h"
#include "tds/tdsserver.h"
#include "support/testcommit.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

QString MessageText(QWidget *box)
{
    QString text;
    if (auto *m = qobject_cast<QMessageBox *>(box))
        text = m->text();
    for (const QLabel *label : box->findChildren<QLabel *>())
        if (text.isEmpty())
            text = label->text();
    // Line breaks as the label shows them.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The generator through the real driver against the test server, on the
// sample catalogue's dg.Gen1 and dg.Heap (tests/fixtures/editors/).
class DataGenServerTest
    : public ShownMainWindowTest
    , public ::testing::WithParamInterface<const char *>
{
protected:
    TfrmObject *connect(const char *profile)
    {
        QString error;
        const QString fixtures = QStringLiteral(ZK_FIXTURES_DIR);
        if (!server.loadRules(fixtures + QStringLiteral("/demo.rules"), &error)
            || !server.loadRules(fixtures + QStringLiteral("/editors/catalogue/datagen.rules"), &error)
            || !server.loadRules(fixtures + QStringLiteral("/editors/profiles/") + QLatin1String(profile)
                                     + QStringLiteral(".rules"),
                                 &error)
            || !server.start(0, &error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        auto *form =
            new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                           QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        processEvents();
        server.clearLog();
        return form;
    }
    // Opens the generator; the window's column captions, or the message
    // box's text behind "box:".
    QStringList open(TfrmObject *form, const char *table)
    {
        QStringList seen;
        AnswerModals poll([&](QWidget *w) {
            if (auto *g = qobject_cast<TfrmDataGenerate *>(w)) {
                for (int i = 0; i < g->lstColumn->ItemCount(); ++i)
                    seen << g->lstColumn->Item(i).Caption + QLatin1Char(' ') + g->lstColumn->Item(i).SubItem(0);
                g->reject();
            } else {
                // A message: its text, then closed as OK.
                seen << QStringLiteral("box:") + MessageText(w);
                if (auto *dialog = qobject_cast<QDialog *>(w))
                    dialog->accept();
                else
                    w->close();
            }
            return true;
        });
        TfrmDataGenerate::ShowWindow(form, QStringLiteral("SalesDB"), QStringLiteral("dg"), QString::fromUtf8(table));
        return seen;
    }
    // Every question answered Yes, every message OK, their texts kept in
    // `boxes`; the generator's own window is left alone.
    static std::function<bool(QWidget *)> answerEveryBox(QStringList &boxes)
    {
        return [&boxes](QWidget *w) {
            if (qobject_cast<TfrmDataGenerate *>(w))
                return false;
            boxes << MessageText(w);
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->button(QMessageBox::Yes))
                box->button(QMessageBox::Yes)->click();
            else if (auto *yes = w->findChild<QPushButton *>(QStringLiteral("Yes")))
                yes->click();
            else if (auto *ok = w->findChild<QPushButton *>(QStringLiteral("OK")))
                ok->click();
            else
                Click(w, QStringLiteral("OK")); // fails the test with the box's text
            return true;
        };
    }
    // The generator on SalesDB's `schema`.`table`, shown and active: the
    // default set types are then in place. `fresh`: no parameter file of an
    // earlier run is read.
    static void showGenerator(TfrmDataGenerate &g, const QString &schema, const QString &table, bool fresh)
    {
        g.Prepare(QStringLiteral("SalesDB"), schema, table);
        g.LoadColumns();
        if (fresh)
            QFile::remove(g.ParamFileName());
        g.show();
        g.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&g));
    }
    bool askedClusteredIndex() const
    {
        for (const TdsLogEntry &e : server.log())
            if (e.text.contains(QLatin1String("from sys.indexes where object_id")))
                return true;
        return false;
    }

    TdsServer server;
};

TEST_F(DataGenServerTest, VersionNineOpensWithoutAskingForAClusteredIndex)
{
    TfrmObject *form = connect("V9");
    ASSERT_NE(form, nullptr);
    const QStringList seen = open(form, "Gen1");
    ASSERT_EQ(seen.size(), 11) << seen.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(seen.at(2), QStringLiteral("Body nvarchar(max)"));
    EXPECT_EQ(seen.at(4), QStringLiteral("Price decimal(10,2)"));
    EXPECT_FALSE(askedClusteredIndex());
}

TEST_F(DataGenServerTest, AzureTableWithoutClusteredIndexIsRefused)
{
    TfrmObject *form = connect("AZ");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(open(form, "Heap"), QStringList{QStringLiteral(
                                      "box:クラスタインデックスが存在しない為、\nデータを作成することができません。")});
    EXPECT_TRUE(askedClusteredIndex());
    EXPECT_EQ(open(form, "Gen1").size(), 11);
}

TEST_F(DataGenServerTest, ParentTableIsFoundByItsBoundNameAndFixedValuesAreTried)
{
    TfrmObject *form = connect("V13");
    ASSERT_NE(form, nullptr);
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral(R"(
rule regex: (?i)^\s*(use \[SalesDB\]\s*)?SELECT getdate\(\)\s*$
  result: '' datetime
  row: '2026-12-13 09:00:00.000'
rule regex: (?i)^\s*(use \[SalesDB\]\s*)?SELECT foo\s*$
  error: 207, 1, 16, 2, Invalid column name 'foo'.
)"),
                                     QStringLiteral("inline"), &error))
        << error.toStdString();
    TfrmDataGenerate g(form);
    g.Prepare(QStringLiteral("SalesDB"), QStringLiteral("dg"), QStringLiteral("Child2"));
    g.LoadColumns();
    // The foreign key's parent exists: its columns are read.
    QStringList columns;
    for (int i = 0; i < g.cmbColumn->count(); ++i)
        columns << g.cmbColumn->itemText(i);
    EXPECT_EQ(columns, (QStringList{QStringLiteral("PID"), QStringLiteral("Name")}));
    EXPECT_FALSE(g.TableExists(QStringLiteral("x; drop table y")));
    bool bound = false;
    for (const TdsLogEntry &e : server.log()) {
        EXPECT_FALSE(e.text.contains(QLatin1String("drop table y"))) << e.text.toStdString();
        bound = bound
                || (e.text.contains(QLatin1String("OBJECT_ID(@P1)"))
                    && e.params.contains(QLatin1String("x; drop table y")));
    }
    EXPECT_TRUE(bound);

    TColParams fixed;
    fixed.SetType = stVar;
    fixed.Variable = {QStringLiteral("getdate()")};
    EXPECT_EQ(g.TryFixedValue(fixed).Result, TDataGenFixedTrialResult::Runs);
    // The server's error for the statement itself, on its line after the
    // use line, comes through the driver as the value's fault.
    fixed.Variable = {QStringLiteral("foo")};
    const TDataGenFixedTrialResult trial = g.TryFixedValue(fixed);
    EXPECT_EQ(trial.Result, TDataGenFixedTrialResult::Invalid);
    EXPECT_TRUE(trial.Text.contains(QLatin1String("Invalid column name 'foo'."))) << trial.Text.toStdString();
}

// A run on the demo's dbo.Customers through the real driver: the server
// holds no transaction of the run's afterwards; with AutoTran off the next
// statement of a SQL window runs in autocommit, with it on it goes with
// AutoTran's BEGIN ahead of it, as after a SQL window's run.
TEST_F(DataGenServerTest, ARunLeavesTheSessionAsTheOptionSays)
{
    TfrmObject *form = connect("V13");
    ASSERT_NE(form, nullptr);
    TfrmDataGenerate g(form);
    ASSERT_NO_FATAL_FAILURE(showGenerator(g, QStringLiteral("dbo"), QStringLiteral("Customers"), false));
    QStringList boxes;
    AnswerModals poll(answerEveryBox(boxes));
    TFDConnection *connection = form->dmSQLServer->Connection;
    for (const bool autoTran : {false, true}) {
        SCOPED_TRACE(autoTran ? "AutoTran on" : "AutoTran off");
        zkOption.AutoTran = autoTran;
        form->dmSQLServer->ApplyAutoTran();
        boxes.clear();
        g.txtCount->setText(QStringLiteral("3"));
        server.clearLog();
        try {
            g.btnExecClick();
        } catch (const EAbort &) {
            ADD_FAILURE() << "stopped: " << boxes.join(QLatin1Char('|')).toStdString();
        }
        EXPECT_EQ(boxes.value(0), QStringLiteral("データを生成します。よろしいですか？"));
        EXPECT_FALSE(server.statements().filter(QStringLiteral("insert into [dbo].[Customers]")).isEmpty())
            << server.statements().join("\n---\n").toStdString();
        EXPECT_FALSE(connection->InTransaction());
        TFDQuery *q = form->OpenSQL(QStringLiteral("select @@trancount"));
        EXPECT_EQ(q->Fields(0)->AsInteger(), autoTran ? 1 : 0);
        q->Close();
    }
    if (connection->InTransaction())
        connection->Commit(TFDTestCommit::Key());
    zkOption.AutoTran = false;
}

// テスト in the generator, which is modal, with the user's work open in
// AutoTran's transaction: the work is committed before the test writes, and
// told at once inside the generator, naming the test, before any statement
// of the test has run; not once the window has closed.
TEST_F(DataGenServerTest, TheTestsCommitOfTheUsersWorkIsToldAsItHappens)
{
    TfrmObject *form = connect("V13");
    ASSERT_NE(form, nullptr);
    zkOption.AutoTran = true;
    form->dmSQLServer->ApplyAutoTran();
    const auto autoTranOff = qScopeGuard([] { zkOption.AutoTran = false; });
    TfrmDataGenerate g(form);
    g.setWindowModality(Qt::ApplicationModal);
    ASSERT_NO_FATAL_FAILURE(showGenerator(g, QStringLiteral("dbo"), QStringLiteral("Customers"), false));
    const QString work = QStringLiteral("update dbo.Customers set CustomerName = N'zk' where CustomerID = 1");
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: %1\n  rowcount: 1\n").arg(work),
                                     QStringLiteral("work"), &error))
        << error.toStdString();
    TFDConnection *connection = form->dmSQLServer->Connection;
    {
        TFDQuery user;
        user.SetConnection(connection);
        user.SetUserSql(true);
        user.ExecSQL(work);
    }
    ASSERT_EQ(server.fateOf(work), TdsLogEntry::Fate::Open);
    QStringList boxes;
    // Whether the test had sent anything of its own when each box showed.
    QList<bool> testStarted;
    AnswerModals poll([&](QWidget *w) {
        if (qobject_cast<TfrmDataGenerate *>(w))
            return false;
        testStarted << server.statements().join('\n').contains(QLatin1String("datagen_Customers"));
        return answerEveryBox(boxes)(w);
    });
    g.txtCount->setText(QStringLiteral("3"));
    g.txtRecord->setText(QStringLiteral("3"));
    try {
        g.btnTestClick();
    } catch (const std::exception &e) {
        ADD_FAILURE() << e.what() << "\n" << boxes.join(QLatin1Char('|')).toStdString();
    }
    const QString told = CommittedFirstText(QStringLiteral("データ生成のテスト"));
    ASSERT_EQ(boxes.size(), 2) << boxes.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("データ生成のテストを行い"))) << boxes[0].toStdString();
    EXPECT_EQ(boxes[1], told);
    EXPECT_EQ(testStarted, (QList<bool>{false, false}));
    EXPECT_FALSE(TFDConnection::NoticesPending());
    EXPECT_EQ(server.fateOf(work), TdsLogEntry::Fate::Committed);
    EXPECT_FALSE(server.statements().filter(QStringLiteral("datagen_Customers")).isEmpty())
        << server.statements().join("\n---\n").toStdString();
    g.close();
    if (connection->InTransaction())
        connection->Commit(TFDTestCommit::Key());
}

// dg.Calc through the real driver: its computed columns are read as such,
// offered "指定不可" alone, and no INSERT or UPDATE names them (the server
// refuses a statement that does, "default" for them included, as SQL Server
// does), so the table is filled and updated.
TEST_F(DataGenServerTest, AComputedColumnIsLeftOutOfTheInsertAndTheUpdate)
{
    TfrmObject *form = connect("V13");
    ASSERT_NE(form, nullptr);
    QStringList boxes;
    AnswerModals poll(answerEveryBox(boxes));
    TfrmDataGenerate g(form);
    ASSERT_NO_FATAL_FAILURE(showGenerator(g, QStringLiteral("dg"), QStringLiteral("Calc"), true));
    for (int row : {3, 4}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(g.Model.ColParams.at(size_t(row)).IsComputed);
        EXPECT_EQ(g.Model.OfferedSetTypes(row), QList<TSetType>{stInvalid});
        EXPECT_EQ(g.lstColumn->Item(row).SubItem(2), QStringLiteral("指定不可"));
    }
    g.txtCount->setText(QStringLiteral("3"));
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "insert");
        if (update)
            g.rdoUpdate->click();
        boxes.clear();
        server.clearLog();
        try {
            g.btnExecClick();
        } catch (const EAbort &) {
            ADD_FAILURE() << "stopped: " << boxes.join(QLatin1Char('|')).toStdString();
        }
        EXPECT_EQ(boxes, QStringList{update ? QStringLiteral("データを更新します。よろしいですか？")
                                            : QStringLiteral("データを生成します。よろしいですか？")});
        const QString verb = update ? QStringLiteral("UPDATE ") : QStringLiteral("insert into ");
        int written = 0;
        for (const auto &[text, fate] : server.statementFates()) {
            if (!text.startsWith(verb))
                continue;
            EXPECT_FALSE(text.contains(QStringLiteral("Total")) || text.contains(QStringLiteral("Label")))
                << text.toStdString();
            written += fate == TdsLogEntry::Fate::Committed;
        }
        EXPECT_GE(written, 2) << server.statements().join("\n---\n").toStdString();
    }
    g.close();
    if (form->dmSQLServer->Connection->InTransaction())
        form->dmSQLServer->Connection->Commit(TFDTestCommit::Key());
}

// The demo's dbo.Orders through the real driver: OrderDate (a NOT NULL
// date) set to "未指定" in update mode, as its note advises for masking, then
// normal or parent-table mode again. Every INSERT leaves the identity key
// OrderID out (update mode made it "未指定", which the server refuses as an
// explicit identity value), and the dates sent run from today, never from
// 1899-12-30.
TEST_F(DataGenServerTest, BackFromUpdateModeTheInsertLeavesTheIdentityOutAndDatesStartToday)
{
    TfrmObject *form = connect("V13");
    ASSERT_NE(form, nullptr);
    QStringList boxes;
    AnswerModals poll(answerEveryBox(boxes));
    const QDate today = QDate::currentDate();
    const QRegularExpression date(QStringLiteral("N'(\\d{4}-\\d{2}-\\d{2})"));
    for (const bool parent : {false, true}) {
        SCOPED_TRACE(parent ? "update, then parent table" : "update, then normal");
        TfrmDataGenerate g(form);
        ASSERT_NO_FATAL_FAILURE(showGenerator(g, QStringLiteral("dbo"), QStringLiteral("Orders"), true));
        g.rdoUpdate->click();
        g.SelectRow(2);
        ASSERT_EQ(g.lstColumn->Item(2).Caption, QStringLiteral("OrderDate"));
        g.lstColumnKeyDown(Qt::Key_Delete);
        ASSERT_EQ(g.Model.ColParams.at(2).SetType, stNone);
        (parent ? g.rdoMaster : g.rdoNormal)->click();
        // CustomerID left its parent rule for a sequence, which wants a step.
        ASSERT_EQ(g.Model.ColParams.at(1).SetType, stSeqNum);
        g.Model.ColParams[1].Marume = 1;
        g.txtCount->setText(QStringLiteral("3"));
        g.txtCountFrom->setText(QStringLiteral("1"));
        g.txtCountTo->setText(QStringLiteral("1"));
        boxes.clear();
        server.clearLog();
        try {
            g.btnExecClick();
        } catch (const EAbort &) {
            ADD_FAILURE() << "stopped: " << boxes.join(QLatin1Char('|')).toStdString();
        }
        int inserts = 0;
        for (const TdsLogEntry &e : server.log()) {
            if (!e.text.startsWith(QStringLiteral("insert into [dbo].[Orders]")))
                continue;
            EXPECT_FALSE(e.text.contains(QStringLiteral("[OrderID]"))) << e.text.toStdString();
            // The prepare carries no values; each row's execution does.
            if (e.params.isEmpty())
                continue;
            ++inserts;
            const QRegularExpressionMatch m = date.match(e.params);
            ASSERT_TRUE(m.hasMatch()) << e.params.toStdString();
            const QDate sent = QDate::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd"));
            EXPECT_TRUE(sent >= today && sent <= today.addMonths(1)) << e.params.toStdString();
        }
        EXPECT_GE(inserts, 3) << server.statements().join("\n---\n").toStdString();
        g.close();
    }
    if (form->dmSQLServer->Connection->InTransaction())
        form->dmSQLServer->Connection->Commit(TFDTestCommit::Key());
}

// A key typed in the generator (a modal window) while its 実行 waits on
// the server, the insert going on, stopped with ESC or refused: the run
// ends as it must, the key reaches its field after it (or goes with the
// ESC), and the window's own 終了 closes it at once, as the user clicks it.
struct TRunEnding
{
    const char *name;
    const char *choose;
    bool escape;
};

const TRunEnding kRunEndings[] = {
    {"GoesOn", "exec zk_case_on", false},
    {"StoppedWithEsc", "exec zk_case_esc", true},
    {"Refused", "exec zk_case_refused", false},
};

class DataGenRunKeyTest : public DataGenServerTest
{
protected:
    void run(const char *name);
};

void DataGenRunKeyTest::run(const char *name)
{
    TfrmObject *form = connect("V13");
    ASSERT_NE(form, nullptr);
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral(R"(
rule exact: exec zk_case_on
  clear: case esc
  clear: case refused
  rowcount: 0
rule exact: exec zk_case_esc
  clear: case refused
  set: case esc
  rowcount: 0
rule exact: exec zk_case_refused
  clear: case esc
  set: case refused
  rowcount: 0
rule contains: insert into [dbo].[Customers]
  if: case esc
  delay: 30000
  rowcount: 3
rule contains: insert into [dbo].[Customers]
  if: case refused
  delay: 400
  error: 547, 0, 16, 1, The INSERT statement conflicted with the CHECK constraint.
rule contains: insert into [dbo].[Customers]
  delay: 400
  rowcount: 3
)"),
                                     QStringLiteral("held"), &error))
        << error.toStdString();
    const TRunEnding &c = *std::find_if(std::begin(kRunEndings), std::end(kRunEndings),
                                        [name](const TRunEnding &e) { return qstrcmp(e.name, name) == 0; });
    {
        form->dmSQLServer->Connection->ExecSQL(QString::fromUtf8(c.choose));
        server.clearLog();
        TfrmDataGenerate g(form);
        g.Prepare(QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("Customers"));
        g.LoadColumns();
        QStringList boxes;
        AnswerModals poll(answerEveryBox(boxes));
        g.txtCount->setText(QStringLiteral("3"));
        enum class Step { Open, Running, Typed, Closing } step = Step::Open;
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!g.isVisible() || TDBWait::IsWaiting() != (step == Step::Running))
                return;
            switch (step) {
            case Step::Open:
                step = Step::Running;
                // From the loop, not from inside this look.
                QTimer::singleShot(0, &g, [&g] { QTest::mouseClick(g.btnExec, Qt::LeftButton); });
                break;
            case Step::Running:
                if (server.heldStatements().filter(QStringLiteral("insert into [dbo].[Customers]")).isEmpty())
                    return;
                QTest::keyClick(g.txtCount, Qt::Key_A);
                if (c.escape)
                    QTest::keyClick(&g, Qt::Key_Escape);
                step = Step::Typed;
                break;
            case Step::Typed:
                if (!TInputQueue::IsEmpty())
                    return;
                step = Step::Closing;
                QTest::mouseClick(g.btnExit, Qt::LeftButton);
                break;
            case Step::Closing: break;
            }
        });
        look.start();
        // Never the test's hang: a window that took no click in 10 s is closed.
        bool closedByTest = false;
        QTimer::singleShot(c.escape ? 40000 : 10000, &g, [&] {
            closedByTest = true;
            g.reject();
        });
        // Opened as the user opens it: from the event loop, its own loop
        // inside that event.
        bool done = false;
        QTimer::singleShot(0, &g, [&] {
            g.exec();
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
        EXPECT_FALSE(closedByTest) << "the generator took no click; steps done: " << int(step)
                                   << "; boxes: " << boxes.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(step, Step::Closing);
        EXPECT_FALSE(server.statements().filter(QStringLiteral("insert into [dbo].[Customers]")).isEmpty());
        // A run stopped or refused keeps none of its rows, and says so.
        const bool kept = !c.escape && qstrcmp(c.name, "Refused") != 0;
        for (const auto &[text, fate] : server.statementFates()) {
            if (text.startsWith(QStringLiteral("insert into [dbo].[Customers]"))) {
                EXPECT_EQ(fate == TdsLogEntry::Fate::Committed, kept) << text.toStdString();
            }
        }
        // The question before the run, then only a refusal's box.
        ASSERT_EQ(boxes.size(), kept || c.escape ? 1 : 2) << boxes.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(boxes.first(), QStringLiteral("データを生成します。よろしいですか？"));
        if (boxes.size() == 2) {
            EXPECT_TRUE(
                boxes.last().startsWith(QStringLiteral("データ生成中にエラーが発生したため、処理を中止しました。")))
                << boxes.last().toStdString();
        }
        if (form->dmSQLServer->Connection->InTransaction())
            form->dmSQLServer->Connection->Rollback();
    }
}

// The run's three endings, each on a connection of its own.
TEST_F(DataGenRunKeyTest, AKeyTypedDuringARunThatGoesOnLeavesTheWindowAnswering)
{
    run("GoesOn");
}

TEST_F(DataGenRunKeyTest, AKeyTypedDuringARunStoppedWithEscLeavesTheWindowAnswering)
{
    run("StoppedWithEsc");
}

TEST_F(DataGenRunKeyTest, AKeyTypedDuringARefusedRunLeavesTheWindowAnswering)
{
    run("Refused");
}

} // namespace
