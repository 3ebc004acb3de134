#pragma once

#include <string>

#include "Agent/Control/AppActivator.h"
#include "Agent/Control/ServiceCompletion.h"
#include "Agent/Control/WindowService.h"
#include "platform/DesktopApplications.h"
#include "shared/Action.h"

namespace kovrel {

// How the action handler performs a focusApp button.
class AppSwitchServicing {
public:
    virtual ~AppSwitchServicing() = default;

    // Activates the application; when it already is in front, does what `whenFrontmost` asks instead.
    virtual void switchTo(const std::string& bundleId, FrontmostBehavior whenFrontmost,
                          ServiceCompletion completion) = 0;
};

class AppSwitchService : public AppSwitchServicing {
public:
    // Every collaborator must outlive the service.
    AppSwitchService(AppActivating& activator, WindowServicing& windows, DesktopApplications& applications)
        : activator_(activator), windows_(windows), applications_(applications) {}

    // The bundle ids are compared exactly, letter case included. `hide` hides the application that was
    // found in front, not whatever is in front a moment later.
    void switchTo(const std::string& bundleId, FrontmostBehavior whenFrontmost, ServiceCompletion completion) override;

private:
    AppActivating& activator_;
    WindowServicing& windows_;
    DesktopApplications& applications_;
};

}  // namespace kovrel
