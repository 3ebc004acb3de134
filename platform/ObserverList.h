#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kovrel {

namespace detail {

// One registered observer. Shared between the list and the snapshots of notifications in progress, so
// that an observer removed while it runs is not destroyed under its own feet.
struct ObserverSlot {
    virtual ~ObserverSlot() = default;
    // Cleared when the observer is removed or its list is destroyed; a snapshot skips cleared slots.
    bool active = true;
};

struct ObserverSlots {
    std::vector<std::shared_ptr<ObserverSlot>> registered;

    void remove(const ObserverSlot* slot) {
        std::erase_if(registered, [slot](const std::shared_ptr<ObserverSlot>& held) { return held.get() == slot; });
    }
};

}  // namespace detail

// Keeps one observer registered while it lives: dropping it (or calling unsubscribe) removes the
// observer. Once that returns, the observer is not called again, also when this happens during a
// notification of the same list. A subscription may outlive its list; it then does nothing.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    ~Subscription() { unsubscribe(); }

    Subscription(Subscription&& other) noexcept
        : list_(std::move(other.list_)), slot_(std::move(other.slot_)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            unsubscribe();
            list_ = std::move(other.list_);
            slot_ = std::move(other.slot_);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Removes the observer now rather than when the subscription is dropped. Idempotent.
    void unsubscribe() {
        if (const auto slot = std::exchange(slot_, {}).lock()) {
            slot->active = false;
            if (const auto list = std::exchange(list_, {}).lock()) list->remove(slot.get());
        }
        list_.reset();
    }

    // Whether the observer is still registered: false once unsubscribed or once the list is gone.
    bool isActive() const {
        const auto slot = slot_.lock();
        return slot && slot->active;
    }

private:
    template <typename...>
    friend class ObserverList;

    Subscription(std::weak_ptr<detail::ObserverSlots> list, std::weak_ptr<detail::ObserverSlot> slot)
        : list_(std::move(list)), slot_(std::move(slot)) {}

    std::weak_ptr<detail::ObserverSlots> list_;
    std::weak_ptr<detail::ObserverSlot> slot_;
};

// The observers of one kind of change. notify calls them synchronously, in registration order, over a
// snapshot taken when it starts: an observer added during a notification hears the next one, not this
// one; an observer removed during a notification is not called by it any more. An observer may destroy
// the list itself; the notification then stops. Main thread only.
template <typename... Args>
class ObserverList {
public:
    using Observer = std::function<void(Args...)>;

    ObserverList() = default;
    ~ObserverList() {
        // A notification in progress holds its own snapshot: tell it that nobody is left to call.
        for (const auto& slot : state_->registered) slot->active = false;
    }
    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;

    Subscription observe(Observer observer) {
        auto slot = std::make_shared<Slot>(std::move(observer));
        state_->registered.push_back(slot);
        return Subscription(state_, std::move(slot));
    }

    // Values are passed as they are to every observer, so an observer that takes one by value gets a copy.
    template <typename... Values>
    void notify(const Values&... values) const {
        // Only locals from here on: an observer may destroy this list.
        const std::vector<std::shared_ptr<detail::ObserverSlot>> snapshot = state_->registered;
        for (const auto& slot : snapshot) {
            if (slot->active) static_cast<const Slot&>(*slot).observer(values...);
        }
    }

    std::size_t size() const { return state_->registered.size(); }
    bool empty() const { return state_->registered.empty(); }

private:
    struct Slot : detail::ObserverSlot {
        explicit Slot(Observer observer) : observer(std::move(observer)) {}
        Observer observer;
    };

    std::shared_ptr<detail::ObserverSlots> state_ = std::make_shared<detail::ObserverSlots>();
};

}  // namespace kovrel
