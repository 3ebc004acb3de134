#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/KeyboardLayoutReading.h"

namespace kovrel {

class X11Connection;

// The layouts (XKB groups) of the core keyboard's keymap on the shared X connection, read on every call.
// A layout types ASCII when each of the letters a to z is on some key of it, shifted or not. Key labels
// come from the key at the Mac key code's position (MacKeyCodes) with Num Lock on, as a Mac keypad
// always types digits; a dead key's is the spacing form of its accent.
class X11KeyboardLayout : public KeyboardLayoutReading {
public:
    explicit X11KeyboardLayout(std::shared_ptr<X11Connection> connection);

    std::optional<bool> currentSourceIsASCIICapable() override;
    std::optional<std::string> translate(std::uint16_t keyCode, bool shift) override;

private:
    std::shared_ptr<X11Connection> connection_;
};

}  // namespace kovrel
