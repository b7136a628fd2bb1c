/*
 * Serves a site's web requests: backing up, comparing and restoring nodes, writing values to many
 * nodes as jobs, and reading the audit log and the trends. Handle passes a request to Dispatch,
 * and the handlers reach this object through Services. A job is checked first; Launch then lists
 * it in jobs_ and queues chains of ApplyStep on the executor, and the last chain to end calls
 * Finished. mutex_ guards jobs_ and nextJob_, while a job's own mutex guards the node states
 * JobJson reads. The code here holds one of the two at a time, so there is no lock order to keep.
 */
#include "web/site_api.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "clock/pcclock.h"
#include "shell/clock_sync.h"
#include "shell/config.h"
#include "shell/decode.h"
#include "shell/hex.h"
#include "shell/input.h"
#include "shell/value_table.h"
#include "shell/week.h"
#include "web/api_parts.h"
#include "web/routes.h"
#include "web/site_checks.h"
#include "web/site_job.h"

namespace web {

using nlohmann::json;

// Why a site job leaves a node alone while its sheet is open.
std::string SheetOpen(const shell::HostNode& node) {
    // Gives the words alone; the caller puts its own "is refused: " in front and picks the status.
    return "node " + std::to_string(node.id) + " (\"" + node.node->Name() +
           "\"): its property sheet is open; close the sheet first, or its next Write would undo this";
}

// The stored values of a node, read through its channel.
bool ReadNode(shell::HostNode& node, const char* who, shell::Backup& out, HttpResult& error) {
    std::string why;
    if (shell::TakeBackup(*node.channel, who, out, why)) return true;
    // An offline node is a failure beyond this host, hence 502; a node that is there but could not
    // be backed up gives 409.
    error = Error(node.channel->Offline() ? 502 : 409, why);
    return false;
}

// A backup fits a node: same program ID (lengths are checked as it is parsed).
std::string Fits(const shell::Backup& b, shell::HostNode& node) {
    if (b.programId != node.node->ProgramId())
        return "the backup is of program ID " + shell::Echo(b.programId) + ", node " +
               std::to_string(node.id) + " (\"" + node.node->Name() + "\") of " + node.node->ProgramId();
    // Empty means the backup fits. Callers test for a non-empty text, which is the refusal in
    // words.
    return {};
}

std::optional<HttpResult> TakeNodes(shell::HostApp& app, const json& ids,
                                    const std::function<std::optional<HttpResult>(shell::HostNode&)>& take) {
    // The ids met so far, kept to refuse a repeat: [3, 5, 3] fails at its third entry, after take
    // has already run for 3 and 5.
    std::vector<int> taken;
    std::string why;
    for (const json& n : ids) {
        int id = 0;
        if (!shell::ReadNumber(n, "nodes", {}, id, why)) return Error(400, why);
        shell::HostNode* node = app.FindNode(id);
        if (node == nullptr) return Error(404, "no node " + std::to_string(id));
        if (std::find(taken.begin(), taken.end(), id) != taken.end())
            return Error(400, "node " + std::to_string(id) + " is named twice");
        taken.push_back(id);
        // take runs while later ids are still unchecked, so it should do no more than collect or
        // check. A write to a node in here would stand even if the next id were refused.
        if (auto refused = take(*node)) return refused;
    }
    return std::nullopt;
}

namespace {

// The node a query parameter names; null with the answer (404, or 400 for a number out of range) when none.
shell::HostNode* NodeOf(shell::HostApp& app, std::string_view segment, HttpResult& error) {
    int id = 0;
    // PathNumber fills error itself when it fails, so there is nothing to set on this path.
    if (!PathNumber(segment, "node", "no node", id, error)) return nullptr;
    shell::HostNode* node = app.FindNode(id);
    if (node == nullptr) error = Error(404, "no node " + std::to_string(id));
    return node;
}

// One audit entry as the log page shows it. A result of 0 counts as ok; "before", "site" and
// "brief" are left out when the entry has nothing for them, so a client must test for the keys.
json EntryJson(const shell::AuditEntry& e) {
    json j = {{"id", e.id},          {"time", e.time},
              {"node", e.node},      {"who", shell::Who(e.user, e.who)},
              {"op", e.op},          {"nv", e.nv},
              {"length", e.length},  {"result", e.result},
              {"ok", e.result == 0}, {"hex", shell::HexOf(e.bytes)}};
    if (e.before) j["before"] = shell::HexOf(*e.before);
    if (e.site) j["site"] = *e.site;
    j["change"] = shell::DescribeEntry(e);
    // who names the person and the tool, "anna via restore"; these, each alone.
    j["tool"] = e.who;
    j["user"] = e.user;
    // As the trends' marks and the "Last writes" strip say it: "Alarm setpoint 22.0 → 18.0 °C".
    if (e.before && e.before->size() == e.bytes.size()) {
        // The two values are compared field by field, which needs both to be of one length; the
        // condition above sees to that.
        const std::string brief = shell::ShortChange(shell::ChangedFields(e.nv, *e.before, e.bytes));
        // With no text to show the key is left out, not sent as an empty string.
        if (!brief.empty()) j["brief"] = brief;
    }
    return j;
}

// A stored trend value in its unit, the shortest text that reads back as it.
void AppendValue(std::string& out, std::size_t column, const std::optional<std::int64_t>& v,
                 const char* none) {
    // The caller says how a gap is written: TrendJson passes "null" so that positions in a column
    // still match the times, TrendCsv passes an empty cell.
    if (v)
        AppendNumber(out, shell::TrendUnits(static_cast<shell::TrendColumn>(column), *v));
    else
        out += none;
}

// The rows as JSON arrays by column, written straight into one string: a week at full rate is hundreds
// of thousands of values.
std::string TrendJson(const std::vector<shell::TrendRow>& rows) {
    std::string out = R"("columns":["time")";
    for (const char* c : shell::kTrendColumnNames) out += std::string(",\"") + c + '"';
    // Two brackets open here, that of "data" and that of the time column. The first closes after
    // the loop over the times, the other at the return. The text has no outer braces, as
    // TrendRoute sets it inside its own object.
    out += R"(],"data":[[)";
    // An estimate of 8 characters a value, with one more column for the time. It spares most
    // regrowth of the string; a wrong guess costs time, not correctness.
    out.reserve(out.size() + rows.size() * (shell::kTrendColumns + 1) * 8);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The comma goes before each value but the first, so no rows at all still give a valid
        // empty array.
        if (i > 0) out += ',';
        AppendNumber(out, rows[i].time);
    }
    out += ']';
    // One array per column, all as long as the time array: the value at position i belongs to the
    // time at position i.
    for (std::size_t c = 0; c < shell::kTrendColumns; ++c) {
        out += ",[";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i > 0) out += ',';
            AppendValue(out, c, rows[i].values[c], "null");
        }
        out += ']';
    }
    return out + "]";
}

