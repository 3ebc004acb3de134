/*
 * Tests XdgAutostartLoginItems against real files in a temporary folder through PosixFileSystem.
 * Each test builds the object with make(), which points the user configuration home and one system
 * folder into that temporary folder, so the real session's autostart entries are never touched.
 * Registering must write a desktop entry under the user autostart folder, and unregistering must
 * remove it. The entry's Exec line, read back by parseExec the way a launcher would, must yield
 * the executable path as exactly one argument. State is read from the entries on disk, so the
 * tests set up files by hand and check how state() reads them, including a system entry that only
 * a user entry can hide.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/PosixFileSystem.h"
#include "platform/linux/XdgAutostartLoginItems.h"

namespace kovrel {
namespace {

using State = LoginItems::State;
namespace fs = std::filesystem;

// Reads the Exec value back as a desktop launcher does: first the string value's escapes, then the
// command line's quoting, then the field-code escape. Returns the arguments.
std::vector<std::string> parseExec(const std::string& value) {
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            unescaped += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
        } else {
            unescaped += value[i];
        }
    }
    // Second pass splits on spaces outside double quotes. Inside quotes, a backslash takes the
    // next character literally, and the closing quote ends the quoting but not the argument.
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false;
    // any records that the current argument has begun, so an empty quoted pair "" still counts as
    // an argument, while runs of spaces produce none.
    bool any = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (quoted) {
            if (c == '\\' && i + 1 < unescaped.size()) {
                current += unescaped[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ' ') {
            if (any) arguments.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) arguments.push_back(current);
    // Last pass turns each %% into a single %, so "100%%" reads back as "100%"; a lone % is kept.
    for (auto& argument : arguments) {
        std::string out;
        for (std::size_t i = 0; i < argument.size(); ++i) {
            out += argument[i];
            if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%') ++i;
        }
        argument = out;
    }
    return arguments;
}

// Returns the text after "Exec=" on the first line that starts with it. Returns an empty string
// when no line matches or the file cannot be opened.
std::string execValue(const fs::path& entry) {
    std::ifstream in(entry);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Exec=", 0) == 0) return line.substr(5);
    }
    return {};
}

class XdgAutostartLoginItemsTest : public ::testing::Test {
protected:
    // The default is a plain path. The first test also passes one with spaces, quotes, $,
    // backticks, % and a backslash, so every escaping layer of the Exec line is exercised.
    XdgAutostartLoginItems make(const fs::path& executable = "/opt/kovrel/bin/kovrel-agent") {
        return XdgAutostartLoginItems(files, configHome, {systemDir}, "app.kovrel.Agent", executable);
    }

    // Members initialise in declaration order, so temporary must come first: root reads its path,
    // and configHome and systemDir are built from root.
    QTemporaryDir temporary;
    fs::path root{temporary.path().toStdString()};
    fs::path configHome = root / "config";
    fs::path systemDir = root / "etc-xdg";
    PosixFileSystem files;
};

TEST_F(XdgAutostartLoginItemsTest, RegisterWritesAnEntryWhoseExecSurvivesAwkwardPaths) {
    // Both paths share one entry file, so each iteration must end unregistered, or the next one's
    // first check of notRegistered would fail.
    for (const std::string& path : {std::string("/opt/kovrel/bin/kovrel-agent"),
                                    std::string("/home/a b/My \"Apps\"/k$HOME`x`/100%/back\\slash/agent")}) {
        SCOPED_TRACE(path);
        auto items = make(path);
        EXPECT_EQ(items.state(), State::notRegistered);

        ASSERT_EQ(items.registerItem(), std::nullopt);

        const fs::path entry = configHome / "autostart" / "app.kovrel.Agent.desktop";
        EXPECT_EQ(items.userEntryPath(), entry);
        // Comparing against a one-element vector checks that quoting keeps the spaces of the
        // second path inside a single argument.
        EXPECT_EQ(parseExec(execValue(entry)), std::vector<std::string>{path});
        EXPECT_EQ(items.state(), State::enabled);

        ASSERT_EQ(items.unregisterItem(), std::nullopt);
        EXPECT_FALSE(fs::exists(entry));
        EXPECT_EQ(items.state(), State::notRegistered);
    }
}

TEST_F(XdgAutostartLoginItemsTest, EntriesSwitchedOffOrHiddenDoNotCount) {
    auto items = make();
    fs::create_directories(configHome / "autostart");
    // The same file is rewritten for each line, so each switch-off key is tested on its own rather
    // than together.
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        std::ofstream(items.userEntryPath()) << "[Desktop Entry]\nType=Application\nExec=kovrel\n"
                                             << line << "\n";
        EXPECT_EQ(items.state(), State::notRegistered) << line;
    }
}

TEST_F(XdgAutostartLoginItemsTest, ASystemEntryIsHiddenByAUserEntryOnUnregister) {
    fs::create_directories(systemDir / "autostart");
    std::ofstream(systemDir / "autostart" / "app.kovrel.Agent.desktop")
        << "[Desktop Entry]\nType=Application\nExec=k\n";
    auto items = make();
    EXPECT_EQ(items.state(), State::enabled);

    // The system entry cannot be deleted from here, so unregistering must leave it in place and
    // still make state() read notRegistered.
    ASSERT_EQ(items.unregisterItem(), std::nullopt);
    EXPECT_EQ(items.state(), State::notRegistered);
    EXPECT_TRUE(fs::exists(systemDir / "autostart" / "app.kovrel.Agent.desktop"));

    // Registering again must override the hiding entry written by the unregister above.
    ASSERT_EQ(items.registerItem(), std::nullopt);
    EXPECT_EQ(items.state(), State::enabled);
}

TEST_F(XdgAutostartLoginItemsTest, AnUnwritableFolderIsAFailureWithADescription) {
    // A file where the configuration folder should be: no folder can be made in it, even as root.
    std::ofstream(root / "config") << "not a folder";
    auto items = make();

    // registerItem returns std::nullopt on success and a description on failure.
    const auto failure = items.registerItem();

    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->empty());
    EXPECT_EQ(items.state(), State::notRegistered);
}

}  // namespace
}  // namespace kovrel
