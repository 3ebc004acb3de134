#pragma once

#include <chrono>

namespace kovrel {

// Calendar time, for dates that are stored (a device's pairing date, the Unix seconds in the name of a
// backed-up store file). Never used to measure intervals: it can jump.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
};

}  // namespace kovrel