// The same data as TrendJson but row by row, with the time as ISO text instead of a number and
// CRLF line ends.
std::string TrendCsv(const std::vector<shell::TrendRow>& rows) {
    std::string out = "time";
    for (const char* c : shell::kTrendColumnNames) out += std::string(",") + c;
    out += "\r\n";
    for (const shell::TrendRow& r : rows) {
        out += shell::IsoTime(r.time);
        for (std::size_t c = 0; c < shell::kTrendColumns; ++c) {
            // The comma is written even when the value is missing, which keeps the later columns
            // in place: a gap between two values reads "21.5,,20".
            out += ',';
            AppendValue(out, c, r.values[c], "");
        }
        out += "\r\n";
    }
    return out;
}

// The program ID decides whether a node has calendars, a clock to set, table settings and trends;
// the routes below ask this before they use NV numbers of the rx4_2c namespace.
bool IsRx4(const shell::HostNode& node) {
    return node.node->ProgramId() == sim::kRx4ProgramId;
}

// The node's calendars, their status and its clock, read through its channel.
HttpResult WeekRoute(shell::HostNode& node) {
    namespace nv = rx4_2c::nv;
    // The order matters: the results are used by position below, 0 and 1 for the schedules, 2 and
    // 3 for the statuses, 4 for the clock.
    const std::vector<int> reads = {nv::kSchedule1, nv::kSchedule2, nv::kCalendar1Status,
                                    nv::kCalendar2Status, nv::kNodeClock};
    const auto v = node.channel->ReadMany(shell::AuditLog::kSampling, reads);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        // The statuses (positions 2 and 3) must be exactly two bytes, because the lambda below
        // indexes both without a check. The lengths of the other three are left to WeekJson, which
        // gives nothing when a record does not fit.
        if (v[i] && (i < 2 || i == 4 || v[i]->size() == 2)) continue;
        return Error(502, node.channel->Offline() ? "node " + std::to_string(node.id) + " does not answer"
                                                  : "node " + std::to_string(node.id) + ": the read of NV " +
                                                        std::to_string(reads[i]) + " failed");
    }
    // High byte first: the bytes 0x01 0x02 give 256 + 2 = 258.
    const auto status = [](const sim::Bytes& b) { return (b[0] << 8) | b[1]; };
    const std::optional<json> week = shell::WeekJson(*v[0], *v[1], status(*v[2]), status(*v[3]), *v[4]);
    if (!week) return Error(502, "node " + std::to_string(node.id) + " gave a record of the wrong length");
    return JsonOk(*week);
}

// What became of a node the job wrote to, in words: "written and verified", why it failed ("refused NV 35",
// "offline: no answer from the node"), and the NVs it holds of the job when it was cut off part-way.
std::string NodeResult(const shell::WriteReport& report) {
    if (report.Success()) return shell::OutcomeText(shell::NvOutcome::Verified);
    std::string out;
    // A job cancelled after some writes gives no reason, just the list: "part-written: NV 33, 34".
    // A failure keeps its reason in front: "refused NV 35; part-written: NV 33, 34". A cancel that
    // came before anything was written falls back on Reason().
    if (!report.cancelled || !report.PartWritten()) out = report.Reason();
    if (report.PartWritten()) {
        out += out.empty() ? "part-written: NV " : "; part-written: NV ";
        const std::vector<int> written = report.Written();
        for (std::size_t i = 0; i < written.size(); ++i)
            out += (i > 0 ? ", " : "") + std::to_string(written[i]);
    }
    return out;
}

}  // namespace

// changed may be empty, so it is tested before each call. It is called after nodes were written,
// and from the executor's workers as well as from request handlers, so it must bear being called
// from several threads.
SiteApi::SiteApi(shell::HostApp& app, std::function<void()> changed, shell::Executor& executor)
    : app_(app), changed_(std::move(changed)), executor_(executor) {}

// Raises the cancel flags and waits for nothing. Steps queued on the executor capture this, so the
// object has to outlive them.
SiteApi::~SiteApi() {
    CancelJobs();
}

// Sets flags and returns at once. A running job sees its flag when it reaches its next node, and
// WriteVerified is given a pointer to the same flag, so a node under way can stop part-way too.
void SiteApi::CancelJobs() {
    std::lock_guard lock(mutex_);
    for (auto& [id, job] : jobs_) job->cancel = true;
}

void SiteApi::Run(const char* what, const std::function<void(HttpResult)>& reply,
                  std::function<void()> work) {
    // When the executor refuses, work does not run and the answer has to come from here. Once it
    // is accepted, calling reply is left to work.
    if (!executor_.TrySubmit(std::move(work))) reply(Busy(what));
}

bool SiteApi::Handles(const ApiRequest& r) const {
    // The part is read from the first route of the path alone, so the routes of one path must all
    // belong to the same part.
    const std::vector<const Route*> rows = RoutesOf(r.path);
    return !rows.empty() && rows[0]->part == Part::Site;
}

void SiteApi::Handle(ApiRequest r, std::function<void(HttpResult)> reply) {
    Dispatch({&app_, this, nullptr}, std::move(r), std::move(reply));
}

// Reads counters that are kept anyway and sends nothing to a node, so it can be polled.
HttpResult SiteApi::Activity(const Services& s, const Call&) {
    // How the sampling keeps up: its interval and the last round, both in the site's time (took in real
    // time), and whether that round took longer than the interval.
    const shell::SamplingReport r = s.app->Sampling().Get();
    return JsonOk({{"transactions", shell::Channel::InFlight()},
                   {"sampling",
                    {{"interval", s.app->SampleInterval()},
                     {"rounds", r.rounds},
                     {"nodes", r.nodes},
                     {"took", r.took},
                     {"span", r.span},
                     {"behind", r.behind}}}});
}

// Uses c.node without a test, as do the other handlers of one node: their routes must have
// resolved the node before the call.
HttpResult SiteApi::Backup(const Services&, const Call& c) {
    shell::Backup b;
    HttpResult error;
    if (!ReadNode(*c.node, c.Who("backup").c_str(), b, error)) return error;
    return JsonOk(shell::BackupJson(b));
}

