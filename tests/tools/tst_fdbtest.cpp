/*
 * Checks the load-test window at three depths: its script and chart-axis functions alone, the
 * window driven by a fake run, and the window with real sessions against a test server. In the
 * fake-run tests nothing happens by itself: a test advances the clock, calls the timer handlers
 * and ends sessions by hand, then reads the status text, the chart points and the saved files. The
 * usual order is open, set the commands, execute, tick the session timer, end sessions, tick the
 * statistics timer. The window takes its starting values from the global DBTestOption, so both
 * fixtures save and restore it.
 */
#include "tools/fdbtest.h"

#include "common/settingsfile.h"
#include "connection/testhelpers.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "core/zkstsbar.h"
#include "editorcontrol/edlines.h"
#include "sqleditor/zkmemo.h"
#include "support/xlsx/xlsxread.h"
#include "tds/tdsserver.h"
#include "tools/loadtest.h"
#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

TEST(DBTestScript, LoadSplitsAtLowerCaseGoLines)
{
    // Line ends are normalised on the way: the third case comes in with bare LF and its command
    // comes out joined with CRLF. In the fourth, the empty line before the last "go" survives as
    // the CRLF that ends "  exec p\r\n".
    const struct
    {
        const char *text;
        QStringList commands;
    } cases[] = {
        {"select 1\r\ngo\r\nselect 2\r\ngo\r\n", {"select 1", "select 2"}},
        // A last command without "go" is still a command.
        {"select 1\r\ngo\r\nupdate t\r\nset c = 1", {"select 1", "update t\r\nset c = 1"}},
        // Upper case "GO" is no separator; blanks around "go" are.
        {"select 1\nGO\nselect 2\n  go  \n", {"select 1\r\nGO\r\nselect 2"}},
        // Blank blocks are dropped; blanks inside a command stay.
        {"go\r\n\r\n  \r\ngo\r\n  exec p\r\n\r\ngo", {"  exec p\r\n"}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LoadDBTestScript(QString::fromUtf8(c.text)), c.commands) << c.text;
}

TEST(DBTestScript, SaveWritesEachCommandWithAGoLine)
{
    // Six entries give three commands: "select 1;" loses its semicolon and the exec line its outer
    // blanks, while the bare "go", the empty entry and "  ;  ", of which nothing is left, are
    // dropped.
    EXPECT_EQ(SaveDBTestScript({"select 1;", "go", "  exec dbo.p :name  ", "", "update t\r\nset c = 1", "  ;  "}),
              "select 1\r\ngo\r\nexec dbo.p :name\r\ngo\r\nupdate t\r\nset c = 1\r\ngo\r\n");
    // What is saved loads back as it was.
    const QStringList commands{"select 1", "update t\r\nset c = 1"};
    // The round trip holds for commands like these, without outer blanks or a closing semicolon;
    // saving strips both.
    EXPECT_EQ(LoadDBTestScript(SaveDBTestScript(commands)), commands);
}

// A run without threads: the test creates sessions and reports their ends
// (done: every command ran) to the run's own counts.
class FakeRun : public LoadTestRun
{
public:
    // Refuses after a cancel, and the refusal leaves the count alone, so Created() stays the
    // number of sessions that really began.
    bool StartSession() override
    {
        if (IsCancelled())
            return false;
        ++created;
        return true;
    }
    int Created() const override { return created; }
    // Ends sessions until `count` have ended.
    void endUpTo(int count, bool done = true)
    {
        // The target is a total, not an addition: endUpTo(1) followed by endUpTo(3) ends two more
        // sessions, and a target already reached does nothing. Sessions end in the order 0, 1, 2,
        // because the number passed is the count of those ended before. The loop relies on
        // SessionFinished raising Completed(), also after a cancel.
        while (Completed() < count)
            SessionFinished(Completed(), done);
    }

    // Goes up with each started session and is not set back when the same fake serves a second
    // run.
    int created = 0;
};

// Gives each test a window with default options, a fake run and a clock that stands still until
// the test moves it.
class DBTestWindowTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        // Taken after the base set-up, so TearDown puts back whatever that left in the global.
        savedTest = DBTestOption;
        DBTestOption = TDBTestOption();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: first the option, then the base fixture.
        DBTestOption = savedTest;
        ConnectionWindowTest::TearDown();
    }
    TfrmDBTest *open(TfrmObject *form, FakeRun **fake = nullptr)
    {
        TfrmDBTest *w = TfrmDBTest::ShowWindow(form);
        // The tests do not delete the run. The pointer handed back through fake is only borrowed
        // and is used while the window lives.
        auto *run = new FakeRun;
        w->SetRun(run);
        if (fake)
            *fake = run;
        // The lambda reads the member at each call, so adding to now moves the window's time at
        // once. It refers to the fixture, which therefore has to outlive any use of the clock.
        w->Clock = [this] { return now; };
        processEvents();
        return w;
    }
    static void setCommands(TfrmDBTest *w, const QStringList &commands)
    {
        w->grdCommand->HideEditor();
        w->grdCommand->Clear();
        // Inserting works from the current row, and row 1 is the first command row; row 0 is above
        // the numbered ones.
        w->grdCommand->SetRow(1);
        w->InsertCommands(commands);
    }
    // A run of one command: `sessions` sessions, one a second.
    TfrmDBTest *startRun(FakeRun *&run, const char *sessions)
    {
        TfrmDBTest *w = open(logon(), &run);
        setCommands(w, {"select 1"});
        w->txtSesCount->setText(sessions);
        // An interval above zero lets the statistics begin with the first session, so a test needs
        // just one session tick before it can tick the statistics.
        w->spnTime->setValue(1);
        // Executing only arms the timer. No session exists until the test calls TimerSessionTimer,
        // once for each session.
        w->actExecExecute();
        return w;
    }
    static QString status(TfrmDBTest *w) { return w->txtLog->Lines()->GetTextStr(); }
    // The status lines end in CRLF, so cutting at the line feed leaves a carriage return that
    // trimmed() takes off.
    static QString firstLine(TfrmDBTest *w) { return status(w).section(QLatin1Char('\n'), 0, 0).trimmed(); }

    // Milliseconds: adding 1000 moves the window's elapsed time by one second. The starting value
    // does not matter, as only differences are shown.
    qint64 now = 10000;
    TDBTestOption savedTest;
};

