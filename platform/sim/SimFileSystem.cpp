/*
 * Keeps files as a map from normalised path to contents and mode, and folders as a set of
 * normalised paths that holds "/" from the start. Each FileSystem operation normalises its paths
 * and checks the failure table for its operation and key path before looking at the tree, so an
 * injected failure comes before any real error and changes nothing. Writes and copies need only
 * the immediate parent folder to exist, because adding any folder also adds all its ancestors. The
 * put and inspection helpers skip injected failures and permission checks.
 */
#include "platform/sim/SimFileSystem.h"

#include <string_view>

#include "platform/TemporaryFileName.h"

namespace kovrel {

namespace {

FileError error(FileError::Kind kind, std::string_view operation, const std::filesystem::path& path,
                std::string_view reason) {
    return FileError{kind, std::string(operation) + " " + path.string() + ": " + std::string(reason)};
}

}  // namespace

// lexically_normal resolves "." and "..", so "/a/./b/../c/" becomes "/a/c/", and its empty
// filename is then dropped to give "/a/c". "/" stays as it is.
std::filesystem::path SimFileSystem::normal(const std::filesystem::path& path) {
    auto result = path.lexically_normal();
    // "/a/b/" and "/a/b" name the same folder.
    if (!result.has_filename() && result.has_parent_path() && result != result.root_path()) {
        result = result.parent_path();
    }
    return result;
}

std::optional<FileError> SimFileSystem::injected(FileOperation operation,
                                                 const std::filesystem::path& path) const {
    // Callers pass an already normalised path, which matches the key that failOn stored.
    auto found = failures_.find({operation, path});
    if (found == failures_.end()) {
        return std::nullopt;
    }
    return FileError{FileError::Kind::other, found->second};
}

std::optional<FileError> SimFileSystem::checkFolderOf(const std::filesystem::path& path,
                                                      std::string_view operation) const {
    const auto folder = path.parent_path();
    // A bare file name has an empty parent and passes, and only the immediate folder is checked.
    if (folder.empty() || directories_.contains(folder)) {
        return std::nullopt;
    }
    // Tells a file standing where the folder should be apart from a folder that is absent.
    if (files_.contains(folder)) {
        return error(FileError::Kind::other, operation, path, "Not a directory");
    }
    return error(FileError::Kind::notFound, operation, path, "No such file or directory");
}

void SimFileSystem::addFolders(const std::filesystem::path& path) {
    for (auto folder = path; !folder.empty(); folder = folder.parent_path()) {
        directories_.insert(folder);
        // The parent of the root is the root itself, so this stops the walk at "/". A relative
        // path stops once its parent is empty.
        if (folder == folder.parent_path()) {
            break;
        }
    }
}

Expected<std::string, FileError> SimFileSystem::read(const std::filesystem::path& rawPath) {
    const auto path = normal(rawPath);
    if (auto failure = injected(FileOperation::read, path)) {
        return *failure;
    }
    if (directories_.contains(path)) {
        return error(FileError::Kind::other, "read", path, "Is a directory");
    }
    auto found = files_.find(path);
    if (found == files_.end()) {
        return error(FileError::Kind::notFound, "read", path, "No such file or directory");
    }
    // The agent runs as the file's owner, never as root.
    if ((found->second.mode & 0400) == 0) {
        return error(FileError::Kind::other, "read", path, "Permission denied");
    }
    return found->second.contents;
}

FileStatus SimFileSystem::writeAtomic(const std::filesystem::path& rawPath, std::string_view contents,
                                      std::optional<FileMode> mode) {
    const auto path = normal(rawPath);
    if (auto failure = injected(FileOperation::writeAtomic, path)) {
        return *failure;
    }
    if (auto failure = checkFolderOf(path, "write")) {
        return *failure;
    }
    if (directories_.contains(path)) {
        return error(FileError::Kind::other, "write", path, "Is a directory");
    }
    // Replaces any existing file. Without a mode the file gets defaultMode, not the mode it had
    // before.
    files_[path] = File{std::string(contents), mode.value_or(defaultMode)};
    // Counted only after every check has passed.
    ++writeCount_;
    return std::monostate{};
}

FileStatus SimFileSystem::setPermissions(const std::filesystem::path& rawPath, FileMode mode) {
    const auto path = normal(rawPath);
    if (auto failure = injected(FileOperation::setPermissions, path)) {
        return *failure;
    }
    auto found = files_.find(path);
    if (found != files_.end()) {
        // Keeps only the permission and special bits, so 0100644 is stored as 0644.
        found->second.mode = mode & 07777;
        return std::monostate{};
    }
    // A folder's mode is not stored, so chmod on a folder succeeds and has no effect.
    if (directories_.contains(path)) {
        return std::monostate{};
    }
    return error(FileError::Kind::notFound, "chmod", path, "No such file or directory");
}

FileStatus SimFileSystem::createDirectories(const std::filesystem::path& rawPath) {
    const auto path = normal(rawPath);
    if (auto failure = injected(FileOperation::createDirectories, path)) {
        return *failure;
    }
    // Refuses if the path or any ancestor is a file, such as "/a/f/b" when "/a/f" is a file.
    // Folders that already exist are fine.
    for (auto folder = path; !folder.empty(); folder = folder.parent_path()) {
        if (files_.contains(folder)) {
            return error(FileError::Kind::other, "create folder", path, "File exists");
        }
        if (folder == folder.parent_path()) {
            break;
        }
    }
    addFolders(path);
    return std::monostate{};
}

FileStatus SimFileSystem::copyFile(const std::filesystem::path& rawFrom, const std::filesystem::path& rawTo) {
    const auto from = normal(rawFrom);
    const auto to = normal(rawTo);
    // The injected failure is looked up on the target, not on the source.
    if (auto failure = injected(FileOperation::copyFile, to)) {
        return *failure;
    }
    // Going through read applies the source's own faults: an injected read failure, a missing
    // file, a folder or a missing owner read bit.
    auto source = read(from);
    if (!source) {
        return source.error();
    }
    if (files_.contains(to) || directories_.contains(to)) {
        return error(FileError::Kind::alreadyExists, "copy to", to, "File exists");
    }
    if (auto failure = checkFolderOf(to, "copy to")) {
        return *failure;
    }
    // The copy gets defaultMode, not the source's mode.
    files_[to] = File{std::move(source).value(), defaultMode};
    ++writeCount_;
    return std::monostate{};
}

Expected<std::filesystem::path, FileError> SimFileSystem::moveAside(const std::filesystem::path& rawFrom,
                                                                    const std::filesystem::path& rawWanted) {
    const auto from = normal(rawFrom);
    const auto wanted = normal(rawWanted);
    if (auto failure = injected(FileOperation::moveAside, from)) {
        return *failure;
    }
    auto found = files_.find(from);
    // The root cannot be moved.
    const bool folder = found == files_.end() && directories_.contains(from) && from != from.root_path();
    if (found == files_.end() && !folder) {
        return error(FileError::Kind::notFound, "move", from, "No such file or directory");
    }
    if (auto failure = checkFolderOf(wanted, "move to")) {
        return *failure;
    }
    // Tries the wanted name, then wanted.1 up to wanted.1000. With "/x/old" and "/x/old.1" taken
    // it returns "/x/old.2"; when all 1001 names are taken it reports alreadyExists.
    for (int attempt = 0; attempt <= 1000; ++attempt) {
        auto candidate =
            attempt == 0 ? wanted : std::filesystem::path(wanted.string() + "." + std::to_string(attempt));
        if (files_.contains(candidate) || directories_.contains(candidate)) {
            continue;
        }
        if (!folder) {
            files_[candidate] = std::move(found->second);
            files_.erase(found);
            return candidate;
        }
        // A folder moves with everything below it, as rename(2) does.
        auto moved = [&](const std::filesystem::path& path) {
            return path == from ? candidate : candidate / path.lexically_relative(from);
        };
        // A path lies inside the moved folder when its path relative to that folder does not start
        // with "..". The folder itself gives "." and counts, while "/ab" relative to "/a" gives
        // "../ab" and does not.
        auto inside = [&](const std::filesystem::path& path) {
            auto relative = path.lexically_relative(from);
            return !relative.empty() && *relative.begin() != "..";
        };
        // Keys cannot be renamed in place, so both containers are rebuilt with the moved paths.
        std::map<std::filesystem::path, File> files;
        for (auto& [path, file] : files_) files[inside(path) ? moved(path) : path] = std::move(file);
        std::set<std::filesystem::path> directories;
        for (const auto& path : directories_) directories.insert(inside(path) ? moved(path) : path);
        files_ = std::move(files);
        directories_ = std::move(directories);
        return candidate;
    }
    return error(FileError::Kind::alreadyExists, "move to", wanted, "no free name");
}

Expected<std::size_t, FileError> SimFileSystem::removeTemporaryFiles(const std::filesystem::path& rawFolder) {
    const auto folder = normal(rawFolder);
    std::size_t removed = 0;
    // Only files directly in the folder count, and subfolders are left alone. No failure is
    // injected here, and a folder that does not exist yields zero.
    std::erase_if(files_, [&](const auto& entry) {
        const auto& path = entry.first;
        const bool temporary =
            path.parent_path() == folder && TemporaryFileName::matches(path.filename().string());
        removed += temporary ? 1 : 0;
        return temporary;
    });
    return removed;
}

void SimFileSystem::putFile(const std::filesystem::path& rawPath, std::string contents, FileMode mode) {
    const auto path = normal(rawPath);
    // Makes every ancestor folder, skips all checks and injected failures, and is not counted as a
    // write.
    addFolders(path.parent_path());
    files_[path] = File{std::move(contents), mode};
}

void SimFileSystem::putDirectory(const std::filesystem::path& path) {
    addFolders(normal(path));
}

void SimFileSystem::removeFile(const std::filesystem::path& path) {
    files_.erase(normal(path));
}

std::optional<std::string> SimFileSystem::contents(const std::filesystem::path& path) const {
    auto found = files_.find(normal(path));
    if (found == files_.end()) {
        return std::nullopt;
    }
    return found->second.contents;
}

std::optional<FileMode> SimFileSystem::mode(const std::filesystem::path& path) const {
    auto found = files_.find(normal(path));
    if (found == files_.end()) {
        return std::nullopt;
    }
    return found->second.mode;
}

bool SimFileSystem::isFile(const std::filesystem::path& path) const {
    return files_.contains(normal(path));
}

bool SimFileSystem::isDirectory(const std::filesystem::path& path) const {
    return directories_.contains(normal(path));
}

std::vector<std::filesystem::path> SimFileSystem::files() const {
    std::vector<std::filesystem::path> result;
    for (const auto& [path, file] : files_) {
        result.push_back(path);
    }
    return result;
}

void SimFileSystem::failOn(FileOperation operation, const std::filesystem::path& path,
                           std::string description) {
    // Stored under the normalised path, so "/a/b/" and "/a/b" hit the same failure.
    failures_[{operation, normal(path)}] = std::move(description);
}

}  // namespace kovrel
