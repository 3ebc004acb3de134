#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include "platform/Scheduler.h"

namespace kovrel {

// How the sessions share the main loop. At most one phone request starts in each turn of the event loop,
// and sessions whose requests wait take their turns in rotation: a phone that sends thousands of presses
// gets one of them handled, then every other waiting phone gets one, and between any two of them the loop
// reads the sockets again, so another phone's ping is answered after one request, not after a backlog.
//
// A request that arrives while no turn has been taken and nobody waits starts at once, without a hop
// through the loop. Shared by every session of a listener, and owned through std::shared_ptr like them:
// the session that a turn runs may be the last owner. Main thread only.
class RequestTurns : public std::enable_shared_from_this<RequestTurns> {
public:
    // Runs on the session's turn; returns whether it started anything. A turn that started nothing (its
    // session closed meanwhile) is handed on at once.
    using Turn = std::function<bool()>;

    static std::shared_ptr<RequestTurns> create(Scheduler& scheduler) {
        return std::shared_ptr<RequestTurns>(new RequestTurns(scheduler));
    }
    RequestTurns(const RequestTurns&) = delete;
    RequestTurns& operator=(const RequestTurns&) = delete;

    // Takes this turn of the loop for a request that starts now, when nobody waits and nothing started in
    // it yet. False: wait for a turn instead.
    bool takeTurnNow() {
        if (taken_ || !waiting_.empty()) return false;
        taken_ = true;
        passTurnLater();
        return true;
    }

    // Queues `turn` behind every turn already waiting; it runs on a later turn of the loop, never inside
    // this call.
    void waitForTurn(Turn turn) {
        waiting_.push_back(std::move(turn));
        passTurnLater();
    }

    std::size_t waitingCount() const { return waiting_.size(); }

private:
    explicit RequestTurns(Scheduler& scheduler) : scheduler_(scheduler) {}

    // One posted call at a time: it ends the turn that was taken and gives the next one to the first
    // waiting session, so each turn of the loop starts at most one request.
    void passTurnLater() {
        if (passPosted_) return;
        passPosted_ = true;
        scheduler_.post([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->passTurn();
        });
    }

    void passTurn() {
        passPosted_ = false;
        taken_ = false;
        while (!waiting_.empty()) {
            Turn turn = std::move(waiting_.front());
            waiting_.pop_front();
            taken_ = true;
            if (turn()) break;
            taken_ = false;
        }
        if (taken_ || !waiting_.empty()) passTurnLater();
    }

    Scheduler& scheduler_;
    std::deque<Turn> waiting_;
    bool taken_ = false;
    bool passPosted_ = false;
};

}  // namespace kovrel
