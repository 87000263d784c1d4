/*
 * Drives the lock monitor window over a real connection to a test server started by the test
 * itself, and checks both what the window sends and what it shows. The fixture loads canned
 * answers, starts the server and opens a connection window. The test then opens the monitor,
 * changes the selected row and runs the statistics, reading the server's log after each step. The
 * log is shared by the sessions, so a step clears it first and then picks its statements by
 * connection number.
 */
#include "tools/flock.h"

#include "connection/testhelpers.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkoption.h"
#include "tds/tdsserver.h"

#include <QAction>
#include <QFile>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The lock monitor through the real driver against the test server. Process
// ids are 50 + the connection's number: the connection window is 51, the
// opening's monitor logon 52.
const char *const kLockRules = R"(
rule contains: from master.dbo.syslockinfo l with (NOLOCK)
  result: req_spid smallint, loginname nvarchar(128), hostname nvarchar(128), program_name nvarchar(128), cmd nchar(32), objectname nvarchar(128), rsc_type tinyint, req_mode tinyint, blocked smallint, '' int, '' nvarchar(128)
  row: 51, N'zkdemo', N'DEV-PC01', N'zekalon', N'SELECT', NULL, 2, 3, 0, 0, N'SalesDB'
  row: 52, N'zkdemo', N'DEV-PC01', N'zekalon', N'SELECT', NULL, 2, 3, 0, 0, N'master'
  row: 60, N'sales_app', N'APPSRV01', N'Order.exe', N'UPDATE', N'受注', 7, 4, 61, 1200, N'SalesDB'
  row: 61, N'batch', N'APPSRV02', N'Batch.exe', N'UPDATE', N'受注', 5, 8, 0, 5, N'SalesDB'
rule exact: dbcc inputbuffer (60)
  result: EventType nvarchar(30), Parameters smallint, EventInfo nvarchar(4000)
  row: N'Language Event', 0, N'update dbo.受注 set 数量 = 1'
rule exact: dbcc inputbuffer (61)
  result: EventType nvarchar(30), Parameters smallint, EventInfo nvarchar(4000)
  row: N'Language Event', 0, N'exec dbo.usp_Batch'
rule regex: lock0 .* lock1 .*order by 3 desc, 4$
  result: EventName nvarchar(30), ObjectName nvarchar(128), LockCount int, FirstStartDate datetime, LastStartDate datetime, Average bigint, IsDeadLock int
  row: N'ロック:取得', N'受注', 120, '2026-12-13 09:00:00', '2026-12-13 09:10:00', 2500, 0
  row: N'ロック:取得', NULL, 30, '2026-12-13 09:00:00', '2026-12-13 09:10:00', 100, 0
  row: N'デッドロック', N'受注', 2, '2026-12-13 09:05:00', '2026-12-13 09:06:00', 0, 1
)";

