// The site around the plug-in: site files, configuration backup, restore and compare, applying one
// configuration to many nodes, and the audit log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "clock/pcclock.h"
#include "rx4_2c/nv.h"
#include "shell/backup_store.h"
#include "shell/clock_sync.h"
#include "shell/config.h"
#include "shell/decode.h"
#include "shell/hex.h"
#include "shell/host_app.h"
#include "shell/input.h"
#include "shell/value_table.h"
#include "support/site_api_call.h"
#include "support/site_work.h"
#include "support/test_dir.h"
#include "support/write_loop.h"
#include "web/api.h"
#include "web/routes.h"
#include "web/site_api.h"
#include "web/worker_pool.h"

using nlohmann::json;

namespace {

// The fixture gives a test a directory of its own, a clock that moves without real waiting, and an
// executor whose queued work runs on the test's own thread when asked. Host must be called before
// Call or CallJson, because it creates the api they use. Members are destroyed in reverse order,
// so api goes before app, and app before the audit log and the backup store to which it was given
// raw pointers.
struct SiteTest : ::testing::Test {
    void SetUp() override { dir = support::MakeTestDir("site"); }
    // TearDown runs before the members are destroyed, so the database files are still open here.
    // POSIX lets an open file be unlinked, and the later closing of the stores then works on names
    // that are gone.
    void TearDown() override { std::filesystem::remove_all(dir); }
    // A host of count RX4_2c rooms, with an audit log.
    shell::HostApp& Host(int count, std::optional<std::tm> siteStart = {}, double speed = 1.0) {
        // A test that calls Host again must first reset api, app and audit, in that order.
        // Assigning a new log to audit destroys the old one, and a host still alive would be left
        // with a pointer to it.
        std::string error;
        // The file name is fixed within the test's directory, so a second call opens the same log
        // with its earlier entries. That is how a restart is played without another process.
        audit = shell::AuditLog::Open((dir / "audit.db").string(), error);
        EXPECT_NE(audit, nullptr) << error;
        // Neither a state file nor a latency is set here, so the nodes start at their factory
        // values and their channels answer at once until a test calls SetLatency.
        shell::HostOptions options;
        for (int i = 1; i <= count; ++i)
            options.site.push_back({"Room " + std::to_string(i), sim::kRx4ProgramId, {}, {}});
        // The options carry plain pointers, and the fixture keeps ownership. The log must live as
        // long as the host built from these options.
        options.audit = audit.get();
        auto store = shell::BackupStore::Open((dir / "backups.db").string());
        EXPECT_TRUE(store) << store.Reason();
        // A failed open has been reported by the EXPECT above, and backups then stays null.
        // Dereferencing the result without this check would crash the run instead of failing one
        // test.
        if (store) backups = std::move(*store);
        options.backups = backups.get();
        // Channel latency is spent on this virtual clock, so a test with many slow transactions
        // takes no real time and can act at an exact wait through clock.onWait.
        options.workClock = &clock;
        options.siteStart = siteStart;
        options.speed = speed;
        app = std::make_unique<shell::HostApp>(options);
        // The null second argument means that no callback is given. The test of open property
        // sheets builds its own SiteApi with one, which is called while a job runs.
        api = std::make_unique<web::SiteApi>(*app, nullptr, executor);
        return *app;
    }
    // A null body is sent as an empty text, while json::object() is sent as "{}". The difference
    // matters to tests of requests that carry no body and of requests whose body lacks its fields.
    web::HttpResult Call(const char* method, const std::string& target, const json& body = nullptr) {
        return test::CallSiteApi(*api, executor, method, target, body.is_null() ? "" : body.dump());
    }
    // For calls that should succeed. The status is checked with EXPECT, since ASSERT cannot be
    // used in a function that returns a value. A body that is not JSON then throws from parse,
    // which gtest reports as a failure of the test.
    json CallJson(const char* method, const std::string& target, const json& body = nullptr) {
        const web::HttpResult r = Call(method, target, body);
        EXPECT_EQ(r.status, 200) << method << " " << target << ": " << r.body;
        return json::parse(r.body);
    }
    // Flattens the answer of a compare into one list of texts, in the order of the NVs and of the
    // fields within each, so that a test can check the whole answer and its order in one step.
    std::vector<std::string> Fields(const json& compare) {
        std::vector<std::string> out;
        for (const json& d : compare["differences"])
            for (const json& f : d["fields"]) out.push_back(f.get<std::string>());
        return out;
    }
    // Runs the workers' tasks until the job has finished.
    json WaitForJob(int id) {
        // Jobs make no progress until the executor is run, so between the request and this call a
        // job is reliably still unfinished. Several tests rely on that to check how a running job
        // is treated.
        executor.RunUntilIdle();
        json j = CallJson("GET", "/api/jobs/" + std::to_string(id));
        // The check is not fatal: the job is returned even when it did not finish, and the
        // caller's own checks then show which nodes were left behind.
        EXPECT_TRUE(j["finished"].get<bool>()) << j;
        return j;
    }

    std::filesystem::path dir;
    // Declared before the executor, which is constructed with a reference to it. Members are
    // initialised in the order of their declaration, so swapping the two would hand over a clock
    // that does not exist yet.
    test::VirtualWorkClock clock;
    test::QueuedExecutor executor{clock};
    // This and the three members after it start out null and are filled by Host. Each is declared
    // after what it depends on, which gives the order of destruction that the raw pointers need.
    std::unique_ptr<shell::AuditLog> audit;
    std::unique_ptr<shell::BackupStore> backups;
    std::unique_ptr<shell::HostApp> app;
    std::unique_ptr<web::SiteApi> api;
};

}  // namespace

