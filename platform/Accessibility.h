#pragma once

namespace kovrel {

// The desktop's permission to post keyboard events and act on other applications' windows. The desktop
// sends no notice when the permission changes: it has to be read again to see a change.
//
// On X11 the "permission" is the XTEST extension of a reachable display: there is no grant to ask for and
// nothing to open, so prompting is the same check and the settings page does not exist.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether the agent holds the permission now. Never prompts.
    virtual bool isTrusted() = 0;

    // The same reading, but where the desktop has a prompt of its own for a missing permission, asks it to
    // show it. Returns the state as it stands when the call returns (a prompt answers later, if at all).
    virtual bool isTrustedPrompting() = 0;

    // Opens the desktop's settings page where the user grants the permission. Whether that worked is not
    // reported: the user either finds the page or does not.
    virtual void openAccessibilitySettings() = 0;
};

}  // namespace kovrel
