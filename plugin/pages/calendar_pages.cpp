/*
 * Moves a week of times between 30 edit fields and a schedule record on the node. OnRead turns
 * each code into text; OnWrite turns the texts back into a record, checks it and sends it only if
 * no check failed, then reads it back. Filling in the default times or resetting changes just the
 * fields, so the node keeps its schedule until a Write. A timer refreshes the status and the
 * node's clock but not the schedule, which leaves half-typed times alone. Two small subclasses
 * supply the template and the two NV numbers.
 */
#include "pages/calendar_pages.h"

#include <algorithm>

#include "codec/timecode_converter.h"
#include "codec/value_converter.h"
#include "pages/page_io.h"
#include "resources/ids.h"
#include "ui/msgbox.h"

namespace rx4 {

namespace {
namespace ids = ctl::calendar;
using namespace rx4_2c::schedule;

// How many of one kind of time (say, period 1's starts) the week sets.
int CountSet(const std::uint8_t* record, std::size_t (*byteOf)(std::size_t day)) {
    // A code of 0 counts as not set, which is also what OnWrite leaves for a field in error.
    int n = 0;
    for (std::size_t day = kSunday; day < kDays; ++day) n += record[byteOf(day)] != 0 ? 1 : 0;
    return n;
}

constexpr ui::MsgMapEntry kEntries[] = {
    ui::OnCommandEntry<&CCalendarPage::OnRead>(ids::kRead),
    ui::OnCommandEntry<&CCalendarPage::OnWrite>(ids::kWrite),
    ui::OnCommandEntry<&CCalendarPage::OnDefault>(ids::kDefault),
    ui::OnCommandEntry<&CCalendarPage::OnResetButton>(ids::kReset),
};
}  // namespace

// DYNAMIC, not DYNCREATE: the class has no default constructor, so only the two subclasses below
// can be created dynamically.
UI_IMPLEMENT_DYNAMIC(CCalendarPage, ui::CPropertyPage);
const ui::MessageMap CCalendarPage::kMessageMap{&ui::CPropertyPage::kMessageMap, kEntries};

CCalendarPage::CCalendarPage(ui::UINT templateId, std::int32_t scheduleNv, std::int32_t statusNv)
    : CPropertyPage(templateId, templateId), m_scheduleNv(scheduleNv), m_statusNv(statusNv) {}

void CCalendarPage::DoDataExchange(ui::CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    // b is a byte number of the record, not an array index: Field() subtracts kFirstCode, so byte
    // 1 is m_schedule[0] and a loop from 0 would reach outside the array.
    for (std::size_t b = kFirstCode; b < kSize; ++b) ui::DDX_Control(dx, ids::kScheduleField[b], Field(b));
    ui::DDX_Control(dx, ids::kStatus, m_status);
    ui::DDX_Control(dx, ids::kNodeDate, m_nodeDate);
    ui::DDX_Control(dx, ids::kNodeTime, m_nodeTime);
}

ui::BOOL CCalendarPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    OnRead();
    ShowCalendarStatus();
    SetTimer(kRefreshTimer, kRefreshMs);
    return ui::FALSE;
}

void CCalendarPage::OnRead() {
    const codec::TimeCodeConverter tc;
    NvValue b;
    if (!ReadNv(*this, m_scheduleNv, b)) return;
    for (std::size_t i = kFirstCode; i < kSize; ++i) Field(i).SetWindowText(tc.CodeToText(b.bytes[i]));
}

