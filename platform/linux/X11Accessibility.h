#pragma once

#include <memory>

#include "platform/Accessibility.h"

namespace kovrel {

class X11Connection;

// Trusted means: the shared display connection answers and the display offers the XTEST extension, through
// which key events are posted. Each reading asks the connection to open the display again when it is not
// open or was lost, so that a display that comes up (or goes away) after start-up is seen at the next
// reading. A display keeps or lacks XTEST for as long as it runs: the extension is asked for once per
// opening (a round trip), and later readings only read what the server sent, so that the check before
// every key press costs no round trip.
//
// X11 has no permission prompt and no settings page for this: the prompting reading is the plain one, and
// opening the settings does nothing.
class X11Accessibility : public Accessibility {
public:
    explicit X11Accessibility(std::shared_ptr<X11Connection> connection);

    bool isTrusted() override;
    bool isTrustedPrompting() override;
    void openAccessibilitySettings() override;

private:
    std::shared_ptr<X11Connection> connection_;
    // The opening whose XTEST was asked for (0: none yet), and the answer.
    unsigned checkedGeneration_ = 0;
    bool hasXTest_ = false;
};

}  // namespace kovrel
