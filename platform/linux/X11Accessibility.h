#pragma once

#include "platform/Accessibility.h"

namespace kovrel {

// Trusted means: the display named by $DISPLAY answers and offers the XTEST extension, through which key
// events are posted. Each reading opens its own short connection and closes it again, so that a display
// that comes up (or goes away) after start-up is seen at the next reading.
//
// X11 has no permission prompt and no settings page for this: the prompting reading is the plain one, and
// opening the settings does nothing.
class X11Accessibility : public Accessibility {
public:
    bool isTrusted() override;
    bool isTrustedPrompting() override;
    void openAccessibilitySettings() override;
};

}  // namespace kovrel
