// The job editor through the real driver against the test server: opened by
// object kind, with a Japanese name, its steps and schedules.

#include "connection/testhelpers.h"

#include "connection/fddlexec.h"
#include "connection/fobject_script.h"
#include "core/zksub_text.h"

#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"
#include "jobs/fjob.h"
#include "jobs/jobgrids.h"
#include "jobs/jobs_register.h"
#include "editors/fobjecteditor.h"
#include "support/runwindow/runwindowuser.h"
#include "tds/tdsserver.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRegularExpression>

#include <functional>

#include <gtest/gtest.h>

namespace {

class JobEditorServerTest : public ShownMainWindowTest
{
protected:
    void TearDown() override
    {
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    TfrmObject *connect()
    {
        QString error;
        if (!server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error) || !server.start(0, &error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        auto *form =
            new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                           QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        processEvents();
        server.clearLog();
        return form;
    }
    int jobWindows() const
    {
        int n = 0;
        for (QMdiSubWindow *sub : main->MDIClient()->subWindowList())
            n += qobject_cast<TfrmJob *>(sub->widget()) != nullptr;
        return n;
    }
    TdsServer server;
};

TEST_F(JobEditorServerTest, OpensByKindOnceWithStepsAndSchedules)
{
    RegisterJobWindows();
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    const QString name = QStringLiteral("売上集計バッチ");
    auto *w = qobject_cast<TfrmJob *>(form->OpenObject(97, QString(), QString(), name, omDefine, false, 0, QString()));
    ASSERT_TRUE(w);
    // Owned by sa, not the login of the connection.
    EXPECT_EQ(w->cmbLogin->currentText(), QStringLiteral("sa"));
    EXPECT_EQ(w->cmbCategory->currentText(), QStringLiteral("[未カテゴリ化 (ローカル)]"));
    EXPECT_EQ(w->cmbStartStep->currentText(), QStringLiteral("1:売上集計"));
    EXPECT_EQ(w->grdStep->RowCount(), 4);
    EXPECT_EQ(w->grdStep->Cells(jsSubsystem, 2), QStringLiteral("CmdExec"));
    EXPECT_EQ(w->grdSchedule->Cells(jcName, 1), QStringLiteral("毎週月水金"));
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("JOB - sa.売上集計バッチ @ ")));
    EXPECT_FALSE(w->Modified());

    EXPECT_EQ(form->OpenObject(97, QString(), QString(), name, omDefine, false, 0, QString()), nullptr);
    EXPECT_EQ(jobWindows(), 1);
    EXPECT_EQ(main->MDIClient()->activeSubWindow()->widget(), w);
}

// The statements the server received, batches and calls, in order.
QStringList Received(const TdsServer &server)
{
    QStringList out;
    for (const TdsLogEntry &e : server.log())
        if (e.kind == TdsLogEntry::Batch || e.kind == TdsLogEntry::Rpc)
            out << e.text.trimmed();
    return out;
}

class JobCompileServerTest : public JobEditorServerTest
{
protected:
    void SetUp() override
    {
        JobEditorServerTest::SetUp();
        saved = EditorServices();
        EditorServices().Preview = [this](QStringList &sql, const QString &, const QString &, const QString &) {
            previewed = sql;
            return true;
        };
        RegisterJobWindows();
    }
    void TearDown() override
    {
        EditorServices() = saved;
        CloseRunWindow();
        JobEditorServerTest::TearDown();
    }
    TfrmJob *openJob(TfrmObject *form, const QString &name)
    {
        return qobject_cast<TfrmJob *>(form->OpenObject(97, QString(), QString(), name, omDefine, false, 0, QString()));
    }
    TEditorServices saved;
    QStringList previewed;
};

// A new job reaches the server as the one batch the preview showed, and the
// window reads the job back once the run is over.
TEST_F(JobCompileServerTest, NewJobArrivesAsOneBatch)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    TfrmJob *w = openJob(form, QString());
    ASSERT_TRUE(w);
    w->txtName->setText(QStringLiteral("夜間'集計"));
    w->cmbCategory->setEditText(QStringLiteral("データベースのメンテナンス"));
    w->grdStep->SetCells(jsName, 1, QStringLiteral("集計"));
    w->grdStep->SetCells(jsCommand, 1, QStringLiteral("EXEC dbo.usp_Nightly N'x'\r\ngo \r\nselect 1"));
    w->grdStep->SetRowCount(3);
    w->cmbStartStep->setEditText(QStringLiteral("1"));
    server.clearLog();
    TRunWindowUser driver({.AtPause = TRunPause::GoOn});
    w->Compile();

