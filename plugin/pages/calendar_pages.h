#pragma once
// The two weekly calendar tabs, "Calender 1" and "Calender 2".
#include "ui/dialog.h"

namespace rx4 {

class CPage2PropPage : public ui::CPropertyPage {
public:
    CPage2PropPage();
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    static const ui::CRuntimeClass kRuntimeClass;
};

class CPage3PropPage : public ui::CPropertyPage {
public:
    CPage3PropPage();
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    static const ui::CRuntimeClass kRuntimeClass;
};

}  // namespace rx4
