#pragma once

#include "platform/Accessibility.h"

namespace kovrel {

// The permission on a desktop without a usable X display: never held, nothing to prompt, no page to open.
class UnavailableAccessibility : public Accessibility {
public:
    bool isTrusted() override { return false; }
    bool isTrustedPrompting() override { return false; }
    void openAccessibilitySettings() override {}
};

}  // namespace kovrel