TEST_F(DBTestWindowTest, OpensWithTheOptionsAndOneWindowPerConnection)
{
    // The options have to be in place before open(), because the window fills its fields from them
    // as it opens.
    DBTestOption.Session = 25;
    DBTestOption.SpanTime = 3;
    DBTestOption.UserId = "loader";
    DBTestOption.Password = "secret";
    DBTestOption.Error = false;
    TfrmObject *form = logon();
    TfrmDBTest *w = open(form);
    EXPECT_EQ(w->windowTitle(), "DB負荷テスト - zkdemo @ srv1.SalesDB");
    EXPECT_EQ(w->txtSesCount->text(), "25");
    EXPECT_EQ(w->spnTime->value(), 3);
    EXPECT_TRUE(w->rdoSpecifiedUser->isChecked());
    EXPECT_EQ(w->txtUserID->text(), "loader");
    EXPECT_FALSE(w->chkError->isChecked());
    // The second tab stays hidden until a run starts;
    // IntervalZeroStartsTheStatisticsAfterTheLastSession expects it to be visible afterwards.
    EXPECT_FALSE(w->pagDBTest->isTabVisible(1));
    EXPECT_FALSE(w->pnlExec->isVisible());
    EXPECT_EQ(w->cmbDatabase->currentText(), "SalesDB");
    EXPECT_EQ(w->HelpContext(), 51700);
    // A second opening brings the first to the front.
    EXPECT_THROW(TfrmDBTest::ShowWindow(form), EAbort);
    // The current user empties the login fields.
    w->rdoCurrentUser->click();
    EXPECT_TRUE(w->txtUserID->text().isEmpty());
    EXPECT_FALSE(w->txtPassword->isEnabled());
}

TEST_F(DBTestWindowTest, ChecksBeforeARun)
{
    TfrmDBTest *w = open(logon());
    // A grid with only a blank command runs nothing and saves nothing.
    setCommands(w, {"   "});
    // The enabled states are worked out in this handler, so it is called by hand after each change
    // of the grid.
    w->actOutputUpdate();
    EXPECT_FALSE(w->actExec->isEnabled());
    EXPECT_FALSE(w->mnuOutputScript->isEnabled());
    // The workbook holds the points of a run, so its menu item stays disabled here even when a
    // command exists; after a run it is enabled.
    EXPECT_FALSE(w->mnuOutputExcel->isEnabled());
    setCommands(w, {"select 1"});
    w->actOutputUpdate();
    EXPECT_TRUE(w->actExec->isEnabled());
    EXPECT_TRUE(w->mnuOutputScript->isEnabled());

    // Each row breaks one rule and satisfies the others, so the single expected message shows
    // which check stopped the run. The two rows with a bad session count use the current user, for
    // whom an empty name and password are fine.
    const struct
    {
        const char *sessions;
        bool user;
        const char *userId;
        const char *password;
        const char *message;
    } cases[] = {
        {"0", false, "", "", "接続数は1以上の整数で入力してください。"},
        {"", false, "", "", "接続数は1以上の整数で入力してください。"},
        {"5", true, "", "pw", "ユーザーを入力して下さい。"},
        {"5", true, "loader", "", "パスワードを入力して下さい。"},
    };
    for (const auto &c : cases) {
        w->txtSesCount->setText(c.sessions);
        (c.user ? w->rdoSpecifiedUser : w->rdoCurrentUser)->click();
        // The texts are set after the radio button, since choosing the current user empties both
        // login fields.
        w->txtUserID->setText(c.userId);
        w->txtPassword->setText(c.password);
        const QStringList shown = MessagesDuring([&] { w->actExecExecute(); });
        EXPECT_EQ(shown, QStringList{c.message}) << c.sessions << c.userId;
        // A refused run must leave no trace: the session timer is not armed and no session was
        // created.
        EXPECT_FALSE(w->TimerSession->isActive());
        EXPECT_EQ(w->Run()->Created(), 0);
    }
}

