// The FileSystem contract, run against the real PosixFileSystem in a temporary folder and against
// SimFileSystem (so that store tests on the simulation mean the same as on disk), then what each adds.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/TemporaryFileName.h"
#include "platform/linux/PosixFileSystem.h"
#include "platform/sim/SimFileSystem.h"

namespace kovrel {
namespace {

namespace fs = std::filesystem;

// Runs the contract on the real disk. `temporary` is declared before `root`, so it exists when
// `root` reads its path; reordering the members would read the path of an unconstructed folder.
struct PosixWorld {
    PosixWorld() : root(temporary.path().toStdString()) {}
    FileSystem& fileSystem() { return posix; }
    // Keeps the permission bits, including setuid, setgid and sticky, and drops the file-type
    // bits: a regular file with st_mode 0100600 reads as 0600. A failed stat is a non-fatal
    // failure, and the zeroed status then yields 0.
    FileMode mode(const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    }
    // Lists only the direct entries of `folder`, not deeper ones. The names are sorted so that
    // comparisons do not depend on directory order.
    std::vector<std::string> names(const fs::path& folder) {
        std::vector<std::string> result;
        for (const auto& entry : fs::directory_iterator(folder)) {
            result.push_back(entry.path().filename().string());
        }
        std::sort(result.begin(), result.end());
        return result;
    }
    void makeFolder(const fs::path& path) { fs::create_directories(path); }

    QTemporaryDir temporary;
    fs::path root;
    PosixFileSystem posix;
};

// Runs the same contract on the simulation. The constructor registers `root` as a folder; without
// it every write under `root` would fail with notFound, as a write into a missing folder does.
struct SimWorld {
    SimWorld() { sim.putDirectory(root); }
    FileSystem& fileSystem() { return sim; }
    // A path the simulation does not know reads as mode 0, so a mode expectation fails instead of
    // dereferencing an empty optional.
    FileMode mode(const fs::path& path) { return sim.mode(path).value_or(0); }
    // Picks the known paths whose parent is exactly `folder`. The result is in the order `files()`
    // gives, so callers that compare more than one name sort it first.
    std::vector<std::string> names(const fs::path& folder) {
        std::vector<std::string> result;
        for (const auto& path : sim.files()) {
            if (path.parent_path() == folder) {
                result.push_back(path.filename().string());
            }
        }
        return result;
    }
    void makeFolder(const fs::path& path) { sim.putDirectory(path); }

    fs::path root = "/home/user/.local/share/Kovrel";
    SimFileSystem sim;
};

// Typed fixture: every TYPED_TEST below runs once with PosixWorld and once with SimWorld, and each
// run gets a fresh world.
template <class World>
class FileSystemContract : public ::testing::Test {
protected:
    FileSystem& files() { return world.fileSystem(); }
    fs::path at(const std::string& name) { return world.root / name; }
    // A failed read is recorded as a non-fatal failure with its description, and an empty string
    // is returned so the test can go on to its later checks.
    std::string contents(const fs::path& path) {
        auto read = files().read(path);
        EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().description);
        return read.ok() ? *read : std::string();
    }

