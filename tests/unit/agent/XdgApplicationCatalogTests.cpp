// The desktop-entry catalogue against temporary XDG data folders: ids, which folder wins, what counts as
// installed, names by language, and icons drawn to PNG.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/XdgApplicationCatalog.h"
#include "tests/support/DesktopEntryFiles.h"
#include "tests/support/ScopedEnv.h"

namespace kovrel {
namespace {

namespace fs = std::filesystem;

class XdgApplicationCatalogTest : public ::testing::Test {
protected:
    // Every test gets a fresh temporary root, with HOME and both XDG variables pointing into it.
    // temporary is declared before root, so its path exists when root is taken from it. The
    // relative entry between first and second is dropped, as the next test shows.
    XdgApplicationCatalogTest()
        : root(temporary.path().toStdString()),
          home(root / "home"),
          first(root / "first"),
          second(root / "second"),
          homeEnv("HOME", home.string()),
          dataHomeEnv("XDG_DATA_HOME", (home / ".local" / "share").string()),
          dataDirsEnv("XDG_DATA_DIRS", first.string() + ":relative/ignored:" + second.string()),
          // GLib reads it before the locale variables; empty, it is not used.
          languageEnv("LANGUAGE", "") {}

    fs::path dataHome() const { return home / ".local" / "share"; }

    static void writeEntry(const fs::path& data, const std::string& relative, const std::string& body) {
        writeFile(data / "applications" / relative, body);
    }
    // Exec=true names a program that can be found, so the entry counts as installed unless extra
    // hides it or adds a failing TryExec.
    static std::string app(const std::string& name, const std::string& extra = "") {
        return desktopEntry(name, "Exec=true\n" + extra);
    }
    static void writeImage(const fs::path& path, int width, int height, QColor colour) {
        fs::create_directories(path.parent_path());
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(colour);
        // An ASSERT inside a helper only leaves the helper; the calling test keeps running and its
        // later checks fail instead.
        ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    }
    static QImage decode(const std::vector<std::uint8_t>& png) {
        QImage image;
        // Bytes that do not decode leave a null image, which the callers check with isNull or
        // through its size.
        image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
        return image;
    }

    QTemporaryDir temporary;
    fs::path root, home, first, second;
    ScopedEnv homeEnv, dataHomeEnv, dataDirsEnv, languageEnv;
};

TEST_F(XdgApplicationCatalogTest, DataDirectoriesFollowTheEnvironmentAndItsDefaults) {
    EXPECT_EQ(XdgApplicationCatalog::dataDirectories(), (std::vector<fs::path>{dataHome(), first, second}));

    // A relative XDG_DATA_HOME is ignored in favour of HOME/.local/share, and an empty
    // XDG_DATA_DIRS falls back to /usr/local/share/ and /usr/share/.
    ScopedEnv relativeHome("XDG_DATA_HOME", "relative");
    ScopedEnv emptyDirs("XDG_DATA_DIRS", "");
    EXPECT_EQ(XdgApplicationCatalog::dataDirectories(),
              (std::vector<fs::path>{dataHome(), "/usr/local/share/", "/usr/share/"}));
}

TEST_F(XdgApplicationCatalogTest, FindsByDesktopFileIdIncludingSubfolders) {
    writeEntry(dataHome(), "org.example.Foo.desktop", app("Foo"));
    writeEntry(second, "kde/bar.desktop", app("Bar"));
    XdgApplicationCatalog catalog("C");

    auto foo = catalog.find("org.example.Foo", 120);
    ASSERT_TRUE(foo);
    EXPECT_EQ(foo->displayName, "Foo");
    EXPECT_FALSE(foo->iconPng);  // the entry names no icon

    auto bar = catalog.find("kde-bar", 120);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->displayName, "Bar");