    const QStringList sent = Received(server);
    const QStringList changes = sent.filter(QStringLiteral("msdb.dbo.sp_add_job"));
    ASSERT_EQ(changes.size(), 1) << sent.join("\n").toStdString();
    EXPECT_EQ(changes.first(), previewed.mid(0, previewed.size() - 1).join(QStringLiteral("\r\n")));
    EXPECT_TRUE(changes.first().contains(QStringLiteral(
        "EXEC @rc = msdb.dbo.sp_add_job N'夜間''集計', 1, NULL, 1, N'Database Maintenance', NULL, N'zkdemo'")));
    // The read-back follows the run.
    qsizetype readBack = -1;
    for (qsizetype i = 0; i < sent.size(); ++i)
        if (sent.at(i).contains(QLatin1String("#Categorytemp")))
            readBack = i;
    EXPECT_GT(readBack, sent.indexOf(changes.first()));
    EXPECT_EQ(driver.Pauses(), 0);
    EXPECT_EQ(server.fateOf(QStringLiteral("msdb.dbo.sp_add_job ")), TdsLogEntry::Fate::Committed);
    EXPECT_FALSE(w->IsNew());
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("JOB - zkdemo.夜間'集計 @ ")));
}

// msdb refuses one sp_add_jobstep: the change is one transaction with every
// return code checked, which the server rolls back, so the job keeps its
// steps. The editor neither reloads while the run waits at the error nor
// after it: the grid keeps what the user typed.
TEST_F(JobCompileServerTest, ARefusedStepLeavesTheJobAsItWas)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    ASSERT_TRUE(server.loadRulesText(
        "rule contains: @step_name = N'不正なステップ'\n"
        "  error: 14234, 1, 16, 1, The specified '@subsystem' is invalid (valid values are returned by "
        "sp_enum_sqlagent_subsystems).\n",
        "inline"));
    TfrmJob *w = openJob(form, QStringLiteral("売上集計バッチ"));
    ASSERT_TRUE(w);
    w->grdStep->SetRow(3);
    w->grids->btnColInsertClick();
    w->grdStep->SetCells(jsName, 3, QStringLiteral("不正なステップ"));
    w->grids->grdStepSetEditText(jsName, 3, QStringLiteral("不正なステップ"));
    w->txtDescription->setText(QStringLiteral("変更後"));
    ASSERT_TRUE(w->Modified());
    server.clearLog();

    QStringList atPause;
    QString gridAtPause;
    // At the pause the test looks at the editor, then 継続 goes on.
    TRunWindowUser driver({.AtPause = TRunPause::GoOn, .OnPause = [&](TfrmDDLExec *) {
                               atPause = Received(server);
                               gridAtPause = w->grdStep->Cells(jsName, 3);
                           }});
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(driver.Pauses(), 1);

    const QStringList sent = Received(server);
    const QStringList changes = sent.filter(QStringLiteral("msdb.dbo.sp_"));
    ASSERT_EQ(changes.size(), 1) << "one batch, nothing sent after the failure\n" << sent.join("\n").toStdString();
    const QString batch = changes.first();
    // Nothing of it is kept: not the steps dropped before the refused one.
    EXPECT_EQ(server.committedStatements().filter(QStringLiteral("msdb.dbo.sp_")), QStringList());
    for (const char *part : {"BEGIN TRANSACTION", "EXEC @rc = msdb.dbo.sp_delete_jobstep NULL, N'売上集計バッチ', 0",
                             "IF @@ERROR <> 0 OR @rc <> 0 GOTO CallFailed", "@step_name = N'不正なステップ'",
                             "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION", "COMMIT TRANSACTION"})
        EXPECT_TRUE(batch.contains(QString::fromUtf8(part))) << part << "\n" << batch.toStdString();
    // No reload at the pause, none after the run: what was typed stays.
    EXPECT_EQ(atPause.filter(QStringLiteral("#Categorytemp")), QStringList());
    EXPECT_EQ(sent.filter(QStringLiteral("#Categorytemp")), QStringList());
    EXPECT_EQ(gridAtPause, QStringLiteral("不正なステップ"));
    EXPECT_EQ(w->grdStep->Cells(jsName, 3), QStringLiteral("不正なステップ"));
    EXPECT_EQ(w->txtDescription->text(), QStringLiteral("変更後"));
    EXPECT_TRUE(w->Modified());
    // The server's transaction is read right after the refused batch, so
    // that one the run left open is rolled back once the window closed.
    EXPECT_EQ(sent.indexOf(QStringLiteral("select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()")),
              sent.indexOf(batch) + 1);
}

