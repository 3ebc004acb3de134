/*
 * Tests the store of paired devices, which keeps each device's id, name and pairing time in
 * devices.json under the data directory and its token and secret in a credential store keyed by
 * the device id text and a role label. Most tests run on a simulated file system, credential
 * store, wall clock and logger that record contents, file modes and log entries and can be told to
 * fail one operation; the last test repeats a save on the real POSIX file system. They cover
 * loading, saving with rollback, moving an unusable file aside, moving credentials out of the
 * file, token lookup and key derivation.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Agent/Core/DeviceStore.h"
#include "Agent/Core/Loggers.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/sim/SimCredentialStore.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimWallClock.h"
#include "shared/Base64.h"
#include "shared/PairingLabels.h"

namespace kovrel {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path dataDirectory = "/home/user/.local/share/Kovrel";
const std::filesystem::path devicesFile = dataDirectory / "devices.json";
// The name a moved-aside file must get under the simulated clock; the tests compare its contents
// byte for byte with what was there.
const std::filesystem::path devicesBackup = dataDirectory / "devices.json.corrupt-1700000000";
// Only the start of the error log line is fixed; the rest names the cause, so most checks compare
// by prefix.
const std::string unreadableLogPrefix = "devices.json을 읽지 못해 백업하고 비웁니다: ";

const Uuid firstId = *Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
const Uuid secondId = *Uuid::parse("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
// The two tokens are equally long and differ only in their last byte, so a lookup comparing fewer
// bytes would confuse them.
const std::string firstToken(43, 'A');
const std::string secondToken = std::string(42, 'A') + 'B';
const std::vector<std::uint8_t> firstSecretBytes(16, 0x11);
// Secrets are kept as base64url text of 16 raw bytes, the form the pre-shared key test decodes
// back.
const std::string firstSecret = base64URLEncode(firstSecretBytes);
const std::string secondSecret = base64URLEncode(std::vector<std::uint8_t>(16, 0x22));

PairedDevice device(const Uuid& id, std::string name, std::optional<std::string> token,
                    std::optional<std::string> secret,
                    std::chrono::system_clock::time_point pairedAt = SimWallClock::defaultStart) {
    return PairedDevice{id, std::move(name), std::move(token), std::move(secret), pairedAt};
}

// The second device was paired 86,400 seconds, one day, after the first, which is why its pairedAt
// in twoDevicesFile is one day later.
const std::vector<PairedDevice> twoDevices{
    device(firstId, "민아의 iPhone", firstToken, firstSecret),
    device(secondId, "Work phone", secondToken, secondSecret, SimWallClock::defaultStart + 86'400s),
};

// The exact bytes save must write: two-space indentation, the keys id, name and pairedAt in that
// order, whole seconds in UTC with Z, no token or secret, and no newline at the end.
const std::string twoDevicesFile = R"([
  {
    "id": "0F8FAD5B-D9CB-469F-A165-70867728950E",
    "name": "민아의 iPhone",
    "pairedAt": "2023-11-14T22:13:20Z"
  },
  {
    "id": "7C9E6679-7425-40DE-944B-E07FC1F90AE7",
    "name": "Work phone",
    "pairedAt": "2023-11-15T22:13:20Z"
  }
])";

class DeviceStoreTest : public ::testing::Test {
protected:
    // Each call builds a new store over the same fakes, so a second open reads what the first
    // saved, as a restart would.
    std::unique_ptr<DeviceStore> open() {
        return std::make_unique<DeviceStore>(dataDirectory, files, credentials, clock, logger);
    }

    std::optional<std::string> storedToken(const Uuid& id) const {
        return credentials.item(id.text(), PairingLabels::tokenRole);
    }
    std::optional<std::string> storedSecret(const Uuid& id) const {
        return credentials.item(id.text(), PairingLabels::deviceSecretRole);
    }

    SimFileSystem files;
    SimCredentialStore credentials;
    SimWallClock clock;
    SimLogger logger;
};

TEST_F(DeviceStoreTest, StartsEmptyAndCreatesNothingWithoutAFile) {
    auto store = open();

    EXPECT_TRUE(store->devices().empty());
    EXPECT_EQ(store->url(), devicesFile);
    EXPECT_TRUE(files.files().empty());
    EXPECT_FALSE(files.isDirectory(dataDirectory));
    EXPECT_EQ(credentials.changeCount(), 0u);
    EXPECT_TRUE(logger.entries().empty());
}

TEST_F(DeviceStoreTest, AnEmptyArrayIsAnEmptyListWithoutALog) {
    files.putFile(devicesFile, "[ ]\n");

    EXPECT_TRUE(open()->devices().empty());
    EXPECT_TRUE(logger.entries().empty());
    EXPECT_EQ(files.writeCount(), 0u);
}

TEST_F(DeviceStoreTest, SavesTheListWithoutSecretsAndLoadsItBack) {
    auto store = open();
    store->setDevices(twoDevices);

    ASSERT_TRUE(store->save().ok());

    EXPECT_EQ(files.contents(devicesFile), twoDevicesFile);
    EXPECT_EQ(files.mode(devicesFile), 0600u);
    EXPECT_EQ(storedToken(firstId), firstToken);
    EXPECT_EQ(storedSecret(firstId), firstSecret);
    EXPECT_EQ(storedToken(secondId), secondToken);
    EXPECT_EQ(storedSecret(secondId), secondSecret);
    EXPECT_EQ(open()->devices(), twoDevices);
    EXPECT_TRUE(logger.entries().empty());
}

// 999 ms past the start is written as the start itself: the fraction is dropped, not rounded up to
// the next second.
TEST_F(DeviceStoreTest, StoresThePairingDateInWholeSeconds) {
    auto store = open();
    store->setDevices(
        {device(firstId, "Phone", firstToken, firstSecret, SimWallClock::defaultStart + 999ms)});
    ASSERT_TRUE(store->save().ok());

    EXPECT_EQ(open()->devices().at(0).pairedAt, SimWallClock::defaultStart);
}

// A lower-case id parses equal to firstId, and 07:13:20 at +09:00 is 22:13:20 UTC the day before,
// the same instant as the first device's pairedAt in twoDevicesFile; reading this file writes
// nothing.
TEST_F(DeviceStoreTest, AcceptsALowerCaseIdAndATimeZoneOffset) {
    files.putFile(
        devicesFile,
        R"([{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"Phone","pairedAt":"2023-11-15T07:13:20+09:00"}])");
    credentials.putItem(firstId.text(), std::string(PairingLabels::tokenRole), firstToken);
    credentials.putItem(firstId.text(), std::string(PairingLabels::deviceSecretRole), firstSecret);

    auto store = open();

    EXPECT_EQ(store->devices(), std::vector<PairedDevice>{device(firstId, "Phone", firstToken, firstSecret)});
    EXPECT_EQ(files.writeCount(), 0u);
    EXPECT_TRUE(logger.entries().empty());
}

// Each content is rejected as a whole, even when its first entry is fine: no name, fractional
// seconds, no zone, a day that does not exist, a space in place of T, an id that is no UUID, a
// number as name or token, a non-object element, an object instead of an array, text cut off
// mid-string and an empty file.
TEST_F(DeviceStoreTest, AnUnusableFileIsLoggedMovedAsideAndTheListStartsEmpty) {
    const std::string entry =
        R"("id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"Phone","pairedAt":"2023-11-14T22:13:20Z")";
    const std::string secondEntry = R"(,{"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","name":"Other",)";
    const std::vector<std::string> contents{
        R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","pairedAt":"2023-11-14T22:13:20Z"}])",  // no name
        "[{" + entry + "}" + secondEntry + R"("pairedAt":"2023-11-14T22:13:20.123Z"}])",         // fraction
        "[{" + entry + "}" + secondEntry + R"("pairedAt":"2023-11-14T22:13:20"}])",              // no zone
        "[{" + entry + "}" + secondEntry + R"("pairedAt":"2023-02-30T22:13:20Z"}])",  // no such day
        "[{" + entry + "}" + secondEntry + R"("pairedAt":"2023-11-14 22:13:20Z"}])",
        R"([{"id":"phone-1","name":"Phone","pairedAt":"2023-11-14T22:13:20Z"}])",
        R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":7,"pairedAt":"2023-11-14T22:13:20Z"}])",
        "[{" + entry + R"(,"token":17}])",
        "[{" + entry + "}, 5]",
        "{" + entry + "}",
        "[{" + entry + R"(,"token":"LEAKED-TOKEN-TEXT)",  // cut off inside a secret
        "",
    };
    for (const auto& content : contents) {
        SCOPED_TRACE(content);
        files = SimFileSystem{};
        logger.clear();
        files.putFile(devicesFile, content);

        auto store = open();

        EXPECT_TRUE(store->devices().empty());
        EXPECT_EQ(files.contents(devicesBackup), content);
        EXPECT_FALSE(files.isFile(devicesFile));
        ASSERT_EQ(logger.entries().size(), 1u);
        EXPECT_EQ(logger.entries()[0].category, LogCategory::store);
        EXPECT_EQ(logger.entries()[0].level, LogLevel::error);
        EXPECT_TRUE(logger.entries()[0].text.starts_with(unreadableLogPrefix)) << logger.entries()[0].text;
        // The log names the problem without echoing the file's text, so a token in a broken file
        // never reaches the log.
        EXPECT_FALSE(logger.contains("LEAKED"));
    }
}

TEST_F(DeviceStoreTest, AnUnreadableFileIsLoggedWithItsErrorAndMovedAside) {
    files.putFile(devicesFile, twoDevicesFile);
    // The file exists but cannot be read; the read error is appended to the log prefix and the
    // file is still moved aside.
    files.failOn(FileOperation::read, devicesFile, "read devices.json: Input/output error");

    auto store = open();

    EXPECT_TRUE(store->devices().empty());
    EXPECT_EQ(files.contents(devicesBackup), twoDevicesFile);
    EXPECT_EQ(
        logger.entries(),
        (std::vector<SimLogger::Entry>{{LogCategory::store, LogLevel::error,
                                        unreadableLogPrefix + "read devices.json: Input/output error"}}));
}

// When moving aside fails the bad file stays and a second error is logged; the store still starts
// empty and a later save writes over the file.
TEST_F(DeviceStoreTest, WhenTheBadFileCannotBeMovedTheNextSaveReplacesIt) {
    files.putFile(devicesFile, "garbage");
    files.failOn(FileOperation::moveAside, devicesFile, "move: Permission denied");

    auto store = open();

    EXPECT_TRUE(store->devices().empty());
    EXPECT_EQ(files.contents(devicesFile), "garbage");
    ASSERT_EQ(logger.entries().size(), 2u);
    EXPECT_TRUE(logger.entries()[0].text.starts_with(unreadableLogPrefix));
    EXPECT_EQ(logger.entries()[1].text, "devices.json 백업 실패: move: Permission denied");

    store->setDevices(twoDevices);
    ASSERT_TRUE(store->save().ok());
    EXPECT_EQ(files.contents(devicesFile), twoDevicesFile);
}

// Token and secret fields found in the file are written to the credential store and the file is
// rewritten without them at mode 0600, and nothing is logged.
TEST_F(DeviceStoreTest, MovesCredentialsFoundInTheFileIntoTheCredentialStore) {
    const std::string legacy =
        R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"민아의 iPhone","pairedAt":"2023-11-14T22:13:20Z",)"
        R"("secret":")" +
        firstSecret + R"(","token":")" + firstToken +
        R"("},)"
        R"({"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","name":"Work phone","pairedAt":"2023-11-15T22:13:20Z",)"
        R"("secret":")" +
        secondSecret + R"(","token":")" + secondToken + R"("}])";
    files.putFile(devicesFile, legacy);

    auto store = open();

    EXPECT_EQ(store->devices(), twoDevices);
    EXPECT_EQ(files.contents(devicesFile), twoDevicesFile);
    EXPECT_EQ(files.mode(devicesFile), 0600u);
    EXPECT_EQ(storedToken(secondId), secondToken);
    EXPECT_EQ(storedSecret(secondId), secondSecret);
    EXPECT_EQ(store->deviceIdForToken(secondToken), secondId);
    EXPECT_EQ(open()->devices(), twoDevices);  // the next start finds them in the credential store
    EXPECT_TRUE(logger.entries().empty());
}

// If the credential store refuses the writes, the credentials stay in memory so the device still
// authenticates, and the file keeps them, since rewriting it now would lose them; the next save
// after the store recovers moves them over and drops them from the file.
TEST_F(DeviceStoreTest, CredentialsFromTheFileStayInMemoryWhenMovingThemFails) {
    const std::string legacy = R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"Phone",)"
                               R"("pairedAt":"2023-11-14T22:13:20Z","secret":")" +
                               firstSecret + R"(","token":")" + firstToken + R"("}])";
    files.putFile(devicesFile, legacy);
    credentials.failOn(CredentialOperation::write);

    auto store = open();

    EXPECT_EQ(store->devices(), std::vector<PairedDevice>{device(firstId, "Phone", firstToken, firstSecret)});
    EXPECT_EQ(store->deviceIdForToken(firstToken), firstId);
    EXPECT_EQ(files.contents(devicesFile), legacy);

    credentials.clearFailures();
    ASSERT_TRUE(store->save().ok());
    EXPECT_EQ(storedToken(firstId), firstToken);
    EXPECT_EQ(files.contents(devicesFile)->find(firstToken), std::string::npos);
}

// A save that fails at creating the directory, writing the second device's credential or writing
// the file returns that step's error, keeps the new list in memory, leaves the file as it was and
// undoes the credential writes it had already made; nothing is logged, since the result carries
// the error.
TEST_F(DeviceStoreTest, AFailedSaveReportsTheStepsErrorAndKeepsTheListInMemory) {
    struct Case {
        const char* name;
        std::function<void(SimFileSystem&, SimCredentialStore&)> inject;
    };
    const std::vector<Case> cases{
        {"folder",
         [](SimFileSystem& f, SimCredentialStore&) {
             f.failOn(FileOperation::createDirectories, dataDirectory, "injected");
         }},
        {"credential",
         [](SimFileSystem&, SimCredentialStore& c) {
             c.failOn(CredentialOperation::write, secondId.text(), "injected");
         }},
        {"write", [](SimFileSystem& f,
                     SimCredentialStore&) { f.failOn(FileOperation::writeAtomic, devicesFile, "injected"); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        files = SimFileSystem{};
        credentials = SimCredentialStore{};
        auto store = open();
        store->setDevices({twoDevices[0]});
        // A first save with only the first device sets the baseline file and credential items the
        // failed save must return to.
        ASSERT_TRUE(store->save().ok());
        const auto before = files.contents(devicesFile);
        const auto itemsBefore = credentials.items();

        testCase.inject(files, credentials);
        store->setDevices(twoDevices);
        const auto result = store->save();

        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().description, "injected");
        EXPECT_EQ(store->devices(), twoDevices);
        EXPECT_EQ(files.contents(devicesFile), before);
        // The second device's items, written before the failing step, are gone again.
        EXPECT_EQ(credentials.items(), itemsBefore);
    }
    EXPECT_TRUE(logger.entries().empty());
}

// The first device gets a new token and secret, replacing its stored items; when the file write
// then fails, the old items are written back, not just the new ones removed.
TEST_F(DeviceStoreTest, AFailedSavePutsBackTheCredentialItemsItReplaced) {
    auto store = open();
    store->setDevices({twoDevices[0]});
    ASSERT_TRUE(store->save().ok());
    const auto itemsBefore = credentials.items();

    files.failOn(FileOperation::writeAtomic, devicesFile);
    store->setDevices({device(firstId, "민아의 iPhone", secondToken, secondSecret), twoDevices[1]});
    ASSERT_FALSE(store->save().ok());

    EXPECT_EQ(credentials.items(), itemsBefore);
}

// A failed delete of a removed device's items does not fail the save; a later save, with the list
// unchanged, removes them, while an item under a key that belongs to no device is left alone.
TEST_F(DeviceStoreTest, SavingDeletesTheCredentialsOfRemovedDevicesAndRetriesFailedDeletes) {
    auto store = open();
    store->setDevices(twoDevices);
    ASSERT_TRUE(store->save().ok());
    credentials.putItem("some-other-item", "token", "kept");

    credentials.failOn(CredentialOperation::remove, firstId.text());
    store->setDevices({twoDevices[1]});
    ASSERT_TRUE(store->save().ok());
    EXPECT_EQ(storedToken(firstId), firstToken);

    credentials.clearFailures();
    ASSERT_TRUE(store->save().ok());
    EXPECT_FALSE(storedToken(firstId));
    EXPECT_FALSE(storedSecret(firstId));
    EXPECT_EQ(storedToken(secondId), secondToken);
    EXPECT_EQ(credentials.item("some-other-item", "token"), "kept");
}

// A device whose credentials cannot be found stays listed (and in the menu), so that a save made while the
// credential store is unavailable does not delete its items for good; it authenticates nothing meanwhile.
TEST_F(DeviceStoreTest, ADeviceWithoutStoredCredentialsStaysListedButMatchesNothing) {
    // The file lists both devices; only the second has stored items, and reads for it fail as if
    // the store were locked.
    files.putFile(devicesFile, twoDevicesFile);
    credentials.putItem(secondId.text(), std::string(PairingLabels::tokenRole), secondToken);
    credentials.putItem(secondId.text(), std::string(PairingLabels::deviceSecretRole), secondSecret);
    credentials.failOn(CredentialOperation::read, secondId.text());  // first: no items; second: store locked

    auto store = open();

    // A store that cannot answer is said once, not once per item; it has no file to move aside.
    const std::vector<SimLogger::Entry> logged{
        {LogCategory::store, LogLevel::error,
         "기기 자격 증명을 읽지 못했습니다: simulated credential store failure"}};
    EXPECT_EQ(logger.entries(), logged);
    EXPECT_EQ(files.files(), std::vector<std::filesystem::path>{devicesFile});
    ASSERT_EQ(store->devices().size(), 2u);
    for (const auto& listed : store->devices()) {
        EXPECT_FALSE(listed.token);
        EXPECT_FALSE(listed.secret);
        EXPECT_FALSE(listed.preSharedKey());
    }
    // The empty token is tried too, so a device with no credentials can never match an empty or
    // any other token.
    for (const std::string& token : {std::string(), firstToken, secondToken}) {
        EXPECT_FALSE(store->deviceIdForToken(token)) << token;
    }

    credentials.clearFailures();
    // The save, made with no credentials in memory, leaves the second device's stored items in
    // place instead of deleting them.
    ASSERT_TRUE(store->save().ok());
    EXPECT_EQ(storedToken(secondId), secondToken);
    EXPECT_EQ(storedSecret(secondId), secondSecret);
    EXPECT_EQ(files.contents(devicesFile), twoDevicesFile);
}

// When two devices hold the same token the later one in the list wins; an empty token matches only
// the device whose token is an empty string, not the one with none, and a lone NUL byte is a
// different, one-byte token.
TEST_F(DeviceStoreTest, TokenLookupMatchesWholeTokensAndTheLastHolderWins) {
    auto store = open();
    const Uuid thirdId = *Uuid::parse("16FD2706-8BAF-433B-82EB-8C7FADA847DA");
    const Uuid emptyId = *Uuid::parse("886313E1-3B8A-4372-9B90-0C9AEE199E5D");
    store->setDevices({
        device(firstId, "First", firstToken, firstSecret),
        device(secondId, "Second", secondToken, secondSecret),
        device(thirdId, "Same token as first", firstToken, secondSecret),
        device(emptyId, "Empty token", std::string(), secondSecret),
        device(Uuid::random(), "No token", std::nullopt, std::nullopt),
    });

    const struct {
        std::string token;
        std::optional<Uuid> expected;
    } cases[] = {
        {firstToken, thirdId},
        {secondToken, secondId},
        {std::string(42, 'A') + 'C', std::nullopt},  // last byte differs
        {std::string(42, 'A'), std::nullopt},        // one byte short
        {firstToken + "A", std::nullopt},            // one byte long
        {std::string(), emptyId},
        {std::string("\0", 1), std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(store->deviceIdForToken(testCase.token), testCase.expected) << testCase.token;
    }
}

// The key is derived from the secret's decoded bytes with the device id text as identity; both
// base64 alphabets and padding are accepted, while text that is not base64, a single character
// that cannot make a byte, or no secret gives no key.
TEST(PairedDeviceTest, PreSharedKeyIsDerivedFromTheDecodedSecret) {
    const auto expected = PreSharedKey::forDevice(firstId, firstSecretBytes);
    EXPECT_EQ(device(firstId, "Phone", firstToken, firstSecret).preSharedKey(), expected);
    // The lenient reading: padded, standard alphabet.
    EXPECT_EQ(device(firstId, "Phone", firstToken, base64Encode(firstSecretBytes)).preSharedKey(), expected);
    EXPECT_EQ(expected.identity, firstId.text());

    EXPECT_FALSE(device(firstId, "Phone", firstToken, "not base64!").preSharedKey());
    EXPECT_FALSE(device(firstId, "Phone", firstToken, "A").preSharedKey());
    EXPECT_FALSE(device(firstId, "Phone", firstToken, std::nullopt).preSharedKey());
}

// Repeats a save on the real file system in a temporary directory whose parent directories do not
// exist yet, and checks the permission bits, the exact bytes and that a new store reads the list
// back.
TEST(DeviceStoreOnDiskTest, WritesTheFileOwnerOnlyWithTheExactContent) {
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const std::filesystem::path directory =
        std::filesystem::path(temporary.path().toStdString()) / "share" / "Kovrel";
    PosixFileSystem files;
    SimCredentialStore credentials;
    SimWallClock clock;
    SimLogger logger;

    DeviceStore store(directory, files, credentials, clock, logger);
    store.setDevices(twoDevices);
    ASSERT_TRUE(store.save().ok());

    struct stat status {};
    ASSERT_EQ(::stat((directory / "devices.json").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    std::ifstream in(directory / "devices.json", std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), twoDevicesFile);
    EXPECT_EQ(DeviceStore(directory, files, credentials, clock, logger).devices(), twoDevices);
}

}  // namespace
}  // namespace kovrel
