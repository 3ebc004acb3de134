#pragma once

#include <functional>

namespace kovrel {

// A serial queue of jobs off the main thread, for input and output that blocks. Jobs run one at a time in
// submission order on the queue's own thread; a job that has a result for the main thread hands it over
// with Scheduler::post.
class WorkQueue {
public:
    virtual ~WorkQueue() = default;

    // May be called from any thread.
    virtual void submit(std::function<void()> job) = 0;
};

}  // namespace kovrel
