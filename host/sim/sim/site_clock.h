#pragma once
// The simulated site's time. The nodes' clocks, their rooms' climate and daylight, and the calendars
// follow it; the trends are stamped with it. It can run faster than real time so that a week of
// schedules and trends passes in minutes; the PC clock and the plug-in's timers are not affected.
#include <chrono>
#include <cstdint>
#include <functional>

namespace sim {

class SiteClock {
  public:
    using Millis = std::chrono::milliseconds;
    // realNow is the monotonic real time it follows; realWall the real time since 1970 (ms, UTC) at the
    // moment realNow first answered.
    SiteClock(std::function<Millis()> realNow, std::int64_t realWall, double speed = 1.0)
        : realNow_(std::move(realNow)), start_(realNow_()), wallStart_(realWall), speed_(speed) {}

    // How many times faster than real time the site runs.
    double Speed() const { return speed_; }
    // Monotonic site time: real time since the start, times the speed, from the start's real value.
    Millis Now() const { return start_ + Scaled(realNow_() - start_); }
    // The site's date and time in milliseconds since 1970 (UTC).
    std::int64_t WallMillis() const { return wallStart_ + Scaled(realNow_() - start_).count(); }
    // Site time that passes in `real` real time, and the other way round.
    Millis Scaled(Millis real) const {
        return speed_ == 1.0 ? real
                             : Millis(static_cast<std::int64_t>(static_cast<double>(real.count()) * speed_));
    }
    Millis Real(Millis site) const {
        return speed_ == 1.0 ? site
                             : Millis(static_cast<std::int64_t>(static_cast<double>(site.count()) / speed_));
    }

  private:
    std::function<Millis()> realNow_;
    Millis start_;
    std::int64_t wallStart_;
    double speed_;
};

}  // namespace sim
