/*
 * Picks the X11 accessibility backend when a connection was given, else the one that is never
 * trusted.
 */
#include "platform/linux/AccessibilityFactory.h"

#include "platform/linux/UnavailableAccessibility.h"
#include "platform/linux/X11Accessibility.h"

namespace kovrel {

std::unique_ptr<Accessibility> AccessibilityFactory::make(const std::shared_ptr<X11Connection>& x11) {
    if (x11) return std::make_unique<X11Accessibility>(x11);
    return std::make_unique<UnavailableAccessibility>();
}

}  // namespace kovrel
