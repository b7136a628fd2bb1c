/*
 * Supplies monotonic time in milliseconds and real sleeping through one shared clock, so changes
 * to the wall clock do not disturb measured intervals.
 */
#include "shell/site_work.h"

#include <thread>

namespace shell {

std::chrono::milliseconds SteadyWorkClock::Now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyWorkClock::Wait(std::chrono::milliseconds d) {
    if (d > std::chrono::milliseconds(0)) std::this_thread::sleep_for(d);
}

WorkClock& Steady() {
    // Built on the first call; C++ makes that initialization thread-safe.
    static SteadyWorkClock clock;
    return clock;
}

}  // namespace shell
