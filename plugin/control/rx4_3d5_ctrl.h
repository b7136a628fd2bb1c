#pragma once
// The control the host embeds: no properties and no events; its Properties verb runs the sheet.
#include "com/guid.h"
#include "ui/olecontrol.h"

namespace rx4 {

inline constexpr com::CLSID CLSID_Rx4_3d5 = com::MakeGuid("06984BBA-E7E6-11D6-911C-0050DA7B772B");
inline constexpr com::IID IID_DRx4_3d5 = com::MakeGuid("06984BB8-E7E6-11D6-911C-0050DA7B772B");
inline constexpr com::IID IID_DRx4_3d5Events = com::MakeGuid("06984BB9-E7E6-11D6-911C-0050DA7B772B");
inline constexpr com::GUID LIBID_Rx4_3d5Lib = com::MakeGuid("06984BB7-E7E6-11D6-911C-0050DA7B772B");
inline constexpr const char* kProgId = "Rx4_3d5.Rx4_3d5Ctrl.1";
constexpr unsigned kMiscStatus = 0x20191;

class CRx4_3d5Ctrl : public ui::COleControl {
public:
    CRx4_3d5Ctrl();
    ~CRx4_3d5Ctrl() override = default;

    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    const ui::MessageMap* GetMessageMap() const override { return &kMessageMap; }

    // Makes this the current control, runs the sheet modally and returns TRUE, whatever the sheet did.
    ui::BOOL OnProperties(void* message, ui::HWND parent, const ui::Rect* rect) override;

    static const ui::CRuntimeClass kRuntimeClass;
    static const ui::MessageMap kMessageMap;
};

// The control whose Properties verb ran last; null until one has run, and never cleared.
CRx4_3d5Ctrl* GetCurrentControl();

// The module's framework state: its resources, counts and class factory.
ui::ModuleState& ModuleState();

}  // namespace rx4
