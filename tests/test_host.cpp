// The host: the node link with its log and faults, the client site, the module loader, the
// diagnostics API and the web view's handling of browser input. The simulated node has its own tests
// (test_sim.cpp).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "registry/registry.h"
#include "shell/hex.h"
#include "shell/host_app.h"
#include "shell/node_access.h"
#include "support/damage.h"
#include "support/sim_fixture.h"
#include "support/ui_fixture.h"
#include "ui/input.h"
#include "web/api.h"
#include "web/view.h"

using nlohmann::json;

// Seven calls go through the link, and the failed ones are logged as well, so the log positions
// checked below follow call order: 0 and 1 are the good reads, 2 the failed read, 3 the failed
// name, 4 the accepted write, 5 the short write and 6 the last name call.
TEST_F(SimFixture, TheLinkLogsEveryCallAndFailsOnRequest) {
    shell::NodeLink link(node);
    std::uint8_t buffer[32] = {};
    EXPECT_EQ(link.ReadNv(52, buffer, 32), 0);
    // NV 52 holds two bytes. Comparing a two-byte vector with the node's own value checks the
    // length as well as the content, though the buffer has room for 32.
    const sim::Bytes delivered(buffer, buffer + 2);
    EXPECT_EQ(delivered, *node.Read(52));
    // NV 10 is 31 bytes long, and a maxLen of 1 is still a success: the value is cut, and log[1]
    // must show the one byte delivered, not the full value.
    EXPECT_EQ(link.ReadNv(10, buffer, 1), 0) << "at most maxLen bytes";
    // Read faults are chosen by NV index, while the name fault is a plain switch. Both stay in
    // force until faults is assigned again.
    link.faults.read = {52};
    link.faults.name = true;
    EXPECT_NE(link.ReadNv(52, buffer, 32), 0);
    char name[50];
    EXPECT_NE(link.GetNodeName(name, 50), 0);
    // Assigning an empty set lifts both faults at once; without this the last name call would fail
    // too.
    link.faults = {};
    const std::uint8_t value[] = {0x12, 0x34};
    EXPECT_EQ(link.WriteNv(21, value, 2), 0);
    // NV 21 takes exactly two bytes, so unlike a read, a write of another length is refused
    // instead of being cut or padded.
    EXPECT_NE(link.WriteNv(21, value, 1), 0);
    EXPECT_EQ(link.GetNodeName(name, 50), 0);
    EXPECT_STREQ(name, "RX4 Room 101");
    const auto& log = link.Log();
    // The count is asserted, not just expected, because the lines below index into the log up to
    // position 5.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0].op, "read");
    EXPECT_EQ(log[0].data, delivered);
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
    // The array is one byte longer than the length passed. The 60-character name is cut to 50,
    // which fills indices 0 to 49, and the '#' at index 50 shows that no terminator was written
    // there.
    char exact[51];
    exact[50] = '#';
    EXPECT_EQ(longLink.GetNodeName(exact, 50), 0);
    EXPECT_EQ(std::string(exact, 50), std::string(50, 'L'));
    EXPECT_EQ(exact[50], '#');
}

// The plug-in takes the name as window text in its code page, Windows-1252, one byte a character; a
// character that the code page lacks becomes "?", and the site's check says which names have one.
TEST_F(SimFixture, TheNodeNameReachesThePlugInInItsCodePage) {
    // In UTF-8 this name takes 51 bytes, in Windows-1252 it takes 50. It fits a 50-byte buffer
    // only if the limit applies after the conversion; cutting the UTF-8 first would split the last
    // character.
    const std::string fifty = std::string(49, 'A') + "\xC3\xA9";  // 50 characters, the last one "é"
    const struct {
        std::string name;
        std::string delivered;  // what the buffer holds, up to its zero byte or its end
        bool warned;
    } cases[] = {
        {"Caf\xC3\xA9", "Caf\xE9", false},
        {fifty, std::string(49, 'A') + "\xE9", false},
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "?\xF3"
         "d?",
         true},                               // "Łódź"
        {"\xE2\x82\xAC 5", "\x80 5", false},  // "€ 5": the code page's own
    };
    // The same four names also make up a site, in the same order, so that the warnings can be
    // matched with the conversions.
    std::vector<shell::SiteNode> site;
    for (const auto& c : cases) {
        sim::SimNode named(
            c.name, [] { return ui::Millis(0); }, At(2020, 1, 1, 0, 0, 0));
        shell::NodeLink link(named);
        char buffer[51];
        // Filling with '#' makes bytes that GetNodeName did not write visible, both the guard at
        // index 50 and a missing terminator after a short name.
        std::memset(buffer, '#', sizeof buffer);
        ASSERT_EQ(link.GetNodeName(buffer, 50), 0) << c.name;
        // strnlen stops at 50 because a name that fills the buffer has no zero byte to stop at.
        EXPECT_EQ(std::string(buffer, strnlen(buffer, 50)), c.delivered) << c.name;
        EXPECT_EQ(buffer[50], '#') << c.name << ": nothing past the buffer";
        // The log keeps the bytes as delivered, after the conversion and without a terminator:
        // "Café" is five bytes in UTF-8 but four here.
        EXPECT_EQ(link.Log()[0].data, sim::Bytes(c.delivered.begin(), c.delivered.end())) << c.name;
        site.push_back({c.name, sim::kRx4ProgramId, {}, {}});
    }
    const std::vector<std::string> warnings = shell::SiteWarnings(site);
    // One of the four names has characters outside the code page. Asserting the count keeps
    // warnings[0] valid.
    ASSERT_EQ(warnings.size(), 1u);
    // The node is numbered by its place in the site, counted from 1: the third name gives "node
    // 3". The message itself is UTF-8, so the delivered byte F3 appears here as C3 B3. The
    // literals are broken before each d because a hex escape swallows the hex digits that follow
    // it, and d is one.
    EXPECT_EQ(warnings[0],
              "node 3 (\"\xC5\x81\xC3\xB3"
              "d\xC5\xBA\"): the plug-in shows the name as \"?\xC3\xB3"
              "d?\", since its "
              "code page (Windows-1252) lacks some of its characters");
}

// The offer word decides which of the two node interfaces the client site hands out. Each
// combination is tried on a fresh site over the same link.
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
        // p starts as a non-null value that is no object. A QueryInterface that fails must
        // therefore write null itself, or the Release below would be called on address 1.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(site.QueryInterface(sdk::IID_INvReader, &p) == com::S_OK, c.reader) << c.offer;
        // A successful query hands out a counted reference, which is given back before p is used
        // again.
        if (p != nullptr) static_cast<com::IUnknown*>(p)->Release();
        EXPECT_EQ(site.QueryInterface(sdk::IID_INvWriter, &p) == com::S_OK, c.writer) << c.offer;
        if (p != nullptr) static_cast<com::IUnknown*>(p)->Release();
        // An interface unrelated to the node is turned down whatever the offer is, and the pointer
        // is nulled here too.
        EXPECT_EQ(site.QueryInterface(com::IID_IClassFactory, &p), com::E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
    }
    shell::Offer offer;
    // Words outside the four in the table are refused, not treated as a default.
    EXPECT_FALSE(shell::ParseOffer("all", offer));
}

