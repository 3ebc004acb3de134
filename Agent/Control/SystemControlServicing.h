#pragma once

#include <functional>
#include <optional>

#include "Agent/Control/ServiceCompletion.h"
#include "Agent/Core/ServiceError.h"
#include "shared/Action.h"
#include "shared/Expected.h"

namespace kovrel {

// The two system controls behind a systemControl button. Main thread only. Every failure is a ServiceError
// with the code CONTROL_UNAVAILABLE.
class SystemControlServicing {
public:
    // A control's level, a fraction from 0 to 1, and for the volume the output's mute state when the
    // output has a readable mute switch.
    struct Reading {
        double level = 0;
        std::optional<bool> isMuted;

        friend bool operator==(const Reading&, const Reading&) = default;
    };
    using Completion = std::function<void(Expected<Reading, ServiceError>)>;

    virtual ~SystemControlServicing() = default;

    // Each completion runs once, on the main thread, before the call returns or later (when the sound
    // server or the display answers); never does a call wait for either.
    virtual void level(SystemControl control, Completion completion) = 0;
    // Sets the level, clamped to 0...1, and answers the level set with the mute state after the change.
    virtual void setLevel(SystemControl control, double level, Completion completion) = 0;
    // Toggles the output's mute; the brightness has none and nothing happens.
    virtual void toggleMute(SystemControl control, ServiceCompletion completion) = 0;
};

}  // namespace kovrel
