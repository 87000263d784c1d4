#include "tools/floader.h"

#include "platform/process/runner.h"
#include "tds/tdsserver.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// The real freebcp: the window hands it the password as "-P -" on standard
// input, which it must read before it connects (else it would wait for a
// password on a terminal, or send "-" as one).
TEST(LoaderFreebcp, ReadsThePasswordFromStandardInputBeforeConnecting)
{
    const QString program = DefaultLoaderProgram();
    if (program.isEmpty())
        GTEST_SKIP() << "freebcp is not installed";
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    QTemporaryDir dir;
    QProcess p;
    p.start(program, {"SalesDB.dbo.Customers", "out", dir.filePath("c.dat"), "-n", "-S",
                      QString("127.0.0.1:%1").arg(port), "-U", "zkdemo", "-P", "-"});
    ASSERT_TRUE(p.waitForStarted());
    // Nothing on its input yet: it waits for the password, not failing on
    // the closed port.
    EXPECT_FALSE(p.waitForFinished(1500));
    EXPECT_EQ(p.state(), QProcess::Running);
    p.write("pw\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_NE(p.exitCode(), 0);
}

// End to end on the test server: an export of a rule-backed table through
// the built command line, the password with edge blanks arriving whole.
TEST(LoaderFreebcp, AnExportOnTheTestServerWritesTheDataFile)
{
    const QString program = DefaultLoaderProgram();
    if (program.isEmpty())
        GTEST_SKIP() << "freebcp is not installed";
    TdsServer server;
    QString error;
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
    ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
    QTemporaryDir dir;
    TLoaderSettings s;
    s.Program = program;
    s.SaveDir = dir.filePath("out dir");
    QDir().mkpath(s.SaveDir);
    s.Server = QString("127.0.0.1, %1").arg(server.port());
    s.ConnectionLogin = "zkdemo";
    s.ConnectionPassword = " p w ";
    const TLoaderCommand c = LoaderUnloadCommand(s, TLoaderObject{"SalesDB", "dbo", "Customers"});
    QStringList lines;
    const TProcessResult r =
        RunProcessLines(c.Program, c.Arguments, c.Input, [&lines](const QString &line) { lines << line; });
    ASSERT_EQ(r.Result, TProcessResult::Finished) << r.Error.toStdString();
    EXPECT_EQ(r.ExitCode, 0) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.join('\n').contains("5 rows copied")) << lines.join('\n').toStdString();
    const QFileInfo data(s.SaveDir + "/SalesDB.dbo.Customers.dat");
    EXPECT_TRUE(data.isFile());
    EXPECT_GT(data.size(), 0);
    const QList<TdsLoginRecord> logins = server.logins();
    ASSERT_FALSE(logins.isEmpty());
    EXPECT_EQ(logins.last().user, "zkdemo");
    EXPECT_EQ(logins.last().password, " p w ");
    EXPECT_TRUE(server.statements().contains("select * from [SalesDB].[dbo].[Customers]"));
    // The session asks for whole values: no long value is cut to 4,096.
    const QStringList textSize = server.statements().filter("set textsize", Qt::CaseInsensitive);
    ASSERT_FALSE(textSize.isEmpty()) << server.statements().join('\n').toStdString();
    for (const QString &s : textSize)
        EXPECT_TRUE(s.contains("set textsize 2147483647", Qt::CaseInsensitive)) << s.toStdString();
}

} // namespace
