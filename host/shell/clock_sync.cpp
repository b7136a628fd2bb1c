#include "shell/clock_sync.h"

#include "rx4_2c/nv.h"

namespace shell {

sim::Bytes TimeSetRecord(const std::tm& pc) {
    namespace dt = rx4_2c::date_time;
    // The PC clock is read as the runtime library's texts give it, whose year has two digits.
    const int year = 2000 + (pc.tm_year + 1900) % 100;
    sim::Bytes record(dt::kSize);
    record[dt::kYear] = static_cast<std::uint8_t>(year >> 8);
    record[dt::kYear + 1] = static_cast<std::uint8_t>(year & 0xFF);
    record[dt::kMonth] = static_cast<std::uint8_t>(pc.tm_mon + 1);
    record[dt::kDay] = static_cast<std::uint8_t>(pc.tm_mday);
    record[dt::kHour] = static_cast<std::uint8_t>(pc.tm_hour);
    record[dt::kMinute] = static_cast<std::uint8_t>(pc.tm_min);
    record[dt::kSecond] = static_cast<std::uint8_t>(pc.tm_sec);
    return record;
}

}  // namespace shell
