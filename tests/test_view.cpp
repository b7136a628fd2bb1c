// The web view's protocol: one frame per UI task with only what changed, input acknowledged by its
// sequence number, and numbers out of range refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "registry/registry.h"
#include "shell/host_app.h"
#include "support/ui_fixture.h"
#include "web/view.h"

using nlohmann::json;

namespace {

class ViewTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("rx4-view-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        reg::SetStorePath((dir / "registry.db").string());
        app = std::make_unique<shell::HostApp>(shell::HostOptions{});
        view = std::make_unique<web::WebView>(*app, [this](web::ClientId, std::string text, std::string) {
            sent.push_back(json::parse(text));
        });
        ui::SetDisplay(view.get());
        view->ClientConnected(1);
        ui::Loop().RunPending();
        sent.clear();
    }
    void TearDown() override {
        for (ui::HWND h : ui::GetTopLevelWindows()) ui::DestroyWindowRec(h);
        ui::Loop().RunPending();
        ui::SetDisplay(&display);
        view.reset();
        app.reset();
        UiTest::TearDown();
        reg::SetStorePath("");
        std::filesystem::remove_all(dir);
    }
    // A dialog with an edit box, a hidden edit box and an option button, as the framework makes them.
    void MakeDialog() {
        ui::WindowRec d;
        d.kind = ui::WindowKind::Dialog;
        d.text = "Dialog";
        dialog = ui::CreateWindowRec(d);
        ui::WindowRec e;
        e.kind = ui::WindowKind::Edit;
        e.parent = dialog;
        e.id = 300;
        edit = ui::CreateWindowRec(e);
        e.id = 301;
        e.visible = false;
        hidden = ui::CreateWindowRec(e);
        ui::Loop().RunPending();
        sent.clear();
    }
    // Runs what the UI thread has to do and answers the frames sent meanwhile.
    std::vector<json> Frames() {
        ui::Loop().RunPending();
        std::vector<json> out;
        for (json& j : sent) {
            if (j.is_array()) out.push_back(std::move(j));
        }
        sent.clear();
        return out;
    }

    std::filesystem::path dir;
    std::unique_ptr<shell::HostApp> app;
    std::unique_ptr<web::WebView> view;
    std::vector<json> sent;
    ui::HWND dialog = 0, edit = 0, hidden = 0;
};

}  // namespace

TEST_F(ViewTest, OneTaskIsOneFrameOfWhatChanged) {
    MakeDialog();
    ui::Loop().Post([&] {
        for (const char* t : {"1", "12", "12.5"})
            ui::ModifyWindow(edit, [&](ui::WindowRec& r) { r.text = t; });
        ui::ModifyWindow(dialog, [&](ui::WindowRec& r) { r.text = "Renamed"; });
    });
    auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], json::parse(R"([{"hwnd":)" + std::to_string(edit) + R"(,"text":"12.5"},{"hwnd":)" +
                                     std::to_string(dialog) + R"(,"text":"Renamed"}])"));

    // Setting what is already there tells nobody anything.
    ui::Loop().Post([&] { ui::ModifyWindow(edit, [&](ui::WindowRec& r) { r.text = "12.5"; }); });
    EXPECT_TRUE(Frames().empty());

    // A window made and changed in one task is one whole record; one made and gone is nothing.
    ui::Loop().Post([&] {
        ui::WindowRec s;
        s.parent = dialog;
        s.text = "a";
        const ui::HWND label = ui::CreateWindowRec(s);
        // A string, not the literal: GCC 12 at -O3 takes assigning "b" for an overlapping copy.
        ui::ModifyWindow(label, [&](ui::WindowRec& r) { r.text = std::string("b"); });
        const ui::HWND brief = ui::CreateWindowRec(s);
        ui::DestroyWindowRec(brief);
    });
    frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), 1u);
    EXPECT_EQ(frames[0][0]["kind"], "static");
    EXPECT_EQ(frames[0][0]["text"], "b");

    // Closing a dialog is one word, however many windows it holds.
    ui::Loop().Post([&] { ui::DestroyWindowRec(dialog); });
    frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], json::parse(R"([{"gone":)" + std::to_string(dialog) + "}]"));
}

TEST_F(ViewTest, InputIsAcknowledgedWithTheModelsValueTakenOrRefused) {
    MakeDialog();
    view->ClientMessage(1, json{{"type", "text"}, {"hwnd", edit}, {"text", "17:00"}, {"seq", 7}}.dump());
    auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), 1u);
    EXPECT_EQ(frames[0][0]["ack"], 7);
    EXPECT_EQ(frames[0][0]["text"], "17:00");

    // Refused (the window was hidden meanwhile): the page gets its value back and an error it need
    // not show.
    view->ClientMessage(1, json{{"type", "text"}, {"hwnd", hidden}, {"text", "x"}, {"seq", 8}}.dump());
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back()["type"], "error");
    EXPECT_EQ(sent.back()["input"], true);
    frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][0]["ack"], 8);
    EXPECT_EQ(frames[0][0]["text"], "");
}

