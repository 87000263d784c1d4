// The SQL capture window on the scripted backend with the demo catalogue:
// its rows, their sort, the one-window rule, the trace on close, and the
// plan window it opens.

#include "tools/fsqlcatch.h"

#include "common/startupregistration.h"
#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/testhelpers.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fmemo.h"
#include "sqlwindow/fsql.h"
#include "tds/tdsserver.h"
#include "tools/fsession.h"
#include "tools/tracesession.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <utility>

namespace {

// Each test row must give 17 values in this order. A value left out would shift the ones after it
// into the wrong columns.
const char kColumns[] = "EventClass int, name nvarchar(128), TextData nvarchar(max), ApplicationName nvarchar(128), "
                        "NTUserName nvarchar(128), LoginName nvarchar(128), CPU int, Reads bigint, Writes bigint, "
                        "Duration bigint, ClientProcessID int, SPID int, Error int, DatabaseName nvarchar(128), "
                        "StartTime datetime, EndTime datetime, BinaryData varbinary(max)";

// Fixture for the window on scripted answers. It opens no window itself: a test loads the rows it
// needs, calls open(), and then starts the read by hand.
class SqlCatchTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // TrcOption outlives the test, so both paths are kept before they change. Otherwise a
        // later test would look in a folder already removed.
        savedPath = TrcOption.Path;
        savedClient = TrcOption.ClientPath;
        // The path the window puts in its statement must equal, character for character, the one
        // rows() builds with dir.filePath(), hence the closing slash here.
        TrcOption.Path = QStringList{dir.path() + QLatin1Char('/')};
        TrcOption.ClientPath.clear();
        RegisterStartupWindows();
        form = logon();
        // Today's file and one of three days ago: only the first is read.
        file(QStringLiteral("trace20261213090000.trc"), QDateTime::currentDateTime());
        file(QStringLiteral("trace20261210090000.trc"), QDateTime::currentDateTime().addDays(-3));
    }
    void TearDown() override
    {
        // The options go back before the base class is torn down. The folder goes later, when dir
        // is destroyed with the fixture.
        TrcOption.Path = savedPath;
        TrcOption.ClientPath = savedClient;
        ConnectionWindowTest::TearDown();
    }
    // The names carry fixed dates, so the modification time set here is what makes a file recent
    // or old on whatever day the test runs.
    void file(const QString &name, const QDateTime &time)
    {
        QFile f(dir.filePath(name));
        // A failed ASSERT leaves this helper but not its caller: SetUp goes on, with the failure
        // recorded.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("trace");
        // Written out first: a later flush would move the time again.
        ASSERT_TRUE(f.flush());
        // setFileTime() works on an open file, so it runs before f closes at the end of the
        // function.
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
    }
    // Rows for today's file; each row after the column list.
    void rows(const QStringList &values)
    {
        // The rule answers the statement that reads today's file and no other path. Both values go
        // into a single arg() call, so a percent sign in the folder name is not taken for a
        // placeholder.
        QString text = QStringLiteral("rule contains: from ::fn_trace_gettable(N'%1',1) trc\n  result: %2\n")
                           .arg(dir.filePath(QStringLiteral("trace20261213090000.trc")), QLatin1String(kColumns));
        for (const QString &v : values)
            text += QStringLiteral("  row: ") + v + QLatin1Char('\n');
        rules(text.toUtf8().constData());
    }
    // Creates the window by its registered name, as a startup would, and handles the pending
    // events. The result is null if the window has another type, and the list is still empty.
    TfrmSQLCatch *open()
    {
        auto *w = qobject_cast<TfrmSQLCatch *>(CreateRegisteredWindow(QStringLiteral("TfrmSQLCatch"), form, {}));
        processEvents();
        return w;
    }
    // Tests clear the log first, so the size of this list is the number of trace reads since then.
    QStringList reads() const { return script->Statements().filter(QStringLiteral("fn_trace_gettable")); }
    QStringList column(TfrmSQLCatch *w, int c) const
    {
        // Takes the text as the model gives it, row by row in the present order, so it serves for
        // checking contents and sort alike.
        QStringList out;
        for (int r = 0; r < w->lstTrace->Model()->rowCount(); ++r)
            out << w->lstTrace->Model()->Text(r, c);
        return out;
    }
    void select(TfrmSQLCatch *w, int row) { w->lstTrace->setCurrentIndex(w->lstTrace->Model()->index(row, 0)); }

    QTemporaryDir dir;
    QStringList savedPath;
    QString savedClient;
    TfrmObject *form = nullptr;
};

