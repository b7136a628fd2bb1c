#pragma once
// The "Lux" tab: live light levels at inputs 3 and 4 and the output status, refreshed every 2000 ms,
// and the lux control of input 3: setpoint and the two times (fields of NV 10) and the lux mode
// (NV 48).
#include "pages/page_io.h"
#include "ui/dialog.h"

namespace rx4 {

class CPage9PropPage : public ui::CPropertyPage {
  public:
    UI_DECLARE_RUNTIME_CLASS_AND_MESSAGE_MAP();
    CPage9PropPage();

    void DoDataExchange(ui::CDataExchange* dx) override;
    ui::BOOL OnInitDialog() override;
    void RefreshLuxLevels();
    void ReadLux();
    void WriteLux();
    void OnCalendarMode();
    void OnLuxOnlyMode();
    void OnTimer(ui::UINT_PTR id) override;
    void OnUserInput(ui::UINT id) { m_seen.Add(static_cast<int>(id)); }

    ui::CEdit m_outputStatus;
    ui::CEdit m_luxLowTime;
    ui::CEdit m_luxOkTime;
    ui::CEdit m_luxSetpoint;
    ui::CButton m_luxOnly;      // output on a lux level under the setpoint
    ui::CButton m_calendarLux;  // output when calendar 1 is on and the lux level is under the setpoint
    ui::CEdit m_luxInput4;
    ui::CEdit m_luxInput3;
    SeenFields m_seen;  // the settings of NV 10 that a Write sends

    static constexpr ui::UINT_PTR kRefreshTimer = 1;
    static constexpr ui::UINT kRefreshMs = 2000;
};

}  // namespace rx4
