/*
 * Holds windows in memory, grouped by process id, for tests to add, close and edit. Reads look a
 * window up by handle and fail with invalidUIElement when it is missing. Status maps set by the
 * test override the results of listing windows, writing the minimized flag and raising. Each write
 * and raise is appended to log before the window is looked up.
 */
#include "platform/sim/SimWindowSystem.h"

#include <algorithm>

namespace kovrel {

namespace {

const char* flagName(WindowFlag flag) {
    // Any flag other than minimized is named main.
    return flag == WindowFlag::minimized ? "minimized" : "main";
}

}  // namespace

SimWindowSystem::Window& SimWindowSystem::add(std::int32_t pid, Window window) {
    auto& list = processes[pid];
    list.push_back(std::move(window));
    return list.back();
}

void SimWindowSystem::close(WindowHandle window) {
    for (auto& [pid, list] : processes) {
        // Removes the handle from every process's list.
        std::erase_if(list, [&](const Window& w) { return w.handle == window; });
    }
}

SimWindowSystem::Window* SimWindowSystem::find(WindowHandle window) {
    for (auto& [pid, list] : processes) {
        for (Window& w : list) {
            if (w.handle == window) return &w;
        }
    }
    return nullptr;
}

std::optional<std::string> SimWindowSystem::bundleIdOf(std::int32_t pid, const Window& window) {
    // A window's own bundleId overrides the bundle id of the application running under pid; the
    // result is none when applications_ reports no application for that pid.
    if (window.bundleId) return window.bundleId;
    const auto process = applications_.runningApplication(pid);
    return process ? process->bundleId : std::nullopt;
}

WindowReading<std::vector<WindowHandle>> SimWindowSystem::windows(const std::string& bundleId) {
    if (const auto status = windowsStatus.find(bundleId); status != windowsStatus.end()) {
        // An override returns no handles at all, even if matching windows exist.
        return {status->second, std::nullopt};
    }
    std::vector<WindowHandle> handles;
    for (const auto& [pid, list] : processes) {
        for (const Window& w : list) {
            // Windows whose bundle id cannot be resolved never match.
            if (bundleIdOf(pid, w) == bundleId) handles.push_back(w.handle);
        }
    }
    // No matches still counts as success, with an empty list.
    return {WindowStatus::success, handles};
}

WindowReading<WindowOwner> SimWindowSystem::owner(WindowHandle window) {
    for (const auto& [pid, list] : processes) {
        for (const Window& w : list) {
            if (w.handle == window) return {WindowStatus::success, WindowOwner{pid, bundleIdOf(pid, w)}};
        }
    }
    return {WindowStatus::invalidUIElement, std::nullopt};
}

WindowReading<std::string> SimWindowSystem::subrole(WindowHandle window) {
    const Window* w = find(window);
    if (w == nullptr) return {WindowStatus::invalidUIElement, std::nullopt};
    return {WindowStatus::success, w->subrole};
}

WindowReading<std::string> SimWindowSystem::title(WindowHandle window) {
    const Window* w = find(window);
    if (w == nullptr) return {WindowStatus::invalidUIElement, std::nullopt};
    // A missing title gives noValue, which is distinct from an unknown window.
    if (!w->title) return {WindowStatus::noValue, std::nullopt};
    return {WindowStatus::success, w->title};
}

WindowReading<bool> SimWindowSystem::flag(WindowHandle window, WindowFlag flag) {
    const Window* w = find(window);
    if (w == nullptr) return {WindowStatus::invalidUIElement, std::nullopt};
    return {WindowStatus::success, flag == WindowFlag::minimized ? w->minimized : w->main};
}

int SimWindowSystem::setFlag(WindowHandle window, WindowFlag flag, bool value) {
    // Logged before the lookup, so calls on unknown handles and failed writes appear too, as for
    // example "minimized 7 true".
    log.push_back(std::string(flagName(flag)) + " " + std::to_string(window) + (value ? " true" : " false"));
    Window* w = find(window);
    if (w == nullptr) return WindowStatus::invalidUIElement;
    if (flag == WindowFlag::minimized) {
        // The override is consulted only after the window is found, and it leaves the flag
        // unchanged.
        if (const auto status = minimizeWriteStatus.find(window); status != minimizeWriteStatus.end()) {
            return status->second;
        }
        w->minimized = value;
    } else {
        w->main = value;
    }
    return WindowStatus::success;
}

int SimWindowSystem::raise(WindowHandle window) {
    log.push_back("raise " + std::to_string(window));
    // The raise override is checked before the lookup, so it applies even to unknown handles;
    // raising never changes any window.
    if (const auto status = raiseStatus.find(window); status != raiseStatus.end()) return status->second;
    return find(window) != nullptr ? WindowStatus::success : WindowStatus::invalidUIElement;
}

}  // namespace kovrel
