#pragma once
// The week of a node's two calendars as the node runs them, for the page's week view: each day's
// periods with the bars of minutes in which they run (by the node's own rule, sim/schedule_rule.h),
// the holiday period, the calendars' status and the node's clock. Days go Monday to Sunday.
//
//   {"clock": "2026-12-16T03:04:05", "weekday": 3, "minute": 184,
//    "calendars": [{"calendar": 1, "nv": 15, "statusNv": 19, "status": 1, "statusText": "period 1 active",
//                   "days": [{"day": 1, "periods": [{"period": 1, "start": "8:00", "stop": "16:00",
//                             "startCode": 32, "stopCode": 64, "set": true, "runs": true,
//                             "overMidnight": false, "note": "", "bars": [[480, 960]]}, ...]}, ...],
//                   "holiday": {..., "active": false}}, {"calendar": 2, ...}]}
//
// A day's number is the record's: Sunday 0 to Saturday 6.
#include <nlohmann/json.hpp>
#include <optional>

#include "sim/sim_node.h"

namespace shell {

// The week from NV 15 and NV 17 (the calendars' records), NV 19 and NV 18 (their status) and NV 13
// (the node's clock); nullopt when a record is not of its length.
std::optional<nlohmann::json> WeekJson(const sim::Bytes& calendar1, const sim::Bytes& calendar2, int status1,
                                       int status2, const sim::Bytes& clock);

// A calendar status as the week view names it: "off", "period 1 active", ..., "unknown (N)".
std::string CalendarStatusText(int status);

}  // namespace shell
