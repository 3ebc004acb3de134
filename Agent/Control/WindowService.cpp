/*
 * Lists, raises and minimises other applications' windows through the window-system port, and
 * refuses when accessibility is not trusted. readWindows keeps an application's standard-subrole
 * windows with their title, minimised and main flags; windowElements adds the trust and running
 * checks on top. windows hands out a Uuid reference per window, kept in entries_, so that focus
 * can later turn the reference back into a handle, check it with isCurrent, raise it and then let
 * the activator activate the application. toggleMinimizeAll keeps minimizedByUs_ between calls, so
 * that the next call undoes the last.
 */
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

// A failed read or a missing value counts as false, so a window whose flag cannot be read is
// treated as neither minimised nor main.
bool WindowService::readFlag(WindowHandle window, WindowFlag flag) {
    const WindowReading<bool> reading = windowSystem_.flag(window, flag);
    return reading.status == WindowStatus::success && reading.value.value_or(false);
}

Expected<std::vector<WindowService::WindowElement>, ServiceError> WindowService::readWindows(
    const std::string& bundleId) {
    const WindowReading<std::vector<WindowHandle>> list = windowSystem_.windows(bundleId);
    // An application that offers no window list gives an empty list rather than an error; only
    // other failures become activationFailed with the raw status.
    if (list.status == WindowStatus::noValue || list.status == WindowStatus::attributeUnsupported) {
        return std::vector<WindowElement>{};
    }
    if (list.status != WindowStatus::success) {
        return ServiceError{ErrorCode::activationFailed(), "AXWindows " + std::to_string(list.status)};
    }
    std::vector<WindowElement> elements;
    for (const WindowHandle window : list.value.value_or(std::vector<WindowHandle>{})) {
        const WindowReading<std::string> subrole = windowSystem_.subrole(window);
        // Windows whose subrole cannot be read or is not the standard one (panels, dialogs) are
        // left out of every listing, and so never get a reference.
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

Expected<std::optional<std::vector<WindowService::WindowElement>>, ServiceError> WindowService::windowElements(
    const std::string& bundleId) {
    // Trust is checked before the running test, so an untrusted agent reports axNotTrusted even
    // for an application that does not run. An empty optional means "not running", unlike an empty
    // vector, which means "running without standard windows".
    if (!accessibility_.isTrusted()) return ServiceError{ErrorCode::axNotTrusted()};
    if (applications_.runningApplications(bundleId).empty()) return std::optional<std::vector<WindowElement>>{};
    auto elements = readWindows(bundleId);
    if (!elements) return elements.error();
    return std::optional<std::vector<WindowElement>>{std::move(elements).value()};
}

Expected<std::vector<WindowInfo>, ServiceError> WindowService::windows(const std::string& bundleId) {
    auto read = windowElements(bundleId);
    if (!read) return read.error();
    // A non-running application leaves its entries in the table untouched; they are pruned only by
    // a later listing of a running copy or by the size cap.
    if (!read.value()) return std::vector<WindowInfo>{};
    const std::vector<WindowElement>& application = *read.value();

    // Sorted once, so that matching entries and windows stays linear in their number.
    std::vector<WindowHandle> listed;
    listed.reserve(application.size());
    for (const WindowElement& element : application) listed.push_back(element.window);
    std::ranges::sort(listed);
    const auto listedNow = [&](WindowHandle window) { return std::ranges::binary_search(listed, window); };
    // Only this application's entries whose window is missing from this listing are dropped, which
    // makes their references stale; other applications' entries stay.
    std::erase_if(entries_, [&](const Entry& entry) { return entry.bundleId == bundleId && !listedNow(entry.window); });

    std::vector<WindowInfo> infos;
    for (const WindowElement& element : application) {
        // The lookup is by handle alone, so a window listed again keeps the reference it got
        // before.
        const auto known = std::ranges::find_if(entries_, [&](const Entry& entry) { return entry.window == element.window; });
        Uuid ref;
        if (known != entries_.end()) {
            ref = known->ref;
        } else {
            ref = Uuid::random();
            // The process of this very window: a second copy of the application has windows of its own.
            const WindowReading<WindowOwner> owner = windowSystem_.owner(element.window);
            // When the owner cannot be read, pid 0 is stored, and isCurrent then judges the entry
            // by the window alone.
            const std::int32_t pid = owner.status == WindowStatus::success ? owner.value->pid : 0;
            entries_.push_back(Entry{ref, bundleId, pid, element.window});
            // entries_ is oldest first, so with 200 entries, the 201st new reference erases
            // exactly one entry, the one handed out earliest.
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
        for (const WindowElement& element : *read.value()) titles.push_back(element.title);
    }
    return titles;
}

std::optional<ServiceError> WindowService::raise(WindowHandle window) {
    // Write results are ignored: a window that cannot be restored or made main may still be raised.
    if (readFlag(window, WindowFlag::minimized)) windowSystem_.setFlag(window, WindowFlag::minimized, false);
    windowSystem_.setFlag(window, WindowFlag::main, true);
    const int status = windowSystem_.raise(window);
    // Statuses map to errors: success gives none, apiDisabled gives axNotTrusted, invalidUIElement
    // gives windowNotFound, and any other status is logged and gives activationFailed, each with
    // the raw status in the detail.
    if (status == WindowStatus::success) return std::nullopt;
    if (status == WindowStatus::apiDisabled) return ServiceError{ErrorCode::axNotTrusted()};
    const std::string detail = "AXRaise " + std::to_string(status);
    if (status == WindowStatus::invalidUIElement) return ServiceError{ErrorCode::windowNotFound(), detail};
    writeLog(logger_, LogTexts::windowRaiseFailed, status);
    return ServiceError{ErrorCode::activationFailed(), detail};
}

bool WindowService::isCurrent(const Entry& entry) {
    // A window can come to belong to another application (it names another class); a process id can be
    // reused by another application once the first has quit.
    const WindowReading<WindowOwner> owner = windowSystem_.owner(entry.window);
    if (owner.status == WindowStatus::success && owner.value->bundleId != entry.bundleId) return false;
    // A pid of 0 or less is what windows stored when the owner could not be read.
    if (entry.pid <= 0) {
        // A window without a process is the whole running copy: when it is gone, so is the copy.
        return owner.status != WindowStatus::invalidUIElement;
    }
    // With a recorded pid, that process must still run under the same bundle id; a reused pid now
    // held by another application fails.
    const std::optional<ApplicationProcess> process = applications_.runningApplication(entry.pid);
    return process && process->bundleId == entry.bundleId;
}

void WindowService::focus(const Uuid& ref, const std::optional<std::string>& bundleId, ServiceCompletion completion) {
    if (!accessibility_.isTrusted()) {
        completion(ServiceError{ErrorCode::axNotTrusted()});
        return;
    }
    // A linear search, bounded by maximumEntries.
    const auto entry = std::ranges::find_if(entries_, [&](const Entry& e) { return e.ref == ref; });
    if (entry == entries_.end()) {
        completion(ServiceError{ErrorCode::windowNotFound(), ref.text()});
        return;
    }
    // A given bundle id must equal the one the reference was listed under. A mismatch or a failed
    // isCurrent reports the reference as stale but leaves it in the table.
    if ((bundleId && *bundleId != entry->bundleId) || !isCurrent(*entry)) {
        completion(ServiceError{ErrorCode::windowNotFound(), "stale ref"});
        return;
    }
    const std::string owner = entry->bundleId;
    const WindowHandle window = entry->window;
    if (auto failure = raise(window)) {
        completion(std::move(failure));
        return;
    }
    // The application is activated only after a successful raise; a failed raise completes with
    // its error and activates nothing.
    activator_.activateRaised(owner, window, std::move(completion));
}

void WindowService::focusWindow(const std::string& bundleId, const std::string& titleContains,
                                ServiceCompletion completion) {
    // Listing through windows refreshes the references, so a match can be focused by reference at
    // once. An axNotTrusted failure falls through with no match and just activates the
    // application; any other error completes immediately.
    auto listed = windows(bundleId);
    std::optional<Uuid> match;
    if (listed) {
        const QString wanted = QString::fromStdString(titleContains);
        // An empty search text never matches, so it activates the application. Matching ignores
        // case: "report" matches "Q3 Report".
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
        // Passing bundleId makes focus reject the reference if it was not listed for this
        // application.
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
    for (const WindowElement& element : *read.value()) {
        if (!element.isMinimized) visible.push_back(element.window);
    }
    // With visible windows A, B and C in listing order, C is raised; with one visible window or
    // none, nothing happens and no error is returned.
    if (visible.size() < 2) return std::nullopt;
    return raise(visible.back());
}

std::optional<ServiceError> WindowService::toggleMinimizeAll() {
    if (!accessibility_.isTrusted()) return ServiceError{ErrorCode::axNotTrusted()};

    std::vector<WindowHandle> restore;
    // Only windows still minimised are restored, so a window the user restored meanwhile is
    // skipped. The list is cleared either way, and the restores run in reverse order of
    // minimising.
    for (const WindowHandle window : minimizedByUs_) {
        if (readFlag(window, WindowFlag::minimized)) restore.push_back(window);
    }
    minimizedByUs_.clear();
    if (!restore.empty()) {
        for (auto window = restore.rbegin(); window != restore.rend(); ++window) {
            windowSystem_.setFlag(*window, WindowFlag::minimized, false);
        }
        // A call that restored anything returns without minimising; the next call minimises again.
        return std::nullopt;
    }

    std::vector<std::string> done;
    for (const ApplicationProcess& application : applications_.runningApplications()) {
        // Non-regular, hidden and bundle-less applications are skipped.
        if (!application.regular || application.hidden || !application.bundleId) continue;
        // The application's windows are those of all its copies: each is read once.
        if (std::ranges::find(done, *application.bundleId) != done.end()) continue;
        done.push_back(*application.bundleId);
        // readWindows does not check trust itself, so trust is checked again before each
        // application is read.
        if (!accessibility_.isTrusted()) continue;
        auto elements = readWindows(*application.bundleId);
        if (!elements) continue;
        for (const WindowElement& element : elements.value()) {
            if (element.isMinimized) continue;
            // Only windows whose minimise write succeeded are recorded, so the next call restores
            // just those.
            if (windowSystem_.setFlag(element.window, WindowFlag::minimized, true) == WindowStatus::success) {
                minimizedByUs_.push_back(element.window);
            }
        }
    }
    return std::nullopt;
}

}  // namespace kovrel
