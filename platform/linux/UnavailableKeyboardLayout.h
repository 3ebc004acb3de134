#pragma once

#include "platform/KeyboardLayoutReading.h"

namespace kovrel {

// The keyboard layout on a desktop without a usable X display: no layout to read, so none types ASCII and
// no key has a label.
class UnavailableKeyboardLayout : public KeyboardLayoutReading {
public:
    std::optional<bool> currentSourceIsASCIICapable() override { return false; }
    std::optional<std::string> translate(std::uint16_t /*keyCode*/, bool /*shift*/) override {
        return std::nullopt;
    }
};

}  // namespace kovrel
