// The desktop's default applications through GIO, against temporary XDG folders (GIO reads them once per
// process, and every test runs in a process of its own), and Debian's alternatives in a temporary folder.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/linux/GioDefaultApplications.h"
#include "tests/support/DesktopEntryFiles.h"
#include "tests/support/ScopedEnv.h"

namespace kovrel {

// gtest uses this to print a ProgramFile in failures: each path in the chain followed by an arrow,
// then the script text, or "program" when there is no script.
void PrintTo(const ProgramFile& program, std::ostream* out) {
    for (const auto& path : program.chain) *out << path << " -> ";
    *out << (program.script ? "script " + *program.script : std::string("program"));
}

namespace {

namespace fs = std::filesystem;

// Each ScopedEnv points an XDG variable at a folder under the temporary root. They are declared
// after `root`, so they are built after the path they use is set.
class GioDefaultApplicationsTest : public ::testing::Test {
protected:
    GioDefaultApplicationsTest()
        : root(temporary.path().toStdString()),
          dataHome("XDG_DATA_HOME", (root / "data").string()),
          dataDirs("XDG_DATA_DIRS", (root / "system").string()),
          configHome("XDG_CONFIG_HOME", (root / "config").string()),
          configDirs("XDG_CONFIG_DIRS", (root / "system-config").string()),
          desktop("XDG_CURRENT_DESKTOP", std::nullopt),
          schemas("GSETTINGS_SCHEMA_DIR", std::nullopt) {}

    // Writes a desktop entry named `file` into the user data folder's applications directory, with
    // `extra` added to what desktopEntry builds.
    void entry(const std::string& file, const std::string& extra) {
        writeFile(root / "data" / "applications" / file, desktopEntry(file, extra));
    }

    QTemporaryDir temporary;
    fs::path root;
    ScopedEnv dataHome, dataDirs, configHome, configDirs, desktop, schemas;
};

// Both browsers claim https, and mimeapps.list in the config home decides which one is the
// default. The id comes back without `.desktop`, and a role with no default gives nullopt.
TEST_F(GioDefaultApplicationsTest, MimeDefaultsNameInstalledEntries) {
    entry("org.example.Browser.desktop", "Exec=true %u\nMimeType=x-scheme-handler/https;\n");
    entry("org.example.OtherBrowser.desktop", "Exec=true %u\nMimeType=x-scheme-handler/https;\n");
    entry("org.example.Editor.desktop", "Exec=true %f\nMimeType=text/plain;\n");
    writeFile(root / "config" / "mimeapps.list",
              "[Default Applications]\nx-scheme-handler/https=org.example.OtherBrowser.desktop\n"
              "text/plain=org.example.Editor.desktop\n");

    // The alternatives folder is never created here, so nothing comes from it.
    GioDefaultApplications defaults(root / "alternatives");
    EXPECT_EQ(defaults.defaultApplication(DefaultApplicationRole::webBrowser), "org.example.OtherBrowser");
    EXPECT_EQ(defaults.defaultApplication(DefaultApplicationRole::textEditor), "org.example.Editor");
    EXPECT_EQ(defaults.defaultApplication(DefaultApplicationRole::fileManager), std::nullopt);
    EXPECT_EQ(defaults.defaultApplication(DefaultApplicationRole::terminal), std::nullopt);
}

// programs follows each link to the final file and records every path on the way. A file that
// starts with `#!` yields its text as the script.
TEST_F(GioDefaultApplicationsTest, AlternativesLeadThroughTheirLinksToAProgramAndAScriptsText) {
    const fs::path alternatives = root / "alternatives";
    const fs::path bin = root / "bin";
    fs::create_directories(alternatives);
    writeFile(bin / "lxterm", "#!/bin/sh\nexec xterm \"$@\"\n");
    // This file starts with an ELF header and has `#!` only later, so it yields no script: only
    // the start of the file counts.
    writeFile(root / "lib" / "browser", std::string("\x7f"
                                                    "ELF",
                                                    4) +
                                            "#!not a script");
    // An absolute link to a relative one.
    fs::create_symlink(bin / "lxterm", alternatives / "x-terminal-emulator");
    // A relative link is resolved against the link's own folder, `bin`, so it leads to
    // `root/lib/browser`.
    fs::create_symlink("../lib/browser", bin / "browser");
    fs::create_symlink(bin / "browser", alternatives / "x-www-browser");

    GioDefaultApplications defaults(alternatives);
    const auto terminals = defaults.programs(DefaultApplicationRole::terminal);
    ASSERT_FALSE(terminals.empty());
    EXPECT_EQ(terminals.front(), (ProgramFile{{alternatives / "x-terminal-emulator", bin / "lxterm"},
                                              "#!/bin/sh\nexec xterm \"$@\"\n"}));
    EXPECT_EQ(
        defaults.programs(DefaultApplicationRole::webBrowser),
        (std::vector<ProgramFile>{
            {{alternatives / "x-www-browser", bin / "browser", root / "lib" / "browser"}, std::nullopt}}));
    EXPECT_TRUE(defaults.programs(DefaultApplicationRole::fileManager).empty());
}

// A missing path, a dangling link, a loop of two links and a link to a folder all give nullopt,
// because none of them ends at a file.
TEST_F(GioDefaultApplicationsTest, PathsThatLeadToNoFileNameNoProgram) {
    fs::create_symlink(root / "missing", root / "dangling");
    fs::create_symlink(root / "loop-b", root / "loop-a");
    fs::create_symlink(root / "loop-a", root / "loop-b");
    fs::create_directories(root / "folder");
    fs::create_symlink(root / "folder", root / "to-folder");

    for (const char* path : {"no-such-link", "dangling", "loop-a", "to-folder"}) {
        EXPECT_EQ(GioDefaultApplications::programFile(root / path), std::nullopt) << path;
    }
    // Nothing set at all.
    EXPECT_TRUE(GioDefaultApplications(root / "none").programs(DefaultApplicationRole::webBrowser).empty());
}

}  // namespace
}  // namespace kovrel
