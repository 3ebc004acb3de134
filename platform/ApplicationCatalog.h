#pragma once

// The applications installed on this computer, found by bundle id.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kovrel {

struct InstalledApplication {
    // The name the desktop shows for the application.
    std::string displayName;
    // The application's icon drawn into a square of the requested size, 8 bits per sample with alpha,
    // as PNG bytes; none when it could not be drawn.
    std::optional<std::vector<std::uint8_t>> iconPng;

    friend bool operator==(const InstalledApplication&, const InstalledApplication&) = default;
};

// What the entry of one installed application says, as far as finding it, naming it and tying a running
// program back to it goes.
struct DesktopEntry {
    // The bundle id.
    std::string id;
    // The file the entry was read from; empty where entries are not files.
    std::filesystem::path path;
    // Localized for the catalogue's language where the entry has a translation.
    std::string name;
    // An absolute file path or an icon-theme name; empty when the entry names none.
    std::string icon;
    // The window class its windows announce; may be empty.
    std::string startupWmClass;
    // The file name of the program it starts; may be empty.
    std::string execName;
    // The file name of the program whose presence the entry checks for (TryExec); may be empty.
    std::string tryExecName;
    // The freedesktop categories the entry lists, such as "TerminalEmulator".
    std::vector<std::string> categories;

    friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

class ApplicationCatalog {
public:
    virtual ~ApplicationCatalog() = default;

    // The installed application whose bundle id is exactly this text (no case folding), with its icon
    // drawn at iconPixels by iconPixels; none when no installed application has that bundle id.
    // Looking up and drawing may be slow: callers cache.
    virtual std::optional<InstalledApplication> find(const std::string& bundleId, int iconPixels) = 0;

    // Every installed application, in the catalogue's order of precedence. Valid until the next call.
    virtual const std::vector<DesktopEntry>& installedApplications() = 0;
    // The installed application whose entry was read from this file.
    virtual std::optional<DesktopEntry> entryAtPath(const std::filesystem::path& path) = 0;
    // Changes whenever the installed applications (any field of their entries) change: what was learnt
    // from the entries holds while it stays the same.
    virtual std::uint64_t revision() = 0;
};

}  // namespace kovrel
