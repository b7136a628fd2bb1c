/*
 * Answers diagnostic requests about nodes in JSON: their stored values, call logs, faults and
 * calendar state. The handlers in diagnostics rely on a call whose node and number are already
 * filled in; they check a body before acting on it and answer with the state read back afterwards.
 * HandleApi reaches handlers through Dispatch, while ReadCallLog pages a log through pointers that
 * TakeCallLogs gathered earlier, without needing the HostApp. The helpers after the namespace turn
 * results and refusals into answers.
 */
#include "web/api.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

#include "shell/hex.h"
#include "shell/input.h"
#include "web/api_parts.h"
#include "web/routes.h"

namespace web {

using nlohmann::json;

namespace {

json NodeJson(shell::HostApp& app, const shell::HostNode& n) {
    json j = {{"id", n.id}, {"name", n.node->Name()}, {"programId", n.node->ProgramId()}};
    // A node without clock offsets has no "clock" key at all, rather than a null one.
    if (const auto c = app.ClockOffsets().Get(n.id))
        j["clock"] = {{"offset", c->offset}, {"pcOffset", c->pcOffset}};
    return j;
}

// A page of the log as a JSON array, written straight into one string: a page of calls is a few dozen
// bytes each, where a JSON tree of them would take ten times that. The keys are in the order the other
// answers have them, and seq is there when the caller pages.
std::string LogJson(const shell::CallLog::Page& page, bool withSeq) {
    std::string out;
    // An estimate of 2 for the brackets and 80 or 68 bytes a record; longer records cost a
    // reallocation, nothing more.
    out.reserve(2 + page.records.size() * (withSeq ? 80 : 68));
    out += '[';
    std::uint64_t seq = page.firstSeq;
    for (const shell::CallRecord& r : page.records) {
        // seq equals firstSeq for the first record alone, so no comma leads the array: with
        // firstSeq 5, the records 6, 7 and so on get one.
        if (seq != page.firstSeq) out += ',';
        out += R"({"hex":")";
        shell::AppendHex(out, std::span(r.data.data(), r.data.size()));
        out += '"';
        if (r.op != shell::CallOp::Name) {
            out += R"(,"index":)";
            AppendNumber(out, r.index);
        }
        out += R"(,"len":)";
        AppendNumber(out, r.len);
        out += R"(,"op":")";
        out += shell::CallOpName(r.op);
        out += R"(","result":)";
        AppendNumber(out, r.result);
        if (withSeq) {
            out += R"(,"seq":)";
            AppendNumber(out, seq);
        }
        out += '}';
        ++seq;
    }
    out += ']';
    return out;
}

// GET of a log: ?after=<seq>&limit=<n> pages it; other parameters are not the log's. When newer calls
// remain, X-Next-After names the last call of this page.
HttpResult LogPage(const shell::CallLog& log, const Query& query) {
    std::uint64_t after = 0, limit = web::kDefaultLogPage;
    // These flags do two jobs: they refuse a parameter given twice, and either of them puts seq
    // into the records.
    bool afterGiven = false, limitGiven = false;
    for (const auto& [name, value] : query.params) {
        std::int64_t n = 0;
        std::string why;
        if (name == "after") {
            // On a repeat ReadNumber is not called and why stays empty, so the message ends at
            // "once" with no reason after it.
            if (afterGiven || !shell::ReadNumber(value, "after", {0, INT64_MAX}, n, why))
                return Error(400, "after= takes the seq of the last call seen, a number, once" +
                                      (why.empty() ? std::string() : ": " + why));
            after = static_cast<std::uint64_t>(n);
            afterGiven = true;
        } else if (name == "limit") {
            if (limitGiven || !shell::ReadNumber(value, "limit",
                                                 {1, static_cast<std::int64_t>(web::kMaxLogPage)}, n, why)) {
                return Error(400, "limit= takes a number of calls from 1 to " +
                                      std::to_string(web::kMaxLogPage) + ", once" +
                                      (why.empty() ? std::string() : ": " + why));
            }
            limit = static_cast<std::uint64_t>(n);
            limitGiven = true;
        }
    }
    const shell::CallLog::Page page = log.Read(after, static_cast<std::size_t>(limit));
    HttpResult r{200, LogJson(page, afterGiven || limitGiven), "application/json"};
    // With firstSeq 11 and 100 records the header says 110, which the caller passes back as after=
    // to get the next page.
    if (page.more)
        r.headers.emplace_back("X-Next-After", std::to_string(page.firstSeq + page.records.size() - 1));
    return r;
}

