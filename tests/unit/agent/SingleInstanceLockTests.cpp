#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <optional>

#include "Agent/App/SingleInstanceLock.h"

namespace kovrel {
namespace {

TEST(SingleInstanceLockTest, OneHolderAtATimeAndFreeAgainWhenReleased) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The folder is made on the way, like a data directory that does not exist yet.
    const std::filesystem::path path =
        std::filesystem::path(root.path().toStdString()) / "Kovrel" / "agent.lock";

    std::optional<SingleInstanceLock> first;
    {
        auto taken = SingleInstanceLock::acquire(path);
        ASSERT_TRUE(taken.ok()) << taken.error().description;
        first.emplace(std::move(taken.value()));
    }
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // flock conflicts between open files, also within one process: this stands for a second agent.
    auto second = SingleInstanceLock::acquire(path);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().failure, SingleInstanceLock::Failure::heldByAnother);

    first.reset();
    EXPECT_TRUE(SingleInstanceLock::acquire(path).ok());
}

TEST(SingleInstanceLockTest, RefusesALinkPlantedAtItsName) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::filesystem::path folder(root.path().toStdString());
    std::filesystem::create_symlink(folder / "elsewhere", folder / "agent.lock");

    auto lock = SingleInstanceLock::acquire(folder / "agent.lock");
    ASSERT_FALSE(lock.ok());
    EXPECT_EQ(lock.error().failure, SingleInstanceLock::Failure::unavailable);
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
}

}  // namespace
}  // namespace kovrel
