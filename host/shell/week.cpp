#include "shell/week.h"

#include <cstdio>
#include <ctime>

#include "sim/schedule_rule.h"

namespace shell {

using nlohmann::json;

namespace {

namespace sc = rx4_2c::schedule;

constexpr int kMinutesADay = 24 * 60;

// A quarter-hour code as a time: 32 is "8:00", 96 "24:00", and a code past the day's end says so ("27:00").
std::string TimeOf(int code) {
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", code * 15 / 60, code * 15 % 60);
    return text;
}

// A period: whether it is set and run, why not or what is odd about it, and its bars in the day.
json PeriodJson(std::uint8_t start, std::uint8_t stop) {
    const bool set = start != 0 || stop != 0, runs = start != 0 && stop != 0;
    std::string note;
    const auto add = [&](const std::string& s) { note += (note.empty() ? "" : "; ") + s; };
    if (set && start == 0) add("start not set: never runs");
    if (set && stop == 0) add("stop not set: never runs");
    for (std::uint8_t code : {start, stop}) {
        if (code * 15 > kMinutesADay) add(TimeOf(code) + " is not a time of day");
    }
    const bool overMidnight = runs && start > stop;
    if (overMidnight) add("start is after stop: runs over midnight");
    if (runs && start == stop) add("start equals stop: never runs");
    // The bars are the node's rule applied to every minute of the day.
    json bars = json::array();
    for (int m = 0; m < kMinutesADay; ++m) {
        if (!sim::PeriodRuns(start, stop, m)) continue;
        int end = m;
        while (end < kMinutesADay && sim::PeriodRuns(start, stop, end)) ++end;
        bars.push_back({m, end});
        m = end;
    }
    return {{"start", TimeOf(start)},
            {"stop", TimeOf(stop)},
            {"startCode", start},
            {"stopCode", stop},
            {"set", set},
            {"runs", runs},
            {"overMidnight", overMidnight},
            {"note", note},
            {"bars", bars}};
}

json CalendarJson(int calendar, const sim::Bytes& s, int status) {
    json days = json::array();
    // The week starts on Monday; the record's days start on Sunday.
    for (std::size_t i = 0; i < sc::kDays; ++i) {
        const std::size_t day = (i + sc::kMonday) % sc::kDays;
        json p1 = PeriodJson(s[sc::Period1Start(day)], s[sc::Period1Stop(day)]);
        json p2 = PeriodJson(s[sc::Period2Start(day)], s[sc::Period2Stop(day)]);
        p1["period"] = 1;
        p2["period"] = 2;
        days.push_back({{"day", day}, {"periods", {p1, p2}}});
    }
    json holiday = PeriodJson(s[sc::kHolidayStart], s[sc::kHolidayStop]);
    holiday["active"] = status == rx4_2c::kHolidayInactive || status == rx4_2c::kHolidayActive;
    return {{"calendar", calendar},
            {"nv", calendar == 1 ? rx4_2c::nv::kSchedule1 : rx4_2c::nv::kSchedule2},
            {"statusNv", calendar == 1 ? rx4_2c::nv::kCalendar1Status : rx4_2c::nv::kCalendar2Status},
            {"status", status},
            {"statusText", CalendarStatusText(status)},
            {"days", days},
            {"holiday", holiday}};
}

}  // namespace

std::string CalendarStatusText(int status) {
    switch (status) {
        case rx4_2c::kOff:
            return "off";
        case rx4_2c::kPeriod1Active:
            return "period 1 active";
        case rx4_2c::kPeriod2Active:
            return "period 2 active";
        case rx4_2c::kHolidayInactive:
            return "holiday inactive";
        case rx4_2c::kHolidayActive:
            return "holiday active";
        default:
            return "unknown (" + std::to_string(status) + ")";
    }
}

std::optional<json> WeekJson(const sim::Bytes& calendar1, const sim::Bytes& calendar2, int status1,
                             int status2, const sim::Bytes& clock) {
    namespace dt = rx4_2c::date_time;
    if (calendar1.size() != sc::kSize || calendar2.size() != sc::kSize || clock.size() != dt::kSize)
        return std::nullopt;
    std::tm tm = dt::ToTm(clock.data());
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, clock[dt::kMonth],
                  clock[dt::kDay], clock[dt::kHour], clock[dt::kMinute], clock[dt::kSecond]);
    // The weekday of the date (a day or time out of range rolls over, as the node's would).
    const std::time_t t = timegm(&tm);
    std::tm norm{};
    gmtime_r(&t, &norm);
    return json{{"clock", text},
                {"weekday", norm.tm_wday},
                {"minute", norm.tm_hour * 60 + norm.tm_min},
                {"calendars", {CalendarJson(1, calendar1, status1), CalendarJson(2, calendar2, status2)}}};
}

}  // namespace shell
