#pragma once
// The module's resources: dialog templates 1 and 200 to 210, the string table, bitmap 1, icon 1, the
// version resource and the type library.
#include "resources/ids.h"
#include "ui/resources.h"

namespace rx4 {

const ui::ResourceTable& ModuleResources();

// Bitmap 1 as a BMP file and icon 1 as an ICO file.
std::vector<std::uint8_t> ControlBitmap();
std::vector<std::uint8_t> ControlIcon();

// The type library of the control (TYPELIB 1).
const com::TypeLibDesc& ControlTypeLib();

}  // namespace rx4
