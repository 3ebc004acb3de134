#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/KeyEventPosting.h"

namespace kovrel {

class X11Connection;

// Posts key events through XTEST on the shared X connection. A Mac key code becomes the X keycode of the
// key at the same position of the current keymap (MacKeyCodes), so a shortcut keeps its place whatever
// the layout; the modifier flags become the left Control, Alt, Shift and Super keys (the function and
// numeric-pad flags have no key). Going down, the modifiers are pressed before the key; going up, the key
// is released before them.
//
// The X server keeps one state per key, shared by every press: two held shortcuts that both use Super
// share one Super key. Each X keycode therefore counts the presses holding it and is released only when
// the last of them goes up. That sharing also means a key posted while another press holds a modifier
// carries that modifier. The `text` of an event is not used: X clients read shortcuts from the key
// position and their own layouts.
class X11KeyEventPoster : public KeyEventPosting {
public:
    explicit X11KeyEventPoster(std::shared_ptr<X11Connection> connection);

    bool post(std::uint16_t keyCode, std::uint64_t flags, bool down,
              const std::optional<std::string>& text) override;

    // The presses of ours holding this X keycode down.
    int holdCount(std::uint32_t xKeycode) const;

private:
    std::shared_ptr<X11Connection> connection_;
    // Presses per X keycode, for the display of `generation_`: a reopened display holds none of them.
    std::map<std::uint32_t, int> held_;
    unsigned generation_ = 0;
};

}  // namespace kovrel
