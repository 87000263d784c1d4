#include "admin/fdb.h"

#include "connection/testhelpers.h"
#include "controls/zkgrid.h"
#include "connection/fddlexec.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "platform/db/db.h"
#include "editors/fobjecteditor.h"
#include "tds/tdsserver.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QPushButton>

// The database editor's compile road through the real driver against the
// test server, AutoTran on.

namespace {

class DatabaseEditorServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        savedOption = zkOption;
        zkOption.AutoTran = true;
        zkOption.KeepAliveEnabled = false;
        zkOption.UseLowerName = false;
        savedServices = EditorServices();
        EditorServices().Message = [](const QString &, int) { return IDOK; };
        EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) {
            return true;
        };
        EditorServices().Execute = [](TfrmObject *owner, const QStringList &sql) { owner->ExecuteSQL(sql, false); };
        // The script runs here, not in a run window whose count would be read.
        EditorServices().FailedBatches = [] { return 0; };
        EditorServices().SaveAfter = [this](TfrmObject *, const QString &, const QString &, const QString &name, int) {
            saved << name;
        };
    }
    void TearDown() override
    {
        main.reset();
        EditorServices() = savedServices;
        zkOption = savedOption;
        ShownMainWindowTest::TearDown();
    }
    // The demo catalogue with the Sales database, the given answers to the
    // compile's batches, and a connection window on it.
    TfrmObject *connect(const QString &batches)
    {
        QString error;
        if (!server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)
            || !server.loadRules(ZK_FIXTURES_DIR "/editors/database_sales.rules", &error)
            || !server.loadRulesText(batches, QStringLiteral("batches"), &error) || !server.start(0, &error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        return new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
    }
    Tfrmdb *newDatabase(TfrmObject *form)
    {
        Tfrmdb *w = TfrmObjectEditor::Open<Tfrmdb>(form, QString(), QString(), QString());
        w->txtName->setText(QStringLiteral("Sales"));
        w->grdFile->SetCells(3, 1, QStringLiteral("100"));
        w->grdFile->SetCells(3, 2, QStringLiteral("10"));
        w->cmbUser->setCurrentText(QStringLiteral("sa"));
        return w;
    }
    // The position of the first logged batch or transaction request holding
    // `what`; -1 when none does.
    int at(const QString &what) const
    {
        const QList<TdsLogEntry> log = server.log();
        for (int i = 0; i < log.size(); ++i)
            if (log[i].text.contains(what))
                return i;
        return -1;
    }
    QString logText() const
    {
        QStringList lines;
        for (const TdsLogEntry &e : server.log())
            lines << e.text;
        return lines.join(QStringLiteral("\n---\n"));
    }

    TdsServer server;
    TzkOption savedOption;
    TEditorServices savedServices;
    QStringList saved;
};

