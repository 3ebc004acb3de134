#include "platform/linux/BootTimeClock.h"

#include <time.h>

namespace kovrel {

std::chrono::nanoseconds BootTimeClock::now() const {
    timespec time{};
    // Cannot fail for a valid clock id and pointer.
    ::clock_gettime(CLOCK_BOOTTIME, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

}  // namespace kovrel
