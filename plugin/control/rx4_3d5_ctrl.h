#pragma once
// The control the host embeds: no properties and no events; its Properties verb runs the sheet.
#include "control/registration.h"
#include "ui/olecontrol.h"

namespace rx4 {

constexpr std::uint32_t kPropSetVersion = 0x00010000;  // major 1, minor 0

class CRx4_3d5Ctrl : public ui::COleControl {
  public:
    UI_DECLARE_RUNTIME_CLASS_AND_MESSAGE_MAP();
    CRx4_3d5Ctrl();
    ~CRx4_3d5Ctrl() override = default;

    ui::UINT GetTypeInfoCount() override { return 1; }
    com::HRESULT GetTypeLib(com::LCID lcid, com::ITypeLib** lib) override;
    const ui::DispatchMap* GetDispatchMap() const override { return &kDispatchMap; }
    void DoPropExchange(ui::CPropExchange* px) override;
    void OnResetState() override { COleControl::OnResetState(); }
    // Bitmap 1's top-left 30 × 30 pixels stretched onto the normalised bounds; nothing else.
    void OnDraw(ui::CDC* dc, const ui::CRect& bounds, const ui::CRect& invalid) override;
    com::HRESULT GetClassID(com::CLSID* clsid) override;
    // Makes this the current control, runs the sheet modally and returns TRUE, whatever the sheet did.
    ui::BOOL OnProperties(void* message, ui::HWND parent, const ui::Rect* rect) override;
    ui::UINT GetUserTypeNameID() override { return 1; }
    std::uint32_t GetMiscStatus() override { return kMiscStatus; }

    // Dispatch method AboutBox (DISPID -552): dialog 1, modal, without a parent.
    void AboutBox();

    static const ui::DispatchMap kDispatchMap;
};

// The class factory, which writes the control's registry entries and the Node key.
class CRx4_3d5CtrlFactory : public ui::COleObjectFactory {
  public:
    using COleObjectFactory::COleObjectFactory;
    ui::BOOL UpdateRegistry(ui::BOOL registering) override;
};

// The control whose Properties verb ran last; null until one has run, and never cleared.
CRx4_3d5Ctrl* GetCurrentControl();

// The module's framework state: its resources, counts and class factory.
ui::ModuleState& ModuleState();

// What DllRegisterServer and DllUnregisterServer do.
com::HRESULT RegisterServer();
com::HRESULT UnregisterServer();

}  // namespace rx4
