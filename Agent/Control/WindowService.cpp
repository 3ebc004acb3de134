#include "Agent/Control/WindowService.h"

#include <QString>
#include <algorithm>

#include "Agent/Core/Loggers.h"

namespace kovrel {

WindowService::WindowService(AppActivating& activator, DesktopApplications& applications,
                             WindowSystem& windowSystem, Accessibility& accessibility, Logger& logger)
    : activator_(activator),
      applications_(applications),
      windowSystem_(windowSystem),
      accessibility_(accessibility),
      logger_(logger) {}

bool WindowService::readFlag(WindowHandle window, WindowFlag flag) {
    const WindowReading<bool> reading = windowSystem_.flag(window, flag);
    return reading.status == WindowStatus::success && reading.value.value_or(false);
}

Expected<std::vector<WindowService::WindowElement>, ServiceError> WindowService::windowElements(std::int32_t pid) {
    const WindowReading<std::vector<WindowHandle>> list = windowSystem_.windows(pid);
    if (list.status == WindowStatus::noValue || list.status == WindowStatus::attributeUnsupported) {
        return std::vector<WindowElement>{};
    }
    if (list.status != WindowStatus::success) {
        return ServiceError{ErrorCode::activationFailed(), "AXWindows " + std::to_string(list.status)};
    }
    std::vector<WindowElement> elements;
    for (const WindowHandle window : list.value.value_or(std::vector<WindowHandle>{})) {
        const WindowReading<std::string> subrole = windowSystem_.subrole(window);
        if (subrole.status != WindowStatus::success || subrole.value != standardWindowSubrole) continue;
        const WindowReading<std::string> title = windowSystem_.title(window);
        elements.push_back(WindowElement{
            window,
            title.status == WindowStatus::success ? title.value.value_or("") : "",
            readFlag(window, WindowFlag::minimized),
            readFlag(window, WindowFlag::main),
        });
    }
    return elements;
}

Expected<std::optional<WindowService::ApplicationWindows>, ServiceError> WindowService::windowElements(
    const std::string& bundleId) {
    if (!accessibility_.isTrusted()) return ServiceError{ErrorCode::axNotTrusted()};
    const std::vector<ApplicationProcess> copies = applications_.runningApplications(bundleId);
    if (copies.empty()) return std::optional<ApplicationWindows>{};
    const std::int32_t pid = copies.front().pid;
    auto elements = windowElements(pid);
    if (!elements) return elements.error();
    return std::optional<ApplicationWindows>{ApplicationWindows{pid, std::move(elements).value()}};
}

Expected<std::vector<WindowInfo>, ServiceError> WindowService::windows(const std::string& bundleId) {
    auto read = windowElements(bundleId);
    if (!read) return read.error();
    if (!read.value()) return std::vector<WindowInfo>{};
    const ApplicationWindows& application = *read.value();

    const auto listedNow = [&](WindowHandle window) {
        return std::ranges::any_of(application.windows,
                                   [&](const WindowElement& element) { return element.window == window; });
    };
    std::erase_if(entries_, [&](const Entry& entry) { return entry.bundleId == bundleId && !listedNow(entry.window); });

    std::vector<WindowInfo> infos;
    for (const WindowElement& element : application.windows) {
        const auto known = std::ranges::find_if(entries_, [&](const Entry& entry) { return entry.window == element.window; });
        Uuid ref;
        if (known != entries_.end()) {
            ref = known->ref;
        } else {
            ref = Uuid::random();
            entries_.push_back(Entry{ref, bundleId, application.pid, element.window});
            if (entries_.size() > maximumEntries) {
                entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(entries_.size() - maximumEntries));
            }
        }
        infos.push_back(WindowInfo{ref, element.title, element.isMinimized, element.isMain});
    }
    return infos;
}

Expected<std::vector<std::string>, ServiceError> WindowService::windowTitles(const std::string& bundleId) {
    auto read = windowElements(bundleId);
    if (!read) return read.error();
    std::vector<std::string> titles;
    if (read.value()) {
        for (const WindowElement& element : read.value()->windows) titles.push_back(element.title);
    }
    return titles;
}