// Quotes are doubled once for the rule's literal and once more for the literal inside the call.
// N''''it''''s'''' here arrives as N''it''s'' in the trace text and is shown as N'it's' once the
// inner statement is taken out.
const QString kCall =
    QStringLiteral("N'exec sp_executesql N''select * from Orders where Note = N''''it''''s'''' and CustomerID = @p'', "
                   "N''@p int'', @p = 1'");

// Error 0, NULL and a number; the call with and without the box; the old
// file never read; a click on the box reads again.
TEST_F(SqlCatchTest, RowsAsListed)
{
    // The first row is a procedure call with each value filled. The other two are plain batches
    // with NULLs in different places, one of them with error 208, so empty cells and the error
    // text are checked together.
    rows({QStringLiteral("10, N'RPC:Completed', ") + kCall
              + QStringLiteral(", N'app', N'nt', N'sa', 15, 120, 3, 40, 4711, 57, 0, N'SalesDB', "
                               "'2026-12-13 09:00:01', '2026-12-13 09:00:02', 0x0A0B"),
          QStringLiteral("12, N'SQL:BatchCompleted', N'select * from 受注', N'app', NULL, N'sa', 0, 1, 0, 9, 4711, 57, "
                         "NULL, N'SalesDB', '2026-12-13 09:00:03', NULL, NULL"),
          QStringLiteral("12, N'SQL:BatchCompleted', N'select * from nothere', N'app', NULL, N'sa', 0, 0, 0, 1, 4711, "
                         "57, 208, N'SalesDB', NULL, NULL, NULL")});
    TfrmSQLCatch *w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->lstTrace->Model()->rowCount(), 0) << "nothing read before the first display";
    EXPECT_TRUE(w->chkExtractSQL->isChecked());
    // Clears what the logon and the opening sent, so that exactly one read can be asked of the
    // refresh.
    script->ClearLog();
    w->actRefresh->trigger();
    ASSERT_EQ(reads().size(), 1);
    EXPECT_TRUE(reads().first().contains(QStringLiteral("trace20261213090000.trc")));
    // The column shows the text from name, not the event numbers 10 and 12 that arrive under
    // EventClass.
    EXPECT_EQ(column(w, TSqlCatchModel::colEventClass),
              (QStringList{"RPC:Completed", "SQL:BatchCompleted", "SQL:BatchCompleted"}));
    EXPECT_EQ(column(w, TSqlCatchModel::colTextData),
              (QStringList{"select * from Orders where Note = N'it's' and CustomerID = @p",
                           QStringLiteral("select * from 受注"), "select * from nothere"}));
    // A zero gets the word OK, NULL stays empty rather than turning into zero, and another number
    // stands alone.
    EXPECT_EQ(column(w, TSqlCatchModel::colError), (QStringList{"0 - OK", "", "208"}));
    EXPECT_EQ(column(w, TSqlCatchModel::colNTUserName), (QStringList{"nt", "", ""}));
    EXPECT_EQ(column(w, TSqlCatchModel::colDuration), (QStringList{"40", "9", "1"}));
    EXPECT_FALSE(column(w, TSqlCatchModel::colBinaryData).first().isEmpty());
    EXPECT_EQ(column(w, TSqlCatchModel::colBinaryData).last(), QString());

    script->ClearLog();
    // With the box off, the whole call is listed with its own quoting, one level of doubling more
    // than the extracted statement has.
    w->chkExtractSQL->click();
    EXPECT_EQ(reads().size(), 1) << "the click reads again";
    EXPECT_EQ(column(w, TSqlCatchModel::colTextData).first(),
              QStringLiteral("exec sp_executesql N'select * from Orders where Note = N''it''s'' and CustomerID = "
                             "@p', N'@p int', @p = 1"));

    // The copy command takes the statement as shown.
    select(w, 1);
    // Row 1 is a plain batch, so the box does not matter here, and its Japanese table name must
    // survive the clipboard.
    w->actSQLCopy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("select * from 受注"));
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
}