TEST_F(DatabaseEditorServerTest, NewDatabaseCommitsRunsRestartsReloadsAndRefreshesTheTree)
{
    // Sales is free until the run makes it.
    TfrmObject *form = connect(QStringLiteral("rule regex: (?s)^(CREATE DATABASE|EXEC|IF|ALTER DATABASE|USE )\n"
                                              "  rowcount: 0\n"
                                              "rule contains: from master.dbo.sysdatabases where name =\n"
                                              "  params: N'Sales'$\n"
                                              "  result: c sql_variant\n"));
    ASSERT_TRUE(form);
    Tfrmdb *w = newDatabase(form);
    EditorServices().Execute = [this](TfrmObject *owner, const QStringList &sql) {
        server.loadRulesText(QStringLiteral("rule contains: from master.dbo.sysdatabases where name =\n"
                                            "  params: N'Sales'$\n  result: c sql_variant\n  row: 'Japanese_CI_AS'\n"));
        owner->ExecuteSQL(sql, false);
    };
    server.clearLog();
    w->Compile();
    EXPECT_FALSE(w->IsNew());
    EXPECT_EQ(saved, QStringList{QStringLiteral("Sales")});
    const int commit = at(QStringLiteral("COMMIT"));
    const int create = at(QStringLiteral("CREATE DATABASE Sales"));
    const int begin = at(QStringLiteral("BEGIN TRAN"));
    const int reload = at(QStringLiteral("select  fileid"));
    ASSERT_GE(commit, 0) << logText().toStdString();
    EXPECT_LT(commit, create);
    EXPECT_LT(create, begin);
    EXPECT_LT(begin, reload) << logText().toStdString();
    // A database is made outside any transaction: the server keeps every
    // statement of the run, AutoTran's transaction starting only after it.
    // (A statement under a condition the test server cannot work out did
    // nothing there.)
    const QList<TdsLogEntry> run = server.log().mid(commit + 1, begin - commit - 1);
    for (const TdsLogEntry &e : run) {
        if ((e.kind == TdsLogEntry::Batch || e.kind == TdsLogEntry::Rpc)
            && !e.text.trimmed().startsWith(QLatin1String("IF "), Qt::CaseInsensitive)) {
            EXPECT_EQ(e.fate, TdsLogEntry::Fate::Committed) << e.text.toStdString();
        }
    }
    // The connection's tree is read again after the reload.
    bool treeRead = false;
    const QList<TdsLogEntry> log = server.log();
    for (int i = reload; i < log.size(); ++i)
        treeRead = treeRead || log[i].text.contains(QLatin1String("productversion"), Qt::CaseInsensitive);
    EXPECT_TRUE(treeRead) << logText().toStdString();
}

TEST_F(DatabaseEditorServerTest, AFailingBatchStopsBeforeTheSourceIsSaved)
{
    // The server has no database Sales: its collation reads no row.
    TfrmObject *form = connect(QStringLiteral("rule contains: from master.dbo.sysdatabases where name =\n"
                                              "  result: c sql_variant\n"
                                              "rule regex: (?s)^CREATE DATABASE\n"
                                              "  error: 1802, 1, 16, 1, CREATE DATABASE failed.\n"
                                              "rule regex: (?s)^(EXEC|IF|ALTER DATABASE|USE )\n"
                                              "  rowcount: 0\n"));
    ASSERT_TRUE(form);
    Tfrmdb *w = newDatabase(form);
    server.clearLog();
    EXPECT_ANY_THROW(w->Compile());
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_TRUE(w->IsNew());
    // Nothing after the failed batch ran, and the transaction was started again.
    EXPECT_LT(at(QStringLiteral("ALTER DATABASE")), 0) << logText().toStdString();
    EXPECT_GT(at(QStringLiteral("BEGIN TRAN")), at(QStringLiteral("CREATE DATABASE Sales")));
    EXPECT_TRUE(form->dmSQLServer->Connection->InTransaction());
}

