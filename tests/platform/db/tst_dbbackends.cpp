// The database layer end to end: through unixODBC and the FreeTDS driver
// against the TDS test server, and through the scripted backend, on the same
// rule file and with the same expectations.
#include "common/refusals.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbodbc.h"
#include "platform/db/dbsql.h"
#include "platform/db/dbtext.h"
#include "platform/db/dbquery.h"
#include "platform/db/dbwait.h"
#include "support/scripted/scriptedbackend.h"
#include "support/stop/stopwhenheld.h"
#include "tds/tdsserver.h"
#include "support/testcommit.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

namespace {

enum class Backend { Odbc, Scripted };

class DbBackends : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        QString error;
        if (odbc()) {
            ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/dblayer.rules", &error)) << error.toStdString();
            ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        } else {
            ASSERT_TRUE(script->LoadFile(ZK_FIXTURES_DIR "/dblayer.rules", &error)) << error.toStdString();
        }
        setUp(con);
        ASSERT_NO_THROW(con.Open());
        query.SetConnection(&con);
    }

    bool odbc() const { return GetParam() == Backend::Odbc; }

    void setUp(TFDConnection &c, const QString &user = QStringLiteral("sa"))
    {
        if (!odbc())
            c.SetBackend(std::make_unique<TScriptedBackend>(script));
        c.Params().SetValue("Server", QStringLiteral("127.0.0.1,%1").arg(server.port()));
        c.Params().SetValue("User_Name", user);
        c.Params().SetValue("Password", "pw;x=}");
        c.Params().SetValue("Database", "master");
        c.Params().SetValue("ApplicationName", "zk-test");
        c.Params().SetValue("Encrypt", "No");
        c.Params().SetValue("OSAuthent", "No");
    }

    void loadRules(const QString &text)
    {
        if (odbc())
            ASSERT_TRUE(server.loadRulesText(text));
        else
            ASSERT_TRUE(script->LoadText(text));
    }
    QStringList statements() const { return odbc() ? server.statements() : script->Statements(); }
    THeldProbe held() const { return odbc() ? HeldOn(server) : HeldOn(script); }
    // The last request: "batch: <text>" or "rpc: <text> | <parameters with types>".
    QString lastRequest(int back = 0) const
    {
        if (odbc()) {
            const QList<TdsLogEntry> log = server.log();
            const TdsLogEntry &e = log.at(log.size() - 1 - back);
            return e.kind == TdsLogEntry::Rpc ? "rpc: " + e.text + " | " + e.params : "batch: " + e.text;
        }
        const QList<TScriptEntry> log = script->Log();
        const TScriptEntry &e = log.at(log.size() - 1 - back);
        return e.kind == TScriptEntry::Rpc ? "rpc: " + e.text + " | " + e.params : "batch: " + e.text;
    }
    int logins() const
    {
        if (odbc())
            return int(server.logins().size());
        const QList<TScriptEntry> log = script->Log();
        return int(
            std::count_if(log.begin(), log.end(), [](const TScriptEntry &e) { return e.kind == TScriptEntry::Login; }));
    }
    void dropConnections()
    {
        if (odbc())
            server.dropConnections();
        else
            script->DropConnections();
    }

    // The call of dbo.usp_long, whose (max) outputs :bytes and :text the
    // server hands back as `bytes` and `text`.
    void prepareLongOutputs(const QByteArray &bytes, const QString &text)
    {
        loadRules("rule contains: exec dbo.usp_long\n"
                  "  output: @P1 = 0x"
                  + QString::fromLatin1(bytes.toHex()) + ", @P2 = N'" + text
                  + "'\n"
                    "  return: 0\n");
        query.SetSQL("execute :ret = dbo.usp_long :bytes output, :text output");
        query.ParamByName("ret").SetParamType(ptResult);
        query.ParamByName("ret").SetDataType(ftLargeint);
        for (const char *name : {"bytes", "text"}) {
            TFDParam &p = query.ParamByName(name);
            p.SetDataType(QLatin1String(name) == QLatin1String("bytes") ? ftVarBytes : ftWideString);
            p.SetParamType(ptOutput);
            p.SetSize(-1);
        }
    }

    QStringList column(TFDQuery &q, int field)
    {
        QStringList values;
        for (q.First(); !q.Eof(); q.Next())
            values << (q.Fields(field)->IsNull() ? QStringLiteral("<null>") : q.Fields(field)->AsString());
        return values;
    }

    TdsServer server;
    std::shared_ptr<TScript> script = std::make_shared<TScript>();
    TFDConnection con;
    TFDQuery query;
};

TEST_P(DbBackends, LogsOnWithTheParametersAndSetsTheTextSize)
{
    if (odbc()) {
        ASSERT_EQ(server.logins().size(), 1);
        const TdsLoginRecord login = server.logins().first();
        EXPECT_EQ(login.user, "sa");
        EXPECT_EQ(login.password, "pw;x=}");
        EXPECT_EQ(login.database, "master");
        EXPECT_EQ(login.appName, "zk-test");
        EXPECT_EQ(login.tdsVersion, 0x74000004u);
        // As an ODBC client: SQL Server turns ANSI_WARNINGS on, so a text
        // too long for its column is refused, not cut.
        EXPECT_TRUE(login.optionFlags2 & 0x02) << int(login.optionFlags2);
    } else {
        EXPECT_EQ(script->LogLines().first(), "[1] login: sa database=master app=zk-test");
    }
    EXPECT_EQ(statements().first(), "SET TEXTSIZE 2147483647");
    const QString driver = odbc() ? "FreeTDS" : "Scripted";
    EXPECT_EQ(con.DriverName(), driver);
    QStringList report;
    con.GetInfoReport(report);
    EXPECT_TRUE(report.contains("Driver name = " + driver));
    EXPECT_FALSE(report.join('\n').contains("pw;x"));
    con.Close();
    EXPECT_FALSE(con.Connected());
    EXPECT_EQ(con.DriverName(), "");
}

TEST_P(DbBackends, EveryTypeArrivesWithItsTextForm)
{
    query.Open("select * from typed");
    ASSERT_EQ(query.RecordCount(), 2);
    const QStringList expected = {"int -2147483648",
                                  "bigint 9223372036854775807",
                                  "smallint -32768",
                                  "tinyint 255",
                                  "bit True",
                                  "decimal(18,4) -12.3456",
                                  "decimal(38,10) -12345678901234567890.0123456789",
                                  "float 0.1",
                                  "real 0.5",
                                  "money 922337203685477.5807",
                                  "smallmoney -214748.3648",
                                  "nvarchar(40) テスト's",
                                  "varchar(20) café",
                                  "nchar(3) ab ",
                                  "nvarchar(max) long",
                                  "text txt",
                                  "ntext ユニコード",
                                  "xml <a>x</a>",
                                  "datetime 2024/01/31 12:34:56",
                                  "smalldatetime 2024/01/31 12:35:00",
                                  "datetime2(7) 2024/01/31 12:34:56",
                                  "date 0001/01/01",
                                  "time(7) 23:59:59",
                                  "datetimeoffset(3) 2024/01/31 12:00:00 +09:00",
                                  "uniqueidentifier 6F9619FF-8B86-D011-B42D-00C04FC964FF",
                                  "binary(4) 0x0A0B0000",
                                  "varbinary(10) 0x00FF",
                                  "varbinary(max) 0x010203",
                                  "image 0xFFD8",
                                  "timestamp 0x00000000000007D1",
                                  "sql_variant 15.0"};
    ASSERT_EQ(query.FieldCount(), expected.size());
    for (int i = 0; i < query.FieldCount(); ++i) {
        TField *f = query.Fields(i);
        SCOPED_TRACE(f->FieldName().toStdString());
        EXPECT_EQ(f->Def().sqlTypeText() + ' ' + f->AsString(), expected.at(i));
        EXPECT_FALSE(f->IsNull());
    }
    // A time format with fractions shows every digit the type keeps.
    const TDBFormatSettings saved = DBFormatSettings();
    SetDBFormatSettings({"yyyy/MM/dd", "HH:mm:ss.zzz"});
    EXPECT_EQ(query.FieldByName("dt")->AsString(), "2024/01/31 12:34:56.790");
    EXPECT_EQ(query.FieldByName("d2")->AsString(), "2024/01/31 12:34:56.1234567");
    EXPECT_EQ(query.FieldByName("tt")->AsString(), "23:59:59.9999999");
    EXPECT_EQ(query.FieldByName("dto")->AsString(), "2024/01/31 12:00:00.500 +09:00");
    SetDBFormatSettings(saved);
    query.Next();
    for (int i = 0; i < query.FieldCount(); ++i)
        EXPECT_TRUE(query.Fields(i)->IsNull()) << i;
    EXPECT_EQ(query.FieldByName("vbm")->DataType(), ftBlob);
    EXPECT_EQ(query.FieldByName("nvm")->DataType(), ftWideMemo);
    EXPECT_EQ(query.FieldByName("d2")->DataType(), ftTimeStamp);
}

TEST_P(DbBackends, LongValuesAreNeverCut)
{
    const QString longText = QString(70000, QChar(0x3042)) + QStringLiteral("end");
    const QString bytes = QStringLiteral("0x") + QString(2 * 70000, QLatin1Char('A'));
    loadRules(
        QStringLiteral(
            "rule exact: select long\n  result: t nvarchar(max), v varchar(max), b varbinary(max)\n  row: N'%1', '%2', %3\n")
            .arg(longText, QString(70000, QLatin1Char('x')), bytes));
    query.Open("select long");
    EXPECT_EQ(query.Fields(0)->AsString(), longText);
    EXPECT_EQ(query.Fields(1)->AsString().size(), 70000);
    EXPECT_EQ(query.Fields(2)->AsBytes().size(), 70000);
}

TEST_P(DbBackends, AParameterUsedTwiceIsBoundTwice)
{
    query.SetSQL(
        "select count(*) as n from sys.objects where schema_id = schema_id(:OWNER) and principal_id = user_id(:OWNER)");
    query.ParamByName("OWNER").SetAsWideString("dbo");
    query.Open();
    EXPECT_EQ(query.Fields(0)->AsInteger(), 42);
    EXPECT_EQ(lastRequest(), "rpc: select count(*) as n from sys.objects where schema_id = schema_id(@P1) and "
                             "principal_id = user_id(@P2) | @P1 nvarchar(4000) = N'dbo', @P2 nvarchar(4000) = N'dbo'");
    if (odbc()) {
        EXPECT_EQ(server.log().last().procedure, "sp_executesql");
    }
}

// A value longer than the short types hold goes whole, as the long type;
// one that fits keeps the short type.
TEST_P(DbBackends, ALongTextOrBinaryValueArrivesWhole)
{
    loadRules("rule contains: insert into longs\n  rowcount: 1\n");
    const QString text = QString(4500, QChar(0x3042)) + QStringLiteral("終わり");
    QByteArray bytes(9000, '\x5a');
    bytes[8999] = '\x01';
    query.SetSQL("insert into longs(t, b, s) values (:T, :B, :S)");
    query.ParamByName("T").SetAsWideString(text);
    query.ParamByName("B").SetAsBytes(bytes);
    query.ParamByName("S").SetAsWideString(QString(4000, QLatin1Char('x')));
    query.ExecSQL();
    const QString sent = lastRequest();
    EXPECT_TRUE(sent.contains("@P1 nvarchar(max) = N'" + text + "', ")) << sent.left(120).toStdString();
    EXPECT_TRUE(sent.contains("@P2 varbinary(max) = 0x" + QString::fromLatin1(bytes.toHex()).toUpper() + ", ")
                || sent.contains("@P2 varbinary(max) = 0x" + QString::fromLatin1(bytes.toHex()) + ", "))
        << sent.mid(sent.indexOf("@P2"), 60).toStdString();
    EXPECT_TRUE(sent.endsWith("@P3 nvarchar(4000) = N'" + QString(4000, QLatin1Char('x')) + "'"))
        << sent.right(60).toStdString();
}

