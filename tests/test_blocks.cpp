// The configuration blocks NV 10 and NV 11 through the output-action tabs and the "Lux" tab.
#include <gtest/gtest.h>

#include <algorithm>

#include "pages/config_block.h"
#include "support/page_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// Zero-based places of the pages in the property sheet, as OnTab and SelectTab take them. The Cal.
// 1 page is the one whose rows span both blocks: its period 1 lies in NV 10, the rest in NV 11.
constexpr int kInputTab = 5, kCal1Tab = 6, kCal2Tab = 7, kLuxTab = 8;

// A block whose every byte differs from the values the tests write.
Bytes Block(std::uint8_t seed) {
    // Byte i is seed + 3 * i, cut to eight bits, so neighbours differ and a field read one byte
    // off shows up. Block(0x10)[0] is 16; Block(0x20)[7] is 32 + 21 = 53, which a value field
    // shows as 26.5.
    Bytes b(31);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(seed + 3 * i);
    return b;
}

// One output action: the IDs of its six controls and where its six bytes start in NV 10 or 11.
// From offset the bytes are enable value, enable state, disable value, disable state, enable
// occupancy, disable occupancy, which is not the order of the members here.
struct Row {
    const char* name;
    int tab;
    int enableValue, disableValue, enableState, disableState, enableOccupancy, disableOccupancy;
    int nv;
    std::size_t offset;
};
// In NV 10 the rows leave two-byte gaps at 7, 15 and 23, which hold the lux fields; in NV 11 they
// follow each other from byte 1 to 30. Control IDs repeat between tabs (218 is in Input 8 and in
// Cal. 1 common), so an ID means something only together with its tab.
const Row kRows[] = {
    {"Input 6", kInputTab, 290, 293, 286, 283, 280, 281, 10, 1},
    {"Input 7", kInputTab, 212, 215, 282, 287, 284, 285, 10, 9},
    {"Input 8", kInputTab, 218, 221, 291, 292, 288, 289, 10, 17},
    {"Cal. 1 period 1", kCal1Tab, 206, 209, 321, 322, 304, 305, 10, 25},
    {"Cal. 1 period 2", kCal1Tab, 242, 245, 323, 324, 309, 307, 11, 7},
    {"Cal. 1 common", kCal1Tab, 218, 221, 325, 326, 306, 308, 11, 1},
    {"Cal. 2 period 1", kCal2Tab, 230, 233, 327, 328, 310, 311, 11, 13},
    {"Cal. 2 period 2", kCal2Tab, 266, 269, 329, 330, 312, 313, 11, 25},
    {"Cal. 2 common", kCal2Tab, 254, 257, 331, 332, 314, 315, 11, 19},
};

class ActionTabs : public PageTest {
  protected:
    // The two seeds differ by 16, so the blocks differ at every index and a page that mixes up NV
    // 10 and NV 11 is noticed.
    void SetUp() override {
        PageTest::SetUp();
        site.nvs[10] = Block(0x10);
        site.nvs[11] = Block(0x20);
    }
};

