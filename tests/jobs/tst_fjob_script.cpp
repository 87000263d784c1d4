// The job scripts: the builders on hand-made jobs per server, hostile names,
// and the editor's compile, delete and script output.

#include "editors/editortest.h"
#include "editors/golden.h"

#include "controls/zkgrid.h"
#include "controls/zkstdctl.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "jobs/fjob.h"
#include "jobs/fjob_script.h"
#include "jobs/jobgrids.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"
#include "support/names/hostilenames.h"

#include <QApplication>
#include <QPointer>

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
    const QString update = QStringLiteral("EXEC msdb.dbo.sp_update_job @job_name = N'O''Brien', @start_step_id = ");
    JobDefinition job = newJob(9);
    for (const auto &[position, expected] :
         {std::pair{-1, QString()}, std::pair{0, QString()}, std::pair{2, update + QStringLiteral("3")}}) {
        SCOPED_TRACE(position);
        job.StartPosition = position;
        const QStringList lines = BuildJobScript(job);
        const QStringList updates = lines.filter(QStringLiteral("sp_update_job"));
        EXPECT_EQ(updates, expected.isEmpty() ? QStringList() : QStringList{expected});
        // After the schedules, before the job server.
        if (!expected.isEmpty())
            EXPECT_EQ(lines.indexOf(expected) + 2,
                      lines.indexOf(QRegularExpression("EXEC msdb.dbo.sp_add_jobserver .*")));
    }
    // The change script always names one: the first when none is chosen.
    job.StartPosition = -1;
    EXPECT_EQ(BuildAlterScript(job).filter(QStringLiteral("sp_update_job")).value(0),
              QStringLiteral("EXEC msdb.dbo.sp_update_job NULL, N'O''Brien', NULL, 1, N'', 1, N'[Uncategorized "
                             "(Local)]', N'sa'"));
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
    EXPECT_EQ(lines.mid(at, 5), expected + QStringList{"go"});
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        c.before();
        messages.clear();
        calls.clear();
        EXPECT_THROW(w->Compile(), EAbort);
        EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(calls, QStringList{"message"});
        EXPECT_EQ(w->focusWidget(), c.focus);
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
    EXPECT_TRUE(text.contains(QStringLiteral("    @on_success_step_id = 2\r\ngo"))) << text.toStdString();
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

// A run stopped at a failing batch still saves the history and reloads: the
// job exists from then on, so the next compile changes it.
TEST_F(JobCompileTest, StoppedRunStillReloads)
{
    TfrmJob *w = open(QString());
    ASSERT_TRUE(w);
    w->txtName->setText(QStringLiteral("LogShip_copy"));
    w->cmbCategory->setEditText(QStringLiteral("ログ配布"));
    stopRun = true;
    w->Compile();
    EXPECT_EQ(calls, (QStringList{"preview", "execute", "after"}));
    EXPECT_EQ(previewed.first(),
              QStringLiteral("EXEC msdb.dbo.sp_add_job N'LogShip_copy', 1, NULL, 1, N'Log Shipping', NULL, N'zkdemo'"));
    EXPECT_FALSE(w->IsNew());
    EXPECT_EQ(w->cmbLogin->currentText(), QStringLiteral("DOM\\ops"));
    EXPECT_EQ(w->grdStep->RowCount(), 4);
}

TEST_F(JobCompileTest, SourcePageDropsAndRecreates)
{
    zkOption.OpenMode = omSource;
    TfrmJob *w = open(QStringLiteral("LogShip_copy"));
    ASSERT_TRUE(w);
    ASSERT_EQ(w->pagObject->currentWidget(), w->tabSource);
    const QString source = w->fraMemo->txtSQL->Lines()->GetTextStr();
    EXPECT_TRUE(source.startsWith(QStringLiteral("EXEC msdb.dbo.sp_add_job N'LogShip_copy', 0, N'nightly copy")))
        << source.toStdString();
    w->fraMemo->txtSQL->Lines()->SetTextStr(QStringLiteral("EXEC msdb.dbo.sp_add_job N'LogShip_copy'\r\ngo"));
    w->SetModified(true);
    w->Compile();
    EXPECT_EQ(previewed,
              (QStringList{"EXEC msdb.dbo.sp_delete_job @job_name = N'LogShip_copy', @delete_unused_schedule = 0", "go",
                           "EXEC msdb.dbo.sp_add_job N'LogShip_copy'", "go"}));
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