TEST_P(DbBackends, OutputInputOutputAndReturnParametersAreReadBack)
{
    loadRules("rule contains: exec dbo.usp_out\n"
              "  rowcount: 1\n"
              "  output: @P2 = N'受付済', @P3 = 2.5\n"
              "  return: 7\n");
    query.SetSQL("execute :ret = dbo.usp_out :名前, :msg output, :ratio output, :n output, :gone output");
    TFDParam &ret = query.ParamByName("ret");
    ret.SetParamType(ptResult);
    ret.SetDataType(ftLargeint);
    query.ParamByName("名前").SetAsWideString("山田");
    TFDParam &msg = query.ParamByName("msg");
    msg.SetAsWideString("x");
    msg.SetParamType(ptOutput);
    TFDParam &ratio = query.ParamByName("ratio");
    ratio.SetAsFloat(0);
    ratio.SetParamType(ptOutput);
    TFDParam &n = query.ParamByName("n");
    n.SetAsLargeInt(41);
    n.SetParamType(ptInputOutput);
    TFDParam &gone = query.ParamByName("gone");
    gone.SetAsWideString("old");
    gone.SetParamType(ptOutput);
    query.ExecSQL();
    EXPECT_EQ(ret.Value(), QVariant(qlonglong(7)));
    EXPECT_EQ(query.ParamByName("名前").AsString(), "山田");
    EXPECT_EQ(msg.Value(), QVariant(QStringLiteral("受付済")));
    EXPECT_EQ(ratio.Value(), QVariant(2.5));
    EXPECT_EQ(n.Value(), QVariant(qlonglong(41))); // nothing named it: what was sent
    EXPECT_TRUE(gone.IsNull());                    // a pure output sends no value
    // The call goes to the procedure by name: the driver hands outputs
    // back only from such a call.
    EXPECT_EQ(lastRequest(), "rpc: exec dbo.usp_out | @P1 nvarchar(4000) = N'山田', @P2 nvarchar(4000) = NULL output,"
                             " @P3 float = NULL output, @P4 bigint = 41 output, @P5 nvarchar(4000) = NULL output");

    // A call that fails still hands back its outputs.
    loadRules("rule contains: exec dbo.usp_fail\n"
              "  error: 50001, 1, 16, 3, 在庫が足りません。\n"
              "  output: @P1 = N'NG'\n"
              "  return: -1\n");
    query.SetSQL("execute :ret = dbo.usp_fail :msg output");
    query.ParamByName("ret").SetParamType(ptResult);
    query.ParamByName("ret").SetDataType(ftLargeint);
    query.ParamByName("msg").SetParamType(ptInputOutput);
    query.ParamByName("msg").SetAsWideString("in");
    EXPECT_THROW(query.ExecSQL(), EDBError);
    EXPECT_EQ(query.ParamByName("ret").Value(), QVariant(qlonglong(-1)));
    EXPECT_EQ(query.ParamByName("msg").Value(), QVariant(QStringLiteral("NG")));
}

// An output of a (max) type is declared as such and comes back whole, past
// the 8,000 bytes and 4,000 characters of the short types.
TEST_P(DbBackends, AMaxOutputComesBackWhole)
{
    QByteArray bytes(10000, '\x5a');
    bytes[9999] = '\x01';
    const QString text = QString(4999, QChar(0x3042)) + QStringLiteral("了");
    prepareLongOutputs(bytes, text);
    TFDParam &b = query.ParamByName("bytes");
    TFDParam &t = query.ParamByName("text");
    query.ExecSQL();
    EXPECT_EQ(b.AsBytes().size(), bytes.size());
    EXPECT_EQ(b.AsBytes(), bytes);
    EXPECT_EQ(t.AsWideString().size(), text.size());
    EXPECT_EQ(t.AsWideString(), text);
    EXPECT_EQ(lastRequest(),
              "rpc: exec dbo.usp_long | @P1 varbinary(max) = NULL output, @P2 nvarchar(max) = NULL output");
}

// A (max) output longer than the room the driver is given comes back cut:
// the call succeeds and a message names the parameter with the length the
// driver gave and what came back, never a cut value passed off as whole.
TEST_P(DbBackends, AMaxOutputPastItsRoomIsToldWithItsLength)
{
    if (!odbc())
        GTEST_SKIP() << "the room is the driver's buffer";
    const qsizetype saved = OdbcLongOutputRoom();
    SetOdbcLongOutputRoom(6000);
    const QByteArray bytes(10000, '\x5a');
    const QString text = QString(5000, QChar(0x3042));
    prepareLongOutputs(bytes, text);
    TFDParam &b = query.ParamByName("bytes");
    TFDParam &t = query.ParamByName("text");
    ASSERT_NO_THROW(query.ExecSQL());
    SetOdbcLongOutputRoom(saved);
    EXPECT_EQ(b.AsBytes(), bytes.left(6000));
    EXPECT_EQ(t.AsWideString(), text.left(3000));
    QStringList told;
    for (const TDBMessage &m : query.Messages())
        if (m.sqlState == QLatin1String("01004"))
            told << m.text;
    EXPECT_EQ(told,
              (QStringList{"パラメータ 'bytes' の値を最後まで読めませんでした（10000 バイトのうち 6000 バイト）。",
                           "パラメータ 'text' の値を最後まで読めませんでした（5000 文字のうち 3000 文字）。"}));
    EXPECT_TRUE(IsOutputCutMessage(query.Messages().value(query.Messages().size() - 1), QStringLiteral("text")));
}

TEST_P(DbBackends, UseChangesTheSessionDatabaseAlsoBeforeAParameterisedStatement)
{
    query.Open("use [sales db]\r\nselect id, name from people");
    EXPECT_EQ(column(query, 1), (QStringList{"一", "two", "<null>"}));
    ASSERT_FALSE(query.Messages().isEmpty());
    EXPECT_EQ(query.Messages().first().number, 5701);

    query.SetSQL(
        "use [master]\r\nselect count(*) as n from sys.objects where schema_id = schema_id(:A) and principal_id = user_id(:B)");
    query.ParamByName("A").SetAsWideString("dbo");
    query.ParamByName("B").SetAsWideString("dbo");
    query.Open();
    EXPECT_EQ(lastRequest(1), "batch: use [master]");
    EXPECT_TRUE(lastRequest().startsWith("rpc: \r\nselect count(*)")) << lastRequest().toStdString();
    query.Open("select db_name()");
    EXPECT_EQ(query.Fields(0)->AsString(), "master"); // the use outlived the parameterised call
}

TEST_P(DbBackends, TextReachesTheServerUnchanged)
{
    const QString sql =
        QStringLiteral("select '{fn now()}', '!&?', N'::x' -- {d '2024-01-01'} ? :NOPARAM\n/* {call p} */");
    EXPECT_THROW(query.Open(sql), EDBError); // no rule answers it
    EXPECT_EQ(statements().last(), sql);
}

TEST_P(DbBackends, ErrorsCarryNumberSeverityLineAndEveryRecord)
{
    try {
        query.ExecSQL("update orders set customer = 9");
        FAIL() << "no error";
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Kind(), TDBErrorKind::Server);
        ASSERT_EQ(e.ErrorCount(), 2);
        EXPECT_EQ(e.Number(), 547);
        EXPECT_EQ(e.Severity(), 16);
        EXPECT_EQ(e.Line(), 2);
        EXPECT_EQ(e.Errors().at(1).number, 3621);
        EXPECT_EQ(e.message(), "The UPDATE statement conflicted with the FOREIGN KEY constraint \"FK_orders\".\n"
                               "The statement has been terminated.");
        ASSERT_EQ(e.Messages().size(), 1);
        EXPECT_EQ(e.Messages().first().text, "checking orders");
    }
}

TEST_P(DbBackends, MessagesUpToSeverityTenAreNoErrors)
{
    loadRules("rule exact: exec low_severity\n  message: 0, 1, 0, printed\n  message: 50000, 1, 10, raised at ten\n"
              "  result: a int\n  row: 1\n  message: 50000, 2, 10, after the rows\n");
    query.Open("exec low_severity");
    EXPECT_EQ(query.RecordCount(), 1);
    QStringList texts;
    for (const TDBMessage &m : query.Messages())
        texts << QStringLiteral("%1 %2 %3").arg(m.number).arg(m.severity).arg(m.text);
    // FreeTDS hands out the records of one call higher severity first.
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"0 0 printed", "50000 10 after the rows", "50000 10 raised at ten"}));
    EXPECT_EQ(query.ExecSQL("exec low_severity"), -1);
    EXPECT_EQ(con.Messages().size(), 3);
}

TEST_P(DbBackends, OpenReadsTheWholeBatchAndExecCountsEveryRow)
{
    EXPECT_EQ(query.ExecSQL("exec counts"), 8);
    EXPECT_EQ(query.ExecSQL("exec nothing"), 0);
    try {
        query.Open("exec rows_then_error");
        FAIL() << "the late error was lost";
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Number(), 8134);
        EXPECT_EQ(e.Line(), 3);
    }
    EXPECT_FALSE(query.Active());
    query.Open("exec two_results");
    EXPECT_EQ(query.Fields(0)->FieldName(), "a");
    ASSERT_TRUE(query.NextRecordSet());
    EXPECT_EQ(column(query, 0), (QStringList{"x", "y"}));
    EXPECT_THROW(query.Open("exec counts"), EDBError); // no result set
}

TEST_P(DbBackends, NothingAfterAFailedStatementOrAfterTheLastResultIsLost)
{
    const auto attentions = [this] {
        const QList<TdsLogEntry> log = odbc() ? server.log() : QList<TdsLogEntry>();
        return std::count_if(log.begin(), log.end(),
                             [](const TdsLogEntry &e) { return e.kind == TdsLogEntry::Attention; });
    };
    try {
        query.ExecSQL("exec error_then_more");
        FAIL() << "no error";
    } catch (const EDBError &e) {
        ASSERT_EQ(e.ErrorCount(), 2);
        EXPECT_EQ(e.Errors().at(0).number, 2627);
        EXPECT_EQ(e.Errors().at(1).number, 8152); // after the rows: the batch was read to its end
        EXPECT_EQ(e.Errors().at(1).line, 5);
    }
    query.Open("exec rows_then_print");
    ASSERT_EQ(query.Messages().size(), 1);
    EXPECT_EQ(query.Messages().first().text, "done printing");
    EXPECT_EQ(attentions(), 0); // no statement was cut short
}