// Right-aligned columns as numbers, the others as text; a second click the
// other way.
TEST_F(SqlCatchTest, SortByNumbersAndByText)
{
    // arg() replaces both places of %1, so the duration also ends the statement: row(10, "0")
    // gives the text "select 10". The text column thus holds the same numbers for a sort by
    // characters.
    const auto row = [](int duration, const char *error) {
        return QStringLiteral("12, N'SQL:BatchCompleted', N'select %1', N'a', N'n', N'l', 0, 0, 0, %1, 1, 51, %2, "
                              "N'SalesDB', NULL, NULL, NULL")
            .arg(duration)
            .arg(QLatin1String(error));
    };
    // Two rows share the duration 9 and differ in their error, which is how the last check tells
    // them apart.
    rows({row(10, "0"), row(9, "1205"), row(100, "208"), row(9, "NULL")});
    TfrmSQLCatch *w = open();
    w->Reload();
    ASSERT_EQ(w->lstTrace->Model()->rowCount(), 4);
    // The cases build on each other: each sort starts from the order the one before left. As
    // numbers 9 comes before 10 and 100; as text "1205" comes before "208", and "select 100"
    // before "select 9".
    const struct
    {
        int column;
        QStringList after;
        int shown; // the column compared
    } cases[] = {
        {TSqlCatchModel::colDuration, {"9", "9", "10", "100"}, TSqlCatchModel::colDuration},
        {TSqlCatchModel::colDuration, {"100", "10", "9", "9"}, TSqlCatchModel::colDuration},
        {TSqlCatchModel::colError, {"", "0 - OK", "1205", "208"}, TSqlCatchModel::colError},
        {TSqlCatchModel::colTextData, {"select 10", "select 100", "select 9", "select 9"}, TSqlCatchModel::colTextData},
    };
    for (const auto &c : cases) {
        w->lstTrace->SortByColumn(c.column);
        EXPECT_EQ(column(w, c.shown), c.after) << c.column;
    }
    // Equal durations keep their present order (the text sort put the
    // NULL row first).
    w->lstTrace->SortByColumn(TSqlCatchModel::colDuration);
    // The rows arrived with 1205 ahead of NULL. The error sort turned that round, the text sort
    // kept it for the two equal "select 9", and so must this one. A sort that is not stable could
    // fail here.
    EXPECT_EQ(column(w, TSqlCatchModel::colError).mid(0, 2), (QStringList{"", "1205"}));
}

TEST_F(SqlCatchTest, OneWindowPerConnectionAndItsTraceStopsOnClose)
{
    TfrmSQLCatch *w = open();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("SQLキャッチ - ")));
    // The refusal is an EAbort, and the count below shows that the refused attempt left no second
    // window behind.
    EXPECT_THROW(CreateRegisteredWindow(QStringLiteral("TfrmSQLCatch"), form, {}), EAbort);
    int windows = 0;
    for (QMdiSubWindow *s : area()->subWindowList())
        windows += qobject_cast<TfrmSQLCatch *>(s->widget()) != nullptr;
    EXPECT_EQ(windows, 1);
    EXPECT_FALSE(w->cmbConnection->isVisible());

    const auto traceStatements = [this] { return script->Statements().filter(QStringLiteral("sp_trace_setstatus")); };
    // MessagesDuring() takes up the messages the start may show, so none of them holds the test.
    MessagesDuring([&] { w->Trace()->Start(false); });
    ASSERT_TRUE(w->Trace()->Running());
    // No second trace over the first.
    processEvents();
    EXPECT_FALSE(w->actStartTrace->isEnabled());
    script->ClearLog();
    w->Close();
    processEvents();
    // Status 0 stops the trace and 2 closes it and deletes its definition. The server closes a
    // stopped trace only, so the order matters as much as the two calls.
    EXPECT_EQ(traceStatements(), (QStringList{TraceSession::StatusText(2, 0), TraceSession::StatusText(2, 2)}));

    w = open();
    ASSERT_TRUE(w);
    MessagesDuring([&] {
        w->Trace()->Start(false);
        // The trace is started as before, but after this call closing the window must send no
        // status statement at all.
        w->frmdebu();
    });
    script->ClearLog();
    w->Close();
    processEvents();
    EXPECT_TRUE(traceStatements().isEmpty());
}

