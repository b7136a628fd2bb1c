// The "Temperature" and "Alarm" tabs against a node of fixed values.
#include <gtest/gtest.h>

#include <map>

#include "support/page_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// Drives the two tabs through their controls and checks the fields shown, the requests sent and
// the bytes the node ends up with. The node is site.nvs, a map from a number to raw bytes, and
// site.failReads names the entries whose reads fail. A test prepares the node, opens the tab with
// OnTab and then types, clicks or lets time pass with Tick. Calls returns the requests since it
// was last called, so a bare call discards those of the opening before the step under test.
constexpr int kTemperatureTab = 4;
constexpr int kAlarmTab = 9;

// Starts each test with a node that has a valid value for every field of the tab.
class TemperatureTab : public PageTest {
  protected:
    void SetUp() override {
        PageTest::SetUp();
        // Values are 16 bits, high byte first. Temperatures count hundredths: 0x08CA is 2250,
        // shown as 22.5. Entries 26, 27, 28 and 53 count 200 to the percent: 0x07D0 is 2000, shown
        // as 10.0, and 0xFF38 is -200, shown as -1.0.
        site.nvs = {{21, {0x00, 0x32}}, {26, {0x07, 0xD0}}, {27, {0x4E, 0x20}}, {28, {0xFF, 0x38}},
                    {35, {0x08, 0xCA}}, {36, {0x00, 0x64}}, {46, {0x00, 0x00}}, {47, {0x00, 0x01}},
                    {52, {0x08, 0x98}}, {53, {0x27, 0x10}}, {54, {0x03, 0xC5}}};
    }
};

TEST_F(TemperatureTab, OpeningReadsTheSettingsThenTheLiveValues) {
    OnTab(kTemperatureTab, [&] {
        // The first six are the settings and the last five the live values; the timer later
        // repeats only those five.
        EXPECT_EQ(Calls(), (std::vector<std::string>{"read 36 32", "read 21 32", "read 35 32", "read 26 32",
                                                     "read 27 32", "read 28 32", "read 52 32", "read 54 32",
                                                     "read 53 32", "read 46 32", "read 47 32"}));
        // One decimal is shown, rounded: entry 54 holds 0x03C5, which is 965 hundredths, and
        // appears as 9.7.
        const std::pair<int, const char*> shown[] = {
            {202, "0.5"},  {203, "22.5"}, {204, "1.0"}, {208, "10.0"}, {209, "100.0"}, {211, "-1.0"},
            {201, "22.0"}, {334, "50.0"}, {333, "9.7"}, {205, "On"},   {210, "Off"},
        };
        for (const auto& [id, text] : shown) EXPECT_EQ(Text(id), text) << id;
        // The live values are read-only, so a refresh cannot overwrite anything typed.
        for (int id : {201, 205, 210, 333, 334}) EXPECT_TRUE(W(id).style & ui::ES_READONLY) << id;
    });
}

TEST_F(TemperatureTab, DecodersKeepTheirThresholds) {
    // The point where a value turns negative depends on the kind of field. For entry 21, 10000
    // still shows as 100.0, while 10001 becomes 10001 - 65536 = -55535 hundredths, shown as
    // -555.4. For entry 26 the turn comes at 32767: (32767 - 65536) / 200 is -163.8. A raw 0xFFFF
    // is -1 in both and rounds to -0.0, sign included.
    const struct {
        int nv, field;
        Bytes raw;
        const char* shown;
    } cases[] = {
        {21, 202, {0xFF, 0x38}, "-2.0"},   {21, 202, {0x27, 0x10}, "100.0"},
        {21, 202, {0x27, 0x11}, "-555.4"}, {21, 202, {0x00, 0x00}, "0.0"},
        {21, 202, {0xFF, 0xFF}, "-0.0"},   {26, 208, {0x27, 0x10}, "50.0"},
        {26, 208, {0x7F, 0xFE}, "163.8"},  {26, 208, {0x7F, 0xFF}, "-163.8"},
        {26, 208, {0xFF, 0xFF}, "-0.0"},
    };
    OnTab(kTemperatureTab, [&] {
        for (const auto& c : cases) {
            site.nvs[c.nv] = c.raw;
            // Button 206 reads the settings again, which brings the changed bytes into the field.
            Click(206);
            EXPECT_EQ(Text(c.field), c.shown) << c.nv << " " << int(c.raw[0]) << " " << int(c.raw[1]);
        }
    });
}

