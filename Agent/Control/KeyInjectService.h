#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "Agent/Control/KeyInjecting.h"
#include "Agent/Control/KeyboardLayoutService.h"
#include "platform/Accessibility.h"
#include "platform/KeyEventPosting.h"
#include "platform/Logger.h"
#include "platform/Workspace.h"

namespace kovrel {

// Turns a key code and modifiers into synthetic key events. The only place where the agent types.
class KeyInjectService : public KeyInjecting {
public:
    static constexpr std::uint64_t controlFlag = KeyEventFlags::control;
    static constexpr std::uint64_t optionFlag = KeyEventFlags::option;
    static constexpr std::uint64_t shiftFlag = KeyEventFlags::shift;
    static constexpr std::uint64_t commandFlag = KeyEventFlags::command;
    static constexpr std::uint64_t functionFlag = KeyEventFlags::function;
    static constexpr std::uint64_t numericPadFlag = KeyEventFlags::numericPad;

    // Every collaborator must outlive the service. `workspace` tells whether secure input is on.
    KeyInjectService(KeyboardLayoutProviding& layout, Accessibility& accessibility, Workspace& workspace,
                     KeyEventPosting& events, Logger& logger);

    std::optional<ServiceError> keyDown(std::uint16_t keyCode, const std::set<KeyModifier>& modifiers) override;
    void keyUp(std::uint16_t keyCode, const std::set<KeyModifier>& modifiers) override;
    std::optional<ServiceError> press(std::uint16_t keyCode, const std::set<KeyModifier>& modifiers) override;

    // The flag word of the modifiers alone (0 for none).
    static std::uint64_t eventFlags(const std::set<KeyModifier>& modifiers);
    // Flags that every event of this key carries whatever the modifiers: arrows are numeric-pad and
    // function keys, the F-keys and the navigation block function keys.
    static std::uint64_t extraFlags(std::uint16_t keyCode);

    // At start: lets go of the keys that the desktop's synthetic keyboard still holds from an agent that
    // ended without letting go (killed mid-hold), and logs how many.
    void releaseKeysLeftDown();

private:
    // What every event of a key carries: its flag word and, for a command shortcut under a non-Latin
    // input source, the Latin character.
    struct Event {
        std::uint64_t flags;
        std::optional<std::string> text;
    };

    // The permission and secure-input checks of a key-down.
    std::optional<ServiceError> checkPermission();
    static ServiceError keyDownFailed();
    Event eventOf(std::uint16_t keyCode, const std::set<KeyModifier>& modifiers);

    KeyboardLayoutProviding& layout_;
    Accessibility& accessibility_;
    Workspace& workspace_;
    KeyEventPosting& events_;
    Logger& logger_;
};

}  // namespace kovrel
