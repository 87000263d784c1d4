// The job scripts: the builders on hand-made jobs per server, hostile names,
// and the editor's compile, delete and script output.

#include "editors/editortest.h"
#include "editors/golden.h"

#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "jobs/fjob.h"
#include "jobs/fjob_script.h"
#include "jobs/jobgrids.h"
#include "jobs/msdbscript.h"
#include "connection/fddlexec.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"
#include "support/names/hostilenames.h"

#include <QApplication>
#include <QPointer>
#include <QRegularExpression>

#include <functional>

namespace {

TGoldenFile &ScriptGolden()
{
    static TGoldenFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/jobs/data/job_scripts.golden"));
    return golden;
}

QString joined(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

JobStepDef step(const QString &name, const QString &database, const QString &command)
{
    JobStepDef s;
    s.Name = name;
    s.Subsystem = QStringLiteral("TSQL");
    s.Database = database;
    s.Command = command;
    s.OnSuccess = JobStepActions.at(0);
    s.OnFail = JobStepActions.at(1);
    return s;
}

JobScheduleDef schedule(const QString &id, const QString &name)
{
    JobScheduleDef s;
    s.Id = id;
    s.Name = name;
    s.Choice.Unit = QStringLiteral("週ごと");
    s.Choice.Interval = QStringLiteral("1");
    s.Choice.Mask = 42;
    s.Choice.SubdayType = QStringLiteral("1回のみ");
    s.Choice.StartDate = QStringLiteral("2025/01/01");
    s.Choice.StartTime = QStringLiteral("06:30:00");
    s.Choice.EndDate = QStringLiteral("9999/12/31");
    s.Choice.EndTime = QStringLiteral("23:59:59");
    return s;
}

// A new job O'Brien without a description: a step going on to the next, a
// step whose "go to step" has no step (the default action), a CmdExec step
// in master that goes to step 1 on failure and retries, and a new schedule.
JobDefinition newJob(int ver)
{
    JobDefinition job;
    job.Name = QStringLiteral("O'Brien");
    job.Owner = QStringLiteral("sa");
    job.Category = QStringLiteral("[Uncategorized (Local)]");
    job.DBVer = ver;
    job.StartPosition = 0;
    JobStepDef s1 = step(QStringLiteral("集計"), QStringLiteral("SalesDB"), QStringLiteral("EXEC dbo.usp_Close 'x'"));
    s1.User = QStringLiteral("dbo");
    s1.OnSuccess = JobStepActions.at(2);
    JobStepDef s2 = step(QStringLiteral("check"), QStringLiteral("SalesDB"), QString());
    s2.OnSuccess = JobStepActions.at(3); // no step id
    JobStepDef s3 = step(QStringLiteral("copy"), QStringLiteral("master"), QStringLiteral("cmd /c copy a b"));
    s3.Subsystem = QStringLiteral("CmdExec");
    s3.OnFail = JobStepActions.at(3);
    s3.FailStep = QStringLiteral("1");
    s3.RetryAttempts = QStringLiteral("3");
    s3.RetryInterval = QStringLiteral("0");
    job.Steps = {s1, s2, s3};
    job.Schedules = {schedule(QString(), QStringLiteral("毎週月水金"))};
    return job;
}

// An existing job with three shared schedules of which the last was removed.
JobDefinition changedJob(int ver)
{
    JobDefinition job;
    job.Name = QStringLiteral("夜間'集計");
    job.Owner = QStringLiteral("DOM\\ops");
    job.Category = QStringLiteral("夜間バッチ");
    job.Description = QStringLiteral("nightly");
    job.Enabled = false;
    job.DBVer = ver;
    job.StartPosition = 1;
    JobStepDef s1 = step(QStringLiteral("one"), QStringLiteral("SalesDB"), QStringLiteral("select 1"));
    s1.OnSuccess = JobStepActions.at(2);
    job.Steps = {s1, step(QStringLiteral("two"), QString(), QStringLiteral("select 2"))};
    const QString a = ver >= 9 ? QStringLiteral("11") : QString();
    const QString b = ver >= 9 ? QStringLiteral("12") : QString();
    job.Schedules = {schedule(a, QStringLiteral("朝")), schedule(b, QStringLiteral("昼"))};
    job.Schedules[1].Edited = true;
    job.Saved = {{a, QStringLiteral("朝")},
                 {b, QStringLiteral("昼")},
                 {ver >= 9 ? QStringLiteral("13") : QString(), QStringLiteral("夜")}};
    return job;
}

TEST(JobScriptTest, Golden)
{
    for (int ver : {8, 9}) {
        SCOPED_TRACE(ver);
        const QString v = QStringLiteral("V%1_").arg(ver);
        EXPECT_TRUE(ScriptGolden().Matches(v + QStringLiteral("new"), joined(BuildJobScript(newJob(ver)))));
        EXPECT_TRUE(ScriptGolden().Matches(v + QStringLiteral("change"), joined(BuildAlterScript(changedJob(ver)))));
        EXPECT_TRUE(ScriptGolden().Matches(v + QStringLiteral("drop"), joined(BuildDropScript(newJob(ver)))));
    }
}

TEST(JobScriptTest, StartStepOnlyWhenNotTheFirst)
{
    const QString update =
        QStringLiteral("EXEC @rc = msdb.dbo.sp_update_job @job_name = N'O''Brien', @start_step_id = ");
    JobDefinition job = newJob(9);
    for (const auto &[position, expected] :
         {std::pair{-1, QString()}, std::pair{0, QString()}, std::pair{2, update + QStringLiteral("3")}}) {
        SCOPED_TRACE(position);
        job.StartPosition = position;
        const QStringList lines = BuildJobScript(job);
        const QStringList updates = lines.filter(QStringLiteral("sp_update_job"));
        EXPECT_EQ(updates, expected.isEmpty() ? QStringList() : QStringList{expected});
        // After the schedules, before the job server.
        if (!expected.isEmpty()) {
            EXPECT_EQ(lines.indexOf(expected) + 2,
                      lines.indexOf(QRegularExpression("EXEC @rc = msdb.dbo.sp_add_jobserver .*")));
        }
    }
    // The change script always names one. A job with steps never starts at
    // step 1 for want of a choice; one without steps has only that.
    job.StartPosition = -1;
    EXPECT_THROW(BuildAlterScript(job), Exception);
    job.Steps.clear();
    EXPECT_EQ(BuildAlterScript(job).filter(QStringLiteral("sp_update_job")).value(0),
              QStringLiteral("EXEC @rc = msdb.dbo.sp_update_job NULL, N'O''Brien', NULL, 1, N'', 1, "
                             "N'[Uncategorized (Local)]', N'sa'"));
}

// A creation or a change is one batch: every call's return code and @@ERROR
// are checked before the next call, and the first failure rolls the one
// transaction back; no line "go" cuts it.
void ExpectAllOrNothing(const QStringList &lines)
{
    const QString text = joined(lines);
    SCOPED_TRACE(text.toStdString());
    int batches = 0;
    for (TDDLBatches b(lines); !b.isEmpty();)
        batches += !b.Take().isEmpty();
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(lines.value(lines.indexOf(QStringLiteral("BEGIN TRANSACTION")) - 1).left(8), QStringLiteral("DECLARE "));
    int open = 0; // calls not yet checked
    for (const QString &line : lines) {
        if (line.trimmed().startsWith(QLatin1String("EXEC "))) {
            EXPECT_EQ(open, 0) << "a call before the last one was checked";
            EXPECT_TRUE(line.trimmed().startsWith(QLatin1String("EXEC @rc = msdb.dbo.sp_"))) << line.toStdString();
            ++open;
        } else if (line.trimmed() == QLatin1String("IF @@ERROR <> 0 OR @rc <> 0 GOTO CallFailed")) {
            EXPECT_EQ(open, 1);
            open = 0;
        }
    }
    EXPECT_EQ(open, 0);
    EXPECT_EQ(
        lines.mid(lines.indexOf(QStringLiteral("COMMIT TRANSACTION"))),
        (QStringList{"COMMIT TRANSACTION", "GOTO AllDone", "CallFailed:", "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION",
                     "RAISERROR (N'エラーが発生したため、変更はすべて取り消されました。', 16, 1)", "AllDone:", "go"}));
}

TEST(JobScriptTest, CreationAndChangeAreAllOrNothing)
{
    for (int ver : {8, 9}) {
        SCOPED_TRACE(ver);
        ExpectAllOrNothing(BuildJobScript(newJob(ver)));
        ExpectAllOrNothing(BuildAlterScript(changedJob(ver)));
        JobDefinition portable = changedJob(ver);
        portable.Schedules[0].Uid = QStringLiteral("5A1C3D2E-0B4F-4E6A-9C7D-1F2E3A4B5C6D");
        ExpectAllOrNothing(BuildJobScript(portable));
    }
}

// The creation script carries the job's notifications: levels that are not
// a new job's on sp_add_job, each operator set only where the server has it
// (a server without it leaves it out and says so). A change leaves them.
TEST(JobScriptTest, NotificationsGoWithTheCreation)
{
    JobDefinition job = newJob(9);
    EXPECT_EQ(BuildJobScript(job).filter(QRegularExpression(QStringLiteral("notify|delete_level|sysoperators"))),
              QStringList());
    job.Notify.EventLog = 0;
    job.Notify.Delete = 1;
    job.Notify.Email = 2;
    job.Notify.EmailOperator = QStringLiteral("DBA'当番");
    job.Notify.Page = 1;
    job.Notify.PageOperator = QStringLiteral("night");
    job.Notify.NetSend = 3; // a level without an operator sets nothing
    const QStringList lines = BuildJobScript(job);
    EXPECT_EQ(lines.mid(lines.indexOf(QStringLiteral("BEGIN TRANSACTION")) + 1, 4),
              (QStringList{"EXEC @rc = msdb.dbo.sp_add_job N'O''Brien', 1, NULL, 1, N'[Uncategorized (Local)]', NULL, "
                           "N'sa',",
                           "    @notify_level_eventlog = 0,", "    @delete_level       = 1",
                           "IF @@ERROR <> 0 OR @rc <> 0 GOTO CallFailed"}));
    const auto guarded = [](const QString &op, const QString &set, const QString &what) {
        return QStringList{"IF EXISTS (SELECT * FROM msdb.dbo.sysoperators WHERE name = N'" + op + "')",
                           "BEGIN",
                           "    EXEC @rc = msdb.dbo.sp_update_job @job_name = N'O''Brien', " + set,
                           "    IF @@ERROR <> 0 OR @rc <> 0 GOTO CallFailed",
                           "END",
                           "ELSE",
                           "    PRINT N'オペレーター「" + op + "」がないため、ジョブ「O''Brien」の" + what
                               + "は設定しませんでした。'"};
    };
    const QString text = joined(lines);
    EXPECT_TRUE(text.contains(joined(
        guarded("DBA''当番", "@notify_level_email = 2, @notify_email_operator_name = N'DBA''当番'", "電子メール通知"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(
        joined(guarded("night", "@notify_level_page = 1, @notify_page_operator_name = N'night'", "ポケットベル通知"))))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("netsend"))) << text.toStdString();
    // Before the steps: the job is there, nothing else yet.
    EXPECT_LT(lines.indexOf(QRegularExpression(QStringLiteral("^END$"))),
              lines.indexOf(QRegularExpression(QStringLiteral("^EXEC @rc = msdb.dbo.sp_add_jobstep .*"))));
    ExpectAllOrNothing(lines);
    EXPECT_FALSE(joined(BuildAlterScript(job)).contains(QStringLiteral("notify")));
}

namespace {

// The batches of a script that hold a statement, as the run window cuts it.
QList<QStringList> StatementBatches(const QStringList &script)
{
    QList<QStringList> out;
    for (TDDLBatches b(script); !b.isEmpty();)
        if (const QStringList batch = b.Take(); !TrimBlanks(batch.join(QString())).isEmpty()) {
            QStringList statements;
            for (const QString &line : batch)
                if (!line.trimmed().isEmpty())
                    statements << line;
            out << statements;
        }
    return out;
}

// The check a batch of a recreation makes first: the batches before it ran
// to their end inside the transaction.
QStringList ChainHead(int previous)
{
    const QString raise =
        QStringLiteral("    RAISERROR (N'エラーが発生したため、変更はすべて取り消されました。', 16, 1)");
    return {"IF @@TRANCOUNT = 0 OR OBJECT_ID(N'tempdb..#recreate_batches') IS NULL",
            "BEGIN",
            raise,
            "    RETURN",
            "END",
            QStringLiteral("IF NOT EXISTS (SELECT * FROM #recreate_batches WHERE batch = %1)").arg(previous),
            "BEGIN",
            "    ROLLBACK TRANSACTION",
            raise,
            "    RETURN",
            "END"};
}

} // namespace

// A recreation holds the drop and the creation in one transaction: the
// drop joins the script's batch, and the COMMIT is a batch of its own after
// a check that the script's batch ran to its end. A failed drop, a creation
// that rolls back, a refused call or a stop before the COMMIT leaves the old
// job (the run rolls back what is open).
TEST(JobScriptTest, RecreationIsOneTransactionCommittedLast)
{
    const JobDefinition job = newJob(9);
    const QStringList lines = RecreateInOneTransaction(DropJobCall(job), BuildJobScript(job));
    const QList<QStringList> batches = StatementBatches(lines);
    ASSERT_EQ(batches.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(
        batches[0].mid(0, 4),
        (QStringList{"DECLARE @drop_rc int", "BEGIN TRANSACTION",
                     "EXEC @drop_rc = msdb.dbo.sp_delete_job @job_name = N'O''Brien', @delete_unused_schedule = 0",
                     "IF @@ERROR <> 0 OR @drop_rc <> 0"}));
    EXPECT_EQ(batches[0].mid(batches[0].size() - 2),
              (QStringList{"AllDone:", "INSERT INTO #recreate_batches (batch) VALUES (1)"}));
    EXPECT_EQ(batches[1], ChainHead(1) + QStringList{"DROP TABLE #recreate_batches"});
    EXPECT_EQ(batches[2], QStringList{"COMMIT TRANSACTION"});
    EXPECT_TRUE(IsCommitBatch(batches[2]));
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("IF @@TRANCOUNT > 0 COMMIT")));
}

// A typed text of several batches: the drop joins the first, and each later
// batch and the COMMIT run only when every one before it ran to its end
// inside the transaction (a batch the server did not compile, or one that
// rolled back, must not let the rest change the old job or commit a part of
// the new one).
TEST(JobScriptTest, RecreationOfSeveralBatchesRunsThemAsAChain)
{
    const QStringList split = RecreateInOneTransaction(
        DropJobCall(newJob(9)), {QString(), QStringLiteral("EXEC a"), QStringLiteral("go"), QString(),
                                 QStringLiteral("go"), QStringLiteral("EXEC b"), QStringLiteral("GO"),
                                 QStringLiteral("EXEC c"), QString(), QStringLiteral("go"), QString()});
    const QList<QStringList> batches = StatementBatches(split);
    ASSERT_EQ(batches.size(), 5) << split.join(QLatin1Char('\n')).toStdString();
    const QStringList &first = batches.at(0);
    EXPECT_EQ(first.mid(0, 3), (QStringList{"DECLARE @drop_rc int", "BEGIN TRANSACTION",
                                            "EXEC @drop_rc = msdb.dbo.sp_delete_job @job_name = N'O''Brien', "
                                            "@delete_unused_schedule = 0"}));
    // The level of the recreation's transaction is kept first, for the
    // text's own COMMIT.
    EXPECT_EQ(first.mid(first.size() - 4), (QStringList{"CREATE TABLE #recreate_batches (batch int NOT NULL)",
                                                        "INSERT INTO #recreate_batches (batch) VALUES (-@@TRANCOUNT)",
                                                        "EXEC a", "INSERT INTO #recreate_batches (batch) VALUES (1)"}));
    EXPECT_EQ(batches.at(1),
              (ChainHead(1) + QStringList{"EXEC b", "INSERT INTO #recreate_batches (batch) VALUES (2)"}));
    EXPECT_EQ(batches.at(2),
              (ChainHead(2) + QStringList{"EXEC c", "INSERT INTO #recreate_batches (batch) VALUES (3)"}));
    EXPECT_EQ(batches.at(3), (ChainHead(3) + QStringList{"DROP TABLE #recreate_batches"}));
    EXPECT_EQ(batches.at(4), QStringList{"COMMIT TRANSACTION"});
}

// The text's own COMMIT stays a batch of its own after its check, so that
// a run it ends knows that it committed (IsCommitBatch); its record follows
// as a batch of its own. The check drops the chain's table where that
// COMMIT closes the recreation's level, which ends the run: what it keeps
// holds no table that the session's next recreation would meet.
TEST(JobScriptTest, RecreationKeepsTheTextsOwnCommitABatchOfItsOwn)
{
    const QStringList split = RecreateInOneTransaction(
        DropJobCall(newJob(9)), {QStringLiteral("EXEC a"), QStringLiteral("go"), QStringLiteral("commit tran;"),
                                 QStringLiteral("go"), QStringLiteral("EXEC b"), QStringLiteral("go")});
    const QList<QStringList> batches = StatementBatches(split);
    ASSERT_EQ(batches.size(), 7) << split.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(batches.at(0).constLast(), QStringLiteral("INSERT INTO #recreate_batches (batch) VALUES (1)"));
    EXPECT_EQ(batches.at(1), ChainHead(1)
                                 + QStringList{"IF EXISTS (SELECT * FROM #recreate_batches WHERE batch = -@@TRANCOUNT) "
                                               "DROP TABLE #recreate_batches"});
    EXPECT_EQ(batches.at(2), QStringList{"commit tran;"});
    EXPECT_TRUE(IsCommitBatch(batches.at(2)));
    EXPECT_EQ(batches.at(3), QStringList{"INSERT INTO #recreate_batches (batch) VALUES (2)"});
    EXPECT_EQ(batches.at(4),
              (ChainHead(2) + QStringList{"EXEC b", "INSERT INTO #recreate_batches (batch) VALUES (3)"}));
    EXPECT_EQ(batches.at(6), QStringList{"COMMIT TRANSACTION"});
}

// A job's script re-creates its shared schedules on any server: each is
// looked up by its uid and made from its definition where it is missing.
TEST(JobScriptTest, ScriptCarriesEachScheduleDefinition)
{
    JobDefinition job = newJob(9);
    job.Schedules = {schedule(QStringLiteral("21"), QStringLiteral("毎週月水金")),
                     schedule(QStringLiteral("22"), QStringLiteral("4時間ごと"))};
    job.Schedules[0].Uid = QStringLiteral("5A1C3D2E-0B4F-4E6A-9C7D-1F2E3A4B5C6D");
    job.Schedules[1].Uid = QStringLiteral("7B2D4E3F-1C5A-4F7B-8D9E-2A3B4C5D6E7F");
    job.Schedules[1].Choice.Unit = QStringLiteral("日ごと");
    job.Schedules[1].Choice.SubdayType = QStringLiteral("時間指定");
    job.Schedules[1].Choice.SubdayInterval = QStringLiteral("4");
    const QStringList lines = BuildJobScript(job);
    const QString text = joined(lines);
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("sp_attach_schedule [^\\r]*, 2[12]\\b"))))
        << text.toStdString();
    for (const JobScheduleDef &s : job.Schedules) {
        SCOPED_TRACE(s.Name.toStdString());
        const qsizetype at = lines.indexOf(
            QStringLiteral("SELECT @NewId = schedule_id FROM msdb.dbo.sysschedules WHERE schedule_uid = '") + s.Uid
            + QLatin1Char('\''));
        ASSERT_GT(at, 0) << text.toStdString();
        EXPECT_EQ(lines.mid(at - 1, 4), (QStringList{"SET @NewId = NULL", lines.at(at), "IF @NewId IS NULL", "BEGIN"}));
        EXPECT_TRUE(
            lines.at(at + 3).startsWith(QStringLiteral("    EXEC @rc = msdb.dbo.sp_add_schedule @schedule_name = N'")
                                        + s.Name + QStringLiteral("', @enabled = 1, @freq_type = ")));
        const qsizetype end = lines.indexOf(QStringLiteral("END"), at);
        EXPECT_EQ(lines.at(end - 2), QStringLiteral("    ") + kScheduleNewIdLine.chopped(1));
        EXPECT_EQ(lines.at(end + 1),
                  QStringLiteral("EXEC @rc = msdb.dbo.sp_attach_schedule NULL, N'O''Brien', @NewId"));
    }
    EXPECT_TRUE(
        text.contains(QStringLiteral("        @freq_subday_type       = 8,\r\n        @freq_subday_interval   = 4,")));
    // Without a uid (not read) the schedule of this server is attached by its id.
    job.Schedules[0].Uid.clear();
    EXPECT_TRUE(
        BuildJobScript(job).contains(QStringLiteral("EXEC @rc = msdb.dbo.sp_attach_schedule NULL, N'O''Brien', 21")));
}

