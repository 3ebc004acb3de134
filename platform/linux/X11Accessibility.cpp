#include "platform/linux/X11Accessibility.h"

#include <utility>

#include "platform/linux/X11Connection.h"

namespace kovrel {

X11Accessibility::X11Accessibility(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {}

bool X11Accessibility::isTrusted() {
    // The extension query is a round trip, so a display that went away since the last reading is seen now
    // and opened again at the next one.
    return connection_->connect() && connection_->hasExtension("XTEST");
}

bool X11Accessibility::isTrustedPrompting() {
    return isTrusted();
}

void X11Accessibility::openAccessibilitySettings() {
    // Nothing to open: XTEST is either built into the display server or not, and no desktop settings page
    // switches it on.
}

}  // namespace kovrel