// A combo box's list dropped, stepped through, closed and clicked: each input acknowledged with the
// model's text and selection.
TEST_F(ViewTest, ComboBoxInputIsAcknowledgedWithItsTextAndSelection) {
    MakeDialog();
    ui::WindowRec c;
    c.kind = ui::WindowKind::ComboBox;
    c.parent = dialog;
    c.id = 302;
    c.items = {"OFF", "ON ", "Auto"};
    const ui::HWND combo = ui::CreateWindowRec(c);
    Frames();
    const struct {
        json message;
        std::string text;
        int sel;
    } steps[] = {
        {{{"type", "text"}, {"text", "on"}}, "on", -1},
        {{{"type", "drop"}, {"open", true}}, "ON ", 1},
        {{{"type", "step"}, {"step", 1}}, "Auto", 2},
        {{{"type", "drop"}, {"open", false}, {"accept", true}}, "Auto", 2},
        {{{"type", "step"}, {"step", -1}}, "ON ", 1},
        {{{"type", "select"}, {"index", 0}}, "OFF", 0},
    };
    int seq = 10;
    for (const auto& s : steps) {
        json message = s.message;
        message["hwnd"] = combo;
        message["seq"] = ++seq;
        view->ClientMessage(1, message.dump());
        const auto frames = Frames();
        ASSERT_EQ(frames.size(), 1u) << message;
        EXPECT_EQ(frames[0][0]["ack"], seq) << message;
        EXPECT_EQ(frames[0][0]["text"], s.text) << message;
        EXPECT_EQ(frames[0][0]["sel"], s.sel) << message;
    }
    for (const json& bad : {json{{"type", "drop"}, {"hwnd", combo}, {"open", 1}},
                            json{{"type", "drop"}, {"hwnd", combo}, {"open", false}},
                            json{{"type", "drop"}, {"hwnd", combo}, {"open", false}, {"accept", false}},
                            json{{"type", "step"}, {"hwnd", combo}, {"step", 2}},
                            json{{"type", "step"}, {"hwnd", edit}, {"step", 1}}}) {
        sent.clear();
        view->ClientMessage(1, bad.dump());
        ASSERT_FALSE(sent.empty()) << bad;
        EXPECT_EQ(sent.back()["type"], "error") << bad;
    }

    // The list that a page dropped closes when that page goes, not when another does.
    view->ClientMessage(1, json{{"type", "drop"}, {"hwnd", combo}, {"open", true}}.dump());
    view->ClientDisconnected(2);
    EXPECT_TRUE(ui::GetWindow(combo)->dropped);
    view->ClientDisconnected(1);
    EXPECT_FALSE(ui::GetWindow(combo)->dropped);
}

TEST_F(ViewTest, NumbersOutOfRangeAreRefused) {
    MakeDialog();
    for (const std::string bad :
         {R"({"type":"select","hwnd":1,"index":18446744073709551615})",
          R"({"type":"tab","hwnd":1,"index":2147483648})", R"({"type":"click","hwnd":18446744073709551615})",
          R"({"type":"text","hwnd":1,"text":"","seq":-1.5})"}) {
        sent.clear();
        view->ClientMessage(1, bad);
        ASSERT_EQ(sent.size(), 1u) << bad;
        EXPECT_EQ(sent[0]["type"], "error") << bad;
    }
    sent.clear();
    view->ClientMessage(1, R"({"type":"select","hwnd":1,"index":18446744073709551615})");
    EXPECT_NE(sent.at(0)["message"].get<std::string>().find("out of range"), std::string::npos);
}

// The page shows trends and a week for the nodes the host samples, and learns which they are from the node
// list rather than by program ID.
TEST_F(ViewTest, TheNodeListSaysWhichNodesHaveTrends) {
    shell::HostOptions options;
    options.site = {{"Room", sim::kRx4ProgramId, {}, {}}, {"Fan coil", "90 00 A2 11 04 0C 01 10", {}, {}}};
    shell::HostApp site(options);
    std::vector<json> got;
    web::WebView other(
        site, [&](web::ClientId, std::string text, std::string) { got.push_back(json::parse(text)); });
    other.ClientConnected(1);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0]["nodes"].size(), 2u);
    // As the page reads it: an entry without "trends" has them.
    EXPECT_EQ(got[0]["nodes"][0].value("trends", true), true);
    EXPECT_EQ(got[0]["nodes"][1].value("trends", true), false);
}

