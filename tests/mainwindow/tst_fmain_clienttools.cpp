/*
 * Tests how the main window starts outside programs: which arguments a connection yields, when the
 * command is enabled, what the question box changes, and what finally would be run. ClientToolTest
 * replaces TfrmMain::StartProgram with a recorder, so in its tests a launch ends as a list entry
 * and no process starts. Program lookup runs against fake files that a test can add and delete.
 * The last test skips the window and hands the same built arguments to an installed fisql, which
 * logs on to a test server.
 */
#include "connection/testhelpers.h"

#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "mainwindow/fsupport.h"
#include "tds/tdsserver.h"

#include <QAction>
#include <QCheckBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

// The SQL shell of the client tools: its arguments, the command and its
// enabling, and a real fisql against the test server.

namespace {

// One logon and the arguments it should give; an empty list means that the shell starts without a
// connection.
struct ArgumentCase
{
    const char *server;
    bool windows;
    bool autoLogon;
    QStringList expected;
};

TEST(ClientToolArguments, ServerFormsAuthenticationsAndAutomaticLogon)
{
    // The comma before a port turns into a colon, "host,1433" becoming "host:1433", while a named
    // instance keeps its backslash. Windows authentication drops -U, and without automatic logon
    // nothing is passed at all. No row contains a password option.
    const ArgumentCase cases[] = {
        {"host", false, true, {"-S", "host", "-D", "SalesDB", "-U", "sa"}},
        {"host,1433", false, true, {"-S", "host:1433", "-D", "SalesDB", "-U", "sa"}},
        {"host\\inst", false, true, {"-S", "host\\inst", "-D", "SalesDB", "-U", "sa"}},
        {"host", true, true, {"-S", "host", "-D", "SalesDB"}},
        {"host,1433", true, true, {"-S", "host:1433", "-D", "SalesDB"}},
        {"host\\inst", true, true, {"-S", "host\\inst", "-D", "SalesDB"}},
        {"host,1433", false, false, {}},
        {"host\\inst", true, false, {}},
    };
    for (const ArgumentCase &c : cases) {
        SCOPED_TRACE(std::string(c.server) + (c.windows ? " windows" : " sql") + (c.autoLogon ? " auto" : ""));
        const TzkClientToolLogon logon{QString::fromUtf8(c.server), QStringLiteral("SalesDB"), QStringLiteral("sa"),
                                       c.windows};
        EXPECT_EQ(ClientToolArguments(logon, c.autoLogon), c.expected);
    }
}

// Shown main window with a fake connection whose parameters are filled in, and with program starts
// recorded. Options and start function are global, so both are saved before a test and put back
// after it.
class ClientToolTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        savedStart = TfrmMain::StartProgram;
        // Records program, folder, then the arguments as one flat list, and returns true so the
        // caller sees a successful start.
        TfrmMain::StartProgram = [this](const QString &program, const QStringList &arguments, const QString &folder) {
            started << QStringList{program, folder} + arguments;
            return true;
        };
        connection.dmSQLServer = &dm;
        TFDConnectionParams &params = dm.Connection->Params();
        // Server and port in the comma form, so the recorded arguments show the conversion to a
        // colon.
        params.SetValue(QStringLiteral("Server"), QStringLiteral("db1,1433"));
        params.SetValue(QStringLiteral("User_Name"), QStringLiteral("sa"));
        // A recognisable text, so that a test can search the recorded command lines and prove it
        // is not in them.
        params.SetValue(QStringLiteral("Password"), QStringLiteral("Secret#1"));
        params.SetValue(QStringLiteral("Database"), QStringLiteral("SalesDB"));
    }
    void TearDown() override
    {
        // The window goes first, while the fake connection and its data module still exist; as
        // members they live until the fixture itself is destroyed.
        main.reset();
        // The recorder captures this fixture, so it must not stay installed after the test.
        TfrmMain::StartProgram = savedStart;
        zkOption = saved;
        ShownMainWindowTest::TearDown();
    }
    QAction *action(const char *name) { return main->Action(QLatin1String(name)); }
    // Answers the question, with "自動ログイン" as given.
    void confirm(const char *button, bool autoLogon)
    {
        // Has to be called before the command is triggered, since the question blocks. The box
        // must open with the tick set; it is then changed to the wanted state before the button is
        // clicked.
        WhenModal([button, autoLogon](QWidget *box) {
            auto *check = box->findChild<QCheckBox *>(QStringLiteral("Check0"));
            ASSERT_TRUE(check);
            EXPECT_EQ(check->text(), QStringLiteral("自動ログイン"));
            EXPECT_TRUE(check->isChecked());
            check->setChecked(autoLogon);
            box->findChild<QPushButton *>(QLatin1String(button))->click();
        });
    }

    TzkOption saved;
    std::function<bool(const QString &, const QStringList &, const QString &)> savedStart;
    QList<QStringList> started;
    // Declared ahead of the connection that points to it, so it is destroyed after that
    // connection.
    TdmSQLServer dm;
    FakeConnection connection{QStringLiteral("sa @ db1,1433.SalesDB")};
};

