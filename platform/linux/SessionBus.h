#pragma once

namespace kovrel::SessionBus {

// An address on which no bus can ever listen: given to every library of the process when there is no
// session bus, so that none of them (Qt D-Bus, GIO, libsecret) autolaunches one. An autolaunched bus and
// the keyring daemon it starts outlive the agent and leave files under ~/.dbus.
inline constexpr const char* unreachableAddress = "unix:path=/dev/null";

// Whether the session bus can be reached without starting one: DBUS_SESSION_BUS_ADDRESS names one (other
// than unreachableAddress), or the per-user bus socket $XDG_RUNTIME_DIR/bus exists.
bool reachableWithoutLaunching();

// Points DBUS_SESSION_BUS_ADDRESS at unreachableAddress when no bus can be reached without starting one.
// Call before any library looks for the bus (before the QApplication).
void preventAutolaunch();

}  // namespace kovrel::SessionBus
