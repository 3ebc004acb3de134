#include "platform/linux/X11KeymapCache.h"

#include <cstring>
#include <utility>

#include "platform/linux/X11Keymap.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace kovrel {

X11KeymapCache::X11KeymapCache(std::shared_ptr<X11Connection> connection) : connection_(std::move(connection)) {
    connection_->addEventListener(*this);
}

X11KeymapCache::~X11KeymapCache() {
    connection_->removeEventListener(*this);
}

bool X11KeymapCache::watch() {
    int opcode = 0;
    int eventBase = 0;
    int errorBase = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    bool present = false;
    const auto error = connection_->sync([&](Display* display) {
        if (XkbQueryExtension(display, &opcode, &eventBase, &errorBase, &major, &minor) == 0) return;
        present = true;
        constexpr unsigned long keymapChanges = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(display, XkbUseCoreKbd, keymapChanges, keymapChanges);
        // Of the keyboard's state only the group: modifiers change with every key posted.
        XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    });
    if (error || !present || !connection_->connected()) return false;
    xkbEventType_ = eventBase;
    watchedGeneration_ = connection_->generation();
    return true;
}

std::shared_ptr<const X11Keymap> X11KeymapCache::current() {
    if (!connection_->connect()) return nullptr;
    if (watchedGeneration_ != connection_->generation()) {
        keymap_.reset();
        // Selected before the keymap is read, so that a change made meanwhile is not missed.
        if (!watch()) return nullptr;
    }
    if (!keymap_) {
        ++reads_;
        std::shared_ptr<const X11Keymap> read = X11Keymap::read(*connection_);
        if (!read) return nullptr;
        layout_ = read->currentLayout();
        keymap_ = std::move(read);
    }
    return keymap_;
}

std::optional<std::uint32_t> X11KeymapCache::currentLayout() {
    if (!current()) return std::nullopt;
    return layout_;
}

void X11KeymapCache::handleEvent(const XEvent& event) {
    if (event.type == MappingNotify) {
        if (event.xmapping.request != MappingPointer) keymap_.reset();
        return;
    }
    if (xkbEventType_ < 0 || event.type != xkbEventType_) return;
    // XKB events come in the storage of a core event, which is as large as any of them.
    XkbEvent xkb{};
    std::memcpy(&xkb, &event, sizeof event);
    switch (xkb.any.xkb_type) {
        case XkbNewKeyboardNotify:
        case XkbMapNotify: keymap_.reset(); break;
        case XkbStateNotify:
            if ((xkb.state.changed & XkbGroupStateMask) != 0) layout_ = static_cast<std::uint32_t>(xkb.state.group);
            break;
        default: break;
    }
}

}  // namespace kovrel
