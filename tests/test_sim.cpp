// The simulated RX4_2c node: its network variables, clock, climate, daylight, calendars and held
// values.
#include <gtest/gtest.h>

#include <cmath>

#include "rx4_2c/nv.h"
#include "sim/site_clock.h"
#include "support/sim_fixture.h"

// The node's two-byte temperatures and humidities, as the simulated node, the sampler and the
// configuration comparison all decode them: each turns negative just above its own threshold.
TEST(DeviceNumbers, TemperaturesTurnNegativeAbove10000AndHumiditiesAbove32766) {
    struct Case {
        std::uint8_t high, low;
        int hundredths;  // as a temperature
        int units;       // as a humidity
    };
    const Case cases[] = {
        {0x00, 0x00, 0, 0},          {0x08, 0x34, 2100, 2100},    {0x27, 0x10, 10000, 10000},
        {0x27, 0x11, -55535, 10001}, {0x7F, 0xFE, -32770, 32766}, {0x7F, 0xFF, -32769, -32769},
        {0xFF, 0x38, -200, -200},    {0xFF, 0xFF, -1, -1},
    };
    for (const Case& c : cases) {
        const std::uint8_t bytes[] = {c.high, c.low};
        const int raw = rx4_2c::Word(bytes);
        SCOPED_TRACE(raw);
        EXPECT_EQ(raw, c.high * 256 + c.low);
        EXPECT_EQ(rx4_2c::kTemperature.Signed(raw), c.hundredths);
        EXPECT_DOUBLE_EQ(rx4_2c::kTemperature.Value(raw), c.hundredths * 0.01);
        EXPECT_EQ(rx4_2c::kHumidity.Signed(raw), c.units);
        EXPECT_DOUBLE_EQ(rx4_2c::kHumidity.Value(raw), c.units * 0.005);
    }
}

TEST_F(SimFixture, EveryNvHasItsLengthAndStoredValuesKeepWrites) {
    for (const sim::NvInfo& nv : sim::SimNode::Table()) {
        ASSERT_TRUE(node.Read(nv.index)) << nv.index;
        EXPECT_EQ(static_cast<int>(node.Read(nv.index)->size()), nv.length) << nv.index;
    }
    EXPECT_FALSE(node.Read(99));
    const sim::Bytes block(31, 0x5A);
    EXPECT_TRUE(node.Write(10, block));
    EXPECT_EQ(*node.Read(10), block);
    EXPECT_FALSE(node.Write(10, sim::Bytes(30, 0))) << "a wrong length changes nothing";
    EXPECT_EQ(*node.Read(10), block);
    EXPECT_FALSE(node.Write(52, {0, 0})) << "a live value is not writable";
    EXPECT_FALSE(node.Write(99, {0}));
}

TEST_F(SimFixture, TheClockRunsAndTheTimeSetRecordSetsIt) {
    EXPECT_EQ(*node.Read(13), (sim::Bytes{0x07, 0xD5, 12, 14, 9, 5, 7}));
    now += std::chrono::seconds(60);
    EXPECT_EQ(*node.Read(13), (sim::Bytes{0x07, 0xD5, 12, 14, 9, 6, 7}));
    EXPECT_TRUE(node.Write(4, {0x08, 0x33, 12, 31, 23, 59, 59}));
    now += std::chrono::seconds(1);
    EXPECT_EQ(*node.Read(13), (sim::Bytes{0x08, 0x34, 1, 1, 0, 0, 0}));
}

namespace {
int Word(const sim::Bytes& b) {
    return (b[0] << 8) | b[1];
}
double Celsius(const sim::Bytes& b) {
    return static_cast<std::int16_t>(Word(b)) * 0.01;
}
}  // namespace

