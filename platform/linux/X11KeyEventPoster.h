#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/KeyEventPosting.h"

namespace kovrel {

class X11Connection;
class X11Keymap;
class X11KeymapCache;

// Posts key events through XTEST on the shared X connection. A Mac key code becomes the X keycode of the
// key at the same position of the current keymap (MacKeyCodes), so a shortcut keeps its place whatever
// the layout; the modifier flags become the left Control, Alt, Shift and Super keys (the function and
// numeric-pad flags have no key). Going down, the modifiers are pressed before the key; going up, the key
// is released before them. The keymap is the cached one (X11KeymapCache), so a press reads none, and its
// events are written at once without waiting for the server: every keycode comes from the server's own
// keymap, leaving it nothing to refuse.
//
// A key-up releases the X keycodes that its key-down pressed, remembered then: the keymap may have changed
// in between (another layout loaded, other keycodes) or fail to read, and a key looked up afresh could be
// another one, leaving the pressed one down for good.
//
// The X server keeps one state per key, shared by every press: two held shortcuts that both use Super
// share one Super key. Each X keycode therefore counts the presses holding it and is released only when
// the last of them goes up. That sharing also means a key posted while another press holds a modifier
// carries that modifier. The `text` of an event is not used: X clients read shortcuts from the key
// position and their own layouts.
class X11KeyEventPoster : public KeyEventPosting {
public:
    // Where the keymap comes from: none when it cannot be read.
    using KeymapSource = std::function<std::shared_ptr<const X11Keymap>()>;

    explicit X11KeyEventPoster(std::shared_ptr<X11Connection> connection);
    // With another source of keymaps than a cache of its own.
    X11KeyEventPoster(std::shared_ptr<X11Connection> connection, KeymapSource keymaps);
    ~X11KeyEventPoster() override;

    bool post(std::uint16_t keyCode, std::uint64_t flags, bool down,
              const std::optional<std::string>& text) override;
    PressPosted postPress(std::uint16_t keyCode, std::uint64_t flags,
                          const std::optional<std::string>& text) override;
    // What the XTEST keyboard ("Virtual core XTEST keyboard", read through XInput) holds down. Its keys
    // are the ones XTEST clients press; a physical keyboard is a device of its own.
    std::size_t releaseKeysLeftDown() override;

    // The presses of ours holding this X keycode down.
    int holdCount(std::uint32_t xKeycode) const;

private:
    // The X keycodes of one press: the key and its modifiers in pressing order.
    struct Keys {
        std::uint32_t key = 0;
        std::vector<std::uint32_t> modifiers;
    };
    using Events = std::vector<std::pair<std::uint32_t, bool>>;

    // Connected, with the bookkeeping of this display.
    bool ready();
    std::optional<Keys> resolve(std::uint16_t keyCode, std::uint64_t flags);
    // Appends the events that press or release `keys`, counting in `held`.
    static void pressEvents(const Keys& keys, std::map<std::uint32_t, int>& held, Events& events);
    static void releaseEvents(const Keys& keys, std::map<std::uint32_t, int>& held, Events& events);
    // Sends the events without waiting for the server; false on a lost display.
    bool send(const Events& events);

    std::shared_ptr<X11Connection> connection_;
    std::unique_ptr<X11KeymapCache> cache_;
    KeymapSource keymaps_;
    // Presses per X keycode, for the display of `generation_`: a reopened display holds none of them.
    std::map<std::uint32_t, int> held_;
    // The keys each key-down pressed, by Mac key code and flags, latest last; its key-up takes them.
    std::map<std::pair<std::uint16_t, std::uint64_t>, std::vector<Keys>> downs_;
    unsigned generation_ = 0;
};

}  // namespace kovrel
