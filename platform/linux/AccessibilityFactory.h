#pragma once

#include <memory>

#include "platform/Accessibility.h"

namespace kovrel {

class X11Connection;

// Chooses the accessibility backend once at start-up from the X11 probe (X11Connection::openIfUsable): the
// XTEST check on the shared connection when a usable display answered, else one that is never trusted.
class AccessibilityFactory {
public:
    static std::unique_ptr<Accessibility> make(const std::shared_ptr<X11Connection>& x11);
};

}  // namespace kovrel
