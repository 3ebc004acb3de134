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

EwmhWindowSystem::EwmhWindowSystem(std::shared_ptr<X11ClientWindows> clients)
    : clients_(std::move(clients)), connection_(clients_->connection()) {}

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
    const bool supported = clients_->supports(*wanted);
    if (!connection_->connected()) return failed<bool>(WindowStatus::failure);
    return {WindowStatus::success, supported};
}

WindowReading<EwmhWindowSystem::Found> EwmhWindowSystem::windowOf(WindowHandle handle) {
    const auto window = X11ClientWindows::windowOf(handle);
    if (window == handle) {
        if (const int status = exists(window); status != WindowStatus::success) return failed<Found>(status);
        return {WindowStatus::success, Found{window, clients_->findWindow(window)}};
    }
    if (const auto* client = clients_->find(handle)) return {WindowStatus::success, Found{window, client}};
    if (!connection_->connected()) return failed<Found>(WindowStatus::failure);
    return failed<Found>(WindowStatus::invalidUIElement);
}

WindowReading<std::vector<WindowHandle>> EwmhWindowSystem::windows(const std::string& bundleId) {
    const bool managed = clients_->managed();
    if (!connection_->connected()) return failed<std::vector<WindowHandle>>(WindowStatus::failure);
    if (!managed) return failed<std::vector<WindowHandle>>(WindowStatus::attributeUnsupported);
    std::vector<WindowHandle> own;
    for (const auto* client : clients_->frontToBack()) {
        if (client->bundleId == bundleId) own.push_back(client->handle);
    }
    return {WindowStatus::success, std::move(own)};
}

WindowReading<WindowOwner> EwmhWindowSystem::owner(WindowHandle handle) {
    const auto found = windowOf(handle);
    if (found.status != WindowStatus::success) return failed<WindowOwner>(found.status);
    const auto* client = found.value->client;
    // A window the manager does not list belongs to no application.
    if (client == nullptr) return {WindowStatus::success, WindowOwner{}};
    return {WindowStatus::success, WindowOwner{client->localPid, client->bundleId}};
}

