#pragma once

// The simulated desktop a whole agent container runs on in tests: every desktop port, public so that a
// test can shape it before the container is built and look at what the agent did to it afterwards.

#include <functional>
#include <optional>
#include <string>

#include "Agent/App/AgentPorts.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimApplicationCatalog.h"
#include "platform/sim/SimApplicationFileChooser.h"
#include "platform/sim/SimAudioOutput.h"
#include "platform/sim/SimDefaultApplications.h"
#include "platform/sim/SimDesktopApplications.h"
#include "platform/sim/SimDisplayBrightness.h"
#include "platform/sim/SimKeyDownMonitor.h"
#include "platform/sim/SimKeyEventPoster.h"
#include "platform/sim/SimKeyboardLayout.h"
#include "platform/sim/SimLoginItems.h"
#include "platform/sim/SimQRCodeEncoder.h"
#include "platform/sim/SimRelaunching.h"
#include "platform/sim/SimUserDefaults.h"
#include "platform/sim/SimWindowSystem.h"
#include "platform/sim/SimWorkspace.h"

namespace kovrel {

struct SimDesktopPorts {
    // The container's view of these ports; `applyLanguage` hears the language the menu chooses.
    // `keyDownsInstead` and `keyboardLayoutInstead`, when given, take the place of the simulated key
    // monitor and keyboard layout (a test of the real ones).
    AgentPorts::Desktop desktopPorts(
        std::function<void(const std::optional<std::string>& chosenLanguage)> applyLanguage,
        KeyDownMonitoring* keyDownsInstead = nullptr, KeyboardLayoutReading* keyboardLayoutInstead = nullptr);

    SimAccessibility accessibility{true};
    SimWorkspace workspace;
    SimApplicationCatalog applications;
    SimDesktopApplications runningApplications;
    SimWindowSystem windows{runningApplications};
    SimKeyEventPoster keyEvents;
    SimKeyboardLayout keyboardLayout;
    SimAudioOutput audio;
    SimDisplayBrightness displays;
    SimLoginItems loginItems;
    SimUserDefaults defaults;
    SimRelaunching relaunching;
    SimQRCodeEncoder qrEncoder;
    SimKeyDownMonitor keyDowns;
    SimApplicationFileChooser applicationFiles;
    SimDefaultApplications defaultApplications;
};

}  // namespace kovrel