HttpResult SiteApi::CompareNodes(const Services& s, const Call& c) {
    const auto q = c.query.Last();
    if (!q.count("a") || !q.count("b")) return Error(404, "compare takes two nodes: ?a=ID&b=ID");
    HttpResult error;
    shell::HostNode* a = NodeOf(*s.app, q.at("a"), error);
    // b is looked up only once a was found, so a's error is not overwritten and one null test
    // covers both.
    shell::HostNode* b = a != nullptr ? NodeOf(*s.app, q.at("b"), error) : nullptr;
    if (b == nullptr) return error;
    shell::Backup x, y;
    // The nodes are read one after the other, and a failed read of the first spares the second.
    // The reads go into the audit log's name for this tool, "compare".
    if (!ReadNode(*a, c.Who("compare").c_str(), x, error) ||
        !ReadNode(*b, c.Who("compare").c_str(), y, error))
        return error;
    return JsonOk(
        {{"a", a->id}, {"b", b->id}, {"differences", shell::DiffJson(shell::Compare(x.values, y.values))}});
}

namespace {
// A backup in the body that fits the node: false with the answer when it does not.
bool BackupOf(const Call& c, shell::Backup& backup, HttpResult& error) {
    std::string why;
    // With exceptions turned off, malformed JSON gives a discarded value, which ParseBackup has to
    // turn down like any other wrong input.
    if (!shell::ParseBackup(json::parse(c.body, nullptr, false), backup, why)) {
        error = Error(400, "the backup is refused: " + why);
        return false;
    }
    if (std::string misfit = Fits(backup, *c.node); !misfit.empty()) {
        // 409, where an unreadable backup gives 400: the request is well formed but does not go
        // with this node.
        error = Error(409, "the backup is refused: " + misfit);
        return false;
    }
    return true;
}
}  // namespace

HttpResult SiteApi::Restore(const Services& s, const Call& c) {
    shell::Backup backup;
    HttpResult error;
    if (!BackupOf(c, backup, error)) return error;
    // Whether the sheet is open is asked when the restore begins, and the sheet stays shut until it ends.
    const shell::JobOnNode hold(s.app->Writers(), c.node->id);
    if (!hold.Held()) return Error(409, "the restore is refused: " + SheetOpen(*c.node));
    return s.site->RestoreNode(*c.node, backup.values, c.Who("restore"));
}

// Writes in the calling thread and answers when done, unlike an apply. The job is built afterwards
// as a record: it gets its id once the writes are over, so it cannot be listed or cancelled while
// they run. The caller must hold the node against its sheet.
HttpResult SiteApi::RestoreNode(shell::HostNode& node, const std::map<int, sim::Bytes>& values,
                                const std::string& who) {
    auto job = std::make_shared<ApplyJob>();
    job->kind = "restore";
    job->who = who;
    job->time = app_.Clock().WallMillis();
    job->values = values;
    job->nodes = {node.id};
    // No lock is needed on the job yet, as nothing else can reach it before it is put in jobs_.
    ApplyJob::NodeState& state = job->state[node.id];
    state.report = shell::WriteVerified(*node.channel, who.c_str(), values);
    // The count is that of the values asked for, whatever became of them; the report tells which
    // were written.
    state.total = state.done = values.size();
    state.step = ApplyJob::Step::Done;
    if (changed_) changed_();
    // Kept as a finished job of its own, so that it can be undone.
    {
        std::lock_guard lock(mutex_);
        job->id = nextJob_++;
        jobs_[job->id] = job;
    }
    // Called after the block above has released mutex_, since Finished locks it again. Should
    // Finished drop this very job from the list, the local pointer still keeps the report alive
    // for the answer.
    Finished(job);
    json answer = shell::ReportJson(state.report);
    answer["job"] = job->id;
    return JsonOk(answer);
}

HttpResult SiteApi::CompareWithBackup(const Services&, const Call& c) {
    shell::Backup backup, now;
    HttpResult error;
    if (!BackupOf(c, backup, error) || !ReadNode(*c.node, c.Who("compare").c_str(), now, error)) return error;
    return JsonOk({{"a", c.node->id},
                   {"b", "backup"},
                   {"differences", shell::DiffJson(shell::Compare(now.values, backup.values))}});
}

// The program ID is checked before any read, so a node of another kind gets a 404 and no traffic.
HttpResult SiteApi::Week(const Services&, const Call& c) {
    if (!IsRx4(*c.node))
        return Error(404, "node " + std::to_string(c.node->id) + " is not an RX4_2c: it has no calendars");
    return WeekRoute(*c.node);
}

HttpResult SiteApi::Apply(const Services& s, const Call& c) {
    return s.site->StartApply(c.body, c.Who("apply"));
}

// Sets the clocks of the nodes named to the PC clock, one node after another, each from the PC clock as
// it reads when that node's turn comes, as the Set Time tab's Sync does. Every write is in the audit log.
HttpResult SiteApi::SyncClocks(const Services& s, const Call& c) {
    // A malformed body does not throw but gives a value that is no object, which the next test
    // turns into a 400.
    const json j = json::parse(c.body, nullptr, false);
    if (!j.is_object() || !j.contains("nodes") || !j["nodes"].is_array() || j["nodes"].empty())
        return Error(400, "sync takes {\"nodes\": [node ids]}");
    std::vector<shell::HostNode*> nodes;
    // All ids are resolved before the first clock is set, so an unknown or repeated id refuses the
    // request with no node touched.
    if (auto refused = TakeNodes(*s.app, j["nodes"], [&](shell::HostNode& node) -> std::optional<HttpResult> {
            nodes.push_back(&node);
            return std::nullopt;
        }))
        return *refused;
    json results = json::array();
    int set = 0, failed = 0;
    const std::string who = c.Who(kSync);
    for (shell::HostNode* node : nodes) {
        json r = {{"node", node->id}, {"name", node->node->Name()}};
        // A node without a clock is counted as failed and the rest go on. The answer is a 200 even
        // when some nodes failed, so a client has to look at "failed" or at each node's "ok".
        if (!IsRx4(*node)) {
            r["ok"] = false;
            r["result"] = "not an RX4_2c: it has no clock to set";
        } else {
            // Read once per node and used for both the record and "pcTime", so that the time shown
            // is the time sent.
            const std::tm pc = pcclock::Now();
            const sim::Bytes record = shell::TimeSetRecord(pc);
            std::string failure;
            const bool ok = node->channel->Write(who.c_str(), rx4_2c::nv::kTimeSet, record, false, &failure);
            char when[32];
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &pc);
            r["ok"] = ok;
            r["pcTime"] = when;
            r["hex"] = shell::HexOf(record);
            r["result"] = ok ? "set" : failure;
        }
        (r["ok"].get<bool>() ? set : failed)++;
        results.push_back(std::move(r));
    }
    // Called once for the whole run, after the last node.
    if (s.site->changed_) s.site->changed_();
    return JsonOk({{"set", set}, {"failed", failed}, {"nodes", std::move(results)}});
}

