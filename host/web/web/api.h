#pragma once
// The diagnostics API, answered on the UI thread: the node list, network variables as hex bytes (read,
// put, held, released), the log of the plug-in's calls and injected faults.
#include <string>
#include <string_view>

#include "shell/host_app.h"

namespace web {

struct HttpResult {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

// A JSON error body {"error": message} with the status.
HttpResult Error(int status, const std::string& message);

// Answers one request to a path under /api (without its query string).
HttpResult HandleApi(shell::HostApp& app, std::string_view method, std::string_view path, std::string_view body);

}  // namespace web