TEST_F(ActionTabs, EveryRowReadsAndWritesExactlyItsOwnSixBytes) {
    // Every action in a form that reads and writes back unchanged; byte 0 and the lux fields as they come.
    Bytes base[2] = {Block(0x10), Block(0x20)};
    // k makes the value bytes differ from row to row. Row 4 gets {8, 1, 12, 0xFF, 0, 0xFF}: states
    // 1 and 0xFF and occupancies 0 to 3 and 0xFF survive a read and a write. A state byte of 2
    // would come back as 0xFF and spoil the comparison of the rows that are not under test.
    std::uint8_t k = 0;
    for (const Row& r : kRows) {
        const Bytes action = {static_cast<std::uint8_t>(2 * k), 1,   static_cast<std::uint8_t>(3 * k), 0xFF,
                              static_cast<std::uint8_t>(k % 4), 0xFF};
        std::copy(action.begin(), action.end(),
                  base[r.nv - 10].begin() + static_cast<std::ptrdiff_t>(r.offset));
        ++k;
    }
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        // Both blocks start afresh for each row, since the row before has written to them.
        site.nvs[10] = base[0];
        site.nvs[11] = base[1];
        // Half units and item numbers: 101 shows as 50.5 and 7 as 3.5, state 1 and 0 select the
        // items of those numbers, and so do occupancy 2 and 3.
        const Bytes action = {101, 1, 7, 0, 2, 3};
        std::copy(action.begin(), action.end(),
                  site.nvs[r.nv].begin() + static_cast<std::ptrdiff_t>(r.offset));
        // Taken after the row's action is in place but before the page runs, so that all but the
        // six bytes patched below must come through the Write unchanged.
        Bytes expected[2] = {site.nvs[10], site.nvs[11]};
        // What the entries below must store: 10 * 2 = 20, the third state as 0xFF, 127.5 * 2 = 255
        // (the largest a byte holds), state 1, occupancy 0, and no selection as 0xFF.
        const Bytes written = {20, 0xFF, 255, 1, 0, 0xFF};
        std::copy(written.begin(), written.end(),
                  expected[r.nv - 10].begin() + static_cast<std::ptrdiff_t>(r.offset));
        OnTab(r.tab, [&] {
            EXPECT_EQ(Text(r.enableValue), "50.5");
            EXPECT_EQ(W(r.enableState).sel, 1);
            EXPECT_EQ(Text(r.disableValue), "3.5");
            EXPECT_EQ(W(r.disableState).sel, 0);
            EXPECT_EQ(W(r.enableOccupancy).sel, 2);
            EXPECT_EQ(W(r.disableOccupancy).sel, 3);
            Type(r.enableValue, "10");
            Select(r.enableState, 2);
            Type(r.disableValue, "127.5");
            Select(r.disableState, 1);
            Select(r.enableOccupancy, 0);
            Select(r.disableOccupancy, -1);
            Click(204);
            EXPECT_EQ(site.nvs[10], expected[0]) << "byte 0 and every other byte as the node held them";
            EXPECT_EQ(site.nvs[11], expected[1]);
            // The page reads back after a Write, so these selections come from the stored bytes:
            // 0xFF is the third item for a state but no item at all for an occupancy.
            EXPECT_EQ(W(r.enableState).sel, 2);
            EXPECT_EQ(W(r.disableOccupancy).sel, -1);
        });
    }
}

// A page fills itself with reads of 32 and precedes each write with a read of 31. Cal. 1 finishes
// the read and write of NV 10 before it turns to NV 11, and shows both again only after the last
// write.
TEST_F(ActionTabs, EachTabReadsAndWritesItsBlocksInOrder) {
    const struct {
        int tab;
        std::vector<std::string> open, write;
    } cases[] = {
        {kInputTab, {"read 10 32"}, {"read 10 31", "write 10 31", "read 10 32"}},
        {kCal1Tab,
         {"read 10 32", "read 11 32"},
         {"read 10 31", "write 10 31", "read 11 31", "write 11 31", "read 10 32", "read 11 32"}},
        {kCal2Tab, {"read 11 32"}, {"read 11 31", "write 11 31", "read 11 32"}},
    };
    for (const auto& c : cases) {
        OnTab(c.tab, [&] {
            // Calls() hands over the record and empties it, so each comparison sees just the calls
            // since the one before.
            EXPECT_EQ(Calls(), c.open);
            Click(204);
            EXPECT_EQ(Calls(), c.write);
            Click(203);
            EXPECT_EQ(Calls(), c.open);
        });
    }
}