// A change attaches the schedules that joined the job and detaches those
// that left it, each once; those it keeps are left alone (an edited one is
// updated by its id, as a number).
TEST(JobScriptTest, ChangeAttachesAndDetachesWhatMoved)
{
    JobDefinition job = changedJob(9);
    job.Saved = {{"11", "朝"}, {"12", "昼"}, {"13", "夜"}};
    job.Schedules = {schedule(QStringLiteral("14"), QStringLiteral("新")),
                     schedule(QStringLiteral("11"), QStringLiteral("朝")),
                     schedule(QStringLiteral("14"), QStringLiteral("新"))};
    job.Schedules[1].Edited = true;
    const QStringList calls = BuildAlterScript(job).filter(QRegularExpression(QStringLiteral("_schedule ")));
    EXPECT_EQ(calls, (QStringList{
                         "EXEC @rc = msdb.dbo.sp_detach_schedule NULL, N'夜間''集計', 12, NULL, 0",
                         "EXEC @rc = msdb.dbo.sp_detach_schedule NULL, N'夜間''集計', 13, NULL, 0",
                         "EXEC @rc = msdb.dbo.sp_attach_schedule NULL, N'夜間''集計', 14",
                         "EXEC @rc = msdb.dbo.sp_update_schedule @schedule_id = 11, @new_name = N'朝', @enabled = 1, "
                         "@freq_type = 8,",
                     }));
}

