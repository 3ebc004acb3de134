/*
 * Every call goes through the one Display connection the object opens and owns. Each method that
 * changes the server ends with XSync, so the server has carried the request out before a test
 * reads it back through longs, hidden or active. Startup notification needs an order: watchStartup
 * first, then any number of startupMessages calls. Those calls share partial_ and messages_, so a
 * message split across calls is still joined, and messages_ keeps everything collected so far.
 */
#pragma once

// The test's own X client for desktop tests: opens windows with chosen title, class, process, application
// id and type the way applications do, and reads back from the server what the window manager made of them.

#include <optional>
#include <string>
#include <vector>

// Last: Xlib defines macros (None, Bool, Status) that clash with names in other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kovrel::testing {

class TestXClient {
public:
    // XOpenDisplay may fail and leave display_ null; the other methods use display_ without
    // checking, so callers test ok() first.
    explicit TestXClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
    ~TestXClient() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    // Copying is deleted so that only one destructor closes the connection.
    TestXClient(const TestXClient&) = delete;
    TestXClient& operator=(const TestXClient&) = delete;
    bool ok() const { return display_ != nullptr; }
    Display* display() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }

    struct Properties {
        std::optional<std::string> netName = std::nullopt;
        std::optional<std::string> wmName = std::nullopt;
        std::string instance = {};
        std::string className = {};
        std::optional<std::string> gtkApplicationId = std::nullopt;
        std::optional<long> pid = std::nullopt;
        std::optional<std::string> machine = std::nullopt;
        bool skipTaskbar = false;
        std::optional<std::string> windowType = std::nullopt;
        std::optional<Window> transientFor = std::nullopt;
    };

    Window open(const Properties& properties) {
        const Window window =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 200, 100, 0, 0, 0xffffff);
        if (!properties.instance.empty() || !properties.className.empty()) {
            // XClassHint takes non-const char pointers, so the strings are copied. The hint is
            // only set when at least one of its parts is given.
            std::string instance = properties.instance;
            std::string className = properties.className;
            XClassHint hint{instance.data(), className.data()};
            XSetClassHint(display_, window, &hint);
        }
        if (properties.netName) setText(window, "_NET_WM_NAME", atom("UTF8_STRING"), *properties.netName);
        if (properties.wmName) setText(window, "WM_NAME", XA_STRING, *properties.wmName);
        if (properties.gtkApplicationId) {
            setText(window, "_GTK_APPLICATION_ID", atom("UTF8_STRING"), *properties.gtkApplicationId);
        }
        if (properties.pid) {
            // Format 32 properties are passed to Xlib as an array of long, so the pid is held in a
            // long.
            long pid = *properties.pid;
            XChangeProperty(display_, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&pid), 1);
        }
        if (properties.machine) setText(window, "WM_CLIENT_MACHINE", XA_STRING, *properties.machine);
        if (properties.skipTaskbar) {
            long state = static_cast<long>(atom("_NET_WM_STATE_SKIP_TASKBAR"));
            XChangeProperty(display_, window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&state), 1);
        }
        if (properties.windowType) {
            long type = static_cast<long>(atom(properties.windowType->c_str()));
            XChangeProperty(display_, window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&type), 1);
        }
        if (properties.transientFor) XSetTransientForHint(display_, window, *properties.transientFor);
        XMapWindow(display_, window);
        // The flush and wait make the window exist and be mapped when open returns.
        XSync(display_, False);
        return window;
    }

    void close(Window window) {
        XDestroyWindow(display_, window);
        XSync(display_, False);
    }

    // Asks the window manager to activate the window, as a task bar does.
    void activate(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        // The event goes to the root window with the redirect mask, so the window manager receives
        // it instead of the window.
        XSendEvent(display_, DefaultRootWindow(display_), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(display_, False);
    }

    // Plays the window manager's part where a test runs without one.
    void setLongs(Window window, const char* property, Atom type, std::vector<unsigned long> values) {
        // The values are already unsigned long, the in-memory form Xlib uses for format 32 data.
        XChangeProperty(display_, window, atom(property), type, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(values.data()), static_cast<int>(values.size()));
        XSync(display_, False);
    }

    std::vector<unsigned long> longs(Window window, const char* property, Atom type) {
        std::vector<unsigned long> values;
        Atom actualType = None;
        int actualFormat = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Reads at most 65536 items. Any failed read or result that is not format 32 leaves the
        // vector empty, and so does a property that is absent or of another type.
        if (XGetWindowProperty(display_, window, atom(property), 0, 65536, False, type, &actualType,
                               &actualFormat, &count, &after, &data) == Success &&
            data != nullptr && actualFormat == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            values.assign(items, items + count);
        }
        // Freed even when the format check rejected the data.
        if (data != nullptr) XFree(data);
        return values;
    }

    // What the window manager says now.
    bool hidden(Window window) {
        const auto state = longs(window, "_NET_WM_STATE", XA_ATOM);
        const Atom wanted = atom("_NET_WM_STATE_HIDDEN");
        for (const auto item : state) {
            if (item == wanted) return true;
        }
        return false;
    }
    Window active() {
        const auto values = longs(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        // No reading at all counts as no active window.
        return values.empty() ? None : values.front();
    }

    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    // Startup-notification messages sent to the root window from now on, read by startupMessages.
    void watchStartup() {
        // Startup-notification senders send their client messages to the root window with
        // PropertyChangeMask, so this selection is what lets them arrive here.
        XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
        XSync(display_, False);
    }
    std::vector<std::string> startupMessages() {
        // The round trip makes sure every event the server has already sent is queued before
        // XPending is read.
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            // Startup messages travel only as 8-bit client messages, so all other events are
            // dropped.
            if (event.type != ClientMessage || event.xclient.format != 8) continue;
            // A BEGIN event starts a new message and discards any unfinished one. A continuation
            // event appends to the current one.
            if (event.xclient.message_type == atom("_NET_STARTUP_INFO_BEGIN")) {
                partial_.clear();
            } else if (event.xclient.message_type != atom("_NET_STARTUP_INFO")) {
                continue;
            }
            // Each event carries 20 bytes, and a message ends at its first zero byte. For example,
            // a 30-byte text arrives as 20 bytes with no zero, then 10 bytes, a zero and padding.
            // It is cut at byte 30.
            partial_.append(event.xclient.data.b, 20);
            if (const auto end = partial_.find('\0'); end != std::string::npos) {
                messages_.push_back(partial_.substr(0, end));
                partial_.clear();
            }
        }
        // Returns every message gathered since watching began, not only the new ones.
        return messages_;
    }

private:
    void setText(Window window, const char* property, Atom type, const std::string& text) {
        // Format 8 with the string's own length, so no terminating zero is stored.
        XChangeProperty(display_, window, atom(property), type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    }

    Display* display_;
    // Bytes of a startup message whose terminating zero has not arrived yet.
    std::string partial_;
    std::vector<std::string> messages_;
};

}  // namespace kovrel::testing