    World world;
};

using Worlds = ::testing::Types<PosixWorld, SimWorld>;
TYPED_TEST_SUITE(FileSystemContract, Worlds);

// A missing file must give notFound, and the description must name the file.
TYPED_TEST(FileSystemContract, ReadTellsMissingFromUnreadable) {
    auto missing = this->files().read(this->at("devices.json"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, FileError::Kind::notFound);
    EXPECT_NE(missing.error().description.find("devices.json"), std::string::npos);

    // Running as root, permissions cannot make a file unreadable; a folder in its place can.
    this->world.makeFolder(this->at("profiles.json"));
    // A folder at the path is an error other than notFound, so callers can tell "never written"
    // from "there but unusable".
    auto unreadable = this->files().read(this->at("profiles.json"));
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().kind, FileError::Kind::other);
    EXPECT_NE(unreadable.error().description.find("profiles.json"), std::string::npos);
}

// The second write replaces the first and also applies its explicit mode. The names check then
// shows that no temporary file was left beside the target.
TYPED_TEST(FileSystemContract, AtomicWriteReplacesContentAppliesModeAndLeavesOnlyTheFile) {
    const auto path = this->at("devices.json");
    ASSERT_TRUE(this->files().writeAtomic(path, "[1]").ok());
    // The length 10 is given explicitly because the bytes contain a NUL that a C-string
    // constructor would stop at. The 10 bytes are `[`, `"`, three non-ASCII bytes, `"`, `]`, a
    // newline, the NUL and `x`.
    ASSERT_TRUE(this->files().writeAtomic(path, std::string("[\"\xED\x95\x9C\"]\n\0x", 10), 0600).ok());
    EXPECT_EQ(this->contents(path), std::string("[\"\xED\x95\x9C\"]\n\0x", 10));
    EXPECT_EQ(this->world.mode(path), 0600u);
    EXPECT_EQ(this->world.names(this->world.root), std::vector<std::string>{"devices.json"});

    // An empty content still replaces the file, and a new mode applies to a file that already
    // exists.
    ASSERT_TRUE(this->files().writeAtomic(path, "", 0640).ok());
    EXPECT_EQ(this->contents(path), "");
    EXPECT_EQ(this->world.mode(path), 0640u);
}

// writeAtomic does not create missing folders and reports notFound. createDirectories makes the
// whole chain `a/b` and succeeds again when the folder is already there.
TYPED_TEST(FileSystemContract, WriteNeedsTheFolderWhichCreateDirectoriesMakes) {
    const auto folder = this->at("a/b");
    const auto path = folder / "agent.json";
    auto failed = this->files().writeAtomic(path, "{}");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, FileError::Kind::notFound);

    ASSERT_TRUE(this->files().createDirectories(folder).ok());
    ASSERT_TRUE(this->files().createDirectories(folder).ok()) << "an existing folder is success";
    ASSERT_TRUE(this->files().writeAtomic(path, "{}").ok());
    EXPECT_EQ(this->contents(path), "{}");

    // A path below a regular file cannot become a folder, and neither can the file's own path;
    // both cases fail.
    auto overFile = this->files().createDirectories(path / "c");
    ASSERT_FALSE(overFile.ok());
    EXPECT_EQ(overFile.error().kind, FileError::Kind::other);
    EXPECT_FALSE(this->files().createDirectories(path).ok()) << "a file is not a folder";
}

// moveAside returns the path it actually used. That is `wanted` the first time, then `wanted` with
// `.1` and `.2` appended, so no earlier backup is replaced.
TYPED_TEST(FileSystemContract, MoveAsideNeverOverwritesAnEarlierBackup) {
    const auto path = this->at("devices.json");
    const auto wanted = this->at("devices.json.corrupt-1700000000");

    ASSERT_TRUE(this->files().writeAtomic(path, "first").ok());
    auto first = this->files().moveAside(path, wanted);
    ASSERT_TRUE(first.ok()) << first.error().description;
    EXPECT_EQ(*first, wanted);

    ASSERT_TRUE(this->files().writeAtomic(path, "second").ok());
    auto second = this->files().moveAside(path, wanted);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, this->at("devices.json.corrupt-1700000000.1"));

    ASSERT_TRUE(this->files().writeAtomic(path, "third").ok());
    auto third = this->files().moveAside(path, wanted);
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(*third, this->at("devices.json.corrupt-1700000000.2"));

    EXPECT_EQ(this->contents(wanted), "first");
    EXPECT_EQ(this->contents(*second), "second");
    EXPECT_EQ(this->contents(*third), "third");
    // Each move takes the source away, so the original path no longer exists afterwards.
    EXPECT_EQ(this->files().read(path).error().kind, FileError::Kind::notFound);

    // With no source left to move, the call reports notFound instead of creating a backup.
    auto missing = this->files().moveAside(path, wanted);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, FileError::Kind::notFound);
}