// rx4host's site and the Windows container's share the node-access parts: IUnknown is their site's, the
// slots that belong to the host answer E_NOTIMPL, and the plug-in's calls reach the link.
TEST_F(SimFixture, TheNodeAccessPartsAnswerForTheirSite) {
    shell::NodeLink link(node);
    // A minimal site with just the three IUnknown methods that the node-access parts forward to.
    // Its count starts at 0 and Release destroys nothing, so refs shows plainly whether references
    // are balanced.
    struct Site {
        // The site is still under construction when it is passed on. Members are initialized in
        // declaration order, so refs already has its value when access is built.
        explicit Site(shell::NodeLink& l) : access(*this, l, shell::Offer::Both) {}
        // Find returns a pointer without counting it, so the reference is added here, and only
        // once an interface was found. Counting before the null check would leak a reference on
        // E_NOINTERFACE.
        com::HRESULT QueryInterface(com::REFIID iid, void** object) {
            *object = access.Find(iid);
            if (*object == nullptr) return com::E_NOINTERFACE;
            AddRef();
            return com::S_OK;
        }
        com::ULONG AddRef() { return ++refs; }
        com::ULONG Release() { return --refs; }
        com::ULONG refs = 0;
        shell::NodeAccess<Site> access;
    } site(link);
    // Find returns void*, which may be cast back only to the interface that was asked for. These
    // two pointers are uncounted, which is why refs is still 0 before the query below.
    auto* reader = static_cast<sdk::INvReader*>(site.access.Find(sdk::IID_INvReader));
    auto* writer = static_cast<sdk::INvWriter*>(site.access.Find(sdk::IID_INvWriter));
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    // Five slots of each interface are called. Their numbers differ between the two: the reader's
    // list has 8 but not 7, the writer's has 7 but not 8.
    for (const std::int32_t reserved :
         {reader->HostReserved3(), reader->HostReserved4(), reader->HostReserved5(), reader->HostReserved6(),
          reader->HostReserved8(), writer->HostReserved3(), writer->HostReserved4(), writer->HostReserved5(),
          writer->HostReserved6(), writer->HostReserved7()})
        EXPECT_EQ(reserved, com::E_NOTIMPL);

    void* p = nullptr;
    // Asking the reader for the writer works because the query goes to the site, which looks
    // through both parts. The pointer must be the one Find gave, and the reference lands in the
    // site's count.
    EXPECT_EQ(reader->QueryInterface(sdk::IID_INvWriter, &p), com::S_OK);
    EXPECT_EQ(p, static_cast<void*>(writer));
    EXPECT_EQ(site.refs, 1u);
    // Releasing through the writer lowers the same count that the reader's query raised, so the
    // two parts share one lifetime, that of their site.
    static_cast<sdk::INvWriter*>(p)->Release();
    EXPECT_EQ(site.refs, 0u);

    std::uint8_t buffer[2] = {};
    EXPECT_EQ(reader->ReadNv(52, buffer, 2), 0);
    const std::uint8_t value[] = {0x12, 0x34};
    EXPECT_EQ(writer->WriteNv(21, value, 2), 0);
    char name[50];
    EXPECT_EQ(reader->GetNodeName(name, 50), 0);
    const std::vector<shell::CallRecord> log = link.Log();
    // The three calls came through two different interfaces but end up in one log, in the order
    // they were made.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].op, "read");
    EXPECT_EQ(log[1].op, "write");
    EXPECT_EQ(log[1].data, (sim::Bytes{0x12, 0x34}));
    EXPECT_EQ(log[2].op, "name");
}

