// The simulated rooms behave like rooms: a week of a node's measurements, read as the trend sampling
// reads them at several speeds of the site, against what a real room allows.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rx4_2c/nv.h"
#include "sim/site_clock.h"
#include "support/sim_fixture.h"

namespace {

namespace nv = rx4_2c::nv;
constexpr std::int64_t kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute, kDay = 24 * kHour;

// One sample of the values the trends keep.
struct Sample {
    std::int64_t t;  // ms of site time from the start
    double temperature, humidity, dewPoint;
    int lux3, lux4;
    bool high, low, lamps;
    int calendar1;
    bool operator==(const Sample&) const = default;
};

int Word(const sim::Bytes& b) {
    return (b[0] << 8) | b[1];
}

Sample Take(const sim::SimNode& node, std::int64_t t) {
    Sample s{};
    s.t = t;
    s.temperature = rx4_2c::kTemperature.Value(Word(*node.Read(nv::kRoomTemperature)));
    s.humidity = rx4_2c::kHumidity.Value(Word(*node.Read(nv::kRoomHumidity)));
    s.dewPoint = rx4_2c::kTemperature.Value(Word(*node.Read(nv::kDewPoint)));
    s.lux3 = Word(*node.Read(nv::kLuxInput3));
    s.lux4 = Word(*node.Read(nv::kLuxInput4));
    s.high = (*node.Read(nv::kHighTemperatureAlarm))[1] != 0;
    s.low = (*node.Read(nv::kLowTemperatureAlarm))[1] != 0;
    s.lamps = (*node.Read(nv::kLuxOutput))[1] != 0;
    s.calendar1 = Word(*node.Read(nv::kCalendar1Status));
    return s;
}

// A site and its room.
struct Climate {
    const char* what;
    std::tm start;  // a Monday, 0:00
    sim::SimNode::Climate room;
    sim::Outdoor outdoor;
    std::uint8_t luxMode;
};

// A week of the room at a speed of the site, read at the interval the trend sampling has at that
// speed (every 10 s of site time, but at most four rounds a second of real time).
std::vector<Sample> Week(const Climate& c, double speed) {
    const std::int64_t every = std::max<std::int64_t>(10 * kSecond, static_cast<std::int64_t>(250 * speed));
    sim::Millis real{0};
    const sim::SiteClock site([&] { return real; }, 0, speed);
    sim::SimNode node(
        "RX4 Room 101", [&] { return site.Now(); }, c.start);
    node.SetClimate(c.room);
    node.SetOutdoor(c.outdoor);
    node.SetSeed(sim::NodeSeed(1, "RX4 Room 101"));
    EXPECT_TRUE(node.Write(nv::kLuxMode, {c.luxMode}));
    std::vector<Sample> week;
    for (std::int64_t t = 0; t <= 7 * kDay; t += every) {
        real = site.Real(sim::Millis(t));
        week.push_back(Take(node, site.Now().count()));
    }
    return week;
}

const Climate kClimates[] = {
    {"a small office in June", At(2026, 6, 15, 0, 0, 0), {22.0, 45.0}, {}, 0},
    {"a small office in January", At(2026, 1, 12, 0, 0, 0), {22.0, 45.0}, {}, 0},
    {"a cold northern winter", At(2026, 1, 12, 0, 0, 0), {21.0, 35.0}, {3, 12, 4, 60}, 1},
    {"a hot southern summer", At(2026, 7, 13, 0, 0, 0), {24.0, 55.0}, {18, 9, 6, 35}, 1},
    {"a southern winter", At(2026, 6, 15, 0, 0, 0), {20.0, 50.0}, {16, 6, 5, -34}, 0},
};

}  // namespace

