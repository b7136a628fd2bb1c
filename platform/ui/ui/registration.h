#pragma once
// The registry entries of a control class and of a module's type library.
#include <cstdint>

#include "com/guid.h"
#include "ui/resources.h"
#include "ui/types.h"

namespace ui {

// Registration flags of a control class.
constexpr int afxRegInsertable = 1;
constexpr int afxRegApartmentThreading = 2;

// The registry entries of a control class, under CLSID\{clsid} and the ProgID: the user type name
// (string idTypeName of the module), the ProgID both ways, InprocServer32 with the module's file and
// its threading model, ToolboxBitmap32, MiscStatus, TypeLib, Version and Control (and Insertable when
// asked). FALSE when the registry cannot be written.
BOOL AfxOleRegisterControlClass(const ModuleState& module, com::REFCLSID clsid, const char* progId,
                                UINT idTypeName, UINT idBitmap, int flags, std::uint32_t miscStatus,
                                const com::GUID& tlid, com::WORD major, com::WORD minor);
// Removes CLSID\{clsid} and the ProgID with everything under them. FALSE when the registry cannot be
// changed; missing entries are not an error.
BOOL AfxOleUnregisterClass(com::REFCLSID clsid, const char* progId);
// Registers the module's TYPELIB resource with the module's file; FALSE when it has none or the
// registry refuses it.
BOOL AfxOleRegisterTypeLib(const ModuleState& module, const com::GUID& tlid);
BOOL AfxOleUnregisterTypeLib(const com::GUID& tlid, com::WORD major, com::WORD minor, com::LCID lcid = 0);

}  // namespace ui
