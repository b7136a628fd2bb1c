// The "Calender 1", "Calender 2" and "Set Time" tabs against a node of fixed values.
#include <gtest/gtest.h>

#include "clock/pcclock.h"
#include "support/page_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;
constexpr int kCalendar1Tab = 1, kCalendar2Tab = 2, kSetTimeTab = 3;

// Schedule field of each byte 1..30 of the record.
constexpr int kFieldOfByte[31] = {0,   367, 359, 383, 375, 361, 325, 377, 369, 362, 354,
                                  378, 370, 363, 355, 379, 371, 364, 356, 380, 372, 365,
                                  357, 381, 373, 366, 358, 382, 374, 368, 360};
// Day rows: period 1 start, stop, period 2 start, stop.
constexpr int kMonday[] = {325, 361, 369, 377};
// Within the record a day is stored stop first: Tuesday's bytes 9 to 12 are stop 1, start 1, stop
// 2 and start 2. So kTuesday[0], field 354, is byte 10 and kTuesday[1], field 362, is byte 9.
constexpr int kTuesday[] = {354, 362, 370, 378};
constexpr int kWednesday[] = {355, 363, 371, 379};
// The holiday has a single pair at the end of the record, with the stop in byte 29 and the start
// in byte 30.
constexpr int kHolidayStart = 360, kHolidayStop = 368;

// The number in these two texts is the period, not the tab: both calendars show the same texts, so
// an error in period 2 of the first calendar also says "Calender 2".
const char* const kPeriod1Error = "Error in Calender 1, unequal start and stoptimes";
const char* const kPeriod2Error = "Error in Calender 2, unequal start and stoptimes";
const char* const kHolidayError = "Error in holiday, unequal start and stoptimes";
// The closing box of a refused write. n adds up the badly formed fields and the failed pair tests,
// and the hint about the format is there as soon as one field is badly formed.
std::string Summary(int n, bool format) {
    return std::to_string(n) +
           (format ? " errors occured, data not written to NV. (Correct time format is 'H:MM' or "
                     "'HH:MM')"
                   : " errors occured, data not written to NV");
}

// Calendar 1 keeps its schedule in NV 15 and its status in NV 19, calendar 2 in NV 17 and NV 18.
// Both show the node's clock from NV 13, whose bytes are the year, high byte first, then month,
// day, hour, minute and second.
class CalendarTab : public PageTest {
  protected:
    void SetUp() override {
        PageTest::SetUp();
        site.nvs = {{15, Bytes(31, 0)},
                    {17, Bytes(31, 0)},
                    {19, {0, 1}},
                    {18, {0, 2}},
                    {13, {0x07, 0xD5, 0x0C, 0x0E, 0x09, 0x05, 0x07}}};
    }
    // The application's message boxes that the next Write is to show, in order.
    void ExpectBoxes(const Strings& texts) {
        for (const std::string& text : texts) {
            ExpectMessageBox(text, "Rx4_3d5", ui::MB_OK | ui::MB_ICONEXCLAMATION);
        }
    }
    // Returns the texts shown since the last call and empties the list, so each check sees only
    // the boxes of its own write. Look at captions or types in display.boxes before calling this.
    Strings Boxes() {
        Strings texts;
        for (const ui::MessageBoxRec& b : display.boxes) texts.push_back(b.text);
        display.boxes.clear();
        return texts;
    }
};

TEST_F(CalendarTab, EachByteHasItsFieldAndBothCalendarsTheirNvs) {
    Bytes record(31);
    // Each byte is a count of quarter hours, from 3 (0:45) in byte 1 to 90 (22:30) in byte 30. All
    // differ, so two swapped fields can't go unnoticed. None is 0, so every period has as many
    // starts as stops and the write below is accepted.
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 3);
    record[0] = 0x77;  // ignored on read, written as 0
    const struct {
        int tab, schedule;
        Strings open;
        const char* status;
    } cases[] = {
        {kCalendar1Tab, 15, {"read 15 32", "read 19 32", "read 13 32"}, "Period1 active"},
        {kCalendar2Tab, 17, {"read 17 32", "read 18 32", "read 13 32"}, "Period2 active"},
    };
    for (const auto& c : cases) {
        site.nvs[c.schedule] = record;
        OnTab(c.tab, [&] {
            EXPECT_EQ(Calls(), c.open);
            for (int b = 1; b <= 30; ++b) {
                // The hour is code / 4 and the minutes are code % 4 * 15. Byte 5 holds 15, which
                // is 3 hours and 3 quarters, or "3:45".
                const int code = b * 3;
                const std::string expected =
                    std::to_string(code / 4) + ":" + (code % 4 == 0 ? "00" : std::to_string(code % 4 * 15));
                EXPECT_EQ(Text(kFieldOfByte[b]), expected) << "byte " << b;
            }
            EXPECT_EQ(Text(326), c.status);
            EXPECT_EQ(Text(333), "14/12-2005");
            EXPECT_EQ(Text(334), "9:05");
            Click(204);
            EXPECT_EQ(Calls(), (Strings{"write " + std::to_string(c.schedule) + " 31",
                                        "read " + std::to_string(c.schedule) + " 32"}));
            // The record is written back from the texts alone, so it must come out unchanged
            // except for byte 0, which has no field.
            Bytes expected = record;
            expected[0] = 0;
            EXPECT_EQ(site.nvs[c.schedule], expected);
        });
    }
    EXPECT_TRUE(Boxes().empty());
}

