/*
 * Builds an EwmhWorkspace on the shared client windows when they exist; with none, an
 * UnavailableWorkspace that still reports the given own bundle id, unless that id is empty.
 */
#include "platform/linux/WorkspaceFactory.h"

#include "platform/linux/UnavailableWorkspace.h"
#include "platform/linux/X11Connection.h"

namespace kovrel {

std::unique_ptr<Workspace> WorkspaceFactory::make(const std::shared_ptr<X11ClientWindows>& clients,
                                                  Scheduler& scheduler, const std::string& ownBundleId) {
    if (clients) return std::make_unique<EwmhWorkspace>(clients, scheduler, ownBundleId);
    return std::make_unique<UnavailableWorkspace>(ownBundleId);
}

}  // namespace kovrel
