/*
 * Chooses the applications backend: the X11 one when X11 client windows are given, otherwise one
 * where nothing runs.
 */
#include "platform/linux/DesktopApplicationsFactory.h"

#include "platform/linux/UnavailableDesktopApplications.h"
#include "platform/linux/X11DesktopApplications.h"

namespace kovrel {

std::unique_ptr<DesktopApplications> DesktopApplicationsFactory::make(
    const std::shared_ptr<X11ClientWindows>& clients, ApplicationIdentityResolver& resolver) {
    // A null pointer means no usable display answered.
    if (clients) return std::make_unique<X11DesktopApplications>(clients, resolver);
    return std::make_unique<UnavailableDesktopApplications>();
}

}  // namespace kovrel
