#pragma once
// The site that rx4_write_loop runs and the NVs it writes, shared with the test that kills it.
#include <string>
#include <vector>

#include "shell/site.h"

inline constexpr int kWriteLoopNodes = 4;
inline constexpr int kWriteLoopNvs[] = {21, 28, 35, 36, 48};

inline std::vector<shell::SiteNode> WriteLoopSite() {
    std::vector<shell::SiteNode> site;
    for (int i = 1; i <= kWriteLoopNodes; ++i)
        site.push_back({"Room " + std::to_string(i), sim::kRx4ProgramId, {}, {}});
    return site;
}
