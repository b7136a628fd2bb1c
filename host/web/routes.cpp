#include "web/routes.h"

#include <algorithm>

#include "rx4_2c/nv.h"
#include "shell/input.h"
#include "web/api_parts.h"
#include "web/report.h"
#include "web/site_api.h"

namespace web {

namespace {

using enum Where;
using enum Part;
using enum May;

// Every route of the API. Rows of one pattern are together; a path whose pattern has no row of its method
// is answered 405 with the pattern's kTakes text.
const Route kRoutes[] = {
    {"GET", "/api/nodes", Ui, Diagnostics, Look, diagnostics::NodeList},
    {"GET", "/api/nodes/{id}", Ui, Diagnostics, Look, diagnostics::Node},
    {"GET", "/api/nodes/{id}/nv/{nv}", Ui, Diagnostics, Look, diagnostics::Nv},
    {"PUT", "/api/nodes/{id}/nv/{nv}", Ui, Diagnostics, Write, diagnostics::Nv},
    {"DELETE", "/api/nodes/{id}/nv/{nv}", Ui, Diagnostics, Write, diagnostics::Nv},
    // A node's call log is read from its own locked store where the request arrives, so that reading a
    // long log never holds up the sheet.
    {"GET", "/api/nodes/{id}/log", Network, Diagnostics, Look, diagnostics::CallLog},
    {"DELETE", "/api/nodes/{id}/log", Ui, Diagnostics, Write, diagnostics::ClearCallLog},
    {"GET", "/api/nodes/{id}/faults", Ui, Diagnostics, Look, diagnostics::Faults},
    {"PUT", "/api/nodes/{id}/faults", Ui, Diagnostics, Write, diagnostics::Faults},
    {"GET", "/api/nodes/{id}/calendars/{calendar}", Ui, Diagnostics, Look, diagnostics::Calendar},
    {"PUT", "/api/nodes/{id}/calendars/{calendar}", Ui, Diagnostics, Write, diagnostics::Calendar},
    // The site's work reads and writes nodes through their channels, which may be slow: never on the UI
    // thread, and the modal sheet on it never waits for it.
    {"GET", "/api/nodes/{id}/config", Workers, Site, Look, SiteApi::Backup, "a backup"},
    {"PUT", "/api/nodes/{id}/config", Workers, Site, Write, SiteApi::Restore, "a restore"},
    {"POST", "/api/nodes/{id}/compare", Workers, Site, Look, SiteApi::CompareWithBackup, "a compare"},
    {"GET", "/api/compare", Workers, Site, Look, SiteApi::CompareNodes, "a compare"},
    // Checked and queued as a job of steps on the workers where it arrives; the job's progress is read there.
    {"POST", "/api/apply", Network, Site, Write, SiteApi::Apply},
    {"GET", "/api/apply/fields", Network, Site, Look, SiteApi::Fields},
    {"GET", "/api/jobs", Network, Site, Look, SiteApi::Jobs},
    {"GET", "/api/jobs/{job}", Network, Site, Look, SiteApi::Job},
    {"DELETE", "/api/jobs/{job}", Network, Site, Write, SiteApi::Job},
    {"POST", "/api/jobs/{job}/retry", Network, Site, Write, SiteApi::Retry},
    // Each node's clock set in turn, over its channel.
    {"POST", "/api/sync", Workers, Site, Write, SiteApi::SyncClocks, "a clock sync"},
    // Writes back what the job's writes found, from the audit log: checked, then queued as a job of steps.
    {"POST", "/api/jobs/{job}/undo", Network, Site, Write, SiteApi::Undo},
    // The backups kept on the host: their file is read and written on the workers, beside the nodes' reads.
    {"GET", "/api/backups", Workers, Site, Look, SiteApi::ListBackups, "a list of backups"},
    {"POST", "/api/backups", Network, Site, Write, SiteApi::BackUpSite},
    {"POST", "/api/nodes/{id}/backups", Workers, Site, Write, SiteApi::BackUpNode, "a backup"},
    {"GET", "/api/backups/{backup}", Workers, Site, Look, SiteApi::StoredBackup, "a backup"},
    {"DELETE", "/api/backups/{backup}", Workers, Site, Write, SiteApi::StoredBackup, "a backup"},
    {"POST", "/api/backups/{backup}/restore", Workers, Site, Write, SiteApi::RestoreBackup, "a restore"},
    // What a restore or an apply would change, read from the nodes; nothing is written, so a viewer may ask.
    {"POST", "/api/preview", Workers, Site, Look, SiteApi::Preview, "a preview"},
    // The audit log is read on a connection of its own: a query of a large log holds up neither the UI
    // thread nor a write.
    {"GET", "/api/log", Workers, Site, Look, SiteApi::AuditLog, "a query of the audit log"},
    // A trend may be a week of samples, and the week is read from the node: neither holds up the UI.
    {"GET", "/api/nodes/{id}/trend", Workers, Site, Look, SiteApi::Trend, "a trend"},
    {"GET", "/api/nodes/{id}/week", Workers, Site, Look, SiteApi::Week, "a week"},
    // A report reads every setting of its nodes, their history in the audit log and a day of their samples.
    {"GET", "/api/report", Workers, Site, Look, ReportRoute, "a report"},
    // Answered where the request arrives: the UI thread may be the one waiting for a node.
    {"GET", "/api/activity", Network, Site, Look, SiteApi::Activity},
};

// What a path takes, said when it is asked with another method.
const std::pair<std::string_view, const char*> kTakes[] = {
    {"/api/nodes", "the node list takes GET"},
    {"/api/nodes/{id}", "a node takes GET"},
    {"/api/nodes/{id}/nv/{nv}", "NV values take GET, PUT and DELETE"},
    {"/api/nodes/{id}/log", "the log takes GET and DELETE"},
    {"/api/nodes/{id}/faults", "faults take GET and PUT"},
    {"/api/nodes/{id}/calendars/{calendar}", "a calendar takes GET and PUT"},
    {"/api/nodes/{id}/config", "a configuration takes GET and PUT"},
    {"/api/nodes/{id}/compare", "compare takes POST"},
    {"/api/compare", "compare takes GET"},
    {"/api/apply", "apply takes POST"},
    {"/api/apply/fields", "the fields of a table take GET"},
    {"/api/jobs", "the jobs take GET"},
    {"/api/jobs/{job}", "a job takes GET, and DELETE to cancel it"},
    {"/api/jobs/{job}/retry", "a retry takes POST"},
    {"/api/sync", "sync takes POST"},
    {"/api/jobs/{job}/undo", "an undo takes POST"},
    {"/api/backups", "the backups take GET, and POST to back up the site"},
    {"/api/nodes/{id}/backups", "a node's backups take POST"},
    {"/api/backups/{backup}", "a backup takes GET and DELETE"},
    {"/api/backups/{backup}/restore", "a restore takes POST"},
    {"/api/preview", "a preview takes POST"},
    {"/api/log", "the audit log takes GET"},
    {"/api/nodes/{id}/trend", "a trend takes GET"},
    {"/api/nodes/{id}/week", "the week takes GET"},
    {"/api/report", "a report takes GET"},
    {"/api/activity", "activity takes GET"},
};

bool IsParameter(std::string_view segment) {
    return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

bool Fits(std::string_view pattern, const std::vector<std::string_view>& parts) {
    const std::vector<std::string_view> want = PathParts(pattern);
    if (want.size() != parts.size()) return false;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (!IsParameter(want[i]) && want[i] != parts[i]) return false;
    }
    return true;
}

// Resolves one parameter of the path into the call: false with the answer when the segment names nothing.
bool Resolve(std::string_view name, std::string_view segment, const Services& s, Call& call,
             HttpResult& refused) {
    const auto refuse = [&](int status, const std::string& message) {
        refused = Error(status, message);
        return false;
    };
    int n = 0;
    if (name == "id") {
        if (!PathNumber(segment, "node", "no node", n, refused)) return false;
        call.node = s.app->FindNode(n);
        return call.node != nullptr || refuse(404, "no node " + std::to_string(n));
    }
    const std::string node = call.node != nullptr ? "node " + std::to_string(call.node->id) : "";
    if (name == "nv") {
        if (!PathNumber(segment, "nv", "no NV", n, refused)) return false;
        if (call.node->node->Has(n) == nullptr) return refuse(404, node + " has no NV " + std::to_string(n));
    } else if (name == "calendar") {
        if (!PathNumber(segment, "calendar", "no calendar", n, refused)) return false;
        if (n != 1 && n != 2) return refuse(404, "calendars are 1 and 2");
        if (call.node->node->Has(rx4_2c::nv::kCalendar1Status) == nullptr)
            return refuse(404, node + " has no calendars");
    } else if (name == "backup") {
        // Looked up by its route, on the workers that read the backups' file.
        if (!PathNumber(segment, "backup", "no backup", n, refused)) return false;
    } else if (name == "job") {
        if (!PathNumber(segment, "job", "no job", n, refused)) return false;
        if (!s.site->HasJob(n)) return refuse(404, "no job " + std::to_string(n));
    }
    call.number = n;
    return true;
}

}  // namespace

std::span<const Route> Routes() {
    return kRoutes;
}

bool PathNumber(std::string_view segment, const std::string& field, const std::string& notFound, int& out,
                HttpResult& result) {
    // "-1" and "1x" name nothing, as any other text; only digits are a number, which may be too large.
    if (segment.empty() || segment.find_first_not_of("0123456789") != std::string_view::npos) {
        result = Error(404, notFound + " " + shell::Echo(segment));
        return false;
    }
    std::string why;
    if (shell::ReadNumber(segment, field, {}, out, why)) return true;
    result = Error(400, why);
    return false;
}

std::vector<const Route*> RoutesOf(std::string_view path) {
    const std::vector<std::string_view> parts = PathParts(path);
    std::vector<const Route*> rows;
    for (const Route& r : kRoutes) {
        if ((rows.empty() && Fits(r.pattern, parts)) || (!rows.empty() && r.pattern == rows[0]->pattern))
            rows.push_back(&r);
    }
    return rows;
}

void Dispatch(const Services& s, ApiRequest request, std::function<void(HttpResult)> reply) {
    std::vector<const Route*> rows = RoutesOf(request.path);
    if (s.site == nullptr) std::erase_if(rows, [](const Route* r) { return r->part == Site; });
    if (rows.empty()) return reply(Error(404, "no such API path"));

    Call call;
    const std::vector<std::string_view> want = PathParts(rows[0]->pattern), parts = PathParts(request.path);
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (!IsParameter(want[i])) continue;
        HttpResult refused;
        if (!Resolve(want[i].substr(1, want[i].size() - 2), parts[i], s, call, refused))
            return reply(std::move(refused));
    }
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const Route* r) { return r->method == request.method; });
    if (row == rows.end()) {
        const auto takes = std::find_if(std::begin(kTakes), std::end(kTakes),
                                        [&](const auto& t) { return t.first == rows[0]->pattern; });
        return reply(Error(405, takes->second));
    }
    const Route& route = **row;
    if (route.may == Write && !request.user.MayWrite())
        return reply(Error(403, "viewers cannot change nodes: " + shell::Echo(request.user.name) +
                                    " is a viewer; a technician can do this"));
    call.user = std::move(request.user);
    call.method = std::move(request.method);
    call.body = std::move(request.body);
    call.query = Query::Parse(request.query);
    call.query.Remove("token");
    call.closed = std::move(request.closed);

    switch (route.where) {
        case Network:
            return reply(route.handler(s, call));
        case Ui:
            if (!s.ui) return reply(route.handler(s, call));
            return s.ui([s, handler = route.handler, call = std::move(call), reply = std::move(reply)] {
                reply(handler(s, call));
            });
        case Workers:
            return s.site->Run(
                route.what, reply,
                [s, handler = route.handler, call = std::move(call), reply] { reply(handler(s, call)); });
    }
}

}  // namespace web
