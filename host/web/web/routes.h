#pragma once
// The API's routes in one table (routes.cpp): each row names the method, the path's pattern, where the
// request is answered and the handler. Beside it, the one reading of paths and queries that every route
// goes through; their numbers are read by shell::ReadNumber (shell/input.h), the parser of every number
// of the APIs.
//
// A request is matched in three steps, whatever the route: the path against the patterns (404 "no such
// API path" when none fits), the pattern's parameters in order ({id}: a node, {nv}: one of its NVs,
// {calendar}: one of its calendars, {job}: a site job, {backup}: a kept backup's id, which its route looks
// up; 404 when the segment names nothing, 400 for a number out of range), then the method (405, saying
// which the path takes), then whether the request's user may do what the route does: a viewer reads and
// compares, and every route that changes a node or the host's own state answers a viewer 403. The token
// is taken off the query before a handler sees it.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/actor.h"
#include "shell/host_app.h"
#include "web/api.h"
#include "web/query.h"
#include "web/server.h"

namespace web {

class SiteApi;

// The number a path segment names (a node, an NV, a job): false with result set when there is none, a 404
// with notFound when the segment is no number, a 400 naming the field when it is one out of range.
bool PathNumber(std::string_view segment, const std::string& field, const std::string& notFound, int& out,
                HttpResult& result);

// Where a route is answered.
enum class Where {
    Network,  // on the network thread, where the request arrives: quick, and never waits for the UI
    Ui,       // as a task on the UI thread, which owns the nodes' controls and the simulated nodes' poses
    Workers,  // as a task on the site's bounded pool of workers; 503 with Retry-After when it is full
};

// Which part of the API a route belongs to: the diagnostics (web/api.h) or the site's work (web/site_api.h).
enum class Part { Diagnostics, Site };

// Whom a route serves: every user, or those who may write (technicians).
enum class May { Look, Write };

// A request as a route's handler sees it.
struct Call {
    std::string method, body;
    Query query;                                                // without the token
    shell::User user;                                           // whose token the request carries
    shell::HostNode* node = nullptr;                            // the {id} of the path
    int number = 0;                                             // its {nv}, {calendar}, {job} or {backup}
    std::shared_ptr<const std::atomic<bool>> closed = nullptr;  // see ApiRequest::closed
    bool Gone() const { return closed != nullptr && closed->load(); }
    // Who the audit log says made what the request does: "anna via api".
    std::string Who(std::string_view tool) const { return shell::Who(user.name, tool); }
};

// What the routes work on.
struct Services {
    shell::HostApp* app = nullptr;
    SiteApi* site = nullptr;  // none: the site's routes are not served
    // Runs a task of a Ui route on the UI thread; none: at once, the caller being on the UI thread.
    std::function<void(std::function<void()>)> ui = nullptr;
};

using Handler = HttpResult (*)(const Services&, const Call&);

struct Route {
    std::string_view method;
    std::string_view pattern;
    Where where;
    Part part;
    May may;
    Handler handler;
    // For a Workers route, what the 503 says cannot be queued.
    const char* what = nullptr;
};

// Every route of the API.
std::span<const Route> Routes();

// The rows whose pattern fits the path, all of one pattern; none when no pattern does.
std::vector<const Route*> RoutesOf(std::string_view path);

// Answers a request under /api through the table; reply is called once, on the thread of the route.
void Dispatch(const Services& services, ApiRequest request, std::function<void(HttpResult)> reply);

// The diagnostics' handlers (api.cpp); the site's are SiteApi's.
namespace diagnostics {
HttpResult NodeList(const Services& s, const Call& c);
HttpResult Node(const Services& s, const Call& c);
HttpResult Nv(const Services& s, const Call& c);
HttpResult CallLog(const Services& s, const Call& c);
HttpResult ClearCallLog(const Services& s, const Call& c);
HttpResult Faults(const Services& s, const Call& c);
HttpResult Calendar(const Services& s, const Call& c);
}  // namespace diagnostics

}  // namespace web