// A re-create from the source page is one transaction across its batches:
// stopped between two of them, what the first left open is rolled back,
// nothing more is sent, and the window keeps the user's text and its job.
TEST_F(JobCompileServerTest, ASourceRecreateStoppedBetweenBatchesIsRolledBack)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    ASSERT_TRUE(server.loadRulesText("rule contains: EXEC @drop_rc = msdb.dbo.sp_delete_job\n"
                                     "  delay: 1500\n"
                                     "  rowcount: 0\n",
                                     "inline"));
    QStringList told;
    EditorServices().Message = [&told](const QString &text, int) {
        told << text;
        return IDYES;
    };
    TfrmJob *w = openJob(form, QStringLiteral("売上集計バッチ"));
    ASSERT_TRUE(w);
    w->pagObject->setCurrentWidget(w->tabSource);
    const QString typed =
        w->fraMemo->txtSQL->Lines()->GetTextStr()
        + QStringLiteral("EXEC msdb.dbo.sp_update_job @job_name = N'売上集計バッチ', @description = N'second "
                         "batch'\r\ngo\r\n");
    w->fraMemo->txtSQL->Lines()->SetTextStr(typed);
    w->SetModified(true);
    const QString title = w->windowTitle();
    server.clearLog();

    TStopWhenHeld stop(HeldOn(server), QStringLiteral("EXEC @drop_rc = msdb.dbo.sp_delete_job"),
                       StopRunAfterHeld(server, QStringLiteral("EXEC @drop_rc = msdb.dbo.sp_delete_job")));
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(stop.Failure(), QString());

    const QStringList sent = Received(server);
    const qsizetype first = sent.indexOf(QRegularExpression(QStringLiteral("(?s)DECLARE @drop_rc int.*")));
    ASSERT_GE(first, 0) << sent.join("\n").toStdString();
    EXPECT_EQ(sent.mid(first + 1),
              (QStringList{QStringLiteral("select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()"),
                           QStringLiteral("ROLLBACK TRANSACTION"),
                           QStringLiteral("select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()")}))
        << sent.join("\n").toStdString();
    EXPECT_EQ(server.fateOf("EXEC @drop_rc = msdb.dbo.sp_delete_job"), TdsLogEntry::Fate::RolledBack);
    EXPECT_EQ(told.mid(1), QStringList{QStringLiteral("処理を中断したため、変更はすべてロールバックされました。\r\n"
                                                      "オブジェクトには何も適用されていません。")});
    EXPECT_EQ(w->fraMemo->txtSQL->Lines()->GetTextStr(), typed);
    EXPECT_EQ(w->windowTitle(), title);
    EXPECT_TRUE(w->Modified());
}