// Each row is parsed on its own, and the error is searched for a part of the text. A row can
// therefore give the whole message or only its telling part, as "is not eight hex bytes" does for
// the byte ZZ.
TEST(Site, AFileWithABadProgramIdOrADuplicateNameIsRefusedAndSaysWhy) {
    // The accepted row writes its program ID partly in lower case, "5f" and "2e", and must still
    // equal the known one. A one-byte value for NV 35 is refused because the length is checked
    // against the NV's own two bytes.
    const struct {
        const char* text;
        const char* error;  // empty: accepted
    } cases[] = {
        {R"({"nodes":[{"name":"A","programId":"94 52 58 34 5f 32 63 2e","nv":{"35":"08FC"}}]})", ""},
        {R"({"nodes":[{"name":"A","programId":"94 52 58 34 5F 32 63"}]})",
         "node 1 (\"A\"): the program ID \"94 52 58 34 5F 32 63\" is not eight hex bytes one space apart, "
         "such as "
         "\"94 52 58 34 5F 32 63 2E\""},
        {R"({"nodes":[{"name":"A","programId":"94 52 58 34 5F 32 63 ZZ"}]})", "is not eight hex bytes"},
        {R"({"nodes":[{"name":"A","programId":"94 52 58 34 5F 32 63 2E"},
                      {"name":"A","programId":"90 00 A2 11 04 0C 01 10"}]})",
         "node 2 (\"A\"): the name is already used by node 1; node names must differ"},
        {R"({"nodes":[{"name":"A","programId":"94 52 58 34 5F 32 63 2E","nv":{"52":"0000"}}]})",
         "\"52\" is not a stored NV of the RX4_2c"},
        {R"({"nodes":[{"name":"A","programId":"94 52 58 34 5F 32 63 2E","nv":{"35":"08"}}]})",
         "NV 35 is 2 bytes long, not 1"},
        {R"({"nodes":[{"name":"A","programId":"94 52 58 34 5F 32 63 2E"},
                      {"name":"B","id":"A","programId":"90 00 A2 11 04 0C 01 10"}]})",
         "node 2 (\"B\"): the id \"A\" is already node 1's; node ids (by default their names) must differ"},
        {R"({"nodes":[{"name":"A","id":"","programId":"94 52 58 34 5F 32 63 2E"}]})",
         "\"id\" must be a text that is not empty"},
        {R"({"nodes":[]})", "a list of one or more nodes"},
        {R"({"nodes":[{"programId":"94 52 58 34 5F 32 63 2E"}]})", "node 1: needs a \"name\""},
    };
    for (const auto& c : cases) {
        std::vector<shell::SiteNode> site;
        std::string error;
        const bool ok = shell::ParseSite(c.text, site, error);
        if (*c.error == '\0') {
            // Fatal, because the next lines read site[0], which does not exist when the parse
            // failed.
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(site[0].programId, sim::kRx4ProgramId);
            // The four hex digits "08FC" become two bytes with the high one first: 0x08FC is 2300,
            // or 23.0 °C in hundredths of a degree.
            EXPECT_EQ(site[0].values.at(35), (sim::Bytes{0x08, 0xFC}));
        } else {
            EXPECT_FALSE(ok) << c.text;
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    // The built-in site is checked here too, because other tests count on its first room being an
    // RX4_2c without changed values and on its last node being of another type.
    const std::vector<shell::SiteNode> floor = shell::DefaultSite();
    EXPECT_EQ(floor[0].name, "RX4 Room 101");
    EXPECT_TRUE(floor[0].values.empty()) << "room 101 keeps the factory settings the tab tests expect";
    EXPECT_NE(floor.back().programId, sim::kRx4ProgramId);
}

// A key given twice (which JSON would let the last one win), names that two nodes would share but for
// case or spaces at either end, control characters in a name and a climate no room has are refused,
// naming the node.
TEST(Site, KeysGivenTwiceLookalikeNamesControlCharactersAndImpossibleClimatesAreRefused) {
    // The program ID that each row needs is spliced in as a fragment without braces, so a row
    // shows only the fields it is about. The raw strings around it must supply the commas.
    const std::string node = R"("programId":"94 52 58 34 5F 32 63 2E")";
    const struct {
        std::string text;
        const char* error;  // empty: accepted
    } cases[] = {
        {R"({"nodes":[{"name":"A",)" + node + R"(,"name":"B"}]})", R"(node 1 ("B"): "name" is given twice)"},
        {R"({"nodes":[{"name":"A",)" + node + R"(,"climate":{"humidity":40,"humidity":45}}]})",
         R"(node 1 ("A"): "humidity" in "climate" is given twice)"},
        {R"({"nodes":[{"name":"A",)" + node + R"(},{"name":"B",)" + node +
             R"(,"nv":{"35":"0898","35":"0834"}}]})",
         R"(node 2 ("B"): "35" in "nv" is given twice)"},
        {R"({"nodes":[{"name":"A",)" + node + R"(}],"nodes":[]})", R"("nodes" is given twice)"},
        {R"({"nodes":[{"name":"Room 1",)" + node + R"(},{"name":"ROOM 1",)" + node + "}]}",
         R"(node 2 ("ROOM 1"): the name differs from node 1's "Room 1" only in case or in spaces at either end)"},
        {R"({"nodes":[{"name":"Room 1",)" + node + R"(},{"name":" Room 1  ",)" + node + "}]}",
         R"(node 2 (" Room 1  "): the name differs from node 1's "Room 1" only)"},
        {R"({"nodes":[{"name":"Room\t1",)" + node + "}]}",
         R"(node 1 ("Room\t1"): the name holds the control character U+0009)"},
        {R"({"nodes":[{"name":"Room\u00851",)" + node + "}]}", "the name holds the control character U+0085"},
        {R"({"nodes":[{"name":"Room\u007f",)" + node + "}]}", "the name holds the control character U+007F"},
        {R"({"nodes":[{"name":"A",)" + node + R"(,"climate":{"temperature":80}}]})",
         R"(node 1 ("A"): a room's "temperature" is from -50 to 60 °C, not 80)"},
        {R"({"nodes":[{"name":"A",)" + node + R"(,"climate":{"temperature":-50.5}}]})", "not -50.5"},
        {R"({"nodes":[{"name":"A",)" + node + R"(,"climate":{"humidity":-1}}]})",
         R"(node 1 ("A"): a room's "humidity" is from 0 to 100 %, not -1)"},
        {R"({"nodes":[{"name":"A",)" + node + R"(,"climate":{"humidity":101}}]})", "not 101"},
        // The ends of the ranges, and names that differ in more than case and spaces.
        {R"({"nodes":[{"name":"Room 1",)" + node +
             R"(,"climate":{"temperature":-50,"humidity":100}},)"
             R"({"name":"Room 1 b",)" +
             node +
             R"(,"climate":{"temperature":60,"humidity":0}},)"
             R"({"name":"Röom 1",)" +
             node + "}]}",
         ""},
    };
    // The refusals are matched by a part of their text. The last row has an empty error and so
    // must be accepted: it holds both ends of the two ranges, and names that differ by more than
    // case or outer spaces.
    for (const auto& c : cases) {
        std::vector<shell::SiteNode> site;
        std::string error;
        const bool ok = shell::ParseSite(c.text, site, error);
        if (*c.error == '\0') {
            EXPECT_TRUE(ok) << c.text << "\n" << error;
        } else {
            EXPECT_FALSE(ok) << c.text;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n" << error;
        }
    }
}

// A room's build and the site's weather: the site's "outdoor" is every node's, a node's own "outdoor"
// changes the fields it gives, and an unknown field, a value that is not a number and one out of range
// are refused, naming the node (or the site) and the field.
TEST(Site, RoomsAndTheirWeatherAreReadStrictly) {
    const std::string node = R"("programId":"94 52 58 34 5F 32 63 2E")";
    std::vector<shell::SiteNode> site;
    std::string error;
    // Node A gives its own room and takes the site's weather whole, while node B gives two weather
    // fields and no room. Together they show that the merge is made field by field: B keeps
    // temperature 4 from the site but has latitude -34 instead of 60.
    ASSERT_TRUE(shell::ParseSite(R"({"outdoor":{"temperature":4,"latitude":60},"nodes":[{"name":"A",)" +
                                     node +
                                     R"(,"room":{"timeConstant":90,"heating":3000,"people":0,"lamp":0}},)"
                                     R"({"name":"B",)" +
                                     node + R"(,"outdoor":{"latitude":-34,"swing":0}}]})",
                                 site, error))
        << error;
    EXPECT_EQ(site[0].room.timeConstant, 90);
    EXPECT_EQ(site[0].room.heating, 3000);
    EXPECT_EQ(site[0].room.people, 0);
    EXPECT_EQ(site[0].room.lamp, 0);
    // Compared with a default-constructed RoomParams rather than with a number, so that a change
    // of the default does not break this test.
    EXPECT_EQ(site[0].room.cooling, sim::RoomParams{}.cooling) << "what is not given keeps its default";
    EXPECT_EQ(site[0].outdoor.temperature, 4);
    EXPECT_EQ(site[0].outdoor.latitude, 60);
    EXPECT_EQ(site[1].outdoor.temperature, 4) << "the site's, where the node does not give its own";
    EXPECT_EQ(site[1].outdoor.latitude, -34);
    EXPECT_EQ(site[1].outdoor.swing, 0);
    EXPECT_EQ(site[1].room.timeConstant, sim::RoomParams{}.timeConstant);

    // The first part of a message says whose field is wrong: a node's errors begin with its number
    // and name, while an error in the top-level "outdoor" speaks of the site.
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {R"({"nodes":[{"name":"A",)" + node + R"(,"room":{"timeConstant":2}}]})",
         R"(node 1 ("A"): "timeConstant" in "room" is from 5 to 1440 minutes, not 2)"},
        {R"({"nodes":[{"name":"A",)" + node + R"(,"room":{"occupancyNoise":1.5}}]})",
         R"("occupancyNoise" in "room" is from 0 to 1, not 1.5)"},
        {R"({"nodes":[{"name":"A",)" + node + R"(,"room":{"heating":"2 kW"}}]})",
         R"(node 1 ("A"): "heating" in "room" must be a number)"},
        {R"({"nodes":[{"name":"A",)" + node + R"(,"room":{"heater":2000}}]})",
         R"(node 1 ("A"): unknown field "heater" in "room"; it takes "timeConstant", "heatLoss", "heating")"},
        {R"({"nodes":[{"name":"A",)" + node + R"(,"room":{"people":2,"people":3}}]})",
         R"(node 1 ("A"): "people" in "room" is given twice)"},
        {R"({"nodes":[{"name":"A",)" + node + R"(,"room":[1]}]})", R"("room" must be an object of)"},
        {R"({"nodes":[{"name":"A",)" + node + R"(,"outdoor":{"latitude":91}}]})",
         R"(node 1 ("A"): "latitude" in "outdoor" is from -90 to 90°, not 91)"},
        {R"({"outdoor":{"swing":-1},"nodes":[{"name":"A",)" + node + "}]}",
         R"(the site's "swing" in "outdoor" is from 0 to 20 K, not -1)"},
        {R"({"outdoor":{"rain":1},"nodes":[{"name":"A",)" + node + "}]}",
         R"(the site's unknown field "rain")"},
    };
    // The same site and error objects serve for every row, so each message must come from the
    // parse just made and not be left over from the one before, which had another text.
    for (const auto& c : cases) {
        EXPECT_FALSE(shell::ParseSite(c.text, site, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n" << error;
    }
}

// The whole round trip on one node: take a backup, change two settings, see the compare name just
// those two, restore, and see no difference left. Node 2 is never written and serves at the end as
// an untouched reference.
TEST_F(SiteTest, BackupChangeCompareRestoreCompare) {
    Host(2);
    const json backup = CallJson("GET", "/api/nodes/1/config");
    EXPECT_EQ(backup["format"], shell::kBackupFormat);
    EXPECT_EQ(backup["nodeName"], "Room 1");
    std::vector<int> indices;
    for (const json& nv : backup["nvs"]) indices.push_back(nv["index"].get<int>());
    // Compared as a list, so a stored NV that is missing, doubled or out of order fails here, as
    // would one that a backup should not hold. NV 4 is the clock record that a sync writes, which
    // a restore must not set back.
    EXPECT_EQ(indices, shell::StoredNvs()) << "every stored setting, no measured value, not NV 4";

    // Two settings changed as the sheet writes them: Tuesday's Period 1 start to 7:30, and the lux setpoint.
    shell::NodeLink& link = *app->FindNode(1)->link;
    // Reading through node looks into the simulated node itself and not through its channel. Both
    // values are taken whole because an NV is written whole: changing one field means writing back
    // all 31 bytes.
    sim::Bytes calendar = *app->FindNode(1)->node->Read(15), block = *app->FindNode(1)->node->Read(10);
    // Byte 10 counts quarter hours: 30 × 15 minutes is 450 minutes, or 7:30. The factory value
    // shown in the compare below, 8:00, is 32.
    calendar[10] = 30;
    // The lux setpoint takes two bytes with the high one first: 0x0190 is 400.
    block[7] = 0x01, block[8] = 0x90;
    ASSERT_EQ(link.WriteNv(15, calendar.data(), 31), 0);
    ASSERT_EQ(link.WriteNv(10, block.data(), 31), 0);

    const json diff = CallJson("POST", "/api/nodes/1/compare", backup);
    // The node's present value stands left of the ≠ and the posted backup's right of it, so 400 lx
    // is what was just written and 500 lx what the backup holds. The fields come in order of NV,
    // 10 before 15.
    EXPECT_EQ(Fields(diff), (std::vector<std::string>{"Lux setpoint 400 lx ≠ 500 lx",
                                                      "Tuesday, Period 1 start 7:30 ≠ 8:00"}));
    // The differing bytes are listed by their position in the NV, counted from 0, which gives the
    // one byte changed in the calendar.
    EXPECT_EQ(diff["differences"][1]["bytes"], json::array({10}));

    // A restore answers with its outcome and needs no WaitForJob here. Each NV must have been read
    // back as well as written for the restore to count as a success.
    const json restored = CallJson("PUT", "/api/nodes/1/config", backup);
    EXPECT_TRUE(restored["success"].get<bool>());
    for (const json& nv : restored["nvs"]) EXPECT_EQ(nv["result"], "written and verified") << nv;
    EXPECT_TRUE(CallJson("POST", "/api/nodes/1/compare", backup)["differences"].empty());
    // Both nodes began with the same factory settings, so a restored node 1 must equal node 2
    // again. This compares two live nodes, not a node with a document.
    EXPECT_TRUE(CallJson("GET", "/api/compare?a=1&b=2")["differences"].empty());

    // Refused, with the reason: another program ID, a wrong length.
    json other = backup;
    // A well-formed ID of another node type. The document is valid but does not fit this node,
    // hence 409, while the wrong length further down makes the document itself invalid, hence 400.
    other["programId"] = "90 00 A2 11 04 0C 01 10";
    EXPECT_EQ(Call("PUT", "/api/nodes/1/config", other).status, 409);
    json shortNv = backup;
    // The backup lists its NVs in index order, so the first is NV 10 with 31 bytes. One byte must
    // be refused before anything is sent to the node.
    shortNv["nvs"][0]["hex"] = "00";
    const web::HttpResult refused = Call("PUT", "/api/nodes/1/config", shortNv);
    EXPECT_EQ(refused.status, 400);
    EXPECT_NE(refused.body.find("NV 10 (configBlock1) is 31 bytes long, but the backup holds 1"),
              std::string::npos)
        << refused.body;
}

// Calls WriteVerified directly, since its callback after each NV allows the channel to be cut at
// an exact point.
TEST_F(SiteTest, ARestoreThatFailsPartWayIsNotASuccess) {
    Host(1);
    shell::Channel& channel = *app->FindNode(1)->channel;
    shell::Backup backup;
    std::string error;
    ASSERT_TRUE(shell::TakeBackup(channel, "backup", backup, error)) << error;
    // The node drops off the channel after its third NV.
    int written = 0;
    const shell::WriteReport report =
        shell::WriteVerified(channel, "restore", backup.values, nullptr, [&](const shell::NvResult&) {
            // Runs after an NV has been written and read back, so exactly three are complete when
            // the channel goes offline and the fourth is the first to meet the failure.
            if (++written == 3) channel.SetOffline(true);
        });
    channel.SetOffline(false);
    EXPECT_FALSE(report.Success());
    std::vector<std::string> outcomes;
    for (const shell::NvResult& r : report.results) outcomes.push_back(shell::OutcomeText(r.outcome));
    // The expected list shows that the writing stops at the first failure: three verified, one
    // failed, and the rest never tried. They are reported as "not written" and not as failures.
    std::vector<std::string> expected(report.results.size(), "not written");
    expected[0] = expected[1] = expected[2] = "written and verified";
    expected[3] = "write failed";
    EXPECT_EQ(outcomes, expected);
}

// One bad node must not hold up the others or spoil their results, yet it must keep the job as a
// whole from being called a success.
TEST_F(SiteTest, ApplyToFiveNodesOneOfThemOffline) {
    Host(6);
    json backup = CallJson("GET", "/api/nodes/1/config");
    for (json& nv : backup["nvs"]) {
        if (nv["index"] == 35) nv["hex"] = "0960";  // alarm setpoint 24.0 °C
    }
    app->FindNode(4)->channel->SetOffline(true);
    // The answer comes back before any node is written; it carries only the job's number. Two
    // nodes at a time are allowed, so five nodes need more than one round of the same workers.
    const json started = CallJson(
        "POST", "/api/apply",
        {{"backup", backup}, {"nodes", {2, 3, 4, 5, 6}}, {"groups", {"temperature"}}, {"parallel", 2}});
    const json job = WaitForJob(started["job"].get<int>());
    EXPECT_FALSE(job["success"].get<bool>()) << "one node failed: the job is not a success";
    EXPECT_EQ(job["verified"], 4);
    EXPECT_EQ(job["failed"], 1);
    for (const json& n : job["nodes"]) {
        const bool offline = n["node"] == 4;
        EXPECT_EQ(n["success"].get<bool>(), !offline) << n;
        // The group stands for NV 21, 26, 27, 28, 35 and 36. The offline node lists all six as
        // well, with the first one failed, so a reader sees what was meant for it.
        EXPECT_EQ(n["nvs"].size(), 6u) << "the temperature settings only";
        EXPECT_EQ(n["nvs"][0]["result"], offline ? "write failed" : "written and verified");
        if (!offline) {
            EXPECT_EQ(*app->FindNode(n["node"].get<int>())->node->Read(35), (sim::Bytes{0x09, 0x60}));
        }
    }
    // 0x0898 is 2200, the factory 22.0 °C. The node can be read here although its channel is still
    // offline, because the read goes round the channel.
    EXPECT_EQ(*app->FindNode(4)->node->Read(35), (sim::Bytes{0x08, 0x98}));
}

// The cancel is sent from inside the clock's wait hook, which runs while the job is in the middle
// of a transaction. This places it at the same point in every run, which a second thread could not
// do.
TEST_F(SiteTest, ACancelledApplyStopsBeforeTheNextNvAndSaysWhatWasDone) {
    Host(5);
    const json backup = CallJson("GET", "/api/nodes/1/config");
    // Set after the backup has been read, so that the job's transactions are the ones that wait.
    // Without a latency there would be no waits in which to send the cancel.
    for (shell::HostNode& n : app->Nodes()) n.channel->SetLatency(std::chrono::milliseconds(5));
    const int id =
        CallJson("POST", "/api/apply", {{"backup", backup}, {"nodes", {2, 3, 4, 5}}, {"parallel", 1}})["job"];
    // Half-way through the first node, while a transaction is under way.
    const std::string path = "/api/jobs/" + std::to_string(id);
    bool cancelled = false;
    // The flag is tested first so that the DELETE is sent once: a later wait of the same job would
    // otherwise send it again. "done" counts the NVs tried, so the cancel falls after at least six
    // of them.
    clock.onWait = [&] {
        if (cancelled || CallJson("GET", path)["done"].get<int>() < 6) return;
        cancelled = true;
        CallJson("DELETE", path);
    };
    const json job = WaitForJob(id);
    // The hook captures locals of this test by reference, and the clock outlives them, so it must
    // be cleared before the test ends.
    clock.onWait = nullptr;
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(job["cancelled"].get<bool>());
    EXPECT_FALSE(job["success"].get<bool>());
    const json& first = job["nodes"][0]["nvs"];
    EXPECT_EQ(first[0]["result"], "written and verified");
    // The last NV of the first node shows that the cancel works between NVs and does not wait for
    // the node to be completed.
    EXPECT_EQ(first[first.size() - 1]["result"], "not written");
    for (const json& nv : job["nodes"][3]["nvs"]) EXPECT_EQ(nv["result"], "not written");
}

// Each node of a job says what became of it in the channel's words, and a retry writes the same NVs to
// the nodes that did not take them, and to those alone.
TEST_F(SiteTest, EachFailedNodeSaysWhyAndARetryWritesThoseNodesAlone) {
    Host(5);
    const json backup = CallJson("GET", "/api/nodes/1/config");
    // Node 3 is offline; node 4 cannot keep NV 35; node 5 drops off after its first two NVs (a write and
    // its read back each: the fifth transaction finds it gone).
    app->FindNode(3)->channel->SetOffline(true);
    // The hook decides whether the node keeps a value: a KeepFailure refuses the write with a
    // reason, nullopt lets it through. Refusing NV 35 alone leaves the four NVs before it written,
    // which makes the node part-written.
    app->FindNode(4)->node->OnStoredWrite(
        [](int index, const sim::Bytes&, sim::WriteRecord*) -> std::optional<sim::KeepFailure> {
            if (index == 35) return sim::KeepFailure{"the disk is full", true};
            return std::nullopt;
        });
    shell::Channel& five = *app->FindNode(5)->channel;
    // Of all the channels this one alone is given a latency, so each wait counted below is one of
    // node 5's transactions.
    five.SetLatency(std::chrono::milliseconds(5));
    int waits = 0;
    // Each NV takes two transactions, a write and a read back. Waits 1 and 2 belong to NV 21 and
    // waits 3 and 4 to NV 26, so at wait 5 the write of NV 27 fails, and the node has tried three
    // NVs and kept two.
    clock.onWait = [&] {
        if (++waits == 5) five.SetOffline(true);
    };
    const int id =
        CallJson("POST", "/api/apply",
                 {{"backup", backup}, {"nodes", {2, 3, 4, 5}}, {"groups", {"temperature"}}})["job"];
    const json job = WaitForJob(id);
    clock.onWait = nullptr;
    EXPECT_EQ(job["verified"], 1);
    EXPECT_EQ(job["failed"], 3);
    // What one node of the job must report. A failed NV counts as tried, so "done" is one more
    // than the number written for each of the three nodes that failed.
    struct Expected {
        const char* result;
        json written;
        bool partWritten;
        int done;  // NVs tried, of 6
    };
    const std::vector<Expected> expected = {
        {"written and verified", {21, 26, 27, 28, 35, 36}, false, 6},
        {"offline: no answer from the node", json::array(), false, 1},
        {"refused NV 35: the disk is full; part-written: NV 21, 26, 27, 28", {21, 26, 27, 28}, true, 5},
        {"offline: no answer from the node; part-written: NV 21, 26", {21, 26}, true, 3},
    };
    // Fatal because the loop indexes both lists together; a shorter answer must not be read beyond
    // its end.
    ASSERT_EQ(job["nodes"].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const json& n = job["nodes"][i];
        EXPECT_EQ(n["result"], expected[i].result) << n;
        EXPECT_EQ(n["written"], expected[i].written) << n;
        EXPECT_EQ(n["partWritten"], expected[i].partWritten) << n;
        EXPECT_EQ(n["done"], expected[i].done) << n;
        // The first row is the one node that succeeded. A successful node must carry no "reason"
        // at all, not an empty one.
        EXPECT_EQ(n.contains("reason"), i > 0) << n;
    }
    EXPECT_EQ(job["nodes"][1]["reason"], "offline: no answer from the node");
    // The fifth of the group's NVs, after 21, 26, 27 and 28, is NV 35. An NV keeps its short
    // result and has the cause beside it in "why".
    EXPECT_EQ(job["nodes"][2]["nvs"][4]["why"], "refused NV 35: the disk is full");
    EXPECT_EQ(job["nodes"][2]["nvs"][4]["result"], "write failed") << "the answer's old words stay";

    // The same job again, for the three failed nodes, now that they answer and keep what they are sent.
    app->FindNode(3)->channel->SetOffline(false);
    // An empty function takes the hook away, so that the node keeps NV 35 again when the retry
    // writes it.
    app->FindNode(4)->node->OnStoredWrite({});
    five.SetOffline(false);
    sim::Bytes changed{0x09, 0x60};
    // Gives the node that succeeded a value the job did not write. If the retry wrote node 2
    // again, this 24.0 °C would be replaced by the backup's value, and the check below would show
    // it.
    ASSERT_TRUE(app->FindNode(2)->channel->Write("api", 35, changed));
    const json retry = CallJson("POST", "/api/jobs/" + std::to_string(id) + "/retry");
    EXPECT_EQ(retry["retryOf"], id);
    EXPECT_EQ(retry["nodes"], json({3, 4, 5}));
    const json again = WaitForJob(retry["job"].get<int>());
    EXPECT_TRUE(again["success"].get<bool>()) << again;
    EXPECT_EQ(again["retryOf"], id);
    // Three nodes with six NVs each. Node 4 had already taken four of them, and the retry writes
    // those again and not just the missing ones.
    EXPECT_EQ(again["total"], 18) << "the temperature settings only, as the first time";
    EXPECT_EQ(*app->FindNode(2)->node->Read(35), changed) << "node 2, verified the first time, is left alone";

    // A job that wrote every node has nothing to retry; a running one is not retried yet.
    EXPECT_EQ(Call("POST", "/api/jobs/" + retry["job"].dump() + "/retry").status, 409);
    // Nothing runs the executor between this request and the next, so the job is certain to be
    // unfinished when the retry is asked for.
    const int running = CallJson("POST", "/api/apply", {{"backup", backup}, {"nodes", {2}}})["job"];
    const web::HttpResult early = Call("POST", "/api/jobs/" + std::to_string(running) + "/retry");
    EXPECT_EQ(early.status, 409);
    EXPECT_NE(early.body.find("still running"), std::string::npos) << early.body;
    // Lets the job end while the host and its channels still exist, so no task is left queued when
    // the fixture is taken down.
    WaitForJob(running);
}

// After a cancel, a node cut off part-way lists what it took, and the nodes the job never reached are not
// started: untouched, with nothing counted.
TEST_F(SiteTest, ACancelLeavesNodesPartWrittenOrNotStartedAndARetryFinishesThem) {
    Host(4);
    const json backup = CallJson("GET", "/api/nodes/1/config");
    for (shell::HostNode& n : app->Nodes()) n.channel->SetLatency(std::chrono::milliseconds(5));
    const int id = CallJson(
        "POST", "/api/apply",
        {{"backup", backup}, {"nodes", {2, 3, 4}}, {"groups", {"temperature"}}, {"parallel", 1}})["job"];
    const std::string path = "/api/jobs/" + std::to_string(id);
    // After node 2's third NV is written and read back, before its fourth.
    int waits = 0;
    // Six waits are three NVs with two transactions each. The cancel arrives during the read back
    // of NV 27, which is still completed; NV 28 is the first that is not begun. With "parallel" 1,
    // nodes 3 and 4 are still in the queue then.
    clock.onWait = [&] {
        if (++waits == 6) CallJson("DELETE", path);
    };
    const json job = WaitForJob(id);
    clock.onWait = nullptr;
    EXPECT_TRUE(job["cancelled"].get<bool>());
    const json& two = job["nodes"][0];
    EXPECT_EQ(two["result"], "part-written: NV 21, 26, 27");
    EXPECT_EQ(two["written"], json({21, 26, 27}));
    EXPECT_TRUE(two["partWritten"].get<bool>());
    EXPECT_EQ(two["done"], 3);
    // The reason is the cancel and not a fault of the channel, and "result" still lists what the
    // node took, so that someone can judge whether its settings are usable.
    EXPECT_EQ(two["reason"], "cancelled");
    for (const json& n : {job["nodes"][1], job["nodes"][2]}) {
        EXPECT_EQ(n["result"], "not started") << n;
        EXPECT_EQ(n["done"], 0) << n;
        EXPECT_EQ(n["written"], json::array()) << n;
        EXPECT_FALSE(n["partWritten"].get<bool>()) << n;
        // A node that was never started still ends in the state "done", so a reader who waits for
        // all nodes to be done is not left waiting after a cancel.
        EXPECT_EQ(n["state"], "done") << n;
    }
    // The job's count is the sum over its nodes, 3 + 0 + 0.
    EXPECT_EQ(job["done"], 3);
    EXPECT_EQ(job["failed"], 1) << "the part-written node failed; those not started did not";
    EXPECT_EQ(job["verified"], 0);
    EXPECT_EQ(CallJson("GET", "/api/log?who=apply&node=3").size(), 0u) << "node 3 was never touched";

    const json retry = CallJson("POST", path + "/retry");
    // The retry takes the part-written node and the two that were not started. All three lack
    // something of what was asked, although only one of them counts as failed.
    EXPECT_EQ(retry["nodes"], json({2, 3, 4}));
    EXPECT_TRUE(WaitForJob(retry["job"].get<int>())["success"].get<bool>());
}

// Each channel has a latency of its own, --latency's for all of them at the start, and it passes on the
// site's work clock: a slow node does not slow the others, and a test waits for none of it.
TEST_F(SiteTest, EachChannelHasALatencyOfItsOwnOnTheSitesClock) {
    using std::chrono::milliseconds;
    Host(2);
    app->FindNode(1)->channel->SetLatency(milliseconds(50));
    sim::Bytes out;
    const milliseconds start = clock.Now();
    // NV 52 is the measured room temperature; a single read is one transaction and so costs one
    // latency on the clock.
    ASSERT_TRUE(app->FindNode(2)->channel->Read("api", 52, out));
    EXPECT_EQ(clock.Now(), start) << "node 2 answers at once";
    ASSERT_TRUE(app->FindNode(1)->channel->Read("api", 52, out));
    EXPECT_EQ(clock.Now(), start + milliseconds(50));
    CallJson("GET", "/api/nodes/1/config");
    // The clock shows how many transactions were made: the 1 is the read above, and the rest are
    // the backup's. Were an NV read twice, the time would be 50 ms too long.
    EXPECT_EQ(clock.Now(), start + milliseconds(50) * static_cast<int>(1 + shell::StoredNvs().size()))
        << "a backup reads each stored NV once";

    // A second host beside the fixture's, with two nodes of its own. Nothing is read or written
    // through it, only the latency that its channels were given is looked at.
    shell::HostOptions options;
    options.site = {{"A", sim::kRx4ProgramId, {}, {}}, {"B", sim::kRx4ProgramId, {}, {}}};
    options.latency = milliseconds(7);
    shell::HostApp slow(options);
    for (const shell::HostNode& n : slow.Nodes()) EXPECT_EQ(n.channel->Latency(), milliseconds(7));
    EXPECT_EQ(app->FindNode(2)->channel->Latency(), milliseconds(0)) << "another host's channels are its own";
}

// A restart is played by destroying the host and opening the same file again. The entries must be
// found under the same node, and a failed write must be logged like a successful one.
TEST_F(SiteTest, TheAuditLogOutlivesARestartAndExportsCsv) {
    Host(2);
    sim::Bytes value{0x09, 0x60};
    // The link is the path the plug-in uses, so its entries carry "plug-in" as who. WriteNv gives
    // 0 for success, and the offline write below gives another value.
    ASSERT_EQ(app->FindNode(2)->link->WriteNv(35, value.data(), 2), 0);
    app->FindNode(2)->channel->SetOffline(true);
    EXPECT_NE(app->FindNode(2)->link->WriteNv(35, value.data(), 2), 0);
    // The order matters: the api refers to the app, and the app holds a pointer to the log. The
    // log must be closed as well, so that the second Host opens the file afresh.
    api.reset();
    app.reset();
    audit.reset();

    Host(2);  // the host again, on the same file
    const json writes = CallJson("GET", "/api/log?node=2&op=write&nv=35");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0]["ok"], false) << "newest first";
    EXPECT_EQ(writes[1]["who"], "plug-in");
    EXPECT_EQ(writes[1]["hex"], "0960");
    EXPECT_EQ(CallJson("GET", "/api/log?node=2&failures=1").size(), 1u);
    const web::HttpResult csv = Call("GET", "/api/log?node=2&op=write&format=csv");
    // rfind with position 0 tests for the beginning of the text, so a charset behind "text/csv" is
    // allowed.
    EXPECT_EQ(csv.contentType.rfind("text/csv", 0), 0u);
    EXPECT_EQ(csv.body.substr(0, csv.body.find("\r\n")),
              "time (UTC),node,who,op,nv,length,result,bytes,before,change");
    // For a failed write, "bytes" holds what was attempted and "before" what the node held. The
    // change column names a single value and no arrow, since nothing was changed.
    EXPECT_NE(csv.body.find(
                  ",2,plug-in,write,35,2,failed,\"0960\",\"0960\",\"Alarm setpoint, 24.0 °C (0960)\"\r\n"),
              std::string::npos)
        << csv.body;
    // The successful write went from 0x0898, or 2200, to 0x0960, or 2400: 22.0 to 24.0 °C. CSV
    // lines end with CR and LF, and the hex is quoted.
    EXPECT_NE(csv.body.find(",2,plug-in,write,35,2,ok,\"0960\",\"0898\","
                            "\"Alarm setpoint, 22.0 °C (0898) → 24.0 °C (0960)\"\r\n"),
              std::string::npos)
        << csv.body;
    EXPECT_EQ(writes[1]["change"], "Alarm setpoint, 22.0 °C (0898) → 24.0 °C (0960)");
    EXPECT_EQ(Call("GET", "/api/log?op=drop").status, 400);

    // The log is bounded: the newest entries stay.
    std::string error;
    // The last argument is the most entries the log keeps. Twelve are added with nv 0 to 11, so 7
    // to 11 stay, and the newest, 11, comes first.
    auto small = shell::AuditLog::Open((dir / "small.db").string(), error, 5);
    // The values stand in the order of AuditEntry: id, time, node, who, op, nv, length, result,
    // bytes and before. The id is given as 0 because the log assigns its own.
    for (int i = 0; i < 12; ++i) small->Add({0, 0, 1, "api", "read", i, 2, 0, {}, std::nullopt});
    const auto kept = small->Query({}, error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(kept.size(), 5u);
    EXPECT_EQ(kept.front().nv, 11);
}

// Numbers beyond 32 bits once chose another NV, node or job, and empty lists meant "everything": each is
// refused with the field named, and nothing is written or started.
TEST_F(SiteTest, RequestsThatWouldWriteMoreOrElsewhereAreRefused) {
    Host(4);
    const json backup = CallJson("GET", "/api/nodes/1/config");
    json farIndex = backup;
    // 4294967331 is 2^32 + 35. Cut to 32 bits it would become 35 and pass for a valid index, so it
    // must be refused while it still has its full size.
    farIndex["nvs"][9]["index"] = 4294967331LL;  // NV 35 and 2^32
    json farVersion = backup;
    farVersion["version"] = 4294967297LL;
    // A thousand characters test that a refusal does not send the caller's whole text back. The
    // limit of 400 bytes on the body is checked for each row below.
    const std::string longName(1000, 'x');
    const struct {
        const char* method;
        std::string target;
        json body;
        int status;
        const char* error;
    } cases[] = {
        {"POST",
         "/api/apply",
         {{"backup", backup}, {"nodes", {2}}, {"nvs", json::array()}},
         400,
         "\"nvs\" is empty"},
        {"POST",
         "/api/apply",
         {{"backup", backup}, {"nodes", {2}}, {"groups", json::array()}},
         400,
         "\"groups\" is empty"},
        {"POST", "/api/apply", {{"backup", backup}, {"nodes", {4294967298LL}}}, 400, "\"nodes\" must be"},
        {"POST",
         "/api/apply",
         {{"backup", backup}, {"nodes", {2}}, {"nvs", {4294967331LL}}},
         400,
         "\"nvs\" must be"},
        {"POST",
         "/api/apply",
         {{"backup", backup}, {"nodes", {2}}, {"parallel", 4294967297LL}},
         400,
         "\"parallel\" must be"},
        {"POST", "/api/apply", {{"backup", farIndex}, {"nodes", {2}}}, 400, "\"index\" must be"},
        {"POST",
         "/api/apply",
         {{"backup", backup}, {"nodes", {2}}, {"groups", {longName}}},
         400,
         "unknown group"},
        {"PUT", "/api/nodes/2/config", farIndex, 400, "\"index\" must be"},
        {"PUT", "/api/nodes/2/config", farVersion, 400, "a backup of version 4294967297"},
        {"PUT", "/api/nodes/4294967298/config", backup, 400, "\"node\" must be"},
        {"GET", "/api/log?node=4294967297", nullptr, 400, "\"node\" must be"},
        {"GET", "/api/log?" + longName + "=1", nullptr, 400, "unknown filter"},
        {"GET", "/api/jobs/4294967297", nullptr, 400, "\"job\" must be"},
        {"GET", "/api/compare?a=1&b=4294967298", nullptr, 400, "\"node\" must be"},
    };
    // An empty list is refused rather than read as "no filter". Taken that way, an apply meant for
    // no NV would write all of them.
    for (const auto& c : cases) {
        const web::HttpResult r = Call(c.method, c.target, c.body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target.substr(0, 60) << ": " << r.body;
        EXPECT_NE(json::parse(r.body)["error"].get<std::string>().find(c.error), std::string::npos) << r.body;
        EXPECT_LT(r.body.size(), 400u) << "a refused value is quoted only in part";
    }
    // The diagnostics take their numbers the same way: NV 52 + 2^32 is not NV 52.
    EXPECT_EQ(web::HandleApi(*app, "PUT", "/api/nodes/2/faults", R"({"read":[4294967348]})").status, 400);
    // 4294967298 is 2^32 + 2, which would be node 2 after a cut to 32 bits. These calls go to
    // HandleApi directly, since the diagnostics do not belong to SiteApi.
    EXPECT_EQ(web::HandleApi(*app, "GET", "/api/nodes/4294967298/nv/52", "").status, 400);
    // A refused list must leave the node's faults as they were; a value taken before the bad one
    // was found would show here.
    EXPECT_TRUE(app->FindNode(2)->link->faults.read.empty());
    // This looks at the audit log for the effect of all the rows together. Job 1 would be the
    // first number given out, so its absence shows that no apply was started.
    EXPECT_EQ(CallJson("GET", "/api/log?op=write").size(), 0u) << "nothing was written";
    EXPECT_EQ(Call("GET", "/api/jobs/1").status, 404) << "no job was started";
}

// DELETE of a finished job once turned a verified success into "cancelled, failed".
TEST_F(SiteTest, AFinishedJobCannotBeCancelled) {
    Host(2);
    const json backup = CallJson("GET", "/api/nodes/1/config");
    const int id = CallJson("POST", "/api/apply", {{"backup", backup}, {"nodes", {2}}, {"nvs", {35}}})["job"];
    const json before = WaitForJob(id);
    ASSERT_TRUE(before["success"].get<bool>());
    const web::HttpResult refused = Call("DELETE", "/api/jobs/" + std::to_string(id));
    EXPECT_EQ(refused.status, 409) << refused.body;
    // The whole answer is compared with the one from before the DELETE, so a refusal that still
    // changed a flag or a count is found as well.
    EXPECT_EQ(CallJson("GET", "/api/jobs/" + std::to_string(id)), before);
}

// An empty failures= once turned the failures filter on.
TEST_F(SiteTest, AnEmptyFilterFiltersNothing) {
    Host(1);
    sim::Bytes value{0x09, 0x60};
    ASSERT_EQ(app->FindNode(1)->link->WriteNv(35, value.data(), 2), 0);
    // A filter without a value counts as not given, and "0" turns failures off. The one write in
    // the log succeeded, so a filter that was switched on by mistake would give an empty list.
    for (const char* query : {"failures=", "failures=&node=", "failures=0"})
        EXPECT_EQ(CallJson("GET", std::string("/api/log?op=write&") + query).size(), 1u) << query;
    EXPECT_EQ(CallJson("GET", "/api/log?op=write&failures=1").size(), 0u);
}

// The log's range of times takes both ends in, and says what is wrong with a bad one.
TEST_F(SiteTest, TheLogTakesARangeOfTimes) {
    Host(1);
    // Entries are added to the log directly because a write through the host would be stamped with
    // the machine's present time, and the test needs known ones.
    for (std::int64_t t : {1000, 2000, 3000})
        audit->Add({0, t, 1, "api", "write", 35, 2, 0, {0x09, 0x60}, std::nullopt});
    // Returns only the times, in the order of the answer, so each check covers both which entries
    // were picked and that the newest comes first.
    const auto times = [&](const std::string& query) {
        std::vector<std::int64_t> out;
        for (const json& e : CallJson("GET", "/api/log?" + query))
            out.push_back(e["time"].get<std::int64_t>());
        return out;
    };
    EXPECT_EQ(times("from=2000"), (std::vector<std::int64_t>{3000, 2000}));
    EXPECT_EQ(times("to=2000"), (std::vector<std::int64_t>{2000, 1000}));
    EXPECT_EQ(times("from=1500&to=2500"), (std::vector<std::int64_t>{2000}));
    // A range whose ends are equal still finds the entry at that moment, since both ends are
    // included.
    EXPECT_EQ(times("from=2000&to=2000"), (std::vector<std::int64_t>{2000}));
    EXPECT_EQ(times("from=&to=&op=write").size(), 3u);
    for (const auto& [query, error] : std::vector<std::pair<std::string, std::string>>{
             {"from=2500&to=1500", "the range is reversed"},
             {"from=yesterday", "a time in milliseconds since 1970"},
             {"to=-5", "a time in milliseconds since 1970"},
             {"from=1.5", "a time in milliseconds since 1970"}}) {
        const web::HttpResult r = Call("GET", "/api/log?" + query);
        EXPECT_EQ(r.status, 400) << query;
        EXPECT_NE(r.body.find(error), std::string::npos) << query << ": " << r.body;
    }
}

// An entry carries the site's time beside this machine's, so that it can stand beside the trends, which
// are stamped with the site's time; siteFrom and siteTo pick entries by it.
TEST_F(SiteTest, EachEntryKeepsTheSitesTimeWhichSiteFromAndSiteToFilterOn) {
    std::tm start{};
    // tm_year counts from 1900, and tm_mon below from 0, so this start is 3 March 2031 at 8:00.
    start.tm_year = 2031 - 1900;  // years from this machine's clock
    start.tm_mon = 2;
    start.tm_mday = 3;
    start.tm_hour = 8;
    // At sixty times the normal speed, a second of real time is a minute for the site. The site's
    // time therefore differs from the machine's in its rate as well as in its start.
    Host(2, start, 60.0);
    // The exact stamp of the write cannot be known, since the site's clock runs on. The two
    // readings, before and after, enclose it.
    const std::int64_t before = app->Clock().WallMillis();
    sim::Bytes value{0x07, 0x08};
    ASSERT_EQ(app->FindNode(2)->link->WriteNv(35, value.data(), 2), 0);
    const std::int64_t after = app->Clock().WallMillis();
    // An entry of an earlier run, whose site clock is gone.
    audit->Add({0, 1000, 2, "api", "write", 35, 2, 0, {0x08, 0x98}, sim::Bytes{0x07, 0x08}});

    const json writes = CallJson("GET", "/api/log?node=2&op=write");
    ASSERT_EQ(writes.size(), 2u);
    ASSERT_TRUE(writes[1].contains("site")) << writes;
    const std::int64_t site = writes[1]["site"];
    EXPECT_GE(site, before);
    EXPECT_LE(site, after);
    // Shows that "time" and "site" are two different clocks: the write's machine time lies before
    // the site's 2031.
    EXPECT_LT(writes[1]["time"].get<std::int64_t>(), before) << "this machine's time is another";
    EXPECT_EQ(writes[1]["brief"], "Alarm setpoint 22.0 → 18.0 °C");
    EXPECT_FALSE(writes[0].contains("site")) << "the earlier run's site time is not known";

    // The site's exact stamp tests the ends: siteFrom and siteTo include it, and one millisecond
    // to the other side leaves it out. An entry without a site time matches no range, even one
    // from 0 to a huge number. "after" compares ids and leaves out the id given.
    const std::string at = std::to_string(site);
    const struct {
        std::string query;
        std::size_t entries;
    } cases[] = {
        {"siteFrom=" + at, 1},
        {"siteFrom=" + std::to_string(site + 1), 0},
        {"siteTo=" + at, 1},
        {"siteTo=" + std::to_string(site - 1), 0},
        {"siteFrom=" + at + "&siteTo=" + at, 1},
        {"siteFrom=0&siteTo=" + std::to_string(std::numeric_limits<std::int64_t>::max() / 2), 1},
        {"siteFrom=" + at + "&node=1", 0},
        {"after=" + std::to_string(writes[1]["id"].get<std::int64_t>()), 1},
        {"after=" + std::to_string(writes[0]["id"].get<std::int64_t>()), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CallJson("GET", "/api/log?op=write&" + c.query).size(), c.entries) << c.query;
    for (const char* bad : {"siteFrom=x", "siteTo=1.5", "after=-1"})
        EXPECT_EQ(Call("GET", std::string("/api/log?") + bad).status, 400) << bad;
}

// All site work waits in one bounded queue: beyond it, 503 with Retry-After, and no thread is started.
TEST_F(SiteTest, WorkTheQueueCannotTakeIsRefusedWith503) {
    Host(2);
    // A capacity of 0 leaves no room for a single task, so each request that needs the queue is
    // refused at once and the test has no need to fill it first.
    test::QueuedExecutor full(clock, 0);
    api = std::make_unique<web::SiteApi>(*app, nullptr, full);
    // Taken from the channel directly. The API's own route for a backup is among the requests that
    // this queue refuses.
    const json backup = [&] {
        shell::Backup b;
        std::string error;
        EXPECT_TRUE(shell::TakeBackup(*app->FindNode(1)->channel, "backup", b, error)) << error;
        return shell::BackupJson(b);
    }();
    for (const auto& [method, target, body] : std::vector<std::tuple<const char*, std::string, json>>{
             {"GET", "/api/nodes/1/config", nullptr},
             {"PUT", "/api/nodes/1/config", backup},
             {"GET", "/api/compare?a=1&b=2", nullptr},
             {"POST", "/api/apply", {{"backup", backup}, {"nodes", {2}}}},
             {"GET", "/api/log", nullptr},
             {"GET", "/api/nodes/1/trend", nullptr},
             {"GET", "/api/nodes/1/week", nullptr}}) {
        const web::HttpResult r = Call(method, target, body);
        EXPECT_EQ(r.status, 503) << target;
        EXPECT_EQ(r.headers, (decltype(r.headers){{"Retry-After", "1"}})) << target;
    }
    // Asking for a job needs no place in the queue, so the answer is 404 and not 503.
    EXPECT_EQ(Call("GET", "/api/jobs/1").status, 404) << "the apply refused left no job";
}

// Every route is a row of the one table, and a path is answered only when a row's pattern fits it: the
// site's API once took /api/log/x for the audit log and /api/apply/x for an apply. A path the table has
// answers a method it has no row for with 405, after its node, NV, calendar or job is found.
TEST_F(SiteTest, OnlyThePathsOfTheRouteTableAreAnswered) {
    Host(2);
    const json backup = CallJson("GET", "/api/nodes/1/config");
    // The job is needed for its number: the route table has patterns with {job}, and a path with
    // an unknown job would be answered with 404 before the method is looked at.
    const int job =
        CallJson("POST", "/api/apply", {{"backup", backup}, {"nodes", {2}}, {"nvs", {35}}})["job"];
    const web::Services services{app.get(), api.get()};
    // Goes through the same table as the server does and not through the fixture's Call. An answer
    // may come at once or from a queued task, so the executor is run only when none has come yet;
    // no answer at all gives a default result.
    const auto dispatch = [&](const std::string& method, const std::string& target) {
        web::ApiRequest r;
        r.method = method;
        const std::size_t q = target.find('?');
        r.path = target.substr(0, q);
        if (q != std::string::npos) r.query = target.substr(q + 1);
        std::optional<web::HttpResult> answer;
        web::Dispatch(services, r, [&answer](web::HttpResult h) { answer = std::move(h); });
        if (!answer) executor.RunUntilIdle();
        return answer.value_or(web::HttpResult{});
    };
    // The set makes sure that a path is tried once, since one pattern has a row for each method it
    // takes. Its size afterwards is the number of distinct patterns.
    std::set<std::string> patterns;
    for (const web::Route& route : web::Routes()) {
        // Fills in the parameters so that a pattern becomes a real path: "/api/nodes/{id}/nv/{nv}"
        // would become "/api/nodes/1/nv/35". The values must name things that exist wherever the
        // lookup comes before the method.
        std::string path(route.pattern);
        for (const auto& [name, value] : {std::pair<std::string, std::string>{"{id}", "1"},
                                          {"{nv}", "35"},
                                          {"{calendar}", "1"},
                                          {"{backup}", "1"},
                                          {"{job}", std::to_string(job)}})
            if (const std::size_t at = path.find(name); at != std::string::npos)
                path.replace(at, name.size(), value);
        if (!patterns.insert(path).second) continue;
        // PATCH serves because no row of the table uses it, so a path that is known gives 405 and
        // one that is not gives 404.
        const web::HttpResult r = dispatch("PATCH", path);
        EXPECT_EQ(r.status, 405) << path << ": " << r.body;
        // Handles must claim a path exactly when the table assigns it to the site's part, so the
        // two cannot drift apart.
        EXPECT_EQ(api->Handles({"GET", path, "", ""}), route.part == web::Part::Site) << path;
    }
    // Must be changed together with the table when a pattern is added or removed; a row with
    // another method for an existing pattern does not count.
    EXPECT_EQ(patterns.size(), 26u);
    // Each path begins like a known one or stops short of it. They are refused for having a
    // segment too many or too few, or a wrong one.
    for (const char* path : {"/api/log/x", "/api/apply/x", "/api/activity/1", "/api/jobs/1/x",
                             "/api/compare/1", "/api/nodes/1/config/x", "/api/nodes/1/x", "/api", "/api/x"}) {
        EXPECT_FALSE(api->Handles({"GET", path, "", ""})) << path;
        const web::HttpResult r = dispatch("GET", path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(json::parse(r.body)["error"], "no such API path") << path;
    }
    // The lookup of what the path names comes before the check of the method, so a missing node
    // gives 404 and not 405. A number too large for a node is malformed and gives 400.
    for (const auto& [target, status] :
         std::vector<std::pair<std::string, int>>{{"/api/nodes/9/nv/35", 404},
                                                  {"/api/nodes/1/nv/3", 404},
                                                  {"/api/nodes/1/calendars/3", 404},
                                                  {"/api/jobs/99", 404},
                                                  {"/api/nodes/x/config", 404},
                                                  {"/api/nodes/4294967297/trend", 400}}) {
        EXPECT_EQ(dispatch("PATCH", target).status, status) << target;
    }
    // The token is the server's: no route takes it for a parameter of its own.
    EXPECT_EQ(dispatch("GET", "/api/nodes/1/trend?token=abc&format=csv").status, 200);
    EXPECT_EQ(dispatch("GET", "/api/log?token=abc&op=write").status, 200);
}

// One worker and a queue of two make the limit easy to reach. The counter at the end shows that
// the pool's destructor waits for what was queued and not merely for the running task.
TEST(WorkerPool, QueuesUpToItsLimitAndRunsWhatIsQueuedBeforeItEnds) {
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::atomic<int> ran{0};
    {
        // The inner block exists for this object: the count is checked after its end, when the
        // destructor has finished.
        web::WorkerPool pool(1, 2);
        std::promise<void> started;
        // Keeps the only worker busy until the gate opens. Without it the worker could take tasks
        // out of the queue at any moment, and the checks of its limit would depend on timing.
        ASSERT_TRUE(pool.TrySubmit([&] {
            started.set_value();
            open.wait();
            ++ran;
        }));
        started.get_future().wait();  // the one worker is busy; the queue is empty
        // Two places are free but three tasks are offered. None may be taken, or a job could start
        // with some of its tasks missing.
        std::vector<web::WorkerPool::Task> three(3, [&] { ++ran; });
        EXPECT_FALSE(pool.TrySubmit(three)) << "all or none";
        EXPECT_TRUE(pool.TrySubmit([&] { ++ran; }));
        // Fills the last place. This task adds nothing to the counter itself; the task it passes
        // to Follow does, and that one too must run before the pool ends.
        EXPECT_TRUE(pool.TrySubmit([&] { pool.Follow([&] { ++ran; }); }));
        EXPECT_FALSE(pool.TrySubmit([&] { ++ran; }));
        gate.set_value();
    }
    // One from the blocked task, one from the task queued next, and one from the task that was
    // followed. A refused task that ran after all would make the number larger.
    EXPECT_EQ(ran, 3);
}

// Finished jobs are dropped beyond the newest hundred.
TEST_F(SiteTest, TheLastHundredFinishedJobsAreKept) {
    Host(2);
    const json backup = CallJson("GET", "/api/nodes/1/config");
    int last = 0;
    // The jobs are numbered 1 to 103 and each is finished before the next begins. Keeping a
    // hundred drops 1, 2 and 3, so 4 is the oldest that can still be read.
    for (int i = 0; i < 103; ++i) {
        last = CallJson("POST", "/api/apply", {{"backup", backup}, {"nodes", {2}}, {"nvs", {35}}})["job"];
        WaitForJob(last);
    }
    for (int id = 1; id <= 3; ++id)
        EXPECT_EQ(Call("GET", "/api/jobs/" + std::to_string(id)).status, 404) << id;
    EXPECT_EQ(Call("GET", "/api/jobs/4").status, 200);
    EXPECT_EQ(Call("GET", "/api/jobs/" + std::to_string(last)).status, 200);
}

// A page of the audit log holds at most 10,000 entries; the header names where the next one begins, for
// CSV too. A query reads on a connection of its own, so a write goes on while it runs.
TEST_F(SiteTest, TheAuditLogComesInPagesAndAQueryHoldsUpNoWrite) {
    Host(1);
    // One entry more than a page holds, so that the first answer is a full page and the second has
    // a single entry.
    std::vector<shell::AuditEntry> entries(10001,
                                           {0, 0, 1, "api", "read", 52, 2, 0, {0x08, 0x98}, std::nullopt});
    audit->AddBatch(entries);
    // A limit above the page size is not an error; it is lowered to the page size, and the header
    // tells that there is more.
    const web::HttpResult first = Call("GET", "/api/log?limit=200000");
    ASSERT_EQ(first.status, 200) << first.body;
    const json page = json::parse(first.body);
    ASSERT_EQ(page.size(), 10000u);
    ASSERT_EQ(first.headers.size(), 1u);
    EXPECT_EQ(first.headers[0].first, "X-Next-Before");
    // The header holds the id of the last entry on this page. "before" leaves that id out, so the
    // next page goes on without repeating it.
    EXPECT_EQ(first.headers[0].second, std::to_string(page.back()["id"].get<std::int64_t>()));
    const web::HttpResult rest = Call("GET", "/api/log?before=" + first.headers[0].second);
    EXPECT_EQ(json::parse(rest.body).size(), 1u);
    EXPECT_TRUE(rest.headers.empty()) << "the last page";
    const web::HttpResult csv = Call("GET", "/api/log?format=csv");
    // The header line and 10,000 entries make 10,001 line ends. No limit was asked for here, so
    // the page size alone bounds the answer.
    EXPECT_EQ(std::count(csv.body.begin(), csv.body.end(), '\n'), 10001) << "a header and a full page";
    EXPECT_EQ(csv.headers, first.headers);

    // A write while a query is half-way: the query goes on only once the write has ended (or, should the
    // write wait for the query, after a generous while, so that the fault fails rather than hangs).
    std::promise<void> done;
    const std::future<void> written = done.get_future();
    bool ended = false;
    std::thread writer;
    shell::AuditQuery all;
    all.who = "all";
    all.limit = 5000;
    // The callback runs while the query is under way, which is the moment at which the write must
    // be able to go through. Returning false lets the query carry on.
    const shell::AuditPage half = audit->Page(all, [&] {
        // The callback may be called many times, but a joinable thread shows that the write has
        // been started already, so it is made once.
        if (!writer.joinable()) {
            writer = std::thread([&] {
                audit->Add({0, 0, 1, "api", "write", 35, 2, 0, {0x09, 0x60}, std::nullopt});
                done.set_value();
            });
            ended = written.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        }
        return false;
    });
    // The thread must be joined before it is destroyed, or the program would be terminated. This
    // also covers the case where the wait ran out and the write ended later.
    writer.join();
    EXPECT_TRUE(ended) << "the write waited for the query";
    EXPECT_EQ(half.entries.size(), 5000u);
    // The write was committed during the query and is newer than the other entries, yet it is not
    // the first one returned, since the query keeps to the state in which it began.
    EXPECT_EQ(half.entries.front().op, "read") << "the query reads the log as it was when it began";
}

// While a node's sheet is open, restore and apply leave that node alone: refused at once, or skipped when
// the sheet opened after the apply was queued; and the sheet does not open while a job writes its node.
TEST_F(SiteTest, ANodeWhoseSheetIsOpenIsLeftAlone) {
    Host(4);
    json backup = CallJson("GET", "/api/nodes/1/config");
    for (json& nv : backup["nvs"])
        if (nv["index"] == 35) nv["hex"] = "0960";
    shell::NodeWriters& writers = app->Writers();
    ASSERT_TRUE(writers.OpenSheet(2));
    // The apply names node 3 as well, whose sheet is closed. One open sheet refuses the whole
    // request, so node 3 is not written either.
    for (const auto& [method, target, body] : std::vector<std::tuple<const char*, std::string, json>>{
             {"PUT", "/api/nodes/2/config", backup},
             {"POST", "/api/apply", {{"backup", backup}, {"nodes", {3, 2}}}}}) {
        const web::HttpResult r = Call(method, target, body);
        EXPECT_EQ(r.status, 409) << target;
        EXPECT_NE(r.body.find("its property sheet is open"), std::string::npos) << r.body;
    }
    writers.CloseSheet();

    // Node 4's sheet opens once the job has written node 3, while the job still holds node 3.
    bool sheetOfThree = true;
    // The api is replaced by one with a callback that plays the user. It tries to open the sheet
    // of node 3, which must fail while the job holds that node, and opens the sheet of node 4
    // before the job gets to it.
    api = std::make_unique<web::SiteApi>(
        *app,
        [&] {
            // Once the attempt has been refused the variable stays false and the sheet of node 3
            // is not tried again. A later attempt could succeed, after the job has let go of the
            // node.
            if (sheetOfThree) sheetOfThree = writers.OpenSheet(3);
            writers.OpenSheet(4);
        },
        executor);
    const int id = CallJson("POST", "/api/apply",
                            {{"backup", backup}, {"nodes", {3, 4}}, {"nvs", {35}}, {"parallel", 1}})["job"];
    const json job = WaitForJob(id);
    EXPECT_FALSE(sheetOfThree) << "a sheet does not open while a job writes its node";
    EXPECT_EQ(job["nodes"][0]["success"], true);
    EXPECT_EQ(job["nodes"][1]["result"], "skipped: its sheet is open");
    EXPECT_EQ(job["nodes"][1]["nvs"][0]["result"], "not written");
    EXPECT_EQ(job["verified"], 1);
    // A skipped node is counted apart from the failed ones, since nothing went wrong with it, but
    // it still keeps the job from being a success.
    EXPECT_EQ(job["failed"], 0);
    EXPECT_EQ(job["skipped"], 1);
    EXPECT_FALSE(job["success"].get<bool>()) << "node 4 was not written";
    EXPECT_EQ(*app->FindNode(3)->node->Read(35), (sim::Bytes{0x09, 0x60}));
    EXPECT_EQ(*app->FindNode(4)->node->Read(35), (sim::Bytes{0x08, 0x98}));
    writers.CloseSheet();
}

// The log gives a read the NV's own length, whatever the buffer, and a write what the node held just
// before, whoever changed it last.
TEST_F(SiteTest, TheLogGivesEachReadTheNvsLengthAndEachWriteWhatTheNodeHeld) {
    Host(1);
    shell::HostNode& node = *app->FindNode(1);
    // Larger than any of the NVs read here, so that the length in the log cannot come from the
    // buffer's size by accident.
    std::uint8_t buffer[32] = {};
    // Gives back a function that makes the write later, when its step is reached. The bytes are
    // captured by value because the argument is gone by then.
    const auto write = [&](std::vector<std::uint8_t> v) {
        return [&node, v] { node.link->WriteNv(35, v.data(), static_cast<std::int32_t>(v.size())); };
    };
    // The steps depend on their order, for each "before" is what the previous step left: 0898,
    // 0960, 0A28. The restore's last entry is its read back, and the offline write finds the 0834
    // that the restore wrote.
    const struct {
        const char* what;
        std::function<void()> act;
        const char* op;
        int nv, length;
        const char* before;  // null: none
    } steps[] = {
        {"the plug-in reads the lux mode", [&] { node.link->ReadNv(48, buffer, 32); }, "read", 48, 1,
         nullptr},
        {"the plug-in reads the room temperature", [&] { node.link->ReadNv(52, buffer, 32); }, "read", 52, 2,
         nullptr},
        {"the plug-in reads the alarm setpoint", [&] { node.link->ReadNv(35, buffer, 32); }, "read", 35, 2,
         nullptr},
        {"the plug-in writes it", write({0x09, 0x60}), "write", 35, 2, "0898"},
        {"the API puts another",
         [&] { web::HandleApi(*app, "PUT", "/api/nodes/1/nv/35", R"({"hex":"0A28"})"); }, "write", 35, 2,
         "0960"},
        {"the plug-in writes after the API", write({0x09, 0xC4}), "write", 35, 2, "0A28"},
        {"a restore writes after the API",
         [&] {
             web::HandleApi(*app, "PUT", "/api/nodes/1/nv/35", R"({"hex":"0AF0"})");
             shell::WriteVerified(*node.channel, "restore", {{35, {0x08, 0x34}}});
         },
         "read", 35, 2, nullptr},
        {"the plug-in writes to the node offline",
         [&] {
             node.channel->SetOffline(true);
             write({0x07, 0xD0})();
             node.channel->SetOffline(false);
         },
         "write", 35, 2, "0834"},
    };
    // Each step is followed by a request for the newest entry alone. The lookup itself must
    // therefore add nothing to the log.
    for (const auto& s : steps) {
        s.act();
        const json entry = CallJson("GET", "/api/log?who=all&limit=1")[0];
        EXPECT_EQ(entry["op"], s.op) << s.what;
        EXPECT_EQ(entry["nv"], s.nv) << s.what;
        EXPECT_EQ(entry["length"], s.length) << s.what;
        // A missing "before" is read as an empty text, so a read that wrongly carried one would
        // fail here as well.
        EXPECT_EQ(entry.value("before", ""), s.before != nullptr ? s.before : "") << s.what;
    }
    const json restore = CallJson("GET", "/api/log?who=restore&op=write");
    ASSERT_EQ(restore.size(), 1u);
    EXPECT_EQ(restore[0]["before"], "0AF0") << "what the API put, not what the plug-in last wrote";
    // A filter comes as the page's form encoding writes it, any byte as %XX; a % without two hex digits
    // is itself.
    EXPECT_EQ(CallJson("GET", "/api/log?op=write&who=re%73tore").size(), 1u);
    EXPECT_EQ(CallJson("GET", "/api/log?op=write&who=re%7").size(), 0u);
}

// Kills a host at random moments while it restores and applies, again and again. After each restart
// every stored NV of every node is the newest successful write that the audit log records for it, or
// the node's starting value when the log records none.
TEST_F(SiteTest, AfterAKillDuringRestoreOrApplyEveryNodeHoldsWhatTheLogSays) {
    const std::vector<shell::SiteNode> site = WriteLoopSite();
    shell::HostOptions startOptions;
    startOptions.site = site;
    // A host without a state file or a log, kept as a reference: its nodes hold the starting
    // values that apply wherever the log records no write.
    shell::HostApp start(startOptions);
    const std::string auditFile = (dir / "audit.db").string();
    // The seed is chosen anew for each run and printed with each failure, so the moments of the
    // kills can be drawn again from it.
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay(0, 40000);  // µs after the host is ready
    int kills = 0, logged = 0;
    for (int round = 0; round < 60; ++round) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        // Built before the fork, because in the child, between fork and exec, only calls that are
        // safe in a signal handler should be made, and allocating memory is not one of them.
        const std::string folder = dir.string(), childSeed = std::to_string(random());
        const pid_t pid = fork();
        if (pid == 0) {
            // The child's standard output becomes the pipe, over which it reports that it is
            // ready.
            dup2(out[1], 1);
            close(out[0]);
            execl(WRITE_LOOP, WRITE_LOOP, folder.c_str(), childSeed.c_str(), static_cast<char*>(nullptr));
            // Reached only if the program could not be started. _exit leaves without running the
            // destructors and exit handlers that the child has copied from the test.
            _exit(127);
        }
        // The parent must close its copy of the writing end. Otherwise the read below would never
        // see the end of the pipe if the child died without a word.
        close(out[1]);
        char ready[6] = {};
        // Waits for the six bytes "ready\n", so the delay is measured from the moment the host is
        // at work and not from its start.
        const bool started = read(out[0], ready, sizeof ready) == sizeof ready;
        const int waited = delay(random);
        if (started) std::this_thread::sleep_for(std::chrono::microseconds(waited));
        // SIGKILL cannot be caught, so the host has no chance to flush or close anything. What the
        // files hold is what had been written by then.
        kill(pid, SIGKILL);
        int status = 0;
        // Waiting for the child makes sure it is gone and has let go of its files before they are
        // opened again. It comes before the assertion, so that a failure leaves no process behind.
        waitpid(pid, &status, 0);
        close(out[0]);
        ASSERT_TRUE(started && std::string(ready, 6) == "ready\n") << "the host did not start";
        // Counts only the rounds in which the signal ended the host, not those in which it had
        // already ended by itself.
        kills += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;

        // The host again, on the same files.
        std::string error;
        auto state = sim::StateStore::Open((dir / "state.db").string(), error);
        ASSERT_NE(state, nullptr) << error;
        auto log = shell::AuditLog::Open(auditFile, error);
        ASSERT_NE(log, nullptr) << error;
        shell::HostOptions options;
        options.site = site;
        options.state = state.get();
        options.audit = log.get();
        shell::HostApp host(options);
        sqlite3* db = nullptr;
        // A connection of its own that can only read, so that the check asks the file directly and
        // does not depend on the log's own queries.
        ASSERT_EQ(sqlite3_open_v2(auditFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* newest = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT bytes FROM audit WHERE node = ? AND nv = ? AND op = 'write' "
                                     "AND result = 0 ORDER BY id DESC LIMIT 1",
                                     -1, &newest, nullptr),
                  SQLITE_OK);
        for (int id = 1; id <= kWriteLoopNodes; ++id) {
            for (int nv : shell::StoredNvs()) {
                sqlite3_reset(newest);
                sqlite3_bind_int(newest, 1, id);
                sqlite3_bind_int(newest, 2, nv);
                // The starting value is assumed first and replaced if the log has a write. Nodes
                // are numbered from 1, while the list counts from 0.
                sim::Bytes expected = *start.Nodes()[static_cast<std::size_t>(id - 1)].node->Read(nv);
                if (sqlite3_step(newest) == SQLITE_ROW) {
                    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(newest, 0));
                    // The bytes are copied because SQLite's pointer is valid only until the
                    // statement is stepped or reset again.
                    expected.assign(p, p + sqlite3_column_bytes(newest, 0));
                    ++logged;
                }
                EXPECT_EQ(*host.FindNode(id)->node->Read(nv), expected)
                    << "node " << id << ", NV " << nv << ", after a kill " << waited << " µs into round "
                    << round << " (seed " << seed << ")";
            }
        }
        // The statement has to go first: sqlite3_close refuses to close a connection that still
        // has an unfinished statement.
        sqlite3_finalize(newest);
        sqlite3_close(db);
        if (HasFailure()) break;
    }
    // Guards the test itself. Were most hosts to end before the signal, or to write nothing, every
    // comparison above would pass without having tested a kill.
    EXPECT_GE(kills, 50);
    EXPECT_GT(logged, 0) << "the host wrote nothing before it was killed";
}

// What the host keeps of a node goes with the node's id (by default its name), wherever the site file
// puts the node and whatever it names it. A node taken out keeps its settings in the state file, where
// `state list` shows them, and a new node is not given them.
TEST_F(SiteTest, EachNodeKeepsItsSettingsAndLogWhenTheSiteIsReorderedOrRenamed) {
    // Leaves "id" out unless one is given, because that is the case under test: without it the
    // name takes its place.
    const auto node = [](const char* name, const char* id = nullptr) {
        json n = {{"name", name}, {"programId", sim::kRx4ProgramId}};
        if (id != nullptr) n["id"] = id;
        return n;
    };
    const json before = {node("Room A"), node("Room B", "b"), node("Room C")};
    // Each row is the site after a restart; the one before is the same for all. In the last row
    // "Room B" is a new node, since the old one was known by its id "b" and not by its name.
    const struct {
        const char* what;
        json after;
        std::vector<std::string> removed;  // the ids the state file keeps for nodes no longer there
    } cases[] = {
        {"reordered", {node("Room C"), node("Room A"), node("Room B", "b")}, {}},
        {"renamed, with its id kept", {node("Room A"), node("Room Bee", "b"), node("Room C")}, {}},
        {"one taken out and a new one in its place", {node("Room A"), node("Room D"), node("Room C")}, {"b"}},
        {"a new one with the old one's name but not its id",
         {node("Room A"), node("Room B"), node("Room C")},
         {"b"}},
    };
    // Keyed by what identifies a node, the id or else the name, and different for each, so that a
    // value that went to the wrong node is noticed.
    const std::map<std::string, sim::Bytes> setpoints = {
        {"Room A", {0x09, 0x01}}, {"b", {0x09, 0x02}}, {"Room C", {0x09, 0x03}}};
    std::unique_ptr<sim::StateStore> state;
    // The host on the files in folder, with the site's nodes.
    const auto start = [&](const std::filesystem::path& folder, const json& nodes) {
        // Taken down from the user to the used, because the host holds plain pointers to the log
        // and the state file.
        api.reset();
        app.reset();
        audit.reset();
        state.reset();
        std::vector<shell::SiteNode> site;
        std::string error;
        // An ASSERT in a lambda leaves only the lambda. The callers therefore ask HasFatalFailure
        // after each start before they go on to use app.
        ASSERT_TRUE(shell::ParseSite(json{{"nodes", nodes}}.dump(), site, error)) << error;
        state = sim::StateStore::Open((folder / "state.db").string(), error);
        audit = shell::AuditLog::Open((folder / "audit.db").string(), error);
        ASSERT_TRUE(state && audit) << error;
        shell::HostOptions options;
        options.site = site;
        options.state = state.get();
        options.audit = audit.get();
        app = std::make_unique<shell::HostApp>(options);
        api = std::make_unique<web::SiteApi>(*app, nullptr, executor);
    };
    for (const auto& c : cases) {
        // Each case has a folder of its own, so that nothing kept by one can be found by the next.
        const std::filesystem::path folder = dir / c.what;
        std::filesystem::create_directories(folder);
        start(folder, before);
        if (HasFatalFailure()) return;
        for (std::size_t i = 0; i < before.size(); ++i) {
            const std::string key = before[i].value("id", before[i]["name"].get<std::string>());
            ASSERT_TRUE(app->Nodes()[i].channel->Write("restore", 35, setpoints.at(key)));
        }
        start(folder, c.after);
        if (HasFatalFailure()) return;
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            const std::string key = c.after[i].value("id", c.after[i]["name"].get<std::string>());
            const auto kept = setpoints.find(key);
            // A node counts as new if nothing was written under its key, or if its key belongs to
            // a node taken out. It must then have the factory 22.0 °C and an empty log.
            const bool isNew = kept == setpoints.end() ||
                               std::find(c.removed.begin(), c.removed.end(), key) != c.removed.end();
            EXPECT_EQ(*app->Nodes()[i].node->Read(35), isNew ? sim::Bytes({0x08, 0x98}) : kept->second)
                << c.what << ": " << key;
            // The question is asked with the node's present position, although the entry was made
            // when the node may have stood elsewhere.
            const json log = CallJson("GET", "/api/log?op=write&nv=35&node=" + std::to_string(i + 1));
            EXPECT_EQ(log.size(), isNew ? 0u : 1u) << c.what << ": " << key;
            if (!isNew && !log.empty()) {
                EXPECT_EQ(log[0]["node"], i + 1) << "answered with its present id";
            }
        }
        std::vector<std::string> listed;
        const auto kept = state->List();
        ASSERT_TRUE(kept) << state->LastError();
        for (const auto& n : *kept) listed.push_back(n.key);
        for (const std::string& id : c.removed)
            EXPECT_NE(std::find(listed.begin(), listed.end(), id), listed.end()) << c.what << ": " << id;
    }
}

// A state file and an audit log from before ids keep what they keep by position: the first start gives
// it to the nodes at those positions of its site, and from then on it goes with the nodes' ids.
TEST_F(SiteTest, FilesKeptByPositionMoveToTheNodesIdsOnce) {
    // Writes the files with plain SQL and not with the stores, since the stores would create the
    // present layout and not the one kept by position.
    const auto exec = [](const std::filesystem::path& file, const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    };
    // Positions 2 and 3 exist in the site started below, while 7 does not. Position 1 has no row,
    // so its node must come up with the factory value.
    exec(dir / "state.db",
         "PRAGMA journal_mode=WAL; PRAGMA application_id=1381512275;"
         "CREATE TABLE nv(node INTEGER NOT NULL, idx INTEGER NOT NULL, value BLOB NOT NULL, "
         "PRIMARY KEY(node, idx));"
         "INSERT INTO nv VALUES(2, 35, x'0902'), (3, 35, x'0903'), (7, 35, x'0907');");
    exec(dir / "audit.db",
         "PRAGMA journal_mode=WAL; PRAGMA application_id=1381512257;"
         "CREATE TABLE audit(id INTEGER PRIMARY KEY AUTOINCREMENT, time INTEGER NOT NULL, "
         "node INTEGER NOT NULL, who TEXT NOT NULL, op TEXT NOT NULL, nv INTEGER NOT NULL, "
         "len INTEGER NOT NULL, result INTEGER NOT NULL, bytes BLOB NOT NULL, before BLOB);"
         "INSERT INTO audit(time, node, who, op, nv, len, result, bytes) VALUES(1, 2, 'restore', 'write', "
         "35, 2, "
         "0, x'0902'), (2, 3, 'restore', 'write', 35, 2, 0, x'0903');");
    std::unique_ptr<sim::StateStore> state;
    const auto start = [&](std::vector<std::string> names) {
        api.reset();
        app.reset();
        audit.reset();
        state.reset();
        std::string error;
        state = sim::StateStore::Open((dir / "state.db").string(), error);
        audit = shell::AuditLog::Open((dir / "audit.db").string(), error);
        ASSERT_TRUE(state && audit) << error;
        shell::HostOptions options;
        for (const std::string& n : names) options.site.push_back({n, sim::kRx4ProgramId, {}, {}});
        options.state = state.get();
        options.audit = audit.get();
        app = std::make_unique<shell::HostApp>(options);
        api = std::make_unique<web::SiteApi>(*app, nullptr, executor);
    };
    // The first start ties the positions to the ids: 2 becomes Room B and 3 becomes Room C.
    start({"Room A", "Room B", "Room C"});
    if (HasFatalFailure()) return;
    // Were the positions still in force, Room A would now get the settings of position 3. That the
    // move is made once shows in the values staying with the names.
    start({"Room C", "Room B", "Room A"});  // reordered after the move
    if (HasFatalFailure()) return;
    EXPECT_EQ(*app->Nodes()[0].node->Read(35), (sim::Bytes{0x09, 0x03}));
    EXPECT_EQ(*app->Nodes()[1].node->Read(35), (sim::Bytes{0x09, 0x02}));
    EXPECT_EQ(*app->Nodes()[2].node->Read(35), (sim::Bytes{0x08, 0x98}));
    EXPECT_EQ(CallJson("GET", "/api/log?node=1")[0]["hex"], "0903");
    EXPECT_EQ(CallJson("GET", "/api/log?node=2")[0]["hex"], "0902");
    std::vector<std::string> listed;
    const auto kept = state->List();
    ASSERT_TRUE(kept) << state->LastError();
    for (const auto& n : *kept) listed.push_back(n.key);
    // Position 7 had no node to go to and is kept under "#7". Room A is missing because nothing
    // was ever stored for it.
    EXPECT_EQ(listed, (std::vector<std::string>{"#7", "Room B", "Room C"}))
        << "a position the site did not have keeps its settings apart";
}

// Every kind of field, told as its tab tells it: what compare, the audit log and the strip all say.
TEST(DecodeTest, EachKindOfFieldInTheTabsWordsAndUnits) {
    struct Case {
        int nv;
        sim::Bytes a, b;
        std::vector<std::string> fields;  // as compare gives them
    };
    sim::Bytes block(31, 0), input8(31, 0), calendar(31, 0), late(31, 0), block2(31, 0), invalid2(31, 0);
    input8[21] = 1;    // Input 8, Enable occupancy: Unoccupancy
    // The start is in quarter hours, so 32 is 8:00.
    late[10] = 32;     // Tuesday, Period 1 start 8:00
    invalid2[2] = 2;   // Calendar 1, Common period: Enable state 02
    block2[2] = 0xFF;  // Auto
    // The values are words of two bytes, high byte first: 0x0866 is 2150 or 21.5 °C, and 0xFF38 is
    // -200 or -2.0 °C. The humidity offset counts 200 to the percent, so 10000 is 50.0 and 10001
    // is 50.005.
    const Case cases[] = {
        {35, {0x08, 0x66}, {0x07, 0x08}, {"Alarm setpoint 21.5 °C ≠ 18.0 °C"}},
        {21, {0xFF, 0x38}, {0x00, 0x01}, {"Temperature offset -2.0 °C ≠ 0.01 °C"}},
        {28, {0x27, 0x10}, {0x27, 0x11}, {"Humidity offset 50.0 % ≠ 50.005 %"}},
        {15, calendar, late, {"Tuesday, Period 1 start 0:00 ≠ 8:00"}},
        {17,
         late,
         [&] {
             sim::Bytes v = late;
             // 0xC8 is 200 quarter hours, or 50 hours, which no day has. Such a value is shown as
             // its hex with a remark, and not as an invented time.
             v[10] = 0xC8;
             return v;
         }(),
         {"Tuesday, Period 1 start 8:00 ≠ C8 (not a valid value)"}},
        {10, block, input8, {"Input 8, Enable occupancy Occupancy ≠ Unoccupancy"}},
        {11,
         invalid2,
         block2,
         {"Calendar 1, Common period 1 or 2, Enable state 02 (not a valid value) ≠ Auto"}},
        {12,
         {0x01, 0x80},
         {0x02, 0x00},
         {"Set (tilkoblet), Calender Standby ≠ UnOccup", "Set (tilkoblet), PIR Hold time 5s ≠ Normally",
          "byte 1 80 ≠ 00"}},
        {12,
         {0x00, 0x40},
         {0x00, 0x00},
         {"UnSet (frakoblet), Light ordinary mode PIR not activ in temperatury control ON ≠ OFF"}},
        {48,
         {0x00},
         {0x01},
         {"Lux mode Output activated when calender 1 is on and lux level under lux setpoint ≠ Output is "
          "activated on lux level under lux setpoint"}},
        {48,
         {0x01},
         {0xFF},
         {"Lux mode Output is activated on lux level under lux setpoint ≠ Output is "
          "activated on lux level under lux setpoint (FF)"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        // Each side is a map from NV to bytes with a single entry, so the texts that come back
        // belong to the NV under test.
        for (const shell::NvDiff& d : shell::Compare({{c.nv, c.a}}, {{c.nv, c.b}}))
            for (const std::string& f : d.fields) got.push_back(f);
        EXPECT_EQ(got, c.fields) << "NV " << c.nv;
    }

    // The log says a write's fields with their hex, before and after; a read its value.
    shell::AuditEntry write{0, 0, 1, "plug-in", "write", 35, 2, 0, {0x07, 0x08}, sim::Bytes{0x08, 0x66}};
    EXPECT_EQ(shell::DescribeEntry(write), "Alarm setpoint, 21.5 °C (0866) → 18.0 °C (0708)");
    EXPECT_EQ(shell::ShortChange(shell::ChangedFields(35, *write.before, write.bytes)),
              "Alarm setpoint 21.5 → 18.0 °C");
    // With equal bytes on both sides the entry is told as unchanged, and there are no changed
    // fields to list.
    write.before = write.bytes;
    EXPECT_EQ(shell::DescribeEntry(write), "Alarm setpoint, 18.0 °C (0708), unchanged");
    EXPECT_TRUE(shell::ChangedFields(35, write.bytes, write.bytes).empty());
    const shell::AuditEntry read{0, 0, 1, "api", "read", 52, 2, 0, {0x08, 0x69}, std::nullopt};
    EXPECT_EQ(shell::DescribeEntry(read), "Room temperature, 21.53 °C (0869)");
    const shell::AuditEntry mode{0, 0, 1, "api", "read", 48, 1, 0, {0x02}, std::nullopt};
    EXPECT_EQ(shell::DescribeEntry(mode),
              "Lux mode, Output is activated on lux level under lux setpoint (02)");
    // An entry for a round of sampling uses its numbers differently: the length is how many NVs
    // were read, and the result, when not 0, is the NV that failed.
    const shell::AuditEntry round{0, 0, 1, "sampling", "read", 0, 3, 52, {}, std::nullopt};
    EXPECT_EQ(shell::DescribeEntry(round), "Sampling round: 3 NVs read, then NV 52 could not be read");
}

// A name from the site file that a spreadsheet would run as a formula is kept as text in the CSV.
TEST(DecodeTest, TheCsvRunsNoFormula) {
    const shell::AuditEntry e{0, 0, 1, "=HYPERLINK(\"x\")", "read", 52, 2, 0, {0x08, 0x69}, std::nullopt};
    const std::string csv = shell::AuditLog::Csv({e}, false);
    // A space is put before the equals sign, so a spreadsheet takes the cell as text. The quotes
    // inside are doubled, as CSV requires.
    EXPECT_NE(csv.find(",\" =HYPERLINK(\"\"x\"\")\",read,52,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",\"0869\",,\"Room temperature, 21.53 °C (0869)\"\r\n"), std::string::npos) << csv;
}

// A value typed for a setting is stored as the Temperature tab stores it (hundredths of a degree, cut
// toward zero), and what the tab would turn into another value is refused with the reason.
TEST(ValueTable, SettingsEncodeAsTheTabWritesThemAndRefuseWhatTheyCannotHold) {
    // RoomSettingOf gives null for an NV that is no room setting, as the check on NV 52 shows. It
    // is dereferenced here because 35 is known to be one.
    const shell::RoomSetting& setpoint = *shell::RoomSettingOf(35);
    EXPECT_EQ(setpoint.name, "Alarm setpoint");
    EXPECT_EQ(shell::RoomSettingOf(36)->name, "Alarm deadband");
    EXPECT_EQ(shell::RoomSettingOf(21)->name, "Temperature offset");
    EXPECT_EQ(shell::RoomSettingOf(52), nullptr) << "the room temperature is measured, not set";
    // The word holds 0 to 10000 as positive hundredths and anything above as the value less 65536:
    // -555.35 is -55535, stored as 10001 or 0x2711. 150 would be stored as 15000 and read back as
    // -505.36, so it is refused.
    const struct {
        const char* text;
        sim::Bytes bytes;      // empty: refused
        const char* why = "";  // a part of the reason
    } cases[] = {
        {"22.5", {0x08, 0xCA}},
        {" +21 ", {0x08, 0x34}},
        {"-5.5", {0xFD, 0xDA}},
        {"0.29", {0x00, 0x1D}},    // 29 hundredths, though 0.29 × 100 is 28.999… in binary
        {"18.555", {0x07, 0x3F}},  // the third decimal is cut
        {"-0.001", {0x00, 0x00}},
        {"100", {0x27, 0x10}},
        {"100.009", {0x27, 0x10}},
        {"-555.35", {0x27, 0x11}},
        {"100.01", {}, "100.01 °C is out of range: Alarm setpoint holds -555.35 to 100.00 °C"},
        {"150", {}, "out of range"},  // the tab would store it as -505.36
        {"-555.36", {}, "out of range"},
        {"99999999999999999999999", {}, "out of range"},
        {"18,5", {}, "\"18,5\" is not a number: write decimals with a point, as 18.5"},
        {"", {}, "no value"},
        {"abc", {}, "not a number"},
        {"1e2", {}, "not a number"},
        {"21.5 °C", {}, "not a number"},
        {".", {}, "not a number"},
        {"-", {}, "not a number"},
        {"0x10", {}, "not a number"},
    };
    for (const auto& c : cases) {
        sim::Bytes out;
        std::string why;
        const bool ok = shell::EncodeRoomSetting(setpoint, c.text, out, why);
        // A row with no bytes is one that must be refused, which also means that no accepted value
        // may encode to nothing.
        EXPECT_EQ(ok, !c.bytes.empty()) << c.text << ": " << why;
        if (ok) {
            EXPECT_EQ(out, c.bytes) << c.text;
        } else {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
        }
    }
}

// A table is rows of a node and a value, as a spreadsheet pastes them or a CSV file holds them; a row
// that cannot be taken refuses the whole table, saying which row and why.
TEST(ValueTable, RowsNameNodesByNameOrNumberAndABadRowRefusesTheTable) {
    const std::vector<std::string> names = {"Room 1", "Room 2", "Room, east", "7"};
    // A name is looked for before a number, so the node called "7" can be reached although the
    // site has only four. 0 means that there is no such node.
    const shell::NodeNamed named = [&](std::string_view name) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return static_cast<int>(i) + 1;
        const auto id = shell::NumberOf(name, {1, 4});
        return id ? static_cast<int>(*id) : 0;
    };
    const shell::RoomSetting& setpoint = *shell::RoomSettingOf(35);
    // Comma, semicolon and tab all divide a row, at the first one outside quotes; "Room 2,18,5" is
    // thus a node and the value "18,5". Empty lines are skipped but counted, so the row named is
    // the one seen in the file. The heading is accepted only in the first row.
    const struct {
        std::string text;
        std::map<int, sim::Bytes> values;  // empty: refused
        const char* why = "";
    } cases[] = {
        {"Room 1,21.5\nRoom 2,18", {{1, {0x08, 0x66}}, {2, {0x07, 0x08}}}},
        {"node,value\r\nRoom 1,21.5\r\n\r\n3,18\r\n", {{1, {0x08, 0x66}}, {3, {0x07, 0x08}}}},
        {"Room 1\t21,5\n", {}, "row 1: \"21,5\" is not a number: write decimals with a point"},
        {"Room 1;21.5\n\"Room, east\";18\n", {{1, {0x08, 0x66}}, {3, {0x07, 0x08}}}},
        {"\"Room, east\",18", {{3, {0x07, 0x08}}}},
        {"7,18", {{4, {0x07, 0x08}}}},  // the name "7" before node number 7
        {"Room 1,21.5\nRoom 1,22", {}, "row 2: node \"Room 1\" has a value already, in row 1"},
        {"Room 1,21.5\n1,22", {}, "row 2: node \"1\" has a value already, in row 1"},
        {"Room 1,21.5\n\nRoom 9,22", {}, "row 3: no node \"Room 9\""},
        {"Room 1,21.5\nRoom 2,18,5", {}, "row 2: \"18,5\" is not a number"},
        {"Room 1,21.5\nRoom 2,101", {}, "row 2: 101 °C is out of range"},
        {"Room 1,21.5\nRoom 2", {}, "row 2: a row is a node and a value"},
        {"Room 1,", {}, "row 1: no value"},
        {",21.5", {}, "row 1: no node"},
        {"\"Room 1,21.5", {}, "row 1: the node's name has no closing quote"},
        {"node,value\nRoom 1,21.5\nnode,value", {}, "row 3: no node \"node\""},
        {"node,value\n", {}, "the table has no rows"},
        {"  \n", {}, "the table has no rows"},
    };
    for (const auto& c : cases) {
        // The result starts with an entry for node 9. An accepted table must replace it, and a
        // refused one must leave it as it was.
        std::map<int, sim::Bytes> out = {{9, {0x00}}};
        std::string why;
        const bool ok = shell::ReadValueTable(c.text, setpoint, named, out, why);
        EXPECT_EQ(ok, !c.values.empty()) << c.text << ": " << why;
        if (ok) {
            EXPECT_EQ(out, c.values) << c.text;
        } else {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
            EXPECT_EQ(out.size(), 1u) << "nothing is returned from a refused table";
        }
    }
}

// Each node of a table's job gets its own value, with the backup's NVs that every node gets, verified
// and logged as any apply's writes; a retry writes the failed nodes' own values again.
TEST_F(SiteTest, ATableGivesEachNodeItsOwnValueAndARetryKeepsThem) {
    Host(5);
    const json fields = CallJson("GET", "/api/apply/fields")["fields"];
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], json({{"nv", 35},
                               {"name", "Alarm setpoint"},
                               {"unit", "°C"},
                               {"lowest", -555.35},
                               {"highest", 100.0}}));

    // Alone: the table names the nodes.
    app->FindNode(3)->channel->SetOffline(true);
    // Nodes are given by name and by number, "3", and the table has a heading, so the request
    // passes through the same reading as a pasted table.
    const json table = {{"nv", 35}, {"text", "node,value\nRoom 2,18.5\n3,19\nRoom 4,-2.25\n"}};
    const int id = CallJson("POST", "/api/apply", {{"table", table}, {"parallel", 2}})["job"];
    const json job = WaitForJob(id);
    EXPECT_EQ(job["total"], 3);
    EXPECT_EQ(job["verified"], 2);
    EXPECT_EQ(job["failed"], 1);
    EXPECT_EQ(job["nodes"][1]["name"], "Room 3");
    // 18.5 °C is 1850 or 0x073A, and below -2.25 °C is -225, which as a 16-bit word is 0xFF1F.
    EXPECT_EQ(*app->FindNode(2)->node->Read(35), (sim::Bytes{0x07, 0x3A}));
    EXPECT_EQ(*app->FindNode(4)->node->Read(35), (sim::Bytes{0xFF, 0x1F}));
    EXPECT_EQ(*app->FindNode(5)->node->Read(35), (sim::Bytes{0x08, 0x98})) << "not in the table";
    const json writes = CallJson("GET", "/api/log?who=apply&op=write&nv=35");
    // The attempt on the offline node is logged as well, which makes three writes and not two.
    ASSERT_EQ(writes.size(), 3u) << writes;
    // Collected in a set because two nodes may be written at a time, and the test should not
    // depend on the order of their entries.
    std::set<std::string> changes;
    for (const json& w : writes) changes.insert(w["change"].get<std::string>());
    EXPECT_TRUE(changes.count("Alarm setpoint, 22.0 °C (0898) → 18.5 °C (073A)")) << writes;
    EXPECT_TRUE(changes.count("Alarm setpoint, 22.0 °C (0898) → -2.25 °C (FF1F)")) << writes;

    app->FindNode(3)->channel->SetOffline(false);
    const json retry = CallJson("POST", "/api/jobs/" + std::to_string(id) + "/retry");
    EXPECT_EQ(retry["nodes"], json({3}));
    EXPECT_TRUE(WaitForJob(retry["job"].get<int>())["success"].get<bool>());
    // 19 °C is 1900 or 0x076C, the value from node 3's own row. The retry is sent no table, so the
    // job itself must have kept it.
    EXPECT_EQ(*app->FindNode(3)->node->Read(35), (sim::Bytes{0x07, 0x6C}));

    // With a backup: its calendars to every node named, and each table node's own setpoint besides.
    const json backup = CallJson("GET", "/api/nodes/1/config");
    // Node 5 is both in "nodes" and in the table, node 4 only in "nodes", and node 2 only in the
    // table. All three get the calendars, and the two with a row get NV 35 besides.
    const json both =
        WaitForJob(CallJson("POST", "/api/apply",
                            {{"backup", backup},
                             {"nodes", {4, 5}},
                             {"groups", {"calendars"}},
                             {"table", {{"nv", 35}, {"text", "Room 5,17\nRoom 2,16"}}}})["job"]);
    EXPECT_TRUE(both["success"].get<bool>()) << both;
    ASSERT_EQ(both["nodes"].size(), 3u);
    EXPECT_EQ(both["nodes"][0]["node"], 4);
    EXPECT_EQ(both["nodes"][2]["node"], 2) << "the table's nodes that \"nodes\" leaves out come last";
    const std::size_t calendars = both["nodes"][0]["total"].get<std::size_t>();
    EXPECT_EQ(both["nodes"][1]["total"], calendars + 1);
    // The calendars of three nodes and two setpoints, so no node was given a setpoint that its row
    // did not ask for.
    EXPECT_EQ(both["total"], 3 * calendars + 2);
    EXPECT_EQ(*app->FindNode(4)->node->Read(35), (sim::Bytes{0xFF, 0x1F})) << "no row: its own stays";
    EXPECT_EQ(*app->FindNode(5)->node->Read(35), (sim::Bytes{0x06, 0xA4}));
    EXPECT_EQ(*app->FindNode(2)->node->Read(35), (sim::Bytes{0x06, 0x40}));
    EXPECT_EQ(app->FindNode(2)->node->Read(15), app->FindNode(1)->node->Read(15));
}

