#pragma once

// Installed applications are the XDG desktop entries under $XDG_DATA_HOME/applications and each
// $XDG_DATA_DIRS/applications, read through GIO (GDesktopAppInfo), which decides what an application entry
// is. An application's bundle id is its desktop-file id without ".desktop": the path below applications/
// with "/" turned into "-" ("kde/bar.desktop" is "kde-bar"). When several folders hold the same id, the one
// that comes first in that order wins, even when it hides the application. An id that holds "/" or NUL or
// starts with "." names nothing: it never reaches a file name.
//
// The folders are walked once and what was read is kept: a press asks the catalogue several times, and a
// walk costs as much as there are installed applications. A file monitor on the folders (and on where a
// missing one would appear) says when to walk again; its notices are read at each lookup, so a change made
// before a lookup is seen by it, with or without an event loop.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ApplicationCatalog.h"
#include "platform/linux/FolderChangeMonitor.h"

namespace kovrel {

class XdgApplicationCatalog : public ApplicationCatalog {
public:
    // language: a POSIX locale name such as "de_DE.UTF-8" or "pt_BR@euro" that picks the Name[...] keys;
    // none follows the process's locale as GLib reads it (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). The data
    // folders are read from the environment at each lookup: other folders are walked afresh.
    explicit XdgApplicationCatalog(std::optional<std::string> language = std::nullopt);

    std::optional<InstalledApplication> find(const std::string& bundleId, int iconPixels) override;

    // Every installed application (hidden entries, other entry types and unreadable files left out), in
    // folder order and, within a folder, in path order. Files are read again only when they changed.
    const std::vector<DesktopEntry>& installedApplications() override;
    std::uint64_t revision() override;
    // The installed application with exactly this id.
    std::optional<DesktopEntry> entry(const std::string& bundleId);
    // The installed application whose winning desktop file is this path.
    std::optional<DesktopEntry> entryAtPath(const std::filesystem::path& path) override;

    // The folders searched, most important first: $XDG_DATA_HOME (default ~/.local/share), then each of
    // $XDG_DATA_DIRS (default /usr/local/share and /usr/share); relative entries are ignored.
    static std::vector<std::filesystem::path> dataDirectories();

    // Whether the id could name a desktop file: not empty, no "/" or NUL, no leading ".".
    static bool isAcceptableId(const std::string& bundleId);

    // Draws the named icon (absolute path or theme name) into a transparent square of pixels by pixels,
    // keeping its aspect ratio and centred; PNG bytes with alpha, none when it cannot be found or read.
    // Theme names are looked up in the desktop's icon theme and those it inherits from (known only inside
    // a GUI application), then hicolor, then /usr/share/pixmaps; of one theme, the smallest size at least
    // as large as asked comes first, then scalable images, then the largest smaller one. Drawing needs no
    // GUI application; SVG icons need Qt's SVG image plugin and are passed over without it.
    static std::optional<std::vector<std::uint8_t>> renderIcon(const std::string& icon, int pixels);

private:
    struct ParsedFile {
        std::filesystem::file_time_type modified;
        std::uintmax_t size = 0;
        // None: not a desktop entry at all (it then hides nothing in later folders).
        std::optional<DesktopEntry> entry;
        bool installed = false;
    };

    // Walks the folders again when they are others than last time or the monitor saw a change.
    void refresh();
    void rescan(const std::vector<std::filesystem::path>& dataDirectories);

    std::optional<std::string> language_;
    std::map<std::filesystem::path, ParsedFile> files_;
    std::vector<DesktopEntry> installed_;
    // Positions in installed_, by id and by the file's normalised path.
    std::unordered_map<std::string, std::size_t> byId_;
    std::map<std::filesystem::path, std::size_t> byPath_;
    std::optional<std::vector<std::filesystem::path>> scanned_;
    // What dataDirectories() reads, and its values when scanned_ was worked out.
    static constexpr std::array<const char*, 3> folderVariables = {"XDG_DATA_HOME", "HOME", "XDG_DATA_DIRS"};
    std::array<std::string, 3> variables_;
    FolderChangeMonitor monitor_;
    std::uint64_t revision_ = 0;
};

}  // namespace kovrel
