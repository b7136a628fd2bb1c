// The host: the simulated node, the node link with its log and faults, the client site, the module
// loader, the diagnostics API and the web view's handling of browser input.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "registry/registry.h"
#include "shell/host_app.h"
#include "support/ui_fixture.h"
#include "ui/input.h"
#include "web/api.h"
#include "web/view.h"

using nlohmann::json;

namespace {

std::tm At(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

struct SimFixture : ::testing::Test {
    ui::Millis now{0};
    sim::SimNode node{"RX4 Room 101", [this] { return now; }, At(2005, 12, 14, 9, 5, 7)};
};

}  // namespace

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
        now = ui::Millis(second * 1000);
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
    EXPECT_GT(changes, 60) << "a value shown to one decimal changes every few seconds";
}

TEST_F(SimFixture, OffsetsApplyAndAlarmsFollowSetpointAndDeadband) {
    now = ui::Millis(30000);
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
        now = ui::Millis(second * 1000);
        levels3.insert(Word(*node.Read(51)));
        levels4.insert(Word(*node.Read(50)));
    }
    EXPECT_GT(levels3.size(), 10u);
    EXPECT_GT(levels4.size(), 10u);
    // Wednesday 9:05: calendar 1 (Monday to Friday, 8:00 to 16:00) is in its period 1.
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
        EXPECT_EQ(*node.Read(49), c.output) << int(c.mode) << " " << c.setpoint << " " << c.calendarOn;
    }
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

TEST_F(SimFixture, TheLinkLogsEveryCallAndFailsOnRequest) {
    shell::NodeLink link(node);
    std::uint8_t buffer[32] = {};
    EXPECT_EQ(link.ReadNv(52, buffer, 32), 0);
    EXPECT_EQ(link.ReadNv(10, buffer, 1), 0) << "at most maxLen bytes";
    link.faults.read = {52};
    link.faults.name = true;
    EXPECT_NE(link.ReadNv(52, buffer, 32), 0);
    char name[50];
    EXPECT_NE(link.GetNodeName(name, 50), 0);
    link.faults = {};
    const std::uint8_t value[] = {0x12, 0x34};
    EXPECT_EQ(link.WriteNv(21, value, 2), 0);
    EXPECT_NE(link.WriteNv(21, value, 1), 0);
    EXPECT_EQ(link.GetNodeName(name, 50), 0);
    EXPECT_STREQ(name, "RX4 Room 101");
    const auto& log = link.Log();
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0].op, "read");
    EXPECT_EQ(log[0].data, (sim::Bytes{0x08, 0x98}));
    EXPECT_EQ(log[1].data.size(), 1u);
    EXPECT_EQ(log[2].result, shell::NodeLink::kFailed);
    EXPECT_TRUE(log[2].data.empty());
    EXPECT_EQ(log[3].op, "name");
    EXPECT_EQ(log[4].op, "write");
    EXPECT_EQ(log[4].data, (sim::Bytes{0x12, 0x34}));
    EXPECT_EQ(log[5].result, shell::NodeLink::kFailed);

    // A name that fills the buffer is not terminated, and nothing is written past it.
    sim::SimNode longName(
        std::string(60, 'L'), [] { return ui::Millis(0); }, At(2020, 1, 1, 0, 0, 0));
    shell::NodeLink longLink(longName);
    char exact[51];
    exact[50] = '#';
    EXPECT_EQ(longLink.GetNodeName(exact, 50), 0);
    EXPECT_EQ(std::string(exact, 50), std::string(50, 'L'));
    EXPECT_EQ(exact[50], '#');
}

