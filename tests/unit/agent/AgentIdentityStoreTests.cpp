/*
 * Exercises loading of the agent's stored id against a simulated file system, clock and logger.
 * The first load creates and writes agent.json, and later loads read it back without writing. A
 * damaged or unreadable file is moved aside to a timestamped name before a new id is saved. A
 * failed save still returns an id but leaves nothing on disk, so each load then makes a different
 * one. The second fixture tests the backup helper on its own: naming after whole seconds, a
 * numbered suffix when two backups fall in the same second, and logging when the move fails.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Agent/Core/AgentIdentityStore.h"
#include "Agent/Core/Loggers.h"
#include "Agent/Core/StoreFileBackup.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimLogger.h"
#include "platform/sim/SimWallClock.h"

namespace kovrel {
namespace {

const std::filesystem::path dataDirectory = "/home/user/.local/share/Kovrel";
const std::filesystem::path agentFile = dataDirectory / "agent.json";
// The suffix is the simulated clock's start in whole seconds; the first fixture never advances its
// clock, so each of its backups is expected under this one name.
const std::filesystem::path agentBackup = dataDirectory / "agent.json.corrupt-1700000000";

class AgentIdentityStoreTest : public ::testing::Test {
protected:
    // Each call goes through the static entry point with the fixture's shared file system, clock
    // and logger, so repeated calls see whatever the previous one left on disk.
    Uuid load() { return AgentIdentityStore::loadOrCreate(dataDirectory, files, clock, logger); }

    // The id that agent.json holds now, in the form it must be written in.
    void expectSaved(const Uuid& id) {
        // Compares exact bytes, so key order, spacing and the upper-case form that Uuid::text
        // gives are all part of what is checked.
        EXPECT_EQ(files.contents(agentFile), "{\"id\":\"" + id.text() + "\"}");
    }

    SimFileSystem files;
    SimWallClock clock;
    SimLogger logger;
};

TEST_F(AgentIdentityStoreTest, CreatesTheIdOnceAndKeepsIt) {
    const Uuid id = load();  // the data directory does not exist yet

    expectSaved(id);
    // The write count is taken here so the second load can be shown to only read.
    const auto writes = files.writeCount();
    EXPECT_EQ(load(), id);
    EXPECT_EQ(files.writeCount(), writes);
    EXPECT_TRUE(logger.entries().empty());
    // The data directory ends up holding agent.json alone, with no temporary or backup file beside
    // it.
    EXPECT_EQ(files.files(), std::vector<std::filesystem::path>{agentFile});
}

TEST_F(AgentIdentityStoreTest, AcceptsALowerCaseIdAndOtherMembersWithoutRewriting) {
    // Lower-case hex and an extra member placed before id are both accepted, and the file is kept
    // byte for byte rather than rewritten in the saved form.
    const std::string content = R"({"extra":[1,2],"id":"0f8fad5b-d9cb-469f-a165-70867728950e"})";
    files.putFile(agentFile, content);

    // text() gives the id upper-cased even though the file holds it in lower case.
    EXPECT_EQ(load().text(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(files.contents(agentFile), content);
    EXPECT_EQ(files.writeCount(), 0u);
    EXPECT_TRUE(logger.entries().empty());
}

TEST_F(AgentIdentityStoreTest, MovesAnInvalidFileAsideAndSavesANewId) {
    // Each case fails differently: not JSON, empty, no id, an id that is no UUID, an id that is no
    // string, an array instead of an object, and an object missing its closing brace.
    for (const std::string content :
         {"not json", "", "{}", R"({"id":"xyz"})", R"({"id":42})",
          R"(["0F8FAD5B-D9CB-469F-A165-70867728950E"])", R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E")"}) {
        SCOPED_TRACE(content);
        // Resetting the file system and logger for each case keeps one case's backup and log entry
        // from satisfying the checks of the next.
        files = SimFileSystem{};
        logger.clear();
        files.putFile(agentFile, content);

        const Uuid id = load();

        EXPECT_EQ(files.contents(agentBackup), content);
        expectSaved(id);
        // Exactly one error entry is expected, and its text must equal the format string itself,
        // so nothing is substituted into this message.
        EXPECT_EQ(logger.entries(), (std::vector<SimLogger::Entry>{{LogCategory::store, LogLevel::error,
                                                                    LogTexts::agentIdentityCorrupt.format}}));
    }
}

// Replacing a file that is merely unreadable would silently give the agent a new id; it is set aside
// and logged like a damaged one instead.
TEST_F(AgentIdentityStoreTest, MovesAnUnreadableFileAsideAndLogsIt) {
    files.putFile(agentFile, R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E"})");
    // The content is valid, but reading it fails. Only reads are made to fail, so the move aside
    // can still succeed.
    files.failOn(FileOperation::read, agentFile, "read agent.json: Permission denied");

    const Uuid id = load();

    // A new id shows the valid-looking content was never used.
    EXPECT_NE(id.text(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(files.contents(agentBackup), R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E"})");
    expectSaved(id);
    EXPECT_EQ(logger.count(LogTexts::agentIdentityCorrupt.format), 1u);
    // Only the corrupt-file message is logged, and the read error gets no entry of its own.
    EXPECT_EQ(logger.entries().size(), 1u);
}

TEST_F(AgentIdentityStoreTest, ReturnsANewUnsavedIdEachTimeSavingFails) {
    for (const auto operation : {FileOperation::createDirectories, FileOperation::writeAtomic}) {
        SCOPED_TRACE(static_cast<int>(operation));
        files = SimFileSystem{};
        logger.clear();
        // createDirectories is failed on the data directory and writeAtomic on agent.json, the
        // path each of those steps works on.
        files.failOn(operation, operation == FileOperation::writeAtomic ? agentFile : dataDirectory,
                     "disk full");

        const Uuid first = load();
        // The second load finds no file either, so it makes yet another id instead of repeating
        // the first.
        const Uuid second = load();

        EXPECT_NE(first, second);
        EXPECT_FALSE(files.isFile(agentFile));
        const SimLogger::Entry failure{LogCategory::store, LogLevel::error,
                                       "agent.json을 저장하지 못했습니다: disk full"};
        // Each failed load logs the same error once, and the message ends with the failure text
        // the file system gave.
        EXPECT_EQ(logger.entries(), (std::vector<SimLogger::Entry>{failure, failure}));
    }
}

class StoreFileBackupTest : public ::testing::Test {
protected:
    const std::filesystem::path devicesFile = dataDirectory / "devices.json";

    SimFileSystem files;
    // Starting 999 ms past a whole second shows that the backup name drops the milliseconds
    // instead of rounding up.
    SimWallClock clock{SimWallClock::defaultStart + std::chrono::milliseconds(999)};
    SimLogger logger;
};

TEST_F(StoreFileBackupTest, NamesTheBackupAfterTheFileAndTheWholeSeconds) {
    files.putFile(devicesFile, "old bytes");

    backupCorruptFile(devicesFile, files, clock, logger);

    // The file is moved, not copied: only the backup remains in the folder.
    EXPECT_EQ(files.files(),
              std::vector<std::filesystem::path>{dataDirectory / "devices.json.corrupt-1700000000"});
    EXPECT_EQ(files.contents(dataDirectory / "devices.json.corrupt-1700000000"), "old bytes");
    EXPECT_TRUE(logger.entries().empty());
}

TEST_F(StoreFileBackupTest, ASecondBackupInTheSameSecondKeepsTheFirst) {
    files.putFile(devicesFile, "first");
    backupCorruptFile(devicesFile, files, clock, logger);
    files.putFile(devicesFile, "second");
    backupCorruptFile(devicesFile, files, clock, logger);

    EXPECT_EQ(files.contents(dataDirectory / "devices.json.corrupt-1700000000"), "first");
    // A name already taken in the same second gets ".1" appended, and the earlier backup is not
    // overwritten.
    EXPECT_EQ(files.contents(dataDirectory / "devices.json.corrupt-1700000000.1"), "second");
    EXPECT_FALSE(files.isFile(devicesFile));
    EXPECT_TRUE(logger.entries().empty());
}

TEST_F(StoreFileBackupTest, AFailedMoveIsLoggedWithTheFileNameAndLeavesTheFile) {
    files.putFile(devicesFile, "old bytes");
    files.failOn(FileOperation::moveAside, devicesFile, "move: Read-only file system");

    backupCorruptFile(devicesFile, files, clock, logger);

    // When the move fails, the original stays in place unchanged. The log names only devices.json,
    // not its full path, followed by the file system's error.
    EXPECT_EQ(files.contents(devicesFile), "old bytes");
    EXPECT_EQ(logger.entries(),
              (std::vector<SimLogger::Entry>{{LogCategory::store, LogLevel::error,
                                              "devices.json 백업 실패: move: Read-only file system"}}));
}

}  // namespace
}  // namespace kovrel