// TrcOption is global and outlives a test, so its two fields are kept here and put back in
// TearDown.
class LockServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        savedPath = TrcOption.Path;
        savedClient = TrcOption.ClientPath;
        ASSERT_TRUE(dir.isValid());
        // The folder is listed with its closing slash; the test later expects the file names
        // directly behind it.
        TrcOption.Path = QStringList{dir.path() + QLatin1Char('/')};
        TrcOption.ClientPath.clear();
        // The files only have to exist. Their one byte is never read as a trace here, since the
        // statistics answer comes from the server's rules.
        for (const char *name : {"trace1.trc", "trace2.trc"}) {
            QFile file(dir.path() + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
    }
    void TearDown() override
    {
        TrcOption.Path = savedPath;
        TrcOption.ClientPath = savedClient;
        // The main window comes from the base fixture, while server and dir are members here and
        // would be destroyed before it. Resetting it now closes the windows while the server still
        // runs.
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    // Returns null after recording the failure, because an ASSERT cannot be used in a function
    // that returns a value; the caller has to check.
    TfrmObject *connect()
    {
        QString error;
        // The chain stops at the first step that fails, so error holds that step's message. Port 0
        // lets the system pick a free port, read back below through port().
        if (!server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)
            || !server.loadRulesText(kLockRules, "lock", &error) || !server.start(0, &error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        auto *form =
            new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                           QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        processEvents();
        // Drops what opening the connection window sent, so the first log read by the test starts
        // with the monitor.
        server.clearLog();
        return form;
    }
    // Statements of one connection since the last clearLog(), trimmed so that they can be compared
    // whole. The SET TEXTSIZE batches are left out.
    QStringList statementsOf(int connection) const
    {
        QStringList out;
        for (const TdsLogEntry &e : server.log())
            if (e.connection == connection && (e.kind == TdsLogEntry::Batch || e.kind == TdsLogEntry::Rpc)
                && !e.text.startsWith("SET TEXTSIZE"))
                out << e.text.trimmed();
        return out;
    }
    // Connection numbers of the logins since the last clearLog(), in log order; a reused session
    // adds nothing.
    QList<int> logons() const
    {
        QList<int> out;
        for (const TdsLogEntry &e : server.log())
            if (e.kind == TdsLogEntry::Login)
                out << e.connection;
        return out;
    }

    TdsServer server;
    QTemporaryDir dir;
    QStringList savedPath;
    QString savedClient;
};

TEST_F(LockServerTest, LocksOfOthersOwnProcessBlueTheLastStatementsAndTheStatistics)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    ASSERT_EQ(form->SPID, 51);
    TfrmLock *w = TfrmLock::ShowWindow(form, QString());
    processEvents();
    // The monitor logs on once for itself, as connection 2, and so is process 52.
    ASSERT_EQ(logons(), QList<int>{2});
    const QStringList sent = statementsOf(2);
    ASSERT_EQ(sent.size(), 3) << sent.join("\n").toStdString();
    EXPECT_EQ(sent[0], "select @@SPID");
    EXPECT_EQ(sent[1], "select SERVERPROPERTY('productversion')");
    EXPECT_TRUE(sent[2].contains("object_name(l.rsc_objid, l.rsc_dbid)"));

    // The monitor's own locks (52) are left out; the window's own are blue.
    ASSERT_EQ(w->lstLock->ItemCount(), 3);
    // The id is padded to eight characters, six blanks before 51.
    EXPECT_EQ(w->lstLock->Item(0).Caption, "      51");
    // The first four subitems are skipped. Resource type 7 reads KEY, mode 4 reads 更新, and the
    // blocker 61 and the wait of 1200 follow.
    EXPECT_EQ(w->lstLock->Item(1).SubItems.mid(4), (QStringList{"受注", "KEY", "更新", "61", "1200"}));
    // Type 5 reads TABLE and mode 8 the exclusive intent; a blocker of 0 is shown as an empty
    // text.
    EXPECT_EQ(w->lstLock->Item(2).SubItems.mid(4), (QStringList{"受注", "TABLE", "排他ｲﾝﾃﾝﾄ", "", "5"}));
    QStyleOptionViewItem option;
    option.palette = w->palette();
    bool defaultDraw = true;
    // The handler is called directly, without a painter, since only the palette it leaves in the
    // option is looked at.
    w->lstLock->OnCustomDrawItem(nullptr, option, 0, defaultDraw);
    EXPECT_EQ(option.palette.color(QPalette::Text), QColor(0, 0, 255));

    // One logon per change: the row left, then the row chosen.
    server.clearLog();
    w->lstLock->SetSelected(1, true);
    processEvents();
    ASSERT_EQ(logons(), QList<int>{3});
    EXPECT_EQ(statementsOf(3), QStringList{"dbcc inputbuffer (60)"});
    server.clearLog();
    // ClearAndSelect drops row 1 and takes row 2 in one change, which therefore costs one logon
    // but sends both statements.
    w->lstLock->ReportView()->selectionModel()->select(w->lstLock->Model()->index(2, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    processEvents();
    ASSERT_EQ(logons(), QList<int>{4});
    EXPECT_EQ(statementsOf(4), (QStringList{"dbcc inputbuffer (60)", "dbcc inputbuffer (61)"}));
    // Only the answer for process 61 stays in the list; that of the row left is not kept beside
    // it.
    ASSERT_EQ(w->lstCursor->ItemCount(), 1);
    EXPECT_EQ(w->lstCursor->Item(0).Caption, "exec dbo.usp_Batch");

    // The statistics of both files on the connection window's session.
    w->pagObject->setCurrentWidget(w->tabStats);
    processEvents();
    server.clearLog();
    // Brings the action's enabled state up to date for the new page; trigger() does nothing on a
    // disabled action.
    w->actList->UpdateActions();
    w->actExec->trigger();
    processEvents();
    // Connection 1 is the connection window's own session. Both files are read by a single
    // statement, hence one match.
    const QStringList stats = statementsOf(1).filter("Sum(LockCount)");
    ASSERT_EQ(stats.size(), 1);
    EXPECT_TRUE(stats[0].contains("gettable(N'" + dir.path() + "/trace1.trc', 1) lock0 "));
    EXPECT_TRUE(stats[0].contains("gettable(N'" + dir.path() + "/trace2.trc', 1) lock1 "));
    ASSERT_EQ(w->lstLockStats->ItemCount(), 2) << "the lock without a name here is dropped";
    // The average of 2500 is shown in thousands, as 2.
    EXPECT_EQ(w->lstLockStats->Item(0).SubItem(4), "2");
    EXPECT_EQ(w->lstLockStats->Item(1).SubItem(0), "デッドロック");
    QStyleOptionViewItem dead;
    dead.palette = w->palette();
    // Row 1 carries the deadlock flag 1 and must come out red, from a fresh option so that the
    // blue set earlier cannot leak in.
    w->lstLockStats->OnCustomDrawItem(nullptr, dead, 1, defaultDraw);
    EXPECT_EQ(dead.palette.color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_TRUE(ShownExceptions().isEmpty());
}

} // namespace
