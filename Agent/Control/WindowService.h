#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Agent/Control/AppActivator.h"
#include "Agent/Control/ServiceCompletion.h"
#include "Agent/Core/ServiceError.h"
#include "platform/Accessibility.h"
#include "platform/DesktopApplications.h"
#include "platform/Logger.h"
#include "platform/WindowSystem.h"
#include "shared/Expected.h"
#include "shared/Payloads.h"
#include "shared/Uuid.h"

namespace kovrel {

// Other applications' windows for the action handler, the application switch, the phone's window list
// and the editor.
class WindowServicing {
public:
    virtual ~WindowServicing() = default;

    // The application's standard windows under references a phone can hold; empty when it does not run.
    virtual Expected<std::vector<WindowInfo>, ServiceError> windows(const std::string& bundleId) = 0;
    // The titles of the application's standard windows, for the editor; the references are not touched.
    virtual Expected<std::vector<std::string>, ServiceError> windowTitles(const std::string& bundleId) = 0;
    // Raises the referenced window and activates its application. With a bundle id, the window must
    // have been listed for that application.
    virtual void focus(const Uuid& ref, const std::optional<std::string>& bundleId, ServiceCompletion completion) = 0;
    // Focuses the application's first window whose title contains the text, else activates the application.
    virtual void focusWindow(const std::string& bundleId, const std::string& titleContains,
                             ServiceCompletion completion) = 0;
    // Raises the application's back-most visible window when it has at least two.
    virtual std::optional<ServiceError> raiseNextWindow(const std::string& bundleId) = 0;
    // Minimises the windows of every visible application, or restores those it minimised last time.
    virtual std::optional<ServiceError> toggleMinimizeAll() = 0;
};

// Window control through the window-system port, with the table of references handed to phones.
//
// A reference stays valid while its window shows up in each later listing of its application and fewer
// than `maximumEntries` newer references were made; it is never reused for another window.
class WindowService : public WindowServicing {
public:
    static constexpr std::size_t maximumEntries = 200;

    // Every collaborator must outlive the service.
    WindowService(AppActivating& activator, DesktopApplications& applications, WindowSystem& windowSystem,
                  Accessibility& accessibility, Logger& logger);

    Expected<std::vector<WindowInfo>, ServiceError> windows(const std::string& bundleId) override;
    Expected<std::vector<std::string>, ServiceError> windowTitles(const std::string& bundleId) override;
    void focus(const Uuid& ref, const std::optional<std::string>& bundleId, ServiceCompletion completion) override;
    void focusWindow(const std::string& bundleId, const std::string& titleContains,
                     ServiceCompletion completion) override;
    std::optional<ServiceError> raiseNextWindow(const std::string& bundleId) override;
    std::optional<ServiceError> toggleMinimizeAll() override;

    // How many references the table holds now.
    std::size_t entryCount() const { return entries_.size(); }

private:
    struct Entry {
        Uuid ref;
        std::string bundleId;
        std::int32_t pid;
        WindowHandle window;
    };

    struct WindowElement {
        WindowHandle window;
        std::string title;
        bool isMinimized;
        bool isMain;
    };

    // The standard windows of the application, over all its running copies; none when it does not run.
    Expected<std::optional<std::vector<WindowElement>>, ServiceError> windowElements(const std::string& bundleId);
    // The application's standard windows, whether or not it runs.
    Expected<std::vector<WindowElement>, ServiceError> readWindows(const std::string& bundleId);
    // Whether the window still belongs to the application and the process it was listed for.
    bool isCurrent(const Entry& entry);
    bool readFlag(WindowHandle window, WindowFlag flag);
    std::optional<ServiceError> raise(WindowHandle window);

    AppActivating& activator_;
    DesktopApplications& applications_;
    WindowSystem& windowSystem_;
    Accessibility& accessibility_;
    Logger& logger_;
    std::vector<Entry> entries_;  // oldest first
    std::vector<WindowHandle> minimizedByUs_;
};

}  // namespace kovrel
