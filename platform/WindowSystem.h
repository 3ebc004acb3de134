#pragma once

// Other applications' windows, read and changed in the vocabulary of accessibility attributes: every call
// answers a status code, 0 for success, and the window control logic tells the codes below apart. A
// window is an opaque handle that compares equal for the same window. A window or application that
// vanishes in the middle of a call gives invalidUIElement, never a crash; no call waits longer than half a
// second for an application that does not answer (it gives failure then).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kovrel {

using WindowHandle = std::uint64_t;

namespace WindowStatus {
inline constexpr int success = 0;
// Generic failure, for anything the codes below do not name.
inline constexpr int failure = -25200;
inline constexpr int invalidUIElement = -25202;  // the window (or application) is gone
inline constexpr int attributeUnsupported = -25205;
inline constexpr int apiDisabled = -25211;  // the agent may not act on windows
inline constexpr int noValue = -25212;
}  // namespace WindowStatus

// The two window states that can be read and written.
enum class WindowFlag { minimized, main };

// A reading: the status and, on success, the value; a missing value or one of another type gives none.
template <class T>
struct WindowReading {
    int status = WindowStatus::success;
    std::optional<T> value;
};

// Whom a window belongs to.
struct WindowOwner {
    // The process that shows it; 0 when none is known.
    std::int32_t pid = 0;
    // The application the desktop gives it to; none when it gives it to none.
    std::optional<std::string> bundleId;

    friend bool operator==(const WindowOwner&, const WindowOwner&) = default;
};

// Subrole of an ordinary document window; dialogs, panels and docks have others.
inline constexpr const char* standardWindowSubrole = "AXStandardWindow";

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Every window of the application, front to back, whichever of its running copies shows it: the
    // desktop gives each window to one application, the same one it names as running and in front. No
    // window system that can list them answers attributeUnsupported; an application without windows may
    // answer noValue. A handle is never valid for a later window, even where the desktop reuses ids.
    virtual WindowReading<std::vector<WindowHandle>> windows(const std::string& bundleId) = 0;
    // The window's process and application as the desktop sees them now.
    virtual WindowReading<WindowOwner> owner(WindowHandle window) = 0;
    virtual WindowReading<std::string> subrole(WindowHandle window) = 0;
    virtual WindowReading<std::string> title(WindowHandle window) = 0;
    virtual WindowReading<bool> flag(WindowHandle window, WindowFlag flag) = 0;
    // Minimises or restores the window, or makes it its application's main window.
    virtual int setFlag(WindowHandle window, WindowFlag flag, bool value) = 0;
    // Brings the window to the front of its application's windows.
    virtual int raise(WindowHandle window) = 0;
};

}  // namespace kovrel
