// Trends, the week view's data and the nodes' clocks: the trend file's retention and thinning, the week
// of a calendar record as the node runs it, and the sampling through the real host objects.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "clock/pcclock.h"
#include "shell/host_app.h"
#include "shell/sampler.h"
#include "shell/trend_store.h"
#include "shell/week.h"
#include "support/site_api_call.h"
#include "support/site_work.h"
#include "web/site_api.h"

using nlohmann::json;
using std::chrono::milliseconds;

namespace {

// Exercises the trend store, the node clocks, the week view's data and the sampler. The store
// tests pass the site time in by hand, so clean-ups fall at chosen moments. The week tests compare
// the JSON bars with a simulated node that has the same record. The TrendHost fixture joins
// stores, host app, web API and sampler on clocks that the test moves: a round reads the nodes,
// writes rows to the store, and the routes give them back.
constexpr std::int64_t kMinute = 60 * 1000, kHour = 60 * kMinute;
// A Monday, 2026-12-14 00:00 UTC: whole buckets start here.
constexpr std::int64_t kMonday = 1797206400000;

// Suite and test name in the path keep the tests of one run apart. What an earlier run left there
// is deleted first, since old rows would spoil the row counts.
std::filesystem::path TempDir() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    auto dir = std::filesystem::temp_directory_path() /
               ("rx4-trend-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                test->test_suite_name() + "-" + test->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Sets two values and leaves the others unset, which the store gives back as gaps. An empty
// temperature stands for a failed reading; the alarm has a value in each row.
shell::TrendRow Row(int node, std::int64_t time, std::optional<std::int64_t> temperature, int highAlarm) {
    shell::TrendRow r;
    r.node = node;
    r.time = time;
    r.values[shell::kTemperature] = temperature;
    r.values[shell::kHighAlarm] = highAlarm;
    return r;
}

// Samples kept at full rate for an hour, then as 5-minute means up to 3 hours, cleaned up hourly.
shell::TrendRetention HourRetention() {
    shell::TrendRetention keep;
    // These numbers decide the counts below. At 2:02 the full-rate limit is 1:02, cut down to the
    // whole bucket at 1:00; at 3:30 everything before 0:30 is past its keep time.
    keep.fullRate = 1 * kHour;
    keep.bucket = 5 * kMinute;
    keep.keep = 3 * kHour;
    keep.every = kHour;
    return keep;
}

}  // namespace

TEST(TrendStore, OldSamplesBecomeBucketMeansThenGoAndTheRowCapDropsTheOldest) {
    const auto dir = TempDir();
    shell::TrendRetention keep = HourRetention();
    std::string error;
    auto store = shell::TrendStore::Open((dir / "trends.db").string(), error, keep);
    ASSERT_NE(store, nullptr) << error;
    // Two hours every 10 s for node 1: temperature i, unread (NULL) in the second bucket's first
    // half, the alarm on for one sample only in the first bucket.
    for (int i = 0; i < 720; ++i) {
        // i is both the sample number and the temperature, so means can be worked out by hand: 30
        // samples fill a bucket, and the second one holds 30 to 59.
        const std::int64_t t = kMonday + i * 10000;
        const bool unread = i >= 30 && i < 45;
        store->Add({Row(1, t, unread ? std::nullopt : std::optional<std::int64_t>(i), i == 7 ? 1 : 0)}, t);
    }
    EXPECT_EQ(store->Rows(), 720) << "the retention runs once an hour of site time: nothing is old yet";

    store->Maintain(kMonday + 2 * kHour + 2 * kMinute);
    // The first hour (12 buckets) is thinned; the cut-off is a whole bucket.
    const auto rows = store->Query(1, 0, kMonday + 3 * kHour, error);
    ASSERT_EQ(rows.size(), 12u + 360u);
    EXPECT_EQ(store->Rows(), 372);
    EXPECT_EQ(rows[0].time, kMonday);
    EXPECT_EQ(rows[0].values[shell::kTemperature], 15) << "the mean of 0..29, rounded (14.5)";
    // One sample of 30 was on. A rounded mean would be 0 and hide the alarm, so alarms need
    // another rule than temperatures.
    EXPECT_EQ(rows[0].values[shell::kHighAlarm], 1) << "on at any time in the bucket";
    EXPECT_EQ(rows[1].time, kMonday + 5 * kMinute);
    // Unread samples are left out of the mean. Counted as 0 they would pull 52 down to 26.
    EXPECT_EQ(rows[1].values[shell::kTemperature], 52) << "the mean of the samples read (45..59)";
    EXPECT_EQ(rows[1].values[shell::kHighAlarm], 0);
    EXPECT_FALSE(rows[0].values[shell::kHumidity]) << "never read: stays a gap";
    EXPECT_EQ(rows[12].time, kMonday + kHour) << "full rate from the cut-off on";
    EXPECT_EQ(rows[12].values[shell::kTemperature], 360);

    // Past the keep period the thinned rows go, and then the full-rate ones.
    store->Maintain(kMonday + 3 * kHour + 30 * kMinute);
    // The full-rate limit is now 2:30, later than the last sample, so the second hour is thinned
    // too. What is left is 6 buckets from 0:30 and 12 from 1:00, 18 in all.
    auto left = store->Query(1, 0, kMonday + 4 * kHour, error);
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.front().time, kMonday + 30 * kMinute);
    EXPECT_EQ(left.size(), 18u) << "the rest of the first two hours, thinned";
    EXPECT_EQ(store->Rows(), 18);

