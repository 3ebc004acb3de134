// The Qt key-down monitor on the offscreen platform: a press is seen once, at its window, before widgets
// and shortcuts; a consumed press reaches neither; modifiers alone and keys without Mac key code are no
// key-downs; losing the active state sends one notice. The key recorder on top of it, end to end.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Agent/Control/KeyboardLayoutService.h"
#include "Agent/UI/KeyRecordingService.h"
#include "platform/KeyEventPosting.h"
#include "platform/linux/QtKeyDownMonitor.h"
#include "platform/linux/XkbKeyPositions.h"
#include "platform/sim/SimKeyboardLayout.h"

namespace kovrel {
namespace {

// Native scan codes of the evdev keycodes (X keycodes) for a few keys.
constexpr std::uint32_t scanK = 45;
constexpr std::uint32_t scanEscape = 9;
constexpr std::uint32_t scanW = 25;
constexpr std::uint32_t scanPrint = 107;  // no Mac key has its place
constexpr std::uint32_t scanAcute = 21;   // right of ß on a German keyboard, = on a US one
constexpr std::uint16_t macAcute = 24;
constexpr std::uint16_t macK = 40;
constexpr std::uint16_t macW = 13;

class QtKeyDownMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), &window);
        QObject::connect(shortcut, &QShortcut::activated, [this] { ++shortcutsFired; });
        window.show();
        window.activateWindow();
        edit->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(edit->hasFocus());
    }

    // A press as the display server delivers it: to the window, carrying the key's scan code.
    void press(int qtKey, Qt::KeyboardModifiers modifiers, std::uint32_t scanCode, const QString& text = {}) {
        QKeyEvent down(QEvent::KeyPress, qtKey, modifiers, scanCode, 0, 0, text);
        QCoreApplication::sendEvent(window.windowHandle(), &down);
        QKeyEvent up(QEvent::KeyRelease, qtKey, modifiers, scanCode, 0, 0, text);
        QCoreApplication::sendEvent(window.windowHandle(), &up);
    }

    // The standard evdev keymap names the scan codes, as it does without an X display.
    XkbKeyPositions positions{nullptr};
    // QTest's presses carry no scan code: in tests that use them, every key sits at W's place.
    std::optional<std::uint16_t> scanZeroIs = macW;
    QtKeyDownMonitor monitor{[this](std::uint32_t scanCode) -> std::optional<std::uint16_t> {
        if (scanCode == 0) return scanZeroIs;
        return positions.macKeyCode(scanCode);
    }};
    QWidget window;
    QLineEdit* edit = new QLineEdit;
    QShortcut* shortcut = nullptr;
    int shortcutsFired = 0;
    std::vector<KeyDown> seen;
};

