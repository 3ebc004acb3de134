/*
 * Builds each key event's flag word from the modifiers plus the key's own extra flags, then posts
 * it through the event backend. For command shortcuts under a non-ASCII layout it also adds a
 * Latin character. Key-down and press first check accessibility trust and secure input; key-up
 * skips those checks and only logs failures.
 */
#include "Agent/Control/KeyInjectService.h"

#include <algorithm>
#include <array>

#include "Agent/Core/Loggers.h"

namespace kovrel {

KeyInjectService::KeyInjectService(KeyboardLayoutProviding& layout, Accessibility& accessibility,
                                   Workspace& workspace, KeyEventPosting& events, Logger& logger)
    : layout_(layout), accessibility_(accessibility), workspace_(workspace), events_(events), logger_(logger) {}

std::uint64_t KeyInjectService::eventFlags(const std::set<KeyModifier>& modifiers) {
    // Each modifier ORs in its flag: {command, shift} gives commandFlag | shiftFlag, and an empty
    // set gives 0.
    std::uint64_t flags = 0;
    for (const KeyModifier modifier : modifiers) {
        switch (modifier) {
            case KeyModifier::control: flags |= controlFlag; break;
            case KeyModifier::option: flags |= optionFlag; break;
            case KeyModifier::shift: flags |= shiftFlag; break;
            case KeyModifier::command: flags |= commandFlag; break;
            case KeyModifier::function: flags |= functionFlag; break;
        }
    }
    return flags;
}

std::uint64_t KeyInjectService::extraFlags(std::uint16_t keyCode) {
    static constexpr std::array<std::uint16_t, 4> arrows{123, 124, 125, 126};
    // F1 to F15, Home, End, Page up, Page down, Forward delete, Help.
    static constexpr std::array<std::uint16_t, 21> functionKeys{122, 120, 99,  118, 96,  97,  98,
                                                                 100, 101, 109, 103, 111, 105, 107,
                                                                 113, 115, 119, 116, 121, 117, 114};
    // Arrows are checked first and get both the numeric-pad and the function flag, so key code 123
    // yields numericPadFlag | functionFlag.
    if (std::ranges::find(arrows, keyCode) != arrows.end()) return numericPadFlag | functionFlag;
    if (std::ranges::find(functionKeys, keyCode) != functionKeys.end()) return functionFlag;
    // Keys that are neither arrows nor in the function list add nothing beyond the modifiers'
    // flags.
    return 0;
}

std::optional<ServiceError> KeyInjectService::checkPermission() {
    // Trust is checked before secure input, so an untrusted agent reports axNotTrusted even while
    // secure input is on.
    if (!accessibility_.isTrusted()) return ServiceError{ErrorCode::axNotTrusted()};
    if (workspace_.secureInputEnabled()) return ServiceError{ErrorCode::secureInput()};
    return std::nullopt;
}

std::optional<ServiceError> KeyInjectService::keyDown(std::uint16_t keyCode, const std::set<KeyModifier>& modifiers) {
    if (auto refused = checkPermission()) return refused;
    const Event event = eventOf(keyCode, modifiers);
    // true marks this as a key-down event; a failed post is returned as ACTIVATION_FAILED.
    if (!events_.post(keyCode, event.flags, true, event.text)) return keyDownFailed();
    return std::nullopt;
}

void KeyInjectService::keyUp(std::uint16_t keyCode, const std::set<KeyModifier>& modifiers) {
    // There is no permission check here, so a key pressed earlier is still sent up after trust is
    // lost or secure input turns on. A failed post is logged, not returned.
    const Event event = eventOf(keyCode, modifiers);
    if (!events_.post(keyCode, event.flags, false, event.text)) writeLog(logger_, LogTexts::keyUpFailed, keyCode);
}

std::optional<ServiceError> KeyInjectService::press(std::uint16_t keyCode, const std::set<KeyModifier>& modifiers) {
    if (auto refused = checkPermission()) return refused;
    // Both events at once: the backend may send them to the desktop together.
    const Event event = eventOf(keyCode, modifiers);
    const KeyEventPosting::PressPosted posted = events_.postPress(keyCode, event.flags, event.text);
    // Only a failed down half is an error; once the down was posted, a failed up is just logged
    // and the press still succeeds.
    if (!posted.down) return keyDownFailed();
    if (!posted.up) writeLog(logger_, LogTexts::keyUpFailed, keyCode);
    return std::nullopt;
}

void KeyInjectService::releaseKeysLeftDown() {
    // Nothing is logged when no key was left down.
    if (const std::size_t released = events_.releaseKeysLeftDown(); released > 0)
        writeLog(logger_, LogTexts::keysLeftDownReleased, released);
}

ServiceError KeyInjectService::keyDownFailed() {
    return ServiceError{ErrorCode::activationFailed(), "CGEvent keyDown"};
}

KeyInjectService::Event KeyInjectService::eventOf(std::uint16_t keyCode, const std::set<KeyModifier>& modifiers) {
    // The down and up events of a key are both built here, so they carry the same flags and text.
    Event event{eventFlags(modifiers) | extraFlags(keyCode), std::nullopt};
    // A shortcut typed while a non-Latin input source is active would reach the application as that
    // source's character; carry the character the key types on the Latin layout instead.
    if (modifiers.contains(KeyModifier::command) && !layout_.isASCIICapable()) {
        // Whether shift is among the modifiers picks the shifted or unshifted character of the
        // key.
        event.text = layout_.character(keyCode, modifiers.contains(KeyModifier::shift));
    }
    return event;
}

}  // namespace kovrel
