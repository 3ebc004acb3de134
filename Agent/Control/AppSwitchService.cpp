#include "Agent/Control/AppSwitchService.h"

namespace kovrel {

void AppSwitchService::switchTo(const std::string& bundleId, FrontmostBehavior whenFrontmost,
                                ServiceCompletion completion) {
    const std::optional<ApplicationProcess> frontmost = applications_.frontmostApplication();
    if (!frontmost || frontmost->bundleId != bundleId) {
        activator_.activate(bundleId, std::move(completion));
        return;
    }
    switch (whenFrontmost) {
        case FrontmostBehavior::hide:
            // Reading the front again could name an application that came forward in between; the one
            // that matched is the one the button means.
            applications_.hide(*frontmost);
            completion(std::nullopt);
            return;
        case FrontmostBehavior::nextWindow:
            completion(windows_.raiseNextWindow(bundleId));
            return;
        case FrontmostBehavior::none:
            completion(std::nullopt);
            return;
    }
    completion(std::nullopt);
}

}  // namespace kovrel
