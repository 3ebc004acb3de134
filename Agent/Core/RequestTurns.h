#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include "platform/MonotonicClock.h"
#include "platform/Scheduler.h"

namespace kovrel {

// How the sessions share the main loop. A request that arrives on a quiet loop starts at once. Any other
// waits for the end of the loop's turn, when the sessions with a request ready take turns round robin: each
// starts one request, then goes to the back of the rotation, behind every other session that waits, until
// none is left or the pass has used up its time budget. A phone that sends thousands of presses therefore
// gets one handled between any two of every other phone's, and no phone waits behind another's burst for
// longer than the budget before the loop reads the sockets again (a ping is answered on receipt). What the
// events of one turn leave to do runs in one go at its end, without a wake-up of the loop for each request.
//
// Shared by every session of a listener, and owned through std::shared_ptr like them: the session that a
// turn runs may be the last owner. Main thread only.
class RequestTurns : public std::enable_shared_from_this<RequestTurns> {
public:
    // Runs on the session's turn; returns whether it started anything. A turn that started nothing (its
    // session closed meanwhile) costs the rotation nothing.
    using Turn = std::function<bool()>;

    // How long one end of a turn may go on starting requests while more wait. Short enough that the loop
    // reads every socket again well within a person's notice; long enough to serve many requests per
    // wake-up of the loop. A request that takes longer still runs whole: the budget is looked at between
    // requests.
    static constexpr std::chrono::microseconds passBudget{2000};

    static std::shared_ptr<RequestTurns> create(Scheduler& scheduler, const MonotonicClock& clock) {
        return std::shared_ptr<RequestTurns>(new RequestTurns(scheduler, clock));
    }
    RequestTurns(const RequestTurns&) = delete;
    RequestTurns& operator=(const RequestTurns&) = delete;

    // Takes this turn of the loop for a request that starts now: only when nobody waits, no pass is
    // running and nothing has started at once in this turn yet, so that the messages of one read do not
    // all run here while others wait. False: wait for a turn instead.
    bool takeTurnNow() {
        if (taken_ || passing_ || !waiting_.empty()) return false;
        taken_ = true;
        endTurnLater();
        return true;
    }

    // Puts `turn` at the back of the rotation; it runs at the end of this turn of the loop (or of a later
    // one, past the budget), never inside this call. Called during a pass, it joins that pass.
    void waitForTurn(Turn turn) {
        waiting_.push_back(std::move(turn));
        endTurnLater();
    }

    std::size_t waitingCount() const { return waiting_.size(); }

private:
    RequestTurns(Scheduler& scheduler, const MonotonicClock& clock) : scheduler_(scheduler), clock_(clock) {}

    // A running pass takes what joins the rotation itself, and asks for the next turn's end only if it
    // runs out of budget: nothing is scheduled while the loop is already working through ready requests.
    void endTurnLater() {
        if (endScheduled_ || passing_) return;
        endScheduled_ = true;
        scheduler_.atEndOfTurn([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->endTurn();
        });
    }

    void endTurn() {
        endScheduled_ = false;
        taken_ = false;
        if (waiting_.empty()) return;  // the turn of a request that started at once
        passing_ = true;
        const std::chrono::nanoseconds deadline = clock_.now() + passBudget;
        while (!waiting_.empty()) {
            Turn turn = std::move(waiting_.front());
            waiting_.pop_front();
            // A session with more to do has put itself back at the end of the rotation meanwhile.
            if (turn() && clock_.now() >= deadline) break;
        }
        passing_ = false;
        // What is left goes on at the end of the next turn, once the loop has read the sockets again.
        if (!waiting_.empty()) endTurnLater();
    }

    Scheduler& scheduler_;
    const MonotonicClock& clock_;
    std::deque<Turn> waiting_;
    // A request started at once in this turn of the loop.
    bool taken_ = false;
    bool passing_ = false;
    bool endScheduled_ = false;
};

}  // namespace kovrel