// Rows bound as arrays arrive one execution per row with their values
// intact; a failing row raises with the rows that went in.
TEST_P(DbBackends, ArrayRowsArriveIntactAndAFailedRowCountsWhatWentIn)
{
    loadRules("rule regex: ^insert into arr\\(\n"
              "  rowcount: 1\n"
              "rule regex: ^insert into arr_bad\\(\n"
              "  params: @P1 = N'bad'\n"
              "  error: 2627, 1, 14, 1, Violation of PRIMARY KEY constraint 'PK_arr'.\n"
              "rule regex: ^insert into arr_bad\\(\n"
              "  rowcount: 1\n");
    const QString longText = QString(5000, QChar(0x3042)) + QStringLiteral("終");
    TDBParamArray a;
    a.Resize(2, 4);
    a.SetValue(0, 0, QStringLiteral("it's \"q\" [x]"));
    a.SetValue(1, 0, QStringLiteral("日本語テキスト"));
    a.SetNull(0, 1);
    a.SetValue(1, 1, QStringLiteral("line\r\nbreak"));
    a.SetValue(0, 2, longText);
    a.SetValue(1, 2, QString()); // empty, not NULL
    a.SetValue(0, 3, QStringLiteral("x"));
    a.SetNull(1, 3);
    query.SetSQL("insert into arr(a, b) values (:A, :B)");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (odbc())
            server.clearLog();
        else
            script->ClearLog();
        query.ExecArray(a);
        EXPECT_EQ(query.RowsAffected(), 4);
        QStringList values, procs;
        if (odbc()) {
            for (const TdsLogEntry &e : server.log()) {
                procs << e.procedure;
                if (e.kind == TdsLogEntry::Rpc && e.procedure != QLatin1String("sp_prepare"))
                    values << e.params.section(QStringLiteral(" = "), 1);
            }
        } else {
            for (const TScriptEntry &e : script->Log())
                if (e.kind == TScriptEntry::Rpc)
                    values << e.params.section(QStringLiteral(" = "), 1);
        }
        ASSERT_EQ(values.size(), 4) << procs.join(QLatin1Char(' ')).toStdString();
        // Prepared once while the text, the size and the types stay.
        EXPECT_EQ(procs.count("sp_prepare") + procs.count("sp_prepexec"), round == 0 && odbc() ? 1 : 0)
            << procs.join(' ').toStdString();
        EXPECT_EQ(values.at(0).toStdString(), "N'it''s \"q\" [x]', @P2 nvarchar(4000) = N'日本語テキスト'");
        EXPECT_TRUE(values.at(1).startsWith("NULL, @P2 nvarchar(4000) = N'line")) << values.at(1).toStdString();
        EXPECT_TRUE(values.at(2).startsWith("N'" + longText + "', @P2 ")) << values.at(2).left(40).toStdString();
        EXPECT_TRUE(values.at(2).endsWith(" = N''")) << values.at(2).right(40).toStdString();
        EXPECT_EQ(values.at(3).toStdString(), "N'x', @P2 nvarchar(4000) = NULL");
    }

    if (odbc()) {
        // In another database the statement is prepared there anew.
        query.ExecSQL("use [tempdb]");
        server.clearLog();
        query.SetSQL("insert into arr(a, b) values (:A, :B)");
        query.ExecArray(a);
        QStringList procs;
        for (const TdsLogEntry &e : server.log())
            procs << e.procedure;
        EXPECT_EQ(procs.count("sp_prepare"), 1) << procs.join(' ').toStdString();
        query.ExecSQL("use [master]");
    } else {
        // Without array binding: one statement of four rows, the values row
        // after row.
        TFDConnection other;
        setUp(other);
        auto fallback = std::make_unique<TScriptedBackend>(script);
        fallback->SetArrayFallback(15);
        other.SetBackend(std::move(fallback));
        ASSERT_NO_THROW(other.Open());
        TFDQuery q;
        q.SetConnection(&other);
        q.SetSQL("insert into arr(a, b) values (:A, :B)");
        script->ClearLog();
        q.ExecArray(a);
        const QStringList sent = script->Statements();
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first(), "insert into arr(a, b) values (@P1, @P2), (@P3, @P4), (@P5, @P6), (@P7, @P8)");
        const QString params = script->Log().last().params;
        EXPECT_TRUE(
            params.startsWith("@P1 nvarchar(4000) = N'it''s \"q\" [x]', @P2 nvarchar(4000) = N'日本語テキスト', "
                              "@P3 nvarchar(4000) = NULL, @P4 nvarchar(4000) = N'line"))
            << params.left(200).toStdString();
        EXPECT_TRUE(params.contains(", @P5 nvarchar(max) = N'" + longText + "', @P6 nvarchar(4000) = N'', "))
            << params.right(200).toStdString();
        EXPECT_TRUE(params.endsWith(", @P7 nvarchar(4000) = N'x', @P8 nvarchar(4000) = NULL"))
            << params.right(200).toStdString();
    }

    TDBParamArray bad;
    bad.Resize(1, 3);
    bad.SetValue(0, 0, "ok");
    bad.SetValue(0, 1, "bad");
    bad.SetValue(0, 2, "ok2");
    query.SetSQL("insert into arr_bad(a) values (:A)");
    try {
        query.ExecArray(bad);
        FAIL() << "no error";
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Kind(), TDBErrorKind::Server);
        EXPECT_EQ(e.Number(), 2627);
        // Bound arrays run every row on the server; row by row stops at the
        // failing one.
        EXPECT_EQ(e.RowsAffected(), odbc() ? 2 : 1);
        EXPECT_EQ(query.RowsAffected(), e.RowsAffected());
    }
    // The connection goes on.
    EXPECT_EQ(query.ExecSQL("exec counts"), 8);
}

// The driver hands a statement on as a C string: at a U+0000 the server
// would get the text before it, run it and the rest would be lost without a
// word. Such a statement, and an array of one, is refused before anything
// is sent, naming the statement's line; a text without it runs as before.
TEST_P(DbBackends, AStatementHoldingNulIsRefusedBeforeAnythingIsSent)
{
    loadRules("rule regex: ^insert into arr\\(\n"
              "  rowcount: 1\n");
    const QChar nul(u'\0');
    struct Case
    {
        const char *name;
        QString sql;
        int line;
    };
    const Case cases[] = {
        {"on the first line", "SELECT 1" + QString(nul) + " AS nul\r\nSELECT 2", 1},
        {"on the third line", "SELECT 1\r\nSELECT 2\nSELECT 3 " + QString(nul), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (odbc())
            server.clearLog();
        else
            script->ClearLog();
        try {
            query.ExecSQL(c.sql);
            ADD_FAILURE() << "ran";
        } catch (const EDBError &e) {
            EXPECT_EQ(e.message(), NulCharMessage(c.line));
            EXPECT_EQ(e.Line(), c.line);
        }
        EXPECT_TRUE(statements().isEmpty()) << statements().join('\n').toStdString();
    }

    TDBParamArray a;
    a.Resize(1, 3);
    for (int r = 0; r < 3; ++r)
        a.SetValue(0, r, QString::number(r));
    query.SetSQL("insert into arr(a) values (:A) -- " + QString(nul));
    EXPECT_THROW(query.ExecArray(a), EDBError);
    if (odbc())
        EXPECT_TRUE(server.log().isEmpty());
    else
        EXPECT_TRUE(script->Log().isEmpty());

    // Without it the same statements go.
    query.SetSQL("insert into arr(a) values (:A)");
    query.ExecArray(a);
    EXPECT_EQ(query.RowsAffected(), 3);
}

TEST_P(DbBackends, AnArrayIsCancelledByEscapeAndNoticesALostLink)
{
    loadRules("rule regex: ^insert into arr_slow\\(\n"
              "  delay: 20000\n"
              "  rowcount: 1\n"
              "rule regex: ^insert into arr_drop\\(\n"
              "  drop\n"
              "rule regex: ^insert into arr\\(\n"
              "  rowcount: 1\n");
    TDBParamArray a;
    a.Resize(1, 3);
    for (int r = 0; r < 3; ++r)
        a.SetValue(0, r, QString::number(r));
    QWidget window;
    window.show();
    TStopWhenHeld stop(held(), QStringLiteral("insert into arr_slow("), PressEscape(&window));
    query.SetSQL("insert into arr_slow(a) values (:A)");
    try {
        query.ExecArray(a);
        FAIL() << "not cancelled";
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Kind(), TDBErrorKind::Cancelled);
    }
    EXPECT_EQ(stop.Failure(), "");
    // The connection goes on with the next array.
    query.SetSQL("insert into arr(a) values (:A)");
    query.ExecArray(a);
    EXPECT_EQ(query.RowsAffected(), 3);

    query.SetSQL("insert into arr_drop(a) values (:A)");
    try {
        query.ExecArray(a);
        FAIL() << "the link was not lost";
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Kind(), TDBErrorKind::LinkLost);
    }
    EXPECT_FALSE(con.Connected());
}

TEST_P(DbBackends, SeveralResultsStayOpenOnOneConnection)
{
    TFDQuery other;
    other.SetConnection(&con);
    query.Open("select id, name from people");
    other.Open("select name from sys.schemas");
    query.Last();
    EXPECT_EQ(query.Fields(0)->AsInteger(), 3);
    EXPECT_EQ(column(other, 0), (QStringList{"dbo", "sales"}));
}

TEST_P(DbBackends, EscapeCancelsAWaitforAndATimerCannotRunASecondStatement)
{
    QWidget window;
    window.show();
    QString refusal;
    // Refused at the one place that decides it, which reports it as a fault
    // of the caller: this one did not wait for the wait's end.
    const TRefusalsExpected expected;
    // While the statement is held: a timer's statement (a keep-alive), then ESC.
    TStopWhenHeld stop(held(), QStringLiteral("waitfor delay '00:00:20'"),
                       {QStringLiteral("a keep-alive, then ESC"), [&] {
                            TFDQuery keepAlive;
                            keepAlive.SetConnection(&con);
                            keepAlive.SetSilent(true);
                            try {
                                keepAlive.Open("SELECT 1");
                            } catch (const EDBError &e) {
                                refusal = e.Kind() == TDBErrorKind::Busy ? QStringLiteral("busy") : e.message();
                            }
                            return PressEscape(&window).run();
                        }});
    try {
        query.ExecSQL("waitfor delay '00:00:20'");
        FAIL() << "not cancelled";
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Kind(), TDBErrorKind::Cancelled);
        EXPECT_EQ(e.message(), "SQL の実行がキャンセルされました。");
    }
    EXPECT_EQ(stop.Failure(), "");
    EXPECT_EQ(refusal, "busy");
    EXPECT_EQ(expected.Refusals().size(), 1);
    if (odbc()) {
        EXPECT_TRUE(server.waitForLog([](const QList<TdsLogEntry> &log) {
            return std::any_of(log.begin(), log.end(),
                               [](const TdsLogEntry &e) { return e.kind == TdsLogEntry::Attention; });
        }));
    }
    query.Open("select id, name from people"); // the connection goes on
    EXPECT_EQ(query.RecordCount(), 3);
}

TEST_P(DbBackends, ACancelWhileRowsArriveEndsTheBatchAsCancelledAndTheSessionGoesOn)
{
    // A cancel from another thread that met FreeTDS reading rows (inside a
    // fetch, or between two) was taken as a close of the statement on the
    // cancelling thread: the rows stopped and the batch looked complete, or
    // the two threads waited for each other for ever. The moments sweep
    // the reading of the rows.
    if (!odbc())
        GTEST_SKIP() << "the driver's race; the scripted backend has its rows at once";
    loadRules("rule exact: select * from many_rows\n"
              "  result: id int, name nvarchar(40)\n"
              "  rows: 300000 generated: seq, N'name {n}'\n");
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        server.clearLog();
        std::atomic<bool> done = false;
        QString outcome;
        std::thread reader([&] {
            try {
                TFDQuery q;
                q.SetConnection(&con);
                q.Open("select * from many_rows");
                outcome = QStringLiteral("read to the end");
            } catch (const EDBError &e) {
                outcome = e.Kind() == TDBErrorKind::Cancelled ? QStringLiteral("cancelled") : e.message();
            }
            done = true;
        });
        ASSERT_TRUE(server.waitForLog([](const QList<TdsLogEntry> &log) {
            return !log.isEmpty() && log.last().text == QLatin1String("select * from many_rows");
        }));
        std::this_thread::sleep_for(std::chrono::microseconds(1500 * i));
        con.AbortJob();
        for (int waited = 0; waited < 1000 && !done; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done) {
            // The reader is stuck in the driver for good: nothing to clean up.
            ADD_FAILURE() << "the reader never came back from the driver";
            std::fflush(stdout);
            std::_Exit(1);
        }
        reader.join();
        EXPECT_EQ(outcome.toStdString(), "cancelled");
        query.Open("select id, name from people"); // the session goes on
        EXPECT_EQ(query.RecordCount(), 3);
    }
}

TEST_P(DbBackends, ADroppedLinkIsNoticedAndStaysLostWithoutReconnect)
{
    QSignalSpy lost(&con, &TFDConnection::lost);
    try {
        query.Open("select lose the link");
        FAIL();
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Kind(), TDBErrorKind::LinkLost);
    }
    EXPECT_EQ(lost.size(), 1);
    EXPECT_FALSE(con.Connected());
    EXPECT_THROW(query.Open("select id, name from people"), EDBError);
    EXPECT_EQ(logins(), 1);
}

TEST_P(DbBackends, ALostLinkReconnectsAtTheNextStatementWhenSwitchedOn)
{
    con.SetAutoReconnect(true);
    QSignalSpy restored(&con, &TFDConnection::restored);
    QSignalSpy afterConnect(&con, &TFDConnection::afterConnect);
    QSignalSpy lost(&con, &TFDConnection::lost);
    dropConnections();                         // the network drops the idle link
    query.Open("select id, name from people"); // never reached the server: runs on a new session
    EXPECT_EQ(query.RecordCount(), 3);
    EXPECT_EQ(logins(), 2);
    EXPECT_EQ(lost.size(), 1);
    EXPECT_EQ(restored.size(), 1);
    EXPECT_EQ(afterConnect.size(), 1);
    EXPECT_EQ(statements().filter("select id, name from people").size(), 1);
}