HttpResult SiteApi::Job(const Services& s, const Call& c) {
    return s.site->JobRoute(c.number, c.method);
}

HttpResult SiteApi::AuditLog(const Services& s, const Call& c) {
    return s.site->LogRoute(c);
}

HttpResult SiteApi::Trend(const Services& s, const Call& c) {
    return s.site->TrendRoute(*c.node, c.query);
}

bool SiteApi::HasJob(int id) {
    std::lock_guard lock(mutex_);
    return jobs_.count(id) != 0;
}

HttpResult SiteApi::StartApply(const std::string& body, const std::string& who) {
    auto job = std::make_shared<ApplyJob>();
    // CheckApply gives a default result when it accepts the body, so anything but 200 here is a
    // refusal to pass on.
    if (HttpResult refused = CheckApply(body, *job); refused.status != 200) return refused;
    // One open sheet among the nodes refuses the whole apply before a job exists, so there is
    // nothing to take back.
    for (int id : job->nodes) {
        // Asked again when the job reaches the node: a sheet opened meanwhile has the node skipped.
        if (app_.Writers().SheetOpen(id))
            return Error(409, "apply is refused: " + SheetOpen(*app_.FindNode(id)));
    }
    job->who = who;
    return Launch(job, "the apply");
}

// Turns the body into a job without writing or starting anything. values is what goes to all the
// nodes, own what the table gives to single ones; both must be filled before add runs, because it
// counts a node's values through ValuesOf.
HttpResult SiteApi::CheckApply(const std::string& body, ApplyJob& out) {
    const json j = json::parse(body, nullptr, false);
    const bool table = j.is_object() && j.contains("table");
    // A backup needs "nodes", as it names no targets itself; a table brings its own, so there
    // "nodes" may be missing. Each key is tested with contains before it is indexed, since [] on a
    // const json must not be given a missing key.
    if (!j.is_object() || (!j.contains("backup") && !table) ||
        (j.contains("backup") && (!j.contains("nodes") || !j["nodes"].is_array())) ||
        (j.contains("nodes") && !j["nodes"].is_array()))
        return Error(
            400,
            "apply takes {\"backup\": a backup, \"nodes\": [node ids], and \"nvs\" or \"groups\"}, "
            "or a table of values per node: {\"table\": {\"nv\": an NV, \"text\": rows \"node,value\"}}");
    ApplyJob* const job = &out;
    std::string why;
    shell::Backup backup;
    if (j.contains("backup")) {
        if (!shell::ParseBackup(j["backup"], backup, why)) return Error(400, "the backup is refused: " + why);
        if (HttpResult error; !BackupValues(j, backup, job->values, error)) return error;
    } else if (j.contains("nvs") || j.contains("groups")) {
        return Error(400, "\"nvs\" and \"groups\" pick NVs of a backup, and there is none");
    }
    if (table) {
        if (HttpResult error; !TableValues(j["table"], job->own, error)) return error;
    }
    const auto add = [&](shell::HostNode& node) -> std::optional<HttpResult> {
        // Without a backup there is no program ID to compare, so a job from a table alone skips
        // this test and relies on the next one.
        if (!backup.values.empty()) {
            if (std::string misfit = Fits(backup, node); !misfit.empty())
                return Error(409, "apply is refused: " + misfit);
        }
        if (job->own.count(node.id) != 0 && !IsRx4(node))
            return Error(409, "apply is refused: node " + std::to_string(node.id) + " is not an RX4_2c");
        job->nodes.push_back(node.id);
        // Fixes the total that the node's progress is measured against, before any step runs.
        job->state[node.id].total = job->ValuesOf(node.id).size();
        return std::nullopt;
    };
    if (auto refused = TakeNodes(
            app_, j.value("nodes", json::array()), [&](shell::HostNode& node) -> std::optional<HttpResult> {
                // With a table alone, a node named but not in the table would be a job step with
                // nothing to write, so it is refused as a likely mistake.
                if (job->values.empty() && job->own.count(node.id) == 0)
                    return Error(400, "node " + std::to_string(node.id) + " has no row in the table");
                return add(node);
            }))
        return *refused;
    // The table's nodes that "nodes" does not name come after those it does, in the order of their ids.
    for (const auto& [id, values] : job->own) {
        // Nodes already added through "nodes" are passed over; adding one again would write it
        // twice and count it twice in the job.
        if (std::find(job->nodes.begin(), job->nodes.end(), id) != job->nodes.end()) continue;
        if (auto error = add(*app_.FindNode(id))) return *error;
    }
    if (job->nodes.empty()) return Error(400, "no nodes to apply to");
    // Eight nodes at a time unless the body asks for another number from 1 to 64. Launch lowers it
    // further when there are fewer nodes.
    job->parallel = 8;
    if (j.contains("parallel") && !shell::ReadNumber(j["parallel"], "parallel", {1, 64}, job->parallel, why))
        return Error(400, why);
    return {};
}

