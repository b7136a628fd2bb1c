#include "pages/calendar_pages.h"

#include <algorithm>

#include "codec/timecode_converter.h"
#include "codec/value_converter.h"
#include "nodeaccess/sheet.h"
#include "pages/page_io.h"
#include "ui/msgbox.h"

namespace rx4 {

namespace {
constexpr std::size_t kRecordSize = 31;  // byte 0, then 30 quarter-hour codes

// Bytes of the record holding the seven days' starts and stops of each period, and the holiday's.
constexpr int kPeriod1Starts[] = {2, 6, 10, 14, 18, 22, 26};
constexpr int kPeriod1Stops[] = {1, 5, 9, 13, 17, 21, 25};
constexpr int kPeriod2Starts[] = {4, 8, 12, 16, 20, 24, 28};
constexpr int kPeriod2Stops[] = {3, 7, 11, 15, 19, 23, 27};
constexpr int kHolidayStop = 29;
constexpr int kHolidayStart = 30;

int CountSet(const std::uint8_t* record, const int (&bytes)[7]) {
    return static_cast<int>(
        std::count_if(std::begin(bytes), std::end(bytes), [&](int b) { return record[b] != 0; }));
}

constexpr ui::MsgMapEntry kEntries[] = {
    ui::OnCommandEntry<&CCalendarPage::OnRead>(203),
    ui::OnCommandEntry<&CCalendarPage::OnWrite>(204),
    ui::OnCommandEntry<&CCalendarPage::OnDefault>(323),
    ui::OnCommandEntry<&CCalendarPage::OnResetButton>(324),
};
}  // namespace

const ui::CRuntimeClass CCalendarPage::kRuntimeClass{"CCalendarPage", &ui::CPropertyPage::kRuntimeClass,
                                                     nullptr};
const ui::MessageMap CCalendarPage::kMessageMap{&ui::CPropertyPage::kMessageMap, kEntries};

CCalendarPage::CCalendarPage(ui::UINT templateId, std::int32_t scheduleNv, std::int32_t statusNv)
    : CPropertyPage(templateId, templateId), m_scheduleNv(scheduleNv), m_statusNv(statusNv) {}

void CCalendarPage::DoDataExchange(ui::CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    for (std::size_t i = 0; i < kScheduleIds.size(); ++i) ui::DDX_Control(dx, kScheduleIds[i], m_schedule[i]);
    ui::DDX_Control(dx, 326, m_status);
    ui::DDX_Control(dx, 333, m_nodeDate);
    ui::DDX_Control(dx, 334, m_nodeTime);
}

ui::BOOL CCalendarPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    OnRead();
    ShowCalendarStatus();
    SetTimer(kRefreshTimer, kRefreshMs);
    return ui::FALSE;
}

ui::CEdit& CCalendarPage::Field(int id) {
    const auto it = std::find(kScheduleIds.begin(), kScheduleIds.end(), id);
    return m_schedule[static_cast<std::size_t>(it - kScheduleIds.begin())];
}

void CCalendarPage::OnRead() {
    const codec::TimeCodeConverter tc;
    NvBuffer b;
    if (!ReadNv32(*this, m_scheduleNv, b)) return;
    for (std::size_t i = 0; i < m_schedule.size(); ++i)
        m_schedule[i].SetWindowText(tc.CodeToText(b.bytes[i + 1]));
}

void CCalendarPage::OnWrite() {
    const codec::TimeCodeConverter tc;
    std::uint8_t record[kRecordSize] = {};  // byte 0 is always 0; a field in error leaves its byte 0
    int formatErrors = 0, scheduleErrors = 0;
    for (std::size_t i = 0; i < m_schedule.size(); ++i) {
        const std::string text = m_schedule[i].GetWindowText();
        if (tc.IsValidTimeText(text) == 1) {
            record[i + 1] = tc.TextToCode(text);
        } else {
            ++formatErrors;
        }
    }
    // The tests count over the whole week, not day by day.
    if (CountSet(record, kPeriod1Starts) != CountSet(record, kPeriod1Stops)) {
        ui::AfxMessageBox("Error in Calender 1, unequal start and stoptimes");
        ++scheduleErrors;
    }
    if (CountSet(record, kPeriod2Starts) != CountSet(record, kPeriod2Stops)) {
        ui::AfxMessageBox("Error in Calender 2, unequal start and stoptimes");
        ++scheduleErrors;
    }
    if ((record[kHolidayStart] == 0) != (record[kHolidayStop] == 0)) {
        ui::AfxMessageBox("Error in holiday, unequal start and stoptimes");
        ++scheduleErrors;
    }
    const int total = formatErrors + scheduleErrors;
    if (total == 0) {
        WriteNv(*this, m_scheduleNv, record, static_cast<std::int32_t>(kRecordSize));
        OnRead();
        return;
    }
    ui::AfxMessageBox(Format("%.0f", total) +
                      (formatErrors > 0
                           ? " errors occured, data not written to NV. (Correct time format is 'H:MM' or "
                             "'HH:MM')"
                           : " errors occured, data not written to NV"));
}

void CCalendarPage::OnDefault() {
    for (int id : {325, 354, 355, 356, 357}) Field(id).SetWindowText("8:00");   // Monday to Friday start
    for (int id : {358, 359, 360}) Field(id).SetWindowText("0:00");             // weekend and holiday start
    for (int id : {361, 362, 363, 364, 365}) Field(id).SetWindowText("16:00");  // Monday to Friday stop
    for (int id : {366, 367}) Field(id).SetWindowText("0:00");                  // weekend stop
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
    NvBuffer b;
    if (ReadNv32(*this, m_statusNv, b)) {
        const int value = vc.JoinBytes(b[0], b[1]);
        m_status.SetWindowText(value >= 0 && value <= 4 ? kTexts[value] : "??");
    }
    ShowNodeTime();
}

void CCalendarPage::ShowNodeTime() {
    rx4::ShowNodeTime(*this, m_nodeTime, m_nodeDate);
}

void CCalendarPage::OnTimer(ui::UINT_PTR id) {
    ShowCalendarStatus();
    CPropertyPage::OnTimer(id);
}

const ui::CRuntimeClass CPage2PropPage::kRuntimeClass{"CPage2PropPage", &CCalendarPage::kRuntimeClass,
                                                      &ui::CreateObjectOf<CPage2PropPage>};
CPage2PropPage::CPage2PropPage() : CCalendarPage(201, 15, 19) {}

const ui::CRuntimeClass CPage3PropPage::kRuntimeClass{"CPage3PropPage", &CCalendarPage::kRuntimeClass,
                                                      &ui::CreateObjectOf<CPage3PropPage>};
CPage3PropPage::CPage3PropPage() : CCalendarPage(202, 17, 18) {}

}  // namespace rx4