void CCalendarPage::OnWrite() {
    const codec::TimeCodeConverter tc;
    std::uint8_t record[kSize] = {};  // byte 0 is always 0; a field in error leaves its byte 0
    int formatErrors = 0, scheduleErrors = 0;
    for (std::size_t i = kFirstCode; i < kSize; ++i) {
        const std::string text = Field(i).GetWindowText();
        if (tc.IsValidTimeText(text) == 1) {
            record[i] = tc.TextToCode(text);
        } else {
            ++formatErrors;
        }
    }
    // The tests count over the whole week, not day by day.
    if (CountSet(record, Period1Start) != CountSet(record, Period1Stop)) {
        // Reached when, say, five starts face four stops. A start on Monday with its stop on
        // Tuesday gives 1 and 1 and passes. A mistyped time counts here as well, since its byte is
        // 0: one bad start among five full days adds a format error and this one, for a total of
        // 2.
        ui::AfxMessageBox("Error in Calender 1, unequal start and stoptimes");
        ++scheduleErrors;
    }
    if (CountSet(record, Period2Start) != CountSet(record, Period2Stop)) {
        ui::AfxMessageBox("Error in Calender 2, unequal start and stoptimes");
        ++scheduleErrors;
    }
    // Both set or both 0 is accepted; one set without the other is an error.
    if ((record[kHolidayStart] == 0) != (record[kHolidayStop] == 0)) {
        ui::AfxMessageBox("Error in holiday, unequal start and stoptimes");
        ++scheduleErrors;
    }
    const int total = formatErrors + scheduleErrors;
    if (total == 0) {
        WriteNv(*this, m_scheduleNv, record, static_cast<std::int32_t>(kSize));
        OnRead();
        return;
    }
    ui::AfxMessageBox(Format("%.0f", total) +
                      (formatErrors > 0
                           ? " errors occured, data not written to NV. (Correct time format is 'H:MM' or "
                             "'HH:MM')"
                           : " errors occured, data not written to NV"));
}

// Period 1 from 8:00 to 16:00 on working days; every other start and stop of period 1, and the
// holiday's start, at 0:00. Period 2 and the holiday's stop keep what they show.
void CCalendarPage::OnDefault() {
    constexpr Day kWorkingDays[] = {kMonday, kTuesday, kWednesday, kThursday, kFriday};
    constexpr Day kWeekend[] = {kSaturday, kSunday};
    for (Day day : kWorkingDays) Field(Period1Start(day)).SetWindowText("8:00");
    for (Day day : kWeekend) Field(Period1Start(day)).SetWindowText("0:00");
    Field(kHolidayStart).SetWindowText("0:00");
    for (Day day : kWorkingDays) Field(Period1Stop(day)).SetWindowText("16:00");
    for (Day day : kWeekend) Field(Period1Stop(day)).SetWindowText("0:00");
}

void CCalendarPage::OnResetButton() {
    OnReset();
}

void CCalendarPage::OnReset() {
    for (ui::CEdit& field : m_schedule) field.SetWindowText("0:00");
}

void CCalendarPage::ShowCalendarStatus() {
    static const char* const kTexts[] = {"Off", "Period1 active", "Period2 active", "Holiday inactive",
                                         "Holiday active"};
    const codec::ValueConverter vc;
    NvValue b;
    if (ReadNv(*this, m_statusNv, b)) {
        const int value = vc.JoinBytes(b[0], b[1]);
        m_status.SetWindowText(value >= rx4_2c::kOff && value <= rx4_2c::kHolidayActive ? kTexts[value]
                                                                                        : "??");
    }
    // Outside the if, so the clock is refreshed even when the status read fails.
    ShowNodeTime();
}

void CCalendarPage::ShowNodeTime() {
    // The rx4:: is needed: the member of the same name hides the free function.
    rx4::ShowNodeTime(*this, m_nodeTime, m_nodeDate);
}

void CCalendarPage::OnTimer(ui::UINT_PTR id) {
    ShowCalendarStatus();
    CPropertyPage::OnTimer(id);
}

UI_IMPLEMENT_DYNCREATE(CPage2PropPage, CCalendarPage);
CPage2PropPage::CPage2PropPage() : CCalendarPage(IDD_PROPPAGE2, nv::kSchedule1, nv::kCalendar1Status) {}

UI_IMPLEMENT_DYNCREATE(CPage3PropPage, CCalendarPage);
CPage3PropPage::CPage3PropPage() : CCalendarPage(IDD_PROPPAGE3, nv::kSchedule2, nv::kCalendar2Status) {}

}  // namespace rx4
