#include "platform/linux/QtKeyDownMonitor.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <memory>
#include <utility>

#include "platform/KeyEventPosting.h"

namespace kovrel {

namespace {

// Has the input method ask the focus object again whether it takes input methods; the answer depends
// on whether a key is being recorded.
void recheckInputMethod() {
    if (qGuiApp != nullptr) QGuiApplication::inputMethod()->update(Qt::ImEnabled);
}

// Held by one monitor's handler: once the handler is gone, the input method comes back, after the
// list of monitors has settled.
struct InputMethodReturn {
    InputMethodReturn() = default;
    InputMethodReturn(const InputMethodReturn&) = delete;
    InputMethodReturn& operator=(const InputMethodReturn&) = delete;
    ~InputMethodReturn() {
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] { recheckInputMethod(); }, Qt::QueuedConnection);
    }
};

}  // namespace

QtKeyDownMonitor::QtKeyDownMonitor(KeyPosition keyPosition) : keyPosition_(std::move(keyPosition)) {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
    if (qGuiApp != nullptr) {
        active_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            const bool wasActive = std::exchange(active_, state == Qt::ApplicationActive);
            if (wasActive && !active_) resignObservers_.notify();
        });
    }
}

QtKeyDownMonitor::~QtKeyDownMonitor() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

Subscription QtKeyDownMonitor::monitorKeyDowns(Handler handler) {
    // An input method (a compose table's dead keys, IBus) takes the keys it wants before the application
    // sees them, and a dead key typed into a text field would never reach the monitors. While they
    // watch, the focus object declines input methods (see eventFilter); a text being composed is
    // finished first, so that it stays in its field.
    if (qGuiApp != nullptr) QGuiApplication::inputMethod()->commit();
    auto subscription =
        monitors_.observe([handler = std::move(handler), comeBack = std::make_shared<InputMethodReturn>()](
                              const KeyDown& press, bool* consumed) {
            if (!*consumed) *consumed = handler(press);
        });
    recheckInputMethod();
    return subscription;
}

Subscription QtKeyDownMonitor::onResignActive(Notice notice) {
    return resignObservers_.observe(std::move(notice));
}

std::uint64_t QtKeyDownMonitor::flagsOf(Qt::KeyboardModifiers modifiers) {
    std::uint64_t flags = 0;
    if (modifiers.testFlag(Qt::ControlModifier)) flags |= KeyEventFlags::control;
    if (modifiers.testFlag(Qt::AltModifier)) flags |= KeyEventFlags::option;
    if (modifiers.testFlag(Qt::ShiftModifier)) flags |= KeyEventFlags::shift;
    if (modifiers.testFlag(Qt::MetaModifier)) flags |= KeyEventFlags::command;
    if (modifiers.testFlag(Qt::KeypadModifier)) flags |= KeyEventFlags::numericPad;
    return flags;
}

bool QtKeyDownMonitor::isModifierKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_Mode_switch:
            return true;
        default:
            return false;
    }
}

std::optional<KeyDown> QtKeyDownMonitor::keyDownOf(const QKeyEvent& event) const {
    if (isModifierKey(event.key())) return std::nullopt;
    const auto keyCode = keyPosition_ ? keyPosition_(event.nativeScanCode()) : std::nullopt;
    if (!keyCode) return std::nullopt;
    return KeyDown{*keyCode, flagsOf(event.modifiers())};
}

bool QtKeyDownMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (monitors_.empty()) return false;
    const auto type = event->type();
    if (type == QEvent::InputMethodQuery) {
        auto& query = static_cast<QInputMethodQueryEvent&>(*event);
        if (!query.queries().testFlag(Qt::ImEnabled)) return false;
        // The one answer the input method needs to stand aside; it asks nothing else of an object
        // that declines it.
        query.setValue(Qt::ImEnabled, false);
        query.accept();
        return true;
    }
    if (type == QEvent::ShortcutOverride) {
        // Sent to the focused widget before a key press that may be a shortcut: claiming it keeps the
        // shortcut from firing, so that the press itself arrives for the monitors to see.
        if (!keyDownOf(static_cast<const QKeyEvent&>(*event))) return false;
        event->accept();
        return true;
    }
    // A key press reaches its window first and is then handed on to widgets (and their parents); the
    // window is where each press is seen once.
    if (type != QEvent::KeyPress || !watched->isWindowType()) return false;
    const auto press = keyDownOf(static_cast<const QKeyEvent&>(*event));
    if (!press) return false;
    bool consumed = false;
    monitors_.notify(*press, &consumed);
    if (consumed) event->accept();
    return consumed;
}

}  // namespace kovrel
