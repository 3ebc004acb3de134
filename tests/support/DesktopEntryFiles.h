#pragma once

// Desktop entries and other files written into a test's temporary XDG folders.

#include <filesystem>
#include <string>

namespace kovrel {

// Writes the file, making its folders first; the content goes in byte for byte.
void writeFile(const std::filesystem::path& path, const std::string& content);

// An application entry with this name, followed by the extra lines (each ending in a newline).
std::string desktopEntry(const std::string& name, const std::string& extra = "");

}  // namespace kovrel