// A job's script carries its schedules' definitions: run on a server that
// has none of them (a rule set that only takes the batch), it creates both.
TEST_F(JobCompileServerTest, AScriptRecreatesTheJobsSchedulesElsewhere)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    ASSERT_TRUE(server.loadRulesText(R"(
rule contains: insert into #Categorytemp (category_id, ceatgory_type, name) exec msdb.dbo.sp_help_category 'JOB'
  params: ^@P1 = N'二つの予定'$
  result: owner nvarchar(128), name nvarchar(128), description nvarchar(512), enabled tinyint, start_step_id int
  row: N'sa', N'[Uncategorized (Local)]', NULL, 1, 1
rule regex: ^\s*EXEC msdb\.dbo\.sp_help_jobstep NULL, @P1\s*$
  params: ^@P1 = N'二つの予定'$
  result: step_id int, step_name nvarchar(128), subsystem nvarchar(40), command nvarchar(max), flags int, cmdexec_success_code int, on_success_action tinyint, on_success_step_id int, on_fail_action tinyint, on_fail_step_id int, server nvarchar(128), database_name nvarchar(128), database_user_name nvarchar(128), retry_attempts int, retry_interval int, os_run_priority int, output_file_name nvarchar(200), last_run_outcome int, last_run_duration int, last_run_retries int, last_run_date int, last_run_time int, proxy_id int
  row: 1, N'集計', N'TSQL', N'select 1', 0, 0, 1, 0, 2, 0, NULL, N'SalesDB', NULL, 0, 0, 0, NULL, 1, 1, 0, 0, 0, NULL
rule regex: ^\s*EXEC msdb\.dbo\.sp_help_jobschedule Null, @P1\s*$
  params: ^@P1 = N'二つの予定'$
  result: schedule_id int, schedule_name nvarchar(128), enabled int, freq_type int, freq_interval int, freq_subday_type int, freq_subday_interval int, freq_relative_interval int, freq_recurrence_factor int, active_start_date int, active_end_date int, active_start_time int, active_end_time int, date_created datetime, schedule_description nvarchar(4000), next_run_date int, next_run_time int, schedule_uid uniqueidentifier, job_count int
  row: 11, N'毎週月水金', 1, 8, 42, 1, 0, 0, 1, 20250101, 99991231, 63000, 235959, '2025-01-06 10:00:00', NULL, 0, 0, '5A1C3D2E-0B4F-4E6A-9C7D-1F2E3A4B5C6D', 2
  row: 12, N'4時間ごと', 1, 4, 1, 8, 4, 0, 0, 20250101, 99991231, 0, 235959, '2025-01-06 10:05:00', NULL, 0, 0, '7B2D4E3F-1C5A-4F7B-8D9E-2A3B4C5D6E7F', 2
)",
                                     "inline"));
    TMemoryScriptSink sink;
    TScriptRequest request;
    request.ObjectType = 97;
    request.ObjectName = QStringLiteral("二つの予定");
    TfrmObjectEditor::WriteScript<TfrmJob>(form, request, ScriptOption, sink);
    ASSERT_FALSE(sink.Text.isEmpty());

    TdsServer other;
    QString error;
    // What a logon asks, and the one batch: nothing of any job or schedule.
    ASSERT_TRUE(other.loadRulesText(R"(
rule exact: select 1
  result: c int
  row: 1
rule exact: select default_schema_name from sys.database_principals where name = user_name()
  result: default_schema_name nvarchar(128)
  row: N'dbo'
rule regex: ^\s*select dbname from master\.dbo\.syslogins where name = N'
  result: dbname nvarchar(128)
  row: N'master'
rule exact: select name from master.dbo.sysdatabases where has_dbaccess(name) = 1
  result: name nvarchar(128)
  row: N'master'
  row: N'msdb'
rule exact: SELECT SERVERPROPERTY(N'productversion')
  result: productversion sql_variant
  row: '15.0.2000.5'
rule regex: ^DECLARE @rc int\s
  rowcount: 0
)",
                                    "empty", &error))
        << error.toStdString();
    ASSERT_TRUE(other.start(0, &error)) << error.toStdString();
    auto *elsewhere =
        new TfrmObject(main.get(), QStringLiteral("master"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                       QStringLiteral("127.0.0.1,%1").arg(other.port()), 0xFFFFE0, false);
    processEvents();
    other.clearLog();
    TRunWindowUser driver({.AtPause = TRunPause::GoOn});
    TfrmDDLExec::ShowWindow(elsewhere, TextToList(sink.Text));
    TfrmDDLExec::WaitProc();
    EXPECT_EQ(driver.Pauses(), 0);

    const QStringList batches = Received(other).filter(QStringLiteral("msdb.dbo.sp_"));
    ASSERT_EQ(batches.size(), 1) << Received(other).join("\n").toStdString();
    const QString script = batches.first();
    for (const char *part :
         {"SELECT @NewId = schedule_id FROM msdb.dbo.sysschedules WHERE schedule_uid = "
          "'5A1C3D2E-0B4F-4E6A-9C7D-1F2E3A4B5C6D'",
          "EXEC @rc = msdb.dbo.sp_add_schedule @schedule_name = N'毎週月水金', @enabled = 1, @freq_type = 8,\r\n"
          "        @freq_interval          = 42,",
          "SELECT @NewId = schedule_id FROM msdb.dbo.sysschedules WHERE schedule_uid = "
          "'7B2D4E3F-1C5A-4F7B-8D9E-2A3B4C5D6E7F'",
          "EXEC @rc = msdb.dbo.sp_add_schedule @schedule_name = N'4時間ごと', @enabled = 1, @freq_type = 4,",
          "    @freq_subday_interval   = 4,"})
        EXPECT_TRUE(script.contains(QString::fromUtf8(part))) << part << "\n" << script.toStdString();
    EXPECT_EQ(script.count(QStringLiteral("EXEC @rc = msdb.dbo.sp_attach_schedule NULL, N'二つの予定', @NewId")), 2);
    EXPECT_FALSE(script.contains(QRegularExpression(QStringLiteral("sp_attach_schedule [^\\r]*, 1[12]\\b"))))
        << script.toStdString();
}