    // Over a node's row cap its oldest go first, and only its own; the file opens again with its rows.
    store.reset();
    keep.maxRowsPerNode = 10;
    store = shell::TrendStore::Open((dir / "trends.db").string(), error, keep);
    ASSERT_NE(store, nullptr) << error;
    EXPECT_EQ(store->Rows(), 18);
    // Opening dropped nothing; this Add brings the clean-up. At 3:30 no more rows expire, but node
    // 1 is 8 over its cap. Its rows run from 0:30 to 1:55 in steps of 5 minutes, so the newest 10
    // start at 1:10.
    store->Add({Row(2, kMonday + 3 * kHour + 30 * kMinute, 1, 0)}, kMonday + 3 * kHour + 30 * kMinute);
    EXPECT_EQ(store->Rows(), 11);
    left = store->Query(1, 0, kMonday + 4 * kHour, error);
    ASSERT_EQ(left.size(), 10u);
    EXPECT_EQ(left.front().time, kMonday + 70 * kMinute);
    EXPECT_EQ(store->Query(2, 0, kMonday + 4 * kHour, error).size(), 1u) << "the newest stay";
}

TEST(TrendStore, OverTheRowCapTheCleanUpStillThinsAndDropsTheOldestFullRateSamples) {
    const auto dir = TempDir();
    shell::TrendRetention keep = HourRetention();
    // Less than the 360 samples of the full-rate hour, so the cap has to cut into the samples and
    // not just the thinned rows.
    keep.maxRowsPerNode = 350;
    std::string error;
    auto store = shell::TrendStore::Open((dir / "trends.db").string(), error, keep);
    ASSERT_NE(store, nullptr) << error;
    for (int i = 0; i < 720; ++i) store->Add({Row(1, kMonday + i * 10000, i, 0)}, kMonday);

    // 12 thinned rows and 360 samples are 22 over the cap: the thinned rows go, then the 10 oldest
    // samples. One failing step would undo the thinning and the expiry with it.
    store->Maintain(kMonday + 2 * kHour);
    EXPECT_EQ(store->Rows(), 350);
    const auto rows = store->Query(1, 0, kMonday + 3 * kHour, error);
    ASSERT_EQ(rows.size(), 350u) << error;
    // Sample 360 opens the second hour and ten more are dropped, so 370 comes first, 100 s later.
    EXPECT_EQ(rows.front().time, kMonday + kHour + 100000);
    EXPECT_EQ(rows.back().time, kMonday + 719 * 10000);
}

TEST(TrendStore, ABigSiteShortensNoNodesFullRateWindow) {
    const auto dir = TempDir();
    shell::TrendRetention keep = HourRetention();
    // The cap is worked out for a sample every 10 s, the spacing of the rounds below; the two have
    // to match for the counts to hold.
    keep.maxRowsPerNode = keep.RowsPerNode(10000);
    std::string error;
    auto store = shell::TrendStore::Open((dir / "trends.db").string(), error, keep);
    ASSERT_NE(store, nullptr) << error;
    // Twelve nodes sampled every 10 s for four hours, cleaned up every hour as the sampler does.
    constexpr int kNodes = 12;
    for (int i = 0; i < 4 * 360; ++i) {
        std::vector<shell::TrendRow> round;
        for (int node = 1; node <= kNodes; ++node) round.push_back(Row(node, kMonday + i * 10000, i, 0));
        // Each round passes its own time, so clean-ups run in between and the buckets are made in
        // several passes, not in one.
        store->Add(round, kMonday + i * 10000);
    }
    store->Maintain(kMonday + 4 * kHour);
    // Each node: the last hour at full rate, and the two before it thinned.
    EXPECT_EQ(store->Rows(), kNodes * (360 + 24));
    for (int node : {1, kNodes}) {
        const auto rows = store->Query(node, 0, kMonday + 5 * kHour, error);
        ASSERT_EQ(rows.size(), 360u + 24u) << node << error;
        EXPECT_EQ(rows.front().time, kMonday + kHour);
        EXPECT_EQ(rows[24].time, kMonday + 3 * kHour) << "full rate from here";
    }
}

TEST(TrendStore, AFileOfAnotherKindIsRefused) {
    const auto dir = TempDir();
    std::string error;
    // The returned log is a temporary and is closed at the end of this statement. The refusal
    // below is therefore about the file's kind, not about a file still open.
    ASSERT_NE(shell::AuditLog::Open((dir / "audit.db").string(), error), nullptr);
    EXPECT_EQ(shell::TrendStore::Open((dir / "audit.db").string(), error), nullptr);
    EXPECT_NE(error.find("is not a trend file"), std::string::npos) << error;
}

