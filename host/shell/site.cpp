#include "shell/site.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "shell/hex.h"
#include "ui/ansi.h"

namespace shell {

using nlohmann::json;

namespace {

// "94 52 58 34 5F 32 63 2E": eight bytes of two hex digits, one space apart; upper-cased in out.
bool ParseProgramId(const std::string& text, std::string& out) {
    // Eight pairs of digits and seven spaces make 23 characters, so with the length fixed, the
    // position alone tells what each character must be: every third one (i % 3 == 2) is a space.
    if (text.size() != 23) return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != ' ') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        // Upper case gives each ID one spelling, which the plain text comparison with
        // kRx4ProgramId in ParseSite relies on. Spaces and decimal digits pass through unchanged.
        // When a later character is refused, out is left holding the part before it.
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return true;
}

// The bytes of a node's name that the plug-in asks for.
constexpr std::size_t kPlugInNameBytes = 50;

// The climates a room can have: °C and % relative humidity.
constexpr double kLeastTemperature = -50, kMostTemperature = 60;
constexpr double kLeastHumidity = 0, kMostHumidity = 100;

// How a message names a node: its place and, when it has one, its name as a JSON string, so that a
// control character in it shows escaped.
std::string Where(std::size_t i, const json& node) {
    // i counts from 0 and the message from 1, as node ids do. The node may be any JSON value here,
    // since ParseSite calls this before it checks that the node is an object.
    std::string where = "node " + std::to_string(i + 1);
    if (node.is_object() && node.contains("name") && node["name"].is_string())
        where += " (" + node["name"].dump() + ")";
    return where;
}

// What two names are compared by: without spaces at either end, and ASCII letters in lower case.
std::string Folded(const std::string& name) {
    // A name of spaces alone folds to the empty text, so two such names clash even when their
    // lengths differ. "  RX4 Lab " folds to "rx4 lab"; spaces inside the name stay.
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    std::string out = name.substr(first, name.find_last_not_of(' ') - first + 1);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The first control character of a UTF-8 name (C0, DEL or C1) as "U+0009", or "" when there is none.
std::string ControlCharacter(const std::string& name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        // -1 means no control character, since 0 is itself one (U+0000). The C1 characters take
        // two bytes in UTF-8, C2 80 to C2 9F, so the second byte is the code itself; C2 A0, the
        // no-break space, is let through.
        int code = -1;
        if (b < 0x20 || b == 0x7F) {
            code = b;
        } else if (b == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xA0) {
            code = static_cast<unsigned char>(name[i + 1]);  // U+0080..U+009F
        }
        if (code >= 0) {
            char text[8];
            std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
            return text;
        }
    }
    return {};
}

// A key that an object of the site gives twice (JSON lets the last one win, which would hide a
// mistake): the node it is in (0: outside the nodes) and the key, with the keys around it in the node.
struct DuplicateKey {
    std::size_t node = 0;
    std::string key;  // "\"temperature\" in \"climate\""
};

// Parses text as JSON and notes the first key given twice in one object.
json ParseNotingDuplicates(const std::string& text, std::optional<DuplicateKey>& duplicate) {
    // One entry for each object or array still open, outermost first. The parsed result can't show
    // a repeated key, so this stack is kept while the parser reports its events.
    struct Level {
        bool object = false;
        std::set<std::string> keys;
        std::string key;        // an object's key being read
        std::size_t items = 0;  // an array's elements so far
    };
    std::vector<Level> levels;
    // Counts a new element in the array around it. It has to run before the element's own level is
    // pushed, or the count would go to the wrong level. While an element is being read, items is
    // therefore its place counted from 1.
    const auto element = [&levels] {
        if (!levels.empty() && !levels.back().object) ++levels.back().items;
    };
    using Event = json::parse_event_t;
    const json::parser_callback_t note = [&](int, Event event, json& parsed) {
        if (event == Event::object_start || event == Event::array_start) {
            element();
            levels.push_back({event == Event::object_start, {}, {}, 0});
        } else if (event == Event::object_end || event == Event::array_end) {
            levels.pop_back();
        } else if (event == Event::value) {
            element();
        } else if (event == Event::key) {
            // A key event comes only inside an object, so there is a level to take it. The key is
            // kept as the path to whatever value follows, including nested objects.
            Level& level = levels.back();
            level.key = parsed.get<std::string>();
            if (!level.keys.insert(level.key).second && !duplicate) {
                // A node is an element of the list under the top object's "nodes".
                const bool inNode = levels.size() >= 3 && levels[0].key == "nodes" && !levels[1].object;
                // items already counts the node being read, so it is the node's number as messages
                // give it. dump() puts the key in quotes and escapes it.
                DuplicateKey d{inNode ? levels[1].items : 0, json(level.key).dump()};
                // Adds the enclosing keys from the inside out. Within a node it stops above level
                // 2, the node itself, as the message names the node already. For "temperature"
                // twice in a node's "climate" there are four levels: k takes the value 2 only,
                // which adds " in \"climate\"". A key repeated directly in the node adds nothing.
                for (std::size_t k = levels.size() - 1; k-- > (inNode ? 2u : 0u);) {
                    if (levels[k].object) d.key += " in " + json(levels[k].key).dump();
                }
                duplicate = d;
            }
        }
        // True keeps the value in the result; the callback only watches.
        return true;
    };
    // The last argument turns exceptions off: malformed text gives a discarded value, which
    // ParseSite tests for.
    return json::parse(text, note, false);
}

// A number of an object of numbers ("room", "outdoor"): its key, its range and its unit, and where it
// goes.
struct NumberField {
    const char* key;
    double lo, hi;
    const char* unit;  // as a message gives it after the number
    double* out;
};

// Reads object, named what, into fields: any other key, a value that is not a number and a number out
// of its range are refused, naming the field, its range and its unit. "" when it is sound.
std::string ParseNumbers(const json& object, const char* what, std::initializer_list<NumberField> fields) {
    std::string keys;
    for (const NumberField& f : fields) keys += std::string(keys.empty() ? "" : ", ") + "\"" + f.key + "\"";
    if (!object.is_object()) return std::string("\"") + what + "\" must be an object of " + keys;
    for (const auto& [k, v] : object.items()) {
        const NumberField* f = nullptr;
        for (const NumberField& field : fields) {
            if (k == field.key) f = &field;
        }
        if (f == nullptr) return "unknown field \"" + k + "\" in \"" + what + "\"; it takes " + keys;
        if (!v.is_number()) return "\"" + k + "\" in \"" + what + "\" must be a number";
        const double value = v.get<double>();
        if (!(value >= f->lo && value <= f->hi)) {
            char range[160];
            std::snprintf(range, sizeof range, " is from %g to %g%s, not %g", f->lo, f->hi, f->unit, value);
            return "\"" + k + "\" in \"" + what + "\"" + range;
        }
        *f->out = value;
    }
    return {};
}

std::string ParseOutdoor(const json& object, sim::Outdoor& o) {
    return ParseNumbers(object, "outdoor",
                        {{"temperature", -50, 50, " °C", &o.temperature},
                         {"seasonal", 0, 40, " K", &o.seasonal},
                         {"swing", 0, 20, " K", &o.swing},
                         {"latitude", -90, 90, "°", &o.latitude}});
}

std::string ParseRoom(const json& object, sim::RoomParams& r) {
    return ParseNumbers(object, "room",
                        {{"timeConstant", 5, 1440, " minutes", &r.timeConstant},
                         {"heatLoss", 1, 10000, " W/K", &r.heatLoss},
                         {"heating", 0, 100000, " W", &r.heating},
                         {"cooling", 0, 100000, " W", &r.cooling},
                         {"people", 0, 1000, "", &r.people},
                         {"occupancyNoise", 0, 1, "", &r.occupancyNoise},
                         {"daylight", 0, 100, " %", &r.daylight},
                         {"lamp", 0, 100000, " lx", &r.lamp}});
}

}  // namespace

