/*
 * Checks the conversion between a ScheduleChoice, which holds the texts shown to the user, and the
 * numeric parameters of msdb's schedule procedures. EncodeSchedule appends parameter lines to a
 * list, and DecodeSchedule turns a row read from msdb back into a choice. The encoder reads typed
 * times with ScheduleTimeNumber, while OneTimeScheduleProblem decides whether a single run still
 * lies ahead. The last test sends each unit through both directions and expects the same choice
 * back.
 */
#include "jobs/schedcode.h"

#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <ostream>

// Lets failure messages print a QString as text. It stands outside the unnamed namespace because
// the test library finds it through argument-dependent lookup, which searches the namespace of
// QString.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// The table below encodes updates: an update sends an end only where the
// subday type lets the user set one.
const QString kHead = QStringLiteral("EXEC msdb.dbo.sp_update_schedule @schedule_id = 7, @new_name = N's', ");

// All four dates and times are filled for every unit. When a case expects no end or no start, this
// proves that the encoder left it out and not that it was empty. Enabled keeps its default, which
// the cases below expect to be sent as 1.
ScheduleChoice Choice(const char *unit)
{
    ScheduleChoice c;
    c.Unit = QString::fromUtf8(unit);
    c.StartDate = QStringLiteral("2025/01/01");
    c.StartTime = QStringLiteral("08:00:00");
    c.EndDate = QStringLiteral("2025/12/31");
    c.EndTime = QStringLiteral("17:30:00");
    return c;
}

struct EncodeCase
{
    const char *name;
    ScheduleChoice choice;
    bool withNewId;
    QStringList expected;
};