// A table's apply is previewed with each node's own value, and it and its retry are undone NV by NV from
// what the audit log recorded each node held before.
TEST_F(SiteTest, ATableApplyIsPreviewedNodeByNodeAndItAndItsRetryAreUndone) {
    Host(4);
    // Node 4 starts from another value than the rest, so an undo that gave every node the same
    // value back would be found out.
    ASSERT_TRUE(app->FindNode(4)->channel->Write("api", 35, {0x09, 0x60}));  // 24.0 °C
    const json table = {{"nv", 35}, {"text", "Room 2,18.5\nRoom 3,19\n4,-2.25"}};
    const json preview = CallJson("POST", "/api/preview", {{"apply", {{"table", table}}}});
    ASSERT_EQ(preview["nodes"].size(), 3u) << preview;
    EXPECT_EQ(preview["changes"], 3);
    // The node's present value stands on the left and its own row's on the right, which is why
    // each text is different.
    const char* shown[] = {"Alarm setpoint 22.0 °C ≠ 18.5 °C", "Alarm setpoint 22.0 °C ≠ 19.0 °C",
                           "Alarm setpoint 24.0 °C ≠ -2.25 °C"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(preview["nodes"][i]["node"], i + 2);
        EXPECT_EQ(preview["nodes"][i]["differences"][0]["fields"], json({shown[i]})) << preview["nodes"][i];
    }
    EXPECT_EQ(*app->FindNode(2)->node->Read(35), (sim::Bytes{0x08, 0x98})) << "a preview writes nothing";

    // Node 3 misses the apply and gets its value from the retry. The two jobs then have separate
    // nodes to undo.
    app->FindNode(3)->channel->SetOffline(true);
    const int id = CallJson("POST", "/api/apply", {{"table", table}})["job"];
    EXPECT_EQ(WaitForJob(id)["failed"], 1);
    app->FindNode(3)->channel->SetOffline(false);
    const int retry = CallJson("POST", "/api/jobs/" + std::to_string(id) + "/retry")["job"];
    ASSERT_TRUE(WaitForJob(retry)["success"].get<bool>());
    EXPECT_EQ(*app->FindNode(3)->node->Read(35), (sim::Bytes{0x07, 0x6C}));

    // The retry's undo gives node 3 back what it held; the apply's, nodes 2 and 4 each their own.
    const int undoRetry = CallJson("POST", "/api/jobs/" + std::to_string(retry) + "/undo")["job"];
    const json retryUndone = WaitForJob(undoRetry);
    EXPECT_TRUE(retryUndone["success"].get<bool>()) << retryUndone;
    EXPECT_EQ(retryUndone["nodes"].size(), 1u);
    const int undo = CallJson("POST", "/api/jobs/" + std::to_string(id) + "/undo")["job"];
    const json undone = WaitForJob(undo);
    EXPECT_TRUE(undone["success"].get<bool>()) << undone;
    // The apply changed nodes 2 and 4 only. Node 3 belongs to the retry's undo, which has already
    // been made.
    EXPECT_EQ(undone["nodes"].size(), 2u) << "the node whose write failed wrote nothing to undo";
    EXPECT_EQ(*app->FindNode(2)->node->Read(35), (sim::Bytes{0x08, 0x98}));
    EXPECT_EQ(*app->FindNode(3)->node->Read(35), (sim::Bytes{0x08, 0x98}));
    EXPECT_EQ(*app->FindNode(4)->node->Read(35), (sim::Bytes{0x09, 0x60}));

    // An undo is asked again as an undo, not retried.
    const web::HttpResult again = Call("POST", "/api/jobs/" + std::to_string(undo) + "/retry");
    EXPECT_EQ(again.status, 409);
    EXPECT_NE(again.body.find("is an undo"), std::string::npos) << again.body;
}

