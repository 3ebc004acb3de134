// The CredentialStore contract, run against the simulation, the file store and the Secret Service
// (a real keyring; skipped where none answers), then what the file store adds.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/CredentialStoreFactory.h"
#include "platform/linux/FileCredentialStore.h"
#include "platform/linux/SecretServiceCredentialStore.h"
#include "platform/sim/SimCredentialStore.h"
#include "platform/sim/SimFileSystem.h"
#include "shared/PairingLabels.h"

namespace kovrel {
namespace {

// Each device account holds at most these two roles, and the tests write both.
constexpr std::string_view token = PairingLabels::tokenRole;
constexpr std::string_view secret = PairingLabels::deviceSecretRole;
// The contract expects deviceA to be listed before deviceB.
const std::string deviceA = "0F8FAD5B-D9CB-469F-A165-70867728950E";
const std::string deviceB = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

// The simulation needs nothing outside the process, so it is never skipped.
struct SimSetup {
    std::optional<std::string> unavailable() { return std::nullopt; }
    CredentialStore& store() { return sim; }
    SimCredentialStore sim;
};

struct FileSetup {
    std::optional<std::string> unavailable() { return std::nullopt; }
    CredentialStore& store() { return file; }
    SimFileSystem files;
    // The file store runs over a sim file system, so no real file is touched.
    FileCredentialStore file{files, "/home/user/.local/share/Kovrel/credentials.json"};
};

// Uses a schema of its own, so that it never sees the agent's items, and clears it before and after.
struct SecretServiceSetup {
    // Test processes run in parallel against one keyring: each gets a schema of its own.
    const std::string schema = "app.kovrel.Agent.Tests." + std::to_string(::getpid());

    // When a keyring answers, leftovers in this schema are cleared before the test. Otherwise the
    // reason is returned and the test is skipped.
    std::optional<std::string> unavailable() {
        auto reason = SecretServiceCredentialStore::unavailableReason();
        if (!reason) {
            clear();
        }
        return reason;
    }
    ~SecretServiceSetup() {
        if (!SecretServiceCredentialStore::unavailableReason()) {
            clear();
        }
    }
    // Removes both roles for every account in the test schema. If the accounts cannot be listed,
    // nothing is removed.
    void clear() {
        auto accounts = service.accounts();
        if (!accounts) {
            return;
        }
        for (const auto& account : *accounts) {
            service.remove(account, token);
            service.remove(account, secret);
        }
    }
    CredentialStore& store() { return service; }
    // This is declared after schema, so the schema string is already built when the store takes
    // it.
    SecretServiceCredentialStore service{schema};
};

// Each Backend supplies unavailable() and store(). The same tests then run against every backend.
template <class Backend>
class CredentialStoreContract : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = setup.unavailable()) {
            GTEST_SKIP() << "no Secret Service here: " << *reason;
        }
    }
    CredentialStore& store() { return setup.store(); }
    // A read that fails records its description and yields no value, so the test can go on.
    std::optional<std::string> readOk(std::string_view account, std::string_view role) {
        auto read = store().read(account, role);
        EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().description);
        return read.ok() ? *read : std::nullopt;
    }
    std::vector<std::string> accountsOk() {
        auto accounts = store().accounts();
        EXPECT_TRUE(accounts.ok()) << (accounts.ok() ? "" : accounts.error().description);
        return accounts.ok() ? *accounts : std::vector<std::string>{};
    }

    Backend setup;
};

using Setups = ::testing::Types<SimSetup, FileSetup, SecretServiceSetup>;
// Every TYPED_TEST below runs once for each of the three setups.
TYPED_TEST_SUITE(CredentialStoreContract, Setups);

// An empty store reads no value and lists no accounts. A second write to the same account and role
// replaces the first, and an unwritten role reads as no value.
TYPED_TEST(CredentialStoreContract, KeepsOneSecretPerAccountAndRole) {
    EXPECT_EQ(this->readOk(deviceA, token), std::nullopt);
    EXPECT_TRUE(this->accountsOk().empty());

    ASSERT_TRUE(this->store().write(deviceA, token, "token-a").ok());
    ASSERT_TRUE(this->store().write(deviceA, secret, "secret-a").ok());
    ASSERT_TRUE(this->store().write(deviceB, token, "token-b").ok());
    ASSERT_TRUE(this->store().write(deviceA, token, "token-a2").ok()) << "writing again replaces";

    EXPECT_EQ(this->readOk(deviceA, token), "token-a2");
    EXPECT_EQ(this->readOk(deviceA, secret), "secret-a");
    EXPECT_EQ(this->readOk(deviceB, token), "token-b");
    EXPECT_EQ(this->readOk(deviceB, secret), std::nullopt);
    EXPECT_EQ(this->accountsOk(), (std::vector<std::string>{deviceA, deviceB}));
}

// After one of its two items is removed, deviceA is still listed. Only removing the second item
// drops it from the list.
TYPED_TEST(CredentialStoreContract, RemoveDeletesOneItemAndAnAccountGoesWithItsLastItem) {
    ASSERT_TRUE(this->store().write(deviceA, token, "token-a").ok());
    ASSERT_TRUE(this->store().write(deviceA, secret, "secret-a").ok());
    ASSERT_TRUE(this->store().write(deviceB, token, "token-b").ok());

    ASSERT_TRUE(this->store().remove(deviceA, token).ok());
    EXPECT_EQ(this->readOk(deviceA, token), std::nullopt);
    EXPECT_EQ(this->readOk(deviceA, secret), "secret-a");
    EXPECT_EQ(this->accountsOk(), (std::vector<std::string>{deviceA, deviceB}));

    ASSERT_TRUE(this->store().remove(deviceA, secret).ok());
    // Removing an item that is already gone still succeeds.
    EXPECT_TRUE(this->store().remove(deviceA, secret).ok()) << "removing a missing item is success";
    EXPECT_EQ(this->accountsOk(), (std::vector<std::string>{deviceB}));
}