    EXPECT_FALSE(catalog.find("bar", 120));
    // Only the exact dashed id matches: not the bare file name, not the path form, not another
    // case, not the suffix, not the empty string.
    EXPECT_FALSE(catalog.find("kde/bar", 120));
    EXPECT_FALSE(catalog.find("org.example.foo", 120));  // no case folding
    EXPECT_FALSE(catalog.find("org.example.Foo.desktop", 120));
    EXPECT_FALSE(catalog.find("", 120));
}

TEST_F(XdgApplicationCatalogTest, IdsThatCouldNameAnotherFileFindNothing) {
    // What such ids would reach if they became file names.
    writeEntry(first, ".hidden.desktop", app("Dot"));
    writeEntry(first, "sub/inner.desktop", app("Inner"));
    writeFile(first / "outside.desktop", app("Outside"));
    writeFile(root / "passwd.desktop", app("Far away"));
    XdgApplicationCatalog catalog("C");

    EXPECT_EQ(catalog.find("sub-inner", 16)->displayName, "Inner");
    // Every one of these is refused by isAcceptableId, and find and entry both return nothing. The
    // string built with length 11 keeps its NUL byte and the trailing x, so a check that stops at
    // the NUL would see sub-inner.
    for (const std::string& id : {std::string(".hidden"), std::string("sub/inner"), std::string("../outside"),
                                  std::string("../../passwd"), (root / "passwd").string(),
                                  std::string("sub-inner\0x", 11), std::string(".")}) {
        EXPECT_FALSE(catalog.find(id, 16)) << id;
        EXPECT_FALSE(catalog.entry(id)) << id;
        EXPECT_FALSE(XdgApplicationCatalog::isAcceptableId(id)) << id;
    }
    // A file whose name starts with a dot is never listed, even though it lies in a searched
    // folder.
    for (const auto& entry : catalog.installedApplications()) EXPECT_NE(entry.id.front(), '.') << entry.id;
}

// Folders rank as XDG_DATA_HOME first, then the XDG_DATA_DIRS entries in their given order.
TEST_F(XdgApplicationCatalogTest, TheFirstFolderHoldingAnIdWins) {
    writeEntry(dataHome(), "org.example.Dup.desktop", app("From home"));
    writeEntry(first, "org.example.Dup.desktop", app("From first"));
    writeEntry(first, "org.example.Two.desktop", app("Two from first"));
    writeEntry(second, "org.example.Two.desktop", app("Two from second"));
    // A subfolder file and a plain file with the same id: the earlier folder still wins.
    writeEntry(first, "org-example-Sub.desktop", app("Plain in first"));
    // Both files give the id org-example-Sub; the plain file in first wins over the nested one in
    // second.
    writeEntry(second, "org/example-Sub.desktop", app("Nested in second"));
    // An entry the user hid in their own folder removes the system's one.
    writeEntry(dataHome(), "org.example.Removed.desktop", app("Removed", "Hidden=true\n"));
    writeEntry(second, "org.example.Removed.desktop", app("Still here"));
    // A file that is no desktop entry at all hides nothing.
    writeEntry(dataHome(), "org.example.Junk.desktop", "this is not a desktop entry\n");
    writeEntry(first, "org.example.Junk.desktop", app("Real one"));
    XdgApplicationCatalog catalog("C");

    EXPECT_EQ(catalog.find("org.example.Dup", 16)->displayName, "From home");
    EXPECT_EQ(catalog.find("org.example.Two", 16)->displayName, "Two from first");
    EXPECT_EQ(catalog.find("org-example-Sub", 16)->displayName, "Plain in first");
    // Hidden=true in the home folder hides the entry in second, and the hiding entry is not listed
    // either.
    EXPECT_FALSE(catalog.find("org.example.Removed", 16));
    // A file that does not parse as an entry counts as absent, so first's entry for the same id is
    // used.
    EXPECT_EQ(catalog.find("org.example.Junk", 16)->displayName, "Real one");

    std::vector<std::string> ids;
    for (const auto& entry : catalog.installedApplications()) ids.push_back(entry.id);
    // Listed in order of display name (From home, Plain in first, Real one, Two from first), not
    // of id; the removed entry is missing.
    EXPECT_EQ(ids, (std::vector<std::string>{"org.example.Dup", "org-example-Sub", "org.example.Junk",
                                             "org.example.Two"}));
}

TEST_F(XdgApplicationCatalogTest, OnlyReadableApplicationEntriesAreInstalled) {
    struct Case {
        const char* id;
        std::string content;
        std::optional<std::string> name;
    };
    const std::vector<Case> cases = {
        {"plain", app("Plain"), "Plain"},
        {"nodisplay", app("Helper", "NoDisplay=true\n"), "Helper"},
        {"crlf-and-spaces", "# comment\r\n[Desktop Entry]\r\nType = Application\r\nName =  Spaced\\sOut\r\n",
         "Spaced Out"},
        {"later-group-ignored", app("Main", "[Desktop Action new]\nName=Action\n"), "Main"},
        {"hidden", app("Hidden", "Hidden=true\n"), std::nullopt},
        {"link", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n", std::nullopt},
        {"no-type", "[Desktop Entry]\nName=Typeless\n", std::nullopt},
        {"no-name", "[Desktop Entry]\nType=Application\nExec=true\n", std::nullopt},
        {"try-exec-missing", app("Try", "TryExec=kovrel-no-such-program\n"), std::nullopt},
        {"exec-missing", "[Desktop Entry]\nType=Application\nName=Gone\nExec=/nonexistent/kovrel-gone %U\n",
         std::nullopt},
        {"other-group", "[Something Else]\nType=Application\nName=Other\n", std::nullopt},
        {"keys-before-group", "Type=Application\nName=Loose\n", std::nullopt},
        {"unterminated-group", "[Desktop Entry\nType=Application\nName=Broken\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"binary", std::string("\0\xff\xfe[\n=\n\0\0", 10), std::nullopt},
        {"too-large", app("Large", std::string(2 * 1024 * 1024, '#')), std::nullopt},
    };
    for (const auto& c : cases) writeEntry(first, std::string(c.id) + ".desktop", c.content);
    // Not desktop files by name.
    writeFile(first / "applications" / "readme.txt", app("Text"));
    writeFile(first / "applications" / "mimeinfo.cache", "[MIME Cache]\n");
    // A folder named like a desktop file.
    fs::create_directories(first / "applications" / "folder.desktop");
    XdgApplicationCatalog catalog("C");

    for (const auto& c : cases) {
        auto found = catalog.find(c.id, 16);
        // Optional names are compared, so both a wrongly refused entry and a wrongly accepted one
        // show up, tagged with their id.
        EXPECT_EQ(found ? std::optional<std::string>(found->displayName) : std::nullopt, c.name) << c.id;
    }
    // readme.txt lacks the .desktop suffix, and folder.desktop is a directory, so neither becomes
    // an entry.
    EXPECT_FALSE(catalog.find("readme", 16));
    EXPECT_FALSE(catalog.find("folder", 16));
}

TEST_F(XdgApplicationCatalogTest, NameFollowsTheLanguage) {
    writeEntry(
        first, "full.desktop",
        app("Plain", "Name[de]=Deutsch\nName[de_AT]=Austria\nName[de_AT@euro]=Euro\nName[sr@latin]=Latin\n"));
    writeEntry(first, "empty-translation.desktop", app("Plain", "Name[de]=\n"));
    struct Case {
        const char* language;
        const char* id;
        const char* name;
    };
    // The encoding is dropped and keys are tried as lang_COUNTRY@MODIFIER, lang_COUNTRY,
    // lang@MODIFIER, then lang. For example sr_RS@latin finds no sr_RS@latin or sr_RS key, then
    // matches Name[sr@latin]. de_CH falls back to Name[de], and fr_FR to the plain Name.
    for (const auto& c : std::vector<Case>{{"de_AT.UTF-8@euro", "full", "Euro"},
                                           {"de_AT.UTF-8", "full", "Austria"},
                                           {"de_CH.UTF-8", "full", "Deutsch"},
                                           {"de", "full", "Deutsch"},
                                           {"sr_RS@latin", "full", "Latin"},
                                           {"fr_FR.UTF-8", "full", "Plain"},
                                           {"C", "full", "Plain"},
                                           {"de_DE", "empty-translation", "Plain"}}) {
        XdgApplicationCatalog catalog(std::string(c.language));
        EXPECT_EQ(catalog.find(c.id, 16)->displayName, c.name) << c.language;
    }

    // With no language given, the environment decides: the empty LC_ALL is skipped, and
    // LC_MESSAGES wins over LANG. LANGUAGE was made empty by the fixture.
    ScopedEnv lcAll("LC_ALL", "");
    ScopedEnv lcMessages("LC_MESSAGES", "de_AT.UTF-8");
    ScopedEnv lang("LANG", "fr_FR.UTF-8");
    EXPECT_EQ(XdgApplicationCatalog().find("full", 16)->displayName, "Austria");
}

TEST_F(XdgApplicationCatalogTest, EntriesReadExecTryExecCategoriesAndWindowClass) {
    // execName is the base name of the program Exec runs: env, its NAME=value assignments and its
    // -u option with its argument are skipped, leaving /usr/bin/alpha, so alpha.
    writeEntry(first, "a.desktop",
               "[Desktop Entry]\nType=Application\nName=A\nExec=env FOO=1 -u BAR /usr/bin/alpha --new %U\n"
               "TryExec=/bin/sh\nCategories=Network;WebBrowser;\nStartupWMClass=Alpha\n");
    const auto beta = root / "My App" / "beta";
    writeFile(beta, "#!/bin/sh\n");
    // Making the script executable lets the quoted path with a space count as an installed
    // program.
    fs::permissions(beta, fs::perms::owner_all);
    writeEntry(first, "b.desktop",
               "[Desktop Entry]\nType=Application\nName=B\nExec=\"" + beta.string() + "\" %F\n");
    writeEntry(first, "c.desktop", "[Desktop Entry]\nType=Application\nName=C\n");
    XdgApplicationCatalog catalog("C");

    EXPECT_EQ(catalog.entry("a")->execName, "alpha");
    EXPECT_EQ(catalog.entry("a")->startupWmClass, "Alpha");
    EXPECT_EQ(catalog.entry("a")->tryExecName, "sh");
    EXPECT_EQ(catalog.entry("a")->categories, (std::vector<std::string>{"Network", "WebBrowser"}));
    // An entry without Exec or TryExec is still returned by entry, with empty names and no
    // categories.
    EXPECT_EQ(catalog.entry("c")->tryExecName, "");
    EXPECT_TRUE(catalog.entry("c")->categories.empty());
    EXPECT_EQ(catalog.entry("b")->execName, "beta");
    EXPECT_EQ(catalog.entry("c")->execName, "");
    // entryAtPath maps a file back to the id it would have, and a path with no file gives nothing.
    EXPECT_EQ(catalog.entryAtPath(first / "applications" / "b.desktop")->id, "b");
    EXPECT_FALSE(catalog.entryAtPath(first / "applications" / "missing.desktop"));
}

// The first lookup reads the folders while late does not exist, so adding, rewriting and removing
// it all happen after that reading.
TEST_F(XdgApplicationCatalogTest, SeesEntriesAddedChangedAndRemovedAfterTheFirstLookup) {
    XdgApplicationCatalog catalog("C");
    EXPECT_FALSE(catalog.find("late", 16));

    writeEntry(first, "late.desktop", app("Late"));
    EXPECT_EQ(catalog.find("late", 16)->displayName, "Late");

    // A different size tells of the change even within the file system's time resolution.
    writeEntry(first, "late.desktop", app("Later name"));
    EXPECT_EQ(catalog.find("late", 16)->displayName, "Later name");

    fs::remove(first / "applications" / "late.desktop");
    EXPECT_FALSE(catalog.find("late", 16));
}

// Each change is made after the catalogue read the folders, and the next lookup must see it: the folders
// are watched, not walked at each lookup.
TEST_F(XdgApplicationCatalogTest, EveryKindOfChangeInTheFoldersIsSeenByTheNextLookup) {
    const fs::path applications = first / "applications";
    writeEntry(first, "kept.desktop", app("Kept"));
    writeEntry(first, "deep/a/b/nested.desktop", app("Nested"));
    writeFile(root / "outside" / "moved.desktop", app("Moved in"));
    writeEntry(root / "other", "other.desktop", app("Other"));
    XdgApplicationCatalog catalog("C");
    // Only kept and the nested entry are installed: moved.desktop sits outside applications, and
    // other is in a folder not in XDG_DATA_DIRS.
    ASSERT_EQ(catalog.installedApplications().size(), 2u);

    const auto name = [&](const std::string& id) {
        const auto entry = catalog.entry(id);
        return entry ? entry->name : std::string("(none)");
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        std::string id;
        std::string name;
    };
    // The steps run in order and each relies on what the earlier ones left, so one step cannot be
    // moved or dropped alone.
    const std::vector<Step> steps = {
        // The same size and, within the file system's time resolution, the same time: only a notice tells.
        {"rewritten in place", [&] { writeEntry(first, "kept.desktop", app("Kepy")); }, "kept", "Kepy"},
        {"written in a subfolder", [&] { writeEntry(first, "deep/a/b/nested.desktop", app("Nested again")); },
         "deep-a-b-nested", "Nested again"},
        {"a new subfolder", [&] { writeEntry(first, "fresh/one.desktop", app("Fresh")); }, "fresh-one",
         "Fresh"},
        {"an entry in the new subfolder", [&] { writeEntry(first, "fresh/two.desktop", app("Two")); },
         "fresh-two", "Two"},
        {"moved in from elsewhere",
         [&] { fs::rename(root / "outside" / "moved.desktop", applications / "moved.desktop"); }, "moved",
         "Moved in"},
        {"removed", [&] { fs::remove(applications / "kept.desktop"); }, "kept", "(none)"},
        {"its folder moved away", [&] { fs::rename(applications / "deep", root / "deep"); },
         "deep-a-b-nested", "(none)"},
        {"a folder that did not exist", [&] { writeEntry(second, "late.desktop", app("Late")); }, "late",
         "Late"},
        {"the user's own folder appears with an entry that hides another",
         [&] { writeEntry(dataHome(), "late.desktop", app("Late", "Hidden=true\n")); }, "late", "(none)"},
        {"the whole applications folder renamed", [&] { fs::rename(applications, first / "apps-old"); },
         "moved", "(none)"},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(name(step.id), step.name) << step.what;
    }

    // Other folders in the environment are read afresh, though nothing changed in them.
    ScopedEnv otherDirs("XDG_DATA_DIRS", (root / "other").string());
    EXPECT_EQ(name("other"), "Other");
}

TEST_F(XdgApplicationCatalogTest, LookupsAnswerFromWhatWasReadUntilTheFoldersChange) {
    writeEntry(first, "linked.desktop", app("Before"));
    // A second name for the file, outside the watched folders: writing through it changes the entry without
    // any notice on them.
    fs::create_hard_link(first / "applications" / "linked.desktop", root / "link.desktop");
    XdgApplicationCatalog catalog("C");
    ASSERT_EQ(catalog.entry("linked")->name, "Before");
    const auto revision = catalog.revision();

    { std::ofstream(root / "link.desktop", std::ios::binary | std::ios::in) << app("After!"); }
    // No notice came, so the stored entry is still given, even by path, and the revision stays the
    // same.
    EXPECT_EQ(catalog.entry("linked")->name, "Before");
    EXPECT_EQ(catalog.entryAtPath(first / "applications" / "linked.desktop")->name, "Before");
    EXPECT_EQ(catalog.revision(), revision);

    // A change in a watched folder, even of another file, has everything read again.
    writeEntry(first, "other.desktop", app("Other"));
    EXPECT_EQ(catalog.entry("linked")->name, "After!");
    EXPECT_NE(catalog.revision(), revision);

    // A change that leaves every entry as it was keeps the revision.
    const auto unchanged = catalog.revision();
    // A write to a non-entry file causes a new reading, but the revision moves only when the
    // entries differ.
    writeFile(first / "applications" / "notes.txt", "not an entry");
    EXPECT_EQ(catalog.revision(), unchanged);
}

TEST_F(XdgApplicationCatalogTest, DrawsTheThemeIconAtTheRequestedSizeWithAlpha) {
    // The smallest icon at least as large as asked is used: red at 32, blue at 128, green at 256.
    writeImage(dataHome() / "icons" / "hicolor" / "32x32" / "apps" / "foo.png", 32, 32, Qt::red);
    writeImage(first / "icons" / "hicolor" / "128x128" / "apps" / "foo.png", 128, 128, Qt::blue);
    writeImage(second / "icons" / "hicolor" / "256x256" / "apps" / "foo.png", 256, 256, Qt::green);
    writeEntry(first, "org.example.Foo.desktop", app("Foo", "Icon=foo\n"));
    // Wrongly written with the file extension; the theme name still finds it.
    writeEntry(first, "org.example.Ext.desktop", app("Ext", "Icon=foo.png\n"));
    XdgApplicationCatalog catalog("C");

    for (const char* id : {"org.example.Foo", "org.example.Ext"}) {
        auto found = catalog.find(id, 120);
        ASSERT_TRUE(found && found->iconPng) << id;
        const auto png = *found->iconPng;
        ASSERT_GE(png.size(), 8u);
        // The result starts with the PNG signature, so callers can pass the bytes on as PNG.
        EXPECT_EQ(std::string(png.begin(), png.begin() + 8), "\x89PNG\r\n\x1a\n");
        const QImage image = decode(png);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(120, 120));
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(image.pixelColor(60, 60), QColor(Qt::blue)) << id;
    }

    // Smaller than every icon: the smallest that is large enough, scaled down.
    const QImage small = decode(*catalog.find("org.example.Foo", 16)->iconPng);
    EXPECT_EQ(small.size(), QSize(16, 16));
    EXPECT_EQ(small.pixelColor(8, 8), QColor(Qt::red));
}

// A 40 by 20 image asked at 120 scales to 120 by 60 and is centred. It covers rows 30 to 89 of a
// transparent 120 square, so rows 5 and 114 stay clear while column 2 is filled.
TEST_F(XdgApplicationCatalogTest, DrawsAnIconFileKeepingItsAspectRatio) {
    const auto wide = root / "art" / "wide.png";
    writeImage(wide, 40, 20, Qt::red);
    writeEntry(first, "wide.desktop", app("Wide", "Icon=" + wide.string() + "\n"));
    XdgApplicationCatalog catalog("C");

    const QImage image = decode(*catalog.find("wide", 120)->iconPng);
    ASSERT_EQ(image.size(), QSize(120, 120));
    EXPECT_EQ(image.pixelColor(60, 60), QColor(Qt::red));
    // Centred 120 by 60: the bands above and below stay transparent.
    EXPECT_EQ(image.pixelColor(60, 5).alpha(), 0);
    EXPECT_EQ(image.pixelColor(60, 114).alpha(), 0);
    EXPECT_EQ(image.pixelColor(2, 60), QColor(Qt::red));
}

// Every icon failure below leaves the entry found with its name, just without iconPng.
TEST_F(XdgApplicationCatalogTest, AnIconThatCannotBeDrawnLeavesTheApplicationWithoutIcon) {
    writeFile(first / "icons" / "hicolor" / "48x48" / "apps" / "broken.png", "not a png at all");
    writeFile(root / "art" / "broken.png", std::string("\x89PNG\r\n\x1a\n garbage", 17));
    struct Case {
        const char* id;
        std::string icon;
    };
    const std::vector<Case> cases = {
        {"missing-theme-icon", "no-such-icon-anywhere-kovrel"},
        {"missing-file", (root / "art" / "missing.png").string()},
        {"broken-theme-icon", "broken"},
        {"broken-file", (root / "art" / "broken.png").string()},
        {"folder-as-icon", root.string()},
        {"relative-path", "../art/broken.png"},
    };
    for (const auto& c : cases)
        writeEntry(first, std::string(c.id) + ".desktop", app(c.id, "Icon=" + c.icon + "\n"));
    XdgApplicationCatalog catalog("C");

    for (const auto& c : cases) {
        auto found = catalog.find(c.id, 120);
        ASSERT_TRUE(found) << c.id;
        EXPECT_EQ(found->displayName, c.id);
        EXPECT_FALSE(found->iconPng) << c.id;
    }
}

TEST_F(XdgApplicationCatalogTest, RefusesIconSizesItCannotDraw) {
    const auto icon = root / "art" / "icon.png";
    writeImage(icon, 8, 8, Qt::red);
    // Zero and negative sizes are refused, and so is 100000, which is too large to draw; a size of
    // 1 is accepted.
    for (int pixels : {0, -1, 100000})
        EXPECT_FALSE(XdgApplicationCatalog::renderIcon(icon.string(), pixels)) << pixels;
    EXPECT_TRUE(XdgApplicationCatalog::renderIcon(icon.string(), 1));
    // An empty icon name draws nothing, whatever the size.
    EXPECT_FALSE(XdgApplicationCatalog::renderIcon("", 120));
}

}  // namespace
}  // namespace kovrel
