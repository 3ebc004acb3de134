#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/KeyDownMonitoring.h"
#include "platform/ObserverList.h"

class QKeyEvent;

namespace kovrel {

// Key presses seen by an application-wide event filter on the Qt event loop, at the window they reach
// first, before any widget or shortcut. While any handler watches, no input method takes keys (a dead key
// in a text field is a key like any other). The agent's windows must be Qt windows of this process.
class QtKeyDownMonitor : public QObject, public KeyDownMonitoring {
public:
    // The Mac key code of the key with this native scan code (the X keycode under X11 and Wayland);
    // none for keys a Mac keyboard does not have.
    using KeyPosition = std::function<std::optional<std::uint16_t>(std::uint32_t nativeScanCode)>;

    // Needs the application object (a QGuiApplication for the activation notices).
    explicit QtKeyDownMonitor(KeyPosition keyPosition);
    ~QtKeyDownMonitor() override;

    Subscription monitorKeyDowns(Handler handler) override;
    Subscription onResignActive(Notice notice) override;

    // The flag word of a Qt key event's modifiers: Control, Alt as option, Shift, Meta (Super) as
    // command, and the keypad.
    static std::uint64_t flagsOf(Qt::KeyboardModifiers modifiers);
    // Keys that a Mac keyboard reports as flag changes, not key-downs.
    static bool isModifierKey(int qtKey);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The press as a key-down, or none when it is none (a modifier alone, a key without Mac key code).
    std::optional<KeyDown> keyDownOf(const QKeyEvent& event) const;

    KeyPosition keyPosition_;
    ObserverList<const KeyDown&, bool*> monitors_;
    ObserverList<> resignObservers_;
    bool active_ = false;
};

}  // namespace kovrel