TEST_P(DbBackends, ALinkThatBreaksMidAnswerIsLostAndNeverRunAgain)
{
    // The link breaks where more of the batch was still to come.
    loadRules(
        "rule exact: exec rows_then_drop\n  result: a int\n  row: 1\n  drop\n  rowcount: 1\n"
        "rule exact: exec count_then_drop\n  rowcount: 3\n  drop\n  rowcount: 1\n"
        "rule exact: exec error_then_drop\n  error: 547, 0, 16, 2, The statement conflicted.\n  drop\n  rowcount: 1\n");
    struct Case
    {
        const char *sql;
        bool open;
    };
    const Case cases[] = {{"exec rows_then_drop", true},
                          {"exec rows_then_drop", false},
                          {"exec count_then_drop", false},
                          {"exec error_then_drop", false}};
    for (bool reconnect : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.sql) + (c.open ? " open" : " exec") + (reconnect ? " reconnect" : ""));
            con.Close();
            con.Open();
            con.SetAutoReconnect(reconnect);
            const int sent = int(statements().filter(c.sql).size());
            try {
                if (c.open)
                    query.Open(c.sql);
                else
                    query.ExecSQL(c.sql);
                FAIL() << "a cut answer passed for a whole one";
            } catch (const EDBError &e) {
                EXPECT_EQ(e.Kind(), TDBErrorKind::LinkLost) << e.what();
            }
            EXPECT_FALSE(query.Active());
            EXPECT_EQ(statements().filter(c.sql).size(), sent + 1);
            EXPECT_EQ(con.Connected(), reconnect);
        }
    }
    // A batch answered to its end before the link broke stands; the next
    // statement finds the link gone.
    loadRules("rule exact: exec whole_then_drop\n  result: a int\n  row: 1\n  drop\n");
    con.Close();
    con.Open();
    con.SetAutoReconnect(false);
    query.Open("exec whole_then_drop");
    EXPECT_EQ(query.RecordCount(), 1);
    EXPECT_THROW(query.Open("select id, name from people"), EDBError);
    EXPECT_FALSE(con.Connected());
}

// A link that drops after a statement inside a batch is lost at that
// batch, even where the statement's own answer came whole: the batch never
// ended. The work open in the session went with it, and is told once.
TEST_P(DbBackends, ALinkThatDropsInsideABatchIsLostThereWithTheWorkOpen)
{
    loadRules("rule exact: exec count_then_cut\n  rowcount: 3\n  drop: before the end of the batch\n"
              "rule contains: insert into cut_after_use\n  drop: before the end of the batch\n"
              "rule contains: insert into whole_after_use\n  drop\n"
              "rule exact: update jinji set a = 1\n  rowcount: 3\n");
    struct Case
    {
        const char *sql;
        bool cut; // lost at this batch; else taken whole and lost at the next
    };
    const Case cases[] = {
        {"exec count_then_cut", true},
        {"use master\ninsert into cut_after_use values (1)\ninsert into never_run values (2)", true},
        {"use master\ninsert into whole_after_use values (1)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        con.Close();
        con.Open();
        query.SetUserSql(true);
        query.ExecSQL(QStringLiteral("begin tran"));
        query.ExecSQL(QStringLiteral("update jinji set a = 1"));
        ASSERT_TRUE(con.InTransaction());
        TFDConnection::TakeAllNotices();
        const auto lostAt = [&](const QString &sql) {
            try {
                query.ExecSQL(sql);
                return false;
            } catch (const EDBError &e) {
                EXPECT_EQ(e.Kind(), TDBErrorKind::LinkLost) << e.what();
                return true;
            }
        };
        EXPECT_EQ(lostAt(QString::fromLatin1(c.sql)), c.cut);
        if (!c.cut) {
            EXPECT_TRUE(lostAt(QStringLiteral("select id, name from people")));
        }
        EXPECT_FALSE(con.Connected());
        EXPECT_FALSE(con.InTransaction());
        EXPECT_EQ(TFDConnection::TakeAllNotices().size(), 1);
        if (odbc()) {
            ASSERT_TRUE(server.waitForLog([](const QList<TdsLogEntry> &log) {
                return std::any_of(log.cbegin(), log.cend(),
                                   [](const TdsLogEntry &e) { return e.kind == TdsLogEntry::Disconnect; });
            }));
            EXPECT_EQ(server.fateOf(QStringLiteral("update jinji set a = 1")), TdsLogEntry::Fate::RolledBack);
            EXPECT_EQ(server.fateOf(QString::fromLatin1(c.sql)), TdsLogEntry::Fate::RolledBack);
            server.clearLog();
        }
        query.SetUserSql(false);
    }
}

// A message of the server refuses its statement, whatever SQLSTATE the
// driver gives it: FreeTDS reports error 911, a database that does not
// exist, as 08004. Met as the batch's first answer, after a result, or
// in a parameterised statement, it leaves the session and the
// transaction holding the user's work, in each way a transaction is open.
// A message of severity 20 or more is the server ending the session: the
// link is lost there, and its text told.
TEST_P(DbBackends, AMessageOfTheServerIsARefusalUnlessItEndsTheSession)
{
    const QString gone = QStringLiteral("  error: 911, 1, 16, 1, Database 'zk_gone' does not exist. Make sure that the "
                                        "name is entered correctly.\n");
    loadRules("rule exact: update jinji set a = 1\n  rowcount: 1\n"
              "rule exact: use [zk_gone]\n"
              + gone + "rule exact: exec zk_read_then_gone\n  result: a int\n  row: 1\n" + gone
              + "rule contains: from zk_gone.dbo.people\n" + gone
              + "rule exact: exec zk_ends_session\n"
                "  error: 3314, 1, 21, 1, During undoing of a logged operation in database 'SalesDB', an error "
                "occurred.\n"
                "  drop\n");
    query.SetUserSql(true);
    const auto refuse = [&](const char *how) {
        if (QByteArray(how) == "parameters") {
            query.SetSQL(QStringLiteral("select name from zk_gone.dbo.people where id = :id"));
            query.ParamByName("id").SetAsInteger(1);
            query.Open();
        } else {
            query.ExecSQL(QString::fromLatin1(how));
        }
    };
    enum class Open { Begin, AutoTran, ManualCommit };
    for (const Open open : {Open::Begin, Open::AutoTran, Open::ManualCommit}) {
        for (const char *how : {"use [zk_gone]", "exec zk_read_then_gone", "parameters"}) {
            SCOPED_TRACE(std::string(how)
                         + (open == Open::Begin      ? ", the user's BEGIN"
                            : open == Open::AutoTran ? ", AutoTran's"
                                                     : ", the driver's"));
            con.SetAutoTran(open == Open::AutoTran);
            if (open == Open::ManualCommit)
                con.SetAutoCommit(false);
            if (open == Open::Begin)
                query.ExecSQL(QStringLiteral("begin tran"));
            query.ExecSQL(QStringLiteral("update jinji set a = 1"));
            ASSERT_TRUE(con.InTransaction());
            const int before = logins();
            TFDConnection::TakeAllNotices();
            try {
                refuse(how);
                ADD_FAILURE() << "the refusal passed";
            } catch (const EDBError &e) {
                EXPECT_EQ(e.Kind(), TDBErrorKind::Server) << e.what();
                EXPECT_EQ(e.Number(), 911) << e.what();
                EXPECT_TRUE(e.message().contains(QStringLiteral("Database 'zk_gone' does not exist."))) << e.what();
                EXPECT_FALSE(e.TransactionEnded());
            }
            EXPECT_TRUE(con.Connected());
            EXPECT_TRUE(con.InTransaction());
            EXPECT_TRUE(TFDConnection::TakeAllNotices().isEmpty());
            EXPECT_EQ(logins(), before);
            if (odbc()) {
                EXPECT_EQ(server.fateOf(QStringLiteral("update jinji set a = 1")), TdsLogEntry::Fate::Open);
            }
            // The same session goes on, and commits the work.
            query.Open(QStringLiteral("select id, name from people"));
            EXPECT_EQ(query.RecordCount(), 3);
            con.Commit(TFDTestCommit::Key());
            if (odbc()) {
                EXPECT_EQ(server.fateOf(QStringLiteral("update jinji set a = 1")), TdsLogEntry::Fate::Committed);
            }
            if (open == Open::ManualCommit)
                con.SetAutoCommit(true);
            con.SetAutoTran(false);
            EXPECT_EQ(logins(), before);
        }
    }

    con.SetAutoReconnect(false);
    query.ExecSQL(QStringLiteral("begin tran"));
    query.ExecSQL(QStringLiteral("update jinji set a = 1"));
    TFDConnection::TakeAllNotices();
    try {
        query.ExecSQL(QStringLiteral("exec zk_ends_session"));
        ADD_FAILURE() << "the end of the session passed";
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Kind(), TDBErrorKind::LinkLost) << e.what();
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("トランザクション中にサーバーとの接続が切断されました。")))
            << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("During undoing of a logged operation"))) << e.what();
    }
    EXPECT_FALSE(con.Connected());
    EXPECT_EQ(TFDConnection::TakeAllNotices().size(), 1);
    if (odbc()) {
        EXPECT_EQ(server.fateOf(QStringLiteral("update jinji set a = 1")), TdsLogEntry::Fate::RolledBack);
    }
}

// A write whose link goes after it ran, before its answer: outside a
// transaction it was kept at once, so whether it stands is not known; in a
// transaction the link took it with it, also in the one the session's BEGIN
// opened just ahead of it (AutoTran). Either way the loss is told in the
// program's words, none of the driver's.
TEST_P(DbBackends, ALostWriteSaysWhetherItMayStand)
{
    loadRules("rule exact: update jinji set a = 9\n  drop: before the end of the batch\n");
    query.SetUserSql(true);
    const QString mayHaveRun = QStringLiteral("SQL の実行中にサーバーとの接続が切断されました。この SQL はサーバーで"
                                              "実行された可能性も、実行されていない可能性もあります。");
    const QString lostWithTransaction =
        QStringLiteral("トランザクション中にサーバーとの接続が切断されました。確定していない変更は失われています。");
    const struct
    {
        const char *name;
        bool autoTran;
        bool userTran;
        bool notKnown;
        QString told;
    } cases[] = {
        {"outside a transaction", false, false, true, mayHaveRun},
        {"in the user's transaction", false, true, false, lostWithTransaction},
        {"in AutoTran's, begun ahead of it", true, false, false, lostWithTransaction},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        con.Close();
        con.Open();
        con.SetAutoTran(c.autoTran);
        if (c.userTran)
            query.ExecSQL(QStringLiteral("begin tran"));
        ASSERT_EQ(con.InTransaction(), c.userTran);
        try {
            query.ExecSQL(QStringLiteral("update jinji set a = 9"));
            ADD_FAILURE() << "the lost write passed";
        } catch (const EDBError &e) {
            EXPECT_EQ(e.Kind(), TDBErrorKind::LinkLost) << e.what();
            EXPECT_EQ(e.OutcomeNotKnown(), c.notKnown) << e.what();
            EXPECT_TRUE(e.message().startsWith(c.told)) << e.what();
            EXPECT_EQ(e.ErrorCount(), 0) << e.what();
            for (const char *driver : {"EOF", "Unknown error", "Communication link failure"})
                EXPECT_FALSE(e.message().contains(QLatin1String(driver))) << e.what();
        }
        if (odbc()) {
            EXPECT_EQ(server.fateOf(QStringLiteral("update jinji set a = 9")),
                      c.notKnown ? TdsLogEntry::Fate::Committed : TdsLogEntry::Fate::RolledBack);
        }
        TFDConnection::TakeAllNotices();
    }
    con.SetAutoTran(false);
}

// The driver's commit whose link drops under it: what became of the work
// is not known, and the box says so in the program's words, without the
// driver's record of the loss ("Unexpected EOF from the server").
TEST_P(DbBackends, ADriverCommitLostWithTheLinkIsToldInTheProgramsWords)
{
    if (!odbc())
        GTEST_SKIP() << "the driver's commit request is the test server's";
    loadRules("rule exact: update jinji set a = 1\n  rowcount: 1\n"
              "rule exact: exec zk_drop_the_commit\n  set: drop the commit\n  rowcount: 0\n"
              "rule exact: tm commit, begin\n  if: drop the commit\n  drop\n");
    query.SetUserSql(true);
    for (const bool reconnect : {false, true}) {
        SCOPED_TRACE(reconnect ? "AutoReconnect" : "no AutoReconnect");
        if (!con.Connected())
            con.Reconnect();
        con.SetAutoReconnect(reconnect);
        con.SetAutoCommit(false);
        query.ExecSQL(QStringLiteral("update jinji set a = 1"));
        query.ExecSQL(QStringLiteral("exec zk_drop_the_commit"));
        TFDConnection::TakeAllNotices();
        try {
            con.Commit(TFDTestCommit::Key());
            ADD_FAILURE() << "the lost commit passed";
        } catch (const EDBError &e) {
            EXPECT_EQ(e.Kind(), TDBErrorKind::LinkLost) << e.what();
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("コミットの実行中にサーバーとの接続が切断されました。")))
                << e.what();
            EXPECT_FALSE(e.message().contains(QStringLiteral("EOF"))) << e.what();
            EXPECT_EQ(e.ErrorCount(), 0) << e.what();
            EXPECT_TRUE(e.OutcomeNotKnown());
        }
        EXPECT_EQ(con.Connected(), reconnect);
        // The server committed before the link went.
        EXPECT_EQ(server.fateOf(QStringLiteral("update jinji set a = 1")), TdsLogEntry::Fate::Committed);
        if (con.Connected())
            con.SetAutoCommit(true);
    }
}

