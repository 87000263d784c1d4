#pragma once

// The job list "ジョブ情報": the Agent jobs and schedules of a connection on
// two pages, the entry to the other Agent windows (job and schedule
// editors, run monitor, history), with enable, disable, delete, script files
// and the lists' workbook and clipboard output.
//
//   TfrmJobList::ShowWindow(connectionWindow);

#include "admin/ftoollist.h"

#include <QString>

class QAction;
class QTabWidget;
class TFDQuery;
class TzkListView;

// --- Statements -------------------------------------------------------------------

// The jobs with owner, category, state, creation time, last run, description
// and id, in one batch.
QString JobListSQL();
// The schedules: every shared schedule from version 9, else the schedules of
// the job in :JOBNAME.
QString JobScheduleListSQL(int DBVer);
// sp_update_job / sp_update_schedule / sp_update_jobschedule (before
// version 9 a schedule belongs to the job `jobId`).
QString JobEnableSQL(const QString &jobId, bool enable);
QString ScheduleEnableSQL(int DBVer, const QString &scheduleId, const QString &scheduleName, const QString &jobId,
                          bool enable);
QString JobDeleteSQL(const QString &jobId, int DBVer);
// `deleteAttached` (version 9 on): the schedule goes even while jobs use it.
QString ScheduleDeleteSQL(int DBVer, const QString &scheduleId, const QString &scheduleName, const QString &jobId,
                          bool deleteAttached);
// "yyyy/mm/dd hh:nn:ss" from sysjobservers' integers; empty when never run.
QString JobLastRunText(const QString &date, const QString &time);
// The same from the integers as read (a null reads as 0).
QString JobLastRunText(int date, int time);

class TfrmJobList : public TfrmToolList
{
    Q_OBJECT
public:
    // The window for the connection window, shown; EAbort when one of the
    // same caption is open (brought to the front).
    static TfrmJobList *ShowWindow(TfrmObject *AOwner);
    explicit TfrmJobList(TfrmObject *AOwner);

    TzkListView *List() const override;
    QString ExcelListName() const override;
    // The job page is the active one.
    bool JobPage() const;

    void Reload() override;
    void cmbConnectionChange();

    void mnuNewClick();
    void mnuOpenClick();
    void mnuRunClick();
    void actShowHistExecute();
    void mnuUnBrokenClick();
    void mnuBrokenClick();
    void mnuDelClick();
    void mnuSaveClick();
    // The script run over the active list's selection into `path` (the file
    // with the option OneScript, else the folder).
    void RunScript(const QString &path);

    QTabWidget *pagJobList = nullptr;
    QWidget *tabJob = nullptr;
    QWidget *tabSchedule = nullptr;
    TzkListView *lstJob = nullptr;
    TzkListView *lstSchedule = nullptr;
    TFDQuery *qryJob = nullptr;
    TFDQuery *qrySchedule = nullptr;
    QAction *actEnabled = nullptr;
    QAction *actDisabled = nullptr;
    QAction *actRun = nullptr;
    QAction *actShowHist = nullptr;

private:
    int Version() const;
    void PrepareQueries();
    void LoadJobs();
    void LoadSchedules();
    void SetEnabled(bool enable);
    void UpdateActions();
    // A selected item of the list shows the state text.
    static bool SelectedWithState(const TzkListView *list, const QString &state);
};
