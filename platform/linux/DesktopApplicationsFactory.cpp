#include "platform/linux/DesktopApplicationsFactory.h"

#include "platform/linux/UnavailableDesktopApplications.h"
#include "platform/linux/X11DesktopApplications.h"

namespace kovrel {

std::unique_ptr<DesktopApplications> DesktopApplicationsFactory::make(
    const std::shared_ptr<X11Connection>& x11, ApplicationIdentityResolver& resolver) {
    if (x11) return std::make_unique<X11DesktopApplications>(x11, resolver);
    return std::make_unique<UnavailableDesktopApplications>();
}

}  // namespace kovrel
