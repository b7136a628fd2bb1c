#include "shell/site.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "shell/hex.h"

namespace shell {

using nlohmann::json;

namespace {

// "94 52 58 34 5F 32 63 2E": eight bytes of two hex digits, one space apart; upper-cased in out.
bool ParseProgramId(const std::string& text, std::string& out) {
    if (text.size() != 23) return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != ' ') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return true;
}

sim::Bytes Word(int v) {
    return {static_cast<std::uint8_t>((v >> 8) & 0xFF), static_cast<std::uint8_t>(v & 0xFF)};
}

}  // namespace

bool ParseSite(const std::string& text, std::vector<SiteNode>& out, std::string& error) {
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        error = "not JSON";
        return false;
    }
    if (!j.is_object() || !j.contains("nodes") || !j["nodes"].is_array() || j["nodes"].empty()) {
        error = "a site is a JSON object with \"nodes\", a list of one or more nodes";
        return false;
    }
    out.clear();
    std::map<std::string, std::size_t> names, ids;
    for (std::size_t i = 0; i < j["nodes"].size(); ++i) {
        const json& n = j["nodes"][i];
        std::string where = "node " + std::to_string(i + 1);
        const auto fail = [&](const std::string& what) {
            error = where + ": " + what;
            return false;
        };
        if (!n.is_object()) return fail("must be a JSON object");
        SiteNode node;
        if (!n.contains("name") || !n["name"].is_string() || n["name"].get<std::string>().empty())
            return fail("needs a \"name\", a text");
        node.name = n["name"].get<std::string>();
        where += " (\"" + node.name + "\")";
        if (auto [it, added] = names.emplace(node.name, i + 1); !added)
            return fail("the name is already used by node " + std::to_string(it->second) +
                        "; node names must differ");
        if (!n.contains("programId") || !n["programId"].is_string())
            return fail("needs a \"programId\", such as \"94 52 58 34 5F 32 63 2E\"");
        if (!ParseProgramId(n["programId"].get<std::string>(), node.programId))
            return fail("the program ID \"" + n["programId"].get<std::string>() +
                        "\" is not eight hex bytes one space apart, such as \"94 52 58 34 5F 32 63 2E\"");
        if (n.contains("id") && (!n["id"].is_string() || n["id"].get<std::string>().empty()))
            return fail("\"id\" must be a text that is not empty");
        node.id = n.value("id", node.name);
        if (auto [it, added] = ids.emplace(node.id, i + 1); !added)
            return fail("the id \"" + node.id + "\" is already node " + std::to_string(it->second) +
                        "'s; node ids (by default their names) must differ");
        for (const auto& [key, v] : n.items()) {
            if (key == "name" || key == "programId" || key == "id") continue;
            if (key == "climate") {
                if (!v.is_object()) return fail("\"climate\" must be an object");
                for (const auto& [k, c] : v.items()) {
                    if (!c.is_number() || (k != "temperature" && k != "humidity"))
                        return fail("\"climate\" takes \"temperature\" (°C) and \"humidity\" (%) as numbers");
                    (k == "temperature" ? node.climate.temperature : node.climate.humidity) = c.get<double>();
                }
            } else if (key == "clockDrift") {
                if (!v.is_number() || !(std::abs(v.get<double>()) <= kMaxClockDrift))
                    return fail(
                        "\"clockDrift\" takes the clock's drift in ppm, a number from -100000 to 100000");
                node.clockDrift = v.get<double>();
            } else if (key == "nv") {
                if (!v.is_object()) return fail("\"nv\" must be an object of NV index to hex value");
                if (node.programId != sim::kRx4ProgramId)
                    return fail("starting NV values can only be given to nodes of program ID " +
                                std::string(sim::kRx4ProgramId));
                for (const auto& [k, hex] : v.items()) {
                    int index = -1;
                    auto [p, ec] = std::from_chars(k.data(), k.data() + k.size(), index);
                    const sim::NvInfo* info =
                        ec == std::errc() && p == k.data() + k.size() ? sim::Rx4Nv(index) : nullptr;
                    if (info == nullptr || info->kind != sim::NvKind::Stored)
                        return fail("\"" + k + "\" is not a stored NV of the RX4_2c");
                    sim::Bytes bytes;
                    if (!hex.is_string() || !ParseHex(hex.get<std::string>(), bytes))
                        return fail("the value of NV " + k + " must be hex digits");
                    if (static_cast<int>(bytes.size()) != info->length)
                        return fail("NV " + k + " is " + std::to_string(info->length) + " bytes long, not " +
                                    std::to_string(bytes.size()));
                    node.values[index] = bytes;
                }
            } else {
                return fail("unknown field \"" + key +
                            "\"; a node has name, id, programId, climate, clockDrift and nv");
            }
        }
        out.push_back(std::move(node));
    }
    return true;
}

std::vector<std::string> SiteKeys(const std::vector<SiteNode>& site) {
    std::vector<std::string> keys;
    for (const SiteNode& n : site) keys.push_back(n.Key());
    return keys;
}

std::vector<SiteNode> DefaultSite() {
    std::vector<SiteNode> site;
    // Room 101 keeps the node's factory settings; the others differ in their temperature offset, alarm
    // setpoint and deadband, humidity offset and lux mode, and in the rooms' climates.
    const struct {
        const char* name;
        double temperature, humidity;
        int offset, setpoint, deadband, humidityOffset, luxMode;
    } rooms[] = {
        {"RX4 Room 101", 22.0, 45.0, 0, 2200, 100, 0, 0},
        {"RX4 Room 102", 21.0, 50.0, 50, 2100, 100, 0, 0},
        {"RX4 Room 103", 23.5, 40.0, -30, 2300, 150, 400, 1},
        {"RX4 Room 104", 20.0, 55.0, 0, 2000, 50, -200, 0},
        {"RX4 Meeting 105", 24.0, 48.0, 20, 2200, 200, 0, 1},
        {"RX4 Office 106", 22.5, 38.0, 0, 2250, 100, 600, 0},
        {"RX4 Lab 107", 19.5, 60.0, -50, 1900, 100, 0, 2},
        {"RX4 Store 108", 18.0, 65.0, 0, 1800, 300, -400, 0},
    };
    for (const auto& r : rooms) {
        SiteNode n{r.name, sim::kRx4ProgramId, {r.temperature, r.humidity}, {}};
        if (site.empty()) {  // the factory settings
            site.push_back(std::move(n));
            continue;
        }
        n.values[21] = Word(r.offset);
        n.values[35] = Word(r.setpoint);
        n.values[36] = Word(r.deadband);
        n.values[28] = Word(r.humidityOffset);
        n.values[48] = {static_cast<std::uint8_t>(r.luxMode)};
        site.push_back(std::move(n));
    }
    site.push_back(SiteNode{"Fan Coil 201", "90 00 A2 11 04 0C 01 10", {}, {}});
    return site;
}

}  // namespace shell