// FileCredentialStore only.

class FileCredentialStoreTest : public ::testing::Test {
protected:
    const std::filesystem::path path = "/data/Kovrel/credentials.json";
    SimFileSystem files;
};

// Reading or removing in an empty store writes nothing. The first write creates the missing folder
// and a file readable only by its owner. A second store on the same path reads the token back from
// that file.
TEST_F(FileCredentialStoreTest, WritesAUserOnlyFileOnlyWhenSomethingChangesAndReadsItBack) {
    FileCredentialStore store(files, path);
    ASSERT_TRUE(store.read(deviceA, token).ok());
    ASSERT_TRUE(store.remove(deviceA, token).ok());
    EXPECT_EQ(files.writeCount(), 0u) << "reading or removing nothing writes nothing";

    ASSERT_TRUE(store.write(deviceA, token, "token-a").ok());
    EXPECT_TRUE(files.isDirectory("/data/Kovrel")) << "the data folder is made as needed";
    EXPECT_EQ(files.mode(path), 0600u);

    FileCredentialStore reopened(files, path);
    auto read = reopened.read(deviceA, token);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, "token-a");
}

TEST_F(FileCredentialStoreTest, ABadFileIsNeverOverwrittenAndItsContentNeverQuoted) {
    // Each text is malformed in a different way, and each holds a secret that must not leak into
    // errors.
    const std::string cases[] = {
        "{\"" + deviceA + "\": {\"token\": \"leaked-token\"",  // cut short
        "[\"leaked-token\"]",                                  // not an object
        "{\"" + deviceA + "\": {\"token\": 42}}",              // not a text
        "{\"" + deviceA + "\": \"leaked-token\"}",             // not an object of roles
    };
    for (const auto& contents : cases) {
        // Failure messages name the contents of the case that failed.
        SCOPED_TRACE(contents);
        files.putFile(path, contents, 0600);
        FileCredentialStore store(files, path);
        auto read = store.read(deviceA, token);
        ASSERT_FALSE(read.ok());
        // The error names the file but quotes none of its contents.
        EXPECT_NE(read.error().description.find("credentials.json"), std::string::npos);
        EXPECT_EQ(read.error().description.find("leaked"), std::string::npos);
        // The store refuses to write over a file it could not parse, so the bad file stays byte
        // for byte.
        EXPECT_FALSE(store.write(deviceB, token, "token-b").ok());
        EXPECT_FALSE(store.accounts().ok());
        EXPECT_EQ(files.contents(path), contents);
    }
}

TEST_F(FileCredentialStoreTest, ReadAndWriteFailuresAreReportedAndChangeNothing) {
    FileCredentialStore store(files, path);
    ASSERT_TRUE(store.write(deviceA, token, "token-a").ok());

    // The atomic write fails with the given message, which must reach the error description.
    files.failOn(FileOperation::writeAtomic, path, "disk full");
    auto failed = store.write(deviceA, token, "token-a2");
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().description.find("disk full"), std::string::npos);
    EXPECT_EQ(*store.read(deviceA, token), "token-a") << "a failed write changes nothing in memory either";

    files.clearFailures();
    // Read failures are injected only after the first store has loaded, so they hit only the new
    // store.
    files.failOn(FileOperation::read, path, "I/O error");
    FileCredentialStore unreadable(files, path);
    EXPECT_FALSE(unreadable.read(deviceA, token).ok());
    EXPECT_FALSE(unreadable.write(deviceA, token, "x").ok());
    files.clearFailures();
    // The failed read is not remembered: once the fault is cleared, the file is read again.
    EXPECT_EQ(*unreadable.read(deviceA, token), "token-a") << "the next call tries the file again";
}

TEST_F(FileCredentialStoreTest, ADataDirectoryWithACredentialFileKeepsUsingIt) {
    // Whether or not a Secret Service answers, devices paired into the file must still find their tokens.
    ASSERT_TRUE(FileCredentialStore(files, path).write(deviceA, token, "token-a").ok());
    std::unique_ptr<CredentialStore> chosen = CredentialStoreFactory::make(files, "/data/Kovrel");
    // The factory must choose the file store whenever that file exists.
    ASSERT_NE(dynamic_cast<FileCredentialStore*>(chosen.get()), nullptr);
    auto read = chosen->read(deviceA, token);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, "token-a");
}

TEST(SimCredentialStoreTest, InjectedFailuresHitTheNamedAccountOnly) {
    SimCredentialStore store;
    // Failures are injected per account for writes, and for the whole store for account listing.
    store.failOn(CredentialOperation::write, deviceA);
    EXPECT_FALSE(store.write(deviceA, token, "t").ok());
    EXPECT_TRUE(store.write(deviceB, token, "t").ok());
    store.failOn(CredentialOperation::accounts);
    EXPECT_FALSE(store.accounts().ok());
    // Only deviceB's write reached the store.
    EXPECT_EQ(store.items().size(), 1u);
}

}  // namespace
}  // namespace kovrel