// A path that cannot be loaded gives a null module and an error naming the path. The real module
// is then opened with plain dlopen, so that its symbol table can be probed without the loader in
// between.
TEST(ModuleLoader, ExportsOnlyItsEntryPoints) {
    std::string error;
    EXPECT_FALSE(shell::Module::Load("/no/such/Rx4_3d5.OCX", error));
    EXPECT_NE(error.find("/no/such/Rx4_3d5.OCX"), std::string::npos) << error;

    // RTLD_NOW resolves the module's undefined symbols at once, so a missing one fails here and
    // not at a later call. RTLD_LOCAL keeps its symbols out of lookups made by other libraries.
    void* handle = dlopen(RX4_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_NE(dlsym(handle, "DllGetClassObject"), nullptr);
    EXPECT_NE(dlsym(handle, "DllCanUnloadNow"), nullptr);
    EXPECT_NE(dlsym(handle, "DllRegisterServer"), nullptr);
    EXPECT_NE(dlsym(handle, "DllUnregisterServer"), nullptr);
    // This is the mangled form of rx4::GetCurrentControl(), and the next check looks for
    // rx4::ModuleState(). dlsym also returns null for a name that does not exist, so if either
    // function is renamed, its string must follow or the check proves nothing.
    EXPECT_EQ(dlsym(handle, "_ZN3rx417GetCurrentControlEv"), nullptr)
        << "the plug-in's own symbols stay hidden";
    EXPECT_EQ(dlsym(handle, "_ZN3rx411ModuleStateEv"), nullptr);
    dlclose(handle);
}

namespace {

// A registry of the test's own, in which the built module is registered unless a test says otherwise.
class HostTest : public UiTest {
  protected:
    // The folder and the registry path have to be in place before a test registers the module or
    // builds a host, since both use the registry.
    void SetUp() override {
        UiTest::SetUp();
        // The process number and the test's name keep test processes that run side by side out of
        // each other's folder.
        dir = std::filesystem::temp_directory_path() /
              ("rx4-host-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process numbers are reused, so a folder left by a run that died may still be here; an
        // old registry.db in it would make the module look registered.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        reg::SetStorePath((dir / "registry.db").string());
    }
    // The order matters: the host goes first, while the display it uses still exists, and the
    // registry's path leaves the folder before the folder is deleted.
    void TearDown() override {
        app.reset();
        UiTest::TearDown();
        reg::SetStorePath("");
        std::filesystem::remove_all(dir);
    }
    // Loads the module afresh and calls its own registration entry point. If loading fails, the
    // test is marked failed with the loader's reason and E_FAIL is returned, so callers need no
    // null check.
    static com::HRESULT Register(bool registering = true) {
        std::string error;
        const auto module = shell::Module::Load(RX4_MODULE_PATH, error);
        EXPECT_NE(module, nullptr) << error;
        return module == nullptr ? com::E_FAIL
               : registering     ? module->RegisterServer()
                                 : module->UnregisterServer();
    }
    // Builds the host that the test works on. Registration comes first because the host looks for
    // plug-ins while it is being built. Passing false for registered skips that step but does not
    // undo an earlier registration.
    shell::HostApp& App(shell::Offer offer = shell::Offer::Both, bool registered = true) {
        if (registered) {
            EXPECT_EQ(Register(), com::S_OK);
        }
        // On a second call the new host is complete before the assignment destroys the old one.
        // References taken from the old host, such as its nodes or links, are invalid from then
        // on.
        app = std::make_unique<shell::HostApp>(shell::HostOptions{offer, nullptr});
        return *app;
    }
    // Calls the API handler directly, with no server or socket in between. It dereferences app, so
    // a host must have been built first.
    web::HttpResult Api(const char* method, const char* path, const char* body = "") {
        return web::HandleApi(*app, method, path, body);
    }
    std::unique_ptr<shell::HostApp> app;
    std::filesystem::path dir;
};

}  // namespace

// OpenProperties does not return while the sheet is open, so the steps that use the sheet are
// handed to display.Then beforehand. The click on OK is what lets the call below come back.
TEST_F(HostTest, TheLoadedPlugInOpensItsSheetThroughTheClientSite) {
    shell::HostApp& host = App(shell::Offer::Reader);
    ASSERT_NE(host.Nodes()[0].control, nullptr) << host.Nodes()[0].plugInProblem;
    display.Then([&] {
        EXPECT_TRUE(host.SheetOpen());
        // A second sheet is refused with a message while the first is open. An empty string means
        // success throughout these calls.
        EXPECT_EQ(host.OpenProperties(1), "a property sheet is already open");
        EXPECT_EQ(ui::input::Click(ui::FindChild(Find(ui::WindowKind::Sheet), ui::IDOK)), "");
    });
    EXPECT_EQ(host.OpenProperties(1), "");
    EXPECT_FALSE(host.SheetOpen());
    // The host's site has one node here, so 2 is the first number that does not exist.
    EXPECT_EQ(host.OpenProperties(2), "no node 2");
    const json log = json::parse(Api("GET", "/api/nodes/1/log").body);
    // Opening the sheet and pressing OK costs a single call, for the name, with no reads or
    // writes. The hex is the 12 bytes of "RX4 Room 101"; the 50 is the buffer length offered, not
    // the length delivered.
    EXPECT_EQ(log, json::parse(R"([{"op":"name","len":50,"result":0,"hex":"52583420526F6F6D20313031"}])"));
}

// The sheet is shared by every browser, and each click is its sender's: a viewer's Write sends nothing to
// the node (the call fails before the channel), a technician's in the same sheet goes out, named for them.
TEST_F(HostTest, AViewersWriteInTheSheetSendsNothingAndATechniciansGoesOut) {
    shell::HostApp& host = App();
    json snapshot;
    // Messages for clients 1 and 2 are dropped. Client 3 connects later, while the sheet is open,
    // and each message to it replaces the one before, so the snapshot has to be checked right
    // after it connects.
    web::WebView view(host, [&](web::ClientId c, std::string text, std::string) {
        if (c == 3) snapshot = json::parse(text);
    });
    const shell::User vera{"vera", shell::Role::Viewer, 1}, anna{"anna", shell::Role::Technician, 1};
    view.ClientConnected(1, vera);
    view.ClientConnected(2, anna);
    shell::HostNode& node = host.Nodes()[0];
    // Clicks go in as browser messages, not through ui::input, because the user travels with the
    // message and decides whose write it is.
    const auto click = [&](web::ClientId client, const shell::User& user, ui::HWND hwnd) {
        view.ClientMessage(client, user, json{{"type", "click"}, {"hwnd", hwnd}}.dump());
    };
    // Returns a copy of the write calls logged so far, refused ones included, so that an earlier
    // result can be compared with a later one.
    const auto writes = [&] {
        std::vector<shell::CallRecord> out;
        for (const shell::CallRecord& r : node.link->Log())
            if (r.op == shell::CallOp::Write) out.push_back(r);
        return out;
    };
    display.Then([&] {
        const ui::HWND sheet = Find(ui::WindowKind::Sheet);
        // The Set Time tab is visited only to have its page created: its Sync button then still
        // appears in the snapshot after the move to the Temperature tab.
        ASSERT_EQ(ui::input::SelectTab(sheet, 3), "");  // Set Time, whose Sync writes the node's clock
        ASSERT_EQ(ui::input::SelectTab(sheet, 4), "");  // Temperature
        ui::HWND write = 0;
        // The text "Write" alone does not settle which button is meant, since pages of other tabs
        // stay alive once created. The button whose parent page is visible is the one on the
        // current tab.
        for (const ui::WindowRec* w : ui::AllWindows()) {
            const ui::WindowRec* page = ui::GetWindow(w->parent);
            if (w->kind == ui::WindowKind::PushButton && w->text == "Write" && page != nullptr &&
                page->visible)
                write = w->hwnd;
        }
        // Asserted because a handle of 0 would make both clicks below miss, and the checks would
        // then say nothing about roles.
        ASSERT_NE(write, 0u);
        // A browser that connects now hears who it is, and which buttons write: Write and Sync, not Read.
        view.ClientConnected(3, vera);
        EXPECT_EQ(snapshot["user"], json::parse(R"({"name":"vera","role":"viewer"})"));
        // Sorts the button texts by the flag that the snapshot carries. As these are sets, several
        // buttons with the same text count once, and a text found in both sets would show a button
        // flagged inconsistently.
        std::set<std::string> writing, other;
        for (const json& w : snapshot["windows"]) {
            if (w.value("kind", "") == "button")
                (w.value("writes", false) ? writing : other).insert(w.value("text", ""));
        }
        EXPECT_EQ(writing, (std::set<std::string>{"Write", "Sync"}));
        EXPECT_TRUE(other.count("Read") == 1 && other.count("Write") == 0) << snapshot["windows"];
        click(1, vera, write);
        // The viewer's click is not swallowed by the view: the plug-in runs its handler and calls
        // WriteNv, and the link refuses and logs the call. That is why the log has entries while
        // the channel has no last write.
        const std::vector<shell::CallRecord> refused = writes();
        ASSERT_FALSE(refused.empty()) << "the plug-in did call WriteNv";
        for (const shell::CallRecord& r : refused) EXPECT_EQ(r.result, shell::NodeLink::kRefused);
        EXPECT_FALSE(node.channel->GetLastWrite()) << "nothing reached the node";

        click(2, anna, write);
        // The log still contains the refused calls, so success shows as a longer list than the
        // copy taken before this click.
        EXPECT_GT(writes().size(), refused.size());
        ASSERT_TRUE(node.channel->GetLastWrite());
        // The channel names the person as well as the route, so a write made by hand in the sheet
        // can be told from other writes.
        EXPECT_EQ(node.channel->GetLastWrite()->who, "anna via plug-in");
        EXPECT_TRUE(node.channel->GetLastWrite()->ok);
        // Pressing OK is open to a viewer, and it closes the sheet; only then does the properties
        // message that opened it return.
        click(1, vera, ui::FindChild(sheet, ui::IDOK));
    });
    // The viewer opens the sheet: between the clicks it reads for her, and her clicks write nothing.
    view.ClientMessage(1, vera, R"({"type":"properties","node":1})");
    EXPECT_FALSE(host.SheetOpen());
    EXPECT_EQ(host.UiActor().name, "") << "the UI thread works for no one once the task is done";
}

// Three states of the registry are tried in turn: nothing registered, the real module registered,
// and a registered class whose module file is missing. In each the host still lists its node.
TEST_F(HostTest, ThePlugInIsFoundByProgramIdInTheRegistry) {
    // Nothing registered: the node is listed with the reason.
    App(shell::Offer::Both, false);
    EXPECT_EQ(app->Nodes()[0].control, nullptr);
    EXPECT_EQ(app->Nodes()[0].plugInProblem,
              "no plug-in is registered for program ID 94 52 58 34 5F 32 63 2E");
    // Trying to open the sheet gives the same reason that the node list shows, not a general
    // failure.
    EXPECT_NE(app->OpenProperties(1).find("no plug-in is registered"), std::string::npos);

    // Registered: found through CLSID\{...}\Node\ProgramID and InprocServer32, and drawn.
    App();
    ASSERT_NE(app->Nodes()[0].control, nullptr) << app->Nodes()[0].plugInProblem;
    EXPECT_TRUE(app->Nodes()[0].picture.starts_with("data:image/png;base64,"));
    shell::PlugInClass found;
    std::string problem;
    ASSERT_TRUE(shell::FindPlugIn("94 52 58 34 5F 32 63 2E", found, problem)) << problem;
    // The registry holds the module's path with links resolved, so the build's path is resolved in
    // the same way before they are compared.
    char resolved[PATH_MAX];
    EXPECT_EQ(found.modulePath, realpath(RX4_MODULE_PATH, resolved));
    EXPECT_EQ(found.clsid, com::MakeGuid("06984BBA-E7E6-11D6-911C-0050DA7B772B"));
    EXPECT_FALSE(shell::FindPlugIn("00 00 00 00 00 00 00 00", found, problem));

    // The host loads only the module the registry names.
    const std::string key = "CLSID\\{06984BBA-E7E6-11D6-911C-0050DA7B772B}\\InprocServer32";
    // Overwrites just the module path. The class and its program ID stay registered, so the lookup
    // succeeds and it is the loading that fails.
    ASSERT_EQ(reg::RegSetValue(reg::HKEY_CLASSES_ROOT, key.c_str(), reg::REG_SZ, "/missing/Rx4_3d5.OCX", 0),
              reg::ERROR_SUCCESS);
    // The host is built by hand here because App() would register the module again and so put the
    // right path back.
    app = std::make_unique<shell::HostApp>(shell::HostOptions{shell::Offer::Both, nullptr});
    EXPECT_EQ(app->Nodes()[0].control, nullptr);
    EXPECT_NE(app->Nodes()[0].plugInProblem.find("/missing/Rx4_3d5.OCX"), std::string::npos);
}

// ShowAbout, like OpenProperties, returns only when its window has been closed, so the checks on
// the dialog are queued first and end with a click on OK.
TEST_F(HostTest, TheAboutBoxRunsThroughTheDispatchInterface) {
    App();
    display.Then([&] {
        const ui::HWND about = Find(ui::WindowKind::Dialog);
        ASSERT_NE(about, 0u);
        EXPECT_EQ(ui::GetWindow(about)->text, "About Rx4_3d5 Control");
        // The call is made from within the open dialog. It must come back at once with a message
        // instead of stacking a second window.
        EXPECT_EQ(app->ShowAbout(1), "a window of the plug-in is already open");
        // The search is limited to children of the dialog, so an icon elsewhere on the display
        // cannot satisfy the check.
        const ui::HWND icon = Find(ui::WindowKind::Icon, about);
        EXPECT_TRUE(ui::IconDataUrl(*ui::GetWindow(icon)).starts_with("data:image/png;base64,"));
        EXPECT_EQ(ui::input::Click(ui::FindChild(about, ui::IDOK)), "");
    });
    EXPECT_EQ(app->ShowAbout(1), "");
    EXPECT_EQ(Find(ui::WindowKind::Dialog), 0u);
}

// Three kinds of value are set before the restart: a stored setting (35), a held live value (52)
// and the time-set record (4). Only the first may be found again.
TEST_F(HostTest, StoredValuesSurviveARestartAndLiveOnesDoNot) {
    std::string error;
    {
        // The inner block stands for the first run. The host is declared after the store it points
        // to, so it is destroyed before it, and the file is closed before the second run opens it.
        auto state = sim::StateStore::Open((dir / "state.db").string(), error);
        ASSERT_NE(state, nullptr) << error;
        shell::HostApp first(shell::HostOptions{shell::Offer::Both, state.get()});
        ASSERT_TRUE(first.Nodes()[0].node->Write(35, {0x09, 0xC4}));
        // Put makes a live value stay at what it was given, which is what IsHeld reports below.
        // That hold is part of the running node and is not written to the file.
        ASSERT_EQ(first.Nodes()[0].node->Put(52, {0x01, 0x02}), sim::SimNode::PutResult::Ok);
        ASSERT_TRUE(first.Nodes()[0].node->Write(4, {0x07, 0xD0, 1, 1, 0, 0, 0}));
    }
    auto state = sim::StateStore::Open((dir / "state.db").string(), error);
    ASSERT_NE(state, nullptr) << error;
    shell::HostApp second(shell::HostOptions{shell::Offer::Both, state.get()});
    // Read from the second node, whose value can only have come from the file: 09 C4 is what the
    // first run wrote, not the factory value 08 98.
    EXPECT_EQ(*second.Nodes()[0].node->Read(35), (sim::Bytes{0x09, 0xC4}));
    EXPECT_FALSE(second.Nodes()[0].node->IsHeld(52));
    EXPECT_EQ(state->Load("RX4 Room 101", error)->count(4), 0u) << "the time-set record is not a setting";

    // The temporary stream is destroyed at the end of this statement, so the bytes are on file
    // before Open reads them. They form no database, and Open must return null with an error that
    // names the file.
    std::ofstream(dir / "bad.db") << std::string(2048, 'z');
    EXPECT_EQ(sim::StateStore::Open((dir / "bad.db").string(), error), nullptr);
    EXPECT_NE(error.find((dir / "bad.db").string()), std::string::npos) << error;
}

TEST_F(HostTest, AReadThatFailsIsAnErrorNeverFactorySettingsOrAShortAnswer) {
    const std::string file = (dir / "state.db").string(), auditFile = (dir / "audit.db").string();
    std::string error;
    {
        // Fills both files and closes them again. The setting is saved under the node's name
        // directly in the store, so no host is needed for this step.
        auto state = sim::StateStore::Open(file, error);
        ASSERT_NE(state, nullptr) << error;
        ASSERT_TRUE(state->Save("RX4 Room 101", 35, {0x09, 0xC4}));
        auto audit = shell::AuditLog::Open(auditFile, error);
        ASSERT_NE(audit, nullptr) << error;
        audit->Add({0, 0, 1, "api", "write", 35, 2, 0, {0x09, 0xC4}, std::nullopt});
    }
    // Sound when opened; then a page of the kept values goes bad under the running host.
    auto state = sim::StateStore::Open(file, error);
    // Both files are opened while they are sound and damaged only afterwards, so the errors below
    // come from reading the rows and not from Open.
    ASSERT_NE(state, nullptr) << error;
    auto audit = shell::AuditLog::Open(auditFile, error);
    ASSERT_NE(audit, nullptr) << error;
    ASSERT_TRUE(DamageTable(file, "setting"));
    ASSERT_TRUE(DamageTable(auditFile, "audit"));

    // Building the host does not fail outright. The problem is reported through StartError, and
    // the node list stays empty.
    app = std::make_unique<shell::HostApp>(shell::HostOptions{shell::Offer::Both, state.get()});
    EXPECT_EQ(app->StartError(),
              "the state file " + file +
                  " cannot be read: database disk image is malformed\nNode 1 (\"RX4 Room "
                  "101\") cannot be given the settings it kept, and does not run on factory "
                  "settings instead. Restore the file from a backup, or check the disk.");
    EXPECT_TRUE(app->Nodes().empty()) << "no node runs on factory settings";

    // Cleared so that the text compared below is sure to come from Query. An empty result alone
    // would look like a log without entries; the error tells the two apart.
    error.clear();
    EXPECT_TRUE(audit->Query({}, error).empty());
    EXPECT_EQ(error, "the audit log " + auditFile + " cannot be read: database disk image is malformed");
}

// On Linux an open file outlives its name: after a delete or a rename over it, writes through the
// old handle still succeed, into a file that no later start will find. The stores have to notice
// this and refuse instead.
TEST_F(HostTest, AFileDeletedOrReplacedWhileTheHostRunsTakesNoMoreWrites) {
    const struct {
        const char* way;
        std::function<void(const std::filesystem::path&)> apply;
    } cases[] = {
        {"deleted", [](const std::filesystem::path& f) { std::filesystem::remove(f); }},
        {"replaced",
         [](const std::filesystem::path& f) {
             // The copy has the same content and the rename gives it the original's path, so
             // neither a missing path nor different bytes give the change away. What differs is
             // the file itself.
             std::filesystem::copy_file(f, f.string() + ".copy");
             std::filesystem::rename(f.string() + ".copy", f);
         }},
    };
    for (const auto& c : cases) {
        // Each way gets a folder of its own, so the second round starts from new files and not
        // from what the first left behind.
        const std::filesystem::path folder = dir / c.way;
        std::filesystem::create_directories(folder);
        const std::string file = (folder / "state.db").string();
        std::string error;
        auto state = sim::StateStore::Open(file, error);
        ASSERT_NE(state, nullptr) << error;
        auto audit = shell::AuditLog::Open((folder / "audit.db").string(), error);
        ASSERT_NE(audit, nullptr) << error;
        auto trends = shell::TrendStore::Open((folder / "trends.db").string(), error);
        ASSERT_NE(trends, nullptr) << error;
        app = std::make_unique<shell::HostApp>(
            shell::HostOptions{shell::Offer::Both, state.get(), {}, audit.get()});
        const std::uint8_t value[] = {0x0A, 0x28};
        // A write that succeeds first shows that the host was in order, so the failures below are
        // due to the change to the files. It also gives the audit log something to keep.
        ASSERT_EQ(app->Nodes()[0].link->WriteNv(35, value, 2), 0);
        const std::size_t entries = audit->Query({}, error).size();

        for (const char* f : {"state.db", "audit.db", "trends.db"}) c.apply(folder / f);
        const std::string why = "the state file " + file + " was " + c.way + " while rx4host ran";
        // The return code says just that the write failed; the reason is kept by the channel, as
        // the next check shows.
        EXPECT_EQ(app->Nodes()[0].link->WriteNv(21, value, 2), shell::NodeLink::kFailed) << c.way;
        EXPECT_EQ(app->Nodes()[0].channel->GetLastWrite()->why, why) << "the page shows it";
        const web::HttpResult put = Api("PUT", "/api/nodes/1/nv/36", R"({"hex":"0102"})");
        // A lost state file answers 500, unlike a full disk, which another test expects to answer
        // 507.
        EXPECT_EQ(put.status, 500) << c.way;
        EXPECT_EQ(json::parse(put.body)["error"], "NV 36 was not written: " + why);
        EXPECT_EQ(*app->Nodes()[0].node->Read(21), (sim::Bytes{0x00, 0x00})) << "the node keeps what it had";
        // The log is read by its path: a deleted one cannot be read, a replaced one holds what it held.
        error.clear();
        // The count is compared only for the replaced file. For the deleted one it is error that
        // matters, which is why it was cleared just before.
        const std::size_t after = audit->Query({}, error).size();
        if (std::string_view(c.way) == "deleted") {
            EXPECT_NE(error, "") << "a log that is gone is not read as empty";
            EXPECT_FALSE(std::filesystem::exists(folder / "audit.db")) << "nor made again";
        } else {
            // The replacement was copied with the entries counted earlier, so an equal count means
            // that the two failed writes added nothing to it.
            EXPECT_EQ(after, entries) << c.way << ": no entries into the lost audit log";
        }
        // The trend store is not attached to the host, so it is asked directly. It refuses the row
        // as the others do, and then reports none.
        EXPECT_FALSE(trends->Add({shell::TrendRow{1, 1000, {}}}, 1000)) << c.way;
        EXPECT_EQ(trends->Rows(), 0) << c.way;
        // The host holds plain pointers to state and audit, which are destroyed at the end of this
        // round, so it has to go before them.
        app.reset();
    }
}

// An open sheet reads the NVs its tabs show, several a second, for as long as it stays open. Those reads
// are bounded on their own: however many there are, every write, whoever made it, stays until the log's
// bound for writes pushes it out.
TEST_F(HostTest, ThePlugInsReadsNeverPushOutAWrite) {
    std::string error;
    // The 2 is the bound for entries other than the plug-in's and the sampling reads; the read
    // bounds keep their defaults.
    auto audit = shell::AuditLog::Open((dir / "audit.db").string(), error, 2);
    ASSERT_NE(audit, nullptr) << error;
    app = std::make_unique<shell::HostApp>(shell::HostOptions{shell::Offer::Both, nullptr, {}, audit.get()});
    shell::NodeLink& link = *app->Nodes()[0].link;
    // An empty field in the query sets no filter, except that an empty who leaves the plug-in's
    // reads out. The limit of 1000 is above the number of entries made here, so the counts are not
    // cut short by it.
    const auto entries = [&](const char* who, const char* op = "") {
        shell::AuditQuery q;
        q.who = who;
        q.op = op;
        q.limit = 1000;
        std::string why;
        const auto found = audit->Query(q, why);
        EXPECT_EQ(why, "");
        return found;
    };
    const std::uint8_t value[] = {0x09, 0x60};
    ASSERT_EQ(link.WriteNv(35, value, 2), 0);
    std::uint8_t read[31];
    // With one common bound of 2, the second of these reads would already have pushed the write
    // out.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(link.ReadNv(35, read, sizeof read), 0);

    const auto writes = entries("plug-in", "write");
    ASSERT_EQ(writes.size(), 1u) << "the plug-in's reads pushed its write out";
    EXPECT_EQ(writes[0].bytes, (sim::Bytes{0x09, 0x60}));
    EXPECT_GE(entries("plug-in", "read").size(), 100u) << "the reads are kept too, apart";
    EXPECT_EQ(entries("").size(), 1u) << "the log leaves the plug-in's reads out unless asked for them";
    // At least 100 reads and the one write make 101.
    EXPECT_GE(entries("all").size(), 101u);

    // Two more writes, one of them another's: the bound for writes pushes out the oldest.
    audit->Add({0, 0, 1, "api", "write", 36, 2, 0, {0x00, 0x96}, std::nullopt});
    // This is the third entry against a bound of 2: the write of 09 60 goes, while the api entry
    // and this one stay. Query lists the newest first, so this one is kept[0].
    ASSERT_EQ(link.WriteNv(35, value, 2), 0);
    const auto kept = entries("");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].who, "api");
    EXPECT_EQ(kept[0].who, "plug-in");
    EXPECT_GE(entries("plug-in", "read").size(), 100u);
}

