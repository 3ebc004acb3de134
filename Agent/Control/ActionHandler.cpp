#include "Agent/Control/ActionHandler.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "shared/ErrorCode.h"

namespace kovrel {

namespace {

Message replyOf(const std::optional<ServiceError>& failure) {
    return failure ? failure->toMessage() : Message::ack();
}

// One running key sequence: each combination is pressed after the pause, until the list ends, a press
// fails or the request is cancelled. Kept alive by its pending timer or posted continuation.
class KeySequenceRun : public std::enable_shared_from_this<KeySequenceRun> {
public:
    KeySequenceRun(KeyInjecting& keys, Scheduler& scheduler, std::vector<KeyCombo> combos,
                   std::chrono::nanoseconds pause, CancellationFlag cancellation,
                   std::function<void(Message)> completion)
        : keys_(keys),
          scheduler_(scheduler),
          combos_(std::move(combos)),
          pause_(pause),
          cancellation_(std::move(cancellation)),
          completion_(std::move(completion)) {}

    void start() {
        // A session that closes mid-pause should not leave the pause running to its end (it may be very
        // long): stop the timer and let the loop see the cancellation at once. Completing is posted, since
        // this runs inside the session's close.
        cancellation_.onCancel([weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self) return;
            const std::shared_ptr<TimerToken> timer = self->timer_.lock();
            if (!timer || !timer->isActive()) return;
            timer->cancel();
            self->scheduler_.post([self] { self->afterPause(); });
        });
        resume();
    }

private:
    void afterPause() {
        paused_ = true;
        resume();
    }

    void resume() {
        while (index_ < combos_.size()) {
            if (index_ > 0 && !paused_) {
                timer_ = scheduler_.after(pause_, [self = shared_from_this()] { self->afterPause(); });
                return;
            }
            paused_ = false;
            if (cancellation_.isCancelled()) {
                finish(Message::ack());
                return;
            }
            const KeyCombo& combo = combos_[index_];
            if (auto failure = keys_.press(combo.keyCode, combo.modifiers)) {
                finish(failure->toMessage());
                return;
            }
            ++index_;
        }
        finish(Message::ack());
    }

    void finish(Message reply) {
        if (auto completion = std::exchange(completion_, nullptr)) completion(std::move(reply));
    }

    KeyInjecting& keys_;
    Scheduler& scheduler_;
    std::vector<KeyCombo> combos_;
    std::chrono::nanoseconds pause_;
    CancellationFlag cancellation_;
    std::function<void(Message)> completion_;
    // Weak: the pending timer owns this run, not the other way round.
    std::weak_ptr<TimerToken> timer_;
    std::size_t index_ = 0;
    bool paused_ = false;
};

}  // namespace

ActionHandler::ActionHandler(ButtonResolving& buttons, AppSwitchServicing& appSwitch, WindowServicing& windows,
                             SystemControlServicing& controls, KeyInjecting& keys, Scheduler& scheduler)
    : buttons_(buttons),
      appSwitch_(appSwitch),
      windows_(windows),
      controls_(controls),
      keys_(keys),
      scheduler_(scheduler) {}

std::chrono::nanoseconds ActionHandler::sequencePause(std::int64_t delayMs) {
    // Half the range keeps "now + pause" representable for any clock reading of the next century.
    constexpr std::int64_t limitMs = std::chrono::nanoseconds::max().count() / 2 / 1'000'000;
    if (delayMs <= 0) return std::chrono::nanoseconds::zero();
    return std::chrono::milliseconds(std::min(delayMs, limitMs));
}

void ActionHandler::handle(const Envelope& request, const HandlerContext& /*context*/,
                           std::function<void(Message)> completion, CancellationFlag cancellation) {
    const ActionRun* run =
        request.message.kind() == Message::Case::actionRun ? request.message.payloadIf<ActionRun>() : nullptr;
    if (run == nullptr) {
        completion(ServiceError{ErrorCode::invalidMessage(), "expected action.run"}.toMessage());
        return;
    }
    const std::optional<DeckButton> button = buttons_.button(run->buttonId);
    if (!button) {
        completion(ServiceError{ErrorCode::buttonNotFound(), run->buttonId.text()}.toMessage());
        return;
    }
    const auto serviceDone = [completion](std::optional<ServiceError> failure) { completion(replyOf(failure)); };
    const Action& action = button->action;
    switch (action.tag()) {
        case Action::Case::focusApp: {
            const auto& focus = *action.get<Action::FocusApp>();
            appSwitch_.switchTo(focus.bundleId, focus.whenFrontmost, serviceDone);
            return;
        }
        case Action::Case::focusWindow: {
            const auto& focus = *action.get<Action::FocusWindow>();
            windows_.focusWindow(focus.bundleId, focus.titleContains, serviceDone);
            return;
        }
        case Action::Case::systemControl:
            controls_.toggleMute(action.get<Action::Control>()->control, serviceDone);
            return;
        case Action::Case::keyCombo: {
            const KeyCombo& combo = action.get<Action::Press>()->combo;
            completion(replyOf(keys_.press(combo.keyCode, combo.modifiers)));
            return;
        }
        case Action::Case::keyHold: {
            // Holding is the business of action.down and action.up; a run types the key once.
            const KeyCombo& combo = action.get<Action::Hold>()->combo;
            completion(replyOf(keys_.press(combo.keyCode, combo.modifiers)));
            return;
        }
        case Action::Case::keySequence: {
            const auto& sequence = *action.get<Action::KeySequence>();
            auto sequenceRun = std::make_shared<KeySequenceRun>(keys_, scheduler_, sequence.combos,
                                                                sequencePause(sequence.delayMs),
                                                                std::move(cancellation), std::move(completion));
            sequenceRun->start();
            return;
        }
        case Action::Case::minimizeAllWindows:
            completion(replyOf(windows_.toggleMinimizeAll()));
            return;
        case Action::Case::unsupported:
            completion(ServiceError{ErrorCode::unsupportedAction(), action.kind()}.toMessage());
            return;
    }
    completion(ServiceError{ErrorCode::unsupportedAction(), action.kind()}.toMessage());
}

}  // namespace kovrel
