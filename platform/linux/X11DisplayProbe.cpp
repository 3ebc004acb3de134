#include "platform/linux/X11DisplayProbe.h"

#include <X11/Xlib.h>

namespace kovrel {

bool x11DisplayOpens(const std::string& name) {
    if (name.empty()) return false;
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

}  // namespace kovrel