bool SiteApi::BackupValues(const json& j, const shell::Backup& backup, std::map<int, sim::Bytes>& out,
                           HttpResult& error) {
    std::string why;
    // Which NVs: all of the backup, the NVs named, or the NVs of the groups named. A list that is there
    // names something: an empty one is a mistake, not "all".
    std::set<int> wanted;
    for (const char* list : {"nvs", "groups"}) {
        if (!j.contains(list)) continue;
        // list is a char pointer, so the message compares it through std::string to test the text
        // and not the address.
        if (!j[list].is_array()) {
            error = Error(400, std::string("\"") + list + "\" must be a list of " +
                                   (list == std::string("nvs") ? "NV indices" : "group names"));
            return false;
        }
        if (j[list].empty()) {
            error =
                Error(400, std::string("\"") + list +
                               "\" is empty: name what to apply, or leave it out to apply the whole backup");
            return false;
        }
    }
    if (j.contains("nvs")) {
        for (const json& i : j["nvs"]) {
            int index = 0;
            if (!shell::ReadNumber(i, "nvs", {}, index, why)) {
                error = Error(400, why);
                return false;
            }
            // An NV asked for by number must be in the backup. The groups below are less strict:
            // those of their NVs that the backup lacks are passed over.
            if (backup.values.count(index) == 0) {
                error = Error(400, "NV " + std::to_string(index) + " is not in the backup");
                return false;
            }
            wanted.insert(index);
        }
    }
    if (j.contains("groups")) {
        for (const json& g : j["groups"]) {
            const auto& groups = sim::Rx4NvGroups();
            // is_string comes first because get<std::string> throws on any other type; a number in
            // the list thus ends as an unknown group.
            auto it = std::find_if(groups.begin(), groups.end(), [&](const sim::NvGroup& x) {
                return g.is_string() && g.get<std::string>() == x.name;
            });
            if (it == groups.end()) {
                error = Error(400, "unknown group " + shell::Echo(JsonText(g)) +
                                       "; use calendars, temperature, actions, alarm or lux");
                return false;
            }
            // Numbers and groups add up: "nvs" [35] with a group gives NV 35 and the group's NVs,
            // and an NV named by both is taken once.
            wanted.insert(it->indices.begin(), it->indices.end());
        }
    }
    // An empty set selects the whole backup, which is why empty lists were refused above. The loop
    // runs over the backup, so whatever it does not hold cannot get into the job.
    for (const auto& [index, value] : backup.values) {
        if (wanted.empty() || wanted.count(index)) out[index] = value;
    }
    // Reached with a backup that holds no values, or with groups of which it holds no NV.
    if (out.empty()) {
        error = Error(400, "nothing to apply");
        return false;
    }
    return true;
}

// Reads rows of "node,value" into values per node. A table sets one NV, so each node it names gets
// one entry in out.
bool SiteApi::TableValues(const json& t, std::map<int, std::map<int, sim::Bytes>>& out, HttpResult& error) {
    std::string why;
    int index = 0;
    if (!t.is_object() || !t.contains("nv") || !t.contains("text") || !t["text"].is_string()) {
        error = Error(400, "a table is {\"nv\": the NV it sets, \"text\": rows \"node,value\"}");
        return false;
    }
    if (!shell::ReadNumber(t["nv"], "nv", {}, index, why)) {
        error = Error(400, why);
        return false;
    }
    const shell::RoomSetting* setting = shell::RoomSettingOf(index);
    // Only the NVs listed in RoomSettings can be set by a table; the refusal lists them so that
    // the user can pick one.
    if (setting == nullptr) {
        std::string names;
        for (const shell::RoomSetting& s : shell::RoomSettings())
            names += (names.empty() ? "" : ", ") + std::to_string(s.nv) + " (" + s.name + ")";
        error = Error(400, "a table cannot set NV " + std::to_string(index) + "; it sets NV " + names);
        return false;
    }
    // A row names a node by its name as the node list shows it, else by its number.
    std::map<std::string, int, std::less<>> byName;
    // emplace keeps the first entry, so when two nodes share a name, the name means the one that
    // comes first in Nodes().
    for (const shell::HostNode& n : app_.Nodes()) byName.emplace(n.node->Name(), n.id);
    const auto nodeNamed = [this, &byName](std::string_view name) {
        // The name is tried before the number: with a node named "7", the text 7 means that node,
        // even if another has the id 7. Numbers start at 1, which leaves 0 free to say that there
        // is no such node.
        if (const auto it = byName.find(name); it != byName.end()) return it->second;
        const auto id = shell::NumberOf(name, {1, std::numeric_limits<int>::max()});
        return id && app_.FindNode(static_cast<int>(*id)) != nullptr ? static_cast<int>(*id) : 0;
    };
    std::map<int, sim::Bytes> values;
    if (!shell::ReadValueTable(t["text"].get<std::string>(), *setting, nodeNamed, values, why)) {
        error = Error(400, "the table is refused: " + why);
        return false;
    }
    // Moved into out once the whole table has been read, so a refused table leaves out as it was.
    for (auto& [node, bytes] : values) out[node][index] = std::move(bytes);
    return true;
}

// Comes from the same list TableValues checks against, so a client that offers these fields does
// not ask for an NV the table refuses.
HttpResult SiteApi::Fields(const Services&, const Call&) {
    json fields = json::array();
    for (const shell::RoomSetting& s : shell::RoomSettings())
        fields.push_back(
            {{"nv", s.nv}, {"name", s.name}, {"unit", s.unit}, {"lowest", s.lowest}, {"highest", s.highest}});
    return JsonOk({{"fields", fields}});
}

HttpResult SiteApi::Retry(const Services& s, const Call& c) {
    return s.site->RetryJob(c.number, c.Who("apply"));
}

// Builds a new job from what an old one left undone; the old one stays as it is. Checks that fail
// leave nothing behind, since the new job is not listed before Launch.
HttpResult SiteApi::RetryJob(int id, const std::string& who) {
    const std::shared_ptr<ApplyJob> old = FindJob(id);
    if (!old) return Error(404, "no job " + std::to_string(id));
    // The same NVs, the same number of nodes at a time, to every node the job did not write and verify:
    // those that failed, were left part-written or not started by a cancel, or skipped for an open sheet.
    auto job = std::make_shared<ApplyJob>();
    {
        // Held while the old job's states are copied and released before Launch takes mutex_.
        std::lock_guard lock(old->mutex);
        if (!old->finished)
            return Error(409, "job " + std::to_string(id) + " is still running: cancel it or let it finish");
        // An undo is asked again as an undo, and a backup of the site taken anew: neither writes values.
        if (old->kind == "undo" || old->kind == "backup")
            return Error(
                409, "job " + std::to_string(id) + " is " +
                         (old->kind == "undo" ? "an undo: undo job " + std::to_string(old->undoOf) + " again"
                                              : "a backup of the site: back the site up again"));
        // The kind is kept, so the retry of a restore is listed as a restore, though its writes
        // are logged under "apply".
        job->kind = old->kind;
        job->values = old->values;
        job->parallel = old->parallel;
        for (int node : old->nodes) {
            const ApplyJob::NodeState& st = old->state[node];
            if (!st.skipped && st.report.Success()) continue;
            job->nodes.push_back(node);
            // Values from a table belong to one node and go along with it; those meant for all
            // nodes were copied above.
            if (const auto own = old->own.find(node); own != old->own.end()) job->own[node] = own->second;
            // The new job counts from zero and writes all of a node's values again, including
            // those the old job had already written.
            job->state[node].total = job->ValuesOf(node).size();
        }
    }
    if (job->nodes.empty())
        return Error(409, "job " + std::to_string(id) + " wrote and verified every node: nothing to retry");
    // The same test as for a new apply: one open sheet refuses the retry as a whole.
    for (int node : job->nodes) {
        if (app_.Writers().SheetOpen(node))
            return Error(409, "the retry is refused: " + SheetOpen(*app_.FindNode(node)));
    }
    job->retryOf = id;
    job->who = who;
    return Launch(job, "the retry");
}

