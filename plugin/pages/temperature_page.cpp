/*
 * Moves six climate settings between edit boxes and the node's network variables, and polls the
 * live readings on a timer. The table kSettings drives both directions: OnRead decodes two bytes
 * per setting into text and marks the field in m_seen, and OnWrite encodes the marked fields and
 * then reads the settings back. OnUserInput adds to the same set, so a setting that was neither
 * read nor typed is not sent. The timer renews just the live readings and so does not overwrite a
 * setting being edited.
 */
#include "pages/temperature_page.h"

#include "codec/value_converter.h"
#include "pages/page_io.h"
#include "resources/ids.h"

namespace rx4 {

namespace {
namespace ids = ctl::temperature;

// Kept in a named array because an array cannot be spliced into an initialiser; kEntries therefore
// takes its three entries by index.
constexpr auto kUserInput = UserInputEntries<&CPage5PropPage::OnUserInput>();
constexpr ui::MsgMapEntry kEntries[] = {
    ui::OnCommandEntry<&CPage5PropPage::OnRead>(ids::kRead),
    ui::OnCommandEntry<&CPage5PropPage::OnWrite>(ids::kWrite),
    kUserInput[0],
    kUserInput[1],
    kUserInput[2],
};

// Temperatures travel in hundredths of a degree, percentages in units of 0.005 %.
enum class Scale { Hundredths, HalfHundredths };

// The field is a pointer to member, so the table can be constant and serve any instance of the
// page through this->*.
struct Setting {
    ui::CEdit CPage5PropPage::*field;
    std::int32_t nv;
    Scale scale;
};

// The settings in the order they are read. A Write sends the humidity settings first, then the
// temperatures, each in this order.
constexpr Setting kSettings[] = {
    {&CPage5PropPage::m_alarmDeadband, nv::kAlarmDeadband, Scale::Hundredths},
    {&CPage5PropPage::m_temperatureOffset, nv::kTemperatureOffset, Scale::Hundredths},
    {&CPage5PropPage::m_alarmSetpoint, nv::kAlarmSetpoint, Scale::Hundredths},
    {&CPage5PropPage::m_humidityMin, nv::kHumidityMin, Scale::HalfHundredths},
    {&CPage5PropPage::m_humidityMax, nv::kHumidityMax, Scale::HalfHundredths},
    {&CPage5PropPage::m_humidityOffset, nv::kHumidityOffset, Scale::HalfHundredths},
};
constexpr Scale kWriteOrder[] = {Scale::HalfHundredths, Scale::Hundredths};

// Takes the high byte first, as OnWrite lays the pair down. In hundredths, 21.5 degrees is 2150 or
// 0x0866, so b[0] is 0x08 and b[1] is 0x66.
double Decode(const codec::ValueConverter& vc, Scale scale, const NvValue& b) {
    return scale == Scale::Hundredths ? vc.DecodeHundredths(b[0], b[1]) : vc.DecodeHalfHundredths(b[0], b[1]);
}
}  // namespace

UI_IMPLEMENT_DYNCREATE(CPage5PropPage, ui::CPropertyPage);
const ui::MessageMap CPage5PropPage::kMessageMap{&ui::CPropertyPage::kMessageMap, kEntries};

CPage5PropPage::CPage5PropPage() : CPropertyPage(IDD_PROPPAGE5, IDD_PROPPAGE5) {}

void CPage5PropPage::DoDataExchange(ui::CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    ui::DDX_Control(dx, ids::kHumidity, m_humidity);
    ui::DDX_Control(dx, ids::kDewPoint, m_dewPoint);
    ui::DDX_Control(dx, ids::kHumidityMin, m_humidityMin);
    ui::DDX_Control(dx, ids::kHumidityMax, m_humidityMax);
    ui::DDX_Control(dx, ids::kHumidityOffset, m_humidityOffset);
    ui::DDX_Control(dx, ids::kHighAlarm, m_alarmHigh);
    ui::DDX_Control(dx, ids::kLowAlarm, m_alarmLow);
    ui::DDX_Control(dx, ids::kTemperature, m_temperature);
    ui::DDX_Control(dx, ids::kAlarmSetpoint, m_alarmSetpoint);
    ui::DDX_Control(dx, ids::kTemperatureOffset, m_temperatureOffset);
    ui::DDX_Control(dx, ids::kAlarmDeadband, m_alarmDeadband);
}

ui::BOOL CPage5PropPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // Must come before OnRead, which fills the set: marks left from an earlier showing would let a
    // Write send fields that were not read or typed this time.
    m_seen.Clear();
    OnRead();
    // OnRead covers the settings alone. Without this call the live fields would wait for the first
    // timer tick, 2000 ms later.
    RefreshLiveValues();
    SetTimer(kRefreshTimer, kRefreshMs);
    return ui::FALSE;
}