// "offline" shows only while the node is offline, so that the shape stays what it was for the others.
json FaultsJson(const shell::HostNode& node) {
    const shell::Faults& f = node.link->faults;
    json j = {{"read", f.read}, {"write", f.write}, {"name", f.name}};
    if (node.channel->Offline()) j["offline"] = true;
    return j;
}

}  // namespace

namespace diagnostics {

HttpResult NodeList(const Services& s, const Call&) {
    json list = json::array();
    for (const shell::HostNode& n : s.app->Nodes()) list.push_back(NodeJson(*s.app, n));
    return JsonOk(list);
}

HttpResult Node(const Services& s, const Call& c) {
    return JsonOk(NodeJson(*s.app, *c.node));
}

// GET reads, PUT writes, and what else is routed here releases a held value. The index must be one
// the node has, which has to be settled before the call: info and the result of Read are
// dereferenced as they are.
HttpResult Nv(const Services& s, const Call& c) {
    shell::HostNode& node = *c.node;
    sim::SimNode& sim = *node.node;
    const int index = c.number;
    const sim::NvInfo* info = sim.Has(index);
    const std::string_view method = c.method;
    // Reads the node each time it is called, so the answer to a PUT or a release shows the state
    // after it.
    const auto value = [&] {
        return json{{"index", index}, {"hex", shell::HexOf(*sim.Read(index))}, {"held", sim.IsHeld(index)}};
    };
    // The API's reads and writes go to the node directly (a diagnostic reaches an offline node too), and
    // into the audit log: a stored value's entry in the same commit as the value.
    shell::AuditLog* audit = s.app->Audit();
    const std::string who = c.Who("api");
    if (method == "GET") {
        if (audit != nullptr)
            audit->Add({0, 0, node.id, who, "read", index, info->length, 0, *sim.Read(index), std::nullopt});
        return JsonOk(value());
    }
    if (method == "PUT") {
        // With exceptions off, text that is not JSON parses to a discarded value, which is no
        // object and so ends in the 400 below.
        const json j = json::parse(c.body, nullptr, false);
        if (!j.is_object() || !j.contains("hex") || !j["hex"].is_string()) {
            return Error(400, "the body must be a JSON object with \"hex\", a string of hex digits");
        }
        sim::Bytes bytes;
        if (!shell::ParseHex(j["hex"].get<std::string>(), bytes))
            return Error(400, "\"hex\" must be pairs of hex digits");
        sim::KeepFailure failure;
        sim::WriteRecord record{who};
        const sim::SimNode::PutResult put = sim.Put(index, bytes, &failure, &record);
        // record.kept tells that the entry went in along with the value, so adding it here would
        // log the write twice. A wrong length is not logged as a write. The result is 0 for a
        // stored value and 1 for one that was not.
        if (audit != nullptr && put != sim::SimNode::PutResult::WrongLength && !record.kept)
            audit->Add({0, record.time, node.id, who, "write", index, static_cast<int>(bytes.size()),
                        put == sim::SimNode::PutResult::Ok ? 0 : 1, bytes, record.before});
        switch (put) {
            case sim::SimNode::PutResult::WrongLength:
                return Error(400, "NV " + std::to_string(index) + " is " + std::to_string(info->length) +
                                      " bytes long, not " + std::to_string(bytes.size()));
            case sim::SimNode::PutResult::NotKept:
                // The node keeps the value it had: 507 Insufficient Storage when the disk is full.
                return Error(failure.diskFull ? 507 : 500,
                             "NV " + std::to_string(index) + " was not written: " + failure.reason);
            default:
                return JsonOk(value());
        }
    }
    if (!sim.Release(index)) return Error(409, "NV " + std::to_string(index) + " is not held");
    return JsonOk(value());
}

HttpResult CallLog(const Services&, const Call& c) {
    return LogPage(c.node->link->Calls(), c.query);
}

HttpResult ClearCallLog(const Services&, const Call& c) {
    return JsonOk(json{{"cleared", c.node->link->ClearLog()}});
}

// A body replaces the whole set of faults instead of adding to it: {"read": [5]} also empties the
// write list, puts name back to its default and the node online. To change one fault, send the
// others along.
HttpResult Faults(const Services&, const Call& c) {
    shell::HostNode& node = *c.node;
    shell::Faults& faults = node.link->faults;
    if (c.method == "GET") return JsonOk(FaultsJson(node));
    const json j = json::parse(c.body, nullptr, false);
    if (!j.is_object()) return Error(400, "the body must be a JSON object");
    // Built aside and moved into the node after the whole body has passed, so a 400 halfway
    // through leaves the present faults as they were.
    shell::Faults next;
    bool offline = false;
    for (const auto& [key, v] : j.items()) {
        if (key == "read" || key == "write") {
            if (!v.is_array()) return Error(400, "\"" + key + "\" must be a list of NV indices");
            for (const json& i : v) {
                int index = 0;
                std::string why;
                if (!shell::ReadNumber(i, key, {}, index, why))
                    return Error(400, "\"" + key + "\" must be a list of NV indices: " + why);
                (key == "read" ? next.read : next.write).insert(index);
            }
        } else if (key == "name" || key == "offline") {
            if (!v.is_boolean()) return Error(400, "\"" + key + "\" must be true or false");
            (key == "name" ? next.name : offline) = v.get<bool>();
        } else {
            return Error(400,
                         "unknown fault \"" + shell::Echo(key) + "\"; use read, write, name and offline");
        }
    }
    faults = std::move(next);
    node.channel->SetOffline(offline);
    return JsonOk(FaultsJson(node));
}

// A calendar's holiday state, which the simulated node takes from here rather than from the network.
HttpResult Calendar(const Services&, const Call& c) {
    sim::SimNode& sim = *c.node->node;
    const int calendar = c.number;
    const auto state = [&] {
        // Calendar 1 has its status in NV 19, the other in NV 18. The two bytes are joined high
        // byte first: 01 02 gives 258.
        const sim::Bytes status = *sim.Read(calendar == 1 ? 19 : 18);
        return json{{"calendar", calendar},
                    {"holiday", sim.Holiday(calendar)},
                    {"status", (status[0] << 8) | status[1]}};
    };
    if (c.method == "GET") return JsonOk(state());
    const json j = json::parse(c.body, nullptr, false);
    // The size check refuses further fields, so a misspelt or unsupported one is reported and not
    // silently dropped.
    if (!j.is_object() || !j.contains("holiday") || !j["holiday"].is_boolean() || j.size() != 1) {
        return Error(400, "the body must be {\"holiday\": true} or {\"holiday\": false}");
    }
    sim.SetHoliday(calendar, j["holiday"].get<bool>());
    return JsonOk(state());
}

}  // namespace diagnostics