TEST_F(DBTestWindowTest, LoadedCommandsGoBeforeTheCurrentRowAndSaveAsAScript)
{
    TfrmDBTest *w = open(logon());
    setCommands(w, {"select 1", "select 2"});
    // The empty last entry is the blank row at the end of the grid for typing the next command.
    ASSERT_EQ(w->Commands(), (QStringList{"select 1", "select 2", ""}));
    // Row 2 holds "select 2", so the loaded commands should land between the two existing ones.
    w->grdCommand->SetRow(2);
    ASSERT_EQ(w->Commands(), (QStringList{"select 1", "select 2", ""}));
    QTemporaryDir dir;
    const QString file = dir.filePath("load.sql");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Two commands, not three: only the lower-case "go" separates, so the upper-case GO stays
        // as text inside the second one.
        f.write("exec a\r\ngo\r\nexec b\r\nGO\r\nexec c");
    }
    w->LoadScriptFile(file);
    EXPECT_EQ(w->Commands(), (QStringList{"select 1", "exec a", "exec b\r\nGO\r\nexec c", "select 2", ""}));
    // Column 0 carries the command number. The insertion pushes "select 2" from row 2 to row 4, so
    // the rows after the inserted ones have to be renumbered too.
    for (int row = 1; row <= 4; ++row)
        EXPECT_EQ(w->grdCommand->Cells(0, row), QString::number(row));
    // A file that cannot be read adds nothing and says why.
    EXPECT_THROW(w->LoadScriptFile(dir.filePath("missing.sql")), Exception);
    EXPECT_EQ(w->Commands().size(), 5);
    // The button's ESC hint stays only while the file is chosen.
    QString duringDialog;
    // The hook fills in an unreadable name both times. When it returns false the name must be
    // ignored, so no exception comes; when it returns true the load throws, and the hint has to be
    // gone on that way out as well.
    for (const bool chosen : {false, true}) {
        w->AskOpenScript = [&](QString &name) {
            // Read inside the hook, the only moment at which the hint is expected to be up.
            duringDialog = main->stsMain()->PanelText(2);
            name = dir.filePath("missing.sql");
            return chosen;
        };
        if (chosen)
            EXPECT_THROW(w->btnLoadFileClick(), Exception);
        else
            w->btnLoadFileClick();
        EXPECT_TRUE(duringDialog.contains("[ESC]")) << duringDialog.toStdString();
        EXPECT_FALSE(main->stsMain()->PanelText(2).contains("[ESC]")) << chosen;
    }

    w->AskSaveScript = [&](QString &name) {
        EXPECT_TRUE(name.endsWith("DBTEST.sql")) << name.toStdString();
        // Given without an extension on purpose: the window has to add ".sql", which is the name
        // opened below.
        name = dir.filePath("out");
        return true;
    };
    const QStringList shown = MessagesDuring([&] { w->mnuOutputScriptClick(); });
    EXPECT_EQ(shown, QStringList{"スクリプトに出力しました。"});
    QFile saved(dir.filePath("out.sql"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The blank last row of the grid writes nothing, not even a "go" line.
    EXPECT_EQ(saved.readAll(), "select 1\r\ngo\r\nexec a\r\ngo\r\nexec b\r\nGO\r\nexec c\r\ngo\r\nselect 2\r\ngo\r\n");
}

// A script not valid in the chosen encoding is refused with its reason and
// the grid keeps its rows; one in SHIFT-JIS loads under SHIFT-JIS. A save
// that cannot hold every character says so in place of the success.
TEST_F(DBTestWindowTest, AScriptIsReadStrictlyAndASaveThatLosesCharactersWarns)
{
    TfrmDBTest *w = open(logon());
    setCommands(w, {"select 1"});
    QTemporaryDir dir;
    const QString sjis = dir.filePath("sjis.sql");
    WriteFileChecked(sjis, TEncoding::GetANSI()->GetBytes(QStringLiteral("select N'表' as a\r\ngo\r\n")));
    // As the expected messages show, 2 selects UTF-8 and 0 SHIFT-JIS, for loading and saving
    // alike.
    zkOption.Encoding = 2;
    // A try block instead of EXPECT_THROW, because the message text is compared as well.
    try {
        w->LoadScriptFile(sjis);
        ADD_FAILURE() << "loaded";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("ファイル \"%1\" は UTF-8 として読めない文字を含んでいます。").arg(sjis));
    }
    // The refused file must not have inserted part of its text: the grid still holds one command
    // and its blank row.
    EXPECT_EQ(w->Commands(), (QStringList{"select 1", ""}));
    zkOption.Encoding = 0;
    w->grdCommand->SetRow(1);
    w->LoadScriptFile(sjis);
    EXPECT_EQ(w->Commands(), (QStringList{"select N'表' as a", "select 1", ""}));

    // SHIFT-JIS has the first character but not the emoji, so one character is lost. The emoji
    // takes two UTF-16 units in a QString, yet the warning has to count it as 1.
    setCommands(w, {QStringLiteral("select N'絵😀' as e")});
    w->AskSaveScript = [&](QString &name) {
        name = dir.filePath("out.sql");
        return true;
    };
    for (int encoding : {0, 2}) {
        SCOPED_TRACE(encoding);
        zkOption.Encoding = encoding;
        const QStringList shown = MessagesDuring([&] { w->mnuOutputScriptClick(); });
        EXPECT_EQ(shown, QStringList{encoding == 0 ? QStringLiteral(
                                         "SHIFT-JIS で表せない文字 1 個を \"?\" に置き換えて保存しました。\n"
                                         "最初の文字: 1 行目の「😀」")
                                                   : QStringLiteral("スクリプトに出力しました。")});
    }
}

