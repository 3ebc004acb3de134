/*
 * Holds one exclusive, non-blocking flock on a lock file for as long as a SingleInstanceLock
 * object owns the descriptor. acquire creates the file's folder and the file itself, then tells a
 * lock held by another process apart from any other failure. Ownership of the descriptor moves
 * with the object, and whichever object holds it last closes it, which releases the lock.
 */
#include "Agent/App/SingleInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace kovrel {

namespace {

std::string reason(int error) {
    return std::strerror(error);
}

}  // namespace

// For example, with XDG_RUNTIME_DIR set to "/run/user/1000", the result is
// "/run/user/1000/kovrel-agent.lock". A relative or missing value, or one that does not name a
// folder, falls back to the data directory.
std::filesystem::path SingleInstanceLock::defaultPath(const std::filesystem::path& dataDirectory) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    if (runtime != nullptr && std::filesystem::path(runtime).is_absolute() &&
        std::filesystem::is_directory(runtime, error)) {
        return std::filesystem::path(runtime) / fileName;
    }
    return dataDirectory / fileName;
}

Expected<SingleInstanceLock, SingleInstanceLock::Error> SingleInstanceLock::acquire(
    const std::filesystem::path& path) {
    // A bare file name has an empty parent, and then no folder is created.
    const std::filesystem::path folder = path.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            return Error{Failure::unavailable, "cannot create " + folder.string() + ": " + error.message()};
        }
    }
    // O_NOFOLLOW: a link planted at the lock's name must not make the agent create or lock another file.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        return Error{Failure::unavailable, "cannot open " + path.string() + ": " + reason(errno)};
    }
    // LOCK_NB makes a lock held by another process fail at once instead of blocking the start.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved first because close could overwrite it.
        const int error = errno;
        ::close(descriptor);
        // EWOULDBLOCK is the only error that means another process holds the lock; it is what
        // sends the caller to ask the running agent.
        if (error == EWOULDBLOCK) {
            return Error{Failure::heldByAnother, "the lock " + path.string() + " is held"};
        }
        return Error{Failure::unavailable, "cannot lock " + path.string() + ": " + reason(error)};
    }
    // Closing this descriptor is what releases the flock, so the object that owns it now decides
    // how long the lock is held.
    return SingleInstanceLock(descriptor);
}

SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

// Releases any lock this object already holds before taking over the other's descriptor, and
// leaves the moved-from object owning none.
SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

SingleInstanceLock::~SingleInstanceLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace kovrel
