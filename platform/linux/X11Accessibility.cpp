#include "platform/linux/X11Accessibility.h"

#include <utility>

#include "platform/linux/X11Connection.h"

namespace kovrel {

X11Accessibility::X11Accessibility(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {}

bool X11Accessibility::isTrusted() {
    if (!connection_->connect()) return false;
    if (checkedGeneration_ != connection_->generation()) {
        hasXTest_ = connection_->hasExtension("XTEST");
        if (!connection_->connected()) return false;
        checkedGeneration_ = connection_->generation();
    }
    // A display that went away since the last reading is seen now, and opened again at the next one.
    return connection_->poll() && hasXTest_;
}

bool X11Accessibility::isTrustedPrompting() {
    return isTrusted();
}

void X11Accessibility::openAccessibilitySettings() {
    // Nothing to open: XTEST is either built into the display server or not, and no desktop settings page
    // switches it on.
}

}  // namespace kovrel