bool ParseSite(const std::string& text, std::vector<SiteNode>& out, std::string& error) {
    std::optional<DuplicateKey> duplicate;
    const json j = ParseNotingDuplicates(text, duplicate);
    if (j.is_discarded()) {
        error = "not JSON";
        return false;
    }
    if (duplicate) {
        const bool inNode = duplicate->node > 0 && j.contains("nodes") && j["nodes"].is_array() &&
                            duplicate->node <= j["nodes"].size();
        error =
            (inNode ? Where(duplicate->node - 1, j["nodes"][duplicate->node - 1]) + ": " : std::string()) +
            duplicate->key + " is given twice";
        return false;
    }
    if (!j.is_object() || !j.contains("nodes") || !j["nodes"].is_array() || j["nodes"].empty()) {
        error = "a site is a JSON object with \"nodes\", a list of one or more nodes";
        return false;
    }
    // The site's weather, which every node has unless it gives its own.
    sim::Outdoor outdoor;
    if (j.contains("outdoor")) {
        if (std::string what = ParseOutdoor(j["outdoor"], outdoor); !what.empty()) {
            error = "the site's " + what;
            return false;
        }
    }
    out.clear();
    // Each name as it is compared (Folded), and each id, with the node that has it.
    std::map<std::string, std::size_t> names, ids;
    for (std::size_t i = 0; i < j["nodes"].size(); ++i) {
        const json& n = j["nodes"][i];
        const std::string where = Where(i, n);
        const auto fail = [&](const std::string& what) {
            error = where + ": " + what;
            return false;
        };
        if (!n.is_object()) return fail("must be a JSON object");
        SiteNode node;
        node.outdoor = outdoor;
        if (!n.contains("name") || !n["name"].is_string() || n["name"].get<std::string>().empty())
            return fail("needs a \"name\", a text");
        node.name = n["name"].get<std::string>();
        if (const std::string c = ControlCharacter(node.name); !c.empty())
            return fail("the name holds the control character " + c + "; a name is printable text");
        if (auto [it, added] = names.emplace(Folded(node.name), i + 1); !added) {
            const json& other = j["nodes"][it->second - 1]["name"];
            return fail(other.get<std::string>() == node.name
                            ? "the name is already used by node " + std::to_string(it->second) +
                                  "; node names must differ"
                            : "the name differs from node " + std::to_string(it->second) + "'s " +
                                  other.dump() +
                                  " only in case or in spaces at either end; node names must differ");
        }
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
                    const bool temperature = k == "temperature";
                    const double value = c.get<double>();
                    const double lo = temperature ? kLeastTemperature : kLeastHumidity;
                    const double hi = temperature ? kMostTemperature : kMostHumidity;
                    if (!(value >= lo && value <= hi)) {
                        char range[96];
                        std::snprintf(range, sizeof range, " from %g to %g %s, not %g", lo, hi,
                                      temperature ? "°C" : "%", value);
                        return fail("a room's \"" + k + "\" is" + range);
                    }
                    (temperature ? node.climate.temperature : node.climate.humidity) = value;
                }
            } else if (key == "room" || key == "outdoor") {
                if (std::string what =
                        key == "room" ? ParseRoom(v, node.room) : ParseOutdoor(v, node.outdoor);
                    !what.empty())
                    return fail(what);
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
                            "\"; a node has name, id, programId, climate, room, outdoor, clockDrift and nv");
            }
        }
        out.push_back(std::move(node));
    }
    return true;
}

