#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>

#include "Agent/App/OpenFileLimit.h"

namespace kovrel {
namespace {

TEST(OpenFileLimitTest, RaisesALowSoftLimitToTheHardOne) {
    const auto before = OpenFileLimit::current();
    ASSERT_TRUE(before) << before.error();
    if (before->hard < 64)
        GTEST_SKIP() << "hard open-file limit " << before->hard << " leaves nothing to raise";

    // A sandbox's low soft limit, as the agent may be started with.
    rlimit low{static_cast<rlim_t>(std::min<std::uint64_t>(before->hard / 2, 256)),
               static_cast<rlim_t>(before->hard)};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

    const auto raised = OpenFileLimit::raiseToHardLimit();
    ASSERT_TRUE(raised) << raised.error();
    EXPECT_EQ(raised->soft, before->hard);
    EXPECT_EQ(raised->hard, before->hard);
    const auto now = OpenFileLimit::current();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->soft, before->hard);

    // Already at the hard limit: nothing changes.
    const auto again = OpenFileLimit::raiseToHardLimit();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->soft, before->hard);
}

}  // namespace
}  // namespace kovrel
