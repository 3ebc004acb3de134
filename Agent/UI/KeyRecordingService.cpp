/*
 * Records one key press through a key-down monitor and a resign-active observer, both held as
 * subscriptions only while a recording runs. startRecording first clears any earlier recording. A
 * press, or the agent losing the active state, then stops the recording before exactly one
 * callback runs, so that callback may start another recording.
 */
#include "Agent/UI/KeyRecordingService.h"

#include <utility>

#include "platform/KeyEventPosting.h"

namespace kovrel {

KeyRecordingService::KeyRecordingService(KeyboardLayoutProviding& layout, KeyDownMonitoring& keyDowns)
    : layout_(layout), keyDowns_(keyDowns) {}

KeyRecordingService::~KeyRecordingService() { stopRecording(); }

void KeyRecordingService::startRecording(RecordCallback onRecord, CancelCallback onCancel) {
    stopRecording();
    onCancel_ = std::move(onCancel);
    resignObserver_ = keyDowns_.onResignActive(lifetime_.guard([this] { cancel(); }));
    monitor_ = keyDowns_.monitorKeyDowns(
        [this, alive = lifetime_.token(), onRecord = std::move(onRecord)](const KeyDown& press) {
            // A press that arrives after the recorder is gone belongs to the windows.
            if (alive.expired()) return false;
            return handleKeyDown(press, onRecord);
        });
}

void KeyRecordingService::stopRecording() {
    // Dropping a subscription removes the monitor or the observer.
    monitor_.reset();
    resignObserver_.reset();
    onCancel_ = nullptr;
}

bool KeyRecordingService::handleKeyDown(const KeyDown& press, const RecordCallback& onRecord) {
    const auto held = modifiers(press.flags);
    if (press.keyCode == escapeKeyCode && held.empty()) {
        // The cancel callback is taken out before stopping, because stopRecording clears
        // onCancel_.
        auto callback = std::exchange(onCancel_, nullptr);
        stopRecording();
        if (callback) callback();
        return true;
    }
    // Any other key is recorded with its label from the current keyboard layout, with or without
    // modifiers. Escape with a modifier, such as Command, is recorded too.
    KeyCombo combo{press.keyCode, held, layout_.label(press.keyCode)};
    // Stopping drops the monitor that holds onRecord: keep the callback for the call that follows.
    auto callback = onRecord;
    stopRecording();
    if (callback) callback(combo);
    return true;
}

void KeyRecordingService::cancel() {
    auto callback = std::exchange(onCancel_, nullptr);
    stopRecording();
    if (callback) callback();
}

// For example, flags with the command and shift bits set give {command, shift}; any other bit is
// ignored.
std::set<KeyModifier> KeyRecordingService::modifiers(std::uint64_t flags) {
    std::set<KeyModifier> held;
    if ((flags & KeyEventFlags::command) != 0) held.insert(KeyModifier::command);
    if ((flags & KeyEventFlags::shift) != 0) held.insert(KeyModifier::shift);
    if ((flags & KeyEventFlags::option) != 0) held.insert(KeyModifier::option);
    if ((flags & KeyEventFlags::control) != 0) held.insert(KeyModifier::control);
    return held;
}

}  // namespace kovrel