TEST(NodeClocks, AReadingIsShownOnlyWhenItMovesTwoSecondsOrCrossesTheMinute) {
    shell::NodeClocks clocks;
    const struct {
        std::int64_t offset, pcOffset;
        bool shown;
    } readings[] = {{0, 0, true},   {1, 0, false},   {-1, 0, false}, {2, 0, true},  {3, 0, false},
                    {3, 2, true},   {59, 2, true},   {60, 2, false}, {61, 2, true}, {60, 2, true},
                    {-61, 2, true}, {-62, 2, false}, {-64, 2, true}};
    for (const auto& r : readings) {
        EXPECT_EQ(clocks.Update(7, {r.offset, r.pcOffset}), r.shown) << r.offset << " " << r.pcOffset;
    }
    EXPECT_EQ(clocks.Get(7), (shell::NodeClock{-64, 2}));
    EXPECT_FALSE(clocks.Get(8));
    // A reading that is not shown still says when the node was last read.
    EXPECT_FALSE(clocks.Update(7, {-63, 2, 999}));
    EXPECT_EQ(clocks.Get(7), (shell::NodeClock{-64, 2, 999}));
}

namespace {

// A calendar record with period 1 of Wednesday and, when given, the holiday.
sim::Bytes Record(std::uint8_t start, std::uint8_t stop, std::uint8_t holidayStart = 0,
                  std::uint8_t holidayStop = 0) {
    namespace sc = rx4_2c::schedule;
    // Zero means not set, so the record starts without periods. Codes count quarter hours from
    // midnight: 4 is 1:00, 95 is 23:45. The fixed Sunday entry lets the tests check period 2 and
    // the order of days.
    sim::Bytes s(sc::kSize, 0);
    s[sc::Period1Start(sc::kWednesday)] = start;
    s[sc::Period1Stop(sc::kWednesday)] = stop;
    s[sc::Period2Start(sc::kSunday)] = 4;  // Sunday 1:00 to 2:00, period 2
    s[sc::Period2Stop(sc::kSunday)] = 8;
    s[sc::kHolidayStart] = holidayStart;
    s[sc::kHolidayStop] = holidayStop;
    return s;
}

// Wednesday 2026-12-16 at minute m of the day, as a date and time record.
sim::Bytes Wednesday(int m) {
    // The year takes two bytes, high byte first: 0x07EA is 2026. Minute 184 becomes 3:04, with the
    // seconds fixed at 5.
    return {0x07, 0xEA, 12, 16, static_cast<std::uint8_t>(m / 60), static_cast<std::uint8_t>(m % 60), 5};
}

// Bars are half open: {0, 195} holds minute 194 but not 195.
bool Inside(const json& bars, int m) {
    for (const json& b : bars) {
        if (m >= b[0].get<int>() && m < b[1].get<int>()) return true;
    }
    return false;
}

}  // namespace