// Nothing without a row; with one, a SQL window in plan mode on its text.
TEST_F(SqlCatchTest, PlanWindowOfTheSelectedRow)
{
    rows(
        {QStringLiteral("12, N'SQL:BatchCompleted', N'select * from Orders where CustomerID = 1', N'a', N'n', N'l', 0, "
                        "0, 0, 1, 1, 51, 0, N'SalesDB', NULL, NULL, NULL")});
    TfrmSQLCatch *w = open();
    const auto sqlWindows = [this] {
        QList<TfrmSQL *> out;
        for (QMdiSubWindow *s : area()->subWindowList())
            if (auto *sql = qobject_cast<TfrmSQL *>(s->widget()))
                out << sql;
        return out;
    };
    // An empty list, then a list without a selection.
    w->actExplanExecute();
    // An invalid index is what a double click beside the rows would bring, and it must open
    // nothing.
    emit w->lstTrace->doubleClicked(QModelIndex());
    w->Reload();
    ASSERT_EQ(w->lstTrace->Model()->rowCount(), 1);
    w->lstTrace->clearSelection();
    w->actExplanExecute();
    EXPECT_TRUE(sqlWindows().isEmpty());
    // The calls above go straight to the handler and test its own check. trigger() goes through
    // the action, which does nothing while it is disabled.
    w->actExplan->trigger();
    EXPECT_TRUE(sqlWindows().isEmpty()) << "disabled without a row";

    select(w, 0);
    script->ClearLog();
    w->actExplan->trigger();
    processEvents();
    ASSERT_EQ(sqlWindows().size(), 1);
    TfrmSQL *sql = sqlWindows().first();
    EXPECT_TRUE(sql->btnExplan->isChecked());
    EXPECT_EQ(sql->fraMemo->txtSQL->Lines()->GetTextStr(), QStringLiteral("select * from Orders where CustomerID = 1"));
    // The window must not just open with the text: the log shows that plan mode was really
    // switched on at the server.
    EXPECT_FALSE(script->Statements().filter(QStringLiteral("SHOWPLAN_ALL ON"), Qt::CaseInsensitive).isEmpty());
}

// A row captured in another database than the connection's is planned,
// and analysed, in its own database: its names mean what they meant there.
TEST_F(SqlCatchTest, PlanAndAdviserWorkInTheRowsDatabase)
{
    rows({QStringLiteral("12, N'SQL:BatchCompleted', N'select 氏名 from dbo.社員 where 部署 = 1', N'a', N'n', N'l', 0, "
                         "0, 0, 1, 1, 51, 0, N'人事DB', NULL, NULL, NULL")});
    TfrmSQLCatch *w = open();
    w->Reload();
    ASSERT_EQ(w->lstTrace->Model()->rowCount(), 1);
    select(w, 0);
    // The test proves something only while the connection stands in another database than the row,
    // so this is a precondition.
    ASSERT_EQ(form->g_DataBase, QStringLiteral("SalesDB"));
    const QString text = QStringLiteral("select 氏名 from dbo.社員 where 部署 = 1");
    // The last use line sent before the statement (alone or in a batch).
    const auto useBefore = [this, &text] {
        // Finds the first statement that holds the text, then walks back to the nearest use line.
        // An empty result means sent without one, and "<not sent>" keeps that apart from a
        // statement never sent.
        const QStringList sent = script->Statements();
        qsizetype at = -1;
        for (qsizetype i = 0; i < sent.size() && at < 0; ++i)
            if (sent.at(i).contains(text))
                at = i;
        for (qsizetype i = at - 1; i >= 0; --i)
            if (sent.at(i).trimmed().startsWith(QLatin1String("use ")))
                return sent.at(i).trimmed();
        return at < 0 ? QStringLiteral("<not sent>") : QString();
    };
    script->ClearLog();
    w->actExplan->trigger();
    processEvents();
    EXPECT_EQ(useBefore(), QStringLiteral("use [人事DB]"));

    script->ClearLog();
    // The log was cleared, so the use line left by the plan window cannot answer for the adviser:
    // it has to send its own.
    MessagesDuring([w] { w->actIndexAdviserExecute(); });
    processEvents();
    EXPECT_EQ(useBefore(), QStringLiteral("use [人事DB]"));
}

// The columns open wide enough for a date and time and for the numbers a
// trace writes, in whatever font the list has.
TEST_F(SqlCatchTest, ColumnsOpenWideEnoughForTheirValues)
{
    TfrmSQLCatch *w = open();
    // Widths are measured in the list's own font, so the check holds on machines with different
    // fonts.
    const QFontMetrics metrics = w->lstTrace->fontMetrics();
    const QString moment = SampleDateTimeText();
    EXPECT_TRUE(moment.startsWith(QStringLiteral("2026/12/31 23:59:59"))) << moment.toStdString();
    for (int c : {TSqlCatchModel::colStartTime, TSqlCatchModel::colEndTime})
        EXPECT_GE(w->lstTrace->header()->sectionSize(c), metrics.horizontalAdvance(moment)) << c;
    // The sample is the largest 32-bit integer, ten digits long.
    for (int c : {TSqlCatchModel::colCPU, TSqlCatchModel::colReads, TSqlCatchModel::colDuration})
        EXPECT_GE(w->lstTrace->header()->sectionSize(c), metrics.horizontalAdvance(QStringLiteral("2147483647"))) << c;
    for (int c = 0; c < TSqlCatchModel::ColumnCount; ++c)
        EXPECT_GE(w->lstTrace->header()->sectionSize(c), TSqlCatchModel::ColumnWidth(c)) << c;
}

