/*
 * Gathers the simulated desktop ports into the port set a whole agent container is built from. A
 * test can pass its own key-down monitor or keyboard layout, and that replaces the simulated one.
 */
#include "tests/support/SimDesktopPorts.h"

#include <utility>

namespace kovrel {

AgentPorts::Desktop SimDesktopPorts::desktopPorts(
    std::function<void(const std::optional<std::string>& chosenLanguage)> applyLanguage,
    KeyDownMonitoring* keyDownsInstead, KeyboardLayoutReading* keyboardLayoutInstead) {
    // A null replacement pointer falls back to the simulated member. applyLanguage is moved into
    // the result, so this call takes over the caller's function object.
    return AgentPorts::Desktop{accessibility,
                               workspace,
                               applications,
                               runningApplications,
                               windows,
                               keyEvents,
                               keyboardLayoutInstead != nullptr ? *keyboardLayoutInstead : keyboardLayout,
                               audio,
                               displays,
                               loginItems,
                               defaults,
                               relaunching,
                               qrEncoder,
                               keyDownsInstead != nullptr ? *keyDownsInstead : keyDowns,
                               applicationFiles,
                               defaultApplications,
                               std::move(applyLanguage)};
}

}  // namespace kovrel
