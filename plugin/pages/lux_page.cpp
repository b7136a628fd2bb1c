/*
 * Shows live lux levels and an output state, and edits the lux mode and three settings inside a
 * configuration block shared with other tabs. The timer renews just the live values, while ReadLux
 * and WriteLux handle the settings on opening and on the buttons. m_seen links the two: a setting
 * is marked once a read has filled it or the user has typed in it, and WriteLux patches marked
 * settings only. The mode has no such mark; a checked button plays that part.
 */
#include "pages/lux_page.h"

#include "codec/value_converter.h"
#include "pages/config_block.h"
#include "pages/page_io.h"
#include "resources/ids.h"

namespace rx4 {

namespace {
namespace ids = ctl::lux;
namespace mode = rx4_2c::lux_mode;

// These entries match every control ID, so the live fields can end up in m_seen too; that changes
// nothing, as WriteLux asks about the three settings alone.
constexpr auto kUserInput = UserInputEntries<&CPage9PropPage::OnUserInput>();
constexpr ui::MsgMapEntry kEntries[] = {
    ui::OnCommandEntry<&CPage9PropPage::ReadLux>(ids::kRead),
    ui::OnCommandEntry<&CPage9PropPage::WriteLux>(ids::kWrite),
    ui::OnCommandEntry<&CPage9PropPage::OnCalendarMode>(ids::kCalendarMode),
    ui::OnCommandEntry<&CPage9PropPage::OnLuxOnlyMode>(ids::kLuxOnlyMode),
    kUserInput[0],
    kUserInput[1],
    kUserInput[2],
};
}  // namespace

UI_IMPLEMENT_DYNCREATE(CPage9PropPage, ui::CPropertyPage);
const ui::MessageMap CPage9PropPage::kMessageMap{&ui::CPropertyPage::kMessageMap, kEntries};

CPage9PropPage::CPage9PropPage() : CPropertyPage(IDD_PROPPAGE9, IDD_PROPPAGE9) {}

void CPage9PropPage::DoDataExchange(ui::CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    ui::DDX_Control(dx, ids::kOutputStatus, m_outputStatus);
    ui::DDX_Control(dx, ids::kLowTime, m_luxLowTime);
    ui::DDX_Control(dx, ids::kOkTime, m_luxOkTime);
    ui::DDX_Control(dx, ids::kSetpoint, m_luxSetpoint);
    ui::DDX_Control(dx, ids::kLuxOnlyMode, m_luxOnly);
    ui::DDX_Control(dx, ids::kCalendarMode, m_calendarLux);
    ui::DDX_Control(dx, ids::kLuxInput4, m_luxInput4);
    ui::DDX_Control(dx, ids::kLuxInput3, m_luxInput3);
}

ui::BOOL CPage9PropPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // Must come before ReadLux, which marks the fields it fills; cleared afterwards, they would be
    // left out of a Write.
    m_seen.Clear();
    RefreshLuxLevels();
    SetTimer(kRefreshTimer, kRefreshMs);
    ReadLux();
    return ui::FALSE;
}

void CPage9PropPage::OnTimer(ui::UINT_PTR id) {
    // ReadLux stays out of the timer, or it would replace unsaved typing every 2000 ms.
    RefreshLuxLevels();
    CPropertyPage::OnTimer(id);
}

void CPage9PropPage::RefreshLuxLevels() {
    const codec::ValueConverter vc;
    // One buffer serves three independent reads; each field is set only after its own read
    // succeeds, so it never shows another's bytes.
    NvValue b;
    if (ReadNv(*this, nv::kLuxInput3, b)) m_luxInput3.SetWindowText(Format("%.0f", vc.JoinBytes(b[0], b[1])));
    if (ReadNv(*this, nv::kLuxInput4, b)) m_luxInput4.SetWindowText(Format("%.0f", vc.JoinBytes(b[0], b[1])));
    if (ReadNv(*this, nv::kLuxOutput, b))
        m_outputStatus.SetWindowText(Format("%.0f", vc.DecodeSignedByte(b[rx4_2c::switch_pair::kState])));
}

void CPage9PropPage::ReadLux() {
    const codec::ValueConverter vc;
    NvValue luxMode;
    if (ReadNv(*this, nv::kLuxMode, luxMode)) {
        // Any value but kCalendarAndLux is shown as lux only. When the mode read fails, the
        // buttons stay as they are and the settings are still read.
        if (vc.DecodeSignedByte(luxMode[0]) == mode::kCalendarAndLux) {
            OnCalendarMode();
        } else {
            OnLuxOnlyMode();
        }
    }
    ConfigBlock block;
    if (!ReadNv(*this, nv::kConfigBlock1, block)) return;
    const auto word = [&](std::size_t at) { return vc.JoinBytes(block[at], block[at + 1]); };
    const auto tenths = [&](std::size_t at) { return vc.DecodeTenths(block[at], block[at + 1]); };
    m_luxSetpoint.SetWindowText(Format("%.0f", word(block1::kLuxSetpoint)));
    m_luxOkTime.SetWindowText(Format("%.0f", tenths(block1::kLuxOkTime)));
    m_luxLowTime.SetWindowText(Format("%.0f", tenths(block1::kLuxLowTime)));
    // Reached only after a successful read. Marking a blank field would make WriteLux send the 0
    // that atof gives for empty text.
    for (const ui::CEdit* field : {&m_luxSetpoint, &m_luxOkTime, &m_luxLowTime}) m_seen.Add(*field);
}

void CPage9PropPage::WriteLux() {
    const codec::ValueConverter vc;
    // The mode goes to the node only when the user can see one: with neither button checked (the
    // mode was never read nor chosen) the node keeps its own.
    if (m_calendarLux.GetCheck() == 1 || m_luxOnly.GetCheck() == 1) {
        const std::uint8_t luxMode = m_calendarLux.GetCheck() == 1 ? mode::kCalendarAndLux : mode::kLuxOnly;
        WriteNv(*this, nv::kLuxMode, &luxMode, sizeof luxMode);
    }
    // Likewise a field never shown nor typed keeps its two bytes as the node holds them.
    UpdateBlock(*this, nv::kConfigBlock1, [&](ConfigBlock& block) {
        if (m_seen.Contains(m_luxSetpoint)) {
            const double setpoint = TextValue(m_luxSetpoint);
            block[block1::kLuxSetpoint] = codec::LowByte(vc.EncodeHighByte(setpoint));
            block[block1::kLuxSetpoint + 1] = codec::LowByte(vc.EncodeInteger(setpoint));
        }
        for (const auto& [field, offset] :
             {std::pair{&m_luxOkTime, block1::kLuxOkTime}, std::pair{&m_luxLowTime, block1::kLuxLowTime}}) {
            if (!m_seen.Contains(*field)) continue;
            const double seconds = TextValue(*field);
            block[offset] = codec::LowByte(vc.EncodeTenthsHigh(seconds));
            block[offset + 1] = codec::LowByte(vc.EncodeTenths(seconds));
        }
    });
    ReadLux();
}

void CPage9PropPage::OnCalendarMode() {
    // Both buttons are set by hand because ReadLux calls this too, without a click.
    m_luxOnly.SetCheck(0);
    m_calendarLux.SetCheck(1);
}

void CPage9PropPage::OnLuxOnlyMode() {
    m_luxOnly.SetCheck(1);
    m_calendarLux.SetCheck(0);
}

}  // namespace rx4
