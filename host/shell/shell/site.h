#pragma once
// A site: the nodes the host runs, each with its name, program ID, the room climate it simulates and,
// optionally, how far its clock drifts (ppm) and starting values of its stored NVs. Read from a JSON site
// file, or the built-in floor:
//
//   {"outdoor": {"temperature": 10, "seasonal": 8, "swing": 4, "latitude": 48},
//    "nodes": [{"name": "RX4 Room 101", "id": "r101", "programId": "94 52 58 34 5F 32 63 2E",
//               "climate": {"temperature": 21.5, "humidity": 50}, "clockDrift": 40,
//               "room": {"timeConstant": 45, "heating": 1500, "people": 2},
//               "nv": {"35": "0898", "21": "0032"}}, ...]}
//
// The site's "outdoor" weather is every node's unless a node gives its own (field by field).
// Node ids are the nodes' positions in the list, from 1. What the host keeps of a node (its settings, its
// audit entries) is keyed by the node's "id", a text that stays when the node is renamed or moved in the
// list; it defaults to the name.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_node.h"

namespace shell {

struct SiteNode {
    std::string name;
    std::string programId;  // eight hex bytes, upper case, one space apart
    sim::SimNode::Climate climate;
    std::map<int, sim::Bytes> values;       // starting values of stored NVs, by index
    std::optional<double> clockDrift = {};  // ppm; none: the host's default
    std::string id = {};                    // the stable identity; empty: the name
    sim::RoomParams room = {};              // what its room is built of
    sim::Outdoor outdoor = {};              // the room's weather and latitude

    const std::string& Key() const { return id.empty() ? name : id; }
};

// The nodes' keys, in the order of the site.
std::vector<std::string> SiteKeys(const std::vector<SiteNode>& site);

// The largest drift a node's clock may be given, either way, in ppm.
inline constexpr double kMaxClockDrift = 100000;

// Parses a site description; false with a message that names the node and what is wrong.
bool ParseSite(const std::string& text, std::vector<SiteNode>& out, std::string& error);
// What a site's nodes will not show in the plug-in as they are named, one message for each such node:
// characters that its code page (Windows-1252) lacks, which it shows as "?", and names longer than the
// 50 bytes it takes.
std::vector<std::string> SiteWarnings(const std::vector<SiteNode>& site);
// The built-in site: eight RX4_2c rooms with varied settings and climates, and one node of another
// device type.
std::vector<SiteNode> DefaultSite();

}  // namespace shell