// A link that closes after some rows of a result, before its end: the
// rows come with the lost link's error, marked as cut off, never as a
// finished result. The error speaks of the rows shown only where some
// were kept.
TEST_P(DbBackends, ARowsResultTheLinkCutIsMarkedAndTheLossTold)
{
    loadRules("rule exact: select * from long_list\n  result: id int\n  row: 1\n  row: 2\n"
              "  drop: before the end of the result\n"
              "rule exact: select * from empty_list\n  result: id int\n  drop: before the end of the result\n");
    query.SetKeepResultsOnError(true);
    const QString some = QStringLiteral("結果の途中で接続が切断されました。表示している行は結果の一部です。");
    const QString none = QStringLiteral("結果の途中で接続が切断されました。行は表示できません。");
    for (const char *sql : {"select * from long_list", "select * from empty_list"}) {
        SCOPED_TRACE(sql);
        con.Close();
        con.Open();
        try {
            query.Open(QString::fromLatin1(sql));
            FAIL() << "a cut result passed for a whole one";
        } catch (const EDBError &e) {
            EXPECT_EQ(e.Kind(), TDBErrorKind::LinkLost) << e.what();
            // A result cut before its first row may not come at all (the
            // driver); then the loss is told without a word of rows.
            const bool empty = QByteArray(sql).contains("empty");
            if (empty && e.Results().empty()) {
                EXPECT_FALSE(e.message().contains(QStringLiteral("結果の途中"))) << e.what();
                continue;
            }
            ASSERT_FALSE(e.Results().empty());
            EXPECT_TRUE(e.Results().front()->CutOff());
            // What came of the rows (the driver may keep none of a rowset
            // the loss cut), never more.
            const qint64 kept = e.Results().front()->RecordCount();
            EXPECT_LE(kept, empty ? 0 : 2);
            EXPECT_TRUE(e.message().contains(kept > 0 ? some : none)) << e.what();
            EXPECT_FALSE(e.message().contains(kept > 0 ? none : some)) << e.what();
        }
        EXPECT_FALSE(con.Connected());
    }
}

// A change cut off before its answer may have run: it is never sent again,
// the link comes back and the error says so. A query cut off the same way
// goes again, and every new session first returns to the lost one's
// database; where that database cannot be entered again, nothing is sent.
TEST_P(DbBackends, AfterADropOnlyAQueryGoesAgainAndEveryNewSessionKeepsTheDatabase)
{
    loadRules("rule exact: insert into jinji values (1)\n  drop\n"
              "rule exact: select a from jinji\n  database: ^人事DB$\n  delay: 30000\n  result: a int\n  row: 1\n"
              "rule exact: select b from jinji\n  database: ^人事DB$\n  result: b int\n  row: 2\n"
              "rule regex: ^select [ab] from jinji\n  error: 208, 1, 16, 1, Invalid object name 'jinji'.\n");
    con.SetAutoReconnect(true);
    QSignalSpy restored(&con, &TFDConnection::restored);
    query.ExecSQL(QStringLiteral("use [人事DB]"));
    const auto sentSinceLastLogon = [this] {
        QStringList out;
        if (!odbc()) {
            for (const TScriptEntry &e : script->Log()) {
                if (e.kind == TScriptEntry::Login)
                    out.clear();
                else if (e.kind == TScriptEntry::Batch || e.kind == TScriptEntry::Rpc)
                    out << e.text;
            }
            return out;
        }
        for (const TdsLogEntry &e : server.log()) {
            if (e.kind == TdsLogEntry::Login)
                out.clear();
            else if (e.kind == TdsLogEntry::Batch || e.kind == TdsLogEntry::Rpc)
                out << e.text;
        }
        return out;
    };

    try {
        query.ExecSQL(QStringLiteral("insert into jinji values (1)"));
        FAIL() << "a dropped change passed";
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Kind(), TDBErrorKind::LinkLost);
        EXPECT_TRUE(e.message().contains(QStringLiteral("実行された可能性"))) << e.what();
        // The one message of the loss says the link came back.
        EXPECT_TRUE(e.message().contains(QStringLiteral("再接続されました。"))) << e.what();
    }
    EXPECT_EQ(statements().filter(QStringLiteral("insert into jinji")).size(), 1);
    EXPECT_TRUE(con.Connected());
    EXPECT_EQ(restored.size(), 0);
    EXPECT_EQ(logins(), 2);
    EXPECT_TRUE(sentSinceLastLogon().join('\n').endsWith(QStringLiteral("USE [人事DB]")))
        << sentSinceLastLogon().join('\n').toStdString();

    // The query is held by the server when the link drops (the scripted
    // backend cannot break a held statement: there the link is gone first).
    const QString answered = QStringLiteral("rule exact: select a from jinji\n  database: ^人事DB$\n"
                                            "  result: a int\n  row: 1\n");
    if (odbc()) {
        TStopWhenHeld drop(held(), QStringLiteral("select a from jinji"), {QStringLiteral("the drop"), [&] {
                                                                               loadRules(answered);
                                                                               dropConnections();
                                                                               return QString();
                                                                           }});
        query.Open(QStringLiteral("select a from jinji"));
        EXPECT_EQ(drop.Failure(), QString());
    } else {
        loadRules(answered);
        dropConnections();
        query.Open(QStringLiteral("select a from jinji"));
    }
    EXPECT_EQ(query.Fields(0)->AsInteger(), 1);
    EXPECT_EQ(logins(), 3);
    EXPECT_EQ(restored.size(), 1);
    query.Open(QStringLiteral("select b from jinji"));
    EXPECT_EQ(query.Fields(0)->AsInteger(), 2);

    // The database is gone by the time the link comes back.
    loadRules(QStringLiteral("rule exact: use [人事DB]\n  error: 911, 1, 16, 1, Database '人事DB' does not exist.\n"));
    dropConnections();
    try {
        query.Open(QStringLiteral("select b from jinji"));
        FAIL() << "a statement ran outside its database";
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Kind(), TDBErrorKind::LinkLost);
        EXPECT_TRUE(e.message().contains(QStringLiteral("[人事DB] に切り替えられませんでした"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("does not exist"))) << e.what();
    }
    EXPECT_EQ(sentSinceLastLogon().filter(QStringLiteral("jinji")), QStringList());
    EXPECT_EQ(restored.size(), 1);
}

// A transaction the user's SQL opened is known from the server's count: a
// link lost while it is open is told as a lost transaction, nothing goes
// again and no new session replaces it silently. Once the transaction has
// ended, however it ended, a lost link is replaced as usual.
TEST_P(DbBackends, ATransactionTheUsersSqlOpenedIsToldLostAndNothingGoesAgain)
{
    loadRules("rule exact: update jinji set a = 1\n  rowcount: 3\n"
              "rule exact: select 1 as alive\n  drop\n"
              "rule exact: update jinji set a = 2\n  dooms: transaction\n"
              "  error: 1205, 51, 13, 1, Transaction was deadlocked and has been chosen as the deadlock victim.\n");
    query.SetUserSql(true);
    TFDQuery keepAlive;
    keepAlive.SetConnection(&con);
    // Without AutoReconnect the lost transaction stays lost, said the same
    // at each statement; with it the link is logged on again at the loss,
    // and the one message says so, with the work discarded.
    for (const bool reconnect : {false, true}) {
        SCOPED_TRACE(reconnect ? "AutoReconnect" : "no AutoReconnect");
        con.SetAutoReconnect(reconnect);
        query.ExecSQL(QStringLiteral("begin tran"));
        query.ExecSQL(QStringLiteral("update jinji set a = 1"));
        EXPECT_TRUE(con.InTransaction());
        const int before = logins();
        const qsizetype sent = statements().filter(QStringLiteral("select 1 as alive")).size();
        TFDConnection::TakeAllNotices();
        QString lossText;
        for (int i = 0; i < 2; ++i) {
            try {
                keepAlive.Open(QStringLiteral("select 1 as alive"));
                FAIL() << "a statement passed on a lost transaction";
            } catch (const EDBError &e) {
                EXPECT_EQ(e.Kind(), TDBErrorKind::LinkLost);
                EXPECT_TRUE(e.message().startsWith(
                    reconnect ? QStringLiteral("接続が一度切断されましたが、再接続されました。\n"
                                               "コミットされていない変更は破棄されました。")
                              : QStringLiteral("トランザクション中にサーバーとの接続が切断されました。")))
                    << e.what();
                if (i == 0)
                    lossText = e.message();
            }
            if (reconnect)
                break;
        }
        // The loss of the work is one notice, in the words of the loss; the
        // statements refused after it keep none.
        const QList<TFDNotice> notices = TFDConnection::TakeAllNotices();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(lossText.startsWith(notices.first().Text)) << notices.first().Text.toStdString();
        EXPECT_EQ(statements().filter(QStringLiteral("select 1 as alive")).size(), sent + 1);
        EXPECT_EQ(logins(), before + (reconnect ? 1 : 0));
        EXPECT_EQ(con.Connected(), reconnect);
        if (!reconnect)
            con.Reconnect();
        EXPECT_TRUE(con.Connected());
        EXPECT_FALSE(con.InTransaction());
    }
    con.SetAutoReconnect(true);

    const char *const ends[] = {"commit", "rollback tran", "update jinji set a = 2"};
    for (const char *end : ends) {
        SCOPED_TRACE(end);
        query.ExecSQL(QStringLiteral("begin tran"));
        ASSERT_TRUE(con.InTransaction());
        try {
            query.ExecSQL(QString::fromUtf8(end));
        } catch (const EDBError &e) {
            EXPECT_EQ(e.Number(), 1205) << e.what();
        }
        EXPECT_FALSE(con.InTransaction());
        const int before = logins();
        dropConnections();
        query.Open(QStringLiteral("select id, name from people"));
        EXPECT_EQ(query.RecordCount(), 3);
        EXPECT_EQ(logins(), before + 1);
    }
}

