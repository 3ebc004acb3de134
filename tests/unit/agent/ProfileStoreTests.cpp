/*
 * Checks how ProfileStore loads, seeds, migrates and saves the profile file under dataDir, using
 * simulated files, logging, clock, application catalog and default applications. The fixture's
 * makeStore builds a new store over those shared members, so each test first stages files and
 * applications and only then creates the store. Later stores see whatever files earlier ones left.
 * Helpers build small profiles, a seed limited to chosen positions, and decode what the store
 * wrote so it can be compared with a Profile.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Agent/Control/ProfileStore.h"
#include "platform/sim/SimApplicationCatalog.h"
#include "platform/sim/SimDefaultApplications.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimWallClock.h"

namespace kovrel {
namespace {

const std::filesystem::path dataDir = "/home/u/.local/share/Kovrel";
const std::filesystem::path url = dataDir / "profiles.json";
const std::filesystem::path beforeGrid = dataDir / "profiles.before-grid.json";
// The suffix must match the simulated wall clock's start value; with another start the backup
// checks would look under the wrong name.
const std::filesystem::path backup = dataDir / "profiles.json.corrupt-1700000000";  // SimWallClock's start

// Zero-pads n into the last 12-digit group, e.g. id(10) gives
// "00000000-0000-4000-8000-000000000010"; the parse result is dereferenced unchecked, so n must
// stay non-negative and within 12 digits.
Uuid id(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *Uuid::parse(text);
}

DeckButton appButton(int n, std::int64_t row, std::int64_t col) {
    return DeckButton(id(n), row, col, "B" + std::to_string(n),
                      Action::focusApp("org.example.A" + std::to_string(n)));
}

// Uses id(1) for the profile and id(2) for its only page, which is why the tests number their
// buttons from 10 up.
Profile profileWith(std::vector<DeckButton> buttons) {
    return Profile{id(1), {Page{id(2), "Main", std::nullopt, std::move(buttons)}}};
}

// Compact dump; the store writes pretty-printed text, so comparing file contents with this only
// holds for files the test wrote itself or the store left untouched.
std::string fileText(const Profile& profile) {
    return profile.toJson().dump();
}

// On a missing or unparsable file the EXPECTs fail and an empty Profile is returned, so the
// caller's comparison fails instead of crashing.
Profile decodedFile(SimFileSystem& files) {
    auto text = files.contents(url);
    EXPECT_TRUE(text);
    auto profile = Profile::fromJson(Json::parse(text.value_or("{}")));
    EXPECT_TRUE(profile);
    return profile ? profile.value() : Profile{};
}

// The seed as this desktop makes it: the buttons at these seed positions only, each taking the application
// (bundle id, name) given for it.
Profile seedWith(const std::map<std::size_t, std::pair<std::string, std::string>>& applications) {
    Profile seed = Profile::seed();
    std::vector<DeckButton> kept;
    for (const auto& [position, application] : applications) {
        // at() throws if a position lies beyond the seed's first page; kept follows the map's
        // ascending key order.
        DeckButton button = seed.pages[0].buttons.at(position);
        button.action = Action::focusApp(application.first);
        button.label = application.second;
        kept.push_back(button);
    }
    seed.pages[0].buttons = kept;
    return seed;
}

DesktopEntry inCategory(const std::string& category) {
    DesktopEntry entry;
    entry.categories = {category};
    return entry;
}

class ProfileStoreTest : public ::testing::Test {
protected:
    // Each call makes a fresh store over the same fixture members, so state written by one store
    // is seen by the next.
    ProfileStore makeStore() {
        return ProfileStore(dataDir, catalog, seedApplications, files, logger, wallClock);
    }

    SimFileSystem files;
    SimLogger logger;
    SimWallClock wallClock;
    SimApplicationCatalog apps;
    // Declared after apps, and seedApplications after desktop and apps, so each is constructed
    // only once what it is given exists; reordering these members would hand them unconstructed
    // objects.
    AppCatalogService catalog{apps};
    SimDefaultApplications desktop;
    DefaultApplicationChooser seedApplications{desktop, apps};
};

TEST_F(ProfileStoreTest, AFreshSeedHoldsThisDesktopsApplicationsUnderTheirNamesAndWritesNothing) {
    // A browser the desktop names, a terminal found by its category, no file manager and no text editor:
    // even the Mac's own identifiers, were something installed under them, are not taken.
    desktop.defaults = {{DefaultApplicationRole::webBrowser, "firefox-esr"}};
    apps.install("firefox-esr", {"Firefox ESR", std::nullopt}, inCategory("WebBrowser"));
    apps.install("debian-xterm", {"XTerm", std::nullopt}, inCategory("TerminalEmulator"));
    apps.install("com.apple.finder", {"Finder", std::nullopt});
    apps.install("com.apple.Notes", {"Notes", std::nullopt});
    // Only positions 0 and 2 are filled; the other seed positions drop out because nothing
    // suitable is found for them.
    const Profile expected = seedWith({{0, {"firefox-esr", "Firefox ESR"}}, {2, {"debian-xterm", "XTerm"}}});

    // Fresh, and after an unreadable file was moved aside.
    EXPECT_EQ(makeStore().profile(), expected);
    // Building the seed writes no file, makes no directory and logs nothing.
    EXPECT_TRUE(files.files().empty());
    EXPECT_FALSE(files.isDirectory(dataDir));
    EXPECT_TRUE(logger.entries().empty());
    // The second store must move this text aside and still come up with the same seed.
    files.putFile(url, "not json");
    EXPECT_EQ(makeStore().profile(), expected);

    // A profile that loads is kept as it is, Mac identifiers and all.
    const Profile saved = Profile::seed();
    files.putFile(url, fileText(saved));
    EXPECT_EQ(makeStore().profile(), saved);
}

TEST_F(ProfileStoreTest, AProfileOnTheGridLoadsAsItIsWithoutLogOrWrite) {
    // Row 1 column 3 counts as on the grid, while row 2 below does not.
    const Profile onGrid = profileWith({appButton(10, 0, 0), appButton(11, 1, 3)});
    files.putFile(url, fileText(onGrid));

    auto store = makeStore();

    EXPECT_EQ(store.profile(), onGrid);
    EXPECT_EQ(files.writeCount(), 0u);
    EXPECT_FALSE(files.isFile(beforeGrid));
    EXPECT_TRUE(logger.entries().empty());
}

TEST_F(ProfileStoreTest, AProfileOffTheGridIsMigratedOnceKeepingTheOldFile) {
    // A button on row 2 and two buttons sharing a cell.
    const Profile old = profileWith({appButton(10, 0, 0), appButton(11, 2, 0), appButton(12, 0, 0)});
    // Each round gets its own file system and log but shares the fixture's catalog and clock.
    for (bool earlierCopy : {false, true}) {
        SCOPED_TRACE(earlierCopy ? "with an earlier before-grid copy" : "first migration");
        SimFileSystem fs;
        SimLogger log;
        fs.putFile(url, fileText(old));
        if (earlierCopy) fs.putFile(beforeGrid, "earlier copy");

        ProfileStore store(dataDir, catalog, seedApplications, fs, log, wallClock);

        EXPECT_EQ(store.profile(), old.normalizedToGrid());
        EXPECT_EQ(log.entries(), (std::vector<SimLogger::Entry>{{LogCategory::store, LogLevel::info,
                                                                 "프로필을 8칸 페이지에 맞게 옮겼습니다"}}));
        // An existing before-grid copy is never replaced; on a first migration it holds the old
        // text byte for byte.
        EXPECT_EQ(fs.contents(beforeGrid), earlierCopy ? "earlier copy" : fileText(old));
        EXPECT_EQ(decodedFile(fs), old.normalizedToGrid());

        // The next start finds nothing to do.
        const auto writes = fs.writeCount();
        ProfileStore again(dataDir, catalog, seedApplications, fs, log, wallClock);
        EXPECT_EQ(again.profile(), old.normalizedToGrid());
        EXPECT_EQ(fs.writeCount(), writes);
        EXPECT_EQ(log.entries().size(), 1u);
    }
}

TEST_F(ProfileStoreTest, AMigrationWhoseSaveFailsStillServesTheMigratedProfile) {
    const Profile old = profileWith({appButton(10, 5, 5)});
    files.putFile(url, fileText(old));
    // The migrated save to profiles.json fails, yet the store still serves the migrated profile
    // and the old text stays on disk.
    files.failOn(FileOperation::writeAtomic, url);

    auto store = makeStore();

    EXPECT_EQ(store.profile(), old.normalizedToGrid());
    EXPECT_EQ(files.contents(url), fileText(old));
}

TEST_F(ProfileStoreTest, AnUnreadableFileIsLoggedMovedAsideAndReplacedByTheSeed) {
    apps.install("org.example.Notes", {"Notes", std::nullopt}, inCategory("TextEditor"));
    // No browser default and no terminal are installed here, so only position 3 is filled, by the
    // editor found through its category.
    const Profile seed = seedWith({{3, {"org.example.Notes", "Notes"}}});

    struct Case {
        const char* name;
        std::string contents;
    };
    for (const auto& [name, contents] :
         std::vector<Case>{{"not JSON", "not json"},
                           {"bad id", R"({"id": "nope", "pages": []})"},
                           {"missing pages", R"({"id": "7A8B0000-0000-4000-8000-000000000001"})"}}) {
        SCOPED_TRACE(name);
        SimFileSystem fs;
        SimLogger log;
        fs.putFile(url, contents);

        ProfileStore store(dataDir, catalog, seedApplications, fs, log, wallClock);

        EXPECT_EQ(store.profile(), seed);
        auto entries = log.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, LogLevel::error);
        // The fixed text must be followed by a detail of why reading failed, checked by the length
        // test below.
        EXPECT_TRUE(entries[0].text.starts_with("profiles.json을 읽지 못해 백업하고 시드 프로필을 씁니다: "));
        EXPECT_GT(entries[0].text.size(),
                  std::string("profiles.json을 읽지 못해 백업하고 시드 프로필을 씁니다: ").size());
        // The backup keeps the original bytes and profiles.json is gone, so nothing unreadable
        // remains under the file's name.
        EXPECT_EQ(fs.contents(backup), contents);
        EXPECT_FALSE(fs.isFile(url));

        // The first save writes a fresh file.
        ASSERT_TRUE(store.update(Profile::seed()));
        EXPECT_EQ(decodedFile(fs), Profile::seed());
    }
}

TEST_F(ProfileStoreTest, AFileThatCannotBeReadIsTreatedAsUnreadableNotAsMissing) {
    files.putFile(url, fileText(profileWith({})));
    // The file itself would parse; a failing read must still take the unreadable path, appending
    // the failure's text to the log and moving the file aside.
    files.failOn(FileOperation::read, url, "Permission denied");

    auto store = makeStore();

    EXPECT_TRUE(
        logger.contains("profiles.json을 읽지 못해 백업하고 시드 프로필을 씁니다: Permission denied"));
    EXPECT_TRUE(files.isFile(backup));
}

TEST_F(ProfileStoreTest, AnUnreadableFileThatCouldNotBeMovedAsideIsNeverOverwritten) {
    files.putFile(url, "not json");
    files.failOn(FileOperation::moveAside, url);
    auto store = makeStore();
    // Without a text, failOn makes operations fail with "simulated failure", as this log line
    // shows.
    EXPECT_TRUE(logger.contains("profiles.json 백업 실패: simulated failure"));
    const Profile seed = store.profile();
    int told = 0;
    const Subscription counting = store.observe([&] { ++told; });

    const Profile edited = profileWith({appButton(10, 0, 0)});
    // While the unreadable file could not be moved aside, update refuses: the file, the current
    // profile and the observers all stay as they were.
    EXPECT_FALSE(store.update(edited));
    EXPECT_EQ(files.contents(url), "not json");
    EXPECT_EQ(store.profile(), seed);
    EXPECT_EQ(told, 0);

    // Once the move works, the old content is kept aside and the save goes through.
    files.clearFailures();
    // This update first moves the old file aside, then saves, then notifies once.
    ASSERT_TRUE(store.update(edited));
    EXPECT_EQ(files.contents(backup), "not json");
    EXPECT_EQ(decodedFile(files), edited);
    EXPECT_EQ(told, 1);
}

TEST_F(ProfileStoreTest, UpdateSavesThenMakesCurrentThenTellsObserversInOrder) {
    auto store = makeStore();
    const Profile edited = profileWith({appButton(10, 1, 2)});
    std::vector<std::string> calls;
    std::vector<Subscription> kept;
    // This observer checks that the file and the current profile already hold the edit. It also
    // subscribes a late observer, which is not called during this update but is on the next one.
    kept.push_back(store.observe([&] {
        calls.push_back("deck");
        // Saved and current before anyone hears of it.
        EXPECT_EQ(decodedFile(files), edited);
        EXPECT_EQ(store.profile(), edited);
        kept.push_back(store.observe([&] { calls.push_back("late"); }));
    }));
    kept.push_back(store.observe([&] { calls.push_back("editor"); }));

    ASSERT_TRUE(store.update(edited));
    EXPECT_EQ(calls, (std::vector<std::string>{"deck", "editor"}));

    // Written pretty-printed; an unchanged profile still tells everyone.
    EXPECT_NE(files.contents(url)->find('\n'), std::string::npos);
    calls.clear();
    // Saving an identical profile still notifies every observer, the late one included.
    ASSERT_TRUE(store.update(edited));
    EXPECT_EQ(calls, (std::vector<std::string>{"deck", "editor", "late"}));
}

TEST_F(ProfileStoreTest, AFailedUpdateReturnsTheErrorAndChangesNothing) {
    const Profile saved = profileWith({appButton(10, 0, 0)});
    files.putFile(url, fileText(saved));
    auto store = makeStore();
    int told = 0;
    const Subscription counting = store.observe([&] { ++told; });

    // Covers a failure in writing the file and one in creating the data directory; either leaves
    // profile, file and observers untouched.
    for (FileOperation failing : {FileOperation::writeAtomic, FileOperation::createDirectories}) {
        files.clearFailures();
        files.failOn(failing, failing == FileOperation::writeAtomic ? url : dataDir, "disk full");

        auto status = store.update(profileWith({}));

        ASSERT_FALSE(status);
        // The returned error carries the text given to failOn.
        EXPECT_EQ(status.error().description, "disk full");
        EXPECT_EQ(store.profile(), saved);
        EXPECT_EQ(files.contents(url), fileText(saved));
        EXPECT_EQ(told, 0);
    }
}

}  // namespace
}  // namespace kovrel
