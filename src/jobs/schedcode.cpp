/*
 * Converts Agent schedules between three forms: the columns of a query result, the choices an
 * editor shows, and the parameter lines of a procedure call. ScheduleRowOf reads a record into
 * number texts and DecodeSchedule turns those into display texts; EncodeSchedule goes the other
 * way, sending its numbers through SqlNumber, which raises Exception for anything but an integer.
 * The code tables from the header serve both directions by position, so a text and its code must
 * keep the same index. Start times are checked separately, by ScheduleStartOf and
 * OneTimeScheduleProblem.
 */
#include "jobs/schedcode.h"

#include "jobs/msdbscript.h"
#include "platform/db/dbquery.h"
#include "platform/rtl/exceptions.h"

#include <QRegularExpression>

namespace {

// Gives an empty text both for NULL and for a column beyond the end of the result, so a shorter
// result still fills a ScheduleRow.
QString Field(const TFDQuery *query, int index)
{
    if (index >= query->FieldCount())
        return {};
    TField *field = query->Fields(index);
    return field->IsNull() ? QString() : field->AsString();
}

// The code of a text of `texts` as a number text; empty for any other text.
template<size_t N>
QString CodeOf(const QStringList &texts, const int (&codes)[N], const QString &text)
{
    const qsizetype i = texts.indexOf(text);
    // The bound on N matters when the text list is longer than the code table: such a text gets no
    // code, and AddLine then leaves its parameter out.
    return i >= 0 && size_t(i) < N ? QString::number(codes[i]) : QString();
}

// A parameter line, only for a value: an empty one would reach the server
// as "= ," and fail the whole call. The value is a number (`what` names it
// when it is not).
void AddLine(QStringList &lines, const QString &prefix, const QString &value, const QString &what)
{
    // SqlNumber throws before anything is appended, so a bad value adds no line of its own; lines
    // appended earlier for the same schedule stay in the list.
    const QString number = SqlNumber(value, what);
    if (!number.isEmpty())
        lines << prefix + number + QLatin1Char(',');
}

// Index plus one, the inverse of the `day - 1` look-up in DecodeSchedule.
const int kWeekdayCodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

QString Cut(const QString &s, int first, int count)
{
    return s.mid(first, count);
}

} // namespace

// The first 13 columns are read by position, so the pointer array must follow the result's column
// order exactly. Only schedule_uid is looked up by name, since not every result has it.
ScheduleRow ScheduleRowOf(const TFDQuery *query)
{
    ScheduleRow r;
    QString *columns[] = {&r.ScheduleId,         &r.ScheduleName,         &r.Enabled,
                          &r.FreqType,           &r.FreqInterval,         &r.FreqSubdayType,
                          &r.FreqSubdayInterval, &r.FreqRelativeInterval, &r.FreqRecurrenceFactor,
                          &r.ActiveStartDate,    &r.ActiveEndDate,        &r.ActiveStartTime,
                          &r.ActiveEndTime};
    for (int i = 0; i < 13; ++i)
        *columns[i] = Field(query, i);
    if (const TField *uid = query->FindField(QStringLiteral("schedule_uid")); uid && !uid->IsNull())
        r.ScheduleUid = uid->AsString();
    return r;
}

// An unknown or empty text counts as code 1, which EncodeSchedule writes without interval or
// within-day lines.
int ScheduleUnitCode(const QString &unit)
{
    const qsizetype i = ScheduleUnits.indexOf(unit);
    return i >= 0 ? ScheduleUnitCodes[i] : 1;
}

QString ScheduleUnitText(int freqType)
{
    for (int i = 0; i < int(ScheduleUnits.size()); ++i)
        if (ScheduleUnitCodes[i] == freqType)
            return ScheduleUnits.at(i);
    return {};
}

// Must name the same four types as `recurring` in EncodeSchedule.
bool IsRecurringUnit(const QString &unit)
{
    const int code = ScheduleUnits.contains(unit) ? ScheduleUnitCode(unit) : 0;
    return code == 4 || code == 8 || code == 16 || code == 32;
}

// Bit 0 is 日 and bit 6 is 土: mask 42 (2 + 8 + 32) gives "月, 水, 金". Higher bits are ignored and 0
// gives an empty text.
QString WeekdayMaskText(int mask)
{
    static const char16_t days[] = {u'日', u'月', u'火', u'水', u'木', u'金', u'土'};
    QStringList out;
    for (int i = 0; i < 7; ++i)
        if (mask & (1 << i))
            out << QString(QChar(days[i]));
    return out.join(QStringLiteral(", "));
}