// A number longer than the opening width (a Duration of 12 digits, in
// microseconds; Reads of 11) widens its column when the rows arrive, so it
// is shown whole; a column whose numbers fit keeps its width.
TEST_F(SqlCatchTest, ANumberLongerThanItsColumnWidensIt)
{
    rows({QStringLiteral("12, N'SQL:BatchCompleted', N'select 1', N'a', N'n', N'l', 0, 98765432101, 3, 123456789012, "
                         "1, 51, 0, N'SalesDB', NULL, NULL, NULL")});
    TfrmSQLCatch *w = open();
    ASSERT_TRUE(w);
    QHeaderView *header = w->lstTrace->header();
    // Taken before the rows arrive. The row's CPU is 0, which fits, so this width must come out
    // unchanged at the end.
    const int cpu = header->sectionSize(TSqlCatchModel::colCPU);
    w->actRefresh->trigger();
    ASSERT_EQ(w->lstTrace->Model()->rowCount(), 1);
    for (const auto &[c, text] : {std::pair{int(TSqlCatchModel::colDuration), "123456789012"},
                                  std::pair{int(TSqlCatchModel::colReads), "98765432101"}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(w->lstTrace->Model()->Text(0, c), QLatin1String(text));
        // The needed width is computed for the number alone, with no minimum and no heading, so
        // the growth must come from the value.
        EXPECT_GE(header->sectionSize(c), OpeningColumnWidth(w->lstTrace, 0, QString(), QLatin1String(text)));
    }
    EXPECT_EQ(header->sectionSize(TSqlCatchModel::colCPU), cpu);
}

} // namespace

// --- End to end on the test server -----------------------------------------

class SqlCatchServerTest : public ShownMainWindowTest
{
protected:
    void TearDown() override
    {
        TrcOption.Path = savedPath;
        // The main window goes while server, a member of the fixture, still runs, so its
        // connections can end in order.
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    QStringList savedPath = TrcOption.Path;
    TdsServer server;
};

// Two files answered by rules; the one older than the bound is never read.
TEST_F(SqlCatchServerTest, OnlyTheFilesFromTheBoundAreListed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString newer = dir.filePath(QStringLiteral("trace20261213090000.trc"));
    const QString older = dir.filePath(QStringLiteral("trace20261201090000.trc"));
    for (const auto &[name, time] : {std::pair{newer, QDateTime::currentDateTime()},
                                     std::pair{older, QDateTime::currentDateTime().addDays(-12)}}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("trace");
        ASSERT_TRUE(f.flush());
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
    }
    // The older file gets an answer too. If the window read it, a second row would appear, so the
    // row count below can catch it.
    QString rules;
    for (const auto &[name, text] :
         {std::pair{newer, QStringLiteral("select * from dbo.受注")}, std::pair{older, QStringLiteral("select 1")}})
        rules += QStringLiteral("rule contains: from ::fn_trace_gettable(N'%1',1) trc\n  result: %2\n"
                                "  row: 12, N'SQL:BatchCompleted', N'%3', N'a', N'n', N'l', 0, 1, 0, 9, 1, 51, 0, "
                                "N'SalesDB', NULL, NULL, NULL\n")
                     .arg(name, QLatin1String(kColumns), text);
    QString error;
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
    ASSERT_TRUE(server.loadRulesText(rules, QStringLiteral("inline"), &error)) << error.toStdString();
    // Port 0 lets the system pick a free one, and the form asks server.port() for it.
    ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
    TrcOption.Path = QStringList{dir.path() + QLatin1Char('/')};
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    processEvents();
    TfrmSQLCatch *w = TfrmSQLCatch::ShowWindow(form);
    ASSERT_TRUE(w);
    // The bound is yesterday: the file written now lies inside it and the one of twelve days ago
    // outside.
    w->dtpFromDate->setDate(QDate::currentDate().addDays(-1));
    server.clearLog();
    w->Reload();
    ASSERT_EQ(w->lstTrace->Model()->rowCount(), 1);
    EXPECT_EQ(w->lstTrace->Model()->Text(0, TSqlCatchModel::colTextData), QStringLiteral("select * from dbo.受注"));
    // The row count alone would not show a read whose rows were thrown away, so the server's log
    // is counted as well.
    EXPECT_EQ(server.statements().filter(QStringLiteral("fn_trace_gettable")).size(), 1);
}
