#pragma once
// The control the host embeds: no properties and no events; its Properties verb runs the sheet.
#include "com/guid.h"
#include "registry/registry.h"
#include "rx4_2c/nv.h"
#include "ui/olecontrol.h"

namespace rx4 {

inline constexpr com::CLSID CLSID_Rx4_3d5 = com::MakeGuid("06984BBA-E7E6-11D6-911C-0050DA7B772B");
inline constexpr com::IID IID_DRx4_3d5 = com::MakeGuid("06984BB8-E7E6-11D6-911C-0050DA7B772B");
inline constexpr com::IID IID_DRx4_3d5Events = com::MakeGuid("06984BB9-E7E6-11D6-911C-0050DA7B772B");
inline constexpr com::GUID LIBID_Rx4_3d5Lib = com::MakeGuid("06984BB7-E7E6-11D6-911C-0050DA7B772B");
inline constexpr const char* kProgId = "Rx4_3d5.Rx4_3d5Ctrl.1";
constexpr unsigned kMiscStatus = 0x20191;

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

// The program ID of the device type the plug-in serves.
inline constexpr const char* kProgramIdString = rx4_2c::kProgramId;

// A row of the node-key table: a subkey of Node and its default value; a row without a name ends it.
struct NodeKeyValue {
    const char* subkey;
    const char* value;
};
ui::BOOL RegisterNodeKey(const com::CLSID& clsid, const char* keyName);
ui::BOOL UnregisterNodeKey(const com::CLSID& clsid, const char* keyName);
ui::BOOL SetNodeKeyValues(const NodeKeyValue* table, reg::HKEY key);
ui::BOOL DeleteNodeKeyValues(const NodeKeyValue* table, reg::HKEY key);

// The control whose Properties verb ran last; null until one has run, and never cleared.
CRx4_3d5Ctrl* GetCurrentControl();

// The module's framework state: its resources, counts and class factory.
ui::ModuleState& ModuleState();

// What DllRegisterServer and DllUnregisterServer do.
com::HRESULT RegisterServer();
com::HRESULT UnregisterServer();

}  // namespace rx4
