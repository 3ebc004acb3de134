#pragma once

#include "platform/KeyboardLayoutReading.h"

namespace kovrel {

// No keyboard layout to read: no source, no characters.
class UnavailableKeyboardLayout : public KeyboardLayoutReading {
public:
    std::optional<bool> currentSourceIsASCIICapable() override { return std::nullopt; }
    std::optional<std::string> translate(std::uint16_t /*keyCode*/, bool /*shift*/) override { return std::nullopt; }
};

}  // namespace kovrel
