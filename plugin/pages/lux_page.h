#pragma once
// The "Lux" tab: light levels and lux control.
#include "ui/dialog.h"

namespace rx4 {

class CPage9PropPage : public ui::CPropertyPage {
public:
    CPage9PropPage();
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    static const ui::CRuntimeClass kRuntimeClass;
};

}  // namespace rx4
