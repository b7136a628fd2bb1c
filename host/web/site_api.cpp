#include "web/site_api.h"

#include <atomic>
#include <charconv>
#include <nlohmann/json.hpp>
#include <set>

#include "shell/config.h"
#include "shell/hex.h"
#include "shell/week.h"
#include "web/api_parts.h"

namespace web {

using nlohmann::json;

namespace {

bool Number(std::string_view s, long long& out) {
    if (s.empty() || s.size() > 18) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

std::map<std::string, std::string> Query(const std::string& q) {
    std::map<std::string, std::string> out;
    std::string_view rest = q;
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const std::size_t eq = pair.find('=');
        out[std::string(pair.substr(0, eq))] =
            eq == std::string_view::npos ? "" : std::string(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return out;
}

// The node of a path segment, or null.
shell::HostNode* NodeOf(shell::HostApp& app, std::string_view segment) {
    long long id = 0;
    return Number(segment, id) && id > 0 && id < 1000000 ? app.FindNode(static_cast<int>(id)) : nullptr;
}

// The stored values of a node, read through its channel.
bool ReadNode(shell::HostNode& node, const char* who, shell::Backup& out, HttpResult& error) {
    std::string why;
    if (shell::TakeBackup(*node.channel, who, out, why)) return true;
    error = Error(node.channel->Offline() ? 502 : 409, why);
    return false;
}

// A backup fits a node: same program ID (lengths are checked as it is parsed).
std::string Fits(const shell::Backup& b, shell::HostNode& node) {
    if (b.programId != node.node->ProgramId())
        return "the backup is of program ID " + b.programId + ", node " + std::to_string(node.id) + " (\"" +
               node.node->Name() + "\") of " + node.node->ProgramId();
    return {};
}

json EntryJson(const shell::AuditEntry& e) {
    json j = {{"id", e.id},          {"time", e.time},
              {"node", e.node},      {"who", e.who},
              {"op", e.op},          {"nv", e.nv},
              {"length", e.length},  {"result", e.result},
              {"ok", e.result == 0}, {"hex", shell::HexOf(e.bytes)}};
    if (e.before) j["before"] = shell::HexOf(*e.before);
    return j;
}

// A stored trend value in its unit, the shortest text that reads back as it.
void AppendValue(std::string& out, std::size_t column, const std::optional<std::int64_t>& v,
                 const char* none) {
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
    out += R"(],"data":[[)";
    out.reserve(out.size() + rows.size() * (shell::kTrendColumns + 1) * 8);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out += ',';
        AppendNumber(out, rows[i].time);
    }
    out += ']';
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

std::string TrendCsv(const std::vector<shell::TrendRow>& rows) {
    std::string out = "time";
    for (const char* c : shell::kTrendColumnNames) out += std::string(",") + c;
    out += "\r\n";
    for (const shell::TrendRow& r : rows) {
        out += shell::IsoTime(r.time);
        for (std::size_t c = 0; c < shell::kTrendColumns; ++c) {
            out += ',';
            AppendValue(out, c, r.values[c], "");
        }
        out += "\r\n";
    }
    return out;
}

bool IsRx4(const shell::HostNode& node) {
    return node.node->ProgramId() == sim::kRx4ProgramId;
}

// The node's calendars, their status and its clock, read through its channel.
HttpResult WeekRoute(shell::HostNode& node) {
    namespace nv = rx4_2c::nv;
    const std::vector<int> reads = {nv::kSchedule1, nv::kSchedule2, nv::kCalendar1Status,
                                    nv::kCalendar2Status, nv::kNodeClock};
    const auto v = node.channel->ReadMany(shell::AuditLog::kSampling, reads);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (v[i] && (i < 2 || i == 4 || v[i]->size() == 2)) continue;
        return Error(502, node.channel->Offline() ? "node " + std::to_string(node.id) + " does not answer"
                                                  : "node " + std::to_string(node.id) + ": the read of NV " +
                                                        std::to_string(reads[i]) + " failed");
    }
    const auto status = [](const sim::Bytes& b) { return (b[0] << 8) | b[1]; };
    const std::optional<json> week = shell::WeekJson(*v[0], *v[1], status(*v[2]), status(*v[3]), *v[4]);
    if (!week) return Error(502, "node " + std::to_string(node.id) + " gave a record of the wrong length");
    return JsonOk(*week);
}

}  // namespace

struct SiteApi::Job {
    int id = 0;
    std::vector<int> nodes;
    std::map<int, sim::Bytes> values;
    int parallel = 1;
    std::atomic<bool> cancel{false};
    std::atomic<std::size_t> next{0};
    std::atomic<int> running{0};
    std::mutex mutex;
    struct NodeState {
        std::string state = "waiting";  // waiting, running, done
        std::size_t done = 0;           // NVs dealt with
        shell::WriteReport report;
    };
    std::map<int, NodeState> state;
    bool finished = false;
};

SiteApi::SiteApi(shell::HostApp& app, std::function<void()> changed)
    : app_(app), changed_(std::move(changed)) {}

SiteApi::~SiteApi() {
    std::vector<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, job] : jobs_) job->cancel = true;
        workers.swap(workers_);
    }
    for (Worker& w : workers) w.thread.join();
}