// Ids and numbers typed into the grids go in as numbers; anything else is
// refused, naming the cell, before a statement is built.
TEST(JobScriptTest, TypedNumbersAreRefusedUnlessTheyAreNumbers)
{
    const QString bad = QStringLiteral("1, @command = N'x'");
    struct Case
    {
        const char *what;
        std::function<void(JobDefinition &)> set;
        const char *asked = "数値";
    };
    const Case cases[] = {
        {"スケジュールのID", [&](JobDefinition &j) { j.Schedules[0].Id = bad; }},
        {"成功時のステップ指定",
         [&](JobDefinition &j) {
             j.Steps[0].OnSuccess = JobStepActions.at(3);
             j.Steps[0].SuccessStep = bad;
         }},
        {"失敗時のステップ指定", [&](JobDefinition &j) { j.Steps[2].FailStep = bad; }},
        {"再試行回数", [&](JobDefinition &j) { j.Steps[2].RetryAttempts = bad; }},
        {"再試行間隔", [&](JobDefinition &j) { j.Steps[2].RetryInterval = QStringLiteral("5分"); }},
        {"間隔", [&](JobDefinition &j) { j.Schedules[0].Choice.Interval = bad; }},
        {"開始日", [&](JobDefinition &j) { j.Schedules[0].Choice.StartDate = QStringLiteral("2025-01-01"); }},
        {"開始時間", [&](JobDefinition &j) { j.Schedules[0].Choice.StartTime = QStringLiteral("6:30 AM"); }, "時刻"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &build : {std::function<QStringList(const JobDefinition &)>(BuildJobScript),
                                  std::function<QStringList(const JobDefinition &)>(BuildAlterScript)}) {
            JobDefinition job = newJob(9);
            job.Schedules[0].Id = QStringLiteral("21");
            job.Schedules[0].Edited = true;
            c.set(job);
            try {
                build(job);
                ADD_FAILURE() << "built";
            } catch (const Exception &e) {
                EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.what) + QStringLiteral("には")
                                                   + QString::fromUtf8(c.asked) + QStringLiteral("を入力して下さい")))
                    << e.message().toStdString();
            }
        }
    }
    // Blanks around a number are no fault.
    JobDefinition job = newJob(9);
    job.Steps[2].RetryAttempts = QStringLiteral(" 3 ");
    EXPECT_TRUE(BuildJobScript(job).contains(QStringLiteral("    @retry_attempts     = 3")));
}