TEST_F(DBTestWindowTest, IntervalZeroStartsTheStatisticsAfterTheLastSession)
{
    TSettingsStoreScope store;
    FakeRun *run = nullptr;
    TfrmDBTest *w = open(logon(), &run);
    setCommands(w, {"select 1"});
    w->txtSesCount->setText("3");
    w->spnTime->setValue(0);
    w->actExecExecute();
    // An interval of zero seconds becomes a timer of one millisecond.
    EXPECT_EQ(w->TimerSession->interval(), 1);
    EXPECT_TRUE(w->TimerSession->isActive());
    EXPECT_TRUE(w->pagDBTest->isTabVisible(1));
    EXPECT_FALSE(w->txtSesCount->isEnabled());
    EXPECT_TRUE(w->btnCancel->isEnabled());
    EXPECT_EQ(status(w), "セッション作成中…");
    // The chart begins with the origin, before any session exists.
    EXPECT_EQ(w->Points(), QList<QPointF>{QPointF(0, 0)});
    // Three ticks create the three sessions. Only the fourth, which finds nothing left to create,
    // stops this timer and starts the statistics.
    for (int i = 0; i < 3; ++i) {
        now += 400;
        w->TimerSessionTimer();
        EXPECT_FALSE(w->TimerStat->isActive());
    }
    EXPECT_EQ(run->created, 3);
    now += 400;
    w->TimerSessionTimer();
    // The elapsed time counts from here.
    EXPECT_TRUE(w->TimerStat->isActive());
    EXPECT_FALSE(w->TimerSession->isActive());
    // 2600 ms after the fourth tick is cut down to 2 seconds. Counted from the start of the run it
    // would be 4 x 400 + 2600 = 4200 ms, so a clock started too early would show 4.
    now += 2600;
    run->endUpTo(1);
    w->TimerStatTimer();
    EXPECT_EQ(w->Points().last(), QPointF(2, 1));
    EXPECT_EQ(status(w).split("\n").value(0).trimmed(), "負荷テスト実行中...");
    EXPECT_TRUE(status(w).contains("経過時間         : 2秒"));
    EXPECT_TRUE(status(w).contains("接続セッション数 : 3"));
    EXPECT_TRUE(status(w).contains("  うち処理完了数 : 1"));
    // One of three sessions, 33.3 percent, cut to a whole number.
    EXPECT_EQ(w->pgsProc->value(), 33);

    run->endUpTo(3);
    now += 1000;
    w->TimerStatTimer();
    // The sessions ended at 2600 ms, but the point carries the time of the tick that counted them:
    // 3600 ms, shown as 3.
    EXPECT_EQ(w->Points().last(), QPointF(3, 3));
    EXPECT_TRUE(w->IsFinished());
    EXPECT_FALSE(w->TimerStat->isActive());
    EXPECT_EQ(firstLine(w), "負荷テストが完了しました。");
    EXPECT_TRUE(w->txtSesCount->isEnabled());
    w->actOutputUpdate();
    EXPECT_TRUE(w->mnuOutputExcel->isEnabled());
    EXPECT_TRUE(w->actExec->isEnabled());
    EXPECT_EQ(DBTestOption.Session, 3);
    // On disk since the run started.
    EXPECT_EQ(SettingInFile("DBTEST", "Session", true), "3");
    EXPECT_EQ(SettingInFile("DBTEST", "SpanTime", true), "0");
}

// The settings reach the file at the run whose settings the user changed,
// the password kept as it was stored when unchanged; a run as before leaves
// the file alone.
TEST_F(DBTestWindowTest, SettingsAreWrittenWhenChangedAndOnlyThen)
{
    TSettingsStoreScope store;
    FakeRun *run = nullptr;
    TfrmDBTest *w = open(logon(), &run);
    setCommands(w, {"select 1"});
    w->txtSesCount->setText("2");
    w->rdoSpecifiedUser->click();
    w->txtUserID->setText("loader");
    w->txtPassword->setText("secret");
    // Starts a run, cancels it at once and ends whatever sessions it created, so the window is
    // free for the next start. The messages are returned so that the caller can count the refused
    // writes among them.
    auto start = [&] {
        return MessagesDuring([&] {
            w->actExecExecute();
            w->btnCancelClick();
            run->endUpTo(run->created, false);
        });
    };
    start();
    // The first run differs from the defaults and so has written the file; this state is what an
    // unchanged run must leave behind.
    const TSettingsFileState before = SettingsFileNow();
    ASSERT_TRUE(before.exists);
    EXPECT_EQ(SettingsRefusals(start()), 0);
    EXPECT_TRUE(SettingsFileNow() == before) << "a run with the same settings rewrote the file";

    w->txtSesCount->setText("4");
    start();
    EXPECT_EQ(SettingInFile("DBTEST", "Session", true), "4");
    // The user was not touched for this run, so its stored value has to survive the rewrite of the
    // session count.
    EXPECT_EQ(SettingInFile("DBTEST", "UserId"), "loader");

    // Writes are refused from here to the end of the test. One setting is then changed, since an
    // unchanged run would not try to write and there would be no refusal to report.
    TSettingsWritesRefused refused;
    w->chkError->setChecked(false);
    EXPECT_EQ(SettingsRefusals(start()), 1);
}