std::vector<std::string> SiteWarnings(const std::vector<SiteNode>& site) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < site.size(); ++i) {
        const std::string& name = site[i].name;
        // The name goes to the plug-in's code page and back; any character lost on the way makes
        // the two texts differ, and back is what the plug-in will show.
        const std::string shown = ui::Utf8ToAnsi(name), back = ui::AnsiToUtf8(shown);
        std::string what;
        if (back != name)
            what = "the plug-in shows the name as " + json(back).dump() +
                   ", since its code page (Windows-1252) lacks some of its characters";
        // The length is taken in the code page, where a character is one byte. Fifty "é" are 100
        // bytes in UTF-8 but 50 here, and give no warning.
        if (shown.size() > kPlugInNameBytes)
            what += (what.empty() ? "the plug-in shows only the first " : "; it shows only the first ") +
                    std::to_string(kPlugInNameBytes) + " characters of the name";
        if (!what.empty())
            out.push_back("node " + std::to_string(i + 1) + " (" + json(name).dump() + "): " + what);
    }
    return out;
}

// Element 0 belongs to node 1, as node ids are positions counted from 1.
std::vector<std::string> SiteKeys(const std::vector<SiteNode>& site) {
    std::vector<std::string> keys;
    for (const SiteNode& n : site) keys.push_back(n.Key());
    return keys;
}

}  // namespace shell
