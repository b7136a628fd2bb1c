#pragma once
// The weekly calendar tabs "Calender 1" (schedule NV 15, status NV 19) and "Calender 2" (schedule
// NV 17, status NV 18): the 30 times of a week as H:MM text, tested as a whole week before they are
// written, with the calendar's live status and the node's date and time refreshed every 2000 ms.
#include <array>

#include "ui/dialog.h"

namespace rx4 {

class CCalendarPage : public ui::CPropertyPage {
  public:
    CCalendarPage(ui::UINT templateId, std::int32_t scheduleNv, std::int32_t statusNv);
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    const ui::MessageMap* GetMessageMap() const override { return &kMessageMap; }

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

    // The schedule field of byte 1 + i of the schedule record is m_schedule[i].
    static constexpr std::array<int, 30> kScheduleIds = {
        367, 359, 383, 375,  // Sunday: period 1 stop, start; period 2 stop, start
        361, 325, 377, 369,  // Monday
        362, 354, 378, 370,  // Tuesday
        363, 355, 379, 371,  // Wednesday
        364, 356, 380, 372,  // Thursday
        365, 357, 381, 373,  // Friday
        366, 358, 382, 374,  // Saturday
        368, 360,            // Holiday stop, start
    };
    std::array<ui::CEdit, 30> m_schedule;
    ui::CEdit m_status;    // 326
    ui::CEdit m_nodeDate;  // 333
    ui::CEdit m_nodeTime;  // 334

    static constexpr ui::UINT_PTR kRefreshTimer = 1;
    static constexpr ui::UINT kRefreshMs = 2000;

    static const ui::CRuntimeClass kRuntimeClass;
    static const ui::MessageMap kMessageMap;

  private:
    ui::CEdit& Field(int id);

    std::int32_t m_scheduleNv;
    std::int32_t m_statusNv;
};

class CPage2PropPage : public CCalendarPage {
  public:
    CPage2PropPage();
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    static const ui::CRuntimeClass kRuntimeClass;
};

class CPage3PropPage : public CCalendarPage {
  public:
    CPage3PropPage();
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    static const ui::CRuntimeClass kRuntimeClass;
};

}  // namespace rx4