TEST_F(DBTestWindowTest, AnIntervalStartsTheStatisticsWithTheFirstSessionAndACancelKeepsThePoints)
{
    FakeRun *run = nullptr;
    TfrmDBTest *w = open(logon(), &run);
    setCommands(w, {"select 1"});
    w->txtSesCount->setText("20");
    w->spnTime->setValue(2);
    w->actExecExecute();
    EXPECT_EQ(w->TimerSession->interval(), 2000);
    // One tick is enough to start the statistics, while the session timer keeps running for the
    // other 19 sessions.
    w->TimerSessionTimer();
    EXPECT_TRUE(w->TimerStat->isActive());
    EXPECT_TRUE(w->TimerSession->isActive());
    EXPECT_TRUE(w->StatisticsStarted());
    // A hundred points: the axes widen with them.
    for (int i = 1; i <= 100; ++i) {
        now += 1000;
        // Grows by one every ten ticks and reaches 10 after a hundred, so half of the 20 sessions
        // stay open and the run does not finish inside the loop. The fake allows more ends than
        // sessions it has created.
        run->endUpTo(std::min(i / 10, 20));
        w->TimerStatTimer();
    }
    // The series and the axes are read only after this call, which brings them up to date with
    // Points().
    w->FlushChart();
    // One point for each of the hundred ticks, and the origin.
    EXPECT_EQ(w->Points().size(), 101);
    EXPECT_EQ(w->Series1->count(), 101);
    EXPECT_GE(w->axisX->max(), 100);
    EXPECT_LT(w->axisX->max(), 101);
    // The count axis covers all 20 sessions of the run, although only 10 have ended.
    EXPECT_GE(w->axisY->max(), 20);
    EXPECT_EQ(w->axisX->min(), 0);

    w->btnCancelClick();
    EXPECT_TRUE(w->IsCancelled());
    EXPECT_FALSE(w->TimerSession->isActive());
    EXPECT_FALSE(w->TimerStat->isActive());
    EXPECT_EQ(firstLine(w), "負荷テストを中断しました。");
    // The cancel comes at the same time and count as the last tick, so it adds no point.
    // SessionsEndingAfterAStopAreNotDone has the opposite case, where the count has moved on.
    EXPECT_EQ(w->Points().size(), 101);
    w->actOutputUpdate();
    EXPECT_TRUE(w->mnuOutputExcel->isEnabled());
    EXPECT_FALSE(w->btnCancel->isEnabled());
    // Cancelled: no more sessions start.
    EXPECT_FALSE(run->StartSession());
}

// The ticks of a count axis, and their labels as the label format writes
// them: "%d" cuts a value to its whole part.
QList<std::pair<qreal, QString>> Ticks(const QValueAxis *axis)
{
    QList<std::pair<qreal, QString>> out;
    QList<qreal> values;
    // With dynamic ticks the positions follow from the anchor and the interval, not from the tick
    // count, so the two types are computed separately.
    if (axis->tickType() == QValueAxis::TicksDynamic) {
        const qreal step = axis->tickInterval();
        // Starts at the first tick position not below the minimum: with anchor 0, step 2 and a
        // minimum of 3, ceil(1.5) * 2 gives 4. The small allowance at the upper end keeps the last
        // tick when repeated adding has carried it slightly past the maximum.
        for (qreal v = axis->tickAnchor() + std::ceil((axis->min() - axis->tickAnchor()) / step) * step;
             v <= axis->max() + step / 1000; v += step)
            values << v;
    } else {
        // Both ends of the axis are ticks, so five ticks have four gaps: a range of 0 to 10 gives
        // 0, 2.5, 5, 7.5 and 10.
        for (int i = 0; i < axis->tickCount(); ++i)
            values << axis->min() + i * (axis->max() - axis->min()) / (axis->tickCount() - 1);
    }
    for (qreal v : values)
        out.append({v, QString::asprintf(axis->labelFormat().toLatin1().constData(), qint64(v))});
    return out;
}

// Fails when a tick falls between whole numbers: at 2.5 the label reads "2" while the value prints
// as "2.5". The limits of 2 and 11 ticks keep the axis readable as well.
void ExpectLabelsAreValues(const QValueAxis *axis)
{
    const auto ticks = Ticks(axis);
    EXPECT_GE(ticks.size(), 2);
    EXPECT_LE(ticks.size(), 11);
    // QString::number writes a double with six significant digits, so this comparison suits ranges
    // below a million; 1000000 would print as "1e+06".
    for (const auto &[value, label] : ticks)
        EXPECT_EQ(label, QString::number(value)) << "range 0.." << axis->max();
}

TEST(DBTestChart, CountAxesTickOnWholeNumbers)
{
    QValueAxis axis;
    axis.setLabelFormat(QStringLiteral("%d"));
    // Zero and one are the smallest ranges, and 7, 13, 99, 101 and 1234 do not divide evenly into
    // a few round steps.
    for (qreal max : {0.0, 1.0, 4.0, 7.0, 10.0, 13.0, 99.0, 101.0, 250.0, 1234.0, 20000.0}) {
        SCOPED_TRACE(max);
        SetCountAxis(&axis, max);
        EXPECT_EQ(axis.min(), 0);
        // An empty range still gets an axis at least one wide, so that minimum and maximum differ.
        EXPECT_GE(axis.max(), std::max(max, 1.0));
        ExpectLabelsAreValues(&axis);
    }
}

TEST_F(DBTestWindowTest, TheChartsLabelsEqualTheirValues)
{
    FakeRun *run = nullptr;
    TfrmDBTest *w = startRun(run, "10");
    // Ten sessions: the count axis from 0 to 10.
    ExpectLabelsAreValues(w->axisY);
    w->TimerSessionTimer();
    for (int i = 1; i <= 13; ++i) {
        now += 1000;
        // Stops at nine of the ten sessions, which keeps the run going through all 13 ticks.
        run->endUpTo(std::min(i, 9));
        w->TimerStatTimer();
    }
    w->FlushChart();
    ExpectLabelsAreValues(w->axisX);
    ExpectLabelsAreValues(w->axisY);
    EXPECT_GE(w->axisX->max(), 13);
    EXPECT_GE(w->axisY->max(), 10);
}

