/*
 * Tests pin down how ObserverList and Subscription behave. Observers run in registration order
 * with the notified arguments. A Subscription removes its observer when it is unsubscribed, reset,
 * reassigned or destroyed, and moving it hands the registration over. A parameterised suite makes
 * one change from inside the first observer's first call, then checks both that round and the next
 * one. Two further tests cover a handle that outlives its list and a guarded callback that
 * outlives its Lifetime owner.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Lifetime.h"
#include "platform/ObserverList.h"

namespace kovrel {
namespace {

using Calls = std::vector<std::string>;

TEST(ObserverList, CallsObserversInRegistrationOrderUntilTheirSubscriptionIsDropped) {
    ObserverList<int, const std::string&> list;
    Calls calls;
    // record builds an observer that appends its tag, then the string, then the number, so
    // notify(1, "x") reaching observer "a" records "ax1". It captures calls by reference, so calls
    // must outlive every notification.
    const auto record = [&](const char* who) {
        return [&calls, who](int n, const std::string& s) { calls.push_back(who + s + std::to_string(n)); };
    };
    Subscription first = list.observe(record("a"));
    // Held in an optional so that reset() destroys the Subscription in place, checking that
    // destruction alone unregisters the observer.
    std::optional<Subscription> second = list.observe(record("b"));
    Subscription third = list.observe(record("c"));

    list.notify(1, std::string("x"));
    EXPECT_EQ(calls, (Calls{"ax1", "bx1", "cx1"}));

    calls.clear();
    second.reset();  // dropped
    third.unsubscribe();
    third.unsubscribe();  // idempotent
    EXPECT_FALSE(third.isActive());
    EXPECT_TRUE(first.isActive());
    // Only a is still registered: b went when its handle was destroyed, and c went by unsubscribe.
    EXPECT_EQ(list.size(), 1u);
    list.notify(2, std::string("y"));
    EXPECT_EQ(calls, (Calls{"ay2"}));
}

TEST(ObserverList, AMovedSubscriptionKeepsTheObserverAndAReassignedOneDropsItsOld) {
    ObserverList<> list;
    Calls calls;
    // A default-constructed Subscription holds no observer, so assigning into it must not
    // unregister anything.
    Subscription moved;
    {
        // The inner scope ends right after the move, so the moved-from original is destroyed while
        // the observer must stay registered.
        Subscription original = list.observe([&] { calls.push_back("a"); });
        moved = std::move(original);
    }  // the moved-from original must not unsubscribe
    list.notify();
    EXPECT_EQ(calls, (Calls{"a"}));

    calls.clear();
    // Reassigning a Subscription that already holds an observer drops the old one first: only "b"
    // runs, and size stays at 1.
    moved = list.observe([&] { calls.push_back("b"); });
    list.notify();
    EXPECT_EQ(calls, (Calls{"b"}));
    EXPECT_EQ(list.size(), 1u);
}

// Three observers a, b, c; during the first notification a acts on the list once. The second
// notification shows what stays registered.
struct Reentrancy {
    // The list lives on the heap so that one case can destroy it in the middle of a notification
    // with reset().
    std::unique_ptr<ObserverList<>> list = std::make_unique<ObserverList<>>();
    Calls calls;
    // The handles are members so that the hook can unsubscribe or replace them while a is running.
    Subscription a, b, c;
    // Keeps subscriptions made during a notification alive for the whole test; a discarded
    // temporary would unregister at once.
    std::vector<Subscription> added;
};

struct ReentrantCase {
    const char* name;
    // Runs once, from inside a's first call.
    void (*duringA)(Reentrancy&);
    // The calls expected from the first notification, which is the one the change happens in.
    Calls firstRound;
    Calls secondRound;
};

// Lets gtest print a failing parameter as its case name.
void PrintTo(const ReentrantCase& c, std::ostream* os) { *os << c.name; }

class ObserverListReentrancy : public ::testing::TestWithParam<ReentrantCase> {};

TEST_P(ObserverListReentrancy, ChangesDuringANotificationAreSafeAndTakeEffectAsDocumented) {
    const ReentrantCase& param = GetParam();
    Reentrancy r;
    // Fires the hook only on a's first call, so the nested notify in NotifiesAgain does not
    // recurse without end.
    bool acted = false;
    r.a = r.list->observe([&] {
        r.calls.push_back("a");
        if (acted) return;
        acted = true;
        param.duringA(r);
    });
    r.b = r.list->observe([&] { r.calls.push_back("b"); });
    r.c = r.list->observe([&] { r.calls.push_back("c"); });

    r.list->notify();
    EXPECT_EQ(r.calls, param.firstRound);

    r.calls.clear();
    // DestroysTheList leaves r.list null, so that case skips the second round and expects no
    // calls.
    if (r.list) r.list->notify();
    EXPECT_EQ(r.calls, param.secondRound);
}

// The expected rounds spell out the rules. An observer added during a notification first runs in
// the next round. One removed before its turn is skipped at once. A nested notify runs the whole
// list inside a's call: a, then the inner a (which returns early), b and c, then the outer b and
// c. Destroying the list stops the outer round after a.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObserverListReentrancy,
    ::testing::Values(
        ReentrantCase{"SubscribesAnother",
                      [](Reentrancy& r) { r.added.push_back(r.list->observe([&r] { r.calls.push_back("d"); })); },
                      {"a", "b", "c"},
                      {"a", "b", "c", "d"}},
        ReentrantCase{"UnsubscribesItself", [](Reentrancy& r) { r.a.unsubscribe(); }, {"a", "b", "c"}, {"b", "c"}},
        ReentrantCase{"DropsOneNotYetCalled", [](Reentrancy& r) { r.b = Subscription(); }, {"a", "c"}, {"a", "c"}},
        ReentrantCase{"UnsubscribesAllOthers",
                      [](Reentrancy& r) {
                          r.b.unsubscribe();
                          r.c.unsubscribe();
                      },
                      {"a"},
                      {"a"}},
        ReentrantCase{"NotifiesAgain", [](Reentrancy& r) { r.list->notify(); }, {"a", "a", "b", "c", "b", "c"},
                      {"a", "b", "c"}},
        ReentrantCase{"DestroysTheList", [](Reentrancy& r) { r.list.reset(); }, {"a"}, {}}),
    [](const ::testing::TestParamInfo<ReentrantCase>& info) { return std::string(info.param.name); });

TEST(ObserverList, ASubscriptionThatOutlivesItsListDoesNothingAndTheObserverIsReleasedWithTheList) {
    // The observer captures this shared_ptr by value, so watch shows when the list releases the
    // observer.
    auto captured = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = captured;
    Subscription kept;
    {
        ObserverList<> list;
        kept = list.observe([captured] { ++*captured; });
        // Drops the test's own reference, leaving the registered observer as the only owner.
        captured.reset();
        EXPECT_FALSE(watch.expired());  // held by the registered observer
    }
    // Destroying the list released the observer, even though kept still exists.
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(kept.isActive());
    // Unsubscribing a handle whose list is gone must not touch the destroyed list.
    kept.unsubscribe();
}

TEST(Lifetime, AGuardedCallbackRunsWhileTheOwnerLivesAndIsANoOpAfterwards) {
    std::vector<int> seen;
    // The callback takes a move-only argument, so the guarded wrapper must pass arguments on
    // without copying them.
    std::function<void(std::unique_ptr<int>)> callback;
    std::weak_ptr<const void> token;
    {
        Lifetime lifetime;
        callback = lifetime.guard([&](std::unique_ptr<int> value) { seen.push_back(*value); });
        // The token is a weak pointer tied to the Lifetime, and it expires when the Lifetime is
        // destroyed.
        token = lifetime.token();
        callback(std::make_unique<int>(1));
        EXPECT_FALSE(token.expired());
    }
    // After the owner is gone the call does nothing, so seen still holds only the 1.
    callback(std::make_unique<int>(2));
    EXPECT_EQ(seen, (std::vector<int>{1}));
    EXPECT_TRUE(token.expired());
}

}  // namespace
}  // namespace kovrel
