#pragma once

#include <memory>
#include <optional>

#include "Agent/Control/BrightnessServicing.h"
#include "Agent/Control/BrightnessWorker.h"
#include "platform/Scheduler.h"
#include "platform/WorkQueue.h"

namespace kovrel {

// The brightness for the phone's slider. Every display job runs on the work queue (the agent's only
// thread besides the main one) and its result comes back through the scheduler; the service's own state
// lives on the main thread.
//
// A slider sends levels faster than DDC/CI can write them. Writes therefore never queue up: while one runs,
// a new level only replaces the pending one and its caller is answered at once; when the running write
// ends, the latest pending level is written next. The caller whose call started the writing is answered
// when the last write of the run ends, with that write's outcome.
class BrightnessService : public BrightnessServicing {
public:
    // The scheduler and the queue must outlive the service, and the scheduler the queue's jobs. Results
    // that arrive after the service is gone are dropped.
    BrightnessService(std::shared_ptr<BrightnessWorker> worker, WorkQueue& queue, Scheduler& scheduler);

    void level(LevelCompletion completion) override;
    // A call made while a write runs completes before it returns.
    void setLevel(double level, SetCompletion completion) override;

    bool isWriting() const { return isWriting_; }
    std::optional<double> pendingLevel() const { return pendingLevel_; }

private:
    void startWrite(double level, SetCompletion completion);
    void writeFinished(bool anyDisplayTook, SetCompletion completion);

    std::shared_ptr<BrightnessWorker> worker_;
    WorkQueue& queue_;
    Scheduler& scheduler_;
    bool isWriting_ = false;
    std::optional<double> pendingLevel_;
    std::shared_ptr<BrightnessService*> self_;
};

}  // namespace kovrel