TEST(EncodeSchedule, WritesTheParameterLinesOfEachUnit)
{
    ScheduleChoice weekly = Choice("週ごと");
    weekly.Interval = QStringLiteral("2");
    // Monday 2, Wednesday 8 and Friday 32; a weekly schedule sends this sum as @freq_interval.
    weekly.Mask = 42;
    weekly.SubdayType = QStringLiteral("1回のみ");

    ScheduleChoice relative = Choice("月ごと(相対指定)");
    relative.Interval = QStringLiteral("1");
    // The week is sent as a bit and the weekday as a code: the fourth week is 8, and 平日 is 9.
    relative.Week = QStringLiteral("第4週");
    relative.Weekday = QStringLiteral("平日");
    relative.SubdayType = QStringLiteral("1回のみ");

    ScheduleChoice minutes = Choice("日ごと");
    minutes.Interval = QStringLiteral("1");
    minutes.SubdayType = QStringLiteral("分指定");
    minutes.SubdayInterval = QStringLiteral("15");
    minutes.StartTime = QStringLiteral("8:00:00"); // a picker's hour without its zero: the same time

    ScheduleChoice onceADay = Choice("日ごと");
    onceADay.Interval = QStringLiteral("1");
    onceADay.SubdayType = QStringLiteral("1回のみ");

    ScheduleChoice idle = Choice("CPUアイドル時");
    ScheduleChoice agent = Choice("SQLServerAgent起動時");
    agent.Enabled = false;

    ScheduleChoice byDay = Choice("月ごと(日付指定)");
    byDay.Day = QStringLiteral("15");
    byDay.Interval = QStringLiteral("3");
    byDay.SubdayType = QStringLiteral("時間指定");
    byDay.SubdayInterval = QStringLiteral("2");

    ScheduleChoice unknown = Choice("毎年");
    // An interval is set so that the case can show it is dropped together with the unknown unit.
    unknown.Interval = QStringLiteral("9");

    ScheduleChoice once = Choice("1回のみ");
    // A subday type that a one-time schedule has no use for; no subday line may come from it.
    once.SubdayType = QStringLiteral("分指定");

    // Enabled and freq_type share the line of the head, and each further parameter has its own
    // line. Every line but the last ends with a comma, so the comma depends on what follows. With
    // CPU idle the head line is the last and has none, but gets one once the new id line is added.
    const EncodeCase cases[] = {
        {"weekly Monday Wednesday Friday every 2 weeks",
         weekly,
         false,
         {kHead + "@enabled = 1, @freq_type = 8,", "    @freq_interval          = 42,",
          "    @freq_recurrence_factor = 2,", "    @freq_subday_type       = 1,",
          "    @active_start_date      = 20250101,", "    @active_start_time      = 080000"}},
        {"fourth week weekdays monthly",
         relative,
         false,
         {kHead + "@enabled = 1, @freq_type = 32,", "    @freq_interval          = 9,",
          "    @freq_relative_interval = 8,", "    @freq_recurrence_factor = 1,", "    @freq_subday_type       = 1,",
          "    @active_start_date      = 20250101,", "    @active_start_time      = 080000"}},
        {"daily every 15 minutes with its end",
         minutes,
         false,
         {kHead + "@enabled = 1, @freq_type = 4,", "    @freq_interval          = 1,",
          "    @freq_subday_type       = 4,", "    @freq_subday_interval   = 15,",
          "    @active_start_date      = 20250101,", "    @active_start_time      = 080000,",
          "    @active_end_date        = 20251231,", "    @active_end_time        = 173000"}},
        {"once a day: no end and no empty subday interval",
         onceADay,
         false,
         {kHead + "@enabled = 1, @freq_type = 4,", "    @freq_interval          = 1,",
          "    @freq_subday_type       = 1,", "    @active_start_date      = 20250101,",
          "    @active_start_time      = 080000"}},
        {"CPU idle sends enabled and freq_type only", idle, false, {kHead + "@enabled = 1, @freq_type = 128"}},
        {"agent start without dates", agent, false, {kHead + "@enabled = 0, @freq_type = 64"}},
        {"monthly on a day every 2 hours",
         byDay,
         false,
         {kHead + "@enabled = 1, @freq_type = 16,", "    @freq_interval          = 15,",
          "    @freq_recurrence_factor = 3,", "    @freq_subday_type       = 8,", "    @freq_subday_interval   = 2,",
          "    @active_start_date      = 20250101,", "    @active_start_time      = 080000,",
          "    @active_end_date        = 20251231,", "    @active_end_time        = 173000"}},
        {"an unknown unit is sent as once",
         unknown,
         false,
         {kHead + "@enabled = 1, @freq_type = 1,", "    @active_start_date      = 20250101,",
          "    @active_start_time      = 080000"}},
        {"once: no subday lines, no end",
         once,
         true,
         {kHead + "@enabled = 1, @freq_type = 1,", "    @active_start_date      = 20250101,",
          "    @active_start_time      = 080000,", "    @schedule_id            = @NewId output"}},
        {"new id last, without comma",
         idle,
         true,
         {kHead + "@enabled = 1, @freq_type = 128,", "    @schedule_id            = @NewId output"}},
    };
    for (const EncodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A line is already in the list, so the test also shows that the encoder appends and
        // leaves earlier lines alone.
        QStringList lines{QStringLiteral("DECLARE @NewId integer")};
        EncodeSchedule(kHead, c.choice, lines, c.withNewId, TScheduleCall::Update);
        EXPECT_EQ(lines, QStringList{QStringLiteral("DECLARE @NewId integer")} + c.expected);
    }
}

TEST(EncodeSchedule, SendsValuesAsNumbersAndLeavesEmptyOnesOut)
{
    ScheduleChoice c = Choice("週ごと");
    c.Interval = QStringLiteral(" 2"); // a number with a blank before it
    c.Mask = 0;                        // no weekday line
    c.SubdayType = QString();          // nothing chosen: no subday line
    c.StartDate = QString();           // msdb's default rather than "= ,"
    QStringList lines;
    EncodeSchedule(kHead, c, lines, false, TScheduleCall::Update);
    // Each missing value takes its whole line with it. The end is absent too, because this is an
    // update without a subday type that opens it.
    EXPECT_EQ(lines, (QStringList{kHead + "@enabled = 1, @freq_type = 8,", "    @freq_recurrence_factor = 2,",
                                  "    @active_start_time      = 080000"}));
}

