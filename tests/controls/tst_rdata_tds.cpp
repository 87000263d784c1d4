// The result frame end to end: through unixODBC and the FreeTDS driver
// against the TDS test server.
#include "gridtest.h"

#include "controls/rdata.h"
#include "controls/rdata_exporttext.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "platform/db/dbtext.h"
#include "platform/encoding/textencoding.h"
#include "tds/tdsserver.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs a TfraData over a real connection to a test server and checks both what the frame shows and
// which statements reached the server. SetUp loads the answer rules, starts the server, connects
// con to its port and hands con to the frame's query. The tests then open a statement, act on the
// frame, and compare its fields with server.statements() or server.log(). Frame, helper queries
// and con share one session, so a "use" or "begin tran" sent by one affects the others.
class FrameTds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Copied before the first ASSERT: gtest runs TearDown even when SetUp fails, and TearDown
        // writes this copy back to the global options.
        saved = zkOption;
        zkOption.AutoTran = false;
        zkOption.UpdateMode = true;
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/editing.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/rdata.rules", &error)) << error.toStdString();
        // Port 0 leaves the choice of a free port to the system; port() supplies the real one for
        // the connection below.
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        con.Params().SetValue("Server", QStringLiteral("127.0.0.1,%1").arg(server.port()));
        con.Params().SetValue("User_Name", "sa");
        con.Params().SetValue("Password", "x");
        con.Params().SetValue("Database", "master");
        con.Params().SetValue("OSAuthent", "No");
        ASSERT_NO_THROW(con.Open());
        frame = std::make_unique<TfraData>(nullptr);
        frame->qryData->SetConnection(&con);
    }
    void TearDown() override
    {
        // The frame's query uses con, so the frame goes first, while the test's options still
        // apply.
        frame.reset();
        zkOption = saved;
    }
    void OpenFrame(const QString &sql)
    {
        frame->SetSQL(sql);
        frame->Prepare();
        frame->Open();
    }
    // Asks on the same connection because @@trancount belongs to the session; a connection of its
    // own would report its own count.
    int TranCount()
    {
        TFDQuery q;
        q.SetConnection(&con);
        q.Open("select @@trancount");
        return q.Fields(0)->AsInteger();
    }

    TzkOption saved;
    // Members are destroyed in reverse order, so con goes while the server it talks to still
    // exists.
    TdsServer server;
    TFDConnection con;
    std::unique_ptr<TfraData> frame;
};

// Dates at the ends of their ranges, years below 1000 among them (which
// the driver writes without leading zeros), arrive as the server sent
// them: shown in the grid, exported as INSERT and CSV, none as NULL.
TEST_F(FrameTds, DatesAtTheEndsOfTheirRangesArriveAsSent)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral("rule exact: select edges\n"
                       "  result: o1 datetimeoffset(7), o2 datetimeoffset(7), o3 datetimeoffset(7), a datetime2(7), "
                       "b datetime2(7), c date, d date, t time(7)\n"
                       "  row: '0001-01-01 00:00:00.0000000 -14:00', '0999-12-31 23:59:59.9999999 +05:30', "
                       "'9999-12-31 23:59:59.9999999 +14:00', '0001-01-01 00:00:00', '9999-12-31 23:59:59.9999999', "
                       "'0001-01-01', '9999-12-31', '23:59:59.9999999'\n"),
        QStringLiteral("edges"), &error))
        << error.toStdString();
    // The display formats are global too and are put back at the end of the test. This local hides
    // the fixture's member of the same name.
    const TDBFormatSettings saved = DBFormatSettings();
    SetDBFormatSettings({"yyyy/MM/dd", "HH:mm:ss.zzz"});
    OpenFrame("select edges");
    // The time format names three decimals (zzz), yet all seven digits and the offset are expected
    // to be shown.
    const QStringList shown{"0001/01/01 00:00:00.0000000 -14:00",
                            "0999/12/31 23:59:59.9999999 +05:30",
                            "9999/12/31 23:59:59.9999999 +14:00",
                            "0001/01/01 00:00:00.0000000",
                            "9999/12/31 23:59:59.9999999",
                            "0001/01/01",
                            "9999/12/31",
                            "23:59:59.9999999"};
    QAbstractItemModel *grid = frame->grdData1->model();
    ASSERT_EQ(grid->columnCount(), shown.size());
    for (int c = 0; c < shown.size(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(frame->qryData->Fields(c)->IsNull());
        EXPECT_EQ(grid->data(grid->index(0, c)).toString(), shown.at(c));
    }
    QTemporaryDir dir;
    // A file that cannot be opened reads as an empty string, which fails the comparison. Without
    // the Text flag the CR LF pairs stay visible.
    const auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    WriteInsertScript(frame->qryData, QStringLiteral("t"), dir.filePath("e.sql"), TEncoding::GetUTF8());
    // The script does not follow the display formats: dates keep their dashes, a T joins date and
    // time, and the offset follows without a blank. The CSV below does use the displayed texts.
    EXPECT_EQ(read(dir.filePath("e.sql")),
              QStringLiteral("INSERT INTO t ([o1], [o2], [o3], [a], [b], [c], [d], [t]) VALUES "
                             "('0001-01-01T00:00:00.0000000-14:00', '0999-12-31T23:59:59.9999999+05:30', "
                             "'9999-12-31T23:59:59.9999999+14:00', '0001-01-01T00:00:00.0000000', "
                             "'9999-12-31T23:59:59.9999999', '0001-01-01', '9999-12-31', '23:59:59.9999999')\r\n"
                             "go\r\n"));
    TzkCsvOptions options;
    options.header = false;
    options.quoting = csvQuoteNeeded;
    WriteCsvFile(frame->qryData, dir.filePath("e.csv"), options, TEncoding::GetUTF8());
    // Quoted where a blank is in the text.
    QStringList csv;
    for (const QString &text : shown)
        csv << (text.contains(QLatin1Char(' ')) ? QLatin1Char('"') + text + QLatin1Char('"') : text);
    EXPECT_EQ(read(dir.filePath("e.csv")), csv.join(QLatin1Char(',')) + QStringLiteral("\r\n"));
    SetDBFormatSettings(saved);
}