TEST_F(ClientToolTest, TheShellStartsInATerminalOnTheCurrentConnectionWithoutThePassword)
{
    FakePrograms programs;
    const QString terminal = programs.add(QStringLiteral("x-terminal-emulator"));
    const QString fisql = programs.add(QStringLiteral("fisql"));
    // With no program in the options the command falls back to fisql, which its text then names.
    zkOption.MS_EXE.clear();
    EXPECT_EQ(action("actViewMS")->text(), QStringLiteral("fisql (FreeTDS)"));

    // Enabled once a connection is open.
    TzkIdleUpdate::RunNow();
    EXPECT_FALSE(action("actViewMS")->isEnabled());
    AddComboConnection(main->cmbDBName(), QStringLiteral("sa @ db1,1433.SalesDB"), &connection);
    main->cmbDBName()->setCurrentIndex(0);
    main->MenuUpdate();
    TzkIdleUpdate::RunNow();
    EXPECT_TRUE(action("actViewMS")->isEnabled());

    // Refusing the question must leave the recorder empty, even with the automatic logon ticked.
    confirm("No", true);
    action("actViewMS")->trigger();
    EXPECT_TRUE(started.isEmpty());

    const QString folder = QCoreApplication::applicationDirPath();
    confirm("Yes", true);
    action("actViewMS")->trigger();
    confirm("Yes", false);
    action("actViewMS")->trigger();
    // Switches the same connection to Windows authentication, so the third start loses "-U sa" but
    // keeps server and database.
    connection.g_Win_Attest = true;
    confirm("Yes", true);
    action("actViewMS")->trigger();
    // Three accepted starts in order: SQL login, no automatic logon, Windows authentication. Each
    // runs the terminal with -e and the shell, in the application's folder; the second passes the
    // shell no arguments because the tick was cleared.
    const QList<QStringList> expected = {
        {terminal, folder, "-e", fisql, "-S", "db1:1433", "-D", "SalesDB", "-U", "sa"},
        {terminal, folder, "-e", fisql},
        {terminal, folder, "-e", fisql, "-S", "db1:1433", "-D", "SalesDB"},
    };
    EXPECT_EQ(started, expected);
    for (const QStringList &line : std::as_const(started))
        EXPECT_FALSE(line.join(QLatin1Char(' ')).contains(QLatin1String("Secret"))) << line.join(' ').toStdString();

    // The program of the options comes first; the support report names
    // what the command starts.
    zkOption.MS_EXE = programs.add(QStringLiteral("my-sql-shell"));
    EXPECT_EQ(ClientToolPath(), zkOption.MS_EXE);
    // Reads the report by position, so a line inserted above this one shifts the index.
    EXPECT_EQ(BuildSupportReport(CurrentSupportSources(nullptr)).at(6),
              QStringLiteral("  Management Studio  : ") + zkOption.MS_EXE);

    // Gone, the shell or the terminal disables the command, whose hint
    // names the missing program.
    zkOption.MS_EXE = programs.path() + QStringLiteral("/moved");
    TzkIdleUpdate::RunNow();
    EXPECT_FALSE(action("actViewMS")->isEnabled());
    EXPECT_EQ(action("actViewMS")->toolTip(), "fisql (FreeTDS)：" + zkOption.MS_EXE + " が見つかりません。");
    // The menu's item, greyed, says so in its text: a disabled item shows
    // no tip.
    QAction *item = main->findChild<QAction *>(QStringLiteral("mnuViewMS"));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(item->text(), "fisql (FreeTDS)（" + zkOption.MS_EXE + " が見つかりません）");
    zkOption.MS_EXE.clear();
    TzkIdleUpdate::RunNow();
    EXPECT_TRUE(action("actViewMS")->isEnabled());
    EXPECT_EQ(action("actViewMS")->toolTip(), QStringLiteral("fisql (FreeTDS)"));
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(item->text(), QStringLiteral("fisql (FreeTDS)"));
    // The shell is still there, but it needs a terminal to run in, so the loss of the terminal
    // alone disables the command.
    QFile::remove(terminal);
    ForgetProgramChecks(); // else looked for again a second later
    TzkIdleUpdate::RunNow();
    EXPECT_FALSE(action("actViewMS")->isEnabled());
    EXPECT_EQ(action("actViewMS")->toolTip(),
              QStringLiteral("fisql (FreeTDS)：x-terminal-emulator が見つかりません。"));
    EXPECT_EQ(action("actViewMS")->statusTip(), QStringLiteral("x-terminal-emulator が見つかりません。"));
    QFile::remove(fisql);
    ForgetProgramChecks();
    TzkIdleUpdate::RunNow();
    // Both programs are missing now, and the hint names the shell ahead of the terminal.
    EXPECT_EQ(action("actViewMS")->statusTip(), QStringLiteral("fisql が見つかりません。"));
}

