#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "Agent/Control/KeyboardLayoutService.h"
#include "Agent/UI/KeyRecording.h"
#include "platform/KeyDownMonitoring.h"
#include "platform/Lifetime.h"
#include "platform/ObserverList.h"
#include "shared/KeyCombo.h"

namespace kovrel {

// Records the next key-down that reaches the agent's windows. Escape alone cancels; the agent losing the
// active state cancels; a modifier pressed alone is no key-down and records nothing. The recorded press
// reaches no window.
class KeyRecordingService : public KeyRecording {
public:
    // `layout` names the recorded key; both must outlive the service.
    KeyRecordingService(KeyboardLayoutProviding& layout, KeyDownMonitoring& keyDowns);
    ~KeyRecordingService() override;
    KeyRecordingService(const KeyRecordingService&) = delete;
    KeyRecordingService& operator=(const KeyRecordingService&) = delete;

    void startRecording(RecordCallback onRecord, CancelCallback onCancel) override;
    void stopRecording() override;

    // Whether a recording is under way.
    bool isRecording() const { return monitor_.has_value(); }

    // The modifiers that a key event's flag word holds; the function flag, caps lock and every other bit
    // never count.
    static std::set<KeyModifier> modifiers(std::uint64_t flags);

    // The Mac key code of Escape.
    static constexpr std::uint16_t escapeKeyCode = 53;

private:
    // True: the press was used (recorded or cancelled on) and must reach no window.
    bool handleKeyDown(const KeyDown& press, const RecordCallback& onRecord);
    void cancel();

    KeyboardLayoutProviding& layout_;
    KeyDownMonitoring& keyDowns_;
    std::optional<Subscription> monitor_;
    std::optional<Subscription> resignObserver_;
    CancelCallback onCancel_;
    Lifetime lifetime_;
};

}  // namespace kovrel
