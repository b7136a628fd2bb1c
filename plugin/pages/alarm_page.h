#pragma once
// The "Alarm" tab: fourteen two-way settings of input 1, the low seven bits of both bytes of NV 12,
// each shown as a pair of option buttons.
#include <array>

#include "ui/dialog.h"

namespace rx4 {

class CPage10PropPage : public ui::CPropertyPage {
  public:
    CPage10PropPage();
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    const ui::MessageMap* GetMessageMap() const override { return &kMessageMap; }

    void DoDataExchange(ui::CDataExchange* dx) override;
    ui::BOOL OnInitDialog() override;
    void OnRead();
    void OnWrite();
    void OnOptionClicked(ui::UINT id);

    // The option buttons in binding order (see kOptionIds).
    static constexpr std::array<int, 28> kOptionIds = {348, 347, 346, 345, 344, 343, 340, 339, 336, 335,
                                                       327, 328, 324, 323, 319, 320, 342, 341, 338, 337,
                                                       318, 334, 333, 325, 326, 322, 321, 317};
    std::array<ui::CButton, 28> m_options;

    static const ui::CRuntimeClass kRuntimeClass;
    static const ui::MessageMap kMessageMap;

  private:
    ui::CButton* Option(int id);
};

}  // namespace rx4
