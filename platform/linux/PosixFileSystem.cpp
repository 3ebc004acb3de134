#include "platform/linux/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/TemporaryFileName.h"

namespace kovrel {

namespace {

// Names tried before a move aside gives up.
constexpr int moveAsideAttempts = 1000;

FileError errorFor(int error, std::string_view operation, const std::filesystem::path& path) {
    FileError::Kind kind = FileError::Kind::other;
    if (error == ENOENT) {
        kind = FileError::Kind::notFound;
    } else if (error == EEXIST) {
        kind = FileError::Kind::alreadyExists;
    }
    return FileError{
        kind, std::string(operation) + " " + path.string() + ": " + std::generic_category().message(error)};
}

// Closes a descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // close(2) can report a write error of a file system that writes back late (NFS).
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

std::filesystem::path folderOf(const std::filesystem::path& path) {
    auto folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Renames without replacing an existing target: fails with EEXIST instead.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) {
        return error;
    }
    // The file system does not know RENAME_NOREPLACE: link(2) refuses an existing target too.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return errno;
    }
    if (::unlink(from.c_str()) != 0) {
        const int unlinkError = errno;
        ::unlink(to.c_str());
        return unlinkError;
    }
    return 0;
}

void syncFolder(const std::filesystem::path& folder) {
    Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.valid()) {
        // The rename is done and visible; a folder that cannot be flushed (some file systems refuse)
        // does not undo it, so this is best effort.
        ::fsync(descriptor.get());
    }
}

int writeAll(int fd, std::string_view contents) {
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

// A new, exclusively created temporary file next to `path`, its name starting with a dot so that it
// does not look like a store file.
struct TemporaryFile {
    std::filesystem::path path;
    int fd = -1;
    int error = 0;
};

TemporaryFile createTemporary(const std::filesystem::path& path, FileMode createMode) {
    static std::atomic<unsigned> counter{0};
    TemporaryFile temporary;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto name = TemporaryFileName::make(path.filename().string(), ::getpid(), counter.fetch_add(1));
        temporary.path = path.parent_path() / name;
        temporary.fd = ::open(temporary.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (temporary.fd >= 0) {
            temporary.error = 0;
            return temporary;
        }
        temporary.error = errno;
        if (temporary.error != EEXIST) {
            break;
        }
    }
    return temporary;
}

// Writes `contents` to a new temporary file beside `target` and flushes it; on success the caller
// owns the file at the returned path.
Expected<std::filesystem::path, FileError> writeTemporary(const std::filesystem::path& target,
                                                          std::string_view contents,
                                                          std::optional<FileMode> mode) {
    // With an explicit mode, start owner-only and widen (or not) with fchmod, which ignores the umask;
    // without one, let open apply the umask to 0666 as for any new file.
    auto temporary = createTemporary(target, mode ? 0600 : 0666);
    if (temporary.fd < 0) {
        return errorFor(temporary.error, "write", target);
    }
    Descriptor descriptor(temporary.fd);
    auto fail = [&](int error) {
        descriptor.close();
        ::unlink(temporary.path.c_str());
        return errorFor(error, "write", target);
    };
    if (mode && ::fchmod(descriptor.get(), *mode) != 0) {
        return fail(errno);
    }
    if (const int error = writeAll(descriptor.get(), contents)) {
        return fail(error);
    }
    if (::fsync(descriptor.get()) != 0) {
        return fail(errno);
    }
    if (descriptor.close() != 0) {
        const int error = errno;
        ::unlink(temporary.path.c_str());
        return errorFor(error, "write", target);
    }
    return temporary.path;
}

}  // namespace

Expected<std::string, FileError> PosixFileSystem::read(const std::filesystem::path& path) {
    Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor.valid()) {
        return errorFor(errno, "read", path);
    }
    std::string contents;
    struct stat status {};
    if (::fstat(descriptor.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        contents.reserve(static_cast<std::size_t>(status.st_size));
    }
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A folder opens but cannot be read (EISDIR): that is "exists but unreadable", never
            // "missing".
            return errorFor(errno, "read", path);
        }
        if (count == 0) {
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    return contents;
}

FileStatus PosixFileSystem::writeAtomic(const std::filesystem::path& path, std::string_view contents,
                                        std::optional<FileMode> mode) {
    auto temporary = writeTemporary(path, contents, mode);
    if (!temporary) {
        return temporary.error();
    }
    if (::rename(temporary->c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary->c_str());
        return errorFor(error, "write", path);
    }
    syncFolder(folderOf(path));
    return std::monostate{};
}

FileStatus PosixFileSystem::setPermissions(const std::filesystem::path& path, FileMode mode) {
    if (::chmod(path.c_str(), mode) != 0) {
        return errorFor(errno, "chmod", path);
    }
    return std::monostate{};
}

FileStatus PosixFileSystem::createDirectories(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        return FileError{FileError::Kind::other, "create folder " + path.string() + ": " + error.message()};
    }
    // An existing file (or a link to one) at the path is not a folder to write into.
    if (!std::filesystem::is_directory(path, error)) {
        return FileError{FileError::Kind::other, "create folder " + path.string() + ": File exists"};
    }
    return std::monostate{};
}

FileStatus PosixFileSystem::copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto contents = read(from);
    if (!contents) {
        return contents.error();
    }
    auto temporary = writeTemporary(to, *contents, std::nullopt);
    if (!temporary) {
        return temporary.error();
    }
    if (const int error = renameNoReplace(*temporary, to)) {
        ::unlink(temporary->c_str());
        return errorFor(error, "copy to", to);
    }
    syncFolder(folderOf(to));
    return std::monostate{};
}

Expected<std::filesystem::path, FileError> PosixFileSystem::moveAside(const std::filesystem::path& from,
                                                                      const std::filesystem::path& wanted) {
    for (int attempt = 0; attempt < moveAsideAttempts; ++attempt) {
        const auto candidate =
            attempt == 0 ? wanted : std::filesystem::path(wanted.string() + "." + std::to_string(attempt));
        const int error = renameNoReplace(from, candidate);
        if (error == 0) {
            syncFolder(folderOf(candidate));
            return candidate;
        }
        if (error != EEXIST && error != ENOTEMPTY) {
            return errorFor(error, "move", from);
        }
    }
    return FileError{FileError::Kind::alreadyExists,
                     "move " + from.string() + ": no free name beside " + wanted.string()};
}

Expected<std::size_t, FileError> PosixFileSystem::removeTemporaryFiles(const std::filesystem::path& folder) {
    const int folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor < 0) {
        if (errno == ENOENT) {
            return std::size_t{0};
        }
        return errorFor(errno, "list", folder);
    }
    // closedir closes the descriptor too.
    DIR* listing = ::fdopendir(folderDescriptor);
    if (listing == nullptr) {
        const int error = errno;
        ::close(folderDescriptor);
        return errorFor(error, "list", folder);
    }
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (!TemporaryFileName::matches(entry->d_name)) {
            continue;
        }
        // Only what the writer makes: a regular file, not a link or a folder that happens to bear the name.
        struct stat status {};
        if (::fstatat(folderDescriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode)) {
            continue;
        }
        if (::unlinkat(folderDescriptor, entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(listing);
    return removed;
}

}  // namespace kovrel