// The temperature moves by tenths over minutes, an occupied room is held near its comfort value, the
// alarms change where the room passes the setpoint and deadband, the dew point stays under the
// temperature, and the lamps switch no sooner than the lux control's times let them.
TEST(Room, AWeekInEachClimateIsPlausible) {
    constexpr double kSetpoint = 22.0, kDeadband = 1.0;  // the node's factory alarm settings
    constexpr std::int64_t kLuxOk = 30 * kSecond, kLuxLow = 60 * kSecond;
    for (const Climate& c : kClimates) {
        SCOPED_TRACE(c.what);
        const std::vector<Sample> week = Week(c, 1);
        ASSERT_EQ(week.size(), static_cast<std::size_t>(7 * kDay / (10 * kSecond) + 1));
        double lo = 1e9, hi = -1e9;
        std::int64_t occupiedSince = -1, lastLamps = 0, lastCalendar = 0;
        std::vector<int> alarmChanges(8, 0);
        int lampChanges = 0, settled = 0;
        for (std::size_t i = 1; i < week.size(); ++i) {
            const Sample &a = week[i - 1], &b = week[i];
            lo = std::min(lo, b.temperature), hi = std::max(hi, b.temperature);
            ASSERT_LE(std::abs(b.temperature - a.temperature), 0.3) << "at " << b.t;
            ASSERT_LT(b.dewPoint, b.temperature) << "at " << b.t;
            // Occupied from 8:00 to 16:00 on weekdays: within a degree of comfort from 10:00.
            const bool occupied = b.calendar1 == rx4_2c::kPeriod1Active;
            if (occupied && occupiedSince < 0) occupiedSince = b.t;
            if (!occupied) occupiedSince = -1;
            if (occupied && b.t - occupiedSince >= 2 * kHour) {
                ++settled;
                EXPECT_NEAR(b.temperature, c.room.temperature, 1.0) << "at " << b.t;
            }
            // An alarm changes only where the temperature is at its limit (give or take the moving air
            // at the sensor, its noise and a step), and on most days not at all, or once each way.
            const auto crossing = [&](bool was, bool is, double limit, const char* which) {
                if (was == is) return;
                ++alarmChanges[static_cast<std::size_t>(b.t / kDay)];
                EXPECT_NEAR(b.temperature, limit, 0.25) << which << " alarm at " << b.t;
            };
            crossing(a.high, b.high, kSetpoint + kDeadband, "high");
            crossing(a.low, b.low, kSetpoint - kDeadband, "low");
            // The lamps: on only after the level was under the setpoint for the low time, off only
            // after it was at it for the OK time; and at once as calendar 1 lets them on or off.
            if (b.calendar1 != a.calendar1) lastCalendar = b.t;
            if (b.lamps != a.lamps) {
                ++lampChanges;
                if (lastCalendar != b.t && lastLamps > 0) {
                    EXPECT_GE(b.t - lastLamps, b.lamps ? kLuxLow : kLuxOk) << "lamps at " << b.t;
                }
                lastLamps = b.t;
            }
        }
        EXPECT_GT(settled, 5 * 6 * 360 - 10) << "every weekday from 10:00 to 16:00 was seen";
        for (int day = 0; day < 7; ++day)
            EXPECT_LE(alarmChanges[static_cast<std::size_t>(day)], 6) << "day " << day;
        EXPECT_LE(lampChanges, 7 * 20);
        EXPECT_GT(hi - lo, 2.0) << "the room is warmer by day than at night";
        EXPECT_LT(hi - lo, 15.0);
    }
}

// The room's values depend on the site's time alone: read every 10 s, or at the intervals the sampling
// has at --speed 60 and 1000, the same moments show the same values.
TEST(Room, TheSpeedAndTheReadingRateDoNotChangeTheRoom) {
    for (const Climate& c : {kClimates[0], kClimates[2]}) {
        SCOPED_TRACE(c.what);
        const std::vector<Sample> normal = Week(c, 1);
        for (double speed : {60.0, 1000.0}) {
            const std::vector<Sample> fast = Week(c, speed);
            std::size_t compared = 0;
            for (const Sample& s : fast) {
                if (s.t % (10 * kSecond) != 0) continue;  // read between two of the others
                ASSERT_EQ(s, normal[static_cast<std::size_t>(s.t / (10 * kSecond))])
                    << speed << " at " << s.t;
                ++compared;
            }
            EXPECT_GT(compared, 2000u);
        }
    }
}