TEST_F(ClientToolTest, TheImportProgramNeedsItsOptionAndTheTraceToolStaysHidden)
{
    FakePrograms programs;
    AddComboConnection(main->cmbDBName(), QStringLiteral("sa @ db1,1433.SalesDB"), &connection);
    main->cmbDBName()->setCurrentIndex(0);
    // Unlike the shell, the import program has no fallback: an empty option keeps its command
    // disabled even on an open connection.
    zkOption.DTS_EXE.clear();
    // An existing program is set on purpose, to show that the trace command stays hidden and
    // disabled regardless.
    zkOption.SPF_EXE = programs.add(QStringLiteral("profiler"));
    main->MenuUpdate();
    TzkIdleUpdate::RunNow();
    EXPECT_FALSE(action("actViewMSDTS")->isEnabled());
    EXPECT_FALSE(action("actViewMSProfiler")->isVisible());
    EXPECT_FALSE(action("actViewMSProfiler")->isEnabled());

    zkOption.DTS_EXE = programs.add(QStringLiteral("dtswizard"));
    TzkIdleUpdate::RunNow();
    ASSERT_TRUE(action("actViewMSDTS")->isEnabled());
    answer("Yes");
    action("actViewMSDTS")->trigger();
    // The import program is started directly, with no terminal around it and no arguments, in the
    // folder that holds it.
    EXPECT_EQ(started, (QList<QStringList>{{zkOption.DTS_EXE, programs.path()}}));
}

// fisql itself, with the command's arguments and the test's own password and
// input file, runs a statement on the test server.
TEST(ClientToolServer, FisqlRunsAStatementWithTheCommandsArguments)
{
    const QString fisql = QStandardPaths::findExecutable(QStringLiteral("fisql"));
    if (fisql.isEmpty())
        GTEST_SKIP() << "fisql (freetds-bin) is not installed";
    TdsServer server;
    QString error;
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
    // Port 0 lets the system pick a free one, so parallel runs do not collide; the real number is
    // read back from the server below.
    ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
    QTemporaryDir dir;
    QFile input(dir.filePath(QStringLiteral("in.sql")));
    ASSERT_TRUE(input.open(QIODevice::WriteOnly));
    // The "go" line ends the batch and makes fisql send the statement before it.
    input.write("select 1\ngo\n");
    input.close();

    const TzkClientToolLogon logon{QStringLiteral("127.0.0.1,%1").arg(server.port()), QStringLiteral("SalesDB"),
                                   QStringLiteral("zkdemo"), false};
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Tells FreeTDS which protocol version to speak. It is added to the inherited environment, so
    // the other variables stay as they are.
    env.insert(QStringLiteral("TDSVER"), QStringLiteral("7.4"));
    process.setProcessEnvironment(env);
    // Password and input file are appended here, because ClientToolArguments supplies neither and
    // fisql would otherwise wait for a person to type them.
    process.start(
        fisql, ClientToolArguments(logon, true)
                   + QStringList{QStringLiteral("-P"), QStringLiteral("demo"), QStringLiteral("-i"), input.fileName()});
    // Blocks this thread for up to 30 seconds, so the server has to answer from another one.
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("(1 rows affected)"))) << output.toStdString();
    // Checked with ASSERT because first() on an empty list is invalid. The login the server
    // received then shows that -U and -D arrived as meant.
    ASSERT_FALSE(server.logins().isEmpty());
    EXPECT_EQ(server.logins().first().user, QStringLiteral("zkdemo"));
    EXPECT_EQ(server.logins().first().database, QStringLiteral("SalesDB"));
    QStringList statements;
    // Trimmed so that line breaks sent around the statement do not spoil the comparison.
    for (const QString &statement : server.statements())
        statements << statement.trimmed();
    EXPECT_TRUE(statements.contains(QStringLiteral("select 1"))) << statements.join('\n').toStdString();
}

} // namespace