std::optional<ServiceError> WindowService::raise(WindowHandle window) {
    // Write results are ignored: a window that cannot be restored or made main may still be raised.
    if (readFlag(window, WindowFlag::minimized)) windowSystem_.setFlag(window, WindowFlag::minimized, false);
    windowSystem_.setFlag(window, WindowFlag::main, true);
    const int status = windowSystem_.raise(window);
    if (status == WindowStatus::success) return std::nullopt;
    if (status == WindowStatus::apiDisabled) return ServiceError{ErrorCode::axNotTrusted()};
    const std::string detail = "AXRaise " + std::to_string(status);
    if (status == WindowStatus::invalidUIElement) return ServiceError{ErrorCode::windowNotFound(), detail};
    writeLog(logger_, LogTexts::windowRaiseFailed, status);
    return ServiceError{ErrorCode::activationFailed(), detail};
}

void WindowService::focus(const Uuid& ref, const std::optional<std::string>& bundleId, ServiceCompletion completion) {
    if (!accessibility_.isTrusted()) {
        completion(ServiceError{ErrorCode::axNotTrusted()});
        return;
    }
    const auto entry = std::ranges::find_if(entries_, [&](const Entry& e) { return e.ref == ref; });
    if (entry == entries_.end()) {
        completion(ServiceError{ErrorCode::windowNotFound(), ref.text()});
        return;
    }
    // The window must still belong to the application it was listed for: a process id can be reused by
    // another application once the first has quit.
    const std::optional<ApplicationProcess> process = applications_.runningApplication(entry->pid);
    if ((bundleId && *bundleId != entry->bundleId) || !process || !process->bundleId ||
        *process->bundleId != entry->bundleId) {
        completion(ServiceError{ErrorCode::windowNotFound(), "stale ref"});
        return;
    }
    const std::string owner = entry->bundleId;
    const WindowHandle window = entry->window;
    if (auto failure = raise(window)) {
        completion(std::move(failure));
        return;
    }
    activator_.activateRaised(owner, window, std::move(completion));
}

void WindowService::focusWindow(const std::string& bundleId, const std::string& titleContains,
                                ServiceCompletion completion) {
    auto listed = windows(bundleId);
    std::optional<Uuid> match;
    if (listed) {
        const QString wanted = QString::fromStdString(titleContains);
        if (!wanted.isEmpty()) {
            for (const WindowInfo& info : listed.value()) {
                if (QString::fromStdString(info.title).contains(wanted, Qt::CaseInsensitive)) {
                    match = info.ref;
                    break;
                }
            }
        }
    } else if (listed.error().code != ErrorCode::axNotTrusted()) {
        completion(listed.error());
        return;
    }
    if (match) {
        focus(*match, bundleId, std::move(completion));
    } else {
        activator_.activate(bundleId, std::move(completion));
    }
}

std::optional<ServiceError> WindowService::raiseNextWindow(const std::string& bundleId) {
    auto read = windowElements(bundleId);
    if (!read) return read.error();
    if (!read.value()) return std::nullopt;
    std::vector<WindowHandle> visible;
    for (const WindowElement& element : read.value()->windows) {
        if (!element.isMinimized) visible.push_back(element.window);
    }
    if (visible.size() < 2) return std::nullopt;
    return raise(visible.back());
}

std::optional<ServiceError> WindowService::toggleMinimizeAll() {
    if (!accessibility_.isTrusted()) return ServiceError{ErrorCode::axNotTrusted()};

    std::vector<WindowHandle> restore;
    for (const WindowHandle window : minimizedByUs_) {
        if (readFlag(window, WindowFlag::minimized)) restore.push_back(window);
    }
    minimizedByUs_.clear();
    if (!restore.empty()) {
        for (auto window = restore.rbegin(); window != restore.rend(); ++window) {
            windowSystem_.setFlag(*window, WindowFlag::minimized, false);
        }
        return std::nullopt;
    }

    for (const ApplicationProcess& application : applications_.runningApplications()) {
        if (!application.regular || application.hidden || !application.bundleId) continue;
        // Each running copy's own windows: a second copy of an application has windows of its own.
        if (!accessibility_.isTrusted()) continue;
        auto elements = windowElements(application.pid);
        if (!elements) continue;
        for (const WindowElement& element : elements.value()) {
            if (element.isMinimized) continue;
            if (windowSystem_.setFlag(element.window, WindowFlag::minimized, true) == WindowStatus::success) {
                minimizedByUs_.push_back(element.window);
            }
        }
    }
    return std::nullopt;
}

}  // namespace kovrel