TEST_F(ActionTabs, SwitchValuesStatesAndOccupancyConvertBothWays) {
    // A value is doubled, cut to a whole number and then to its low byte. 50.75 gives 101.5, so
    // 101, shown as 50.5; 150 gives 300, so 300 - 256 = 44, shown as 22.0; -5 gives -10, so 0xF6 =
    // 246, shown as 123.0. Text that is no number stores 0.
    const struct {
        const char* typed;
        std::uint8_t stored;
        const char* shown;
    } values[] = {
        {"50.3", 100, "50.0"}, {"50.75", 101, "50.5"}, {"150", 44, "22.0"},  {"-5", 0xF6, "123.0"},
        {"", 0, "0.0"},        {"33.3", 66, "33.0"},   {"200", 144, "72.0"}, {"x1", 0, "0.0"},
    };
    // Raw state and occupancy bytes: the selection shown and the byte a write stores back.
    const struct {
        // The same raw byte is tried as a state and as an occupancy. A 2 shows the third item in
        // both, but goes back as 0xFF for the state and as 2 for the occupancy; a 4 still shows
        // the third state, yet no occupancy, and goes back as 0xFF in both.
        std::uint8_t raw;
        int stateSel;
        std::uint8_t stateBack;
        int occupancySel;
        std::uint8_t occupancyBack;
    } raws[] = {
        {0, 0, 0, 0, 0},        {1, 1, 1, 1, 1},        {2, 2, 0xFF, 2, 2},        {3, 2, 0xFF, 3, 3},
        {4, 2, 0xFF, -1, 0xFF}, {5, 2, 0xFF, -1, 0xFF}, {0x80, 2, 0xFF, -1, 0xFF}, {0xFF, 2, 0xFF, -1, 0xFF},
    };
    OnTab(kInputTab, [&] {
        for (const auto& v : values) {
            Type(290, v.typed);
            Click(204);
            // Input 6 starts at byte 1, so byte 1 is its enable value, and bytes 2 and 5 below are
            // its enable state and enable occupancy.
            EXPECT_EQ(site.nvs[10][1], v.stored) << v.typed;
            EXPECT_EQ(Text(290), v.shown) << v.typed;
        }
        for (const auto& r : raws) {
            site.nvs[10][2] = r.raw;
            site.nvs[10][5] = r.raw;
            // The bytes were changed behind the page's back; without this read the Write below
            // would work from the old selections.
            Click(203);
            EXPECT_EQ(W(286).sel, r.stateSel) << int(r.raw);
            EXPECT_EQ(W(280).sel, r.occupancySel) << int(r.raw);
            Click(204);
            EXPECT_EQ(site.nvs[10][2], r.stateBack) << int(r.raw);
            EXPECT_EQ(site.nvs[10][5], r.occupancyBack) << int(r.raw);
        }
        // Typing into a combo box's closed edit field leaves it without a selection, even for an item's
        // whole text; a Write stores the item that the text names (in any case, blanks at either end
        // aside), and what no selection stores for text that names none.
        const struct {
            int id;
            const char* typed;
            // The index in NV 10 of the byte that the combo box stands for: 2 for control 286, 5
            // for control 280.
            std::size_t at;
            std::uint8_t stored;
        } typed[] = {
            {286, "OFF", 2, 0},      {286, "ON", 2, 1},          {286, "on ", 2, 1},
            {286, " Auto", 2, 0xFF}, {286, "O", 2, 0xFF},        {286, "xyz", 2, 0xFF},
            {286, "", 2, 0xFF},      {280, "unoccupancy", 5, 1}, {280, "Standby", 5, 3},
            {280, "Stand", 5, 0xFF}, {280, "Occupancy ", 5, 0},
        };
        for (const auto& t : typed) {
            // Both bytes start at 1, a valid item of either box. A stored 1 below still proves the
            // match by text, because a box without a selection whose text matches no item stores
            // 0xFF.
            site.nvs[10][t.at] = 1;
            site.nvs[10][t.at == 2 ? 5 : 2] = 1;
            Click(203);
            Type(t.id, t.typed);
            EXPECT_EQ(W(t.id).sel, -1) << t.typed;
            Click(204);
            EXPECT_EQ(site.nvs[10][t.at], t.stored) << t.typed;
        }
        // Some items end in a blank, which is why "ON" and "unoccupancy" above match only with
        // blanks at the ends set aside. The Cal. 2 page words the first two occupancies
        // differently, though their numbers are the same.
        EXPECT_EQ(W(286).items, (std::vector<std::string>{"OFF", "ON ", "Auto"}));
        EXPECT_EQ(W(281).items, (std::vector<std::string>{"Occupancy", "Unoccupancy ", "Bypass", "Standby"}));
    });
    OnTab(kCal2Tab, [&] {
        EXPECT_EQ(W(310).items, (std::vector<std::string>{"Occupied", "Unoccupied", "Bypass", "Standby"}));
    });
}

