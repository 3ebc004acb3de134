#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shared/Expected.h"

namespace kovrel {

// Why a file operation failed. `description` names the operation, the path and the system's reason;
// it is what the stores log for "%@".
struct FileError {
    enum class Kind {
        notFound,       // nothing exists at the path (or, for a write, the folder is missing)
        alreadyExists,  // a copy or move target exists and was left alone
        other,          // exists but cannot be read (a folder, no permission, I/O error), and everything else
    };
    Kind kind = Kind::other;
    std::string description;

    bool operator==(const FileError&) const = default;
};

// Success of an operation that has no result.
using FileStatus = Expected<std::monostate, FileError>;

// File mode bits as chmod(2) takes them, for example 0600.
using FileMode = std::uint32_t;

// The file operations of the stores. Contents are raw bytes held in a std::string (the stores write
// JSON). Paths are absolute in the agent; the folder of a written file must exist (createDirectories).
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The whole file. Kind::notFound only when nothing exists at the path; a folder at the path, missing
    // permission or an I/O error is Kind::other.
    virtual Expected<std::string, FileError> read(const std::filesystem::path& path) = 0;

    // Replaces the file at `path` with `contents` so that a reader (or a crash) sees either the old file
    // or the complete new one: a temporary file in the same folder, written and flushed to disk, then
    // renamed over the target. With a mode, the temporary file carries it before the rename (the content
    // is never visible with wider permissions); without one it gets the default permissions (0666 less
    // the umask). A failure leaves the old file as it was and no temporary file behind.
    virtual FileStatus writeAtomic(const std::filesystem::path& path, std::string_view contents,
                                   std::optional<FileMode> mode = std::nullopt) = 0;

    // chmod(2).
    virtual FileStatus setPermissions(const std::filesystem::path& path, FileMode mode) = 0;

    // Creates the folder and any missing parents; an existing folder is success, an existing file at the
    // path is an error.
    virtual FileStatus createDirectories(const std::filesystem::path& path) = 0;

    // Copies `from` to the new file `to` (default permissions), written completely before it appears.
    // Never overwrites: an existing `to` fails with Kind::alreadyExists and is left untouched.
    virtual FileStatus copyFile(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

    // Moves the file at `from` aside to `wanted` in the same folder without ever overwriting anything.
    // When `wanted` is taken, the first free name of `wanted` + ".1", ".2", ... is used instead. Returns
    // the path actually used. A missing `from` fails with Kind::notFound.
    virtual Expected<std::filesystem::path, FileError> moveAside(const std::filesystem::path& from,
                                                                 const std::filesystem::path& wanted) = 0;

    // Deletes the temporary files that interrupted atomic writes and copies left in `folder` (names of the
    // form TemporaryFileName::matches accepts, regular files only) and nothing else; folders below it are
    // not looked into. Returns how many were deleted. A missing folder has none. Call it only while no
    // other process can be writing into the folder.
    virtual Expected<std::size_t, FileError> removeTemporaryFiles(const std::filesystem::path& folder) = 0;
};

}  // namespace kovrel
