// The commissioning report: what it says of each node against what the simulated nodes hold, the history
// it takes from the audit log, the node's clock, the last day's trend, and its CSV against its JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "clock/pcclock.h"
#include "shell/config.h"
#include "shell/decode.h"
#include "shell/hex.h"
#include "shell/host_app.h"
#include "shell/sampler.h"
#include "support/site_api_call.h"
#include "support/site_work.h"
#include "support/test_dir.h"
#include "web/site_api.h"

using nlohmann::json;

namespace {

struct ReportTest : ::testing::Test {
    void SetUp() override { dir = support::MakeTestDir("report"); }
    void TearDown() override {
        pcclock::SetSource({});
        std::filesystem::remove_all(dir);
    }
    // A host of the nodes of these program IDs, with an audit log and a trend file.
    void Host(const std::vector<std::string>& programIds) {
        std::string error;
        audit = shell::AuditLog::Open((dir / "audit.db").string(), error);
        ASSERT_NE(audit, nullptr) << error;
        trends = shell::TrendStore::Open((dir / "trends.db").string(), error);
        ASSERT_NE(trends, nullptr) << error;
        shell::HostOptions options;
        for (std::size_t i = 0; i < programIds.size(); ++i)
            options.site.push_back({"Room " + std::to_string(i + 1), programIds[i], {}, {}});
        options.audit = audit.get();
        options.trends = trends.get();
        options.sampleEvery = 0;
        options.workClock = &clock;
        app = std::make_unique<shell::HostApp>(options);
        api = std::make_unique<web::SiteApi>(*app, nullptr, executor);
    }
    web::HttpResult Call(const char* method, const std::string& target, const json& body = nullptr) {
        return test::CallSiteApi(*api, executor, method, target, body.is_null() ? "" : body.dump());
    }
    json CallJson(const char* method, const std::string& target, const json& body = nullptr) {
        const web::HttpResult r = Call(method, target, body);
        EXPECT_EQ(r.status, 200) << method << " " << target << ": " << r.body;
        return json::parse(r.body, nullptr, false);
    }
    sim::SimNode& Node(int id) { return *app->FindNode(id)->node; }

    std::filesystem::path dir;
    test::VirtualWorkClock clock;
    test::QueuedExecutor executor{clock};
    std::unique_ptr<shell::AuditLog> audit;
    std::unique_ptr<shell::TrendStore> trends;
    std::unique_ptr<shell::HostApp> app;
    std::unique_ptr<web::SiteApi> api;
};

// The fields of a CSV line, unquoted.
std::vector<std::string> CsvFields(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            out.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        rows.push_back(CsvFields(text.substr(at, end - at)));
        at = end + 2;
    }
    return rows;
}

const json* Setting(const json& node, int nv) {
    for (const json& s : node["settings"])
        if (s["nv"] == nv) return &s;
    return nullptr;
}

}  // namespace

