/*
 * Records each posted key event, stamped with the clock's time or zero, unless its key code and
 * direction are in failing. afterPost then sees the recorded event. releaseKeysLeftDown returns
 * leftDown and sets it to zero.
 */
#include "platform/sim/SimKeyEventPoster.h"

#include <utility>

namespace kovrel {

bool SimKeyEventPoster::post(std::uint16_t keyCode, std::uint64_t flags, bool down,
                             const std::optional<std::string>& text) {
    if (failing.contains({keyCode, down})) return false;
    events.push_back(Event{keyCode, flags, down, text, clock_ != nullptr ? clock_->now() : std::chrono::nanoseconds{0}});
    if (afterPost) afterPost(events.back());
    return true;
}

std::size_t SimKeyEventPoster::releaseKeysLeftDown() {
    return std::exchange(leftDown, 0);
}

}  // namespace kovrel