TEST(Week, BarsAndMarksFollowTheNodesOwnRule) {
    const struct {
        std::uint8_t start, stop;
        // Start and stop in minutes of the day: codes 21 and 95 give 315 and 1425. A period over
        // midnight wraps within its own day and does not run on into Thursday, so 90 to 13 gives
        // 0..195 and 1350..1440 of the same Wednesday. A code past 96 is cut at the day's end: 108
        // would be 1620 and stops at 1440, and a start of 100 leaves just the morning bar.
        json bars;
        bool set, runs, overMidnight;
        const char* note;
    } cases[] = {
        {21, 95, {{315, 1425}}, true, true, false, ""},  // 5:15 to 23:45
        {90, 13, {{0, 195}, {1350, 1440}}, true, true, true, "start is after stop: runs over midnight"},
        {0, 40, json::array(), true, false, false, "start not set: never runs"},
        {40, 0, json::array(), true, false, false, "stop not set: never runs"},
        {0, 0, json::array(), false, false, false, ""},
        {40, 108, {{600, 1440}}, true, true, false, "27:00 is not a time of day"},
        {100,
         32,
         {{0, 480}},
         true,
         true,
         true,
         "25:00 is not a time of day; start is after stop: runs over midnight"},
        {72, 96, {{1080, 1440}}, true, true, false, ""},  // 18:00 to 24:00
        {50, 50, json::array(), true, true, false, "start equals stop: never runs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.stop));
        const auto week = shell::WeekJson(Record(c.start, c.stop), Record(0, 0), 1, 0, Wednesday(184));
        ASSERT_TRUE(week);
        const json& days = (*week)["calendars"][0]["days"];
        ASSERT_EQ(days.size(), 7u);
        EXPECT_EQ(days[0]["day"], 1) << "Monday first";
        EXPECT_EQ(days[6]["day"], 0) << "Sunday last";
        EXPECT_EQ(days[6]["periods"][1]["bars"], json({{60, 120}}));
        const json& p = days[2]["periods"][0];
        EXPECT_EQ(days[2]["day"], 3);
        EXPECT_EQ(p["period"], 1);
        EXPECT_EQ(p["startCode"], c.start);
        EXPECT_EQ(p["stopCode"], c.stop);
        EXPECT_EQ(p["bars"], c.bars);
        EXPECT_EQ(p["set"], c.set);
        EXPECT_EQ(p["runs"], c.runs);
        EXPECT_EQ(p["overMidnight"], c.overMidnight);
        EXPECT_EQ(p["note"], c.note);

        // The simulated node agrees at every bar's edges.
        sim::SimNode node(
            "n", [] { return milliseconds(0); }, std::tm{});
        ASSERT_TRUE(node.Write(15, Record(c.start, c.stop)));
        // The day's first and last minute are tried even without bars, so a node that ran on an
        // unset start or stop would be caught.
        std::vector<int> minutes = {0, 1439};
        for (const json& b : c.bars) {
            for (int edge : {b[0].get<int>(), b[1].get<int>()}) {
                for (int m : {edge - 1, edge}) {
                    // Both sides of an edge are tried, except outside the day: 0 has no minute
                    // before it, and 1440 gives 1439 alone.
                    if (m >= 0 && m < 1440) minutes.push_back(m);
                }
            }
        }
        for (int m : minutes) {
            // The node's time source stands still, so its clock stays at the minute written and
            // the status read next belongs to exactly that minute.
            ASSERT_TRUE(node.Write(4, Wednesday(m)));
            EXPECT_EQ(*node.Read(19) == sim::Bytes({0, 1}), Inside(c.bars, m)) << "minute " << m;
        }
    }
}

TEST(Week, TheHolidayStatusAndClockAreGivenAsTheNodeHasThem) {
    const auto week =
        shell::WeekJson(Record(32, 64), Record(0, 0, 88, 24), 0, rx4_2c::kHolidayActive, Wednesday(184));
    ASSERT_TRUE(week);
    EXPECT_EQ((*week)["clock"], "2026-12-16T03:04:05");
    EXPECT_EQ((*week)["weekday"], 3);
    EXPECT_EQ((*week)["minute"], 184);
    const json& c1 = (*week)["calendars"][0];
    const json& c2 = (*week)["calendars"][1];
    EXPECT_EQ(c1["nv"], 15);
    // The numbers run crosswise: the calendar in NV 15 has its status in NV 19, the one in NV 17
    // has it in NV 18. Pairing them in rising order would swap the two.
    EXPECT_EQ(c1["statusNv"], 19);
    EXPECT_EQ(c1["statusText"], "off");
    EXPECT_FALSE(c1["holiday"]["set"].get<bool>());
    EXPECT_FALSE(c1["holiday"]["active"].get<bool>());
    EXPECT_EQ(c2["nv"], 17);
    EXPECT_EQ(c2["statusNv"], 18);
    EXPECT_EQ(c2["statusText"], "holiday active");
    EXPECT_EQ(c2["holiday"]["start"], "22:00");
    EXPECT_EQ(c2["holiday"]["stop"], "6:00");
    EXPECT_EQ(c2["holiday"]["bars"], json({{0, 360}, {1320, 1440}}));
    EXPECT_TRUE(c2["holiday"]["overMidnight"].get<bool>());
    EXPECT_TRUE(c2["holiday"]["active"].get<bool>());
    EXPECT_EQ(shell::CalendarStatusText(9), "unknown (9)");
    // A record of the wrong length gives no week at all, rather than a week of empty days.
    EXPECT_FALSE(shell::WeekJson(sim::Bytes(30, 0), Record(0, 0), 0, 0, Wednesday(0)));
}

namespace {

// The host's objects as rx4host puts them together, with the sampler on a site clock of the test's.
struct TrendHost : ::testing::Test {
    void SetUp() override { dir = TempDir(); }
    void TearDown() override {
        if (sampler) StopSampler();
        sampler.reset();
        api.reset();
        app.reset();
        std::filesystem::remove_all(dir);
    }
    void Host(int count, std::size_t auditLimit = shell::AuditLog::kDefaultLimit,
              std::size_t samplingLimit = shell::AuditLog::kDefaultSamplingLimit) {
        std::string error;
        audit = shell::AuditLog::Open((dir / "audit.db").string(), error, auditLimit, samplingLimit);
        ASSERT_NE(audit, nullptr) << error;
        trends = shell::TrendStore::Open((dir / "trends.db").string(), error);
        ASSERT_NE(trends, nullptr) << error;
        shell::HostOptions options;
        for (int i = 1; i <= count; ++i)
            options.site.push_back({"Room " + std::to_string(i), sim::kRx4ProgramId, {}, {}});
        options.site.push_back({"Other", "90 00 A2 11 04 0C 01 10", {}, {}});
        options.audit = audit.get();
        options.trends = trends.get();
        options.siteStart = siteStart;
        app = std::make_unique<shell::HostApp>(options);
        api = std::make_unique<web::SiteApi>(*app, nullptr, executor);
        sampler = std::make_unique<shell::Sampler>(
            shell::Sampler::Targets(*app), *trends, clock, 10000, app->ClockOffsets(),
            [this] { ++clockChanges; }, executor, workClock);
    }
    // The sampler as the host starts it, reading parallel nodes at a time over channels of latency.
    void Sampling(std::size_t parallel, milliseconds latency) {
        for (shell::HostNode& n : app->Nodes()) n.channel->SetLatency(latency);
        sampler = std::make_unique<shell::Sampler>(
            shell::Sampler::Targets(*app), *trends, clock, 10000, app->ClockOffsets(), [] {}, executor,
            workClock, &app->Sampling(), parallel);
    }
    // Stops the sampler as the host does, from another thread, while this one runs the rest of the round
    // under way, which the stop waits for.
    void StopSampler() {
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            sampler->Stop();
            stopped = true;
        });
        while (!sampler->Stopping()) std::this_thread::yield();
        for (int i = 0; !stopped && i < 10000; ++i) executor.FastForwardBy(milliseconds(10));
        stopper.join();
    }
    web::HttpResult Call(const std::string& target) {
        return test::CallSiteApi(*api, executor, "GET", target);
    }
    json CallJson(const std::string& target) {
        const web::HttpResult r = Call(target);
        EXPECT_EQ(r.status, 200) << target << ": " << r.body;
        return json::parse(r.body);
    }

    std::filesystem::path dir;
    milliseconds real{0};
    sim::SiteClock clock{[this] { return real; }, kMonday, 10.0};
    // Where the host's own site clock starts, which its rooms follow; none: now.
    std::optional<std::tm> siteStart;
    test::VirtualWorkClock workClock;
    test::QueuedExecutor executor{workClock};
    std::unique_ptr<shell::AuditLog> audit;
    std::unique_ptr<shell::TrendStore> trends;
    std::unique_ptr<shell::HostApp> app;
    std::unique_ptr<web::SiteApi> api;
    std::unique_ptr<shell::Sampler> sampler;
    int clockChanges = 0;
};

}  // namespace

