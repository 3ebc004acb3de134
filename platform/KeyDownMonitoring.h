#pragma once

// The key presses the agent's own windows receive, seen before the windows see them, and the notice that
// the agent stopped being the active application. Speaks the profile's vocabulary: key codes are the Mac
// virtual key codes stored in profiles and flags the bits of KeyEventFlags (platform/KeyEventPosting.h).

#include <cstdint>
#include <functional>

#include "platform/ObserverList.h"

namespace kovrel {

// One key going down. Presses of a modifier key alone are not key-downs (a Mac keyboard reports them as
// flag changes), and neither are keys that have no Mac key code: both reach the windows untouched.
struct KeyDown {
    std::uint16_t keyCode = 0;
    // The modifiers held, and the backend's other flags (numeric pad, function) where it knows them.
    std::uint64_t flags = 0;

    friend bool operator==(const KeyDown&, const KeyDown&) = default;
};

class KeyDownMonitoring {
public:
    // True: the key press is consumed and reaches no window (nor any shortcut). False: it goes on.
    using Handler = std::function<bool(const KeyDown&)>;
    using Notice = std::function<void()>;

    virtual ~KeyDownMonitoring() = default;

    // Calls the handler, on the main thread, for every key-down delivered to the agent's windows while the
    // agent is the active application, for as long as the returned subscription is kept. Handlers
    // installed earlier see a press first; one that consumes it hides it from the rest.
    virtual Subscription monitorKeyDowns(Handler handler) = 0;
    // A notice on the main thread each time the agent stops being the active application.
    virtual Subscription onResignActive(Notice notice) = 0;
};

}  // namespace kovrel