// What the grid keeps unseen goes along with the step, each only when it is
// not the procedure's default; the proxy only from 9.
TEST(JobScriptTest, HiddenStepAttributes)
{
    JobDefinition job = newJob(9);
    JobStepDef &s = job.Steps[2];
    s.Hidden.OutputFileName = QStringLiteral("D:\\logs\\o'b.log");
    s.Hidden.Flags = QStringLiteral("2");
    s.Hidden.CmdExecSuccessCode = QStringLiteral("1");
    s.Hidden.ProxyId = QStringLiteral("4");
    s.Hidden.Server = QString();
    s.Hidden.OsRunPriority = QStringLiteral("0");
    const QStringList expected = {
        QStringLiteral("    @output_file_name   = N'D:\\logs\\o''b.log',"),
        QStringLiteral("    @flags              = 2,"),
        QStringLiteral("    @cmdexec_success_code = 1,"),
        QStringLiteral("    @proxy_id           = 4"),
    };
    QStringList lines = BuildStepScript(job);
    const int at = lines.indexOf(expected.first());
    ASSERT_GT(at, 0) << joined(lines).toStdString();
    EXPECT_EQ(lines.mid(at, 5), expected + QStringList{"IF @@ERROR <> 0 OR @rc <> 0 GOTO CallFailed"});
    job.DBVer = 8;
    lines = BuildStepScript(job);
    EXPECT_TRUE(lines.filter(QStringLiteral("@proxy_id")).isEmpty());
    EXPECT_EQ(lines.at(lines.size() - 2), QStringLiteral("    @cmdexec_success_code = 1"));
    // A step read without them sends none.
    EXPECT_TRUE(BuildStepScript(newJob(9))
                    .filter(QRegularExpression("@(output_file_name|flags|proxy_id|server|os_)"))
                    .isEmpty());
}

// Every text is one N'…' literal: replaced by a plain name the script keeps
// its shape, so nothing of a hostile name runs as code.
QString codeOutsideLiterals(const QString &text)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('\'')) {
            out += text.at(i);
            continue;
        }
        int j = i + 1;
        for (; j < text.size(); ++j) {
            if (text.at(j) == QLatin1Char('\'')) {
                if (j + 1 < text.size() && text.at(j + 1) == QLatin1Char('\'')) {
                    ++j;
                    continue;
                }
                break;
            }
        }
        out += QStringLiteral("'?'");
        i = j;
    }
    return out;
}

TEST(JobScriptTest, HostileNamesStayInsideTheirLiterals)
{
    const auto withName = [](const QString &name) {
        JobDefinition job = changedJob(9);
        job.Name = name;
        job.Owner = name;
        job.Category = name;
        job.Description = name;
        job.Steps[0].Name = name;
        job.Steps[0].Database = name;
        job.Steps[0].User = name;
        job.Steps[0].Command = name;
        job.Steps[0].Subsystem = name;
        job.Schedules[0].Name = name;
        job.Saved[2].Name = name;
        job.Notify.EmailOperator = name;
        job.Notify.NetSendOperator = name;
        job.Notify.PageOperator = name;
        return joined(BuildJobScript(job) + BuildAlterScript(job) + BuildDropScript(job)) + DeleteJobStatement(name);
    };
    const QString plain = codeOutsideLiterals(withName(QStringLiteral("x")));
    for (const THostileName &h : HostileNames()) {
        SCOPED_TRACE(h.label);
        EXPECT_EQ(codeOutsideLiterals(withName(h.name)), plain);
        JobDefinition v8 = changedJob(8);
        v8.Saved[0].Name = h.name;
        EXPECT_TRUE(joined(BuildAlterScript(v8)).contains(QStringLiteral("N") + QuoteSQLStr(h.name)));
    }
}

class JobCompileTest : public EditorCatalogueTest
{
protected:
    void SetUp() override
    {
        EditorCatalogueTest::SetUp();
        // A stopped run is one whose batch the server refused; its window
        // stays open until the user goes on or stops.
        EditorServices().FailedBatches = [this] { return stopRun ? 1 : 0; };
        EditorServices().WaitRun = [this] { calls << QStringLiteral("wait"); };
    }
    TfrmJob *open(const QString &name, const char *profile = "V9")
    {
        TfrmObject *form = logonAs(profile);
        return form ? OpenJobEditor(form, name) : nullptr;
    }
    QString scriptOf(TfrmObject *form, const QString &name, bool drop)
    {
        TScriptOption options = ScriptOption;
        options.Drop = drop;
        TMemoryScriptSink sink;
        TScriptRequest request;
        request.ObjectType = 97;
        request.ObjectName = name;
        TfrmObjectEditor::WriteScript<TfrmJob>(form, request, options, sink);
        return sink.Text;
    }
    QStringList sentBatches() const
    {
        QStringList out;
        for (const QString &s : sentByTheWindow())
            if (s.contains(QLatin1String("sp_delete_job")))
                out << s.trimmed();
        return out;
    }
};

// The demo job's CmdExec step keeps its output file and flags when a change
// adds the steps again.
TEST_F(JobCompileTest, ChangeResendsWhatTheGridDoesNotShow)
{
    TfrmJob *w = open(QStringLiteral("売上集計バッチ"));
    ASSERT_TRUE(w);
    w->txtDescription->setText(QStringLiteral("月次集計"));
    ASSERT_TRUE(w->Modified());
    w->Compile();
    EXPECT_EQ(calls, (QStringList{"preview", "before", "execute", "after"})) << messages.join("|").toStdString();
    EXPECT_TRUE(ScriptGolden().Matches(QStringLiteral("V9_demo_change"), joined(previewed)));
    EXPECT_FALSE(w->Modified());
}

