#pragma once
// The "Lux" tab: live light levels at inputs 3 and 4 and the output status, refreshed every 2000 ms,
// and the lux control of input 3: setpoint and the two times (fields of NV 10) and the lux mode
// (NV 48).
#include "pages/page_io.h"
#include "ui/dialog.h"

namespace rx4 {

class CPage9PropPage : public ui::CPropertyPage {
  public:
    CPage9PropPage();
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    const ui::MessageMap* GetMessageMap() const override { return &kMessageMap; }

    void DoDataExchange(ui::CDataExchange* dx) override;
    ui::BOOL OnInitDialog() override;
    void RefreshLuxLevels();
    void ReadLux();
    void WriteLux();
    void OnCalendarMode();
    void OnLuxOnlyMode();
    void OnTimer(ui::UINT_PTR id) override;
    void OnUserInput(ui::UINT id) { m_seen.Add(static_cast<int>(id)); }

    ui::CEdit m_outputStatus;   // 208, NV 49
    ui::CEdit m_luxLowTime;     // 314
    ui::CEdit m_luxOkTime;      // 313
    ui::CEdit m_luxSetpoint;    // 312
    ui::CButton m_luxOnly;      // 320: output on a lux level under the setpoint
    ui::CButton m_calendarLux;  // 319: output when calendar 1 is on and the lux level is under the setpoint
    ui::CEdit m_luxInput4;      // 207, NV 50
    ui::CEdit m_luxInput3;      // 206, NV 51
    SeenFields m_seen;          // the settings of NV 10 that a Write sends

    static constexpr ui::UINT_PTR kRefreshTimer = 1;
    static constexpr ui::UINT kRefreshMs = 2000;

    static const ui::CRuntimeClass kRuntimeClass;
    static const ui::MessageMap kMessageMap;
};

}  // namespace rx4
