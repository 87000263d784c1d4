#pragma once

// The job editor's scripts: msdb procedure calls that create, change and
// drop an Agent job, built from a snapshot of the editor's values, one
// line per item. A creation or a change is one all-or-nothing batch
// (TMsdbBatch) ended by "go".
//
//   JobDefinition job;
//   job.Name = QStringLiteral("nightly");
//   job.Owner = QStringLiteral("sa");
//   job.Category = QStringLiteral("[Uncategorized (Local)]");   // msdb's name
//   job.Steps << step;
//   QStringList lines = BuildJobScript(job);

#include "jobs/jobgrids.h"
#include "jobs/schedcode.h"

#include <QList>
#include <QString>
#include <QStringList>

// A step row, its cells as typed.
struct JobStepDef
{
    QString Name;
    QString Subsystem;
    QString Database;
    QString User;
    QString Command;
    QString OnSuccess; // an action text of JobStepActions
    QString SuccessStep;
    QString OnFail;
    QString FailStep;
    QString RetryAttempts;
    QString RetryInterval;
    JobStepHidden Hidden; // what the grid keeps unseen, as read
};

// A schedule row.
struct JobScheduleDef
{
    QString Id;  // a shared schedule's id (9 and later); empty for a new one
    QString Uid; // its schedule_uid, as read; empty when not known
    QString Name;
    bool Edited = false;
    ScheduleChoice Choice;
};

// A schedule of the job as it was loaded.
struct JobSavedSchedule
{
    QString Id;
    QString Name;
};

// How the job tells of its runs, as msdb holds it; the defaults are those of
// a new job (the event log on failure, nothing else).
struct JobNotification
{
    int EventLog = 2;
    int Email = 0;
    int NetSend = 0;
    int Page = 0;
    int Delete = 0;
    QString EmailOperator; // operator names; empty: none
    QString NetSendOperator;
    QString PageOperator;
};

struct JobDefinition
{
    QString Name;
    QString Owner;
    QString Category; // msdb's name
    QString Description;
    bool Enabled = true;
    // The start step's position among the steps, 0-based; -1: none chosen.
    int StartPosition = -1;
    QList<JobStepDef> Steps;
    QList<JobScheduleDef> Schedules;
    QList<JobSavedSchedule> Saved; // the schedule grid at load
    int DBVer = 9;                 // the connection's g_DBVer
    JobNotification Notify;        // as read; a change leaves them as they are
    // The server's text when the notifications could not be read (Notify
    // then holds a new job's); empty when they were.
    QString NotifyUnread;
};

// The comment that opens a creation script made without the job's
// notifications (they could not be read).
const QString &JobNotificationsUnreadText();

// The creation script: sp_add_job with the job's notifications, the steps,
// the schedules, the start step when it is not the first, sp_add_jobserver.
// It re-creates the job on any server: a shared schedule is found by its
// schedule_uid and made from its definition where it is missing (attached by
// its id when the uid is not known); an operator the server does not have is
// left out, and the run says so.
QStringList BuildJobScript(const JobDefinition &job);
// One sp_add_jobstep call per named step, with its check (a batch's body).
QStringList BuildStepScript(const JobDefinition &job);
// The change script of an existing job: every step removed and added again,
// the general settings, the schedules that left the job detached (9 and
// later) or every saved one deleted (8), the schedules that joined attached
// and the new ones added, an edited shared schedule updated. A job with
// steps needs its start step: without one it raises Exception.
QStringList BuildAlterScript(const JobDefinition &job);
QStringList BuildDropScript(const JobDefinition &job);
// The drop call alone (a recreation holds it in its batch).
QString DropJobCall(const JobDefinition &job);
// The delete command's statement.
QString DeleteJobStatement(const QString &jobName);
