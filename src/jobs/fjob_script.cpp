#include "jobs/fjob_script.h"

#include "core/zksub_text.h"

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
    if (s.OnSuccess == JobStepActions.at(3) && !s.SuccessStep.isEmpty())
        return 4;
    return 1;
}

int FailCode(const JobStepDef &s)
{
    if (s.OnFail == JobStepActions.at(0))
        return 1;
    if (s.OnFail == JobStepActions.at(2))
        return 3;
    if (s.OnFail == JobStepActions.at(3) && !s.FailStep.isEmpty())
        return 4;
    return 2;
}

bool Given(const QString &number)
{
    const QString t = number.trimmed();
    return !t.isEmpty() && t != QLatin1String("0");
}

void AppendStartStep(const JobDefinition &job, QStringList &lines)
{
    lines << QStringLiteral("EXEC msdb.dbo.sp_update_job @job_name = ") + NQ(job.Name)
                 + QStringLiteral(", @start_step_id = ") + QString::number(job.StartPosition + 1)
          << kGo;
}

} // namespace

QStringList BuildStepScript(const JobDefinition &job)
{
    QStringList lines;
    for (const JobStepDef &s : job.Steps) {
        if (s.Name.isEmpty())
            continue;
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
            lines << Param("@on_success_step_id") + s.SuccessStep + QLatin1Char(',');
        const int fail = FailCode(s);
        if (fail != 2)
            lines << Param("@on_fail_action") + QString::number(fail) + QLatin1Char(',');
        if (fail == 4)
            lines << Param("@on_fail_step_id") + s.FailStep + QLatin1Char(',');
        if (!s.Database.isEmpty() && s.Database != QLatin1String("master"))
            lines << Param("@database_name") + NQ(s.Database) + QLatin1Char(',');
        if (!s.User.isEmpty())
            lines << Param("@database_user_name") + NQ(s.User) + QLatin1Char(',');
        if (Given(s.RetryAttempts))
            lines << Param("@retry_attempts") + s.RetryAttempts + QLatin1Char(',');
        if (Given(s.RetryInterval))
            lines << Param("@retry_interval") + s.RetryInterval + QLatin1Char(',');
        // What the grid does not show goes along, or re-adding the step
        // would reset it; each only where it is not the procedure's default.
        const JobStepHidden &h = s.Hidden;
        if (!h.OutputFileName.isEmpty())
            lines << Param("@output_file_name") + NQ(h.OutputFileName) + QLatin1Char(',');
        if (Given(h.Flags))
            lines << Param("@flags") + h.Flags.trimmed() + QLatin1Char(',');
        if (Given(h.CmdExecSuccessCode))
            lines << Param("@cmdexec_success_code") + h.CmdExecSuccessCode.trimmed() + QLatin1Char(',');
        if (job.DBVer >= 9 && !h.ProxyId.trimmed().isEmpty())
            lines << Param("@proxy_id") + h.ProxyId.trimmed() + QLatin1Char(',');
        if (!h.Server.isEmpty())
            lines << Param("@server") + NQ(h.Server) + QLatin1Char(',');
        if (Given(h.OsRunPriority))
            lines << Param("@os_run_priority") + h.OsRunPriority.trimmed() + QLatin1Char(',');
        lines.last().chop(1);
        lines << kGo;
    }
    return lines;
}

QStringList BuildScheduleScript(const JobDefinition &job)
{
    QStringList lines;
    for (const JobScheduleDef &s : job.Schedules) {
        if (s.Name.isEmpty())
            continue;
        if (job.DBVer >= 9 && !s.Id.isEmpty()) {
            lines << QStringLiteral("EXEC msdb.dbo.sp_attach_schedule NULL, ") + NQ(job.Name) + QStringLiteral(", ")
                         + s.Id
                  << kGo;
            if (s.Edited) {
                EncodeSchedule(QStringLiteral("EXEC msdb.dbo.sp_update_schedule @schedule_id = ") + QuoteSQLStr(s.Id)
                                   + QStringLiteral(", @new_name = ") + NQ(s.Name) + QStringLiteral(", "),
                               s.Choice, lines, false);
                lines << kGo;
            }
        } else {
            EncodeSchedule(QStringLiteral("EXEC msdb.dbo.sp_add_jobschedule @job_name = ") + NQ(job.Name)
                               + QStringLiteral(", @name = ") + NQ(s.Name) + QStringLiteral(", "),
                           s.Choice, lines, false);
            lines << kGo;
        }
    }
    return lines;
}

QStringList BuildJobScript(const JobDefinition &job)
{
    QStringList lines;
    lines << QStringLiteral("EXEC msdb.dbo.sp_add_job ") + NQ(job.Name) + QStringLiteral(", ")
                 + EnabledPart(job.Enabled) + DescriptionPart(job.Description, false) + QStringLiteral("1, ")
                 + NQ(job.Category) + QStringLiteral(", NULL, ") + NQ(job.Owner)
          << kGo;
    lines << BuildStepScript(job);
    lines << BuildScheduleScript(job);
    if (job.StartPosition > 0)
        AppendStartStep(job, lines);
    lines << QStringLiteral("EXEC msdb.dbo.sp_add_jobserver NULL, ") + NQ(job.Name) + QStringLiteral(", N'(LOCAL)'")
          << kGo;
    return lines;
}

QStringList BuildAlterScript(const JobDefinition &job)
{
    QStringList lines;
    // The start step is set once the steps are there again: msdb refuses a
    // start step it does not hold, and removing every step resets it.
    const QString start = job.StartPosition < 0 ? QStringLiteral("1") : QString::number(job.StartPosition + 1);
    lines << QStringLiteral("EXEC msdb.dbo.sp_delete_jobstep NULL, ") + NQ(job.Name) + QStringLiteral(", 0") << kGo;
    lines << BuildStepScript(job);
    lines << QStringLiteral("EXEC msdb.dbo.sp_update_job NULL, ") + NQ(job.Name) + QStringLiteral(", NULL, ")
                 + EnabledPart(job.Enabled) + DescriptionPart(job.Description, true) + start + QStringLiteral(", ")
                 + NQ(job.Category) + QStringLiteral(", ") + NQ(job.Owner)
          << kGo;
    if (job.DBVer < 9) {
        for (const JobSavedSchedule &saved : job.Saved)
            lines << QStringLiteral("EXEC msdb.dbo.sp_delete_jobschedule NULL, ") + NQ(job.Name) + QStringLiteral(", ")
                         + NQ(saved.Name)
                  << kGo;
    } else {
        for (int i = 0; i < job.Saved.size(); ++i) {
            const JobSavedSchedule &saved = job.Saved.at(i);
            const bool gone = i >= job.Schedules.size();
            const bool replaced = !gone && job.Schedules.at(i).Id != saved.Id && !saved.Id.isEmpty();
            if (gone || replaced)
                lines << QStringLiteral("EXEC msdb.dbo.sp_detach_schedule NULL, ") + NQ(job.Name) + QStringLiteral(", ")
                             + saved.Id + QStringLiteral(", NULL, 0")
                      << kGo;
        }
    }
    lines << BuildScheduleScript(job);
    return lines;
}

QStringList BuildDropScript(const JobDefinition &job)
{
    QString line = QStringLiteral("EXEC msdb.dbo.sp_delete_job @job_name = ") + NQ(job.Name);
    if (job.DBVer >= 9)
        line += QStringLiteral(", @delete_unused_schedule = 0");
    return {line, kGo};
}

QString DeleteJobStatement(const QString &jobName)
{
    return QStringLiteral("EXEC msdb.dbo.sp_delete_job NULL, ") + NQ(jobName);
}
