#pragma once

#include <chrono>

#include "platform/WallClock.h"

namespace kovrel {

// A wall clock that stands still until a test moves it (either way: wall time can jump).
class SimWallClock : public WallClock {
public:
    // 2023-11-14T22:13:20Z, Unix time 1700000000.
    static constexpr std::chrono::system_clock::time_point defaultStart{std::chrono::seconds(1'700'000'000)};

    explicit SimWallClock(std::chrono::system_clock::time_point start = defaultStart) : now_(start) {}

    std::chrono::system_clock::time_point now() const override { return now_; }
    void set(std::chrono::system_clock::time_point time) { now_ = time; }
    void advance(std::chrono::system_clock::duration step) { now_ += step; }

private:
    std::chrono::system_clock::time_point now_;
};

}  // namespace kovrel