// Compact output. Text that is not valid UTF-8, such as a name read from a device, gets
// replacement characters; the default handler would throw instead.
std::string JsonText(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

HttpResult JsonOk(const json& j) {
    return {200, JsonText(j), "application/json"};
}

// The Retry-After header gives the client one second to wait, the same advice as the message in a
// form a program can follow.
HttpResult Busy(const std::string& what) {
    HttpResult r = Error(503, "the host is busy: " + what + " cannot be queued now; try again shortly");
    r.headers.emplace_back("Retry-After", "1");
    return r;
}

HttpResult Error(int status, const std::string& message) {
    return {status, JsonText(json{{"error", message}}), "application/json"};
}

// The map holds addresses of the nodes' own logs, not copies, so it must not outlive the nodes or
// their links. Calls logged later are seen through it.
CallLogs TakeCallLogs(shell::HostApp& app) {
    CallLogs logs;
    for (shell::HostNode& n : app.Nodes()) logs[n.id] = &n.link->Calls();
    return logs;
}

// An empty optional means the request is not one for this method, either no GET of a log by the
// routes or a node the map lacks, and the caller has to answer it another way. A value is the
// final answer, a refusal included.
std::optional<HttpResult> ReadCallLog(const CallLogs& logs, std::string_view method, std::string_view path,
                                      std::string_view query) {
    const std::vector<const Route*> rows = RoutesOf(path);
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const Route* r) {
        // Matching on the handler leaves the shape of the path to the route table, so a changed
        // route needs no change here.
        return r->method == method && r->handler == diagnostics::CallLog;
    });
    if (row == rows.end()) return std::nullopt;
    int id = 0;
    HttpResult refused;
    // The path is taken apart after a row has matched, so that its third part can be read as the
    // node.
    if (!PathNumber(PathParts(path)[2], "node", "no node", id, refused)) return refused;
    const auto log = logs.find(id);
    if (log == logs.end()) return std::nullopt;
    Query q = Query::Parse(query);
    q.Remove("token");
    return LogPage(*log->second, q);
}

// The answer is captured by reference and returned as soon as Dispatch does, so the handler has to
// call back before Dispatch returns; a later call would write to a variable that is gone. The two
// null services mean that just the routes which need nothing but the app can be served this way.
HttpResult HandleApi(shell::HostApp& app, std::string_view method, std::string_view path,
                     std::string_view body, std::string_view query) {
    HttpResult answer;
    Dispatch({&app, nullptr, nullptr},
             {std::string(method), std::string(path), std::string(body), std::string(query)},
             [&answer](HttpResult r) { answer = std::move(r); });
    return answer;
}

}  // namespace web
