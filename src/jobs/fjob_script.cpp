#include "jobs/fjob_script.h"

#include "core/zksub_text.h"
#include "jobs/msdbscript.h"
#include "platform/rtl/exceptions.h"

#include <QRegularExpression>

namespace {

const QString kGo = QStringLiteral("go");

QString NQ(const QString &text)
{
    return QLatin1Char('N') + QuoteSQLStr(text);
}

// "    @name" padded so that the equal signs line up.
QString Param(const char *name)
{
    return QStringLiteral("    ") + QString::fromLatin1(name).leftJustified(19) + QStringLiteral(" = ");
}

QString DescriptionPart(const QString &description, bool alter)
{
    // sp_update_job leaves a NULL description as it was: a cleared one is
    // sent as an empty text.
    if (description.isEmpty())
        return alter ? QStringLiteral("N'', ") : QStringLiteral("NULL, ");
    return NQ(description) + QStringLiteral(", ");
}

QString EnabledPart(bool enabled)
{
    return enabled ? QStringLiteral("1, ") : QStringLiteral("0, ");
}

int SuccessCode(const JobStepDef &s)
{
    if (s.OnSuccess == JobStepActions.at(1))
        return 2;
    if (s.OnSuccess == JobStepActions.at(2))
        return 3;
    if (s.OnSuccess == JobStepActions.at(3) && !s.SuccessStep.trimmed().isEmpty())
        return 4;
    return 1;
}

int FailCode(const JobStepDef &s)
{
    if (s.OnFail == JobStepActions.at(0))
        return 1;
    if (s.OnFail == JobStepActions.at(2))
        return 3;
    if (s.OnFail == JobStepActions.at(3) && !s.FailStep.trimmed().isEmpty())
        return 4;
    return 2;
}

bool Given(const QString &number)
{
    const QString t = number.trimmed();
    return !t.isEmpty() && t != QLatin1String("0");
}

// A step id, retry count or other number of a step, checked as one.
QString StepNumber(const QString &text, const char *what)
{
    return SqlNumber(text, QString::fromUtf8(what));
}

void AddStepCalls(const JobDefinition &job, TMsdbBatch &batch)
{
    for (const JobStepDef &s : job.Steps) {
        if (s.Name.isEmpty())
            continue;
        QStringList lines;
        lines << QStringLiteral("EXEC msdb.dbo.sp_add_jobstep @job_name = ") + NQ(job.Name)
                     + QStringLiteral(", @step_name = ") + NQ(s.Name) + QLatin1Char(',');
        if (!s.Subsystem.isEmpty() && s.Subsystem != QLatin1String("TSQL"))
            lines << QStringLiteral("@subsystem = ") + NQ(s.Subsystem) + QLatin1Char(',');
        if (!s.Command.isEmpty())
            lines << Param("@command") + NQ(s.Command) + QLatin1Char(',');
        const int success = SuccessCode(s);
        if (success != 1)
            lines << Param("@on_success_action") + QString::number(success) + QLatin1Char(',');
        if (success == 4)
            lines << Param("@on_success_step_id") + StepNumber(s.SuccessStep, "成功時のステップ指定")
                         + QLatin1Char(',');
        const int fail = FailCode(s);
        if (fail != 2)
            lines << Param("@on_fail_action") + QString::number(fail) + QLatin1Char(',');
        if (fail == 4)
            lines << Param("@on_fail_step_id") + StepNumber(s.FailStep, "失敗時のステップ指定") + QLatin1Char(',');
        if (!s.Database.isEmpty() && s.Database != QLatin1String("master"))
            lines << Param("@database_name") + NQ(s.Database) + QLatin1Char(',');
        if (!s.User.isEmpty())
            lines << Param("@database_user_name") + NQ(s.User) + QLatin1Char(',');
        if (Given(s.RetryAttempts))
            lines << Param("@retry_attempts") + StepNumber(s.RetryAttempts, "再試行回数") + QLatin1Char(',');
        if (Given(s.RetryInterval))
            lines << Param("@retry_interval") + StepNumber(s.RetryInterval, "再試行間隔") + QLatin1Char(',');
        // What the grid does not show goes along, or re-adding the step
        // would reset it; each only where it is not the procedure's default.
        const JobStepHidden &h = s.Hidden;
        if (!h.OutputFileName.isEmpty())
            lines << Param("@output_file_name") + NQ(h.OutputFileName) + QLatin1Char(',');
        if (Given(h.Flags))
            lines << Param("@flags") + StepNumber(h.Flags, "flags") + QLatin1Char(',');
        if (Given(h.CmdExecSuccessCode))
            lines << Param("@cmdexec_success_code") + StepNumber(h.CmdExecSuccessCode, "cmdexec_success_code")
                         + QLatin1Char(',');
        if (job.DBVer >= 9 && !h.ProxyId.trimmed().isEmpty())
            lines << Param("@proxy_id") + StepNumber(h.ProxyId, "proxy_id") + QLatin1Char(',');
        if (!h.Server.isEmpty())
            lines << Param("@server") + NQ(h.Server) + QLatin1Char(',');
        if (Given(h.OsRunPriority))
            lines << Param("@os_run_priority") + StepNumber(h.OsRunPriority, "os_run_priority") + QLatin1Char(',');
        lines.last().chop(1);
        batch.Call(lines);
    }
}

QString ScheduleId(const JobScheduleDef &s)
{
    return SqlNumber(s.Id, QStringLiteral("スケジュールのID"));
}

// The encoded parameters of a schedule call after `head`.
QStringList ScheduleCall(const QString &head, const JobScheduleDef &s, TScheduleCall call, bool withNewId = false)
{
    QStringList lines;
    EncodeSchedule(head, s.Choice, lines, withNewId, call);
    return lines;
}

QStringList UpdateScheduleCall(const QString &id, const JobScheduleDef &s)
{
    return ScheduleCall(QStringLiteral("EXEC msdb.dbo.sp_update_schedule @schedule_id = ") + id
                            + QStringLiteral(", @new_name = ") + NQ(s.Name) + QStringLiteral(", "),
                        s, TScheduleCall::Update);
}

// A schedule of the job's own (every schedule before version 9).
void AddJobSchedule(const JobDefinition &job, const JobScheduleDef &s, TMsdbBatch &batch)
{
    batch.Call(ScheduleCall(QStringLiteral("EXEC msdb.dbo.sp_add_jobschedule @job_name = ") + NQ(job.Name)
                                + QStringLiteral(", @name = ") + NQ(s.Name) + QStringLiteral(", "),
                            s, TScheduleCall::Create));
}

// A shared schedule by its uid: the one of this server, or a new one made
// from the row where no schedule has it (another server).
void AttachPortableSchedule(const JobDefinition &job, const JobScheduleDef &s, TMsdbBatch &batch)
{
    batch.Declare(QStringLiteral("DECLARE @NewId int"));
    batch.Add(QStringLiteral("SET @NewId = NULL"));
    batch.Add(QStringLiteral("SELECT @NewId = schedule_id FROM msdb.dbo.sysschedules WHERE schedule_uid = ")
              + QuoteSQLStr(s.Uid));
    batch.Add(QStringLiteral("IF @NewId IS NULL"));
    batch.Add(QStringLiteral("BEGIN"));
    batch.Call(ScheduleCall(QStringLiteral("EXEC msdb.dbo.sp_add_schedule @schedule_name = ") + NQ(s.Name)
                                + QStringLiteral(", "),
                            s, TScheduleCall::Create, true),
               QStringLiteral("    "));
    batch.Add(QStringLiteral("END"));
    batch.Call(QStringLiteral("EXEC msdb.dbo.sp_attach_schedule NULL, ") + NQ(job.Name) + QStringLiteral(", @NewId"));
    if (s.Edited)
        batch.Call(UpdateScheduleCall(QStringLiteral("@NewId"), s));
}

// The schedule rows: `attached` holds the ids the job has already (a
// change); a creation attaches every shared schedule.
void AddScheduleCalls(const JobDefinition &job, TMsdbBatch &batch, bool portable, QStringList attached)
{
    for (const JobScheduleDef &s : job.Schedules) {
        if (s.Name.isEmpty())
            continue;
        if (job.DBVer < 9 || s.Id.trimmed().isEmpty()) {
            AddJobSchedule(job, s, batch);
            continue;
        }
        if (portable && !s.Uid.trimmed().isEmpty()) {
            AttachPortableSchedule(job, s, batch);
            continue;
        }
        const QString id = ScheduleId(s);
        // Attached once: msdb refuses a schedule the job already has.
        if (!attached.contains(id)) {
            batch.Call(QStringLiteral("EXEC msdb.dbo.sp_attach_schedule NULL, ") + NQ(job.Name) + QStringLiteral(", ")
                       + id);
            attached << id;
        }
        if (s.Edited)
            batch.Call(UpdateScheduleCall(id, s));
    }
}

// sp_add_job: the positional values, then the notification levels that are
// not a new job's.
QStringList AddJobCall(const JobDefinition &job)
{
    QStringList lines{QStringLiteral("EXEC msdb.dbo.sp_add_job ") + NQ(job.Name) + QStringLiteral(", ")
                      + EnabledPart(job.Enabled) + DescriptionPart(job.Description, false) + QStringLiteral("1, ")
                      + NQ(job.Category) + QStringLiteral(", NULL, ") + NQ(job.Owner)};
    const JobNotification &n = job.Notify;
    if (n.EventLog != 2)
        lines << Param("@notify_level_eventlog") + QString::number(n.EventLog);
    if (n.Delete != 0)
        lines << Param("@delete_level") + QString::number(n.Delete);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        lines[i] += QLatin1Char(',');
    return lines;
}

// The operators the job notifies, each set only where the server has it: a
// script made here must run on a server without the operator, and says
// which one it left out.
void AddOperatorCalls(const JobDefinition &job, TMsdbBatch &batch)
{
    struct Kind
    {
        const char *level;
        const char *name;
        int value;
        const QString &op;
        const char *what;
    };
    const JobNotification &n = job.Notify;
    const Kind kinds[] = {
        {"@notify_level_email", "@notify_email_operator_name", n.Email, n.EmailOperator, "電子メール通知"},
        {"@notify_level_netsend", "@notify_netsend_operator_name", n.NetSend, n.NetSendOperator, "NET SEND 通知"},
        {"@notify_level_page", "@notify_page_operator_name", n.Page, n.PageOperator, "ポケットベル通知"},
    };
    for (const Kind &k : kinds) {
        if (k.op.isEmpty())
            continue;
        batch.Add(QStringLiteral("IF EXISTS (SELECT * FROM msdb.dbo.sysoperators WHERE name = ") + NQ(k.op)
                  + QLatin1Char(')'));
        batch.Add(QStringLiteral("BEGIN"));
        batch.Call({QStringLiteral("EXEC msdb.dbo.sp_update_job @job_name = ") + NQ(job.Name) + QStringLiteral(", ")
                    + QLatin1String(k.level) + QStringLiteral(" = ") + QString::number(k.value) + QStringLiteral(", ")
                    + QLatin1String(k.name) + QStringLiteral(" = ") + NQ(k.op)},
                   QStringLiteral("    "));
        batch.Add(QStringLiteral("END"));
        batch.Add(QStringLiteral("ELSE"));
        batch.Add(QStringLiteral("    PRINT ")
                  + NQ(QStringLiteral("オペレーター「") + k.op + QStringLiteral("」がないため、ジョブ「") + job.Name
                       + QStringLiteral("」の") + QString::fromUtf8(k.what)
                       + QStringLiteral("は設定しませんでした。")));
    }
}

bool HasSteps(const JobDefinition &job)
{
    for (const JobStepDef &s : job.Steps)
        if (!s.Name.isEmpty())
            return true;
    return false;
}

} // namespace