// After a cancel (or the first error shown) the sessions still end, but
// none of them counts as done: the status, the progress, the chart and the
// workbook all end with the count at the stop, and the elapsed time there.
TEST_F(DBTestWindowTest, SessionsEndingAfterAStopAreNotDone)
{
    QTemporaryDir dir;
    // Both ways to stop a run have to leave the same figures, so one sequence serves for the
    // cancel button and for a shown error.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "中止" : "the first error");
        FakeRun *run = nullptr;
        DBTestOption.Error = false; // the first error is shown
        TfrmDBTest *w = startRun(run, "4");
        for (int i = 0; i < 4; ++i)
            w->TimerSessionTimer();
        now += 3000;
        run->endUpTo(1);
        w->TimerStatTimer();
        // No statistics tick follows this half second. The second session's end is therefore not
        // in the chart yet, and the stop itself has to record it.
        now += 500;
        // One more session runs its last command just before the stop.
        run->endUpTo(2);
        if (cancel)
            w->btnCancelClick();
        else
            MessagesDuring(
                [&] { run->ReportSessionError(2, "コマンドNO:1\r\nLock request time out period exceeded."); });
        ASSERT_TRUE(w->IsCancelled());
        // The last two points share the time 3: the tick came at 3000 ms, the stop at 3500 ms, and
        // both are cut to whole seconds.
        const QList<QPointF> points = {QPointF(0, 0), QPointF(3, 1), QPointF(3, 2)};
        EXPECT_EQ(w->Points(), points);
        // The third session ends cut off, the fourth with all its commands run. Neither may raise
        // the count of 2, and the 5 seconds added before each may not move the elapsed time.
        for (int ended = 3; ended <= 4; ++ended) {
            SCOPED_TRACE(ended);
            now += 5000;
            // Cut off by the cancel, or done a moment after the stop.
            run->endUpTo(ended, ended == 4);
            EXPECT_EQ(firstLine(w), "負荷テストを中断しました。");
            EXPECT_TRUE(status(w).contains("  うち処理完了数 : 2")) << status(w).toStdString();
            EXPECT_TRUE(status(w).contains("経過時間         : 3秒")) << status(w).toStdString();
            // Two of four sessions were done at the stop.
            EXPECT_EQ(w->pgsProc->value(), 50);
            EXPECT_EQ(w->Points(), points);
        }
        EXPECT_EQ(run->Outstanding(), 0);
        const QString file = dir.filePath(cancel ? "cancel.xlsx" : "error.xlsx");
        w->SaveExcelFile(file);
        const QList<QStringList> cells = ReadXlsxCells(file);
        // A heading row and the three points.
        ASSERT_EQ(cells.size(), 4);
        EXPECT_EQ(cells.last(), (QStringList{"3", "2"}));
        w->Close();
        processEvents();
    }
}

// While the first error is shown the run stands: no statistics tick, and
// the elapsed time is the error's.
TEST_F(DBTestWindowTest, TheClockStopsWhileTheFirstErrorIsShown)
{
    FakeRun *run = nullptr;
    DBTestOption.Error = false; // the first error is shown
    TfrmDBTest *w = startRun(run, "3");
    w->TimerSessionTimer();
    now += 2000;
    w->TimerStatTimer();
    // Starts as true, so the test also fails if the script for the message box is not run at all.
    bool ticking = true;
    // Runs while the message box is open. The clock moves on 5 seconds in there, so a window that
    // took the time after the box closed would show 7 seconds instead of 2.
    ModalScript answer({[&](QWidget *box) {
        ticking = w->TimerStat->isActive() || w->TimerSession->isActive();
        now += 5000;
        Click(box->findChild<QPushButton *>(QStringLiteral("OK")));
    }});
    // Returns only after the box has been answered, so the results can be checked straight away.
    run->ReportSessionError(0, "コマンドNO:1\r\nInvalid object name 't'.");
    // Proves that the box did appear and that its script ran once.
    EXPECT_EQ(answer.Done(), 1);
    EXPECT_FALSE(ticking);
    EXPECT_TRUE(w->IsCancelled());
    EXPECT_TRUE(status(w).contains("経過時間         : 2秒")) << status(w).toStdString();
}

TEST_F(DBTestWindowTest, TheFirstErrorIsShownAndCancelsUnlessErrorsAreIgnored)
{
    FakeRun *run = nullptr;
    TfrmDBTest *w = open(logon(), &run);
    setCommands(w, {"select 1"});
    w->txtSesCount->setText("2");
    w->chkError->setChecked(false);
    w->actExecExecute();
    QStringList shown = MessagesDuring([&] { run->ReportSessionError(0, "コマンドNO:1\r\nInvalid object name 't'."); });
    EXPECT_EQ(shown, QStringList{"コマンドNO:1\nInvalid object name 't'."});
    EXPECT_TRUE(w->IsCancelled());
    EXPECT_EQ(firstLine(w), "負荷テストを中断しました。");

    w->chkError->setChecked(true);
    // A second run in the same window: the cancelled state of the first has to be cleared.
    w->actExecExecute();
    EXPECT_FALSE(w->IsCancelled());
    shown = MessagesDuring([&] { run->ReportSessionError(0, "コマンドNO:1\r\nInvalid object name 't'."); });
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(w->IsCancelled());
    // The error is kept with the run even though no box showed it.
    EXPECT_EQ(run->FirstError(), "コマンドNO:1\r\nInvalid object name 't'.");
    w->btnCancelClick();
    run->endUpTo(run->created, false);
}

