// The registration of a control class and its type library, written over the registry and type-library
// calls of platform/registry and platform/com, so it serves every backend. It needs nothing of the
// windows or the class factory, so that a build-machine tool can run it too (the installer's generator).
#include "ui/registration.h"

#include "com/dispatch.h"
#include "registry/registry.h"

namespace ui {

namespace {
// Removes a key and its subtree; a key that is not there is fine.
bool DeleteTree(const std::string& path) {
    const reg::LONG rc = reg::RegDeleteTree(reg::HKEY_CLASSES_ROOT, path.c_str());
    return rc == reg::ERROR_SUCCESS || rc == reg::ERROR_FILE_NOT_FOUND;
}
}  // namespace

BOOL AfxOleRegisterControlClass(const ModuleState& module, com::REFCLSID clsid, const char* progId,
                                UINT idTypeName, UINT idBitmap, int flags, std::uint32_t miscStatus,
                                const com::GUID& tlid, com::WORD major, com::WORD minor) {
    std::string typeName;
    LoadString(&module, static_cast<int>(idTypeName), typeName);
    const std::string path = AfxGetModuleFileName(&module);
    const std::string key = "CLSID\\" + com::GuidToString(clsid);
    bool ok = reg::SetDefaultValue(key, typeName) && reg::SetDefaultValue(key + "\\InprocServer32", path) &&
              reg::SetNamedValue(key + "\\InprocServer32", "ThreadingModel",
                                 (flags & afxRegApartmentThreading) != 0 ? "Apartment" : "Single") &&
              reg::SetDefaultValue(key + "\\ToolboxBitmap32", path + ", " + std::to_string(idBitmap)) &&
              reg::SetDefaultValue(key + "\\MiscStatus", "0") &&
              reg::SetDefaultValue(key + "\\MiscStatus\\1", std::to_string(miscStatus)) &&
              reg::SetDefaultValue(key + "\\TypeLib", com::GuidToString(tlid)) &&
              reg::SetDefaultValue(key + "\\Version", std::to_string(major) + "." + std::to_string(minor)) &&
              reg::SetDefaultValue(key + "\\Control", "");
    if (ok && (flags & afxRegInsertable) != 0) ok = reg::SetDefaultValue(key + "\\Insertable", "");
    if (ok && progId != nullptr) {
        ok = reg::SetDefaultValue(key + "\\ProgID", progId) && reg::SetDefaultValue(progId, typeName) &&
             reg::SetDefaultValue(std::string(progId) + "\\CLSID", com::GuidToString(clsid));
    }
    return ok ? TRUE : FALSE;
}

BOOL AfxOleUnregisterClass(com::REFCLSID clsid, const char* progId) {
    bool ok = DeleteTree("CLSID\\" + com::GuidToString(clsid));
    if (progId != nullptr) ok = DeleteTree(progId) && ok;
    return ok ? TRUE : FALSE;
}

BOOL AfxOleRegisterTypeLib(const ModuleState& module, const com::GUID& tlid) {
    if (module.resources == nullptr || module.resources->typelib == nullptr ||
        module.resources->typelib->libid != tlid) {
        return FALSE;
    }
    return com::SUCCEEDED(com::RegisterTypeLib(*module.resources->typelib, AfxGetModuleFileName(&module)))
               ? TRUE
               : FALSE;
}

BOOL AfxOleUnregisterTypeLib(const com::GUID& tlid, com::WORD major, com::WORD minor, com::LCID lcid) {
    return com::SUCCEEDED(com::UnRegisterTypeLib(tlid, major, minor, lcid)) ? TRUE : FALSE;
}

}  // namespace ui