// A table that cannot be taken whole is refused before anything is written.
TEST_F(SiteTest, ATableWithABadRowOrAnUnsettableNvWritesNothing) {
    Host(3);
    // The reason is looked for in the raw body and not in parsed JSON, so a quotation mark inside
    // it must be written with its backslash.
    const auto refused = [&](const json& body, int status, const std::string& why) {
        const web::HttpResult r = Call("POST", "/api/apply", body);
        EXPECT_EQ(r.status, status) << body << ": " << r.body;
        EXPECT_NE(r.body.find(why), std::string::npos) << r.body;
    };
    refused({{"table", {{"nv", 35}, {"text", "Room 1,18\nRoom 2,150"}}}}, 400,
            "the table is refused: row 2: 150 °C is out of range");
    refused({{"table", {{"nv", 35}, {"text", "Room 1,18\nRoom 9,19"}}}}, 400,
            "row 2: no node \\\"Room 9\\\"");
    refused({{"table", {{"nv", 52}, {"text", "Room 1,18"}}}}, 400,
            "a table cannot set NV 52; it sets NV 35 (Alarm setpoint), 36 (Alarm deadband), 21 (Temperature "
            "offset)");
    refused({{"table", {{"nv", 35}}}}, 400, "a table is {");
    // Without a backup the row is all that a node gets, so a node that is named but has no row
    // would have nothing to write. With a backup such a node is allowed.
    refused({{"table", {{"nv", 35}, {"text", "Room 1,18"}}}, {"nodes", {1, 2}}}, 400,
            "node 2 has no row in the table");
    refused({{"table", {{"nv", 35}, {"text", "Room 1,18"}}}, {"groups", {"calendars"}}}, 400,
            "pick NVs of a backup, and there is none");
    refused(json::object(), 400, "apply takes");
    // Runs whatever might have been queued in spite of the refusals, so that the check of the log
    // would see its writes.
    executor.RunUntilIdle();
    EXPECT_EQ(CallJson("GET", "/api/log?op=write").size(), 0u);
    // The first row of several of these tables is valid. Room 1 must not have been written before
    // the bad row was found.
    for (int id = 1; id <= 3; ++id) EXPECT_EQ(*app->FindNode(id)->node->Read(35), (sim::Bytes{0x08, 0x98}));
}