// The host's sampling reads, the plug-in's reads and all the other entries are each bounded by a count of
// their own, whether they come one by one or in batches.
TEST_F(HostTest, EachKindOfAuditEntryHasABoundOfItsOwn) {
    std::string error;
    // The bounds are 3 for entries in general, 4 for sampling reads and 5 for the plug-in's reads.
    // They differ so that a mix-up would change the counts below.
    auto audit = shell::AuditLog::Open((dir / "audit.db").string(), error, 3, 4, 5);
    ASSERT_NE(audit, nullptr) << error;
    // Who and op together decide the bound: the plug-in's write and the api's read both count as
    // general entries, though each shares one field with a separately bounded kind.
    const std::pair<const char*, const char*> kinds[] = {{"plug-in", "read"},
                                                         {"sampling", "read"},
                                                         {"plug-in", "write"},
                                                         {"api", "read"},
                                                         {"restore", "write"}};
    // The round number is stored as the NV index, so the kept entries show which round they come
    // from. Even rounds go in as one batch, odd ones entry by entry, and both paths must trim
    // alike.
    for (int i = 0; i < 10; ++i) {
        std::vector<shell::AuditEntry> batch;
        for (const auto& [who, op] : kinds)
            batch.push_back({0, 0, 1, who, op, i, 2, 0, {0x00, 0x01}, std::nullopt});
        if (i % 2 == 0) {
            ASSERT_TRUE(audit->AddBatch(batch));
        } else {
            for (shell::AuditEntry& e : batch) audit->Add(std::move(e));
        }
    }
    shell::AuditQuery all;
    all.who = "all";
    std::vector<std::string> kept;
    for (const shell::AuditEntry& e : audit->Query(all, error))
        kept.push_back(e.who + " " + e.op + " " + std::to_string(e.nv));
    EXPECT_EQ(error, "");
    // Newest first. Round 9 alone fills the general bound of 3 with its restore, api and plug-in
    // write entries. Sampling reads reach back four rounds, to 6, and plug-in reads five, to 5.
    EXPECT_EQ(kept, (std::vector<std::string>{"restore write 9", "api read 9", "plug-in write 9",
                                              "sampling read 9", "plug-in read 9", "sampling read 8",
                                              "plug-in read 8", "sampling read 7", "plug-in read 7",
                                              "sampling read 6", "plug-in read 6", "plug-in read 5"}));
}

