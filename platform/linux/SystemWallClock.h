/*
 * Wall-clock time read straight from std::chrono::system_clock.
 */
#pragma once

#include "platform/WallClock.h"

namespace kovrel {

class SystemWallClock : public WallClock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace kovrel
