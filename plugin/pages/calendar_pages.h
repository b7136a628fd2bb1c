#pragma once
// The weekly calendar tabs "Calender 1" (schedule NV 15, status NV 19) and "Calender 2" (schedule
// NV 17, status NV 18): the 30 times of a week as H:MM text, tested as a whole week before they are
// written, with the calendar's live status and the node's date and time refreshed every 2000 ms.
#include <array>
#include <cstdint>

#include "rx4_2c/nv.h"
#include "ui/dialog.h"

namespace rx4 {

class CCalendarPage : public ui::CPropertyPage {
  public:
    UI_DECLARE_RUNTIME_CLASS_AND_MESSAGE_MAP();
    CCalendarPage(ui::UINT templateId, std::int32_t scheduleNv, std::int32_t statusNv);

    void DoDataExchange(ui::CDataExchange* dx) override;
    ui::BOOL OnInitDialog() override;
    void OnReset() override;
    void OnRead();
    void OnWrite();
    void OnDefault();
    void OnResetButton();
    void ShowCalendarStatus();
    void ShowNodeTime();
    void OnTimer(ui::UINT_PTR id) override;

    // The field of byte b of the schedule record (1 to 30) is m_schedule[b - 1].
    std::array<ui::CEdit, rx4_2c::schedule::kCodes> m_schedule;
    ui::CEdit m_status;
    ui::CEdit m_nodeDate;
    ui::CEdit m_nodeTime;

    static constexpr ui::UINT_PTR kRefreshTimer = 1;
    static constexpr ui::UINT kRefreshMs = 2000;

  private:
    ui::CEdit& Field(std::size_t byte) { return m_schedule[byte - rx4_2c::schedule::kFirstCode]; }

    std::int32_t m_scheduleNv;
    std::int32_t m_statusNv;
};

class CPage2PropPage : public CCalendarPage {
  public:
    UI_DECLARE_RUNTIME_CLASS();
    CPage2PropPage();
};

class CPage3PropPage : public CCalendarPage {
  public:
    UI_DECLARE_RUNTIME_CLASS();
    CPage3PropPage();
};

}  // namespace rx4
