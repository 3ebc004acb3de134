#include "platform/linux/X11Keymap.h"

#include <string>

#include "platform/linux/X11Connection.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace kovrel {

namespace {

xkb_keymap* readKeymap(xcb_connection_t* xcb, xkb_context* context, xkb_layout_index_t& layout) {
    // Cheap after the first time on a connection, and needed again on a reopened one.
    if (xkb_x11_setup_xkb_extension(xcb, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                    nullptr) == 0)
        return nullptr;
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(xcb);
    if (device < 0) return nullptr;
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context, xcb, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) return nullptr;
    xkb_state* state = xkb_x11_state_new_from_device(keymap, xcb, device);
    if (state == nullptr) {
        xkb_keymap_unref(keymap);
        return nullptr;
    }
    layout = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
    xkb_state_unref(state);
    return keymap;
}

}  // namespace

std::unique_ptr<X11Keymap> X11Keymap::read(X11Connection& connection) {
    Display* display = connection.display();
    if (display == nullptr) return nullptr;
    xcb_connection_t* xcb = XGetXCBConnection(display);
    // Xlib may still hold requests of its own; they must reach the server before the keymap is asked for.
    XFlush(display);
    // A keymap read from the server includes no files: no search paths, no environment.
    xkb_context* context = xkb_context_new(
        static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (context == nullptr) return nullptr;
    xkb_layout_index_t layout = 0;
    xkb_keymap* keymap = readKeymap(xcb, context, layout);
    // The replies were waited for behind Xlib's back, and whatever events came meanwhile wait with XCB.
    connection.afterXcbReplies();
    if (keymap == nullptr) {
        xkb_context_unref(context);
        // A display lost under these requests is seen by XCB alone; a round trip through Xlib makes the
        // connection see it too, so that the next `connect` opens the display again.
        if (xcb_connection_has_error(xcb) != 0) connection.sync([](Display*) {});
        return nullptr;
    }
    return std::unique_ptr<X11Keymap>(new X11Keymap(context, keymap, layout));
}

X11Keymap::~X11Keymap() {
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

std::optional<std::uint32_t> X11Keymap::keycode(std::string_view xkbName) const {
    const std::string name(xkbName);
    const xkb_keycode_t code = xkb_keymap_key_by_name(keymap_, name.c_str());
    if (code == XKB_KEYCODE_INVALID) return std::nullopt;
    return code;
}

}  // namespace kovrel
