#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "shared/Expected.h"

namespace kovrel {

// One agent per user: an exclusive flock(2) on a lock file, held for the life of the process. The kernel
// drops the lock when the process ends in any way, so a crashed agent never blocks the next start.
class SingleInstanceLock {
public:
    static constexpr const char* fileName = "kovrel-agent.lock";

    enum class Failure {
        heldByAnother,  // another process of this user holds the lock
        unavailable,    // the lock file cannot be opened or locked at all
    };
    struct Error {
        Failure failure = Failure::unavailable;
        std::string description;
    };

    // Takes the lock on `path` without waiting, creating the file (mode 0600) and its folder when missing.
    static Expected<SingleInstanceLock, Error> acquire(const std::filesystem::path& path);

    // Where the lock lives: $XDG_RUNTIME_DIR when it names an existing folder, else the data directory.
    static std::filesystem::path defaultPath(const std::filesystem::path& dataDirectory);

    SingleInstanceLock(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock& operator=(SingleInstanceLock&& other) noexcept;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
    ~SingleInstanceLock();

private:
    explicit SingleInstanceLock(int descriptor) : descriptor_(descriptor) {}

    int descriptor_ = -1;
};

}  // namespace kovrel
