#pragma once

#include <cstddef>

#include "platform/Accessibility.h"

namespace kovrel {

// A permission the test sets by hand. Records every prompt and every opening of the settings page.
class SimAccessibility : public Accessibility {
public:
    explicit SimAccessibility(bool trusted = false) : trusted(trusted) {}

    bool isTrusted() override;
    bool isTrustedPrompting() override;
    void openAccessibilitySettings() override;

    // What every reading returns; the test flips it to play the user granting or withdrawing the permission.
    bool trusted;

    // How often the prompting reading and the settings page were asked for, and how often the plain
    // reading ran.
    std::size_t checkCount = 0;
    std::size_t promptCount = 0;
    std::size_t settingsOpenCount = 0;
};

}  // namespace kovrel
