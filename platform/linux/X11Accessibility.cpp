#include "platform/linux/X11Accessibility.h"

#include <X11/Xlib.h>

namespace kovrel {

bool X11Accessibility::isTrusted() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    int majorOpcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    const bool hasXTest = XQueryExtension(display, "XTEST", &majorOpcode, &firstEvent, &firstError) != 0;
    XCloseDisplay(display);
    return hasXTest;
}

bool X11Accessibility::isTrustedPrompting() {
    return isTrusted();
}

void X11Accessibility::openAccessibilitySettings() {
    // Nothing to open: XTEST is either built into the display server or not, and no desktop settings page
    // switches it on.
}

}  // namespace kovrel