HttpResult SiteApi::Launch(const std::shared_ptr<ApplyJob>& job, const char* what) {
    job->time = app_.Clock().WallMillis();
    // The job's nodes go through the pool as steps, one node each: parallel chains of steps, each of which
    // queues its next step behind whatever else waits, so that a job has at most parallel nodes under way
    // and never keeps the workers from other work.
    const int chains = std::min<int>(job->parallel, static_cast<int>(job->nodes.size()));
    // Set before anything is queued: a step may run at once on another thread, and the chain that
    // brings this to 0 ends the job.
    job->running = chains;
    {
        std::lock_guard lock(mutex_);
        // Listed before the steps are queued, so that a job which ends quickly is already in jobs_
        // when Finished counts and trims the list. If the executor refuses, the entry is removed
        // and its number is not used again.
        job->id = nextJob_++;
        jobs_[job->id] = job;
    }
    std::vector<shell::Executor::Task> steps;
    for (int c = 0; c < chains; ++c) steps.push_back([this, job] { ApplyStep(job); });
    // Removing the job on a refusal is right only if none of the steps was queued: TrySubmit has
    // to take them all or none.
    if (!executor_.TrySubmit(std::move(steps))) {
        std::lock_guard lock(mutex_);
        jobs_.erase(job->id);
        return Busy(what);
    }
    if (job->retryOf == 0) return JsonOk({{"job", job->id}});
    return JsonOk({{"job", job->id}, {"retryOf", job->retryOf}, {"nodes", job->nodes}});
}

void SiteApi::ApplyStep(const std::shared_ptr<ApplyJob>& job) {
    // Takes the next index for this chain. Another chain may have taken the last node between the
    // test at the end of a step and this line; the step then does no work and goes on to end its
    // chain.
    if (const std::size_t i = job->next++; i < job->nodes.size()) {
        const int id = job->nodes[i];
        {
            std::lock_guard lock(job->mutex);
            job->state[id].step = ApplyJob::Step::Running;
        }
        // A backup only reads, so it neither needs the node held against its sheet nor tells
        // changed_ of anything.
        if (job->kind == "backup") {
            BackupStep(*job, id);
        } else {
            // A node the job reaches after a cancel is not started: it is not even taken from its sheet.
            const bool cancelled = job->cancel;
            // Holds the node from here to the end of this branch, so its sheet cannot open between
            // the check and the last write. It stays empty for a cancelled job.
            std::optional<shell::JobOnNode> hold;
            if (!cancelled) hold.emplace(app_.Writers(), id);
            // An undo that was cancelled or found the sheet open goes to the other branch, which
            // then writes nothing and records why.
            if (job->kind == "undo" && hold && hold->Held()) {
                UndoStep(*job, id);
            } else {
                shell::WriteReport report;
                const std::map<int, sim::Bytes> values = job->ValuesOf(id);
                // job->mutex must not be held across the write: the callback takes it for each NV
                // it counts, and JobJson needs it to show progress meanwhile.
                if (hold && hold->Held()) {
                    // The node's count is of the NVs tried, so that its bar stops where a failure or a
                    // cancel left it.
                    report = shell::WriteVerified(*app_.FindNode(id)->channel, job->who.c_str(), values,
                                                  &job->cancel, [&](const shell::NvResult& r) {
                                                      if (r.outcome == shell::NvOutcome::NotWritten) return;
                                                      std::lock_guard lock(job->mutex);
                                                      ++job->state[id].done;
                                                  });
                } else {
                    // Lists each NV as not written, so that the report still names them all. done
                    // stays at 0, and the node's bar stays empty.
                    for (const auto& [index, value] : values)
                        report.results.push_back({index, shell::NvOutcome::NotWritten, {}});
                    report.cancelled = cancelled;
                }
                std::lock_guard lock(job->mutex);
                // A cancelled job has no hold, so the test of cancelled must come first. The node
                // then counts as not started, not as skipped.
                job->state[id].skipped = !cancelled && !hold->Held();
                job->state[id].report = std::move(report);
            }
            if (changed_) changed_();
        }
        // Set after the report is stored. JobJson reads a report only at this step, so it does not
        // show one that is half made.
        std::lock_guard lock(job->mutex);
        job->state[id].step = ApplyJob::Step::Done;
    }
    // The next node goes back through the executor's queue instead of a loop here. A chain that
    // finds no node left ends, and the last one to end, with running at 0, finishes the job once.
    if (job->next < job->nodes.size())
        executor_.Follow([this, job] { ApplyStep(job); });
    else if (--job->running == 0)
        Finished(job);
}

void SiteApi::Finished(const std::shared_ptr<ApplyJob>& job) {
    {
        std::lock_guard lock(job->mutex);
        job->finished = true;
    }
    // Called with neither mutex held, as the block above has released the job's and the list's is
    // locked below.
    if (job->kind == "undo") UndoFinished(*job);
    // The oldest finished jobs go beyond the last kKeptJobs; jobs still running all stay.
    std::lock_guard lock(mutex_);
    // Jobs are listed by rising id, so the walk from the front drops the oldest. With two finished
    // jobs too many, the two lowest finished ids go and a running job between them is stepped
    // over. Erasing drops the list's pointer only; a request still reading the job keeps it alive.
    std::size_t finished = 0;
    for (const auto& [id, j] : jobs_) finished += j->finished ? 1 : 0;
    for (auto it = jobs_.begin(); it != jobs_.end() && finished > kKeptJobs;) {
        if (it->second->finished) {
            it = jobs_.erase(it);
            --finished;
        } else {
            ++it;
        }
    }
}