TEST_F(DatabaseEditorServerTest, ARunStoppedAfterAnAddFileIsFinishedBySendingOnlyWhatIsMissing)
{
    TfrmObject *form = connect(QStringLiteral("rule contains: ADD FILE  ( NAME = N'Sales_3'\n"
                                              "  error: 5149, 1, 16, 1, There is not enough space on the disk.\n"
                                              "rule regex: (?s)^(ALTER DATABASE|USE )\n"
                                              "  rowcount: 0\n"));
    ASSERT_TRUE(form);
    Tfrmdb *w = TfrmObjectEditor::Open<Tfrmdb>(form, QString(), QStringLiteral("sa"), QStringLiteral("Sales"));
    TzkStringGrid *f = w->grdFile;
    const int entry = f->RowCount() - 1;
    f->SetRowCount(entry + 3);
    f->SetRows(entry, {"Sales_2", "データ", "FG1", "5", "D:\\Data\\", "", "128", "1", "-1"});
    f->SetRows(entry + 1, {"Sales_3", "データ", "FG1", "5", "D:\\Data\\", "", "128", "1", "-1"});
    f->SetRows(entry + 2, QStringList(9));
    w->cmbBkMode->setCurrentIndex(0);
    w->SetModified(true);
    QStringList said;
    EditorServices().Message = [&said](const QString &text, int) {
        said << text;
        return IDOK;
    };
    EditorServices().FailedBatches = [] { return 0; };
    EditorServices().Execute = [this](TfrmObject *owner, const QStringList &sql) {
        try {
            owner->ExecuteSQL(sql, false);
        } catch (...) {
            // What the server holds after the run: Sales_2 was added.
            server.loadRulesText(QStringLiteral(R"(
rule regex: ^\s*select\s+fileid
  result: fileid smallint, group_name nvarchar(128), size int, maxsize int, growth int, persentgrowth int, name nchar(128), filename nchar(260), filekind int
  row: 1, N'PRIMARY', 12800, -1, 128, 1, N'Sales', N'C:\SQL\DATA\Sales.mdf', 0
  row: 3, N'FG1', 100, 25600, 10, 2, N'Sales_fg1', N'C:\SQL\DATA\Sales_fg1.ndf', 0
  row: 2, NULL, 1024, 268435456, 0, 1, N'Sales_log', N'C:\SQL\LOG\Sales_log.ldf', 1
  row: 4, N'FG1', 640, -1, 128, 1, N'Sales_2', N'D:\Data\Sales_2.ndf', 0
)"));
            throw;
        }
    };
    server.clearLog();
    EXPECT_ANY_THROW(w->Compile());
    EXPECT_GE(at(QStringLiteral("ADD FILE  ( NAME = N'Sales_2'")), 0) << logText().toStdString();
    // What the second 作成 leaves out: the file the server kept.
    EXPECT_EQ(server.fateOf(QStringLiteral("ADD FILE  ( NAME = N'Sales_2'")), TdsLogEntry::Fate::Committed);
    EXPECT_LT(at(QStringLiteral("SET RECOVERY FULL")), 0) << "nothing after the refused statement";
    ASSERT_FALSE(said.isEmpty());
    EXPECT_TRUE(said.last().contains("NAME = N'Sales_3'")) << said.last().toStdString();
    EXPECT_TRUE(said.last().contains("SET RECOVERY FULL"));
    EXPECT_TRUE(form->dmSQLServer->Connection->InTransaction()) << "AutoTran's transaction is back";

    // The disk has room now: the second 作成 sends the rest and nothing twice.
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: ADD FILE  ( NAME = N'Sales_3'\n  rowcount: 0\n")));
    server.clearLog();
    w->Compile();
    QStringList alters;
    for (const QString &s : server.statements())
        if (s.contains(QLatin1String("ALTER DATABASE")))
            alters << s.trimmed();
    EXPECT_EQ(alters, (QStringList{"ALTER DATABASE Sales ADD FILE  ( NAME = N'Sales_3', FILENAME = "
                                   "N'D:\\Data\\Sales_3.ndf', SIZE = 5120KB, MAXSIZE = UNLIMITED, FILEGROWTH = "
                                   "1024KB) TO FILEGROUP FG1",
                                   "ALTER DATABASE Sales SET RECOVERY FULL"}));
    EXPECT_FALSE(w->Modified());
}
TEST_F(DatabaseEditorServerTest, ATakenNameIsRefusedBeforeAnythingIsSentAndThatDatabaseStaysUntouched)
{
    // The server holds a database Sales and refuses its CREATE as SQL Server
    // does; the rest of a creation script would go through, to that Sales.
    TfrmObject *form = connect(QStringLiteral("rule regex: (?s)^\\s*CREATE DATABASE \\[?Sales\\]?\\s\n"
                                              "  error: 1801, 3, 16, 1, Database 'Sales' already exists. Choose a "
                                              "different database name.\n"
                                              "rule regex: (?s)^(EXEC|IF|ALTER DATABASE|USE )\n"
                                              "  rowcount: 0\n"));
    ASSERT_TRUE(form);
    Tfrmdb *w = newDatabase(form);
    // A data file of the user's own beside the two the name gave.
    TzkStringGrid *f = w->grdFile;
    const int entry = f->RowCount() - 1;
    f->SetRowCount(entry + 2);
    f->SetRows(entry, {"MyNewData", "データ", "PRIMARY", "5", "D:\\Data\\", "", "128", "1", "-1"});
    f->SetRows(entry + 1, QStringList(9));
    w->cmbBkMode->setCurrentIndex(1);
    QStringList said;
    EditorServices().Message = [&said](const QString &text, int) {
        said << text;
        return IDOK;
    };
    // What follows the name's look-up, the reads of the connection's tree
    // and the start of AutoTran's transaction left out.
    const auto afterLookUp = [this] {
        QStringList out;
        bool past = false;
        for (const QString &s : server.statements()) {
            const QString t = s.trimmed();
            if (past && !t.startsWith(QLatin1String("BEGIN TRAN"), Qt::CaseInsensitive)
                && !t.startsWith(QLatin1String("select "), Qt::CaseInsensitive))
                out << t;
            past = past || s.contains(QLatin1String("from master.dbo.sysdatabases where name"));
        }
        return out;
    };
    // A run that stops at the refusal, and one that goes on past it as 継続
    // or the error box unticked does.
    for (const bool goesOn : {false, true}) {
        SCOPED_TRACE(goesOn ? "the run goes on past a refusal" : "the run stops at a refusal");
        EditorServices().Execute = [goesOn](TfrmObject *owner, const QStringList &sql) {
            owner->ExecuteSQL(sql, goesOn);
        };
        server.clearLog();
        said.clear();
        EXPECT_THROW(w->Compile(), EAbort);
        EXPECT_TRUE(w->IsNew());
        EXPECT_TRUE(w->txtName->isEnabled());
        EXPECT_EQ(w->windowTitle(), QStringLiteral("データベース - 新規"));
        EXPECT_EQ(f->Cells(0, entry), "MyNewData") << "what was typed stays";
        EXPECT_EQ(w->cmbBkMode->currentIndex(), 1);
        EXPECT_EQ(said, QStringList{"データベース「Sales」は既に存在するため、作成されていません。"
                                    "入力した値はそのままです。"});
        EXPECT_EQ(afterLookUp(), QStringList()) << logText().toStdString();
        const QRegularExpression sales(QStringLiteral("\\bSales\\b"));
        for (const QString &s : server.committedStatements())
            EXPECT_FALSE(s.contains(sales)) << s.toStdString();
    }
    EXPECT_TRUE(form->dmSQLServer->Connection->InTransaction()) << "AutoTran's transaction is back";
}

TEST_F(DatabaseEditorServerTest, ALinkLostDuringTheCreateTakesTheDatabaseThereNowWhenItsNameWasFree)
{
    for (const bool reconnects : {true, false}) {
        SCOPED_TRACE(reconnects ? "the connection logs on again" : "the link stays down");
        TearDown();
        SetUp();
        // Part of an answer, then the link goes: the statement may have run.
        TfrmObject *form = connect(QStringLiteral("rule regex: (?s)^CREATE DATABASE\n"
                                                  "  message: 1802, 1, 10, The CREATE DATABASE process has begun.\n"
                                                  "  drop\n"
                                                  "rule regex: (?s)^(EXEC|IF|ALTER DATABASE|USE )\n"
                                                  "  rowcount: 0\n"));
        ASSERT_TRUE(form);
        form->dmSQLServer->Connection->SetAutoReconnect(reconnects);
        Tfrmdb *w = newDatabase(form);
        w->txtName->setText(QStringLiteral("Sales9"));
        EditorServices().Execute = [this](TfrmObject *owner, const QStringList &sql) {
            try {
                owner->ExecuteSQL(sql, false);
            } catch (...) {
                // The CREATE went through before the link went down.
                server.loadRulesText(QStringLiteral("rule contains: from master.dbo.sysdatabases where name =\n"
                                                    "  params: N'Sales9'$\n"
                                                    "  result: c sql_variant\n"
                                                    "  row: 'Japanese_CI_AS'\n"));
                throw;
            }
        };
        server.clearLog();
        EXPECT_THROW(w->Compile(), EDBError);
        if (reconnects) {
            EXPECT_FALSE(w->IsNew()) << logText().toStdString();
            EXPECT_EQ(w->windowTitle(),
                      QStringLiteral("データベース - sa.Sales9 @ 127.0.0.1,%1.SalesDB").arg(server.port()));
            EXPECT_GE(at(QStringLiteral("select  fileid")), 0) << "the window reads the database it made";
        } else {
            // Nothing can be asked: the lost link is told, what was typed stays.
            EXPECT_TRUE(w->IsNew());
            EXPECT_EQ(w->txtName->text(), "Sales9");
        }
    }
}

// Another connection takes the name between the window's look-up and its
// CREATE DATABASE, which the server refuses (1801, the demo's RaceDB). The
// run ends at that batch whether the user would go on (継続) or the error
// box is unticked: nothing is sent to the other connection's database, and
// the window stays new although a database of its name is there now.
TEST_F(DatabaseEditorServerTest, ACreateRefusedAfterAFreeLookUpEndsTheRunAndIsNotAdopted)
{
    for (const bool unticked : {false, true}) {
        SCOPED_TRACE(unticked ? "the error box unticked" : "継続 pressed");
        // A session of its own: the other connection's database is there
        // once the CREATE was refused.
        TearDown();
        SetUp();
        // The demo's refusal of RaceDB's CREATE marks the name taken.
        TfrmObject *form = connect(QStringLiteral("rule contains: from master.dbo.sysdatabases where name =\n"
                                                  "  params: N'RaceDB'$\n"
                                                  "  if: RaceDB taken\n"
                                                  "  result: c sql_variant\n"
                                                  "  row: 'Japanese_CI_AS'\n"
                                                  "rule regex: (?s)^(EXEC|IF|ALTER DATABASE|USE )\n"
                                                  "  rowcount: 0\n"));
        ASSERT_TRUE(form);
        // The real run window, driven as the user would.
        EditorServices().Execute = savedServices.Execute;
        EditorServices().FailedBatches = savedServices.FailedBatches;
        TRunWindowUser user({.Untick = unticked, .AtPause = TRunPause::GoOn});
        QStringList said;
        EditorServices().Message = [&said](const QString &text, int) {
            said << text;
            return IDOK;
        };
        Tfrmdb *w = newDatabase(form);
        w->txtName->setText(QStringLiteral("RaceDB"));
        server.clearLog();
        EXPECT_THROW(w->Compile(), EAbort);
        EXPECT_EQ(user.Pauses(), 0);
        const QStringList sent = server.statements();
        qsizetype create = -1;
        for (qsizetype i = 0; i < sent.size() && create < 0; ++i)
            if (sent[i].contains(QLatin1String("CREATE DATABASE")))
                create = i;
        ASSERT_GE(create, 0) << logText().toStdString();
        for (const QString &s : sent.mid(create + 1))
            EXPECT_FALSE(s.contains(QLatin1String("RaceDB"))) << s.toStdString();
        EXPECT_TRUE(w->IsNew());
        EXPECT_EQ(w->windowTitle(), QStringLiteral("データベース - 新規"));
        EXPECT_EQ(said, QStringList{"データベースは作成されていません。入力した値はそのままです。"});
        w->SetModified(false);
        w->close();
        processEvents();
        TfrmDDLExec::WaitProc();
    }
}

} // namespace
