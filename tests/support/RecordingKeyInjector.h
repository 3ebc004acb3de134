/*
 * A key injector that posts nothing. It keeps each accepted key-down and every key-up in events,
 * in call order, so a test can compare them with sequences built from down() and up().
 */
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "Agent/Control/KeyInjecting.h"

namespace kovrel {

// Records every key event in order; the test decides whether key-downs are refused.
class RecordingKeyInjector : public KeyInjecting {
public:
    struct Event {
        bool down;
        std::uint16_t keyCode;
        std::set<KeyModifier> modifiers;

        friend bool operator==(const Event&, const Event&) = default;
    };

    std::optional<ServiceError> keyDown(std::uint16_t keyCode, const std::set<KeyModifier>& modifiers) override {
        // A refused key-down leaves no event, and press() then skips its key-up too.
        if (refusal) return refusal;
        events.push_back(Event{true, keyCode, modifiers});
        return std::nullopt;
    }

    std::optional<ServiceError> press(std::uint16_t keyCode, const std::set<KeyModifier>& modifiers) override {
        if (auto refused = keyDown(keyCode, modifiers)) return refused;
        // press() records a down and then an up with the same code and modifiers.
        keyUp(keyCode, modifiers);
        return std::nullopt;
    }

    void keyUp(std::uint16_t keyCode, const std::set<KeyModifier>& modifiers) override {
        events.push_back(Event{false, keyCode, modifiers});
    }

    static Event down(std::uint16_t keyCode, std::set<KeyModifier> modifiers = {}) {
        return Event{true, keyCode, std::move(modifiers)};
    }
    static Event up(std::uint16_t keyCode, std::set<KeyModifier> modifiers = {}) {
        return Event{false, keyCode, std::move(modifiers)};
    }

    // While set, every keyDown answers it and posts nothing.
    std::optional<ServiceError> refusal;
    // Compared whole with ==, which checks the direction, code and modifiers of each event.
    std::vector<Event> events;
};

}  // namespace kovrel
