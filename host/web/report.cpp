/*
 * Answers a request for a report on one or more nodes, as JSON or as CSV. ReportRoute checks the
 * parameters, then has ReportNode gather each node in turn into a NodeReport: the audit history of
 * its stored NVs, the values it holds, its week and clock, and a day of samples by the hour.
 * NodeJson or Csv writes the result only once every node has been read, so a failure on one node
 * gives an error and no partial report. Both writers work from the same gathered data and touch no
 * channel or log themselves.
 */
#include "web/report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

#include "rx4_2c/nv.h"
#include "shell/config.h"
#include "shell/decode.h"
#include "shell/hex.h"
#include "shell/input.h"
#include "shell/sampler.h"
#include "shell/week.h"
#include "sim/nv_table.h"
#include "web/api_parts.h"

namespace web {

namespace {

namespace nv = rx4_2c::nv;
using nlohmann::json;

// Who the report's reads are made by, in the audit log.
constexpr const char* kWho = "report";
constexpr std::int64_t kHour = 60 * 60 * 1000, kDay = 24 * kHour;
// The reads since an NV's last write that are looked through for one that found the written value.
constexpr int kReadsLooked = 200;

// The sampled values a report shows, hour by hour.
struct Series {
    shell::TrendColumn column;
    const char *label, *unit;
    double scale;  // a mean is rounded to 1 / scale, the node's resolution or finer
};
// The order here is the order of the series in both outputs, and NodeReport::hours is indexed by
// the same position. A scale of 100 rounds a mean to 0.01, a scale of 1 to a whole number.
constexpr Series kSeries[] = {
    {shell::kTemperature, "Temperature", "°C", 100}, {shell::kHumidity, "Humidity", "%", 1000},
    {shell::kDewPoint, "Dew point", "°C", 100},      {shell::kLux3, "Lux level input 3", "lx", 1},
    {shell::kLux4, "Lux level input 4", "lx", 1},
};

// One stored NV as the report tells it.
struct Setting {
    int nv = 0;
    sim::Bytes value;                           // as the node holds it at the report
    std::optional<shell::AuditEntry> written;   // its last write, whoever made it, landed or not
    std::optional<shell::AuditEntry> verified;  // the newest read since that write that found its value
    // Whether the node holds what was last written; nullopt when no write landed.
    std::optional<bool> Holds() const {
        // A failed last write leaves open what the node should hold, so it counts as neither yes
        // nor no.
        if (!written || written->result != 0) return std::nullopt;
        return value == written->bytes;
    }
};

// An hour of a series' samples.
struct Hour {
    std::int64_t from = 0;
    // The sum is kept and the mean worked out on output, so that samples can be added one at a
    // time.
    double min = 0, max = 0, sum = 0;
    int samples = 0;
};

// What ReportNode fills and the two writers read. The node is borrowed from the host and must
// outlive the report; hours[i] belongs to kSeries[i], and an hour without samples has no entry.
struct NodeReport {
    const shell::HostNode* node = nullptr;
    std::vector<Setting> settings;
    json week;
    sim::Bytes clock;
    shell::NodeClock offset;
    std::int64_t from = 0, to = 0;  // the trend's range, site time
    std::array<std::vector<Hour>, std::size(kSeries)> hours;
};

// The part of the report a field belongs to, as the tabs group them: block 1 holds the lux control's
// setpoint and times beside the inputs' actions.
std::string SectionOf(int index, const std::string& field) {
    // Only block 1 is divided by field name, and the match on "Lux" is case-sensitive, so renaming
    // one of its fields can move it to another section. An NV without a case of its own falls
    // under temperature and humidity.
    switch (index) {
        case nv::kSchedule1:
            return "Calendar 1";
        case nv::kSchedule2:
            return "Calendar 2";
        case nv::kConfigBlock1:
            return field.find("Lux") != std::string::npos ? "Lux" : "Output actions";
        case nv::kConfigBlock2:
            return "Output actions";
        case nv::kLuxMode:
            return "Lux";
        case nv::kAlarmFlags:
            return "Alarm flags";
        default:
            return "Temperature and humidity";
    }
}

// The NV's last write and the newest read since that found its value again, from the audit log.
bool History(shell::AuditLog& log, int node, Setting& s, std::string& error) {
    // One query object serves both searches, the second changing only op, since and limit. Both
    // rest on Page giving the newest entry first: the front entry is taken as the last write, and
    // the first matching read as the newest.
    shell::AuditQuery q;
    q.node = node;
    q.nv = s.nv;
    q.op = "write";
    q.who = "all";
    q.limit = 1;
    const shell::AuditPage writes = log.Page(q);
    if (!writes.error.empty()) {
        error = writes.error;
        return false;
    }
    // An NV with no write in the log is no failure: both entries stay empty and Holds gives
    // nullopt.
    if (writes.entries.empty()) return true;
    s.written = writes.entries.front();
    if (s.written->result != 0) return true;  // nothing landed to be found again
    q.op = "read";
    q.since = s.written->time;
    q.limit = kReadsLooked;
    const shell::AuditPage reads = log.Page(q);
    if (!reads.error.empty()) {
        error = reads.error;
        return false;
    }
    const sim::Bytes& want = s.written->bytes;
    for (const shell::AuditEntry& r : reads.entries) {
        // A read can carry the same time as the write, so the id tells whether it came after.
        // Failed reads and reads of another value are passed over without ending the search: after
        // a write of 01, a read of 01 and then a read of 02, the read of 01 is still the verified
        // one. Holds tells whether the value is there now.
        if (r.id > s.written->id && r.result == 0 && r.bytes == want) {
            s.verified = r;
            break;
        }
    }
    return true;
}

// The node's last day of samples, an hour at a time (hours aligned to the hour, UTC).
bool Trend(shell::TrendStore& store, NodeReport& r, std::string& error) {
    const std::vector<shell::TrendRow> rows = store.Query(r.node->id, r.from, r.to, error);
    if (!error.empty()) return false;
    for (const shell::TrendRow& row : rows) {
        // With 3,600,000 ms to the hour, a sample at 7,500,000 is 300,000 past it and goes to the
        // hour from 7,200,000.
        const std::int64_t hour = row.time - row.time % kHour;
        for (std::size_t i = 0; i < std::size(kSeries); ++i) {
            const std::optional<std::int64_t>& stored = row.values[kSeries[i].column];
            // A value missing from a row skips that series alone; the others still take their
            // sample.
            if (!stored) continue;
            const double v = shell::TrendUnits(kSeries[i].column, *stored);
            std::vector<Hour>& hours = r.hours[i];
            // Only the last hour is compared, so the rows must come in time order, or one hour
            // would get several entries. A new hour starts with the sample as both min and max,
            // since a start at 0 would show a lowest of 0 that was never measured; sum and count
            // start at 0 because the lines below add this sample too.
            if (hours.empty() || hours.back().from != hour) hours.push_back({hour, v, v, 0, 0});
            Hour& h = hours.back();
            h.min = std::min(h.min, v);
            h.max = std::max(h.max, v);
            h.sum += v;
            ++h.samples;
        }
    }
    return true;
}

// Needs at least one sample, which Trend ensures by adding one to each hour it makes. A sum of 64
// over 3 samples at scale 100 is 2133.33, rounded to 2133, giving 21.33. The lowest and highest go
// out without this rounding.
double Mean(const Hour& h, double scale) {
    return std::round(h.sum / h.samples * scale) / scale;
}

// A number as JSON writes it: the shortest text that reads back as it.
std::string Number(double v) {
    // A whole double keeps its decimal: 22 is written "22.0".
    return json(v).dump();
}

std::string OffsetText(std::int64_t seconds) {
    // A negative number brings its own sign, so only the others get one: 5 is "+5 s", 0 is "+0 s"
    // and -3 is "-3 s".
    return (seconds < 0 ? "" : "+") + std::to_string(seconds) + " s";
}

// Reads what the report tells of one node: false with the answer when it cannot be told.
bool ReportNode(shell::HostApp& app, shell::HostNode& node, std::int64_t now, NodeReport& out,
                HttpResult& error) {
    const std::string name = "node " + std::to_string(node.id) + " (\"" + node.node->Name() + "\")";
    // Checked before anything is read, since the NV numbers and decoders used below belong to this
    // one program.
    if (node.node->ProgramId() != sim::kRx4ProgramId) {
        error = Error(404, name + " is not an RX4_2c: this host does not know its NVs");
        return false;
    }
    out.node = &node;
    std::string why;
    // The history is read before the node, so that a write between the two shows as a value that is not
    // the one last written, never as one verified.
    for (int index : shell::StoredNvs()) {
        Setting s;
        s.nv = index;
        // Without an audit log the settings are still reported, only with no history.
        if (app.Audit() != nullptr && !History(*app.Audit(), node.id, s, why)) {
            error = Error(500, why);
            return false;
        }
        out.settings.push_back(std::move(s));
    }
    shell::Backup held;
    // The report's own reads of the node start here, after its history was looked up, so they
    // cannot count as the read that verified a value in this same report.
    if (!shell::TakeBackup(*node.channel, kWho, held, why)) {
        // An offline channel answers 502, any other failed read 409; the reads below follow the
        // same rule.
        error = Error(node.channel->Offline() ? 502 : 409, why);
        return false;
    }
    // The backup must hold a value for each NV of StoredNvs: at() throws for a missing one.
    for (Setting& s : out.settings) s.value = held.values.at(s.nv);
    // The results are used by position below: v[0] and v[1] are the calendars' statuses, v[2] the
    // clock.
    const std::vector<int> reads = {nv::kCalendar1Status, nv::kCalendar2Status, nv::kNodeClock};
    const auto v = node.channel->ReadMany(kWho, reads);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        // Two bytes are the least that the status lambda below needs, as it indexes b[0] and b[1]
        // unchecked.
        if (v[i] && v[i]->size() >= 2) continue;
        error = Error(node.channel->Offline() ? 502 : 409,
                      "NV " + std::to_string(reads[i]) + " of " + name + " could not be read");
        return false;
    }
    // The high byte comes first: 01 02 is 1 * 256 + 2 = 258.
    const auto status = [](const sim::Bytes& b) { return (b[0] << 8) | b[1]; };
    const std::optional<json> week = shell::WeekJson(
        held.values.at(nv::kSchedule1), held.values.at(nv::kSchedule2), status(*v[0]), status(*v[1]), *v[2]);
    const std::optional<std::int64_t> clock = shell::NodeClockSeconds(*v[2]);
    // The two-byte test does not settle the length of the clock, and the schedules had no test
    // here, so both decoders' answers are checked before they are dereferenced.
    if (!week || !clock) {
        error = Error(502, name + " gave a record of the wrong length");
        return false;
    }
    out.week = *week;
    out.clock = *v[2];
    out.offset = shell::ClockAgainstPc(*clock);
    out.to = now;
    // The range rarely starts on the hour. From 10:30 to 10:30 the next day, the samples can fall
    // into 25 hours, and the first entry says 10:00 though it has samples only from 10:30 on.
    out.from = now - kDay;
    // Without a trend store the hours stay empty and the rest of the report still stands.
    if (app.Trends() != nullptr && !Trend(*app.Trends(), out, why)) {
        error = Error(500, why);
        return false;
    }
    return true;
}

json EntryJson(const std::optional<shell::AuditEntry>& e) {
    // Null means that there is no such entry, while a failed write is an entry with "ok" false. A
    // verified entry has "ok" true in every case, as History takes only reads that succeeded.
    if (!e) return nullptr;
    return {{"time", e->time}, {"who", e->who}, {"ok", e->result == 0}};
}

std::string NodeClockText(const sim::Bytes& clock) {
    // Takes the first field, so the decoder must give at least one for the clock; ReportNode has
    // refused a clock that NodeClockSeconds could not read.
    return shell::FieldsOfValue(nv::kNodeClock, clock).front().value;
}

// Times go out as the stored numbers, where the CSV writes them as text. The trend carries the
// range that was asked for, so a reader can tell hours without samples from hours outside it.
json NodeJson(const NodeReport& r) {
    json settings = json::array();
    for (const Setting& s : r.settings) {
        json fields = json::array();
        for (const shell::FieldValue& f : shell::FieldsOfValue(s.nv, s.value))
            fields.push_back(
                {{"section", SectionOf(s.nv, f.name)}, {"name", f.name}, {"value", f.value}, {"hex", f.hex}});
        // Three answers: true, false, or null when no write landed.
        const std::optional<bool> holds = s.Holds();
        settings.push_back({{"nv", s.nv},
                            {"name", sim::Rx4NvName(s.nv)},
                            {"hex", shell::HexOf(s.value)},
                            {"written", EntryJson(s.written)},
                            {"verified", EntryJson(s.verified)},
                            {"holds", holds ? json(*holds) : json(nullptr)},
                            {"fields", std::move(fields)}});
    }
    json series = json::array();
    for (std::size_t i = 0; i < std::size(kSeries); ++i) {
        json hours = json::array();
        for (const Hour& h : r.hours[i])
            hours.push_back({{"from", h.from},
                             {"min", h.min},
                             {"mean", Mean(h, kSeries[i].scale)},
                             {"max", h.max},
                             {"samples", h.samples}});
        series.push_back({{"column", shell::kTrendColumnNames[kSeries[i].column]},
                          {"label", kSeries[i].label},
                          {"unit", kSeries[i].unit},
                          {"hours", std::move(hours)}});
    }
    return {{"node", r.node->id},
            {"name", r.node->node->Name()},
            {"programId", r.node->node->ProgramId()},
            {"clock",
             {{"node", NodeClockText(r.clock)},
              {"hex", shell::HexOf(r.clock)},
              {"offset", r.offset.offset},
              {"pcOffset", r.offset.pcOffset}}},
            {"settings", std::move(settings)},
            {"week", r.week},
            {"trend", {{"from", r.from}, {"to", r.to}, {"series", std::move(series)}}}};
}

// The CSV: a row for each field of each setting, two for the node's clock and one for each hour of each
// series, with the same values as the JSON.
constexpr const char* kCsvHeader =
    "node,name,section,nv,field,value,hex,written (UTC),written by,write,verified (UTC),verified by,"
    "holds the written value\r\n";

std::string Csv(const std::vector<NodeReport>& nodes) {
    using shell::CsvField;
    std::string out = kCsvHeader;
    for (const NodeReport& r : nodes) {
        const std::string node = std::to_string(r.node->id) + ',' + CsvField(r.node->node->Name()) + ',';
        // Writes the first seven of the thirteen columns; history must bring the other six,
        // already escaped and with exactly five commas, or the row no longer fits the header.
        const auto row = [&](const std::string& section, const std::string& index, const std::string& field,
                             const std::string& value, const std::string& hex, const std::string& history) {
            out += node + CsvField(section) + ',' + index + ',' + CsvField(field) + ',' + CsvField(value) +
                   ',' + (hex.empty() ? "" : '"' + hex + '"') + ',' + history + "\r\n";
        };
        for (const Setting& s : r.settings) {
            // The history is that of the whole NV, so each of its field rows repeats it. A write
            // that landed, with no read found since and the value still held, gives
            // "TIME,WHO,ok,,,yes".
            std::string history;
            if (s.written) {
                history += shell::IsoTime(s.written->time) + ',' + CsvField(s.written->who) + ',' +
                           (s.written->result == 0 ? "ok" : "failed") + ',';
            } else {
                // Three empty fields keep the columns to the right in place.
                history += ",,,";
            }
            if (s.verified)
                history += shell::IsoTime(s.verified->time) + ',' + CsvField(s.verified->who);
            else
                history += ',';
            const std::optional<bool> holds = s.Holds();
            history += holds ? (*holds ? ",yes" : ",no") : ",";
            for (const shell::FieldValue& f : shell::FieldsOfValue(s.nv, s.value))
                row(SectionOf(s.nv, f.name), std::to_string(s.nv), f.name, f.value, f.hex, history);
        }
        const std::string noHistory = ",,,,,";
        const std::string clockNv = std::to_string(nv::kNodeClock);
        row("Clock", clockNv, "Node clock", NodeClockText(r.clock), shell::HexOf(r.clock), noHistory);
        // The offset is worked out and not stored on the node, so it has no hex.
        row("Clock", clockNv, "Offset against the PC clock", OffsetText(r.offset.offset), "", noHistory);
        for (std::size_t i = 0; i < std::size(kSeries); ++i) {
            const Series& s = kSeries[i];
            const std::string unit = std::string(" ") + s.unit;
            for (const Hour& h : r.hours[i]) {
                // Samples are not tied to an NV here, so the nv and hex columns stay empty.
                // Samples of 20.5, 21.5 and 22 °C read "lowest 20.5 °C; mean 21.33 °C; highest
                // 22.0 °C; 3 samples".
                row("Last day", "", std::string(s.label) + ", hour from " + shell::IsoTime(h.from),
                    "lowest " + Number(h.min) + unit + "; mean " + Number(Mean(h, s.scale)) + unit +
                        "; highest " + Number(h.max) + unit + "; " + std::to_string(h.samples) + " samples",
                    "", noHistory);
            }
        }
    }
    return out;
}

}  // namespace

