#pragma once

#include "platform/MonotonicClock.h"

namespace kovrel {

// CLOCK_BOOTTIME: monotonic and, unlike CLOCK_MONOTONIC (std::chrono::steady_clock), still counting
// while the machine is suspended, so that a phone silent through a sleep counts as silent.
class BootTimeClock : public MonotonicClock {
public:
    std::chrono::nanoseconds now() const override;
};

}  // namespace kovrel
