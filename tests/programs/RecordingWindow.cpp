// A small X client for the end-to-end desktop tests: opens one or more ordinary top-level windows with a
// chosen title and class, the way an application does (WM_CLASS, _NET_WM_NAME, _NET_WM_PID,
// WM_CLIENT_MACHINE, WM_HINTS with input), and records every key event that reaches them, one line each:
//   <press|release> <window index from 1> <X keycode> <modifier state>
// The file is flushed after each line, so a test can read it while this runs. Ends on SIGTERM or when the
// window manager asks a window to close.
//
//   kovrel-recording-window --title TEXT --class CLASS [--instance NAME] [--count N] --log FILE
// With --count N > 1 the titles are "TEXT 1" ... "TEXT N".

#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Last: Xlib defines macros (None, Bool, Status) that clash with names in other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct Options {
    std::string title;
    std::string className;
    std::string instance;
    std::string log;
    int count = 1;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--title") {
            options.title = value;
        } else if (name == "--class") {
            options.className = value;
        } else if (name == "--instance") {
            options.instance = value;
        } else if (name == "--log") {
            options.log = value;
        } else if (name == "--count") {
            options.count = std::atoi(value.c_str());
        } else {
            return false;
        }
    }
    if (options.instance.empty()) options.instance = options.className;
    return !options.title.empty() && !options.className.empty() && !options.log.empty() &&
           options.count >= 1 && options.count <= 256;
}

void setUtf8(Display* display, Window window, const char* property, const std::string& text) {
    XChangeProperty(display, window, XInternAtom(display, property, False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s --title TEXT --class CLASS [--instance NAME] [--count N] --log FILE\n",
                     argv[0]);
        return 2;
    }
    std::FILE* log = std::fopen(options.log.c_str(), "a");
    if (log == nullptr) {
        std::perror(options.log.c_str());
        return 1;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }

    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const long pid = static_cast<long>(getpid());
    const char* startupId = std::getenv("DESKTOP_STARTUP_ID");
    std::vector<Window> windows;
    for (int index = 1; index <= options.count; ++index) {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 20 * index, 20 * index,
                                                  240, 120, 0, 0, 0xffffff);
        const std::string title =
            options.count == 1 ? options.title : options.title + " " + std::to_string(index);
        XTextProperty name{};
        char* titleText = const_cast<char*>(title.c_str());
        XStringListToTextProperty(&titleText, 1, &name);
        XWMHints hints{};
        hints.flags = InputHint | StateHint;
        hints.input = True;
        hints.initial_state = NormalState;
        XClassHint classHint{options.instance.data(), options.className.data()};
        // Also sets WM_CLIENT_MACHINE to this host, which ties _NET_WM_PID to a local process.
        XSetWMProperties(display, window, &name, &name, nullptr, 0, nullptr, &hints, &classHint);
        XFree(name.value);
        setUtf8(display, window, "_NET_WM_NAME", title);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        if (startupId != nullptr) setUtf8(display, window, "_NET_STARTUP_ID", startupId);
        XSetWMProtocols(display, window, const_cast<Atom*>(&deleteWindow), 1);
        XSelectInput(display, window, KeyPressMask | KeyReleaseMask);
        XMapWindow(display, window);
        windows.push_back(window);
    }
    XFlush(display);

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress || event.type == KeyRelease) {
            std::size_t index = 0;
            while (index < windows.size() && windows[index] != event.xkey.window) ++index;
            std::fprintf(log, "%s %zu %u %u\n", event.type == KeyPress ? "press" : "release", index + 1,
                         event.xkey.keycode, event.xkey.state);
            std::fflush(log);
        } else if (event.type == ClientMessage &&
                   static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
            break;
        }
    }
    XCloseDisplay(display);
    std::fclose(log);
    return 0;
}