// The record that sets a node's clock holds the PC's local date and time, the year as the PC clock's two
// digits in the 2000s.
TEST(ClockSync, TheRecordIsThePcsLocalTimeWithATwoDigitYear) {
    // The record is the year in two bytes and then month, day, hour, minute and second in one
    // each: 07D5 is 2005, 0C is 12, 0E is 14. For 1999 only the digits 99 are used, which gives
    // 2099, or 0833.
    for (const auto& [when, hex] : std::vector<std::pair<const char*, const char*>>{
             {"2005-12-14 09:05:07", "07D50C0E090507"},
             {"2000-01-01 00:00:00", "07D00101000000"},
             {"2099-12-31 23:59:59", "08330C1F173B3B"},
             {"1999-12-31 23:59:59", "08330C1F173B3B"},
         }) {
        std::tm pc{};
        ASSERT_TRUE(pcclock::ParseDateTime(when, pc)) << when;
        EXPECT_EQ(shell::HexOf(shell::TimeSetRecord(pc)), hex) << when;
    }
}

// Sync of the chosen nodes sets each one's clock from the PC clock, logs every write, and says which
// failed.
TEST_F(SiteTest, SyncSetsTheChosenNodesClocksFromThePcClock) {
    Host(3);
    std::tm pc{};
    ASSERT_TRUE(pcclock::ParseDateTime("2005-12-14 09:05:07", pc));
    // The source is shared by the whole program. The fixed time is captured by value, so the
    // function does not depend on the local variable.
    pcclock::SetSource([pc] { return pc; });
    // Puts the real clock back when the test ends, also when an ASSERT leaves it early; the tests
    // after it would otherwise run on a fixed time.
    struct Restore {
        ~Restore() { pcclock::SetSource({}); }
    } restore;
    app->FindNode(2)->channel->SetOffline(true);

    const json sync = CallJson("POST", "/api/sync", {{"nodes", {3, 2, 1}}});
    EXPECT_EQ(sync["set"], 2);
    EXPECT_EQ(sync["failed"], 1);
    ASSERT_EQ(sync["nodes"].size(), 3u);
    for (const json& n : sync["nodes"]) {
        const bool offline = n["node"] == 2;
        EXPECT_EQ(n["ok"].get<bool>(), !offline) << n;
        // The offline node reports the record that was meant for it too, so the answer shows the
        // same time for every node asked.
        EXPECT_EQ(n["hex"], "07D50C0E090507") << n;
        EXPECT_EQ(n["pcTime"], "2005-12-14 09:05:07") << n;
        EXPECT_EQ(n["result"], offline ? "offline: no answer from the node" : "set") << n;
    }
    EXPECT_EQ(sync["nodes"][0]["node"], 3) << "in the order asked";
    // The node's own clock now reads the PC's time; the offline node's does not.
    const auto clockOf = [&](int id) {
        // Twelve hex digits are the first six bytes, year to minute. The seconds are left out,
        // since the node's clock may have moved on since it was set.
        return shell::HexOf(*app->FindNode(id)->node->Read(rx4_2c::nv::kNodeClock)).substr(0, 12);
    };
    EXPECT_EQ(clockOf(1), "07D50C0E0905");
    EXPECT_EQ(clockOf(3), "07D50C0E0905");
    EXPECT_NE(clockOf(2), "07D50C0E0905");

    const json log = CallJson("GET", "/api/log?op=write&nv=4");
    ASSERT_EQ(log.size(), 3u);
    for (const json& e : log) {
        EXPECT_EQ(e["who"], "sync") << e;
        EXPECT_EQ(e["hex"], "07D50C0E090507") << e;
        EXPECT_EQ(e["ok"].get<bool>(), e["node"] != 2) << e;
    }

    // An empty list, a node named twice and a number given as text are malformed and give 400,
    // while a well-formed number without a node gives 404.
    for (const auto& [body, status] : std::vector<std::pair<json, int>>{
             {json::object(), 400},
             {{{"nodes", json::array()}}, 400},
             {{{"nodes", {1, 1}}}, 400},
             {{{"nodes", {"1"}}}, 400},
             {{{"nodes", {9}}}, 404},
         }) {
        EXPECT_EQ(Call("POST", "/api/sync", body).status, status) << body;
    }
    EXPECT_EQ(Call("GET", "/api/sync").status, 405);
    EXPECT_EQ(CallJson("GET", "/api/log?op=write&nv=4").size(), 3u) << "a refused sync writes nothing";
}

