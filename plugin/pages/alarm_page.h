#pragma once
// The "Alarm" tab: the alarm flags of input 1.
#include "ui/dialog.h"

namespace rx4 {

class CPage10PropPage : public ui::CPropertyPage {
public:
    CPage10PropPage();
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    static const ui::CRuntimeClass kRuntimeClass;
};

}  // namespace rx4
