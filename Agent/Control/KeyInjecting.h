#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "Agent/Core/ServiceError.h"
#include "shared/KeyCombo.h"

namespace kovrel {

// How the action handler and key holding type on the user's behalf: the one way the agent posts keys. Key
// codes are the Mac virtual key codes of the stored profile; the phone never sends one. Main thread only.
//
// Presses of different combinations can overlap (two held keys that share a modifier, or the same key code
// with and without shift). The key backend counts presses per physical key, modifiers included, and lifts a
// physical key only when the last press that holds it goes up, so no key-up can lift a key that another
// press still holds.
class KeyInjecting {
public:
    virtual ~KeyInjecting() = default;

    // Presses the key with its modifiers. Refused, with nothing posted: AX_NOT_TRUSTED (no detail) without
    // the permission, else SECURE_INPUT (no detail) while secure keyboard input is on, else
    // ACTIVATION_FAILED "CGEvent keyDown" when the event cannot be made. None on success.
    virtual std::optional<ServiceError> keyDown(std::uint16_t keyCode, const std::set<KeyModifier>& modifiers) = 0;
    // Lifts what keyDown pressed, without any check. Never fails: an event that cannot be made is logged
    // ("keyUp 실패: %hu") and the caller goes on as if it had worked.
    virtual void keyUp(std::uint16_t keyCode, const std::set<KeyModifier>& modifiers) = 0;
    // keyDown, then at once keyUp unless keyDown failed.
    virtual std::optional<ServiceError> press(std::uint16_t keyCode, const std::set<KeyModifier>& modifiers) = 0;
};

}  // namespace kovrel
