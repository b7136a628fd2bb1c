#pragma once
// The checks the site's routes share: whether a node's sheet keeps a job off it, whether a backup fits a
// node, and a node's configuration read for an answer.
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

}  // namespace web