TEST_F(TemperatureTab, AlarmStateIsTheSecondByte) {
    // Only a second byte of exactly 1 means On; 0x02 and 0xFF count as Off, and a first byte of
    // 0xC8 changes nothing.
    const std::pair<Bytes, const char*> cases[] = {
        {{0x00, 0x01}, "On"}, {{0xC8, 0x00}, "Off"}, {{0x00, 0xFF}, "Off"}, {{0xC8, 0x02}, "Off"}};
    OnTab(kTemperatureTab, [&] {
        for (const auto& [raw, shown] : cases) {
            site.nvs[47] = raw;
            site.nvs[46] = raw;
            Tick(2000);
            EXPECT_EQ(Text(205), shown);
            EXPECT_EQ(Text(210), shown);
        }
    });
}

TEST_F(TemperatureTab, WriteSendsSixSettingsInOrderThenReadsThemBack) {
    OnTab(kTemperatureTab, [&] {
        Type(208, "10.7");  // whole percent: 10 %
        Type(209, "abc");   // not a number: 0
        Type(211, "-2.5");  // -2 %
        Type(204, "150");   // 15000 wraps to 16 bits and reads back negative
        Type(202, "");      // empty: 0
        Type(203, "22.5");
        Calls();
        Click(207);
        // All writes go out before the first read, so the fields end up showing what the node
        // really holds.
        EXPECT_EQ(Calls(),
                  (std::vector<std::string>{"write 26 2", "write 27 2", "write 28 2", "write 36 2",
                                            "write 21 2", "write 35 2", "read 36 32", "read 21 32",
                                            "read 35 32", "read 26 32", "read 27 32", "read 28 32"}));
        // 10.7 is cut to 10 and sent as 10 * 200 = 2000. Likewise -2.5 becomes -2, and -400 is
        // 0xFE70.
        EXPECT_EQ(site.nvs[26], (Bytes{0x07, 0xD0}));
        EXPECT_EQ(site.nvs[27], (Bytes{0x00, 0x00}));
        EXPECT_EQ(site.nvs[28], (Bytes{0xFE, 0x70}));
        EXPECT_EQ(site.nvs[36], (Bytes{0x3A, 0x98}));
        EXPECT_EQ(site.nvs[21], (Bytes{0x00, 0x00}));
        EXPECT_EQ(site.nvs[35], (Bytes{0x08, 0xCA}));
        EXPECT_EQ(Text(208), "10.0");
        EXPECT_EQ(Text(211), "-2.0");
        // 15000 is above the temperature limit of 10000, so it reads back as 15000 - 65536 =
        // -50536 hundredths.
        EXPECT_EQ(Text(204), "-505.4");
        EXPECT_EQ(Text(203), "22.5");
        // Hundredths are truncated toward zero.
        Type(202, "-1.239");
        Click(207);
        // -1.239 gives -123, which is 0xFF85; rounding would have given -124, or 0xFF84.
        EXPECT_EQ(site.nvs[21], (Bytes{0xFF, 0x85}));
    });
}

TEST_F(TemperatureTab, AfterFailedReadsAWriteSendsOnlyWhatTheUserEntered) {
    // Kept to restore the node for each case and to compare the entries that must not change.
    const std::map<int, Bytes> node = site.nvs;
    const struct {
        const char* what;
        std::vector<std::pair<int, const char*>> typed;
        // Holds just the entries that may be written. Typing 30 gives 3000, or 0x0BB8. A field
        // that the user cleared counts as entered and sends 0, although it looks the same as one
        // whose read failed.
        std::map<int, Bytes> written;  // in the order the page writes
    } cases[] = {
        {"nothing typed", {}, {}},
        {"setpoint", {{203, "30"}}, {{35, {0x0B, 0xB8}}}},
        {"temperature offset", {{202, "-1"}}, {{21, {0xFF, 0x9C}}}},
        {"deadband cleared", {{204, ""}}, {{36, {0x00, 0x00}}}},
        {"minimum level", {{208, "20"}}, {{26, {0x0F, 0xA0}}}},
        {"maximum level not a number", {{209, "abc"}}, {{27, {0x00, 0x00}}}},
        {"sensor offset", {{211, "-2.5"}}, {{28, {0xFE, 0x70}}}},
        {"two, in the page's order", {{203, "30"}, {208, "20"}}, {{26, {0x0F, 0xA0}}, {35, {0x0B, 0xB8}}}},
    };
    constexpr int kWriteOrder[] = {26, 27, 28, 36, 21, 35};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        site.nvs = node;
        // The opening then leaves all six settings empty. The failures are lifted before the
        // click, so nothing but the page's own record of what was typed can hold a write back.
        site.failReads = {21, 26, 27, 28, 35, 36};
        OnTab(kTemperatureTab, [&] {
            for (int id : {202, 203, 204, 208, 209, 211}) EXPECT_EQ(Text(id), "") << id;
            site.failReads.clear();
            for (const auto& [id, text] : c.typed) Type(id, text);
            Calls();
            Click(207);
            std::vector<std::string> expected;
            for (int nv : kWriteOrder) {
                if (c.written.count(nv)) expected.push_back("write " + std::to_string(nv) + " 2");
            }
            // All six settings are read back even when nothing was written.
            for (const char* read :
                 {"read 36 32", "read 21 32", "read 35 32", "read 26 32", "read 27 32", "read 28 32"})
                expected.push_back(read);
            EXPECT_EQ(Calls(), expected);
        });
        for (const int nv : kWriteOrder) {
            const auto it = c.written.find(nv);
            // An untouched empty field must not go out as 0, which would wipe a setting the user
            // never saw.
            EXPECT_EQ(site.nvs[nv], it != c.written.end() ? it->second : node.at(nv)) << nv;
        }
    }
}