// A new schedule made from a script runs on another server as it runs here:
// every recurring frequency carries its end, whatever its subday type; one
// that runs once, at agent start or when idle has none.
TEST(EncodeSchedule, ANewScheduleCarriesTheEndOfEveryRecurringFrequency)
{
    // Both end lines as they close the text: the date with its comma, the time as the last
    // parameter without one.
    const QString end = kActiveEndDate + QStringLiteral("20251231,\n") + kActiveEndTime + QStringLiteral("173000");
    for (const QString &unit : ScheduleUnits) {
        for (const QString &subday : ScheduleSubdayTypes) {
            SCOPED_TRACE((unit + QLatin1Char(' ') + subday).toStdString());
            ScheduleChoice c = Choice("");
            c.Unit = unit;
            // Every field gets a usable value, so each unit finds the ones it needs and the loop
            // can run through all combinations of unit and subday type.
            c.Interval = QStringLiteral("1");
            c.Mask = 2;
            c.Day = QStringLiteral("1");
            c.Week = ScheduleWeeks.first();
            c.Weekday = ScheduleWeekdays.first();
            c.SubdayType = subday;
            c.SubdayInterval = QStringLiteral("4");
            const bool recurring = IsRecurringUnit(unit);
            for (TScheduleCall call : {TScheduleCall::Create, TScheduleCall::Update}) {
                QStringList lines;
                EncodeSchedule(kHead, c, lines, false, call);
                const QString text = lines.join(QStringLiteral("\n"));
                // For a recurring unit a create call sends the end in any case, an update only if
                // the subday type is not the first one, 1回のみ. A daily schedule that runs once a
                // day thus has an end in the create text and none in the update text.
                const bool sent = recurring && (call == TScheduleCall::Create || subday != ScheduleSubdayTypes.at(0));
                EXPECT_EQ(text.endsWith(end), sent) << text.toStdString();
                // The check above proves where the end stands. This one proves that no part of it
                // appears anywhere when it should not be sent.
                EXPECT_EQ(text.contains(QStringLiteral("@active_end_")), sent) << text.toStdString();
                // The entries at 5 and 6 are the agent start and CPU idle units, which have no
                // start date or time.
                const bool atStart = unit == ScheduleUnits.at(5) || unit == ScheduleUnits.at(6);
                EXPECT_EQ(text.contains(kActiveStartDate + QStringLiteral("20250101,")), !atStart);
            }
        }
    }
}

// A typed time is read as the clock reads it: "2:30" is half past two, not
// two minutes and thirty seconds; digits alone only as msdb's full hhmmss,
// since "1405" is meant as 14:05 and msdb would read 00:14:05.
TEST(ScheduleTime, ReadsHoursMinutesAndSeconds)
{
    // With colons the hour may have one digit, but minutes and seconds need two: "2:30" gives
    // 023000 and "2:3" is refused. Without colons exactly six digits are taken, so "80000" is
    // refused although msdb itself drops the leading zero. Blanks around the time are ignored, an
    // empty text stays empty, and 24:00 is out of range.
    const struct
    {
        const char *typed;
        const char *number; // nullptr: refused
    } cases[] = {
        {"2:30", "023000"},    {"02:30", "023000"},    {"14:05", "140500"},
        {"2:30:15", "023015"}, {"23:59:59", "235959"}, {" 9:05 ", "090500"},
        {"143000", "143000"},  {"000000", "000000"},   {"", ""},
        {"1405", nullptr},     {"230", nullptr},       {"14", nullptr},
        {"80000", nullptr},    {"1430000", nullptr},   {"240000", nullptr},
        {"146000", nullptr},   {"2x30", nullptr},      {"24:00", nullptr},
        {"14:60", nullptr},    {"2:3", nullptr},       {"2:30:1", nullptr},
        {"14:05:60", nullptr}, {":30", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.number) {
            // The second argument is the name of the field, which is used only in the message of a
            // refusal.
            EXPECT_EQ(ScheduleTimeNumber(QString::fromUtf8(c.typed), QStringLiteral("開始時間")),
                      QString::fromUtf8(c.number));
            continue;
        }
        // Caught by hand because the message is compared as well: it names the field and repeats
        // the typed text on its second line.
        try {
            ScheduleTimeNumber(QString::fromUtf8(c.typed), QStringLiteral("開始時間"));
            ADD_FAILURE() << "accepted";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("開始時間には時刻を入力して下さい (例: 2:30、14:05:00)。\r\n")
                                       + QString::fromUtf8(c.typed));
        }
    }
    // The encoder sends both ends as read.
    ScheduleChoice c = Choice("日ごと");
    c.Interval = QStringLiteral("1");
    c.SubdayType = QStringLiteral("分指定");
    c.SubdayInterval = QStringLiteral("15");
    c.StartTime = QStringLiteral("2:30");
    c.EndTime = QStringLiteral("14:05");
    QStringList lines;
    EncodeSchedule(kHead, c, lines, false, TScheduleCall::Update);
    EXPECT_TRUE(lines.contains(kActiveStartTime + QStringLiteral("023000,")));
    EXPECT_EQ(lines.last(), kActiveEndTime + QStringLiteral("140500"));
    // The subday type is minutes, so the end is sent and has to be read. One unreadable time makes
    // the whole call throw.
    c.EndTime = QStringLiteral("2x30");
    lines.clear();
    EXPECT_THROW(EncodeSchedule(kHead, c, lines, false, TScheduleCall::Update), Exception);
}

