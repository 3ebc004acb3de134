#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

struct xkb_context;
struct xkb_keymap;

namespace kovrel {

class X11Connection;

// A snapshot of the core keyboard's keymap on the shared X connection, with the layout (XKB group) in use
// when it was read. The user may switch layouts or load another keymap at any time: X11KeymapCache keeps
// the current one.
class X11Keymap {
public:
    // None when the display is not connected, lacks XKB, or the keymap cannot be read.
    static std::unique_ptr<X11Keymap> read(X11Connection& connection);

    ~X11Keymap();
    X11Keymap(const X11Keymap&) = delete;
    X11Keymap& operator=(const X11Keymap&) = delete;

    xkb_keymap* keymap() const { return keymap_; }
    std::uint32_t currentLayout() const { return currentLayout_; }

    // The X keycode of the key with this XKB name (aliases included); none when the keymap has no such key.
    std::optional<std::uint32_t> keycode(std::string_view xkbName) const;

private:
    X11Keymap(xkb_context* context, xkb_keymap* keymap, std::uint32_t currentLayout)
        : context_(context), keymap_(keymap), currentLayout_(currentLayout) {}

    xkb_context* context_;
    xkb_keymap* keymap_;
    std::uint32_t currentLayout_;
};

}  // namespace kovrel
