#include "control/rx4_3d5_ctrl.h"

#include "nodeaccess/sheet.h"
#include "resources/resources.h"

namespace rx4 {

namespace {
CRx4_3d5Ctrl* g_pCurrentControl = nullptr;

constexpr ui::MsgMapEntry kEntries[] = {
    ui::OnVerbEntry<&CRx4_3d5Ctrl::OnProperties>(com::OLEIVERB_PROPERTIES, ui::AFX_IDS_VERB_PROPERTIES),
};
}  // namespace

ui::ModuleState& ModuleState() {
    static ui::ModuleState state{"Rx4_3d5", &ModuleResources(), "Rx4_3d5", {}, {}};
    return state;
}

// The class factory: single-instance creation off, objects made through the run-time class.
static ui::COleObjectFactory g_factory(ModuleState(), CLSID_Rx4_3d5, &CRx4_3d5Ctrl::kRuntimeClass, false, kProgId);

const ui::CRuntimeClass CRx4_3d5Ctrl::kRuntimeClass{"CRx4_3d5Ctrl", &ui::COleControl::kRuntimeClass,
                                                    &ui::CreateObjectOf<CRx4_3d5Ctrl>};
const ui::MessageMap CRx4_3d5Ctrl::kMessageMap{&ui::COleControl::kMessageMap, kEntries};

CRx4_3d5Ctrl::CRx4_3d5Ctrl() { InitializeIIDs(&IID_DRx4_3d5, &IID_DRx4_3d5Events); }

ui::BOOL CRx4_3d5Ctrl::OnProperties(void*, ui::HWND, const ui::Rect*) {
    g_pCurrentControl = this;
    {
        CSheet sheet("RX4", nullptr, 0);
        sheet.DoModal();
    }
    return ui::TRUE;
}

CRx4_3d5Ctrl* GetCurrentControl() { return g_pCurrentControl; }

}  // namespace rx4
