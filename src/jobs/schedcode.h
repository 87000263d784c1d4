#pragma once

// The schedule choices of the job editor's schedule grid and of the schedule
// editor, and msdb's schedule columns and procedure parameters, both ways.
//
//   ScheduleChoice c;
//   c.Enabled = true;
//   c.Unit = QStringLiteral("週ごと");
//   c.Interval = QStringLiteral("2");
//   c.Mask = 42;                                   // Monday, Wednesday, Friday
//   QStringList lines;
//   EncodeSchedule("EXEC msdb.dbo.sp_add_jobschedule @job_name = N'j', @name = N's', ", c, lines, false);
//   lines << "go";                                 // the caller ends the batch
//
//   ScheduleChoice back = DecodeSchedule(ScheduleRowOf(query));

#include <QDateTime>
#include <QString>
#include <QStringList>

class TFDQuery;

// Units in list order, each with its freq_type.
inline const QStringList ScheduleUnits = {
    QStringLiteral("1回のみ"),          QStringLiteral("日ごと"),           QStringLiteral("週ごと"),
    QStringLiteral("月ごと(日付指定)"), QStringLiteral("月ごと(相対指定)"), QStringLiteral("SQLServerAgent起動時"),
    QStringLiteral("CPUアイドル時"),
};
inline const int ScheduleUnitCodes[] = {1, 4, 8, 16, 32, 64, 128};

// Weeks of the month (monthly relative) and their freq_relative_interval.
inline const QStringList ScheduleWeeks = {QStringLiteral("第1週"), QStringLiteral("第2週"), QStringLiteral("第3週"),
                                          QStringLiteral("第4週"), QStringLiteral("最終週")};
inline const int ScheduleWeekCodes[] = {1, 2, 4, 8, 16};

// Weekdays of a monthly relative schedule, freq_interval 1 to 10 in order.
inline const QStringList ScheduleWeekdays = {
    QStringLiteral("日曜日"), QStringLiteral("月曜日"), QStringLiteral("火曜日"), QStringLiteral("水曜日"),
    QStringLiteral("木曜日"), QStringLiteral("金曜日"), QStringLiteral("土曜日"), QStringLiteral("毎日"),
    QStringLiteral("平日"),   QStringLiteral("土日"),
};

// Subday types and their freq_subday_type.
inline const QStringList ScheduleSubdayTypes = {QStringLiteral("1回のみ"), QStringLiteral("分指定"),
                                                QStringLiteral("時間指定")};
inline const int ScheduleSubdayCodes[] = {1, 4, 8};

// The parameter prefixes of the lines after the first.
inline const QString kFreqInterval = QStringLiteral("    @freq_interval          = ");
inline const QString kFreqRelativeInterval = QStringLiteral("    @freq_relative_interval = ");
inline const QString kFreqRecurrenceFactor = QStringLiteral("    @freq_recurrence_factor = ");
inline const QString kFreqSubdayType = QStringLiteral("    @freq_subday_type       = ");
inline const QString kFreqSubdayInterval = QStringLiteral("    @freq_subday_interval   = ");
inline const QString kActiveStartDate = QStringLiteral("    @active_start_date      = ");
inline const QString kActiveStartTime = QStringLiteral("    @active_start_time      = ");
inline const QString kActiveEndDate = QStringLiteral("    @active_end_date        = ");
inline const QString kActiveEndTime = QStringLiteral("    @active_end_time        = ");
inline const QString kScheduleNewIdLine = QStringLiteral("    @schedule_id            = @NewId output,");

