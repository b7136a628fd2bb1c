#pragma once
// The "Temperature" tab: climate settings and live values.
#include "ui/dialog.h"

namespace rx4 {

class CPage5PropPage : public ui::CPropertyPage {
public:
    CPage5PropPage();
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    static const ui::CRuntimeClass kRuntimeClass;
};

}  // namespace rx4
