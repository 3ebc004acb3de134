/*
 * Runs submitted jobs on one worker thread: submit appends under the mutex and wakes the thread,
 * run takes one job at a time and runs it outside the lock, and the destructor sets stopping_,
 * drops waiting jobs and joins.
 */
#include "platform/ThreadWorkQueue.h"

#include <pthread.h>

namespace kovrel {

ThreadWorkQueue::ThreadWorkQueue(std::string label) : label_(std::move(label)) {
    // Started in the body, so every member that run() touches is already constructed.
    thread_ = std::thread([this] { run(); });
    // Names the thread in debuggers and in /proc; a failure changes nothing else.
    (void)pthread_setname_np(thread_.native_handle(), label_.substr(0, 15).c_str());
}

ThreadWorkQueue::~ThreadWorkQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_one();
    thread_.join();
}

void ThreadWorkQueue::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        // Once destruction has begun, new jobs are dropped.
        if (stopping_) return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ThreadWorkQueue::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Checked before the queue, so a stop ends the loop even with jobs waiting.
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs unlocked, so submit from the job itself or other threads never blocks on it.
        job();
    }
}

}  // namespace kovrel