QStringList BuildStepScript(const JobDefinition &job)
{
    TMsdbBatch batch;
    AddStepCalls(job, batch);
    return batch.Body();
}

const QString &JobNotificationsUnreadText()
{
    static const QString text =
        QStringLiteral("ジョブの通知設定を読み込めなかったため、このスクリプトには通知が含まれていません。");
    return text;
}

QStringList BuildJobScript(const JobDefinition &job)
{
    // Said in the script itself: run as it is, it makes the job without the
    // notifications the server holds.
    QStringList head;
    if (!job.NotifyUnread.isEmpty()) {
        head << QStringLiteral("-- ") + JobNotificationsUnreadText();
        for (const QString &line :
             job.NotifyUnread.split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n")), Qt::SkipEmptyParts))
            head << QStringLiteral("-- ") + line;
    }
    TMsdbBatch batch;
    batch.Call(AddJobCall(job));
    AddOperatorCalls(job, batch);
    AddStepCalls(job, batch);
    AddScheduleCalls(job, batch, true, {});
    if (job.StartPosition > 0)
        batch.Call(QStringLiteral("EXEC msdb.dbo.sp_update_job @job_name = ") + NQ(job.Name)
                   + QStringLiteral(", @start_step_id = ") + QString::number(job.StartPosition + 1));
    batch.Call(QStringLiteral("EXEC msdb.dbo.sp_add_jobserver NULL, ") + NQ(job.Name) + QStringLiteral(", N'(LOCAL)'"));
    return head + batch.Lines();
}

QStringList BuildAlterScript(const JobDefinition &job)
{
    TMsdbBatch batch;
    // The start step is set once the steps are there again: msdb refuses a
    // start step it does not hold, and removing every step resets it. A job
    // without steps has only the first to start at; one with steps never
    // starts at step 1 for want of a choice.
    if (job.StartPosition < 0 && HasSteps(job))
        throw Exception(QStringLiteral("開始ステップを選択して下さい。"));
    const QString start = job.StartPosition < 0 ? QStringLiteral("1") : QString::number(job.StartPosition + 1);
    batch.Call(QStringLiteral("EXEC msdb.dbo.sp_delete_jobstep NULL, ") + NQ(job.Name) + QStringLiteral(", 0"));
    AddStepCalls(job, batch);
    batch.Call(QStringLiteral("EXEC msdb.dbo.sp_update_job NULL, ") + NQ(job.Name) + QStringLiteral(", NULL, ")
               + EnabledPart(job.Enabled) + DescriptionPart(job.Description, true) + start + QStringLiteral(", ")
               + NQ(job.Category) + QStringLiteral(", ") + NQ(job.Owner));
    QStringList attached;
    if (job.DBVer < 9) {
        // Every schedule belongs to the job: all go and come again.
        for (const JobSavedSchedule &saved : job.Saved)
            batch.Call(QStringLiteral("EXEC msdb.dbo.sp_delete_jobschedule NULL, ") + NQ(job.Name)
                       + QStringLiteral(", ") + NQ(saved.Name));
    } else {
        QStringList current;
        for (const JobScheduleDef &s : job.Schedules)
            if (!s.Name.isEmpty() && !s.Id.trimmed().isEmpty())
                current << ScheduleId(s);
        for (const JobSavedSchedule &saved : job.Saved) {
            if (saved.Id.trimmed().isEmpty())
                continue;
            const QString id = SqlNumber(saved.Id, QStringLiteral("スケジュールのID"));
            if (attached.contains(id))
                continue;
            attached << id;
            // The schedule itself stays on the server.
            if (!current.contains(id))
                batch.Call(QStringLiteral("EXEC msdb.dbo.sp_detach_schedule NULL, ") + NQ(job.Name)
                           + QStringLiteral(", ") + id + QStringLiteral(", NULL, 0"));
        }
        attached.removeIf([&current](const QString &id) { return !current.contains(id); });
    }
    AddScheduleCalls(job, batch, false, attached);
    return batch.Lines();
}

QString DropJobCall(const JobDefinition &job)
{
    QString line = QStringLiteral("EXEC msdb.dbo.sp_delete_job @job_name = ") + NQ(job.Name);
    if (job.DBVer >= 9)
        line += QStringLiteral(", @delete_unused_schedule = 0");
    return line;
}

QStringList BuildDropScript(const JobDefinition &job)
{
    return {DropJobCall(job), kGo};
}

QString DeleteJobStatement(const QString &jobName)
{
    return QStringLiteral("EXEC msdb.dbo.sp_delete_job NULL, ") + NQ(jobName);
}
