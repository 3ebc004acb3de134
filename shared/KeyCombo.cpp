/*
 * Converts modifier keys between their enumerators, JSON texts and menu symbols, and reads and
 * writes a key combination as JSON. KeyCombo has two JSON writers: toJson builds a tree, and write
 * streams through a JsonWriter. It also has two readers, where the tree form is copied into a
 * compact JsonTree and handed to the JsonView reader, so one set of checks serves both. The
 * std::hash specialization folds code, modifiers and label presence into one word.
 */
#include "shared/KeyCombo.h"

#include "shared/JsonTree.h"
#include "shared/JsonWriter.h"

namespace kovrel {

// A value outside the five enumerators gives the empty text.
std::string_view KeyModifier::rawValue() const {
    switch (value_) {
        case control:
            return "control";
        case option:
            return "option";
        case shift:
            return "shift";
        case command:
            return "command";
        case function:
            return "function";
    }
    return {};
}

// A linear, exact and case-sensitive match over the five cases, so "Shift" gives nullopt.
std::optional<KeyModifier> KeyModifier::fromRawValue(std::string_view text) {
    for (Value candidate : allCases) {
        if (KeyModifier(candidate).rawValue() == text) return KeyModifier(candidate);
    }
    return std::nullopt;
}

std::string_view KeyModifier::symbol() const {
    switch (value_) {
        case control:
            return "\u2303";  // ⌃
        case option:
            return "\u2325";  // ⌥
        case shift:
            return "\u21E7";  // ⇧
        case command:
            return "\u2318";  // ⌘
        case function:
            return "fn";
    }
    return {};
}

// Example: shift and command with label "K" give "⇧⌘K"; the same with no label and key code 40
// give "⇧⌘#40". Symbols follow displayOrder, not the set's order.
std::string KeyCombo::displayText() const {
    std::string text;
    for (KeyModifier modifier : KeyModifier::displayOrder) {
        if (modifiers.contains(modifier)) text += modifier.symbol();
    }
    if (keyLabel) {
        text += *keyLabel;
    } else {
        text += '#';
        text += std::to_string(keyCode);
    }
    return text;
}

Json KeyCombo::toJson() const {
    Json names = Json::array();
    for (KeyModifier modifier : modifiers) names.push_back(std::string(modifier.rawValue()));
    Json out = {{"keyCode", keyCode}, {"modifiers", std::move(names)}};
    if (keyLabel) out["keyLabel"] = *keyLabel;
    return out;
}

// Fields are checked in the order keyCode, modifiers, keyLabel, and the first failure is the one
// returned.
Expected<KeyCombo> KeyCombo::fromJson(JsonView value) {
    if (!value.isObject()) return DecodeError{"key combination: expected an object"};
    KeyCombo combo;

    auto keyCode = json::requireUInt16(value, "keyCode");
    if (!keyCode) return keyCode.error();
    combo.keyCode = *keyCode;

    auto names = json::requireArray(value, "modifiers");
    if (!names) return names.error();
    // Gathered as bits first: a repeated name counts once, and the set is then filled in its own order,
    // each node placed at the end without a search.
    unsigned held = 0;
    for (JsonView name : *names) {
        if (!name.isString()) return json::fail("modifiers", "expected an array of texts");
        auto modifier = KeyModifier::fromRawValue(name.string());
        if (!modifier) return json::fail("modifiers", "unknown modifier");
        held |= 1u << static_cast<KeyModifier::Value>(*modifier);
    }
    // allCases is in ascending enumerator order, which is the set's own order, so each hint at the
    // end is exact. Example: ["shift","control","shift"] gives held 0b101 and the set {control,
    // shift}.
    for (KeyModifier::Value modifier : KeyModifier::allCases) {
        if (held & 1u << modifier) combo.modifiers.emplace_hint(combo.modifiers.end(), modifier);
    }

    auto label = json::optionalString(value, "keyLabel");
    if (!label) return label.error();
    combo.keyLabel = std::move(label).value();
    return combo;
}

// Values built in code or read by nlohmann are read through a compact copy.

Expected<KeyCombo> KeyCombo::fromJson(const Json& value) {
    return fromJson(JsonTree::copyOf(value).root());
}

// Keys go out as keyCode, keyLabel, modifiers, in byte order. keyLabel is left out only when
// absent; an empty label is still written.
void KeyCombo::write(JsonWriter& out) const {
    out.beginObject();
    out.key("keyCode");
    out.integer(keyCode);
    if (keyLabel) {
        out.key("keyLabel");
        out.string(*keyLabel);
    }
    out.key("modifiers");
    out.beginArray();
    for (KeyModifier modifier : modifiers) out.string(modifier.rawValue());
    out.endArray();
    out.endObject();
}

}  // namespace kovrel

// Modifier bits fill bits 0 to 4 and the 16-bit key code fills bits 8 to 23, so they never
// overlap. Example: key code 49 with shift and command gives mask 12 and 49 << 8 | 12 = 12556.
std::size_t std::hash<kovrel::KeyCombo>::operator()(const kovrel::KeyCombo& combo) const noexcept {
    std::size_t mask = 0;
    for (kovrel::KeyModifier modifier : combo.modifiers)
        mask |= std::size_t{1} << static_cast<kovrel::KeyModifier::Value>(modifier);
    const std::size_t codeAndModifiers = std::size_t{combo.keyCode} << 8 | mask;
    if (!combo.keyLabel) return std::hash<std::size_t>{}(codeAndModifiers);
    // An empty label must hash apart from no label, hence the extra bit.
    const std::size_t label = std::hash<std::string>{}(*combo.keyLabel);
    return std::hash<std::size_t>{}(codeAndModifiers | std::size_t{1} << 24) ^
           (label + 0x9e3779b97f4a7c15ULL);
}
