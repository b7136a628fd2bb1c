#pragma once
// Window text as the plug-in's calls see it: one byte per character in the ANSI code page,
// Windows-1252, as the system's "A" functions give it. The window model, the Displays and the browser
// hold UTF-8; the framework converts where the two meet, in both directions.
#include <string>
#include <string_view>

namespace ui {

// Each byte is one character; 0x80..0x9F are the code page's own (the euro sign, typographic quotes
// and so on), and its five unassigned bytes stand for the control characters of the same number.
std::string AnsiToUtf8(std::string_view ansi);
// A character the code page cannot hold, and each byte of malformed UTF-8, becomes "?".
std::string Utf8ToAnsi(std::string_view utf8);

}  // namespace ui
