#include "pages/temperature_page.h"

#include "codec/value_converter.h"
#include "nodeaccess/sheet.h"
#include "pages/page_io.h"

namespace rx4 {

namespace {
constexpr auto kUserInput = UserInputEntries<&CPage5PropPage::OnUserInput>();
constexpr ui::MsgMapEntry kEntries[] = {
    ui::OnCommandEntry<&CPage5PropPage::OnRead>(206),
    ui::OnCommandEntry<&CPage5PropPage::OnWrite>(207),
    kUserInput[0],
    kUserInput[1],
    kUserInput[2],
};

// Temperatures travel in hundredths of a degree, percentages in units of 0.005 %.
enum class Scale { Hundredths, HalfHundredths };

struct Setting {
    ui::CEdit CPage5PropPage::*field;
    std::int32_t nv;
    Scale scale;
};

// The settings in the order they are read, and in the order they are written.
constexpr Setting kReadOrder[] = {
    {&CPage5PropPage::m_alarmDeadband, 36, Scale::Hundredths},
    {&CPage5PropPage::m_temperatureOffset, 21, Scale::Hundredths},
    {&CPage5PropPage::m_alarmSetpoint, 35, Scale::Hundredths},
    {&CPage5PropPage::m_humidityMin, 26, Scale::HalfHundredths},
    {&CPage5PropPage::m_humidityMax, 27, Scale::HalfHundredths},
    {&CPage5PropPage::m_humidityOffset, 28, Scale::HalfHundredths},
};
constexpr Setting kWriteOrder[] = {
    {&CPage5PropPage::m_humidityMin, 26, Scale::HalfHundredths},
    {&CPage5PropPage::m_humidityMax, 27, Scale::HalfHundredths},
    {&CPage5PropPage::m_humidityOffset, 28, Scale::HalfHundredths},
    {&CPage5PropPage::m_alarmDeadband, 36, Scale::Hundredths},
    {&CPage5PropPage::m_temperatureOffset, 21, Scale::Hundredths},
    {&CPage5PropPage::m_alarmSetpoint, 35, Scale::Hundredths},
};

double Decode(const codec::ValueConverter& vc, Scale scale, const NvBuffer& b) {
    return scale == Scale::Hundredths ? vc.DecodeHundredths(b[0], b[1]) : vc.DecodeHalfHundredths(b[0], b[1]);
}
}  // namespace

const ui::CRuntimeClass CPage5PropPage::kRuntimeClass{"CPage5PropPage", &ui::CPropertyPage::kRuntimeClass,
                                                      &ui::CreateObjectOf<CPage5PropPage>};
const ui::MessageMap CPage5PropPage::kMessageMap{&ui::CPropertyPage::kMessageMap, kEntries};

CPage5PropPage::CPage5PropPage() : CPropertyPage(204, 204) {}

void CPage5PropPage::DoDataExchange(ui::CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    ui::DDX_Control(dx, 334, m_humidity);
    ui::DDX_Control(dx, 333, m_dewPoint);
    ui::DDX_Control(dx, 208, m_humidityMin);
    ui::DDX_Control(dx, 209, m_humidityMax);
    ui::DDX_Control(dx, 211, m_humidityOffset);
    ui::DDX_Control(dx, 205, m_alarmHigh);
    ui::DDX_Control(dx, 210, m_alarmLow);
    ui::DDX_Control(dx, 201, m_temperature);
    ui::DDX_Control(dx, 203, m_alarmSetpoint);
    ui::DDX_Control(dx, 202, m_temperatureOffset);
    ui::DDX_Control(dx, 204, m_alarmDeadband);
}

ui::BOOL CPage5PropPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    m_seen.Clear();
    OnRead();
    RefreshLiveValues();
    SetTimer(kRefreshTimer, kRefreshMs);
    return ui::FALSE;
}

void CPage5PropPage::OnRead() {
    const codec::ValueConverter vc;
    for (const Setting& s : kReadOrder) {
        NvBuffer b;
        if (!ReadNv32(*this, s.nv, b)) continue;
        (this->*s.field).SetWindowText(Format("%.1f", Decode(vc, s.scale, b)));
        m_seen.Add(this->*s.field);
    }
}

void CPage5PropPage::RefreshLiveValues() {
    const codec::ValueConverter vc;
    NvBuffer b;
    if (ReadNv32(*this, 52, b)) m_temperature.SetWindowText(Format("%.1f", vc.DecodeHundredths(b[0], b[1])));
    if (ReadNv32(*this, 54, b)) m_dewPoint.SetWindowText(Format("%.1f", vc.DecodeHundredths(b[0], b[1])));
    if (ReadNv32(*this, 53, b)) m_humidity.SetWindowText(Format("%.1f", vc.DecodeHalfHundredths(b[0], b[1])));
    // An alarm state is the second byte of a (value, state) pair; only 1 means on.
    if (ReadNv32(*this, 46, b)) m_alarmLow.SetWindowText(vc.DecodeSignedByte(b[1]) == 1 ? "On" : "Off");
    if (ReadNv32(*this, 47, b)) m_alarmHigh.SetWindowText(vc.DecodeSignedByte(b[1]) == 1 ? "On" : "Off");
}

void CPage5PropPage::OnWrite() {
    const codec::ValueConverter vc;
    for (const Setting& s : kWriteOrder) {
        if (!m_seen.Contains(this->*s.field)) continue;  // never shown nor typed: the node keeps its value
        const double value = TextValue(this->*s.field);
        std::uint8_t bytes[2];
        if (s.scale == Scale::HalfHundredths) {
            bytes[0] = codec::LowByte(vc.EncodeHalfHundredthsHigh(value));
            bytes[1] = codec::LowByte(vc.EncodeHalfHundredthsLow(value));
        } else {
            bytes[0] = codec::LowByte(vc.EncodeHundredthsHigh(value));
            bytes[1] = codec::LowByte(vc.EncodeHundredths(value));
        }
        WriteNv(*this, s.nv, bytes, 2);
    }
    OnRead();
}

void CPage5PropPage::OnTimer(ui::UINT_PTR id) {
    RefreshLiveValues();
    CPropertyPage::OnTimer(id);
}

}  // namespace rx4
