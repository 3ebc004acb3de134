// The desktop's default applications through GIO, against temporary XDG folders (GIO reads them once per
// process, and every test runs in a process of its own).

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/linux/GioDefaultApplications.h"

namespace kovrel {
namespace {

namespace fs = std::filesystem;

class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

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

    void write(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }
    void program(const fs::path& path) {
        write(path, "#!/bin/sh\n");
        fs::permissions(path, fs::perms::owner_all);
    }
    void entry(const std::string& file, const std::string& extra) {
        write(root / "data" / "applications" / file,
              "[Desktop Entry]\nType=Application\nName=" + file + "\n" + extra);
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
    write(root / "config" / "mimeapps.list",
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