TEST_F(ActionTabs, AnUnreadableBlockIsNeitherShownNorWritten) {
    site.failReads = {10};
    OnTab(kCal1Tab, [&] {
        EXPECT_EQ(Text(206), "") << "period 1 lives in NV 10";
        EXPECT_EQ(W(321).sel, -1);
        // Byte 7 of NV 11 is 32 + 3 * 7 = 53, half of which is 26.5: the failed NV 10 does not
        // keep the other block from being shown.
        EXPECT_EQ(Text(242), "26.5");
        Type(206, "90");
        Type(242, "60");
        // Drops the calls made on opening, so that the list below starts at the Write.
        Calls();
        Click(204);
        // There is no "write 10 31": a block whose fresh read fails has no bytes to patch, so it
        // is skipped and the page goes on to NV 11.
        EXPECT_EQ(Calls(), (std::vector<std::string>{"read 10 31", "read 11 31", "write 11 31", "read 10 32",
                                                     "read 11 32"}));
        EXPECT_EQ(Text(206), "90") << "what the user typed stays until a read succeeds";
        EXPECT_EQ(Text(242), "60.0");
        EXPECT_EQ(site.nvs[10], Block(0x10));
    });
    site.failReads = {10, 11};
    OnTab(kInputTab, [&] {
        for (int id : {290, 212, 218, 293, 215, 221}) EXPECT_EQ(Text(id), "") << id;
        for (int id : {286, 283, 280, 281, 282, 287, 284, 285, 291, 292, 288, 289})
            EXPECT_EQ(W(id).sel, -1) << id;
        Calls();
        Click(204);
        // This page uses NV 10 alone, so a Write comes down to the failed read and the attempt to
        // show the block again.
        EXPECT_EQ(Calls(), (std::vector<std::string>{"read 10 31", "read 10 32"}));
    });
}