TEST_F(ReportTest, EachFieldIsWhatTheNodeHoldsWithWhoWroteAndReadItBack) {
    Host({sim::kRx4ProgramId, sim::kRx4ProgramId});
    // Node 1 is restored from a changed backup (every stored NV written and read back), then its sheet
    // writes the deadband without reading it back, a write of the humidity offset fails, and the lux mode
    // changes on the node itself, behind the host's back.
    json backup = CallJson("GET", "/api/nodes/1/config");
    const std::map<int, std::string> changed = {
        {35, "0866"},  // alarm setpoint 21.5 °C
        {12, "0100"},  // calendar flag: Standby
        {15,
         "00"
         "00000000"
         "40200000" +
             std::string(44, '0')},  // Monday 8:00-16:00
        {10,
         "00"
         "C80100000001"
         "0258" +
             std::string(44, '0')},  // lux setpoint 600 lx
    };
    for (json& nv : backup["nvs"]) {
        if (auto it = changed.find(nv["index"].get<int>()); it != changed.end()) nv["hex"] = it->second;
    }
    ASSERT_TRUE(CallJson("PUT", "/api/nodes/1/config", backup)["success"].get<bool>());
    const std::uint8_t deadband[] = {0x00, 0x96};  // 1.5 °C
    ASSERT_EQ(app->FindNode(1)->link->WriteNv(36, deadband, 2), 0);
    EXPECT_FALSE(app->FindNode(1)->channel->Write("plug-in", 27, {0x00, 0x00}, true));
    Node(1).Restore(48, {0x01});

    const json report = CallJson("GET", "/api/report?nodes=1,2");
    ASSERT_EQ(report["nodes"].size(), 2u);
    const json& one = report["nodes"][0];
    EXPECT_EQ(one["node"], 1);
    EXPECT_EQ(one["name"], "Room 1");

    // Every setting of both nodes is what the node holds, field by field as the decoding table names it.
    for (const json& node : report["nodes"]) {
        std::vector<int> nvs;
        for (const json& s : node["settings"]) {
            const int nv = s["nv"].get<int>();
            nvs.push_back(nv);
            const sim::Bytes held = *Node(node["node"].get<int>()).Read(nv);
            EXPECT_EQ(s["hex"], shell::HexOf(held)) << "NV " << nv;
            const std::vector<shell::FieldValue> fields = shell::FieldsOfValue(nv, held);
            ASSERT_EQ(s["fields"].size(), fields.size()) << "NV " << nv;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                EXPECT_EQ(s["fields"][i]["name"], fields[i].name);
                EXPECT_EQ(s["fields"][i]["value"], fields[i].value);
                EXPECT_EQ(s["fields"][i]["hex"], fields[i].hex);
            }
        }
        EXPECT_EQ(nvs, shell::StoredNvs());
    }

    // The settings changed, in the tabs' words and in the report's sections.
    const struct {
        int nv;
        const char *field, *section, *value, *hex;
    } fields[] = {
        {35, "Alarm setpoint", "Temperature and humidity", "21.5 °C", "0866"},
        {36, "Alarm deadband", "Temperature and humidity", "1.5 °C", "0096"},
        {15, "Monday, Period 1 start", "Calendar 1", "8:00", "20"},
        {15, "Monday, Period 1 stop", "Calendar 1", "16:00", "40"},
        {15, "Tuesday, Period 1 start", "Calendar 1", "0:00", "00"},
        {12, "Set (tilkoblet), Calender", "Alarm flags", "Standby", "01"},
        {12, "UnSet (frakoblet), Calender", "Alarm flags", "UnOccup", "00"},
        {10, "Lux setpoint", "Lux", "600 lx", "0258"},
        {10, "Time Lux OK", "Lux", "0.0 s", "0000"},
        {10, "Input 6, Enable value", "Output actions", "100.0 %", "C8"},
        {10, "Input 6, Enable occupancy", "Output actions", "Occupancy", "00"},
        {48, "Lux mode", "Lux", "Output is activated on lux level under lux setpoint", "01"},
    };
    for (const auto& f : fields) {
        const json* s = Setting(one, f.nv);
        ASSERT_NE(s, nullptr) << f.nv;
        const auto it = std::find_if((*s)["fields"].begin(), (*s)["fields"].end(),
                                     [&](const json& x) { return x["name"] == f.field; });
        ASSERT_NE(it, (*s)["fields"].end()) << f.field;
        EXPECT_EQ((*it)["section"], f.section) << f.field;
        EXPECT_EQ((*it)["value"], f.value) << f.field;
        EXPECT_EQ((*it)["hex"], f.hex) << f.field;
    }

    // Who last wrote each, whether a read since found the value again, and whether the node still holds it.
    const struct {
        int node, nv;
        const char* writtenBy;  // null: no write
        bool ok;
        const char* verifiedBy;  // null: none
        json holds;
    } history[] = {
        {1, 35, "restore", true, "restore", true},
        {1, 36, "plug-in", true, nullptr, true},      // the sheet's write, not read back
        {1, 27, "plug-in", false, nullptr, nullptr},  // the last write failed: nothing landed to hold
        {1, 48, "restore", true, "restore", false},   // changed on the node since
        {2, 35, nullptr, false, nullptr, nullptr},
    };
    for (const auto& h : history) {
        const json* s = Setting(report["nodes"][h.node - 1], h.nv);
        ASSERT_NE(s, nullptr);
        SCOPED_TRACE("node " + std::to_string(h.node) + " NV " + std::to_string(h.nv));
        if (h.writtenBy == nullptr) {
            EXPECT_TRUE((*s)["written"].is_null()) << *s;
        } else {
            EXPECT_EQ((*s)["written"]["who"], h.writtenBy);
            EXPECT_EQ((*s)["written"]["ok"], h.ok);
        }
        if (h.verifiedBy == nullptr)
            EXPECT_TRUE((*s)["verified"].is_null()) << *s;
        else
            EXPECT_EQ((*s)["verified"]["who"], h.verifiedBy);
        EXPECT_EQ((*s)["holds"], h.holds);
    }

    // The report's own reads find the values again: the next one has the sheet's write read back.
    const json again = CallJson("GET", "/api/report?nodes=1");
    EXPECT_EQ((*Setting(again["nodes"][0], 36))["verified"]["who"], "report");

    // The week is the calendars' as the node runs them.
    const json& monday = one["week"]["calendars"][0]["days"][0];
    EXPECT_EQ(monday["day"], 1);
    EXPECT_EQ(monday["periods"][0]["bars"], json::parse("[[480,960]]"));
}

