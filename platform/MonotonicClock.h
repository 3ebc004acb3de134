#pragma once

#include <chrono>

namespace kovrel {

// Time that only moves forward and keeps counting while the machine sleeps: liveness of sessions,
// expiry of the pairing window, the age of held keys. Only differences between two readings mean
// anything; the origin is arbitrary.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual std::chrono::nanoseconds now() const = 0;
};

}  // namespace kovrel
