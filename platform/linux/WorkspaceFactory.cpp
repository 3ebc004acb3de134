#include "platform/linux/WorkspaceFactory.h"

#include "platform/linux/UnavailableWorkspace.h"
#include "platform/linux/X11Connection.h"

namespace kovrel {

std::unique_ptr<Workspace> WorkspaceFactory::make(const std::shared_ptr<X11Connection>& x11,
                                                  ApplicationIdentityResolver& resolver,
                                                  const std::string& ownBundleId) {
    if (x11) return std::make_unique<EwmhWorkspace>(x11, resolver, ownBundleId);
    return std::make_unique<UnavailableWorkspace>(ownBundleId);
}

}  // namespace kovrel