TEST_F(ReportTest, TheClockOffsetAndTheLastDayHourByHour) {
    Host({sim::kRx4ProgramId});
    // The PC clock stands still, so that the offset is the node's clock record against it.
    std::tm pc{};
    ASSERT_TRUE(pcclock::ParseDateTime("2026-06-01 12:00:00", pc));
    pcclock::SetSource([pc] { return pc; });

    // Samples of the last day: three in one hour, one in the next, one older than a day (left out).
    const std::int64_t hour = shell::TrendRetention::kHour;
    const std::int64_t now = app->Clock().WallMillis();
    const std::int64_t base = (now - 5 * hour) - (now - 5 * hour) % hour;
    const auto row = [](std::int64_t time, std::int64_t temperature, std::int64_t lux) {
        shell::TrendRow r{1, time, {}};
        r.values[shell::kTemperature] = temperature;
        r.values[shell::kLux3] = lux;
        return r;
    };
    ASSERT_TRUE(
        trends->Add({row(base - 25 * hour, 9900, 1), row(base, 2000, 300), row(base + 600000, 2150, 310),
                     row(base + 1200000, 2060, 320), row(base + hour + 300000, 1990, 0)},
                    now));

    const json node = CallJson("GET", "/api/report?nodes=1")["nodes"][0];
    sim::Bytes record;
    ASSERT_TRUE(shell::ParseHex(node["clock"]["hex"].get<std::string>(), record));
    EXPECT_EQ(record, *Node(1).Read(13));
    EXPECT_EQ(node["clock"]["node"], shell::FieldsOfValue(13, record)[0].value);
    std::tm pcCopy = pc;
    EXPECT_EQ(node["clock"]["offset"], *shell::NodeClockSeconds(record) - timegm(&pcCopy));

    const json& series = node["trend"]["series"];
    ASSERT_EQ(series[0]["column"], "temperature");
    EXPECT_EQ(series[0]["hours"], json::parse(R"([
        {"from": )" + std::to_string(base) + R"(, "min": 20.0, "mean": 20.7, "max": 21.5, "samples": 3},
        {"from": )" + std::to_string(base + hour) +
                                              R"(, "min": 19.9, "mean": 19.9, "max": 19.9, "samples": 1}])"));
    ASSERT_EQ(series[3]["column"], "lux3");
    EXPECT_EQ(series[3]["hours"][0]["mean"], 310.0);
    EXPECT_EQ(series[1]["column"], "humidity");
    EXPECT_TRUE(series[1]["hours"].empty()) << "no humidity was sampled";
}