TEST_F(ActionTabs, AfterFailedReadsAWriteChangesOnlyWhatTheUserEntered) {
    // The tab opens while the node cannot be read, the node recovers, the user enters one field and
    // presses "Write": that field's bytes change, every other byte keeps what the node holds.
    struct Case {
        // One entry by the user, and the bytes it must change as pairs of index in the block and
        // value.
        std::string what;
        int tab, id;
        const char* typed;  // else the item chosen
        int item;
        int nv;
        std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
        int write;
    };
    std::vector<Case> cases;
    for (const Row& r : kRows) {
        const std::string row = r.name;
        const std::size_t o = r.offset;
        cases.push_back({row + " enable value", r.tab, r.enableValue, "10", 0, r.nv, {{o, 20}}, 204});
        // The field is already empty after the failed read, yet clearing it counts as an entry and
        // stores 0; a field left alone keeps the node's byte.
        cases.push_back(
            {row + " disable value cleared", r.tab, r.disableValue, "", 0, r.nv, {{o + 2, 0}}, 204});
        cases.push_back({row + " enable state", r.tab, r.enableState, nullptr, 1, r.nv, {{o + 1, 1}}, 204});
        cases.push_back(
            {row + " disable state typed", r.tab, r.disableState, "ON", 0, r.nv, {{o + 3, 1}}, 204});
        cases.push_back(
            {row + " enable occupancy", r.tab, r.enableOccupancy, nullptr, 3, r.nv, {{o + 4, 3}}, 204});
        // Choosing no item likewise counts as an entry, although the box had no selection before:
        // the byte becomes 0xFF.
        cases.push_back({row + " disable occupancy none",
                         r.tab,
                         r.disableOccupancy,
                         nullptr,
                         -1,
                         r.nv,
                         {{o + 5, 0xFF}},
                         204});
    }
    // Lux fields take two bytes, high byte first. The setpoint is in whole units, 500 = 0x01F4;
    // the times are in tenths, cut short, so 12.34 becomes 123 = 0x007B, and an empty field
    // becomes 0. This page writes with button 210.
    cases.push_back({"lux setpoint", kLuxTab, 312, "500", 0, 10, {{7, 0x01}, {8, 0xF4}}, 210});
    cases.push_back({"time lux ok", kLuxTab, 313, "12.34", 0, 10, {{15, 0x00}, {16, 0x7B}}, 210});
    cases.push_back({"time lux low cleared", kLuxTab, 314, "", 0, 10, {{23, 0x00}, {24, 0x00}}, 210});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        site.nvs[10] = Block(0x10);
        site.nvs[11] = Block(0x20);
        site.nvs[48] = {0x07};
        // The failure must be set before the tab opens, as that is when the page first reads; it
        // is lifted inside, once the page stands empty.
        site.failReads = {10, 11, 48};
        OnTab(c.tab, [&] {
            EXPECT_EQ(Text(c.id), "");
            site.failReads.clear();
            if (c.typed != nullptr) {
                Type(c.id, c.typed);
            } else {
                Select(c.id, c.item);
            }
            Calls();
            Click(c.write);
            const std::vector<std::string> calls = Calls();
            // Only the write of the block concerned is looked for, since the full list of calls
            // differs from tab to tab.
            EXPECT_NE(std::find(calls.begin(), calls.end(), "write " + std::to_string(c.nv) + " 31"),
                      calls.end());
        });
        // Built from the untouched blocks rather than from the node, so a stray change to a
        // neighbouring byte cannot slip into the expectation.
        Bytes expected[2] = {Block(0x10), Block(0x20)};
        for (const auto& [at, value] : c.bytes) expected[c.nv - 10][at] = value;
        EXPECT_EQ(site.nvs[10], expected[0]);
        EXPECT_EQ(site.nvs[11], expected[1]);
        EXPECT_EQ(site.nvs[48], Bytes{0x07}) << "a lux mode never seen is not written";
    }
}

TEST_F(ActionTabs, PagesSharingNv10NeverUndoEachOther) {
    OnTab(kInputTab, [&] {
        const ui::HWND sheet = Find(ui::WindowKind::Sheet);
        // Selecting each tab once makes every page hold its own, soon outdated, view of NV 10. A
        // page that wrote its whole view back would undo the others' bytes; each Write reads the
        // block anew and patches its own.
        ASSERT_EQ(ui::input::SelectTab(sheet, kCal1Tab), "");
        ASSERT_EQ(ui::input::SelectTab(sheet, kLuxTab), "");
        ASSERT_EQ(ui::input::SelectTab(sheet, kInputTab), "");
        // Every tab has read NV 10; now each changes its own bytes in turn.
        Type(290, "12");
        Click(204);
        ASSERT_EQ(ui::input::SelectTab(sheet, kCal1Tab), "");
        Type(206, "34");
        Click(204);
        ASSERT_EQ(ui::input::SelectTab(sheet, kLuxTab), "");
        Type(312, "777");
        Click(210);
        ASSERT_EQ(ui::input::SelectTab(sheet, kInputTab), "");
        Click(204);  // unchanged rows written again from what the node held when this tab last read
        // The three pages' changes side by side: 12 * 2 = 24, 34 * 2 = 68, and 777 = 0x0309 over
        // two bytes. Byte 0 belongs to no page.
        EXPECT_EQ(site.nvs[10][1], 24);
        EXPECT_EQ(site.nvs[10][25], 68);
        EXPECT_EQ(site.nvs[10][7], 0x03);
        EXPECT_EQ(site.nvs[10][8], 0x09);
        EXPECT_EQ(site.nvs[10][0], Block(0x10)[0]);
    });
}