// A change to one node of a large site is that node's changed fields alone, read from the node the change
// marked: an unmarked change is not found, since the view never walks the site to look for one.
TEST_F(ViewTest, AChangedNodeSendsItsOwnEntryAndNothingElseIsRead) {
    shell::HostOptions options;
    for (int i = 0; i < 2000; ++i)
        options.site.push_back({"Room " + std::to_string(i + 1), sim::kRx4ProgramId, {}, {}});
    shell::HostApp site(options);
    std::vector<json> got;
    web::WebView other(
        site, [&](web::ClientId, std::string text, std::string) { got.push_back(json::parse(text)); });
    other.ClientConnected(1);
    got.clear();
    const auto frame = [&] {
        other.NodesChanged();
        other.Flush();
        std::vector<json> out = std::move(got);
        got.clear();
        return out;
    };
    EXPECT_TRUE(frame().empty()) << "nothing changed";

    site.FindNode(1500)->channel->Write("test", 35, {0x09, 0x60});
    site.FindNode(7)->channel->SetOffline(true);
    std::vector<json> out = frame();
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 2u);
    EXPECT_EQ(out[0][0]["node"].size(), 3u) << out[0][0];
    EXPECT_EQ(out[0][0]["node"]["id"], 1500);
    EXPECT_EQ(out[0][0]["node"]["lastWrite"]["nv"], 35);
    EXPECT_EQ(out[0][0]["node"]["lastWrite"]["ok"], true);
    EXPECT_EQ(out[0][0]["node"]["lastWrite"]["change"], "Alarm setpoint 22.0 → 24.0 °C");
    EXPECT_EQ(out[0][0]["node"]["writes"].size(), 1u);
    EXPECT_EQ(out[0][1], json::parse(R"({"node":{"id":7,"online":false}})"));
    EXPECT_TRUE(frame().empty()) << "told once";

    // A change nobody marked stays unseen until the node is marked; setting what is there marks nothing.
    site.FindNode(7)->channel->SetOffline(true);
    EXPECT_TRUE(frame().empty());
    shell::Channel& quiet = *site.FindNode(300)->channel;
    quiet.ReportChangesTo(nullptr);
    quiet.SetOffline(true);
    EXPECT_TRUE(frame().empty());
    site.Changes().Mark(300);
    out = frame();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], json::parse(R"([{"node":{"id":300,"online":false}}])"));

    // A clock reading that moved marks its node too.
    site.ClockOffsets().Update(42, {5, 0});
    out = frame();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], json::parse(R"([{"node":{"clock":{"offset":5,"pcOffset":0},"id":42}}])"));
}

// The snapshot holds each distinct picture once, and each node names its own by key.
TEST_F(ViewTest, PicturesGoOncePerDistinctPicture) {
    shell::HostOptions options;
    for (int i = 0; i < 5; ++i)
        options.site.push_back({"Room " + std::to_string(i + 1), sim::kRx4ProgramId, {}, {}});
    shell::HostApp site(options);
    const std::vector<std::string> drawn = {"data:image/png;base64,AA", "data:image/png;base64,AA", "",
                                            "data:image/png;base64,BB", "data:image/png;base64,AA"};
    for (std::size_t i = 0; i < drawn.size(); ++i) site.Nodes()[i].picture = drawn[i];
    std::vector<json> got;
    web::WebView other(
        site, [&](web::ClientId, std::string text, std::string) { got.push_back(json::parse(text)); });
    other.ClientConnected(1);
    ASSERT_EQ(got.size(), 1u);
    const json& pictures = got[0]["pictures"];
    ASSERT_EQ(pictures.size(), 2u) << pictures;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const std::string key = got[0]["nodes"][i]["picture"];
        if (drawn[i].empty())
            EXPECT_EQ(key, "") << i;
        else
            EXPECT_EQ(pictures.at(key), drawn[i]) << i;
    }
    EXPECT_EQ(got[0]["nodes"][0]["picture"], got[0]["nodes"][4]["picture"]);
    EXPECT_NE(got[0]["nodes"][0]["picture"], got[0]["nodes"][3]["picture"]);
}

// An option button is a tab stop while it is checked, as on Win32, where Tab comes to the checked button
// of a group: checking one sends its tab stop, unchecking it takes the tab stop away.
TEST_F(ViewTest, ACheckedOptionButtonIsATabStop) {
    MakeDialog();
    ui::HWND radio = 0;
    ui::Loop().Post([&] {
        ui::WindowRec w;
        w.kind = ui::WindowKind::RadioButton;
        w.parent = dialog;
        w.style = ui::BS_AUTORADIOBUTTON | ui::WS_GROUP;
        radio = ui::CreateWindowRec(w);
    });
    auto frames = Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0][0].contains("tabStop")) << frames[0].dump();
    const std::string hwnd = std::to_string(radio);
    for (const int check : {1, 0}) {
        ui::Loop().Post(
            [&] { ui::ModifyWindow(radio, [&](ui::WindowRec& r) { ui::SetButtonCheck(r, check); }); });
        frames = Frames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0][0]["tabStop"], check == 1) << frames[0].dump();
        EXPECT_EQ(frames[0][0]["check"], check) << frames[0].dump();
    }
}

