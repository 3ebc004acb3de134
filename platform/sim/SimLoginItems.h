#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/LoginItems.h"

namespace kovrel {

// A login-item list that tests set and inspect. A successful register or unregister moves `state` the way
// the desktop would; a scripted failure leaves it alone.
class SimLoginItems : public LoginItems {
public:
    State state() override {
        ++stateReads;
        return current;
    }
    std::optional<std::string> registerItem() override {
        ++registerCalls;
        if (failure) return failure;
        current = State::enabled;
        return std::nullopt;
    }
    std::optional<std::string> unregisterItem() override {
        ++unregisterCalls;
        if (failure) return failure;
        current = State::notRegistered;
        return std::nullopt;
    }
    void openSettings() override { ++settingsOpenCount; }

    State current = State::notRegistered;
    // When set, register and unregister fail with this description.
    std::optional<std::string> failure;

    std::size_t stateReads = 0;
    std::size_t registerCalls = 0;
    std::size_t unregisterCalls = 0;
    std::size_t settingsOpenCount = 0;
};

}  // namespace kovrel