TEST_F(TrendHost, ASamplingRoundWritesARowPerNodeThatTheTrendRouteGives) {
    Host(2);
    app->FindNode(2)->channel->SetOffline(true);
    ASSERT_TRUE(app->FindNode(1)->node->Write(35, {0x0B, 0xB8}));  // 30.00 °C: the low alarm is on
    sampler->Round();
    real += milliseconds(1000);  // ten seconds of site time
    sampler->Round();
    EXPECT_EQ(sampler->RealInterval(), milliseconds(1000));

    const json t = CallJson("/api/nodes/1/trend?from=" + std::to_string(kMonday) +
                            "&to=" + std::to_string(kMonday + 10000));
    EXPECT_EQ(t["node"], 1);
    EXPECT_EQ(t["interval"], 10000);
    EXPECT_EQ(t["columns"][0], "time");
    EXPECT_EQ(t["columns"][11], "luxOutput");
    // Data is laid out by column: the times, then one array for each of the 11 values. data[7][0]
    // is the first round's alarm setpoint.
    ASSERT_EQ(t["data"].size(), 12u);
    EXPECT_EQ(t["data"][0], json({kMonday, kMonday + 10000}));
    const double temperature = t["data"][1][0].get<double>();
    EXPECT_GT(temperature, 15.0);
    EXPECT_LT(temperature, 30.0);
    EXPECT_EQ(t["data"][6][0], 500) << "the lux setpoint of NV 10";
    // 0x0BB8 is 3000, in hundredths of a degree. The room is colder than that, so the low alarm is
    // on in both rounds and the high one off.
    EXPECT_EQ(t["data"][7][0], 30.0);
    EXPECT_EQ(t["data"][8][0], 1.0);
    EXPECT_EQ(t["data"][9], json({0, 0}));
    EXPECT_EQ(t["data"][10], json({1, 1}));

    const json offline = CallJson("/api/nodes/2/trend?from=" + std::to_string(kMonday) +
                                  "&to=" + std::to_string(kMonday + 10000));
    ASSERT_EQ(offline["data"][0].size(), 2u) << "an offline node's rounds are gaps";
    for (std::size_t c = 1; c < 12; ++c) EXPECT_EQ(offline["data"][c], json({nullptr, nullptr}));
    // A known node without samples answers with empty columns; the unknown node 9 below answers
    // 404.
    const json other = CallJson("/api/nodes/3/trend?from=0&to=" + std::to_string(kMonday + 10000));
    EXPECT_EQ(other["data"][0], json::array()) << "another device type is not sampled";

    const web::HttpResult csv = Call("/api/nodes/2/trend?format=csv&from=" + std::to_string(kMonday) +
                                     "&to=" + std::to_string(kMonday));
    EXPECT_EQ(csv.contentType.rfind("text/csv", 0), 0u);
    ASSERT_EQ(csv.headers.size(), 1u);
    EXPECT_EQ(csv.headers[0].second, "attachment; filename=\"node-2-trend.csv\"");
    EXPECT_EQ(
        csv.body,
        "time,temperature,humidity,dewPoint,lux3,lux4,luxSetpoint,alarmSetpoint,alarmDeadband,highAlarm,"
        "lowAlarm,luxOutput\r\n2026-12-14T00:00:00.000Z,,,,,,,,,,,\r\n");

    // In turn: not a number, an end before the start, an empty number, an unknown parameter and an
    // unknown format.
    for (const char* bad : {"from=x", "from=5&to=4", "to=", "when=1", "format=xml"})
        EXPECT_EQ(Call(std::string("/api/nodes/1/trend?") + bad).status, 400) << bad;
    EXPECT_EQ(Call("/api/nodes/9/trend").status, 404);
}

TEST_F(TrendHost, NodeClocksReachTheNodeListOnlyWhenTheyMove) {
    Host(1);
    // On the clock the nodes follow, as the host samples them.
    sampler = std::make_unique<shell::Sampler>(
        shell::Sampler::Targets(*app), *trends, app->Clock(), 10000, app->ClockOffsets(),
        [this] { ++clockChanges; }, executor, workClock);
    sampler->Round();
    ASSERT_EQ(clockChanges, 1);
    const auto first = app->ClockOffsets().Get(1);
    ASSERT_TRUE(first);
    EXPECT_LE(std::llabs(first->offset), 1) << "the node's clock starts at the PC's";
    EXPECT_EQ(first->pcOffset, 0);
    sampler->Round();
    EXPECT_EQ(clockChanges, 1) << "nothing moved: the node list hears nothing";
    // The node's clock set back to 2000.
    ASSERT_TRUE(app->FindNode(1)->node->Write(4, {0x07, 0xD0, 1, 1, 0, 0, 0}));
    sampler->Round();
    EXPECT_EQ(clockChanges, 2);
    EXPECT_LT(app->ClockOffsets().Get(1)->offset, -60);
    EXPECT_FALSE(app->ClockOffsets().Get(2)) << "another device type has no clock to read";
}