// Errors ignored during a run are counted at its end, and a run in which
// no session got through, or none without an error, is not told as
// completed.
TEST_F(DBTestWindowTest, TheEndCountsTheSessionsThatFailedSilently)
{
    // The closing line depends on two questions. If no session ran all its commands, it says that
    // none completed; if some did but each of those also reported an error, it says that none
    // completed without one; otherwise the run counts as completed. The fourth case needs both
    // answers: two sessions ran to the end, yet all three had errors.
    const struct
    {
        const char *name;
        QList<bool> done;  // per session: ran every command
        QList<int> failed; // sessions that reported an error
        const char *first;
        const char *failedLine; // empty: none
    } cases[] = {
        {"every logon refused",
         {false, false, false},
         {0, 1, 2},
         "負荷テストを終了しました。処理を完了したセッションはありません。",
         "  うちエラー発生 : 3"},
        {"a command failing in one", {true, true, true}, {1}, "負荷テストが完了しました。", "  うちエラー発生 : 1"},
        {"a command failing in every one",
         {true, true, true},
         {0, 1, 2},
         "負荷テストを終了しました。エラーなしで処理を完了したセッションはありません。",
         "  うちエラー発生 : 3"},
        {"a logon refused, the others' commands failing",
         {false, true, true},
         {0, 1, 2},
         "負荷テストを終了しました。エラーなしで処理を完了したセッションはありません。",
         "  うちエラー発生 : 3"},
        {"no error", {true, true, true}, {}, "負荷テストが完了しました。", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeRun *run = nullptr;
        DBTestOption.Error = true; // "エラーを無視する", the default
        TfrmDBTest *w = startRun(run, "3");
        for (int i = 0; i < 3; ++i)
            w->TimerSessionTimer();
        // The errors are reported before the sessions end, and with errors ignored none of them
        // may open a box.
        EXPECT_TRUE(MessagesDuring([&] {
                        for (int i : c.failed)
                            run->ReportSessionError(i, QStringLiteral("Login failed for user 'refused_user'."));
                    }).isEmpty());
        for (int i = 0; i < 3; ++i)
            run->SessionFinished(i, c.done.at(i));
        now += 1000;
        w->TimerStatTimer();
        ASSERT_TRUE(w->IsFinished());
        EXPECT_EQ(firstLine(w), QString::fromUtf8(c.first));
        // Picks out only the line with the error count, which lets the last case check that the
        // line is absent when nothing failed.
        const QStringList failedLines = status(w).split(QStringLiteral("\r\n")).filter(QStringLiteral("エラー発生"));
        EXPECT_EQ(failedLines, *c.failedLine ? QStringList{QString::fromUtf8(c.failedLine)} : QStringList())
            << status(w).toStdString();
        w->Close();
        processEvents();
    }
}

TEST_F(DBTestWindowTest, ClosingDuringARunCancelsItAndClosesAfterTheLastSession)
{
    FakeRun *run = nullptr;
    // QPointer turns null when the window is destroyed, which is how the test sees that the
    // closing went through.
    QPointer<TfrmDBTest> w = open(logon(), &run);
    setCommands(w, {"select 1"});
    w->txtSesCount->setText("3");
    w->actExecExecute();
    w->TimerSessionTimer();
    w->TimerSessionTimer();
    // Two sessions are still open, so this only cancels the run and the window stays. It goes
    // after both have ended; the third was not created and is not waited for.
    w->Close();
    processEvents();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->IsCancelled());
    EXPECT_FALSE(w->TimerSession->isActive());
    run->endUpTo(1, false);
    processEvents();
    ASSERT_TRUE(w);
    run->endUpTo(2, false);
    // Destroying the window may take several rounds of events. The loop stops as soon as the
    // pointer is null.
    for (int i = 0; i < 5 && w; ++i)
        processEvents();
    EXPECT_FALSE(w);
}

TEST_F(DBTestWindowTest, AConnectionChangeSelectsItInTheMainCombo)
{
    TfrmObject *first = logon();
    TfrmObject *second = logon("SalesDB", "zkdemo", "srv2");
    TfrmDBTest *w = open(first);
    EXPECT_EQ(w->OwnerForm(), first);
    // The entry is looked up by session ID, so the test does not depend on the order of the combo.
    const int index = TzkForm::GetItemIndexHasSessionID(w->cmbConnection, second->MYSID);
    ASSERT_GE(index, 0);
    w->cmbConnection->setCurrentIndex(index);
    // The handler is called by hand after the index has been set from code.
    w->cmbConnectionChange();
    EXPECT_EQ(w->OwnerForm(), second);
    EXPECT_EQ(combo()->currentText(), w->cmbConnection->currentText());
    EXPECT_EQ(w->windowTitle(), "DB負荷テスト - zkdemo @ srv2.SalesDB");
}

// The whole way on the test server: the connection window's login, real
// sessions, the chart and the workbook.
class DBTestServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        savedTest = DBTestOption;
        DBTestOption = TDBTestOption();
        QString error;
        // Port 0 lets the system pick a free port, and the tests read it back through
        // server.port() for the connection string.
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error) && server.start(0, &error))
            << error.toStdString();
    }
    void TearDown() override
    {
        // The main window goes first, and then the session threads get up to 30 seconds to end.
        // The server is a fixture member, so it still exists while they finish.
        main.reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return TzkThread::LiveCount() == 0; }, 30000))
            << TzkThread::LiveCount() << " session thread(s) still running at the test's end";
        DBTestOption = savedTest;
        ShownMainWindowTest::TearDown();
    }
    TdsServer server;
    TDBTestOption savedTest;
};