void SiteApi::Spawn(std::function<void()> work) {
    std::vector<Worker> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto w = workers_.begin(); w != workers_.end();) {
            if (w->done->load()) {
                finished.push_back(std::move(*w));
                w = workers_.erase(w);
            } else {
                ++w;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back({std::thread([work = std::move(work), done] {
                                work();
                                *done = true;
                            }),
                            done});
    }
    for (Worker& w : finished) w.thread.join();
}

bool SiteApi::Handles(const ApiRequest& r) const {
    const auto parts = PathParts(r.path);
    if (parts.size() < 2 || parts[0] != "api") return false;
    if (parts[1] == "log" || parts[1] == "compare" || parts[1] == "apply" || parts[1] == "jobs" ||
        parts[1] == "activity")
        return true;
    return parts.size() == 4 && parts[1] == "nodes" &&
           (parts[3] == "config" || parts[3] == "compare" || parts[3] == "trend" || parts[3] == "week");
}

void SiteApi::Handle(ApiRequest r, std::function<void(HttpResult)> reply) {
    const auto parts = PathParts(r.path);
    const std::string what(parts[1]);
    if (what == "log") {
        if (r.method != "GET") return reply(Error(405, "the audit log takes GET"));
        // SQLite keeps its own lock; a query of a large log does not hold up the UI thread.
        return Spawn([this, q = r.query, reply] { reply(LogRoute(q)); });
    }
    if (what == "activity") {
        // Answered where the request arrives: the UI thread may be the one waiting for a node.
        if (r.method != "GET") return reply(Error(405, "activity takes GET"));
        return reply(JsonOk({{"transactions", shell::Channel::InFlight()}}));
    }
    if (what == "apply") {
        if (r.method != "POST") return reply(Error(405, "apply takes POST"));
        return reply(StartApply(r.body));
    }
    if (what == "jobs") {
        long long id = 0;
        if (parts.size() != 3 || !Number(parts[2], id)) return reply(Error(404, "no such job"));
        return reply(JobRoute(static_cast<int>(id), r.method));
    }
    if (what == "compare") {
        if (r.method != "GET") return reply(Error(405, "compare takes GET"));
        const auto q = Query(r.query);
        shell::HostNode* a = q.count("a") ? NodeOf(app_, q.at("a")) : nullptr;
        shell::HostNode* b = q.count("b") ? NodeOf(app_, q.at("b")) : nullptr;
        if (a == nullptr || b == nullptr) return reply(Error(404, "compare takes two nodes: ?a=ID&b=ID"));
        return Spawn([a, b, reply] {
            shell::Backup x, y;
            HttpResult error;
            if (!ReadNode(*a, "compare", x, error) || !ReadNode(*b, "compare", y, error)) return reply(error);
            reply(JsonOk({{"a", a->id},
                          {"b", b->id},
                          {"differences", shell::DiffJson(shell::Compare(x.values, y.values))}}));
        });
    }
    shell::HostNode* node = NodeOf(app_, parts[2]);
    if (node == nullptr) return reply(Error(404, "no node " + std::string(parts[2])));
    // A trend may be a week of samples, and the week is read from the node: neither holds up the UI.
    if (parts[3] == "trend") {
        if (r.method != "GET") return reply(Error(405, "a trend takes GET"));
        return Spawn([this, node, q = r.query, reply] { reply(TrendRoute(*node, q)); });
    }
    if (parts[3] == "week") {
        if (r.method != "GET") return reply(Error(405, "the week takes GET"));
        if (!IsRx4(*node))
            return reply(
                Error(404, "node " + std::to_string(node->id) + " is not an RX4_2c: it has no calendars"));
        return Spawn([node, reply] { reply(WeekRoute(*node)); });
    }
    if (parts[3] == "config" && r.method == "GET") {
        return Spawn([node, reply] {
            shell::Backup b;
            HttpResult error;
            if (!ReadNode(*node, "backup", b, error)) return reply(error);
            reply(JsonOk(shell::BackupJson(b)));
        });
    }
    const bool restore = parts[3] == "config" && r.method == "PUT";
    const bool compare = parts[3] == "compare" && r.method == "POST";
    if (!restore && !compare)
        return reply(
            Error(405, parts[3] == "config" ? "a configuration takes GET and PUT" : "compare takes POST"));
    shell::Backup backup;
    std::string why;
    if (!shell::ParseBackup(json::parse(r.body, nullptr, false), backup, why))
        return reply(Error(400, "the backup is refused: " + why));
    if (std::string misfit = Fits(backup, *node); !misfit.empty())
        return reply(Error(409, "the backup is refused: " + misfit));
    Spawn([this, node, backup = std::move(backup), restore, reply] {
        if (restore) {
            const shell::WriteReport report = shell::WriteVerified(*node->channel, "restore", backup.values);
            if (changed_) changed_();
            return reply(JsonOk(shell::ReportJson(report)));
        }
        shell::Backup now;
        HttpResult error;
        if (!ReadNode(*node, "compare", now, error)) return reply(error);
        reply(JsonOk({{"a", node->id},
                      {"b", "backup"},
                      {"differences", shell::DiffJson(shell::Compare(now.values, backup.values))}}));
    });
}

