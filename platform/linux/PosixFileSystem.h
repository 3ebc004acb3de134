#pragma once

#include "platform/FileSystem.h"

namespace kovrel {

// FileSystem on POSIX calls. Moves and copies that must not overwrite use renameat2 with
// RENAME_NOREPLACE (plain rename(2) would silently replace the target), with link(2) and unlink(2)
// where the file system does not support that flag.
class PosixFileSystem : public FileSystem {
public:
    Expected<std::string, FileError> read(const std::filesystem::path& path) override;
    FileStatus writeAtomic(const std::filesystem::path& path, std::string_view contents,
                           std::optional<FileMode> mode = std::nullopt) override;
    FileStatus setPermissions(const std::filesystem::path& path, FileMode mode) override;
    FileStatus createDirectories(const std::filesystem::path& path) override;
    FileStatus copyFile(const std::filesystem::path& from, const std::filesystem::path& to) override;
    Expected<std::filesystem::path, FileError> moveAside(const std::filesystem::path& from,
                                                         const std::filesystem::path& wanted) override;
    Expected<std::size_t, FileError> removeTemporaryFiles(const std::filesystem::path& folder) override;
};

}  // namespace kovrel
