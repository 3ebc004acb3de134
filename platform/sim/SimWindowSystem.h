#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/DesktopApplications.h"
#include "platform/WindowSystem.h"

namespace kovrel {

// Windows that tests set up per process, each given to the application the process runs as (the running
// copies of the desktop applications given at construction) unless the window names another. Writes that succeed change the window; every write and every
// raise is logged as a line ("raise 7", "minimized 7 true", "main 7 true") so tests can check the order.
class SimWindowSystem : public WindowSystem {
public:
    struct Window {
        WindowHandle handle = 0;
        std::string subrole = standardWindowSubrole;
        std::optional<std::string> title = std::nullopt;
        // None: the attribute reads as missing (not a boolean).
        std::optional<bool> minimized = false;
        std::optional<bool> main = false;
        // The application the window belongs to whatever its process runs as; none: the process's.
        std::optional<std::string> bundleId = std::nullopt;
    };

    // `applications` must outlive this object.
    explicit SimWindowSystem(DesktopApplications& applications) : applications_(applications) {}

    WindowReading<std::vector<WindowHandle>> windows(const std::string& bundleId) override;
    WindowReading<WindowOwner> owner(WindowHandle window) override;
    WindowReading<std::string> subrole(WindowHandle window) override;
    WindowReading<std::string> title(WindowHandle window) override;
    WindowReading<bool> flag(WindowHandle window, WindowFlag flag) override;
    int setFlag(WindowHandle window, WindowFlag flag, bool value) override;
    int raise(WindowHandle window) override;

    // Adds a window to the process's list (front to back: later ones are further back).
    Window& add(std::int32_t pid, Window window);
    // Removes the window from whichever process has it.
    void close(WindowHandle window);
    Window* find(WindowHandle window);

    // pid → windows, front to back; the processes in pid order. Windows of no process are under 0.
    std::map<std::int32_t, std::vector<Window>> processes;
    // Scripted statuses: the window list of an application, the raise of a window, the minimised-flag write
    // of a window. Absent: success.
    std::map<std::string, int> windowsStatus;
    std::map<WindowHandle, int> raiseStatus;
    std::map<WindowHandle, int> minimizeWriteStatus;

    std::vector<std::string> log;

private:
    std::optional<std::string> bundleIdOf(std::int32_t pid, const Window& window);

    DesktopApplications& applications_;
};

}  // namespace kovrel
