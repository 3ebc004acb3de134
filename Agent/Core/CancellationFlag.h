#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kovrel {

// A request's "stop early" signal. Copies share one state: the session keeps one copy and hands another to
// the handler, which checks it at its own pauses (between the keys of a sequence, for instance).
// Main thread only, like everything that handles requests.
class CancellationFlag {
public:
    struct State {
        bool cancelled = false;
        std::vector<std::function<void()>> observers;
    };

    CancellationFlag() : state_(std::make_shared<State>()) {}
    // A flag whose state lives inside an object that `owner` manages: the flag keeps the owner alive, and
    // owner and state come from one allocation.
    template <class Owner>
    CancellationFlag(std::shared_ptr<Owner> owner, State& state) : state_(std::move(owner), &state) {}

    // Sets the flag; the first time, calls every onCancel function in registration order.
    void cancel() {
        if (state_->cancelled) return;
        state_->cancelled = true;
        std::vector<std::function<void()>> observers = std::exchange(state_->observers, {});
        for (const auto& observer : observers) observer();
    }
    bool isCancelled() const { return state_->cancelled; }

    // Lets a handler that waits (a timer) stop waiting when the request is cancelled. `fn` runs inside
    // cancel(), which the session calls while it is closing: it must not complete the request there, only
    // stop its wait and post whatever follows. Never called when the flag is already set.
    void onCancel(std::function<void()> fn) {
        if (!state_->cancelled) state_->observers.push_back(std::move(fn));
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace kovrel