// For each period the page compares the number of starts with the number of stops over the whole
// week, where 0:00 counts as not set. It doesn't pair them by day or look at their order, so a
// start on Monday with a stop on Tuesday passes. The holiday pair is tested by itself.
TEST_F(CalendarTab, WriteTestsTheWholeWeek) {
    const struct {
        const char* what;
        std::vector<std::pair<int, const char*>> typed;
        Strings boxes;
        // Since an empty list means a refused write, the all-zero case has to name a byte, and {0,
        // 0} does so without changing the expected record.
        std::vector<std::pair<int, std::uint8_t>> written;  // empty: nothing written
    } cases[] = {
        {"all zero", {}, {}, {{0, 0}}},
        {"start without stop", {{kMonday[1], "8:00"}}, {kPeriod1Error, Summary(1, false)}, {}},
        {"unequal over the week passes",
         {{kMonday[0], "8:00"}, {kTuesday[1], "16:00"}},
         {},
         {{6, 32}, {9, 64}}},
        {"equal and reversed times pass",
         {{kMonday[0], "8:00"}, {kMonday[1], "8:00"}, {kTuesday[0], "16:00"}, {kTuesday[1], "8:00"}},
         {},
         {{6, 32}, {5, 32}, {10, 64}, {9, 32}}},
        {"period 2", {{kWednesday[2], "10:00"}}, {kPeriod2Error, Summary(1, false)}, {}},
        {"holiday pair", {{kHolidayStart, "6:00"}, {kHolidayStop, "22:00"}}, {}, {{30, 24}, {29, 88}}},
        {"holiday without stop", {{kHolidayStart, "6:00"}}, {kHolidayError, Summary(1, false)}, {}},
        {"quarter below and 24:00", {{kMonday[0], "8:20"}, {kMonday[1], "24:00"}}, {}, {{6, 33}, {5, 96}}},
        // The page counts characters of the ANSI text: an accented letter is one.
        {"four characters with an accent",
         {{kMonday[0], "8:0\u00E9"}, {kMonday[1], "16:00"}},
         {},
         {{6, 32}, {5, 64}}},
        {"three characters with an accent", {{kMonday[0], "8:\u00E9"}}, {Summary(1, true)}, {}},
        {"format error",
         {{kMonday[0], "8.00"}, {kMonday[1], "16:00"}},
         {kPeriod1Error, Summary(2, true)},
         {}},
        {"format errors only",
         {{kMonday[0], "24:15"}, {kMonday[1], "8:5"}, {kTuesday[0], " 8:00"}, {kTuesday[1], ""}},
         {Summary(4, true)},
         {}},
        {"every test, in order",
         {{kMonday[0], "8:00"}, {kMonday[2], "9:00"}, {kHolidayStop, "1:00"}, {kTuesday[0], "x"}},
         {kPeriod1Error, kPeriod2Error, kHolidayError, Summary(4, true)},
         {}},
    };
    OnTab(kCalendar1Tab, [&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // Button 324 puts every field back to 0:00, so a case starts with no time set and with
            // nothing left of the previous case.
            Click(324);
            // The filler replaces the record of the previous case, so a write that wasn't made
            // can't pass for a correct one.
            site.nvs[15] = Bytes(31, 0xEE);
            for (const auto& [id, text] : c.typed) Type(id, text);
            Calls();
            ExpectBoxes(c.boxes);
            // A badly formed field isn't counted as set. With "8.00" as start and "16:00" as stop
            // there is one format error and, because one stop has no start to match, one period
            // error, hence the summary of 2. Two bad starts and two bad stops give 4 format errors
            // and no period error.
            Click(204);
            EXPECT_EQ(Boxes(), c.boxes);
            if (c.written.empty()) {
                EXPECT_EQ(Calls(), Strings{}) << "nothing written";
                for (const auto& [id, text] : c.typed) EXPECT_EQ(Text(id), text) << "the user's text stays";
            } else {
                Bytes expected(31, 0);
                // Stored are quarter hours rounded down: 8:20 gives 8 * 4 + 1 = 33, and 24:00, the
                // latest time accepted, gives 96, while 24:15 is refused.
                for (const auto& [b, v] : c.written) expected[static_cast<std::size_t>(b)] = v;
                EXPECT_EQ(site.nvs[15], expected);
            }
        }
        Click(324);
        Type(kMonday[0], "8:20");
        Type(kMonday[1], "24:00");
        Click(204);
        EXPECT_EQ(Text(kMonday[0]), "8:15") << "8:20 reads back as the quarter below";
        EXPECT_EQ(Text(kMonday[1]), "24:00");
    });
}

