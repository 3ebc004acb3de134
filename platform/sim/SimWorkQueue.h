#pragma once

#include <cstddef>
#include <deque>
#include <functional>

#include "platform/WorkQueue.h"

namespace kovrel {

// A work queue that runs nothing until the test says so, on the test's own thread: a test can let jobs pile
// up behind a "running" one and then run them one by one.
class SimWorkQueue : public WorkQueue {
public:
    void submit(std::function<void()> job) override { jobs_.push_back(std::move(job)); }

    // Runs the oldest job; false when there was none.
    bool runNext() {
        if (jobs_.empty()) return false;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        job();
        ++ranCount;
        return true;
    }

    std::size_t pendingCount() const { return jobs_.size(); }
    std::size_t ranCount = 0;

private:
    std::deque<std::function<void()>> jobs_;
};

}  // namespace kovrel
