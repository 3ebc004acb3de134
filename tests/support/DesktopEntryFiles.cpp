/*
 * Writes test files into place and builds the minimal application desktop entry text that tests
 * extend with extra lines.
 */
#include "tests/support/DesktopEntryFiles.h"

#include <fstream>

namespace kovrel {

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string desktopEntry(const std::string& name, const std::string& extra) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\n" + extra;
}

}  // namespace kovrel
