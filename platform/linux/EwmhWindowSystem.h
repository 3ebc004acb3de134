#pragma once

// Other applications' windows on X11, through what an EWMH window manager publishes and obeys: the client
// windows on _NET_CLIENT_LIST (front to back by _NET_CLIENT_LIST_STACKING where the manager keeps it), each
// tied to its application by the client windows' shared identities; the title from _NET_WM_NAME, else
// WM_NAME; minimised as _NET_WM_STATE_HIDDEN. The main window of an application is the front-most of its
// windows that is not minimised.
//
// Handles are those of X11ClientWindows, never valid for a later window of the same id. A bare window id
// (a handle without a serial) names whatever window has that id now, client or not. Minimising asks for iconic state (WM_CHANGE_STATE); restoring and raising ask the
// manager to activate the window (_NET_ACTIVE_WINDOW), as a task bar does.
//
// Status codes: a window that is gone, or vanishes during the call, gives invalidUIElement; a display
// without an EWMH manager that offers what the call needs gives attributeUnsupported; any other X error,
// or a display that cannot be reached, gives failure.

#include <memory>
#include <optional>
#include <vector>

#include "platform/WindowSystem.h"
#include "platform/linux/X11ClientWindows.h"
#include "platform/linux/X11Connection.h"

namespace kovrel {

class EwmhWindowSystem : public WindowSystem {
public:
    explicit EwmhWindowSystem(std::shared_ptr<X11ClientWindows> clients);

    WindowReading<std::vector<WindowHandle>> windows(const std::string& bundleId) override;
    WindowReading<WindowOwner> owner(WindowHandle window) override;
    WindowReading<std::string> subrole(WindowHandle window) override;
    WindowReading<std::string> title(WindowHandle window) override;
    WindowReading<bool> flag(WindowHandle window, WindowFlag flag) override;
    int setFlag(WindowHandle window, WindowFlag flag, bool value) override;
    int raise(WindowHandle window) override;

    // The status a failed X request stands for.
    static int statusOf(const X11Error& error);

private:
    using Atom = X11Connection::Atom;

    // The atom, or none when the display is not reachable.
    std::optional<Atom> atom(const char* name);
    // Whether the window manager names this atom on _NET_SUPPORTED; the status when that cannot be read.
    WindowReading<bool> supports(const char* name);
    struct Found {
        unsigned long window = 0;
        // The window as a client, as its latest events left it; null when it is no client. Valid until the
        // next call on clients_.
        const X11ClientWindows::Client* client = nullptr;
    };
    // The X window the handle stands for; invalidUIElement when that window is gone, failure without a
    // display.
    WindowReading<Found> windowOf(WindowHandle handle);
    WindowReading<std::vector<unsigned long>> longs(WindowHandle window, const char* property, Atom type);
    // success when the window exists now.
    int exists(unsigned long window);
    int activate(WindowHandle handle);

    std::shared_ptr<X11ClientWindows> clients_;
    std::shared_ptr<X11Connection> connection_;
};

}  // namespace kovrel
