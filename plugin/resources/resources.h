#pragma once
// The module's resources: dialog templates 1 and 200 to 210 and the string table.
#include "ui/resources.h"

namespace rx4 {

const ui::ResourceTable& ModuleResources();

// String and template IDs.
constexpr int IDS_RX4_3D5 = 1;
constexpr int IDS_RX4_3D5_PPG = 2;
constexpr int IDD_ABOUTBOX_RX4_3D5 = 1;
constexpr int IDD_PROPPAGE_RX4_3D5 = 200;

}  // namespace rx4
