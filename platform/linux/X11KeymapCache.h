#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/linux/X11Connection.h"

namespace kovrel {

class X11Keymap;

// The core keyboard's keymap on the shared X connection, read once and again only when the server says it
// changed (a core MappingNotify, an XKB map or new-keyboard notice) or the display was opened anew; and the
// layout (XKB group) in effect, followed through the server's group notices. Reading a keymap takes many
// round trips and a compile, far more than posting a key, so no press reads one unless the keymap changed.
//
// Notices are seen when the connection hands out its events (on the Qt event loop, or by
// X11Connection::dispatchEvents): a change made an instant before a press may be unseen by it. Main thread
// only; the connection must outlive this.
class X11KeymapCache : public X11EventListening {
public:
    explicit X11KeymapCache(std::shared_ptr<X11Connection> connection);
    ~X11KeymapCache() override;
    X11KeymapCache(const X11KeymapCache&) = delete;
    X11KeymapCache& operator=(const X11KeymapCache&) = delete;

    // The keymap as the server last announced it. None when the display is not connected, lacks XKB, or
    // the keymap cannot be read; the next call tries again.
    std::shared_ptr<const X11Keymap> current();
    // The layout in effect now; none when `current` has none.
    std::optional<std::uint32_t> currentLayout();
    // How many keymaps were read from the server so far.
    unsigned reads() const { return reads_; }

    void handleEvent(const _XEvent& event) override;

private:
    // Asks the server for its notices of keymap and group changes on the display opened now.
    bool watch();

    std::shared_ptr<X11Connection> connection_;
    std::shared_ptr<const X11Keymap> keymap_;
    std::uint32_t layout_ = 0;
    // The display whose notices are selected (0: none yet), and the type of its XKB events.
    unsigned watchedGeneration_ = 0;
    int xkbEventType_ = -1;
    unsigned reads_ = 0;
};

}  // namespace kovrel
