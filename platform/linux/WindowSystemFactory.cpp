/*
 * A null clients pointer selects UnavailableWindowSystem, which answers apiDisabled to every call;
 * otherwise EwmhWindowSystem shares the given clients.
 */
#include "platform/linux/WindowSystemFactory.h"

#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/UnavailableWindowSystem.h"

namespace kovrel {

std::unique_ptr<WindowSystem> WindowSystemFactory::make(const std::shared_ptr<X11ClientWindows>& clients) {
    if (clients) return std::make_unique<EwmhWindowSystem>(clients);
    return std::make_unique<UnavailableWindowSystem>();
}

}  // namespace kovrel
