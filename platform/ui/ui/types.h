#pragma once
// Basic types and constants of the window framework: handles, rectangles, styles, commands, results.
#include <cstdint>

#include "com/hresult.h"

namespace ui {

using com::BOOL;
using com::FALSE;
using com::TRUE;
using UINT = std::uint32_t;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;

// A window handle; 0 is no window.
using HWND = std::uint32_t;

// A rectangle as x, y, width and height; in dialog units for everything a template places.
struct Rect {
    int x = 0, y = 0, cx = 0, cy = 0;
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

enum class WindowKind {
    Dialog,
    Sheet,
    Page,
    Edit,
    ComboBox,
    PushButton,
    RadioButton,
    GroupBox,
    Static,
    Icon
};
const char* KindName(WindowKind kind);

// Control ID of controls that no code addresses.
constexpr int IDC_STATIC = -1;

// Window styles.
constexpr std::uint32_t WS_VISIBLE = 0x10000000;
constexpr std::uint32_t WS_DISABLED = 0x08000000;
constexpr std::uint32_t WS_BORDER = 0x00800000;
constexpr std::uint32_t WS_SYSMENU = 0x00080000;
constexpr std::uint32_t WS_GROUP = 0x00020000;
constexpr std::uint32_t WS_TABSTOP = 0x00010000;
// Dialog styles: a top-level window with DS_CENTER is centred in the desktop area; one without it is
// placed at its rectangle's x, y (dialog units from the desktop area's top left corner).
constexpr std::uint32_t DS_CENTER = 0x0800;
// Edit styles.
constexpr std::uint32_t ES_LEFT = 0x0000;
constexpr std::uint32_t ES_RIGHT = 0x0002;
constexpr std::uint32_t ES_AUTOHSCROLL = 0x0080;
constexpr std::uint32_t ES_READONLY = 0x0800;
// Static styles.
constexpr std::uint32_t SS_RIGHT = 0x0002;
// Button styles.
constexpr std::uint32_t BS_DEFPUSHBUTTON = 0x0001;
constexpr std::uint32_t BS_AUTORADIOBUTTON = 0x0009;
// Combo box styles.
constexpr std::uint32_t CBS_DROPDOWN = 0x0002;

// Standard command IDs and the property sheet's Apply button.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int ID_APPLY_NOW = 0x3021;  // 12321

// Notification codes.
constexpr UINT BN_CLICKED = 0;
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT EN_CHANGE = 0x0300;
constexpr UINT CBN_EDITCHANGE = 5;
constexpr UINT CBN_EDITUPDATE = 6;
constexpr UINT CBN_DROPDOWN = 7;
constexpr UINT CBN_CLOSEUP = 8;
constexpr UINT CBN_SELENDOK = 9;
constexpr UINT CBN_SELENDCANCEL = 10;

// Messages that message maps route.
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_OLEVERB = 0x8000;  // a verb invoked on a control; the entry's ID is the verb number

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

// Message box types.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONMASK = 0x000000F0;

}  // namespace ui