HttpResult SiteApi::StartApply(const std::string& body) {
    const json j = json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("backup") || !j.contains("nodes") || !j["nodes"].is_array())
        return Error(400,
                     "apply takes {\"backup\": a backup, \"nodes\": [node ids], and \"nvs\" or \"groups\"}");
    shell::Backup backup;
    std::string why;
    if (!shell::ParseBackup(j["backup"], backup, why)) return Error(400, "the backup is refused: " + why);
    auto job = std::make_shared<Job>();
    // Which NVs: all of the backup, the NVs named, or the NVs of the groups named.
    std::set<int> wanted;
    if (j.contains("nvs")) {
        if (!j["nvs"].is_array()) return Error(400, "\"nvs\" must be a list of NV indices");
        for (const json& i : j["nvs"]) {
            if (!i.is_number_integer() || backup.values.count(i.get<int>()) == 0)
                return Error(400, "NV " + i.dump() + " is not in the backup");
            wanted.insert(i.get<int>());
        }
    }
    if (j.contains("groups")) {
        if (!j["groups"].is_array()) return Error(400, "\"groups\" must be a list of group names");
        for (const json& g : j["groups"]) {
            const auto& groups = sim::Rx4NvGroups();
            auto it = std::find_if(groups.begin(), groups.end(), [&](const sim::NvGroup& x) {
                return g.is_string() && g.get<std::string>() == x.name;
            });
            if (it == groups.end())
                return Error(
                    400, "unknown group " + g.dump() + "; use calendars, temperature, actions, alarm or lux");
            wanted.insert(it->indices.begin(), it->indices.end());
        }
    }
    for (const auto& [index, value] : backup.values) {
        if (wanted.empty() || wanted.count(index)) job->values[index] = value;
    }
    if (job->values.empty()) return Error(400, "nothing to apply");
    for (const json& n : j["nodes"]) {
        shell::HostNode* node = n.is_number_integer() ? app_.FindNode(n.get<int>()) : nullptr;
        if (node == nullptr) return Error(404, "no node " + n.dump());
        if (std::string misfit = Fits(backup, *node); !misfit.empty())
            return Error(409, "apply is refused: " + misfit);
        if (std::find(job->nodes.begin(), job->nodes.end(), node->id) != job->nodes.end())
            return Error(400, "node " + std::to_string(node->id) + " is named twice");
        job->nodes.push_back(node->id);
        job->state[node->id];
    }
    if (job->nodes.empty()) return Error(400, "no nodes to apply to");
    job->parallel = 8;
    if (j.contains("parallel")) {
        if (!j["parallel"].is_number_integer() || j["parallel"].get<int>() < 1 ||
            j["parallel"].get<int>() > 64)
            return Error(400, "\"parallel\" must be 1 to 64");
        job->parallel = j["parallel"].get<int>();
    }
    const int workers = std::min<int>(job->parallel, static_cast<int>(job->nodes.size()));
    {
        std::lock_guard lock(mutex_);
        job->id = nextJob_++;
        jobs_[job->id] = job;
    }
    job->running = workers;
    for (int w = 0; w < workers; ++w) {
        Spawn([this, job] {
            for (std::size_t i = job->next++; i < job->nodes.size(); i = job->next++) {
                const int id = job->nodes[i];
                {
                    std::lock_guard lock(job->mutex);
                    job->state[id].state = "running";
                }
                shell::WriteReport report =
                    shell::WriteVerified(*app_.FindNode(id)->channel, "apply", job->values, &job->cancel,
                                         [&](const shell::NvResult&) {
                                             std::lock_guard lock(job->mutex);
                                             ++job->state[id].done;
                                         });
                {
                    std::lock_guard lock(job->mutex);
                    job->state[id].state = "done";
                    job->state[id].report = std::move(report);
                }
                if (changed_) changed_();
            }
            if (--job->running == 0) {
                std::lock_guard lock(job->mutex);
                job->finished = true;
            }
        });
    }
    return JsonOk({{"job", job->id}});
}