// The nodes follow the site's clock; the PC clock runs in real time. At the site's own speed a node's clock
// is told against the PC clock, whose time Sync sends; on a site that runs faster, against the site's, so
// that a node that keeps the site's time is not off by the ever growing gap between the two.
TEST(NodeClocks, AreToldAgainstTheSitesClockWhenItRunsFast) {
    const auto dir = TempDir();
    std::string error;
    auto trends = shell::TrendStore::Open((dir / "trends.db").string(), error);
    ASSERT_NE(trends, nullptr) << error;
    std::tm siteStart{}, pc{};
    ASSERT_TRUE(pcclock::ParseDateTime("2024-03-13 15:00:00", siteStart));
    ASSERT_TRUE(pcclock::ParseDateTime("2024-03-13 16:30:00", pc));
    pcclock::SetSource([pc] { return pc; });
    for (const auto& [speed, offset] : {std::pair{1.0, -5400}, std::pair{60.0, 0}}) {
        shell::HostOptions options;
        options.site.push_back({"Room", sim::kRx4ProgramId, {}, {}});
        options.siteStart = siteStart;
        options.speed = speed;
        shell::HostApp app(options);
        test::VirtualWorkClock workClock;
        test::QueuedExecutor executor{workClock};
        shell::Sampler sampler(shell::Sampler::Targets(app), *trends, app.Clock(), 10000, app.ClockOffsets(),
                               {}, executor, workClock);
        sampler.Round();
        const auto read = app.ClockOffsets().Get(1);
        ASSERT_TRUE(read) << speed;
        EXPECT_LE(std::llabs(read->offset - offset), 2) << speed << ": " << read->offset;
    }
    pcclock::SetSource({});
    std::filesystem::remove_all(dir);
}

TEST_F(TrendHost, TheWeekIsReadFromTheNode) {
    Host(1);
    const json week = CallJson("/api/nodes/1/week");
    const json& monday = week["calendars"][0]["days"][0];
    EXPECT_EQ(monday["day"], 1);
    EXPECT_EQ(monday["periods"][0]["bars"], json({{480, 960}}));
    EXPECT_EQ(week["calendars"][1]["statusNv"], 18);
    EXPECT_EQ(Call("/api/nodes/2/week").status, 404) << "another device type has no calendars";
    EXPECT_EQ(Call("/api/nodes/7/week").status, 404);
    app->FindNode(1)->channel->SetOffline(true);
    // The node exists but does not answer, which gives 502 and not 404.
    EXPECT_EQ(Call("/api/nodes/1/week").status, 502);
}

TEST_F(TrendHost, SamplingReadsAreLoggedApartAndNeverPushOutOthers) {
    Host(1, 5, 4);
    sim::Bytes value{0x09, 0x60};
    ASSERT_EQ(app->FindNode(1)->link->WriteNv(35, value.data(), 2), 0);
    for (int i = 0; i < 10; ++i) {
        sampler->Round();
        real += milliseconds(1000);
    }
    const json kept = CallJson("/api/log");
    ASSERT_EQ(kept.size(), 1u) << "the default view leaves the sampling out";
    EXPECT_EQ(kept[0]["who"], "plug-in");
    const json sampling = CallJson("/api/log?who=sampling&limit=100");
    EXPECT_EQ(sampling.size(), 4u) << "the newest sampling entries, bounded on their own";
    EXPECT_EQ(sampling[0]["nv"], 0) << "one entry a round";
    EXPECT_EQ(CallJson("/api/log?who=all&limit=100").size(), 5u);
    EXPECT_EQ(CallJson("/api/log?who=plug-in").size(), 1u);
    EXPECT_EQ(CallJson("/api/log?who=apply").size(), 0u);
}

