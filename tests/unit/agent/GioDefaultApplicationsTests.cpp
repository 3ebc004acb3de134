// The desktop's default applications through GIO, against temporary XDG folders (GIO reads them once per
// process, and every test runs in a process of its own).

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/linux/GioDefaultApplications.h"
#include "tests/support/DesktopEntryFiles.h"
#include "tests/support/ScopedEnv.h"

namespace kovrel {
namespace {

namespace fs = std::filesystem;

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

    void program(const fs::path& path) {
        writeFile(path, "#!/bin/sh\n");
        fs::permissions(path, fs::perms::owner_all);
    }
    void entry(const std::string& file, const std::string& extra) {
        writeFile(root / "data" / "applications" / file, desktopEntry(file, extra));
    }

    QTemporaryDir temporary;
    fs::path root;
    ScopedEnv dataHome, dataDirs, configHome, configDirs, desktop, schemas;
};

TEST_F(GioDefaultApplicationsTest, MimeDefaultsAndTheTerminalAlternativeNameInstalledEntries) {
    const auto bin = root / "bin";
    for (const char* name : {"kovrel-term", "kovrel-term.wrapper", "kovrel-term-not"}) program(bin / name);
    entry("org.example.Browser.desktop", "Exec=true %u\nMimeType=x-scheme-handler/https;\n");
    entry("org.example.OtherBrowser.desktop", "Exec=true %u\nMimeType=x-scheme-handler/https;\n");
    entry("org.example.Editor.desktop", "Exec=true %f\nMimeType=text/plain;\n");
    // Both start the program the alternative points to (Debian's wrapper of it); the one menus show wins.
    entry("org.example.Term.desktop", "Exec=" + (bin / "kovrel-term").string() + " --login\n");
    entry("org.example.Aterm.desktop",
          "Exec=" + (bin / "kovrel-term.wrapper").string() + "\nNoDisplay=true\n");
    entry("org.example.Unrelated.desktop", "Exec=" + (bin / "kovrel-term-not").string() + "\n");
    writeFile(root / "config" / "mimeapps.list",
              "[Default Applications]\nx-scheme-handler/https=org.example.OtherBrowser.desktop\n"
              "text/plain=org.example.Editor.desktop\n");
    fs::create_symlink(bin / "kovrel-term.wrapper", root / "x-terminal-emulator");

    GioDefaultApplications defaults(root / "x-terminal-emulator");
    EXPECT_EQ(defaults.defaultApplication(DefaultApplicationRole::webBrowser), "org.example.OtherBrowser");
    EXPECT_EQ(defaults.defaultApplication(DefaultApplicationRole::textEditor), "org.example.Editor");
    EXPECT_EQ(defaults.defaultApplication(DefaultApplicationRole::fileManager), std::nullopt);
    EXPECT_EQ(defaults.defaultApplication(DefaultApplicationRole::terminal), "org.example.Term");
}

TEST_F(GioDefaultApplicationsTest, NoTerminalWithoutAnEntryForTheAlternativesProgram) {
    program(root / "bin" / "kovrel-term");
    program(root / "bin" / "other-term");
    entry("org.example.Term.desktop", "Exec=" + (root / "bin" / "kovrel-term").string() + "\n");
    fs::create_symlink(root / "bin" / "other-term", root / "x-terminal-emulator");
    fs::create_symlink(root / "bin" / "missing", root / "dangling");

    for (const char* link : {"x-terminal-emulator", "dangling", "no-such-link"}) {
        GioDefaultApplications defaults(root / link);
        EXPECT_EQ(defaults.defaultApplication(DefaultApplicationRole::terminal), std::nullopt) << link;
    }
}

}  // namespace
}  // namespace kovrel
