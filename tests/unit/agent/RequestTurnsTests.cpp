#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Agent/Core/RequestTurns.h"
#include "platform/sim/SimClock.h"
#include "platform/sim/SimScheduler.h"

namespace kovrel {
namespace {

// Sessions as the rotation sees them: each has requests ready to start, and every request it starts takes
// `cost` of the loop's time. The trace shows the requests started, and "|" for each turn of the loop
// (a posted marker, standing for the sockets the loop reads in each turn).
class RequestTurnsTest : public ::testing::Test {
protected:
    struct Phone {
        char name;
        int ready;
    };

    void waitForTurn(Phone& phone) {
        turns->waitForTurn([this, &phone] { return startOne(phone); });
    }
    bool startOne(Phone& phone) {
        if (phone.ready == 0) return false;  // closed meanwhile
        --phone.ready;
        trace += phone.name;
        clock.advance(cost);
        if (phone.ready > 0) waitForTurn(phone);
        return true;
    }
    // Marks `count` turns of the loop, running `atTurn` with the number of each.
    void markTurns(int count, std::function<void(int)> atTurn = {}) {
        marker = [this, count, atTurn = std::move(atTurn)] {
            trace += '|';
            ++markedTurns;
            if (atTurn) atTurn(markedTurns);
            if (markedTurns < count) scheduler.post(marker);
        };
        scheduler.post(marker);
    }

    SimClock clock;
    SimScheduler scheduler{clock};
    std::shared_ptr<RequestTurns> turns = RequestTurns::create(scheduler, clock);
    std::chrono::nanoseconds cost{0};
    std::string trace;
    std::function<void()> marker;
    int markedTurns = 0;
};

TEST_F(RequestTurnsTest, OneTurnOfTheLoopServesEveryWaitingSessionRoundRobin) {
    Phone a{'A', 4}, b{'B', 1}, closed{'X', 0}, c{'C', 2};
    for (Phone* phone : {&a, &b, &closed, &c}) waitForTurn(*phone);
    markTurns(2);
    // Four sessions waiting cost one end of the turn, and nothing posted.
    EXPECT_EQ(scheduler.endOfTurnCount(), 1u);
    EXPECT_EQ(scheduler.postedCount(), 1u);  // the marker

    scheduler.runPosted();

    EXPECT_EQ(trace, "|ABCACAA|");
    EXPECT_EQ(turns->waitingCount(), 0u);
}

// A burst larger than the budget is served over several turns, the loop looking at its sockets between
// them without being woken for it; a phone that turns up meanwhile is served in the next turn's first pass.
TEST_F(RequestTurnsTest, BudgetSpentTheRestGoesOnAtTheEndOfTheNextTurn) {
    cost = RequestTurns::passBudget / 4;
    Phone a{'A', 20}, b{'B', 1};
    waitForTurn(a);
    markTurns(7, [&](int turn) {
        if (turn == 2) waitForTurn(b);
        // Only the marker is posted: the turns go on through the end of each turn alone.
        EXPECT_EQ(scheduler.postedCount(), 0u);
    });

    scheduler.runPosted();

    EXPECT_EQ(trace, "|AAAA|ABAA|AAAA|AAAA|AAAA|A|");
}

TEST_F(RequestTurnsTest, RequestOnAQuietLoopStartsAtOnceOncePerTurn) {
    EXPECT_TRUE(turns->takeTurnNow());
    EXPECT_FALSE(turns->takeTurnNow());  // the next message of the same read waits for the end of the turn
    EXPECT_EQ(scheduler.postedCount(), 0u);

    scheduler.runPosted();
    EXPECT_TRUE(turns->takeTurnNow());  // a new turn
    scheduler.runPosted();

    Phone a{'A', 1};
    waitForTurn(a);
    EXPECT_FALSE(turns->takeTurnNow());  // never ahead of a session that waits
    scheduler.runPosted();
    EXPECT_EQ(trace, "A");

    bool tookDuringPass = true;
    turns->waitForTurn([&] {
        tookDuringPass = turns->takeTurnNow();
        return true;
    });
    scheduler.runPosted();
    EXPECT_FALSE(tookDuringPass);
    EXPECT_EQ(scheduler.postedCount(), 0u);
}

// A request that becomes ready while the loop works through the ready ones (an earlier request of its
// session finished) joins the running pass: nothing is posted or scheduled for it.
TEST_F(RequestTurnsTest, SessionReadyDuringAPassJoinsItWithoutSchedulingAnything) {
    Phone a{'A', 1}, b{'B', 1};
    std::size_t postedDuringPass = 0;
    std::size_t endsDuringPass = 0;
    turns->waitForTurn([&] {
        startOne(a);
        waitForTurn(b);
        postedDuringPass = scheduler.postedCount();
        endsDuringPass = scheduler.endOfTurnCount();
        return true;
    });

    scheduler.runPosted();

    EXPECT_EQ(trace, "AB");
    EXPECT_EQ(postedDuringPass, 0u);
    EXPECT_EQ(endsDuringPass, 0u);
}

}  // namespace
}  // namespace kovrel