HttpResult SiteApi::JobRoute(int id, const std::string& method) {
    std::shared_ptr<ApplyJob> job = FindJob(id);
    if (!job) return Error(404, "no job " + std::to_string(id));
    // A DELETE asks the job to stop and does not wait: the answer shows the job as it is now,
    // perhaps with nodes still being written. Nodes already written keep their new values.
    if (method == "DELETE") {
        // Finished sets its flag under the same mutex, so a job cannot end between this test and
        // the cancel. The lock ends with the block, before JobJson takes it again.
        std::lock_guard lock(job->mutex);
        if (job->finished)
            return Error(409, "job " + std::to_string(id) + " has finished: nothing to cancel");
        job->cancel = true;
    }
    return JsonOk(JobJson(*job, true));
}

// Gives a shared pointer, so the caller can go on using the job after mutex_ is released, even if
// it is dropped from the list meanwhile.
std::shared_ptr<SiteApi::ApplyJob> SiteApi::FindJob(int id) {
    std::lock_guard lock(mutex_);
    const auto it = jobs_.find(id);
    return it != jobs_.end() ? it->second : nullptr;
}

// Locks the job for the whole of the answer, so its counts and its nodes are from one moment. The
// caller must not hold the job's mutex.
json SiteApi::JobJson(ApplyJob& job, bool withNodes) {
    std::lock_guard lock(job.mutex);
    json nodes = json::array();
    // The counts can add up to less than the number of nodes: those still waiting or running, and
    // those a cancel left unstarted, are in none of verified, failed and skipped.
    std::size_t done = 0, total = 0, verified = 0, failed = 0, skipped = 0;
    for (int nodeId : job.nodes) {
        const ApplyJob::NodeState& s = job.state[nodeId];
        done += s.done;
        total += s.total;
        json n = {{"node", nodeId},
                  {"name", app_.FindNode(nodeId)->node->Name()},
                  {"state", ApplyJob::kStepNames[static_cast<int>(s.step)]},
                  {"done", s.done},
                  {"total", s.total}};
        // Outcomes are given only for nodes that are done; for the others a client sees just the
        // state and the progress.
        if (s.step == ApplyJob::Step::Done) {
            if (job.kind == "backup") {
                n["success"] = !s.failed;
                if (!s.failed) n["backup"] = s.backup;
            } else {
                const json r = shell::ReportJson(s.report);
                n["success"] = !s.failed && r["success"].get<bool>();
                n["nvs"] = r["nvs"];
                n["written"] = s.report.Written();
                n["partWritten"] = s.report.PartWritten();
            }
            // The order of these tests matters: a skipped node has a report in which nothing was
            // written, and would otherwise pass for one that was not started.
            if (s.skipped) {
                n["result"] = "skipped: its sheet is open";
                ++skipped;
            } else if (s.failed || job.kind == "backup") {
                // An undo refused, or a node's backup: its step says what became of it.
                (s.failed ? failed : verified) += 1;
                n["result"] = s.result;
                if (s.failed) n["reason"] = s.result;
            } else if (!s.report.Started()) {
                // Cancelled before the job reached it: the node holds what it held.
                n["result"] = "not started";
            } else {
                (s.report.Success() ? verified : failed) += 1;
                n["result"] = NodeResult(s.report);
                if (!s.report.Success()) n["reason"] = s.report.Reason();
            }
        }
        // The loop runs for the short form too, because the totals come from it; only the details
        // per node are left out.
        if (withNodes) nodes.push_back(std::move(n));
    }
    // A success is every node written and verified: a node skipped was not written, though it did not
    // fail.
    const bool success = job.finished && failed == 0 && verified == job.nodes.size();
    json j = {{"job", job.id},
              {"kind", job.kind},
              {"time", job.time},
              {"finished", job.finished.load()},
              {"cancelled", job.cancel.load()},
              {"success", success},
              {"done", done},
              {"total", total},
              {"verified", verified},
              {"failed", failed},
              {"skipped", skipped},
              {"parallel", job.parallel}};
    // In these links to other jobs, 0 means that there is none, and the key is left out.
    if (job.retryOf != 0) j["retryOf"] = job.retryOf;
    if (job.undoOf != 0) {
        j["undoOf"] = job.undoOf;
        j["title"] = "undo of job " + std::to_string(job.undoOf);
    }
    if (job.undoneBy != 0) j["undoneBy"] = job.undoneBy;
    if (job.undoing > 0) j["undoing"] = job.undoing;
    if (!job.undone.empty()) j["undone"] = job.undone;
    // "nodes" has two forms: an object per node when one job is asked for, plain ids in the list
    // of jobs.
    if (withNodes)
        j["nodes"] = std::move(nodes);
    else
        j["nodes"] = job.nodes;
    return j;
}

HttpResult SiteApi::Jobs(const Services& s, const Call&) {
    std::vector<std::shared_ptr<ApplyJob>> jobs;
    {
        std::lock_guard lock(s.site->mutex_);
        // From the highest id down, so the newest job comes first. The pointers are copied under
        // the lock and the answers made after it, which keeps other requests from waiting for the
        // list to be written.
        for (auto it = s.site->jobs_.rbegin(); it != s.site->jobs_.rend(); ++it) jobs.push_back(it->second);
    }
    json list = json::array();
    for (const auto& job : jobs) list.push_back(s.site->JobJson(*job, false));
    return JsonOk(list);
}

