#pragma once
// The "Temperature" tab: the six climate settings (temperature offset, alarm setpoint and deadband,
// the humidity sensor's minimum, maximum and offset) and the live temperature, humidity, dew point
// and alarm states, refreshed every 2000 ms.
#include "pages/page_io.h"
#include "ui/dialog.h"

namespace rx4 {

class CPage5PropPage : public ui::CPropertyPage {
  public:
    CPage5PropPage();
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    const ui::MessageMap* GetMessageMap() const override { return &kMessageMap; }

    void DoDataExchange(ui::CDataExchange* dx) override;
    ui::BOOL OnInitDialog() override;
    void OnRead();
    void OnWrite();
    void RefreshLiveValues();
    void OnTimer(ui::UINT_PTR id) override;
    void OnUserInput(ui::UINT id) { m_seen.Add(static_cast<int>(id)); }

    ui::CEdit m_humidity;           // 334, NV 53
    ui::CEdit m_dewPoint;           // 333, NV 54
    ui::CEdit m_humidityMin;        // 208, NV 26
    ui::CEdit m_humidityMax;        // 209, NV 27
    ui::CEdit m_humidityOffset;     // 211, NV 28
    ui::CEdit m_alarmHigh;          // 205, NV 47
    ui::CEdit m_alarmLow;           // 210, NV 46
    ui::CEdit m_temperature;        // 201, NV 52
    ui::CEdit m_alarmSetpoint;      // 203, NV 35
    ui::CEdit m_temperatureOffset;  // 202, NV 21
    ui::CEdit m_alarmDeadband;      // 204, NV 36
    SeenFields m_seen;              // the settings that a Write sends

    static constexpr ui::UINT_PTR kRefreshTimer = 1;
    static constexpr ui::UINT kRefreshMs = 2000;

    static const ui::CRuntimeClass kRuntimeClass;
    static const ui::MessageMap kMessageMap;
};

}  // namespace rx4
