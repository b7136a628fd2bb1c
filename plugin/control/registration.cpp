/*
 * Writes and removes the control's registry entries below HKEY_CLASSES_ROOT. UpdateControlRegistry
 * fills the program ID into the shared table and then handles the Node key and the class's own
 * entries. Registering and unregistering build the same path with NodeKeyPath and walk the same
 * table up to its row without a name, so a subkey added there is both written and removed.
 */
#include "control/registration.h"

#include <cstdio>
#include <cstring>

#include "resources/ids.h"
#include "ui/registration.h"

namespace rx4 {

namespace {
// The Node key's rows; the program ID goes into row 1 before every use.
NodeKeyValue g_nodeKeyTable[] = {
    {"ProgramID", nullptr},
    {"TestID", "%1"},
    {nullptr, nullptr},
};

// "CLSID\{...}\<keyName>", or false when the class ID cannot be written as text.
bool NodeKeyPath(const com::CLSID& clsid, const char* keyName, char (&path)[260]) {
    // 38 characters of "{8-4-4-4-12}" hex text and the closing null, which StringFromGUID2
    // includes in its count. The loop below copies that null too, so ansi is terminated.
    char16_t wide[39];
    if (com::StringFromGUID2(clsid, wide, 39) != 39) return false;
    char ansi[39];
    for (int i = 0; i < 39; ++i) ansi[i] = static_cast<char>(wide[i]);  // a GUID's text is ASCII
    std::snprintf(path, sizeof path, "CLSID\\%s\\%s", ansi, keyName);
    return true;
}
}  // namespace

ui::BOOL UpdateControlRegistry(const ui::ModuleState& module, ui::BOOL registering) {
    // The row holds null until this runs, and SetNodeKeyValues would write null as an empty
    // string.
    g_nodeKeyTable[0].value = kProgramIdString;
    if (registering) {
        RegisterNodeKey(CLSID_Rx4_3d5, "Node");
        return ui::AfxOleRegisterControlClass(module, CLSID_Rx4_3d5, kProgId, IDS_RX4_3D5, IDB_RX4_3D5,
                                              ui::afxRegApartmentThreading, kMiscStatus, LIBID_Rx4_3d5Lib, 1,
                                              0);
    }
    // Node lies below the class's key, so it goes first: RegCreateKey inside UnregisterNodeKey
    // creates what is absent and would bring a removed class key back.
    UnregisterNodeKey(CLSID_Rx4_3d5, "Node");
    return ui::AfxOleUnregisterClass(CLSID_Rx4_3d5, kProgId);
}

ui::BOOL RegisterNodeKey(const com::CLSID& clsid, const char* keyName) {
    char path[260];
    if (!NodeKeyPath(clsid, keyName, path)) return ui::FALSE;
    reg::HKEY key = nullptr;
    ui::BOOL result = ui::FALSE;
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
    // RegCreateKey opens the key if it exists and creates it if not, so a Node key that was never
    // there takes the same path. The subkeys go before the key itself, since RegDeleteKey refuses
    // a key that still has some.
    if (reg::RegCreateKey(reg::HKEY_CLASSES_ROOT, path, &key) == reg::ERROR_SUCCESS) {
        DeleteNodeKeyValues(g_nodeKeyTable, key);
        reg::RegDeleteKey(reg::HKEY_CLASSES_ROOT, path);
    }
    if (key != nullptr) reg::RegCloseKey(key);
    return ui::TRUE;
}

ui::BOOL SetNodeKeyValues(const NodeKeyValue* table, reg::HKEY key) {
    // RegSetValue creates the subkey if needed and sets its default value. The first failure ends
    // the loop, and rows already written stay.
    for (const NodeKeyValue* row = table; row->subkey != nullptr; ++row) {
        const char* value = row->value != nullptr ? row->value : "";
        if (reg::RegSetValue(key, row->subkey, reg::REG_SZ, value,
                             static_cast<reg::DWORD>(std::strlen(value))) != reg::ERROR_SUCCESS) {
            return ui::FALSE;
        }
    }
    return ui::TRUE;
}

ui::BOOL DeleteNodeKeyValues(const NodeKeyValue* table, reg::HKEY key) {
    // Results are ignored, so an absent subkey does not keep the later ones from being deleted.
    for (const NodeKeyValue* row = table; row->subkey != nullptr; ++row) reg::RegDeleteKey(key, row->subkey);
    return ui::TRUE;
}

}  // namespace rx4