// What the program's own batches leave in the session's transaction: a use
// line and SET options, a read, or a statement that failed without changing
// a row, are no work of the user's; a program's write is (a grid's edit).
// Only work makes a commit one that took something (HoldsWork), and only a
// loss that took work keeps a notice.
TEST_P(DbBackends, OnlyWorkIsWorkAndOnlyItsLossIsTold)
{
    loadRules("rule regex: ^use \\[master\\]\\s+set showplan_text off$\n  rowcount: 0\n"
              "rule exact: SET XACT_ABORT OFF\n  rowcount: 0\n"
              "rule contains: create view zk_v\n"
              "  error: 2714, 3, 16, 1, There is already an object named 'zk_v' in the database.\n"
              "rule exact: update jinji set a = 1\n  rowcount: 1\n"
              "rule exact: exec zk_drop\n  drop\n"
              "rule exact: select 1 as zk_drop\n  drop\n"
              "rule contains: select a from #zk_list\n  result: a int\n  row: 1\n"
              "rule contains: select 1 as zk_drop_list\n  drop\n");
    TFDQuery program;
    program.SetConnection(&con);
    con.SetAutoTran(true);
    con.SetAutoReconnect(false);
    // A list read through a temporary table of its own.
    const char *const listRead = "set nocount on create table #zk_list (a int) insert into #zk_list exec zk_listed "
                                 "select a from #zk_list drop table #zk_list set nocount off";
    struct Case
    {
        const char *name;
        const char *sql;
        bool work;
        bool programRead = false; // inside TFDProgramRead
    };
    const Case cases[] = {
        {"a use line and a SET", "use [master]\nset showplan_text off", false},
        {"a SET of the session's options", "SET XACT_ABORT OFF", false},
        {"a refused statement", "create view zk_v as select 1 as a", false},
        {"a read", "select id, name from people", false},
        {"a write", "update jinji set a = 1", true},
        {"a batch through a temporary table", listRead, true},
        {"a list's read through a temporary table", listRead, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        con.StartTransaction();
        try {
            std::optional<TFDProgramRead> read;
            if (c.programRead)
                read.emplace(&con);
            program.ExecSQL(QString::fromUtf8(c.sql));
        } catch (const EDBError &) {
        }
        EXPECT_TRUE(con.InTransaction());
        EXPECT_EQ(con.HoldsWork(), c.work);
        con.Rollback();
    }
    // The link goes while AutoTran's transaction holds nothing of the
    // user's, at a read of the program's: the statement's error tells the
    // loss of the transaction without a loss of changes, and no notice is
    // kept. Once the user's SQL
    // ran in it (a read too: the program cannot tell), or where the
    // statement that met the loss is the user's, the changes are told lost.
    const QString lost = QStringLiteral("トランザクション中にサーバーとの接続が切断されました。");
    const QString changesLost = QStringLiteral("確定していない変更は失われています。");
    TFDQuery user;
    user.SetConnection(&con);
    user.SetUserSql(true);
    struct Loss
    {
        const char *name;
        const char *userRead; // the user's SQL before the loss
        bool usersStatement;  // the statement that meets the loss is the user's
        bool toldLost;
        bool atListRead = false; // the statement that meets it is a list's read of its own temporary table
    };
    const Loss losses[] = {
        {"the program's reads only", nullptr, false, false},
        {"after the user's read", "select id, name from people", false, true},
        {"at the user's statement", nullptr, true, true},
        {"at a list's read through a temporary table", nullptr, false, false, true},
    };
    for (const Loss &l : losses) {
        SCOPED_TRACE(l.name);
        con.StartTransaction();
        program.Open(QStringLiteral("select id, name from people"));
        if (l.userRead)
            user.Open(QString::fromUtf8(l.userRead));
        ASSERT_TRUE(con.InTransaction());
        TFDConnection::TakeAllNotices();
        QString said;
        try {
            std::optional<TFDProgramRead> read;
            if (l.atListRead)
                read.emplace(&con);
            (l.usersStatement ? user : program)
                .Open(l.atListRead ? QStringLiteral("set nocount on create table #zk_list (a int) "
                                                    "select 1 as zk_drop_list drop table #zk_list")
                                   : QStringLiteral("select 1 as zk_drop"));
            FAIL() << "a statement passed on a lost link";
        } catch (const EDBError &e) {
            said = e.message();
        }
        EXPECT_TRUE(said.startsWith(lost)) << said.toStdString();
        EXPECT_EQ(said.contains(changesLost), l.toldLost) << said.toStdString();
        // The statements refused after it say that the session is gone;
        // the loss of the changes was told once, by the one that met it.
        QString after;
        try {
            program.Open(QStringLiteral("select id, name from people"));
        } catch (const EDBError &e) {
            after = e.message();
        }
        EXPECT_TRUE(after.startsWith(lost)) << after.toStdString();
        EXPECT_FALSE(after.contains(changesLost)) << after.toStdString();
        EXPECT_EQ(TFDConnection::TakeAllNotices().size(), l.userRead ? 1 : 0);
        con.Reconnect();
    }
}

// A commit whose answer went with the link may have been carried out: it is
// told once as not known, never as discarded, whether it was the
// connection's COMMIT, the driver's in manual commit or the user's own, and
// whether the link comes back or not.
TEST_P(DbBackends, ACommitWhoseAnswerWentWithTheLinkIsToldAsNotKnown)
{
    if (!odbc())
        GTEST_SKIP() << "the server carries the commit out before the drop";
    // The flag dies with the session the drop ends.
    loadRules("rule exact: update jinji set a = 1\n  rowcount: 3\n"
              "rule exact: exec zk_drop_commit\n  set: drop commit\n  rowcount: 0\n"
              "rule exact: COMMIT TRANSACTION\n  if: drop commit\n  drop\n"
              "rule exact: commit\n  if: drop commit\n  drop\n"
              "rule regex: ^tm commit\n  if: drop commit\n  drop\n");
    enum class Road { Own, Driver, User };
    for (const Road road : {Road::Own, Road::Driver, Road::User}) {
        for (const bool reconnect : {false, true}) {
            SCOPED_TRACE(std::string(road == Road::Own      ? "COMMIT TRANSACTION"
                                     : road == Road::Driver ? "driver's commit"
                                                            : "the user's commit")
                         + (reconnect ? ", AutoReconnect" : ""));
            con.SetAutoReconnect(reconnect);
            query.SetUserSql(true);
            if (road == Road::Driver)
                con.SetAutoCommit(false);
            else
                query.ExecSQL(QStringLiteral("begin tran"));
            query.ExecSQL(QStringLiteral("update jinji set a = 1"));
            ASSERT_TRUE(con.InTransaction());
            query.ExecSQL(QStringLiteral("exec zk_drop_commit"));
            TFDConnection::TakeAllNotices();
            try {
                if (road == Road::User)
                    query.ExecSQL(QStringLiteral("commit"));
                else
                    con.Commit(TFDTestCommit::Key());
                FAIL() << "a commit whose answer was lost passed";
            } catch (const EDBError &e) {
                EXPECT_EQ(e.Kind(), TDBErrorKind::LinkLost);
                EXPECT_TRUE(e.message().startsWith(QStringLiteral(
                    "コミットの実行中にサーバーとの接続が切断されました。変更がコミットされたかどうかを確認できません。")))
                    << e.what();
                EXPECT_FALSE(e.message().contains(QStringLiteral("破棄されました"))) << e.what();
                EXPECT_TRUE(e.OutcomeNotKnown());
                const QList<TFDNotice> notices = TFDConnection::TakeAllNotices();
                ASSERT_EQ(notices.size(), 1);
                EXPECT_TRUE(e.message().startsWith(notices.first().Text)) << notices.first().Text.toStdString();
            }
            EXPECT_EQ(server.fateOf(QStringLiteral("update jinji set a = 1")), TdsLogEntry::Fate::Committed);
            // Nothing of the lost session is held (a new one in manual
            // commit has the driver's transaction again).
            if (road != Road::Driver || !reconnect) {
                EXPECT_FALSE(con.InTransaction());
            }
            // Told once: with AutoReconnect the next statement runs on the
            // new session; without it the link stays down until asked for.
            EXPECT_EQ(con.Connected(), reconnect);
            if (!reconnect)
                con.Reconnect();
            if (!con.AutoCommit())
                con.SetAutoCommit(true);
            query.SetUserSql(false);
            query.Open(QStringLiteral("select id, name from people"));
            EXPECT_EQ(query.RecordCount(), 3);
        }
    }
}

// A COMMIT the server refused, ending its transaction, committed nothing:
// the work is told rolled back, once, never as "not known", whether the
// COMMIT was the connection's (✓ コミット, in AutoTran's transaction or the
// user's) or the user's own at the end of a batch, and whether the server
// ended the transaction at the COMMIT (a deadlock) or at the batch's end (a
// doomed one: 3930 at the COMMIT, then 3998).
TEST_P(DbBackends, ARefusedCommitIsToldAsTheRollbackItWas)
{
    loadRules("rule exact: update jinji set a = 1\n  rowcount: 3\n"
              "rule exact: exec zk_doom_commit\n  set: doom commit\n  rowcount: 0\n"
              "rule exact: exec zk_deadlock_commit\n  set: deadlock commit\n  rowcount: 0\n"
              "rule exact: COMMIT TRANSACTION\n  if: doom commit\n  clear: doom commit\n  dooms: uncommittable\n"
              "  error: 3930, 1, 16, 1, The current transaction cannot be committed and cannot support operations "
              "that write to the log file. Roll back the transaction.\n"
              "rule exact: COMMIT TRANSACTION\n  if: deadlock commit\n  clear: deadlock commit\n"
              "  dooms: transaction\n"
              "  error: 1205, 51, 13, 1, Transaction was deadlocked and has been chosen as the deadlock victim.\n"
              "rule regex: ^update jinji set a = 9\\b\n  dooms: uncommittable\n"
              "  error: 50000, 1, 16, 1, zk: the transaction can no longer be committed\n"
              "rule regex: ^tm commit\n  if: deadlock commit\n  clear: deadlock commit\n  dooms: transaction\n"
              "  error: 1205, 51, 13, 1, Transaction was deadlocked and has been chosen as the deadlock victim.\n");
    query.SetUserSql(true);
    enum class Commit { Connection, Driver, UsersBatch };
    struct Case
    {
        const char *name;
        bool autoTran;
        const char *flag; // set on the session before the commit
        Commit commit;
        int number; // the commit's error
    };
    const Case cases[] = {
        {"✓ コミット of AutoTran's, doomed", true, "exec zk_doom_commit", Commit::Connection, 3930},
        {"✓ コミット of the user's, doomed", false, "exec zk_doom_commit", Commit::Connection, 3930},
        {"✓ コミット of AutoTran's, a deadlock", true, "exec zk_deadlock_commit", Commit::Connection, 1205},
        {"the user's batch, doomed before its COMMIT", false, nullptr, Commit::UsersBatch, 50000},
        {"✓ コミット in manual commit, a deadlock", false, "exec zk_deadlock_commit", Commit::Driver, 1205},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.commit == Commit::Driver && !odbc())
            continue; // the scripted backend refuses no driver's commit
        con.SetAutoTran(c.autoTran);
        if (c.commit == Commit::Driver)
            con.SetAutoCommit(false);
        else if (!c.autoTran)
            query.ExecSQL(QStringLiteral("begin tran"));
        query.ExecSQL(QStringLiteral("update jinji set a = 1"));
        ASSERT_TRUE(con.HoldsWork());
        if (c.flag)
            query.ExecSQL(QString::fromUtf8(c.flag));
        TFDConnection::TakeAllNotices();
        try {
            if (c.commit != Commit::UsersBatch)
                con.Commit(TFDTestCommit::Key());
            else
                query.ExecSQL(QStringLiteral("update jinji set a = 9\ncommit"));
            FAIL() << "a refused commit passed";
        } catch (const EDBError &e) {
            EXPECT_EQ(e.Number(), c.number) << e.what();
            EXPECT_TRUE(e.TransactionEnded());
            EXPECT_TRUE(e.TransactionEndKnown());
        }
        const QList<TFDNotice> notices = TFDConnection::TakeAllNotices();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.first().Text, EDBError::TransactionEndedText());
        if (odbc()) {
            EXPECT_EQ(server.fateOf(QStringLiteral("update jinji set a = 1")), TdsLogEntry::Fate::RolledBack);
        }
        EXPECT_FALSE(con.InTransaction());
        con.SetAutoTran(false);
        con.SetAutoCommit(true);
    }
}

