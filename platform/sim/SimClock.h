#pragma once

#include <chrono>

#include "platform/MonotonicClock.h"

namespace kovrel {

// Virtual monotonic time for tests. Usually moved by SimScheduler::advance, which runs the timers that
// fall due on the way; moving it directly runs nothing until the scheduler is next driven.
class SimClock : public MonotonicClock {
public:
    // Starts at one hour rather than zero, so that code which mistakes zero for "never" shows in tests.
    explicit SimClock(std::chrono::nanoseconds start = std::chrono::hours(1)) : now_(start) {}

    std::chrono::nanoseconds now() const override { return now_; }

    // Monotonic time never goes back: a negative step or an earlier time throws std::invalid_argument.
    void advance(std::chrono::nanoseconds step);
    void set(std::chrono::nanoseconds time);

private:
    std::chrono::nanoseconds now_;
};

}  // namespace kovrel
