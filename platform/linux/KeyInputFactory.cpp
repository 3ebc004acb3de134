/*
 * Picks each key backend from whether the X11 probe handed back a connection. A non-null one is
 * shared by the XTEST poster and the XKB layout reader; a null one gets the Unavailable backends
 * instead.
 */
#include "platform/linux/KeyInputFactory.h"

#include "platform/linux/UnavailableKeyEventPoster.h"
#include "platform/linux/UnavailableKeyboardLayout.h"
#include "platform/linux/X11KeyEventPoster.h"
#include "platform/linux/X11KeyboardLayout.h"

namespace kovrel {

std::unique_ptr<KeyEventPosting> KeyInputFactory::makeKeyEventPosting(
    const std::shared_ptr<X11Connection>& x11) {
    if (x11) return std::make_unique<X11KeyEventPoster>(x11);
    return std::make_unique<UnavailableKeyEventPoster>();
}

std::unique_ptr<KeyboardLayoutReading> KeyInputFactory::makeKeyboardLayoutReading(
    const std::shared_ptr<X11Connection>& x11) {
    if (x11) return std::make_unique<X11KeyboardLayout>(x11);
    return std::make_unique<UnavailableKeyboardLayout>();
}

}  // namespace kovrel