// Uses a file outside the fixture, because the store is tested by itself and must be closed and
// opened again on the same file.
TEST(BackupStore, FiltersByNodeNameAndTimeAndKeepsWhatItHoldsOverARestart) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("rx4-backups-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".db");
    // A file left by a run that broke off would shift the ids, and the checks below count on them
    // starting at 1.
    std::filesystem::remove(file);
    {
        auto store = shell::BackupStore::Open(file.string());
        ASSERT_TRUE(store) << store.Reason();
        // The values are id, node key, name, time, user, note and document. The names differ in
        // case and hold % and _, which the filters below depend on.
        const shell::StoredBackup rows[] = {
            {0, "Room 1", "Before the summer", 1000, "backup", "", R"({"a":1})"},
            {0, "Room 2", "before the SUMMER", 2000, "backup", "second", R"({"a":2})"},
            {0, "Room 1", "Winter", 3000, "backup", "", R"({"a":3})"},
            {0, "Room 1", "100% sure_", 4000, "backup", "", R"({"a":4})"},
        };
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            auto id = (*store)->Add(rows[i]);
            ASSERT_TRUE(id) << id.Reason();
            EXPECT_EQ(*id, static_cast<std::int64_t>(i + 1));
        }
    }
    auto store = shell::BackupStore::Open(file.string());
    ASSERT_TRUE(store) << store.Reason();
    using Time = std::optional<std::int64_t>;
    // Only the filters a row is about have to be written; the rest mean "do not filter". An empty
    // optional as the key stands for all nodes.
    const auto f = [](std::optional<std::string> key, std::string name = "", Time from = {}, Time to = {},
                      int limit = 500) {
        return shell::BackupFilter{std::move(key), std::move(name), from, to, limit};
    };
    // Both ends of the time range are included, so 2000 to 3000 finds ids 2 and 3, while from 3001
    // only 4 is left. The name matches in any case, so "summer" finds "SUMMER" too.
    const struct {
        shell::BackupFilter filter;
        std::vector<std::int64_t> ids;  // newest first
    } cases[] = {
        {f({}), {4, 3, 2, 1}},
        {f("Room 1"), {4, 3, 1}},
        {f("Room 3"), {}},
        {f({}, "summer"), {2, 1}},
        {f("Room 1", "summer"), {1}},
        // The name is a part of it, not a pattern: % and _ are themselves.
        {f({}, "%"), {4}},
        {f({}, "_"), {4}},
        {f({}, "", 2000, 3000), {3, 2}},
        {f({}, "", 3001), {4}},
        {f({}, "", {}, 999), {}},
        {f({}, "", {}, {}, 2), {4, 3}},
    };
    for (const auto& c : cases) {
        auto list = (*store)->List(c.filter);
        ASSERT_TRUE(list) << list.Reason();
        std::vector<std::int64_t> ids;
        for (const shell::StoredBackup& b : *list) {
            ids.push_back(b.id);
            // Documents are the large part of an entry, so they are fetched one at a time with
            // Get.
            EXPECT_TRUE(b.document.empty()) << "a listing carries no documents";
        }
        EXPECT_EQ(ids, c.ids) << c.filter.nameContains;
    }
    auto two = (*store)->Get(2);
    // Two things are asked: whether the store could be read, and whether the entry exists. Below,
    // a deleted entry gives the first without the second.
    ASSERT_TRUE(two && *two);
    EXPECT_EQ((*two)->nodeKey, "Room 2");
    EXPECT_EQ((*two)->note, "second");
    EXPECT_EQ((*two)->document, R"({"a":2})");
    EXPECT_TRUE((*store)->Delete(2).Ok() && *(*store)->Delete(3));
    // Deleting what is not there is an answer and not an error: the call succeeds and says false.
    EXPECT_FALSE(*(*store)->Delete(3)) << "gone already";
    auto gone = (*store)->Get(3);
    EXPECT_TRUE(gone && !*gone);
    // The store must be closed before its files are removed. SQLite's write-ahead log and its
    // shared-memory file lie beside the database under names of their own.
    store->reset();
    std::filesystem::remove(file);
    std::filesystem::remove(file.string() + "-wal");
    std::filesystem::remove(file.string() + "-shm");
}

