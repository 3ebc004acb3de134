#pragma once

// A window of the bench's own process that has the keyboard focus and counts the presses of A in it: what
// the key benches post their presses to, read back on their own connection to the display.
//
// Include after every other header: Xlib defines macros (None, Bool, Status) that clash with names in them.

#include <QObject>
#include <QSocketNotifier>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace kovrel {

class KeyTarget {
public:
    // How the window gets the focus: from the window manager, asked as a task bar asks, or, on a display
    // without one, set by hand.
    enum class Focus { fromManager, byHand };

    explicit KeyTarget(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
    ~KeyTarget() {
        notifier_.reset();
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    KeyTarget(const KeyTarget&) = delete;
    KeyTarget& operator=(const KeyTarget&) = delete;

    // Shows the window and waits until it has the focus.
    bool open(Focus focus) {
        if (display_ == nullptr) return false;
        a_ = XKeysymToKeycode(display_, XK_a);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0xffffff);
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = True;
        XSetWMHints(display_, window_, &hints);
        XStoreName(display_, window_, "Kovrel bench target");
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | FocusChangeMask);
        XMapWindow(display_, window_);
        XSync(display_, False);
        notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drain(); });
        if (focus == Focus::byHand) {
            XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        } else {
            // The window manager focuses the new window; ask for it besides, as a task bar would.
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window_;
            event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = 2;
            XSendEvent(display_, DefaultRootWindow(display_), False,
                       SubstructureRedirectMask | SubstructureNotifyMask, &event);
        }
        XSync(display_, False);
        return QTest::qWaitFor([this] { return focused(); }, 5000);
    }

    bool focused() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus == window_;
    }

    // Counts the A presses seen so far, reading what has arrived first; `onPress` runs at each as it is read.
    int presses() {
        drain();
        return presses_;
    }
    std::function<void()> onPress;

private:
    void drain() {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == KeyPress && event.xkey.keycode == a_) {
                ++presses_;
                if (onPress) onPress();
            }
        }
    }

    Display* display_;
    Window window_ = 0;
    unsigned a_ = 0;
    int presses_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kovrel