// A one-time schedule runs only when it starts after the server's clock.
TEST(OneTimeSchedule, StartsAfterNowOrIsRefused)
{
    // The current time is passed in, so the result does not depend on when the test runs.
    const QDateTime now(QDate(2025, 12, 13), QTime(9, 30, 0));
    struct Case
    {
        const char *unit;
        const char *date;
        const char *time;
        const char *refused; // the start the message names; "" for no date; nullptr: accepted
    };
    // The start must be later than now: 09:30:01 passes and 09:30:00 itself is refused. The
    // integer 93001 is read here as 09:30:01, although the same five digits would be refused as a
    // typed time. A recurring unit is never refused for a start in the past.
    const Case cases[] = {
        {"1回のみ", "2025/12/13", "09:30:01", nullptr},
        {"1回のみ", "2025/12/13", "09:30:00", "2025/12/13 09:30:00"},
        {"1回のみ", "20251213", "93001", nullptr},                   // as msdb's integers
        {"1回のみ", "2025/12/13", "9:00:00", "2025/12/13 09:00:00"}, // a picker's hour without its zero
        {"1回のみ", "2025/12/13", "9:31", nullptr},                  // h:mm, half past nine and one
        {"1回のみ", "2025/12/13", "9:29", "2025/12/13 09:29:00"},
        {"1回のみ", "2025/12/14", "", nullptr}, // no time: midnight
        {"1回のみ", "2025/12/13", "", "2025/12/13 00:00:00"},
        {"1回のみ", "", "10:00:00", ""},
        {"1回のみ", "2025/13/45", "", nullptr}, // no date: the server's to refuse
        {"日ごと", "2020/01/01", "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.unit) + " " + c.date + " " + c.time);
        ScheduleChoice choice;
        choice.Unit = QString::fromUtf8(c.unit);
        choice.StartDate = QString::fromUtf8(c.date);
        choice.StartTime = QString::fromUtf8(c.time);
        const QString problem = OneTimeScheduleProblem(QStringLiteral("s"), choice, now);
        QString expected;
        // Three outcomes share one field. A null pointer leaves the expected text empty, which
        // means no problem; an empty string stands for the missing date; anything else is the
        // start that the message quotes.
        if (c.refused && !*c.refused)
            expected = QStringLiteral("スケジュール「s」は1回のみ実行します。開始日を入力して下さい。");
        else if (c.refused)
            expected = QStringLiteral("スケジュール「s」の開始日時 ") + QString::fromUtf8(c.refused)
                       + QStringLiteral(" は既に過ぎています。\r\n"
                                        "1回のみのスケジュールには、これから先の日時を指定して下さい。");
        EXPECT_EQ(problem, expected);
    }
}

TEST(DecodeSchedule, ReadsEachUnitWithItsFallbacks)
{
    // Builds a row as msdb returns it, with each number as text. The start time 93000 has lost its
    // leading zero, as an integer does, and has to come back as 09:30:00.
    auto row = [](const char *type, const char *interval, const char *subday, const char *subdayInterval,
                  const char *relative, const char *factor) {
        ScheduleRow r;
        r.ScheduleId = "9";
        r.ScheduleName = "s";
        r.Enabled = "1";
        r.FreqType = type;
        r.FreqInterval = interval;
        r.FreqSubdayType = subday;
        r.FreqSubdayInterval = subdayInterval;
        r.FreqRelativeInterval = relative;
        r.FreqRecurrenceFactor = factor;
        r.ActiveStartDate = "20250101";
        r.ActiveEndDate = "99991231";
        r.ActiveStartTime = "93000";
        r.ActiveEndTime = "235959";
        return r;
    };
    struct Case
    {
        const char *name;
        ScheduleRow row;
        const char *unit, *interval, *day, *week, *weekday;
        int mask;
        const char *subday, *subdayInterval;
    };
    // What freq_interval means depends on the type: the interval for daily, the day mask for
    // weekly, the day for monthly by date and the weekday code for monthly relative. Apart from
    // daily, the interval comes from the recurrence factor, so type 16 with 15 and 3 is day 15
    // every 3 months. A relative week of 3 is no single bit and falls back to the last week;
    // weekday 11 falls back to the last entry, 土日.
    const Case cases[] = {
        {"weekly", row("8", "42", "1", "0", "0", "2"), "週ごと", "2", "", "", "月, 水, 金", 42, "1回のみ", ""},
        {"daily every 15 minutes", row("4", "1", "4", "15", "0", "0"), "日ごと", "1", "", "", "", 0, "分指定", "15"},
        {"monthly on a day, hours", row("16", "15", "8", "2", "0", "3"), "月ごと(日付指定)", "3", "15", "", "", 0,
         "時間指定", "2"},
        {"last week, weekend", row("32", "10", "1", "0", "16", "1"), "月ごと(相対指定)", "1", "", "最終週", "土日", 0,
         "1回のみ", ""},
        {"relative 3 is the last week", row("32", "2", "1", "0", "3", "1"), "月ごと(相対指定)", "1", "", "最終週",
         "月曜日", 0, "1回のみ", ""},
        {"relative weekday out of range", row("32", "11", "1", "0", "4", "1"), "月ごと(相対指定)", "1", "", "第3週",
         "土日", 0, "1回のみ", ""},
        {"subday 2 (seconds) is empty", row("4", "1", "2", "30", "0", "0"), "日ごと", "1", "", "", "", 0, "", ""},
        {"CPU idle", row("128", "0", "0", "0", "0", "0"), "CPUアイドル時", "", "", "", "", 0, "", ""},
        {"unknown freq_type has no unit", row("3", "7", "1", "0", "0", "0"), "", "", "", "", "", 0, "1回のみ", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ScheduleChoice d = DecodeSchedule(c.row);
        EXPECT_EQ(d.Unit, QString::fromUtf8(c.unit));
        EXPECT_EQ(d.Interval, QString::fromUtf8(c.interval));
        EXPECT_EQ(d.Day, QString::fromUtf8(c.day));
        EXPECT_EQ(d.Week, QString::fromUtf8(c.week));
        EXPECT_EQ(d.Weekday, QString::fromUtf8(c.weekday));
        EXPECT_EQ(d.Mask, c.mask);
        EXPECT_EQ(d.SubdayType, QString::fromUtf8(c.subday));
        EXPECT_EQ(d.SubdayInterval, QString::fromUtf8(c.subdayInterval));
        EXPECT_TRUE(d.Enabled);
        // Dates and times are decoded for every unit, including CPU idle, for which the encoder
        // sends none.
        EXPECT_EQ(d.StartDate, "2025/01/01");
        EXPECT_EQ(d.StartTime, "09:30:00");
        EXPECT_EQ(d.EndDate, "9999/12/31");
        EXPECT_EQ(d.EndTime, "23:59:59");
    }
}

TEST(DecodeSchedule, ShowsDatesAndTimesByPosition)
{
    EXPECT_EQ(ScheduleDateText("20250101"), "2025/01/01");
    // Padded to six digits before it is cut into pairs: 93000 becomes 093000, and 0 becomes
    // 000000.
    EXPECT_EQ(ScheduleTimeText("93000"), "09:30:00");
    EXPECT_EQ(ScheduleTimeText("0"), "00:00:00");
    EXPECT_EQ(WeekdayMaskText(42), "月, 水, 金");
    // All seven bits, listed from Sunday to Saturday.
    EXPECT_EQ(WeekdayMaskText(127), "日, 月, 火, 水, 木, 金, 土");
    EXPECT_EQ(WeekdayMaskText(0), "");
}

// What the grid or the editor sends comes back as it was, for every unit.
TEST(DecodeSchedule, RoundTripsEveryUnit)
{
    for (int i = 0; i < int(ScheduleUnits.size()); ++i) {
        SCOPED_TRACE(ScheduleUnits.at(i).toStdString());
        ScheduleChoice c = Choice("");
        c.Unit = ScheduleUnits.at(i);
        // Alternates, so both states of the flag make the trip.
        c.Enabled = i % 2 == 0;
        // The codes stand in the same order as the unit names, so one index serves both lists.
        const int code = ScheduleUnitCodes[i];
        const bool recurring = IsRecurringUnit(c.Unit);
        if (recurring) {
            c.Interval = QStringLiteral("3");
            c.SubdayType = QStringLiteral("時間指定");
            c.SubdayInterval = QStringLiteral("6");
        }
        if (code == 8) {
            // Sunday 1 plus Saturday 64. The weekday text is set as well, because decoding fills
            // it from the mask and the comparison covers both.
            c.Mask = 65;
            c.Weekday = WeekdayMaskText(65);
        }
        if (code == 16)
            c.Day = QStringLiteral("28");
        if (code == 32) {
            c.Week = QStringLiteral("第2週");
            c.Weekday = QStringLiteral("木曜日");
        }
        // These two units send no start, so a start in the original could not come back.
        if (code == 64 || code == 128)
            c.StartDate = c.StartTime = QString();
        if (!recurring)
            c.EndDate = c.EndTime = QString();

        QStringList lines;
        EncodeSchedule(QString(), c, lines, false, TScheduleCall::Create);
        // Read the sent parameters back as msdb would store them.
        ScheduleRow r;
        r.Enabled = c.Enabled ? "1" : "0";
        // Taken from the table and not from the text, because enabled and freq_type are on the
        // head line, which the prefixes below do not cover.
        r.FreqType = QString::number(code);
        // The last parameter has no comma of its own. Adding one gives each value the same end
        // mark.
        const QString joined = lines.join(QLatin1Char('\n')) + QLatin1Char(',');
        // Returns what stands between the prefix and the next comma: "@active_start_date      =
        // 20250101," gives 20250101. A parameter that was not sent gives the fallback, in the way
        // msdb would fill in a default.
        auto value = [&joined](const QString &prefix, const char *fallback) {
            const qsizetype at = joined.indexOf(prefix);
            if (at < 0)
                return QString::fromUtf8(fallback);
            const qsizetype from = at + prefix.size();
            return joined.mid(from, joined.indexOf(QLatin1Char(','), from) - from);
        };
        r.FreqInterval = value(kFreqInterval, "0");
        r.FreqRelativeInterval = value(kFreqRelativeInterval, "0");
        r.FreqRecurrenceFactor = value(kFreqRecurrenceFactor, "0");
        r.FreqSubdayType = value(kFreqSubdayType, "0");
        r.FreqSubdayInterval = value(kFreqSubdayInterval, "0");
        r.ActiveStartDate = value(kActiveStartDate, "");
        r.ActiveStartTime = value(kActiveStartTime, "");
        r.ActiveEndDate = value(kActiveEndDate, "");
        r.ActiveEndTime = value(kActiveEndTime, "");
        ScheduleChoice back = DecodeSchedule(r);
        // Cleared on this side too, so that fields which were never sent do not decide the
        // comparison.
        if (code == 64 || code == 128)
            back.StartDate = back.StartTime = QString();
        if (!recurring)
            back.EndDate = back.EndTime = QString();
        // Compares the whole structure, so a field added to the choice has to survive both
        // directions if its comparison covers it.
        EXPECT_EQ(back, c);
    }
}

} // namespace
