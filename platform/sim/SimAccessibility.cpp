/*
 * Each reading counts itself and returns the flag the test sets; opening settings only counts.
 */
#include "platform/sim/SimAccessibility.h"

namespace kovrel {

bool SimAccessibility::isTrusted() {
    ++checkCount;
    return trusted;
}

bool SimAccessibility::isTrustedPrompting() {
    ++promptCount;
    return trusted;
}

void SimAccessibility::openAccessibilitySettings() {
    ++settingsOpenCount;
}

}  // namespace kovrel
