#pragma once
// The diagnostics API: the node list, network variables as hex bytes (read, put, held, released), the log
// of the plug-in's calls, injected faults and the calendars' holiday state. Its routes are rows of the one
// table of web/routes.h, which says where each is answered: on the UI thread, but for a GET of a node's
// log, which is read where the request arrives so that a long one never holds up the UI.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/host_app.h"

namespace web {

struct HttpResult {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers = {};  // more response headers
};

// A JSON error body {"error": message} with the status.
HttpResult Error(int status, const std::string& message);

// Answers one request to a diagnostics path under /api at once, on the caller's thread (the UI thread);
// query is what followed '?' in the target.
HttpResult HandleApi(shell::HostApp& app, std::string_view method, std::string_view path,
                     std::string_view body, std::string_view query = {});

// A log page holds this many calls unless ?limit= asks for another number up to kMaxLogPage.
constexpr std::size_t kDefaultLogPage = 1000;
constexpr std::size_t kMaxLogPage = 10000;

// The nodes' call logs by node id, taken on the UI thread once the host has its nodes.
using CallLogs = std::map<int, const shell::CallLog*>;
CallLogs TakeCallLogs(shell::HostApp& app);
// Answers a GET of a node's log on any thread; nothing for every other request, which belongs on the UI
// thread.
std::optional<HttpResult> ReadCallLog(const CallLogs& logs, std::string_view method, std::string_view path,
                                      std::string_view query);

}  // namespace web