void CPage5PropPage::OnRead() {
    const codec::ValueConverter vc;
    for (const Setting& s : kSettings) {
        NvValue b;
        // A failed read leaves the field's text and its mark in m_seen as they were, and the loop
        // goes on to the next setting.
        if (!ReadNv(*this, s.nv, b)) continue;
        (this->*s.field).SetWindowText(Format("%.1f", Decode(vc, s.scale, b)));
        m_seen.Add(this->*s.field);
    }
}

void CPage5PropPage::RefreshLiveValues() {
    const codec::ValueConverter vc;
    // An alarm is the state of a switch pair; only 1 means on.
    const auto alarm = [&](const NvValue& b) {
        // The byte is taken as signed, so 0xFF is -1 and shows as "Off", like 0.
        return vc.DecodeSignedByte(b[rx4_2c::switch_pair::kState]) == 1 ? "On" : "Off";
    };
    // One buffer serves all five reads; it is used only after the ReadNv that fills it has
    // succeeded, so a failed read keeps the old text on screen.
    NvValue b;
    if (ReadNv(*this, nv::kRoomTemperature, b))
        m_temperature.SetWindowText(Format("%.1f", Decode(vc, Scale::Hundredths, b)));
    if (ReadNv(*this, nv::kDewPoint, b))
        m_dewPoint.SetWindowText(Format("%.1f", Decode(vc, Scale::Hundredths, b)));
    if (ReadNv(*this, nv::kRoomHumidity, b))
        m_humidity.SetWindowText(Format("%.1f", Decode(vc, Scale::HalfHundredths, b)));
    if (ReadNv(*this, nv::kLowTemperatureAlarm, b)) m_alarmLow.SetWindowText(alarm(b));
    if (ReadNv(*this, nv::kHighTemperatureAlarm, b)) m_alarmHigh.SetWindowText(alarm(b));
}

void CPage5PropPage::OnWrite() {
    const codec::ValueConverter vc;
    for (const Scale scale : kWriteOrder) {
        for (const Setting& s : kSettings) {
            // The table is walked once per scale, which sends minimum, maximum and offset of the
            // humidity first, then deadband, offset and setpoint of the temperature.
            if (s.scale != scale) continue;
            if (!m_seen.Contains(this->*s.field))
                continue;  // never shown nor typed: the node keeps its value
            const double value = TextValue(this->*s.field);
            std::uint8_t bytes[2];
            if (s.scale == Scale::HalfHundredths) {
                bytes[0] = codec::LowByte(vc.EncodeHalfHundredthsHigh(value));
                bytes[1] = codec::LowByte(vc.EncodeHalfHundredthsLow(value));
            } else {
                bytes[0] = codec::LowByte(vc.EncodeHundredthsHigh(value));
                bytes[1] = codec::LowByte(vc.EncodeHundredths(value));
            }
            WriteNv(*this, s.nv, bytes, sizeof bytes);
        }
    }
    // Ends with the fields showing what the node reports instead of what was typed, as far as the
    // reads succeed.
    OnRead();
}

// The id is not compared: the page starts a single timer, so a tick means a refresh.
void CPage5PropPage::OnTimer(ui::UINT_PTR id) {
    RefreshLiveValues();
    CPropertyPage::OnTimer(id);
}

}  // namespace rx4
