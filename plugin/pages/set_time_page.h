#pragma once
// The "Set Time" tab: the PC's and the node's clocks.
#include "ui/dialog.h"

namespace rx4 {

class CPage4PropPage : public ui::CPropertyPage {
public:
    CPage4PropPage();
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    static const ui::CRuntimeClass kRuntimeClass;
};

}  // namespace rx4
