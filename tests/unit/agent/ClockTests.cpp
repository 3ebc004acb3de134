/*
 * Checks BootTimeClock against CLOCK_MONOTONIC. It also checks that the sim clocks move only when
 * advanced.
 */
#include <gtest/gtest.h>
#include <time.h>

#include "platform/linux/BootTimeClock.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimWallClock.h"

using namespace std::chrono_literals;

namespace kovrel {
namespace {

TEST(ClockTest, BootTimeClockCountsFromBootIncludingSleep) {
    BootTimeClock clock;
    // Monotonic time is read before the boot-time clock, so the later boot-time reading must not
    // be below it.
    timespec monotonic{};
    ::clock_gettime(CLOCK_MONOTONIC, &monotonic);
    const auto first = clock.now();
    // CLOCK_BOOTTIME adds the time spent suspended to CLOCK_MONOTONIC, so it is never behind it.
    EXPECT_GE(first, std::chrono::seconds(monotonic.tv_sec) + std::chrono::nanoseconds(monotonic.tv_nsec));
    EXPECT_GE(clock.now(), first);
}

TEST(ClockTest, SimClocksMoveOnlyWhenTold) {
    SimClock clock;
    const auto start = clock.now();
    // SimClock starts above zero.
    EXPECT_GT(start, 0ns) << "starts away from zero";
    clock.advance(1500ms);
    EXPECT_EQ(clock.now() - start, 1500ms);

    SimWallClock wall;
    // SimWallClock starts at 1,700,000,000 seconds since the epoch, and advance accepts negative
    // steps.
    EXPECT_EQ(std::chrono::system_clock::to_time_t(wall.now()), 1'700'000'000);
    wall.advance(-1h);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(wall.now()), 1'700'000'000 - 3600);
}

}  // namespace
}  // namespace kovrel
