#pragma once
// Small helpers the tabs share: number formatting as the tabs show values, and two-byte NV reads.
#include <cstdint>
#include <cstdio>
#include <string>

#include "ui/window.h"

namespace rx4 {

// value formatted by a printf conversion such as "%.1f".
inline std::string Format(const char* conversion, double value) {
    char text[64];
    std::snprintf(text, sizeof text, conversion, value);
    return text;
}

// The text of a window as atof reads it.
double TextValue(const ui::CWnd& window);

// Reads an NV into a 32-byte buffer with a maximum of 32; true when the node answered 0.
struct NvBuffer {
    std::uint8_t bytes[32] = {};
    int operator[](int i) const { return bytes[i]; }
};
bool ReadNv32(const ui::CWnd& page, std::int32_t index, NvBuffer& out);

// The node's clock (NV 13) as "D/M-YYYY" and "H:MM"; a failed read leaves both fields as they are.
void ShowNodeTime(const ui::CWnd& page, ui::CWnd& timeField, ui::CWnd& dateField);

}  // namespace rx4