// The session's transaction is what the server holds, learnt in the same
// wait as each batch that can change it. Work left open under AutoTran, then
// each kind of failure: the ones that end the transaction mark the error of
// the batch that met them and keep one notice, and nothing stays that says a
// transaction is open; the others leave the work open and say nothing. No
// word of the batch hides the notice; only more COMMIT statements than BEGIN
// TRAN ones, or code the user's batch called, make it "not known", the work
// perhaps committed by the batch itself. The error's own text never says it.
TEST_P(DbBackends, AFailureTheServerEndsTheTransactionAtIsLearntAndToldOnce)
{
    loadRules("rule exact: update jinji set a = 1\n  rowcount: 1\n"
              "rule contains: update jinji set a = 9\n"
              "  error: 547, 0, 16, 1, The UPDATE statement conflicted with the CHECK constraint \"CK_a\".\n"
              "rule exact: drop synonym dbo.deadlocked\n  dooms: transaction\n"
              "  error: 1205, 51, 13, 1, Transaction was deadlocked and has been chosen as the deadlock victim.\n"
              "rule exact: exec slow\n  delay: 30000\n  rowcount: 1\n"
              "rule exact: update jinji set a = 5\n  delay: 30000\n  rowcount: 1\n"
              "rule contains: create table #dl\n  dooms: transaction\n"
              "  error: 1205, 51, 13, 1, Transaction was deadlocked and has been chosen as the deadlock victim.\n"
              "rule exact: exec zk_commits\n  procedure: commit\n"
              "rule contains: sp_executesql N'COMMIT'\n  procedure: commit\n"
              "rule exact: exec dbo.zk_deadlocked\n  dooms: transaction\n"
              "  error: 1205, 51, 13, 1, Transaction was deadlocked and has been chosen as the deadlock victim.\n");
    struct Case
    {
        const char *name;
        const char *xactAbort;  // the user's SET before the work, if any
        const char *failing;    // the failing batch: the user's, or "program: " and the program's
        bool stop;              // ESC once the server holds it
        bool ended;             // the server ends the transaction
        bool committed = false; // the batch's own COMMIT committed the work first: not known
    };
    const Case cases[] = {
        {"a plain refusal", nullptr, "update jinji set a = 9", false, false},
        {"a refusal under the user's XACT_ABORT ON", "SET XACT_ABORT ON", "update jinji set a = 9", false, true},
        {"a deadlock victim among the program's statements", nullptr, "program: drop synonym dbo.deadlocked", false,
         true},
        {"ESC", nullptr, "exec slow", true, false},
        {"ESC under XACT_ABORT ON", "SET XACT_ABORT ON", "update jinji set a = 5", true, true},
        {"a refusal the user's own batch rolls back after", nullptr, "update jinji set a = 9\nrollback", false, true},
        {"a deadlock victim between the batch's own BEGIN TRAN and COMMIT", nullptr,
         "begin tran create table #dl (a int) commit tran", false, true},
        {"a deadlock victim after a comment that names a commit", nullptr,
         "/* commit later */ create table #dl (a int)", false, true},
        {"a refusal under XACT_ABORT ON after the batch's own COMMIT", "SET XACT_ABORT ON",
         "commit tran\nupdate jinji set a = 2\nupdate jinji set a = 9", false, true, true},
        // Code the user's batch called may have committed it: the server's
        // 266 at the end of the call says the count changed, not how.
        {"a procedure of the user's that commits the transaction", nullptr, "exec zk_commits", false, true, true},
        {"dynamic SQL of the user's that commits", nullptr, "EXEC sp_executesql N'COMMIT'", false, true, true},
        {"a deadlock victim in the program's call of a system procedure", nullptr, "program: exec dbo.zk_deadlocked",
         false, true},
    };
    QWidget window;
    window.show();
    query.SetUserSql(true);
    TFDQuery program;
    program.SetConnection(&con);
    con.SetAutoTran(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.xactAbort)
            query.ExecSQL(QString::fromUtf8(c.xactAbort));
        con.StartTransaction();
        EXPECT_EQ(con.TransactionOpener(), TFDConnection::Opener::AutoTran);
        query.ExecSQL(QStringLiteral("update jinji set a = 1"));
        QString failing = QString::fromUtf8(c.failing);
        const bool own = failing.startsWith(QLatin1String("program: "));
        if (own)
            failing = failing.mid(9);
        std::optional<TStopWhenHeld> stop;
        if (c.stop)
            stop.emplace(held(), failing, PressEscape(&window));
        TFDConnection::TakeAllNotices();
        try {
            (own ? program : query).ExecSQL(failing);
            ADD_FAILURE() << "no failure";
        } catch (const EDBError &e) {
            // Told from the server's count alone: the batch's own ROLLBACK
            // took the work as well.
            EXPECT_EQ(e.TransactionEnded(), c.ended);
            if (c.ended) {
                EXPECT_EQ(e.TransactionEndKnown(), !c.committed);
            }
            EXPECT_FALSE(e.message().contains(EDBError::TransactionEndedText())) << e.what();
            EXPECT_FALSE(e.message().contains(EDBError::TransactionEndNotKnownText())) << e.what();
            EXPECT_EQ(e.Kind(), c.stop ? TDBErrorKind::Cancelled : TDBErrorKind::Server);
        }
        QStringList notices;
        for (const TFDNotice &n : TFDConnection::TakeAllNotices())
            notices << n.Text;
        EXPECT_EQ(notices, !c.ended      ? QStringList()
                           : c.committed ? QStringList{EDBError::TransactionEndNotKnownText()}
                                         : QStringList{EDBError::TransactionEndedText()});
        if (stop) {
            EXPECT_EQ(stop->Failure(), QString());
        }
        const bool open = !c.ended;
        EXPECT_EQ(con.InTransaction(), open);
        if (odbc()) {
            EXPECT_EQ(server.fateOf(QStringLiteral("update jinji set a = 1")), open ? TdsLogEntry::Fate::Open
                                                                               : c.committed
                                                                                   ? TdsLogEntry::Fate::Committed
                                                                                   : TdsLogEntry::Fate::RolledBack);
        }
        // Nothing begins by itself; the next statement, the program's too,
        // goes with AutoTran's BEGIN ahead of it in its wait, and one the
        // server holds is left alone.
        EXPECT_EQ(con.BeginsTransaction(), !open);
        const QStringList before = statements();
        program.ExecSQL(QStringLiteral("update jinji set a = 1"));
        const QStringList sent = statements().mid(before.size());
        EXPECT_EQ(sent.filter(QStringLiteral("BEGIN TRANSACTION")).size(), open ? 0 : 1);
        EXPECT_EQ(sent.indexOf(QStringLiteral("update jinji set a = 1")), open ? 0 : 1) << sent.join('|').toStdString();
        EXPECT_TRUE(con.InTransaction());
        EXPECT_EQ(con.TranCount(), 1);
        EXPECT_EQ(con.TransactionOpener(), TFDConnection::Opener::AutoTran);
        con.Rollback();
        if (c.xactAbort)
            query.ExecSQL(QStringLiteral("SET XACT_ABORT OFF"));
    }
}

// The records a query wrote in the session's transaction (an edit, a
// delete, a new record) show again what the server holds once the server
// rolled that transaction back at a failure or the link took it, after the
// failing command; what a commit kept before stays. A write of the user's
// that went through is the user's work, whatever row count the server sent.
TEST_P(DbBackends, RecordsWrittenInATransactionTheServerRolledBackShowWhatItHolds)
{
    loadRules("rule exact: select id, name from zk_kept\n"
              "  result: id int, name nvarchar(20)\n  row: 1, N'a'\n  row: 2, N'b'\n  row: 3, N'c'\n"
              "rule regex: ^zk_write \n  result: zk_rows int\n  row: 1\n"
              "rule exact: drop synonym dbo.deadlocked\n  dooms: transaction\n"
              "  error: 1205, 51, 13, 1, Transaction was deadlocked and has been chosen as the deadlock victim.\n"
              "rule exact: drop synonym dbo.lost\n  drop\n");
    const auto write = [this](const QString &what) {
        TDBRequest request{QStringLiteral("zk_write ") + what, {}, true};
        request.userChange = true;
        con.Execute(request);
    };
    const auto names = [this] {
        QStringList list;
        for (qint64 p = 0; p < query.RecordCount(); ++p)
            list << query.Fields(1)->TextAt(query.Result()->RecordId(p));
        return list;
    };
    const auto edit = [this](qint64 recNo, const QString &name) {
        query.SetRecNo(recNo);
        query.Edit();
        query.Fields(1)->SetText(name);
        query.Post();
    };
    con.SetAutoTran(true);
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "a lost link" : "a deadlock victim");
        if (!con.Connected())
            con.Open();
        query.Open(QStringLiteral("select id, name from zk_kept"));
        query.SetPostHandler(
            [&](TFDQuery *q, const TFDQuery::TPostRequest &r) { write(q->Fields(1)->TextAt(r.record)); });
        query.SetDeleteHandler([&](TFDQuery *q, TRecordId r) { write("delete " + q->Fields(1)->TextAt(r)); });
        edit(1, QStringLiteral("A"));
        EXPECT_TRUE(con.HoldsWork());
        con.Commit(TFDTestCommit::Key());
        // The next transaction: an edit, a delete and a new record.
        edit(2, QStringLiteral("B"));
        EXPECT_TRUE(con.HoldsWork());
        query.SetRecNo(3);
        query.Delete();
        query.Append();
        query.Fields(0)->SetText(QStringLiteral("4"));
        query.Fields(1)->SetText(QStringLiteral("d"));
        query.Post();
        ASSERT_EQ(names(), (QStringList{"A", "B", "d"}));
        EXPECT_THROW(con.ExecSQL(QString::fromLatin1(lost ? "drop synonym dbo.lost" : "drop synonym dbo.deadlocked")),
                     EDBError);
        QCoreApplication::processEvents();
        EXPECT_EQ(names(), (QStringList{"A", "b", "c"}));
        EXPECT_EQ(query.State(), dsBrowse);
        TFDConnection::TakeAllNotices();
    }
}

// Right after the server ended the transaction, AutoTran's BEGIN is due
// ahead of the next statement: the guard that switches the user's
// XACT_ABORT off for the program's statements acts then as well, so that a
// refusal in the new transaction takes only its own statement.
TEST_P(DbBackends, TheXactAbortGuardActsWhenTheTransactionIsAboutToBegin)
{
    if (!odbc())
        GTEST_SKIP() << "the session's options are the server's";
    loadRules("rule exact: update jinji set a = 1\n  rowcount: 1\n"
              "rule contains: update jinji set a = 9\n"
              "  error: 547, 0, 16, 1, The UPDATE statement conflicted with the CHECK constraint \"CK_a\".\n"
              "rule contains: create table #dl\n  dooms: transaction\n"
              "  error: 1205, 51, 13, 1, Transaction was deadlocked and has been chosen as the deadlock victim.\n");
    con.SetAutoTran(true);
    query.SetUserSql(true);
    query.ExecSQL(QStringLiteral("SET XACT_ABORT ON"));
    con.StartTransaction();
    query.ExecSQL(QStringLiteral("update jinji set a = 1"));
    EXPECT_THROW(query.ExecSQL(QStringLiteral("create table #dl (a int)")), EDBError);
    ASSERT_FALSE(con.InTransaction());
    ASSERT_TRUE(con.BeginsTransaction());
    TFDQuery program;
    program.SetConnection(&con);
    {
        TFDXactAbortOff off(con);
        EXPECT_TRUE(con.InTransaction());
        program.ExecSQL(QStringLiteral("update jinji set a = 1"));
        EXPECT_THROW(program.ExecSQL(QStringLiteral("update jinji set a = 9")), EDBError);
        // Only the refused statement went.
        EXPECT_TRUE(con.InTransaction());
    }
    EXPECT_EQ(server.fateOf(QStringLiteral("update jinji set a = 1")), TdsLogEntry::Fate::Open);
    const QStringList sent = statements();
    EXPECT_EQ(sent.filter(QStringLiteral("SET XACT_ABORT OFF")).size(), 1) << sent.join('|').toStdString();
    // Given back when the guard ends.
    EXPECT_EQ(sent.filter(QStringLiteral("SET XACT_ABORT")).constLast(), QStringLiteral("SET XACT_ABORT ON"))
        << sent.join('|').toStdString();
    con.Rollback();
    query.ExecSQL(QStringLiteral("SET XACT_ABORT OFF"));
}

// Commit and roll back end every level the server holds, each by the means
// that opened it; with nothing held they send nothing and raise nothing. In
// manual commit the driver's transaction is there again afterwards, also
// when the server had ended it.
TEST_P(DbBackends, CommitAndRollbackEndEveryLevelByTheMeansThatOpenedIt)
{
    loadRules("rule exact: update jinji set a = 1\n  rowcount: 1\n"
              "rule exact: update jinji set a = 2\n  dooms: transaction\n"
              "  error: 1205, 51, 13, 1, Transaction was deadlocked and has been chosen as the deadlock victim.\n");
    query.SetUserSql(true);
    const auto sentBy = [&](const std::function<void()> &step) {
        const QStringList before = statements();
        step();
        return statements().mid(before.size());
    };
    const QString ids = con.ReadsTransactionIds() ? QStringLiteral(", CURRENT_TRANSACTION_ID()") : QString();
    const QString state = QStringLiteral("select @@TRANCOUNT, XACT_STATE()") + ids;

    // The user's two levels: two COMMITs, read after each.
    query.ExecSQL(QStringLiteral("begin tran"));
    query.ExecSQL(QStringLiteral("begin tran"));
    EXPECT_EQ(con.TransactionOpener(), TFDConnection::Opener::User);
    EXPECT_EQ(con.TranCount(), 2);
    EXPECT_EQ(sentBy([&] { con.Commit(TFDTestCommit::Key()); }),
              (QStringList{"COMMIT TRANSACTION", state, "COMMIT TRANSACTION", state}));
    EXPECT_FALSE(con.InTransaction());
    EXPECT_EQ(sentBy([&] {
                  con.Commit(TFDTestCommit::Key());
                  con.Rollback();
              }),
              QStringList());

    // Manual commit: the server ends the driver's transaction at a deadlock.
    con.SetAutoCommit(false);
    EXPECT_EQ(con.TransactionOpener(), TFDConnection::Opener::Driver);
    query.ExecSQL(QStringLiteral("update jinji set a = 1"));
    EXPECT_THROW(query.ExecSQL(QStringLiteral("update jinji set a = 2")), EDBError);
    EXPECT_FALSE(con.InTransaction());
    // The driver's transaction begins again ahead of the next statement,
    // in its wait, by a BEGIN the driver's own commit and rollback end.
    EXPECT_EQ(sentBy([&] { query.ExecSQL(QStringLiteral("update jinji set a = 1")); }),
              (QStringList{"BEGIN TRANSACTION", "update jinji set a = 1"}));
    EXPECT_EQ(con.TransactionOpener(), TFDConnection::Opener::Driver);
    // A level the user opened inside it is committed first, then the
    // driver's own by the driver.
    query.ExecSQL(QStringLiteral("begin tran"));
    EXPECT_EQ(sentBy([&] { con.Commit(TFDTestCommit::Key()); }), (QStringList{"COMMIT TRANSACTION", state, state}));
    EXPECT_EQ(con.TranCount(), 1);
    if (odbc()) {
        EXPECT_EQ(server.fateOf(QStringLiteral("update jinji set a = 1")), TdsLogEntry::Fate::Committed);
        QStringList tm;
        for (const TdsLogEntry &e : server.log())
            if (e.kind == TdsLogEntry::Transaction)
                tm << e.text;
        EXPECT_EQ(tm, (QStringList{"begin", "commit, begin"}));
    }
    con.SetAutoCommit(true);
    EXPECT_FALSE(con.InTransaction());
}

