#pragma once
// The "Set Time" tab: the PC's local date and time above the node's, refreshed every second, and
// "Sync", which sets the node's clock to the PC's.
#include "ui/dialog.h"

namespace rx4 {

class CPage4PropPage : public ui::CPropertyPage {
  public:
    UI_DECLARE_RUNTIME_CLASS_AND_MESSAGE_MAP();
    CPage4PropPage();

    void DoDataExchange(ui::CDataExchange* dx) override;
    ui::BOOL OnInitDialog() override;
    void ShowPcTime();
    void ShowNodeTime();
    void OnSync();
    void OnTimer(ui::UINT_PTR id) override;

    ui::CEdit m_pcTime;
    ui::CEdit m_pcDate;
    ui::CEdit m_nodeTime;
    ui::CEdit m_nodeDate;

    static constexpr ui::UINT_PTR kRefreshTimer = 1;
    static constexpr ui::UINT kRefreshMs = 1000;
};

}  // namespace rx4