TEST_F(SimFixture, TheClientSiteOffersWhatItIsTold) {
    shell::NodeLink link(node);
    const struct {
        const char* offer;
        bool reader, writer;
    } cases[] = {
        {"both", true, true}, {"reader", true, false}, {"writer", false, true}, {"none", false, false}};
    for (const auto& c : cases) {
        shell::Offer offer;
        ASSERT_TRUE(shell::ParseOffer(c.offer, offer));
        shell::ClientSite site(link, offer);
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(site.QueryInterface(sdk::IID_INvReader, &p) == com::S_OK, c.reader) << c.offer;
        if (p != nullptr) static_cast<com::IUnknown*>(p)->Release();
        EXPECT_EQ(site.QueryInterface(sdk::IID_INvWriter, &p) == com::S_OK, c.writer) << c.offer;
        if (p != nullptr) static_cast<com::IUnknown*>(p)->Release();
        EXPECT_EQ(site.QueryInterface(com::IID_IClassFactory, &p), com::E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
    }
    shell::Offer offer;
    EXPECT_FALSE(shell::ParseOffer("all", offer));
}

TEST(ModuleLoader, ExportsOnlyItsEntryPoints) {
    std::string error;
    EXPECT_FALSE(shell::Module::Load("/no/such/Rx4_3d5.OCX", error));
    EXPECT_NE(error.find("/no/such/Rx4_3d5.OCX"), std::string::npos) << error;

    void* handle = dlopen(RX4_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_NE(dlsym(handle, "DllGetClassObject"), nullptr);
    EXPECT_NE(dlsym(handle, "DllCanUnloadNow"), nullptr);
    EXPECT_NE(dlsym(handle, "DllRegisterServer"), nullptr);
    EXPECT_NE(dlsym(handle, "DllUnregisterServer"), nullptr);
    EXPECT_EQ(dlsym(handle, "_ZN3rx417GetCurrentControlEv"), nullptr)
        << "the plug-in's own symbols stay hidden";
    EXPECT_EQ(dlsym(handle, "_ZN3rx411ModuleStateEv"), nullptr);
    dlclose(handle);
}

namespace {

// A registry of the test's own, in which the built module is registered unless a test says otherwise.
class HostTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        dir = std::filesystem::temp_directory_path() /
              ("rx4-host-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        reg::SetStorePath((dir / "registry.db").string());
    }
    void TearDown() override {
        app.reset();
        UiTest::TearDown();
        reg::SetStorePath("");
        std::filesystem::remove_all(dir);
    }
    static com::HRESULT Register(bool registering = true) {
        std::string error;
        const auto module = shell::Module::Load(RX4_MODULE_PATH, error);
        EXPECT_NE(module, nullptr) << error;
        return module == nullptr ? com::E_FAIL
               : registering     ? module->RegisterServer()
                                 : module->UnregisterServer();
    }
    shell::HostApp& App(shell::Offer offer = shell::Offer::Both, bool registered = true) {
        if (registered) {
            EXPECT_EQ(Register(), com::S_OK);
        }
        app = std::make_unique<shell::HostApp>(shell::HostOptions{offer, nullptr});
        return *app;
    }
    web::HttpResult Api(const char* method, const char* path, const char* body = "") {
        return web::HandleApi(*app, method, path, body);
    }
    std::unique_ptr<shell::HostApp> app;
    std::filesystem::path dir;
};

}  // namespace

TEST_F(HostTest, TheLoadedPlugInOpensItsSheetThroughTheClientSite) {
    shell::HostApp& host = App(shell::Offer::Reader);
    ASSERT_NE(host.Nodes()[0].control, nullptr) << host.Nodes()[0].plugInProblem;
    display.Then([&] {
        EXPECT_TRUE(host.SheetOpen());
        EXPECT_EQ(host.OpenProperties(1), "a property sheet is already open");
        EXPECT_EQ(ui::input::Click(ui::FindChild(Find(ui::WindowKind::Sheet), ui::IDOK)), "");
    });
    EXPECT_EQ(host.OpenProperties(1), "");
    EXPECT_FALSE(host.SheetOpen());
    EXPECT_EQ(host.OpenProperties(2), "no node 2");
    const json log = json::parse(Api("GET", "/api/nodes/1/log").body);
    EXPECT_EQ(log, json::parse(R"([{"op":"name","len":50,"result":0,"hex":"52583420526F6F6D20313031"}])"));
}

TEST_F(HostTest, ThePlugInIsFoundByProgramIdInTheRegistry) {
    // Nothing registered: the node is listed with the reason.
    App(shell::Offer::Both, false);
    EXPECT_EQ(app->Nodes()[0].control, nullptr);
    EXPECT_EQ(app->Nodes()[0].plugInProblem,
              "no plug-in is registered for program ID 94 52 58 34 5F 32 63 2E");
    EXPECT_NE(app->OpenProperties(1).find("no plug-in is registered"), std::string::npos);

    // Registered: found through CLSID\{...}\Node\ProgramID and InprocServer32, and drawn.
    App();
    ASSERT_NE(app->Nodes()[0].control, nullptr) << app->Nodes()[0].plugInProblem;
    EXPECT_TRUE(app->Nodes()[0].picture.starts_with("data:image/png;base64,"));
    shell::PlugInClass found;
    std::string problem;
    ASSERT_TRUE(shell::FindPlugIn("94 52 58 34 5F 32 63 2E", found, problem)) << problem;
    char resolved[PATH_MAX];
    EXPECT_EQ(found.modulePath, realpath(RX4_MODULE_PATH, resolved));
    EXPECT_EQ(found.clsid, com::MakeGuid("06984BBA-E7E6-11D6-911C-0050DA7B772B"));
    EXPECT_FALSE(shell::FindPlugIn("00 00 00 00 00 00 00 00", found, problem));

    // The host loads only the module the registry names.
    const std::string key = "CLSID\\{06984BBA-E7E6-11D6-911C-0050DA7B772B}\\InprocServer32";
    ASSERT_EQ(reg::RegSetValue(reg::HKEY_CLASSES_ROOT, key.c_str(), reg::REG_SZ, "/missing/Rx4_3d5.OCX", 0),
              reg::ERROR_SUCCESS);
    app = std::make_unique<shell::HostApp>(shell::HostOptions{shell::Offer::Both, nullptr});
    EXPECT_EQ(app->Nodes()[0].control, nullptr);
    EXPECT_NE(app->Nodes()[0].plugInProblem.find("/missing/Rx4_3d5.OCX"), std::string::npos);
}

TEST_F(HostTest, TheAboutBoxRunsThroughTheDispatchInterface) {
    App();
    display.Then([&] {
        const ui::HWND about = Find(ui::WindowKind::Dialog);
        ASSERT_NE(about, 0u);
        EXPECT_EQ(ui::GetWindow(about)->text, "About Rx4_3d5 Control");
        EXPECT_EQ(app->ShowAbout(1), "a window of the plug-in is already open");
        const ui::HWND icon = Find(ui::WindowKind::Icon, about);
        EXPECT_TRUE(ui::GetWindow(icon)->image.starts_with("data:image/png;base64,"));
        EXPECT_EQ(ui::input::Click(ui::FindChild(about, ui::IDOK)), "");
    });
    EXPECT_EQ(app->ShowAbout(1), "");
    EXPECT_EQ(Find(ui::WindowKind::Dialog), 0u);
}

TEST_F(HostTest, StoredValuesSurviveARestartAndLiveOnesDoNot) {
    std::string error;
    {
        auto state = sim::StateStore::Open((dir / "state.db").string(), error);
        ASSERT_NE(state, nullptr) << error;
        shell::HostApp first(shell::HostOptions{shell::Offer::Both, state.get()});
        ASSERT_TRUE(first.Nodes()[0].node->Write(35, {0x09, 0xC4}));
        ASSERT_EQ(first.Nodes()[0].node->Put(52, {0x01, 0x02}), sim::SimNode::PutResult::Ok);
        ASSERT_TRUE(first.Nodes()[0].node->Write(4, {0x07, 0xD0, 1, 1, 0, 0, 0}));
    }
    auto state = sim::StateStore::Open((dir / "state.db").string(), error);
    ASSERT_NE(state, nullptr) << error;
    shell::HostApp second(shell::HostOptions{shell::Offer::Both, state.get()});
    EXPECT_EQ(*second.Nodes()[0].node->Read(35), (sim::Bytes{0x09, 0xC4}));
    EXPECT_FALSE(second.Nodes()[0].node->IsHeld(52));
    EXPECT_EQ(state->Load(1).count(4), 0u) << "the time-set record is not a setting";

    std::ofstream(dir / "bad.db") << std::string(2048, 'z');
    EXPECT_EQ(sim::StateStore::Open((dir / "bad.db").string(), error), nullptr);
    EXPECT_NE(error.find((dir / "bad.db").string()), std::string::npos) << error;
}

TEST_F(HostTest, TheDiagnosticsApi) {
    App();
    const struct {
        const char* method;
        const char* path;
        const char* body;
        int status;
        const char*
            answer;  // the whole JSON answer, or null to check the status only (and the error of a failure)
    } cases[] = {
        {"GET", "/api/nodes", "", 200,
         R"([{"id":1,"name":"RX4 Room 101","programId":"94 52 58 34 5F 32 63 2E"}])"},
        {"GET", "/api/nodes/1/nv/52", "", 200, nullptr},  // a live value that moves
        {"PUT", "/api/nodes/1/nv/52", R"({"hex":"ff38"})", 200, R"({"index":52,"hex":"FF38","held":true})"},
        {"GET", "/api/nodes/1/nv/52", "", 200, R"({"index":52,"hex":"FF38","held":true})"},
        {"DELETE", "/api/nodes/1/nv/52", "", 200, nullptr},
        {"DELETE", "/api/nodes/1/nv/52", "", 409, nullptr},
        {"DELETE", "/api/nodes/1/nv/21", "", 409, nullptr},
        {"PUT", "/api/nodes/1/nv/21", R"({"hex":"0102"})", 200, R"({"index":21,"hex":"0102","held":false})"},
        {"PUT", "/api/nodes/1/nv/21", R"({"hex":"01"})", 400, nullptr},
        {"PUT", "/api/nodes/1/nv/21", R"({"hex":"0x12"})", 400, nullptr},
        {"PUT", "/api/nodes/1/nv/21", R"({"hex":12})", 400, nullptr},
        {"PUT", "/api/nodes/1/nv/21", "{", 400, nullptr},
        {"GET", "/api/nodes/1/nv/21", "", 200, R"({"index":21,"hex":"0102","held":false})"},
        {"GET", "/api/nodes/1/nv/99", "", 404, nullptr},
        {"GET", "/api/nodes/1/nv/-1", "", 404, nullptr},
        {"GET", "/api/nodes/1/nv/1x", "", 404, nullptr},
        {"GET", "/api/nodes/2/nv/52", "", 404, nullptr},
        {"POST", "/api/nodes/1/nv/52", "", 405, nullptr},
        {"PUT", "/api/nodes/1/faults", R"({"read":[13,19],"write":[4],"name":true})", 200,
         R"({"read":[13,19],"write":[4],"name":true})"},
        {"PUT", "/api/nodes/1/faults", R"({"read":["13"]})", 400, nullptr},
        {"PUT", "/api/nodes/1/nv/15",
         R"({"hex":"00000000000000000000000000000000000000000000000000000000006000"})", 200, nullptr},
        {"PUT", "/api/nodes/1/calendars/1", R"({"holiday":true})", 200,
         R"({"calendar":1,"holiday":true,"status":3})"},
        {"GET", "/api/nodes/1/calendars/2", "", 200, nullptr},
        {"PUT", "/api/nodes/1/calendars/1", R"({"holiday":1})", 400, nullptr},
        {"PUT", "/api/nodes/1/calendars/1", R"({"holiday":true,"x":1})", 400, nullptr},
        {"PUT", "/api/nodes/1/calendars/3", R"({"holiday":true})", 404, nullptr},
        {"DELETE", "/api/nodes/1/calendars/1", "", 405, nullptr},
        {"PUT", "/api/nodes/1/faults", R"({"reed":[13]})", 400, nullptr},
        {"GET", "/api/nodes/1/faults", "", 200, R"({"read":[13,19],"write":[4],"name":true})"},
        {"PUT", "/api/nodes/1/faults", "{}", 200, R"({"read":[],"write":[],"name":false})"},
        {"GET", "/api/nodes/1/log", "", 200, "[]"},
        {"DELETE", "/api/nodes/1/log", "", 200, R"({"cleared":0})"},
        {"GET", "/api/elsewhere", "", 404, nullptr},
    };
    for (const auto& c : cases) {
        const web::HttpResult r = Api(c.method, c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << c.body << ": " << r.body;
        const json answer = json::parse(r.body);
        if (c.answer != nullptr) {
            EXPECT_EQ(answer, json::parse(c.answer)) << c.method << " " << c.path;
        } else if (c.status >= 400) {
            EXPECT_TRUE(answer.contains("error")) << c.method << " " << c.path;
        }
    }
}

TEST_F(HostTest, TheWebViewAnswersBadInputWithAnErrorAndChangesNothing) {
    App();
    std::vector<json> sent;
    web::WebView view(
        *app, [&](web::ClientId, std::string text, std::string) { sent.push_back(json::parse(text)); });
    view.ClientConnected(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["type"], "snapshot");
    EXPECT_EQ(sent[0]["nodes"][0]["plugIn"], true);
    for (const char* bad : {"", "null", "{}", R"({"type":5})", R"({"type":"nope"})", R"({"type":"click"})",
                            R"({"type":"click","hwnd":"1"})", R"({"type":"click","hwnd":4294967295})",
                            R"({"type":"select","hwnd":1})", R"({"type":"tab","hwnd":1,"index":0})",
                            R"({"type":"answer","box":3})", R"({"type":"properties","node":9})",
                            R"({"type":"text","hwnd":1,"text":null})"}) {
        sent.clear();
        view.ClientMessage(1, bad);
        ASSERT_EQ(sent.size(), 1u) << bad;
        EXPECT_EQ(sent[0]["type"], "error") << bad;
        EXPECT_FALSE(sent[0]["message"].get<std::string>().empty());
    }
    EXPECT_TRUE(app->Nodes()[0].link->Log().empty());
}

namespace {
// A small tmpfs, unmounted again at the end of the test.
struct SmallDisk {
    explicit SmallDisk(const std::filesystem::path& p) : path(p) {
        std::filesystem::create_directories(path);
        mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    ~SmallDisk() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    // Writes a file until the disk is full.
    void Fill() const {
        std::ofstream fill(path / "fill", std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), block.size()).flush()) {
        }
    }
    std::filesystem::path path;
    bool mounted = false;
};
}  // namespace

TEST_F(HostTest, OnAFullDiskAWriteFailsAndTheNodeKeepsWhatItHad) {
    const SmallDisk disk(dir / "disk");
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const std::string file = (disk.path / "state.db").string();
    std::string error;
    auto state = sim::StateStore::Open(file, error);
    ASSERT_NE(state, nullptr) << error;
    app = std::make_unique<shell::HostApp>(shell::HostOptions{shell::Offer::Both, state.get()});
    ASSERT_EQ(Api("PUT", "/api/nodes/1/nv/35", R"({"hex":"0960"})").status, 200);

    disk.Fill();
    const std::uint8_t value[] = {0x0A, 0x28};
    EXPECT_EQ(app->Nodes()[0].link->WriteNv(35, value, 2), shell::NodeLink::kFailed);
    const web::HttpResult put = Api("PUT", "/api/nodes/1/nv/35", R"({"hex":"0A28"})");
    EXPECT_EQ(put.status, 507);
    EXPECT_EQ(json::parse(put.body)["error"], "NV 35 was not written: the state file " + file +
                                                  " cannot be written: database or disk is full");
    EXPECT_EQ(json::parse(Api("GET", "/api/nodes/1/nv/35").body)["hex"], "0960");

    // With room again, a restart finds the value the node kept, and writes are kept again.
    std::filesystem::remove(disk.path / "fill");
    app.reset();
    state = sim::StateStore::Open(file, error);
    ASSERT_NE(state, nullptr) << error;
    app = std::make_unique<shell::HostApp>(shell::HostOptions{shell::Offer::Both, state.get()});
    EXPECT_EQ(json::parse(Api("GET", "/api/nodes/1/nv/35").body)["hex"], "0960");
    EXPECT_EQ(app->Nodes()[0].link->WriteNv(35, value, 2), 0);
    app.reset();
}

TEST_F(HostTest, AWriteTheStoreCannotKeepFailsWithTheReason) {
    App();
    sim::SimNode& node = *app->Nodes()[0].node;
    node.OnStoredWrite([](int, const sim::Bytes&) {
        return std::optional<sim::KeepFailure>(
            sim::KeepFailure{"the state file s.db cannot be written: disk I/O error"});
    });
    const std::uint8_t value[] = {0x0A, 0x28};
    EXPECT_EQ(app->Nodes()[0].link->WriteNv(35, value, 2), shell::NodeLink::kFailed);
    const web::HttpResult put = Api("PUT", "/api/nodes/1/nv/21", R"({"hex":"0102"})");
    EXPECT_EQ(put.status, 500);
    EXPECT_EQ(json::parse(put.body)["error"],
              "NV 21 was not written: the state file s.db cannot be written: disk I/O error");
    EXPECT_EQ(*node.Read(35), (sim::Bytes{0x08, 0x98}));
    EXPECT_EQ(*node.Read(21), (sim::Bytes{0x00, 0x00}));
    EXPECT_EQ(Api("PUT", "/api/nodes/1/nv/52", R"({"hex":"0102"})").status, 200)
        << "a held live value is not kept";
}
