#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/Expected.h"
#include "shared/JsonRead.h"
#include "shared/JsonValue.h"
#include "shared/KeyCombo.h"

namespace kovrel {

class JsonWriter;

// What a system button adjusts.
class SystemControl {
public:
    enum Value : std::uint8_t { volume, brightness };

    constexpr SystemControl(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The order in which the editor lists the system buttons.
    static constexpr std::array<Value, 2> allCases{volume, brightness};

    std::string_view rawValue() const;
    static std::optional<SystemControl> fromRawValue(std::string_view text);

private:
    Value value_;
};

// What a focusApp button does when its application is already frontmost.
class FrontmostBehavior {
public:
    enum Value : std::uint8_t { hide, nextWindow, none };

    constexpr FrontmostBehavior(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static constexpr std::array<Value, 3> allCases{hide, nextWindow, none};

    std::string_view rawValue() const;
    static std::optional<FrontmostBehavior> fromRawValue(std::string_view text);

private:
    Value value_;
};

// What a deck button does. An action of a kind this version does not know is kept as `unsupported`
// with the whole JSON object as read, so that an older agent never destroys a newer phone's buttons.
class Action {
public:
    struct FocusApp {
        std::string bundleId;
        FrontmostBehavior whenFrontmost = FrontmostBehavior::none;
        friend bool operator==(const FocusApp&, const FocusApp&) = default;
    };
    struct FocusWindow {
        std::string bundleId;
        std::string titleContains;
        friend bool operator==(const FocusWindow&, const FocusWindow&) = default;
    };
    struct Control {
        SystemControl control;
        friend bool operator==(const Control&, const Control&) = default;
    };
    struct Press {
        KeyCombo combo;
        friend bool operator==(const Press&, const Press&) = default;
    };
    struct KeySequence {
        std::vector<KeyCombo> combos;
        std::int64_t delayMs = defaultSequenceDelayMs;
        friend bool operator==(const KeySequence&, const KeySequence&) = default;
    };
    struct Hold {
        KeyCombo combo;
        friend bool operator==(const Hold&, const Hold&) = default;
    };
    struct Unsupported {
        std::string kind;
        JSONValue raw;
        friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };
    struct MinimizeAllWindows {
        friend bool operator==(const MinimizeAllWindows&, const MinimizeAllWindows&) = default;
    };

    // Cases in declaration order; the storage variant holds them at the same indexes.
    enum class Case {
        focusApp,
        focusWindow,
        systemControl,
        keyCombo,
        keySequence,
        keyHold,
        unsupported,
        minimizeAllWindows
    };
    using Storage = std::variant<FocusApp, FocusWindow, Control, Press, KeySequence, Hold, Unsupported,
                                 MinimizeAllWindows>;

    // The pause between the combinations of a sequence whose JSON gives none.
    static constexpr std::int64_t defaultSequenceDelayMs = 50;

    static Action focusApp(std::string bundleId, FrontmostBehavior whenFrontmost = FrontmostBehavior::none) {
        return Action(FocusApp{std::move(bundleId), whenFrontmost});
    }
    static Action focusWindow(std::string bundleId, std::string titleContains) {
        return Action(FocusWindow{std::move(bundleId), std::move(titleContains)});
    }
    static Action systemControl(SystemControl control) { return Action(Control{control}); }
    static Action keyCombo(KeyCombo combo) { return Action(Press{std::move(combo)}); }
    static Action keySequence(std::vector<KeyCombo> combos, std::int64_t delayMs) {
        return Action(KeySequence{std::move(combos), delayMs});
    }
    static Action keyHold(KeyCombo combo) { return Action(Hold{std::move(combo)}); }
    static Action unsupported(std::string kind, JSONValue raw) {
        return Action(Unsupported{std::move(kind), std::move(raw)});
    }
    static Action minimizeAllWindows() { return Action(MinimizeAllWindows{}); }

    // `unsupported` with that kind and a raw object holding only "kind". Made with the name of a known
    // kind it does not survive a JSON round trip (it lacks that kind's keys).
    static Action makeUnsupported(std::string kind);

    explicit Action(Storage value) : value_(std::move(value)) {}

    Case tag() const { return static_cast<Case>(value_.index()); }
    const Storage& storage() const { return value_; }
    // The payload of one case, or nullptr when the action is another case.
    template <class T>
    const T* get() const {
        return std::get_if<T>(&value_);
    }

    // The "kind" text in JSON; for `unsupported`, the kind it was read with. Also the detail of an
    // UNSUPPORTED_ACTION error.
    std::string kind() const;
    // The application of a focusApp or focusWindow action; none for every other case.
    std::optional<std::string> bundleId() const;

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<Action> fromJson(const Json& value);
    static Expected<Action> fromJson(JsonView value);

    // Same case and equal fields; texts byte for byte, `unsupported` by kind and raw JSON value.
    friend bool operator==(const Action&, const Action&) = default;

private:
    Storage value_;
};

}  // namespace kovrel

template <>
struct std::hash<kovrel::SystemControl> {
    std::size_t operator()(kovrel::SystemControl control) const noexcept {
        return std::hash<int>{}(static_cast<int>(static_cast<kovrel::SystemControl::Value>(control)));
    }
};

template <>
struct std::hash<kovrel::FrontmostBehavior> {
    std::size_t operator()(kovrel::FrontmostBehavior behavior) const noexcept {
        return std::hash<int>{}(static_cast<int>(static_cast<kovrel::FrontmostBehavior::Value>(behavior)));
    }
};
