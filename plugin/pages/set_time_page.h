#pragma once
// The "Set Time" tab: the PC's local date and time above the node's, refreshed every second, and
// "Sync", which sets the node's clock to the PC's.
#include "ui/dialog.h"

namespace rx4 {

class CPage4PropPage : public ui::CPropertyPage {
  public:
    CPage4PropPage();
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    const ui::MessageMap* GetMessageMap() const override { return &kMessageMap; }

    void DoDataExchange(ui::CDataExchange* dx) override;
    ui::BOOL OnInitDialog() override;
    void ShowPcTime();
    void ShowNodeTime();
    void OnSync();
    void OnTimer(ui::UINT_PTR id) override;

    ui::CEdit m_pcTime;    // 331
    ui::CEdit m_pcDate;    // 332
    ui::CEdit m_nodeTime;  // 334
    ui::CEdit m_nodeDate;  // 333

    static constexpr ui::UINT_PTR kRefreshTimer = 1;
    static constexpr ui::UINT kRefreshMs = 1000;

    static const ui::CRuntimeClass kRuntimeClass;
    static const ui::MessageMap kMessageMap;
};

}  // namespace rx4
