/*
 * Implements the control, its class factory and the module's registration. Static objects set the
 * module up at load: g_app makes the type library known, then g_factory ties the class ID to the
 * control's run-time class, both using the state from ModuleState. At run time the properties verb
 * opens a modal CSheet, OnDraw paints a bitmap from the resources and AboutBox shows a dialog.
 * RegisterServer and UnregisterServer handle the type library first, then the factories' entries.
 */
#include "control/rx4_3d5_ctrl.h"

#include <optional>

#include "gdi/gdi.h"
#include "nodeaccess/sheet.h"
#include "resources/resources.h"
#include "ui/dialog.h"

namespace rx4 {

namespace {
CRx4_3d5Ctrl* g_pCurrentControl = nullptr;

constexpr ui::MsgMapEntry kEntries[] = {
    ui::OnVerbEntry<&CRx4_3d5Ctrl::OnProperties>(com::OLEIVERB_PROPERTIES, ui::AFX_IDS_VERB_PROPERTIES),
};
constexpr ui::DispEntry kDispEntries[] = {
    ui::DispMethod<&CRx4_3d5Ctrl::AboutBox>("AboutBox", com::DISPID_ABOUTBOX),
};

// The module object: its start-up makes the module's type library resource known by the module's
// file, its shut-down withdraws it.
struct CRx4_3d5App {
    CRx4_3d5App() {
        com::ProvideTypeLibResource(ui::AfxGetModuleFileName(&ModuleState()), &ControlTypeLib());
    }
    ~CRx4_3d5App() { com::ProvideTypeLibResource(ui::AfxGetModuleFileName(&ModuleState()), nullptr); }
};
}  // namespace

ui::ModuleState& ModuleState() {
    // Built on the first call, so the static objects below can use it in their constructors. It is
    // complete before g_app is, and is therefore destroyed after g_app, whose destructor still
    // needs it.
    static ui::ModuleState state{"Rx4_3d5", &ModuleResources(), "Rx4_3d5", {}, {}};
    return state;
}

// Must stay above g_factory: statics of one file are built in order and destroyed in reverse, so
// the type library is known for as long as the factory exists.
static CRx4_3d5App g_app;

// The class factory: multiple instances off, objects made through the run-time class.
static CRx4_3d5CtrlFactory g_factory(ModuleState(), CLSID_Rx4_3d5, &CRx4_3d5Ctrl::kRuntimeClass, false,
                                     kProgId);

UI_IMPLEMENT_DYNCREATE(CRx4_3d5Ctrl, ui::COleControl);
// Each map links to the base class's map, where the lookup goes on for entries not found here.
const ui::MessageMap CRx4_3d5Ctrl::kMessageMap{&ui::COleControl::kMessageMap, kEntries};
const ui::DispatchMap CRx4_3d5Ctrl::kDispatchMap{&ui::COleControl::kDispatchMap, kDispEntries};

CRx4_3d5Ctrl::CRx4_3d5Ctrl() {
    InitializeIIDs(&IID_DRx4_3d5, &IID_DRx4_3d5Events);
}

ui::BOOL CRx4_3d5Ctrl::OnProperties(void*, ui::HWND, const ui::Rect*) {
    // Set before the sheet is built, so GetCurrentControl already returns this control while the
    // sheet is constructed and runs.
    g_pCurrentControl = this;
    {
        // DoModal returns once the sheet is closed. Its result is not used, so the verb reports
        // success after a cancel too.
        CSheet sheet("RX4", nullptr, 0);
        sheet.DoModal();
    }
    return ui::TRUE;
}

CRx4_3d5Ctrl* GetCurrentControl() {
    return g_pCurrentControl;
}

com::HRESULT CRx4_3d5Ctrl::GetTypeLib(com::LCID lcid, com::ITypeLib** lib) {
    // Version 1.0 must match the numbers in UpdateControlRegistry and UnregisterServer.
    return com::LoadRegTypeLib(LIBID_Rx4_3d5Lib, 1, 0, lcid, lib);
}

void CRx4_3d5Ctrl::DoPropExchange(ui::CPropExchange* px) {
    // The version goes ahead of the base class's properties, because reading them can depend on
    // the version found in the stored data.
    ExchangeVersion(px, kPropSetVersion, ui::TRUE);
    COleControl::DoPropExchange(px);
}

com::HRESULT CRx4_3d5Ctrl::GetClassID(com::CLSID* clsid) {
    *clsid = CLSID_Rx4_3d5;
    return com::S_OK;
}

void CRx4_3d5Ctrl::OnDraw(ui::CDC* dc, const ui::CRect& bounds, const ui::CRect&) {
    ui::CRect rc = bounds;
    // Puts left before right and top before bottom; with a negative width or height StretchBlt
    // would mirror the picture.
    rc.NormalizeRect();
    const ui::ResourceTable* res = ui::AfxGetModuleState()->resources;
    const auto bmp = res->bitmaps.find(IDB_RX4_3D5);
    std::optional<gdi::Bitmap> decoded;
    // The bitmap is decoded again for each paint. If it is absent or cannot be decoded, nothing is
    // drawn and no GDI object has been created yet.
    if (bmp != res->bitmaps.end()) decoded = gdi::DecodeBmp(bmp->second);
    if (!decoded) return;
    gdi::HBITMAP bitmap = gdi::CreateBitmapObject(std::move(*decoded));
    gdi::HDC screen = gdi::GetDC(nullptr);
    gdi::HDC memory = gdi::CreateCompatibleDC(screen);
    if (memory != nullptr) {
        gdi::HGDIOBJ old = gdi::SelectObject(memory, bitmap);
        // Scales the 30 by 30 pixel source to fill the control's bounds, whatever their
        // proportions.
        gdi::StretchBlt(dc->m_hDC, rc.left, rc.top, rc.Width(), rc.Height(), memory, 0, 0, 30, 30,
                        gdi::SRCCOPY);
        // The former bitmap goes back in before the cleanup, since GDI does not delete a bitmap
        // that is still selected into a device context.
        gdi::SelectObject(memory, old);
    }
    gdi::ReleaseDC(nullptr, screen);
    if (memory != nullptr) gdi::DeleteDC(memory);
    gdi::DeleteObject(bitmap);
}

void CRx4_3d5Ctrl::AboutBox() {
    ui::CDialog about(IDD_ABOUTBOX_RX4_3D5, nullptr);
    about.DoModal();
}

ui::BOOL CRx4_3d5CtrlFactory::UpdateRegistry(ui::BOOL registering) {
    return UpdateControlRegistry(GetModule(), registering);
}

com::HRESULT RegisterServer() {
    // Makes this module's state the current one until the function returns, on the early returns
    // as well.
    ui::ModuleStateGuard guard(&ModuleState());
    if (!ui::AfxOleRegisterTypeLib(ModuleState(), LIBID_Rx4_3d5Lib)) return com::SELFREG_E_TYPELIB;
    if (!ui::COleObjectFactory::UpdateRegistryAll(ModuleState(), ui::TRUE)) return com::SELFREG_E_CLASS;
    return com::S_OK;
}

com::HRESULT UnregisterServer() {
    ui::ModuleStateGuard guard(&ModuleState());
    // A failure here returns before the factories are asked, so the class entries then stay in
    // place.
    if (!ui::AfxOleUnregisterTypeLib(LIBID_Rx4_3d5Lib, 1, 0, 0)) return com::SELFREG_E_TYPELIB;
    if (!ui::COleObjectFactory::UpdateRegistryAll(ModuleState(), ui::FALSE)) return com::SELFREG_E_CLASS;
    return com::S_OK;
}

}  // namespace rx4
