/*
 * Implements the embedded control, its class factory and the module's registration. The Properties
 * verb notes the control in a module-wide pointer and runs a modal sheet, which finds its way back
 * to the host through that pointer. Registration runs from RegisterServer through the type library
 * to the factory's UpdateRegistry, which also writes a Node key below the control's class ID;
 * UnregisterServer takes the same path to remove them. Module state and node-key table are shared
 * by these calls.
 */
#include "control/rx4_3d5_ctrl.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "gdi/gdi.h"
#include "nodeaccess/sheet.h"
#include "resources/resources.h"
#include "ui/dialog.h"

namespace rx4 {

namespace {
// Set by OnProperties and read through GetCurrentControl. It is a plain pointer that owns nothing.
CRx4_3d5Ctrl* g_pCurrentControl = nullptr;

constexpr ui::MsgMapEntry kEntries[] = {
    ui::OnVerbEntry<&CRx4_3d5Ctrl::OnProperties>(com::OLEIVERB_PROPERTIES, ui::AFX_IDS_VERB_PROPERTIES),
};
constexpr ui::DispEntry kDispEntries[] = {
    ui::DispMethod<&CRx4_3d5Ctrl::AboutBox>("AboutBox", com::DISPID_ABOUTBOX),
};

// The Node key's rows; the program ID goes into row 1 before every use.
NodeKeyValue g_nodeKeyTable[] = {
    {"ProgramID", nullptr},
    {"TestID", "%1"},
    {nullptr, nullptr},
};

// "CLSID\{...}\<keyName>", or false when the class ID cannot be written as text.
bool NodeKeyPath(const com::CLSID& clsid, const char* keyName, char (&path)[260]) {
    // A GUID's text form has 38 characters with its braces, and the returned count includes the
    // terminating zero, hence 39 for both the buffer and the test.
    char16_t wide[39];
    if (com::StringFromGUID2(clsid, wide, 39) != 39) return false;
    char ansi[39];
    for (int i = 0; i < 39; ++i) ansi[i] = static_cast<char>(wide[i]);  // a GUID's text is ASCII
    std::snprintf(path, sizeof path, "CLSID\\%s\\%s", ansi, keyName);
    return true;
}

// The module object: its start-up makes the module's type library resource known by the module's
// file, its shut-down withdraws it.
struct CRx4_3d5App {
    CRx4_3d5App() {
        // The resource is keyed by the module's file name, so the destructor must pass the same
        // name to withdraw it.
        com::ProvideTypeLibResource(ui::AfxGetModuleFileName(&ModuleState()), &ControlTypeLib());
    }
    ~CRx4_3d5App() { com::ProvideTypeLibResource(ui::AfxGetModuleFileName(&ModuleState()), nullptr); }
};
}  // namespace

ui::ModuleState& ModuleState() {
    // A function-local static is built on first use, so the global objects below can call this
    // from their constructors whatever the order of start-up. It is finished before g_app is, and
    // so is destroyed after it.
    static ui::ModuleState state{"Rx4_3d5", &ModuleResources(), "Rx4_3d5", {}, {}};
    return state;
}

// Defined before the factory, so the type library resource is provided before the factory exists
// and withdrawn after it is gone.
static CRx4_3d5App g_app;

// The class factory: multiple instances off, objects made through the run-time class.
static CRx4_3d5CtrlFactory g_factory(ModuleState(), CLSID_Rx4_3d5, &CRx4_3d5Ctrl::kRuntimeClass, false,
                                     kProgId);

UI_IMPLEMENT_DYNCREATE(CRx4_3d5Ctrl, ui::COleControl);
// Both maps chain to those of COleControl, which handles what the entries here do not name.
const ui::MessageMap CRx4_3d5Ctrl::kMessageMap{&ui::COleControl::kMessageMap, kEntries};
const ui::DispatchMap CRx4_3d5Ctrl::kDispatchMap{&ui::COleControl::kDispatchMap, kDispEntries};

CRx4_3d5Ctrl::CRx4_3d5Ctrl() {
    InitializeIIDs(&IID_DRx4_3d5, &IID_DRx4_3d5Events);
}

ui::BOOL CRx4_3d5Ctrl::OnProperties(void*, ui::HWND, const ui::Rect*) {
    // This must come before the sheet is built: the CSheet constructor calls GetCurrentControl to
    // obtain the node interfaces.
    g_pCurrentControl = this;
    {
        // The inner block ends the sheet's life, and with it the hold on the host's interfaces,
        // before the verb returns.
        CSheet sheet("RX4", nullptr, 0);
        sheet.DoModal();
    }
    return ui::TRUE;
}

CRx4_3d5Ctrl* GetCurrentControl() {
    return g_pCurrentControl;
}

com::HRESULT CRx4_3d5Ctrl::GetTypeLib(com::LCID lcid, com::ITypeLib** lib) {
    // Version 1.0 of the library is also named in UpdateRegistry and UnregisterServer; the three
    // must change together.
    return com::LoadRegTypeLib(LIBID_Rx4_3d5Lib, 1, 0, lcid, lib);
}

void CRx4_3d5Ctrl::DoPropExchange(ui::CPropExchange* px) {
    // The version goes ahead of the base class's properties. Loading and saving both run through
    // here, so this order is part of the stored format.
    ExchangeVersion(px, kPropSetVersion, ui::TRUE);
    COleControl::DoPropExchange(px);
}

com::HRESULT CRx4_3d5Ctrl::GetClassID(com::CLSID* clsid) {
    *clsid = CLSID_Rx4_3d5;
    return com::S_OK;
}

void CRx4_3d5Ctrl::OnDraw(ui::CDC* dc, const ui::CRect& bounds, const ui::CRect&) {
    ui::CRect rc = bounds;
    // StretchBlt mirrors the picture when a width or height is negative, which a rectangle with
    // swapped edges would cause.
    rc.NormalizeRect();
    const ui::ResourceTable* res = ui::AfxGetModuleState()->resources;
    const auto bmp = res->bitmaps.find(IDB_RX4_3D5);
    std::optional<gdi::Bitmap> decoded;
    if (bmp != res->bitmaps.end()) decoded = gdi::DecodeBmp(bmp->second);
    // A bitmap that is absent or does not decode leaves the area undrawn; no GDI object has been
    // made yet, so there is nothing to free.
    if (!decoded) return;
    gdi::HBITMAP bitmap = gdi::CreateBitmapObject(std::move(*decoded));
    gdi::HDC screen = gdi::GetDC(nullptr);
    gdi::HDC memory = gdi::CreateCompatibleDC(screen);
    if (memory != nullptr) {
        gdi::HGDIOBJ old = gdi::SelectObject(memory, bitmap);
        gdi::StretchBlt(dc->m_hDC, rc.left, rc.top, rc.Width(), rc.Height(), memory, 0, 0, 30, 30,
                        gdi::SRCCOPY);
        // The old bitmap goes back before the clean-up, because GDI does not delete a bitmap that
        // is still selected into a device context.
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
    // Fills the program ID's row, which is null in the table, before either branch uses the table.
    g_nodeKeyTable[0].value = kProgramIdString;
    if (registering) {
        RegisterNodeKey(GetClassID(), "Node");
        // The result is that of the class registration alone; the Node key's result does not enter
        // it.
        return ui::AfxOleRegisterControlClass(GetModule(), GetClassID(), GetProgID(), IDS_RX4_3D5,
                                              IDB_RX4_3D5, ui::afxRegApartmentThreading, kMiscStatus,
                                              LIBID_Rx4_3d5Lib, 1, 0);
    }
    // The Node key lies below the class ID's key, so it goes first, while its parent is still
    // there.
    UnregisterNodeKey(GetClassID(), "Node");
    return ui::AfxOleUnregisterClass(GetClassID(), GetProgID());
}

ui::BOOL RegisterNodeKey(const com::CLSID& clsid, const char* keyName) {
    char path[260];
    if (!NodeKeyPath(clsid, keyName, path)) return ui::FALSE;
    reg::HKEY key = nullptr;
    ui::BOOL result = ui::FALSE;
    // RegCreateKey opens the key if it exists, so registering again rewrites the values in place.
    if (reg::RegCreateKey(reg::HKEY_CLASSES_ROOT, path, &key) == reg::ERROR_SUCCESS) {
        result = SetNodeKeyValues(g_nodeKeyTable, key);
    }
    if (key != nullptr) reg::RegCloseKey(key);
    return result;
}

ui::BOOL UnregisterNodeKey(const com::CLSID& clsid, const char* keyName) {
    char path[260];
    if (!NodeKeyPath(clsid, keyName, path)) return ui::FALSE;
    reg::HKEY key = nullptr;
    // RegCreateKey serves as the open call here. A missing key is created and then deleted again,
    // so unregistering twice ends in the same state.
    if (reg::RegCreateKey(reg::HKEY_CLASSES_ROOT, path, &key) == reg::ERROR_SUCCESS) {
        // The subkeys go before the key itself, since Windows' RegDeleteKey refuses a key that
        // still has subkeys.
        DeleteNodeKeyValues(g_nodeKeyTable, key);
        reg::RegDeleteKey(reg::HKEY_CLASSES_ROOT, path);
    }
    if (key != nullptr) reg::RegCloseKey(key);
    return ui::TRUE;
}

// Writes each row as the default value of its own subkey, which RegSetValue creates when needed.
// The first failure ends the loop, and rows already written stay.
ui::BOOL SetNodeKeyValues(const NodeKeyValue* table, reg::HKEY key) {
    for (const NodeKeyValue* row = table; row->subkey != nullptr; ++row) {
        // A null value is written as an empty string, because strlen needs a real one; only a null
        // subkey ends the table.
        const char* value = row->value != nullptr ? row->value : "";
        if (reg::RegSetValue(key, row->subkey, reg::REG_SZ, value,
                             static_cast<reg::DWORD>(std::strlen(value))) != reg::ERROR_SUCCESS) {
            return ui::FALSE;
        }
    }
    return ui::TRUE;
}

ui::BOOL DeleteNodeKeyValues(const NodeKeyValue* table, reg::HKEY key) {
    // Results are ignored, so a subkey that is already gone does not stop the remaining rows from
    // being deleted.
    for (const NodeKeyValue* row = table; row->subkey != nullptr; ++row) reg::RegDeleteKey(key, row->subkey);
    return ui::TRUE;
}

com::HRESULT RegisterServer() {
    ui::ModuleStateGuard guard(&ModuleState());
    // The error code tells which step failed: a type library failure returns at once, and the
    // class entries are tried only after it succeeded.
    if (!ui::AfxOleRegisterTypeLib(ModuleState(), LIBID_Rx4_3d5Lib)) return com::SELFREG_E_TYPELIB;
    if (!ui::COleObjectFactory::UpdateRegistryAll(ModuleState(), ui::TRUE)) return com::SELFREG_E_CLASS;
    return com::S_OK;
}

com::HRESULT UnregisterServer() {
    // The guard lasts until return, so both steps run under the module's own state.
    ui::ModuleStateGuard guard(&ModuleState());
    if (!ui::AfxOleUnregisterTypeLib(LIBID_Rx4_3d5Lib, 1, 0, 0)) return com::SELFREG_E_TYPELIB;
    if (!ui::COleObjectFactory::UpdateRegistryAll(ModuleState(), ui::FALSE)) return com::SELFREG_E_CLASS;
    return com::S_OK;
}

}  // namespace rx4
