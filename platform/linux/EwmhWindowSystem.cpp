#include "platform/linux/EwmhWindowSystem.h"

#include <algorithm>
#include <cstdint>
#include <utility>

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kovrel {

namespace {

// Subroles of the other kinds of windows, in the words the window control logic knows.
constexpr const char* dialogSubrole = "AXDialog";
constexpr const char* floatingSubrole = "AXFloatingWindow";
constexpr const char* unknownSubrole = "AXUnknown";

// The source indication of an activation request: a pager or task bar acting for the user, which
// managers obey without focus-stealing prevention.
constexpr long pagerSource = 2;

template <class T>
WindowReading<T> failed(int status) {
    return {status, std::nullopt};
}

}  // namespace

EwmhWindowSystem::EwmhWindowSystem(std::shared_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {}

int EwmhWindowSystem::statusOf(const X11Error& error) {
    // BadWindow: destroyed between two requests, or never a window at all.
    if (error.errorCode == BadWindow) return WindowStatus::invalidUIElement;
    return WindowStatus::failure;
}

std::optional<EwmhWindowSystem::Atom> EwmhWindowSystem::atom(const char* name) {
    if (!connection_->connect()) return std::nullopt;
    const Atom value = connection_->atom(name);
    if (value == None) return std::nullopt;
    return value;
}

WindowReading<std::vector<unsigned long>> EwmhWindowSystem::longs(WindowHandle window, const char* property,
                                                                  Atom type) {
    const auto name = atom(property);
    if (!name) return failed<std::vector<unsigned long>>(WindowStatus::failure);
    auto values = connection_->readLongs(window, *name, type);
    if (!values) return failed<std::vector<unsigned long>>(statusOf(values.error()));
    return {WindowStatus::success, std::move(values).value()};
}

WindowReading<bool> EwmhWindowSystem::supports(const char* name) {
    const auto wanted = atom(name);
    if (!wanted) return failed<bool>(WindowStatus::failure);
    const auto supported = longs(connection_->rootWindow(), "_NET_SUPPORTED", XA_ATOM);
    if (supported.status != WindowStatus::success) return failed<bool>(supported.status);
    const auto& atoms = *supported.value;
    return {WindowStatus::success, std::find(atoms.begin(), atoms.end(), *wanted) != atoms.end()};
}

WindowReading<std::vector<WindowHandle>> EwmhWindowSystem::clients() {
    const auto listed = supports("_NET_CLIENT_LIST");
    if (listed.status != WindowStatus::success) return failed<std::vector<WindowHandle>>(listed.status);
    if (!*listed.value) return failed<std::vector<WindowHandle>>(WindowStatus::attributeUnsupported);
    const auto stacking = supports("_NET_CLIENT_LIST_STACKING");
    if (stacking.status != WindowStatus::success) return failed<std::vector<WindowHandle>>(stacking.status);
    if (*stacking.value) {
        // Bottom to top: the front is the last.
        auto stacked = longs(connection_->rootWindow(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
        if (stacked.status != WindowStatus::success) return failed<std::vector<WindowHandle>>(stacked.status);
        std::vector<WindowHandle> windows(stacked.value->rbegin(), stacked.value->rend());
        return {WindowStatus::success, std::move(windows)};
    }
    auto listedWindows = longs(connection_->rootWindow(), "_NET_CLIENT_LIST", XA_WINDOW);
    if (listedWindows.status != WindowStatus::success)
        return failed<std::vector<WindowHandle>>(listedWindows.status);
    return {WindowStatus::success,
            std::vector<WindowHandle>(listedWindows.value->begin(), listedWindows.value->end())};
}

WindowReading<long> EwmhWindowSystem::pidOf(WindowHandle window) {
    const auto pids = longs(window, "_NET_WM_PID", XA_CARDINAL);
    if (pids.status != WindowStatus::success) return failed<long>(pids.status);
    return {WindowStatus::success, pids.value->empty() ? 0L : static_cast<long>(pids.value->front())};
}

WindowReading<std::vector<WindowHandle>> EwmhWindowSystem::windows(std::int32_t pid) {
    auto all = clients();
    if (all.status != WindowStatus::success) return all;
    std::vector<WindowHandle> own;
    for (const WindowHandle window : *all.value) {
        const auto owner = pidOf(window);
        // A window closed since the list was read is simply no longer one of them.
        if (owner.status == WindowStatus::invalidUIElement) continue;
        if (owner.status != WindowStatus::success) return failed<std::vector<WindowHandle>>(owner.status);
        if (pid > 0 && *owner.value == pid) own.push_back(window);
    }
    return {WindowStatus::success, std::move(own)};
}

int EwmhWindowSystem::exists(WindowHandle window) {
    if (!connection_->connect()) return WindowStatus::failure;
    int found = 0;
    const auto error = connection_->sync([&](Display* display) {
        XWindowAttributes attributes{};
        found = XGetWindowAttributes(display, window, &attributes);
    });
    if (error) return statusOf(*error);
    if (!connection_->connected()) return WindowStatus::failure;
    return found != 0 ? WindowStatus::success : WindowStatus::invalidUIElement;
}

WindowReading<std::string> EwmhWindowSystem::subrole(WindowHandle window) {
    const auto types = longs(window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    if (types.status != WindowStatus::success) return failed<std::string>(types.status);
    // The first type this side knows is the one that counts.
    const std::pair<const char*, const char*> known[] = {
        {"_NET_WM_WINDOW_TYPE_NORMAL", standardWindowSubrole},
        {"_NET_WM_WINDOW_TYPE_DIALOG", dialogSubrole},
        {"_NET_WM_WINDOW_TYPE_UTILITY", floatingSubrole},
        {"_NET_WM_WINDOW_TYPE_TOOLBAR", floatingSubrole},
        {"_NET_WM_WINDOW_TYPE_MENU", floatingSubrole},
        {"_NET_WM_WINDOW_TYPE_SPLASH", unknownSubrole},
        {"_NET_WM_WINDOW_TYPE_DOCK", unknownSubrole},
        {"_NET_WM_WINDOW_TYPE_DESKTOP", unknownSubrole},
        {"_NET_WM_WINDOW_TYPE_NOTIFICATION", unknownSubrole},
    };
    for (const auto type : *types.value) {
        for (const auto& [name, role] : known) {
            const auto candidate = atom(name);
            if (!candidate) return failed<std::string>(WindowStatus::failure);
            if (*candidate == type) return {WindowStatus::success, std::string(role)};
        }
    }
    // Without a type, a window kept for another one is a dialog; any other is an ordinary window.
    Window transientFor = None;
    Status hinted = 0;
    const auto error = connection_->sync(
        [&](Display* display) { hinted = XGetTransientForHint(display, window, &transientFor); });
    if (error) return failed<std::string>(statusOf(*error));
    if (!connection_->connected()) return failed<std::string>(WindowStatus::failure);
    const bool dialog = hinted != 0 && transientFor != None;
    return {WindowStatus::success, std::string(dialog ? dialogSubrole : standardWindowSubrole)};
}

WindowReading<std::string> EwmhWindowSystem::title(WindowHandle window) {
    const auto netName = atom("_NET_WM_NAME");
    if (!netName) return failed<std::string>(WindowStatus::failure);
    // readText takes any 8-bit type; _NET_WM_NAME is UTF-8 by definition.
    auto name = connection_->readText(window, *netName);
    if (!name) return failed<std::string>(statusOf(name.error()));
    if (name.value()) return {WindowStatus::success, *name.value()};
    auto legacy = connection_->readText(window, XA_WM_NAME);
    if (!legacy) return failed<std::string>(statusOf(legacy.error()));
    if (legacy.value()) return {WindowStatus::success, *legacy.value()};
    return failed<std::string>(WindowStatus::noValue);
}

WindowReading<bool> EwmhWindowSystem::flag(WindowHandle window, WindowFlag flag) {
    if (flag == WindowFlag::minimized) {
        const auto hidden = atom("_NET_WM_STATE_HIDDEN");
        if (!hidden) return failed<bool>(WindowStatus::failure);
        const auto state = longs(window, "_NET_WM_STATE", XA_ATOM);
        if (state.status != WindowStatus::success) return failed<bool>(state.status);
        return {WindowStatus::success,
                std::find(state.value->begin(), state.value->end(), *hidden) != state.value->end()};
    }
    // Main: the front-most of its process's windows that is not minimised.
    const auto owner = pidOf(window);
    if (owner.status != WindowStatus::success) return failed<bool>(owner.status);
    if (*owner.value <= 0 || *owner.value > INT32_MAX) return {WindowStatus::success, false};
    const auto siblings = windows(static_cast<std::int32_t>(*owner.value));
    if (siblings.status != WindowStatus::success) return failed<bool>(siblings.status);
    for (const WindowHandle sibling : *siblings.value) {
        const auto minimized = this->flag(sibling, WindowFlag::minimized);
        if (minimized.status == WindowStatus::invalidUIElement && sibling != window) continue;
        if (minimized.status != WindowStatus::success) return failed<bool>(minimized.status);
        if (!*minimized.value) return {WindowStatus::success, sibling == window};
    }
    return {WindowStatus::success, false};
}

int EwmhWindowSystem::activate(WindowHandle window) {
    const auto supported = supports("_NET_ACTIVE_WINDOW");
    if (supported.status != WindowStatus::success) return supported.status;
    if (!*supported.value) return WindowStatus::attributeUnsupported;
    // The request itself names the window only as data: the server cannot tell that it is gone.
    if (const int status = exists(window); status != WindowStatus::success) return status;
    const auto message = atom("_NET_ACTIVE_WINDOW");
    if (!message) return WindowStatus::failure;
    const auto error = connection_->sendClientMessage(connection_->rootWindow(), window, *message,
                                                      {pagerSource, CurrentTime, 0, 0, 0},
                                                      SubstructureRedirectMask | SubstructureNotifyMask);
    if (error) return statusOf(*error);
    return WindowStatus::success;
}

int EwmhWindowSystem::setFlag(WindowHandle window, WindowFlag flag, bool value) {
    if (flag == WindowFlag::main) {
        if (!value) return WindowStatus::attributeUnsupported;
        const auto main = this->flag(window, WindowFlag::main);
        if (main.status != WindowStatus::success) return main.status;
        return *main.value ? WindowStatus::success : activate(window);
    }
    if (!value) return activate(window);

    const auto supported = supports("_NET_WM_STATE_HIDDEN");
    if (supported.status != WindowStatus::success) return supported.status;
    if (!*supported.value) return WindowStatus::attributeUnsupported;
    if (const int status = exists(window); status != WindowStatus::success) return status;
    Status sent = 0;
    // XIconifyWindow sends WM_CHANGE_STATE (IconicState) to the root, as ICCCM asks of a client.
    const auto error = connection_->sync(
        [&](Display* display) { sent = XIconifyWindow(display, window, DefaultScreen(display)); });
    if (error) return statusOf(*error);
    if (!connection_->connected() || sent == 0) return WindowStatus::failure;
    return WindowStatus::success;
}

int EwmhWindowSystem::raise(WindowHandle window) {
    return activate(window);
}

}  // namespace kovrel