// The server's count follows a batch of the user's SQL that may have
// changed it, and no other: one whose words may open or end a transaction
// (a SET option only when it switches implicit transactions), one the
// server answered with a message, and every one while implicit
// transactions are on (the count after a batch that names them reads the
// option too). A link lost in the transaction such an insert opened is
// told as a lost transaction, nothing going again.
TEST_P(DbBackends, TheServersCountFollowsTheUsersBatchesThatMayHaveChangedIt)
{
    loadRules("rule exact: insert into jinji values (1)\n  rowcount: 1\n"
              "rule exact: print 'x'\n  message: 0, 1, 0, x\n");
    con.SetAutoReconnect(true);
    query.SetUserSql(true);
    const QString ids = con.ReadsTransactionIds() ? QStringLiteral(", CURRENT_TRANSACTION_ID()") : QString();
    const QString state = QStringLiteral("select @@TRANCOUNT, XACT_STATE()") + ids;
    const QString withImplicit = QStringLiteral("select @@TRANCOUNT, XACT_STATE(), @@OPTIONS & 2") + ids;
    const QString insert = QStringLiteral("insert into jinji values (1)");
    const struct
    {
        QString sql;
        QString read; // empty: none
        bool inTransaction;
    } steps[] = {
        {insert, {}, false},
        // SET options that neither open nor end one, alone or in a
        // transaction; one that leads a batch of transaction statements.
        {QStringLiteral("SET ANSI_NULLS ON"), {}, false},
        {QStringLiteral("begin tran"), state, true},
        {insert, {}, true},
        {QStringLiteral("set nocount on"), {}, true},
        {QStringLiteral("print 'x'"), state, true},
        {QStringLiteral("commit"), state, false},
        {QStringLiteral("set nocount on; begin tran"), state, true},
        {QStringLiteral("set xact_abort off commit"), state, false},
        // Implicit transactions, switched with another option.
        {QStringLiteral("set nocount off set implicit_transactions on"), withImplicit, false},
        {insert, withImplicit, true},
        {QStringLiteral("commit"), withImplicit, false},
        {QStringLiteral("SET IMPLICIT_TRANSACTIONS OFF"), withImplicit, false},
        {QStringLiteral("SET ANSI_DEFAULTS ON"), withImplicit, false},
        {insert, withImplicit, true},
        {QStringLiteral("SET ANSI_DEFAULTS OFF"), withImplicit, true},
        {insert, {}, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.sql.toStdString());
        const qsizetype before = statements().size();
        query.ExecSQL(step.sql);
        const QStringList expected = step.read.isEmpty() ? QStringList{step.sql} : QStringList{step.sql, step.read};
        EXPECT_EQ(statements().mid(before), expected);
        EXPECT_EQ(con.InTransaction(), step.inTransaction);
    }
    EXPECT_EQ(con.TransactionOpener(), TFDConnection::Opener::User);

    // A loss takes the user's transaction: with AutoReconnect the link
    // is logged on again at once, and the statement's error says so.
    const int before = logins();
    const bool reconnects = con.AutoReconnect();
    dropConnections();
    try {
        query.Open(QStringLiteral("select id, name from people"));
        FAIL() << "a statement passed on a lost transaction";
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Kind(), TDBErrorKind::LinkLost);
        EXPECT_TRUE(e.message().startsWith(
            reconnects ? QStringLiteral("接続が一度切断されましたが、再接続されました。")
                       : QStringLiteral("トランザクション中にサーバーとの接続が切断されました。")))
            << e.what();
    }
    EXPECT_EQ(logins(), before + (reconnects ? 1 : 0));
    EXPECT_EQ(con.Connected(), reconnects);
}

TEST_P(DbBackends, TransactionsStartedHereAndTheServerCount)
{
    con.StartTransaction();
    EXPECT_TRUE(con.InTransaction());
    query.Open("select @@trancount");
    EXPECT_EQ(query.Fields(0)->AsInteger(), 1);
    con.Commit(TFDTestCommit::Key());
    EXPECT_FALSE(con.InTransaction());
    query.Open("select @@trancount");
    EXPECT_EQ(query.Fields(0)->AsInteger(), 0);
    con.StartTransaction();
    con.Rollback();
    EXPECT_FALSE(con.InTransaction());

    // The driver's autocommit: switching it back on commits the work first.
    con.SetAutoCommit(false);
    EXPECT_FALSE(con.AutoCommit());
    con.SetAutoCommit(true);
    if (odbc()) {
        QStringList tm;
        for (const TdsLogEntry &e : server.log()) {
            if (e.kind == TdsLogEntry::Transaction)
                tm << e.text;
        }
        // FreeTDS then rolls back only the empty transaction the commit began.
        EXPECT_EQ(tm, (QStringList{"begin", "commit, begin", "rollback"}));
    } else {
        EXPECT_EQ(script->LogLines().filter(QStringLiteral("autocommit")),
                  (QStringList{"[1] autocommit: off", "[1] autocommit: on"}));
    }
}

// With autocommit off the driver's transaction is open work: it counts as a
// transaction, and Commit and Rollback end it on the server while
// autocommit stays off.
TEST_P(DbBackends, AutocommitOffIsATransactionThatCommitAndRollbackEnd)
{
    EXPECT_FALSE(con.InTransaction());
    con.SetAutoCommit(false);
    EXPECT_TRUE(con.InTransaction());
    query.Open("select id, name from people");
    con.Commit(TFDTestCommit::Key());
    EXPECT_TRUE(con.InTransaction());
    EXPECT_FALSE(con.AutoCommit());
    query.Open("select id, name from people");
    con.Rollback();
    EXPECT_TRUE(con.InTransaction());
    con.SetAutoCommit(true);
    EXPECT_FALSE(con.InTransaction());
    if (odbc()) {
        QStringList tm;
        for (const TdsLogEntry &e : server.log()) {
            if (e.kind == TdsLogEntry::Transaction)
                tm << e.text;
        }
        EXPECT_EQ(tm, (QStringList{"begin", "commit, begin", "rollback, begin", "commit, begin", "rollback"}));
    } else {
        QStringList ends;
        for (const QString &line : script->LogLines()) {
            if (line.contains("autocommit") || line.contains("end transaction"))
                ends << line;
        }
        EXPECT_EQ(ends, (QStringList{"[1] autocommit: off", "[1] end transaction: commit",
                                     "[1] end transaction: rollback", "[1] autocommit: on"}));
    }
    con.Close();
    EXPECT_FALSE(con.InTransaction());
}

TEST_P(DbBackends, ARefusedLogonLeavesTheConnectionClosed)
{
    TFDConnection refused;
    setUp(refused, "refused_user");
    try {
        refused.Open();
        FAIL();
    } catch (const EDBError &e) {
        EXPECT_TRUE(e.message().contains("Login failed for user 'refused_user'.")) << e.what();
    }
    EXPECT_FALSE(refused.Connected());
}

// The test server offers no encryption: a logon that requires it fails, and
// the message says why in Japanese before the driver's own text.
TEST_P(DbBackends, EncryptionTheServerDoesNotOfferIsNamedAsTheCause)
{
    if (!odbc())
        GTEST_SKIP() << "the driver's refusal belongs to the ODBC backend";
    TFDConnection encrypted;
    setUp(encrypted);
    encrypted.Params().SetValue("Encrypt", "Yes");
    try {
        encrypted.Open();
        FAIL();
    } catch (const EDBError &e) {
        const QString text = e.message();
        EXPECT_TRUE(
            text.startsWith(QStringLiteral("データベースに接続できませんでした。サーバーが暗号化接続を拒否したか、"
                                           "暗号化に対応していない可能性があります。")))
            << e.what();
        EXPECT_GT(text.size(), 60) << "the driver's text follows";
    }
}

TEST_P(DbBackends, WindowsAuthenticationWithoutKerberosFailsClearly)
{
    if (!odbc())
        GTEST_SKIP() << "the check belongs to the ODBC backend";
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("KRB5CCNAME");
    qputenv("KRB5CCNAME", "FILE:" + dir.filePath("no-cache").toLocal8Bit());
    TFDConnection windows;
    setUp(windows, QString());
    windows.Params().SetValue("OSAuthent", "Yes");
    try {
        windows.Open();
        FAIL();
    } catch (const EDBError &e) {
        EXPECT_TRUE(e.message().contains("Kerberos")) << e.what();
    }
    if (saved.isNull())
        qunsetenv("KRB5CCNAME");
    else
        qputenv("KRB5CCNAME", saved);
    EXPECT_EQ(logins(), 1); // the Windows logon never reached the server
}

TEST(ScriptedBackend, AScopeMakesEveryNewConnectionScripted)
{
    auto script = std::make_shared<TScript>();
    ASSERT_TRUE(
        script->LoadText("rule exact: select name from sys.schemas\n  result: name nvarchar(128)\n  row: N'dbo'\n"));
    {
        TScriptedScope scope(script);
        TFDConnection c;
        c.Params().SetValue("User_Name", "u");
        c.Open();
        TFDQuery q;
        q.SetConnection(&c);
        q.Open("select name from sys.schemas");
        EXPECT_EQ(q.Fields(0)->AsString(), "dbo");
        EXPECT_NE(dynamic_cast<TScriptedBackend *>(c.Backend()), nullptr);
    }
    EXPECT_EQ(script->LogLines(),
              (QStringList{"[1] login: u database=master app=", "[1] batch: SET TEXTSIZE 2147483647",
                           "[1] batch: select name from sys.schemas", "[1] disconnect"}));
    TFDConnection plain;
    EXPECT_EQ(dynamic_cast<TScriptedBackend *>(plain.Backend()), nullptr);
}

// The driver's backend with a moment of its own before each statement:
// where a series has checked for a stop and the statement has not started.
class OdbcBeforeStatement : public TDBOdbcBackend
{
public:
    std::function<void()> before; // run once, before the next statement
    TDBBatch Execute(const TDBRequest &request) override
    {
        if (before)
            std::exchange(before, nullptr)();
        return TDBOdbcBackend::Execute(request);
    }
};

// A cancel asked after the series' check and before its statement started
// stops that statement unsent; one asked while nothing ran is forgotten when
// the next series begins.
TEST(OdbcCancel, ACancelBeforeTheStatementStartsStopsIt)
{
    TdsServer server;
    QString error;
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/dblayer.rules", &error)) << error.toStdString();
    ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
    TFDConnection con;
    auto backend = std::make_unique<OdbcBeforeStatement>();
    OdbcBeforeStatement *b = backend.get();
    con.SetBackend(std::move(backend));
    con.Params().SetValue("Server", QStringLiteral("127.0.0.1,%1").arg(server.port()));
    con.Params().SetValue("User_Name", "sa");
    con.Params().SetValue("Password", "x");
    con.Params().SetValue("Database", "master");
    con.Params().SetValue("Encrypt", "No");
    con.Params().SetValue("OSAuthent", "No");
    ASSERT_NO_THROW(con.Open());
    TFDQuery query;
    query.SetConnection(&con);
    const QString sql = QStringLiteral("select id, name from people");

    con.AbortJob();
    query.Open(sql);
    EXPECT_EQ(query.RecordCount(), 3) << "a cancel asked before the series";
    query.Close();

    server.clearLog();
    b->before = [&con] { con.AbortJob(); };
    try {
        query.Open(sql);
        ADD_FAILURE() << "the statement ran to its end";
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Kind(), TDBErrorKind::Cancelled);
    }
    EXPECT_FALSE(server.statements().contains(sql)) << "sent though cancelled before it started";

    query.Open(sql); // the session goes on
    EXPECT_EQ(query.RecordCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, DbBackends, ::testing::Values(Backend::Odbc, Backend::Scripted),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             return info.param == Backend::Odbc ? "Odbc" : "Scripted";
                         });

} // namespace