TEST_F(CalendarTab, MessageBoxesComeFromTheApplicationInOrder) {
    OnTab(kCalendar2Tab, [&] {
        Type(kMonday[0], "8:00");
        Type(kMonday[2], "8:00");
        ExpectBoxes({kPeriod1Error, kPeriod2Error, Summary(2, false)});
        Click(204);
        // The raw list is examined before Boxes() empties it. The ASSERT stops the test here if
        // the number of boxes is wrong.
        ASSERT_EQ(display.boxes.size(), 3u);
        for (const ui::MessageBoxRec& b : display.boxes) {
            EXPECT_EQ(b.caption, "Rx4_3d5");
            EXPECT_EQ(b.type, ui::MB_OK | ui::MB_ICONEXCLAMATION);
        }
        EXPECT_EQ(Boxes(), (Strings{kPeriod1Error, kPeriod2Error, Summary(2, false)}))
            << "the same texts on either calendar";
    });
}

// Button 324 clears the schedule and button 323 fills in period 1 for five days, both in the
// fields alone. The node sees the result only after button 204.
TEST_F(CalendarTab, DefaultAndResetWriteNothing) {
    OnTab(kCalendar1Tab, [&] {
        Click(324);
        for (int b = 1; b <= 30; ++b) EXPECT_EQ(Text(kFieldOfByte[b]), "0:00");
        Type(kHolidayStop, "17:00");
        Type(kMonday[2], "9:00");
        Type(kMonday[3], "10:00");
        Calls();
        Click(323);
        EXPECT_TRUE(Calls().empty());
        // The default leaves the holiday and period 2 as typed. The lone holiday stop therefore
        // still blocks the next write, while the 9:00 to 10:00 pair in period 2 is balanced and
        // raises no error.
        EXPECT_EQ(Text(kHolidayStop), "17:00");
        EXPECT_EQ(Text(kHolidayStart), "0:00");
        EXPECT_EQ(Text(kMonday[2]), "9:00");
        ExpectBoxes({kHolidayError, Summary(1, false)});
        Click(204);
        EXPECT_EQ(Boxes(), (Strings{kHolidayError, Summary(1, false)}));
        Type(kHolidayStop, "0:00");
        Type(kMonday[2], "0:00");
        Type(kMonday[3], "0:00");
        Click(204);
        Bytes expected(31, 0);
        // The default is 8:00 to 16:00, stored as 32 in the start bytes and 64 in the stop bytes
        // of the days in bytes 5 to 24. The days in bytes 1 to 4 and 25 to 28 stay at 0.
        for (int b : {6, 10, 14, 18, 22}) expected[static_cast<std::size_t>(b)] = 32;
        for (int b : {5, 9, 13, 17, 21}) expected[static_cast<std::size_t>(b)] = 64;
        EXPECT_EQ(site.nvs[15], expected);
        Click(324);
        Click(204);
        EXPECT_EQ(site.nvs[15], Bytes(31, 0));
    });
}

TEST_F(CalendarTab, ClosingTheSheetResetsTheScheduleAndWritesNothing) {
    OnTab(kCalendar1Tab, [&] {
        Type(kMonday[0], "9:00");
        Calls();
        ASSERT_EQ(ui::input::Close(Find(ui::WindowKind::Sheet)), "");
        EXPECT_EQ(Text(kMonday[0]), "0:00") << "the cancel ran the page's reset";
        EXPECT_EQ(Text(326), "Period1 active") << "status, date and time are left alone";
        EXPECT_TRUE(Calls().empty());
    });
}

