// HKEY_CLASSES_ROOT is the system's: each call is the advapi32 call of the same name. The store-file,
// transaction and export calls of the header belong to the SQLite store of the other backend and are not
// defined here: the system's registry has none of them, and nothing on Windows calls them.
#include "winapi.h"
// The platform header after the system's.
#include "registry/registry.h"

namespace reg {

namespace {
// The platform's HKEY_CLASSES_ROOT is the system's predefined key; every other handle is the system's.
::HKEY Sys(HKEY key) {
    return key == HKEY_CLASSES_ROOT ? win::kClassesRoot : reinterpret_cast<::HKEY>(key);
}
// Needs no reverse case for the classes root: if the system hands back its own predefined key, Sys
// later yields that same key again.
HKEY Ours(::HKEY key) {
    return reinterpret_cast<HKEY>(key);
}
}  // namespace

LONG RegCreateKey(HKEY key, const char* subKey, HKEY* result) {
    ::HKEY k = nullptr;
    const LONG rc = ::RegCreateKeyA(Sys(key), subKey, &k);
    // A failed call gives the caller null, not whatever the variable held before.
    if (result != nullptr) *result = rc == ERROR_SUCCESS ? Ours(k) : nullptr;
    return rc;
}

LONG RegOpenKey(HKEY key, const char* subKey, HKEY* result) {
    ::HKEY k = nullptr;
    const LONG rc = ::RegOpenKeyA(Sys(key), subKey, &k);
    if (result != nullptr) *result = rc == ERROR_SUCCESS ? Ours(k) : nullptr;
    return rc;
}

LONG RegCloseKey(HKEY key) {
    return ::RegCloseKey(Sys(key));
}

LONG RegSetValue(HKEY key, const char* subKey, DWORD type, const char* data, DWORD cbData) {
    return ::RegSetValueA(Sys(key), subKey, type, data, cbData);
}

LONG RegQueryValue(HKEY key, const char* subKey, char* data, LONG* cbData) {
    // cbData counts bytes, in and out. The system writes through the cast pointer, so the
    // platform's LONG must keep the size of the system's; the DWORD casts in RegQueryValueEx rest
    // on the same rule.
    return ::RegQueryValueA(Sys(key), subKey, data, reinterpret_cast<::LONG*>(cbData));
}

LONG RegSetValueEx(HKEY key, const char* valueName, DWORD reserved, DWORD type, const std::uint8_t* data,
                   DWORD cbData) {
    return ::RegSetValueExA(Sys(key), valueName, reserved, type, data, cbData);
}

LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, std::uint8_t* data,
                     DWORD* cbData) {
    return ::RegQueryValueExA(Sys(key), valueName, reinterpret_cast<::DWORD*>(reserved),
                              reinterpret_cast<::DWORD*>(type), data, reinterpret_cast<::DWORD*>(cbData));
}

LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD cchName) {
    return ::RegEnumKeyA(Sys(key), index, name, cchName);
}

LONG RegDeleteKey(HKEY key, const char* subKey) {
    // The system refuses to delete a key that still has subkeys; RegDeleteTree is the call that
    // takes them along.
    return ::RegDeleteKeyA(Sys(key), subKey);
}

LONG RegDeleteTree(HKEY key, const char* subKey) {
    return ::RegDeleteTreeA(Sys(key), subKey);
}

// The path is relative to the classes root, and path and value are UTF-8, converted for the wide
// calls; the wrappers above pass their text to the ANSI calls unchanged. A missing key is created.
// The size leaves out the terminator: 6 bytes for "abc".
bool SetDefaultValue(const std::string& path, const std::string& value) {
    const std::wstring w = win::Utf8ToWide(value);
    return ::RegSetValueW(win::kClassesRoot, win::Utf8ToWide(path).c_str(), REG_SZ, w.c_str(),
                          static_cast<::DWORD>(w.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool SetNamedValue(const std::string& path, const char* name, const std::string& value) {
    ::HKEY key = nullptr;
    if (::RegCreateKeyW(win::kClassesRoot, win::Utf8ToWide(path).c_str(), &key) != ERROR_SUCCESS)
        return false;
    const std::wstring w = win::Utf8ToWide(value);
    // Here the size must include the terminator: "abc" is stored as (3 + 1) * 2 = 8 bytes. The
    // result is kept in rc so that the key is closed whether or not the write succeeded.
    const LONG rc = ::RegSetValueExW(key, win::Utf8ToWide(name).c_str(), 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(w.c_str()),
                                     static_cast<::DWORD>((w.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

std::optional<std::string> DefaultValue(const std::string& path) {
    const std::wstring wpath = win::Utf8ToWide(path);
    ::LONG size = 0;
    // Without a buffer the call only reports the size in bytes.
    if (::RegQueryValueW(win::kClassesRoot, wpath.c_str(), nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    // One character more than reported is allocated and zeroed, so the text is terminated whatever
    // was stored. For "abc" the size is 8, which gives 8 / 2 + 1 = 5 characters and a buffer size
    // of 10 bytes.
    std::wstring value(static_cast<std::size_t>(size) / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<::LONG>(value.size() * sizeof(wchar_t));
    // This can fail although the first call succeeded, for instance when the value has grown in
    // between; the caller then gets nullopt.
    if (::RegQueryValueW(win::kClassesRoot, wpath.c_str(), value.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    // Going through c_str() ends the text at its first null character and so drops the padding.
    return win::WideToUtf8(value.c_str());
}

bool KeyExists(const std::string& path) {
    ::HKEY key = nullptr;
    // Opening, unlike RegCreateKeyW, does not create the key. Any failure to open it counts as
    // absent, a denied access included.
    if (::RegOpenKeyW(win::kClassesRoot, win::Utf8ToWide(path).c_str(), &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
}

}  // namespace reg