TEST_F(TemperatureTab, AFailedReadLeavesOnlyItsOwnField) {
    OnTab(kTemperatureTab, [&] {
        Type(208, "33");
        Type(209, "44");
        site.nvs[27] = {0x27, 0x10};
        // One setting and one live value fail, so both ways of reading are checked: a failure must
        // not stop the reads that follow it.
        site.failReads = {26, 52};
        Click(206);
        EXPECT_EQ(Text(208), "33");
        // A successful read replaces even typed text, here 44; field 208 keeps its 33 only because
        // its read failed.
        EXPECT_EQ(Text(209), "50.0");
        EXPECT_EQ(Text(211), "-1.0");
        site.nvs[54] = {0x01, 0x00};
        Tick(2000);
        EXPECT_EQ(Text(201), "22.0") << "unchanged";
        EXPECT_EQ(Text(333), "2.6");
    });
}

TEST_F(TemperatureTab, TheRefreshRunsEveryTwoSecondsAndSparesTypedSettings) {
    OnTab(kTemperatureTab, [&] {
        Type(203, "30");
        site.nvs[52] = {0x09, 0x60};
        Calls();
        // One millisecond short of the interval nothing may be sent; the next one triggers exactly
        // the five live reads. The settings are not among them, which is why the typed 30
        // survives.
        Tick(1999);
        EXPECT_TRUE(Calls().empty());
        Tick(1);
        EXPECT_EQ(Calls(), (std::vector<std::string>{"read 52 32", "read 54 32", "read 53 32", "read 46 32",
                                                     "read 47 32"}));
        EXPECT_EQ(Text(201), "24.0");
        EXPECT_EQ(Text(203), "30");
        // Another tab in front: the refresh goes on.
        ASSERT_EQ(ui::input::SelectTab(Find(ui::WindowKind::Sheet), 0), "");
        Calls();
        Tick(2000);
        EXPECT_EQ(Calls().size(), 5u);
    });
}

TEST_F(TemperatureTab, WithoutAWriterNothingIsSent) {
    // Set before the tab opens, so the page never has a writer to use.
    site.offerWriter = false;
    OnTab(kTemperatureTab, [&] {
        Type(203, "30");
        Calls();
        Click(207);
        // With no write ahead of it, the first request is the read-back, which the click still
        // performs.
        EXPECT_EQ(Calls().front(), "read 36 32");
        EXPECT_EQ(site.nvs[35], (Bytes{0x08, 0xCA}));
    });
}

// ---- alarm flags ----------------------------------------------------------------------------------

// Flag Bn of byte 0 and byte 1: the button for 1 and the button for 0.
constexpr int kSet[2][7] = {{317, 322, 325, 334, 338, 342, 346}, {319, 324, 327, 336, 340, 344, 348}};
// The numbers follow no steady pattern: for B0 of byte 0 the button for 1 is 317 and the one for 0
// is 318, but for B1 they are 322 and 321. Tables are therefore used instead of arithmetic.
constexpr int kClear[2][7] = {{318, 321, 326, 333, 337, 341, 345}, {320, 323, 328, 335, 339, 343, 347}};

// Each flag from B0 to B6 has two buttons, one for each value. B7 has none, so a test can see it
// only in the node's bytes.
class AlarmTab : public PageTest {
  protected:
    // The two bytes the buttons show; -1 when a pair is not exactly one button checked.
    static int Shown(int byte) {
        int value = 0;
        for (int n = 0; n < 7; ++n) {
            const int set = W(kSet[byte][n]).check, clear = W(kClear[byte][n]).check;
            if (set + clear != 1) return -1;
            value |= set << n;
        }
        return value;
    }
};

