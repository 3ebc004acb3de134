/*
 * Decides from the environment alone whether a session bus is reachable, and otherwise pins the
 * bus address to one that cannot be reached.
 */
#include "platform/linux/SessionBus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace kovrel::SessionBus {

bool reachableWithoutLaunching() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A set address counts unless it is the unreachable one, as left by an earlier
    // preventAutolaunch.
    if (address != nullptr && *address != '\0') return std::strcmp(address, unreachableAddress) != 0;
    const char* runtimeDirectory = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDirectory == nullptr || *runtimeDirectory == '\0') return false;
    struct stat status {};
    const std::string socket = std::string(runtimeDirectory) + "/bus";
    // Only a socket counts: a regular file or directory at that path does not.
    return ::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

void preventAutolaunch() {
    if (!reachableWithoutLaunching()) ::setenv("DBUS_SESSION_BUS_ADDRESS", unreachableAddress, 1);
}

}  // namespace kovrel::SessionBus