TEST_F(SimFixture, ClimateMovesSlowlyAndTheDewPointFollows) {
    double lastT = Celsius(*node.Read(52));
    int changes = 0;
    for (int second = 1; second <= 240; ++second) {
        now = sim::Millis(second * 1000);
        const double t = Celsius(*node.Read(52));
        const double rh = Word(*node.Read(53)) * 0.005;
        const double dew = Celsius(*node.Read(54));
        EXPECT_LT(std::abs(t - lastT), 0.25) << "slowly, at " << second;
        EXPECT_GT(t, 19.0);
        EXPECT_LT(t, 25.0);
        EXPECT_GT(rh, 35.0);
        EXPECT_LT(rh, 55.0);
        const double g = std::log(rh / 100) + 17.62 * t / (243.12 + t);
        EXPECT_NEAR(dew, 243.12 * g / (17.62 - g), 0.02) << second;
        changes += std::lround(t * 10) != std::lround(lastT * 10);
        lastT = t;
    }
    EXPECT_GT(changes, 0) << "the sensor's reading moves";
}

TEST_F(SimFixture, OffsetsApplyAndAlarmsFollowSetpointAndDeadband) {
    now = sim::Millis(30000);
    const double t = Celsius(*node.Read(52));
    const int rh = Word(*node.Read(53));
    ASSERT_TRUE(node.Write(21, {0xFF, 0x38}));  // -2.00 °C
    ASSERT_TRUE(node.Write(28, {0x03, 0xE8}));  // +5 %
    EXPECT_NEAR(Celsius(*node.Read(52)), t - 2.0, 0.006);
    EXPECT_EQ(Word(*node.Read(53)), rh + 1000);
    ASSERT_TRUE(node.Write(27, {0x1F, 0x40}));  // sensor maximum 40 %
    EXPECT_EQ(Word(*node.Read(53)), 8000);
    const double measured = Celsius(*node.Read(52));
    const auto setAlarm = [&](double setpoint, double deadband) {
        const int s = static_cast<int>(std::lround(setpoint * 100)) & 0xFFFF;
        const int d = static_cast<int>(std::lround(deadband * 100));
        ASSERT_TRUE(node.Write(35, {static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s)}));
        ASSERT_TRUE(node.Write(36, {static_cast<std::uint8_t>(d >> 8), static_cast<std::uint8_t>(d)}));
    };
    const struct {
        double setpoint, deadband;
        sim::Bytes high, low;
    } cases[] = {
        {measured - 3, 1, {200, 1}, {0, 0}},
        {measured + 3, 1, {0, 0}, {200, 1}},
        {measured, 1, {0, 0}, {0, 0}},
        {measured - 0.5, 1, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        setAlarm(c.setpoint, c.deadband);
        EXPECT_EQ(*node.Read(47), c.high) << c.setpoint;
        EXPECT_EQ(*node.Read(46), c.low) << c.setpoint;
    }
    EXPECT_FALSE(node.Write(52, {0, 0})) << "live values are not writable";
}

