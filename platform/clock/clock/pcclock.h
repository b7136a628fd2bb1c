#pragma once
// The PC's local date and time as the runtime library's _strdate ("MM/DD/YY") and _strtime ("HH:MM:SS")
// give them. The source of the time can be replaced, by tests and by a host that runs the PC clock from a
// chosen starting point.
#include <ctime>
#include <functional>
#include <string_view>

namespace pcclock {

// Returns the local broken-down time to use as "now".
using Source = std::function<std::tm()>;

// Replaces the source; an empty function restores the system's local time.
void SetSource(Source source);

// The PC's local date and time now, from the source.
std::tm Now();
// Parses "YYYY-MM-DD HH:MM:SS" (a real date, years 1900 to 9999); false for anything else.
bool ParseDateTime(std::string_view text, std::tm& out);

// Makes the PC clock start at local time `start` now and run on from there in real time.
void RunFrom(const std::tm& start);

// Writes "MM/DD/YY" and a terminating zero into buffer (at least 9 bytes); returns buffer.
char* _strdate(char* buffer);
// Writes "HH:MM:SS" and a terminating zero into buffer (at least 9 bytes); returns buffer.
char* _strtime(char* buffer);

}  // namespace pcclock
