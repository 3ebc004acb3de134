#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/KeyboardLayoutReading.h"

namespace kovrel {

class X11Connection;
class X11Keymap;
class X11KeymapCache;

// The layouts (XKB groups) of the core keyboard's keymap on the shared X connection, as the keymap cache
// has them (read again when the server announces a change).
// A layout types ASCII when each of the letters a to z is on some key of it, shifted or not. Key labels
// come from the key at the Mac key code's position (MacKeyCodes) with Num Lock on, as a Mac keypad
// always types digits; a dead key's is the spacing form of its accent.
class X11KeyboardLayout : public KeyboardLayoutReading {
public:
    explicit X11KeyboardLayout(std::shared_ptr<X11Connection> connection);
    ~X11KeyboardLayout() override;

    std::optional<bool> currentSourceIsASCIICapable() override;
    std::optional<std::string> translate(std::uint16_t keyCode, bool shift) override;

private:
    // Whether the layout of this keymap types ASCII, worked out once per keymap and layout.
    bool layoutTypesASCII(const std::shared_ptr<const X11Keymap>& keymap, std::uint32_t layout);

    std::unique_ptr<X11KeymapCache> keymaps_;
    std::shared_ptr<const X11Keymap> asciiOf_;
    std::map<std::uint32_t, bool> asciiLayouts_;
};

}  // namespace kovrel
