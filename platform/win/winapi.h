#pragma once
// The Win32 headers for the Windows backend, included before any platform header. The platform headers
// name their constants and functions as the system does (IDOK, WM_COMMAND, S_OK, RegCreateKey,
// MessageBox, ...), inside their own namespaces; the system headers make the same names macros. The
// macros are dropped here, so that the platform's names stay names: code of the backend spells the
// system's functions with their explicit A suffix (MessageBoxA) and takes the constants from the
// platform's namespaces, where they have the system's values.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <oleauto.h>
#include <olectl.h>
#include <ocidl.h>
#include <prsht.h>
// clang-format on

namespace win {
// The system's names that the platform's shadow, kept under their own.
inline const ::HKEY kClassesRoot = HKEY_CLASSES_ROOT;
constexpr unsigned kCbnSelChange = CBN_SELCHANGE, kCbnEditChange = CBN_EDITCHANGE;
}  // namespace win

// Values and types
#undef REFIID
#undef REFCLSID
#undef REFGUID
#undef TRUE
#undef FALSE
#undef S_OK
#undef S_FALSE
#undef E_NOTIMPL
#undef E_NOINTERFACE
#undef E_POINTER
#undef E_FAIL
#undef E_UNEXPECTED
#undef E_OUTOFMEMORY
#undef E_INVALIDARG
#undef CLASS_E_NOAGGREGATION
#undef CLASS_E_CLASSNOTAVAILABLE
#undef SELFREG_E_TYPELIB
#undef SELFREG_E_CLASS
#undef DISP_E_MEMBERNOTFOUND
#undef DISP_E_UNKNOWNNAME
#undef DISP_E_BADPARAMCOUNT
#undef TYPE_E_REGISTRYACCESS
#undef TYPE_E_LIBNOTREGISTERED
#undef TYPE_E_CANTLOADLIBRARY
#undef TYPE_E_ELEMENTNOTFOUND
#undef SUCCEEDED
#undef FAILED
#undef DISPID_ABOUTBOX
#undef DISPATCH_METHOD
#undef OLEIVERB_PRIMARY
#undef OLEIVERB_PROPERTIES
#undef OLEIVERB_SHOW
#undef OLEIVERB_UIACTIVATE
#undef OLEIVERB_INPLACEACTIVATE
#undef OLE_E_NOT_INPLACEACTIVE
#undef OLEOBJ_E_INVALIDVERB
#undef OLEOBJ_S_CANNOT_DOVERB_NOW
#undef DV_E_DVASPECT
#undef CONNECT_E_NOCONNECTION
#undef CONNECT_E_CANNOTCONNECT
#undef STG_E_READFAULT
#undef ERROR_SUCCESS
#undef ERROR_FILE_NOT_FOUND
#undef ERROR_ACCESS_DENIED
#undef ERROR_INVALID_HANDLE
#undef ERROR_INVALID_PARAMETER
#undef ERROR_MORE_DATA
#undef ERROR_NO_MORE_ITEMS
#undef ERROR_BADDB
#undef ERROR_KEY_DELETED
#undef REG_NONE
#undef REG_SZ
#undef REG_EXPAND_SZ
#undef REG_BINARY
#undef REG_DWORD
#undef HKEY_CLASSES_ROOT
#undef SRCCOPY
#undef IDC_STATIC
#undef WS_VISIBLE
#undef WS_DISABLED
#undef WS_BORDER
#undef WS_SYSMENU
#undef WS_GROUP
#undef WS_TABSTOP
#undef DS_CENTER
#undef ES_LEFT
#undef ES_RIGHT
#undef ES_AUTOHSCROLL
#undef ES_READONLY
#undef SS_RIGHT
#undef BS_DEFPUSHBUTTON
#undef BS_AUTORADIOBUTTON
#undef CBS_DROPDOWN
#undef IDOK
#undef IDCANCEL
#undef BN_CLICKED
#undef CBN_SELCHANGE
#undef EN_CHANGE
#undef CBN_EDITCHANGE
#undef CBN_EDITUPDATE
#undef CBN_DROPDOWN
#undef CBN_CLOSEUP
#undef CBN_SELENDOK
#undef CBN_SELENDCANCEL
#undef WM_COMMAND
#undef WM_TIMER
#undef SW_HIDE
#undef SW_SHOW
#undef MB_OK
#undef MB_ICONHAND
#undef MB_ICONQUESTION
#undef MB_ICONEXCLAMATION
#undef MB_ICONASTERISK
#undef MB_ICONMASK
// Functions
#undef RegCreateKey
// The system's IProvideClassInfo declares its method while the macro is defined: there it is GetClassInfoA.
#undef GetClassInfo
#undef RegOpenKey
#undef RegSetValue
#undef RegQueryValue
#undef RegSetValueEx
#undef RegQueryValueEx
#undef RegEnumKey
#undef RegDeleteKey
#undef RegDeleteTree
#undef MessageBox
#undef SetWindowText
#undef GetWindowText
#undef LoadString
#undef StringFromGUID2
#undef RegisterTypeLib
#undef LoadRegTypeLib
#undef UnRegisterTypeLib
#undef CreateTypeLib
#undef GetClassName
#undef DrawText

#include <cstdint>
#include <string>

namespace win {

// Text between the platform's UTF-8 (its string table, file names and registry shorthands) and the
// system's UTF-16.
inline std::wstring Utf8ToWide(const std::string& utf8) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (n <= 1) return {};
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, w.data(), n);
    w.resize(static_cast<std::size_t>(n - 1));
    return w;
}
inline std::string WideToUtf8(const wchar_t* text) {
    const int n =
        text != nullptr ? ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr) : 0;
    if (n <= 1) return {};
    std::string s(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, s.data(), n, nullptr, nullptr);
    s.resize(static_cast<std::size_t>(n - 1));
    return s;
}

// A window handle of the platform (32 bits, as the system guarantees for every window) and of the system.
inline ::HWND ToHwnd(std::uint32_t h) {
    return reinterpret_cast<::HWND>(static_cast<std::intptr_t>(static_cast<std::int32_t>(h)));
}
inline std::uint32_t FromHwnd(::HWND h) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h));
}

}  // namespace win
