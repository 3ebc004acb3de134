#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace kovrel {

// The operations of FileSystem, for injecting failures into SimFileSystem.
enum class FileOperation { read, writeAtomic, setPermissions, createDirectories, copyFile, moveAside };

// An in-memory file tree for store tests: files with contents and mode, folders, and failures injected
// per operation and path. It keeps the real file system's rules that stores can trip over: a written
// file's folder must exist, a folder cannot be read, a file without the owner's read bit cannot be read,
// copies and moves never overwrite, a folder moves with everything in it. Paths are
// compared after lexical normalisation; "/" always exists.
class SimFileSystem : public FileSystem {
public:
    static constexpr FileMode defaultMode = 0644;  // 0666 under the usual umask 022

    Expected<std::string, FileError> read(const std::filesystem::path& path) override;
    FileStatus writeAtomic(const std::filesystem::path& path, std::string_view contents,
                           std::optional<FileMode> mode = std::nullopt) override;
    FileStatus setPermissions(const std::filesystem::path& path, FileMode mode) override;
    FileStatus createDirectories(const std::filesystem::path& path) override;
    FileStatus copyFile(const std::filesystem::path& from, const std::filesystem::path& to) override;
    Expected<std::filesystem::path, FileError> moveAside(const std::filesystem::path& from,
                                                         const std::filesystem::path& wanted) override;
    Expected<std::size_t, FileError> removeTemporaryFiles(const std::filesystem::path& folder) override;

    // Setting up: a file (its folders are made as needed) or a folder.
    void putFile(const std::filesystem::path& path, std::string contents, FileMode mode = defaultMode);
    void putDirectory(const std::filesystem::path& path);
    void removeFile(const std::filesystem::path& path);

    // Inspecting.
    std::optional<std::string> contents(const std::filesystem::path& path) const;
    std::optional<FileMode> mode(const std::filesystem::path& path) const;
    bool isFile(const std::filesystem::path& path) const;
    bool isDirectory(const std::filesystem::path& path) const;
    // Every file, in path order.
    std::vector<std::filesystem::path> files() const;
    // How many times writeAtomic or copyFile has put bytes in place.
    std::size_t writeCount() const { return writeCount_; }

    // From now on, `operation` on `path` fails with Kind::other and `description` and changes nothing.
    // The path is the file read or written, the folder created, the target of a copy, and the source
    // of a move.
    void failOn(FileOperation operation, const std::filesystem::path& path,
                std::string description = "simulated failure");
    void clearFailures() { failures_.clear(); }

private:
    struct File {
        std::string contents;
        FileMode mode = defaultMode;
    };

    static std::filesystem::path normal(const std::filesystem::path& path);
    std::optional<FileError> injected(FileOperation operation, const std::filesystem::path& path) const;
    std::optional<FileError> checkFolderOf(const std::filesystem::path& path,
                                           std::string_view operation) const;
    void addFolders(const std::filesystem::path& path);

    std::map<std::filesystem::path, File> files_;
    std::set<std::filesystem::path> directories_{"/"};
    std::map<std::pair<FileOperation, std::filesystem::path>, std::string> failures_;
    std::size_t writeCount_ = 0;
};

}  // namespace kovrel