int EwmhWindowSystem::exists(unsigned long window) {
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

WindowReading<std::string> EwmhWindowSystem::subrole(WindowHandle handle) {
    const auto found = windowOf(handle);
    if (found.status != WindowStatus::success) return failed<std::string>(found.status);
    const auto window = found.value->window;
    // A client's type and the window it is kept for are known already; any other window is asked.
    std::vector<unsigned long> types;
    std::optional<bool> transient;
    if (const auto* client = found.value->client) {
        types = client->types;
        transient = client->transient;
    } else {
        auto read = longs(window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
        if (read.status != WindowStatus::success) return failed<std::string>(read.status);
        types = std::move(*read.value);
    }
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
    for (const auto type : types) {
        for (const auto& [name, role] : known) {
            const auto candidate = atom(name);
            if (!candidate) return failed<std::string>(WindowStatus::failure);
            if (*candidate == type) return {WindowStatus::success, std::string(role)};
        }
    }
    // Without a type, a window kept for another one is a dialog; any other is an ordinary window.
    if (!transient) {
        Window transientFor = None;
        Status hinted = 0;
        const auto error = connection_->sync(
            [&](Display* display) { hinted = XGetTransientForHint(display, window, &transientFor); });
        if (error) return failed<std::string>(statusOf(*error));
        if (!connection_->connected()) return failed<std::string>(WindowStatus::failure);
        transient = hinted != 0 && transientFor != None;
    }
    return {WindowStatus::success, std::string(*transient ? dialogSubrole : standardWindowSubrole)};
}

WindowReading<std::string> EwmhWindowSystem::title(WindowHandle handle) {
    const auto found = windowOf(handle);
    if (found.status != WindowStatus::success) return failed<std::string>(found.status);
    const auto window = found.value->window;
    if (const auto* cached = clients_->title(window)) {
        if (*cached) return {WindowStatus::success, **cached};
        return failed<std::string>(WindowStatus::noValue);
    }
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

WindowReading<bool> EwmhWindowSystem::flag(WindowHandle handle, WindowFlag flag) {
    const auto found = windowOf(handle);
    if (found.status != WindowStatus::success) return failed<bool>(found.status);
    const auto window = found.value->window;
    const auto* client = found.value->client;
    if (flag == WindowFlag::minimized) {
        if (client != nullptr) return {WindowStatus::success, client->minimized};
        const auto hidden = atom("_NET_WM_STATE_HIDDEN");
        if (!hidden) return failed<bool>(WindowStatus::failure);
        const auto state = longs(window, "_NET_WM_STATE", XA_ATOM);
        if (state.status != WindowStatus::success) return failed<bool>(state.status);
        return {WindowStatus::success,
                std::find(state.value->begin(), state.value->end(), *hidden) != state.value->end()};
    }
    // Main: the front-most of its application's windows that is not minimised (of its process's, or
    // itself alone, when no application claims it).
    if (client == nullptr) return {WindowStatus::success, false};
    const auto bundleId = client->bundleId;
    const auto processKey = client->processKey;
    for (const auto* sibling : clients_->frontToBack()) {
        const bool same = bundleId ? sibling->bundleId == bundleId : sibling->processKey == processKey;
        if (same && !sibling->minimized) return {WindowStatus::success, sibling->window == window};
    }
    return {WindowStatus::success, false};
}

int EwmhWindowSystem::activate(WindowHandle handle) {
    const auto supported = supports("_NET_ACTIVE_WINDOW");
    if (supported.status != WindowStatus::success) return supported.status;
    if (!*supported.value) return WindowStatus::attributeUnsupported;
    // The request itself names the window only as data: the server cannot tell that it is gone, so the
    // window is looked up first (a client as the last events left it, any other window by asking).
    const auto found = windowOf(handle);
    if (found.status != WindowStatus::success) return found.status;
    const auto window = found.value->window;
    // Raising a window, making it its application's main one and bringing the application forward all ask
    // for this here: the manager acts on the first request, and the same one again would only make it
    // restack again.
    if (clients_->activationAsked(window)) return WindowStatus::success;
    const auto message = atom("_NET_ACTIVE_WINDOW");
    if (!message) return WindowStatus::failure;
    // Not waited for: a message to the root window cannot fail, and the manager acts on it later anyway.
    const bool sent = connection_->postClientMessage(connection_->rootWindow(), window, *message,
                                                     {pagerSource, CurrentTime, 0, 0, 0},
                                                     SubstructureRedirectMask | SubstructureNotifyMask);
    if (!sent) return WindowStatus::failure;
    clients_->noteActivation(window);
    return WindowStatus::success;
}

int EwmhWindowSystem::setFlag(WindowHandle handle, WindowFlag flag, bool value) {
    if (flag == WindowFlag::main) {
        if (!value) return WindowStatus::attributeUnsupported;
        const auto main = this->flag(handle, WindowFlag::main);
        if (main.status != WindowStatus::success) return main.status;
        return *main.value ? WindowStatus::success : activate(handle);
    }
    if (!value) return activate(handle);

    const auto supported = supports("_NET_WM_STATE_HIDDEN");
    if (supported.status != WindowStatus::success) return supported.status;
    if (!*supported.value) return WindowStatus::attributeUnsupported;
    const auto found = windowOf(handle);
    if (found.status != WindowStatus::success) return found.status;
    const auto window = found.value->window;
    Status sent = 0;
    // XIconifyWindow sends WM_CHANGE_STATE (IconicState) to the root, as ICCCM asks of a client; not waited
    // for, as activation is not.
    const bool written = connection_->send(
        [&](Display* display) { sent = XIconifyWindow(display, window, DefaultScreen(display)); });
    if (!written || sent == 0) return WindowStatus::failure;
    return WindowStatus::success;
}

int EwmhWindowSystem::raise(WindowHandle handle) {
    return activate(handle);
}

}  // namespace kovrel