TEST_F(QtKeyDownMonitorTest, AConsumedPressReachesNoWidgetAndAPassedOneDoes) {
    bool consume = true;
    auto subscription = monitor.monitorKeyDowns([&](const KeyDown& down) {
        seen.push_back(down);
        return consume;
    });
    press(Qt::Key_K, Qt::ShiftModifier | Qt::MetaModifier, scanK, "K");
    EXPECT_EQ(edit->text(), "");
    consume = false;
    press(Qt::Key_K, Qt::NoModifier, scanK, "k");
    EXPECT_EQ(edit->text(), "k");
    // Each press once, though the window hands it on to the widget.
    EXPECT_EQ(seen, (std::vector<KeyDown>{{macK, KeyEventFlags::shift | KeyEventFlags::command}, {macK, 0}}));

    subscription.unsubscribe();
    press(Qt::Key_K, Qt::NoModifier, scanK, "k");
    EXPECT_EQ(edit->text(), "kk");
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(QtKeyDownMonitorTest, ModifiersAloneAndKeysWithoutMacKeyCodeAreNoKeyDowns) {
    auto subscription = monitor.monitorKeyDowns([&](const KeyDown& down) {
        seen.push_back(down);
        return true;
    });
    press(Qt::Key_Control, Qt::ControlModifier, 37);
    press(Qt::Key_Shift, Qt::ShiftModifier, 50);
    press(Qt::Key_Meta, Qt::MetaModifier, 133);
    press(Qt::Key_Alt, Qt::AltModifier, 64);
    press(Qt::Key_AltGr, Qt::NoModifier, 108);
    press(Qt::Key_CapsLock, Qt::NoModifier, 66);
    press(Qt::Key_Print, Qt::NoModifier, scanPrint);
    EXPECT_TRUE(seen.empty());
    press(Qt::Key_Escape, Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier, scanEscape);
    EXPECT_EQ(
        seen,
        (std::vector<KeyDown>{{KeyRecordingService::escapeKeyCode,
                               KeyEventFlags::control | KeyEventFlags::option | KeyEventFlags::numericPad}}));
}

// A press that is a shortcut first comes as a shortcut override; unclaimed, the shortcut fires and the
// press never arrives.
TEST_F(QtKeyDownMonitorTest, WhileMonitoredAShortcutDoesNotFireAndItsPressArrives) {
    QTest::keyClick(window.windowHandle(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_EQ(shortcutsFired, 1);

    auto subscription = monitor.monitorKeyDowns([&](const KeyDown& down) {
        seen.push_back(down);
        return true;
    });
    QTest::keyClick(window.windowHandle(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(shortcutsFired, 1);
    EXPECT_EQ(seen, (std::vector<KeyDown>{{macW, KeyEventFlags::control}}));

    // A key that cannot be recorded is left to the shortcut.
    scanZeroIs = std::nullopt;
    QTest::keyClick(window.windowHandle(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(shortcutsFired, 2);
    EXPECT_EQ(seen.size(), 1u);
}

// An input method sees a key before the application does and keeps a dead key to itself: while any
// handler watches, the focused field declines input methods, and takes them again once none does.
TEST_F(QtKeyDownMonitorTest, WhileMonitoredTheFocusedFieldDeclinesInputMethodsAndDeadKeysArrive) {
    const auto acceptsInputMethods = [&] {
        QInputMethodQueryEvent query(Qt::ImEnabled);
        QCoreApplication::sendEvent(edit, &query);
        return query.value(Qt::ImEnabled).toBool();
    };
    ASSERT_TRUE(acceptsInputMethods());
    const auto record = [&](const KeyDown& down) {
        seen.push_back(down);
        return true;
    };
    auto first = monitor.monitorKeyDowns(record);
    auto second = monitor.monitorKeyDowns(record);
    EXPECT_FALSE(acceptsInputMethods());
    press(Qt::Key_Dead_Acute, Qt::ControlModifier, scanAcute);
    EXPECT_EQ(seen, (std::vector<KeyDown>{{macAcute, KeyEventFlags::control}}));

    first.unsubscribe();
    QCoreApplication::processEvents();
    EXPECT_FALSE(acceptsInputMethods());
    second.unsubscribe();
    QCoreApplication::processEvents();
    EXPECT_TRUE(acceptsInputMethods());
}

TEST_F(QtKeyDownMonitorTest, LosingTheActiveStateNotifiesOnce) {
    int notices = 0;
    auto subscription = monitor.onResignActive([&] { ++notices; });
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(notices, 0);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(notices, 1);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationHidden);
    EXPECT_EQ(notices, 1);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationSuspended);
    EXPECT_EQ(notices, 2);
}

TEST_F(QtKeyDownMonitorTest, RecordingAShortcutTakesItsPressOnly) {
    SimKeyboardLayout keyboard;
    keyboard.keys[macK] = {"k", "K"};
    KeyboardLayoutService layout(keyboard);
    KeyRecordingService recorder(layout, monitor);
    std::vector<KeyCombo> recorded;
    int cancels = 0;
    recorder.startRecording([&](const KeyCombo& combo) { recorded.push_back(combo); }, [&] { ++cancels; });

    press(Qt::Key_Control, Qt::ControlModifier, 37);
    press(Qt::Key_K, Qt::ControlModifier | Qt::MetaModifier, scanK, "k");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0], (KeyCombo{macK, {KeyModifier::control, KeyModifier::command}, "K"}));
    EXPECT_EQ(edit->text(), "");
    press(Qt::Key_K, Qt::NoModifier, scanK, "k");
    EXPECT_EQ(edit->text(), "k");

    recorder.startRecording([&](const KeyCombo& combo) { recorded.push_back(combo); }, [&] { ++cancels; });
    press(Qt::Key_Escape, Qt::NoModifier, scanEscape);
    EXPECT_EQ(cancels, 1);
    recorder.startRecording([&](const KeyCombo& combo) { recorded.push_back(combo); }, [&] { ++cancels; });
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(recorded.size(), 1u);
    EXPECT_FALSE(recorder.isRecording());
}

TEST(XkbKeyPositionsTest, StandardKeycodesNameTheMacKeysByPosition) {
    const XkbKeyPositions positions(nullptr);
    struct Case {
        std::uint32_t xKeycode;
        std::optional<std::uint16_t> mac;
    };
    const std::vector<Case> cases{
        {38, 0x00},           // A
        {45, 0x28},           // K
        {9, 0x35},            // Escape
        {36, 0x24},           // Return
        {133, 0x37},          // left Super: command
        {94, 0x0A},           // the ISO key left of Z
        {49, 0x32},           // the key left of 1
        {67, 0x7A},           // F1
        {91, 0x41},           // keypad decimal
        {135, 0x6E},          // menu key
        {107, std::nullopt},  // Print
        {0, std::nullopt},   {600, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(positions.macKeyCode(c.xKeycode), c.mac) << c.xKeycode;
}

}  // namespace
}  // namespace kovrel