TEST_F(JobCompileTest, ChecksInOrder)
{
    TfrmJob *w = open(QString());
    ASSERT_TRUE(w);
    struct Case
    {
        std::function<void()> before;
        const char *message;
        QWidget *focus;
    };
    const Case cases[] = {
        {[] {}, "名前を入力して下さい。", w->txtName},
        {[w] {
             w->txtName->setText("n1");
             w->cmbLogin->setEditText(" ");
         },
         "ログイン名を入力して下さい。", w->cmbLogin},
        {[w] { w->cmbLogin->setEditText("sa"); }, "カテゴリ名を入力して下さい。", w->cmbCategory},
        {[w] {
             w->cmbCategory->setEditText("夜間バッチ");
             w->grdStep->SetCells(jsName, 1, "s1");
             w->grdStep->SetRowCount(4);
             w->grdStep->SetCells(jsCommand, 2, "select 1");
         },
         "ステップ名を入力して下さい。", w->grdStep},
        // A job with steps starts at the one the user chose.
        {[w] { w->grdStep->SetCells(jsName, 2, "s2"); }, "開始ステップを選択して下さい。", w->cmbStartStep},
        // A schedule without its unit would be sent as a one-time schedule
        // with no date, already past.
        {[w] {
             w->cmbStartStep->setEditText("2");
             w->grdSchedule->SetCells(jcName, 1, "毎朝");
             w->grdSchedule->SetRowCount(3);
         },
         "スケジュールの単位を選択して下さい。", w->grdSchedule},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        c.before();
        messages.clear();
        calls.clear();
        EXPECT_THROW(w->Compile(), EAbort);
        EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(calls, QStringList{"message"});
        // The field, or the grid's open cell editor.
        EXPECT_TRUE(w->focusWidget() == c.focus || c.focus->isAncestorOf(w->focusWidget()));
    }
    EXPECT_TRUE(w->IsNew());
}

// A blank inserted row is dropped: the start step and a typed step id follow
// the renumbered steps.
TEST_F(JobCompileTest, BlankStepRowsAreDroppedAndStepsRenumbered)
{
    TfrmJob *w = open(QStringLiteral("LogShip_copy"));
    ASSERT_TRUE(w);
    w->grdStep->SetRow(1);
    w->grids->btnColInsertClick();
    ASSERT_EQ(w->grdStep->Cells(jsName, 3), QStringLiteral("copy"));
    w->cmbStartStep->setEditText(QStringLiteral("3:copy"));
    w->grdStep->SetCells(jsOnSuccess, 2, JobStepActions.at(3));
    w->grdStep->SetCells(jsSuccessStep, 2, QStringLiteral("3"));
    w->Compile();
    const QString text = joined(previewed);
    EXPECT_EQ(previewed.filter(QStringLiteral("sp_add_jobstep")).size(), 2) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("    @on_success_step_id = 2\r\nIF @@ERROR"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("0, N'nightly copy to the standby', 2, N'Log Shipping', N'DOM\\ops'")))
        << text.toStdString();
}

TEST_F(JobCompileTest, CancelledPreviewSendsNothing)
{
    TfrmJob *w = open(QStringLiteral("LogShip_copy"));
    ASSERT_TRUE(w);
    w->chkEnabled->setChecked(true);
    previewOK = false;
    script->ClearLog();
    w->Compile();
    EXPECT_EQ(calls, QStringList{"preview"});
    EXPECT_TRUE(sentByTheWindow().isEmpty()) << sentByTheWindow().join("\n").toStdString();
    EXPECT_TRUE(w->Modified());
}

// The server refused the change, which rolled itself back: the road waits
// for the run's window, then ends without reloading, the window keeping
// what the user typed; a clean run reloads once it is over.
TEST_F(JobCompileTest, FailedRunKeepsWhatWasTyped)
{
    TfrmJob *w = open(QString());
    ASSERT_TRUE(w);
    w->txtName->setText(QStringLiteral("LogShip_copy"));
    w->cmbCategory->setEditText(QStringLiteral("ログ配布"));
    w->grdStep->SetCells(jsName, 1, QStringLiteral("typed"));
    w->grdStep->SetRowCount(3);
    w->cmbStartStep->setEditText(QStringLiteral("1"));
    stopRun = true;
    script->ClearLog();
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(calls, (QStringList{"preview", "execute", "wait"}));
    EXPECT_TRUE(previewed.contains(QStringLiteral(
        "EXEC @rc = msdb.dbo.sp_add_job N'LogShip_copy', 1, NULL, 1, N'Log Shipping', NULL, N'zkdemo'")));
    EXPECT_TRUE(w->IsNew());
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(w->cmbLogin->currentText(), QStringLiteral("zkdemo"));
    EXPECT_EQ(w->grdStep->Cells(jsName, 1), QStringLiteral("typed"));
    EXPECT_FALSE(sentByTheWindow().join("\n").contains(QLatin1String("#Categorytemp")))
        << sentByTheWindow().join("\n").toStdString();

    stopRun = false;
    calls.clear();
    script->ClearLog();
    w->Compile();
    EXPECT_EQ(calls, (QStringList{"preview", "execute", "after"}));
    EXPECT_FALSE(w->IsNew());
    EXPECT_EQ(w->cmbLogin->currentText(), QStringLiteral("DOM\\ops"));
    EXPECT_EQ(w->grdStep->RowCount(), 4);
}

// The start step is the row the user chose, wherever it moves; a deleted
// one asks for another before the compile.
TEST_F(JobCompileTest, StartStepFollowsItsRow)
{
    struct Case
    {
        const char *name;
        std::function<void(TfrmJob *)> change;
        const char *shown;
        int sent; // the start_step_id compiled; 0: refused
    };
    const auto rowClick = [](int row, void (JobGrids::*button)()) {
        return [row, button](TfrmJob *w) {
            w->grdStep->SetRow(row);
            // Through a local: GCC's vptr check takes `(w->grids->*button)()`
            // inside a lambda for an access through the closure.
            JobGrids *grids = w->grids;
            (grids->*button)();
        };
    };
    const Case cases[] = {
        {"start step moved up", rowClick(2, &JobGrids::btnUPClick), "1:copy", 1},
        {"other step moved down past it", rowClick(1, &JobGrids::btnDownClick), "1:copy", 1},
        {"row inserted above, left blank", rowClick(1, &JobGrids::btnColInsertClick), "3:copy", 2},
        {"start step renamed",
         [](TfrmJob *w) {
             w->grdStep->SetCells(jsName, 2, QStringLiteral("copy2"));
             w->grids->grdStepSetEditText(jsName, 2, QStringLiteral("copy2"));
         },
         "2:copy2", 2},
        {"other step deleted", rowClick(1, &JobGrids::btnColDeleteClick), "1:copy", 1},
        {"start step deleted", rowClick(2, &JobGrids::btnColDeleteClick), "", 0},
        {"start step deleted, another chosen",
         [&rowClick](TfrmJob *w) {
             rowClick(2, &JobGrids::btnColDeleteClick)(w);
             w->cmbStartStep->setEditText(QStringLiteral("1:backup log"));
         },
         "1:backup log", 1},
    };
    TfrmObject *form = logonAs("V9");
    ASSERT_TRUE(form);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TfrmJob *w = OpenJobEditor(form, QStringLiteral("LogShip_copy"));
        ASSERT_EQ(w->cmbStartStep->currentText(), QStringLiteral("2:copy"));
        c.change(w);
        EXPECT_EQ(w->cmbStartStep->currentText(), QString::fromUtf8(c.shown));
        messages.clear();
        previewed.clear();
        previewOK = false;
        if (c.sent == 0) {
            EXPECT_THROW(w->Compile(), EAbort);
            EXPECT_EQ(messages, QStringList{"開始ステップを選択して下さい。"});
            EXPECT_EQ(w->focusWidget(), w->cmbStartStep);
        } else {
            w->Compile();
            const QRegularExpression update(
                QStringLiteral("sp_update_job NULL, N'LogShip_copy', NULL, 0, N'[^']*', (\\d+),"));
            const QRegularExpressionMatch m = update.match(joined(previewed));
            ASSERT_TRUE(m.hasMatch()) << joined(previewed).toStdString();
            EXPECT_EQ(m.captured(1).toInt(), c.sent);
        }
        w->SetModified(false);
        delete w;
    }
}

