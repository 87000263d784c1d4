// The script engine on the scripted backend: batches as the connection
// window splits them, the order of its reports, errors, abort, progress and
// the encodings of script files.
#include "connection/fobject_sql.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbscript.h"
#include "platform/encoding/textencoding.h"
#include "support/scripted/scriptedbackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The table name in a batch picks its outcome: ok counts one row, bad fails with error 208, gone
// drops the link. The 30000 ms delay of waitfor must stay well above the 10000 ms limit in the
// abort test, or a quick end there would prove nothing.
const char *const kRules = R"(
rule regex: ^\s*insert into ok\b
  rowcount: 1
rule regex: ^\s*insert into bad\b
  error: 208, 1, 16, 1, Invalid object name 'bad'.
rule regex: ^\s*waitfor\b
  delay: 30000
  rowcount: 0
rule regex: ^\s*insert into gone\b
  drop
rule regex: ^\s*select N'日本語'
  result: v nvarchar(10)
  row: N'日本語'
)";

class ScriptEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The rules are loaded before the scope and the connection that use them. The log is
        // cleared last, so a test that reads it does not see what opening the connection sent.
        script = std::make_shared<TScript>();
        QString error;
        ASSERT_TRUE(script->LoadText(QString::fromUtf8(kRules), QStringLiteral("engine"), &error))
            << error.toStdString();
        scope = std::make_unique<TScriptedScope>(script);
        con.Params().SetValue(QStringLiteral("User_Name"), QStringLiteral("sa"));
        con.Open();
        engine.SetConnection(&con);
        // The name is looked up by the kind's number, so the array must keep the order of
        // TFDScriptOutputKind.
        engine.OnSpoolPut = [this](TFDScript *, const QString &text, TFDScriptOutputKind kind) {
            static const char *const names[] = {"echo", "error", "command", "print"};
            spooled << QString::fromLatin1(names[kind]) + QLatin1Char(':') + text;
        };
        engine.OnProgress = [this](TFDScript *s) { progress << s->TotalPct10Done(); };
        script->ClearLog();
    }
    void TearDown() override
    {
        // The connection was opened inside the scripted scope, so it is closed before the scope
        // goes.
        con.Close();
        scope.reset();
    }
    // The batches of the run, without the session's settings and the
    // connection's reads of the server's transaction after each batch.
    QStringList sent() const
    {
        // The prefixes are compared with case, so a batch that starts with a lower-case "set "
        // would stay in the list.
        QStringList s = script->Statements();
        s.removeIf([](const QString &t) {
            return t.startsWith(QLatin1String("SET "))
                   || t.startsWith(QLatin1String("select @@TRANCOUNT, XACT_STATE()"));
        });
        return s;
    }
    QString writeFile(const QByteArray &bytes)
    {
        // The counter gives each call a new name (s1.sql, s2.sql). EXPECT is used because ASSERT
        // cannot stand in a function that returns a value. The file is flushed and closed when f
        // leaves the scope, before the caller reads it.
        const QString path = dir.filePath(QStringLiteral("s%1.sql").arg(++files));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    std::shared_ptr<TScript> script;
    std::unique_ptr<TScriptedScope> scope;
    TFDConnection con;
    // Holds the address of con, so it is declared after con and destroyed before it.
    TFDScript engine;
    QStringList spooled;
    // Progress in tenths of a percent, one entry for each event; 1000 is the end.
    QList<int> progress;
    QTemporaryDir dir;
    int files = 0;
};