HttpResult ReportRoute(const Services& s, const Call& c) {
    std::vector<shell::HostNode*> chosen;
    bool csv = false;
    // Last leaves one value for each name, so "nodes=1&nodes=2" reports on node 2 alone. The map
    // goes by name, so a bad "format" is refused before a bad "nodes", whatever order they were
    // sent in.
    for (const auto& [key, value] : c.query.Last()) {
        if (key == "nodes") {
            std::string_view list = value;
            // Runs until a piece has no comma after it, not until the list is empty, so that "1,"
            // comes round once more with an empty piece and is refused, as are "" and "1,,2".
            while (true) {
                const std::size_t comma = list.find(',');
                if (list.substr(0, comma).empty())
                    return Error(400, "\"nodes\" is a list of node ids, one comma apart: ?nodes=1,2");
                HttpResult error;
                int id = 0;
                // PathNumber sets the answer itself: 404 for text that is not all digits, 400 for
                // a number it cannot take.
                if (!PathNumber(list.substr(0, comma), "nodes", "no node", id, error)) return error;
                shell::HostNode* node = s.app->FindNode(id);
                if (node == nullptr) return Error(404, "no node " + std::to_string(id));
                if (std::find(chosen.begin(), chosen.end(), node) != chosen.end())
                    return Error(400, "node " + std::to_string(id) + " is named twice");
                // The nodes appear in the report in the order they were named.
                chosen.push_back(node);
                if (comma == std::string_view::npos) break;
                list.remove_prefix(comma + 1);
            }
        } else if (key == "format") {
            if (value != "csv" && value != "json") return Error(400, "\"format\" is csv or json");
            csv = value == "csv";
        } else {
            return Error(400, "unknown parameter \"" + shell::Echo(key) + "\"; use nodes, format");
        }
    }
    if (chosen.empty()) return Error(400, "a report takes the nodes it is of: ?nodes=ID,ID");
    // Taken once, so that the trends of all the nodes cover the same day however long the reads
    // take.
    const std::int64_t now = s.app->Clock().WallMillis();
    std::vector<NodeReport> nodes(chosen.size());
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        // Asked before each node, so a closed connection spares the nodes still to come but does
        // not break off the one being read.
        if (c.Gone()) return Error(503, "the report was stopped: its connection closed");
        HttpResult error;
        if (!ReportNode(*s.app, *chosen[i], now, nodes[i], error)) return error;
    }
    if (csv) {
        // The units hold a "°", so the character set must be named. The header below has a browser
        // save the answer as a file.
        HttpResult r{200, Csv(nodes), "text/csv; charset=utf-8"};
        r.headers.push_back({"Content-Disposition", "attachment; filename=\"report.csv\""});
        return r;
    }
    json list = json::array();
    for (const NodeReport& r : nodes) list.push_back(NodeJson(r));
    return JsonOk({{"time", now}, {"nodes", std::move(list)}});
}

}  // namespace web
