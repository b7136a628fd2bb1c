#pragma once
// Who a node transaction is made for: the person, and the tool they made it with. The audit log and a
// node's last writes name both, "anna via restore"; a transaction made by the host itself (its sampling)
// or for no one known names the tool alone.
#include <string>
#include <string_view>

namespace shell {

// "NAME via TOOL", or TOOL when there is no name. A user's name holds no space (ValidUserName), so the
// text splits back unambiguously (SplitWho).
inline std::string Who(std::string_view user, std::string_view tool) {
    std::string who;
    if (!user.empty()) who.append(user).append(" via ");
    who.append(tool);
    return who;
}

struct WhoParts {
    std::string user, tool;
};
// The person and the tool of a Who text; no person for a tool's name alone.
inline WhoParts SplitWho(std::string_view who) {
    constexpr std::string_view kVia = " via ";
    const std::size_t at = who.find(kVia);
    if (at == std::string_view::npos || at == 0 || who.substr(0, at).find(' ') != std::string_view::npos)
        return {{}, std::string(who)};
    return {std::string(who.substr(0, at)), std::string(who.substr(at + kVia.size()))};
}

// The person the UI thread is working for: the one whose input or request the task in hand carries, and
// between tasks the one who opened the window that is open. A viewer may look at nodes but not write to
// them: the plug-in's writes are refused before they reach the node's channel.
struct Actor {
    std::string name;  // "" for no one known
    bool mayWrite = true;
};

}  // namespace shell