HttpResult SiteApi::LogRoute(const Call& r) {
    shell::AuditLog* log = app_.Audit();
    if (log == nullptr) return Error(404, "this host keeps no audit log");
    constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
    shell::AuditQuery q;
    bool csv = false;
    std::optional<std::int64_t> limit;
    for (const auto& [key, value] : r.query.Last()) {
        // An empty value filters nothing, failures= included.
        if (value.empty()) continue;
        std::string why;
        std::int64_t n = 0;
        if (key == "node" || key == "nv") {
            if (!shell::ReadNumber(value, key, {}, n, why)) return Error(400, why);
            (key == "node" ? q.node : q.nv) = static_cast<int>(n);
        } else if (key == "since" || key == "before" || key == "after" || key == "limit") {
            // A time may be 0, but an id to start below and a limit are at least 1, so limit=0 is
            // refused and does not mean "no limit".
            if (!shell::ReadNumber(value, key, {key == "since" || key == "after" ? 0 : 1, kLatest}, n, why))
                return Error(400, why);
            (key == "since" ? q.since : key == "before" ? q.before : key == "after" ? q.after : limit) = n;
        } else if (key == "from" || key == "to") {
            // A range of times, both ends in: from is another name for since, to the newest time taken.
            if (!shell::ReadNumber(value, key, {0, kLatest}, n, why))
                return Error(400, why + " (a time in milliseconds since 1970)");
            (key == "from" ? q.since : q.until) = n;
        } else if (key == "siteFrom" || key == "siteTo") {
            // The same of the site's time, which the trends beside the entries are stamped with.
            if (!shell::ReadNumber(value, key,
                                   {std::numeric_limits<std::int64_t>::min() / 2,
                                    std::numeric_limits<std::int64_t>::max() / 2},
                                   n, why))
                return Error(400, why + " (a time of the site in milliseconds since 1970)");
            (key == "siteFrom" ? q.siteFrom : q.siteTo) = n;
        } else if (key == "op") {
            if (value != "read" && value != "write") return Error(400, "\"op\" is read or write");
            q.op = value;
        } else if (key == "who") {
            q.who = value;
        } else if (key == "user") {
            q.user = value;
        } else if (key == "failures") {
            // Any value but 0 and false turns the filter on: failures=1 and failures=yes do the
            // same.
            q.failuresOnly = value != "0" && value != "false";
        } else if (key == "format") {
            if (value != "csv" && value != "json") return Error(400, "\"format\" is csv or json");
            csv = value == "csv";
        } else {
            return Error(400,
                         "unknown filter \"" + shell::Echo(key) +
                             "\"; use node, nv, op, who, user, from, to, since, before, after, siteFrom, "
                             "siteTo, failures, limit, format");
        }
    }
    // "since" and "from" fill the same field, so the test covers both spellings. Equal ends pass,
    // as the range includes them.
    if (q.since && q.until && *q.since > *q.until)
        return Error(400, "the range is reversed: \"from\" is after \"to\"");
    // A page holds at most kMaxPage entries, a CSV export a full page unless asked for fewer: the header
    // names where the next page begins.
    q.limit = static_cast<int>(std::min<std::int64_t>(
        limit.value_or(csv ? shell::AuditLog::kMaxPage : q.limit), shell::AuditLog::kMaxPage));
    // The callback lets a long search end early once the client has gone.
    const shell::AuditPage page = log->Page(q, [&r] { return r.Gone(); });
    // Asked again before the page is used: a stopped search may have found only part of the
    // entries.
    if (r.Gone()) return Error(503, "the query was stopped: its connection closed");
    if (!page.error.empty()) return Error(500, page.error);
    HttpResult out;
    if (csv) {
        out = {200, shell::AuditLog::Csv(page.entries), "text/csv; charset=utf-8"};
    } else {
        json list = json::array();
        for (const shell::AuditEntry& e : page.entries) list.push_back(EntryJson(e));
        out = JsonOk(list);
    }
    // The id of the last entry on this page, for the client to send back as "before". It reads the
    // last entry, so more must not be set on an empty page.
    if (page.more) out.headers.emplace_back("X-Next-Before", std::to_string(page.entries.back().id));
    return out;
}

HttpResult SiteApi::TrendRoute(shell::HostNode& node, const Query& query) {
    constexpr long long kDay = 24LL * 60 * 60 * 1000;
    // Read once, so that "now" and a "to" left out are the same instant in the answer.
    const std::int64_t now = app_.Clock().WallMillis();
    std::optional<long long> from, to;
    bool csv = false;
    for (const auto& [key, value] : query.Last()) {
        if (key == "from" || key == "to") {
            std::int64_t n = 0;
            std::string why;
            if (!shell::ReadNumber(value, key,
                                   {std::numeric_limits<std::int64_t>::min() / 2,
                                    std::numeric_limits<std::int64_t>::max() / 2},
                                   n, why))
                return Error(400, why + " (a time in milliseconds since 1970)");
            (key == "from" ? from : to) = n;
        } else if (key == "format") {
            if (value != "csv" && value != "json") return Error(400, "\"format\" is csv or json");
            csv = value == "csv";
        } else {
            return Error(400, "unknown parameter \"" + shell::Echo(key) + "\"; use from, to, format");
        }
    }
    // Order matters: "from" is counted back from "to", so "to" is settled first. With only "to"
    // given, the range is the 24 hours (86,400,000 ms) before it. Values were held to half the
    // 64-bit range above, so the subtraction cannot overflow.
    if (!to) to = now;
    if (!from) from = *to - kDay;
    // Also refuses a "from" later than now when "to" is left out.
    if (*from > *to) return Error(400, "the range is reversed: \"from\" is after \"to\"");
    shell::TrendStore* store = app_.Trends();
    std::string error;
    const std::vector<shell::TrendRow> rows = store != nullptr && IsRx4(node)
                                                  ? store->Query(node.id, *from, *to, error)
                                                  : std::vector<shell::TrendRow>{};
    // A host without a trend store, or a node of another kind, leaves error empty and gets a
    // normal answer with no rows.
    if (!error.empty()) return Error(500, error);
    if (csv) {
        HttpResult r{200, TrendCsv(rows), "text/csv; charset=utf-8"};
        r.headers.push_back({"Content-Disposition",
                             "attachment; filename=\"node-" + std::to_string(node.id) + "-trend.csv\""});
        return r;
    }
    // Put together by hand because TrendJson gives ready text; passing that many values through a
    // json object would build each of them first.
    std::string out = R"({"node":)";
    AppendNumber(out, node.id);
    out += R"(,"interval":)";
    AppendNumber(out, app_.SampleInterval());
    // The last sampling round took longer than the interval, so the samples are further apart.
    out += app_.Sampling().Get().behind ? R"(,"behind":true)" : R"(,"behind":false)";
    // Goes through json because the speed need not be a whole number, and dump writes it in valid
    // form.
    out += R"(,"speed":)" + json(app_.Clock().Speed()).dump();
    out += R"(,"now":)";
    AppendNumber(out, now);
    out += R"(,"from":)";
    AppendNumber(out, *from);
    out += R"(,"to":)";
    AppendNumber(out, *to);
    // TrendJson starts with its first key, so the comma before it and the closing brace are added
    // here.
    out += ',' + TrendJson(rows) + '}';
    return {200, std::move(out), "application/json"};
}

}  // namespace web