TEST_F(FrameTds, TitleClickSendsTheOrderByLine)
{
    OpenFrame("select * from dbo.people");
    EXPECT_TRUE(frame->ResultWritable());
    // Items counts from 0 and ORDER BY from 1, so the click on Items(1) must send "ORDER BY 2".
    frame->grdData1TitleClick(frame->grdData1->Columns()->Items(1));
    EXPECT_TRUE(server.statements().contains("select * from dbo.people\n ORDER BY 2"))
        << server.statements().join("\n").toStdString();
    // Shows that the sorted rows were read back into the query, not merely that the statement went
    // out.
    EXPECT_EQ(frame->qryData->Fields(0)->AsInteger(), 2);
}

TEST_F(FrameTds, BindValuesSurviveTheSort)
{
    const QString sql = "select * from dbo.people where id > :ID";
    frame->SetSQL(sql);
    // The query gets the statement directly so that ParamByName finds ID, and the value is set
    // before Open sends it.
    frame->qryData->SetSQL(sql);
    frame->qryData->ParamByName("ID").SetAsInteger(3);
    frame->Open();
    EXPECT_EQ(frame->qryData->Fields(1)->AsString(), "四郎");
    frame->SortByColumn("2", true);
    EXPECT_EQ(frame->qryData->Fields(1)->AsString(), "五郎");
    const QList<TdsLogEntry> log = server.log();
    ASSERT_FALSE(log.isEmpty());
    bool sent = false;
    for (const TdsLogEntry &e : log) {
        // Each matching entry overwrites the flag, so the last sorted call decides. It must carry
        // the 3 bound before the sort.
        if (e.kind == TdsLogEntry::Rpc && e.text.contains("ORDER BY 2 DESC"))
            sent = e.params.contains("= 3");
    }
    EXPECT_TRUE(sent);
}

TEST_F(FrameTds, RefusedSortsComeBackUnsorted)
{
    for (const QString &sql : {QStringLiteral("select * from dbo.notes"), QStringLiteral("exec dbo.list_people")}) {
        SCOPED_TRACE(sql.toStdString());
        OpenFrame(sql);
        QString text;
        // Set up before the click, because the message appears while the click is still being
        // handled.
        AnswerMessage(IDOK, &text);
        frame->grdData1TitleClick(frame->grdData1->Columns()->Items(frame->qryData->FieldCount() - 1));
        EXPECT_EQ(text,
                  "ntext、text、image、geography、geometry、および xml 型の列は、ORDER BY 句では使用できません。");
        EXPECT_TRUE(frame->Sort().isEmpty());
        EXPECT_TRUE(frame->qryData->Active());
        const QStringList sent = server.statements();
        // lastIndexOf compares whole statements and gives -1 when the sorted one was never sent,
        // which the ASSERT stops on. Only what follows it counts as the reopening, since the first
        // opening already sent the same text.
        const qsizetype sorted = sent.lastIndexOf(sql + "\n ORDER BY " + QString::number(frame->qryData->FieldCount()));
        ASSERT_GE(sorted, 0);
        EXPECT_TRUE(sent.mid(sorted + 1).contains(sql)) << "reopened unsorted";
    }
}

TEST_F(FrameTds, AUsersOwnTransactionStaysOpenWithoutAutoTran)
{
    // As an SQL window runs "begin tran", "update ...", go, "select ...".
    TFDQuery user;
    user.SetConnection(&con);
    user.SetUserSql(true);
    user.ExecSQL("begin tran");
    user.ExecSQL("update dbo.people set name = N'変更' where id = 1");
    OpenFrame("select * from dbo.people");
    for (const TdsLogEntry &e : server.log())
        EXPECT_FALSE(e.text.contains("commit", Qt::CaseInsensitive)) << e.line().toStdString();
    // One level means the user's transaction is untouched: a commit would leave 0, a further
    // "begin tran" 2.
    EXPECT_EQ(TranCount(), 1);
    user.ExecSQL("rollback");
}

// A result's writer serves only results read in its database: the same
// statement opened again after the session moved asks again and writes
// there.
TEST_F(FrameTds, TheSameStatementReadInAnotherDatabaseIsWrittenThere)
{
    con.ExecSQL("use SalesDB");
    OpenFrame("select * from Customers");
    ASSERT_TRUE(frame->ResultWritable());
    con.ExecSQL("use InventoryDB");
    // Drops the first opening's entries, so that the single describe call counted below can only
    // come from the second. A writer reused from SalesDB would give 0.
    server.clearLog();
    OpenFrame("select * from Customers");
    ASSERT_TRUE(frame->ResultWritable());
    EXPECT_EQ(server.statements().filter("sp_describe_first_result_set").size(), 1);
    frame->qryData->Edit();
    frame->qryData->FieldByName("Prefecture")->SetText(QStringLiteral("在庫"));
    ASSERT_NO_THROW(frame->qryData->Post());
    const QStringList writes = server.statements().filter("@zk_rows");
    ASSERT_EQ(writes.size(), 1);
    // The target carries its database name, and only the edited column is in the SET list.
    EXPECT_TRUE(writes.at(0).contains("UPDATE [InventoryDB].[dbo].[Customers] SET [Prefecture] = @P1"))
        << writes.at(0).toStdString();
}

} // namespace