TEST_F(AlarmTab, ReadShowsEveryFlagByControlId) {
    OnTab(kAlarmTab, [&] {
        for (int b0 = 0; b0 < 256; ++b0) {
            // Since 37 is odd, the second byte also runs through all 256 values, and it never
            // equals the first even in the low seven bits. Swapped bytes would therefore show: 0
            // goes with 11, and 1 with 48.
            const int b1 = (b0 * 37 + 11) & 0xFF;
            site.nvs[12] = {static_cast<std::uint8_t>(b0), static_cast<std::uint8_t>(b1)};
            Click(203);
            ASSERT_EQ(Shown(0), b0 & 0x7F) << b0;
            ASSERT_EQ(Shown(1), b1 & 0x7F) << b1;
        }
        site.nvs[12] = {0x01, 0x00};
        Click(203);
        // Written out as plain numbers, so that this check does not depend on the two tables
        // above.
        for (int id : {317, 321, 326, 333, 337, 341, 345, 320, 323, 328, 335, 339, 343, 347}) {
            EXPECT_EQ(W(id).check, 1) << id;
        }
    });
}

TEST_F(AlarmTab, WriteChangesOnlyTheFlagsAndKeepsB7AsTheNodeHoldsIt) {
    site.nvs[12] = {0x80, 0x80};
    OnTab(kAlarmTab, [&] {
        Calls();
        Click(204);
        // The page reads before it writes to learn B7, which it cannot show, and reads once more
        // afterwards to display the result.
        EXPECT_EQ(Calls(), (std::vector<std::string>{"read 12 31", "write 12 2", "read 12 32"}));
        EXPECT_EQ(site.nvs[12], (Bytes{0x80, 0x80}));
        Click(322);                   // B1 of byte 0 to "Normally", value 1
        site.nvs[12] = {0x05, 0xA5};  // changed on the node meanwhile: B7 of byte 1, B0 and B2
        Click(204);
        // Byte 0 shows only B1, and the node's 0x05 has B7 clear, giving 0x02. Byte 1 shows no
        // flag, and B7 of 0xA5 is set, giving 0x80. The node's own changes to the shown flags are
        // overwritten.
        EXPECT_EQ(site.nvs[12], (Bytes{0x02, 0x80})) << "flags as shown, B7 as read";
        EXPECT_EQ(Shown(0), 0x02);
    });
}

TEST_F(AlarmTab, FlagsNeverSeenKeepTheirBitsAsRead) {
    site.failReads = {12};
    site.nvs[12] = {0x00, 0x00};
    OnTab(kAlarmTab, [&] {
        for (int id = 317; id <= 348; ++id) {
            // The range has a gap: 329 to 332 belong to no pair, so a number without a window is
            // passed over.
            if (const ui::WindowRec* w = ui::GetWindow(Ctl(id))) {
                EXPECT_EQ(w->check, 0) << id;
            }
        }
        site.failReads.clear();
        site.nvs[12] = {0x55, 0x2A};
        Click(342);  // B5 of byte 0 set; every other flag still unseen
        Click(347);  // B6 of byte 1 clear
        Calls();
        Click(204);
        EXPECT_EQ(Calls(), (std::vector<std::string>{"read 12 31", "write 12 2", "read 12 32"}));
        // Setting B5 turns 0x55 into 0x75. B6 of 0x2A is already 0, so clearing it changes
        // nothing, and the unseen flags keep the values just read.
        EXPECT_EQ(site.nvs[12], (Bytes{0x75, 0x2A}));
    });
}

TEST_F(AlarmTab, AFailedReadBeforeWriteSendsNothing) {
    site.nvs[12] = {0x00, 0x00};
    OnTab(kAlarmTab, [&] {
        Click(317);
        site.failReads = {12};
        Calls();
        Click(204);
        // Without the first read the page does not know the unseen bits, so it leaves out the
        // write. The closing read is still tried and fails too, which leaves the clicked button
        // checked.
        EXPECT_EQ(Calls(), (std::vector<std::string>{"read 12 31", "read 12 32"}));
        EXPECT_EQ(W(317).check, 1) << "the buttons stay as they were";
    });
}

TEST_F(AlarmTab, TheButtonsOfAPairAreExclusiveAndNothingElseMoves) {
    // Byte 0 starts all clear and byte 1 all set, so the 14 clicks below test both directions.
    site.nvs[12] = {0x00, 0x7F};
    OnTab(kAlarmTab, [&] {
        Calls();
        for (int byte = 0; byte < 2; ++byte) {
            for (int n = 0; n < 7; ++n) {
                const int before0 = Shown(0), before1 = Shown(1);
                // Flips one flag and clicks the button for its new value. For byte 1 and n = 0,
                // 0x7F becomes 0x7E, bit 0 is now 0, and the button clicked is 320.
                const int target = (byte == 0 ? before0 : before1) ^ (1 << n);
                Click(target & (1 << n) ? kSet[byte][n] : kClear[byte][n]);
                EXPECT_EQ(Shown(byte), target);
                // The other byte must still show what it showed before the click.
                EXPECT_EQ(Shown(1 - byte), byte == 0 ? before1 : before0);
            }
        }
        EXPECT_TRUE(Calls().empty()) << "clicks send nothing";
    });
}

}  // namespace
