/*
 * Shows the PC's clock beside the node's and copies the first to the second on request.
 * ReadPcClock cuts the runtime library's texts into numbers, which ShowPcTime prints and OnSync
 * encodes into a record for the node. The timer refreshes both clocks, so the outcome of a sync
 * appears at a later tick instead of through a read in OnSync.
 */
#include "pages/set_time_page.h"

#include "clock/pcclock.h"
#include "codec/value_converter.h"
#include "pages/page_io.h"
#include "resources/ids.h"

namespace rx4 {

namespace {
namespace ids = ctl::set_time;

constexpr ui::MsgMapEntry kEntries[] = {
    ui::OnCommandEntry<&CPage4PropPage::OnSync>(ids::kSync),
};

// The PC's local date and time, from the "MM/DD/YY" and "HH:MM:SS" texts of the runtime library.
struct PcTime {
    int year, month, day, hour, minute, second;  // year: 2000 + the two-digit year
};
PcTime ReadPcClock() {
    constexpr int kCentury = 2000;
    constexpr std::size_t kTextSize = 9;  // "MM/DD/YY" or "HH:MM:SS" and a zero
    char date[kTextSize] = {}, time[kTextSize] = {};
    pcclock::_strdate(date);
    pcclock::_strtime(time);
    // The two decimal digits at p; each text's fields start at 0, 3 and 6.
    const auto two = [](const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); };
    // For "07/04/24" and "09:05:30" this gives 2000 + 24, 7, 4, 9, 5, 30: the date text puts the
    // month first, while PcTime wants year, month, day.
    return {kCentury + two(date + 6), two(date), two(date + 3), two(time), two(time + 3), two(time + 6)};
}
}  // namespace

UI_IMPLEMENT_DYNCREATE(CPage4PropPage, ui::CPropertyPage);
const ui::MessageMap CPage4PropPage::kMessageMap{&ui::CPropertyPage::kMessageMap, kEntries};

CPage4PropPage::CPage4PropPage() : CPropertyPage(IDD_PROPPAGE4, IDD_PROPPAGE4) {}

void CPage4PropPage::DoDataExchange(ui::CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    ui::DDX_Control(dx, ids::kPcTime, m_pcTime);
    ui::DDX_Control(dx, ids::kPcDate, m_pcDate);
    ui::DDX_Control(dx, ids::kNodeTime, m_nodeTime);
    ui::DDX_Control(dx, ids::kNodeDate, m_nodeDate);
}

ui::BOOL CPage4PropPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    ShowNodeTime();
    ShowPcTime();
    SetTimer(kRefreshTimer, kRefreshMs);
    return ui::FALSE;
}

void CPage4PropPage::ShowPcTime() {
    const PcTime t = ReadPcClock();
    const auto num = [](int v) { return Format("%.0f", v); };
    // Only minutes and seconds are padded: 9, 5 and 7 show as "9:05:07".
    const auto padded = [&](int v) { return std::string(v < 10 ? "0" : "").append(num(v)); };
    m_pcTime.SetWindowText(num(t.hour) + ":" + padded(t.minute) + ":" + padded(t.second));
    m_pcDate.SetWindowText(num(t.day) + "/" + num(t.month) + "-" + num(t.year) + " ");
}

void CPage4PropPage::ShowNodeTime() {
    rx4::ShowNodeTime(*this, m_nodeTime, m_nodeDate);
}

void CPage4PropPage::OnSync() {
    namespace dt = rx4_2c::date_time;
    const codec::ValueConverter vc;
    // Reads the clock again instead of using the displayed text, which can be as old as the last
    // tick.
    const PcTime t = ReadPcClock();
    std::uint8_t record[dt::kSize] = {};
    // The year is the one value that needs two bytes, high byte first, in the order ShowNodeTime
    // hands them to JoinBytes.
    record[dt::kYear] = codec::LowByte(vc.EncodeHighByte(t.year));
    record[dt::kYear + 1] = codec::LowByte(vc.EncodeInteger(t.year));
    record[dt::kMonth] = codec::LowByte(vc.EncodeInteger(t.month));
    record[dt::kDay] = codec::LowByte(vc.EncodeInteger(t.day));
    record[dt::kHour] = codec::LowByte(vc.EncodeInteger(t.hour));
    record[dt::kMinute] = codec::LowByte(vc.EncodeInteger(t.minute));
    record[dt::kSecond] = codec::LowByte(vc.EncodeInteger(t.second));
    // Goes to kTimeSet, not to kNodeClock, which ShowNodeTime reads.
    WriteNv(*this, nv::kTimeSet, record, static_cast<std::int32_t>(dt::kSize));
}

void CPage4PropPage::OnTimer(ui::UINT_PTR id) {
    ShowPcTime();
    ShowNodeTime();
    CPropertyPage::OnTimer(id);
}

}  // namespace rx4
