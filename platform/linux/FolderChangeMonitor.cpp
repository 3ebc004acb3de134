#include "platform/linux/FolderChangeMonitor.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

namespace kovrel {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t folderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                       IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                       IN_ONLYDIR;
// Above a missing folder only its appearance (or the loss of the folder watched) matters: files written
// beside it, in a home folder for instance, must not count.
constexpr std::uint32_t appearanceEvents =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t selfEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

}  // namespace

FolderChangeMonitor::~FolderChangeMonitor() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

void FolderChangeMonitor::reset() {
    // A new instance rather than removing watches one by one: removal queues notices of its own.
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    failed_ = descriptor_ < 0;
    changed_ = false;
    touchedAll_ = false;
    awaited_.clear();
    whole_.clear();
    touched_.clear();
}

void FolderChangeMonitor::watch(const fs::path& folder) {
    if (descriptor_ < 0) {
        failed_ = true;
        return;
    }
    // IN_MASK_ADD: a folder already watched for an appearance keeps that too.
    if (const int watch = ::inotify_add_watch(descriptor_, folder.c_str(), folderEvents | IN_MASK_ADD);
        watch >= 0) {
        // Every change in a folder watched in full counts.
        awaited_.erase(watch);
        whole_.insert_or_assign(watch, folder);
        return;
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        if (!watchAppearance(folder)) failed_ = true;
        return;
    }
    // ENOSPC (the user's watches are used up), EACCES and the like: nothing can tell of changes there.
    failed_ = true;
}

bool FolderChangeMonitor::watchAppearance(const fs::path& folder) {
    fs::path missing = folder.lexically_normal();
    while (missing.has_relative_path()) {
        if (missing.filename().empty()) {
            missing = missing.parent_path();
            continue;
        }
        const fs::path above = missing.parent_path();
        const int watch = ::inotify_add_watch(descriptor_, above.c_str(), appearanceEvents | IN_MASK_ADD);
        if (watch >= 0) {
            if (whole_.contains(watch)) return true;
            // A folder awaited for two names counts any change.
            const auto [at, added] = awaited_.try_emplace(watch, missing.filename().string());
            if (!added && at->second != missing.filename().string()) at->second.clear();
            return true;
        }
        if (errno != ENOENT && errno != ENOTDIR) return false;
        missing = above;
    }
    return false;
}

void FolderChangeMonitor::drain() {
    alignas(inotify_event) std::array<char, 8192> buffer;
    for (;;) {
        const ssize_t got = ::read(descriptor_, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) failed_ = true;
            return;
        }
        if (got == 0) return;
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + offset, sizeof event);
            const char* text = buffer.data() + offset + sizeof(inotify_event);
            const std::string_view name(text, ::strnlen(text, event.len));
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            if ((event.mask & (IN_Q_OVERFLOW | selfEvents)) != 0) {
                changed_ = true;
                touchedAll_ = true;
                continue;
            }
            if (const auto whole = whole_.find(event.wd); whole != whole_.end()) {
                changed_ = true;
                if (!name.empty()) touched_.insert(whole->second / name);
                continue;
            }
            const auto awaited = awaited_.find(event.wd);
            if (awaited == awaited_.end() || awaited->second.empty() || name == awaited->second)
                changed_ = true;
        }
    }
}

bool FolderChangeMonitor::changed() {
    if (descriptor_ < 0 || failed_) return true;
    if (!changed_) drain();
    return changed_ || failed_;
}

bool FolderChangeMonitor::touched(const fs::path& file) const {
    return touchedAll_ || touched_.count(file) != 0;
}

}  // namespace kovrel