HttpResult SiteApi::JobRoute(int id, const std::string& method) {
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(mutex_);
        if (auto it = jobs_.find(id); it != jobs_.end()) job = it->second;
    }
    if (!job) return Error(404, "no job " + std::to_string(id));
    if (method == "DELETE") {
        job->cancel = true;
    } else if (method != "GET") {
        return Error(405, "a job takes GET, and DELETE to cancel it");
    }
    std::lock_guard lock(job->mutex);
    json nodes = json::array();
    std::size_t done = 0, verified = 0, failed = 0;
    const std::size_t per = job->values.size();
    for (int nodeId : job->nodes) {
        const Job::NodeState& s = job->state[nodeId];
        done += s.done;
        json n = {{"node", nodeId},
                  {"name", app_.FindNode(nodeId)->node->Name()},
                  {"state", s.state},
                  {"done", s.done},
                  {"total", per}};
        if (s.state == "done") {
            const json r = shell::ReportJson(s.report);
            n["success"] = r["success"];
            n["nvs"] = r["nvs"];
            (s.report.Success() ? verified : failed) += 1;
        }
        nodes.push_back(std::move(n));
    }
    const bool success = job->finished && !job->cancel && failed == 0 && verified == job->nodes.size();
    return JsonOk({{"job", job->id},
                   {"finished", job->finished},
                   {"cancelled", job->cancel.load()},
                   {"success", success},
                   {"done", done},
                   {"total", per * job->nodes.size()},
                   {"verified", verified},
                   {"failed", failed},
                   {"parallel", job->parallel},
                   {"nodes", nodes}});
}