// copyFile refuses an existing destination with alreadyExists and leaves that file's bytes
// untouched. A missing source gives notFound.
TYPED_TEST(FileSystemContract, CopyNeverOverwrites) {
    const auto source = this->at("profiles.json");
    const auto copy = this->at("profiles.before-grid.json");
    ASSERT_TRUE(this->files().writeAtomic(source, "old layout").ok());
    ASSERT_TRUE(this->files().copyFile(source, copy).ok());
    EXPECT_EQ(this->contents(copy), "old layout");

    ASSERT_TRUE(this->files().writeAtomic(source, "newer layout").ok());
    auto again = this->files().copyFile(source, copy);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().kind, FileError::Kind::alreadyExists);
    EXPECT_EQ(this->contents(copy), "old layout");

    auto missing = this->files().copyFile(this->at("nothing.json"), this->at("copy.json"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, FileError::Kind::notFound);
}

// setPermissions changes the mode of an existing file and reports notFound for a path that is not
// there.
TYPED_TEST(FileSystemContract, SetPermissions) {
    const auto path = this->at("devices.json");
    ASSERT_TRUE(this->files().writeAtomic(path, "[]").ok());
    ASSERT_TRUE(this->files().setPermissions(path, 0600).ok());
    EXPECT_EQ(this->world.mode(path), 0600u);
    auto missing = this->files().setPermissions(this->at("gone.json"), 0600);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, FileError::Kind::notFound);
}

// The three leftovers share the form dot, target name, `.tmp-`, process id, `-`, counter. Each
// entry in `others` differs from that form in one part, and all of them must survive.
TYPED_TEST(FileSystemContract, RemoveTemporaryFilesTakesOnlyTheWritersOwnNames) {
    const std::vector<std::string> leftovers{
        TemporaryFileName::make("devices.json", 4242, 0),
        TemporaryFileName::make("profiles.before-grid.json", 1, 17),
        ".credentials.json.tmp-99999-3",
    };
    const std::vector<std::string> others{
        "devices.json",
        "devices.json.tmp-1-2",       // no leading dot
        ".tmp-1-2",                   // no target name
        ".devices.json.tmp-1-",       // no counter
        ".devices.json.tmp-1",        // no process id
        ".devices.json.tmp-x1-2",     // not a number
        ".devices.json.tmp-1-2.bak",  // something after the counter
        ".devices.json.tmp-1-2 ",
        "devices.json.corrupt-1700000000",
    };
    // The files are written with writeAtomic, which itself leaves only the named file behind, so
    // the folder holds exactly these names.
    for (const auto& name : leftovers) ASSERT_TRUE(this->files().writeAtomic(this->at(name), "partial").ok());
    for (const auto& name : others) ASSERT_TRUE(this->files().writeAtomic(this->at(name), "kept").ok());
    // Folders below are not the data directory.
    const auto below = this->at("sub");
    ASSERT_TRUE(this->files().createDirectories(below).ok());
    // A file of the temporary form inside `sub` must be kept, because removal looks only at the
    // top level of the folder given.
    ASSERT_TRUE(this->files().writeAtomic(below / leftovers[0], "kept").ok());

    auto removed = this->files().removeTemporaryFiles(this->world.root);

    ASSERT_TRUE(removed.ok()) << removed.error().description;
    // The count returned is the number of files actually removed: three.
    EXPECT_EQ(*removed, leftovers.size());
    auto expected = others;
    std::sort(expected.begin(), expected.end());
    auto names = this->world.names(this->world.root);
    // On disk, `names` also lists the folder `sub`, so it is dropped before the comparison.
    std::erase(names, "sub");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(this->contents(below / leftovers[0]), "kept");

    // A folder that does not exist is not an error; it simply has nothing to remove.
    auto none = this->files().removeTemporaryFiles(this->at("missing"));
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, 0u);
}

// PosixFileSystem only.

class PosixFileSystemTest : public ::testing::Test {
protected:
    PosixWorld world;
    PosixFileSystem& files() { return world.posix; }
};

// Renaming onto a non-empty folder fails after the temporary file has been written. The listing
// must still show only the folder, which proves the temporary file was removed on failure.
TEST_F(PosixFileSystemTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
    // A non-empty folder at the target makes the final rename fail after the temporary file is written.
    const auto target = world.root / "devices.json";
    fs::create_directories(target / "inside");
    auto failed = files().writeAtomic(target, "[]", 0600);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, FileError::Kind::other);
    EXPECT_EQ(world.names(world.root), std::vector<std::string>{"devices.json"});
    EXPECT_TRUE(fs::is_directory(target / "inside"));
}