TEST_F(ScriptEngineTest, BatchesEndAtGoLinesAndBlankOnesAreSkipped)
{
    struct Case
    {
        const char *name;
        QStringList lines;
        // The expected texts: every line of a batch ends in CR LF, the last one too, and the
        // separator line is left out.
        QStringList batches;
    };
    const QList<Case> cases = {
        {"GO with blanks splits",
         {"insert into ok values (1)", " GO ", "insert into ok values (2)"},
         {"insert into ok values (1)\r\n", "insert into ok values (2)\r\n"}},
        {"go; and go 2 stay",
         {"insert into ok values (1)", "go;", "go 2", "insert into ok values (2)"},
         {"insert into ok values (1)\r\ngo;\r\ngo 2\r\ninsert into ok values (2)\r\n"}},
        {"blank batches are skipped",
         {"", "go", "  ", "Go", "insert into ok values (3)", "go", ""},
         {"insert into ok values (3)\r\n"}},
        {"markers reach the server", {"insert into ok select :a"}, {"insert into ok select :a\r\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script->ClearLog();
        EXPECT_TRUE(engine.ExecuteScript(c.lines));
        // In the second case "go;" and "go 2" are neither separators nor repeat counts, so the
        // four lines arrive as one batch.
        EXPECT_EQ(sent(), c.batches);
        EXPECT_EQ(engine.TotalErrors(), 0);
    }
}

TEST_F(ScriptEngineTest, ReportsEchoThenErrorOrCommandPerBatchAndCountsErrors)
{
    // 24 characters, 100 x and 2 more make 126, so the echo, which is cut at 80, ends after the
    // 56th x.
    const QString longLine =
        QStringLiteral("insert into ok values ('") + QString(100, QLatin1Char('x')) + QStringLiteral("')");
    EXPECT_FALSE(
        engine.ExecuteScript({longLine, "go", "insert into bad values (1)", "go", "insert into ok values (2)"}));
    // Two reports for each of the three batches: the echo, then the error or the command's result.
    // The failed second batch does not keep the third from running.
    ASSERT_EQ(spooled.size(), 6);
    EXPECT_EQ(spooled[0], QStringLiteral("echo:") + longLine.left(80));
    EXPECT_TRUE(spooled[1].startsWith(QLatin1String("command:")) && spooled[1].contains(QLatin1Char('[')));
    EXPECT_EQ(spooled[2], "echo:insert into bad values (1)");
    EXPECT_EQ(spooled[3], "error:Invalid object name 'bad'.");
    EXPECT_EQ(spooled[4], "echo:insert into ok values (2)");
    EXPECT_TRUE(spooled[5].startsWith(QLatin1String("command:[")));
    EXPECT_EQ(engine.TotalErrors(), 1);
    ASSERT_EQ(progress.size(), 3);
    EXPECT_TRUE(progress[0] > 0 && progress[0] < progress[1] && progress[1] < progress[2]);
    EXPECT_EQ(progress.last(), 1000);
    EXPECT_THROW(engine.RaiseFirstError(), EDBError);

    // The count is the last execution's.
    EXPECT_TRUE(engine.ExecuteScript({"insert into ok values (3)"}));
    EXPECT_EQ(engine.TotalErrors(), 0);
    EXPECT_NO_THROW(engine.RaiseFirstError());
}

// A U+0000 in the third batch: the driver would cut that batch there and
// the script would run on. No batch runs, and the error names the line.
TEST_F(ScriptEngineTest, AScriptHoldingNulRunsNoneOfItsBatches)
{
    // Built from a QChar, because a C string literal would end at the zero.
    const QString nul(QChar(u'\0'));
    EXPECT_FALSE(engine.ExecuteScript({"insert into ok values (1)", "go", "insert into ok values (2)", "go",
                                       "insert into ok values (3) " + nul, "go", "insert into ok values (4)"}));
    // The unfiltered log is asked, so even a session setting sent ahead of the batches would show.
    EXPECT_TRUE(script->Statements().isEmpty()) << script->Statements().join('\n').toStdString();
    EXPECT_EQ(spooled, QStringList{"error:" + NulCharMessage(5)});
    EXPECT_EQ(engine.TotalErrors(), 1);
    // Progress still goes to its end, in one step, though nothing ran.
    EXPECT_EQ(progress, QList<int>{1000});
}

TEST_F(ScriptEngineTest, BreakOnErrorStopsAtTheFirstFailure)
{
    engine.BreakOnError = true;
    EXPECT_FALSE(engine.ExecuteScript(
        {"insert into bad values (1)", "go", "insert into bad values (2)", "go", "insert into ok values (3)"}));
    // The second bad batch is never sent, so the error count stays 1 as well.
    EXPECT_EQ(sent(), QStringList{"insert into bad values (1)\r\n"});
    EXPECT_EQ(engine.TotalErrors(), 1);
}

TEST_F(ScriptEngineTest, AbortBetweenBatchesAndDuringOne)
{
    // Between batches (the progress event of the first): nothing more runs.
    engine.OnProgress = [](TFDScript *s) { s->AbortJob(); };
    // The result is true, since no batch failed. Only StoppedBy and BatchesNotRun tell that the
    // second of the two batches was left out.
    EXPECT_TRUE(engine.ExecuteScript({"insert into ok values (1)", "go", "insert into ok values (2)"}));
    EXPECT_EQ(sent().size(), 1);
    EXPECT_EQ(engine.StoppedBy(), TFDScriptStop::Aborted);
    EXPECT_EQ(engine.BatchesNotRun(), 1);

    // During a batch, from another thread, without waiting: that batch is
    // the script's last error.
    engine.OnProgress = nullptr;
    script->ClearLog();
    // Waits up to 2000 times 5 ms, then aborts even if the statement was never seen, so the main
    // thread does not sit out the whole delay.
    std::thread stopper([this] {
        // Once the server holds the statement, not merely has it.
        for (int i = 0; i < 2000 && script->HeldStatements().isEmpty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(script->HeldStatements(), QStringList{"waitfor delay '00:00:30'\r\n"});
        engine.AbortJob();
    });
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(engine.ExecuteScript({"waitfor delay '00:00:30'", "go", "insert into ok values (2)"}));
    // Joined before the checks: a std::thread destroyed while still joinable ends the program.
    stopper.join();
    EXPECT_LT(t.elapsed(), 10000);
    // Unlike an abort between batches, one inside a batch counts as an error and makes
    // ExecuteScript return false.
    EXPECT_EQ(engine.TotalErrors(), 1);
    EXPECT_EQ(sent(), QStringList{"waitfor delay '00:00:30'\r\n"});
    EXPECT_EQ(engine.StoppedBy(), TFDScriptStop::Aborted);
    EXPECT_EQ(engine.BatchesNotRun(), 1);
}

// A run that ends before its last batch says why and how many batches it
// did not send; a refused batch passed over is no stop.
TEST_F(ScriptEngineTest, AStopSaysWhyAndHowManyBatchesWereNotSent)
{
    const struct
    {
        const char *what;
        QStringList lines;
        bool breakOnError;
        TFDScriptStop stop;
        int notRun;
        // Counts the failing batch too, so sent and notRun add up to the batches of the script: 2
        // + 1 for the scripts of three.
        int sent;
    } cases[] = {
        {"all run",
         {"insert into bad values (1)", "go", "insert into ok values (2)"},
         false,
         TFDScriptStop::None,
         0,
         2},
        {"break on error",
         {"insert into ok values (1)", "go", "insert into bad values (2)", "go", "insert into ok values (3)"},
         true,
         TFDScriptStop::OnError,
         1,
         2},
        {"lost link in the second of three",
         {"insert into ok values (1)", "go", "insert into gone values (2)", "go", "insert into ok values (3)"},
         false,
         TFDScriptStop::LinkLost,
         1,
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A case that drops the link leaves it down; opening it again keeps the cases independent
        // of their order.
        if (!con.Connected())
            con.Open();
        engine.BreakOnError = c.breakOnError;
        script->ClearLog();
        engine.ExecuteScript(c.lines);
        EXPECT_EQ(engine.StoppedBy(), c.stop);
        EXPECT_EQ(engine.BatchesNotRun(), c.notRun);
        EXPECT_EQ(sent().size(), c.sent) << sent().join('|').toStdString();
    }
}

TEST_F(ScriptEngineTest, FilesInEveryEncodingReadAlike)
{
    const QString text = QStringLiteral("select N'日本語'\r\ngo\r\n");
    // GetBytes gives no byte order mark, so the preamble is put in front by hand. With seDefault
    // the mark is what tells the encoding.
    const TEncoding *utf16 = TEncoding::GetUnicode();
    struct Case
    {
        const char *name;
        QByteArray bytes;
        TFDScriptEncoding setting;
    };
    const QList<Case> cases = {
        {"UTF-8", TEncoding::GetUTF8()->GetBytes(text), seUTF8},
        {"CP932", TEncoding::GetANSI()->GetBytes(text), seANSI},
        {"UTF-16 with its mark", utf16->GetPreamble() + utf16->GetBytes(text), seDefault},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script->ClearLog();
        engine.Encoding = c.setting;
        EXPECT_TRUE(engine.ExecuteFile(writeFile(c.bytes)));
        // A wrong decoding would change the Japanese literal, so comparing the sent text checks
        // the reading of the file.
        EXPECT_EQ(sent(), QStringList{"select N'日本語'\r\n"});
    }

    // CP932 bytes read as UTF-8: one error, nothing sent.
    script->ClearLog();
    // ClearLog empties the backend's log only; the echoes of the three runs above are still in
    // spooled.
    spooled.clear();
    engine.Encoding = seUTF8;
    // The first byte of 日 in CP932 is 0x93, which cannot start a character in UTF-8, so the
    // decoding has to fail.
    EXPECT_FALSE(engine.ExecuteFile(writeFile(TEncoding::GetANSI()->GetBytes(text))));
    EXPECT_EQ(engine.TotalErrors(), 1);
    EXPECT_TRUE(sent().isEmpty());
    ASSERT_EQ(spooled.size(), 1);
    EXPECT_TRUE(spooled[0].startsWith(QLatin1String("error:")));
}

} // namespace