// The step each "go to step" cell names, in the order the steps are sent:
// "name:success/failure", "-" where none is sent.
QString sentTargets(const QStringList &script)
{
    QStringList steps;
    const QRegularExpression head(QStringLiteral("sp_add_jobstep @job_name = N'[^']*', @step_name = N'([^']*)',?$"));
    const QRegularExpression target(QStringLiteral("^    @on_(success|fail)_step_id\\s*= (\\d+),?$"));
    QString success, fail;
    for (const QString &line : script) {
        if (const auto m = head.match(line); m.hasMatch()) {
            steps << m.captured(1) + QStringLiteral(":-/-");
        } else if (const auto t = target.match(line); t.hasMatch() && !steps.isEmpty()) {
            QStringList parts = steps.last().split(QLatin1Char(':'));
            QStringList ids = parts.last().split(QLatin1Char('/'));
            ids[t.captured(1) == QLatin1String("success") ? 0 : 1] = t.captured(2);
            steps.last() = parts.first() + QLatin1Char(':') + ids.join(QLatin1Char('/'));
        }
    }
    return steps.join(QLatin1Char(' '));
}

int sentStartStep(const QStringList &script)
{
    const QRegularExpression update(
        QStringLiteral("sp_update_job NULL, N'(?:[^']|'')*', NULL, [01], N'(?:[^']|'')*', (\\d+),"));
    const auto m = update.match(joined(script));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// flow_job: 1 集計 goes to 3 on success and to 2 on failure, 2 通知 (a
// CmdExec step, read-only) to 3 on success, 3 後処理 to 2 on failure. The
// numbers name rows, and follow them through every move, insert and delete;
// a deleted target, a number that names no step and a step that goes to
// itself are refused before anything is built.
TEST_F(JobCompileTest, GoToStepTargetsFollowTheirRows)
{
    const auto click = [](int row, void (JobGrids::*button)()) {
        return [row, button](TfrmJob *w) {
            w->grdStep->SetRow(row);
            JobGrids *grids = w->grids;
            (grids->*button)();
        };
    };
    const auto type = [](int col, int row, const char *text) {
        return [col, row, text](TfrmJob *w) {
            w->grdStep->SetCells(col, row, QString::fromUtf8(text));
            w->grids->grdStepSetEditText(col, row, QString::fromUtf8(text));
        };
    };
    const auto both = [](std::function<void(TfrmJob *)> a, std::function<void(TfrmJob *)> b) {
        return [a, b](TfrmJob *w) {
            a(w);
            b(w);
        };
    };
    struct Case
    {
        const char *name;
        std::function<void(TfrmJob *)> change;
        const char *sent;    // the targets sent; empty: refused with `refused`
        int start;           // the start_step_id sent
        const char *refused; // the message
    };
    const Case cases[] = {
        {"unchanged", [](TfrmJob *) {}, "集計:3/2 通知:3/- 後処理:-/2", 1, nullptr},
        {"後処理 moved up", click(3, &JobGrids::btnUPClick), "集計:2/3 後処理:-/3 通知:2/-", 1, nullptr},
        {"集計 moved down", click(1, &JobGrids::btnDownClick), "通知:3/- 集計:3/1 後処理:-/1", 2, nullptr},
        {"a step inserted at the top", both(click(1, &JobGrids::btnColInsertClick), type(jsName, 1, "準備")),
         "準備:-/- 集計:4/3 通知:4/- 後処理:-/3", 2, nullptr},
        {"a blank row inserted above 後処理, left blank", click(3, &JobGrids::btnColInsertClick),
         "集計:3/2 通知:3/- 後処理:-/2", 1, nullptr},
        {"通知 deleted", click(2, &JobGrids::btnColDeleteClick), "", 0,
         "ステップ 1「集計」の失敗時に進むステップは削除されました。\r\n進むステップの番号を入力して下さい。"},
        {"通知 deleted, new targets typed",
         both(click(2, &JobGrids::btnColDeleteClick), both(type(jsFailStep, 1, "2"), type(jsFailStep, 2, "1"))),
         "集計:2/2 後処理:-/1", 1, nullptr},
        {"後処理 deleted", click(3, &JobGrids::btnColDeleteClick), "", 0,
         "ステップ 1「集計」の成功時に進むステップは削除されました。\r\n進むステップの番号を入力して下さい。"},
        {"a number that names no step", type(jsSuccessStep, 1, "7"), "", 0,
         "ステップ 1「集計」の成功時に進むステップ 7 はありません。\r\n進むステップの番号を入力して下さい。"},
        {"a number and a name", type(jsSuccessStep, 1, "3:後処理"), "", 0,
         "ステップ 1「集計」の成功時に進むステップ 3:後処理 はありません。\r\n進むステップの番号を入力して下さい。"},
        {"a step going to itself", type(jsFailStep, 3, " 3"), "", 0,
         "ステップ 3「後処理」の失敗時に、そのステップ自身は指定できません。\r\n進むステップの番号を入力して下さい。"},
    };
    TfrmObject *form = logonAs("V9");
    ASSERT_TRUE(form);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TfrmJob *w = OpenJobEditor(form, QStringLiteral("flow_job"));
        ASSERT_EQ(w->grdStep->Cells(jsFailStep, 3), QStringLiteral("2"));
        c.change(w);
        messages.clear();
        previewed.clear();
        previewOK = false;
        if (c.refused) {
            EXPECT_THROW(w->Compile(), EAbort);
            EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.refused)});
            EXPECT_TRUE(previewed.isEmpty());
        } else {
            w->Compile();
            EXPECT_EQ(sentTargets(previewed), QString::fromUtf8(c.sent)) << joined(previewed).toStdString();
            EXPECT_EQ(sentStartStep(previewed), c.start);
        }
        w->SetModified(false);
        delete w;
    }
}

// A step of another kind (通知, CmdExec) whose target was deleted is asked
// for its target, and the grid lets the user give it one there.
TEST_F(JobCompileTest, AStepOfAnotherKindGetsItsNewTargetInTheGrid)
{
    TfrmJob *w = OpenJobEditor(logonAs("V9"), QStringLiteral("flow_job"));
    ASSERT_TRUE(w);
    ASSERT_EQ(w->grdStep->Cells(jsSubsystem, 2), QStringLiteral("CmdExec"));
    w->grdStep->SetRow(3);
    w->grids->btnColDeleteClick(); // 後処理, which 集計 and 通知 went to
    // Typed as the grid lets a user type: the cell must take an editor.
    const auto type = [w](int col, int row, const QString &text) {
        w->grids->grdStepSelectCell(col, row);
        ASSERT_TRUE(w->grdStep->Options().testFlag(goEditing)) << "col " << col << " row " << row;
        w->grdStep->SetCells(col, row, text);
        w->grids->grdStepSetEditText(col, row, text);
    };
    type(jsSuccessStep, 1, QStringLiteral("2"));
    previewOK = false;
    messages.clear();
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(messages, QStringList{"ステップ 2「通知」の成功時に進むステップは削除されました。\r\n"
                                    "進むステップの番号を入力して下さい。"});
    type(jsSuccessStep, 2, QStringLiteral("1"));
    messages.clear();
    previewed.clear();
    w->Compile();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
    EXPECT_EQ(sentTargets(previewed), QStringLiteral("集計:2/2 通知:1/-")) << joined(previewed).toStdString();
    // Its action can be changed as well, away from going to a step.
    type(jsOnSuccess, 2, JobStepActions.at(1));
    previewed.clear();
    w->Compile();
    EXPECT_EQ(sentTargets(previewed), QStringLiteral("集計:2/2 通知:-/-"));
    EXPECT_TRUE(joined(previewed).contains(QStringLiteral("@step_name = N'通知',\r\n@subsystem = N'CmdExec',")))
        << joined(previewed).toStdString();
    w->SetModified(false);
}

