#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/KeyDownMonitoring.h"
#include "platform/ObserverList.h"

namespace kovrel {

// Key presses and loss of activation that a test makes happen, and the handlers and observers currently
// installed.
class SimKeyDownMonitor : public KeyDownMonitoring {
public:
    Subscription monitorKeyDowns(Handler handler) override;
    Subscription onResignActive(Notice notice) override;

    // Delivers one key-down to the installed handlers, in installation order, until one consumes it.
    // True when one did (no window would have seen the press).
    bool pressKey(std::uint16_t keyCode, std::uint64_t flags = 0);
    // The agent stops being the active application.
    void resignActive() { resignObservers_.notify(); }

    std::size_t monitorCount() const { return monitors_.size(); }
    std::size_t resignObserverCount() const { return resignObservers_.size(); }

private:
    ObserverList<const KeyDown&, bool*> monitors_;
    ObserverList<> resignObservers_;
};

}  // namespace kovrel