// A job that mails an operator, with a daily schedule that ends: its script,
// read back as script output wrote it, carries the schedule's end and sets
// the operator only where the server has one. Run on a server without the
// operator (a rule set that knows nothing of it, whose batch says so as the
// script's check would), the one batch goes through and nothing fails.
TEST_F(JobCompileServerTest, AScriptKeepsTheScheduleEndAndGuardsTheOperator)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    ASSERT_TRUE(server.loadRulesText(R"(
rule contains: insert into #Categorytemp (category_id, ceatgory_type, name) exec msdb.dbo.sp_help_category 'JOB'
  params: ^@P1 = N'通知付き'$
  result: owner nvarchar(128), name nvarchar(128), description nvarchar(512), enabled tinyint, start_step_id int
  row: N'sa', N'[Uncategorized (Local)]', NULL, 1, 1
rule regex: ^\s*EXEC msdb\.dbo\.sp_help_jobstep NULL, @P1\s*$
  params: ^@P1 = N'通知付き'$
  result: step_id int, step_name nvarchar(128), subsystem nvarchar(40), command nvarchar(max), flags int, cmdexec_success_code int, on_success_action tinyint, on_success_step_id int, on_fail_action tinyint, on_fail_step_id int, server nvarchar(128), database_name nvarchar(128), database_user_name nvarchar(128), retry_attempts int, retry_interval int, os_run_priority int, output_file_name nvarchar(200), last_run_outcome int, last_run_duration int, last_run_retries int, last_run_date int, last_run_time int, proxy_id int
  row: 1, N'集計', N'TSQL', N'select 1', 0, 0, 1, 0, 2, 0, NULL, N'SalesDB', NULL, 0, 0, 0, NULL, 1, 1, 0, 0, 0, NULL
rule regex: ^\s*EXEC msdb\.dbo\.sp_help_jobschedule Null, @P1\s*$
  params: ^@P1 = N'通知付き'$
  result: schedule_id int, schedule_name nvarchar(128), enabled int, freq_type int, freq_interval int, freq_subday_type int, freq_subday_interval int, freq_relative_interval int, freq_recurrence_factor int, active_start_date int, active_end_date int, active_start_time int, active_end_time int, date_created datetime, schedule_description nvarchar(4000), next_run_date int, next_run_time int, schedule_uid uniqueidentifier, job_count int
  row: 14, N'年内毎朝', 1, 4, 1, 1, 0, 0, 0, 20250101, 20261231, 60000, 235959, '2025-01-06 10:00:00', NULL, 0, 0, '9C3E5F40-2D6B-4A8C-9E0F-3B4C5D6E7F80', 1
rule contains: left outer join msdb.dbo.sysoperators AS email on email.id = jobs.notify_email_operator_id
  params: ^@P1 = N'通知付き'$
  result: notify_level_eventlog int, notify_level_email int, notify_level_netsend int, notify_level_page int, delete_level int, name nvarchar(128), name nvarchar(128), name nvarchar(128)
  row: 2, 2, 0, 0, 0, N'DBA当番', NULL, NULL
)",
                                     "inline"));
    TMemoryScriptSink sink;
    TScriptRequest request;
    request.ObjectType = 97;
    request.ObjectName = QStringLiteral("通知付き");
    TfrmObjectEditor::WriteScript<TfrmJob>(form, request, ScriptOption, sink);
    const QStringList script = TextToList(sink.Text);
    const QString text = script.join(QStringLiteral("\r\n"));
    for (
        const char *part :
        {"EXEC @rc = msdb.dbo.sp_add_schedule @schedule_name = N'年内毎朝', @enabled = 1, @freq_type = 4,",
         "        @freq_subday_type       = 1,\r\n"
         "        @active_start_date      = 20250101,\r\n"
         "        @active_start_time      = 060000,\r\n"
         "        @active_end_date        = 20261231,\r\n"
         "        @active_end_time        = 235959,",
         "IF EXISTS (SELECT * FROM msdb.dbo.sysoperators WHERE name = N'DBA当番')\r\n"
         "BEGIN\r\n"
         "    EXEC @rc = msdb.dbo.sp_update_job @job_name = N'通知付き', @notify_level_email = 2, "
         "@notify_email_operator_name = N'DBA当番'",
         "ELSE\r\n    PRINT N'オペレーター「DBA当番」がないため、ジョブ「通知付き」の電子メール通知は設定しませんでした。'"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();

    TdsServer other;
    QString error;
    ASSERT_TRUE(other.loadRulesText(R"(
rule exact: select 1
  result: c int
  row: 1
rule exact: select default_schema_name from sys.database_principals where name = user_name()
  result: default_schema_name nvarchar(128)
  row: N'dbo'
rule regex: ^\s*select dbname from master\.dbo\.syslogins where name = N'
  result: dbname nvarchar(128)
  row: N'master'
rule exact: select name from master.dbo.sysdatabases where has_dbaccess(name) = 1
  result: name nvarchar(128)
  row: N'master'
  row: N'msdb'
rule exact: SELECT SERVERPROPERTY(N'productversion')
  result: productversion sql_variant
  row: '15.0.2000.5'
rule regex: ^DECLARE @rc int\s.*sysoperators WHERE name = N'DBA当番'
  message: 0, 1, 0, オペレーター「DBA当番」がないため、ジョブ「通知付き」の電子メール通知は設定しませんでした。
  rowcount: 0
)",
                                    "no operator", &error))
        << error.toStdString();
    ASSERT_TRUE(other.start(0, &error)) << error.toStdString();
    auto *elsewhere =
        new TfrmObject(main.get(), QStringLiteral("master"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                       QStringLiteral("127.0.0.1,%1").arg(other.port()), 0xFFFFE0, false);
    processEvents();
    other.clearLog();
    TRunWindowUser driver({.AtPause = TRunPause::GoOn});
    TfrmDDLExec::ShowWindow(elsewhere, script);
    TfrmDDLExec::WaitProc();
    EXPECT_EQ(driver.Pauses(), 0);
    EXPECT_EQ(TfrmDDLExec::ErrorCount(), 0);
    const QStringList batches = Received(other).filter(QStringLiteral("msdb.dbo.sp_"));
    ASSERT_EQ(batches.size(), 1) << Received(other).join("\n").toStdString();
    EXPECT_EQ(batches.first(), script.mid(0, script.lastIndexOf(QStringLiteral("go"))).join(QStringLiteral("\r\n")));
}

// A re-create from the source page stopped in its last batch (中止 or ESC
// while the server holds it) ends as a stop: what it left open is rolled
// back, the COMMIT never goes, the user is told, and the window keeps the
// text and its job.
TEST_F(JobCompileServerTest, ASourceRecreateStoppedInItsLastBatchIsToldAsAStop)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    ASSERT_TRUE(server.loadRulesText("rule contains: PRINT N'zkhold'\n"
                                     "  delay: 30000\n"
                                     "  rowcount: 0\n",
                                     "inline"));
    QStringList told;
    EditorServices().Message = [&told](const QString &text, int) {
        told << text;
        return IDYES;
    };
    TfrmJob *w = openJob(form, QStringLiteral("売上集計バッチ"));
    ASSERT_TRUE(w);
    w->pagObject->setCurrentWidget(w->tabSource);
    const QString typed = w->fraMemo->txtSQL->Lines()->GetTextStr() + QStringLiteral("PRINT N'zkhold'\r\ngo\r\n");
    const QString title = w->windowTitle();
    // ESC goes to the run window, which is there once the batch is held.
    const TStopAction stops[] = {
        StopRun(Qt::Key_Y),
        {QStringLiteral("ESC"), [] { return PressEscape(TfrmDDLExec::Current()).run(); }},
    };
    for (const TStopAction &action : stops) {
        SCOPED_TRACE(action.name.toStdString());
        w->fraMemo->txtSQL->Lines()->SetTextStr(typed);
        w->SetModified(true);
        told.clear();
        server.clearLog();
        TRunWindowUser driver({.AtPause = TRunPause::GoOn});
        TStopWhenHeld stop(HeldOn(server), QStringLiteral("PRINT N'zkhold'"), action);
        EXPECT_THROW(w->Compile(), EAbort);
        EXPECT_EQ(stop.Failure(), QString());
        EXPECT_EQ(driver.Pauses(), 0);

        const QStringList sent = Received(server);
        const qsizetype held = sent.indexOf(QRegularExpression(QStringLiteral("(?s).*PRINT N'zkhold'.*")));
        ASSERT_GE(held, 0) << sent.join("\n").toStdString();
        EXPECT_EQ(sent.mid(held + 1),
                  (QStringList{QStringLiteral("select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()"),
                               QStringLiteral("ROLLBACK TRANSACTION"),
                               QStringLiteral("select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()")}))
            << sent.join("\n").toStdString();
        EXPECT_FALSE(sent.contains(QStringLiteral("COMMIT TRANSACTION")));
        EXPECT_EQ(server.fateOf("EXEC @drop_rc = msdb.dbo.sp_delete_job"), TdsLogEntry::Fate::RolledBack);
        EXPECT_EQ(told.mid(1), QStringList{QStringLiteral("処理を中断したため、変更はすべてロールバックされました。\r\n"
                                                          "オブジェクトには何も適用されていません。")});
        EXPECT_EQ(w->fraMemo->txtSQL->Lines()->GetTextStr(), typed);
        EXPECT_EQ(w->windowTitle(), title);
        EXPECT_TRUE(w->Modified());
        TfrmDDLExec::WaitProc();
    }
}

