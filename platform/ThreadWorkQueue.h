#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/WorkQueue.h"

namespace kovrel {

// A WorkQueue on one thread of its own, started at construction. Destruction lets the running job finish,
// drops the jobs that have not started and joins the thread.
class ThreadWorkQueue : public WorkQueue {
public:
    // `label` names the thread (cut to the 15 bytes a thread name holds).
    explicit ThreadWorkQueue(std::string label);
    ~ThreadWorkQueue() override;

    ThreadWorkQueue(const ThreadWorkQueue&) = delete;
    ThreadWorkQueue& operator=(const ThreadWorkQueue&) = delete;

    void submit(std::function<void()> job) override;

    const std::string& label() const { return label_; }

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kovrel