TEST_F(DBTestServerTest, FiveSessionsRunToTheEndAndTheWorkbookHoldsThePoints)
{
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    processEvents();
    TfrmDBTest *w = TfrmDBTest::ShowWindow(form);
    processEvents();
    w->grdCommand->SetEditText(1, 1, "select 1");
    w->grdCommand->SetEditText(1, 2, "exec dbo.usp_MonthlyClose '2024-01-01'");
    w->txtSesCount->setText("5");
    w->spnTime->setValue(0);
    // Drops what the connection itself sent, so that the statements counted below belong to the
    // run.
    server.clearLog();
    w->actExecExecute();
    QElapsedTimer t;
    t.start();
    // Events are pumped while waiting, because the window's timers need them to create sessions
    // and take the statistics. The time limit turns a run that hangs into a failed check instead
    // of an endless loop.
    while (!w->IsFinished() && t.elapsed() < 20000)
        processEvents();
    ASSERT_TRUE(w->IsFinished());
    EXPECT_FALSE(w->IsCancelled());
    EXPECT_EQ(w->Points().last().y(), 5);
    EXPECT_EQ(w->txtLog->Lines()->GetTextStr().section('\n', 0, 0).trimmed(), "負荷テストが完了しました。");
    int monthly = 0;
    for (const QString &s : server.statements())
        monthly += s.startsWith("exec dbo.usp_MonthlyClose");
    // Exactly one call for each of the five sessions: none skipped its second command and none
    // repeated it.
    EXPECT_EQ(monthly, 5);
    EXPECT_TRUE(server.unmatched().isEmpty()) << server.unmatched().join('|').toStdString();

    QTemporaryDir dir;
    const QString file = dir.filePath("DBTEST.xlsx");
    w->AskExcelFile = [&](QString &name) {
        name = file;
        return true;
    };
    const QStringList shown = MessagesDuring([&] { w->mnuOutputExcelClick(); });
    EXPECT_EQ(shown, QStringList{"ファイルに出力しました。"});
    const QList<QStringList> cells = ReadXlsxCells(file);
    // One row for each point, and the heading row.
    ASSERT_EQ(cells.size(), w->Points().size() + 1);
    EXPECT_EQ(cells.first(), (QStringList{"時間", "処理数"}));
    EXPECT_EQ(cells.at(1), (QStringList{"0", "0"}));
    EXPECT_EQ(cells.last().at(1), "5");
    w->Close();
}

// Every logon refused, errors ignored: the end says that no session got
// through and how many failed.
TEST_F(DBTestServerTest, EveryLogonRefusedEndsWithoutCompletion)
{
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    processEvents();
    TfrmDBTest *w = TfrmDBTest::ShowWindow(form);
    processEvents();
    w->grdCommand->SetEditText(1, 1, "select 1");
    w->txtSesCount->setText("3");
    w->spnTime->setValue(0);
    w->rdoSpecifiedUser->click();
    w->txtUserID->setText("refused_user");
    w->txtPassword->setText("x");
    ASSERT_TRUE(w->chkError->isChecked());
    QStringList shown;
    QElapsedTimer t;
    // The whole wait lies inside MessagesDuring, since an error box would come up while the
    // sessions run, not at the start.
    shown = MessagesDuring([&] {
        w->actExecExecute();
        t.start();
        while (!w->IsFinished() && t.elapsed() < 20000)
            processEvents();
    });
    ASSERT_TRUE(w->IsFinished());
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
    const QString status = w->txtLog->Lines()->GetTextStr();
    EXPECT_EQ(status.section('\n', 0, 0).trimmed(), "負荷テストを終了しました。処理を完了したセッションはありません。");
    // Matches both lines together, so the error count has to follow directly after the count of
    // completed sessions.
    EXPECT_TRUE(status.contains("  うち処理完了数 : 0\r\n  うちエラー発生 : 3\r\n")) << status.toStdString();
    EXPECT_EQ(w->pgsProc->value(), 0);
    w->Close();
}

// 中止 while every session waits in its first command: the sessions end
// cut off, and no count says otherwise.
TEST_F(DBTestServerTest, CancelledSessionsAreNotDoneAnywhere)
{
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    processEvents();
    TfrmDBTest *w = TfrmDBTest::ShowWindow(form);
    processEvents();
    w->grdCommand->SetEditText(1, 1, "waitfor delay '00:00:30'");
    w->grdCommand->SetEditText(1, 2, "select 1");
    w->txtSesCount->setText("5");
    w->spnTime->setValue(0);
    w->chkError->setChecked(true);
    server.clearLog();
    w->actExecExecute();
    // The window's timer starts the sessions.
    const auto waiting = [this] { return server.heldStatements().size(); };
    QElapsedTimer t;
    t.start();
    // The cancel must find all five sessions inside their first command. Cancelling earlier would
    // only test sessions that had not begun.
    while (waiting() < 5 && t.elapsed() < 10000)
        processEvents();
    ASSERT_EQ(waiting(), 5);
    w->btnCancelClick();
    t.restart();
    // The cancel does not wait for the sessions, so their ends are polled for. The limit of 10
    // seconds is shorter than the 30-second delay, so getting through shows that the commands were
    // cut off and did not run out.
    while (w->Run()->Outstanding() > 0 && t.elapsed() < 10000)
        processEvents();
    ASSERT_EQ(w->Run()->Outstanding(), 0);
    // Lets the window handle anything still queued before its final figures are read.
    processEvents();
    const QString status = w->txtLog->Lines()->GetTextStr();
    EXPECT_EQ(status.section('\n', 0, 0).trimmed(), "負荷テストを中断しました。");
    EXPECT_TRUE(status.contains("  うち処理完了数 : 0")) << status.toStdString();
    EXPECT_EQ(w->pgsProc->value(), 0);
    EXPECT_EQ(w->Points().last().y(), 0);
    // Compares whole log entries, hence the CRLF at the end. The second command must not have been
    // sent by any session.
    EXPECT_FALSE(server.statements().contains("select 1\r\n"));

    QTemporaryDir dir;
    const QString file = dir.filePath("DBTEST.xlsx");
    w->SaveExcelFile(file);
    EXPECT_EQ(ReadXlsxCells(file).last().at(1), "0");
    w->Close();
}

} // namespace
