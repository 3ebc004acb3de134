#pragma once

#include <optional>
#include <string>

#include "Agent/Control/ServiceCompletion.h"
#include "platform/DesktopApplications.h"
#include "platform/Logger.h"
#include "platform/WindowSystem.h"

namespace kovrel {

// How application switching and window control bring an application to the front.
class AppActivating {
public:
    virtual ~AppActivating() = default;

    // Makes the application the active one, launching it when it does not run. Fails with APP_NOT_FOUND
    // (detail: the bundle id) when it neither runs nor is installed, ACTIVATION_FAILED (detail: the
    // desktop's description) when the desktop refuses.
    virtual void activate(const std::string& bundleId, ServiceCompletion completion) = 0;
    // The same right after `raised`, one of the application's windows, was raised: a running copy comes
    // forward through that window, never through the one that was in front before.
    virtual void activateRaised(const std::string& bundleId, WindowHandle raised,
                                ServiceCompletion completion) = 0;
};

// Opens the application where its first running copy came from, else where it is installed: the same
// request brings a running application to the front and launches one that is not running.
class AppActivator : public AppActivating {
public:
    // Both must outlive the activator and every activation still waiting for the desktop.
    AppActivator(DesktopApplications& applications, Logger& logger)
        : applications_(applications), logger_(logger) {}

    void activate(const std::string& bundleId, ServiceCompletion completion) override;
    void activateRaised(const std::string& bundleId, WindowHandle raised,
                        ServiceCompletion completion) override;

private:
    void open(const std::string& bundleId, std::optional<WindowHandle> raised, ServiceCompletion completion);

    DesktopApplications& applications_;
    Logger& logger_;
};

}  // namespace kovrel