// An alarm that goes on or off is logged once, at the site time of the sample that found it, with what it
// was before, as the trends' marks show it.
TEST_F(TrendHost, AnAlarmThatChangesIsLoggedOnceAtTheSampleThatFoundIt) {
    // Monday, just after midnight: the rooms are in their night setback, whatever the hour of the run.
    siteStart.emplace();
    ASSERT_TRUE(pcclock::ParseDateTime("2026-12-14 00:00:00", *siteStart));
    Host(2);
    const auto setpoint = [this](sim::Bytes v) { ASSERT_TRUE(app->FindNode(1)->node->Write(35, v)); };
    const auto round = [this] {
        sampler->Round();
        real += milliseconds(1000);  // ten seconds of site time
    };
    round();                 // the first reading (the room is below 22 °C): nothing to differ from
    setpoint({0x05, 0xDC});  // 15.00 °C: the low alarm goes off
    round();                 // found at kMonday + 10 s
    round();                 // still on
    app->FindNode(1)->channel->SetOffline(true);
    round();  // not read: nothing told
    app->FindNode(1)->channel->SetOffline(false);
    setpoint({0x08, 0x98});  // 22.00 °C: on again
    round();                 // found at kMonday + 40 s
    round();

    const json alarms = CallJson("/api/log?who=alarm");
    // At 15 °C the room, near 18 °C, is above the setpoint and its deadband: the high alarm goes on too.
    const struct {
        std::int64_t site;
        int nv;
        const char *before, *hex, *brief, *change;
    } expected[] = {
        {kMonday + 40000, 46, "0000", "C801", "Low temperature alarm Off → On",
         "Low temperature alarm, Off (0000) → On (C801)"},
        {kMonday + 40000, 47, "C801", "0000", "High temperature alarm On → Off",
         "High temperature alarm, On (C801) → Off (0000)"},
        {kMonday + 10000, 46, "C801", "0000", "Low temperature alarm On → Off",
         "Low temperature alarm, On (C801) → Off (0000)"},
        {kMonday + 10000, 47, "0000", "C801", "High temperature alarm Off → On",
         "High temperature alarm, Off (0000) → On (C801)"},
    };
    ASSERT_EQ(alarms.size(), std::size(expected)) << alarms;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const json& e = alarms[i];
        EXPECT_EQ(e["node"], 1);
        EXPECT_EQ(e["nv"], expected[i].nv);
        EXPECT_EQ(e["op"], "read");
        EXPECT_EQ(e["site"], expected[i].site);
        EXPECT_EQ(e["before"], expected[i].before);
        EXPECT_EQ(e["hex"], expected[i].hex);
        EXPECT_EQ(e["brief"], expected[i].brief) << "the value follows the state: one change";
        EXPECT_EQ(e["change"], expected[i].change);
    }
    EXPECT_EQ(CallJson("/api/log").size(), 4u) << "the default view shows them";
    EXPECT_EQ(CallJson("/api/log?who=alarm&siteFrom=" + std::to_string(kMonday + 20000)).size(), 2u);
    EXPECT_EQ(CallJson("/api/log?who=alarm&node=2").size(), 0u);
}

TEST_F(TrendHost, TheSamplerThreadSamplesFromItsStartUntilItIsStopped) {
    Host(1);
    sampler->Start();
    executor.RunUntilIdle();
    EXPECT_EQ(trends->Rows(), 1) << "a round at once";
    for (int i = 0; i < 3; ++i) {
        // Site time moves before the executor does, so the round that falls due is stamped with
        // the new time.
        real += sampler->RealInterval();
        executor.FastForwardBy(sampler->RealInterval());
    }
    EXPECT_EQ(trends->Rows(), 4) << "then one every interval";
    sampler->Stop();
    sampler->Stop();
    real += 10 * sampler->RealInterval();
    executor.FastForwardBy(10 * sampler->RealInterval());
    EXPECT_EQ(trends->Rows(), 4);
    EXPECT_EQ(executor.Waiting(), 0u) << "no round is queued after the stop";
}

// A round comes at most every 250 ms of real time: when the site runs so fast that the interval asked
// for is shorter than that, the trend says the interval the samples really have, in site time.
TEST_F(TrendHost, TheTrendGivesTheIntervalTheSamplesHaveAtTheSitesSpeed) {
    Host(1);
    const struct {
        double speed;
        int every;              // seconds asked for
        // At speed 10, one second of site time is 100 ms real. That is under the limit, so rounds
        // come every 250 ms and the samples lie 2500 ms of site time apart. At speed 4 a second is
        // exactly 250 ms and stays. Asking for 0 turns the sampling off.
        std::int64_t interval;  // site ms between rounds
    } cases[] = {{1, 1, 1000}, {10, 1, 2500}, {10, 10, 10000}, {2.5, 0, 0}, {1000, 60, 250000}, {4, 1, 1000}};
    for (const auto& c : cases) {
        // The sampler and the API refer to the old app, so they go before it is replaced.
        sampler.reset();
        api.reset();
        shell::HostOptions options;
        options.site.push_back({"Room 1", sim::kRx4ProgramId, {}, {}});
        options.trends = trends.get();
        options.speed = c.speed;
        options.sampleEvery = c.every;
        app = std::make_unique<shell::HostApp>(options);
        api = std::make_unique<web::SiteApi>(*app, nullptr, executor);
        EXPECT_EQ(CallJson("/api/nodes/1/trend")["interval"], c.interval) << c.speed << " " << c.every;
        if (c.interval == 0) continue;
        // Never started: it is built to compare its real interval, turned back into site time,
        // with what the route said.
        const shell::Sampler rounds(shell::Sampler::Targets(*app), *trends, app->Clock(),
                                    app->SampleInterval(), app->ClockOffsets(), {}, executor, workClock);
        EXPECT_EQ(app->Clock().Scaled(rounds.RealInterval()).count(), c.interval)
            << c.speed << " " << c.every;
    }
}