// ---- lux ------------------------------------------------------------------------------------------

class LuxTab : public PageTest {
  protected:
    void SetUp() override {
        PageTest::SetUp();
        // Replaces the whole map, so NV 11 is absent here. The live values are two bytes each: NV
        // 51 is 0x012C = 300, NV 50 is 0x0064 = 100, and NV 49 shows its second byte, 1.
        site.nvs = {{10, Block(0x10)}, {48, {0}}, {49, {0xC8, 0x01}}, {50, {0x00, 0x64}}, {51, {0x01, 0x2C}}};
    }
};

TEST_F(LuxTab, OpeningShowsLiveValuesThenReadsTheSettings) {
    site.nvs[10][7] = 0x01, site.nvs[10][8] = 0xF4;    // 500 lx
    site.nvs[10][15] = 0x01, site.nvs[10][16] = 0x30;  // 30.4 s
    site.nvs[10][23] = 0x00, site.nvs[10][24] = 0x7E;  // 12.6 s
    OnTab(kLuxTab, [&] {
        EXPECT_EQ(Calls(), (std::vector<std::string>{"read 51 32", "read 50 32", "read 49 32", "read 48 32",
                                                     "read 10 32"}));
        // The times are rounded to whole seconds for display: 304 tenths show as 30, 126 tenths as
        // 13.
        const std::pair<int, const char*> shown[] = {{206, "300"}, {207, "100"}, {208, "1"},
                                                     {312, "500"}, {313, "30"},  {314, "13"}};
        for (const auto& [id, text] : shown) EXPECT_EQ(Text(id), text) << id;
        EXPECT_EQ(W(319).check, 1);
        EXPECT_EQ(W(320).check, 0);
    });
}

TEST_F(LuxTab, LiveValuesAndModeDecode) {
    // The lux value is unsigned, 0x8000 being 32768, while the output is the second byte alone,
    // read as signed: 0xFF is -1, 0x80 is -128, and {0x12, 0x00} is 0. Mode 0 checks button 319;
    // 1, 2 and 0xFF check 320.
    const struct {
        Bytes lux3, output;
        std::uint8_t mode;
        const char *luxShown, *outputShown;
        int calendarMode;
    } cases[] = {
        {{0x01, 0x2C}, {0x00, 0xFF}, 0, "300", "-1", 1},
        {{0xFF, 0xFF}, {0xC8, 0x01}, 1, "65535", "1", 0},
        {{0x00, 0x00}, {0x12, 0x00}, 2, "0", "0", 0},
        {{0x80, 0x00}, {0x00, 0x80}, 0xFF, "32768", "-128", 0},
    };
    OnTab(kLuxTab, [&] {
        for (const auto& c : cases) {
            site.nvs[51] = c.lux3;
            site.nvs[49] = c.output;
            site.nvs[48] = {c.mode};
            // Two steps are needed: the timer refreshes the live values but not the mode, which
            // button 209 reads again.
            Tick(2000);
            Click(209);
            EXPECT_EQ(Text(206), c.luxShown);
            EXPECT_EQ(Text(208), c.outputShown);
            EXPECT_EQ(W(319).check, c.calendarMode) << int(c.mode);
            EXPECT_EQ(W(320).check, 1 - c.calendarMode) << int(c.mode);
        }
    });
}

