#pragma once
// The module's registry entries: the control's class, its ProgID and the Node key that names the device
// type it serves. Apart from the control, so that the installer's generator runs this same code on the
// build machine to write the installer's registry table.
#include "com/guid.h"
#include "registry/registry.h"
#include "rx4_2c/nv.h"
#include "ui/resources.h"
#include "ui/types.h"

namespace rx4 {

inline constexpr com::CLSID CLSID_Rx4_3d5 = com::MakeGuid("06984BBA-E7E6-11D6-911C-0050DA7B772B");
inline constexpr com::IID IID_DRx4_3d5 = com::MakeGuid("06984BB8-E7E6-11D6-911C-0050DA7B772B");
inline constexpr com::IID IID_DRx4_3d5Events = com::MakeGuid("06984BB9-E7E6-11D6-911C-0050DA7B772B");
inline constexpr com::GUID LIBID_Rx4_3d5Lib = com::MakeGuid("06984BB7-E7E6-11D6-911C-0050DA7B772B");
inline constexpr const char* kProgId = "Rx4_3d5.Rx4_3d5Ctrl.1";
constexpr unsigned kMiscStatus = 0x20191;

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

// The class factory's registry update: with registering, the Node key and then the control class's
// entries; without, the Node key removed and then the class's entries. The result is the framework's.
ui::BOOL UpdateControlRegistry(const ui::ModuleState& module, ui::BOOL registering);

}  // namespace rx4
