#include "platform/linux/XkbKeyPositions.h"

#include <string>
#include <utility>

#include "platform/linux/MacKeyCodes.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11Keymap.h"

#include <xkbcommon/xkbcommon.h>

namespace kovrel {

namespace {

// Every name the keymap gives this keycode counts, aliases included: the same resolution posting does.
std::optional<std::uint16_t> macKeyCodeIn(xkb_keymap* keymap, std::uint32_t xKeycode) {
    if (keymap == nullptr || xKeycode == XKB_KEYCODE_INVALID) return std::nullopt;
    if (const char* name = xkb_keymap_key_get_name(keymap, xKeycode)) {
        if (const auto mac = MacKeyCodes::macKeyCode(name)) return mac;
    }
    return MacKeyCodes::macKeyCodeWhere([&](std::string_view xkbName) {
        const std::string name(xkbName);
        return xkb_keymap_key_by_name(keymap, name.c_str()) == xKeycode;
    });
}

// The keycodes of the evdev rules, which X servers and Wayland compositors on Linux use; the layout
// does not matter for naming positions.
std::optional<std::uint16_t> macKeyCodeInStandardKeymap(std::uint32_t xKeycode) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (context == nullptr) return std::nullopt;
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    auto mac = macKeyCodeIn(keymap, xKeycode);
    if (keymap != nullptr) xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return mac;
}

}  // namespace

XkbKeyPositions::XkbKeyPositions(std::shared_ptr<X11Connection> connection) : connection_(std::move(connection)) {}

std::optional<std::uint16_t> XkbKeyPositions::macKeyCode(std::uint32_t xKeycode) const {
    if (!connection_) return macKeyCodeInStandardKeymap(xKeycode);
    if (!connection_->connect()) return std::nullopt;
    const auto keymap = X11Keymap::read(*connection_);
    if (!keymap) return std::nullopt;
    return macKeyCodeIn(keymap->keymap(), xKeycode);
}

}  // namespace kovrel
