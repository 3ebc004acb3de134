#pragma once

#include <memory>
#include <utility>

namespace kovrel {

// How a callback that may outlive its owner finds out whether the owner is still there. The owner keeps a
// Lifetime as its last member; what it hands out (timers, posted work, handlers of other objects) is
// wrapped by guard() and does nothing once the owner is destroyed. It works whatever owns the owner
// (a member, a unique_ptr, the stack), and the owner need not cancel anything for safety's sake.
//
// Main thread only: the check and the call that follows it cannot be separated by the owner's
// destruction unless the callback itself destroys the owner, which it must not do. An object whose
// ownership really is shared (a session, its transport) captures weak_from_this instead: locking it also
// keeps the object alive through a call that may drop the last other owner.
class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    // A weak reference that expires when the owner is destroyed, for callbacks that must return a value
    // (or do something else) when it is gone.
    std::weak_ptr<const void> token() const { return alive_; }

    // fn, called only while the owner lives; afterwards a call returns at once. fn returns nothing.
    template <typename F>
    auto guard(F fn) const {
        return [alive = token(), fn = std::move(fn)](auto&&... args) {
            if (alive.expired()) return;
            fn(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<const void> alive_ = std::make_shared<char>();
};

}  // namespace kovrel
