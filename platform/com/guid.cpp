/*
 * Turns a GUID into its braced upper-case text, first as a narrow string and from that, character
 * by character, as UTF-16.
 */
#include "com/guid.h"

#include <cstdio>

namespace com {

std::string GuidToString(const GUID& g) {
    // Holds 38 characters and the terminating zero, the same 39 that StringFromGUID2 demands of
    // its caller.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return text;
}

int StringFromGUID2(const GUID& guid, char16_t* buffer, int cchMax) {
    if (buffer == nullptr || cchMax < 39) return 0;
    const std::string text = GuidToString(guid);
    for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<char16_t>(text[i]);
    buffer[text.size()] = u'\0';
    return static_cast<int>(text.size()) + 1;
}

}  // namespace com
