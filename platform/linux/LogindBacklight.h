#pragma once

#include <cstdint>
#include <string>

class QDBusConnection;

namespace kovrel {

// Sets a backlight through logind (org.freedesktop.login1.Session.SetBrightness on the caller's own
// session), which lets the user of a local session set a device whose sysfs file only root may write.
// Blocks until logind answers; called on the brightness worker thread.
class LogindBacklight {
public:
    // On the system bus, connected at the first call. True when logind took the value; false when the bus,
    // logind or the session refused or did not answer.
    static bool setBrightness(const std::string& device, std::uint32_t value);
    // The same on the given bus.
    static bool setBrightness(const QDBusConnection& bus, const std::string& device, std::uint32_t value);
};

}  // namespace kovrel
