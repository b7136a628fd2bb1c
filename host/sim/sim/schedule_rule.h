#pragma once
// When a calendar period runs, as the node decides it: the one rule that the simulated node's calendar
// status and the host's week view both follow.
#include <cstdint>

namespace sim {

// True when a period with these quarter-hour codes runs at minute (0..1439) of the day. A code of 0 is
// a time that is not set, and a period with one never runs. The period runs from start*15 up to (not
// including) stop*15; a start after its stop runs over midnight: from the start to the day's end and
// from the day's start to the stop.
constexpr bool PeriodRuns(std::uint8_t start, std::uint8_t stop, int minute) {
    if (start == 0 || stop == 0) return false;
    const int from = start * 15, to = stop * 15;
    return from <= to ? minute >= from && minute < to : minute >= from || minute < to;
}

}  // namespace sim