// A kept backup is previewed, restored and undone; nothing is written by the preview, and the undo writes
// back what the audit log says the restore found.
TEST_F(SiteTest, AKeptBackupIsPreviewedRestoredAndUndone) {
    Host(2);
    const std::int64_t start = app->Clock().WallMillis();
    const json kept =
        CallJson("POST", "/api/nodes/1/backups", {{"name", "As commissioned"}, {"note", "as handed over"}});
    EXPECT_EQ(kept["node"], 1);
    EXPECT_EQ(kept["name"], "As commissioned");
    EXPECT_EQ(kept["user"], "backup");
    // The site's clock runs on between the calls, so the time of the backup is checked against a
    // reading before it and one after it.
    EXPECT_GE(kept["time"].get<std::int64_t>(), start) << "the site's time";
    EXPECT_LE(kept["time"].get<std::int64_t>(), app->Clock().WallMillis());
    const std::string id = std::to_string(kept["id"].get<int>());
    const web::HttpResult download = Call("GET", "/api/backups/" + id);
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(json::parse(download.body)["format"], shell::kBackupFormat);
    const json document = json::parse(download.body);

    // The alarm setpoint changed since, as the sheet writes it.
    shell::NodeLink& link = *app->FindNode(1)->link;
    const sim::Bytes original = *app->FindNode(1)->node->Read(35);
    const sim::Bytes changed{0x07, 0x08};
    ASSERT_EQ(link.WriteNv(35, changed.data(), 2), 0);

    const json preview = CallJson("POST", "/api/preview", {{"entry", kept["id"]}});
    ASSERT_EQ(preview["nodes"].size(), 1u);
    EXPECT_EQ(preview["changes"], 1);
    EXPECT_EQ(preview["nodes"][0]["differences"][0]["index"], 35);
    // The node's present 0x0708, or 18.0 °C, is on the left, and the 22.0 °C that the restore
    // would write is on the right.
    EXPECT_EQ(preview["nodes"][0]["differences"][0]["fields"][0], "Alarm setpoint 18.0 °C ≠ 22.0 °C");
    EXPECT_EQ(*app->FindNode(1)->node->Read(35), changed) << "a preview writes nothing";
    // A preview of the kept entry and one of the same document sent in the request must agree in
    // full, not only in the one difference.
    EXPECT_EQ(CallJson("POST", "/api/preview", {{"node", 1}, {"backup", document}}), preview);

    // The restore is answered with its outcome and is also kept as a job, whose number is what an
    // undo needs.
    const json restored = CallJson("POST", "/api/backups/" + id + "/restore");
    EXPECT_TRUE(restored["success"].get<bool>()) << restored;
    EXPECT_EQ(*app->FindNode(1)->node->Read(35), original);
    const int job = restored["job"];
    const json restoreJob = CallJson("GET", "/api/jobs/" + std::to_string(job));
    EXPECT_EQ(restoreJob["kind"], "restore");
    EXPECT_TRUE(restoreJob["success"].get<bool>());

    const int undo = CallJson("POST", "/api/jobs/" + std::to_string(job) + "/undo")["job"];
    const json undone = WaitForJob(undo);
    EXPECT_TRUE(undone["success"].get<bool>()) << undone;
    EXPECT_EQ(undone["kind"], "undo");
    EXPECT_EQ(undone["title"], "undo of job " + std::to_string(job));
    // The restore wrote each stored NV, including those that already had the right value, and its
    // undo covers them all.
    EXPECT_EQ(undone["nodes"][0]["nvs"].size(), shell::StoredNvs().size()) << "every NV the restore wrote";
    // The undo goes back to 18.0 °C, the value the restore found, and not to the one in the
    // backup.
    EXPECT_EQ(*app->FindNode(1)->node->Read(35), changed) << "the value from before the restore";
    EXPECT_EQ(CallJson("GET", "/api/jobs/" + std::to_string(job))["undoneBy"], undo);
    const json undoEntries = CallJson("GET", "/api/log?who=undo&op=write&nv=35");
    ASSERT_EQ(undoEntries.size(), 1u) << "the undo is in the audit log";
    EXPECT_EQ(undoEntries[0]["hex"], "0708");

    // Once undone, a second undo is refused unless forced; and the undo itself can be undone.
    const web::HttpResult again = Call("POST", "/api/jobs/" + std::to_string(job) + "/undo");
    EXPECT_EQ(again.status, 409);
    EXPECT_NE(again.body.find("was undone by job " + std::to_string(undo)), std::string::npos) << again.body;
    // An undo is a job like any other and can be undone in turn, which here brings the restored
    // value back.
    const int redo = CallJson("POST", "/api/jobs/" + std::to_string(undo) + "/undo")["job"];
    EXPECT_TRUE(WaitForJob(redo)["success"].get<bool>());
    EXPECT_EQ(*app->FindNode(1)->node->Read(35), original);

    // The list shows the entry, and a delete takes it away.
    // A name asked for as the page's form encoding writes it: a space as "+", or as "%20".
    for (const char* name : {"commiss", "as+commiss", "As%20commissioned"})
        EXPECT_EQ(CallJson("GET", std::string("/api/backups?node=1&name=") + name).size(), 1u) << name;
    EXPECT_EQ(CallJson("GET", "/api/backups?node=2").size(), 0u);
    EXPECT_EQ(CallJson("DELETE", "/api/backups/" + id)["deleted"], kept["id"]);
    EXPECT_EQ(Call("GET", "/api/backups/" + id).status, 404);
}

