/*
 * Runs real Unix programs such as printf, sh and seq through RunCommandLines, which takes one
 * command line, and RunProcessLines, which takes program and arguments apart, plus input and a
 * cancel check. Both hand output to a callback line by line, and the cases compare the collected
 * lines and the reported outcome.
 */
#include "platform/process/runner.h"

#include <QElapsedTimer>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

QStringList run(const QString &commandLine, bool *started = nullptr)
{
    QStringList lines;
    const bool ok = RunCommandLines(commandLine, [&](const QString &line) { lines << line; });
    if (started)
        *started = ok;
    return lines;
}

struct RunCase
{
    const char *name;
    QString commandLine;
    QStringList lines;
};

TEST(RunCommandLines, HandsOverEveryLine)
{
    // The raw strings leave backslashes alone, so printf itself turns \r\n into a line end. In the
    // last case the quoted and bare parts join into one argument, /a b/c.
    const RunCase cases[] = {
        {"CR LF, last line without end", QStringLiteral(R"(printf "a\r\nb")"), {"a", "b"}},
        {"LF and an empty line", QStringLiteral(R"(printf "x\n\ny\n")"), {"x", "", "y"}},
        {"nothing", QStringLiteral("true"), {}},
        {"UTF-8 output", QStringLiteral(R"(printf "表示\n")"), {QStringLiteral("表示")}},
        {"error output too", QStringLiteral(R"(sh -c "echo エラー 1>&2")"), {QStringLiteral("エラー")}},
        {"quoted argument with a blank", QStringLiteral(R"(printf "%s\n" "/a b/"c)"), {"/a b/c"}},
    };
    for (const RunCase &c : cases) {
        SCOPED_TRACE(c.name);
        bool started = false;
        EXPECT_EQ(run(c.commandLine, &started), c.lines);
        EXPECT_TRUE(started);
    }
}

TEST(RunCommandLines, ReadsLongOutputWhileTheProgramRuns)
{
    const QStringList lines = run(QStringLiteral("seq 1 20000"));
    ASSERT_EQ(lines.size(), 20000);
    EXPECT_EQ(lines.first(), "1");
    EXPECT_EQ(lines.last(), "20000");
}

TEST(RunCommandLines, ReportsAProgramThatCannotStart)
{
    // Starts as true, so the check below proves that the call stored false.
    bool started = true;
    EXPECT_TRUE(run(QStringLiteral("/no/such/program -x"), &started).isEmpty());
    EXPECT_FALSE(started);
    EXPECT_FALSE(RunCommandLines(QString(), [](const QString &) {}));
}

TEST(RunProcessLines, WritesInputAndReportsHowTheProgramEnded)
{
    QStringList lines;
    const auto collect = [&](const QString &line) { lines << line; };

    // Standard input arrives whole and is closed, so cat ends.
    TProcessResult r = RunProcessLines(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cat; exit 3")},
                                       QByteArray("eins\nzwei"), collect);
    // A non-zero exit code still counts as Finished; the shell that kills itself below gives
    // Crashed.
    EXPECT_EQ(r.Result, TProcessResult::Finished);
    EXPECT_EQ(r.ExitCode, 3);
    EXPECT_EQ(lines, (QStringList{"eins", "zwei"}));

    lines.clear();
    r = RunProcessLines(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("kill -9 $$")}, {}, collect);
    EXPECT_EQ(r.Result, TProcessResult::Crashed);

    r = RunProcessLines(QStringLiteral("/no/such/program"), {}, {}, collect);
    EXPECT_EQ(r.Result, TProcessResult::NotStarted);
    EXPECT_FALSE(r.Error.isEmpty());
}

TEST(RunProcessLines, CancelEndsTheProcess)
{
    QElapsedTimer clock;
    clock.start();
    int asked = 0;
    // The check answers true from its third call on, so it must be asked repeatedly while sleep
    // prints nothing. Ending within a second shows the 30-second sleep was cut short.
    const TProcessResult r = RunProcessLines(
        QStringLiteral("sleep"), {QStringLiteral("30")}, {}, [](const QString &) {}, [&] { return ++asked > 2; });
    EXPECT_EQ(r.Result, TProcessResult::Cancelled);
    EXPECT_LT(clock.elapsed(), 1000);
}

} // namespace