// The rows run in order against one host and build on each other. Setting NV 52 holds it, so the
// first DELETE releases it and the second answers 409. The faults set early on survive the
// rejected PUTs and are cleared by "{}". The log is still empty near the end because the API's
// reads and writes do not pass through the link that records the plug-in's calls.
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
        // Parsing throws on a body that is not JSON, so failures have to answer in JSON too.
        // Comparing parsed values leaves key order and spacing free.
        const json answer = json::parse(r.body);
        if (c.answer != nullptr) {
            EXPECT_EQ(answer, json::parse(c.answer)) << c.method << " " << c.path;
        } else if (c.status >= 400) {
            EXPECT_TRUE(answer.contains("error")) << c.method << " " << c.path;
        }
    }
}

// The inputs range from text that is no JSON, through missing or wrongly typed fields, to
// well-formed requests for a window, box or node that does not exist.
TEST_F(HostTest, TheWebViewAnswersBadInputWithAnErrorAndChangesNothing) {
    App();
    std::vector<json> sent;
    web::WebView view(
        *app, [&](web::ClientId, std::string text, std::string) { sent.push_back(json::parse(text)); });
    // Connecting sends exactly one message, the snapshot, before the browser has asked for
    // anything.
    view.ClientConnected(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["type"], "snapshot");
    // The default of true means that a node without this field counts as having a plug-in; the
    // field matters when it says false.
    EXPECT_EQ(sent[0]["nodes"][0].value("plugIn", true), true);  // as the page reads it
    for (const char* bad : {"", "null", "{}", R"({"type":5})", R"({"type":"nope"})", R"({"type":"click"})",
                            R"({"type":"click","hwnd":"1"})", R"({"type":"click","hwnd":4294967295})",
                            R"({"type":"select","hwnd":1})", R"({"type":"tab","hwnd":1,"index":0})",
                            R"({"type":"answer","box":3})", R"({"type":"properties","node":9})",
                            R"({"type":"text","hwnd":1,"text":null})"}) {
        // Emptied before each input, so the count of 1 shows that the input got one answer,
        // neither silence nor an error followed by further messages.
        sent.clear();
        view.ClientMessage(1, bad);
        ASSERT_EQ(sent.size(), 1u) << bad;
        EXPECT_EQ(sent[0]["type"], "error") << bad;
        EXPECT_FALSE(sent[0]["message"].get<std::string>().empty());
    }
    // None of the rejected messages led to a call on the node, not even a read.
    EXPECT_TRUE(app->Nodes()[0].link->Log().empty());
}

