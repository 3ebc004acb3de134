#pragma once

#include <memory>

#include "platform/WindowSystem.h"

namespace kovrel {

class X11ClientWindows;

// Chooses the window backend once at start-up from the X11 probe (X11Connection::openIfUsable): EWMH window
// control on the shared connection when a usable display answered, else one that may not act on windows.
class WindowSystemFactory {
public:
    // `clients`: those of the shared connection, none when no usable display answered.
    static std::unique_ptr<WindowSystem> make(const std::shared_ptr<X11ClientWindows>& clients);
};

}  // namespace kovrel
