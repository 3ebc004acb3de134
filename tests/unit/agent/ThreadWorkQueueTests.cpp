#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "platform/ThreadWorkQueue.h"

namespace kovrel {
namespace {

TEST(ThreadWorkQueueTest, RunsJobsInOrderOnItsOwnThread) {
    ThreadWorkQueue queue("app.kovrel.Agent.brightness");
    std::vector<int> order;  // touched only by the queue's thread until the last job has run
    std::promise<std::thread::id> done;
    for (int i = 0; i < 50; ++i) queue.submit([&order, i] { order.push_back(i); });
    queue.submit([&done] { done.set_value(std::this_thread::get_id()); });

    EXPECT_NE(done.get_future().get(), std::this_thread::get_id());
    std::vector<int> expected;
    for (int i = 0; i < 50; ++i) expected.push_back(i);
    EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace kovrel