// What the grid shows follows too, for the read-only step as well.
TEST_F(JobCompileTest, GoToStepCellsShowTheMovedNumbers)
{
    TfrmJob *w = OpenJobEditor(logonAs("V9"), QStringLiteral("flow_job"));
    ASSERT_TRUE(w);
    w->grdStep->SetRow(3);
    w->grids->btnUPClick();
    EXPECT_EQ(w->grdStep->Cells(jsSuccessStep, 1), QStringLiteral("2"));
    EXPECT_EQ(w->grdStep->Cells(jsFailStep, 1), QStringLiteral("3"));
    EXPECT_EQ(w->grdStep->Cells(jsName, 3), QStringLiteral("通知"));
    EXPECT_EQ(w->grdStep->Cells(jsSuccessStep, 3), QStringLiteral("2"));
    w->grdStep->SetRow(2);
    w->grids->btnColDeleteClick();
    EXPECT_EQ(w->grdStep->Cells(jsSuccessStep, 1), QString());
    EXPECT_TRUE(w->grids->StepTargetDeleted(jsSuccessStep, 1));
    EXPECT_EQ(w->grdStep->Cells(jsFailStep, 1), QStringLiteral("2"));
    w->SetModified(false);
}

// A typed start step is read as its number or its "n:name"; anything else
// is refused, never taken for step 1. A job without steps has none.
TEST_F(JobCompileTest, TypedStartStepIsReadOrRefused)
{
    struct Case
    {
        const char *typed;
        int sent; // 0: refused
    };
    const Case cases[] = {
        {"2", 2}, {" 3 ", 3}, {"03", 3}, {"3:後処理", 3}, {"1:集計", 1},
        {"", 0},  {"x", 0},   {"9", 0},  {"-1", 0},       {"2:後処理", 0},
    };
    TfrmObject *form = logonAs("V9");
    ASSERT_TRUE(form);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        TfrmJob *w = OpenJobEditor(form, QStringLiteral("flow_job"));
        w->cmbStartStep->setEditText(QString::fromUtf8(c.typed));
        messages.clear();
        previewed.clear();
        previewOK = false;
        if (c.sent == 0) {
            EXPECT_THROW(w->Compile(), EAbort);
            EXPECT_EQ(messages, QStringList{"開始ステップを選択して下さい。"});
            EXPECT_EQ(w->focusWidget(), w->cmbStartStep);
        } else {
            w->Compile();
            EXPECT_EQ(sentStartStep(previewed), c.sent) << joined(previewed).toStdString();
        }
        w->SetModified(false);
        delete w;
    }

    // A step number typed before its row is there names that row once it is.
    {
        TfrmJob *w = OpenJobEditor(form, QStringLiteral("flow_job"));
        w->cmbStartStep->setEditText(QStringLiteral("4"));
        w->grdStep->SetRow(4);
        w->grids->btnColInsertClick();
        w->grdStep->SetCells(jsName, 4, QStringLiteral("仕上げ"));
        w->grids->grdStepSetEditText(jsName, 4, QStringLiteral("仕上げ"));
        EXPECT_EQ(w->cmbStartStep->currentText(), QStringLiteral("4")) << "the typed text stays";
        messages.clear();
        previewed.clear();
        w->Compile();
        EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
        EXPECT_EQ(sentStartStep(previewed), 4) << joined(previewed).toStdString();
        w->SetModified(false);
        delete w;
    }

    // A start step that could not be read is asked for, then sent as chosen.
    TfrmJob *w = OpenJobEditor(form, QStringLiteral("o'brien_load"));
    ASSERT_TRUE(w);
    w->txtDescription->setText(QStringLiteral("x"));
    messages.clear();
    previewOK = false;
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(messages, QStringList{"開始ステップを選択して下さい。"});
    w->cmbStartStep->setEditText(QStringLiteral("1"));
    w->Compile();
    EXPECT_EQ(sentStartStep(previewed), 1);
    w->SetModified(false);
    delete w;

    // A new job without steps: no start step, none asked for.
    w = OpenJobEditor(form, QString());
    w->txtName->setText(QStringLiteral("空のジョブ"));
    w->cmbCategory->setEditText(QStringLiteral("夜間バッチ"));
    messages.clear();
    previewed.clear();
    w->Compile();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
    EXPECT_TRUE(previewed.contains(
        QStringLiteral("EXEC @rc = msdb.dbo.sp_add_job N'空のジョブ', 1, NULL, 1, N'夜間バッチ', NULL, N'zkdemo'")))
        << joined(previewed).toStdString();
    EXPECT_TRUE(previewed.filter(QStringLiteral("sp_update_job")).isEmpty());
    w->SetModified(false);
}

// A one-time schedule must start after the server's clock (the demo's
// server reads 2025/12/13 09:30:00): a new row or one whose start the user
// moved is refused otherwise, and without a date; the one that ran in
// January and was left as it was compiles as before.
TEST_F(JobCompileTest, OneTimeSchedulesMustLieAhead)
{
    struct Case
    {
        const char *name;
        int row;          // 1: the loaded schedule, 2: a new row
        const char *date; // nullptr: left as it is
        const char *time;
        const char *refused;
    };
    const Case cases[] = {
        {"the old one left as it was", 1, nullptr, nullptr, nullptr},
        {"its time moved, still past", 1, nullptr, "03:00:00",
         "スケジュール「移行初回」の開始日時 2025/01/05 03:00:00 は既に過ぎています。\r\n"
         "1回のみのスケジュールには、これから先の日時を指定して下さい。"},
        {"its date moved ahead", 1, "2025/12/20", nullptr, nullptr},
        {"a new one without a date", 2, "", "", "スケジュール「臨時」は1回のみ実行します。開始日を入力して下さい。"},
        {"a new one earlier today", 2, "2025/12/13", "09:00:00",
         "スケジュール「臨時」の開始日時 2025/12/13 09:00:00 は既に過ぎています。\r\n"
         "1回のみのスケジュールには、これから先の日時を指定して下さい。"},
        {"a new one at midnight, no time", 2, "20251213", "",
         "スケジュール「臨時」の開始日時 2025/12/13 00:00:00 は既に過ぎています。\r\n"
         "1回のみのスケジュールには、これから先の日時を指定して下さい。"},
        {"a new one later today", 2, "2025/12/13", "10:00:00", nullptr},
    };
    TfrmObject *form = logonAs("V9");
    ASSERT_TRUE(form);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TfrmJob *w = OpenJobEditor(form, QStringLiteral("flow_job"));
        ASSERT_EQ(w->grdSchedule->Cells(jcStartDate, 1), QStringLiteral("2025/01/05"));
        if (c.row == 2) {
            w->grdSchedule->SetCells(jcName, 2, QStringLiteral("臨時"));
            w->grids->grdScheduleSetEditText(jcName, 2, QStringLiteral("臨時"));
            w->grdSchedule->SetCells(jcUnit, 2, ScheduleUnits.at(0));
            w->grids->grdScheduleSetEditText(jcUnit, 2, ScheduleUnits.at(0));
        }
        if (c.date)
            w->grdSchedule->SetCells(jcStartDate, c.row, QString::fromUtf8(c.date));
        if (c.time)
            w->grdSchedule->SetCells(jcStartTime, c.row, QString::fromUtf8(c.time));
        w->SetModified(true);
        messages.clear();
        previewed.clear();
        previewOK = false;
        script->ClearLog();
        if (c.refused) {
            EXPECT_THROW(w->Compile(), EAbort);
            EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.refused)});
            EXPECT_EQ(w->grdSchedule->Row(), c.row);
        } else {
            w->Compile();
            EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
            EXPECT_FALSE(previewed.isEmpty());
        }
        // The server's clock is read only for a schedule that needs it.
        EXPECT_EQ(sentByTheWindow().filter(QStringLiteral("getdate()")).size(),
                  c.row == 1 && !c.date && !c.time ? 0 : 1);
        w->SetModified(false);
        delete w;
    }
}