HttpResult SiteApi::LogRoute(const std::string& query) {
    shell::AuditLog* log = app_.Audit();
    if (log == nullptr) return Error(404, "this host keeps no audit log");
    shell::AuditQuery q;
    bool csv = false, limited = false;
    for (const auto& [key, value] : Query(query)) {
        long long n = 0;
        if (value.empty() && key != "failures") continue;
        if (key == "node" || key == "nv" || key == "since" || key == "limit") {
            if (!Number(value, n) || n < 0) return Error(400, "\"" + key + "\" must be a number");
            if (key == "node") q.node = static_cast<int>(n);
            if (key == "nv") q.nv = static_cast<int>(n);
            if (key == "since") q.since = n;
            if (key == "limit") q.limit = static_cast<int>(std::min(n, 200000LL)), limited = true;
        } else if (key == "op") {
            if (value != "read" && value != "write") return Error(400, "\"op\" is read or write");
            q.op = value;
        } else if (key == "who") {
            q.who = value;
        } else if (key == "failures") {
            q.failuresOnly = value != "0" && value != "false";
        } else if (key == "format") {
            if (value != "csv" && value != "json") return Error(400, "\"format\" is csv or json");
            csv = value == "csv";
        } else if (key != "token") {
            return Error(
                400, "unknown filter \"" + key + "\"; use node, nv, op, who, since, failures, limit, format");
        }
    }
    std::string error;
    if (csv) {
        if (!limited) q.limit = static_cast<int>(shell::AuditLog::kDefaultLimit);
        std::string text = log->Csv(q, error);
        if (!error.empty()) return Error(500, error);
        return {200, std::move(text), "text/csv; charset=utf-8"};
    }
    json list = json::array();
    const std::vector<shell::AuditEntry> entries = log->Query(q, error);
    if (!error.empty()) return Error(500, error);
    for (const shell::AuditEntry& e : entries) list.push_back(EntryJson(e));
    return JsonOk(list);
}

HttpResult SiteApi::TrendRoute(shell::HostNode& node, const std::string& query) {
    constexpr long long kDay = 24LL * 60 * 60 * 1000;
    const std::int64_t now = app_.Clock().WallMillis();
    std::optional<long long> from, to;
    bool csv = false;
    for (const auto& [key, value] : Query(query)) {
        long long n = 0;
        if (key == "from" || key == "to") {
            if (!Number(value, n))
                return Error(400, "\"" + key + "\" must be a time in milliseconds since 1970");
            (key == "from" ? from : to) = n;
        } else if (key == "format") {
            if (value != "csv" && value != "json") return Error(400, "\"format\" is csv or json");
            csv = value == "csv";
        } else if (key != "token") {
            return Error(400, "unknown parameter \"" + key + "\"; use from, to, format");
        }
    }
    if (!to) to = now;
    if (!from) from = *to - kDay;
    if (*from > *to) return Error(400, "the range is reversed: \"from\" is after \"to\"");
    shell::TrendStore* store = app_.Trends();
    std::string error;
    const std::vector<shell::TrendRow> rows = store != nullptr && IsRx4(node)
                                                  ? store->Query(node.id, *from, *to, error)
                                                  : std::vector<shell::TrendRow>{};
    if (!error.empty()) return Error(500, error);
    if (csv) {
        HttpResult r{200, TrendCsv(rows), "text/csv; charset=utf-8"};
        r.headers.push_back({"Content-Disposition",
                             "attachment; filename=\"node-" + std::to_string(node.id) + "-trend.csv\""});
        return r;
    }
    std::string out = R"({"node":)";
    AppendNumber(out, node.id);
    out += R"(,"interval":)";
    AppendNumber(out, app_.SampleInterval());
    out += R"(,"speed":)" + json(app_.Clock().Speed()).dump();
    out += R"(,"now":)";
    AppendNumber(out, now);
    out += R"(,"from":)";
    AppendNumber(out, *from);
    out += R"(,"to":)";
    AppendNumber(out, *to);
    out += ',' + TrendJson(rows) + '}';
    return {200, std::move(out), "application/json"};
}

}  // namespace web
