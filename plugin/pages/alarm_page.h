#pragma once
// The "Alarm" tab: fourteen two-way settings of input 1, the low seven bits of both bytes of NV 12,
// each shown as a pair of option buttons.
#include <array>

#include "rx4_2c/nv.h"
#include "ui/dialog.h"

namespace rx4 {

class CPage10PropPage : public ui::CPropertyPage {
  public:
    UI_DECLARE_RUNTIME_CLASS_AND_MESSAGE_MAP();
    CPage10PropPage();

    void DoDataExchange(ui::CDataExchange* dx) override;
    ui::BOOL OnInitDialog() override;
    void OnRead();
    void OnWrite();
    void OnOptionClicked(ui::UINT id);

    // The buttons of flag Bn of byte b of NV 12 are m_flags[b][n].
    struct FlagButtons {
        ui::CButton one;   // stands for the flag being 1
        ui::CButton zero;  // stands for the flag being 0
    };
    std::array<std::array<FlagButtons, rx4_2c::alarm_flags::kFlags>, rx4_2c::alarm_flags::kSize> m_flags;
};

}  // namespace rx4