// Appends to `lines`, with `head` in front of the first parameter. Every parameter line ends with
// a comma, which lets the optional ones drop out freely; the last comma is cut at the end.
void EncodeSchedule(const QString &head, const ScheduleChoice &c, QStringList &lines, bool withNewId,
                    TScheduleCall call)
{
    const int freqType = ScheduleUnitCode(c.Unit);
    const qsizetype first = lines.size();
    lines << head + (c.Enabled ? QStringLiteral("@enabled = 1, ") : QStringLiteral("@enabled = 0, "))
                 + QStringLiteral("@freq_type = ") + QString::number(freqType) + QLatin1Char(',');
    const QString interval = QStringLiteral("間隔");
    switch (freqType) {
    case 4: AddLine(lines, kFreqInterval, c.Interval, interval); break;
    case 8:
        // The weekly days come from the mask alone; c.Weekday is only its display text here. With
        // no day chosen the parameter is left out instead of being sent as 0.
        if (c.Mask > 0)
            AddLine(lines, kFreqInterval, QString::number(c.Mask), QStringLiteral("曜日"));
        AddLine(lines, kFreqRecurrenceFactor, c.Interval, interval);
        break;
    case 16:
        AddLine(lines, kFreqInterval, c.Day, QStringLiteral("日付"));
        AddLine(lines, kFreqRecurrenceFactor, c.Interval, interval);
        break;
    case 32:
        // For this type the weekday is a single pick from the list, not a mask, so it is
        // translated through the code table.
        AddLine(lines, kFreqInterval, CodeOf(ScheduleWeekdays, kWeekdayCodes, c.Weekday), QStringLiteral("曜日"));
        AddLine(lines, kFreqRelativeInterval, CodeOf(ScheduleWeeks, ScheduleWeekCodes, c.Week), QStringLiteral("週"));
        AddLine(lines, kFreqRecurrenceFactor, c.Interval, interval);
        break;
    default: break;
    }
    const bool recurring = freqType == 4 || freqType == 8 || freqType == 16 || freqType == 32;
    if (recurring) {
        AddLine(lines, kFreqSubdayType, CodeOf(ScheduleSubdayTypes, ScheduleSubdayCodes, c.SubdayType),
                QStringLiteral("一日の頻度"));
        AddLine(lines, kFreqSubdayInterval, c.SubdayInterval, QStringLiteral("頻度"));
    }
    if (freqType != 64 && freqType != 128) {
        // The slashes go so that the date passes as a number: "2024/05/01" becomes 20240501. An
        // empty date leaves the line out.
        AddLine(lines, kActiveStartDate, QString(c.StartDate).remove(QLatin1Char('/')), QStringLiteral("開始日"));
        AddLine(lines, kActiveStartTime, ScheduleTimeNumber(c.StartTime, QStringLiteral("開始時間")),
                QStringLiteral("開始時間"));
    }
    // An update without an end keeps the stored one; a new schedule without
    // it would take the procedure's default and never end.
    const bool subday = c.SubdayType == ScheduleSubdayTypes.at(1) || c.SubdayType == ScheduleSubdayTypes.at(2);
    if (recurring && (subday || call == TScheduleCall::Create)) {
        AddLine(lines, kActiveEndDate, QString(c.EndDate).remove(QLatin1Char('/')), QStringLiteral("終了日"));
        AddLine(lines, kActiveEndTime, ScheduleTimeNumber(c.EndTime, QStringLiteral("終了時間")),
                QStringLiteral("終了時間"));
    }
    if (withNewId)
        lines << kScheduleNewIdLine;
    // Takes the comma off whichever line came last, so anything appended after the parameters, the
    // new-id line included, must end with one character to lose.
    if (lines.size() > first)
        lines.last().chop(1);
}

// Returns six digits, or empty for blank input: "2:30" gives "023000" and "140500" stays as it is.
// Any other text, or an hour, minute or second out of range, raises Exception naming `what`.
QString ScheduleTimeNumber(const QString &text, const QString &what)
{
    // Digits alone only as msdb's full hhmmss: "1405" or "230" are meant as
    // clock times by whoever types them, and msdb would read them as 00:14:05
    // and 00:02:30.
    static const QRegularExpression clock(
        QStringLiteral("^(?:([0-9]{1,2}):([0-9]{2})(?::([0-9]{2}))?|([0-9]{2})([0-9]{2})([0-9]{2}))$"));
    const QString t = text.trimmed();
    if (t.isEmpty())
        return t;
    if (const QRegularExpressionMatch m = clock.match(t); m.hasMatch()) {
        // Groups 1 to 3 belong to the form with colons, 4 to 6 to the bare digits; an empty group
        // 1 means the second form matched.
        const int at = m.captured(1).isEmpty() ? 3 : 0;
        const int h = m.captured(at + 1).toInt();
        const int n = m.captured(at + 2).toInt();
        const int sec = m.captured(at + 3).isEmpty() ? 0 : m.captured(at + 3).toInt();
        // A time such as "24:00" fits the pattern but fails here and falls through to the throw.
        if (h < 24 && n < 60 && sec < 60)
            return QStringLiteral("%1%2%3")
                .arg(h, 2, 10, QLatin1Char('0'))
                .arg(n, 2, 10, QLatin1Char('0'))
                .arg(sec, 2, 10, QLatin1Char('0'));
    }
    throw Exception(what + QStringLiteral("には時刻を入力して下さい (例: 2:30、14:05:00)。\r\n") + text);
}

