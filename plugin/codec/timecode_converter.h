#pragma once
// Times of day as quarter-hour codes (hours × 4 + minutes ÷ 15 in one byte) and as "H:MM" text.
#include <cstdint>
#include <string>

namespace codec {

class TimeCodeConverter {
  public:
    TimeCodeConverter() = default;
    virtual ~TimeCodeConverter() = default;

    // "H:MM"; codes 128..255 read as negative bytes and show as 16352:00 .. 16383:45.
    std::string CodeToText(std::uint8_t code) const;
    // Hours before the first ":", minutes after it, read with atof; minutes fall to the quarter below.
    std::uint8_t TextToCode(std::string text) const;
    // 1 for H:MM or HH:MM from 0:00 to 23:59 and 24:00, else 0.
    int IsValidTimeText(std::string text) const;
    int IsValidTimeParts(std::string hours, std::string minutes) const;
};

}  // namespace codec
