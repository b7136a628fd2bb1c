#pragma once
// The module's resources: dialog templates 1 and 200 to 210, the string table, bitmap 1, icon 1, the
// version resource and the type library.
#include "ui/resources.h"

namespace rx4 {

const ui::ResourceTable& ModuleResources();

// Bitmap 1 as a BMP file and icon 1 as an ICO file.
std::vector<std::uint8_t> ControlBitmap();
std::vector<std::uint8_t> ControlIcon();

// The type library of the control (TYPELIB 1).
const com::TypeLibDesc& ControlTypeLib();

// String and template IDs.
constexpr int IDS_RX4_3D5 = 1;
constexpr int IDS_RX4_3D5_PPG = 2;
constexpr int IDD_ABOUTBOX_RX4_3D5 = 1;
constexpr int IDD_PROPPAGE_RX4_3D5 = 200;
constexpr int IDB_RX4_3D5 = 1;
constexpr int IDI_ABOUTDLL = 1;

}  // namespace rx4