// Returns false, with `start` untouched, when the date is missing or invalid or the time cannot be
// read. Callers get no exception for a bad time.
bool ScheduleStartOf(const ScheduleChoice &c, QDateTime &start)
{
    const QString date = QString(c.StartDate).remove(QLatin1Char('/')).trimmed();
    const QDate d = QDate::fromString(date, QStringLiteral("yyyyMMdd"));
    if (date.size() != 8 || !d.isValid())
        return false;
    QString time;
    try {
        time = ScheduleTimeNumber(c.StartTime, QStringLiteral("開始時間"));
    } catch (const Exception &) {
        return false;
    }
    // A blank time means midnight.
    QTime t(0, 0, 0);
    if (!time.isEmpty()) {
        t = QTime::fromString(time.rightJustified(6, QLatin1Char('0')), QStringLiteral("HHmmss"));
        if (time.size() > 6 || !t.isValid())
            return false;
    }
    start = QDateTime(d, t);
    return true;
}

// An empty result means there is nothing to object to; otherwise it is the message for the user.
// Only the first unit, the one-time schedule, is examined.
QString OneTimeScheduleProblem(const QString &name, const ScheduleChoice &c, const QDateTime &now)
{
    if (c.Unit != ScheduleUnits.at(0))
        return {};
    QDateTime start;
    if (!ScheduleStartOf(c, start)) {
        // A date the server would refuse is left to it; without one msdb
        // takes today at midnight, already past.
        if (!QString(c.StartDate).trimmed().isEmpty())
            return {};
        return QStringLiteral("スケジュール「") + name
               + QStringLiteral("」は1回のみ実行します。開始日を入力して下さい。");
    }
    // A start equal to `now` already counts as past.
    if (start > now)
        return {};
    return QStringLiteral("スケジュール「") + name + QStringLiteral("」の開始日時 ")
           + start.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))
           + QStringLiteral(" は既に過ぎています。\r\n1回のみのスケジュールには、これから先の日時を指定して下さい。");
}

// Cuts by position and expects yyyymmdd. An empty number gives "//", which turns back into no date
// once EncodeSchedule removes the slashes.
QString ScheduleDateText(const QString &number)
{
    return Cut(number, 0, 4) + QLatin1Char('/') + Cut(number, 4, 2) + QLatin1Char('/') + Cut(number, 6, 2);
}

// The number arrives without leading zeros, so it is padded first: 93000 becomes "093000" and then
// "09:30:00". An empty value reads as midnight.
QString ScheduleTimeText(const QString &number)
{
    const QString s = number.rightJustified(6, QLatin1Char('0'));
    return Cut(s, 0, 2) + QLatin1Char(':') + Cut(s, 2, 2) + QLatin1Char(':') + Cut(s, 4, 2);
}

ScheduleChoice DecodeSchedule(const ScheduleRow &row)
{
    ScheduleChoice c;
    const int freqType = row.FreqType.toInt();
    c.Unit = ScheduleUnitText(freqType);
    switch (freqType) {
    case 4: c.Interval = row.FreqInterval; break;
    case 8:
        c.Interval = row.FreqRecurrenceFactor;
        c.Mask = row.FreqInterval.toInt();
        c.Weekday = WeekdayMaskText(c.Mask);
        break;
    case 16:
        c.Interval = row.FreqRecurrenceFactor;
        c.Day = row.FreqInterval;
        break;
    case 32: {
        c.Interval = row.FreqRecurrenceFactor;
        const int week = row.FreqRelativeInterval.toInt();
        // The last entry is the fallback for a code that matches none of the four compared below.
        c.Week = ScheduleWeeks.last();
        for (int i = 0; i < 4; ++i)
            if (ScheduleWeekCodes[i] == week)
                c.Week = ScheduleWeeks.at(i);
        const int day = row.FreqInterval.toInt();
        c.Weekday = day >= 1 && day <= 9 ? ScheduleWeekdays.at(day - 1) : ScheduleWeekdays.last();
        break;
    }
    default: break;
    }
    const int subday = row.FreqSubdayType.toInt();
    // With type 1 the interval stays empty, so encoding it again sends no subday interval. A type
    // other than 1, 4 or 8 leaves both fields empty.
    if (subday == 1) {
        c.SubdayType = ScheduleSubdayTypes.at(0);
    } else if (subday == 4 || subday == 8) {
        c.SubdayType = ScheduleSubdayTypes.at(subday == 4 ? 1 : 2);
        c.SubdayInterval = row.FreqSubdayInterval;
    }
    c.Enabled = row.Enabled == QLatin1String("1");
    c.StartDate = ScheduleDateText(row.ActiveStartDate);
    c.EndDate = ScheduleDateText(row.ActiveEndDate);
    c.StartTime = ScheduleTimeText(row.ActiveStartTime);
    c.EndTime = ScheduleTimeText(row.ActiveEndTime);
    return c;
}