TEST_F(SimFixture, DaylightMovesAndTheLuxOutputFollowsModeSetpointAndCalendar1) {
    std::set<int> levels3, levels4;
    for (int second = 0; second < 20; ++second) {
        now = sim::Millis(second * 1000);
        levels3.insert(Word(*node.Read(51)));
        levels4.insert(Word(*node.Read(50)));
    }
    EXPECT_GT(levels3.size(), 1u);
    EXPECT_GT(levels4.size(), 1u);
    // Wednesday 9:05: calendar 1 (Monday to Friday, 8:00 to 16:00) is in its period 1. The output
    // follows a change within the lux control's times (30 s level OK, 60 s level low).
    sim::Bytes nv10 = *node.Read(10);
    const auto setpoint = [&](int lux) {
        nv10[7] = static_cast<std::uint8_t>(lux >> 8), nv10[8] = static_cast<std::uint8_t>(lux);
        ASSERT_TRUE(node.Write(10, nv10));
    };
    const sim::Bytes off(31, 0);
    const struct {
        std::uint8_t mode;
        int setpoint;
        bool calendarOn;
        sim::Bytes output;
    } cases[] = {
        {0, 65535, true, {200, 1}},  {0, 0, true, {0, 0}},           {0, 65535, false, {0, 0}},
        {1, 65535, false, {200, 1}}, {0xFF, 65535, false, {200, 1}}, {1, 0, false, {0, 0}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(node.Write(48, {c.mode}));
        setpoint(c.setpoint);
        ASSERT_TRUE(node.Write(15, c.calendarOn ? *node.Read(17) : off));
        now += std::chrono::seconds(70);
        EXPECT_EQ(*node.Read(49), c.output) << int(c.mode) << " " << c.setpoint << " " << c.calendarOn;
    }
    now = sim::Millis(15 * 3600 * 1000);  // 0:05 at night: no daylight
    EXPECT_LT(Word(*node.Read(51)), *levels3.begin());
}

TEST_F(SimFixture, CalendarStatusFollowsScheduleClockAndHoliday) {
    // Wednesday 14 December 2005; calendar 2 gets a period 2 from 12:00 to 13:30 on Wednesdays and a
    // holiday period from 22:00 to 6:00.
    sim::Bytes cal2 = *node.Read(17);
    cal2[16] = 48, cal2[15] = 54;
    cal2[30] = 88, cal2[29] = 24;
    ASSERT_TRUE(node.Write(17, cal2));
    const auto at = [&](int hour, int minute) {
        ASSERT_TRUE(node.Write(
            4, {0x07, 0xD5, 12, 14, static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute), 0}));
    };
    const struct {
        int hour, minute;
        bool holiday;
        int calendar1, calendar2;
    } cases[] = {
        {7, 59, false, 0, 0}, {8, 0, false, 1, 1}, {12, 0, false, 1, 1}, {15, 59, false, 1, 1},
        {16, 0, false, 0, 0}, {23, 0, true, 3, 4}, {5, 59, true, 3, 4},  {6, 0, true, 3, 3},
    };
    for (const auto& c : cases) {
        at(c.hour, c.minute);
        ASSERT_TRUE(node.SetHoliday(2, c.holiday));
        ASSERT_TRUE(node.SetHoliday(1, c.holiday));
        EXPECT_EQ(Word(*node.Read(19)), c.calendar1) << c.hour << ":" << c.minute;
        EXPECT_EQ(Word(*node.Read(18)), c.calendar2) << c.hour << ":" << c.minute;
    }
    // Period 1 of calendar 2 comes first; with period 1 cleared the period 2 shows.
    cal2[14] = 0, cal2[13] = 0;
    ASSERT_TRUE(node.Write(17, cal2));
    ASSERT_TRUE(node.SetHoliday(2, false));
    at(12, 30);
    EXPECT_EQ(Word(*node.Read(18)), 2);
    at(13, 30);
    EXPECT_EQ(Word(*node.Read(18)), 0);
    EXPECT_FALSE(node.SetHoliday(3, true));
}

