#pragma once

#include <memory>

#include "platform/KeyEventPosting.h"
#include "platform/KeyboardLayoutReading.h"

namespace kovrel {

class X11Connection;

// Chooses the key backends once at start-up from the X11 probe (X11Connection::openIfUsable): XTEST and
// the XKB keymap on the shared connection when a usable display answered, else ones that post nothing and
// read no layout.
class KeyInputFactory {
public:
    static std::unique_ptr<KeyEventPosting> makeKeyEventPosting(const std::shared_ptr<X11Connection>& x11);
    static std::unique_ptr<KeyboardLayoutReading> makeKeyboardLayoutReading(
        const std::shared_ptr<X11Connection>& x11);
};

}  // namespace kovrel
