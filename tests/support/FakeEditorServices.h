/*
 * Each fake keeps its inputs in public fields that a test sets, and its effects in counters or
 * saved callbacks that the test reads back. FakeProfiles notifies its observers only after an
 * update succeeds, while FakeAccessibility notifies on every change call. FakeRecorder's press
 * follows the real recorder's order: it clears the saved callbacks first, then delivers the combo.
 */
#pragma once

// The editor presenter's collaborators as tests and benchmarks drive them: a profile store in memory that
// can be told to fail, a catalogue, a picker, window titles, the Accessibility permission and a key
// recorder whose presses the test makes.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Agent/Control/AccessibilityService.h"
#include "Agent/Control/AppCatalogService.h"
#include "Agent/Control/ProfileStore.h"
#include "Agent/Control/WindowService.h"
#include "Agent/UI/AppPicking.h"
#include "Agent/UI/KeyRecording.h"
#include "platform/ObserverList.h"

namespace kovrel {

class FakeProfiles : public ProfileEditing {
public:
    Profile profile() const override { return current; }
    Subscription observe(Observer observer) override { return observers.observe(std::move(observer)); }
    FileStatus update(Profile profile) override {
        ++updates;
        // With failure set, the update is still counted, but the profile stays as it was and no
        // observer hears of it.
        if (failure) return *failure;
        current = std::move(profile);
        observers.notify();
        // monostate is the success alternative of FileStatus.
        return std::monostate{};
    }

    Profile current;
    std::optional<FileError> failure;
    int updates = 0;
    ObserverList<> observers;
};

class FakeCatalog : public AppCataloging {
public:
    std::optional<AppInfo> appInfo(const std::string& bundleId) override {
        const auto it = apps.find(bundleId);
        // An unknown bundle id gives no info rather than an error.
        if (it == apps.end()) return std::nullopt;
        return it->second;
    }
    std::map<std::string, AppInfo> apps;
};

class FakePicker : public AppPicking {
public:
    std::optional<std::string> pickApp() override { return answer; }
    std::optional<std::string> answer;
};

class FakeWindows : public WindowServicing {
public:
    Expected<std::vector<WindowInfo>, ServiceError> windows(const std::string&) override {
        // Always empty and never failing, whatever the bundle id.
        return std::vector<WindowInfo>{};
    }
    Expected<std::vector<std::string>, ServiceError> windowTitles(const std::string& bundleId) override {
        // Only the bundle id named in failing reports the not-trusted error, ahead of any titles
        // stored for it.
        if (failing == bundleId) return ServiceError{ErrorCode::axNotTrusted(), std::nullopt};
        const auto it = titles.find(bundleId);
        // An unknown app has no windows rather than an error.
        if (it == titles.end()) return std::vector<std::string>{};
        return it->second;
    }
    // The completion is dropped without being called, and so are the ones passed to focusWindow.
    void focus(const Uuid&, const std::optional<std::string>&, ServiceCompletion) override {}
    void focusWindow(const std::string&, const std::string&, ServiceCompletion) override {}
    std::optional<ServiceError> raiseNextWindow(const std::string&) override { return std::nullopt; }
    std::optional<ServiceError> toggleMinimizeAll() override { return std::nullopt; }

    std::map<std::string, std::vector<std::string>> titles;
    std::string failing;
};

class FakeAccessibility : public AccessibilityServicing {
public:
    bool isTrusted() const override { return trusted; }
    void requestAccess() override { ++requests; }
    Subscription observe(Observer observer) override { return observers.observe(std::move(observer)); }
    void change(bool value) {
        trusted = value;
        // Observers are notified even when value equals the current one.
        observers.notify();
    }
    bool trusted = true;
    int requests = 0;
    ObserverList<> observers;
};

class FakeRecorder : public KeyRecording {
public:
    void startRecording(RecordCallback record, CancelCallback cancel) override {
        ++starts;
        onRecord = std::move(record);
        onCancel = std::move(cancel);
    }
    void stopRecording() override {
        ++stops;
        onRecord = nullptr;
        onCancel = nullptr;
    }
    // What the real recorder does on a key press: it stops, then calls back.
    void press(const KeyCombo& combo) {
        // Moved out before stopRecording clears it, so the callback survives and may start a new
        // recording without being overwritten.
        auto callback = std::move(onRecord);
        stopRecording();
        // press never calls onCancel; it is only cleared.
        if (callback) callback(combo);
    }
    RecordCallback onRecord;
    CancelCallback onCancel;
    int starts = 0;
    int stops = 0;
};

}  // namespace kovrel