TEST_F(LuxTab, WriteSendsTheModeThenPatchesNv10AndReadsBack) {
    OnTab(kLuxTab, [&] {
        Click(320);
        EXPECT_EQ(W(319).check, 0) << "the two buttons are made exclusive by the page";
        Type(312, "70000");
        Type(313, "12.34");
        Type(314, "-1");
        Calls();
        Click(210);
        EXPECT_EQ(Calls(), (std::vector<std::string>{"write 48 1", "read 10 31", "write 10 31", "read 48 32",
                                                     "read 10 32"}));
        EXPECT_EQ(site.nvs[48], Bytes{1});
        Bytes expected = Block(0x10);
        // Entries out of range wrap to 16 bits: 70000 - 65536 = 4464 = 0x1170, and -1 is -10
        // tenths, 0xFFF6. Read back as unsigned, that is 65526 tenths, or 6552.6, hence the "6553"
        // below.
        expected[7] = 0x11, expected[8] = 0x70;
        expected[15] = 0x00, expected[16] = 0x7B;
        expected[23] = 0xFF, expected[24] = 0xF6;
        EXPECT_EQ(site.nvs[10], expected);
        EXPECT_EQ(Text(312), "4464");
        EXPECT_EQ(Text(313), "12");
        EXPECT_EQ(Text(314), "6553");
        EXPECT_EQ(W(320).check, 1);
        // 12.6 s shows as 13 and is written back as 13.0 s.
        site.nvs[10][15] = 0x00, site.nvs[10][16] = 0x7E;
        Click(209);
        EXPECT_EQ(Text(313), "13");
        Click(319);
        Click(210);
        EXPECT_EQ(site.nvs[10][16], 130);
        EXPECT_EQ(site.nvs[48], Bytes{0});
    });
}

TEST_F(LuxTab, AModeNeverSeenIsNotWritten) {
    site.failReads = {48};
    site.nvs[48] = {0x07};
    OnTab(kLuxTab, [&] {
        // Neither button is checked, because the mode could not be read.
        EXPECT_EQ(W(319).check + W(320).check, 0);
        Type(312, "250");
        Calls();
        Click(210);
        // No "write 48 1" comes first: with no mode read or chosen, there is nothing to send, and
        // the node keeps its 7.
        EXPECT_EQ(Calls(),
                  (std::vector<std::string>{"read 10 31", "write 10 31", "read 48 32", "read 10 32"}));
        EXPECT_EQ(site.nvs[48], Bytes{0x07});
        EXPECT_EQ(site.nvs[10][8], 250);
        // A failed read of NV 10 before the write skips only that block.
        Click(319);
        // This replaces the set, so NV 48 can be read again. The mode is written this time because
        // the user has just chosen it.
        site.failReads = {10};
        Calls();
        Click(210);
        EXPECT_EQ(Calls(),
                  (std::vector<std::string>{"write 48 1", "read 10 31", "read 48 32", "read 10 32"}));
        EXPECT_EQ(site.nvs[48], Bytes{0});
    });
}

TEST_F(LuxTab, TheRefreshSparesTheUsersEdits) {
    OnTab(kLuxTab, [&] {
        Type(312, "123");
        Type(313, "4");
        Click(320);
        site.nvs[51] = {0x00, 0x10};
        Calls();
        Tick(2000);
        // The timer reads the three live values and leaves NV 48 and NV 10 alone, which is what
        // keeps the user's unsaved entries and mode in place.
        EXPECT_EQ(Calls(), (std::vector<std::string>{"read 51 32", "read 50 32", "read 49 32"}));
        EXPECT_EQ(Text(206), "16");
        EXPECT_EQ(Text(312), "123");
        EXPECT_EQ(Text(313), "4");
        EXPECT_EQ(W(320).check, 1);
        site.failReads = {51};
        site.nvs[50] = {0x00, 0x11};
        Tick(2000);
        // A failed read leaves the last value standing, 16 here, and does not stop NV 50 from
        // moving on to 0x0011 = 17.
        EXPECT_EQ(Text(206), "16");
        EXPECT_EQ(Text(207), "17");
    });
}

}  // namespace