// A round over a slow channel reads its nodes parallel at a time, each node one read after another, with
// no thread waiting out the latency: a round takes ceil(nodes / parallel) x 12 reads of virtual time. One
// that takes longer than the interval (1 s of real time here) is said to fall behind, and the next begins
// at once.
TEST_F(TrendHost, ARoundReadsItsNodesInParallelWithinTheBoundAndSaysWhenItFallsBehind) {
    const struct {
        int nodes;
        std::size_t parallel;
        std::int64_t took;  // ms
        bool behind;
    } cases[] = {{10, 3, 4 * 360, true}, {4, 8, 360, false}, {2, 1, 2 * 360, false}, {9, 3, 3 * 360, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nodes << " nodes, " << c.parallel << " at a time");
        TearDown();
        SetUp();
        Host(c.nodes);
        Sampling(c.parallel, milliseconds(30));
        // The site's time follows the work clock's.
        const auto pass = [&](milliseconds d) {
            real += d;
            executor.FastForwardBy(d);
        };
        const milliseconds start = workClock.Now();
        sampler->Start();
        int most = 0;
        while (app->Sampling().Get().rounds == 0) {
            pass(milliseconds(30));
            ASSERT_LE(workClock.Now() - start, milliseconds(c.took)) << "the round has not ended in time";
            most = std::max(most, shell::Channel::InFlight());
            EXPECT_LE(shell::Channel::InFlight(), static_cast<int>(c.parallel));
        }
        EXPECT_EQ(most, std::min(c.nodes, static_cast<int>(c.parallel))) << "one read at a time per node";
        EXPECT_EQ(trends->Rows(), c.nodes) << "every node's row, in one go at the round's end";
        const shell::SamplingReport report = app->Sampling().Get();
        EXPECT_EQ(report.took, c.took);
        EXPECT_EQ(report.nodes, c.nodes);
        EXPECT_EQ(report.behind, c.behind);
        const json trend = CallJson("/api/nodes/1/trend");
        EXPECT_EQ(trend["behind"], c.behind);
        EXPECT_EQ(trend["interval"], 10000);
        const json activity = CallJson("/api/activity");
        EXPECT_EQ(activity["sampling"]["behind"], c.behind);
        EXPECT_EQ(activity["sampling"]["nodes"], c.nodes);
        EXPECT_EQ(activity["sampling"]["took"], c.took);
        EXPECT_EQ(activity["sampling"]["interval"], 10000);
        EXPECT_TRUE(activity.contains("transactions"));
        // A round that fell behind is followed by the next at once, else after the interval.
        pass(milliseconds(c.behind ? 30 : 1000 - c.took + 30));
        EXPECT_EQ(shell::Channel::InFlight(), std::min(c.nodes, static_cast<int>(c.parallel)));
        // Stopped during that round, the sampler begins no more nodes and waits for those under way.
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            sampler->Stop();
            stopped = true;
        });
        while (!sampler->Stopping()) std::this_thread::yield();
        EXPECT_FALSE(stopped);
        pass(milliseconds(360));
        stopper.join();
        EXPECT_EQ(trends->Rows(), c.nodes + std::min(c.nodes, static_cast<int>(c.parallel)));
        EXPECT_EQ(shell::Channel::InFlight(), 0);
        EXPECT_EQ(executor.Waiting(), 0u) << "no round is queued after the stop";
    }
}

// The audit log has one entry per node and round: how many NVs it read, and the one that failed, after
// which the node was asked no more. The sampling's bound holds round after round.
TEST_F(TrendHost, EachNodeAndRoundIsOneAuditEntryAndTheSamplingBoundHolds) {
    Host(3, shell::AuditLog::kDefaultLimit, 7);
    Sampling(3, milliseconds(30));
    app->FindNode(2)->channel->SetOffline(true);
    sampler->Start();
    // Node 3 drops off the channel after its first three reads, while its fourth is under way.
    executor.FastForwardBy(milliseconds(3 * 30));
    app->FindNode(3)->channel->SetOffline(true);
    executor.FastForwardBy(milliseconds(400));
    app->FindNode(3)->channel->SetOffline(false);
    for (int round = 0; round < 3; ++round) {
        real += milliseconds(1000);
        executor.FastForwardBy(milliseconds(1000));
    }
    ASSERT_EQ(app->Sampling().Get().rounds, 4);

    const json all = CallJson("/api/log?who=sampling&limit=100");
    ASSERT_EQ(all.size(), 7u) << "the newest seven of twelve";
    EXPECT_EQ(CallJson("/api/log?who=sampling&node=3").size(), 3u);
    EXPECT_EQ(CallJson("/api/log?who=sampling&node=3&failures=1").size(), 0u)
        << "node 3's failed round is older than the bound keeps";
    for (const json& e : all) {
        EXPECT_EQ(e["who"], "sampling");
        EXPECT_EQ(e["op"], "read");
        EXPECT_EQ(e["nv"], 0) << "a round, not one NV";
        EXPECT_EQ(e["hex"], "");
        if (e["node"] == 2) {
            EXPECT_EQ(e["length"], 0);
            EXPECT_EQ(e["ok"], false);
            EXPECT_EQ(e["result"], 52) << "its first read failed";
        } else {
            EXPECT_EQ(e["length"], 12);
            EXPECT_EQ(e["ok"], true);
            EXPECT_EQ(e["result"], 0);
        }
    }
    sampler->Stop();

    // The round in which node 3 went offline, from a log that keeps more.
    TearDown();
    SetUp();
    Host(3);
    Sampling(3, milliseconds(30));
    sampler->Start();
    executor.FastForwardBy(milliseconds(3 * 30));
    app->FindNode(3)->channel->SetOffline(true);
    executor.FastForwardBy(milliseconds(360));
    sampler->Stop();
    const json cut = CallJson("/api/log?who=sampling&node=3");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0]["length"], 3) << "its first three NVs were read";
    EXPECT_EQ(cut[0]["result"], 51) << "the fourth, NV 51, failed";
    EXPECT_EQ(cut[0]["ok"], false);
}
