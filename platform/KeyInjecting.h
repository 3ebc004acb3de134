#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "Agent/Core/ServiceError.h"
#include "shared/KeyCombo.h"

namespace kovrel {

// Posts synthetic key presses on the desktop: the one way the agent types for the user. Key codes are the
// Mac virtual key codes that profiles store; the implementation maps them to the desktop's own keys.
// Main thread only.
//
// Presses of different combinations can overlap (two held keys that share a modifier, or the same key code
// with and without shift). The implementation counts presses per physical key, modifiers included, and
// lifts a physical key only when the last press that holds it goes up, so no key-up can lift a key that
// another press still holds.
class KeyInjecting {
public:
    virtual ~KeyInjecting() = default;

    // Presses the key with its modifiers. Refused, with nothing posted: AX_NOT_TRUSTED (no detail) without
    // the permission, else SECURE_INPUT (no detail) while secure keyboard input is on, else
    // ACTIVATION_FAILED "CGEvent keyDown" when the event cannot be made. None on success.
    virtual std::optional<ServiceError> keyDown(std::uint16_t keyCode, const std::set<KeyModifier>& modifiers) = 0;

    // Lifts what keyDown pressed, without any check. Never fails: an event that cannot be made is logged
    // ("keyUp 실패: %hu") by the implementation and the caller goes on as if it had worked.
    virtual void keyUp(std::uint16_t keyCode, const std::set<KeyModifier>& modifiers) = 0;
};

}  // namespace kovrel
