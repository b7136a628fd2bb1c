#pragma once
// HKEY_CLASSES_ROOT as the Win32 registry calls see it, kept in an SQLite file. Key and value names
// compare without regard to case and keep the case they were created with. Every call is one
// transaction: two processes working on the same file at once lose nothing, and a process killed in
// the middle of a call leaves the file as it was before the call. A caller can also hold one
// transaction over many calls (BeginTransaction), so that a kill leaves all of them or none.
#include <cstdint>
#include <optional>
#include <string>

namespace reg {

struct KeyHandle;
using HKEY = KeyHandle*;
using LONG = std::int32_t;
using DWORD = std::uint32_t;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u));

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADDB = 1009;        // the store cannot be opened or read; see StoreError()
constexpr LONG ERROR_KEY_DELETED = 1018;  // the handle's key has been deleted

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

// Opens subKey of key, creating every missing key on the way; an empty subKey opens key itself.
LONG RegCreateKey(HKEY key, const char* subKey, HKEY* result);
// Opens an existing subKey of key; ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegOpenKey(HKEY key, const char* subKey, HKEY* result);
LONG RegCloseKey(HKEY key);
// Creates subKey when needed and sets its default value to the string data; type must be REG_SZ. As
// on Win32, cbData is ignored: the string's length and its terminating zero are stored.
LONG RegSetValue(HKEY key, const char* subKey, DWORD type, const char* data, DWORD cbData);
// The default value of subKey (of key itself when subKey is empty) as a string; "" when it has none.
// data may be null to ask for the size; a buffer too small gives ERROR_MORE_DATA and the size needed.
LONG RegQueryValue(HKEY key, const char* subKey, char* data, LONG* cbData);
// A named value of key ("" or null names the default value).
LONG RegSetValueEx(HKEY key, const char* valueName, DWORD reserved, DWORD type, const std::uint8_t* data,
                   DWORD cbData);
LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, std::uint8_t* data,
                     DWORD* cbData);
// The name of subkey number index of key, in the order of their names without regard to case.
LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD cchName);
// Deletes subKey of key with its values; refused with ERROR_ACCESS_DENIED while it has subkeys.
LONG RegDeleteKey(HKEY key, const char* subKey);

// Deletes subKey of key with all its subkeys and values, in one transaction.
LONG RegDeleteTree(HKEY key, const char* subKey);

// Shorthands for a path under HKEY_CLASSES_ROOT, over the calls above. Their texts are UTF-8, as the
// string table's and the module's file name are; the Windows backend writes and reads them with the
// system's wide calls.
// Creates the key when needed and sets its default value (RegSetValue).
bool SetDefaultValue(const std::string& path, const std::string& value);
// Creates the key when needed and sets a named string value (RegSetValueEx, REG_SZ).
bool SetNamedValue(const std::string& path, const char* name, const std::string& value);
// The key's default value (RegQueryValue); nullopt when the key does not exist.
std::optional<std::string> DefaultValue(const std::string& path);
bool KeyExists(const std::string& path);

// The store's file. SetStorePath closes any open store; the next call opens the new file, creating it
// (but not its folder) when it does not exist.
void SetStorePath(const std::string& path);
const std::string& StorePath();
// $XDG_DATA_HOME/rx4/registry.db, else ~/.local/share/rx4/registry.db.
std::string DefaultStorePath();
// Opens the store now; "" when it is usable, else what is wrong, naming the file. With mustExist a
// missing file is an error instead of being created.
std::string OpenStore(bool mustExist = false);
// What went wrong when a call answered ERROR_BADDB.
std::string StoreError();

// Opens a transaction over the calls that follow, until EndTransaction. Inside it each call keeps its
// meaning (a failed call changes nothing, later calls see what earlier ones did), but nothing reaches
// the file, and no other process can write it, until EndTransaction(true) commits; a process that
// ends before then leaves the file as it was. ERROR_INVALID_PARAMETER when one is already open.
LONG BeginTransaction();
// Commits (commit true) or rolls back the open transaction. A failed commit changes nothing and
// answers ERROR_BADDB, with the reason in StoreError().
LONG EndTransaction(bool commit);

// The whole of HKEY_CLASSES_ROOT as REGEDIT4 text.
LONG ExportRegedit4(std::string& text);

}  // namespace reg
