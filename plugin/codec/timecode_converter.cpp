/*
 * Converts quarter-hour codes to time text and back, and checks typed times. TextToCode undoes
 * CodeToText for every code, 128 to 255 included, because it keeps the low 8 bits of its sum. It
 * does no range check of its own: IsValidTimeText is the separate test for a time of day, and it
 * leaves the numeric limits to IsValidTimeParts.
 */
#include "codec/timecode_converter.h"

#include <cstdio>

#include "codec/value_converter.h"

namespace codec {

namespace {
std::string Whole(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}
}  // namespace

std::string TimeCodeConverter::CodeToText(std::uint8_t code) const {
    // The code is widened as a signed byte and then read as an unsigned 16-bit value.
    const int v = static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(code)));
    // Code 37 gives (37 - 1) / 4 = 9 hours and 1 × 15 minutes, "9:15".
    const int hours = (v - v % 4) / 4;
    const int minutes = (code % 4) * 15;
    std::string minutesText = Whole(minutes);
    if (minutes < 10) minutesText = "0" + minutesText;
    return Whole(hours) + ":" + minutesText;
}

std::uint8_t TimeCodeConverter::TextToCode(std::string text) const {
    const std::size_t colon = text.find(':');
    const std::string hoursText = colon == std::string::npos ? std::string() : text.substr(0, colon);
    // Text without a colon counts as minutes alone, so "45" becomes code 3.
    const std::string minutesText = colon == std::string::npos ? text : text.substr(colon + 1);
    const double hours = Atof(hoursText);
    double minutes = Atof(minutesText);
    if (minutes != 0) minutes *= 0.06666666666666667;
    // "9:20" gives 1.33 + 36, cut to 37, the code of 9:15; "64:00" gives 256, which wraps to 0.
    return static_cast<std::uint8_t>(static_cast<std::uint64_t>(Truncate(minutes + hours * 4)) & 0xFF);
}

int TimeCodeConverter::IsValidTimeText(std::string text) const {
    const std::size_t length = text.size();
    if (length != 4 && length != 5) return 0;
    if (text.find(' ') != std::string::npos) return 0;
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return 0;
    if ((length == 4 && colon != 1) || (length == 5 && colon != 2)) return 0;
    // The last three characters are the colon and two minute digits, so the hours are whatever
    // stands before them, one or two characters.
    return IsValidTimeParts(text.substr(0, length - 3), text.substr(length - 2));
}

int TimeCodeConverter::IsValidTimeParts(std::string hours, std::string minutes) const {
    int answer = 1;
    // Hour 24 passes the limit below, so this line is what rejects "24:01" and keeps "24:00".
    if (hours == "24" && minutes != "00") answer = 0;
    const std::int64_t h = Truncate(Atof(hours));
    const std::int64_t m = Truncate(Atof(minutes));
    if (h > 24 || m > 59) answer = 0;
    if (h < 0 || m < 0) answer = 0;
    return answer;
}

}  // namespace codec
