#pragma once

#include <memory>

namespace kovrel {

// A request's "stop early" signal. Copies share one state: the session keeps one copy and hands another to
// the handler, which checks it at its own pauses (between the keys of a sequence, for instance).
// Main thread only, like everything that handles requests.
class CancellationFlag {
public:
    CancellationFlag() : cancelled_(std::make_shared<bool>(false)) {}

    void cancel() { *cancelled_ = true; }
    bool isCancelled() const { return *cancelled_; }

private:
    std::shared_ptr<bool> cancelled_;
};

}  // namespace kovrel