// A re-create from the source page whose text msdb refuses in one batch
// (the first of two added sp_update_job calls): the change ends there, with
// no 継続; nothing after it is sent. What the user is told is what the
// program learnt: rolled back, or, when the count of open transactions or
// the ROLLBACK fails, that it is not known. The window keeps the text.
TEST_F(JobCompileServerTest, ASourceRecreateWithARefusedStatementEndsThere)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    QStringList told;
    EditorServices().Message = [&told](const QString &text, int) {
        told << text;
        return IDYES;
    };
    TfrmJob *w = openJob(form, QStringLiteral("売上集計バッチ"));
    ASSERT_TRUE(w);
    w->pagObject->setCurrentWidget(w->tabSource);
    const QString typed =
        w->fraMemo->txtSQL->Lines()->GetTextStr()
        + QStringLiteral(
            "EXEC msdb.dbo.sp_update_job @job_name = N'売上集計バッチ', @description = N'一つ目'\r\ngo\r\n"
            "EXEC msdb.dbo.sp_update_job @job_name = N'売上集計バッチ', @description = N'二つ目'\r\ngo\r\n");
    // Each case sets a flag of its own: a flag outlives a rollback.
    const QString refusal = QStringLiteral("rule contains: @description = N'一つ目'\n"
                                           "  set: refused %1\n"
                                           "  error: 14294, 1, 16, 1, Supply either @job_id or @job_name to identify "
                                           "the job.\n");
    const struct
    {
        const char *name;
        const char *rule; // besides the refusal
        QStringList after;
        QString told;
    } cases[] = {
        {"rolled back",
         "",
         {"select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()", "ROLLBACK TRANSACTION",
          "select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()"},
         "エラーが発生したため、変更はすべてロールバックされました。\r\nオブジェクトには何も適用されていません。"},
        // The rollback is sent all the same: its going through tells.
        {"the count not read",
         "rule exact: select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()\n  if: refused %1\n  error: 229, 5, 14, 1, The SELECT permission was denied.\n",
         {"select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()", "ROLLBACK TRANSACTION",
          "select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()"},
         "エラーが発生したため、変更はすべてロールバックされました。\r\nオブジェクトには何も適用されていません。"},
        {"neither the count read nor the rollback",
         "rule exact: select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()\n  if: refused %1\n  error: 229, 5, 14, 1, The SELECT permission was denied.\n"
         "rule exact: ROLLBACK TRANSACTION\n  if: refused %1\n  error: 3903, 1, 16, 1, The ROLLBACK TRANSACTION "
         "request has no corresponding BEGIN TRANSACTION.\n",
         {"select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()", "ROLLBACK TRANSACTION",
          "select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()"},
         "エラーが発生しましたが、変更が適用されたかどうかを確認できませんでした。"},
        {"the rollback refused",
         "rule exact: ROLLBACK TRANSACTION\n  if: refused %1\n  error: 3903, 1, 16, 1, The ROLLBACK TRANSACTION "
         "request has no corresponding BEGIN TRANSACTION.\n",
         {"select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()", "ROLLBACK TRANSACTION",
          "select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()"},
         "エラーが発生しましたが、変更が適用されたかどうかを確認できませんでした。"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        ASSERT_TRUE(server.loadRulesText((QString::fromUtf8(c.rule) + refusal).arg(n), "inline"));
        w->fraMemo->txtSQL->Lines()->SetTextStr(typed);
        w->SetModified(true);
        told.clear();
        server.clearLog();
        TRunWindowUser driver({.AtPause = TRunPause::GoOn});
        EXPECT_THROW(w->Compile(), EAbort);
        EXPECT_EQ(driver.Pauses(), 0) << "継続 was offered";

        const QStringList sent = Received(server);
        const qsizetype refused = sent.indexOf(QRegularExpression(QStringLiteral("(?s).*N'一つ目'.*")));
        ASSERT_GE(refused, 0) << sent.join("\n").toStdString();
        EXPECT_EQ(sent.mid(refused + 1), c.after) << sent.join("\n").toStdString();
        // Left open where the rollback was refused: ended before the next case.
        if (server.fateOf("EXEC @drop_rc = msdb.dbo.sp_delete_job") == TdsLogEntry::Fate::Open)
            w->Connection()->ExecuteSQL(QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK"));
        else
            EXPECT_EQ(server.fateOf("EXEC @drop_rc = msdb.dbo.sp_delete_job"), TdsLogEntry::Fate::RolledBack);
        ASSERT_EQ(told.size(), 2) << told.join("\n").toStdString();
        EXPECT_TRUE(told[1].startsWith(c.told)) << told[1].toStdString();
        EXPECT_TRUE(told[1].contains(QStringLiteral("Supply either @job_id or @job_name"))) << told[1].toStdString();
        EXPECT_EQ(w->fraMemo->txtSQL->Lines()->GetTextStr(), typed);
        EXPECT_TRUE(w->Modified());
        TfrmDDLExec::WaitProc();
    }
}

// A re-create whose text holds a COMMIT of its own before a refused batch:
// that COMMIT ended the change's transaction, so the run stops after its
// batch, sends nothing more, and never says that the change was rolled back
// nor that an error came. A COMMIT that is its batch's one statement
// committed what ran up to it, and is told so; one among other statements
// leaves whether the change stands not known. One the server refuses,
// ending the transaction, committed nothing: the change was rolled back.
// A run the text's own COMMIT ended leaves the session nothing that the
// next recreation on it meets (the server refuses a second temporary table
// of a name, as SQL Server does).
TEST_F(JobCompileServerTest, ASourceRecreateWhoseTextCommitsEarlyStopsThereToldByItsCommit)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    QStringList told;
    EditorServices().Message = [&told](const QString &text, int) {
        told << text;
        return IDYES;
    };
    TfrmJob *w = openJob(form, QStringLiteral("売上集計バッチ"));
    ASSERT_TRUE(w);
    w->pagObject->setCurrentWidget(w->tabSource);
    const QString source = w->fraMemo->txtSQL->Lines()->GetTextStr();
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: @description = N'last refused'\n"
                                                    "  error: 14294, 1, 16, 1, Supply either @job_id or @job_name to "
                                                    "identify the job.\n"
                                                    "rule contains: PRINT N'zk refuse the commit'\n"
                                                    "  set: refuse the commit\n"
                                                    "  rowcount: 0\n"
                                                    "rule exact: COMMIT TRANSACTION\n"
                                                    "  if: refuse the commit\n"
                                                    "  clear: refuse the commit\n"
                                                    "  dooms: transaction\n"
                                                    "  error: 1205, 51, 13, 1, Transaction (Process ID 52) was "
                                                    "deadlocked on lock resources with another process and has been "
                                                    "chosen as the deadlock victim. Rerun the transaction.\n"),
                                     "inline"));
    const struct
    {
        const char *name;
        const char *commitBatch;
        const char *told;
        TdsLogEntry::Fate fate; // of the drop
        bool refused;           // the COMMIT refused
    } cases[] = {
        {"a COMMIT alone", "COMMIT TRANSACTION\r\n", "変更は、スクリプト内の COMMIT までがコミットされています。",
         TdsLogEntry::Fate::Committed, false},
        {"a COMMIT the server refuses, ending the transaction",
         "PRINT N'zk refuse the commit'\r\ngo\r\nCOMMIT TRANSACTION\r\n",
         "エラーが発生したため、変更はすべてロールバックされました。", TdsLogEntry::Fate::RolledBack, true},
        {"a COMMIT among other statements", "PRINT N'commit'\r\nCOMMIT TRANSACTION\r\n",
         "変更のトランザクションが最後の COMMIT より前に終了したため、変更が適用されたかどうかを確認できませんでした。",
         TdsLogEntry::Fate::Committed, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString typed =
            source + QString::fromUtf8(c.commitBatch)
            + QStringLiteral(
                "go\r\n"
                "EXEC msdb.dbo.sp_update_job @job_name = N'売上集計バッチ', @description = N'last refused'\r\n"
                "go\r\n");
        w->fraMemo->txtSQL->Lines()->SetTextStr(typed);
        w->SetModified(true);
        told.clear();
        server.clearLog();
        {
            TRunWindowUser driver({.AtPause = TRunPause::GoOn});
            EXPECT_THROW(w->Compile(), EAbort);
        }
        const QStringList sent = Received(server);
        EXPECT_EQ(sent.filter(QStringLiteral("last refused")), QStringList()) << sent.join("\n").toStdString();
        EXPECT_EQ(server.fateOf("EXEC @drop_rc = msdb.dbo.sp_delete_job"), c.fate);
        const QString all = told.join(QStringLiteral("\n---\n"));
        if (c.refused) {
            EXPECT_TRUE(all.contains(QString::fromUtf8(c.told)
                                     + QStringLiteral("\r\nオブジェクトには何も適用されていません。")))
                << all.toStdString();
            EXPECT_FALSE(all.contains(QStringLiteral("確認できませんでした"))) << all.toStdString();
        } else {
            EXPECT_TRUE(
                all.contains(QString::fromUtf8(c.told) + QStringLiteral("\r\n以降のバッチは実行していません。")))
                << all.toStdString();
            EXPECT_FALSE(all.contains(QStringLiteral("ロールバックされました"))) << all.toStdString();
            EXPECT_FALSE(all.contains(QStringLiteral("エラー"))) << all.toStdString();
        }
        TfrmDDLExec::WaitProc();
        if (QByteArray(c.name).contains("among"))
            continue;
        // The next recreation on the session goes through.
        w->fraMemo->txtSQL->Lines()->SetTextStr(source);
        w->SetModified(true);
        told.clear();
        server.clearLog();
        try {
            TRunWindowUser driver({.AtPause = TRunPause::Stop});
            w->Compile();
        } catch (const EAbort &) {
            ADD_FAILURE() << "the next recreation stopped: " << told.join("\n---\n").toStdString();
        }
        EXPECT_EQ(server.fateOf("EXEC @drop_rc = msdb.dbo.sp_delete_job"), TdsLogEntry::Fate::Committed);
        // Only the question of a recreation.
        EXPECT_EQ(told.size(), 1) << told.join("\n---\n").toStdString();
        TfrmDDLExec::WaitProc();
    }
}

} // namespace
