#pragma once

// Tells whether anything changed in a set of folders since they were last looked at, and which files, through
// inotify: a file created, written, renamed or removed in a watched folder, the folder itself moved or
// removed, or a folder that did not exist yet appearing. Nothing waits and nothing runs on its own: the
// notices the kernel queued so far are read at each question, so a change made before it is always seen.
//
// When the system refuses a watch (no inotify, too many watches) every call of changed() answers yes: the
// caller then reads everything again each time, slower but never out of date. A file reached through a
// symbolic link is watched only as the link.

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace kovrel {

class FolderChangeMonitor {
public:
    FolderChangeMonitor() = default;
    ~FolderChangeMonitor();
    FolderChangeMonitor(const FolderChangeMonitor&) = delete;
    FolderChangeMonitor& operator=(const FolderChangeMonitor&) = delete;

    // Forgets every watch and every change seen so far; what is watched next starts unchanged.
    void reset();
    // Watches the entries of this folder (not of its subfolders, which are watched on their own). A folder
    // that does not exist is watched for its appearance instead, through the nearest folder above it that
    // exists.
    void watch(const std::filesystem::path& folder);
    // Whether anything watched changed since the last reset(), or watching failed.
    bool changed();
    // Whether a notice read by changed() may concern this file: one named it, or a notice could not name
    // its files (a watched folder moved, the queue overflowed). A file can change without its size or time
    // telling: times are kept to a clock tick.
    bool touched(const std::filesystem::path& file) const;

private:
    bool watchAppearance(const std::filesystem::path& folder);
    void drain();

    int descriptor_ = -1;
    bool failed_ = false;
    bool changed_ = false;
    bool touchedAll_ = false;
    // Folders watched only for the appearance of one entry: the name that matters in each.
    std::map<int, std::string> awaited_;
    // Folders whose every entry is watched.
    std::map<int, std::filesystem::path> whole_;
    std::set<std::filesystem::path> touched_;
};

}  // namespace kovrel