namespace {
// A small tmpfs, unmounted again at the end of the test.
struct SmallDisk {
    explicit SmallDisk(const std::filesystem::path& p) : path(p) {
        std::filesystem::create_directories(path);
        // Mounting needs rights that the test run may lack. The result is kept in mounted so that
        // the test can skip itself, and 256k is small enough to fill at once.
        mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    ~SmallDisk() {
        // MNT_DETACH takes the mount out of the tree even if files on it are still open, as after
        // an assertion that left the test early. TearDown can then remove the folder.
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    // Writes a file until the disk is full.
    void Fill() const {
        std::ofstream fill(path / "fill", std::ios::binary);
        const std::string block(4096, 'x');
        // The flush pushes each block out to the disk, so the error surfaces on the block that no
        // longer fits; the stream then tests false and the loop ends.
        while (fill.write(block.data(), block.size()).flush()) {
        }
    }
    std::filesystem::path path;
    bool mounted = false;
};
}  // namespace

TEST_F(HostTest, OnAFullDiskAWriteFailsAndTheNodeKeepsWhatItHad) {
    // Declared before the store, so it is destroyed after it and the database is closed before the
    // disk is detached.
    const SmallDisk disk(dir / "disk");
    // errno still holds mount's reason, the last call made in the constructor.
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const std::string file = (disk.path / "state.db").string();
    std::string error;
    auto state = sim::StateStore::Open(file, error);
    ASSERT_NE(state, nullptr) << error;
    app = std::make_unique<shell::HostApp>(shell::HostOptions{shell::Offer::Both, state.get()});
    // This write is made while there is room, so the file and the node both hold 09 60 when the
    // disk fills up.
    ASSERT_EQ(Api("PUT", "/api/nodes/1/nv/35", R"({"hex":"0960"})").status, 200);

    disk.Fill();
    const std::uint8_t value[] = {0x0A, 0x28};
    EXPECT_EQ(app->Nodes()[0].link->WriteNv(35, value, 2), shell::NodeLink::kFailed);
    const web::HttpResult put = Api("PUT", "/api/nodes/1/nv/35", R"({"hex":"0A28"})");
    // 507 is HTTP's Insufficient Storage. A full disk gets this status of its own, while other
    // failures of the store answer 500.
    EXPECT_EQ(put.status, 507);
    EXPECT_EQ(json::parse(put.body)["error"], "NV 35 was not written: the state file " + file +
                                                  " cannot be written: database or disk is full");
    // The node gives the old value, not the one that could not be kept, so what it runs on and
    // what a restart would load stay the same.
    EXPECT_EQ(json::parse(Api("GET", "/api/nodes/1/nv/35").body)["hex"], "0960");

    // With room again, a restart finds the value the node kept, and writes are kept again.
    std::filesystem::remove(disk.path / "fill");
    // The host points to the store, so it must go before state is assigned a new one. It is built
    // again after that from the file alone.
    app.reset();
    state = sim::StateStore::Open(file, error);
    ASSERT_NE(state, nullptr) << error;
    app = std::make_unique<shell::HostApp>(shell::HostOptions{shell::Offer::Both, state.get()});
    EXPECT_EQ(json::parse(Api("GET", "/api/nodes/1/nv/35").body)["hex"], "0960");
    EXPECT_EQ(app->Nodes()[0].link->WriteNv(35, value, 2), 0);
    // Done here and not left to TearDown, which runs after state and disk are gone.
    app.reset();
}

TEST_F(HostTest, AWriteTheStoreCannotKeepFailsWithTheReason) {
    App();
    sim::SimNode& node = *app->Nodes()[0].node;
    // Stands in for a store whose write fails. Returning a failure makes the node reject the
    // value, and the text given here must reach the API's answer unchanged.
    node.OnStoredWrite([](int, const sim::Bytes&, sim::WriteRecord*) {
        return std::optional<sim::KeepFailure>(
            sim::KeepFailure{"the state file s.db cannot be written: disk I/O error"});
    });
    const std::uint8_t value[] = {0x0A, 0x28};
    // The plug-in's path gets a plain failure code, while the API call below gets the text as
    // well.
    EXPECT_EQ(app->Nodes()[0].link->WriteNv(35, value, 2), shell::NodeLink::kFailed);
    const web::HttpResult put = Api("PUT", "/api/nodes/1/nv/21", R"({"hex":"0102"})");
    EXPECT_EQ(put.status, 500);
    EXPECT_EQ(json::parse(put.body)["error"],
              "NV 21 was not written: the state file s.db cannot be written: disk I/O error");
    // 08 98 and 00 00 are the values the node had before the two writes, so neither was applied in
    // part or ahead of the store's answer.
    EXPECT_EQ(*node.Read(35), (sim::Bytes{0x08, 0x98}));
    EXPECT_EQ(*node.Read(21), (sim::Bytes{0x00, 0x00}));
    EXPECT_EQ(Api("PUT", "/api/nodes/1/nv/52", R"({"hex":"0102"})").status, 200)
        << "a held live value is not kept";
}

TEST(CallLog, NumbersItsCallsAndPagesFromAnyOne) {
    shell::CallLog log(5);
    // Eight calls go into a log with room for five. The index given is the same as the number the
    // log assigns, so the lists below can be read as call numbers: 4 to 8 remain.
    for (int i = 1; i <= 8; ++i) log.Add({i, 2, 0, shell::CallOp::Read, {}});
    // The three oldest were dropped; the rest keep their numbers.
    const struct {
        // Exclusive: after 5 with a limit of 1 gives call 6, and more is true because 7 and 8
        // follow. A number whose successors were dropped, such as 0, goes on at the oldest one
        // left, and one past the end gives an empty page.
        std::uint64_t after;
        std::size_t limit;
        std::uint64_t firstSeq;
        std::vector<int> indices;
        bool more;
    } cases[] = {
        {0, 3, 4, {4, 5, 6}, true}, {0, 10, 4, {4, 5, 6, 7, 8}, false},
        {5, 1, 6, {6}, true},       {6, 10, 7, {7, 8}, false},
        {8, 10, 0, {}, false},      {1000, 1, 0, {}, false},
    };
    for (const auto& c : cases) {
        const shell::CallLog::Page page = log.Read(c.after, c.limit);
        std::vector<int> indices;
        for (const shell::CallRecord& r : page.records) indices.push_back(r.index);
        EXPECT_EQ(indices, c.indices) << "after " << c.after;
        // An empty page has no first call, so its firstSeq is not checked.
        if (!indices.empty()) {
            EXPECT_EQ(page.firstSeq, c.firstSeq) << "after " << c.after;
        }
        EXPECT_EQ(page.more, c.more) << "after " << c.after;
    }
    // Clear returns how many calls it removed, which is the five still held and not the eight ever
    // added.
    EXPECT_EQ(log.Clear(), 5u);
    log.Add({9, 2, 0, shell::CallOp::Write, {}});
    EXPECT_EQ(log.Read(0, 10).firstSeq, 9u) << "numbering goes on after a clear";

    // Bytes longer than a record holds inline survive copies and moves.
    std::vector<std::uint8_t> bytes(200);
    // The values 0 to 199 fit in a byte without wrapping, so a lost or shifted part would show in
    // the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    shell::CallBytes longOne(bytes.data(), bytes.size()), shortOne(bytes.data(), 3);
    shell::CallBytes copy = longOne, moved = std::move(copy);
    // Two changes of size: a short value goes into an object that was moved from, and then the
    // long one replaces a short one. moved is also checked after being copied from, so the copy
    // must not take its bytes away.
    copy = shortOne;
    shortOne = moved;
    EXPECT_EQ(moved, bytes);
    EXPECT_EQ(shortOne, bytes);
    EXPECT_EQ(copy, (sim::Bytes{0, 1, 2}));
}

TEST_F(HostTest, TheLogIsReadInPagesAndAPlainReadKeepsItsShape) {
    App();
    shell::NodeLink& link = *app->Nodes()[0].link;
    // Building the host may already have logged calls. Clearing drops them but does not restart
    // the numbering, so the first number is worked out below and not taken as 1.
    link.ClearLog();
    std::uint8_t buffer[32];
    for (int i = 0; i < 2500; ++i) link.ReadNv(52, buffer, 32);
    char name[50];
    link.GetNodeName(name, 50);
    const auto Get = [&](const char* query) {
        return web::HandleApi(*app, "GET", "/api/nodes/1/log", "", query);
    };
    // An empty string means that the header is missing, which is how the last page is recognized.
    const auto NextAfter = [](const web::HttpResult& r) {
        for (const auto& [header, value] : r.headers) {
            if (header == "X-Next-After") return value;
        }
        return std::string();
    };

    // Without after= or limit=: the oldest 1000 calls, each as it always was, and where to go on.
    const web::HttpResult plain = Get("token=abc");
    // The query has an unrelated parameter, which must neither be rejected nor switch the answer
    // to the paged form.
    ASSERT_EQ(plain.status, 200) << plain.body;
    const json first = json::parse(plain.body);
    ASSERT_EQ(first.size(), web::kDefaultLogPage);
    // The whole object is compared, so an added key such as the seq of the paged form would fail
    // here.
    EXPECT_EQ(first[0], (json{{"op", "read"},
                              {"index", 52},
                              {"len", 32},
                              {"result", 0},
                              {"hex", shell::HexOf(*app->Nodes()[0].node->Read(52))}}));
    // The header names the last call on the page, so the first is that number minus the page size
    // plus 1: a page of 1000 ending at 1003 would start at 4.
    const std::uint64_t seq1 = std::stoull(NextAfter(plain)) - web::kDefaultLogPage + 1;

    // Paged: every call with its number, to the last one, which has no next page.
    std::vector<std::uint64_t> seqs;
    std::string after = "0";
    // With 700 a page, 2501 calls take four pages: three full ones and one of 401. The limit of
    // ten rounds ends the loop if the header failed to move on.
    for (int pages = 0; !after.empty() && pages < 10; ++pages) {
        const web::HttpResult r = Get(("after=" + after + "&limit=700").c_str());
        ASSERT_EQ(r.status, 200) << r.body;
        for (const json& e : json::parse(r.body)) seqs.push_back(e["seq"].get<std::uint64_t>());
        after = NextAfter(r);
        if (!after.empty()) {
            // The value can go straight back as after=, because it is the last number delivered
            // and after= is exclusive.
            EXPECT_EQ(after, std::to_string(seqs.back()));
        }
    }
    ASSERT_EQ(seqs.size(), 2501u);
    // Equal steps from seq1 show that no call is lost or repeated where two pages meet.
    for (std::size_t i = 0; i < seqs.size(); ++i) ASSERT_EQ(seqs[i], seq1 + i);
    // seqs[2499] is the last but one, so exactly one call is left: the name call, which came after
    // the 2500 reads.
    const json last = json::parse(Get(("limit=1&after=" + std::to_string(seqs[2499])).c_str()).body);
    EXPECT_EQ(last,
              json::parse(R"([{"op":"name","len":50,"result":0,"hex":"52583420526F6F6D20313031","seq":)" +
                          std::to_string(seq1 + 2500) + "}]"));

    // Covers a missing, signed, non-numeric, repeated or fractional number, one too large for 64
    // bits, limits of 0 and 10001, and a parameter without a value. None is quietly replaced by a
    // default.
    for (const char* bad : {"after=", "after=-1", "after=x", "after=1&after=2", "after=99999999999999999999",
                            "limit=0", "limit=10001", "limit=1.5", "limit=+5", "limit"}) {
        const web::HttpResult r = Get(bad);
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_TRUE(json::parse(r.body).contains("error")) << bad;
    }
    // The count is still 2500 reads and one name, so reading the log through the API added nothing
    // to it.
    EXPECT_EQ(Api("DELETE", "/api/nodes/1/log").body, R"({"cleared":2501})");
}

TEST_F(HostTest, TheLogIsAnsweredOffTheUiThreadWhileCallsGoOn) {
    App();
    // The logs are taken from the host once, up front; the reads below use this handle and do not
    // touch the host while the other thread works.
    const web::CallLogs logs = web::TakeCallLogs(*app);
    // Only a GET of a node's log is answered there; the rest belongs on the UI thread.
    for (const auto& [method, path] : std::vector<std::pair<const char*, const char*>>{
             {"DELETE", "/api/nodes/1/log"}, {"GET", "/api/nodes/2/log"}, {"GET", "/api/nodes/1/nv/52"}}) {
        // An empty result means "not mine", not an error. Even a log request for a node that does
        // not exist is passed on, so that the usual handler gives the answer.
        EXPECT_FALSE(web::ReadCallLog(logs, method, path, "")) << method << " " << path;
    }
    shell::NodeLink& link = *app->Nodes()[0].link;
    link.ClearLog();
    std::atomic<bool> done = false;
    std::thread calls([&] {
        std::uint8_t buffer[32];
        // Even rounds read NV 52, odd ones NV 10. Their lengths differ, so a record mixed from two
        // calls would be noticed.
        for (int i = 0; i < 20000; ++i) link.ReadNv(i % 2 ? 10 : 52, buffer, 32);
        done = true;
    });
    // Pages read meanwhile are whole: numbers in a row, each call complete.
    int pages = 0;
    // The second condition ensures that at least one page is read even if the other thread
    // finishes before the loop starts.
    while (!done || pages == 0) {
        const std::optional<web::HttpResult> r =
            web::ReadCallLog(logs, "GET", "/api/nodes/1/log", "limit=500");
        ASSERT_TRUE(r);
        const json page = json::parse(r->body);
        for (std::size_t i = 1; i < page.size(); ++i) {
            // Compared with the entry before it, starting from the second, so a page that is still
            // empty passes. A gap would mean that the log changed while the page was being
            // gathered.
            ASSERT_EQ(page[i]["seq"], page[i - 1]["seq"].get<std::uint64_t>() + 1);
            // NV 10 is 31 bytes and so 62 hex digits, NV 52 is 2 bytes and so 4.
            ASSERT_EQ(page[i]["hex"].get<std::string>().size(), page[i]["index"] == 10 ? 62u : 4u);
        }
        ++pages;
    }
    // Joined before the final count, so that the other thread has made its last call.
    calls.join();
    EXPECT_EQ(link.Log().size(), 20000u);
}