// A schedule as the user sets it. Texts are taken and given as typed;
// dates read yyyy/mm/dd and times hh:nn:ss.
struct ScheduleChoice
{
    bool Enabled = true;
    QString Unit;           // a text of ScheduleUnits; empty when unknown
    QString Interval;       // days (daily), weeks or months (recurrence factor)
    QString Day;            // day of the month (monthly by date)
    QString Week;           // a text of ScheduleWeeks (monthly relative)
    QString Weekday;        // monthly relative: a text of ScheduleWeekdays;
                            // weekly, as decoded: the mask's text
    int Mask = 0;           // weekly: Sunday 1, Monday 2 ... Saturday 64
    QString SubdayType;     // a text of ScheduleSubdayTypes
    QString SubdayInterval; // minutes or hours
    QString StartDate;
    QString StartTime;
    QString EndDate;
    QString EndTime;

    bool operator==(const ScheduleChoice &) const = default;
};

// The columns of a schedule row of sp_help_jobschedule and sp_help_schedule,
// as texts.
struct ScheduleRow
{
    QString ScheduleId;
    QString ScheduleName;
    QString Enabled;
    QString FreqType;
    QString FreqInterval;
    QString FreqSubdayType;
    QString FreqSubdayInterval;
    QString FreqRelativeInterval;
    QString FreqRecurrenceFactor;
    QString ActiveStartDate;
    QString ActiveEndDate;
    QString ActiveStartTime;
    QString ActiveEndTime;
    // Besides the 13 columns, by its name where the result has it: the
    // schedule's lasting identity, which a script finds it by on any server.
    QString ScheduleUid;
};

// The current row of a query whose first 13 columns are those of
// ScheduleRow, in that order (NULL reads empty), and its schedule_uid.
ScheduleRow ScheduleRowOf(const TFDQuery *query);

// freq_type of a unit text; 1 for a text that is no unit.
int ScheduleUnitCode(const QString &unit);
// The unit of a freq_type; empty for an unknown code.
QString ScheduleUnitText(int freqType);
// One of "日ごと", "週ごと", "月ごと(日付指定)", "月ごと(相対指定)".
bool IsRecurringUnit(const QString &unit);

// The weekly mask's days, Sunday first, joined by ", " (42: "月, 水, 金").
QString WeekdayMaskText(int mask);

// What the call does with the schedule. A new schedule takes the end of
// every recurring frequency with it (left out, it would never end); an
// update sends the end only where the subday type lets the user set it, so
// that a stored end stays.
enum class TScheduleCall { Create, Update };

// Appends to `lines` the parameter lines of an msdb schedule call: the first
// is head + "@enabled = …, @freq_type = …," and the last one loses its
// trailing comma. `withNewId` adds the @schedule_id output line last. No
// "go": the caller ends the batch. Intervals, the day, dates and times go in
// as numbers: a text that is none raises Exception (SqlNumber).
void EncodeSchedule(const QString &head, const ScheduleChoice &choice, QStringList &lines, bool withNewId,
                    TScheduleCall call);

// The choices of a schedule row read from msdb.
ScheduleChoice DecodeSchedule(const ScheduleRow &row);

// A time as msdb's integer hhmmss, from the text a cell or control gives:
// h:mm, hh:mm, h:mm:ss or hh:mm:ss read as hours, minutes and seconds
// ("2:30" → "023000"); six digits alone are hhmmss ("143000"); empty stays
// empty. Anything else, shorter digits included ("1405"), raises Exception
// naming `what`.
QString ScheduleTimeNumber(const QString &text, const QString &what);

// The start of a schedule as its cells or controls give it (a date of
// eight digits with or without "/", a time as ScheduleTimeNumber reads it,
// empty meaning midnight); false when the date or the time is none.
bool ScheduleStartOf(const ScheduleChoice &choice, QDateTime &start);
// A schedule that runs once must run after `now` (the server's clock) to
// run at all: the message that refuses it, naming `name`; empty when it is
// not a one-time schedule, or it starts after `now`.
QString OneTimeScheduleProblem(const QString &name, const ScheduleChoice &choice, const QDateTime &now);

// yyyymmdd as yyyy/mm/dd and hhmmss (leading zeros possibly missing) as
// hh:nn:ss, cut by position as msdb's integers are shown.
QString ScheduleDateText(const QString &number);
QString ScheduleTimeText(const QString &number);
