/*
 * Opens its own connection to the named X display, sends each key event through XTEST in order and
 * flushes once after the batch; the object closes the connection.
 */
#include "tests/editor/XTestKeyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kovrel {

// A display that cannot be opened leaves display_ null, which ok() reports.
XTestKeyboard::XTestKeyboard(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XTestKeyboard::~XTestKeyboard() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

void XTestKeyboard::type(const std::vector<std::pair<unsigned, bool>>& keys) {
    for (const auto& [keycode, down] : keys)
        XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime);
    // Without the flush, the events could wait in Xlib's output buffer.
    XFlush(display_);
}

}  // namespace kovrel