// The page needs a control's tab stop, the start of its group and the default push button for the
// keyboard; a new window says only those that are set, and a change sends only what changed.
TEST_F(ViewTest, KeyboardStylesGoAsWhatTheyMeanAndOnlyWhenTheyDiffer) {
    MakeDialog();
    struct Case {
        ui::WindowKind kind;
        std::uint32_t style;
        json expected;  // the keyboard fields of the new window's entry
    } cases[] = {
        {ui::WindowKind::Edit, ui::WS_TABSTOP, {{"tabStop", true}}},
        // An automatic option button is no default push button, though its type's low bit is set.
        {ui::WindowKind::RadioButton, ui::BS_AUTORADIOBUTTON | ui::WS_GROUP, {{"group", true}}},
        {ui::WindowKind::PushButton,
         ui::BS_DEFPUSHBUTTON | ui::WS_TABSTOP,
         {{"tabStop", true}, {"defButton", true}}},
        {ui::WindowKind::PushButton, ui::WS_TABSTOP, {{"tabStop", true}}},
        {ui::WindowKind::Static, 0, json::object()},
    };
    for (const Case& c : cases) {
        ui::HWND made = 0;
        ui::Loop().Post([&] {
            ui::WindowRec w;
            w.kind = c.kind;
            w.parent = dialog;
            w.style = c.style;
            made = ui::CreateWindowRec(w);
        });
        auto frames = Frames();
        ASSERT_EQ(frames.size(), 1u);
        json keys = json::object();
        for (const char* k : {"tabStop", "group", "defButton"}) {
            if (frames[0][0].contains(k)) keys[k] = frames[0][0][k];
        }
        EXPECT_EQ(keys, c.expected) << frames[0].dump();
        ui::Loop().Post(
            [&] { ui::ModifyWindow(made, [&](ui::WindowRec& r) { r.style &= ~ui::WS_TABSTOP; }); });
        frames = Frames();
        if (c.style & ui::WS_TABSTOP) {
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0],
                      json::parse(R"([{"hwnd":)" + std::to_string(made) + R"(,"tabStop":false}])"));
        } else {
            EXPECT_TRUE(frames.empty());
        }
    }
}

// A browser that connects after a node changed is sent the node as it is now, and the snapshot is JSON
// that holds every node once. An entry leaves out the fields at their defaults, and a node that comes back
// to one is told so, since the page keeps what it was told last.
TEST_F(ViewTest, ASnapshotAfterAChangeHoldsTheNodeAsItIsNow) {
    shell::HostOptions options;
    for (int i = 0; i < 3; ++i)
        options.site.push_back({"Room " + std::to_string(i + 1), sim::kRx4ProgramId, {}, {}});
    shell::HostApp site(options);
    std::vector<json> got;
    web::WebView other(
        site, [&](web::ClientId, std::string text, std::string) { got.push_back(json::parse(text)); });
    const auto snapshot = [&](web::ClientId client) {
        got.clear();
        other.ClientConnected(client);
        return got.at(0);
    };
    EXPECT_EQ(snapshot(1)["nodes"].size(), 3u);
    const json entry = snapshot(2)["nodes"][1];
    for (const char* atDefault : {"online", "open", "trends"})
        EXPECT_FALSE(entry.contains(atDefault)) << entry;
    // What each connected browser is sent next.
    const auto frame = [&] {
        got.clear();
        other.NodesChanged();
        other.Flush();
        std::set<json> distinct(got.begin(), got.end());
        return std::vector<json>(distinct.begin(), distinct.end());
    };
    site.FindNode(2)->channel->SetOffline(true);
    EXPECT_EQ(frame(), std::vector<json>{json::parse(R"([{"node":{"id":2,"online":false}}])")});
    json now = snapshot(3);
    ASSERT_EQ(now["nodes"].size(), 3u);
    EXPECT_EQ(now["nodes"][1]["online"], false);
    EXPECT_EQ(now["type"], "snapshot");

    site.FindNode(2)->channel->SetOffline(false);
    EXPECT_EQ(frame(), std::vector<json>{json::parse(R"([{"node":{"id":2,"online":true}}])")});
    now = snapshot(4);
    EXPECT_FALSE(now["nodes"][1].contains("online")) << now["nodes"][1];
    EXPECT_EQ(now["nodes"][1].value("online", true), true);
    EXPECT_TRUE(frame().empty()) << "told once";
}
