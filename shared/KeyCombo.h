#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "shared/Expected.h"
#include "shared/JsonRead.h"

namespace kovrel {

class JsonWriter;

// A modifier key held with a key press. Converts to and from its enumerator, so `KeyModifier::shift`,
// comparisons and `switch` work as with a plain enum.
class KeyModifier {
public:
    enum Value : std::uint8_t { control, option, shift, command, function };

    constexpr KeyModifier(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static constexpr std::array<Value, 5> allCases{control, option, shift, command, function};
    // The order in which modifier symbols are shown, as on the Mac's menus.
    static constexpr std::array<Value, 5> displayOrder{function, control, option, shift, command};

    // The text in JSON: "control", "option", "shift", "command", "function".
    std::string_view rawValue() const;
    static std::optional<KeyModifier> fromRawValue(std::string_view text);
    // "⌃", "⌥", "⇧", "⌘", or the two letters "fn".
    std::string_view symbol() const;

private:
    Value value_;
};

// One key press: the Mac virtual key code, the modifiers held with it and, when known, the label that
// the keyboard layout gives the key.
struct KeyCombo {
    std::uint16_t keyCode = 0;
    std::set<KeyModifier> modifiers;
    std::optional<std::string> keyLabel;

    // The modifier symbols in display order, then the label (even an empty one) or "#" and the key code.
    std::string displayText() const;

    Json toJson() const;
    void write(JsonWriter& out) const;
    static Expected<KeyCombo> fromJson(const Json& value);
    static Expected<KeyCombo> fromJson(JsonView value);

    friend bool operator==(const KeyCombo&, const KeyCombo&) = default;
};

}  // namespace kovrel

template <>
struct std::hash<kovrel::KeyModifier> {
    std::size_t operator()(kovrel::KeyModifier modifier) const noexcept {
        return std::hash<int>{}(static_cast<int>(static_cast<kovrel::KeyModifier::Value>(modifier)));
    }
};

template <>
struct std::hash<kovrel::KeyCombo> {
    std::size_t operator()(const kovrel::KeyCombo& combo) const noexcept;
};