// A start time typed into a schedule row is read as hours, minutes and
// seconds; text that is no time is refused on its cell before anything is
// sent, the server's clock included.
TEST_F(JobCompileTest, TypedScheduleTimesAreReadAsTimes)
{
    const struct
    {
        const char *typed;
        const char *sent; // nullptr: refused
    } cases[] = {
        {"2:30", "023000"}, {"02:30", "023000"}, {"14:05", "140500"}, {"2:30:15", "023015"}, {"143000", "143000"},
        {"2x30", nullptr},  {"1405", nullptr},   {"230", nullptr},    {"14", nullptr},
    };
    TfrmObject *form = logonAs("V9");
    ASSERT_TRUE(form);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        TfrmJob *w = OpenJobEditor(form, QStringLiteral("flow_job"));
        const auto set = [w](int col, const QString &text) {
            w->grdSchedule->SetCells(col, 2, text);
            w->grids->grdScheduleSetEditText(col, 2, text);
        };
        set(jcName, QStringLiteral("毎朝"));
        set(jcUnit, ScheduleUnits.at(1));
        set(jcInterval, QStringLiteral("1"));
        set(jcSubdayType, ScheduleSubdayTypes.at(0));
        set(jcStartDate, QStringLiteral("2026/01/01"));
        set(jcStartTime, QString::fromUtf8(c.typed));
        messages.clear();
        previewed.clear();
        previewOK = false;
        script->ClearLog();
        if (c.sent) {
            w->Compile();
            EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
            EXPECT_TRUE(previewed.contains(kActiveStartTime + QString::fromUtf8(c.sent)))
                << joined(previewed).toStdString();
        } else {
            EXPECT_THROW(w->Compile(), EAbort);
            EXPECT_EQ(messages,
                      QStringList{"スケジュール「毎朝」の開始時間には時刻を入力して下さい (例: 2:30、14:05:00)。"
                                  "\r\n"
                                  + QString::fromUtf8(c.typed)});
            EXPECT_EQ(w->grdSchedule->Row(), 2);
            EXPECT_EQ(w->grdSchedule->Col(), int(jcStartTime));
            EXPECT_TRUE(previewed.isEmpty());
            EXPECT_TRUE(sentByTheWindow().isEmpty()) << sentByTheWindow().join("\n").toStdString();
        }
        w->SetModified(false);
        delete w;
    }
}

// The operators' table closed to the login: the source page and the script
// are made without the notifications, and both say so.
TEST_F(JobCompileTest, UnreadNotificationsAreLeftOutAndToldOf)
{
    TfrmObject *form = logonAs("V9");
    ASSERT_TRUE(form);
    rules(R"(
rule contains: left outer join msdb.dbo.sysoperators AS email on email.id = jobs.notify_email_operator_id
  params: ^@P1 = N'flow_job'$
  error: 229, 5, 14, 1, The SELECT permission was denied on the object 'sysoperators', database 'msdb', schema 'dbo'.
)");
    const QString comment =
        QStringLiteral("-- ジョブの通知設定を読み込めなかったため、このスクリプトには通知が含まれていません。\r\n-- ");
    const QString script = scriptOf(form, QStringLiteral("flow_job"), false);
    EXPECT_TRUE(script.startsWith(comment)) << script.toStdString();
    EXPECT_TRUE(script.contains(QStringLiteral("The SELECT permission was denied on the object 'sysoperators'")));
    EXPECT_TRUE(script.contains(QStringLiteral("EXEC @rc = msdb.dbo.sp_add_job N'flow_job'")));
    EXPECT_TRUE(messages.isEmpty()) << "a script made for a file asks nothing";

    zkOption.OpenMode = omSource;
    TfrmJob *w = OpenJobEditor(form, QStringLiteral("flow_job"));
    ASSERT_TRUE(w);
    ASSERT_EQ(w->pagObject->currentWidget(), w->tabSource);
    EXPECT_TRUE(w->fraMemo->txtSQL->Lines()->GetTextStr().startsWith(comment));
    // Told once the page has been shown.
    QApplication::processEvents();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("ジョブの通知設定を読み込めませんでした。\r\n")));
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral("ソースのスクリプトには通知が含まれていません。"
                                                    "このページから作成すると、ジョブの通知は設定されません。")));
    w->SetModified(false);
}

TEST_F(JobCompileTest, SourcePageDropsAndRecreates)
{
    zkOption.OpenMode = omSource;
    TfrmJob *w = open(QStringLiteral("LogShip_copy"));
    ASSERT_TRUE(w);
    ASSERT_EQ(w->pagObject->currentWidget(), w->tabSource);
    const QString source = w->fraMemo->txtSQL->Lines()->GetTextStr();
    EXPECT_TRUE(
        source.contains(QStringLiteral("\r\nEXEC @rc = msdb.dbo.sp_add_job N'LogShip_copy', 0, N'nightly copy")))
        << source.toStdString();
    w->fraMemo->txtSQL->Lines()->SetTextStr(QStringLiteral("EXEC msdb.dbo.sp_add_job N'LogShip_copy'\r\ngo"));
    w->SetModified(true);
    // The drop takes the job's history and id: asked first, No by default.
    answers = {IDNO};
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(calls, QStringList{"message"});
    EXPECT_EQ(messages, QStringList{"ソースから作成すると、ジョブを削除してから作成し直します。\r\n"
                                    "ジョブの実行履歴とジョブIDは失われます。よろしいですか？"});
    EXPECT_TRUE(w->Modified());
    answers = {IDYES};
    w->Compile();
    EXPECT_EQ(previewed,
              (QStringList{"DECLARE @drop_rc int", "BEGIN TRANSACTION",
                           "EXEC @drop_rc = msdb.dbo.sp_delete_job @job_name = N'LogShip_copy', "
                           "@delete_unused_schedule = 0",
                           "IF @@ERROR <> 0 OR @drop_rc <> 0", "BEGIN", "    IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION",
                           "    RAISERROR (N'エラーが発生したため、変更はすべて取り消されました。', 16, 1)",
                           "    RETURN", "END", "CREATE TABLE #recreate_batches (batch int NOT NULL)",
                           "INSERT INTO #recreate_batches (batch) VALUES (-@@TRANCOUNT)",
                           "EXEC msdb.dbo.sp_add_job N'LogShip_copy'",
                           "INSERT INTO #recreate_batches (batch) VALUES (1)", "go"}
               + ChainHead(1) + QStringList{"DROP TABLE #recreate_batches", "go", "COMMIT TRANSACTION", "go"}));
}

TEST_F(JobCompileTest, DeleteSendsTheCallAndCloses)
{
    TfrmJob *w = open(QStringLiteral("LogShip_copy"));
    ASSERT_TRUE(w);
    QPointer<TfrmJob> alive(w);
    script->ClearLog();
    answers = {IDNO};
    w->actDelete->trigger();
    EXPECT_TRUE(sentBatches().isEmpty());
    answers = {IDYES};
    w->actDelete->trigger();
    EXPECT_EQ(sentBatches(), QStringList{"EXEC msdb.dbo.sp_delete_job NULL, N'LogShip_copy'"});
    EXPECT_EQ(messages, (QStringList{"ジョブを削除しますか？", "ジョブを削除しますか？", "ジョブが削除されました。"}));
    QApplication::processEvents();
    EXPECT_TRUE(!alive || !alive->isVisible());
}

TEST_F(JobCompileTest, FailingDeleteKeepsTheWindow)
{
    TfrmJob *w = open(QStringLiteral("o'brien_load"));
    ASSERT_TRUE(w);
    answers = {IDYES};
    EXPECT_THROW(w->DeleteJob(), std::exception);
    EXPECT_EQ(messages, QStringList{"ジョブを削除しますか？"});
    EXPECT_TRUE(w->isVisible());
}

TEST_F(JobCompileTest, ScriptOutput)
{
    TfrmObject *form = logonAs("V9");
    ASSERT_TRUE(form);
    EXPECT_EQ(scriptOf(form, QStringLiteral("job_nosuch"), false), QString());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(
        ScriptGolden().Matches(QStringLiteral("V9_script"), scriptOf(form, QStringLiteral("LogShip_copy"), false)));
    EXPECT_EQ(scriptOf(form, QStringLiteral("LogShip_copy"), true),
              QStringLiteral(
                  "EXEC msdb.dbo.sp_delete_job @job_name = N'LogShip_copy', @delete_unused_schedule = 0\r\ngo\r\n"));
}

} // namespace
