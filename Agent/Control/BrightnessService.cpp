/*
 * Runs brightness reads and writes on the work queue through the shared worker and brings each
 * result back to the main thread with the scheduler. setLevel, startWrite and writeFinished form a
 * loop. The first write sets isWriting_, and later calls only overwrite pendingLevel_. Each
 * finished write then starts the next pending one and carries the first caller's completion along
 * until none is left.
 */
#include "Agent/Control/BrightnessService.h"

namespace kovrel {
namespace {

ServiceError noDisplayResponded() {
    return ServiceError{ErrorCode::controlUnavailable(), "no display responded"};
}

}  // namespace

BrightnessService::BrightnessService(std::shared_ptr<BrightnessWorker> worker, WorkQueue& queue,
                                     Scheduler& scheduler)
    : worker_(std::move(worker)),
      queue_(queue),
      scheduler_(scheduler),
      self_(std::make_shared<BrightnessService*>(this)) {}

void BrightnessService::level(LevelCompletion completion) {
    // The job touches only the worker (shared with it) and hands the completion over untouched, so nothing
    // of the main thread is used or destroyed on the queue's thread.
    queue_.submit([worker = worker_, weak = std::weak_ptr(self_), &scheduler = scheduler_,
                   completion = std::move(completion)]() mutable {
        const std::optional<double> level = worker->read();
        scheduler.post([weak = std::move(weak), level, completion = std::move(completion)] {
            if (weak.expired()) return;
            if (level) {
                completion(*level);
            } else {
                completion(noDisplayResponded());
            }
        });
    });
}

void BrightnessService::setLevel(double level, SetCompletion completion) {
    // Held to 0...1, so 1.4 becomes 1 and -0.2 becomes 0.
    const double clamped = level <= 0 ? 0 : (level > 1 ? 1 : level);
    if (isWriting_) {
        pendingLevel_ = clamped;
        // Answered at once with success, even though this level may itself be replaced before it
        // is written.
        completion(std::nullopt);
        return;
    }
    isWriting_ = true;
    startWrite(clamped, std::move(completion));
}

void BrightnessService::startWrite(double level, SetCompletion completion) {
    queue_.submit([worker = worker_, weak = std::weak_ptr(self_), &scheduler = scheduler_, level,
                   completion = std::move(completion)]() mutable {
        const bool anyDisplayTook = worker->write(level);
        scheduler.post([weak = std::move(weak), anyDisplayTook, completion = std::move(completion)]() mutable {
            if (auto self = weak.lock()) (*self)->writeFinished(anyDisplayTook, std::move(completion));
        });
    });
}

void BrightnessService::writeFinished(bool anyDisplayTook, SetCompletion completion) {
    if (pendingLevel_) {
        const double next = *pendingLevel_;
        pendingLevel_.reset();
        startWrite(next, std::move(completion));
        return;
    }
    isWriting_ = false;
    completion(anyDisplayTook ? std::nullopt : std::optional<ServiceError>(noDisplayResponded()));
}

}  // namespace kovrel
