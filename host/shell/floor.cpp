// The built-in floor, apart from the site file's parsing so that the Windows container runs it too.
#include "shell/site.h"

namespace shell {

namespace {
sim::Bytes Word(int v) {
    return {static_cast<std::uint8_t>((v >> 8) & 0xFF), static_cast<std::uint8_t>(v & 0xFF)};
}
}  // namespace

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
    // The meeting room fills and empties, the lab is heavy and well heated, the store has no one in it
    // and a small window.
    for (SiteNode& n : site) {
        if (n.name == "RX4 Meeting 105") n.room.people = 8, n.room.occupancyNoise = 0.7;
        if (n.name == "RX4 Lab 107") n.room.timeConstant = 90, n.room.heating = 3000;
        if (n.name == "RX4 Store 108") n.room.people = 0, n.room.daylight = 0.3;
    }
    site.push_back(SiteNode{"Fan Coil 201", "90 00 A2 11 04 0C 01 10", {}, {}});
    return site;
}

}  // namespace shell
