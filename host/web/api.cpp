#include "web/api.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <vector>

namespace web {

using nlohmann::json;

namespace {

std::string Dump(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

HttpResult Ok(const json& j) {
    return {200, Dump(j), "application/json"};
}

std::string Hex(const sim::Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

bool ParseHex(const std::string& text, sim::Bytes& out) {
    if (text.size() % 2 != 0) return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned v = 0;
        auto [p, ec] = std::from_chars(text.data() + i, text.data() + i + 2, v, 16);
        if (ec != std::errc() || p != text.data() + i + 2) return false;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
}

// A path segment that is a plain decimal number of a sensible size.
bool ParseNumber(std::string_view s, int& out) {
    if (s.empty() || s.size() > 6) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out >= 0;
}

std::vector<std::string_view> Split(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        if (path.front() == '/') {
            path.remove_prefix(1);
            continue;
        }
        const std::size_t slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    return parts;
}

json NodeJson(const shell::HostNode& n) {
    return {{"id", n.id}, {"name", n.node->Name()}, {"programId", n.node->ProgramId()}};
}

json LogJson(const shell::CallRecord& r) {
    json j = {{"op", r.op}};
    if (r.op != "name") j["index"] = r.index;
    j["len"] = r.len;
    j["result"] = r.result;
    j["hex"] = Hex(r.data);
    return j;
}

json FaultsJson(const shell::Faults& f) {
    return {{"read", f.read}, {"write", f.write}, {"name", f.name}};
}

HttpResult NvRoute(shell::HostNode& node, std::string_view method, int index, std::string_view body) {
    sim::SimNode& sim = *node.node;
    if (sim::SimNode::Info(index) == nullptr)
        return Error(404, "node " + std::to_string(node.id) + " has no NV " + std::to_string(index));
    const auto value = [&] {
        return json{{"index", index}, {"hex", Hex(*sim.Read(index))}, {"held", sim.IsHeld(index)}};
    };
    if (method == "GET") return Ok(value());
    if (method == "PUT") {
        const json j = json::parse(body, nullptr, false);
        if (!j.is_object() || !j.contains("hex") || !j["hex"].is_string()) {
            return Error(400, "the body must be a JSON object with \"hex\", a string of hex digits");
        }
        sim::Bytes bytes;
        if (!ParseHex(j["hex"].get<std::string>(), bytes))
            return Error(400, "\"hex\" must be pairs of hex digits");
        sim::KeepFailure failure;
        switch (sim.Put(index, bytes, &failure)) {
            case sim::SimNode::PutResult::WrongLength:
                return Error(400, "NV " + std::to_string(index) + " is " +
                                      std::to_string(sim::SimNode::Info(index)->length) +
                                      " bytes long, not " + std::to_string(bytes.size()));
            case sim::SimNode::PutResult::NotKept:
                // The node keeps the value it had: 507 Insufficient Storage when the disk is full.
                return Error(failure.diskFull ? 507 : 500,
                             "NV " + std::to_string(index) + " was not written: " + failure.reason);
            default:
                return Ok(value());
        }
    }
    if (method == "DELETE") {
        if (!sim.Release(index)) return Error(409, "NV " + std::to_string(index) + " is not held");
        return Ok(value());
    }
    return Error(405, "NV values take GET, PUT and DELETE");
}

HttpResult FaultsRoute(shell::HostNode& node, std::string_view method, std::string_view body) {
    shell::Faults& faults = node.link->faults;
    if (method == "GET") return Ok(FaultsJson(faults));
    if (method != "PUT") return Error(405, "faults take GET and PUT");
    const json j = json::parse(body, nullptr, false);
    if (!j.is_object()) return Error(400, "the body must be a JSON object");
    shell::Faults next;
    for (const auto& [key, v] : j.items()) {
        if (key == "read" || key == "write") {
            if (!v.is_array()) return Error(400, "\"" + key + "\" must be a list of NV indices");
            for (const json& i : v) {
                if (!i.is_number_integer()) return Error(400, "\"" + key + "\" must be a list of NV indices");
                (key == "read" ? next.read : next.write).insert(i.get<int>());
            }
        } else if (key == "name") {
            if (!v.is_boolean()) return Error(400, "\"name\" must be true or false");
            next.name = v.get<bool>();
        } else {
            return Error(400, "unknown fault \"" + key + "\"; use read, write and name");
        }
    }
    faults = std::move(next);
    return Ok(FaultsJson(faults));
}

// A calendar's holiday state, which the simulated node takes from here rather than from the network.
HttpResult CalendarRoute(shell::HostNode& node, std::string_view method, int calendar,
                         std::string_view body) {
    sim::SimNode& sim = *node.node;
    if (calendar != 1 && calendar != 2) return Error(404, "calendars are 1 and 2");
    const auto state = [&] {
        const sim::Bytes status = *sim.Read(calendar == 1 ? 19 : 18);
        return json{{"calendar", calendar},
                    {"holiday", sim.Holiday(calendar)},
                    {"status", (status[0] << 8) | status[1]}};
    };
    if (method == "GET") return Ok(state());
    if (method != "PUT") return Error(405, "a calendar takes GET and PUT");
    const json j = json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("holiday") || !j["holiday"].is_boolean() || j.size() != 1) {
        return Error(400, "the body must be {\"holiday\": true} or {\"holiday\": false}");
    }
    sim.SetHoliday(calendar, j["holiday"].get<bool>());
    return Ok(state());
}

}  // namespace

HttpResult Error(int status, const std::string& message) {
    return {status, Dump(json{{"error", message}}), "application/json"};
}

HttpResult HandleApi(shell::HostApp& app, std::string_view method, std::string_view path,
                     std::string_view body) {
    const auto parts = Split(path);
    if (parts.size() < 2 || parts[0] != "api" || parts[1] != "nodes") return Error(404, "no such API path");
    if (parts.size() == 2) {
        if (method != "GET") return Error(405, "the node list takes GET");
        json list = json::array();
        for (const shell::HostNode& n : app.Nodes()) list.push_back(NodeJson(n));
        return Ok(list);
    }
    int id = 0;
    if (!ParseNumber(parts[2], id)) return Error(404, "no node " + std::string(parts[2]));
    shell::HostNode* node = app.FindNode(id);
    if (node == nullptr) return Error(404, "no node " + std::to_string(id));
    if (parts.size() == 3) {
        if (method != "GET") return Error(405, "a node takes GET");
        return Ok(NodeJson(*node));
    }
    if (parts.size() == 5 && parts[3] == "nv") {
        int index = 0;
        if (!ParseNumber(parts[4], index)) return Error(404, "no NV " + std::string(parts[4]));
        return NvRoute(*node, method, index, body);
    }
    if (parts.size() == 4 && parts[3] == "log") {
        if (method == "GET") {
            json list = json::array();
            for (const shell::CallRecord& r : node->link->Log()) list.push_back(LogJson(r));
            return Ok(list);
        }
        if (method == "DELETE") {
            const std::size_t n = node->link->Log().size();
            node->link->ClearLog();
            return Ok(json{{"cleared", n}});
        }
        return Error(405, "the log takes GET and DELETE");
    }
    if (parts.size() == 4 && parts[3] == "faults") return FaultsRoute(*node, method, body);
    if (parts.size() == 5 && parts[3] == "calendars") {
        int calendar = 0;
        if (!ParseNumber(parts[4], calendar)) return Error(404, "no calendar " + std::string(parts[4]));
        return CalendarRoute(*node, method, calendar, body);
    }
    return Error(404, "no such API path");
}

}  // namespace web