// An apply to three nodes is undone node by node; a node whose NV changed again since is left as it is,
// unless forced.
TEST_F(SiteTest, AnUndoLeavesANodeThatChangedSinceUnlessForced) {
    Host(4);
    for (shell::HostNode& n : app->Nodes()) n.channel->SetLatency(std::chrono::milliseconds(20));
    json backup = CallJson("GET", "/api/nodes/1/config");
    for (json& nv : backup["nvs"]) {
        if (nv["index"] == 35) nv["hex"] = "0960";  // alarm setpoint 24.0 °C
    }
    const json request = {{"backup", backup}, {"nodes", {2, 3, 4}}, {"nvs", {35}}};
    const json preview = CallJson("POST", "/api/preview", {{"apply", request}});
    ASSERT_EQ(preview["nodes"].size(), 3u);
    for (const json& n : preview["nodes"])
        EXPECT_EQ(n["differences"][0]["fields"][0], "Alarm setpoint 22.0 °C ≠ 24.0 °C") << n;
    const int apply = CallJson("POST", "/api/apply", request)["job"];
    // The apply is queued but the executor has not been run, so the job is certain to be
    // unfinished.
    EXPECT_EQ(Call("POST", "/api/jobs/" + std::to_string(apply) + "/undo").status, 409)
        << "not before the apply has finished";
    WaitForJob(apply);

    // Node 3's setpoint is changed again after the apply.
    const sim::Bytes later{0x09, 0xC4};
    ASSERT_EQ(app->FindNode(3)->link->WriteNv(35, later.data(), 2), 0);
    const int undo = CallJson("POST", "/api/jobs/" + std::to_string(apply) + "/undo")["job"];
    // The first undo is still waiting in the queue. A second one started now could write the same
    // nodes at the same time.
    EXPECT_EQ(Call("POST", "/api/jobs/" + std::to_string(apply) + "/undo").status, 409)
        << "one undo of a job at a time";
    const json undone = WaitForJob(undo);
    EXPECT_FALSE(undone["success"].get<bool>());
    // The mark is set only when every node has been undone, and node 3 was left out. This is also
    // what makes the further undo below possible.
    EXPECT_FALSE(CallJson("GET", "/api/jobs/" + std::to_string(apply)).contains("undoneBy"))
        << "not all of it";
    EXPECT_EQ(undone["verified"], 2);
    EXPECT_EQ(undone["failed"], 1);
    for (const json& n : undone["nodes"]) {
        const int id = n["node"];
        if (id == 3) {
            EXPECT_NE(
                n["result"].get<std::string>().find("refused: changed since job " + std::to_string(apply)),
                std::string::npos)
                << n;
            // The refusal tells what changed and from what: 24.0 °C was written by the apply, and
            // 25.0 °C is what the node holds now.
            EXPECT_NE(
                n["result"].get<std::string>().find("NV 35 (alarmSetpoint) Alarm setpoint 24.0 → 25.0 °C"),
                std::string::npos)
                << n;
            EXPECT_EQ(*app->FindNode(3)->node->Read(35), later) << "left as it was";
        } else {
            EXPECT_TRUE(n["success"].get<bool>()) << n;
            EXPECT_EQ(*app->FindNode(id)->node->Read(35), (sim::Bytes{0x08, 0x98})) << id;
        }
    }
    // Force skips the check for later changes and writes back the value from before the apply,
    // 22.0 °C, over the 25.0 °C.
    const int forced =
        CallJson("POST", "/api/jobs/" + std::to_string(apply) + "/undo", {{"force", true}})["job"];
    const json again = WaitForJob(forced);
    EXPECT_TRUE(again["success"].get<bool>()) << again;
    ASSERT_EQ(again["nodes"].size(), 1u) << "the nodes undone already are not undone twice";
    EXPECT_EQ(again["nodes"][0]["node"], 3);
    EXPECT_EQ(*app->FindNode(3)->node->Read(35), (sim::Bytes{0x08, 0x98})) << "forced: written back";
    const json applied = CallJson("GET", "/api/jobs/" + std::to_string(apply));
    EXPECT_EQ(applied["undoneBy"], forced) << "undone once every node is";
    EXPECT_EQ(applied["undone"], json::array({2, 3, 4}));
    // Force does not help once all three nodes are undone, because nothing is left to write back.
    EXPECT_EQ(Call("POST", "/api/jobs/" + std::to_string(apply) + "/undo", {{"force", true}}).status, 409);
}

// A backup of the site follows the same path as an apply: it is queued, counted node by node, and
// one offline node does not keep the others from being stored.
TEST_F(SiteTest, TheWholeSiteIsBackedUpAsAJob) {
    Host(3);
    for (shell::HostNode& n : app->Nodes()) n.channel->SetLatency(std::chrono::milliseconds(5));
    app->FindNode(2)->channel->SetOffline(true);
    const int job = CallJson("POST", "/api/backups", {{"name", "Before the upgrade"}})["job"];
    // Read before the executor is run, so it shows the job as it was queued, with no node read
    // yet.
    const json before = CallJson("GET", "/api/jobs/" + std::to_string(job));
    EXPECT_EQ(before["kind"], "backup");
    EXPECT_FALSE(before["finished"].get<bool>()) << "queued as a job";
    const json done = WaitForJob(job);
    EXPECT_EQ(done["verified"], 2);
    EXPECT_EQ(done["failed"], 1);
    EXPECT_NE(done["nodes"][1]["result"].get<std::string>().find("offline"), std::string::npos) << done;
    const json list = CallJson("GET", "/api/backups?name=upgrade");
    ASSERT_EQ(list.size(), 2u);
    std::set<int> nodes;
    for (const json& b : list) nodes.insert(b["node"].get<int>());
    EXPECT_EQ(nodes, (std::set<int>{1, 3}));
    // The list has the newest first, so its second entry is the older one, node 1's. The job names
    // the entry that it stored for each node.
    EXPECT_EQ(done["nodes"][0]["backup"].get<int>(), list[1]["id"].get<int>());
    EXPECT_EQ(Call("POST", "/api/jobs/" + std::to_string(job) + "/undo").status, 409)
        << "a backup wrote nothing to undo";
}

// Each row changes one thing about a request that would otherwise do. A thing that does not exist
// gives 404, a malformed request 400, and a valid backup of another node type 409.
TEST_F(SiteTest, TheBackupRoutesRefuseWhatTheyCannotTake) {
    Host(2);
    const json backup = CallJson("GET", "/api/nodes/1/config");
    json shortNv = backup;
    shortNv["nvs"][0]["hex"] = "00";
    json other = backup;
    other["programId"] = "90 00 A2 11 04 0C 01 10";
    // Asked without a body, which shows that the name and the note need not be given. The number
    // is used for the rows that need an existing entry.
    const int kept = CallJson("POST", "/api/nodes/1/backups")["id"];
    const std::string entry = "/api/backups/" + std::to_string(kept);
    // The length of a note is counted in characters and not in bytes: "Skjøtet " has 8 characters
    // in 9 bytes, and with 192 more it makes 200 characters, which are taken, while 201 are
    // refused.
    const struct {
        const char* method;
        std::string target;
        json body;
        int status;
        const char* error;
    } cases[] = {
        {"GET", "/api/backups?colour=red", nullptr, 400, "unknown filter \"colour\""},
        {"GET", "/api/backups?from=20&to=10", nullptr, 400, "the range is reversed"},
        {"GET", "/api/backups?node=9", nullptr, 404, "no node 9"},
        {"GET", "/api/backups?from=x", nullptr, 400, "\"from\""},
        {"GET", "/api/backups/99", nullptr, 404, "no backup 99"},
        {"DELETE", "/api/backups/99", nullptr, 404, "no backup 99"},
        {"POST", "/api/backups/99/restore", nullptr, 404, "no backup 99"},
        {"POST", entry + "/restore", {{"node", 9}}, 404, "no node 9"},
        {"POST", entry + "/restore", json::array(), 400, "takes {\"node\""},
        {"POST", "/api/nodes/1/backups", {{"backup", shortNv}}, 400, "the backup is refused: NV 10"},
        {"POST", "/api/nodes/1/backups", {{"backup", other}}, 409, "the backup is refused: the backup is of"},
        {"POST", "/api/nodes/1/backups", {{"name", 5}}, 400, "\"name\" is a text"},
        {"POST", "/api/nodes/1/backups", {{"note", std::string(201, 'x')}}, 400, "\"note\" is a text"},
        // 200 characters, 201 bytes: taken.
        {"POST", "/api/nodes/1/backups", {{"note", "Skjøtet " + std::string(192, 'x')}}, 200, ""},
        {"POST", "/api/backups", {{"note", false}}, 400, "\"note\" is a text"},
        {"POST", "/api/preview", nullptr, 400, "a preview takes"},
        {"POST", "/api/preview", {{"backup", backup}}, 400, "a preview takes"},
        {"POST", "/api/preview", {{"node", 1}, {"backup", shortNv}}, 400, "the backup is refused"},
        {"POST", "/api/preview", {{"node", 1}, {"backup", other}}, 409, "the backup is refused"},
        {"POST", "/api/preview", {{"entry", 99}}, 404, "no backup 99"},
        {"POST", "/api/preview", {{"apply", {{"backup", backup}}}}, 400, "apply takes"},
        {"POST", "/api/jobs/99/undo", nullptr, 404, "no job 99"},
    };
    for (const auto& c : cases) {
        const web::HttpResult r = Call(c.method, c.target, c.body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << ": " << r.body;
        // The one row that is accepted returns the kept entry, which has no "error" to look at.
        if (c.status != 200) {
            EXPECT_NE(json::parse(r.body)["error"].get<std::string>().find(c.error), std::string::npos)
                << r.body;
        }
    }
    // A restore that succeeds gives a job to undo, so that the bad bodies below are refused for
    // their form and not because there is no job.
    const int restore = CallJson("PUT", "/api/nodes/2/config", backup)["job"];
    const std::string undo = "/api/jobs/" + std::to_string(restore) + "/undo";
    // A text in place of an object and a text in place of a boolean must both be refused. Read as
    // true, "yes" would overwrite later changes.
    for (const json& body : {json("yes"), json{{"force", "yes"}}})
        EXPECT_EQ(Call("POST", undo, body).status, 400) << body;
    // One write for each stored NV is just what the restore on node 2 makes, so the refused
    // requests and the refused undos have written nothing.
    EXPECT_EQ(CallJson("GET", "/api/log?op=write").size(), shell::StoredNvs().size())
        << "the restore alone wrote";
}