// What the writer did not make stays, whatever its name: a folder, or a link that may point anywhere.
TEST_F(PosixFileSystemTest, RemoveTemporaryFilesLeavesFoldersAndLinksOfTheSameForm) {
    // Both the folder and the link carry names of the temporary form, yet nothing is removed, and
    // the file behind the link keeps its bytes.
    const fs::path folder = world.root / TemporaryFileName::make("agent.json", 5, 5);
    const fs::path target = world.root / "elsewhere.json";
    const fs::path link = world.root / TemporaryFileName::make("devices.json", 6, 6);
    fs::create_directories(folder);
    ASSERT_TRUE(files().writeAtomic(target, "keep me").ok());
    fs::create_symlink(target, link);

    auto removed = files().removeTemporaryFiles(world.root);

    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(*removed, 0u);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(*files().read(target), "keep me");
}

TEST_F(PosixFileSystemTest, DefaultModeFollowsTheUmaskAndAnExplicitModeIgnoresIt) {
    // The umask is restored before any ASSERT, because a fatal failure returns early and would
    // otherwise leave the process umask changed for later tests.
    const mode_t previous = ::umask(027);
    const auto plain = world.root / "agent.json";
    const auto wide = world.root / "wide.json";
    const bool plainOk = files().writeAtomic(plain, "{}").ok();
    const bool wideOk = files().writeAtomic(wide, "{}", 0644).ok();
    ::umask(previous);
    ASSERT_TRUE(plainOk && wideOk);
    // The default mode comes out 0640 under umask 027. Had the umask applied to the explicit 0644,
    // that file would also read 0640, so reading 0644 shows the umask was ignored.
    EXPECT_EQ(world.mode(plain), 0640u);
    EXPECT_EQ(world.mode(wide), 0644u);
}

TEST_F(PosixFileSystemTest, ReadsLargeFilesWhole) {
    // 300000 bytes with one newline at offset 123456. The whole string must come back, which
    // catches a read that stops at a buffer size or at a line end.
    std::string large(300'000, 'x');
    large[123'456] = '\n';
    const auto path = world.root / "profiles.json";
    ASSERT_TRUE(files().writeAtomic(path, large).ok());
    auto read = files().read(path);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, large);
}

// SimFileSystem only: the injected failures that store tests rely on.

TEST(SimFileSystemTest, InjectedFailuresChangeNothingAndCarryTheirDescription) {
    SimFileSystem sim;
    const fs::path path = "/data/devices.json";
    sim.putFile(path, "old", 0600);

    // The given description is returned as-is, with kind other.
    sim.failOn(FileOperation::read, path, "I/O error");
    auto read = sim.read(path);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), (FileError{FileError::Kind::other, "I/O error"}));

    sim.failOn(FileOperation::writeAtomic, path);
    EXPECT_FALSE(sim.writeAtomic(path, "new").ok());
    sim.failOn(FileOperation::moveAside, path);
    EXPECT_FALSE(sim.moveAside(path, "/data/devices.json.corrupt-1").ok());
    sim.failOn(FileOperation::setPermissions, path);
    EXPECT_FALSE(sim.setPermissions(path, 0644).ok());
    sim.failOn(FileOperation::createDirectories, "/data/sub");
    EXPECT_FALSE(sim.createDirectories("/data/sub").ok());
    // Every injected failure left the file's bytes and mode alone and made no folder. writeCount
    // stays 0 because putFile does not count as a write.
    EXPECT_EQ(sim.contents(path), "old");
    EXPECT_EQ(sim.mode(path), 0600u);
    EXPECT_FALSE(sim.isDirectory("/data/sub"));
    EXPECT_EQ(sim.writeCount(), 0u);

    // Clearing removes every injected failure, so the next write succeeds and is counted.
    sim.clearFailures();
    EXPECT_TRUE(sim.writeAtomic(path, "new").ok());
    EXPECT_EQ(sim.writeCount(), 1u);
    EXPECT_EQ(sim.contents("/data/./devices.json"), "new") << "paths are compared after normalisation";
}

}  // namespace
}  // namespace kovrel
