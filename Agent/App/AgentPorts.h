#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Accessibility.h"
#include "platform/ApplicationCatalog.h"
#include "platform/ApplicationFileChoosing.h"
#include "platform/AudioOutput.h"
#include "platform/CredentialStore.h"
#include "platform/DesktopApplications.h"
#include "platform/DisplayBrightness.h"
#include "platform/DnsSdAdvertising.h"
#include "platform/FileSystem.h"
#include "platform/KeyDownMonitoring.h"
#include "platform/KeyEventPosting.h"
#include "platform/KeyboardLayoutReading.h"
#include "platform/Logger.h"
#include "platform/LoginItems.h"
#include "platform/QRCodeEncoding.h"
#include "platform/Relaunching.h"
#include "platform/UserDefaults.h"
#include "platform/MonotonicClock.h"
#include "platform/NetworkListening.h"
#include "platform/RandomSource.h"
#include "platform/Scheduler.h"
#include "platform/WallClock.h"
#include "platform/WindowSystem.h"
#include "platform/WorkQueue.h"
#include "platform/Workspace.h"

namespace kovrel {

// Everything outside the process that the agent touches. The desktop's real implementations come from
// DesktopPorts; tests hand in simulated ones. Every port must outlive the container.
struct AgentPorts {
    // Time, randomness, files, the log, the process.
    struct System {
        const MonotonicClock& clock;
        const WallClock& wallClock;
        RandomSource& random;
        FileSystem& files;
        Logger& logger;
        Scheduler& scheduler;
        // The credential store is chosen once the data directory is known, because it may live there.
        std::function<std::unique_ptr<CredentialStore>(const std::filesystem::path& dataDirectory)> credentials;
        // The computer's name; none when the system has none.
        std::function<std::optional<std::string>()> computerName;
        // One variable of the process environment; none when it is not set (an empty value is set).
        std::function<std::optional<std::string>(const char* name)> environment;
        // A queue that runs jobs in order on a thread of its own (the brightness worker's).
        std::function<std::unique_ptr<WorkQueue>(const std::string& label)> workQueue;
    };
    // The phones' side.
    struct Network {
        NetworkListening& listening;
        DnsSdAdvertising& advertiser;
    };
    // The desktop the buttons act on.
    struct Desktop {
        Accessibility& accessibility;
        Workspace& workspace;
        ApplicationCatalog& applications;
        DesktopApplications& runningApplications;
        WindowSystem& windows;
        KeyEventPosting& keyEvents;
        KeyboardLayoutReading& keyboardLayout;
        AudioOutput& audio;
        DisplayBrightness& displays;
        // The menu's login item, the agent's settings (the language), its relaunch, the pairing QR code.
        LoginItems& loginItems;
        UserDefaults& defaults;
        Relaunching& relaunching;
        const QRCodeEncoding& qrEncoder;
        // The editor's key recording and its panel for choosing an application.
        KeyDownMonitoring& keyDowns;
        ApplicationFileChoosing& applicationFiles;
    };

    System system;
    Network network;
    Desktop desktop;
};

}  // namespace kovrel