TEST_F(SimFixture, HeldLiveValuesStayUntilReleased) {
    EXPECT_EQ(node.Put(13, {0x07, 0xD0, 1, 2, 3, 4, 5}), sim::SimNode::PutResult::Ok);
    now += std::chrono::seconds(30);
    EXPECT_EQ(*node.Read(13), (sim::Bytes{0x07, 0xD0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(node.Release(13));
    EXPECT_EQ((*node.Read(13))[0], 0x07);
    EXPECT_EQ((*node.Read(13))[1], 0xD5);
    EXPECT_FALSE(node.Release(13));
    EXPECT_EQ(node.Put(52, {1}), sim::SimNode::PutResult::WrongLength);
    EXPECT_EQ(node.Put(99, {1}), sim::SimNode::PutResult::UnknownNv);
    EXPECT_EQ(node.Put(21, {0x01, 0x02}), sim::SimNode::PutResult::Ok);
    EXPECT_FALSE(node.IsHeld(21)) << "a stored value is simply set";
}

namespace {
// The node's clock (NV 13) as seconds since 1970, read as UTC.
std::int64_t ClockOf(const sim::SimNode& n) {
    const sim::Bytes b = *n.Read(13);
    std::tm t = At((b[0] << 8) | b[1], b[2], b[3], b[4], b[5], b[6]);
    return timegm(&t);
}
sim::Bytes Record(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    const int year = tm.tm_year + 1900;
    return {static_cast<std::uint8_t>(year >> 8),     static_cast<std::uint8_t>(year),
            static_cast<std::uint8_t>(tm.tm_mon + 1), static_cast<std::uint8_t>(tm.tm_mday),
            static_cast<std::uint8_t>(tm.tm_hour),    static_cast<std::uint8_t>(tm.tm_min),
            static_cast<std::uint8_t>(tm.tm_sec)};
}
}  // namespace

// A fast site: an hour of the site's time passes in a real minute at speed 60; the node's clock runs
// that hour plus its drift, a time set puts it right, and it drifts off again from there.
TEST(FastSite, ClocksDriftOverASimulatedHourAndATimeSetPutsThemRight) {
    std::tm start = At(2005, 12, 14, 9, 5, 7);
    const std::int64_t t0 = timegm(&start);
    const struct {
        double speed, ppm;
        std::int64_t hourAhead;  // whole seconds the clock is ahead after a simulated hour
    } cases[] = {{1, 0, 0},      {60, 0, 0},        {60, 1000, 3},
                 {60, -500, -2}, {1000, 20000, 72}, {1000, -100000, -360}};
    for (const auto& c : cases) {
        sim::Millis real{0};
        const sim::SiteClock site([&] { return real; }, t0 * 1000, c.speed);
        sim::SimNode node(
            "RX4 Room 101", [&] { return site.Now(); }, start);
        node.SetClockDrift(c.ppm);
        const auto hourLater = [&] { real += sim::Millis(static_cast<std::int64_t>(3600000 / c.speed)); };
        hourLater();
        EXPECT_EQ(site.WallMillis(), (t0 + 3600) * 1000) << c.speed;
        EXPECT_EQ(ClockOf(node), t0 + 3600 + c.hourAhead) << c.speed << " " << c.ppm;
        // A time set (the Set time page's Sync) takes the site's time; the drift goes on from there.
        ASSERT_TRUE(node.Write(4, Record(site.WallMillis() / 1000)));
        EXPECT_EQ(ClockOf(node), t0 + 3600);
        hourLater();
        EXPECT_EQ(ClockOf(node), t0 + 7200 + c.hourAhead) << c.speed << " " << c.ppm;
    }
}

// The rooms and the calendars follow the site's time too: at speed 1000 the day's schedule passes in
// minutes, and the climate at a real second is the climate a normal site has after 1000 seconds.
TEST(FastSite, ClimateAndCalendarsRunAtTheSitesSpeed) {
    const std::tm start = At(2005, 12, 14, 9, 5, 7);  // a Wednesday, in calendar 1's period 1 (8:00-16:00)
    sim::Millis real{0}, normal{0};
    const sim::SiteClock fast([&] { return real; }, 0, 1000);
    sim::SimNode quick(
        "fast", [&] { return fast.Now(); }, start);
    sim::SimNode slow(
        "normal", [&] { return normal; }, start);
    EXPECT_EQ(*quick.Read(19), (sim::Bytes{0, 1}));
    for (int second : {1, 7, 13}) {
        real = sim::Millis(second * 1000);
        normal = sim::Millis(second * 1000 * 1000);
        for (int index : {50, 51, 52, 53, 54}) EXPECT_EQ(*quick.Read(index), *slow.Read(index)) << index;
    }
    real = sim::Millis(25200);  // seven hours of the site's time: 16:05
    EXPECT_EQ(*quick.Read(19), (sim::Bytes{0, 0}));
}

// Changing a clock's drift keeps the time it shows; only its rate changes.
TEST_F(SimFixture, ANewDriftKeepsTheTimeTheClockShows) {
    node.SetClockDrift(50000);
    now = sim::Millis(100000);
    const std::int64_t shown = ClockOf(node);
    node.SetClockDrift(-50000);
    EXPECT_EQ(ClockOf(node), shown);
    now += sim::Millis(100000);
    EXPECT_EQ(ClockOf(node), shown + 95);
}
