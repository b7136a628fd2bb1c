#pragma once
// The output-action tabs "Input 6-8", "Cal. 1 setting" and "Cal. 2 setting".
#include "ui/dialog.h"

namespace rx4 {

class CPage6PropPage : public ui::CPropertyPage {
public:
    CPage6PropPage();
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    static const ui::CRuntimeClass kRuntimeClass;
};

class CPage7PropPage : public ui::CPropertyPage {
public:
    CPage7PropPage();
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    static const ui::CRuntimeClass kRuntimeClass;
};

class CPage8PropPage : public ui::CPropertyPage {
public:
    CPage8PropPage();
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    static const ui::CRuntimeClass kRuntimeClass;
};

}  // namespace rx4