// Lamps that light their own sensor far above the setpoint switch themselves off and on again, as a
// real room with this control does, but never sooner than its times allow (and its times of 0 at the
// node's own pace, a step).
TEST(Room, LampsThatLightTheirOwnSensorSwitchNoSoonerThanTheLuxTimes) {
    const struct { int okTenths, lowTenths; } cases[] = {{300, 600}, {0, 0}, {1200, 3000}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.okTenths);
        sim::Millis now{0};
        sim::SimNode node(
            "RX4 Room 101", [&] { return now; }, At(2026, 1, 12, 0, 0, 0));
        sim::RoomParams params;
        params.lamp = 40000;  // 2000 lx at input 3, against a setpoint of 500
        node.SetRoom(params);
        sim::Bytes block1 = *node.Read(nv::kConfigBlock1);
        block1[rx4_2c::block1::kLuxOkTime] = static_cast<std::uint8_t>(k.okTenths >> 8);
        block1[rx4_2c::block1::kLuxOkTime + 1] = static_cast<std::uint8_t>(k.okTenths);
        block1[rx4_2c::block1::kLuxLowTime] = static_cast<std::uint8_t>(k.lowTenths >> 8);
        block1[rx4_2c::block1::kLuxLowTime + 1] = static_cast<std::uint8_t>(k.lowTenths);
        ASSERT_TRUE(node.Write(nv::kConfigBlock1, block1));
        ASSERT_TRUE(node.Write(nv::kLuxMode, {rx4_2c::lux_mode::kLuxOnly}));
        const std::int64_t ok = std::max<std::int64_t>(k.okTenths * 100, sim::Room::kStep);
        const std::int64_t low = std::max<std::int64_t>(k.lowTenths * 100, sim::Room::kStep);
        bool was = (*node.Read(nv::kLuxOutput))[1] != 0;
        std::int64_t last = -1;
        int changes = 0;
        for (std::int64_t t = 0; t < 6 * kHour; t += kSecond) {  // a January night
            now = sim::Millis(t);
            const bool is = (*node.Read(nv::kLuxOutput))[1] != 0;
            const int lux3 = Word(*node.Read(nv::kLuxInput3));
            EXPECT_EQ(lux3 > 1000, is) << "the lamps light input 3, at " << t;
            if (is == was) continue;
            if (last >= 0) {
                EXPECT_GE(t - last, is ? low : ok) << "at " << t;
            }
            last = t, was = is, ++changes;
        }
        // Each cycle takes the two times and up to a step more for each.
        EXPECT_GE(changes, 2 * (6 * kHour / (ok + low + 2 * sim::Room::kStep)) - 1);
    }
}

// Each node's room comes from the site's seed and its key: the same seed gives the same room, another
// seed or key another one.
TEST(Room, TheSeedAndTheKeyGiveTheRoom) {
    const auto day = [](std::uint64_t seed) {
        sim::Millis now{0};
        sim::SimNode node(
            "RX4 Room 101", [&] { return now; }, At(2026, 6, 15, 0, 0, 0));
        node.SetSeed(seed);
        std::vector<sim::Bytes> values;
        for (std::int64_t t = 0; t < kDay; t += 10 * kMinute) {
            now = sim::Millis(t);
            for (int index : {nv::kRoomTemperature, nv::kRoomHumidity, nv::kLuxInput3})
                values.push_back(*node.Read(index));
        }
        return values;
    };
    const std::uint64_t seed = sim::NodeSeed(1, "r101");
    EXPECT_EQ(day(seed), day(sim::NodeSeed(1, "r101")));
    EXPECT_NE(day(seed), day(sim::NodeSeed(2, "r101")));
    EXPECT_NE(day(seed), day(sim::NodeSeed(1, "r102")));
}
