#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "Agent/Core/ServiceError.h"
#include "shared/KeyCombo.h"

namespace kovrel {

// How the action handler and key holding type on the user's behalf. Key codes are the Mac virtual key
// codes of the stored profile; the phone never sends one.
class KeyInjecting {
public:
    virtual ~KeyInjecting() = default;

    // Guarded key press: nothing is posted when the agent may not post keys, secure input is on, or the
    // key-down event cannot be made. None on success.
    virtual std::optional<ServiceError> keyDown(std::uint16_t keyCode, const std::set<KeyModifier>& modifiers) = 0;
    // Unguarded key release; a failure is only logged.
    virtual void keyUp(std::uint16_t keyCode, const std::set<KeyModifier>& modifiers) = 0;
    // keyDown, then at once keyUp unless keyDown failed.
    virtual std::optional<ServiceError> press(std::uint16_t keyCode, const std::set<KeyModifier>& modifiers) = 0;
};

}  // namespace kovrel
