#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/KeyEventPosting.h"
#include "platform/MonotonicClock.h"

namespace kovrel {

// Records every posted key event, with the time of the clock it was given (zero without one).
class SimKeyEventPoster : public KeyEventPosting {
public:
    struct Event {
        std::uint16_t keyCode;
        std::uint64_t flags;
        bool down;
        std::optional<std::string> text;
        std::chrono::nanoseconds at{0};

        friend bool operator==(const Event&, const Event&) = default;
    };

    explicit SimKeyEventPoster(const MonotonicClock* clock = nullptr) : clock_(clock) {}

    bool post(std::uint16_t keyCode, std::uint64_t flags, bool down,
              const std::optional<std::string>& text) override;

    std::size_t releaseKeysLeftDown() override;

    std::vector<Event> events;
    // Keys the synthetic keyboard holds from before; releaseKeysLeftDown lets go of them.
    std::size_t leftDown = 0;
    // (key code, down) pairs for which no event can be made: post answers false and records nothing.
    std::set<std::pair<std::uint16_t, bool>> failing;
    // Called after each recorded event (to change the desktop in the middle of a sequence).
    std::function<void(const Event&)> afterPost;

private:
    const MonotonicClock* clock_;
};

}  // namespace kovrel
