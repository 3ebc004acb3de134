// The application picker's answer for files chosen in the panel, against the desktop-entry catalogue on
// temporary XDG data folders: only an entry the catalogue would start by its id gives that id.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Agent/UI/AppPickerService.h"
#include "platform/linux/XdgApplicationCatalog.h"
#include "platform/sim/SimApplicationFileChooser.h"
#include "tests/support/DesktopEntryFiles.h"
#include "tests/support/ScopedEnv.h"

namespace kovrel {
namespace {

namespace fs = std::filesystem;

// Adds an Exec line, plus any extra keys, to the entry text that desktopEntry builds for the name.
std::string application(const std::string& name, const std::string& extra = "") {
    return desktopEntry(name, "Exec=true " + name + "\n" + extra);
}

TEST(AppPickerServiceTest, GivesTheIdOnlyOfEntriesTheCatalogueCanStart) {
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const fs::path root = temporary.path().toStdString();
    const fs::path dataHome = root / "home" / "share";
    const fs::path first = root / "first";
    const fs::path second = root / "second";
    // HOME and the XDG variables are overridden only for this test, so the catalogue reads just
    // the temporary folders: dataHome is the user's folder, and first and second are the system
    // folders, searched in that order.
    ScopedEnv homeEnv("HOME", (root / "home").string());
    ScopedEnv dataHomeEnv("XDG_DATA_HOME", dataHome.string());
    ScopedEnv dataDirsEnv("XDG_DATA_DIRS", first.string() + ":" + second.string());

    writeFile(first / "applications" / "editor.desktop", application("Editor"));
    writeFile(first / "applications" / "kde" / "viewer.desktop", application("Viewer"));
    // Same file name as in first, so first's entry shadows this one.
    writeFile(second / "applications" / "editor.desktop", application("Shadowed editor"));
    writeFile(second / "applications" / "player.desktop", application("Player"));
    // Hidden=true in the user's own folder hides the player.desktop found in second.
    writeFile(dataHome / "applications" / "player.desktop", application("Player", "Hidden=true\n"));
    // A Link-type entry, and text with no entry group, are both found by file name but are not
    // applications.
    writeFile(first / "applications" / "site.desktop",
              "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.invalid/\n");
    writeFile(first / "applications" / "broken.desktop", "not a desktop entry\n");
    // A valid application, but outside every applications folder.
    writeFile(root / "elsewhere" / "tool.desktop", application("Tool"));

    XdgApplicationCatalog catalog;
    SimApplicationFileChooser panel;
    AppPickerService picker(panel, catalog);

    struct Case {
        const char* name;
        std::optional<fs::path> chosen;
        std::optional<std::string> id;
    };
    // A ".." in the chosen path is resolved before the id is worked out, so kde/../editor.desktop
    // gives first's editor. Any path that is missing, hidden, a folder, or not an application
    // gives no id.
    const std::vector<Case> cases{
        {"an application in a data folder", first / "applications" / "editor.desktop", "editor"},
        {"in a subfolder: the path names the id", first / "applications" / "kde" / "viewer.desktop",
         "kde-viewer"},
        {"the path as the panel may spell it", first / "applications" / "kde" / ".." / "editor.desktop",
         "editor"},
        {"the panel was cancelled", std::nullopt, std::nullopt},
        {"outside the applications folders", root / "elsewhere" / "tool.desktop", std::nullopt},
        {"hidden by the user's own entry", second / "applications" / "player.desktop", std::nullopt},
        {"the hiding entry itself", dataHome / "applications" / "player.desktop", std::nullopt},
        // The id starts the entry that shadows it, as it would had the user chosen that one.
        {"shadowed by an earlier folder", second / "applications" / "editor.desktop", "editor"},
        {"a link, not an application", first / "applications" / "site.desktop", std::nullopt},
        {"not a desktop entry", first / "applications" / "broken.desktop", std::nullopt},
        {"no such file", first / "applications" / "missing.desktop", std::nullopt},
        {"a folder", first / "applications" / "kde", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel.answer = c.chosen;
        const int shownBefore = panel.shown;
        EXPECT_EQ(picker.pickApp(), c.id);
        // The panel is shown once per pick, even when it is cancelled or its answer is rejected.
        EXPECT_EQ(panel.shown, shownBefore + 1);
    }
    // The panel opens on the system's folders before the user's own.
    EXPECT_EQ(panel.offeredFolders, (std::vector<fs::path>{first / "applications", second / "applications",
                                                           dataHome / "applications"}));
}

TEST(AppPickerServiceTest, DesktopIdsFollowThePlaceBelowTheFirstFolderThatHoldsTheFile) {
    // The user's folder is listed first here, so a file is matched against it before the system
    // folder.
    const std::vector<fs::path> folders{"/home/u/.local/share/applications", "/usr/share/applications"};
    struct Case {
        fs::path file;
        std::optional<std::string> id;
    };
    // Worked example: /usr/share/applications/kde/sub/app.desktop is kde/sub/app.desktop below its
    // folder; slashes become dashes and the suffix is dropped, giving kde-sub-app. A bare
    // ".desktop", another suffix, the folder itself, a ".." escape, a folder name that merely
    // begins the same, and a relative path all give no id.
    const std::vector<Case> cases{
        {"/usr/share/applications/org.example.App.desktop", "org.example.App"},
        {"/usr/share/applications/kde/sub/app.desktop", "kde-sub-app"},
        {"/home/u/.local/share/applications/mine.desktop", "mine"},
        {"/usr/share/applications/readme.txt", std::nullopt},
        {"/usr/share/applications/.desktop", std::nullopt},
        {"/usr/share/applications", std::nullopt},
        {"/usr/share/applications/../app.desktop", std::nullopt},
        {"/usr/share/applicationsX/app.desktop", std::nullopt},
        {"relative/app.desktop", std::nullopt},
    };
    for (const auto& c : cases) {
        // desktopId is static and takes the folder list as an argument, so these paths need not
        // exist on disk.
        EXPECT_EQ(AppPickerService::desktopId(c.file, folders), c.id) << c.file;
    }
}

}  // namespace
}  // namespace kovrel
