/*
 * Time moves only forward; a negative step or an earlier time throws std::invalid_argument before
 * anything changes.
 */
#include "platform/sim/SimClock.h"

#include <stdexcept>

namespace kovrel {

void SimClock::advance(std::chrono::nanoseconds step) {
    if (step < std::chrono::nanoseconds::zero()) {
        throw std::invalid_argument("SimClock::advance: negative step");
    }
    now_ += step;
}

void SimClock::set(std::chrono::nanoseconds time) {
    // Setting the current time again is allowed.
    if (time < now_) {
        throw std::invalid_argument("SimClock::set: monotonic time cannot go back");
    }
    now_ = time;
}

}  // namespace kovrel
