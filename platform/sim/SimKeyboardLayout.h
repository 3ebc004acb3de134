#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/KeyboardLayoutReading.h"

namespace kovrel {

// A keyboard layout that tests fill in by hand.
class SimKeyboardLayout : public KeyboardLayoutReading {
public:
    struct Key {
        std::optional<std::string> plain;
        std::optional<std::string> shifted;
    };

    std::optional<bool> currentSourceIsASCIICapable() override { return asciiCapable; }
    std::optional<std::string> translate(std::uint16_t keyCode, bool shift) override;

    std::optional<bool> asciiCapable = true;
    // What translate answers per key code; a key that is not here translates to nothing.
    std::map<std::uint16_t, Key> keys;
    int translateCount = 0;
};

}  // namespace kovrel
