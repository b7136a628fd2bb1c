#pragma once
// The checks the site's routes share: whether a node's sheet keeps a job off it, whether a backup fits a
// node, a node's configuration read for an answer, and the nodes a request names.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/config.h"
#include "shell/host_app.h"
#include "web/api.h"

namespace web {

// Why a site job leaves a node alone while its sheet is open.
std::string SheetOpen(const shell::HostNode& node);
// The stored values of a node, read through its channel; false with the answer (502 offline, else 409).
bool ReadNode(shell::HostNode& node, const char* who, shell::Backup& out, HttpResult& error);
// "" when the backup fits the node (same program ID; lengths are checked as it is parsed), else why not.
std::string Fits(const shell::Backup& b, shell::HostNode& node);
// Gives take each node of a request's list of node ids, in order; the answer of the first that is no
// number or is named twice (400), that names no node (404), or that take refuses, ends it.
std::optional<HttpResult> TakeNodes(shell::HostApp& app, const nlohmann::json& ids,
                                    const std::function<std::optional<HttpResult>(shell::HostNode&)>& take);

}  // namespace web
