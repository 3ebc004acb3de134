#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace kovrel {

class X11Connection;

// The way back from a pressed key to the Mac key code that profiles store: the X keycode is named by the
// keymap and the name looked up in the one table that key posting uses (MacKeyCodes), so that a
// recorded key is posted again at the same position.
class XkbKeyPositions {
public:
    // With a connection, the display's current keymap, read afresh for each key; without one (no X
    // display: a Wayland session, the offscreen platform), the standard evdev keycodes.
    explicit XkbKeyPositions(std::shared_ptr<X11Connection> connection);

    // The Mac key code at the position of the key with this X keycode (the native scan code of a Qt key
    // event under X11 and Wayland); none for keys a Mac keyboard does not have or a keymap that cannot
    // be read.
    std::optional<std::uint16_t> macKeyCode(std::uint32_t xKeycode) const;

private:
    std::shared_ptr<X11Connection> connection_;
};

}  // namespace kovrel