TEST_F(CalendarTab, StatusAndNodeTimeTexts) {
    // The status is one two-byte number, high byte first. {1, 0} is 256 and not "Off", which shows
    // that the high byte counts too.
    const std::pair<Bytes, const char*> statuses[] = {
        {{0, 0}, "Off"},
        {{0, 1}, "Period1 active"},
        {{0, 2}, "Period2 active"},
        {{0, 3}, "Holiday inactive"},
        {{0, 4}, "Holiday active"},
        {{0, 5}, "??"},
        {{1, 0}, "??"},
        {{0xFF, 0xFF}, "??"},
    };
    const struct {
        // The day comes first in the text, and only the minutes are padded. Except for the year,
        // the bytes are signed: 0xFF as day gives -1 and 0x80 as month gives -128. The minute 0x81
        // is -127, which is below 10 and so gets the zero in front, giving "0-127".
        Bytes clock;
        const char *date, *time;
    } clocks[] = {
        {{0x07, 0xD5, 12, 14, 9, 5}, "14/12-2005", "9:05"},
        {{0x07, 0xD5, 12, 14, 9, 30}, "14/12-2005", "9:30"},
        {{0x07, 0xD5, 12, 14, 0, 0}, "14/12-2005", "0:00"},
        {{0x07, 0xD0, 1, 2, 23, 59}, "2/1-2000", "23:59"},
        {{0x07, 0xD5, 3, 5, 12, 0}, "5/3-2005", "12:00"},
        {{0x07, 0xD5, 0x80, 0xFF, 0xF0, 0x81}, "-1/-128-2005", "-16:0-127"},
    };
    OnTab(kCalendar1Tab, [&] {
        for (const auto& [raw, text] : statuses) {
            site.nvs[19] = raw;
            Tick(2000);
            EXPECT_EQ(Text(326), text);
        }
        for (const auto& c : clocks) {
            site.nvs[13] = c.clock;
            Tick(2000);
            EXPECT_EQ(Text(333), c.date);
            EXPECT_EQ(Text(334), c.time);
        }
    });
}

// The timer reads the status and the clock but not the schedule, so a half-typed "7:" survives.
// The two reads are independent, and a failed one leaves its old text and doesn't stop later
// ticks.
TEST_F(CalendarTab, TheRefreshKeepsGoingAndNeverTouchesTheSchedule) {
    OnTab(kCalendar1Tab, [&] {
        Type(kMonday[0], "7:");
        Calls();
        Tick(2000);
        EXPECT_EQ(Calls(), (Strings{"read 19 32", "read 13 32"}));
        EXPECT_EQ(Text(kMonday[0]), "7:");
        // A failed status read still refreshes the time.
        site.failReads = {19};
        site.nvs[19] = {0, 0};
        site.nvs[13] = {0x07, 0xD5, 12, 14, 10, 0};
        Tick(2000);
        EXPECT_EQ(Text(326), "Period1 active");
        EXPECT_EQ(Text(334), "10:00");
        // Neither readable: nothing changes, tick after tick.
        site.failReads = {19, 13};
        site.nvs[13] = {0x07, 0xD5, 12, 14, 11, 0};
        Tick(2000);
        Tick(2000);
        EXPECT_EQ(Text(334), "10:00");
        EXPECT_TRUE(Boxes().empty());
        // Another tab in front: both visited calendars keep refreshing.
        site.failReads.clear();
        ASSERT_EQ(ui::input::SelectTab(Find(ui::WindowKind::Sheet), kCalendar2Tab), "");
        ASSERT_EQ(ui::input::SelectTab(Find(ui::WindowKind::Sheet), 0), "");
        Calls();
        Tick(2000);
        Strings calls = Calls();
        // Each visited calendar reads its own status and also the shared clock, so NV 13 appears
        // twice. Sorting keeps the test independent of which page is refreshed first.
        std::sort(calls.begin(), calls.end());
        EXPECT_EQ(calls, (Strings{"read 13 32", "read 13 32", "read 18 32", "read 19 32"}));
    });
}

// The fields stay empty instead of showing 0:00, which would look like a schedule read from the
// node. A failed read by button 203 also leaves typed text in place.
TEST_F(CalendarTab, AFailedReadChangesNothing) {
    site.failReads = {15};
    OnTab(kCalendar1Tab, [&] {
        for (int b = 1; b <= 30; ++b) EXPECT_EQ(Text(kFieldOfByte[b]), "");
        Type(kMonday[0], "8:00");
        Click(203);
        EXPECT_EQ(Text(kMonday[0]), "8:00");
    });
}

