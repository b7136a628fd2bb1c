#pragma once
// The "Temperature" tab: the six climate settings (temperature offset, alarm setpoint and deadband,
// the humidity sensor's minimum, maximum and offset) and the live temperature, humidity, dew point
// and alarm states, refreshed every 2000 ms.
#include "pages/page_io.h"
#include "ui/dialog.h"

namespace rx4 {

class CPage5PropPage : public ui::CPropertyPage {
  public:
    UI_DECLARE_RUNTIME_CLASS_AND_MESSAGE_MAP();
    CPage5PropPage();

    void DoDataExchange(ui::CDataExchange* dx) override;
    ui::BOOL OnInitDialog() override;
    void OnRead();
    void OnWrite();
    void RefreshLiveValues();
    void OnTimer(ui::UINT_PTR id) override;
    void OnUserInput(ui::UINT id) { m_seen.Add(static_cast<int>(id)); }

    ui::CEdit m_humidity;
    ui::CEdit m_dewPoint;
    ui::CEdit m_humidityMin;
    ui::CEdit m_humidityMax;
    ui::CEdit m_humidityOffset;
    ui::CEdit m_alarmHigh;
    ui::CEdit m_alarmLow;
    ui::CEdit m_temperature;
    ui::CEdit m_alarmSetpoint;
    ui::CEdit m_temperatureOffset;
    ui::CEdit m_alarmDeadband;
    SeenFields m_seen;  // the settings that a Write sends

    static constexpr ui::UINT_PTR kRefreshTimer = 1;
    static constexpr ui::UINT kRefreshMs = 2000;
};

}  // namespace rx4
