#include "pages/lux_page.h"

#include "codec/value_converter.h"
#include "nodeaccess/sheet.h"
#include "pages/config_block.h"
#include "pages/page_io.h"

namespace rx4 {

namespace {
constexpr std::int32_t kLuxModeNv = 48;  // 0: calendar 1 and lux level; anything else: lux level only
constexpr std::int32_t kOutputNv = 49;   // (value, state) of the output
constexpr std::int32_t kLuxInput4Nv = 50;
constexpr std::int32_t kLuxInput3Nv = 51;

constexpr auto kUserInput = UserInputEntries<&CPage9PropPage::OnUserInput>();
constexpr ui::MsgMapEntry kEntries[] = {
    ui::OnCommandEntry<&CPage9PropPage::ReadLux>(209),
    ui::OnCommandEntry<&CPage9PropPage::WriteLux>(210),
    ui::OnCommandEntry<&CPage9PropPage::OnCalendarMode>(319),
    ui::OnCommandEntry<&CPage9PropPage::OnLuxOnlyMode>(320),
    kUserInput[0],
    kUserInput[1],
    kUserInput[2],
};
}  // namespace

const ui::CRuntimeClass CPage9PropPage::kRuntimeClass{"CPage9PropPage", &ui::CPropertyPage::kRuntimeClass,
                                                      &ui::CreateObjectOf<CPage9PropPage>};
const ui::MessageMap CPage9PropPage::kMessageMap{&ui::CPropertyPage::kMessageMap, kEntries};

CPage9PropPage::CPage9PropPage() : CPropertyPage(208, 208) {}

void CPage9PropPage::DoDataExchange(ui::CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    ui::DDX_Control(dx, 208, m_outputStatus);
    ui::DDX_Control(dx, 314, m_luxLowTime);
    ui::DDX_Control(dx, 313, m_luxOkTime);
    ui::DDX_Control(dx, 312, m_luxSetpoint);
    ui::DDX_Control(dx, 320, m_luxOnly);
    ui::DDX_Control(dx, 319, m_calendarLux);
    ui::DDX_Control(dx, 207, m_luxInput4);
    ui::DDX_Control(dx, 206, m_luxInput3);
}

ui::BOOL CPage9PropPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    m_seen.Clear();
    RefreshLuxLevels();
    SetTimer(kRefreshTimer, kRefreshMs);
    ReadLux();
    return ui::FALSE;
}

void CPage9PropPage::OnTimer(ui::UINT_PTR id) {
    RefreshLuxLevels();
    CPropertyPage::OnTimer(id);
}

void CPage9PropPage::RefreshLuxLevels() {
    const codec::ValueConverter vc;
    NvBuffer b;
    if (ReadNv32(*this, kLuxInput3Nv, b)) m_luxInput3.SetWindowText(Format("%.0f", vc.JoinBytes(b[0], b[1])));
    if (ReadNv32(*this, kLuxInput4Nv, b)) m_luxInput4.SetWindowText(Format("%.0f", vc.JoinBytes(b[0], b[1])));
    if (ReadNv32(*this, kOutputNv, b))
        m_outputStatus.SetWindowText(Format("%.0f", vc.DecodeSignedByte(b[1])));
}

void CPage9PropPage::ReadLux() {
    const codec::ValueConverter vc;
    NvBuffer mode;
    if (ReadNv32(*this, kLuxModeNv, mode)) {
        if (vc.DecodeSignedByte(mode[0]) == 0) {
            OnCalendarMode();
        } else {
            OnLuxOnlyMode();
        }
    }
    ConfigBlock block;
    if (!ReadBlock(*this, nv10::kIndex, block)) return;
    m_luxSetpoint.SetWindowText(
        Format("%.0f", vc.JoinBytes(block[nv10::kLuxSetpoint], block[nv10::kLuxSetpoint + 1])));
    m_luxOkTime.SetWindowText(
        Format("%.0f", vc.DecodeTenths(block[nv10::kLuxOkTime], block[nv10::kLuxOkTime + 1])));
    m_luxLowTime.SetWindowText(
        Format("%.0f", vc.DecodeTenths(block[nv10::kLuxLowTime], block[nv10::kLuxLowTime + 1])));
    for (const ui::CEdit* field : {&m_luxSetpoint, &m_luxOkTime, &m_luxLowTime}) m_seen.Add(*field);
}

void CPage9PropPage::WriteLux() {
    const codec::ValueConverter vc;
    // The mode goes to the node only when the user can see one: with neither button checked (the
    // mode was never read nor chosen) the node keeps its own.
    if (m_calendarLux.GetCheck() == 1 || m_luxOnly.GetCheck() == 1) {
        const std::uint8_t mode = m_calendarLux.GetCheck() == 1 ? 0 : 1;
        WriteNv(*this, kLuxModeNv, &mode, 1);
    }
    // Likewise a field never shown nor typed keeps its two bytes as the node holds them.
    UpdateBlock(*this, nv10::kIndex, [&](ConfigBlock& block) {
        if (m_seen.Contains(m_luxSetpoint)) {
            const double setpoint = TextValue(m_luxSetpoint);
            block[nv10::kLuxSetpoint] = codec::LowByte(vc.EncodeHighByte(setpoint));
            block[nv10::kLuxSetpoint + 1] = codec::LowByte(vc.EncodeInteger(setpoint));
        }
        for (const auto& [field, offset] :
             {std::pair{&m_luxOkTime, nv10::kLuxOkTime}, std::pair{&m_luxLowTime, nv10::kLuxLowTime}}) {
            if (!m_seen.Contains(*field)) continue;
            const double seconds = TextValue(*field);
            block[offset] = codec::LowByte(vc.EncodeTenthsHigh(seconds));
            block[offset + 1] = codec::LowByte(vc.EncodeTenths(seconds));
        }
    });
    ReadLux();
}

void CPage9PropPage::OnCalendarMode() {
    m_luxOnly.SetCheck(0);
    m_calendarLux.SetCheck(1);
}

void CPage9PropPage::OnLuxOnlyMode() {
    m_luxOnly.SetCheck(1);
    m_calendarLux.SetCheck(0);
}

}  // namespace rx4
