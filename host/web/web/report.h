#pragma once
// The commissioning report: what chosen RX4_2c nodes hold, for the building's owner at the end of a job.
// For each node, read through its channel when the report is asked for: every stored setting, field by
// field in the tabs' words (shell/decode.h), with the last write of its NV and the last read that found
// the written value again, each with who made it (from the audit log); the calendars as their week; the
// node's clock against the PC clock; and the last day of its samples, hour by hour (lowest, mean,
// highest). Answered as JSON, or as CSV with one row per field, clock reading and trend hour.
//
//   GET /api/report?nodes=1,2[&format=csv]
#include "web/routes.h"

namespace web {

HttpResult ReportRoute(const Services& s, const Call& c);

}  // namespace web