// ---- set time ------------------------------------------------------------------------------------

class SetTimeTab : public PageTest {
  protected:
    void SetUp() override {
        PageTest::SetUp();
        site.nvs[13] = {0x07, 0xD5, 12, 14, 9, 5, 7};
    }
    void TearDown() override {
        // The clock source outlives the fixture, so it is reset here; otherwise the fixed time
        // would reach tests that run later in the same process.
        pcclock::SetSource(nullptr);
        PageTest::TearDown();
    }
    static void SetPc(int year, int month, int day, int hour, int minute, int second) {
        std::tm t{};
        // std::tm counts years from 1900 and months from 0. The lambda holds its own copy of t, as
        // the local one is gone when the page asks for the time.
        t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
        t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second;
        pcclock::SetSource([t] { return t; });
    }
};

TEST_F(SetTimeTab, PcClockShownAndSyncedAsTheTimeSetRecord) {
    const struct {
        int y, mo, d, h, mi, s;
        const char *date, *time;
        // The record has seven bytes: year with the high byte first, month, day, hour, minute and
        // second. 2099 is 0x0833. A PC year of 1999 comes out as 2099 both in the text and in the
        // record.
        Bytes record;
    } cases[] = {
        {2005, 12, 14, 9, 5, 7, "14/12-2005 ", "9:05:07", {0x07, 0xD5, 0x0C, 0x0E, 0x09, 0x05, 0x07}},
        {2000, 1, 1, 0, 0, 0, "1/1-2000 ", "0:00:00", {0x07, 0xD0, 0x01, 0x01, 0x00, 0x00, 0x00}},
        {2099, 12, 31, 23, 59, 59, "31/12-2099 ", "23:59:59", {0x08, 0x33, 0x0C, 0x1F, 0x17, 0x3B, 0x3B}},
        {1999, 12, 31, 23, 59, 59, "31/12-2099 ", "23:59:59", {0x08, 0x33, 0x0C, 0x1F, 0x17, 0x3B, 0x3B}},
        {2005, 3, 5, 10, 10, 9, "5/3-2005 ", "10:10:09", {0x07, 0xD5, 0x03, 0x05, 0x0A, 0x0A, 0x09}},
    };
    SetPc(2005, 12, 14, 9, 5, 7);
    OnTab(kSetTimeTab, [&] {
        EXPECT_EQ(Calls(), Strings{"read 13 32"});
        EXPECT_EQ(Text(333), "14/12-2005");
        EXPECT_EQ(Text(334), "9:05");
        for (const auto& c : cases) {
            SetPc(c.y, c.mo, c.d, c.h, c.mi, c.s);
            Tick(1000);
            EXPECT_EQ(Text(332), c.date);
            EXPECT_EQ(Text(331), c.time);
            // Drops the clock read made by the tick, so the next check shows that a sync is one
            // write of 7 bytes to NV 4, with no read before or after it.
            Calls();
            Click(335);
            EXPECT_EQ(Calls(), Strings{"write 4 7"});
            EXPECT_EQ(site.nvs[4], c.record) << c.date;
        }
    });
}

TEST_F(SetTimeTab, BothClocksRefreshEverySecond) {
    SetPc(2005, 12, 14, 9, 5, 7);
    OnTab(kSetTimeTab, [&] {
        Calls();
        // 999 ms bring no read and one more completes the second, which pins the interval at 1000
        // ms. The new times are set in between, so the texts below can only come from that tick.
        Tick(999);
        EXPECT_TRUE(Calls().empty());
        SetPc(2005, 12, 14, 9, 5, 8);
        site.nvs[13] = {0x07, 0xD5, 12, 14, 9, 6, 0};
        Tick(1);
        EXPECT_EQ(Calls(), Strings{"read 13 32"});
        EXPECT_EQ(Text(331), "9:05:08");
        EXPECT_EQ(Text(334), "9:06");
        site.failReads = {13};
        site.nvs[13] = {0x07, 0xD5, 12, 14, 9, 7, 0};
        Tick(1000);
        EXPECT_EQ(Text(334), "9:06");
    });
}

TEST_F(SetTimeTab, WithoutAWriterSyncSendsNothing) {
    // With no writer on offer the click on the sync button must pass quietly, without a call to
    // the node.
    site.offerWriter = false;
    OnTab(kSetTimeTab, [&] {
        Calls();
        Click(335);
        EXPECT_TRUE(Calls().empty());
    });
}

}  // namespace