TEST_F(ReportTest, TheCsvHasTheRowsOfTheJson) {
    Host({sim::kRx4ProgramId, sim::kRx4ProgramId});
    // Both clocks stand still, a minute apart, so that the two answers tell one offset.
    std::tm pc{};
    ASSERT_TRUE(pcclock::ParseDateTime("2026-06-01 12:00:00", pc));
    pcclock::SetSource([pc] { return pc; });
    for (int id : {1, 2})
        ASSERT_EQ(Node(id).Put(13, {0x07, 0xEA, 6, 1, 12, 1, 0}), sim::SimNode::PutResult::Ok);
    ASSERT_TRUE(trends->Add({shell::TrendRow{2, app->Clock().WallMillis() - 1000, {2100}}},
                            app->Clock().WallMillis()));
    // A writer whose name a spreadsheet would take for a formula is written as text.
    ASSERT_TRUE(app->FindNode(1)->channel->Write("=cmd|' /C calc'!A0", 35, {0x08, 0x66}));
    const json report = CallJson("GET", "/api/report?nodes=1,2");
    const web::HttpResult csv = Call("GET", "/api/report?nodes=1,2&format=csv");
    ASSERT_EQ(csv.status, 200) << csv.body;
    EXPECT_EQ(csv.contentType, "text/csv; charset=utf-8");
    EXPECT_NE(csv.body.find(",\" =cmd|' /C calc'!A0\","), std::string::npos) << "the formula is guarded";
    const std::vector<std::vector<std::string>> rows = CsvRows(csv.body);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0][7], "written (UTC)");

    // Row by row: each field of each setting, the clock twice, each hour of each series; a text that
    // begins as a formula does begins with a blank.
    const auto text = [](const json& j) {
        const std::string s = j.get<std::string>();
        return !s.empty() && std::string_view("=+-@").find(s[0]) != std::string_view::npos ? " " + s : s;
    };
    std::vector<std::vector<std::string>> expected;
    for (const json& node : report["nodes"]) {
        const std::string id = std::to_string(node["node"].get<int>()), name = node["name"];
        for (const json& s : node["settings"]) {
            const std::string written = s["written"].is_null() ? "" : shell::IsoTime(s["written"]["time"]);
            const std::string by = s["written"].is_null() ? "" : text(s["written"]["who"]);
            for (const json& f : s["fields"])
                expected.push_back({id, name, f["section"], std::to_string(s["nv"].get<int>()), f["name"],
                                    text(f["value"]), f["hex"], written, by});
        }
        expected.push_back(
            {id, name, "Clock", "13", "Node clock", node["clock"]["node"], node["clock"]["hex"]});
        expected.push_back({id, name, "Clock", "13", "Offset against the PC clock", " +60 s", ""});
        for (const json& s : node["trend"]["series"]) {
            for (const json& h : s["hours"])
                expected.push_back(
                    {id, name, "Last day", "",
                     s["label"].get<std::string>() + ", hour from " + shell::IsoTime(h["from"])});
        }
    }
    ASSERT_EQ(rows.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(rows[i + 1].size(), 13u) << i;
        EXPECT_EQ(std::vector<std::string>(rows[i + 1].begin(), rows[i + 1].begin() + expected[i].size()),
                  expected[i])
            << "row " << i + 1;
    }
}

TEST_F(ReportTest, WhatCannotBeReportedIsRefusedAndSaysWhy) {
    Host({sim::kRx4ProgramId, "90 00 A2 11 04 0C 01 10", sim::kRx4ProgramId});
    app->FindNode(3)->channel->SetOffline(true);
    const struct {
        const char* query;
        int status;
        const char* error;
    } cases[] = {
        {"", 400, "a report takes the nodes it is of: ?nodes=ID,ID"},
        {"nodes=", 400, "\"nodes\" is a list of node ids, one comma apart: ?nodes=1,2"},
        {"nodes=1,", 400, "\"nodes\" is a list of node ids, one comma apart: ?nodes=1,2"},
        {"nodes=1;2", 404, "no node 1;2"},
        {"nodes=1,1", 400, "node 1 is named twice"},
        {"nodes=9", 404, "no node 9"},
        {"nodes=1&format=xml", 400, "\"format\" is csv or json"},
        {"nodes=1&node=2", 400, "unknown parameter \"node\"; use nodes, format"},
        {"nodes=1,2", 404, "node 2 (\"Room 2\") is not an RX4_2c: this host does not know its NVs"},
        {"nodes=3", 502, "NV 10 of node 3 could not be read: the node is offline"},
    };
    for (const auto& c : cases) {
        const web::HttpResult r = Call("GET", std::string("/api/report?") + c.query);
        EXPECT_EQ(r.status, c.status) << c.query << ": " << r.body;
        EXPECT_EQ(json::parse(r.body, nullptr, false).value("error", ""), c.error) << c.query;
    }
    EXPECT_EQ(Call("POST", "/api/report?nodes=1").status, 405);
}
