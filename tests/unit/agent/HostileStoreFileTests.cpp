// Every store meets the same hostile files at start-up. Whatever the file holds, the store logs one line,
// moves the file aside with its bytes intact (never over an earlier backup) and goes on as if the file had
// never been there: no file can stop the agent from starting.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Agent/Control/ProfileStore.h"
#include "Agent/Core/AgentIdentityStore.h"
#include "Agent/Core/DeviceStore.h"
#include "platform/linux/FileCredentialStore.h"
#include "platform/sim/SimApplicationCatalog.h"
#include "platform/sim/SimCredentialStore.h"
#include "platform/sim/SimDefaultApplications.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimWallClock.h"
#include "shared/JsonDocument.h"
#include "shared/PairingLabels.h"

namespace kovrel {
namespace {

const std::filesystem::path dataDirectory = "/home/user/.local/share/Kovrel";
const std::string backupSuffix = ".corrupt-1700000000";  // SimWallClock's start
const std::string earlierBackup = "an earlier backup, never to be replaced";
const std::string secretText = "SECRET-NEVER-LOGGED";
const std::string deviceId = "0F8FAD5B-D9CB-469F-A165-70867728950E";
const std::string devicesFileText =
    R"([{"id":")" + deviceId + R"(","name":"Phone","pairedAt":"2023-11-14T22:13:20Z"}])";

std::string nested(std::size_t depth, const std::string& open, const std::string& inner,
                   const std::string& close) {
    std::string text;
    text.reserve(depth * (open.size() + close.size()) + inner.size());
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

// `sample` with the value at each pointer replaced, one file per pointer: a wrong type at each level.
std::vector<std::string> withWrongTypes(const std::string& sample,
                                        const std::vector<std::pair<std::string, Json>>& replacements) {
    std::vector<std::string> files;
    for (const auto& [pointer, wrong] : replacements) {
        Json document = Json::parse(sample);
        document[Json::json_pointer(pointer)] = wrong;
        files.push_back(document.dump());
    }
    return files;
}

struct Fixture {
    SimFileSystem files;
    SimLogger logger;
    SimWallClock clock;
    SimApplicationCatalog apps;
    AppCatalogService catalog{apps};
    SimDefaultApplications desktop;
    DefaultApplicationChooser seedApplications{desktop, apps};
    SimCredentialStore credentials;
};

struct StoreCase {
    const char* name;
    std::filesystem::path file;
    // The line the store logs for a file it cannot use, up to its "%@".
    std::string logText;
    // A file the store reads without complaint.
    std::string sample;
    std::vector<std::pair<std::string, Json>> wrongTypes;
    // Anything the store needs beside its own file.
    std::function<void(Fixture&)> prepare;
    // Starts the store on the hostile file and checks that it went on as without the file.
    std::function<void(Fixture&)> startAndCheck;
};

std::vector<StoreCase> storeCases() {
    std::vector<StoreCase> cases;

    cases.push_back(StoreCase{
        "profiles.json",
        dataDirectory / ProfileStore::fileName,
        "profiles.json을 읽지 못해 백업하고 시드 프로필을 씁니다: ",
        Profile::seed().toJson().dump(),
        {{"", Json::array()},
         {"/id", 7},
         {"/pages", Json::object()},
         {"/pages/0", "page"},
         {"/pages/0/name", false},
         {"/pages/0/buttons", 1},
         {"/pages/0/buttons/0", Json::array()},
         {"/pages/0/buttons/0/row", "0"},
         {"/pages/0/buttons/0/row", 1e300},
         {"/pages/0/buttons/0/action", Json::array()},
         {"/pages/0/buttons/0/action/kind", 3}},
        [](Fixture&) {},
        [](Fixture& f) {
            ProfileStore store(dataDirectory, f.catalog, f.seedApplications, f.files, f.logger, f.clock);
            SimFileSystem empty;
            SimLogger quiet;
            EXPECT_EQ(
                store.profile(),
                ProfileStore(dataDirectory, f.catalog, f.seedApplications, empty, quiet, f.clock).profile());
            // The store can save again.
            EXPECT_TRUE(store.update(store.profile()).ok());
        },
    });

    cases.push_back(StoreCase{
        "devices.json",
        dataDirectory / "devices.json",
        "devices.json을 읽지 못해 백업하고 비웁니다: ",
        devicesFileText,
        {{"", Json::object()},
         {"/0", "device"},
         {"/0/id", 1},
         {"/0/name", Json::array()},
         {"/0/pairedAt", true},
         {"/0/token", 5}},
        [](Fixture&) {},
        [](Fixture& f) {
            DeviceStore store(dataDirectory, f.files, f.credentials, f.clock, f.logger);
            EXPECT_TRUE(store.devices().empty());
            EXPECT_TRUE(store.save().ok());
        },
    });

    cases.push_back(StoreCase{
        "agent.json",
        dataDirectory / "agent.json",
        "agent.json이 손상돼 백업하고 새 ID를 만듭니다",
        R"({"id":")" + deviceId + R"("})",
        {{"", Json::array()}, {"", "id"}, {"/id", 42}, {"/id", Json::object()}},
        [](Fixture&) {},
        [](Fixture& f) {
            const Uuid id = AgentIdentityStore::loadOrCreate(dataDirectory, f.files, f.clock, f.logger);
            EXPECT_NE(id.text(), deviceId);
            EXPECT_EQ(f.files.contents(dataDirectory / "agent.json"), R"({"id":")" + id.text() + R"("})");
        },
    });

    // The credentials file is read through the device store, which keeps its devices listed.
    const std::string credentialsSample =
        Json{{deviceId, {{std::string(PairingLabels::tokenRole), secretText}}}}.dump();
    cases.push_back(StoreCase{
        "credentials.json",
        dataDirectory / FileCredentialStore::fileName,
        "credentials.json을 읽지 못해 백업하고 비웁니다: ",
        credentialsSample,
        {{"", Json::array()},
         {"", secretText},
         {"/" + deviceId, secretText},
         {"/" + deviceId + "/" + std::string(PairingLabels::tokenRole), 5}},
        [](Fixture& f) { f.files.putFile(dataDirectory / "devices.json", devicesFileText, 0600); },
        [](Fixture& f) {
            FileCredentialStore credentials(f.files, dataDirectory / FileCredentialStore::fileName);
            DeviceStore store(dataDirectory, f.files, credentials, f.clock, f.logger);
            ASSERT_EQ(store.devices().size(), 1u);
            EXPECT_EQ(store.devices()[0].id.text(), deviceId);
            EXPECT_FALSE(store.devices()[0].token);
            // Pairing works again: a new credentials file is written.
            auto devices = store.devices();
            devices[0].token = std::string(43, 'T');
            store.setDevices(devices);
            ASSERT_TRUE(store.save().ok());
            EXPECT_EQ(credentials.read(deviceId, PairingLabels::tokenRole).value(), std::string(43, 'T'));
        },
    });
    return cases;
}

// What is at the store's path before it starts.
struct Hostile {
    std::string label;
    std::function<void(Fixture&, const StoreCase&)> put;
};

std::vector<Hostile> hostileFiles(const StoreCase& store) {
    auto text = [&](std::string bytes) {
        return [bytes](Fixture& f, const StoreCase& s) { f.files.putFile(s.file, bytes); };
    };
    std::vector<Hostile> hostile{
        {"arrays nested 20000 deep", text(nested(20'000, "[", "", "]"))},
        {"objects nested 20000 deep", text(nested(20'000, R"({"a":)", "1", "}"))},
        {"one level past the limit", text(nested(JsonDocument::maxNestingDepth + 1, "[", "", "]"))},
        {"number too large for a double", text(R"({"n":1e999})")},
        {"negative number too large", text("[-1e999]")},
        {"truncated", text(store.sample.substr(0, store.sample.size() / 2))},
        {"trailing bytes", text(store.sample + "]")},
        {"empty", text("")},
        {"invalid UTF-8", text("{\"\xff\":1}")},
        {"NUL bytes", text(std::string("\0\0\0", 3))},
        {"a directory", [](Fixture& f, const StoreCase& s) { f.files.putDirectory(s.file); }},
        {"no permission", [](Fixture& f, const StoreCase& s) { f.files.putFile(s.file, s.sample, 0000); }},
    };
    const auto wrong = withWrongTypes(store.sample, store.wrongTypes);
    for (std::size_t i = 0; i < wrong.size(); ++i) {
        hostile.push_back({"wrong type at " + store.wrongTypes[i].first, text(wrong[i])});
    }
    return hostile;
}

TEST(HostileStoreFileTest, EveryStoreLogsMovesTheFileAsideIntactAndGoesOn) {
    for (const StoreCase& store : storeCases()) {
        for (const Hostile& hostile : hostileFiles(store)) {
            SCOPED_TRACE(std::string(store.name) + ": " + hostile.label);
            Fixture f;
            store.prepare(f);
            const std::filesystem::path taken = store.file.string() + backupSuffix;
            const std::filesystem::path backup = taken.string() + ".1";
            f.files.putFile(taken, earlierBackup);
            hostile.put(f, store);
            const auto original = f.files.contents(store.file);

            store.startAndCheck(f);
            if (HasFatalFailure()) return;

            const auto errors = f.logger.entries(LogCategory::store);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].level, LogLevel::error);
            EXPECT_EQ(errors[0].text.substr(0, store.logText.size()), store.logText);
            EXPECT_FALSE(f.logger.contains(secretText));
            EXPECT_EQ(f.files.contents(taken), earlierBackup);
            if (original) {
                EXPECT_EQ(f.files.contents(backup), original);
            } else {
                EXPECT_TRUE(f.files.isDirectory(backup));
            }
            if (store.file.filename() == FileCredentialStore::fileName && original) {
                EXPECT_EQ(f.files.mode(backup), 0600u);
            }
        }
    }
}

// The deepest document the parse admits loads, is used and is written back unchanged: nothing after the
// parse (the readers, the kept raw value of an unknown action, the comparison, the writer) fails on it.
TEST(HostileStoreFileTest, AProfileAtTheNestingLimitLoadsAndSavesUnchanged) {
    Json profile = Profile::seed().toJson();
    Json& action = profile["pages"][0]["buttons"][0]["action"];
    action = Json{{"kind", "fromTheFuture"}};
    // profile, pages, page, buttons, button, action: six levels before the kept value.
    const std::size_t room = JsonDocument::maxNestingDepth - 6;
    action["payload"] = Json::parse(nested(room, "[", "", "]"));
    const std::string text = profile.dump();

    Fixture f;
    const std::filesystem::path file = dataDirectory / ProfileStore::fileName;
    f.files.putFile(file, text);
    ProfileStore store(dataDirectory, f.catalog, f.seedApplications, f.files, f.logger, f.clock);

    EXPECT_TRUE(f.logger.entries().empty());
    ASSERT_TRUE(store.update(store.profile()).ok());
    EXPECT_EQ(Json::parse(*f.files.contents(file)), profile);

    // One level more and the file is set aside.
    action["payload"] = Json::parse(nested(room + 1, "[", "", "]"));
    f.files.putFile(file, profile.dump());
    ProfileStore(dataDirectory, f.catalog, f.seedApplications, f.files, f.logger, f.clock);
    EXPECT_EQ(f.logger.count("profiles.json을 읽지 못해"), 1u);
    EXPECT_EQ(f.files.contents(file.string() + backupSuffix), profile.dump());
}

// Without any paired device nothing reads a credential at start-up, yet the bad file would fail the first
// pairing's save: it is set aside all the same.
TEST(HostileStoreFileTest, ABadCredentialsFileIsSetAsideAlsoWithoutDevices) {
    Fixture f;
    const std::filesystem::path file = dataDirectory / FileCredentialStore::fileName;
    f.files.putFile(file, "{\"" + deviceId + "\":", 0644);
    FileCredentialStore credentials(f.files, file);

    DeviceStore store(dataDirectory, f.files, credentials, f.clock, f.logger);

    EXPECT_EQ(f.logger.count("credentials.json을 읽지 못해 백업하고 비웁니다: "), 1u);
    EXPECT_EQ(f.files.mode(file.string() + backupSuffix), 0600u);
    store.setDevices({PairedDevice{*Uuid::parse(deviceId), "Phone", std::string(43, 'T'), std::nullopt,
                                   SimWallClock::defaultStart}});
    EXPECT_TRUE(store.save().ok());
}

}  // namespace
}  // namespace kovrel
