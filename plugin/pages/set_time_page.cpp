#include "pages/set_time_page.h"

#include "clock/pcclock.h"
#include "codec/value_converter.h"
#include "nodeaccess/sheet.h"
#include "pages/page_io.h"

namespace rx4 {

namespace {
constexpr std::int32_t kTimeSetNv = 4;  // year (2 bytes), month, day, hour, minute, second

constexpr ui::MsgMapEntry kEntries[] = {
    ui::OnCommandEntry<&CPage4PropPage::OnSync>(335),
};

// The PC's local date and time, from the "MM/DD/YY" and "HH:MM:SS" texts of the runtime library.
struct PcTime {
    int year, month, day, hour, minute, second;  // year: 2000 + the two-digit year
};
PcTime ReadPcClock() {
    char date[9] = {}, time[9] = {};
    pcclock::_strdate(date);
    pcclock::_strtime(time);
    const auto two = [](const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); };
    return {2000 + two(date + 6), two(date), two(date + 3), two(time), two(time + 3), two(time + 6)};
}
}  // namespace

const ui::CRuntimeClass CPage4PropPage::kRuntimeClass{"CPage4PropPage", &ui::CPropertyPage::kRuntimeClass,
                                                      &ui::CreateObjectOf<CPage4PropPage>};
const ui::MessageMap CPage4PropPage::kMessageMap{&ui::CPropertyPage::kMessageMap, kEntries};

CPage4PropPage::CPage4PropPage() : CPropertyPage(203, 203) {}

void CPage4PropPage::DoDataExchange(ui::CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    ui::DDX_Control(dx, 331, m_pcTime);
    ui::DDX_Control(dx, 332, m_pcDate);
    ui::DDX_Control(dx, 334, m_nodeTime);
    ui::DDX_Control(dx, 333, m_nodeDate);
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
    const auto padded = [&](int v) { return std::string(v < 10 ? "0" : "").append(num(v)); };
    m_pcTime.SetWindowText(num(t.hour) + ":" + padded(t.minute) + ":" + padded(t.second));
    m_pcDate.SetWindowText(num(t.day) + "/" + num(t.month) + "-" + num(t.year) + " ");
}

void CPage4PropPage::ShowNodeTime() {
    rx4::ShowNodeTime(*this, m_nodeTime, m_nodeDate);
}

void CPage4PropPage::OnSync() {
    const codec::ValueConverter vc;
    const PcTime t = ReadPcClock();
    const std::uint8_t record[7] = {
        codec::LowByte(vc.EncodeHighByte(t.year)),  codec::LowByte(vc.EncodeInteger(t.year)),
        codec::LowByte(vc.EncodeInteger(t.month)),  codec::LowByte(vc.EncodeInteger(t.day)),
        codec::LowByte(vc.EncodeInteger(t.hour)),   codec::LowByte(vc.EncodeInteger(t.minute)),
        codec::LowByte(vc.EncodeInteger(t.second)),
    };
    WriteNv(*this, kTimeSetNv, record, 7);
}

void CPage4PropPage::OnTimer(ui::UINT_PTR id) {
    ShowPcTime();
    ShowNodeTime();
    CPropertyPage::OnTimer(id);
}

}  // namespace rx4
